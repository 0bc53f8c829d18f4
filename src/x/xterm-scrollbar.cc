// Toolkit scroll bars: Athena Scrollbar widgets for the windows of X frames,
// kept in step with their windows by redisplay's hooks, and their callbacks
// turned into scroll-bar messages that the event loop makes input events of.
// Owns the scroll-bar records, the interaction state and the toolkit timer.

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Scrollbar.h>

#include "xterm-display.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "alloc.h"
#include "atimer.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "window.h"
#include "xdisp.h"
#include "xfns.h"

// Each window keeps at most one vertical and one horizontal Scrollbar widget, created on the first
// call that places it and then moved, resized and given a new thumb by later calls. A redisplay
// pass condemns a frame's bars, redeems those whose windows still want them and then judges, which
// destroys the rest. Going the other way, the widget callbacks queue the bar's window and send the
// frame a client message that carries part, portion and whole. Drag state in the bar record links
// the two paths: it holds the vertical thumb still until the end-of-scroll hook clears it. A
// repeating timer keeps Xt's timeouts running during the interaction.
lisp_object window_being_scrolled;
// Set with each message sent and cleared by end_scroll; while true it keeps x_process_timeouts
// rearming itself.
bool toolkit_scroll_bar_interaction;

namespace {

// Scroll-bar parts as events carry them.
enum {
  // These numbers travel in the client message's third long and end up in the input event's part
  // field, so renumbering them changes what readers of the event see.
  part_above_handle = 1,
  part_handle = 2,
  part_below_handle = 3,
  part_up = 4,
  part_down = 5,
  part_end_scroll = 8,
  // Goes with a click distance as portion and the bar's length as whole; the portion is negative
  // when the distance is.
  part_ratio = 9,
  part_before_handle = 10,
  part_horizontal_handle = 11,
  part_after_handle = 12,
  part_left = 13,
  part_right = 14,
};

// What the Scrollbar widget in use is like: it scrolls by arrows near its
// ends, and it lets the pointer pick the thumb's top.
bool xaw3d_arrow_scroll, xaw3d_pick_top;
// Zero means the hook is not installed yet; create_toolkit_scroll_bar tests this so that each hook
// is added once, not once per bar.
XtActionHookId action_hook_id, horizontal_action_hook_id;
bool x_timeout_atimer_activated_flag;

// The record keeps the X window rather than the widget, so this lookup works only once the widget
// is realized, and callers that may meet a destroyed one must check for null.
Widget bar_widget(const frame *f, const scroll_bar *bar) {
  return XtWindowToWidget(FRAME_X_DISPLAY(f), bar->x_window);
}

frame *bar_frame(const scroll_bar *bar) { return XFRAME(XWINDOW(bar->window)->frame); }

// Whether W has a vertical bar, and whether on the right.
bool wants_vertical_bar(const window *w, bool *right) {
  // A window type of t defers to the frame's setting, while left or right overrides it. RIGHT is
  // written before any return, so it means something only when the result is true.
  const frame *f = XFRAME(w->frame);
  lisp_object type = w->vertical_scroll_bar_type;
  *right = EQ(type, Qright) || (EQ(type, Qt) && f->vertical_scroll_bar_type == vertical_scroll_bar_right);
  if (w->is_pseudo_window) return false;
  return EQ(type, Qleft) || EQ(type, Qright) || (EQ(type, Qt) && f->vertical_scroll_bar_type != vertical_scroll_bar_none);
}

bool wants_horizontal_bar(const window *w) {
  if (w->is_pseudo_window) return false;
  lisp_object type = w->horizontal_scroll_bar_type;
  // A minibuffer window gets a bar only when it asks for one explicitly; for it, t does not fall
  // back to the frame's setting.
  if (w->is_mini_window) return EQ(type, Qbottom);
  return EQ(type, Qbottom) || (EQ(type, Qt) && XFRAME(w->frame)->horizontal_scroll_bars);
}

// Xt calls back through its own frames: nothing may leave them by a signal.
lisp_object drop_exit(nonlocal_exit, lisp_object) { return Qnil; }
template <typename Body>
void from_toolkit(Body body) {
  // A lambda without captures converts to the plain function pointer wanted here, so the body
  // itself travels by address through the void pointer.
  internal_catch_all(
      [](void *arg) {
        (*static_cast<Body *>(arg))();
        return Qnil;
      },
      &body, drop_exit);
}

// Both callbacks: the bar is under interaction, with its last part noted.
void note_callback(scroll_bar *bar, int part, int portion, int whole, int dragging) {
  // A DRAGGING of -1 means no drag; a jump passes its portion instead. Both fields are read later
  // by set_vertical_thumb to decide whether the window or the drag places the thumb.
  window_being_scrolled = bar->window;
  bar->dragging = dragging;
  bar->last_seen_part = part;
  x_send_scroll_bar_event(bar->window, part, portion, whole, bar->horizontal);
}

// scrollProc: CALL_DATA is the signed distance in pixels of a click.
void xaw_scroll_callback(Widget widget, XtPointer client_data, XtPointer call_data) {
  auto *bar = static_cast<scroll_bar *>(client_data);
  // The pointer argument is itself the number, not an address, so it is converted and never
  // dereferenced.
  int distance = int(reinterpret_cast<intptr_t>(call_data));
  Dimension size = 0;
  block_input();
  XtVaGetValues(widget, bar->horizontal ? XtNwidth : XtNheight, &size, nullptr);
  unblock_input();
  int part = x_scroll_bar_scroll_part(distance, size, xaw3d_arrow_scroll, bar->horizontal);
  note_callback(bar, part, distance, size, -1);
}

// jumpProc: CALL_DATA points at the thumb's new top as a fraction.
void xaw_jump_callback(Widget widget, XtPointer client_data, XtPointer call_data) {
  auto *bar = static_cast<scroll_bar *>(client_data);
  // Unlike scrollProc, this callback receives the address of a float, so it must be dereferenced.
  float top = *static_cast<float *>(call_data);
  float shown = 1;
  Dimension size = 1;
  block_input();
  XtVaGetValues(widget, XtNshown, &shown, bar->horizontal ? XtNwidth : XtNheight, &size, nullptr);
  unblock_input();
  int part, portion, whole;
  if (!bar->horizontal) {
    // The fraction is scaled to a fixed whole, not to buffer size: a top of 0.5 gives portion
    // 5000000. With shown 0.25 on a bar 200 pixels high, a top of 0.75 is within 1/200 of the end
    // and is reported as part_down. A thumb that fills the bar gives portion 0.
    whole = 10000000;
    portion = shown < 1 ? int(top * float(whole)) : 0;
    // At the bottom: the thumb may not shrink to show the end, so say so.
    part = shown < 1 && std::fabs(top + shown - 1) < 1.0 / (size ? size : 1) ? part_down : part_handle;
  } else {
    part = part_horizontal_handle;
    if (shown < 1) {
      // The furthest start is the whole less the part shown. With bar->whole 100 and shown 0.25,
      // whole becomes 75; a top of 0.5 gives portion 50, and a top of 0.9 gives 90, cut to 75.
      whole = int(float(bar->whole) - shown * float(bar->whole));
      portion = int(top * float(bar->whole));
      if (portion > whole) portion = whole;
    } else {
      whole = bar->whole;
      portion = 0;
    }
  }
  note_callback(bar, part, portion, whole, portion);
}

// Reading a Scrollbar's orientation tells the two action hooks apart: each
// ends only the interaction of its own kind of bar.
bool widget_horizontal_p(Widget widget) {
  // XtVaGetValues writes into a variable of the resource's own type, and this starting value
  // stands if the widget has no such resource.
  XtOrientation orientation = XtorientVertical;
  XtVaGetValues(widget, XtNorientation, &orientation, nullptr);
  return orientation == XtorientHorizontal;
}

void end_scroll(Widget widget, String action_name, bool horizontal) {
  // Xt runs action hooks for every action in the application context, whatever the widget, so
  // anything but EndScroll on a Scrollbar has to be turned away first.
  if (!XtIsSubclass(widget, scrollbarWidgetClass) || strcmp(action_name, "EndScroll") != 0) return;
  if (!WINDOW_LIVE_P(window_being_scrolled) || widget_horizontal_p(widget) != horizontal) return;
  // Sent while window_being_scrolled still names the window. Sending also sets
  // toolkit_scroll_bar_interaction, so the flag can be cleared only afterwards, at the end of this
  // function.
  x_send_scroll_bar_event(window_being_scrolled, part_end_scroll, 0, 0, horizontal);
  window *w = XWINDOW(window_being_scrolled);
  lisp_object bar = horizontal ? w->horizontal_scroll_bar : w->vertical_scroll_bar;
  if (!NILP(bar)) {
    scroll_bar *b = XSCROLL_BAR(bar);
    // Dragging must be back at -1 before the bar is set again, or set_vertical_thumb would keep
    // the thumb where the drag left it.
    if (b->dragging != -1) {
      // The thumb left where the drag put it goes back to what the window shows.
      b->dragging = -1;
      from_toolkit([w, horizontal] { horizontal ? set_horizontal_scroll_bar(w) : set_vertical_scroll_bar(w); });
    }
    b->last_seen_part = 0;
  }
  window_being_scrolled = Qnil;
  toolkit_scroll_bar_interaction = false;
}

void xt_action_hook(Widget widget, XtPointer, String action_name, XEvent *, String *, Cardinal *) {
  end_scroll(widget, action_name, false);
}

void xt_horizontal_action_hook(Widget widget, XtPointer, String action_name, XEvent *, String *, Cardinal *) {
  end_scroll(widget, action_name, true);
}

// A shadow of F's bars FACTOR lighter than their background; -1 when none.
unsigned long shadow_pixel(frame *f, unsigned long background, double factor, int delta) {
  // The colour allocator takes the pixel by address and replaces it, so it starts out as the
  // background to be lightened or darkened.
  unsigned long pixel = background;
  if (!x_alloc_lighter_color(f, FRAME_X_DISPLAY(f), FRAME_X_COLORMAP(f), &pixel, factor, delta))
    return static_cast<unsigned long>(-1);
  return pixel;
}

void create_toolkit_scroll_bar(frame *f, scroll_bar *bar, bool horizontal) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  const unsigned long unset = static_cast<unsigned long>(-1);
  block_input();
  // Room for eight arguments; the code below fills at most six. Raise the size when adding more,
  // since nothing checks the bound.
  Arg av[8];
  Cardinal ac = 0;
  // Keeps Xt from mapping the window by itself; x_scroll_bar_create maps it once it has its place
  // and size.
  XtSetArg(av[ac], XtNmappedWhenManaged, False), ac++;
  XtSetArg(av[ac], XtNorientation, horizontal ? XtorientHorizontal : XtorientVertical), ac++;
  if (out->scroll_bar_foreground_pixel != unset)
    XtSetArg(av[ac], XtNforeground, out->scroll_bar_foreground_pixel), ac++;
  if (out->scroll_bar_background_pixel != unset) {
    unsigned long background = out->scroll_bar_background_pixel;
    XtSetArg(av[ac], XtNbackground, background), ac++;
    // The shadows are derived from the background once and stored in the frame's output data, so
    // later bars reuse them. A failed allocation leaves the field unset, the resource is then not
    // passed, and the next bar tries again.
    if (out->scroll_bar_top_shadow_pixel == unset)
      out->scroll_bar_top_shadow_pixel = shadow_pixel(f, background, 1.2, 0x8000);
    if (out->scroll_bar_bottom_shadow_pixel == unset)
      out->scroll_bar_bottom_shadow_pixel = shadow_pixel(f, background, 0.6, 0x4000);
  }
  if (out->scroll_bar_top_shadow_pixel != unset)
    XtSetArg(av[ac], const_cast<char *>("topShadowPixel"), out->scroll_bar_top_shadow_pixel), ac++;
  if (out->scroll_bar_bottom_shadow_pixel != unset)
    XtSetArg(av[ac], const_cast<char *>("bottomShadowPixel"), out->scroll_bar_bottom_shadow_pixel), ac++;
  Widget widget = XtCreateWidget(horizontal ? "horizontalScrollBar" : "verticalScrollBar", scrollbarWidgetClass,
                                 out->frame_widget, av, ac);

