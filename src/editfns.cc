// Editing primitives of the current buffer: point, the accessible portion and
// its narrowing, the characters around a position, inserting characters and
// strings at point, taking text out as strings and deleting regions.

#include "editfns.h"
#include "indent.h"

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "eval.h"
#include "insdel.h"
#include "intervals.h"
#include "itree.h"
#include "sysdep.h"
#include "window.h"

#include <utility>

// --- Point and the accessible portion ----------------------------------------------------

void save_excursion_save(specpdl_entry *entry) {
  // Point is kept as a marker, not a number, so text inserted or deleted before the restore
  // carries the saved position along.
  entry->w1.obj = Fpoint_marker();
  bool shows = WINDOW_LIVE_P(selected_window) && EQ(XWINDOW(selected_window)->contents, Fcurrent_buffer());
  // Nil when the selected window shows some other buffer; the `WINDOWP` test in
  // `save_excursion_restore` then skips the window step.
  entry->w2.obj = shows ? selected_window : Qnil;
}

// Undoes `save_excursion_save`: buffer first, then point, then the window. The window step matters
// when another window has been selected meanwhile: the one recorded at entry gets the restored
// `PT` as its own point, provided it still shows this buffer.
void save_excursion_restore(lisp_object marker, lisp_object window) {
  lisp_marker *m = XMARKER(marker);
  if (!m->buf) return;  // the buffer was killed
  Fset_buffer(make_lisp_buffer(m->buf));
  // Must follow `Fset_buffer`, because point is set in whichever buffer is current.
  Fgoto_char(marker);
  // The marker has served its purpose once point is set; detaching it earlier would lose the
  // position that `Fgoto_char` reads.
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

// The marker records where the accessible portion starts now; a later narrowing or widening does
// not move it.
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
  // Measured to `Z`, not `ZV`, which is why narrowing has no effect. With `BEG` at 1 and `Z` at 11
  // the size is 10.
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
    // Anything that is neither a marker nor a fixnum, nil included, signals here before point
    // moves.
    CHECK_TYPE(FIXNUMP(position), Qinteger_or_marker_p, position);
    intptr_t pos = XFIXNUM(position);
    // With `BEGV` 10 and `ZV` 50, position 3 puts point at 10 and position 80 puts it at 50.
    set_point(pos < BEGV ? BEGV : pos > ZV ? ZV : pos);
  }
  // The argument comes back as given, not as clipped: a request for 80 that lands on 50 still
  // returns 80.
  return position;
}

DEFUN("bobp", Fbobp, Sbobp, 0, 0, 0, "Return t if point is at the start of the accessible portion.")
() { return PT == BEGV ? Qt : Qnil; }

DEFUN("eobp", Feobp, Seobp, 0, 0, 0, "Return t if point is at the end of the accessible portion.")
() { return PT == ZV ? Qt : Qnil; }

// The `BEGV` test comes first so that no byte before the accessible portion is read. A portion
// that starts in mid-line therefore counts as a line beginning. Looking at one byte is enough even
// in multibyte text, since a newline byte does not occur inside a longer character.
DEFUN("bolp", Fbolp, Sbolp, 0, 0, 0, "Return t if point is at the beginning of a line.")
() { return PT == BEGV || FETCH_BYTE(PT_BYTE - 1) == '\n' ? Qt : Qnil; }

// At `ZV` there is no accessible byte to read, so that test has to come before the fetch.
DEFUN("eolp", Feolp, Seolp, 0, 0, 0, "Return t if point is at the end of a line.")
() { return PT == ZV || FETCH_BYTE(PT_BYTE) == '\n' ? Qt : Qnil; }

// The byte position of a position argument (nil: point), or -1 when there is
// no character after it (AFTER) or before it inside the accessible portion.
static intptr_t accessible_bytepos(lisp_object pos, bool after) {
  // Point is returned without an edge check, so `Fchar_after` and `Fchar_before` rule out `ZV` and
  // `BEGV` themselves before calling.
  if (NILP(pos)) return PT_BYTE;
  // With `BEGV_BYTE` 1 and `ZV_BYTE` 11, a character after the position needs a byte in 1..10 and
  // a character before it needs 2..11. When the portion is empty the lower bound exceeds the upper
  // one, so every marker is refused.
  intptr_t lo_byte = after ? BEGV_BYTE : BEGV_BYTE + 1, hi_byte = after ? ZV_BYTE - 1 : ZV_BYTE;
  if (MARKERP(pos)) {
    // Taken by its byte position, whatever buffer it belongs to.
    intptr_t b = marker_byte_position(pos);
    return lo_byte <= b && b <= hi_byte ? b : -1;
  }
  intptr_t c = fix_position(pos);
  intptr_t lo = after ? BEGV : BEGV + 1, hi = after ? ZV - 1 : ZV;
  // The range is checked before the conversion, so `CHAR_TO_BYTE` is given accessible positions
  // only. Callers recognize failure by the negative result.
  return lo <= c && c <= hi ? CHAR_TO_BYTE(c) : -1;
}

