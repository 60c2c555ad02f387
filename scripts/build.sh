#!/usr/bin/env bash
# Builds the interface's static export (when present) and the program into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ -f web/package.json ]; then
  (cd web && { [ -d node_modules ] && [ node_modules -nt package-lock.json ] || npm ci --no-audit --no-fund; })
  # The export takes a while to build: only when one of its sources is newer than the last
  # export that built (a fresh clone has no stamp, so it builds).
  stamp=build/web-export.stamp
  sources=()
  for s in web/app web/components web/lib web/public web/scripts web/package.json web/package-lock.json \
           web/next.config.mjs web/tsconfig.json; do
    [ -e "$s" ] && sources+=("$s")
  done
  if [ ! -f "$stamp" ] || [ ! -d web/out ] || [ -n "$(find "${sources[@]}" -newer "$stamp" -print -quit)" ]; then
    mkdir -p build
    touch "$stamp.new"  # before the build: a source changed during it counts as newer
    (cd web && npm run build)
    mv "$stamp.new" "$stamp"
  fi
fi
# TOVENAL_WARNINGS_AS_ERRORS=1 (CI sets it) fails the build on any compiler warning.
werror=OFF
[ "${TOVENAL_WARNINGS_AS_ERRORS:-0}" = 1 ] && werror=ON
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=$werror >/dev/null
ninja -C build
