#!/bin/bash
# Loading fonts for 1,000 faces (families x weights x sizes) on an X frame
# through the Xft back end, cold and warm, beside FcFontMatch and
# XftFontOpenPattern called directly for the same requests, on a private
# X server; ROUNDS runs, each cold once.  Goal: cold within 2x the yardstick.
# usage: bench/fonts.sh [BUILD-DIR] [ROUNDS]
set -e
build=${1:-build}
rounds=${2:-3}
here=$(dirname "$0")
ratios=()
for ((r = 0; r < rounds; r++)); do
  out=$("$here/../test/x11/with-xvfb" -- "$build/bench-fonts")
  echo "$out"
  ratios+=("$(echo "$out" | sed -n 's/^fonts: cold\/yardstick \([0-9.]*\)x.*/\1/p')")
done
printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 }
  END { printf "bench-ratio fonts-cold %.2f %.2f\n", v[1], (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
