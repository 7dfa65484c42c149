#!/usr/bin/env bash
# Installs the npm packages of the page (web/), of the preview runtime page (web/runtime/) and,
# with "1" as argument, of the end-to-end tests (tests/e2e/), exactly as their lock files say.
# With "--folder DIR" only that folder's. Skips a folder whose packages match. The build calls
# it too: an install holds a lock on the folder's lock file, so two builds (or a build and this
# script) never install into one node_modules at once, and the second finds it done.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --folder ]; then
  folders=("$2")
else
  folders=(web web/runtime)
  [ "${1:-0}" = 1 ] && folders+=(tests/e2e)
fi

# npm ci leaves its own copy of the lock file in node_modules; a copy newer than the lock file
# means the installed packages are the locked ones.
installed() {
  [ -f "$1/node_modules/.package-lock.json" ] && [ "$1/node_modules/.package-lock.json" -nt "$1/package-lock.json" ]
}

for dir in "${folders[@]}"; do
  installed "$dir" && continue
  (
    flock 9
    installed "$dir" && exit 0
    echo "setup: npm ci in $dir"
    # The preview runtime's packages are only read by its build; none of their install scripts
    # is needed.
    extra=()
    [ "$dir" = web/runtime ] && extra=(--ignore-scripts)
    cd "$dir" && npm ci "${extra[@]}" --no-audit --no-fund --loglevel=error
  ) 9<"$dir/package-lock.json"
done
