#!/bin/bash
# The editor's reader gives every fixture's database back: rerid --batch loads
# each with load-read-function and checks the vectors' shapes and fields.
set -e
[ -x "$BINDIR/rerid" ] || { echo "no rerid in $BINDIR"; exit 77; }
dbs=
for c in classes regexps scopes diagnostics cycle progress; do
  mkdir -p "$c" && cp -r "$TESTDIR/$c/in/." "$c/"
  (cd "$c" && "$PROG" -o ../$c.db $(ls) 2>/dev/null && "$PROG" -s -x -n -o ../$c-sxn.db $(ls) 2>/dev/null)
  dbs="$dbs \"$PWD/$c.db\" \"$PWD/$c-sxn.db\""
done
mkdir 'd"ir\x' && printf 'int v;\n' > 'd"ir\x/q"uo\te.h'
"$PROG" -o quoted.db 'd"ir\x/q"uo\te.h'
dbs="$dbs \"$PWD/quoted.db\""
"$BINDIR/rerid" --batch -l "$SRCDIR/test/harness.ol" --eval "(setq qbrowse-databases (list $dbs))" \
  -l "$TESTDIR/readback.ol" -f harness-report
