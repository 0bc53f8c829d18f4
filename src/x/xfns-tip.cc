// Tooltips on X: `x-show-tip' lays a string out in the buffer " *tip*" of
// one undecorated, override-redirect frame next to the pointer and hides it
// after a while.  The frame is kept and moved, re-shown or remade as the
// next tooltip allows.

#include <climits>
#include <initializer_list>

#include <X11/Xatom.h>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "font.h"
#include "frame.h"
#include "globals.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"
#include "xfns.h"
#include "xfont.h"
#include "xftfont.h"
#include "xterm-display.h"
#include "xterm.h"

// Shows and hides a single text popup per session, with its state in the globals below. A show
// request takes one of three paths: move the visible popup, hide its frame and fill it again, or
// build a new frame. After a fill, the text is laid out and measured first, since placement needs
// the size, and then the X window is moved, resized, mapped and drawn directly. The last frame,
// string and parameters are remembered to choose the path next time. A timer started at the end of
// each show calls the hide command, which either unmaps the frame or deletes it.
lisp_object tip_frame, tip_timer, tip_last_frame, tip_last_string, tip_last_parms;
lisp_object tip_dx, tip_dy;
Window tip_window;

// --- Making the tooltip frame -------------------------------------------------------------

static void unwind_create_tip_frame(lisp_object frame) {
  // Runs whenever the bindings of x_create_tip_frame are undone, on success as well as on error.
  // The globals are cleared only if unwind_create_frame reports that it dropped the frame, so they
  // don't go on naming something half-built.
  if (unwind_create_frame(frame)) {
    tip_window = 0;
    tip_frame = Qnil;
  }
}

namespace {

// The tooltip's own X window: a plain child of the root that no window
// manager sees.  Input is blocked.
void make_tip_window(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  XSetWindowAttributes attrs;
  // Border pixel and colormap are given explicitly because the display's visual may differ from
  // the root window's; inheriting them would then make XCreateWindow fail with BadMatch.
  unsigned long mask = CWBackPixel | CWBorderPixel | CWOverrideRedirect | CWEventMask | CWColormap | CWCursor;
  attrs.background_pixel = f->background_pixel;
  attrs.border_pixel = out->border_pixel;
  attrs.override_redirect = True;
  // Only structure changes such as map, unmap and configure are selected; the window asks for no
  // key or button events.
  attrs.event_mask = StructureNotifyMask;
  attrs.colormap = dpyinfo->colormap;
  attrs.cursor = out->text_cursor;
  out->current_cursor = out->text_cursor;
  // With save-under the server may keep the pixels beneath the window, so windows below need not
  // repaint when the tooltip goes away. It is requested only on screens that offer it.
  if (DoesSaveUnders(dpyinfo->screen)) {
    mask |= CWSaveUnder;
    attrs.save_under = True;
  }
  // The 1 x 1 size at 0, 0 is a placeholder, as X refuses a window of zero width or height. The
  // window stays unmapped here; x-show-tip gives it its real place and size before mapping it.
  Window window = XCreateWindow(dpyinfo->display, dpyinfo->root_window, 0, 0, 1, 1, unsigned(f->border_width),
                                dpyinfo->n_planes, InputOutput, dpyinfo->visual, mask, &attrs);
  out->window_desc = window;
  tip_window = window;
  initial_set_up_x_back_buffer(f);
  // The type is still useful without a window manager, for instance to a compositor choosing
  // shadows or fading. Xlib takes format 32 data as an array of longs, which an Atom matches even
  // where long has 64 bits.
  Atom type = dpyinfo->atom_net_wm_window_type_tooltip;
  XChangeProperty(dpyinfo->display, window, dpyinfo->atom_net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&type), 1);
}

