#!/bin/bash
# Counting the lines of a large buffer (one native sweep, native line-by-line
# stepping, a Lisp loop of pos-bol) next to wc -l on the same bytes in a file,
# then repeated scans of very long lines with and without the newline cache,
# in one run.
# usage: bench/newlines.sh [BUILD-DIR] [MEGABYTES]
set -e
build=${1:-build}
shift || true
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
echo "== newline scanning"
"$build/bench-newlines" "$dir/lines.txt" "$@"
