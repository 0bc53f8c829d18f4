// The regular-expression engine: the compiler from pattern text to byte code,
// the analyses that pick loop forms and build the fastmap, the backtracking
// matcher over two-piece text and the search driver.  Positions are byte
// offsets into the virtual concatenation of the two pieces.

#include "regex-rerid.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "alloc.h"
#include "buffer.h"
#include "category.h"
#include "character.h"
#include "chartab.h"
#include "eval.h"
#include "fns.h"
#include "keyboard.h"
#include "syntax.h"
#include "xdisp.h"

ptrdiff_t rerid_re_max_failures = 40000;
ptrdiff_t rerid_re_safe_alloca = 16384;
bool rerid_re_optimize = true;

const char *const re_error_msgid[19] = {
    "Success",
    "No match",
    "Invalid regular expression",
    "Invalid collation character",
    "Invalid character class name",
    "Trailing backslash",
    "Invalid back reference",
    "Unmatched [ or [^",
    "Unmatched ( or \\(",
    "Unmatched \\{",
    "Invalid content of \\{\\}",
    "Invalid range end",
    "Memory exhausted",
    "Invalid preceding regular expression",
    "Premature end of regular expression",
    "Regular expression too big",
    "Unmatched ) or \\)",
    "Range striding over charsets",
    "Invalid content of \\{\\}",
};

enum {
  REG_EBRACK = 7, REG_EPAREN = 8, REG_EBRACE = 9, REG_BADBR = 10, REG_ESPACE = 12, REG_EEND = 14,
  REG_ESIZE = 15, REG_ERPAREN = 16, REG_ESIZEBR = 18, REG_BADPAT = 2, REG_ECTYPE = 4, REG_EESCAPE = 5,
  REG_ESUBREG = 6
};

constexpr ptrdiff_t MAX_CODE = 32768;
constexpr int MAX_RECORDED_GROUP = 255;

// The byte a character stands for in unibyte text, or -1.
static int char_byte(int c) { return c < 128 ? c : CHAR_BYTE8_P(c) ? CHAR_TO_BYTE8(c) : -1; }

static void store_number(unsigned char *p, int n) {
  p[0] = n & 0xff;
  p[1] = (n >> 8) & 0xff;
}
static unsigned counter_value(const unsigned char *p) { return p[0] | (p[1] << 8); }

// Lengths of the operations with fixed operands; sets and exactn are measured apart.
static ptrdiff_t op_length(const unsigned char *p) {
  switch (p[0]) {
    case exactn: return 2 + p[1];
    case in_set:
    case not_in_set: {
      ptrdiff_t n = 2 + (p[1] & 0x7f);
      if (p[1] & 0x80) n += 4 + 6 * ptrdiff_t(counter_value(p + n + 2));
      return n;
    }
    case open_group: case close_group: case backref: case has_syntax: case lacks_syntax:
    case has_category: case lacks_category:
      return 2;
    case jump: case fail_jump: case fail_jump_keep_pos: case fail_jump_loop: case fail_jump_lazy_loop:
    case fail_jump_smart:
      return 3;
    case repeat_at_least: case jump_counted: case set_counter: return 5;
    default: return 1;
  }
}

// --- Character sets ------------------------------------------------------------------------------

static bool class_bits_match(int bits, int c, int corig, bool translated) {
  return (bits & 0x020) || ((bits & 0x080) && re_iswctype(c, RECC_ALNUM)) ||
         ((bits & 0x040) && re_iswctype(c, RECC_ALPHA)) || ((bits & 0x008) && re_iswctype(c, RECC_SPACE)) ||
         ((bits & 0x400) && re_iswctype(c, RECC_BLANK)) || ((bits & 0x001) && re_iswctype(c, RECC_WORD)) ||
         ((bits & 0x010) && (re_iswctype(corig, RECC_UPPER) || (translated && re_iswctype(corig, RECC_LOWER)))) ||
         ((bits & 0x002) && (re_iswctype(corig, RECC_LOWER) || (translated && re_iswctype(corig, RECC_UPPER)))) ||
         ((bits & 0x004) && re_iswctype(c, RECC_PUNCT)) || ((bits & 0x100) && re_iswctype(c, RECC_GRAPH)) ||
         ((bits & 0x200) && re_iswctype(c, RECC_PRINT));
}

bool execute_charset(const unsigned char **pp, int c, int corig, bool unibyte, lisp_object translate) {
  const unsigned char *p = *pp;
  bool negated = p[0] == not_in_set;
  int len = p[1] & 0x7f;
  bool has_ranges = p[1] & 0x80;
  const unsigned char *bitmap = p + 2, *rt = bitmap + len;
  *pp = has_ranges ? rt + 4 + 6 * counter_value(rt + 2) : rt;
  bool found = false;
  if (unibyte && c < 256) {
    found = c < 8 * len && (bitmap[c / 8] & (1 << (c % 8)));
  } else if (has_ranges) {
    int bits = counter_value(rt);
    int count = counter_value(rt + 2);
    found = bits && class_bits_match(bits, c, corig, !NILP(translate));
    for (int i = 0; !found && i < count; i++) {
      const unsigned char *r = rt + 4 + 6 * i;
      int from = r[0] | r[1] << 8 | r[2] << 16, to = r[3] | r[4] << 8 | r[5] << 16;
      found = from <= c && c <= to;
    }
  }
  return found != negated;
}

// --- The compiler --------------------------------------------------------------------------------

namespace {

struct group_entry {
  ptrdiff_t begalt, fixup_alt_jump, laststart;
  int regnum;
};

struct compiler {
  compiled_pattern *bufp;
  ptrdiff_t b = 0;
  int error = 0;
  // The open groups and the range pairs of the bracket expression being
  // compiled.  Growing the code area may signal, so these are native memory
  // that an unwind entry frees (release_compiler).
  group_entry *groups = nullptr;
  ptrdiff_t ngroups = 0, groups_alloc = 0;
  int *ranges = nullptr;
  ptrdiff_t nranges = 0, ranges_alloc = 0;  // ints: twice the pairs

  void push_group(const group_entry &g) {
    if (ngroups == groups_alloc)
      groups = static_cast<group_entry *>(xpalloc(groups, &groups_alloc, groups_alloc ? 1 : 32, -1, sizeof *groups));
    groups[ngroups++] = g;
  }
  void push_range(int from, int to) {
    if (nranges + 2 > ranges_alloc) ranges = static_cast<int *>(xpalloc(ranges, &ranges_alloc, 32, -1, sizeof *ranges));
    ranges[nranges++] = from;
    ranges[nranges++] = to;
  }

  bool ensure(ptrdiff_t n) {
    if (b + n <= bufp->code_allocated) return true;
    if (b + n > MAX_CODE) {
      error = REG_ESIZE;
      return false;
    }
    ptrdiff_t want = bufp->code_allocated * 2;
    if (want < b + n) want = b + n;
    if (want > MAX_CODE) want = MAX_CODE;
    bufp->code = static_cast<unsigned char *>(xrealloc(bufp->code, size_t(want)));
    bufp->code_allocated = want;
    return true;
  }
  unsigned char *at(ptrdiff_t o) { return bufp->code + o; }
  void emit(unsigned char c) { bufp->code[b++] = c; }
  // OP at LOC jumping to TARGET (offsets).
  void store_jump(regexp_opcode op, ptrdiff_t loc, ptrdiff_t target) {
    at(loc)[0] = op;
    store_number(at(loc + 1), int(target - (loc + 3)));
  }
  void store_op2(regexp_opcode op, ptrdiff_t loc, int a1, int a2) {
    at(loc)[0] = op;
    store_number(at(loc + 1), a1);
    store_number(at(loc + 3), a2);
  }
  // Open a 3- or 5-byte hole at LOC (room ensured by the caller).
  void open_hole(ptrdiff_t loc, int n) {
    memmove(at(loc + n), at(loc), size_t(b - loc));
    b += n;
  }
};

void release_compiler(void *p) {
  auto *cc = static_cast<compiler *>(p);
  xfree(cc->groups);
  xfree(cc->ranges);
}

}  // namespace

static bool pattern_can_match_empty(const unsigned char *code, ptrdiff_t from, ptrdiff_t to, bool multibyte) {
  return analyze_first(code + from, code + to, nullptr, multibyte);
}

// Whether OP, spanning FROM..TO, is a single character-matching operation.
static bool simple_body(const unsigned char *code, ptrdiff_t from, ptrdiff_t to) {
  if (from >= to) return false;
  switch (code[from]) {
    case exactn: case any_but_newline: case in_set: case not_in_set: case has_syntax: case lacks_syntax:
    case has_category: case lacks_category:
      return from + op_length(code + from) == to &&
             (code[from] != exactn || BYTES_BY_CHAR_HEAD(code[from + 2]) >= code[from + 1]);
    default: return false;
  }
}

// Whether a "^" at offset POS of PAT (starting at START) begins a line context.
static bool caret_special(const unsigned char *start, const unsigned char *pos) {
  if (pos == start) return true;
  const unsigned char *prev = pos - 1;
  if (*prev == ':') {
    const unsigned char *q = prev - 1;
    while (q >= start && *q >= '0' && *q <= '9') q--;
    if (q < start || *q != '?') return false;
    prev = q - 1;
    if (prev < start || *prev != '(') return false;
  } else if (*prev != '(' && *prev != '|') {
    return false;
  }
  int backslashes = 0;
  for (const unsigned char *q = prev - 1; q >= start && *q == '\\'; q--) backslashes++;
  return backslashes % 2 == 1;
}

