#!/usr/bin/env python3
# Choosing a file's language, seen through {LANG} regexps that fire only on
# files of that language: suffixes, whole names, "#!" lines, the
# case-insensitive step, the Fortran-then-C retry, Objective-C or Mercury
# (compressed and on standard input too), -l, and a metasource read after the
# file generated from it.
import os
import subprocess
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases, entry, section, empty_section, vi_line, write  # noqa: E402

c = Cases()
LANGS = ["ada", "asm", "c", "c++", "c*", "cobol", "erlang", "forth", "fortran", "go", "html", "java", "lisp", "lua",
         "makefile", "objc", "mercury", "pascal", "perl", "php", "postscript", "proc", "prolog", "python", "ruby",
         "rust", "scheme", "tex", "texinfo", "yacc", "none"]


MERCURY = ":- module foo.\n"


def regexps(langs):
    return [a for lang in langs for a in ("-r", "{%s}/x/%s/" % (lang, lang))]


def tagged(files, langs, extra=()):
    """Expected output: each file (name, first-line text or None, language or
    None) gets a tag named for its language on its line "x"."""
    out, empty = b"", b""
    for name, first, lang in files:
        if lang is None:
            empty = empty_section(name) + empty
        elif first is None:
            out += section(name, entry("x", 1, 0, lang))
        else:
            # The Mercury scanner tags the module declaration too.
            decl = (entry(":- module foo", 1, 0),) if first == MERCURY.rstrip("\n") else ()
            out += section(name, *decl, entry("x", first.count("\n") + 2, len(first) + 1, lang))
    return out + empty


def run_choice(label, files, langs, args=(), **kw):
    c.fresh(label)
    for name, first, _ in files:
        write(name, (first + "\n" if first is not None else "") + "x\n")
    c.expect(["qtags", "-o", "-", *args, *regexps(langs), *[f[0] for f in files]],
             out=tagged(files, langs), **kw)


NO_FORTRAN = [l for l in LANGS if l != "fortran"]

# By name: suffixes exactly, whole names before suffixes, then the same
# ignoring case; table order breaks ties.
run_choice("names", [
    ("a.c", None, "c"), ("a.h", None, "c"), ("a.cc", None, "c++"), ("a.C", None, "c++"), ("a.S", None, "asm"),
    ("a.s", None, "asm"), ("a.pl", None, "perl"), ("a.py", None, "python"), ("a.lm", None, "objc"),
    ("a.ol", None, "lisp"), ("a.cs", None, "c*"), ("a.pc", None, "proc"), ("a.rs", None, "rust"),
    ("Makefile", None, "makefile"), ("KRUMakefile", None, "makefile"), ("Makefile.in", None, "makefile"),
    ("d.c/Makefile", None, "makefile"), ("Rakefile", None, "ruby"), ("MAKEFILE", None, "makefile"),
    ("b.PY", None, "python"), ("b.Pl", None, "perl"), ("a.LUA", None, "lua"), ("a.f90", None, None),
    ("noext", None, "c"),
], NO_FORTRAN)

# "#!" lines, with and without env; a name still wins over them.
run_choice("sharp-bang", [
    ("s1", "#!/usr/bin/perl -w", "perl"), ("s2", "#! /usr/bin/env python", "python"),
    ("s3", "#!/usr/bin/env python3", "c"), ("s4", "#!ruby -w", "ruby"), ("s5", "#! lua", "lua"),
    ("s6", "#!/bin/sh", "c"), ("s7.py", "#!/usr/bin/perl", "python"), ("s8", "#!", "c"),
    ("s9", "#!/usr/bin/env", "c"),
], NO_FORTRAN)

# The retry: Fortran first, C (or C++ under -C) only when Fortran found nothing.
run_choice("fortran found", [("u1", None, "fortran"), ("u2", "#!/bin/sh", "fortran")], LANGS)
run_choice("c++ after fortran", [("u1", None, "c++")], NO_FORTRAN, args=["-C"])

