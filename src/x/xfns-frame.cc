// X frames: the X output record, `x-create-frame' with its widget tree and
// window-manager properties, the frame's graphics contexts and back buffer,
// the default font, and what deleting a frame releases.

#include <climits>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/Xmu/Editres.h>
#include <X11/extensions/Xdbe.h>
#include <X11/extensions/sync.h>

#include "alloc.h"
#include "bignum.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "font.h"
#include "fontset.h"
#include "globals.h"
#include "iterator.h"
#include "keyboard.h"
#include "kwlib.h"
#include "rerid.h"
#include "terminal.h"
#include "widget.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"
#include "xfns.h"
#include "xmenu.h"
#include "xfont.h"
#include "xftfont.h"
#include "xsettings.h"
#include "xterm-display.h"
#include "xterm.h"

// Creation runs in a fixed order: parameters are resolved, a zeroed output record is attached,
// font, colours and size are settled while no window exists, and then the widget tree is realized.
// Only after that come the graphics contexts, the entry into the frame list and the first mapping.
// Until that entry an unwind step undoes the work, through the same release routine that deletion
// uses. The stages share the output record hanging off the frame and the display record, which
// outlives the frame and counts it.
kw_id widget_id_tick;

// The record starts zeroed, so windows, widgets, contexts and counters read as absent until made,
// and the release code relies on that to tell what exists. The frame owns the record through
// output_data; unwind_create_frame or x_destroy_window frees it.
x_frame_output *x_make_frame_output(x_display_info *dpyinfo) {
  auto *out = static_cast<x_frame_output *>(xzalloc(sizeof(x_frame_output)));
  out->display_info = dpyinfo;
  out->font = Qnil;
  out->icon_bitmap = -1;
  out->fontset = -1;
  // Zero can be a real pixel value in X, so colours not chosen yet are marked with all bits set
  // instead.
  out->scroll_bar_foreground_pixel = out->scroll_bar_background_pixel = static_cast<unsigned long>(-1);
  out->scroll_bar_top_shadow_pixel = out->scroll_bar_bottom_shadow_pixel = static_cast<unsigned long>(-1);
  out->black_relief_pixel = out->white_relief_pixel = static_cast<unsigned long>(-1);
  out->visibility_state = VisibilityFullyObscured;
  return out;
}

// --- What the frame code asks of a window-system frame ----------------------------------

static x_frame_output *output_of(const frame *f) {
  return FRAME_X_P(f) ? FRAME_X_OUTPUT(f) : nullptr;  // null too once released
}

// Null for a frame that is not on X, for one whose record is gone, and for one whose font is still
// the initial nil. x_name_frame_and_set_font relies on the last case to notice that no font was
// applied.
font *FRAME_FONT(const frame *f) {
  x_frame_output *out = output_of(f);
  return out && FONT_OBJECT_P(out->font) ? XFONT_OBJECT(out->font) : nullptr;
}

// The result -1 covers both a frame without an output record and a record whose fontset has not
// been chosen yet.
int FRAME_FONTSET(const frame *f) {
  x_frame_output *out = output_of(f);
  return out ? out->fontset : -1;
}

// True from the moment x_window realizes the tree until x_free_frame_resources clears the window
// id; a frame still working out its parameters answers false.
bool FRAME_X_WINDOW_P(const frame *f) {
  x_frame_output *out = output_of(f);
  return out && out->window_desc != 0;
}

double x_display_resolution(const x_display_info *dpyinfo, bool horizontal) {
  return horizontal ? dpyinfo->dpi_x : dpyinfo->dpi_y;
}

// Zero means that the display counts no fonts, in which case the stored minima are not consulted.
int x_display_smallest_size(const x_display_info *dpyinfo, bool width) {
  if (dpyinfo->fonts.n_fonts <= 0) return 0;
  return width ? dpyinfo->fonts.smallest_char_width : dpyinfo->fonts.smallest_font_height;
}

// The output record is plain allocated memory rather than a Lisp object, so its font is marked
// through this call.
void mark_frame_output(const frame *f) {
  if (x_frame_output *out = output_of(f)) mark_object(out->font);
}

// Twenty-four bytes suffice: the largest 64-bit id, 18446744073709551615, has 20 digits, and the
// terminating null makes 21.
static lisp_object window_id_string(unsigned long window) {
  char buf[24];
  snprintf(buf, sizeof buf, "%lu", window);
  return build_string(buf);
}

// A negative coordinate is wrapped to keep it apart from a plain negative number: -5 becomes the
// list (+ -5), while 20 stays 20.
static lisp_object position_value(int pos) { return pos < 0 ? list2(Qplus, make_fixnum(pos)) : make_fixnum(pos); }

void x_report_frame_params(frame *f, lisp_object *alistptr) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  store_in_alist(alistptr, Qleft, position_value(f->left_pos));
  store_in_alist(alistptr, Qtop, position_value(f->top_pos));
  store_in_alist(alistptr, Qborder_width, make_fixnum(f->border_width));
  // A negative width stands for "not set" and is reported as nil, while a width of 0 is reported
  // as 0. The scroll-bar sizes below differ: there 0 is reported as nil too.
  store_in_alist(alistptr, Qchild_frame_border_width,
                 f->child_frame_border_width < 0 ? Qnil : make_fixnum(f->child_frame_border_width));
  store_in_alist(alistptr, Qinternal_border_width, make_fixnum(FRAME_INTERNAL_BORDER_WIDTH(f)));
  store_in_alist(alistptr, Qright_divider_width, make_fixnum(f->right_divider_width));
  store_in_alist(alistptr, Qbottom_divider_width, make_fixnum(f->bottom_divider_width));
  store_in_alist(alistptr, Qleft_fringe, make_fixnum(f->left_fringe_width));
  store_in_alist(alistptr, Qright_fringe, make_fixnum(f->right_fringe_width));
  store_in_alist(alistptr, Qscroll_bar_width, f->scroll_bar_width > 0 ? make_fixnum(f->scroll_bar_width) : Qnil);
  store_in_alist(alistptr, Qscroll_bar_height, f->scroll_bar_height > 0 ? make_fixnum(f->scroll_bar_height) : Qnil);
  store_in_alist(alistptr, Qwindow_id, window_id_string(out->window_desc));
  store_in_alist(alistptr, Qouter_window_id, window_id_string(FRAME_OUTER_WINDOW(f)));
  store_in_alist(alistptr, Qicon_name, f->icon_name);
  // Visible wins over iconified; a frame that is neither reports nil.
  store_in_alist(alistptr, Qvisibility, FRAME_VISIBLE_P(f) ? Qt : f->iconified ? Qicon : Qnil);
  // The display's name is the car of its font cache entry, which is also where
  // x_frame_display_name finds it.
  store_in_alist(alistptr, Qdisplay, XCAR(dpyinfo->fonts.font_cache));
  store_in_alist(alistptr, Qexplicit_name, f->explicit_name ? Qt : Qnil);
  // A frame sitting directly on the root window has no parent worth reporting, so only another
  // parent's id is shown.
  store_in_alist(alistptr, Qparent_id,
                 out->parent_window == dpyinfo->root_window ? Qnil : make_uint(out->parent_window));
  store_in_alist(alistptr, Qtool_bar_position, f->tool_bar_position);
}

// Nil until a font object has been applied to the frame.
lisp_object x_frame_font_name(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  return FONT_OBJECT_P(out->font) ? AREF(out->font, FONT_NAME_INDEX) : Qnil;
}

lisp_object x_frame_display_name(frame *f) { return XCAR(FRAME_DISPLAY_INFO(f)->fonts.font_cache); }

// --- Graphics contexts and the back buffer -------------------------------------------------

void x_mark_frame_dirty(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // The two ids differ only while a back buffer is in use. Without one, drawing lands on the
  // window directly and there is nothing to flip.
  if (out->draw_desc != out->window_desc && !out->need_buffer_flip) out->need_buffer_flip = true;
}

