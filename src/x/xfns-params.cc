// The X frame-parameter handlers: colours, pointer shapes, names, titles and
// icons, bars, borders, transparency and window-manager hints; and the
// terminal hooks that change the bars' heights.

#include <climits>
#include <initializer_list>
#include <cstdio>
#include <cstring>

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/cursorfont.h>

#include "alloc.h"
#include "bignum.h"
#include "character.h"
#include "coding.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "globals.h"
#include "rerid.h"
#include "terminal.h"
#include "widget.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"
#include "xfns.h"
#include "xmenu.h"
#include "xterm-display.h"
#include "xterm.h"

namespace {

// A frame can have its parameters set before it has an X window, and its id is 0 until then. The
// handlers that test this still record the new value on the frame and leave out the X requests.
bool window_exists(const frame *f) { return FRAME_X_WINDOW(f) != 0; }

// Turns a colour value into a pixel for this frame. WHITE picks the pixel handed to x_decode_color
// as the default, the screen's white or its black, so background-like colours pass true and
// foreground-like ones false.
unsigned long decode(frame *f, lisp_object value, bool white) {
  Screen *screen = FRAME_DISPLAY_INFO(f)->screen;
  return x_decode_color(f, value, int(white ? WhitePixelOfScreen(screen) : BlackPixelOfScreen(screen)));
}

void redraw_if_visible(frame *f) {
  if (FRAME_VISIBLE_P(f)) redraw_frame(f);
}

// Asks for a full redraw at the next redisplay: the global flag says that some frame is garbaged,
// the frame's own flag says which. Nothing is drawn here, so it can be called in the middle of a
// change of layout.
void mark_garbaged(frame *f) {
  frame_garbaged = true;
  fset_redisplay(f);
  f->garbaged = true;
}

// Both the redisplay interface and its clearing function may be null, and then nothing is cleared.
// Callers resize the frame first, so that the strip cleared is the one that belongs to the new
// size.
void clear_under_internal_border(frame *f) {
  if (!window_exists(f)) return;
  redisplay_interface *rif = frame_rif(f);
  if (rif && rif->clear_under_internal_border) rif->clear_under_internal_border(f);
}

// Xlib takes data of format 32 as an array of long, even where long has 64 bits, so DATA must be
// longs and not 32-bit integers. N counts items, not bytes; 0 with a null DATA writes an empty
// property. The property goes on the outer window, the one the window manager looks at.
void change_property(frame *f, Atom prop, Atom type, const long *data, int n) {
  XChangeProperty(FRAME_X_DISPLAY(f), FRAME_OUTER_WINDOW(f), prop, type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(data), n);
}

}  // namespace

// --- Colours -------------------------------------------------------------------------------

void x_set_foreground_color(frame *f, lisp_object arg, lisp_object oldval) {
  (void)oldval;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  unsigned long fg = decode(f, arg, false);
  // The old pixel is kept aside because it is still needed to tell whether the cursor was drawn in
  // the foreground colour; it is unloaded only at the end, after that comparison.
  unsigned long old_fg = f->foreground_pixel;
  f->foreground_pixel = fg;
  if (window_exists(f)) {
    Display *dpy = FRAME_X_DISPLAY(f);
    block_input();
    // The reverse GC holds the same two colours as the normal one with the roles exchanged, so the
    // foreground goes in as its background. The two must change together or reversed text keeps
    // the old colour.
    if (out->normal_gc) XSetForeground(dpy, out->normal_gc, fg);
    if (out->reverse_gc) XSetBackground(dpy, out->reverse_gc, fg);
    // A cursor that had the old foreground colour follows the new one. The cursor owns its own
    // reference to the pixel, hence the unload and the x_copy_color instead of a plain assignment;
    // a cursor of another colour is left alone.
    if (out->cursor_pixel == old_fg) {
      unload_color(f, out->cursor_pixel);
      out->cursor_pixel = x_copy_color(f, fg);
      if (out->cursor_gc) XSetBackground(dpy, out->cursor_gc, out->cursor_pixel);
    }
    unblock_input();
    update_face_from_frame_parameter(f, Qforeground_color, arg);
    redraw_if_visible(f);
  }
  unload_color(f, old_fg);
}

void x_set_background_color(frame *f, lisp_object arg, lisp_object oldval) {
  (void)oldval;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // The new colour is decoded before the old pixel is given up, so if decoding leaves by a Lisp
  // error the frame still holds the pixel it had.
  unsigned long bg = decode(f, arg, true);
  unload_color(f, f->background_pixel);
  f->background_pixel = bg;
  if (window_exists(f)) {
    Display *dpy = FRAME_X_DISPLAY(f);
    block_input();
    if (out->normal_gc) XSetBackground(dpy, out->normal_gc, bg);
    if (out->reverse_gc) XSetForeground(dpy, out->reverse_gc, bg);
    XSetWindowBackground(dpy, FRAME_X_WINDOW(f), bg);
    // The cursor GC draws the text under the cursor with its foreground, which here becomes the
    // frame's background, so that the character appears cut out of the cursor block.
    if (out->cursor_gc) XSetForeground(dpy, out->cursor_gc, bg);
    unblock_input();
    update_face_from_frame_parameter(f, Qbackground_color, arg);
    redraw_if_visible(f);
  }
}

void x_set_border_color(frame *f, lisp_object arg, lisp_object oldval) {
  (void)oldval;
  CHECK_STRING(arg);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  unsigned long pix = decode(f, arg, false);
  unload_color(f, out->border_pixel);
  out->border_pixel = pix;
  // With a shell widget the border belongs to the shell and must be set through its resource;
  // without one it is set directly on the frame's window. A border of width 0 gets no request, but
  // the pixel is still recorded for later use.
  if (out->shell_widget && f->border_width > 0) {
    block_input();
    XtVaSetValues(out->shell_widget, XtNborderColor, pix, nullptr);
    unblock_input();
    redraw_if_visible(f);
  } else if (!out->shell_widget && window_exists(f) && f->border_width > 0) {
    block_input();
    XSetWindowBorder(FRAME_X_DISPLAY(f), FRAME_X_WINDOW(f), pix);
    unblock_input();
    redraw_if_visible(f);
  }
  update_face_from_frame_parameter(f, Qborder_color, arg);
}

