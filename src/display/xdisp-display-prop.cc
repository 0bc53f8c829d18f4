// The `display' property: the stop handler that interprets it for the
// iterator, the same interpreter asked without an iterator whether a value
// replaces text, minimum-width runs, the lookup of one form in a
// value, and the bidi step past replaced text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "alloc.h"
#include "buffer.h"
#include "data.h"
#include "eval.h"
#include "floatfns.h"
#include "fns.h"
#include "frame.h"
#include "fringe.h"
#include "globals.h"
#include "image.h"
#include "intervals.h"
#include "face.h"
#include "font.h"
#include "iterator.h"
#include "window.h"
#include "xfaces.h"

// VALUE truncated toward zero into [LO, HI]; a NaN gives 0.
static int clamp_to_int(double value, double lo, double hi) {
  // A NaN fails both range comparisons below and would reach the cast, whose result is undefined,
  // so it is caught first.
  if (std::isnan(value)) return 0;
  value = std::trunc(value);
  // The bounds are tested before the cast because converting an out-of-range double to int is
  // undefined. With int limits, 3.9 gives 3, -3.9 gives -3 and 1e12 gives 2147483647.
  return value >= hi ? int(hi) : value <= lo ? int(lo) : int(value);
}

// --- Looking forms up ---------------------------------------------------------------

// The symbols whose lists are one form rather than a list of them.
static bool single_spec_head_p(lisp_object head) {
  // Nil is in the table too, so a list that starts with nil is taken as one form and not walked.
  for (lisp_object s : {Qnil, Qimage, Qspace, Qwhen, Qslice, Qspace_width, Qheight, Qraise, Qleft_fringe,
                        Qright_fringe, Qmin_width})
    if (EQ(head, s)) return true;
  // A margin form such as ((margin left-margin) "x") has a list as its first element, just like a
  // list of forms, so it needs this separate test.
  return CONSP(head) && EQ(XCAR(head), Qmargin);
}

// Decides by the first element alone: ((height 2) (raise 0.5)) starts with a list and is walked,
// while (height 2) is a single form. Atoms and vectors give false.
static bool spec_list_p(lisp_object value) { return CONSP(value) && !single_spec_head_p(XCAR(value)); }

// Accepts the three shapes a value can have: a vector of forms, a list of forms, or one bare form.
// The first match wins, so PROP min-width in ((raise 0.5) (min-width (10))) gives (10). Nil means
// either that the form is absent or that its second element is nil.
lisp_object find_display_property(lisp_object value, lisp_object prop) {
  if (NILP(value)) return Qnil;
  if (VECTORP(value)) {
    for (ptrdiff_t i = 0; i < ASIZE(value); i++) {
      lisp_object e = AREF(value, i);
      // A matching head without a second element is passed over, and the search goes on to later
      // forms.
      if (CONSP(e) && EQ(XCAR(e), prop) && CONSP(XCDR(e))) return XCAR(XCDR(e));
    }
    return Qnil;
  }
  // Only a list whose first element is itself a list is walked here; a value such as (height 2)
  // falls through to the single-form test.
  if (CONSP(value) && CONSP(XCAR(value))) {
    for (; CONSP(value); value = XCDR(value)) {
      lisp_object e = XCAR(value);
      if (CONSP(e) && EQ(XCAR(e), prop) && CONSP(XCDR(e))) return XCAR(XCDR(e));
    }
    return Qnil;
  }
  if (CONSP(value) && EQ(XCAR(value), prop) && CONSP(XCDR(value))) return XCAR(XCDR(value));
  return Qnil;
}

lisp_object get_display_property(int64_t charpos, lisp_object prop, lisp_object object) {
  // Callers pass buffer positions with a string object (a string shown in a
  // buffer); outside the string it has no property rather than an error.
  if (STRINGP(object) && (charpos < 0 || charpos >= SCHARS(object))) return Qnil;
  return find_display_property(Fget_text_property(make_fixnum(charpos), Qdisplay, object), prop);
}