  // A widget without the arrow cursors scrolls by arrows at its ends.
  const Cursor marker = ~Cursor(0);
  // XtVaGetValues leaves a variable untouched when the widget class lacks the resource, so a value
  // still equal to the marker shows that there is no such cursor.
  Cursor cursor = marker;
  Boolean pick_top = False;
  XtVaGetValues(widget, XtNscrollVCursor, &cursor, "pickTop", &pick_top, nullptr);
  xaw3d_pick_top = pick_top;
  // The flag is shared by all bars and stays true once set.
  if (xaw3d_arrow_scroll || cursor == marker) {
    xaw3d_arrow_scroll = true;
    XtVaSetValues(widget, "cursorName", "top_left_arrow", nullptr);
  }

  XtAddCallback(widget, XtNjumpProc, xaw_jump_callback, bar);
  XtAddCallback(widget, XtNscrollProc, xaw_scroll_callback, bar);
  // The window exists only after this call, and XtWindow below needs it.
  XtRealizeWidget(widget);
  XtAppContext app = XtWidgetToApplicationContext(widget);
  if (horizontal && !horizontal_action_hook_id)
    horizontal_action_hook_id = XtAppAddActionHook(app, xt_horizontal_action_hook, nullptr);
  if (!horizontal && !action_hook_id) action_hook_id = XtAppAddActionHook(app, xt_action_hook, nullptr);
  bar->x_window = XtWindow(widget);
  // Window tools then tell the bars apart from the frame's other windows.
  XStoreName(FRAME_X_DISPLAY(f), bar->x_window, XtName(widget));
  // A placeholder until XTset_horizontal_scroll_bar stores the real size; the horizontal jump
  // callback multiplies by it.
  bar->whole = 1;
  bar->horizontal = horizontal;
  unblock_input();
}

