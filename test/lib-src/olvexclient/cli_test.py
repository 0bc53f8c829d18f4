"""The command line alone: help and version, option errors, timeouts, and the
run that has nothing to send; none of these connects."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake import Checker, base_env, run  # noqa: E402

W = os.path.realpath(os.getcwd())
USAGE = b"""Usage: olvexclient [OPTIONS] FILE...
Tell the Rerid server to visit the specified files.
Every FILE can be either just a FILENAME or [+LINE[:COLUMN]] FILENAME.

The following OPTIONS are accepted:
-V, --version\t\tJust print version info and return
-H, --help\t\tPrint this usage information message
-nw, -t, --tty, --no-window-system
\t\t\tOpen a new Rerid frame on the current terminal
-c, --create-frame\tCreate a new frame instead of trying to
\t\t\tuse the current Rerid frame
-r, --reuse-frame\tCreate a new frame if none exists, otherwise
\t\t\tuse the current Rerid frame
-F ALIST, --frame-parameters=ALIST
\t\t\tSet the parameters of a new frame
-e, --eval\t\tEvaluate the FILE arguments as OLisp expressions
-n, --no-wait\t\tDon't wait for the server to return
-w, --timeout=SECONDS\tSeconds to wait before timing out
-q, --quiet\t\tDon't display messages on success
-u, --suppress-output\tDon't display return values from the server
-d DISPLAY, --display=DISPLAY
\t\t\tVisit the file in the given display
--parent-id=ID\t\tOpen in parent window ID, via XEmbed
-s SOCKET, --socket-name=SOCKET
\t\t\tSet filename of the UNIX socket for communication
-f SERVER, --server-file=SERVER
\t\t\tSet filename of the TCP authentication file
-a EDITOR, --alternate-editor=EDITOR
\t\t\tEditor to fallback to if the server is not running
\t\t\tIf EDITOR is the empty string, start Rerid in daemon
\t\t\tmode and try connecting again
-T PREFIX, --vesk=PREFIX
\t\t\tPREFIX to prepend to filenames sent by olvexclient
\t\t\tfor locating files remotely via Vesk

Report bugs with M-x report-rerid-bug.
"""
TRY = b"Try 'olvexclient --help' for more information\n"
P = b"olvexclient: "

CASES = [
    ("help", ["--help"], USAGE, b"", 0),
    ("help, short", ["-H", "f"], USAGE, b"", 0),
    ("help by a one-dash prefix", ["-h"], USAGE, b"", 0),
    ("version", ["-V"], b"olvexclient 30.2\n", b"", 0),
    ("version by a prefix", ["--vers"], b"olvexclient 30.2\n", b"", 0),
    ("ambiguous prefix", ["--no", "f"], b"",
     P + b"option '--no' is ambiguous; possibilities: '--no-wait' '--no-window-system'\n"
     + TRY, 1),
    ("unknown option", ["--bogus", "f"], b"", P + b"unrecognized option '--bogus'\n" + TRY, 1),
    ("unknown short option", ["-x", "f"], b"", P + b"unrecognized option '-x'\n" + TRY, 1),
    ("missing argument", ["f", "--timeout"], b"",
     P + b"option '--timeout' requires an argument\n" + TRY, 1),
    ("extra argument", ["--no-wait=1", "f"], b"",
     P + b"option '--no-wait' doesn't allow an argument\n" + TRY, 1),
    ("nothing to send", [], b"", P + b"file name or argument required\n" + TRY, 1),
    ("nothing to send, quietly", ["-q", "-n"], b"", P + b"file name or argument required\n" + TRY, 1),
] + [
    (f"invalid timeout {t!r}", ["-w", t, "f"], b"", b'Invalid timeout: "%s"\n' % t.encode(), 1)
    for t in ["0", "abc", "-3", "", "18446744073709551616", "99999999999999999999999"]
]


def main():
    check = Checker()
    for name, args, want_out, want_err, want_status in CASES:
        out, err, status, _ = run(args, base_env(W), W)
        check.output(name, out, err, status, want_out, want_err, want_status)
    check.finish()


main()