static const char *compile_pattern(compiler &cc, const char *pattern, ptrdiff_t size, bool posix,
                                   const char *whitespace_regexp) {
  compiled_pattern *bufp = cc.bufp;
  bufp->register_mode = 0;
  bufp->fastmap_valid = 0;
  bufp->lead.valid = false;
  bufp->ascii_translation.valid = false;
  bufp->literal.valid = false;
  bufp->ascii_class.valid = false;
  bufp->branch.valid = false;
  bufp->uses_syntax = 0;
  bufp->code_used = 0;
  bufp->pattern_groups = 0;
  if (bufp->code_allocated == 0) {
    bufp->code = static_cast<unsigned char *>(xrealloc(bufp->code, 32));
    bufp->code_allocated = 32;
  }
  bool multibyte = bufp->pattern_multibyte;
  lisp_object translate = bufp->translate;
  int class_bits = 0;

  const unsigned char *pstart = reinterpret_cast<const unsigned char *>(pattern);
  const unsigned char *p = pstart, *pend = pstart + size;
  const unsigned char *main_p = nullptr, *main_pend = nullptr, *main_start = nullptr;
  bool in_ws = false;
  ptrdiff_t laststart = -1, pending_exact = -1, begalt = 0, fixup_alt_jump = -1;
  ptrdiff_t regnum = 0;

  auto fail = [&](int code) -> const char * { return re_error_msgid[code]; };
  auto fetch = [&](int *c) {
    if (multibyte) {
      int len;
      if (BYTES_BY_CHAR_HEAD(*p) > pend - p) {
        *c = UNIBYTE_TO_CHAR(*p++);
        return;
      }
      *c = string_char_and_length(p, &len);
      p += len;
    } else {
      *c = *p++;
    }
  };
  auto open_group_p = [&](ptrdiff_t n) {
    for (ptrdiff_t i = 0; i < cc.ngroups; i++)
      if (cc.groups[i].regnum == n) return true;
    return false;
  };
  auto fill_fixup = [&]() {
    if (fixup_alt_jump >= 0) cc.store_jump(jump, fixup_alt_jump, cc.b);
  };
  // The bit of character C in the set being built at LASTSTART.
  auto set_bit = [&](int c) { cc.at(laststart + 2)[c / 8] |= 1 << (c % 8); };

  for (;;) {
    if (p == pend) {
      if (in_ws) {
        in_ws = false;
        p = main_p;
        pend = main_pend;
        pstart = main_start;
        continue;
      }
      break;
    }
    const unsigned char *cstart = p;
    int c;
    fetch(&c);
    bool ordinary = false;
    switch (c) {
      case ' ': {
        if (!whitespace_regexp || in_ws) {
          ordinary = true;
          break;
        }
        const unsigned char *q = p;
        while (q < pend && *q == ' ') q++;
        if (q < pend && (*q == '*' || *q == '+' || *q == '?' || (*q == '\\' && q + 1 < pend && q[1] == '{'))) {
          ordinary = true;
          break;
        }
        main_p = q;
        main_pend = pend;
        main_start = pstart;
        in_ws = true;
        pstart = p = reinterpret_cast<const unsigned char *>(whitespace_regexp);
        pend = p + strlen(whitespace_regexp);
        continue;
      }
      case '^':
        if (!caret_special(pstart, cstart)) {
          ordinary = true;
          break;
        }
        if (!cc.ensure(1)) return fail(cc.error);
        cc.emit(line_start);
        laststart = -1;
        break;
      case '$':
        if (!(p == pend || (pend - p >= 2 && p[0] == '\\' && (p[1] == ')' || p[1] == '|')))) {
          ordinary = true;
          break;
        }
        if (!cc.ensure(1)) return fail(cc.error);
        laststart = cc.b;
        cc.emit(line_end);
        break;
      case '*':
      case '+':
      case '?': {
        if (laststart < 0) {
          ordinary = true;
          break;
        }
        bool zero = false, many = false, greedy = true;
        int rc = c;
        for (;;) {
          if ((zero || many) && rc == '?') greedy = false;
          else {
            zero |= rc != '+';
            many |= rc != '?';
          }
          if (p == pend || (*p != '*' && *p != '+' && *p != '?')) break;
          rc = *p++;
        }
        pending_exact = -1;
        if (laststart == cc.b) break;
        if (greedy && many) {
          bool simple = simple_body(bufp->code, laststart, cc.b);
          regexp_opcode loopop =
              simple || !pattern_can_match_empty(bufp->code, laststart, cc.b, multibyte) ? fail_jump : fail_jump_loop;
          ptrdiff_t startoffset = 0;
          if (simple && !zero) {
            ptrdiff_t len = cc.b - laststart;
            if (!cc.ensure(len)) return fail(cc.error);
            memcpy(cc.at(cc.b), cc.at(laststart), size_t(len));
            cc.b += len;
            startoffset = len;
            zero = true;
          }
          if (!cc.ensure(6)) return fail(cc.error);
          if (!zero) {
            cc.store_jump(loopop, cc.b, cc.b + 6);
            cc.b += 3;
            cc.store_jump(jump, cc.b, laststart);
            cc.b += 3;
          } else {
            ptrdiff_t loc = laststart + startoffset;
            cc.open_hole(loc, 3);
            cc.store_jump(simple ? fail_jump_smart : loopop, loc, cc.b + 3);
            cc.store_jump(jump, cc.b, loc);
            cc.b += 3;
          }
        } else if (greedy) {
          if (!cc.ensure(3)) return fail(cc.error);
          cc.open_hole(laststart, 3);
          cc.store_jump(fail_jump, laststart, cc.b);
        } else if (many) {
          bool empty = pattern_can_match_empty(bufp->code, laststart, cc.b, multibyte);
          if (!cc.ensure(7)) return fail(cc.error);
          if (empty) cc.emit(nop);
          ptrdiff_t final_op = cc.b;
          cc.store_jump(empty ? fail_jump_lazy_loop : fail_jump, cc.b, laststart);
          cc.b += 3;
          if (zero) {
            cc.open_hole(laststart, 3);
            cc.store_jump(jump, laststart, final_op + 3);
          }
        } else {
          if (!cc.ensure(6)) return fail(cc.error);
          cc.open_hole(laststart, 3);
          cc.store_jump(jump, laststart, cc.b);
          cc.open_hole(laststart, 3);
          cc.store_jump(fail_jump, laststart, laststart + 6);
        }
        break;
      }
      case '.':
        if (!cc.ensure(1)) return fail(cc.error);
        laststart = cc.b;
        cc.emit(any_but_newline);
        break;
      case '[': {
        cc.nranges = 0;
        class_bits = 0;
        if (p == pend) return fail(REG_EBRACK);
        if (!cc.ensure(34)) return fail(cc.error);
        laststart = cc.b;
        if (*p == '^') {
          p++;
          cc.emit(not_in_set);
        } else {
          cc.emit(in_set);
        }
        cc.emit(32);
        memset(cc.at(cc.b), 0, 32);
        cc.b += 32;
        const unsigned char *first = p;
        for (;;) {
          if (p == pend) return fail(REG_EBRACK);
          int cls = re_wctype_parse(&p, pend - p);
          if (cls == 0) return fail(REG_ECTYPE);
          if (cls > 0) {
            if (p == pend) return fail(REG_EBRACK);
            for (int ch = 0; ch < 128; ch++)
              if (re_iswctype(ch, cls)) {
                set_bit(ch);
                int t = translate_char(translate, ch);
                if (t != ch && char_byte(t) >= 0) set_bit(char_byte(t));
              }
            static const int bit_of[] = {0, 0x080, 0x040, 0x001, 0x100, 0x200, 0x002, 0x010, 0x004,
                                         0,    0,    0,    0x400, 0x008, 0x020, 0x020, 0,     0};
            class_bits |= bit_of[cls];
            if (cls == RECC_SPACE || cls == RECC_WORD) bufp->uses_syntax = 1;
            continue;
          }
          const unsigned char *here = p;
          int ch;
          fetch(&ch);
          if (ch == ']' && here != first) break;
          int end = ch;
          if (p < pend && *p == '-') {
            if (p + 1 == pend) return fail(REG_EEND);
            if (p[1] != ']') {
              p++;
              fetch(&end);
              if (CHAR_BYTE8_P(end) && !(ch < 128 || CHAR_BYTE8_P(ch))) continue;
            }
          }
          if (ch > end) continue;
          if (ch < 128) {
            int top = end < 127 ? end : 127;
            for (int x = ch; x <= top; x++) {
              int t = translate_char(translate, x);
              if (t < 128) {
                set_bit(t);
              } else {
                cc.push_range(t, t);
                set_bit(CHAR_BYTE8_P(t) ? CHAR_TO_BYTE8(t) : x);
              }
            }
            if (end < 128) continue;
            ch = CHAR_BYTE8_P(end) ? BYTE8_TO_CHAR(128) : 128;
          }
          if (CHAR_BYTE8_P(ch)) {
            for (int x = CHAR_TO_BYTE8(ch); x <= CHAR_TO_BYTE8(end); x++) set_bit(x);
          } else if (multibyte) {
            ptrdiff_t first_pair = cc.nranges;
            cc.push_range(ch, end);
            if (!NILP(translate))
              for (int x = ch; x <= end; x++) {
                int t = translate_char(translate, x);
                int tb = char_byte(t), xb = char_byte(x);
                if (tb >= 0) set_bit(tb);
                else if (t != x && xb >= 0) set_bit(xb);
                if (t >= ch && t <= end) continue;
                ptrdiff_t k = cc.nranges;
                bool widened = false;
                while (k > first_pair) {
                  k -= 2;
                  int *pair = cc.ranges + k;
                  if (t >= pair[0] - 1 && t <= pair[1] + 1) {
                    if (t < pair[0]) pair[0] = t;
                    if (t > pair[1]) pair[1] = t;
                    widened = true;
                    break;
                  }
                }
                if (!widened) cc.push_range(t, t);
              }
          } else {
            for (int x = ch; x <= end && x < 256; x++) set_bit(x);
          }
        }
        int len = 32;
        while (len > 0 && cc.at(laststart + 2)[len - 1] == 0) len--;
        cc.b = laststart + 2 + len;
        cc.at(laststart + 1)[0] = (unsigned char)len;
        if (cc.nranges > 0 || class_bits) {
          ptrdiff_t npairs = cc.nranges / 2;
          if (npairs > 32767 || !cc.ensure(4 + 6 * npairs)) return fail(npairs > 32767 ? REG_ESIZE : cc.error);
          cc.at(laststart + 1)[0] |= 0x80;
          store_number(cc.at(cc.b), class_bits);
          store_number(cc.at(cc.b + 2), int(npairs));
          cc.b += 4;
          for (ptrdiff_t i = 0; i < cc.nranges; i++) {
            int v = cc.ranges[i];
            cc.emit(v & 0xff);
            cc.emit((v >> 8) & 0xff);
            cc.emit((v >> 16) & 0xff);
          }
        }
        break;
      }
      case '\\': {
        if (p == pend) return fail(REG_EESCAPE);
        int d;
        fetch(&d);
        switch (d) {
          case '(': {
            ptrdiff_t n;
            if (p < pend && *p == '?') {
              p++;
              if (p == pend) return fail(REG_EEND);
              ptrdiff_t num = -1;
              for (;;) {
                if (p == pend) return fail(REG_EEND);
                int x = *p++;
                if (x == ':') break;
                if (x < '0' || x > '9' || (num == -1 && x == '0')) return fail(REG_BADPAT);
                num = (num < 0 ? 0 : num * 10) + (x - '0');
                if (num > INT32_MAX) return fail(REG_ESIZE);
              }
              if (num < 0) {
                n = -regnum;
              } else {
                n = num;
                if (n > regnum) regnum = n;
                else if (open_group_p(n)) return fail(REG_BADPAT);
              }
            } else {
              n = ++regnum;
            }
            cc.push_group({begalt, fixup_alt_jump, cc.b, int(n)});
            if (n >= 1 && n <= MAX_RECORDED_GROUP) {
              if (!cc.ensure(2)) return fail(cc.error);
              cc.emit(open_group);
              cc.emit((unsigned char)n);
            }
            fixup_alt_jump = -1;
            laststart = -1;
            begalt = cc.b;
            pending_exact = -1;
            break;
          }
          case ')': {
            if (cc.ngroups == 0) return fail(REG_ERPAREN);
            fill_fixup();
            group_entry g = cc.groups[--cc.ngroups];
            begalt = g.begalt;
            fixup_alt_jump = g.fixup_alt_jump;
            laststart = g.laststart;
            if (g.regnum >= 1 && g.regnum <= MAX_RECORDED_GROUP) {
              if (!cc.ensure(2)) return fail(cc.error);
              cc.emit(close_group);
              cc.emit((unsigned char)g.regnum);
            }
            pending_exact = -1;
            break;
          }
          case '|': {
            if (!cc.ensure(6)) return fail(cc.error);
            cc.open_hole(begalt, 3);
            cc.store_jump(fail_jump, begalt, cc.b + 3);
            fill_fixup();
            fixup_alt_jump = cc.b;
            cc.b += 3;
            laststart = -1;
            begalt = cc.b;
            pending_exact = -1;
            break;
          }
          case '{': {
            if (p == pend) return fail(REG_EBRACE);
            const unsigned char *after_brace = p;
            auto count = [&](ptrdiff_t *v) -> int {
              *v = -1;
              while (p < pend && *p >= '0' && *p <= '9') {
                *v = (*v < 0 ? 0 : *v * 10) + (*p++ - '0');
                if (*v > 65535) return REG_ESIZEBR;
              }
              return p == pend ? REG_EBRACE : 0;
            };
            ptrdiff_t lower, upper;
            if (int e = count(&lower)) return fail(e);
            if (lower < 0) lower = 0;
            if (*p == ',') {
              p++;
              if (int e = count(&upper)) return fail(e);
            } else {
              upper = lower;
            }
            if ((upper >= 0 && upper < lower) || *p != '\\') return fail(REG_BADBR);
            p++;
            if (p == pend) return fail(REG_EESCAPE);
            if (*p++ != '}') return fail(REG_BADBR);
            if (laststart < 0) {
              p = after_brace;
              ordinary = true;
              c = '{';
              break;
            }
            pending_exact = -1;
            if (upper == 0) {
              cc.b = laststart;
              break;
            }
            if (lower == 1 && upper == 1) break;
            int nb = upper < 0 ? 3 : upper > 1 ? 5 : 0;
            if (!cc.ensure(20)) return fail(cc.error);
            ptrdiff_t loopstart = laststart;
            if (lower == 0) {
              cc.open_hole(laststart, 3);
              cc.store_jump(fail_jump_loop, laststart, cc.b + nb);
            } else {
              cc.open_hole(laststart, 5);
              cc.store_op2(repeat_at_least, laststart, int(cc.b + nb - (laststart + 3)), int(lower));
              cc.open_hole(laststart, 5);
              cc.store_op2(set_counter, laststart, 5, int(lower));
              loopstart = laststart + 5;
            }
            if (upper < 0) {
              cc.store_jump(jump, cc.b, loopstart);
              cc.b += 3;
            } else if (upper > 1) {
              cc.store_op2(jump_counted, cc.b, int(loopstart - (cc.b + 3)), int(upper - 1));
              cc.b += 5;
              cc.open_hole(laststart, 5);
              cc.store_op2(set_counter, laststart, int(cc.b - 2 - (laststart + 3)), int(upper - 1));
            }
            break;
          }
          case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
            int n = d - '0';
            if (n > regnum || open_group_p(n)) return fail(REG_ESUBREG);
            if (!cc.ensure(2)) return fail(cc.error);
            laststart = cc.b;
            cc.emit(backref);
            cc.emit((unsigned char)n);
            break;
          }
          case '_': {
            if (p == pend) return fail(REG_EEND);
            int x = *p++;
            if (x != '<' && x != '>') return fail(REG_BADPAT);
            if (!cc.ensure(1)) return fail(cc.error);
            laststart = cc.b;
            cc.emit(x == '<' ? symbol_start : symbol_end);
            break;
          }
          case 's': case 'S': case 'c': case 'C': {
            if (p == pend) return fail(REG_EEND);
            int x;
            fetch(&x);
            if (!cc.ensure(2)) return fail(cc.error);
            laststart = cc.b;
            if (d == 's' || d == 'S') {
              cc.emit(d == 's' ? has_syntax : lacks_syntax);
              cc.emit(x < 256 ? syntax_spec_code[(unsigned char)x] : 255);
            } else {
              cc.emit(d == 'c' ? has_category : lacks_category);
              cc.emit((unsigned char)(x & 0xff));
            }
            break;
          }
          case 'w': case 'W':
            if (!cc.ensure(2)) return fail(cc.error);
            laststart = cc.b;
            cc.emit(d == 'w' ? has_syntax : lacks_syntax);
            cc.emit(SYNTAX_WORD);
            break;
          case '<': case '>': case '=': case 'b': case 'B': case '`': case '\'': {
            if (!cc.ensure(1)) return fail(cc.error);
            laststart = d == '`' ? -1 : cc.b;
            cc.emit(d == '<'   ? word_start
                    : d == '>' ? word_end
                    : d == '=' ? at_point
                    : d == 'b' ? word_boundary
                    : d == 'B' ? not_word_boundary
                    : d == '`' ? text_start
                               : text_end);
            break;
          }
          default:
            ordinary = true;
            c = d;
        }
        break;
      }
      default:
        ordinary = true;
    }
    if (!ordinary) continue;
    // An ordinary character joins the pending exactn when it can.
    bool next_repeats = p < pend && (*p == '*' || *p == '+' || *p == '?' ||
                                     (*p == '\\' && p + 1 < pend && p[1] == '{'));
    if (!cc.ensure(2 + MAX_MULTIBYTE_LENGTH)) return fail(cc.error);
    if (pending_exact < 0 || pending_exact + 1 + cc.at(pending_exact)[0] != cc.b || cc.at(pending_exact)[0] > 250 ||
        next_repeats) {
      laststart = cc.b;
      cc.emit(exactn);
      pending_exact = cc.b;
      cc.emit(0);
    }
    int n;
    if (multibyte) {
      n = CHAR_STRING(translate_char(translate, c), cc.at(cc.b));
    } else if (c >= 128) {
      cc.at(cc.b)[0] = (unsigned char)c;
      n = 1;
    } else {
      int t = translate_char(translate, c);
      cc.at(cc.b)[0] = (unsigned char)(t != c && char_byte(t) >= 0 ? char_byte(t) : c);
      n = 1;
    }
    cc.b += n;
    cc.at(pending_exact)[0] += (unsigned char)n;
  }
  fill_fixup();
  if (cc.ngroups > 0) return fail(REG_EPAREN);
  if (!posix) {
    if (!cc.ensure(1)) return fail(cc.error);
    cc.emit(accept);
  }
  bufp->code_used = cc.b;
  bufp->pattern_groups = regnum < MAX_RECORDED_GROUP ? regnum : MAX_RECORDED_GROUP;
  (void)REG_ESPACE;
  return nullptr;
}

