#!/bin/bash
# Typing and clustered edits in a buffer next to a std::string doing the same
# edits, in one run; the ratio is rerid's time over the string's.
# usage: bench/edit.sh [BUILD-DIR] [MEGABYTES] [TYPED] [CLUSTERED]
set -e
build=${1:-build}
shift || true
echo "== editing (native, no Lisp evaluated)"
"$build/bench-edit" "$@"
