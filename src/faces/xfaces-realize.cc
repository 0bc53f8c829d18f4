// Realized faces: the per-frame face cache that owns them, hashed lookup of
// fully specified attribute arrays, realization for text terminals and the
// initial frame, and the freeing of faces when definitions change.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "alloc.h"
#include "dispnew.h"
#include "eval.h"
#include "font.h"
#include "fontset.h"
#include "image.h"
#include "frame.h"
#include "rerid.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"
#include "xterm-display.h"

// Turns merged face attributes into realized faces a frame can draw with, and keeps them in the
// frame's cache until they are dropped. lookup_face hashes an attribute array and walks one
// bucket; on a miss realize_face builds the face for the frame's output method, and cache_face
// links it and gives it an id. face_for_font adds copies of a cached face for other fonts, which
// share its colours and its bucket. The graphics context comes later, from
// prepare_face_for_display, and goes in free_face_gc. Once free_realized_faces has run, earlier
// ids and face pointers are dead and must be looked up anew.
static_assert(FACE_ATTRIBUTE_COUNT == LFACE_VECTOR_SIZE, "a realized face copies the whole attribute array");

bool tty_suppress_bold_inverse_default_colors_p;
// Light sweeps made by clear_face_cache since it last considered unloading fonts; a thorough pass
// puts it back to zero.
static int clear_font_table_count;

