#!/usr/bin/env bash
# Installs what is missing, builds, installs the desktop entry and starts Glimmerdeck.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGD_TEST_HOOKS=OFF >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/src/shell/gtk/glimmerdeck ]; then
  [ -f scripts/install-desktop.sh ] && bash scripts/install-desktop.sh build/src/shell/gtk/glimmerdeck
  exec build/src/shell/gtk/glimmerdeck "$@"
fi
echo "run: the application is not built yet (the window shell is missing)" >&2
exit 1
