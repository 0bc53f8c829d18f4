#!/usr/bin/env python3
# make_tag leaves a name implicit in qtags only when the search text ends with
# it (one trailing name-breaking byte aside) right after a name-breaking byte
# or at its start, and the name holds no such byte.
import os
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases, entry, section  # noqa: E402

BREAKERS = ["\0", "\t", "\n", "\f", "\r", " ", "(", ")", ",", ";", "="]
IMPLICIT, EXPLICIT, UNNAMED = "implicit", "explicit", "unnamed"

# (name or None, name length, line, search-text length, expected)
CASES = [
    ("foo", 3, "int foo (int x)", 8, IMPLICIT),
    ("bar", 3, "int Foo::bar(int x)", 13, EXPLICIT),
    ("Foo::bar", 8, "int Foo::bar(int x)", 13, IMPLICIT),
    ("foo", 3, "foo", 3, IMPLICIT),
    ("foo", 3, "foo bar", 7, EXPLICIT),
    ("foo", 3, "foo((", 5, EXPLICIT),
    ("foobar", 6, "bar", 3, EXPLICIT),
    ("foobar", 3, "x foo", 5, IMPLICIT),
    ("set=x", 5, "(defvar set=x 1)", 14, EXPLICIT),
    ("", 0, "int x;", 6, UNNAMED),
    (None, 0, "int y;", 6, UNNAMED),
]
CASES += [("a%sb" % c, 3, "x a%sb" % c, 5, EXPLICIT) for c in BREAKERS]
CASES += [("foo", 3, "x%sfoo" % c, 5, IMPLICIT) for c in BREAKERS]
CASES += [("foo", 3, "foo%sx" % c, 4, IMPLICIT) for c in BREAKERS]
CASES += [("foo", 3, "x%sfoo" % c, 5, EXPLICIT) for c in [":", ".", "-", "_", "x", "$"]]


def escape(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r") \
        .replace("\f", "\\f").replace("\0", "\\0")


def stored(s):
    return s.split("\0")[0]  # the writer stops at a NUL


c = Cases()
c.fresh("make_tag names")
stdin = "".join("%s\t%d\t%s\t%d\n" % ("-" if name is None else escape(name), nlen, escape(line), llen)
                for name, nlen, line, llen, _ in CASES).encode()
want = section("a.c", *(entry(stored(line[:llen]), i + 1, 0, stored(name[:nlen]) if kind == EXPLICIT else None)
                        for i, (name, nlen, line, llen, kind) in enumerate(CASES)))
c.expect([os.path.join(os.environ["BINDIR"], "qtags-make-tag-check")], stdin=stdin, out=want)
c.done()