// Needs draw_desc, so x-create-frame calls it after x_window has made the window and settled the
// back buffer. The handles are overwritten without a look at their old values, so existing
// contexts must go through x_free_gcs first.
void x_make_gc(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Display *dpy = FRAME_X_DISPLAY(f);
  block_input();
  XGCValues values;
  values.line_width = 1;
  values.foreground = f->foreground_pixel;
  values.background = f->background_pixel;
  unsigned long mask = GCLineWidth | GCForeground | GCBackground;
  out->normal_gc = XCreateGC(dpy, out->draw_desc, mask, &values);
  x_mark_frame_dirty(f);
  values.foreground = f->background_pixel;
  values.background = f->foreground_pixel;
  out->reverse_gc = XCreateGC(dpy, out->draw_desc, mask, &values);
  x_mark_frame_dirty(f);
  // Text under the cursor is drawn in the frame's background colour on a ground of the cursor
  // colour.
  values.foreground = f->background_pixel;
  values.background = out->cursor_pixel;
  out->cursor_gc = XCreateGC(dpy, out->draw_desc, mask, &values);
  x_mark_frame_dirty(f);
  static char gray_bits[] = {0x01, 0x02};
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  // Set bits become the foreground pixel and clear bits the background pixel. The colours are thus
  // fixed in the pixmap, and a change of either needs a new tile.
  out->border_tile = XCreatePixmapFromBitmapData(dpy, dpyinfo->root_window, gray_bits, 2, 2, f->foreground_pixel,
                                                 f->background_pixel, DefaultDepthOfScreen(dpyinfo->screen));
  unblock_input();
}

// Each handle is cleared once freed, so a second call, or a call for a frame whose creation failed
// before x_make_gc, finds nothing to do.
void x_free_gcs(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Display *dpy = FRAME_X_DISPLAY(f);
  block_input();
  for (GC *gc : {&out->normal_gc, &out->reverse_gc, &out->cursor_gc})
    if (*gc) {
      XFreeGC(dpy, *gc);
      *gc = nullptr;
    }
  if (out->border_tile) {
    XFreePixmap(dpy, out->border_tile);
    out->border_tile = 0;
  }
  unblock_input();
}

// A Render picture is bound to one drawable, so it is dropped before the frame changes the
// drawable it draws into.
static void free_picture(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (out->picture != None) {
    XRenderFreePicture(FRAME_X_DISPLAY(f), out->picture);
    out->picture = None;
  }
}

// Ask for a back buffer of F's window under a watch of its errors; None
// when the frame cannot have one.  Input blocked.
static Drawable request_back_buffer(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  free_picture(f);
  // Refused without a window, when the frame already draws into a buffer, or when the server lacks
  // the double-buffer extension. The picture has been freed by then in all three cases.
  if (!out->window_desc || out->draw_desc != out->window_desc || !dpyinfo->supports_xdbe) return None;
  x_watch_next_requests(dpyinfo);
  // Xlib picks the id itself and returns without waiting for the server, so an id here does not
  // prove that the buffer exists. A refusal arrives later as an error, which the watch around the
  // request catches.
  Drawable buffer = XdbeAllocateBackBufferName(dpyinfo->display, out->window_desc, XdbeCopied);
  x_stop_watching_requests(dpyinfo);
  return buffer;
}

// F draws into BUFFER (from request_back_buffer) unless making it failed.
static void take_back_buffer(frame *f, Drawable buffer) {
  // None is tested first so that the result of an earlier watch is not consulted for a request
  // that was never made. On failure draw_desc keeps naming the window and the frame draws
  // unbuffered.
  if (buffer != None && !x_watched_requests_failed(FRAME_DISPLAY_INFO(f))) FRAME_X_OUTPUT(f)->draw_desc = buffer;
}

// For a frame whose window already exists and whose draw_desc is set. The request and the check of
// its outcome follow each other directly here, whereas x_window separates them.
void set_up_x_back_buffer(frame *f) {
  block_input();
  take_back_buffer(f, request_back_buffer(f));
  unblock_input();
}

void tear_down_x_back_buffer(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  block_input();
  free_picture(f);
  if (out->window_desc && out->draw_desc != out->window_desc) {
    // This must come before draw_desc is reset: once the two ids are equal, x_mark_frame_dirty
    // does nothing.
    x_mark_frame_dirty(f);
    XdbeDeallocateBackBufferName(FRAME_X_DISPLAY(f), out->draw_desc);
    out->draw_desc = out->window_desc;
  }
  unblock_input();
}

// The back buffer of a new frame is asked for here and taken by
// take_back_buffer after a later reply has shown whether it was made, so
// that no round trip is spent on it alone; nothing draws in between.
static Drawable initial_request_back_buffer(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // A new record has draw_desc 0, and request_back_buffer takes any difference from window_desc
  // for an existing buffer. Without this line a new frame would be refused its buffer.
  out->draw_desc = out->window_desc;
  lisp_object entry = Fassq(Qinhibit_double_buffering, f->param_alist);
  // An absent parameter gives nil here, so buffering is the default. The value must already be in
  // the frame's parameter list, which is why x-create-frame applies that parameter before it calls
  // x_window.
  if (!NILP(Fcdr(entry))) return None;
  block_input();
  Drawable buffer = request_back_buffer(f);
  unblock_input();
  return buffer;
}

// Both halves in one go; x_window calls them apart, with its protocol query in between.
void initial_set_up_x_back_buffer(frame *f) {
  Drawable buffer = initial_request_back_buffer(f);
  block_input();
  take_back_buffer(f, buffer);
  unblock_input();
}

DEFUN("x-double-buffered-p", Fx_double_buffered_p, Sx_double_buffered_p, 0, 1, 0,
      "Return t if FRAME (a live frame, nil for the selected one) draws into a back buffer.")
(lisp_object frame) {
  struct frame *f = decode_live_frame(frame);
  if (!FRAME_X_P(f) || !f->output_data) return Qnil;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  return out->draw_desc != out->window_desc ? Qt : Qnil;
}

DEFUN("x-wm-set-size-hint", Fx_wm_set_size_hint, Sx_wm_set_size_hint, 0, 1, 0,
      "Send the size hints of FRAME (nil: the selected frame) to the window manager.")
(lisp_object frame) {
  struct frame *f = decode_window_system_frame(frame);
  block_input();
  x_wm_set_size_hint(f, 0, false);
  unblock_input();
  return Qnil;
}

// --- The default font -------------------------------------------------------------------

static const char *const fallback_font_names[] = {
    "monospace-10",
    "-adobe-courier-medium-r-*-*-*-120-*-*-*-*-iso8859-1",
    "-misc-fixed-medium-r-normal-*-*-140-*-*-c-*-iso8859-1",
    "-*-*-medium-r-normal-*-*-140-*-*-c-*-iso8859-1",
    "-*-*-medium-r-*-*-*-*-*-*-c-*-iso8859-1",
    "-*-fixed-*-*-*-*-*-140-*-*-c-*-iso8859-1",
    "fixed",
};

// Works out a default font and hands it to gui_default_parameter, which is given the parameters
// and the font resource as well. The candidates are the font parameter, the desktop's font, the
// resource and finally the fallback list. An error is signalled when nothing in that list opens.
void x_default_font_parameter(frame *f, lisp_object parms) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  // No resource name is passed, so this finds only a font given as a parameter and leaves room for
  // the desktop's font before the resource is read.
  lisp_object font_param = gui_display_get_arg(dpyinfo, parms, Qfont, nullptr, nullptr, RESOURCE_STRING);
  lisp_object font = Qnil;
  if (EQ(font_param, Qunbound)) font_param = Qnil;
  if (NILP(font_param)) {
    // The desktop's choice first, then the font resource.
    const char *system_font = xsettings_get_system_font();
    if (system_font) font = font_open_by_name(f, build_string(system_font));
    if (NILP(font)) {
      font_param = gui_display_get_arg(dpyinfo, parms, Qfont, "font", "Font", RESOURCE_STRING);
      if (EQ(font_param, Qunbound)) font_param = Qnil;
    }
  }
  if (NILP(font)) font = !NILP(font_param) ? font_param : Qnil;
  // Reached with nil when nothing was configured, and also with a value of the wrong type, such as
  // a symbol; either way the fallback names are tried in order.
  if (!FONT_OBJECT_P(font) && !STRINGP(font)) {
    const char *last = nullptr;
    for (const char *name : fallback_font_names) {
      last = name;
      font = font_open_by_name(f, build_string(name));
      if (!NILP(font)) break;
    }
    // The message names the last font tried: when the whole list fails, that is "fixed".
    if (NILP(font)) error("No suitable font was found: %s", last);
  }
  // A font object from the parameters becomes a font once it is applied.
  gui_default_parameter(f, parms, Qfont, font, "font", "Font", RESOURCE_STRING);
}