// Works out two pixels, the cursor itself and the text under it, and keeps them apart from the
// background and from each other where it can. The out fields own their pixels, so a pixel
// borrowed from another field is copied before it is stored, while one decoded here is stored as
// it is.
void x_set_cursor_color(frame *f, lisp_object arg, lisp_object oldval) {
  (void)oldval;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  unsigned long fore_pixel;
  bool fore_pixel_allocated = false;
  if (!NILP(Vx_cursor_fore_pixel)) {
    fore_pixel = decode(f, Vx_cursor_fore_pixel, true);
    fore_pixel_allocated = true;
  } else {
    fore_pixel = f->background_pixel;
  }
  unsigned long pixel = decode(f, arg, false);
  // A cursor in the background colour would be invisible, so the mouse colour takes its place. For
  // example, on white with a black mouse colour and black asked for as the text under the cursor,
  // a white cursor becomes black; that now equals the text colour, so the text turns to the
  // background, white.
  if (pixel == f->background_pixel) {
    unload_color(f, pixel);
    pixel = out->mouse_pixel;
    if (pixel == fore_pixel) {
      // Only a pixel decoded above may be unloaded. Clearing the flag records that fore_pixel is
      // now borrowed from the frame, which makes the later assignment take a copy.
      if (fore_pixel_allocated) {
        unload_color(f, fore_pixel);
        fore_pixel_allocated = false;
      }
      fore_pixel = f->background_pixel;
    }
    // The mouse pixel still belongs to out->mouse_pixel; without the copy the two fields would
    // share one reference and the next change of either would unload the colour of the other.
    pixel = x_copy_color(f, pixel);
  }
  unload_color(f, out->cursor_foreground_pixel);
  out->cursor_foreground_pixel = fore_pixel_allocated ? fore_pixel : x_copy_color(f, fore_pixel);
  unload_color(f, out->cursor_pixel);
  out->cursor_pixel = pixel;
  if (window_exists(f)) {
    block_input();
    if (out->cursor_gc) {
      XSetBackground(FRAME_X_DISPLAY(f), out->cursor_gc, out->cursor_pixel);
      XSetForeground(FRAME_X_DISPLAY(f), out->cursor_gc, out->cursor_foreground_pixel);
    }
    unblock_input();
    // The cursor is drawn anew in the new colour by the next redisplay.
    if (FRAME_VISIBLE_P(f)) fset_redisplay(f);
  }
  update_face_from_frame_parameter(f, Qcursor_color, arg);
}

// --- Pointer shapes ----------------------------------------------------------------------------

namespace {

// The table, the serials and the new cursors are parallel arrays of this length. A table with
// fewer rows would still compile, leaving null pointers in the missing rows for x_set_mouse_color
// to follow, so the number must change along with the rows.
constexpr int n_mouse_cursors = 15;
// They give the nontext and modeline rows something to point at, so that x_set_mouse_color can
// treat the rows alike. As they stay nil, those rows use their default shape.
lisp_object nontext_pointer_shape, modeline_pointer_shape;  // slots with no Lisp variable

// One row for each pointer shape a frame keeps: where the user's choice is read, the cursor-font
// shape used when that is nil, and the member of x_frame_output that receives the finished cursor.
// NAME serves only the error message, and a null one selects the general wording.
struct mouse_cursor_type {
  const char *name;
  lisp_object *shape;
  unsigned default_shape;
  Cursor x_frame_output::*field;
};

// The text row must stay first: x_set_mouse_color makes the cursor of row 0 the window's current
// one.
const mouse_cursor_type mouse_cursor_types[n_mouse_cursors] = {
    {"text", &Vx_pointer_shape, XC_xterm, &x_frame_output::text_cursor},
    {"nontext", &nontext_pointer_shape, XC_left_ptr, &x_frame_output::nontext_cursor},
    {"hourglass", &Vx_hourglass_pointer_shape, XC_watch, &x_frame_output::hourglass_cursor},
    {"modeline", &modeline_pointer_shape, XC_xterm, &x_frame_output::modeline_cursor},
    {nullptr, &Vx_sensitive_text_pointer_shape, XC_hand2, &x_frame_output::hand_cursor},
    {nullptr, &Vx_window_horizontal_drag_shape, XC_sb_h_double_arrow, &x_frame_output::horizontal_drag_cursor},
    {nullptr, &Vx_window_vertical_drag_shape, XC_sb_v_double_arrow, &x_frame_output::vertical_drag_cursor},
    {nullptr, &Vx_window_left_edge_shape, XC_left_side, &x_frame_output::left_edge_cursor},
    {nullptr, &Vx_window_top_left_corner_shape, XC_top_left_corner, &x_frame_output::top_left_corner_cursor},
    {nullptr, &Vx_window_top_edge_shape, XC_top_side, &x_frame_output::top_edge_cursor},
    {nullptr, &Vx_window_top_right_corner_shape, XC_top_right_corner, &x_frame_output::top_right_corner_cursor},
    {nullptr, &Vx_window_right_edge_shape, XC_right_side, &x_frame_output::right_edge_cursor},
    {nullptr, &Vx_window_bottom_right_corner_shape, XC_bottom_right_corner,
     &x_frame_output::bottom_right_corner_cursor},
    {nullptr, &Vx_window_bottom_edge_shape, XC_bottom_side, &x_frame_output::bottom_edge_cursor},
    {nullptr, &Vx_window_bottom_left_corner_shape, XC_bottom_left_corner, &x_frame_output::bottom_left_corner_cursor},
};

// What the error handler of one x_set_mouse_color learns.
struct mouse_cursor_data {
  int error_cursor;  // the failing row, -1 none
  char error_string[512];
  // The number of the first request sent for each row, by which an error, which arrives later, is
  // traced back to its row.
  unsigned long cursor_serial[n_mouse_cursors];
  Cursor cursor[n_mouse_cursors];
};

// Serials rise with the rows, and making one cursor may take more than one request, so the failing
// row is the last one that began at or before the failing request. With rows begun at 100, 102 and
// 104, an error on request 103 belongs to row 1.
void x_set_mouse_color_handler(Display *, XErrorEvent *event, char *message, void *data) {
  auto *d = static_cast<mouse_cursor_data *>(data);
  d->error_cursor = -1;
  for (int i = 0; i < n_mouse_cursors; i++)
    if (event->serial >= d->cursor_serial[i]) d->error_cursor = i;
  // The failed id names no cursor on the server, so it is cleared and the clean-up passes over it.
  // If several rows fail, each clears its own id here, and the last one is the row named in the
  // message.
  if (d->error_cursor >= 0) d->cursor[d->error_cursor] = 0;
  snprintf(d->error_string, sizeof d->error_string, "%s", message ? message : "");
}

// Whether SHAPE was made into a cursor on DPYINFO without error.
bool cursor_shape_checked(const x_display_info *dpyinfo, unsigned shape) {
  for (int j = 0; j < dpyinfo->n_checked_cursor_shapes; j++)
    if (dpyinfo->checked_cursor_shapes[j] == shape) return true;
  return false;
}

// Whether every shape of SHAPES was made into a cursor on DPYINFO without error.
bool cursor_shapes_checked(const x_display_info *dpyinfo, const unsigned *shapes) {
  for (int i = 0; i < n_mouse_cursors; i++)
    if (!cursor_shape_checked(dpyinfo, shapes[i])) return false;
  return true;
}

// Adds the shapes not yet in the list, after a round trip has shown them to be good. A shape that
// occurs twice in a set, as XC_xterm does in the defaults, is entered once, since the list is
// searched again before each entry.
void note_cursor_shapes_checked(x_display_info *dpyinfo, const unsigned *shapes) {
  constexpr int room = int(sizeof dpyinfo->checked_cursor_shapes / sizeof dpyinfo->checked_cursor_shapes[0]);
  for (int i = 0; i < n_mouse_cursors; i++) {
    if (cursor_shape_checked(dpyinfo, shapes[i])) continue;
    // Forgetting the earlier shapes costs no more than another checked pass with a wait for the
    // server the next time they are used.
    if (dpyinfo->n_checked_cursor_shapes == room) dpyinfo->n_checked_cursor_shapes = 0;  // start the list again
    dpyinfo->checked_cursor_shapes[dpyinfo->n_checked_cursor_shapes++] = shapes[i];
  }
}

}  // namespace

