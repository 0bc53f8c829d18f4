#!/usr/bin/env python3
# The command line of qtags and vitags: option order, every driver message,
# include-only runs, -a, -o -, a tag file elsewhere, names read from "-" and
# --parse-stdin.
import os
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases, entry, section, empty_section, write, version  # noqa: E402

c = Cases()
TRY = "\tTry '%s --help' for a complete list of options.\n"

# Fatal command lines: the message, the help suggestion where the driver gives
# it, status 1.
for prog in ("qtags", "vitags"):
    try_ = TRY % prog
    for label, args, err in [
        ("no input", [], f"{prog}: no input files specified.\n" + try_),
        ("-o twice", ["-o", "a", "-f", "b", "x"], f"{prog}: -o option may only be given once.\n" + try_),
        ("bad long option", ["--bogus", "x"], f"{prog}: unrecognized option '--bogus'\n" + try_),
        ("bad short option", ["-z", "x"], f"{prog}: invalid option -- 'z'\n" + try_),
        ("missing argument", ["x", "-o"], f"{prog}: option requires an argument -- 'o'\n" + try_),
        ("stdin twice", ["--parse-stdin=a", "--parse-stdin=b"],
         f"{prog}: cannot parse standard input more than once\n"),
        ("stdin and names", ["-o", "t", "--parse-stdin=a.c", "-"],
         f"{prog}: cannot parse standard input AND read file names from it\n"),
    ]:
        c.fresh(f"{prog} {label}")
        c.expect([prog] + args, err=err, status=1)

# Options of the other program are unknown.
c.fresh("qtags has no -x")
c.expect(["qtags", "-x", "a"], err="qtags: invalid option -- 'x'\n" + TRY % "qtags", status=1)
c.fresh("vitags has no --include")
c.expect(["vitags", "--include=a", "a"], err="vitags: unrecognized option '--include=a'\n" + TRY % "vitags",
         status=1)

# -V acts at once: a bad option after it is never seen, and no file is read.
for prog in ("qtags", "vitags"):
    c.fresh(f"{prog} -V first")
    st, o, e = c.run([prog, "-V", "--bogus", "missing.c"])
    c.check("status and stderr", (st, e), (0, b""))
    first = o.split(b"\n")[0]
    c.check("banner", first, f"{prog} (KRU Rerid {version()})".encode())
    c.check("no tag file", os.listdir("."), [])
    c.fresh(f"{prog} --version after a file")
    c.expect([prog, "missing.c", "--ver"], out=o)

# -l with an unknown language is reported and dropped; the run goes on.
c.fresh("unknown language")
c.expect(["qtags", "-o", "-", "-l", "cobolx", "-l", "", "x.txt"], files={"x.txt": "x\n"},
         out=empty_section("x.txt"),
         err='qtags: unknown language "cobolx"\nqtags: unknown language ""\n')

# An include-only run is valid in qtags; include sections follow the files.
c.fresh("include only")
c.expect(["qtags", "-i", "other/TAGS", "--include=/abs/TAGS"])
c.check_file("TAGS", b"\f\nother/TAGS,include\n\f\n/abs/TAGS,include\n")
c.fresh("include after files")
c.expect(["qtags", "-o", "-", "-i", "inc", "-r", "/x/", "a.txt", "b.txt"], files={"a.txt": "x\n", "b.txt": "y\n"},
         out=section("a.txt", entry("x", 1, 0)) + empty_section("b.txt") + b"\f\ninc,include\n")

# Zero-size sections come newest record first, after every tag.
c.fresh("zero-size sections")
c.expect(["qtags", "-o", "-", "a.txt", "b.txt", "c.txt"], files={n: "" for n in ("a.txt", "b.txt", "c.txt")},
         out=empty_section("c.txt") + empty_section("b.txt") + empty_section("a.txt"))

# -l, -r and -R act on the files that follow them, in command-line order.
c.fresh("option order")
files = {"a.x": "int foo\nint bar\n", "c.py": "int baz\n", "b.py": "int qux\n"}
c.expect(["qtags", "-o", "-", "-r", "{c}/int \\([a-z]+\\)/c-\\1/", "-r", "{python}/int \\([a-z]+\\)/py-\\1/",
          "-l", "c", "a.x", "c.py", "-l", "auto", "b.py"], files=files,
         out=section("a.x", entry("int foo", 1, 0, "c-foo"), entry("int bar", 2, 8, "c-bar"))
         + section("c.py", entry("int baz", 1, 0, "c-baz"))
         + section("b.py", entry("int qux", 1, 0, "py-qux")))
