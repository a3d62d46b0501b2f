#!/usr/bin/env bash
# Installs the library into a temporary prefix and builds the example host
# against it the two ways a host build finds it: CMake's find_package and
# pkg-config. Both programs must build and run.
#
# usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

# The shared library with its SONAME links, the header, both package files.
lib=$(dirname "$(find "$prefix" -name 'libkelo.so' | head -1)")
test -f "$prefix/include/kelo.h"
test -f "$prefix/include/kelo_version.h"
test -L "$lib/libkelo.so"
soname=$(readlink "$lib/libkelo.so")
test -L "$lib/$soname"
test -f "$lib/$(readlink "$lib/$soname")"
test -f "$lib/cmake/kelo/keloConfig.cmake"
test -f "$lib/pkgconfig/kelo.pc"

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

# The installed tree may move: kelo.pc finds its prefix from where it lies.
mv "$prefix" "$tmp/moved"
PKG_CONFIG_PATH=$tmp/moved/${lib#"$prefix/"}/pkgconfig
test "$(PKG_CONFIG_PATH=$PKG_CONFIG_PATH pkg-config --variable=includedir kelo)" -ef "$tmp/moved/include"
echo "installed library works both ways"
