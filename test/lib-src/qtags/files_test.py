#!/usr/bin/env python3
# Input files: every compressor suffix, a plain name finding its compressed
# file and the reverse, a file given twice, awkward names handed to the
# decompressor, temporary files removed, and a failing or missing
# decompressor.
import os
import subprocess
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases, entry, section, vi_line, write  # noqa: E402

c = Cases()
COMPRESS = {"z": "gzip", "Z": "gzip", "gz": "gzip", "GZ": "gzip", "bz2": "bzip2", "xz": "xz", "zst": "zstd"}


def compressed(path, text, suffix):
    data = subprocess.run([COMPRESS[suffix], "-c"], input=text.encode(), capture_output=True, check=True).stdout
    write(path + "." + suffix, data)


def tmp_env():
    os.makedirs("tmp", exist_ok=True)
    return {"TMPDIR": os.path.abspath("tmp") + "/"}


# Each suffix names its decompressor; tags are recorded under the name
# without the suffix, and no temporary file is left behind.
c.fresh("every suffix")
names = []
for suffix in COMPRESS:
    compressed(f"f-{suffix}.txt", f"zz\nx {suffix}\n", suffix)
    names.append(f"f-{suffix}.txt.{suffix}")
c.expect(["qtags", "-o", "-", "-r", "/x.*/", *names], env=tmp_env(),
         out=b"".join(section(f"f-{s}.txt", entry(f"x {s}", 2, 3)) for s in COMPRESS))
c.check("temporary files removed", os.listdir("tmp"), [])
c.expect(["vitags", "-o", "-", "-r", "/x.*/t/", *names], env={"TMPDIR": os.path.abspath("tmp")},
         out=b"".join(vi_line("t", f"f-{s}.txt", f"x {s}$") for s in COMPRESS))
c.check("temporary files removed", os.listdir("tmp"), [])

# A plain name finds its compressed file; a compressed name whose file is
# missing falls back to the plain file; either way a file is tagged once.
c.fresh("plain and compressed names")
compressed("p.txt", "x p\n", "bz2")
compressed("r.txt", "x r\n", "gz")
write("q.txt", "x q\n")
c.expect(["qtags", "-o", "-", "-r", "/x.*/", "p.txt", "q.txt.gz", "q.txt", "r.txt.gz", "r.txt", "p.txt.bz2"],
         env=tmp_env(),
         out=section("p.txt", entry("x p", 1, 0)) + section("q.txt", entry("x q", 1, 0))
         + section("r.txt", entry("x r", 1, 0)))
c.check("temporary files removed", os.listdir("tmp"), [])

# Quotes, "$", blanks and a leading "-" reach the decompressor as one plain
# word each.
c.fresh("awkward names")
awkward = ["it's.txt", "$HOME.txt", "a b;`true`.txt", "-r.txt"]
for i, name in enumerate(awkward):
    compressed(name, f"x{i}\n", "gz" if i % 2 else "xz")
args = [n + (".gz" if i % 2 else ".xz") for i, n in enumerate(awkward)]
c.expect(["qtags", "-o", "-", "-r", "/x[0-9]/", "--", *args], env=tmp_env(),
         out=b"".join(section(n, entry(f"x{i}", 1, 0)) for i, n in enumerate(awkward)))
c.check("temporary files removed", os.listdir("tmp"), [])
c.expect(["qtags", "-o", "-", "-r", "/x[0-9]/", "-"], stdin=("\n".join(awkward) + "\n").encode(), env=tmp_env(),
         out=b"".join(section(n, entry(f"x{i}", 1, 0)) for i, n in enumerate(awkward)))

# A decompressor that fails, or cannot be started, skips the file with a
# report; the partial output is not tagged and the temporary file goes.
c.fresh("failing decompressor")
os.makedirs("fake")
write("fake/gzip", "#!/bin/sh\nprintf 'x partial\\n'\nexit 1\n", mode=0o755)
write("bad.txt.gz", "not really\n")
write("worse.txt.zst", "not really\n")
write("good.txt", "x good\n")
env = tmp_env()
env["PATH"] = os.path.abspath("fake")
qtags = os.path.join(os.environ["BINDIR"], "qtags")
c.expect([qtags, "-o", "-", "-r", "/x.*/", "bad.txt.gz", "worse.txt", "good.txt"], env=env,
         out=section("good.txt", entry("x good", 1, 0)),
         err=f"{qtags}: cannot decompress bad.txt.gz\nworse.txt.zst: No such file or directory\n")
c.check("temporary files removed", os.listdir("tmp"), [])

# A temporary directory that cannot hold the file is reported for the
# compressed file's name.
c.fresh("no temporary directory")
compressed("x.txt", "x\n", "gz")
c.expect(["qtags", "-o", "-", "x.txt.gz"], env={"TMPDIR": os.path.abspath("missing")},
         err="x.txt.gz: No such file or directory\n")

c.done()
