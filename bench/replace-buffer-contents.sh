#!/bin/bash
# replace-buffer-contents next to diff --minimal on the same two texts, a
# sparse and a dense case, in one run.
# usage: bench/replace-buffer-contents.sh [BUILD-DIR] [MEGABYTES] [DENSE-MEGABYTES]
set -e
build=${1:-build}
shift || true
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
echo "== replace-buffer-contents"
"$build/bench-replace-buffer-contents" "$dir" "$@"
