#!/usr/bin/env bash
# Makes the Debian package of the client: build-deb/tarnwick_<version>_<arch>.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${TARNWICK_DEB_BUILD_DIR:-$root/build-deb}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_DEV=OFF -DTARNWICK_PACKAGED=ON \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
# Two jobs: the build machines are shared.
cmake --build "$build" --parallel "${TARNWICK_JOBS:-2}" --target tarnwick tarnwick_icons
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/tarnwick_*.deb
