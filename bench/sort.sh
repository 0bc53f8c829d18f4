#!/bin/bash
# `sort' of 10^6 fixnums against std::stable_sort on the same data, in one
# run.  usage: bench/sort.sh [BUILD-DIR] [COUNT]
set -e
build=${1:-build}
echo "== sorting (native calls of sort, no Lisp evaluated but the predicate and key calls)"
"$build/bench-sort" "${2:-1000000}"