DEFUN("get-display-property", Fget_display_property, Sget_display_property, 2, 4, 0,
      "The value of the display form PROP at POSITION.\n"
      "The `display' property of OBJECT (a buffer or string, the current\n"
      "buffer by default) at POSITION is searched for a form whose\n"
      "first element is PROP, and its second element is returned, or nil.\n"
      "When PROPERTIES is non-nil it is searched instead; it must be a list.")
(lisp_object position, lisp_object prop, lisp_object object, lisp_object properties) {
  // A non-nil PROPERTIES makes POSITION and OBJECT irrelevant. The list check applies to this
  // argument only; a property read from text may also be a vector.
  if (NILP(properties))
    properties = Fget_text_property(position, Qdisplay, object);
  else
    CHECK_LIST(properties);
  return find_display_property(properties, prop);
}

// Returns the first string among the elements of a list or vector. Without one, a vector comes
// back as itself, a proper list comes back as nil because the loop has consumed it, and any other
// value is unchanged, so test the result with STRINGP.
lisp_object string_from_display_spec(lisp_object spec) {
  if (VECTORP(spec)) {
    for (ptrdiff_t i = 0; i < ASIZE(spec); i++)
      if (STRINGP(AREF(spec, i))) return AREF(spec, i);
    return spec;
  }
  if (CONSP(spec)) {
    for (; CONSP(spec); spec = XCDR(spec))
      if (STRINGP(XCAR(spec))) return XCAR(spec);
  }
  return spec;
}

// --- Minimum widths ---------------------------------------------------------------------------

void display_min_width(display_iterator *it, int64_t bufpos, lisp_object object, lisp_object width_spec) {
  // Works in two steps: first close the run in progress and pad it, then perhaps open a new one.
  // Width lists are compared by identity, so two equal but separate lists make two runs.
  if (!NILP(it->min_width_property) && !EQ(width_spec, it->min_width_property)) {
    // Buffer positions start at 1, so 0 means there is no buffer position and the first character
    // of OBJECT is looked at instead. Otherwise the run has ended only if the character just
    // before BUFPOS still belonged to it.
    bool ended = bufpos == 0 ? !EQ(get_display_property(0, Qmin_width, object), it->min_width_property)
                             : bufpos > BEGV &&
                                   EQ(get_display_property(bufpos - 1, Qmin_width, object), it->min_width_property);
    if (ended) {
      bool window_p = FRAME_WINDOW_P(it->frame);
      face *fc = FACE_FROM_ID_OR_NULL(it->frame, it->face_id);
      double target;
      if (calc_pixel_width_or_height(&target, it, XCAR(it->min_width_property),
                                     window_p && fc ? fc->font : nullptr, true, nullptr)) {
        // The shortfall is the target less what the run has used. With a target of 100 pixels, a
        // start at x 20 and the iterator now at 90, the run used 70 and 30 are missing.
        int missing = clamp_to_int(target - double(it->current_x - it->min_width_start), INT32_MIN, INT32_MAX);
        // On a text frame the shortfall is turned into columns; a column width of zero falls back
        // to a divisor of 1.
        if (!window_p) missing /= it->frame->column_width > 0 ? it->frame->column_width : 1;
        // A run already as wide as its minimum gets no padding at all.
        if (missing > 0) {
          // In the size notation of stretches a one-element list such as (30) is a pixel count,
          // while a bare number counts character widths.
          lisp_object width = window_p ? list1(make_fixnum(missing)) : make_fixnum(missing);
          // The object field is only borrowed to hand the space form to the glyph producer, and
          // must be put back so that the iterator goes on with its own text.
          lisp_object saved = it->object;
          it->object = list3(Qspace, QCwidth, width);
          produce_stretch_glyph(it);
          // The padding takes up room on the line, so x moves past it before a new run records its
          // start below.
          if (it->area == area_text) {
            it->current_x += it->pixel_width;
            if (it->continuation_lines_width != 0 && it->string_from_prefix_prop_p)
              it->wrap_prefix_width = it->current_x;
          }
          it->object = saved;
        }
      }
      // Cleared even when the width could not be computed or no padding was needed, so a finished
      // run is never handled twice.
      it->min_width_property = Qnil;
    }
  }
  // A nil width can only end a run, never start one. A stop in the middle of a run finds the same
  // list on the character before, so the recorded start stays where it is and the whole run is
  // measured.
  if (CONSP(width_spec) &&
      (bufpos == BEGV ||
       (bufpos == 0 && !EQ(it->min_width_property, get_display_property(0, Qmin_width, object))) ||
       (bufpos > BEGV && !EQ(width_spec, get_display_property(bufpos - 1, Qmin_width, object))))) {
    it->min_width_property = width_spec;
    it->min_width_start = it->current_x;
  }
}

