#!/bin/bash
# Character/byte position conversion in a large multibyte buffer, in three
# patterns and with 0, 100 and 10^4 markers, next to a native walk of the
# same bytes from the start of the text, in one run.
# usage: bench/charpos.sh [BUILD-DIR] [MEGABYTES]
set -e
build=${1:-build}
shift || true
echo "== character/byte position conversion (native, no Lisp evaluated)"
"$build/bench-charpos" "$@"
