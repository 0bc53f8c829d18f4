// Start-up and exit: the command-line table and argument sorting, the native
// options acted on before any Lisp runs, the initialisation order of the Lisp
// world, the command-line variables, and the orderly and fatal exits.

#include "rerid.h"

#include <fcntl.h>
#include <gmp.h>
#include <locale.h>
#include <signal.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <utility>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "alloc.h"
#include "atimer.h"
#include "bignum.h"
#include "buffer.h"
#include "bytecode.h"
#include "category.h"
#include "character.h"
#include "callint.h"
#include "callproc.h"
#include "bidi.h"
#include "casefiddle.h"
#include "charset.h"
#include "chartab.h"
#include "cmds.h"
#include "ccl.h"
#include "coding.h"
#include "composite.h"
#include "data.h"
#include "decompress.h"
#include "dispnew.h"
#include "doc.h"
#include "doprnt.h"
#include "editfns.h"
#include "keymap.h"
#include "eval.h"
#include "dirfns.h"
#include "fileio.h"
#include "filelock.h"
#include "floatfns.h"
#include "fns.h"
#include "font.h"
#include "frame.h"
#include "fringe.h"
#include "indent.h"
#include "insdel.h"
#include "json.h"
#include "intervals.h"
#include "rerid-module.h"
#include "keyboard.h"
#include "textconv.h"
#include "xterm.h"
#include "macros.h"
#include "lread.h"
#include "minibuf.h"
#include "pdumper.h"
#include "term.h"
#include "terminal.h"
#include "window.h"
#include "print.h"
#include "process.h"
#include "krutls.h"
#include "profiler.h"
#include "regex-rerid.h"
#include "xdisp.h"
#include "menu.h"
#include "search.h"
#include "sqlite.h"
#include "syntax.h"
#include "sysdep.h"
#include "timefns.h"
#include "treesit.h"
#include "undo.h"
#include "image.h"
#include "xfaces.h"
#include "xml.h"

// Set by decode_startup_options while no Lisp object may be made yet, so it is a plain C++ flag.
// rerid_main copies it to noninteractive1, the variable Lisp sees, once the Lisp world is there. A
// change here after that point does not reach Lisp.
bool noninteractive;
// The working directory as a C string. With --chdir it is read a second time after the move, and
// the earlier string lives on as startup_dir.
char *rerid_wd;
// Path used to restart the editor and to name its dump file. It stays null when the executable was
// not found while building a dump; kill-rerid then refuses to restart.
char *initial_rerid_executable;
char **initial_argv;
int initial_argc;
// GFLAGS_ bits. scan_dump_mode sets the dumping ones before a dump could be loaded, and
// decode_startup_options reads the loaded-from-dump bit to decide whether to record the working
// directory.
unsigned char gflags;
bool no_site_lisp;
bool no_loadup;
bool build_details = true;
// Set by terminate_due_to_signal on its first entry, so that a second fatal signal raised during
// the clean-up skips the clean-up and goes straight to the default action.
bool fatal_error_in_progress;
// 0: no daemon, 1: foreground daemon, 2: background daemon. daemon-initialized negates it to -1 or
// -2 once start-up is over, so a nonzero value still means a daemon and a negative one that the
// work is done.
int daemon_type;
bool inhibit_window_system;
bool display_arg;

namespace {

// Compiled-in facts about this build; the version, the configuration, its
// options and features come from the build description.
constexpr const char *PROGRAM_NAME = "rerid";
// Appended to whichever stem is tried for an implicit dump file: an executable /usr/bin/rerid is
// paired with /usr/bin/rerid.pdmp.
constexpr const char *DUMP_SUFFIX = ".pdmp";
constexpr const char *RERID_COPYRIGHT = "Copyright (C) 2025 The Rerid developers";

// Start-up state read by the daemon primitives.
int daemon_pipe[2];       // background daemon: read and write end towards the waiting parent
char *daemon_name;        // the name after "=", or null
char *startup_dir;  // the directory before --chdir, or null when it was not used

}  // namespace

// Options in the order they are acted on, highest priority first.  The
// result of sorting does not depend on the row order.
constexpr standard_arg standard_args[] = {
    {"-version", "--version", 150, 0},
    {"-fingerprint", "--fingerprint", 140, 0},
    {"-chdir", "--chdir", 130, 1},
    {"-t", "--terminal", 120, 1},
    {"-nw", "--no-window-system", 110, 0},
    {"-nw", "--no-windows", 110, 0},
    {"-batch", "--batch", 100, 0},
    {"-script", "--script", 100, 1},
    {"-daemon", "--daemon", 99, 0},
    {"-bg-daemon", "--bg-daemon", 99, 0},
    {"-fg-daemon", "--fg-daemon", 99, 0},
    {"-help", "--help", 90, 0},
    {"-nl", "--no-loadup", 70, 0},
    {"-nsl", "--no-site-lisp", 65, 0},
    {"-no-build-details", "--no-build-details", 63, 0},
    {"-module-assertions", "--module-assertions", 62, 0},
    {"-d", "--display", 60, 1},
    {"-display", nullptr, 60, 1},
    {"-Q", "--quick", 55, 0},
    {"-quick", nullptr, 55, 0},
    {"-x", nullptr, 55, 0},
    {"-q", "--no-init-file", 50, 0},
    {"-no-init-file", nullptr, 50, 0},
    {"-init-directory", "--init-directory", 30, 1},
    {"-no-x-resources", "--no-x-resources", 40, 0},
    {"-no-site-file", "--no-site-file", 40, 0},
    {"-no-comp-spawn", "--no-comp-spawn", 60, 0},
    {"-u", "--user", 30, 1},
    {"-user", nullptr, 30, 1},
    {"-debug-init", "--debug-init", 20, 0},
    {"-iconic", "--iconic", 15, 0},
    {"-D", "--basic-display", 12, 0},
    {"-basic-display", nullptr, 12, 0},
    {"-nbc", "--no-blinking-cursor", 12, 0},
    {"-nbi", "--no-bitmap-icon", 10, 0},
    {"-bg", "--background-color", 10, 1},
    {"-background", nullptr, 10, 1},
    {"-fg", "--foreground-color", 10, 1},
    {"-foreground", nullptr, 10, 1},
    {"-bd", "--border-color", 10, 1},
    {"-bw", "--border-width", 10, 1},
    {"-ib", "--internal-border", 10, 1},
    {"-ms", "--mouse-color", 10, 1},
    {"-cr", "--cursor-color", 10, 1},
    {"-fn", "--font", 10, 1},
    {"-font", nullptr, 10, 1},
    {"-fs", "--fullscreen", 10, 0},
    {"-fw", "--fullwidth", 10, 0},
    {"-fh", "--fullheight", 10, 0},
    {"-mm", "--maximized", 10, 0},
    {"-g", "--geometry", 10, 1},
    {"-geometry", nullptr, 10, 1},
    {"-T", "--title", 10, 1},
    {"-title", nullptr, 10, 1},
    {"-name", "--name", 10, 1},
    {"-xrm", "--xrm", 10, 1},
    {"-parent-id", "--parent-id", 10, 1},
    {"-r", "--reverse-video", 5, 0},
    {"-rv", nullptr, 5, 0},
    {"-reverse", nullptr, 5, 0},
    {"-hb", "--horizontal-scroll-bars", 5, 0},
    {"-vb", "--vertical-scroll-bars", 5, 0},
    {"-color", "--color", 5, 0},
    {"-no-splash", "--no-splash", 3, 0},
    {"-no-desktop", "--no-desktop", 3, 0},
    {"-tolvex", "--tolvex", 1, 1},
    {"-dump-file", "--dump-file", 1, 1},
    {"-L", "--directory", 0, 1},
    {"-directory", nullptr, 0, 1},
    {"-l", "--load", 0, 1},
    {"-load", nullptr, 0, 1},
    {"-scriptload", nullptr, 0, 1},
    {"-f", "--funcall", 0, 1},
    {"-funcall", nullptr, 0, 1},
    {"-eval", "--eval", 0, 1},
    {"-execute", "--execute", 0, 1},
    {"-find-file", "--find-file", 0, 1},
    {"-visit", "--visit", 0, 1},
    {"-file", "--file", 0, 1},
    {"-insert", "--insert", 0, 1},
    {"-kill", "--kill", -10, 0},
};

// The terminal device's name: /dev/tty from decode_startup_options on, until a -t option puts its
// own device here. The string is on the heap in both cases.
char *dev_tty;

