#!/usr/bin/env bash
# run-under-wine.sh <wine64> <prefix> <program.exe> [args...]
# Runs a mingw-built console program headless in a Wine prefix (made on first use).
set -euo pipefail
wine=$1 prefix=$2
shift 2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
server="$(dirname "$wine")/wineserver"
[ -x "$server" ] || server=wineserver
mkdir -p "$(dirname "$prefix")"
# The prefix may be shared by several build folders: one run at a time sets it up, runs, and ends its
# Wine server.
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/system.reg" ]; then
  "$wine" wineboot --init >/dev/null 2>&1 || true
  "$server" -w || true
fi
status=0
"$wine" "$@" || status=$?
"$server" -k >/dev/null 2>&1 || true
exit $status
