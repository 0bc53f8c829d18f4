#!/bin/bash
# Text-property updates and lookups on a large buffer next to an interval
# map doing the same work, in one run.
# usage: bench/textprop.sh [BUILD-DIR] [MEGABYTES]
set -e
build=${1:-build}
shift || true
echo "== text properties (native, no Lisp evaluated)"
"$build/bench-textprop" "$@"
