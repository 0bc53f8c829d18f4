// Frame parameters on window systems: the engine that applies an alist
// through the display's handler table in the order the parameters depend on
// each other, and the handlers every window system shares.  What a handler
// stores lives in the frame record; the X-only handlers live with the X
// frame code.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "alloc.h"
#include "bignum.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "floatfns.h"
#include "fns.h"
#include "font.h"
#include "fontset.h"
#include "frame.h"
#include "image.h"
#include "lread.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"
#include "xterm.h"

namespace {

using frame_hook = void (*)(frame *);
using set_frame_offset_hook_type = void (*)(frame *, int x, int y, int change_gravity);
using set_new_font_hook_type = lisp_object (*)(frame *, lisp_object font_object, int fontset);

// The hook slots all share one pointer type, so the caller names the real signature as T, and it
// has to match the function the terminal stored there. The result is null when the frame has no
// terminal or the slot is empty, so callers test it before the call.
template <typename T>
T terminal_hook_of(const frame *f, terminal_hook terminal::*slot) {
  return f->terminal_ ? reinterpret_cast<T>(f->terminal_->*slot) : nullptr;
}

void call_frame_hook(frame *f, terminal_hook terminal::*slot) {
  if (auto hook = terminal_hook_of<frame_hook>(f, slot)) hook(f);
}

// Null when the frame has no redisplay interface. Callers must check for that, and also for an
// empty row within the table.
frame_parm_handler *handler_table(const frame *f) {
  redisplay_interface *rif = frame_rif(f);
  return rif ? rif->frame_parm_handlers : nullptr;
}

// The handler of PROP's row in F's display's table, or null.
frame_parm_handler handler_for(const frame *f, lisp_object prop) {
  frame_parm_handler *table = handler_table(f);
  if (!table || !SYMBOLP(prop)) return nullptr;
  // The row number is kept as a property on the parameter's own symbol. A symbol without the
  // property, or with a number outside 0 to 50, has no handler, so the engine merely stores its
  // value.
  lisp_object row = Fget(prop, Qx_frame_parameter);
  if (!FIXNUMP(row) || XFIXNUM(row) < 0 || XFIXNUM(row) > 50) return nullptr;
  return table[XFIXNUM(row)];
}

void mark_garbaged(frame *f) {
  frame_garbaged = true;
  fset_redisplay(f);
  f->garbaged = true;
}

bool int32_fixnum_p(lisp_object x) { return FIXNUMP(x) && XFIXNUM(x) >= INT32_MIN && XFIXNUM(x) <= INT32_MAX; }

// Clamps rather than wraps, so an oversized product or column count ends at the nearest int32_t
// limit.
int32_t saturate(int64_t n) { return int32_t(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n); }

// A `width' or `height' value in pixels, or -1 for no change.
int text_size_value(frame *f, lisp_object value, int unit, frame_float_type what, int *parent_done,
                    int *outer_done) {
  // A plain integer counts columns or lines of UNIT pixels: 80 with a unit of 9 gives 720. The
  // factor is at most INT32_MAX, so the 64-bit product cannot overflow before it is clamped. The
  // (text-pixels . N) form below is already in pixels and is not multiplied.
  if (FIXNUMP(value) && XFIXNUM(value) >= 0 && XFIXNUM(value) <= INT32_MAX)
    return saturate(XFIXNUM(value) * int64_t(unit));
  if (CONSP(value) && EQ(XCAR(value), Qtext_pixels) && FIXNUMP(XCDR(value)) && XFIXNUM(XCDR(value)) >= 0 &&
      XFIXNUM(XCDR(value)) <= INT32_MAX)
    return int(XFIXNUM(XCDR(value)));
  // A float the frame's surroundings cannot measure changes nothing either.
  if (FLOATP(value)) return frame_float(f, value, what, parent_done, outer_done, -1);
  return -1;
}

// A left_pos or top_pos as a parameter value: (+ N) when negative.
lisp_object position_parameter(int pos) { return pos < 0 ? list2(Qplus, make_fixnum(pos)) : make_fixnum(pos); }

// Anything that is not an integer in the int range becomes position 0 instead of an error.
int icon_position(lisp_object value) { return int32_fixnum_p(value) ? int(XFIXNUM(value)) : 0; }

}  // namespace