// The help text in chunks, printed in array order by --help. The array size has to follow the
// number of chunks: a larger size would leave null entries, which the printing loop would pass to
// fputs.
const char *const usage_message[14] = {
    "\n"
    "rerid is a text editor whose every command is a Lisp function you can\n"
    "read, change or replace while it runs.  For everyday editing, start it\n"
    "with no options; give it file names to open them.\n"
    "\n"
    "The manual's chapter on starting rerid explains each argument below.\n"
    "\n"
    "Initialization options:\n"
    "\n",
    "--batch                         run without a display, reading no init file\n"
    "--chdir DIR                     work in directory DIR from the start\n"
    "--daemon, --bg-daemon[=NAME]    serve clients from the background, as NAME\n"
    "--fg-daemon[=NAME]              serve clients in the foreground, as NAME\n",
    "--debug-init                    enter the debugger on an error in the init file\n"
    "--display, -d DISPLAY           open the first frame on X display DISPLAY\n"
    "--module-assertions             check dynamic modules' use of the interface\n"
    "--dump-file FILE                start from the dump in FILE\n"
    "--fingerprint                   print the program's fingerprint and exit\n",
    "--no-build-details              leave time stamps and host names out of a dump\n"
    "--no-desktop                    do not restore a saved session\n"
    "--no-init-file, -q              skip the user's init file and default.ol\n"
    "--no-loadup, -nl                start bare, without loading loadup.ol\n"
    "--no-site-file                  skip site-start.ol\n"
    "--no-x-resources                ignore X resources\n",
    "--no-site-lisp, -nsl            leave site-lisp directories out of load-path\n"
    "--no-splash                     show no start-up screen\n"
    "--no-window-system, --no-windows, -nw\n"
    "                                use the terminal even when $DISPLAY is set\n"
    "--init-directory=DIR            look for the init files in DIR\n"
    "--no-comp-spawn                 accepted and ignored\n"
    "--tolvex MODE                   build a dump file; MODE is pdump or pbootstrap\n",
    "--quick, -Q                     start clean: the same as -q --no-site-file\n"
    "                                  --no-site-lisp --no-splash --no-x-resources\n"
    "--script FILE                   run the Lisp program in FILE, then exit\n"
    "-scriptload FILE                load FILE as a script (what --script turns into)\n"
    "-x                              for the first line of a script file:\n"
    "                                  \"#!/usr/bin/rerid -x\" runs the rest of the\n"
    "                                  file much as -Q --script would\n"
    "--terminal, -t DEVICE           talk to the terminal on DEVICE\n"
    "--user, -u USER                 read USER's init file in place of yours\n"
    "\n",
    "Action options:\n"
    "\n"
    "FILE                            open FILE\n"
    "+LINE                           put point on line LINE of the next FILE\n"
    "+LINE:COLUMN                    the same, at column COLUMN\n"
    "--directory, -L DIR             put DIR first in load-path (\":DIR\": last)\n"
    "--eval EXPR                     evaluate the Lisp expression EXPR\n"
    "--execute EXPR                  the same as --eval\n",
    "--file FILE, --find-file FILE, --visit FILE\n"
    "                                open FILE\n"
    "--funcall, -f FUNC              call the Lisp function FUNC with no arguments\n"
    "--insert FILE                   insert FILE's text into the current buffer\n"
    "--kill                          exit at once, asking nothing\n"
    "--load, -l FILE                 load the Lisp file FILE\n"
    "\n",
    "Display options:\n"
    "\n"
    "--background-color, -bg COLOR   the frame's background colour\n"
    "--basic-display, -D             turn off most display features, for debugging\n"
    "--border-color, -bd COLOR       the colour of the outer border\n"
    "--border-width, -bw WIDTH       the outer border's width in pixels\n",
    "--color[=MODE]                  colours on a text terminal: MODE is auto (the\n"
    "                                  default), never, always or a mode's name,\n"
    "                                  such as ansi8\n"
    "--cursor-color, -cr COLOR       the text cursor's colour\n"
    "--font, -fn FONT                the default font, which must be fixed-width\n"
    "--foreground-color, -fg COLOR   the frame's text colour\n",
    "--fullheight, -fh               make the first frame as tall as the screen\n"
    "--fullscreen, -fs               make the first frame fill the screen\n"
    "--fullwidth, -fw                make the first frame as wide as the screen\n"
    "--maximized, -mm                maximize the first frame\n"
    "--geometry, -g GEOMETRY         the first frame's size and place\n",
    "--no-bitmap-icon, -nbi          use no picture for the frame's icon\n"
    "--iconic                        start with the frame iconified\n"
    "--internal-border, -ib WIDTH    pixels between the text and the border\n"
    "--mouse-color, -ms COLOR        the mouse pointer's colour\n"
    "--name NAME                     the first frame's name, for X resources\n"
    "--no-blinking-cursor, -nbc      keep the cursor from blinking\n",
    "--reverse-video, -r, -rv        swap the text and background colours\n"
    "--title, -T TITLE               the first frame's title\n"
    "--vertical-scroll-bars, -vb     show vertical scroll bars\n"
    "--horizontal-scroll-bars, -hb   show horizontal scroll bars\n"
    "--xrm XRESOURCES                add XRESOURCES to the X resources\n"
    "--parent-id XID                 open the first frame inside X window XID\n"
    "--help                          print this text and exit\n"
    "--version                       print the version and exit\n"
    "\n",
    "A long option also works with one dash (-batch for --batch) and may be\n"
    "shortened to any prefix that names only it.\n"
    "\n"
    "Environment variables and X resources also shape how rerid behaves; the\n"
    "manual lists them.\n"
    "\n"
    "Send bug reports to the address in the variable report-rerid-bug-address.\n",
};

// Formats into a stack buffer and writes to the descriptor directly, so no buffered stream takes
// part. snprintf returns the length the full text would have had: for 1500 bytes the write is cut
// to 1023, which leaves out the terminating null.
void rerid_abort(const char *file, int line, const char *what) {
  char buf[1024];
  int n = std::snprintf(buf, sizeof buf, "rerid: internal error at %s:%d: %s\n", file, line, what);
  if (n > 0) rerid_write(STDERR_FILENO, buf, n < int(sizeof buf) ? n : int(sizeof buf) - 1);
  rerid_abort();
}

// Prints the message after a "rerid: " prefix and ends the process with status 1. It goes through
// exit, so functions registered with atexit still run.
void vfatal(const char *format, va_list ap) {
  std::fputs("rerid: ", stderr);
  char buf[4096];
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  std::fputs(buf, stderr);
  // Callers may leave out the final newline. "Option '%s' requires an argument\n" brings its own,
  // while the message about an invalid tolvex mode gets one here. A text cut at 4095 bytes has
  // lost its end, so it gets one too.
  if (n >= int(sizeof buf) || (n > 0 && buf[n - 1] != '\n')) std::fputc('\n', stderr);
  std::exit(1);
}

void fatal(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vfatal(format, ap);
}

// ---------------------------------------------------------------------------
// The command line.

bool argmatch(char **argv, int argc, const char *sstr, const char *lstr, int minlen, char **valptr, int *skipptr) {
  // *skipptr counts the arguments consumed so far, which makes the candidate the one right after
  // them; argv[0] is never tested. When nothing matches the count is left alone, so a caller can
  // try one option after another against the same argument.
  int i = *skipptr + 1;
  if (i >= argc || !argv[i]) return false;
  const char *arg = argv[i];
  // The single-dash name must match in full. Its value is the next argument, taken without a look
  // at it: when the option comes last, *valptr becomes the null that ends argv, and callers that
  // run before sort_args has to be ready for that.
  if (std::strcmp(arg, sstr) == 0) {
    if (valptr) {
      *valptr = argv[i + 1];
      *skipptr += 2;
    } else
      *skipptr += 1;
    return true;
  }
  // An equals sign counts only when the caller wants a value. Without valptr, "--daemon=work" is
  // compared whole and does not match "--daemon"; the daemon options rely on this to tell the two
  // forms apart.
  const char *equals = valptr ? std::strchr(arg, '=') : nullptr;
  size_t arglen = equals ? size_t(equals - arg) : std::strlen(arg);
  // Accepts any prefix of the long name that has at least minlen characters. With minlen 5,
  // "--bat" matches "--batch" and "--ba" does not. An argument longer than the name fails, because
  // the comparison runs into the name's terminating null.
  if (!lstr || arglen < size_t(minlen) || std::strncmp(arg, lstr, arglen) != 0) return false;
  if (!valptr) {
    *skipptr += 1;
    return true;
  }
  // The value points into the argument itself and nothing is copied. The count grows by one here
  // but by two for a separate value, and callers use that difference to learn which form was
  // typed.
  if (equals) {
    *valptr = const_cast<char *>(equals + 1);
    *skipptr += 1;
    return true;
  }
  // Unlike the single-dash form, a long option with no argument after it is reported as no match,
  // with the count unchanged.
  if (!argv[i + 1]) return false;
  *valptr = argv[i + 1];
  *skipptr += 2;
  return true;
}

