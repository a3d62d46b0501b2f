#!/usr/bin/env bash
# A host project that adds kelo with add_subdirectory builds only the library
# by default: no tests, tools, example or binding, no GoogleTest needed (it is
# made unfindable here), no warnings turned into errors, and the host's build
# type (none here) left alone. The host program must build and run.
#
# usage: subproject_test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
build=$tmp/build

cmake -S "$source/tests/subproject" -B "$build" -G Ninja -DKELO_SOURCE="$source" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Java=ON >/dev/null

# What the default build would do, before doing it: every command of it.
commands=$(ninja -C "$build" -t commands)
if grep -q -- '-Werror' <<<"$commands"; then
  echo "kelo's default build as a subproject treats warnings as errors" >&2
  exit 1
fi
nice cmake --build "$build" >"$tmp/build.log" 2>&1 || {
  cat "$tmp/build.log" >&2
  exit 1
}

# Everything the build made that links: only the library and the host.
made=$(cd "$build" && find . -type f \( -name '*.so*' -o -name '*.a' -o -perm -u+x \) \
  ! -path '*/CMakeFiles/*' | sed 's|^\./||' | sort)
expected=$(cd "$build" && for f in host kelo/libkelo_engine.a kelo/libkelo.so.*.*.*; do echo "$f"; done | sort)
if [ "$made" != "$expected" ]; then
  echo "the default build of a host with kelo as a subproject made:" >&2
  echo "$made" >&2
  echo "expected only:" >&2
  echo "$expected" >&2
  exit 1
fi
"$build/host" >/dev/null
echo "a subproject builds only the library: $(echo "$made" | tr '\n' ' ')"
