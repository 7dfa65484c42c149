# The files an install gives, relative to its prefix: the program, the proxy resolver module its
# web view's network process loads, its desktop entry, its icons, its AppStream metadata, its manual page, its copyright file and changelog, and nothing else.
id=app.glimmerdeck.desktop
expected_files="bin/glimmerdeck
lib/glimmerdeck/gio-modules/libglimmerdeck-refusing-proxy.so
share/applications/$id.desktop
share/doc/glimmerdeck/changelog.gz
share/doc/glimmerdeck/copyright
share/icons/hicolor/128x128/apps/$id.png
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/32x32/apps/$id.png
share/icons/hicolor/scalable/apps/$id.svg
share/man/man1/glimmerdeck.1.gz
share/metainfo/$id.metainfo.xml"
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
version=$(sed -nE 's/^project\(glimmerdeck VERSION ([0-9.]+).*/\1/p' "$source_dir/CMakeLists.txt")
vendor_host=$(sed -nE 's/^ *"host": *"([^"]+)".*/\1/p' "$source_dir/config/vendor.json")

fail() { echo "FAIL: $*" >&2; exit 1; }

# Checks the installed tree under $1 (a prefix): exactly the expected files, the validators'
# verdicts, the entry's link handling and program, and the icons' pixel sizes.
check_tree() {
  local prefix="$1"
  local found
  found=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
  [ "$found" = "$(printf '%s\n' "$expected_files" | LC_ALL=C sort)" ] ||
    fail "installed files differ from the expected ones:
$(diff <(printf '%s\n' "$expected_files" | LC_ALL=C sort) <(printf '%s\n' "$found") || true)"

  [ -x "$prefix/bin/glimmerdeck" ] || fail "bin/glimmerdeck is not executable"
  file -b "$prefix/bin/glimmerdeck" | grep -q '^ELF' || fail "bin/glimmerdeck is not a program"
  file -b "$prefix/lib/glimmerdeck/gio-modules/libglimmerdeck-refusing-proxy.so" |
    grep -q '^ELF .* shared object' || fail "the proxy resolver module is not a shared object"

  local entry="$prefix/share/applications/$id.desktop"
  desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
  grep -qx 'MimeType=x-scheme-handler/glimmerdeck;' "$entry" || fail "the entry does not take glimmerdeck: links"
  grep -qx 'Exec=glimmerdeck %u' "$entry" || fail "the entry does not run the installed program with the link"
  grep -qx "Icon=$id" "$entry" || fail "the entry does not name the installed icon"
  grep -qx 'StartupNotify=true' "$entry" || fail "the entry does not ask for launch feedback"
  local key
  for key in 'Name[es]' 'Comment[es]' 'Keywords' 'Keywords[es]'; do
    KEY="$key=" awk 'index($0, ENVIRON["KEY"]) == 1 && length($0) > length(ENVIRON["KEY"]) { found = 1 }
      END { exit !found }' "$entry" || fail "the entry has no $key"
  done

  local metainfo="$prefix/share/metainfo/$id.metainfo.xml"
  appstreamcli validate --pedantic --no-net "$metainfo" || fail "appstreamcli refuses $metainfo"
  # The metadata names the installed entry and program and carries a content rating.
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "launchable"
  grep -q '<binary>glimmerdeck</binary>' "$metainfo" || fail "provided binary"
  grep -q '<content_rating type="oars-1.1"' "$metainfo" || fail "content rating"
  grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "project licence"
  grep -q "<url type=\"homepage\">https://$vendor_host</url>" "$metainfo" || fail "home page"
  grep -q "<url type=\"bugtracker\">https://$vendor_host/" "$metainfo" || fail "bug tracker"
  # The newest release listed is this version.
  grep -m1 '<release ' "$metainfo" | grep -q "version=\"$version\"" ||
    fail "the metadata's newest release is not $version"

  # The documentation: the changelog as dpkg reads it, newest entry this version; the
  # copyright file in the machine-readable format; the manual page renders without a warning.
  local doc="$prefix/share/doc/glimmerdeck"
  [ "$(gzip -dc "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)" = "$version" ] ||
    fail "the changelog's newest entry is not $version"
  head -1 "$doc/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not machine-readable"
  local man_warnings
  man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/glimmerdeck.1.gz" 2>&1 >/dev/null)
  [ -z "$man_warnings" ] || fail "the manual page renders with warnings: $man_warnings"

  local size png
  for size in 32 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    # PNG signature, then the IHDR chunk: width and height as 4-byte big-endian numbers and
    # the colour type (6: RGBA, so the corners can be transparent).
    [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    read -r w0 w1 w2 w3 h0 h1 h2 h3 _depth colour < <(od -An -tu1 -j16 -N10 "$png")
    [ $(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3)) = "$size" ] &&
      [ $(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3)) = "$size" ] ||
      fail "$png is not $size x $size"
    [ "$colour" = 6 ] || fail "$png has no alpha channel"
  done
  grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is not SVG"
}