namespace {

// The drawing style an underline's :style value asks for; anything else is
// a single line.
auto underline_style(lisp_object value) {
  return EQ(value, Qdouble_line) ? FACE_UNDERLINE_DOUBLE_LINE
         : EQ(value, Qwave)      ? FACE_UNDERLINE_WAVE
         : EQ(value, Qdots)      ? FACE_UNDERLINE_DOTS
         : EQ(value, Qdashes)    ? FACE_UNDERLINE_DASHES
                                 : FACE_UNDERLINE_SINGLE;
}

// The numeric part of a style attribute (a style symbol), or -1.
int style_numeric(font_property_index prop, lisp_object value) {
  // The -1 for a non-symbol or an unknown style name is below 100, so a weight test of the form >
  // 100 reads it as not bold.
  if (!SYMBOLP(value)) return -1;
  int v = font_style_to_value(prop, value, false);
  // The style number sits above the low eight bits: a value of 25600 gives 100, the figure the
  // callers compare with.
  return v < 0 ? -1 : v >> 8;
}

// Case-insensitive string hash: (hash * 2) ^ byte, upper-case ASCII folded.
uint64_t hash_string_case_insensitive(lisp_object s) {
  // For "ab" the hash goes from 0 to 97, then to (194 ^ 98) = 160; "Ab" gives 160 too, because the
  // capital is folded first. A value that is no string yields 0 and so leaves the XOR in
  // lface_hash unchanged.
  uint64_t hash = 0;
  if (!STRINGP(s)) return hash;
  const unsigned char *p = SDATA(s);
  for (ptrdiff_t i = 0; i < SBYTES(s); i++) {
    unsigned c = p[i];
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    hash = (hash << 1) ^ c;
  }
  return hash;
}

// Hashes by identity, which suits symbols and fixnums. A string must not go through here, since
// two equal strings are different objects with different words.
uint64_t raw_word(lisp_object v) { return uint64_t(XLI(v)); }

// Step 4 of realization: a text-terminal face, built in *FC.
void realize_tty_face(frame *f, const lisp_object *attrs, face *fc) {
  // A weight number above 100 is bold, so 100 itself and the -1 of an unknown weight are not.
  fc->tty_bold = style_numeric(FONT_WEIGHT_INDEX, attrs[LFACE_WEIGHT_INDEX]) > 100;
  // Any slant number other than 100 counts as italic, so oblique styles are shown the same way.
  fc->tty_italic = style_numeric(FONT_SLANT_INDEX, attrs[LFACE_SLANT_INDEX]) != 100;
  fc->tty_reverse = !NILP(attrs[LFACE_INVERSE_INDEX]);
  fc->tty_strike_through = !NILP(attrs[LFACE_STRIKE_THROUGH_INDEX]);

  lisp_object underline = attrs[LFACE_UNDERLINE_INDEX];
  if (NILP(underline)) {
    fc->underline = FACE_NO_UNDERLINE;
    fc->underline_color = 0;
  } else if (EQ(underline, Qt)) {
    fc->underline = FACE_UNDERLINE_SINGLE;
    fc->underline_color = 0;
  } else if (STRINGP(underline)) {
    fc->underline = FACE_UNDERLINE_SINGLE;
    map_tty_color(f, fc, underline, LFACE_UNDERLINE_INDEX);
  } else if (CONSP(underline)) {
    // The list starts out as a single line in the default colour; the pairs below refine that in
    // list order, so a repeated key takes its last usable value.
    fc->underline = FACE_UNDERLINE_SINGLE;
    fc->underline_color = 0;
    // Key and value pairs, while a value follows its key.
    for (lisp_object tail = underline; CONSP(tail) && CONSP(XCDR(tail)); tail = XCDR(XCDR(tail))) {
      lisp_object key = XCAR(tail), value = XCAR(XCDR(tail));
      if (EQ(key, QCcolor)) {
        if (EQ(value, Qforeground_color))
          fc->underline_color = 0;
        else if (STRINGP(value))
          map_tty_color(f, fc, value, LFACE_UNDERLINE_INDEX);
      } else if (EQ(key, QCstyle)) {
        fc->underline = underline_style(value);
      }
    }
  }

  map_tty_color(f, fc, attrs[LFACE_FOREGROUND_INDEX], LFACE_FOREGROUND_INDEX);
  map_tty_color(f, fc, attrs[LFACE_BACKGROUND_INDEX], LFACE_BACKGROUND_INDEX);
  // The exchange comes after both colours are mapped and works on pixel values, so the attributes
  // kept in the face still name the colours as the user gave them. The bold test below reads the
  // exchanged values.
  if (fc->tty_reverse) {
    uint64_t fg = fc->foreground;
    fc->foreground = fc->background;
    fc->background = fg;
  }
  // Bold on inverse default colours shows as a bright background on some terminals.
  if (tty_suppress_bold_inverse_default_colors_p && fc->tty_bold &&
      fc->background == FACE_TTY_DEFAULT_FG_COLOR && fc->foreground == FACE_TTY_DEFAULT_BG_COLOR)
    fc->tty_bold = false;
}

// Whether strings A and B hold the same bytes, ASCII case ignored.
bool string_equal_ignoring_case(lisp_object a, lisp_object b) {
  // Values that are not both strings, such as two unspecified slots, match only when they are the
  // same object.
  if (!STRINGP(a) || !STRINGP(b)) return EQ(a, b);
  // Equal byte counts are needed first: strncasecmp is given A's length and would otherwise read
  // past a shorter B.
  if (SBYTES(a) != SBYTES(b)) return false;
  return strncasecmp(SSDATA(a), SSDATA(b), size_t(SBYTES(a))) == 0;
}

// Whether A asks for the font B (the default face's attributes) has.
bool same_font_attributes_p(const lisp_object *a, const lisp_object *b) {
  // Names are strings and are compared by content; height, width, weight and slant are compared by
  // identity. Attributes outside this list, such as colours, do not count, so a face that differs
  // from the default in colour alone can share its font.
  return string_equal_ignoring_case(a[LFACE_FAMILY_INDEX], b[LFACE_FAMILY_INDEX]) &&
         string_equal_ignoring_case(a[LFACE_FOUNDRY_INDEX], b[LFACE_FOUNDRY_INDEX]) &&
         EQ(a[LFACE_HEIGHT_INDEX], b[LFACE_HEIGHT_INDEX]) && EQ(a[LFACE_SWIDTH_INDEX], b[LFACE_SWIDTH_INDEX]) &&
         EQ(a[LFACE_WEIGHT_INDEX], b[LFACE_WEIGHT_INDEX]) && EQ(a[LFACE_SLANT_INDEX], b[LFACE_SLANT_INDEX]) &&
         EQ(a[LFACE_FONT_INDEX], b[LFACE_FONT_INDEX]) &&
         (EQ(a[LFACE_FONTSET_INDEX], b[LFACE_FONTSET_INDEX]) ||
          (STRINGP(a[LFACE_FONTSET_INDEX]) && STRINGP(b[LFACE_FONTSET_INDEX]) &&
           string_equal_ignoring_case(a[LFACE_FONTSET_INDEX], b[LFACE_FONTSET_INDEX])));
}

// Clear in SPEC the properties `face-font-lax-matched-attributes' lets vary.
void relax_font_spec(lisp_object spec) {
  lisp_object lax = Vface_font_lax_matched_attributes;
  if (NILP(lax)) return;
  // Any non-nil value that is no list, t among them, relaxes the three style properties and leaves
  // family and size as asked.
  if (!CONSP(lax)) {
    for (int i : {FONT_WEIGHT_INDEX, FONT_SLANT_INDEX, FONT_WIDTH_INDEX}) ASET(spec, i, Qnil);
    return;
  }
  // Ties each keyword a user may list to the slot it clears in the spec; keywords outside the
  // table have no effect.
  const struct {
    lisp_object key;
    int index;
  } keys[] = {{QCweight, FONT_WEIGHT_INDEX},   {QCslant, FONT_SLANT_INDEX},     {QCwidth, FONT_WIDTH_INDEX},
              {QCfamily, FONT_FAMILY_INDEX},   {QCfoundry, FONT_FOUNDRY_INDEX}, {QCregistry, FONT_REGISTRY_INDEX},
              {QCadstyle, FONT_ADSTYLE_INDEX}, {QCsize, FONT_SIZE_INDEX},       {QCdpi, FONT_DPI_INDEX},
              {QCspacing, FONT_SPACING_INDEX}, {QCavgwidth, FONT_AVGWIDTH_INDEX}};
  // The hare walks two links a step; meeting the tortoise means a cycle.
  lisp_object slow = lax;
  // The slow pointer moves on every second cell. With a single cell that points to itself, the
  // first pass leaves it in place, and on the second pass it meets the tail's successor and the
  // loop ends. Without this a circular user list would never finish.
  bool move_slow = false;
  for (lisp_object tail = lax; CONSP(tail); tail = XCDR(tail)) {
    for (const auto &k : keys)
      if (EQ(XCAR(tail), k.key)) ASET(spec, k.index, Qnil);
    if (move_slow) {
      slow = XCDR(slow);
      if (EQ(slow, XCDR(tail))) break;
    }
    move_slow = !move_slow;
  }
}

// FC's font for ATTRS (whose :font becomes the font opened) and the
// base of the fontset to realize for it; FC's font stays null without one.
int realize_gui_font(face_cache *c, lisp_object *attrs, face *fc) {
  frame *f = c->f;
  // This is null while the default face itself is being realized anew, because realize_face has
  // already taken the former one out of its slot. The code below must therefore work without it.
  face *dflt = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  // Same font request as the default face: its open font and fontset are reused and the font code
  // is not called at all.
  if (dflt && same_font_attributes_p(attrs, dflt->lface)) {
    fc->font = dflt->font;
    return dflt->fontset;
  }
  int fontset = STRINGP(attrs[LFACE_FONTSET_INDEX]) ? fs_query_fontset(attrs[LFACE_FONTSET_INDEX], 0) : -1;
  // An unknown fontset falls back to the default face's; without one the
  // realized fontset is based on the default fontset (a negative base).
  if (fontset < 0 && dflt) fontset = dflt->fontset;
  lisp_object font_object = attrs[LFACE_FONT_INDEX];
  // An already opened font is used as it stands. A spec is copied before it is relaxed, so the
  // object held in the face definition keeps its properties; without one the search starts from an
  // empty spec.
  if (!FONT_OBJECT_P(font_object)) {
    lisp_object spec = FONTP(font_object) ? copy_font_spec(font_object) : font_make_spec();
    relax_font_spec(spec);
    font_object = font_load_for_lface(f, attrs, spec);
    // Written into the caller's working array, from which realize_face then fills the new face's
    // own attributes.
    attrs[LFACE_FONT_INDEX] = font_object;
  }
  fc->font = FONT_OBJECT_P(font_object) ? XFONT_OBJECT(font_object) : nullptr;
  return fontset;
}

// The box of a window-system face.
void realize_gui_box(frame *f, lisp_object box, face *fc) {
  // The face starts out zeroed, so returning here leaves the box fields at zero.
  if (NILP(box)) return;
  if (STRINGP(box)) {
    fc->box_color = load_color(f, fc, box, LFACE_BOX_INDEX);
    fc->box = FACE_SIMPLE_BOX;
    fc->box_vertical_width = fc->box_horizontal_width = 1;
    return;
  }
  // The foreground is the colour of a box that names none, which is why the colours must be loaded
  // before this runs. While box_defaulted is set, free_face_colors does not release box_color.
  fc->box_color = fc->foreground;
  fc->box = FACE_SIMPLE_BOX;
  fc->box_defaulted = true;
  if (FIXNUMP(box)) {
    // The sign survives in the horizontal width alone: -2 gives a vertical width of 2 and a
    // horizontal width of -2.
    fc->box_vertical_width = int(std::abs(XFIXNUM(box)));
    fc->box_horizontal_width = int(XFIXNUM(box));
    return;
  }
  if (!CONSP(box)) return;
  if (FIXNUMP(XCAR(box)) && FIXNUMP(XCDR(box))) {
    fc->box_vertical_width = int(XFIXNUM(XCAR(box)));
    fc->box_horizontal_width = int(XFIXNUM(XCDR(box)));
    return;
  }
  // Width 1 holds unless :line-width gives something else; a :line-width of 0 fails the test below
  // and leaves it at 1.
  fc->box_vertical_width = fc->box_horizontal_width = 1;
  // Remembers a :color already met, so that a later :style does not replace it with the
  // background. In the other order :style stores the background first and :color then overwrites
  // it, so the named colour wins either way.
  bool color_given = false;
  for (lisp_object tail = box; CONSP(tail) && CONSP(XCDR(tail)); tail = XCDR(XCDR(tail))) {
    lisp_object key = XCAR(tail), value = XCAR(XCDR(tail));
    if (EQ(key, QCline_width)) {
      if (CONSP(value) && FIXNUMP(XCAR(value)) && FIXNUMP(XCDR(value))) {
        fc->box_vertical_width = int(XFIXNUM(XCAR(value)));
        fc->box_horizontal_width = int(XFIXNUM(XCDR(value)));
      } else if (FIXNUMP(value) && XFIXNUM(value) != 0) {
        fc->box_vertical_width = int(std::abs(XFIXNUM(value)));
        fc->box_horizontal_width = int(XFIXNUM(value));
      }
    } else if (EQ(key, QCcolor)) {
      if (STRINGP(value)) {
        fc->box_color = load_color(f, fc, value, LFACE_BOX_INDEX);
        fc->box_color_for_shadows = true;
        color_given = true;
      }
    } else if (EQ(key, QCstyle)) {
      if (EQ(value, Qreleased_button))
        fc->box = FACE_RAISED_BOX;
      else if (EQ(value, Qpressed_button))
        fc->box = FACE_SUNKEN_BOX;
      else if (EQ(value, Qflat_button))
        fc->box = FACE_SIMPLE_BOX;
      if ((EQ(value, Qreleased_button) || EQ(value, Qpressed_button) || EQ(value, Qflat_button)) && !color_given)
        fc->box_color = fc->background;
    }
  }
}

// The underline of a window-system face.
void realize_gui_underline(frame *f, lisp_object underline, face *fc) {
  // Both position fields are cleared on each path, before any early return, so nothing carries
  // over from an earlier underline.
  fc->underline_above_descent = 0;
  fc->underline_at_descent_line = false;
  if (NILP(underline)) {
    fc->underline = FACE_NO_UNDERLINE;
    fc->underline_color = 0;
    fc->underline_defaulted = false;
    return;
  }
  if (STRINGP(underline)) {
    fc->underline = FACE_UNDERLINE_SINGLE;
    fc->underline_defaulted = false;
    fc->underline_color = load_color(f, fc, underline, LFACE_UNDERLINE_INDEX);
    return;
  }
  // This is the result for t, and the starting point for a property list. The defaulted flag means
  // that no colour was loaded, so none is released when the face is freed.
  fc->underline = FACE_UNDERLINE_SINGLE;
  fc->underline_color = 0;
  fc->underline_defaulted = true;
  if (!CONSP(underline)) return;
  for (lisp_object tail = underline; CONSP(tail) && CONSP(XCDR(tail)); tail = XCDR(XCDR(tail))) {
    lisp_object key = XCAR(tail), value = XCAR(XCDR(tail));
    if (EQ(key, QCcolor)) {
      if (EQ(value, Qforeground_color)) {
        fc->underline_defaulted = true;
        fc->underline_color = 0;
      } else if (STRINGP(value)) {
        // Clearing the flag hands the loaded colour to free_face_colors. A :foreground-color pair
        // later in the list sets it again.
        fc->underline_defaulted = false;
        fc->underline_color = load_color(f, fc, value, LFACE_UNDERLINE_INDEX);
      }
    } else if (EQ(key, QCstyle)) {
      fc->underline = underline_style(value);
    } else if (EQ(key, QCposition)) {
      // Any non-nil position selects the descent line, and a non-negative integer adds an offset:
      // t gives offset 0, while 3 gives offset 3.
      fc->underline_at_descent_line = !NILP(value);
      if (FIXNUMP(value) && XFIXNUM(value) >= 0) fc->underline_above_descent = int(XFIXNUM(value));
    }
  }
}

// An overline or strike-through VALUE of attribute SLOT: its colour in
// *COLOR, whether it is drawn in *ON and drawn in the foreground in *DEFAULTED.
void realize_gui_line(frame *f, face *fc, lisp_object value, int slot, uint64_t *color, bool *on, bool *defaulted) {
  // Other values, nil included, leave the three outputs alone, so the caller must initialise them.
  if (STRINGP(value)) {
    *color = load_color(f, fc, value, slot);
    *on = true;
  } else if (EQ(value, Qt)) {
    *color = fc->foreground;
    *on = *defaulted = true;
  }
}

// FC's stipple becomes the bitmap of SPEC; a default one it had is let go.
void replace_stipple(frame *f, face *fc, lisp_object spec) {
  // The field is cleared before the bitmap goes, so the face does not name a destroyed bitmap
  // while the new one is being loaded.
  intptr_t old = fc->stipple;
  fc->stipple = 0;
  image_destroy_bitmap(f, old);
  fc->stipple = load_pixmap(f, spec);
}

// The overstrike, colours, box, lines and stipple of a window-system face
// built in *FC, whose font has been chosen.
void realize_gui_face(frame *f, const lisp_object *attrs, face *fc) {
  // A bold request answered by a font whose weight is unknown or at most 100 is made bold by
  // overstriking. A font that is itself above 100 is drawn once.
  if (fc->font && style_numeric(FONT_WEIGHT_INDEX, attrs[LFACE_WEIGHT_INDEX]) > 100) {
    lisp_object font_object = make_lisp_ptr(fc->font, Lisp_Vectorlike);
    if (!FIXNUMP(AREF(font_object, FONT_WEIGHT_INDEX)) || FONT_WEIGHT_NUMERIC(font_object) <= 100)
      fc->overstrike = true;
  }

  bool inverse = EQ(attrs[LFACE_INVERSE_INDEX], Qt);
  lisp_object fg = attrs[LFACE_FOREGROUND_INDEX], bg = attrs[LFACE_BACKGROUND_INDEX];
  // The names are exchanged before loading, so from here on fg and bg are what is really drawn,
  // and the stipple test looks at the final background.
  if (inverse) std::swap(fg, bg);
  // A background the display cannot show is drawn as a stipple instead.
  if (STRINGP(bg) && !face_color_supported_p(f, SSDATA(bg), false) && bitmap_spec_p(Vface_default_stipple))
    replace_stipple(f, fc, Vface_default_stipple);
  color_record fg_color{}, bg_color{};
  fc->background = load_color2(f, fc, bg, LFACE_BACKGROUND_INDEX, &bg_color);
  fc->foreground = load_color2(f, fc, fg, LFACE_FOREGROUND_INDEX, &fg_color);
  lisp_object distant = attrs[LFACE_DISTANT_FOREGROUND_INDEX];
  // A foreground closer to its background than the threshold is replaced by the distant one. Under
  // inverse video the face's own foreground has become the background, so that is the side to
  // replace.
  if (!NILP(distant) && !EQ(distant, Qunspecified) && color_distance(&bg_color, &fg_color) < face_near_same_color_threshold) {
    if (inverse)
      fc->background = load_color(f, fc, distant, LFACE_BACKGROUND_INDEX);
    else
      fc->foreground = load_color(f, fc, distant, LFACE_FOREGROUND_INDEX);
  }

  // Box, underline and lines come after the colours, because a box or line without a colour of its
  // own takes the final foreground or background.
  realize_gui_box(f, attrs[LFACE_BOX_INDEX], fc);
  realize_gui_underline(f, attrs[LFACE_UNDERLINE_INDEX], fc);

  // Overline and strike-through: a colour of their own, or t for the foreground.
  uint64_t over_color = fc->overline_color, strike_color = fc->strike_through_color;
  // realize_gui_line writes these only for a string or t, so for nil they stay false and the line
  // stays off.
  bool over = false, over_defaulted = false, strike = false, strike_defaulted = false;
  realize_gui_line(f, fc, attrs[LFACE_OVERLINE_INDEX], LFACE_OVERLINE_INDEX, &over_color, &over, &over_defaulted);
  realize_gui_line(f, fc, attrs[LFACE_STRIKE_THROUGH_INDEX], LFACE_STRIKE_THROUGH_INDEX, &strike_color, &strike,
                   &strike_defaulted);
  fc->overline_color = over_color, fc->overline = over;
  fc->strike_through_color = strike_color, fc->strike_through = strike;
  if (over_defaulted) fc->overline_defaulted = true;
  if (strike_defaulted) fc->strike_through_defaulted = true;

  // The face's own stipple is applied last and wins over the default one that an unsupported
  // background may have brought in.
  if (!NILP(attrs[LFACE_STIPPLE_INDEX])) replace_stipple(f, fc, attrs[LFACE_STIPPLE_INDEX]);
}

}  // namespace