const char *rpl_re_compile_pattern(const char *pattern, ptrdiff_t size, bool posix, const char *whitespace_regexp,
                                   compiled_pattern *bufp) {
  compiler cc{bufp};
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_ptr(release_compiler, &cc);
  const char *message = compile_pattern(cc, pattern, size, posix, whitespace_regexp);
  unbind_to(count, Qnil);
  return message;
}

// --- Analyses --------------------------------------------------------------------------------------

namespace {

// The lead byte of character C's multibyte form.
int lead_byte(int c) {
  if (CHAR_BYTE8_P(c)) return 0xC0 | ((c >> 6) & 1);
  return c < 0x80 ? c : c < 0x800 ? 0xC0 | (c >> 6) : c < 0x10000 ? 0xE0 | (c >> 12) : c < 0x200000 ? 0xF0 | (c >> 18) : 0xF8;
}

bool zero_width_op(int op) {
  switch (op) {
    case line_start: case line_end: case text_start: case text_end: case word_start: case word_end:
    case word_boundary: case not_word_boundary: case symbol_start: case symbol_end: case at_point:
      return true;
    default: return false;
  }
}

// Whether every path of execution from START reaches an operation for which
// TEST (operation, path flag) decides true before the code from LO could end
// at PEND.  Character operations settle a path by TEST's answer, back
// references and zero-width operations only when it is true.  Each path
// carries one flag that TEST may clear (the exclusion walk's "no assertion
// passed"); a point met again with the same flag is safe, since the walk
// examines it where it was first met.  An explicit stack keeps deep nesting
// and thousands of alternatives off the machine stack.
template <typename Test>
bool forall_firstchar(const unsigned char *lo, const unsigned char *start, const unsigned char *pend, Test test) {
  std::vector<unsigned char> seen(size_t(pend - lo) + 1, 0);
  struct item {
    const unsigned char *p;
    bool flag;
  };
  std::vector<item> todo;
  auto push = [&](const unsigned char *q, bool flag) {
    if (q < lo || q >= pend) return false;  // the end, or an unexpected shape
    unsigned char bit = flag ? 2 : 1;
    if (!(seen[size_t(q - lo)] & bit)) {
      seen[size_t(q - lo)] |= bit;
      todo.push_back({q, flag});
    }
    return true;
  };
  if (!push(start, true)) return false;
  while (!todo.empty()) {
    item it = todo.back();
    todo.pop_back();
    const unsigned char *q = it.p;
    bool ok = true;
    switch (*q) {
      case nop: ok = push(q + 1, it.flag); break;
      case accept: case exactn: case any_but_newline: case in_set: case not_in_set: case has_syntax:
      case lacks_syntax: case has_category: case lacks_category:
        ok = test(q, &it.flag);
        break;
      case open_group: case close_group: ok = push(q + 2, it.flag); break;
      case backref: ok = test(q, &it.flag) && push(q + 2, it.flag); break;
      case set_counter:
        // A repeat with a lower bound enters its body: it must match at least once.
        ok = push(q + (extract_number(q + 1) == 5 && q[5] == repeat_at_least ? 10 : 5), it.flag);
        break;
      case jump: ok = push(extract_address(q + 1), it.flag); break;
      case jump_counted: case repeat_at_least:
        ok = push(extract_address(q + 1), it.flag) && push(q + 5, it.flag);
        break;
      case fail_jump: case fail_jump_keep_pos: case fail_jump_loop: case fail_jump_lazy_loop:
      case fail_jump_smart:
        ok = push(extract_address(q + 1), it.flag) && push(q + 3, it.flag);
        break;
      default:
        if (!zero_width_op(*q)) return false;
        if (!test(q, &it.flag)) ok = push(q + 1, it.flag);
    }
    if (!ok) return false;
  }
  return true;
}

// Whether the operation consumes a character for certain (the empty-match test).
bool analyze_first_null(const unsigned char *q) { return *q != accept && !zero_width_op(*q); }

// Records in FASTMAP the bytes a match starting at operation Q may begin
// with; false when no exact answer exists.
bool analyze_first_fastmap(const unsigned char *q, char *fastmap, bool multibyte, bool *any_multibyte) {
  auto all_multibyte = [&]() {
    if (!*any_multibyte)
      for (int b = 0xC0; b <= 0xF8; b++) fastmap[b] = 1;
    *any_multibyte = true;
  };
  switch (*q) {
    case exactn:
      fastmap[q[2]] = 1;
      if (!multibyte && q[2] >= 0x80) fastmap[lead_byte(BYTE8_TO_CHAR(q[2]))] = 1;
      if (multibyte && (q[2] == 0xC0 || q[2] == 0xC1)) fastmap[CHAR_TO_BYTE8(STRING_CHAR(q + 2))] = 1;
      return true;
    case backref: return true;
    case in_set:
    case not_in_set: {
      bool negated = *q == not_in_set;
      int len = q[1] & 0x7f;
      if (negated)
        for (int j = 8 * len; j < 256; j++) fastmap[j] = 1;
      for (int j = 0; j < 8 * len; j++)
        if (bool(q[2 + j / 8] & (1 << (j % 8))) != negated) {
          fastmap[j] = 1;
          if (j >= 0x80) fastmap[lead_byte(BYTE8_TO_CHAR(j))] = 1;
        }
      if (q[1] & 0x80) {
        const unsigned char *rt = q + 2 + len;
        int count = counter_value(rt + 2);
        if (negated || counter_value(rt) != 0) {
          all_multibyte();
        } else if (!*any_multibyte) {
          for (int i = 0; i < count; i++) {
            const unsigned char *r = rt + 4 + 6 * i;
            int from = r[0] | r[1] << 8 | r[2] << 16, to = r[3] | r[4] << 8 | r[5] << 16;
            for (int b = lead_byte(from); b <= lead_byte(to); b++) fastmap[b] = 1;
          }
        }
      } else if (negated) {
        all_multibyte();
      }
      return true;
    }
    case has_category:
    case lacks_category: {
      int k = q[1];
      bool want = *q == has_category;
      // A byte from 128 up is a Latin character in multibyte text and a raw byte in unibyte text.
      for (int j = 255; j >= 0; j--) {
        bool in = k < 128 && CATEGORY_MEMBER(k, char_category_set(j));
        bool raw_in = j >= 0x80 && k < 128 && CATEGORY_MEMBER(k, char_category_set(BYTE8_TO_CHAR(j)));
        if (in == want || (j >= 0x80 && raw_in == want)) fastmap[j] = 1;
      }
      all_multibyte();
      return true;
    }
    default: return false;
  }
}

}  // namespace

bool analyze_first(const unsigned char *p, const unsigned char *pend, char *fastmap, bool multibyte) {
  bool any_multibyte = false;
  if (!fastmap) return !forall_firstchar(p, p, pend, [](const unsigned char *q, bool *) { return analyze_first_null(q); });
  return !forall_firstchar(p, p, pend, [&](const unsigned char *q, bool *) {
    return analyze_first_fastmap(q, fastmap, multibyte, &any_multibyte);
  });
}

