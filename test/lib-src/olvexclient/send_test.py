"""The send buffer, through a preloaded shim that makes sends short,
interrupted or failing and counts them: a request always arrives whole, and
one under 4,096 bytes leaves in one send."""
import errno
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake import BINDIR, Server, Checker, base_env, quote, run  # noqa: E402

W = os.path.realpath(os.getcwd())
S = os.path.join(W, "s")
SHIM = os.path.join(BINDIR, "olvexclient-send-shim.so")
LOG = os.path.join(W, "sends")
HEAD = b"-dir " + quote(W.encode()) + b"/ -current-frame "
WAIT = b"Waiting for Rerid...\n"


def files(n, size):
    return [chr(ord("a") + i % 26) * size for i in range(n)]


def request_of(names):
    return HEAD + b"".join(b"-file " + n.encode() + b" " for n in names) + b"\n"


SMALL = files(3, 10)
LARGE = files(20, 500)  # about 10 KB: three buffer loads
SMALL_LEN = len(request_of(SMALL))
LARGE_LEN = len(request_of(LARGE))

# name, shim settings, file names, alternate editor, expected calls as
# (asked, got) pairs or a count, stderr, status.
CASES = [
    ("a small request leaves in one send", {}, SMALL, None, [(SMALL_LEN, SMALL_LEN)], b"", 0),
    ("a large request leaves in buffer loads", {}, LARGE, None,
     [(4096, 4096), (4096, 4096), (LARGE_LEN - 8192, LARGE_LEN - 8192)], b"", 0),
    ("sends of 7 bytes still deliver the whole request", {"SEND_SHIM_CHUNK": "7"}, SMALL, None,
     [(SMALL_LEN - 7 * i, min(7, SMALL_LEN - 7 * i)) for i in range((SMALL_LEN + 6) // 7)],
     b"", 0),
    ("an interrupted send is tried again", {"SEND_SHIM_EINTR": "1"}, SMALL, None,
     [(SMALL_LEN, -1), (SMALL_LEN, SMALL_LEN)], b"", 0),
    ("a failing send falls back on the alternate editor", {"SEND_SHIM_ERRNO": str(errno.EIO)},
     SMALL, "echo", [(SMALL_LEN, -1)],
     b"olvexclient: failed to send %d bytes to socket: %s\n" % (SMALL_LEN, os.strerror(errno.EIO).encode()),
     0),
]


def main():
    if not os.path.exists(SHIM):
        print("no send shim built")
        sys.exit(1)
    check = Checker()
    for name, shim, names, alt, want_calls, want_err, want_status in CASES:
        for p in (S, LOG):
            if os.path.exists(p):
                os.unlink(p)
        ok = want_status == 0 and not alt
        server = Server([[("request",)] if ok else [("hold",)]], path=S)
        env = base_env(W, SEND_SHIM_LOG=LOG, ASAN_OPTIONS="verify_asan_link_order=0", **shim)
        if alt:
            env["ALTERNATE_EDITOR"] = alt
        out, err, status, _ = run(["-s", S] + names, env, W, preload=SHIM)
        reqs = server.requests()
        server.close()
        calls = [tuple(int(x) for x in line.split()) for line in open(LOG)]
        check.eq(name, "send calls", want_calls, calls)
        check.eq(name, "request", [request_of(names)] if ok else [b""], reqs)
        want_out = WAIT if ok else (" ".join(names) + "\n").encode()
        check.output(name, out, err, status, want_out, want_err, want_status)
    check.finish()


main()
