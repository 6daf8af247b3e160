#!/usr/bin/env bash
# Report and record clearing benchmarks (bench_reports): each run RUNS times, the best time counts
# (the machine may be busy), memory as the largest seen.
# Usage: bench/run-reports.sh BUILD_DIR [RUNS]
# Goals: the all-equipment report of 100,000 events (about 2,000 pages) to PDF at 500 pages a second
# or better, with memory that does not grow with the pages; deleting 1,000,000 of 5,000,000 events
# in under 3 seconds.
set -euo pipefail
build=${1:-build}
runs=${2:-3}

cmake --build "$build" -j2 --target bench_reports >/dev/null
bench="$build/bench/bench_reports"

field() { sed -n "s/.*[ ^]$1=\([0-9.]*\).*/\1/p; s/^$1=\([0-9.]*\).*/\1/p" | head -n1; }

best_pps=0; rss100=0; rss_end=0; pages=0
for ((i = 1; i <= runs; i++)); do
  line=$(QT_QPA_PLATFORM=offscreen "$bench" report 2>/dev/null)
  echo "run $i  report: $line"
  pps=$(field pages_per_second <<<"$line")
  pages=$(field pages <<<"$line")
  if awk -v a="$pps" -v b="$best_pps" 'BEGIN { exit !(a > b) }'; then best_pps=$pps; fi
  r=$(field rss_page100_kib <<<"$line"); [ "$r" -gt "$rss100" ] && rss100=$r
  r=$(field rss_end_kib <<<"$line"); [ "$r" -gt "$rss_end" ] && rss_end=$r
done

best_clear=999999; clear_rss=0
for ((i = 1; i <= runs; i++)); do
  line=$(QT_QPA_PLATFORM=offscreen "$bench" clear 2>/dev/null)
  echo "run $i  clear:  $line"
  s=$(field seconds <<<"$line")
  if awk -v a="$s" -v b="$best_clear" 'BEGIN { exit !(a < b) }'; then best_clear=$s; fi
  r=$(field peak_rss_kib <<<"$line"); [ "$r" -gt "$clear_rss" ] && clear_rss=$r
done

echo
printf "report: %d pages, best %.0f pages/s (goal >= 500): %s\n" "$pages" "$best_pps" \
  "$(awk -v a="$best_pps" 'BEGIN { print (a >= 500 ? "met" : "MISSED") }')"
printf "        resident memory after page 100: %.1f MiB, after the last page: %.1f MiB\n" \
  "$(awk -v k="$rss100" 'BEGIN { print k / 1024 }')" "$(awk -v k="$rss_end" 'BEGIN { print k / 1024 }')"
printf "clear:  1,000,000 of 5,000,000 events, best %.2f s (goal < 3 s): %s; peak memory %.1f MiB\n" "$best_clear" \
  "$(awk -v a="$best_clear" 'BEGIN { print (a < 3 ? "met" : "MISSED") }')" "$(awk -v k="$clear_rss" 'BEGIN { print k / 1024 }')"
