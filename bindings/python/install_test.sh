#!/usr/bin/env bash
# The Python package as a host installs it, from what the build produced, in
# fresh folders and without a package index:
#  1. a wheel built with `python3 -m build` that carries libkelo.so, installed
#     with pip into a fresh virtual environment: it drives a fixture to
#     arrival with the library beside the module (KELO_LIBRARY still wins),
#     and a typed use of it passes `mypy --strict` (its py.typed is found);
#  2. `pip install bindings/python` (build isolation, no index: the backend
#     needs nothing), beside the library installed by CMake: the library is
#     found through pkg-config, and in the prefix the two share.
#
# usage: install_test.sh BUILD_DIR [PYTHON]   (PYTHON: one with build and mypy)
set -euo pipefail
build=$(cd "$1" && pwd)
python=${2:-python3}
here=$(cd "$(dirname "$0")" && pwd)
fixture="$here/../../tests/data/fixtures/berlin_one_leg.json"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pip=(-m pip install -q --no-index --disable-pip-version-check --no-cache-dir)

cat >"$tmp/drive.py" <<'PY'
"""Drives a routing answer to arrival; typed, as a host would write it."""
import importlib.metadata
import os
import sys
from typing import List

import kelo
from kelo.types import Event, NeedRouteEvent, Route


def need_route(events: List[Event]) -> NeedRouteEvent:
    for e in events:
        if e["type"] == "need_route":
            return e  # narrowed by its "type"
    raise AssertionError(events)


def route(events: List[Event]) -> Route:
    for e in events:
        if e["type"] == "route":
            return e["route"]
    raise AssertionError(events)


def main() -> None:
    fixture, library_dir = sys.argv[1], sys.argv[2]
    lib = kelo.Library()
    assert os.path.samefile(os.path.dirname(lib.path), library_dir), lib.path
    # The package carries the version of the library it binds.
    assert importlib.metadata.version("kelo") == kelo.version(lib), kelo.version(lib)
    with open(fixture, encoding="utf-8") as f:
        answer = f.read()
    with kelo.Controller({"arrive_m": 30}, lib) as nav:
        parsed = kelo.route_parse(answer, lib)
        assert "error" not in parsed, parsed
        start = nav.start({"stops": [{"id": "end", "at": [13.434, 52.5198]}]})
        events = nav.route_answer(need_route(start)["id"], answer)
        shape = route(events)["legs"][0]["shape"]
        t, seen = 0, []
        for lng, lat in shape + [shape[-1]] * 4:
            t += 1000
            seen += nav.update(t, lng, lat, speed=8.0, accuracy=5.0)
        arrived = [e["stop"] for e in seen if e["type"] == "arrive"]
        assert arrived and arrived[0] is not None and arrived[0]["id"] == "end", seen
        assert nav.stop_states() == [{"id": "end", "state": "done"}]
    print("arrived, with", lib.path, "from", kelo.__file__)


main()
PY
# What a checker must refuse: a field of another event type, a number for a text.
cat >"$tmp/wrong.py" <<'PY'
from typing import List

from kelo.types import Event


def ids(events: List[Event]) -> List[str]:
    out: List[str] = []
    for e in events:
        if e["type"] == "progress":
            out.append(e["id"])
        elif e["type"] == "need_route":
            out.append(e["id"])
    return out
PY

echo "== a wheel that carries the library, in a fresh virtual environment"
"$python" -m build --no-isolation --wheel -C library="$build/libkelo.so" --outdir "$tmp/dist" \
  "$here" >/dev/null
wheel=$(ls "$tmp"/dist/kelo-*-linux_*.whl)
"$python" -m venv "$tmp/venv"
"$tmp/venv/bin/python" "${pip[@]}" "$wheel"
cd "$tmp"
env -u KELO_LIBRARY -u PKG_CONFIG_PATH "$tmp/venv/bin/python" drive.py "$fixture" \
  "$("$tmp/venv/bin/python" -c 'import kelo, os; print(os.path.dirname(kelo.__file__))')"
echo "== KELO_LIBRARY still wins"
KELO_LIBRARY="$build/libkelo.so" "$tmp/venv/bin/python" drive.py "$fixture" "$build"
echo "== mypy --strict on a typed use of the installed package"
mypy=("$python" -m mypy --strict --cache-dir=/dev/null --python-executable "$tmp/venv/bin/python")
"${mypy[@]}" drive.py
if "${mypy[@]}" wrong.py >"$tmp/wrong.out"; then
  echo "mypy took a use it must refuse" >&2
  exit 1
fi
grep -q '"ProgressEvent" has no key "id"' "$tmp/wrong.out" || { cat "$tmp/wrong.out"; exit 1; }
grep -q 'incompatible type "int"; expected "str"' "$tmp/wrong.out" || { cat "$tmp/wrong.out"; exit 1; }

echo "== pip install of the source without an index, beside the library installed by CMake"
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
libdir=$(dirname "$(find "$tmp/prefix" -name libkelo.so | head -1)")
"$python" -m venv "$tmp/plain"
env -u KELO_LIBRARY "$tmp/plain/bin/python" "${pip[@]}" "$here"
env -u KELO_LIBRARY "$tmp/plain/bin/python" "${pip[@]}" --ignore-installed --prefix "$tmp/prefix" \
  "$here"
echo "== the library through pkg-config"
env -u KELO_LIBRARY PKG_CONFIG_PATH="$libdir/pkgconfig" "$tmp/plain/bin/python" drive.py \
  "$fixture" "$libdir"
echo "== the library in the prefix the package is installed in"
module=$(dirname "$(dirname "$(find "$tmp/prefix" -path '*/kelo/__init__.py' | head -1)")")
env -u KELO_LIBRARY -u PKG_CONFIG_PATH PYTHONPATH="$module" "$tmp/plain/bin/python" drive.py \
  "$fixture" "$libdir"
