#!/bin/bash
# PBM, PGM and PPM files of 1 to 16 megapixels, plain and raw, loaded through
# `image-size' with a cleared cache on a private X server, beside netpbm's
# pamtopnm reading the same files in the same run.  Goal: within 2x.
# usage: bench/images.sh [BUILD-DIR] [RUNS]
set -e
build=${1:-build}
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.bash"
command -v pamtopnm >/dev/null || { echo "images: pamtopnm missing (scripts/install-deps)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-images.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The files: every raw kind at 1, 4 and 16 megapixels, the plain kinds at 1.
/usr/bin/python3 - "$work" <<'PY'
import random, sys
out = sys.argv[1]
rng = random.Random(109)
def write(kind, w, h, maxval=255):
    name = f"{out}/p{kind}-{w}x{h}-{maxval}.pnm"
    per = 3 if kind in (3, 6) else 1
    with open(name, "wb") as f:
        f.write(f"P{kind}\n{w} {h}\n".encode())
        if kind not in (1, 4):
            f.write(f"{maxval}\n".encode())
        if kind == 4:
            f.write(rng.randbytes(((w + 7) // 8) * h))
        elif kind in (5, 6):
            f.write(rng.randbytes(w * h * per * (2 if maxval > 255 else 1)))
        else:
            top = 1 if kind == 1 else maxval
            row = " ".join(str(rng.randint(0, top)) for _ in range(w * per))
            for _ in range(h):
                f.write(row.encode() + b"\n")
for side in (1024, 2048, 4096):
    for kind in (4, 5, 6):
        write(kind, side, side)
write(5, 2048, 2048, 65535)
write(6, 2048, 2048, 65535)
for kind in (1, 2, 3):
    write(kind, 1024, 1024)
PY

files=("$work"/*.pnm)
[ -x "$build/bench-images" ] || { echo "images: $build/bench-images missing"; exit 1; }
declare -A ours
while read -r name us; do ours[$name]=$us; done < <("$here/../test/x11/with-xvfb" -- "$build/bench-images" "$runs" "${files[@]}")
printf "%-28s %12s %12s %7s\n" file rerid-us pamtopnm-us ratio
for f in "${files[@]}"; do
  theirs=$(best_s sh -c 'pamtopnm "$1" >/dev/null' sh "$f")
  mine=${ours[$f]:?bench-images gave no time for $f}
  printf "%-28s %12s %12s %7s\n" "$(basename "$f")" "$mine" "$theirs" "$(awk -v a="$mine" -v b="$theirs" 'BEGIN{printf "%.2f", a/b}')"
done
