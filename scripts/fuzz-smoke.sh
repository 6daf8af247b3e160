#!/usr/bin/env bash
# Runs the log decoder's fuzz target for about a minute when clang is present.
# Usage: scripts/fuzz-smoke.sh [build-dir]   (the fuzz build goes to <build-dir>/fuzz)
# Exits non-zero on any crash, hang, leak or sanitizer report; skips (exit 0) without clang++.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, skipped"
  exit 0
fi

# clang without its libFuzzer and sanitizer runtime cannot build the target: say so and skip.
probe=$(mktemp -d)
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
  rm -rf "$probe"
  echo "fuzz: clang++ cannot link libFuzzer targets here (runtime missing), skipped"
  exit 0
fi
rm -rf "$probe"

fuzz_build="$build/fuzz"
cmake -S "$root" -B "$fuzz_build" \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENVARA_FUZZ=ON -DQUENVARA_BUILD_TESTS=OFF >/dev/null
cmake --build "$fuzz_build" --target fuzz_logformat -j2

# The run adds inputs to its corpus, so it works on a copy of the hand-made log files.
corpus="$fuzz_build/corpus"
rm -rf "$corpus"
mkdir -p "$corpus"
find "$root/tests/data" -maxdepth 1 -type f -iname '*fls' -exec cp {} "$corpus/" \;
artifacts="$fuzz_build/artifacts"
mkdir -p "$artifacts"

echo "fuzz: running fuzz_logformat for 60 s"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
if ! "$fuzz_build/fuzz_logformat" -max_total_time=60 -timeout=5 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" >"$fuzz_build/fuzz.log" 2>&1; then
  tail -n 60 "$fuzz_build/fuzz.log" >&2
  echo "fuzz: FAILED; reproducer in $artifacts, full log in $fuzz_build/fuzz.log" >&2
  exit 1
fi
grep -E '^stat::number_of_executed_units|Done [0-9]+ runs' "$fuzz_build/fuzz.log" || true
echo "fuzz: passed"