// Makes FONT_OBJECT, which must be a font object, the frame's font and derives the character cell
// from it. Column width and line height are the units for text sizes, so whatever is counted in
// them is recomputed here. A negative FONTSET asks for the one belonging to the font.
lisp_object x_new_font(frame *f, lisp_object font_object, int fontset) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  font *fnt = XFONT_OBJECT(font_object);
  if (fontset < 0) fontset = fontset_from_font(font_object);
  out->fontset = fontset;
  // The fontset is stored before this return, so passing the same font with another fontset still
  // has an effect.
  if (EQ(out->font, font_object)) return font_object;
  out->font = font_object;
  out->baseline_offset = fnt->baseline_offset;
  // The width falls back from the average to the space width and then to 1. It must not be 0,
  // because it is a divisor below.
  f->column_width = fnt->average_width > 0 ? fnt->average_width : (fnt->space_width > 0 ? fnt->space_width : 1);
  int ascent, descent;
  get_font_ascent_descent(fnt, &ascent, &descent);
  f->line_height = ascent + descent > 0 ? ascent + descent : 1;
  f->tab_bar_height = f->tab_bar_lines * f->line_height;
  int cw = f->column_width;
  // Rounds up to whole columns: a bar 15 pixels wide with 8-pixel columns gives (15 + 7) / 8 = 2.
  // A frame without a set width counts as if the bar had 14 pixels.
  f->scroll_bar_cols = f->scroll_bar_width > 0 ? (f->scroll_bar_width + cw - 1) / cw : (14 + cw - 1) / cw;
  // Keeps the number of columns and lines and lets the pixel size follow: 80 columns go from 640
  // to 720 pixels when the column grows from 8 to 9. During creation there is no window yet, and
  // x-create-frame does the sizing itself.
  if (out->window_desc && !f->tooltip)
    adjust_frame_size(f, f->text_cols * f->column_width, f->text_lines * f->line_height, 3, false, Qfont);
  // With these input styles the input method draws text in the frame's window using a font set,
  // which has to follow the frame's font.
  if (out->input_context && (out->input_style & (XIMPreeditPosition | XIMStatusArea))) {
    block_input();
    xic_set_xfontset(f);
    unblock_input();
  }
  return font_object;
}

// --- Scroll-bar colours ----------------------------------------------------------------------

static lisp_object x_default_scroll_bar_color_parameter(frame *f, lisp_object parms, lisp_object prop,
                                                        const char *xprop, const char *xclass, bool foreground_p) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  lisp_object value = gui_display_get_arg(dpyinfo, parms, prop, xprop, xclass, RESOURCE_STRING);
  // Without a specific setting, the plain foreground or background resource of the
  // verticalScrollBar component is tried. If that is missing as well, the parameter is set to nil,
  // so it is recorded either way.
  if (EQ(value, Qunbound)) {
    value = gui_display_get_resource(dpyinfo, build_string(foreground_p ? "foreground" : "background"),
                                     empty_unibyte_string, build_string("verticalScrollBar"), empty_unibyte_string);
    if (!STRINGP(value)) value = Qnil;
  }
  gui_set_frame_parameters(f, list1(Fcons(prop, value)));
  return value;
}

// --- Undoing a half-made frame ----------------------------------------------------------------

bool unwind_create_frame(lisp_object frame) {
  // Undoes a creation that failed before the frame entered the frame list, and returns whether it
  // did. The unwind entry also runs when creation succeeds; membership in Vframe_list is then what
  // keeps the finished frame from being torn down.
  struct frame *f = XFRAME(frame);
  if (!FRAME_LIVE_P(f) || !NILP(Fmemq(frame, Vframe_list))) return false;
  // In the order deleting a frame takes: its display state, then the X side.
  release_frame(f, frame);
  x_free_frame_resources(f);
  // Nothing else will release the record of a frame that never lived.
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // The same buffers that x_destroy_window frees, but no reference count is lowered: the counts go
  // up only when the frame enters the frame list, which this one never did.
  xfree(out->pending_menu_event);
  xfree(out->preedit_text);
  xfree(out);
  f->output_data = nullptr;
  f->terminal_ = nullptr;
  return true;
}

static void do_unwind_create_frame(lisp_object frame) { unwind_create_frame(frame); }

// What a creation learnt of the window manager is kept no longer than it:
// afterwards the event loop and the usual reads answer.
static void end_frame_creation(lisp_object frame) {
  struct frame *f = XFRAME(frame);
  // Unwind entries run last in, first out, so this one runs before do_unwind_create_frame and
  // normally still finds the record. The test covers a frame that lost its record during its own
  // creation.
  if (!FRAME_X_P(f) || !f->output_data) return;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  out->frame_extents_known = out->wm_state_known_absent = false;
}

// PTR is only compared with the displays still listed and is not followed before a match. The
// counter allows for nested creations: with two under way the first to end takes it from 2 to 1
// and keeps the flag, and the second reaches 0 and clears it.
static void end_display_frame_creation(void *ptr) {
  // The connection may have been lost meanwhile, and its record with it.
  for (x_display_info *dpyinfo = x_display_list; dpyinfo; dpyinfo = dpyinfo->next)
    if (dpyinfo == ptr && --dpyinfo->frames_being_made == 0) dpyinfo->wm_check_absent = false;
}

// --- Window-manager properties --------------------------------------------------------------

constexpr int max_protocol_atoms = 100;

// The atoms PROP of WINDOW lists, up to max_protocol_atoms, into ATOMS: their number.
static int read_atom_list(Display *dpy, Window window, Atom prop, Atom *atoms) {
  Atom type;
  int format;
  unsigned long nitems = 0, after;
  unsigned char *data = nullptr;
  int n = 0;
  // The length is given in 32-bit units, so at most 100 atoms are fetched. Xlib delivers format 32
  // data as an array of long, which matches the size of Atom even where a long has 64 bits. A
  // missing property comes back with another type and counts as an empty list.
  if (XGetWindowProperty(dpy, window, prop, 0, max_protocol_atoms, False, XA_ATOM, &type, &format, &nitems, &after,
                         &data) == Success &&
      format == 32 && type == XA_ATOM)
    for (unsigned long i = 0; i < nitems && n < max_protocol_atoms; i++) atoms[n++] = reinterpret_cast<Atom *>(data)[i];
  if (data) XFree(data);
  return n;
}

// Append to PROP of WINDOW, in one request, those of the N atoms WANTED
// that the N_PRESENT atoms PRESENT lack.
static void append_missing_atoms(Display *dpy, Window window, Atom prop, const Atom *present, int n_present,
                                 const Atom *wanted, int n) {
  // The array limits N to 4; the callers pass 3 and at most 2. For example, with A present and A,
  // B, C wanted, only B and C are sent. Appending leaves alone whatever others have put in the
  // property.
  Atom missing[4];
  int n_missing = 0;
  for (int j = 0; j < n; j++) {
    bool have = false;
    for (int i = 0; i < n_present && !have; i++) have = present[i] == wanted[j];
    if (!have) missing[n_missing++] = wanted[j];
  }
  if (n_missing)
    XChangeProperty(dpy, window, prop, XA_ATOM, 32, PropModeAppend, reinterpret_cast<unsigned char *>(missing),
                    n_missing);
}

// --- The widget tree --------------------------------------------------------------------------