// --- Interpreting forms ----------------------------------------------------------------

// The height attribute of IT's face, as a Lisp number.
static lisp_object face_height_attribute(display_iterator *it) {
  // Nil when the face is not available; the callers' NUMBERP tests then leave the size alone.
  face *fc = FACE_FROM_ID_OR_NULL(it->frame, it->face_id);
  return fc ? fc->lface[LFACE_HEIGHT_INDEX] : Qnil;
}

// (height HEIGHT) on a window-system frame.
static void apply_font_height(display_iterator *it, lisp_object height, bool enable_eval) {
  // Recorded before the value is examined, so it is set even when the form turns out not to change
  // the face.
  it->font_height = height;
  if (NILP(height)) return;
  frame *f = it->frame;
  int new_height = -1;
  if (CONSP(height) && (EQ(XCAR(height), Qplus) || EQ(XCAR(height), Qminus)) && CONSP(XCDR(height)) &&
      RANGED_FIXNUMP(0, XCAR(XCDR(height)), INT32_MAX)) {
    int steps = int(XFIXNUM(XCAR(XCDR(height))));
    // smaller_face counts steps downward, hence the sign change: (+ 2) passes -2 and grows the
    // face, (- 2) passes 2 and shrinks it.
    it->face_id = smaller_face(f, it->face_id, EQ(XCAR(height), Qplus) ? -steps : steps);
    return;
  }
  lisp_object value = Qnil;
  // A function receives the current face height and returns the new one. When evaluation is
  // disabled it matches none of these branches and the face is kept.
  if (FUNCTIONP(height) && enable_eval) {
    void *cache = bidi_shelve_cache();
    value = dsafe_call1(height, face_height_attribute(it));
    bidi_unshelve_cache(cache, false);
  } else if (NUMBERP(height)) {
    // A number scales the default face, not the current one, so the factor does not compound with
    // an earlier height change: 1.5 with a default height of 120 gives 180 whatever face is
    // active.
    face *base = FACE_FROM_ID_OR_NULL(f, lookup_basic_face(it->window, f, DEFAULT_FACE_ID));
    lisp_object h = base ? base->lface[LFACE_HEIGHT_INDEX] : Qnil;
    if (NUMBERP(h)) value = make_float(extract_float(height) * extract_float(h));
  } else if (enable_eval) {
    // Any other form is evaluated with the variable `height' bound to the current height;
    // unbind_to restores the binding and passes the result through.
    ptrdiff_t count = specpdl_depth();
    specbind(Qheight, face_height_attribute(it));
    void *cache = bidi_shelve_cache();
    value = dsafe_eval(height);
    bidi_unshelve_cache(cache, false);
    value = unbind_to(count, value);
  }
  // A result that is not a number leaves new_height at -1, and the test below drops it together
  // with zero and negative heights.
  if (NUMBERP(value)) new_height = clamp_to_int(extract_float(value), INT32_MIN, INT32_MAX);
  if (new_height > 0) it->face_id = face_with_height(f, it->face_id, new_height);
}

