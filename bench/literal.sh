#!/bin/bash
# Literal search over a large buffer (search-forward case-sensitive and
# case-folded, and a re-search-forward Lisp loop) next to memmem on the same
# bytes and grep -F -c, rg -F -c on them in a file, in one run.
# usage: bench/literal.sh [BUILD-DIR] [MEGABYTES]
set -e
build=${1:-build}
shift || true
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bench-literal" "$dir/text.txt" "$@"
