#!/bin/bash
# An input larger than the memory allowed ends the run with "out of memory"
# and status 1.  Sanitizer builds reserve more address space than the limit.
if ldd "$PROG" 2>/dev/null | grep -q 'libasan'; then exit 77; fi
truncate -s 200M big.h
out=$( (ulimit -v 100000; "$PROG" -o db big.h) 2>&1 )
status=$?
[ $status -eq 1 ] || { echo "status $status: $out"; exit 1; }
[ "$out" = "big.h:1: out of memory" ] || { echo "message: $out"; exit 1; }
