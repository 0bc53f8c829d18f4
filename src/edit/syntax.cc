// Syntax tables: the descriptor encoding, the standard table and the table
// primitives; the scan state `gl_state' through which `syntax-table' text
// properties override a table; the named character classes; skipping over
// character sets and syntax classes; word motion.

#include "syntax.h"

#include "alloc.h"
#include "buffer.h"
#include "category.h"
#include "character.h"
#include "doc.h"
#include "eval.h"
#include "fns.h"
#include "insdel.h"
#include "search.h"
#include "xdisp.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>

// Classifies characters by syntax and drives the scanners that move over words, character sets,
// comments and balanced expressions. A scan that honours properties starts with
// SETUP_SYNTAX_TABLE, which loads gl_state for the current buffer, and then updates that state
// before it looks up a character, because a lookup knows no position of its own. Comments are
// skipped forwards by forw_comment and backwards by back_comment, which turns to the full forward
// parser, scan_sexps_forward, when the text is ambiguous read backwards. This vector holds one
// shared entry per syntax class and must be filled by init_syntax_once before descriptors are
// converted.
lisp_object Vsyntax_code_object;
// There is one state for all scans, so a scan started while another is under way overwrites it.
// Code that calls Lisp in the middle of a scan has to set the state up again afterwards, as
// resume_after_lisp does.
syntax_scan_state gl_state;

// Flag letters and bits in the order a descriptor string gives them.
static const struct {
  char letter;
  // Fstring_to_syntax goes from letter to bit and the describing function from bit to letter, so
  // both read this one table. The bits lie above the low eight, which hold the class code.
  int bit;
} syntax_flags[] = {{'1', SYNTAX_FLAG_COMSTART_FIRST}, {'2', SYNTAX_FLAG_COMSTART_SECOND},
                    {'3', SYNTAX_FLAG_COMEND_FIRST},   {'4', SYNTAX_FLAG_COMEND_SECOND},
                    {'p', SYNTAX_FLAG_PREFIX},         {'b', SYNTAX_FLAG_COMMENT_STYLEB},
                    {'n', SYNTAX_FLAG_COMMENT_NESTED}, {'c', SYNTAX_FLAG_COMMENT_STYLEC}};

// The cells are handed out without copying and can sit in many tables at once, so an entry must be
// replaced in its table and not altered in place. CODE must be below SYNTAX_MAX.
static lisp_object shared_cell(int code) { return AREF(Vsyntax_code_object, code); }

// --- Tables -------------------------------------------------------------------------------

DEFUN("syntax-table-p", Fsyntax_table_p, Ssyntax_table_p, 1, 1, 0,
      "Return t if OBJECT is a syntax table: a char-table of purpose `syntax-table'.")
(lisp_object object) {
  return CHAR_TABLE_P(object) && EQ(XCHAR_TABLE(object)->purpose, Qsyntax_table) ? Qt : Qnil;
}

void check_syntax_table(lisp_object table) {
  if (NILP(Fsyntax_table_p(table))) wrong_type_argument(Qsyntax_table_p, table);
}

DEFUN("syntax-table", Fsyntax_table, Ssyntax_table, 0, 0, 0,
      "Return the syntax table the current buffer uses.")
() { return BVAR(current_buffer, syntax_table); }

DEFUN("standard-syntax-table", Fstandard_syntax_table, Sstandard_syntax_table, 0, 0, 0,
      "Return the standard syntax table, which new buffers start out with.")
() { return BVAR(&buffer_defaults, syntax_table); }

DEFUN("copy-syntax-table", Fcopy_syntax_table, Scopy_syntax_table, 0, 1, 0,
      "Return a new syntax table with the contents of TABLE (default: the standard\n"
      "table).  Its default is nil; a copy without a parent inherits from the\n"
      "standard table.")
(lisp_object table) {
  if (NILP(table))
    table = Fstandard_syntax_table();
  else
    check_syntax_table(table);
  // The copy keeps the entries and the parent of TABLE. Its default has to go, though: a lookup
  // takes a non-nil default before it asks the parent, and the standard table's default is
  // whitespace, so a copy that kept it would hide later changes to the inherited table.
  lisp_object copy = Fcopy_sequence(table);
  XCHAR_TABLE(copy)->default_val = Qnil;
  // The default was stored directly into the table, so the change is counted by hand.
  char_table_changes++;
  if (NILP(XCHAR_TABLE(copy)->parent)) Fset_char_table_parent(copy, Fstandard_syntax_table());
  return copy;
}

DEFUN("set-syntax-table", Fset_syntax_table, Sset_syntax_table, 1, 1, 0,
      "Select TABLE as the syntax table of the current buffer; return TABLE.")
(lisp_object table) {
  check_syntax_table(table);
  BVAR(current_buffer, syntax_table) = table;
  // The flag marks the slot as this buffer's own, so that a later change of the default value
  // leaves it alone.
  set_buffer_local_flag(current_buffer, PER_BUFFER_IDX(PER_BUFFER_VAR_OFFSET(syntax_table)), true);
  return table;
}

// Puts the plain buffer table in force without touching the valid range or the remembered
// intervals. That is enough for lookups that ignore text properties; a scan that honours them
// needs SETUP_SYNTAX_TABLE. The truncation mark is cleared because one left from an earlier scan
// would send the next forward update to parse_sexp_propertize instead of to the intervals.
void syntax_reset_to_buffer_table() {
  gl_state.use_property_entry = false;
  gl_state.valid_to_truncated = false;
  gl_state.current_table = BVAR(current_buffer, syntax_table);
}

// CHARACTER's code for a lookup in the current buffer: a unibyte buffer's
// bytes 128-255 stand for raw bytes.
static int lookup_char(lisp_object character) {
  CHECK_CHARACTER(character);
  int c = int(XFIXNUM(character));
  // In a unibyte buffer 200 is looked up as the raw byte 200, BYTE8_TO_CHAR(200), and not as the
  // character U+00C8, which may have another entry.
  if (!BUF_MULTIBYTE(current_buffer) && c >= 128 && c < 256) c = BYTE8_TO_CHAR(c);
  return c;
}

DEFUN("char-syntax", Fchar_syntax, Schar_syntax, 1, 1, 0,
      "Return the designator character of the syntax class of CHARACTER in the\n"
      "current syntax table; syntax-table properties are not consulted.")
(lisp_object character) {
  int c = lookup_char(character);
  syntax_reset_to_buffer_table();
  lisp_object entry = syntax_property_entry(c, true);
  // An entry that is not a cons carries no class and is reported as whitespace.
  if (!CONSP(entry)) return make_fixnum(' ');
  // The low eight bits are the class; the flag bits above them would spoil the index into the
  // designator string.
  int code = syntax_entry_code(entry) & 0xff;
  // Codes above the classes only come from tables filled by hand.
  return make_fixnum(code < SYNTAX_MAX ? syntax_code_spec[code] : ' ');
}

DEFUN("syntax-class-to-char", Fsyntax_class_to_char, Ssyntax_class_to_char, 1, 1, 0,
      "Return the designator character of syntax class SYNTAX, a number 0-15.")
(lisp_object syntax) {
  CHECK_FIXNUM(syntax);
  intmax_t n = XFIXNUM(syntax);
  if (n < 0 || n >= SYNTAX_MAX) args_out_of_range(make_fixnum(SYNTAX_MAX - 1), syntax);
  return make_fixnum(syntax_code_spec[n]);
}

DEFUN("matching-paren", Fmatching_paren, Smatching_paren, 1, 1, 0,
      "Return the character that pairs with CHARACTER as a parenthesis, or nil.")
(lisp_object character) {
  int c = lookup_char(character);
  syntax_reset_to_buffer_table();
  lisp_object entry = syntax_property_entry(c, true);
  if (!CONSP(entry)) return Qnil;
  int code = syntax_entry_code(entry) & 0xff;
  // The cdr is a partner only for the two parenthesis classes, so a match character given to
  // another class is not reported. In the standard table `(' gives `)' and the string quote gives
  // nil.
  return code == SYNTAX_OPEN || code == SYNTAX_CLOSE ? XCDR(entry) : Qnil;
}

DEFUN("string-to-syntax", Fstring_to_syntax, Sstring_to_syntax, 1, 1, 0,
      "Turn the syntax descriptor STRING into the raw syntax entry it denotes.\n"
      "Its first character names the class, the optional second one the matching\n"
      "character (a space for none), and the rest are flag letters.")
(lisp_object string) {
  CHECK_STRING(string);
  const unsigned char *p = SDATA(string), *end = p + SBYTES(string);
  int code = syntax_spec_code[*p];  // the terminating zero of an empty string is no designator
  if (code == 255) error("Invalid syntax description letter: %c", *p);
  // Inheriting is stored as nil, the value that makes a char-table lookup go on to the parent. The
  // return comes before the match and the flags are read, so these have no effect after an inherit
  // designator.
  if (code == SYNTAX_INHERIT) return Qnil;
  p++;
  lisp_object match = Qnil;
  if (p < end) {
    int c, len = 1;
    // A unibyte string's byte is one character: decoding it as multibyte
    // text could read past the string.
    if (STRING_MULTIBYTE(string))
      c = string_char_and_length(p, &len);
    else
      c = UNIBYTE_TO_CHAR(*p);
    p += len;
    if (c != ' ') match = make_fixnum(c);
  }
  int value = code;
  // Letters that stand for no flag are passed over silently, and a repeated letter changes
  // nothing. For example ". 124b" gives punctuation without a match, since the second character is
  // a space, and sets the bits of `1', `2', `4' and `b'.
  for (; p < end && *p; p++)
    for (const auto &f : syntax_flags)
      if (*p == f.letter) value |= f.bit;
  // A bare class such as "w" yields the shared cell and allocates nothing. Any flag or match needs
  // a cons of its own: "()" gives (4 . 41), the open class with the code of the closing
  // parenthesis.
  if (value == code && NILP(match)) return shared_cell(code);
  return Fcons(make_fixnum(value), match);
}

DEFUN("modify-syntax-entry", Fmodify_syntax_entry, Smodify_syntax_entry, 2, 3,
      "cSet syntax for character: \nsSet syntax for %s to: ",
      "Set the syntax of CHAR (a character or a cons (MIN . MAX)) to the\n"
      "descriptor NEWENTRY in TABLE (default: the current syntax table).")
(lisp_object c, lisp_object newentry, lisp_object table) {
  // Both ends of a range are checked before anything is stored, so a bad argument leaves the table
  // as it was.
  if (CONSP(c)) {
    CHECK_CHARACTER(XCAR(c));
    CHECK_CHARACTER(XCDR(c));
  } else {
    CHECK_CHARACTER(c);
  }
  if (NILP(table))
    table = BVAR(current_buffer, syntax_table);
  else
    check_syntax_table(table);
  // The descriptor is converted before the table is touched, so an invalid class letter signals an
  // error and changes nothing. For a range, the one entry made here is shared by all its
  // characters.
  lisp_object entry = Fstring_to_syntax(newentry);
  if (CONSP(c))
    char_table_set_range(table, int(XFIXNUM(XCAR(c))), int(XFIXNUM(XCDR(c))), entry);
  else
    SET_RAW_SYNTAX_ENTRY(table, int(XFIXNUM(c)), entry);
  clear_regexp_cache();  // patterns compiled against the old entry
  return Qnil;
}

// --- Describing a descriptor --------------------------------------------------------------

static void insert_ascii(const char *s) { insert_string(s); }

DEFUN("internal-describe-syntax-value", Finternal_describe_syntax_value, Sinternal_describe_syntax_value, 1, 1,
      0, "Insert at point a readable account of the raw syntax entry SYNTAX;\n"
         "return SYNTAX.")
(lisp_object syntax) {
  // In a table nil means that the parent decides, which is shown as the default.
  if (NILP(syntax)) {
    insert_ascii("default");
    return syntax;
  }
  if (CHAR_TABLE_P(syntax)) {
    insert_ascii("deeper char-table ...");
    return syntax;
  }
  if (!CONSP(syntax) || !FIXNUMP(XCAR(syntax))) {
    insert_ascii("invalid");
    return syntax;
  }
  intmax_t first = XFIXNUM(XCAR(syntax));
  lisp_object match = XCDR(syntax);
  int code = int(first & 0xff);
  // Past this block CODE is below SYNTAX_MAX, because either way through the condition returns for
  // a larger one. The designator string and the class names are indexed on the strength of that.
  if (!NILP(match) || code >= SYNTAX_MAX) {
    if (!CHARACTERP(match) || code >= SYNTAX_MAX) {
      insert_ascii("invalid");
      return syntax;
    }
    insert_char(syntax_code_spec[code]);
    insert_char(int(XFIXNUM(match)));
  } else {
    insert_char(syntax_code_spec[code]);
    // A space stands in the match column when there is none, just as in a descriptor, so that the
    // flag letters that follow line up with the form Fstring_to_syntax reads.
    insert_char(' ');
  }
  auto has = [&](int bit) { return (first & bit) != 0; };
  // This list and not syntax_flags sets the order of the letters printed: 1 2 3 4 p b c n. A new
  // flag must be added to both to be shown.
  for (int bit : {SYNTAX_FLAG_COMSTART_FIRST, SYNTAX_FLAG_COMSTART_SECOND, SYNTAX_FLAG_COMEND_FIRST,
                  SYNTAX_FLAG_COMEND_SECOND, SYNTAX_FLAG_PREFIX, SYNTAX_FLAG_COMMENT_STYLEB,
                  SYNTAX_FLAG_COMMENT_STYLEC, SYNTAX_FLAG_COMMENT_NESTED})
    if (has(bit))
      for (const auto &f : syntax_flags)
        if (f.bit == bit) insert_char(f.letter);

  // Indexed by class code, so the names must stay in the order of the codes.
  static const char *const class_names[SYNTAX_MAX] = {
      "whitespace", "punctuation", "word",    "symbol",     "open",    "close",         "prefix",      "string",
      "math",       "escape",      "charquote", "comment", "endcomment", "inherit", "comment fence", "string fence"};
  insert_ascii("\twhich means: ");
  insert_ascii(class_names[code]);
  if (CHARACTERP(match)) {
    insert_ascii(", matches ");
    insert_char(int(XFIXNUM(match)));
  }
  static const struct {
    int bit;
    const char *text;
  } flag_texts[] = {
      {SYNTAX_FLAG_COMSTART_FIRST, ",\n\t  is the first character of a comment-start sequence"},
      {SYNTAX_FLAG_COMSTART_SECOND, ",\n\t  is the second character of a comment-start sequence"},
      {SYNTAX_FLAG_COMEND_FIRST, ",\n\t  is the first character of a comment-end sequence"},
      {SYNTAX_FLAG_COMEND_SECOND, ",\n\t  is the second character of a comment-end sequence"},
      {SYNTAX_FLAG_COMMENT_STYLEB, " (comment style b)"},
      {SYNTAX_FLAG_COMMENT_STYLEC, " (comment style c)"},
      {SYNTAX_FLAG_COMMENT_NESTED, " (nestable)"},
  };
  for (const auto &f : flag_texts)
    if (has(f.bit)) insert_ascii(f.text);
  // The prefix text is handled apart from the others because its quotation marks go through
  // substitute_command_keys, which gives a Lisp string and not a C string.
  if (has(SYNTAX_FLAG_PREFIX)) {
    lisp_object text = substitute_command_keys(build_string(",\n\t  is a prefix character for `backward-prefix-chars'"));
    Finsert(1, &text);
  }
  return syntax;
}

