// Benchmark: counting every match of ordinary patterns in a generated text
// (ASCII, and a variant with multibyte words) through rpl_re_search, beside
// PCRE2 without JIT in the same process, Python's `re' and `grep -o' on the
// same bytes in a file, all in one run.  Each engine goes on after the end
// of a match, leftmost first.  Prints seconds per pattern, the match counts
// (checked to agree) and the ratios of ours to PCRE2 and to Python; the
// 8-word alternation, which has a goal, runs seven rounds for its ratio.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc.h"
#include "chartab.h"
#include "regex-rerid.h"
#include "support.h"

namespace {

// Words of the text; those starting with a byte of RARE mostly become "and",
// so that a search for them skips long stretches.  NO_Y drops every y (the
// nested-loop rows look for a y that never comes).
std::string make_text(size_t size, bool multibyte, bool no_y) {
  static const char *const words[] = {
      "the",    "quick",  "brown",   "fox",     "jumps",  "over",     "lazy",    "dog",    "river",  "stone",
      "paper",  "garden", "window",  "silver",  "market", "thunder",  "pencil",  "orange", "mountain", "letter",
      "Bramble", "bramble", "quartz", "zephyr", "1999",   "20240",    "banana",  "shhh",   "apple",  "the",
      "morning", "string", "walking", "kingdom", "xxxxxxxxxx", "taxi", "ringing", "ink"};
  constexpr int nwords = sizeof words / sizeof *words;
  static const char *const wide[] = {"café", "naïve", "中文", "日本語", "Ωμέγα", "über"};
  static const char rare[] = "Bbqzs12kwx";
  std::string s;
  s.reserve(size + 64);
  uint64_t x = 0x9E3779B97F4A7C15u;
  int col = 0;
  while (s.size() < size) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const char *w = multibyte && x % 5 == 0 ? wide[(x >> 8) % 6] : words[(x >> 8) % nwords];
    if (strchr(rare, w[0]) && (x >> 20) % 8) w = "and";
    s += w;
    col += int(strlen(w)) + 1;
    if (col > 60 || (x >> 40) % 13 == 0) {
      s += '\n';
      col = 0;
    } else {
      s += ' ';
    }
  }
  s += '\n';
  if (no_y)
    for (char &c : s)
      if (c == 'y') c = 'j';
  return s;
}

struct spec {
  const char *what, *ours, *theirs;  // theirs: PCRE2, Python and grep -E
  bool fold, no_y;
};

const spec specs[] = {
    {"a literal word", "thunder", "thunder", false, false},
    {"a case-folded literal", "bramble", "bramble", true, false},
    {"3-word alternation", "quartz\\|zephyr\\|banana", "quartz|zephyr|banana", false, false},
    {"8-word alternation", "quartz\\|zephyr\\|banana\\|pencil\\|orange\\|kingdom\\|silver\\|letter",
     "quartz|zephyr|banana|pencil|orange|kingdom|silver|letter", false, false},
    {"a class run", "[0-9]\\{5,\\}", "[0-9]{5,}", false, false},
    {"a line anchor", "^pencil", "^pencil", false, false},
    {"a repeated group", "\\(an\\)\\{2,\\}", "(an){2,}", false, false},
    {"a back reference", "\\([a-z]\\)\\1\\1", "([a-z])\\1\\1", false, false},
    {"[a-z]+ing\\b", "[a-z]+ing\\b", "[a-z]+ing\\b", false, false},
    {"a doubled word", "\\b\\([a-z]+\\) \\1\\b", "\\b([a-z]+) \\1\\b", false, false},
    {"(x+x+)y, no y", "\\(x+x+\\)y", "(x+x+)y", false, true},
    {"(x+x+)+y, no y", "\\(x+x+\\)+y", "(x+x+)+y", false, true},
    {"(x+x+){1,2}y, no y", "\\(x+x+\\)\\{1,2\\}y", "(x+x+){1,2}y", false, true},
};

lisp_object fold_table() {
  lisp_object t = Fmake_char_table(Qnil, Qnil);
  for (int c = 'A'; c <= 'Z'; c++) CHAR_TABLE_SET(t, c, make_fixnum(c + 32));
  return t;
}

