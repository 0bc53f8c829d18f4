// The frame widget class ReridFrame: an Xt Core widget holding an editor
// frame.  It turns toolkit geometry into whole character cells, tells the
// display engine of resizes and exposures, and keeps the shell's size hints
// on the frame's character grid.  It draws nothing itself.

#include "widget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <X11/ShellP.h>
#include <X11/StringDefs.h>

#include "alloc.h"
#include "dispnew.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "xdisp.h"
#include "xterm-display.h"
#include "xterm.h"

// Sizes pass both ways between toolkit pixels and character cells: one conversion strips the bars,
// fringes and borders and divides, the other multiplies and adds them back, and the geometry query
// and the shell's size hints are built on that pair. Initialize fills the widget from its frame,
// Realize creates the X window and its handlers, and later resizes and exposures are handed on to
// the frame. The frame pointer in the instance record links the two sides, so it has to be given
// as a resource when the widget is created. Creators must get the class through reridFrameClass,
// which sets the superclass first.
static frame *widget_frame(Widget w) { return reinterpret_cast<ReridFrameWidget>(w)->rerid.frame; }

// Xt calls the methods below; no non-local exit may leave through its
// frames.  Only the frame-size history's logging can signal there (running
// out of memory), and an entry missing from that record loses nothing.
static lisp_object drop_exit(nonlocal_exit, lisp_object) { return Qnil; }
template <typename Body>
static void from_toolkit(Body body) {
  // The captureless lambda converts to a plain function pointer, so the closure itself travels as
  // the void pointer; BODY is this call's own parameter and lives until the catch returns.
  internal_catch_all(
      [](void *arg) {
        (*static_cast<Body *>(arg))();
        return Qnil;
      },
      &body, drop_exit);
}

// --- Sizes -----------------------------------------------------------------------------------

static int vertical_scroll_bar_area(const frame *f) {
  // Zero without a bar, so both size conversions can use the result unconditionally.
  return f->vertical_scroll_bar_type != vertical_scroll_bar_none ? f->scroll_bar_width : 0;
}
static int horizontal_scroll_bar_area(const frame *f) { return f->horizontal_scroll_bars ? f->scroll_bar_height : 0; }

// A size too small for the borders and bars holds no character: never fewer than 0.
void pixel_to_char_size(Widget w, Dimension pixel_width, Dimension pixel_height, int *columns, int *lines) {
  frame *f = widget_frame(w);
  int border = FRAME_INTERNAL_BORDER_WIDTH(f);
  // Dimension is unsigned but promotes to int, so a window smaller than its decorations gives a
  // negative number here instead of wrapping, and the max below turns it into 0. Division drops a
  // partial cell: 665 pixels less a 16-pixel bar, two 8-pixel fringes and two 2-pixel borders
  // leave 629, which is 78 columns of 8. The divisor is held at 1 or more in case the cell size is
  // still 0.
  int width = pixel_width - vertical_scroll_bar_area(f) - f->left_fringe_width - f->right_fringe_width - 2 * border;
  int height = pixel_height - f->tool_bar_height - f->tab_bar_height - f->menu_bar_height -
               horizontal_scroll_bar_area(f) - 2 * border;
  *columns = std::max(0, width / std::max(1, f->column_width));
  *lines = std::max(0, height / std::max(1, f->line_height));
}

// The tool bar counts wherever it is, as in pixel_to_char_size, so that a
// size converted there and back is kept.  Xt dimensions are 16 bits.
void char_to_pixel_size(Widget w, int columns, int lines, Dimension *pixel_width, Dimension *pixel_height) {
  frame *f = widget_frame(w);
  // 64-bit arithmetic keeps a huge column or line count from overflowing before the clamp: 9000
  // columns of 8 pixels make 72000, which is stored as 65535 and not as its low 16 bits.
  int64_t border = FRAME_INTERNAL_BORDER_WIDTH(f);
  int64_t width = int64_t(columns) * f->column_width + vertical_scroll_bar_area(f) + f->left_fringe_width +
                  f->right_fringe_width + 2 * border;
  int64_t height = int64_t(lines) * f->line_height + f->menu_bar_height + f->tab_bar_height + f->tool_bar_height +
                   horizontal_scroll_bar_area(f) + 2 * border;
  *pixel_width = Dimension(std::clamp<int64_t>(width, 0, 65535));
  *pixel_height = Dimension(std::clamp<int64_t>(height, 0, 65535));
}

