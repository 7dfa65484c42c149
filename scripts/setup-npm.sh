#!/usr/bin/env bash
# Installs the npm packages of the page (web/), of the preview runtime page (web/runtime/) and,
# with "1" as argument, of the end-to-end tests (tests/e2e/), exactly as their lock files say.
# Skips a folder whose packages match.
set -euo pipefail
cd "$(dirname "$0")/.."
want_test="${1:-0}"
folders=(web web/runtime)
[ "$want_test" = 1 ] && folders+=(tests/e2e)
for dir in "${folders[@]}"; do
  # npm ci leaves its own copy of the lock file in node_modules; a copy newer than the lock
  # file means the installed packages are the locked ones.
  if [ -f "$dir/node_modules/.package-lock.json" ] && [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]; then
    continue
  fi
  echo "setup: npm ci in $dir"
  # The preview runtime's packages are only read by its build; none of their install scripts
  # is needed.
  extra=()
  [ "$dir" = web/runtime ] && extra=(--ignore-scripts)
  (cd "$dir" && npm ci "${extra[@]}" --no-audit --no-fund --loglevel=error)
done
