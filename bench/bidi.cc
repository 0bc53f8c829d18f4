// Benchmark: a screenful of text (50 lines of 120 characters) delivered in
// visual order by the bidi walk, beside fribidi's levels and line reordering
// on the same lines in the same run; mixed Hebrew, Arabic and Latin with
// digits and brackets, then plain left-to-right text.
#include <fribidi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc.h"
#include "bidi.h"
#include "character.h"
#include "lisp_world.h"
#include "rerid.h"
#include "support.h"

namespace {

constexpr int LINES = 50, WIDTH = 120;

uint64_t next(uint64_t *x) {
  *x ^= *x << 13;
  *x ^= *x >> 7;
  *x ^= *x << 17;
  return *x;
}

// One line of words; MIXED draws them from three scripts, else Latin only.
std::u32string make_line(uint64_t *x, bool mixed) {
  static const std::u32string latin = U"abcdefghijklmnopqrstuvwxyz", hebrew = U"אבגדהוזחטיכלמנסעפצקרשת",
                              arabic = U"ابتثجحخدذرزسشصضطظعغفقكلمنهوي", arabic_digits = U"٠١٢٣٤٥٦٧٨٩";
  std::u32string line;
  while (line.size() < WIDTH) {
    uint64_t r = next(x) % 10;
    if (r == 0) {
      line += U"(";
      line += std::u32string(1, U'0' + char32_t(next(x) % 10)) + U"2)";
    } else if (r == 1 && mixed) {
      line += arabic_digits.substr(next(x) % 8, 2);
    } else {
      const std::u32string &s = !mixed || r < 5 ? latin : r < 8 ? hebrew : arabic;
      size_t len = 2 + next(x) % 7;
      for (size_t i = 0; i < len; i++) line += s[next(x) % s.size()];
      if (next(x) % 6 == 0) line += U",";
    }
    line += U' ';
  }
  line.resize(WIDTH);
  return line;
}

lisp_object lisp_line(const std::u32string &text) {
  std::string bytes;
  for (char32_t c : text) {
    unsigned char buf[MAX_MULTIBYTE_LENGTH];
    bytes.append(reinterpret_cast<char *>(buf), size_t(CHAR_STRING(int(c), buf)));
  }
  return make_multibyte_string(bytes.data(), ptrdiff_t(text.size()), ptrdiff_t(bytes.size()));
}

long walk_screen(const std::vector<lisp_object> &lines) {
  long sum = 0;
  for (lisp_object s : lines) {
    bidi_it it{};
    it.string_source.lisp_string = s;
    it.string_source.length = SCHARS(s);
    bidi_init_it(0, 0, false, &it);
    bidi_paragraph_init(NEUTRAL_DIR, &it, false);
    while (true) {
      bidi_move_to_visually_next(&it);
      if (it.ch == -1) break;
      sum += it.charpos ^ it.level;
    }
  }
  return sum;
}

long fribidi_screen(const std::vector<std::u32string> &lines) {
  long sum = 0;
  FriBidiCharType types[WIDTH];
  FriBidiBracketType brackets[WIDTH];
  FriBidiLevel levels[WIDTH];
  FriBidiStrIndex map[WIDTH];
  for (const std::u32string &l : lines) {
    const FriBidiChar *str = reinterpret_cast<const FriBidiChar *>(l.data());
    FriBidiStrIndex n = FriBidiStrIndex(l.size());
    fribidi_get_bidi_types(str, n, types);
    fribidi_get_bracket_types(str, n, types, brackets);
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (!fribidi_get_par_embedding_levels_ex(types, brackets, n, &base, levels)) std::abort();
    for (FriBidiStrIndex i = 0; i < n; i++) map[i] = i;
    if (!fribidi_reorder_line(0, types, n, 0, base, levels, nullptr, map)) std::abort();
    for (FriBidiStrIndex i = 0; i < n; i++) sum += map[i] ^ levels[map[i]];
  }
  return sum;
}

template <typename F>
double ms_per_screen(int rounds, F screen) {
  long sum = 0;
  auto a = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++) sum += screen();
  auto b = std::chrono::steady_clock::now();
  if (sum == 42) std::puts("");  // keeps the work
  return seconds(a, b) * 1e3 / rounds;
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  // A third argument, "mixed" or "ltr", measures that text alone (for profiles).
  const char *only = argc > 2 ? argv[2] : nullptr;
  init_lisp_undumped();
  load_table("bidi-class", "uni-bidi.ol");
  load_table("mirroring", "uni-mirrored.ol");
  load_table("bracket-type", "uni-brackets.ol");
  bidi_initialize();
  for (bool mixed : {true, false}) {
    if (only && std::strcmp(only, mixed ? "mixed" : "ltr") != 0) continue;
    uint64_t x = 0x9E3779B97F4A7C15u;
    std::vector<std::u32string> text;
    std::vector<lisp_object> lines;
    for (int i = 0; i < LINES; i++) {
      text.push_back(make_line(&x, mixed));
      lines.push_back(lisp_line(text.back()));
    }
    walk_screen(lines);  // warm the tables
    fribidi_screen(text);
    // Five turns each, taking turns so that both see the same load of the
    // machine; the best turn of each counts.
    double ours = 1e30, theirs = 1e30;
    for (int turn = 0; turn < 5; turn++) {
      ours = std::min(ours, ms_per_screen(rounds, [&] { return walk_screen(lines); }));
      theirs = std::min(theirs, ms_per_screen(rounds, [&] { return fribidi_screen(text); }));
    }
    std::printf("== %s: %d lines of %d characters, best of 5 turns of %d screenfuls\n",
                mixed ? "mixed Hebrew, Arabic and Latin" : "left to right", LINES, WIDTH, rounds);
    std::printf("   visual walk %.3f ms a screenful, fribidi %.3f ms: ratio %.2f (goal: %s)\n", ours, theirs,
                ours / theirs, mixed ? "within 1.3x" : "at most 1x");
    // Best turns: the ratio stands for the least and the median.
    std::printf("bench-ratio bidi-%s-vs-fribidi %.2f %.2f\n", mixed ? "mixed" : "ltr", ours / theirs, ours / theirs);
  }
  return 0;
}
