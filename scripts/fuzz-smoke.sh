#!/usr/bin/env bash
# Runs the log decoder's fuzz target for about a minute when clang is present.
# Usage: scripts/fuzz-smoke.sh [build-dir]   (the fuzz build goes to <build-dir>/fuzz)
# Exits non-zero on any crash, hang, leak or sanitizer report, and when the target cannot be built
# or linked although clang and its libFuzzer runtime are installed (scripts/install-deps.sh puts
# them in when it can). Skips (exit 0) without clang++ or without that runtime package.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found, skipped"
  exit 0
fi

# The runtime comes in Debian's libclang-rt-<major>-dev of the same clang.
clang_major=$(clang++ -dumpversion 2>/dev/null | cut -d. -f1)
runtime_package="libclang-rt-${clang_major}-dev"
runtime_installed=false
if dpkg-query -W -f='${Status}' "$runtime_package" 2>/dev/null | grep -q "install ok installed"; then
  runtime_installed=true
fi

# clang without its libFuzzer and sanitizer runtime cannot build the target: say so and skip. With
# the runtime installed, a target that does not link is a fault of ours and fails the run.
probe=$(mktemp -d)
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >"$probe/log" 2>&1; then
  if $runtime_installed; then
    cat "$probe/log" >&2
    rm -rf "$probe"
    echo "fuzz: FAILED: $runtime_package is installed, yet clang++ cannot link a libFuzzer target" >&2
    exit 1
  fi
  rm -rf "$probe"
  echo "fuzz: clang++ cannot link libFuzzer targets here ($runtime_package missing), skipped"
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
