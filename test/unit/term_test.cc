// Text terminals opened on pseudo-terminal pairs: capabilities, colours and
// sizes read from terminfo entries (compiled into a private TERMINFO with
// tic), the failures of opening in both forms, the bytes sent as modes are
// set and reset, suspending, resuming and deleting, and the function keys.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alloc.h"
#include "child_process.h"
#include "eval.h"
#include "frame.h"
#include "keyboard.h"
#include "keymap.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"
#include "term.h"
#include "terminal.h"
#include "terminfo.h"
#include "tty_world.h"

namespace {

// A private terminfo directory with the test's entries compiled in; TERMINFO
// names it while the object lives.
struct terminfo_dir {
  std::string dir;
  std::string saved;
  // Tells a TERMINFO that was set, even to an empty value, from one that was not set, so that the
  // destructor puts back exactly the state it found.
  bool had_saved = false;
  terminfo_dir() {
    // mkdtemp writes the directory's name over the X's in place, so the template has to be a
    // writable array and not a pointer to a literal.
    char tmpl[] = "/tmp/term-test-XXXXXX";
    dir = mkdtemp(tmpl);
    if (const char *v = getenv("TERMINFO")) saved = v, had_saved = true;
    setenv("TERMINFO", dir.c_str(), 1);
  }
  // The environment is restored before the directory is removed, so TERMINFO does not name a
  // deleted directory in between.
  ~terminfo_dir() {
    if (had_saved)
      setenv("TERMINFO", saved.c_str(), 1);
    else
      unsetenv("TERMINFO");
    run_command("rm -rf '" + dir + "'");
  }
  // Compile the terminfo SOURCE (extended capabilities allowed).
  void add(const std::string &source) {
    // A further call overwrites src.ti but leaves the entries compiled earlier in place. Entries
    // that refer to each other with use= belong in one call, as in colour_entries.
    std::string file = dir + "/src.ti";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before tic reads it.
    std::ofstream(file) << source;
    // With -x tic keeps capabilities it does not know as standard, such as the Tc and setf24 of
    // the colour entries. The redirection puts its messages in r.out, where a failure can print
    // them.
    run_result r = run_command("tic -x -o '" + dir + "' '" + file + "' 2>&1");
    // A fatal assertion returns from add alone. The calling test runs on, and would then fail when
    // it opens the missing type.
    ASSERT_EQ(r.status, 0) << r.out;
  }
};

// A pty whose slave the terminal opens by name; the size is set on it first.
struct pty {
  // Declared before name, so the pair is open by the time the constructor asks for the slave's
  // name. If opening failed, the name stays empty and the guards on the descriptors skip the rest.
  pty_pair p = open_pty_pair();
  std::string name;
  explicit pty(int cols = 20, int rows = 6) {
    if (p.master >= 0) name = ptsname(p.master);
    resize(cols, rows);
  }
  ~pty() {
    if (p.master >= 0) close(p.master);
    if (p.slave >= 0) close(p.slave);
  }
  // The window size belongs to the pair, so setting it through the master is what the slave's
  // opener will read. Zero is allowed and stands for an unknown dimension, which
  // SizeFromTheDeviceElseTheEntry relies on.
  void resize(int cols, int rows) {
    struct winsize ws = {};
    ws.ws_col = (unsigned short)cols;
    ws.ws_row = (unsigned short)rows;
    if (p.master >= 0) ioctl(p.master, TIOCSWINSZ, &ws);
  }
  // Everything written to the terminal so far.
  std::string drain() {
    // Reading takes the bytes off the pty, so a test that drains after each step sees what that
    // step alone sent.
    std::string out;
    char buf[4096];
    for (;;) {
      struct pollfd pf = {p.master, POLLIN, 0};
      // Output counts as complete once 100 ms pass with nothing to read. An empty result therefore
      // means silence for that long, and a call that ends this way takes at least that time.
      if (poll(&pf, 1, 100) <= 0 || !(pf.revents & POLLIN)) return out;
      ssize_t n = read(p.master, buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, size_t(n));
    }
  }
};

// The bytes cmgoto sends to T from (R0, C0) to (R1, C1), caught in memory.
std::string motion_bytes(tty *t, int r0, int c0, int r1, int c1) {
  // The stream writes its buffer's address and length into these two. The buffer comes from malloc
  // and is ours to free once the stream is closed.
  char *buf = nullptr;
  size_t len = 0;
  FILE *saved = t->output;
  t->output = open_memstream(&buf, &len);
  // The start is planted in the tty's own record of the cursor. No real cursor has to be moved
  // there, and impossible places such as -1 or the phantom column can be tried too.
  t->Wcm.cur_row = r0, t->Wcm.cur_col = c0;
  cmgoto(t, r1, c1);
  // buf and len are only sure to be up to date after a flush or a close, so the stream is closed
  // before they are read.
  std::fclose(t->output);
  t->output = saved;
  std::string bytes(buf, len);
  std::free(buf);
  return bytes;
}

int list_length(terminal *t) {
  int n = 0;
  for (; t; t = t->next_terminal) n++;
  return n;
}
int tty_count() {
  int n = 0;
  for (tty *t = tty_list; t; t = t->next) n++;
  return n;
}

// The cast is unchecked: it holds for terminals opened by init_tty on a text device, which is what
// the tests pass.
tty *tty_of(terminal *t) { return static_cast<tty *>(t->display_info); }

// init_tty in its error form: the error's printed object, "" when it opened.
std::string open_error(const char *name, const char *type, terminal **opened = nullptr) {
  // Stays null when init_tty signals, because the assignment in the lambda is then not reached. A
  // caller can so tell failure from success by the pointer as well as by the text.
  terminal *volatile result = nullptr;
  // The last argument chooses how a failure is reported: false signals a Lisp error that can be
  // caught here, while true prints a message and exits, as
  // MustSucceedFailuresExitWithTheLongMessage checks in a child process.
  lisp_object err = error_from([&] { result = init_tty(name, type, false); });
  if (opened) *opened = result;
  return NILP(err) ? "" : repr(err);
}

void force_delete(terminal *t) { Fdelete_terminal(make_lisp_terminal(t), Qt); }

// Reading from a string returns the object together with the place where reading stopped, hence
// the Fcar. Just the first form in TEXT is evaluated.
lisp_object eval_text(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

// Gives an absent capability a printable value, so that the tables can expect "(null)" with an
// ordinary string comparison and a failure message can show it.
std::string str(const char *s) { return s ? s : "(null)"; }

// Compares addresses and does not look into kb, so it may be asked about a keyboard that has
// already been deleted.
bool keyboard_exists(kboard *kb) {
  for (kboard *k = all_kboards; k; k = k->next)
    if (k == kb) return true;
  return false;
}

// Checks around each test that no terminal leaks: SetUp counts the terminals and ttys, open
// records what it opens, and TearDown deletes what is still alive and expects the old counts.
// Tests should open through open, or delete the terminal themselves.
class TermTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    if (!dev_tty) dev_tty = xstrdup("/dev/tty");
  }
  void SetUp() override {
    noninteractive = false;  // so that opening sets the terminal modes
    terminals_before = list_length(terminal_list);
    ttys_before = tty_count();
  }
  void TearDown() override {
    for (terminal *t : opened)
      if (t->name) force_delete(t);
    noninteractive = true;
    // ColourRules sets this variable, and opening a terminal depends on it, so it must not survive
    // into the next test.
    unsetenv("COLORTERM");
    EXPECT_EQ(list_length(terminal_list), terminals_before);
    EXPECT_EQ(tty_count(), ttys_before);
  }
  // A failure to open is recorded here without stopping the test and gives null, so callers assert
  // on the result before they use it.
  terminal *open(const pty &p, const char *type) {
    terminal *t = nullptr;
    std::string err = open_error(p.name.c_str(), type, &t);
    EXPECT_EQ(err, "") << type;
    if (t) opened.push_back(t);
    return t;
  }
  int terminals_before = 0, ttys_before = 0;
  std::vector<terminal *> opened;
};