// The character before byte position BYTEPOS (> BEGV_BYTE).
static int char_before_byte(intptr_t bytepos) {
  // In a unibyte buffer each character is one byte, so the preceding byte is the character.
  if (!BUF_MULTIBYTE(current_buffer)) return FETCH_BYTE(bytepos - 1);
  // The preceding character may take several bytes, so step back to its first byte before
  // decoding.
  return FETCH_MULTIBYTE_CHAR(BUF_DEC_POS(current_buffer, bytepos));
}

DEFUN("char-after", Fchar_after, Schar_after, 0, 1, 0,
      "Return the character at POS (default point), or nil outside the accessible portion.")
(lisp_object pos) {
  // Needed before the call below, which would hand back `PT_BYTE` for nil even at the end, where
  // no character follows.
  if (NILP(pos) && PT == ZV) return Qnil;
  intptr_t b = accessible_bytepos(pos, true);
  return b < 0 ? Qnil : make_fixnum(FETCH_CHAR(b));
}

DEFUN("char-before", Fchar_before, Schar_before, 0, 1, 0,
      "Return the character before POS (default point), or nil at the accessible start or outside.")
(lisp_object pos) {
  // Mirrors the check in `Fchar_after`: at `BEGV`, stepping back would leave the accessible
  // portion.
  if (NILP(pos) && PT == BEGV) return Qnil;
  intptr_t b = accessible_bytepos(pos, false);
  return b < 0 ? Qnil : make_fixnum(char_before_byte(b));
}

// The 0 returned at the end looks the same as a real null character after point; `char-after`
// tells the two apart by returning nil.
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
  // Bounds are those of the whole text, so narrowing is ignored. `Z` itself is accepted and gives
  // the byte position just past the last character.
  return pos < BEG || pos > Z ? Qnil : make_fixnum(CHAR_TO_BYTE(pos));
}

DEFUN("byte-to-position", Fbyte_to_position, Sbyte_to_position, 1, 1, 0,
      "Return the position of the character containing byte BYTEPOS, or nil if outside the text.")
(lisp_object bytepos) {
  CHECK_FIXNUM(bytepos);
  intptr_t pos_byte = XFIXNUM(bytepos);
  // Both ends are accepted, `Z_BYTE` included. The backward walk below stops short of either end,
  // so it does not fetch a byte at `Z_BYTE`, where there is none.
  if (pos_byte < BEG_BYTE || pos_byte > Z_BYTE) return Qnil;
  // A byte inside a character belongs to that character.
  if (Z != Z_BYTE)
    while (pos_byte > BEG_BYTE && pos_byte < Z_BYTE && !CHAR_HEAD_P(FETCH_BYTE(pos_byte))) pos_byte--;
  // By now the position is on a character's first byte or at an end of the text. For a three-byte
  // character at bytes 5 to 7, bytes 6 and 7 have both moved back to 5, so all three give the same
  // answer.
  return make_fixnum(BYTE_TO_CHAR(pos_byte));
}

// --- Narrowing ------------------------------------------------------------------------------
// Labeled restrictions are not built yet: narrowing and widening are plain.

static void set_accessible_portion(intptr_t start, intptr_t start_byte, intptr_t end, intptr_t end_byte) {
  // Has to run before the assignments, which overwrite the old bounds. The flag is set on a real
  // change and left as it was otherwise.
  if (start != BEGV || end != ZV) current_buffer->clip_changed = true;
  // Character and byte positions are stored as pairs; callers must pass two forms of the same
  // place, as nothing here checks that they agree.
  current_buffer->begv = start;
  current_buffer->begv_byte = start_byte;
  current_buffer->zv = end;
  current_buffer->zv_byte = end_byte;
  invalidate_current_column();
}

DEFUN("narrow-to-region", Fnarrow_to_region, Snarrow_to_region, 2, 2, "r",
      "Restrict editing in this buffer to the text between START and END.")
(lisp_object start, lisp_object end) {
  // Both arguments are resolved before anything changes, so a bad one signals with the old
  // restriction intact.
  intptr_t s = fix_position(start), e = fix_position(end);
  if (e < s) std::swap(s, e);
  // Checked against the whole text, not the current restriction, so a call may also reach outside
  // the present portion. The error carries the arguments as the caller gave them, before any swap.
  if (s < BEG || e > Z) args_out_of_range(start, end);
  set_accessible_portion(s, CHAR_TO_BYTE(s), e, CHAR_TO_BYTE(e));
  // Point must lie inside the new portion. After narrowing to 5..20, point 2 moves to 5 and point
  // 30 moves to 20; since `s` <= `e`, at most one of the two moves happens.
  if (PT < s) set_point(s);
  if (PT > e) set_point(e);
  return Qnil;
}

DEFUN("widen", Fwiden, Swiden, 0, 0, "", "Remove the restriction of the current buffer to part of its text.")
() {
  // Point needs no adjustment here, because a position inside the old portion is also inside the
  // full text.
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
      // Character inserters take no inherit flag: the caller chooses a function that already has
      // the wanted behaviour. String inserters receive `inherit` as an argument, so the two must
      // be chosen to match.
      insert_bytes(reinterpret_cast<char *>(str), len);
    } else if (STRINGP(val)) {
      // Start and length are given in both characters and bytes, which differ for multibyte
      // strings; zero offsets and full sizes mean the entire string.
      insert_from_string_fn(val, 0, 0, SCHARS(val), SBYTES(val), inherit);
    } else {
      wrong_type_argument(Qchar_or_string_p, val);
    }
  }
}