namespace {

// The first character of the text of exactn P.
int exactn_first_char(const unsigned char *p, bool multibyte) { return multibyte ? STRING_CHAR(p + 2) : p[2]; }

// Whether loop body P1 and P2 (an exactn or a line_end) never match the same character.
bool mutually_exclusive_exactn(bool multibyte, const unsigned char *p1, const unsigned char *p2) {
  int c = *p2 == line_end ? '\n' : exactn_first_char(p2, multibyte);
  switch (*p1) {
    case exactn: return exactn_first_char(p1, multibyte) != c;
    case in_set:
    case not_in_set: {
      const unsigned char *q = p1, *r = p1;
      if (execute_charset(&q, c, c, *p2 == line_end || !multibyte || c < 128, Qnil)) return false;
      // A raw byte is also the bitmap's byte, as unibyte text holds it.
      return !CHAR_BYTE8_P(c) || !execute_charset(&r, CHAR_TO_BYTE8(c), CHAR_TO_BYTE8(c), true, Qnil);
    }
    case any_but_newline: return c == '\n';
    default: return false;
  }
}

// Whether loop body P1 and the set P2 (an in_set) never match the same character.
bool mutually_exclusive_charset(const unsigned char *p1, const unsigned char *p2) {
  // A range table (ranges or classes) may admit characters beyond the bitmap, in
  // multibyte text even for a unibyte pattern.
  if (p2[1] & 0x80) return false;
  int len1 = p1[1] & 0x7f, len2 = p2[1] & 0x7f;
  if (*p1 == in_set) {
    for (int i = 0; i < len1 && i < len2; i++)
      if (p1[2 + i] & p2[2 + i]) return false;
    return true;
  }
  if (*p1 == not_in_set) {
    for (int i = 0; i < len2; i++)
      if (p2[2 + i] & ~(i < len1 ? p1[2 + i] : 0)) return false;
    return true;
  }
  return false;
}

// Whether operation Q, reached from the loop's exit, can never match where
// loop body P1 matches; UNCONSTRAINED is cleared past an undecidable assertion.
bool mutually_exclusive_one(bool multibyte, const unsigned char *p1, const unsigned char *q, bool *unconstrained) {
  auto assertion = [&](bool decided) {
    if (!decided) *unconstrained = false;
    return decided;
  };
  auto syntax_is = [&](int op, std::initializer_list<int> classes) {
    if (*p1 != op) return false;
    for (int k : classes)
      if (p1[1] == k) return true;
    return false;
  };
  switch (*q) {
    case accept: return *unconstrained;
    case exactn: return mutually_exclusive_exactn(multibyte, p1, q);
    case in_set:
      return *p1 == exactn ? mutually_exclusive_exactn(multibyte, q, p1) : mutually_exclusive_charset(p1, q);
    case not_in_set:
      return *p1 == exactn ? mutually_exclusive_exactn(multibyte, q, p1)
             : *p1 == in_set ? mutually_exclusive_charset(q, p1)
                             : false;
    case line_end: return assertion(mutually_exclusive_exactn(multibyte, p1, q));
    case text_end: return true;
    case word_start: return assertion(syntax_is(lacks_syntax, {SYNTAX_WORD}));
    case word_end: return assertion(syntax_is(has_syntax, {SYNTAX_WORD}));
    // Giving back a character that lacks one of word and symbol syntax may
    // still leave one with the other after the point: never decided.
    case symbol_end: return assertion(syntax_is(has_syntax, {SYNTAX_WORD, SYNTAX_SYMBOL}));
    case has_syntax: return *p1 == lacks_syntax && p1[1] == q[1];
    case lacks_syntax: return *p1 == has_syntax && p1[1] == q[1];
    case has_category: return *p1 == lacks_category && p1[1] == q[1];
    case lacks_category: return *p1 == has_category && p1[1] == q[1];
    default: return zero_width_op(*q) ? assertion(false) : false;
  }
}

// Whether the greedy loop whose body is P1 and whose exit is NEXT can run
// without giving back: nothing that may follow it matches what it matches.
bool loop_never_gives_back(const compiled_pattern *bufp, const unsigned char *p1, const unsigned char *next) {
  bool multibyte = bufp->pattern_multibyte;
  return forall_firstchar(bufp->code, next, bufp->code + bufp->code_used,
                          [&](const unsigned char *q, bool *unconstrained) {
                            return mutually_exclusive_one(multibyte, p1, q, unconstrained);
                          });
}

// The operations that may run after the one at Q, into NEXT; their count.
// `accept' has none: the match ends there.
int successors(const unsigned char *q, const unsigned char *next[2]) {
  switch (*q) {
    case accept: return 0;
    case jump: next[0] = extract_address(q + 1); return 1;
    case fail_jump: case fail_jump_keep_pos: case fail_jump_loop: case fail_jump_lazy_loop: case fail_jump_smart:
      next[0] = extract_address(q + 1), next[1] = q + 3;
      return 2;
    case repeat_at_least: case jump_counted:
      next[0] = extract_address(q + 1), next[1] = q + 5;
      return 2;
    default: next[0] = q + op_length(q); return 1;
  }
}

// Adds to BYTES those that a character matched by the operation at Q may be
// made of, in text of the form MULTIBYTE, with no translation.
void consumed_bytes(const unsigned char *q, bool pattern_mb, bool multibyte, bool bytes[256]) {
  switch (*q) {
    case exactn:
      for (int i = 0; i < q[1]; i++) {
        if (q[2 + i] >= 0x80 && pattern_mb != multibyte) {
          for (int b = 0x80; b < 256; b++) bytes[b] = true;
        }
        bytes[q[2 + i]] = true;
      }
      return;
    case any_but_newline:
      for (int b = 0; b < 256; b++) bytes[b] |= b != '\n';
      return;
    case in_set:
    case not_in_set: {
      for (int b = 0; b < (multibyte ? 128 : 256); b++) {
        const unsigned char *r = q;
        if (execute_charset(&r, b, b, true, Qnil)) bytes[b] = true;
      }
      // In multibyte text any character of 128 and up may be a match when
      // the set reaches beyond the ASCII bitmap.
      if (multibyte && (*q == not_in_set || (q[1] & 0x80) || (q[1] & 0x7f) > 16))
        for (int b = 0x80; b < 256; b++) bytes[b] = true;
      return;
    }
    case has_syntax: case lacks_syntax: case has_category: case lacks_category:
      for (int b = 0; b < 256; b++) bytes[b] = true;
      return;
    default: return;  // control and assertions; a backref's text was matched before
  }
}

// Whether a match can end without passing BARRIER (null: none), walking the
// code from its start; each operation passed is handed to VISIT.
template <typename Visit>
bool can_end_avoiding(const compiled_pattern *bufp, const unsigned char *barrier, Visit visit) {
  const unsigned char *code = bufp->code, *pend = code + bufp->code_used;
  std::vector<bool> seen(size_t(bufp->code_used) + 1, false);
  std::vector<const unsigned char *> todo{code};
  seen[0] = true;
  bool ends = false;
  while (!todo.empty()) {
    const unsigned char *q = todo.back();
    todo.pop_back();
    if (q == pend || *q == accept) {
      ends = true;
      continue;
    }
    visit(q);
    const unsigned char *next[2];
    for (int i = successors(q, next) - 1; i >= 0; i--) {
      const unsigned char *n = next[i];
      if (n == barrier) continue;
      if (n < code || n > pend) return true;  // an unexpected shape: assume the worst
      if (!seen[size_t(n - code)]) {
        seen[size_t(n - code)] = true;
        todo.push_back(n);
      }
    }
  }
  return ends;
}

// Finds the `exactn' that every match passes whose bytes best select a
// start: literal text that no byte before it could also be, and longer.
// Under a translation other bytes may match the literal: only a literal
// all of ASCII is taken, whole, for find_translated_literal, and what comes
// before it is not used to skip starts.
void find_required_literal(const compiled_pattern *bufp, bool multibyte, required_literal_cache *lit) {
  lit->len = 0;
  lit->translated_op = -1;
  lit->tr_valid = false;
  if (bufp->code_used == 0) return;
  bool translated = !NILP(bufp->translate);
  const unsigned char *code = bufp->code, *pend = code + bufp->code_used;
  bool same_form = bufp->pattern_multibyte == multibyte;
  int best_score = 0, candidates = 0;
  for (const unsigned char *q = code; q < pend && candidates < 16; q += op_length(q)) {
    if (*q != exactn || q == code) continue;  // literal text at the start is the fastmap's
    candidates++;
    bool before[256] = {};
    bool pattern_mb = bufp->pattern_multibyte;
    if (can_end_avoiding(bufp, q, [&](const unsigned char *o) { consumed_bytes(o, pattern_mb, multibyte, before); }))
      continue;
    // Bytes a matcher could read as part of another character end the text.
    int n = 0;
    while (n < q[1] && n < int(sizeof lit->text)) {
      unsigned char b = q[2 + n];
      if (b >= 0x80 && (!same_form || (multibyte && (b == 0xC0 || b == 0xC1)))) break;
      n++;
    }
    if (translated && (n < q[1] || std::any_of(q + 2, q + 2 + n, [](unsigned char b) { return b >= 0x80; })))
      continue;
    bool any_before = false;
    for (bool b : before) any_before |= b;
    if (n == 0 || !any_before) continue;  // nothing before it: the fastmap's work
    int score = 2 * n + !before[q[2]];
    if (score <= best_score) continue;
    best_score = score;
    lit->len = n;
    memcpy(lit->text, q + 2, size_t(n));
    memcpy(lit->before, before, sizeof before);
    lit->bounded = false;
    if (translated)
      lit->translated_op = q - code;
    else
      for (bool b : before) lit->bounded |= !b;
  }
}

}  // namespace

// --- The matcher -----------------------------------------------------------------------------------

namespace {

// Storage of one match, released by an unwind entry on every exit.  A search
// keeps one for all the positions it tries, so each attempt allocates nothing.
// Small failure stacks and register sets stay in the record itself, on the
// machine stack, so that most searches allocate nothing.
struct match_storage {
  intptr_t *stack = nullptr;
  ptrdiff_t *regs = nullptr;
  ptrdiff_t stack_size = 0, regs_size = 0;
  intptr_t local_stack[120];
  ptrdiff_t local_regs[40];
  signed char *ascii_class = nullptr;  // the search's classes of ASCII characters, or null
  bool branches = false;               // the pattern's chain cache holds for this search
};

void release_match_storage(void *arg) {
  auto *s = static_cast<match_storage *>(arg);
  if (s->stack != s->local_stack) xfree(s->stack);
  if (s->regs != s->local_regs) xfree(s->regs);
  s->stack = nullptr;
  s->regs = nullptr;
  s->stack_size = s->regs_size = 0;
}

void unwind_re_match(void *arg) { static_cast<buffer *>(arg)->text->inhibit_shrinking = false; }

struct text2 {
  const unsigned char *s1, *s2;
  ptrdiff_t size1, size2, total;
  bool multibyte;
  const unsigned char *addr(ptrdiff_t o) const { return o < size1 ? s1 + o : s2 + (o - size1); }
  ptrdiff_t piece_end(ptrdiff_t o) const { return o < size1 ? size1 : total; }
  int byte(ptrdiff_t o) const { return *addr(o); }
  // The character at O (before LIMIT) and its length.
  int char_at(ptrdiff_t o, ptrdiff_t limit, int *len) const {
    const unsigned char *a = addr(o);
    if (!multibyte) {
      *len = 1;
      return *a;
    }
    ptrdiff_t room = (limit < piece_end(o) ? limit : piece_end(o)) - o;
    if (BYTES_BY_CHAR_HEAD(*a) > room) {
      *len = 1;
      return UNIBYTE_TO_CHAR(*a);
    }
    return string_char_and_length(a, len);
  }
  ptrdiff_t prev_start(ptrdiff_t o) const {
    ptrdiff_t q = o - 1;
    if (multibyte) {
      ptrdiff_t floor = o > size1 ? size1 : 0, lim = o - MAX_MULTIBYTE_LENGTH;
      while (q > floor && q > lim && !CHAR_HEAD_P((unsigned char)byte(q))) q--;
    }
    return q;
  }
  // The character before O as a character (unibyte bytes converted).
  int char_before(ptrdiff_t o) const {
    ptrdiff_t q = prev_start(o);
    int len;
    int c = char_at(q, o, &len);
    return multibyte ? c : UNIBYTE_TO_CHAR(c);
  }
  int char_after(ptrdiff_t o) const {
    int len;
    int c = char_at(o, total, &len);
    return multibyte ? c : UNIBYTE_TO_CHAR(c);
  }
};

// The character position of byte offset O of the matched object.
intptr_t offset_to_charpos(ptrdiff_t o) {
  lisp_object obj = re_match_object;
  if (NILP(obj) || BUFFERP(obj)) {
    buffer *b = NILP(obj) ? current_buffer : XBUFFER(obj);
    return buf_bytepos_to_charpos(b, o + BUF_BEGV_BYTE(b));
  }
  if (STRINGP(obj)) return string_byte_to_char(obj, o);
  return o;
}

int syntax_at(const text2 &t, ptrdiff_t o, bool before) {
  int c = before ? t.char_before(o) : t.char_after(o);
  if (parse_sexp_lookup_properties) {
    intptr_t pos = offset_to_charpos(o) - (before ? 1 : 0);
    UPDATE_SYNTAX_TABLE(pos);
  }
  return SYNTAX(c);
}

}  // namespace

namespace {

// The translations of ASCII characters of BUFP, made valid for the current char-tables.
int *ascii_translations(compiled_pattern *bufp) {
  ascii_translation_cache &atc = bufp->ascii_translation;
  if (!NILP(bufp->translate) && (!atc.valid || atc.char_table_changes != char_table_changes)) {
    memset(atc.to, -1, sizeof atc.to);
    atc.char_table_changes = char_table_changes;
    atc.valid = true;
  }
  return atc.to;
}

// The classes of ASCII characters under the syntax table in force, kept in
// BUFP from one search to the next while that table and every char-table
// stay as they were.  Only for a search that reads no `syntax-table'
// property, whose table cannot change under it.
signed char *ascii_classes(compiled_pattern *bufp) {
  ascii_class_cache &acc = bufp->ascii_class;
  if (!acc.valid || !EQ(acc.table, gl_state.current_table) || acc.char_table_changes != char_table_changes) {
    memset(acc.kind, -1, sizeof acc.kind);
    acc.table = gl_state.current_table;
    acc.char_table_changes = char_table_changes;
    acc.valid = true;
    acc.runs_known = false;
  }
  return acc.kind;
}

// The body of the loop over one character whose failure point is the
// `fail_jump_keep_pos' at OP (nothing after the loop could match what it
// matches), or null for any other shape.
const unsigned char *one_char_loop_body(const unsigned char *op) {
  const unsigned char *target = extract_address(op + 1), *body = op + 3;
  if (target - body >= 4 && target[-3] == jump && extract_address(target - 2) == body &&
      body + op_length(body) == target - 3 &&
      (*body == in_set || *body == not_in_set || *body == any_but_newline || *body == exactn))
    return body;
  return nullptr;
}

// Whether the word or symbol assertion OP holds between two characters of
// classes K1 and K2 (2 word, 1 symbol, 0 other) that no script change parts.
[[gnu::always_inline]] inline bool edge_between(int op, int k1, int k2) {
  bool symbol = op == symbol_start || op == symbol_end;
  bool w1 = symbol ? k1 > 0 : k1 == 2, w2 = symbol ? k2 > 0 : k2 == 2;
  switch (op) {
    case word_boundary: return w1 != w2;
    case not_word_boundary: return w1 == w2;
    case word_start: case symbol_start: return w2 && !w1;
    default: return w1 && !w2;
  }
}

// The matcher's steps that match characters or test a word's edges, shared
// with the search's rejection of hopeless starts so that both judge alike.
// Each step taking text returns the offset after what it matched, or -1.
struct steps {
  const text2 &t;
  lisp_object translate;
  int *ascii_tr;
  bool pattern_mb;
  // Classes of ASCII characters for word assertions (2 word, 1 symbol, 0
  // other; -1 not yet looked up), kept for one search, or null.
  signed char *ascii_class = nullptr;

  [[gnu::always_inline]] int ascii_kind(int c) const {
    if (ascii_class && ascii_class[c] >= 0) return ascii_class[c];
    int k = SYNTAX(c);
    k = k == SYNTAX_WORD ? 2 : k == SYNTAX_SYMBOL ? 1 : 0;
    if (ascii_class) ascii_class[c] = (signed char)k;
    return k;
  }

