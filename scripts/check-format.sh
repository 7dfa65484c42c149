#!/usr/bin/env bash
# Lists the C++ files under src/, tests/, bench/ and fuzz/ that differ from what clang-format
# makes of them with the repository's .clang-format, and fails when there is any.
# Usage: scripts/check-format.sh [clang-format program]
set -euo pipefail
cd "$(dirname "$0")/.."
format=${1:-${CLANG_FORMAT:-clang-format}}
if ! command -v "$format" >/dev/null; then
  echo "check-format: $format is not installed (apt-get install clang-format)" >&2
  exit 2
fi

unformatted=()
while IFS= read -r -d '' file; do
  if ! "$format" --style=file "$file" | cmp -s - "$file"; then unformatted+=("$file"); fi
done < <(git ls-files -z --cached --others --exclude-standard -- \
  'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')

if ((${#unformatted[@]})); then
  echo "These files differ from .clang-format (run: $format -i FILE):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "Every C++ file matches .clang-format."
