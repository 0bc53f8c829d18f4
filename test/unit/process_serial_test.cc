// Serial processes on a pseudo-terminal pair standing in for a serial line:
// the line settings read back with stty, the summary and contact list, the
// keyword errors, and reconfiguring a line that is already open; then the
// contact forms of the other process types.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "alloc.h"
#include "eval.h"
#include "forms.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "process.h"
#include "process_world.h"

namespace {

// Keywords for make-serial-process, the summary they give and settings stty must show.
struct line_case {
  // Spliced as Lisp source after ":port line", so symbols in it need their quote, as in 'hw. The
  // summary is given bare; check_line_cases adds the quotes that a printed Lisp string has.
  const char *keywords, *summary;
  std::initializer_list<const char *> settings;
};

// Each test gets a fresh pseudo-terminal pair. The test keeps the master and plays the far end of
// the line; the Lisp variable `line` holds the slave's path, which the forms pass as :port.
class SerialTest : public ::testing::Test {
 protected:
  int master = -1;
  std::string slave;
  void SetUp() override {
    ensure_process_world();
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test program.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The slave can be opened only after grantpt and unlockpt, so both come before its name is
    // handed to Lisp.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname returns static storage that a later call may overwrite, hence the copy into a
    // string.
    slave = ptsname(master);
    Fset(symbol_named("line"), build_string(slave.c_str()));
  }
  void TearDown() override {
    // Processes go while the master is still open; closing it first would hang up the line under
    // them.
    delete_all_test_processes();
    close(master);
  }
  // The line's settings as stty shows them, one blank-separated line.
  std::string stty() {
    // stty ends its items with semicolons and breaks its lines. With both turned into blanks,
    // "speed 9600 baud; rows 0;" can be searched for whole words.
    run_result r = run_command("stty -F " + slave + " -a | tr '\\n;' '  '");
    EXPECT_EQ(r.status, 0) << r.out;
    // The added blanks let has_setting find the first and the last word too.
    return " " + r.out + " ";
  }
  // Gives the printed value, so a Lisp string comes back with its quotes.
  std::string eval(const std::string &text) { return value_or_error(text.c_str()); }
  void check_line_cases(std::initializer_list<line_case> cases);
};

// Whether this system's pseudo-terminals keep a 7-bit size and parity; some
// sandboxes' do not, and the C library then reports tcsetattr as failed.
bool pty_keeps_parity(const std::string &slave) {
  int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  struct termios t, back;
  bool kept = tcgetattr(fd, &t) == 0;
  // CSIZE covers several bits and must be cleared first: or-ing CS7 onto a line set to CS8 would
  // leave the CS8 bits in place.
  t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE)) | CS7 | PARENB;
  // The flags are read back because tcsetattr may report success when just some of the changes
  // were made.
  kept = kept && tcsetattr(fd, TCSANOW, &t) == 0 && tcgetattr(fd, &back) == 0 &&
         (back.c_cflag & (CSIZE | PARENB)) == (CS7 | PARENB);
  // The probe does not undo its change: a line that takes it stays at 7 bits with parity, so a
  // caller must configure the line again before reading its settings.
  close(fd);
  return kept;
}

// The blanks around WORD keep "parenb" from matching "-parenb". A phrase such as "speed 9600 baud"
// works as well, since it stands in the text with single blanks.
bool has_setting(const std::string &settings, const std::string &word) {
  return settings.find(" " + word + " ") != std::string::npos;
}

void SerialTest::check_line_cases(std::initializer_list<line_case> cases) {
  for (auto &c : cases) {
    SCOPED_TRACE(c.keywords);
    // processp turns the process into a plain "t" to compare, while setq keeps it in p for the
    // steps below. A failure here ends the remaining cases, which would otherwise look at a stale
    // p.
    ASSERT_EQ(eval(std::string("(processp (setq p (make-serial-process :port line ") + c.keywords + ")))"), "t");
    EXPECT_EQ(eval("(process-contact p :summary)"), std::string("\"") + c.summary + "\"");
    std::string settings = stty();
    for (const char *s : c.settings) EXPECT_TRUE(has_setting(settings, s)) << s << " in" << settings;
    // The line is given up before the next case opens the same slave.
    eval("(delete-process p)");
  }
}

TEST_F(SerialTest, LineSettingsAndSummary) {
  // The summary reads size, parity letter, stop bits: two stop bits without parity give "8N2". An
  // explicit nil counts as the default, so the third case is still "8N1". No case asks for 7 bits
  // or parity, so this test needs no probe.
  check_line_cases({
      {":speed 9600", "8N1",
       {"speed 9600 baud", "cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff", "-icanon", "-echo", "-isig",
        "-opost", "-icrnl", "cread", "clocal"}},
      {":speed 13", "8N1", {"speed 9600 baud"}},
      {":speed 0 :bytesize nil :stopbits nil :flowcontrol 'hw", "8N1", {"speed 0 baud", "crtscts", "-ixon"}},
      {":speed 460800 :stopbits 2 :flowcontrol 'sw", "8N2", {"cstopb", "speed 460800 baud", "ixon", "ixoff", "-crtscts"}},
  });
}

