#!/bin/bash
# Completion over NAMES candidates (100,000 by default): `try-completion' and
# `all-completions' of a prefix matching a tenth of them, over a list and over
# an obarray, beside python3 filtering the same names by prefix (a list and a
# dict's keys) and taking their common prefix, in the same run.  Each figure
# is the best of RUNS (try-completion also with case ignored, where it scans
# every candidate), timed inside the program so start-up does not count.
# usage: bench/completion.sh [BUILD-DIR] [RUNS] [NAMES]
set -e
build=${1:-build}
runs=${2:-5}
names=${3:-100000}
prefix=cand-01
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The names in a scrambled order, as a real collection holds them.
awk -v n="$names" 'BEGIN { for (i = 0; i < n; i++) printf "cand-%06d-%s\n", (i * 7919) % n, (i % 3 ? "x" : "yz") }' \
  >"$tmp/names"

cat >"$tmp/bench.ol" <<LISP
(let ((names nil) (ob (obarray-make)))
  (save-current-buffer
    (set-buffer (get-buffer-create " names"))
    (insert-file-contents "$tmp/names")
    (goto-char (point-min))
    (while (not (eobp))
      (let ((name (buffer-substring (point) (line-end-position))))
        (setq names (cons name names))
        (intern name ob))
      (forward-line 1)))
  (setq names (nreverse names))
  (let ((best (lambda (f)
                (let ((b nil) (i 0))
                  (while (< i $runs)
                    (garbage-collect)
                    (let ((t0 (float-time)))
                      (funcall f)
                      (let ((s (- (float-time) t0))) (if (or (null b) (< s b)) (setq b s))))
                    (setq i (1+ i)))
                  b))))
    (princ (format "%s %d %d %f %f %f %f %f %f\n"
                   (try-completion "$prefix" names) (length (all-completions "$prefix" names))
                   (length (all-completions "$prefix" ob))
                   (funcall best (lambda () (try-completion "$prefix" names)))
                   (funcall best (lambda () (all-completions "$prefix" names)))
                   (funcall best (lambda () (try-completion "$prefix" ob)))
                   (funcall best (lambda () (all-completions "$prefix" ob)))
                   (let ((completion-ignore-case t)) (funcall best (lambda () (try-completion "$prefix" names))))
                   (let ((completion-ignore-case t)) (funcall best (lambda () (try-completion "$prefix" ob))))))))
LISP

cat >"$tmp/bench.py" <<PY
import os, time
names = open("$tmp/names").read().split("\n")[:-1]
table = dict.fromkeys(names)
def best(f):
    b = None
    for _ in range($runs):
        t0 = time.perf_counter(); f(); s = time.perf_counter() - t0
        b = s if b is None or s < b else b
    return b
def common(seq):
    m = [n for n in seq if n.startswith("$prefix")]
    return os.path.commonprefix(m) if m else None
def common_folded(seq):
    m = [n for n in seq if n[:len("$prefix")].lower() == "$prefix"]
    return os.path.commonprefix(m) if m else None
def matching(seq):
    return [n for n in seq if n.startswith("$prefix")]
print(common(names), len(matching(names)), len(matching(table)),
      best(lambda: common(names)), best(lambda: matching(names)),
      best(lambda: common(table)), best(lambda: matching(table)),
      best(lambda: common_folded(names)), best(lambda: common_folded(table)))
PY

if ! command -v python3 >/dev/null; then
  echo "python3 not installed: skipped (apt-get install python3)"
  exit 0
fi
read -r r_prefix r_n r_obn r_try r_all r_otry r_oall r_ftry r_fotry < <(HOME="$tmp" "$build/rerid" --batch -l "$tmp/bench.ol")
read -r p_prefix p_n p_obn p_try p_all p_otry p_oall p_ftry p_fotry < <(python3 "$tmp/bench.py")
if [ "$r_prefix $r_n $r_obn" != "$p_prefix $p_n $p_obn" ]; then
  echo "results differ: rerid $r_prefix $r_n $r_obn, python3 $p_prefix $p_n $p_obn" >&2
  exit 1
fi

echo "== completion of \"$prefix\" over $names names ($r_n match, common prefix \"$r_prefix\"), best of $runs (ms)"
row() {
  awk -v name="$1" -v r="$2" -v p="$3" -v pname="$4" \
    'BEGIN { printf "%-32s %8.2f ms   %-30s %8.2f ms   ratio %5.2f\n", name, r * 1000, pname, p * 1000, r / p }'
}
row "try-completion, list" "$r_try" "$p_try" "python3 filter + commonprefix"
row "all-completions, list" "$r_all" "$p_all" "python3 filter"
row "try-completion, obarray" "$r_otry" "$p_otry" "python3 dict filter + prefix"
row "all-completions, obarray" "$r_oall" "$p_oall" "python3 dict filter"
# Ignoring case, try-completion cannot stop once the prefix stops growing.
row "try-completion, list, any case" "$r_ftry" "$p_ftry" "python3 lower() + commonprefix"
row "try-completion, obarray, any case" "$r_fotry" "$p_fotry" "python3 dict lower() + prefix"