// Turns a left or top value into a pixel offset and reports through NEGATIVE whether the caller
// should set the matching FRAME_X_NEGATIVE or FRAME_Y_NEGATIVE flag. The sign alone does not
// decide this: (- 20) and -20 both give -20 with NEGATIVE set, while (+ -20) gives -20 with it
// clear. Values of no known form yield 0, or signal an error when STRICT is true.
int frame_position_value(frame *f, lisp_object value, frame_float_type what, bool strict, bool *negative,
                         int *parent_done, int *outer_done) {
  *negative = false;
  // A bare `-' is offset zero with NEGATIVE set, which the integer 0 cannot express.
  if (EQ(value, Qminus)) {
    *negative = true;
    return 0;
  }
  if (CONSP(value) && CONSP(XCDR(value)) && NILP(XCDR(XCDR(value)))) {
    lisp_object n = XCAR(XCDR(value));
    // INT32_MIN is left out of the range because its negation does not fit an int.
    if (EQ(XCAR(value), Qminus) && FIXNUMP(n) && XFIXNUM(n) >= -INT32_MAX && XFIXNUM(n) <= INT32_MAX) {
      *negative = true;
      return -int(XFIXNUM(n));
    }
    if (EQ(XCAR(value), Qplus) && int32_fixnum_p(n)) return int(XFIXNUM(n));
  }
  // A float leaves NEGATIVE false, whatever the sign of the result.
  if (FLOATP(value)) return frame_float(f, value, what, parent_done, outer_done, 0);
  // In the strict case a malformed value, such as a list with a non-integer offset, reaches the
  // range check below and signals there.
  if (!strict && !int32_fixnum_p(value)) return 0;
  int pos = int(check_integer_range(value, INT32_MIN, INT32_MAX));
  *negative = pos < 0;
  return pos;
}

// --- The engine -----------------------------------------------------------------------------

