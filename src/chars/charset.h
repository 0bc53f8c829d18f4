// Coded character sets: the records and the table that holds them by id, the
// name registry, the ISO-2022 and legacy-id tables, the priority order, and
// the conversion of code points to characters and back through map files.
#pragma once

#include "object.h"

struct charset {
  int id;  // index in charset_table; slot 0 of the attribute vector
  lisp_object attributes;
  int dimension;          // bytes per code point, 1..4
  int code_space[15];     // per byte N: [4N] lowest, [4N+1] highest, [4N+2] count, [4N+3] points of bytes 0..N
  unsigned char *code_space_mask;  // 256 bytes, or null when the code space is linear
  // The six one-bit flags, kept together in one byte.
  bool code_linear_p : 1;
  bool iso_chars_96 : 1;
  bool ascii_compatible_p : 1;
  bool supplementary_p : 1;
  bool compact_codes_p : 1;
  bool unified_p : 1;
  int iso_final;       // 48..127, or -1
  int iso_revision;    // -1..63
  int rerid_vomb_id;   // 0 or 129..255, or -1
  int method;          // charset_method_*
  uint32_t min_code, max_code;
  uint32_t char_index_offset;
  int min_char, max_char;
  uint32_t invalid_code;
  unsigned char fast_map[190];
  int code_offset;
};
static_assert(sizeof(charset) == 328);
static_assert(offsetof(charset, attributes) == 8 && offsetof(charset, code_space_mask) == 80);
static_assert(offsetof(charset, fast_map) == 132 && offsetof(charset, code_offset) == 324);

enum charset_method { charset_method_offset = 0, charset_method_map = 1, charset_method_subset = 2, charset_method_superset = 3 };

// Slots of a charset's attribute vector.
enum charset_attr_index {
  charset_id = 0,
  charset_name = 1,
  charset_plist = 2,
  charset_map = 3,
  charset_decoder = 4,
  charset_encoder = 5,
  charset_subset = 6,
  charset_superset = 7,
  charset_unify_map = 8,
  charset_deunifier = 9,
  charset_attr_max = 10
};

// What a map is loaded for.
enum charset_load_purpose { charset_load_setup = 0, charset_load_decoder = 1, charset_load_encoder = 2 };

constexpr int CHARSET_TABLE_INIT_SIZE = 180;
extern charset *charset_table;
extern int charset_table_size, charset_table_used;

// From a charset name (or alias) to its attribute vector; `eq' keys.
extern lisp_object Vcharset_hash_table;
// Ids (fixnums): charsets with an ISO final byte, with a legacy id (both in
// definition order, re-ordered by priority changes), all charsets by
// priority, and the tail of that list after the last explicitly preferred.
extern lisp_object Viso_2022_charset_list, Volvex_vomb_charset_list, Vcharset_ordered_list,
    Vcharset_non_preferred_head;
// Counts changes of Vcharset_ordered_list, for caches keyed on the order.
extern int charset_ordered_list_tick;

// Well-known ids; the last four are -1 until a charset takes their ISO designation.
extern int charset_ascii, charset_iso_8859_1, charset_unicode, charset_rerid, charset_eight_bit, charset_unibyte;
extern int charset_jisx0201_roman, charset_jisx0208_1978, charset_jisx0208, charset_ksc5601;

// Id registered for [dimension - 1][96-set][final byte], or -1.
extern int iso_charset_table[3][2][128];
// Charset id of each legacy id, or -1.
extern int rerid_vomb_charset[256];
// Length of a legacy character by its leading byte.
extern unsigned char rerid_vomb_bytes[256];

// Set whenever a map is loaded for decoding or encoding: conversion code
// clears it, converts, and tests it to learn that loading (and maybe a
// collection) happened.
extern bool charset_map_loaded;
// The value the encoder fast path last looked up.
extern lisp_object charset_work;

inline charset *CHARSET_FROM_ID(int id) { return &charset_table[id]; }
inline lisp_object CHARSET_ATTR(const charset *cs, int slot) { return AREF(cs->attributes, slot); }
inline lisp_object CHARSET_NAME(const charset *cs) { return CHARSET_ATTR(cs, charset_name); }

// Attribute vector of the charset named SYMBOL, or nil when it is none.
lisp_object charset_symbol_attributes(lisp_object symbol);
// The record of the charset named X; signals wrong-type-argument charsetp.
charset *check_charset_get_charset(lisp_object x);
// Its id, with the same check.
int check_charset_get_id(lisp_object x);

// Whether C may be in CS: a clear fast-map bit proves it is not.
inline bool CHARSET_FAST_MAP_REF(int c, const unsigned char *fast_map) {
  return c < 0x10000 ? (fast_map[c >> 10] >> ((c >> 7) & 7)) & 1 : (fast_map[(c >> 15) + 62] >> ((c >> 12) & 7)) & 1;
}
inline void CHARSET_FAST_MAP_SET(int c, unsigned char *fast_map) {
  if (c < 0x10000)
    fast_map[c >> 10] |= 1 << ((c >> 7) & 7);
  else
    fast_map[(c >> 15) + 62] |= 1 << ((c >> 12) & 7);
}

