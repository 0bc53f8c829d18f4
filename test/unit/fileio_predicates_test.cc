// Asking about files and setting their modes and times: the predicates over
// real files of every kind, modes with and without following links, times
// to the nanosecond, the creation mask, file-system space, and the errors
// a failed call signals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "alloc.h"
#include "buffer.h"
#include "coding.h"
#include "eval.h"
#include "fileio.h"
#include "fns.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "print.h"
#include "timefns.h"

namespace {

// Passes the size along, so bytes after a NUL would not be lost.
lisp_object str(const std::string &s) { return make_string(s.data(), ptrdiff_t(s.size())); }
std::string text(lisp_object s) { return STRINGP(s) ? std::string(SSDATA(s), SBYTES(s)) : repr(s); }
// Shows a mode the way the tables write it. The "#" flag adds the leading zero, so 420 prints as
// "0644", while zero itself prints as a plain "0". Anything but a fixnum, such as the nil for a
// missing file, is printed as Lisp.
std::string octal(lisp_object n) {
  if (!FIXNUMP(n)) return repr(n);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%#o", unsigned(XFIXNUM(n)));
  return buf;
}

// Gives each test its own temporary directory holding one file of each kind: regular, empty,
// directory, link, broken link, looping link and fifo. Tests name files by their last part and let
// path() or file() add the directory. TearDown removes the whole tree, so tests may add files
// freely.
class FileTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    // mkdtemp writes the real name over the X's, so this must be a writable array, and dir_ is
    // copied only after the call.
    char tmpl[] = "/tmp/rerid-fileio-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    make("reg", "data", 0644);
    make("empty", "", 0600);
    ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("unsearchable").c_str(), 0), 0);
    // The target is relative and is looked up in the link's own directory, not in the process's
    // working directory.
    ASSERT_EQ(symlink("reg", path("link").c_str()), 0);
    ASSERT_EQ(symlink("missing-target", path("dangling").c_str()), 0);
    // A link to itself, which makes any lookup through it fail with ELOOP.
    ASSERT_EQ(symlink("loop", path("loop").c_str()), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    // The umask may have taken bits away in mkfifo; chmod is not subject to it and fixes the mode
    // the table expects.
    ASSERT_EQ(chmod(path("fifo").c_str(), 0644), 0);
  }
  void TearDown() override {
    // A directory of mode 0 cannot be opened by an ordinary user, so it gets its permissions back
    // before rm walks the tree.
    chmod(path("unsearchable").c_str(), 0755);
    run_command("rm -rf '" + dir_ + "'");
    Vfile_name_coding_system = Qnil;
  }
  // Absolute names such as "/dev/null" pass through, so a table can mix them with names in the
  // tree.
  std::string path(const std::string &name) const { return name[0] == '/' ? name : dir_ + "/" + name; }
  // The name as a Lisp string, its native temporaries gone before any call that may signal.
  lisp_object file(const char *name) const { return str(path(name)); }
  void make(const std::string &name, const std::string &content, mode_t mode) {
    // Opened with a mode that allows writing, and given the wanted one only at the end by chmod.
    // The final mode then depends neither on the umask nor on whether it permits writing.
    int fd = open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
    ASSERT_EQ(chmod(path(name).c_str(), mode), 0);
  }
  void set_mtime(const std::string &name, time_t sec, long nsec) {
    // The first element is the access time and the second the modification time; both get the same
    // value.
    timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), t, 0), 0);
  }
  std::string dir_;
};

// The printed answer, or "error" and the error object.
std::string answer(const std::function<lisp_object()> &f) {
  // The value leaves the closure through this variable, and error_from returns nil when nothing
  // was signalled. A signalled error becomes text like any other answer, so one table column can
  // hold both.
  lisp_object value = Qnil;
  lisp_object err = error_from([&] { value = f(); });
  return NILP(err) ? (FIXNUMP(value) ? octal(value) : repr(value)) : "error " + repr(err);
}

