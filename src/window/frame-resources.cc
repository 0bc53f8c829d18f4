// What a new window-system frame starts from: its parameters looked up in
// the creation alist, `default-frame-alist' and the display's X resources;
// its first size, position and size hints; sizes and positions given as
// fractions of its parent or monitor; and the monitor lists the X display
// code hands to Lisp.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "bignum.h"
#include "data.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "lread.h"
#include "terminal.h"
#include "xdisp.h"
#include "xfns.h"
#include "xterm-display.h"

// --- Resources --------------------------------------------------------------------------------

namespace {

// A equals B, ASCII letters compared without case.
bool equal_ignoring_case(const char *a, const char *b) {
  // The walk ends at the first differing byte or at a shared NUL, so a mere prefix is unequal:
  // "on" against "one" stops at NUL versus e. Folding by hand on unsigned bytes keeps the result
  // independent of the locale and leaves bytes above ASCII as they are.
  for (;; a++, b++) {
    unsigned char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
    if (!x) return true;
  }
}

// The numeric Boolean case in gui_resource_value asks with IGNORE_CASE false, so there "ON" is no
// true word and goes on to resource_integer, which gives 0.
bool on_or_true(const char *s, bool ignore_case) {
  return ignore_case ? equal_ignoring_case(s, "on") || equal_ignoring_case(s, "true")
                     : std::strcmp(s, "on") == 0 || std::strcmp(s, "true") == 0;
}

// The leading decimal integer of S, 0 without one; the text comes from
// outside, so a number beyond the fixnum range is cut to its ends.
lisp_object resource_integer(const char *s) {
  errno = 0;
  // Parsing stops at the first byte that is no digit, so "12px" gives 12 and "abc" gives 0. On
  // overflow strtoll returns the end of its own range, which the two cuts below bring into what
  // make_fixnum can hold.
  long long n = std::strtoll(s, nullptr, 10);
  if (n > MOST_POSITIVE_FIXNUM) n = MOST_POSITIVE_FIXNUM;
  if (n < MOST_NEGATIVE_FIXNUM) n = MOST_NEGATIVE_FIXNUM;
  return make_fixnum(n);
}

using string_resource_hook = const char *(*)(void *rdb, const char *name, const char *class_);

}  // namespace

// No text makes the conversion fail: a Boolean of "yes" is simply nil, and a number without digits
// is 0. Only a TYPE outside the enumeration aborts.
lisp_object gui_resource_value(lisp_object string, resource_types type) {
  const char *s = SSDATA(string);
  switch (type) {
    case RESOURCE_NUMBER: return resource_integer(s);
    case RESOURCE_FLOAT: return make_float(std::strtod(s, nullptr));
    case RESOURCE_BOOLEAN: return on_or_true(s, true) ? Qt : Qnil;
    case RESOURCE_STRING: return string;
    // The four Boolean words are caught before interning. Otherwise "off" would become a symbol
    // named off, which counts as true in Lisp. Other text is interned with its case kept.
    case RESOURCE_SYMBOL:
      if (on_or_true(s, true)) return Qt;
      if (equal_ignoring_case(s, "off") || equal_ignoring_case(s, "false")) return Qnil;
      return Fintern(string, Qnil);
    // Here "on" gives 1 and "3" gives 3, while "off" has no digits and so gives 0.
    case RESOURCE_BOOLEAN_NUMBER: return on_or_true(s, false) ? make_fixnum(1) : resource_integer(s);
  }
  rerid_abort(__FILE__, __LINE__, "bad resource type");
}

