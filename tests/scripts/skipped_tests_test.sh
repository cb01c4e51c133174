#!/usr/bin/env bash
# scripts/skipped-tests.sh on a JUnit file as CTest writes it: a GoogleTest
# skip with a two-line reason and an escaped character, a script skipped by
# its exit code, and tests that ran, passed or failed, which it must not list.
set -euo pipefail
script=${1:?usage: skipped_tests_test.sh SKIPPED_TESTS_SCRIPT}
junit=$(mktemp)
trap 'rm -f "$junit"' EXIT
cat >"$junit" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="t" tests="4" failures="1" disabled="0" skipped="2">
	<testcase name="Tmux.Runs" classname="Tmux.Runs" time="0.1" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] Tmux.Runs
/src/tests/a_test.cpp:12: Skipped
tmux is not installed &amp; so
nothing ran
[  SKIPPED ] Tmux.Runs (0 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Tmux.Runs
</system-out>
	</testcase>
	<testcase name="Passes.Too" classname="Passes.Too" time="0.1" status="run">
		<system-out>[ RUN      ] Passes.Too
[       OK ] Passes.Too (0 ms)
</system-out>
	</testcase>
	<testcase name="Fails.Loudly" classname="Fails.Loudly" time="0.1" status="fail">
		<failure message="Failed"/>
		<system-out>x.cpp:3: Skipped
not a skip
</system-out>
	</testcase>
	<testcase name="Hardening.tovrek" classname="Hardening.tovrek" time="0" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>checking
readelf (binutils) not found: skipped
</system-out>
	</testcase>
</testsuite>
XML
expected='Skipped tests:
  Tmux.Runs: tmux is not installed & so nothing ran
  Hardening.tovrek: readelf (binutils) not found: skipped
2 tests were skipped'
got=$("$script" "$junit")
if [[ $got != "$expected" ]]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$got" >&2
  exit 1
fi
got=$("$script" "$junit.missing")
[[ -z $got ]] || { echo "a missing file printed: $got" >&2; exit 1; }
