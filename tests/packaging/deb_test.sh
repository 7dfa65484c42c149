#!/usr/bin/env bash
# The Debian package made by CPack from a build: its files unpacked into a throwaway root lie
# where the install rules put them under /usr, its control fields name the libraries and
# programs it needs, its maintainer script refreshes the desktop and icon caches, and lintian
# finds no error and no warning in it.
#   deb_test.sh <build folder>
set -euo pipefail
build="${1:?usage: deb_test.sh <build folder>}"
. "$(dirname "$0")/expected_files.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/glimmerdeck_*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || fail "no single glimmerdeck_*.deb: $(ls "$work/out")"
deb="${debs[0]}"
version=$(sed -nE 's/^project\(glimmerdeck VERSION ([0-9.]+).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[ "$(basename "$deb")" = "glimmerdeck_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "unexpected package file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = glimmerdeck ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
field Maintainer | grep -qE '^[^<>]+ <[^@<>[:space:]]+@[^@<>[:space:]]+>$' ||
  fail "the maintainer has no e-mail address: $(field Maintainer)"
# The description tells a user of Debian 12 or Ubuntu 24.04 how to get Node.js 22 and how to
# take it away again.
grep -q 'sudo npm install -g --prefix /usr/local node@22' < <(field Description) ||
  fail "the description does not say how to install Node.js 22"
grep -q 'sudo npm uninstall -g --prefix /usr/local node' < <(field Description) ||
  fail "the description does not say how to remove Node.js 22"

# Depends: the shared libraries' packages (GTK and WebKitGTK among them, and libcurl, which the
# program loads when it first fetches) and the programs.
depends=$(field Depends | tr ',' '\n' | sed -E 's/^ +//; s/ .*//')
for package in libgtk-3-0 libwebkit2gtk-4.1-0 libc6 libstdc++6 libcurl4 ffmpeg nodejs xdg-utils; do
  grep -qx "$package" <<<"$depends" || fail "Depends lacks $package: $(field Depends)"
done
grep -qx chromium < <(field Recommends | tr ',' '\n' | sed -E 's/^ +//; s/ .*//') ||
  fail "Recommends lacks chromium: $(field Recommends)"

# The files, unpacked into a throwaway root.
dpkg-deb -x "$deb" "$work/root"
outside=$(cd "$work/root" && find . \( -type f -o -type l \) ! -path './usr/*')
[ -z "$outside" ] || fail "files outside /usr: $outside"
check_tree "$work/root/usr"
file -b "$work/root/usr/bin/glimmerdeck" | grep -q ', stripped' || fail "the program is not stripped"
file -b "$work/root/usr/lib/glimmerdeck/gio-modules/libglimmerdeck-refusing-proxy.so" | grep -q ', stripped' ||
  fail "the proxy resolver module is not stripped"

# The maintainer script: executable, and it refreshes both caches on install. There is no
# postrm, which would keep the removed package in dpkg's config-files state.
dpkg-deb -e "$deb" "$work/control"
script="$work/control/postinst"
[ -x "$script" ] || fail "no executable postinst"
sh -n "$script" || fail "postinst does not parse"
grep -q 'update-desktop-database -q /usr/share/applications' "$script" ||
  fail "postinst does not refresh the desktop entries' index"
grep -q 'update-icon-caches /usr/share/icons/hicolor' "$script" ||
  fail "postinst does not refresh the icon cache"
[ ! -e "$work/control/postrm" ] || fail "a postrm keeps the removed package in the config-files state"
# Lintian's verdict. This build is not necessarily made with Debian's hardening flags (the
# release build of scripts/package.sh is, and that script fails on any hardening tag), so the
# informational tags are left out here; errors and warnings are not.
if command -v lintian >/dev/null 2>&1; then
  report=$(lintian --tag-display-limit 0 "$deb" 2>&1) || true
  if grep -qE '^[EW]: ' <<<"$report"; then fail "lintian:
$report"; fi
else
  fail "lintian is not installed (scripts/setup.sh --test installs it)"
fi
echo "ok: $(basename "$deb"), Depends: $(field Depends)"
