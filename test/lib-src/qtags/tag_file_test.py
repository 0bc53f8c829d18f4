#!/usr/bin/env python3
# What a tag keeps of a long line, so that a line declaring many names costs
# memory and output linear in its length; and the tag file, replaced only by
# a complete run: a failing one leaves the old file, -a keeps its bytes.
import os
import stat
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases, entry, section, write, read  # noqa: E402

c = Cases()
WHOLE, CUT = 256, 64  # text kept whole up to WHOLE bytes, else the line's first CUT


def many_names(n):
    return ("int " + ",".join("v%d" % i for i in range(n)) + ";\n").encode()


# A tag's text reaching WHOLE bytes into its line is kept, with the name left
# implicit; one byte further it is the line's first CUT bytes and the name is
# written. The C text of a declared name ends one byte past the name.
c.fresh("text bound")
for name in ("x", "xy"):
    line = b"int " + b"a," * 125 + name.encode() + b";"
    text_len = line.index(name.encode()) + len(name) + 1
    write("b.c", line + b"\n")
    st, o, e = c.run(["qtags", "-o", "-", "b.c"])
    last = o.split(b"\n")[-2] + b"\n"
    want = (entry(line[:text_len], 1, 0) if text_len <= WHOLE
            else entry(line[:CUT], 1, 0, name=name))
    c.check(f"entry of {name} at {text_len}", (st, last), (0, want))

# A cut never splits a UTF-8 character: it backs off to the character's start.
# An unnamed tag whose text is cut gets the name its whole text ended with,
# unless that is too long to be a name.
c.fresh("cut on a character boundary, unnamed tags")
line = b"a" + "\u00e9".encode() * 200 + b" zz"
nameless = b"b" * 300 + b"zz"
write("u.txt", line + b"\nshort zz\n" + nameless + b"\n")
c.expect(["qtags", "-o", "-", "-l", "none", "-r", "/.*zz/", "u.txt"],
         out=section("u.txt", entry(line[:CUT - 1], 1, 0, name="zz"), entry("short zz", 2, len(line) + 1),
                     entry(nameless[:CUT], 3, len(line) + 10)))

# Many names on one line: output grows linearly, and a run stays within a
# memory limit that the square of the names would exceed many times over.
c.fresh("many names on a line")
sizes = {}
for n in (1_500, 6_000):
    write("m.c", many_names(n))
    st, o, e = c.run(["qtags", "-o", "-", "m.c"])
    c.check(f"{n} names: status and all tags", (st, e, o.count(b"\x7f")), (0, b"", n))
    sizes[n] = len(o)
c.check("output linear", sizes[6_000] < 4.5 * sizes[1_500], True)
c.check("output a small multiple of the input", sizes[6_000] < 25 * len(many_names(6_000)), True)
st, o, e = c.run(["vitags", "-x", "m.c"])
c.check("vitags -x: all tags, output linear", (st, o.count(b"\n"), len(o) < 25 * len(many_names(6_000))),
        (0, 6_000, True))
if not os.environ.get("SANITIZED"):  # the sanitizer's shadow memory does not fit under a limit
    write("m.c", many_names(100_000))
    limited = ["bash", "-c", 'ulimit -v 80000 && exec "$@"', "bash"]
    for prog in ("qtags", "vitags"):
        st, o, e = c.run(limited + [prog, "-o", "out", "m.c"])
        c.check(f"{prog} within the limit", (st, e), (0, b""))

# A run that fails leaves the old tag file as it was and no temporary beside
# it: a fatal command line found after the file is opened, and a write that
# fails (a file-size limit, its signal ignored).
OLD = b"\f\nold.c,0\n"
big = "".join("int f%d (void) {}\n" % i for i in range(200))
fsize = ["bash", "-c", 'trap "" XFSZ; ulimit -f 1 && exec "$@"', "bash"]
for prog, tagfile, args, err in [
    ("qtags", "TAGS", ["--parse-stdin=a.c", "-"], "qtags: cannot parse standard input AND read file names from it\n"),
    ("qtags", "TAGS", ["x.c"], "TAGS: File too large\n"),
    ("qtags", "TAGS", ["-a", "x.c"], "TAGS: File too large\n"),
    ("vitags", "tags", ["x.c"], "tags: File too large\n"),
]:
    c.fresh(f"{prog} {' '.join(args)} fails")
    write(tagfile, OLD)
    run = fsize if "large" in err else []
    c.expect(run + [prog, "-o", tagfile, *args], files={"x.c": big}, err=err, status=1)
    c.check_file(tagfile, OLD)
    c.check("nothing left beside it", sorted(os.listdir(".")), sorted([tagfile, "x.c"]))

# -a starts from the old bytes; the file keeps its mode, a link to it stays a
# link, a new file gets the mode the umask gives, standard output is written
# as it goes.
c.fresh("append")
write("x.c", "int f (void) {}\n")
new = section("x.c", entry("int f ", 1, 0))
write("TAGS", OLD, mode=0o640)
c.expect(["qtags", "-a", "x.c"])
c.check_file("TAGS", OLD + new)
c.check("mode kept", stat.S_IMODE(os.stat("TAGS").st_mode), 0o640)
c.expect(["qtags", "-a", "-o", "fresh", "x.c"])
c.check_file("fresh", new)
umask = os.umask(0)
os.umask(umask)
c.check("new file's mode", stat.S_IMODE(os.stat("fresh").st_mode), 0o666 & ~umask)
os.makedirs("real")
write("real/TAGS", OLD)
os.symlink("real/TAGS", "link")
c.expect(["qtags", "-o", "link", "x.c"])
c.check("link stays a link", os.path.islink("link"), True)
c.check_file("real/TAGS", new)
c.expect(["qtags", "-a", "-o", "-", "x.c"], out=new)
c.check("nothing left beside them", sorted(os.listdir(".")), ["TAGS", "fresh", "link", "real", "x.c"])

c.done()
