#!/usr/bin/env bash
# Starts the reference API server (when built) on loopback and the client pointed at it.
# Usage: start-client.sh <build dir> [client arguments...]
set -euo pipefail
build=$1; shift
root=$(cd "$(dirname "$0")/.." && pwd)
server="$build/tools/devserver/tarnwick-devserver"
client_args=()
if [ -x "$server" ]; then
  data=${TARNWICK_DEVSERVER_DATA:-$HOME/.local/share/tarnwick-devserver}
  port=${TARNWICK_DEVSERVER_PORT:-8443}
  mkdir -p "$data"
  "$server" --host 127.0.0.1 --port "$port" --data-dir "$data" >"$data/server.log" 2>&1 &
  server_pid=$!
  trap 'kill $server_pid 2>/dev/null || true' EXIT
  for _ in $(seq 1 100); do
    [ -f "$data/ca.pem" ] && [ -f "$data/publisher-key.pub" ] && grep -q "listening" "$data/server.log" 2>/dev/null && break
    sleep 0.1
  done
  cat "$data/server.log"
  # The server signs every package and installer it serves; the client requires its publisher key.
  client_args=(--api-base-url "https://127.0.0.1:$port" --ca-file "$data/ca.pem"
    --publisher-key "$data/publisher-key.pub")
fi
client="$build/src/app/tarnwick"
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  "$client" "${client_args[@]}" "$@"
else
  # No desktop session (a bare console or a container): give the client a session bus and an unlocked
  # keyring of its own so its encrypted storage works.
  export XDG_DATA_HOME=${XDG_DATA_HOME:-$HOME/.local/share}
  dbus-run-session -- bash -c 'eval "$(printf %s tarnwick | gnome-keyring-daemon --unlock --components=secrets)"; exec "$@"' \
    bash "$client" "${client_args[@]}" "$@"
fi