TEST_F(FileTree, Predicates) {
  // Permission bits do not stop the superuser from reading or searching, so the row for the
  // directory of mode 0 has answers that depend on who runs the tests.
  bool root = geteuid() == 0;  // the superuser may read and search anything
  const char *t_root = root ? "t" : "nil";
  // The writable column also covers files that do not exist. "missing" and "dangling" give t
  // because their directory can be written, while "missing-parent/x" has no directory to create it
  // in. The last two columns differ only for links: following gives the target's mode 0644, or nil
  // for a missing target, and not following gives the link's own 0777.
  struct {
    const char *name;
    const char *exists, *readable, *executable, *writable, *symlink, *directory, *accessible, *regular, *modes,
        *modes_nofollow;
  } cases[] = {
      {"reg", "t", "t", "nil", "t", "nil", "nil", "nil", "t", "0644", "0644"},
      {"empty", "t", "t", "nil", "t", "nil", "nil", "nil", "t", "0600", "0600"},
      {"dir", "t", "t", "t", "t", "nil", "t", "t", "nil", "0755", "0755"},
      {"dir/", "t", "t", "t", "t", "nil", "t", "t", "nil", "0755", "0755"},
      {"unsearchable", "t", t_root, t_root, t_root, "nil", "t", t_root, "nil", "0", "0"},
      {"link", "t", "t", "nil", "t", "\"reg\"", "nil", "nil", "t", "0644", "0777"},
      {"dangling", "nil", "nil", "nil", "t", "\"missing-target\"", "nil", "nil", "nil", "nil", "0777"},
      {"loop", "nil", "nil", "nil", "nil", "\"loop\"", "nil", "nil", "nil", "error", "0777"},
      {"fifo", "t", "t", "nil", "t", "nil", "nil", "nil", "nil", "0644", "0644"},
      {"/dev/null", "t", "t", "nil", "t", "nil", "nil", "nil", "nil", "0666", "0666"},
      {"missing", "nil", "nil", "nil", "t", "nil", "nil", "nil", "nil", "nil", "nil"},
      {"missing-parent/x", "nil", "nil", "nil", "nil", "nil", "nil", "nil", "nil", "nil", "nil"},
  };
  for (auto &c : cases) {
    lisp_object f = str(path(c.name));
    EXPECT_EQ(answer([&] { return Ffile_exists_p(f); }), c.exists) << c.name;
    EXPECT_EQ(answer([&] { return Ffile_readable_p(f); }), c.readable) << c.name;
    EXPECT_EQ(answer([&] { return Ffile_executable_p(f); }), c.executable) << c.name;
    EXPECT_EQ(answer([&] { return Ffile_writable_p(f); }), c.writable) << c.name;
    EXPECT_EQ(answer([&] { return Ffile_symlink_p(f); }), c.symlink) << c.name;
    EXPECT_EQ(answer([&] { return Ffile_directory_p(f); }), c.directory) << c.name;
    EXPECT_EQ(answer([&] { return Ffile_accessible_directory_p(f); }), c.accessible) << c.name;
    EXPECT_EQ(answer([&] { return Ffile_regular_p(f); }), c.regular) << c.name;
    // Only as many characters as the expected text has are compared, so the loop row can say just
    // "error". Its full error object is checked after the table.
    EXPECT_EQ(answer([&] { return Ffile_modes(f, Qnil); }).substr(0, std::strlen(c.modes)), c.modes) << c.name;
    EXPECT_EQ(answer([&] { return Ffile_modes(f, intern("nofollow")); }), c.modes_nofollow) << c.name;
    // Asked for every row, including the names that do not exist, so a missing file gives nil here
    // and no error.
    EXPECT_EQ(repr(Ffile_acl(f)), "nil");
    EXPECT_EQ(repr(Ffile_selinux_context(f)), "(nil nil nil nil)");
  }
  // A link loop is no missing file: its modes say why they cannot be had.
  EXPECT_EQ(answer([&] { return Ffile_modes(file("loop"), Qnil); }),
            "error (file-error \"Getting attributes\" \"Too many levels of symbolic links\" \"" + path("loop") + "\")");
  EXPECT_TRUE(signals_matching([] { Ffile_exists_p(make_fixnum(1)); }, "wrong-type-argument stringp 1"));
  // The second name is checked as well, even though the first is a valid string.
  EXPECT_TRUE(signals_matching([] { Ffile_newer_than_file_p(str("a"), Qnil); }, "wrong-type-argument stringp nil"));
}

TEST_F(FileTree, AccessFile) {
  EXPECT_EQ(repr(Faccess_file(file("reg"), str("Reading"))), "nil");
  EXPECT_EQ(repr(error_from([&] { Faccess_file(file("missing"), str("Reading")); })),
            "(file-missing \"Reading\" \"No such file or directory\" \"" + path("missing") + "\")");
  // The data names the file as it was given.
  BVAR(current_buffer, directory) = str(dir_ + "/");
  // The lookup uses the default directory, yet the error shows the bare "missing" and not the
  // expanded name.
  EXPECT_EQ(repr(error_from([] { Faccess_file(str("missing"), str("Reading")); })),
            "(file-missing \"Reading\" \"No such file or directory\" \"missing\")");
}

