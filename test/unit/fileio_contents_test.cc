// Reading and writing file contents where the system is the hard part:
// pipes (FIFOs) fed by another thread, and writes whose system calls are
// made to fail (short writes, ENOSPC, EIO, failing fsync or close).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "coding_util.h"
#include "insdel.h"
#include "eval.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "sysdep.h"

namespace {

void record_unwind_current_buffer_for_test(lisp_object buf) {
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  Fset_buffer(buf);
}

class FileContents : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    static bool loaded = false;
    if (!loaded) {
      // The coding systems a write chooses from are defined by shipped Lisp.
      Vload_path = list1(build_string(RERID_SOURCE_DIR "/lisp"));
      Vcharset_map_path = list1(build_string(RERID_BUILD_DIR "/etc/charsets"));
      lisp_object err = error_from([] {
        for (const char *file : {"macroexp", "base", "charsets", "codings"}) Fload(build_string(file), Qnil, Qt, Qnil, Qnil);
      });
      ASSERT_TRUE(NILP(err)) << repr(err);
      loaded = true;
    }
    signal(SIGPIPE, SIG_IGN);
    char tmpl[] = "/tmp/rerid-contents-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    // The test's own lock-file namer, whatever the library's is.
    eval("(fset 'make-lock-file-name (function (lambda (f) (concat f \".lock\"))))");
  }
  void TearDown() override {
    sysdep_inject_fault(INJECT_EIO, 0);
    run_command("rm -rf '" + dir_ + "'");
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  // TEXT with every %F replaced by the quoted file name of NAME.
  std::string eval(std::string text, const std::string &name = "") {
    for (size_t at; (at = text.find("%F")) != std::string::npos;) text.replace(at, 2, "\"" + path(name) + "\"");
    return value_or_error(text.c_str());
  }
  // Feed BYTES into the FIFO from another thread, then close it.
  std::thread feed(const std::string &bytes) {
    return std::thread([this, bytes] {
      int fd = open(path("fifo").c_str(), O_WRONLY);
      if (fd < 0) return;
      ssize_t n = write(fd, bytes.data(), bytes.size());
      (void)n;
      close(fd);
    });
  }
  std::string dir_;
};

TEST_F(FileContents, ReadingAPipe) {
  struct {
    const char *form;
    const char *want;
  } cases[] = {
      // The whole output, whatever its length.
      {"(list (cdr (insert-file-contents %F)) (buffer-string))", "((10) \"0123456789\")"},
      // END limits the read.
      {"(list (cdr (insert-file-contents %F nil nil 4)) (buffer-string))", "((4) \"0123\")"},
      // REPLACE `if-regular' deletes the accessible portion and inserts.
      {"(progn (insert \"old\") (list (cdr (insert-file-contents %F nil nil nil 'if-regular)) (buffer-string)))",
       "((10) \"0123456789\")"},
  };
  for (auto &c : cases) {
    std::thread writer = feed("0123456789");
    std::string form = std::string("(save-current-buffer (set-buffer (get-buffer-create (generate-new-buffer-name "
                                   "\"pipe\"))) ") + c.form + ")";
    EXPECT_EQ(eval(form, "fifo"), c.want) << c.form;
    writer.join();
  }
}

TEST_F(FileContents, PipeRefusals) {
  // Refused before anything is read: the writer is let go by a reader.
  struct {
    const char *form;
    const char *want;
  } cases[] = {
      {"(insert-file-contents %F nil 2)", "error (file-error \"cannot use a start position in a non-seekable "
                                          "file/device\" \"%F\")"},
      {"(progn (insert \"x\") (insert-file-contents %F nil nil nil t))", "error (file-error \"not a regular file\" "
                                                                          "\"%F\")"},
  };
  for (auto &c : cases) {
    std::thread writer = feed("data");
    std::string want = c.want;
    want.replace(want.find("%F"), 2, path("fifo"));
    EXPECT_EQ(eval(std::string("(save-current-buffer (set-buffer (get-buffer-create \"refuse\")) (erase-buffer) ") +
                       c.form + ")",
                   "fifo"),
              want);
    int fd = open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (fd >= 0) close(fd);
  }
  // Visiting a pipe: the text comes in and the buffer visits it, then the signal.
  std::thread writer = feed("seen");
  EXPECT_EQ(eval("(save-current-buffer (set-buffer (get-buffer-create \"visit-pipe\")) "
                 "(list (condition-case e (insert-file-contents %F t) (file-error (nth 1 e))) "
                 "(buffer-string) (equal buffer-file-name %F) (buffer-modified-p)))",
                 "fifo"),
            "(\"not a regular file\" \"seen\" t nil)");
  writer.join();
}

TEST_F(FileContents, QuitWhileReadingAPipeKeepsWhatCame) {
  std::thread writer([this] {
    int fd = open(path("fifo").c_str(), O_WRONLY);
    if (fd < 0) return;
    ssize_t n = write(fd, "abc", 3);
    // Once the reader has taken "abc", it sees the quit before its next read.
    for (int queued = 1; ioctl(fd, FIONREAD, &queued) == 0 && queued > 0;) usleep(1000);
    Vquit_flag = Qt;
    n = write(fd, "def", 3);
    (void)n;
    close(fd);
  });
  std::string got = eval(
      "(save-current-buffer (set-buffer (get-buffer-create \"quit-pipe\")) "
      "(list (condition-case e (progn (insert-file-contents %F) 'no-quit) (quit 'quit)) (buffer-string)))",
      "fifo");
  writer.join();
  Vquit_flag = Qnil;
  EXPECT_TRUE(got == "(quit \"abc\")" || got == "(quit \"abcdef\")") << got;
}

