#!/usr/bin/env bash
# Installs the Python package with pip, as a host would, next to the library
# installed by CMake, and checks that it finds the library without
# KELO_LIBRARY: once through pkg-config, once in the prefix it shares with the
# library. Nothing is downloaded: setuptools comes from the system.
#
# usage: install_test.sh BUILD_DIR [PYTHON]
set -euo pipefail
build=$1
python=${2:-python3}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
libdir=$(dirname "$(find "$tmp/prefix" -name libkelo.so | head -1)")
"$python" -m venv --system-site-packages "$tmp/venv"
# A copy: building the package writes into its source folder.
cp -r "$here" "$tmp/source"
rm -rf "$tmp/source/__pycache__"
pip=("$tmp/venv/bin/python" -m pip install -q --no-build-isolation --no-index
  --disable-pip-version-check --no-cache-dir)
"${pip[@]}" "$tmp/source"
# (--ignore-installed: the copy in the environment stays.)
"${pip[@]}" --ignore-installed --prefix "$tmp/prefix" "$tmp/source"

cat >"$tmp/check.py" <<'PY'
import importlib.metadata
import os
import sys

import kelo

module_dir, lib_dir, fixture = sys.argv[1:]
assert "KELO_LIBRARY" not in os.environ
assert os.path.realpath(kelo.__file__).startswith(os.path.realpath(module_dir)), kelo.__file__
lib = kelo.Library()
assert os.path.samefile(os.path.dirname(lib.path), lib_dir), lib.path
# The package carries the version of the library it binds.
assert importlib.metadata.version("kelo") == kelo.version(lib), kelo.version(lib)
with kelo.Controller(None, lib) as nav:
    nav.start({"stops": [{"id": "end", "at": {"lng": 19.8, "lat": 41.3}}]})
    with open(fixture, encoding="utf-8") as f:
        events = nav.route_answer(1, f.read())
    assert [e["type"] for e in events][0] == "route", events
print("found", lib.path, "from", kelo.__file__)
PY
fixture="$here/../../tests/data/fixtures/tirana_miles.json"
cd "$tmp"
echo "== installed in a virtual environment, library through pkg-config"
env -u KELO_LIBRARY PKG_CONFIG_PATH="$libdir/pkgconfig" \
  "$tmp/venv/bin/python" check.py "$tmp/venv" "$libdir" "$fixture"
echo "== installed in the library's prefix"
module=$(dirname "$(find "$tmp/prefix" -name kelo.py | head -1)")
env -u KELO_LIBRARY -u PKG_CONFIG_PATH PYTHONPATH="$module" \
  "$tmp/venv/bin/python" check.py "$tmp/prefix" "$libdir" "$fixture"
