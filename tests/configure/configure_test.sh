#!/usr/bin/env bash
# What configuring says and decides on the paths docs/install.md describes,
# each in a fresh temporary build folder, configure only (plus the two engine
# files that include the number libraries, where they come from a download):
#
# - clang with libc++ and the tests on: the installed GoogleTest (Debian's is
#   built against libstdc++) does not link, so GoogleTest is built from its
#   sources; with no sources to be found, configuring stops and says what to do;
# - g++ uses the installed GoogleTest;
# - without Dragonbox and fast_float, configuring names the packages that
#   provide them and the opt-in download; with the download on, a local copy
#   of the same releases (a folder, and a file:// archive) serves, and the
#   engine compiles against it.
#
# usage: configure_test.sh SOURCE_DIR   (Debian's clang, libc++ and googletest installed)
set -euo pipefail
source=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc=/usr/bin/clang
cxx=/usr/bin/clang++
n=0

fail() {
  echo "configure test: $*" >&2
  exit 1
}

# configure NAME ARGS...: configures a fresh folder; output in $tmp/NAME.log.
configure() {
  local name=$1
  shift
  cmake -S "$source" -B "$tmp/$name" -G Ninja -DKELO_JAVA=OFF "$@" >"$tmp/$name.log" 2>&1
}

expect_in() {  # expect_in FILE TEXT...
  local file=$1
  shift
  for text in "$@"; do
    grep -qF -- "$text" "$file" || { cat "$file" >&2; fail "$file does not say: $text"; }
  done
}

echo "== clang and libc++: GoogleTest is built from its sources"
configure libcxx -DCMAKE_C_COMPILER=$cc -DCMAKE_CXX_COMPILER=$cxx -DCMAKE_CXX_FLAGS=-stdlib=libc++ ||
  { cat "$tmp/libcxx.log" >&2; fail "the libc++ configure failed"; }
expect_in "$tmp/libcxx.log" "building GoogleTest from /usr/src/googletest"
# (The target list is read whole first: grep -q stops at its first match, and
# ninja, cut off mid-write, would fail the pipeline.)
targets=$(ninja -C "$tmp/libcxx" -t targets all)
grep -q '^gtest_main:' <<<"$targets" || fail "no gtest_main target in the libc++ build"
# The tests link the GoogleTest built here, not the installed one.
link=$(ninja -C "$tmp/libcxx" -t commands tests/json_document_test | tail -1)
grep -q "libgtest_main.a" <<<"$link" || fail "the tests link no gtest_main: $link"
if grep -q "/usr/lib/[^ ]*libgtest" <<<"$link"; then fail "the tests link the installed GoogleTest: $link"; fi
# Configured again, the check is not repeated.
cmake "$tmp/libcxx" >"$tmp/libcxx-again.log" 2>&1
if grep -q "checking that a test links" "$tmp/libcxx-again.log"; then
  fail "configuring again repeats the GoogleTest check"
fi
n=$((n + 1))

echo "== clang and libc++ without GoogleTest's sources: configuring stops and says what to do"
if configure nosources -DCMAKE_C_COMPILER=$cc -DCMAKE_CXX_COMPILER=$cxx -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
  -DKELO_GTEST_SOURCE_CANDIDATES="$tmp/none"; then
  fail "configured without a GoogleTest it can link"
fi
expect_in "$tmp/nosources.log" "cannot be linked" "-DKELO_GTEST_SOURCE_DIR=" "googletest" "-DKELO_TESTS=OFF"
n=$((n + 1))

echo "== g++ links the installed GoogleTest"
configure gxx -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ ||
  { cat "$tmp/gxx.log" >&2; fail "the g++ configure failed"; }
if grep -q "building GoogleTest from" "$tmp/gxx.log"; then fail "g++ builds GoogleTest from sources"; fi
n=$((n + 1))

none=(-DCMAKE_DISABLE_FIND_PACKAGE_dragonbox=ON -DCMAKE_DISABLE_FIND_PACKAGE_FastFloat=ON
      -DKELO_TESTS=OFF -DKELO_TOOLS=OFF -DKELO_EXAMPLES=OFF)