void gui_set_frame_parameters_1(frame *f, lisp_object alist, bool default_parameter) {
  intmax_t n = XFIXNUM(Flength(alist));  // an improper list signals here
  USE_SAFE_ALLOCA;
  lisp_object *parms, *values;
  SAFE_ALLOCA_LISP(parms, n);
  SAFE_ALLOCA_LISP(values, n);
  // Colours and the font from the end backwards, the rest from the front;
  // walked from the end down, the first keep their order and come first.
  intmax_t front = 0, back = n;
  // For ((width . 80) (font . F) (left . 5) (background-color . B)) the slots become width, left,
  // background-color, font, and the walk from the end applies font, background-color, left, width.
  // The remaining parameters thus run in reverse order of the alist, so of two `left' entries the
  // earlier one wins, while of two `font' entries the later one does.
  for (lisp_object tail = alist; CONSP(tail); tail = XCDR(tail)) {
    lisp_object elt = XCAR(tail), prop = strip_symbol(Fcar(elt));
    intmax_t i = EQ(prop, Qforeground_color) || EQ(prop, Qbackground_color) || EQ(prop, Qfont) ? --back : front++;
    parms[i] = prop;
    values[i] = Fcdr(elt);
  }

  // Minus one means that no usable size was given. Sizes, positions, icon positions and fullscreen
  // are only collected in the loop and take effect after it, once the other handlers have run.
  int width = -1, height = -1;
  bool width_change = false, height_change = false;
  lisp_object left = Qnil, top = Qnil, icon_left = Qnil, icon_top = Qnil, fullscreen = Qnil;
  bool fullscreen_given = false;
  // These two are shared by all size and position conversions of this call, so they must live
  // outside the loop and keep their values through to the position step.
  int parent_done = -1, outer_done = -1;
  for (intmax_t i = n - 1; i >= 0; i--) {
    lisp_object prop = parms[i], val = values[i];
    if (EQ(prop, Qwidth)) {
      // The font has been handled by now if the alist had one, so a width in columns is multiplied
      // by the column width in effect after that change. The same holds for the line height below.
      int w = text_size_value(f, val, f->column_width, FRAME_FLOAT_WIDTH, &parent_done, &outer_done);
      if (w >= 0) width = w, width_change = true;
    } else if (EQ(prop, Qheight)) {
      int h = text_size_value(f, val, f->line_height, FRAME_FLOAT_HEIGHT, &parent_done, &outer_done);
      if (h >= 0) height = h, height_change = true;
    } else if (EQ(prop, Qtop)) {
      top = val;
    } else if (EQ(prop, Qleft)) {
      left = val;
    } else if (EQ(prop, Qicon_top)) {
      icon_top = val;
    } else if (EQ(prop, Qicon_left)) {
      icon_left = val;
    } else if (EQ(prop, Qfullscreen)) {
      fullscreen = val;
      fullscreen_given = true;
    } else {
      // The old value is read before the store, since handlers compare against it and gui_set_font
      // puts it back on failure. The store comes before the handler so that a handler can replace
      // the raw value with a normalised one, as gui_set_font does with the font's name.
      lisp_object old_value = get_frame_param(f, prop);
      store_frame_param(f, prop, val);
      if (frame_parm_handler handler = handler_for(f, prop)) handler(f, val, old_value);
      // Remembers the font as it was asked for, which Freconsider_frame_fonts uses later. Defaults
      // are not recorded, and a handler that signals keeps this line from being reached.
      if (!default_parameter && EQ(prop, Qfont)) store_frame_param(f, Qfont_parameter, val);
    }
  }

  bool left_unchanged = false, top_unchanged = false, icon_left_unchanged = false, icon_top_unchanged = false;
  // The offset hook takes both coordinates, so one that was not given is filled in from the frame.
  // A negative one comes back as (+ N), which frame_position_value reads without setting NEGATIVE.
  if (NILP(left)) left = position_parameter(f->left_pos), left_unchanged = true;
  if (NILP(top)) top = position_parameter(f->top_pos), top_unchanged = true;
  // A value that is not an int-sized integer counts as not given. The stored parameter stands in
  // for it, or 0 when there is none.
  if (!int32_fixnum_p(icon_left)) {
    icon_left = Fcdr(Fassq(Qicon_left, f->param_alist));
    if (NILP(icon_left)) icon_left = make_fixnum(0);
    icon_left_unchanged = true;
  }
  if (!int32_fixnum_p(icon_top)) {
    icon_top = Fcdr(Fassq(Qicon_top, f->param_alist));
    if (NILP(icon_top)) icon_top = make_fixnum(0);
    icon_top_unchanged = true;
  }

  // When both dimensions change they go in a single call, so the frame is not resized twice.
  // Otherwise the current text size supplies the other dimension.
  if (width_change && height_change)
    adjust_frame_size(f, width, height, 1, false, Qsize);
  else if (width_change)
    adjust_frame_size(f, width, f->text_height, 1, false, Qwidth);
  else if (height_change)
    adjust_frame_size(f, f->text_width, height, 1, false, Qheight);

  // Nothing moves when neither coordinate was given, or when both are plain integers equal to the
  // current position. A list such as (- 0) always goes on, because it can change the negative
  // flags even if the number is the same.
  if ((!NILP(left) || !NILP(top)) && !(left_unchanged && top_unchanged) &&
      !(FIXNUMP(left) && XFIXNUM(left) == f->left_pos && FIXNUMP(top) && XFIXNUM(top) == f->top_pos)) {
    // Both flags are cleared first, since each conversion below only ever sets its own.
    f->size_hint_flags &= ~(FRAME_X_NEGATIVE | FRAME_Y_NEGATIVE);
    bool negative;
    int leftpos = frame_position_value(f, left, FRAME_FLOAT_LEFT, false, &negative, &parent_done, &outer_done);
    if (negative) f->size_hint_flags |= FRAME_X_NEGATIVE;
    int toppos = frame_position_value(f, top, FRAME_FLOAT_TOP, false, &negative, &parent_done, &outer_done);
    if (negative) f->size_hint_flags |= FRAME_Y_NEGATIVE;
    f->top_pos = toppos, f->left_pos = leftpos;
    f->win_gravity = GRAVITY_NORTH_WEST;
    if (auto hook = terminal_hook_of<set_frame_offset_hook_type>(f, &terminal::set_frame_offset_hook))
      hook(f, leftpos, toppos, -1);
  }

  // Fullscreen comes after size and position, so the request is made on a frame that already has
  // its new geometry. It bypasses the handler table, and an unchanged value does not reach the
  // terminal hook again.
  if (fullscreen_given) {
    lisp_object old_value = get_frame_param(f, Qfullscreen);
    store_frame_param(f, Qfullscreen, fullscreen);
    if (!EQ(fullscreen, old_value)) gui_set_fullscreen(f, fullscreen, old_value);
  }

  // One given icon coordinate is enough. The other then comes from the stored parameter or is 0.
  if ((!NILP(icon_left) || !NILP(icon_top)) && !(icon_left_unchanged && icon_top_unchanged))
    x_wm_set_icon_position(f, icon_position(icon_left), icon_position(icon_top));
  SAFE_FREE();
}