// Code index of CODE in CS's code space, or -1 when CODE is not a valid code point.
inline int code_point_to_index(const charset *cs, uint32_t code) {
  if (cs->code_linear_p) return int(code - cs->min_code);
  const unsigned char *mask = cs->code_space_mask;
  unsigned b0 = code & 0xFF, b1 = (code >> 8) & 0xFF, b2 = (code >> 16) & 0xFF, b3 = code >> 24;
  if (!((mask[b3] & 8) && (mask[b2] & 4) && (mask[b1] & 2) && (mask[b0] & 1))) return -1;
  const int *s = cs->code_space;
  return int((b3 - s[12]) * s[11] + (b2 - s[8]) * s[7] + (b1 - s[4]) * s[3] + (b0 - s[0]) - cs->char_index_offset);
}
// The code point of code index IDX in CS.
inline uint32_t index_to_code_point(const charset *cs, uint32_t idx) {
  if (cs->code_linear_p) return idx + cs->min_code;
  const int *s = cs->code_space;
  idx += cs->char_index_offset;
  uint32_t b0 = s[0] + idx % s[2];
  uint32_t b1 = s[4] + (idx / s[3]) % s[6];
  uint32_t b2 = s[8] + (idx / s[7]) % s[10];
  uint32_t b3 = s[12] + idx / s[11];
  return b3 << 24 | b2 << 16 | b1 << 8 | b0;
}

// Defines a charset from native code (the built-in ones) and returns its id.
int define_charset_internal(lisp_object name, int dimension, const char *code_space_chars, uint32_t min_code,
                            uint32_t max_code, int iso_final, int iso_revision, int rerid_vomb_id, bool ascii_compatible,
                            bool supplementary, int code_offset);

// Loads CS's map (its map, or the unify map of a unified charset) for PURPOSE;
// signals the file error "Loading charset map" when the file is missing.
void load_charset(charset *cs, int purpose);
// The character of CODE in CS, or -1 when CODE is invalid or unmapped; may load maps.
int decode_char(charset *cs, uint32_t code);
// The code point of C in CS, or CS's invalid_code; may load maps.
uint32_t encode_char(charset *cs, int c);

// decode_char with the fast paths in line.
inline int DECODE_CHAR(charset *cs, uint32_t code) {
  if (code < 0x80 && cs->ascii_compatible_p) return int(code);
  if (code < cs->min_code || code > cs->max_code) return -1;
  if (cs->unified_p) return decode_char(cs, code);
  if (cs->method == charset_method_offset && cs->code_linear_p) return int(code - cs->min_code) + cs->code_offset;
  if (cs->method == charset_method_map && cs->code_linear_p && VECTORP(CHARSET_ATTR(cs, charset_decoder)))
    return int(XFIXNUM(AREF(CHARSET_ATTR(cs, charset_decoder), code - cs->min_code)));
  return decode_char(cs, code);
}
// encode_char with the fast paths in line.
uint32_t encode_char_through_encoder(charset *cs, int c);
inline uint32_t ENCODE_CHAR(charset *cs, int c) {
  if (c < 0x80 && cs->ascii_compatible_p) return uint32_t(c);
  if (cs->unified_p || cs->method == charset_method_subset || cs->method == charset_method_superset)
    return encode_char(cs, c);
  if (c < cs->min_char || c > cs->max_char) return cs->invalid_code;
  if (cs->method == charset_method_offset && cs->code_linear_p) return uint32_t(c - cs->code_offset) + cs->min_code;
  if (cs->method == charset_method_map && cs->compact_codes_p && CHAR_TABLE_P(CHARSET_ATTR(cs, charset_encoder)))
    return encode_char_through_encoder(cs, c);
  return encode_char(cs, c);
}
// Whether CS can encode C.
inline bool CHAR_CHARSET_P(int c, charset *cs) { return ENCODE_CHAR(cs, c) != cs->invalid_code; }

// The first charset of CHARSET_LIST (ids) that encodes C, its code point in
// *CODE_RETURN when given.  With a nil list the priority order is searched
// and the fallbacks unicode, rerid and eight-bit answer (storing no code);
// with a list, null when none encodes C.
charset *char_charset(int c, lisp_object charset_list, uint32_t *code_return);

// Calls C_FUNCTION (ARG, RANGE), or the Lisp FUNCTION with (RANGE ARG), for
// the runs (FIRST . LAST) of characters whose code points in CS lie in FROM..TO.
void map_charset_chars(void (*c_function)(lisp_object arg, lisp_object range), lisp_object function, lisp_object arg,
                       charset *cs, uint32_t from, uint32_t to);

// 0 for unibyte or pure ASCII text, 2 when STRING holds a character of 256
// or above, else 1.
int string_xstring_p(lisp_object string);

// Marks the attribute vector of every record in use (a collector root hook).
void mark_charset();
void init_charset_once();
// Every start: finds the map directory under data-directory; without it
// the program says so and exits with status 1.
void init_charset();
void syms_of_charset();