// Zeroed memory gives empty chains, no ids in use and null slots, which is what cache_face and
// face_cache_fault expect of a new cache. The structure and its two arrays are separate blocks;
// free_frame_faces releases them together.
face_cache *make_face_cache(frame *f) {
  auto *c = static_cast<face_cache *>(xzalloc(sizeof(face_cache)));
  c->buckets = static_cast<face **>(xzalloc(FACE_CACHE_BUCKETS_SIZE * sizeof(face *)));
  c->by_id_size = FACE_CACHE_INITIAL_IDS;
  c->by_id = static_cast<face **>(xzalloc(size_t(c->by_id_size) * sizeof(face *)));
  c->f = f;
  // Carries over a `menu' change that was made in the defaults before this frame had a cache.
  c->menu_face_changed = menu_face_changed_default;
  return c;
}

// The face points to itself as its ASCII face, which marks it as one that owns its colours and
// fontset. It has no id, hash or context yet and belongs to the caller until cache_face takes it.
face *make_realized_face(const lisp_object *attrs) {
  auto *fc = static_cast<face *>(xzalloc(sizeof(face)));
  std::memcpy(fc->lface, attrs, sizeof fc->lface);
  fc->ascii_face = fc;
  return fc;
}

// Faces equal under lface_equal_p must hash alike. Folding case here while the comparison is exact
// keeps that rule: "Mono" and "mono" share a hash and are then told apart by the comparison. The
// font slot is not hashed, so filling in an opened font does not move a face to another bucket.
uint64_t lface_hash(const lisp_object *v) {
  return hash_string_case_insensitive(v[LFACE_FAMILY_INDEX]) ^ hash_string_case_insensitive(v[LFACE_FOUNDRY_INDEX]) ^
         hash_string_case_insensitive(v[LFACE_FOREGROUND_INDEX]) ^
         hash_string_case_insensitive(v[LFACE_BACKGROUND_INDEX]) ^
         ((raw_word(v[LFACE_WEIGHT_INDEX]) ^ raw_word(v[LFACE_SLANT_INDEX]) ^ raw_word(v[LFACE_SWIDTH_INDEX]) ^
           raw_word(v[LFACE_HEIGHT_INDEX])) >>
          2);
}