// Build F's shell, pane and frame widget, realize them and set what the
// window manager reads.  FLAGS are the size-hint flags of the initial
// geometry.  Runs with input blocked.
static void x_window(frame *f, int flags) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Display *dpy = dpyinfo->display;

  size_t len = size_t(SBYTES(Vx_resource_name)) + 1;
  // The record keeps its own copy, terminating null included, because Vx_resource_name changes
  // with the frame being made. Both the shell and the frame widget are named from it, and
  // x_free_frame_resources frees it.
  out->shell_name = static_cast<char *>(xmalloc(len));
  memcpy(out->shell_name, SDATA(Vx_resource_name), len);

  // Shared by two argument lists, of seven and nine entries. XtSetArg is a macro that evaluates
  // its first argument more than once, so the index is stepped after it and not inside it.
  Arg al[16];
  int ac = 0;
  XtSetArg(al[ac], XtNallowShellResize, True), ac++;
  XtSetArg(al[ac], XtNinput, True), ac++;
  // Realizing the shell must not show it yet: the name, hints and protocols are still to come, and
  // x-create-frame maps it at the end if the frame is to be visible.
  XtSetArg(al[ac], XtNmappedWhenManaged, False), ac++;
  XtSetArg(al[ac], XtNborderWidth, f->border_width), ac++;
  // Visual, depth and colormap go together on the shell, the pane and the frame widget. The server
  // refuses a window whose visual differs from its parent's when no matching colormap is given.
  XtSetArg(al[ac], XtNvisual, dpyinfo->visual), ac++;
  XtSetArg(al[ac], XtNdepth, dpyinfo->n_planes), ac++;
  XtSetArg(al[ac], XtNcolormap, dpyinfo->colormap), ac++;
  Widget shell = XtAppCreateShell(out->shell_name, "Rerid", applicationShellWidgetClass, dpy, al, Cardinal(ac));
  out->shell_widget = shell;

  Widget pane = kw_create_widget("main", "pane", widget_id_tick++, nullptr, shell, false, nullptr, nullptr,
                                 nullptr, nullptr);
  out->pane_widget = pane;
  XtVaSetValues(pane, XtNvisual, dpyinfo->visual, XtNdepth, dpyinfo->n_planes, XtNcolormap, dpyinfo->colormap,
                XtNborderWidth, 0, nullptr);

  ac = 0;
  XtSetArg(al[ac], XtNmappedWhenManaged, False), ac++;
  XtSetArg(al[ac], const_cast<String>("showGrip"), False), ac++;
  XtSetArg(al[ac], const_cast<String>("allowResize"), True), ac++;
  XtSetArg(al[ac], const_cast<String>("resizeToPreferred"), True), ac++;
  XtSetArg(al[ac], const_cast<String>(XtNreridFrame), f), ac++;
  XtSetArg(al[ac], XtNvisual, dpyinfo->visual), ac++;
  XtSetArg(al[ac], XtNdepth, dpyinfo->n_planes), ac++;
  XtSetArg(al[ac], XtNcolormap, dpyinfo->colormap), ac++;
  XtSetArg(al[ac], XtNborderWidth, 0), ac++;
  Widget frame_widget = XtCreateWidget(out->shell_name, reridFrameClass(), pane, al, Cardinal(ac));
  out->frame_widget = frame_widget;
  XtManageChild(frame_widget);

  // The menu bar is created later, after the frame has entered the frame list, so the first
  // geometry covers the native height alone.
  out->menu_bar_height = 0;

  // Room for the longest result: an int prints in at most 11 characters, so four of them, the "=",
  // the "x" and two signs make 48, plus the terminating null.
  constexpr size_t geometry_size = 49;
  // The shell keeps the pointer it is given as its geometry and not a copy, so the string lives in
  // the output record and is freed only after the shell is destroyed.
  out->shell_position = static_cast<char *>(xzalloc(geometry_size));
  int width = f->native_width, height = f->native_height + out->menu_bar_height;
  // Xt treats a position inside the geometry string as chosen by the user, so a computed position
  // goes through the x and y resources instead. A 640x400 frame with left -30 counted from the
  // right and top 10 yields "=640x400-30+10".
  if (flags & FRAME_US_POSITION) {
    bool xneg = flags & FRAME_X_NEGATIVE, yneg = flags & FRAME_Y_NEGATIVE;
    snprintf(out->shell_position, geometry_size, "=%dx%d%c%d%c%d", width, height, xneg ? '-' : '+',
             xneg ? -f->left_pos : f->left_pos, yneg ? '-' : '+', yneg ? -f->top_pos : f->top_pos);
  } else {
    snprintf(out->shell_position, geometry_size, "=%dx%d", width, height);
    XtVaSetValues(shell, XtNx, f->left_pos, XtNy, f->top_pos, nullptr);
  }
  XtVaSetValues(shell, XtNgeometry, out->shell_position, nullptr);

  XtManageChild(pane);
  XtRealizeWidget(shell);
  // The drawing window is the frame widget's, not the shell's. From here x_new_font resizes the
  // frame when its font changes, and the release code has something on the server to destroy.
  out->window_desc = XtWindow(frame_widget);
  Drawable back_buffer = initial_request_back_buffer(f);

  validate_x_resource_name();
  XClassHint class_hint;
  class_hint.res_name = SSDATA(Vx_resource_name);
  class_hint.res_class = SSDATA(Vx_resource_class);
  XSetClassHint(dpy, XtWindow(shell), &class_hint);

  out->input_context = nullptr;
  // The input context has to exist before the event mask is put together further down, because the
  // events it filters are added to that mask.
  if (dpyinfo->use_xim) create_frame_xic(f);

  out->wm_hints.input = True;
  out->wm_hints.flags |= InputHint;
  XSetWMHints(dpy, out->window_desc, &out->wm_hints);

  Atom shell_protocols[] = {dpyinfo->atom_wm_delete_window, dpyinfo->atom_wm_take_focus,
                            dpyinfo->atom_wm_save_yourself};
  Atom present[max_protocol_atoms];
  int n_present = read_atom_list(dpy, XtWindow(shell), dpyinfo->atom_wm_protocols, present);
  take_back_buffer(f, back_buffer);  // that reply came after the buffer's errors
  append_missing_atoms(dpy, XtWindow(shell), dpyinfo->atom_wm_protocols, present, n_present, shell_protocols, 3);
  if (!dpyinfo->untrusted) {
    Atom net_protocols[2] = {dpyinfo->atom_net_wm_ping, dpyinfo->atom_net_wm_sync_request};
    // The outer window is the shell's: what was read stands, as the atoms
    // just appended are none of these.
    if (FRAME_OUTER_WINDOW(f) != XtWindow(shell))
      n_present = read_atom_list(dpy, FRAME_OUTER_WINDOW(f), dpyinfo->atom_wm_protocols, present);
    // The sync atom stands last in the array, so a server without the extension leaves it out
    // simply by a count of 1.
    append_missing_atoms(dpy, FRAME_OUTER_WINDOW(f), dpyinfo->atom_wm_protocols, present, n_present, net_protocols,
                         dpyinfo->xsync_supported ? 2 : 1);
  }

  XtAddEventHandler(shell, 0, True, _XEditResCheckMessages, nullptr);

  // Appending zero items leaves the list as it is, yet the server still reports it as a property
  // change, with a timestamp, to clients that asked for such events on this window.
  XChangeProperty(dpy, out->window_desc, dpyinfo->atom_wm_protocols, XA_ATOM, 32, PropModeAppend, nullptr, 0);

  XSetWindowAttributes attributes;
  attributes.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask | LeaveWindowMask |
                          PointerMotionMask | ExposureMask | VisibilityChangeMask | StructureNotifyMask |
                          FocusChangeMask | PropertyChangeMask;
  // The input context may want more of the window's events than the frame does.
  unsigned long filtered = 0;
  // XGetICValues returns null on success, hence the negation; a failure leaves the mask as listed
  // above.
  if (out->input_context && !XGetICValues(out->input_context, XNFilterEvents, &filtered, nullptr))
    attributes.event_mask |= long(filtered);
  attributes.override_redirect = f->override_redirect;
  // The mask replaces the one this client had on the shell window, so the events wanted are all
  // listed. Override-redirect is looked at when a window is mapped, so it must be in place before
  // the shell is shown.
  XChangeWindowAttributes(dpy, XtWindow(shell), CWEventMask | CWOverrideRedirect, &attributes);
  // Nobody has set the window manager's properties of this new window, and
  // from here their PropertyNotify events tell when somebody does.
  out->frame_extents_known = true;
  out->wm_state_known_absent = true;

  // The widget was created so that managing it does not map it, hence the explicit call. Nothing
  // appears on the screen until the shell is mapped too.
  XMapWindow(dpy, out->window_desc);
}

