#!/usr/bin/env bash
# The desktop entry of a launcher folder: written where the player's desktop
# looks (XDG_DATA_HOME, here a temporary folder), naming the launcher so that
# a desktop reading it by the rules of the format starts exactly that file,
# valid for desktop-file-validate when it is installed, one per folder, and
# removed again; and cmake --install writing it when asked to.
#   tests/scripts/desktop_entry_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
script="$1/scripts/desktop_entry.sh"
build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data"

# What a desktop makes of a key's value: the string escapes undone, then for
# Exec the quoting and the doubled %.
value_of() {  # value_of ENTRY KEY
  python3 - "$1" "$2" <<'PY'
import re, sys
path, key = sys.argv[1], sys.argv[2]
line = next(l for l in open(path, encoding="utf-8").read().split("\n") if l.startswith(key + "="))
raw = line[len(key) + 1:]
value = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(m.group(1), "\\" + m.group(1)), raw)
if key == "Exec":
    assert value.startswith('"') and value.endswith('"'), value
    inner, out, i = value[1:-1], "", 0
    while i < len(inner):
        c = inner[i]
        if c == "\\":
            assert i + 1 < len(inner) and inner[i + 1] in '\\"`$', "a stray backslash in " + inner
            out, i = out + inner[i + 1], i + 2
            continue
        assert c not in '"`$', "an unescaped " + c + " in " + inner
        out, i = out + c, i + 1
    value = out.replace("%%", "%")
print(value, end="")
PY
}

# Two installations; the first with every character that needs care.
one="$tmp/games/My \"Game\" \$HOME \`x\` back\\slash 100% é"
two="$tmp/games/second"
for f in "$one" "$two"; do
  mkdir -p "$f"
  printf '#!/bin/sh\n' > "$f/VEQ_KAJ_Launcher.exe"
  chmod +x "$f/VEQ_KAJ_Launcher.exe"
done
out=$("$script" add "$one") || fail "add"
entry=$(sed -n 's/^desktop entry: //p' <<<"$out")
icon=$(sed -n 's/^desktop icon: //p' <<<"$out")
case "$entry" in "$XDG_DATA_HOME/applications/"*.desktop) ;; *) fail "entry outside the applications folder: $entry" ;; esac
case "$icon" in "$XDG_DATA_HOME/icons/hicolor/128x128/apps/"*.png) ;; *) fail "icon outside hicolor: $icon" ;; esac
[ -f "$entry" ] && [ -f "$icon" ] || fail "entry or icon missing"
cmp -s "$icon" "$1/launcher/resources/desktop/veq-launcher.png" || fail "the icon is not the launcher's"
[ "$(value_of "$entry" Exec)" = "$one/VEQ_KAJ_Launcher.exe" ] || fail "Exec names $(value_of "$entry" Exec)"
[ "$(value_of "$entry" Path)" = "$one" ] || fail "Path names $(value_of "$entry" Path)"
[ "$(value_of "$entry" Icon)" = "$(basename "$icon" .png)" ] || fail "Icon is not the icon's name"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
else
  echo "desktop-file-validate is not installed: the entry is not validated"
fi

out2=$("$script" add "$two") || fail "add of the second folder"
entry2=$(sed -n 's/^desktop entry: //p' <<<"$out2")
[ "$entry2" != "$entry" ] || fail "two folders share one entry"
# Again for the same folder: the same entry, rewritten.
[ "$("$script" add "$one" | sed -n 's/^desktop entry: //p')" = "$entry" ] || fail "a second add made another entry"
[ "$(ls "$XDG_DATA_HOME/applications" | wc -l)" = 2 ] || fail "not one entry per folder: $(ls "$XDG_DATA_HOME/applications")"

"$script" remove "$one" >/dev/null || fail "remove"
[ ! -e "$entry" ] && [ ! -e "$icon" ] || fail "remove left the entry or icon"
[ -f "$entry2" ] || fail "remove took the other folder's entry"
"$script" remove "$one" >/dev/null || fail "removing what is gone is no failure"

if "$script" add "$tmp/games" 2>/dev/null; then fail "a folder without a launcher got an entry"; fi
[ "$(ls "$XDG_DATA_HOME/applications" | wc -l)" = 1 ] || fail "a refused add wrote something"

# cmake --install: no entry unless asked for, one for the prefix when asked.
XDG_DATA_HOME="$tmp/plain" cmake --install "$build" --prefix "$tmp/installed" >/dev/null
[ ! -e "$tmp/plain" ] || fail "a plain install wrote into the applications folder"
VEQ_DESKTOP_ENTRY=1 XDG_DATA_HOME="$tmp/asked" cmake --install "$build" --prefix "$tmp/installed" >/dev/null
installed=$(ls "$tmp/asked/applications/"*.desktop)
[ "$(value_of "$installed" Exec)" = "$tmp/installed/VEQ_KAJ_Launcher.exe" ] || fail "the install's entry names $(value_of "$installed" Exec)"
XDG_DATA_HOME="$tmp/asked" "$script" remove "$tmp/installed" >/dev/null
[ -z "$(ls -A "$tmp/asked/applications")" ] || fail "the install's entry was not removed"
echo "desktop entry: ok"
