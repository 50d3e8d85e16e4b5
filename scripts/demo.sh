#!/usr/bin/env bash
# The demo: the demo game published with veq-publish (a full package and
# three updates), served by a local update service (nginx on loopback, TLS
# from a certificate authority of its own), and a fresh launcher folder whose
# launcher installs it all and starts the game.
#   scripts/demo.sh BUILD_DIR [--headless] [--signed] [--desktop-entry] [launcher options...]
# --signed: the site is signed with a demo key made for the run, and the
# launcher folder's VEQ_Launcher.settings pins it (signing_keys).
# --desktop-entry: the demo's launcher folder also appears in the desktop's
# menu (scripts/desktop_entry.sh remove BUILD_DIR/demo/launcher takes it away).
# In a window when a display is available, else (and with --headless)
# headless with the launcher's progress lines; a headless demo ends when the
# launcher has started the demo client.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd); shift
demo="$build/demo"
launcher="$demo/launcher"
# A lock namespace of the demo's own: a launcher running elsewhere on this
# machine does not make the demo's launcher a second instance.
runtime="$demo/runtime"

# Programs running from the launcher folder: the launcher, the loader it
# hands over to, the launcher the loader starts, the game.
folder_programs() {
  local exe pid
  for exe in /proc/[0-9]*/exe; do
    pid=${exe#/proc/}; pid=${pid%/exe}
    case "$(readlink "$exe" 2>/dev/null)" in "$launcher"/*) echo "$pid" ;; esac
  done
}

headless=""
desktop_entry=""
signed=()
args=()
for a in "$@"; do
  case "$a" in
    --headless) headless=1 ;;
    --signed) signed=(--signed) ;;
    --desktop-entry) desktop_entry=1 ;;
    *) args+=("$a") ;;
  esac
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=1; fi

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "demo: publishing the demo game for https://127.0.0.1:$port"
mkdir -p "$demo"
"$root/scripts/demo_publish.sh" "$build" "$demo" "$port" ${signed[@]+"${signed[@]}"} | tee "$demo/publish.log" |
  sed 's/^/  /'
site="$demo/site"
pin=$(grep '^signing_keys = ' "$demo/publish.log" || true)

# Started by root, the service's workers run as nobody (or SERVICE_USER),
# who must enter every folder above the site. A clone in a folder closed to
# others (a home made 0700, a mktemp folder) serves a copy from /tmp,
# removed when the demo ends.
served_copy=""
. "$root/service/workers.sh"
worker=$(service_worker)
if [ "$(id -u)" -eq 0 ] && id -u "$worker" >/dev/null 2>&1 && ! worker_can_enter "$worker" "$site"; then
  served_copy=$(mktemp -d /tmp/veq-demo.XXXXXX)
  chmod 755 "$served_copy"
  cp -a "$site" "$served_copy/site"
  site="$served_copy/site"
  echo "demo: $worker cannot enter $demo, so the service serves a copy of the site from $site"
fi
stop_service() {
  "$root/service/stop" "$site" >/dev/null
  [ -z "$served_copy" ] || rm -rf "$served_copy"
}

service=$("$root/service/start" "$site" --port "$port")
trap stop_service EXIT
base=$(sed -n 's/^base URL: //p' <<<"$service")
authority=$(sed -n 's/^certificate authority: //p' <<<"$service")

# A fresh launcher folder each time: the launcher installs the game from
# nothing, then each update. What an earlier demo left running there goes
# first, or it would install into the new folder beside the new launcher.
leftovers=$(folder_programs)
if [ -n "$leftovers" ]; then
  echo "demo: stopping what an earlier demo left running: $leftovers"
  kill $leftovers 2>/dev/null || true
  sleep 1
fi
rm -rf "$launcher" "$runtime"
mkdir -p "$launcher" "$runtime"
chmod 700 "$runtime"
cmake --install "$build" --prefix "$launcher" >/dev/null
if [ -n "$desktop_entry" ]; then
  "$root/scripts/desktop_entry.sh" add "$launcher" | sed 's/^/demo: /'
  echo "demo: remove it with scripts/desktop_entry.sh remove $launcher"
fi
printf '; the demo update service\r\n%s/api/get-version-info-prod\r\n%s/api/get-server-list-prod\r\n%s/api/get-kv?k=\r\n' \
  "$base" "$base" "$base" > "$launcher/api_url.txt"
if [ -n "$pin" ]; then
  printf '; the demo signing key, made for this run\n%s\n' "$pin" >> "$launcher/VEQ_Launcher.settings"
  echo "demo: signed site; pinned in $launcher/VEQ_Launcher.settings: $pin"
fi

echo "demo: update service at $base, launcher folder: $launcher"
mode=()
if [ -n "$headless" ]; then mode=(--headless --play --verbose); fi
cd "$launcher"
# Only the launcher trusts the demo's certificate authority. The loader
# replaces the launcher's process when it swaps in a new launcher, so the
# pid waited for is the launcher's to the end.
XDG_RUNTIME_DIR="$runtime" CURL_CA_BUNDLE="$authority" SSL_CERT_FILE="$authority" \
  "$launcher/VEQ_KAJ_Launcher.exe" "${mode[@]}" "${args[@]}" &
launcher_pid=$!

stop_all() {
  kill "$launcher_pid" 2>/dev/null || true
  local pids; pids=$(folder_programs)
  [ -z "$pids" ] || kill $pids 2>/dev/null || true
  stop_service
}
trap stop_all EXIT
set +e
wait "$launcher_pid"
status=$?
set -e
# A window launcher that swaps itself or restarts starts the loader and
# closes; the service stays up until nothing runs from the launcher folder
# any more (the player closed the window, or the game ended).
if [ -z "$headless" ]; then
  while [ -n "$(folder_programs)" ]; do sleep 1; done
fi
installed=$(cat "$launcher/Version.txt" 2>/dev/null || echo none)
if [ -n "$headless" ]; then
  echo "demo: the launcher ended with status $status; installed version $installed"
else
  echo "demo: the launcher closed; installed version $installed"
fi
if [ -f "$launcher/demo_client.log" ]; then
  echo "demo: the demo client said:"
  sed 's/^/  /' "$launcher/demo_client.log"
fi
exit $status
