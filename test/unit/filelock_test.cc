// Lock files where the system decides: the regular-file form when symbolic
// links are refused, a boot time this process cannot know, and two editor
// processes taking one lock at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "alloc.h"
#include "child_process.h"
#include "filelock.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "rerid.h"

namespace {

class FileLock : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    char tmpl[] = "/tmp/rerid-lock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    filelock_inject_symlink_failure(0, 0);
    run_command("rm -rf '" + dir_ + "'");
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // This host as a lock records it.
  static std::string host() {
    if (!STRINGP(Vsystem_name)) return "";
    std::string h(SSDATA(Vsystem_name), size_t(SBYTES(Vsystem_name)));
    for (char &c : h)
      if (c == '@') c = '-';
    return h;
  }
  static std::string contents(const std::string &file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void put(const std::string &file, const std::string &text) { std::ofstream(file) << text; }
  std::string dir_;
};

TEST_F(FileLock, RegularFileFormWhenLinksAreRefused) {
  std::string lock = path(".#file");
  for (int err : {EPERM, ENOSYS, ENAMETOOLONG}) {
    filelock_inject_symlink_failure(err, 1);
    ASSERT_EQ(lock_file_1(lock.c_str(), false), 0) << err;
    struct stat st;
    ASSERT_EQ(lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    std::string text = contents(lock);
    EXPECT_EQ(text.find("@" + host() + "." + std::to_string(getpid())), text.find('@')) << text;
    EXPECT_EQ(current_lock_owner(nullptr, lock.c_str()), -2);
    // Without FORCE an existing lock stays; with it the lock is replaced.
    filelock_inject_symlink_failure(err, 1);
    EXPECT_EQ(lock_file_1(lock.c_str(), false), EEXIST);
    put(lock, "other@elsewhere.1");
    filelock_inject_symlink_failure(err, 2);
    EXPECT_EQ(lock_file_1(lock.c_str(), true), 0);
    EXPECT_EQ(current_lock_owner(nullptr, lock.c_str()), -2);
    ASSERT_EQ(unlink(lock.c_str()), 0);
  }
  // No temporary file is left behind.
  EXPECT_EQ(run_command("ls -A '" + dir_ + "'").out, "");
  // Another failure of the link is the result.
  filelock_inject_symlink_failure(EACCES, 1);
  EXPECT_EQ(lock_file_1(lock.c_str(), false), EACCES);
}

TEST_F(FileLock, UnknownBootTimeKeepsLiveLocks) {
  std::string lock = path(".#booted");
  // Process 1 lives; a boot time far from this system's is a reboot since.
  std::string text = "u@" + host() + ".1:12345";
  put(lock, text);
  unsigned char saved = gflags;
  gflags |= GFLAGS_DUMPING;  // no boot time is known while dumping
  EXPECT_EQ(current_lock_owner(nullptr, lock.c_str()), -1);
  gflags = saved;
  EXPECT_EQ(contents(lock), text);
  EXPECT_EQ(current_lock_owner(nullptr, lock.c_str()), 0);
  EXPECT_NE(access(lock.c_str(), F_OK), 0);
}

TEST_F(FileLock, TwoEditorsRaceForOneLock) {
  std::string file = path("raced"), go = path("go"), done = path("done");
  std::string form = "(progn (fset 'ask-user-about-lock (lambda (_f _o) nil))"
                     " (while (not (file-exists-p \"" + go + "\")))"
                     " (lock-file \"" + file + "\")"
                     // Standard error is not held back in a buffer.
                     " (message (if (eq (file-locked-p \"" + file + "\") t) \"OWNER\" \"OTHER\"))"
                     " (while (not (file-exists-p \"" + done + "\"))))";
  child_process a = start_child({rerid_path(), "--batch", "--eval", form});
  child_process b = start_child({rerid_path(), "--batch", "--eval", form});
  put(go, "");
  EXPECT_TRUE(read_until(a, "\n"));
  EXPECT_TRUE(read_until(b, "\n"));
  put(done, "");
  finish_child(a);
  finish_child(b);
  EXPECT_EQ(int(a.text == "OWNER\n") + int(b.text == "OWNER\n"), 1) << a.text << b.text;
  EXPECT_EQ(int(a.text == "OTHER\n") + int(b.text == "OTHER\n"), 1) << a.text << b.text;
}

}  // namespace
