#!/bin/bash
# Counting every match of the regular-expression engine beside PCRE2 without
# JIT, Python's re and grep, on the same generated text in one run.
# usage: bench/regex.sh [BUILD-DIR] [MEGABYTES [ROW-NAME-PART]]
set -e
build=${1:-build}
mb=${2:-64}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bench-regex" "$dir/text" "$mb" "${@:3}"
