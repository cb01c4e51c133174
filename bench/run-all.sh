#!/bin/sh
# Runs every benchmark program of a build, e.g. ./bench/run-all.sh build/release
# (`make bench` builds them first).
#   run-all.sh [BUILD] [--rounds N] [--cpu N]
# photo_bench takes both options itself. The Google Benchmark programs run
# pinned with taskset to processor N, repeated N rounds with the medians
# reported (--benchmark_repetitions).
set -u
usage() { echo "usage: run-all.sh [BUILD] [--rounds N] [--cpu N]" >&2; exit 2; }
build=build/release
case "${1:-}" in ''|--*) ;; *) build=$1; shift ;; esac
rounds="" cpu=""
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --rounds) rounds=$2 ;;
    --cpu) cpu=$2 ;;
    *) usage ;;
  esac
  shift 2
done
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
  name=$(basename "$program")
  echo "== $name"
  if [ "$name" = photo_bench ]; then
    set --
    [ -n "$rounds" ] && set -- "$@" --rounds "$rounds"
    [ -n "$cpu" ] && set -- "$@" --cpu "$cpu"
    "$program" "$@" || status=1
  else
    set --
    [ -n "$cpu" ] && set -- taskset -c "$cpu"
    set -- "$@" "$program"
    [ -n "$rounds" ] && set -- "$@" --benchmark_repetitions="$rounds" \
      --benchmark_report_aggregates_only=true
    "$@" || status=1
  fi
done
echo "== idle-cpu.sh"
"$(dirname "$0")/idle-cpu.sh" "$build" || status=1
exit $status