// ---- Opening failures ----------------------------------------------------------------

const char weak_entry[] =
    "weak83|no cursor addressing,\n"
    "\tcols#80, lines#24, cub1=^H, cuf1=\\E[C,\n";

TEST_F(TermTest, OpeningFailuresSignalAndLeaveNothing) {
  terminfo_dir ti;
  ti.add(weak_entry);
  // Two rows are too few for a terminal, which makes small the device for the size failure. The
  // good one is large enough that the remaining failures come from the type.
  pty small(80, 2), good(80, 24);
  // The table below keeps a pointer into this string, so it has to live as long as the table.
  std::string pts = good.name;
  struct {
    const char *name, *type, *message;
  } cases[] = {
      {pts.c_str(), nullptr, "(error \"Unknown terminal type\")"},
      {"/nonexistent/dev/tty9", "vt100", "(error \"Could not open file: /nonexistent/dev/tty9\")"},
      {"/dev/null", "vt100", "(error \"Not a tty device: /dev/null\")"},
      {pts.c_str(), "no-such-type-83", "(error \"Terminal type no-such-type-83 is not defined\")"},
      {small.name.c_str(), "vt100", "(error \"Screen size 80x2 is too small\")"},
      {pts.c_str(), "weak83", "(error \"Terminal type \"weak83\" is not powerful enough to run Rerid\")"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(open_error(c.name, c.type), c.message);
    // A failed opening must undo whatever it had built by then. The cases fail at different
    // stages, so the lists and the lookup by name are checked after each one.
    EXPECT_EQ(list_length(terminal_list), terminals_before);
    EXPECT_EQ(tty_count(), ttys_before);
    EXPECT_EQ(get_named_terminal(c.name), nullptr);
  }
}

// The same failures in the form that ends the process. Each case runs in a child whose standard
// error is a pipe, so the parent can compare both the exit status and the whole message.
TEST_F(TermTest, MustSucceedFailuresExitWithTheLongMessage) {
  terminfo_dir ti;
  ti.add(weak_entry);
  pty small(80, 2), good(80, 24);
  const char *retry =
      "If that is not the actual type of terminal you have,\n"
      "use the Bourne shell command 'TERM=...; export TERM' (C-shell:\n"
      "'setenv TERM ...') to specify the correct type.  It may be necessary\n"
      "to do 'unset TERMINFO' (C-shell: 'unsetenv TERMINFO') as well.\n";
  struct {
    std::string name;
    const char *type;
    std::string text;
  } cases[] = {
      {good.name, nullptr, "rerid: Unknown terminal type\n"},
      {"/nonexistent/dev/tty9", "vt100", "rerid: Could not open file: /nonexistent/dev/tty9\n"},
      {"/dev/null", "vt100", "rerid: Not a tty device: /dev/null\n"},
      {good.name, "no-such-type-83", std::string("rerid: Terminal type no-such-type-83 is not defined.\n") + retry},
      {small.name, "vt100", "rerid: Screen size 80x2 is too small\n"},
      {good.name, "weak83",
       std::string("rerid: Terminal type \"weak83\" is not powerful enough to run Rerid.\n"
                   "It lacks the ability to position the cursor.\n") +
           retry},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork_flushed();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The duplicate on standard error carries the message into the pipe. It closes when the
      // child exits, and that gives the parent its end of file.
      dup2(pipefd[1], STDERR_FILENO);
      close(pipefd[0]);
      init_tty(c.name.c_str(), c.type, true);
      _exit(99);  // opened: not what any case expects
    }
    // The parent's own writing end must go first: while it is open, the read loop below would not
    // see end of file and would wait for ever.
    close(pipefd[1]);
    std::string err;
    char buf[512];
    // Reading goes on to end of file before waitpid, so a child with a long message cannot block
    // on a full pipe while the parent waits for it.
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) err.append(buf, size_t(n));
    close(pipefd[0]);
    int status;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 1 is the failure exit of init_tty itself. 99 would mean that the terminal opened and
    // the child came back from the call.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, c.text);
  }
}

// ---- Capabilities, colours and sizes ------------------------------------------------------

const char colour_entries[] =
    "nocolor83|Co without op,\n\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, colors#8, setaf=<AF%p1%d>,\n"
    "opnoco83|op without Co,\n\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, op=<OP>, setaf=<AF%p1%d>, setab=<AB%p1%d>,\n"
    "af83|ANSI colours,\n\tuse=opnoco83, colors#8, ncv#3,\n"
    "sf83|old colours,\n\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, op=<OP>, colors#16, setf=<SF%p1%d>, setb=<SB%p1%d>,\n"
    "direct83|direct strings,\n\tuse=af83, setf24=<F24%p1%d>, setb24=<B24%p1%d>,\n"
    "halfdirect83|one direct string and RGB,\n\tuse=af83, setf24=<F24%p1%d>, RGB,\n"
    "tc83|Tc flag,\n\tuse=af83, Tc,\n"
    "numf24|a direct string that is a number,\n\tuse=af83, setf24#1, setb24=<B24%p1%d>,\n";