// Makes a full new set of cursors, and only when the whole set is good colours it and puts it in
// place of the old one. A shape the server refuses therefore leaves the frame with the cursors it
// had.
void x_set_mouse_color(frame *f, lisp_object arg, lisp_object oldval) {
  (void)oldval;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Display *dpy = dpyinfo->display;
  unsigned long pixel = decode(f, arg, false);
  // A pointer in the background colour could not be seen, so the foreground is used instead. It is
  // copied because mouse_pixel must own its reference.
  if (pixel == f->background_pixel) {
    unload_color(f, pixel);
    pixel = x_copy_color(f, f->foreground_pixel);
  }
  unload_color(f, out->mouse_pixel);
  out->mouse_pixel = pixel;

  unsigned shapes[n_mouse_cursors];
  for (int i = 0; i < n_mouse_cursors; i++) {
    lisp_object shape = *mouse_cursor_types[i].shape;
    // The range check may signal an error, so the shapes are read before input is blocked and
    // before any error handler is set up; an exit from this loop has neither to undo.
    shapes[i] = NILP(shape) ? mouse_cursor_types[i].default_shape
                            : unsigned(check_integer_range(shape, 0, 0xFFFFFFFFLL));
  }

  mouse_cursor_data cursor_data = {};
  cursor_data.error_cursor = -1;
  block_input();
  if (cursor_shapes_checked(dpyinfo, shapes)) {
    // These shapes were made here without error before: no wait for the server.
    x_ignore_errors_for_next_request(dpyinfo, 0);
    for (int i = 0; i < n_mouse_cursors; i++) cursor_data.cursor[i] = x_create_font_cursor(dpyinfo, int(shapes[i]));
    x_stop_ignoring_errors(dpyinfo);
  } else {
    x_catch_errors_with_handler(dpy, x_set_mouse_color_handler, &cursor_data);
    for (int i = 0; i < n_mouse_cursors; i++) {
      // The serial must be taken before the cursor is created, as NextRequest tells the number of
      // the request about to be sent.
      cursor_data.cursor_serial[i] = NextRequest(dpy);
      cursor_data.cursor[i] = x_create_font_cursor(dpyinfo, int(shapes[i]));
    }
    // Errors from the server arrive asynchronously. The sync brings in those of the whole loop
    // while the handler is still in place and CURSOR_DATA is still alive; removing the handler
    // first would lose the link between an error and its row.
    XSync(dpy, False);
    x_uncatch_errors_after_check();
    // The shapes are noted only if no row failed, so one bad shape keeps the whole set out of the
    // list and the next call checks it again.
    if (cursor_data.error_cursor < 0) note_cursor_shapes_checked(dpyinfo, shapes);
  }
  if (cursor_data.error_cursor >= 0) {
    // The cursors that did succeed would otherwise stay allocated on the server, as no field
    // refers to them yet.
    x_ignore_errors_for_next_request(dpyinfo, 0);
    for (int i = 0; i < n_mouse_cursors; i++)
      if (cursor_data.cursor[i]) XFreeCursor(dpy, cursor_data.cursor[i]);
    x_stop_ignoring_errors(dpyinfo);
    // Input is unblocked before the error is signalled, because error does not return here and the
    // block would stay in force.
    unblock_input();
    const char *row_name = mouse_cursor_types[cursor_data.error_cursor].name;
    if (row_name) error("bad %s pointer cursor: %s", row_name, cursor_data.error_string);
    error("can't set cursor shape: %s", cursor_data.error_string);
  }

  XColor colors[2];
  colors[0].pixel = out->mouse_pixel;
  colors[1].pixel = f->background_pixel;
  // The cursors are recoloured by red, green and blue values, not by pixel, so the server is first
  // asked what the two pixels stand for. The mouse colour becomes the cursor's foreground and the
  // frame's background its background.
  x_query_colors(f, colors, 2);
  for (int i = 0; i < n_mouse_cursors; i++) XRecolorCursor(dpy, cursor_data.cursor[i], &colors[0], &colors[1]);
  if (window_exists(f)) {
    // The current cursor moves to the new one before the loop below frees the old set, so the
    // frame does not go on naming a freed id.
    out->current_cursor = cursor_data.cursor[0];
    // A hidden pointer stays hidden: showing it again defines this shape.
    if (!f->pointer_invisible) XDefineCursor(dpy, FRAME_X_WINDOW(f), out->current_cursor);
  }
  for (int i = 0; i < n_mouse_cursors; i++) {
    Cursor &field = out->*mouse_cursor_types[i].field;
    // A field is 0 before the first set of cursors was made, and there is then nothing to free.
    if (field) XFreeCursor(dpy, field);
    field = cursor_data.cursor[i];
  }
  XFlush(dpy);
  unblock_input();
  update_face_from_frame_parameter(f, Qmouse_color, arg);
}

// --- Scroll-bar colours ----------------------------------------------------------------------

static void scroll_bars_changed(frame *f, lisp_object prop, lisp_object value) {
  // The callers have already stored the new pixel, so a frame without a window or not visible
  // needs nothing drawn now.
  if (!window_exists(f) || !FRAME_VISIBLE_P(f)) return;
  terminal *t = f->terminal_;
  using frame_hook = void (*)(frame *);
  // The order matters: the bars are condemned first and judged next, with nothing in between to
  // claim one back, and the frame is redrawn last. The hooks are stored under one general type and
  // must be cast to their real signature before the call; either may be null.
  if (t->condemn_scroll_bars_hook) reinterpret_cast<frame_hook>(t->condemn_scroll_bars_hook)(f);
  if (t->judge_scroll_bars_hook) reinterpret_cast<frame_hook>(t->judge_scroll_bars_hook)(f);
  update_face_from_frame_parameter(f, prop, value);
  redraw_frame(f);
}

void x_set_scroll_bar_foreground(frame *f, lisp_object value, lisp_object oldval) {
  (void)oldval;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // A value that is not a string, such as nil, stores the pixel with all bits set in place of a
  // colour. That is done by the cast of -1, so tests of this field must compare with the same
  // unsigned value.
  unsigned long pixel = STRINGP(value) ? decode(f, value, false) : static_cast<unsigned long>(-1);
  unload_color(f, out->scroll_bar_foreground_pixel);
  out->scroll_bar_foreground_pixel = pixel;
  scroll_bars_changed(f, Qscroll_bar_foreground, value);
}

void x_set_scroll_bar_background(frame *f, lisp_object value, lisp_object oldval) {
  (void)oldval;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  unsigned long pixel = STRINGP(value) ? decode(f, value, true) : static_cast<unsigned long>(-1);
  unload_color(f, out->scroll_bar_background_pixel);
  // The shadows are made from the background: they are made again.
  unload_color(f, out->scroll_bar_top_shadow_pixel);
  unload_color(f, out->scroll_bar_bottom_shadow_pixel);
  // Both shadows go back to the all-ones pixel, because the ones just unloaded were derived from
  // the old background and no longer fit the new one.
  out->scroll_bar_top_shadow_pixel = out->scroll_bar_bottom_shadow_pixel = static_cast<unsigned long>(-1);
  out->scroll_bar_background_pixel = pixel;
  scroll_bars_changed(f, Qscroll_bar_background, value);
}