TEST_F(FileTree, NewerThan) {
  make("a", "", 0644);
  make("b", "", 0644);
  // Both files get the same second, so only the nanoseconds differ. Equal times do not count as
  // newer, as the row with 5 and 5 shows.
  struct {
    long a_nsec, b_nsec;
    const char *newer;
  } cases[] = {{2, 1, "t"}, {1, 2, "nil"}, {5, 5, "nil"}, {999999999, 0, "t"}};
  for (auto &c : cases) {
    set_mtime("a", 1600000000, c.a_nsec);
    set_mtime("b", 1600000000, c.b_nsec);
    EXPECT_EQ(repr(Ffile_newer_than_file_p(file("a"), file("b"))), c.newer) << c.a_nsec << " " << c.b_nsec;
  }
  // File a still has 999999999 nanoseconds from the last row, against 0 for b. Comparing
  // nanoseconds first would wrongly call a newer.
  set_mtime("b", 1600000001, 0);  // seconds decide before nanoseconds
  EXPECT_EQ(repr(Ffile_newer_than_file_p(file("a"), file("b"))), "nil");
  EXPECT_EQ(repr(Ffile_newer_than_file_p(file("a"), file("missing"))), "t");
  // The order of the arguments matters: a missing first file is never newer, while an existing
  // first file is newer than a missing second one.
  EXPECT_EQ(repr(Ffile_newer_than_file_p(file("missing"), file("a"))), "nil");
  EXPECT_EQ(repr(Ffile_newer_than_file_p(file("dir/"), file("missing"))), "t");
}

TEST_F(FileTree, SetTimes) {
  auto shown = [&](const char *name) {
    // The fixed zone makes the text the same on every machine. The output keeps its newline, which
    // is why the expected strings end in one.
    return run_command("TZ=UTC0 stat -c %y '" + path(name) + "'").out;
  };
  lisp_object when = make_lisp_time(timespec{1234567890, 123456789});
  EXPECT_EQ(repr(Fset_file_times(file("reg"), when, Qnil)), "t");
  EXPECT_EQ(shown("reg"), "2009-02-13 23:31:30.123456789 +0000\n");
  // Through a link unless FLAG: the link's own times change then.
  lisp_object earlier = make_lisp_time(timespec{1000000000, 0});
  // The target must keep the time set above, which shows that only the link itself was touched.
  Fset_file_times(file("link"), earlier, intern("nofollow"));
  EXPECT_EQ(shown("reg"), "2009-02-13 23:31:30.123456789 +0000\n");
  EXPECT_EQ(shown("link"), "2001-09-09 01:46:40.000000000 +0000\n");
  Fset_file_times(file("link"), earlier, Qnil);
  EXPECT_EQ(shown("reg"), "2001-09-09 01:46:40.000000000 +0000\n");

  // No time: now, for both times.
  // The kernel stamps files from its coarse clock, which may lag the fine one.
  timespec before;
  // Read before the call, so the times the kernel sets cannot be earlier than this value.
  clock_gettime(CLOCK_REALTIME_COARSE, &before);
  EXPECT_EQ(repr(Fset_file_times(file("empty"), Qnil, Qnil)), "t");
  struct stat st;
  ASSERT_EQ(stat(path("empty").c_str(), &st), 0);
  EXPECT_GE(st.st_mtim.tv_sec, before.tv_sec);
  EXPECT_GE(st.st_atim.tv_sec, before.tv_sec);
  EXPECT_NE(shown("empty").substr(0, 4), "2001");

  EXPECT_EQ(repr(error_from([&] { Fset_file_times(file("missing"), Qnil, Qnil); })),
            "(file-missing \"Setting file times\" \"No such file or directory\" \"" + path("missing") + "\")");
  // A relative name is taken in the buffer's default directory.
  BVAR(current_buffer, directory) = str(dir_ + "/");
  Fset_file_times(str("empty"), when, Qnil);
  EXPECT_EQ(shown("empty"), "2009-02-13 23:31:30.123456789 +0000\n");
}