// Passing false marks these as explicit settings, so a font given here is also recorded as
// `font-parameter'.
void gui_set_frame_parameters(frame *f, lisp_object alist) { gui_set_frame_parameters_1(f, alist, false); }

// --- Flags, borders and visibility ------------------------------------------------------------

void gui_set_autoraise(frame *f, lisp_object value, lisp_object) { f->auto_raise = !NILP(value); }

void gui_set_autolower(frame *f, lisp_object value, lisp_object) { f->auto_lower = !NILP(value); }

void gui_set_unsplittable(frame *f, lisp_object value, lisp_object) { f->no_split = !NILP(value); }

void gui_set_no_special_glyphs(frame *f, lisp_object value, lisp_object old_value) {
  if (!EQ(value, old_value)) f->no_special_glyphs = !NILP(value);
}

// Setting the width a frame already has is accepted on an X window too, because the comparison
// comes before the error. Only a real change is refused there.
void gui_set_border_width(frame *f, lisp_object value, lisp_object) {
  int width = int(check_integer_range(value, INT32_MIN, INT32_MAX));
  if (width == f->border_width) return;
  if (FRAME_X_WINDOW_P(f)) error("Cannot change the border width of a frame");
  f->border_width = width;
}

// Only nil and `icon' are special, and any other value makes the frame visible.
void gui_set_visibility(frame *f, lisp_object value, lisp_object) {
  lisp_object frame = make_lisp_frame(f);
  if (NILP(value))
    Fmake_frame_invisible(frame, Qt);
  else if (EQ(value, Qicon))
    Ficonify_frame(frame);
  else
    Fmake_frame_visible(frame);
}

namespace {

// A negative width counts by its magnitude, so -5 gives 5. Nil, an integer that does not fit or a
// value of another type gives 8. The lower bound is -INT32_MAX so that the negation fits an int.
void set_fringe(frame *f, lisp_object value, int32_t *width, lisp_object parameter) {
  int w = FIXNUMP(value) && XFIXNUM(value) >= -INT32_MAX && XFIXNUM(value) <= INT32_MAX
              ? int(XFIXNUM(value) < 0 ? -XFIXNUM(value) : XFIXNUM(value))
              : 8;
  if (w == *width) return;
  *width = w;
  int64_t unit = f->column_width > 0 ? f->column_width : 1;
  // Both fringes are summed before rounding up to whole columns: 8 and 8 pixels with 9-pixel
  // columns give (16 + 8) / 9 = 2. The sum is done in 64 bits because two large widths would
  // overflow an int.
  f->fringe_cols = saturate((int64_t(f->left_fringe_width) + f->right_fringe_width + unit - 1) / unit);
  if (FRAME_X_WINDOW_P(f)) adjust_frame_size(f, -1, -1, 3, false, parameter);
  mark_garbaged(f);
}

// Unlike a fringe, a divider takes no default: check_int_nonnegative has to accept the value
// before anything is stored. The size and glyph matrices are adjusted on every kind of frame, not
// just on X windows.
void set_divider_width(frame *f, lisp_object value, int32_t *width, lisp_object parameter) {
  int w = check_int_nonnegative(value);
  if (w == *width) return;
  *width = w;
  adjust_frame_size(f, -1, -1, 4, false, parameter);
  adjust_frame_glyphs(f);
  mark_garbaged(f);
}

}  // namespace

void gui_set_left_fringe(frame *f, lisp_object value, lisp_object) {
  set_fringe(f, value, &f->left_fringe_width, Qleft_fringe);
}

void gui_set_right_fringe(frame *f, lisp_object value, lisp_object) {
  set_fringe(f, value, &f->right_fringe_width, Qright_fringe);
}

