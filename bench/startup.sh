#!/bin/bash
# Start-up time of the batch interpreter on an empty program, which loads the
# start-up Lisp from source each time (no dump yet), next to Lua 5.4 and
# Guile 3.0 starting on an empty program, each used when installed.  Every
# figure is the best wall-clock time of RUNS starts, in milliseconds.
# usage: bench/startup.sh [BUILD-DIR] [RUNS]
set -e
build=${1:-build}
runs=${2:-20}

# Best wall-clock time of RUNS runs of the command given, in milliseconds
# (measured in microseconds by the shell itself, without forking a timer).
best_ms() {
  local best=""
  for ((i = 0; i < runs; i++)); do
    local t0 t1
    t0=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1
    t1=${EPOCHREALTIME/./}
    local us=$((t1 - t0))
    if [ -z "$best" ] || [ "$us" -lt "$best" ]; then best=$us; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.2f", us / 1000 }'
}

echo "== start-up: an empty program, best of $runs (wall-clock ms)"
rerid=$(best_ms "$build/rerid" --batch --eval nil)
printf '%-24s %8s ms\n' "rerid --batch --eval nil" "$rerid"

compare() {
  awk -v name="$1" -v t="$2" -v r="$rerid" 'BEGIN { printf "%-24s %8.2f ms   rerid/it %6.2f\n", name, t, r / t }'
}
if command -v lua5.4 >/dev/null; then compare "lua5.4 -e ''" "$(best_ms lua5.4 -e '')"; else echo "lua5.4: not installed"; fi
if command -v guile-3.0 >/dev/null; then compare "guile-3.0 -c ''" "$(best_ms guile-3.0 -c '')"; else echo "guile-3.0: not installed"; fi