// --- The scan state -----------------------------------------------------------------------

void SETUP_SYNTAX_TABLE(intptr_t from, intptr_t count) {
  syntax_reset_to_buffer_table();
  gl_state.valid_from = BEGV;
  gl_state.valid_to = ZV + 1;  // a scan may step onto the accessible end without an update
  gl_state.scan_object = Qnil;
  // Without property lookup the buffer's table holds for all of the range just set, so no interval
  // has to be consulted during the scan.
  if (!parse_sexp_lookup_properties) return;
  if (count > 0) {
    update_syntax_table_forward(from, true, Qnil);
  } else if (from > BEGV) {
    // A backward scan reads the character before FROM first, so the state is loaded for FROM - 1.
    // A COUNT of zero counts as backward. At BEGV there is no such character and the buffer's
    // table stays in force.
    update_syntax_table(from - 1, count, true, Qnil);
    // Going back, the properties only have to be up to date as far as the character about to be
    // read; the text after it is not visited.
    parse_sexp_propertize(from - 1);
  }
}

void RE_SETUP_SYNTAX_TABLE_FOR_OBJECT(lisp_object object, intptr_t frombyte) {
  syntax_reset_to_buffer_table();
  gl_state.scan_object = object;
  // For a buffer FROMBYTE is an offset from the start of its accessible portion, which is why
  // BUF_BEGV_BYTE is added before the conversion; for a string it is an index into the string. For
  // t it is used unconverted.
  intptr_t pos = frombyte;
  if (BUFFERP(object) || NILP(object)) {
    buffer *b = NILP(object) ? current_buffer : XBUFFER(object);
    gl_state.valid_from = 1;
    gl_state.valid_to = BUF_ZV(b);
    // The position is only wanted for properties: a search per match must
    // not pay a conversion it never uses.
    if (parse_sexp_lookup_properties) pos = buf_bytepos_to_charpos(b, frombyte + BUF_BEGV_BYTE(b));
  } else if (EQ(object, Qt)) {
    // An OBJECT of t gives no length to take a bound from, so the range is left open upwards.
    gl_state.valid_from = 0;
    gl_state.valid_to = INTPTR_MAX;
  } else {
    gl_state.valid_from = 0;
    gl_state.valid_to = SCHARS(object) + 1;
    if (parse_sexp_lookup_properties) pos = string_byte_to_char(object, frombyte);
  }
  if (parse_sexp_lookup_properties) update_syntax_table(pos, 1, true, object);
}

static lisp_object syntax_property_of(const interval *i) { return textget(i->plist, Qsyntax_table); }

// Make P, a `syntax-table' property value, the override in force.
static void take_up_property(lisp_object p) {
  // Three kinds of value are told apart. A syntax table replaces the buffer's table for the text
  // it covers; a cons is itself the raw entry for each character it covers, whatever the character
  // is; anything else, nil included, falls back on the buffer's table. The value is remembered as
  // given, so that the next interval can be compared with it by EQ.
  gl_state.current_table = p;
  gl_state.last_property = p;
  if (!NILP(Fsyntax_table_p(p))) {
    gl_state.use_property_entry = false;
  } else if (CONSP(p)) {
    gl_state.use_property_entry = true;
    gl_state.property_entry = p;
  } else {
    gl_state.use_property_entry = false;
    gl_state.current_table = BVAR(current_buffer, syntax_table);
  }
}

// Widen the valid range from I in the scan's direction over intervals whose
// property is P, at most ten of them per update.
static void extend_valid_range(interval *i, intptr_t count, lisp_object p) {
  // Intervals are split by every text property, so neighbours often agree on this one. Joining
  // them here saves an update at each boundary, and the limit of ten keeps one update from walking
  // the whole interval tree when the scan may stop after a few characters.
  for (int n = 1;; n++) {
    interval *next = count > 0 ? next_interval(i) : previous_interval(i);
    if (!next) {
      if (count > 0) {
        // No interval is left, so the range reaches the limit saved when the scan was set up. The
        // null interval records that nothing lies beyond; update_syntax_table signals an error if
        // it is asked to step on from there.
        gl_state.valid_to = gl_state.scan_stop;
        gl_state.forward_interval = nullptr;
      } else {
        gl_state.valid_from = gl_state.scan_start;
      }
      return;
    }
    i = next;
    if (!EQ(syntax_property_of(i), p)) {
      if (count > 0) {
        // The range ends where the property changes, and the interval found is remembered so that
        // the next update starts from it without searching the tree.
        gl_state.valid_to = i->position;
        gl_state.forward_interval = i;
      } else {
        gl_state.valid_from = INTERVAL_END(i);
        gl_state.backward_interval = i;
      }
      return;
    }
    if (n == 10) {
      if (count > 0) {
        gl_state.valid_to = INTERVAL_END(i) + (next_interval(i) ? 0 : 1);
        gl_state.forward_interval = i;
      } else {
        gl_state.valid_from = i->position;
        gl_state.backward_interval = i;
      }
      return;
    }
  }
}

void update_syntax_table(intptr_t charpos, intptr_t count, bool init, lisp_object object) {
  interval *i;
  bool adjacent = false;
  if (init) {
    gl_state.last_property = Qnil;
    // The range that the caller has put in gl_state becomes the outer limit of the scan before it
    // is narrowed to one interval. A caller must therefore set valid_from and valid_to before an
    // update with INIT true.
    gl_state.scan_start = gl_state.valid_from;
    gl_state.scan_stop = gl_state.valid_to;
    i = interval_of(charpos, object);
    gl_state.forward_interval = gl_state.backward_interval = i;
    // Text without intervals has no properties, so the wide range and the table set by the caller
    // hold throughout.
    if (!i) return;
    gl_state.valid_from = i->position;
    gl_state.valid_to = INTERVAL_END(i);
  } else {
    // An update that is not the first steps from the interval remembered on the side the scan is
    // heading for. A forward scan may not ask for a place before it, nor a backward scan for one
    // after it; both are reported as errors.
    i = count > 0 ? gl_state.forward_interval : gl_state.backward_interval;
    if (!i) error("Error in syntax_table logic for to-the-end intervals");
    if (charpos < i->position) {
      if (count > 0) error("Error in syntax_table logic for intervals <-");
      i = update_interval(i, charpos);
      // If the interval found does not touch the old range, text between them was never looked at,
      // and the two cannot be joined. The range then begins anew with this interval alone.
      if (INTERVAL_END(i) != gl_state.valid_from) {  // the scan jumped over text
        gl_state.forward_interval = i;
        gl_state.valid_to = INTERVAL_END(i);
      } else {
        adjacent = true;
      }
    } else if (charpos >= INTERVAL_END(i)) {
      if (count < 0) error("Error in syntax_table logic for intervals ->");
      i = update_interval(i, charpos);
      if (i->position != gl_state.valid_to) {
        gl_state.backward_interval = i;
        gl_state.valid_from = i->position;
      } else {
        adjacent = true;
      }
    } else {
      adjacent = true;
    }
  }
  lisp_object p = syntax_property_of(i);
  // With an unchanged property the range just grows and the table in force stays. With a new one
  // the near edge moves up: if the range was 1 to 20 and the interval from 20 to 30 differs,
  // valid_from becomes 20 and the call below sets valid_to to 30 or further. On a first update nil
  // counts as unchanged, because the buffer's table is already in force.
  if (!EQ(p, gl_state.last_property)) {
    if (adjacent) {  // the old range ends here
      if (count > 0) {
        gl_state.backward_interval = i;
        gl_state.valid_from = i->position;
      } else {
        gl_state.forward_interval = i;
        gl_state.valid_to = INTERVAL_END(i);
      }
    }
    take_up_property(p);
  }
  extend_valid_range(i, count, p);
}

void update_syntax_table_forward(intptr_t charpos, bool init, lisp_object object) {
  // A truncated range ended at the limit of the computed properties and not at an interval's edge,
  // so the way on is to have more properties computed, not to step to the next interval.
  if (gl_state.valid_to_truncated) {
    parse_sexp_propertize(charpos);
    return;
  }
  update_syntax_table(charpos, 1, init, object);
  // Only text of the current buffer has its properties computed on demand. The intervals may have
  // given a range that reaches past the part already done, and then it has to be cut back.
  if (NILP(object) && syntax_propertize__done < gl_state.valid_to) parse_sexp_propertize(charpos);
}

void parse_sexp_propertize(intptr_t charpos) {
  intptr_t zv = ZV;
  // CHARPOS itself is not covered yet, so Lisp is called to compute properties at least through
  // it, hence CHARPOS + 1 as the bound, or the end of the accessible text if that comes first.
  if (syntax_propertize__done < zv && charpos >= syntax_propertize__done) {
    // Properties change no text, so only a change of characters is a fault.
    intptr_t modiff = CHARS_MODIFF;
    lisp_object args[] = {Qinternal__syntax_propertize, make_fixnum(charpos + 1 < zv ? charpos + 1 : zv)};
    safe_funcall(2, args);
    if (modiff != CHARS_MODIFF) error("internal--syntax-propertize modified the buffer!");
    // Without progress the setup below would arrive here again with the same position and recurse
    // without end, so a call that left the limit where it was is an error.
    if (syntax_propertize__done < ZV && charpos >= syntax_propertize__done)
      error("internal--syntax-propertize did not move syntax-propertize--done");
    SETUP_SYNTAX_TABLE(charpos, 1);
  } else if (syntax_propertize__done < gl_state.valid_to) {
    // CHARPOS is covered but the end of the range is not. With properties done to 100, a range to
    // 200 and CHARPOS 50, the range is cut to 100; when the scan reaches 100, the mark set here
    // leads it back to this function, which then takes the first branch.
    gl_state.valid_to = syntax_propertize__done;
    gl_state.valid_to_truncated = true;
  } else if (gl_state.valid_to < syntax_propertize__done && gl_state.valid_to_truncated) {
    // The intervals remembered lie beyond the cut, so the state is taken
    // up afresh here rather than stepped from them.
    SETUP_SYNTAX_TABLE(charpos, 1);
  }
}

// --- Named character classes --------------------------------------------------------------

static const char *const class_names[] = {"",      "alnum", "alpha", "word",  "graph",  "print",
                                          "lower", "upper", "punct", "cntrl", "digit",  "xdigit",
                                          "blank", "space", "multibyte", "nonascii", "ascii", "unibyte"};
// A name's index is its class number, with the empty name in the slot of RECC_ERROR. The assertion
// catches a missing name but not a wrong order, which must follow the RECC_ constants.
static_assert(sizeof class_names / sizeof *class_names == RECC_NUM_CLASSES + 1);

// Reads a [:name:] element at *STRP, with LIMIT bytes left. The result is -1 with *STRP untouched
// if the text has not that form, so that the caller can take the bracket literally; otherwise
// *STRP is moved past the element and the result is the class, or RECC_ERROR for an unknown name.
// For "[:digit:]" the closing colon is at index 7, *STRP moves by 9 and the name has 5 bytes.
int re_wctype_parse(const unsigned char **strp, ptrdiff_t limit) {
  const unsigned char *s = *strp;
  // Four bytes are the shortest possible form, "[::]", whose empty name is then rejected as
  // unknown.
  if (limit < 4 || s[0] != '[' || s[1] != ':') return -1;
  ptrdiff_t close = -1;
  for (ptrdiff_t k = 2; k + 1 < limit; k++)
    if (s[k] == ':' && s[k + 1] == ']') {
      close = k;
      break;
    }
  if (close < 0) return -1;
  *strp = s + close + 2;
  ptrdiff_t len = close - 2;
  for (int cc = 1; cc <= RECC_NUM_CLASSES; cc++)
    if (len > 0 && strlen(class_names[cc]) == size_t(len) && memcmp(s + 2, class_names[cc], len) == 0) return cc;
  return RECC_ERROR;
}

static int case_entry(lisp_object table, int c) {
  lisp_object v = CHAR_TABLE_P(table) ? CHAR_TABLE_REF(table, c) : Qnil;
  // A character without a case entry maps to itself, which callers read as having no other case.
  return FIXNATP(v) ? int(XFIXNUM(v)) : c;
}
static bool upper_case_p(int c) {
  lisp_object v = CHAR_TABLE_REF(BVAR(current_buffer, downcase_table), c);
  // Upper case is defined by the buffer's own case table: a character is upper case when its
  // downcase entry is a different character.
  return FIXNATP(v) && XFIXNUM(v) != c;
}
static bool ascii_alpha(int c) { return ('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z'); }
static bool ascii_digit(int c) { return '0' <= c && c <= '9'; }

