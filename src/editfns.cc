// Editing primitives of the current buffer: point, the mark and the region,
// the accessible portion and its narrowing, the characters and lines around a
// position, inserting characters, bytes, strings and other buffers' text at
// point, taking text out as strings, deleting regions, and fields.

#include "editfns.h"

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "data.h"
#include "eval.h"
#include "insdel.h"
#include "intervals.h"
#include "itree.h"
#include "search.h"
#include "sysdep.h"
#include "window.h"

#include <algorithm>
#include <cstring>
#include <utility>

// --- Point and the accessible portion ----------------------------------------------------

void save_excursion_save(specpdl_entry *entry) {
  entry->w1.obj = Fpoint_marker();
  bool shows = WINDOW_LIVE_P(selected_window) && EQ(XWINDOW(selected_window)->contents, Fcurrent_buffer());
  entry->w2.obj = shows ? selected_window : Qnil;
}

void save_excursion_restore(lisp_object marker, lisp_object window) {
  lisp_marker *m = XMARKER(marker);
  if (!m->buf) return;  // the buffer was killed
  Fset_buffer(make_lisp_buffer(m->buf));
  Fgoto_char(marker);
  unchain_marker(m);
  // The window selected at entry keeps its point in this buffer.
  if (WINDOWP(window) && !EQ(window, selected_window) && EQ(XWINDOW(window)->contents, Fcurrent_buffer()))
    Fset_window_point(window, make_fixnum(PT));
}

DEFUN("point", Fpoint, Spoint, 0, 0, 0, "Return the value of point, as an integer.")
() { return make_fixnum(PT); }

DEFUN("point-min", Fpoint_min, Spoint_min, 0, 0, 0, "Return the start of the accessible portion of the buffer.")
() { return make_fixnum(BEGV); }

DEFUN("point-max", Fpoint_max, Spoint_max, 0, 0, 0, "Return the end of the accessible portion of the buffer.")
() { return make_fixnum(ZV); }

DEFUN("point-marker", Fpoint_marker, Spoint_marker, 0, 0, 0, "Return a new marker at point.")
() { return chained_marker(current_buffer, PT, PT_BYTE); }

DEFUN("point-min-marker", Fpoint_min_marker, Spoint_min_marker, 0, 0, 0,
      "Return a new marker at the start of the accessible portion.")
() { return chained_marker(current_buffer, BEGV, BEGV_BYTE); }

DEFUN("point-max-marker", Fpoint_max_marker, Spoint_max_marker, 0, 0, 0,
      "Return a new marker at the end of the accessible portion.")
() { return chained_marker(current_buffer, ZV, ZV_BYTE); }

DEFUN("gap-position", Fgap_position, Sgap_position, 0, 0, 0, "Return the position of the gap of the current buffer.")
() { return make_fixnum(GPT); }

DEFUN("gap-size", Fgap_size, Sgap_size, 0, 0, 0, "Return the size of the gap of the current buffer, in bytes.")
() { return make_fixnum(GAP_SIZE); }

DEFUN("buffer-size", Fbuffer_size, Sbuffer_size, 0, 1, 0,
      "Return the number of characters in BUFFER (default the current one), ignoring narrowing.")
(lisp_object buffer_arg) {
  if (NILP(buffer_arg)) return make_fixnum(Z - BEG);
  CHECK_BUFFER(buffer_arg);
  return make_fixnum(BUF_Z(XBUFFER(buffer_arg)) - BEG);
}

DEFUN("goto-char", Fgoto_char, Sgoto_char, 1, 1, "(goto-char--read-natnum-interactive \"Go to char: \")",
      "Set point to POSITION, a number or a marker, clipped to the accessible portion.\n"
      "Return POSITION.")
(lisp_object position) {
  if (MARKERP(position)) {
    set_point_from_marker(position);
  } else {
    CHECK_TYPE(FIXNUMP(position), Qinteger_or_marker_p, position);
    intptr_t pos = XFIXNUM(position);
    set_point(pos < BEGV ? BEGV : pos > ZV ? ZV : pos);
  }
  return position;
}

DEFUN("bobp", Fbobp, Sbobp, 0, 0, 0, "Return t if point is at the start of the accessible portion.")
() { return PT == BEGV ? Qt : Qnil; }

DEFUN("eobp", Feobp, Seobp, 0, 0, 0, "Return t if point is at the end of the accessible portion.")
() { return PT == ZV ? Qt : Qnil; }

DEFUN("bolp", Fbolp, Sbolp, 0, 0, 0, "Return t if point is at the beginning of a line.")
() { return PT == BEGV || FETCH_BYTE(PT_BYTE - 1) == '\n' ? Qt : Qnil; }

DEFUN("eolp", Feolp, Seolp, 0, 0, 0, "Return t if point is at the end of a line.")
() { return PT == ZV || FETCH_BYTE(PT_BYTE) == '\n' ? Qt : Qnil; }