TEST_F(TermTest, ColourRules) {
  terminfo_dir ti;
  ti.add(colour_entries);
  // The string built when an entry has no direct colour strings of its own. Colours below 8 keep
  // the short form: 5 gives \033[35m. Others are split into three bytes: 66051 is 1*65536 + 2*256
  // + 3 and gives \033[38;2;1;2;3m.
  const std::string rgb_fg =
      "\033[%?%p1%{8}%<%t3%p1%d%e38;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%d%;m";
  // Colours need op: nocolor83 declares eight but has none, and gets 0. With op but no number, as
  // in opnoco83, the count is -1, and the colour predicate is still nil.
  struct {
    const char *type, *colorterm;
    // 16777216 is 256 cubed. It comes from both direct strings, from RGB or Tc, or from COLORTERM,
    // where "TrueColor" is accepted in mixed case but "truecolour" is not. In numf24 one direct
    // string is a number, so the pair is incomplete and the eight colours stay.
    int cells;
    const char *color_p;
    // Shows which string won: the entry's direct one in direct83, the ordinary setaf in
    // halfdirect83 although its count is raised, setf in sf83, and the built one for Tc and
    // COLORTERM.
    std::string fg;
    // The 3 comes from ncv in af83, which the entries built on it inherit through use=. Entries
    // without ncv give 0.
    int ncv;
  } cases[] = {
      {"nocolor83", nullptr, 0, "nil", "(null)", 0},
      {"opnoco83", nullptr, -1, "nil", "<AF%p1%d>", 0},
      {"af83", nullptr, 8, "t", "<AF%p1%d>", 3},
      {"sf83", nullptr, 16, "t", "<SF%p1%d>", 0},
      {"direct83", nullptr, 16777216, "t", "<F24%p1%d>", 3},
      {"halfdirect83", nullptr, 16777216, "t", "<AF%p1%d>", 3},
      {"tc83", nullptr, 16777216, "t", rgb_fg, 3},
      {"numf24", nullptr, 8, "t", "<AF%p1%d>", 3},
      {"af83", "TrueColor", 16777216, "t", rgb_fg, 3},
      {"af83", "truecolour", 8, "t", "<AF%p1%d>", 3},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " COLORTERM=" + str(c.colorterm));
    if (c.colorterm)
      setenv("COLORTERM", c.colorterm, 1);
    else
      unsetenv("COLORTERM");
    pty p(80, 24);
    terminal *t = open(p, c.type);
    ASSERT_NE(t, nullptr);
    lisp_object term = make_lisp_terminal(t);
    EXPECT_EQ(repr(Ftty_display_color_cells(term)), std::to_string(c.cells));
    EXPECT_EQ(repr(Ftty_display_color_p(term)), c.color_p);
    EXPECT_EQ(str(tty_of(t)->set_foreground), c.fg);
    EXPECT_EQ(tty_of(t)->no_color_video, c.ncv);
    // Deleted here and not left to TearDown, because the pty closes at the end of this round. The
    // next one may get the same device name, and opening a name that is still in use would return
    // this terminal again.
    force_delete(t);
  }
}

const char standout_entries[] =
    "noso83|underline for standout,\n\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, smul=<US>, rmul=<UE>,\n"
    // The library gives underlining the standout glitch as well.
    "sg83|standout leaves a mark,\n\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, smso=<SO>, rmso=<SE>, xmc#1,"
    " smul=<US>, rmul=<UE>,\n"
    "nose83|no way out of standout but sgr0,\n\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, smso=<SO>, sgr0=<ME>,\n"
    "nome83|no way out of standout,\n\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, smso=<SO>,\n"
    "xt83|teleray,\n\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, smso=<SO>, rmso=<SE>, ht=^I, cr=^M, cud1=^J, xt,\n";

TEST_F(TermTest, StandoutAndUnderlineFallbacks) {
  terminfo_dir ti;
  ti.add(standout_entries);
  // Standout borrows underline when the entry has none (noso83), and its end falls back on sgr0
  // (nose83). With no way to end it, standout is dropped (nome83), and the glitch of sg83 removes
  // standout and underline alike. In xt83 the start goes but the end stays.
  struct {
    const char *type, *so, *se, *us;
    bool motion;  // tab, carriage return and down stay
  } cases[] = {
      {"noso83", "<US>", "<UE>", "<US>", true},
      {"sg83", "(null)", "(null)", "(null)", true},
      {"nose83", "<SO>", "<ME>", "(null)", true},
      {"nome83", "(null)", "(null)", "(null)", true},
      {"xt83", "(null)", "<SE>", "(null)", false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.type);
    pty p(80, 24);
    terminal *t = open(p, c.type);
    ASSERT_NE(t, nullptr);
    tty *tt = tty_of(t);
    EXPECT_EQ(str(tt->caps.so), c.so);
    EXPECT_EQ(str(tt->caps.se), c.se);
    EXPECT_EQ(str(tt->caps.us), c.us);
    EXPECT_EQ(tt->teleray_glitch, !c.motion);
    // The entry xt83 does define ht, cr and cud1, so null pointers here show that opening took
    // them away.
    if (!c.motion) {
      EXPECT_EQ(tt->Wcm.tab, nullptr);
      EXPECT_EQ(tt->Wcm.cr, nullptr);
      EXPECT_EQ(tt->Wcm.down, nullptr);
    }
    force_delete(t);
  }
}

TEST_F(TermTest, SizeFromTheDeviceElseTheEntry) {
  // Each dimension is decided by itself: a device of 0 columns and 9 rows gives 80 from the entry
  // and 9 from the device. A device of 0x0 gives the whole 80x24 of vt100.
  struct {
    int dev_cols, dev_rows, cols, rows;
  } cases[] = {{30, 7, 30, 7}, {0, 0, 80, 24}, {0, 9, 80, 9}};
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.dev_cols << "x" << c.dev_rows);
    pty p(c.dev_cols, c.dev_rows);
    terminal *t = open(p, "vt100");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tty_of(t)->Wcm.cols, c.cols);
    EXPECT_EQ(tty_of(t)->Wcm.rows, c.rows);
    EXPECT_EQ(tty_of(t)->scroll_window_lines, c.rows);
    force_delete(t);
  }
}

TEST_F(TermTest, LibraryReadsOurPadAndMotionStrings) {
  // The library sets these as it reads an entry: they must be the ones we define.
  terminfo_dir ti;
  ti.add("pad83|pad character,\n\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, cuu1=<UP>, pad=*,\n");
  // Both globals are cleared first, so the values found afterwards can only have been written
  // while the entry was read.
  PC = 0;
  UP = nullptr;
  ASSERT_EQ(term_getent("pad83"), 1);
  EXPECT_EQ(PC, '*');
  ASSERT_NE(UP, nullptr);
  EXPECT_STREQ(UP, "<UP>");
}

// ---- Terminal modes ------------------------------------------------------------------------

const char mode_entry[] =
    "modes83|distinct mode strings,\n"
    "\tcols#80, lines#24, cup=<CM%i%p1%d;%p2%d>, el=<CE>, smcup=<TI>, rmcup=<TE>, smkx=<KS>, rmkx=<KE>,"
    " cvvis=<VS>, cnorm=<VE>, op=<OP>, colors#8, setaf=<AF%p1%d>,\n"
    "plain83|no cup mode and no clear to end of line,\n"
    "\tcols#5, lines#3, cup=<CM%i%p1%d;%p2%d>,\n";

