#!/bin/bash
# Reading and writing files beside cat(1) and cp(1) on the same files in the
# same run: raw text into a unibyte buffer and back, UTF-8 decoded into a
# multibyte buffer and encoded back, and reverting a visited file that
# differs from the buffer in one line (replace mode).  The times inside
# rerid are taken around the one primitive, start-up excluded.
# usage: bench/file-io.sh [BUILD-DIR] [RAW-MIB] [UTF8-MIB] [REVERT-MB]
set -e
build=${1:-build}
raw_mib=${2:-1024}
utf8_mib=${3:-256}
revert_mb=${4:-100}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
source "$(dirname "$0")/timing.bash"
runs=3

line='The quick brown fox jumps over the lazy dog; 0123456789 and more text.'
yes "$line" | head -c $((raw_mib * 1024 * 1024)) > "$dir/raw"
yes 'Grüße aus Köln, naïve façade, 日本語のテキスト, ελληνικά και русский.' |
  head -c $((utf8_mib * 1024 * 1024)) | iconv -f UTF-8 -t UTF-8 -c > "$dir/utf8"
yes "$line" | head -c $((revert_mb * 1000 * 1000)) > "$dir/revert"

# The best of $runs timings of FORM, a Lisp form using the variable f (the
# file) and out (a file to write), in seconds.
rerid_s() {
  "$build/rerid" --batch --eval "
(let ((f \"$1\") (out \"$dir/out\") (best nil) (i 0))
  (while (< i $runs)
    (set-buffer (get-buffer-create (format \"bench-%d\" i)))
    (let ((t0 (float-time)))
      $2
      (let ((s (- (float-time) t0))) (if (or (null best) (< s best)) (setq best s))))
    (kill-buffer (current-buffer))
    (garbage-collect)
    (setq i (1+ i)))
  (princ (format \"%.3f\" best)))"
}
secs() { awk "BEGIN { printf \"%.3f\", $1 / 1000000 }"; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

# measure TITLE FILE READ-FORM WRITE-CODING: reading FILE beside cat, and
# writing it back beside cp.
measure() {
  local c p r w
  c=$(secs "$(best_s sh -c "cat '$2' > /dev/null")")
  p=$(secs "$(best_s cp "$2" "$dir/copy")")
  r=$(rerid_s "$2" "$3")
  w=$(rerid_s "$2" "$3 (setq t0 (float-time)) (let ((coding-system-for-write '$4)) (write-region nil nil out nil 'quiet))")
  echo "== $1"
  echo "   cat $c s; insert-file-contents $r s: $(ratio "$r" "$c")x cat"
  echo "   cp $p s; write-region $w s: $(ratio "$w" "$p")x cp"
}
measure "raw text, $raw_mib MiB" "$dir/raw" \
  "(set-buffer-multibyte nil) (let ((coding-system-for-read 'no-conversion)) (insert-file-contents f))" no-conversion
measure "UTF-8, $utf8_mib MiB, decoded and encoded" "$dir/utf8" \
  "(let ((coding-system-for-read 'utf-8)) (insert-file-contents f))" utf-8-unix

# The file read once, then one line in its middle changed on disk.
changed="$dir/revert-changed"
cp "$dir/revert" "$changed"
printf 'ONE CHANGED LINE' | dd of="$changed" bs=1 seek=$((revert_mb * 500 * 1000)) conv=notrunc status=none
cat_revert=$(secs "$(best_s sh -c "cat '$changed' > /dev/null")")
revert=$(rerid_s "$changed" "(let ((coding-system-for-read 'utf-8)) (insert-file-contents \"$dir/revert\" t) (setq t0 (float-time)) (insert-file-contents f t nil nil t))")
echo "== reverting $revert_mb MB that differ in one line"
echo "   cat $cat_revert s; insert-file-contents with REPLACE $revert s: $(ratio "$revert" "$cat_revert")x cat"
