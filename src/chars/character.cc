// The internal multibyte text form: the general encoder, counting and the
// in-place and copying conversions between unibyte and multibyte text, the
// folding of modifier bits, the character primitives that go with them, and
// the display width of characters and strings in columns.

#include "character.h"

#include "alloc.h"
#include "buffer.h"
#include "chartab.h"
#include "composite.h"
#include "frame.h"
#include "fns.h"
#include "indent.h"
#include "intervals.h"

// Turns characters into byte sequences and back, and measures them in columns, with a raw byte
// 0x80-0xFF held as a pair led by 0xC0 or 0xC1. Arbitrary bytes pass a validity check first, and
// those that start no sequence become such pairs; text already known to be valid is decoded
// unchecked. Width requests go from the string walkers through char_width, which applies the
// display table, to plain_char_width and then the width table, whose Unicode part is remembered in
// width_memo. The class predicates share one category table. syms_of_character creates the tables
// and registers the roots that these paths read.
lisp_object Vchar_unify_table;

// The general-category code of C (1 Lu ... 30 Cn), or 0 when unknown: only
// the 30 codes mean anything, and without a table no class holds.
static int unicode_category(int c) {
  if (!CHAR_TABLE_P(Vunicode_category_table)) return 0;
  lisp_object category = CHAR_TABLE_REF(Vunicode_category_table, c);
  // An entry that is no fixnum from 1 to 30 counts as unknown, which also keeps the shifts by this
  // code in the callers below the width of unsigned.
  return RANGED_FIXNUMP(1, category, 30) ? int(XFIXNUM(category)) : 0;
}

// Bit N stands for category code N, so a set of categories is tested with one AND. Bit 0 has no
// name here because code 0 means unknown.
enum : unsigned {  // category codes as bits, for the class tests
  UC_MN = 1u << 6, UC_MC = 1u << 7, UC_ME = 1u << 8, UC_NL = 1u << 10, UC_ZS = 1u << 23, UC_ZL = 1u << 24,
  UC_ZP = 1u << 25, UC_CC = 1u << 26, UC_CF = 1u << 27, UC_CS = 1u << 28, UC_CN = 1u << 30,
};

// Whether C's category is known and not among EXCLUDED.
static bool category_not_in(int c, unsigned excluded) {
  int g = unicode_category(c);
  // The test for 0 must stay: an unknown code would shift to bit 0, which no EXCLUDED mask holds,
  // and the character would wrongly pass.
  return g != 0 && !(excluded & (1u << g));
}

// Codes 1 to 8 are the letters and the marks. Code 10 (Nl) is added by itself because code 9 (Nd),
// the decimal digits, lies between and must not count.
bool alphabeticp(int c) {
  int g = unicode_category(c);
  return (g >= 1 && g <= 8) || (1u << g) == UC_NL;
}

// Codes 1 to 10 run without a gap from letters through marks to the three number categories, so
// one range test is enough.
bool alphanumericp(int c) {
  int g = unicode_category(c);
  return g >= 1 && g <= 10;
}

// Format characters (Cf) pass here but separators do not; printablep lets both through, and
// graphic_base_p rejects both and the marks as well.
bool graphicp(int c) { return category_not_in(c, UC_ZS | UC_ZL | UC_ZP | UC_CC | UC_CS | UC_CN); }
bool printablep(int c) { return category_not_in(c, UC_CC | UC_CS | UC_CN); }
bool graphic_base_p(int c) {
  return category_not_in(c, UC_MN | UC_MC | UC_ME | UC_ZS | UC_ZL | UC_ZP | UC_CC | UC_CF | UC_CS | UC_CN);
}
bool blankp(int c) { return unicode_category(c) == 23; }

// The result of one table is the input of the next, so the order of the list matters: with a table
// mapping a to b followed by one mapping b to c, a gives c. The recursion also lets a list element
// be a list itself.
int translate_char(lisp_object table, int c) {
  if (CHAR_TABLE_P(table)) {
    lisp_object ch = CHAR_TABLE_REF(table, c);
    // An entry that is not a character, such as nil, leaves C as it was.
    if (CHARACTERP(ch)) c = int(XFIXNUM(ch));
  } else {
    for (; CONSP(table); table = XCDR(table)) c = translate_char(XCAR(table), c);
  }
  return c;
}

ptrdiff_t chars_in_text(const unsigned char *ptr, ptrdiff_t nbytes) {
  // With no current buffer yet, or a unibyte one, every byte is one character.
  if (!current_buffer || NILP(BVAR(current_buffer, enable_multibyte_characters))) return nbytes;
  return multibyte_chars_in_text(ptr, nbytes);
}

