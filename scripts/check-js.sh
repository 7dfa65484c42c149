#!/usr/bin/env bash
# Checks the JavaScript outside the page's sources: the templates' composition scripts, the
# bridge script the shell injects into the web view, the agent's helper tools, the build steps,
# the tests and the benchmarks. Every file as Prettier writes it with .prettierrc.json (the
# page's settings; the templates keep their double quotes), and ESLint's rules of
# eslint.config.mjs (browser or Node globals per group), failing on any error or warning. Uses
# the page's npm packages (scripts/setup-npm.sh).
# Usage: scripts/check-js.sh            check
#        scripts/check-js.sh --write    first rewrite the files as Prettier writes them
set -euo pipefail
cd "$(dirname "$0")/.."
bin=web/node_modules/.bin
if [ ! -x $bin/eslint ] || [ ! -x $bin/prettier ]; then
  echo "check-js: the page's npm packages are not installed (bash scripts/setup-npm.sh)" >&2
  exit 2
fi
write=0
[ "${1:-}" = --write ] && write=1

files=('templates/**/*.js' 'src/**/*.{js,mjs}' 'scripts/**/*.{js,mjs}' 'tests/**/*.{js,mjs}' 'bench/**/*.{js,mjs}'
  'web/runtime/build.mjs' 'web/runtime/src/**/*.js' eslint.config.mjs)

# The bridge script is JavaScript once the shell has put the media routes in place of
# @GD_MEDIA@; Prettier sees an identifier of the same length there instead.
shim=src/shell/gtk/bridge_shim.js
format_shim() {
  sed 's/@GD_MEDIA@/_GD_MEDIA_/' "$shim" | $bin/prettier --ignore-path /dev/null --stdin-filepath "$shim" |
    sed 's/_GD_MEDIA_/@GD_MEDIA@/'
}

if [ $write = 1 ]; then
  $bin/prettier --write --log-level warn --no-error-on-unmatched-pattern "${files[@]}"
  formatted=$(format_shim)
  printf '%s\n' "$formatted" >"$shim"
fi

differs=0
$bin/prettier --check --log-level warn --no-error-on-unmatched-pattern "${files[@]}" || differs=1
if ! format_shim | cmp -s - "$shim"; then
  echo "[warn] $shim"
  differs=1
fi
if [ $differs = 1 ]; then
  echo "These files differ from Prettier (run: bash scripts/check-js.sh --write)."
  exit 1
fi
$bin/eslint --max-warnings 0 --no-error-on-unmatched-pattern "${files[@]}"
echo "Every JavaScript file outside the page matches Prettier and passes ESLint."
