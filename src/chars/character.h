// The internal multibyte text form: the character space, the encoder and
// decoder of its 1-5 byte sequences, their validity checks, character
// counting and the conversions between unibyte and multibyte text.
#pragma once

#include "object.h"

// --- The character space (MAX_CHAR itself lives in object.h) --------------------
constexpr int MAX_1_BYTE_CHAR = 0x7F;
constexpr int MAX_2_BYTE_CHAR = 0x7FF;
constexpr int MAX_3_BYTE_CHAR = 0xFFFF;
constexpr int MAX_4_BYTE_CHAR = 0x1FFFFF;
constexpr int MAX_5_BYTE_CHAR = 0x3FFF7F;
constexpr int MAX_UNICODE_CHAR = 0x10FFFF;
constexpr int BYTE8_OFFSET = 0x3FFF00;  // raw byte B (0x80-0xFF) is the character BYTE8_OFFSET + B
constexpr int MAX_MULTIBYTE_LENGTH = 5;

// Modifier bits an input event may carry above the character.
constexpr int CHAR_MODIFIER_MASK = 0x0FC00000;
constexpr int CHAR_SHIFT = 0x2000000;
constexpr int CHAR_CTL = 0x4000000;

constexpr bool ASCII_CHAR_P(intmax_t c) { return 0 <= c && c <= MAX_1_BYTE_CHAR; }
constexpr bool CHAR_BYTE8_P(int c) { return c > MAX_5_BYTE_CHAR; }
constexpr int BYTE8_TO_CHAR(int byte) { return byte + BYTE8_OFFSET; }
// The byte of a raw-byte character; for any other character its low 8 bits.
constexpr int CHAR_TO_BYTE8(int c) { return CHAR_BYTE8_P(c) ? c - BYTE8_OFFSET : c & 0xFF; }
// The character a unibyte byte stands for in multibyte text.
constexpr int UNIBYTE_TO_CHAR(int byte) { return ASCII_CHAR_P(byte) ? byte : BYTE8_TO_CHAR(byte); }

// --- Byte-level facts of the form -------------------------------------------------
// Every byte but a trailing one (10xxxxxx) starts a character.
constexpr bool CHAR_HEAD_P(unsigned char b) { return (b & 0xC0) != 0x80; }
// The leads 0xC0 and 0xC1 mark raw-byte pairs.
constexpr bool CHAR_BYTE8_HEAD_P(unsigned char b) { return b == 0xC0 || b == 0xC1; }
// Length of a sequence, read from its head byte alone.
constexpr int BYTES_BY_CHAR_HEAD(unsigned char b) {
  return !(b & 0x80) ? 1 : !(b & 0x20) ? 2 : !(b & 0x10) ? 3 : !(b & 0x08) ? 4 : 5;
}
// Length of the internal form of character C.
constexpr int CHAR_BYTES(int c) {
  return c <= MAX_1_BYTE_CHAR   ? 1
         : c <= MAX_2_BYTE_CHAR ? 2
         : c <= MAX_3_BYTE_CHAR ? 3
         : c <= MAX_4_BYTE_CHAR ? 4
         : c <= MAX_5_BYTE_CHAR ? 5
                                : 2;
}

// --- Encoding and decoding --------------------------------------------------------
// Write the internal form of C (modifier bits folded, then dropped) into P, which
// has room for MAX_MULTIBYTE_LENGTH bytes; return its length.  C above MAX_CHAR
// signals `error' "Invalid character: %x".
int char_string(unsigned c, unsigned char *p);

// char_string with the 1-3 byte forms done in line.
inline int CHAR_STRING(int c, unsigned char *p) {
  unsigned u = c;
  if (u <= MAX_1_BYTE_CHAR) {
    p[0] = u;
    return 1;
  }
  if (u <= MAX_2_BYTE_CHAR) {
    p[0] = 0xC0 | (u >> 6);
    p[1] = 0x80 | (u & 0x3F);
    return 2;
  }
  if (u <= MAX_3_BYTE_CHAR) {
    p[0] = 0xE0 | (u >> 12);
    p[1] = 0x80 | ((u >> 6) & 0x3F);
    p[2] = 0x80 | (u & 0x3F);
    return 3;
  }
  return char_string(u, p);
}

