#!/usr/bin/env bash
# Builds the program and every test with AddressSanitizer and UndefinedBehaviorSanitizer, warnings
# as errors, in a build folder of its own, and runs every test there. Any sanitizer report fails.
# Usage: scripts/sanitize-test.sh [build-dir] (default build-sanitize); JOBS=N builds with N jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-sanitize}
jobs=${JOBS:-2}

if [ ! -f "$build/CMakeCache.txt" ]; then
  # -O1 keeps the build and the tests quick enough while the reports still point at the right line.
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DQUENVARA_SANITIZE=ON -DQUENVARA_WERROR=ON
fi
cmake --build "$build" -j"$jobs"

# A sanitizer report ends the process with a failure, which fails its test; abort_on_error makes
# a crash of a child process (quenvara-cli started by a test) visible as such.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs"