static void round_size_to_char(Widget w, Dimension in_width, Dimension in_height, Dimension *out_width,
                               Dimension *out_height) {
  int columns, lines;
  // Rounds down to whole cells: with 36 pixels of decorations and 8-pixel columns, 665 becomes 78
  // columns and then 660. A size below the decorations grows instead: 20 gives 0 columns and comes
  // back as 36.
  pixel_to_char_size(w, in_width, in_height, &columns, &lines);
  char_to_pixel_size(w, columns, lines, out_width, out_height);
}

// --- Size hints --------------------------------------------------------------------------------

static Widget wm_shell_of(Widget w) {
  // The search starts at the parent and may find no window manager shell; callers then leave the
  // hints alone.
  for (Widget p = XtParent(w); p; p = XtParent(p))
    if (XtIsWMShell(p)) return p;
  return nullptr;
}

using shell_size_hints = decltype(WMShellPart::size_hints);
static bool same_size_hints(const shell_size_hints &a, const shell_size_hints &b) {
  return a.flags == b.flags && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.min_width == b.min_width && a.min_height == b.min_height && a.max_width == b.max_width &&
         a.max_height == b.max_height && a.width_inc == b.width_inc && a.height_inc == b.height_inc &&
         a.min_aspect.x == b.min_aspect.x && a.min_aspect.y == b.min_aspect.y;
}

// The base size is what the shell adds around the text area; the minimum is
// the same, so no size below one without characters is offered.
static bool update_wm_hints(Widget shell, Widget w) {
  frame *f = widget_frame(w);
  int columns, lines;
  Dimension rounded_width, rounded_height;
  pixel_to_char_size(w, w->core.width, w->core.height, &columns, &lines);
  char_to_pixel_size(w, columns, lines, &rounded_width, &rounded_height);
  int cw = f->column_width, ch = f->line_height;
  // Uses the rounded width, so that leftover pixels do not creep into the base. With shell and
  // widget both 665 wide and 8-pixel columns, 78 columns round to 660, and the base is 0 + (660 -
  // 624) = 36, the decorations alone.
  int base_width = shell->core.width - w->core.width + (rounded_width - columns * cw);
  int base_height = shell->core.height - w->core.height + (rounded_height - lines * ch);
  // An increment of 1 lets the window manager offer any pixel size; otherwise it steps by whole
  // cells.
  int width_inc = frame_resize_pixelwise ? 1 : cw, height_inc = frame_resize_pixelwise ? 1 : ch;
  // A copy, taken first because XtVaSetValues changes the shell's record in place. The structure
  // has no base size, but the minimum is set to the same values, so a changed base still shows in
  // the comparison.
  shell_size_hints before = reinterpret_cast<WMShellWidget>(shell)->wm.size_hints;
  XtVaSetValues(shell, XtNbaseWidth, base_width, XtNbaseHeight, base_height, XtNwidthInc, width_inc, XtNheightInc,
                height_inc, XtNminWidth, base_width, XtNminHeight, base_height, nullptr);
  return !same_size_hints(before, reinterpret_cast<WMShellWidget>(shell)->wm.size_hints);
}

// True if the hints changed; the resize and realize methods ignore that result.
bool widget_update_wm_size_hints(Widget shell, Widget w) { return update_wm_hints(shell, w); }