// The character whose internal form starts at P, and its length in *LENGTH.  No
// validity check: P must start a complete sequence of valid internal text.
inline int string_char_and_length(const unsigned char *p, int *length) {
  int c = p[0];
  if (!(c & 0x80)) {
    *length = 1;
    return c;
  }
  int d = p[1] & 0x3F;
  if (!(c & 0x20)) {
    *length = 2;
    d |= (c & 0x1F) << 6;
    return c < 0xC2 ? d + (BYTE8_OFFSET + 0x80) : d;  // a lead 0xC0/0xC1 carries a raw byte
  }
  d = (d << 6) | (p[2] & 0x3F);
  if (!(c & 0x10)) {
    *length = 3;
    return ((c & 0x0F) << 12) | d;
  }
  d = (d << 6) | (p[3] & 0x3F);
  if (!(c & 0x08)) {
    *length = 4;
    return ((c & 0x07) << 18) | d;
  }
  *length = 5;
  return (d << 6) | (p[4] & 0x3F);  // the 5-byte lead 0xF8 carries no payload
}

inline int STRING_CHAR(const unsigned char *p) {
  int len;
  return string_char_and_length(p, &len);
}

// --- Validity ---------------------------------------------------------------------
// Length of the valid sequence at P, or 0 when P starts none.  ALLOW_8BIT selects
// the internal check (raw-byte pairs with leads 0xC0/0xC1 accepted) over the strict
// one.  With CHECK, a sequence that would run past PEND is invalid; without it the
// caller guarantees MAX_MULTIBYTE_LENGTH bytes from P.
inline int multibyte_length(const unsigned char *p, const unsigned char *pend, bool check, bool allow_8bit) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  ptrdiff_t room = check ? pend - p : MAX_MULTIBYTE_LENGTH;
  auto trailing = [&](int i) { return i < room && (p[i] & 0xC0) == 0x80; };
  if (!trailing(1)) return 0;
  unsigned char d = p[1];
  if (c < 0xE0) return c >= 0xC2 || (allow_8bit && c >= 0xC0) ? 2 : 0;  // 0x80-0xBF lead nothing
  if (!trailing(2)) return 0;
  if (c < 0xF0) return c > 0xE0 || d >= 0xA0 ? 3 : 0;
  if (!trailing(3)) return 0;
  if (c < 0xF8) return c > 0xF0 || d >= 0x90 ? 4 : 0;
  if (c != 0xF8 || !trailing(4) || d < 0x88 || d > 0x8F) return 0;
  // Nothing above F8 8F BF BD BF (MAX_5_BYTE_CHAR): those codes are raw bytes.
  return d == 0x8F && p[2] == 0xBF && p[3] > 0xBD ? 0 : 5;
}

