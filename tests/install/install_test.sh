#!/usr/bin/env bash
# Installs the library into a temporary prefix, stripped as docs/install.md
# shows, and builds the example host against it the two ways a host build finds
# it: CMake's find_package and pkg-config; with the static archive installed,
# also linked statically. Every program must build and run from the prefix,
# which is not a system one. With "tools", the installed kelo-sim and
# kelo-replay must play a drive and replay its journal.
#
# usage: install_test.sh BUILD_DIR SOURCE_DIR [tools]
set -euo pipefail
build=$1
source=$2
tools=${3:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

cmake --install "$build" --prefix "$prefix" --strip >/dev/null

# The shared library with its SONAME links, the header, both package files.
lib=$(dirname "$(find "$prefix" -name 'libkelo.so' | head -1)")
test -f "$prefix/include/kelo.h"
test -f "$prefix/include/kelo_version.h"
test -f "$prefix/include/kelo.hpp"
test -L "$lib/libkelo.so"
soname=$(readlink "$lib/libkelo.so")
test -L "$lib/$soname"
test -f "$lib/$(readlink "$lib/$soname")"
test -f "$lib/cmake/kelo/keloConfig.cmake"
test -f "$lib/pkgconfig/kelo.pc"
# Stripped: no symbol table left but the dynamic one.
if grep -q '\.symtab' <<<"$(readelf -S "$lib/$(readlink "$lib/$soname")")"; then
  echo "cmake --install --strip left the symbol table in libkelo.so" >&2
  exit 1
fi

echo "== find_package(kelo)"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$source/tests/install/host_project" -B "$tmp/cmake-host" "${generator[@]}" \
  -DCMAKE_PREFIX_PATH="$prefix" -DHOST_SOURCE="$source/examples/host.c" >/dev/null
cmake --build "$tmp/cmake-host" >/dev/null
"$tmp/cmake-host/host"

echo "== pkg-config kelo"
export PKG_CONFIG_PATH=$lib/pkgconfig
# shellcheck disable=SC2046
cc -Wall -Werror -o "$tmp/pc-host" "$source/examples/host.c" $(pkg-config --cflags --libs kelo) \
  -Wl,-rpath,"$(pkg-config --variable=libdir kelo)"
"$tmp/pc-host"

echo "== kelo.hpp, with exceptions off"
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -fno-exceptions -o "$tmp/cxx-host" \
  "$source/tests/cxx/host.cpp" $(pkg-config --cflags --libs kelo) \
  -Wl,-rpath,"$(pkg-config --variable=libdir kelo)"
"$tmp/cxx-host" "$source/tests/data/fixtures"

if [ -f "$lib/libkelo.a" ]; then
  echo "== find_package(kelo), kelo::kelo_static"
  cmake -S "$source/tests/install/host_project" -B "$tmp/static-host" "${generator[@]}" \
    -DCMAKE_PREFIX_PATH="$prefix" -DHOST_SOURCE="$source/examples/host.c" -DHOST_STATIC=ON >/dev/null
  cmake --build "$tmp/static-host" >/dev/null
  if grep -q 'libkelo\.so' <<<"$(readelf -d "$tmp/static-host/host")"; then
    echo "the statically linked host needs libkelo.so" >&2
    exit 1
  fi
  "$tmp/static-host/host"
fi

if [ "$tools" = tools ]; then
  echo "== the installed tools"
  "$prefix/bin/kelo-sim" "$source/tests/data/fixtures/tirana_miles.json" \
    --journal "$tmp/drive.journal" >/dev/null
  "$prefix/bin/kelo-replay" "$tmp/drive.journal" >"$tmp/replayed"
  test -s "$tmp/replayed"
fi

# pkg-config prints plain paths, without ".." in them.
test "$(pkg-config --libs-only-L kelo | xargs)" = "-L$lib"
test "$(pkg-config --cflags kelo | xargs)" = "-I$prefix/include"

# The installed tree may move: pkg-config --define-prefix finds its prefix
# from where kelo.pc lies.
mv "$prefix" "$tmp/moved"
PKG_CONFIG_PATH=$tmp/moved/${lib#"$prefix/"}/pkgconfig
test "$(PKG_CONFIG_PATH=$PKG_CONFIG_PATH pkg-config --define-prefix --variable=includedir kelo)" -ef "$tmp/moved/include"
echo "installed library works both ways"
