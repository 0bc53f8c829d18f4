#!/usr/bin/env python3
# The two tag-file formats: section sizes, entries with and without names and
# positions, #line records, vitags' search commands and its -x, -v, -B, the
# "main" rule, the 50-byte cut, --no-duplicates, --debug, and a large sorted
# input on a small stack.
import os
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases, entry, section, vi_line, vi_text  # noqa: E402

c = Cases()
X = "/x[0-9]/"

# A #line directive moves the tags that follow to a record of the named file,
# which records no positions and is written at the end.
c.fresh("#line record")
c.expect(["qtags", "-o", "-", "-l", "none", "-r", X, "g.txt"],
         files={"g.txt": 'x1\n#line 10 "other.c"\nx2\n'},
         out=section("g.txt", entry("x1", 1, 0)) + section("other.c", entry("x2", 10)))
c.expect(["qtags", "-o", "-", "--no-line-directive", "-l", "none", "-r", X, "g.txt"],
         out=section("g.txt", entry("x1", 1, 0), entry("x2", 3, 22)))
c.expect(["vitags", "-o", "-", "-l", "none", "-r", X + "t/", "g.txt"],
         out=vi_line("t", "g.txt", "x1$") + vi_line("t", "other.c", "x2$"))

# The shortest directive (13 bytes and its newline) counts; without a quoted
# name it is an ordinary line.  A backslash takes the next character into
# the name.
c.fresh("#line shapes")
c.expect(["qtags", "-o", "-", "-l", "none", "-r", "/[x#][0-9a-z ]*/", "k.txt"],
         files={"k.txt": '#line 7\n#line 5 "a.c"\nx\n#line 2 "w\\"e\\\\.c"\nx9\n'},
         out=section("k.txt", entry("#line 7", 1, 0)) + section("a.c", entry("x", 5))
         + section('w"e\\.c', entry("x9", 2)))

# A line number beyond what the count can hold makes an ordinary line.
c.fresh("#line out of range")
c.expect(["qtags", "-o", "-", "-l", "none", "-r", "/[x#][0-9a-z]*/", "k.txt"],
         files={"k.txt": '#line 99999999999999999999 "a.c"\nx\n'},
         out=section("k.txt", entry("#line", 1, 0), entry("x", 2, 33)))

# A directive naming a file tagged on its own skips lines up to the next
# directive; one naming the current file only renumbers.
c.fresh("#line skip mode")
c.expect(["qtags", "-o", "-", "-l", "none", "-r", X, "h.txt", "g2.txt"],
         files={"h.txt": "x9\n", "g2.txt": 'x1\n#line 5 "h.txt"\nx2\n#line 7 "g2.txt"\nx3\n'},
         out=section("h.txt", entry("x9", 1, 0)) + section("g2.txt", entry("x1", 1, 0), entry("x3", 7, 39)))

# Unnamed, named and empty-named regexp tags in both formats.
c.fresh("names")
files = {"a.txt": "abc=1\nxyz\n"}
c.expect(["qtags", "-o", "-", "-r", "/\\([a-z]+\\)=/\\1/", "-r", "/xy/", "-r", "/xyz/\\5/", "a.txt"], files=files,
         out=section("a.txt", entry("abc=", 1, 0, "abc"), entry("xy", 2, 6)))
c.expect(["vitags", "-o", "-", "-r", "/\\([a-z]+\\)=/\\1/", "-r", "/xy/", "-r", "/xyz/\\5/", "a.txt"],
         out=vi_line("", "a.txt", "xyz$") + vi_line("abc", "a.txt", "abc=1$"))

# vitags: sorted by bytes, equal names in creation order.
c.fresh("vitags order")
files = {"o.txt": "b1\nB2\na3\n_4\nb5\n"}
c.expect(["vitags", "-o", "-", "-r", "/\\([a-zA-Z_]\\)[0-9]/\\1/", "o.txt"], files=files,
         out=b"".join(vi_line(n, "o.txt", t + "$") for n, t in
                      [("B", "B2"), ("_", "_4"), ("a", "a3"), ("b", "b1"), ("b", "b5")]))

# vitags' "main" rule, its search text and escapes, -B, -x and -v.
c.fresh("vitags main")
files = {"prog.c": "int main ()\n", "prog.cc": "int main ()\n", "sub/x.y.c": "int main ()\n"}
args = ["-r", "/int \\(main\\)/\\1/", "prog.c", "prog.cc", "sub/x.y.c"]
c.expect(["vitags", "-o", "-"] + args, files=files,
         out=vi_line("Mprog", "prog.c", "int main ()$") + vi_line("Mprog.cc", "prog.cc", "int main ()$")
         + vi_line("Mx.y", "sub/x.y.c", "int main ()$"))
c.expect(["vitags", "-x"] + args,
         out=b"".join(b"%-16s %3d %-16s %s\n" % (b"main", 1, f.encode(), b"int main")
                      for f in ("prog.c", "prog.cc", "sub/x.y.c")))

