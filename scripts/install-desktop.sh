#!/usr/bin/env bash
# Installs the desktop entry that makes Glimmerdeck the handler of glimmerdeck: links.
#   scripts/install-desktop.sh <path to the glimmerdeck binary>
#
# Links reach the entry two ways: through GIO (`gio open`, desktops built on GLib), which reads
# Exec= by the desktop-entry rules, and through xdg-open's generic fallback, which takes the
# first word of Exec= literally and cannot undo quoting. So Exec= names the program by a path
# that needs no quoting: the binary's own path when it has only plain characters, else a link
# to it in a folder whose path has only plain characters.
set -euo pipefail
binary="${1:?usage: install-desktop.sh <glimmerdeck binary>}"
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"
[ -x "$binary" ] || { echo "install-desktop: $binary is not an executable" >&2; exit 1; }
data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
mkdir -p "$apps"
entry="$apps/app.glimmerdeck.desktop.desktop"

# Letters, digits and / . _ + - only: nothing the desktop-entry rules reserve, and nothing a
# shell splits or expands.
plain() { case "$1" in *[!A-Za-z0-9/._+-]*|'') return 1 ;; *) return 0 ;; esac; }

program="$binary"
if ! plain "$program"; then
  launcher_dir="$data/glimmerdeck-launcher"
  if plain "$launcher_dir/glimmerdeck"; then
    mkdir -p "$launcher_dir"
    ln -sfn "$binary" "$launcher_dir/glimmerdeck"
    program="$launcher_dir/glimmerdeck"
  fi
fi
if plain "$program"; then
  exec_line="$program %u"
else
  # No plain path exists here (the data folder's own path has such characters): quote it by
  # the desktop-entry rules. GIO opens links; xdg-open's generic fallback cannot.
  quoted=$(printf '%s' "$program" | sed -e 's/\\/\\\\\\\\/g' -e 's/"/\\"/g' -e 's/`/\\`/g' -e 's/\$/\\$/g')
  exec_line="\"$quoted\" %u"
  echo "install-desktop: $program needs quoting; xdg-open without a desktop environment will not open glimmerdeck: links" >&2
fi

cat > "$entry" <<ENTRY
[Desktop Entry]
Type=Application
Name=Glimmerdeck
Comment=Describe a video, watch it get made, export an MP4.
Exec=$exec_line
Terminal=false
Categories=AudioVideo;Video;
StartupWMClass=glimmerdeck
MimeType=x-scheme-handler/glimmerdeck;
ENTRY
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$apps" || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default app.glimmerdeck.desktop.desktop x-scheme-handler/glimmerdeck || true
fi
echo "install-desktop: $entry"