// Shift is folded before control, and the control step works on the folded code: shift and control
// on 'a' give first 'A' with control, then code 1. A modifier that finds no rule stays set in the
// result.
intmax_t char_resolve_modifier_mask(intmax_t c) {
  if ((c & ~intmax_t(CHAR_MODIFIER_MASK)) > MAX_1_BYTE_CHAR) return c;  // only ASCII has equivalents
  // An upper-case letter only loses the bit, and a lower-case one drops by 32, so 'a' (0x61)
  // becomes 'A' (0x41). For a digit or punctuation mark the bit stays, since the shifted character
  // depends on the keyboard.
  if (c & CHAR_SHIFT) {
    int low = c & 0xFF;
    if (low >= 'A' && low <= 'Z')
      c &= ~intmax_t(CHAR_SHIFT);
    else if (low >= 'a' && low <= 'z')
      c = (c & ~intmax_t(CHAR_SHIFT)) - ('a' - 'A');
    else if ((c & ~intmax_t(CHAR_MODIFIER_MASK)) <= ' ')  // shift means nothing to controls and space
      c &= ~intmax_t(CHAR_SHIFT);
  }
  // Space and '?' come first because the general rule does not cover them: space becomes 0 and '?'
  // becomes 0x7F. Other characters from 0x40 to 0x7A lose bits 0x60, so both 'a' (0x61) and 'A'
  // (0x41) give 1, and '[' (0x5B) gives 0x1B.
  if (c & CHAR_CTL) {
    if ((c & 0xFF) == ' ')
      c &= ~intmax_t(CHAR_CTL | 0x7F);
    else if ((c & 0xFF) == '?')
      c = (c & ~intmax_t(CHAR_CTL)) | 0x7F;
    else if (((c & 0x5F) >= 'A' && (c & 0x5F) <= 'Z') || ((c & 0x7F) >= 0x40 && (c & 0x7F) <= 0x5F))
      c &= ~intmax_t(CHAR_CTL | 0x60);
  }
  return c;
}

// The 2-byte raw-byte form of byte B (0x80-0xFF) at P.
static inline unsigned char *put_byte8(unsigned char *p, int b) {
  // The lead keeps bit 6 of B and the trailing byte the low six; bit 7 is always set and so is not
  // stored. Byte 0x80 becomes C0 80 and byte 0xFF becomes C1 BF.
  p[0] = 0xC0 | ((b >> 6) & 1);
  p[1] = 0x80 | (b & 0x3F);
  return p + 2;
}

// CHAR_STRING handles codes up to MAX_3_BYTE_CHAR itself and calls here only above that, so the
// two calling each other cannot loop.
int char_string(unsigned c, unsigned char *p) {
  // Modifiers are folded before they are dropped, so control with 'a' is written as the byte 1 and
  // not as 'a'. Bits above the modifier mask survive and end in the error below.
  if (c & CHAR_MODIFIER_MASK) c = char_resolve_modifier_mask(c) & ~CHAR_MODIFIER_MASK;
  if (c <= MAX_3_BYTE_CHAR) return CHAR_STRING(c, p);
  if (c <= MAX_4_BYTE_CHAR) {
    p[0] = 0xF0 | (c >> 18);
    p[1] = 0x80 | ((c >> 12) & 0x3F);
    p[2] = 0x80 | ((c >> 6) & 0x3F);
    p[3] = 0x80 | (c & 0x3F);
    return 4;
  }
  if (c <= MAX_5_BYTE_CHAR) {
    // The lead carries no payload, because the bits above 18 fit in the next byte: codes from
    // 0x200000 to MAX_5_BYTE_CHAR give 0x88 to 0x8F there, the same range multibyte_length
    // accepts.
    p[0] = 0xF8;
    p[1] = 0x80 | (c >> 18);
    p[2] = 0x80 | ((c >> 12) & 0x3F);
    p[3] = 0x80 | ((c >> 6) & 0x3F);
    p[4] = 0x80 | (c & 0x3F);
    return 5;
  }
  // Codes above MAX_5_BYTE_CHAR are the raw bytes, so the highest characters get a 2-byte form:
  // 0x3FFFE9 stands for byte 0xE9 and is written C1 A9.
  if (c <= MAX_CHAR) {
    put_byte8(p, CHAR_TO_BYTE8(c));
    return 2;
  }
  error("Invalid character: %x", c);
}

// The valid sequence at P by the strict or internal check, taking the unchecked
// path while a whole sequence of the longest kind remains.
static inline int sequence_length(const unsigned char *p, const unsigned char *pend, bool allow_8bit) {
  // With five or more bytes left no sequence can run past PEND, so the bounds test is skipped;
  // nearer the end it is needed to keep reads inside the text.
  return pend - p >= MAX_MULTIBYTE_LENGTH ? multibyte_length(p, pend, false, allow_8bit)
                                          : multibyte_length(p, pend, true, allow_8bit);
}

ptrdiff_t multibyte_chars_in_text(const unsigned char *ptr, ptrdiff_t nbytes) {
  const unsigned char *endp = ptr + nbytes;
  ptrdiff_t chars = 0;
  while (ptr < endp) {
    int len = sequence_length(ptr, endp, true);
    // A length of 0 would leave PTR where it is and loop forever, so bad text stops the program
    // here. Callers with arbitrary bytes need parse_str_as_multibyte instead.
    if (len == 0) rerid_abort(__FILE__, __LINE__, "malformed multibyte text");
    ptr += len;
    chars++;
  }
  return chars;
}