// The property's end after START: the next change of `display' in OBJECT,
// pushed out to the end of OVERLAY when that is further.
static text_pos display_prop_end(lisp_object object, lisp_object overlay, text_pos start) {
  lisp_object end = Fnext_single_char_property_change(make_fixnum(start.charpos), Qdisplay, object, Qnil);
  text_pos pos{XFIXNUM(end), 0};
  if (BUFFERP(object)) {
    // A change of the property inside the overlay must not cut its cover short. If the next change
    // is at 20, the overlay ends at 30 and the accessible part ends at 25, the result is 25.
    if (OVERLAYP(overlay)) {
      int64_t ov_end = overlay_end(overlay);
      if (ov_end > ZV) ov_end = ZV;
      if (ov_end > pos.charpos) pos.charpos = ov_end;
    }
    // The byte position is worked out last, once the character position is final, so that the two
    // agree.
    pos.bytepos = buf_charpos_to_bytepos(XBUFFER(object), pos.charpos);
  } else if (STRINGP(object)) {
    if (!STRING_MULTIBYTE(object))
      pos.bytepos = pos.charpos;
    else
      pos = string_pos_nchars_ahead(start, object, pos.charpos - start.charpos);
  }
  return pos;
}

// Keep the bidi iterator on IT's new position after text was hidden.
static void sync_bidi_past(display_iterator *it, text_pos *position) {
  if (!it->bidi_p) return;
  // The target is passed through it->position, and the position actually reached comes back the
  // same way; it can lie beyond the target.
  it->position = *position;
  iterate_out_of_display_property(it);
  *position = it->position;
}

// Start walking the display string STRING in place of the covered text.
static void enter_display_string(display_iterator *it, lisp_object string, lisp_object object,
                                 text_pos *position, text_pos start, int64_t bufpos) {
  // The caller has already handed push_it the position after the covered text, so a buffer
  // position can go back to the start while the string is shown. The string takes its base
  // direction from the surrounding paragraph, or left to right without bidi.
  begin_string_walk(it, string);
  it->string_from_display_prop_p = true;
  if (BUFFERP(object)) *position = start;
  it->paragraph_embedding = it->bidi_p && it->bidi_it.paragraph_direction == R2L ? R2L : L2R;
  if (it->bidi_p) {
    bidi_at_string(it, string, nullptr, SCHARS(string), bufpos, true, 0, 0);
  }
}

