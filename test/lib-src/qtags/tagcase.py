"""Shared pieces of the qtags and vitags cases: running a program in a work
directory, building expected tag-file bytes from the format's rules, and
collecting failures so that one run reports every differing case."""
import os
import subprocess
import sys

BINDIR = os.environ["BINDIR"]
SRCDIR = os.environ["SRCDIR"]


def version():
    for line in open(os.path.join(SRCDIR, "CMakeLists.txt")):
        if line.startswith("set(RERID_VERSION "):
            return line.split()[1].rstrip(")")
    raise SystemExit("no RERID_VERSION in CMakeLists.txt")


def write(path, data, mode=None):
    d = os.path.dirname(path)
    if d:
        os.makedirs(d, exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    if mode is not None:
        os.chmod(path, mode)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def b(x):
    return x if isinstance(x, bytes) else str(x).encode()


def entry(text, line, pos=None, name=None):
    """One qtags entry: text 0x7F [name 0x01] line "," [pos] newline."""
    out = b(text) + b"\x7f"
    if name is not None:
        out += b(name) + b"\x01"
    return out + b(line) + b"," + (b"" if pos is None else b(pos)) + b"\n"


def section(name, *entries):
    body = b"".join(entries)
    return b"\f\n" + b(name) + b"," + b(len(body)) + b"\n" + body


def empty_section(name):
    return b"\f\n" + b(name) + b",0\n"


def vi_line(name, file, text, search="/"):
    """A vitags line of a function tag whose stored text is TEXT."""
    text = b(text)
    escaped = b"".join(b"\\" + bytes([c]) if bytes([c]) in (b"\\", b(search)) else bytes([c]) for c in text)
    return b(name) + b"\t" + b(file) + b"\t" + b(search) + b"^" + escaped + b(search) + b"\n"


def vi_text(line):
    """What vitags stores of a line: all of it and "$" under 50 bytes, else 50 bytes."""
    line = b(line)
    return line + b"$" if len(line) < 50 else line[:50]


def vim_line(name):
    """The line vim's "-t NAME" lands on, in the tag file "tags" of the
    current directory, or None."""
    if os.path.exists("out"):
        os.remove("out")
    subprocess.run(["vim", "-u", "NONE", "-i", "NONE", "-N", "-es", "-t", name,
                    "-c", 'call writefile([line(".")],"out")', "-c", "qa!"],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    return int(open("out").read()) if os.path.exists("out") else None


class Cases:
    def __init__(self):
        self.failures = []
        self.count = 0

    def fresh(self, label):
        """A new empty work directory for one case, entered."""
        top = os.environ.get("QTAGS_CASE_TOP") or os.getcwd()
        os.environ["QTAGS_CASE_TOP"] = top
        d = os.path.join(top, "case%03d" % self.count)
        self.count += 1
        os.makedirs(d)
        os.chdir(d)
        self.label = label
        return d

    def run(self, args, stdin=b"", env=None, files=None, stdin_file=None):
        """Runs ARGS (a program name found in BINDIR first) after writing FILES;
        standard input is a pipe carrying STDIN, or the file STDIN_FILE."""
        for path, data in (files or {}).items():
            write(path, data)
        e = dict(os.environ)
        e["PATH"] = BINDIR + os.pathsep + e.get("PATH", "/usr/bin:/bin")
        e.update(env or {})
        if stdin_file is not None:
            with open(stdin_file, "rb") as f:
                p = subprocess.run(args, stdin=f, capture_output=True, env=e)
        else:
            p = subprocess.run(args, input=stdin, capture_output=True, env=e)
        return p.returncode, p.stdout, p.stderr

    def check(self, what, got, want):
        if got != want:
            self.failures.append(f"{self.label}: {what}\n    got:  {got!r}\n    want: {want!r}")

    def expect(self, args, out=b"", err=b"", status=0, **kw):
        st, o, e = self.run(args, **kw)
        self.check("stdout", o, b(out))
        self.check("stderr", e, b(err))
        self.check("status", st, status)
        return o

    def check_file(self, path, want):
        try:
            got = read(path)
        except FileNotFoundError:
            got = None
        self.check("file " + path, got, None if want is None else b(want))

    def done(self):
        for f in self.failures:
            print("FAIL", f)
        print(f"{self.count} cases, {len(self.failures)} failures")
        sys.exit(1 if self.failures else 0)