void parse_str_as_multibyte(const unsigned char *str, ptrdiff_t len, ptrdiff_t *nchars, ptrdiff_t *nbytes) {
  const unsigned char *endp = str + len;
  ptrdiff_t chars = 0, bytes = 0;
  while (str < endp) {
    // The strict check refuses leads 0xC0 and 0xC1, so a raw-byte pair already in the input is
    // read as two stray bytes: C0 80 counts as 2 characters and 4 bytes. str_as_multibyte must use
    // the same check, or its output would not fit the size computed here.
    int n = sequence_length(str, endp, false);
    if (n) {
      str += n;
      bytes += n;
    } else {
      str++;
      bytes += 2;  // becomes a raw-byte pair
    }
    chars++;
  }
  *nchars = chars;
  *nbytes = bytes;
}

ptrdiff_t str_as_multibyte(unsigned char *str, ptrdiff_t len, ptrdiff_t nbytes, ptrdiff_t *nchars) {
  // This catches only a LEN smaller than the input. The caller must also have allowed for growth,
  // one extra byte for each stray byte.
  eassert(len >= nbytes);
  unsigned char *p = str, *endp = str + nbytes;
  ptrdiff_t chars = 0;
  int n;
  // The valid prefix is only counted, not moved; text that is valid throughout returns just below
  // without a write.
  while (p < endp && (n = sequence_length(p, endp, false)) > 0) {
    p += n;
    chars++;
  }
  if (p == endp) {
    if (nchars) *nchars = chars;
    return nbytes;
  }
  // Park the rest at the end of the area and convert it forward to P; the
  // output never overtakes the input because LEN covers the grown size.
  ptrdiff_t rest = endp - p;
  // From here TO is the write position and P the read position, and the gap between them is the
  // room still left for growth. With bytes 41 FF and LEN 3, FF is parked at offset 2, then C1 BF
  // fills offsets 1 and 2 and both pointers end at 3.
  unsigned char *to = p;
  p = str + len - rest;
  endp = str + len;
  std::memmove(p, to, rest);
  while (p < endp) {
    n = sequence_length(p, endp, false);
    if (n > 0) {
      // Source and target may overlap when the gap is shorter than the sequence, so this has to be
      // memmove.
      std::memmove(to, p, n);
      to += n;
      p += n;
    } else {
      int b = *p++;  // read before the pair may overwrite it
      to = put_byte8(to, b);
    }
    // Each stray byte narrows the gap by one. If TO passed P, unread input would be overwritten.
    eassert(to <= p);
    chars++;
  }
  if (nchars) *nchars = chars;
  return to - str;
}

ptrdiff_t count_size_as_multibyte(const unsigned char *str, ptrdiff_t len) {
  if (len <= 0) return len;
  ptrdiff_t nonascii = 0;
  // The shift gives 1 for a byte of 0x80 or more and 0 for ASCII, so bytes 41 FF need 2 + 1 = 3
  // bytes.
  for (ptrdiff_t i = 0; i < len; i++) nonascii += str[i] >> 7;
  ptrdiff_t bytes;
  if (ckd_add(&bytes, len, nonascii) || bytes > STRING_BYTES_BOUND) string_overflow();
  return bytes;
}

ptrdiff_t str_to_multibyte(unsigned char *dst, const unsigned char *src, ptrdiff_t nchars) {
  unsigned char *d = dst;
  for (ptrdiff_t i = 0; i < nchars; i++) {
    unsigned char c = src[i];
    if (c < 0x80)
      *d++ = c;
    else
      d = put_byte8(d, c);
  }
  return d - dst;
}

ptrdiff_t copy_text(const unsigned char *from, unsigned char *to, ptrdiff_t nbytes, bool from_multibyte,
                    bool to_multibyte) {
  if (from_multibyte == to_multibyte) {
    // Equal forms are copied as they are, without a validity check; the two areas must not
    // overlap.
    std::memcpy(to, from, nbytes);
    return nbytes;
  }
  // The output can be twice NBYTES long in this direction, so TO needs the size
  // count_size_as_multibyte gives.
  if (!from_multibyte) return str_to_multibyte(to, from, nbytes);
  unsigned char *start = to;
  const unsigned char *endp = from + nbytes;
  while (from < endp) {
    int len;
    int c = string_char_and_length(from, &len);
    eassert(from + len <= endp);
    *to++ = CHAR_TO_BYTE8(c);
    from += len;
  }
  return to - start;
}

// Reading and writing share one buffer, which works because no step writes more than it reads.
// Sequences other than raw-byte pairs stay multibyte, so this differs from the copy to unibyte in
// copy_text.
ptrdiff_t str_as_unibyte(unsigned char *str, ptrdiff_t nbytes) {
  const unsigned char *p = str, *endp = str + nbytes;
  unsigned char *to = str;
  while (p < endp) {
    // The length test keeps the decoder from reading past the end when the last byte is a lone
    // lead 0xC0 or 0xC1; that byte is copied unchanged by the other branch.
    if (CHAR_BYTE8_HEAD_P(*p) && endp - p >= 2) {
      *to++ = CHAR_TO_BYTE8(STRING_CHAR(p));
      p += 2;
    } else {
      // Copy by the head's length, but never past the end of malformed text.
      ptrdiff_t len = BYTES_BY_CHAR_HEAD(*p);
      if (len > endp - p) len = endp - p;
      std::memmove(to, p, len);
      to += len;
      p += len;
    }
  }
  return to - str;
}