// The rest of the window-manager setup once the tree exists, outside the
// blocked stretch because naming runs Lisp.
static void x_window_names(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  lisp_object name = f->name;
  bool explicit_name = f->explicit_name;
  // The name was stored before any window could carry it. Flag and name are cleared so that
  // x_set_name starts from an unnamed frame, and the saved values are then passed to it.
  f->explicit_name = false;
  f->name = Qnil;
  x_set_name(f, name, explicit_name);
  block_input();
  if (f->undecorated) {
    long hints[5] = {2, 0, 0, 0, 0};
    XChangeProperty(dpyinfo->display, FRAME_OUTER_WINDOW(f), dpyinfo->atom_motif_wm_hints,
                    dpyinfo->atom_motif_wm_hints, 32, PropModeReplace, reinterpret_cast<unsigned char *>(hints), 5);
  }
  out->current_cursor = out->text_cursor;
  // Without a cursor of its own the window shows its parent's.
  if (out->current_cursor) XDefineCursor(dpyinfo->display, out->window_desc, out->current_cursor);
  unblock_input();
}

// --- x-create-frame -----------------------------------------------------------------------------

void x_apply_parameter_defaults(frame *f, lisp_object parms, const parameter_default *table,
                                const lisp_object *deflt, int n) {
  // Row i of TABLE goes with DEFLT[i], so both need at least N entries in the same order. The rows
  // are applied from first to last, which matters where one parameter builds on another.
  for (int i = 0; i < n; i++)
    gui_default_parameter(f, parms, table[i].prop, deflt[i], table[i].xprop, table[i].xclass, table[i].type);
}

// Must run inside the caller's unwind scope: an explicit name is bound as the resource name, and
// that binding lasts until the caller's unbind_to. A NAME that is not a string gives the frame the
// display's id name, marked as not explicit.
void x_name_frame_and_set_font(frame *f, lisp_object name, lisp_object parms) {
  if (STRINGP(name)) {
    f->name = name;
    f->explicit_name = true;
    specbind(Qx_resource_name, name);
  } else {
    f->name = build_string(FRAME_DISPLAY_INFO(f)->id_name);
    f->explicit_name = false;
  }
  // The drivers are registered first, then the backend parameter is applied and only then the font
  // is chosen, since opening a font depends on both.
  register_font_driver(&xftfont_driver, f);
  register_font_driver(&xfont_driver, f);
  gui_default_parameter(f, parms, Qfont_backend, Qnil, "fontBackend", "FontBackend", RESOURCE_STRING);
  x_default_font_parameter(f, parms);
  if (!FRAME_FONT(f)) error("Invalid frame font");
}

// Lets an alternative resource name supply PROP. With "internalBorder: 3" and no such parameter,
// (internal-border-width . 3) is put in front of PARMS. The caller must carry on with the returned
// list; a parameter already present leaves it unchanged.
lisp_object x_add_resource_number(x_display_info *dpyinfo, lisp_object parms, lisp_object prop, const char *resource) {
  if (!NILP(Fassq(prop, parms))) return parms;
  // The resource text stands for a number, as the handlers take it.
  lisp_object value = gui_display_get_resource(dpyinfo, build_string(resource), build_string(resource), Qnil, Qnil);
  return STRINGP(value) ? Fcons(Fcons(prop, gui_resource_value(value, RESOURCE_NUMBER)), parms) : parms;
}

namespace {

// Qunbound is the lookups' mark for "given nowhere" and must not end up in a frame parameter.
lisp_object arg_or_nil(lisp_object value) { return EQ(value, Qunbound) ? Qnil : value; }

}  // namespace

// Three tables of defaults are applied at three moments: colours and borders before the faces are
// set up, bars and buffering before the window geometry is computed, and icon, cursor and
// scroll-bar settings once the window and the frame list entry exist. Moving a row from one table
// to another changes what it can rely on.
DEFUN("x-create-frame", Fx_create_frame, Sx_create_frame, 1, 1, 0,
      "Make a new X window, which is called a \"frame\" in Rerid terms.\n"
      "Return a frame object representing the new window.\n"
      "PARMS is an alist of frame parameters.  Parameters it does not give\n"
      "come from `default-frame-alist', then from X resources, then from\n"
      "built-in defaults.  Unknown parameters are kept in the frame.")
