#!/usr/bin/env bash
# Builds the Swift package and runs its tests against a build folder's
# library: installs the build into BUILD/swift-prefix (libkelo, kelo.h and
# kelo.pc, which the package's C module finds through pkg-config), writes the
# event logs of the whole-drive tests and of the small drives of rare events
# into .build/kelo-events, and runs `swift test`, whose round-trip test also
# drives kelo-sim.
#
#   bindings/swift/test.sh [BUILD]   BUILD: a CMake build with KELO_TESTS and
#                                    KELO_TOOLS on (default build/release)
# SWIFT names the swift driver (default /opt/swift/usr/bin/swift, else PATH's).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build/release}" && pwd)
swift=${SWIFT:-/opt/swift/usr/bin/swift}
[ -x "$swift" ] || swift=$(command -v swift)
prefix=$build/swift-prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

events=$PWD/.build/kelo-events
rm -rf "$events"
mkdir -p "$events"
for t in controller_drive_test interface_long_drive_test; do
  KELO_EVENT_LOG="$events/$t.jsonl" "$build/tests/$t" --gtest_brief=1 >/dev/null
done
# The small drives and the reference's examples, each drive's events on a line.
PYTHONPATH=bindings/python:tests/schema KELO_LIBRARY="$build/libkelo.so" /usr/bin/python3 - \
  "$events/small_drives.jsonl" <<'PY'
import json, sys
import drives, examples
with open(sys.argv[1], "w", encoding="utf-8") as out:
    for drive in drives.ALL:
        out.write(json.dumps(drive(), ensure_ascii=False, separators=(",", ":")) + "\n")
    data = examples.load()
    for ex in data["examples"]:
        out.write(json.dumps(examples.run(ex, data["answers"])[1], ensure_ascii=False,
                             separators=(",", ":")) + "\n")
PY

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig" LD_LIBRARY_PATH="$prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
"$swift" build -j "$jobs" --build-tests
KELO_EVENTS="$events" KELO_SIM="$build/tools/kelo-sim" "$swift" test -j "$jobs" --skip-build