echo "== without Dragonbox and fast_float: the packages and the download are named"
if configure missing "${none[@]}"; then fail "configured without Dragonbox and fast_float"; fi
expect_in "$tmp/missing.log" "dragonbox and fast_float not found" "libdragonbox-dev libfast-float-dev" \
  "brew install fast_float" "vcpkg install dragonbox fast-float" "-DKELO_FETCH_DEPENDENCIES=ON"
if configure missing-one -DCMAKE_DISABLE_FIND_PACKAGE_FastFloat=ON -DKELO_TESTS=OFF; then
  fail "configured without fast_float"
fi
expect_in "$tmp/missing-one.log" "fast_float not found"
n=$((n + 1))

echo "== the opt-in download, served by a local copy of the same releases"
dragonbox_version=$(sed -n 's/^set(KELO_DRAGONBOX_VERSION \(.*\))/\1/p' "$source/cmake/number_libraries.cmake")
fast_float_version=$(sed -n 's/^set(KELO_FAST_FLOAT_VERSION \(.*\))/\1/p' "$source/cmake/number_libraries.cmake")
installed=$(dpkg-query -W -f='${Version}' libdragonbox-dev)
[ "${installed%%-*}" = "$dragonbox_version" ] || fail "Debian's Dragonbox is $installed, the pinned one $dragonbox_version"
installed=$(dpkg-query -W -f='${Version}' libfast-float-dev)
[ "${installed%%-*}" = "$fast_float_version" ] || fail "Debian's fast_float is $installed, the pinned one $fast_float_version"
copy=$tmp/copies
mkdir -p "$copy/dragonbox-$dragonbox_version/include" "$copy/fast_float-$fast_float_version/include"
cp -r "/usr/include/dragonbox-$dragonbox_version/dragonbox" "$copy/dragonbox-$dragonbox_version/include/"
cp -r /usr/include/fast_float "$copy/fast_float-$fast_float_version/include/"
tar -C "$copy" -czf "$copy/fast_float.tar.gz" "fast_float-$fast_float_version"
sha=$(sha256sum "$copy/fast_float.tar.gz" | cut -d' ' -f1)
configure fetched "${none[@]}" -DKELO_FETCH_DEPENDENCIES=ON \
  -DFETCHCONTENT_SOURCE_DIR_KELO_DRAGONBOX="$copy/dragonbox-$dragonbox_version" \
  -DKELO_FAST_FLOAT_URL="file://$copy/fast_float.tar.gz" -DKELO_FAST_FLOAT_URL_HASH="SHA256=$sha" ||
  { cat "$tmp/fetched.log" >&2; fail "the configure with the download failed"; }
expect_in "$tmp/fetched.log" "dragonbox from $copy/dragonbox-$dragonbox_version/include" \
  "fast_float from $tmp/fetched/_deps/kelo_fast_float-src/include"
if grep -q "CMake Warning" "$tmp/fetched.log"; then cat "$tmp/fetched.log" >&2; fail "warnings"; fi
objects=$(ninja -C "$tmp/fetched" -t targets all | grep -oE '^\S*kelo_engine.dir/\S*json/(lexer|writer)\.cpp\.o')
[ "$(wc -l <<<"$objects")" = 2 ] || fail "the engine's number text files are not in the build"
# shellcheck disable=SC2086
ninja -C "$tmp/fetched" $objects >"$tmp/fetched-build.log" 2>&1 ||
  { cat "$tmp/fetched-build.log" >&2; fail "the engine does not compile against the fetched headers"; }
grep -q -- "$copy/dragonbox-$dragonbox_version/include" "$tmp/fetched/compile_commands.json" ||
  fail "the engine is not compiled against the local Dragonbox"
# An archive that is not the one named by its checksum is refused.
if configure tampered "${none[@]}" -DKELO_FETCH_DEPENDENCIES=ON \
  -DFETCHCONTENT_SOURCE_DIR_KELO_DRAGONBOX="$copy/dragonbox-$dragonbox_version" \
  -DKELO_FAST_FLOAT_URL="file://$copy/fast_float.tar.gz" -DKELO_FAST_FLOAT_URL_HASH="SHA256=${sha//?/0}"; then
  fail "an archive with another checksum was taken"
fi
expect_in "$tmp/tampered.log" "SHA256 hash of"
n=$((n + 1))

echo "configure test: $n cases passed"
