// Start-up from damaged copies of the built dump: bit flips in every part
// of the file and truncations at many lengths end in a clean refusal or a
// start, never a signal or a hang; so do a FIFO and a directory given as the
// dump file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pdumper.h"

extern char **environ;

namespace {

constexpr const char *EVAL = "(princ (+ 1 2))";
constexpr int PARALLEL = 8;
constexpr int HANG_SECONDS = 60;  // far beyond any start; only a hang reaches it

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// One start of the program on a dump file, and how it ended.  The file is
// written just before the start and removed after it.
struct child_run {
  std::string what;  // the damage, for the failure message
  std::string dump;
  std::vector<std::pair<int64_t, int>> flips;  // byte offset, bit
  int64_t length = -1;                         // truncated to, or -1
  pid_t pid = 0;
  std::time_t started = 0;
  int status = 0;
  bool hung = false;
  std::string out, err;
};

void spawn(child_run &c, const std::string &dir, int index, const std::string *good) {
  std::string base = dir + "/run" + std::to_string(index);
  if (good) {
    c.dump = base + ".pdmp";
    std::string bytes = c.length >= 0 ? good->substr(0, size_t(c.length)) : *good;
    for (auto [at, bit] : c.flips) bytes[size_t(at)] = char(bytes[size_t(at)] ^ (1 << bit));
    write_file(c.dump, bytes);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string program = std::string(RERID_BUILD_DIR) + "/rerid";
  std::vector<std::string> args = {program, "--dump-file", c.dump, "--batch", "--eval", EVAL};
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ASSERT_EQ(posix_spawn(&c.pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  c.started = std::time(nullptr);
}

// Run every start, PARALLEL at a time, each on GOOD damaged as it says (or
// on its own file when GOOD is null); a child still running after
// HANG_SECONDS is killed and counts as hung.
void run_all(std::vector<child_run> &runs, const std::string &dir, const std::string *good) {
  std::map<pid_t, size_t> running;
  size_t next = 0;
  while (next < runs.size() || !running.empty()) {
    while (next < runs.size() && running.size() < PARALLEL) {
      spawn(runs[next], dir, int(next), good);
      running[runs[next].pid] = next;
      next++;
    }
    int status;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      auto it = running.find(pid);
      if (it == running.end()) continue;
      child_run &c = runs[it->second];
      c.status = status;
      std::string base = dir + "/run" + std::to_string(it->second);
      c.out = read_file(base + ".out");
      c.err = read_file(base + ".err");
      if (good) unlink(c.dump.c_str());
      running.erase(it);
      continue;
    }
    for (auto &[p, i] : running)
      if (std::time(nullptr) - runs[i].started > HANG_SECONDS && !runs[i].hung) {
        runs[i].hung = true;
        kill(p, SIGKILL);
      }
    usleep(500);
  }
}

// Texts of the refusals a damaged file may earn.
bool refusal_text_p(const std::string &text) {
  for (int code : {PDUMPER_LOAD_BAD_FILE_TYPE, PDUMPER_LOAD_FAILED_DUMP, PDUMPER_LOAD_VERSION_MISMATCH})
    if (text == dump_error_to_string(code)) return true;
  return false;
}

enum outcome { STARTED, REFUSED, FAILED_IN_LISP, UNCLEAN };

constexpr int BATCH_ERROR_STATUS = 255;  // an error left to the top level in batch mode

// How C ended: a refusal is status 1 with main's one line last on standard
// error; a start prints what the form printed.
outcome classify(const child_run &c) {
  if (c.hung || !WIFEXITED(c.status)) return UNCLEAN;
  // A report of the sanitizers (an error, undefined behaviour or a leak),
  // whatever the status it ended with.
  if (c.err.find("Sanitizer") != std::string::npos || c.err.find("runtime error:") != std::string::npos)
    return UNCLEAN;
  int code = WEXITSTATUS(c.status);
  std::string prefix = "rerid: could not load dump file \"" + c.dump + "\": ";
  size_t at = c.err.rfind(prefix);
  if (code == 1 && at != std::string::npos && c.err.back() == '\n' && c.out.empty()) {
    std::string text = c.err.substr(at + prefix.size(), c.err.size() - at - prefix.size() - 1);
    if (refusal_text_p(text)) return REFUSED;
  }
  if (code == 0 && c.out == "3") return STARTED;
  // Damaged data the loader cannot tell from good (a flipped fixnum, a
  // reference turned to another object of the same kind) may make the Lisp
  // start-up fail as Lisp does, by an error, or end cleanly having done
  // something else (a letter flipped in an option name start-up compares).
  // Before Lisp runs, such an error is reported by its symbol alone.
  bool lisp_error = code == BATCH_ERROR_STATUS && c.err.find("Error: ") != std::string::npos;
  bool early_error = code == 1 && c.err.rfind("rerid: ", 0) == 0 && c.err.back() == '\n' && c.out.empty();
  return lisp_error || early_error || code == 0 ? FAILED_IN_LISP : UNCLEAN;
}

std::string describe(const child_run &c) {
  std::ostringstream s;
  s << c.what << ": ";
  if (c.hung)
    s << "hung";
  else if (WIFSIGNALED(c.status))
    s << "signal " << WTERMSIG(c.status);
  else
    s << "status " << WEXITSTATUS(c.status);
  s << "; stdout \"" << c.out.substr(0, 80) << "\"; stderr \"" << c.err.substr(0, 300) << "\"";
  return s.str();
}

struct region {
  const char *name;
  int64_t start, end;
};

class DamagedDump : public ::testing::Test {
 protected:
  std::string dir, good;
  dump_header h{};
  void SetUp() override {
    char tmpl[] = "/tmp/pdumper-damage-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    good = read_file(std::string(RERID_BUILD_DIR) + "/rerid.pdmp");
    ASSERT_GT(good.size(), sizeof h);
    // The starts check the whole file, as they do when asked to.
    setenv("RERID_CHECK_DUMP", "1", 1);
    std::memcpy(&h, good.data(), sizeof h);
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf " + dir).c_str()), 0); }

  // Every part of the file with something in it.
  std::vector<region> regions() const {
    auto table = [](const char *name, const dump_table_locator &t, int64_t entry) {
      return region{name, t.offset, t.offset + t.nr_entries * entry};
    };
    int64_t hash_end = h.hash_list;
    if (h.hash_list) {
      int64_t n;
      std::memcpy(&n, good.data() + h.hash_list, sizeof n);
      hash_end = h.hash_list + 8 * (n + 1);
    }
    std::vector<region> all = {
        {"header", 0, int64_t(sizeof h)},
        {"hot section", int64_t(sizeof h), h.discardable_start},
        {"discardable section", h.discardable_start, h.cold_start},
        {"cold data", h.cold_start, h.dump_relocs[0].offset},
        table("dump relocations 0", h.dump_relocs[0], sizeof(dump_reloc)),
        table("dump relocations 1", h.dump_relocs[1], sizeof(dump_reloc)),
        table("dump relocations 2", h.dump_relocs[2], sizeof(dump_reloc)),
        table("object starts", h.object_starts, sizeof(dump_reloc)),
        table("executable relocations", h.rerid_relocs, sizeof(rerid_reloc)),
        {"hash-table list", h.hash_list, hash_end},
    };
    all.erase(std::remove_if(all.begin(), all.end(), [](const region &r) { return r.end <= r.start; }), all.end());
    return all;
  }
};

}  // namespace

// RERID_TEST_DAMAGED_DUMPS, when set, is the number of damaged copies to
// start instead (spread over the regions), for a longer run by hand, e.g.
// 1000 under the sanitizers.
TEST_F(DamagedDump, FlipsAndTruncationsNeverCrash) {
  std::mt19937_64 random(20261227);
  std::vector<child_run> runs(1);
  runs[0].what = "undamaged";
#ifdef RERID_GC_STRESS
  int flips_per_region = 12;  // each start collects at every safe point: a few seconds still
#else
  int flips_per_region = 36;
#endif
  if (const char *n = std::getenv("RERID_TEST_DAMAGED_DUMPS"))
    flips_per_region = std::max(1, std::atoi(n) / int(regions().size()));
  for (const region &r : regions()) {
    for (int i = 0; i < flips_per_region; i++) {
      child_run c;
      std::ostringstream what;
      what << r.name << ", bits flipped at";
      int flips = 1 + int(random() % 3);
      for (int f = 0; f < flips; f++) {
        int64_t at = r.start + int64_t(random() % uint64_t(r.end - r.start));
        int bit = int(random() % 8);
        c.flips.push_back({at, bit});
        what << " " << at << ":" << bit;
      }
      c.what = what.str();
      runs.push_back(c);
    }
  }
  // Lengths at and around every boundary, and at random.
  std::vector<int64_t> lengths = {0, 1, 99, 100, 101, int64_t(good.size()) - 1};
  for (const region &r : regions())
    for (int64_t d : {-1, 0, 1, 8}) lengths.push_back(r.start + d), lengths.push_back(r.end + d);
  for (int i = 0; i < 40; i++) lengths.push_back(int64_t(random() % good.size()));
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  for (int64_t n : lengths)
    if (n >= 0 && n < int64_t(good.size())) {
      child_run c;
      c.what = "truncated to " + std::to_string(n);
      c.length = n;
      runs.push_back(c);
    }

  run_all(runs, dir, &good);

  std::map<std::string, std::map<outcome, int>> tally;
  for (const child_run &c : runs) {
    outcome o = classify(c);
    tally[c.what.substr(0, c.what.find(','))][o]++;
    EXPECT_NE(o, UNCLEAN) << describe(c);
    if (c.what == "undamaged") {
      EXPECT_EQ(o, STARTED) << describe(c);
    }
    if (c.what.rfind("truncated", 0) == 0) {  // the tables no longer end at the file's end
      EXPECT_EQ(o, REFUSED) << describe(c);
    }
  }
  int truncations = 0;
  for (auto &[what, counts] : tally) {
    if (what.rfind("truncated", 0) == 0) {
      truncations += counts[REFUSED];
      continue;
    }
    std::printf("%-24s started %3d  refused %3d  failed in Lisp %3d\n", what.c_str(), counts[STARTED], counts[REFUSED],
                counts[FAILED_IN_LISP]);
  }
  std::printf("%-24s refused %3d\n", "truncations", truncations);
}

// What is not a regular file is refused at once: a FIFO with no writer
// would otherwise hold start-up in open.
TEST_F(DamagedDump, OnlyRegularFilesAreOpened) {
  std::string fifo = dir + "/fifo.pdmp", directory = dir + "/directory.pdmp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  std::vector<child_run> runs(2);
  runs[0].what = "a FIFO";
  runs[0].dump = fifo;
  runs[1].what = "a directory";
  runs[1].dump = directory;
  run_all(runs, dir, nullptr);
  for (const child_run &c : runs) {
    EXPECT_EQ(classify(c), REFUSED) << describe(c);
    EXPECT_NE(c.err.find(dump_error_to_string(PDUMPER_LOAD_BAD_FILE_TYPE)), std::string::npos) << describe(c);
  }
}
