#!/usr/bin/env bash
# Makes the Debian package of the client: build-deb/tarnwick_<version>-<release>_<arch>.deb
# The package has a build folder of its own (build-deb/, or TARNWICK_DEB_BUILD_DIR): it is configured
# for release with the distribution's flags and never touches build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${TARNWICK_DEB_BUILD_DIR:-$root/build-deb}
if [ "$(realpath -m "$build")" = "$(realpath -m "${TARNWICK_BUILD_DIR:-$root/build}")" ]; then
  echo "package-deb.sh: the package needs a build folder of its own, not $build" >&2
  exit 2
fi
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1
# The distribution's hardening, as dpkg-buildflags gives it to every Debian package: stack protector,
# _FORTIFY_SOURCE, format checks, full RELRO with immediate binding (-z relro -z now). Given on every
# configure, so a build folder made before keeps no older flags.
cd "$root"
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cxxflags="$CPPFLAGS $CXXFLAGS"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_DEV=OFF -DTARNWICK_BENCH=OFF -DTARNWICK_PACKAGED=ON \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$LDFLAGS" "-DCMAKE_MODULE_LINKER_FLAGS=$LDFLAGS" \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
# Two jobs: the build machines are shared.
cmake --build "$build" --parallel "${TARNWICK_JOBS:-2}" --target tarnwick tarnwick_icons
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/tarnwick_*.deb
