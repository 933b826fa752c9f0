#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz and gives each a bounded run over a copy of
# its seed corpus. Fails on any crash, leak, broken invariant or time-out.
#   scripts/fuzz.sh [seconds per target, default 30]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${TARNWICK_FUZZ_SECONDS:-30}}
build=${TARNWICK_FUZZ_BUILD_DIR:-$root/build-fuzz}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTARNWICK_FUZZ=ON >/dev/null
fi
cmake --build "$build" --target fuzz_targets
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1
failed=0
while read -r binary corpus; do
  [ -n "$binary" ] || continue
  name=$(basename "$binary")
  mkdir -p "$work/$name"
  cp -r "$corpus"/. "$work/$name/"
  echo "== $name: ${seconds}s over $(ls "$corpus" | wc -l) seeds"
  # A fixed seed makes a run repeatable: a finding in CI can be replayed here, and the reverse.
  if ! (cd "$work" && "$binary" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -max_len=65536 -print_final_stats=1 "$work/$name" >"$work/$name.log" 2>&1); then
    echo "!! $name failed:"
    tail -n 60 "$work/$name.log"
    mkdir -p "$build/findings"
    cp "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* "$build/findings/" 2>/dev/null || true
    failed=1
  else
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/$name.log" | tr '\n' ' '
    echo
  fi
done <"$build/fuzz-targets.txt"
exit $failed
