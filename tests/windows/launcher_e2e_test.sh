#!/usr/bin/env bash
# launcher_e2e_test.sh SOURCE_DIR BUILD_DIR LINUX_BUILD_DIR: the Windows
# launcher of BUILD_DIR, headless under wine, installs the demo game from
# the test service (nginx on loopback) into an empty launcher folder: the
# full installation in one run, two updates in the next, one more in the
# third; each run must end with status 0, Version.txt must name the release,
# and every file of the release must be in the folder byte for byte (and a
# file an update deleted must be gone). The site is published and signed by
# veq-publish.exe of BUILD_DIR under wine, as restore packs, with a key that
# tool made and the launcher folder pins. The updates to 1.0.1 and 1.1.1 each
# carry a new launcher: the running one hands over to VEQ_Loader.exe, which
# swaps the new one in while the old one waits for it, and the new one goes
# on to the ready state.
# Then a site whose full package is a Linux program (made by the Linux
# veq-publish of LINUX_BUILD_DIR, as the Windows tool makes no such package):
# the Windows launcher cannot run it and must end with a failure within
# seconds.
# The launcher runs in a wine prefix of this test's own, whose wineserver
# is ended afterwards: nothing of the test stays running.
set -euo pipefail
src=$(cd "$1" && pwd) build=$(cd "$2" && pwd) linux=$3
publish=$linux/tools/publisher/veq-publish
clients=$linux/tools/demo_client
if [ ! -x "$publish" ] || [ ! -x "$clients/VEQ_English.exe" ]; then
  echo "launcher_e2e_test: needs the Linux build's veq-publish and demo client in $linux" \
       "(cmake --build $linux first)" >&2
  exit 1