void gui_set_right_divider_width(frame *f, lisp_object value, lisp_object) {
  set_divider_width(f, value, &f->right_divider_width, Qright_divider_width);
}

void gui_set_bottom_divider_width(frame *f, lisp_object value, lisp_object) {
  set_divider_width(f, value, &f->bottom_divider_width, Qbottom_divider_width);
}

// --- Scroll bars --------------------------------------------------------------------------------

void gui_set_vertical_scroll_bars(frame *f, lisp_object value, lisp_object) {
  unsigned type = f->vertical_scroll_bar_type;
  // A value other than nil, `left' or `right' only means that bars are wanted. It acts when there
  // are none and leaves existing bars on the side they have. Nil acts only when there are bars,
  // and a named side only when the bars are missing or on the other side.
  bool acts = (NILP(value) && type != vertical_scroll_bar_none) ||
              (!NILP(value) && type == vertical_scroll_bar_none) ||
              (EQ(value, Qleft) && type == vertical_scroll_bar_right) ||
              (EQ(value, Qright) && type == vertical_scroll_bar_left);
  if (!acts) return;
  // A value that names no side takes it from the default, and if that is neither `left' nor
  // `right' the frame ends up without bars.
  lisp_object side = NILP(value) || EQ(value, Qleft) || EQ(value, Qright) ? value : Vdefault_frame_scroll_bars;
  f->vertical_scroll_bar_type = EQ(side, Qleft)    ? vertical_scroll_bar_left
                                : EQ(side, Qright) ? vertical_scroll_bar_right
                                                   : vertical_scroll_bar_none;
  if (FRAME_X_WINDOW_P(f)) adjust_frame_size(f, -1, -1, 3, false, Qvertical_scroll_bars);
  mark_garbaged(f);
}

void gui_set_horizontal_scroll_bars(frame *f, lisp_object value, lisp_object) {
  // The comparison is between "value is nil" and "bars are on", so the two differ exactly when the
  // frame is already in the requested state.
  if (NILP(value) != f->horizontal_scroll_bars) return;
  f->horizontal_scroll_bars = !NILP(value);
  if (FRAME_X_WINDOW_P(f)) adjust_frame_size(f, -1, -1, 3, false, Qhorizontal_scroll_bars);
  mark_garbaged(f);
}

namespace {

// The scroll-bar width or height: V pixels, or the terminal's default for
// anything but a positive fixnum.  WIDTH selects the direction.
void set_scroll_bar_size(frame *f, lisp_object value, bool width) {
  int32_t *size = width ? &f->scroll_bar_width : &f->scroll_bar_height;
  // Only an explicit size can return early as unchanged. The default branch has no size to
  // compare, so it always goes on to the adjustment and redisplay below.
  if (FIXNUMP(value) && XFIXNUM(value) >= 1 && XFIXNUM(value) <= INT32_MAX) {
    if (XFIXNUM(value) == *size) return;
    *size = int(XFIXNUM(value));
    // The pixel size is rounded up to whole columns or lines: a 15-pixel bar with 9-pixel columns
    // takes (15 + 8) / 9 = 2. A unit of zero or less is treated as 1 to avoid dividing by zero.
    int64_t unit = width ? f->column_width : f->line_height;
    if (unit <= 0) unit = 1;
    (width ? f->scroll_bar_cols : f->scroll_bar_lines) = saturate((*size + unit - 1) / unit);
  } else {
    call_frame_hook(f, width ? &terminal::set_scroll_bar_default_width_hook
                             : &terminal::set_scroll_bar_default_height_hook);
  }
  if (FRAME_X_WINDOW_P(f)) adjust_frame_size(f, -1, -1, 3, false, width ? Qscroll_bar_width : Qscroll_bar_height);
  mark_garbaged(f);
  window *w = XWINDOW(f->selected_window);
  if (width)
    w->cursor.x = w->cursor.hpos = 0;
  else
    w->cursor.y = w->cursor.vpos = 0;
}

}  // namespace

void gui_set_scroll_bar_width(frame *f, lisp_object value, lisp_object) { set_scroll_bar_size(f, value, true); }

void gui_set_scroll_bar_height(frame *f, lisp_object value, lisp_object) { set_scroll_bar_size(f, value, false); }

