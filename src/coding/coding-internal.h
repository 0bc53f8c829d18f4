// Shared only by the parts of the coding module (coding*.cc): the byte
// reading and writing of the codecs, and the few registry and driver
// helpers that more than one part uses.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "character.h"
#include "coding.h"

// The name of the work buffer of the conversion drivers, and the one reused.
extern lisp_object Vcode_conversion_workbuf_name;
extern lisp_object Vcode_conversion_reused_workbuf;

inline lisp_object attr(lisp_object attrs, int slot) { return AREF(attrs, slot); }
inline bool attrs_type_p(lisp_object attrs, lisp_object type) { return EQ(attr(attrs, attr_type), type); }

// The id of X, evaluating its pending definition first when it has none.
intptr_t check_coding_system_get_id(lisp_object x);
void load_safe_charsets(coding_system *coding, lisp_object s);
void coding_set_source(coding_system *coding);

void record_conversion_result(coding_system *coding, coding_result_code result);
// Whether the decoder must keep a CR with the unit after it.
bool eol_dos_p(const coding_system *coding);

constexpr int no_byte = INT_MIN;  // read_byte: the source is used up

// Room a charset decoder keeps free in charbuf: two charset annotations.
constexpr int charset_codec_reserve = 10;
// Whether every byte is a whole unit of the charset coding CODING.
bool one_byte_coding_p(coding_system *coding);
// What the byte B of such a coding decodes to, as the charset decoder
// decodes it: the character in *C, and in *ID the charset whose run it
// enters (-1: none, for ASCII and invalid bytes).  May load a charset map.
void one_byte_unit(coding_system *coding, int b, int *c, int *id);

// One byte of the source for a decoder: a raw-byte pair of a multibyte
// source gives its byte, any other character its code negated.
int read_multibyte_source_byte(coding_system *coding, const unsigned char *&p, const unsigned char *end, int c);

[[gnu::always_inline]] inline int read_byte(coding_system *coding, const unsigned char *&p,
                                            const unsigned char *end) {
  if (p >= end) return no_byte;
  int c = *p++;
  if (!coding->source_multibyte || c < 0x80) return c;
  return read_multibyte_source_byte(coding, p, end, c);
}

// One output byte for an encoder, a raw-byte pair in a multibyte destination.
[[gnu::always_inline]] inline unsigned char *emit_byte(unsigned char *dst, int b, bool multibyte) {
  if (multibyte && b >= 0x80) {
    *dst++ = 0xC0 | ((b >> 6) & 1);
    *dst++ = 0x80 | (b & 0x3F);
  } else {
    *dst++ = b;
  }
  return dst;
}

inline bool continuation_p(int c) { return c >= 0x80 && c < 0xC0; }

// C's internal form at DST, which has room for MAX_MULTIBYTE_LENGTH bytes;
// the bytes written.  Below 0x10000 the length takes no branch, as text
// that mixes lengths would mispredict one: four bytes are stored and the
// pointer moves by the length.
[[gnu::always_inline]] inline int put_internal_char(unsigned char *dst, int c) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the bytes are stored lowest first");
  uint32_t u = uint32_t(c);
  if (u > 0xFFFF) return CHAR_STRING(c, dst);
  uint32_t two = (0xC0 | u >> 6) | (0x80 | (u & 0x3F)) << 8;
  uint32_t three = (0xE0 | u >> 12) | (0x80 | ((u >> 6) & 0x3F)) << 8 | (0x80 | (u & 0x3F)) << 16;
  // Masks, not a conditional, which the compiler would turn back into branches.
  uint32_t wide = 0u - uint32_t(u >= 0x80), wider = 0u - uint32_t(u >= 0x800);
  uint32_t w = (u & ~wide) | (two & wide & ~wider) | (three & wider);
  std::memcpy(dst, &w, 4);
  return int(1 + (wide & 1) + (wider & 1));
}