c.fresh("vitags search text")
line49, line50, line60 = "a" * 49, "b" * 50, "c" + "d" * 59
files = {"t.c": f"a/b\\c?d\n{line49}\n{line50}\n{line60}\n"}
args = ["-r", "/a\\/b/n1/", "-r", "/aaaa/n2/", "-r", "/b+/n3/", "-r", "/c/n4/", "t.c"]
c.expect(["vitags", "-o", "-"] + args, files=files,
         out=vi_line("n1", "t.c", "a/b\\c?d$") + vi_line("n2", "t.c", vi_text(line49))
         + vi_line("n3", "t.c", line50) + vi_line("n4", "t.c", line60[:50]))
c.check("49 bytes keep $", vi_text(line49).endswith(b"$"), True)
c.expect(["vitags", "-B", "-o", "-"] + args[:2] + ["t.c"], out=vi_line("n1", "t.c", "a/b\\c?d$", search="?"))
c.check("backward escapes", vi_line("n1", "t.c", "a/b\\c?d$", search="?"), b"n1\tt.c\t?^a/b\\\\c\\?d$?\n")
c.expect(["vitags", "-x"] + args,
         out=b"%-16s %3d %-16s %s\n" % (b"n1", 1, b"t.c", b"a/b") + b"%-16s %3d %-16s %s\n" % (b"n2", 2, b"t.c", b"aaaa")
         + b"%-16s %3d %-16s %s\n" % (b"n3", 3, b"t.c", line50.encode()) + b"%-16s %3d %-16s %s\n" % (b"n4", 4, b"t.c", b"c"))
c.fresh("vitags -v pages")
c.expect(["vitags", "-v", "-l", "none", "-r", "/x\\([0-9]+\\)/p\\1/", "p.txt"],
         files={"p.txt": "".join(f"x{i}\n" for i in range(1, 130))},
         out=b"".join(b"p%d p.txt %d\n" % (i, (i + 63) // 64) for i in sorted(range(1, 130), key=lambda i: str(i))))
c.check("-x and -v write no file", sorted(os.listdir(".")), ["p.txt"])

# --no-duplicates: the first tag wins, with the two-line warning in one file,
# the one-line warning once for a second file, and silence for a third.
c.fresh("duplicates")
files = {"f1.txt": "foo\nfoo\n", "f2.txt": "foo\n", "f3.txt": "foo\n"}
args = ["vitags", "-o", "-", "-r", "/foo/foo/", "f1.txt", "f2.txt", "f3.txt"]
c.expect(args[:1] + ["--no-duplicates"] + args[1:], files=files, out=vi_line("foo", "f1.txt", "foo$"),
         err="Duplicate entry in file f1.txt, line 2: foo\nSecond entry ignored\n"
             "Duplicate entry in files f2.txt and f1.txt: foo (Warning only)\n")
c.expect(args[:1] + ["--no-duplicates", "-w"] + args[1:], out=vi_line("foo", "f1.txt", "foo$"))
c.expect(args, out=vi_line("foo", "f1.txt", "foo$") * 2 + vi_line("foo", "f2.txt", "foo$")
         + vi_line("foo", "f3.txt", "foo$"))
c.expect(["qtags", "--no-duplicates"] + args[1:],
         out=section("f1.txt", entry("foo", 1, 0, "foo"), entry("foo", 2, 4, "foo"))
         + section("f2.txt", entry("foo", 1, 0, "foo")) + section("f3.txt", entry("foo", 1, 0, "foo")))

# --debug reports every tag on standard error.
c.fresh("debug")
c.expect(["qtags", "--debug", "-o", "-", "-r", "/x\\([0-9]\\)/n\\1/", "-r", "/y/", "a.txt"],
         files={"a.txt": "x1 rest\ny\n"},
         out=section("a.txt", entry("x1", 1, 0, "n1"), entry("y", 2, 8)),
         err="n1 on a.txt:1: x1 rest\n(unnamed) on a.txt:2: y\n")

# 20,000 tags in name order, written and freed on a 256 KiB stack.
c.fresh("many sorted tags")
n = 20000
names = ["t%05d" % i for i in range(n)]
with open("big.txt", "w") as f:
    f.write("".join(name + "\n" for name in names))
small_stack = ["bash", "-c", 'ulimit -s 256 && exec "$@"', "bash"]
c.expect(small_stack + ["qtags", "-o", "-", "-r", "/t[0-9]+/\\0/", "big.txt"],
         out=section("big.txt", *(entry(name, i + 1, 7 * i, name) for i, name in enumerate(names))))
c.expect(small_stack + ["vitags", "-o", "-", "-r", "/t[0-9]+/\\0/", "big.txt"],
         out=b"".join(vi_line(name, "big.txt", name + "$") for name in names))

c.done()