// --- Cursor type and icons ----------------------------------------------------------------------

void x_set_cursor_type(frame *f, lisp_object arg, lisp_object oldval) {
  (void)oldval;
  set_frame_cursor_types(f, arg);
}

void x_set_icon_type(frame *f, lisp_object arg, lisp_object oldval) {
  // Returns early when nothing changes: for a string, when the old value is an equal string;
  // otherwise, when the old value is no string either and both are nil or both non-nil. So t after
  // t does nothing, while nil after a string goes on and brings back the text icon.
  if (STRINGP(arg)) {
    if (STRINGP(oldval) && !NILP(Fstring_equal(oldval, arg))) return;
  } else if (!STRINGP(oldval) && NILP(oldval) == NILP(arg)) {
    return;
  }
  block_input();
  bool failed;
  if (!NILP(arg)) {
    using bitmap_icon_hook = bool (*)(frame *, lisp_object);
    terminal_hook hook = f->terminal_->set_bitmap_icon_hook;
    // A terminal without the hook counts as a failure, so asking for a bitmap there ends in the
    // error below and not in silence.
    failed = hook ? reinterpret_cast<bitmap_icon_hook>(hook)(f, arg) : true;
  } else {
    lisp_object text = STRINGP(f->icon_name) ? f->icon_name : f->name;
    failed = x_text_icon(f, SSDATA(text));
  }
  if (failed) {
    unblock_input();
    error("No icon window available");
  }
  XFlush(FRAME_X_DISPLAY(f));
  unblock_input();
}

void x_set_icon_name(frame *f, lisp_object arg, lisp_object oldval) {
  // Goes on in two cases only: a string that differs from the old one, and nil where there was a
  // value, which clears the name. Any other value, such as t, is ignored and leaves icon_name as
  // it was.
  if (STRINGP(arg)) {
    if (STRINGP(oldval) && EQ(Fstring_equal(oldval, arg), Qt)) return;
  } else if (!NILP(arg) || NILP(oldval)) {
    return;
  }
  f->icon_name = arg;
  // While icon_bitmap holds anything but 0 or -1, the name is stored but the text icon is not set,
  // so the bitmap stays. x_set_icon_type reads the stored name when it turns back to text.
  if (FRAME_X_OUTPUT(f)->icon_bitmap != 0 && FRAME_X_OUTPUT(f)->icon_bitmap != -1) return;
  block_input();
  // Without an icon name the label falls back first on the frame's title and then on its name.
  lisp_object text = !NILP(arg) ? arg : STRINGP(f->title) ? f->title : f->name;
  bool failed = x_text_icon(f, SSDATA(text));
  if (failed) {
    unblock_input();
    error("No icon window available");
  }
  XFlush(FRAME_X_DISPLAY(f));
  unblock_input();
}

// --- Names and titles ---------------------------------------------------------------------------

lisp_object x_encode_text(lisp_object string, lisp_object coding_system, bool *stringp) {
  // Finds the largest class of character in the string, which decides how it is sent. A unibyte
  // string or one of pure ASCII goes back unchanged and with no copy, so the result may be STRING
  // itself and must not be modified.
  bool ascii = true, latin1 = true;
  if (STRING_MULTIBYTE(string)) {
    const unsigned char *p = SDATA(string), *end = p + SBYTES(string);
    while (p < end) {
      int len;
      int c = string_char_and_length(p, &len);
      p += len;
      if (c >= 0x80) ascii = false;
      if (c > 0xFF) latin1 = false;
    }
  }
  if (!STRING_MULTIBYTE(string) || ascii) {
    *stringp = true;
    return string;
  }
  // The encoder grows its own destination: escape sequences make compound
  // text longer than any fixed multiple of the characters.
  struct coding_system coding;
  setup_coding_system(coding_system, &coding);
  coding.mode |= last_block | safe_encoding;
  // The STRING property type holds Latin-1 only, and compound text of Latin-1 characters is the
  // same bytes. So a text with U+00E9 still counts as STRING, while one with U+03BB must be
  // labelled COMPOUND_TEXT; under another coding system the flag is true in either case.
  encode_coding_object(&coding, string, 0, 0, SCHARS(string), SBYTES(string), Qt);
  *stringp = latin1 || !EQ(coding_system, Qcompound_text);
  return coding.destination_object;
}

namespace {

// TEXT as a text property of the classic kind (STRING or COMPOUND_TEXT) in
// *PROP, pointing into ENCODED, which the caller keeps.
void text_property(x_display_info *dpyinfo, lisp_object text, lisp_object *encoded, XTextProperty *prop) {
  bool stringp;
  *encoded = x_encode_text(text, Qcompound_text, &stringp);
  prop->value = SDATA(*encoded);
  prop->encoding = stringp ? XA_STRING : dpyinfo->atom_compound_text;
  // With format 8 an item is one byte, so the length is the size of the encoded text in bytes and
  // not its number of characters.
  prop->format = 8;
  prop->nitems = static_cast<unsigned long>(SBYTES(*encoded));
}

}  // namespace

// Tells the window manager the title and the icon label, both in the older text properties and in
// the UTF-8 ones of EWMH. The frame's own fields are left alone; callers update those first and
// pass the text to show.
void x_set_name_internal(frame *f, lisp_object name) {
  if (!window_exists(f)) return;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  // The conversions are finished before input is blocked. The encoded strings stay in local
  // variables until the end because the text properties only point into their bytes.
  lisp_object utf8_name = code_convert_string_norecord(name, Qutf_8, true);
  lisp_object encoded_name, encoded_icon, utf8_icon;
  XTextProperty text, icon;
  text_property(dpyinfo, name, &encoded_name, &text);
  // Without an icon name of its own, the icon is labelled with the title, and the encoded title
  // serves for both.
  if (!STRINGP(f->icon_name)) {
    icon = text;
    utf8_icon = utf8_name;
  } else {
    text_property(dpyinfo, f->icon_name, &encoded_icon, &icon);
    utf8_icon = code_convert_string_norecord(f->icon_name, Qutf_8, true);
  }
  block_input();
  Display *dpy = dpyinfo->display;
  Window outer = FRAME_OUTER_WINDOW(f);
  XSetWMName(dpy, outer, &text);
  XChangeProperty(dpy, outer, dpyinfo->atom_net_wm_name, dpyinfo->atom_utf8_string, 8, PropModeReplace,
                  SDATA(utf8_name), int(SBYTES(utf8_name)));
  XSetWMIconName(dpy, outer, &icon);
  XChangeProperty(dpy, outer, dpyinfo->atom_net_wm_icon_name, dpyinfo->atom_utf8_string, 8, PropModeReplace,
                  SDATA(utf8_icon), int(SBYTES(utf8_icon)));
  unblock_input();
}

