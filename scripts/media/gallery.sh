#!/usr/bin/env bash
# Renders each built-in template with the real engine and makes the gallery's media from the
# render: a 480x854 JPEG poster and a 360x640 H.264 clip without sound, at most 12 seconds,
# written to web/public/templates/{id}.jpg and {id}.mp4 (the page's build embeds them).
# Run by hand; the outputs are committed.
#   ENGINE_DIR   a folder where `npm install hyperframes@<pinned>` was run (required)
#   node 22 or newer first on PATH; HYPERFRAMES_BROWSER_PATH set where the engine cannot
#   fetch its own browser (here: /usr/bin/chromium)
#   scripts/media/gallery.sh [id ...]   (all nine when no id is given)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
: "${ENGINE_DIR:?set ENGINE_DIR to the folder holding node_modules/hyperframes}"
cli="$ENGINE_DIR/node_modules/hyperframes/bin/hyperframes.mjs"
out="$root/web/public/templates"
mkdir -p "$out"
export HYPERFRAMES_NO_TELEMETRY=1 DO_NOT_TRACK=1 NO_COLOR=1 HYPERFRAMES_SKIP_SKILLS=1

# The moment of each template shown on its poster, in seconds.
declare -A poster_at=(
  [demodex]=6.5 [outspend]=11.5 [hundred-users]=4.6 [app-stores]=3.9 [three-paths]=7.8
  [space-pullback]=5.1 [jury-trial]=2.9 [world-idea]=5.6 [every-rep]=10.4
)
ids=("$@")
[ "${#ids[@]}" -gt 0 ] || ids=(demodex outspend hundred-users app-stores three-paths space-pullback jury-trial world-idea every-rep)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for id in "${ids[@]}"; do
  src="$root/templates/$id"
  [ -f "$src/index.html" ] || { echo "gallery: no template $id" >&2; exit 1; }
  cp -r "$src" "$work/$id"
  # The gallery shows at most the first 12 seconds: render only those.
  duration=$(grep -o 'data-composition-id="main"[^>]*' "$src/index.html" | sed -E 's/.*data-duration="([0-9.]+)".*/\1/')
  clip=$(awk -v d="$duration" 'BEGIN { print (d > 12 ? 12 : d) }')
  sed -i -E "0,/data-duration=\"$duration\"/s//data-duration=\"$clip\"/" "$work/$id/index.html"
  echo "gallery: rendering $id ($clip s)"
  node "$cli" render "$work/$id" -o "$work/$id.mp4" -q draft --format mp4 --quiet >"$work/$id.log" 2>&1 \
    || { tail -20 "$work/$id.log" >&2; exit 1; }
  ffmpeg -v error -y -i "$work/$id.mp4" -t "$clip" -an -vf "scale=360:640:flags=lanczos,format=yuv420p" \
    -c:v libx264 -preset slow -crf 30 -profile:v main -movflags +faststart -map_metadata -1 "$out/$id.mp4"
  # The poster's moment must lie within the rendered part.
  rm -f "$out/$id.jpg"
  ffmpeg -v error -y -ss "${poster_at[$id]}" -i "$work/$id.mp4" -frames:v 1 \
    -vf "scale=480:854:flags=lanczos" -q:v 5 "$out/$id.jpg"
  [ -s "$out/$id.jpg" ] || { echo "gallery: no poster for $id at ${poster_at[$id]} s" >&2; exit 1; }
  ls -l "$out/$id.mp4" "$out/$id.jpg"
done
