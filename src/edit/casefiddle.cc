// Case conversion: `upcase', `downcase', `capitalize', `upcase-initials' on
// characters and strings, their region and word forms on buffer text.  The
// maps come from the current buffer's case tables and, for text, from the
// Unicode special casings; word starts come from its syntax table.

#include "casefiddle.h"

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "composite.h"
#include "editfns.h"
#include "eval.h"
#include "fns.h"
#include "insdel.h"
#include "syntax.h"
#include "undo.h"

struct casing_context {
  lisp_object titlecase_table;     // for the capitalising actions, else nil
  lisp_object specialcase_tables[3];  // indexed by CASING_UP, CASING_DOWN, CASING_CAPITALIZE
  casing_action action;
  bool inbuffer;       // buffer text: prefix characters matter at word starts
  bool inword;         // the previous character was part of a word
  bool downcase_last;  // the last simple mapping was a downcase
};

// The cased text of one character: a special casing of up to 6 bytes, or one character.
struct cased_text_buf {
  unsigned char data[6];
  unsigned char len_chars, len_bytes;
};

constexpr int GREEK_CAPITAL_SIGMA = 0x3A3, GREEK_SMALL_FINAL_SIGMA = 0x3C2;

static void prepare_casing_context(casing_context *ctx, casing_action action, bool inbuffer) {
  ctx->action = action;
  ctx->inbuffer = inbuffer;
  ctx->inword = false;
  ctx->downcase_last = false;
  bool capitalising = action >= CASING_CAPITALIZE;
  ctx->titlecase_table = capitalising ? uniprop_table(Qtitlecase) : Qnil;
  ctx->specialcase_tables[CASING_UP] = action == CASING_DOWN ? Qnil : uniprop_table(Qspecial_uppercase);
  ctx->specialcase_tables[CASING_DOWN] = action == CASING_UP ? Qnil : uniprop_table(Qspecial_lowercase);
  ctx->specialcase_tables[CASING_CAPITALIZE] = capitalising ? uniprop_table(Qspecial_titlecase) : Qnil;
  // A downcase table whose derived tables were dropped is installed again.
  lisp_object down = BVAR(current_buffer, downcase_table);
  if (CHAR_TABLE_EXTRA_SLOTS(XCHAR_TABLE(down)) > 1 && NILP(XCHAR_TABLE(down)->extras[1])) Fset_case_table(down);
  // The prefix test reads gl_state, which an earlier scan may have left
  // naming another table or a property entry.
  if (inbuffer) syntax_reset_to_buffer_table();
}

static bool word_syntax_p(int c) {
  int code = syntax_property(c, false);
  return code == SYNTAX_WORD || (case_symbols_as_words && code == SYNTAX_SYMBOL);
}

static int case_table_map(lisp_object table, int c) {
  lisp_object v = CHAR_TABLE_P(table) ? CHAR_TABLE_REF(table, c) : Qnil;
  return FIXNATP(v) ? int(XFIXNUM(v)) : c;
}

// A special casing S (a string, else none) into BUF when its text in the
// multibyte form fits.  The property tables hold unibyte strings of that
// form; a byte that starts no character counts as a raw byte.
static bool special_casing(cased_text_buf *buf, lisp_object s) {
  if (!STRINGP(s)) return false;
  ptrdiff_t nchars = SCHARS(s), nbytes = SBYTES(s);
  if (!STRING_MULTIBYTE(s)) parse_str_as_multibyte(SDATA(s), SBYTES(s), &nchars, &nbytes);
  if (nbytes > ptrdiff_t(sizeof buf->data)) return false;
  memcpy(buf->data, SDATA(s), SBYTES(s));
  if (!STRING_MULTIBYTE(s)) str_as_multibyte(buf->data, sizeof buf->data, SBYTES(s), nullptr);
  buf->len_chars = (unsigned char)nchars;
  buf->len_bytes = (unsigned char)nbytes;
  return true;
}

