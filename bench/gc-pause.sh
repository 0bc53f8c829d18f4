#!/bin/bash
# Collection pause against live heap size (conses and strings) next to a
# native walk of the same objects, and the cons rate next to malloc, in one
# run.  usage: bench/gc-pause.sh [BUILD-DIR] [MEGABYTES...]
set -e
build=${1:-build}
shift || true
echo "== collection pause and cons rate (native, no Lisp evaluated)"
"$build/bench-gc-pause" "$@"
