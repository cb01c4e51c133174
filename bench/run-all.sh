#!/bin/sh
# Runs every benchmark program of a build, e.g. ./bench/run-all.sh build/release
# (`make bench` builds them first). Extra arguments go to each program.
set -u
build=${1:-build/release}
[ $# -gt 0 ] && shift
if [ ! -d "$build/bench" ]; then
  echo "run-all.sh: no benchmarks in $build/bench; build the 'benchmarks' target first" >&2
  exit 1
fi
# photo_bench adds the stage split when a profiling build's tovrek exists
# (`make bench` builds it with the preset "profile").
profiled="$(dirname "$0")/../build/profile/src/app/tovrek"
if [ -z "${TOVREK_PROFILED:-}" ] && [ -x "$profiled" ]; then
  TOVREK_PROFILED=$(realpath "$profiled")
  export TOVREK_PROFILED
fi
status=0
for program in "$build"/bench/*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" "$@" || status=1
done
echo "== idle-cpu.sh"
"$(dirname "$0")/idle-cpu.sh" "$build" || status=1
exit $status
