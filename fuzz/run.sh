#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzzing build at the same time.
# Usage: fuzz/run.sh BUILD_DIR SECONDS campaign|smoke
#   campaign  each harness grows its corpus in $TOVREK_FUZZ_CORPUS/NAME
#             (default BUILD_DIR/corpus), in forked processes that share all
#             cores ($TOVREK_FUZZ_FORKS per harness, if set), and goes on past
#             a finding; each finding is minimised and put into
#             tests/fuzz-regressions/NAME/, whose test replays it.
#   smoke     each harness runs once on its seeds alone (a fresh corpus),
#             stopping at the first finding.
# Either way the run fails when a harness found anything. Findings are in
# BUILD_DIR/fuzz-findings, logs in BUILD_DIR/fuzz-logs/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=$2
mode=$3
regressions=$here/../tests/fuzz-regressions
logs=$build/fuzz-logs
findings=$build/fuzz-findings
corpus_root=${TOVREK_FUZZ_CORPUS:-$build/corpus}
mapfile -t lines < "$build/fuzz/harnesses.txt"
memory_mb=$(cat "$build/fuzz/memory_limit_mb")
harness_count=${#lines[@]}
forks=${TOVREK_FUZZ_FORKS:-$(( $(nproc) / harness_count ))}
(( forks >= 1 )) || forks=1
rm -rf "$logs" "$findings"
mkdir -p "$logs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run_one() {
  local name=$1; shift
  local seeds=()
  for folder in "$@"; do [ -d "$folder" ] && seeds+=("$folder"); done
  local corpus=$corpus_root/$name
  local options=(-max_total_time="$seconds" -timeout=2 -rss_limit_mb=2048 -malloc_limit_mb="$memory_mb"
                 -print_final_stats=1 -artifact_prefix="$findings/$name/")
  case $name in viewer_*|seal) options+=(-dict="$here/png.dict") ;; esac
  if [ "$mode" = campaign ]; then
    options+=(-fork="$forks" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  else
    corpus=$scratch/$name
  fi
  mkdir -p "$corpus" "$findings/$name"
  "$build/fuzz/fuzz-$name" "${options[@]}" "$corpus" "${seeds[@]}" > "$logs/$name.log" 2>&1 || true
}

for line in "${lines[@]}"; do
  read -r -a words <<< "$line"
  run_one "${words[@]}" &
done
wait

status=0
kept=5
failed=0
for line in "${lines[@]}"; do
  name=${line%% *}
  summary=$(grep -E '^#[0-9]+' "$logs/$name.log" | tail -1 || true)
  echo "$name: ${summary:-no statistics (see $logs/$name.log)}"
  count=$(find "$findings/$name" -type f | wc -l)
  if (( count > 0 )); then
    status=1
    failed=$((failed + 1))
  fi
  (( count <= kept )) || echo "  $count findings; the $kept smallest are kept (all in $findings/$name)"
  # Smallest first: most findings of a long run are one fault met again.
  for finding in $(ls -Sr "$findings/$name" | head -n "$kept" | sed "s|^|$findings/$name/|"); do
    if [ "$mode" = campaign ]; then
      minimised=$scratch/minimised
      "$build/fuzz/fuzz-$name" -minimize_crash=1 -max_total_time=30 -timeout=2 \
        -rss_limit_mb=2048 -malloc_limit_mb="$memory_mb" -exact_artifact_path="$minimised" "$finding" \
        > "$logs/$name.minimise.log" 2>&1 || true
      [ -f "$minimised" ] || cp "$finding" "$minimised"
      mkdir -p "$regressions/$name"
      target=$regressions/$name/$(basename "$finding" | cut -d- -f1)-$(sha1sum "$minimised" | cut -c1-12)
      mv "$minimised" "$target"
      echo "  finding $(basename "$finding"), minimised: $target"
    else
      echo "  finding: $finding"
    fi
  done
done
# One closing line in the form test logs are read for: harnesses without and with findings.
echo "fuzzing: $(( ${#lines[@]} - failed )) passed, $failed failed"
exit $status
