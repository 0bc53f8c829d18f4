#!/bin/bash
# Keystrokes typed by xdotool into a frame: the round trips to the X server
# per keystroke while they are typed and shown, and the milliseconds from
# the start of typing until the screen shows the last glyph, beside xterm
# running cat on the same input, on a private Xvfb server under openbox.
# The editor marks the typing in its X traffic (bench/x11-trace.bash); the
# window is screenshotted in a loop while the keys go in, and the time is
# that of the first shot equal to the last one.  No goal: the figures show
# where typing stands against a terminal.
# usage: bench/x11-keys.sh [BUILD-DIR] [CHARACTERS]
set -e
build=$(cd "${1:-build}" && pwd)
count=${2:-2000}
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/bench/x11-trace.bash"

run_all() {
  [ -n "$BENCH_TRACE" ] && set -x
  local work
  work=$(mktemp -d)
  [ -n "$BENCH_KEEP" ] || trap 'rm -rf "$work"' EXIT
  local real=$DISPLAY text
  text=$(head -c "$count" < <(yes 'the quick brown fox jumps over the lazy dog ' | tr -d '\n'))
  printf '%s' "$text" > "$work/text"

  # poll_shots IDFILE: once IDFILE names a window, screenshot it into the
  # folder $shots (file names: nanoseconds) until $shots/stop exists.  A
  # shot is renamed into place whole, so a half-written one is never read.
  poll_shots() {
    while [ ! -s "$1" ] && [ ! -e "$shots/stop" ]; do sleep 0.01; done
    local id last=0
    id=$(head -1 "$1")
    while :; do
      [ -e "$shots/stop" ] && last=1
      local name
      name=$(date +%s%N)
      if DISPLAY=$real xwd -silent -id "$id" > "$shots/.shot" 2>/dev/null && [ -s "$shots/.shot" ]; then
        mv "$shots/.shot" "$shots/$name"
      fi
      [ "$last" = 1 ] && break
    done
  }
  # The milliseconds from the start of typing to the first shot that equals
  # the last one; empty when no shot was taken after the start.
  last_glyph_ms() {
    local start final first= list
    start=$(cat "$work/start")
    list=$(find "$shots" -type f -size +0 -name '[0-9]*' -printf '%f\n' | sort -n)
    final=$(echo "$list" | tail -1)
    [ -n "$final" ] && [ "$final" -ge "$start" ] || return 0
    for shot in $list; do
      [ "$shot" -lt "$start" ] && continue
      if cmp -s "$shots/$shot" "$shots/$final"; then first=$shot; break; fi
    done
    echo $(( (first - start) / 1000000 ))
  }
  need_ms() {  # NAME MS: MS, or stop with the reason
    [ -n "$2" ] && return 0
    echo "$1: no screenshot was taken after typing began: nothing measured" >&2
    exit 1
  }

  # The editor: a frame takes the focus, xdotool types (talking to the real
  # server, not through the counting proxy) and the reader counts characters.
  { bench_mark_lisp; cat <<LISP; } > "$work/keys.ol"
(startup--latin-script)
(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)
(defun bench-xdotool (dest &rest args)
  (apply #'call-process "env" nil dest nil "DISPLAY=$real" "xdotool" args))
(setq f (x-create-frame '((name . "keys-bench") (font . "DejaVu Sans Mono:pixelsize=14") (width . 80) (height . 40))))
(bench-xdotool nil "search" "--sync" "--onlyvisible" "--name" "keys-bench")
(bench-xdotool nil "windowactivate" "--sync" (frame-parameter f 'outer-window-id))
(select-frame f)
(set-window-buffer (frame-selected-window f) (get-buffer-create "typed"))
(set-buffer "typed")
(redisplay t)
(x-window-property "WM_NAME" f)
(write-region (frame-parameter f 'window-id) nil "$work/editor-id.new")
(rename-file "$work/editor-id.new" "$work/editor-id")
(let ((want $count) (n 0))
  (bench-mark f "start")
  (call-process "sh" nil nil nil "-c" "date +%s%N > $work/start")
  (bench-xdotool 0 "type" "--delay" "1" "--file" "$work/text")
  ;; Each key is inserted as typing would; the screen follows whenever no
  ;; key is waiting, as the command loop does.
  (while (< n want)
    (if (input-pending-p)
        (let ((e (read-event nil nil 1)))
          (when (characterp e) (insert e) (setq n (1+ n))))
      (redisplay)
      (sleep-for 0.001)))
  (redisplay t)
  (bench-mark f "end")
  (x-window-property "WM_NAME" f)
  (sleep-for 0.3))
LISP
  local poller shots trips keys_ms xms
  shots=$work/shots-rerid
  mkdir "$shots"
  poll_shots "$work/editor-id" &
  poller=$!
  "$src/test/x11/round-trips" --log "$work/trace.log" -- "$build/rerid" --batch -l "$work/keys.ol" >/dev/null 2>&1
  touch "$shots/stop"
  wait "$poller" || true
  read -r trips _ _ < <(marked_traffic "$work/trace.log")
  keys_ms=$(last_glyph_ms)
  need_ms rerid "$keys_ms"
  echo "rerid: $count keys: $trips round trips while typing, last glyph shown after $keys_ms ms"

  if ! command -v xterm > /dev/null; then
    echo "xterm: not installed (scripts/install-deps installs it)"
    return
  fi
  # xterm running cat: typed into once mapped, ended by the end-of-file key.
  # A shell that waits after cat keeps the window up for the last shots.
  (
    DISPLAY=$real xdotool search --sync --onlyvisible --class xterm | head -1 > "$work/xid.new"
    mv "$work/xid.new" "$work/xid"
    DISPLAY=$real xdotool windowactivate --sync "$(head -1 "$work/xid")"
    sleep 0.3  # as the editor's run, the window settles before typing
    date +%s%N > "$work/start"
    DISPLAY=$real xdotool type --delay 1 --file "$work/text"
    sleep 0.5
    DISPLAY=$real xdotool key ctrl+d ctrl+d  # the first ends the unfinished line
  ) &
  local typist=$!
  shots=$work/shots-xterm
  mkdir "$shots"
  poll_shots "$work/xid" &
  poller=$!
  xterm -fa "DejaVu Sans Mono" -fs 10 -geometry 80x40 -e sh -c 'cat > /dev/null; sleep 0.3' 2>/dev/null
  wait "$typist" || true
  touch "$shots/stop"
  wait "$poller" 2>/dev/null || true
  xms=$(last_glyph_ms)
  need_ms xterm "$xms"
  echo "xterm: $count keys: last glyph shown after $xms ms"
  awk -v r="$trips" -v n="$count" 'BEGIN { printf "round trips per keystroke: rerid %.3f\n", r / n }'
  awk -v r="$keys_ms" -v x="$xms" 'BEGIN { printf "time ratio rerid / xterm: %.2f\n", r / (x > 0 ? x : 1) }'
}

if [ -z "$BENCH_UNDER_XVFB" ]; then
  BENCH_UNDER_XVFB=1 exec "$src/test/x11/with-xvfb" --wm openbox -- "$0" "$build" "$count"
fi
run_all
