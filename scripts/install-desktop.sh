#!/usr/bin/env bash
# Makes a built Glimmerdeck binary the handler of glimmerdeck: links for this user, by a desktop
# entry in the user's data folder (the entry of packaging/ with Exec= naming that binary); or
# takes that entry away again. An installed package's entry carries the same name, so the user's
# entry hides it while it exists.
#   scripts/install-desktop.sh <path to the glimmerdeck binary>
#   scripts/install-desktop.sh --remove
#
# Links reach the entry two ways: through GIO (`gio open`, desktops built on GLib), which reads
# Exec= by the desktop-entry rules, and through xdg-open's generic fallback, which takes the
# first word of Exec= literally and cannot undo quoting. So Exec= names the program by a path
# that needs no quoting: the binary's own path when it has only plain characters, else a link
# to it in a folder whose path has only plain characters: one under the data folder, or, when
# the data folder's path is not plain either, ~/.local/bin.
set -euo pipefail
arg="${1:?usage: install-desktop.sh <glimmerdeck binary> | --remove}"
source_entry="$(cd "$(dirname "$0")/.." && pwd)/packaging/app.glimmerdeck.desktop.desktop"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
entry="$apps/app.glimmerdeck.desktop.desktop"
launchers=("$data/glimmerdeck-launcher/glimmerdeck" "${HOME:-}/.local/bin/glimmerdeck")

refresh() {
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$apps" || true
  fi
}

if [ "$arg" = --remove ]; then
  if [ -f "$entry" ]; then
    program=$(sed -n 's/^Exec=\(.*\) %u$/\1/p' "$entry")
    rm -f "$entry"
    # A launcher link goes with the entry that named it; a program of the user's stays.
    for launcher in "${launchers[@]}"; do
      if [ "$launcher" = "$program" ] && [ -L "$launcher" ]; then rm -f "$launcher"; fi
    done
    rmdir "$data/glimmerdeck-launcher" 2>/dev/null || true
    refresh
    echo "install-desktop: removed $entry"
  else
    echo "install-desktop: no entry at $entry"
  fi
  exit 0
fi

binary="$(cd "$(dirname "$arg")" && pwd)/$(basename "$arg")"
[ -x "$binary" ] || { echo "install-desktop: $binary is not an executable" >&2; exit 1; }
mkdir -p "$apps"

# Letters, digits and / . _ + - only: nothing the desktop-entry rules reserve, and nothing a
# shell splits or expands.
plain() { case "$1" in *[!A-Za-z0-9/._+-]*|'') return 1 ;; *) return 0 ;; esac; }

program="$binary"
if ! plain "$program"; then
  # A link of ours is replaced; anything else of that name is the user's and stays.
  for launcher in "${launchers[@]}"; do
    plain "$launcher" || continue
    if [ -e "$launcher" ] && [ ! -L "$launcher" ]; then continue; fi
    mkdir -p "$(dirname "$launcher")"
    ln -sfn "$binary" "$launcher"
    program="$launcher"
    break
  done
fi
if plain "$program"; then
  exec_line="$program %u"
else
  # No plain path exists here: quote it by the desktop-entry rules. GIO opens links;
  # xdg-open's generic fallback cannot.
  quoted=$(printf '%s' "$program" | sed -e 's/\\/\\\\\\\\/g' -e 's/"/\\"/g' -e 's/`/\\`/g' -e 's/\$/\\$/g')
  exec_line="\"$quoted\" %u"
  echo "install-desktop: $program needs quoting; xdg-open without a desktop environment will not open glimmerdeck: links" >&2
fi
# xdg-open's generic fallback splits the list of data folders at white space before it looks
# for entries, so an entry in a folder whose path holds any is never found by it.
case "$apps" in
  *[[:space:]]*) echo "install-desktop: $apps holds white space; xdg-open without a desktop environment will not find the entry (gio open will)" >&2 ;;
esac

EXEC_LINE="$exec_line" awk '/^Exec=/ { print "Exec=" ENVIRON["EXEC_LINE"]; next } { print }' \
  "$source_entry" > "$entry"
refresh
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default app.glimmerdeck.desktop.desktop x-scheme-handler/glimmerdeck || true
fi
echo "install-desktop: $entry"