// A new tooltip frame on the display of FRAME_ON from PARMS; nil when none
// could be made.
lisp_object x_create_tip_frame(x_display_info *dpyinfo, lisp_object parms) {
  // Setting up faces for the new frame can raise this global flag. The value from before is put
  // back at the end, so that a new tooltip doesn't by itself cause face work for the other frames.
  bool face_change_before = face_change;
  if (!dpyinfo->terminal_->name) error("Terminal is not live, can't create new frames on it");
  // The list shares its entries with the one x-show-tip keeps in tip_last_parms. Working on a copy
  // keeps the processing below from disturbing the comparison made at the next show.
  parms = Fcopy_alist(parms);

  lisp_object name = gui_display_get_arg(dpyinfo, parms, Qname, "name", "Name", RESOURCE_STRING);
  if (EQ(name, Qunbound)) name = Qnil;
  if (!STRINGP(name) && !NILP(name)) error("Invalid frame name--not a string or nil");

  ptrdiff_t count = specpdl_depth();
  struct frame *f = make_frame(false);
  f->wants_modeline = false;
  lisp_object frame = make_lisp_frame(f);
  // Registered as soon as the frame has a Lisp object, since much of what follows can signal: a
  // bad font, a bad colour or Lisp code run for the faces.
  record_unwind_protect(unwind_create_tip_frame, frame);

  // Half-made from here until it enters the frame list.
  f->terminal_ = dpyinfo->terminal_;
  f->output_method = output_x_window;
  f->output_data = x_make_frame_output(dpyinfo);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  f->tooltip = true;
  f->icon_name = Qnil;
  out->parent_window = dpyinfo->root_window;
  out->explicit_parent = false;
  {
    lisp_object black = build_string("black");
    unsigned long pixel = x_decode_color(f, black, int(BlackPixelOfScreen(dpyinfo->screen)));
    f->foreground_pixel = pixel;
    f->background_pixel = x_copy_color(f, pixel);
    out->cursor_pixel = x_copy_color(f, pixel);
    out->cursor_foreground_pixel = x_copy_color(f, pixel);
    out->border_pixel = x_copy_color(f, pixel);
    out->mouse_pixel = x_copy_color(f, pixel);
  }

  x_name_frame_and_set_font(f, name, parms);

  // The border width has to be settled before make_tip_window, which passes f->border_width to
  // XCreateWindow. x-show-tip puts both border widths into the list beforehand, so the fallbacks 0
  // and 1 don't decide the look of its tooltips.
  gui_default_parameter(f, parms, Qborder_width, make_fixnum(0), "borderWidth", "BorderWidth", RESOURCE_NUMBER);
  parms = x_add_resource_number(dpyinfo, parms, Qinternal_border_width, "internalBorder");
  gui_default_parameter(f, parms, Qinternal_border_width, make_fixnum(1), "internalBorderWidth",
                        "internalBorderWidth", RESOURCE_NUMBER);
  {
    static const parameter_default first[] = {
        {Qright_divider_width, nullptr, nullptr, RESOURCE_NUMBER},
        {Qbottom_divider_width, nullptr, nullptr, RESOURCE_NUMBER},
        {Qforeground_color, "foreground", "Foreground", RESOURCE_STRING},
        {Qbackground_color, "background", "Background", RESOURCE_STRING},
        {Qmouse_color, "pointerColor", "Foreground", RESOURCE_STRING},
        {Qcursor_color, "cursorColor", "Foreground", RESOURCE_STRING},
        {Qborder_color, "borderColor", "BorderColor", RESOURCE_STRING},
        {Qno_special_glyphs, nullptr, nullptr, RESOURCE_BOOLEAN},
    };
    // Matched to the table above by index, so an entry added to or moved in one must be added or
    // moved in the other; the count passed on is that of the table. The strings are Lisp objects
    // and are made anew on each call, unlike the static table.
    lisp_object deflt[] = {make_fixnum(0),        make_fixnum(0),        build_string("black"),
                           build_string("white"), build_string("black"), build_string("black"),
                           build_string("black"), Qnil};
    x_apply_parameter_defaults(f, parms, first, deflt, int(sizeof first / sizeof first[0]));
  }

  block_input();
  make_tip_window(f);
  unblock_input();

  init_frame_faces(f);
  gui_default_parameter(f, parms, Qinhibit_double_buffering, Qnil, "inhibitDoubleBuffering",
                        "InhibitDoubleBuffering", RESOURCE_BOOLEAN);
  gui_figure_window_size(f, parms, false, false);
  out->parent_window = dpyinfo->root_window;
  x_make_gc(f);

  {
    static const parameter_default third[] = {
        {Qauto_raise, "autoRaise", "AutoRaiseLower", RESOURCE_BOOLEAN},
        {Qauto_lower, "autoLower", "AutoRaiseLower", RESOURCE_BOOLEAN},
        {Qcursor_type, "cursorType", "CursorType", RESOURCE_SYMBOL},
        {Qalpha, "alpha", "Alpha", RESOURCE_NUMBER},
        {Qalpha_background, "alphaBackground", "AlphaBackground", RESOURCE_NUMBER},
    };
    lisp_object deflt[] = {Qnil, Qnil, Qbox, Qnil, Qnil};
    x_apply_parameter_defaults(f, parms, third, deflt, int(sizeof third / sizeof third[0]));
  }

  if (NILP(Fframe_parameter(frame, Qtooltip))) Fmodify_frame_parameters(frame, list1(Fcons(Qtooltip, Qt)));
  // The plane count is tested first, so a one-plane StaticGray screen is mono rather than
  // grayscale. An 8-plane GrayScale visual gives grayscale, and a 24-plane TrueColor one gives
  // color.
  if (NILP(Fframe_parameter(frame, Qdisplay_type))) {
    int visual_class = dpyinfo->visual_info.c_class;
    lisp_object type = dpyinfo->n_planes == 1                                     ? Qmono
                       : visual_class == StaticGray || visual_class == GrayScale ? Qgrayscale
                                                                                  : Qcolor;
    Fmodify_frame_parameters(frame, list1(Fcons(Qdisplay_type, type)));
  }

  // The face defaults may pick another background; the tooltip keeps its own.
  lisp_object background = Fframe_parameter(frame, Qbackground_color);
  call2(Qface_set_after_frame_default, frame, Qnil);
  if (NILP(Fequal(Fframe_parameter(frame, Qbackground_color), background)))
    Fmodify_frame_parameters(frame, list1(Fcons(Qbackground_color, background)));

  f->no_split = true;
  // The counts go up only here, beyond the call into Lisp above, which can signal. They and the
  // entry in the frame list belong together: from now on the frame is a complete one that is
  // removed by delete_frame.
  f->terminal_->reference_count++;
  dpyinfo->reference_count++;
  Vframe_list = Fcons(frame, Vframe_list);
  f->can_set_window_size = true;
  adjust_frame_size(f, f->text_width, f->text_height, 0, true, Qtip_frame);
  face_change = face_change_before;
  unbind_to(count, Qnil);
  // Set after unbind_to, because the unwind function run there is able to reset tip_frame to nil.
  tip_frame = frame;
  return frame;
}

