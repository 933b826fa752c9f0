#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, then runs CTest inside a fresh D-Bus
# session with an unlocked gnome-keyring so that secure storage is tested against the real keyring.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${TARNWICK_BUILD_DIR:-$root/build}
export XDG_DATA_HOME=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d) XDG_CONFIG_HOME=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
export TARNWICK_BUILD="$build"
dbus-run-session -- bash -c '
  eval "$(printf %s tarnwick-test | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  echo "Keyring: gnome-keyring on ${DBUS_SESSION_BUS_ADDRESS%%,*}"
  cd "$TARNWICK_BUILD" && ctest --output-on-failure --timeout 600 -j2 "$@"
' bash "$@" </dev/null
