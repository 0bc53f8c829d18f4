#!/bin/bash
# hexcvt against xxd on the same 100 MB of random bytes: encoding to the
# dump, and decoding the dump back.  Best wall-clock of RUNS runs, seconds.
# usage: bench/hexcvt.sh [BUILD-DIR] [RUNS]
set -e
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v xxd >/dev/null || { echo "hexcvt.sh: xxd is not installed"; exit 1; }
head -c 100000000 /dev/urandom > "$work/data"
"$build/hexcvt" "$work/data" > "$work/dump"

. "$(dirname "$0")/timing.bash"
row() {
  awk -v name="$1" -v a="$2" -v b="$3" \
    'BEGIN { printf "%-8s hexcvt %6.2f s   xxd %6.2f s   hexcvt/xxd %5.2f\n", name, a / 1e6, b / 1e6, a / b }'
}
echo "== 100 MB of random bytes, best of $runs"
row encode "$(best_s sh -c "'$build/hexcvt' '$work/data' > /dev/null")" \
  "$(best_s sh -c "xxd '$work/data' > /dev/null")"
row decode "$(best_s sh -c "'$build/hexcvt' -de '$work/dump' > /dev/null")" \
  "$(best_s sh -c "xxd -r '$work/dump' > /dev/null")"