# -l names the language of the files that follow; "auto" gives the choice back.
c.fresh("-l")
for n in ("a.c", "b.c", "c.c"):
    write(n, "x\n")
c.expect(["qtags", "-o", "-", *regexps(LANGS), "-l", "python", "a.c", "-l", "auto", "b.c", "-l", "none", "c.c"],
         out=section("a.c", entry("x", 1, 0, "python")) + section("b.c", entry("x", 1, 0, "c"))
         + section("c.c", entry("x", 1, 0, "none")))

# A ".m" file is Mercury or Objective-C by its text.
run_choice("objc or mercury", [
    ("m1.m", ":- module foo.", "mercury"), ("m2.m", "#import <a>", "objc"), ("m3.m", "  @end", "objc"),
    ("m4.m", "% c\n% d\ny.", "mercury"), ("m5.m", None, "objc"), ("m6.m", "a :- b.\nc :- d.", "mercury"),
    ("m7.m", "/* :- */ %\nq.", "objc"),
], LANGS)
c.fresh("compressed mercury")
write("tmp/.keep", "")
write("m.m.gz", subprocess.run(["gzip", "-c"], input=(MERCURY + "x\n").encode(), capture_output=True).stdout)
c.expect(["qtags", "-o", "-", *regexps(LANGS), "m.m.gz"], env={"TMPDIR": os.path.abspath("tmp")},
         out=section("m.m", entry(":- module foo", 1, 0), entry("x", 2, len(MERCURY), "mercury")))
c.fresh("mercury on standard input")
write("in", MERCURY + "x\n")
c.expect(["qtags", "-o", "-", *regexps(LANGS), "--parse-stdin=s.m"], stdin_file="in",
         out=section("s.m", entry(":- module foo", 1, 0), entry("x", 2, len(MERCURY), "mercury")))
# A pipe cannot be read twice: it is not judged and counts as Objective-C.
c.expect(["qtags", "-o", "-", *regexps(LANGS), "--parse-stdin=s.m"], stdin=(MERCURY + "x\n").encode(),
         out=section("s.m", entry("x", 2, len(MERCURY), "objc")))

# A Yacc file read after the C file generated from it takes back the tags
# that the C file's #line directives gave it.
c.fresh("metasource")
write("p.c", '#line 1 "p.y"\nx1\n#line 3 "p.c"\nx2\n')
write("p.y", "x1\n")
rx = ["-r", "/x[0-9]/"]
c.expect(["qtags", "-o", "-", *rx, "p.c"], out=section("p.c", entry("x2", 3, 31)) + section("p.y", entry("x1", 1)))
c.expect(["qtags", "-o", "-", *rx, "p.c", "p.y"],
         out=section("p.c", entry("x2", 3, 31)) + section("p.y", entry("x1", 1, 0)))
c.expect(["qtags", "-o", "-", "--no-line-directive", *rx, "p.c", "p.y"],
         out=section("p.c", entry("x1", 2, 14), entry("x2", 4, 31)) + section("p.y", entry("x1", 1, 0)))
rx = ["-r", "/x[0-9]/t/"]
c.expect(["vitags", "-o", "-", *rx, "p.c"], out=vi_line("t", "p.y", "x1$") + vi_line("t", "p.c", "x2$"))
c.expect(["vitags", "-o", "-", *rx, "p.c", "p.y"], out=vi_line("t", "p.c", "x2$") + vi_line("t", "p.y", "x1$"))
# Under --no-duplicates a withdrawn tag is no rival; the #line record carries
# the C file's given name into the warning.
c.expect(["vitags", "--no-duplicates", "-o", "-", *rx, "p.c", "p.y"],
         out=vi_line("t", "p.y", "x1$"),
         err="Duplicate entry in files p.c and p.c: t (Warning only)\n")

c.done()
