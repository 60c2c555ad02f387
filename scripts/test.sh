#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test with its throwaway services.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup-debian.sh"
bash "$root/scripts/build.sh"
exec bash "$root/tests/with-services.sh" ctest --test-dir "$root/build" --output-on-failure -j4 "$@"
