#!/bin/bash
# Loading fonts for 1,000 faces (families x weights x sizes) on an X frame
# through the Xft back end, cold and warm, beside FcFontMatch and
# XftFontOpenPattern called directly for the same requests, on a private
# X server.
# usage: bench/fonts.sh [BUILD-DIR]
set -e
build=${1:-build}
here=$(dirname "$0")
"$here/../test/x11/with-xvfb" -- "$build/bench-fonts"
