#!/usr/bin/env bash
# Makes a built Glimmerdeck binary the handler of glimmerdeck: links for this user, by a desktop
# entry in the user's data folder (the entry of packaging/ with Exec= naming that binary); or
# takes that entry away again. An installed package's entry carries the same name, so the user's
# entry hides it while it exists. The handler the user had chosen before (in
# ~/.config/mimeapps.list) is kept at install and put back on removal.
#
# The script writes mimeapps.list itself, into the file it names: when the list is a link (into
# a dotfiles folder, say), the link stays and the file it points to is changed. What the install
# created (the list, its [Default Applications] section, the folders of the entry) is recorded
# and goes again on --remove, so nothing of the script's is left behind.
#   scripts/install-desktop.sh <path to the glimmerdeck binary>
#   scripts/install-desktop.sh --remove
#
# Links reach the entry two ways: through GIO (`gio open`, desktops built on GLib), which reads
# Exec= by the desktop-entry rules, and through xdg-open's generic fallback, which takes the
# first word of Exec= literally and cannot undo quoting. So Exec= names the program by a path
# that needs no quoting: the binary's own path when it has only plain characters, else a link
# to it in a folder whose path has only plain characters: one under the data folder, or, when
# the data folder's path is not plain either, ~/.local/bin.
set -euo pipefail
arg="${1:?usage: install-desktop.sh <glimmerdeck binary> | --remove}"
source_entry="$(cd "$(dirname "$0")/.." && pwd)/packaging/app.glimmerdeck.desktop.desktop"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
id=app.glimmerdeck.desktop.desktop
entry="$apps/$id"
launchers=("$data/glimmerdeck-launcher/glimmerdeck" "${HOME:-}/.local/bin/glimmerdeck")
link_type=x-scheme-handler/glimmerdeck
mimeapps="${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list"
# The user's handler of glimmerdeck: links before the install: the value of its line in the
# [Default Applications] of mimeapps.list, or an empty file when there was no such line; and
# that line as it was written, which --remove puts back byte for byte.
state="$data/glimmerdeck-launcher"
saved_handler="$state/previous-handler"
saved_handler_line="$state/previous-handler-line"
# Markers of what the install created and --remove takes away again: the list itself, its
# [Default Applications] section, and the folders it made (one path per line).
created_list="$state/created-list"
created_section="$state/created-section"
created_folders="$state/created-folders"

# Prints the value of the glimmerdeck: line in the [Default Applications] of mimeapps.list
# (with `line` as the first argument: the whole line); fails when there is none.
default_handler() {
  [ -f "$mimeapps" ] || return 1
  LINK_TYPE="$link_type" WHOLE="${1:-}" awk '
    /^[[:space:]]*\[/ { section = $0; gsub(/^[[:space:]]+|[[:space:]]+$/, "", section); next }
    section == "[Default Applications]" {
      eq = index($0, "="); if (!eq) next
      key = substr($0, 1, eq - 1); gsub(/^[[:space:]]+|[[:space:]]+$/, "", key)
      if (key == ENVIRON["LINK_TYPE"]) {
        print (ENVIRON["WHOLE"] == "line" ? $0 : substr($0, eq + 1)); found = 1; exit
      }
    }
    END { exit !found }' "$mimeapps"
}

# Whether a mimeapps.list value (a list of entries separated by ";") names our entry.
names_ours() { case ";$1;" in *";$id;"*) return 0 ;; *) return 1 ;; esac; }

# The file the list's name stands for: the file a link points to, so the link is kept.
list_file() { readlink -f "$mimeapps" 2>/dev/null || printf '%s\n' "$mimeapps"; }

# Replaces the list's file by the text on standard input: written beside it and renamed over
# it, so the list is never left half written. The new file takes the old one's mode (a list
# only its owner may read stays so); it is written readable by its owner alone until then. A
# list made anew takes the mode the umask gives.
write_list() {
  local target mode
  target=$(list_file)
  mkdir -p "$(dirname "$target")"
  if [ -e "$target" ]; then
    mode=$(stat -L -c %a "$target")
  else
    mode=$(printf '%o' $((0666 & ~0$(umask))))
  fi
  (umask 077 && cat > "$target.glimmerdeck-new")
  chmod "$mode" "$target.glimmerdeck-new"
  mv "$target.glimmerdeck-new" "$target"
}

# The list's text exactly, final newlines and all.
list_text() {
  local text
  text=$(cat "$mimeapps" && printf x)
  printf '%s' "${text%x}"
}

# Copies standard input, less its final newline when the list has text and does not end with
# one: awk ends every line it prints with a newline, and the list's last line is kept as it was.
like_list_end() {
  if [ -s "$mimeapps" ] && [ -n "$(tail -c 1 "$mimeapps")" ]; then
    head -c -1
  else
    cat
  fi
}