// Write the escape of byte B at P: a backslash and three octal digits.
static inline unsigned char *put_octal_escape(unsigned char *p, int b) {
  p[0] = '\\';
  // The digits take 2, 3 and 3 bits of the byte, so 0xE9 is written as \351.
  p[1] = '0' + ((b >> 6) & 7);
  p[2] = '0' + ((b >> 3) & 7);
  p[3] = '0' + (b & 7);
  return p + 4;
}

lisp_object string_escape_byte8(lisp_object string) {
  ptrdiff_t nchars = SCHARS(string), nbytes = SBYTES(string);
  bool multibyte = STRING_MULTIBYTE(string);
  if (multibyte && nchars == nbytes) return string;  // all ASCII
  const unsigned char *src = SDATA(string), *endp = src + nbytes;
  ptrdiff_t count = 0;
  for (const unsigned char *p = src; p < endp; p++)
    count += multibyte ? CHAR_BYTE8_HEAD_P(*p) : *p >= 0x80;  // a lead is never a trailing byte
  if (count == 0) return string;

  ptrdiff_t new_chars, new_bytes;
  // An escape is four characters in place of one, hence three more characters each. In bytes a
  // multibyte pair grows from 2 to 4 and a unibyte byte from 1 to 4. The checked product by 3
  // comes first, so the plain products after it cannot overflow.
  if (ckd_mul(&new_chars, count, ptrdiff_t(3)) || ckd_add(&new_chars, new_chars, nchars) ||
      ckd_add(&new_bytes, nbytes, multibyte ? 2 * count : 3 * count) || new_bytes > STRING_BYTES_BOUND)
    string_overflow();
  lisp_object val = multibyte ? make_uninit_multibyte_string(new_chars, new_bytes) : make_uninit_string(new_bytes);
  // The data pointers are taken again after the allocation, so nothing here relies on the string's
  // bytes staying in place across it.
  src = SDATA(string);
  endp = src + nbytes;
  unsigned char *dst = SDATA(val);
  while (src < endp) {
    if (multibyte && CHAR_BYTE8_HEAD_P(*src)) {
      dst = put_octal_escape(dst, CHAR_TO_BYTE8(STRING_CHAR(src)));
      src += 2;
    } else if (!multibyte && *src >= 0x80)
      dst = put_octal_escape(dst, *src++);
    else
      *dst++ = *src++;
  }
  return val;
}

DEFUN("characterp", Fcharacterp, Scharacterp, 1, 2, 0,
      "Return t if OBJECT is a character code: an integer from 0 to (max-char).\n"
      "The optional second argument is ignored.\n"
      "usage: (characterp OBJECT)")
(lisp_object object, lisp_object) { return CHARACTERP(object) ? Qt : Qnil; }

DEFUN("max-char", Fmax_char, Smax_char, 0, 1, 0,
      "Return the largest character code.\n"
      "With UNICODE non-nil, return the largest Unicode code point instead.")
(lisp_object unicode) { return make_fixnum(NILP(unicode) ? MAX_CHAR : MAX_UNICODE_CHAR); }

DEFUN("unibyte-char-to-multibyte", Funibyte_char_to_multibyte, Sunibyte_char_to_multibyte, 1, 1, 0,
      "Return the multibyte character that stands for the byte CH.\n"
      "ASCII codes are returned unchanged; 128-255 become raw-byte characters.")
(lisp_object ch) {
  CHECK_CHARACTER(ch);
  int c = XFIXNUM(ch);
  // A raw-byte character such as 0x3FFFE9 is refused too, since only codes below 256 are bytes
  // here; 0xE9 itself gives 0x3FFFE9.
  if (c >= 0x100) error("Not a unibyte character: %d", c);
  return make_fixnum(UNIBYTE_TO_CHAR(c));
}

DEFUN("multibyte-char-to-unibyte", Fmultibyte_char_to_unibyte, Smultibyte_char_to_unibyte, 1, 1, 0,
      "Return the byte the character CH stands for, or -1 when it stands for none.\n"
      "Codes below 256 are returned unchanged; a raw-byte character gives its byte.")
(lisp_object ch) {
  CHECK_CHARACTER(ch);
  int c = XFIXNUM(ch);
  if (c < 0x100) return ch;
  // 0x3FFFE9 gives 0xE9, while 0x100 gives -1: CHAR_TO_BYTE8 alone would return the low 8 bits of
  // an ordinary character, which is 0 here.
  return make_fixnum(CHAR_BYTE8_P(c) ? CHAR_TO_BYTE8(c) : -1);
}

DEFUN("unibyte-string", Funibyte_string, Sunibyte_string, 0, MANY, 0,
      "Return a unibyte string of the given BYTES, each an integer from 0 to 255.\n"
      "usage: (unibyte-string &rest BYTES)")