// --- Placing it -------------------------------------------------------------------------

// Fixnum VALUE of KEY in PARMS, nil when absent; a non-list entry signals.
lisp_object tip_parameter(lisp_object parms, lisp_object key) { return Fcdr(Fassq(key, parms)); }

}  // namespace

// Finds the first monitor whose geometry, a list of x, y, width and height, contains the point.
// Right and bottom edges are exclusive: (1920 0 1920 1080) covers x from 1920 to 3839, so two
// adjoining monitors don't both claim a pixel. Entries without four leading fixnums are skipped.
// When nothing matches, the four results are left untouched, and compute_tip_xy relies on this to
// keep its whole-display bounds.
bool x_monitor_bounds_at(lisp_object monitors, int x, int y, int *left, int *top, int *right, int *bottom) {
  for (lisp_object tail = monitors; CONSP(tail); tail = XCDR(tail)) {
    lisp_object geometry = CONSP(XCAR(tail)) ? Fcdr(assq_no_quit(Qgeometry, XCAR(tail))) : Qnil;
    intmax_t g[4];
    int i = 0;
    for (; i < 4 && CONSP(geometry) && FIXNUMP(XCAR(geometry)); i++, geometry = XCDR(geometry))
      g[i] = XFIXNUM(XCAR(geometry));
    if (i < 4) continue;
    if (x >= g[0] && x < g[0] + g[2] && y >= g[1] && y < g[1] + g[3]) {
      *left = int(g[0]), *top = int(g[1]), *right = int(g[0] + g[2]), *bottom = int(g[1] + g[3]);
      return true;
    }
  }
  return false;
}