// Leaf code: never signals, so the working arrays may own their memory.
void sort_args(int argc, char **argv) {
  // Sorts in two passes. The first gives every position a priority and an argument count; the
  // second repeatedly moves the best remaining option, along with its arguments, to the output.
  // "rerid foo -q -batch -q" becomes "rerid -batch -q foo" followed by one null, since the
  // repeated -q is dropped.
  if (argc < 2) return;
  std::vector<char *> out(size_t(argc), nullptr);
  std::vector<int> options(size_t(argc), -1);  // arguments an option takes; -1 for a plain argument
  std::vector<int> priority(size_t(argc), 0);

  for (int from = 1; from < argc; from++) {
    const char *arg = argv[from];
    // Plain file names keep priority 0, which is also that of -l, -f, -eval and the other actions.
    // They therefore stay in the order typed, as "a.txt -f foo b.txt" needs.
    if (arg[0] != '-') continue;
    if (std::strcmp(arg, "--") == 0) {
      // -100 is below the lowest priority in the table, the -10 of --kill. The "--" goes along
      // with what follows it, so it still separates the two parts after sorting.
      for (; from < argc; from++) priority[from] = -100;  // everything from here on stays last, in order
      break;
    }
    int match = -1;
    for (int i = 0; i < int(std::size(standard_args)); i++)
      if (std::strcmp(arg, standard_args[i].name) == 0) {
        match = i;
        break;
      }
    const char *equals = nullptr;
    // Two-dash arguments may be shortened, so each long name that starts with the typed text is a
    // candidate. The part from "=" on is left out of the comparison.
    if (match < 0 && arg[1] == '-') {
      equals = std::strchr(arg, '=');
      size_t len = equals ? size_t(equals - arg) : std::strlen(arg);
      int candidates = 0;
      for (int i = 0; i < int(std::size(standard_args)); i++)
        if (standard_args[i].longname && std::strncmp(arg, standard_args[i].longname, len) == 0) {
          if (candidates++ == 0) match = i;
        }
      if (candidates > 1) {
        // An ambiguous prefix such as "--no-s", which fits --no-site-lisp, --no-site-file and
        // --no-splash, brings a warning and is then handled like a plain argument of priority 0.
        std::fprintf(stderr, "Option '%s' matched multiple standard arguments\n", arg);
        match = -1;
      }
    }
    if (match < 0) continue;
    options[from] = equals ? 0 : standard_args[match].nargs;  // "=VALUE" carries its value inside
    priority[from] = standard_args[match].priority;
    // With argc 3 and "-l" at index 2, 2 + 1 reaches argc, so the file name is missing and
    // start-up ends here. Code that reads the sorted vector can count on these options having
    // their argument.
    if (from + options[from] >= argc) fatal("Option '%s' requires an argument\n", arg);
    // Steps over the option's arguments, so a value that begins with a dash is not taken for an
    // option itself.
    from += options[from];
  }

  out[0] = argv[0];
  int to = 1;
  // Counts the input arguments dealt with, including argv[0] and dropped duplicates. It can thus
  // run ahead of the output index, which counts what was written.
  for (int used = 1; used < argc;) {
    int best = -1, best_priority = -9999;
    // Moves by whole options. The counts stay in place after an option has been moved and its
    // slots cleared, so the steps keep landing on option starts and never on an option's value.
    for (int from = 1; from < argc; from += 1 + (options[from] > 0 ? options[from] : 0))
      if (argv[from] && priority[from] > best_priority) {  // strictly greater: the leftmost wins a tie
        best_priority = priority[from];
        best = from;
      }
    if (best < 0) rerid_abort(__FILE__, __LINE__, "sort_args found no argument to place");
    int n = options[best] > 0 ? options[best] : 0;
    // Drops an option without separate arguments when the same text was written just before it.
    // The test is for exactly 0: plain arguments hold -1, so a file named twice is kept twice.
    if (!(options[best] == 0 && to > 1 && std::strcmp(out[to - 1], argv[best]) == 0))
      for (int i = 0; i <= n; i++) out[to++] = argv[best + i];
    for (int i = 0; i <= n; i++) argv[best + i] = nullptr;
    used += 1 + n;
  }
  // Each dropped duplicate leaves a null at the end of the vector. The count is not returned, so
  // the caller has to trim those nulls itself.
  std::memcpy(argv, out.data(), sizeof(char *) * size_t(argc));
}