// The name key and the class key are built side by side and handed to the terminal's string hook.
// A null DPYINFO, a terminal without the hook, a missing resource and an empty value all give nil,
// so callers have one case to handle.
lisp_object gui_display_get_resource(x_display_info *dpyinfo, lisp_object attribute, lisp_object class_,
                                     lisp_object component, lisp_object subclass) {
  CHECK_STRING(attribute);
  CHECK_STRING(class_);
  if (!NILP(component)) CHECK_STRING(component);
  if (!NILP(subclass)) CHECK_STRING(subclass);
  if (NILP(component) != NILP(subclass))
    error("x-get-resource: must specify both COMPONENT and SUBCLASS or neither");
  // This must come before the parts are collected: it turns a name or class that is no string into
  // one, and the sizes below are read with SBYTES without a further check.
  validate_x_resource_name();

  lisp_object name_parts[] = {Vx_resource_name, component, attribute};
  lisp_object class_parts[] = {Vx_resource_class, class_, subclass};
  // Each part counts one byte more than its text, for the dot after it or for the final NUL. With
  // name "rerid", no component and attribute "font" that is 6 + 5 = 11 bytes, just enough for
  // "rerid.font" and its NUL.
  ptrdiff_t name_size = 0, class_size = 0;
  for (lisp_object p : name_parts)
    if (!NILP(p)) name_size += SBYTES(p) + 1;
  for (lisp_object p : class_parts)
    if (!NILP(p)) class_size += SBYTES(p) + 1;
  USE_SAFE_ALLOCA;
  // Both keys share one block, the class key beginning where the space of the name key ends. The
  // block is released only after the lookup has read the keys and the result string is built.
  char *name_key = static_cast<char *>(SAFE_ALLOCA(name_size + class_size));
  char *class_key = name_key + name_size;
  // The parts given, joined by dots and ended by a NUL.
  auto join = [](char *out, const lisp_object *parts, int n) {
    char *start = out;
    for (int i = 0; i < n; i++) {
      if (NILP(parts[i])) continue;
      if (out != start) *out++ = '.';
      std::memcpy(out, SDATA(parts[i]), SBYTES(parts[i]));
      out += SBYTES(parts[i]);
    }
    *out = '\0';
  };
  join(name_key, name_parts, 3);
  join(class_key, class_parts, 3);

  terminal *t = dpyinfo ? dpyinfo->terminal_ : nullptr;
  auto lookup = t ? reinterpret_cast<string_resource_hook>(t->get_string_resource_hook) : nullptr;
  const char *value = lookup ? lookup(&dpyinfo->resource_db, name_key, class_key) : nullptr;
  lisp_object result = value && *value ? build_string(value) : Qnil;
  SAFE_FREE();
  return result;
}

DEFUN("x-get-resource", Fx_get_resource, Sx_get_resource, 2, 4, 0,
      "The X resource ATTRIBUTE of class CLASS, looked up under `x-resource-name'\n"
      "and `x-resource-class', as a string, or nil when the display has none.\n"
      "With COMPONENT and SUBCLASS (give both or neither) the name is\n"
      "NAME.COMPONENT.ATTRIBUTE and the class CLASS.CLASS.SUBCLASS.")
(lisp_object attribute, lisp_object class_, lisp_object component, lisp_object subclass) {
  check_window_system(nullptr);
  return gui_display_get_resource(check_x_display_info(Qnil), attribute, class_, component, subclass);
}

// The sources are tried in order: ALIST, then `default-frame-alist', then the X resources.
// Qunbound means that none of them names PARAM. A nil value is an explicit setting, so callers
// must not treat the two alike.
lisp_object gui_display_get_arg(x_display_info *dpyinfo, lisp_object alist, lisp_object param,
                                const char *attribute, const char *class_, resource_types type) {
  lisp_object entry = Fassq(param, alist);
  if (!NILP(entry)) {
    // Every entry for PARAM is used up, so that later passes skip them.
    for (lisp_object tail = alist; CONSP(tail); tail = XCDR(tail))
      if (CONSP(XCAR(tail)) && EQ(XCAR(XCAR(tail)), param)) XSETCAR(XCAR(tail), Qnil);
    return XCDR(entry);
  }
  // Entries found here keep their keys, because the same list also serves the frames made later.
  entry = Fassq(param, Vdefault_frame_alist);
  if (!NILP(entry)) return XCDR(entry);
  // Without both resource names the search ends at the two alists. gui_figure_window_size passes
  // null for them, so sizes and positions are not taken from X resources here.
  if (attribute && class_ && dpyinfo) {
    lisp_object value = gui_display_get_resource(dpyinfo, build_string(attribute), build_string(class_), Qnil, Qnil);
    return NILP(value) ? Qunbound : gui_resource_value(value, type);
  }
  return Qunbound;
}

// A value of nil or Qunbound is returned but not stored, so the frame's parameter list gains no
// entry for it.
lisp_object gui_frame_get_and_record_arg(frame *f, lisp_object alist, lisp_object param, const char *attribute,
                                         const char *class_, resource_types type) {
  lisp_object value = gui_display_get_arg(frame_x_display_info(f), alist, param, attribute, class_, type);
  if (!EQ(value, Qunbound) && !NILP(value)) store_frame_param(f, param, value);
  return value;
}