// Take BAR out of whichever list of F it is on and push it on the live list.
void relink_live(frame *f, lisp_object barobj) {
  scroll_bar *bar = XSCROLL_BAR(barobj);
  // Without a predecessor the bar must head one of the two lists. With one, the unlinking is the
  // same on either list: redeeming B from condemned A, B, C joins A to C and leaves B at the head
  // of the live list.
  if (NILP(bar->prev)) {
    if (EQ(f->scroll_bars, barobj)) return;  // already the live head
    if (!EQ(f->condemned_scroll_bars, barobj)) rerid_abort(__FILE__, __LINE__, "a scroll bar on neither list");
    f->condemned_scroll_bars = bar->next;
  } else {
    XSCROLL_BAR(bar->prev)->next = bar->next;
  }
  if (!NILP(bar->next)) XSCROLL_BAR(bar->next)->prev = bar->prev;
  bar->next = f->scroll_bars;
  bar->prev = Qnil;
  if (!NILP(bar->next)) XSCROLL_BAR(bar->next)->prev = barobj;
  f->scroll_bars = barobj;
}

// Give BAR a new place when it moved or changed size, clearing the frame
// under CLEAR_X .. CLEAR_WIDTH first.  The server takes no empty window, so
// a bar of either kind that lost its height keeps one pixel.
void reconfigure(frame *f, scroll_bar *bar, int top, int left, int width, int height, int clear_x,
                 int clear_width) {
  block_input();
  // Unchanged geometry costs neither a clear nor a request to the server.
  if (bar->left != left || bar->top != top || bar->width != width || bar->height != height) {
    if (clear_width > 0 && height > 0) x_clear_area(f, clear_x, top, clear_width, height);
    XtConfigureWidget(bar_widget(f, bar), Position(left), Position(top), Dimension(width),
                      Dimension(height > 0 ? height : 1), 0);
    // The height asked for is stored, not the one pixel substituted for zero, so a repeated call
    // with height 0 compares equal and does nothing.
    bar->left = left, bar->top = top, bar->width = width, bar->height = height;
  }
  unblock_input();
}

