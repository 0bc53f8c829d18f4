# 1 MiB of fixed pseudo-random bytes survives every grouping, and the dump
# speaks the common hex-dump dialect both ways.
set -eu
python3 -c 'import random, sys; random.seed(20); sys.stdout.buffer.write(random.randbytes(1 << 20))' > data
for bits in 8 16 32 64; do
  hexcvt -group-by-$bits-bits data | hexcvt -de -group-by-$bits-bits | cmp - data
  xxd -g $((bits / 8)) data | hexcvt -de -group-by-$bits-bits | cmp - data
done
hexcvt data | xxd -r | cmp - data
# Named files are read in text mode for decoding: the same bytes again.
hexcvt -group-by-32-bits data > dump
hexcvt -de -group-by-32-bits dump | cmp - data
