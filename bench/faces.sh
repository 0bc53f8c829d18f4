#!/bin/bash
# The faces of buffer positions walked over a large buffer with many face
# changes and overlays, beside a walk that only finds the changes and the
# overlays at the same stops; and the cost of realizing text-terminal faces.
# usage: bench/faces.sh [BUILD-DIR] [MEGABYTES]
set -e
build=${1:-build}
"$build/bench-faces" "${2:-1}"