// Tells whether C belongs to class CC. The word, space and, beyond ASCII, punctuation classes look
// at the syntax table in force in gl_state, so the caller must have set that up; the case classes
// use the current buffer's case tables.
bool re_iswctype(int c, int cc) {
  switch (cc) {
    case RECC_ALNUM: return c > 127 ? alphanumericp(c) : ascii_alpha(c) || ascii_digit(c);
    case RECC_ALPHA: return c > 127 ? alphabeticp(c) : ascii_alpha(c);
    case RECC_WORD: return syntax_property(c, false) == SYNTAX_WORD;
    // Graphic and printable differ by the blanks: 32 and 160 are printable but not graphic.
    case RECC_GRAPH: return c > 255 ? graphicp(c) : (33 <= c && c <= 126) || (161 <= c && c <= 255);
    case RECC_PRINT: return c > 255 ? printablep(c) : (32 <= c && c <= 126) || (160 <= c && c <= 255);
    // A lower-case character must have an upper-case partner, so a letter from a script without
    // case is neither lower nor upper.
    case RECC_LOWER: return !upper_case_p(c) && case_entry(BVAR(current_buffer, upcase_table), c) != c;
    case RECC_UPPER: return upper_case_p(c);
    case RECC_PUNCT:
      return c > 127 ? syntax_property(c, false) != SYNTAX_WORD
                     : 33 <= c && c <= 126 && !ascii_alpha(c) && !ascii_digit(c);
    case RECC_CNTRL: return c < 32;
    case RECC_DIGIT: return ascii_digit(c);
    case RECC_XDIGIT: return c < 256 && (ascii_digit(c) || ('a' <= c && c <= 'f') || ('A' <= c && c <= 'F'));
    case RECC_BLANK: return c > 127 ? blankp(c) : c == ' ' || c == '\t';
    case RECC_SPACE: return syntax_property(c, false) == SYNTAX_WHITESPACE;
    // The border here is 255, while for the ASCII classes it is 127. Character 200 is thus both
    // nonascii and unibyte, but not multibyte.
    case RECC_MULTIBYTE: return c > 255;
    case RECC_NONASCII: return c > 127;
    case RECC_ASCII: return c < 128;
    case RECC_UNIBYTE: return c < 256;
    case RECC_ERROR: return false;
  }
  rerid_abort();
}

static bool in_classes(int c, int count, const int *classes) {
  for (int k = 0; k < count; k++)
    if (re_iswctype(c, classes[k])) return true;
  return false;
}

// --- Skipping -----------------------------------------------------------------------------

// LIM as the far end of a skip: nil is the accessible edge in the direction.
static intptr_t skip_limit(bool forwardp, lisp_object lim) {
  if (NILP(lim)) return forwardp ? ZV : BEGV;
  intptr_t l = fix_position(lim);
  // A limit outside the accessible portion is moved to its edge. One on the wrong side of point is
  // kept, and the loops that use it then do not run.
  return l < BEGV ? BEGV : l > ZV ? ZV : l;
}

static int lead_byte(int c) {
  unsigned char buf[MAX_MULTIBYTE_LENGTH];
  CHAR_STRING(c, buf);
  return buf[0];
}

// FROM and TO are both included; nothing is marked when FROM is the larger.
static void set_map_range(unsigned char *map, int from, int to) {
  for (int b = from; b <= to; b++) map[b] = 1;
}

// RANGES holds pairs of inclusive bounds, and N counts the integers, not the pairs.
static bool in_ranges(int c, const int *ranges, ptrdiff_t n) {
  for (ptrdiff_t k = 0; k < n; k += 2)
    if (ranges[k] <= c && c <= ranges[k + 1]) return true;
  return false;
}

static void quit_every_64k(intptr_t steps) {
  if ((steps & 0xffff) == 0) maybe_quit();
}

static lisp_object skip_chars(bool forwardp, lisp_object string, lisp_object lim) {
  CHECK_STRING(string);
  intptr_t limit = skip_limit(forwardp, lim);
  // The text counts as multibyte only if some character between point and the limit takes more
  // than one byte, which shows as a byte distance that differs from the character distance.
  // Otherwise each byte is a character and the plain map decides alone.
  bool multibyte = BUF_MULTIBYTE(current_buffer) &&
                   (limit > PT ? CHAR_TO_BYTE(limit) - PT_BYTE != limit - PT
                               : PT_BYTE - CHAR_TO_BYTE(limit) != PT - limit);
  // A multibyte string that holds only ASCII has as many bytes as characters and is read as
  // unibyte, the simpler case below.
  bool string_multibyte = STRING_MULTIBYTE(string) && SBYTES(string) > SCHARS(string);
  USE_SAFE_ALLOCA;
  // Each character of STRING adds at most one pair; raw-byte runs at most 64.
  ptrdiff_t room = 2 * SCHARS(string) + 2 * 128;
  int *spec = static_cast<int *>(SAFE_ALLOCA(room * sizeof(int)));
  int *ranges = static_cast<int *>(SAFE_ALLOCA(room * sizeof(int)));
  ptrdiff_t nspec = 0, nranges = 0;
  int classes[RECC_NUM_CLASSES];
  int nclasses = 0;
  unsigned char map[256] = {};
  bool negate = false;

  const unsigned char *p = SDATA(string), *pend = p + SBYTES(string);
  auto next_char = [&]() {
    int len = 1;
    int c = string_multibyte ? string_char_and_length(p, &len) : *p;
    p += len;
    return c;
  };
  if (p < pend && *p == '^') {
    negate = true;
    p++;
  }
  while (p < pend) {
    // A class element is tried before anything else at each position, so a `[' is an ordinary
    // member of the set unless it begins one.
    const unsigned char *q = p;
    int cc = re_wctype_parse(&q, pend - p);
    if (cc == 0) error("Invalid ISO C character class");
    if (cc > 0) {
      bool present = false;
      // A class named twice is kept once, so the array, which has one slot per class, cannot
      // overflow.
      for (int k = 0; k < nclasses; k++) present |= classes[k] == cc;
      if (!present) classes[nclasses++] = cc;
      p = q;
      continue;
    }
    int c = next_char();
    if (c == '\\') {
      if (p == pend) break;  // a trailing backslash quotes nothing
      c = next_char();
    }
    int c2 = c;
    // A hyphen makes a range only if something follows it. In "a-" it is left for the next round
    // and becomes a member of its own; a hyphen that comes first is likewise just a character.
    if (p + 1 < pend && *p == '-') {
      p++;
      c2 = next_char();
      if (c2 == '\\' && p < pend) c2 = next_char();
    }
    // A range written backwards, such as "z-a", is empty and adds nothing.
    if (c2 >= c) {
      spec[nspec++] = c;
      spec[nspec++] = c2;
    }
  }

  // MAP is indexed by a character's first byte. For ASCII and unibyte text it gives the whole
  // answer; for other characters it is a quick filter, and RANGES decides.
  if (!string_multibyte) {
    for (ptrdiff_t k = 0; k < nspec; k += 2) set_map_range(map, spec[k], spec[k + 1]);
    if (multibyte) {
      // In multibyte text these bytes are raw-byte characters, read by their lead byte.
      for (int b = 128; b < 256; b++) {
        if (!map[b]) continue;
        // Neighbouring bytes are joined into one pair: with 160 to 165 in the set, E runs to 165,
        // one pair is written and the outer loop goes on at 166.
        int e = b;
        while (e + 1 < 256 && map[e + 1]) e++;
        ranges[nranges++] = BYTE8_TO_CHAR(b);
        ranges[nranges++] = BYTE8_TO_CHAR(e);
        b = e;
      }
      if (nranges) {
        // The byte values marked so far do not occur as first bytes in that meaning, so the upper
        // half of the map is rebuilt from the first bytes of the raw-byte characters.
        memset(map + 128, 0, 128);
        for (ptrdiff_t k = 0; k < nranges; k += 2)
          set_map_range(map, lead_byte(ranges[k]), lead_byte(ranges[k + 1]));
      }
    }
  } else {
    for (ptrdiff_t k = 0; k < nspec; k += 2) {
      int c1 = spec[k], c2 = spec[k + 1];
      // A range may cross the ASCII border and is then split. From `z' (122) to U+03B1, the map
      // gets 122 to 127 directly, and the rest becomes the pair 128 to U+03B1 together with the
      // first bytes 0xC2 to 0xCE.
      if (c1 < 128) set_map_range(map, c1, c2 < 128 ? c2 : 127);
      if (c2 >= 128) {
        int lo = c1 < 128 ? 128 : c1;
        set_map_range(map, lead_byte(lo), lead_byte(c2));
        ranges[nranges++] = lo;
        ranges[nranges++] = c2;
      }
    }
    if (!multibyte && nranges) {
      // Unibyte text has only the raw bytes of these characters.
      memset(map + 128, 0, 128);
      for (ptrdiff_t k = 0; k < nranges; k += 2) {
        // Starting no lower than the first raw-byte character keeps the loop to at most 128
        // rounds, however wide the range is.
        int lo = ranges[k] > BYTE8_TO_CHAR(128) ? ranges[k] : BYTE8_TO_CHAR(128);
        for (int c = lo; c <= ranges[k + 1]; c++) map[CHAR_TO_BYTE8(c)] = 1;
      }
    }
  }
  if (negate) {
    if (multibyte) {
      // The complement of the ASCII part is folded into the map, so the test for an ASCII
      // character needs no further look at NEGATE.
      for (int b = 0; b < 128; b++) map[b] ^= 1;
      memset(map + 128, 1, 128);  // non-ASCII characters are decided by the ranges
    } else {
      for (int b = 0; b < 256; b++) map[b] ^= 1;
    }
  }

  syntax_reset_to_buffer_table();  // the word and space classes consult syntax
  intptr_t start = PT, pos = PT, pos_byte = PT_BYTE, steps = 0;
  // Whether the character C whose first byte is LEAD is skipped.
  auto skips = [&](int c, unsigned char lead) {
    // Classes come before the map, since the map knows nothing of them: a member of a named class
    // is skipped, or under a leading ^ ends the skip at once. Other characters go on to the map.
    if (nclasses && in_classes(c, nclasses, classes)) return !negate;
    if (!map[lead]) return false;
    // Here the complement is applied at the test. For the set "^" plus U+03B1, that letter is in
    // the ranges and stops the skip, while U+03B2 is not and is passed over.
    if (multibyte && !ASCII_CHAR_P(c)) return in_ranges(c, ranges, nranges) != negate;
    return true;
  };
  if (forwardp) {
    while (pos < limit) {
      unsigned char lead = FETCH_BYTE(pos_byte);
      int c = multibyte ? FETCH_MULTIBYTE_CHAR(pos_byte) : lead;
      if (!skips(c, lead)) break;
      pos++;
      pos_byte += multibyte ? BYTES_BY_CHAR_HEAD(lead) : 1;
      quit_every_64k(++steps);
    }
  } else {
    while (pos > limit) {
      intptr_t prev_byte = multibyte ? dec_bytepos(pos_byte) : pos_byte - 1;
      unsigned char lead = FETCH_BYTE(prev_byte);
      int c = multibyte ? FETCH_MULTIBYTE_CHAR(prev_byte) : lead;
      if (!skips(c, lead)) break;
      pos--;
      pos_byte = prev_byte;
      quit_every_64k(++steps);
    }
  }
  SAFE_FREE();
  // Point moves only once, at the end, so a quit in the middle of the scan leaves it where it was.
  set_point_both(pos, pos_byte);
  return make_fixnum(pos - start);
}

static lisp_object skip_syntaxes(bool forwardp, lisp_object syntax, lisp_object lim) {
  CHECK_STRING(syntax);
  intptr_t limit = skip_limit(forwardp, lim);
  if (forwardp ? PT >= limit : PT <= limit) return make_fixnum(0);
  // The set is read a byte at a time as an index into the designator table, so a string with wider
  // characters is first brought to one byte per character.
  if (STRING_MULTIBYTE(syntax) && SBYTES(syntax) > SCHARS(syntax)) syntax = string_make_unibyte(syntax);
  unsigned char map[256] = {};
  bool negate = false;
  const unsigned char *p = SDATA(syntax), *pend = p + SBYTES(syntax);
  if (p < pend && *p == '^') {
    negate = true;
    p++;
  }
  // MAP is indexed by class code. A character that designates no class marks slot 255 without an
  // error, which is why the map has 256 slots and not SYNTAX_MAX.
  for (; p < pend; p++) map[syntax_spec_code[*p]] = 1;
  if (negate)
    for (auto &m : map) m ^= 1;

  bool multibyte = BUF_MULTIBYTE(current_buffer);
  intptr_t start = PT, pos = PT, pos_byte = PT_BYTE, steps = 0;
  auto char_at = [&](intptr_t byte) { return multibyte ? FETCH_MULTIBYTE_CHAR(byte) : FETCH_BYTE(byte); };
  if (forwardp) {
    SETUP_SYNTAX_TABLE(pos, 1);
    while (pos < limit) {
      // The update must come before the class is looked up, since a property may change the table
      // from one character to the next.
      UPDATE_SYNTAX_TABLE_FORWARD(pos);
      if (!map[SYNTAX(char_at(pos_byte))]) break;
      inc_both(&pos, &pos_byte);
      quit_every_64k(++steps);
    }
  } else {
    SETUP_SYNTAX_TABLE(pos, -1);
    while (pos > limit) {
      // The character to be read lies before POS, so the state is brought to POS - 1 and not to
      // POS.
      UPDATE_SYNTAX_TABLE_BACKWARD(pos - 1);
      intptr_t prev_byte = dec_bytepos(pos_byte);
      if (!map[SYNTAX(char_at(prev_byte))]) break;
      pos--;
      pos_byte = prev_byte;
      quit_every_64k(++steps);
    }
  }
  set_point_both(pos, pos_byte);
  return make_fixnum(pos - start);
}

DEFUN("skip-chars-forward", Fskip_chars_forward, Sskip_chars_forward, 1, 2, 0,
      "Move point forward over the characters of the set STRING, stopping\n"
      "before LIM.  STRING is written like the inside of a bracket expression:\n"
      "ranges a-z, a leading ^ for the complement, backslash quoting, [:class:].\n"
      "Return the distance moved.")
(lisp_object string, lisp_object lim) { return skip_chars(true, string, lim); }

DEFUN("skip-chars-backward", Fskip_chars_backward, Sskip_chars_backward, 1, 2, 0,
      "Move point backward over the characters of the set STRING, stopping after\n"
      "LIM; see `skip-chars-forward'.  Return the distance moved (not positive).")
(lisp_object string, lisp_object lim) { return skip_chars(false, string, lim); }

DEFUN("skip-syntax-forward", Fskip_syntax_forward, Sskip_syntax_forward, 1, 2, 0,
      "Move point forward over characters whose syntax class designator is in\n"
      "SYNTAX (a leading ^ takes the complement), stopping before LIM.\n"
      "Return the distance moved.")
(lisp_object syntax, lisp_object lim) { return skip_syntaxes(true, syntax, lim); }

