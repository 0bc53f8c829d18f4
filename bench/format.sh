#!/bin/bash
# The format engine beside snprintf with the same directives, called from a
# native harness; then `format' in a Lisp loop in batch beside the same count
# of `number-to-string' calls, the conversion without a format string.
# usage: bench/format.sh [BUILD-DIR] [SCALE]
set -e
build=${1:-build}
scale=${2:-1}
"$build/bench-format" "$scale"
n=$((500000 * scale))
run() {
  "$build/rerid" --batch --eval "(let ((t0 (float-time)) (i 0)) (while (< i $n) $1 (setq i (1+ i))) (princ (- (float-time) t0)))"
}
f=$(run '(format "%d-%s" i "x")')
s=$(run '(number-to-string i)')
awk -v f="$f" -v s="$s" -v n="$n" 'BEGIN {
  printf "== a Lisp loop of %d calls, in batch\n   format \"%%d-%%s\" %7.3f s   number-to-string %7.3f s   ratio %5.2f\n", n, f, s, f / s }'