  int tr(int c) const {
    if (NILP(translate)) return c;
    if (c >= 128) return translate_char(translate, c);
    if (ascii_tr[c] < 0) ascii_tr[c] = translate_char(translate, c);
    return ascii_tr[c];
  }
  // The literal text of `exactn' OP at D.
  ptrdiff_t exact(const unsigned char *op, ptrdiff_t d, ptrdiff_t stop, intmax_t *nchars) const {
    const unsigned char *lit = op + 2, *lend = lit + op[1];
    if (NILP(translate) && pattern_mb == t.multibyte && d + op[1] <= stop && d + op[1] <= t.piece_end(d)) {
      // Untranslated text of the pattern's own form matches byte for byte.
      const unsigned char *a = t.addr(d);
      if (a[0] != lit[0] || memcmp(a, lit, op[1]) != 0) return -1;
      for (const unsigned char *q = lit; q < lend; q++) *nchars += !t.multibyte || CHAR_HEAD_P(*q);
      return d + op[1];
    }
    // ASCII on both sides needs no decoding: the translation decides.
    for (ptrdiff_t end = stop < t.piece_end(d) ? stop : t.piece_end(d); lit < lend && *lit < 0x80 && d < end; lit++) {
      int b = t.byte(d);
      if (b >= 0x80) break;
      int tb = tr(b);
      if (!t.multibyte && char_byte(tb) < 0) tb = b;
      if (char_byte(tb) != *lit) return -1;
      d++;
      ++*nchars;
    }
    while (lit < lend) {
      int pc, plen;
      if (pattern_mb) pc = string_char_and_length(lit, &plen);
      else pc = *lit, plen = 1;
      lit += plen;
      if (d >= stop) return -1;
      int len;
      int tc = t.char_at(d, stop, &len);
      if (t.multibyte) {
        if (!pattern_mb) pc = UNIBYTE_TO_CHAR(pc);
        if (tr(tc) != pc) return -1;
      } else {
        int pb = pattern_mb ? char_byte(pc) : pc;
        int tb = tc;
        if (tc < 128) {
          int tb2 = char_byte(tr(tc));
          if (tb2 >= 0) tb = tb2;
        }
        if (pb != tb) return -1;
      }
      d += len;
      ++*nchars;
    }
    return d;
  }
  ptrdiff_t any_but_nl(ptrdiff_t d, ptrdiff_t stop) const {
    if (d >= stop) return -1;
    int len;
    int c = t.char_at(d, stop, &len);
    return tr(c) == '\n' ? -1 : d + len;
  }
  // One character in (or not in) the set OP.
  [[gnu::always_inline]] ptrdiff_t set(const unsigned char *op, ptrdiff_t d, ptrdiff_t stop) const {
    if (d >= stop) return -1;
    if (int b = t.byte(d); b < 0x80) {
      // An ASCII character is its own byte in either form, and so is an
      // ASCII translation of it: the bitmap decides, as it would below.
      if (!NILP(translate)) b = tr(b);
      if (b < 0x80) {
        bool found = b < 8 * (op[1] & 0x7f) && (op[2 + b / 8] & (1 << (b % 8)));
        return found != (*op == not_in_set) ? d + 1 : -1;
      }
    }
    int len;
    int c = t.char_at(d, stop, &len), corig = c;
    bool unibyte;
    if (t.multibyte) {
      c = tr(c);
      int cb = char_byte(c);
      unibyte = cb >= 0;
      if (unibyte) c = cb;
    } else if (c >= 128) {
      unibyte = true;
    } else {
      int cb = char_byte(tr(c));
      unibyte = cb >= 0;
      if (unibyte) c = cb;
    }
    const unsigned char *q = op;
    return execute_charset(&q, c, corig, unibyte, translate) ? d + len : -1;
  }
  // The text from G to GEND again at D.
  [[gnu::always_inline]] ptrdiff_t backref(ptrdiff_t g, ptrdiff_t gend, ptrdiff_t d, ptrdiff_t stop) const {
    while (g < gend) {
      if (d >= stop) return -1;
      if (NILP(translate)) {
        if (t.byte(g) != t.byte(d)) return -1;
        g++, d++;
      } else {
        int l1, l2;
        int c1 = t.char_at(g, gend, &l1), c2 = t.char_at(d, stop, &l2);
        if (!t.multibyte) c1 = UNIBYTE_TO_CHAR(c1), c2 = UNIBYTE_TO_CHAR(c2);
        if (tr(c1) != tr(c2)) return -1;
        g += l1, d += l2;
      }
    }
    return d;
  }
  // One character of the loop body OP at D.
  ptrdiff_t one(const unsigned char *op, ptrdiff_t d, ptrdiff_t stop, intmax_t *nchars) const {
    if (*op == exactn) return exact(op, d, stop, nchars);
    ++*nchars;
    return *op == any_but_newline ? any_but_nl(d, stop) : set(op, d, stop);
  }
  // The end of as many characters as loop body OP matches from D.
  ptrdiff_t run(const unsigned char *op, ptrdiff_t d, ptrdiff_t stop, intmax_t *nchars) const {
    for (ptrdiff_t e, n = 0; (e = one(op, d, stop, nchars)) >= 0; d = e)
      if (++n % 4096 == 0) maybe_quit();
    return d;
  }
  // Whether the operation at Q, a literal or a set, fails at D at once.
  [[gnu::always_inline]] bool fails_at_once(const unsigned char *q, ptrdiff_t d, ptrdiff_t stop) const {
    intmax_t ignored = 0;
    // An ASCII letter of the pattern is only ever matched by that byte, untranslated.
    if (*q == exactn && q[2] < 0x80 && NILP(translate) && d < stop && t.byte(d) != q[2]) return true;
    switch (*q) {
      case exactn: return exact(q, d, stop, &ignored) < 0;
      case in_set: case not_in_set: return set(q, d, stop) < 0;
      case any_but_newline: return any_but_nl(d, stop) < 0;
      default: return false;
    }
  }
  // Whether the operation at Q certainly fails at an offset before the stop
  // that holds byte B, whatever follows B (false: B alone does not tell).
  // Each case is a shortcut fails_at_once takes on B, or a step's first test.
  bool fails_on_byte(const unsigned char *q, int b) const {
    switch (*q) {
      case exactn: {
        int first = q[2];
        if (q[1] == 0) return false;
        if (NILP(translate)) return b != first && (first < 0x80 || b < 0x80);
        if (first >= 0x80 || b >= 0x80) return false;
        int tb = tr(b);
        if (!t.multibyte && char_byte(tb) < 0) tb = b;
        return char_byte(tb) != first;
      }
      case in_set:
      case not_in_set: {
        int c = b < 0x80 ? tr(b) : 0x80;
        if (c >= 0x80) return false;
        bool found = c < 8 * (q[1] & 0x7f) && (q[2 + c / 8] & (1 << (c % 8)));
        return found == (*q == not_in_set);
      }
      case any_but_newline: return b < 0x80 && tr(b) == '\n';
      default: return false;
    }
  }
  // Whether the word or symbol assertion OP holds at D.
  bool word_edge(int op, ptrdiff_t d, intmax_t *nchars) const {
    // Two ASCII characters need no decoding, and no script change separates them.
    if (d > 0 && d < t.total && !parse_sexp_lookup_properties && t.byte(d - 1) < 0x80 && t.byte(d) < 0x80) {
      *nchars += 2;
      return edge_between(op, ascii_kind(t.byte(d - 1)), ascii_kind(t.byte(d)));
    }
    if (op == word_boundary || op == not_word_boundary) {
      bool boundary;
      if (d == 0 || d == t.total) {
        boundary = true;
      } else {
        int s1 = syntax_at(t, d, true), s2 = syntax_at(t, d, false);
        int c1 = t.char_before(d), c2 = t.char_after(d);
        *nchars += 2;
        boundary = (s1 == SYNTAX_WORD) != (s2 == SYNTAX_WORD) ||
                   (s1 == SYNTAX_WORD && s2 == SYNTAX_WORD && (c1 > 255 || c2 > 255) && word_boundary_p(c1, c2));
      }
      return boundary == (op == word_boundary);
    }
    bool start = op == word_start || op == symbol_start;
    bool symbol = op == symbol_start || op == symbol_end;
    auto wordish = [&](int s) { return s == SYNTAX_WORD || (symbol && s == SYNTAX_SYMBOL); };
    if (start ? d == t.total : d == 0) return false;
    ++*nchars;
    if (!wordish(syntax_at(t, d, !start))) return false;
    if (start ? d == 0 : d == t.total) return true;
    ++*nchars;
    bool far = wordish(syntax_at(t, d, start));
    // Between two word characters only a change of script (above 255) separates words.
    return !(far && (symbol || !((t.char_before(d) > 255 || t.char_after(d) > 255) &&
                                 word_boundary_p(t.char_before(d), t.char_after(d)))));
  }
};

// Where a match at an offset holding byte B may go on in the chain of
// alternatives that opens the code: past each alternative that fails at
// once on B, as the matcher passes it by, and straight into the body of the
// one left when every alternative after it fails at once too, whose failure
// point would only lead to those failures.
ptrdiff_t resume_point(const compiled_pattern *bufp, const steps &step, int b) {
  const unsigned char *code = bufp->code, *pend = code + bufp->code_used;
  auto in_code = [&](const unsigned char *q) { return q >= code && q < pend; };
  auto all_fail = [&](const unsigned char *q) {
    for (int budget = 64; budget > 0 && *q == fail_jump && q + 3 < pend; budget--) {
      if (!step.fails_on_byte(q + 3, b)) return false;
      q = extract_address(q + 1);
      if (!in_code(q)) return false;  // on to the end: an empty match
    }
    return step.fails_on_byte(q, b);
  };
  const unsigned char *q = code + bufp->branch.head;
  for (int budget = 64; budget > 0 && *q == fail_jump && q + 3 < pend; budget--) {
    const unsigned char *alt = extract_address(q + 1);
    if (!in_code(alt)) break;
    if (!step.fails_on_byte(q + 3, b)) return (all_fail(alt) ? q + 3 : q) - code;
    q = alt;
  }
  return q - code;
}

// Where the code goes on from OP for a start at D: at the resume point for
// the byte there when OP opens the chain of alternatives, else at OP.  The
// resume point for a byte is worked out the first time it is met.
const unsigned char *resume_at(compiled_pattern *bufp, const steps &step, const unsigned char *op, ptrdiff_t d,
                               ptrdiff_t stop) {
  if (op != bufp->code + bufp->branch.head || d >= stop || d >= step.t.total) return op;
  int32_t &e = bufp->branch.entry[step.t.byte(d)];
  if (e < 0) e = int32_t(resume_point(bufp, step, step.t.byte(d)));
  return bufp->code + e;
}

}  // namespace

