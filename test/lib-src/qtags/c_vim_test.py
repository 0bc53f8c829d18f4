#!/usr/bin/env python3
# vim reads vitags' file of a C source holding every kind of tag: function
# tags through their search commands (with '/' and '\' in the line, a
# 50-byte cut and a K&R definition), the others through their line numbers.
import os
import shutil
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases, vim_line, write  # noqa: E402

if not shutil.which("vim"):
    print("vim is not installed")
    sys.exit(77)

SOURCE = [
    "/* nothing on line 1 */",                                          # 1
    "#define LIMIT 10",                                                 # 2
    "#define TWICE(x) ((x) * 2)",                                       # 3
    "typedef unsigned long count_t;",                                   # 4
    "struct point { int px; int py; };",                                # 5
    "union cell { int ci; char *cs; };",                                # 6
    "enum colour { RED, GREEN };",                                      # 7
    "int total = 0;",                                                   # 8
    "int divide (int a) { return a / 2; } /* a\\b */",                  # 9
    "static int a_function_whose_line_is_much_longer_than_fifty (void)",  # 10
    "{ return 0; }",                                                    # 11
    "int old_style (a) int a; { return a; }",                           # 12
    'DEFUN ("car", Fcar, Scar, 1, 1, 0, doc) { }',                      # 13
    "int divide2 (int a) { return a / 2; }",                            # 14
]
TAGS = {"LIMIT": 2, "TWICE": 3, "count_t": 4, "point": 5, "px": 5, "py": 5, "cell": 6, "ci": 6, "cs": 6,
        "colour": 7, "RED": 7, "GREEN": 7, "total": 8, "divide": 9,
        "a_function_whose_line_is_much_longer_than_fifty": 10, "old_style": 12, "Fcar": 13, "car": 13,
        "divide2": 14}


c = Cases()
for label, args in [("forward", []), ("backward", ["-B"])]:
    c.fresh(label)
    write("kinds.c", "\n".join(SOURCE) + "\n")
    c.expect(["vitags", *args, "kinds.c"])
    names = sorted(line.split("\t")[0] for line in open("tags").read().splitlines())
    c.check("tag names", names, sorted(TAGS))
    for name, line in TAGS.items():
        c.check(f"vim -t {name}", vim_line(name), line)
c.done()
