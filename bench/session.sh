#!/bin/bash
# An editing session on a 10 MB text file in a tmux pane, beside vim and nano
# on the same file in the same run: the time from a key sent with send-keys
# until the pane shows the change (its text or its cursor), as the median of
# a run of presses, and the time from start to the first screen.
# usage: bench/session.sh [BUILD-DIR] [PRESSES]
set -e
build=$(cd "${1:-build}" && pwd)
presses=${2:-20}
command -v tmux > /dev/null || { echo "session: tmux is not installed"; exit 0; }
dir=$(mktemp -d /tmp/rerid-bench-session-XXXXXX)
server="rerid-bench-session-$$"
tmux="tmux -u -L $server -f /dev/null"
trap '$tmux kill-server 2> /dev/null || true; rm -rf "$dir"' EXIT

# 10 MB of numbered lines of words.
awk 'BEGIN { for (i = 1; size < 10000000; i++) { line = sprintf("%7d the quick brown fox jumps over the lazy dog again", i); print line; size += length(line) + 1 } }' > "$dir/text.txt"

now() { date +%s%N; }
shown() { $tmux capture-pane -p -t s; $tmux display -p -t s '#{cursor_x},#{cursor_y}'; }

# Start EDITOR (a command line) and wait for the first screen: milliseconds.
start() {
  local t0 t1
  t0=$(now)
  $tmux new-session -d -x 80 -y 24 -s s -e LC_ALL=C.UTF-8 -e TERM=xterm-256color "$1"
  until $tmux capture-pane -p -t s 2> /dev/null | grep -q "the quick brown fox"; do
    [ $(($(now) - t0)) -gt 60000000000 ] && { echo timeout; return; }
  done
  t1=$(now)
  echo $(((t1 - t0) / 1000000))
}

# Send KEYS once and wait until the pane differs: microseconds.
press() {
  local before t0 t1
  before=$(shown)
  t0=$(now)
  $tmux send-keys -t s $1
  while [ "$(shown)" == "$before" ]; do
    [ $(($(now) - t0)) -gt 30000000000 ] && { echo timeout; return; }
  done
  t1=$(now)
  echo $(((t1 - t0) / 1000))
}

# The median of numbers, one a line; "timeout" when any press timed out.
median() { sort -n | awk '/timeout/ { t = 1 } { v[NR] = $1 } END { print t ? "timeout" : v[int((NR + 1) / 2)] }'; }

# EDITOR LABEL SETUP TYPE DOWN END: the editor's command, its name, the keys
# that make it ready to type, then type a character, move a line down and go
# to the end; one line of medians.
measure() {
  local cmd=$1 label=$2 setup=$3 type=$4 down=$5 end=$6 startup t_type t_down t_page t_end
  startup=$(for _ in 1 2 3; do start "$cmd"; $tmux kill-server; sleep 0.2; done | median)
  start "$cmd" > /dev/null
  [ -n "$setup" ] && { $tmux send-keys -t s $setup; sleep 0.3; }
  t_type=$(for _ in $(seq "$presses"); do press "$type"; done | median)
  # Out of an insert mode the setup entered.
  [ -n "$setup" ] && { $tmux send-keys -t s Escape; sleep 0.3; }
  # C-n through a page and past it: the last presses scroll.
  t_down=$(for _ in $(seq 30); do press "$down"; done | median)
  t_page=$(for _ in $(seq "$presses"); do press NPage; done | median)
  t_end=$(press "$end")
  $tmux kill-server
  sleep 0.2
  printf '%-7s %10s %10s %10s %10s %10s\n' "$label" "$startup" "$t_type" "$t_down" "$t_page" "$t_end"
  echo "$label $startup $t_type $t_down $t_page $t_end" >> "$dir/results"
}

echo "== editing session in tmux on a 10 MB file (medians; start-up in ms, keys in us; a key's time includes tmux's polling, some 9 ms)"
printf '%-7s %10s %10s %10s %10s %10s\n' editor start-up type C-n PageDown end
measure "$build/rerid -Q -nw $dir/text.txt" rerid "" x C-n M-\>
measure "vim -u NONE -N $dir/text.txt" vim i x j G
if command -v nano > /dev/null; then
  measure "nano -I $dir/text.txt" nano "" x C-n M-/
fi
awk '$1 == "rerid" { for (i = 2; i <= 6; i++) r[i] = $i }
     $1 == "vim" { for (i = 2; i <= 6; i++) v[i] = $i }
     END { printf "rerid/vim:"
           split("start-up type C-n PageDown end", name, " ")
           for (i = 2; i <= 6; i++)
             if (r[i] + 0 > 0 && v[i] + 0 > 0) printf "  %s %.2f", name[i - 1], r[i] / v[i]
             else printf "  %s -", name[i - 1]
           print "" }' "$dir/results"
