#!/bin/bash
# Unicode property lookups beside ICU's, and the cost of expanding blocks.
# usage: bench/uniprop.sh [BUILD-DIR] [LOOKUPS]
set -e
build=${1:-build}
"$build/bench-uniprop" "${2:-10000000}"