// --- Spacing and colour correction ------------------------------------------------------------

void gui_set_line_spacing(frame *f, lisp_object value, lisp_object) {
  // Stays -1 unless a branch accepts the value, so all invalid forms meet in one error and the
  // frame keeps its old spacing. A float is a fraction of the line height, rounded to the nearest
  // pixel: 0.25 of 18 pixels is 4.5, which becomes 5.
  int spacing = -1;
  if (NILP(value)) {
    spacing = 0;
  } else if (FIXNUMP(value) && XFIXNUM(value) >= 0 && XFIXNUM(value) <= INT32_MAX) {
    spacing = int(XFIXNUM(value));
  } else if (FLOATP(value)) {
    // A product beyond the int range, or NaN, is as wrong as a negative one.
    double d = XFLOAT_DATA(value), pixels = d * f->line_height + 0.5;
    // The upper limit is checked on the double, before the conversion, because converting an
    // out-of-range double to int is undefined in C++.
    if (d >= 0 && pixels < double(INT32_MAX) + 1) spacing = int(pixels);
  }
  if (spacing < 0) signal_error("Invalid line-spacing", value);
  f->extra_line_spacing = spacing;
  if (FRAME_VISIBLE_P(f)) redraw_frame(f);
}

void gui_set_screen_gamma(frame *f, lisp_object value, lisp_object) {
  if (NILP(value)) {
    f->gamma = 0;
  } else {
    // A non-number becomes 0 here and so fails the same test as zero and negative values. The test
    // is written as !(x > 0) so that NaN fails it too.
    double x = NUMBERP(value) ? extract_float(value) : 0;
    if (!(x > 0)) signal_error("Invalid screen-gamma", value);
    // A gamma of 2.2 gives 1 / 0.9999, very nearly 1. Zero cannot result from ordinary input,
    // which leaves it free to stand for nil above.
    f->gamma = 1 / (x * 0.4545);
  }
  // The background colour is recomputed with the new correction.
  lisp_object bg = get_frame_param(f, Qbackground_color);
  frame_parm_handler *table = handler_table(f);
  // The stored colour string is handed to the row again with nil as the old value. A frame with no
  // background string, no table or an empty row skips this, but its faces are still cleared below.
  if (STRINGP(bg) && table && table[2]) table[2](f, bg, Qnil);
  clear_face_cache(true);
  fset_redisplay(f);
}

// --- Fonts ------------------------------------------------------------------------------------

namespace {

// The fontset to give a font object FONT set directly: the frame's own
// when its ASCII font is that font, else none.
int fontset_for_font_object(frame *f, lisp_object font) {
  int fontset = FRAME_FONTSET(f);
  if (fontset < 0) return -1;
  lisp_object ascii = fontset_ascii(fontset);
  lisp_object spec = STRINGP(ascii) ? font_spec_from_name(ascii) : Qnil;
  return !NILP(spec) && font_match_p(spec, font) ? fontset : -1;
}

// The image cache of F suits its new column width.
void refit_image_cache(frame *f) {
  image_cache *cache = f->image_cache_;
  if (!cache) return;
  // The floor of 10 means that going from a 6-pixel to an 8-pixel column changes nothing, and the
  // cached images are kept.
  int width = f->column_width > 10 ? f->column_width : 10;
  if (width == cache->scaling_column_width) return;
  // A cache used by this frame alone can be changed in place, but its images were scaled for the
  // old width and have to go. A shared cache must stay as it is for the other frames, so this
  // frame gives up its reference and takes one on the cache that share_image_cache returns. The
  // old count has to drop before the pointer is replaced.
  if (cache->refcount <= 1) {
    cache->scaling_column_width = width;
    clear_image_cache(f, Qauto);
  } else {
    cache->refcount--;
    f->image_cache_ = share_image_cache(f);
    f->image_cache_->refcount++;
  }
}

}  // namespace

