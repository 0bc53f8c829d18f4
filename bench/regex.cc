// Benchmark: counting the lines that match ordinary patterns in a generated
// text (ASCII, and a variant with multibyte words) through rpl_re_search,
// beside PCRE2 without JIT in the same process and grep -c and rg -c on the
// same bytes in a file, all in one run.  Each engine continues at the line
// after a match.  Prints seconds per pattern, the line counts and the ratio
// of ours to PCRE2.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc.h"
#include "chartab.h"
#include "regex-rerid.h"
#include "support.h"

namespace {

std::string make_text(size_t size, bool multibyte) {
  static const char *const words[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "river",
                                      "stone", "paper", "garden", "window", "silver", "market", "thunder",
                                      "pencil", "orange", "mountain", "letter", "Bramble", "bramble", "quartz",
                                      "zephyr", "1999", "20240", "banana", "shhh", "apple", "the"};
  static const char *const wide[] = {"café", "naïve", "中文", "日本語", "Ωμέγα", "über"};
  std::string s;
  s.reserve(size + 64);
  uint64_t x = 0x9E3779B97F4A7C15u;
  int col = 0;
  while (s.size() < size) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const char *w = multibyte && x % 5 == 0 ? wide[(x >> 8) % 6] : words[(x >> 8) % 30];
    // Rare words stay rare, so that a search skips long stretches.
    if ((w[0] == 'B' || w[0] == 'b' || w[0] == 'q' || w[0] == 'z' || w[0] == 's' || w[0] == '1' || w[0] == '2') &&
        (x >> 20) % 8)
      w = "and";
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
  return s;
}

struct spec {
  const char *what, *ours, *pcre, *grep_opts, *grep, *rg;  // rg null: no row
  bool fold;
};

const spec specs[] = {
    {"a literal word", "thunder", "thunder", "", "thunder", "thunder", false},
    {"a case-folded literal", "bramble", "bramble", "-i", "bramble", "bramble", true},
    {"an alternation of words", "quartz\\|zephyr\\|banana", "quartz|zephyr|banana", "-E", "quartz|zephyr|banana",
     "quartz|zephyr|banana", false},
    {"a class run", "[0-9]\\{5,\\}", "[0-9]{5,}", "-E", "[0-9]{5,}", "[0-9]{5,}", false},
    {"a line anchor", "^pencil", "^pencil", "", "^pencil", "^pencil", false},
    {"a repeated group", "\\(an\\)\\{2,\\}", "(an){2,}", "-E", "(an){2,}", "(an){2,}", false},
    {"a back reference", "\\([a-z]\\)\\1\\1", "([a-z])\\1\\1", "", "\\([a-z]\\)\\1\\1", nullptr, false},
};

lisp_object fold_table() {
  lisp_object t = Fmake_char_table(Qnil, Qnil);
  for (int c = 'A'; c <= 'Z'; c++) CHAR_TABLE_SET(t, c, make_fixnum(c + 32));
  return t;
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
  const char *p = text.data();
  ptrdiff_t n = ptrdiff_t(text.size()), pos = 0;
  long count = 0;
  auto a = std::chrono::steady_clock::now();
  while (pos < n) {
    ptrdiff_t at = rpl_re_search(&cp, p, n, pos, n - pos, nullptr);
    if (at < 0) break;
    count++;
    const void *nl = memchr(p + at, '\n', size_t(n - at));
    pos = nl ? static_cast<const char *>(nl) - p + 1 : n;
  }
  *secs = seconds(a, std::chrono::steady_clock::now());
  xfree(cp.code);
  return count;
}

long pcre(const spec &s, const std::string &text, bool multibyte, double *secs) {
  int err;
  PCRE2_SIZE off;
  uint32_t opts = PCRE2_MULTILINE | (s.fold ? PCRE2_CASELESS : 0) | (multibyte ? PCRE2_UTF : 0);
  pcre2_code *re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(s.pcre), PCRE2_ZERO_TERMINATED, opts, &err, &off, nullptr);
  pcre2_match_data *md = pcre2_match_data_create_from_pattern(re, nullptr);
  PCRE2_SPTR p = reinterpret_cast<PCRE2_SPTR>(text.data());
  size_t n = text.size(), pos = 0;
  long count = 0;
  auto a = std::chrono::steady_clock::now();
  while (pos < n) {
    if (pcre2_match(re, p, n, pos, multibyte ? PCRE2_NO_UTF_CHECK : 0, md, nullptr) < 0) break;
    count++;
    size_t at = pcre2_get_ovector_pointer(md)[0];
    const void *nl = memchr(p + at, '\n', n - at);
    pos = nl ? size_t(static_cast<const unsigned char *>(nl) - p) + 1 : n;
  }
  *secs = seconds(a, std::chrono::steady_clock::now());
  pcre2_match_data_free(md);
  pcre2_code_free(re);
  return count;
}

// Runs CMD (which prints a count) and returns the count; the time in *SECS.
long command(const std::string &cmd, double *secs) {
  auto a = std::chrono::steady_clock::now();
  FILE *f = popen(cmd.c_str(), "r");
  long count = -1;
  if (f) {
    if (std::fscanf(f, "%ld", &count) != 1) count = -1;
    pclose(f);
  }
  *secs = seconds(a, std::chrono::steady_clock::now());
  return count;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-regex TEXT-FILE [MEGABYTES]\n");
    return 2;
  }
  size_t size = size_t(argc > 2 ? std::atol(argv[2]) : 100) * 1000000;
  ensure_lisp_world();
  re_match_object = Qt;
  bool have_rg = std::system("command -v rg >/dev/null 2>&1") == 0;
  for (bool multibyte : {false, true}) {
    std::string text = make_text(size, multibyte);
    FILE *f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
      std::perror(argv[1]);
      return 1;
    }
    const char *locale = multibyte ? "C.UTF-8" : "C";
    std::printf("== %s text, %.0f MB (grep and rg in the %s locale)\n", multibyte ? "multibyte" : "ASCII",
                double(text.size()) / 1e6, locale);
    std::printf("   %-26s %8s %8s %8s %8s  %8s  %s\n", "pattern", "ours s", "pcre2 s", "grep s", "rg s", "lines",
                "ours/pcre2");
    for (const spec &s : specs) {
      double t_ours, t_pcre, t_grep, t_rg = 0;
      long c_ours = ours(s, text, multibyte, &t_ours), c_pcre = pcre(s, text, multibyte, &t_pcre);
      std::string env = std::string("LC_ALL=") + locale + " ";
      long c_grep = command(env + "grep -c " + s.grep_opts + " '" + s.grep + "' " + argv[1], &t_grep);
      long c_rg = -2;
      if (s.rg && have_rg) c_rg = command(env + "rg -c -j1 " + (s.fold ? "-i '" : "'") + s.rg + "' " + argv[1], &t_rg);
      bool agree = c_ours == c_pcre && c_ours == c_grep && (c_rg == -2 || c_rg == c_ours);
      char rg_col[16] = "       -";
      if (c_rg != -2) std::snprintf(rg_col, sizeof rg_col, "%8.2f", t_rg);
      std::printf("   %-26s %8.2f %8.2f %8.2f %s  %8ld  %5.2f%s\n", s.what, t_ours, t_pcre, t_grep, rg_col, c_ours,
                  t_ours / t_pcre, agree ? "" : "  (counts differ!)");
      if (!agree) std::printf("      counts: ours %ld pcre2 %ld grep %ld rg %ld\n", c_ours, c_pcre, c_grep, c_rg);
    }
  }
  return 0;
}