TEST_F(FileTree, SetModes) {
  // Only 07777 of the mode is used: 010640 masked with it leaves 0640, and the higher bit is
  // dropped without an error.
  EXPECT_EQ(repr(Fset_file_modes(file("reg"), make_fixnum(010640), Qnil)), "nil");
  EXPECT_EQ(octal(Ffile_modes(file("reg"), Qnil)), "0640");  // only the low twelve bits
  // Changes the target through the link. The bit 04000 lies within the low twelve and is kept.
  Fset_file_modes(file("link"), make_fixnum(04600), Qnil);
  EXPECT_EQ(octal(Ffile_modes(file("reg"), Qnil)), "04600");
  // The system cannot change a link's own modes.
  EXPECT_EQ(repr(error_from([&] { Fset_file_modes(file("link"), make_fixnum(0600), intern("nofollow")); })),
            "(file-error \"Doing chmod\" \"Operation not supported\" \"" + path("link") + "\")");
  EXPECT_EQ(repr(error_from([&] { Fset_file_modes(file("missing"), make_fixnum(0600), Qnil); })),
            "(file-missing \"Doing chmod\" \"No such file or directory\" \"" + path("missing") + "\")");
  EXPECT_TRUE(signals_matching([&] { Fset_file_modes(file("reg"), str("0600"), Qnil); },
                               "wrong-type-argument fixnump \"0600\""));
  EXPECT_EQ(text(Fprin1_to_string(Finteractive_form(intern("set-file-modes")), Qnil, Qnil)),
            "(interactive (let ((file (read-file-name \"File: \"))) (list file (read-file-modes nil file))))");

  // The default modes are the process's umask in another form, so they are saved here and put back
  // after the loop. Files made by later tests would otherwise get the last row's modes.
  lisp_object saved = Fdefault_file_modes();
  // A new file gets the requested 0666 limited to the default modes. 0755 gives 0644, because 0666
  // has no execute bits, and 0700 gives 0600.
  struct {
    int mode;
    const char *created;
  } cases[] = {{0700, "0600"}, {0755, "0644"}, {01777, "0666"}, {0, "0"}};
  for (auto &c : cases) {
    EXPECT_EQ(repr(Fset_default_file_modes(make_fixnum(c.mode))), "nil");
    // Only the low nine bits are kept, so 01777 reads back as 0777.
    EXPECT_EQ(octal(Fdefault_file_modes()), octal(make_fixnum(c.mode & 0777)));
    std::string name = path("new");
    // The mode given to open applies only when the file is created. A file left by the previous
    // row would keep its old mode.
    unlink(name.c_str());
    int fd = open(name.c_str(), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(octal(Ffile_modes(str(name), Qnil)), c.created) << c.mode;
  }
  Fset_default_file_modes(saved);
}

TEST_F(FileTree, RawByteNames) {
  // On disk the name is the single byte 0xE9; in Lisp a raw-byte character,
  // whose internal bytes differ from the byte the system sees.
  make("\xE9", "x", 0644);
  // The name coding has to be defined before it can be named in Vfile_name_coding_system, which
  // TearDown resets to nil.
  ASSERT_EQ(value_or_error("(define-coding-system-internal 'fp-u8 117 'utf-8 '(unicode) nil nil nil nil nil nil nil "
                           "nil nil nil)"),
            "nil");
  Vfile_name_coding_system = intern("fp-u8");
  lisp_object dir = str(dir_ + "/");
  // Raw bytes from 0x80 up have character codes 0x3FFF00 plus the byte, so 0x3FFFE9 is the byte
  // 0xE9.
  lisp_object name = concat2(dir, Fstring(1, std::array<lisp_object, 1>{make_fixnum(0x3FFFE9)}.data()));
  ASSERT_TRUE(STRING_MULTIBYTE(name));
  // Makes sure the test can fail: if the internal bytes equalled the name on disk, the checks
  // below would pass even without encoding.
  ASSERT_NE(std::string(SSDATA(name), SBYTES(name)), path("\xE9"));
  EXPECT_EQ(repr(Ffile_regular_p(name)), "t");
  EXPECT_EQ(repr(Ffile_exists_p(name)), "t");
  EXPECT_EQ(octal(Ffile_modes(name, Qnil)), "0644");
  ASSERT_EQ(symlink("\xE9", path("to-raw").c_str()), 0);
  // The link's target is the same raw byte, so reading it must decode it to the same character
  // that the name holds.
  lisp_object target = Ffile_symlink_p(file("to-raw"));
  EXPECT_EQ(repr(Fstring_equal(target, Ffile_name_nondirectory(name))), "t");
}

TEST_F(FileTree, FileSystemInfo) {
  for (const char *where : {"/", "/dev"}) {
    lisp_object info = Ffile_system_info(str(where));
    ASSERT_TRUE(CONSP(info)) << where;
    std::string ours;
    // Joins the numbers with a space after each, in the form the Python command prints, so that
    // the two texts can be compared directly.
    for (lisp_object tail = info; CONSP(tail); tail = XCDR(tail))
      ours += text(Fnumber_to_string(XCAR(tail))) + " ";
    // Python's statvfs serves as an independent reference: the total, free and available blocks,
    // each times the fragment size.
    std::string python = run_command(std::string("python3 -c 'import os; s = os.statvfs(\"") + where +
                                      "\"); print(s.f_frsize * s.f_blocks, s.f_frsize * s.f_bfree, "
                                      "s.f_frsize * s.f_bavail, end=\" \")'")
                             .out;
    // The free counts of a busy file system may move between the two looks.
    EXPECT_EQ(ours.substr(0, ours.find(' ')), python.substr(0, python.find(' '))) << where;
    // Here the free and available counts have to agree too, not just the total.
    if (std::string(where) == "/dev") {
      EXPECT_EQ(ours, python);
    }
  }
  // A file that is not there gives nil and no error.
  EXPECT_EQ(repr(Ffile_system_info(file("missing"))), "nil");
}

// Refusals need a user the system refuses: as the superuser, the forms run in
// a program started under an unprivileged user and group.
TEST_F(FileTree, RefusedToAnUnprivilegedUser) {
  // mkdtemp creates the directory for its owner alone. Without search permission for others, the
  // other user would be refused at the top and never reach the files under test.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  make("secret", "s", 0600);
  // With mode 0 the directory itself can still be examined from its parent, but no name inside it
  // can be looked up. Hence file-directory-p gives t for it, while file-modes on "locked/x"
  // signals.
  ASSERT_EQ(mkdir(path("locked").c_str(), 0), 0);
  std::string d = dir_ + "/";
  // Questions about a file's attributes need only search permission on its directory, so
  // file-modes gives 384, which is 0600, for a file that cannot be read. The predicates answer nil
  // when refused, while the functions that fetch attributes signal permission-denied.
  struct {
    std::string form, value;
  } cases[] = {
      {"(access-file \"" + d + "secret\" \"Reading secret\")",
       "(permission-denied \"Reading secret\" \"Permission denied\" \"" + d + "secret\")"},
      {"(file-modes \"" + d + "locked/x\")",
       "(permission-denied \"Getting attributes\" \"Permission denied\" \"" + d + "locked/x\")"},
      {"(file-newer-than-file-p \"" + d + "locked/x\" \"" + d + "secret\")",
       "(permission-denied \"Getting attributes\" \"Permission denied\" \"" + d + "locked/x\")"},
      {"(file-newer-than-file-p \"" + d + "secret\" \"" + d + "locked/x\")",
       "(permission-denied \"Getting attributes\" \"Permission denied\" \"" + d + "locked/x\")"},
      {"(file-modes \"" + d + "secret\")", "384"},
      {"(file-exists-p \"" + d + "secret\")", "t"},
      {"(file-readable-p \"" + d + "secret\")", "nil"},
      {"(file-writable-p \"" + d + "secret\")", "nil"},
      {"(file-directory-p \"" + d + "locked\")", "t"},
      {"(file-accessible-directory-p \"" + d + "locked\")", "nil"},
      {"(file-executable-p \"" + d + "locked\")", "nil"},
      {"(file-exists-p \"" + d + "locked/x\")", "nil"},
      {"(file-writable-p \"" + d + "locked/x\")", "nil"},
      {"(file-writable-p \"" + d + "new\")", "nil"},  // the directory is not the user's
      {"(set-file-modes \"" + d + "secret\" 420)",
       "(file-error \"Doing chmod\" \"Operation not permitted\" \"" + d + "secret\")"},
  };
  std::string forms;
  // No separator is needed, since the closing parenthesis ends each form for the reader.
  for (auto &c : cases) forms += c.form;
  std::string as_user = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  // Each form runs in its own condition-case and prints a value or an error object on a line of
  // its own, so one failure does not stop the rest. The single quotes keep the shell away from the
  // double quotes inside the forms.
  run_result r = run_command(as_user + RERID_BUILD_DIR "/rerid --batch --eval '(dolist (f (quote (" + forms +
                             "))) (prin1 (condition-case e (eval f) (error e))) (terpri))'");
  ASSERT_EQ(r.status, 0) << r.out;
  std::string expected;
  // One line per row in table order, matching what the loop in the child program prints.
  for (auto &c : cases) expected += c.value + "\n";
  EXPECT_EQ(r.out, expected);
}

TEST_F(FileTree, LinksAndUnwinding) {
  // Targets longer than the first buffer are read whole.
  std::string long_target(3000, 'x');
  // A target of 3000 bytes stays below Linux's limit of 4096 for a path, so the system accepts it.
  ASSERT_EQ(symlink(long_target.c_str(), path("long").c_str()), 0);
  EXPECT_EQ(text(Ffile_symlink_p(file("long"))), long_target);
  EXPECT_EQ(text(rerid_readlinkat(AT_FDCWD, path("link").c_str())), "reg");

  // Not a link, or not there: nil; any other failure is an error.
  lisp_object name = str("n");
  // Three different failures count as quiet: "reg" is not a link, "missing" does not exist, and
  // "reg/x" treats a regular file as a directory.
  for (const char *quiet : {"reg", "missing", "reg/x"}) {
    EXPECT_TRUE(NILP(check_rerid_readlinkat(AT_FDCWD, name, path(quiet).c_str()))) << quiet;
  }
  // The loop is in the directory part, so the lookup fails before the last name is reached. The
  // error carries the Lisp name "n" and not the path handed to the system.
  std::string through_loop = path("loop/x");
  EXPECT_EQ(repr(error_from([&] { check_rerid_readlinkat(AT_FDCWD, name, through_loop.c_str()); })),
            "(file-error \"Reading symbolic link\" \"Too many levels of symbolic links\" \"n\")");

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close_file_unwind(fds[0]);
  // This variant takes the address of the descriptor instead of its value.
  close_file_unwind_rerid_fd(&fds[1]);
  // F_GETFD changes nothing and fails with -1 on a descriptor that is not open, which makes it a
  // plain test for closed.
  for (int fd : fds) EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  FILE *stream = fopen(path("reg").c_str(), "r");
  ASSERT_NE(stream, nullptr);
  // The number must be fetched while the stream is open; after fclose the stream may not be used.
  int fd = fileno(stream);
  fclose_unwind(stream);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);

  // Point goes back to the marker, which then points nowhere.
  lisp_object old = Fcurrent_buffer();
  lisp_object b = Fget_buffer_create(str(" fileio-unwind"), Qnil);
  Fset_buffer(b);
  lisp_object words = str("some words");
  Finsert(1, &words);
  // The marker is made at position 5 and point then moved to 1, so finding point at 5 again can
  // only come from the unwind function.
  Fgoto_char(make_fixnum(5));
  lisp_object m = Fpoint_marker();
  Fgoto_char(make_fixnum(1));
  restore_point_unwind(m);
  EXPECT_EQ(repr(Fpoint()), "5");
  EXPECT_EQ(repr(Fmarker_buffer(m)), "nil");
  // The earlier buffer is made current before the temporary one is killed, so the test leaves the
  // current buffer as it found it.
  Fset_buffer(old);
  Fkill_buffer(b);
}

