#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, then runs CTest inside a fresh D-Bus
# session with an unlocked gnome-keyring so that secure storage is tested against the real keyring.
#   ./test.sh [ctest options]             normal build (build/)
#   ./test.sh --sanitize [ctest options]  the same suite built with ASan + UBSan (build-asan/)
#   ./test.sh --fuzz [seconds]            every libFuzzer target, a bounded run each (build-fuzz/)
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
mode=normal
case "${1:-}" in
--sanitize) mode=sanitize; shift ;;
--fuzz) mode=fuzz; shift ;;
esac
"$root/scripts/install-deps.sh"
if [ "$mode" = fuzz ]; then
  exec "$root/scripts/fuzz.sh" "$@"
fi
timeout=600
# Most tests wait on the network, timers and child processes rather than compute: twice as many at a
# time as there are cores keeps the cores busy. The sanitizer build computes three times as much per test.
jobs=$((2 * $(nproc) > 8 ? 8 : 2 * $(nproc)))
if [ "$mode" = sanitize ]; then
  jobs=$(nproc)
  export TARNWICK_BUILD_DIR=${TARNWICK_SANITIZE_BUILD_DIR:-$root/build-asan}
  # -O1 and line tables only: the instrumented build is about a third quicker to compile, and
  # sanitizer reports still name file and line.
  "$root/scripts/build.sh" -DTARNWICK_SANITIZE=ON -DTARNWICK_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
  export ASAN_OPTIONS=detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=0
  export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  timeout=1200
else
  "$root/scripts/build.sh"
fi
build=${TARNWICK_BUILD_DIR:-$root/build}
export XDG_DATA_HOME=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d) XDG_CONFIG_HOME=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
export TARNWICK_BUILD="$build" TARNWICK_CTEST_TIMEOUT=$timeout TARNWICK_CTEST_JOBS=$jobs
dbus-run-session -- bash -c '
  eval "$(printf %s tarnwick-test | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  echo "Keyring: gnome-keyring on ${DBUS_SESSION_BUS_ADDRESS%%,*}"
  cd "$TARNWICK_BUILD" && ctest --output-on-failure --timeout "$TARNWICK_CTEST_TIMEOUT" -j"$TARNWICK_CTEST_JOBS" "$@"
' bash "$@" </dev/null
