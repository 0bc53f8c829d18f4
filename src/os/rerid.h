// Start-up: the order in which the Lisp world is built and the program runs,
// the command-line table and argument sorting, and the orderly exit.
#pragma once

#include <cstdarg>

#include "object.h"

// True when running in batch mode: printed output for t goes to standard output.
extern bool noninteractive;
extern bool no_site_lisp;  // --no-site-lisp: leave the site directories out of load-path
extern bool no_loadup;     // --no-loadup: start bare, without loadup.ol
extern bool build_details; // false with --no-build-details
// 0 no daemon, 1 foreground, 2 background; negated once daemon-initialized ran.
extern int daemon_type;
extern bool inhibit_window_system;  // -nw or -t: no window system for the first frame
extern bool display_arg;            // a display was named on the command line
extern char *dev_tty;  // the name of the controlling terminal, "/dev/tty" (null before start-up)
// Set once a fatal signal has started the orderly exit; a second one skips it.
extern bool fatal_error_in_progress;
// The working directory at start-up (after --chdir), or null when unknown.
extern char *rerid_wd;
// The absolute path of the running executable, or null when it was not found.
extern char *initial_rerid_executable;
// The sorted argument vector kept for restarting, and its count.
extern char **initial_argv;
extern int initial_argc;

// Start-up mode bits.
extern unsigned char gflags;
constexpr unsigned char GFLAGS_LOADED_FROM_DUMP = 0x10;
constexpr unsigned char GFLAGS_DUMPING_PORTABLE = 0x20;
constexpr unsigned char GFLAGS_DUMPING_BOOTSTRAP = 0x40;
constexpr unsigned char GFLAGS_DUMPING = 0x80;
inline bool will_dump_p() { return gflags & GFLAGS_DUMPING; }

// Build the Lisp world from scratch (no dump): one-time initialisers and the
// registration functions of every module, in their fixed order.
void init_lisp_undumped();
int rerid_main(int argc, char **argv);
// vfatal with its own arguments: for failures at start-up.
[[noreturn]] void fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
// "rerid: " and the message on standard error, a newline added unless it
// ends in one, then exit status 1.
[[noreturn]] void vfatal(const char *format, va_list ap);

// --- The command line ----------------------------------------------------------
// Is the argument after *SKIPPTR the option SSTR, or an abbreviation of at
// least MINLEN bytes of LSTR (null: none)?  With VALPTR the option takes a
// value (after "=" or in the next argument), stored there.  A match advances
// *SKIPPTR past what it consumed.  ARGV[ARGC] must be null.
bool argmatch(char **argv, int argc, const char *sstr, const char *lstr, int minlen, char **valptr, int *skipptr);
// Reorder ARGV[1..ARGC-1] by option priority, options kept with their
// arguments; removed duplicates leave nulls at the end.  An option of the
// table without its argument is fatal; an ambiguous abbreviation is reported
// on standard error and left among the plain arguments.
void sort_args(int argc, char **argv);
// The text --help writes after its "Usage:" line, in pieces.
extern const char *const usage_message[14];
// One option the command line knows: its name, its long name (or null), the
// priority sort_args orders by and how many arguments follow it.
struct standard_arg {
  const char *name;
  const char *longname;
  int priority;
  int nargs;
};
extern const standard_arg standard_args[81];

// Steps of start-up that only read and rearrange the command line: sort it,
// act on the native options in their fixed order and return how many
// arguments after the program name they consumed.  May exit (--help, bad
// --chdir, ...), may replace *ARGV with a longer vector and change *ARGC.
int decode_startup_options(int *argc, char ***argv);
// Set the command-line variables (command-line-args, invocation-name and
// -directory, installation-directory) from ARGV, leaving out the SKIP_ARGS
// arguments consumed by start-up.  Needs the Lisp world.
void init_cmdargs(int argc, char **argv, int skip_args);
// The directories of the colon-separated path in the environment variable
// EVARNAME (when given and set), else of DEFALT, as unibyte strings in order:
// an empty element is nil when EMPTY, else "."; an element a file-name
// handler would claim gets "/:" unless the handler is a symbol with a
// non-nil `safe-magic' property.
lisp_object decode_env_path(const char *evarname, const char *defalt, bool empty);

// --- Exit --------------------------------------------------------------------
// The exit status kill-rerid gives for ARG: an integer's low 31 bits, with
// bit 31 set when it is negative; 0 for anything else.
int kill_rerid_exit_status(lisp_object arg);
// The clean-up shared by every end of the program (SIG 0: orderly); returns.
void shut_down_rerid(int sig, lisp_object stuff);
// End the program for the fatal signal SIG: the orderly exit once, then the
// signal's default action.
[[noreturn]] void terminate_due_to_signal(int sig, int backtrace_limit);

// Apply system-time-locale to LC_TIME, and system-messages-locale to
// LC_MESSAGES, when the variable changed since the last call (nil means
// the environment's locale).
void synchronize_system_time_locale();
// Numbers read and print with a point whatever the user's locale.
void fixup_locale();
void synchronize_system_messages_locale();

void syms_of_rerid();
// Hand the X clipboards the editor owns to a clipboard manager before exit.
void x_clipboard_manager_save_all();