TEST_F(SerialTest, LineSizeAndParity) {
  if (!pty_keeps_parity(slave)) GTEST_SKIP() << "this system's pseudo-terminals drop the size and parity";
  // The second case leaves out :bytesize right after a case that set 7 bits, so its "cs8" shows
  // that the default of 8 is really written to the line.
  check_line_cases({
      {":speed 115200 :bytesize 7 :parity 'even :stopbits 2", "7E2",
       {"speed 115200 baud", "cs7", "parenb", "-parodd", "cstopb", "inpck", "ignpar"}},
      {":speed 18 :parity 'odd", "8O1", {"speed 115200 baud", "cs8", "parenb", "parodd"}},
  });
}

TEST_F(SerialTest, ContactStatusAndInput) {
  EXPECT_EQ(eval("(processp (setq p (make-serial-process :port line :speed 19200 :name \"ser\")))"), "t");
  EXPECT_EQ(eval("(list (process-name p) (process-type p) (process-status p) (buffer-name (process-buffer p)))"),
            "(\"ser\" serial open \"ser\")");
  // Without a keyword, the contact of a serial process is the list of its port and speed.
  EXPECT_EQ(eval("(equal (process-contact p) (list line 19200))"), "t");
  EXPECT_EQ(eval("(list (process-contact p :bytesize) (process-contact p :parity) (process-contact p :stopbits)"
                 " (process-contact p :flowcontrol))"),
            "(8 nil 1 nil)");
  // What is written to the master arrives as input on the slave. No newline is needed, because the
  // line is opened with canonical mode off (the "-icanon" of the first settings case).
  ASSERT_EQ(write(master, "abc", 3), 3);
  // At most 100 waits of 0.02 s, about two seconds, ending as soon as the buffer holds something.
  EXPECT_EQ(eval("(let ((n 0)) (while (and (< n 100) (= (buffer-size (process-buffer p)) 0))"
                 " (accept-process-output p 0.02) (setq n (1+ n)))"
                 " (save-current-buffer (set-buffer (process-buffer p)) (buffer-string)))"),
            "\"abc\"");
}

TEST_F(SerialTest, ConfigureKeepsStoredValues) {
  eval("(setq p (make-serial-process :port line :speed 19200 :stopbits 2 :flowcontrol 'hw))");
  // Just the flow control is named, so speed 19200 and two stop bits must come from the values
  // stored at creation. Going from hw to sw must also clear crtscts, not merely add ixon and
  // ixoff.
  EXPECT_EQ(eval("(serial-process-configure :process p :flowcontrol 'sw)"), "nil");
  EXPECT_EQ(eval("(list (process-contact p :summary) (process-contact p :speed) (process-contact p :flowcontrol))"),
            "(\"8N2\" 19200 sw)");
  std::string settings = stty();
  for (const char *s : {"speed 19200 baud", "cs8", "cstopb", "-crtscts", "ixon", "ixoff"})
    EXPECT_TRUE(has_setting(settings, s)) << s << " in" << settings;
  // Found by name, by buffer and by port, too.
  EXPECT_EQ(eval("(serial-process-configure :name (process-name p) :speed 9600)"), "nil");
  EXPECT_EQ(eval("(serial-process-configure :buffer (process-buffer p) :stopbits 1)"), "nil");
  // The process was made without :name, and its name is what is passed as the port here. The three
  // calls changed one value apiece, and the next check shows that they add up.
  EXPECT_EQ(eval("(serial-process-configure :port (process-name p) :flowcontrol nil)"), "nil");
  EXPECT_EQ(eval("(list (process-contact p :speed) (process-contact p :summary) (process-contact p :flowcontrol))"),
            "(9600 \"8N1\" nil)");
  settings = stty();
  for (const char *s : {"speed 9600 baud", "-cstopb", "-crtscts", "-ixon"})
    EXPECT_TRUE(has_setting(settings, s)) << s << " in" << settings;
  // A failing change leaves the line and the stored values as they were.
  EXPECT_EQ(eval("(car (condition-case e (serial-process-configure :process p :speed 300 :stopbits 5) (error e)))"),
            "error");
  // The rejected call names the good speed 300 before the bad stop bits, so a speed applied too
  // early would show here or in the stty check.
  EXPECT_EQ(eval("(process-contact p :speed)"), "9600");
  EXPECT_TRUE(has_setting(stty(), "speed 9600 baud"));
  if (pty_keeps_parity(slave)) {
    // Stop bits are not named and stay at the stored 1, hence "7O1". The probe just before turned
    // parity on without asking for odd, so "parodd" must come from this call.
    EXPECT_EQ(eval("(progn (serial-process-configure :process p :parity 'odd :bytesize 7) (process-contact p :summary))"),
              "\"7O1\"");
    EXPECT_TRUE(has_setting(stty(), "parodd"));
  }
}