void widget_store_internal_border(Widget w) {
  // ReridFrameResize copies this field back into the frame, so a border width changed on the frame
  // must be stored here before the next resize, or the old width returns.
  reinterpret_cast<ReridFrameWidget>(w)->rerid.internal_border_width = widget_frame(w)->internal_border_width;
}

static void log_sizes(frame *f, const char *what, Widget w) {
  // Puts the frame's current size, the widget's size and the frame's new_width and new_height side
  // by side in one history entry.
  frame_size_history_extra(f, build_string(what), f->native_width, f->native_height, w->core.width,
                           w->core.height, f->new_width, f->new_height);
}

// --- Methods -----------------------------------------------------------------------------------

static void ReridFrameInitialize(Widget request, Widget new_widget, ArgList, Cardinal *) {
  (void)request;
  auto *ew = reinterpret_cast<ReridFrameWidget>(new_widget);
  frame *f = ew->rerid.frame;
  // The frame resource defaults to null. An Xt initialize method returns nothing and so cannot
  // refuse the widget, hence the exit.
  if (!f) {
    std::fputs("can't create an rerid frame widget without a frame\n", stderr);
    std::exit(1);
  }
  // May be null, in which case the menu bar height and the border and cursor colours count as 0.
  // Xt has already filled in the resources by now, so the frame's values replace their defaults.
  x_frame_output *output = FRAME_X_OUTPUT(f);
  ew->core.width = Dimension(f->native_width);
  ew->core.height = Dimension(f->native_height - (output ? output->menu_bar_height : 0));
  ew->core.background_pixel = f->background_pixel;
  ew->core.border_pixel = output ? output->border_pixel : 0;
  ew->rerid.foreground_pixel = f->foreground_pixel;
  ew->rerid.cursor_color = output ? output->cursor_pixel : 0;
  ew->rerid.internal_border_width = f->internal_border_width;
  from_toolkit([&] { log_sizes(f, "update_from_various_frame_slots", new_widget); });
  // The height logged just above leaves out the output's menu bar; the widget ends up with the
  // full native size set here.
  ew->core.width = Dimension(f->native_width);
  ew->core.height = Dimension(f->native_height);
  from_toolkit([&] { log_sizes(f, "set_frame_size", new_widget); });
}

static void ReridFrameResize(Widget w) {
  frame *f = widget_frame(w);
  if (!f || !FRAME_LIVE_P(f)) return;
  from_toolkit([&] {
    log_sizes(f, "ReridFrameResize", w);
    change_frame_size(f, w->core.width, w->core.height, false, true, false);
    // Runs after change_frame_size, so the hints are computed from the frame as the resize left
    // it.
    if (Widget shell = wm_shell_of(w)) update_wm_hints(shell, w);
    f->internal_border_width = reinterpret_cast<ReridFrameWidget>(w)->rerid.internal_border_width;
    cancel_mouse_face(f);
  });
}

// A resize of the window that did not come through Xt.
static void resize_cb(Widget w, XtPointer, XEvent *, Boolean *) { ReridFrameResize(w); }
// Ignores its events; only its registration counts, for the mask that comes with it.
static void keep_selected_cb(Widget, XtPointer, XEvent *, Boolean *) {}

constexpr long frame_event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                                  LeaveWindowMask | PointerMotionMask | ExposureMask | VisibilityChangeMask |
                                  StructureNotifyMask | SubstructureNotifyMask | FocusChangeMask |
                                  PropertyChangeMask;
// Pins the sum of the bits, so an edit to the list above does not compile until this number is
// changed as well.
static_assert(frame_event_mask == 7045245);

