#!/bin/bash
# Round trips to the X server and wall time of opening the display and
# mapping the first frame, and of each further frame, beside xterm and the
# toolkit yardstick (x11-yardstick: shell, Paned and core widget per
# window), all on a private Xvfb server.  Prints the figures and the ratios
# of round trips.  Goal: each further frame in at most 4 round trips, given
# over ROUNDS runs as "bench-ratio x11-frame-further-round-trips MIN MEDIAN"
# (a count of round trips, the yardstick needing none).  The further frames
# are counted between marks in their X traffic (bench/x11-trace.bash): the
# display's opening pipelines its atoms in runs the proxy splits by timing,
# so a difference of whole runs would carry that noise.
# usage: bench/x11-frame.sh [BUILD-DIR] [FRAMES] [ROUNDS]
set -e
build=$(cd "${1:-build}" && pwd)
frames=${2:-6}
rounds=${3:-3}
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$src/bench/x11-trace.bash"

script() {  # a batch script making N frames, the ones after the first between marks
  { bench_mark_lisp; cat <<LISP; } > "$work/frames-$1.ol"
(if (fboundp (quote startup--latin-script)) (startup--latin-script))
(x-open-connection (getenv-internal "DISPLAY"))
(setq first-frame (x-create-frame '((name . "bench"))))
(bench-mark first-frame "start")
(dotimes (_ (1- $1)) (x-create-frame '((name . "bench"))))
(bench-mark first-frame "end")
(x-window-property "WM_NAME" (car (frame-list)))
LISP
}

measure() {  # round trips and milliseconds of a command
  local start end trips
  start=$(date +%s%N)
  local log=()
  if [ "$1" = --log ]; then log=(--log "$2"); shift 2; fi
  trips=$("$src/test/x11/round-trips" "${log[@]}" -- "$@" 2>/dev/null | tail -1)
  end=$(date +%s%N)
  echo "$trips $(( (end - start) / 1000000 ))"
}

run_all() {
  script 1
  script "$frames"
  local per_all=()
  for ((r = 0; r < rounds; r++)); do
    read -r one_trips one_ms < <(measure "$build/rerid" --batch -l "$work/frames-1.ol")
    rm -f "$work/trace.log"  # the proxy appends to its log
    read -r many_trips many_ms < <(measure --log "$work/trace.log" "$build/rerid" --batch -l "$work/frames-$frames.ol")
    read -r marked_trips _ < <(marked_traffic "$work/trace.log")
    per_all+=("$(awk -v t="$marked_trips" -v n="$((frames - 1))" 'BEGIN { print t / n }')")
  done
  per_trips=$(( marked_trips / (frames - 1) ))
  per_ms=$(( (many_ms - one_ms) / (frames - 1) ))
  echo "rerid: display and first frame: $one_trips round trips, $one_ms ms"
  echo "rerid: each further frame: $per_trips round trips, $per_ms ms"
  read -r ys_one_trips ys_one_ms < <(measure "$build/x11-yardstick" 1)
  read -r ys_many_trips ys_many_ms < <(measure "$build/x11-yardstick" "$frames")
  ys_per_trips=$(( (ys_many_trips - ys_one_trips) / (frames - 1) ))
  ys_per_ms=$(( (ys_many_ms - ys_one_ms) / (frames - 1) ))
  echo "yardstick: display and first window: $ys_one_trips round trips, $ys_one_ms ms"
  echo "yardstick: each further window: $ys_per_trips round trips, $ys_per_ms ms"
  if command -v xterm >/dev/null; then
    read -r xterm_trips xterm_ms < <(measure xterm -e true)
    echo "xterm: $xterm_trips round trips, $xterm_ms ms"
  else
    echo "xterm: not installed (scripts/install-deps installs it)"
  fi
  echo "ratio: display and first frame / yardstick = $(awk "BEGIN { printf \"%.2f\", $one_trips / ($ys_one_trips > 0 ? $ys_one_trips : 1) }")"
  echo "further frames: $per_trips round trips each against $ys_per_trips for the yardstick"
  echo "further frames, each round: ${per_all[*]}"
  printf '%s\n' "${per_all[@]}" | sort -g | awk '{ v[NR] = $1 }
    END { printf "bench-ratio x11-frame-further-round-trips %.2f %.2f\n", v[1], (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

if [ -z "$BENCH_UNDER_XVFB" ]; then
  BENCH_UNDER_XVFB=1 exec "$src/test/x11/with-xvfb" -- "$0" "$build" "$frames" "$rounds"
fi
run_all
