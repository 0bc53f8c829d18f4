"""Without a server: the alternate editor with its word splitting, and the
daemon start with an empty alternate editor through a fake "rerid" on PATH."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake import PROG, Server, Checker, quote, run  # noqa: E402

W = os.path.realpath(os.getcwd())
P = b"olvexclient: "
HINT = (P + b"Should XDG_RUNTIME_DIR='/run/user/%d' be in the environment?\n" % os.geteuid() +
        P + b"(Be careful: XDG_RUNTIME_DIR is security-related.)\n"
        if os.access(f"/run/user/{os.geteuid()}", os.X_OK) else b"")
CANT_FIND = (P + b"can't find socket; have you started the server?\n" +
             P + b"To start the server in Rerid, type \"M-x server-start\".\n")
STARTED = b"Rerid daemon should have started, trying to connect again\n"
SYSTEM_PATH = "/usr/bin:/bin"

RECORDER = "#!/bin/sh\nfor a; do printf '[%s]\\n' \"$a\"; done\n"
# The fake editor: records its arguments, then makes the server appear at the
# socket it was told of (or not), and exits with $FAKE_STATUS.
FAKE_RERID = """#!/bin/sh
echo "$@" >> "$CASEDIR/rerid.log"
name=${1#--daemon=}
[ "$name" = "$1" ] && name=server
if [ -n "$FAKE_SERVE" ]; then
  mkdir -p "$XDG_RUNTIME_DIR/rerid"
  ln -s "$CASEDIR/real.sock" "$XDG_RUNTIME_DIR/rerid/$name"
fi
exit ${FAKE_STATUS:-0}
"""


def script(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)


def alternate(editor, args, want_out, want_err, want_status, extra_env=None):
    def case(c):
        script(c + "/my editor", RECORDER)
        script(c + "/ed2", RECORDER)
        env = {"ALTERNATE_EDITOR": editor.replace("C/", c + "/")}
        env.update(extra_env or {})
        return args, env, None, want_out, want_err, want_status, None
    return case


def daemon(args, env, serve, status, want_out, want_err, want_status, log):
    def case(c):
        os.makedirs(c + "/bin")
        script(c + "/bin/rerid", FAKE_RERID)
        srv = Server([[("request",)]], path=c + "/real.sock") if serve else None
        e = {"PATH": c + "/bin:" + SYSTEM_PATH, "XDG_RUNTIME_DIR": c + "/xdg", "CASEDIR": c,
             "FAKE_STATUS": str(status), "ALTERNATE_EDITOR": ""}
        if serve:
            e["FAKE_SERVE"] = "1"
        e.update(env)
        return args, e, srv, want_out, want_err, want_status, log
    return case


WAIT = b"Waiting for Rerid...\n"
CASES = [
    ("quoted program path with a space, then an option", alternate(
        '"C/my editor" -x', ["-n", "a", "+3", "b"], b"[-x]\n[a]\n[+3]\n[b]\n",
        HINT + CANT_FIND, 0)),
    ("words split at spaces and quotes", alternate(
        '  C/ed2 -y "two  words"  end', ["a"], b"[-y]\n[two  words]\n[end]\n[a]\n",
        HINT + CANT_FIND, 0)),
    ("quiet with an alternate editor hides the hint to start a server", alternate(
        "C/ed2", ["-q", "a"], b"[a]\n", HINT, 0)),
    ("alternate editor that cannot be run", alternate(
        "C/missing -x", ["a"], b"",
        HINT + CANT_FIND + P + b"error executing alternate editor \"C/missing -x\"\n", 1)),
    ("alternate editor of spaces alone", alternate(
        "   ", ["a"], b"", HINT + CANT_FIND + P + b"error executing alternate editor \"   \"\n", 1)),
    ("daemon started, then connected", daemon(
        ["f"], {}, True, 0, WAIT, CANT_FIND + STARTED, 0, b"--daemon\n")),
    ("daemon with the socket name", daemon(
        ["-s", "foo", "f"], {}, True, 0, WAIT, CANT_FIND + STARTED, 0, b"--daemon=foo\n")),
    ("daemon with the socket name from the environment", daemon(
        ["f"], {"RERID_SOCKET_NAME": "bar"}, True, 0, WAIT, CANT_FIND + STARTED, 0,
        b"--daemon=bar\n")),
    ("daemon start, quiet", daemon(["-q", "f"], {}, True, 0, b"", b"", 0, b"--daemon\n")),
    ("daemon exits non-zero", daemon(
        ["f"], {}, False, 3, b"", CANT_FIND + b"Error: Could not start the Rerid daemon\n", 1,
        b"--daemon\n")),
    ("daemon started but no server", daemon(
        ["f"], {}, False, 0, b"",
        CANT_FIND + STARTED + CANT_FIND +
        b"Error: Cannot connect even after starting the Rerid daemon\n", 1, b"--daemon\n")),
    ("no rerid to start", daemon(
        ["f"], {"PATH": SYSTEM_PATH}, False, 0, b"",
        CANT_FIND + P + b"error starting rerid daemon\nError: Could not start the Rerid daemon\n",
        1, None)),
    ("a later fatal error runs no program", daemon(
        ["-t", "f"], {"TERM": "xterm"}, True, 0, b"", P + b"could not get terminal name\n", 1,
        None)),
]


def main():
    check = Checker()
    for i, (name, setup) in enumerate(CASES):
        c = os.path.join(W, f"c{i}")
        os.makedirs(c)
        args, extra, srv, want_out, want_err, want_status, log = setup(c)
        if name == "a later fatal error runs no program":
            os.makedirs(c + "/xdg/rerid")
            os.symlink(c + "/real.sock", c + "/xdg/rerid/server")
        env = {"PATH": os.environ["PATH"], "PWD": c, "HOME": c, "TMPDIR": c + "/t"}
        env.update(extra)
        out, err, status, _ = run(args, env, c)
        want_err = want_err.replace(b"C/", c.encode() + b"/")
        check.output(name, out, err, status, want_out, want_err, want_status)
        got_log = open(c + "/rerid.log", "rb").read() if os.path.exists(c + "/rerid.log") else None
        check.eq(name, "daemon starts", log, got_log)
        if srv:
            reqs = srv.requests()
            srv.close()
            if want_status == 0:
                check.eq(name, "request", [b"-dir " + quote(c.encode()) +
                                           b"/ -current-frame -file f \n"], reqs)
    gone_directory(check)
    check.finish()


def gone_directory(check):
    """A working directory removed under the client: its fatal error falls back."""
    c, sock = os.path.join(W, "gone"), os.path.join(W, "gs")
    os.makedirs(c)
    srv = Server([[("hold",)]], path=sock)
    p = subprocess.run(
        ["bash", "-c", 'cd "$1" && rmdir "$1" && exec -a olvexclient "$PROG" -s "$2" a b',
         "_", c, sock], env={"PATH": os.environ["PATH"], "PROG": PROG, "ALTERNATE_EDITOR": "echo"},
        capture_output=True, timeout=30)
    check.output("working directory removed", p.stdout, p.stderr, p.returncode, b"a b\n",
                 b"olvexclient: Cannot get current working directory\n", 0)
    check.eq("working directory removed", "request", [b""], srv.requests())
    srv.close()


main()