// The byte position of a position argument (nil: point), or -1 when there is
// no character after it (AFTER) or before it inside the accessible portion.
static intptr_t accessible_bytepos(lisp_object pos, bool after) {
  if (NILP(pos)) return PT_BYTE;
  intptr_t lo_byte = after ? BEGV_BYTE : BEGV_BYTE + 1, hi_byte = after ? ZV_BYTE - 1 : ZV_BYTE;
  if (MARKERP(pos)) {
    // Taken by its byte position, whatever buffer it belongs to.
    intptr_t b = marker_byte_position(pos);
    return lo_byte <= b && b <= hi_byte ? b : -1;
  }
  intptr_t c = fix_position(pos);
  intptr_t lo = after ? BEGV : BEGV + 1, hi = after ? ZV - 1 : ZV;
  return lo <= c && c <= hi ? CHAR_TO_BYTE(c) : -1;
}

// The character before byte position BYTEPOS (> BEGV_BYTE).
static int char_before_byte(intptr_t bytepos) {
  if (!BUF_MULTIBYTE(current_buffer)) return FETCH_BYTE(bytepos - 1);
  return FETCH_MULTIBYTE_CHAR(BUF_DEC_POS(current_buffer, bytepos));
}

DEFUN("char-after", Fchar_after, Schar_after, 0, 1, 0,
      "Return the character at POS (default point), or nil outside the accessible portion.")
(lisp_object pos) {
  if (NILP(pos) && PT == ZV) return Qnil;
  intptr_t b = accessible_bytepos(pos, true);
  return b < 0 ? Qnil : make_fixnum(FETCH_CHAR(b));
}

DEFUN("char-before", Fchar_before, Schar_before, 0, 1, 0,
      "Return the character before POS (default point), or nil at the accessible start or outside.")
(lisp_object pos) {
  if (NILP(pos) && PT == BEGV) return Qnil;
  intptr_t b = accessible_bytepos(pos, false);
  return b < 0 ? Qnil : make_fixnum(char_before_byte(b));
}

DEFUN("following-char", Ffollowing_char, Sfollowing_char, 0, 0, 0,
      "Return the character after point, or 0 at the end of the accessible portion.")
() { return make_fixnum(PT == ZV ? 0 : FETCH_CHAR(PT_BYTE)); }

DEFUN("preceding-char", Fprevious_char, Sprevious_char, 0, 0, 0,
      "Return the character before point, or 0 at the start of the accessible portion.")
() { return make_fixnum(PT == BEGV ? 0 : char_before_byte(PT_BYTE)); }

DEFUN("position-bytes", Fposition_bytes, Sposition_bytes, 1, 1, 0,
      "Return the byte position of character POSITION, or nil if it is outside the text.")
(lisp_object position) {
  intptr_t pos = fix_position(position);
  return pos < BEG || pos > Z ? Qnil : make_fixnum(CHAR_TO_BYTE(pos));
}

DEFUN("byte-to-position", Fbyte_to_position, Sbyte_to_position, 1, 1, 0,
      "Return the position of the character containing byte BYTEPOS, or nil if outside the text.")
(lisp_object bytepos) {
  CHECK_FIXNUM(bytepos);
  intptr_t pos_byte = XFIXNUM(bytepos);
  if (pos_byte < BEG_BYTE || pos_byte > Z_BYTE) return Qnil;
  // A byte inside a character belongs to that character.
  if (Z != Z_BYTE)
    while (pos_byte > BEG_BYTE && pos_byte < Z_BYTE && !CHAR_HEAD_P(FETCH_BYTE(pos_byte))) pos_byte--;
  return make_fixnum(BYTE_TO_CHAR(pos_byte));
}

// --- The mark and the region ------------------------------------------------------------

DEFUN("mark-marker", Fmark_marker, Smark_marker, 0, 0, 0,
      "Return this buffer's mark, as a marker.\n"
      "Moving the marker moves the mark: it is the mark itself, not a copy.")
() { return BVAR(current_buffer, mark); }

// `mark-even-if-inactive' belongs to the command loop; void counts as nil.
static bool mark_even_if_inactive() {
  lisp_object v = find_symbol_value(Qmark_even_if_inactive);
  return !BASE_EQ(v, Qunbound) && !NILP(v);
}

// The start (BEGINNINGP) or end of the region; the mark is clipped to the
// accessible portion, point always lies inside it.
static lisp_object region_limit(bool beginningp) {
  if (!NILP(Vtransient_mark_mode) && !mark_even_if_inactive() && NILP(BVAR(current_buffer, mark_active)))
    xsignal0(Qmark_inactive);
  lisp_object m = Fmarker_position(BVAR(current_buffer, mark));
  if (NILP(m)) error("The mark is not set now, so there is no region");
  intptr_t mark = XFIXNUM(m);
  if ((PT < mark) == beginningp) return make_fixnum(PT);
  return make_fixnum(mark < BEGV ? BEGV : mark > ZV ? ZV : mark);
}

