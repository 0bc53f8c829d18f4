#!/bin/bash
# Moving bytes over loopback TCP beside socat(1) moving the same bytes in the
# same run: into a rerid server's buffer from a socat sender, and from rerid
# into a socat sink.  Each side is timed from the shell, start-up included
# for both programs alike.
# usage: bench/network.sh [BUILD-DIR] [MIB]
set -e
build=${1:-build}
mib=${2:-1024}
bytes=$((mib * 1024 * 1024))
dir=$(mktemp -d)
trap 'rm -rf "$dir"; kill $(jobs -p) 2>/dev/null || true' EXIT
now() { echo "${EPOCHREALTIME/./}"; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
secs() { awk "BEGIN { printf \"%.3f\", $1 / 1000000 }"; }
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# Until something listens on port $1: probing would be a connection itself.
wait_listen() { for _ in $(seq 200); do ss -ltn | grep -q "127.0.0.1:$1 " && return; sleep 0.02; done; }

# Into a server: the receiver listens, a socat sender sends $bytes and ends.
p=$(port)
t0=$(now)
"$build/rerid" --batch --eval "
(let* ((done nil)
       (srv (make-network-process :name \"sink\" :server t :host \"127.0.0.1\" :service $p :coding 'binary
                                  :sentinel (lambda (p msg) (if (string-match \"^connection\" msg) (setq done p))))))
  (while (not done) (accept-process-output nil 1))
  (princ (buffer-size (process-buffer done))))" > "$dir/got" &
wait_listen "$p"
head -c "$bytes" /dev/zero | socat -u - "TCP:127.0.0.1:$p"
wait
t1=$(now)
[ "$(cat "$dir/got")" = "$bytes" ] || { echo "rerid received $(cat "$dir/got") bytes" >&2; exit 1; }
p=$(port)
t2=$(now)
socat -u "TCP-LISTEN:$p,bind=127.0.0.1,reuseaddr" - > /dev/null &
wait_listen "$p"
head -c "$bytes" /dev/zero | socat -u - "TCP:127.0.0.1:$p"
wait
t3=$(now)
echo "== $mib MiB into a server's buffer"
echo "rerid $(secs $((t1 - t0))) s  socat $(secs $((t3 - t2))) s  ratio $(ratio $((t1 - t0)) $((t3 - t2)))"

# From a client into a sink.
p=$(port)
socat -u "TCP-LISTEN:$p,bind=127.0.0.1,reuseaddr" - > /dev/null &
wait_listen "$p"
t0=$(now)
"$build/rerid" --batch --eval "
(let ((c (make-network-process :name \"src\" :host \"127.0.0.1\" :service $p :coding 'binary))
      (chunk (make-string (* 1024 1024) 0)) (i 0))
  (while (< i $mib) (process-send-string c chunk) (setq i (1+ i)))
  (delete-process c))"
wait
t1=$(now)
p=$(port)
socat -u "TCP-LISTEN:$p,bind=127.0.0.1,reuseaddr" - > /dev/null &
wait_listen "$p"
t2=$(now)
head -c "$bytes" /dev/zero | socat -u - "TCP:127.0.0.1:$p"
wait
t3=$(now)
echo "== $mib MiB from a client into a sink"
echo "rerid $(secs $((t1 - t0))) s  socat $(secs $((t3 - t2))) s  ratio $(ratio $((t1 - t0)) $((t3 - t2)))"