(ptrdiff_t nargs, lisp_object *args) {
  // All arguments are checked before the string is made. A non-integer fails the first check; an
  // integer outside 0 to 255, however large, gets the range error.
  for (ptrdiff_t i = 0; i < nargs; i++) {
    CHECK_INTEGER(args[i]);
    if (!RANGED_FIXNUMP(0, args[i], 255)) args_out_of_range_3(args[i], make_fixnum(0), make_fixnum(255));
  }
  lisp_object str = make_uninit_string(nargs);
  unsigned char *p = SDATA(str);
  for (ptrdiff_t i = 0; i < nargs; i++) p[i] = XFIXNUM(args[i]);
  return str;
}

DEFUN("string", Fstring, Sstring, 0, MANY, 0,
      "Return a string of the given CHARACTERS.\n"
      "The string is unibyte when every character is ASCII, multibyte otherwise.\n"
      "usage: (string &rest CHARACTERS)")
(ptrdiff_t nargs, lisp_object *args) {
  ptrdiff_t nbytes = 0;
  for (ptrdiff_t i = 0; i < nargs; i++) {
    CHECK_CHARACTER(args[i]);
    nbytes += CHAR_BYTES(XFIXNUM(args[i]));
  }
  // Every character takes at least one byte, so equal totals mean that each takes exactly one. No
  // arguments at all also end here and give an empty unibyte string. Codes 128 to 255 need two
  // bytes, so they make the string multibyte.
  if (nbytes == nargs) return Funibyte_string(nargs, args);  // all ASCII
  lisp_object str = make_uninit_multibyte_string(nargs, nbytes);
  unsigned char *p = SDATA(str);
  // The bytes written must add up to the NBYTES summed above, so CHAR_BYTES and CHAR_STRING have
  // to agree on the length of every character.
  for (ptrdiff_t i = 0; i < nargs; i++) p += CHAR_STRING(XFIXNUM(args[i]), p);
  return str;
}

DEFUN("char-resolve-modifiers", Fchar_resolve_modifiers, Schar_resolve_modifiers, 1, 1, 0,
      "Fold the shift and control modifiers of CHAR into its code where ASCII allows.\n"
      "Shift on a letter gives the upper-case letter; control on a letter or on a\n"
      "character from @ to _ gives the control character, on ? DEL and on space NUL.\n"
      "Modifiers that cannot be folded stay in the value.\n"
      "usage: (char-resolve-modifiers CHAR)")
(lisp_object character) {
  CHECK_FIXNUM(character);
  return make_fixnum(char_resolve_modifier_mask(XFIXNUM(character)));
}

DEFUN("get-byte", Fget_byte, Sget_byte, 0, 2, 0,
      "Return the byte at POSITION in the current buffer, or in STRING.\n"
      "POSITION nil means point (or the start of STRING).  The character there\n"
      "must be ASCII or a raw byte.")
(lisp_object position, lisp_object string) {
  int c;
  if (!NILP(string)) {
    CHECK_STRING(string);
    ptrdiff_t pos = 0;
    if (!NILP(position)) {
      CHECK_FIXNAT(position);
      pos = XFIXNUM(position);
      if (pos >= SCHARS(string)) args_out_of_range(string, position);
    }
    // In a unibyte string any value is already a byte, so the ASCII or raw-byte test at the end is
    // skipped; the unibyte buffer case below does the same.
    if (!STRING_MULTIBYTE(string)) return make_fixnum(SREF(string, pos));
    c = STRING_CHAR(SDATA(string) + string_char_to_byte(string, pos));
  } else {
    intptr_t pos = NILP(position) ? PT : fix_position(position);
    // The end of the accessible part is excluded as well, because no character follows it; point
    // at the end of the buffer therefore signals.
    if (pos < BEGV || pos >= ZV) args_out_of_range_3(make_fixnum(pos), make_fixnum(BEGV), make_fixnum(ZV));
    intptr_t bytepos = buf_charpos_to_bytepos(current_buffer, pos);
    if (NILP(BVAR(current_buffer, enable_multibyte_characters))) return make_fixnum(FETCH_BYTE(bytepos));
    c = FETCH_MULTIBYTE_CHAR(bytepos);
  }
  if (ASCII_CHAR_P(c)) return make_fixnum(c);
  if (CHAR_BYTE8_P(c)) return make_fixnum(CHAR_TO_BYTE8(c));
  error("Not an ASCII nor an 8-bit character: %d", c);
}

// --- Display widths ------------------------------------------------------------------------

static int lookup_table_width(int c) {
  lisp_object w = CHAR_TABLE_REF(Vchar_width_table, c);
  // An entry that is no integer counts as one column, and an integer outside 0 to 1000 as 1000.
  // The limit also makes every result fit the int16_t slots of the cache.
  if (!INTEGERP(w)) return 1;
  return RANGED_FIXNUMP(0, w, 1000) ? int(XFIXNUM(w)) : 1000;
}