DEFUN("skip-syntax-backward", Fskip_syntax_backward, Sskip_syntax_backward, 1, 2, 0,
      "Move point backward over characters whose syntax class designator is in\n"
      "SYNTAX, stopping after LIM.  Return the distance moved (not positive).")
(lisp_object syntax, lisp_object lim) { return skip_syntaxes(false, syntax, lim); }

// --- Words --------------------------------------------------------------------------------

static bool word_constituent_p(int code) {
  // Escape and quoting characters belong to words only if the user option says so.
  return code == SYNTAX_WORD || (words_include_escapes && (code == SYNTAX_ESCAPE || code == SYNTAX_CHARQUOTE));
}

// The boundary function for character C in `find-word-boundary-function-table', or nil.
static lisp_object boundary_function(int c) {
  if (!CHAR_TABLE_P(Vfind_word_boundary_function_table)) return Qnil;
  lisp_object f = CHAR_TABLE_REF(Vfind_word_boundary_function_table, c);
  // Only a symbol with a function definition is accepted. Anything else in the table counts as no
  // function, and the word is then delimited by syntax and script alone.
  return SYMBOLP(f) && !NILP(f) && !NILP(Ffboundp(f)) ? f : Qnil;
}

// After Lisp ran: the text may have changed, so FROM is clipped to the
// accessible portion as it is now and the scan state is set up again.
static void resume_after_lisp(intptr_t *from, intptr_t *from_byte, intptr_t count) {
  if (*from < BEGV) *from = BEGV;
  if (*from > ZV) *from = ZV;
  *from_byte = CHAR_TO_BYTE(*from);
  SETUP_SYNTAX_TABLE(*from, count);
}

// Returns the position after COUNT words from FROM, or 0 if the edge of the accessible text comes
// first; positions start at 1, so 0 cannot be mistaken for one. Each round first passes over the
// characters between words and then over one word, by a boundary function if there is one for its
// first character or else character by character.
intptr_t scan_words(intptr_t from, intptr_t count) {
  intptr_t from_byte = CHAR_TO_BYTE(from), steps = 0;
  SETUP_SYNTAX_TABLE(from, count);
  while (count > 0) {
    int ch0;
    for (;;) {
      if (from >= ZV) return 0;
      UPDATE_SYNTAX_TABLE_FORWARD(from);
      ch0 = FETCH_CHAR_AS_MULTIBYTE(from_byte);
      int code = SYNTAX(ch0);
      // The step comes before the test, so FROM is already behind the word's first character when
      // the loop ends. That is why the boundary function is given FROM - 1.
      inc_both(&from, &from_byte);
      if (word_constituent_p(code)) break;
      quit_every_64k(++steps);
    }
    lisp_object func = boundary_function(ch0);
    if (!NILP(func)) {
      lisp_object r = call2(func, make_fixnum(from - 1), make_fixnum(ZV));
      // The answer is used only if it lies further on and within the text as it is after the call.
      // Otherwise the word ends after its first character, and the scan still makes progress.
      if (FIXNUMP(r) && from < XFIXNUM(r) && XFIXNUM(r) <= ZV) from = XFIXNUM(r);
      resume_after_lisp(&from, &from_byte, count);
    } else {
      while (from < ZV) {
        UPDATE_SYNTAX_TABLE_FORWARD(from);
        int ch1 = FETCH_CHAR_AS_MULTIBYTE(from_byte);
        // Two word constituents in a row can belong to different words, for instance where the
        // script changes, so the pair is tested as well as the class. CH0 trails one character
        // behind for this.
        if (!word_constituent_p(SYNTAX(ch1)) || word_boundary_p(ch0, ch1)) break;
        inc_both(&from, &from_byte);
        ch0 = ch1;
        quit_every_64k(++steps);
      }
    }
    count--;
  }
  while (count < 0) {
    int ch1;
    for (;;) {
      if (from <= BEGV) return 0;
      UPDATE_SYNTAX_TABLE_BACKWARD(from - 1);
      ch1 = FETCH_CHAR_AS_MULTIBYTE(dec_bytepos(from_byte));
      int code = SYNTAX(ch1);
      dec_both(&from, &from_byte);
      if (word_constituent_p(code)) break;
      quit_every_64k(++steps);
    }
    lisp_object func = boundary_function(ch1);
    if (!NILP(func)) {
      // Going back, FROM is at the word's last character itself, as dec_both has already stepped
      // onto it, so it is passed without an offset.
      lisp_object r = call2(func, make_fixnum(from), make_fixnum(BEGV));
      if (FIXNUMP(r) && BEGV <= XFIXNUM(r) && XFIXNUM(r) < from) from = XFIXNUM(r);
      resume_after_lisp(&from, &from_byte, count);
    } else {
      while (from > BEGV) {
        UPDATE_SYNTAX_TABLE_BACKWARD(from - 1);
        int ch0 = FETCH_CHAR_AS_MULTIBYTE(dec_bytepos(from_byte));
        // The pair is given in text order, the earlier character first, although the scan runs
        // backwards.
        if (!word_constituent_p(SYNTAX(ch0)) || word_boundary_p(ch0, ch1)) break;
        dec_both(&from, &from_byte);
        ch1 = ch0;
        quit_every_64k(++steps);
      }
    }
    count++;
  }
  return from;
}

static intptr_t constrain_to_field(intptr_t new_pos, intptr_t old_pos) {
  return fix_position(Fconstrain_to_field(make_fixnum(new_pos), make_fixnum(old_pos), Qnil, Qnil, Qnil));
}

DEFUN("forward-word", Fforward_word, Sforward_word, 0, 1, "^p",
      "Move point over ARG words, backward when ARG is negative; nil means 1.\n"
      "Field boundaries stop the motion.  Return t if ARG words were crossed.")
(lisp_object arg) {
  intptr_t n = 1;
  if (!NILP(arg)) {
    CHECK_FIXNUM(arg);
    n = intptr_t(XFIXNUM(arg));
  }
  intptr_t val = scan_words(PT, n);
  // With too few words the motion still goes as far as it can, to the edge of the accessible text.
  intptr_t target = val ? val : n > 0 ? ZV : BEGV;
  intptr_t pos = constrain_to_field(target, PT);
  set_point(pos);
  // Crossing the words is not enough for t: if a field boundary held the motion back, POS differs
  // from VAL and the result is nil.
  return val && val == pos ? Qt : Qnil;
}

// --- Comments, lists and expressions ---------------------------------------------------------

// A syntax word whose role is used up: no class, no flags.
constexpr int SYNTAX_SPENT = SYNTAX_MAX + 1;
// Both values lie above the styles 0 to 3 that the flags can give, so a comment opened by a fence
// does not match an ender that goes by flags, and only another fence closes it.
constexpr int COMMENT_STYLE_FENCE = 257, STRING_STYLE_FENCE = 258;

static int SYNTAX_FLAGS_COMMENT_STYLE(int flags, int other_flags) {
  return (flags & SYNTAX_FLAG_COMMENT_STYLEB ? 1 : 0) | ((flags | other_flags) & SYNTAX_FLAG_COMMENT_STYLEC ? 2 : 0);
}
static bool quoting_class(int code) { return code == SYNTAX_ESCAPE || code == SYNTAX_CHARQUOTE; }
// The result has the class in the low eight bits and the flags above. It is read under the table
// now in gl_state, so the caller must have updated that for this position.
static int syntax_word_at(intptr_t bytepos) { return SYNTAX_ENTRY_CODE_FLAGS(FETCH_CHAR_AS_MULTIBYTE(bytepos)); }

// A 16-bit wrapping counter: a pending quit is acted on once per 65536 steps.
struct quit_ticker {
  uint16_t n = 0;
  void tick() {
    if (++n == 0) maybe_quit();
  }
};

// Steps over one character and leaves gl_state fit for the character at the new position, so that
// its syntax can be read straight away.
static void advance(intptr_t *charpos, intptr_t *bytepos) {
  inc_both(charpos, bytepos);
  UPDATE_SYNTAX_TABLE_FORWARD(*charpos);
}
// Steps onto the previous character and readies gl_state for it. There must be one: callers check
// against their limit first.
static void step_back(intptr_t *charpos, intptr_t *bytepos) {
  dec_both(charpos, bytepos);
  UPDATE_SYNTAX_TABLE_BACKWARD(*charpos);
}

// Whether the character at CHARPOS is preceded by an odd run of escapes.
static bool char_quoted(intptr_t charpos, intptr_t bytepos) {
  intptr_t pos = charpos, pos_byte = bytepos;
  bool quoted = false;
  while (pos > BEGV) {
    step_back(&pos, &pos_byte);
    if (!quoting_class(SYNTAX(FETCH_CHAR_AS_MULTIBYTE(pos_byte)))) break;
    // Each escape in the run flips the answer. After two backslashes a quotation mark is unquoted,
    // as the first escapes the second; after one or three it is quoted.
    quoted = !quoted;
  }
  // The walk may have moved the valid range to the left of CHARPOS. Both updates together bring it
  // back over CHARPOS, so the caller can go on in either direction.
  UPDATE_SYNTAX_TABLE_BACKWARD(charpos);
  UPDATE_SYNTAX_TABLE_FORWARD(charpos);
  return quoted;
}

// Whether the character before POS may begin a two-character comment ender.
static bool prev_char_comend_first(intptr_t pos, intptr_t pos_byte) {
  intptr_t before = dec_bytepos(pos_byte);
  UPDATE_SYNTAX_TABLE_BACKWARD(pos - 1);
  int c = BUF_MULTIBYTE(current_buffer) ? FETCH_MULTIBYTE_CHAR(before) : FETCH_BYTE(before);
  bool val = SYNTAX_ENTRY_CODE_FLAGS(c) & SYNTAX_FLAG_COMEND_FIRST;
  // The caller still works at POS, so the state is returned there after the look at the character
  // before. POS must be above BEGV.
  UPDATE_SYNTAX_TABLE_FORWARD(pos);
  return val;
}

// Skip a comment body from FROM (just after its starter) towards STOP.  Found:
// *CHARPOS is the ender's last character.  Not found: *CHARPOS is STOP,
// *INCOMMENT the nesting reached and *LAST_SYNTAX the syntax of the last
// character when it may still begin a two-character construct.
static bool forw_comment(intptr_t from, intptr_t from_byte, intptr_t stop, intmax_t nesting, int style, int prev_syntax,
                         intptr_t *charpos_ptr, intptr_t *bytepos_ptr, intmax_t *incomment_ptr, int *last_syntax_ptr) {
  quit_ticker quit;
  int syntax = prev_syntax, code = syntax & 0xff, prev, other;
  // From here on a positive NESTING counts open levels and -1 means a comment that does not nest.
  // Callers may pass 0 for the latter.
  if (nesting <= 0) nesting = -1;
  if (syntax != 0 && from < stop) goto recheck_2char_end;
  for (;;) {
    if (from == stop) {
      *incomment_ptr = nesting;
      *charpos_ptr = from;
      *bytepos_ptr = from_byte;
      *last_syntax_ptr = quoting_class(code) || (syntax & SYNTAX_FLAG_COMEND_FIRST) ||
                                 (nesting > 0 && (syntax & SYNTAX_FLAG_COMSTART_FIRST))
                             ? syntax
                             : SYNTAX_SPENT;
      return false;
    }
    prev = syntax;
    syntax = syntax_word_at(from_byte);
    code = syntax & 0xff;
    // An ender counts only if its style and its nestable flag fit the comment. A nestable one
    // takes off a level and ends the scan when none is left, so at depth 2 the first ender only
    // leads to depth 1.
    if (code == SYNTAX_ENDCOMMENT && SYNTAX_FLAGS_COMMENT_STYLE(syntax, 0) == style &&
        (syntax & SYNTAX_FLAG_COMMENT_NESTED ? nesting > 0 && --nesting == 0 : nesting < 0) &&
        !(comment_end_can_be_escaped && quoting_class(prev & 0xff)))
      break;
    if (code == SYNTAX_COMMENT_FENCE && style == COMMENT_STYLE_FENCE) break;
    if (nesting > 0 && code == SYNTAX_COMMENT && (syntax & SYNTAX_FLAG_COMMENT_NESTED) &&
        SYNTAX_FLAGS_COMMENT_STYLE(syntax, 0) == style)
      nesting++;
    if (comment_end_can_be_escaped && quoting_class(code)) {
      advance(&from, &from_byte);
      // Going back to the top with the escape still in CODE makes the branch for STOP report its
      // syntax, from which the caller learns that the next character is quoted.
      if (from == stop) continue;
      // The quoted character is passed by the step below. Marking its syntax spent keeps it from
      // forming the first half of an ender or a nested starter.
      syntax = code = SYNTAX_SPENT;
    }
    advance(&from, &from_byte);
  recheck_2char_end:
    if (from < stop && (syntax & SYNTAX_FLAG_COMEND_FIRST) &&
        ((other = syntax_word_at(from_byte)) & SYNTAX_FLAG_COMEND_SECOND) &&
        SYNTAX_FLAGS_COMMENT_STYLE(syntax, other) == style &&
        ((syntax | other) & SYNTAX_FLAG_COMMENT_NESTED ? nesting > 0 : nesting < 0)) {
      syntax = SYNTAX_SPENT;
      if (--nesting <= 0) break;
      advance(&from, &from_byte);
    } else if (nesting > 0 && from < stop && (syntax & SYNTAX_FLAG_COMSTART_FIRST) &&
               ((other = syntax_word_at(from_byte)) & SYNTAX_FLAG_COMSTART_SECOND) &&
               SYNTAX_FLAGS_COMMENT_STYLE(other, syntax) == style &&
               ((syntax | other) & SYNTAX_FLAG_COMMENT_NESTED)) {
      advance(&from, &from_byte);
      nesting++;
      syntax = SYNTAX_SPENT;
    }
    quit.tick();
  }
  *charpos_ptr = from;
  *bytepos_ptr = from_byte;
  *last_syntax_ptr = SYNTAX_SPENT;
  return true;
}

// --- Parse state ---

struct parse_state {
  intmax_t depth = 0;
  // -1 outside a string, otherwise the character that closes it, or STRING_STYLE_FENCE for a
  // string opened by a fence.
  int string_terminator = -1;
  // Zero outside a comment, -1 in one that does not nest, otherwise the number of levels open.
  intmax_t comment_nesting = 0;
  int comment_style = 0;
  // Set when the parse stopped right after an escape, so that a continued parse takes the next
  // character as quoted.
  bool quoted = false;
  intmax_t min_depth = 0;
  intptr_t last_sexp_start = -1, enclosing_start = -1, stop_pos = 0, stop_byte = 0, comment_or_string_start = -1;
  // Positions of the open parentheses, the outermost first.
  lisp_object open_paren_starts = Qnil;
  // Syntax of the last character read, kept for a construct that the stop position may have cut in
  // two; SYNTAX_SPENT if there is nothing to carry over.
  int pending_syntax = SYNTAX_SPENT;
};

