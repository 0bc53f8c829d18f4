#!/usr/bin/env python3
# Reaching the C-family entry points: through each suffix and through -l,
# a Yacc grammar tagged after the C file generated from it, and a file
# without a suffix tagged in the C pass after Fortran found nothing.
import os
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases, entry, section, write  # noqa: E402

c = Cases()
# With -Q the member's name tells the entry point: unqualified in plain C
# (C, Objective-C, Pro*C, Yacc), "::" in C++ and C*, "." in Java.
SRC = "struct s { int m; };\n"
M = "struct s { int m;"


def tags(fname, member):
    return section(fname, entry("struct s ", 1, 0), entry(M, 1, 0, None if member == "m" else member))


ROWS = [("c", "a.c", "m"), ("c", "a.h", "m"), ("c++", "a.cc", "s::m"), ("c++", "a.hpp", "s::m"),
        ("c++", "a.H", "s::m"), ("c*", "a.cs", "s::m"), ("c*", "a.hs", "s::m"), ("java", "a.java", "s.m"),
        ("objc", "a.lm", "m"), ("objc", "a.m", "m"), ("proc", "a.pc", "m"), ("yacc", "a.y", "m"),
        ("yacc", "a.yy", "m")]
c.fresh("suffixes")
names = [n for _, n, _ in ROWS]
for n in names:
    write(n, SRC)
c.expect(["qtags", "-o", "-", "-Q", *names], out=b"".join(tags(n, m) for _, n, m in ROWS))

c.fresh("-l")
args, want = [], b""
for i, (lang, _, member) in enumerate(ROWS):
    name = f"f{i}.txt"
    write(name, SRC)
    args += ["-l", lang, name]
    want += tags(name, member)
c.expect(["qtags", "-o", "-", "-Q", *args], out=want)

# The .c file lends a tag to the grammar through #line; tagging the grammar
# afterwards replaces the borrowed tags with its own.
GRAM_C = '#line 4 "gram.y"\nint rule_helper;\n#line 3 "gram.c"\nint generated;\n'
GRAM_Y = "%%\nexpr : X ;\n%%\nint rule_helper;\n"
generated = section("gram.c", entry("int generated;", 3, GRAM_C.index("int generated")))
c.fresh("grammar borrowed")
write("gram.c", GRAM_C)
c.expect(["qtags", "-o", "-", "gram.c"], out=generated + section("gram.y", entry("int rule_helper;", 4)))
c.fresh("grammar after its C file")
write("gram.c", GRAM_C)
write("gram.y", GRAM_Y)
c.expect(["qtags", "-o", "-", "gram.c", "gram.y"],
         out=generated + section("gram.y", entry("expr ", 2, 3),
                                 entry("int rule_helper;", 4, GRAM_Y.index("int rule_helper"))))

# No suffix: Fortran first, then C (C++ with -C) when Fortran found nothing.
c.fresh("no suffix")
write("noext", SRC)
c.expect(["qtags", "-o", "-", "-Q", "noext"], out=tags("noext", "m"))
c.expect(["qtags", "-o", "-", "-Q", "-C", "noext"], out=tags("noext", "s::m"))

c.done()
