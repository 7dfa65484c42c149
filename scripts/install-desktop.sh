#!/usr/bin/env bash
# Installs the desktop entry that makes Glimmerdeck the handler of glimmerdeck: links.
#   scripts/install-desktop.sh <path to the glimmerdeck binary>
set -euo pipefail
binary="${1:?usage: install-desktop.sh <glimmerdeck binary>}"
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"
[ -x "$binary" ] || { echo "install-desktop: $binary is not an executable" >&2; exit 1; }
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
entry="$apps/app.glimmerdeck.desktop.desktop"
# Exec takes the binary's path quoted, as desktop entries require.
quoted=$(printf '%s' "$binary" | sed -e 's/\\/\\\\\\\\/g' -e 's/"/\\"/g' -e 's/`/\\`/g' -e 's/\$/\\$/g')
cat > "$entry" <<ENTRY
[Desktop Entry]
Type=Application
Name=Glimmerdeck
Comment=Describe a video, watch it get made, export an MP4.
Exec="$quoted" %u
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