struct level_entry {
  // The first is where the latest expression on a level begins, finished or not; for a level with
  // a list open inside it, that is the list's opening parenthesis. The second is the beginning of
  // the last one completed. Both are -1 while there is none.
  intptr_t latest_start, finished_start;
};

static void free_level_entries(void *p) { xfree(p); }

// The open levels of one parse: a stack array, moved to the heap (freed by an
// unwind entry, so a quit or error cannot leak it) when lists nest deeper.
struct level_stack {
  static constexpr ptrdiff_t INLINE_LEVELS = 100;
  level_entry inline_entries[INLINE_LEVELS];
  // BASE points into the object itself until the first growth, so a level_stack must not be
  // copied: the copy would go on using the array of the original.
  level_entry *base = inline_entries;
  ptrdiff_t capacity = INLINE_LEVELS, top = 0, unwind_depth = -1;

  level_stack() { base[0] = {-1, -1}; }
  level_entry &cur() { return base[top]; }
  void up() {
    if (++top == capacity) grow();
    base[top] = {-1, -1};
  }
  void down() {
    // Surplus closing parentheses leave the stack at its bottom level, while the parser's own
    // depth goes on below zero.
    if (top > 0) top--;
  }
  void grow() {
    ptrdiff_t n = capacity * 2;
    if (base == inline_entries) {
      auto *p = static_cast<level_entry *>(xmalloc(n * sizeof(level_entry)));
      memcpy(p, inline_entries, sizeof inline_entries);
      base = p;
      // The depth is noted before the entry is pushed, so that release can undo exactly from
      // there. The entry is made only on the first move to the heap; later growth reuses it.
      unwind_depth = specpdl_depth();
      record_unwind_protect_ptr(free_level_entries, p);
    } else {
      base = static_cast<level_entry *>(xrealloc(base, n * sizeof *base));
      // The block may have moved, so the unwind entry has to be given the new address, or it would
      // free the old one.
      set_unwind_protect_ptr(unwind_depth, free_level_entries, base);
    }
    capacity = n;
  }
  // There is no destructor, so the parser must call this on its way out. Unbinding runs the entry
  // that frees the heap block; with the inline array there is nothing to do.
  void release() {
    if (unwind_depth >= 0) unbind_to(unwind_depth, Qnil);
  }
};

// Whether the character before (syntax PREV_SYNTAX, at PREV_POS) and the one at
// FROM_BYTE start a comment; if so the comment is recorded in STATE.
static bool in_2char_comment_start(parse_state *state, int prev_syntax, intptr_t prev_pos, intptr_t from_byte) {
  // The state is written only once both characters are known to fit, so a false result leaves it
  // as it was. The caller must have checked that there is a character at FROM_BYTE within its
  // limit.
  if (!(prev_syntax & SYNTAX_FLAG_COMSTART_FIRST)) return false;
  lisp_object entry = syntax_property_entry(FETCH_CHAR_AS_MULTIBYTE(from_byte), true);
  if (!CONSP(entry)) return false;
  int syntax = syntax_entry_code(entry);
  if (!(syntax & SYNTAX_FLAG_COMSTART_SECOND)) return false;
  state->comment_style = SYNTAX_FLAGS_COMMENT_STYLE(syntax, prev_syntax);
  state->comment_nesting = (syntax | prev_syntax) & SYNTAX_FLAG_COMMENT_NESTED ? 1 : -1;
  state->comment_or_string_start = prev_pos;
  return true;
}

// Parse from FROM to END starting in STATE, and rewrite STATE for the stop position.
static void scan_sexps_forward(parse_state *state, intptr_t from, intptr_t from_byte, intptr_t end,
                               intmax_t targetdepth, bool stopbefore, int commentstop) {
  quit_ticker quit;
  level_stack levels;
  intptr_t started = from, prev_from = from, prev_from_byte = from_byte, out_charpos, out_bytepos;
  int prev_from_syntax, prev_prev_from_syntax = 0, code, c, c_code;
  bool start_quoted, nofence = true, found;
  intmax_t depth, mindepth;
  lisp_object entry;

  if (from > BEGV) {
    prev_from = from - 1;
    prev_from_byte = dec_bytepos(from_byte);
  }
  maybe_quit();
  depth = state->depth;
  start_quoted = state->quoted;
  prev_from_syntax = state->pending_syntax;
  // The open levels are rebuilt from the old state: for the list (3 10), level 0 gets its latest
  // start at 3, level 1 at 10, and level 2 becomes the current one.
  for (lisp_object tem = state->open_paren_starts; CONSP(tem); tem = XCDR(tem)) {
    if (FIXNUMP(XCAR(tem))) levels.cur().latest_start = XFIXNUM(XCAR(tem));
    levels.up();
  }
  state->quoted = false;
  mindepth = depth;
  SETUP_SYNTAX_TABLE(from, 1);

  auto consume = [&] {
    prev_from = from;
    prev_from_byte = from_byte;
    // The syntax of two characters back is kept, so that a stop before an expression can undo the
    // last step and still report the right pending syntax.
    prev_prev_from_syntax = prev_from_syntax;
    prev_from_syntax = syntax_word_at(from_byte);
    inc_both(&from, &from_byte);
    // At END there is no further character to read, so the state is not moved there.
    if (from < end) UPDATE_SYNTAX_TABLE_FORWARD(from);
  };
  // The second character of a comment starter, its role now spent.
  auto take_second = [&] {
    consume();
    prev_from_syntax = SYNTAX_SPENT;
  };

  // An earlier parse can have stopped inside a comment, inside a string or after an escape. Each
  // case enters the loop below at the label where such a parse would have gone on.
  if (state->comment_nesting != 0) goto startincomment;
  if (state->string_terminator >= 0) {
    nofence = state->string_terminator != STRING_STYLE_FENCE;
    if (start_quoted) goto startquotedinstring;
    goto startinstring;
  }
  if (start_quoted) goto startquoted;
  // The old state may have ended on the first half of a comment starter. In a fresh parse the
  // pending syntax is spent, so a character before FROM is not taken for one.
  if (from < end && in_2char_comment_start(state, prev_from_syntax, prev_from, from_byte)) {
    take_second();
    goto atcomment;
  }

  while (from < end) {
    consume();
    // The two-character starter has to be tried before the class is looked at, since its first
    // character, such as `/', is usually punctuation or a symbol constituent by itself.
    if (from < end && in_2char_comment_start(state, prev_from_syntax, prev_from, from_byte)) {
      take_second();
      goto atcomment;
    }
    if (prev_from_syntax & SYNTAX_FLAG_PREFIX) continue;
    code = prev_from_syntax & 0xff;
    switch (code) {
      case SYNTAX_ESCAPE:
      case SYNTAX_CHARQUOTE:
        if (stopbefore) goto stop;
        levels.cur().latest_start = prev_from;
      startquoted:
        // The text ends after an escape. Nothing follows that it could quote, so the fact is
        // recorded for the parse that continues here.
        if (from == end) goto endquoted;
        consume();
        goto symstarted;
      case SYNTAX_WORD:
      case SYNTAX_SYMBOL:
        if (stopbefore) goto stop;
        levels.cur().latest_start = prev_from;
      symstarted:
        while (from < end) {
          if (in_2char_comment_start(state, prev_from_syntax, prev_from, from_byte)) {
            take_second();
            goto atcomment;
          }
          switch (SYNTAX(FETCH_CHAR_AS_MULTIBYTE(from_byte))) {
            case SYNTAX_ESCAPE:
            case SYNTAX_CHARQUOTE:
              consume();
              if (from == end) goto endquoted;
              consume();
              break;
            case SYNTAX_WORD:
            case SYNTAX_SYMBOL:
            case SYNTAX_PREFIX:
              consume();
              break;
            default:
              goto symdone;
          }
          quit.tick();
        }
      symdone:
        // The atom is complete, so its start becomes the level's last finished expression.
        levels.cur().finished_start = levels.cur().latest_start;
        break;
      case SYNTAX_COMMENT_FENCE:
        state->comment_style = COMMENT_STYLE_FENCE;
        state->comment_nesting = -1;
        state->comment_or_string_start = prev_from;
        goto atcomment;
      case SYNTAX_COMMENT:
        state->comment_style = SYNTAX_FLAGS_COMMENT_STYLE(prev_from_syntax, 0);
        state->comment_nesting = prev_from_syntax & SYNTAX_FLAG_COMMENT_NESTED ? 1 : -1;
        state->comment_or_string_start = prev_from;
      atcomment:
        // With COMMENTSTOP the parse ends just inside the comment, with its style, nesting and
        // start already recorded in the state.
        if (commentstop != 0) goto done;
      startincomment:
        // An unfinished comment leaves the nesting reached and the last syntax directly in the
        // parser's variables, which is how a later parse can resume in the middle of it.
        found = forw_comment(from, from_byte, end, state->comment_nesting, state->comment_style,
                             from == BEGV ? 0 : prev_from_syntax, &out_charpos, &out_bytepos, &state->comment_nesting,
                             &prev_from_syntax);
        from = out_charpos;
        from_byte = out_bytepos;
        if (!found) {
          if (quoting_class(prev_from_syntax & 0xff)) goto endquoted;
          goto done;
        }
        consume();
        state->comment_nesting = 0;
        state->comment_style = 0;
        prev_from_syntax = SYNTAX_SPENT;
        if (commentstop == -1) goto done;
        break;
      case SYNTAX_OPEN:
        if (stopbefore) goto stop;
        depth++;
        // The parenthesis is recorded on the outer level before a new level is opened; the closing
        // one finds it there again.
        levels.cur().latest_start = prev_from;
        levels.up();
        if (depth == targetdepth) goto done;
        break;
      case SYNTAX_CLOSE:
        depth--;
        if (depth < mindepth) mindepth = depth;
        levels.down();
        // Back on the outer level, the latest start is the parenthesis that opened the list just
        // closed, so the whole list becomes the last finished expression.
        levels.cur().finished_start = levels.cur().latest_start;
        if (depth == targetdepth) goto done;
        break;
      case SYNTAX_STRING:
      case SYNTAX_STRING_FENCE:
        state->comment_or_string_start = from - 1;
        if (stopbefore) goto stop;
        levels.cur().latest_start = prev_from;
        state->string_terminator =
            code == SYNTAX_STRING ? FETCH_CHAR_AS_MULTIBYTE(prev_from_byte) : STRING_STYLE_FENCE;
        if (commentstop == -1) goto done;
      startinstring:
        nofence = state->string_terminator != STRING_STYLE_FENCE;
        for (;;) {
          // A string that is still open at END keeps its terminator in the state, and that marks
          // the stop position as inside a string.
          if (from >= end) goto done;
          c = FETCH_CHAR_AS_MULTIBYTE(from_byte);
          entry = syntax_property_entry(c, true);
          c_code = CONSP(entry) ? syntax_entry_code(entry) & 0xff : 0;
          // An ordinary string ends at its own opening character, and only if that has string
          // syntax at this place, so a property can take the role from a quotation mark. A string
          // opened by a fence ends at any character of the fence class.
          if (nofence && c == state->string_terminator && c_code == SYNTAX_STRING) break;
          if (c_code == SYNTAX_STRING_FENCE && !nofence) break;
          if (quoting_class(c_code)) {
            consume();
          startquotedinstring:
            if (from >= end) goto endquoted;
          }
          consume();
          quit.tick();
        }
        state->string_terminator = -1;
        levels.cur().finished_start = levels.cur().latest_start;
        consume();
        if (commentstop == -1) goto done;
        break;
      default:
        break;
    }
    quit.tick();
  }
  goto done;

stop:
  // The start of an expression has already been consumed when STOPBEFORE is acted on, so the
  // position and the pending syntax go back by one character.
  from = prev_from;
  from_byte = prev_from_byte;
  prev_from_syntax = prev_prev_from_syntax;
  goto done;
endquoted:
  state->quoted = true;
done:
  state->depth = depth;
  state->min_depth = mindepth;
  state->last_sexp_start = levels.cur().finished_start;
  state->enclosing_start = levels.top == 0 ? -1 : levels.base[levels.top - 1].latest_start;
  state->stop_pos = from;
  state->stop_byte = from_byte;
  state->open_paren_starts = Qnil;
  // Consing from the innermost level outwards puts the outermost parenthesis at the head, the
  // order in which the set-up above reads the list.
  for (ptrdiff_t i = levels.top - 1; i >= 0; i--)
    state->open_paren_starts = Fcons(make_fixnum(levels.base[i].latest_start), state->open_paren_starts);
  state->pending_syntax =
      (prev_from_syntax & (SYNTAX_FLAG_COMSTART_FIRST | SYNTAX_FLAG_COMEND_FIRST)) || state->quoted ? prev_from_syntax
                                                                                                    : SYNTAX_SPENT;
  // Long parses are charged to the redisplay budget when there is one, about one tick for ten
  // characters: 250 characters cost 26.
  if (max_redisplay_ticks > 0 && from > started) update_redisplay_ticks(int((from - started) / 10 + 1), nullptr);
  levels.release();
}

