#!/bin/bash
# --version names the build's version and a two-line notice, and exits 0.
set -e
want=$(sed -n 's/^set(RERID_VERSION \(.*\))$/\1/p' "$SRCDIR/CMakeLists.txt")
out=$("$PROG" --version)
[ "$(printf '%s\n' "$out" | head -1)" = "qbrowse (rerid) $want" ] || { echo "first line: $out"; exit 1; }
[ "$(printf '%s\n' "$out" | wc -l)" -eq 3 ] || { echo "lines: $out"; exit 1; }
