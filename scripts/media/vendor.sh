#!/usr/bin/env bash
# Copies the libraries and fonts that the built-in templates carry from their npm packages:
# GSAP and Three.js as files beside each composition (so that a render needs no network) and
# the fonts (open licences) under assets/fonts. Run by hand; the copies are committed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tpl="$root/templates"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$work"
echo '{ "name": "template-vendor", "private": true }' > package.json
npm install --no-audit --no-fund --save-exact \
  gsap@3.14.2 three@0.178.0 \
  @fontsource-variable/inter@5.3.0 @fontsource-variable/plus-jakarta-sans@5.3.0 \
  @fontsource-variable/montserrat@5.3.0 @fontsource/instrument-serif@5.3.0 @fontsource/lora@5.3.0 \
  >/dev/null
m="$work/node_modules"

gsap="$m/gsap/dist/gsap.min.js"
three=("$m/three/build/three.module.min.js" "$m/three/build/three.core.min.js")
declare -A font=(
  [inter]="$m/@fontsource-variable/inter/files/inter-latin-wght-normal.woff2"
  [plus-jakarta-sans]="$m/@fontsource-variable/plus-jakarta-sans/files/plus-jakarta-sans-latin-wght-normal.woff2"
  [montserrat]="$m/@fontsource-variable/montserrat/files/montserrat-latin-wght-normal.woff2"
  [instrument-serif]="$m/@fontsource/instrument-serif/files/instrument-serif-latin-400-normal.woff2"
  [instrument-serif-italic]="$m/@fontsource/instrument-serif/files/instrument-serif-latin-400-italic.woff2"
  [lora-italic]="$m/@fontsource/lora/files/lora-latin-400-italic.woff2"
)
# Fonts per template, by the file name under assets/fonts.
declare -A fonts=(
  [outspend]="inter instrument-serif"
  [hundred-users]="plus-jakarta-sans"
  [three-paths]="plus-jakarta-sans"
  [jury-trial]="inter lora-italic"
  [world-idea]="plus-jakarta-sans"
  [every-rep]="instrument-serif-italic montserrat"
)
uses_three=(app-stores jury-trial world-idea)

for dir in "$tpl"/*/; do
  id=$(basename "$dir")
  [ -f "$dir/index.html" ] || continue
  cp "$gsap" "$dir/gsap.min.js"
  for t in "${uses_three[@]}"; do
    [ "$t" = "$id" ] && cp "${three[@]}" "$dir/"
  done
  for f in ${fonts[$id]:-}; do
    mkdir -p "$dir/assets/fonts"
    cp "${font[$f]}" "$dir/assets/fonts/$f.woff2"
  done
done

# The fonts' licences, kept beside the templates (not copied into projects).
mkdir -p "$tpl/licenses"
cp "$m/@fontsource-variable/inter/LICENSE" "$tpl/licenses/inter.txt"
cp "$m/@fontsource-variable/plus-jakarta-sans/LICENSE" "$tpl/licenses/plus-jakarta-sans.txt"
cp "$m/@fontsource-variable/montserrat/LICENSE" "$tpl/licenses/montserrat.txt"
cp "$m/@fontsource/instrument-serif/LICENSE" "$tpl/licenses/instrument-serif.txt"
cp "$m/@fontsource/lora/LICENSE" "$tpl/licenses/lora.txt"
cp "$m/gsap/LICENSE.md" "$tpl/licenses/gsap.md" 2>/dev/null || true
cp "$m/three/LICENSE" "$tpl/licenses/three.txt"
echo "vendor: copied into $tpl"