// Set IT up on the element that replaces the text: a fringe bitmap, a
// string, a stretch or an image.  START is where the property starts.
static int handle_single_display_spec(display_iterator *it, lisp_object spec, lisp_object object,
                                      lisp_object overlay, text_pos *position, int64_t bufpos,
                                      int display_replaced, bool frame_window_p, bool enable_eval) {
  // The rest of the list after the condition is the form itself: (when t height 2) becomes (height
  // 2). A nil condition drops the form.
  if (CONSP(spec) && EQ(XCAR(spec), Qwhen)) {
    lisp_object rest = XCDR(spec);
    if (!CONSP(rest)) return 0;
    lisp_object form = XCAR(rest);
    spec = XCDR(rest);
    if (NILP(form)) return 0;
    // The constant t needs no evaluation, so it passes even under disable-eval; any other
    // condition then counts as false.
    if (!EQ(form, Qt)) {
      if (!enable_eval) return 0;
      ptrdiff_t count = specpdl_depth();
      // The condition can refer to `object', `position' and `buffer-position'. The last two differ
      // when a string is being walked, where `position' is an index into that string.
      specbind(Qobject, NILP(object) ? make_lisp_buffer(current_buffer) : object);
      specbind(Qposition, make_fixnum(position->charpos));
      specbind(Qbuffer_position, make_fixnum(bufpos));
      // The form may re-enter redisplay, which would reuse the bidi cache.
      void *cache = bidi_shelve_cache();
      form = dsafe_eval(form);
      bidi_unshelve_cache(cache, false);
      form = unbind_to(count, form);
      if (NILP(form)) return 0;
    }
  }

  // False without an iterator as well. The decorating forms that follow return 0 in every case,
  // since they change how text looks but replace none of it.
  bool window_frame = it && FRAME_WINDOW_P(it->frame);
  if (CONSP(spec) && EQ(XCAR(spec), Qheight) && CONSP(XCDR(spec))) {
    if (window_frame) apply_font_height(it, XCAR(XCDR(spec)), enable_eval);
    return 0;
  }
  if (CONSP(spec) && EQ(XCAR(spec), Qspace_width) && CONSP(XCDR(spec))) {
    lisp_object factor = XCAR(XCDR(spec));
    // A factor that is zero, negative or not a number is ignored, and the space width keeps its
    // earlier value.
    if (window_frame && NUMBERP(factor) && extract_float(factor) > 0) it->space_width = factor;
    return 0;
  }
  if (CONSP(spec) && EQ(XCAR(spec), Qmin_width)) {
    // Unlike the other decorations this one also works on text frames. A form without a width
    // passes nil, which can only close a run.
    if (it) display_min_width(it, bufpos, object, CONSP(XCDR(spec)) ? XCAR(XCDR(spec)) : Qnil);
    return 0;
  }
  if (CONSP(spec) && EQ(XCAR(spec), Qslice)) {
    if (window_frame) {
      lisp_object tem = XCDR(spec);
      // At most four elements are taken; for a shorter list the remaining entries keep the nil set
      // by handle_display_prop.
      for (int i = 0; i < 4 && CONSP(tem); i++, tem = XCDR(tem)) it->slice[i] = XCAR(tem);
    }
    return 0;
  }
  if (CONSP(spec) && EQ(XCAR(spec), Qraise) && CONSP(XCDR(spec))) {
    lisp_object factor = XCAR(XCDR(spec));
    if (window_frame && NUMBERP(factor)) {
      face *fc = FACE_FROM_ID_OR_NULL(it->frame, it->face_id);
      // The factor is relative to the font height, or the frame's line height without a font. The
      // sign is flipped, so factor 0.5 with a font height of 20 gives an offset of -10. Clamping
      // keeps the result within 16 bits.
      double height = fc && fc->font ? double(fc->font->height) : double(it->frame->line_height);
      it->voffset = int16_t(clamp_to_int(-(extract_float(factor) * height), INT16_MIN, INT16_MAX));
    }
    return 0;
  }

  // Display properties of a string shown by a display property only decorate.
  if (it && it->string_from_display_prop_p) return 0;

  // Kept because the position is moved to the property's end below and must be brought back if the
  // form turns out not to replace anything.
  text_pos start = *position;
  if (it) {
    *position = display_prop_end(object, overlay, start);
    it->stop_pos = position->charpos;
  }

  if (CONSP(spec) && (EQ(XCAR(spec), Qleft_fringe) || EQ(XCAR(spec), Qright_fringe)) && CONSP(XCDR(spec))) {
    // A text frame shows no bitmap, but the covered text is hidden all the same: the position
    // stays at the property's end and the form counts as a replacement.
    if (it && !FRAME_WINDOW_P(it->frame)) {
      sync_bidi_past(it, position);
      return 1;
    }
    if (!it && !frame_window_p) return 1;
    lisp_object bitmap = XCAR(XCDR(spec));
    int fringe_bitmap = SYMBOLP(bitmap) ? lookup_fringe_bitmap(bitmap) : 0;
    // An unknown bitmap, or a value that is not a symbol, still hides the text.
    if (fringe_bitmap == 0) {
      if (it) sync_bidi_past(it, position);
      return 1;
    }
    if (it) {
      int face_id = lookup_basic_face(it->window, it->frame, DEFAULT_FACE_ID);
      // An optional third element names a face, which is merged onto the fringe face; if that
      // fails, the default face found above is used.
      lisp_object rest = XCDR(XCDR(spec));
      if (CONSP(rest)) {
        ptrdiff_t count = specpdl_depth();
        specbind(Qinhibit_quit, Qt);
        int derived = lookup_derived_face(it->window, it->frame, XCAR(rest), FRINGE_FACE_ID, false);
        unbind_to(count, Qnil);
        if (derived >= 0) face_id = derived;
      }
      // Saves the state together with the position after the property, so it must run before the
      // fields below are overwritten.
      push_it(it, position);
      it->area = area_text;
      it->kind = element_image;
      // No image is looked up here; the element only stands in for the covered text while the
      // bitmap is noted in the fringe fields.
      it->image_id = -1;
      it->position = start;
      it->object = NILP(object) ? it->window->contents : object;
      it->source = source_image;
      it->from_overlay = Qnil;
      it->face_id = face_id;
      it->from_display_prop_p = true;
      *position = start;
      if (EQ(XCAR(spec), Qleft_fringe)) {
        it->left_user_fringe_bitmap = unsigned(fringe_bitmap);
        it->left_user_fringe_face_id = unsigned(face_id);
      } else {
        it->right_user_fringe_bitmap = unsigned(fringe_bitmap);
        it->right_user_fringe_face_id = unsigned(face_id);
      }
    }
    return 1;
  }

  // A nil location means the text area, whether the form has no margin part or says (margin nil).
  lisp_object location = Qnil, value = spec;
  if (CONSP(spec) && CONSP(XCAR(spec))) {
    lisp_object head = XCAR(spec);
    lisp_object loc = CONSP(XCDR(head)) ? XCAR(XCDR(head)) : Qnil;
    if (EQ(XCAR(head), Qmargin) && (NILP(loc) || EQ(loc, Qleft_margin) || EQ(loc, Qright_margin))) {
      location = loc;
      // Accepts both ((margin left-margin) "x") and the dotted ((margin left-margin) . "x").
      value = CONSP(XCDR(spec)) ? XCAR(XCDR(spec)) : XCDR(spec);
    }
  }

  // An image counts only on a window-system frame; on a text frame the form is ignored and the
  // underlying text is displayed.
  bool image_frame = it ? FRAME_WINDOW_P(it->frame) : frame_window_p;
  bool valid = STRINGP(value) || (image_frame && valid_image_p(value)) ||
               (CONSP(value) && EQ(XCAR(value), Qspace));
  // The first replacement wins: once one form has taken the text's place, later strings, images
  // and stretches are ignored.
  if (!valid || display_replaced != 0) {
    *position = start;
    return 0;
  }
  // Without an iterator only the answer is wanted: 2 for a stretch in the text area, 1 for any
  // other replacement. The iterator path below returns the same codes.
  if (!it) return CONSP(value) && EQ(XCAR(value), Qspace) && NILP(location) ? 2 : 1;

  push_it(it, position);
  it->from_overlay = overlay;
  it->from_display_prop_p = true;
  it->area = NILP(location)             ? area_text
             : EQ(location, Qleft_margin) ? area_left_margin
                                          : area_right_margin;
  if (STRINGP(value)) {
    enter_display_string(it, value, object, position, start, bufpos);
    return 1;
  }
  if (CONSP(value) && EQ(XCAR(value), Qspace)) {
    it->source = source_stretch;
    it->object = value;
    it->position = *position = start;
    return it->area == area_text ? 2 : 1;
  }
  start_image_element(it, value);
  it->position = start;
  it->object = NILP(object) ? it->window->contents : object;
  *position = start;
  return 1;
}

