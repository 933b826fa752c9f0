#!/usr/bin/env bash
# Configures and builds the project into ${TARNWICK_BUILD_DIR:-build}.
#   scripts/build.sh [cmake options]                   configure (first time) and build
#   scripts/build.sh --configure-only [cmake options]  configure only (compile_commands.json for checks)
set -euo pipefail
configure_only=false
if [ "${1:-}" = --configure-only ]; then
  configure_only=true
  shift
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNWICK_BUILD_DIR:-$root/build}
# Paths relative to the checkout let ccache reuse objects across clones and build folders.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1
# Sources are compiled with a precompiled header passed by -include; ccache caches them only when told
# that the header's defines and time stamps may be trusted.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
fi
if [ "$configure_only" = true ]; then
  exit 0
fi
cmake --build "$build"