// Cases CH by CTX, tracking words.  Without BUF returns the cased character;
// with BUF stores the cased text there and returns whether it differs from CH.
static int case_character_impl(cased_text_buf *buf, casing_context *ctx, int ch) {
  bool was_inword = ctx->inword;
  ctx->inword = word_syntax_p(ch) && (!ctx->inbuffer || was_inword || !syntax_prefix_flag_p(ch));

  casing_action action = ctx->action;
  int cased = ch;
  bool keep = false;
  if (action == CASING_CAPITALIZE) {
    action = was_inword ? CASING_DOWN : CASING_CAPITALIZE;
  } else if (action == CASING_UPCASE_INITIALS) {
    keep = was_inword;
    action = CASING_CAPITALIZE;
  }
  if (!keep) {
    lisp_object special = ctx->specialcase_tables[action < CASING_CAPITALIZE ? action : CASING_CAPITALIZE];
    if (buf && !NILP(special)) {
      if (special_casing(buf, get_unicode_property(special, ch))) return true;
    }
    if (action == CASING_DOWN) {
      cased = case_table_map(BVAR(current_buffer, downcase_table), ch);
      ctx->downcase_last = true;
    } else {
      ctx->downcase_last = false;
      cased = -1;
      if (!NILP(ctx->titlecase_table)) {
        lisp_object t = get_unicode_property(ctx->titlecase_table, ch);
        if (CHARACTERP(t)) cased = int(XFIXNUM(t));
      }
      if (cased < 0) cased = case_table_map(BVAR(current_buffer, upcase_table), ch);
    }
  }
  if (!buf) return cased;
  buf->len_chars = 1;
  buf->len_bytes = (unsigned char)CHAR_STRING(cased, buf->data);
  return cased != ch;
}

// case_character_impl with the final-sigma rule; NEXT is the following
// character, or -1 when there is none.
static bool case_character(cased_text_buf *buf, casing_context *ctx, int ch, int next) {
  bool was_inword = ctx->inword;
  bool changed = case_character_impl(buf, ctx, ch);
  if (was_inword && ch == GREEK_CAPITAL_SIGMA && changed && (next < 0 || !word_syntax_p(next))) {
    buf->len_chars = 1;
    buf->len_bytes = (unsigned char)CHAR_STRING(GREEK_SMALL_FINAL_SIGMA, buf->data);
  }
  return changed;
}

// The cased byte of unibyte text BYTE: through its character, and an ASCII
// letter a case table sends out of the byte range goes by the Unicode
// tables, so that it does not become an unrelated byte.
static int case_unibyte(casing_context *ctx, int byte) {
  int ch = UNIBYTE_TO_CHAR(byte);
  int cased = case_character_impl(nullptr, ctx, ch);
  if (cased == ch) return byte;
  if (ASCII_CHAR_P(ch) && cased >= 256) {
    lisp_object table = uniprop_table(ctx->downcase_last ? Qlowercase : Quppercase);
    lisp_object v = NILP(table) ? Qnil : get_unicode_property(table, ch);
    cased = FIXNATP(v) ? int(XFIXNUM(v)) : ch;
  }
  return CHAR_TO_BYTE8(cased);
}

static lisp_object casify_character(casing_context *ctx, lisp_object object) {
  uint32_t bits = uint32_t(XFIXNUM(object));
  if (bits > uint32_t(CHAR_MODIFIER_MASK)) return object;
  int flags = int(bits & CHAR_MODIFIER_MASK), ch = int(bits & ~uint32_t(CHAR_MODIFIER_MASK));
  // A unibyte buffer's character below 256 is a byte, cased as its text would be.
  bool unibyte = NILP(BVAR(current_buffer, enable_multibyte_characters)) && ch < 256;
  int cased = unibyte ? case_unibyte(ctx, ch) : case_character_impl(nullptr, ctx, ch);
  if (cased == ch) return object;
  return make_fixnum(cased | flags);
}

static lisp_object casify_multibyte_string(casing_context *ctx, lisp_object object) {
  ptrdiff_t nchars = SCHARS(object), size;
  if (ckd_mul(&size, nchars, ptrdiff_t(5)) || ckd_add(&size, size, ptrdiff_t(8))) string_overflow();
  USE_SAFE_ALLOCA;
  unsigned char *dst = static_cast<unsigned char *>(SAFE_ALLOCA(size));
  const unsigned char *src = SDATA(object);
  ptrdiff_t out = 0, out_chars = 0, in = 0;
  cased_text_buf buf;
  for (ptrdiff_t i = 0; i < nchars; i++) {
    if (size - out < 8) string_overflow();
    int len;
    int ch = string_char_and_length(src + in, &len);
    in += len;
    int next = i + 1 < nchars ? STRING_CHAR(src + in) : -1;
    case_character(&buf, ctx, ch, next);
    memcpy(dst + out, buf.data, buf.len_bytes);
    out += buf.len_bytes;
    out_chars += buf.len_chars;
  }
  lisp_object result = make_multibyte_string(reinterpret_cast<const char *>(dst), out_chars, out);
  SAFE_FREE();
  return result;
}

