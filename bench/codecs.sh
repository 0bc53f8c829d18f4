#!/bin/bash
# Decoding and encoding through the coding systems beside iconv(3) in the
# same process, and the iconv command on the same file for reference.
# usage: bench/codecs.sh [BUILD-DIR] [MEGABYTES]
set -e
build=${1:-build}
mb=${2:-100}
"$build/bench-codecs" "$mb"
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
head -c $((mb * 1000000)) /dev/zero | tr '\0' 'a' | iconv -f UTF-8 -t UTF-16LE > "$tmp"
start=$(date +%s.%N)
iconv -f UTF-16LE -t UTF-8 "$tmp" > /dev/null
end=$(date +%s.%N)
echo "== the iconv command, UTF-16LE to UTF-8 of $((mb * 2)) MB: $(awk "BEGIN { print $end - $start }") s"