(lisp_object parms) {
  ptrdiff_t count = specpdl_depth();
  // Entries used up along the way are recognized at the end by a nil key, so the work is done on a
  // copy and the caller's alist keeps its keys.
  parms = Fcopy_alist(parms);
  Vx_resource_name = Vinvocation_name;

  // A terminal takes precedence over a display name. No display is known yet, so neither can come
  // from X resources. A terminal number is turned into a terminal object below.
  lisp_object display = gui_display_get_arg(nullptr, parms, Qterminal, nullptr, nullptr, RESOURCE_NUMBER);
  if (EQ(display, Qunbound)) display = gui_display_get_arg(nullptr, parms, Qdisplay, nullptr, nullptr, RESOURCE_STRING);
  if (EQ(display, Qunbound)) display = Qnil;
  if (FIXNUMP(display)) display = make_lisp_terminal(decode_live_terminal(display));
  x_display_info *dpyinfo = check_x_display_info(display);
  kboard *kb = dpyinfo->terminal_->kboard_;
  if (!dpyinfo->terminal_->name) error("Terminal is not live, can't create new frames on it");

  lisp_object name = gui_display_get_arg(dpyinfo, parms, Qname, "name", "Name", RESOURCE_STRING);
  if (EQ(name, Qunbound)) name = Qnil;
  if (!STRINGP(name) && !NILP(name)) error("Invalid frame name--not a string or nil");
  // The name itself had to be looked up under the program's name; from here on resources are read
  // under the frame's own.
  if (STRINGP(name)) Vx_resource_name = name;

  lisp_object parent = arg_or_nil(gui_display_get_arg(dpyinfo, parms, Qparent_id, nullptr, nullptr, RESOURCE_NUMBER));
  if (!NILP(parent)) CHECK_FIXNUM(parent);

  struct frame *f;
  bool minibuffer_only = false;
  lisp_object tem = gui_display_get_arg(dpyinfo, parms, Qminibuffer, "minibuffer", "Minibuffer", RESOURCE_SYMBOL);
  // Nil or `none' makes a frame without a minibuffer, `only' one that is nothing else, and a
  // window is taken as the minibuffer to use. Everything else, including no value at all, gives
  // the frame its own.
  if (EQ(tem, Qnone) || NILP(tem)) {
    f = make_frame_without_minibuffer(Qnil, kb, display);
  } else if (EQ(tem, Qonly)) {
    f = make_minibuffer_frame();
    minibuffer_only = true;
  } else if (WINDOWP(tem)) {
    f = make_frame_without_minibuffer(tem, kb, display);
  } else {
    f = make_frame(true);
  }
  lisp_object frame = make_lisp_frame(f);

  lisp_object parent_frame =
      arg_or_nil(gui_display_get_arg(dpyinfo, parms, Qparent_frame, nullptr, nullptr, RESOURCE_SYMBOL));
  // Embedding in a foreign window by parent-id rules out being a child frame, so parent-frame is
  // then dropped. It is also dropped unless it names a live X frame, and the parameter is recorded
  // as nil.
  if (!NILP(parent) || !FRAMEP(parent_frame) || !FRAME_LIVE_P(XFRAME(parent_frame)) ||
      !FRAME_X_P(XFRAME(parent_frame)))
    parent_frame = Qnil;
  f->parent_frame = parent_frame;
  store_frame_param(f, Qparent_frame, parent_frame);

  // Both flags are read this early because x_window and x_window_names put them on the window.
  tem = arg_or_nil(gui_display_get_arg(dpyinfo, parms, Qundecorated, nullptr, nullptr, RESOURCE_BOOLEAN));
  f->undecorated = !NILP(tem);
  store_frame_param(f, Qundecorated, f->undecorated ? Qt : Qnil);
  tem = arg_or_nil(gui_display_get_arg(dpyinfo, parms, Qoverride_redirect, nullptr, nullptr, RESOURCE_BOOLEAN));
  f->override_redirect = !NILP(tem);
  store_frame_param(f, Qoverride_redirect, f->override_redirect ? Qt : Qnil);

  // The frame is half-made from here until it enters the frame list.
  f->terminal_ = dpyinfo->terminal_;
  f->output_method = output_x_window;
  f->output_data = x_make_frame_output(dpyinfo);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  out->wait_for_wm = true;
  tem = gui_display_get_arg(dpyinfo, parms, Qicon_name, "iconName", "Title", RESOURCE_STRING);
  if (STRINGP(tem)) f->icon_name = tem;
  // Registered once the output record is attached, which the undoing needs. The entries run in
  // reverse order, on success as well as on error: first the frame's creation flags go, then the
  // display's count, and last a frame that is still unlisted.
  record_unwind_protect(do_unwind_create_frame, frame);
  dpyinfo->frames_being_made++;
  record_unwind_protect_ptr(end_display_frame_creation, dpyinfo);
  record_unwind_protect(end_frame_creation, frame);

  {
    lisp_object black = build_string("black");
    unsigned long pixel = x_decode_color(f, black, int(BlackPixelOfScreen(dpyinfo->screen)));
    f->foreground_pixel = pixel;
    // Each colour field takes a reference of its own, because x_free_frame_resources unloads them
    // one by one. Sharing the first pixel would release a single reference six times.
    f->background_pixel = x_copy_color(f, pixel);
    out->cursor_pixel = x_copy_color(f, pixel);
    out->cursor_foreground_pixel = x_copy_color(f, pixel);
    out->border_pixel = x_copy_color(f, pixel);
    out->mouse_pixel = x_copy_color(f, pixel);
  }

  if (!NILP(parent)) {
    out->parent_window = Window(XFIXNUM(parent));
    out->explicit_parent = true;
  } else {
    out->parent_window = dpyinfo->root_window;
  }

  // The frame is not on the frame list yet: the unwind entry deletes it.
  x_name_frame_and_set_font(f, name, parms);

  if (!out->explicit_parent)
    gui_default_parameter(f, parms, Qborder_width, make_fixnum(0), "borderWidth", "BorderWidth", RESOURCE_NUMBER);
  parms = x_add_resource_number(dpyinfo, parms, Qinternal_border_width, "internalBorder");
  gui_default_parameter(f, parms, Qinternal_border_width, make_fixnum(1), "internalBorderWidth",
                        "internalBorderWidth", RESOURCE_NUMBER);
  parms = x_add_resource_number(dpyinfo, parms, Qchild_frame_border_width, "childFrameBorder");
  gui_default_parameter(f, parms, Qchild_frame_border_width, Qnil, "childFrameBorderWidth",
                        "childFrameBorderWidth", RESOURCE_NUMBER);
  {
    static const parameter_default first[] = {
        {Qright_divider_width, nullptr, nullptr, RESOURCE_NUMBER},
        {Qbottom_divider_width, nullptr, nullptr, RESOURCE_NUMBER},
        {Qvertical_scroll_bars, "verticalScrollBars", "ScrollBars", RESOURCE_SYMBOL},
        {Qhorizontal_scroll_bars, "horizontalScrollBars", "ScrollBars", RESOURCE_SYMBOL},
        {Qforeground_color, "foreground", "Foreground", RESOURCE_STRING},
        {Qbackground_color, "background", "Background", RESOURCE_STRING},
        {Qmouse_color, "pointerColor", "Foreground", RESOURCE_STRING},
        {Qcursor_color, "cursorColor", "Foreground", RESOURCE_STRING},
        {Qborder_color, "borderColor", "BorderColor", RESOURCE_STRING},
        {Qscreen_gamma, "screenGamma", "ScreenGamma", RESOURCE_FLOAT},
        {Qline_spacing, "lineSpacing", "LineSpacing", RESOURCE_NUMBER},
        {Qleft_fringe, "leftFringe", "LeftFringe", RESOURCE_NUMBER},
        {Qright_fringe, "rightFringe", "RightFringe", RESOURCE_NUMBER},
        {Qno_special_glyphs, nullptr, nullptr, RESOURCE_BOOLEAN},
    };
    // The order follows the table above: the third value, `left', belongs to the vertical scroll
    // bars, and the sixth, "white", to the background.
    lisp_object deflt[] = {make_fixnum(0), make_fixnum(0), Qleft, Qnil, build_string("black"),
                           build_string("white"), build_string("black"), build_string("black"),
                           build_string("black"), Qnil, Qnil, Qnil, Qnil, Qnil};
    x_apply_parameter_defaults(f, parms, first, deflt, int(sizeof first / sizeof first[0]));
  }

  x_default_scroll_bar_color_parameter(f, parms, Qscroll_bar_foreground, "scrollBarForeground",
                                       "ScrollBarForeground", true);
  x_default_scroll_bar_color_parameter(f, parms, Qscroll_bar_background, "scrollBarBackground",
                                       "ScrollBarBackground", false);

  // The font and the colours are in place by now, and the faces are built on them.
  init_frame_faces(f);
  tem = gui_display_get_arg(dpyinfo, parms, Qmin_width, nullptr, nullptr, RESOURCE_NUMBER);
  if (FIXNUMP(tem)) store_frame_param(f, Qmin_width, tem);
  tem = gui_display_get_arg(dpyinfo, parms, Qmin_height, nullptr, nullptr, RESOURCE_NUMBER);
  if (FIXNUMP(tem)) store_frame_param(f, Qmin_height, tem);
  adjust_frame_size(f, f->text_cols * f->column_width, f->text_lines * f->line_height, 5, true, Qx_create_frame_1);

  {
    static const parameter_default second[] = {
        {Qmenu_bar_lines, nullptr, nullptr, RESOURCE_NUMBER},
        {Qtab_bar_lines, nullptr, nullptr, RESOURCE_NUMBER},
        {Qtool_bar_lines, nullptr, nullptr, RESOURCE_NUMBER},
        {Qbuffer_predicate, "bufferPredicate", "BufferPredicate", RESOURCE_SYMBOL},
        {Qtitle, "title", "Title", RESOURCE_STRING},
        {Qwait_for_wm, "waitForWM", "WaitForWM", RESOURCE_BOOLEAN},
        {Qtool_bar_position, nullptr, nullptr, RESOURCE_SYMBOL},
        {Qinhibit_double_buffering, "inhibitDoubleBuffering", "InhibitDoubleBuffering", RESOURCE_BOOLEAN},
    };
    // The bars default to one line where their mode is on. They have to be settled before
    // gui_figure_window_size, because their lines are part of the frame's height.
    lisp_object deflt[] = {make_fixnum(NILP(Vmenu_bar_mode) ? 0 : 1),
                           make_fixnum(NILP(Vtab_bar_mode) ? 0 : 1),
                           make_fixnum(NILP(Vtool_bar_mode) ? 0 : 1),
                           Qnil,
                           Qnil,
                           Qt,
                           f->tool_bar_position,
                           Qnil};
    x_apply_parameter_defaults(f, parms, second, deflt, int(sizeof second / sizeof second[0]));
  }

  // The flags record how position and size were specified. x_window and the size hints both use
  // them.
  int flags = gui_figure_window_size(f, parms, true, true);

  tem = arg_or_nil(gui_display_get_arg(dpyinfo, parms, Qunsplittable, nullptr, nullptr, RESOURCE_BOOLEAN));
  // A frame that is only a minibuffer cannot be split whatever the parameter says; otherwise only
  // the value t forbids it.
  f->no_split = minibuffer_only || EQ(tem, Qt);

  lisp_object icon_left = gui_frame_get_and_record_arg(f, parms, Qicon_left, nullptr, nullptr, RESOURCE_NUMBER);
  lisp_object icon_top = gui_frame_get_and_record_arg(f, parms, Qicon_top, nullptr, nullptr, RESOURCE_NUMBER);
  // Either both coordinates are given or neither. Checking before the window is made lets a bad
  // value fail early; the position is read again and applied once there is a window to carry the
  // hint.
  if (EQ(icon_left, Qunbound) != EQ(icon_top, Qunbound))
    error("Both left and top icon corners of icon must be specified");
  if (!EQ(icon_left, Qunbound)) {
    CHECK_FIXNUM(icon_left);
    CHECK_FIXNUM(icon_top);
  }

  block_input();
  x_window(f, flags);
  unblock_input();
  x_window_names(f);

  kw_set_main_areas(out->pane_widget, nullptr, out->frame_widget);

  // An error here still finds the frame outside the frame list, so the unwind entry destroys the
  // window just made.
  if (out->explicit_parent && !x_embed_frame(dpyinfo, f))
    error("The frame could not be embedded; does the embedder exist?");

  icon_left = gui_frame_get_and_record_arg(f, parms, Qicon_left, nullptr, nullptr, RESOURCE_NUMBER);
  icon_top = gui_frame_get_and_record_arg(f, parms, Qicon_top, nullptr, nullptr, RESOURCE_NUMBER);
  if (!EQ(icon_left, Qunbound) || !EQ(icon_top, Qunbound)) {
    if (EQ(icon_left, Qunbound) || EQ(icon_top, Qunbound))
      error("Both left and top icon corners of icon must be specified");
    int x = check_integer_range(icon_left, INT_MIN, INT_MAX);
    int y = check_integer_range(icon_top, INT_MIN, INT_MAX);
    x_wm_set_icon_position(f, x, y);
  }

  x_text_icon(f, SSDATA(STRINGP(f->icon_name) ? f->icon_name : f->name));
  x_make_gc(f);

  // The frame is whole: from here an error leaves it live.
  f->terminal_->reference_count++;
  dpyinfo->reference_count++;
  Vframe_list = Fcons(frame, Vframe_list);

  {
    static const parameter_default third[] = {
        {Qicon_type, "bitmapIcon", "BitmapIcon", RESOURCE_BOOLEAN},
        {Qauto_raise, "autoRaise", "AutoRaiseLower", RESOURCE_BOOLEAN},
        {Qauto_lower, "autoLower", "AutoRaiseLower", RESOURCE_BOOLEAN},
        {Qcursor_type, "cursorType", "CursorType", RESOURCE_SYMBOL},
        {Qscroll_bar_width, "scrollBarWidth", "ScrollBarWidth", RESOURCE_NUMBER},
        {Qscroll_bar_height, "scrollBarHeight", "ScrollBarHeight", RESOURCE_NUMBER},
        {Qalpha, "alpha", "Alpha", RESOURCE_NUMBER},
        {Qalpha_background, "alphaBackground", "AlphaBackground", RESOURCE_NUMBER},
    };
    lisp_object deflt[] = {Qt, Qnil, Qnil, Qbox, Qnil, Qnil, Qnil, Qnil};
    x_apply_parameter_defaults(f, parms, third, deflt, int(sizeof third / sizeof third[0]));
  }

  // A child frame's outer window moves into the parent's drawing window, with left and top counted
  // from that window's corner. This happens before the frame is made visible, so it does not first
  // appear on the root window.
  if (FRAMEP(f->parent_frame)) {
    block_input();
    XReparentWindow(dpyinfo->display, FRAME_OUTER_WINDOW(f), FRAME_X_WINDOW(XFRAME(f->parent_frame)), f->left_pos,
                    f->top_pos);
    unblock_input();
  }

  gui_default_parameter(f, parms, Qno_focus_on_map, Qnil, nullptr, nullptr, RESOURCE_BOOLEAN);
  gui_default_parameter(f, parms, Qno_accept_focus, Qnil, nullptr, nullptr, RESOURCE_BOOLEAN);

  if (!FRAME_MINIBUF_ONLY_P(f) && f->external_menu_bar) {
    initialize_frame_menubar(f);
    // The areas are set a second time because the menu bar did not exist at the first call.
    kw_set_main_areas(out->pane_widget, out->menu_bar_widget, out->frame_widget);
  }

  f->can_set_window_size = true;
  x_wm_set_size_hint(f, flags, false);
  adjust_frame_size(f, f->text_width, f->text_height, 0, true, Qx_create_frame_2);

  gui_default_parameter(f, parms, Qfullscreen, Qnil, "fullscreen", "Fullscreen", RESOURCE_SYMBOL);

  // An embedded frame skips this; no visibility is applied to it here.
  if (!out->explicit_parent) {
    lisp_object visibility = gui_display_get_arg(dpyinfo, parms, Qvisibility, nullptr, nullptr, RESOURCE_SYMBOL);
    lisp_object height = gui_display_get_arg(dpyinfo, parms, Qheight, nullptr, nullptr, RESOURCE_NUMBER);
    lisp_object width = gui_display_get_arg(dpyinfo, parms, Qwidth, nullptr, nullptr, RESOURCE_NUMBER);
    if (EQ(visibility, Qicon)) {
      f->was_invisible = true;
      x_iconify_frame(f);
    } else {
      if (EQ(visibility, Qunbound)) visibility = Qt;
      if (!NILP(visibility))
        x_make_frame_visible(f);
      else
        f->was_invisible = true;
    }
    // The flag survives only for a frame that starts hidden or as an icon and was given a height
    // or width. Visibility nil with width 90 keeps it set, while visibility nil alone clears it.
    f->was_invisible = f->was_invisible && (!EQ(height, Qunbound) || !EQ(width, Qunbound));
    store_frame_param(f, Qvisibility, visibility);
  }

  block_input();
  // Even with all arguments null this sets WM_CLIENT_MACHINE, which the window-manager conventions
  // require next to the process id set below: a pid means something only on a known host.
  XSetWMProperties(dpyinfo->display, FRAME_OUTER_WINDOW(f), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                   nullptr);
  // Xlib reads format 32 data as C longs even where a long has 64 bits. The pid is therefore
  // copied to a long; the address of an int would make it read past the variable. The leader and
  // the counters are held as longs for the same reason.
  long pid = long(getpid());
  XChangeProperty(dpyinfo->display, FRAME_OUTER_WINDOW(f), dpyinfo->atom_net_wm_pid, XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char *>(&pid), 1);
  if (dpyinfo->client_leader_window != 0) {
    long leader = long(dpyinfo->client_leader_window);
    XChangeProperty(dpyinfo->display, FRAME_OUTER_WINDOW(f), dpyinfo->atom_wm_client_leader, XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<unsigned char *>(&leader), 1);
  }
  unblock_input();

  // Resize synchronization is between the window manager and its top-level windows, so child and
  // embedded frames get no counters.
  if (!FRAMEP(f->parent_frame) && dpyinfo->xsync_supported && !out->explicit_parent) {
    lisp_object sync = gui_display_get_resource(dpyinfo, build_string("synchronizeResize"),
                                                build_string("SynchronizeResize"), Qnil, Qnil);
    bool extended = STRINGP(sync) && strcmp(SSDATA(sync), "extended") == 0;
    block_input();
    XSyncValue zero;
    XSyncIntToValue(&zero, 0);
    out->basic_frame_counter = XSyncCreateCounter(dpyinfo->display, zero);
    // The basic counter comes first. Only the resource value "extended" adds a second one and
    // raises the item count from 1 to 2, so the unused zero is not sent.
    long counters[2] = {long(out->basic_frame_counter), 0};
    int n = 1;
    if (extended) {
      out->extended_frame_counter = XSyncCreateCounter(dpyinfo->display, zero);
      counters[n++] = long(out->extended_frame_counter);
    }
    out->current_extended_counter_value = 0;
    XChangeProperty(dpyinfo->display, FRAME_OUTER_WINDOW(f), dpyinfo->atom_net_wm_sync_request_counter,
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char *>(counters), n);
    unblock_input();
  }

  gui_default_parameter(f, parms, Quse_frame_synchronization, Qt, nullptr, nullptr, RESOURCE_BOOLEAN);
  gui_default_parameter(f, parms, Qskip_taskbar, Qnil, nullptr, nullptr, RESOURCE_BOOLEAN);
  gui_default_parameter(f, parms, Qz_group, Qnil, nullptr, nullptr, RESOURCE_SYMBOL);

  if (FRAME_HAS_MINIBUF_P(f)) {
    lisp_object &deflt = KVAR(kb, Vdefault_minibuffer_frame);
    // The first frame with a minibuffer becomes its keyboard's default, and a later one takes over
    // only when that frame is no longer live.
    if (!FRAMEP(deflt) || !FRAME_LIVE_P(XFRAME(deflt))) deflt = frame;
  }

  // What no step consumed stays with the frame, a key given twice once (its first value).
  lisp_object extra = Qnil;
  for (lisp_object tail = parms; CONSP(tail); tail = XCDR(tail))
    if (CONSP(XCAR(tail)) && !NILP(XCAR(XCAR(tail))) && NILP(Fassq(XCAR(XCAR(tail)), extra)))
      extra = Fcons(XCAR(tail), extra);
  // The list was built back to front, hence the reversal: ((a . 1) (b . 2) (a . 3)) leaves ((a .
  // 1) (b . 2)). It goes in front of the stored parameters, so a search finds these values first.
  f->param_alist = nconc2(Fnreverse(extra), f->param_alist);

  // Dropped so that a list gathered before this frame existed is not used for its windows.
  Vwindow_list = Qnil;
  XFlush(dpyinfo->display);  // the window manager sees the frame without waiting for redisplay
  return unbind_to(count, frame);
}

