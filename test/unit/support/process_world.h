// Test support: process records over real descriptors, made the way the
// subprocess creators fill them in: a forked shell command in its own
// process group with pipes to both ends, or a pipe whose writing end the
// test keeps.  The records are on the process list and read by the wait loop.
#pragma once

#include "object.h"

// The process module's per-run set-up, once per test binary.
void ensure_process_world();
// `sh -c COMMAND' as process NAME, type real, decoding with CODING (a coding
// system symbol, or nil for undecided), its output read into BUFFER (or nil).
lisp_object start_test_process(const char *name, const char *command, lisp_object coding = Qnil,
                               lisp_object buffer = Qnil);
// A pipe process NAME read from a new pipe; *WRITE_END is the test's end.
lisp_object make_test_pipe_process(const char *name, int *write_end, lisp_object coding = Qnil,
                                   lisp_object buffer = Qnil);
// Delete every process on the list (their children are killed and reaped).
void delete_all_test_processes();