// Read a parse state handed back by Lisp; nil is the initial state.
static void internalize_parse_state(lisp_object external, parse_state *state) {
  *state = parse_state();
  if (NILP(external)) return;
  lisp_object tem = Fcar(external);
  state->depth = FIXNUMP(tem) ? XFIXNUM(tem) : 0;
  // The elements are read by place: 3 is the string, 4 the comment, 5 the quoted mark, 7 the
  // style, 8 the start of comment or string, 9 the open parentheses and 10 the pending syntax. The
  // cdr of nil is nil, so a shorter list reads as nil for what it lacks. Any change here must be
  // made in externalize_parse_state too.
  external = Fcdr(Fcdr(Fcdr(external)));
  tem = Fcar(external);
  state->string_terminator = NILP(tem) ? -1 : CHARACTERP(tem) ? int(XFIXNUM(tem)) : STRING_STYLE_FENCE;
  external = Fcdr(external);
  tem = Fcar(external);
  state->comment_nesting = NILP(tem) ? 0 : FIXNUMP(tem) ? XFIXNUM(tem) : -1;
  external = Fcdr(external);
  state->quoted = !NILP(Fcar(external));
  // The minimum depth is passed over, because each parse starts it anew from its own starting
  // depth.
  external = Fcdr(Fcdr(external));
  tem = Fcar(external);
  state->comment_style = NILP(tem)                                                          ? 0
                         : RANGED_FIXNUMP(0, tem, COMMENT_STYLE_FENCE) ? int(XFIXNUM(tem))
                                                                       : COMMENT_STYLE_FENCE;
  external = Fcdr(external);
  tem = Fcar(external);
  state->comment_or_string_start = FIXNUMP(tem) ? XFIXNUM(tem) : -1;
  external = Fcdr(external);
  state->open_paren_starts = Fcar(external);
  external = Fcdr(external);
  tem = Fcar(external);
  // Anything but a plausible syntax word reads as spent.
  state->pending_syntax = RANGED_FIXNUMP(0, tem, INT_MAX) ? int(XFIXNUM(tem)) : SYNTAX_SPENT;
}

static lisp_object position_or_nil(intptr_t pos) { return pos < 0 ? Qnil : make_fixnum(pos); }

static lisp_object externalize_parse_state(const parse_state &s) {
  lisp_object instring = s.string_terminator < 0                     ? Qnil
                         : s.string_terminator == STRING_STYLE_FENCE ? Qt
                                                                     : make_fixnum(s.string_terminator);
  lisp_object incomment = s.comment_nesting == 0 ? Qnil : s.comment_nesting < 0 ? Qt : make_fixnum(s.comment_nesting);
  lisp_object style = s.comment_style == 0                     ? Qnil
                      : s.comment_style == COMMENT_STYLE_FENCE ? Qsyntax_table
                                                               : make_fixnum(s.comment_style);
  // The start of a comment or string is given only while the parse is inside one; the field may
  // hold an older start otherwise.
  lisp_object elems[] = {make_fixnum(s.depth),
                         position_or_nil(s.enclosing_start),
                         position_or_nil(s.last_sexp_start),
                         instring,
                         incomment,
                         s.quoted ? Qt : Qnil,
                         make_fixnum(s.min_depth),
                         style,
                         s.string_terminator >= 0 || s.comment_nesting != 0 ? make_fixnum(s.comment_or_string_start)
                                                                            : Qnil,
                         s.open_paren_starts,
                         s.pending_syntax == SYNTAX_SPENT ? Qnil : make_fixnum(s.pending_syntax)};
  lisp_object result = Qnil;
  for (ptrdiff_t i = ptrdiff_t(sizeof elems / sizeof *elems) - 1; i >= 0; i--) result = Fcons(elems[i], result);
  return result;
}

DEFUN("parse-partial-sexp", Fparse_partial_sexp, Sparse_partial_sexp, 2, 6, 0,
      "Parse from FROM to TO and return the parse state there; point is left where\n"
      "the parse stopped.  TARGETDEPTH stops at that depth, STOPBEFORE before the\n"
      "start of a sexp, OLDSTATE continues an earlier parse, COMMENTSTOP non-nil\n"
      "after a comment start (`syntax-table': also after comment and string\n"
      "boundaries).  The state is (DEPTH INNERMOST-START LAST-SEXP-START\n"
      "IN-STRING IN-COMMENT QUOTED MIN-DEPTH COMMENT-STYLE COMMENT-OR-STRING-START\n"
      "OPEN-PARENS PENDING-SYNTAX).")
(lisp_object from, lisp_object to, lisp_object targetdepth, lisp_object stopbefore, lisp_object oldstate,
 lisp_object commentstop) {
  // Stands for no target, as a depth that counting parentheses will not reach.
  intmax_t target = INTMAX_MIN;
  if (!NILP(targetdepth)) {
    CHECK_FIXNUM(targetdepth);
    target = XFIXNUM(targetdepth);
  }
  // Tested before validate_region, which would put two reversed positions in order and so hide the
  // mistake.
  if (fix_position(to) < fix_position(from)) error("End position is smaller than start position");
  validate_region(&from, &to);
  parse_state state;
  internalize_parse_state(oldstate, &state);
  intptr_t start = XFIXNUM(from);
  scan_sexps_forward(&state, start, CHAR_TO_BYTE(start), XFIXNUM(to), target, !NILP(stopbefore),
                     NILP(commentstop) ? 0 : EQ(commentstop, Qsyntax_table) ? -1 : 1);
  set_point_both(state.stop_pos, state.stop_byte);
  return externalize_parse_state(state);
}

// --- Backward over a comment ---

// The last safe-position search, reused while the buffer is unchanged.  The
// buffer is held as an object (protected from collection) so that a buffer
// made later at the same address cannot take over its entry.
static lisp_object find_start_buffer;
// An entry holds for one buffer, one start of the accessible portion and one modification count.
// The byte position must be changed together with find_start_value, since back_comment reads the
// two as a pair.
static intptr_t find_start_modiff, find_start_begv, find_start_pos, find_start_value, find_start_value_byte;

// A position at or before POS from which a forward parse starts outside any string or comment.
static intptr_t locate_defun_start(intptr_t pos, intptr_t pos_byte) {
  // The old answer also serves a little past the place it was found for, at the cost of a somewhat
  // longer parse. If the search for 5000 gave 4200, it is reused for positions from 4200 to 6000.
  if (BUFFERP(find_start_buffer) && XBUFFER(find_start_buffer) == current_buffer && pos <= find_start_pos + 1000 && pos >= find_start_value &&
      BEGV == find_start_begv && MODIFF == find_start_modiff)
    return find_start_value;

  if (!NILP(Vcomment_use_syntax_ppss)) {
    intptr_t modiffs = CHARS_MODIFF, opoint = PT, opoint_byte = PT_BYTE;
    lisp_object ppss = call1(Qsyntax_ppss, make_fixnum(pos));
    if (modiffs != CHARS_MODIFF) error("syntax-ppss modified the buffer!");
    temp_set_point_both(current_buffer, opoint, opoint_byte);
    // Eight steps lead to the element with the start of the enclosing comment or string. If that
    // is nil, the position itself lies outside both and serves as the starting place.
    for (int i = 0; i < 8 && CONSP(ppss); i++) ppss = XCDR(ppss);
    lisp_object boc = CONSP(ppss) ? XCAR(ppss) : Qnil;
    // A start from Lisp is trusted only inside the text it can describe.
    if (FIXNUMP(boc) && BEGV <= XFIXNUM(boc) && XFIXNUM(boc) <= pos) {
      find_start_value = XFIXNUM(boc);
      find_start_value_byte = CHAR_TO_BYTE(find_start_value);
    } else {
      find_start_value = pos;
      find_start_value_byte = pos_byte;
    }
  } else if (!open_paren_in_column_0_is_defun_start) {
    find_start_value = BEGV;
    find_start_value_byte = BEGV_BYTE;
  } else {
    intptr_t opoint = PT, opoint_byte = PT_BYTE;
    // Going by the convention about column 0, the search visits the starts of lines backwards, and
    // ends at BEGV if none begins with an opening parenthesis.
    scan_newline(pos, pos_byte, BEGV, BEGV_BYTE, -1, true);
    syntax_reset_to_buffer_table();
    while (PT > BEGV) {
      // The plain buffer table is asked first, as that is cheap. Only a line that seems to fit
      // pays for a set-up with properties, which may show that the parenthesis has another role
      // there.
      if (SYNTAX(FETCH_CHAR_AS_MULTIBYTE(PT_BYTE)) == SYNTAX_OPEN) {
        SETUP_SYNTAX_TABLE(PT + 1, -1);
        if (SYNTAX(FETCH_CHAR_AS_MULTIBYTE(PT_BYTE)) == SYNTAX_OPEN) break;
        syntax_reset_to_buffer_table();
      }
      scan_newline(PT, PT_BYTE, BEGV, BEGV_BYTE, -2, true);
    }
    find_start_value = PT;
    find_start_value_byte = PT_BYTE;
    temp_set_point_both(current_buffer, opoint, opoint_byte);
  }
  find_start_buffer = Fcurrent_buffer();
  find_start_modiff = MODIFF;
  find_start_begv = BEGV;
  find_start_pos = pos;
  return find_start_value;
}

// From the comment ender at FROM, find where its comment starts, never looking
// before STOP.  Found: *CHARPOS is the first character of the starter.
static bool back_comment(intptr_t from, intptr_t from_byte, intptr_t stop, bool comnested, int comstyle,
                         intptr_t *charpos_ptr, intptr_t *bytepos_ptr) {
  quit_ticker quit;
  int string_style = -1, syntax = 0, prev, c, code;
  bool string_lossage = false, comment_lossage = false;
  // COMMENT_END is the first character of the ender. It is kept as the answer for failure and as
  // the end of the forward parse at lossage.
  intptr_t comment_end = from, comment_end_byte = from_byte, comstart_pos = 0, comstart_byte = 0, nesting = 1;

  while (from != stop) {
    step_back(&from, &from_byte);
    prev = syntax;
    c = FETCH_CHAR_AS_MULTIBYTE(from_byte);
    syntax = SYNTAX_ENTRY_CODE_FLAGS(c);
    code = syntax & 0xff;
    bool com2start = (syntax & SYNTAX_FLAG_COMSTART_FIRST) && (prev & SYNTAX_FLAG_COMSTART_SECOND) &&
                     SYNTAX_FLAGS_COMMENT_STYLE(prev, syntax) == comstyle &&
                     bool((prev | syntax) & SYNTAX_FLAG_COMMENT_NESTED) == comnested;
    bool com2end = (syntax & SYNTAX_FLAG_COMEND_FIRST) && (prev & SYNTAX_FLAG_COMEND_SECOND);
    bool comstart = com2start || code == SYNTAX_COMMENT;

    // This character may instead close a delimiter that begins one earlier.
    if (from > stop && (comstart || com2end)) {
      UPDATE_SYNTAX_TABLE_BACKWARD(from - 1);
      int next = syntax_word_at(dec_bytepos(from_byte));
      if (((comstart || comnested) && (syntax & SYNTAX_FLAG_COMEND_SECOND) && (next & SYNTAX_FLAG_COMEND_FIRST)) ||
          ((com2end || comnested) && (syntax & SYNTAX_FLAG_COMSTART_SECOND) &&
           SYNTAX_FLAGS_COMMENT_STYLE(syntax, prev) == comstyle && (next & SYNTAX_FLAG_COMSTART_FIRST)))
        goto lossage;
    }
    // A pair that could both start and end a comment is taken as a starter as long as none has
    // been found.
    if (com2start && comstart_pos == 0) com2end = false;
    if (com2end)
      code = SYNTAX_ENDCOMMENT;
    else if (com2start)
      code = SYNTAX_COMMENT;
    else if (code == SYNTAX_COMMENT && (SYNTAX_FLAGS_COMMENT_STYLE(syntax, 0) != comstyle ||
                                        bool(syntax & SYNTAX_FLAG_COMMENT_NESTED) != comnested))
      continue;
    // Quoted characters have no role as delimiters. For an ender this holds only if the buffer
    // lets enders be escaped.
    if ((comment_end_can_be_escaped || code != SYNTAX_ENDCOMMENT) && char_quoted(from, from_byte)) continue;

    switch (code) {
      case SYNTAX_STRING:
      case SYNTAX_STRING_FENCE:
      case SYNTAX_COMMENT_FENCE: {
        // Quote parity: an open string between here and the comment end makes a starter suspect.
        int k = code == SYNTAX_STRING ? c : code == SYNTAX_STRING_FENCE ? STRING_STYLE_FENCE : COMMENT_STYLE_FENCE;
        // The first delimiter seen opens, the same one again closes, and a different one in
        // between means that the order of strings cannot be known from this side.
        if (string_style == -1)
          string_style = k;
        else if (string_style == k)
          string_style = -1;
        else
          string_lossage = true;
        break;
      }
      case SYNTAX_COMMENT:
        // The starter lies behind an odd number of string delimiters or a comment of another kind,
        // so it may be mere text inside one of these.
        if (string_style != -1 || comment_lossage || string_lossage) goto lossage;
        if (!comnested) {
          // Each earlier starter replaces the later one, so that the first after the previous
          // comment remains.
          comstart_pos = from;
          comstart_byte = from_byte;
        } else if (--nesting <= 0) {
          *charpos_ptr = from;
          *bytepos_ptr = from_byte;
          return true;
        }
        break;
      case SYNTAX_ENDCOMMENT:
        if (SYNTAX_FLAGS_COMMENT_STYLE(syntax, 0) == comstyle &&
            bool((com2end && (prev & SYNTAX_FLAG_COMMENT_NESTED)) || (syntax & SYNTAX_FLAG_COMMENT_NESTED)) ==
                comnested) {
          if (!comnested) goto loop_done;
          nesting++;
        } else if (comstart_pos != 0 || c != '\n')
          comment_lossage = true;
        break;
      case SYNTAX_OPEN:
        // By the column 0 convention a comment cannot reach back over the beginning of a defun, so
        // the search ends here.
        if (open_paren_in_column_0_is_defun_start && NILP(Vcomment_use_syntax_ppss) &&
            (from == stop || (from > BEGV && FETCH_BYTE(dec_bytepos(from_byte)) == '\n')))
          goto loop_done;
        break;
      default:
        break;
    }
    quit.tick();
  }
loop_done:
  if (comstart_pos == 0) {
    *charpos_ptr = comment_end;
    *bytepos_ptr = comment_end_byte;
    UPDATE_SYNTAX_TABLE_FORWARD(comment_end);
    return false;
  }
  *charpos_ptr = comstart_pos;
  *bytepos_ptr = comstart_byte;
  UPDATE_SYNTAX_TABLE_FORWARD(std::max(comstart_pos - 1, BEGV));
  return true;

lossage : {
  // Backwards the text is ambiguous: parse forward from a safe position.
  intptr_t defun_start = locate_defun_start(comment_end, comment_end_byte), defun_start_byte = find_start_value_byte;
  // A start at BEGV makes every such call parse the buffer from its beginning. The first parse
  // from there therefore also yields a later starting place to remember.
  bool adjusted = defun_start > BEGV;
  do {
    parse_state state;
    scan_sexps_forward(&state, defun_start, defun_start_byte, comment_end, INTMAX_MIN, false, 0);
    defun_start = comment_end;
    if (!adjusted) {
      adjusted = true;
      // The outermost open parenthesis, or else the start of the last finished expression, lies
      // outside strings and comments, so later calls can begin their parse from it.
      if (CONSP(state.open_paren_starts) && FIXNUMP(XCAR(state.open_paren_starts)))
        find_start_value = XFIXNUM(XCAR(state.open_paren_starts));
      else if (state.last_sexp_start >= 0)
        find_start_value = state.last_sexp_start;
      find_start_value_byte = CHAR_TO_BYTE(find_start_value);
    }
    // The parse ended at the ender. If it is inside a comment of the kind wanted there, that
    // comment's start is the answer.
    if (state.comment_nesting == (comnested ? 1 : -1) && state.comment_style == comstyle)
      from = state.comment_or_string_start;
    else {
      from = comment_end;
      if (state.comment_nesting != 0) {
        // Ours may be nested in that comment: parse again from inside it.
        defun_start = state.comment_or_string_start + 2;
        if (defun_start < comment_end) defun_start_byte = CHAR_TO_BYTE(defun_start);
      }
    }
    quit.tick();
  } while (defun_start < comment_end);
  *charpos_ptr = from;
  *bytepos_ptr = CHAR_TO_BYTE(from);
  UPDATE_SYNTAX_TABLE_FORWARD(std::max(from - 1, BEGV));
  return from != comment_end;
}
}