// Takes over FC and makes it reachable in both ways, through its hash chain and through its id.
void cache_face(face_cache *c, face *fc, uint64_t hash) {
  fc->hash = hash;
  int i = int(hash % FACE_CACHE_BUCKETS_SIZE);
  // ASCII faces go to the head and derived ones to the tail. lookup_face stops at the first
  // derived face, so an ASCII face placed behind one would never be found.
  if (FACE_ASCII_P(fc)) {
    fc->prev = nullptr;
    fc->next = c->buckets[i];
    if (fc->next) fc->next->prev = fc;
    c->buckets[i] = fc;
  } else {
    face *last = c->buckets[i];
    while (last && last->next) last = last->next;
    fc->next = nullptr;
    fc->prev = last;
    if (last)
      last->next = fc;
    else
      c->buckets[i] = fc;
  }
  // The lowest free id is taken: with 0, 1 and 3 in use the new face gets 2. This is also what
  // gives a re-realized default face id 0 again, since its slot has just been emptied.
  int id = 0;
  while (id < c->by_id_used && c->by_id[id]) id++;
  if (id == c->by_id_used) {
    if (c->by_id_used == c->by_id_size) {
      ptrdiff_t size = c->by_id_size;
      // Grows by at least one slot, up to MAX_FACE_ID. The fresh slots need no clearing, because
      // readers stop at by_id_used and each slot is filled as the count passes it.
      c->by_id = static_cast<face **>(xpalloc(c->by_id, &size, 1, MAX_FACE_ID, sizeof *c->by_id));
      c->by_id_size = int32_t(size);
    }
    c->by_id_used++;
  }
  fc->id = id;
  c->by_id[id] = fc;
}

