#!/usr/bin/env python3
"""The layer check on small trees built here, and on a copy of this tree with
an upward include planted in the evaluator.  Prints "N passed, N failed"."""
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(SOURCE, "scripts", "check-layers")

# A core header and source, and a buffer module that includes the core.
BASE = {
    "lisp/core.h": "#pragma once\n",
    "lisp/core.cc": '#include "core.h"\n#include <cstdio>\n',
    "library/lib.cc": '#include "core.h"\n',
    "buffer/buf.h": '#pragma once\n#include "core.h"\n',
    "buffer/buf.cc": '#include "buf.h"\n#include "timespec.h"\n',
}
PLANTED = {"lisp/core.cc": '#include "core.h"\n  #  include "buf.h"\n'}
LISTED = "# a comment\nlisp/core.cc  buffer/buf.h  the core reads buffers\n"

# name, files over BASE, list text, want status, want in output
CASES = [
    ("downward and beside includes pass", {}, "", 0, ""),
    ("an upward include fails", PLANTED, "", 1, "lisp/core.cc includes buffer/buf.h, of a higher layer"),
    ("a listed upward include passes", PLANTED, LISTED, 0, ""),
    ("a listed pair that no longer occurs fails", {}, LISTED, 1, "lisp/core.cc buffer/buf.h is listed but no longer"),
    ("the library may include the core", {"lisp/core.cc": '#include "lib.h"\n', "library/lib.h": ""}, "", 0, ""),
    ("a folder outside the order fails", {"misc/m.cc": ""}, "", 1, "src/misc has no place"),
    ("one header name in two folders fails", {"lisp/buf.h": ""}, "", 1, "buf.h is in both"),
    ("a list line without a reason fails", PLANTED, "lisp/core.cc buffer/buf.h\n", 1, "want: file header reason"),
]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, "src", path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


def write_list(root, text):
    path = os.path.join(root, "list")
    with open(path, "w") as f:
        f.write(text)
    return path


def run(*args):
    p = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def check(name, status, output, want_status, want_text, results):
    ok = status == want_status and want_text in output
    results.append(ok)
    if not ok:
        print(f"FAIL {name}: status {status} (want {want_status}), output:\n{output}")


def main():
    results = []
    with tempfile.TemporaryDirectory() as tmp:
        for n, (name, files, listed, want_status, want_text) in enumerate(CASES):
            root = os.path.join(tmp, f"case{n}")
            write_tree(root, {**BASE, **files})
            status, output = run("--root", root, "--allow", write_list(root, listed))
            check(name, status, output, want_status, want_text, results)

        root = os.path.join(tmp, "print")
        write_tree(root, {**BASE, **PLANTED})
        status, output = run("--root", root, "--allow", write_list(root, ""), "--print")
        check("--print shows an unlisted pair with a ? reason", status, output, 0,
              "lisp/core.cc  buffer/buf.h  ?", results)

        # This tree with the evaluator including the display.
        copy = os.path.join(tmp, "tree")
        shutil.copytree(os.path.join(SOURCE, "src"), os.path.join(copy, "src"))
        with open(os.path.join(copy, "src", "lisp", "eval.cc"), "a") as f:
            f.write('#include "xdisp.h"\n')
        status, output = run("--root", copy)
        check("a planted include in the evaluator fails", status, output, 1,
              "lisp/eval.cc includes display/xdisp.h, of a higher layer", results)

    print(f"{results.count(True)} passed, {results.count(False)} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
