"""The tests' own stand-in for the editor's server, and a way to run the client.

A Server listens on a local socket or a loopback TCP port, records every byte
each connection sends and plays a script of steps per connection:
  ("request",)     wait until one more whole request (ending in a newline) came
  ("send", bytes)  send these bytes
  ("pause", secs)  let the client receive what was sent before the next send
  ("call", fn)     run fn() (to wait for something the test does)
  ("hold",)        keep the connection until the client closes it
The connection is closed when the script ends.
"""
import os
import pty
import socket
import subprocess
import sys
import threading
import time
import tty

PROG = os.environ.get("PROG", "")
TESTDIR = os.environ.get("TESTDIR", os.path.dirname(os.path.abspath(__file__)))
BINDIR = os.environ.get("BINDIR", "")


def quote(b):
    """The protocol's quoting of one argument."""
    out = bytearray()
    for i, c in enumerate(b):
        if c == 0x20:
            out += b"&_"
        elif c == 0x0A:
            out += b"&n"
        elif c == 0x26 or (c == 0x2D and i == 0):
            out += b"&" + bytes([c])
        else:
            out.append(c)
    return bytes(out)


def env_words(env):
    return b"".join(b"-env " + quote(f"{k}={v}".encode()) + b" " for k, v in env.items())


class Server:
    def __init__(self, scripts, path=None, host=None):
        self.scripts = list(scripts)  # one script per expected connection
        self.recorded = []
        self.errors = []
        if path:
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.bind(path)
        else:
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.sock.bind((host or "127.0.0.1", 0))
            self.port = self.sock.getsockname()[1]
        self.sock.listen(4)
        self.sock.settimeout(20)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        for script in self.scripts:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            rec = bytearray()
            self.recorded.append(rec)
            try:
                self._play(conn, script, rec)
            except Exception as e:  # noqa: BLE001 - reported by the test
                self.errors.append(repr(e))
            finally:
                conn.close()

    def _play(self, conn, script, rec):
        conn.settimeout(20)
        done = 0  # bytes of rec already taken as requests
        for step in script:
            kind = step[0]
            if kind == "request":
                while b"\n" not in rec[done:]:
                    data = conn.recv(65536)
                    if not data:
                        raise EOFError("client closed before its request ended")
                    rec += data
                done = rec.index(b"\n", done) + 1
            elif kind == "send":
                try:
                    conn.sendall(step[1])
                except OSError:
                    return
            elif kind == "pause":
                time.sleep(step[1])
            elif kind == "call":
                step[1]()
            elif kind == "hold":
                while True:
                    data = conn.recv(65536)
                    if not data:
                        break
                    rec += data

    def requests(self):
        self.thread.join(20)
        return [bytes(r) for r in self.recorded]

    def close(self):
        self.sock.close()


def base_env(work, **extra):
    env = {"PATH": os.environ["PATH"], "PWD": work}
    env.update(extra)
    return {k: v for k, v in env.items() if v is not None}


def run(args, env, cwd, stdin=b"", tty_out=False, argv0="olvexclient", preload=None):
    """Runs the client; returns (stdout, stderr, status, tty name or None)."""
    if preload:
        env = dict(env, LD_PRELOAD=preload)
    cmd = [argv0] + list(args)
    if not tty_out:
        p = subprocess.run(cmd, executable=PROG, env=env, cwd=cwd, input=stdin,
                           capture_output=True, timeout=30)
        return p.stdout, p.stderr, p.returncode, None
    master, slave = pty.openpty()
    tty.setraw(slave)
    name = os.ttyname(slave)
    p = subprocess.Popen(cmd, executable=PROG, env=env, cwd=cwd, stdin=subprocess.PIPE,
                         stdout=slave, stderr=subprocess.PIPE)
    os.close(slave)
    chunks = []

    def drain():
        while True:
            try:
                data = os.read(master, 4096)
            except OSError:
                return
            if not data:
                return
            chunks.append(data)

    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    _, err = p.communicate(stdin, timeout=30)
    reader.join(10)
    os.close(master)
    return b"".join(chunks), err, p.returncode, name


class Checker:
    """Collects mismatches of many cases and reports them together."""

    def __init__(self, secrets=()):
        self.failures = []
        self.secrets = [s for s in secrets if s]

    def eq(self, case, what, want, got):
        if want != got:
            self.failures.append(f"{case}: {what}\n    want {want!r}\n    got  {got!r}")

    def output(self, case, out, err, status, want_out, want_err, want_status):
        self.eq(case, "stdout", want_out, out)
        self.eq(case, "stderr", want_err, err)
        self.eq(case, "status", want_status, status)
        for s in self.secrets:
            if s in out or s in err:
                self.failures.append(f"{case}: the server key appears in the output")

    def finish(self):
        for f in self.failures:
            print(f)
        sys.exit(1 if self.failures else 0)