// An explicit name, set through the frame parameter, shuts out the implicit ones that redisplay
// supplies: those return at once while explicit_name is set. An explicit nil lifts this and puts
// the display's id_name back as the name.
void x_set_name(frame *f, lisp_object name, bool explicit_p) {
  if (explicit_p) {
    if (f->explicit_name && NILP(name)) update_mode_lines = 37;
    f->explicit_name = !NILP(name);
  } else if (f->explicit_name) {
    return;
  }
  if (NILP(name)) {
    const char *id = FRAME_DISPLAY_INFO(f)->id_name;
    if (STRINGP(f->name) && strcmp(SSDATA(f->name), id) == 0) return;
    name = build_string(id);
  } else {
    CHECK_STRING(name);
  }
  // An unchanged name returns before anything is sent, which matters for implicit names because
  // they may be set again and again with the same text.
  if (STRINGP(f->name) && !NILP(Fstring_equal(name, f->name))) return;
  f->name = name;
  // A title takes precedence over the name in what the window manager shows. The new name is still
  // stored, and x_set_title falls back on it when the title is cleared.
  x_set_name_internal(f, !NILP(f->title) ? f->title : name);
}

void x_explicitly_set_name(frame *f, lisp_object arg, lisp_object oldval) {
  (void)oldval;
  x_set_name(f, arg, true);
}

void x_implicitly_set_name(frame *f, lisp_object arg, lisp_object oldval) {
  (void)oldval;
  x_set_name(f, arg, false);
}

void x_set_title(frame *f, lisp_object name, lisp_object oldval) {
  (void)oldval;
  // This compares identity, not contents: a new string with the same text goes through and is sent
  // again.
  if (EQ(name, f->title)) return;
  update_mode_lines = 38;
  f->title = name;
  if (NILP(name))
    name = f->name;
  else
    CHECK_STRING(name);
  x_set_name_internal(f, name);
}

// --- Borders and bars -----------------------------------------------------------------------------

static void border_changed(frame *f, lisp_object tag) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // The caller has stored the new width already. The widget learns of it first, then the frame is
  // resized with it, and last the border area, whose extent may have moved, is cleared.
  if (out->frame_widget) widget_store_internal_border(out->frame_widget);
  if (window_exists(f)) {
    adjust_frame_size(f, -1, -1, 3, false, tag);
    clear_under_internal_border(f);
  }
}

void x_set_internal_border_width(frame *f, lisp_object arg, lisp_object oldval) {
  (void)oldval;
  int border = int(check_integer_range(arg, 0, INT_MAX));
  if (border == FRAME_INTERNAL_BORDER_WIDTH(f)) return;
  f->internal_border_width = border;
  border_changed(f, Qinternal_border_width);
}

void x_set_child_frame_border_width(frame *f, lisp_object arg, lisp_object oldval) {
  (void)oldval;
  // The value -1 stands for nil and so stays distinct from an explicit width of 0. Anything but
  // nil or an integer from 0 to INT_MAX signals an error before the field is touched.
  int border;
  if (NILP(arg))
    border = -1;
  else if (FIXNUMP(arg) && XFIXNUM(arg) >= 0 && XFIXNUM(arg) <= INT_MAX)
    border = int(XFIXNUM(arg));
  else
    signal_error("Invalid child frame border width", arg);
  if (border == f->child_frame_border_width) return;
  f->child_frame_border_width = border;
  border_changed(f, Qchild_frame_border_width);
}

void x_set_menu_bar_lines(frame *f, lisp_object value, lisp_object oldval) {
  (void)oldval;
  if (FRAME_MINIBUF_ONLY_P(f) || FRAME_PARENT_FRAME_P(f)) return;
  // Only zero or non-zero counts. A value of -1 therefore turns the menu bar on, while one that is
  // no integer, or does not fit an int, counts as 0 and turns it off.
  int nlines = FIXNUMP(value) && XFIXNUM(value) >= INT_MIN && XFIXNUM(value) <= INT_MAX ? int(XFIXNUM(value)) : 0;
  fset_redisplay(f);
  // The menu bar is a widget outside the text area, so it takes up no lines of the frame's own
  // glyphs, whether it is on or off.
  f->menu_bar_lines = 0;
  f->menu_bar_height = 0;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (nlines) {
    f->external_menu_bar = true;
    // The widget is not made here. Marking the selected window's mode line for update makes
    // redisplay look at the frame again, and a bar that already exists needs no such nudge.
    if (!out->menu_bar_widget) wset_update_mode_line(XWINDOW(f->selected_window));
  } else {
    if (f->external_menu_bar) free_frame_menubar(f);
    f->external_menu_bar = false;
    // The pointer is cleared so that turning the bar on again finds no widget and asks for an
    // update.
    out->menu_bar_widget = nullptr;
  }
  adjust_frame_glyphs(f);
}

namespace {

// One bar above the text (the tab bar or the tool bar) at HEIGHT pixels in
// LINES lines: the frame is resized for it, or keeps its size once the bar
// was resized before.  FULLSCREEN is the parameter as it was beforehand.
void change_bar_height(frame *f, int height, int lines, int old_height, lisp_object bar_window, bool *resized,
                       bool redisplayed, lisp_object param, lisp_object fullscreen) {
  // The parameter is stored here so that Lisp code reading it sees the number of lines the bar
  // really got, also when the height was changed through the terminal hook and not through the
  // parameter.
  store_frame_param(f, param, make_fixnum(lines));
  if (window_exists(f) && height == 0) clear_current_matrices(f);
  // A bar that shrinks may leave rows in its current matrix that no longer have a place on the
  // screen; clearing the matrix keeps redisplay from taking them as already drawn.
  if (height < old_height && WINDOWP(bar_window) && WINDOW_LIVE_P(bar_window))
    clear_glyph_matrix(XWINDOW(bar_window)->current_matrix);
  if (*resized) {
    adjust_frame_size(f, -1, -1, 3, false, param);
  } else {
    // Before the bar's first counted resize, a frame free in its height (nil or fullwidth) keeps
    // its text size and grows by the bar. Other fullscreen values tie the height, so the text area
    // has to give way. The flag is then set only if the bar has been displayed, so changes made
    // earlier still count as the first.
    if (NILP(fullscreen) || EQ(fullscreen, Qfullwidth))
      adjust_frame_size(f, f->text_width, f->text_height, 1, false, param);
    else
      adjust_frame_size(f, -1, -1, 4, false, param);
    *resized = redisplayed;
  }
  adjust_frame_glyphs(f);
  mark_garbaged(f);
  clear_under_internal_border(f);
}

}  // namespace

void x_change_tab_bar_height(frame *f, int height) {
  int unit = f->line_height;
  int old_height = f->tab_bar_height;
  // The division rounds down, but not to nothing: with lines of 16 pixels, a height of 40 gives 2
  // lines, 20 gives 1, and 8 gives 1 by the next line.
  int lines = unit > 0 ? height / unit : 0;
  if (lines == 0 && height > 0) lines = 1;  // half a line is still a line
  fset_redisplay(f);
  f->tab_bar_height = height;
  f->tab_bar_lines = lines;
  // The flag goes through a local copy, since change_bar_height updates it by pointer, and is
  // stored back afterwards.
  bool resized = f->tab_bar_resized;
  change_bar_height(f, height, lines, old_height, f->tab_bar_window, &resized, f->tab_bar_redisplayed,
                    Qtab_bar_lines, get_frame_param(f, Qfullscreen));
  f->tab_bar_resized = resized;
}