// Places a span of SIZE along one axis within LOW to HIGH: at the offset from the pointer if it
// fits, else on the pointer's other side, else at LOW. On a monitor from 1920 to 3840 with the
// pointer at 3800, offset 5 and size 100, the span would end at 3905, so it starts at 3800 - 100 -
// 5 = 3695. With the pointer at 5 and offset -10 on a monitor starting at 0, the result is 0.
int x_tip_axis_position(int pointer, int offset, int size, int low, int high) {
  if (pointer + offset <= low) return low;  // the monitor's own edge, which need not be 0
  if (pointer + offset + size <= high) return pointer + offset;
  if (pointer >= low + size + offset) return pointer - size - offset;
  return low;
}

// Where the tooltip frame F of WIDTH x HEIGHT goes: LEFT/TOP or RIGHT/BOTTOM
// of PARMS when given, else DX, DY from the pointer, kept on the pointer's monitor.
static void compute_tip_xy(frame *f, lisp_object parms, lisp_object dx, lisp_object dy, int width, int height,
                           int *root_x, int *root_y) {
  lisp_object left = tip_parameter(parms, Qleft), top = tip_parameter(parms, Qtop);
  lisp_object right = tip_parameter(parms, Qright), bottom = tip_parameter(parms, Qbottom);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  int min_x = 0, min_y = 0, max_x = x_display_pixel_width(dpyinfo), max_y = x_display_pixel_height(dpyinfo);

  // The pointer matters as soon as one axis has no fixed position. If the query fails, the pointer
  // counts as 0, 0 and the bounds stay those of the whole display.
  if ((!FIXNUMP(left) && !FIXNUMP(right)) || (!FIXNUMP(top) && !FIXNUMP(bottom))) {
    Window root, child;
    int win_x, win_y;
    unsigned int mask;
    *root_x = *root_y = 0;  // what a failed query leaves
    block_input();
    bool queried = x_query_pointer(dpyinfo->display, dpyinfo->root_window, &root, &child, root_x, root_y, &win_x,
                                   &win_y, &mask);
    unblock_input();
    if (queried)
      x_monitor_bounds_at(x_get_monitor_attributes(dpyinfo), *root_x, *root_y, &min_x, &min_y, &max_x, &max_y);
  }

  int ddx = int(XFIXNUM(dx)), ddy = int(XFIXNUM(dy));
  // Given positions are taken as they are, without being kept on a monitor, and top and left win
  // over bottom and right. The latter name the far edge: bottom 300 with height 40 puts the top at
  // 260.
  if (FIXNUMP(top))
    *root_y = int(XFIXNUM(top));
  else if (FIXNUMP(bottom))
    *root_y = int(XFIXNUM(bottom)) - height;
  else
    *root_y = x_tip_axis_position(*root_y, ddy, height, min_y, max_y);

  if (FIXNUMP(left))
    *root_x = int(XFIXNUM(left));
  else if (FIXNUMP(right))
    *root_x = int(XFIXNUM(right)) - width;
  else
    *root_x = x_tip_axis_position(*root_x, ddx, width, min_x, max_x);
}

// --- Hiding it --------------------------------------------------------------------------

