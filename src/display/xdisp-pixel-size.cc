// Pixel-size expressions: the small Lisp forms with which stretches and
// minimum widths give their sizes (cells, pixels, physical units, window
// parts, buffer-local variables and sums), and the window positions an
// alignment may name.  Evaluated without running Lisp.
#include "bignum.h"
#include "buffer.h"
#include "font.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "window.h"
#include "xdisp.h"

// Buffer-local values may refer to each other; a cycle must end somewhere.
static constexpr int max_size_nesting = 100;

static double number_value(lisp_object x) {
  if (FIXNUMP(x)) return double(XFIXNUM(x));
  if (FLOATP(x)) return XFLOAT_DATA(x);
  return bignum_to_double(x);
}

// The line-number field already produced on this screen line.
static int produced_line_number_width(const display_iterator *it) {
  return it->line_number_produced_p ? it->line_number_pixel_width : 0;
}

// Whether W's vertical scroll bar is on its left: its own type, or its frame's for t.
static bool scroll_bar_on_left_p(window *w) {
  lisp_object type = w->vertical_scroll_bar_type;
  return EQ(type, Qleft) || (EQ(type, Qt) && XFRAME(w->frame)->vertical_scroll_bar_type == vertical_scroll_bar_left);
}

// The x of alignment symbol SYM in IT's window, or -1 when SYM names no position.
static int alignment_position(display_iterator *it, lisp_object sym) {
  window *w = it->window;
  int lnum = produced_line_number_width(it);
  if (EQ(sym, Qleft)) return window_box_left_offset(w, area_text) + lnum;
  if (EQ(sym, Qright)) return window_box_right_offset(w, area_text);
  if (EQ(sym, Qcenter)) return window_box_left_offset(w, area_text) + lnum + window_box_width(w, area_text) / 2;
  if (EQ(sym, Qleft_fringe)) {
    if (!w->fringes_outside_margins) return window_box_right_offset(w, area_left_margin);
    return !w->is_pseudo_window && scroll_bar_on_left_p(w) ? window_scroll_bar_area_width(w) : 0;
  }
  if (EQ(sym, Qright_fringe))
    return window_box_right_offset(w, w->fringes_outside_margins ? area_right_margin : area_text);
  if (EQ(sym, Qleft_margin)) return window_box_left_offset(w, area_left_margin);
  if (EQ(sym, Qright_margin)) return window_box_left_offset(w, area_right_margin);
  if (EQ(sym, Qscroll_bar)) {
    if (!w->is_pseudo_window && scroll_bar_on_left_p(w)) return 0;
    return window_box_right_offset(w, area_right_margin) +
           (w->fringes_outside_margins ? window_fringe_width(w, false) : 0);
  }
  return -1;
}

// The size symbol SYM as pixels into *RES; false when SYM is no size symbol.
static bool size_symbol(display_iterator *it, lisp_object sym, double *res) {
  window *w = it->window;
  frame *f = it->frame;
  if (EQ(sym, Qleft_margin) || EQ(sym, Qright_margin))
    *res = double(f->column_width) * (EQ(sym, Qleft_margin) ? w->left_margin_cols : w->right_margin_cols);
  else if (EQ(sym, Qleft_fringe) || EQ(sym, Qright_fringe))
    *res = window_fringe_width(w, EQ(sym, Qleft_fringe));
  else if (EQ(sym, Qscroll_bar))
    *res = w->is_pseudo_window ? 0 : window_scroll_bar_area_width(w);
  else
    return false;
  return true;
}

// Pixels per unit for the units `in', `mm' and `cm': 0 for another symbol, -1
// when the display's resolution is unknown (always so on text terminals).
static double unit_size(frame *f, lisp_object sym, bool width_p) {
  lisp_object name = SYMBOL_NAME(sym);
  if (SBYTES(name) != 2) return 0;
  double per_inch = 0;
  const unsigned char *s = SDATA(name);
  if (s[0] == 'i' && s[1] == 'n')
    per_inch = 1.0;
  else if (s[0] == 'm' && s[1] == 'm')
    per_inch = 25.4;
  else if (s[0] == 'c' && s[1] == 'm')
    per_inch = 2.54;
  else
    return 0;
  double resolution = FRAME_WINDOW_P(f) ? (width_p ? FRAME_RES_X(f) : FRAME_RES_Y(f)) : 0;
  return resolution > 0 ? resolution / per_inch : -1;
}