namespace {

// A copy of ARGV with one more slot: VALUE inserted at index AT.
char **insert_arg(int *argc, char **argv, int at, char *value) {
  // Two extra slots: one for the inserted value and one for the null that ends the vector. The old
  // vector is neither changed nor freed, and the strings are shared by both.
  char **v = static_cast<char **>(xnmalloc(*argc + 2, sizeof *v));
  std::memcpy(v, argv, sizeof *v * size_t(at));
  v[at] = value;
  std::memcpy(v + at + 1, argv + at, sizeof *v * size_t(*argc - at));
  ++*argc;
  v[*argc] = nullptr;
  return v;
}


// The executable's path from ARGV0: its realpath when it holds a '/', else
// the first regular executable file along PATH.  "" when none qualifies;
// null when PATH is unset.
char *find_executable(const char *argv0) {
  // realpath allocates with malloc, hence the plain free, while the caller gets a string from
  // xstrdup. If the path cannot be resolved, ARGV0 is returned as it was typed.
  if (std::strchr(argv0, '/')) {
    char *real = realpath(argv0, nullptr);
    char *r = xstrdup(real ? real : argv0);
    std::free(real);
    return r;
  }
  const char *path = std::getenv("PATH");
  if (!path) return nullptr;
  size_t namelen = std::strlen(argv0);
  // At the end of a round p is on the colon, and the loop's increment moves it past. An empty
  // element stands for the current directory: for "/bin::/usr/bin" and rerid the candidates are
  // /bin/rerid, ./rerid and /usr/bin/rerid.
  for (const char *p = path;; p++) {
    const char *end = std::strchr(p, ':');
    size_t dirlen = end ? size_t(end - p) : std::strlen(p);
    const char *dir = dirlen ? p : ".";
    if (!dirlen) dirlen = 1;
    char *candidate = static_cast<char *>(xmalloc(dirlen + namelen + 2));
    std::memcpy(candidate, dir, dirlen);
    candidate[dirlen] = '/';
    std::memcpy(candidate + dirlen + 1, argv0, namelen + 1);
    struct stat st;
    // Access is checked with the effective ids. The test for a regular file is needed as well,
    // because a directory with search permission would also pass X_OK.
    if (faccessat(AT_FDCWD, candidate, X_OK, AT_EACCESS) == 0 && stat(candidate, &st) == 0 && S_ISREG(st.st_mode)) {
      // A link found along PATH is replaced by the file it leads to, so find_and_load_dump looks
      // for the dump next to the real executable and not next to the link.
      if (lstat(candidate, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *real = realpath(candidate, nullptr)) {
          xfree(candidate);
          candidate = xstrdup(real);
          std::free(real);
        }
      }
      return candidate;
    }
    xfree(candidate);
    if (!end) break;
    p = end;
  }
  return xstrdup("");
}

const char *dump_mode;  // the -tolvex MODE, kept for the Lisp variable dump-mode
bool version_requested;  // --version, acted on once the Lisp world is there

// Options looked at before the arguments are sorted: scanned one by one,
// stopping at "--".  True when found, with its value (or null) in *VALUE.
bool scan_early_option(int argc, char **argv, const char *sstr, const char *lstr, int minlen, char **value) {
  // argmatch looks only at the argument after its count, so each position is tried in turn, other
  // options' values included. It gets a copy of the count, because a match moves it. The value can
  // be null even when the result is true.
  for (int skip = 0; skip + 1 < argc && std::strcmp(argv[skip + 1], "--") != 0; skip++) {
    int at = skip;
    *value = nullptr;
    if (argmatch(argv, argc, sstr, lstr, minlen, value, &at)) return true;
  }
  return false;
}

// The dump-building mode given by -tolvex MODE; an unknown mode is fatal.
void scan_dump_mode(int argc, char **argv) {
  char *mode;
  if (!scan_early_option(argc, argv, "-tolvex", "--tolvex", 8, &mode)) return;
  // "pdump" sets the portable flag, "pbootstrap" the portable and bootstrap flags, and either one
  // then adds GFLAGS_DUMPING on the next step. This has to run before find_and_load_dump, which
  // asks will_dump_p whether to load anything.
  if (mode && (!std::strcmp(mode, "pdump") || !std::strcmp(mode, "pbootstrap"))) gflags |= GFLAGS_DUMPING_PORTABLE;
  if (mode && (!std::strcmp(mode, "bootstrap") || !std::strcmp(mode, "pbootstrap"))) gflags |= GFLAGS_DUMPING_BOOTSTRAP;
  if (gflags & GFLAGS_DUMPING_PORTABLE) gflags |= GFLAGS_DUMPING;
  if (!will_dump_p()) fatal("Invalid tolvex mode '%s'", mode ? mode : "");
  // Points into the argument vector's string and is not a copy. rerid_main turns it into a Lisp
  // string at the very end of start-up.
  dump_mode = mode;
}

// A fresh string of the pieces joined.
char *concat_cstrings(std::initializer_list<const char *> pieces) {
  // Starts at 1 for the terminating null. The second loop relies on stpcpy returning the address
  // of the null it wrote, which is where the next piece begins. The caller frees the result.
  size_t n = 1;
  for (const char *p : pieces) n += std::strlen(p);
  char *r = static_cast<char *>(xmalloc(n)), *end = r;
  for (const char *p : pieces) end = stpcpy(end, p);
  return r;
}

// Load the dump file NAME; any failure but a missing file, and that too
// unless MAY_BE_MISSING, is fatal.
int try_dump_file(const char *name, const char *executable, bool may_be_missing) {
  int result = pdumper_load(name, executable);
  // Other failures do not return, so a caller sees either success or "file not found".
  // find_and_load_dump needs no further error handling for that reason.
  if (result != PDUMPER_LOAD_SUCCESS && !(may_be_missing && result == PDUMPER_LOAD_FILE_NOT_FOUND))
    fatal("could not load dump file \"%s\": %s", name, dump_error_to_string(result));
  return result;
}

// The same for an implicit candidate, named by the pieces joined.
int try_implicit_dump_file(std::initializer_list<const char *> pieces, const char *executable) {
  char *name = concat_cstrings(pieces);
  int result = try_dump_file(name, executable, true);
  xfree(name);
  return result;
}

// Find the executable and, unless a dump is being built, load the first dump
// file found: --dump-file, the executable's path with the suffix, then the
// fingerprint name and the program's name in the libexec directory.
void find_and_load_dump(int argc, char **argv) {
  // Three results are possible: a path, an empty string when PATH holds no such program, and null
  // when PATH is unset. The tests below treat the last two alike.
  char *executable = find_executable(argv[0]);
  if (will_dump_p()) {
    // An empty string becomes null, because kill-rerid takes a null path to mean that the
    // executable is unknown.
    if (executable && !*executable) {
      xfree(executable);
      executable = nullptr;
    }
    initial_rerid_executable = executable;
    return;
  }
  char *dump_file;
  // A file named with --dump-file must load: if it is missing, start-up ends instead of moving on
  // to the candidates below. The name next to the executable may be missing.
  bool given = scan_early_option(argc, argv, "-dump-file", "--dump-file", 6, &dump_file) && dump_file;
  int result = PDUMPER_LOAD_FILE_NOT_FOUND;
  if (executable && *executable)
    result = given ? try_dump_file(dump_file, executable, false)
                   : try_implicit_dump_file({executable, DUMP_SUFFIX}, executable);
  if (result == PDUMPER_LOAD_FILE_NOT_FOUND) {
    // The loader is given an executable path along with the dump's name, so one is made up from
    // the libexec directory when the search found none. The same string ends up in
    // initial_rerid_executable.
    if (!executable || !*executable) {
      xfree(executable);
      executable = concat_cstrings({RERID_LIBEXEC_DIR, "/../../../../bin/", PROGRAM_NAME});
    }
    char hex[65];
    fingerprint_hex(hex);
    result = try_implicit_dump_file({RERID_LIBEXEC_DIR, "/", PROGRAM_NAME, "-", hex, DUMP_SUFFIX}, executable);
  }
  // The last candidate uses the name the program was called by, without its directory. Its result
  // is not looked at: with no dump at all the start goes on, and rerid_main builds the Lisp world
  // itself.
  if (result == PDUMPER_LOAD_FILE_NOT_FOUND) {
    const char *slash = std::strrchr(argv[0], '/');
    try_implicit_dump_file({RERID_LIBEXEC_DIR, "/", slash ? slash + 1 : argv[0], DUMP_SUFFIX}, executable);
  }
  initial_rerid_executable = executable;
}

// -t DEVICE: make DEVICE descriptors 0 and 1.
void use_terminal(const char *argv0, char *device) {
  // open returns the lowest free descriptor, so closing 0 and 1 first makes the device descriptor
  // 0, and the duplicate made from 1 upwards becomes 1. Any other number counts as failure.
  // Descriptor 2 is left alone and still takes the messages.
  close(0);
  close(1);
  int fd = rerid_open_noquit(device, O_RDWR);
  if (fd != 0 || fcntl(0, F_DUPFD_CLOEXEC, 1) != 1) {
    std::fprintf(stderr, "%s: %s: %s\n", argv0, device, std::strerror(errno));
    std::exit(1);
  }
  if (!isatty(0)) {
    std::fprintf(stderr, "%s: %s: not a tty\n", argv0, device);
    std::exit(1);
  }
  std::fprintf(stderr, "Using %s\n", device);
  dev_tty = xstrdup(device);
  inhibit_window_system = true;
}

// --daemon and friends: the background kind forks, and the parent waits for
// the child to report through the pipe that the server is up.
void start_daemon(int type, const char *name) {
  if (type == 2) {
    // The child later writes one byte in daemon-initialized. With close-on-exec, programs started
    // by the child do not keep the write end open, which would hide the child's death from the
    // parent.
    if (pipe2(daemon_pipe, O_CLOEXEC) != 0) {
      std::fputs("Cannot pipe!\n", stderr);
      std::exit(1);
    }
    pid_t pid = fork();
    if (pid < 0) {
      std::perror("fork");
      std::exit(125);
    }
    if (pid > 0) {
      // The parent has to give up its own write end, or read would never report end of file if the
      // child died. One byte means the server is up, 0 means the child ended first, and a negative
      // result is a read error; only the first exits with 0.
      close(daemon_pipe[1]);
      char buf;
      ssize_t n;
      do n = read(daemon_pipe[0], &buf, 1);
      while (n < 0 && errno == EINTR);
      if (n == 1) {
        close(daemon_pipe[0]);
        std::exit(0);
      }
      std::fputs(n == 0 ? "Error: server did not start correctly\n" : "Error reading status from child\n", stderr);
      std::exit(1);
    }
    close(daemon_pipe[0]);
    // A new session cuts the child off from the terminal's job control, so it goes on after the
    // parent and the shell are gone.
    setsid();
  }
  daemon_type = type;
  if (name) daemon_name = xstrdup(name);
}

// The text of a Lisp value for the version lines.
const char *version_text(lisp_object value) {
  return SSDATA(STRINGP(value) ? value : Fprin1_to_string(value, Qt, Qnil));
}

// Turns an unbound variable into nil, so print_version can test the repository variables in one
// way whether or not the dump defines them.
lisp_object value_or_nil(const char *name) {
  lisp_object v = find_symbol_value(intern(name));
  return BASE_EQ(v, Qunbound) ? Qnil : v;
}

// --version: a dump's own version and copyright, which must be strings, and
// the repository it was built from when it recorded one.
[[noreturn]] void print_version(bool from_dump) {
  // Without a dump the compiled-in strings are printed. With one, the Lisp variables are used, and
  // since Lisp code could have set these to something else before dumping, they are checked to be
  // strings before their bytes are read.
  const char *version = RERID_VERSION, *copyright = RERID_COPYRIGHT;
  if (from_dump) {
    for (auto [value, name] : {std::pair{Vrerid_version, "rerid-version"}, std::pair{Vrerid_copyright, "rerid-copyright"}})
      if (!STRINGP(value)) {
        std::fprintf(stderr, "Invalid value of '%s'\n", name);
        std::exit(1);
      }
    version = SSDATA(Vrerid_version);
    copyright = SSDATA(Vrerid_copyright);
  }
  std::printf("%s %s\n", "KRU Rerid", version);
  lisp_object repo = value_or_nil("rerid-repository-version"), branch = value_or_nil("rerid-repository-branch"),
              built = value_or_nil("rerid-build-time");
  // The development line needs the revision, the branch and the build time together; if one is nil
  // the line is left out. %.12s prints no more than the first 12 characters of the revision.
  if (from_dump && !NILP(repo) && !NILP(branch) && !NILP(built)) {
    lisp_object date = Fformat_time_string(build_string("%Y-%m-%d"), built, Qnil);
    std::printf("Development version %.12s on %s branch; build date %s.\n", version_text(repo), version_text(branch),
                SSDATA(date));
  }
  std::printf("%s\n", copyright);
  std::printf(
      "Rerid comes with ABSOLUTELY NO WARRANTY.\n"
      "You may redistribute copies of Rerid under the terms of its licence;\n"
      "see the file named COPYING that comes with it.\n");
  std::exit(0);
}

// The machine stack the matcher's failure stack may need, with room for the
// rest of the program: raised towards it when the soft limit is lower, and
// the share the matcher may take from it.
void raise_stack_limit() {
  struct rlimit rlim;
  // With an unlimited or unreadable stack limit nothing is changed, and rerid_re_safe_alloca keeps
  // the value it had.
  if (getrlimit(RLIMIT_STACK, &rlim) != 0 || rlim.rlim_cur == RLIM_INFINITY) return;
  rlim_t limit = rlim.rlim_cur;
  if (!(noninteractive && !initialized)) {  // the batch flag is not set yet: batch runs raise it too
    long pagesize = sysconf(_SC_PAGESIZE);
    // The wish is capped at the hard limit, which an ordinary process may not exceed, and then
    // rounded down to whole pages. The limit is raised only when that gains at least a page, and
    // the old value stays in use if setrlimit fails.
    rlim_t wanted = rlim_t(rerid_re_max_failures) * 213 + 1499999 + rlim_t(pagesize);
    if (rlim.rlim_max != RLIM_INFINITY && wanted > rlim.rlim_max) wanted = rlim.rlim_max;
    wanted -= wanted % rlim_t(pagesize);
    if (limit + rlim_t(pagesize) <= wanted) {
      rlim.rlim_cur = wanted;
      if (setrlimit(RLIMIT_STACK, &rlim) == 0) limit = wanted;
    }
  }
  // The reverse of the sum above. For a limit of 8388608 it gives (8388608 - 1500000) / 213 =
  // 32340, and 160 * 32340 = 5174400 for the matcher. The comparison comes first because rlim_t is
  // unsigned and the subtraction would wrap; the result is at least 16384.
  rlim_t usable = limit < 1500000 ? 0 : (limit - 1500000) / 213;
  rerid_re_safe_alloca = std::max<ptrdiff_t>(ptrdiff_t(160 * usable), 16384);
}

}  // namespace