// The widths of Unicode characters looked up so far, by blocks of 128 filled
// on first use.  Any change of any char-table, or another table in
// `char-width-table', starts a new generation, in which every block is stale.
namespace {
constexpr int WIDTH_BLOCK_BITS = 7;
struct width_cache {
  lisp_object table;  // a root, so that its address is never another table's
  uintmax_t changes;
  // Starting at 1 makes every block stale at first, since the stamps in block_generation begin at
  // zero. Raising this one number later invalidates all blocks without touching them.
  uint32_t generation = 1;
  uint32_t block_generation[(MAX_UNICODE_CHAR + 1) >> WIDTH_BLOCK_BITS];
  int16_t widths[MAX_UNICODE_CHAR + 1];
};
width_cache width_memo;
}  // namespace

[[gnu::noinline]] static void fill_width_block(width_cache &m, int block) {
  int base = block << WIDTH_BLOCK_BITS;
  for (int k = 0; k < 1 << WIDTH_BLOCK_BITS; k++) m.widths[base + k] = int16_t(lookup_table_width(base + k));
  // The stamp marks the block as current, so it belongs after the widths have been stored.
  m.block_generation[block] = m.generation;
}

// C must not be negative, since it indexes the cache directly. For 0x3042 the block is 0x60, which
// holds 0x3000 to 0x307F, so nearby characters of the same script are then answered without a
// table lookup.
int char_table_width(int c) {
  if (!CHAR_TABLE_P(Vchar_width_table)) return 1;
  // The arrays cover Unicode only; higher codes, raw bytes among them, are looked up on each call.
  if (c > MAX_UNICODE_CHAR) return lookup_table_width(c);
  width_cache &m = width_memo;
  // Both tests are needed: the first sees another table put in the variable, the second a change
  // made inside a table.
  if (!EQ(m.table, Vchar_width_table) || m.changes != char_table_changes) {
    m.table = Vchar_width_table;
    m.changes = char_table_changes;
    m.generation++;
  }
  int block = c >> WIDTH_BLOCK_BITS;
  if (m.block_generation[block] != m.generation) fill_width_block(m, block);
  return m.widths[c];
}

// Columns of C by the fixed rules and the width table, no display table.
[[gnu::always_inline]] static inline int plain_char_width(int c) {
  if (c >= 0x20 && c <= 0x7E) return 1;
  // Tab and newline must be tested before the general control case, which would count them as
  // escapes of 2 or 4 columns. A tab counts at its full width wherever it stands in the line.
  if (c == '\t') return sane_tab_width();
  if (c == '\n') return 0;
  // DEL gets here too, as the range above ends at 0x7E.
  if (c < 0x80) return current_buffer && !NILP(BVAR(current_buffer, ctl_arrow)) ? 2 : 4;
  return char_table_width(c);
}

// The character of a display-table glyph: a glyph code (character in the low
// 22 bits, face above), a (CHARACTER . FACE) cons; -1 for anything else.
int glyph_char(lisp_object glyph) {
  if (FIXNUMP(glyph)) {
    intmax_t code = XFIXNUM(glyph);
    // The limit of 42 bits leaves 20 for the face, the same range the cons form allows. The code
    // (3 << 22) + 0x41 gives 'A' with face 3 ignored.
    return code >= 0 && code < (intmax_t(1) << 42) ? int(code & 0x3FFFFF) : -1;
  }
  if (CONSP(glyph) && CHARACTERP(XCAR(glyph)) && RANGED_FIXNUMP(0, XCDR(glyph), 0xFFFFF))
    return int(XFIXNUM(XCAR(glyph)));
  return -1;
}

ptrdiff_t char_width(int c, lisp_object dp) {
  if (!NILP(dp)) {
    lisp_object glyphs = disp_char_vector(dp, c);
    if (VECTORP(glyphs)) {
      ptrdiff_t width = 0;
      for (ptrdiff_t i = 0; i < ASIZE(glyphs); i++) {
        int g = glyph_char(AREF(glyphs, i));
        // The glyphs are measured without the display table, so a glyph that stands for itself
        // cannot recurse. Invalid glyphs add nothing, and an empty vector gives width 0.
        if (g >= 0 && ckd_add(&width, width, ptrdiff_t(plain_char_width(g)))) string_overflow();
      }
      return width;
    }
  }
  return plain_char_width(c);
}

// Folds one unit into a width walk: false when PRECISION stops the walk before it.
static bool add_unit_width(ptrdiff_t *width, ptrdiff_t unit, ptrdiff_t precision) {
  // Subtracting avoids the overflow that adding UNIT to the width could cause. With PRECISION 5
  // and width 4, a unit of 2 is refused since 1 < 2, while a zero-width unit still passes at width
  // 5. A PRECISION of 0 or less sets no limit.
  if (precision > 0 && precision - *width < unit) return false;
  if (ckd_add(width, *width, unit)) string_overflow();
  return true;
}

