#!/bin/bash
# Decoding and encoding through the coding systems beside iconv(3) in the
# same process; reading a UTF-16 file beside the iconv command on it; and
# `write-region' of a UTF-8 buffer beside `cp' of the same bytes; each pair
# of results compared.
# usage: bench/codecs.sh [BUILD-DIR] [MEGABYTES] [ONLY: inputs whose name has it]
set -e
build=${1:-build}
mb=${2:-100}
"$build/bench-codecs" "$mb" ${3:+"$3"}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
head -c $((mb * 1000000)) /dev/zero | tr '\0' 'a' | iconv -f UTF-8 -t UTF-16LE > "$dir/u16"
# Reading the file decoded beside the iconv command, the two texts compared.
ours=$("$build/rerid" --batch --eval "(let ((coding-system-for-read 'utf-16le-unix) (coding-system-for-write 'utf-8-unix)
  (start (float-time)))
  (insert-file-contents \"$dir/u16\")
  (princ (- (float-time) start))
  (write-region nil nil \"$dir/u16-ours\" nil 'quiet))")
start=$(date +%s.%N)
iconv -f UTF-16LE -t UTF-8 "$dir/u16" > "$dir/u16-theirs"
end=$(date +%s.%N)
theirs=$(awk "BEGIN { print $end - $start }")
cmp -s "$dir/u16-ours" "$dir/u16-theirs" || echo "   (the decoded texts differ)"
echo "== UTF-16LE to UTF-8 of $((mb * 2)) MB: insert-file-contents $ours s   the iconv command $theirs s   ratio $(awk "BEGIN { printf \"%.2f\", $ours / $theirs }")"
# Mixed UTF-8 lines: ASCII, Latin, Greek, CJK and emoji.
line='plain words café naïve αβγ 漢字 😀 and more plain words'
yes "$line" | head -c $((mb * 1000000)) > "$dir/src"
ours=$("$build/rerid" --batch --eval "(let ((coding-system-for-read 'utf-8-unix) (coding-system-for-write 'utf-8-unix))
  (insert-file-contents \"$dir/src\")
  (let ((start (float-time)))
    (write-region nil nil \"$dir/ours\" nil 'quiet)
    (princ (- (float-time) start))))")
cp "$dir/src" "$dir/warm"  # the source in the page cache, the destination's blocks once allocated
rm -f "$dir/warm"
start=$(date +%s.%N)
cp "$dir/src" "$dir/theirs"
end=$(date +%s.%N)
theirs=$(awk "BEGIN { print $end - $start }")
cmp -s "$dir/src" "$dir/ours" || echo "   (the written file differs from the source)"
echo "== write-region of $mb MB of UTF-8: $ours s   cp $theirs s   ratio $(awk "BEGIN { printf \"%.2f\", $ours / $theirs }")"
