// Copying, renaming, linking, making and removing directory entries over
// real files: what replaces what, what is kept (contents, times, owners,
// modes, access lists), what crosses file systems, and what each failure
// signals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "fileio.h"
#include "lread.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "sysdep.h"

namespace {

// Fixture that gives each test two fresh directories, one under /tmp and one under /dev/shm, and
// removes both afterwards. Tests run Lisp forms given as text through eval(), which yields the
// printed value or "error" and the printed error, then look at the result with plain system calls
// so that the code under test does not vouch for itself. The Lisp world belongs to the process and
// not to a test, so TearDown takes back the functions SetUp replaces. Tests that expect a question
// queue its answers with answers() first and read copy-test-prompts afterwards.
class CopyTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    // Loaded before the question functions are replaced below, so that nothing these files define
    // can overwrite the replacements.
    load_shipped_lisp({"macroexp", "base", "files", "minibuffer"});
    dir_ = temp_dir("/tmp");
    other_ = temp_dir("/dev/shm");  // another file system: renames there cross devices
    // What the questions of the interactive forms read.
    eval("(fset 'read-from-minibuffer (lambda (prompt &rest _) (setq copy-test-prompts (cons prompt copy-test-prompts)) (car (setq copy-test-answers (cdr copy-test-answers)))))");
    // A one-key question reads the first character of the next answer.
    eval("(defvar copy-test-read-event (symbol-function 'read-event))");
    // Both replacements push the prompt, so copy-test-prompts holds the newest first, and both
    // drop the head of copy-test-answers before taking the next one. The list therefore needs a
    // dummy first element: from (nil "yes") a question gets "yes" and leaves ("yes"). When the
    // answers run out the minibuffer version returns nil, while this one signals an error from
    // aref, so a repeated question cannot loop forever.
    eval("(fset 'read-event (lambda (&optional prompt &rest _) (setq copy-test-prompts (cons prompt copy-test-prompts)) (aref (car (setq copy-test-answers (cdr copy-test-answers))) 0)))");
  }
  // Runs after failed and skipped tests too, so what a test leaves behind does not reach the next
  // one. The mask is reset here because InternalPrimitives sets it to 077 and does not put it back
  // itself.
  void TearDown() override {
    run_command("rm -rf '" + dir_ + "' '" + other_ + "'");
    eval("(fmakunbound 'read-from-minibuffer)");
    eval("(fset 'read-event copy-test-read-event)");
    auto_saving_dir_umask = 0;
  }
  // mkdtemp writes the unique suffix over the X's in the string's own buffer, so the returned
  // string is the name of the directory made. EXPECT is used because ASSERT cannot return from a
  // function that has a value.
  static std::string temp_dir(const std::string &parent) {
    std::string tmpl = parent + "/rerid-copy-XXXXXX";
    EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
    return tmpl;
  }
  // Absolute names pass through unchanged, which lets make(), contents(), exists() and status()
  // work on files in other_ and in /proc as well as on names relative to dir_.
  std::string path(const std::string &name) const { return name[0] == '/' ? name : dir_ + "/" + name; }
  // Creates NAME with exactly CONTENT and MODE. An ASSERT that fails in here ends only this
  // helper, not the test that called it.
  void make(const std::string &name, const std::string &content, mode_t mode = 0644) {
    unlink(path(name).c_str());  // a fresh file, never another name of an old one
    int fd = open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
    // The mode given to open is reduced by the process's umask; chmod is not, so the file gets
    // exactly MODE.
    ASSERT_EQ(chmod(path(name).c_str(), mode), 0);
  }
  // A file that cannot be opened gives "<missing>", which keeps it apart from an empty file, whose
  // contents are "". Symbolic links are followed.
  std::string contents(const std::string &name) const {
    FILE *f = std::fopen(path(name).c_str(), "r");
    if (!f) return "<missing>";
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
  }
  // lstat looks at the entry itself, so a symbolic link counts as existing even when its target
  // does not.
  bool exists(const std::string &name) const {
    struct stat st;
    return lstat(path(name).c_str(), &st) == 0;
  }
  // Describes a symbolic link and not its target; the rename test relies on this to see that a
  // link arrived as a link. If the entry is missing the test is marked failed and an all-zero
  // status is returned.
  struct stat status(const std::string &name) const {
    struct stat st = {};
    EXPECT_EQ(lstat(path(name).c_str(), &st), 0) << name;
    return st;
  }
  // The printed value of the form in TEXT, or "error" and the error; each
  // %s in TEXT is replaced by the directory.
  std::string eval(const std::string &text) const { return value_or_error(subst(text).c_str()); }
  // TEXT with every %s replaced by the directory.
  std::string subst(std::string text) const {
    // Each search starts again from the front, which ends because the directory name put in
    // contains no "%s" itself. Only dir_ is substituted; forms that need other_ splice it in by
    // concatenation.
    for (size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, dir_);
    return text;
  }
  // Set the answers the next questions get, oldest first.
  void answers(const std::string &list) { eval("(setq copy-test-prompts nil copy-test-answers '(nil " + list + "))"); }
  // Absolute and without a trailing slash, so callers add the "/" before an entry's name.
  std::string dir_, other_;
};