lisp_object casify_object(casing_action action, lisp_object object) {
  casing_context ctx;
  if (FIXNATP(object)) {
    prepare_casing_context(&ctx, action, false);
    return casify_character(&ctx, object);
  }
  if (!STRINGP(object)) wrong_type_argument(Qchar_or_string_p, object);
  if (SCHARS(object) == 0) return object;
  prepare_casing_context(&ctx, action, false);
  if (STRING_MULTIBYTE(object)) return casify_multibyte_string(&ctx, object);
  object = Fcopy_sequence(object);
  for (ptrdiff_t i = 0; i < SBYTES(object); i++) SDATA(object)[i] = (unsigned char)case_unibyte(&ctx, SREF(object, i));
  return object;
}

DEFUN("upcase", Fupcase, Supcase, 1, 1, 0,
      "Convert OBJECT, a character or a string, to upper case.\n"
      "A string is converted with the special casings (it may grow); a\n"
      "character only through the case table, its modifier bits kept.")
(lisp_object object) { return casify_object(CASING_UP, object); }

DEFUN("downcase", Fdowncase, Sdowncase, 1, 1, 0,
      "Convert OBJECT, a character or a string, to lower case.")
(lisp_object object) { return casify_object(CASING_DOWN, object); }

DEFUN("capitalize", Fcapitalize, Scapitalize, 1, 1, 0,
      "Convert OBJECT, a character or a string, to capitalized form: the first\n"
      "letter of each word in title case, the rest in lower case.")
(lisp_object object) { return casify_object(CASING_CAPITALIZE, object); }

DEFUN("upcase-initials", Fupcase_initials, Supcase_initials, 1, 1, 0,
      "Convert the initial of each word of OBJECT, a character or a string, to\n"
      "title case; the other letters are left alone.")
(lisp_object object) { return casify_object(CASING_UPCASE_INITIALS, object); }

// The first changed position and the position after the last change (-1: none).
struct change_span {
  intptr_t first = -1, last = -1;
  void note(intptr_t from, intptr_t to) {
    if (first < 0) first = from;
    last = to;
  }
};

static void casify_unibyte_region(casing_context *ctx, intptr_t start, intptr_t end, change_span *span) {
  for (intptr_t pos = start; pos < end; pos++) {
    int byte = FETCH_BYTE(pos);
    int cased = case_unibyte(ctx, byte);
    if (cased == byte) continue;
    *BYTE_POS_ADDR(pos) = (unsigned char)cased;
    span->note(pos, pos + 1);
  }
}

// Returns the characters added; point keeps its place relative to the text.
static intptr_t casify_multibyte_region(casing_context *ctx, intptr_t start, intptr_t end, change_span *span) {
  intptr_t pos = start, pos_byte = CHAR_TO_BYTE(start), opoint = PT, added = 0;
  cased_text_buf buf;
  for (intptr_t n = end - start; n > 0; n--) {
    int len;
    int ch = string_char_and_length(BYTE_POS_ADDR(pos_byte), &len);
    int next = n > 1 ? FETCH_MULTIBYTE_CHAR(pos_byte + len) : -1;
    if (!case_character(&buf, ctx, ch, next)) {
      pos++;
      pos_byte += len;
      continue;
    }
    span->note(pos, pos + buf.len_chars);
    if (buf.len_chars == 1 && buf.len_bytes == len) {
      memcpy(BYTE_POS_ADDR(pos_byte), buf.data, len);
    } else {
      replace_range_2(pos, pos_byte, pos + 1, pos_byte + len, reinterpret_cast<const char *>(buf.data),
                      buf.len_chars, buf.len_bytes, false);
      added += buf.len_chars - 1;
      if (opoint > pos) opoint += buf.len_chars - 1;
    }
    pos += buf.len_chars;
    pos_byte += buf.len_bytes;
  }
  if (PT != opoint) temp_set_point_both(current_buffer, opoint, CHAR_TO_BYTE(opoint));
  return added;
}

intptr_t casify_region(casing_action action, lisp_object b, lisp_object e) {
  validate_region(&b, &e);
  intptr_t start = XFIXNUM(b), end = XFIXNUM(e);
  if (start == end) return end;
  modify_text(start, end);
  casing_context ctx;
  prepare_casing_context(&ctx, action, true);
  record_delete(start, make_buffer_string(start, end, true), false);
  change_span span;
  intptr_t added = 0;
  if (!BUF_MULTIBYTE(current_buffer)) {
    record_insert(start, end - start);
    casify_unibyte_region(&ctx, start, end, &span);
  } else {
    added = casify_multibyte_region(&ctx, start, end, &span);
    record_insert(start, end - start + added);
  }
  if (span.first >= 0) {
    intptr_t len = span.last - span.first;
    signal_after_change(span.first, len - added, len);
    update_compositions(span.first, span.last, CHECK_ALL);
  }
  return end + added;
}

