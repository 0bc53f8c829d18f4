// Children's environment and the start-up paths: path lists from the
// environment, the environment block and working directory of a child, and
// the installation directories a start computes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "alloc.h"
#include "atimer.h"
#include "buffer.h"
#include "callproc.h"
#include "eval.h"
#include "forms.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"

namespace {

lisp_object strings(const std::vector<std::string> &items) {
  lisp_object list = Qnil;
  for (auto it = items.rbegin(); it != items.rend(); ++it) list = Fcons(build_string(it->c_str()), list);
  return list;
}

std::string temp_dir() {
  char tmpl[] = "/tmp/callproc-test-XXXXXX";
  return mkdtemp(tmpl);
}

}  // namespace

TEST(DecodeEnvPath, Table) {
  ensure_lisp_world();
  // A handler for "/remote/" names, one with safe-magic, and a lambda.
  eval_text("(progn (defalias 'cp-test-handler #'(lambda (op &rest args) nil))"
            "  (defalias 'cp-test-safe #'(lambda (op &rest args) nil))"
            "  (put 'cp-test-safe 'safe-magic t)"
            "  (setq file-name-handler-alist"
            "    (list (cons \"\\\\`/remote/\" 'cp-test-handler) (cons \"\\\\`/safe/\" 'cp-test-safe)"
            "          (cons \"\\\\`/anon/\" #'(lambda (op &rest args) nil)))))",
            false);
  struct {
    const char *value;  // of the variable, or null when unset
    const char *defalt;
    bool empty;
    const char *dirs;
  } rows[] = {
      {"/a:/b", "/d", false, "(\"/a\" \"/b\")"},
      {nullptr, "/d1:/d2", false, "(\"/d1\" \"/d2\")"},
      {"", "/d", false, "(\".\")"},
      {"", "/d", true, "(nil)"},
      {"/a::/b:", "/d", false, "(\"/a\" \".\" \"/b\" \".\")"},
      {":/a::", "/d", true, "(nil \"/a\" nil nil)"},
      {"/remote/x:/safe/y:/anon/z:/plain", "", false, "(\"/:/remote/x\" \"/safe/y\" \"/:/anon/z\" \"/plain\")"},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.value ? r.value : "(unset)");
    if (r.value)
      setenv("CALLPROC_TEST_PATH", r.value, 1);
    else
      unsetenv("CALLPROC_TEST_PATH");
    lisp_object dirs = decode_env_path("CALLPROC_TEST_PATH", r.defalt, r.empty);
    EXPECT_EQ(repr(dirs), r.dirs);
    for (lisp_object d = dirs; CONSP(d); d = XCDR(d)) {
      if (STRINGP(XCAR(d))) {
        EXPECT_FALSE(STRING_MULTIBYTE(XCAR(d)));
      }
    }
  }
  // Without a variable name the default is the path.
  EXPECT_EQ(repr(decode_env_path(nullptr, "/x:", true)), "(\"/x\" nil)");
  unsetenv("CALLPROC_TEST_PATH");
  Vfile_name_handler_alist = Qnil;
}

