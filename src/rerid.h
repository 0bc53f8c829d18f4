// Start-up: the order in which the Lisp world is built and the program runs.
#pragma once

// Build the Lisp world from scratch (no dump): one-time initialisers and the
// registration functions of every module, in their fixed order.
void init_lisp_undumped();
int rerid_main(int argc, char **argv);
[[noreturn]] void fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
