#!/usr/bin/env bash
# The benchmarks' summary: every "RATIO NAME VALUE GOAL" line of their output
# (GOAL is a comparison and a number: >=0.80, <=1.00, <5) as one table row,
# with whether the goal is met; a "FAILED NAME STATUS" line, as ./run bench
# writes it for a benchmark that did not finish, as a row of its own.
#   scripts/bench_summary.sh [FILE...]   (standard input without files)
# Exits 1 when a benchmark failed, 0 otherwise (a missed goal is a result).
set -euo pipefail
awk '
  function met(value, goal,   op, limit) {
    op = goal; sub(/[0-9.]+$/, "", op); limit = substr(goal, length(op) + 1) + 0
    if (op == ">=") return value >= limit
    if (op == "<=") return value <= limit
    if (op == ">") return value > limit
    if (op == "<") return value < limit
    return 0
  }
  $1 == "RATIO" && NF == 4 {
    rows[++n] = sprintf("  %-40s %12s  %-8s %s", $2, $3, $4, met($3 + 0, $4) ? "met" : "MISSED")
  }
  $1 == "FAILED" && NF == 3 {
    rows[++n] = sprintf("  %-40s %12s  %-8s %s", $2, "-", "-", "FAILED (status " $3 ")")
    bad = 1
  }
  END {
    printf "  %-40s %12s  %-8s %s\n", "ratio", "value", "goal", "result"
    for (i = 1; i <= n; ++i) print rows[i]
    if (n == 0) print "  (no ratios)"
    exit bad
  }
' "$@"
