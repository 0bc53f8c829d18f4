#!/bin/bash
# Native catch+throw and condition-case+signal against a C setjmp/longjmp
# pair, in one run.  usage: bench/nonlocal-exit.sh [BUILD-DIR] [ITERATIONS]
set -e
build=${1:-build}
echo "== non-local exits (native, no Lisp evaluated)"
"$build/bench-nonlocal-exit" "${2:-2000000}"
