#!/bin/bash
# PBM, PGM and PPM files of 1 to 16 megapixels, plain and raw, and PNG, JPEG,
# TIFF and XPM files of 1 to 16 megapixels, loaded through `image-size' with
# a cleared cache on a private X server, beside a decoder reading the same
# files in the same run: netpbm's pamtopnm, pngtopnm and xpmtoppm, djpeg
# and tiff2rgba.  Goal: within 2x of each.
# usage: bench/images.sh [BUILD-DIR] [RUNS]
set -e
build=${1:-build}
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.bash"
for tool in pamtopnm pngtopnm xpmtoppm djpeg tiff2rgba; do
  command -v $tool >/dev/null || { echo "images: $tool missing (scripts/install-deps)"; exit 1; }
done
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

# The library formats, from smooth pictures (noise would make every codec
# slow alike): 1, 4 and 16 megapixels; XPM at 1 and 4 with 64 colours.
/usr/bin/python3 - "$work" <<'PY'
import sys
from PIL import Image
out = sys.argv[1]
def picture(side):
    im = Image.linear_gradient("L").resize((side, side))
    return Image.merge("RGB", (im, im.rotate(90), im.rotate(180)))
for side in (1024, 2048, 4096):
    im = picture(side)
    im.save(f"{out}/rgb-{side}.png")
    im.save(f"{out}/rgb-{side}.jpg", quality=90)
    im.save(f"{out}/rgb-{side}.tif")
for side in (1024, 2048):
    im = picture(side).quantize(64).convert("RGB")
    colors = sorted({c for _, c in im.getcolors(64)})
    code = {c: "%02d" % i for i, c in enumerate(colors)}
    with open(f"{out}/rgb-{side}.xpm", "w") as f:
        f.write('/* XPM */\nstatic char *p[] = {\n"%d %d %d 2",\n' % (side, side, len(colors)))
        for c in colors:
            f.write('"%s c #%02x%02x%02x",\n' % (code[c], *c))
        px = im.load()
        for y in range(side):
            f.write('"' + "".join(code[px[x, y]] for x in range(side)) + '",\n')
        f.write("};\n")
PY

files=("$work"/*.pnm "$work"/*.png "$work"/*.jpg "$work"/*.tif "$work"/*.xpm)
[ -x "$build/bench-images" ] || { echo "images: $build/bench-images missing"; exit 1; }
declare -A ours
while read -r name us; do ours[$name]=$us; done < <("$here/../test/x11/with-xvfb" -- "$build/bench-images" "$runs" "${files[@]}")
printf "%-28s %12s %12s %7s  %s\n" file rerid-us theirs-us ratio yardstick
for f in "${files[@]}"; do
  case $f in
    *.png) tool="pngtopnm" ;;
    *.jpg) tool="djpeg -colors 256" ;;
    *.tif) tool="tiff2rgba" ;;
    *.xpm) tool="xpmtoppm" ;;
    *) tool="pamtopnm" ;;
  esac
  if [ "$tool" = tiff2rgba ]; then
    theirs=$(best_s sh -c 'tiff2rgba "$1" "$2"' sh "$f" "$work/out.tif")
  else
    theirs=$(best_s sh -c "$tool"' "$1" >/dev/null 2>&1' sh "$f")
  fi
  mine=${ours[$f]:?bench-images gave no time for $f}
  printf "%-28s %12s %12s %7s  %s\n" "$(basename "$f")" "$mine" "$theirs" "$(awk -v a="$mine" -v b="$theirs" 'BEGIN{printf "%.2f", a/b}')" "$tool"
  # Both figures are best times: the ratio stands for the least and the median.
  base=$(basename "$f")
  awk -v n="image-${base%.*}-${base##*.}" -v a="$mine" -v b="$theirs" 'BEGIN { printf "bench-ratio %s %.2f %.2f\n", n, a / b, a / b }' >>"$work/ratios"
done
cat "$work/ratios"