// The pixels of one column on frame F for composed text: the frame's column
// width, unless the default face's font is not the frame's `font', when it
// is that font's space width (or its average width).
static double composition_column_pixels(frame *f) {
  lisp_object frame = make_lisp_frame(f);
  lisp_object face_font = Fface_font(Qdefault, frame, Qnil), param = Fframe_parameter(frame, Qfont);
  if (STRINGP(face_font) && STRINGP(param) && NILP(Fstring_equal(face_font, param))) {
    lisp_object info = Ffont_info(face_font, frame);
    if (VECTORP(info) && ASIZE(info) > 11) {
      lisp_object w = AREF(info, 11);
      if (!(FIXNUMP(w) && XFIXNUM(w) > 0)) w = AREF(info, 10);
      if (FIXNUMP(w) && XFIXNUM(w) > 0) return double(XFIXNUM(w));
    }
  }
  // The result is above zero on every path, so the caller can divide by it and can use 0 to mean
  // not yet computed.
  return f->column_width > 0 ? f->column_width : 1;
}

ptrdiff_t lisp_string_width(lisp_object string, ptrdiff_t from, ptrdiff_t to, ptrdiff_t precision,
                            ptrdiff_t *nchars, ptrdiff_t *nbytes, bool auto_comp) {
  bool multibyte = STRING_MULTIBYTE(string), props = string_intervals(string);
  ptrdiff_t from_byte = from ? string_char_to_byte(string, from) : 0;
  ptrdiff_t i = from, i_byte = from_byte, width = 0;
  lisp_object dp = buffer_display_table();
  // Automatic compositions count only where a window-system frame shows them.
  frame *f = XFRAME(selected_frame);
  // Fewer characters than bytes means that some character is not ASCII; other strings skip the
  // search for automatic compositions altogether.
  bool automatic = auto_comp && SCHARS(string) < SBYTES(string) && FRAME_LIVE_P(f) && FRAME_WINDOW_P(f) &&
                   auto_composition_enabled_p(string);
  double column_pixels = 0;  // found at the first composition
  while (i < to) {
    ptrdiff_t chars, bytes, unit, cstart, cend;
    lisp_object prop, gstring;
    ptrdiff_t id = -1;
    // The whole run is registered even when FROM cuts into it, so that
    // the count does not depend on whether it was registered before.
    if (props && find_composition(i, -1, &cstart, &cend, &prop, string) && composition_valid_p(cstart, cend, prop))
      id = get_composition_id(cstart, cstart == i ? i_byte : string_char_to_byte(string, cstart), cend - cstart,
                              prop, string);
    if (id >= 0) {
      unit = composition_of(id)->column_width;
      chars = cend - i;
      bytes = string_char_to_byte(string, cend) - i_byte;
    } else if (automatic && find_automatic_composition(i, -1, i, &cstart, &cend, &gstring, string) && cend > i) {
      if (column_pixels == 0) column_pixels = composition_column_pixels(f);
      int pixels = composition_gstring_width(gstring, 0, composition_gstring_glyph_count(gstring), nullptr);
      // Rounds to the nearest column: 25 pixels at 10 per column give 3, and 24 give 2.
      unit = ptrdiff_t(pixels / column_pixels + 0.5);
      chars = cend - i;
      bytes = string_char_to_byte(string, cend) - i_byte;
    } else {
      int len = 1;
      // A byte of a unibyte string is measured as the character with that code, so 0xE9 is looked
      // up as 0xE9 and not as a raw byte; c_string_width treats a stray byte the other way.
      int c = multibyte ? string_char_and_length(SDATA(string) + i_byte, &len) : SREF(string, i_byte);
      unit = char_width(c, dp);
      chars = 1;
      bytes = len;
    }
    if (!add_unit_width(&width, unit, precision)) break;
    i += chars;
    i_byte += bytes;
  }
  // The counts are stored only under a limit, so callers without one may pass null pointers.
  if (precision > 0) {
    *nchars = i - from;
    *nbytes = i_byte - from_byte;
  }
  return width;
}

ptrdiff_t c_string_width(const unsigned char *str, ptrdiff_t len, ptrdiff_t precision, ptrdiff_t *nchars,
                         ptrdiff_t *nbytes) {
  lisp_object dp = buffer_display_table();
  ptrdiff_t i = 0, i_byte = 0, width = 0;
  while (i_byte < len) {
    const unsigned char *p = str + i_byte;
    // The bounds check is always on here, so a sequence cut off at the end of STR is measured byte
    // by byte instead of being read past LEN.
    int bytes = multibyte_length(p, str + len, true, true), c;
    if (bytes)
      c = STRING_CHAR(p);
    else {  // a stray byte stands for itself as a raw byte
      bytes = 1;
      c = UNIBYTE_TO_CHAR(*p);
    }
    if (!add_unit_width(&width, char_width(c, dp), precision)) break;
    i++;
    i_byte += bytes;
  }
  if (precision > 0) {
    *nchars = i;
    *nbytes = i_byte;
  }
  return width;
}

ptrdiff_t strwidth(const char *str, ptrdiff_t len) {
  return c_string_width(reinterpret_cast<const unsigned char *>(str), len, -1, nullptr, nullptr);
}

DEFUN("char-width", Fchar_width, Schar_width, 1, 1, 0,
      "Return how many columns CHAR takes on display in the current buffer, as\n"
      "its display table, `tab-width', `ctl-arrow' and `char-width-table' decide.")