// The position after a match from AT to END: one character on when it is empty.
ptrdiff_t after_match(const std::string &text, ptrdiff_t at, ptrdiff_t end, bool multibyte) {
  if (end > at) return end;
  ptrdiff_t n = end + 1;
  while (multibyte && n < ptrdiff_t(text.size()) && (text[size_t(n)] & 0xC0) == 0x80) n++;
  return n;
}

long ours(const spec &s, const std::string &text, bool multibyte, double *secs) {
  compiled_pattern cp{};
  char fastmap[256];
  cp.fastmap = fastmap;
  cp.pattern_multibyte = multibyte;
  cp.translate = s.fold ? fold_table() : Qnil;
  if (const char *e = rpl_re_compile_pattern(s.ours, ptrdiff_t(strlen(s.ours)), false, nullptr, &cp)) {
    std::fprintf(stderr, "%s: %s\n", s.ours, e);
    std::exit(1);
  }
  cp.text_multibyte = multibyte;
  search_regs regs{0, nullptr, nullptr};
  rpl_re_set_registers(&cp, &regs, 0, nullptr, nullptr);
  const char *p = text.data();
  ptrdiff_t n = ptrdiff_t(text.size()), pos = 0;
  long count = 0;
  auto a = std::chrono::steady_clock::now();
  while (pos <= n) {
    ptrdiff_t at = rpl_re_search(&cp, p, n, pos, n - pos, &regs);
    if (at < 0) break;
    count++;
    pos = after_match(text, at, regs.group_end[0], multibyte);
  }
  *secs = seconds(a, std::chrono::steady_clock::now());
  xfree(regs.group_start);
  xfree(regs.group_end);
  xfree(cp.code);
  return count;
}

long pcre(const spec &s, const std::string &text, bool multibyte, double *secs) {
  int err;
  PCRE2_SIZE off;
  uint32_t opts = PCRE2_MULTILINE | (s.fold ? PCRE2_CASELESS : 0) | (multibyte ? PCRE2_UTF : 0);
  pcre2_code *re =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(s.theirs), PCRE2_ZERO_TERMINATED, opts, &err, &off, nullptr);
  pcre2_match_data *md = pcre2_match_data_create_from_pattern(re, nullptr);
  PCRE2_SPTR p = reinterpret_cast<PCRE2_SPTR>(text.data());
  size_t n = text.size(), pos = 0;
  long count = 0;
  auto a = std::chrono::steady_clock::now();
  while (pos <= n) {
    if (pcre2_match(re, p, n, pos, multibyte ? PCRE2_NO_UTF_CHECK : 0, md, nullptr) < 0) break;
    count++;
    PCRE2_SIZE *ov = pcre2_get_ovector_pointer(md);
    pos = size_t(after_match(text, ptrdiff_t(ov[0]), ptrdiff_t(ov[1]), multibyte));
  }
  *secs = seconds(a, std::chrono::steady_clock::now());
  pcre2_match_data_free(md);
  pcre2_code_free(re);
  return count;
}

// Runs CMD, which prints a count (and, for Python, its own seconds after it);
// returns the count, and the time in *SECS.
long command(const std::string &cmd, double *secs) {
  auto a = std::chrono::steady_clock::now();
  FILE *f = popen(cmd.c_str(), "r");
  long count = -1;
  double own = -1;
  if (f) {
    if (std::fscanf(f, "%ld %lf", &count, &own) < 1) count = -1;
    pclose(f);
  }
  *secs = own >= 0 ? own : seconds(a, std::chrono::steady_clock::now());
  return count;
}

