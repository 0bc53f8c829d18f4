#!/bin/bash
# Counting matching lines with the regular-expression engine beside PCRE2
# without JIT, grep and rg, on the same generated text in one run.
# usage: bench/regex.sh [BUILD-DIR] [MEGABYTES]
set -e
build=${1:-build}
mb=${2:-100}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bench-regex" "$dir/text" "$mb"
