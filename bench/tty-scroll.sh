#!/bin/bash
# Scrolling and jumping through large files on a text terminal (tmux, the
# default mode line with its line number), each program timing itself:
#  - 300 screens of `scroll-up' and a redisplay at 10 %, 50 % and 90 % of a
#    100 MB file of short lines, against the same at its top (goal: 1.5);
#  - a whole 10 MB file scrolled screen by screen at 80x24 and 200x60,
#    against vim's <C-f> and :redraw (goal: 2);
#  - M-> and a redisplay from the top of the 100 MB file, against vim's G
#    and :redraw, twenty jumps a round (goal: 1.5).
# Rounds are interleaved; each figure is the ratio of the minima and of the
# medians over the rounds.
# usage: bench/tty-scroll.sh [BUILD-DIR] [ROUNDS]
set -e
build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
work=$(mktemp -d)
server=rerid-tty-scroll-$$
trap 'tmux -L $server kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
echo "set -g status off" > "$work/tmux.conf"

seq -f "line %g of a file of short lines" 4000000 | head -c 100000000 > "$work/big.txt"
head -c 10000000 "$work/big.txt" > "$work/ten.txt"

# run COLS ROWS COMMAND: COMMAND in a private tmux of that size until it exits.
run() {
  tmux -L "$server" -f "$work/tmux.conf" new-session -d -x "$1" -y "$2" "$3"
  for ((w = 0; w < 60000; w++)); do
    tmux -L "$server" has-session 2>/dev/null || return 0
    sleep 0.01
  done
  echo "tty-scroll: $3 did not finish" >&2
  exit 1
}

# The editor's side: forms timed into OUT as lines "NAME SECONDS".
cat > "$work/common.ol" <<'LISP'
(defun bench-out (name secs)
  (write-region (format "%s %.6f\n" name secs) nil bench-file t 'quiet))
(defmacro bench-time (name &rest body)
  `(let ((t0 (float-time))) ,@body (bench-out ,name (- (float-time) t0))))
(defun bench-show-at (fraction)
  (goto-char (+ (point-min) (floor (* fraction (- (point-max) (point-min))))))
  (forward-line 0)
  (set-window-start nil (point))
  (redisplay t))
LISP
cat > "$work/far.ol" <<LISP
(setq bench-file "$work/rerid-far")
(load "$work/common.ol" nil t)
(find-file "$work/big.txt")
(dotimes (_ $rounds)
  (dolist (at '(0 10 50 90))
    (bench-show-at (/ at 100.0))
    (bench-time at (dotimes (_ 300) (scroll-up) (redisplay t))))
  ;; A jump and its redraw take about 0.1 ms once the lines are counted:
  ;; twenty of them a round, each from the top, make a figure to compare.
  (let ((total 0.0))
    (dotimes (_ 20)
      (bench-show-at 0)
      (let ((t0 (float-time)))
        (end-of-buffer)
        (redisplay t)
        (setq total (+ total (- (float-time) t0)))))
    (bench-out "end" total)))
(kill-rerid)
LISP
cat > "$work/whole.ol" <<LISP
(setq bench-file "$work/rerid-whole")
(load "$work/common.ol" nil t)
(find-file "$work/ten.txt")
(bench-show-at 0)
(bench-time "whole" (condition-case nil (while t (scroll-up) (redisplay t)) (end-of-buffer nil)))
(kill-rerid)
LISP

# vim's side, with a ruler in a status line as the counterpart of the mode line.
vim="vim -u NONE -i NONE -N -n --cmd 'set ruler laststatus=2 nomore'"
cat > "$work/far.vim" <<VIM
for r in range($rounds)
  let total = 0.0
  for i in range(20)
    normal! gg
    redraw
    let t = reltime()
    normal! G
    redraw
    let total += reltimefloat(reltime(t))
  endfor
  call writefile(['end ' . printf('%.6f', total)], '$work/vim-far', 'a')
endfor
qa!
VIM
cat > "$work/whole.vim" <<VIM
redraw
let t = reltime()
while line('w$') < line('$')
  execute "normal! \<C-f>"
  redraw
endwhile
call writefile(['whole ' . reltimestr(reltime(t))], '$work/vim-whole', 'a')
qa!
VIM

# stats FILE NAME: "MIN MEDIAN" of the seconds of NAME in FILE.
stats() {
  awk -v n="$2" '$1 == n { print $2 }' "$1" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR) printf "%.6f %.6f\n", v[1], (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# ratio NAME MINS-A MEDIAN-A MINS-B MEDIAN-B: a bench-ratio line of A / B.
ratio() {
  awk -v n="$1" -v a="$2" -v b="$3" -v c="$4" -v d="$5" \
    'BEGIN { printf "bench-ratio %s %.2f %.2f\n", n, (c > 0 ? a / c : 0), (d > 0 ? b / d : 0) }'
}
ms() { awk -v s="$1" 'BEGIN { printf "%.2f", s * 1000 }'; }

run 80 24 "$build/rerid -Q -nw -l $work/far.ol"
run 80 24 "$vim -S $work/far.vim $work/big.txt"
read -r top_min top_med < <(stats "$work/rerid-far" 0)
echo "== 100 MB of short lines at 80x24, 300 screens (min / median ms a screen)"
for at in 0 10 50 90; do
  read -r mn md < <(stats "$work/rerid-far" $at)
  echo "  at $at %: $(ms "$(awk -v s="$mn" 'BEGIN { print s / 300 }')") / $(ms "$(awk -v s="$md" 'BEGIN { print s / 300 }')")"
  [ "$at" = 0 ] || ratio "tty-scroll-at-$at%" "$mn" "$md" "$top_min" "$top_med"
done
read -r e_min e_med < <(stats "$work/rerid-far" end)
read -r v_min v_med < <(stats "$work/vim-far" end)
echo "  M-> from the top, twenty a round: rerid $(ms "$e_min") / $(ms "$e_med") ms, vim's G $(ms "$v_min") / $(ms "$v_med") ms"
ratio tty-scroll-end-of-100MB "$e_min" "$e_med" "$v_min" "$v_med"

for size in "80 24" "200 60"; do
  set -- $size
  rm -f "$work/rerid-whole" "$work/vim-whole"
  for ((r = 0; r < rounds; r++)); do  # one pass of each at a time, interleaved
    run "$1" "$2" "$build/rerid -Q -nw -l $work/whole.ol"
    run "$1" "$2" "$vim -S $work/whole.vim $work/ten.txt"
  done
  read -r r_min r_med < <(stats "$work/rerid-whole" whole)
  read -r v_min v_med < <(stats "$work/vim-whole" whole)
  echo "== the whole 10 MB file at ${1}x$2: rerid $(ms "$r_min") / $(ms "$r_med") ms, vim $(ms "$v_min") / $(ms "$v_med") ms"
  ratio "tty-scroll-10MB-${1}x$2" "$r_min" "$r_med" "$v_min" "$v_med"
done
