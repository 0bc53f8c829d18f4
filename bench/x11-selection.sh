#!/bin/bash
# Text moved through a selection between the editor and xclip, both ways,
# beside xclip moving it between two xclips, at 1 MiB and 64 MiB (values
# larger than a request go by INCR in chunks).  The editor uses what it
# ships: `gui-set-selection' and the converters of `selection-converter-alist'
# when it owns CLIPBOARD, `gui-get-selection' when it reads.  The three ways
# take turns in each of seven rounds, so that the machine's load falls alike
# on each: the editor serving CLIPBOARD the whole time, xclip owning PRIMARY
# for the other two.  For each size and way it prints `bench-ratio NAME MIN
# MEDIAN' (the editor's least and median over xclip's, lower is better).  A
# round whose value arrived changed counts as 999999 ms.
# usage: bench/x11-selection.sh [BUILD-DIR]
set -e
build=$(cd "${1:-build}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
runs=7
failed=999999

ms_now() { echo $(( $(date +%s%N) / 1000000 )); }
# min_median N...: the smallest and the middle of N...
min_median() {
  local sorted
  sorted=$(printf '%s\n' "$@" | sort -n)
  echo "$(echo "$sorted" | head -n1) $(echo "$sorted" | sed -n "$(( ($# + 1) / 2 ))p")"
}
# ratio NAME "MIN MEDIAN" "MIN MEDIAN": the editor's figures over xclip's.
ratio() {
  awk -v name="$1" -v e="$2" -v x="$3" 'BEGIN {
    split(e, a, " "); split(x, b, " ");
    if (b[1] < 1) b[1] = 1; if (b[2] < 1) b[2] = 1;
    printf "bench-ratio %s %.2f %.2f\n", name, a[1] / b[1], a[2] / b[2] }'
}

# xclip_out SELECTION FILE VALUE WHO: ms for `xclip -o' to read SELECTION
# into FILE, or $failed (told as WHO's) when it is not VALUE.
xclip_out() {
  local t0 t1
  t0=$(ms_now)
  xclip -o -selection "$1" > "$2" || true
  t1=$(ms_now)
  if cmp -s "$2" "$3"; then echo $(( t1 - t0 )); else echo "$4: the value differs" >&2; echo $failed; fi
}

# xclip_owns VALUE: xclip serving VALUE as PRIMARY for one request, in the
# background (its pid in $owner).
xclip_owns() {
  xclip -i -quiet -loops 1 -selection primary < "$1" 2>/dev/null &
  owner=$!
  sleep 0.3
}
xclip_done() {
  kill "$owner" 2>/dev/null || true
  wait "$owner" 2>/dev/null || true
}

one_size() {
  local mib=$1 work=$2
  local value="$work/value-$mib"
  # Lines of ASCII text, as a program's output or a log would be.
  yes 'text moved through the clipboard, one line of many' | head -c $(( mib * 1048576 )) > "$value"

  # The editor owns CLIPBOARD, as a session does after a copy: its command
  # loop, idle, serves each request.
  rm -f "$work/ready"
  cat > "$work/own.ol" <<LISP
(gui-set-selection 'CLIPBOARD
  (save-current-buffer
    (set-buffer (get-buffer-create " value"))
    (let ((coding-system-for-read 'utf-8-unix)) (insert-file-contents "$value"))
    (buffer-string)))
(write-region (format "%S" window-system) nil "$work/ready" nil 'quiet)
LISP
  "$build/rerid" -Q -l "$work/own.ol" > "$work/editor.log" 2>&1 &
  local editor=$!
  while [ ! -e "$work/ready" ]; do
    kill -0 "$editor" 2>/dev/null || { echo "the editor did not start serving" >&2; cat "$work/editor.log" >&2; exit 1; }
    sleep 0.05
  done
  [ "$(cat "$work/ready")" = x ] || { echo "the editor has no X frame" >&2; kill "$editor"; exit 1; }

  # The editor reads PRIMARY from xclip: the time of `gui-get-selection'.
  cat > "$work/read.ol" <<LISP
(if (fboundp (quote startup--latin-script)) (startup--latin-script))
(x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)
(select-frame (x-create-frame '((name . "sel-bench"))))
(let* ((t0 (float-time))
       (v (gui-get-selection 'PRIMARY 'UTF8_STRING))
       (ms (round (* 1000 (- (float-time) t0)))))
  (let ((coding-system-for-write 'utf-8-unix)) (write-region v nil "$work/in" nil 'quiet))
  (write-region (format "%d" ms) nil "$work/in-ms" nil 'quiet))
LISP

  local x=() out=() in=() i
  for ((i = 0; i < runs; i++)); do
    # The yardstick: xclip owns it, xclip reads it.
    xclip_owns "$value"
    x+=("$(xclip_out primary "$work/xout" "$value" "xclip to xclip")")
    xclip_done
    # The editor owns it, xclip reads it.
    out+=("$(xclip_out clipboard "$work/out" "$value" "editor to xclip")")
    # xclip owns it, the editor reads it.
    rm -f "$work/in" "$work/in-ms"
    xclip_owns "$value"
    "$build/rerid" --batch -l "$work/read.ol" || true
    xclip_done
    if [ -s "$work/in-ms" ] && cmp -s "$work/in" "$value"; then
      in+=("$(cat "$work/in-ms")")
    else
      echo "xclip to editor: the editor could not read the selection or the value differs" >&2
      in+=("$failed")
    fi
  done
  kill "$editor"
  wait "$editor" 2>/dev/null || true

  echo "$mib MiB: editor to xclip ${out[*]} ms; xclip to editor ${in[*]} ms; xclip to xclip ${x[*]} ms"
  local xs
  xs=$(min_median "${x[@]}")
  ratio "x11-selection-out-${mib}mib" "$(min_median "${out[@]}")" "$xs"
  ratio "x11-selection-in-${mib}mib" "$(min_median "${in[@]}")" "$xs"
}

run_all() {
  [ -n "$BENCH_TRACE" ] && set -x
  # The values and what is read stay in memory where they can: writing
  # 64 MiB to a disk that other work shares swings each way's time far more
  # than the transfer's own cost does.
  local base=${TMPDIR:-/tmp}
  [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
  work=$(mktemp -d -p "$base")
  [ -n "$BENCH_KEEP" ] || trap 'rm -rf "$work"' EXIT
  one_size 1 "$work"
  one_size 64 "$work"
}

if [ -z "$BENCH_UNDER_XVFB" ]; then
  BENCH_UNDER_XVFB=1 exec "$src/test/x11/with-xvfb" -- "$0" "$build"
fi
run_all
