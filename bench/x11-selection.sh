#!/bin/bash
# A large selection value moved between two X clients, both ways, beside
# xclip moving it between two xclips in the same run: the editor owns
# CLIPBOARD and `xclip -o' reads it; `xclip -i' owns it and the editor reads
# it.  Values larger than a request go by INCR in chunks.  Each figure is
# the median of three runs.
# usage: bench/x11-selection.sh [BUILD-DIR] [MIB]
set -e
build=$(cd "${1:-build}" && pwd)
mib=${2:-64}
src=$(cd "$(dirname "$0")/.." && pwd)

ms_now() { echo $(( $(date +%s%N) / 1000000 )); }
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

run_all() {
  [ -n "$BENCH_TRACE" ] && set -x
  local work
  work=$(mktemp -d)
  head -c $(( mib * 1048576 )) /dev/zero | tr '\000' 'x' > "$work/value"

  # The editor owns CLIPBOARD with the file's text and writes "ready" to a
  # file once it owns it.  It runs as a user's editor does, not in batch:
  # its command loop, idle, serves the requests as they come.
  cat > "$work/own.ol" <<LISP
(setq selection-converter-alist (list (cons 'STRING (lambda (_s _t v) (cons 'STRING v)))))
(x-own-selection-internal 'CLIPBOARD
  (save-current-buffer
    (set-buffer (get-buffer-create " value"))
    (set-buffer-multibyte nil)
    (let ((coding-system-for-read 'no-conversion)) (insert-file-contents "$work/value"))
    (buffer-string)))
(write-region (format "%S" window-system) nil "$work/ready" nil 'quiet)
LISP
  "$build/rerid" -l "$work/own.ol" > "$work/editor.log" 2>&1 &
  local editor=$!
  while [ ! -e "$work/ready" ]; do
    kill -0 "$editor" 2>/dev/null || { echo "the editor did not start serving" >&2; cat "$work/editor.log" >&2; exit 1; }
    sleep 0.05
  done
  [ "$(cat "$work/ready")" = x ] || { echo "the editor has no X frame" >&2; kill "$editor"; exit 1; }
  local t0 t1 out_ms in_ms xout_ms runs=() i
  for i in 1 2 3; do
    t0=$(ms_now)
    xclip -o -selection clipboard -t STRING > "$work/out"
    t1=$(ms_now)
    runs+=($(( t1 - t0 )))
    cmp -s "$work/out" "$work/value" || echo "editor to xclip: the value differs" >&2
  done
  out_ms=$(median "${runs[@]}")
  kill "$editor"
  wait "$editor" 2>/dev/null || true

  # xclip owns it; the editor reads it and writes it back out.  Three runs.
  cat > "$work/read.ol" <<LISP
(if (fboundp (quote startup--latin-script)) (startup--latin-script))
(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)
(select-frame (x-create-frame '((name . "sel-bench"))))
(call-process "sh" nil nil nil "-c" "date +%s%N > $work/start")
(let ((v (x-get-selection-internal 'CLIPBOARD 'STRING)))
  (call-process "sh" nil nil nil "-c" "date +%s%N > $work/end")
  (let ((coding-system-for-write 'no-conversion)) (write-region v nil "$work/in" nil 'quiet)))
LISP
  local owner
  runs=()
  for i in 1 2 3; do
    rm -f "$work/start" "$work/end" "$work/in"
    xclip -i -quiet -loops 1 -selection clipboard < "$work/value" 2>/dev/null &
    owner=$!
    sleep 0.3
    "$build/rerid" --batch -l "$work/read.ol" || true
    kill "$owner" 2>/dev/null || true
    wait "$owner" 2>/dev/null || true
    if [ -s "$work/end" ]; then
      runs+=($(( ($(cat "$work/end") - $(cat "$work/start")) / 1000000 )))
      cmp -s "$work/in" "$work/value" || echo "xclip to editor: the value differs" >&2
    else
      runs+=(0)
      echo "xclip to editor: the editor could not read the selection" >&2
    fi
  done
  in_ms=$(median "${runs[@]}")

  # The yardstick: xclip to xclip, the median of three.
  runs=()
  for i in 1 2 3; do
    xclip -i -quiet -loops 1 -selection clipboard < "$work/value" 2>/dev/null &
    owner=$!
    sleep 0.3
    t0=$(ms_now)
    xclip -o -selection clipboard -t STRING > "$work/xout"
    t1=$(ms_now)
    wait "$owner" 2>/dev/null || true
    runs+=($(( t1 - t0 )))
  done
  xout_ms=$(median "${runs[@]}")

  echo "$mib MiB: editor to xclip $out_ms ms, xclip to editor $in_ms ms, xclip to xclip $xout_ms ms"
  awk -v o="$out_ms" -v i="$in_ms" -v x="$xout_ms" \
    'BEGIN { x = x > 0 ? x : 1; printf "ratio vs xclip: out %.2f, in %.2f\n", o / x, i / x }'
  [ -n "$BENCH_KEEP" ] || rm -rf "$work"
}

if [ -z "$BENCH_UNDER_XVFB" ]; then
  BENCH_UNDER_XVFB=1 exec "$src/test/x11/with-xvfb" -- "$0" "$build" "$mib"
fi
run_all
