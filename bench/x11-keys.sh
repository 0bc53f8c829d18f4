#!/bin/bash
# Keystrokes typed by xdotool into a frame: the round trips to the X server
# per keystroke and the milliseconds until the last key has arrived, beside
# xterm running cat on the same input, on a private Xvfb server under
# openbox.  A run that types nothing is the baseline both are measured
# against.  The editor's time is until its reader has the last key (frames
# show no text before the text drawing exists); xterm's is until it exits
# after the end-of-file keys that follow the text.
# usage: bench/x11-keys.sh [BUILD-DIR] [CHARACTERS]
set -e
build=$(cd "${1:-build}" && pwd)
count=${2:-2000}
src=$(cd "$(dirname "$0")/.." && pwd)

run_all() {
  [ -n "$BENCH_TRACE" ] && set -x
  local work
  work=$(mktemp -d)
  local real=$DISPLAY text
  text=$(head -c "$count" < <(yes 'the quick brown fox jumps over the lazy dog ' | tr -d '\n'))
  printf '%s' "$text" > "$work/text"

  # The editor: a frame takes the focus, xdotool types (talking to the real
  # server, not through the counting proxy) and the reader counts characters.
  cat > "$work/keys.ol" <<LISP
(startup--latin-script)
(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)
(defun bench-xdotool (dest &rest args)
  (apply #'call-process "env" nil dest nil "DISPLAY=$real" "xdotool" args))
(setq f (x-create-frame '((name . "keys-bench"))))
(bench-xdotool nil "search" "--sync" "--onlyvisible" "--name" "keys-bench")
(bench-xdotool nil "windowactivate" "--sync" (frame-parameter f 'outer-window-id))
(let ((want (string-to-number (getenv-internal "BENCH_KEYS"))) (n 0) (start (float-time)))
  (if (> want 0) (bench-xdotool 0 "type" "--delay" "1" "--file" "$work/text"))
  (while (< n want)
    (if (input-pending-p)
        (if (characterp (read-event nil nil 1)) (setq n (1+ n)))
      (sleep-for 0.001)))
  (princ (format "%d\n" (round (* 1000 (- (float-time) start))))))
LISP
  local base_trips keys_trips keys_ms xbase_trips xkeys_trips start end xms
  base_trips=$(BENCH_KEYS=0 "$src/test/x11/round-trips" -- "$build/rerid" --batch -l "$work/keys.ol" 2>/dev/null | tail -1)
  BENCH_KEYS=$count "$src/test/x11/round-trips" -- "$build/rerid" --batch -l "$work/keys.ol" > "$work/out" 2>/dev/null
  keys_ms=$(head -1 "$work/out")
  keys_trips=$(tail -1 "$work/out")
  echo "rerid: baseline $base_trips, typed $keys_trips"
  echo "rerid: $count keys: $(( keys_trips - base_trips )) round trips beyond the baseline, last key read after $keys_ms ms"

  if ! command -v xterm > /dev/null; then
    echo "xterm: not installed (scripts/install-deps installs it)"
    rm -rf "$work"
    return
  fi
  # xterm running cat: typed into once mapped, ended by the end-of-file key.
  xterm_run() {  # $1: the file to type, or empty
    (
      DISPLAY=$real xdotool search --sync --onlyvisible --class xterm > "$work/xid"
      DISPLAY=$real xdotool windowactivate --sync "$(head -1 "$work/xid")"
      date +%s%N > "$work/start"
      if [ -n "$1" ]; then DISPLAY=$real xdotool type --delay 1 --file "$1"; fi
      DISPLAY=$real xdotool key ctrl+d ctrl+d  # the first ends the unfinished line
    ) &
    "$src/test/x11/round-trips" -- xterm -e cat 2>/dev/null | tail -1
    wait || true
  }
  xbase_trips=$(xterm_run "")
  xkeys_trips=$(xterm_run "$work/text")
  end=$(date +%s%N)
  start=$(cat "$work/start")
  xms=$(( (end - start) / 1000000 ))
  echo "xterm: $count keys: $(( xkeys_trips - xbase_trips )) round trips beyond the baseline, done after $xms ms"
  awk -v r="$(( keys_trips - base_trips ))" -v x="$(( xkeys_trips - xbase_trips ))" -v n="$count" \
    'BEGIN { printf "round trips per keystroke: rerid %.3f, xterm %.3f\n", r / n, x / n }'
  awk -v r="$keys_ms" -v x="$xms" 'BEGIN { printf "time ratio rerid / xterm: %.2f\n", r / (x > 0 ? x : 1) }'
  rm -rf "$work"
}

if [ -z "$BENCH_UNDER_XVFB" ]; then
  BENCH_UNDER_XVFB=1 exec "$src/test/x11/with-xvfb" --wm openbox -- "$0" "$build" "$count"
fi
run_all