// Acts on the native options and returns how many leading arguments Lisp must not see. The tests
// below have to follow the descending priorities of standard_args, since argmatch sees only the
// next argument. "foo -batch -q" is sorted to "-batch -q foo"; -batch is consumed, 1 is returned,
// and Lisp gets -q and foo.
int decode_startup_options(int *argc_ref, char ***argv_ref) {
  int argc = *argc_ref;
  char **argv = *argv_ref;
  no_site_lisp = no_loadup = display_arg = false;
  build_details = true;
  // Duplicates dropped by the sort leave nulls at the end, and the loop below shortens argc by
  // them. Without it, later sorts would read through a null argument.
  sort_args(argc, argv);
  while (argc > 0 && !argv[argc - 1]) argc--;

  int skip = 0;
  // --version is only noted here and printed by rerid_main once Lisp is up. Until then it holds
  // back --chdir, -t, --help, the daemon and the display options, and it turns on batch mode, so
  // asking for the version has no side effects of that sort.
  bool version = argmatch(argv, argc, "-version", "--version", 3, nullptr, &skip);
  bool fingerprint = argmatch(argv, argc, "-fingerprint", "--fingerprint", 4, nullptr, &skip);
  if (fingerprint && !version) {
    // Only a loaded dump has a fingerprint to print.
    if (initialized) {
      dump_fingerprint(stdout, "", ::fingerprint);
      std::exit(0);
    }
    std::fputs("Not initialized\n", stderr);
    std::exit(1);
  }

  rerid_wd = rerid_get_current_dir_name();
  if (gflags & GFLAGS_LOADED_FROM_DUMP) pdumper_record_wd(rerid_wd);
  char *dir = nullptr;
  if (!version && argmatch(argv, argc, "-chdir", "--chdir", 4, &dir, &skip)) {
    // init_cmdargs needs the old directory: an editor started as ./rerid from /home/me with
    // --chdir=/tmp has its executable in /home/me, so a relative argv[0] must be resolved there.
    startup_dir = rerid_wd;
    if (chdir(dir) != 0) {
      std::fprintf(stderr, "%s: Can't chdir to %s: %s\n", argv[0], dir, std::strerror(errno));
      std::exit(1);
    }
    rerid_wd = rerid_get_current_dir_name();
  }

  raise_stack_limit();
  clearerr(stdin);
  rerid_backtrace(-1);  // once before any signal handler needs it

  const char *lc_all = std::getenv("LC_ALL");
  // A program begins in the C locale, so nothing needs doing when LC_ALL asks for just that.
  // Otherwise setlocale also changes the number format, and fixup_locale has to follow it to put
  // that back.
  if (!(lc_all && std::strcmp(lc_all, "C") == 0)) {
    setlocale(LC_ALL, "");
    fixup_locale();
  }
  {
    // Finds out whether the locale uses UTF-8, where the bytes C4 80 are one character, 4 * 64 + 0
    // = 256. In another encoding the length or the value differs. The test depends on the locale
    // and so must come after setlocale.
    mbstate_t state{};
    wchar_t wc;
    internal__text_quoting_flag = mbrtowc(&wc, "\xC4\x80", 2, &state) == 2 && wc == 256;
  }

  inhibit_window_system = false;
  dev_tty = xstrdup("/dev/tty");
  // -t may be given several times. Every call closes descriptors 0 and 1 again, so the device
  // named last is the one in use.
  char *device = nullptr;
  while (!version && argmatch(argv, argc, "-t", "--terminal", 4, &device, &skip)) use_terminal(argv[0], device);
  if (argmatch(argv, argc, "-nw", "--no-window-system", 6, nullptr, &skip) ||
      argmatch(argv, argc, "-nw", "--no-windows", 6, nullptr, &skip))
    inhibit_window_system = true;

  noninteractive = false;
  if (argmatch(argv, argc, "-batch", "--batch", 5, nullptr, &skip) || version) noninteractive = true;

  char *script = nullptr;
  int before_script = skip;
  // --script FILE becomes -scriptload FILE, an action of priority 0, and the count goes back so
  // that Lisp gets to see it. The second sort moves it behind the start-up options: "-script a.ol
  // -q" turns into "-q -scriptload a.ol". The file must be a separate argument because
  // -scriptload's table row takes one.
  if (argmatch(argv, argc, "-script", "--script", 3, &script, &skip)) {
    noninteractive = true;
    if (skip == before_script + 1) {
      // --script=FILE: split it so that FILE follows the rewritten option.
      argv = insert_arg(&argc, argv, before_script + 2, script);
    }
    argv[before_script + 1] = const_cast<char *>("-scriptload");
    skip = before_script;
    sort_args(argc, argv);
  }

  if (!version && argmatch(argv, argc, "-help", "--help", 3, nullptr, &skip)) {
    std::printf("Usage: %s [OPTION-OR-FILENAME]...\n", argv[0]);
    for (const char *chunk : usage_message) std::fputs(chunk, stdout);
    std::exit(0);
  }

  daemon_type = 0;
  daemon_pipe[1] = 0;
  if (!version) {
    static const struct {
      const char *name, *longname;
      int minlen, type;
    } daemons[] = {
        {"-fg-daemon", "--fg-daemon", 10, 1}, {"-daemon", "--daemon", 5, 2}, {"-bg-daemon", "--bg-daemon", 10, 2}};
    // Every option is tried twice. The call without a value matches the bare form and leaves the
    // next argument alone; the call with one is then reached for "=NAME". So "--daemon=work" names
    // the daemon work, while "--daemon work" opens the file work. For a background daemon, only
    // the child returns from start_daemon.
    for (const auto &d : daemons) {
      char *name = nullptr;
      if (argmatch(argv, argc, d.name, d.longname, d.minlen, nullptr, &skip) ||
          argmatch(argv, argc, d.name, d.longname, d.minlen, &name, &skip)) {
        start_daemon(d.type, name);
        break;
      }
    }
  }

  no_loadup = argmatch(argv, argc, "-nl", "--no-loadup", 6, nullptr, &skip);
  if (argmatch(argv, argc, "-nsl", "--no-site-lisp", 11, nullptr, &skip)) no_site_lisp = true;
  if (argmatch(argv, argc, "-no-build-details", "--no-build-details", 7, nullptr, &skip)) build_details = false;
  if (argmatch(argv, argc, "-module-assertions", "--module-assertions", 15, nullptr, &skip)) {
    if (will_dump_p() && !version) {
      std::fputs("Module assertions are not supported during dumping\n", stderr);
      std::exit(1);
    }
    init_module_assertions(true);
  }

  // Display options reach the Lisp start-up as "-d" and the display, two
  // arguments whatever form was typed.
  int count_before = skip;
  if (!version) {
    char *display = nullptr;
    // Goes through all display options in a row and remembers where the last one began. For "-d :1
    // --display=:2" count_before ends as 2: the first option counts as handled, the second is
    // rewritten as "-d" ":2", and Lisp sees only that one.
    for (;;) {
      int before = skip;
      if (!argmatch(argv, argc, "-d", "--display", 3, &display, &skip) &&
          !argmatch(argv, argc, "-display", nullptr, 3, &display, &skip))
        break;
      display_arg = true;
      count_before = before;
    }
    if (display_arg && skip > count_before) {
      if (skip == count_before + 1) argv = insert_arg(&argc, argv, count_before + 2, display);
      argv[count_before + 1] = const_cast<char *>("-d");
    }
  }
  if (!no_site_lisp &&
      (argmatch(argv, argc, "-Q", "--quick", 3, nullptr, &skip) || argmatch(argv, argc, "-quick", nullptr, 2, nullptr, &skip)))
    no_site_lisp = true;
  int before_x = skip;
  if (argmatch(argv, argc, "-x", nullptr, 0, nullptr, &skip)) {
    noninteractive = true;
    no_site_lisp = true;
    // -scripteval has no row in standard_args, so the second sort ranks it as a plain argument. It
    // moves behind the remaining start-up options but stays ahead of the script's name, since ties
    // keep their order.
    argv[before_x + 1] = const_cast<char *>("-scripteval");
    sort_args(argc, argv);
  }
  skip = count_before;  // the display options and -Q stay for the Lisp start-up

  version_requested = version;
  *argc_ref = argc;
  *argv_ref = argv;
  return skip;
}

// ---------------------------------------------------------------------------
// The command-line variables.

