#!/usr/bin/env bash
# Installs what is missing, builds and starts Glimmerdeck from this clone. It leaves the
# system's handler of glimmerdeck: links alone; scripts/install-desktop.sh makes this build the
# handler when asked.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-app -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGD_TEST_HOOKS=OFF >/dev/null
cmake --build build-app -j "$(nproc)" --target glimmerdeck
if [ -x build-app/src/shell/gtk/glimmerdeck ]; then
  exec build-app/src/shell/gtk/glimmerdeck "$@"
fi
echo "run: the application is not built yet (the window shell is missing)" >&2
exit 1
