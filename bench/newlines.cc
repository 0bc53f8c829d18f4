// Benchmark: counting the lines of a large buffer, next to `wc -l' on the
// same bytes in a file, in the same run: one find_newline sweep, find_newline
// stepping line by line as a native caller does, and a Lisp loop stepping
// with `pos-bol'.  Then a buffer of very long lines scanned repeatedly, with
// `cache-long-scans' off and on: with the cache a repeated scan over text
// that did not change costs lookups, not a rescan.
// usage: bench-newlines FILE [MEGABYTES]   (FILE is written, then read by wc)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Lines of 1 to 160 bytes of lower-case letters, about 80 on average.
std::string make_lines(size_t bytes) {
  uint64_t x = 50;
  auto next = [&] { return x ^= x << 13, x ^= x >> 7, x ^= x << 17; };
  std::string s;
  s.reserve(bytes + 200);
  while (s.size() < bytes) {
    size_t len = 1 + next() % 160;
    for (size_t i = 0; i < len; i++) s += char('a' + next() % 26);
    s += '\n';
  }
  return s;
}

// The newlines of the accessible text, by one sweep or line by line.
intptr_t sweep() {
  intptr_t counted;
  find_newline(BEGV, BEGV_BYTE, ZV, ZV_BYTE, PTRDIFF_MAX, &counted, nullptr, false);
  return counted;
}
intptr_t step_lines() {
  intptr_t pos = BEGV, pos_byte = BEGV_BYTE, n = 0, counted;
  while (pos < ZV) {
    pos = find_newline(pos, pos_byte, ZV, ZV_BYTE, 1, &counted, &pos_byte, false);
    n += counted;
  }
  return n;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-newlines FILE [MEGABYTES]\n");
    return 2;
  }
  const char *file = argv[1];
  size_t megabytes = argc > 2 ? size_t(std::atol(argv[2])) : 200;
  init_lisp_undumped();

  std::string text = make_lines(megabytes << 20);
  FILE *f = std::fopen(file, "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) return 1;
  std::string wc_out;
  double wc_s = best_command("wc -l < '" + std::string(file) + "'", 3, &wc_out);
  long wc_lines = std::atol(wc_out.c_str());

  Fset_buffer(Fget_buffer_create(build_string("newlines"), Qnil));
  insert(text.data(), intptr_t(text.size()));
  text.clear();
  text.shrink_to_fit();
  // The gap in the middle, so that every sweep crosses it.
  move_gap_both(Z / 2, CHAR_TO_BYTE(Z / 2));
  std::printf("== newlines: %zu MB, %ld lines\n", megabytes, wc_lines);

  // Without the cache, then with it (the sweeps then record every line).
  BVAR(current_buffer, cache_long_scans) = Qnil;
  intptr_t swept, stepped, cached_swept;
  double sweep_s = best_of(3, sweep, &swept);
  double step_s = best_of(3, step_lines, &stepped);
  auto t = bench_clock::now();
  lisp_object n = eval_text(
      "(let ((n 0)) (goto-char (point-min))"
      " (while (< (point) (point-max)) (goto-char (pos-bol 2)) (setq n (1+ n))) n)",
      true);
  double lisp_s = seconds_since(t);
  intptr_t lisp_lines = XFIXNUM(n);
  BVAR(current_buffer, cache_long_scans) = Qt;
  t = bench_clock::now();
  cached_swept = sweep();
  double cached_first_s = seconds_since(t);
  double cached_again_s = best_of(3, sweep, &cached_swept);
  if (swept != wc_lines || stepped != wc_lines || lisp_lines != wc_lines || cached_swept != wc_lines) {
    std::fprintf(stderr, "line counts differ: wc %ld, sweep %ld, stepping %ld, Lisp %ld, cached %ld\n", wc_lines,
                 long(swept), long(stepped), long(lisp_lines), long(cached_swept));
    return 1;
  }
  std::printf("%-44s %10s %10s\n", "count the lines", "seconds", "x wc -l");
  std::printf("%-44s %10.4f %10.2f\n", "wc -l (yardstick)", wc_s, 1.0);
  std::printf("%-44s %10.4f %10.2f\n", "find_newline, one sweep", sweep_s, sweep_s / wc_s);
  std::printf("%-44s %10.4f %10.2f\n", "find_newline, line by line", step_s, step_s / wc_s);
  std::printf("%-44s %10.4f %10.2f\n", "Lisp loop of pos-bol", lisp_s, lisp_s / wc_s);
  std::printf("%-44s %10.4f %10.2f\n", "find_newline sweep, cache on, first", cached_first_s, cached_first_s / wc_s);
  std::printf("%-44s %10.4f %10.2f\n", "find_newline sweep, cache on, again", cached_again_s, cached_again_s / wc_s);

  // Long lines: 64 lines of 256 KB, scanned line by line again and again.
  del_range(BEG, Z);
  std::string line(256 << 10, 'x');
  line.back() = '\n';
  for (int i = 0; i < 64; i++) insert(line.data(), intptr_t(line.size()));
  std::printf("\n== long lines: 64 lines of 256 KB, scanned line by line\n");
  std::printf("%-20s %14s %18s %10s\n", "cache-long-scans", "first scan s", "repeated scan s", "speed-up");
  const int repeats = 20;
  for (bool on : {false, true}) {
    BVAR(current_buffer, cache_long_scans) = on ? Qt : Qnil;
    find_newline_no_quit(BEG, BEG_BYTE, 1, nullptr);  // frees or makes the cache
    auto t1 = bench_clock::now();
    intptr_t lines = step_lines();
    double first_s = seconds_since(t1);
    double repeated_s = 0;
    for (int r = 0; r < repeats; r++) {
      auto t2 = bench_clock::now();
      if (step_lines() != lines) return 1;
      repeated_s += seconds_since(t2);
    }
    repeated_s /= repeats;
    std::printf("%-20s %14.6f %18.9f %10.1f\n", on ? "t" : "nil", first_s, repeated_s, first_s / repeated_s);
  }
  return 0;
}
