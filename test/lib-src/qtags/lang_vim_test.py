#!/usr/bin/env python3
# vim finds the tags vitags writes for a few languages: function tags
# through their search command, the others through their line number.
import os
import shutil
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases, vim_line, write  # noqa: E402

if not shutil.which("vim"):
    print("vim is not installed")
    sys.exit(77)

c = Cases()

# Line 1 holds no tag: vim stays there when it finds none.
FILES = {
    "a.py": ("# start\nclass Shape:\n    def area(self):\n", {"Shape": 2, "area": 3}),
    "a.go": ("// start\npackage geo\ntype Point struct {\nfunc (p *Point) Dist(q *Point) float64 {\n",
             {"geo": 2, "Point": 3, "Dist": 4}),
    "a.pl": ("# start\npackage Geo;\nmy $scale = 2;\nsub scale { return $scale / 2 }\n",
             {"Geo": 2, "scale": 3, "Geo::scale": 4}),
    "a.rb": ("# start\nmodule Geo\n  LIMIT = 10\n  attr_accessor :x\n", {"Geo": 2, "LIMIT": 3, "x": 4, "x=": 4}),
    "a.lisp": (";; start\n(defvar *origin* '(0 0))\n(defun dist/2 (a b)\n", {"*origin*": 2, "dist/2": 3}),
    "a.html": ("<p>start</p>\n<div id=intro>\n  Some text\n<a name=\"end\">The end</a>\n", {"intro": 3, "end": 4}),
    "a.erl": ("%% start\n-define(MAX, 10).\nmax(A, B) when A > B -> A;\n", {"MAX": 2, "max": 3}),
}


c.fresh("vim")
for name, (src, _) in FILES.items():
    write(name, src)
# -Q gives the Perl sub a name of its own; the variable keeps its plain one.
c.expect(["vitags", "-Q", *FILES])
for name, (_, tags) in FILES.items():
    for tag, line in tags.items():
        c.check(f"vim -t {tag} ({name})", vim_line(tag), line)

c.done()