fi
linux=$(cd "$linux" && pwd)
launcher_exe=$build/launcher/VEQ_KAJ_Launcher.exe
loader_exe=$build/loader/VEQ_Loader.exe
publish_exe=$build/tools/publisher/veq-publish.exe
prefix=$build/launcher_e2e_wineprefix
# The service's workers run as nobody, so the sites lie where they can
# enter them, whatever folder the build is in (a private temporary one,
# say). A failed run leaves the folder for a look; a passed one removes it.
work=$(mktemp -d /tmp/veq-launcher-e2e.XXXXXX)
chmod 755 "$work"

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# The test's wine processes are the ones with its prefix in their environment.
prefix_processes() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}; pid=${pid%/environ}
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix"; then echo "$pid"; fi
  done
}
sites=()
cleanup() {
  local site
  for site in ${sites[@]+"${sites[@]}"}; do "$src/service/stop" "$site" >/dev/null 2>&1 || true; done
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# serve SITE_DIR: starts the service of SITE_DIR; sets url and ca.
serve() {
  local started
  started=$(SERVICE_ADDRESS=127.0.0.1 "$src/service/start" "$1")
  sites+=("$1")
  url=$(sed -n 's/^base URL: //p' <<<"$started")
  ca=$(sed -n 's/^certificate authority: //p' <<<"$started")
}

# Output of wine programs goes to a file, not to a pipe read by $(...): the
# wineserver that the first of them starts inherits it and keeps it open
# for seconds after the last program ended, and $(...) would wait for it.
said=$work/said.txt

# win_publish ARGS...: veq-publish.exe under wine in the test's prefix,
# its lines without the CR of a Windows program.
win_publish() {
  local status=0
  "$src/cmake/wine-run" "$prefix" "$publish_exe" "$@" >"$said" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$said" >&2; echo "veq-publish.exe $1 ended with status $status" >&2; return 1; }
  tr -d '\r' <"$said"
}

# new_launcher_folder DIR: the Windows launcher and loader as their install
# lays them out, pointed at the service at $url.
new_launcher_folder() {
  mkdir -p "$1/LancherRes"
  cp "$launcher_exe" "$loader_exe" "$1/"
  cp "$src"/launcher/resources/LancherRes/*.png "$1/LancherRes/"
  printf '%s/api/get-version-info-prod\r\n%s/api/get-server-list-prod\r\n%s/api/get-kv?k=\r\n' \
    "$url" "$url" "$url" >"$1/api_url.txt"
}

# run_launcher DIR LIMIT: runs the launcher of DIR headless under wine for at
# most LIMIT seconds; sets status and out (its output).
run_launcher() {
  local started=$SECONDS
  set +e
  # Wine shows the Unix root as drive Z:; only the service's authority is
  # trusted, and no proxy of this machine carries the requests.
  (cd "$1" && env -u CURL_CA_BUNDLE -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
     -u no_proxy -u NO_PROXY SSL_CERT_FILE="Z:$ca" VEQ_CLOCK_SPEED=20 \
     timeout -k 5 "$2" "$src/cmake/wine-run" "$prefix" "$1/VEQ_KAJ_Launcher.exe" --headless --verbose) >"$said" 2>&1
  status=$?
  out=$(<"$said")
  set -e
  echo "launcher in $1: status $status after $((SECONDS - started)) s"
}

# same_files RELEASE DIR: every file of RELEASE is in DIR byte for byte.
same_files() {
  local file count=0
  while IFS= read -r -d '' file; do
    count=$((count + 1))
    cmp -s "$1/$file" "$2/$file" || fail "${2##*/}/$file differs from ${1##*/}/$file"
  done < <(cd "$1" && find . -type f -printf '%P\0')
  [ "$count" -gt 0 ] || fail "release $1 has no files"
  echo "  $count file(s) of ${1##*/} compared"
}

# ready_at VERSION CODE: the last run ended ready at VERSION (Version.txt
# CODE) with the release's files in $folder.
ready_at() {
  [ "$status" -eq 0 ] || fail "the launcher ended with status $status"
  grep -q "^version: Client Packet V$1 " <<<"$out" || fail "the launcher did not report $1 ready"
  [ "$(head -c 5 "$folder/Version.txt" 2>/dev/null)" = "$2" ] || fail "Version.txt does not name $1"
  same_files "$releases/$1" "$folder"
  [ "$failures" -eq 0 ] || { echo "$out"; exit 1; }
}

# swapped_in NEW OLD: the last run handed over to the loader, which swapped
# the launcher NEW in while OLD ran (OLD is now VEQ_KAJ_Launcher.exe.~replaced),
# and NEW went on to the end of the run; LoadUpdate\ holds nothing more.
swapped_in() {
  local handover ready
  grep -q "^loader: Updateing\.\.\." <<<"$out" || fail "the loader did not install a new launcher"
  handover=$(grep -n -m 1 "^loader: Executeing\.\.\." <<<"$out" | cut -d: -f1)
  ready=$(grep -n "^version: Client Packet V" <<<"$out" | tail -n 1 | cut -d: -f1)
  [ -n "$handover" ] || fail "the launcher did not hand over to the loader"
  [ -n "$handover" ] && [ -n "$ready" ] && [ "$ready" -gt "$handover" ] ||
    fail "no launcher reached the ready state after the loader started it"
  cmp -s "$1" "$folder/VEQ_KAJ_Launcher.exe" || fail "VEQ_KAJ_Launcher.exe is not the new launcher ${1##*/}"
  cmp -s "$2" "$folder/VEQ_KAJ_Launcher.exe.~replaced" ||
    fail "VEQ_KAJ_Launcher.exe.~replaced is not the launcher that ran before, ${2##*/}"
  [ -z "$(ls -A "$folder/LoadUpdate" 2>/dev/null)" ] || fail "left in LoadUpdate: $(ls -A "$folder/LoadUpdate")"
}

# The demo game's releases.
releases=$work/releases
python3 "$src/tools/demo_client/make_demo_game.py" "$releases" "$clients" >/dev/null
# Two new launchers: the built one with bytes after its last section, which
# Windows does not load, so each runs as the built one and differs from it.
cp "$launcher_exe" "$work/launcher_a.exe"
printf 'new launcher build a' >>"$work/launcher_a.exe"
cp "$launcher_exe" "$work/launcher_b.exe"
printf 'new launcher build b' >>"$work/launcher_b.exe"

# A site of restore packs, published and signed by veq-publish.exe with a key
# it made; the launcher folder pins that key.
site=$work/site
folder=$work/launcher
key=$work/keys/game
mkdir -p "$work/keys"
pin=$(win_publish keygen --out "$key" | grep '^signing_keys=') ||
  { fail "veq-publish.exe keygen made no key to pin"; exit 1; }
sign=(--sign-key "$key.key")
win_publish init "$site" --base-url "https://127.0.0.1:$(free_port)" "${sign[@]}" >/dev/null
win_publish full "$releases/1.0.0" --version 1.0.0 --site "$site" --as restore "${sign[@]}" >/dev/null
serve "$site"
new_launcher_folder "$folder"
printf '%s\r\n' "$pin" >"$folder/VEQ_Launcher.settings"

echo "== the full installation"
run_launcher "$folder" 60
ready_at 1.0.0 10000
[ -s "$folder/VEQ_Signing.state" ] || fail "the launcher kept no signing state: the answers were not checked"

echo "== two updates, the first with a new launcher"
win_publish update "$releases/1.0.0" "$releases/1.0.1" --version 1.0.1 --site "$site" --as restore \
  --launcher "$work/launcher_a.exe" "${sign[@]}" >/dev/null
win_publish update "$releases/1.0.1" "$releases/1.1.0" --version 1.1.0 --site "$site" --as restore "${sign[@]}" >/dev/null
win_publish verify "$site" --key "$key.pub" >/dev/null
run_launcher "$folder" 90
# 1.0.1 deleted it.
[ ! -e "$folder/data/old/intro.txt" ] || fail "data/old/intro.txt, deleted by 1.0.1, is still there"
swapped_in "$work/launcher_a.exe" "$launcher_exe"
ready_at 1.1.0 10100

echo "== an update with the next launcher"
# The launcher that starts now is the one swapped in; the one moved aside
# goes with this replacement.
win_publish update "$releases/1.1.0" "$releases/1.1.1" --version 1.1.1 --site "$site" --as restore \
  --launcher "$work/launcher_b.exe" "${sign[@]}" >/dev/null
run_launcher "$folder" 90
swapped_in "$work/launcher_b.exe" "$work/launcher_a.exe"
ready_at 1.1.1 10101

echo "== a full package that is a Linux program"
linux_folder=$work/launcher_linux_package
"$publish" init "$work/linux_site" --base-url "https://127.0.0.1:$(free_port)" >/dev/null
"$publish" full "$releases/1.0.0" --version 1.0.0 --site "$work/linux_site" --as exec >/dev/null
serve "$work/linux_site"
new_launcher_folder "$linux_folder"
run_launcher "$linux_folder" 60
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] && [ "$status" -ne 137 ] ||
  fail "the launcher did not end with a failure of its own (status $status)"
grep -q "Package VEQ_Full_10000.exe cannot be started" <<<"$out" || fail "the launcher did not say it cannot start it"
[ ! -e "$linux_folder/VEQ_English.exe" ] || fail "the Linux package ran: it extracted the game"
[ ! -e "$linux_folder/Version.txt" ] || [ "$(head -c 5 "$linux_folder/Version.txt")" != 10000 ] ||
  fail "Version.txt names 1.0.0 though the package never ran"
[ "$failures" -eq 0 ] || { echo "$out"; exit 1; }

cleanup
trap - EXIT
sleep 0.5
left=$(prefix_processes)
[ -z "$left" ] || { ps -o pid,args -p $left >&2 || true; fail "processes of the test's wine prefix still run: $left"; }
[ "$failures" -eq 0 ] || { echo "launcher_e2e_test: its files are in $work" >&2; exit 1; }
rm -rf "$work"
echo "launcher_e2e_test: passed"