// Each row: process-environment, initial-environment, the child's directory
// and the block it gets.
TEST(EnvironmentBlock, Table) {
  ensure_lisp_world();
  struct {
    std::vector<std::string> env, initial;
    const char *dir;
    std::vector<std::string> block;
  } rows[] = {
      {{"FOO", "FOO=1", "A=1"}, {}, "/tmp", {"A=1"}},
      {{"FOO=1", "FOO=2"}, {}, "/tmp", {"FOO=1"}},
      {{"FOO=1", "FOO"}, {}, "/tmp", {"FOO=1"}},
      {{"FOO", "FOOBAR=1", "FO=2"}, {}, "/tmp", {"FOOBAR=1", "FO=2"}},
      {{"A=1", "PWD=/old", "B=2"}, {}, "/tmp", {"PWD=/tmp", "A=1", "B=2"}},
      {{"A=1"}, {}, "/tmp", {"A=1"}},
      {{"PWD", "A=1"}, {}, "/tmp", {"A=1"}},
      {{"PWD=/x"}, {}, "/tmp///", {"PWD=/tmp"}},
      {{"PWD=/x"}, {}, "//", {"PWD=//"}},
      {{"PWD=/x"}, {}, "///", {"PWD=//"}},
      {{"A=1"}, {"DISPLAY=:7", "B=3"}, "/tmp", {"DISPLAY=:7", "A=1"}},
      {{"DISPLAY", "A=1"}, {"DISPLAY=:7"}, "/tmp", {"A=1"}},
      {{"DISPLAY=:1"}, {"DISPLAY=:7"}, "/tmp", {"DISPLAY=:1"}},
      {{"DISPLAYX=1"}, {"DISPLAY=:7"}, "/tmp", {"DISPLAY=:7", "DISPLAYX=1"}},
      {{"A=", "B=2"}, {}, "/tmp", {"A=", "B=2"}},
  };
  lisp_object saved_env = Vprocess_environment, saved_initial = Vinitial_environment;
  for (auto &r : rows) {
    SCOPED_TRACE(r.env.empty() ? "" : r.env[0] + " " + r.dir);
    Vprocess_environment = strings(r.env);
    Vinitial_environment = strings(r.initial);
    ptrdiff_t count = specpdl_depth();
    char **block = make_environment_block(build_string(r.dir));
    std::vector<std::string> got;
    for (char **p = block; *p; p++) got.push_back(*p);
    unbind_to(count, Qnil);
    EXPECT_EQ(got, r.block);
  }
  // A non-string element ends the list: what follows it is never seen.
  Vprocess_environment = list3(build_string("A=1"), make_fixnum(5), build_string("B=2"));
  Vinitial_environment = Qnil;
  ptrdiff_t count = specpdl_depth();
  char **block = make_environment_block(build_string("/tmp"));
  EXPECT_STREQ(block[0], "A=1");
  EXPECT_EQ(block[1], nullptr);
  unbind_to(count, Qnil);
  Vprocess_environment = saved_env;
  Vinitial_environment = saved_initial;
}

TEST(CurrentDirectory, LocalExpandedAndChecked) {
  ensure_lisp_world();
  lisp_object saved = BVAR(current_buffer, directory);
  struct {
    const char *dir, *child;
  } rows[] = {{"/tmp/", "/tmp"}, {"/tmp/../tmp/", "/tmp"}, {"/:/tmp/", "/tmp"}, {"/", "/"}};
  for (auto &r : rows) {
    BVAR(current_buffer, directory) = build_string(r.dir);
    EXPECT_EQ(repr(get_current_directory(true)), std::string("\"") + r.child + "\"") << r.dir;
    EXPECT_EQ(repr(get_current_directory(false)), std::string("\"") + r.child + "\"") << r.dir;
  }
  BVAR(current_buffer, directory) = build_string("/nonexistent/dir/");
  EXPECT_TRUE(signals_matching([] { get_current_directory(true); },
                               "^\\(file-missing \"Setting current directory\" .* \"/nonexistent/dir/\"\\)$"));
  std::string file = temp_dir() + "/plain";
  std::fclose(std::fopen(file.c_str(), "w"));
  BVAR(current_buffer, directory) = build_string((file + "/").c_str());
  EXPECT_TRUE(signals_matching([] { get_current_directory(false); }, "Setting current directory"));
  BVAR(current_buffer, directory) = saved;
  EXPECT_EQ(std::system(("rm -rf " + file.substr(0, file.rfind('/'))).c_str()), 0);
}

TEST(RemoveSlashColon, Table) {
  ensure_lisp_world();
  struct {
    const char *in, *out;
  } rows[] = {{"/:/a", "/a"}, {"/a", "/a"}, {"/:", ""}, {"/", "/"}, {":/a", ":/a"}};
  for (auto &r : rows) EXPECT_EQ(repr(remove_slash_colon(build_string(r.in))), std::string("\"") + r.out + "\"");
  lisp_object multi = build_string("/:\xC3\xA9");
  lisp_object stripped = remove_slash_colon(multi);
  EXPECT_TRUE(STRING_MULTIBYTE(stripped));
  EXPECT_EQ(SCHARS(stripped), 1);
}

