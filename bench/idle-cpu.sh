#!/usr/bin/env bash
# tovrek's CPU use while it waits at the login box, in a window (Xvfb) and
# in a terminal (tmux): the process's CPU time over ten seconds as a share
# of one core. Fails when a front uses 1 % or more.
# Usage: bench/idle-cpu.sh [BUILD_DIR]   (default build/release)
set -euo pipefail

build=${1:-build/release}
tovrek=$(realpath "$build/src/app/tovrek")
seconds=10
settle=3
ticks_per_second=$(getconf CLK_TCK)
status=0

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Prints the share of a core that process $2 used over $seconds, as front $1.
measure() {
  local front=$1 pid=$2
  sleep "$settle"  # boot and first frames are not idling
  local before after
  before=$(cpu_ticks "$pid")
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  local percent
  percent=$(awk -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$seconds" \
    'BEGIN { printf "%.2f", 100 * t / hz / s }')
  echo "idle at the login box, $front: $percent % of one core"
  if awk -v p="$percent" 'BEGIN { exit !(p >= 1) }'; then status=1; fi
}

window() {
  if ! command -v Xvfb >/dev/null; then echo "window: skipped (no Xvfb)"; return; fi
  local fifo display xvfb tovrek_pid
  fifo=$(mktemp -u) && mkfifo "$fifo"
  Xvfb -displayfd 3 -noreset -screen 0 1920x1200x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
  xvfb=$!
  read -r display <"$fifo"
  rm -f "$fifo"
  DISPLAY=":$display" "$tovrek" --front window </dev/null 2>/dev/null &
  tovrek_pid=$!
  measure window "$tovrek_pid"
  kill "$tovrek_pid" "$xvfb" 2>/dev/null || true
  wait "$tovrek_pid" "$xvfb" 2>/dev/null || true
}

terminal() {
  if ! command -v tmux >/dev/null; then echo "terminal: skipped (no tmux)"; return; fi
  local socket="tovrek-idle-$$"
  tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 56 "exec '$tovrek' --front terminal"
  local pid
  pid=$(tmux -L "$socket" list-panes -F '#{pane_pid}')
  measure terminal "$pid"
  tmux -L "$socket" kill-server
}

window
terminal
exit "$status"