// Runs the five cases for each of the three operations. The third Lisp argument decides: nil
// signals an error, a number asks first, and any other value tried here replaces without asking.
TEST_F(CopyTree, ReplacingAnExistingTarget) {
  // The fields are the third argument as Lisp text, the quoted answer to queue (empty when no
  // question is expected), the expected result of eval(), and what the target must contain
  // afterwards.
  struct {
    const char *ok, *answer, *value, *target_after;
  } cases[] = {
      {"nil", "", "error (file-already-exists \"File already exists\" \"%s/to\")", "old"},
      {"t", "", "nil", "new"},
      {"'replace", "", "nil", "new"},
      {"1", "\"yes\"", "nil", "new"},
      {"1", "\"no\"", "error (file-already-exists \"File already exists\" \"%s/to\")", "old"},
  };
  for (const char *op : {"copy-file", "rename-file", "add-name-to-file"})
    for (auto &c : cases) {
      // Both files are made anew for every case, since the previous one may have renamed "from"
      // away or turned the two names into links to one file.
      make("from", "new");
      make("to", "old");
      answers(c.answer);
      EXPECT_EQ(eval(std::string("(") + op + " \"%s/from\" \"%s/to\" " + c.ok + ")"), subst(c.value)) << op << " " << c.ok;
      EXPECT_EQ(contents("to"), c.target_after) << op << " " << c.ok;
      // Only a rename that replaced takes the old name away.
      bool moved = std::string(op) == "rename-file" && std::string(c.target_after) == "new";
      // A refused rename must leave the source in place, and copying or linking never removes it.
      EXPECT_EQ(exists("from"), !moved) << op << " " << c.ok;
      if (*c.answer) {
        const char *question = std::string(op) == "copy-file"     ? "copy to it"
                               : std::string(op) == "rename-file" ? "rename to it"
                                                                  : "make it a new name";
        // The list must hold exactly one prompt, so asking twice would fail as well as asking with
        // the wrong words.
        EXPECT_EQ(eval("copy-test-prompts"),
                  "(\"File " + path("to") + " already exists; " + question + " anyway? (yes or no) \")")
            << op;
      }
    }
  // No question when the name is free; the target directory receives the name.
  make("from", "new");
  ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
  answers("");
  // The trailing slash makes the target sub/from. The argument 1 would ask about an existing file,
  // but that name is free, so the prompt list stays empty.
  EXPECT_EQ(eval("(copy-file \"%s/from\" \"%s/sub/\" 1)"), "nil");
  EXPECT_EQ(contents("sub/from"), "new");
  EXPECT_EQ(eval("copy-test-prompts"), "nil");
}