bool image_shown_p(display_iterator *it, lisp_object spec) { return FRAME_WINDOW_P(it->frame) && valid_image_p(spec); }

// The id of image SPEC in IT's face, loaded when needed: a quit must not
// cut layout short.
static int64_t display_image_id(display_iterator *it, lisp_object spec) {
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_quit, Qt);
  int64_t id = lookup_image(it->frame, spec, it->face_id);
  unbind_to(count, Qnil);
  return id;
}

// The image is looked up with it->face_id, so the face must be settled before this call.
void start_image_element(display_iterator *it, lisp_object spec) {
  it->kind = element_image;
  it->image_id = display_image_id(it, spec);
  it->source = source_image;
}

// On false, *width and *height are left untouched. Margins count on both sides, so an image 100
// wide with a horizontal margin of 5 gives 110; negative sizes and margins count as zero.
bool image_pixel_size(display_iterator *it, lisp_object spec, int *width, int *height) {
  if (!image_shown_p(it, spec)) return false;
  image *img = image_from_id(it->frame, display_image_id(it, spec));
  if (!img) return false;
  prepare_image_for_display(it->frame, img);
  *width = std::max(img->width, 0) + 2 * std::max(img->horizontal_margin, 0);
  *height = std::max(img->height, 0) + 2 * std::max(img->vertical_margin, 0);
  return true;
}

