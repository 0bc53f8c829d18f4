// Syntax tables and the scan state that lets `syntax-table' text properties
// override them: descriptor encoding, lookups under the global `gl_state',
// position stepping for scanners, and the named character classes shared with
// the regular-expression engine.
#pragma once

#include "buffer.h"
#include "chartab.h"
#include "intervals.h"

enum syntax_class : int {
  SYNTAX_WHITESPACE,
  SYNTAX_PUNCTUATION,
  SYNTAX_WORD,
  SYNTAX_SYMBOL,
  SYNTAX_OPEN,
  SYNTAX_CLOSE,
  SYNTAX_PREFIX,
  SYNTAX_STRING,
  SYNTAX_MATH,
  SYNTAX_ESCAPE,
  SYNTAX_CHARQUOTE,
  SYNTAX_COMMENT,
  SYNTAX_ENDCOMMENT,
  SYNTAX_INHERIT,
  SYNTAX_COMMENT_FENCE,
  SYNTAX_STRING_FENCE,
  SYNTAX_MAX  // number of classes; higher codes only arise from tables filled by hand
};

// Flag bits of a descriptor's CODE+FLAGS fixnum, letters "1234pbnc".
constexpr int SYNTAX_FLAG_COMSTART_FIRST = 1 << 16, SYNTAX_FLAG_COMSTART_SECOND = 1 << 17,
              SYNTAX_FLAG_COMEND_FIRST = 1 << 18, SYNTAX_FLAG_COMEND_SECOND = 1 << 19,
              SYNTAX_FLAG_PREFIX = 1 << 20, SYNTAX_FLAG_COMMENT_STYLEB = 1 << 21,
              SYNTAX_FLAG_COMMENT_NESTED = 1 << 22, SYNTAX_FLAG_COMMENT_STYLEC = 1 << 23;

// Class code to designator character, and designator byte to class code
// (255: not a designator; bytes 128-255 read as whitespace).
inline constexpr char syntax_code_spec[SYNTAX_MAX + 1] = " .w_()'\"$\\/<>@!|";
struct syntax_spec_table {
  unsigned char code[256];
  constexpr unsigned char operator[](unsigned char b) const { return code[b]; }
};
inline constexpr syntax_spec_table syntax_spec_code = [] {
  syntax_spec_table t{};
  for (int b = 0; b < 128; b++) t.code[b] = 255;
  for (int c = 0; c < SYNTAX_MAX; c++) t.code[(unsigned char)syntax_code_spec[c]] = (unsigned char)c;
  t.code['-'] = SYNTAX_WHITESPACE;
  t.code['W'] = SYNTAX_WORD;
  return t;
}();
// Slot N holds the shared descriptor (N . nil).
extern lisp_object Vsyntax_code_object;

// Signal wrong-type-argument syntax-table-p unless TABLE is a syntax table.
void check_syntax_table(lisp_object table);
// Store ENTRY for character C of TABLE (ASCII straight into its sub-table).
inline void SET_RAW_SYNTAX_ENTRY(lisp_object table, int c, lisp_object entry) { CHAR_TABLE_SET(table, c, entry); }

// --- The scan state ---------------------------------------------------------------------------
struct syntax_scan_state {
  lisp_object scan_object;  // nil (current buffer), a buffer, a string, or t (no properties)
  intptr_t scan_start, scan_stop;
  bool use_property_entry;
  lisp_object property_entry;
  lisp_object current_table;
  lisp_object last_property;
  intptr_t valid_from, valid_to;
  bool valid_to_truncated;
  interval *forward_interval, *backward_interval;
};
extern syntax_scan_state gl_state;

// The descriptor of C: under gl_state with VIA_PROPERTY, else from the
// current buffer's own table.
inline lisp_object syntax_property_entry(int c, bool via_property) {
  if (via_property && gl_state.use_property_entry) return gl_state.property_entry;
  return CHAR_TABLE_REF(via_property ? gl_state.current_table : BVAR(current_buffer, syntax_table), c);
}
// CODE+FLAGS of a descriptor; a non-cons (or a malformed car) is whitespace.
inline int syntax_entry_code(lisp_object entry) {
  return CONSP(entry) && FIXNUMP(XCAR(entry)) ? int(XFIXNUM(XCAR(entry))) : SYNTAX_WHITESPACE;
}
inline int syntax_property_with_flags(int c, bool via_property) {
  return syntax_entry_code(syntax_property_entry(c, via_property));
}
inline int syntax_property(int c, bool via_property) { return syntax_property_with_flags(c, via_property) & 0xff; }
inline int SYNTAX_ENTRY_CODE_FLAGS(int c) { return syntax_property_with_flags(c, true); }
inline int SYNTAX(int c) { return syntax_property(c, true); }
// The matching character of C under gl_state, or nil.
inline lisp_object SYNTAX_MATCH(int c) {
  lisp_object e = syntax_property_entry(c, true);
  return CONSP(e) ? XCDR(e) : Qnil;
}
// The class of C under gl_state; characters above 127 read as symbols when MULTIBYTE_SYMBOL_P.
inline int syntax_multibyte(int c, bool multibyte_symbol_p) {
  return multibyte_symbol_p && c > 127 ? SYNTAX_SYMBOL : SYNTAX(c);
}
inline bool syntax_prefix_flag_p(int c) { return SYNTAX_ENTRY_CODE_FLAGS(c) & SYNTAX_FLAG_PREFIX; }

