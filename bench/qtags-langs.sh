#!/bin/bash
# qtags over the Python and Perl libraries of the machine against grep
# counting the definition-like lines of the same files, in the same run.
# Best wall-clock of RUNS runs, seconds.
# usage: bench/qtags-langs.sh [BUILD-DIR] [RUNS]
set -e
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find /usr/lib/python3* -name '*.py' -type f > "$work/py" 2>/dev/null || true
find /usr/share/perl -name '*.p[ml]' -type f > "$work/pl" 2>/dev/null || true
cat "$work/py" "$work/pl" > "$work/all"
[ -s "$work/all" ] || { echo "qtags-langs.sh: no Python or Perl library found"; exit 1; }
bytes=$(xargs -d '\n' cat < "$work/all" | wc -c)

. "$(dirname "$0")/timing.bash"
row() {
  awk -v name="$1" -v a="$2" -v b="$3" \
    'BEGIN { printf "%-8s qtags %6.2f s   grep %6.2f s   qtags/grep %5.2f\n", name, a / 1e6, b / 1e6, a / b }'
}
qtags_run() { "$build/qtags" -o "$work/TAGS" - < "$1"; }
grep_run() { xargs -d '\n' grep -cE '^\s*(def|class|sub) ' < "$1" > /dev/null || true; }
echo "== $(wc -l < "$work/py") Python and $(wc -l < "$work/pl") Perl files, $((bytes / 1000000)) MB, best of $runs"
for set in py pl all; do
  [ -s "$work/$set" ] || continue
  row "$set" "$(best_s qtags_run "$work/$set")" "$(best_s grep_run "$work/$set")"
done
