"""Frame choice: -c, -r, -t and their order, the environment words, DISPLAY,
the terminal words and the resend after "-window-system-unsupported", with the
client's standard output on a pseudo-terminal where a terminal is wanted."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake import Server, Checker, base_env, env_words, quote, run  # noqa: E402

W = os.path.realpath(os.getcwd())
S = os.path.join(W, "s")
D = b"-dir " + quote(W.encode()) + b"/ "
WAIT = b"Waiting for Rerid..."
ONE = [("request",)]
T = object()  # stands for "-tty <the pseudo-terminal> <TERM> " in an expected request


def tty_words(name, term):
    return b"-tty " + quote(name.encode()) + b" " + quote(term.encode()) + b" "


# Nothing of a request leaves before its newline, so a run that fails while
# writing one leaves the server nothing ([[]]).
# name, arguments after "-s S", environment (PWD and PATH added), stdout on a
# terminal, script, expected requests (parts; T for the terminal words),
# stdout, stderr, status.  "ENV" in a request stands for the -env words.
CASES = [
    ("-c with DISPLAY unset asks for a terminal frame", ["-c"], {"TERM": "xterm"}, True, ONE,
     [["ENV", D, T, b"\n"]], b"", b"", 0),
    ("-c with DISPLAY empty asks for a terminal frame", ["-c"], {"TERM": "xterm", "DISPLAY": ""},
     True, ONE, [["ENV", D, T, b"\n"]], b"", b"", 0),
    ("-c with a display: display, terminal and window system", ["-c", "f"],
     {"TERM": "vt100", "DISPLAY": ":5"}, True, ONE,
     [["ENV", D, b"-display :5 ", T, b"-window-system -file f \n"]], WAIT + b"\n", b"", 0),
    ("-c without a terminal on stdout sends no -tty", ["-c"], {"DISPLAY": ":5"}, False, ONE,
     [["ENV", D, b"-display :5 -window-system \n"]], WAIT + b"\n", b"", 0),
    ("-r reuses the frame", ["-r", "-d", "x", "f"], {}, False, ONE,
     [["ENV", D, b"-current-frame -display x -window-system -file f \n"]], WAIT + b"\n", b"", 0),
    ("-t before -r leaves reuse clear", ["-t", "-r", "f"], {"TERM": "xterm"}, True, ONE,
     [["ENV", D, T, b"-file f \n"]], b"", b"", 0),
    ("-t after -r clears reuse", ["-r", "-nw", "f"], {"TERM": "xterm"}, True, ONE,
     [["ENV", D, T, b"-file f \n"]], b"", b"", 0),
    ("a file visit on a terminal sends the terminal", ["f"], {"TERM": "xterm"}, True, ONE,
     [[D, b"-current-frame ", T, b"-file f \n"]], WAIT + b"\n", b"", 0),
    ("parent id makes a new frame", ["-p", "77", "-F", "((a . b))", "-d", ":1", "f"], {}, False,
     ONE, [["ENV", D, b"-display :1 -parent-id 77 -frame-parameters ((a&_.&_b)) "
            b"-window-system -file f \n"]], WAIT + b"\n", b"", 0),
    ("-t without TERM", ["-t"], {}, True, [("hold",)], [[]],
     b"", b"olvexclient: please set the TERM variable to your terminal type\n", 1),
    ("-t without a terminal", ["-t"], {"TERM": "xterm"}, False, [("hold",)], [[]],
     b"", b"olvexclient: could not get terminal name\n", 1),
    ("-t inside the editor's terminal is refused", ["-t"],
     {"TERM": "qterm-color", "INSIDE_RERID": "30.2,term:0.1"}, True, [("hold",)], [[]],
     b"", b"olvexclient: opening a frame in an Rerid term buffer is not supported\n", 1),
    ("without -t, inside the editor's terminal drops -tty", ["f"],
     {"TERM": "qterm-color", "INSIDE_RERID": "30.2,term:0.1"}, True, ONE,
     [[D, b"-current-frame -file f \n"]], WAIT + b"\n", b"", 0),
    ("a qterm TERM outside the editor's terminal is kept", ["f"],
     {"TERM": "qterm", "INSIDE_RERID": "30.2"}, True, ONE,
     [[D, b"-current-frame ", T, b"-file f \n"]], WAIT + b"\n", b"", 0),
    ("window system unsupported: resend for a terminal, without -nowait",
     ["-n", "-c", "-d", ":9", "f"], {"TERM": "xterm"}, True,
     [("request",), ("send", b"-window-system-unsupported \n"), ("request",)],
     [["ENV", D, b"-nowait -display :9 ", T, b"-window-system -file f \n",
       b"-display :9 ", T, b"-file f \n"]], b"", b"", 0),
    ("window system unsupported without a terminal", ["-c", "-d", ":9", "f"], {}, False,
     [("request",), ("send", b"-window-system-unsupported \n"), ("hold",)],
     [["ENV", D, b"-display :9 -window-system -file f \n"]], WAIT,
     b"olvexclient: could not get terminal name\n", 1),
    ("an error in the same block as the resend ends the run", ["-c", "-d", ":9", "f"],
     {"TERM": "xterm"}, True,
     [("request",), ("send", b"-window-system-unsupported \n-error no&n\n"), ("hold",)],
     [["ENV", D, b"-display :9 ", T, b"-window-system -file f \n", b"-display :9 ", T,
       b"-file f \n"]], WAIT + b"\n", b"*ERROR*: no\n", 1),
]


def main():
    check = Checker()
    for name, args, extra, on_tty, script, want, want_out, want_err, want_status in CASES:
        if os.path.exists(S):
            os.unlink(S)
        env = base_env(W, **extra)
        server = Server([script], path=S)
        out, err, status, tname = run(["-s", S] + args, env, W, tty_out=on_tty)
        reqs = server.requests()
        server.close()
        term = extra.get("TERM", "")
        want_reqs = [b"".join(env_words(env) if p == "ENV" else
                              tty_words(tname, term) if p is T else p for p in r) for r in want]
        check.eq(name, "request", want_reqs, reqs)
        check.eq(name, "server errors", [], server.errors)
        check.output(name, out, err, status, want_out, want_err, want_status)
    check.finish()


main()
