#!/usr/bin/env python3
# vitags -u and -a: the named files' lines replaced, the file sorted by bytes
# without duplicate lines even under a collating locale, awkward tag-file
# names, and a sort that cannot run.
import os
import subprocess
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases, vi_line, write, read  # noqa: E402

c = Cases()
RX = ["-r", "/x\\([a-zA-Z_]+\\)/\\1/"]

# -u drops the lines of the named files (a tab, the name, a tab), appends
# their new entries and sorts.
c.fresh("update")
old = b"a\ta.c\t/^a$/\nb\tb.c\t/^b$/\nc\ta.c\t/^old$/\nz\tza.c\t/^z$/\nw\tb.c\t/^w a.c\t$/\r\n"
write("tags", old)
write("a.c", "xq\nxa\n")
c.expect(["vitags", "-u", *RX, "a.c"])
c.check_file("tags", vi_line("a", "a.c", "xa$") + b"b\tb.c\t/^b$/\n" + vi_line("q", "a.c", "xq$")
             + b"w\tb.c\t/^w a.c\t$/\r\n" + b"z\tza.c\t/^z$/\n")
c.check("OTAGS gone", sorted(os.listdir(".")), ["a.c", "tags"])
# The same update again leaves the file as it was.
before = read("tags")
c.expect(["vitags", "-u", *RX, "a.c"])
c.check_file("tags", before)
# Without an existing tag file -u cannot read it.
os.remove("tags")
c.expect(["vitags", "-u", *RX, "a.c"], err="tags: No such file or directory\n", status=1)

# A --parse-stdin name is updated like a file name; an OTAGS that cannot be
# written stops the run.
c.fresh("update from standard input")
write("tags", b"a\ta.c\t/^a$/\nb\tb.c\t/^b$/\n")
c.expect(["vitags", "-u", *RX, "--parse-stdin=a.c"], stdin=b"xq\n")
c.check_file("tags", b"b\tb.c\t/^b$/\n" + vi_line("q", "a.c", "xq$"))
os.makedirs("OTAGS")
c.expect(["vitags", "-u", *RX, "--parse-stdin=a.c"], stdin=b"xq\n", err="OTAGS: Is a directory\n", status=1)

# -a appends and sorts; exact duplicate lines go.
c.fresh("append")
write("tags", "m\tm.c\t/^m$/\n")
write("a.c", "xq\nxa\n")
c.expect(["vitags", "-a", *RX, "a.c"])
c.expect(["vitags", "-a", *RX, "a.c"])
c.check_file("tags", vi_line("a", "a.c", "xa$") + b"m\tm.c\t/^m$/\n" + vi_line("q", "a.c", "xq$"))

# Tag files named with a quote or a leading dash, in a subdirectory too.
c.fresh("awkward tag file names")
write("a.c", "xq\nxa\n")
for name, written in [("it's tags", "a.c"), ("-r", "a.c"), ("sub/$x'y", "../a.c")]:
    write(name, "m\tm.c\t/^m$/\n")
    c.expect(["vitags", "-o", name, "-a", *RX, "a.c"])
    c.check_file(name, vi_line("a", written, "xa$") + b"m\tm.c\t/^m$/\n" + vi_line("q", written, "xq$"))
    c.expect(["vitags", "-o", name, "-u", *RX, "a.c"])
    c.check_file(name, vi_line("a", written, "xa$") + b"m\tm.c\t/^m$/\n" + vi_line("q", written, "xq$"))

# A tag file on another file system than the working directory's OTAGS is
# copied back, and OTAGS removed.
c.fresh("update across file systems")
shm = "/dev/shm/qtags-update-%d" % os.getpid()
if os.path.isdir("/dev/shm") and os.stat("/dev/shm").st_dev != os.stat(".").st_dev:
    os.makedirs(shm, exist_ok=True)
    try:
        write(shm + "/tags", b"a\ta.c\t/^a$/\nb\tb.c\t/^b$/\n")
        write("a.c", "xq\n")
        c.expect(["vitags", "-o", shm + "/tags", "-u", *RX, "a.c"])
        c.check_file(shm + "/tags", b"b\tb.c\t/^b$/\n" + vi_line("q", "a.c", "xq$"))
        c.check("OTAGS gone", sorted(os.listdir(".")), ["a.c"])
    finally:
        subprocess.run(["rm", "-rf", shm])

# Without a sort command the run fails.
c.fresh("no sort")
write("a.c", "xq\n")
os.makedirs("empty")
vitags = os.path.join(os.environ["BINDIR"], "vitags")
c.expect([vitags, "-a", *RX, "a.c"], env={"PATH": os.path.abspath("empty")},
         err="sort: No such file or directory\n", status=1)
c.check_file("tags", vi_line("q", "a.c", "xq$"))

# Under a collating locale the sort still orders bytes as vi's binary search
# expects, and keeps lines that collate alike but differ.
c.fresh("collating locale")
os.makedirs("loc")
made = subprocess.run(["localedef", "-i", "en_US", "-f", "UTF-8", "loc/en_US.UTF-8"], capture_output=True)
env = {"LOCPATH": os.path.abspath("loc"), "LC_ALL": "en_US.UTF-8", "LANG": "en_US.UTF-8"}
lines = b"B\n_x\na\nb\n\xc3\xa9\n"
probe = subprocess.run(["sort"], input=lines, capture_output=True, env={**os.environ, **env}).stdout
if not os.path.isdir("loc/en_US.UTF-8") or probe == b"".join(sorted(lines.splitlines(True))):
    print("no collating locale:", made.stderr.decode(), probe)
    if not c.failures:
        sys.exit(77)
    c.done()
write("tags", "")
c.expect(["vitags", "-a", *RX, "a.c"], env=env, files={"a.c": b"xB\nx_x\nxa\nxb\n"})
want = b"".join(sorted([vi_line("B", "a.c", "xB$"), vi_line("_x", "a.c", "x_x$"), vi_line("a", "a.c", "xa$"),
                        vi_line("b", "a.c", "xb$")]))
c.check_file("tags", want)
c.expect(["vitags", "-u", *RX, "a.c"], env=env)
c.check_file("tags", want)

c.done()