// Unlike the recording variant above, this one sends the value through the parameter handlers, nil
// included, and tells them whether it is only DEFLT. The returned value is the one looked up, not
// what a handler may have made of it.
lisp_object gui_default_parameter(frame *f, lisp_object alist, lisp_object prop, lisp_object deflt,
                                  const char *xprop, const char *xclass, resource_types type) {
  lisp_object value = gui_display_get_arg(frame_x_display_info(f), alist, prop, xprop, xclass, type);
  bool is_default = EQ(value, Qunbound);
  if (is_default) value = deflt;
  gui_set_frame_parameters_1(f, list1(Fcons(prop, value)), is_default);
  return value;
}

// --- Fractions of the parent or the monitor --------------------------------------------------------

namespace {

// What frame_float learned, kept while its caller's states say so: the area
// a frame's fractions refer to, and what its frame adds to its text area.
struct {
  int left, top, width, height;
} parent_area;
// These statics are shared by all frames. They hold for a caller only while its own done flags are
// 1; another caller starting with fresh flags overwrites them.
int outer_extra_width, outer_extra_height;

// LIST must have exactly N fixnums: a three-element list fails at the fourth step, and a fifth
// element fails the final nil test. On failure OUT may already be partly written, so callers must
// not read it then.
bool fixnums_p(lisp_object list, int n, intmax_t *out) {
  for (int i = 0; i < n; i++, list = XCDR(list)) {
    if (!CONSP(list) || !FIXNUMP(XCAR(list))) return false;
    out[i] = XFIXNUM(XCAR(list));
  }
  return NILP(list);
}

// Converting a double outside the range of int is undefined in C++, so NaN and both ends are dealt
// with before the cast. The cast drops the fraction: 99.9 becomes 99.
int clamp_int(double d) {
  if (std::isnan(d)) return 0;
  return d <= INT32_MIN ? INT32_MIN : d >= INT32_MAX ? INT32_MAX : int(d);
}

int clamp_int(intmax_t n) { return int(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n); }

// The work area of F's monitor as the parent area; false when none is known.
bool monitor_work_area(frame *f) {
  // The area comes from a Lisp call, so the answer may have any shape. Whatever is not a list of
  // four fixnums counts as unknown, and frame_float then uses its fallback.
  lisp_object attributes = call1(Qframe_monitor_attributes, make_lisp_frame(f));
  lisp_object area = CONSP(attributes) ? Fcdr(Fassq(Qworkarea, attributes)) : Qnil;
  intmax_t v[4];
  if (!fixnums_p(area, 4, v)) return false;
  parent_area = {clamp_int(v[0]), clamp_int(v[1]), clamp_int(v[2]), clamp_int(v[3])};
  return true;
}

// The edges are left, top, right and bottom. With edges (100 50 760 560) around a text area of 640
// by 480, the extras are 660 - 640 = 20 and 510 - 480 = 30. Without usable edges the native size
// stands in for the outer one.
void outer_extra_from_edges(frame *f) {
  lisp_object edges = call2(Qframe_edges, make_lisp_frame(f), Qouter_edges);
  intmax_t v[4];
  if (fixnums_p(edges, 4, v)) {
    outer_extra_width = clamp_int(v[2] - v[0] - f->text_width);
    outer_extra_height = clamp_int(v[3] - v[1] - f->text_height);
  } else {
    outer_extra_width = f->native_width - f->text_width;
    outer_extra_height = f->native_height - f->text_height;
  }
}

}  // namespace

