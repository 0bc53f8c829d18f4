// Benchmark: string-width of a 1 MB multibyte text (Latin, CJK, combining
// marks) and char-width over all of Unicode, beside the C library's wcswidth
// and wcwidth under C.UTF-8 on the same text in the same run.
#include <wchar.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alloc.h"
#include "character.h"
#include "chartab.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"
#include "support.h"

namespace {

// The width table as start-up Lisp fills it: W and F two columns; marks
// Mn and Me and format characters none.
void fill_width_table() {
  lisp_object eaw = load_table("east-asian-width", "uni-east-asian-width.ol");
  lisp_object cat = load_table("general-category", "uni-category.ol");
  lisp_object wide = intern("W"), full = intern("F");
  // Gives 0, 2 or -1, where -1 means no opinion. The category is tested first because a mark can
  // also be wide: U+3099 is Mn and W, and must come out as 0, not 2.
  auto width_of = [&](int c) {
    lisp_object g = get_unicode_property(cat, c);  // 6 Mn, 8 Me, 27 Cf
    if (EQ(g, make_fixnum(6)) || EQ(g, make_fixnum(8)) || EQ(g, make_fixnum(27))) return 0;
    lisp_object w = get_unicode_property(eaw, c);
    return EQ(w, wide) || EQ(w, full) ? 2 : -1;
  };
  // Equal neighbours are gathered into runs so that the table is set once per range rather than
  // once per character. For example, U+0300..U+036F are all Mn, so the change seen at 0x370 writes
  // 0 over 0x300..0x36F in one call.
  int run_start = 0, run_width = width_of(0);
  for (int c = 1; c <= MAX_UNICODE_CHAR + 1; c++) {
    // The loop goes one past the last character, where -2 matches no real width and so forces out
    // the final run.
    int w = c <= MAX_UNICODE_CHAR ? width_of(c) : -2;
    if (w == run_width) continue;
    // A run of -1 is skipped, which leaves whatever width the table already holds for it.
    if (run_width >= 0) char_table_set_range(Vchar_width_table, run_start, c - 1, make_fixnum(run_width));
    run_start = c;
    run_width = w;
  }
}

// About 1 MB of text: Latin with accents, CJK, and combining marks.
std::vector<int> sample_text() {
  const int pieces[][8] = {
      {'T', 'h', 'e', ' ', 0xE9, 't', 0xE9, ' '}, {0x4E2D, 0x6587, 0x5B57, 0x7B26, ' ', 0x3042, 0x30A2, ' '},
      {'e', 0x301, 'a', 0x308, 'o', 0x302, ' ', ' '}, {0xAC00, 0xB098, 'x', 'y', 'z', ',', ' ', 0xFF21},
  };
  std::vector<int> out;
  size_t bytes = 0;
  // The size is tested only between pieces, so the text ends on a whole piece and may pass 1 MB by
  // a few bytes.
  for (size_t i = 0; bytes < (1u << 20); i++)
    for (int c : pieces[i % 4]) {
      out.push_back(c);
      bytes += size_t(CHAR_BYTES(c));
    }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  init_lisp_undumped();
  // Needs the Lisp world set up above, since it interns symbols and writes Vchar_width_table, and
  // must precede the timed calls that measure with that table.
  fill_width_table();
  // A C program starts in the "C" locale, and wcwidth and wcswidth follow LC_CTYPE, so this has to
  // come before either is called.
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) {
    std::fprintf(stderr, "no C.UTF-8 locale\n");
    return 1;
  }

  std::vector<int> chars = sample_text();
  std::string internal;
  for (int c : chars) {
    unsigned char buf[MAX_MULTIBYTE_LENGTH];
    // The buffer is not terminated, so the length CHAR_STRING returns decides how much is
    // appended.
    internal.append(reinterpret_cast<char *>(buf), size_t(CHAR_STRING(c, buf)));
  }
  lisp_object str = make_multibyte_string(internal.data(), ptrdiff_t(chars.size()), ptrdiff_t(internal.size()));
  // One wchar_t for each code point, which relies on wchar_t holding any of them without
  // surrogates.
  std::vector<wchar_t> wide(chars.begin(), chars.end());
  wide.push_back(0);

  long ours_w = 0, libc_w = 0;
  auto a = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++) ours_w += XFIXNUM(Fstring_width(str, Qnil, Qnil));
  auto b = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++) libc_w += wcswidth(wide.data(), chars.size());
  auto c = std::chrono::steady_clock::now();
  // The middle time stamp ends the first loop and starts the second, so nothing untimed lies
  // between them.
  double ours_s = seconds(a, b) / rounds, libc_s = seconds(b, c) / rounds;
  std::printf("== string-width of %zu bytes (%zu characters), %d rounds\n", internal.size(), chars.size(), rounds);
  std::printf("   string-width %8.3f ms   wcswidth %8.3f ms   ratio %5.2f   (widths %ld, %ld)\n", ours_s * 1e3,
              libc_s * 1e3, ours_s / libc_s, ours_w / rounds, libc_w / rounds);

  long ours_c = 0, libc_c = 0;
  a = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++)
    for (int ch = 0; ch <= MAX_UNICODE_CHAR; ch++) ours_c += XFIXNUM(Fchar_width(make_fixnum(ch)));
  b = std::chrono::steady_clock::now();
  // wcwidth gives -1 for unprintable characters, so this sum is no total width; it only gives the
  // calls a used result.
  for (int r = 0; r < rounds; r++)
    for (int ch = 0; ch <= MAX_UNICODE_CHAR; ch++) libc_c += wcwidth(wchar_t(ch));
  c = std::chrono::steady_clock::now();
  ours_s = seconds(a, b) / rounds;
  libc_s = seconds(b, c) / rounds;
  std::printf("== char-width of every code point 0..10FFFF, %d rounds\n", rounds);
  std::printf("   char-width   %8.3f ms   wcwidth  %8.3f ms   ratio %5.2f\n", ours_s * 1e3, libc_s * 1e3,
              ours_s / libc_s);
  if (ours_c == 42 || libc_c == 42) std::puts("");  // keeps the loops
  return 0;
}
