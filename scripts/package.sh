#!/usr/bin/env bash
# Builds the Debian package of Glimmerdeck from a release build: build-release/glimmerdeck_*.deb.
# Installs what building needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGD_TEST_HOOKS=OFF \
  -DBUILD_TESTING=OFF -DGD_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j "$(nproc)"
(cd build-release && cpack -G DEB)
ls build-release/glimmerdeck_*.deb
