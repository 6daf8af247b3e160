#!/usr/bin/env bash
# When the fuzz run of `make test` skips and when it fails, with stand-ins for clang++ and
# dpkg-query: a target that cannot be linked is skipped only while clang's libFuzzer runtime
# package is missing; with the package installed it fails the run.
# Usage: test-fuzz-smoke.sh PATH/TO/scripts/fuzz-smoke.sh
set -uo pipefail
smoke=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
# A clang++ of version 14 that links nothing.
cat >"$work/bin/clang++" <<'STUB'
#!/bin/sh
if [ "$1" = "-dumpversion" ]; then echo 14.0.6; exit 0; fi
echo "ld.lld: error: cannot open libclang_rt.fuzzer-x86_64.a" >&2
exit 1
STUB
# dpkg-query that knows libclang-rt-14-dev as installed when FAKE_RUNTIME=1.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for last; do :; done
if [ "$last" = "libclang-rt-14-dev" ] && [ "${FAKE_RUNTIME:-0}" = 1 ]; then
  printf 'install ok installed'; exit 0
fi
exit 1
STUB
chmod +x "$work/bin/clang++" "$work/bin/dpkg-query"

failures=0
check() { # name expected-status expected-text FAKE_RUNTIME
  local out status
  out=$(FAKE_RUNTIME=$4 PATH="$work/bin:$PATH" bash "$smoke" "$work/build" 2>&1)
  status=$?
  if [ "$status" -ne "$2" ] || ! grep -q -- "$3" <<<"$out"; then
    echo "FAIL $1: status $status (wanted $2), output:"; echo "$out"
    failures=$((failures + 1))
  else
    echo "PASS $1"
  fi
}
check "runtime missing: skipped" 0 "skipped" 0
check "runtime installed, link fails: fails" 1 "FAILED" 1
exit $((failures > 0))