void x_set_tab_bar_lines(frame *f, lisp_object value, lisp_object oldval) {
  (void)oldval;
  if (FRAME_MINIBUF_ONLY_P(f)) return;
  int nlines;
  if (FIXNUMP(value) && XFIXNUM(value) >= 0 && XFIXNUM(value) <= INT_MAX)
    nlines = int(XFIXNUM(value));
  else if (f->tab_bar_lines != 0)
    nlines = 0;
  else
    return;
  // Only a change between no bar and some bar has an effect here. With one line shown, a value of
  // 2 does nothing, and 0 removes the bar. An invalid value counts as 0 when a bar is shown and is
  // ignored when none is.
  if ((nlines == 0) != (f->tab_bar_lines == 0)) x_change_tab_bar_height(f, nlines * f->line_height);
}

void x_change_tool_bar_height(frame *f, int height) {
  int unit = f->line_height;
  int old_height = f->tool_bar_height;
  // Unlike the tab bar, the tool bar rounds up to whole lines: with lines of 16 pixels, a height
  // of 20 gives (20 + 15) / 16 = 2. A line height of 0 gives no lines and avoids the division.
  int lines = unit > 0 ? (height + unit - 1) / unit : 0;
  lisp_object fullscreen = get_frame_param(f, Qfullscreen);  // read before anything changes
  fset_redisplay(f);
  f->tool_bar_height = height;
  f->tool_bar_lines = lines;
  bool resized = f->tool_bar_resized;
  change_bar_height(f, height, lines, old_height, f->tool_bar_window, &resized, f->tool_bar_redisplayed,
                    Qtool_bar_lines, fullscreen);
  f->tool_bar_resized = resized;
}

void x_set_tool_bar_lines(frame *f, lisp_object value, lisp_object oldval) {
  (void)oldval;
  if (FRAME_MINIBUF_ONLY_P(f)) return;
  // An invalid value counts as 0 and removes the bar. Unlike the tab bar's handler, this one
  // passes on every height, even an unchanged one.
  int nlines = FIXNUMP(value) && XFIXNUM(value) >= 0 && XFIXNUM(value) <= INT_MAX ? int(XFIXNUM(value)) : 0;
  x_change_tool_bar_height(f, nlines * f->line_height);
}

void x_set_tool_bar_position(frame *f, lisp_object new_value, lisp_object old_value) {
  // The value is checked before it is compared with the old one, so a wrong symbol signals an
  // error and the stored position stays top or bottom.
  if (!EQ(new_value, Qtop) && !EQ(new_value, Qbottom)) error("Tool bar position must be either `top' or `bottom'");
  if (EQ(new_value, old_value)) return;
  f->tool_bar_position = new_value;
  adjust_frame_size(f, -1, -1, 3, false, Qtool_bar_position);
  adjust_frame_glyphs(f);
  mark_garbaged(f);
  clear_under_internal_border(f);
}

void x_set_scroll_bar_default_width(frame *f) {
  int unit = f->column_width > 0 ? f->column_width : 1;
  f->scroll_bar_width = 16;
  // The columns are rounded up so that the 16 pixels fit: a column of 7 pixels gives (16 + 6) / 7
  // = 3, one of 8 gives 2. The unit falls back to 1 so that a frame with no font measure yet does
  // not divide by zero.
  f->scroll_bar_cols = (16 + unit - 1) / unit;
}

void x_set_scroll_bar_default_height(frame *f) {
  int unit = f->line_height > 0 ? f->line_height : 1;
  f->scroll_bar_height = 16;
  f->scroll_bar_lines = (16 + unit - 1) / unit;
}

// --- Transparency ---------------------------------------------------------------------------------

static double alpha_value(lisp_object item) {
  // Gives the opacity as a fraction, with -1 for nil as a mark outside the valid range. Floats run
  // from 0.0 to 1.0 and integers are percentages, so 85 gives 0.85, and the integer 1 means 0.01
  // where the float 1.0 means opaque.
  if (NILP(item)) return -1.0;
  if (FLOATP(item)) {
    double d = XFLOAT_DATA(item);
    // Written as a negated range test so that a NaN, which fails every comparison, is refused as
    // well.
    if (!(d >= 0.0 && d <= 1.0)) args_out_of_range(make_float(0.0), make_float(1.0));
    return d;
  }
  if (FIXNUMP(item)) {
    intmax_t n = XFIXNUM(item);
    if (n < 0 || n > 100) args_out_of_range(make_fixnum(0), make_fixnum(100));
    return double(n) / 100.0;
  }
  wrong_type_argument(Qnumberp, item);
}

void x_set_alpha(frame *f, lisp_object arg, lisp_object oldval) {
  (void)oldval;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  lisp_object items[2];
  if (CONSP(arg)) {
    items[0] = XCAR(arg);
    // Takes both a list of two items and a dotted pair: (90 50) and (90 . 50) each give 90 and 50.
    // A list of one item leaves nil for the second, which becomes -1.
    items[1] = CONSP(XCDR(arg)) ? XCAR(XCDR(arg)) : XCDR(arg);
    out->alpha_identical = false;
  } else {
    items[0] = items[1] = arg;
    out->alpha_identical = true;
  }
  double alpha[2] = {1.0, 1.0};
  // Both items are converted before f->alpha is touched, so a bad second item signals an error and
  // leaves both stored values as they were.
  for (int i = 0; i < 2; i++) alpha[i] = alpha_value(items[i]);
  f->alpha[0] = alpha[0];
  f->alpha[1] = alpha[1];
  if (terminal_hook hook = f->terminal_->set_frame_alpha_hook) {
    block_input();
    reinterpret_cast<void (*)(frame *)>(hook)(f);
    unblock_input();
  }
}

void x_set_alpha_background(frame *f, lisp_object arg, lisp_object oldval) {
  // The size is read before the general handler runs, and the opaque region below is made from
  // these values.
  int width = f->native_width, height = f->native_height;
  gui_set_alpha_background(f, arg, oldval);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  if (!window_exists(f)) return;
  // On a visual with alpha bits a translucent background empties the opaque region, so a
  // compositor does not skip what lies behind the window. Without alpha bits the value stands only
  // if XRender is at least 0.2; otherwise the background is put back to 1.0, fully opaque.
  if (f->alpha_background < 1.0) {
    if (dpyinfo->alpha_bits) {
      block_input();
      change_property(f, dpyinfo->atom_net_wm_opaque_region, XA_CARDINAL, nullptr, 0);
      unblock_input();
      return;
    }
    if (dpyinfo->xrender_supported && (dpyinfo->xrender_major > 0 || dpyinfo->xrender_minor > 1)) return;
    f->alpha_background = 1.0;
  }
  if (dpyinfo->alpha_bits) {
    // The whole window is declared opaque, as x, y, width and height, which lets a compositor
    // leave out drawing what it covers.
    long region[4] = {0, 0, width, height};
    block_input();
    change_property(f, dpyinfo->atom_net_wm_opaque_region, XA_CARDINAL, region, 4);
    unblock_input();
  }
}

// --- Window-manager hints -------------------------------------------------------------------------

void x_set_undecorated(frame *f, lisp_object new_value, lisp_object old_value) {
  if (EQ(new_value, old_value)) return;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  f->undecorated = !NILP(new_value);
  // The third element carries the choice, 0 without decorations and 1 with them; the other four
  // are the same in both cases. The property serves as its own type, as is the convention for
  // Motif hints.
  long hints[5] = {2, 0, f->undecorated ? 0 : 1, 0, 0};
  block_input();
  change_property(f, dpyinfo->atom_motif_wm_hints, dpyinfo->atom_motif_wm_hints, hints, 5);
  unblock_input();
}

