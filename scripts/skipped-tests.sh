#!/usr/bin/env bash
# Lists the tests a CTest run skipped, each with the reason it gave, from the
# run's JUnit file (ctest --output-junit FILE): for a GoogleTest test the
# message of its GTEST_SKIP(), for a script the last line it printed.
# Prints nothing when no test was skipped.
set -euo pipefail
junit=${1:?usage: skipped-tests.sh JUNIT_FILE}
[[ -f $junit ]] || exit 0
awk '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
    gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
    return s
  }
  function report() {
    if (why == "") why = last
    if (!count) print "Skipped tests:"
    printf "  %s: %s\n", name, (why == "" ? "(no reason given)" : why)
    ++count
  }
  /<testcase / {
    skipped = $0 ~ /status="notrun"/
    name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
    why = ""; last = ""; in_out = 0; in_reason = 0
    next
  }
  !skipped { next }
  /<system-out>/ { in_out = 1; sub(/.*<system-out>/, "") }
  in_out && /<\/system-out>/ { sub(/<\/system-out>.*/, ""); if ($0 != "") last = unescape($0); in_out = 0; next }
  /<\/testcase>/ { report(); skipped = 0; next }
  !in_out { next }
  /^\[  SKIPPED \]/ { in_reason = 0; next }
  in_reason { why = why (why == "" ? "" : " ") unescape($0); next }
  /: Skipped$/ { in_reason = 1; next }
  NF { last = unescape($0) }
  END {
    if (count) printf "%d test%s skipped\n", count, (count == 1 ? " was" : "s were")
  }
' "$junit"