TEST(FileBytes, BlocksToBytes) {
  // This test has no fixture, so it has to start the Lisp world itself before any number object is
  // made.
  ensure_lisp_world();
  // The product may need up to 128 bits: 2^40 times 2^40 is 2^80, far beyond uintmax_t, and must
  // still be exact. The last rows sit at the signed limit, where 2 times 2^62 is 2^63, one more
  // than the largest 64-bit signed value, while its negation just fits. A size of zero gives 0
  // even with the largest block count.
  struct {
    uintmax_t size, blocks;
    bool negate;
    const char *bytes;
  } cases[] = {
      {4096, 1000, false, "4096000"},
      {4096, 1000, true, "-4096000"},
      {0, UINTMAX_MAX, false, "0"},
      {1, UINTMAX_MAX, false, "18446744073709551615"},
      {uintmax_t(1) << 40, uintmax_t(1) << 40, false, "1208925819614629174706176"},
      {uintmax_t(1) << 40, uintmax_t(1) << 40, true, "-1208925819614629174706176"},
      {UINTMAX_MAX, UINTMAX_MAX, false, "340282366920938463426481119284349108225"},
      {2, uintmax_t(1) << 62, false, "9223372036854775808"},
      {2, uintmax_t(1) << 62, true, "-9223372036854775808"},
  };
  for (auto &c : cases)
    EXPECT_EQ(text(Fnumber_to_string(blocks_to_bytes(c.size, c.blocks, c.negate))), c.bytes) << c.bytes;
}

}  // namespace
