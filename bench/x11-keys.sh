#!/bin/bash
# Keystrokes typed by xdotool into a frame: the round trips to the X server
# per keystroke and the milliseconds until the screen shows the last glyph,
# beside xterm running cat on the same input, on a private Xvfb server under
# openbox.  A run that types nothing is the baseline the round trips are
# measured against.  The window is screenshotted in a loop while the keys
# go in; the time is that of the first shot equal to the last one, from the
# start of typing.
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

  # poll_shots IDFILE: once IDFILE names a window, screenshot it into the
  # folder $shots (file names: nanoseconds) until $shots/stop exists.
  poll_shots() {
    while [ ! -s "$1" ] && [ ! -e "$shots/stop" ]; do sleep 0.01; done
    local id
    id=$(head -1 "$1")
    while [ ! -e "$shots/stop" ]; do
      DISPLAY=$real xwd -silent -id "$id" > "$shots/$(date +%s%N)" 2>/dev/null || true
    done
    DISPLAY=$real xwd -silent -id "$id" > "$shots/$(date +%s%N)" 2>/dev/null || true
  }
  # The milliseconds from the start of typing to the first shot that equals
  # the last one.
  last_glyph_ms() {
    local start final first=
    start=$(cat "$work/start")
    # Shots taken after the window went are empty.
    local list
    list=$(find "$shots" -type f -size +0 -name '[0-9]*' -printf '%f\n' | sort -n)
    final=$(echo "$list" | tail -1)
    for shot in $list; do
      [ "$shot" -lt "$start" ] && continue
      if cmp -s "$shots/$shot" "$shots/$final"; then first=$shot; break; fi
    done
    echo $(( (${first:-$final} - start) / 1000000 ))
  }

  # The editor: a frame takes the focus, xdotool types (talking to the real
  # server, not through the counting proxy) and the reader counts characters.
  cat > "$work/keys.ol" <<LISP
(startup--latin-script)
(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)
(defun bench-xdotool (dest &rest args)
  (apply #'call-process "env" nil dest nil "DISPLAY=$real" "xdotool" args))
(setq f (x-create-frame '((name . "keys-bench") (font . "DejaVu Sans Mono:pixelsize=14") (width . 80) (height . 40))))
(bench-xdotool nil "search" "--sync" "--onlyvisible" "--name" "keys-bench")
(bench-xdotool nil "windowactivate" "--sync" (frame-parameter f 'outer-window-id))
(write-region (frame-parameter f 'window-id) nil "$work/editor-id")
(select-frame f)
(set-window-buffer (frame-selected-window f) (get-buffer-create "typed"))
(set-buffer "typed")
(redisplay t)
(let ((want (string-to-number (getenv-internal "BENCH_KEYS"))) (n 0))
  (when (> want 0)
    (call-process "sh" nil nil nil "-c" "date +%s%N > $work/start")
    (bench-xdotool 0 "type" "--delay" "1" "--file" "$work/text"))
  ;; Each key is inserted as typing would; the screen follows whenever no
  ;; key is waiting, as the command loop does.
  (while (< n want)
    (if (input-pending-p)
        (let ((e (read-event nil nil 1)))
          (when (characterp e) (insert e) (setq n (1+ n))))
      (redisplay)
      (sleep-for 0.001)))
  (redisplay t)
  (sleep-for 0.3))
LISP
  local base_trips keys_trips keys_ms xbase_trips xkeys_trips xms poller shots
  base_trips=$(BENCH_KEYS=0 "$src/test/x11/round-trips" -- "$build/rerid" --batch -l "$work/keys.ol" 2>/dev/null | tail -1)
  rm -f "$work/editor-id" "$work/start"
  shots=$work/shots-rerid
  mkdir "$shots"
  poll_shots "$work/editor-id" &
  local poller=$!
  BENCH_KEYS=$count "$src/test/x11/round-trips" -- "$build/rerid" --batch -l "$work/keys.ol" > "$work/out" 2>/dev/null
  touch "$shots/stop"
  wait "$poller" || true
  keys_trips=$(tail -1 "$work/out")
  keys_ms=$(last_glyph_ms)
  echo "rerid: baseline $base_trips, typed $keys_trips"
  echo "rerid: $count keys: $(( keys_trips - base_trips )) round trips beyond the baseline, last glyph shown after $keys_ms ms"

  if ! command -v xterm > /dev/null; then
    echo "xterm: not installed (scripts/install-deps installs it)"
    rm -rf "$work"
    return
  fi
  # xterm running cat: typed into once mapped, ended by the end-of-file key.
  # A shell that waits after cat keeps the window up for the last shots.
  xterm_run() {  # $1: the file to type, or empty
    (
      DISPLAY=$real xdotool search --sync --onlyvisible --class xterm | head -1 > "$work/xid.new"
      mv "$work/xid.new" "$work/xid"
      DISPLAY=$real xdotool windowactivate --sync "$(head -1 "$work/xid")"
      date +%s%N > "$work/start"
      if [ -n "$1" ]; then DISPLAY=$real xdotool type --delay 1 --file "$1"; fi
      sleep 0.5
      DISPLAY=$real xdotool key ctrl+d ctrl+d  # the first ends the unfinished line
    ) &
    "$src/test/x11/round-trips" -- xterm -fa "DejaVu Sans Mono" -fs 10 -geometry 80x40 \
      -e sh -c 'cat > /dev/null; sleep 0.3' 2>/dev/null | tail -1
    wait || true
  }
  xbase_trips=$(xterm_run "")
  rm -f "$work/xid"
  shots=$work/shots-xterm
  mkdir "$shots"
  poll_shots "$work/xid" &
  poller=$!
  xkeys_trips=$(xterm_run "$work/text")
  touch "$shots/stop"
  wait "$poller" 2>/dev/null || true
  xms=$(last_glyph_ms)
  echo "xterm: $count keys: $(( xkeys_trips - xbase_trips )) round trips beyond the baseline, last glyph shown after $xms ms"
  awk -v r="$(( keys_trips - base_trips ))" -v x="$(( xkeys_trips - xbase_trips ))" -v n="$count" \
    'BEGIN { printf "round trips per keystroke: rerid %.3f, xterm %.3f\n", r / n, x / n }'
  awk -v r="$keys_ms" -v x="$xms" 'BEGIN { printf "time ratio rerid / xterm: %.2f\n", r / (x > 0 ? x : 1) }'
  [ -n "$BENCH_KEEP" ] || rm -rf "$work"
}

if [ -z "$BENCH_UNDER_XVFB" ]; then
  BENCH_UNDER_XVFB=1 exec "$src/test/x11/with-xvfb" --wm openbox -- "$0" "$build" "$count"
fi
run_all