DEFUN("region-beginning", Fregion_beginning, Sregion_beginning, 0, 0, 0,
      "Return the integer value of point or mark, whichever is smaller.")
() { return region_limit(true); }

DEFUN("region-end", Fregion_end, Sregion_end, 0, 0, 0,
      "Return the integer value of point or mark, whichever is larger.")
() { return region_limit(false); }

// --- Line positions -----------------------------------------------------------------------

// Larger counts mean "as far as the text goes": no buffer has more lines.
constexpr intptr_t LINE_COUNT_MAX = BUF_BYTES_MAX;

// The line count N (DEFAULT when nil), a big integer standing for the
// largest count of its sign.
static intptr_t line_count(lisp_object n, intptr_t dflt) {
  if (NILP(n)) return dflt;
  if (BIGNUMP(n)) return mpz_sgn(bignum_val(n)) > 0 ? LINE_COUNT_MAX : -LINE_COUNT_MAX;
  CHECK_TYPE(FIXNUMP(n), Qintegerp, n);
  return XFIXNUM(n);
}

static intptr_t clamp_line_count(intptr_t n) {
  return n < -LINE_COUNT_MAX ? -LINE_COUNT_MAX : n > LINE_COUNT_MAX ? LINE_COUNT_MAX : n;
}

// The start of the line COUNT lines from point's, fields ignored.
static intptr_t bol(intptr_t count) {
  intptr_t charpos, bytepos;
  scan_newline_from_point(clamp_line_count(count), &charpos, &bytepos);
  return charpos;
}

// The end of the line N - 1 lines from point's, fields ignored.
static intptr_t eol(intptr_t n) {
  n = clamp_line_count(n);
  return find_before_next_newline(PT, n > 0 ? ZV : BEGV, n > 0 ? n : n - 1, nullptr);
}

DEFUN("pos-bol", Fpos_bol, Spos_bol, 0, 1, 0,
      "Return the position of the first character on the current line.\n"
      "With optional argument N, scan forward N - 1 lines first; the accessible\n"
      "portion bounds the scan.  Fields are ignored.")
(lisp_object n) { return make_fixnum(bol(BIGNUMP(n) ? line_count(n, 1) : line_count(n, 1) - 1)); }

DEFUN("pos-eol", Fpos_eol, Spos_eol, 0, 1, 0,
      "Return the position of the last character on the current line.\n"
      "With optional argument N, scan forward N - 1 lines first; the accessible\n"
      "portion bounds the scan.  Fields are ignored.")
(lisp_object n) { return make_fixnum(eol(line_count(n, 1))); }

DEFUN("line-beginning-position", Fline_beginning_position, Sline_beginning_position, 0, 1, 0,
      "Return the position of the first character in the current line or field.\n"
      "As `pos-bol', but the result stays in the field of point; with N other\n"
      "than 1 it may leave the field at its edge.")
(lisp_object n) {
  intptr_t count = BIGNUMP(n) ? line_count(n, 1) : line_count(n, 1) - 1;
  return Fconstrain_to_field(make_fixnum(bol(count)), make_fixnum(PT), count != 0 ? Qt : Qnil, Qt, Qnil);
}

DEFUN("line-end-position", Fline_end_position, Sline_end_position, 0, 1, 0,
      "Return the position of the last character in the current line or field.\n"
      "As `pos-eol', but the result stays in the field of point.")
(lisp_object n) { return Fconstrain_to_field(make_fixnum(eol(line_count(n, 1))), make_fixnum(PT), Qnil, Qt, Qnil); }

// --- Narrowing ------------------------------------------------------------------------------
// Labeled restrictions are not built yet: narrowing and widening are plain.

static void set_accessible_portion(intptr_t start, intptr_t start_byte, intptr_t end, intptr_t end_byte) {
  if (start != BEGV || end != ZV) current_buffer->clip_changed = true;
  current_buffer->begv = start;
  current_buffer->begv_byte = start_byte;
  current_buffer->zv = end;
  current_buffer->zv_byte = end_byte;
}

DEFUN("narrow-to-region", Fnarrow_to_region, Snarrow_to_region, 2, 2, "r",
      "Restrict editing in this buffer to the text between START and END.")
(lisp_object start, lisp_object end) {
  intptr_t s = fix_position(start), e = fix_position(end);
  if (e < s) std::swap(s, e);
  if (s < BEG || e > Z) args_out_of_range(start, end);
  set_accessible_portion(s, CHAR_TO_BYTE(s), e, CHAR_TO_BYTE(e));
  if (PT < s) set_point(s);
  if (PT > e) set_point(e);
  return Qnil;
}

