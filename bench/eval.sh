#!/bin/bash
# The interpreter on recursive fib and a counting while loop, under lexical
# and dynamic binding, next to the same programs in Lua 5.4, Guile 3.0 (its
# interpreter: --no-auto-compile) and CLISP (interpreted), each used when
# installed.  Then a loop written with when, push and dolist, loaded as a
# file and evaluated as read, next to the same loop expanded by hand (a
# tenth of the iterations).  Every figure is the best processor time of three runs, taken
# inside the program so that start-up does not count.
# usage: bench/eval.sh [BUILD-DIR] [FIB-N] [LOOP-N]
set -e
build=${1:-build}
fib_n=${2:-27}
loop_n=${3:-10000000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== evaluator: fib($fib_n) and a while loop of $loop_n iterations, interpreted (best of 3, CPU seconds)"
"$build/bench-eval" "$fib_n" "$loop_n" >"$tmp/rerid"
read -r _ lex_fib _ lex_loop _ < <(grep '^lexical' "$tmp/rerid" | awk '{print $1, $3, $4, $6, $7}')
read -r _ dyn_fib _ dyn_loop _ < <(grep '^dynamic' "$tmp/rerid" | awk '{print $1, $3, $4, $6, $7}')
printf '%-26s fib %7.3f   loop %7.3f\n' "rerid lexical" "$lex_fib" "$lex_loop"
printf '%-26s fib %7.3f   loop %7.3f\n' "rerid dynamic" "$dyn_fib" "$dyn_loop"
read -r loaded evaluated plain < <(awk '/^macros/ {print $3, $6, $9}' "$tmp/rerid")
awk -v l="$loaded" -v e="$evaluated" -v p="$plain" 'BEGIN {
  printf "macro loop: loaded %7.3f   evaluated as read %7.3f   expanded by hand %7.3f\n", l, e, p
  printf "macro loop / by hand: loaded %5.2f  evaluated as read %5.2f\n", l / p, e / p
  # Best times: the ratio stands for the least and the median.
  printf "bench-ratio eval-macros-as-read-vs-by-hand %.2f %.2f\n", e / p, e / p }'

# The same loop given with --eval, with `when' and with `if': the form's
# macros are expanded once, so the two should cost alike (median of 3).
eval_loop() {
  "$build/rerid" --batch --eval "(let ((t0 (float-time)) (i 0) (s 0))
     (while (< i $((loop_n / 10))) ($1 (> i 3) (setq s (1+ s))) (setq i (1+ i))) (princ (- (float-time) t0)))"
}
median3() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
when_s=$(median3 "$(eval_loop when)" "$(eval_loop when)" "$(eval_loop when)")
if_s=$(median3 "$(eval_loop if)" "$(eval_loop if)" "$(eval_loop if)")
awk -v w="$when_s" -v i="$if_s" 'BEGIN {
  printf "--eval loop: with when %7.3f   with if %7.3f   when / if %5.2f\n", w, i, w / i }'

# NAME FIB-SECONDS LOOP-SECONDS: the yardstick and rerid's ratios to it.
compare() {
  awk -v name="$1" -v f="$2" -v l="$3" -v lf="$lex_fib" -v ll="$lex_loop" -v df="$dyn_fib" -v dl="$dyn_loop" 'BEGIN {
    printf "%-26s fib %7.3f   loop %7.3f   rerid/it lexical: fib %5.2f loop %5.2f  dynamic: fib %5.2f loop %5.2f\n",
      name, f, l, lf / f, ll / l, df / f, dl / l }'
}

if command -v lua5.4 >/dev/null; then
  cat >"$tmp/bench.lua" <<LUA
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local function loop() local i = 0 while i < $loop_n do i = i + 1 end return i end
local function best(f, arg)
  local b = math.huge
  for _ = 1, 3 do local t = os.clock() f(arg) t = os.clock() - t if t < b then b = t end end
  return b
end
print(best(fib, $fib_n), best(loop))
LUA
  read -r f l < <(lua5.4 "$tmp/bench.lua")
  compare "lua5.4" "$f" "$l"
else
  echo "lua5.4 not installed: skipped (apt-get install lua5.4)"
fi

if command -v guile >/dev/null; then
  cat >"$tmp/bench.scm" <<SCM
(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))
(define (count) (let ((i 0)) (while (< i $loop_n) (set! i (1+ i))) i))
(define (best thunk)
  (let loop ((k 0) (b #f))
    (if (= k 3) b
        (let* ((t0 (get-internal-run-time)) (_ (thunk)) (t (- (get-internal-run-time) t0)))
          (loop (1+ k) (if (or (not b) (< t b)) t b))))))
(define (seconds ticks) (exact->inexact (/ ticks internal-time-units-per-second)))
(display (seconds (best (lambda () (fib $fib_n))))) (display " ") (display (seconds (best count))) (newline)
SCM
  read -r f l < <(guile --no-auto-compile "$tmp/bench.scm" 2>/dev/null)
  compare "guile --no-auto-compile" "$f" "$l"
else
  echo "guile not installed: skipped (apt-get install guile-3.0)"
fi

if command -v clisp >/dev/null; then
  cat >"$tmp/bench.lisp" <<LISP
(defun fib (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))
(defun count-up () (let ((i 0)) (loop while (< i $loop_n) do (setq i (1+ i))) i))
(defun best (f)
  (let ((b nil))
    (dotimes (k 3 b)
      (let ((t0 (get-internal-run-time)))
        (funcall f)
        (let ((s (/ (- (get-internal-run-time) t0) internal-time-units-per-second)))
          (when (or (null b) (< s b)) (setq b s)))))))
(format t "~,4f ~,4f~%" (best (lambda () (fib $fib_n))) (best #'count-up))
LISP
  read -r f l < <(clisp -q "$tmp/bench.lisp")
  compare "clisp (interpreted)" "$f" "$l"
else
  echo "clisp not installed: skipped (apt-get install clisp)"
fi
