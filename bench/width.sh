#!/bin/bash
# string-width and char-width beside the C library's wcswidth and wcwidth.
# usage: bench/width.sh [BUILD-DIR] [ROUNDS]
set -e
build=${1:-build}
"$build/bench-width" "${2:-20}"
