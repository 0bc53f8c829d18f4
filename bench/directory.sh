#!/bin/bash
# Listing a directory of 100,000 entries: `directory-files' unsorted (NOSORT)
# beside `ls -f', and sorted beside `LC_ALL=C ls' (both of coreutils, which
# sort by bytes as string-lessp sorts by characters), in the same run.  The
# rerid figures are whole batch runs less a run that lists nothing, so that
# start-up is not counted; ls prints to /dev/null.  Best of RUNS, wall-clock ms.
# usage: bench/directory.sh [BUILD-DIR] [RUNS] [ENTRIES]
set -e
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
entries=${3:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/timing.bash"

dir="$work/many"
mkdir "$dir"
# Names in no particular order, as a real directory holds them.
(cd "$dir" && seq 1 "$entries" | awk '{ printf "file-%08d.%s\n", ($1 * 7919) % 1000003, ($1 % 3 ? "c" : "o") }' |
   xargs touch)

quiet() { "$@" >/dev/null 2>&1; }
start=$(best_s quiet "$build/rerid" --batch --eval nil)
unsorted=$(best_s quiet "$build/rerid" --batch --eval "(directory-files \"$dir\" nil nil t)")
sorted=$(best_s quiet "$build/rerid" --batch --eval "(directory-files \"$dir\")")
ls_f=$(best_s quiet ls -f "$dir")
ls_c=$(best_s quiet env LC_ALL=C ls "$dir")
got=$("$build/rerid" --batch --eval "(princ (length (directory-files \"$dir\")))")

echo "== directory-files of $got entries, best of $runs (wall-clock ms; rerid less its start-up of $((start / 1000)) ms)"
row() {
  awk -v name="$1" -v r="$2" -v s="$start" -v y="$3" -v yname="$4" \
    'BEGIN { printf "%-34s %8.2f ms   %-14s %8.2f ms   ratio %5.2f\n", name, (r - s) / 1000, yname, y / 1000, (r - s) / y }'
}
row "directory-files NOSORT" "$unsorted" "$ls_f" "ls -f"
row "directory-files sorted" "$sorted" "$ls_c" "LC_ALL=C ls"