void x_set_override_redirect(frame *f, lisp_object new_value, lisp_object old_value) {
  if (EQ(new_value, old_value)) return;
  // A window manager considers override_redirect when the window is mapped, so the frame is taken
  // off the screen, changed, and mapped again. Changing the attribute on a mapped window would
  // leave it managed as before.
  x_make_frame_invisible(f);
  block_input();
  XSetWindowAttributes attributes;
  attributes.override_redirect = !NILP(new_value);
  XChangeWindowAttributes(FRAME_X_DISPLAY(f), FRAME_OUTER_WINDOW(f), CWOverrideRedirect, &attributes);
  unblock_input();
  x_make_frame_visible(f);
  f->override_redirect = !NILP(new_value);
}

void x_set_no_focus_on_map(frame *f, lisp_object new_value, lisp_object old_value) {
  if (EQ(new_value, old_value)) return;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  long zero = 0;
  block_input();
  change_property(f, dpyinfo->atom_net_wm_user_time, XA_CARDINAL, &zero, 1);
  unblock_input();
  f->no_focus_on_map = !NILP(new_value);
}

void x_set_no_accept_focus(frame *f, lisp_object new_value, lisp_object old_value) {
  if (EQ(new_value, old_value)) return;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (out->shell_widget) {
    block_input();
    // The resource has the opposite sense to the parameter: refusing focus means an input hint of
    // False. Without a shell widget only the frame's flag is set.
    XtVaSetValues(out->shell_widget, XtNinput, NILP(new_value) ? True : False, nullptr);
    unblock_input();
  }
  f->no_accept_focus = !NILP(new_value);
}

void x_set_wait_for_wm(frame *f, lisp_object new_value, lisp_object old_value) {
  (void)old_value;
  FRAME_X_OUTPUT(f)->wait_for_wm = !NILP(new_value);
}

void x_set_parent_frame(frame *f, lisp_object new_value, lisp_object old_value) {
  if (!NILP(new_value) && (!FRAMEP(new_value) || !FRAME_LIVE_P(XFRAME(new_value)) || !FRAME_X_P(XFRAME(new_value)))) {
    // The parameter is put back to its old value before the error, so that it does not go on
    // naming something that cannot be a parent: a non-frame, a dead frame, or a frame not on X.
    store_frame_param(f, Qparent_frame, old_value);
    error("Invalid specification of `parent-frame'");
  }
  // Compared with the frame's own field and not with OLD_VALUE, because the field is what the
  // window's present parent follows.
  if (EQ(new_value, f->parent_frame)) return;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (window_exists(f)) {
    block_input();
    // Nil makes the frame a top-level window again by moving it under the root. The outer window
    // is the one moved, and it keeps the frame's left and top position, now counted from the new
    // parent.
    Window parent = NILP(new_value) ? FRAME_DISPLAY_INFO(f)->root_window : FRAME_X_WINDOW(XFRAME(new_value));
    XReparentWindow(FRAME_X_DISPLAY(f), FRAME_OUTER_WINDOW(f), parent, f->left_pos, f->top_pos);
    unblock_input();
  }
  // Synchronization and a pending wait for a drawn frame are dropped when the parent changes, in
  // either direction, so that the frame does not wait for a message tied to its former place.
  // x_set_use_frame_synchronization can turn it on again.
  out->use_frame_synchronization = false;
  out->waiting_for_frame_drawn = false;
  f->parent_frame = new_value;
}

void x_set_use_frame_synchronization(frame *f, lisp_object value, lisp_object old_value) {
  (void)old_value;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  block_input();
  // Synchronization needs the extended frame counter as well as support from the window manager.
  // If the counter is missing the request is treated like nil, and the compositor property is
  // removed.
  if (!NILP(value) && out->extended_frame_counter) {
    // Whether the window manager draws frames in step is learned with the EWMH code.
    out->use_frame_synchronization = x_wm_supports(f, dpyinfo->atom_net_wm_frame_drawn);
    long bypass = 2;
    change_property(f, dpyinfo->atom_net_wm_bypass_compositor, XA_CARDINAL, &bypass, 1);
  } else {
    out->use_frame_synchronization = false;
    if (window_exists(f)) XDeleteProperty(FRAME_X_DISPLAY(f), FRAME_OUTER_WINDOW(f), dpyinfo->atom_net_wm_bypass_compositor);
  }
  unblock_input();
  // The parameter is stored again with what really took effect, so asking for t under a window
  // manager without support reads back as nil.
  store_frame_param(f, Quse_frame_synchronization, out->use_frame_synchronization ? Qt : Qnil);
}

void x_set_inhibit_double_buffering(frame *f, lisp_object new_value, lisp_object old_value) {
  if (!window_exists(f) || EQ(new_value, old_value)) return;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // A drawing target different from the window means that a back buffer is in use. The state is
  // compared before and after, because setting up or tearing down may change nothing, and only a
  // real change calls for a full redraw.
  bool was_double = out->draw_desc != out->window_desc;
  block_input();
  if (!NILP(new_value))
    tear_down_x_back_buffer(f);
  else
    set_up_x_back_buffer(f);
  unblock_input();
  if (was_double != (out->draw_desc != out->window_desc)) mark_garbaged(f);
}

// The entries are bare functions with no parameter name beside them, so only their position tells
// which parameter they serve. A new handler put in the middle shifts the ones after it, and the
// order must not be changed on its own.
frame_parm_handler x_frame_parm_handlers[] = {
    gui_set_autoraise,
    gui_set_autolower,
    x_set_background_color,
    x_set_border_color,
    gui_set_border_width,
    x_set_cursor_color,
    x_set_cursor_type,
    gui_set_font,
    x_set_foreground_color,
    x_set_icon_name,
    x_set_icon_type,
    x_set_child_frame_border_width,
    x_set_internal_border_width,
    gui_set_right_divider_width,
    gui_set_bottom_divider_width,
    x_set_menu_bar_lines,
    x_set_mouse_color,
    x_explicitly_set_name,
    gui_set_scroll_bar_width,
    gui_set_scroll_bar_height,
    x_set_title,
    gui_set_unsplittable,
    gui_set_vertical_scroll_bars,
    gui_set_horizontal_scroll_bars,
    gui_set_visibility,
    x_set_tab_bar_lines,
    x_set_tool_bar_lines,
    x_set_scroll_bar_foreground,
    x_set_scroll_bar_background,
    gui_set_screen_gamma,
    gui_set_line_spacing,
    gui_set_left_fringe,
    gui_set_right_fringe,
    x_set_wait_for_wm,
    gui_set_fullscreen,
    gui_set_font_backend,
    x_set_alpha,
    x_set_sticky,
    x_set_tool_bar_position,
    x_set_inhibit_double_buffering,
    x_set_undecorated,
    x_set_parent_frame,
    x_set_skip_taskbar,
    x_set_no_focus_on_map,
    x_set_no_accept_focus,
    x_set_z_group,
    x_set_override_redirect,
    gui_set_no_special_glyphs,
    x_set_alpha_background,
    x_set_use_frame_synchronization,
    x_set_shaded,
};
// Catches an entry added or dropped by accident, but not two entries exchanged.
static_assert(sizeof x_frame_parm_handlers / sizeof x_frame_parm_handlers[0] == 51);