// SHARED, when given, is the caller's storage, already under its unwind entry.
static ptrdiff_t re_match_2_internal(compiled_pattern *bufp, const char *string1, ptrdiff_t size1,
                                     const char *string2, ptrdiff_t size2, ptrdiff_t pos, search_regs *regs,
                                     ptrdiff_t stop, match_storage *shared = nullptr) {
  if (size2 == 0 && size1 > 0) {
    string2 = string1;
    size2 = size1;
    string1 = nullptr;
    size1 = 0;
  }
  text2 t{reinterpret_cast<const unsigned char *>(string1), reinterpret_cast<const unsigned char *>(string2), size1,
          size2, size1 + size2, bool(bufp->text_multibyte)};
  unsigned char *code = bufp->code, *pend = code + bufp->code_used;
  lisp_object translate = bufp->translate;
  bool pattern_mb = bufp->pattern_multibyte;
  ptrdiff_t ngroups = bufp->pattern_groups;

  ptrdiff_t depth = specpdl_depth();
  if (!current_buffer->text->inhibit_shrinking) {
    current_buffer->text->inhibit_shrinking = true;
    record_unwind_protect_ptr(unwind_re_match, current_buffer);
  }
  match_storage own;
  if (!shared) record_unwind_protect_ptr(release_match_storage, &own);
  match_storage &store = shared ? *shared : own;
  // Registers: START, END, BEST_START, BEST_END, each ngroups + 1.
  ptrdiff_t *reg_start = nullptr, *reg_end = nullptr, *best_start = nullptr, *best_end = nullptr;
  if (ngroups > 0) {
    ptrdiff_t nregs = 4 * (ngroups + 1);
    if (store.regs_size < nregs) {
      // The registers are set afresh below: nothing to carry over.
      if (store.regs != store.local_regs) xfree(store.regs);
      store.regs = nregs <= ptrdiff_t(std::size(store.local_regs))
                       ? store.local_regs
                       : static_cast<ptrdiff_t *>(xmalloc(sizeof(ptrdiff_t) * size_t(nregs)));
      store.regs_size = store.regs == store.local_regs ? ptrdiff_t(std::size(store.local_regs)) : nregs;
    }
    for (ptrdiff_t i = 0; i < nregs; i++) store.regs[i] = -1;
    reg_start = store.regs;
    reg_end = reg_start + ngroups + 1;
    best_start = reg_end + ngroups + 1;
    best_end = best_start + ngroups + 1;
  }
  ptrdiff_t stack_limit = rerid_re_max_failures * 20;
  if (store.stack_size == 0) {
    // Never more room at first than the limit allows (nor less than 20).
    ptrdiff_t local = ptrdiff_t(std::size(store.local_stack));
    store.stack = store.local_stack;
    store.stack_size = stack_limit >= local ? local : stack_limit > 20 ? stack_limit : 20;
  }
  ptrdiff_t &stack_size = store.stack_size;
  ptrdiff_t avail = 0, frame = 0;
  ptrdiff_t match_end = -1;
  bool best_set = false;
  intmax_t nchars = 0;
  ptrdiff_t d = pos;
  unsigned char *p = code;
  ptrdiff_t result = -1;

  auto room = [&]() -> bool {
    if (stack_size - avail >= 4) return true;
    if (stack_size >= stack_limit) return false;
    ptrdiff_t n = stack_size * 4 < stack_limit ? stack_size * 4 : stack_limit;
    if (store.stack == store.local_stack) {
      auto *heap = static_cast<intptr_t *>(xmalloc(sizeof(intptr_t) * size_t(n)));
      memcpy(heap, store.local_stack, sizeof(intptr_t) * size_t(avail));
      store.stack = heap;
    } else {
      store.stack = static_cast<intptr_t *>(xrealloc(store.stack, sizeof(intptr_t) * size_t(n)));
    }
    stack_size = n;
    return true;
  };
  auto push3 = [&](intptr_t a, intptr_t b2, intptr_t c) {
    store.stack[avail++] = a;
    store.stack[avail++] = b2;
    store.stack[avail++] = c;
  };
  // Pushes a failure point; false on overflow.
  auto push_failure = [&](unsigned char *op, ptrdiff_t where) {
    if (!room()) return false;
    push3(frame, where, op - code);
    frame = avail;
    return true;
  };
  // Store VALUE in the counter FIELD, saving the old value for backtracking.
  auto set_counter_saved = [&](unsigned char *field, int value) {
    if (!room()) return false;
    push3(counter_value(field), field - code, -1);
    store_number(field, value);
    return true;
  };
  auto loop_cycle = [&](unsigned char *op) {
    ptrdiff_t f = frame;
    while (f > 0) {
      intptr_t where = store.stack[f - 2];
      if (where != d && where != -1) return false;
      if (store.stack[f - 1] == op - code) return true;
      f = store.stack[f - 3];
    }
    return false;
  };
  auto copy_regs = [&](ptrdiff_t *fs, ptrdiff_t *fe, ptrdiff_t *ts, ptrdiff_t *te) {
    for (ptrdiff_t i = 1; i <= ngroups; i++) {
      ts[i] = fs[i];
      te[i] = fe[i];
    }
  };
  // The quit checks of a long match read the terminals now and then.
  unsigned quit_checks = 0;
  auto check_quit = [&quit_checks] {
    if ((++quit_checks & 0xfff) == 0) poll_input_while_busy();
    maybe_quit();
  };
  const steps step{t, translate, ascii_translations(bufp), pattern_mb,
                   parse_sexp_lookup_properties ? nullptr : store.ascii_class};
  auto at_point_ok = [&](ptrdiff_t o) {
    return (NILP(re_match_object) || EQ(re_match_object, make_lisp_buffer(current_buffer))) &&
           o + BEGV_BYTE == PT_BYTE;
  };

  enum { CONTINUE, FAIL, SUCCEED, OVERFLOW } st = CONTINUE;
  for (;;) {
    if (st == CONTINUE) {
      if (p >= pend) {
        // Reached only without `accept': look for the longest match.
        if (d != t.total) {
          bool best_match = match_end < 0 || d > match_end;
          if (frame > 0) {
            if (!best_set || best_match) {
              best_set = true;
              match_end = d;
              if (ngroups) copy_regs(reg_start, reg_end, best_start, best_end);
            }
            st = FAIL;
            continue;
          }
          if (best_set && !best_match) {
            d = match_end;
            if (ngroups) copy_regs(best_start, best_end, reg_start, reg_end);
          }
        }
        st = SUCCEED;
        continue;
      }
      unsigned char *op = p;
      switch (*p++) {
        case nop: break;
        case accept: st = SUCCEED; break;
        case exactn: {
          ptrdiff_t e = step.exact(op, d, stop, &nchars);
          p = op + 2 + op[1];
          if (e < 0) st = FAIL;
          else d = e;
          break;
        }
        case any_but_newline: {
          ptrdiff_t e = step.any_but_nl(d, stop);
          if (e < 0) {
            st = FAIL;
            break;
          }
          d = e;
          nchars++;
          break;
        }
        case in_set:
        case not_in_set: {
          ptrdiff_t e = step.set(op, d, stop);
          if (e < 0) {
            st = FAIL;
            break;
          }
          p = op + op_length(op);
          d = e;
          nchars++;
          break;
        }
        case open_group: {
          int n = *p++;
          if (!room()) {
            st = OVERFLOW;
            break;
          }
          push3(reg_start[n], reg_end[n], n);
          reg_start[n] = d;
          break;
        }
        case close_group: reg_end[*p++] = d; break;
        case backref: {
          int n = *p++;
          ptrdiff_t e = reg_end[n] < 0 || reg_start[n] < 0 ? -1 : step.backref(reg_start[n], reg_end[n], d, stop);
          if (e < 0) {
            st = FAIL;
            break;
          }
          d = e;
          nchars++;
          break;
        }
        case line_start:
          if (!(d == 0 || t.byte(d - 1) == '\n')) st = FAIL;
          break;
        case line_end:
          if (!(d == t.total || t.byte(d) == '\n')) st = FAIL;
          break;
        case text_start:
          if (d != 0) st = FAIL;
          break;
        case text_end:
          if (d != t.total) st = FAIL;
          break;
        case jump:
          check_quit();
          p = const_cast<unsigned char *>(extract_address(p));
          break;
        case fail_jump:
          if (const unsigned char *e = store.branches ? resume_at(bufp, step, op, d, stop) : op; e != op) {
            p = const_cast<unsigned char *>(e);
            break;
          }
          // A branch that fails at once would only pop the point again.
          if (rerid_re_optimize && p + 2 < pend && step.fails_at_once(p + 2, d, stop)) {
            p = const_cast<unsigned char *>(extract_address(p));
            break;
          }
          if (!push_failure(op, d)) st = OVERFLOW;
          p += 2;
          break;
        case fail_jump_keep_pos: {
          // A loop over one character that nothing after it could match:
          // take all it matches at once; its failure point would be popped
          // right where the body first fails.
          if (const unsigned char *body = rerid_re_optimize ? one_char_loop_body(op) : nullptr) {
            d = step.run(body, d, stop, &nchars);
            p = const_cast<unsigned char *>(extract_address(p));
            break;
          }
          if (!push_failure(op, -1)) st = OVERFLOW;
          p += 2;
          break;
        }
        case fail_jump_lazy_loop:
          p += 2;
          if (loop_cycle(op - 1)) break;
          if (!push_failure(op, d)) st = OVERFLOW;
          break;
        case fail_jump_smart: {
          unsigned char *target = const_cast<unsigned char *>(extract_address(p));
          if (loop_never_gives_back(bufp, op + 3, target)) {
            *op = fail_jump_keep_pos;
            store_number(target - 2, extract_number(target - 2) + 3);
          } else {
            *op = fail_jump;
          }
          p = op;
          break;
        }
        case repeat_at_least: {
          unsigned char *counter = p + 2;
          unsigned v = counter_value(counter);
          if (v != 0) {
            if (!set_counter_saved(counter, int(v - 1))) st = OVERFLOW;
            p += 4;
            break;
          }
          // Done counting: the loop's own failure point; the zero counter runs as two nops.
          [[fallthrough]];
        }
        case fail_jump_loop:
          if (loop_cycle(op)) {
            p = const_cast<unsigned char *>(extract_address(p));
            break;
          }
          if (!push_failure(op, d)) st = OVERFLOW;
          p += 2;
          break;
        case jump_counted: {
          unsigned char *counter = p + 2;
          unsigned v = counter_value(counter);
          if (v == 0) {
            p += 4;
            break;
          }
          if (!set_counter_saved(counter, int(v - 1))) {
            st = OVERFLOW;
            break;
          }
          check_quit();
          p = const_cast<unsigned char *>(extract_address(p));
          break;
        }
        case set_counter:
          if (!set_counter_saved(const_cast<unsigned char *>(extract_address(p)), extract_number(p + 2))) st = OVERFLOW;
          p += 4;
          break;
        case word_boundary: case not_word_boundary: case word_start: case word_end: case symbol_start:
        case symbol_end:
          if (!step.word_edge(*op, d, &nchars)) st = FAIL;
          break;
        case has_syntax:
        case lacks_syntax:
        case has_category:
        case lacks_category: {
          int k = *p++;
          if (d >= stop) {
            st = FAIL;
            break;
          }
          int len;
          int c = t.char_at(d, stop, &len);
          if (!t.multibyte) c = UNIBYTE_TO_CHAR(c);
          bool has;
          if (*op == has_syntax || *op == lacks_syntax) {
            has = syntax_at(t, d, false) == k;
            (void)c;
          } else {
            has = k < 128 && CATEGORY_MEMBER(k, char_category_set(c));
          }
          if (has != (*op == has_syntax || *op == has_category)) {
            st = FAIL;
            break;
          }
          d += len;
          nchars++;
          break;
        }
        case at_point:
          if (!at_point_ok(d)) st = FAIL;
          break;
        default: rerid_abort();
      }
      continue;
    }
    if (st == FAIL) {
      check_quit();
      if (frame == 0) {
        if (best_set) {
          d = match_end;
          if (ngroups) copy_regs(best_start, best_end, reg_start, reg_end);
          st = SUCCEED;
          continue;
        }
        result = -1;
        break;
      }
      while (avail > frame) {
        intptr_t tag = store.stack[avail - 1];
        if (tag == -1) {
          store_number(code + store.stack[avail - 2], int(store.stack[avail - 3]));
        } else {
          reg_start[tag] = store.stack[avail - 3];
          reg_end[tag] = store.stack[avail - 2];
        }
        avail -= 3;
      }
      unsigned char *op = code + store.stack[avail - 1];
      ptrdiff_t where = store.stack[avail - 2];
      frame = store.stack[avail - 3];
      avail -= 3;
      switch (*op) {
        case nop: continue;
        case fail_jump_keep_pos: break;
        case fail_jump: case fail_jump_loop: case repeat_at_least: d = where; break;
        case fail_jump_lazy_loop:
          push_failure(op - 1, where);  // room remains: three entries were just popped
          d = where;
          break;
        default: rerid_abort();
      }
      p = const_cast<unsigned char *>(extract_address(op + 1));
      st = CONTINUE;
      continue;
    }
    if (st == SUCCEED) {
      if (regs) {
        ptrdiff_t need = ngroups + 1;
        if (bufp->register_mode == 0) {
          ptrdiff_t n = need > 30 ? need : 30;
          regs->group_start = static_cast<ptrdiff_t *>(xmalloc(sizeof(ptrdiff_t) * size_t(n)));
          regs->group_end = static_cast<ptrdiff_t *>(xmalloc(sizeof(ptrdiff_t) * size_t(n)));
          regs->group_count = n;
          bufp->register_mode = 1;
        } else if (regs->group_count < need) {
          ptrdiff_t n = regs->group_count + regs->group_count / 2;
          if (n < need) n = need;
          regs->group_start = static_cast<ptrdiff_t *>(xrealloc(regs->group_start, sizeof(ptrdiff_t) * size_t(n)));
          regs->group_end = static_cast<ptrdiff_t *>(xrealloc(regs->group_end, sizeof(ptrdiff_t) * size_t(n)));
          regs->group_count = n;
        }
        if (regs->group_count > 0) {
          regs->group_start[0] = pos;
          regs->group_end[0] = d;
          for (ptrdiff_t i = 1; i < regs->group_count; i++) {
            bool set = i <= ngroups && reg_end[i] >= 0 && reg_start[i] >= 0;
            regs->group_start[i] = set ? reg_start[i] : -1;
            regs->group_end[i] = set ? reg_end[i] : -1;
          }
        }
      }
      result = d - pos;
      break;
    }
    result = -2;  // OVERFLOW
    break;
  }
  if (specpdl_depth() > depth) unbind_to(depth, Qnil);  // mostly nothing to undo inside a search
  if (result >= -1 && max_redisplay_ticks > 0 && nchars > 0) update_redisplay_ticks(int(nchars / 50 + 1), nullptr);
  return result;
}

// --- Search driver and entry points ----------------------------------------------------------------

ptrdiff_t rpl_re_match_2(compiled_pattern *bufp, const char *string1, ptrdiff_t size1, const char *string2,
                         ptrdiff_t size2, ptrdiff_t pos, search_regs *regs, ptrdiff_t stop) {
  RE_SETUP_SYNTAX_TABLE_FOR_OBJECT(re_match_object, pos);
  return re_match_2_internal(bufp, string1, size1, string2, size2, pos, regs, stop);
}

ptrdiff_t rpl_re_search(compiled_pattern *bufp, const char *string, ptrdiff_t size, ptrdiff_t startpos,
                        ptrdiff_t range, search_regs *regs) {
  return rpl_re_search_2(bufp, nullptr, 0, string, size, startpos, range, regs, size);
}

void rpl_re_set_registers(compiled_pattern *bufp, search_regs *regs, ptrdiff_t group_count, ptrdiff_t *starts,
                          ptrdiff_t *ends) {
  if (group_count) {
    bufp->register_mode = 1;
    regs->group_count = group_count;
    regs->group_start = starts;
    regs->group_end = ends;
  } else {
    bufp->register_mode = 0;
    regs->group_count = 0;
    regs->group_start = regs->group_end = nullptr;
  }
}