// Checks that the bytes arrive whole for targets longer than the source, for sources in /proc, and
// for copies between file systems.
TEST_F(CopyTree, CopyFileContents) {
  // A longer target is cut to the source's length; an empty source empties it.
  make("short", "abc");
  make("long", std::string(50000, 'x'));
  EXPECT_EQ(eval("(copy-file \"%s/short\" \"%s/long\" t)"), "nil");
  EXPECT_EQ(contents("long"), "abc");
  make("empty", "");
  EXPECT_EQ(eval("(copy-file \"%s/empty\" \"%s/long\" t)"), "nil");
  EXPECT_EQ(contents("long"), "");

  // A file whose size says nothing is copied by reading it to its end.
  EXPECT_EQ(eval("(copy-file \"/proc/version\" \"%s/version\")"), "nil");
  std::string version = contents("/proc/version");
  // Two empty strings would compare equal, so this makes sure there was something to copy.
  EXPECT_GT(version.size(), 0u);
  EXPECT_EQ(contents("version"), version);

  // Across file systems, where the kernel will not copy: several pieces.
  std::string big;
  // The pattern repeats every 23 bytes, which does not divide the usual block sizes. A lost or
  // repeated 4096-byte block, for example, shifts the letters by 2 (4096 = 178 * 23 + 2) and shows
  // up in the comparison.
  for (int i = 0; i < 20000; i++) big += char('a' + i % 23);
  make("big", big);
  EXPECT_EQ(eval("(copy-file \"%s/big\" \"" + other_ + "/big\")"), "nil");
  EXPECT_EQ(contents(other_ + "/big"), big);
  // The way back is checked too, into a new name, so that both file systems serve once as source
  // and once as target.
  EXPECT_EQ(eval("(copy-file \"" + other_ + "/big\" \"%s/big2\")"), "nil");
  EXPECT_EQ(contents("big2"), big);
}

