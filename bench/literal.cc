// Benchmark: literal search over a large buffer.  search-forward counts the
// occurrences of a word, case-sensitive and case-folded, next to memmem over
// the same bytes and `grep -F -c', `rg -F -c' on them in a file, in one run.
// A regexp row repeats the count with re-search-forward from a Lisp loop, to
// show what the pattern cache and the primitives cost over the engine.
// usage: bench-literal FILE [MEGABYTES]   (FILE is written, then read by grep and rg)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "forms.h"
#include "insdel.h"
#include "rerid.h"
#include "runs.h"
#include "search.h"

namespace {

// Lines of lower-case words, with "needle" on one line in a thousand.
std::string make_text(size_t bytes, long *needles) {
  uint64_t x = 88;
  auto next = [&] { return x ^= x << 13, x ^= x >> 7, x ^= x << 17; };
  std::string s;
  s.reserve(bytes + 200);
  *needles = 0;
  while (s.size() < bytes) {
    size_t words = 1 + next() % 12;
    for (size_t w = 0; w < words; w++) {
      if (next() % 12000 == 0) {
        s += "needle ";
        ++*needles;
        continue;
      }
      size_t len = 1 + next() % 9;
      for (size_t i = 0; i < len; i++) s += char('a' + next() % 26);
      s += ' ';
    }
    s += '\n';
  }
  return s;
}

// Occurrences of PATTERN from the start of the buffer, by search-forward.
long count_matches(const char *pattern, bool fold) {
  Vcase_fold_search = fold ? Qt : Qnil;
  lisp_object p = build_string(pattern);
  Fgoto_char(make_fixnum(BEG));
  long n = 0;
  while (!NILP(Fsearch_forward(p, Qnil, Qt, Qnil))) n++;
  return n;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-literal FILE [MEGABYTES]\n");
    return 2;
  }
  const char *file = argv[1];
  size_t megabytes = argc > 2 ? size_t(std::atol(argv[2])) : 200;
  init_lisp_undumped();

  long needles;
  std::string text = make_text(megabytes << 20, &needles);
  FILE *f = std::fopen(file, "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) return 1;

  long by_memmem;
  double memmem_s = best_of(3, [&] {
    long n = 0;
    const char *p = text.data(), *end = p + text.size();
    while ((p = static_cast<const char *>(memmem(p, size_t(end - p), "needle", 6)))) n++, p += 6;
    return n;
  }, &by_memmem);
  std::string out;
  double grep_s = best_command("grep -F -c needle '" + std::string(file) + "'", 3, &out);
  long by_grep = std::atol(out.c_str());
  double rg_s = best_command("rg -F -c needle '" + std::string(file) + "'", 3, &out);
  long by_rg = std::atol(out.c_str());

  Fset_buffer(Fget_buffer_create(build_string("literal"), Qnil));
  insert(text.data(), intptr_t(text.size()));
  text.clear();
  text.shrink_to_fit();
  // The gap in the middle, so that every search crosses it.
  move_gap_both(Z / 2, CHAR_TO_BYTE(Z / 2));

  // memmem again over the buffer's two pieces: the same yardstick on the
  // memory the searches read.
  long on_buffer;
  double on_buffer_s = best_of(3, [] {
    long n = 0;
    for (int side = 0; side < 2; side++) {
      const char *p = reinterpret_cast<const char *>(side ? GAP_END_ADDR() : BEG_ADDR());
      const char *end = p + (side ? Z_BYTE - GPT_BYTE : GPT_BYTE - BEG_BYTE);
      while ((p = static_cast<const char *>(memmem(p, size_t(end - p), "needle", 6)))) n++, p += 6;
    }
    return n;
  }, &on_buffer);
  long exact, folded, regexp;
  double exact_s = best_of(3, [] { return count_matches("needle", false); }, &exact);
  double folded_s = best_of(3, [] { return count_matches("NEEDLE", true); }, &folded);
  Vcase_fold_search = Qnil;
  auto t = bench_clock::now();
  lisp_object n = eval_text(
      "(let ((n 0)) (goto-char (point-min))"
      " (while (re-search-forward \"n\\\\(e\\\\)edle\" nil t) (setq n (1+ n))) n)",
      true);
  double regexp_s = seconds_since(t);
  regexp = FIXNUMP(n) ? long(XFIXNUM(n)) : -1;

  std::printf("== literal search: %zu MB, %ld needles (grep lines %ld, rg lines %ld)\n", megabytes, needles, by_grep,
              by_rg);
  std::printf("memmem                         %8.3f s  %ld found\n", memmem_s, by_memmem);
  std::printf("memmem over the buffer's text  %8.3f s  %ld found\n", on_buffer_s, on_buffer);
  std::printf("grep -F -c                     %8.3f s\n", grep_s);
  std::printf("rg -F -c                       %8.3f s\n", rg_s);
  std::printf("search-forward, case-sensitive %8.3f s  %ld found  %.2fx memmem\n", exact_s, exact,
              exact_s / memmem_s);
  std::printf("search-forward, case-folded    %8.3f s  %ld found  %.2fx memmem\n", folded_s, folded,
              folded_s / memmem_s);
  std::printf("re-search-forward, Lisp loop   %8.3f s  %ld found  %.2fx memmem\n", regexp_s, regexp,
              regexp_s / memmem_s);
  bool agree = exact == by_memmem && folded == by_memmem && regexp == by_memmem;
  if (!agree) std::printf("COUNTS DIFFER\n");
  return agree ? 0 : 1;
}
