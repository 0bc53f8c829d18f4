// The support routines: version order, temporary names, mode strings, double
// text, timespecs and clocks, processor counts, file-system usage, ASCII case
// folding, checked stream closing and link reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "boottime.h"
#include "c-strcase.h"
#include "careadlinkat.h"
#include "child_process.h"
#include "close-stream.h"
#include "dtoastr.h"
#include "filemode.h"
#include "filevercmp.h"
#include "fsusage.h"
#include "nproc.h"
#include "tempname.h"
#include "timespec.h"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// A fresh directory made by gen_tempname itself, removed with its contents.
class TempDir : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/rerid-support-XXXXXX";
    ASSERT_EQ(gen_tempname(tmpl, 0, 0, GT_DIR), 0) << strerror(errno);
    dir = tmpl;
  }
  void TearDown() override {
    if (!dir.empty()) {
      ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }
  }
  std::string path(const std::string &name) const { return dir + "/" + name; }
};

TEST(FileVerCmp, Order) {
  struct {
    const char *a, *b;
    int want;
  } cases[] = {
    {"", "", 0},          {"", "a", -1},         {"", ".", -1},
    {".", "..", -1},      {"..", ".a", -1},      {".a", "a", -1},
    {".z", "a", -1},      {".a", ".b", -1},      {"a", "a", 0},
    {"a1", "a01", 0},     {"a2", "a10", -1},     {"x.5", "x.10", -1},
    {"foo-1.9", "foo-1.10", -1},                 {"1.0~rc1", "1.0", -1},
    {"a.txt", "a1.txt", -1},                     {"foo.tar.gz", "foo.tgz", -1},
    {"abc~", "abc", -1},  {"a~", "a", -1},       {"file.txt~", "file.txt", -1},
    {"B", "a", -1},       {"a-1", "a_1", -1},    {"a.b", "a-b", -1},
    {"1.2.3", "1.2.10", -1},                     {"8.tgz", "10.tgz", -1},
    {"app-1.0.tar.gz", "app-1.0.1.tar.gz", -1},  {"a.tar", "a.zip", -1},
    {"a..b", "a.-", -1},  // the suffix ".b" starts at the second dot
    {"a.b.", "a.b", 1},   // a trailing dot ends no suffix
    {"x9y", "x10", -1},   {"z", "a1", 1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(sign(filevercmp(c.a, c.b)), c.want) << '"' << c.a << "\" vs \"" << c.b << '"';
    EXPECT_EQ(sign(filevercmp(c.b, c.a)), -c.want) << '"' << c.b << "\" vs \"" << c.a << '"';
  }
}

TEST(FileVerCmp, ExplicitLengths) {
  EXPECT_LT(filenvercmp("a10", 2, "a9", -1), 0);   // "a1" < "a9"
  EXPECT_GT(filenvercmp("a10z", 3, "a9", 2), 0);   // "a10" > "a9"
  EXPECT_LT(filenvercmp("a\0b", 3, "a\0c", 3), 0);  // bytes past a NUL still count
  EXPECT_GT(filenvercmp("a\0", 2, "a", 1), 0);
  EXPECT_EQ(filenvercmp("abc", 0, "", -1), 0);
}

TEST(FileVerCmp, SortsAListOfNames) {
  std::vector<std::string> want = {
    ".", "..", ".bashrc", ".profile", "README", "a", "a1", "a2", "a10", "a10.txt~",
    "a10.txt", "b-1.9.tar.gz", "b-1.10.tar.gz", "b-1.10.1.tar.gz"};
  std::vector<std::string> names = want;
  std::mt19937 rng(7);
  std::shuffle(names.begin(), names.end(), rng);
  std::sort(names.begin(), names.end(), [](const std::string &x, const std::string &y) {
    return filevercmp(x.c_str(), y.c_str()) < 0;
  });
  EXPECT_EQ(names, want);
}

TEST_F(TempDir, GenTempnameMakesFilesDirectoriesAndNames) {
  std::string t = path("fooXXXXXX.tmp");
  std::vector<char> tmpl(t.begin(), t.end());
  tmpl.push_back('\0');
  errno = 4242;
  int fd = gen_tempname(tmpl.data(), 4, O_WRONLY | O_CLOEXEC, GT_FILE);
  ASSERT_GE(fd, 0) << strerror(errno);
  EXPECT_EQ(errno, 4242);  // success leaves errno as it was
  std::string name(tmpl.data());
  ASSERT_EQ(name.size(), t.size());
  EXPECT_EQ(name.substr(0, t.size() - 10), t.substr(0, t.size() - 10));
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  for (size_t i = t.size() - 10; i < t.size() - 4; i++) EXPECT_TRUE(isalnum(name[i])) << name;
  EXPECT_EQ(write(fd, "x", 1), 1);  // opened read-write whatever access mode was asked
  char c;
  EXPECT_EQ(pread(fd, &c, 1, 0), 1);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  close(fd);

  std::string d = path("dirXXXXXX");
  std::vector<char> dt(d.begin(), d.end());
  dt.push_back('\0');
  ASSERT_EQ(gen_tempname(dt.data(), 0, 0, GT_DIR), 0);
  ASSERT_EQ(stat(dt.data(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  std::string n = path("nameXXXXXX");
  std::vector<char> nt(n.begin(), n.end());
  nt.push_back('\0');
  ASSERT_EQ(gen_tempname(nt.data(), 0, 0, GT_NOCREATE), 0);
  EXPECT_NE(std::string(nt.data()), n);
  EXPECT_NE(lstat(nt.data(), &st), 0);
}

TEST(TempName, BadTemplates) {
  for (auto [t, suffix] : {std::pair{"fooXXXXX", 0}, {"fooXXXXXX.tmp", 3}, {"XXXXX", 0},
                           {"fooXXXXXXtmp", 4}, {"", 0}}) {
    std::string s = t;
    errno = 0;
    EXPECT_EQ(gen_tempname(s.data(), suffix, 0, GT_NOCREATE), -1) << t;
    EXPECT_EQ(errno, EINVAL) << t;
    EXPECT_EQ(s, t);
  }
}

struct try_log {
  int calls = 0;
  int busy = 0;    // answer EEXIST this many times
  int fail = 0;    // then this errno, 0 for success
  std::vector<std::string> names;
};

int logging_try(char *name, void *arg) {
  auto *log = static_cast<try_log *>(arg);
  log->calls++;
  log->names.push_back(name);
  if (log->calls <= log->busy) {
    errno = EEXIST;
    return -1;
  }
  if (log->fail) {
    errno = log->fail;
    return -1;
  }
  return 7;
}

TEST(TempName, TryFunctionOutcomes) {
  char tmpl[] = "tXXXXXX";
  try_log busy_then_ok;
  busy_then_ok.busy = 5;
  EXPECT_EQ(try_tempname(tmpl, 0, &busy_then_ok, logging_try), 7);
  EXPECT_EQ(busy_then_ok.calls, 6);
  std::sort(busy_then_ok.names.begin(), busy_then_ok.names.end());
  EXPECT_EQ(std::unique(busy_then_ok.names.begin(), busy_then_ok.names.end()),
            busy_then_ok.names.end());  // a new name for every attempt

  try_log refused;
  refused.fail = EACCES;
  strcpy(tmpl, "tXXXXXX");
  EXPECT_EQ(try_tempname(tmpl, 0, &refused, logging_try), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(refused.calls, 1);  // only EEXIST asks for another name

  try_log always_busy;
  always_busy.busy = INT_MAX;
  strcpy(tmpl, "tXXXXXX");
  EXPECT_EQ(try_tempname(tmpl, 0, &always_busy, logging_try), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(always_busy.calls, 62 * 62 * 62);
}

TEST(TempName, CharactersAreSpreadOverTheAlphabet) {
  int seen[256] = {};
  for (int i = 0; i < 2000; i++) {
    char tmpl[] = "XXXXXX";
    ASSERT_EQ(gen_tempname(tmpl, 0, 0, GT_NOCREATE), 0);
    for (char c : std::string(tmpl)) seen[(unsigned char)c]++;
  }
  int distinct = 0;
  for (int c = 0; c < 256; c++)
    if (seen[c]) {
      EXPECT_TRUE(isalnum(c)) << c;
      distinct++;
      EXPECT_GT(seen[c], 100) << char(c);  // 12000 draws over 62 letters: about 194 each
    }
  EXPECT_EQ(distinct, 62);
}

TEST(FileMode, Strmode) {
  struct {
    mode_t mode;
    const char *want;
  } cases[] = {
    {S_IFDIR | 01777, "drwxrwxrwt "}, {S_IFDIR | 01770, "drwxrwx--T "},
    {S_IFREG | 04644, "-rwSr--r-- "}, {S_IFREG | 04755, "-rwsr-xr-x "},
    {S_IFREG | 02750, "-rwxr-s--- "}, {S_IFREG | 02740, "-rwxr-S--- "},
    {S_IFREG | 0, "---------- "},     {S_IFLNK | 0777, "lrwxrwxrwx "},
    {S_IFCHR | 0620, "crw--w---- "},  {S_IFBLK | 0660, "brw-rw---- "},
    {S_IFIFO | 0644, "prw-r--r-- "},  {S_IFSOCK | 0755, "srwxr-xr-x "},
    {07777, "?rwsrwsrwt "},
  };
  for (const auto &c : cases) {
    char out[12];
    memset(out, '#', sizeof out);
    strmode(c.mode, out);
    EXPECT_EQ(out[11], '\0');
    EXPECT_STREQ(out, c.want) << std::oct << c.mode;
  }
}

TEST_F(TempDir, FilemodestringOfARealDirectory) {
  std::string d = path("d");
  ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  ASSERT_EQ(chmod(d.c_str(), 02751), 0);
  struct stat st;
  ASSERT_EQ(stat(d.c_str(), &st), 0);
  char out[12];
  filemodestring(&st, out);
  EXPECT_STREQ(out, "drwxr-s--x ");
}

TEST(Dtoastr, ShortestOfTheFewPrecisions) {
  struct {
    double x;
    const char *want;
  } cases[] = {
    {0.0001, "0.0001"},
    {0.1, "0.1"},
    {1e21, "1e+21"},
    {1e23, "1e+23"},
    {1.0 / 3, "0.3333333333333333"},
    {0.1 + 0.2, "0.30000000000000004"},
    {100.0, "100"},
    {0.0, "0"},
    {-0.0, "-0"},
    {123456789012345680.0, "1.2345678901234568e+17"},
    {DBL_MIN, "2.2250738585072014e-308"},
    {DBL_MAX, "1.7976931348623157e+308"},
    {1e-310, "1e-310"},  // subnormal: fewer digits suffice
    {4.9406564584124654e-324, "5e-324"},
    {-2.5e-320, "-2.5e-320"},
    {INFINITY, "inf"},
    {-INFINITY, "-inf"},
  };
  for (const auto &c : cases) {
    char buf[64];
    int n = dtoastr(buf, sizeof buf, 0, 0, c.x);
    EXPECT_STREQ(buf, c.want);
    EXPECT_EQ(n, int(strlen(c.want))) << c.want;
  }
}

TEST(Dtoastr, FlagsAndWidth) {
  struct {
    int flags, width;
    double x;
    const char *want;
  } cases[] = {
    {DTOASTR_LEFT_JUSTIFY, 6, 0.5, "0.5   "},
    {0, 6, 0.5, "   0.5"},
    {DTOASTR_ALWAYS_SIGNED, 0, 0.5, "+0.5"},
    {DTOASTR_SPACE_POSITIVE, 0, 0.5, " 0.5"},
    {DTOASTR_ZERO_PAD, 6, -0.5, "-000.5"},
    {DTOASTR_UPPER_CASE, 0, 1e21, "1E+21"},
    {DTOASTR_UPPER_CASE | DTOASTR_ALWAYS_SIGNED, 0, 1.0 / 3, "+0.3333333333333333"},
  };
  for (const auto &c : cases) {
    char buf[64];
    EXPECT_EQ(dtoastr(buf, sizeof buf, c.flags, c.width, c.x), int(strlen(c.want)));
    EXPECT_STREQ(buf, c.want);
  }
}

TEST(Dtoastr, SmallBufferGetsTheFullLength) {
  char buf[4];
  EXPECT_EQ(dtoastr(buf, sizeof buf, 0, 0, 1.0 / 3), 19);  // "%.17g" reported, text cut
  EXPECT_STREQ(buf, "0.3");
  EXPECT_EQ(dtoastr(buf, sizeof buf, 0, 0, 0.5), 3);
  EXPECT_STREQ(buf, "0.5");
}

TEST(Dtoastr, RandomDoublesReadBack) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 20000; i++) {
    uint64_t bits = rng();
    double x;
    memcpy(&x, &bits, sizeof x);
    if (std::isnan(x)) continue;
    char buf[40];
    int n = dtoastr(buf, sizeof buf, 0, 0, x);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, 25) << buf;
    double back = strtod(buf, nullptr);
    ASSERT_EQ(memcmp(&back, &x, sizeof x), 0) << buf;
  }
}

constexpr time_t TMAX = std::numeric_limits<time_t>::max();
constexpr time_t TMIN = std::numeric_limits<time_t>::min();

void expect_ts(struct timespec got, time_t s, long ns, const std::string &what) {
  EXPECT_EQ(got.tv_sec, s) << what;
  EXPECT_EQ(got.tv_nsec, ns) << what;
}

TEST(Timespec, FromDouble) {
  struct {
    double x;
    time_t s;
    long ns;
  } cases[] = {
    {-1.5, -2, 500000000},   {1.0000000001, 1, 1},      {0.0, 0, 0},
    {0.5, 0, 500000000},     {-0.25, -1, 750000000},    {1e-10, 0, 1},
    {NAN, TMIN, 0},          {-1e300, TMIN, 0},         {-0x1p63, TMIN, 0},
    {0x1p63, TMAX, 999999999}, {1e300, TMAX, 999999999}, {INFINITY, TMAX, 999999999},
    {-INFINITY, TMIN, 0},    {1700000000.25, 1700000000, 250000000},
  };
  for (const auto &c : cases) expect_ts(dtotimespec(c.x), c.s, c.ns, std::to_string(c.x));
}

TEST(Timespec, SaturatedArithmetic) {
  struct {
    char op;
    struct timespec a, b;
    time_t s;
    long ns;
  } cases[] = {
    {'+', {1, 600000000}, {2, 600000000}, 4, 200000000},
    {'+', {TMAX, 999999999}, {0, 1}, TMAX, 999999999},
    {'+', {TMAX, 0}, {TMAX, 0}, TMAX, 999999999},
    {'+', {TMIN, 0}, {-1, 0}, TMIN, 0},
    {'+', {TMIN, 600000000}, {-1, 600000000}, TMIN, 200000000},  // the carry brings it back
    {'+', {TMAX - 1, 500000000}, {0, 600000000}, TMAX, 100000000},
    {'-', {0, 0}, {0, 1}, -1, 999999999},
    {'-', {5, 100}, {2, 200}, 2, 999999900},
    {'-', {TMIN, 0}, {0, 1}, TMIN, 0},
    {'-', {TMIN + 1, 0}, {1, 1}, TMIN, 0},
    {'-', {TMAX, 0}, {-1, 0}, TMAX, 999999999},
    {'-', {TMIN, 0}, {TMIN, 0}, 0, 0},
  };
  for (const auto &c : cases) {
    struct timespec r = c.op == '+' ? timespec_add(c.a, c.b) : timespec_sub(c.a, c.b);
    expect_ts(r, c.s, c.ns,
              std::to_string(c.a.tv_sec) + c.op + std::to_string(c.b.tv_sec));
  }
}

TEST(Timespec, Clocks) {
  time_t before = time(nullptr);
  struct timespec a;
  gettime(&a);
  struct timespec b = current_timespec();
  time_t after = time(nullptr);
  EXPECT_LE(before, a.tv_sec);
  // time() reads a coarser clock that may lag the precise one by a tick.
  EXPECT_LE(b.tv_sec, after + 1);
  EXPECT_TRUE(a.tv_nsec >= 0 && a.tv_nsec < 1000000000);
  struct timespec d = timespec_sub(b, a);
  EXPECT_GE(d.tv_sec, 0);  // the clock does not run backwards between the calls
}

TEST(BootTime, KnownCachedAndInThePast) {
  struct timespec t1, t2;
  ASSERT_EQ(get_boot_time(&t1), 0);
  ASSERT_EQ(get_boot_time(&t2), 0);
  EXPECT_EQ(t1.tv_sec, t2.tv_sec);
  EXPECT_EQ(t1.tv_nsec, t2.tv_nsec);
  EXPECT_GT(t1.tv_sec, 631152000);  // after 1990
  EXPECT_LE(t1.tv_sec, time(nullptr));
  EXPECT_TRUE(t1.tv_nsec >= 0 && t1.tv_nsec < 1000000000);
}

// Sets or clears the OpenMP variables for one scope.
struct omp_env {
  omp_env(const char *threads, const char *limit) {
    set("OMP_NUM_THREADS", threads);
    set("OMP_THREAD_LIMIT", limit);
  }
  ~omp_env() {
    unsetenv("OMP_NUM_THREADS");
    unsetenv("OMP_THREAD_LIMIT");
  }
  static void set(const char *name, const char *v) {
    if (v)
      setenv(name, v, 1);
    else
      unsetenv(name);
  }
};

TEST(NumProcessors, OpenMPOverrides) {
  unsigned long online = (unsigned long)std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  unsigned long configured = (unsigned long)std::max(1L, sysconf(_SC_NPROCESSORS_CONF));
  struct {
    const char *threads, *limit;
    nproc_query q;
    unsigned long want;
  } cases[] = {
    {nullptr, nullptr, NPROC_CURRENT_OVERRIDABLE, online},
    {" 4 ,8", nullptr, NPROC_CURRENT_OVERRIDABLE, 4},
    {"4x", nullptr, NPROC_CURRENT_OVERRIDABLE, online},
    {"+4", nullptr, NPROC_CURRENT_OVERRIDABLE, online},
    {"", nullptr, NPROC_CURRENT_OVERRIDABLE, online},
    {"0", nullptr, NPROC_CURRENT_OVERRIDABLE, online},
    {"\t16\n", nullptr, NPROC_CURRENT_OVERRIDABLE, 16},
    {"8", "3", NPROC_CURRENT_OVERRIDABLE, 3},
    {"2", "3", NPROC_CURRENT_OVERRIDABLE, 2},
    {nullptr, "1", NPROC_CURRENT_OVERRIDABLE, 1},
    {"99999999999999999999999", nullptr, NPROC_CURRENT_OVERRIDABLE, ULONG_MAX},
    {"4", "1", NPROC_CURRENT, online},  // only the overridable query reads them
    {"4", "1", NPROC_ALL, configured},
  };
  for (const auto &c : cases) {
    omp_env env(c.threads, c.limit);
    EXPECT_EQ(num_processors(c.q), c.want)
        << (c.threads ? c.threads : "(unset)") << " / " << (c.limit ? c.limit : "(unset)");
  }
}

TEST(FsUsage, StatOfARealFileSystem) {
  struct fs_usage u;
  ASSERT_EQ(get_fs_usage("/tmp", nullptr, &u), 0);
  EXPECT_GT(u.fsu_blocksize, 0u);
  EXPECT_GT(u.fsu_blocks, 0u);
  EXPECT_LE(u.fsu_bfree, u.fsu_blocks);
  if (!u.fsu_bavail_top_bit_set) {
    EXPECT_LE(u.fsu_bavail, u.fsu_bfree);
  }
  EXPECT_LE(u.fsu_ffree, u.fsu_files);
  errno = 0;
  EXPECT_EQ(get_fs_usage("/nonexistent/rerid", nullptr, &u), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(CStrcase, FoldsOnlyAsciiLetters) {
  struct {
    const char *a, *b;
    int want;
  } cases[] = {
    {"abc", "ABC", 0},
    {"Hello World", "hELLO wORLD", 0},
    {"I", "i", 0},
    {"a", "b", -1},
    {"ABC", "abd", -1},
    {"ab", "abc", -'c'},
    {"[", "a", '[' - 'a'},             // "[" follows "Z", but not "z"
    {"\xc3\xa9", "\xc3\x89", 0xa9 - 0x89},  // no folding beyond ASCII
    {"a\xff", "A\x01", 0xff - 0x01},      // bytes compare as unsigned
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c_strcasecmp(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(c_strcasecmp(c.b, c.a)), -sign(c.want));
  }
  EXPECT_EQ(c_strncasecmp("abcX", "ABCy", 3), 0);
  EXPECT_LT(c_strncasecmp("abcX", "ABCy", 4), 0);
  EXPECT_EQ(c_strncasecmp("a", "b", 0), 0);
  EXPECT_EQ(c_strncasecmp("ab", "AB", 100), 0);
}

TEST(CloseStream, ReportsLostOutput) {
  FILE *f = fopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  fputs("lost", f);
  errno = 0;
  EXPECT_EQ(close_stream(f), -1);
  EXPECT_EQ(errno, ENOSPC);

  f = fopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  setvbuf(f, nullptr, _IONBF, 0);
  EXPECT_EQ(fputs("lost", f), EOF);  // the error is seen now; the close itself succeeds
  errno = EIO;
  EXPECT_EQ(close_stream(f), -1);
  EXPECT_EQ(errno, 0);

  f = fopen("/dev/null", "w");
  ASSERT_NE(f, nullptr);
  fputs("kept", f);
  EXPECT_EQ(close_stream(f), 0);
}

// Runs BODY in a child whose standard output was closed before it started.
int exit_status_with_stdout_closed(int (*body)()) {
  pid_t pid = fork_flushed();
  if (pid == 0) {
    close(STDOUT_FILENO);
    _exit(body());
  }
  int status;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CloseStream, StdoutClosedBeforeStart) {
  EXPECT_EQ(exit_status_with_stdout_closed([] { return close_stream(stdout) == 0 ? 0 : 1; }), 0);
  // With output pending, the same EBADF is a failure.
  EXPECT_EQ(exit_status_with_stdout_closed([] {
              fputs("pending", stdout);
              return close_stream(stdout) == -1 && errno == EBADF ? 0 : 1;
            }),
            0);
}

struct counting_allocator {
  static std::vector<std::string> log;
  static size_t refuse_above;
  static int died;
  static void *allocate(size_t n) {
    log.push_back("allocate " + std::to_string(n));
    return n > refuse_above ? nullptr : malloc(n);
  }
  static void *reallocate(void *p, size_t n) {
    log.push_back("reallocate " + std::to_string(n));
    return realloc(p, n);
  }
  static void release(void *p) {
    log.push_back("free");
    free(p);
  }
  static void die(size_t n) { died = int(n); }
};
std::vector<std::string> counting_allocator::log;
size_t counting_allocator::refuse_above = SIZE_MAX;
int counting_allocator::died = 0;
const struct allocator counting = {counting_allocator::allocate, counting_allocator::reallocate,
                                   counting_allocator::release, counting_allocator::die};

TEST_F(TempDir, CareadlinkatReadsLinksOfAnyLength) {
  for (size_t len : {1, 1023, 1024, 1025, 2049, 3000, 4095}) {
    std::string target(len, 't');
    for (size_t i = 0; i < len; i += 200) target[i] = '/';
    std::string link = path("l" + std::to_string(len));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << strerror(errno);
    char *text = careadlinkat(AT_FDCWD, link.c_str(), nullptr, 0, nullptr, readlinkat);
    ASSERT_NE(text, nullptr) << len;
    EXPECT_EQ(std::string(text), target);
    free(text);

    char small[100];
    text = careadlinkat(AT_FDCWD, link.c_str(), small, sizeof small, nullptr, readlinkat);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), target);
    EXPECT_EQ(text == small, len < sizeof small);  // the caller's buffer when it fits
    if (text != small) free(text);
  }
  errno = 0;
  EXPECT_EQ(careadlinkat(AT_FDCWD, path("missing").c_str(), nullptr, 0, nullptr, readlinkat),
            nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(TempDir, CareadlinkatGrowsAndShrinksThroughTheAllocator) {
  std::string target(3000, 'x');
  std::string link = path("long");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  counting_allocator::log.clear();
  char *text = careadlinkat(AT_FDCWD, link.c_str(), nullptr, 0, &counting, readlinkat);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), target);
  // 1024 on the stack is full, 2049 is full, 4099 holds it and is cut to fit.
  EXPECT_EQ(counting_allocator::log,
            (std::vector<std::string>{"allocate 2049", "free", "allocate 4099",
                                      "reallocate 3001"}));
  free(text);

  std::string shortt = "short";
  ASSERT_EQ(symlink(shortt.c_str(), path("s").c_str()), 0);
  counting_allocator::log.clear();
  text = careadlinkat(AT_FDCWD, path("s").c_str(), nullptr, 0, &counting, readlinkat);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(counting_allocator::log, (std::vector<std::string>{"allocate 6"}));
  free(text);
}

// A link whose text always fills the buffer it is read into.
ssize_t endless_link(int, const char *, char *, size_t size) { return ssize_t(size); }
ssize_t failing_link(int, const char *, char *, size_t) {
  errno = EIO;
  return -1;
}

TEST(Careadlinkat, FailurePaths) {
  counting_allocator::log.clear();
  counting_allocator::refuse_above = 70000;
  counting_allocator::died = 0;
  errno = 0;
  EXPECT_EQ(careadlinkat(AT_FDCWD, "x", nullptr, 0, &counting, endless_link), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(counting_allocator::died, 131199);  // 1024 doubled (plus one) until refused
  counting_allocator::refuse_above = SIZE_MAX;

  // A buffer already past half the largest size cannot be doubled.
  char dummy[1];
  errno = 0;
  EXPECT_EQ(careadlinkat(AT_FDCWD, "x", dummy, SSIZE_MAX / 2 + 1, &counting, endless_link),
            nullptr);
  EXPECT_EQ(errno, ENAMETOOLONG);

  errno = 0;
  EXPECT_EQ(careadlinkat(AT_FDCWD, "x", nullptr, 0, nullptr, failing_link), nullptr);
  EXPECT_EQ(errno, EIO);
}

}  // namespace
