#!/usr/bin/env bash
# The game in the desktop's menu: a desktop entry and an icon for one
# launcher folder in the player's applications folder, and their removal.
#   scripts/desktop_entry.sh add FOLDER [ICON_PNG]
#   scripts/desktop_entry.sh remove FOLDER
# The entry goes to $XDG_DATA_HOME/applications (~/.local/share when unset)
# and the 128 x 128 icon below icons/hicolor/; both are named after the
# folder's real path, so each installation of a player has its own. Prints
# what it wrote or removed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() { echo "usage: $0 add FOLDER [ICON_PNG] | remove FOLDER" >&2; exit 2; }
[ $# -ge 2 ] || usage
command=$1
folder=$(realpath -m -- "$2")
data=${XDG_DATA_HOME:-}
[ -n "$data" ] || data="$HOME/.local/share"
case "$folder" in
  *$'\n'* | *$'\r'*) echo "desktop entry: a folder whose name holds a line break cannot be named in an entry" >&2
                     exit 1 ;;
esac
id="veq-launcher-$(printf '%s' "$folder" | sha256sum | cut -c1-12)"
entry="$data/applications/$id.desktop"
icon="$data/icons/hicolor/128x128/apps/$id.png"

# A value of the entry file: \ written as \\ (and no line breaks, refused above).
string_value() { printf '%s' "$1" | sed 's/\\/\\\\/g'; }
# One argument of Exec: in double quotes, with \ " ` $ escaped by a \, then
# written as a string value, and % doubled (a field code otherwise).
exec_argument() {
  local quoted
  quoted=$(printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g' -e 's/`/\\`/g' -e 's/\$/\\$/g')
  printf '"%s"' "$(string_value "$quoted" | sed 's/%/%%/g')"
}

case "$command" in
  add)
    [ $# -le 3 ] || usage
    source_icon=${3:-$here/../launcher/resources/desktop/veq-launcher.png}
    [ -x "$folder/VEQ_KAJ_Launcher.exe" ] || { echo "desktop entry: no launcher in $folder" >&2; exit 1; }
    [ -f "$source_icon" ] || { echo "desktop entry: no icon $source_icon" >&2; exit 1; }
    mkdir -p "$(dirname "$entry")" "$(dirname "$icon")"
    cp -- "$source_icon" "$icon.tmp" && mv -f -- "$icon.tmp" "$icon"
    {
      printf '[Desktop Entry]\n'
      printf 'Type=Application\n'
      printf 'Version=1.0\n'
      printf 'Name=VEQ Launcher\n'
      printf 'Comment=Updates the game and starts it (%s)\n' "$(string_value "$folder")"
      printf 'Exec=%s\n' "$(exec_argument "$folder/VEQ_KAJ_Launcher.exe")"
      printf 'Path=%s\n' "$(string_value "$folder")"
      printf 'Icon=%s\n' "$id"
      printf 'Terminal=false\n'
      printf 'Categories=Game;\n'
    } > "$entry.tmp"
    mv -f -- "$entry.tmp" "$entry"
    echo "desktop entry: $entry"
    echo "desktop icon: $icon"
    ;;
  remove)
    [ $# -eq 2 ] || usage
    for f in "$entry" "$icon"; do
      if [ -e "$f" ]; then rm -f -- "$f" && echo "removed: $f"; fi
    done
    ;;
  *) usage ;;
esac
