# Shared by the scripts: installing what a fresh machine lacks, and configuring builds.
# shellcheck shell=bash

# Installs the Debian packages that are not installed yet.
ensure_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing with apt-get: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 || {
    $sudo apt-get update >/dev/null
    $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
  }
}

# The packages every build of the library needs (Dragonbox and fast_float:
# number text), and pugixml for the tools (kelo-sim reads GPX with it).
ensure_build_packages() {
  ensure_packages cmake ninja-build g++ gcc libdragonbox-dev libfast-float-dev libpugixml-dev
}

# ... and those of a build with the tests (GoogleTest; pkg-config for the
# installed library's test).
ensure_test_packages() {
  ensure_build_packages
  ensure_packages libgtest-dev libgmock-dev pkg-config
}

# Debian's clang, named by its path: the Swift toolchain brings a clang of
# its own (/opt/swift/usr/bin), which may come first on PATH and knows neither
# Debian's libc++ nor its libFuzzer runtime. Sets DEBIAN_CC and DEBIAN_CXX.
ensure_debian_clang() {
  ensure_packages clang "$@"
  DEBIAN_CC=/usr/bin/clang
  DEBIAN_CXX=/usr/bin/clang++
}

# build_in DIR [cmake args...]: configures and builds DIR.
build_in() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}
