#!/usr/bin/env bash
# winhttp_service_test.sh SOURCE_DIR BUILD_DIR TEST_PROGRAM: runs the WinHTTP
# client's tests of TEST_PROGRAM under wine against the test service (nginx
# on loopback with its own certificate authority) over a small site of
# their own, and stops the service afterwards.
set -euo pipefail
src=$1 build=$2 program=$3
# The service's workers run as nobody, so the site lies where they can
# enter it, whatever folder the build is in (a private temporary one, say).
site=$(mktemp -d /tmp/veq-winhttp-site.XXXXXX)
chmod 755 "$site"
printf 'hello\n' >"$site/hello.txt"
head -c 3000000 /dev/urandom >"$site/big.bin"
# Sparse: 5 GiB of nothing, then 16 bytes.
truncate -s 5G "$site/huge.bin"
printf 'the end of huge\n' >>"$site/huge.bin"
started=$(SERVICE_ADDRESS=127.0.0.1 "$src/service/start" "$site")
trap '"$src/service/stop" "$site" >/dev/null 2>&1 || true; rm -rf "$site" "$site.service"' EXIT
url=$(sed -n 's/^base URL: //p' <<<"$started")
ca=$(sed -n 's/^certificate authority: //p' <<<"$started")
# An authority that issued nothing on the service.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$site.service/other.key" -out "$site.service/other.pem" \
  -days 2 -subj "/CN=VEQ other test authority" >/dev/null 2>&1
# Wine shows the Unix root as drive Z:. Only the file named here is trusted,
# and no proxy of this machine carries the requests.
env -u CURL_CA_BUNDLE -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY -u no_proxy -u NO_PROXY \
  VEQ_TEST_SERVICE_URL="$url" SSL_CERT_FILE="Z:$ca" VEQ_TEST_OTHER_CA_FILE="Z:$site.service/other.pem" \
  "$src/cmake/wine-run" "$build/wineprefix" "$program" --gtest_filter='WinHttpClientTest.*' 2>&1
