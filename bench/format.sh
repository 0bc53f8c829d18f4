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

# The same formats beside Python's `%' and Lua's string.format, each a loop
# of N calls timed inside its own program by the processor time it used, as
# Lua's os.clock gives it (wall time would charge rerid alone for a busy
# machine's waits); the last results must agree (Python's repr quotes with
# ', the others with ").
echo "== a loop of $n calls beside Python % and Lua string.format"
printf '%-28s %9s %9s %9s %8s %8s\n' "format" "rerid s" "python s" "lua s" "/python" "/lua"
row() {  # LISP-FORMAT-CALL PYTHON-EXPR LUA-EXPR
  local r p l
  r=$("$build/rerid" --batch --eval "(let ((t0 (current-cpu-time)) (i 0) r) (while (< i $n) (setq r $1) (setq i (1+ i))) (princ (format \"%s\n%s\" (float-time (time-subtract (current-cpu-time) t0)) r)))")
  p=$(python3 -c "import time
t0 = time.process_time()
for i in range($n): r = $2
print(time.process_time() - t0); print(r)")
  l=$(lua5.4 -e "local t0 = os.clock(); local r; for i = 0, $n - 1 do r = $3 end print(os.clock() - t0) print(r)")
  local rv=${r#*$'\n'} pv=${p#*$'\n'} lv=${l#*$'\n'}
  if [ "$rv" != "$lv" ] || [ "$rv" != "${pv//\'/\"}" ]; then
    echo "results differ: rerid [$rv] python [$pv] lua [$lv]" >&2
    exit 1
  fi
  awk -v name="$4" -v r="${r%%$'\n'*}" -v p="${p%%$'\n'*}" -v l="${l%%$'\n'*}" \
    'BEGIN { printf "%-28s %9.3f %9.3f %9.3f %8.2f %8.2f\n", name, r, p, l, r / p, r / l }'
  echo "${r%%$'\n'*} ${l%%$'\n'*}" >>"$ratio_rounds"
}
ratio_rounds=$(mktemp)
trap 'rm -f "$ratio_rounds"' EXIT
# ROUNDS rows of one format, then its ratio to Lua as NAME: least and median.
# A round is a tenth of a second, whose processor time moves with the
# machine by up to half: nine rounds make the median.
lua_ratio() {  # NAME ROUNDS ROW-ARGUMENTS...
  local name=$1 rounds=$2
  shift 2
  : >"$ratio_rounds"
  for ((k = 0; k < rounds; k++)); do row "$@"; done
  sort -n "$ratio_rounds" | awk -v n="$name" '{ r[NR] = $1 / $2 } END {
    for (i = 1; i <= NR; i++) for (j = i + 1; j <= NR; j++) if (r[j] < r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
    printf "bench-ratio %s %.2f %.2f\n", n, r[1], NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'
}
row '(format "%d %s %S" i "hello" "hello")' '"%d %s %r" % (i, "hello", "hello")' \
  'string.format("%d %s %q", i, "hello", "hello")' '"%d %s %S" i "hello" "hello"'
row '(format "%d-%s" i "x")' '"%d-%s" % (i, "x")' 'string.format("%d-%s", i, "x")' '"%d-%s" i "x"'
row '(format "%S" i)' '"%r" % (i,)' 'string.format("%q", i)' '"%S" i'
lua_ratio format-S-vs-lua-q 9 '(format "%d %s %S" i "hello" "hello")' '"%d %s %r" % (i, "hello", "hello")' \
  'string.format("%d %s %q", i, "hello", "hello")' '"%d %s %S" i "hello" "hello"'
