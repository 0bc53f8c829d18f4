#!/bin/bash
# Regular-expression search of a buffer as a session does it: a Lisp loop
# of re-search-forward over MB megabytes of generated words, counting the
# matches, with case-fold-search t (the default: the buffer's case table)
# and nil, in rounds that alternate; beside Python's re (finditer, with and
# without (?i)) on the same text, in the same run.  Ratios, least over
# least and median over median: folded over unfolded, and folded over
# Python's (?i).  An 8-word alternation is timed too; its ratio to Python's
# is regex.sh's, where no Lisp loop stands between the engine and the
# count.  The match counts must agree.
# usage: bench/case-fold.sh [BUILD-DIR] [MB] [ROUNDS]
set -e
build=$(cd "${1:-build}" && pwd)
mb=${2:-16}
rounds=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/text" "$mb" <<'PY'
import random, sys
rng = random.Random(136)
words = ("the quick brown fox jumps over lazy dog running singing thinking apple banana kingdom "
         "silver letter quartz zephyr pencil orange Thunder Bramble Going THE").split()
size, out = int(sys.argv[2]) * 1000000, []
n = 0
while n < size:
    line = " ".join(rng.choice(words) for _ in range(10))
    out.append(line)
    n += len(line) + 1
open(sys.argv[1], "w").write("\n".join(out) + "\n")
PY
# NAME, Emacs-style pattern, Python pattern.
patterns=("ing" '[a-z]+ing\\b' '[a-z]+ing\b'
          "fox" 'fox' 'fox'
          "alt8" 'quartz\\|zephyr\\|banana\\|pencil\\|orange\\|kingdom\\|silver\\|letter'
          'quartz|zephyr|banana|pencil|orange|kingdom|silver|letter')
lisp_list=""
py_list=""
for ((i = 0; i < ${#patterns[@]}; i += 3)); do
  lisp_list+="(\"${patterns[i]}\" . \"${patterns[i+1]}\") "
  py_list+="(\"${patterns[i]}\", r\"${patterns[i+2]}\"), "
done
"$build/rerid" --batch --eval "(progn
  (insert-file-contents \"$work/text\")
  (dotimes (r $rounds)
    (dolist (p '($lisp_list))
      (dolist (fold '(nil t))
        (let ((case-fold-search fold) (n 0) (t0 (float-time)))
          (goto-char (point-min))
          (while (re-search-forward (cdr p) nil t) (setq n (1+ n)))
          (princ (format \"%s %s %d %.6f\n\" (car p) (if fold 'fold 'exact) n (- (float-time) t0))))))))" \
  >"$work/ours"
python3 - "$work/text" "$rounds" >"$work/theirs" <<PY
import re, sys, time
text = open(sys.argv[1]).read()
for r in range(int(sys.argv[2])):
    for name, p in [$py_list]:
        for fold in (False, True):
            rx = re.compile(p, re.I if fold else 0)
            t0 = time.perf_counter()
            n = sum(1 for _ in rx.finditer(text))
            print(name, "fold" if fold else "exact", n, "%.6f" % (time.perf_counter() - t0))
PY
python3 - "$work/ours" "$work/theirs" <<'PY'
import statistics, sys
def load(f):
    d = {}
    for line in open(f):
        name, mode, n, t = line.split()
        d.setdefault((name, mode), []).append((int(n), float(t)))
    return d
ours, theirs = load(sys.argv[1]), load(sys.argv[2])
print("== re-search-forward loops against Python's re (seconds: least / median)")
for key in sorted(ours):
    a, b = ours[key], theirs[key]
    if {n for n, _ in a} != {n for n, _ in b}:
        sys.exit("counts differ for %s %s: %s against %s" % (key + ({n for n, _ in a}, {n for n, _ in b})))
    ta, tb = [t for _, t in a], [t for _, t in b]
    print("   %-6s %-6s %8d matches   rerid %.3f / %.3f   python %.3f / %.3f" %
          (key + (a[0][0], min(ta), statistics.median(ta), min(tb), statistics.median(tb))))
def ratio(name, xs, ys):
    # The least against the least, the median against the median.
    print("bench-ratio %s %.2f %.2f" % (name, min(xs) / min(ys), statistics.median(xs) / statistics.median(ys)))
t = lambda d, k: [x for _, x in d[k]]
ratio("case-fold-ing-vs-exact", t(ours, ("ing", "fold")), t(ours, ("ing", "exact")))
ratio("case-fold-literal-vs-exact", t(ours, ("fox", "fold")), t(ours, ("fox", "exact")))
ratio("case-fold-ing-vs-python-i", t(ours, ("ing", "fold")), t(theirs, ("ing", "fold")))
PY
