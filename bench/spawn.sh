#!/bin/bash
# Starting short children: N synchronous runs of /bin/true through
# `call-process' in one rerid batch session, beside N `subprocess.run' calls
# of python3 in one interpreter, in the same run.  Each side times its own
# loop, so neither start-up is counted.
# usage: bench/spawn.sh [BUILD-DIR] [N]
set -e
build=${1:-build}
n=${2:-1000}
ours=$("$build/rerid" --batch --eval "
(let ((t0 (float-time)) (i 0))
  (while (< i $n)
    (unless (eq (call-process \"/bin/true\") 0) (error \"true failed\"))
    (setq i (1+ i)))
  (princ (- (float-time) t0)))")
theirs=$(python3 -c "
import subprocess, time
t0 = time.perf_counter()
for _ in range($n):
    subprocess.run(['/bin/true'], check=True)
print(time.perf_counter() - t0)")
awk -v o="$ours" -v t="$theirs" -v n="$n" 'BEGIN {
  printf "== %d runs of /bin/true\n   call-process %8.3f s   python3 subprocess.run %8.3f s   ratio %5.2f (goal 1.5)\n", n, o, t, o / t
  # One run each: the ratio stands for the least and the median.
  printf "bench-ratio spawn-call-process-vs-python %.2f %.2f\n", o / t, o / t }'