void set_vertical_thumb(frame *f, scroll_bar *bar, int portion, int whole, int position) {
  Widget widget = bar_widget(f, bar);
  // An empty whole leaves these values, a thumb that fills the bar, and avoids dividing by zero.
  float top = 0, shown = 1;
  if (whole != 0) {
    top = float(position) / float(whole);
    shown = float(portion) / float(whole);
  }
  block_input();
  float old_top = 0, old_shown = 0;
  Dimension height = 1;
  XtVaGetValues(widget, XtNtopOfThumb, &old_top, XtNshown, &old_shown, XtNheight, &height, nullptr);
  // The window decides the thumb's top when there is no drag, and also when the drag has reached
  // the end.
  if (bar->dragging == -1 || bar->last_seen_part == part_down) {
    if (top < 0) top = 0;
    if (top > 1) top = 0.99f;
  } else {
    top = old_top;  // the drag owns the thumb's place
  }
  if (top > 0.99f) top = 0.99f;
  // Two pixels stay free below the thumb, and the thumb never vanishes.
  float limit = 1 - top - 2.0f / float(height ? height : 1);
  // The limit comes before the minimum because it can go negative. On a bar 200 pixels high, top
  // 0.6 and shown 0.5 give a limit of 0.39, so shown becomes 0.39; at top 0.99 and height 100 the
  // limit is about -0.01 and the next line raises shown to 0.01.
  if (shown > limit) shown = limit;
  if (shown < 0.01f) shown = 0.01f;
  if (top != old_top || shown != old_shown) {
    // During a drag the thumb may shrink but not grow, unless the widget lets the pointer pick its
    // top.
    if (bar->dragging != -1 && !xaw3d_pick_top && shown > old_shown) shown = old_shown;
    XawScrollbarSetThumb(widget, top, shown);
  }
  unblock_input();
}

}  // namespace

