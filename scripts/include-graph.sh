#!/usr/bin/env bash
# Prints which folders of src/ include which (from their #include "folder/..." lines) and the
# layers they form, top to bottom: a folder sits above every folder it includes. Fails when the
# includes form a loop, since then no order of layers exists.
set -euo pipefail
cd "$(dirname "$0")/../src"

# "folder dependency" pairs, one per line, each once.
edges=$(
  for dir in */; do
    dir=${dir%/}
    grep -rhoE '^#include "[a-z_]+/' "$dir" --include='*.h' --include='*.cpp' 2>/dev/null |
      sed -E 's/^#include "//; s/\/$//' | sort -u | awk -v d="$dir" '$0 != d { print d, $0 }'
  done
)

echo "Includes between the folders of src/:"
printf '%s\n' "$edges" | awk '{ deps[$1] = deps[$1] " " $2 } END { for (d in deps) print "  " d " ->" deps[d] }' | sort

# tsort reports a loop on standard error and still prints an order; a loop fails the check.
if ! printf '%s\n' "$edges" | tsort >/dev/null 2>/tmp/include-graph.$$; then
  echo "The includes form a loop:" >&2
  cat /tmp/include-graph.$$ >&2
  rm -f /tmp/include-graph.$$
  exit 1
fi
rm -f /tmp/include-graph.$$

echo "Layers, top to bottom:"
printf '%s\n' "$edges" | awk '
  { dep[$1] = dep[$1] " " $2; seen[$1]; seen[$2] }
  END {
    # A folder'"'"'s layer is one above the highest layer it includes.
    changed = 1
    while (changed) {
      changed = 0
      for (f in seen) {
        n = split(dep[f], ds, " "); top = 0
        for (i = 1; i <= n; i++) if (level[ds[i]] + 1 > top) top = level[ds[i]] + 1
        if (top != level[f]) { level[f] = top; changed = 1 }
      }
    }
    for (f in seen) { l = level[f] + 0; line[l] = line[l] " " f; if (l > max) max = l }
    for (l = max; l >= 0; l--) print "  " l ":" line[l]
  }'
