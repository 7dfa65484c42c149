#!/usr/bin/env bash
# Runs a command in a private network of its own: started by `unshare --map-root-user --net
# --mount`, it brings the loopback interface up and puts a resolver file naming 127.0.0.1 as
# the only name server over /etc/resolv.conf, for this namespace only. Nothing outside this
# computer is reachable from it, and every name the system resolver looks up goes to whatever
# the command runs on 127.0.0.1:53.
set -euo pipefail
ip link set lo up
resolv=$(mktemp)
trap 'rm -f "$resolv"' EXIT
echo "nameserver 127.0.0.1" >"$resolv"
mount --bind "$resolv" /etc/resolv.conf
"$@"