DEFUN("forward-comment", Fforward_comment, Sforward_comment, 1, 1, 0,
      "Move point forward over COUNT comments and the whitespace between them\n"
      "(backward when COUNT is negative).  Return t if all were crossed, else nil\n"
      "with point where the scan stopped.")
(lisp_object count) {
  CHECK_FIXNUM(count);
  intmax_t count1 = XFIXNUM(count);
  intptr_t stop = count1 > 0 ? ZV : BEGV, from = PT, from_byte = PT_BYTE, out_charpos, out_bytepos, ini, ini_byte;
  int c, syntax, other, code, comstyle, last_syntax;
  bool comnested, quoted, found, two_char_ender;
  intmax_t nesting;
  quit_ticker quit;

  SETUP_SYNTAX_TABLE(from, count1);
  while (count1 > 0) {
    do {
      if (from == stop) {
        set_point_both(from, from_byte);
        return Qnil;
      }
      c = FETCH_CHAR_AS_MULTIBYTE(from_byte);
      syntax = SYNTAX_ENTRY_CODE_FLAGS(c);
      code = syntax & 0xff;
      comstyle = SYNTAX_FLAGS_COMMENT_STYLE(syntax, 0);
      comnested = syntax & SYNTAX_FLAG_COMMENT_NESTED;
      advance(&from, &from_byte);
      // A starter of two characters is recognised before the class is considered, and both are
      // passed. In the other cases exactly one character has been passed, which is what the single
      // step back below relies on.
      if (from < stop && (syntax & SYNTAX_FLAG_COMSTART_FIRST) &&
          ((other = syntax_word_at(from_byte)) & SYNTAX_FLAG_COMSTART_SECOND)) {
        code = SYNTAX_COMMENT;
        comstyle = SYNTAX_FLAGS_COMMENT_STYLE(other, syntax);
        comnested = comnested || (other & SYNTAX_FLAG_COMMENT_NESTED);
        advance(&from, &from_byte);
      }
      quit.tick();
    } while (code == SYNTAX_WHITESPACE || (code == SYNTAX_ENDCOMMENT && c == '\n'));

    if (code == SYNTAX_COMMENT_FENCE)
      comstyle = COMMENT_STYLE_FENCE;
    else if (code != SYNTAX_COMMENT) {
      dec_both(&from, &from_byte);
      set_point_both(from, from_byte);
      return Qnil;
    }
    // The previous syntax is given as 0, so that a character of the starter cannot at the same
    // time be half of the ender.
    found = forw_comment(from, from_byte, stop, comnested, comstyle, 0, &out_charpos, &out_bytepos, &nesting,
                         &last_syntax);
    from = out_charpos;
    from_byte = out_bytepos;
    if (!found) {
      set_point_both(from, from_byte);
      return Qnil;
    }
    // forw_comment stops on the ender's last character; this step takes the scan past it.
    advance(&from, &from_byte);
    count1--;
  }

  while (count1 < 0) {
    for (;;) {
      // At the beginning no more comments can be crossed, so point is left there and the answer is
      // nil.
      if (from <= stop) {
        set_point_both(BEGV, BEGV_BYTE);
        return Qnil;
      }
      step_back(&from, &from_byte);
      quoted = char_quoted(from, from_byte);
      two_char_ender = false;
      c = FETCH_CHAR_AS_MULTIBYTE(from_byte);
      syntax = SYNTAX_ENTRY_CODE_FLAGS(c);
      code = syntax & 0xff;
      comstyle = code == SYNTAX_ENDCOMMENT ? SYNTAX_FLAGS_COMMENT_STYLE(syntax, 0) : 0;
      comnested = syntax & SYNTAX_FLAG_COMMENT_NESTED;
      // For an ender of two characters FROM moves to the first of them, where back_comment expects
      // to begin, and the style is read with that first character as the leading argument. An
      // escape before it takes away its role.
      if (from > stop && (syntax & SYNTAX_FLAG_COMEND_SECOND) && prev_char_comend_first(from, from_byte) &&
          !char_quoted(from - 1, dec_bytepos(from_byte))) {
        step_back(&from, &from_byte);
        two_char_ender = true;
        code = SYNTAX_ENDCOMMENT;
        other = syntax_word_at(from_byte);
        comstyle = SYNTAX_FLAGS_COMMENT_STYLE(other, syntax);
        comnested = comnested || (other & SYNTAX_FLAG_COMMENT_NESTED);
      }

      if (code == SYNTAX_COMMENT_FENCE) {
        ini = from;
        ini_byte = from_byte;
        found = false;
        // A fence carries no direction, so the nearest unquoted one before it is taken as the
        // start. If there is none, the position is restored and the scan stops behind this fence.
        while (from > stop) {
          step_back(&from, &from_byte);
          if (SYNTAX(FETCH_CHAR_AS_MULTIBYTE(from_byte)) == SYNTAX_COMMENT_FENCE && !char_quoted(from, from_byte)) {
            found = true;
            break;
          }
          quit.tick();
        }
        if (found) break;
        from = ini;
        from_byte = ini_byte;
        goto leave;
      } else if (code == SYNTAX_ENDCOMMENT) {
        found = (!quoted || !comment_end_can_be_escaped) &&
                back_comment(from, from_byte, stop, comnested, comstyle, &out_charpos, &out_bytepos);
        if (found) {
          from = out_charpos;
          from_byte = out_bytepos;
          break;
        }
        if (c == '\n') continue;  // a newline that ends no comment is whitespace
        // Past a two-character ender as a whole (its own class is read again
        // nowhere: the property state has moved since).
        if (two_char_ender) inc_both(&from, &from_byte);
        goto leave;
      } else if (code != SYNTAX_WHITESPACE || quoted) {
      leave:
        // FROM is on the character that stopped the scan, and point belongs after it.
        inc_both(&from, &from_byte);
        set_point_both(from, from_byte);
        return Qnil;
      }
      quit.tick();
    }
    count1++;
  }
  set_point_both(from, from_byte);
  return Qt;
}

// --- Lists and expressions ---

[[noreturn]] static void scan_error(const char *message, intptr_t last_good, intptr_t from) {
  // The signal carries two positions: the last one at the outermost level reached, where the
  // trouble begins, and the place where the scan gave up.
  xsignal3(Qscan_error, build_string(message), make_fixnum(last_good), make_fixnum(from));
}
static const char unbalanced[] = "Unbalanced parentheses", premature[] = "Containing expression ends prematurely";

// From FROM over COUNT lists (SEXPFLAG: balanced expressions), ending DEPTH
// levels up (down when negative): the position reached, or nil at the edge.
static lisp_object scan_lists(intptr_t from0, intmax_t count, intmax_t depth, bool sexpflag) {
  quit_ticker quit;
  intptr_t stop = count > 0 ? ZV : BEGV, last_good = from0, from = std::clamp(from0, BEGV, ZV), from_byte,
           out_charpos, out_bytepos;
  // MIN_DEPTH is the lowest level that the scan may visit. With DEPTH 0 a closing parenthesis met
  // first gives -1 and an error; with DEPTH 1 it gives 0 and ends the scan; with DEPTH -1 an
  // opening one ends it.
  intmax_t min_depth = depth <= 0 ? depth : 0, nesting;
  bool mathexit = false, comnested, prefix, found,
       multibyte_symbol_p = sexpflag && multibyte_syntax_as_symbol;
  int c, syntax, code, comstyle, other, last_syntax, stringterm, c_code;

  from_byte = CHAR_TO_BYTE(from);
  maybe_quit();
  SETUP_SYNTAX_TABLE(from, count);
  while (count > 0) {
    while (from < stop) {
      quit.tick();
      UPDATE_SYNTAX_TABLE_FORWARD(from);
      c = FETCH_CHAR_AS_MULTIBYTE(from_byte);
      syntax = SYNTAX_ENTRY_CODE_FLAGS(c);
      code = syntax_multibyte(c, multibyte_symbol_p);
      comnested = syntax & SYNTAX_FLAG_COMMENT_NESTED;
      comstyle = SYNTAX_FLAGS_COMMENT_STYLE(syntax, 0);
      prefix = syntax & SYNTAX_FLAG_PREFIX;
      // Recorded only at the lowest level, so that an error points to the start of the outermost
      // expression left open and not to something deep inside it.
      if (depth == min_depth) last_good = from;
      advance(&from, &from_byte);
      if (from < stop && (syntax & SYNTAX_FLAG_COMSTART_FIRST) &&
          ((other = syntax_word_at(from_byte)) & SYNTAX_FLAG_COMSTART_SECOND) && parse_sexp_ignore_comments) {
        code = SYNTAX_COMMENT;
        comstyle = SYNTAX_FLAGS_COMMENT_STYLE(other, syntax);
        comnested = comnested || (other & SYNTAX_FLAG_COMMENT_NESTED);
        advance(&from, &from_byte);
      }
      // Prefix characters neither begin nor end an expression going forwards; the one that follows
      // decides.
      if (prefix) continue;
      switch (code) {
        case SYNTAX_ESCAPE:
        case SYNTAX_CHARQUOTE:
          if (from == stop) scan_error(unbalanced, last_good, from);
          advance(&from, &from_byte);
          [[fallthrough]];
        case SYNTAX_WORD:
        case SYNTAX_SYMBOL:
          // Words and symbols matter only when whole expressions are counted and none is open.
          // Inside a list, or when counting lists, they are passed a character at a time.
          if (depth != 0 || !sexpflag) break;
          while (from < stop) {
            quit.tick();
            UPDATE_SYNTAX_TABLE_FORWARD(from);
            switch (syntax_multibyte(FETCH_CHAR_AS_MULTIBYTE(from_byte), multibyte_symbol_p)) {
              case SYNTAX_ESCAPE:
              case SYNTAX_CHARQUOTE:
                advance(&from, &from_byte);
                if (from == stop) scan_error(unbalanced, last_good, from);
                advance(&from, &from_byte);
                break;
              case SYNTAX_WORD:
              case SYNTAX_SYMBOL:
              case SYNTAX_PREFIX:
                advance(&from, &from_byte);
                break;
              default:
                goto forward_done;
            }
          }
          goto forward_done;
        case SYNTAX_COMMENT_FENCE:
          comstyle = COMMENT_STYLE_FENCE;
          [[fallthrough]];
        case SYNTAX_COMMENT:
          if (!parse_sexp_ignore_comments) break;
          UPDATE_SYNTAX_TABLE_FORWARD(from);
          found = forw_comment(from, from_byte, stop, comnested, comstyle, 0, &out_charpos, &out_bytepos, &nesting,
                               &last_syntax);
          from = out_charpos;
          from_byte = out_bytepos;
          if (!found) {
            // A comment that runs to the end of the text is no error between expressions: the end
            // is then the position reached. Inside a list it means that the closing parenthesis is
            // missing.
            if (depth == 0) goto forward_done;
            scan_error(unbalanced, last_good, from);
          }
          advance(&from, &from_byte);
          break;
        case SYNTAX_MATH:
          if (!sexpflag) break;
          // A doubled delimiter, as in "$$", is taken as one.
          if (from != stop && c == FETCH_CHAR_AS_MULTIBYTE(from_byte)) advance(&from, &from_byte);
          // The same character opens and closes, so MATHEXIT remembers which comes next. In "$x$"
          // the first acts as an opening parenthesis and takes the depth to 1, the second as a
          // closing one and takes it back to 0, which ends the expression.
          if (mathexit) {
            mathexit = false;
            goto forward_close;
          }
          mathexit = true;
          [[fallthrough]];
        case SYNTAX_OPEN:
          if (++depth == 0) goto forward_done;
          break;
        case SYNTAX_CLOSE:
        forward_close:
          if (--depth == 0) goto forward_done;
          if (depth < min_depth) scan_error(premature, last_good, from);
          break;
        case SYNTAX_STRING:
        case SYNTAX_STRING_FENCE:
          stringterm = FETCH_CHAR_AS_MULTIBYTE(dec_bytepos(from_byte));
          for (;;) {
            if (from >= stop) scan_error(unbalanced, last_good, from);
            UPDATE_SYNTAX_TABLE_FORWARD(from);
            c = FETCH_CHAR_AS_MULTIBYTE(from_byte);
            c_code = syntax_multibyte(c, multibyte_symbol_p);
            if (code == SYNTAX_STRING ? c == stringterm && c_code == SYNTAX_STRING : c_code == SYNTAX_STRING_FENCE)
              break;
            if (quoting_class(c_code)) {
              inc_both(&from, &from_byte);
              if (from >= stop) scan_error(unbalanced, last_good, from);
            }
            inc_both(&from, &from_byte);
            quit.tick();
          }
          advance(&from, &from_byte);
          if (depth == 0 && sexpflag) goto forward_done;
          break;
        default:
          break;
      }
    }
    // Reaching the edge is an ordinary end between expressions and an error inside one.
    if (depth != 0) scan_error(unbalanced, last_good, from);
    return Qnil;
  forward_done:
    count--;
  }

  while (count < 0) {
    while (from > stop) {
      quit.tick();
      step_back(&from, &from_byte);
      c = FETCH_CHAR_AS_MULTIBYTE(from_byte);
      syntax = SYNTAX_ENTRY_CODE_FLAGS(c);
      code = syntax_multibyte(c, multibyte_symbol_p);
      if (depth == min_depth) last_good = from;
      comstyle = code == SYNTAX_ENDCOMMENT ? SYNTAX_FLAGS_COMMENT_STYLE(syntax, 0) : 0;
      comnested = syntax & SYNTAX_FLAG_COMMENT_NESTED;
      // As in Fforward_comment, an ender of two characters is passed as a whole, and FROM is left
      // on its first.
      if (from > stop && (syntax & SYNTAX_FLAG_COMEND_SECOND) && prev_char_comend_first(from, from_byte) &&
          parse_sexp_ignore_comments) {
        step_back(&from, &from_byte);
        code = SYNTAX_ENDCOMMENT;
        other = syntax_word_at(from_byte);
        comstyle = SYNTAX_FLAGS_COMMENT_STYLE(other, syntax);
        comnested = comnested || (other & SYNTAX_FLAG_COMMENT_NESTED);
      }
      // Only the character itself has been passed so far. The second step takes its escape too, so
      // that the pair counts as one word constituent.
      if (code != SYNTAX_ENDCOMMENT && char_quoted(from, from_byte)) {
        step_back(&from, &from_byte);
        code = SYNTAX_WORD;  // a quoted character is a word constituent
      } else if (syntax & SYNTAX_FLAG_PREFIX)
        continue;

      switch (code) {
        case SYNTAX_WORD:
        case SYNTAX_SYMBOL:
        case SYNTAX_ESCAPE:
        case SYNTAX_CHARQUOTE:
          if (depth != 0 || !sexpflag) break;
          while (from > stop) {
            quit.tick();
            intptr_t before_byte = dec_bytepos(from_byte);
            UPDATE_SYNTAX_TABLE_BACKWARD(from - 1);
            c_code = syntax_multibyte(FETCH_CHAR_AS_MULTIBYTE(before_byte), multibyte_symbol_p);
            if (c_code == SYNTAX_ENDCOMMENT) break;  // a comment ender cannot be quoted
            // A quoted character belongs to the symbol whatever its class, so it and its escape
            // are passed in two steps, with the state updated between them.
            if (char_quoted(from - 1, before_byte)) {
              step_back(&from, &from_byte);
              UPDATE_SYNTAX_TABLE_BACKWARD(from - 1);
              step_back(&from, &from_byte);
            } else if (c_code != SYNTAX_WORD && c_code != SYNTAX_SYMBOL && c_code != SYNTAX_PREFIX)
              break;
            else
              step_back(&from, &from_byte);
          }
          goto backward_done;
        case SYNTAX_MATH:
          if (!sexpflag) break;
          if (from > BEGV) {
            UPDATE_SYNTAX_TABLE_BACKWARD(from - 1);
            if (from != stop && c == FETCH_CHAR_AS_MULTIBYTE(dec_bytepos(from_byte))) step_back(&from, &from_byte);
          }
          if (mathexit) {
            mathexit = false;
            goto backward_open;
          }
          mathexit = true;
          [[fallthrough]];
        case SYNTAX_CLOSE:
          // Going backwards the parentheses change places: a closing one goes a level deeper and
          // an opening one comes back up.
          if (++depth == 0) goto backward_done;
          break;
        case SYNTAX_OPEN:
        backward_open:
          if (--depth == 0) goto backward_done;
          if (depth < min_depth) scan_error(premature, last_good, from);
          break;
        case SYNTAX_ENDCOMMENT:
          if (!parse_sexp_ignore_comments) break;
          // If no starter is found, the ender is passed like any other character without a role.
          if (back_comment(from, from_byte, stop, comnested, comstyle, &out_charpos, &out_bytepos)) {
            from = out_charpos;
            from_byte = out_bytepos;
          }
          break;
        case SYNTAX_COMMENT_FENCE:
        case SYNTAX_STRING_FENCE:
          for (;;) {
            if (from == stop) scan_error(unbalanced, last_good, from);
            step_back(&from, &from_byte);
            if (!char_quoted(from, from_byte) &&
                syntax_multibyte(FETCH_CHAR_AS_MULTIBYTE(from_byte), multibyte_symbol_p) == code)
              break;
            quit.tick();
          }
          if (code == SYNTAX_STRING_FENCE && depth == 0 && sexpflag) goto backward_done;
          break;
        case SYNTAX_STRING:
          // Going back, the closing quote is met first and names the character to look for. An
          // occurrence that is quoted, or that has not string syntax, is part of the string.
          stringterm = FETCH_CHAR_AS_MULTIBYTE(from_byte);
          for (;;) {
            if (from == stop) scan_error(unbalanced, last_good, from);
            step_back(&from, &from_byte);
            c = FETCH_CHAR_AS_MULTIBYTE(from_byte);
            if (!char_quoted(from, from_byte) && c == stringterm &&
                syntax_multibyte(c, multibyte_symbol_p) == SYNTAX_STRING)
              break;
            quit.tick();
          }
          if (depth == 0 && sexpflag) goto backward_done;
          break;
        default:
          break;
      }
    }
    if (depth != 0) scan_error(unbalanced, last_good, from);
    return Qnil;
  backward_done:
    count++;
  }
  return make_fixnum(from);
}

