# Lock files: a FIFO inbox fed in pieces, a fresh lock that is waited for,
# a stale one removed once.
set -eu
fail() { echo "FAIL: $*"; exit 1; }
# Lock tries 20 ms apart, not a second.
export MBOXMOVE_TEST_RETRY_MS=20
# Succeeds once process $1 sleeps between lock tries; fails if it ends first.
waits_for_lock() {
  for _ in $(seq 1000); do
    kill -0 "$1" 2>/dev/null || return 1
    case "$(cat "/proc/$1/wchan" 2>/dev/null)" in *nanosleep*) return 0;; esac
    sleep 0.01
  done
  return 1
}

# A FIFO inbox written in pieces: every piece arrives, not just the first read.
mkfifo fifo
(printf 'From a\n'; sleep 0.3; printf 'second piece\n'; sleep 0.3; printf 'third\n') > fifo &
mboxmove -p fifo got
wait
[ "$(cat got)" = "$(printf 'From a\nsecond piece\nthird')" ] || fail "fifo copy: $(cat got)"
[ ! -e fifo.lock ] || fail "fifo lock left"

# A fresh lock file: the run waits for it to go, then moves the mail.
printf 'From b\n\nmail\n' > inbox
touch inbox.lock
mboxmove inbox dest 2> err &
pid=$!
waits_for_lock $pid || fail "did not wait for a fresh lock"
[ ! -e dest ] || fail "destfile made while the inbox was locked"
rm inbox.lock
wait $pid || fail "run after the lock went: $(cat err)"
[ "$(cat dest)" = "$(printf 'From b\n\nmail')" ] || fail "moved mail"
[ ! -s inbox ] || fail "inbox not emptied"
[ ! -e inbox.lock ] || fail "lock left after success"
ls | grep -q '^O' && fail "temporary file left: $(ls)"

# With a directory part the lock is that path plus ".lock", and the
# temporary files are made beside it.
mkdir mail
printf 'From e\n' > mail/box
touch mail/box.lock
mboxmove mail/box boxdest 2> err &
pid=$!
waits_for_lock $pid || fail "did not wait for mail/box.lock"
[ ! -e boxdest ] || fail "destfile made while mail/box was locked"
rm mail/box.lock
wait $pid || fail "directory part: $(cat err)"
[ "$(ls mail)" = box ] || fail "left in mail/: $(ls mail)"
ls | grep -q '^O' && fail "temporary file left in the current directory"

# A stale lock (five minutes old by the clock) is removed and the run proceeds.
skipped=
if [ -n "$SANITIZED" ]; then
  # The sanitizer's runtime must be the first library loaded, not faketime's.
  skipped="the stale lock (sanitized build)"
elif command -v faketime >/dev/null; then
  printf 'From c\n' > old
  touch old.lock
  NO_FAKE_STAT=1 faketime -f '+400s' mboxmove old olddest 2> err || fail "stale lock: $(cat err)"
  [ "$(cat olddest)" = "From c" ] || fail "stale-lock move"
  [ ! -e old.lock ] || fail "stale lock left"
else
  echo "faketime missing"; exit 1
fi

# A lock that cannot be made (no such directory): reported, nothing left.
printf 'From d\n' > keep
if mboxmove nodir/box dest2 2> err; then fail "no directory: succeeded"; fi
grep -q 'error while creating what would become the lock file' err || fail "message: $(cat err)"
grep -q 'No such file or directory for nodir/OXXXXXX' err || fail "message: $(cat err)"
[ ! -e dest2 ] || fail "destfile made"

# A fatal error after destfile was made (the inbox cannot be read) removes it.
mkdir unreadable_inbox
if mboxmove unreadable_inbox dest3 2> err; then fail "directory inbox: succeeded"; fi
grep -q 'Is a directory for unreadable_inbox' err || fail "read error message: $(cat err)"
[ ! -e dest3 ] || fail "partial destfile left"
[ ! -e unreadable_inbox.lock ] || fail "lock left after a fatal error"
[ -z "$skipped" ] || { echo "skipped: $skipped"; exit 77; }
exit 0