// Only unlinks: FC's memory and resources remain, and the caller must free them. FC's hash must
// still be the one it was cached under, or the wrong bucket head would be changed.
void uncache_face(face_cache *c, face *fc) {
  int i = int(fc->hash % FACE_CACHE_BUCKETS_SIZE);
  if (fc->prev)
    fc->prev->next = fc->next;
  else
    c->buckets[i] = fc->next;
  if (fc->next) fc->next->prev = fc->prev;
  c->by_id[fc->id] = nullptr;
  // The count drops only when the last id goes; elsewhere a null hole remains for cache_face to
  // fill, so code that walks by_id must test for null.
  if (fc->id == c->by_id_used - 1) c->by_id_used--;
}

// ATTRS must be fully merged, because slots are compared as they stand and nothing is inherited
// here. The full hash is compared before the attributes, which spares most faces in a shared
// bucket the slow comparison.
int lookup_face(frame *f, lisp_object *attrs) {
  face_cache *c = f->face_cache_;
  eassert(c);
  uint64_t hash = lface_hash(attrs);
  // ASCII faces lead every chain: the walk stops at the first derived one.
  for (face *fc = c->buckets[hash % FACE_CACHE_BUCKETS_SIZE]; fc && FACE_ASCII_P(fc); fc = fc->next)
    if (fc->hash == hash && lface_equal_p(fc->lface, attrs)) return fc->id;
  return realize_face(c, attrs, -1)->id;
}

