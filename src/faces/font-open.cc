// Opening font-entities into font-objects (once per entity and size), the
// per-display font statistics kept at each opening, and the questions asked
// of fonts: characters, glyph codes and metrics, variation glyphs, reports,
// the font for a run of composed text and the shaping of glyph strings.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "eval.h"
#include "face.h"
#include "fns.h"
#include "font.h"
#include "fontset.h"
#include "frame.h"
#include "iterator.h"
#include "lread.h"
#include "terminal.h"
#include "window.h"
#include "xfaces.h"

namespace {

// The back end of F whose type is TYPE, enabled or not; null when F has none.
const font_driver *frame_driver_of_type(frame *f, lisp_object type) {
  for (struct font_driver_list *l = f->font_driver_list; l; l = l->next)
    if (EQ(l->driver->type, type)) return l->driver;
  return nullptr;
}

lisp_object font_object_of(font *fnt) { return make_lisp_ptr(fnt, Lisp_Vectorlike); }

// An opened FONT-OBJECT whose back end may still be called; signals
// wrong-type-argument font-object for anything else, a closed one included.
font *check_open_font_object(lisp_object x) {
  // The driver is tested too because callers go on to use fnt->driver without a check of their
  // own.
  CHECK_TYPE(FONT_OBJECT_OPEN_P(x) && XFONT_OBJECT(x)->driver, Qfont_object, x);
  return XFONT_OBJECT(x);
}

// The display statistics after FNT opened on F; sets F's fonts-changed flag
// when they moved.
void note_opened_font(frame *f, font *fnt) {
  font_display_info *info = frame_font_display_info(f);
  if (!info) return;
  // The first positive width wins, and 1 is the last resort: a font with min_width 0 and
  // average_width 7 counts as 7. The recorded minimum therefore never becomes zero or negative.
  int width = fnt->min_width > 0 ? fnt->min_width
              : fnt->average_width > 0 ? fnt->average_width
              : fnt->space_width > 0 ? fnt->space_width
                                     : 1;
  int ascent, descent;
  get_font_ascent_descent(fnt, &ascent, &descent);
  int height = ascent + descent > 0 ? ascent + descent : 1;
  // The first font on the display sets both minima outright instead of comparing. This also covers
  // a count that fell back to zero, when the old minima describe fonts since closed.
  if (++info->n_fonts == 1) {
    info->smallest_char_width = width;
    info->smallest_font_height = height;
    f->fonts_changed = true;
    return;
  }
  // The comma joins both assignments into one statement, so the flag is set only when the minimum
  // really drops. Later fonts can lower these minima but not raise them.
  if (width < info->smallest_char_width) info->smallest_char_width = width, f->fonts_changed = true;
  if (height < info->smallest_font_height) info->smallest_font_height = height, f->fonts_changed = true;
}

// The metrics of one glyph CODE of FNT; zeroed first, since a back end that
// cannot measure the glyph leaves the record as it found it.
font_metrics glyph_metrics(font *fnt, uint32_t code) {
  font_metrics m;
  std::memset(&m, 0, sizeof m);
  fnt->driver->text_extents(fnt, &code, 1, &m);
  return m;
}

void set_lglyph_metrics(lisp_object glyph, const font_metrics &m) {
  ASET(glyph, LGLYPH_IX_WIDTH, make_fixnum(m.width));
  ASET(glyph, LGLYPH_IX_LBEARING, make_fixnum(m.lbearing));
  ASET(glyph, LGLYPH_IX_RBEARING, make_fixnum(m.rbearing));
  ASET(glyph, LGLYPH_IX_ASCENT, make_fixnum(m.ascent));
  ASET(glyph, LGLYPH_IX_DESCENT, make_fixnum(m.descent));
}

// (opentype . what the back end says) when it has that operation, else nil.
lisp_object opentype_capability(lisp_object font_object) {
  font *fnt = XFONT_OBJECT(font_object);
  // A back end without the operation gives nil even for a closed font. The open check comes only
  // when the operation is about to be called, so query-font and font-info signal for a closed font
  // only in that case.
  if (!fnt->driver || !fnt->driver->otf_capability) return Qnil;
  check_open_font_object(font_object);
  return Fcons(Qopentype, fnt->driver->otf_capability(fnt));
}

// The character at position POS of STRING.
int string_char_at(lisp_object string, intptr_t pos) {
  // In a unibyte string each character is one byte, so the position is also the byte index. POS
  // must already be within the string.
  if (!STRING_MULTIBYTE(string)) return SREF(string, pos);
  return STRING_CHAR(SDATA(string) + string_char_to_byte(string, pos));
}

// A buffer position (a marker allowed) in BEGV..ZV - 1; args-out-of-range otherwise.
intptr_t check_char_position(lisp_object position) {
  intptr_t pos = fix_position(position);
  // ZV itself is refused because no character follows it, and in an empty accessible region every
  // position is out of range.
  if (pos < BEGV || pos >= ZV) args_out_of_range_3(position, make_fixnum(BEGV), make_fixnum(ZV));
  return pos;
}

// The pixel size open-font asks for: SIZE in points (a float) or pixels,
// the entity's own for nil, and 120 for 0.
int open_font_size(frame *f, lisp_object entity, lisp_object size) {
  double pixels;
  if (NILP(size)) {
    lisp_object own = AREF(entity, FONT_SIZE_INDEX);
    // This path returns before the zero rule at the end, so an entity whose own size is 0 yields 0
    // and not 120. The 120 applies only to a SIZE the caller gave.
    return FIXNUMP(own) ? font_saturate_int(double(XFIXNUM(own))) : 0;
  }
  // Points are scaled by the vertical resolution and rounded: 12.0 at 96 dots per inch gives
  // 15.94, plus 0.5 is 16.44, truncated to 16. A bignum becomes infinity, so that it fails as out
  // of range and not as a wrong type.
  if (FLOATP(size))
    pixels = std::trunc(FRAME_RES_Y(f) * XFLOAT_DATA(size) / 72.27 + 0.5);
  else if (FIXNUMP(size))
    pixels = double(XFIXNUM(size));
  else if (BIGNUMP(size))
    pixels = HUGE_VAL;
  else
    wrong_type_argument(Qnumberp, size);
  // The test is written in the negative so that a NaN, for which both comparisons are false, is
  // refused as well. It must precede the conversion to int, which is undefined for values that do
  // not fit.
  if (!(pixels >= INT_MIN && pixels <= INT_MAX)) args_out_of_range(entity, size);
  return pixels == 0 ? 120 : int(pixels);
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening.

lisp_object font_open_entity(frame *f, lisp_object entity, int pixel_size) {
  const font_driver *driver = frame_driver_of_type(f, AREF(entity, FONT_TYPE_INDEX));
  if (!driver) return Qnil;
  lisp_object own = AREF(entity, FONT_SIZE_INDEX);
  // An entity with a positive size of its own overrides the request: own size 13 with 16 asked for
  // opens at 13, while own size 0 opens at 16.
  int size = FIXNUMP(own) && XFIXNUM(own) > 0 ? font_saturate_int(double(XFIXNUM(own))) : pixel_size;

  for (lisp_object tail = AREF(entity, FONT_OBJLIST_INDEX); CONSP(tail); tail = XCDR(tail)) {
    lisp_object obj = XCAR(tail);
    // Closed fonts stay on the entity's list, so they have to be passed over here.
    if (!FONT_OBJECT_OPEN_P(obj) || XFONT_OBJECT(obj)->pixel_size != size) continue;
    // A back end without the hook accepts any match in size; one with it can refuse a font, and
    // the search then goes on to the next.
    if (!driver->cached_font_ok || driver->cached_font_ok(f, obj, entity)) return obj;
  }

  // A font with no height or width cannot be laid out: the next sizes up may do.
  lisp_object obj = Qnil;
  // Up to 17 sizes are tried, from size to size + 16. The loop goes on only while fonts open but
  // have no usable width or height; an outright refusal by the back end ends it at once.
  for (int step = 0; step <= 16 && NILP(obj); step++) {
    // Written as a subtraction so that the test cannot overflow the way size + step could.
    if (size > INT_MAX - step) return Qnil;
    obj = driver->open_font(f, entity, size + step);
    if (NILP(obj)) return Qnil;
    font *fnt = XFONT_OBJECT(obj);
    if (fnt->average_width <= 0 || fnt->height <= 0) obj = Qnil;
  }
  if (NILP(obj)) return Qnil;

  // The slot gets the size settled on before the search, not the stepped one: a request for 10
  // that succeeds at 12 is recorded as 10.
  ASET(obj, FONT_SIZE_INDEX, make_fixnum(size));
  font_add_log("open", entity, obj);
  // This is the list the reuse loop above searches, so without this step each request would open
  // the font again.
  ASET(entity, FONT_OBJLIST_INDEX, Fcons(obj, AREF(entity, FONT_OBJLIST_INDEX)));
  // Reached only for a newly opened font; reuse returned earlier, so one font-object is counted
  // once.
  note_opened_font(f, XFONT_OBJECT(obj));
  return obj;
}

lisp_object font_open_by_spec(frame *f, lisp_object spec) {
  lisp_object attrs[LFACE_VECTOR_SIZE];
  // No realized face is involved. The attributes are built by hand with normal weight, slant and
  // width and a fixed height, and whatever stays nil is unspecified for the matching that SPEC
  // drives.
  for (lisp_object &a : attrs) a = Qnil;
  attrs[LFACE_WEIGHT_INDEX] = attrs[LFACE_SLANT_INDEX] = attrs[LFACE_SWIDTH_INDEX] = Qnormal;
  attrs[LFACE_HEIGHT_INDEX] = make_fixnum(120);
  return font_load_for_lface(f, attrs, spec);
}

lisp_object font_open_by_name(frame *f, lisp_object name) {
  lisp_object args[] = {QCname, name};
  lisp_object spec = Ffont_spec(2, args);
  lisp_object ret = font_open_by_spec(f, spec);
  // The name is kept on the font so that the request which led to it can be found later. The test
  // is needed because nothing may have opened.
  if (FONT_OBJECT_P(ret)) font_put_extra(ret, QCuser_spec, name);
  return ret;
}

// ---------------------------------------------------------------------------
// Questions.

int font_has_char(frame *f, lisp_object font_arg, int c) {
  if (FONT_ENTITY_P(font_arg)) {
    const font_driver *driver = frame_driver_of_type(f, AREF(font_arg, FONT_TYPE_INDEX));
    if (!driver) return 0;
    return driver->has_char ? driver->has_char(font_arg, c) : -1;
  }
  font *fnt = XFONT_OBJECT(font_arg);
  if (fnt->driver->has_char) {
    int answer = fnt->driver->has_char(font_arg, c);
    // An answer other than 0 or 1 means the back end could not decide, so the encoder is asked
    // instead; that is possible because this font is open.
    if (answer == 0 || answer == 1) return answer;
  }
  return fnt->driver->encode_char(fnt, c) != FONT_INVALID_CODE;
}

// Characters a run of shaped text passes over when asking whether its font
// has their glyphs: format characters and variation selectors.
static bool font_range_skips(int c) {
  // These are the two Unicode blocks of variation selectors, VS1 to VS16 and VS17 to VS256. They
  // are tested by range, so they are recognized even when the category table is not available.
  if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return true;
  if (!CHAR_TABLE_P(Vunicode_category_table)) return false;
  lisp_object category = CHAR_TABLE_REF(Vunicode_category_table, c);
  return FIXNUMP(category) && XFIXNUM(category) == 27;
}

// The font the fontset of FC gives emoji, when C is one and the script has
// a representative character; nil otherwise.
static lisp_object emoji_font(face *fc, int c, ptrdiff_t pos, lisp_object string) {
  // The list admits codepoints that belong to another script but may still take part in emoji
  // sequences.
  bool emoji = EQ(CHAR_TABLE_REF(Vchar_script_table, c), Qemoji) ||
               !NILP(Fmemq(make_fixnum(c), Vauto_composition_emoji_eligible_codepoints));
  if (!emoji) return Qnil;
  lisp_object chars = Fcdr(Fassq(Qemoji, Vscript_representative_chars));
  // The entry may hold a list or a vector of characters, and only the first is used. An empty one
  // gives nil and so no emoji font.
  lisp_object first = CONSP(chars) ? XCAR(chars) : VECTORP(chars) && ASIZE(chars) > 0 ? AREF(chars, 0) : Qnil;
  // The fontset is asked about the representative character and not about C, because C alone might
  // be given an ordinary text font.
  return CHARACTERP(first) ? font_for_char(fc, int(XFIXNUM(first)), pos, string) : Qnil;
}

// Finds one font for the characters from POS up to *LIMIT, and lowers *LIMIT to the first one that
// font cannot show. POS and POS_BYTE must name the same character. Nil means that no face or font
// was found, or that every character was passed over.
lisp_object font_range(ptrdiff_t pos, ptrdiff_t pos_byte, ptrdiff_t *limit, window *w, face *fc, lisp_object string,
                       int c) {
  frame *f = XFRAME(w->frame);
  if (!fc) {
    int id;
    if (STRINGP(string)) {
      ptrdiff_t ignore;
      // A string's base face must follow face remapping, so the default face is looked up through
      // the window when remappings exist.
      int base = NILP(Vface_remapping_alist) ? DEFAULT_FACE_ID : lookup_basic_face(w, f, DEFAULT_FACE_ID);
      id = face_at_string_position(w, string, pos, 0, &ignore, base, false, 0);
    } else {
      intptr_t ignore;
      id = face_at_buffer_position(w, pos, &ignore, *limit, false, -1, 0);
    }
    fc = FACE_FROM_ID_OR_NULL(f, id);
    if (!fc) return Qnil;
  }
  // When C is emoji the font is settled before the loop, so even the first character is tested
  // against it instead of choosing a font. Otherwise the first character not passed over chooses.
  lisp_object font_object = emoji_font(fc, c, pos, string);
  bool multibyte = STRINGP(string) ? STRING_MULTIBYTE(string) : !NILP(BVAR(current_buffer, enable_multibyte_characters));
  while (pos < *limit) {
    int ch, len = 1;
    if (STRINGP(string))
      ch = multibyte ? string_char_and_length(SDATA(string) + pos_byte, &len) : SREF(string, pos_byte);
    else {
      ch = FETCH_CHAR(pos_byte);
      len = int(BUF_INC_POS(current_buffer, pos_byte) - pos_byte);
    }
    if (!font_range_skips(ch)) {
      if (NILP(font_object)) {
        font_object = font_for_char(fc, ch, pos, string);
        // No font for the deciding character means no answer at all, and *LIMIT is left as the
        // caller set it. If POS is 10, *LIMIT 15 and the character at 13 has no glyph in a font
        // chosen earlier, the branch below sets *LIMIT to 13 and the run is 10 to 12.
        if (NILP(font_object)) return Qnil;
      } else if (font_encode_char(font_object, ch) == FONT_INVALID_CODE) {
        *limit = pos;  // the font shows the run only this far
        break;
      }
    }
    // Skipped characters advance both positions too, so they stay inside the run without affecting
    // the choice of font.
    pos++;
    pos_byte += len;
  }
  return font_object;
}

void font_fill_lglyph_metrics(lisp_object glyph, font *fnt, uint32_t code) {
  // The code slot holds nil when there is no glyph, so Lisp never sees the invalid marker as a
  // number.
  ASET(glyph, LGLYPH_IX_CODE, code == FONT_INVALID_CODE ? Qnil : make_fixnum(code));
  set_lglyph_metrics(glyph, glyph_metrics(fnt, code));
}

// ---------------------------------------------------------------------------
// Primitives.

DEFUN("open-font", Fopen_font, Sopen_font, 1, 3, 0,
      "Open FONT-ENTITY on FRAME and return the font-object, or nil when it cannot be.\n"
      "SIZE is in pixels when an integer, in points when a float, 0 meaning 120 pixels;\n"
      "nil means the entity's own size.")
(lisp_object font_entity, lisp_object size, lisp_object frame_arg) {
  frame *f = decode_live_frame(frame_arg);
  CHECK_TYPE(FONT_ENTITY_P(font_entity), Qfont_entity, font_entity);
  // The size is worked out, and a bad one signalled, before any back end is called. An entity with
  // a fixed size still opens at its own size whatever SIZE says.
  return font_open_entity(f, font_entity, open_font_size(f, font_entity, size));
}

DEFUN("close-font", Fclose_font, Sclose_font, 1, 2, 0,
      "Close FONT-OBJECT on FRAME; a font already closed is left alone.")
(lisp_object font_object, lisp_object frame_arg) {
  // The test accepts closed font-objects as well, which lets a second close return quietly at the
  // nil type below.
  CHECK_TYPE(FONT_OBJECT_P(font_object), Qfont_object, font_object);
  frame *f = decode_live_frame(frame_arg);
  if (NILP(AREF(font_object, FONT_TYPE_INDEX))) return Qnil;
  font_add_log("close", font_object, Qnil);
  font *fnt = XFONT_OBJECT(font_object);
  if (fnt->driver) fnt->driver->close_font(fnt);
  // A nil type marks it closed: never reused, never closed again.
  ASET(font_object, FONT_TYPE_INDEX, Qnil);
  // Balances the increment in note_opened_font, so FRAME should be on the display where the font
  // was opened. The minima are not recomputed; they start afresh when the next font opens after
  // the count reaches zero.
  if (font_display_info *info = frame_font_display_info(f)) info->n_fonts--;
  return Qnil;
}

DEFUN("font-has-char-p", Ffont_has_char_p, Sfont_has_char_p, 2, 3, 0,
      "Return t when FONT, a font-entity or font-object, has a glyph for CH.\n"
      "nil also when that cannot be told without opening the font.")
(lisp_object font_arg, lisp_object ch, lisp_object frame_arg) {
  CHECK_FONT(font_arg);
  CHECK_CHARACTER(ch);
  if (!NILP(frame_arg)) CHECK_FRAME(frame_arg);
  frame *f = XFRAME(NILP(frame_arg) ? selected_frame : frame_arg);
  if (FONT_SPEC_P(font_arg)) return Qnil;  // names no font to ask
  // Needed because font_has_char calls through the driver of a font-object unchecked. An entity
  // has nothing open to check.
  if (FONT_OBJECT_P(font_arg)) check_open_font_object(font_arg);
  // Comparing with 1 turns the undecided answer -1 into nil, along with a plain no.
  return font_has_char(f, font_arg, int(XFIXNUM(ch))) == 1 ? Qt : Qnil;
}

DEFUN("font-at", Ffont_at, Sfont_at, 1, 3, 0,
      "Return the font-object showing the character at POSITION in WINDOW.\n"
      "With STRING, the character at POSITION of STRING.  nil when WINDOW is not\n"
      "on a window-system frame or the face has no font.")
(lisp_object position, lisp_object window_arg, lisp_object string) {
  window *w = decode_live_window(window_arg);
  intptr_t pos;
  int c;
  if (NILP(string)) {
    // The character is read from the current buffer but its face is looked up through the window,
    // so both must mean the same buffer.
    if (!BUFFERP(w->contents) || XBUFFER(w->contents) != current_buffer)
      error("Specified window is not displaying the current buffer");
    pos = check_char_position(position);
    c = FETCH_CHAR(CHAR_TO_BYTE(pos));
  } else {
    CHECK_FIXNUM(position);
    CHECK_STRING(string);
    pos = XFIXNUM(position);
    // String positions count from 0, so a string of 5 characters accepts 0 to 4.
    if (pos < 0 || pos >= SCHARS(string)) args_out_of_range(string, position);
    c = string_char_at(string, pos);
  }
  frame *f = XFRAME(w->frame);
  // Tested only after the arguments, so a bad position signals on a text terminal as well.
  if (!FRAME_WINDOW_P(f)) return Qnil;
  int face_id;
  if (NILP(string)) {
    intptr_t end;
    // The face lookup also scans for where the face ends; 100 characters ahead bounds that scan,
    // whose result is not used.
    face_id = face_at_buffer_position(w, pos, &end, pos + 100, false, -1, 0);
  } else {
    ptrdiff_t end;
    face_id = face_at_string_position(w, string, pos, 0, &end, DEFAULT_FACE_ID, false, 0);
  }
  face *fc = FACE_FROM_ID_OR_NULL(f, face_id);
  // The face found so far is the one for ASCII. The fontset may give this character another font
  // and hence another face, but characters of a unibyte string keep the first face.
  if (fc && (NILP(string) || STRING_MULTIBYTE(string))) {
    face_id = face_for_char(f, fc, c, pos, string);
    fc = FACE_FROM_ID_OR_NULL(f, face_id);
  }
  return fc && fc->font ? font_object_of(fc->font) : Qnil;
}

DEFUN("internal-char-font", Finternal_char_font, Sinternal_char_font, 1, 2, 0,
      "Return (FONT-OBJECT . GLYPH-CODE) for the character at POSITION, or CH there.\n"
      "With POSITION nil, for character CH in the selected frame's default face.\n"
      "nil when no font shows it.")
(lisp_object position, lisp_object ch) {
  intptr_t pos = 0;
  intmax_t c;
  frame *f;
  window *w = nullptr;
  if (!NILP(position)) {
    pos = check_char_position(position);
    if (NILP(ch)) {
      c = FETCH_CHAR(CHAR_TO_BYTE(pos));
    } else {
      CHECK_TYPE(FIXNATP(ch) || (BIGNUMP(ch) && !NILP(Fnatnump(ch))), Qwholenump, ch);
      // A natural number too big for a fixnum becomes the largest intmax_t, so it is handled by
      // the MAX_CHAR test below and gives nil instead of an error.
      c = FIXNUMP(ch) ? XFIXNUM(ch) : INTMAX_MAX;
    }
    lisp_object window = Fget_buffer_window(Fcurrent_buffer(), Qnil);
    // The faces at a position depend on a window, so a buffer that no window of the selected frame
    // shows has no answer.
    if (NILP(window)) return Qnil;
    w = XWINDOW(window);
    f = XFRAME(w->frame);
  } else {
    CHECK_CHARACTER(ch);
    c = XFIXNUM(ch);
    f = XFRAME(selected_frame);
  }
  // This must come before the conversions to int below, which are exact only once C is known to be
  // within the character range.
  if (c > MAX_CHAR) return Qnil;
  // A text terminal has no font-objects, so its own glyph lookup supplies the whole result.
  if (!FRAME_WINDOW_P(f)) return terminal_glyph_code(f->terminal_, int(c));
  // The default face may not be realized yet on this frame, and the lookups below start from it.
  if (!FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID)) realize_basic_faces(f);
  int face_id;
  if (w) {
    intptr_t end;
    face_id = face_at_buffer_position(w, pos, &end, pos + 100, false, -1, 0);
  } else {
    // Without a position there is no text to take a face from, so the frame's default face is used
    // with any remapping.
    face_id = lookup_basic_face(nullptr, f, DEFAULT_FACE_ID);
  }
  face *fc = FACE_FROM_ID_OR_NULL(f, face_id);
  if (!fc) return Qnil;
  fc = FACE_FROM_ID_OR_NULL(f, face_for_char(f, fc, int(c), pos, Qnil));
  if (!fc || !fc->font || !fc->font->driver) return Qnil;
  lisp_object font_object = font_object_of(fc->font);
  // A face can still refer to a font that close-font has closed, and its driver must not be asked
  // for a code then.
  if (!FONT_OBJECT_OPEN_P(font_object)) return Qnil;
  uint32_t code = fc->font->driver->encode_char(fc->font, int(c));
  return code == FONT_INVALID_CODE ? Qnil : Fcons(font_object, make_fixnum(code));
}

DEFUN("font-get-glyphs", Ffont_get_glyphs, Sfont_get_glyphs, 3, 4, 0,
      "Return a vector of glyph vectors of FONT-OBJECT for the characters FROM..TO.\n"
      "The characters come from OBJECT, a string or vector of characters, or the\n"
      "current buffer when it is nil.  An element is nil when the font has no glyph.")
(lisp_object font_object, lisp_object from, lisp_object to, lisp_object object) {
  font *fnt = check_open_font_object(font_object);
  ptrdiff_t start, end;
  intptr_t start_byte = 0;
  if (NILP(object)) {
    // Puts the two bounds in order and checks them against the accessible region, so the
    // subtraction below cannot go negative.
    validate_region(&from, &to);
    start = XFIXNUM(from), end = XFIXNUM(to);
    start_byte = CHAR_TO_BYTE(start);
  } else if (STRINGP(object)) {
    validate_subarray(object, from, to, SCHARS(object), &start, &end);
    start_byte = string_char_to_byte(object, start);
  } else if (VECTORP(object)) {
    validate_subarray(object, from, to, ASIZE(object), &start, &end);
    // The elements are checked before any result is built, which allows the loop below to convert
    // them without a test.
    for (ptrdiff_t i = start; i < end; i++) CHECK_CHARACTER(AREF(object, i));
  } else {
    wrong_type_argument(Qarrayp, object);
  }
  // An empty range gives nil, not an empty vector.
  if (start == end) return Qnil;

  lisp_object vec = make_vector(end - start, Qnil);
  intptr_t byte = start_byte;
  for (ptrdiff_t i = 0; i < end - start; i++) {
    int c;
    if (NILP(object)) {
      c = FETCH_CHAR(byte);
      byte = BUF_INC_POS(current_buffer, byte);
    } else if (STRINGP(object)) {
      int len = 1;
      c = STRING_MULTIBYTE(object) ? string_char_and_length(SDATA(object) + byte, &len) : SREF(object, byte);
      byte += len;
    } else {
      c = int(XFIXNUM(AREF(object, start + i)));
    }
    uint32_t code = fnt->driver->encode_char(fnt, c);
    // The byte position has already moved on, so leaving the element nil does not throw off the
    // characters that follow.
    if (code == FONT_INVALID_CODE) continue;
    lisp_object glyph = make_vector(LGLYPH_SIZE, Qnil);
    // Indices count from the start of the range, not of the object: characters 5 to 8 of a string
    // give three glyphs numbered 0, 1 and 2.
    ASET(glyph, LGLYPH_IX_FROM, make_fixnum(i));
    ASET(glyph, LGLYPH_IX_TO, make_fixnum(i));
    ASET(glyph, LGLYPH_IX_CHAR, make_fixnum(c));
    font_fill_lglyph_metrics(glyph, fnt, code);
    ASET(vec, i, glyph);
  }
  return vec;
}

// Whether the N glyphs of GSTRING form clusters: each starts at the index
// after the previous one's last, or repeats the previous glyph's range.
static bool shaped_clusters_p(lisp_object gstring, ptrdiff_t n) {
  // Starting prev_to at -1 makes the general rule demand 0 for the first glyph. Ranges 0-1, 0-1,
  // 2-2 pass, as two glyphs share the first cluster; 0-0, 2-2 fail, because character 1 belongs to
  // no glyph.
  intmax_t prev_from = 0, prev_to = -1;
  for (ptrdiff_t i = 0; i < n; i++) {
    lisp_object glyph = LGSTRING_GLYPH(gstring, i);
    if (NILP(glyph)) break;
    lisp_object from = AREF(glyph, LGLYPH_IX_FROM), to = AREF(glyph, LGLYPH_IX_TO);
    if (!FIXNUMP(from) || !FIXNUMP(to) || XFIXNUM(to) < XFIXNUM(from)) return false;
    bool same = i > 0 && XFIXNUM(from) == prev_from && XFIXNUM(to) == prev_to;
    if (!same && XFIXNUM(from) != prev_to + 1) return false;  // glyph 0: FROM must be 0
    prev_from = XFIXNUM(from), prev_to = XFIXNUM(to);
  }
  return true;
}

DEFUN("font-shape-gstring", Ffont_shape_gstring, Sfont_shape_gstring, 2, 2, 0,
      "Shape the glyph string GSTRING with the font of its header, for text in\n"
      "DIRECTION (`L2R', `R2L' or nil), and return the shaped glyph string from\n"
      "the cache, or nil when the font cannot shape it.  A glyph string shaped\n"
      "before is returned as it is.")
(lisp_object gstring, lisp_object direction) {
  if (!composition_gstring_p(gstring)) signal_error("Invalid glyph-string: ", gstring);
  // An ID is set once a glyph string is in the cache, so this one has been shaped already.
  if (!NILP(LGSTRING_ID(gstring))) return gstring;
  lisp_object cached = composition_gstring_lookup_cache(LGSTRING_HEADER(gstring));
  // The cache is consulted before the font is checked, so text shaped earlier is still answered
  // after its font was closed.
  if (!NILP(cached)) return cached;
  font *fnt = check_open_font_object(LGSTRING_FONT(gstring));
  if (!fnt->driver->shape) return Qnil;
  lisp_object n = Qnil;
  // The back end returns nil when the glyph slots run out. It gets three attempts, each with a
  // larger copy, so from here on gstring may no longer be the caller's vector.
  for (int tries = 0; tries < 3; tries++) {
    n = fnt->driver->shape(gstring, direction);
    if (FIXNUMP(n)) break;
    // Too few glyph slots: at least twice as many.
    gstring = larger_vector(gstring, std::max<ptrdiff_t>(LGSTRING_GLYPH_LEN(gstring), 1), -1);
  }
  if (!FIXNUMP(n) || XFIXNUM(n) <= 0) return Qnil;
  // Keeps a count larger than the vector from leading to reads or writes past its end.
  ptrdiff_t glyphs = std::min<ptrdiff_t>(XFIXNUM(n), LGSTRING_GLYPH_LEN(gstring));
  // Glyphs start at index 2, after the header and the ID. With 3 glyphs in use, index 5 becomes
  // nil and marks the end, hiding leftovers from the unshaped text.
  if (glyphs < LGSTRING_GLYPH_LEN(gstring)) ASET(gstring, glyphs + 2, Qnil);
  // Malformed clusters are rejected before the cache is touched, so a bad result is not handed out
  // again later.
  if (!shaped_clusters_p(gstring, glyphs)) return Qnil;
  // Done before caching so that the stored glyph string already carries the adjusted widths.
  composition_gstring_adjust_zero_width(gstring);
  return composition_gstring_put_cache(gstring, glyphs);
}

DEFUN("font-variation-glyphs", Ffont_variation_glyphs, Sfont_variation_glyphs, 2, 2, 0,
      "Return the (SELECTOR . GLYPH-CODE) pairs of the variation selectors FONT-OBJECT\n"
      "supports after CHARACTER, highest selector first.")
(lisp_object font_object, lisp_object character) {
  font *fnt = check_open_font_object(font_object);
  CHECK_CHARACTER(character);
  if (!fnt->driver->variation_glyphs) return Qnil;
  uint32_t variations[256];
  // Zero marks a selector without a glyph, so the slots the back end leaves alone must start at
  // zero.
  std::memset(variations, 0, sizeof variations);
  if (fnt->driver->variation_glyphs(fnt, int(XFIXNUM(character)), variations) == 0) return Qnil;
  lisp_object pairs = Qnil;
  for (int i = 0; i < 256; i++) {
    if (variations[i] == 0) continue;
    // The first 16 slots map to U+FE00 to U+FE0F and the other 240 to U+E0100 to U+E01EF: slot 15
    // is U+FE0F, slot 16 is U+E0100 and slot 255 is U+E01EF.
    int selector = i < 16 ? 0xFE00 + i : 0xE0100 + (i - 16);
    // Slots are visited in ascending order and each pair goes on the front, which is what puts the
    // highest selector first.
    pairs = Fcons(Fcons(make_fixnum(selector), make_fixnum(variations[i])), pairs);
  }
  return pairs;
}

DEFUN("query-font", Fquery_font, Squery_font, 1, 1, 0,
      "Return [NAME FILENAME PIXEL-SIZE SIZE ASCENT DESCENT SPACE-WIDTH AVERAGE-WIDTH CAPABILITY]\n"
      "for FONT-OBJECT.")
(lisp_object font_object) {
  CHECK_TYPE(FONT_OBJECT_P(font_object), Qfont_object, font_object);
  font *fnt = XFONT_OBJECT(font_object);
  lisp_object capability = opentype_capability(font_object);
  lisp_object info = make_vector(9, Qnil);
  ASET(info, 0, AREF(font_object, FONT_NAME_INDEX));
  ASET(info, 1, AREF(font_object, FONT_FILE_INDEX));
  ASET(info, 2, make_fixnum(fnt->pixel_size));
  // The element called SIZE holds the font's maximum width; the pixel size is the element before
  // it.
  ASET(info, 3, make_fixnum(fnt->max_width));
  ASET(info, 4, make_fixnum(fnt->ascent));
  ASET(info, 5, make_fixnum(fnt->descent));
  ASET(info, 6, make_fixnum(fnt->space_width));
  ASET(info, 7, make_fixnum(fnt->average_width));
  ASET(info, 8, capability);
  return info;
}

DEFUN("font-info", Ffont_info, Sfont_info, 1, 2, 0,
      "Return a vector describing the font NAME (a name or font vector) opens on FRAME:\n"
      "[NAME FULL-NAME PIXEL-SIZE HEIGHT BASELINE-OFFSET RELATIVE-COMPOSE DEFAULT-ASCENT\n"
      "MAX-WIDTH ASCENT DESCENT SPACE-WIDTH AVERAGE-WIDTH FILENAME CAPABILITY], or nil\n"
      "when no font can be opened.")
(lisp_object name, lisp_object frame_arg) {
  // Signals an error for a frame that is not on a window system, so the code below can rely on
  // font back ends being possible.
  frame *f = decode_window_system_frame(frame_arg);
  lisp_object font_object;
  if (STRINGP(name)) {
    // A fontset stands for its ASCII font; one with none yet (the default
    // fontset until Lisp sets it) is opened by the name given.
    int id = fs_query_fontset(name, 0);
    lisp_object ascii = id >= 0 ? fontset_ascii(id) : Qnil;
    if (STRINGP(ascii)) name = ascii;
    font_object = font_open_by_name(f, name);
  } else if (FONT_OBJECT_P(name)) {
    font_object = name;
  } else if (FONT_ENTITY_P(name)) {
    // A requested size of 0 leaves the choice to the entity: its own size is used when it is
    // positive.
    font_object = font_open_entity(f, name, 0);
  } else if (FONT_SPEC_P(name)) {
    // A spec is only a pattern, so it is matched with the default face's attributes to get an
    // entity. Without a realized default face there is nothing to match against and the result is
    // nil.
    face *fc = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
    lisp_object entity = fc ? font_matching_entity(f, fc->lface, name) : Qnil;
    font_object = NILP(entity) ? Qnil : font_open_entity(f, entity, 0);
  } else {
    wrong_type_argument(Qstringp, name);
  }
  if (NILP(font_object)) return Qnil;

  font *fnt = XFONT_OBJECT(font_object);
  lisp_object capability = opentype_capability(font_object);
  lisp_object info = make_vector(14, Qnil);
  ASET(info, 0, AREF(font_object, FONT_NAME_INDEX));
  ASET(info, 1, AREF(font_object, FONT_FULLNAME_INDEX));
  // The order here is the order of the documented vector, since the loop copies by position:
  // pixel_size lands in element 2 and average_width in element 11.
  int fields[] = {fnt->pixel_size,     fnt->height, fnt->baseline_offset, fnt->relative_compose,
                  fnt->default_ascent, fnt->max_width, fnt->ascent,      fnt->descent,
                  fnt->space_width,    fnt->average_width};
  for (int i = 0; i < 10; i++) ASET(info, 2 + i, make_fixnum(fields[i]));
  ASET(info, 12, AREF(font_object, FONT_FILE_INDEX));
  ASET(info, 13, capability);
  return info;
}

void syms_of_font_open() {
  DEFSYM(Qopentype, "opentype");
  DEFSYM(Qemoji, "emoji");
}
