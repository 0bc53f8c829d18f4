#!/bin/bash
# A screenful delivered in visual order beside fribidi's reordering of it.
# usage: bench/bidi.sh [BUILD-DIR] [SCREENFULS] [mixed|ltr]
set -e
build=${1:-build}
"$build/bench-bidi" "${2:-200}" ${3:+"$3"}
