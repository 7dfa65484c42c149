#!/usr/bin/env bash
# `cmake --install` of a build into a fresh prefix gives the program, its desktop entry, its
# icons and its AppStream metadata, and the validators accept them.
#   install_test.sh <build folder>
set -euo pipefail
build="${1:?usage: install_test.sh <build folder>}"
. "$(dirname "$0")/expected_files.sh"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
check_tree "$prefix"
# The entry, icons and metadata together, as software centres read them.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli refuses the installed tree"
echo "ok: the install into a fresh prefix"
