#!/bin/bash
# Bytes and time per key of the editor on a file in a pseudo-terminal, for
# scripted edits (a word typed mid-line, motion along a line, the next line
# at the bottom of the window, the next screenful, a newline mid-window, a
# line deleted, typing at the end of a truncated long line), at 80x24 and
# 200x60 on xterm-256color and vt100, beside curses drawing each screen the
# editor left, with its attributes and colours, through one doupdate on a
# like pseudo-terminal in the same run.
# Goal: for every step no more bytes than curses (a ratio of at most 1);
# each step's ratio over the four runs is printed as a bench-ratio line.
# usage: bench/tty-edits.sh [BUILD-DIR]
set -e
build=$(cd "${1:-build}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
server=rerid-tty-edits-$$
trap 'tmux -L $server kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
# A fixed text: a live source file would move the figures whenever it is edited.
cp "$src/bench/tty-edits-text.txt" "$work/file.cc"
echo "(insert-file-contents \"$work/file.cc\")" > "$work/visit.ol"
echo "set -g status off" > "$work/tmux.conf"

tm() { tmux -L "$server" "$@"; }
# Wait until the relay has logged step $1 (counted from 0), then keep the screen.
settle() {
  for ((w = 0; w < 500; w++)); do
    [ "$(wc -l < "$work/log")" -gt "$1" ] && break
    sleep 0.01
  done
  if [ "$(wc -l < "$work/log")" -gt "$(($1 + 1))" ]; then
    echo "the editor wrote without a key: $work/log" >&2
    exit 1
  fi
  sleep 0.02  # tmux draws what it was sent in its own time
  { tm capture-pane -e -N -p; echo "cursor $(tm display -p '#{cursor_x} #{cursor_y}')"; } > "$work/screens/$1"
}
step=0
press() {  # NAME KEY [literal]: one key, one measured step
  step=$((step + 1))
  names[$step]=$1
  if [ -n "$3" ]; then tm send-keys -l "$2"; else tm send-keys "$2"; fi
  settle $step
}
cursor_row() { tm display -p '#{cursor_y}'; }

for type in xterm-256color vt100; do
for size in "80 24" "200 60"; do
  set -- $size
  cols=$1 rows=$2 text_rows=$(($2 - 3))
  rm -rf "$work/screens" "$work/log"; mkdir "$work/screens"; : > "$work/log"
  step=0 names=("start-up screen")
  tm -f "$work/tmux.conf" new-session -d -x "$cols" -y "$rows" \
    "TERM=$type $build/bench-tty-edits-relay $work/log $build/rerid -Q -nw -l $work/visit.ol -l $src/bench/tty-edits.ol"
  settle 0
  for ((k = 0; k < text_rows / 2; k++)); do press "next line" C-n; done
  for ((k = 0; k < 20; k++)); do press "along a line" C-f; done
  for ch in w o r d " "; do press "word mid-line" "$ch" literal; done
  for ((k = 0; k < 3; k++)); do press "newline mid-window" Enter; done
  for ((round = 0; round < 3; round++)); do
    while [ "$(cursor_row)" -lt "$text_rows" ]; do press "next line" C-n; done
    press "next line at the bottom" C-n
  done
  for ((k = 0; k < 3; k++)); do press "next screenful" C-v; done
  for ((k = 0; k < 3; k++)); do press "delete a line" C-k; done
  press "truncated long line" C-t
  for ch in a b c d e; do press "type at a long line's end" "$ch" literal; done
  tm kill-server
  theirs=$("$build/bench-tty-edits-curses" "$cols" "$rows" "$type" "$work/screens" $((step + 1)))
  echo "== ${cols}x${rows} $type"
  printf '%-24s %5s %9s %9s %7s %9s %9s\n' step keys bytes curses ratio "us/key" "curses us"
  paste <(printf '%s\n' "${names[@]}") "$work/log" <(echo "$theirs") | awk -F'\t' -v ratios="$work/ratios" '
    { n[$1]++; b[$1] += $2; t[$1] += $3; cb[$1] += $4; ct[$1] += $5; if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 } }
    END { for (i = 1; i <= k; i++) { s = order[i];
            printf "%-24s %5d %9d %9d %7.2f %9.1f %9.1f\n", s, n[s], b[s], cb[s], cb[s] ? b[s] / cb[s] : 0, t[s] / n[s], ct[s] / n[s]
            if (cb[s]) printf "%s\t%.4f\n", s, b[s] / cb[s] >> ratios } }'
done
done
# Each step over the four runs: the smallest and the middle ratio.
sort -t "$(printf '\t')" -k1,1 -k2,2g "$work/ratios" | awk -F'\t' '
  { v[$1, ++c[$1]] = $2; if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 } }
  END { for (i = 1; i <= k; i++) { s = order[i]; m = c[s]
          med = m % 2 ? v[s, (m + 1) / 2] : (v[s, m / 2] + v[s, m / 2 + 1]) / 2
          name = s; gsub(/[^A-Za-z0-9]+/, "-", name)
          printf "bench-ratio tty-edits-%s %.2f %.2f\n", name, v[s, 1], med } }'
