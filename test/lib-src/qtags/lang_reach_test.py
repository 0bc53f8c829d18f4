#!/usr/bin/env python3
# Every scanner is reached by its suffix, by -l, by the whole file names and
# "#!" interpreters of its row, and Fortran by the retry of a file whose name
# says nothing.
import os
import sys

sys.path.insert(0, os.environ["TESTDIR"])
from tagcase import Cases, write  # noqa: E402
from lang_tags import T, X, qtags_section  # noqa: E402

c = Cases()

# language: (file by suffix, source, the one tag its scanner makes)
LANGS = {
    "ada": ("a.ads", "package P is\n", X(1, "package P ", "P/s")),
    "asm": ("a.asm", "lbl:\n", X(1, "lbl:", "lbl")),
    "cobol": ("a.cob", "        PARA.\n", T(1, "        PARA.", "PARA.")),
    "erlang": ("a.erl", "f(X) -> X.\n", T(1, "f(", "f")),
    "forth": ("a.fth", ": w ;\n", T(1, ": w", "w")),
    "fortran": ("a.f90", "      SUBROUTINE S\n", T(1, "      SUBROUTINE S", "S")),
    "go": ("a.go", "func F() {}\n", T(1, "func F(", "F")),
    "html": ("a.html", "<h1>H</h1>\n", T(1, "H")),
    "lisp": ("a.ol", "(defun f ()\n", T(1, "(defun f ", "f")),
    "lua": ("a.lua", "function f()\n", T(1, "function f(", "f")),
    "makefile": ("Makefile", "all:\n", X(1, "all:", "all")),
    "mercury": ("a.m", ":- module m.\n", T(1, ":- module m", "m")),
    "pascal": ("a.pas", "procedure P; begin\n", T(1, "procedure P;", "P")),
    "perl": ("a.pm", "sub f {\n", T(1, "sub f ", "f")),
    "php": ("a.php", "function f() {\n", T(1, "function f(", "f")),
    "postscript": ("a.ps", "/f {} def\n", T(1, "/f ", "/f")),
    "prolog": ("a.prolog", "p(X).\n", T(1, "p(", "p")),
    "python": ("a.py", "def f():\n", T(1, "def f(", "f")),
    "ruby": ("a.rb", "def f\n", T(1, "def f", "f")),
    "rust": ("a.rs", "fn f() {}\n", T(1, "fn f(", "f")),
    "scheme": ("a.scm", "(define f 1)\n", T(1, "(define f ", "f")),
    "tex": ("a.tex", "\\section{S}\n", X(1, "\\section{S}", "S")),
    "texinfo": ("a.texi", "@node N\n", T(1, "@node N", "N")),
}


def run_files(label, files, args_before=lambda name: []):
    """FILES: (name, source, tags); each file's section in argument order."""
    c.fresh(label)
    args, want = [], b""
    for name, src, tags in files:
        write(name, src)
        args += [*args_before(name), name]
        want += qtags_section(name, src, tags)
    c.expect(["qtags", "-o", "-", *args], out=want)


run_files("by suffix", [(f, s, [t]) for f, s, t in LANGS.values()])

# -l: the same text under a name that says nothing, for every row.
lang_of = {}
files = []
for lang, (_, src, tag) in LANGS.items():
    name = "src-" + lang + ".txt"
    lang_of[name] = lang
    files.append((name, src, [tag]))
run_files("by -l", files, lambda name: ["-l", lang_of[name]])

run_files("by file name", [(n, "all:\n", [X(1, "all:", "all")])
                           for n in ["Makefile", "makefile", "KRUMakefile", "Makefile.in", "Makefile.am", "d/Makefile"]]
          + [(n, "def f\n", [T(1, "def f", "f")]) for n in ["Rakefile", "Thorfile"]])


def bang(interp, body, tag):
    first = "#!/usr/bin/" + interp + "\n"
    return first + body, [T(tag.line + 1, tag.text, tag.name, tag.explicit, tag.func)]


SHARP_BANG = [
    ("perl", "sub f {\n", T(1, "sub f ", "f")), ("env python", "def f():\n", T(1, "def f(", "f")),
    ("lua", "function f()\n", T(1, "function f(", "f")), ("ruby -w", "def f\n", T(1, "def f", "f")),
    ("env escript", "f(X) -> X.\n", T(1, "f(", "f")),
] + [(p, "p(X).\n", T(1, "p(", "p")) for p in ["gprolog", "pl", "yap", "swipl", "prolog"]]
run_files("by #!", [("script%d" % i, *bang(interp, body, tag)) for i, (interp, body, tag) in enumerate(SHARP_BANG)])

# A name that gives no language: Fortran first, and C only when it found nothing.
run_files("fortran retry", [("prog", "      SUBROUTINE S\n", [T(1, "      SUBROUTINE S", "S")]),
                            ("noext", "x = 1;\n", [T(1, "x ")])])

c.done()