// --- Release -----------------------------------------------------------------------------------

void x_free_frame_resources(frame *f) {
  // Gives up what the frame holds on the server and clears the display's references to it, but
  // leaves the output record itself to the caller. It also serves frames whose creation stopped
  // halfway, so windows, widgets, counters and contexts are tested before they are released.
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  lisp_object frame = make_lisp_frame(f);
  block_input();
  free_frame_faces(f);
  if (dpyinfo->display) {
    Display *dpy = dpyinfo->display;
    if (f->pointer_invisible) XTtoggle_invisible_pointer(f, false);
    // The back buffer belongs to the window, so it is given back while the window still exists.
    tear_down_x_back_buffer(f);
    if (out->icon_window) XDestroyWindow(dpy, out->icon_window);
    out->icon_window = 0;
    // The link is read after the bar has been removed, so x_scroll_bar_remove has to leave it in
    // place.
    for (lisp_object bar = f->scroll_bars; !NILP(bar); bar = XSCROLL_BAR(bar)->next)
      x_scroll_bar_remove(XSCROLL_BAR(bar));
    f->scroll_bars = Qnil;
    free_frame_menubar(f);
    free_frame_xic(f);
    // Destroying the shell takes the pane, the frame widget and their windows with it. The window
    // is destroyed directly only for a frame that has no shell; doing both would name a window
    // already gone.
    if (out->shell_widget) {
      XtDestroyWidget(out->shell_widget);
      out->shell_widget = nullptr;
      out->pane_widget = out->frame_widget = nullptr;
    } else if (out->window_desc) {
      XDestroyWindow(dpy, out->window_desc);
    }
    xfree(out->shell_position);
    out->shell_position = nullptr;
    xfree(out->shell_name);
    out->shell_name = nullptr;
    if (out->basic_frame_counter) XSyncDestroyCounter(dpy, out->basic_frame_counter);
    if (out->extended_frame_counter) XSyncDestroyCounter(dpy, out->extended_frame_counter);
    out->basic_frame_counter = out->extended_frame_counter = 0;
    unload_color(f, f->foreground_pixel);
    unload_color(f, f->background_pixel);
    for (unsigned long pixel : {out->cursor_pixel, out->cursor_foreground_pixel, out->border_pixel,
                                out->mouse_pixel, out->scroll_bar_background_pixel,
                                out->scroll_bar_foreground_pixel, out->scroll_bar_top_shadow_pixel,
                                out->scroll_bar_bottom_shadow_pixel, out->white_relief_pixel,
                                out->black_relief_pixel})
      unload_color(f, pixel);
    x_free_gcs(f);
    // The relief contexts are not among those x_free_gcs handles, so they are freed here.
    for (GC *gc : {&out->white_relief_gc, &out->black_relief_gc})
      if (*gc) {
        XFreeGC(dpy, *gc);
        *gc = nullptr;
      }
    for (Cursor *c : {&out->text_cursor, &out->nontext_cursor, &out->modeline_cursor, &out->hand_cursor,
                      &out->hourglass_cursor, &out->horizontal_drag_cursor, &out->vertical_drag_cursor,
                      &out->left_edge_cursor, &out->top_left_corner_cursor, &out->top_edge_cursor,
                      &out->top_right_corner_cursor, &out->right_edge_cursor, &out->bottom_right_corner_cursor,
                      &out->bottom_edge_cursor, &out->bottom_left_corner_cursor})
      if (*c) {
        XFreeCursor(dpy, *c);
        *c = 0;
      }
    dpyinfo->n_protected_windows = 0;
  } else {
    // The server is gone with what it held; native memory still goes.
    xfree(out->shell_position);
    out->shell_position = nullptr;
    xfree(out->shell_name);
    out->shell_name = nullptr;
  }
  // With the ids at 0, FRAME_X_WINDOW_P is false although the record is still attached.
  out->window_desc = out->draw_desc = 0;
  (void)frame;
  // The display record outlives the frame. A pointer left in it would lead later event handling to
  // a deleted frame, so the fields below are compared with F and cleared one after another.
  if (dpyinfo->motif_drag_atom_owner == f) {
    dpyinfo->motif_drag_atom_owner = nullptr;
    dpyinfo->motif_drag_atom = 0;
  }
  for (struct frame **ref : {&dpyinfo->input_focus_frame, &dpyinfo->focus_event_frame, &dpyinfo->highlight_frame})
    if (*ref == f) *ref = nullptr;
  // The whole highlight record is reset, not just its frame, since the rest of it describes a
  // place on that frame.
  if (dpyinfo->mouse_highlight.mouse_frame == f) dpyinfo->mouse_highlight = mouse_highlight_info{};
  for (struct frame **ref : {&dpyinfo->last_mouse_motion_frame, &dpyinfo->last_mouse_frame,
                             &dpyinfo->pending_autoraise_frame, &dpyinfo->last_mouse_glyph_frame})
    if (*ref == f) *ref = nullptr;
  unblock_input();
}

