// libFuzzer target for the regular-expression engine: the first byte holds
// the flags (POSIX, multibyte pattern, multibyte text, a case-folding
// translate table, a whitespace regexp), the second the pattern's length;
// the pattern and then the text follow, each in a block of its exact size so
// that a read past either is caught.  Every position is matched, and the
// whole text searched forward and backward; results and groups must stay in
// bounds and in order, and match those of the engine without its shortcuts
// (when the text is in the form it claims).  `make check' runs it for a few
// seconds (`make fuzz-run').
#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "alloc.h"
#include "character.h"
#include "chartab.h"
#include "eval.h"
#include "regex-rerid.h"
#include "rerid.h"

// The start and the groups' spans of a search (-2 for an overflow); no
// container, as the search may signal.
struct outcome {
  ptrdiff_t v[2 * 256 + 1];
  int n = 0;
  bool operator==(const outcome &o) const { return n == o.n && std::equal(v, v + n, o.v); }
};

// A search of PAT in TEXT forward from 0 or backward from the end, with the
// shortcuts on or off.
static outcome searched(const char *pat, size_t plen, int flags, lisp_object fold, const char *text, ptrdiff_t n,
                        ptrdiff_t split, bool backward, bool optimize) {
  compiled_pattern cp{};
  char fastmap[256];
  cp.fastmap = (flags & 32) ? nullptr : fastmap;
  cp.pattern_multibyte = flags & 2;
  cp.translate = (flags & 8) ? fold : Qnil;
  outcome out;
  if (!rpl_re_compile_pattern(pat, ptrdiff_t(plen), flags & 1, (flags & 16) ? "[ \t]+" : nullptr, &cp)) {
    cp.text_multibyte = flags & 4;
    search_regs regs{0, nullptr, nullptr};
    rpl_re_set_registers(&cp, &regs, 0, nullptr, nullptr);
    rerid_re_optimize = optimize;
    ptrdiff_t at = backward ? rpl_re_search_2(&cp, text, split, text + split, n - split, n, -n, &regs, n)
                            : rpl_re_search_2(&cp, text, split, text + split, n - split, 0, n, &regs, n);
    rerid_re_optimize = true;
    out.v[out.n++] = at;
    for (ptrdiff_t i = 0; at >= 0 && i <= cp.pattern_groups; i++) {
      out.v[out.n++] = regs.group_start[i];
      out.v[out.n++] = regs.group_end[i];
    }
    xfree(regs.group_start);
    xfree(regs.group_end);
  }
  xfree(cp.code);
  return out;
}

// Whether TEXT is in the internal multibyte form throughout.
static bool valid_multibyte(const char *text, ptrdiff_t n) {
  auto *p = reinterpret_cast<const unsigned char *>(text), *end = p + n;
  while (p < end) {
    int len = multibyte_length(p, end, true, true);
    if (len == 0) return false;
    p += len;
  }
  return true;
}

static void check_regs(const search_regs &regs, ptrdiff_t groups, ptrdiff_t total) {
  for (ptrdiff_t i = 0; i <= groups && i < regs.group_count; i++) {
    ptrdiff_t s = regs.group_start[i], e = regs.group_end[i];
    if (s == -1 && e == -1) continue;
    if (s < 0 || e < s || e > total) abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static lisp_object fold;
  static bool ready = (init_lisp_undumped(), Vpurify_flag = Qnil, fold = Fmake_char_table(Qnil, Qnil),
                       staticpro(&fold), true);
  (void)ready;
  if (size < 2) return 0;
  static bool folded = [] {
    for (int c = 'A'; c <= 'Z'; c++) CHAR_TABLE_SET(fold, c, make_fixnum(c + 32));
    return true;
  }();
  (void)folded;
  int flags = data[0];
  size_t plen = data[1] < size - 2 ? data[1] : size - 2;
  char *pat = static_cast<char *>(malloc(plen ? plen : 1));
  memcpy(pat, data + 2, plen);
  ptrdiff_t n = ptrdiff_t(size - 2 - plen);
  char *text = static_cast<char *>(malloc(size_t(n ? n : 1)));
  memcpy(text, data + 2 + plen, size_t(n));
  compiled_pattern cp{};
  char fastmap[256];
  cp.fastmap = (flags & 32) ? nullptr : fastmap;
  cp.pattern_multibyte = flags & 2;
  cp.translate = (flags & 8) ? fold : Qnil;
  re_match_object = Qt;
  if (!rpl_re_compile_pattern(pat, ptrdiff_t(plen), flags & 1, (flags & 16) ? "[ \t]+" : nullptr, &cp)) {
    cp.text_multibyte = flags & 4;
    search_regs regs{0, nullptr, nullptr};
    rpl_re_set_registers(&cp, &regs, 0, nullptr, nullptr);
    ptrdiff_t split = n ? data[1] % (n + 1) : 0;
    for (ptrdiff_t pos = 0; pos <= n; pos++) {
      ptrdiff_t r = rpl_re_match_2(&cp, text, split, text + split, n - split, pos, &regs, n);
      if (r < -2 || pos + r > n) abort();
      if (r >= 0) check_regs(regs, cp.pattern_groups, n);
    }
    ptrdiff_t f = rpl_re_search(&cp, text, n, 0, n, &regs);
    if (f < -2 || f > n) abort();
    ptrdiff_t b = rpl_re_search_2(&cp, text, split, text + split, n - split, n, -n, &regs, n);
    if (b < -2 || b > n) abort();
    if (b >= 0) check_regs(regs, cp.pattern_groups, n);
    xfree(regs.group_start);
    xfree(regs.group_end);
    if (!(flags & 4) || valid_multibyte(text, n))
      for (bool backward : {false, true}) {
        outcome plain = searched(pat, plen, flags, fold, text, n, split, backward, false);
        if (plain.v[0] != -2 && !(plain == searched(pat, plen, flags, fold, text, n, split, backward, true)))
          abort();
      }
  }
  xfree(cp.code);
  free(pat);
  free(text);
  return 0;
}
