#!/usr/bin/env bash
# loader_swap_test.sh SOURCE_DIR BUILD_DIR LOADER STANDIN [handover]: VEQ_Loader.exe
# under wine in a folder whose launcher (a stand-in) is still running and
# holds its mutex when the loader's two seconds are up, with a new launcher
# waiting in LoadUpdate\. Windows cannot replace a running program: the loader
# must wait for the old launcher to end, then swap the new one in and start it.
# With "handover" the old launcher starts the loader itself and waits for it,
# as a headless launcher does: its program is in use during the whole swap,
# so it is moved aside to VEQ_KAJ_Launcher.exe.~replaced as the new one takes
# its name.
set -euo pipefail
src=$1 build=$2 loader=$3 standin=$4 mode=${5:-}
run() { "$src/cmake/wine-run" "$build/wineprefix" "$@"; }
folder=$(mktemp -d "$build/loader_swap.XXXXXX")
trap 'rm -rf "$folder"' EXIT
cp "$loader" "$folder/VEQ_Loader.exe"
# The old launcher is the stand-in with 100 bytes more: the size tells them apart.
cp "$standin" "$folder/VEQ_KAJ_Launcher.exe"
head -c 100 /dev/zero >>"$folder/VEQ_KAJ_Launcher.exe"
mkdir "$folder/LoadUpdate"
cp "$standin" "$folder/LoadUpdate/VEQ_KAJ_Launcher.exe"
old_size=$(stat -c %s "$folder/VEQ_KAJ_Launcher.exe")
new_size=$(stat -c %s "$standin")

fail() { echo "FAIL: $*" >&2; echo "--- launcher-ran.txt:" >&2; cat "$folder/launcher-ran.txt" >&2 || true; exit 1; }
wait_for_lines() {  # wait_for_lines N SECONDS
  for _ in $(seq $(($2 * 10))); do
    [ -f "$folder/launcher-ran.txt" ] && [ "$(wc -l <"$folder/launcher-ran.txt")" -ge "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

if [ "$mode" = handover ]; then
  started=$(date +%s.%N)
  VEQ_STANDIN_HANDOVER=1 run "$folder/VEQ_KAJ_Launcher.exe" >"$folder.loader.out" 2>&1 ||
    fail "the handing-over launcher ended with status $?: $(cat "$folder.loader.out")"
  wait_for_lines 2 30 || fail "no launcher was started after the swap: $(cat "$folder.loader.out")"
else
  # The old launcher holds its mutex for 6 s: past the loader's two seconds and
  # past the moment a rename over a program in use gives up.
  VEQ_STANDIN_HOLD_MS=6000 run "$folder/VEQ_KAJ_Launcher.exe" &
  old=$!
  wait_for_lines 1 30 || fail "the old launcher did not start"
  started=$(date +%s.%N)
  run "$folder/VEQ_Loader.exe" >"$folder.loader.out" 2>&1 || fail "the loader ended with status $?: $(cat "$folder.loader.out")"
  wait "$old" || fail "the old launcher ended with status $?"
  wait_for_lines 2 30 || fail "no launcher was started after the swap: $(cat "$folder.loader.out")"
fi
ended=$(date +%s.%N)
cat "$folder.loader.out"
rm -f "$folder.loader.out"

[ "$(cat "$folder/launcher-ran.txt")" = "$(printf 'ran %s\nran %s' "$old_size" "$new_size")" ] ||
  fail "expected the old launcher ($old_size bytes), then the new one ($new_size bytes)"
cmp "$standin" "$folder/VEQ_KAJ_Launcher.exe" || fail "the new launcher is not in place"
[ ! -e "$folder/LoadUpdate/VEQ_KAJ_Launcher.exe" ] || fail "the update copy is still there"
if [ "$mode" = handover ]; then
  # The old program was still running when it was moved aside.
  [ "$(stat -c %s "$folder/VEQ_KAJ_Launcher.exe.~replaced")" = "$old_size" ] ||
    fail "the old launcher was not moved aside to VEQ_KAJ_Launcher.exe.~replaced"
  rm "$folder/VEQ_KAJ_Launcher.exe.~replaced"
fi
leftovers=$(cd "$folder" && ls -A | grep -v -x -e VEQ_Loader.exe -e VEQ_KAJ_Launcher.exe -e LoadUpdate -e launcher-ran.txt || true)
[ -z "$leftovers" ] || fail "left in the folder: $leftovers"
echo "swapped in and started after the old launcher ended ($(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", b - a }') s after the loader started)"
