# Sourced by the X benchmarks: what a client asked of the server between two
# marks it set, as test/x11/round-trips --log recorded it.  The client marks
# the stretch by replacing the property RERID_BENCH_MARK of one of its
# windows with "start" and then with "end" (no reply is waited for either,
# once the atom is known).  Lisp for the client: bench_mark_lisp.

# Forms defining (bench-mark FRAME WHAT), which sets the mark.
bench_mark_lisp() {
  cat <<'LISP'
(defvar bench-mark-known nil)
(defun bench-mark (frame what)
  (unless bench-mark-known  ; the atom interned before the first mark only
    (x-window-property "RERID_BENCH_MARK" frame)
    (setq bench-mark-known t))
  (let ((x-fast-protocol-requests t))  ; no check of the change, so no sync
    (x-change-window-property "RERID_BENCH_MARK" what frame)))
LISP
}

# marked_traffic LOG: "TRIPS REQUESTS BYTES" between the marks: round trips
# counted as runs of replies after requests, as round-trips counts them.
marked_traffic() {
  awk '
    /ChangeProperty .*"RERID_BENCH_MARK".* data=.start./ { inside = 1; requested = 0; next }
    /ChangeProperty .*"RERID_BENCH_MARK".* data=.end./ { inside = 0 }
    !inside { next }
    /^[0-9]+:<:[0-9a-f]+: *[0-9]+: .*Request\(/ { requested = 1; n++; split($0, f, ":"); bytes += f[4] + 0; next }
    /^[0-9]+:>:[0-9a-f]+: *[0-9]+: Reply to / { if (requested) trips++; requested = 0 }
    END { printf "%d %d %d\n", trips, n, bytes }' "$1"
}

# min_median VALUES...: "MIN MEDIAN" of the numbers.
min_median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { if (NR) printf "%.4f %.4f\n", v[1], (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
