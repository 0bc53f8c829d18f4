#!/usr/bin/env python3
# Regexp tags: every message, the modifiers, separator escapes, "\N" names,
# regexp files with nesting and self-inclusion, multi-line matches with their
# line numbers, and "\r\n" seen as "\n" by multi-line regexps.
import os
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases, entry, section, empty_section, vi_line, write  # noqa: E402

c = Cases()

# Each faulty argument is reported and dropped; the run goes on.
c.fresh("messages")
write("a.txt", "ab\nx\n")
for arg, err in [
    ("ab", "null regexp"),
    ("/a//", 'null name for regexp "a"'),
    ("abc", "bc: unterminated regexp"),
    ("/\\(/", "Unmatched ( or \\( while compiling pattern"),
    ("{pyhton}/x/", 'unknown language "pyhton"'),
    ("{python/x/", "unterminated language name in regex: {python/x/"),
]:
    c.expect(["qtags", "-o", "-", "-r", arg, "a.txt"], out=empty_section("a.txt"), err=f"qtags: {err}\n")
# A bad modifier is reported but the regexp stays; 'N' changes nothing.
c.expect(["qtags", "-o", "-", "-r", "/a/bN", "a.txt"], out=section("a.txt", entry("a", 1, 0)),
         err="qtags: invalid regexp modifier 'b', ignoring\n")
# Blank-led and empty arguments are comments.
c.expect(["qtags", "-o", "-", "-r", " /a/", "-r", "", "-r", "\t/x/", "a.txt"], out=empty_section("a.txt"))
# Interval operators are not part of the syntax: "\{" is a literal.
c.expect(["qtags", "-o", "-", "-r", "/a\\{1/", "a.txt"], out=empty_section("a.txt"))

# An empty match is reported once per regexp for the whole run; lines where
# the regexp matches something get tags.
c.fresh("empty matches")
files = {"a.txt": "a\nzz\nb\n", "b.txt": "c\nz\n"}
c.expect(["qtags", "-o", "-", "-r", "/z*/", "-r", "/q*/m", "a.txt", "b.txt"], files=files,
         out=section("a.txt", entry("zz", 2, 2)) + section("b.txt", entry("z", 2, 2)),
         err='qtags: regexp matches the empty string: "z*"\nqtags: regexp matches the empty string: "q*"\n')

# A template ending in a backslash ends the run when it is first used.
c.fresh("template error")
c.expect(["qtags", "-o", "-", "-r", "/x/a\\\\/", "a.txt"], files={"a.txt": "b\nx\n"},
         err='qtags: pattern error in "a\\\\"\n', status=1)

# Modifiers: i (and -c), case folding for letters only; s lets '.' cross lines.
c.fresh("ignore case")
files = {"a.txt": "Foo1\nfoo2\nFOO3\n[x]\n"}
c.expect(["qtags", "-o", "-", "-r", "/fOo[0-9]/i", "-c", "/\\[X]/", "--ignore-case-regex=/FOO3/three/", "a.txt"],
         files=files,
         out=section("a.txt", entry("Foo1", 1, 0), entry("foo2", 2, 5), entry("FOO3", 3, 10, "three"),
                     entry("FOO3", 3, 10), entry("[x]", 4, 15)))

# Separator escapes: \t and friends, an escaped separator, other escapes kept
# for the regexp engine.
c.fresh("escapes")
files = {"a.txt": "a\tb\nx,y\na.b\naxb\n\x1bq\n"}
c.expect(["qtags", "-o", "-", "-r", "/a\\tb/T/", "-r", ",x\\,y,n\\,,", "-r", "/a\\.b/dot/", "-r", "/\\eq/esc/",
          "a.txt"], files=files,
         out=section("a.txt", entry("a\tb", 1, 0, "T"), entry("x,y", 2, 4, "n,"), entry("a.b", 3, 8, "dot"),
                     entry("\x1bq", 5, 16, "esc")))

# Names from groups: \0 is the whole match, an unmatched group gives nothing,
# a backslash before anything else gives that character.
c.fresh("substitute")
files = {"a.txt": "ab=12\ncd=\n"}
c.expect(["qtags", "-o", "-", "-r", "/\\([a-z]+\\)=\\([0-9]*\\)\\(x\\)?/\\2-\\1\\3[\\0]\\q\\\\x/", "a.txt"],
         files=files,
         out=section("a.txt", entry("ab=12", 1, 0, "12-ab[ab=12]q\\x"), entry("cd=", 2, 6, "-cd[cd=]q\\x")))

# Regexp files: one argument per line (CR dropped), blank-led lines ignored,
# "{lang}" and nested "@" lines, a file already being read skipped.
c.fresh("regexp files")
write("r1", "/x1/a/\n  # a comment\n\n{none}/x3/c/\n@r2\n")
write("r2", "/x2/b/\r\n@r1\n@r3\n")
write("r3", "@r3\n/x4/d/\n")
write("a.txt", "x1\nx2\nx3\nx4\n")
c.expect(["qtags", "-o", "-", "-l", "none", "--regex=@r1", "a.txt", "-l", "c", "a.txt.gz"],
         out=section("a.txt", entry("x1", 1, 0, "a"), entry("x2", 2, 3, "b"), entry("x3", 3, 6, "c"),
                     entry("x4", 4, 9, "d")),
         err="qtags: regexp file r1 is already being read; skipping it\n"
             "qtags: regexp file r3 is already being read; skipping it\n")
c.expect(["qtags", "-o", "-", "-r", "@missing", "a.txt"], err="missing: No such file or directory\n", status=1)

# Multi-line regexps match from a line start over the whole file; the tag's
# line is the one where the match ends, its text that line up to one byte
# past the match.
c.fresh("multi-line")
for name, text in [("lf.txt", "begin\nmid\nend x\nbegin end x\n"),
                   ("crlf.txt", "begin\r\nmid\r\nend x\r\nbegin end x\r\n")]:
    write(name, text)
    c.expect(["qtags", "-o", "-", "-r", "/begin.*end/s", name],
             out=section(name, entry("begin end ", 4, 16)))
    c.expect(["qtags", "-o", "-", "-r", "/begin[^x]*end/B/m", "-r", "/begin.*end/o/m", name],
             out=section(name, entry("begin end ", 4, 16, "o"), entry("end ", 3, 10, "B"),
                         entry("begin end ", 4, 16, "B")))
    c.expect(["vitags", "-o", "-", "-r", "/begin.*end/B/s", name], out=vi_line("B", name, "begin end x$"))
write("nl.txt", "a\nbc\n")
c.expect(["qtags", "-o", "-", "-r", "/a\\nb/m", "nl.txt"], out=section("nl.txt", entry("bc", 2, 2)))

c.done()