// Each done flag has three states: -1 for not yet asked, 0 for no answer to be had, 1 for learned.
// A caller passes the same two flags for width, height, left and top, so the Lisp queries run at
// most once. A value that is no float or lies outside 0.0 to 1.0 gives FALLBACK rather than an
// error.
int frame_float(frame *f, lisp_object value, frame_float_type what, int *parent_done, int *outer_done,
                int fallback) {
  if (!FLOATP(value)) return fallback;
  double d = XFLOAT_DATA(value);
  if (!(d >= 0.0 && d <= 1.0)) return fallback;
  frame *parent = FRAME_PARENT_FRAME_P(f) ? XFRAME(f->parent_frame) : nullptr;
  if (*parent_done != 1) {
    if (parent) {
      // A child frame is placed relative to its parent, so the area starts at 0, 0 and no monitor
      // is asked.
      parent_area = {0, 0, parent->native_width, parent->native_height};
    } else {
      if (*parent_done == 0) return fallback;
      if (!monitor_work_area(f)) {
        *parent_done = 0;
        return fallback;
      }
    }
    *parent_done = 1;
  }
  if (*outer_done != 1) {
    if (f->undecorated) {
      outer_extra_width = f->native_width - f->text_width;
      outer_extra_height = f->native_height - f->text_height;
    } else {
      if (*outer_done == 0) return fallback;
      outer_extra_from_edges(f);
    }
    *outer_done = 1;
  }
  switch (what) {
    // Half of a 1920 pixel area with 20 extra pixels gives 960 - 20 = 940 pixels of text. A tiny
    // fraction can come out negative; gui_figure_window_size then keeps its default size.
    case FRAME_FLOAT_WIDTH: return clamp_int(parent_area.width * d - outer_extra_width);
    case FRAME_FLOAT_HEIGHT: return clamp_int(parent_area.height * d - outer_extra_height);
    case FRAME_FLOAT_LEFT:
    case FRAME_FLOAT_TOP: {
      bool left = what == FRAME_FLOAT_LEFT;
      // A fraction of a position divides the space left over, not the whole area. With 1920
      // pixels, 20 extra and 940 of text the room is 960: 0.5 gives 480, which centres the frame,
      // and 1.0 gives 960, flush with the far edge.
      double room = left ? double(parent_area.width) - outer_extra_width - f->text_width
                         : double(parent_area.height) - outer_extra_height - f->text_height;
      double origin = parent ? 0 : left ? parent_area.left : parent_area.top;
      return clamp_int(room <= 0 ? origin : origin + room * d);
    }
  }
  return fallback;
}

// --- The first size and position ------------------------------------------------------------

namespace {

// A bar's default height: what redisplay remembered, else its buttons'.
int default_bar_height(int remembered, intmax_t relief, lisp_object margin, int image_height) {
  if (remembered > 0) return remembered;
  relief = relief < 0 ? 1 : relief > 1000000 ? 1000000 : relief;
  auto fits = [](lisp_object m) { return FIXNUMP(m) && XFIXNUM(m) >= 1 && XFIXNUM(m) <= INT32_MAX; };
  // The margin may be one number or a pair whose cdr is the vertical part; anything else counts as
  // 0. With margin 4, relief 1 and an image height of 24 the bar is 8 + 2 + 24 = 34 pixels high.
  intmax_t m = fits(margin) ? XFIXNUM(margin) : CONSP(margin) && fits(XCDR(margin)) ? XFIXNUM(XCDR(margin)) : 0;
  return clamp_int(2 * m + 2 * relief + image_height);
}

// A creation `width' or `height': pixels of text, or -1 to keep the default.
int initial_text_size(frame *f, lisp_object value, int unit, frame_float_type what, bool *inhibit,
                      int *parent_done, int *outer_done) {
  // Three forms are accepted: (text-pixels . N) for exact pixels, a float for a fraction, and an
  // integer counted in cells, so 80 with a unit of 8 is 640. Only the first form sets INHIBIT.
  // Other types and out-of-range numbers signal an error.
  if (CONSP(value) && EQ(XCAR(value), Qtext_pixels)) {
    lisp_object n = XCDR(value);
    CHECK_FIXNUM(n);
    if (XFIXNUM(n) < 0 || XFIXNUM(n) > INT32_MAX) args_out_of_range_3(n, make_fixnum(0), make_fixnum(INT32_MAX));
    *inhibit = true;
    return int(XFIXNUM(n));
  }
  if (FLOATP(value)) {
    double d = XFLOAT_DATA(value);
    if (!(d >= 0.0 && d <= 1.0)) args_out_of_range_3(value, make_float(0.0), make_float(1.0));
    return frame_float(f, value, what, parent_done, outer_done, -1);
  }
  CHECK_FIXNUM(value);
  if (XFIXNUM(value) < 0 || XFIXNUM(value) > INT32_MAX)
    args_out_of_range_3(value, make_fixnum(0), make_fixnum(INT32_MAX));
  return clamp_int(XFIXNUM(value) * intmax_t(unit));
}

}  // namespace