TEST_F(TermTest, BytesOfModesSuspendAndResume) {
  terminfo_dir ti;
  ti.add(mode_entry);
  pty p(20, 6);
  terminal *t = open(p, "modes83");
  ASSERT_NE(t, nullptr);
  // Opening sends smcup, then cvvis, then smkx. The order is part of what is tested, and so is the
  // absence of other bytes.
  EXPECT_EQ(p.drain(), "<TI><VS><KS>");
  lisp_object term = make_lisp_terminal(t);
  // The number in this list, and the nil in the one for resetting, are there to be skipped: only
  // the strings may reach the terminal.
  lisp_object strings = list3(build_string("<SS1>"), make_fixnum(5), build_string("<SS2>"));
  Fset_terminal_parameter(term, intern("tty-mode-set-strings"), strings);
  Fset_terminal_parameter(term, intern("tty-mode-reset-strings"), list2(build_string("<RS>"), Qnil));

  // The hooks see the terminal, suspend-tty-functions before the device goes.
  Fset(intern("term-test-log"), Qnil);
  // Puts t or nil in front of the log on each run, so the log's length counts the runs and its
  // elements tell whether the terminal was live at the time.
  lisp_object logger = eval_text("#'(lambda (tm) (setq term-test-log (cons (terminal-live-p tm) term-test-log)))");
  Fset(intern("suspend-tty-functions"), list1(logger));
  Fset(intern("resume-tty-functions"), list1(logger));

  Fsuspend_tty(term);
  // The cursor goes to the start of the last line, sent as 6;1 because %i counts from one, and
  // that line is cleared. Then the user's strings go out, before the terminal's own modes are
  // undone in the reverse of the order in which they were set.
  EXPECT_EQ(p.drain(), "<CM6;1><CE><RS><KE><VE><TE><OP>\r");
  EXPECT_EQ(tty_of(t)->input, nullptr);
  EXPECT_EQ(t->read_socket_hook, nullptr);
  EXPECT_EQ(t->set_terminal_modes_hook, nullptr);
  // The hooks for reading and for modes are cleared, but this one has to remain: a suspended
  // terminal can still be deleted, as TearDown does with a test's leftovers.
  EXPECT_EQ(t->delete_terminal_hook, delete_tty);
  EXPECT_EQ(repr(Fsymbol_value(intern("term-test-log"))), "(t)");
  Fsuspend_tty(term);  // again: the hook does not run twice
  EXPECT_EQ(repr(Fsymbol_value(intern("term-test-log"))), "(t)");
  EXPECT_EQ(p.drain(), "");

  Fresume_tty(term);
  // The strings set by parameter follow the terminal's own, in list order and without the 5. They
  // were missing after the first opening because the parameter was set later.
  EXPECT_EQ(p.drain(), "<TI><VS><KS><SS1><SS2>");
  EXPECT_NE(tty_of(t)->input, nullptr);
  EXPECT_NE(t->read_socket_hook, nullptr);
  EXPECT_EQ(repr(Fsymbol_value(intern("term-test-log"))), "(t t)");
  Fresume_tty(term);  // an open tty only gets its hooks again
  EXPECT_EQ(p.drain(), "");
  // The hook variables are global to the Lisp world. Left set, they would run the logger in later
  // tests.
  Fset(intern("suspend-tty-functions"), Qnil);
  Fset(intern("resume-tty-functions"), Qnil);
}

TEST_F(TermTest, SuspendHookMayDeleteTheTerminal) {
  pty p(20, 6);
  terminal *t = open(p, "vt100");
  ASSERT_NE(t, nullptr);
  // The hook deletes the very terminal being suspended, so Fsuspend_tty has to notice after
  // running it that there is nothing left to suspend.
  lisp_object hook = eval_text("#'(lambda (tm) (delete-terminal tm t))");
  Fset(intern("suspend-tty-functions"), list1(hook));
  Fsuspend_tty(make_lisp_terminal(t));
  Fset(intern("suspend-tty-functions"), Qnil);
  // The null name marks the terminal as deleted, and it also keeps TearDown from deleting it
  // again.
  EXPECT_EQ(t->name, nullptr);
  EXPECT_EQ(get_named_terminal(p.name.c_str()), nullptr);
}

TEST_F(TermTest, ResetWithoutClearToEndWritesBlanksShortOfTheLastColumn) {
  terminfo_dir ti;
  ti.add(mode_entry);
  pty p(5, 3);
  terminal *t = open(p, "plain83");
  ASSERT_NE(t, nullptr);
  p.drain();
  // Without el the last of the three lines is overwritten with blanks. Four are sent for five
  // columns, since a character in the last column could wrap and scroll the screen.
  Fsuspend_tty(make_lisp_terminal(t));
  // Back to the first column by addressing, the only way this entry has.
  EXPECT_EQ(p.drain(), "<CM3;1>    <CM3;1>\r");
}

TEST_F(TermTest, ResumeRefusedWhileAnotherTerminalHasTheDevice) {
  pty p(20, 6);
  terminal *first = open(p, "vt100");
  ASSERT_NE(first, nullptr);
  // Opening the same device again gives the same terminal.
  int ttys = tty_count();
  EXPECT_EQ(open(p, "vt100"), first);
  EXPECT_EQ(tty_count(), ttys);
  // Suspending gives the device up without deleting the terminal. That is why the next opening
  // makes a new terminal instead of returning this one.
  Fsuspend_tty(make_lisp_terminal(first));
  terminal *second = open(p, "vt100");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_TRUE(signals_matching([&] { Fresume_tty(make_lisp_terminal(first)); },
                               "Cannot resume display while another display is active on the same device"));
  // The refusal must come before anything is reopened, so the first terminal is still fully
  // suspended afterwards.
  EXPECT_EQ(tty_of(first)->input, nullptr);
  EXPECT_EQ(first->read_socket_hook, nullptr);
  // With its rival gone the device is free, and the same call that was refused above now succeeds.
  force_delete(second);
  Fresume_tty(make_lisp_terminal(first));
  EXPECT_NE(tty_of(first)->input, nullptr);
}

TEST_F(TermTest, OutputBufferSize) {
  pty p(20, 6);
  terminal *t = open(p, "vt100");
  ASSERT_NE(t, nullptr);
  lisp_object term = make_lisp_terminal(t);
  // A negative number, a float with a whole value and nil are refused with the same message. Zero
  // is accepted further down, so it is the lower bound.
  for (lisp_object bad : {make_fixnum(-1), make_float(2.0), Qnil})
    EXPECT_TRUE(signals_matching([&] { Ftty__set_output_buffer_size(bad, term); }, "Invalid output buffer size"));
  Ftty__set_output_buffer_size(make_fixnum(4096), term);
  EXPECT_EQ(repr(Ftty__output_buffer_size(term)), "4096");
  EXPECT_NE(tty_of(t)->input, nullptr);  // resumed
  Ftty__set_output_buffer_size(make_fixnum(0), term);
  EXPECT_EQ(repr(Ftty__output_buffer_size(term)), "0");
  EXPECT_TRUE(signals_matching([&] { Ftty__output_buffer_size(make_lisp_terminal(initial_terminal)); },
                               "Not a tty terminal"));
}