// gl_state names the current buffer's table and no property applies.
void syntax_reset_to_buffer_table();
// Set up gl_state for a scan of the current buffer from FROM in the direction of COUNT's sign.
void SETUP_SYNTAX_TABLE(intptr_t from, intptr_t count);
// Set up gl_state for the matcher over OBJECT (nil, a buffer, a string or t)
// starting at byte offset FROMBYTE as the matcher counts it.
void RE_SETUP_SYNTAX_TABLE_FOR_OBJECT(lisp_object object, intptr_t frombyte);
// Re-establish the table in force at CHARPOS for a scan moving forward
// (COUNT > 0), backward (< 0) or either (0).  Signals the logic errors.
void update_syntax_table(intptr_t charpos, intptr_t count, bool init, lisp_object object);
void update_syntax_table_forward(intptr_t charpos, bool init, lisp_object object);
// Run `internal--syntax-propertize' when CHARPOS lies beyond
// `syntax-propertize--done'; keeps valid_to from passing it.  May run Lisp.
void parse_sexp_propertize(intptr_t charpos);
inline void UPDATE_SYNTAX_TABLE_FORWARD(intptr_t charpos) {
  if (parse_sexp_lookup_properties && charpos >= gl_state.valid_to)
    update_syntax_table_forward(charpos, false, gl_state.scan_object);
}
inline void UPDATE_SYNTAX_TABLE_BACKWARD(intptr_t charpos) {
  if (parse_sexp_lookup_properties && charpos < gl_state.valid_from)
    update_syntax_table(charpos, -1, false, gl_state.scan_object);
}
inline void UPDATE_SYNTAX_TABLE(intptr_t charpos) {
  UPDATE_SYNTAX_TABLE_FORWARD(charpos);
  UPDATE_SYNTAX_TABLE_BACKWARD(charpos);
}

// --- Positions of the current buffer ---------------------------------------------------------
// The character at BYTEPOS; a unibyte buffer's byte of 128 or more is its raw-byte character.
inline int FETCH_CHAR_AS_MULTIBYTE(intptr_t bytepos) {
  return BUF_MULTIBYTE(current_buffer) ? FETCH_MULTIBYTE_CHAR(bytepos) : UNIBYTE_TO_CHAR(FETCH_BYTE(bytepos));
}
inline void inc_both(intptr_t *charpos, intptr_t *bytepos) {
  (*charpos)++;
  *bytepos += BUF_MULTIBYTE(current_buffer) ? BYTES_BY_CHAR_HEAD(FETCH_BYTE(*bytepos)) : 1;
}
inline intptr_t dec_bytepos(intptr_t bytepos) { return BUF_DEC_POS(current_buffer, bytepos); }
inline void dec_both(intptr_t *charpos, intptr_t *bytepos) {
  (*charpos)--;
  *bytepos = dec_bytepos(*bytepos);
}

// --- Named character classes -----------------------------------------------------------------
enum re_wctype_t : int {
  RECC_ERROR,
  RECC_ALNUM,
  RECC_ALPHA,
  RECC_WORD,
  RECC_GRAPH,
  RECC_PRINT,
  RECC_LOWER,
  RECC_UPPER,
  RECC_PUNCT,
  RECC_CNTRL,
  RECC_DIGIT,
  RECC_XDIGIT,
  RECC_BLANK,
  RECC_SPACE,
  RECC_MULTIBYTE,
  RECC_NONASCII,
  RECC_ASCII,
  RECC_UNIBYTE,
  RECC_NUM_CLASSES = RECC_UNIBYTE
};
// At *STRP (LIMIT bytes left) a class written "[:name:]": -1 when none
// starts there (cursor unchanged); else the cursor moves past it and the
// class number, 0 for an unknown name.
int re_wctype_parse(const unsigned char **strp, ptrdiff_t limit);
// Whether C belongs to class CC, read from the current buffer's syntax and case tables.
bool re_iswctype(int c, int cc);

// --- Word motion -----------------------------------------------------------------------------
// From FROM over COUNT words (backward when negative): the position reached,
// or 0 when the accessible edge came first.  May run Lisp.
intptr_t scan_words(intptr_t from, intptr_t count);

void init_syntax_once();
void syms_of_syntax();