DEFUN("widen", Fwiden, Swiden, 0, 0, "", "Remove the restriction of the current buffer to part of its text.")
() {
  set_accessible_portion(BEG, BEG_BYTE, Z, Z_BYTE);
  return Qnil;
}

// --- Insertion ------------------------------------------------------------------------------

using insert_bytes_fn = void (*)(const char *, intptr_t);
using insert_string_fn = void (*)(lisp_object, intptr_t, intptr_t, intptr_t, intptr_t, bool);

// Characters and strings in order; a bad argument signals, those before it stay inserted.
static void general_insert_function(insert_bytes_fn insert_bytes, insert_string_fn insert_from_string_fn,
                                    bool inherit, ptrdiff_t nargs, lisp_object *args) {
  for (ptrdiff_t i = 0; i < nargs; i++) {
    lisp_object val = args[i];
    if (CHARACTERP(val)) {
      unsigned char str[MAX_MULTIBYTE_LENGTH];
      int len = char_to_buffer_form(int(XFIXNUM(val)), str);
      insert_bytes(reinterpret_cast<char *>(str), len);
    } else if (STRINGP(val)) {
      insert_from_string_fn(val, 0, 0, SCHARS(val), SBYTES(val), inherit);
    } else {
      wrong_type_argument(Qchar_or_string_p, val);
    }
  }
}

void insert1(lisp_object arg) { general_insert_function(insert, insert_from_string, false, 1, &arg); }

DEFUN("insert", Finsert, Sinsert, 0, MANY, 0,
      "Insert the arguments, characters or strings, at point, in order.\n"
      "Markers at point stay before the text unless they advance on insertion.")
(ptrdiff_t nargs, lisp_object *args) {
  general_insert_function(insert, insert_from_string, false, nargs, args);
  return Qnil;
}

DEFUN("insert-and-inherit", Finsert_and_inherit, Sinsert_and_inherit, 0, MANY, 0,
      "Insert the arguments at point, inheriting sticky properties of the neighbouring text.")
(ptrdiff_t nargs, lisp_object *args) {
  general_insert_function(insert_and_inherit, insert_from_string, true, nargs, args);
  return Qnil;
}

DEFUN("insert-before-markers", Finsert_before_markers, Sinsert_before_markers, 0, MANY, 0,
      "Insert the arguments at point; every marker at point ends up after the text.")
(ptrdiff_t nargs, lisp_object *args) {
  general_insert_function(insert_before_markers, insert_from_string_before_markers, false, nargs, args);
  return Qnil;
}

DEFUN("insert-before-markers-and-inherit", Finsert_and_inherit_before_markers, Sinsert_and_inherit_before_markers,
      0, MANY, 0, "Insert the arguments at point before markers, inheriting sticky properties.")
(ptrdiff_t nargs, lisp_object *args) {
  general_insert_function(insert_before_markers_and_inherit, insert_from_string_before_markers, true, nargs, args);
  return Qnil;
}

// Pieces of at most this many bytes, whole characters each, for repeated characters.
constexpr int INSERT_CHAR_PIECE = 4000;

DEFUN("insert-char", Finsert_char, Sinsert_char, 1, 3,
      "(list (read-char-by-name \"Insert character (Unicode name or hex): \")"
      " (prefix-numeric-value current-prefix-arg) t)",
      "Insert COUNT copies of CHARACTER (default one) at point.\n"
      "With INHERIT non-nil the text inherits sticky properties of its neighbours.\n"
      "Interactively the character is read by its Unicode name or code.")
(lisp_object character, lisp_object count, lisp_object inherit) {
  CHECK_CHARACTER(character);
  if (NILP(count))
    count = make_fixnum(1);
  else
    CHECK_FIXNUM(count);
  unsigned char str[MAX_MULTIBYTE_LENGTH];
  int len = char_to_buffer_form(int(XFIXNUM(character)), str);
  intptr_t n = XFIXNUM(count);
  if (n <= 0) return Qnil;
  if (n > BUF_BYTES_MAX / len) buffer_overflow();
  intptr_t left = n * len;
  char piece[INSERT_CHAR_PIECE];
  intptr_t piece_len = std::min<intptr_t>(left, INSERT_CHAR_PIECE / len * len);
  for (intptr_t i = 0; i < piece_len; i += len) std::memcpy(piece + i, str, size_t(len));
  insert_bytes_fn insert_piece = NILP(inherit) ? insert : insert_and_inherit;
  // Each piece is one change with the whole protocol; a quit stops between them.
  while (left > piece_len) {
    maybe_quit();
    insert_piece(piece, piece_len);
    left -= piece_len;
  }
  insert_piece(piece, left);
  return Qnil;
}

