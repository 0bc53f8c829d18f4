#!/usr/bin/env python3
# vim finds every tag vitags writes: search commands with escaped '/' and
# '\', '?' searches under -B, the 50-byte cut, the "main" rule, lines that
# start alike, and a tag file sorted after -a.
import os
import shutil
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases, vim_line, write  # noqa: E402

if not shutil.which("vim"):
    print("vim is not installed")
    sys.exit(77)

c = Cases()
# Nothing is on line 1: vim stays there when it finds no tag.
SOURCE = [
    "/* start */",
    "int main ()",
    "t_slash a/b\\c/ here",
    "t_ques why? or why\\? not",
    "t_long " + "x" * 60,
    "t_pre",
    "t_pre and more",
    "t_magic a*b[c].~ &",
    "  t_indent",
]
TAGS = {"Mprog": 2, "t_slash": 3, "t_ques": 4, "t_long": 5, "t_pre": 6, "t_pre2": 7, "t_magic": 8, "t_indent": 9}
RX = ["-r", "/int \\(main\\)/\\1/", "-r", "/\\(t_[a-z]+\\)$/\\1/", "-r", "/\\(t_[a-z]+\\) /\\1/",
      "-r", "/t_pre and/t_pre2/", "-r", "/  \\(t_indent\\)/\\1/"]


for label, args in [("forward", []), ("backward", ["-B"])]:
    c.fresh(label)
    write("prog.c", "\n".join(SOURCE) + "\n")
    c.expect(["vitags", *args, *RX, "prog.c"])
    for name, line in TAGS.items():
        c.check(f"vim -t {name}", vim_line(name), line)

# After -a the appended file is sorted, so vim's binary search finds old and
# new names alike.
c.fresh("after append")
write("prog.c", "\n".join(SOURCE) + "\n")
write("other.c", "/* start */\n" + "".join(f"t_o{i:03d}\n" for i in range(200)))
c.expect(["vitags", "-r", "/t_o[0-9]+/\\0/", "other.c"])
c.expect(["vitags", "-a", *RX, "prog.c"])
for name, line in [("t_o000", 2), ("t_o199", 201), ("t_slash", 3), ("Mprog", 2)]:
    c.check(f"vim -t {name}", vim_line(name), line)

c.done()