// The parameter's address serves as an argument vector of length one.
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
  // Only the character function differs from `Finsert`; strings go through the same function with
  // `inherit` true.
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

// --- Text out of the buffer ---------------------------------------------------------------

lisp_object make_buffer_string_both(intptr_t start, intptr_t start_byte, intptr_t end, intptr_t end_byte,
                                    bool props) {
  lisp_object result = text_substring(start, start_byte, end, end_byte);
  // The source offset is in buffer positions and the length in characters, so `end - start` is
  // right even when the text takes more bytes.
  if (props) copy_intervals_to_string(result, make_lisp_buffer(current_buffer), start, end - start);
  return result;
}

// For callers that have character positions only; those already holding the byte positions, like
// `Fbuffer_string`, call `make_buffer_string_both` and avoid the conversion.
lisp_object make_buffer_string(intptr_t start, intptr_t end, bool props) {
  return make_buffer_string_both(start, CHAR_TO_BYTE(start), end, CHAR_TO_BYTE(end), props);
}

DEFUN("buffer-substring", Fbuffer_substring, Sbuffer_substring, 2, 2, 0,
      "Return the text between START and END of the current buffer, with its properties.")
(lisp_object start, lisp_object end) {
  // Takes the arguments by address and leaves them as ordered fixnums within the accessible
  // portion, which the `XFIXNUM` calls below rely on.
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
  // An empty region returns at once, without entering the deletion code.
  if (XFIXNUM(start) == XFIXNUM(end)) return empty_unibyte_string;
  return del_range_1(XFIXNUM(start), XFIXNUM(end), true, true);
}

// The value system-name held when it was last computed: a different value
// was set by Lisp and is left alone.
static lisp_object cached_system_name;

void init_editfns() {
  init_system_name();
  // Leaves the two variables identical, which marks the name as computed and lets `Fsystem_name`
  // refresh it.
  cached_system_name = Vsystem_name;
}

DEFUN("system-name", Fsystem_name, Ssystem_name, 0, 0, 0,
      "Return the host name of the machine you are running on, as a string.")
() {
  // Compares identity, not contents: a string set by Lisp counts as different even if it spells
  // the same name.
  if (EQ(Vsystem_name, cached_system_name)) {
    init_system_name();
    // The cache must follow each recomputation; otherwise the next call would take the new string
    // for one set by Lisp and stop refreshing it.
    cached_system_name = Vsystem_name;
  }
  return Vsystem_name;
}

// --- What inserted text would get ---

// An overlay over POS - 1..POS + 1 would cover a character inserted at POS,
// given its advance flags.
static bool covers_insertion(const itree_node *n, intptr_t pos) {
  if (n->begin > pos || n->end < pos) return false;
  // For an overlay 5..10, an insertion at 7 is covered, one at 5 is covered unless `front_advance`
  // is set, and one at 10 only if `rear_advance` is set. An empty overlay at `pos` must pass both
  // edge tests.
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
  // Objects other than buffers take the plain text property at `position`; overlays and stickiness
  // play no part.
  if (!BUFFERP(object)) return Fget_text_property(position, prop, object);
  buffer *b = XBUFFER(object);
  lisp_object value;
  // Overlays take precedence over text properties. The range reaches one position to either side
  // so that overlays merely touching `pos` are considered, and `covers_insertion` then decides on
  // their advance flags.
  if (!NILP(top_overlay(b, pos - 1, pos + 1, prop, covers_insertion, pos, &value))) return value;
  // The sign tells which neighbour an inserted character would inherit from: positive the one
  // after `pos`, negative the one before, zero neither.
  int stickiness = text_property_stickiness(prop, make_fixnum(pos), object);
  if (stickiness > 0) return Fget_text_property(make_fixnum(pos), prop, object);
  // At `BUF_BEGV` there is no accessible character before `pos`, so the result falls through to
  // nil. Elsewhere, position 10 reads the property of the character at 9.
  if (stickiness < 0 && pos > BUF_BEGV(b)) return Fget_text_property(make_fixnum(pos - 1), prop, object);
  return Qnil;
}

void syms_of_editfns() {
  DEFSYM(Qchar_or_string_p, "char-or-string-p");
  DEFSYM(Qinteger_or_marker_p, "integer-or-marker-p");
  // The collector does not see a C++ static by itself; registering it keeps the cached string
  // alive after Lisp sets `system-name` to something else.
  staticpro(&cached_system_name);
  DEFVAR_LISP("system-name", Vsystem_name, "The host name of the machine Rerid is running on.");
  // Starting both as the same nil makes the first `Fsystem_name` call compute the name, even if
  // `init_editfns` has not run.
  Vsystem_name = cached_system_name = Qnil;
}