lisp_object x_hide_tip(bool do_delete) {
  // The timer goes first, even when no frame is left, so that an old timeout can't hide a later
  // tooltip. When the timer itself made this call, the cancelled object is simply dropped.
  if (!NILP(tip_timer)) {
    call1(Qcancel_timer, tip_timer);
    tip_timer = Qnil;
  }
  if (NILP(tip_frame)) return Qnil;
  // A frame that is already hidden counts as nothing to hide, unless it is to be deleted.
  if (!do_delete && FRAME_LIVE_P(XFRAME(tip_frame)) && !FRAME_VISIBLE_P(XFRAME(tip_frame))) return Qnil;
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_redisplay, Qt);
  specbind(Qinhibit_quit, Qt);
  lisp_object was = Qnil;
  // The frame may have been deleted by other means; then it is only forgotten and the result stays
  // nil. Both variables bound above keep a quit or a redisplay from coming between the frame's
  // removal and the update of the globals.
  if (FRAME_LIVE_P(XFRAME(tip_frame))) {
    if (do_delete) {
      delete_frame(tip_frame, Qnil);
      tip_frame = Qnil;
      tip_window = 0;  // destroyed with the frame
    } else {
      x_make_frame_invisible(XFRAME(tip_frame));
    }
    was = Qt;
  } else {
    tip_frame = Qnil;
  }
  return unbind_to(count, was);
}

// --- x-show-tip -------------------------------------------------------------------------