TEST_F(FileContents, WritingToAPipeSyncsQuietly) {
  // fsync of a pipe fails with EINVAL, which is no write error.
  std::string read_back;
  std::thread reader([this, &read_back] {
    int fd = open(path("fifo").c_str(), O_RDONLY);
    char buf[64];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) read_back.append(buf, size_t(n));
    close(fd);
  });
  EXPECT_EQ(eval("(let ((write-region-inhibit-fsync nil)) (write-region \"piped\" nil %F nil 'quiet))", "fifo"), "nil");
  reader.join();
  EXPECT_EQ(read_back, "piped");
}

TEST_F(FileContents, FailedWritesSignalReleaseTheLockAndRecordTheTime) {
  struct {
    sysdep_injected_fault kind;
    const char *region;  // "1 1" writes nothing: the first failing call is the fsync or the close
    bool sync;
    const char *message;
  } cases[] = {
      {INJECT_SHORT_WRITE, "nil nil", false, "Input/output error"},
      {INJECT_ENOSPC, "nil nil", false, "No space left on device"},
      {INJECT_EIO, "nil nil", false, "Input/output error"},
      {INJECT_EIO, "1 1", true, "Input/output error"},         // fsync
      {INJECT_ENOSPC, "1 1", false, "No space left on device"},  // close
  };
  for (auto &c : cases) {
    std::string form = std::string("(save-current-buffer (set-buffer (get-buffer-create (generate-new-buffer-name "
                                   "\"failing\"))) (insert \"abcdef\") (let ((write-region-inhibit-fsync ") +
                       (c.sync ? "nil" : "t") + ")) (list (condition-case e (write-region " + c.region +
                       " %F nil t) (file-error (list (car e) (nth 1 "
                       "e) (nth 2 e)))) (file-locked-p %F) (verify-visited-file-modtime) (buffer-modified-p))))";
    sysdep_inject_fault(c.kind, 1);
    std::string got = eval(form, "written");
    sysdep_inject_fault(c.kind, 0);
    EXPECT_EQ(got, std::string("((file-error \"Write error\" \"") + c.message + "\") nil t t)") << c.kind << c.region;
  }
}

// A buffer larger than one encoding piece comes out as iconv writes it.
TEST_F(FileContents, LargeBufferInUtf16EqualsIconv) {
  constexpr int N = 20000000;
  std::vector<int> chars(N);
  for (int i = 0; i < N; i++) chars[i] = i % 7 == 0 ? 0x3042 + i % 50 : i % 7 == 1 ? 0xE9 : 'a' + i % 26;
  std::string utf8;
  for (int c : chars) {
    unsigned char buf[MAX_MULTIBYTE_LENGTH];
    int len = CHAR_STRING(c, buf);
    utf8.append(reinterpret_cast<char *>(buf), size_t(len));
  }
  lisp_object buf = Fget_buffer_create(build_string("large-utf-16"), Qnil);
  ptrdiff_t count = specpdl_depth();
  record_unwind_current_buffer_for_test(buf);
  insert(utf8.data(), ptrdiff_t(utf8.size()));
  utf8.clear();
  EXPECT_EQ(eval("(let ((coding-system-for-write 'utf-16le)) (write-region nil nil %F nil 'quiet))", "large"), "nil");
  unbind_to(count, Qnil);
  Fkill_buffer(buf);
  std::string want = iconv_bytes("UTF-16LE", chars);
  struct stat st;
  ASSERT_EQ(stat(path("large").c_str(), &st), 0);
  ASSERT_EQ(st.st_size, off_t(want.size()));
  std::string got(want.size(), '\0');
  int fd = open(path("large").c_str(), O_RDONLY);
  ASSERT_EQ(read(fd, got.data(), got.size()), ssize_t(got.size()));
  close(fd);
  EXPECT_TRUE(got == want);
}

// A buffer whose last auto-save took too long rests for 1200 seconds,
// unless the failure is cleared.
TEST_F(FileContents, SlowAutoSavesRest) {
  eval("(progn (set-buffer (get-buffer-create \"resting\")) (erase-buffer) "
       "(setq buffer-auto-save-file-name %F) (insert \"text\"))",
       "#resting#");
  buffer *b = XBUFFER(Fget_buffer(build_string("resting")));
  struct {
    // Seconds since the failure (0: none recorded), a minute clear of the
    // 20-minute rest so a slow, loaded run cannot cross it.
    intptr_t ago;
    bool clear;
    bool saved;
  } cases[] = {{100, false, false}, {1140, false, false}, {1300, false, true}, {100, true, true}, {0, false, true}};
  for (auto &c : cases) {
    unlink(path("#resting#").c_str());
    eval("(save-current-buffer (set-buffer \"resting\") (insert \"+\"))");
    b->auto_save_failure_time = c.ago ? time(nullptr) - c.ago : 0;
    if (c.clear) eval("(save-current-buffer (set-buffer \"resting\") (clear-buffer-auto-save-failure))");
    eval("(let ((auto-save-list-file-name nil)) (do-auto-save t))");
    EXPECT_EQ(access(path("#resting#").c_str(), F_OK) == 0, c.saved) << c.ago << " " << c.clear;
  }
  eval("(kill-buffer \"resting\")");
}

}  // namespace
