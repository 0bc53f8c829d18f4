#!/bin/bash
# mboxmove of a mailbox beside cp(1) followed by sync(1) of the copy (an
# fsync of that one file), the same bytes to the same directory in the same
# run.  The inbox is not a spool file, so it is locked with a lock file, and
# it is emptied afterwards; both copies are checked with cmp(1).  Every
# figure is the best of $runs wall-clock times; refilling the inbox between
# runs is not timed.
# usage: bench/mboxmove.sh [BUILD-DIR] [MB]
set -e
build=${1:-build}
mb=${2:-100}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
runs=3

awk -v mb="$mb" 'BEGIN {
  for (n = 0; bytes < mb * 1000000; n++) {
    s = sprintf("From sender%d@example.org Mon Jan  1 00:00:00 2024\nSubject: message %d\n\n", n, n)
    for (i = 0; i < 30; i++) s = s sprintf("Line %d of message %d: the quick brown fox jumps over the lazy dog.\n", i, n)
    printf "%s\n", s
    bytes += length(s) + 1
  }
}' > "$dir/original"
size=$(stat -c %s "$dir/original")

run_mboxmove() {
  cp "$dir/original" "$dir/inbox"
  rm -f "$dir/moved"
  sync "$dir/inbox"
  local t0=${EPOCHREALTIME/./}
  "$build/mboxmove" "$dir/inbox" "$dir/moved"
  local t1=${EPOCHREALTIME/./}
  cmp "$dir/original" "$dir/moved"
  [ ! -s "$dir/inbox" ] || { echo "the inbox was not emptied"; exit 1; }
  echo $((t1 - t0))
}
run_cp() {
  rm -f "$dir/copy"
  local t0=${EPOCHREALTIME/./}
  cp "$dir/original" "$dir/copy"
  sync "$dir/copy"
  local t1=${EPOCHREALTIME/./}
  cmp "$dir/original" "$dir/copy"
  echo $((t1 - t0))
}
# The two take turns, so that both see the same load of the machine.
m="" c=""
for ((r = 0; r < runs; r++)); do
  us=$(run_mboxmove)
  if [ -z "$m" ] || [ "$us" -lt "$m" ]; then m=$us; fi
  us=$(run_cp)
  if [ -z "$c" ] || [ "$us" -lt "$c" ]; then c=$us; fi
done
echo "== mboxmove of a $size-byte mailbox (best of $runs, copies checked with cmp)"
awk -v m="$m" -v c="$c" 'BEGIN {
  printf "%-24s mboxmove %8.3f s   cp + sync %8.3f s   ratio %.2f\n", "move", m / 1e6, c / 1e6, m / c }'