namespace {

// The bytes every match must begin with, when the code opens with literal
// text (groups opening and closing on the way change nothing) and no
// translation applies; their count, at most ROOM.  Literal bytes a matcher
// could take for a raw byte in another form end the prefix.
int required_prefix(const compiled_pattern *bufp, unsigned char *out, int room) {
  if (!NILP(bufp->translate)) return 0;
  const unsigned char *p = bufp->code, *pend = p + bufp->code_used;
  bool same_form = bufp->pattern_multibyte == bufp->text_multibyte;
  int n = 0;
  while (p < pend && n < room) {
    if (*p == open_group || *p == close_group) {
      p += 2;
      continue;
    }
    if (*p != exactn) break;
    int len = p[1];
    for (int i = 0; i < len && n < room; i++) {
      unsigned char b = p[2 + i];
      if (b >= 0x80 && (!same_form || (bufp->text_multibyte && (b == 0xC0 || b == 0xC1)))) return n;
      out[n++] = b;
    }
    p += 2 + len;
  }
  return n;
}

// The first offset from FROM at which LIT (LEN bytes) lies whole before STOP,
// or -1; an occurrence may straddle the two pieces.
ptrdiff_t find_literal(const text2 &t, ptrdiff_t from, ptrdiff_t stop, const unsigned char *lit, int len) {
  if (from < t.size1) {
    ptrdiff_t end = stop < t.size1 ? stop : t.size1;
    if (end - from >= len)
      if (const void *hit = memmem(t.s1 + from, size_t(end - from), lit, size_t(len)))
        return static_cast<const unsigned char *>(hit) - t.s1;
    for (ptrdiff_t q = t.size1 - len + 1 > from ? t.size1 - len + 1 : from; q < t.size1 && q + len <= stop; q++) {
      int i = 0;
      while (i < len && t.byte(q + i) == lit[i]) i++;
      if (i == len) return q;
    }
    from = t.size1;
  }
  if (stop - from < len) return -1;
  const void *hit = memmem(t.addr(from), size_t(stop - from), lit, size_t(len));
  return hit ? static_cast<const unsigned char *>(hit) - t.s2 + t.size1 : -1;
}

// Under the translation of STEP, the first offset from FROM where the ASCII
// literal of the `exactn' at OP is matched before STOP, or -1.  A start is
// an ASCII byte translated to the literal's first byte or, in multibyte
// text, a non-ASCII character (which may translate to it); the matcher's
// own step then judges the whole literal there.
ptrdiff_t find_translated_literal(const text2 &t, const steps &step, const unsigned char *op, ptrdiff_t from,
                                  ptrdiff_t stop) {
  const unsigned char first = op[2];
  while (from < stop) {
    ptrdiff_t end = t.piece_end(from) < stop ? t.piece_end(from) : stop;
    const unsigned char *a = t.addr(from), *e = a + (end - from), *q = a;
    for (; q < e; q++) {
      unsigned char b = *q;
      if (b < 0x80 ? step.tr(b) != first : !t.multibyte || !CHAR_HEAD_P(b)) continue;
      intmax_t ignored = 0;
      ptrdiff_t at = from + (q - a);
      if (step.exact(op, at, stop, &ignored) >= 0) return at;
    }
    from = end;
  }
  return -1;
}

// The first offset from FROM below TO whose byte is not in SET, or TO.
ptrdiff_t first_outside(const text2 &t, ptrdiff_t from, ptrdiff_t to, const bool set[256]) {
  while (from < to) {
    ptrdiff_t end = t.piece_end(from) < to ? t.piece_end(from) : to;
    const unsigned char *a = t.addr(from), *e = a + (end - from), *q = a;
    while (q < e && set[*q]) q++;
    if (q < e) return from + (q - a);
    from = end;
  }
  return to;
}

// Runs of bytes, at most 4, that a byte and the one before it may both lie
// in without STOPS being asked about it (it would refuse).
struct inner_runs {
  const unsigned char *lo = nullptr, *hi = nullptr;
};

// The first offset below END in the bytes at A that STOPS accepts, or END;
// only bytes in the first N runs of RUNS are put to it, and with IN_WORDS
// none that lies with the byte before it in INSIDE.
template <int N, bool in_words, typename Stops>
ptrdiff_t scan_runs_n(const unsigned char *a, ptrdiff_t end, const lead_byte_cache &runs, Stops &stops,
                      inner_runs inside) {
  ptrdiff_t o = 0;
#ifdef __SSE2__
  __m128i lo[N > 0 ? N : 1], width[N > 0 ? N : 1], in_lo[4], in_width[4];
  for (int i = 0; i < N; i++) {
    lo[i] = _mm_set1_epi8(char(runs.run_lo[i]));
    width[i] = _mm_set1_epi8(char(runs.run_hi[i] - runs.run_lo[i]));
  }
  for (int i = 0; in_words && i < 4; i++) {
    in_lo[i] = _mm_set1_epi8(char(inside.lo[i]));
    in_width[i] = _mm_set1_epi8(char(inside.hi[i] - inside.lo[i]));
  }
  auto in_set = [](__m128i v, const __m128i *l, const __m128i *w, int n) {
    __m128i hit = _mm_setzero_si128();
    for (int i = 0; i < n; i++) {
      __m128i x = _mm_sub_epi8(v, l[i]);
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(x, w[i]), x));
    }
    return hit;
  };
  auto hits = [&](const unsigned char *at) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    __m128i hit = in_set(v, lo, width, N);
    if (in_words && at > a) {
      __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at - 1));
      hit = _mm_andnot_si128(_mm_and_si128(in_set(v, in_lo, in_width, 4), in_set(before, in_lo, in_width, 4)), hit);
    }
    return unsigned(_mm_movemask_epi8(hit));
  };
  // Two vectors a round, the usual case being no hit in either.
  for (; o + 32 <= end; o += 32) {
    for (uint32_t m = hits(a + o) | uint32_t(hits(a + o + 16)) << 16; m; m &= m - 1) {
      ptrdiff_t at = o + __builtin_ctz(m);
      if (stops(at)) return at;
    }
  }
  for (; o + 16 <= end; o += 16) {
    for (unsigned m = hits(a + o); m; m &= m - 1) {
      ptrdiff_t at = o + __builtin_ctz(m);
      if (stops(at)) return at;
    }
  }
#endif
  while (o < end && !stops(o)) o++;
  return o;
}

template <bool in_words, typename Stops>
ptrdiff_t scan_runs_in(const unsigned char *a, ptrdiff_t end, const lead_byte_cache &runs, Stops &stops,
                       inner_runs inside) {
  switch (runs.run_count) {
    case 0: return scan_runs_n<0, in_words>(a, end, runs, stops, inside);
    case 1: return scan_runs_n<1, in_words>(a, end, runs, stops, inside);
    case 2: return scan_runs_n<2, in_words>(a, end, runs, stops, inside);
    case 3: return scan_runs_n<3, in_words>(a, end, runs, stops, inside);
    case 4: return scan_runs_n<4, in_words>(a, end, runs, stops, inside);
    case 5: case 6: return scan_runs_n<6, in_words>(a, end, runs, stops, inside);
    default: return scan_runs_n<8, in_words>(a, end, runs, stops, inside);
  }
}

template <typename Stops>
ptrdiff_t scan_runs(const unsigned char *a, ptrdiff_t end, const lead_byte_cache &runs, Stops stops,
                    inner_runs inside = {}) {
  return inside.lo ? scan_runs_in<true>(a, end, runs, stops, inside) : scan_runs_in<false>(a, end, runs, stops, inside);
}

}  // namespace

namespace {

// Marks in MOVED the lead bytes of the characters from 128 up that TABLE
// translates to another character; false when that cannot be told (a
// parent table).
bool translation_leads(lisp_object table, bool moved[256]) {
  if (!NILP(XCHAR_TABLE(table)->parent)) return false;
  for (int c = 0x80; c <= MAX_CHAR;) {
    int from = c, to = MAX_CHAR;
    lisp_object v = char_table_ref_and_range(table, c, &from, &to);
    if (FIXNUMP(v) && XFIXNUM(v) >= 0 && XFIXNUM(v) <= MAX_CHAR && !(from == to && XFIXNUM(v) == from)) {
      int top = to < 0x3FFF80 ? to : 0x3FFF7F;
      for (int b = lead_byte(from < 0x3FFF80 ? from : 0x3FFF7F); from <= top && b <= lead_byte(top); b++)
        moved[b] = true;
      if (to >= 0x3FFF80) moved[0xC0] = moved[0xC1] = true;  // raw bytes
    }
    c = to + 1;
  }
  return true;
}

// Whether a match at D certainly fails: the code's opening steps, taken as
// the matcher takes them but only while no failure point is needed (a
// branch that fails at once is passed by), meet one that fails.  False
// when that cannot be told so cheaply.  BRANCHES: the chain cache holds.
bool hopeless_start(compiled_pattern *bufp, const steps &step, ptrdiff_t d, ptrdiff_t stop, bool branches) {
  constexpr int tracked = 8;  // groups whose spans are followed, for back references
  ptrdiff_t gs[tracked], ge[tracked];
  unsigned opened = 0, closed = 0;  // the entries set so far
  const unsigned char *p = bufp->code, *pend = p + bufp->code_used;
  intmax_t ignored = 0;
  // Counters the steps set, by their fields: the code itself is not written.
  const unsigned char *fields[4];
  unsigned values[4];
  int ncounters = 0;
  auto counter = [&](const unsigned char *field) -> unsigned * {
    for (int i = 0; i < ncounters; i++)
      if (fields[i] == field) return &values[i];
    return nullptr;
  };
  for (int budget = 64; budget > 0 && p < pend; budget--) {
    ptrdiff_t e = d;
    switch (*p) {
      case nop: p++; continue;
      case jump: p = extract_address(p + 1); continue;
      case set_counter: {
        const unsigned char *field = extract_address(p + 1);
        unsigned *v = counter(field);
        if (!v) {
          if (ncounters == 4) return false;
          fields[ncounters] = field;
          v = &values[ncounters++];
        }
        *v = counter_value(p + 3);
        p += 5;
        continue;
      }
      case repeat_at_least:
      case jump_counted: {
        // Counting down is certain; a zero count offers a choice (or leaves).
        unsigned *v = counter(p + 3);
        if (!v) return false;
        if (*v == 0) {
          if (*p == repeat_at_least) return false;
          p += 5;
          continue;
        }
        --*v;
        p = *p == repeat_at_least ? p + 5 : extract_address(p + 1);
        continue;
      }
      case open_group:
      case close_group:
        if (p[1] < tracked) {
          if (*p == open_group) gs[p[1]] = d, opened |= 1u << p[1];
          else ge[p[1]] = d, closed |= 1u << p[1];
        }
        p += 2;
        continue;
      case exactn: e = step.exact(p, d, stop, &ignored); break;
      case in_set: case not_in_set: e = step.set(p, d, stop); break;
      case any_but_newline: e = step.any_but_nl(d, stop); break;
      case backref:
        if (p[1] >= tracked) return false;
        e = !(opened & closed & (1u << p[1])) ? -1 : step.backref(gs[p[1]], ge[p[1]], d, stop);
        break;
      case word_boundary: case not_word_boundary: case word_start: case word_end: case symbol_start:
      case symbol_end:
        if (!step.word_edge(*p, d, &ignored)) return true;
        p++;
        continue;
      case fail_jump:
        if (const unsigned char *e = branches ? resume_at(bufp, step, p, d, stop) : p; e != p) {
          p = e;
          continue;
        }
        if (p + 3 >= pend || !step.fails_at_once(p + 3, d, stop)) return false;
        p = extract_address(p + 1);
        continue;
      case fail_jump_keep_pos: {
        const unsigned char *body = one_char_loop_body(p);
        if (!body) return false;
        d = step.run(body, d, stop, &ignored);
        p = extract_address(p + 1);
        continue;
      }
      default: return false;
    }
    if (e < 0) return true;
    d = e;
    p += op_length(p);
  }
  return false;
}

// Makes the chain cache of BUFP fit a search of text of the form MULTIBYTE;
// whether the code opens with a chain of alternatives.
bool prepare_branches(compiled_pattern *bufp, bool multibyte) {
  first_branch_cache &fb = bufp->branch;
  if (!fb.valid) {
    const unsigned char *q = bufp->code, *pend = q + bufp->code_used;
    while (q < pend && (*q == nop || *q == open_group)) q += *q == nop ? 1 : 2;
    fb.head = q < pend && *q == fail_jump ? q - bufp->code : -1;
    fb.valid = true;
    fb.entries_valid = false;
  }
  if (fb.head < 0) return false;
  bool translated = !NILP(bufp->translate);
  if (!fb.entries_valid || fb.text_multibyte != multibyte || !EQ(fb.translate, bufp->translate) ||
      (translated && fb.char_table_changes != char_table_changes)) {
    memset(fb.entry, -1, sizeof fb.entry);
    fb.text_multibyte = multibyte;
    fb.translate = bufp->translate;
    fb.char_table_changes = char_table_changes;
    fb.entries_valid = true;
  }
  return true;
}

}  // namespace

