#!/bin/bash
# Round trips to the X server and wall time of opening the display and
# mapping the first frame, and of each further frame, beside xterm and the
# toolkit yardstick (x11-yardstick: shell, Paned and core widget per
# window), all on a private Xvfb server.  Prints the figures and the ratios
# of round trips.  Goal: each further frame in at most 4 round trips, given
# over ROUNDS runs as "bench-ratio x11-frame-further-round-trips MIN MEDIAN"
# (a count of round trips, the yardstick needing none).
# usage: bench/x11-frame.sh [BUILD-DIR] [FRAMES] [ROUNDS]
set -e
build=$(cd "${1:-build}" && pwd)
frames=${2:-6}
rounds=${3:-3}
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

script() {  # a batch script making N frames
  cat > "$work/frames-$1.ol" <<LISP
(if (fboundp (quote startup--latin-script)) (startup--latin-script))
(x-open-connection (getenv-internal "DISPLAY"))
(dotimes (_ $1) (x-create-frame '((name . "bench"))))
(x-window-property "WM_NAME" (car (frame-list)))
LISP
}

measure() {  # round trips and milliseconds of a command
  local start end trips
  start=$(date +%s%N)
  trips=$("$src/test/x11/round-trips" -- "$@" 2>/dev/null | tail -1)
  end=$(date +%s%N)
  echo "$trips $(( (end - start) / 1000000 ))"
}

run_all() {
  script 1
  script "$frames"
  local per_all=()
  for ((r = 0; r < rounds; r++)); do
    read -r one_trips one_ms < <(measure "$build/rerid" --batch -l "$work/frames-1.ol")
    read -r many_trips many_ms < <(measure "$build/rerid" --batch -l "$work/frames-$frames.ol")
    per_all+=("$(awk -v a="$one_trips" -v b="$many_trips" -v n="$((frames - 1))" 'BEGIN { print (b - a) / n }')")
  done
  per_trips=$(( (many_trips - one_trips) / (frames - 1) ))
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
  printf '%s\n' "${per_all[@]}" | sort -g | awk '{ v[NR] = $1 }
    END { printf "bench-ratio x11-frame-further-round-trips %.2f %.2f\n", v[1], (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

if [ -z "$BENCH_UNDER_XVFB" ]; then
  BENCH_UNDER_XVFB=1 exec "$src/test/x11/with-xvfb" -- "$0" "$build" "$frames" "$rounds"
fi
run_all