static void ReridFrameRealize(Widget w, XtValueMask *mask, XSetWindowAttributes *attributes) {
  // X reads event_mask only if CWEventMask is set in the value mask, so the two go together.
  attributes->event_mask = frame_event_mask;
  *mask |= CWEventMask;
  XtCreateWindow(w, InputOutput, static_cast<Visual *>(CopyFromParent), *mask, attributes);
  // A raw handler adds nothing to the event selection and relies on the mask set above. It runs
  // for other structure events too, such as mapping, and takes the size from the widget, not from
  // the event.
  XtAddRawEventHandler(w, StructureNotifyMask, False, resize_cb, nullptr);
  // Xt selects only what its handlers ask for whenever one is added
  // (the Athena shell adds some): this one keeps the whole mask selected.
  XtAddEventHandler(w, frame_event_mask, False, keep_selected_cb, nullptr);
  frame *f = widget_frame(w);
  from_toolkit([&] { frame_size_history_plain(f, build_string("ReridFrameRealize")); });
  if (Widget shell = wm_shell_of(w)) update_wm_hints(shell, w);
}

// The widget only points to its frame, which is not freed here.
static void ReridFrameDestroy(Widget) {}

static void ReridFrameExpose(Widget w, XEvent *event, Region) {
  frame *f = widget_frame(w);
  // The type is tested before xexpose is read, since XEvent is a union.
  if (!f || !FRAME_LIVE_P(f) || event->type != Expose) return;
  const XExposeEvent &e = event->xexpose;
  from_toolkit([&] {
    // The class asks for uncompressed exposures, so each event brings its own rectangle and the
    // Region argument is not needed.
    expose_frame(f, e.x, e.y, e.width, e.height);
    if (redisplay_interface *rif = frame_rif(f); rif && rif->flush_display) rif->flush_display(f);
  });
}

static XtGeometryResult ReridFrameQueryGeometry(Widget w, XtWidgetGeometry *request, XtWidgetGeometry *reply) {
  reply->request_mode = 0;
  // Position, border and stacking requests are masked out and so are accepted as they come.
  XtGeometryMask asked = request->request_mode & (CWWidth | CWHeight);
  if (asked && !frame_resize_pixelwise) {
    // A dimension that was not asked for takes the current size, just so that both can be rounded
    // together; it never enters the reply.
    Dimension width = asked & CWWidth ? request->width : w->core.width;
    Dimension height = asked & CWHeight ? request->height : w->core.height;
    Dimension rounded_width, rounded_height;
    round_size_to_char(w, width, height, &rounded_width, &rounded_height);
    // Only a dimension that rounding changed is offered back. If 665 rounds to 660, the answer is
    // XtGeometryAlmost with 660; asking for 660 then gets XtGeometryYes.
    if ((asked & CWWidth) && rounded_width != request->width) {
      reply->request_mode |= CWWidth;
      reply->width = rounded_width;
    }
    if ((asked & CWHeight) && rounded_height != request->height) {
      reply->request_mode |= CWHeight;
      reply->height = rounded_height;
    }
  }
  return reply->request_mode ? XtGeometryAlmost : XtGeometryYes;
}

void ReridFrameSetCharSize(Widget w, int columns, int lines) {
  frame *f = widget_frame(w);
  frame_size_history_extra(f, build_string("ReridFrameSetCharSize"), f->native_width, f->native_height, columns,
                           lines, f->new_width, f->new_height);
  // If either dimension is inhibited, neither is changed.
  if (frame_inhibit_resize(f, true, Qfont) || frame_inhibit_resize(f, false, Qfont)) return;
  // The size passed on is that of the text area alone: 80 columns of 8 pixels give 640, with no
  // bars or borders added here.
  x_set_window_size(f, false, columns * f->column_width, lines * f->line_height);
}

// --- The class ---------------------------------------------------------------------------------

static XtPointer immediate(long value) { return reinterpret_cast<XtPointer>(value); }
static XtPointer text(const char *value) { return const_cast<char *>(value); }
// Size and offset come from the same field, so they follow the structure when it changes; the
// field's type must still match the resource type named beside it, because Xt writes that many
// bytes there.
#define RES(name, cls, type, field, default_type, default_value)                                                \
  {                                                                                                              \
    const_cast<char *>(name), const_cast<char *>(cls), const_cast<char *>(type), sizeof(ReridFramePart::field), \
        XtOffsetOf(ReridFrameRec, rerid.field), const_cast<char *>(default_type), default_value                 \
  }