ptrdiff_t rpl_re_search_2(compiled_pattern *bufp, const char *str1, ptrdiff_t size1, const char *str2,
                          ptrdiff_t size2, ptrdiff_t startpos, ptrdiff_t range, search_regs *regs, ptrdiff_t stop) {
  ptrdiff_t total = size1 + size2;
  if (startpos < 0 || startpos > total) return -1;
  if (startpos + range < 0) range = -startpos;
  else if (startpos + range > total) range = total - startpos;
  const unsigned char *code = bufp->code;
  if (range > 0 && bufp->code_used > 0) {
    if (code[0] == text_start) {
      if (startpos > 0) return -1;
      range = 0;
    } else if (code[0] == at_point) {
      if (!(NILP(re_match_object) || EQ(re_match_object, make_lisp_buffer(current_buffer)))) return -1;
      range = PT_BYTE - BEGV_BYTE - startpos;
      if (range < 0) return -1;
    }
  }
  char *fastmap = bufp->fastmap;
  if (fastmap && !bufp->fastmap_valid) {
    memset(fastmap, 0, 256);
    bufp->fastmap_valid = 1;
    bufp->may_match_empty = analyze_first(code, code + bufp->code_used, fastmap, bufp->pattern_multibyte);
  }
  bool anchored = bufp->code_used > 0 && code[0] == line_start;
  bool multibyte = bufp->text_multibyte;
  lisp_object translate = bufp->translate;
  text2 t{reinterpret_cast<const unsigned char *>(str1), reinterpret_cast<const unsigned char *>(str2), size1, size2,
          total, multibyte};
  RE_SETUP_SYNTAX_TABLE_FOR_OBJECT(re_match_object, startpos);
  // Whether the byte at a character's start may begin a match: fastmap of the
  // (translated) lead byte.  A byte that is not a character's start never
  // stops the forward skip; a multibyte character's translation is decided
  // by the whole character, C (a byte in unibyte text).
  auto translated_lead = [&](int c) -> int {
    if (multibyte) {
      unsigned char buf[MAX_MULTIBYTE_LENGTH];
      CHAR_STRING(translate_char(translate, c), buf);
      return buf[0];
    }
    if (!NILP(translate)) {
      int tr = translate_char(translate, UNIBYTE_TO_CHAR(c));
      if (tr != UNIBYTE_TO_CHAR(c) && char_byte(tr) >= 0) return char_byte(tr);
    }
    return c;
  };
  auto fast_byte = [&](ptrdiff_t o) -> int {
    if (multibyte && NILP(translate)) return t.byte(o);
    int len;
    return translated_lead(t.char_at(o, total, &len));
  };
  lead_byte_cache &lead = bufp->lead;
  if (fastmap && (!lead.valid || lead.char_table_changes != char_table_changes || lead.text_multibyte != multibyte)) {
    lead.valid = true;
    lead.char_table_changes = char_table_changes;
    lead.text_multibyte = multibyte;
    memset(lead.judged_char, -1, sizeof lead.judged_char);
    bool moved[256] = {};
    bool leads_known = multibyte && !NILP(translate) && rerid_re_optimize && translation_leads(translate, moved);
    for (int b = 0; b < 256; b++) {
      int s = -1;
      if (multibyte && !CHAR_HEAD_P(b)) s = 0;
      else if (multibyte && NILP(translate)) s = fastmap[b] != 0;
      else if (!multibyte || b < 0x80) s = fastmap[translated_lead(b)] != 0;
      else if (leads_known && !moved[b]) s = fastmap[b] != 0;  // every such character is its own translation
      lead.starts[b] = (signed char)s;
    }
    lead.run_count = 0;
    for (int b = 0; b < 256; b++) {
      if (!lead.starts[b]) continue;
      if (lead.run_count == 8) {
        lead.run_count = -1;
        break;
      }
      lead.run_lo[lead.run_count] = (unsigned char)b;
      while (b + 1 < 256 && lead.starts[b + 1]) b++;
      lead.run_hi[lead.run_count++] = (unsigned char)b;
    }
    // The vector compare takes the runs in groups: repeat one to fill a group.
    for (int i = lead.run_count > 0 ? lead.run_count : 8; i < 8; i++)
      lead.run_lo[i] = lead.run_lo[0], lead.run_hi[i] = lead.run_hi[0];
    // A fastmap of one byte that always starts a character is searched with memchr.
    lead.only_byte = -1;
    if (NILP(translate)) {
      for (int b = 0; b < 256; b++)
        if (fastmap[b]) {
          if (lead.only_byte != -1 || (multibyte && !CHAR_HEAD_P(b))) {
            lead.only_byte = -2;
            break;
          }
          lead.only_byte = b;
        }
    }
  }
  const signed char *starts = lead.starts;
  auto stops_at = [&](ptrdiff_t o) -> bool {
    int b = t.byte(o);
    if (starts[b] >= 0) return starts[b] != 0;
    int len, c = t.char_at(o, total, &len);
    unsigned h = (unsigned(c) * 0x9E3779B1u) >> 26;
    if (lead.judged_char[h] != c) {
      lead.judged_char[h] = c;
      lead.judged_starts[h] = fastmap[translated_lead(c)] != 0;
    }
    return lead.judged_starts[h];
  };
  int only_byte = fastmap ? lead.only_byte : -1;
  // Literal text that opens every match is found with memmem.
  unsigned char prefix[64];
  int prefix_len =
      rerid_re_optimize && fastmap && !bufp->may_match_empty ? required_prefix(bufp, prefix, sizeof prefix) : 0;
  if (prefix_len < 2) prefix_len = 0;
  // A literal every match holds further on: a start is tried only when it
  // lies ahead with nothing before it that no match could hold.
  required_literal_cache &lit = bufp->literal;
  if (rerid_re_optimize && (!lit.valid || lit.text_multibyte != multibyte)) {
    find_required_literal(bufp, multibyte, &lit);
    lit.valid = true;
    lit.text_multibyte = multibyte;
  }
  bool use_lit = rerid_re_optimize && lit.len > 0;
  // LIT_AT: its first occurrence from LIT_FROM on (-1: none); OUT_AT: the
  // first byte from OUT_FROM below OUT_LIM that cannot come before it.
  ptrdiff_t lit_from = PTRDIFF_MAX, lit_at = -1, out_from = PTRDIFF_MAX, out_at = -1, out_lim = -1;
  signed char *ascii_class = parse_sexp_lookup_properties ? nullptr : ascii_classes(bufp);
  const steps step{t, translate, ascii_translations(bufp), bool(bufp->pattern_multibyte), ascii_class};
  // An opening word or symbol assertion, and the ASCII characters' classes
  // for it (2 word, 1 symbol, 0 other), while no property changes them.
  int edge_op = rerid_re_optimize && bufp->code_used > 0 && !parse_sexp_lookup_properties &&
                        zero_width_op(code[0]) && code[0] >= word_start && code[0] <= symbol_end
                    ? code[0]
                    : 0;
  auto class_of = [&](int c) { return step.ascii_kind(c); };
  // Where the opening assertion fails between two bytes both inside a word
  // (or symbol), the vector scan passes over such starts itself.
  inner_runs inside;
  if (edge_op == word_boundary || edge_op == word_start || edge_op == symbol_start) {
    ascii_class_cache &acc = bufp->ascii_class;
    if (!acc.runs_known) {
      for (int c = 0; c < 128; c++) class_of(c);
      for (int w = 0; w < 2; w++) {
        int n = 0;
        for (int c = 0; c < 128; c++) {
          if (!(w ? acc.kind[c] > 0 : acc.kind[c] == 2)) continue;
          if (n == 4) {
            n = -1;
            break;
          }
          acc.run_lo[w][n] = (unsigned char)c;
          while (c + 1 < 128 && (w ? acc.kind[c + 1] > 0 : acc.kind[c + 1] == 2)) c++;
          acc.run_hi[w][n++] = (unsigned char)c;
        }
        acc.run_count[w] = n;
        for (int i = n > 0 ? n : 4; i < 4; i++) acc.run_lo[w][i] = acc.run_lo[w][0], acc.run_hi[w][i] = acc.run_hi[w][0];
      }
      acc.runs_known = true;
    }
    int w = edge_op == symbol_start;
    if (acc.run_count[w] > 0) inside = {acc.run_lo[w], acc.run_hi[w]};
  }
  auto edge_holds = [&](int k1, int k2) { return edge_between(edge_op, k1, k2); };
  bool branches = rerid_re_optimize && prepare_branches(bufp, multibyte);
  // A start the fastmap allows and whose opening steps do not fail at once;
  // PASSED is the last one found, so as not to judge it twice.
  ptrdiff_t passed = -1;
  auto candidate = [&](ptrdiff_t o) {
    if (!stops_at(o)) return false;
    if (!rerid_re_optimize) return true;
    if (edge_op && o > 0 && t.byte(o) < 0x80 && t.byte(o - 1) < 0x80 &&
        !edge_holds(class_of(t.byte(o - 1)), class_of(t.byte(o))))
      return false;
    if (hopeless_start(bufp, step, o, stop, branches)) return false;
    passed = o;
    return true;
  };
  // One storage and one set of unwind entries for every position tried.
  ptrdiff_t depth = specpdl_depth();
  if (!current_buffer->text->inhibit_shrinking) {
    current_buffer->text->inhibit_shrinking = true;
    record_unwind_protect_ptr(unwind_re_match, current_buffer);
  }
  match_storage store;
  store.ascii_class = ascii_class;
  store.branches = branches;
  record_unwind_protect_ptr(release_match_storage, &store);
  auto positions = [&]() -> ptrdiff_t {
    for (;;) {
      bool skip = anchored && startpos > 0 && t.byte(startpos - 1) != '\n';
      if (skip && fastmap && range > 0) {
        // Only a line's start can match: on to the next newline.
        ptrdiff_t lim = startpos + range < t.piece_end(startpos) ? startpos + range : t.piece_end(startpos);
        const void *nl = memchr(t.addr(startpos), '\n', size_t(lim - startpos));
        ptrdiff_t to = nl ? static_cast<const unsigned char *>(nl) - t.addr(startpos) + startpos + 1 : lim;
        range -= to - startpos;
        startpos = to;
        continue;
      }
      if (!skip && prefix_len && range > 0) {
        // A match starting in this piece before its last PREFIX_LEN - 1 bytes
        // holds the whole prefix there.
        ptrdiff_t pe = t.piece_end(startpos), last = startpos + range;
        ptrdiff_t end = last + prefix_len < pe ? last + prefix_len : pe;
        if (end - startpos >= prefix_len) {
          const void *hit = memmem(t.addr(startpos), size_t(end - startpos), prefix, size_t(prefix_len));
          ptrdiff_t to = hit ? static_cast<const unsigned char *>(hit) - t.addr(startpos) + startpos
                             : end - prefix_len + 1;
          if (to > last) return -1;
          range -= to - startpos;
          startpos = to;
        }
      }
      if (!skip && fastmap && startpos < total && !bufp->may_match_empty) {
        if (range > 0) {
          // Stepping byte by byte lands on every character start, each
          // judged by its lead byte, so no character need be decoded here.
          ptrdiff_t lim = startpos + range < t.piece_end(startpos) ? startpos + range : t.piece_end(startpos);
          ptrdiff_t from = startpos;
          if (only_byte >= 0) {
            const void *hit = memchr(t.addr(startpos), only_byte, size_t(lim - startpos));
            startpos = hit ? static_cast<const unsigned char *>(hit) - t.addr(startpos) + startpos : lim;
          } else if (lead.run_count >= 0) {
            ptrdiff_t base = startpos;
            startpos += scan_runs(t.addr(base), lim - base, lead, [&](ptrdiff_t o) { return candidate(base + o); },
                                  edge_op ? inside : inner_runs{});
          } else {
            while (startpos < lim && !candidate(startpos)) startpos++;
          }
          range -= startpos - from;
          if (range == 0 && startpos < total && !fastmap[fast_byte(startpos)]) return -1;
        } else if (!fastmap[fast_byte(startpos)]) {
          if (range == 0) return -1;
          skip = true;
        }
      }
      if (!skip && edge_op && range > 0 && startpos > 0) {
        // Between ASCII characters the opening word assertion is settled by
        // their classes alone: pass over the starts where it fails.
        ptrdiff_t from = startpos, lim = startpos + range < total ? startpos + range : total;
        while (startpos < lim && t.byte(startpos) < 0x80 && t.byte(startpos - 1) < 0x80 &&
               !edge_holds(class_of(t.byte(startpos - 1)), class_of(t.byte(startpos))))
          startpos++;
        if (startpos > from) {
          range -= startpos - from;
          continue;
        }
      }
      if (!skip && use_lit && range >= 0) {
        if (lit.translated_op >= 0 && (!lit.tr_valid || lit.tr_changes != char_table_changes)) {
          // A text byte may come before the literal when its translation
          // may; a byte of a non-ASCII character may be any character's.
          lit.tr_bounded = false;
          for (int b = 0; b < 256; b++) {
            int tb = b < 0x80 ? step.tr(b) : -1;
            lit.tr_before[b] = tb < 0 || tb >= 0x80 || lit.before[tb];
            lit.tr_bounded |= !lit.tr_before[b];
          }
          lit.tr_valid = true;
          lit.tr_changes = char_table_changes;
        }
        bool bounded = lit.translated_op >= 0 ? lit.tr_bounded : lit.bounded;
        const bool *before = lit.translated_op >= 0 ? lit.tr_before : lit.before;
        if (startpos < lit_from || (lit_at >= 0 && lit_at < startpos)) {
          lit_at = lit.translated_op >= 0 ? find_translated_literal(t, step, bufp->code + lit.translated_op, startpos, stop)
                                          : find_literal(t, startpos, stop, lit.text, lit.len);
          lit_from = startpos;
        }
        if (lit_at < 0) return -1;
        if (bounded) {
          if (!(out_from <= startpos && startpos <= out_at && (out_at < out_lim || out_lim == lit_at))) {
            out_at = first_outside(t, startpos, lit_at, before);
            out_from = startpos;
            out_lim = lit_at;
          }
          if (out_at < lit_at) {
            // No start from here to that byte reaches the literal.
            int len = 1;
            if (multibyte) t.char_at(out_at, total, &len);
            ptrdiff_t to = out_at + len;
            if (to - startpos > range) return -1;
            range -= to - startpos;
            startpos = to;
            continue;
          }
        }
      }
      if (!skip) {
        if (range >= 0 && startpos == total && fastmap && !bufp->may_match_empty) return -1;
        bool hopeless = rerid_re_optimize && startpos != passed && hopeless_start(bufp, step, startpos, stop, branches);
        ptrdiff_t val =
            hopeless ? -1 : re_match_2_internal(bufp, str1, size1, str2, size2, startpos, regs, stop, &store);
        if (val >= 0) return startpos;
        if (val == -2) return -2;
      }
      if (range == 0) return -1;
      if (range > 0) {
        int len = 1;
        if (multibyte && startpos < total) t.char_at(startpos, total, &len);
        range -= len;
        if (range < 0) return -1;
        startpos += len;
      } else {
        range++;
        startpos--;
        if (multibyte) {
          while (startpos > 0 && !CHAR_HEAD_P((unsigned char)t.byte(startpos))) {
            startpos--;
            range++;
          }
          if (range > 0) return -1;
        }
      }
    }
  };
  ptrdiff_t result = positions();
  unbind_to(depth, Qnil);
  return result;
}

void syms_of_regex() {}
