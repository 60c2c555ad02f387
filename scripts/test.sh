#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test with its throwaway services; then
# the C++ tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer, together with
# the fuzz targets (each for TOVENAL_FUZZ_SECONDS, 15 by default). Arguments go to both ctest
# runs. TOVENAL_SKIP_SANITIZED=1 runs the plain build only; TOVENAL_WARNINGS_AS_ERRORS=1 (CI
# sets it) fails either build on a compiler warning.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup-debian.sh"
bash "$root/scripts/build.sh"
bash "$root/tests/with-services.sh" ctest --test-dir "$root/build" --output-on-failure -j4 "$@"
[ "${TOVENAL_SKIP_SANITIZED:-0}" = 1 ] && exit 0

werror=OFF
[ "${TOVENAL_WARNINGS_AS_ERRORS:-0}" = 1 ] && werror=ON
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The slow unwinder sees through the system libraries, so leaks inside them match their lines.
export ASAN_OPTIONS="fast_unwind_on_malloc=0"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOVENAL_FUZZ=ON -DTOVENAL_FUZZ_SECONDS="${TOVENAL_FUZZ_SECONDS:-15}" -DTOVENAL_BENCH=OFF \
  -DTOVENAL_WINDOW_TESTS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR="$werror" >/dev/null
ninja -C "$root/build-asan"
bash "$root/tests/with-services.sh" ctest --test-dir "$root/build-asan" --output-on-failure -j4 "$@"