// The size, colour and border defaults matter little to a finished widget: ReridFrameInitialize
// overwrites foreground, cursor colour and internal border width from the frame.
static XtResource resources[] = {
    RES(XtNgeometry, XtCGeometry, XtRString, geometry, XtRString, nullptr),
    RES(XtNiconic, XtCIconic, XtRBoolean, iconic, XtRImmediate, immediate(False)),
    RES(XtNreridFrame, XtCReridFrame, XtRPointer, frame, XtRImmediate, nullptr),
    RES(XtNminibuffer, XtCMinibuffer, XtRInt, minibuffer, XtRImmediate, immediate(0)),
    RES(XtNunsplittable, XtCUnsplittable, XtRBoolean, unsplittable, XtRImmediate, immediate(False)),
    RES(XtNinternalBorderWidth, XtCInternalBorderWidth, XtRInt, internal_border_width, XtRImmediate, immediate(4)),
    RES(XtNinterline, XtCInterline, XtRInt, interline, XtRImmediate, immediate(0)),
    RES(XtNforeground, XtCForeground, XtRPixel, foreground_pixel, XtRString, text("XtDefaultForeground")),
    RES(XtNcursorColor, XtCForeground, XtRPixel, cursor_color, XtRString, text("XtDefaultForeground")),
    RES(XtNbarCursor, XtCBarCursor, XtRBoolean, bar_cursor, XtRImmediate, immediate(False)),
    RES(XtNvisualBell, XtCVisualBell, XtRBoolean, visual_bell, XtRImmediate, immediate(False)),
    RES(XtNbellVolume, XtCBellVolume, XtRInt, bell_volume, XtRImmediate, immediate(0)),
};
#undef RES

// The initializers are positional and must keep the order of Xt's CoreClassPart; the labels are
// only comments. With set_values null, XtSetValues stores new resource values without any further
// action by this class.
ReridFrameClassRec reridFrameClassRec = {
    {
        /* superclass */ nullptr,  // the Core class, stored by reridFrameClass
        /* class_name */ const_cast<char *>("ReridFrame"),
        /* widget_size */ sizeof(ReridFrameRec),
        /* class_initialize */ nullptr,
        /* class_part_initialize */ nullptr,
        /* class_inited */ False,
        /* initialize */ ReridFrameInitialize,
        /* initialize_hook */ nullptr,
        /* realize */ ReridFrameRealize,
        /* actions */ nullptr,
        /* num_actions */ 0,
        /* resources */ resources,
        /* num_resources */ XtNumber(resources),
        /* xrm_class */ NULLQUARK,
        /* compress_motion */ True,
        /* compress_exposure */ XtExposeNoCompress,
        /* compress_enterleave */ True,
        /* visible_interest */ False,
        /* destroy */ ReridFrameDestroy,
        /* resize */ ReridFrameResize,
        /* expose */ ReridFrameExpose,
        /* set_values */ nullptr,
        /* set_values_hook */ nullptr,
        /* set_values_almost */ XtInheritSetValuesAlmost,
        /* get_values_hook */ nullptr,
        /* accept_focus */ XtInheritAcceptFocus,
        /* version */ XtVersion,
        /* callback_private */ nullptr,
        /* tm_table */ nullptr,
        /* query_geometry */ ReridFrameQueryGeometry,
        /* display_accelerator */ XtInheritDisplayAccelerator,
        /* extension */ nullptr,
    },
    {0},
};

WidgetClass reridFrameClass() {
  // Must be stored before Xt initializes the class, which happens when the first widget is
  // created. Later calls store the same address again, so repeating them changes nothing.
  reridFrameClassRec.core_class.superclass = &widgetClassRec;
  return reinterpret_cast<WidgetClass>(&reridFrameClassRec);
}