// The value of SYM in IT's window's buffer, nil when void there.
static lisp_object local_value(display_iterator *it, lisp_object sym) {
  lisp_object value = buffer_local_value(sym, it->window->contents);
  return EQ(value, Qunbound) ? Qnil : value;
}

static bool calc_size(double *res, display_iterator *it, lisp_object prop, font *fnt, bool width_p, int *align_to,
                      int depth);

// (+ E...) or (- E...): the values folded in order, the first negated for -.
static bool calc_sum(double *res, display_iterator *it, lisp_object args, bool minus, font *fnt, bool width_p,
                     int *align_to, int depth) {
  double sum = 0;
  bool first = true;
  for (; CONSP(args); args = XCDR(args)) {
    double value;
    if (!calc_size(&value, it, XCAR(args), fnt, width_p, align_to, depth)) return false;
    sum += first && minus ? -value : value;
    first = false;
  }
  *res = minus ? -sum : sum;
  return true;
}

static bool calc_size(double *res, display_iterator *it, lisp_object prop, font *fnt, bool width_p, int *align_to,
                      int depth) {
  if (++depth > max_size_nesting) return false;
  frame *f = it->frame;
  bool aligning = align_to && *align_to < 0;
  if (NILP(prop)) {
    *res = 0;
    return true;
  }
  if (SYMBOLP(prop)) {
    double unit = unit_size(f, prop, width_p);
    if (unit != 0) {
      if (unit < 0) return false;
      *res = unit;
      return true;
    }
    if (EQ(prop, Qheight)) {
      *res = fnt ? normal_char_height(fnt, -1) : f->line_height;
      return true;
    }
    if (EQ(prop, Qwidth)) {
      *res = !fnt ? f->column_width : fnt->average_width ? fnt->average_width : fnt->space_width;
      return true;
    }
    if (EQ(prop, Qtext)) {
      window *w = it->window;
      *res = width_p ? window_box_width(w, area_text) - produced_line_number_width(it)
                     : w->pixel_height - window_bottom_divider_width(w) - window_scroll_bar_area_height(w) -
                           window_mode_line_height(w);
      return true;
    }
    if (aligning) {
      int x = alignment_position(it, prop);
      if (x >= 0) {
        *align_to = x;
        *res = 0;
        return true;
      }
    } else if (size_symbol(it, prop, res)) {
      return true;
    }
    prop = local_value(it, prop);  // a void variable is nil, which is no size
    if (!NUMBERP(prop) && !CONSP(prop)) return false;
  }
  if (NUMBERP(prop)) {
    double n = number_value(prop);
    *res = width_p ? n * f->column_width + (aligning ? produced_line_number_width(it) : 0) : n * f->line_height;
    return true;
  }
  if (!CONSP(prop)) return false;
  lisp_object car = XCAR(prop), cdr = XCDR(prop);
  if (SYMBOLP(car)) {
    if (EQ(car, Qplus) || EQ(car, Qminus))
      return calc_sum(res, it, cdr, EQ(car, Qminus), fnt, width_p, align_to, depth);
    int image_width, image_height;
    if (EQ(car, Qimage) && image_pixel_size(it, prop, &image_width, &image_height)) {
      *res = width_p ? image_width : image_height;
      return true;
    }
    car = local_value(it, car);
    if (!NUMBERP(car)) return false;
  }
  if (!NUMBERP(car)) return false;
  double factor = number_value(car), rest = 1;
  if (!NILP(cdr) && !calc_size(&rest, it, cdr, fnt, width_p, align_to, depth)) return false;
  *res = factor * rest + (width_p && align_to && *align_to < 0 ? produced_line_number_width(it) : 0);
  return true;
}

bool calc_pixel_width_or_height(double *res, display_iterator *it, lisp_object prop, font *fnt, bool width_p,
                                int *align_to) {
  return calc_size(res, it, prop, fnt, width_p, align_to, 0);
}

void syms_of_xdisp_pixel_size() {
  DEFSYM(Qplus, "+");
  DEFSYM(Qminus, "-");
  DEFSYM(Qtext, "text");
  DEFSYM(Qcenter, "center");
  DEFSYM(Qheight, "height");
  DEFSYM(Qwidth, "width");
  DEFSYM(Qleft, "left");
  DEFSYM(Qright, "right");
  DEFSYM(Qleft_margin, "left-margin");
  DEFSYM(Qright_margin, "right-margin");
  DEFSYM(Qleft_fringe, "left-fringe");
  DEFSYM(Qright_fringe, "right-fringe");
  DEFSYM(Qscroll_bar, "scroll-bar");
}