namespace {

bool position_key_p(lisp_object key) { return EQ(key, Qleft) || EQ(key, Qtop) || EQ(key, Qright) || EQ(key, Qbottom); }

// Whether the hidden tooltip frame may show PARMS: every parameter but the
// four positions equal to the last ones.  Consumes tip_last_parms.
bool same_tip_parameters(lisp_object parms) {
  // Each key of PARMS is compared and then struck from the old list, so whatever remains there was
  // not asked for this time. An absent key reads as nil, hence (alpha . nil) equals no alpha at
  // all. A non-position key given twice with a non-nil value fails on its second turn, as its old
  // entry is gone by then; the frame is then merely remade.
  for (lisp_object tail = parms; CONSP(tail); tail = XCDR(tail)) {
    lisp_object entry = XCAR(tail), key = Fcar(entry);
    if (!position_key_p(key) && NILP(Fequal(Fcdr(entry), Fcdr(Fassq(key, tip_last_parms))))) return false;
    tip_last_parms = call2(Qassq_delete_all, key, tip_last_parms);
  }
  // Leftovers with a non-nil value still shape the old frame, so it can't be reused: an old (alpha
  // . 50) with no alpha in PARMS leads to a new frame. Positions don't count, as they are worked
  // out anew at every show.
  for (lisp_object tail = tip_last_parms; CONSP(tail); tail = XCDR(tail)) {
    lisp_object entry = XCAR(tail);
    if (CONSP(entry) && !position_key_p(XCAR(entry)) && !NILP(XCDR(entry))) return false;
  }
  return true;
}

// PARMS with (KEY . VALUE) in front unless KEY is there already.
lisp_object add_default(lisp_object parms, lisp_object key, lisp_object value) {
  return NILP(Fassq(key, parms)) ? Fcons(Fcons(key, value), parms) : parms;
}

// The tooltip window's size in columns and lines.
void max_tip_size(int *cols, int *lines) {
  lisp_object size = Vx_max_tooltip_size;
  // Both numbers must be in range or both defaults apply: (100 . 0) gives 80 by 40, not 100 by 40.
  if (CONSP(size) && RANGED_FIXNUMP(1, XCAR(size), INT_MAX) && RANGED_FIXNUMP(1, XCDR(size), INT_MAX)) {
    *cols = int(XFIXNUM(XCAR(size)));
    *lines = int(XFIXNUM(XCDR(size)));
  } else {
    *cols = 80;
    *lines = 40;
  }
}

// Show STRING in the root window of the tooltip frame F and measure it:
// *WIDTH and *HEIGHT get the text's size with the internal border around.
// Leaves the tip buffer current.
void fill_tip_window(frame *f, lisp_object string, int *width, int *height) {
  lisp_object window = f->root_window;
  struct window *w = XWINDOW(window);
  lisp_object buffer = Fget_buffer(build_string(" *tip*"));
  if (NILP(buffer)) {
    buffer = Fget_buffer_create(build_string(" *tip*"), Qnil);
    // No margins beside the text.
    Fset_buffer(buffer);
    // Done only when the buffer is created, since it is kept from one tooltip to the next. This
    // comes before the buffer is put into the window, which takes its margins from the buffer.
    Fset(Qleft_margin_width, make_fixnum(0));
    Fset(Qright_margin_width, make_fixnum(0));
  }
  set_window_buffer(window, buffer, false, false);
  w->is_pseudo_window = true;
  Fset_window_parameter(window, Qno_other_window, Qt);
  w->left_col = w->top_line = 0;
  w->pixel_left = w->pixel_top = 0;
  int cols, lines;
  max_tip_size(&cols, &lines);
  // This is the room for layout, not the final size: text wraps at this width, and the X window is
  // later fitted to what was measured. With the default limits, 8-pixel columns and 16-pixel
  // lines, the room is 640 by 640 pixels. The glyph matrices have to be adjusted to it before
  // try_window fills them.
  w->total_cols = cols;
  w->total_lines = lines;
  w->pixel_width = cols * f->column_width;
  w->pixel_height = lines * f->line_height;
  f->total_cols = cols;
  adjust_frame_glyphs(f);

  Fset_buffer(buffer);
  // These bindings are not undone here but last until x-show-tip calls unbind_to, so a caller
  // needs its own specpdl mark. They let the text be replaced even if its properties make it
  // read-only, and without running hooks. Truncation is off so that long lines wrap.
  specbind(Qinhibit_read_only, Qt);
  specbind(Qinhibit_modification_hooks, Qt);
  specbind(Qinhibit_point_motion_hooks, Qt);
  specbind(Qtruncate_lines, Qnil);
  Ferase_buffer();
  Finsert(1, &string);
  // Both matrices are emptied so that no row of the previous tooltip's text is taken over. The
  // desired matrix filled next is what x-show-tip draws at its end.
  clear_glyph_matrix(w->desired_matrix);
  clear_glyph_matrix(w->current_matrix);
  text_pos start = {BUF_BEGV(current_buffer), BUF_BEGV_BYTE(current_buffer)};
  try_window(window, start, 2);  // a new font in the text is no reason to start over
  // Height is measured no further than the window's pixel height, so an overlong text is cut off
  // at the line limit. The border is added on both sides: a text of 200 by 30 with a border of 3
  // gives 206 by 36.
  lisp_object size = window_text_pixel_size(window, Qnil, Qnil, Qnil, make_fixnum(w->pixel_height), Qnil, Qnil);
  int border = FRAME_INTERNAL_BORDER_WIDTH(f);
  *width = int(XFIXNUM(Fcar(size))) + 2 * border;
  *height = int(XFIXNUM(Fcdr(size))) + 2 * border;
}

// The nil repeat argument makes the timer fire once. It is kept in tip_timer so that x_hide_tip or
// the next show can cancel it.
void start_tip_timer(lisp_object timeout) { tip_timer = call3(Qrun_at_time, timeout, Qnil, Qx_hide_tip); }

}  // namespace

DEFUN("x-show-tip", Fx_show_tip, Sx_show_tip, 1, 6, 0,
      "Show STRING in a tooltip window on the display of FRAME (nil: the\n"
      "selected frame) and hide it after TIMEOUT seconds (default\n"
      "`x-show-tooltip-timeout').  PARMS are frame parameters of the tooltip\n"
      "frame; its `left' and `top', or `right' and `bottom', place it.  Without\n"
      "them the tooltip goes DX (default 5) pixels right of and DY (default -10)\n"
      "below the pointer, kept on the pointer's monitor.  Return nil.")
