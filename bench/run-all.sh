#!/usr/bin/env bash
# Runs every side-by-side script next to this file (each makes its own fixture first), then the
# build's programs of in-process benchmark cases, whose fixtures the scripts have made by then
# (the other programs are whole-process jobs that only the scripts know how to start). One that
# fails does not stop the others: each one's result is listed at the end, and the run fails if
# any did.
#   run-all.sh [BUILD-DIR]
set -uo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export CLAVORNE_DECODER_BENCH_FILE=${CLAVORNE_DECODER_BENCH_FILE:-$build/fixtures/decoder-bench-1080p.mp4}

results=()
failed=0
record() {  # path, exit status
  if [ "$2" = 0 ]; then
    results+=("passed  ${1##*/}")
  else
    results+=("FAILED  ${1##*/} (exit status $2)")
    failed=$((failed + 1))
  fi
}

echo "load average $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
for s in "$here"/compare-*.sh; do
  [ -f "$s" ] || continue
  echo "=== $(basename "$s")"
  bash "$s" "$build"
  record "$s" $?
done
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] && grep -q '^BENCHMARK(' "$here/$(basename "$b").cpp" 2>/dev/null || continue
  echo "=== $(basename "$b")"
  "$b"
  record "$b" $?
done

echo "=== results"
printf '%s\n' "${results[@]}"
[ "$failed" = 0 ] || { echo "run-all: $failed of ${#results[@]} failed" >&2; exit 1; }
