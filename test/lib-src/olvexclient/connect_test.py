"""Finding and connecting to the server: the three ways to a local socket and
the checks of the private one, path lengths, the login-name retry, the server
file search and its faults, the remote notice, and no server at all."""
import errno
import os
import pwd
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake import Server, Checker, base_env, quote, run  # noqa: E402

W = os.path.realpath(os.getcwd())
UID = os.geteuid()
KEY = b"Zq7rT0pLx9WmV2cB8nY4sH6dK1gJ3fA5eR0uI9oP7lM2kN4bV6cX8zQ1wE3rT5yU"
assert len(KEY) == 64
WAIT = b"Waiting for Rerid...\n"
P = b"olvexclient: "
HINT = (P + b"Should XDG_RUNTIME_DIR='/run/user/%d' be in the environment?\n" % UID +
        P + b"(Be careful: XDG_RUNTIME_DIR is security-related.)\n"
        if os.access(f"/run/user/{UID}", os.X_OK) else b"")
CANT_FIND = (P + b"can't find socket; have you started the server?\n" +
             P + b"To start the server in Rerid, type \"M-x server-start\".\n")
NO_SOCKET = (P + b"No socket or alternate editor.  Please use:\n\n\t--socket-name\n"
             b"\t--server-file      (or environment variable RERID_SERVER_FILE)\n"
             b"\t--alternate-editor (or environment variable ALTERNATE_EDITOR)\n")


def mkdir(path, mode=0o700):
    os.makedirs(path, exist_ok=True)
    os.chmod(path, mode)
    return path


def request(c, auth=False):
    return (b"-auth " + KEY + b" " if auth else b"") + b"-dir " + quote(c.encode()) + \
        b"/ -current-frame -file f \n"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def tcp_server(c, where, host="127.0.0.1", extra=b"", script=(("request",),)):
    """A TCP server and its server file at WHERE (relative to the case)."""
    srv = Server([list(script)], host=host)
    write(os.path.join(c, where), f"{host}:{srv.port}".encode() + extra + b"\n" + KEY)
    return srv


def local(c, path):
    return Server([[("request",)]], path=path)


def padded_dir(c, total, tail):
    """A directory under C whose path plus TAIL is TOTAL bytes long."""
    n = total - len(c) - 1 - len(tail)
    assert n > 0
    return mkdir(os.path.join(c, "p" * n))


def acl_on(path):
    r = subprocess.run(["setfacl", "-m", "u:nobody:r-x", path], capture_output=True)
    return r.returncode == 0


# Each case: a name and a function of the case's directory giving
# (arguments before "f", environment additions, server or None, connected?,
#  stdout, stderr, status); None from the function skips it.
def xdg_unchecked(c):
    x = mkdir(c + "/xdg", 0o777)
    mkdir(x + "/rerid", 0o777)
    return [], {"XDG_RUNTIME_DIR": x}, local(c, x + "/rerid/server"), True, WAIT, b"", 0


def xdg_named(c):
    x = mkdir(c + "/xdg")
    mkdir(x + "/rerid")
    return ["-s", "foo"], {"XDG_RUNTIME_DIR": x}, local(c, x + "/rerid/foo"), True, WAIT, b"", 0


def checked(mode, owner=None, with_acl=False):
    def case(c):
        d = mkdir(c + f"/t/rerid{UID}", mode)
        srv = local(c, d + "/server")
        if owner is not None:
            os.chown(d, owner, -1)
        if with_acl and not acl_on(d):
            srv.close()
            return None
        if mode == 0o700 and owner is None and not with_acl:
            return [], {}, srv, True, WAIT, b"", 0
        return [], {}, srv, False, b"", (
            P + b"Invalid permissions on parent directory of socket: " + d.encode() + b"/server\n"
            + NO_SOCKET), 1
    return case


def symlinked(c):
    real = mkdir(c + "/real")
    srv = local(c, real + "/server")
    mkdir(c + "/t")
    os.symlink(real, c + f"/t/rerid{UID}")
    return [], {}, srv, False, b"", (
        P + b"can't connect to " + c.encode() + b"/t/rerid%d/server: " % UID +
        os.strerror(errno.ELOOP).encode() + b"\n" + NO_SOCKET), 1


def path_of(length):
    def case(c):
        d = padded_dir(c, length, "/s")
        path = d + "/s"
        assert len(path) == length
        if length <= 107:
            return ["-s", path], {}, local(c, path), True, WAIT, b"", 0
        return ["-s", path], {}, None, False, b"", (
            P + b"socket-name " + path.encode()[:107] + b"... too long\n"), 1
    return case


def checked_path_of(length):
    def case(c):
        tail = f"/rerid{UID}/server"
        t = padded_dir(c, length, tail)
        d = mkdir(t + f"/rerid{UID}")
        env = {"TMPDIR": t}
        if length <= 107:
            return [], env, local(c, d + "/server"), True, WAIT, b"", 0
        return [], env, None, False, b"", (
            P + b"socket-name " + (d + "/server").encode()[:107] + b"... too long\n"), 1
    return case


def socket_from_env(c):
    return ["-f", c + "/nothing"], {"RERID_SOCKET_NAME": c + "/s"}, local(c, c + "/s"), True, \
        WAIT, b"", 0


def socket_from_env_missing(c):
    return [], {"RERID_SOCKET_NAME": c + "/none"}, None, False, b"", (
        CANT_FIND + P + b"error accessing socket \"" + c.encode() + b"/none\"\n"), 1