(lisp_object string, lisp_object frame, lisp_object parms, lisp_object timeout, lisp_object dx, lisp_object dy) {
  // Making the frame and filling the buffer can raise this flag. It is put back at the end so that
  // a tooltip alone doesn't lead to a wider redisplay of the user's windows.
  int old_windows_or_buffers_changed = windows_or_buffers_changed;
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_redisplay, Qt);

  CHECK_STRING(string);
  // A blank stands in for empty text, so that there is something to lay out and measure.
  if (SCHARS(string) == 0) string = build_string(" ");
  struct frame *f = decode_window_system_frame(frame);
  // A nil FRAME becomes the actual frame object here, which the EQ test against tip_last_frame
  // below depends on.
  frame = make_lisp_frame(f);
  if (NILP(timeout)) timeout = Vx_show_tooltip_timeout;
  CHECK_FIXNAT(timeout);
  if (NILP(dx))
    dx = make_fixnum(5);
  else
    CHECK_FIXNUM(dx);
  if (NILP(dy))
    dy = make_fixnum(-10);
  else
    CHECK_FIXNUM(dy);
  tip_dx = dx;
  tip_dy = dy;

  if (FRAMEP(tip_frame) && FRAME_LIVE_P(XFRAME(tip_frame))) {
    struct frame *tip_f = XFRAME(tip_frame);
    // The string is compared with its text properties, so the same words in another face count as
    // a new tooltip. The frame itself may differ as long as it is on the same display. Size and
    // contents are then still right, and neither layout nor drawing is repeated.
    if (FRAME_VISIBLE_P(tip_f) && FRAMEP(tip_last_frame) && FRAME_LIVE_P(XFRAME(tip_last_frame)) &&
        FRAME_X_P(XFRAME(tip_last_frame)) && FRAME_DISPLAY_INFO(XFRAME(tip_last_frame)) == FRAME_DISPLAY_INFO(f) &&
        !NILP(Fequal_including_properties(string, tip_last_string)) && !NILP(Fequal(parms, tip_last_parms))) {
      // The same tooltip again: it only moves to the pointer.
      if (!NILP(tip_timer)) {
        call1(Qcancel_timer, tip_timer);
        tip_timer = Qnil;
      }
      int root_x, root_y;
      compute_tip_xy(tip_f, parms, dx, dy, tip_f->native_width, tip_f->native_height, &root_x, &root_y);
      block_input();
      XMoveWindow(FRAME_X_DISPLAY(tip_f), FRAME_X_WINDOW(tip_f), root_x, root_y);
      XFlush(FRAME_X_DISPLAY(tip_f));
      unblock_input();
      unbind_to(count, Qnil);
      start_tip_timer(timeout);
      return Qnil;
    }
    // A hidden frame is reused only for the same parent frame and equal parameters; otherwise it
    // is deleted and the liveness test below leads to a new one. Even when kept, the frame is
    // unmapped first and mapped again once it has its new text.
    if (tooltip_reuse_hidden_frame && EQ(frame, tip_last_frame))
      x_hide_tip(!same_tip_parameters(parms));
    else
      x_hide_tip(true);
  }

  tip_last_frame = frame;
  tip_last_string = string;
  // Remembered as the caller passed them, before the defaults are added below; with the defaults
  // included, the next identical call would not compare equal. The assignment also replaces the
  // list that same_tip_parameters has used up.
  tip_last_parms = parms;

  if (!FRAMEP(tip_frame) || !FRAME_LIVE_P(XFRAME(tip_frame))) {
    parms = add_default(parms, Qname, build_string("tooltip"));
    parms = add_default(parms, Qinternal_border_width, make_fixnum(3));
    parms = add_default(parms, Qborder_width, make_fixnum(1));
    parms = add_default(parms, Qborder_color, build_string("lightyellow"));
    parms = add_default(parms, Qbackground_color, build_string("lightyellow"));
    if (NILP(x_create_tip_frame(FRAME_DISPLAY_INFO(f), parms))) return unbind_to(count, Qnil);
  }

  struct frame *tip_f = XFRAME(tip_frame);
  // Must precede fill_tip_window, which leaves the tip buffer current; the unbind_to at the end
  // brings back the caller's buffer, also after an error.
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  int width, height;
  fill_tip_window(tip_f, string, &width, &height);

  int root_x, root_y;
  compute_tip_xy(tip_f, parms, dx, dy, width, height, &root_x, &root_y);
  Display *dpy = FRAME_X_DISPLAY(tip_f);
  block_input();
  // Place and size are set before mapping, so the window doesn't flash up at its old spot.
  // XMapRaised also puts it above its siblings.
  XMoveResizeWindow(dpy, FRAME_X_WINDOW(tip_f), root_x, root_y, unsigned(width), unsigned(height));
  XMapRaised(dpy, FRAME_X_WINDOW(tip_f));
  unblock_input();
  // No window manager stands between an override-redirect window and its mapping.
  make_frame_visible_1(tip_f, 1);

  frame_garbaged = true;
  fset_redisplay(tip_f);
  tip_f->garbaged = true;
  window *w = XWINDOW(tip_f->root_window);
  block_input();
  // Draws the layout left by fill_tip_window straight to the window, without waiting for the
  // normal redisplay cycle.
  w->needs_screen_update = true;
  update_single_window(w);
  if (redisplay_interface *rif = frame_rif(tip_f); rif && rif->flush_display) rif->flush_display(tip_f);
  XFlush(dpy);  // shown now, though redisplay is inhibited
  unblock_input();

  unbind_to(count, Qnil);
  windows_or_buffers_changed = old_windows_or_buffers_changed;
  // Started last, so the timeout counts from when the tooltip was drawn, and outside the bindings
  // made for showing it.
  start_tip_timer(timeout);
  return Qnil;
}