TEST_F(TermTest, PrimitivesOnTextAndOtherTerminals) {
  pty p(20, 6);
  terminal *t = open(p, "vt100");
  ASSERT_NE(t, nullptr);
  lisp_object term = make_lisp_terminal(t), init = make_lisp_terminal(initial_terminal);
  EXPECT_EQ(repr(Ftty_type(term)), "\"vt100\"");
  // Questions about type and colours have harmless answers for a terminal that is not a text one:
  // nil and 0. Suspending and resuming signal errors instead.
  EXPECT_EQ(repr(Ftty_type(init)), "nil");
  EXPECT_EQ(repr(Fcontrolling_tty_p(term)), "nil");
  EXPECT_EQ(repr(Ftty_top_frame(term)), "nil");
  EXPECT_EQ(repr(Ftty_display_color_cells(init)), "0");
  EXPECT_EQ(repr(Fterminal_name(term)), "\"" + p.name + "\"");
  EXPECT_EQ(repr(Fterminal_live_p(term)), "t");
  // The entry must have underline to begin with, otherwise the null pointer below would prove
  // nothing.
  ASSERT_NE(tty_of(t)->caps.us, nullptr);
  Ftty_no_underline(term);
  EXPECT_EQ(tty_of(t)->caps.us, nullptr);
  EXPECT_TRUE(signals_matching([&] { Fsuspend_tty(init); }, "Attempt to suspend a non-text terminal device"));
  EXPECT_TRUE(signals_matching([&] { Fresume_tty(init); }, "Attempt to resume a non-text terminal device"));
  force_delete(t);
  // After deletion the Lisp object still exists but names a dead terminal, and these primitives
  // must refuse it. Fterminal_live_p is the exception: it answers nil.
  for (auto f : {Ftty_type, Ftty_display_color_p, Ftty_top_frame, Fcontrolling_tty_p, Fterminal_name})
    EXPECT_TRUE(signals_matching([&] { f(term); }, "wrong-type-argument terminal-live-p"));
  EXPECT_EQ(repr(Fterminal_live_p(term)), "nil");
}

TEST_F(TermTest, DeletingTwiceAndTheKeyboard) {
  pty p(20, 6);
  terminal *t = open(p, "vt100");
  ASSERT_NE(t, nullptr);
  // Kept because the keyboard is looked up after the terminal has gone. By then the pointer may
  // only be compared, not followed.
  kboard *kb = t->kboard_;
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(kb->terminal_count, 1);
  force_delete(t);
  EXPECT_EQ(get_named_terminal(p.name.c_str()), nullptr);
  force_delete(t);  // a second deletion has no effect
  EXPECT_FALSE(keyboard_exists(kb));
}

TEST_F(TermTest, AKeyboardSharedByTwoTerminalsGoesWithTheSecond) {
  pty p1(20, 6), p2(20, 6);
  terminal *t1 = open(p1, "vt100"), *t2 = open(p2, "vt100");
  ASSERT_NE(t1, nullptr);
  ASSERT_NE(t2, nullptr);
  kboard *shared = t1->kboard_, *own = t2->kboard_;
  // Makes the second terminal share the first one's keyboard. Its own keyboard is brought down to
  // no users and removed, so that none is left over, and the shared count goes up to 2 to match
  // its users.
  own->terminal_count--;
  delete_kboard(own);
  t2->kboard_ = shared;
  shared->terminal_count++;
  force_delete(t1);
  EXPECT_TRUE(keyboard_exists(shared));
  // The first deletion takes the count from 2 to 1 and the keyboard stays. The second takes it to
  // 0, and only then is the keyboard removed.
  EXPECT_EQ(shared->terminal_count, 1);
  force_delete(t2);
  EXPECT_FALSE(keyboard_exists(shared));
}

// ---- Cursor motion -----------------------------------------------------------------------

// One-byte steps and a readable addressing string, so that the test can
// follow the bytes and count their cost.
const char motion_entries[] =
    "cm83all|every motion,\n"
    "\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, cuu1=^K, cud1=^J, cub1=^H, cuf1=^L, home=^^, cr=^M, ll=^_, ht=^I, it#8,\n"
    "cm83abs|addressing only,\n"
    "\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH,\n"
    "cm83rel|relative only,\n"
    "\tcols#80, lines#24, cuu1=^K, cud1=^J, cub1=^H, cuf1=^L,\n"
    "cm83home|relative with home,\n"
    "\tcols#80, lines#24, cuu1=^K, cud1=^J, cub1=^H, cuf1=^L, home=^^,\n"
    "cm83dear|dear steps and tabs,\n"
    "\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, cuu1=\\E[A, cud1=\\E[B, cub1=\\E[D, cuf1=\\E[C, ht=\\E[I, cr=^M,"
    " home=\\E[H,\n"
    "cm83one|one coordinate addressed,\n"
    "\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, vpa=\\E[%i%p1%dd, hpa=\\E[%i%p1%dG, cuu1=\\E[A, cud1=^J,"
    " cub1=^H, cuf1=\\E[C, cr=^M, ht=^I, it#8,\n";

// Follow the motion bytes of the entries above from (ROW, COL) on a COLS-wide
// screen; false when a byte is none of them.
bool follow(const std::string &bytes, int rows, int cols, int &row, int &col) {
  for (size_t i = 0; i < bytes.size(); i++) {
    char b = bytes[i];
    // A row alone and a column alone both begin with \033[ and a number, so for either pattern
    // sscanf counts one match. %n stays 0 unless the final letter matched too, and that tells the
    // two apart.
    std::string rest = bytes.substr(i);
    // Tries one sequence at the current byte and on a match moves i to its last byte, leaving the
    // final step to the loop: for the three bytes of \033[A it adds 2. A failed try changes
    // nothing, so the tests below can be chained.
    auto esc = [&](const char *s) { return rest.compare(0, std::strlen(s), s) == 0 ? (i += std::strlen(s) - 1, true) : false; };
    if (b == '\013' || esc("\033[A")) row--;
    else if (b == '\n' || esc("\033[B")) row++;
    else if (b == '\b' || esc("\033[D")) col--;
    else if (b == '\014' || esc("\033[C")) col++;
    else if (b == '\036' || esc("\033[H")) row = col = 0;
    else if (b == '\r') col = 0;
    else if (b == '\037') row = rows - 1, col = 0;
    else if (b == '\t' || esc("\033[I")) col = std::min((col / 8 + 1) * 8, cols - 1);
    else if (int r, c, n; std::sscanf(rest.c_str(), "\033[%d;%dH%n", &r, &c, &n) == 2) row = r - 1, col = c - 1, i += size_t(n) - 1;
    else if (int r, n = 0; std::sscanf(rest.c_str(), "\033[%dd%n", &r, &n) == 1 && n) row = r - 1, i += size_t(n) - 1;
    else if (int c, n = 0; std::sscanf(rest.c_str(), "\033[%dG%n", &c, &n) == 1 && n) col = c - 1, i += size_t(n) - 1;
    else return false;
  }
  return true;
}

// An empty string means that the entry lacks the motion. The test's table fills the members by
// position, so a new one has to go at the end or the rows must change with it.
struct motion_strings {
  std::string up, down, left, right, home, cr, ll, tab;
  bool abs;
  bool one_coordinate = false;  // row-only and column-only addressing, \E[ROWd and \E[COLG
};

