#!/bin/bash
# Scrolling a 100,000-line buffer screen by screen (`scroll-up' and a
# redisplay each time) on an 80 x 40 frame, beside xterm showing the same
# file (`xterm -e cat'), on a private Xvfb server.  The editor times the
# scrolling itself, up to a round trip that shows the server has done the
# drawing, and marks that stretch in its X traffic (bench/x11-trace.bash);
# xterm's time is that of a run with the file less that of a run without,
# over as many screens as the file has.  Rounds are interleaved.
# Goal: a screen in no more time than xterm takes for one (ratio 1).  Round
# trips, requests and bytes per screen are shown beside.
# usage: bench/x11-scroll.sh [BUILD-DIR] [ROUNDS]
set -e
build=$(cd "${1:-build}" && pwd)
rounds=${2:-3}
src=$(cd "$(dirname "$0")/.." && pwd)
lines=100000
rows=40
font="DejaVu Sans Mono"
. "$src/bench/x11-trace.bash"

run_all() {
  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  seq -f "line %g of the scrolling benchmark: some words to fill the row with text" "$lines" > "$work/lines.txt"
  { bench_mark_lisp; cat <<LISP; } > "$work/scroll.ol"
(startup--latin-script)
(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)
(let ((f (x-create-frame '((name . "bench") (font . "$font:pixelsize=16") (width . 80) (height . $rows))))
      (screens 0) t0)
  (select-frame f)
  (set-buffer (get-buffer-create "lines"))
  (insert-file-contents "$work/lines.txt")
  (goto-char (point-min))
  (set-window-buffer (frame-selected-window f) (current-buffer))
  (redisplay t)
  (x-window-property "WM_NAME" f)
  (bench-mark f "start")
  (setq t0 (float-time))
  (condition-case nil
      (while t (scroll-up) (redisplay t) (setq screens (1+ screens)))
    (end-of-buffer nil))
  (bench-mark f "end")
  (x-window-property "WM_NAME" f)  ; a reply: the server has drawn it all
  (write-region (format "%d %.6f\n" screens (- (float-time) t0)) nil "$work/rerid-time" t 'quiet))
LISP
  local r_ms=() x_ms=() trips requests bytes screens secs
  for ((r = 0; r < rounds; r++)); do
    rm -f "$work/rerid-time"
    "$src/test/x11/round-trips" --log "$work/trace.log" -- "$build/rerid" --batch -l "$work/scroll.ol" >/dev/null 2>&1
    read -r screens secs < "$work/rerid-time"
    read -r trips requests bytes < <(marked_traffic "$work/trace.log")
    rm -f "$work/trace.log"
    r_ms+=("$(awk -v s="$secs" -v n="$screens" 'BEGIN { print s * 1000 / n }')")
    if command -v xterm >/dev/null; then
      local xterm=(xterm -fa "$font" -fs 12 -geometry "80x$rows") t0 t1 t2
      t0=$(date +%s%N)
      "${xterm[@]}" -e true 2>/dev/null
      t1=$(date +%s%N)
      "${xterm[@]}" -e cat "$work/lines.txt" 2>/dev/null
      t2=$(date +%s%N)
      x_ms+=("$(awk -v a="$((t1 - t0))" -v b="$((t2 - t1))" -v n="$((lines / rows))" 'BEGIN { print (b - a) / 1e6 / n }')")
    fi
  done
  read -r r_min r_med < <(min_median "${r_ms[@]}")
  echo "rerid: $screens screens: $r_min / $r_med ms a screen (min / median);" \
       "$(awk -v t="$trips" -v q="$requests" -v b="$bytes" -v n="$screens" \
          'BEGIN { printf "%.2f round trips, %.1f requests, %.0f bytes a screen", t / n, q / n, b / n }')"
  if [ ${#x_ms[@]} -eq 0 ]; then
    echo "xterm: not installed (scripts/install-deps installs it)"
    return
  fi
  read -r x_min x_med < <(min_median "${x_ms[@]}")
  echo "xterm: $((lines / rows)) screens: $x_min / $x_med ms a screen"
  awk -v a="$r_min" -v b="$r_med" -v c="$x_min" -v d="$x_med" \
    'BEGIN { printf "bench-ratio x11-scroll-screen %.2f %.2f\n", (c > 0 ? a / c : 0), (d > 0 ? b / d : 0) }'
}

if [ -z "$BENCH_UNDER_XVFB" ]; then
  BENCH_UNDER_XVFB=1 exec "$src/test/x11/with-xvfb" -- "$0" "$build" "$rounds"
fi
run_all
