#!/bin/bash
# Lisp hash tables against std::unordered_map: 10^6 inserts and lookups with
# fixnum and string keys, in one run; then the same from byte-code loops next
# to Python dict loops over the same keys (`d[k] = i' and `d.get(k)', the
# counterparts of puthash and gethash with its default), string lookups
# through fresh copies on both sides.  Python's found count must agree.
# usage: bench/hash-tables.sh [BUILD-DIR] [KEYS]
set -e
build=${1:-build}
n=${2:-1000000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo "== hash tables (native calls of puthash/gethash, no Lisp evaluated)"
"$build/bench-hash-tables" "$n" | tee "$tmp/rerid" | grep -v '^bytecode'
read -r found of < <(sed -n 's/.*(found \([0-9]*\) of \([0-9]*\).*/\1 \2/p' "$tmp/rerid")
[ "$found" = "$of" ] || { echo "rerid found $found of $of keys"; exit 1; }
if ! command -v python3 >/dev/null; then
  echo "python3 not installed: byte code comparison skipped"
  exit 0
fi
cat >"$tmp/dict.py" <<'PY'
import sys, time
n = int(sys.argv[1])
keys, x, m = [], 0x9E3779B97F4A7C15, (1 << 64) - 1
for i in range(n):  # the benchmark's key generator
    x ^= (x << 13) & m
    x ^= x >> 7
    x ^= (x << 17) & m
    keys.append((x >> 4) ^ i)
skeys = ["key-%d" % k for k in keys]
scopies = ["".join(["key-", str(k)]) for k in keys]
def put(d, keys):
    for i in range(len(keys)):
        d[keys[i]] = i
def get(d, keys):
    c = 0
    for i in range(len(keys)):
        if d.get(keys[i]) is not None:
            c += 1
    return c
def ns(f, *args):
    t = time.perf_counter(); v = f(*args); return (time.perf_counter() - t) * 1e9 / n, v
d, s = {}, {}
fp, _ = ns(put, d, keys)
fg, c1 = ns(get, d, keys)
sp, _ = ns(put, s, skeys)
sg, c2 = ns(get, s, scopies)
print(fp, fg, sp, sg, c1 + c2)
# Short keys through fresh copies, in rounds: the rounds' times, one line.
short = {}
put(short, ["k%d" % i for i in range(n)])
copies = ["".join(["k", str(i)]) for i in range(n)]
times = []
for r in range(5):
    t, c = ns(get, short, copies)
    assert c == n
    times.append(t)
print(" ".join("%.1f" % t for t in times))
PY
python3 "$tmp/dict.py" "$n" >"$tmp/python"
read -r pfp pfg psp psg pfound < <(sed -n 1p "$tmp/python")
read -r bfp bfg bsp bsg < <(awk '/^bytecode/ {print $4, $6, $9, $11}' "$tmp/rerid")
[ "$pfound" -eq $((2 * n)) ] || { echo "python found $pfound of $((2 * n))"; exit 1; }
echo "== from byte code next to a Python dict (python found $pfound of $((2 * n)))"
awk -v a="$bfp" -v b="$pfp" -v c="$bfg" -v d="$pfg" -v e="$bsp" -v f="$psp" -v g="$bsg" -v h="$psg" 'BEGIN {
  printf "%-28s rerid %7.1f ns/op   python %7.1f ns/op   ratio %.2f\n", "fixnum keys: puthash", a, b, a / b
  printf "%-28s rerid %7.1f ns/op   python %7.1f ns/op   ratio %.2f\n", "fixnum keys: gethash", c, d, c / d
  printf "%-28s rerid %7.1f ns/op   python %7.1f ns/op   ratio %.2f\n", "string keys: puthash", e, f, e / f
  printf "%-28s rerid %7.1f ns/op   python %7.1f ns/op   ratio %.2f\n", "string keys: gethash", g, h, g / h }'
# Short keys: rerid's rounds against Python's, least and median.
read -r -a ours < <(sed -n 's/^short-keys gethash ns\/op //p' "$tmp/rerid")
read -r -a theirs < <(sed -n 2p "$tmp/python")
least() { printf '%s\n' "$@" | sort -g | head -1; }
middle() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
awk -v a="$(least "${ours[@]}")" -v b="$(least "${theirs[@]}")" -v c="$(middle "${ours[@]}")" -v d="$(middle "${theirs[@]}")" 'BEGIN {
  printf "%-28s rerid %7.1f ns/op   python %7.1f ns/op   ratio %.2f (medians)\n", "short keys \"k0\"...: gethash", c, d, c / d
  printf "bench-ratio gethash-short-keys-vs-python %.2f %.2f\n", a / b, c / d }'
