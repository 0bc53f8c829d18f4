#!/bin/bash
# Listing and matching 1,000 font specs through the FreeType back end, cold
# and warm, beside FcFontList and FcFontMatch called directly.
# usage: bench/ftfont.sh [BUILD-DIR]
set -e
build=${1:-build}
"$build/bench-ftfont"