def login_retry(var):
    def case(c):
        if UID != 0:
            return None
        nobody = pwd.getpwnam("nobody").pw_uid
        d = mkdir(c + f"/t/rerid{nobody}")
        srv = local(c, d + "/server")
        os.chown(d, nobody, -1)
        return [], {var: "nobody"}, srv, True, WAIT, b"", 0
    return case


def server_file(where, env_of=lambda c: {}, args_of=lambda c: ["-f", "name"], extra=b""):
    def case(c):
        srv = tcp_server(c, where, extra=extra)
        return args_of(c), env_of(c), srv, True, WAIT, b"", 0
    return case


def tcp_replies(c):
    srv = tcp_server(c, "home/.rerid.d/server/name", script=[
        ("request",), ("send", b"-print-nonl a"), ("pause", 0.1), ("send", b"b\n-error x&n\n")])
    return ["-f", "name"], {}, srv, True, b"Waiting for Rerid...ab\n", b"*ERROR*: x\n", 1


def fallback_to_tcp(c):
    srv = tcp_server(c, "home/.rerid.d/server/server")
    return [], {}, srv, True, WAIT, HINT + CANT_FIND, 0


def bad_file(content, message):
    def case(c):
        write(c + "/home/.rerid.d/server/name", content)
        return ["-f", "name"], {}, None, False, b"", P + message, 1
    return case


def remote(quiet):
    def case(c):
        srv = tcp_server(c, "home/.rerid.d/server/name", host="127.0.0.2")
        notice = b"" if quiet else P + b"connected to remote socket at 127.0.0.2\n"
        return (["-q"] if quiet else []) + ["-f", "name"], {}, srv, True, \
            notice + (b"" if quiet else WAIT), b"", 0
    return case


def refused(c):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    write(c + "/home/.rerid.d/server/name", f"127.0.0.1:{port}\n".encode() + KEY)
    return ["-f", "name"], {}, None, False, b"", (
        P + b"connect: Connection refused\n" + P + b"error accessing server file \"name\"\n"), 1


def nothing(c):
    return [], {}, None, False, b"", HINT + CANT_FIND + NO_SOCKET, 1


CASES = [
    ("XDG_RUNTIME_DIR, unchecked", xdg_unchecked),
    ("XDG_RUNTIME_DIR with a socket name", xdg_named),
    ("private directory 0700", checked(0o700)),
    ("group-writable directory", checked(0o770)),
    ("other-writable directory", checked(0o702)),
    ("directory of another user", checked(0o700, owner=65534)),
    ("directory with a named-user access entry", checked(0o700, with_acl=True)),
    ("directory that is a symbolic link", symlinked),
    ("socket path of 107 bytes", path_of(107)),
    ("socket path of 108 bytes", path_of(108)),
    ("checked path of 107 bytes", checked_path_of(107)),
    ("checked path of 108 bytes", checked_path_of(108)),
    ("RERID_SOCKET_NAME, winning over --server-file", socket_from_env),
    ("RERID_SOCKET_NAME naming nothing", socket_from_env_missing),
    ("LOGNAME names the owner of the socket", login_retry("LOGNAME")),
    ("USER names the owner of the socket", login_retry("USER")),
    ("server file under HOME", server_file("home/.rerid.d/server/name", extra=b" ignored")),
    ("server file under XDG_CONFIG_HOME", server_file(
        "cfg/rerid/server/name", env_of=lambda c: {"XDG_CONFIG_HOME": c + "/cfg"})),
    ("server file under HOME/.config", server_file("home/.config/rerid/server/name")),
    ("server file with HOME unset", server_file(
        "cfg/rerid/server/name", env_of=lambda c: {"HOME": None, "XDG_CONFIG_HOME": c + "/cfg"})),
    ("server file by absolute name", server_file(
        "abs/sf", args_of=lambda c: ["-f", c + "/abs/sf"])),
    ("server file from RERID_SERVER_FILE", server_file(
        "home/.rerid.d/server/name", env_of=lambda c: {"RERID_SERVER_FILE": "name"},
        args_of=lambda c: [])),
    ("replies over TCP, split and with an error", tcp_replies),
    ("no socket, then the server file \"server\"", fallback_to_tcp),
    ("malformed server file", bad_file(b"garbage\n" + KEY, b"invalid configuration info\n")),
    ("empty server file", bad_file(b"", b"invalid configuration info\n")),
    ("short key", bad_file(b"127.0.0.1:1\n" + KEY[:10], b"cannot read authentication info\n")),
    ("remote server", remote(False)),
    ("remote server, quiet", remote(True)),
    ("server refuses the connection", refused),
    ("no server and no alternate editor", nothing),
]


def main():
    check = Checker(secrets=[KEY])
    for i, (name, setup) in enumerate(CASES):
        c = mkdir(os.path.join(W, f"c{i}"))
        mkdir(c + "/home")
        got = setup(c)
        if got is None:
            print(f"skipped: {name}")
            continue
        args, extra, srv, connected, want_out, want_err, want_status = got
        env = base_env(c, HOME=c + "/home", TMPDIR=c + "/t")
        env.update(extra)
        env = {k: v for k, v in env.items() if v is not None}
        out, err, status, _ = run(args + ["f"], env, c)
        check.output(name, out, err, status, want_out, want_err, want_status)
        if srv:
            reqs = srv.requests() if connected else []
            srv.close()
            tcp = hasattr(srv, "port")
            check.eq(name, "request", [request(c, tcp)] if connected else [], reqs)
            check.eq(name, "server errors", [], srv.errors)
    check.finish()


main()
