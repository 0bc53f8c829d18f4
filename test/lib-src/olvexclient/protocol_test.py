"""The request words, their quoting and order, and the handling of each reply,
against the fake server on a local socket named by a path."""
import os
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake import Server, Checker, base_env, env_words, quote, run  # noqa: E402

W = os.path.realpath(os.getcwd())
D = b"-dir " + quote(W.encode()) + b"/ "
WAIT = b"Waiting for Rerid..."
ONE = [("request",)]  # read the request, close without a reply


def replies(*sends):
    """A script that reads the request and sends each piece by itself."""
    steps = [("request",), ("send", sends[0])]
    for s in sends[1:]:
        steps += [("pause", 0.1), ("send", s)]
    return steps


BIG = b"(" + b"x" * 5120 + b")"

# name, client arguments after "-s S", environment additions, standard input,
# script of the one connection, expected request, stdout, stderr, status.
CASES = [
    ("quoting round trip", ["--", "-a b&c\nd", "x-y"], {}, b"",
     replies(b"-print &-a&_b&&c&nd\n-print-nonl ab&\n"),
     D + b"-current-frame -file &-a&_b&&c&nd -file x-y \n",
     WAIT + b"\n-a b&c\ndab\n", b"", 0),
    ("unquoting: other bytes after & stand for themselves", ["f"], {}, b"",
     replies(b"-print &x&&&-&_&n\n"),
     D + b"-current-frame -file f \n", WAIT + b"\nx&- \n", b"", 0),
    ("positions and files", ["+12:3", "a", "+7", "b", "+", "c", "+x", "12", "+1a"], {}, b"", ONE,
     D + b"-current-frame -position +12:3 -file a -position +7 -file b -position + -file c "
     b"-file +x -file 12 -file +1a \n", WAIT + b"\n", b"", 0),
    ("no-wait comes before current-frame; no waiting message", ["-n", "f"], {}, b"", ONE,
     D + b"-nowait -current-frame -file f \n", b"", b"", 0),
    ("frame parameters need a new frame", ["-F", "((a . b))", "f"], {}, b"", ONE,
     D + b"-current-frame -file f \n", WAIT + b"\n", b"", 0),
    ("quiet", ["-q", "f"], {}, b"", ONE, D + b"-current-frame -file f \n", b"", b"", 0),
    ("suppress output", ["-u", "f"], {}, b"", replies(b"-print hi\n-print-nonl there\n"),
     D + b"-current-frame -file f \n", WAIT + b"\n", b"", 0),
    ("vesk prefix on absolute names and the directory", ["-T", "/r:", "/abs", "rel"], {}, b"", ONE,
     b"-dir /r:" + quote(W.encode()) + b"/ -current-frame -file /r:/abs -file rel \n",
     WAIT + b"\n", b"", 0),
    ("vesk prefix from the environment, quoted", ["/abs"], {"OLVEXCLIENT_VESK": "-v "}, b"", ONE,
     b"-dir &-v&_" + quote(W.encode()) + b"/ -current-frame -file &-v&_/abs \n",
     WAIT + b"\n", b"", 0),
    ("eval arguments", ["-e", "(+ 1 2)", "(x)"], {}, b"", replies(b"-print 3\n"),
     D + b"-current-frame -eval (+&_1&_2) -eval (x) \n", b"3\n", b"", 0),
    ("eval from standard input, a 5 KiB line whole", ["-e"], {},
     b"(a)\n" + BIG + b"\n(last)", ONE,
     D + b"-current-frame -eval (a)&n -eval " + BIG + b"&n -eval (last) \n", b"", b"", 0),
    ("each reply and the line-start rule", ["f"], {}, b"",
     replies(b"-rerid-pid 1\n-print-nonl abc\n-print def\n-print-nonl \n-print-nonl x&n\n"
             b"-bogus\n\n-print-nonl q\n-what\n-suspend\n-print-nonl z\n"),
     D + b"-current-frame -file f \n",
     WAIT + b"abc\ndefx\n*ERROR*: Unknown message: -bogus\n*ERROR*: Unknown message: \n"
     b"q\n*ERROR*: Unknown message: -what\n*ERROR*: Unknown message: -suspend\nz\n", b"", 0),
    ("an error ends the run after the rest of its block", ["f"], {}, b"",
     replies(b"-print-nonl a\n-error bad&_thing&n\n-print b\n", b"-print never\n"),
     D + b"-current-frame -file f \n", WAIT + b"a\nb\n", b"*ERROR*: bad thing\n", 1),
    ("a reply line split across receives", ["f"], {}, b"",
     replies(b"-print-nonl hel", b"lo&_wor", b"ld\n-print x", b"y\n-print-nonl tail"),
     D + b"-current-frame -file f \n", WAIT + b"hello world\nxytail\n", b"", 0),
    ("a 3 KiB print", ["f"], {}, b"", replies(b"-print " + b"a" * 3072 + b"\n"),
     D + b"-current-frame -file f \n", WAIT + b"\n" + b"a" * 3072 + b"\n", b"", 0),
    ("a block starting with a zero byte is ignored", ["f"], {}, b"",
     replies(b"\0-print no\n", b"-print yes\n"),
     D + b"-current-frame -file f \n", WAIT + b"\nyes\n", b"", 0),
    ("server closes at once", ["f"], {}, b"", ONE, D + b"-current-frame -file f \n",
     WAIT + b"\n", b"", 0),
    ("time-out given", ["-w", "1", "f"], {}, b"", [("request",), ("hold",)],
     D + b"-current-frame -file f \n", WAIT + b"\n",
     b"\nServer not responding; timed out after 1 seconds", 1),
    ("the largest time-out", ["-w", "18446744073709551615", "f"], {}, b"",
     replies(b"-print ok\n"), D + b"-current-frame -file f \n", WAIT + b"\nok\n", b"", 0),
    ("time-out only before the first reply", ["-w", "1x", "f"], {}, b"",
     replies(b"-print-nonl a\n") + [("pause", 1.2), ("send", b"-print b\n")],
     D + b"-current-frame -file f \n", WAIT + b"a\nb\n", b"", 0),
]


def one(i, case):
    """Runs one case on its own socket; the cases run side by side."""
    name, args, extra, stdin, script, want_req, want_out, want_err, want_status = case
    sock = os.path.join(W, f"s{i}")
    server = Server([script], path=sock)
    out, err, status, _ = run(["-s", sock] + args, base_env(W, **extra), W, stdin=stdin)
    reqs = server.requests()
    server.close()
    check.eq(name, "request", [want_req], reqs)
    check.eq(name, "server errors", [], server.errors)
    check.output(name, out, err, status, want_out, want_err, want_status)


check = Checker()
with ThreadPoolExecutor(8) as pool:
    list(pool.map(one, range(len(CASES)), CASES))
check.finish()
