#!/bin/bash
# buffer-text-pixel-size with no x limit but the largest (batch cells of one
# column and one line) over 1 MB of 80-column lines and over one 1 MB line,
# beside LC_ALL=C.UTF-8 wc -L of the same file in the same run.  The time
# inside rerid is taken around the one primitive, start-up and reading excluded.
# usage: bench/text-size.sh [BUILD-DIR] [MB]
set -e
build=${1:-build}
mb=${2:-1}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
source "$(dirname "$0")/timing.bash"
runs=3

yes "$(printf 'The quick brown fox jumps over the lazy dog, %035d' 7)" | head -c $((mb * 1000 * 1000)) > "$dir/lines"
tr -d '\n' < "$dir/lines" > "$dir/long"

# The best of $runs timings of buffer-text-pixel-size over FILE, in seconds,
# and the size it gave.
rerid_s() {
  "$build/rerid" --batch --eval "
(let ((best nil) (size nil) (i 0))
  (set-buffer (get-buffer-create \"bench\"))
  (let ((coding-system-for-read 'utf-8)) (insert-file-contents \"$1\"))
  (while (< i $runs)
    (let ((t0 (float-time)))
      (setq size (buffer-text-pixel-size nil nil t))
      (let ((s (- (float-time) t0))) (if (or (null best) (< s best)) (setq best s))))
    (setq i (1+ i)))
  (princ (format \"%.3f %S\" best size)))"
}
secs() { awk "BEGIN { printf \"%.3f\", $1 / 1000000 }"; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

measure() {
  local w r
  w=$(secs "$(best_s sh -c "LC_ALL=C.UTF-8 wc -L < '$2' > /dev/null")")
  r=$(rerid_s "$2")
  echo "== $1"
  echo "   wc -L $w s ($(LC_ALL=C.UTF-8 wc -L < "$2") columns); buffer-text-pixel-size ${r%% *} s ${r#* }: $(ratio "${r%% *}" "$w")x wc -L"
}
measure "$mb MB of 80-column lines" "$dir/lines"
measure "one line of $mb MB" "$dir/long"
