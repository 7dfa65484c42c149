#!/usr/bin/env bash
# The Debian package on this system, as a user meets it: apt installs it; the desktop entry
# launches the program, whose window carries the entry's StartupWMClass; a glimmerdeck: link
# reaches the running window (it asks whether to connect the account); `apt remove` leaves no
# file of the package, no handler of the links and no trace in dpkg, so a purge has nothing left.
# Needs root and apt; skipped (status 77) without them or when the package is already installed.
#   system_test.sh <build folder>
set -euo pipefail
build="${1:?usage: system_test.sh <build folder>}"
. "$(dirname "$0")/expected_files.sh"

[ "$(id -u)" = 0 ] && command -v apt-get >/dev/null || { echo "skip: needs root and apt"; exit 77; }
if dpkg-query -W -f='${Status}' glimmerdeck 2>/dev/null | grep -q installed; then
  echo "skip: glimmerdeck is already installed on this system"; exit 77
fi
for tool in xvfb-run dbus-run-session xdotool xprop gio; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh --test installs it)"
done

work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
  if dpkg-query -W -f='${Status}' glimmerdeck 2>/dev/null | grep -q installed; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq glimmerdeck >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/glimmerdeck_*.deb)

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt cannot install the package"; }
installed=$(dpkg -L glimmerdeck | while read -r path; do [ -d "$path" ] || echo "$path"; done | sort)
[ "$installed" = "$(printf '%s\n' "$expected_files" | sed 's|^|/usr/|' | sort)" ] ||
  fail "the package installed other files: $installed"
man -w glimmerdeck >/dev/null || fail "man does not find the manual page"
grep -q "x-scheme-handler/glimmerdeck=.*$id" /usr/share/applications/mimeinfo.cache ||
  fail "the desktop entries' index does not name the entry"

# Launch from the entry and open a link, in a session of its own with a throwaway home.
cat >"$work/session.sh" <<'SESSION'
set -euo pipefail
entry=/usr/share/applications/app.glimmerdeck.desktop.desktop
gio launch "$entry"
# The window of the launched program: the one whose application id is the entry's.
win=$(timeout 180 xdotool search --sync --onlyvisible --classname '^glimmerdeck$' | head -1)
pid=$(xdotool getwindowpid "$win")
[ "$(readlink "/proc/$pid/exe")" = /usr/bin/glimmerdeck ] || { echo "FAIL: not the installed program"; exit 1; }
# Its web view's network process runs with the installed proxy resolver module loaded.
network=$(pgrep -P "$pid" WebKitNetwork | head -1)
[ -n "$network" ] && grep -q /usr/lib/glimmerdeck/gio-modules/libglimmerdeck-refusing-proxy.so "/proc/$network/maps" ||
  { echo "FAIL: the network process has not loaded the proxy resolver module"; exit 1; }
class=$(xprop -id "$win" WM_CLASS | sed -E 's/.*", "(.*)"$/\1/')
wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ "$class" = "$wanted" ] || { echo "FAIL: WM_CLASS class $class, the entry's StartupWMClass $wanted"; exit 1; }
# A link handed to the system reaches the running program, which asks whether to connect the
# account it names (a key of the vendor's form, 46 characters): a second window of the same
# process. The second launch ends by itself.
gio open "glimmerdeck://auth?apiKey=gd_$(printf 'k%.0s' $(seq 43))"
timeout 180 bash -c "until [ \"\$(xdotool search --onlyvisible --pid $pid | wc -l)\" -ge 2 ]; do sleep 0.2; done" ||
  { echo "FAIL: the link did not reach the running window"; exit 1; }
timeout 60 bash -c 'until [ "$(pidof /usr/bin/glimmerdeck | wc -w)" = 1 ]; do sleep 0.2; done' ||
  { echo "FAIL: the second launch did not end"; exit 1; }
kill "$pid"
while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
echo "session ok"
SESSION
mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  timeout 600 xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- bash "$work/session.sh" \
  >"$work/session.log" 2>&1 || { cat "$work/session.log" >&2; fail "launching from the entry failed"; }
grep -q '^session ok$' "$work/session.log" || { cat "$work/session.log" >&2; fail "the session did not finish"; }

# Removal and purge leave nothing: no file of the package, no handler in the index, no trace
# in dpkg.
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq glimmerdeck >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt cannot remove the package"; }
left=$(while read -r path; do [ -e "$path" ] && echo "$path"; done <<<"$installed" || true)
[ -z "$left" ] || fail "files left after apt remove: $left"
! grep -q "$id" /usr/share/applications/mimeinfo.cache || fail "the index still names the entry"
# The package holds no configuration file and no removal script, so dpkg forgets it at once
# (no config-files state), and a purge afterwards finds nothing to do.
known() { dpkg-query -W -f='${Status}' glimmerdeck 2>/dev/null | grep -v 'not-installed' || true; }
[ -z "$(known)" ] || fail "dpkg still knows the package after apt remove: $(known)"
dpkg --purge glimmerdeck >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg cannot purge the package"; }
[ -z "$(known)" ] || fail "dpkg still knows the package after the purge: $(known)"
echo "ok: install, launch from the entry, a link, remove and purge"