// What a start computes from its environment: each row runs the program
// (or a copy of it elsewhere) with variables set and prints the paths.
TEST(StartupPaths, FromTheEnvironmentAndTheInstallation) {
  const std::string build = RERID_BUILD_DIR;
  const std::string etc = build + "/etc/";
  std::string root = temp_dir(), elsewhere = temp_dir();
  for (const char *d : {"/bin", "/lib-src", "/etc"}) mkdir((root + d).c_str(), 0755);
  ASSERT_EQ(std::system(("cp " + build + "/rerid " + root + "/bin/rerid && cp " + build + "/rerid " + elsewhere +
                         "/rerid")
                            .c_str()),
            0);
  const std::string print =
      " --dump-file " + build + "/rerid.pdmp --batch --eval '(progn (prin1 (list data-directory doc-directory"
      " exec-directory exec-path shell-file-name installation-directory)))'";
  struct {
    std::string env, program, out;
  } rows[] = {
      // The build tree is the installation of its program: its lib-src/
      // holds the companions, its etc/ the data.
      {"env -u OLVEXDATA -u OLVEXDOC -u OLVEXPATH PATH=/p1::/p2 SHELL=/bin/zsh", build + "/rerid",
       "(\"" + etc + "\" \"" + etc + "\" \"" + build + "/lib-src/\" (\"/p1\" \".\" \"/p2\" \"" + build +
           "/lib-src\") \"/bin/zsh\" \"" + build + "/\")"},
      {"env -u OLVEXDATA -u SHELL OLVEXDOC=/doc:/x OLVEXPATH=/e1:/e2 PATH=", build + "/rerid",
       "(\"" + etc + "\" \"" + etc + "\" \"" + build + "/lib-src/\" (\".\" \"/e1\" \"/e2\") \"/bin/sh\" \"" +
           build + "/\")"},
      // OLVEXDATA names the data and keeps the documentation where OLVEXDOC says.
      {"env OLVEXDATA=" + etc + ":/x OLVEXDOC=/tmp PATH=/p", build + "/rerid",
       "(\"" + etc + "\" \"/tmp/\" \"" + build + "/lib-src/\" (\"/p\" \"" + build + "/lib-src\") \"" +
           (std::getenv("SHELL") ? std::getenv("SHELL") : "/bin/sh") + "\" \"" + build + "/\")"},
      // An installation: lib-src and etc beside the program's directory (its
      // missing Lisp directory is warned of first).
      {"env -u OLVEXDATA -u OLVEXDOC -u OLVEXPATH PATH=/p SHELL=/bin/sh", root + "/bin/rerid",
       "(\"" + etc + "\" \"" + root + "/etc/\" \"" + root + "/lib-src/\" (\"/p\" \"" + root +
           "/lib-src\") \"/bin/sh\" \"" + root + "/\")"},
      // A copy elsewhere has no companions: its program directory is the default one.
      {"env -u OLVEXDATA -u OLVEXDOC OLVEXPATH=" + root + " PATH=/p SHELL=/bin/sh", elsewhere + "/rerid",
       "(\"" + etc + "\" \"" + etc + "\" \"" + root + "/\" (\"/p\" \"" + root + "\") \"/bin/sh\" nil)"},
  };
  for (auto &r : rows) {
    run_result got = run_command(r.env + " " + r.program + print);
    EXPECT_EQ(got.status, 0) << r.env;
    std::string last = got.out.substr(got.out.rfind('\n') + 1);
    EXPECT_EQ(last, r.out) << r.env << ": " << got.out;
  }
  // Directories that cannot be searched are warned of, and start-up goes on.
  run_result warned = run_command("env -u OLVEXDATA -u OLVEXDOC OLVEXPATH=" + root + "/none PATH=/p " + elsewhere +
                                  "/rerid" + print);
  EXPECT_EQ(warned.out.rfind("Warning: arch-dependent data dir '" + root + "/none/': No such file or directory\n", 0),
            0u)
      << warned.out;
  run_result no_data = run_command("env OLVEXDATA=" + root + "/nodata PATH=/p " + build + "/rerid" + print);
  EXPECT_EQ(no_data.status, 1);
  EXPECT_EQ(no_data.out.rfind("Warning: arch-independent data dir '" + root + "/nodata/': No such file or directory\n", 0),
            0u)
      << no_data.out;
  EXPECT_EQ(std::system(("rm -rf " + root + " " + elsewhere).c_str()), 0);
}