namespace {

// NAME prefixed "/:" when a file-name handler claims it; with SAFE_MAGIC a
// symbol handler whose `safe-magic' property is set may keep it.
lisp_object quote_if_handled(lisp_object name, bool safe_magic) {
  // The prefix "/:" marks a name as literal, so that a local file whose name looks remote is not
  // passed to a handler. The bytes are copied unchanged into a string two bytes longer; a name no
  // handler claims is returned as the same object.
  lisp_object handler = Ffind_file_name_handler(name, Qt);
  if (NILP(handler) || (safe_magic && SYMBOLP(handler) && !NILP(Fget(handler, Qsafe_magic)))) return name;
  lisp_object quoted = make_uninit_string(SBYTES(name) + 2);
  std::memcpy(SDATA(quoted), "/:", 2);
  std::memcpy(SDATA(quoted) + 2, SDATA(name), SBYTES(name));
  return quoted;
}

// F_OK asks only whether the name exists, so a plain file called etc would do as well as a
// directory.
bool file_exists_in(lisp_object name, lisp_object dir) {
  lisp_object f = Fexpand_file_name(name, dir);
  return access(SSDATA(f), F_OK) == 0;
}

// The source or build tree the program runs from: a directory holding both
// lib-src and etc, found from the invocation directory or through the links
// that lead to the executable.
lisp_object find_installation_directory() {
  // Each round looks in the directory and its parent, then follows one link of the executable. If
  // /usr/local/bin/rerid links to /src/rerid/src/rerid, the second round starts in /src/rerid/src/
  // and finds the tree in its parent. The limit of 40 ends a circle of links.
  lisp_object dir = Vinvocation_directory;
  lisp_object name = Fexpand_file_name(Vinvocation_name, dir);
  for (int links = 0; links < 40; links++) {
    if (file_exists_in(build_string("lib-src"), dir) && file_exists_in(build_string("etc"), dir))
      return Ffile_name_as_directory(dir);
    lisp_object up = Fexpand_file_name(build_string(".."), dir);
    if (file_exists_in(build_string("lib-src"), up) && file_exists_in(build_string("etc"), up))
      return Ffile_name_as_directory(up);
    char target[PATH_MAX];
    // readlink writes no terminating null, so the length it returns is used to build the string.
    // It fails on a file that is not a link, which is the normal end of the search. A relative
    // target is resolved against the directory of the link.
    ssize_t n = readlink(SSDATA(name), target, sizeof target - 1);
    if (n < 0) break;
    name = Fexpand_file_name(make_unibyte_string(target, n), dir);
    dir = Ffile_name_directory(name);
  }
  return Qnil;
}

}  // namespace

void init_cmdargs(int argc, char **argv, int skip_args) {
  // This is the sorted and rewritten vector, not the one typed. kill-rerid gives it to execvp for
  // a restart, so the vector and its strings have to last as long as the process.
  initial_argv = argv;
  initial_argc = argc;

  lisp_object raw_name = quote_if_handled(build_unibyte_string(argv[0]), false);
  Vinvocation_name = Ffile_name_nondirectory(raw_name);
  Vinvocation_directory = Ffile_name_directory(raw_name);

  // A bare name was found along exec-path.
  if (NILP(Vinvocation_directory)) {
    lisp_object found;
    // The search goes through Vexec_path, which must therefore be filled in before init_cmdargs is
    // called. If nothing is found the directory stays nil, and so does the installation directory.
    if (openp(Vexec_path, Vinvocation_name, Vexec_suffixes, &found, make_fixnum(X_OK), false) >= 0 && STRINGP(found))
      Vinvocation_directory = Ffile_name_directory(quote_if_handled(found, false));
  }
  if (!NILP(Vinvocation_directory) && NILP(Ffile_name_absolute_p(Vinvocation_directory)))
    Vinvocation_directory =
        Fexpand_file_name(Vinvocation_directory, startup_dir ? build_unibyte_string(startup_dir) : Qnil);
  Vinstallation_directory = NILP(Vinvocation_directory) ? Qnil : find_installation_directory();

  lisp_object args = Qnil;
  // Built from the back, so that consing gives the right order without a reversal. The handled
  // arguments, 1 to skip_args, are left out, and argv[0] is put in front in any case.
  for (int i = argc - 1; i > skip_args; i--)
    if (argv[i]) args = Fcons(build_unibyte_string(argv[i]), args);
  Vcommand_line_args = Fcons(build_unibyte_string(argv[0]), args);
}

lisp_object decode_env_path(const char *evarname, const char *defalt, bool empty) {
  const char *path = evarname ? std::getenv(evarname) : nullptr;
  // DEFALT is used when the variable is unset, not when it is set to an empty string, which gives
  // a list of one element. DEFALT must not be null when EVARNAME is null or unset.
  if (!path) path = defalt;
  lisp_object dirs = Qnil;
  for (const char *p = path;; p++) {
    const char *colon = std::strchr(p, ':');
    ptrdiff_t n = colon ? colon - p : ptrdiff_t(std::strlen(p));
    // With EMPTY, "/bin::/usr/bin" gives ("/bin" nil "/usr/bin"); without it the middle element is
    // ".". A trailing colon likewise adds one last empty element.
    lisp_object dir = n ? quote_if_handled(make_unibyte_string(p, n), true) : empty ? Qnil : build_unibyte_string(".");
    dirs = Fcons(dir, dirs);
    if (!colon) break;
    p = colon;
  }
  return Fnreverse(dirs);
}

namespace {

// The one-time initialisers and the registrations: what a loaded dump
// brings back instead.
void init_lisp_once() {
  // The order matters throughout: storage and symbols come before what is built from them. A new
  // module's registration belongs after register_primitives, and its per-start work in rerid_main,
  // because nothing in this function runs when a dump was loaded.
  init_alloc_once();
  init_pdumper_once();
  init_bignum();
  init_obarray_once();
  init_eval_once();
  init_casetab_once();  // every buffer, the static records included, starts from the standard case table
  init_buffer_once();
  init_charset_once();
  init_coding_once();
  register_primitives();  // every module's primitives, before any module's registrations use them
  syms_of_alloc();
  syms_of_data();
  syms_of_bignum();
  syms_of_floatfns();
  syms_of_eval();
  syms_of_bytecode();
  syms_of_fns();
  syms_of_sort();
  syms_of_fns_digest();
  syms_of_fileio();
  syms_of_dirfns();
  syms_of_filelock();
  syms_of_lread();
  syms_of_keyboard();
  syms_of_macros();
  syms_of_buffer();
  syms_of_character();
  syms_of_chartab();
  syms_of_casetab();
  syms_of_category();
  syms_of_syntax();
  syms_of_casefiddle();
  syms_of_bidi();
  syms_of_doc();
  syms_of_callproc();
  syms_of_rerid();
  syms_of_textprop();
  syms_of_composite();  // after textprop: it extends text-property-default-nonsticky
  syms_of_indent();
  syms_of_cmds();
  syms_of_callint();
  syms_of_timefns();
  syms_of_insdel();
  syms_of_undo();
  syms_of_marker();
  syms_of_editfns();
  syms_of_search();
  syms_of_regex();
  syms_of_xdisp();
  syms_of_menu();
  syms_of_fringe();
  syms_of_display();
  syms_of_display_update();
  syms_of_keymap();
  syms_of_sqlite();
  syms_of_xml();
  syms_of_decompress();
  syms_of_print();
  syms_of_profiler();
  syms_of_krutls();
  syms_of_module();
  syms_of_threads();
  syms_of_charset();
  syms_of_coding();
  syms_of_ccl();
  syms_of_pdumper();
  syms_of_json();
  syms_of_sysdep();
  syms_of_treesit();
  syms_of_terminal();
  syms_of_term();
  syms_of_term_menu();
  syms_of_minibuf();
  syms_of_frame();
  syms_of_font();
  syms_of_xfaces();
  syms_of_image();
  syms_of_window();
  syms_of_process();
  syms_of_xterm();
  syms_of_xterm_update();
  syms_of_xfns();
  syms_of_xterm_glyphs();
  syms_of_xselect();
  syms_of_xfont();
  syms_of_xftfont();
  // The initial frame shows a buffer, so it comes once the buffers can be made.
  init_terminal_once();
  init_frame_once();
  init_minibuf_once();
  init_window_once();
  init_fringe_once();
  syms_of_textconv();
  keys_of_keyboard();
}

// What every start does, from a dump or not.
void init_lisp_always() {
  init_alloc();
  init_threads();
  init_eval();
  init_bytecode();
  init_timefns();
  // Set last, after both kinds of start. From here on the flag no longer tells a dumped start from
  // a bare one, which is why rerid_main saves it before calling this.
  initialized = true;
}

}  // namespace

void init_lisp_undumped() {
  init_lisp_once();
  init_lisp_always();
}


int rerid_main(int argc, char **argv) {
  // The conservative stack scan of the main thread starts here.
  char stack_bottom_variable;
  main_thread.machine_stack_bottom = &stack_bottom_variable;

  // The dump mode has to be known before the search for a dump, and the dump has to be loaded
  // before the options are decoded, because --fingerprint and the recording of the working
  // directory depend on it. Both of these calls therefore scan the unsorted arguments.
  scan_dump_mode(argc, argv);
  find_and_load_dump(argc, argv);
  init_standard_fds();
  atexit(close_output_streams);
  int skip_args = decode_startup_options(&argc, &argv);
  init_signals();

  // Keeps the answer to whether a dump was loaded, since init_lisp_always sets initialized in
  // either case. The choice of the top-level form and of the version text depends on it.
  bool dumped = initialized;
  if (!dumped) init_lisp_once();
  init_lisp_always();
  init_random();  // each start draws its own numbers
  init_xfaces();
  // Assigned again here although syms_of_rerid does the same: that function does not run when a
  // dump is loaded, and the dump would bring back the value of the run that built it.
  noninteractive1 = noninteractive;
  // Batch runs from a dump get 1.0, so they may allocate far more between garbage collections than
  // the 0.1 of other runs allows.
  Vgc_cons_percentage = make_float(dumped && noninteractive ? 1.0 : 0.1);
  if (!will_dump_p()) set_initial_environment();

  init_atimer();
  init_buffer();
  init_callproc_1();
  init_cmdargs(argc, argv, skip_args);
  init_callproc();
  init_lread();
  // Waits until this point because it reads Lisp variables and may print and format Lisp values.
  // It does not return, so the initialisers below are skipped for --version.
  if (version_requested) print_version(dumped);

  // Each module's per-start initialiser, in this order.  The initial frame
  // is made afresh at every start (a dump holds none), so the windows come
  // before the display that sets its faces up.
  init_charset();
  init_editfns();
  init_fileio();
  init_process_rerid(-1);
  init_keyboard();
  init_macros();
  init_window();
  init_xterm();
  init_display();
  init_xdisp();
  init_fringe();
  init_font();

  // Without a dump the start-up form loads the Lisp that builds the world;
  // -l FILE stands in for it only with --no-loadup.
  for (int i = 1; !dumped && i < argc; i++) {
    // argmatch tests the argument after its count, so i - 1 makes it look at argument i. The first
    // -l with a file wins, and without --no-loadup the form for loadup.ol replaces it afterwards.
    int skip = i - 1;
    char *file = nullptr;
    if (argmatch(argv, argc, "-l", "--load", 3, &file, &skip) && file) {
      Vtop_level = list2(Qload, build_string(file));
      break;
    }
  }
  if (!dumped && !no_loadup) Vtop_level = list2(Qload, build_string("loadup.ol"));
  // A dump keeps the mode it was built in; only this run's mode counts.
  Vdump_mode = dump_mode ? build_string(dump_mode) : Qnil;
  safe_run_hooks(Qafter_pdump_load_hook);
  set_initial_minibuffer_mode();
  Frecursive_edit();
  return 0;
}