// Python counts the matches in the file, timing only the search: bytes for
// ASCII text, decoded text for multibyte text.
long python(const spec &s, const char *file, bool multibyte, double *secs) {
  std::string script = std::string("import re,sys,time\n") +
                       "d=open(sys.argv[1],'rb').read()\n"
                       "p=sys.argv[2].encode()\n"
                       "if sys.argv[4]=='1': d=d.decode(); p=p.decode()\n"
                       "r=re.compile(p, re.M|(re.I if sys.argv[3]=='1' else 0))\n"
                       "t=time.perf_counter()\n"
                       "n=sum(1 for _ in r.finditer(d))\n"
                       "print(n, time.perf_counter()-t)\n";
  std::string cmd = "python3 -c \"" + script + "\" '" + file + "' '" + s.theirs + "' " + (s.fold ? "1 " : "0 ") +
                    (multibyte ? "1" : "0");
  return command(cmd, secs);
}

long grep(const spec &s, const char *file, bool multibyte, double *secs) {
  std::string cmd = std::string("LC_ALL=") + (multibyte ? "C.UTF-8" : "C") + " grep -o -E " + (s.fold ? "-i '" : "'") +
                    s.theirs + "' " + file + " | wc -l";
  return command(cmd, secs);
}

constexpr int goal_rounds = 7;

double least(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool write_file(const char *name, const std::string &text) {
  FILE *f = std::fopen(name, "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::perror(name);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-regex TEXT-FILE [MEGABYTES [ROW-NAME-PART]]\n");
    return 2;
  }
  size_t size = size_t(argc > 2 ? std::atol(argv[2]) : 64) * 1000000;
  const char *only = argc > 3 ? argv[3] : nullptr;
  ensure_lisp_world();
  re_match_object = Qt;
  bool all_agree = true;
  for (bool multibyte : {false, true}) {
    double unbounded = 0;
    for (bool no_y : {false, true}) {
      std::string text = make_text(size, multibyte, no_y);
      if (!write_file(argv[1], text)) return 1;
      if (!no_y)
        std::printf("== %s text, %.0f MB (grep in the %s locale)\n   %-24s %7s %7s %7s %7s %9s %6s %6s\n",
                    multibyte ? "multibyte" : "ASCII", double(text.size()) / 1e6, multibyte ? "C.UTF-8" : "C",
                    "pattern", "ours s", "pcre2 s", "py s", "grep s", "matches", "/pcre2", "/py");
      for (const spec &s : specs) {
        if (s.no_y != no_y || (only && !strstr(s.what, only))) continue;
        double t_ours, t_pcre, t_py, t_grep;
        long c_ours = ours(s, text, multibyte, &t_ours), c_pcre = pcre(s, text, multibyte, &t_pcre);
        long c_py = python(s, argv[1], multibyte, &t_py), c_grep = grep(s, argv[1], multibyte, &t_grep);
        bool agree = c_ours == c_pcre && c_ours == c_py && c_ours == c_grep;
        all_agree &= agree;
        std::printf("   %-24s %7.3f %7.3f %7.3f %7.3f %9ld %6.2f %6.2f%s\n", s.what, t_ours, t_pcre, t_py, t_grep,
                    c_ours, t_ours / t_pcre, t_ours / t_py, agree ? "" : "  (counts differ!)");
        if (!agree) std::printf("      counts: pcre2 %ld python %ld grep %ld\n", c_pcre, c_py, c_grep);
        // The row with a goal: a tenth of a second a run moves with the
        // machine's load, so more rounds, taking turns, for its least and
        // median.
        if (strcmp(s.what, "8-word alternation") == 0) {
          std::vector<double> mine{t_ours}, theirs{t_py};
          for (int r = 1; r < goal_rounds; r++) {
            double a, b;
            ours(s, text, multibyte, &a);
            python(s, argv[1], multibyte, &b);
            mine.push_back(a), theirs.push_back(b);
          }
          std::printf("bench-ratio alternation-8-vs-python-%s %.2f %.2f\n", multibyte ? "multibyte" : "ascii",
                      least(mine) / least(theirs), median(mine) / median(theirs));
        }
        if (strstr(s.what, ")+y")) unbounded = t_ours;
        if (strstr(s.what, "{1,2}") && unbounded > 0)
          std::printf("   %-24s %7.2f (ours, bounded over unbounded)\n", "nested loops", t_ours / unbounded);
      }
    }
  }
  return all_agree ? 0 : 1;
}
