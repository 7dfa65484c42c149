#!/usr/bin/env bash
# Builds the Debian package of Glimmerdeck from a release build: build-release/glimmerdeck_*.deb.
# Installs what building needs first. When lintian is on the machine, the package is checked
# with it and the script fails on an error or on missing hardening.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# The compiler and linker flags Debian's own packages are built with (dpkg-buildflags, every
# hardening feature: stack protector, _FORTIFY_SOURCE, relro and bind-now; GCC builds PIE by
# default). CMake reads no CPPFLAGS, so the preprocessor's flags go in front of the compilers'
# as debhelper does. The release build type's -O3 comes after dpkg-buildflags' -O2 and wins.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGD_TEST_HOOKS=OFF \
  -DBUILD_TESTING=OFF -DGD_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_ASM_FLAGS="$(dpkg-buildflags --get ASFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-release -j "$(nproc)"
rm -f build-release/glimmerdeck_*.deb
(cd build-release && cpack -G DEB >/dev/null)
deb=$(ls build-release/glimmerdeck_*.deb)

if command -v lintian >/dev/null 2>&1; then
  # Every tag down to the informational ones; the package fails on an error and on any
  # hardening tag (a feature of dpkg-buildflags missing from the program).
  report=$(lintian -I --tag-display-limit 0 "$deb" || true)
  [ -z "$report" ] || printf '%s\n' "$report"
  if grep -qE '^E: |: hardening-' <<<"$report"; then
    echo "package: lintian finds errors or missing hardening in $deb" >&2
    exit 1
  fi
else
  echo "package: lintian is not installed; the package was not checked (apt-get install lintian)" >&2
fi
echo "$deb"