DEFUN("scan-lists", Fscan_lists, Sscan_lists, 3, 3, 0,
      "Starting at FROM, go over COUNT balanced lists (backward when COUNT is\n"
      "negative) and return the position reached; DEPTH non-zero ends that many levels up\n"
      "(down when negative).  Nil when the edge comes between lists; unbalanced\n"
      "text signals `scan-error'.")
(lisp_object from, lisp_object count, lisp_object depth) {
  CHECK_FIXNUM(from);
  CHECK_FIXNUM(count);
  CHECK_FIXNUM(depth);
  return scan_lists(XFIXNUM(from), XFIXNUM(count), XFIXNUM(depth), false);
}

DEFUN("scan-sexps", Fscan_sexps, Sscan_sexps, 2, 2, 0,
      "Starting at FROM, go over COUNT balanced expressions (backward when COUNT\n"
      "is negative) and return the position reached, or nil at the edge.")
(lisp_object from, lisp_object count) {
  CHECK_FIXNUM(from);
  CHECK_FIXNUM(count);
  return scan_lists(XFIXNUM(from), XFIXNUM(count), 0, true);
}

DEFUN("backward-prefix-chars", Fbackward_prefix_chars, Sbackward_prefix_chars, 0, 0, 0,
      "Move point back across the expression-prefix characters just before it.")
() {
  intptr_t beg = BEGV;
  if (PT <= beg) return Qnil;
  SETUP_SYNTAX_TABLE(PT, -1);
  // OPOINT is the last place known to be good, and POS runs one character ahead of it, so point
  // ends before the leftmost prefix character and not on the one that failed the test.
  intptr_t pos = PT - 1, pos_byte = dec_bytepos(PT_BYTE), opoint = PT, opoint_byte = PT_BYTE;
  for (;;) {
    int c = FETCH_CHAR_AS_MULTIBYTE(pos_byte);
    // A character counts either by its class or by the `p' flag, so a punctuation character can be
    // a prefix as well.
    if (char_quoted(pos, pos_byte) || !(SYNTAX(c) == SYNTAX_PREFIX || syntax_prefix_flag_p(c))) break;
    opoint = pos;
    opoint_byte = pos_byte;
    // Stops here because a further step would leave the accessible text.
    if (pos <= beg) break;
    step_back(&pos, &pos_byte);
    if ((pos & 0xffff) == 0) maybe_quit();
  }
  set_point_both(opoint, opoint_byte);
  return Qnil;
}

// --- Start-up -----------------------------------------------------------------------------

void init_syntax_once() {
  Vsyntax_code_object = make_nil_vector(SYNTAX_MAX);
  // Must be done before any use of shared_cell, which the rest of this function and
  // Fstring_to_syntax make.
  for (int code = 0; code < SYNTAX_MAX; code++) ASET(Vsyntax_code_object, code, Fcons(make_fixnum(code), Qnil));
  // Fmake_char_table reads this property from the purpose symbol, so it is put before the table is
  // made.
  Fput(Qsyntax_table, Qchar_table_extra_slots, make_fixnum(0));

  lisp_object whitespace = shared_cell(SYNTAX_WHITESPACE), punct = shared_cell(SYNTAX_PUNCTUATION),
              word = shared_cell(SYNTAX_WORD), symbol = shared_cell(SYNTAX_SYMBOL);
  lisp_object table = Fmake_char_table(Qsyntax_table, whitespace);
  XCHAR_TABLE(table)->default_val = whitespace;
  BVAR(&buffer_defaults, syntax_table) = table;

  for (int c = 0; c < 32; c++) SET_RAW_SYNTAX_ENTRY(table, c, punct);
  SET_RAW_SYNTAX_ENTRY(table, 127, punct);
  // Comes after the loop over the control characters and takes tab, newline, form feed and
  // carriage return back out of the punctuation class.
  for (int c : {' ', '\t', '\n', '\f', '\r'}) SET_RAW_SYNTAX_ENTRY(table, c, whitespace);
  for (int c = 'a'; c <= 'z'; c++) SET_RAW_SYNTAX_ENTRY(table, c, word);
  for (int c = 'A'; c <= 'Z'; c++) SET_RAW_SYNTAX_ENTRY(table, c, word);
  for (int c = '0'; c <= '9'; c++) SET_RAW_SYNTAX_ENTRY(table, c, word);
  SET_RAW_SYNTAX_ENTRY(table, '$', word);
  SET_RAW_SYNTAX_ENTRY(table, '%', word);
  // Each half names the other as its match, which is what Fmatching_paren returns.
  for (const char *pair : {"()", "[]", "{}"}) {
    SET_RAW_SYNTAX_ENTRY(table, pair[0], Fcons(make_fixnum(SYNTAX_OPEN), make_fixnum(pair[1])));
    SET_RAW_SYNTAX_ENTRY(table, pair[1], Fcons(make_fixnum(SYNTAX_CLOSE), make_fixnum(pair[0])));
  }
  SET_RAW_SYNTAX_ENTRY(table, '"', Fcons(make_fixnum(SYNTAX_STRING), Qnil));
  SET_RAW_SYNTAX_ENTRY(table, '\\', Fcons(make_fixnum(SYNTAX_ESCAPE), Qnil));
  for (const char *p = "_-+*/&|<>="; *p; p++) SET_RAW_SYNTAX_ENTRY(table, *p, symbol);
  for (const char *p = ".,;:?!#@~^'`"; *p; p++) SET_RAW_SYNTAX_ENTRY(table, *p, punct);
  // All characters beyond ASCII start out as word constituents.
  char_table_set_range(table, 0x80, MAX_CHAR, word);
}

void syms_of_syntax() {
  DEFSYM(Qsyntax_table_p, "syntax-table-p");
  DEFSYM(Qscan_error, "scan-error");
  DEFSYM(Qinternal__syntax_propertize, "internal--syntax-propertize");
  DEFSYM(Qsyntax_propertize__done, "syntax-propertize--done");
  DEFSYM(Qcomment_end_can_be_escaped, "comment-end-can-be-escaped");
  DEFSYM(Qconstrain_to_field, "constrain-to-field");
  DEFSYM(Qsyntax_ppss, "syntax-ppss");

  // These live in static storage, which the collector does not search, so each one that can hold a
  // Lisp object is registered. The entries for gl_state keep a property value alive while it is in
  // force.
  staticpro(&Vsyntax_code_object);
  staticpro(&gl_state.scan_object);
  staticpro(&gl_state.property_entry);
  staticpro(&gl_state.current_table);
  staticpro(&gl_state.last_property);
  staticpro(&find_start_buffer);

  // Having `error' among its conditions lets handlers for ordinary errors catch a scan error too.
  Fput(Qscan_error, Qerror_conditions, list2(Qscan_error, Qerror));
  Fput(Qscan_error, Qerror_message, build_string("Scan error"));

  DEFVAR_LISP("comment-use-syntax-ppss", Vcomment_use_syntax_ppss,
              "Non-nil means the comment scanners may use the parse state cache.");
  // With nil, locate_defun_start goes by the column 0 convention or starts at BEGV.
  Vcomment_use_syntax_ppss = Qt;
  DEFVAR_BOOL("parse-sexp-ignore-comments", parse_sexp_ignore_comments,
              "When non-nil, the list and sexp scanners skip comments like whitespace.");
  DEFVAR_BOOL("parse-sexp-lookup-properties", parse_sexp_lookup_properties,
              "Non-nil means scans honour `syntax-table' text properties.");
  DEFVAR_INT("syntax-propertize--done", syntax_propertize__done,
             "Buffer position before which the `syntax-table' properties are up to date.");
  // Below every position, so the first scan that honours properties has them computed. The limit
  // depends on a buffer's text, hence each buffer gets its own.
  syntax_propertize__done = -1;
  Fmake_variable_buffer_local(Qsyntax_propertize__done);
  DEFVAR_BOOL("words-include-escapes", words_include_escapes,
              "When non-nil, escape and character-quote characters count as parts of words.");
  DEFVAR_BOOL("multibyte-syntax-as-symbol", multibyte_syntax_as_symbol,
              "When non-nil, the sexp scanners take every non-ASCII character as a symbol\n"
              "constituent.");
  DEFVAR_BOOL("open-paren-in-column-0-is-defun-start", open_paren_in_column_0_is_defun_start,
              "When non-nil, an opening parenthesis in column 0 is taken to begin a defun.");
  open_paren_in_column_0_is_defun_start = true;
  DEFVAR_LISP("find-word-boundary-function-table", Vfind_word_boundary_function_table,
              "Char-table of functions that find the end (or start) of a word beginning\n"
              "(or ending) with a character; each gets the position and the limit.");
  // The table starts out empty, so scan_words finds no function and goes by syntax until Lisp adds
  // entries.
  Vfind_word_boundary_function_table = Fmake_char_table(Qnil, Qnil);
  DEFVAR_BOOL("comment-end-can-be-escaped", comment_end_can_be_escaped,
              "When non-nil, a comment ender preceded by an escape character does not\n"
              "end the comment.");
  Fmake_variable_buffer_local(Qcomment_end_can_be_escaped);
}