int handle_display_spec(display_iterator *it, lisp_object spec, lisp_object object, lisp_object overlay,
                        text_pos *position, int64_t bufpos, bool frame_window_p) {
  bool enable_eval = true;
  // (disable-eval SPEC) is unwrapped before the value is classified, so SPEC may itself be a list
  // or vector of forms. Without a SPEC the value becomes nil and has no effect.
  if (CONSP(spec) && EQ(XCAR(spec), Qdisable_eval)) {
    enable_eval = false;
    spec = CONSP(XCDR(spec)) ? XCAR(XCDR(spec)) : Qnil;
  }
  int replacing = 0;
  if (spec_list_p(spec)) {
    for (; CONSP(spec); spec = XCDR(spec)) {
      // Passing the result so far lets decorations after a replacement still be considered while a
      // second replacement is refused. A form returning 0 does not erase an earlier result.
      int rv = handle_single_display_spec(it, XCAR(spec), object, overlay, position, bufpos, replacing,
                                          frame_window_p, enable_eval);
      if (rv != 0) {
        replacing = rv;
        // Once a string's text is replaced the position no longer points into it.
        if (!it || STRINGP(object)) break;
      }
    }
  } else if (VECTORP(spec)) {
    for (ptrdiff_t i = 0; i < ASIZE(spec); i++) {
      int rv = handle_single_display_spec(it, AREF(spec, i), object, overlay, position, bufpos, replacing,
                                          frame_window_p, enable_eval);
      if (rv != 0) {
        replacing = rv;
        // Without an iterator the first replacement already answers the question, so the remaining
        // forms are skipped.
        if (!it || STRINGP(object)) break;
      }
    }
  } else {
    replacing = handle_single_display_spec(it, spec, object, overlay, position, bufpos, 0, frame_window_p,
                                           enable_eval);
  }
  return replacing;
}

handler_result handle_display_prop(display_iterator *it) {
  bool string_p = STRINGP(it->string);
  // Points into the iterator itself, so whatever the interpreter writes through it moves the
  // iterator.
  text_pos *position = string_p ? &it->current.string_pos : &it->current.pos;
  int64_t bufpos = it->current.pos.charpos;
  // Every stop starts from a clean state; otherwise a slice, height or raise from the previous
  // stretch of text would carry over. The area is kept inside a display string, which may have
  // been placed in a margin.
  for (lisp_object &s : it->slice) s = Qnil;
  it->space_width = it->font_height = Qnil;
  it->voffset = 0;
  if (!(string_p && it->string_from_display_prop_p)) it->area = area_text;

  // This value serves the property lookup only. For buffer text the window's contents replace it
  // afterwards, because display_prop_end tests the object with BUFFERP.
  lisp_object object = string_p ? it->string : it->window_object;
  lisp_object overlay;
  lisp_object prop = get_char_property_and_overlay(make_fixnum(position->charpos), Qdisplay, object, &overlay);
  if (!string_p) object = it->window->contents;

  // Must come before the early return for a nil property, since a run often ends exactly where the
  // property does and would otherwise miss its padding.
  if (!NILP(it->min_width_property) && NILP(find_display_property(prop, Qmin_width)))
    display_min_width(it, bufpos, object, Qnil);
  if (NILP(prop)) return handled_normally;
  return handle_display_spec(it, prop, object, overlay, position, bufpos, FRAME_WINDOW_P(it->frame))
             ? handled_return
             : handled_normally;
}