// Sorts a click by its distance. On a bar 400 pixels long the threshold is 20: with arrows, -15 is
// an up arrow, while -100 is a ratio, and 400 or more pages down. Zero counts as positive, so with
// arrows it means down or right. Without arrows every distance shorter than the bar is a ratio.
int x_scroll_bar_scroll_part(int distance, int size, bool arrows, bool horizontal) {
  int magnitude = std::abs(distance);
  if (magnitude >= size)
    return distance < 0 ? (horizontal ? part_before_handle : part_above_handle)
                        : (horizontal ? part_after_handle : part_below_handle);
  int threshold = size <= 99 ? 5 : size / 20;
  if (arrows && magnitude <= threshold)
    return distance < 0 ? (horizontal ? part_left : part_up) : (horizontal ? part_right : part_down);
  return part_ratio;
}

// TYPE 2 accepts either kind, 1 horizontal bars and any other value vertical ones. Condemned bars
// are searched too, since they keep their windows until they are judged. Returns null for None or
// when nothing matches.
scroll_bar *x_window_to_scroll_bar(Display *display, Window window_id, int type) {
  if (window_id == None) return nullptr;
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) {
    frame *f = XFRAME(fr);
    if (!FRAME_LIVE_P(f) || !FRAME_X_P(f) || !f->output_data || FRAME_X_DISPLAY(f) != display) continue;
    for (lisp_object list : {f->scroll_bars, f->condemned_scroll_bars})
      for (lisp_object b = list; !NILP(b); b = XSCROLL_BAR(b)->next) {
        scroll_bar *bar = XSCROLL_BAR(b);
        if (bar->x_window == window_id && (type == 2 || bar->horizontal == (type == 1))) return bar;
      }
  }
  return nullptr;
}

// Builds the record and its widget and pushes the bar on the live list. It does not touch the
// window's own scroll-bar slot; the two callers here store the result there.
scroll_bar *x_scroll_bar_create(window *w, int top, int left, int width, int height, bool horizontal) {
  frame *f = XFRAME(w->frame);
  auto *bar = ALLOCATE_ZEROED_PSEUDOVECTOR(scroll_bar, x_window, PVEC_OTHER);
  lisp_object barobj = make_lisp_scroll_bar(bar);
  bar->window = make_lisp_window(w);
  bar->next = bar->prev = Qnil;
  block_input();
  create_toolkit_scroll_bar(f, bar, horizontal);
  bar->top = top, bar->left = left, bar->width = width, bar->height = height;
  bar->start = bar->end = 0;
  bar->dragging = -1;
  bar->last_seen_part = 0;
  bar->next = f->scroll_bars;
  if (!NILP(bar->next)) XSCROLL_BAR(bar->next)->prev = barobj;
  f->scroll_bars = barobj;
  // Placed before it is mapped, so the bar does not show up first at the widget's initial
  // geometry. As in reconfigure, a height of zero becomes one pixel.
  XtConfigureWidget(bar_widget(f, bar), Position(left), Position(top), Dimension(width),
                    Dimension(height > 0 ? height : 1), 0);
  // Mapped and lowered, so that child frames stay above it.
  XMapWindow(FRAME_X_DISPLAY(f), bar->x_window);
  XLowerWindow(FRAME_X_DISPLAY(f), bar->x_window);
  unblock_input();
  return bar;
}

