// The regular-expression engine: patterns compiled into byte code, run by a
// backtracking matcher over text in two pieces (buffer text around the gap).
#pragma once

#include <cstddef>
#include <cstdint>

#include "object.h"
#include "search.h"

enum regexp_opcode : unsigned char {
  nop,
  accept,
  exactn,
  any_but_newline,
  in_set,
  not_in_set,
  open_group,
  close_group,
  backref,
  line_start,
  line_end,
  text_start,
  text_end,
  jump,
  fail_jump,
  fail_jump_keep_pos,
  fail_jump_loop,
  fail_jump_lazy_loop,
  fail_jump_smart,
  repeat_at_least,
  jump_counted,
  set_counter,
  word_start,
  word_end,
  word_boundary,
  not_word_boundary,
  symbol_start,
  symbol_end,
  has_syntax,
  lacks_syntax,
  at_point,
  has_category,
  lacks_category,
};

// The search driver's judgement of each byte as a possible start of a match
// (1 yes, 0 no, -1 decided character by character) and the runs of bytes a
// vector compare looks for, kept from one search to the next while the
// pattern, the text's form and every char-table stay as they were.
struct lead_byte_cache {
  signed char starts[256];
  unsigned char run_lo[8], run_hi[8];
  uintmax_t char_table_changes;
  int run_count;  // -1: too many runs for the vector compare
  int only_byte;  // the one byte that may start a match, else negative
  // Characters judged one by one, by a hash of the character (-1: empty).
  int judged_char[64];
  bool judged_starts[64];
  bool valid, text_multibyte;
};

// The matcher's translations of ASCII characters (-1: not yet looked up),
// kept while every char-table stays as it was.
struct ascii_translation_cache {
  int to[128];
  uintmax_t char_table_changes;
  bool valid;
};

// A literal every match holds somewhere, found by the search before a start
// is tried, and the bytes a match may hold before it; kept while the code and
// the text's form stay as they were.
struct required_literal_cache {
  unsigned char text[64];
  int len;  // 0: none
  bool before[256];
  bool bounded;  // some byte never comes before the literal
  bool valid, text_multibyte;
  // Under a translation: the offset in the code of the literal's `exactn',
  // whose every byte is ASCII and in TEXT (else -1); bounded is then false,
  // and TR_BEFORE and TR_BOUNDED say instead which text bytes may come
  // before the literal, while char-tables stay as they were at TR_CHANGES.
  ptrdiff_t translated_op;
  bool tr_before[256];
  bool tr_bounded, tr_valid;
  uintmax_t tr_changes;
};

// The classes of ASCII characters for word assertions (2 word, 1 symbol, 0
// other; -1 not yet looked up) under the syntax table TABLE, compared by
// identity only; kept while every char-table stays as it was (a new table
// counts as a change, so another table at TABLE's address cannot pass).
struct ascii_class_cache {
  signed char kind[128];
  lisp_object table;
  uintmax_t char_table_changes;
  // The runs of ASCII bytes inside a word (k == 2) and inside a symbol
  // (k > 0), at most 4 of each, repeated to fill; a count of -1: more runs.
  unsigned char run_lo[2][4], run_hi[2][4];
  int run_count[2];
  bool valid, runs_known;
};

// The alternatives that open the code (a chain of `fail_jump's, after any
// groups opening): by the byte a start holds, where matching may resume
// past those alternatives that fail at once on that byte, at the only one
// left when no other can match (-1: not yet worked out).  Kept while the
// code, the translation, the text's form and (under a translation) every
// char-table stay as they were.
struct first_branch_cache {
  int32_t entry[256];
  ptrdiff_t head;  // the offset of the opening `fail_jump', or -1
  lisp_object translate;
  uintmax_t char_table_changes;
  bool valid, entries_valid, text_multibyte;
};

struct compiled_pattern {
  unsigned char *code;
  ptrdiff_t code_allocated;
  ptrdiff_t code_used;
  int unibyte_charset;
  char *fastmap;
  lisp_object translate;
  ptrdiff_t pattern_groups;
  unsigned may_match_empty : 1;
  unsigned register_mode : 2;
  unsigned fastmap_valid : 1;
  unsigned uses_syntax : 1;
  unsigned pattern_multibyte : 1;
  unsigned text_multibyte : 1;
  lead_byte_cache lead;
  ascii_translation_cache ascii_translation;
  required_literal_cache literal;
  ascii_class_cache ascii_class;
  first_branch_cache branch;
};

// The object being matched (nil: the current buffer; a buffer; a string; t:
// plain bytes), set by the search module before every matcher call.
extern lisp_object re_match_object;
extern ptrdiff_t rerid_re_max_failures;
extern ptrdiff_t rerid_re_safe_alloca;
extern const char *const re_error_msgid[19];
// False: the search tries every start the fastmap allows, without the
// shortcuts that must give the same results (for differential tests).
extern bool rerid_re_optimize;

// Compile PATTERN into BUFP: null on success, else the error's message.
const char *rpl_re_compile_pattern(const char *pattern, ptrdiff_t size, bool posix, const char *whitespace_regexp,
                                   compiled_pattern *bufp);
// Search STRING1+STRING2 for BUFP from STARTPOS over RANGE, ending by STOP: the start, -1 none, -2 overflow.
ptrdiff_t rpl_re_search_2(compiled_pattern *bufp, const char *string1, ptrdiff_t size1, const char *string2,
                          ptrdiff_t size2, ptrdiff_t startpos, ptrdiff_t range, search_regs *regs, ptrdiff_t stop);
// rpl_re_search_2 over the one text STRING.
ptrdiff_t rpl_re_search(compiled_pattern *bufp, const char *string, ptrdiff_t size, ptrdiff_t startpos,
                        ptrdiff_t range, search_regs *regs);
// Match BUFP at POS of STRING1+STRING2, ending by STOP: the match's length, -1 none, -2 overflow.
ptrdiff_t rpl_re_match_2(compiled_pattern *bufp, const char *string1, ptrdiff_t size1, const char *string2,
                         ptrdiff_t size2, ptrdiff_t pos, search_regs *regs, ptrdiff_t stop);
// Make later matches with BUFP fill REGS's GROUP_COUNT entries at STARTS and ENDS (0: none).
void rpl_re_set_registers(compiled_pattern *bufp, search_regs *regs, ptrdiff_t group_count, ptrdiff_t *starts,
                          ptrdiff_t *ends);

// Byte-code helpers, shared with the code's readers.
inline int extract_number(const unsigned char *p) { return p[0] | (int(int8_t(p[1])) << 8); }
inline const unsigned char *extract_address(const unsigned char *p) { return p + 2 + extract_number(p); }
// Whether the set operation at *P matches C (CORIG before translation); *P moves past the set.
bool execute_charset(const unsigned char **p, int c, int corig, bool unibyte, lisp_object translate);
// Whether the code from P to PEND may match the empty string; fills FASTMAP (256 bytes, or null)
// with the lead bytes a match can start with.  True also when no exact fastmap exists.
bool analyze_first(const unsigned char *p, const unsigned char *pend, char *fastmap, bool multibyte);

void syms_of_regex();