TEST(CallProcess, ReadErrorIsReportedAfterTheChildIsGone) {
  ensure_lisp_world();
  // The first read of the output fails: no status as though all had arrived.
  callproc_inject_read_errno = EIO;
  lisp_object result = eval_text(
      "(let ((coding-system-for-read 'no-conversion) (coding-system-for-write 'no-conversion) (default-directory \"/tmp/\"))"
      " (condition-case e (call-process \"/bin/sh\" nil (get-buffer-create \"read-error\") nil \"-c\" \"echo partial; sleep 0.1\")"
      " (file-error (list (car e) (nth 1 e)))))",
      true);
  EXPECT_EQ(callproc_inject_read_errno, 0);
  EXPECT_TRUE(!NILP(Fequal(result, eval_text("'(file-error \"Reading process output\")", true))));
  // The child was waited for: the next call runs, and none is left to reap.
  EXPECT_EQ(XFIXNUM(eval_text("(let ((default-directory \"/tmp/\")) (call-process \"/bin/true\"))", true)), 0);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

namespace {

lisp_object atimer_outcome;

lisp_object nested_call_process() {
  return eval_text("(let ((default-directory \"/tmp/\") (coding-system-for-read 'no-conversion) (coding-system-for-write 'no-conversion)) (call-process \"/bin/true\"))", true);
}
lisp_object keep_error(lisp_object data) { return data; }

// These run at the safe point of the wait for the child, which an alarm
// interrupts only in an interactive session (batch waits restart).
void call_again(atimer *) { atimer_outcome = internal_condition_case(nested_call_process, Qerror, keep_error); }
// Is a child of ours running?  Nothing is reaped by asking.
bool child_running() {
  siginfo_t info{};
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

int quits_left;
void quit_now(atimer *) {
  if (quits_left > 0 && child_running()) quits_left--, Vquit_flag = Qt;
}

// No child is left running.  One killed outright is reaped by the
// child-signal handling later, so a zombie may remain for a moment.
bool no_children_left() {
  for (int i = 0; i < 500; i++) {
    process_pending_signals();
    pid_t pid = waitpid(-1, nullptr, WNOHANG);
    if (pid < 0) return errno == ECHILD;
    if (pid == 0) usleep(10000);
  }
  return false;
}

}  // namespace

TEST(CallProcess, InterruptedByAnAtimer) {
  ensure_lisp_world();
  bool was_noninteractive = noninteractive;
  noninteractive = false;
  init_atimer();
  staticpro(&atimer_outcome);
  const char *call_format =
      "(let ((default-directory \"/tmp/\") (coding-system-for-read 'no-conversion) (coding-system-for-write 'no-conversion))"
      " (condition-case nil (condition-case nil (call-process \"/bin/sh\" nil nil nil \"-c\" %s)"
      " (quit 'first)) (quit 'second)))";
  // A second synchronous call while one runs is refused; the first carries on.
  atimer_outcome = Qnil;
  start_atimer(ATIMER_RELATIVE, timespec{0, 50000000}, call_again, nullptr);
  lisp_object first = eval_text(
      "(let ((default-directory \"/tmp/\") (coding-system-for-read 'no-conversion) (coding-system-for-write 'no-conversion)) (call-process \"/bin/sh\" nil nil nil \"-c\" \"sleep 0.3\"))", true);
  EXPECT_TRUE(!NILP(Fequal(atimer_outcome, eval_text("'(error \"call-process invoked recursively\")", true))))
      << SSDATA(Fprin1_to_string(atimer_outcome, Qnil, Qnil));
  EXPECT_EQ(XFIXNUM(first), 0);
  // A quit while the child runs interrupts its whole group and waits for it;
  // a second one during that wait kills it at once.  Either is caught where
  // the first was (the unwinding runs while its handler stands).  The flag
  // is seen when the next tick interrupts the wait, as SIGINT would.
  atimer *ticks = start_atimer(ATIMER_CONTINUOUS, timespec{0, 50000000}, quit_now, nullptr);
  // The second child ignores SIGINT, so only the second quit ends its wait.
  for (auto [quits, script, caught] : {std::tuple{1, "\"sleep 2; echo late %d\"", "first"},
                                       {2, "\"trap '' INT; sleep 2; echo late %d\"", "first"}}) {
    quits_left = quits;
    char form[512], call[512];
    std::snprintf(form, sizeof form, call_format, script);
    std::snprintf(call, sizeof call, form, int(getpid()));
    lisp_object r = eval_text(call, true);
    EXPECT_TRUE(EQ(r, intern(caught))) << quits << " " << SSDATA(Fprin1_to_string(r, Qnil, Qnil));
    EXPECT_TRUE(no_children_left()) << quits;
    EXPECT_EQ(std::system(("! pgrep -f 'sleep 2[;] echo late " + std::to_string(getpid()) + "' >/dev/null").c_str()), 0)
        << quits;
  }
  cancel_atimer(ticks);
  noninteractive = was_noninteractive;
  init_atimer();
}