DEFUN("insert-byte", Finsert_byte, Sinsert_byte, 2, 3, 0,
      "Insert COUNT copies of the raw byte BYTE (0 to 255) at point.\n"
      "In a multibyte buffer a byte of 128 or more becomes a raw-byte character.")
(lisp_object byte, lisp_object count, lisp_object inherit) {
  CHECK_FIXNUM(byte);
  intptr_t b = XFIXNUM(byte);
  if (b < 0 || b > 255) args_out_of_range_3(byte, make_fixnum(0), make_fixnum(255));
  if (b >= 0x80 && BUF_MULTIBYTE(current_buffer)) byte = make_fixnum(BYTE8_TO_CHAR(int(b)));
  return Finsert_char(byte, count, inherit);
}

DEFUN("insert-buffer-substring", Finsert_buffer_substring, Sinsert_buffer_substring, 1, 3, 0,
      "Insert before point the text START..END of BUFFER, with its properties.\n"
      "START and END default to BUFFER's accessible portion and may come in either order.")
(lisp_object buffer_arg, lisp_object start, lisp_object end) {
  lisp_object buf = Fget_buffer(buffer_arg);
  if (NILP(buf)) nsberror(buffer_arg);
  buffer *bp = XBUFFER(buf), *old = current_buffer;
  if (!BUFFER_LIVE_P(bp)) error("Selecting deleted buffer");
  intptr_t b = NILP(start) ? BUF_BEGV(bp) : fix_position(start);
  intptr_t e = NILP(end) ? BUF_ZV(bp) : fix_position(end);
  if (b > e) std::swap(b, e);
  if (!(BUF_BEGV(bp) <= b && e <= BUF_ZV(bp))) args_out_of_range(start, end);

  ptrdiff_t depth = specpdl_depth();
  record_unwind_protect(set_buffer_if_live, make_lisp_buffer(old));
  set_buffer_internal_1(bp);
  update_buffer_properties(b, e);
  unbind_to(depth, Qnil);
  // The fontification functions may have killed either buffer or shrunk BUFFER.
  if (!BUFFER_LIVE_P(bp) || current_buffer != old) error("Selecting deleted buffer");
  if (!(BUF_BEGV(bp) <= b && e <= BUF_ZV(bp))) args_out_of_range(start, end);
  insert_from_buffer(bp, b, e - b, false);
  return Qnil;
}

// --- Characters and one-character strings ---------------------------------------------------

DEFUN("char-to-string", Fchar_to_string, Schar_to_string, 1, 1, 0,
      "Return a one-character string of CHAR: unibyte for ASCII, else multibyte.")
(lisp_object character) {
  CHECK_CHARACTER(character);
  unsigned char str[MAX_MULTIBYTE_LENGTH];
  int len = CHAR_STRING(int(XFIXNUM(character)), str);
  return make_string_from_bytes(reinterpret_cast<char *>(str), 1, len);
}

DEFUN("string-to-char", Fstring_to_char, Sstring_to_char, 1, 1, 0,
      "Return the first character of STRING, or 0 when it is empty.")
(lisp_object string) {
  CHECK_STRING(string);
  if (SBYTES(string) == 0) return make_fixnum(0);
  return make_fixnum(STRING_MULTIBYTE(string) ? STRING_CHAR(SDATA(string)) : SREF(string, 0));
}

DEFUN("byte-to-string", Fbyte_to_string, Sbyte_to_string, 1, 1, 0,
      "Return a unibyte string of the one byte BYTE (0 to 255).")
(lisp_object byte) {
  CHECK_FIXNUM(byte);
  if (XFIXNUM(byte) < 0 || XFIXNUM(byte) > 255) error("Invalid byte");
  char b = char(XFIXNUM(byte));
  return make_unibyte_string(&b, 1);
}

// --- Text out of the buffer ---------------------------------------------------------------

void update_buffer_properties(intptr_t start, intptr_t end) {
  if (NILP(Vbuffer_access_fontify_functions)) return;
  // Nothing to do when every character of the range is fontified already.
  if (!NILP(Vbuffer_access_fontified_property) &&
      NILP(Ftext_property_any(make_fixnum(start), make_fixnum(end), Vbuffer_access_fontified_property, Qnil, Qnil)))
    return;
  lisp_object args[] = {Qbuffer_access_fontify_functions, make_fixnum(start), make_fixnum(end)};
  Frun_hook_with_args(3, args);
}

// Some character of START..END, inside the text, has text properties.
static bool range_has_properties(intptr_t start, intptr_t end) {
  interval *tree = current_buffer->text->intervals;
  if (!tree) return false;
  for (interval *i = find_interval(tree, start); i && i->position < end; i = next_interval(i))
    if (!NILP(i->plist)) return true;
  return false;
}