// --- Counting and conversion ------------------------------------------------------
// Characters in NBYTES bytes of valid internal multibyte text; malformed text is
// an internal error (rerid_abort).
ptrdiff_t multibyte_chars_in_text(const unsigned char *ptr, ptrdiff_t nbytes);
// Read LEN arbitrary bytes as multibyte text by the strict check: the characters
// they form and the bytes needed once every byte that starts no valid sequence
// becomes a 2-byte raw-byte character.  Both equal LEN exactly for ASCII text.
void parse_str_as_multibyte(const unsigned char *str, ptrdiff_t len, ptrdiff_t *nchars, ptrdiff_t *nbytes);
// Make the NBYTES bytes at STR valid multibyte text in place; STR has room for LEN
// bytes, at least the size parse_str_as_multibyte gives.  Return the new byte
// length and, unless NCHARS is null, the character count.
ptrdiff_t str_as_multibyte(unsigned char *str, ptrdiff_t len, ptrdiff_t nbytes, ptrdiff_t *nchars);
// Bytes LEN unibyte bytes need as multibyte text (LEN <= 0 returned as is);
// signals string overflow when that exceeds the string size limit.
ptrdiff_t count_size_as_multibyte(const unsigned char *str, ptrdiff_t len);
// Copy NCHARS unibyte bytes from SRC to DST as multibyte text; return bytes written.
ptrdiff_t str_to_multibyte(unsigned char *dst, const unsigned char *src, ptrdiff_t nchars);
// Copy NBYTES bytes of text from FROM to TO, converting between the forms; a
// multibyte to unibyte copy keeps each character's low 8 bits.  Return bytes written.
ptrdiff_t copy_text(const unsigned char *from, unsigned char *to, ptrdiff_t nbytes, bool from_multibyte,
                    bool to_multibyte);
// Turn every raw-byte pair of the NBYTES bytes at STR back into its byte, in
// place; return the new length.
ptrdiff_t str_as_unibyte(unsigned char *str, ptrdiff_t nbytes);
// STRING with each raw byte written as a backslash and three octal digits; STRING
// itself when it holds none.  Signals string overflow for a result too large.
lisp_object string_escape_byte8(lisp_object string);

// Fold shift and control of character code C into it where ASCII allows; the
// other modifier bits, and codes whose base is not ASCII, are left alone.
intmax_t char_resolve_modifier_mask(intmax_t c);

// Whether C is a graphic base character by its general category in
// `unicode-category-table': not a mark, separator, control, format,
// surrogate or unassigned code.  False for everything while no table is set.
// Class tests by the general category in `unicode-category-table'; all
// false for a character the table gives no category code.
bool alphabeticp(int c);
bool alphanumericp(int c);
bool graphicp(int c);
bool printablep(int c);
bool graphic_base_p(int c);
bool blankp(int c);
// C translated through TABLE: a char-table (an entry that is a character
// replaces C), a list of tables applied in turn, or anything else (no change).
int translate_char(lisp_object table, int c);
// The characters in NBYTES bytes of the current buffer's kind of text.
ptrdiff_t chars_in_text(const unsigned char *ptr, ptrdiff_t nbytes);
// The charsets' unification table (nil until they make one); kept from the collector.
extern lisp_object Vchar_unify_table;

// --- Display widths in columns ---------------------------------------------------------
// The `char-width-table' entry of C, clamped to 0..1000 (1 while no table is set).
int char_table_width(int c);
// Columns of character C on a text display, with display table DP (nil: none)
// and the current buffer's `tab-width' and `ctl-arrow'.  A display-table
// vector whose widths overflow signals "Maximum string size exceeded".
ptrdiff_t char_width(int c, lisp_object dp);
// The character of display-table glyph GLYPH (a glyph code or a
// (CHARACTER . FACE) cons); -1 for anything else.
int glyph_char(lisp_object glyph);
// Columns of characters FROM..TO of STRING, static compositions counted whole.
// With PRECISION > 0 it stops before the first unit that would pass
// PRECISION and stores in *NCHARS and *NBYTES the characters and bytes used.
// AUTO_COMP asks for automatic compositions where a window-system frame
// shows them.  Signals "Maximum string size exceeded" on overflow.
ptrdiff_t lisp_string_width(lisp_object string, ptrdiff_t from, ptrdiff_t to, ptrdiff_t precision,
                            ptrdiff_t *nchars, ptrdiff_t *nbytes, bool auto_comp);
// The same for LEN bytes of internal multibyte text at STR, without compositions.
ptrdiff_t c_string_width(const unsigned char *str, ptrdiff_t len, ptrdiff_t precision, ptrdiff_t *nchars,
                         ptrdiff_t *nbytes);
// c_string_width without precision.
ptrdiff_t strwidth(const char *str, ptrdiff_t len);

void syms_of_character();