TEST_F(SerialTest, UnconfiguredLine) {
  eval("(setq p (make-serial-process :port line :speed nil))");
  // The whole stty text is kept, so a change to any setting it shows would fail the comparison at
  // the end.
  std::string before = stty();
  // A process made with a nil speed leaves its line unconfigured, and a later configure call does
  // nothing: it returns nil without an error and does not store the 300 either.
  EXPECT_EQ(eval("(list (serial-process-configure :process p :speed 300) (process-contact p :summary)"
                 " (process-contact p :speed))"),
            "(nil nil nil)");
  EXPECT_EQ(stty(), before);
}

TEST_F(SerialTest, KeywordErrors) {
  struct error_case {
    // The error is the printed condition data that condition-case hands back, so it lacks the
    // "error " prefix which value_or_error puts before an uncaught one.
    const char *keywords, *error;
  } cases[] = {
      {":speed 9600", "(error \"No port specified\")"},
      {":port 5 :speed 9600", "(wrong-type-argument stringp 5)"},
      {":port line", "(error \":speed not specified\")"},
      {":port line :speed \"fast\"", "(wrong-type-argument fixnump \"fast\")"},
      {":port line :speed 9600 :name 'ser", "(wrong-type-argument stringp ser)"},
      {":port line :speed 9600 :bytesize 9", "(error \":bytesize must be nil (8), 7, or 8\")"},
      {":port line :speed 9600 :bytesize 'seven", "(wrong-type-argument fixnump seven)"},
      {":port line :speed 9600 :stopbits 3", "(error \":stopbits must be nil (1 stopbit), 1, or 2\")"},
      {":port line :speed 9600 :parity 'mark", "(error \":parity must be nil (no parity), `even', or `odd'\")"},
      {":port line :speed 9600 :flowcontrol 'xon",
       "(error \":flowcontrol must be nil (no flowcontrol), `hw', or `sw'\")"},
      {":port line :speed 12345", "(file-error \"Failed cfsetspeed\" \"Invalid argument\" 12345)"},
      {":port line :speed 76800", "(file-error \"Failed cfsetspeed\" \"Invalid argument\" 76800)"},
      {":port \"/nonexistent/tty\" :speed 9600",
       "(file-missing \"Opening serial port\" \"No such file or directory\" \"/nonexistent/tty\")"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(eval(std::string("(condition-case e (make-serial-process ") + c.keywords + ") (error e))"), c.error)
        << c.keywords;
    // The failed attempt leaves no process behind.
    EXPECT_EQ(eval("(process-list)"), "nil") << c.keywords;
  }
  // With no arguments at all the result is nil, unlike the first case above, where arguments
  // without a port are an error.
  EXPECT_EQ(eval("(make-serial-process)"), "nil");
}

TEST_F(SerialTest, TakenNameConfiguresTheNewProcess) {
  // A server of another type takes the name first, so the serial process has to become "line0<1>".
  eval("(setq srv (make-network-process :name \"line0\" :server t :service t :host 'local))");
  // The "8N1" shows that the settings went to the new process: configuring by the requested name
  // would have found the server instead.
  EXPECT_EQ(eval("(progn (setq p (make-serial-process :port line :speed 9600 :name \"line0\"))"
                 " (list (process-name p) (process-contact p :summary) (process-status srv)))"),
            "(\"line0<1>\" \"8N1\" listen)");
  EXPECT_EQ(eval("(condition-case e (serial-process-configure :process srv :speed 300) (error e))"),
            "(error \"Not a serial process\")");
}

// The contact forms and option errors of the process types that are neither
// connections nor serial lines.
TEST_F(SerialTest, ContactOfOtherProcessTypes) {
  int write_end = -1;
  Fset(symbol_named("pipe"), make_test_pipe_process("pipe", &write_end));
  EXPECT_EQ(eval("(list (process-contact pipe) (process-contact pipe :nothing))"), "(t nil)");
  EXPECT_EQ(eval("(condition-case e (set-network-process-option pipe :keepalive t) (error e))"),
            "(error \"Process is not a network process\")");
  // The datagram functions answer nil for a pipe process, where setting a network option signals
  // an error.
  EXPECT_EQ(eval("(list (process-datagram-address pipe) (set-process-datagram-address pipe [127 0 0 1 5]))"),
            "(nil nil)");
  close(write_end);
}

}  // namespace