// Returns a cached face owned by C. ATTRS must not point into the former face's own array, as that
// face is freed before ATTRS is read; callers pass a copy. A former id of -1 means that nothing is
// replaced.
face *realize_face(face_cache *c, lisp_object *attrs, int former_face_id) {
  frame *f = c->f;
  if (former_face_id >= 0 && former_face_id < c->by_id_used) {
    if (face *former = c->by_id[former_face_id]) {
      uncache_face(c, former);
      free_realized_face(f, former);
    }
    // Glyphs on the screen may still refer to the face just freed, so the frame has to be redrawn
    // from scratch.
    f->garbaged = true;
    frame_garbaged = true;
    fset_redisplay(f);
  }
  face *fc;
  switch (f->output_method) {
    case output_x_window: {
      // As for text terminals, built on the stack until the Lisp it runs is done.
      lisp_object a[LFACE_VECTOR_SIZE];
      std::memcpy(a, attrs, sizeof a);
      face scratch{};
      // The font is chosen first, since it fills the font slot of the working copy and decides
      // whether bold must be overstruck.
      int base_fontset = realize_gui_font(c, a, &scratch);
      std::memcpy(scratch.lface, a, sizeof scratch.lface);
      realize_gui_face(f, a, &scratch);
      fc = make_realized_face(a);
      *fc = scratch;
      // The structure copy has just overwritten this pointer with the scratch face's null, so it
      // is set again. Without it the face would not count as an ASCII face.
      fc->ascii_face = fc;
      // A face without a font gets -1, which free_realized_face reads as having no fontset to
      // release.
      fc->fontset = fc->font ? make_fontset_for_ascii_face(f, base_fontset, fc) : -1;
      break;
    }
    case output_termcap: {
      // Built on the stack, so that an error in the colour Lisp leaks nothing.
      face scratch{};
      std::memcpy(scratch.lface, attrs, sizeof scratch.lface);
      realize_tty_face(f, attrs, &scratch);
      fc = make_realized_face(attrs);
      *fc = scratch;
      fc->ascii_face = fc;
      break;
    }
    // The initial frame draws nothing, so the attributes are enough.
    case output_initial: fc = make_realized_face(attrs); break;
    default: rerid_abort(__FILE__, __LINE__, "realizing a face on a frame of an unknown output method");
  }
  // Hashes the attributes as they were passed in, the same array lookup_face hashed.
  cache_face(c, fc, lface_hash(attrs));
  return fc;
}

// Returns the id of the variant of BASE_FACE that uses FONT_OBJECT, creating it at the first
// request. BASE_FACE may itself be derived; its ASCII face is what gets copied. A nil font gives a
// variant without a font, which is cached like the rest.
int face_for_font(frame *f, lisp_object font_object, face *base_face) {
  face_cache *c = f->face_cache_;
  face *ascii = base_face->ascii_face;
  font *fnt = NILP(font_object) ? nullptr : XFONT_OBJECT(font_object);
  uint64_t hash = ascii->hash;
  for (face *fc = c->buckets[hash % FACE_CACHE_BUCKETS_SIZE]; fc; fc = fc->next)
    if (!FACE_ASCII_P(fc) && fc->ascii_face == ascii && fc->font == fnt && lface_equal_p(fc->lface, ascii->lface))
      return fc->id;
  // A copy sharing the ASCII face's colours, which stay that face's to free.
  auto *fc = static_cast<face *>(xmalloc(sizeof(face)));
  *fc = *ascii;
  // Each face has its own context and frees it, so sharing the pointer would free it twice.
  fc->gc = nullptr;
  fc->colors_copied = true;
  fc->font = fnt;
  fc->ascii_face = ascii;
  // Decided afresh for the new font: the copied flag describes the ASCII face's font, whose weight
  // may differ.
  fc->overstrike = fnt && style_numeric(FONT_WEIGHT_INDEX, ascii->lface[LFACE_WEIGHT_INDEX]) > 100 &&
                   (!FIXNUMP(AREF(font_object, FONT_WEIGHT_INDEX)) || FONT_WEIGHT_NUMERIC(font_object) <= 100);
  // With the ASCII face's hash the copy lands in the same bucket, where the loop above will look
  // for it.
  cache_face(c, fc, hash);
  return fc->id;
}

