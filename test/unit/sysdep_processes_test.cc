// The system's processes: the stat-record parser over well-formed and
// damaged records, and the attributes of real processes (this one, a
// sleeping child, one under an id without a name) checked against ps.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <sstream>
#include <string>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "fileio.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "sysdep.h"
#include "timefns.h"

// Parser cases run on literal strings, while the live tests reduce two views of a process to maps
// of text: one from the Lisp attribute list, one from ps, which are then compared key by key. A
// spawned program stands in for a quiet process; its destructor ends it, so a test can stop early
// without leaving it behind. The live tests share one Lisp world and one current buffer, so
// whatever a test changes there has to be put back. The declaration below is what hands spawned
// programs this process's environment.
extern char **environ;

namespace {

TEST(ProcStat, Records) {
  // Read in order: priority 20, nice 0, 3 threads, a 0 that is not checked, start time 500, vsize
  // 10000000, rss 900. The -4 lies past the last field checked, and a record that stops at 900
  // still parses.
  const std::string tail = " 20 0 3 0 500 10000000 900 -4\n";
  // Each number is its own position after the state letter, so a parser that slips by one field
  // shows it: utime is the eleventh number and must read 11.
  std::string fields = " 1 2 3 4 5 6 7 8 9 10 11 12 13 14";  // ppid .. cstime
  struct {
    std::string record;
    bool ok;
    std::string comm;
    // Refused records hold "" and 0 for name and state; the loop moves on before comparing them.
    char state;
  } cases[] = {
      {"42 (sleep) S" + fields + tail, true, "sleep", 'S'},
      // The name may hold blanks and parentheses: it ends at the last ')'.
      {"42 (a) (b c) Z" + fields + tail, true, "a) (b c", 'Z'},
      {"42 ()) R" + fields + tail, true, ")", 'R'},
      {"42 () R" + fields + tail, true, "", 'R'},
      {"42 (x) S" + fields + " 20 0 3 0 500 10000000 900", true, "x", 'S'},  // no newline at the end
      {"42 (x) S" + fields + " 20 0 3 0 500 10000000", false, "", 0},        // a field short
      {"42 (x) S" + fields + " 20 0 3 0 500 10000000 ", false, "", 0},
      {"42 (x) S 1 2", false, "", 0},
      {"42 (x)", false, "", 0},
      {"42 (x) ", false, "", 0},
      {"42 x S" + fields + tail, false, "", 0},
      {"42 (x S" + fields + tail, false, "", 0},
      {"42 )x( S" + fields + tail, false, "", 0},
      {"42 (x) S 1 2 3 4 5 6 7 8 9 10 -11 12 13 14" + tail, false, "", 0},  // a negative tick count
      {"42 (x) S 1 2 3 4 5 6 7 8 9 10 99999999999999999999 12 13 14" + tail, false, "", 0},
      {"42 (x) S 1 2 3 4 5 6 7 8 9 10 1x 12 13 14" + tail, false, "", 0},
      {"", false, "", 0},
  };
  for (auto &c : cases) {
    proc_stat_fields f = {};
    // Exactly the record's bytes: the parser must not read past them.
    std::string exact = c.record;
    EXPECT_EQ(parse_proc_stat(exact.data(), ptrdiff_t(exact.size()), &f), c.ok) << c.record;
    if (!c.ok) continue;
    EXPECT_EQ(std::string(f.comm, size_t(f.comm_len)), c.comm) << c.record;
    EXPECT_EQ(f.state, c.state);
    EXPECT_EQ(f.ppid, 1);
    EXPECT_EQ(f.pgrp, 2);
    EXPECT_EQ(f.session, 3);
    EXPECT_EQ(f.utime, 11u);
    EXPECT_EQ(f.stime, 12u);
    EXPECT_EQ(f.cutime, 13u);
    EXPECT_EQ(f.cstime, 14u);
    EXPECT_EQ(f.priority, 20);
    EXPECT_EQ(f.nice, 0);
    EXPECT_EQ(f.num_threads, 3);
    EXPECT_EQ(f.starttime, 500u);
    EXPECT_EQ(f.vsize, 10000000u);
    EXPECT_EQ(f.rss, 900);
  }
  proc_stat_fields f = {};
  // Negative parent and group ids are valid here, though a negative tick count is refused above.
  // Priority 39 and nice 19 differ, so swapping the two would be noticed.
  std::string niced = "7 (n) S -1 -2 3 4 5 6 7 8 9 10 11 12 13 14 39 19 1 0 5 6 7\n";
  ASSERT_TRUE(parse_proc_stat(niced.data(), ptrdiff_t(niced.size()), &f));
  EXPECT_EQ(f.ppid, -1);
  EXPECT_EQ(f.pgrp, -2);
  EXPECT_EQ(f.priority, 39);
  EXPECT_EQ(f.nice, 19);
}

// A child running ARGS, killed and reaped when the test ends.
struct child {
  // Stays -1 until a spawn stores an id. The destructor must not signal that value: kill with -1
  // reaches every process the caller may signal.
  pid_t pid = -1;
  explicit child(std::initializer_list<const char *> args) {
    std::vector<char *> argv;
    for (const char *a : args) argv.push_back(const_cast<char *>(a));
    // The argument array has to end in a null pointer for the spawn to know its length.
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  }
  ~child() {
    if (pid > 0) {
      // SIGKILL cannot be caught or ignored, so the wait that follows ends promptly instead of
      // lasting out a 30-second sleep; that wait also removes the zombie.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Wait until the child runs its own program, not the one that started it.
  void wait_for_comm(const std::string &comm) const {
    // At most 1000 tries, 2 ms apart. Running out is not reported here; the caller's own
    // comparisons then fail.
    for (int i = 0; i < 1000; i++) {
      if (run_command("ps -o comm= -p " + std::to_string(pid)).out == comm + "\n") return;
      usleep(2000);
    }
  }
};

// ps's columns for PID, by name.
std::map<std::string, std::string> ps_fields(pid_t pid) {
  const char *columns[] = {"ppid", "pgid", "sid", "stat", "priority", "ni", "nlwp", "vsz", "rss", "euid",
                           "user", "egid", "group", "comm", "%mem", "%cpu", "time", "lstart", "args"};
  std::map<std::string, std::string> m;
  for (const char *c : columns) {
    // The "=" after the column name suppresses ps's header. One run per column means values
    // holding blanks, such as lstart and args, need no splitting.
    std::string out = run_command(std::string("ps -o '") + c + "=' -p " + std::to_string(pid)).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(0, 1);
    m[c] = out;
  }
  return m;
}

class Processes : public ::testing::Test {
 protected:
  void SetUp() override { ensure_lisp_world(); }
  // The attributes of PID, by key, in ps's form.
  static std::map<std::string, std::string> attributes(pid_t pid) {
    std::map<std::string, std::string> m;
    // Walks a list of (KEY . VALUE) pairs. A nil list, as for a process that does not exist, gives
    // an empty map.
    for (lisp_object a = Fprocess_attributes(make_fixnum(pid)); CONSP(a); a = XCDR(a)) {
      lisp_object key = XCAR(XCAR(a)), value = XCDR(XCAR(a));
      std::string k = SSDATA(SYMBOL_NAME(key));
      char buf[64];
      if (STRINGP(value))
        m[k] = std::string(SSDATA(value), SBYTES(value));
      else if (FLOATP(value)) {
        // Four decimals fixed, so an idle process's pcpu reads exactly "0.0000".
        std::snprintf(buf, sizeof buf, "%.4f", XFLOAT_DATA(value));
        m[k] = buf;
      } else if (k == "start" || k == "time" || k == "ctime") {
        // Start times become a local calendar date like lstart; the other two become hours,
        // minutes and seconds, so 3725 s reads "01:02:05".
        timespec t = lisp_time_argument(value);
        if (k == "start") {
          struct tm tm;
          localtime_r(&t.tv_sec, &tm);
          std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);
        } else
          std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", long(t.tv_sec / 3600), long(t.tv_sec / 60 % 60),
                        long(t.tv_sec % 60));
        m[k] = buf;
      } else
        m[k] = repr(value);
    }
    return m;
  }
};

TEST_F(Processes, AgreeWithPs) {
  child sleeper({"sleep", "30"});
  sleeper.wait_for_comm("sleep");
  struct {
    const char *ours, *ps;
  } shared[] = {{"ppid", "ppid"}, {"pgrp", "pgid"},   {"sess", "sid"},  {"pri", "priority"}, {"nice", "ni"},
                {"euid", "euid"}, {"user", "user"},   {"egid", "egid"}, {"group", "group"},  {"comm", "comm"},
                {"args", "args"}, {"start", "lstart"}, {"thcount", "nlwp"}};
  for (pid_t pid : {getpid(), sleeper.pid}) {
    auto ours = attributes(pid);
    auto theirs = ps_fields(pid);
    for (auto &s : shared) EXPECT_EQ(ours[s.ours], theirs[s.ps]) << s.ours << " of " << pid;
    // Only presence is checked, because this process's size may change between the two readings.
    EXPECT_EQ(ours.count("vsize"), 1u);
    EXPECT_EQ(ours.count("ctime"), 1u);
  }
  // A sleeping process holds still: its sizes, state and times agree too.
  auto ours = attributes(sleeper.pid);
  auto theirs = ps_fields(sleeper.pid);
  // ps may add modifiers after the state letter, as in "S+", so only the first character counts.
  EXPECT_EQ(ours["state"], theirs["stat"].substr(0, 1));
  EXPECT_EQ(ours["state"], "S");
  EXPECT_EQ(ours["vsize"], theirs["vsz"]);
  EXPECT_EQ(ours["rss"], theirs["rss"]);
  EXPECT_EQ(ours["time"], theirs["time"]);
  EXPECT_EQ(ours["pcpu"], "0.0000");
  EXPECT_EQ(theirs["%cpu"], "0.0");
  // ps prints one decimal and ours has four, so up to a tenth of difference is rounding: 0.0999
  // against 0.0 passes. A missing key would make stod throw on "".
  EXPECT_LT(std::fabs(std::stod(ours["pmem"]) - std::stod(theirs["%mem"])), 0.1001);
  EXPECT_EQ(ours["ppid"], std::to_string(getpid()));
  // The keys, in the order the list holds them.
  std::string keys;
  // The list is walked again because the map sorts its keys and loses their order.
  for (lisp_object a = Fprocess_attributes(make_fixnum(sleeper.pid)); CONSP(a); a = XCDR(a))
    keys += std::string(keys.empty() ? "" : " ") + SSDATA(SYMBOL_NAME(XCAR(XCAR(a))));
  EXPECT_EQ(keys,
            "args comm pmem pcpu rss vsize start thcount nice pri ctime time state sess pgrp ppid group egid user euid");
}

TEST_F(Processes, OwnerWithoutAName) {
  if (geteuid() != 0) GTEST_SKIP() << "running under another id needs the superuser";
  if (!run_command("getent passwd 54321").out.empty()) GTEST_SKIP() << "54321 has a name here";
  // setpriv replaces itself with sleep under the same pid, so once the name reads "sleep" the ids
  // have already changed.
  child stranger({"setpriv", "--reuid=54321", "--regid=54321", "--clear-groups", "sleep", "30"});
  stranger.wait_for_comm("sleep");
  auto ours = attributes(stranger.pid);
  EXPECT_EQ(ours["euid"], "54321");
  EXPECT_EQ(ours["egid"], "54321");
  EXPECT_EQ(ours.count("user"), 0u);
  // A group may have a name even where the user has none, so the expected count is looked up.
  EXPECT_EQ(ours.count("group"), run_command("getent group 54321").out.empty() ? 0u : 1u);
  EXPECT_EQ(ours["comm"], "sleep");
}

TEST_F(Processes, ArgumentsAndListing) {
  struct {
    // 2147483647 is the largest id accepted and names no process, hence nil; one more is a range
    // error.
    const char *form, *value;
  } cases[] = {
      {"(process-attributes 2147483647)", "nil"},
      {"(process-attributes 0)", "nil"},
      {"(process-attributes -1)", "error (args-out-of-range -1 0 2147483647)"},
      {"(process-attributes 2147483648)", "error (args-out-of-range 2147483648 0 2147483647)"},
      {"(process-attributes \"1\")", "error (wrong-type-argument numberp \"1\")"},
      {"(process-attributes nil)", "error (wrong-type-argument numberp nil)"},
  };
  for (auto &c : cases) EXPECT_EQ(value_or_error(c.form), c.value) << c.form;
  EXPECT_EQ(value_or_error("(cdr (assq 'euid (process-attributes (rerid-pid))))"), std::to_string(geteuid()));

  // No wait for the name is needed: the id is listed whichever program the child is running.
  child sleeper({"sleep", "30"});
  std::string mine = std::to_string(getpid()), its = std::to_string(sleeper.pid);
  EXPECT_EQ(value_or_error(("(and (memq " + mine + " (list-system-processes)) t)").c_str()), "t");
  EXPECT_EQ(value_or_error(("(and (memq " + its + " (list-system-processes)) t)").c_str()), "t");
  // Numbers only, in the order the directory gives them.
  std::string listed = value_or_error("(list-system-processes)");
  // The -f option keeps ls from sorting, which leaves the directory's own order.
  std::istringstream in(run_command("ls -f /proc | grep '[0-9]'").out);
  std::string want = "(";
  for (std::string name; std::getline(in, name);) want += (want.size() > 1 ? " " : "") + name;
  want += ")";
  // Processes come and go between the two listings; the first few rarely do.
  EXPECT_EQ(listed.substr(0, 40), want.substr(0, 40));
  value_or_error("(fmakunbound 'string-match)");
}

TEST_F(Processes, HandlerOfDefaultDirectory) {
  // A substitute matcher that ignores the pattern and returns 0 for strings starting with
  // "/remote:". The length test comes first so that substring never sees a short string: "/local/"
  // has 7 characters and gives nil.
  value_or_error(
      "(fset 'string-match #'(lambda (re s &rest _) (if (and (>= (length s) 8) (equal (substring s 0 8) \"/remote:\")) 0)))");
  // The handler returns its operation and arguments, so the results below show exactly what was
  // passed to it.
  value_or_error(
      "(setq file-name-handler-alist (list (cons \"\\\\`/remote:\" #'(lambda (op &rest args) (list 'remote op args)))))");
  lisp_object saved = BVAR(current_buffer, directory);
  BVAR(current_buffer, directory) = build_string("/remote:/home/");
  EXPECT_EQ(value_or_error("(list-system-processes)"), "(remote list-system-processes nil)");
  EXPECT_EQ(value_or_error("(process-attributes 1)"), "(remote process-attributes (1))");
  // A handler's answer stands even where the local check would signal.
  EXPECT_EQ(value_or_error("(process-attributes \"x\")"), "(remote process-attributes (\"x\"))");
  // The handler is still installed but no longer matches, so the call must reach the local code.
  BVAR(current_buffer, directory) = build_string("/local/");
  EXPECT_EQ(value_or_error("(cdr (assq 'euid (process-attributes (rerid-pid))))"), std::to_string(geteuid()));
  // The checks above are EXPECTs, which carry on after a failure, so this restore still runs.
  BVAR(current_buffer, directory) = saved;
  value_or_error("(progn (setq file-name-handler-alist nil) (fmakunbound 'string-match))");
}

}  // namespace