# Makes our entry the default handler of glimmerdeck: links in the list's [Default
# Applications], adding the line, or the section at the end, where there is none.
# Every other line, blank lines and the list's end stay as they were.
set_default_handler() {
  if [ ! -s "$mimeapps" ]; then
    printf '[Default Applications]\n%s=%s\n' "$link_type" "$id" | write_list
    return
  fi
  LINK_TYPE="$link_type" ID="$id" awk '
    # Blank lines are held back, so that a line added at the end of a section comes before
    # the blank lines that part it from the next one.
    function add() { print ENVIRON["LINK_TYPE"] "=" ENVIRON["ID"]; done = 1 }
    function release() { printf "%s", blanks; blanks = "" }
    /^[[:space:]]*$/ { blanks = blanks $0 "\n"; next }
    /^[[:space:]]*\[/ {
      if (section == "[Default Applications]" && !done) add()
      release()
      section = $0; gsub(/^[[:space:]]+|[[:space:]]+$/, "", section); print; next
    }
    section == "[Default Applications]" {
      eq = index($0, "=")
      key = eq ? substr($0, 1, eq - 1) : ""; gsub(/^[[:space:]]+|[[:space:]]+$/, "", key)
      if (key == ENVIRON["LINK_TYPE"]) { release(); if (!done) add(); next }
    }
    { release(); print }
    END {
      if (section == "[Default Applications]" && !done) add()
      if (done) { release(); exit }
      # A new section at the end, parted from the text before it by a blank line (by the
      # blank lines already at the end, when there are some).
      parted = blanks != ""
      release()
      if (!parted) print ""
      print "[Default Applications]"; add()
    }' "$mimeapps" | like_list_end | write_list
}

# Whether the list has a [Default Applications] section.
has_default_section() {
  [ -f "$mimeapps" ] && grep -q '^[[:space:]]*\[Default Applications\][[:space:]]*$' "$mimeapps"
}

# Makes a folder and each missing parent, recording those it made for --remove.
make_folder() {
  local missing=() dir="$1"
  while [ ! -e "$dir" ]; do
    missing+=("$dir")
    dir=$(dirname "$dir")
  done
  mkdir -p "$1"
  if [ "${#missing[@]}" -gt 0 ]; then
    mkdir -p "$state"
    printf '%s\n' "${missing[@]}" >> "$created_folders"
  fi
}

refresh() {
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$apps" || true
  fi
}

if [ "$arg" = --remove ]; then
  if [ -f "$entry" ]; then
    program=$(sed -n 's/^Exec=\(.*\) %u$/\1/p' "$entry")
    rm -f "$entry"
    # A launcher link goes with the entry that named it; a program of the user's stays.
    for launcher in "${launchers[@]}"; do
      if [ "$launcher" = "$program" ] && [ -L "$launcher" ]; then rm -f "$launcher"; fi
    done
    refresh
    echo "install-desktop: removed $entry"
  else
    echo "install-desktop: no entry at $entry"
  fi
  # The handler of glimmerdeck: links: where mimeapps.list names our entry, the handler the
  # user had before comes back (or the line goes, when there was none); our entry leaves the
  # associations added for the type. A handler the user chose since stays.
  if [ -f "$mimeapps" ]; then
    restore=0 previous="" previous_line=""
    if [ -f "$saved_handler" ] && [ -s "$saved_handler" ]; then
      restore=1
      previous=$(cat "$saved_handler")
      previous_line="$link_type=$previous"
      [ -s "$saved_handler_line" ] && previous_line=$(cat "$saved_handler_line")
    fi
    original=$(list_text && printf x)
    original=${original%x}
    updated=$(
      LINK_TYPE="$link_type" ID="$id" RESTORE="$restore" PREVIOUS_LINE="$previous_line" awk '
      function without_ours(value,    n, parts, i, kept) {
        n = split(value, parts, ";"); kept = ""
        for (i = 1; i <= n; i++)
          if (parts[i] != "" && parts[i] != ENVIRON["ID"]) kept = kept parts[i] ";"
        return kept
      }
      /^[[:space:]]*\[/ { section = $0; gsub(/^[[:space:]]+|[[:space:]]+$/, "", section); print; next }
      {
        eq = index($0, "=")
        key = eq ? substr($0, 1, eq - 1) : ""; gsub(/^[[:space:]]+|[[:space:]]+$/, "", key)
        if (key != ENVIRON["LINK_TYPE"] ||
            (section != "[Default Applications]" && section != "[Added Associations]")) { print; next }
        value = substr($0, eq + 1)
        if (index(";" value ";", ";" ENVIRON["ID"] ";") == 0) { print; next }
        # The line the user had, as it was written.
        if (section == "[Default Applications]" && ENVIRON["RESTORE"] == "1") {
          print ENVIRON["PREVIOUS_LINE"]; next
        }
        rest = without_ours(value)
        if (rest != "") print key "=" rest
      }' "$mimeapps" | if [ -f "$created_section" ]; then
        # A [Default Applications] section the install added goes when nothing else is in
        # it, and with it the blank line the install put before it at the list's end.
        PARTED=$(cat "$created_section") awk '
          { line[++n] = $0 }
          function name(i,    text) {
            text = line[i]; gsub(/^[[:space:]]+|[[:space:]]+$/, "", text); return text
          }
          END {
            for (i = 1; i <= n; i++) {
              if (line[i] !~ /^[[:space:]]*\[/ || name(i) != "[Default Applications]") continue
              empty = 1
              for (j = i + 1; j <= n && line[j] !~ /^[[:space:]]*\[/; j++)
                if (line[j] !~ /^[[:space:]]*$/) empty = 0
              if (!empty) continue
              for (k = i; k < j; k++) gone[k] = 1
              if (j > n && ENVIRON["PARTED"] == "parted" && i > 1 && line[i - 1] ~ /^[[:space:]]*$/)
                gone[i - 1] = 1
            }
            for (i = 1; i <= n; i++) if (!gone[i]) print line[i]
          }'
      else
        cat
      fi | like_list_end
      printf x
    )
    updated=${updated%x}
    if [ -f "$created_list" ] && [ -z "$(printf '%s' "$updated" | tr -d '[:space:]')" ]; then
      # The list was the install's own and holds nothing now: it goes (a link to it stays
      # as the user made it).
      rm -f "$(list_file)"
    elif [ "$updated" != "$original" ]; then
      printf '%s' "$updated" | write_list
      if [ "$restore" = 1 ]; then
        echo "install-desktop: glimmerdeck: links go to $previous again"
      fi
    fi
  fi
  # The folders the install made, deepest first, each only when empty; the index of desktop
  # entries that refresh wrote into the entries' folder goes with it when nothing else is there.
  folders=()
  [ -f "$created_folders" ] &&
    mapfile -t folders < <(awk '{ print length($0) "\t" $0 }' "$created_folders" | sort -rn | cut -f2-)
  rm -f "$saved_handler" "$saved_handler_line" "$created_list" "$created_section" "$created_folders"
  rmdir "$state" 2>/dev/null || true
  for folder in "${folders[@]}"; do
    if [ "$folder" = "$apps" ] && [ "$(ls -A "$apps" 2>/dev/null)" = mimeinfo.cache ]; then
      rm -f "$apps/mimeinfo.cache"
    fi
    rmdir "$folder" 2>/dev/null || true
  done
  exit 0
fi

binary="$(cd "$(dirname "$arg")" && pwd)/$(basename "$arg")"
[ -x "$binary" ] || { echo "install-desktop: $binary is not an executable" >&2; exit 1; }
make_folder "$apps"

# Letters, digits and / . _ + - only: nothing the desktop-entry rules reserve, and nothing a
# shell splits or expands.
plain() { case "$1" in *[!A-Za-z0-9/._+-]*|'') return 1 ;; *) return 0 ;; esac; }

program="$binary"
if ! plain "$program"; then
  # A link of ours is replaced; anything else of that name is the user's and stays.
  for launcher in "${launchers[@]}"; do
    plain "$launcher" || continue
    if [ -e "$launcher" ] && [ ! -L "$launcher" ]; then continue; fi
    make_folder "$(dirname "$launcher")"
    ln -sfn "$binary" "$launcher"
    program="$launcher"
    break
  done
fi
if plain "$program"; then
  exec_line="$program %u"
else
  # No plain path exists here: quote it by the desktop-entry rules. GIO opens links;
  # xdg-open's generic fallback cannot.
  quoted=$(printf '%s' "$program" | sed -e 's/\\/\\\\\\\\/g' -e 's/"/\\"/g' -e 's/`/\\`/g' -e 's/\$/\\$/g')
  exec_line="\"$quoted\" %u"
  echo "install-desktop: $program needs quoting; xdg-open without a desktop environment will not open glimmerdeck: links" >&2
fi
# xdg-open's generic fallback splits the list of data folders at white space before it looks
# for entries, so an entry in a folder whose path holds any is never found by it.
case "$apps" in
  *[[:space:]]*) echo "install-desktop: $apps holds white space; xdg-open without a desktop environment will not find the entry (gio open will)" >&2 ;;
esac

EXEC_LINE="$exec_line" awk '/^Exec=/ { print "Exec=" ENVIRON["EXEC_LINE"]; next } { print }' \
  "$source_entry" > "$entry"
refresh
# The handler the user had chosen, kept for --remove; not on a second install, when the
# handler is already ours.
if previous=$(default_handler); then
  if ! names_ours "$previous"; then
    mkdir -p "$state"
    printf '%s\n' "$previous" > "$saved_handler"
    default_handler line > "$saved_handler_line"
  fi
elif [ ! -f "$saved_handler" ]; then
  mkdir -p "$state"
  : > "$saved_handler"
  rm -f "$saved_handler_line"
fi
if [ ! -e "$mimeapps" ]; then
  make_folder "$(dirname "$mimeapps")"
  [ -f "$saved_handler" ] && [ ! -f "$created_list" ] && : > "$created_list"
fi
if ! has_default_section && [ ! -f "$created_section" ]; then
  mkdir -p "$state"
  # The section goes at the list's end, parted from a last line that is not blank by a blank
  # line of the install's own: --remove takes both away again.
  if [ -s "$mimeapps" ] && ! tail -n 1 "$mimeapps" | grep -q '^[[:space:]]*$'; then
    echo parted > "$created_section"
  else
    : > "$created_section"
  fi
fi
set_default_handler
echo "install-desktop: $entry"