lisp_object make_buffer_string_both(intptr_t start, intptr_t start_byte, intptr_t end, intptr_t end_byte,
                                    bool props) {
  lisp_object result = text_substring(start, start_byte, end, end_byte);
  if (!props) return result;
  update_buffer_properties(start, end);
  // The functions may have shrunk the text: only what is left of the range
  // gives properties.
  intptr_t prop_end = end < Z ? end : Z;
  if (start >= prop_end || !range_has_properties(start, prop_end)) return result;
  lisp_object buf = make_lisp_buffer(current_buffer);
  if (prop_end == end) {
    copy_intervals_to_string(result, buf, start, end - start);
  } else {  // a tree must cover its whole string: copy through one of the part's length
    lisp_object part = text_substring(start, CHAR_TO_BYTE(start), prop_end, CHAR_TO_BYTE(prop_end));
    copy_intervals_to_string(part, buf, start, prop_end - start);
    copy_text_properties(make_fixnum(0), make_fixnum(prop_end - start), part, make_fixnum(0), result, Qnil);
  }
  return result;
}

lisp_object make_buffer_string(intptr_t start, intptr_t end, bool props) {
  return make_buffer_string_both(start, CHAR_TO_BYTE(start), end, CHAR_TO_BYTE(end), props);
}

DEFUN("buffer-substring", Fbuffer_substring, Sbuffer_substring, 2, 2, 0,
      "Return the text between START and END of the current buffer, with its properties.")
(lisp_object start, lisp_object end) {
  validate_region(&start, &end);
  return make_buffer_string(XFIXNUM(start), XFIXNUM(end), true);
}

DEFUN("buffer-substring-no-properties", Fbuffer_substring_no_properties, Sbuffer_substring_no_properties, 2, 2, 0,
      "Return the text between START and END of the current buffer, without properties.")
(lisp_object start, lisp_object end) {
  validate_region(&start, &end);
  return make_buffer_string(XFIXNUM(start), XFIXNUM(end), false);
}

DEFUN("buffer-string", Fbuffer_string, Sbuffer_string, 0, 0, 0,
      "Return the accessible portion of the current buffer as a string, with its properties.")
() { return make_buffer_string_both(BEGV, BEGV_BYTE, ZV, ZV_BYTE, true); }

DEFUN("delete-region", Fdelete_region, Sdelete_region, 2, 2, "r", "Delete the text between START and END.")
(lisp_object start, lisp_object end) {
  validate_region(&start, &end);
  del_range(XFIXNUM(start), XFIXNUM(end));
  return Qnil;
}

DEFUN("delete-and-extract-region", Fdelete_and_extract_region, Sdelete_and_extract_region, 2, 2, 0,
      "Delete the text between START and END and return it.")
(lisp_object start, lisp_object end) {
  validate_region(&start, &end);
  if (XFIXNUM(start) == XFIXNUM(end)) return empty_unibyte_string;
  return del_range_1(XFIXNUM(start), XFIXNUM(end), true, true);
}

// The value system-name held when it was last computed: a different value
// was set by Lisp and is left alone.
static lisp_object cached_system_name;

void init_editfns() {
  init_system_name();
  cached_system_name = Vsystem_name;
}

DEFUN("system-name", Fsystem_name, Ssystem_name, 0, 0, 0,
      "Return the host name of the machine you are running on, as a string.")
() {
  if (EQ(Vsystem_name, cached_system_name)) {
    init_system_name();
    cached_system_name = Vsystem_name;
  }
  return Vsystem_name;
}

// --- What inserted text would get ---

// An overlay over POS - 1..POS + 1 would cover a character inserted at POS,
// given its advance flags.
static bool covers_insertion(const itree_node *n, intptr_t pos) {
  if (n->begin > pos || n->end < pos) return false;
  return !(n->begin == pos && n->front_advance) && !(n->end == pos && !n->rear_advance);
}

DEFUN("get-pos-property", Fget_pos_property, Sget_pos_property, 2, 3, 0,
      "Return the value of POSITION's property PROP, in OBJECT.\n"
      "Almost identical to `get-char-property' except for the following difference:\n"
      "Whereas `get-char-property' returns the property of the char at (i.e. right\n"
      "after) POSITION, this pays attention to properties's stickiness and overlays's\n"
      "advancement settings, in order to find the property of POSITION itself,\n"
      "i.e. the property that a char would inherit if it were inserted\n"
      "at POSITION.")
(lisp_object position, lisp_object prop, lisp_object object) {
  intptr_t pos = fix_position(position);
  if (NILP(object)) object = make_lisp_buffer(current_buffer);
  if (!BUFFERP(object)) return Fget_text_property(position, prop, object);
  buffer *b = XBUFFER(object);
  lisp_object value;
  if (!NILP(top_overlay(b, pos - 1, pos + 1, prop, covers_insertion, pos, &value))) return value;
  int stickiness = text_property_stickiness(prop, make_fixnum(pos), object);
  if (stickiness > 0) return Fget_text_property(make_fixnum(pos), prop, object);
  if (stickiness < 0 && pos > BUF_BEGV(b)) return Fget_text_property(make_fixnum(pos - 1), prop, object);
  return Qnil;
}