bool display_prop_intangible_p(lisp_object prop, lisp_object overlay, ptrdiff_t charpos) {
  // CHARPOS refers to the current buffer. The local position only feeds the interpreter, and no
  // iterator is changed, though `when' conditions are still evaluated.
  text_pos position{charpos, CHAR_TO_BYTE(charpos)};
  frame *f = XFRAME(selected_frame);
  return handle_display_spec(nullptr, prop, Qnil, overlay, &position, charpos, FRAME_WINDOW_P(f)) != 0;
}

// --- Leaving replaced text --------------------------------------------------------------------

void iterate_out_of_display_property(display_iterator *it) {
  bool buffer_p = !STRINGP(it->string);
  int64_t eob = buffer_p ? ZV : it->end_pos;
  int64_t bob = buffer_p ? BEGV : 0;
  // Before the first element has been delivered no paragraph is set up, and stepping needs its
  // base direction.
  if (it->bidi_it.at_first_element && it->bidi_it.charpos < eob)
    bidi_paragraph_init(it->paragraph_embedding, &it->bidi_it, true);
  // The covered text may end a paragraph: the next one is set up on the way.
  while (it->bidi_it.charpos >= bob && it->last_stop_pos <= it->bidi_it.charpos &&
         it->bidi_it.charpos < it->position.charpos && it->bidi_it.charpos < eob)
    bidi_step_visually(it, buffer_p);
  // Steps follow visual order and can jump over the target. With a target of 50 and a landing at
  // 53, last_stop_pos becomes 50 and the position becomes 53, so the iterator and its bidi state
  // agree.
  if (it->bidi_it.charpos > it->position.charpos) it->last_stop_pos = it->position.charpos;
  if (it->bidi_it.charpos != it->position.charpos) it->position = {it->bidi_it.charpos, it->bidi_it.bytepos};
  if (buffer_p)
    it->current.pos = it->position;
  else
    it->current.string_pos = it->position;
}

// Form heads are recognized by symbol identity, so these symbols must exist before any display
// property is interpreted.
void syms_of_xdisp_display_prop() {
  DEFSYM(Qdisplay, "display");
  DEFSYM(Qdisable_eval, "disable-eval");
  DEFSYM(Qwhen, "when");
  DEFSYM(Qheight, "height");
  DEFSYM(Qspace_width, "space-width");
  DEFSYM(Qmin_width, "min-width");
  DEFSYM(Qslice, "slice");
  DEFSYM(Qraise, "raise");
  DEFSYM(Qleft_fringe, "left-fringe");
  DEFSYM(Qright_fringe, "right-fringe");
  DEFSYM(Qmargin, "margin");
  DEFSYM(Qleft_margin, "left-margin");
  DEFSYM(Qright_margin, "right-margin");
  DEFSYM(Qspace, "space");
  DEFSYM(QCwidth, ":width");
  DEFSYM(Qimage, "image");
  // These three are bound as variables around a `when' condition.
  DEFSYM(Qobject, "object");
  DEFSYM(Qposition, "position");
  DEFSYM(Qbuffer_position, "buffer-position");
  DEFSYM(Qplus, "+");
  DEFSYM(Qminus, "-");
}
