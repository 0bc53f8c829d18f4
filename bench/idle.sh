#!/bin/bash
# System calls of an idle session: rerid -Q on a terminal (a tmux pane on a
# private server) left alone, traced with strace -c for SECONDS in each of
# ROUNDS rounds.  While it waits for keys the session wakes every 25 ms;
# the yardstick is one pselect a wake, so the ratio is all the calls over
# the pselect calls (the keyboard poll's alarm, every two seconds, adds
# its few calls).
# usage: bench/idle.sh [BUILD-DIR] [SECONDS] [ROUNDS]
set -e
build=$(cd "${1:-build}" && pwd)
secs=${2:-3}
rounds=${3:-3}
command -v strace >/dev/null || { echo "strace not installed"; exit 1; }
command -v tmux >/dev/null || { echo "tmux not installed"; exit 1; }
sock=rerid-idle-$$
work=$(mktemp -d)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 24 "$build/rerid -Q"
pid=$(tmux -L "$sock" list-panes -F '#{pane_pid}')
# Until the first screen is there.
for ((i = 0; i < 200; i++)); do
  tmux -L "$sock" capture-pane -p | grep -q scratch && break
  sleep 0.05
done
sleep 1
echo "== idle rerid -Q: system calls in $secs s, $rounds rounds"
for ((r = 0; r < rounds; r++)); do
  timeout -s INT "$secs" strace -c -p "$pid" 2>"$work/trace" || true
  # Columns: % time, seconds, usecs/call, calls, [errors,] name.
  awk '$NF == "pselect6" { p = $4 } $NF == "total" { t = $4 } END { printf "%d %d\n", t, p }' "$work/trace"
done >"$work/rounds"
awk '{ printf "   round %d: %5d calls, %5d pselect, %.2f calls a wake\n", NR, $1, $2, $2 ? $1 / $2 : 0 }' "$work/rounds"
python3 - "$work/rounds" <<'PY'
import statistics, sys
r = sorted(int(t) / int(p) if int(p) else 99.0 for t, p in (l.split() for l in open(sys.argv[1])))
print("bench-ratio idle-calls-per-wake %.2f %.2f" % (r[0], statistics.median(r)))
PY