// The size is settled before the position, because a fractional `left' or `top' subtracts the text
// size that adjust_frame_size has just stored. The entries used are cleared in PARMS on the way,
// and the resulting hint flags are both stored in F and returned.
int gui_figure_window_size(frame *f, lisp_object parms, bool tabbar_p, bool toolbar_p) {
  x_display_info *dpyinfo = frame_x_display_info(f);
  int uw = f->column_width, uh = f->line_height;
  int parent_done = -1, outer_done = -1;
  f->left_pos = f->top_pos = 0;
  // The bar heights must be known before adjust_frame_size below, which adds them to the text
  // height to get the native height.
  if (tabbar_p && f->tab_bar_lines > 0)
    f->tab_bar_height =
        default_bar_height(frame_default_tab_bar_height, tab_bar_button_relief, Vtab_bar_button_margin, 18);
  if (toolbar_p && f->tool_bar_lines > 0)
    f->tool_bar_height =
        default_bar_height(frame_default_tool_bar_height, tool_bar_button_relief, Vtool_bar_button_margin, 24);
  f->new_width = f->new_height = -1;

  lisp_object height = gui_display_get_arg(dpyinfo, parms, Qheight, nullptr, nullptr, RESOURCE_NUMBER);
  lisp_object width = gui_display_get_arg(dpyinfo, parms, Qwidth, nullptr, nullptr, RESOURCE_NUMBER);
  // The default is 80 columns by 36 lines: with cells of 8 by 16 pixels, 640 by 576. The product
  // is formed in 64 bits and then clamped.
  int text_width = clamp_int(80 * intmax_t(uw)), text_height = clamp_int(36 * intmax_t(uh));
  int flags = 0;
  if (!EQ(width, Qunbound) || !EQ(height, Qunbound)) {
    if (!EQ(width, Qunbound)) {
      bool inhibit = false;
      int w = initial_text_size(f, width, uw, FRAME_FLOAT_WIDTH, &inhibit, &parent_done, &outer_done);
      if (inhibit) f->inhibit_horizontal_resize = true;
      if (w >= 0) text_width = w;
    }
    if (!EQ(height, Qunbound)) {
      bool inhibit = false;
      int h = initial_text_size(f, height, uh, FRAME_FLOAT_HEIGHT, &inhibit, &parent_done, &outer_done);
      if (inhibit) f->inhibit_vertical_resize = true;
      if (h >= 0) text_height = h;
    }
    // The size counts as the user's or the program's only when a width or height was given;
    // otherwise neither flag is set.
    lisp_object user_size = gui_display_get_arg(dpyinfo, parms, Quser_size, nullptr, nullptr, RESOURCE_NUMBER);
    flags |= !EQ(user_size, Qunbound) && !NILP(user_size) ? FRAME_US_SIZE : FRAME_P_SIZE;
  }
  // Code 5 makes adjust_frame_size store the sizes in F without asking the window system for a
  // resize.
  adjust_frame_size(f, text_width, text_height, 5, false, Qgui_figure_window_size);

  lisp_object top = gui_display_get_arg(dpyinfo, parms, Qtop, nullptr, nullptr, RESOURCE_NUMBER);
  lisp_object left = gui_display_get_arg(dpyinfo, parms, Qleft, nullptr, nullptr, RESOURCE_NUMBER);
  lisp_object user_position =
      gui_display_get_arg(dpyinfo, parms, Quser_position, nullptr, nullptr, RESOURCE_NUMBER);
  // All three position parameters were read first, so `user-position' is used up even when there
  // is no position. F then stays at 0, 0 without a position flag.
  if (EQ(top, Qunbound) && EQ(left, Qunbound)) {
    f->win_gravity = GRAVITY_NORTH_WEST;
    f->size_hint_flags = flags;
    return f->size_hint_flags;
  }
  // An unbound coordinate is 0.
  bool top_negative = false, left_negative = false;
  f->top_pos = EQ(top, Qunbound) ? 0
                                 : frame_position_value(f, top, FRAME_FLOAT_TOP, true, &top_negative, &parent_done,
                                                        &outer_done);
  if (top_negative) flags |= FRAME_Y_NEGATIVE;
  f->left_pos = EQ(left, Qunbound) ? 0
                                   : frame_position_value(f, left, FRAME_FLOAT_LEFT, true, &left_negative,
                                                          &parent_done, &outer_done);
  if (left_negative) flags |= FRAME_X_NEGATIVE;
  flags |= !EQ(user_position, Qunbound) && !NILP(user_position) ? FRAME_US_POSITION : FRAME_P_POSITION;
  // The gravity names the corner that the position is counted from: a negative `left' with a plain
  // `top' is counted from the right and top edges, hence north-east.
  f->win_gravity = left_negative && top_negative ? GRAVITY_SOUTH_EAST
                   : left_negative               ? GRAVITY_NORTH_EAST
                   : top_negative                ? GRAVITY_SOUTH_WEST
                                                 : GRAVITY_NORTH_WEST;
  f->size_hint_flags = flags;
  return f->size_hint_flags;
}