void gui_set_font(frame *f, lisp_object value, lisp_object old_value) {
  // Whatever fails below leaves the old value.
  store_frame_param(f, Qfont, old_value);
  lisp_object font_object = Qnil;
  int fontset = -1;
  // A string is tried as a fontset name first. A positive id opens that fontset's ASCII font, and
  // a negative one means the string itself is used as a font name.
  if (STRINGP(value)) {
    fontset = fs_query_fontset(value, 0);
    if (fontset == 0) error("The default fontset can't be used for a frame font");
    font_object = font_open_by_name(f, fontset > 0 ? fontset_ascii(fontset) : value);
    if (NILP(font_object)) error("Font `%s' is not defined", SSDATA(value));
  } else if (CONSP(value) && STRINGP(XCAR(value)) && FONT_OBJECT_P(XCDR(value))) {
    fontset = fs_query_fontset(XCAR(value), 0);
    if (fontset < 0) error("Unknown fontset: %s", SSDATA(XCAR(value)));
    font_object = XCDR(value);
  } else if (FONT_OBJECT_P(value)) {
    font_object = value;
    fontset = fontset_for_font_object(f, value);
  } else {
    signal_error("Invalid font", value);
  }
  // An early return here leaves the parameter at the old value restored above.
  if (!NILP(Fequal(font_object, old_value))) return;

  if (auto hook = terminal_hook_of<set_new_font_hook_type>(f, &terminal::set_new_font_hook))
    hook(f, font_object, fontset);
  // The parameter ends up holding the font's name, whichever form of VALUE was given.
  store_frame_param(f, Qfont, AREF(font_object, FONT_NAME_INDEX));
  // Redisplay sizes the bars again for the new font.
  f->tab_bar_rows = f->tool_bar_rows = 0;
  // This reads the frame's column width, so it has to follow the hook, which may have changed it
  // for the new font.
  refit_image_cache(f);
  clear_current_matrices(f);
  mark_garbaged(f);
  f->fonts_changed = true;
  recompute_basic_faces(f);
  do_pending_window_change(false);
}

namespace {

bool backend_separator_p(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ' || c == ',';
}

// The driver types STRING names, in its order.
lisp_object backend_names(lisp_object string) {
  lisp_object names = Qnil;
  ptrdiff_t n = SBYTES(string);
  for (ptrdiff_t i = 0; i < n;) {
    if (backend_separator_p(SREF(string, i))) {
      i++;
      continue;
    }
    // The character at START is not a separator, so each name has at least one character and runs
    // of separators add nothing: "x, ,y" gives (x y).
    ptrdiff_t start = i;
    while (i < n && !backend_separator_p(SREF(string, i))) i++;
    names = Fcons(Fintern(make_string(SSDATA(string) + start, i - start), Qnil), names);
  }
  // Names were pushed onto the front of the list, so it is reversed to restore the order of the
  // string.
  return Fnreverse(names);
}

}  // namespace

void gui_set_font_backend(frame *f, lisp_object value, lisp_object old_value) {
  if (!NILP(value) && !CONSP(value)) {
    CHECK_STRING(value);
    value = backend_names(value);
  }
  // With no old value there is nothing to compare, so the drivers are always set up.
  if (!NILP(old_value) && !NILP(Fequal(old_value, value))) return;
  lisp_object frame = make_lisp_frame(f);
  // The realized faces are freed before the driver list changes, so none of them outlives the
  // drivers it was realized with.
  if (FRAME_FONT(f)) free_all_realized_faces(frame);
  lisp_object drivers = font_update_drivers(f, NILP(value) ? Qt : value);
  // If no driver was accepted, the old list is installed again before the error, so the frame is
  // not left without a backend. A first setup has no old list to return to.
  if (NILP(drivers)) {
    if (NILP(old_value)) error("No font backend available");
    font_update_drivers(f, old_value);
    error("None of specified font backends are available");
  }
  // What is stored is the list of drivers returned by font_update_drivers, which may differ from
  // the one requested.
  store_frame_param(f, Qfont_backend, drivers);
  // The faces are gone and the font may belong to a dropped driver, so the default font is chosen
  // again and the global flags force faces and windows to be redone. A frame that has no font yet
  // needs none of this.
  if (FRAME_FONT(f)) {
    redisplay_interface *rif = frame_rif(f);
    if (rif && rif->default_font_parameter) rif->default_font_parameter(f, Qnil);
    face_change = true;
    windows_or_buffers_changed = 18;
  }
}

DEFUN("reconsider-frame-fonts", Freconsider_frame_fonts, Sreconsider_frame_fonts, 1, 1, 0,
      "Choose FRAME's default font again, from its `font-parameter' when it has one,\n"
      "and give its faces the attributes defined for new frames.")
