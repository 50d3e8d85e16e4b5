#!/usr/bin/env bash
# Publishes the demo game with veq-publish: four generated releases
# (tools/demo_client/make_demo_game.py) as a full package and three updates
# (a restore pack, a self-extracting package, and one that carries a new
# launcher), the demo servers and picture, then checks the site with verify.
#   scripts/demo_publish.sh BUILD_DIR OUT_DIR PORT
# The site is OUT_DIR/site, published for https://127.0.0.1:PORT; serve it
# with: service/start OUT_DIR/site
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR PORT" >&2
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

python3 "$root/tools/demo_client/make_demo_game.py" "$releases" "$build/tools/demo_client"

# A fresh site each time: the releases are generated anew.
"$root/service/stop" "$site" 2>/dev/null || true
rm -rf "$site" "$site.service"
"$publish" init "$site" --base-url "https://127.0.0.1:$port" >/dev/null
# The programs travel in self-extracting packages, whose archive keeps their
# run bits; a restore record carries no permission bits.
"$publish" full "$releases/1.0.0" --version 1.0.0 --site "$site" --as exec
"$publish" update "$releases/1.0.0" "$releases/1.0.1" --version 1.0.1 --site "$site" --as restore
"$publish" update "$releases/1.0.1" "$releases/1.1.0" --version 1.1.0 --site "$site" --as exec
"$publish" update "$releases/1.1.0" "$releases/1.1.1" --version 1.1.1 --site "$site" --as exec \
  --launcher "$build/launcher/VEQ_KAJ_Launcher.exe"

printf '; the demo servers: number,name,address,number\n0,Demo Server,127.0.0.1:6000,1\n1,Second Server,127.0.0.1:6001,2\n' \
  > "$out/servers.txt"
"$publish" servers "$site" "$out/servers.txt" >/dev/null
"$publish" promo "$site" "$releases/promo.png" --page https://www.example.com/news >/dev/null
"$publish" verify "$site"
echo "demo site: $site"