// Each form must signal exactly the listed error. The symbol is file-missing when a file or
// directory does not exist and file-error for the other system failures.
TEST_F(CopyTree, CopyFileFailures) {
  make("reg", "data");
  ASSERT_EQ(link(path("reg").c_str(), path("hard").c_str()), 0);
  ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
  // Nothing ever writes to this FIFO, so a copy that waited for data from it would hang the test
  // instead of signaling.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  // In the first case "hard" is a second name of "reg", so opening it for writing with truncation
  // would destroy the source. No system call fails there, hence the text "Success" in the expected
  // error.
  struct {
    const char *form, *error;
  } cases[] = {
      {"(copy-file \"%s/reg\" \"%s/hard\" t)",
       "(file-error \"Input and output files are the same\" \"Success\" \"%s/reg\" \"%s/hard\")"},
      {"(copy-file \"%s/dir\" \"%s/x\")", "(file-error \"Non-regular file\" \"Is a directory\" \"%s/dir\")"},
      {"(copy-file \"%s/fifo\" \"%s/x\")", "(file-error \"Non-regular file\" \"Invalid argument\" \"%s/fifo\")"},
      {"(copy-file \"%s/missing\" \"%s/x\")",
       "(file-missing \"Opening input file\" \"No such file or directory\" \"%s/missing\")"},
      {"(copy-file \"%s/reg\" \"%s/no/x\")",
       "(file-missing \"Opening output file\" \"No such file or directory\" \"%s/no/x\")"},
      {"(copy-file \"%s/reg\" \"%s/dir\" t)", "(file-error \"Opening output file\" \"Is a directory\" \"%s/dir\")"},
      {"(copy-file 1 \"x\")", "(wrong-type-argument stringp 1)"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(eval(c.form), "error " + subst(c.error)) << c.form;
  }
  EXPECT_EQ(contents("reg"), "data");  // the same file was not truncated
  // Three of the failing forms name "x" as their target; a source that is refused must not leave
  // an empty target behind.
  EXPECT_FALSE(exists("x"));
}

TEST_F(CopyTree, CopyFileWriteErrors) {
  // The source is read piece by piece, so every piece goes through the write wrapper.
  for (auto kind : {INJECT_SHORT_WRITE, INJECT_ENOSPC}) {
    // Armed just before the form and disarmed right after it, ahead of the check, so that no later
    // system call meets the fault.
    sysdep_inject_fault(kind, 1);
    // cdr drops the error symbol and car takes the message, so one expectation serves both kinds
    // of fault although their system texts may differ. A copy that succeeded would give "nil" and
    // fail the comparison.
    std::string got = eval("(car (condition-case err (copy-file \"/proc/self/maps\" \"%s/maps\" t) (file-error (cdr err))))");
    sysdep_inject_fault(kind, 0);
    EXPECT_EQ(got, "\"Write error\"") << kind;
  }
  // Once more without a handler, to check the whole error: the system's reason and the name of the
  // output file, not of the input.
  sysdep_inject_fault(INJECT_ENOSPC, 1);
  std::string got = eval("(copy-file \"/proc/self/maps\" \"%s/maps\" t)");
  sysdep_inject_fault(INJECT_ENOSPC, 0);
  EXPECT_EQ(got, "error (file-error \"Write error\" \"No space left on device\" \"" + path("maps") + "\")");
}

TEST_F(CopyTree, CopyFileKeepsTimesOwnersAndModes) {
  make("src", "data", 0640);
  // Access time first, then modification time. All four numbers differ, so swapped times or
  // dropped nanoseconds cannot pass.
  timespec times[2] = {{1000000000, 123456789}, {1234567890, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, path("src").c_str(), times, 0), 0);
  EXPECT_EQ(eval("(copy-file \"%s/src\" \"%s/kept\" nil t)"), "nil");
  // lstat reads no data, so looking at the copy does not move the access time that is checked
  // next.
  struct stat kept = status("kept");
  EXPECT_EQ(kept.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(kept.st_atim.tv_nsec, 123456789);
  EXPECT_EQ(kept.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(kept.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(eval("(copy-file \"%s/src\" \"%s/fresh\")"), "nil");
  // Without the fourth argument the copy gets the time at which it was made.
  EXPECT_NE(status("fresh").st_mtim.tv_sec, 1234567890);
  // The modes follow the source, less the creation mask.
  EXPECT_EQ(status("fresh").st_mode & 07777, 0640u & ~mode_t(realmask));

  // The checks above have already run for every user; only the part with foreign owners is
  // skipped.
  if (geteuid() != 0) GTEST_SKIP() << "giving files away needs the superuser";
  make("setid", "x", 0755);
  // Ownership is set before the mode because a chown may clear the set-id bits.
  ASSERT_EQ(chown(path("setid").c_str(), 12345, 23456), 0);
  ASSERT_EQ(chmod(path("setid").c_str(), 06755), 0);
  // args holds the four optional arguments after the two names: replace, keep the time, keep the
  // owners, keep the permissions. The last two are tried in all four combinations.
  struct {
    const char *args;
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } cases[] = {
      {"nil nil nil nil", 0, 0, 0755},        // no set-id bits by default
      {"nil nil t nil", 12345, 23456, 0755},  // owners, but the default modes
      {"nil nil nil t", 0, 0, 06755},
      {"nil nil t t", 12345, 23456, 06755},
  };
  for (auto &c : cases) {
    // The replace argument is nil in every case, so a copy left from the previous one would be an
    // error.
    unlink(path("copy").c_str());
    EXPECT_EQ(eval(std::string("(copy-file \"%s/setid\" \"%s/copy\" ") + c.args + ")"), "nil") << c.args;
    struct stat st = status("copy");
    EXPECT_EQ(st.st_uid, c.uid) << c.args;
    EXPECT_EQ(st.st_gid, c.gid) << c.args;
    // Only default modes lose the bits of realmask: with a mask of 027, 0755 becomes 0750.
    // Permissions that were asked for, 06755 here, must arrive exactly.
    EXPECT_EQ(st.st_mode & 07777, c.mode & ~mode_t(c.mode == 0755 ? realmask : 0)) << c.args;
  }
}

TEST_F(CopyTree, CopyFilePreservesAccessLists) {
  make("src", "data", 0640);
  // The entry names a numeric user, so no such account has to exist. A failing setfacl, whatever
  // its cause, skips the test.
  if (run_command("setfacl -m u:12345:r-- '" + path("src") + "'").status != 0)
    GTEST_SKIP() << "the file system takes no access lists";
  // -c leaves out the header with the file's name, which would make any two files differ, and -p
  // accepts absolute names as they are.
  auto entries = [&](const char *name) {
    return run_command("getfacl -cp '" + path(name) + "' 2>/dev/null | grep -v '^$'").out;
  };
  EXPECT_EQ(eval("(copy-file \"%s/src\" \"%s/with\" nil nil nil t)"), "nil");
  EXPECT_EQ(entries("with"), entries("src"));
  // The comparison above would also hold if both lists had lost the entry, so its presence is
  // checked by itself.
  EXPECT_NE(entries("with").find("user:12345:r--"), std::string::npos);
  EXPECT_EQ(eval("(copy-file \"%s/src\" \"%s/without\")"), "nil");
  EXPECT_EQ(entries("without").find("user:12345"), std::string::npos);
}

// A rename cannot cross file systems in one system call, so moving to other_ has to copy and then
// delete. The test covers a file, a symbolic link and a tree that way, then the rules for
// replacing a target.
TEST_F(CopyTree, RenameWithinAndAcrossFileSystems) {
  make("plain", "one", 0600);
  EXPECT_EQ(eval("(rename-file \"%s/plain\" \"%s/moved\")"), "nil");
  EXPECT_FALSE(exists("plain"));
  EXPECT_EQ(contents("moved"), "one");

  // Each kind of entry arrives whole on the other file system and leaves its old place.
  timespec times[2] = {{1000000000, 5}, {1100000000, 7}};
  make("file", "two", 0751);
  // Set after make(), whose write would otherwise move the modification time to the present.
  ASSERT_EQ(utimensat(AT_FDCWD, path("file").c_str(), times, 0), 0);
  // The target of this link and of the one inside the tree does not exist, so a move that followed
  // links instead of recreating them would fail.
  ASSERT_EQ(symlink("some/target", path("link").c_str()), 0);
  // mkdir takes the umask's bits away; this mode has no write bit for group or others, so the
  // common mask 022 leaves it at 0750.
  ASSERT_EQ(mkdir(path("tree").c_str(), 0750), 0);
  ASSERT_EQ(mkdir(path("tree/inner").c_str(), 0700), 0);
  make("tree/inner/leaf", "three", 0604);
  ASSERT_EQ(symlink("../dangling", path("tree/inner/ln").c_str()), 0);
  EXPECT_EQ(eval("(rename-file \"%s/file\" \"" + other_ + "/file\")"), "nil");
  EXPECT_EQ(eval("(rename-file \"%s/link\" \"" + other_ + "/link\")"), "nil");
  EXPECT_EQ(eval("(rename-file \"%s/tree\" \"" + other_ + "/tree\")"), "nil");
  for (const char *gone : {"file", "link", "tree"}) EXPECT_FALSE(exists(gone)) << gone;
  struct stat file = status(other_ + "/file");
  EXPECT_EQ(contents(other_ + "/file"), "two");
  EXPECT_EQ(file.st_mode & 07777, 0751u);
  EXPECT_EQ(file.st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(file.st_mtim.tv_nsec, 7);
  EXPECT_TRUE(S_ISLNK(status(other_ + "/link").st_mode));
  EXPECT_EQ(eval("(file-symlink-p \"" + other_ + "/link\")"), "\"some/target\"");
  EXPECT_EQ(status(other_ + "/tree").st_mode & 07777, 0750u);
  EXPECT_EQ(status(other_ + "/tree/inner").st_mode & 07777, 0700u);
  EXPECT_EQ(status(other_ + "/tree/inner/leaf").st_mode & 07777, 0604u);
  EXPECT_EQ(contents(other_ + "/tree/inner/leaf"), "three");
  EXPECT_EQ(eval("(file-symlink-p \"" + other_ + "/tree/inner/ln\")"), "\"../dangling\"");

  // Across file systems the copy replaces nothing the caller did not allow.
  make("again", "four");
  make(other_ + "/taken", "five");
  // Only the error symbol is compared. Had the rename succeeded, car of its nil value would give
  // "nil".
  EXPECT_EQ(eval("(car (condition-case err (rename-file \"%s/again\" \"" + other_ + "/taken\") (error err)))"),
            "file-already-exists");
  EXPECT_EQ(contents(other_ + "/taken"), "five");
  // The source has to survive this refusal and the next, because the same file is then moved with
  // t.
  EXPECT_TRUE(exists("again"));
  answers("\"no\"");
  EXPECT_EQ(eval("(car (condition-case err (rename-file \"%s/again\" \"" + other_ + "/taken\" 1) (error err)))"),
            "file-already-exists");
  EXPECT_EQ(contents(other_ + "/taken"), "five");
  EXPECT_EQ(eval("(rename-file \"%s/again\" \"" + other_ + "/taken\" t)"), "nil");
  EXPECT_EQ(contents(other_ + "/taken"), "four");
  EXPECT_FALSE(exists("again"));

  // A directory named as a directory moves under its own name into another.
  ASSERT_EQ(mkdir(path("d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(path("into").c_str(), 0755), 0);
  // With the slash on both names the result is into/d: the source's last component is kept and the
  // target only says where it goes.
  EXPECT_EQ(eval("(rename-file \"%s/d/\" \"%s/into/\")"), "nil");
  EXPECT_TRUE(exists("into/d"));
  EXPECT_EQ(eval("(rename-file \"%s/none\" \"%s/x\")"),
            "error (file-missing \"Renaming\" \"No such file or directory\" \"" + path("none") + "\" \"" +
                path("x") + "\")");
}

// Hard links first, checked by inode and link count, then symbolic links, checked by the text they
// store.
TEST_F(CopyTree, Links) {
  make("reg", "data");
  EXPECT_EQ(eval("(add-name-to-file \"%s/reg\" \"%s/second\")"), "nil");
  EXPECT_EQ(status("reg").st_nlink, 2u);
  EXPECT_EQ(status("second").st_ino, status("reg").st_ino);
  // Giving a file a name it already has loses nothing.
  EXPECT_EQ(eval("(add-name-to-file \"%s/reg\" \"%s/second\" t)"), "nil");
  // Removing the old target before linking would lose the file here, as source and target are the
  // same name. The contents and the link count of 2 show that nothing was removed.
  EXPECT_EQ(eval("(add-name-to-file \"%s/reg\" \"%s/reg\" t)"), "nil");
  EXPECT_EQ(contents("reg"), "data");
  EXPECT_EQ(status("reg").st_nlink, 2u);
  EXPECT_EQ(eval("(add-name-to-file \"%s/missing\" \"%s/x\")"),
            "error (file-missing \"Adding new name\" \"No such file or directory\" \"" + path("missing") +
                "\" \"" + path("x") + "\")");

  char buf[4096];
  // readlink adds no terminating null, so the string is built from the returned length.
  auto target = [&](const char *name) {
    ssize_t n = readlink(path(name).c_str(), buf, sizeof buf);
    return n < 0 ? std::string("<none>") : std::string(buf, size_t(n));
  };
  // This is the printed form, with its quotation marks. The table below strips them: "/home/u/x"
  // prints as 11 characters, and substr(1, 9) gives the bare name.
  std::string home = eval("(expand-file-name \"~/x\")");
  // A number as third argument treats the target as typed by a user, expanding "~" and removing
  // the "/:" quote; with nil or t the text is stored untouched. The link "rel" made by the first
  // row is used again after the loop.
  struct {
    const char *form, *name;
    std::string target;
  } links[] = {
      {"(make-symbolic-link \"reg\" \"%s/rel\")", "rel", "reg"},               // relative stays relative
      {"(make-symbolic-link \"/:reg\" \"%s/quoted\" 1)", "quoted", "reg"},     // typed: "/:" quotes
      {"(make-symbolic-link \"/:reg\" \"%s/verbatim\" t)", "verbatim", "/:reg"},  // given: as it is
      {"(make-symbolic-link \"~/x\" \"%s/home\" 1)", "home", home.substr(1, home.size() - 2)},
      {"(make-symbolic-link \"~/x\" \"%s/tilde\")", "tilde", "~/x"},
      {"(make-symbolic-link \"sub/name\" \"%s/\")", "name", "sub/name"},  // a directory receives the target's name
  };
  for (auto &l : links) {
    EXPECT_EQ(eval(l.form), "nil") << l.form;
    EXPECT_EQ(target(l.name), l.target) << l.form;
  }
  EXPECT_EQ(eval("(car (condition-case err (make-symbolic-link \"a\" \"%s/rel\") (error err)))"),
            "file-already-exists");
  EXPECT_EQ(eval("(make-symbolic-link \"other\" \"%s/rel\" t)"), "nil");
  EXPECT_EQ(target("rel"), "other");
  EXPECT_EQ(eval("(make-symbolic-link 'x \"%s/y\")"), "error (wrong-type-argument stringp x)");
}

// Covers the single-step operations beneath the user-level commands, including their type checks.
TEST_F(CopyTree, InternalPrimitives) {
  make("reg", "data");
  // The rows are one sequence and must stay in order: "new" is made, refused a second time, given
  // a subdirectory that blocks its removal, emptied, removed, and then found missing.
  struct {
    const char *form, *value;
  } cases[] = {
      {"(make-directory-internal \"%s/new\")", "nil"},
      {"(make-directory-internal \"%s/new\")", "error (file-already-exists \"File exists\" \"%s/new\")"},
      {"(make-directory-internal \"%s/no/new\")",
       "error (file-missing \"Creating directory\" \"No such file or directory\" \"%s/no/new\")"},
      {"(make-directory-internal \"%s/new/sub/\")", "nil"},
      {"(delete-directory-internal \"%s/new\")",
       "error (file-error \"Removing directory\" \"Directory not empty\" \"%s/new\")"},
      {"(delete-directory-internal \"%s/new/sub/\")", "nil"},
      {"(delete-directory-internal \"%s/new\")", "nil"},
      {"(delete-directory-internal \"%s/new\")",
       "error (file-missing \"Removing directory\" \"No such file or directory\" \"%s/new\")"},
      {"(delete-directory-internal \"%s/reg\")",
       "error (file-error \"Removing directory\" \"Not a directory\" \"%s/reg\")"},
      {"(delete-file-internal \"%s/reg\")", "nil"},
      {"(delete-file-internal \"%s/reg\")", "nil"},  // already gone: no error
      {"(delete-file-internal \"%s\")", "error (file-error \"Removing old name\" \"Is a directory\" \"%s\")"},
      {"(make-directory-internal 1)", "error (wrong-type-argument stringp 1)"},
      {"(delete-directory-internal nil)", "error (wrong-type-argument stringp nil)"},
      {"(delete-file-internal nil)", "error (wrong-type-argument stringp nil)"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(eval(c.form), subst(c.value)) << c.form;
  }
  EXPECT_FALSE(exists("reg"));
  // The auto-save code's mask keeps its directory private.
  auto_saving_dir_umask = 077;
  EXPECT_EQ(eval("(make-directory-internal \"%s/private\")"), "nil");
  // The mask 077 takes away every permission for group and others, which leaves 0700.
  EXPECT_EQ(status("private").st_mode & 0777, 0700u);
}

// Calls the C++ function directly, with error_from giving nil when it returns normally and the
// error object when it signals.
TEST_F(CopyTree, AskingBeforeReplacing) {
  make("reg", "data");
  ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
  lisp_object reg = build_string(path("reg").c_str()), dir = build_string(path("dir").c_str());
  lisp_object free_name = build_string(path("free").c_str());
  // A free name asks nothing; a directory is never replaced.
  EXPECT_EQ(repr(error_from([&] { barf_or_query_if_file_exists(free_name, false, "do it", true, false); })), "nil");
  EXPECT_EQ(repr(error_from([&] { barf_or_query_if_file_exists(dir, false, "do it", true, false); })),
            "(file-error \"File is a directory\" \"" + path("dir") + "\")");
  // The quick question takes y or n, and asks again after anything else.
  answers("\"maybe\" \"Y\"");
  // The quick question looks at one character: "maybe" gives m, which is not an answer, and then
  // "Y" is accepted in upper case. The prompts are listed newest first, so the repeated question
  // with "Please answer y or n." comes before the original one.
  EXPECT_EQ(repr(error_from([&] { barf_or_query_if_file_exists(reg, false, "do it", true, true); })), "nil");
  EXPECT_EQ(eval("copy-test-prompts"), "(\"Please answer y or n.  File " + path("reg") +
                                           " already exists; do it anyway? (y or n) \" \"File " + path("reg") +
                                           " already exists; do it anyway? (y or n) \")");
  answers("\"n\"");
  EXPECT_EQ(repr(error_from([&] { barf_or_query_if_file_exists(reg, true, "do it", true, true); })),
            "(file-already-exists \"File already exists\" \"" + path("reg") + "\")");
  // Not interactive: no question at all.
  answers("\"y\"");
  // The queued "y" would let the replacement go ahead if it were read, so the error together with
  // the empty prompt list shows that nobody was asked.
  EXPECT_EQ(repr(error_from([&] { barf_or_query_if_file_exists(reg, false, "do it", false, true); })),
            "(file-already-exists \"File already exists\" \"" + path("reg") + "\")");
  EXPECT_EQ(eval("copy-test-prompts"), "nil");
}

// A file name handler must get the operation before any real file is touched: the names under dir_
// in the table are never created, yet each form returns the handler's value.
TEST_F(CopyTree, HandlersAnswerFirst) {
  // After both levels of quoting the pattern is \`/remote:, which matches only at the start of a
  // name. The handler returns the name itself for expand-file-name, because the result has to be
  // usable as a file name; for other operations it returns a list showing the operation and its
  // arguments.
  eval("(setq file-name-handler-alist (list (cons \"\\\\`/remote:\" (lambda (op &rest args) (if (eq op 'expand-file-name) (car args) (list 'handled op args))))))");
  // The expected lists spell out optional arguments that the form left off: they reach the handler
  // as nil, so copy-file always passes six.
  struct {
    const char *form, *value;
  } cases[] = {
      {"(copy-file \"/remote:a\" \"%s/b\" t)", "(handled copy-file (\"/remote:a\" \"%s/b\" t nil nil nil))"},
      {"(copy-file \"%s/a\" \"/remote:b\")", "(handled copy-file (\"%s/a\" \"/remote:b\" nil nil nil nil))"},
      {"(rename-file \"%s/a\" \"/remote:b\" 1)", "(handled rename-file (\"%s/a\" \"/remote:b\" 1))"},
      {"(add-name-to-file \"/remote:a\" \"%s/b\")", "(handled add-name-to-file (\"/remote:a\" \"%s/b\" nil))"},
      {"(make-symbolic-link \"t\" \"/remote:l\")", "(handled make-symbolic-link (\"t\" \"/remote:l\" nil))"},
      {"(make-directory \"/remote:d\" t)", "(handled make-directory (\"/remote:d\" t))"},
      {"(delete-file \"/remote:f\")", "(handled delete-file (\"/remote:f\" nil))"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(eval(c.form), subst(c.value)) << c.form;
  }
  // The target's handler is not asked about a link: only the link's name counts.
  EXPECT_EQ(eval("(make-symbolic-link \"/remote:t\" \"%s/l\")"), "nil");
  // TearDown does not reset this variable, and the handler would otherwise stay in force for later
  // tests in the same process.
  eval("(setq file-name-handler-alist nil)");
}

}  // namespace
