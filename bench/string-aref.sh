#!/bin/bash
# Sequential aref on a long multibyte string: linear, and against a native walk.
# usage: bench/string-aref.sh [BUILD-DIR] [CHARACTERS]
set -e
build=${1:-build}
"$build/bench-string-aref" "${2:-200000}"
