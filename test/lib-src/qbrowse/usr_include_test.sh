#!/bin/bash
# Every header under /usr/include/c++ goes through one run: it must finish
# with status 0, write a database, and raise no sanitizer report.
[ -d /usr/include/c++ ] || exit 77
find /usr/include/c++ -type f | sort > names
"$PROG" -o db -f names 2> errors
status=$?
[ $status -eq 0 ] || { echo "status $status"; tail -5 errors; exit 1; }
head -c 12 db | grep -q "^\[qbrowse-hs " && grep -q "\[qbrowse-ts \[qbrowse-cs " db || { echo "no database"; exit 1; }
if grep -E 'runtime error|Sanitizer' errors; then exit 1; fi
exit 0