DEFUN("x-parse-geometry", Fx_parse_geometry, Sx_parse_geometry, 1, 1, 0,
      "The frame parameters an X geometry STRING such as \"80x24+10-0\" gives:\n"
      "an alist of those of `height', `width', `top' and `left' it names.  A\n"
      "position from the right or bottom edge is (left - N) or (top - N).")
(lisp_object string) {
  CHECK_STRING(string);
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  int mask = x_parse_geometry_string(SSDATA(string), &x, &y, &width, &height);
  lisp_object result = Qnil;
  // Built from the end: height, width, top, left.
  struct {
    int part, negative, value;
    lisp_object symbol;
  } positions[] = {{GEOMETRY_X, FRAME_X_NEGATIVE, x, Qleft}, {GEOMETRY_Y, FRAME_Y_NEGATIVE, y, Qtop}};
  for (auto &p : positions) {
    if (!(mask & p.part)) continue;
    lisp_object entry;
    // Value and sign flag can disagree only in two cases, and those get a list. For "-0" the plain
    // number 0 would lose the far edge, so the entry is (top - 0). A value such as -5 with the
    // flag set carries its own sign and stays a pair.
    if (mask & p.negative)
      entry = p.value < 0 ? Fcons(p.symbol, make_fixnum(p.value)) : list3(p.symbol, Qminus, make_fixnum(-p.value));
    else
      entry = p.value < 0 ? list3(p.symbol, Qplus, make_fixnum(p.value)) : Fcons(p.symbol, make_fixnum(p.value));
    result = Fcons(entry, result);
  }
  if (mask & GEOMETRY_WIDTH) result = Fcons(Fcons(Qwidth, make_fixnum(width)), result);
  if (mask & GEOMETRY_HEIGHT) result = Fcons(Fcons(Qheight, make_fixnum(height)), result);
  return result;
}

// --- Monitors ---------------------------------------------------------------------------------

namespace {

lisp_object rect_list(lisp_object symbol, const monitor_rect &r) {
  return list5(symbol, make_fixnum(r.x), make_fixnum(r.y), make_fixnum(r.width), make_fixnum(r.height));
}

// The entries are consed from last to first, so the result reads name, geometry, workarea,
// mm-size, frames, source. The name and the source are left out when their pointers are null.
lisp_object monitor_alist(const monitor_info &m, lisp_object frames, const char *source) {
  lisp_object alist = Qnil;
  if (source) alist = Fcons(Fcons(Qsource, build_string(source)), alist);
  alist = Fcons(Fcons(Qframes, frames), alist);
  alist = Fcons(list3(Qmm_size, make_fixnum(m.mm_width), make_fixnum(m.mm_height)), alist);
  alist = Fcons(rect_list(Qworkarea, m.work), alist);
  alist = Fcons(rect_list(Qgeometry, m.geom), alist);
  if (m.name) alist = Fcons(Fcons(Qname, build_string(m.name)), alist);
  return alist;
}

}  // namespace

// PRIMARY and the slots of FRAMES use the indices of MONITORS, and a skipped entry does not shift
// them. The primary monitor leads and the rest come in reverse: monitors 0, 1, 2 with primary 1
// give the order 1, 2, 0.
lisp_object make_monitor_attribute_list(monitor_info *monitors, int n, int primary, lisp_object frames,
                                        const char *source) {
  lisp_object result = Qnil, first = Qnil;
  for (int i = 0; i < n; i++) {
    if (monitors[i].geom.width == 0) continue;
    lisp_object alist = monitor_alist(monitors[i], AREF(frames, i), source);
    if (i == primary)
      first = alist;
    else
      result = Fcons(alist, result);
  }
  return NILP(first) ? result : Fcons(first, result);
}

// The array and the names belong to the caller until this call. N must cover every entry that has
// a name, or that name leaks.
void free_monitors(monitor_info *monitors, int n) {
  for (int i = 0; i < n; i++) xfree(monitors[i].name);
  xfree(monitors);
}