// Destroys the widget and empties the window's slot, but leaves the list links alone. The caller
// must already have taken the bar off its frame's lists, as XTjudge_scroll_bars does.
void x_scroll_bar_remove(scroll_bar *bar) {
  frame *f = bar_frame(bar);
  block_input();
  if (Widget widget = bar_widget(f, bar)) XtDestroyWidget(widget);
  window *w = XWINDOW(bar->window);
  if (bar->horizontal)
    w->horizontal_scroll_bar = Qnil;
  else
    w->vertical_scroll_bar = Qnil;
  unblock_input();
}

// Creates or updates the bar but does not move an existing one between lists: a condemned bar
// still needs XTredeem_scroll_bar to survive the next judging.
void XTset_vertical_scroll_bar(window *w, int portion, int whole, int position) {
  frame *f = XFRAME(w->frame);
  int top = 0, height = 0;
  window_box(w, area_any, nullptr, &top, nullptr, &height);
  bool right = false;
  int width = 0;
  // A negative width in the window means the frame's default applies.
  if (wants_vertical_bar(w, &right)) width = w->scroll_bar_width >= 0 ? w->scroll_bar_width : f->scroll_bar_width;
  int border = FRAME_INTERNAL_BORDER_WIDTH(f);
  // A right-hand bar ends at the window's right edge, less the divider unless the window is
  // rightmost. With pixel_left 0, pixel_width 400, a divider of 6, a border of 2 and a bar 16
  // wide, left is 380, or 386 for a rightmost window.
  int left = right ? w->pixel_left + w->pixel_width - (window_rightmost_p(w) ? 0 : f->right_divider_width) + border -
                         width
                   : border + w->pixel_left;
  scroll_bar *bar;
  if (NILP(w->vertical_scroll_bar)) {
    if (width > 0 && height > 0) {
      block_input();
      x_clear_area(f, left, top, width, height);
      unblock_input();
    }
    bar = x_scroll_bar_create(w, top, left, width, height, false);
  } else {
    bar = XSCROLL_BAR(w->vertical_scroll_bar);
    reconfigure(f, bar, top, left, width, height, left, width);
  }
  set_vertical_thumb(f, bar, portion, whole, position);
  // For a new bar this is where the window first takes hold of it; for an old one it stores the
  // same bar again.
  w->vertical_scroll_bar = make_lisp_scroll_bar(bar);
}

void XTset_horizontal_scroll_bar(window *w, int portion, int whole, int position) {
  frame *f = XFRAME(w->frame);
  int left = 0, width = 0;
  window_box(w, area_any, &left, nullptr, &width, nullptr);
  bool has = wants_horizontal_bar(w);
  int height = has ? (w->scroll_bar_height >= 0 ? w->scroll_bar_height : f->scroll_bar_height) : 0;
  int border = w->is_pseudo_window ? 0 : FRAME_INTERNAL_BORDER_WIDTH(f);
  int top = border + w->pixel_top;
  // The bar sits above the mode line and the bottom divider. A window at pixel_top 0, 300 high,
  // with a mode line of 20, a bar of 16 and neither divider nor border, puts it at 264.
  if (has) top += w->pixel_height - window_bottom_divider_width(w) - height - window_mode_line_height(w);
  // The whole width of the window is cleared, less its right divider.
  int clear_x = border + w->pixel_left;
  int clear_width = w->pixel_width - (window_rightmost_p(w) ? 0 : f->right_divider_width);
  scroll_bar *bar;
  if (NILP(w->horizontal_scroll_bar)) {
    if (clear_width > 0 && height > 0) {
      block_input();
      x_clear_area(f, clear_x, top, clear_width, height);
      unblock_input();
    }
    bar = x_scroll_bar_create(w, top, left, width, height, true);
  } else {
    bar = XSCROLL_BAR(w->horizontal_scroll_bar);
    reconfigure(f, bar, top, left, width, height, clear_x, clear_width);
  }
  // Kept for xaw_jump_callback, which turns the thumb's fraction back into a position with it.
  bar->whole = whole;
  float thumb_top = 0, shown = 1;
  if (whole != 0) {
    thumb_top = float(position) / float(whole);
    shown = float(portion) / float(whole);
  }
  block_input();
  XawScrollbarSetThumb(bar_widget(f, bar), thumb_top, shown);
  unblock_input();
  w->horizontal_scroll_bar = make_lisp_scroll_bar(bar);
}

