#!/bin/bash
# Bytes and time of the text-terminal update for a fixed script (typing
# mid-line, a line inserted and deleted mid-screen, scrolling by a line and
# by a screenful, a full repaint) at 80x24 and 200x60 on xterm-256color and
# vt100, beside curses drawing the same screens in the same run.
# usage: bench/tty-update.sh [BUILD-DIR]
set -e
build=${1:-build}
for size in "80 24" "200 60"; do
  for type in xterm-256color vt100; do
    set -- $size
    ours=$("$build/bench-tty-update" "$1" "$2" "$type")
    theirs=$("$build/bench-tty-update-curses" "$1" "$2" "$type")
    echo "== ${1}x${2} $type"
    printf '%-22s %9s %9s %7s %10s %10s\n' step bytes curses ratio "us/update" "curses us"
    paste <(echo "$ours") <(echo "$theirs") | awk -F'\t' '
      { n[$1]++; b[$1] += $2; t[$1] += $3; cb[$1] += $5; ct[$1] += $6; if (!($1 in seen)) { seen[$1] = 1; order[++k] = $1 } }
      END { for (i = 1; i <= k; i++) { s = order[i];
              printf "%-22s %9d %9d %7.2f %10.1f %10.1f\n", s, b[s], cb[s], cb[s] ? b[s] / cb[s] : 0, t[s] / n[s], ct[s] / n[s] } }'
  done
done
