# As root, acting as the unprivileged user nobody: the spool in /var/mail
# is moved whole under the mail lock, a held lock stops the run, an inbox
# that cannot be emptied is reported, and set-group privileges never reach
# the lock file or destfile.
set -u
[ "$(id -u)" = 0 ] || { echo "needs root"; exit 77; }
command -v setpriv >/dev/null && command -v dotlockfile >/dev/null && command -v mailx >/dev/null \
  || { echo "needs setpriv, dotlockfile and mailx"; exit 77; }
getent passwd nobody >/dev/null || { echo "no user nobody"; exit 77; }
# The spool is the machine's: runs of this test from other trees take turns.
exec 9> /tmp/mboxmove-spool-test.lock
flock 9
fail() { echo "FAIL: $*"; cleanup; exit 1; }
spool=/var/mail/nobody
cleanup() { rm -f "$spool" "$spool.lock"; }
trap cleanup EXIT
ngid=$(id -g nobody)
as_nobody() { setpriv --reuid=nobody --regid="$ngid" --clear-groups "$@"; }

chmod 755 .
mkdir out && chown nobody out
cp "$PROG" ./mboxmove && chmod 755 ./mboxmove

# Several messages in nobody's spool move whole; mailx lists each one.
rm -f "$spool" "$spool.lock"
for i in 1 2 3; do
  printf 'From sender%d@example.org Mon Jan  1 00:00:0%d 2024\nFrom: sender%d@example.org\nSubject: message %d\n\nbody %d\n\n' $i $i $i $i $i
done > "$spool"
chown nobody:mail "$spool"; chmod 600 "$spool"
cp "$spool" expected
as_nobody ./mboxmove "$spool" out/mbox 2> err || fail "spool move: $(cat err)"
cmp -s expected out/mbox || fail "moved mail differs"
[ ! -s "$spool" ] || fail "spool not emptied"
[ ! -e "$spool.lock" ] || fail "spool lock left"
n=$(printf 'h\nx\n' | as_nobody env HOME="$PWD/out" mailx -n -N -f out/mbox 2>/dev/null | grep -c 'message [123]')
[ "$n" = 3 ] || fail "mailx lists $n messages"

# While the spool's lock is held the run fails and the spool is unchanged.
cp expected "$spool"; chown nobody:mail "$spool"
dotlockfile -l -p "$spool.lock" || fail "dotlockfile"
if as_nobody ./mboxmove "$spool" out/second 2> err; then fail "ran under a held lock"; fi
cmp -s expected "$spool" || fail "spool changed under a held lock"
[ -e "$spool.lock" ] || fail "someone else's lock removed"
[ ! -e out/second ] || fail "destfile left after a lock failure"
dotlockfile -u "$spool.lock"

# An inbox nobody may read but not write: copied, the emptying reported, exit 1.
mkdir box && chmod 777 box
printf 'From x\n\nread only\n' > box/inbox; chmod 644 box/inbox
if as_nobody ./mboxmove box/inbox out/ro 2> err; then fail "unwritable inbox: exit 0"; fi
grep -q '^mboxmove: Permission denied for box/inbox$' err || fail "emptying message: $(cat err)"
cmp -s box/inbox out/ro || fail "unwritable inbox not copied"
[ ! -e box/inbox.lock ] || fail "lock left"

# A set-group-mail copy: destfile gets the real group; a lock file cannot
# be made in a directory only group mail may write.  (The sanitizer's leak
# checker cannot run in a set-group process.)
[ -n "$SANITIZED" ] && { echo "the set-group cases skipped: sanitized build"; exit 77; }
cp ./mboxmove ./sgid-mboxmove && chgrp mail ./sgid-mboxmove && chmod 2755 ./sgid-mboxmove
printf 'From y\n' > box/plain; chmod 666 box/plain
as_nobody ./sgid-mboxmove box/plain out/plain 2> err || fail "set-group run: $(cat err)"
[ "$(stat -c %g out/plain)" = "$ngid" ] || fail "destfile group $(stat -c %G out/plain)"
mkdir mailonly && chgrp mail mailonly && chmod 775 mailonly
printf 'From z\n' > mailonly/inbox; chmod 666 mailonly/inbox
if as_nobody ./sgid-mboxmove mailonly/inbox out/z 2> err; then fail "lock made with group mail"; fi
grep -q 'Permission denied for mailonly/OXXXXXX' err || fail "lock message: $(cat err)"
ls mailonly | grep -qv '^inbox$' && fail "left in mailonly: $(ls mailonly)"
exit 0
