#!/bin/bash
# qtags and vitags over /usr/include against two floors measured in the same
# run on the same files: reading them (cat) and scanning every line for
# definition-like text (grep).  Wall time is the best of RUNS runs; peak
# memory comes from /usr/bin/time.  Then vitags on files of sorted #defines,
# which show how inserting names grows with their number.
# usage: bench/qtags.sh [BUILD-DIR] [RUNS]
set -e
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -x /usr/bin/time ] || { echo "qtags.sh: /usr/bin/time is not installed (package time)"; exit 1; }
find /usr/include -type f | LC_ALL=C sort > "$work/all"
awk 'NR % 2 == 0' "$work/all" > "$work/half"

best_us() {
  local best=""
  for ((i = 0; i < runs; i++)); do
    local t0 t1
    t0=${EPOCHREALTIME/./}
    sh -c "$1" || true
    t1=${EPOCHREALTIME/./}
    local us=$((t1 - t0))
    if [ -z "$best" ] || [ "$us" -lt "$best" ]; then best=$us; fi
  done
  echo "$best"
}
peak_kb() { /usr/bin/time -f %M -o "$work/rss" sh -c "$1" >/dev/null 2>&1 || true; tail -1 "$work/rss"; }

cmd_cat="xargs -d '\n' cat < '$work/all' > /dev/null"
cmd_grep="xargs -d '\n' grep -cE '^[A-Za-z_].*\(' < '$work/all' > /dev/null"
cmd_qtags() { echo "'$build/qtags' -o '$work/TAGS' - < '$work/$1'"; }
cmd_vitags() { echo "'$build/vitags' -o '$work/tags' - < '$work/$1'"; }

sh -c "$(cmd_qtags all)"
qtags_tags=$(tr -cd '\177' < "$work/TAGS" | wc -c)
sh -c "$(cmd_vitags all)"
vitags_tags=$(wc -l < "$work/tags")
t_cat=$(best_us "$cmd_cat")
t_grep=$(best_us "$cmd_grep")
t_q=$(best_us "$(cmd_qtags all)")
t_v=$(best_us "$(cmd_vitags all)")
m_cat=$(peak_kb "$cmd_cat")
m_grep=$(peak_kb "$cmd_grep")
m_q=$(peak_kb "$(cmd_qtags all)")
m_v=$(peak_kb "$(cmd_vitags all)")
m_q_half=$(peak_kb "$(cmd_qtags half)")
m_v_half=$(peak_kb "$(cmd_vitags half)")
sh -c "$(cmd_vitags half)"
vitags_half_tags=$(wc -l < "$work/tags")

echo "== /usr/include: $(wc -l < "$work/all") files, $(du -sh /usr/include | cut -f1), best of $runs"
awk -v c="$t_cat" -v g="$t_grep" -v q="$t_q" -v v="$t_v" -v nq="$qtags_tags" -v nv="$vitags_tags" \
    -v mc="$m_cat" -v mg="$m_grep" -v mq="$m_q" -v mv="$m_v" 'BEGIN {
  printf "%-7s %8s %10s %12s %10s %9s\n", "", "wall s", "tags", "tags/s", "peak KB", "wall/grep"
  printf "%-7s %8.2f %10s %12s %10d %9.2f\n", "cat", c / 1e6, "-", "-", mc, c / g
  printf "%-7s %8.2f %10s %12s %10d %9.2f\n", "grep", g / 1e6, "-", "-", mg, 1
  printf "%-7s %8.2f %10d %12.0f %10d %9.2f\n", "qtags", q / 1e6, nq, nq / (q / 1e6), mq, q / g
  printf "%-7s %8.2f %10d %12.0f %10d %9.2f\n", "vitags", v / 1e6, nv, nv / (v / 1e6), mv, v / g
}'
echo "== peak memory, half the files against all of them"
awk -v qh="$m_q_half" -v q="$m_q" -v vh="$m_v_half" -v v="$m_v" -v nh="$vitags_half_tags" -v n="$vitags_tags" \
  'BEGIN { printf "qtags  %d KB -> %d KB (x%.2f)\nvitags %d KB -> %d KB (x%.2f) for %d -> %d tags (x%.2f)\n",
           qh, q, q / qh, vh, v, v / vh, nh, n, n / nh }'

echo "== vitags on sorted #defines, best of $runs"
for n in 10000 40000; do
  awk -v n=$n 'BEGIN { for (i = 0; i < n; i++) printf "#define D%07d %d\n", i, i }' > "$work/d$n.h"
done
t10=$(best_us "'$build/vitags' -o '$work/tags' '$work/d10000.h'")
t40=$(best_us "'$build/vitags' -o '$work/tags' '$work/d40000.h'")
awk -v a="$t10" -v b="$t40" 'BEGIN {
  printf "10000 defines %7.3f s   40000 defines %7.3f s   growth x%.1f (x4 is linear, x16 quadratic)\n",
         a / 1e6, b / 1e6, b / a }'
