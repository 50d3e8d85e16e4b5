#!/usr/bin/env bash
# Publishes the demo game with veq-publish: four generated releases
# (tools/demo_client/make_demo_game.py) as a full package and three updates
# (a restore pack, a self-extracting package, and one that carries a new
# launcher), the demo servers and picture, then checks the site with verify.
#   scripts/demo_publish.sh BUILD_DIR OUT_DIR PORT [--signed]
# The site is OUT_DIR/site, published for https://127.0.0.1:PORT; serve it
# with: service/start OUT_DIR/site
# --signed: a fresh demo key OUT_DIR/keys/demo.key (outside the site and its
# service folder, never served) signs every publication; the last line
# printed is then "signing_keys = LINE", the key a launcher pins.
set -euo pipefail
if [ $# -lt 3 ] || [ $# -gt 4 ] || { [ $# -eq 4 ] && [ "$4" != --signed ]; }; then
  echo "usage: $0 BUILD_DIR OUT_DIR PORT [--signed]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
port=$3
publish="$build/tools/publisher/veq-publish"
releases="$out/releases"
site="$out/site"
sign=()
verify=()
if [ $# -eq 4 ]; then
  keys="$out/keys"
  rm -rf "$keys"
  mkdir -p "$keys"
  chmod 700 "$keys"
  "$publish" keygen --out "$keys/demo" >/dev/null
  sign=(--sign-key "$keys/demo.key")
  verify=(--key "$keys/demo.pub")
fi

python3 "$root/tools/demo_client/make_demo_game.py" "$releases" "$build/tools/demo_client"

# A fresh site each time: the releases are generated anew.
"$root/service/stop" "$site" 2>/dev/null || true
rm -rf "$site" "$site.service"
"$publish" init "$site" --base-url "https://127.0.0.1:$port" ${sign[@]+"${sign[@]}"} >/dev/null
# The programs travel in self-extracting packages, whose archive keeps their
# run bits; a restore record carries no permission bits.
"$publish" full "$releases/1.0.0" --version 1.0.0 --site "$site" --as exec ${sign[@]+"${sign[@]}"}
"$publish" update "$releases/1.0.0" "$releases/1.0.1" --version 1.0.1 --site "$site" --as restore ${sign[@]+"${sign[@]}"}
"$publish" update "$releases/1.0.1" "$releases/1.1.0" --version 1.1.0 --site "$site" --as exec ${sign[@]+"${sign[@]}"}
"$publish" update "$releases/1.1.0" "$releases/1.1.1" --version 1.1.1 --site "$site" --as exec \
  --launcher "$build/launcher/VEQ_KAJ_Launcher.exe" ${sign[@]+"${sign[@]}"}

printf '; the demo servers: ID,NAME,ADDRESS,NUMBER\n0,Demo Server,127.0.0.1:6000,1\n1,Second Server,127.0.0.1:6001,2\n' \
  > "$out/servers.txt"
"$publish" servers "$site" "$out/servers.txt" ${sign[@]+"${sign[@]}"} >/dev/null
"$publish" promo "$site" "$releases/promo.png" --page https://www.example.com/news ${sign[@]+"${sign[@]}"} >/dev/null
"$publish" verify "$site" ${verify[@]+"${verify[@]}"}
echo "demo site: $site"
if [ ${#sign[@]} -gt 0 ]; then
  echo "signing key: $keys/demo.key (outside the site, never served)"
  echo "signing_keys = $(sed -n 2p "$keys/demo.pub")"
fi
