#!/bin/bash
# Lisp hash tables against std::unordered_map: 10^6 inserts and lookups with
# fixnum and string keys, in one run.  usage: bench/hash-tables.sh [BUILD-DIR] [KEYS]
set -e
build=${1:-build}
echo "== hash tables (native calls of puthash/gethash, no Lisp evaluated)"
"$build/bench-hash-tables" "${2:-1000000}"
