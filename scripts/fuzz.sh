#!/usr/bin/env bash
# Runs every fuzz target of a VEQ_FUZZ build for a fixed time, a few at once,
# and prints one line per target: seconds, executions, findings.
#   scripts/fuzz.sh BUILD_DIR SECONDS PARALLEL [READER...]
# (every target of the build when no reader is named).
# Each target starts from its committed seeds (tests/fuzz/corpus/<reader>),
# which it only reads; what it learns goes to BUILD_DIR/fuzz-corpus/<reader>
# and is kept for the next run. A finding lands in BUILD_DIR/fuzz-findings/
# and fails the run: commit it to the seeds (or a unit test) once mended.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
parallel=$3
bin="$build/tests/fuzz"
logs="$build/fuzz-logs"
findings="$build/fuzz-findings"
mkdir -p "$logs" "$findings"
# The readers' scratch files are written (and some flushed to disk) once per
# input: on a memory file system that costs microseconds instead of a sync.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

run_target() {  # run_target READER
  local reader=$1 work="$build/fuzz-corpus/$1" scratch="$build/fuzz-run/$1"
  mkdir -p "$work" "$scratch"
  # The readers log their complaints to ComboError.log in the current
  # folder: each target gets a folder of its own for that.
  cd "$scratch" || return
  # -timeout: an input that takes 10 s is a hang, and a finding.
  "$bin/${reader}_fuzz" -max_total_time="$seconds" -timeout=10 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$findings/$reader-" \
    "$work" "$root/tests/fuzz/corpus/$reader" >"$logs/$reader.log" 2>&1
  echo $? >"$logs/$reader.status"
}

shift 3
readers=("$@")
if [ ${#readers[@]} -eq 0 ]; then
  for exe in "$bin"/*_fuzz; do
    [ -x "$exe" ] || continue
    name=$(basename "$exe")
    readers+=("${name%_fuzz}")
  done
fi
if [ ${#readers[@]} -eq 0 ]; then
  echo "fuzz: no targets in $bin" >&2
  exit 1
fi

for reader in "${readers[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n; done
  run_target "$reader" &
done
wait

failed=0
for reader in "${readers[@]}"; do
  log="$logs/$reader.log"
  status=$(cat "$logs/$reader.status" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  found=$(ls "$findings/$reader-"* 2>/dev/null | wc -l)
  printf 'fuzz %-16s %5ss %12s executions  %s findings  status %s\n' \
    "$reader" "${time:-?}" "${runs:-?}" "$found" "$status"
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    grep -m1 -E 'ERROR|invariant failed|runtime error' "$log" | sed 's/^/    /'
    echo "    log: $log"
  fi
done
exit $failed
