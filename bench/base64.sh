#!/bin/bash
# base64-encode-string and base64-decode-string of 50 MB of random bytes
# against coreutils' base64 on the same file, in one run.
# usage: bench/base64.sh [BUILD-DIR] [MEGABYTES] [RUNS]
set -e
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "$((${2:-50} * 1048576))" /dev/urandom > "$work/data"
echo "== base64 (the primitive's call against the whole base64 process)"
"$build/bench-base64" "$work/data" "$work/data.b64" "${3:-5}"
