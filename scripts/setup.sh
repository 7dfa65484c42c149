#!/usr/bin/env bash
# Installs what building, running and testing Glimmerdeck needs and a fresh Debian 12 machine
# lacks. Safe to run again: it installs only what is missing.
#   scripts/setup.sh          the build and the application
#   scripts/setup.sh --test   also what the tests need (virtual display, web driver, tools)
set -euo pipefail

want_test=0
[ "${1:-}" = "--test" ] && want_test=1

packages=(
  cmake ninja-build g++ pkg-config
  nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev libbrotli-dev libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgl1-mesa-dri gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  desktop-file-utils xdg-utils
  # The icons drawn from their SVG, and the Debian package: its dependencies found by
  # dpkg-shlibdeps, which CPack hands the programs that `file` finds.
  librsvg2-bin dpkg-dev file
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg nodejs npm
)
if [ "$want_test" = 1 ]; then
  packages+=(xvfb xauth dbus dbus-x11 xdotool webkit2gtk-driver)
  # The AppStream validator of the installed metadata; the Debian package's checker, and the
  # manual page's renderer.
  packages+=(appstream lintian man-db)
  # The installed package's system test: the window's class (xprop) and a link opened with gio.
  packages+=(x11-utils libglib2.0-bin)
  # The formatting check of the C++ files.
  packages+=(clang-format)
  # The fuzz targets: clang with libFuzzer and the sanitizers' run-time libraries, and the
  # symbolizer that names the lines of a crash.
  packages+=(clang libclang-rt-14-dev llvm)
  # The video engine's real-engine tests render with the system browser.
  packages+=(chromium)
  # The preview network test's private network namespace: unshare, and ip to bring its
  # loopback interface up.
  packages+=(util-linux iproute2)
fi

missing=()
for p in "${packages[@]}"; do
  # A tool already on the machine (node and npm may come from elsewhere) counts as present.
  case "$p" in
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" != 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The video engine needs Node.js 22 or newer ahead of Debian's on the tool search path, whose
# fixed folders put /usr/local/bin before /usr/bin.
node_major=$(PATH=/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin node --version 2>/dev/null \
  | sed -E 's/^v*([0-9]+).*/\1/' || true)
if ! [ "${node_major:-0}" -ge 22 ] 2>/dev/null; then
  echo "setup: installing Node.js 22 into /usr/local"
  SUDO=""
  [ "$(id -u)" != 0 ] && SUDO=sudo
  $SUDO npm install -g --prefix /usr/local --no-audit --no-fund node@22 >/dev/null
fi

# The page's and the end-to-end tests' npm packages, from their lock files.
bash "$(dirname "$0")/setup-npm.sh" "$want_test"