c.fresh("-R drops earlier regexps")
c.expect(["qtags", "-o", "-", "-r", "/x/", "a.txt", "-R", "b.txt", "-r", "/y/", "c.txt"],
         files={"a.txt": "x\ny\n", "b.txt": "x\ny\n", "c.txt": "x\ny\n"},
         out=section("a.txt", entry("x", 1, 0)) + section("c.txt", entry("y", 2, 2)) + empty_section("b.txt"))

# -a appends to the tag file; without it the file is truncated.
c.fresh("append")
write("TAGS", "old\n")
c.expect(["qtags", "-a", "x.txt"], files={"x.txt": ""})
c.check_file("TAGS", b"old\n" + empty_section("x.txt"))
c.expect(["qtags", "x.txt"])
c.check_file("TAGS", empty_section("x.txt"))

# The tag file's own name is skipped as an input.
c.fresh("self-skip")
c.expect(["qtags", "-o", "sub//TAGS", "sub/TAGS", "x.txt"], files={"x.txt": "", "sub/TAGS": ""},
         err="qtags: skipping inclusion of sub/TAGS in self.\n")
c.check_file("sub/TAGS", empty_section("../x.txt"))
c.fresh("no self-skip on stdout")
c.expect(["qtags", "-o", "-", "-"], stdin=b"-\n", err="-: No such file or directory\n")

# Names are written relative to the tag file's directory, absolute ones as
# given (normalised); repeated slashes collapse.
c.fresh("tag file in a subdirectory")
top = os.getcwd()
files = {"a.txt": "x\n", "sub/b.txt": "x\n", "src/c.txt": "x\n", "d.txt": "x\n"}
c.expect(["qtags", "-o", "sub/TAGS", "-r", "/x/", "a.txt", "sub/b.txt", "src//c.txt", top + "/sub/../d.txt"],
         files=files)
c.check_file("sub/TAGS", section("../a.txt", entry("x", 1, 0)) + section("b.txt", entry("x", 1, 0))
             + section("../src/c.txt", entry("x", 1, 0)) + section(top + "/d.txt", entry("x", 1, 0)))
c.fresh("vitags tag file in a subdirectory")
c.expect(["vitags", "-o", "sub/tags", "-r", "/x/t/", "a.txt", "sub/b.txt"], files=files)
c.check_file("sub/tags", b"t\t../a.txt\t/^x$/\nt\tb.txt\t/^x$/\n")

# A missing file is reported with the system's message and makes no record.
c.fresh("missing file")
c.expect(["qtags", "-o", "-", "nothere.c", "x.txt"], files={"x.txt": ""},
         out=empty_section("x.txt"), err="nothere.c: No such file or directory\n")

# Names from standard input: CR dropped, an empty line is an empty name.
c.fresh("names from stdin")
c.expect(["qtags", "-o", "-", "-r", "/x/", "-"], stdin=b"a.txt\r\n\nb.txt\n",
         files={"a.txt": "x\n", "b.txt": "zz\nx\n"},
         out=section("a.txt", entry("x", 1, 0)) + section("b.txt", entry("x", 2, 3)),
         err="No such file or directory\n")
c.fresh("vitags names from stdin")
c.expect(["vitags", "-o", "-", "-r", "/x/t/", "-"], stdin=b"b.txt\na.txt\n",
         files={"a.txt": "x\n", "b.txt": "x\n"}, out="t\tb.txt\t/^x$/\nt\ta.txt\t/^x$/\n")

# --parse-stdin: the text of standard input under the given name.
c.fresh("parse-stdin from a pipe")
c.expect(["qtags", "-o", "-", "-l", "none", "-r", "/x[0-9]/", "--parse-stdin=sub//foo.txt"],
         stdin=b"x1\ny\nx2\n", out=section("sub/foo.txt", entry("x1", 1, 0), entry("x2", 3, 5)))
