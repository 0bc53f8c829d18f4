#!/bin/bash
# Deep nesting of namespaces, extern "C" blocks and classes, and a long chain
# of inheritance, neither exhaust the stack; what follows a deep block is
# still read, and the chain is written whole.
set -e
for open in 'namespace n {' 'extern "C" {' 'struct s {'; do
  python3 -c "import sys; n = 50000; sys.stdout.write(sys.argv[1] * n + '}' * n + ' class After { };')" "$open" > deep.h
  "$PROG" -x -o db deep.h || { echo "$open: status $?"; exit 1; }
  grep -q '\[qbrowse-cs "After" () 0"deep.h"' db || { echo "$open: After missing"; exit 1; }
done
python3 -c "
print('class c0 { public: virtual void f(); };')
for i in range(1, 5001): print('class c%d : public c%d { void f(); };' % (i, i - 1))" > chain.h
"$PROG" -x -o db chain.h
# The flag is spread down the whole chain.
[ "$(grep -c '\[qbrowse-ms "f" () 1 ' db)" -eq 5001 ] || { echo "f not virtual all along"; exit 1; }
[ "$(grep -o '\[qbrowse-ts ' db | wc -l)" -eq 5002 ] || { echo "trees: $(grep -o '\[qbrowse-ts ' db | wc -l)"; exit 1; }
