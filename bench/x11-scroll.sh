#!/bin/bash
# Scrolling a 100,000-line buffer screen by screen (`scroll-up' and a
# redisplay each time) on an 80 x 40 frame: round trips, requests and
# request bytes per scrolled screen (xtrace) and wall time per screen,
# beside xterm printing the same file (`xterm -e cat'), all on a private
# Xvfb server.  Per-screen figures are the difference between a run that
# scrolls and one that only shows the first screen, divided by the screens.
# Goal: no more round trips per screen than xterm.
# usage: bench/x11-scroll.sh [BUILD-DIR] [SCREENS]
set -e
build=$(cd "${1:-build}" && pwd)
lines=100000
rows=40
screens=${2:-$((lines / (rows - 2)))}
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
font="DejaVu Sans Mono"

script() {  # a batch script scrolling N screens
  cat > "$work/scroll-$1.ol" <<LISP
(startup--latin-script)
(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)
(let ((f (x-create-frame '((name . "bench") (font . "$font:pixelsize=16") (width . 80) (height . $rows)))))
  (select-frame f)
  (set-buffer (get-buffer-create "lines"))
  (insert-file-contents "$work/lines.txt")
  (goto-char (point-min))
  (set-window-buffer (frame-selected-window f) (current-buffer))
  (redisplay t)
  (x-window-property "WM_NAME" f)
  (condition-case nil
      (dotimes (_ $1) (scroll-up) (redisplay t))
    (end-of-buffer nil))
  (x-window-property "WM_NAME" f))
LISP
}

# Round trips, requests and request bytes of a command, from its trace.
traced() {
  local log="$work/trace.log" trips
  trips=$("$src/test/x11/round-trips" --log "$log" -- "$@" 2>/dev/null | tail -1)
  awk -v trips="$trips" '
    /^[0-9]+:<:[0-9a-f]+: *[0-9]+: .*Request\(/ { n++; split($0, f, ":"); bytes += f[4] + 0 }
    /^[0-9]+:>:[0-9a-f]+: *[0-9]+: Reply to / { replies++ }
    END { printf "%d %d %d %d\n", trips, n, bytes, replies }' "$log"
  rm -f "$log"
}

ms() {  # wall milliseconds of a command
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}

per() { awk "BEGIN { printf \"%.2f\", ($2 - $1) / $3 }"; }

run_all() {
  seq -f "line %g of the scrolling benchmark: some words to fill the row with text" "$lines" > "$work/lines.txt"
  script 0
  script "$screens"
  read -r t0 r0 b0 p0 < <(traced "$build/rerid" --batch -l "$work/scroll-0.ol")
  read -r t1 r1 b1 p1 < <(traced "$build/rerid" --batch -l "$work/scroll-$screens.ol")
  m0=$(ms "$build/rerid" --batch -l "$work/scroll-0.ol")
  m1=$(ms "$build/rerid" --batch -l "$work/scroll-$screens.ol")
  rt=$(per "$t0" "$t1" "$screens")
  echo "rerid: $screens screens: $(per "$t0" "$t1" "$screens") round trips, $(per "$r0" "$r1" "$screens") requests," \
       "$(per "$b0" "$b1" "$screens") bytes, $(per "$p0" "$p1" "$screens") replies," \
       "$(per "$m0" "$m1" "$screens") ms per screen"
  if command -v xterm >/dev/null; then
    xterm=(xterm -fa "$font" -fs 12 -geometry "80x$rows")
    xscreens=$((lines / rows))
    read -r xt0 xr0 xb0 xp0 < <(traced "${xterm[@]}" -e true)
    read -r xt1 xr1 xb1 xp1 < <(traced "${xterm[@]}" -e cat "$work/lines.txt")
    xm0=$(ms "${xterm[@]}" -e true)
    xm1=$(ms "${xterm[@]}" -e cat "$work/lines.txt")
    xrt=$(per "$xt0" "$xt1" "$xscreens")
    echo "xterm: $xscreens screens: $xrt round trips, $(per "$xr0" "$xr1" "$xscreens") requests," \
         "$(per "$xb0" "$xb1" "$xscreens") bytes, $(per "$xp0" "$xp1" "$xscreens") replies," \
         "$(per "$xm0" "$xm1" "$xscreens") ms per screen"
    # How replies pipeline varies from run to run: one round trip either
    # way is noise.
    echo "round trips per screen: rerid $rt, xterm $xrt:" \
         "$(awk "BEGIN { print ($t1 - $t0 <= $xrt * $screens + 1) ? \"goal met\" : \"goal missed\" }")"
  else
    echo "xterm: not installed (scripts/install-deps installs it)"
  fi
}

if [ -z "$BENCH_UNDER_XVFB" ]; then
  BENCH_UNDER_XVFB=1 exec "$src/test/x11/with-xvfb" -- "$0" "$build" "$screens"
fi
run_all