// The counterpart of a completed creation; unwind_create_frame handles one that was not completed.
// The record is detached at the end, so a second call returns early and does not lower the count
// twice.
void x_destroy_window(frame *f) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (!out) return;  // a bare frame on the terminal holds nothing of the display
  // Faces and the display's references go even when the server is gone.
  x_free_frame_resources(f);
  xfree(out->pending_menu_event);
  xfree(out->preedit_text);
  xfree(out);
  f->output_data = nullptr;
  dpyinfo->reference_count--;
}

// --- Registration -------------------------------------------------------------------------------

void syms_of_xfns_frame() {
  DEFSYM(Qundecorated, "undecorated");
  DEFSYM(Qoverride_redirect, "override-redirect");
  DEFSYM(Qchild_frame_border_width, "child-frame-border-width");
  DEFSYM(Qinhibit_double_buffering, "inhibit-double-buffering");
  DEFSYM(Qno_focus_on_map, "no-focus-on-map");
  DEFSYM(Qno_accept_focus, "no-accept-focus");
  DEFSYM(Quse_frame_synchronization, "use-frame-synchronization");
  DEFSYM(Qskip_taskbar, "skip-taskbar");
  DEFSYM(Qz_group, "z-group");
  DEFSYM(Qwait_for_wm, "wait-for-wm");
  DEFSYM(Qicon_type, "icon-type");
  DEFSYM(Qalpha_background, "alpha-background");
  DEFSYM(Qcursor_type, "cursor-type");
  DEFSYM(Qvisibility, "visibility");
  DEFSYM(Qscreen_gamma, "screen-gamma");
  DEFSYM(Qno_special_glyphs, "no-special-glyphs");
  DEFSYM(Qtool_bar_position, "tool-bar-position");
  DEFSYM(Qcompound_text, "compound-text");
  DEFSYM(Qicon_name, "icon-name");
  DEFSYM(Qalpha, "alpha");
  DEFSYM(Qauto_raise, "auto-raise");
  DEFSYM(Qauto_lower, "auto-lower");
  DEFSYM(Qx_create_frame_1, "x_create_frame_1");
  DEFSYM(Qx_create_frame_2, "x_create_frame_2");
  DEFSYM(Qx_toolkit, "x-toolkit");
  DEFSYM(Qx_resource_name, "x-resource-name");
  DEFSYM(Qexplicit_name, "explicit-name");
  DEFSYM(Qundefined_color, "undefined-color");
  // Listing `error' among the conditions lets handlers for ordinary errors catch an undefined
  // colour as well as handlers that name it.
  Fput(Qundefined_color, Qerror_conditions, list2(Qundefined_color, Qerror));
  Fput(Qundefined_color, Qerror_message, build_string("Undefined color"));
  // Lisp code can now test for these two features to learn that X and its toolkit are available.
  Fprovide(Qx, Qnil);
  Fprovide(Qx_toolkit, Qnil);
}