(lisp_object frame) {
  struct frame *f = decode_window_system_frame(frame);
  frame = make_lisp_frame(f);
  lisp_object font = get_frame_param(f, Qfont_parameter);
  // Without a recorded font the list is empty, and the choice falls to the window system's own
  // defaults.
  lisp_object params = NILP(font) ? Qnil : list1(Fcons(Qfont, font));
  redisplay_interface *rif = frame_rif(f);
  if (rif && rif->default_font_parameter) rif->default_font_parameter(f, params);
  call2(Qface_set_after_frame_default, frame, params);
  // Setting a font through gui_set_frame_parameters overwrites `font-parameter', so the request
  // read at the start is put back after the steps that might do that.
  if (!NILP(font)) store_frame_param(f, Qfont_parameter, font);
  return Qnil;
}

// --- Full screen and transparency ---------------------------------------------------------------

void gui_set_fullscreen(frame *f, lisp_object value, lisp_object) {
  // An unrecognised value leaves want_fullscreen as it was, yet the hook still runs.
  if (NILP(value))
    f->want_fullscreen = FULLSCREEN_NONE;
  else if (EQ(value, Qfullboth) || EQ(value, Qfullscreen))
    f->want_fullscreen = FULLSCREEN_BOTH;
  else if (EQ(value, Qfullwidth))
    f->want_fullscreen = FULLSCREEN_WIDTH;
  else if (EQ(value, Qfullheight))
    f->want_fullscreen = FULLSCREEN_HEIGHT;
  else if (EQ(value, Qmaximized))
    f->want_fullscreen = FULLSCREEN_MAXIMIZED;
  call_frame_hook(f, &terminal::fullscreen_hook);
}

namespace {

// An opacity: a float 0.0 .. 1.0, or a percentage 0 .. 100; NIL_VALUE for nil.
double opacity_value(lisp_object item, double nil_value) {
  // The type decides the scale: the integer 1 is one percent and gives 0.01, while the float 1.0
  // is fully opaque. 50 and 0.5 mean the same.
  if (NILP(item)) return nil_value;
  if (FLOATP(item)) {
    double d = XFLOAT_DATA(item);
    // The negated form of the test also rejects NaN, for which both comparisons are false.
    if (!(d >= 0.0 && d <= 1.0)) args_out_of_range(make_float(0.0), make_float(1.0));
    return d;
  }
  if (INTEGERP(item)) {
    // A bignum passes INTEGERP but not FIXNUMP, so it is reported as out of range and not as a
    // wrong type.
    if (!FIXNUMP(item) || XFIXNUM(item) < 0 || XFIXNUM(item) > 100) args_out_of_range(make_fixnum(0), make_fixnum(100));
    return XFIXNUM(item) / 100.0;
  }
  wrong_type_argument(Qnumberp, item);
}

}  // namespace

void gui_set_alpha(frame *f, lisp_object value, lisp_object) {
  lisp_object active = value, inactive = value;
  // A pair gives the active and inactive opacity separately, dotted or as a list: (90 . 70) and
  // (90 70) both give 0.9 and 0.7. In (90) the second is nil and becomes -1.0. A single value
  // serves for both.
  if (CONSP(value)) {
    active = XCAR(value);
    inactive = CONSP(XCDR(value)) ? XCAR(XCDR(value)) : XCDR(value);
  }
  // Both values are checked into locals first, so an error in the second does not leave the frame
  // with only the first one changed.
  double alpha[2] = {opacity_value(active, -1.0), opacity_value(inactive, -1.0)};
  f->alpha[0] = alpha[0], f->alpha[1] = alpha[1];
  if (auto hook = terminal_hook_of<frame_hook>(f, &terminal::set_frame_alpha_hook)) {
    // Input stays blocked while the hook runs, so window-system events are not handled halfway
    // through the change.
    block_input();
    hook(f);
    unblock_input();
  }
}

void gui_set_alpha_background(frame *f, lisp_object value, lisp_object) {
  // Nil means fully opaque here, unlike gui_set_alpha, where it is kept apart as -1.0.
  f->alpha_background = opacity_value(value, 1.0);
  recompute_basic_faces(f);
  mark_garbaged(f);
}