// The cheapest relative motion, in bytes, 1e6 when impossible.
int relative_cost(const motion_strings &m, int cols, int r0, int c0, int r1, int c1) {
  // Large enough to lose to any real route on these small screens, and small enough that adding a
  // few of them does not overflow an int.
  const int none = 1000000;
  // Vertical steps cost the same whichever way the column is reached, so they are worked out once
  // and added to the best horizontal cost at the end.
  int v = 0;
  if (r1 != r0) {
    const std::string &s = r1 < r0 ? m.up : m.down;
    if (s.empty()) return none;
    v = int(s.size()) * std::abs(r1 - r0);
  }
  int best = none;
  // The cost of reaching the target column from FROM by single steps, in whichever direction is
  // needed. No movement costs nothing, even when the entry has no step strings.
  auto steps = [&](int from) {
    if (c1 == from) return 0;
    const std::string &s = c1 < from ? m.left : m.right;
    return s.empty() ? none : int(s.size()) * std::abs(c1 - from);
  };
  best = steps(c0);
  if (!m.tab.empty()) {
    int col = c0;
    // Tries k tabs followed by steps, going on beyond the target because stepping back may be
    // cheaper. With one-byte motions from column 3 to 20 on 80 columns, 17 steps compare with 1+12
    // for one tab, 2+4 for two and 3+4 for three, so the cost is 6.
    for (int k = 1; col < cols - 1; k++) {
      int next = (col / 8 + 1) * 8;
      if (next >= cols) break;  // a tab past the margin is never used
      col = next;
      best = std::min(best, k * int(m.tab.size()) + steps(col));
    }
  }
  // Sums that contain the impossible value are brought back to exactly that value, so the caller
  // can add to them again without their growing.
  return best >= none ? none : v + best;
}

// Takes the smallest of the routes: relative motion from where the cursor is, the same after a
// jump to the top left, the bottom left or the start of the line, and addressing. A jump costs its
// own string plus the relative motion from its landing place.
int cheapest(const motion_strings &m, int rows, int cols, int r0, int c0, int r1, int c1) {
  int best = relative_cost(m, cols, r0, c0, r1, c1);
  if (!m.home.empty()) best = std::min(best, int(m.home.size()) + relative_cost(m, cols, 0, 0, r1, c1));
  if (!m.ll.empty()) best = std::min(best, int(m.ll.size()) + relative_cost(m, cols, rows - 1, 0, r1, c1));
  if (!m.cr.empty()) best = std::min(best, int(m.cr.size()) + relative_cost(m, cols, r0, 0, r1, c1));
  // The 4 counts the escape, the bracket, the semicolon and the H; the digits are those of the
  // coordinates counted from one. To row 2, column 11 the string is \033[3;12H, which is 3 digits
  // and 4 more, so 7.
  if (m.abs) best = std::min(best, int(std::to_string(r1 + 1).size() + std::to_string(c1 + 1).size()) + 4);
  if (m.one_coordinate) {
    // The row addressed, the column stepped (from the line's start after a
    // carriage return), or the column addressed and the row stepped.
    int row_address = int(std::to_string(r1 + 1).size()) + 3, column_address = int(std::to_string(c1 + 1).size()) + 3;
    // Addressing a row is worth trying only when the row changes, and likewise for the column
    // below. The remaining coordinate is then covered by relative_cost with the other one already
    // in place.
    if (r1 != r0) {
      best = std::min(best, row_address + relative_cost(m, cols, r1, c0, r1, c1));
      best = std::min(best, int(m.cr.size()) + row_address + relative_cost(m, cols, r1, 0, r1, c1));
    }
    if (c1 != c0) best = std::min(best, column_address + relative_cost(m, cols, r0, c1, r1, c1));
  }
  return best;
}

TEST_F(TermTest, CursorMotionTakesTheCheapestRouteForEveryCellPair) {
  terminfo_dir ti;
  ti.add(motion_entries);
  // Small enough to try all 72 x 72 pairs for each entry, yet with two tab stops, at 8 and 16, a
  // margin that is not a tab stop, and columns of one and two digits.
  const int rows = 4, cols = 18;
  struct {
    const char *type;
    motion_strings m;
  } cases[] = {
      {"cm83all", {"\013", "\n", "\b", "\014", "\036", "\r", "\037", "\t", true}},
      {"cm83abs", {"", "", "", "", "", "", "", "", true}},
      {"cm83rel", {"\013", "\n", "\b", "\014", "", "", "", "", false}},
      {"cm83dear", {"\033[A", "\033[B", "\033[D", "\033[C", "\033[H", "\r", "", "\033[I", true}},
      {"cm83one", {"\033[A", "\n", "\b", "\033[C", "", "\r", "", "\t", true, true}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.type);
    // The device's size overrides the 80x24 of the entries, so the margin and the last line in the
    // code under test agree with the model's.
    pty p(cols, rows);
    terminal *t = open(p, c.type);
    ASSERT_NE(t, nullptr);
    tty *tt = tty_of(t);
    EXPECT_TRUE(tt->Wcm.use_tabs);  // a raw pty expands no tabs, and the width is 8
    EXPECT_EQ(Wcm_init(tt), 0);
    // After five bad pairs the innermost loop stops running its body, which keeps a general
    // breakage from flooding the log.
    int failures = 0;
    for (int r0 = 0; r0 < rows; r0++)
      for (int c0 = 0; c0 < cols; c0++)
        for (int r1 = 0; r1 < rows; r1++)
          for (int c1 = 0; c1 < cols && failures < 5; c1++) {
            std::string bytes = motion_bytes(tt, r0, c0, r1, c1);
            int row = r0, col = c0;
            // A pair passes when the bytes are understood and lead to the target, when they are as
            // few as the model's cheapest route, and when the tty's own record of the cursor
            // agrees. The exact string is left open, because different routes may tie;
            // CursorMotionTiesAndTabs fixes those.
            bool ok = follow(bytes, rows, cols, row, col) && row == r1 && col == c1 &&
                      int(bytes.size()) == cheapest(c.m, rows, cols, r0, c0, r1, c1) && tt->Wcm.cur_row == r1 &&
                      tt->Wcm.cur_col == c1;
            if (!ok) {
              failures++;
              ADD_FAILURE() << "(" << r0 << "," << c0 << ") -> (" << r1 << "," << c1 << ") sent "
                            << testing::PrintToString(bytes) << ", cheapest "
                            << cheapest(c.m, rows, cols, r0, c0, r1, c1);
            }
          }
    force_delete(t);
  }
}

TEST_F(TermTest, CursorMotionTiesAndTabs) {
  terminfo_dir ti;
  ti.add(motion_entries);
  pty p(80, 24);
  terminal *t = open(p, "cm83all");
  ASSERT_NE(t, nullptr);
  tty *tt = tty_of(t);
  auto move = [&](int r0, int c0, int r1, int c1) { return motion_bytes(tt, r0, c0, r1, c1); };
  // Two tabs to column 16 and four steps right (6) beat a third tab and four back (7).
  EXPECT_EQ(move(5, 3, 5, 20), "\t\t\014\014\014\014");
  // One tab past and one back beats seven steps.
  EXPECT_EQ(move(10, 0, 10, 7), "\t\b");
  // Home and direct motion tie at one byte from (0, 1) to (0, 0): direct wins.
  EXPECT_EQ(move(0, 1, 0, 0), "\b");
  // The phantom column: every relative motion would wrap first, so the cursor is addressed.
  EXPECT_EQ(move(3, 80, 3, 79), "\033[4;80H");
  // Relative motion and exact addressing tie at seven bytes: addressing wins.
  EXPECT_EQ(move(10, 2, 17, 2), "\033[18;3H");
  // Six line feeds beat the seven bytes of \033[10;3H. One more line would make the tie shown
  // above.
  EXPECT_EQ(move(3, 2, 9, 2), "\n\n\n\n\n\n");
  // Without tabs, 17 steps lose to addressing, and 7 tie with it.
  tt->Wcm.use_tabs = false;
  EXPECT_EQ(move(5, 3, 5, 20), "\033[6;21H");
  EXPECT_EQ(move(10, 0, 10, 7), "\033[11;8H");
  // One step fewer than the tie: six bytes against the seven of \033[11;7H.
  EXPECT_EQ(move(10, 0, 10, 6), "\014\014\014\014\014\014");
}

