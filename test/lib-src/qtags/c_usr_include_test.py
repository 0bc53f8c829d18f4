#!/usr/bin/env python3
# Real headers: the top of /usr/include and of the C++ library (whose
# headers have no suffix, so they go through the Fortran-then-C retry, and
# under -C through C++) are tagged by both programs with no diagnostic.
# Under the sanitizer build this is the check that nothing reads astray.
import glob
import os
import subprocess
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases, write  # noqa: E402

files = sorted(f for f in glob.glob("/usr/include/*") + glob.glob("/usr/include/c++/*/*") if os.path.isfile(f))
if not any(os.path.basename(f) == "stdio.h" for f in files):
    print("no C headers in /usr/include")
    sys.exit(77)
cxx = [f for f in files if "/c++/" in f and "." not in os.path.basename(f)]



def has_tags(text, prog, name):
    if prog == "vitags":
        return ("\t%s\t" % name).encode() in text
    at = text.find(("\f\n%s," % name).encode())
    return at >= 0 and not text.startswith(b"0\n", at + len(name) + 3)


c = Cases()
names = os.path.abspath("files")
write(names, "\n".join(files) + "\n")
for prog, out, args in [("qtags", "TAGS", []), ("vitags", "tags", []), ("qtags", "TAGS", ["-C", "-Q"]),
                        ("vitags", "tags", ["--declarations"])]:
    c.fresh(f"{prog} {' '.join(args)}")
    # A hang is a failure like a crash; the limit is far above the run's time.
    with open(names, "rb") as stdin:
        p = subprocess.run([os.path.join(os.environ["BINDIR"], prog), *args, "-o", out, "-"], stdin=stdin,
                           capture_output=True, timeout=300)
    c.check("status", p.returncode, 0)
    c.check("stderr", p.stderr, b"")
    text = open(out, "rb").read()
    c.check("stdio.h has tags", has_tags(text, prog, "/usr/include/stdio.h"), True)
    if cxx:
        c.check("a C++ header has tags", any(has_tags(text, prog, f) for f in cxx), True)
c.done()