// --- Fields ---------------------------------------------------------------------------------
// A field is a run of characters with one `field' char-property value (eq);
// the field at a position is the one a character inserted there would join.

static lisp_object field_at(intptr_t pos) {
  return get_char_property_and_overlay(make_fixnum(pos), Qfield, Qnil, nullptr);
}

// One bound of the field at P: P itself when AT_EDGE, else the next change of
// `field' the way STEP goes, first stepping over a `boundary' NEIGHBOUR when
// MERGE; FALLBACK when STEP finds none.
static intptr_t field_bound(intptr_t p, bool at_edge, bool merge, lisp_object neighbour,
                            lisp_object (*step)(lisp_object, lisp_object, lisp_object, lisp_object), lisp_object limit,
                            intptr_t fallback) {
  if (at_edge) return p;
  lisp_object q = make_fixnum(p);
  if (merge && EQ(neighbour, Qboundary)) q = step(q, Qfield, Qnil, limit);
  q = step(q, Qfield, Qnil, limit);
  return NILP(q) ? fallback : XFIXNUM(q);
}

// The bounds of the field at POS (nil: point) into *BEG and *END (either may
// be null).  With MERGE_AT_BOUNDARY a `boundary' field next to POS belongs to
// the field beyond it; the scans stop at BEG_LIMIT and END_LIMIT (nil: none).
static void find_field(lisp_object pos, lisp_object merge_at_boundary, lisp_object beg_limit, intptr_t *beg,
                       lisp_object end_limit, intptr_t *end) {
  intptr_t p = NILP(pos) ? PT : fix_position(pos);
  lisp_object after_field = field_at(p);
  // At the accessible start the field after stands for the one before, so
  // that text beginning with a field does not see an empty one before it.
  lisp_object before_field = p > BEGV ? field_at(p - 1) : after_field;
  bool at_field_start = false, at_field_end = false;
  if (NILP(merge_at_boundary)) {
    lisp_object stickiness = Fget_pos_property(make_fixnum(p), Qfield, Qnil);
    at_field_end = !EQ(stickiness, after_field);
    at_field_start = !EQ(stickiness, before_field);
    // Inside a non-sticky field (a prompt), not at an empty field between two.
    if (NILP(stickiness) && at_field_start && at_field_end) at_field_start = at_field_end = false;
  }
  bool merge = !NILP(merge_at_boundary);
  if (beg)
    *beg = field_bound(p, at_field_start, merge, before_field, Fprevious_single_char_property_change, beg_limit,
                       BEGV);
  if (end)
    *end = field_bound(p, at_field_end, merge, after_field, Fnext_single_char_property_change, end_limit, ZV);
}

DEFUN("field-beginning", Ffield_beginning, Sfield_beginning, 0, 3, 0,
      "Return the start of the field at POS (default point), not before LIMIT.\n"
      "With ESCAPE-FROM-EDGE non-nil, POS at the start of a field belongs to the\n"
      "field before it, and a `boundary' field before POS is passed over.")
(lisp_object pos, lisp_object escape_from_edge, lisp_object limit) {
  intptr_t beg;
  find_field(pos, escape_from_edge, limit, &beg, Qnil, nullptr);
  return make_fixnum(beg);
}

DEFUN("field-end", Ffield_end, Sfield_end, 0, 3, 0,
      "Return the end of the field at POS (default point), not after LIMIT.\n"
      "With ESCAPE-FROM-EDGE non-nil, POS at the end of a field belongs to the\n"
      "field after it, and a `boundary' field after POS is passed over.")
(lisp_object pos, lisp_object escape_from_edge, lisp_object limit) {
  intptr_t end;
  find_field(pos, escape_from_edge, Qnil, nullptr, limit, &end);
  return make_fixnum(end);
}

static lisp_object field_text(lisp_object pos, bool props) {
  intptr_t beg, end;
  find_field(pos, Qnil, Qnil, &beg, Qnil, &end);
  return make_buffer_string(beg, end, props);
}

DEFUN("field-string", Ffield_string, Sfield_string, 0, 1, 0,
      "Return the text of the field at POS (default point), with its properties.")
(lisp_object pos) { return field_text(pos, true); }

DEFUN("field-string-no-properties", Ffield_string_no_properties, Sfield_string_no_properties, 0, 1, 0,
      "Return the text of the field at POS (default point), without properties.")
(lisp_object pos) { return field_text(pos, false); }

DEFUN("delete-field", Fdelete_field, Sdelete_field, 0, 1, 0,
      "Delete the text of the field at POS (default point).")