TEST_F(TermTest, CursorMotionWithThePositionUnknownOrImpossible) {
  terminfo_dir ti;
  ti.add(motion_entries);
  pty p(20, 6);
  struct {
    // The target is row 2, column 4 throughout. From an unknown place cm83all needs 6 bytes to
    // address it and 7 to go by way of home, and cm83home has just the second route. With neither,
    // cm83rel sends nothing, its position becomes unknown and the motion is counted as impossible.
    const char *type;
    int start_row, start_col;  // -1: unknown; start_col 20: the phantom column
    std::string bytes;
    int row, col;
    int impossible;
  } cases[] = {
      {"cm83all", -1, -1, "\033[3;5H", 2, 4, 0},
      {"cm83home", -1, -1, "\036\n\n\014\014\014\014", 2, 4, 0},
      {"cm83rel", -1, -1, "", -1, -1, 1},
      {"cm83rel", 2, 20, "", -1, -1, 1},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " from " << c.start_row << "," << c.start_col);
    terminal *t = open(p, c.type);
    ASSERT_NE(t, nullptr);
    tty *tt = tty_of(t);
    EXPECT_EQ(motion_bytes(tt, c.start_row, c.start_col, 2, 4), c.bytes);
    EXPECT_EQ(tt->Wcm.cur_row, c.row);
    EXPECT_EQ(tt->Wcm.cur_col, c.col);
    EXPECT_EQ(tt->impossible_motions, c.impossible);
    force_delete(t);
  }
}

TEST(CursorMotionInit, AnswersByWhatCanPositionTheCursor) {
  char s[] = "x";
  // Addressing is enough even with an unknown size, so the first case gives 0. Relative motion
  // alone needs both dimensions, and a zero in either gives -2. With no means of positioning the
  // answer is -1.
  struct {
    bool abs, relative;
    int rows, cols, result;
  } cases[] = {{true, false, 0, 0, 0}, {false, true, 24, 80, 0}, {false, true, 0, 80, -2}, {false, true, 24, 0, -2},
               {false, false, 24, 80, -1}};
  for (auto &c : cases) {
    // A bare structure serves here: no device is opened and nothing enters the terminal lists, so
    // the test does without the fixture.
    tty t{};
    Wcm_clear(&t);
    if (c.abs) t.Wcm.abs = s;
    if (c.relative) t.Wcm.up = t.Wcm.down = t.Wcm.left = t.Wcm.right = s;
    t.Wcm.rows = c.rows, t.Wcm.cols = c.cols;
    EXPECT_EQ(Wcm_init(&t), c.result);
  }
}

TEST_F(TermTest, PhantomColumnWrapsToTheNextLine) {
  pty p(20, 6);
  terminal *t = open(p, "xterm");  // xterm has the magic wrap
  ASSERT_NE(t, nullptr);
  tty *tt = tty_of(t);
  ASSERT_TRUE(tt->Wcm.magic_wrap);
  p.drain();
  tt->Wcm.cur_row = 2, tt->Wcm.cur_col = 19;
  cmcheckmagic(tt);  // not in the phantom column: nothing
  // The columns are 0 to 19. Column 20 stands for the state after writing in the last column, when
  // the terminal holds the wrap back until the next character.
  tt->Wcm.cur_col = 20;
  cmcheckmagic(tt);
  // The bytes wait in the stream's buffer until flushed, and drain would otherwise find nothing.
  // It sees the output of both calls, so the single \r\n also shows that the first one sent
  // nothing.
  std::fflush(tt->output);
  EXPECT_EQ(p.drain(), "\r\n");
  EXPECT_EQ(tt->Wcm.cur_row, 3);
  EXPECT_EQ(tt->Wcm.cur_col, 0);
}

// ---- Function keys ----------------------------------------------------------------------------

// The key each capability gets, in the order of binding.
const std::pair<const char *, const char *> key_rows[] = {
    {"kh", "home"},        {"kl", "left"},       {"ku", "up"},         {"kr", "right"},      {"kd", "down"},
    {"%8", "prior"},       {"%5", "next"},       {"@7", "end"},        {"@1", "begin"},      {"*6", "select"},
    {"%9", "print"},       {"@4", "execute"},    {"&8", "undo"},       {"%0", "redo"},       {"%7", "menu"},
    {"@0", "find"},        {"@2", "cancel"},     {"%1", "help"},       {"&4", "reset"},      {"kE", "clearline"},
    {"kA", "insertline"},  {"kL", "deleteline"}, {"kI", "insertchar"}, {"kD", "deletechar"}, {"kB", "backtab"},
    {"@8", "kp-enter"},    {"K4", "kp-1"},       {"K5", "kp-3"},       {"K2", "kp-5"},       {"K1", "kp-7"},
    {"K3", "kp-9"},        {"k1", "f1"},         {"k2", "f2"},         {"k3", "f3"},         {"k4", "f4"},
    {"k5", "f5"},          {"k6", "f6"},         {"k7", "f7"},         {"k8", "f8"},         {"k9", "f9"},
    {"&0", "S-cancel"},    {"&9", "S-begin"},    {"*0", "S-find"},     {"*1", "S-execute"},  {"*4", "S-delete"},
    {"*7", "S-end"},       {"*8", "S-clearline"}, {"#1", "S-help"},    {"#2", "S-home"},     {"#3", "S-insert"},
    {"#4", "S-left"},      {"%d", "S-menu"},     {"%c", "S-next"},     {"%e", "S-prior"},    {"%f", "S-print"},
    {"%g", "S-redo"},      {"%i", "S-right"},    {"!3", "S-undo"},
};

// A termcap string as infocmp writes it, decoded (leading padding dropped).
std::string decode_termcap(const std::string &s) {
  size_t i = 0;
  while (i < s.size() && (isdigit((unsigned char)s[i]) || s[i] == '.' || s[i] == '*')) i++;
  std::string out;
  for (; i < s.size(); i++) {
    char c = s[i];
    if (c == '^' && i + 1 < s.size()) {
      char n = s[++i];
      // Control notation keeps the low five bits of the letter: H is 0x48 and gives 8, a
      // backspace. The question mark is the exception and stands for the delete character, 127.
      out += n == '?' ? '\177' : char(n & 0x1f);
    } else if (c == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      if (n == 'E' || n == 'e') out += '\033';
      else if (n == 'n') out += '\n';
      else if (n == 'r') out += '\r';
      else if (n == 't') out += '\t';
      else if (n == 'b') out += '\b';
      else if (n == 'f') out += '\f';
      else if (n == 's') out += ' ';
      else if (n >= '0' && n <= '7') {
        int v = 0, k = 0;
        // Reads up to three octal digits, so 033 gives 27, the escape character. The loop ends one
        // past the last digit, and the step back afterwards makes up for the increment of the
        // outer loop.
        for (; k < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; k++, i++) v = v * 8 + (s[i] - '0');
        i--;
        out += v == 0 ? '\200' : char(v);  // \0 stands for a null byte, which termcap cannot hold
      } else
        out += n;
    } else {
      out += c;
    }
  }
  return out;
}

