#!/usr/bin/env bash
# Runs the client: installs what is missing, builds, starts the reference API server on loopback
# and starts the client pointed at it.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${TARNWICK_BUILD_DIR:-$root/build}
exec "$root/scripts/start-client.sh" "$build" "$@"