// ---------------------------------------------------------------------------
// Locales named by Lisp variables.

namespace {

// The values of system-time-locale and system-messages-locale last applied.
lisp_object Vprevious_system_time_locale, Vprevious_system_messages_locale;

// Apply DESIRED (a locale name, or nil for the environment's) to CATEGORY
// when it is not the value last applied through *PREVIOUS.
void synchronize_locale(int category, lisp_object *previous, lisp_object desired) {
  // Compares objects, not text: a new string with the same name applies the locale again, but a
  // string changed in place goes unnoticed. Both previous values start as nil, which fits a
  // process that has taken its locale from the environment.
  if (EQ(*previous, desired)) return;
  *previous = desired;
  setlocale(category, STRINGP(desired) ? SSDATA(desired) : "");
}

}  // namespace

// Keeps the decimal point a "." in the C library's number functions whatever the user's locale, so
// numbers are read and printed alike everywhere. It must be called again after any setlocale that
// covers LC_ALL.
void fixup_locale() { setlocale(LC_NUMERIC, "C"); }

void synchronize_system_time_locale() {
  synchronize_locale(LC_TIME, &Vprevious_system_time_locale, Vsystem_time_locale);
}

void synchronize_system_messages_locale() {
  synchronize_locale(LC_MESSAGES, &Vprevious_system_messages_locale, Vsystem_messages_locale);
}

// ---------------------------------------------------------------------------
// Exit.

int kill_rerid_exit_status(lisp_object arg) {
  if (FIXNUMP(arg)) {
    intmax_t n = XFIXNUM(arg);
    // Keeps the low 31 bits and puts the sign in bit 31, so -1 stays -1. The system passes on just
    // the low 8 bits of an exit status: -1 is seen as 255 and 256 as 0.
    return int((uintmax_t(n) & INT_MAX) | (n < 0 ? uintmax_t(1) << 31 : 0));
  }
  if (BIGNUMP(arg)) {
    // The low bits of the two's complement, whatever the magnitude.
    mpz_t low;
    mpz_init(low);
    // Rounding towards minus infinity gives a remainder from 0 to 2^31 - 1 for negative numbers
    // too, which is what two's complement holds in those bits. For 2^70 + 5 the result is 5.
    mpz_fdiv_r_2exp(low, XBIGNUM(arg)->value, 31);
    unsigned long bits = mpz_get_ui(low);
    mpz_clear(low);
    return int(bits | (mpz_sgn(XBIGNUM(arg)->value) < 0 ? 1UL << 31 : 0));
  }
  // Strings, nil and other values that are not integers count as success.
  return 0;
}

// The prefix, the signal's name and a newline, in one write when they fit.
static void report_fatal_signal(int sig) {
  char buf[5120];
  const char *name = safe_strsignal(sig);
  int n = std::snprintf(buf, sizeof buf, "Fatal error %d: %s\n", sig, name);
  // A name too long for the buffer is written on its own between prefix and newline, so it is not
  // cut. The usual single write keeps the line whole when other processes share the terminal.
  if (n > 0 && n < int(sizeof buf)) {
    rerid_write(STDERR_FILENO, buf, n);
    return;
  }
  int k = std::snprintf(buf, sizeof buf, "Fatal error %d: ", sig);
  rerid_write(STDERR_FILENO, buf, k);
  rerid_write(STDERR_FILENO, name, ptrdiff_t(std::strlen(name)));
  rerid_write(STDERR_FILENO, "\n", 1);
}

// The clean-up steps in their order, one line each.  Steps of modules that
// do not exist yet are simply absent: killing subprocesses (with sentinels
// inhibited) after the stuffing, auto-saving and unlocking files after that,
// and the display-memory and message-stack checks of an orderly end before
// the parser clean-up.
void shut_down_rerid(int sig, lisp_object stuff) {
  Vrun_hooks = Qnil;
  Fset(Qinhibit_redisplay, Qt);
  // Only the editor that owns its terminal's foreground may touch it.
  pid_t tpgrp = tcgetpgrp(STDIN_FILENO);
  // tcgetpgrp gives -1 when standard input is no terminal. A background job that tried to change
  // the terminal's modes would be stopped by the system in the middle of its exit, so it leaves
  // them alone. SIGTERM is an ordinary request to end and is not reported.
  if (tpgrp >= 0 && tpgrp == getpgrp()) {
    restore_minibuf_hidden_echo();
    reset_all_sys_modes();
    if (sig && sig != SIGTERM) report_fatal_signal(sig);
  }
  stuff_buffered_input(stuff);
  // Must come before the processes are killed: their change of state would otherwise call
  // sentinels, which are Lisp code, while the editor is being taken apart.
  inhibit_sentinels = true;
  kill_buffer_processes(Qnil);
  Fdo_auto_save(Qt, Qnil);
  unlock_all_files();
  unrequest_sigio();
  if (!sig || sig == SIGTERM) check_glyph_memory();
  // Checked only without a signal, because a signal may arrive while a message is still pushed.
  // Batch runs ended by SIGTERM, SIGHUP or SIGINT do come through with 0, and
  // terminate_due_to_signal empties the stack for them first.
  if (!sig) check_message_stack();
  xml_cleanup_parser();
}

[[noreturn]] void terminate_due_to_signal(int sig, int backtrace_limit) {
  // Back to the default action first, so the same signal coming again ends the process at once,
  // even if the clean-up below hangs.
  signal(sig, SIG_DFL);
  if (attempt_orderly_shutdown_on_fatal_signal && !fatal_error_in_progress) {
    fatal_error_in_progress = true;
    totally_unblock_input();
    if (sig == SIGTERM || sig == SIGHUP || sig == SIGINT) {
      // The signal may have come while a temporary message was up.
      if (noninteractive) clear_message_stack();
      // Ends the process through the normal exit, with kill-rerid-hook run and the signal's number
      // as the exit status: 15 for SIGTERM. The other fatal signals take the shorter path below,
      // without the hook.
      Fkill_rerid(make_fixnum(sig), Qnil);
    }
    shut_down_rerid(sig, Qnil);
    rerid_backtrace(backtrace_limit);
  }
  // The default action ends the process, with a core image where it makes one.
  sigset_t unblocked;
  // A signal is blocked while its own handler runs, so raise would only leave it pending.
  // Unblocking it lets the default action take effect; the exit is for the case that the process
  // is still there afterwards.
  sigemptyset(&unblocked);
  sigaddset(&unblocked, sig);
  pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
  raise(sig);
  std::exit(1);
}

DEFUN("kill-rerid", Fkill_rerid, Skill_rerid, 0, 2, "P",
      "Run `kill-rerid-hook' and end the editor.  An integer ARG is the exit\n"
      "status; a string ARG is pushed back as terminal input for the shell; any\n"
      "other ARG exits successfully.  RESTART non-nil starts the editor again\n"
      "with the same command line.  SIGTERM, SIGHUP, and SIGINT in batch mode\n"
      "call this.")