// The region BEG..END, or with NONCONTIGUOUS every (START . END) that
// `region-extract-function' gives for `bounds'.
static lisp_object casify_pnc_region(casing_action action, lisp_object beg, lisp_object end,
                                     lisp_object noncontiguous) {
  if (NILP(noncontiguous)) {
    casify_region(action, beg, end);
    return Qnil;
  }
  lisp_object bounds = call1(Vregion_extract_function, Qbounds);
  lisp_object tail = bounds;
  FOR_EACH_TAIL(tail) {
    lisp_object range = XCAR(tail);
    CHECK_CONS(range);
    casify_region(action, XCAR(range), XCDR(range));
  }
  CHECK_LIST_END(tail, bounds);
  return Qnil;
}

#define REGION_SPEC "(list (region-beginning) (region-end) (region-noncontiguous-p))"

DEFUN("upcase-region", Fupcase_region, Supcase_region, 2, 3, REGION_SPEC,
      "Convert the region BEG..END to upper case.  With REGION-NONCONTIGUOUS-P,\n"
      "convert each piece `region-extract-function' gives for `bounds'.")
(lisp_object beg, lisp_object end, lisp_object region_noncontiguous_p) {
  return casify_pnc_region(CASING_UP, beg, end, region_noncontiguous_p);
}

DEFUN("downcase-region", Fdowncase_region, Sdowncase_region, 2, 3, REGION_SPEC,
      "Convert the region BEG..END to lower case; see `upcase-region'.")
(lisp_object beg, lisp_object end, lisp_object region_noncontiguous_p) {
  return casify_pnc_region(CASING_DOWN, beg, end, region_noncontiguous_p);
}

DEFUN("capitalize-region", Fcapitalize_region, Scapitalize_region, 2, 3, REGION_SPEC,
      "Capitalize the words of the region BEG..END; see `upcase-region'.")
(lisp_object beg, lisp_object end, lisp_object region_noncontiguous_p) {
  return casify_pnc_region(CASING_CAPITALIZE, beg, end, region_noncontiguous_p);
}

DEFUN("upcase-initials-region", Fupcase_initials_region, Supcase_initials_region, 2, 3, REGION_SPEC,
      "Convert the initials of the words of the region BEG..END to title case;\n"
      "see `upcase-region'.")
(lisp_object beg, lisp_object end, lisp_object region_noncontiguous_p) {
  return casify_pnc_region(CASING_UPCASE_INITIALS, beg, end, region_noncontiguous_p);
}

// Case from point over COUNT words; point ends after them, or stays (shifted
// by added characters) for a negative COUNT.
static lisp_object casify_word(casing_action action, lisp_object count) {
  CHECK_FIXNUM(count);
  intptr_t n = intptr_t(XFIXNUM(count));
  intptr_t far = scan_words(PT, n);
  if (!far) far = n <= 0 ? BEGV : ZV;
  set_point(casify_region(action, make_fixnum(PT), make_fixnum(far)));
  return Qnil;
}

DEFUN("upcase-word", Fupcase_word, Supcase_word, 1, 1, "p",
      "Convert the COUNT words from point to upper case (those before point for\n"
      "a negative COUNT, leaving point where it is).")
(lisp_object count) { return casify_word(CASING_UP, count); }

DEFUN("downcase-word", Fdowncase_word, Sdowncase_word, 1, 1, "p",
      "Convert the COUNT words from point to lower case; see `upcase-word'.")
(lisp_object count) { return casify_word(CASING_DOWN, count); }

DEFUN("capitalize-word", Fcapitalize_word, Scapitalize_word, 1, 1, "p",
      "Capitalize the COUNT words from point; see `upcase-word'.")
(lisp_object count) { return casify_word(CASING_CAPITALIZE, count); }

void syms_of_casefiddle() {
  DEFSYM(Qbounds, "bounds");
  DEFSYM(Qchar_or_string_p, "char-or-string-p");
  DEFSYM(Qtitlecase, "titlecase");
  DEFSYM(Qlowercase, "lowercase");
  DEFSYM(Quppercase, "uppercase");
  DEFSYM(Qspecial_uppercase, "special-uppercase");
  DEFSYM(Qspecial_lowercase, "special-lowercase");
  DEFSYM(Qspecial_titlecase, "special-titlecase");
  DEFSYM(Qcase_symbols_as_words, "case-symbols-as-words");

  DEFVAR_LISP("region-extract-function", Vregion_extract_function,
              "Function that gives the pieces of a noncontiguous region; called with\n"
              "`bounds' it returns a list of (START . END).");
  Vregion_extract_function = Qnil;
  DEFVAR_BOOL("case-symbols-as-words", case_symbols_as_words,
              "Non-nil means characters of symbol syntax count as word characters\n"
              "for case conversion.");
  Fmake_variable_buffer_local(Qcase_symbols_as_words);
}