// Functions of different signatures are stored under the one type terminal_hook, so a caller must
// cast a hook back to its true signature before the call, as x_set_icon_type does with the bitmap
// hook. Changing the parameters of a function listed here means changing the casts at its callers,
// which the compiler will not point out.
void x_install_frame_hooks(terminal *t) {
  t->delete_frame_hook = x_destroy_window;
  t->set_bitmap_icon_hook = reinterpret_cast<terminal_hook>(x_bitmap_icon);
  t->set_new_font_hook = reinterpret_cast<terminal_hook>(x_new_font);
  t->implicit_set_name_hook = reinterpret_cast<terminal_hook>(x_implicitly_set_name);
  t->frame_visible_invisible_hook = reinterpret_cast<terminal_hook>(x_make_frame_visible_invisible);
  t->set_frame_offset_hook = reinterpret_cast<terminal_hook>(x_set_offset);
  t->fullscreen_hook = reinterpret_cast<terminal_hook>(XTfullscreen_hook);
  t->iconify_frame_hook = reinterpret_cast<terminal_hook>(x_iconify_frame);
  t->set_window_size_hook = reinterpret_cast<terminal_hook>(x_set_window_size);
  t->change_tab_bar_height_hook = reinterpret_cast<terminal_hook>(x_change_tab_bar_height);
  t->change_tool_bar_height_hook = reinterpret_cast<terminal_hook>(x_change_tool_bar_height);
  t->set_scroll_bar_default_width_hook = reinterpret_cast<terminal_hook>(x_set_scroll_bar_default_width);
  t->set_scroll_bar_default_height_hook = reinterpret_cast<terminal_hook>(x_set_scroll_bar_default_height);
  t->menu_show_hook = reinterpret_cast<terminal_hook>(x_menu_show);
  t->popup_dialog_hook = reinterpret_cast<terminal_hook>(xw_popup_dialog);
  t->activate_menubar_hook = reinterpret_cast<terminal_hook>(x_activate_menubar);
}

// Every shape variable starts as nil, which makes x_set_mouse_color take the default from its
// table. Setting one later does nothing by itself here: the new shape appears when the mouse
// colour of a frame is next set.
void syms_of_xfns_params() {
  DEFVAR_LISP("x-pointer-shape", Vx_pointer_shape, "The shape of the pointer over text, nil for the default.");
  Vx_pointer_shape = Qnil;
  DEFVAR_LISP("x-hourglass-pointer-shape", Vx_hourglass_pointer_shape,
              "The shape of the pointer while Rerid is busy, nil for the default.");
  Vx_hourglass_pointer_shape = Qnil;
  DEFVAR_LISP("x-sensitive-text-pointer-shape", Vx_sensitive_text_pointer_shape,
              "The shape of the pointer over mouse-sensitive text, nil for the default.");
  Vx_sensitive_text_pointer_shape = Qnil;
  DEFVAR_LISP("x-window-horizontal-drag-cursor", Vx_window_horizontal_drag_shape,
              "The pointer shape while dragging horizontally, nil for the default.");
  Vx_window_horizontal_drag_shape = Qnil;
  DEFVAR_LISP("x-window-vertical-drag-cursor", Vx_window_vertical_drag_shape,
              "The pointer shape while dragging vertically, nil for the default.");
  Vx_window_vertical_drag_shape = Qnil;
  DEFVAR_LISP("x-window-left-edge-cursor", Vx_window_left_edge_shape,
              "The pointer shape over a frame's left edge, nil for the default.");
  Vx_window_left_edge_shape = Qnil;
  DEFVAR_LISP("x-window-top-left-corner-cursor", Vx_window_top_left_corner_shape,
              "The pointer shape over a frame's top left corner, nil for the default.");
  Vx_window_top_left_corner_shape = Qnil;
  DEFVAR_LISP("x-window-top-edge-cursor", Vx_window_top_edge_shape,
              "The pointer shape over a frame's top edge, nil for the default.");
  Vx_window_top_edge_shape = Qnil;
  DEFVAR_LISP("x-window-top-right-corner-cursor", Vx_window_top_right_corner_shape,
              "The pointer shape over a frame's top right corner, nil for the default.");
  Vx_window_top_right_corner_shape = Qnil;
  DEFVAR_LISP("x-window-right-edge-cursor", Vx_window_right_edge_shape,
              "The pointer shape over a frame's right edge, nil for the default.");
  Vx_window_right_edge_shape = Qnil;
  DEFVAR_LISP("x-window-bottom-right-corner-cursor", Vx_window_bottom_right_corner_shape,
              "The pointer shape over a frame's bottom right corner, nil for the default.");
  Vx_window_bottom_right_corner_shape = Qnil;
  DEFVAR_LISP("x-window-bottom-edge-cursor", Vx_window_bottom_edge_shape,
              "The pointer shape over a frame's bottom edge, nil for the default.");
  Vx_window_bottom_edge_shape = Qnil;
  DEFVAR_LISP("x-window-bottom-left-corner-cursor", Vx_window_bottom_left_corner_shape,
              "The pointer shape over a frame's bottom left corner, nil for the default.");
  Vx_window_bottom_left_corner_shape = Qnil;
  DEFVAR_LISP("x-cursor-fore-pixel", Vx_cursor_fore_pixel,
              "The colour of text under the cursor, nil for the frame's background.");
  Vx_cursor_fore_pixel = Qnil;
  DEFVAR_LISP("x-max-tooltip-size", Vx_max_tooltip_size, "The largest size of a tooltip, nil for the default.");
  Vx_max_tooltip_size = Qnil;
  DEFVAR_LISP("x-no-window-manager", Vx_no_window_manager, "Non-nil when no window manager is in use.");
  Vx_no_window_manager = Qnil;
  DEFVAR_LISP("x-pixel-size-width-font-regexp", Vx_pixel_size_width_font_regexp,
              "A regexp of font names whose pixel size is their width.");
  Vx_pixel_size_width_font_regexp = Qnil;
  DEFVAR_BOOL("x-gtk-use-old-file-dialog", x_gtk_use_old_file_dialog, "Kept for other toolkits; not used here.");
  x_gtk_use_old_file_dialog = false;
  DEFVAR_BOOL("x-gtk-show-hidden-files", x_gtk_show_hidden_files, "Kept for other toolkits; not used here.");
  x_gtk_show_hidden_files = false;
  DEFVAR_BOOL("x-gtk-file-dialog-help-text", x_gtk_file_dialog_help_text, "Kept for other toolkits; not used here.");
  x_gtk_file_dialog_help_text = true;
  DEFVAR_LISP("x-gtk-resize-child-frames", Vx_gtk_resize_child_frames, "Kept for other toolkits; not used here.");
  Vx_gtk_resize_child_frames = Qnil;
  // These two slots are plain statics with no DEFVAR_LISP to make them known to the garbage
  // collector, so they are given a valid value and then registered as roots by staticpro.
  nontext_pointer_shape = modeline_pointer_shape = Qnil;
  staticpro(&nontext_pointer_shape);
  staticpro(&modeline_pointer_shape);
}