(lisp_object ch) {
  CHECK_CHARACTER(ch);
  return make_fixnum(char_width(int(XFIXNUM(ch)), buffer_display_table()));
}

DEFUN("string-width", Fstring_width, Sstring_width, 1, 3, 0,
      "Return the width of STRING in columns when displayed in the current buffer.\n"
      "Optional FROM and TO give the characters to measure; nil means the ends,\n"
      "negative values count from the end.  Tabs, control characters, wide\n"
      "characters, the display table and compositions are taken into account.")
(lisp_object string, lisp_object from, lisp_object to) {
  CHECK_STRING(string);
  ptrdiff_t ifrom, ito;
  validate_subarray(string, from, to, SCHARS(string), &ifrom, &ito);
  // The precision of -1 means no limit, which is what permits the null count pointers.
  return make_fixnum(lisp_string_width(string, ifrom, ito, -1, nullptr, nullptr, true));
}

void syms_of_character() {
  DEFSYM(Qcharacterp, "characterp");
  DEFSYM(Qfixnump, "fixnump");
  DEFSYM(Qintegerp, "integerp");

  DEFSYM(Qauto_fill_chars, "auto-fill-chars");
  DEFSYM(Qchar_script_table, "char-script-table");

  staticpro(&Vchar_unify_table);
  Vchar_unify_table = Qnil;

  DEFVAR_LISP("auto-fill-chars", Vauto_fill_chars,
              "Char-table of the characters that start auto-filling: t at space and\n"
              "newline, nil elsewhere.");
  Vauto_fill_chars = Fmake_char_table(Qauto_fill_chars, Qnil);
  CHAR_TABLE_SET(Vauto_fill_chars, ' ', Qt);
  CHAR_TABLE_SET(Vauto_fill_chars, '\n', Qt);

  DEFVAR_LISP("printable-chars", Vprintable_chars, "Char-table that is t for every printable character.");
  Vprintable_chars = Fmake_char_table(Qnil, Qnil);
  char_table_set_range(Vprintable_chars, 0x20, 0x7E, Qt);
  // The ranges leave out the ASCII controls, DEL, 0x80 to 0x9F and the raw bytes, which keep the
  // default nil.
  char_table_set_range(Vprintable_chars, 0xA0, MAX_5_BYTE_CHAR, Qt);

  DEFVAR_LISP("char-script-table", Vchar_script_table,
              "Char-table of the script of each character, a symbol such as `latin'.\n"
              "Its one extra slot lists the scripts in the order they were defined.");
  // The property has to be set before the table is made, because Fmake_char_table reads the number
  // of extra slots from the purpose symbol.
  Fput(Qchar_script_table, Qchar_table_extra_slots, make_fixnum(1));
  Vchar_script_table = Fmake_char_table(Qchar_script_table, Qnil);

  DEFVAR_LISP("translation-table-vector", Vtranslation_table_vector,
              "Vector of the translation tables defined so far, indexed by their id.\n"
              "Each used slot holds (SYMBOL . TABLE), SYMBOL naming the table.");
  Vtranslation_table_vector = make_vector(16, Qnil);

  DEFVAR_LISP("script-representative-chars", Vscript_representative_chars,
              "Alist of (SCRIPT . CHARS) used to find a font that supports SCRIPT.\n"
              "CHARS is a list of characters a font must all have, or a vector of\n"
              "characters of which it must have one.");
  Vscript_representative_chars = Qnil;

  DEFVAR_LISP("unicode-category-table", Vunicode_category_table,
              "Char-table of Unicode general categories, installed by Lisp at start-up.\n"
              "Each entry is a number from 1 to 30 for the categories in the standard's\n"
              "order: Lu Ll Lt Lm Lo Mn Mc Me Nd Nl No Pc Pd Ps Pe Pi Pf Po Sm Sc Sk So\n"
              "Zs Zl Zp Cc Cf Cs Co Cn.");
  // Until Lisp stores a table here unicode_category returns 0, so all class predicates answer
  // false, even for ASCII letters.
  Vunicode_category_table = Qnil;

  // The cache holds a table that Lisp may since have replaced in the variable, so it needs a root
  // of its own.
  staticpro(&width_memo.table);
  width_memo.table = Qnil;
  DEFVAR_LISP("char-width-table", Vchar_width_table,
              "Char-table of the width of each character in columns.  Start-up Lisp\n"
              "sets the wide and the zero-width characters.");
  // The default of 1 covers every character not set below or by Lisp.
  Vchar_width_table = Fmake_char_table(Qnil, make_fixnum(1));
  char_table_set_range(Vchar_width_table, 0x80, 0x9F, make_fixnum(4));  // C1 controls, shown escaped
  char_table_set_range(Vchar_width_table, MAX_5_BYTE_CHAR + 1, MAX_CHAR, make_fixnum(4));  // raw bytes

  DEFVAR_LISP("ambiguous-width-chars", Vambiguous_width_chars,
              "Char-table of the characters whose East Asian width is ambiguous, filled by Lisp.");
  Vambiguous_width_chars = Fmake_char_table(Qnil, Qnil);
}