(lisp_object pos) {
  intptr_t beg, end;
  find_field(pos, Qnil, Qnil, &beg, Qnil, &end);
  if (beg < end) del_range(beg, end);
  return Qnil;
}

// Some `field' property lies at NEW_POS or OLD_POS or just before either:
// looking before them sees the edges of non-sticky fields.
static bool fields_near(intptr_t new_pos, intptr_t old_pos) {
  return !NILP(field_at(new_pos)) || !NILP(field_at(old_pos)) || (new_pos > BEGV && !NILP(field_at(new_pos - 1))) ||
         (old_pos > BEGV && !NILP(field_at(old_pos - 1)));
}

// OLD_POS is inside a stretch of PROP that keeps motion from being constrained.
static bool captured(intptr_t old_pos, lisp_object prop) {
  lisp_object old = make_fixnum(old_pos);
  if (!NILP(Fget_pos_property(old, prop, Qnil))) return true;
  return old_pos > BEGV && !NILP(Fget_char_property(old, prop, Qnil)) &&
         !NILP(Fget_char_property(make_fixnum(old_pos - 1), prop, Qnil));
}

DEFUN("constrain-to-field", Fconstrain_to_field, Sconstrain_to_field, 2, 5, 0,
      "Return NEW-POS, moved back into the field of OLD-POS if it left it.\n"
      "NEW-POS nil means point, which is then moved to the result.  ESCAPE-FROM-EDGE\n"
      "non-nil lets OLD-POS at a field's edge count as in the neighbouring field;\n"
      "ONLY-IN-LINE non-nil leaves NEW-POS alone when the field bound lies on\n"
      "another line; INHIBIT-CAPTURE-PROPERTY names a property of OLD-POS that\n"
      "leaves NEW-POS alone.  `inhibit-field-text-motion' non-nil turns this off.")
(lisp_object new_pos, lisp_object old_pos, lisp_object escape_from_edge, lisp_object only_in_line,
 lisp_object inhibit_capture_property) {
  intptr_t orig_point = 0;
  if (NILP(new_pos)) {
    orig_point = PT;
    new_pos = make_fixnum(PT);
  }
  intptr_t np = fix_position(new_pos), op = fix_position(old_pos);
  if (!NILP(Vinhibit_field_text_motion) || np == op || !fields_near(np, op)) return make_fixnum(np);
  if (!NILP(inhibit_capture_property) && captured(op, inhibit_capture_property)) return make_fixnum(np);

  bool forward = np > op;
  intptr_t bound;
  if (forward)
    find_field(make_fixnum(op), escape_from_edge, Qnil, nullptr, make_fixnum(np), &bound);
  else
    find_field(make_fixnum(op), escape_from_edge, make_fixnum(np), &bound, Qnil, nullptr);
  if ((bound < np) == forward) {
    intptr_t counted = 0;
    // Look for one newline from NEW-POS toward the bound.
    if (!NILP(only_in_line)) find_newline(np, -1, bound, -1, forward ? -1 : 1, &counted, nullptr, true);
    if (counted == 0) np = bound;
  }
  if (orig_point && np != orig_point) set_point(np);
  return make_fixnum(np);
}

void syms_of_editfns() {
  DEFSYM(Qchar_or_string_p, "char-or-string-p");
  DEFSYM(Qinteger_or_marker_p, "integer-or-marker-p");
  staticpro(&cached_system_name);
  DEFVAR_LISP("system-name", Vsystem_name, "The host name of the machine Rerid is running on.");
  Vsystem_name = cached_system_name = Qnil;

  DEFSYM(Qmark_inactive, "mark-inactive");
  define_error(Qmark_inactive, "The mark is not active now", Qerror);
  DEFSYM(Qmark_even_if_inactive, "mark-even-if-inactive");
  DEFSYM(Qfield, "field");
  DEFSYM(Qboundary, "boundary");
  DEFSYM(Qbuffer_access_fontify_functions, "buffer-access-fontify-functions");
  DEFVAR_LISP("buffer-access-fontify-functions", Vbuffer_access_fontify_functions,
              "Functions called with (START END) before text START..END is taken out of a buffer\n"
              "with its properties, so that they can fontify it first.");
  Vbuffer_access_fontify_functions = Qnil;
  DEFVAR_LISP("buffer-access-fontified-property", Vbuffer_access_fontified_property,
              "When non-nil, a property whose non-nil value on every character of a range\n"
              "means that `buffer-access-fontify-functions' need not run for it.");
  Vbuffer_access_fontified_property = Qnil;
  DEFVAR_LISP("inhibit-field-text-motion", Vinhibit_field_text_motion,
              "Non-nil means text motion commands and `constrain-to-field' ignore fields.");
  Vinhibit_field_text_motion = Qnil;
}