(lisp_object arg, lisp_object restart) {
  if (!NILP(restart)) {
    // The restart conditions are checked before the hook and the shutdown, so an error here leaves
    // a working editor behind.
    if (initial_argc < 1) error("No command line arguments known; unable to re-execute Rerid");
    if (!initial_rerid_executable) error("Unknown Rerid executable");
    if (access(initial_rerid_executable, F_OK) != 0)
      error("Rerid executable \"%s\" can't be found", initial_argv[0]);
  }
  current_thread->waiting_for_input = false;
  // Interactively the query function decides about the hook's errors.
  if (!NILP(Vkill_rerid_hook)) {
    if (noninteractive)
      safe_run_hooks(Qkill_rerid_hook);
    else
      call1(Qrun_hook_query_error_with_timeout, Qkill_rerid_hook);
  }

  x_clipboard_manager_save_all();

  // Text for the shell is pushed back only if standard input has not reached its end; otherwise
  // the string is ignored and the exit status is 0 as for other strings.
  bool stuff = STRINGP(arg) && !std::feof(stdin);
  shut_down_rerid(0, stuff ? arg : Qnil);

  lisp_object listfile = find_symbol_value(Qauto_save_list_file_name);
  // Only this exit removes the auto-save list. A process ended by terminate_due_to_signal's last
  // steps leaves the file in place, so its auto-saved files can still be found.
  if (STRINGP(listfile)) rerid_unlink(SSDATA(Fexpand_file_name(listfile, Qnil)));

  if (!NILP(restart)) {
    turn_on_atimers(false);
    // The full path takes the place of the typed name, so the new image finds itself even after a
    // change of directory or PATH. execvp returns only on failure; the error is then printed and
    // the process exits with ARG's status.
    initial_argv[0] = initial_rerid_executable;
    std::fflush(nullptr);  // output still buffered would be lost with this image
    execvp(initial_rerid_executable, initial_argv);
    rerid_perror("Unable to re-execute Rerid");
  }
  std::exit(kill_rerid_exit_status(arg));
}

DEFUN("invocation-name", Finvocation_name, Sinvocation_name, 0, 0, 0,
      "Return the file name the editor was run by, without its directory.")
() {
  // Returns a new string, so Lisp code that alters the result does not alter the variable. The
  // character and byte counts are passed along, so a name containing null bytes or multibyte text
  // comes out the same.
  return STRINGP(Vinvocation_name) ? make_specified_string(SSDATA(Vinvocation_name), SCHARS(Vinvocation_name),
                                                            SBYTES(Vinvocation_name),
                                                            STRING_MULTIBYTE(Vinvocation_name))
                                   : Vinvocation_name;
}

DEFUN("invocation-directory", Finvocation_directory, Sinvocation_directory, 0, 0, 0,
      "Return the directory the editor's executable was found in.")
() {
  lisp_object d = Vinvocation_directory;
  return STRINGP(d) ? make_specified_string(SSDATA(d), SCHARS(d), SBYTES(d), STRING_MULTIBYTE(d)) : d;
}

DEFUN("daemonp", Fdaemonp, Sdaemonp, 0, 0, 0,
      "Return nil unless the editor runs as a daemon; then the daemon's name,\n"
      "or t when it has none.")
() {
  // Negative values count as a daemon too, so the answer stays the same after daemon-initialized
  // has run.
  if (daemon_type == 0) return Qnil;
  return daemon_name ? build_string(daemon_name) : Qt;
}

DEFUN("daemon-initialized", Fdaemon_initialized, Sdaemon_initialized, 0, 0, 0,
      "Tell the editor that the daemon has finished starting: a background\n"
      "daemon drops its standard streams and lets the waiting parent exit.")
() {
  if (daemon_type == 0) error("This function can only be called if rerid is run as a daemon");
  if (daemon_type < 0) error("The daemon has already been initialized");
  if (NILP(Vafter_init_time)) error("This function can only be called after loading the init files");
  // A foreground daemon has no waiting parent and keeps its streams, so changing the state is all
  // there is to do.
  if (daemon_type == 1) {
    daemon_type = -1;
    return Qt;
  }
  daemon_type = -2;
  int nfd = rerid_open_noquit("/dev/null", O_RDWR);
  bool err = nfd < 0;
  // The |= form runs every step even after a failure, so the descriptors are replaced and the pipe
  // closed as far as possible before the error is signalled. dup2 closes the old stream as it puts
  // /dev/null in its place.
  err |= dup2(nfd, 0) < 0;
  err |= dup2(nfd, 1) < 0;
  err |= dup2(nfd, 2) < 0;
  err |= rerid_close(nfd) != 0;
  // The parent waits for exactly one byte and ignores its value. Closing the pipe without writing
  // would look to it like a server that failed.
  err |= rerid_write(daemon_pipe[1], "\n", 1) < 0;
  err |= rerid_close(daemon_pipe[1]) != 0;
  if (err) error("I/O error during daemon initialization");
  return Qt;
}

void syms_of_rerid() {
  // Runs when the Lisp world is built, not when a dump is loaded, so the values set below are
  // defaults that a dump carries along. Whatever belongs to a single run, such as the invocation
  // names and the argument list, is set again by init_cmdargs.
  DEFSYM(Qafter_pdump_load_hook, "after-pdump-load-hook");
  DEFSYM(Qkill_rerid_hook, "kill-rerid-hook");
  DEFSYM(Qload, "load");
  DEFSYM(Qrun_hook_query_error_with_timeout, "run-hook-query-error-with-timeout");
  DEFSYM(Qauto_save_list_file_name, "auto-save-list-file-name");
  DEFSYM(Qrisky_local_variable, "risky-local-variable");
  DEFSYM(Qsafe_magic, "safe-magic");
  DEFSYM(Qusg_unix_v, "usg-unix-v");
  DEFSYM(Qdynamic_library_alist, "dynamic-library-alist");


  DEFVAR_LISP("command-line-args", Vcommand_line_args,
              "The command line as a list of strings; start-up removes the arguments it\n"
              "handles.");
  DEFVAR_LISP("system-type", Vsystem_type, "Symbol naming the kind of operating system.");
  Vsystem_type = Qusg_unix_v;
  DEFVAR_LISP("system-configuration", Vsystem_configuration,
              "The target the editor was built for, as a string.");
  Vsystem_configuration = build_string(SYSTEM_CONFIGURATION);
  DEFVAR_LISP("system-configuration-options", Vsystem_configuration_options,
              "The options the editor was configured with, as a string.");
  Vsystem_configuration_options = build_string(SYSTEM_CONFIGURATION_OPTIONS);
  DEFVAR_LISP("system-configuration-features", Vsystem_configuration_features,
              "The optional features built into the editor, as a string.");
  Vsystem_configuration_features = build_string(SYSTEM_CONFIGURATION_FEATURES);
  DEFVAR_BOOL("noninteractive", noninteractive1, "Non-nil means the editor runs in batch mode, without a terminal.");
  noninteractive1 = noninteractive;
  DEFVAR_LISP("kill-rerid-hook", Vkill_rerid_hook,
              "Functions run by `kill-rerid'.  The terminal may already be gone, so they\n"
              "should not talk to the user.");
  Vkill_rerid_hook = Qnil;
  DEFVAR_LISP("path-separator", Vpath_separator, "The character, as a string, between directories in search paths.");
  Vpath_separator = build_string(":");
  DEFVAR_LISP("invocation-name", Vinvocation_name, "The file name the editor was run by, without its directory.");
  DEFVAR_LISP("invocation-directory", Vinvocation_directory, "The directory the editor's executable was found in.");
  DEFVAR_LISP("installation-directory", Vinstallation_directory,
              "Directory holding the `lib-src' and `etc' directories of an uninstalled\n"
              "build, or nil for an installed editor.");
  Vinstallation_directory = Qnil;
  DEFVAR_LISP("system-messages-locale", Vsystem_messages_locale, "Locale for messages, or nil for the environment's.");
  Vsystem_messages_locale = Qnil;
  Vprevious_system_messages_locale = Qnil;
  // The previous locale is held in a C++ variable that Lisp does not know of, so the collector has
  // to be told about it. Otherwise the string could be freed and its memory reused, and the
  // identity test in synchronize_locale could match an unrelated object.
  staticpro(&Vprevious_system_messages_locale);
  DEFVAR_LISP("system-time-locale", Vsystem_time_locale, "Locale for times and dates, or nil for the environment's.");
  Vsystem_time_locale = Qnil;
  Vprevious_system_time_locale = Qnil;
  staticpro(&Vprevious_system_time_locale);
  DEFVAR_LISP("before-init-time", Vbefore_init_time, "The time initialization started, as `current-time' gave it.");
  Vbefore_init_time = Qnil;
  DEFVAR_LISP("after-init-time", Vafter_init_time, "The time the init files were done, as `current-time' gave it.");
  Vafter_init_time = Qnil;
  DEFVAR_BOOL("inhibit-x-resources", inhibit_x_resources, "Non-nil means X resources are not consulted.");
  inhibit_x_resources = false;
  DEFVAR_LISP("rerid-copyright", Vrerid_copyright, "The editor's one-line copyright notice.");
  Vrerid_copyright = build_string(RERID_COPYRIGHT);
  DEFVAR_LISP("rerid-version", Vrerid_version, "The editor's version, as a string.");
  Vrerid_version = build_string(RERID_VERSION);
  DEFVAR_LISP("report-rerid-bug-address", Vreport_rerid_bug_address, "Where to send reports of bugs in the editor.");
  Vreport_rerid_bug_address = build_string(RERID_BUG_ADDRESS);
  DEFVAR_LISP("dump-mode", Vdump_mode, "Non-nil while the editor is writing a dump of itself.");
  Vdump_mode = Qnil;
  DEFVAR_LISP("dynamic-library-alist", Vdynamic_library_alist,
              "Alist of (LIBRARY FILE...): the files to try when loading each library.");
  Vdynamic_library_alist = Qnil;
  // The variable decides which files are loaded as native code, so a value set by a visited file's
  // local variables is treated as risky and not simply applied.
  Fput(Qdynamic_library_alist, Qrisky_local_variable, Qt);
}
