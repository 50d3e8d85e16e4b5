#!/usr/bin/env bash
# The benchmarks' summary table: each ratio line of the output, human lines
# left out, each goal compared the way it is written; a failed benchmark is
# a row and the exit status.
#   tests/scripts/bench_summary_test.sh SOURCE_DIR
set -euo pipefail
summary="$1/scripts/bench_summary.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(printf '%s\n' \
  'ratio checksum/cat: 0.93 (goal >= 0.80)' \
  'RATIO checksum/cat 0.930 >=0.80' \
  'RATIO publish_tool/by_hand 1.020 <=1.00' \
  'RATIO window_downloading_core_percent 3.45 <5' \
  'RATIO window_idle_core_percent 5.00 <5' \
  'RATIO start_to_ready_cadence/quick 291.22 >=15' \
  'RATIO broken line' | "$summary") || fail "a run without failures exits 0"
expected=$(printf '%s\n' \
  '  ratio                                           value  goal     result' \
  '  checksum/cat                                    0.930  >=0.80   met' \
  '  publish_tool/by_hand                            1.020  <=1.00   MISSED' \
  '  window_downloading_core_percent                  3.45  <5       met' \
  '  window_idle_core_percent                         5.00  <5       MISSED' \
  '  start_to_ready_cadence/quick                   291.22  >=15     met')
[ "$out" = "$expected" ] || fail "the table differs:"$'\n'"$out"$'\n'"expected:"$'\n'"$expected"

status=0
out=$(printf '%s\n' 'RATIO sha256/sha256sum 0.95 >=0.90' 'FAILED download 1' | "$summary") || status=$?
[ "$status" = 1 ] || fail "a failed benchmark exits 1, not $status"
grep -q '^  download  *-  *-  *FAILED (status 1)$' <<<"$out" || fail "the failed benchmark has no row:"$'\n'"$out"

out=$("$summary" </dev/null) || fail "no output is no failure"
grep -q '(no ratios)' <<<"$out" || fail "an empty summary says so"
echo "bench summary: ok"
