"""A terminal frame's client under tmux, as a person at an interactive shell
sees it: the terminal words, C-z and fg/bg, the server's "-suspend ", window
size changes passed on to the "-rerid-pid" process, and a client started in
the background stopping before it connects."""
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake import PROG, quote  # noqa: E402

W = os.path.realpath(os.getcwd())
S = os.path.join(W, "s")
TMUX = ["tmux", "-S", os.path.join(W, "tmux.sock"), "-f", "/dev/null"]
failures = []
winches = []


def wait_for(what, cond, limit=10.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.02)
    failures.append(f"gave up waiting for {what}; the screen:\n{screen()}")
    return False


def tmux(*args):
    return subprocess.run(TMUX + list(args), capture_output=True, text=True, timeout=10).stdout


def keys(*k):
    tmux("send-keys", "-t", "t", *k)


def screen():
    return tmux("capture-pane", "-p", "-t", "t")


def state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "gone"


class Conn:
    """One client connection, driven step by step from the test."""

    def __init__(self, listener):
        self.sock, _ = listener.accept()
        self.sock.settimeout(10)
        self.pid = struct.unpack("3i", self.sock.getsockopt(
            socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i")))[0]
        clients.append(self.pid)
        self.buf = b""

    def request(self):
        while b"\n" not in self.buf:
            data = self.sock.recv(65536)
            if not data:
                raise EOFError("client closed")
            self.buf += data
        line, self.buf = self.buf.split(b"\n", 1)
        return line + b"\n"

    def send(self, data):
        self.sock.sendall(data)


clients = []  # every client seen, so that a failed run leaves none stopped behind


def end_clients():
    for pid in clients:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if os.path.basename(PROG).encode() not in f.read():
                    continue  # gone, and the number taken again
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def check(what, cond):
    if not cond:
        failures.append(what)


def resume_to_end(c, what):
    """Brings a stopped client back, which says "-resume ", and lets it end."""
    keys("clear; fg; echo status=$?", "Enter")
    check(f"fg after {what} sends -resume", c.request() == b"-resume \n")
    c.sock.close()
    wait_for(f"the client's end after {what}", lambda: "status=0" in screen())


def run_client(listener, args, then=""):
    keys(f"{PROG} {args} -s {S}{then}", "Enter")
    listener.settimeout(10)
    return Conn(listener)


def main():
    if not shutil.which("tmux"):
        print("tmux is not installed")
        sys.exit(77)
    signal.signal(signal.SIGWINCH, lambda *_: winches.append(1))
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(S)
    listener.listen(4)
    env = {"PATH": os.environ["PATH"], "HOME": W, "TERM": "xterm"}
    subprocess.run(TMUX + ["new-session", "-d", "-s", "t", "-x", "80", "-y", "24",
                           "bash", "--norc", "--noprofile", "-i"], env=env, cwd=W, check=True,
                   timeout=10)
    try:
        keys(f"cd {W}; export TERM=xterm PS1='$ '; set -b; clear", "Enter")
        wait_for("the shell", lambda: screen().startswith("$"))
        pane_tty = tmux("display-message", "-p", "-t", "t", "#{pane_tty}").strip()
        tty_words = b"-tty " + quote(pane_tty.encode()) + b" xterm "
        dir_words = b"-dir " + quote(W.encode()) + b"/ "

        # -t: the pane's terminal and type; C-z, fg, C-z, bg, fg.
        c = run_client(listener, "-t")
        req = c.request()
        check(f"-t request {req!r}",
              re.fullmatch(rb"(-env \S+ )*" + re.escape(dir_words + tty_words) + rb"\n", req))
        c.send(b"-rerid-pid %d\n" % os.getpid())
        keys("C-z")
        check("C-z sends -suspend", c.request() == b"-suspend \n")
        wait_for("the client to stop", lambda: state(c.pid) == "T")
        keys("fg", "Enter")
        check("fg sends -resume", c.request() == b"-resume \n")
        check("running again", state(c.pid) in "RS")
        keys("C-z")
        check("C-z again sends -suspend", c.request() == b"-suspend \n")
        wait_for("the client to stop", lambda: state(c.pid) == "T")
        keys("bg", "Enter")
        wait_for("a client continued in the background to stop again",
                 lambda: "Stopped" in screen().split("$ bg", 1)[-1] and state(c.pid) == "T")
        keys("fg", "Enter")
        check("fg once more sends -resume", c.request() == b"-resume \n")

        # A window size change reaches the server's process.
        winches.clear()
        tmux("resize-window", "-t", "t", "-x", "100", "-y", "30")
        wait_for("SIGWINCH at the server", lambda: winches)

        # The server's "-suspend " stops the client; fg resumes it.
        c.send(b"-suspend \n")
        wait_for("the client to stop on -suspend", lambda: state(c.pid) == "T")
        resume_to_end(c, "-suspend")

        # SIGTTOU, too, suspends the frame and stops the client.
        keys("clear", "Enter")
        c = run_client(listener, "-t")
        c.request()
        os.kill(c.pid, signal.SIGTTOU)
        check("SIGTTOU sends -suspend", c.request() == b"-suspend \n")
        wait_for("the client to stop on SIGTTOU", lambda: state(c.pid) == "T")
        resume_to_end(c, "SIGTTOU")

        # Inside the editor's own terminal: -t refused, and no "-tty" without it.
        keys("clear", "Enter")
        keys(f"INSIDE_RERID=30,term:1 TERM=qterm {PROG} -t -s {S}; echo status=$?", "Enter")
        wait_for("the refusal", lambda: "olvexclient: opening a frame in an Rerid term buffer is "
                 "not supported" in screen().replace("\n", "") and "status=1" in screen())
        refused = Conn(listener)  # it connected before it looked at the terminal
        check("the refused client sent nothing", refused.sock.recv(100) == b"")
        refused.sock.close()
        keys("clear", "Enter")
        keys(f"INSIDE_RERID=30,term:1 TERM=qterm-256color {PROG} -n -s {S} f", "Enter")
        c = Conn(listener)
        req = c.request()
        check(f"no -tty inside the editor's terminal: {req!r}",
              req == dir_words + b"-nowait -current-frame -file f \n")
        c.sock.close()

        # A size change made before "-rerid-pid" is passed on once it arrives.
        keys("clear", "Enter")
        c = run_client(listener, "-t", "; echo status=$?")
        c.request()
        winches.clear()
        tmux("resize-window", "-t", "t", "-x", "90", "-y", "25")
        time.sleep(0.3)  # let the client take the signal while the pid is unknown
        check("no SIGWINCH before the server's pid is known", not winches)
        c.send(b"-rerid-pid %d\n" % os.getpid())
        wait_for("SIGWINCH after -rerid-pid", lambda: winches)
        c.sock.close()
        wait_for("the second client's end", lambda: "status=0" in screen())

        # Started in the background with -t, it stops before connecting.
        keys("clear", "Enter")
        keys(f"{PROG} -t -s {S} & echo $! > bgpid", "Enter")
        wait_for("the background client's pid", lambda: os.path.exists("bgpid") and
                 open("bgpid").read().strip())
        pid = int(open("bgpid").read())
        clients.append(pid)
        wait_for("the background client to stop", lambda: state(pid) == "T")
        listener.settimeout(0.2)
        try:
            listener.accept()
            failures.append("the background client connected while stopped")
        except socket.timeout:
            pass
        keys("fg", "Enter")
        listener.settimeout(10)
        c = Conn(listener)
        check("the background client in the foreground sends its request",
              c.request().endswith(dir_words + tty_words + b"\n"))
        c.sock.close()
    finally:
        end_clients()
        subprocess.run(TMUX + ["kill-server"], capture_output=True, timeout=10)
        listener.close()
    for f in failures:
        print(f)
    sys.exit(1 if failures else 0)


main()
