// Charset records and their table.  Only the registry data exists so far:
// the records, the table that holds them by id and its counts, which the
// collector marks and the dump saves.  Defining charsets comes later.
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

constexpr int CHARSET_TABLE_INIT_SIZE = 180;
extern charset *charset_table;
extern int charset_table_size, charset_table_used;

// Marks the attribute vector of every record in use (a collector root hook).
void mark_charset();
void syms_of_charset();