// Puts the whole live list in front of the condemned one, so bars left condemned by an earlier
// pass are kept. The live head already has a nil prev and needs no change.
void XTcondemn_scroll_bars(frame *f) {
  if (NILP(f->scroll_bars)) return;
  lisp_object last = f->scroll_bars;
  while (!NILP(XSCROLL_BAR(last)->next)) last = XSCROLL_BAR(last)->next;
  XSCROLL_BAR(last)->next = f->condemned_scroll_bars;
  if (!NILP(f->condemned_scroll_bars)) XSCROLL_BAR(f->condemned_scroll_bars)->prev = last;
  f->condemned_scroll_bars = f->scroll_bars;
  f->scroll_bars = Qnil;
}

void XTredeem_scroll_bar(window *w) {
  if (NILP(w->vertical_scroll_bar) && NILP(w->horizontal_scroll_bar))
    rerid_abort(__FILE__, __LINE__, "redeeming a window without scroll bars");
  frame *f = XFRAME(w->frame);
  bool right;
  // A bar its window no longer wants is deliberately not relinked, so it stays condemned and
  // judging destroys it. The window must have at least one bar on entry, or the program aborts.
  if (!NILP(w->vertical_scroll_bar) && wants_vertical_bar(w, &right)) relink_live(f, w->vertical_scroll_bar);
  if (!NILP(w->horizontal_scroll_bar) && wants_horizontal_bar(w)) relink_live(f, w->horizontal_scroll_bar);
}

void XTjudge_scroll_bars(frame *f) {
  lisp_object bar = f->condemned_scroll_bars;
  // The list is detached from the frame before any bar is destroyed, so a lookup by window no
  // longer finds these bars.
  f->condemned_scroll_bars = Qnil;
  while (!NILP(bar)) {
    scroll_bar *b = XSCROLL_BAR(bar);
    // Read before the links are cleared below, or the walk would stop after the first bar.
    lisp_object next = b->next;
    x_scroll_bar_remove(b);
    b->next = b->prev = Qnil;
    bar = next;
  }
}

void x_send_scroll_bar_event(lisp_object window, int part, int portion, int whole, bool horizontal) {
  frame *f = XFRAME(XWINDOW(window)->frame);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  // One slot stays free: with 255 messages unread the next is dropped.
  if (dpyinfo->n_protected_windows + 1 >= dpyinfo->protected_windows_max) return;
  // The message does not name the window; the receiver takes it from the front of this queue. One
  // entry per message, in the same order, keeps the two matched, so neither may be added without
  // the other.
  dpyinfo->protected_windows[dpyinfo->n_protected_windows++] = window;
  block_input();
  XEvent event;
  memset(&event, 0, sizeof event);
  XClientMessageEvent *ev = &event.xclient;
  ev->type = ClientMessage;
  ev->display = FRAME_X_DISPLAY(f);
  ev->window = FRAME_X_WINDOW(f);
  // The message type tells the receiver the bar's orientation.
  ev->message_type = horizontal ? dpyinfo->atom_rerid_horizontal_scrollbar : dpyinfo->atom_rerid_scrollbar;
  ev->format = 32;
  ev->data.l[2] = part;
  ev->data.l[3] = portion;
  ev->data.l[4] = whole;
  toolkit_scroll_bar_interaction = true;
  x_activate_timeout_atimer();
  // With an empty event mask the server delivers to the client that created the window, so the
  // message comes back to this program's own event loop.
  XSendEvent(ev->display, ev->window, False, 0, &event);
  unblock_input();
}

// Takes the oldest window, first in, first out, and returns nil when the queue is empty. Call it
// once for each scroll-bar message received, or later messages get the wrong windows.
lisp_object x_unprotect_window_for_callback(x_display_info *dpyinfo) {
  if (dpyinfo->n_protected_windows == 0) return Qnil;
  lisp_object window = dpyinfo->protected_windows[0];
  dpyinfo->n_protected_windows--;
  memmove(dpyinfo->protected_windows, dpyinfo->protected_windows + 1,
          size_t(dpyinfo->n_protected_windows) * sizeof *dpyinfo->protected_windows);
  return window;
}