// The pointer leads into the cached face and dies with it; null means that the id is not in use.
const lisp_object *realized_face_attributes(frame *f, int id) {
  face *fc = FACE_FROM_ID_OR_NULL(f, id);
  return fc ? fc->lface : nullptr;
}

// Whether F shows on an X display that is still open.
bool x_frame_display_open_p(frame *f) {
  return f->terminal_ && f->terminal_->type == terminal_x_window && f->terminal_->display_info &&
         FRAME_DISPLAY_INFO(f)->display;
}

// The font driver is done with FC and its GC goes.
static void free_face_gc(frame *f, face *fc) {
  // No context means that the font driver was not prepared for this face either, as
  // prepare_face_for_display does both together. Clearing gc afterwards lets the face be prepared
  // again.
  if (!fc->gc) return;
  block_input();
  if (fc->font) font_done_for_face(f, fc);
  XFreeGC(FRAME_X_DISPLAY(f), static_cast<GC>(fc->gc));
  fc->gc = nullptr;
  unblock_input();
}

// FC's colours that were loaded for it; defaulted ones are the frame's.
static void free_face_colors(frame *f, face *fc) {
  block_input();
  auto drop = [f](uint64_t pixel) {
    unsigned long p = static_cast<unsigned long>(pixel);
    x_free_colors(f, &p, 1);
  };
  // Each flag tells a borrowed colour from one loaded for this face. An underline, line or box is
  // also checked for being drawn at all, since its colour field is otherwise unset.
  if (!fc->foreground_defaulted) drop(fc->foreground);
  if (!fc->background_defaulted) drop(fc->background);
  if (fc->underline && !fc->underline_defaulted) drop(fc->underline_color);
  if (fc->overline && !fc->overline_defaulted) drop(fc->overline_color);
  if (fc->strike_through && !fc->strike_through_defaulted) drop(fc->strike_through_color);
  if (fc->box && !fc->box_defaulted) drop(fc->box_color);
  unblock_input();
  image_destroy_bitmap(f, fc->stipple);
  fc->stipple = 0;
}

// FC must already be out of the cache, or the caller must clear the cache as a whole, because no
// links are mended here. Null is accepted.
void free_realized_face(frame *f, face *fc) {
  if (!fc) return;
  if (FRAME_WINDOW_P(f)) {
    // Derived copies carry the same fontset number as their ASCII face, so only the latter
    // releases it.
    if (FACE_ASCII_P(fc) && fc->fontset >= 0) free_face_fontset(f, fc);
    // With the display closed there is no X connection left to free contexts or colours on; the
    // memory itself is still released below.
    if (x_frame_display_open_p(f)) {
      free_face_gc(f, fc);
      if (!fc->colors_copied) free_face_colors(f, fc);
    }
  }
  xfree(fc);
}

// Empties the cache but keeps its arrays for reuse. The chains point to freed faces until the
// buckets are cleared, so nothing may look up a face in between; input stays blocked throughout.
void free_realized_faces(face_cache *c) {
  if (!c || c->by_id_used == 0) return;
  frame *f = c->f;
  block_input();
  for (int i = 0; i < c->by_id_used; i++) {
    free_realized_face(f, c->by_id[i]);
    c->by_id[i] = nullptr;
  }
  // Drops face ids remembered elsewhere, which would now name freed faces.
  forget_escape_and_glyphless_faces();
  c->by_id_used = 0;
  std::memset(c->buckets, 0, FACE_CACHE_BUCKETS_SIZE * sizeof *c->buckets);
  // A frame being deleted has no windows left to show stale glyphs.
  if (WINDOWP(f->root_window)) {
    // The current matrices hold glyphs with face ids that no longer mean anything, so they are
    // cleared and the frame is drawn anew.
    clear_current_matrices(f);
    fset_redisplay(f);
  }
  unblock_input();
}

void free_all_realized_faces(lisp_object frame) {
  if (!NILP(frame)) {
    free_realized_faces(XFRAME(frame)->face_cache_);
    return;
  }
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) free_realized_faces(XFRAME(fr)->face_cache_);
  windows_or_buffers_changed = 58;
}

// Releases F's cache and its hold on the image cache. The faces go first, while the arrays that
// list them still exist.
void free_frame_faces(frame *f) {
  face_cache *c = f->face_cache_;
  if (c) {
    free_realized_faces(c);
    xfree(c->buckets);
    xfree(c->by_id);
    xfree(c);
    f->face_cache_ = nullptr;
  }
  image_cache *images = f->image_cache_;
  if (FRAME_WINDOW_P(f) && images) {
    // The image cache is counted and may be shared by frames; it is freed when the last holder
    // lets go.
    if (--images->refcount == 0) free_image_cache(f);
    f->image_cache_ = nullptr;
  }
}