// Capability code to string, from infocmp's termcap listing of TYPE.
std::map<std::string, std::string> termcap_strings(const std::string &type) {
  // The parser below depends on -1, which puts one capability on a line. Messages are thrown away,
  // so an unknown type gives an empty map, and the caller asserts that it is not empty.
  run_result r = run_command("infocmp -1 -C -r -T " + type + " 2>/dev/null");
  std::map<std::string, std::string> caps;
  size_t pos = 0;
  while (pos < r.out.size()) {
    size_t end = r.out.find('\n', pos);
    std::string line = r.out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? r.out.size() : end + 1;
    size_t colon = line.find(':'), eq = line.find('=');
    // Capabilities stand on lines that begin with a tab. Requiring an equals sign keeps the
    // strings and drops numbers and flags, such as co#80 and am.
    if (line.empty() || line[0] != '\t' || colon == std::string::npos || eq == std::string::npos) continue;
    size_t last = line.rfind(':');
    if (last <= eq) continue;
    // The name lies between the first colon and the first equals sign, and the value runs from
    // there to the last colon. A line with :ku=\EOA: gives ku the three bytes escape, O and A.
    caps[line.substr(colon + 1, eq - colon - 1)] = decode_termcap(line.substr(eq + 1, last - eq - 1));
  }
  return caps;
}

// What the rules give: sequence to key, a later binding winning.
std::map<std::string, std::string> expected_keys(const std::map<std::string, std::string> &caps) {
  // Keyed by sequence and not by capability, because two capabilities may send the same bytes. The
  // later assignment then replaces the earlier one, so the order of the calls below matters.
  std::map<std::string, std::string> keys;
  auto has = [&](const char *cap) { return caps.count(cap) > 0; };
  auto bind = [&](const char *cap, const std::string &key) {
    if (has(cap)) keys[caps.at(cap)] = key;
  };
  for (auto &[cap, key] : key_rows) bind(cap, key);
  // The meaning of k0 depends on whether the entry has a tenth key of its own: with k; it is f0,
  // without it k0 is taken for f10.
  if (has("k;")) {
    bind("k0", "f0");
    bind("k;", "f10");
  } else {
    bind("k0", "f10");
  }
  const char names[] = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqr";
  // The second character counts upwards from f11: F1 is f11, FA at index 9 is f20, and Fr at index
  // 52 is f63.
  for (int i = 0; names[i]; i++) {
    char cap[3] = {'F', names[i], 0};
    bind(cap, "f" + std::to_string(11 + i));
  }
  // These are fallbacks: each binds a second capability only when the entry lacks the one that
  // normally gives the key. They come last, so they also win over an earlier binding of the same
  // bytes.
  if (!has("%5")) bind("kN", "next");
  if (!has("%8")) bind("kP", "prior");
  if (!has("kD")) bind("kI", "insert");
  if (!has("@7")) bind("kH", "end");
  return keys;
}

// The key SEQ decodes to on T, "unbound" for none (nil, or the length of a
// prefix that leads nowhere).
std::string decoded_key(terminal *t, const std::string &seq) {
  lisp_object map = KVAR(t->kboard_, Vinput_decode_map);
  // The sequence is passed with its length as raw bytes, so bytes above 127, such as the \200 that
  // stands for a null, are looked up as they are.
  lisp_object key = Flookup_key(map, make_unibyte_string(seq.data(), ptrdiff_t(seq.size())), Qnil);
  return VECTORP(key) ? repr(key) : "unbound";
}

TEST_F(TermTest, FunctionKeysOfRealEntries) {
  for (const char *type : {"xterm-256color", "vt100", "linux", "screen", "tmux-256color"}) {
    SCOPED_TRACE(type);
    // These entries come from the system's terminfo database, not a private one, so the machine
    // that runs the test must have them installed.
    std::map<std::string, std::string> caps = termcap_strings(type);
    ASSERT_FALSE(caps.empty());
    std::map<std::string, std::string> keys = expected_keys(caps);
    ASSERT_FALSE(keys.empty());
    pty p(80, 24);
    terminal *t = open(p, type);
    ASSERT_NE(t, nullptr);
    for (auto &[seq, key] : keys) EXPECT_EQ(decoded_key(t, seq), "[" + key + "]") << testing::PrintToString(seq);
    force_delete(t);
  }
}

const char key_entries[] =
    "keys83|keys and fallbacks,\n"
    "\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, kf0=<K0>, kf10=<K10>, kf20=<K20>, kf63=<K63>, kich1=<KI>,"
    " kll=<KH>, kend=<KEND>, knp=<KN>, kpp=<KP>,\n"
    "keys83b|only kf0,\n"
    "\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, kf0=<K0>, kich1=<KI>, kdch1=<KD>, kll=<KH>,\n"
    "keys83bad|a key inside another,\n"
    "\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, khome=<H>, kcub1=<H>x, kcuu1=<U>,\n";

TEST_F(TermTest, FunctionKeyRulesAndAFailingDefinition) {
  terminfo_dir ti;
  ti.add(key_entries);
  // In keys83, kend is present, so kll stays unbound, while knp and kpp serve as next and prior.
  // In keys83b, kf0 is f10 for want of kf10, kich1 stays insertchar because kdch1 exists, and kll
  // becomes end.
  struct {
    // In keys83bad the sequence for left begins with the whole sequence for home, so defining it
    // fails. Home, bound before, is kept, and up, which comes after, is not bound, but the
    // terminal still opens without an error.
    const char *type, *seq, *key;
  } cases[] = {
      {"keys83", "<K0>", "[f0]"},          {"keys83", "<K10>", "[f10]"},      {"keys83", "<K20>", "[f20]"},
      {"keys83", "<K63>", "[f63]"},        {"keys83", "<KI>", "[insert]"},    {"keys83", "<KEND>", "[end]"},
      {"keys83", "<KH>", "unbound"},           {"keys83", "<KN>", "[next]"},      {"keys83", "<KP>", "[prior]"},
      {"keys83b", "<K0>", "[f10]"},        {"keys83b", "<KI>", "[insertchar]"}, {"keys83b", "<KH>", "[end]"},
      {"keys83bad", "<H>", "[home]"},      {"keys83bad", "<U>", "unbound"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.seq);
    pty p(80, 24);
    terminal *t = open(p, c.type);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(decoded_key(t, c.seq), c.key);
    force_delete(t);
  }
}

}  // namespace