void x_activate_timeout_atimer() {
  block_input();
  if (!x_timeout_atimer_activated_flag) {
    // One tenth of a second, in nanoseconds. The flag keeps a second timer from being started
    // while one is pending.
    struct timespec interval = {0, 100000000};
    start_atimer(ATIMER_RELATIVE, interval, x_process_timeouts, nullptr);
    x_timeout_atimer_activated_flag = true;
  }
  unblock_input();
}

void x_process_timeouts(atimer *timer) {
  (void)timer;
  block_input();
  // Cleared before the rearming below, which would otherwise see a timer still pending and start
  // none.
  x_timeout_atimer_activated_flag = false;
  // Every display shares the one application context.
  XtAppContext app = x_display_list && x_display_list->display
                         ? XtDisplayToApplicationContext(x_display_list->display)
                         : nullptr;
  // When neither a bar nor a pop-up is in use the timer is not renewed, and it stays off until
  // x_activate_timeout_atimer is called again.
  if (app && (toolkit_scroll_bar_interaction || popup_activated())) {
    while (XtAppPending(app) & XtIMTimer) XtAppProcessEvent(app, XtIMTimer);
    // Again while the bar or the pop-up is in use.
    x_activate_timeout_atimer();
  }
  unblock_input();
}

namespace {

// The pointer relative to the display's dragged bar, along its length:
// the bar's frame and window, the part and the position; false when the
// server cannot tell.
void report_motion(bool horizontal, frame **fp, lisp_object *bar_window, int *part, lisp_object *x, lisp_object *y,
                   uint64_t *timestamp) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(*fp);
  // The display's last_mouse_scroll_bar must hold a bar on entry; nothing here tests for nil.
  scroll_bar *bar = XSCROLL_BAR(dpyinfo->last_mouse_scroll_bar);
  frame *f = bar_frame(bar);
  Window root, child;
  int root_x, root_y, win_x, win_y;
  unsigned mask;
  block_input();
  if (x_query_pointer(FRAME_X_DISPLAY(f), bar->x_window, &root, &child, &root_x, &root_y, &win_x, &win_y, &mask)) {
    int range = (horizontal ? bar->width : bar->height) - 9;
    // While dragging, the stored drag offset is taken off as well. On a bar 209 pixels long the
    // range is 200, and a pointer at 150 with an offset of 10 gives 138. The result is held
    // between 0 and the range.
    int p = (horizontal ? win_x : win_y) - 2 - (bar->dragging != -1 ? bar->dragging : 0);
    if (p > range) p = range;
    if (p < 0) p = 0;
    *fp = f;
    *bar_window = bar->window;
    if (bar->dragging != -1)
      *part = horizontal ? part_horizontal_handle : part_handle;
    else if (p < bar->start)
      *part = horizontal ? part_before_handle : part_above_handle;
    else if (p > bar->end + 4)
      *part = horizontal ? part_after_handle : part_below_handle;
    else
      *part = part_handle;
    *x = make_fixnum(horizontal ? range : p);
    *y = make_fixnum(horizontal ? p : range);
    f->mouse_moved = false;
    // Forgets the bar once its motion is reported. If the pointer query fails, this and the
    // caller's outputs are left as they were.
    dpyinfo->last_mouse_scroll_bar = Qnil;
    *timestamp = dpyinfo->last_mouse_movement_time;
  }
  unblock_input();
}

}  // namespace

// X receives the position along the bar and Y the range it is measured against.
void x_scroll_bar_report_motion(frame **fp, lisp_object *bar_window, int *part, lisp_object *x, lisp_object *y,
                                uint64_t *timestamp) {
  report_motion(false, fp, bar_window, part, x, y, timestamp);
}

// The two numbers are swapped compared with the vertical report: Y receives the position and X the
// range.
void x_horizontal_scroll_bar_report_motion(frame **fp, lisp_object *bar_window, int *part, lisp_object *x,
                                           lisp_object *y, uint64_t *timestamp) {
  report_motion(true, fp, bar_window, part, x, y, timestamp);
}

void syms_of_xterm_scrollbar() {
  // A global variable is not seen by the garbage collector unless registered, and this one may
  // hold a window between callbacks.
  staticpro(&window_being_scrolled);
  window_being_scrolled = Qnil;
}
