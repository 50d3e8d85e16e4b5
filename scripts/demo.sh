#!/usr/bin/env bash
# The demo: a launcher folder and a local update service (nginx on loopback,
# TLS with a certificate authority made for the demo), then the launcher.
#   scripts/demo.sh BUILD_DIR [launcher options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd); shift
demo="$build/demo"
launcher="$demo/launcher"
run="$demo/service"
certs="$demo/certs"
# A lock namespace of the demo's own: a launcher running elsewhere on this
# machine does not make the demo's launcher a second instance.
runtime="$demo/runtime"
mkdir -p "$launcher" "$run" "$certs" "$runtime"
chmod 700 "$runtime"

# A certificate authority and a server certificate for 127.0.0.1, once.
if [ ! -s "$certs/server.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=VEQ demo CA" \
    -keyout "$certs/ca.key" -out "$certs/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$certs/server.key" -out "$certs/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' > "$certs/ext.cnf"
  openssl x509 -req -in "$certs/server.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca.key" \
    -CAcreateserial -days 30 -extfile "$certs/ext.cnf" -out "$certs/server.pem" 2>/dev/null
fi

cmake --install "$build" --prefix "$launcher" >/dev/null

# A free loopback port for the service.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null || echo 18443)
"$root/service/stop-service.sh" "$run" || true
"$root/service/start-service.sh" "$root/service/demo-site" "$port" "$certs/server.pem" "$certs/server.key" "$run" >/dev/null
# A launcher that gave up on the service restarts itself through the loader;
# such a restarted one is ended with the demo.
trap '"$root/service/stop-service.sh" "$run"; pkill -f "^$launcher/VEQ_KAJ_Launcher.exe" || true' EXIT

base="https://127.0.0.1:$port"
printf '; the demo update service\r\n%s/api/get-version-info-prod\r\n%s/api/get-server-list-prod\r\n%s/api/get-kv?k=\r\n' \
  "$base" "$base" "$base" > "$launcher/api_url.txt"
# The demo installation is current (1.2.3), so the launcher reaches Play.
[ -f "$launcher/Version.txt" ] || printf '10203' > "$launcher/Version.txt"

echo "demo: update service at $base (site: service/demo-site), launcher folder: $launcher"
cd "$launcher"
set +e
XDG_RUNTIME_DIR="$runtime" CURL_CA_BUNDLE="$certs/ca.pem" SSL_CERT_FILE="$certs/ca.pem" "$launcher/VEQ_KAJ_Launcher.exe" --headless --verbose "$@"
status=$?
set -e
echo "demo: the launcher ended with status $status; its files:"
ls -l "$launcher" | sed 's/^/  /'
exit $status
