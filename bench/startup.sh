#!/bin/bash
# Start-up time and peak memory of the batch interpreter on an empty program:
# from the dump beside the program, and undumped (a copy of the program with
# no dump, loading the start-up Lisp from source), next to Lua 5.4 and Guile
# 3.0 starting on an empty program, each used when installed, all in one
# run.  Then the cost of mapping and relocating a dump per MB of preloaded
# heap, from dumps inflated with extra live data.  Times are the median
# wall-clock time of RUNS starts in milliseconds; memory is the median peak
# resident set (/usr/bin/time) in MiB.
# usage: bench/startup.sh [BUILD-DIR] [RUNS]
set -e
build=$(cd "${1:-build}" && pwd)
runs=${2:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Least of the numbers on standard input.
least() { sort -n | head -1; }

# Median of the numbers on standard input.
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Median wall-clock time of RUNS runs of the command given, in milliseconds
# (measured in microseconds by the shell itself, without forking a timer).
median_ms() {
  for ((i = 0; i < runs; i++)); do
    local t0 t1
    t0=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1
    t1=${EPOCHREALTIME/./}
    echo $((t1 - t0))
  done | median | awk '{ printf "%.2f", $1 / 1000 }'
}

# Median peak resident set of RUNS runs of the command given, in MiB.
peak_mib() {
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1
    tail -1 "$work/rss"
  done | median | awk '{ printf "%.2f", $1 / 1024 }'
}

echo "== start-up: an empty program, median of $runs (wall-clock ms, peak RSS MiB)"
rerid=$(median_ms "$build/rerid" --batch --eval nil)
rerid_rss=$(peak_mib "$build/rerid" --batch --eval nil)
printf '%-32s %8s ms %8s MiB\n' "rerid --batch --eval nil (dump)" "$rerid" "$rerid_rss"

# Wall-clock microseconds of one run of the command given.
once_us() {
  local t0 t1
  t0=${EPOCHREALTIME/./}
  "$@" >/dev/null 2>&1
  t1=${EPOCHREALTIME/./}
  echo $((t1 - t0))
}

# NAME COMMAND...: its median time and memory, and rerid's ratios to them;
# the time ratio from runs alternating with rerid's, so that a change in the
# machine's load falls on both.
compare() {
  local name=$1
  shift
  : >"$work/a"
  : >"$work/b"
  for ((i = 0; i < runs; i++)); do
    once_us "$build/rerid" --batch --eval nil >>"$work/a"
    once_us "$@" >>"$work/b"
  done
  awk -v name="$name" -v r="$(median <"$work/a")" -v t="$(median <"$work/b")" -v m="$(peak_mib "$@")" \
    -v rm="$rerid_rss" 'BEGIN { printf "%-32s %8.2f ms %8.2f MiB   rerid/it: time %5.2f, memory %5.2f\n",
      name, t / 1000, m, r / t, rm / m }'
  [ -n "${ratio_name:-}" ] && awk -v n="$ratio_name" -v ra="$(least <"$work/a")" -v rb="$(least <"$work/b")" \
    -v ma="$(median <"$work/a")" -v mb="$(median <"$work/b")" \
    'BEGIN { printf "bench-ratio %s %.2f %.2f\n", n, ra / rb, ma / mb }'
  return 0
}
mkdir -p "$work/undumped"
cp "$build/rerid" "$work/undumped/rerid"
compare "rerid undumped" "$work/undumped/rerid" --batch --eval nil
if command -v lua5.4 >/dev/null; then
  ratio_name=startup-vs-lua compare "lua5.4 -e ''" lua5.4 -e ''
else
  echo "lua5.4: not installed"
fi
# The goal for memory is a peak below 8 MiB: the ratio of the least and the
# median peak to that.
for ((i = 0; i < runs; i++)); do
  /usr/bin/time -f %M -o "$work/rss" "$build/rerid" --batch --eval nil >/dev/null 2>&1
  tail -1 "$work/rss"
done >"$work/peaks"
awk -v lo="$(least <"$work/peaks")" -v med="$(median <"$work/peaks")" \
  'BEGIN { printf "bench-ratio startup-peak-rss-vs-8MiB %.3f %.3f\n", lo / 8192, med / 8192 }'
if command -v guile-3.0 >/dev/null; then compare "guile-3.0 -c ''" guile-3.0 -c ''; else echo "guile-3.0: not installed"; fi

echo "== relocation cost: start-up from dumps inflated with live data"
printf '%-12s %10s %10s %12s\n' "extra" "dump MB" "start ms" "ms per MB"
base_mb=$(awk -v b="$(stat -c %s "$build/rerid.pdmp")" 'BEGIN { printf "%.2f", b / 1048576 }')
printf '%-12s %10s %10s %12s\n' "none" "$base_mb" "$rerid" "-"
for n in 100000 400000 1600000; do
  f="$work/inflated-$n.pdmp"
  # Conses, strings and vectors, the mix the relocation tables see.
  "$build/rerid" --batch --eval "(progn (defvar bench-heap nil)
     (dotimes (i $n) (push (vector i (number-to-string i)) bench-heap))
     (dump-rerid-portable \"$f\"))" >/dev/null 2>&1
  mb=$(awk -v b="$(stat -c %s "$f")" 'BEGIN { printf "%.2f", b / 1048576 }')
  t=$(median_ms "$build/rerid" --dump-file "$f" --batch --eval nil)
  awk -v n="$n" -v mb="$mb" -v t="$t" -v b="$base_mb" -v r="$rerid" \
    'BEGIN { printf "%-12s %10.2f %10.2f %12.3f\n", n " items", mb, t, (t - r) / (mb - b) }'
done