void clear_face_cache(bool thorough) {
  // Calls 1 to 99 that are not thorough make the light sweep, and the hundredth takes the thorough
  // path. A thorough call does not advance the count but restarts it.
  if (thorough || ++clear_font_table_count == 100) {
    clear_font_table_count = 0;
    lisp_object tail, fr;
    FOR_EACH_FRAME(tail, fr) {
      frame *f = XFRAME(fr);
      font_display_info *fonts = frame_font_display_info(f);
      // A frame whose fontification is under way keeps what it draws with.
      if (FRAME_WINDOW_P(f) && fonts && fonts->n_fonts > 10 && !f->inhibit_clear_image_cache) {
        clear_font_cache(f);
        free_all_realized_faces(fr);
      }
    }
    return;
  }
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) {
    frame *f = XFRAME(fr);
    face_cache *c = f->face_cache_;
    // Skips frames that have no faces beyond the basic ones.
    if (!FRAME_WINDOW_P(f) || !c || c->by_id_used <= BASIC_FACE_ID_SENTINEL) continue;
    // The basic faces are drawn with all the time: only the others lose their GCs.
    block_input();
    // Only contexts go. The faces keep their ids and get a new context from
    // prepare_face_for_display when they are next drawn.
    for (int i = BASIC_FACE_ID_SENTINEL; i < c->by_id_used; i++)
      if (c->by_id[i] && x_frame_display_open_p(f)) free_face_gc(f, c->by_id[i]);
    unblock_input();
  }
  clear_image_caches(Qnil);
}

// Must run before FC is drawn on a window-system frame; repeated calls do nothing while the
// context exists. The context is made late because many realized faces are never shown.
void prepare_face_for_display(frame *f, face *fc) {
  if (!fc->gc) {
    x_display_info *d = FRAME_DISPLAY_INFO(f);
    XGCValues values;
    values.foreground = fc->foreground;
    values.background = fc->background;
    values.line_width = 1;
    values.graphics_exposures = False;
    unsigned long mask = GCForeground | GCBackground | GCLineWidth | GCGraphicsExposures;
    // Without a stipple the fill style is left out of the mask, so the server's default applies.
    if (fc->stipple > 0) {
      values.fill_style = FillOpaqueStippled;
      values.stipple = image_bitmap_pixmap(f, fc->stipple);
      mask |= GCFillStyle | GCStipple;
    }
    block_input();
    x_mark_frame_dirty(f);
    fc->gc = XCreateGC(d->display, FRAME_X_OUTPUT(f)->draw_desc, mask, &values);
    unblock_input();
    // Once, with the context: the back end's data would leak if made again.
    if (fc->font) font_prepare_for_face(f, fc);
  }
}

// Keeps alive what realized faces refer to. They live outside the Lisp heap, so without this their
// fonts and attribute strings could be collected while in use.
void mark_face_cache(face_cache *c) {
  if (!c) return;
  for (int i = 0; i < c->by_id_used; i++) {
    face *fc = c->by_id[i];
    if (!fc) continue;
    if (fc->font) mark_object(make_lisp_ptr(fc->font, Lisp_Vectorlike));
    mark_objects(fc->lface, FACE_ATTRIBUTE_COUNT);
  }
}

// Checks the cache's rules and returns the first breach as text, or null when they hold. It
// changes nothing.
const char *face_cache_fault(const face_cache *c) {
  if (c->by_id_used < 0 || c->by_id_used > c->by_id_size) return "by_id_used outside by_id";
  int in_chains = 0;
  for (int b = 0; b < FACE_CACHE_BUCKETS_SIZE; b++) {
    // Reset for each bucket, because the rule that ASCII faces come first holds within one chain.
    bool derived_seen = false;
    const face *prev = nullptr;
    for (const face *fc = c->buckets[b]; fc; prev = fc, fc = fc->next) {
      if (fc->prev != prev) return "a broken back link in a chain";
      if (int(fc->hash % FACE_CACHE_BUCKETS_SIZE) != b) return "a face in the chain of another hash";
      if (fc->id < 0 || fc->id >= c->by_id_used || c->by_id[fc->id] != fc) return "a chained face not at its id";
      if (!FACE_ASCII_P(fc))
        derived_seen = true;
      else if (derived_seen)
        return "an ASCII face after a derived face";
      // A chained face has just been shown to sit at its own id, so the chains can hold no more
      // faces than there are ids; one more means that a face was met twice.
      if (++in_chains > c->by_id_used) return "a cycle in a chain";
    }
  }
  int with_ids = 0;
  for (int i = 0; i < c->by_id_used; i++)
    if (c->by_id[i]) {
      if (c->by_id[i]->id != i) return "a face at another id than its own";
      with_ids++;
    }
  // Chained faces have been found at their ids, so equal counts mean that no face with an id is
  // missing from the chains.
  if (with_ids != in_chains) return "a face at an id but in no chain";
  return nullptr;
}

// ---------------------------------------------------------------------------
// Primitives.

DEFUN("clear-face-cache", Fclear_face_cache, Sclear_face_cache, 0, 1, 0,
      "Forget the realized faces of all frames; THOROUGHLY non-nil also unloads fonts.")
(lisp_object thoroughly) {
  // With nil this usually drops contexts only, but the flags below are set in either case, so the
  // faces and the display are brought up to date.
  clear_face_cache(!NILP(thoroughly));
  face_change = true;
  windows_or_buffers_changed = 53;
  return Qnil;
}

DEFUN("tty-suppress-bold-inverse-default-colors", Ftty_suppress_bold_inverse_default_colors,
      Stty_suppress_bold_inverse_default_colors, 1, 1, 0,
      "SUPPRESS non-nil means bold inverse text in the terminal's default colours is not bold.")
(lisp_object suppress) {
  // Realized terminal faces have the old setting built into their bold flag, so a face change is
  // signalled to have them made again.
  tty_suppress_bold_inverse_default_colors_p = !NILP(suppress);
  face_change = true;
  return suppress;
}

void syms_of_xfaces_realize() {}
