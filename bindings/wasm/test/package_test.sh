#!/usr/bin/env bash
# The npm package as a host gets it: `npm pack` of BUILD/npm, installed
# without network into an empty project, a typed use (host/drive.ts) compiled
# with `tsc --strict` against the package's declarations, and run under Node:
# it drives a fixture to arrival; kelo/single (the module in one file) loads.
#
#   bindings/wasm/test/package_test.sh BUILD_DIR   (an Emscripten build: BUILD_DIR/npm)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
npm_dir=$(cd "${1:?usage: package_test.sh BUILD_DIR}/npm" && pwd)
version=$(sed -n 's/^project(kelo VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export npm_config_cache=$work/npm-cache npm_config_offline=true npm_config_audit=false \
  npm_config_fund=false npm_config_update_notifier=false npm_config_loglevel=warn

(cd "$work" && npm pack "$npm_dir" --pack-destination "$work" >/dev/null)
tarball=$work/kelo-$version.tgz
[ -f "$tarball" ] || { echo "FAIL: npm pack made no kelo-$version.tgz" >&2; ls "$work" >&2; exit 1; }
echo "packed $(basename "$tarball") ($(du -k "$tarball" | cut -f1) KB): $(tar -tzf "$tarball" | sed 's|^package/||' | tr '\n' ' ')"

host=$work/host
mkdir -p "$host"
cp "$root"/bindings/wasm/test/host/{drive.ts,run.mjs,tsconfig.json} "$host/"
printf '{ "name": "kelo-host", "private": true, "type": "module" }\n' >"$host/package.json"
(cd "$host" && npm install "$tarball" --offline >/dev/null)
[ "$(node -p "require('$host/node_modules/kelo/package.json').version")" = "$version" ] ||
  { echo "FAIL: the installed package is not version $version" >&2; exit 1; }
(cd "$host" && /usr/bin/tsc -p tsconfig.json)
(cd "$host" && KELO_VERSION=$version node run.mjs "$root/tests/data/fixtures/berlin_three_legs_no_maneuvers.json")
