#!/bin/bash
# Reading a child's output: MIB MiB from `cat FILE' through a pipe process
# into a buffer with the default filter, with a Lisp filter, and through
# `call-process' into a buffer, beside `cat FILE | cat >/dev/null' in the
# same run.  Each rerid figure is timed inside the session.
# usage: bench/process-output.sh [BUILD-DIR] [MIB]
set -e
build=${1:-build}
mib=${2:-1024}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
head -c $((mib * 1024 * 1024)) /dev/urandom | base64 -w 76 > "$dir/data"
bytes=$(stat -c %s "$dir/data")
now() { echo "${EPOCHREALTIME/./}"; }
t0=$(now)
cat "$dir/data" | cat > /dev/null
t1=$(now)
yard=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1000000 }')
run() {
  "$build/rerid" --batch --eval "
(let ((t0 (float-time)) (buf (get-buffer-create \"out\")) (got 0))
  $1
  (princ (format \"%.3f %d\" (- (float-time) t0) got)))"
}
wait_for='(while (not (memq (process-status p) (quote (exit signal)))) (accept-process-output p 1))
  (while (accept-process-output p 0.05))'
default=$(run "(let ((p (make-process :name \"cat\" :buffer buf :command (list \"cat\" \"$dir/data\")
                                      :coding 'binary :connection-type 'pipe :sentinel (lambda (&rest _) nil))))
    $wait_for
    (setq got (buffer-size buf)))")
filter=$(run "(let ((p (make-process :name \"cat\" :command (list \"cat\" \"$dir/data\") :coding 'binary
                                     :connection-type 'pipe :sentinel (lambda (&rest _) nil)
                                     :filter (lambda (_p s) (setq got (+ got (length s)))))))
    $wait_for)")
synch=$(run "(let ((coding-system-for-read 'binary))
    (call-process \"cat\" nil buf nil \"$dir/data\")
    (setq got (buffer-size buf)))")
for r in "$default" "$filter" "$synch"; do
  [ "${r#* }" = "$bytes" ] || { echo "a run read ${r#* } of $bytes bytes" >&2; exit 1; }
done
awk -v y="$yard" -v d="${default% *}" -v f="${filter% *}" -v s="${synch% *}" -v mib="$mib" 'BEGIN {
  printf "== %d MiB of text from cat (cat | cat %.3f s)\n", mib, y
  printf "   default filter  %8.3f s   ratio %5.2f (goal 2)\n", d, d / y
  printf "   Lisp filter     %8.3f s   ratio %5.2f\n", f, f / y
  printf "   call-process    %8.3f s   ratio %5.2f\n", s, s / y
  # One run each: the ratio stands for the least and the median.
  printf "bench-ratio process-output-default-filter-vs-cat %.2f %.2f\n", d / y, d / y }'
