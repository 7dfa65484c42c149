#!/usr/bin/env bash
# Checks the page's TypeScript (web/): every file as Prettier writes it with web/.prettierrc.json,
# and ESLint's rules of web/eslint.config.js (TypeScript, Preact and hooks, no import circle in
# web/src and its layers), failing on any error or warning. Needs the page's npm packages
# (scripts/setup-npm.sh).
# Usage: scripts/check-web.sh
set -euo pipefail
cd "$(dirname "$0")/../web"
if [ ! -x node_modules/.bin/eslint ] || [ ! -x node_modules/.bin/prettier ]; then
  echo "check-web: the page's npm packages are not installed (bash scripts/setup-npm.sh)" >&2
  exit 2
fi

if ! node_modules/.bin/prettier --check --log-level warn .; then
  echo "These files differ from Prettier (run: cd web && npm run format)."
  exit 1
fi
node_modules/.bin/eslint --max-warnings 0 .
echo "Every page file matches Prettier and passes ESLint."
