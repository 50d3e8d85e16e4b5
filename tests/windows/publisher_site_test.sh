#!/usr/bin/env bash
# publisher_site_test.sh SOURCE_DIR BUILD_DIR PUBLISH_EXE [LINUX_PUBLISH]:
# veq-publish.exe under wine publishes a small site (init, a full release
# and an update as restore packages, a server list, a promotional picture)
# and verifies it; self-extracting packages, which need libarchive, are
# refused with the reason. It makes a key and signs a site, which minisign
# (where it is installed) accepts. With LINUX_PUBLISH, the Linux tool
# publishes the same releases: both sites must be the same bytes, the Linux
# verify accepts the Windows tool's site and its signatures, and the Windows
# verify the Linux tool's (status 77, a skip, when that tool is not built).
set -euo pipefail
src=$1 build=$2 exe=$3 linux=${4:-}
# A Windows program ends its lines with CR LF.
win() { "$src/cmake/wine-run" "$build/wineprefix" "$exe" "$@" | tr -d '\r'; }
work=$(mktemp -d "$build/publisher_site.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/game/data" "$work/game/maps"
printf 'hello\n' >"$work/game/a.txt"
head -c 300000 /dev/urandom >"$work/game/data/b.bin"
printf 'map\r\n' >"$work/game/maps/m.txt"
cp -r "$work/game" "$work/game2"
printf 'more\n' >>"$work/game2/a.txt"
rm -r "$work/game2/maps"
printf 'new\n' >"$work/game2/new.txt"
printf '1,One,127.0.0.1,1\n;a comment\n2,Two,127.0.0.2,2\n' >"$work/servers.txt"
picture=$src/launcher/resources/LancherRes/blank.png

publish() {  # publish TOOL... : the releases into $site, stopping at the first failure
  "$@" init "$site" --base-url https://127.0.0.1:8443 >/dev/null &&
    "$@" full "$work/game" --version 1.0.0 --site "$site" >/dev/null &&
    "$@" update "$work/game" "$work/game2" --version 1.0.1 --site "$site" >/dev/null &&
    "$@" servers "$site" "$work/servers.txt" >/dev/null &&
    "$@" promo "$site" "$picture" --page https://example.com/ >/dev/null
}

site=$work/site-windows
publish win || fail "veq-publish.exe could not publish the site"
out=$(win verify "$site") || fail "veq-publish.exe verify: $out"
grep -qx "verify: ok" <<<"$out" || fail "no 'verify: ok' from veq-publish.exe: $out"
grep -q "full 1.0.0, 1 update(s)" <<<"$out" || fail "the releases are not in the version info: $out"
[ -f "$site/updates/10001/VEQ_Update_10001.rcf" ] || fail "no restore package for the update"

# What needs libarchive: status 1 and why, nothing published.
refused() {  # refused WORD ARGS...: the command fails naming WORD
  local word=$1; shift
  local status=0 text
  text=$(win "$@" 2>&1) || status=$?
  [ "$status" = 1 ] || fail "veq-publish.exe $* ended with status $status: $text"
  grep -q "$word" <<<"$text" || fail "veq-publish.exe $* did not say it needs $word: $text"
}
win init "$work/exec-site" --base-url https://127.0.0.1:8443 >/dev/null
refused libarchive full "$work/game" --version 1.0.0 --site "$work/exec-site" --as exec
[ -z "$(find "$work/exec-site/" -type f -path '*/full/*')" ] || fail "a refused exec package left files in the site"
out=$(win verify "$site") || fail "a refused command changed the site: $out"

# A key made by the Windows tool signs a site; a wrong key is refused.
out=$(win keygen --out "$work/key" 2>&1) || fail "veq-publish.exe keygen failed: $out"
# Where the keys are and the line a launcher pins, and nothing else.
[ "$(wc -l <<<"$out")" = 3 ] && grep -q "^signing_keys=" <<<"$out" ||
  fail "keygen said more or less than the keys and the pinned line: $out"
win keygen --out "$work/other" >/dev/null || fail "veq-publish.exe keygen failed"
cmp -s "$work/key.pub" "$work/other.pub" && fail "two keys made by veq-publish.exe are the same"
signed=$work/site-signed
win init "$signed" --base-url https://127.0.0.1:8443 --sign-key "$work/key.key" >/dev/null &&
  win full "$work/game" --version 1.0.0 --site "$signed" --sign-key "$work/key.key" >/dev/null ||
  fail "veq-publish.exe could not publish a signed site"
out=$(win verify "$signed" --key "$work/key.pub") || fail "veq-publish.exe verify --key: $out"
status=0
out=$(win verify "$signed" --key "$work/other.pub" 2>&1) || status=$?
[ "$status" != 0 ] || fail "veq-publish.exe verify accepted the signatures with another key: $out"
if command -v minisign >/dev/null; then
  minisign -V -q -p "$work/key.pub" -m "$signed/api/get-version-info-prod" ||
    fail "minisign refused the Windows tool's signature"
fi
echo "veq-publish.exe: published, signed and verified; --as exec refused"

if [ -z "$linux" ] || [ ! -x "$linux" ]; then
  echo "no Linux veq-publish at '${linux}': the comparison with it did not run"
  exit 77
fi
site=$work/site-linux
publish "$linux" || fail "the Linux veq-publish could not publish the site"
diff -r "$work/site-windows" "$work/site-linux" || fail "the two tools' sites differ"
out=$("$linux" verify "$work/site-windows") || fail "the Linux verify refused the Windows tool's site: $out"
out=$("$linux" verify "$signed" --key "$work/key.pub") || fail "the Linux verify refused the Windows tool's signatures: $out"
# And the other way: a site the Linux tool signed, checked by the Windows tool.
"$linux" keygen --out "$work/linux-key" >/dev/null
"$linux" init "$work/site-linux-signed" --base-url https://127.0.0.1:8443 --sign-key "$work/linux-key.key" >/dev/null
"$linux" full "$work/game" --version 1.0.0 --site "$work/site-linux-signed" --sign-key "$work/linux-key.key" >/dev/null
out=$(win verify "$work/site-linux-signed" --key "$work/linux-key.pub") ||
  fail "veq-publish.exe refused the Linux tool's signatures: $out"
echo "the Linux veq-publish wrote the same bytes, and each tool accepts the other's site and signatures"