c.fresh("parse-stdin from a file, language by name")
write("in", "x1\r\nx2\n")
c.expect(["qtags", "-o", "-", "-r", "{python}/x[0-9]/", "x.txt", "--parse-stdin=foo.py"], stdin_file="in",
         files={"x.txt": "x1\n"},
         out=section("foo.py", entry("x1", 1, 0), entry("x2", 2, 4)) + empty_section("x.txt"))

# A tag file that cannot be written in full is a failure, not a success.
c.fresh("write errors")
write("x.txt", "x\n")
c.expect(["qtags", "-o", "/dev/full", "x.txt"], err="/dev/full: No space left on device\n", status=1)
c.expect(["vitags", "-o", "/dev/full", "-r", "/x/t/", "x.txt"], err="/dev/full: No space left on device\n",
         status=1)
c.expect(["bash", "-c", 'exec "$@" > /dev/full', "bash", "vitags", "-x", "-r", "/x/t/", "x.txt"],
         err="standard output: No space left on device\n", status=1)

# Running out of memory ends the run with one message, in the line buffer
# as in vitags' tree of many tags.
c.fresh("memory exhausted")
with open("long", "wb") as f:
    f.write(b"a" * 40_000_000)
with open("many", "wb") as f:
    f.write(b"".join(b"t%07d\n" % i for i in range(400_000)))
limited = ["bash", "-c", 'ulimit -v 30000 && exec "$@"', "bash"]
for prog, args in [("qtags", ["long"]), ("vitags", ["-r", "/t[0-9]+/\\0/", "many"])]:
    if os.environ.get("SANITIZED"):
        break  # the sanitizer's shadow memory does not fit under the limit
    c.expect(limited + [prog, "-o", "-", "-l", "none", *args], err=f"{prog}: virtual memory exhausted\n", status=1)

# Help: the usage text in full, or only the paragraphs of the languages asked.
for prog in ("qtags", "vitags"):
    c.fresh(f"{prog} help")
    st, o, e = c.run([prog, "--help", "x.c", "--bogus-after-help-is-still-an-error"])
    c.check("bad option still fatal", (st, o), (1, b""))
    st, o, e = c.run([prog, "-H", "x.c"])
    c.check("status", (st, e), (0, b""))
    lines = o.decode().split("\n")
    c.check("synopsis", lines[0], f"Usage: {prog} [options] [[regex-option ...] file-name] ...")
    c.check("ends with bug address", lines[-3:], ["", "Report bugs to bugs@rerid.example", ""])
    for want in ["  c++        .C .c++ .cc .cpp .cxx .H .h++ .hh .hpp .hxx .M .pdb",
                 "  makefile   Makefile makefile KRUMakefile Makefile.in Makefile.am",
                 "  ruby       Rakefile Thorfile .rb .ru .rbw", "  auto      ", "  none      ",
                 "Compressed files are supported using gzip, bzip2, xz, and zstd.",
                 "qtags --help --lang=ada."]:
        c.check("has " + want, want in lines, True)
    documented = (["-a, ", "--packages-only", "-B, ", "--declarations", "-d, ", "-l LANG", "--globals",
                   "--no-line-directive", "--members", "-Q, ", "-r REGEXP", "-R, ", "-I, ", "-o FILE",
                   "--parse-stdin", "-t, ", "-T, ", "-u, ", "-v, ", "-x, ", "-V, ", "-h, "]
                  if prog == "vitags" else
                  ["-a, ", "--packages-only", "--declarations", "-D, ", "-i FILE", "-l LANG", "--no-globals",
                   "--no-line-directive", "--no-members", "-Q, ", "-r REGEXP", "-R, ", "-I, ", "-o FILE",
                   "--parse-stdin", "-V, ", "-h, "])
    starts = [l for l in lines if l.startswith("-")]
    c.check("documented options in order", [next((d for d in documented if l.startswith(d)), l) for l in starts],
            documented)
    c.fresh(f"{prog} help for languages")
    one = c.run([prog, "--help", "--language=c"])[1]
    two = c.run([prog, "--help", "--language=c++"])[1]
    c.expect([prog, "--help", "--language=c", "--lang=c++"], out=one + b"\n" + two)
    c.expect([prog, "--help", "-l", "c*"], out="No detailed help available for this language.\n")
    c.expect([prog, "-h", "-l", "proc"], out="No detailed help available for this language.\n")
    c.check("no tag file", sorted(os.listdir(".")), [])

c.done()