DEFUN("x-hide-tip", Fx_hide_tip, Sx_hide_tip, 0, 0, 0,
      "Hide the tooltip shown by `x-show-tip'; its frame is kept for the next\n"
      "one when `tooltip-reuse-hidden-frame' is non-nil, else deleted.  Return\n"
      "t when a tooltip was hidden or deleted, nil otherwise.")
() {
  return x_hide_tip(!tooltip_reuse_hidden_frame);
}

void syms_of_xfns_tip() {
  tip_frame = tip_timer = tip_last_frame = tip_last_string = tip_last_parms = Qnil;
  tip_dx = tip_dy = Qnil;
  tip_window = 0;
  // The collector doesn't look at C++ globals by itself; unregistered, the frame, timer and
  // strings held here could be freed while still in use.
  for (const lisp_object *p :
       {&tip_frame, &tip_timer, &tip_last_frame, &tip_last_string, &tip_last_parms, &tip_dx, &tip_dy})
    staticpro(p);
  DEFSYM(Qtooltip, "tooltip");
  DEFSYM(Qtip_frame, "tip_frame");
  DEFSYM(Qmono, "mono");
  DEFSYM(Qgrayscale, "grayscale");
  DEFSYM(Qcolor, "color");
  DEFSYM(Qgeometry, "geometry");
  DEFSYM(Qno_other_window, "no-other-window");
  DEFSYM(Qrun_at_time, "run-at-time");
  DEFSYM(Qcancel_timer, "cancel-timer");
  // The timer calls the hide command through this symbol, so its name has to match the one in the
  // DEFUN above.
  DEFSYM(Qx_hide_tip, "x-hide-tip");
  DEFSYM(Qassq_delete_all, "assq-delete-all");
  DEFSYM(Qface_set_after_frame_default, "face-set-after-frame-default");
  DEFSYM(Qleft_margin_width, "left-margin-width");
  DEFSYM(Qright_margin_width, "right-margin-width");
  DEFSYM(Qinhibit_read_only, "inhibit-read-only");
  DEFSYM(Qinhibit_modification_hooks, "inhibit-modification-hooks");
  DEFSYM(Qinhibit_point_motion_hooks, "inhibit-point-motion-hooks");
  DEFSYM(Qtruncate_lines, "truncate-lines");
  DEFSYM(Qinhibit_redisplay, "inhibit-redisplay");
  DEFSYM(Qinhibit_quit, "inhibit-quit");
}
