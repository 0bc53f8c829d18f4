// Keyboards and input, the events: Lisp events and mouse positions made from
// raw input events, fetching from the main queue, and the decoding of the
// bytes a text terminal sends.

#include "keyboard.h"
#include "keyboard-internal.h"
#include "macros.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <sys/select.h>

#include <cerrno>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "alloc.h"
#include "buffer.h"
#include "atimer.h"
#include "bignum.h"
#include "character.h"
#include "chartab.h"
#include "data.h"
#include "eval.h"
#include "fileio.h"
#include "fns.h"
#include "floatfns.h"
#include "coding.h"
#include "dispnew.h"
#include "frame.h"
#include "indent.h"
#include "keymap.h"
#include "lread.h"
#include "minibuf.h"
#include "undo.h"
#include "intervals.h"
#include "pdumper.h"
#include "print.h"
#include "process.h"
#include "rerid.h"
#include "sysdep.h"
#include "terminal.h"
#include "thread.h"
#include "timefns.h"
#include "timespec.h"
#include "window.h"
#include "textconv.h"
#include "xdisp.h"

// ---------------------------------------------------------------------------
// Lisp events from raw input events, and the position lists of mouse events.
// The tables map keysyms to names; each cache keeps the plain symbols so a
// repeated key or click interns nothing.

// Keysym slots with names, by index; the rest of each table stays empty.
struct named_slot {
  // The offset of a keysym from the base of its table: "return" is keysym 0xff0d, 0x0d above
  // 0xff00, so its index is 13.
  int index;
  const char *name;
};
// Indexed by keysym minus 0xff00, so 0xffff lands on 255, "delete". A keysym left out here is not
// lost: function_key_event finds a null slot and goes on to the keyboard's own
// `Vsystem_key_alist'.
static constexpr named_slot lispy_function_keys_named[] = {
    {8, "backspace"}, {9, "tab"}, {10, "linefeed"}, {11, "clear"}, {13, "return"}, {19, "pause"},
    {27, "escape"}, {33, "kanji"}, {34, "muhenkan"}, {35, "henkan"}, {36, "romaji"},
    {37, "hiragana"}, {38, "katakana"}, {39, "hiragana-katakana"}, {40, "zenkaku"}, {41, "hankaku"},
    {42, "zenkaku-hankaku"}, {43, "touroku"}, {44, "massyo"}, {45, "kana-lock"}, {46, "kana-shift"},
    {47, "eisu-shift"}, {48, "eisu-toggle"}, {80, "home"}, {81, "left"}, {82, "up"}, {83, "right"},
    {84, "down"}, {85, "prior"}, {86, "next"}, {87, "end"}, {88, "begin"}, {96, "select"},
    {97, "print"}, {98, "execute"}, {99, "insert"}, {101, "undo"}, {102, "redo"}, {103, "menu"},
    {104, "find"}, {105, "cancel"}, {106, "help"}, {107, "break"}, {116, "backtab"},
    {127, "kp-numlock"}, {128, "kp-space"}, {137, "kp-tab"}, {141, "kp-enter"}, {145, "kp-f1"},
    {146, "kp-f2"}, {147, "kp-f3"}, {148, "kp-f4"}, {149, "kp-home"}, {150, "kp-left"}, {151, "kp-up"},
    {152, "kp-right"}, {153, "kp-down"}, {154, "kp-prior"}, {155, "kp-next"}, {156, "kp-end"},
    {157, "kp-begin"}, {158, "kp-insert"}, {159, "kp-delete"}, {170, "kp-multiply"}, {171, "kp-add"},
    {172, "kp-separator"}, {173, "kp-subtract"}, {174, "kp-decimal"}, {175, "kp-divide"},
    {176, "kp-0"}, {177, "kp-1"}, {178, "kp-2"}, {179, "kp-3"}, {180, "kp-4"}, {181, "kp-5"},
    {182, "kp-6"}, {183, "kp-7"}, {184, "kp-8"}, {185, "kp-9"}, {189, "kp-equal"},
    {190, "f1"}, {191, "f2"}, {192, "f3"}, {193, "f4"}, {194, "f5"}, {195, "f6"}, {196, "f7"},
    {197, "f8"}, {198, "f9"}, {199, "f10"}, {200, "f11"}, {201, "f12"}, {202, "f13"}, {203, "f14"},
    {204, "f15"}, {205, "f16"}, {206, "f17"}, {207, "f18"}, {208, "f19"}, {209, "f20"},
    {210, "f21"}, {211, "f22"}, {212, "f23"}, {213, "f24"}, {214, "f25"}, {215, "f26"},
    {216, "f27"}, {217, "f28"}, {218, "f29"}, {219, "f30"}, {220, "f31"}, {221, "f32"},
    {222, "f33"}, {223, "f34"}, {224, "f35"}, {255, "delete"},
};
// Spreads the pairs into an array of N names at compile time. Slots without a pair stay null,
// which is how function_key_event tells an unnamed key, and of two pairs with one index the later
// wins. Both results are constexpr, so an index of N or more stops the build instead of writing
// past the array.
template <size_t N, size_t M>
static constexpr std::array<const char *, N> slot_table(const named_slot (&named)[M]) {
  std::array<const char *, N> table{};
  for (const named_slot &s : named) table[s.index] = s.name;
  return table;
}
// 256 slots cover the whole low byte, so a keysym from 0xff00 to 0xffff can index the table
// without a further bounds check.
static constexpr auto lispy_function_keys = slot_table<256>(lispy_function_keys_named);

// Indexed by keysym minus 0xfe00: 0xfe20 gives 32, "iso-lefttab". Slots 0 to 31 stay null.
static constexpr named_slot iso_lispy_function_keys_named[] = {
    {32, "iso-lefttab"}, {33, "iso-move-line-up"}, {34, "iso-move-line-down"},
    {35, "iso-partial-line-up"}, {36, "iso-partial-line-down"}, {37, "iso-partial-space-left"},
    {38, "iso-partial-space-right"}, {39, "iso-set-margin-left"}, {40, "iso-set-margin-right"},
    {41, "iso-release-margin-left"}, {42, "iso-release-margin-right"}, {43, "iso-release-both-margins"},
    {44, "iso-fast-cursor-left"}, {45, "iso-fast-cursor-right"}, {46, "iso-fast-cursor-up"},
    {47, "iso-fast-cursor-down"}, {48, "iso-continuous-underline"}, {49, "iso-discontinuous-underline"},
    {50, "iso-emphasize"}, {51, "iso-center-object"}, {52, "iso-enter"},
};
// 53 is the last index plus one. function_key_event passes the same number as the table's size, so
// an entry past 52 means changing both places.
static constexpr auto iso_lispy_function_keys = slot_table<53>(iso_lispy_function_keys_named);

// Paired by index with lispy_accent_codes; the two arrays must keep the same order and length.
static const char *const lispy_accent_keys[20] = {
    "dead-circumflex", "dead-grave",     "dead-tilde",       "dead-diaeresis", "dead-macron",
    "dead-degree",     "dead-acute",     "dead-cedilla",     "dead-breve",     "dead-ogonek",
    "dead-caron",      "dead-doubleacute", "dead-abovedot",  "dead-abovering", "dead-iota",
    "dead-belowdot",   "dead-voiced-sound", "dead-semivoiced-sound", "dead-hook", "dead-horn",
};
static const uint32_t lispy_accent_codes[20] = {
    0xfe52, 0xfe50, 0xfe53, 0xfe57, 0xfe54, 0, 0xfe51, 0xfe5b, 0xfe55, 0xfe5c,
    0xfe5a, 0xfe59, 0xfe56, 0xfe58, 0xfe5d, 0xfe60, 0xfe5e, 0xfe5f, 0xfe61, 0xfe62,
};

// The order is the one wheel_event computes: 0 for the up bit, 1 for the down bit, plus 2 for a
// horizontal wheel. A horizontal turn with the down bit is thus 3, "wheel-right".
static const char *const lispy_wheel_names[4] = {"wheel-up", "wheel-down", "wheel-left", "wheel-right"};
static const char *const lispy_drag_n_drop_names[1] = {"drag-n-drop"};
static const char *const lispy_pinch_names[1] = {"pinch"};

// Indexed by the part number of a scroll bar event. Slot 0 has no name, so its entry in
// scroll_bar_parts stays nil. Two names occur twice on purpose of the numbering: parts 8 and 17
// give the same symbol, as do 9 and 18.
static const char *const scroll_bar_part_names[19] = {
    nullptr,     "above-handle",      "handle",       "below-handle", "up",   "down",     "top",
    "bottom",    "end-scroll",        "ratio",        "before-handle", "horizontal-handle",
    "after-handle", "left",           "right",        "leftmost",     "rightmost", "end-scroll", "ratio",
};
// Indexed by the result of frame_internal_border_part; slot 0 has no name and yields a nil area.
static const char *const internal_border_part_names[9] = {
    nullptr, "left-edge", "top-left-corner", "top-edge", "top-right-corner",
    "right-edge", "bottom-right-corner", "bottom-edge", "bottom-left-corner",
};

// modify_event_symbol gets these by address. They live outside the Lisp heap's own references, so
// syms_of_keyboard_events registers them with staticpro; without that the collector could free
// symbols vectors that are still in use.
static lisp_object func_key_syms, accent_key_syms, mouse_syms, wheel_syms, drag_n_drop_syms, pinch_syms;
// Lisp vectors of the symbols interned from the two part-name tables above, with the same indices.
static lisp_object scroll_bar_parts, internal_border_parts;

// The mouse-click state, one set for the whole program.
static lisp_object button_down_location;  // per button, the position list of its last press
static uint64_t button_down_time;         // 0: no press that a next one may double
// What continues_last_press compares a new press with. Wheel turns are stored as buttons -1 to -4,
// so a wheel turn never continues a button press, nor a press a wheel turn.
static int last_mouse_button, last_mouse_x, last_mouse_y;
// 1 after a fresh press or turn, then one more for each that continues it. It has no upper limit,
// but from 3 on the modifier stays the triple one.
static int double_click_count;
// (X . Y) of the last press in frame coordinates, which the position list itself does not keep for
// a press in a window. Nil until the first press; is_drag and click_in_pressed_window take it
// apart unchecked, which holds because they run after a stored press was found, and a press stores
// both.
static lisp_object frame_relative_event_pos;
// While set, some_mouse_moved reports no movement and the next release counts as a click however
// far the pointer went. That release clears it, and so does a new press.
bool ignore_mouse_drag_p;
// The width of the line-number display at the last press. -1 means unknown, and is_drag then
// leaves the width out of its decision.
static int down_mouse_line_number_width = -1;
static lisp_object Vlispy_mouse_stem;
// The id of a touch point that touchscreen updates leave out; nil when there is none.
lisp_object menu_bar_touch_id;

// A terminal hook: whether frame pixel X, Y lies on a toolkit menu bar or tool bar.
using toolkit_position_hook_type = void (*)(frame *, int x, int y, bool *menu_bar, bool *tool_bar);

// 1 for a toolkit menu bar under frame pixel X, Y of F, 2 for a tool bar, else 0.
static int toolkit_position(frame *f, int x, int y) {
  // The terminal stores the hook under another pointer type, hence the cast back. A frame without
  // a terminal, or a terminal without the hook, counts as having no toolkit bars.
  auto hook = f->terminal_ ? reinterpret_cast<toolkit_position_hook_type>(f->terminal_->toolkit_position_hook) : nullptr;
  bool menu_bar = false, tool_bar = false;
  if (hook) hook(f, x, y, &menu_bar, &tool_bar);
  return menu_bar ? 1 : tool_bar ? 2 : 0;
}

// W's left and top edges in its frame's coordinates; bar windows have no border above them.
static int window_left_edge_x(window *w) {
  // pixel_left does not include the frame's internal border, so it is added to get a frame
  // coordinate.
  return FRAME_INTERNAL_BORDER_WIDTH(XFRAME(w->frame)) + w->pixel_left;
}
static int window_top_edge_y(window *w) {
  frame *f = XFRAME(w->frame);
  lisp_object win = make_lisp_ptr(w, Lisp_Vectorlike);
  // The bars are windows too, and are recognized by comparing W as a Lisp object with the frame's
  // two bar windows.
  bool bar = EQ(win, f->tab_bar_window) || EQ(win, f->tool_bar_window);
  return (bar ? 0 : FRAME_INTERNAL_BORDER_WIDTH(f)) + w->pixel_top;
}

bool coords_in_tab_bar_window(frame *f, int x, int y) {
  // A frame need not have a tab bar window. touch_point relies on this test to look for an item
  // under touches inside the bar alone.
  if (!WINDOWP(f->tab_bar_window)) return false;
  window *w = XWINDOW(f->tab_bar_window);
  int left = window_left_edge_x(w), top = window_top_edge_y(w);
  return left <= x && x <= left + w->pixel_width && top <= y && y <= top + w->pixel_height;
}

// Builds the position list in steps: find the window and part under the point, work out offsets
// for that part, then fill the gaps from the buffer text there. X and Y must be fixnums in F's
// coordinates. The result has ten elements when a window was hit, and four when there is no frame
// or the point belongs to the frame itself, as on a bar or border. Callers tell the forms apart by
// length, as is_drag does.
lisp_object make_lispy_position(frame *f, lisp_object x, lisp_object y, uint64_t t) {
  int mx = int(XFIXNUM(x)), my = int(XFIXNUM(y));
  lisp_object time = make_uint(t);
  if (!f) {
    // Without a frame the coordinates have nothing to relate to, so they become (0 . 0), except
    // when `track-mouse' is `drag-source', which asks for the raw values.
    bool source = EQ(Vtrack_mouse, Qdrag_source);
    return list4(Qnil, Qnil, Fcons(source ? x : make_fixnum(0), source ? y : make_fixnum(0)), time);
  }
  lisp_object area = Qnil;
  window_hit_part part = hit_nothing;
  lisp_object win = window_from_coordinates(f, mx, my, &part, false, true, true);
  // With another value of `track-mouse', such as `drag-source', a bar under the pointer is not
  // named as the area.
  bool plain_tracking = NILP(Vtrack_mouse) || EQ(Vtrack_mouse, Qt);
  if (WINDOWP(win) && (EQ(win, f->tab_bar_window) || EQ(win, f->tool_bar_window))) {
    if (plain_tracking) area = EQ(win, f->tab_bar_window) ? Qtab_bar : Qtool_bar;
    // A bar window is not exposed to Lisp as the position's window. Clearing it sends the event
    // down the four-element path at the end.
    win = Qnil;
  }
  if (plain_tracking) {
    // Toolkit bars are asked for through the terminal hook. A hit sets the area and leaves the
    // window found above alone.
    int bar = toolkit_position(f, mx, my);
    if (bar) area = bar == 1 ? Qmenu_bar : Qtool_bar;
  }
  // Text terminals count in rows, with the tab bar right below the menu bar. With one line of
  // each, the test is 1 <= my < 2, so row 1 is the tab bar and row 0 is not.
  if (!FRAME_WINDOW_P(f) && f->tab_bar_lines > 0 && f->menu_bar_lines <= my &&
      my < f->menu_bar_lines + f->tab_bar_lines) {
    area = Qtab_bar;
    win = Qnil;
  }
  if (WINDOWP(win)) {
    window *w = XWINDOW(win);
    int wx = mx - window_left_edge_x(w), wy = my - window_top_edge_y(w);
    // The tab line and header line lie above the text, so their height is taken off where Y must
    // count from the first text row.
    int above = window_tab_line_height(w) + window_header_line_height(w);
    // textpos starts as a non-nil placeholder, meaning that the buffer position is still to be
    // looked up; a part without one sets it to nil. Each -1 marks a number the part has not
    // supplied, to be filled in from that lookup.
    posn_text pt{Qnil, 0, make_fixnum(0), Qnil, -1, -1, -1, -1, -1, -1};
    // px and py go into the event. x2 is the column handed to buffer_posn_from_coords, counted
    // from the left edge of the text area. It stays 0 for parts such as the left margin and left
    // fringe, which thereby resolve to the row's text at that edge.
    int px = wx, py = wy, x2 = 0;
    switch (part) {
      case hit_text:
        px = mx - window_box_left(w, area_text);
        py = wy - above;
        x2 = px;
        break;
      case hit_mode_line: case hit_header_line: case hit_tab_line: {
        area = part == hit_mode_line ? Qmode_line : part == hit_header_line ? Qheader_line : Qtab_line;
        pt = mode_line_string(w, part, wx, wy);
        // Mode, header and tab lines show no buffer text, so nil skips the buffer lookup below.
        pt.textpos = Qnil;
        break;
      }
      case hit_left_margin: case hit_right_margin: {
        area = part == hit_left_margin ? Qleft_margin : Qright_margin;
        // marginal_area_string replaces the whole of pt, so the placeholder is saved and put back.
        // Otherwise its textpos would decide whether the buffer lookup runs.
        lisp_object textpos = pt.textpos;
        pt = marginal_area_string(w, part, wx, wy);
        pt.textpos = textpos;
        py = wy - above;
        // A point right of the text keeps its real distance from the text's left edge, so the
        // lookup lands at that end of the row.
        if (part == hit_right_margin) x2 = mx - window_box_left(w, area_text);
        break;
      }
      case hit_left_fringe:
        area = Qleft_fringe;
        pt.col = 0;
        // The offset is counted from the fringe's own left edge. When the margin lies outside the
        // fringe its width comes off first: with a margin of 20, wx 23 gives 3.
        pt.dx = w->fringes_outside_margins ? wx : wx - window_box_width(w, area_left_margin);
        pt.dy = py = wy - above;
        break;
      case hit_right_fringe:
        area = Qright_fringe;
        pt.col = 0;
        pt.dx = wx - window_box_width(w, area_left_margin) - window_box_width(w, area_text) -
                (w->fringes_outside_margins ? window_box_width(w, area_right_margin) : 0);
        pt.dy = py = wy - above;
        x2 = mx - window_box_left(w, area_text);
        break;
      case hit_vertical_border:
        area = Qvertical_line;
        // The border between windows is one pixel wide, so the only horizontal offset is 0.
        pt.width = 1, pt.dx = 0, pt.dy = wy;
        break;
      case hit_vertical_scroll_bar: case hit_horizontal_scroll_bar: case hit_right_divider:
      case hit_bottom_divider:  // bars and dividers: the offset is the window's, the width the bar's
        area = part == hit_vertical_scroll_bar     ? Qvertical_scroll_bar
               : part == hit_horizontal_scroll_bar ? Qhorizontal_scroll_bar
               : part == hit_right_divider         ? Qright_divider
                                                   : Qbottom_divider;
        pt.width = part == hit_vertical_scroll_bar     ? window_scroll_bar_area_width(w)
                   : part == hit_horizontal_scroll_bar ? window_scroll_bar_area_height(w)
                   : part == hit_right_divider         ? window_right_divider_width(w)
                                                       : window_bottom_divider_width(w);
        pt.dx = wx, pt.dy = wy;
        // A bar on the left keeps x2 at 0, at the near edge of the text; one on the right passes
        // the pointer's true column.
        if (part == hit_vertical_scroll_bar && !EQ(w->vertical_scroll_bar_type, Qleft))
          x2 = mx - window_box_left(w, area_text);
        break;
      case hit_nothing:
        break;
    }
    // The string under the pointer, from a mode line or margin, with the index in it; the text
    // lookup below may supply one instead.
    lisp_object string_info = NILP(pt.string) ? Qnil : Fcons(pt.string, make_fixnum(pt.string_pos));
    if (!NILP(pt.textpos)) {
      // wy still counts from the window's top, with the tab and header lines included, unlike the
      // py that goes into the event.
      posn_text b = buffer_posn_from_coords(w, x2, wy);
      pt.textpos = b.textpos;
      // The two arrays must list the same six numbers in the same order. A value is taken from the
      // lookup where the part left -1, so a fringe keeps its column 0 and its own dx and dy while
      // row, width and height come from the text.
      int *mine[] = {&pt.col, &pt.row, &pt.dx, &pt.dy, &pt.width, &pt.height};
      const int theirs[] = {b.col, b.row, b.dx, b.dy, b.width, b.height};
      for (int i = 0; i < 6; i++)
        if (*mine[i] == -1) *mine[i] = theirs[i];
      // No area name means plain text, and then the second element is the buffer position itself.
      // The third kind of source, a string shown in the text, replaces string_info here but not
      // for a margin or fringe.
      if (NILP(area)) {
        area = pt.textpos;
        if (!NILP(b.string)) string_info = Fcons(b.string, make_fixnum(b.string_pos));
      }
      // An image or other object found by the part itself wins over the one in the text.
      if (NILP(pt.object)) pt.object = b.object;
    }
    // An image can carry a :map of hot spots. dx and dy are offsets within the image by now, which
    // is why this comes after the lookup. The second element of the spot found becomes the area,
    // so a click can be bound to that spot.
    if (CONSP(pt.object) && EQ(XCAR(pt.object), Qimage) && !NILP(Fplist_get(XCDR(pt.object), QCmap, Qnil))) {
      lisp_object spot = find_hot_spot(Fplist_get(XCDR(pt.object), QCmap, Qnil), pt.dx, pt.dy);
      if (CONSP(spot) && CONSP(XCDR(spot))) area = XCAR(XCDR(spot));
    }
    // The order is the event format that Lisp code and this file index by number. Element 0 is the
    // window, 1 the area or buffer position, and 6 the pair (COL . ROW), which is_drag reads with
    // Fnth.
    lisp_object items[] = {win, area, Fcons(make_fixnum(px), make_fixnum(py)), time, string_info, pt.textpos,
                           Fcons(make_fixnum(pt.col), make_fixnum(pt.row)), pt.object,
                           Fcons(make_fixnum(pt.dx), make_fixnum(pt.dy)),
                           Fcons(make_fixnum(pt.width), make_fixnum(pt.height))};
    return Flist(10, items);
  }
  // Reached when no window was hit. The border is named if nothing else has claimed the area and
  // the frame's `drag-internal-border' parameter is non-nil; otherwise the area stays nil.
  if (FRAME_LIVE_P(f) && FRAME_WINDOW_P(f) && NILP(area) && FRAME_INTERNAL_BORDER_WIDTH(f) > 0 &&
      !NILP(get_frame_param(f, Qdrag_internal_border))) {
    int p = frame_internal_border_part(f, mx, my);
    // Part 0 indexes the nil slot, so a point off the border leaves the area nil.
    if (p >= 0 && p < 9) area = AREF(internal_border_parts, p);
  }
  // Here the coordinates are the frame's own, as given, since there is no window to count from.
  return list4(make_lisp_frame(f), area, Fcons(x, y), time);
}

lisp_object make_scroll_bar_position(const input_event *event, lisp_object type) {
  // Scroll bar events carry a part number instead of a place in text. A number beyond the table
  // gives nil rather than an error.
  lisp_object part = event->part < 19 ? AREF(scroll_bar_parts, event->part) : Qnil;
  return list5(event->frame_or_window, type, Fcons(event->x, event->y), make_uint(event->timestamp), part);
}

frame *some_mouse_moved() {
  // Movement is reported while `track-mouse' is non-nil. With it nil, a frame's mouse_moved flag
  // has no effect here and the wait loop of kbd_buffer_fetch_event does not end for it.
  if (NILP(Vtrack_mouse) || ignore_mouse_drag_p) return nullptr;
  lisp_object tail, fr;
  // Takes the first frame in frame-list order. The flag is read and not cleared here.
  FOR_EACH_FRAME(tail, fr) if (XFRAME(fr)->mouse_moved) return XFRAME(fr);
  return nullptr;
}

// The frame of an event's frame_or_window, or null.
static frame *event_frame_ptr(const input_event *event) {
  lisp_object f = event_frame(event);
  return FRAMEP(f) ? XFRAME(f) : nullptr;
}

// Fuzz in the event's units: pixels on window-system frames, eighths of a cell elsewhere.
static int event_fuzz(const input_event *event) {
  frame *f = event_frame_ptr(event);
  // The division rounds toward zero: a fuzz of 3 gives 0 on a text frame, so a double click there
  // must hit the very same cell.
  return f && FRAME_WINDOW_P(f) ? int(double_click_fuzz) : int(double_click_fuzz / 8);
}

// Does a press of BUTTON at (X, Y) at TIME continue the last one?
static bool continues_last_press(int button, int x, int y, uint64_t time, int fuzz) {
  // All of button, distance and time must fit. A button_down_time of 0, left by a key press or a
  // drag, breaks the chain whatever the rest says.
  if (button != last_mouse_button || std::abs(x - last_mouse_x) > fuzz || std::abs(y - last_mouse_y) > fuzz ||
      button_down_time == 0)
    return false;
  // t as `double-click-time' sets no time limit.
  if (EQ(Vdouble_click_time, Qt)) return true;
  // The bound is strict: with a limit of 500, a gap of 499 continues and one of 500 does not. The
  // subtraction is unsigned, so a timestamp older than the last press wraps to a huge gap and
  // fails. A value that is neither t nor a natural number disables double clicks.
  return FIXNATP(Vdouble_click_time) && uint64_t(time - button_down_time) < uint64_t(XFIXNUM(Vdouble_click_time));
}

// Meant for counts of 2 and up: 2 is double, and 3, 4 and so on are all triple. Callers leave a
// count of 1 alone.
static int count_modifier(int count) { return count == 2 ? double_modifier : triple_modifier; }

// Both vectors are indexed by button number and so grow together, to just past BUTTON: button 7
// with five slots gives eight. This has to come before mouse_head or an access to
// button_down_location, since neither grows them itself.
static void grow_mouse_state(ptrdiff_t button) {
  ptrdiff_t len = ASIZE(button_down_location);
  if (button < len) return;
  ptrdiff_t grown = button + 1;
  lisp_object loc = make_vector(grown, Qnil), syms = make_vector(grown, Qnil);
  for (ptrdiff_t i = 0; i < len; i++) {
    ASET(loc, i, AREF(button_down_location, i));
    // The loop runs over button_down_location, so the length of the cache is checked separately.
    if (VECTORP(mouse_syms) && i < ASIZE(mouse_syms)) ASET(syms, i, AREF(mouse_syms, i));
  }
  button_down_location = loc;
  mouse_syms = syms;
}

// There is no name table for buttons; the stem "mouse" is passed in its place. The cache's length
// serves as the table size, so grow_mouse_state must have made room for BUTTON.
static lisp_object mouse_head(ptrdiff_t button, int modifiers) {
  return modify_event_symbol(button, modifiers, Qmouse_click, Vlispy_mouse_stem, nullptr, &mouse_syms,
                             ASIZE(mouse_syms));
}

static lisp_object char_downcase(int c) { return Fdowncase(make_fixnum(c)); }
static lisp_object char_upcase(int c) { return Fupcase(make_fixnum(c)); }

// Makes a character event: letter case first, then control, then the remaining modifier bits. Case
// must be settled before control is folded in, since a control character no longer shows it. The
// event's modifiers may change, so fetch_general passes a copy when it needs the event again.
static lisp_object character_event(input_event *event) {
  int c = int(event->code);
  if (event->kind == ascii_keystroke) c &= 0xff;
  int mods = int(event->modifiers);
  // A key between two clicks keeps them from making a double click.
  button_down_time = 0;
  if (mods & ~shift_modifier) {  // a chord: undo caps lock
    // A character that differs from its lower case is upper case. With caps lock on, control and
    // the a key arrive as A without the shift bit, which becomes a; with shift held, a becomes A.
    // Shift alone does not count as a chord, so plain typing keeps its case.
    int down = int(XFIXNUM(char_downcase(c))), up = int(XFIXNUM(char_upcase(c)));
    if (down != c && !(mods & shift_modifier)) c = down;
    else if (up != c && (mods & shift_modifier)) c = up;
  }
  if (event->kind == ascii_keystroke && (mods & ctrl_modifier)) {
    // Control becomes part of the character, so a turns into 1. The bit is cleared to keep it from
    // being added once more below. A multibyte character skips this and carries the control bit
    // instead.
    c = make_ctrl_char(c);
    event->modifiers &= ~ctrl_modifier;
  }
  int keep = int(event->modifiers) & (meta_modifier | ctrl_modifier | hyper_modifier | super_modifier | alt_modifier);
  // Shift is normally visible in the character itself and its bit is dropped. A space looks the
  // same either way, so it keeps the bit.
  if (event->code == ' ' && (mods & shift_modifier)) keep |= shift_modifier;
  return make_fixnum(c | keep);
}

// Tries four sources in turn: dead keys, the ISO page, the function keys, and last the keyboard's
// own alist. The matching table also decides the index base and the cache.
static lisp_object function_key_event(const input_event *event) {
  uint32_t code = event->code;
  int mods = int(event->modifiers);
  button_down_time = 0;
  // Dead keys come first because their keysyms lie inside the 0xfe00 page that the next test takes
  // whole. 0xfe50 matches at 1 and gives "dead-grave"; the next test would have made it index 80,
  // past the end of the ISO table.
  for (int i = 0; i < 20; i++)
    if (code == lispy_accent_codes[i])
      return modify_event_symbol(i, mods, Qfunction_key, Qnil, lispy_accent_keys, &accent_key_syms, 20);
  if (code >= 0xfe00 && code < 0xff00)
    return modify_event_symbol(code - 0xfe00, mods, Qfunction_key, Qnil, iso_lispy_function_keys.data(), &func_key_syms,
                               53);
  // A null slot fails this test, so an unnamed keysym goes on to the system keys instead of
  // yielding a symbol without a name.
  if (code >= 0xff00 && code <= 0xffff && lispy_function_keys[code - 0xff00])
    return modify_event_symbol(code - 0xff00, mods, Qfunction_key, Qnil, lispy_function_keys.data(), &func_key_syms, 256);
  kboard *kb = current_kboard;
  // System keys differ between keyboards, so this cache belongs to the kboard. It starts as a
  // cons, not a vector: the index is the whole keysym, far too sparse for slots, which is also why
  // the size passed is PTRDIFF_MAX.
  if (NILP(kb->system_key_cache)) kb->system_key_cache = Fcons(Qnil, Qnil);
  return modify_event_symbol(code, mods, Qfunction_key, KVAR(kb, Vsystem_key_alist), nullptr,
                             &kb->system_key_cache, PTRDIFF_MAX);
}

// A text frame's menu bar under a press: (KEY (F menu-bar (X . Y) TIME)), or nil.
static lisp_object menu_bar_press(frame *f, const input_event *event, int col) {
  lisp_object items = f->menu_bar_item_vector;
  if (!VECTORP(items)) return Qnil;
  // Items take four slots: the key, the string shown, one not used here, and the starting column.
  // An item at column 5 with the string "File" answers for columns 5 to 8.
  for (ptrdiff_t i = 0; i + 3 < ASIZE(items); i += 4) {
    lisp_object string = AREF(items, i + 1);
    // A nil string ends the list, even if the vector has room left; an item without a column is
    // merely passed over.
    if (NILP(string)) break;
    lisp_object pos = AREF(items, i + 3);
    if (!FIXNUMP(pos) || !STRINGP(string)) continue;
    if (XFIXNUM(pos) <= col && col < XFIXNUM(pos) + SCHARS(string)) {
      lisp_object key = AREF(items, i);
      // An item without a key gives no event at all.
      if (NILP(key)) return Qnil;
      lisp_object where = list4(make_lisp_frame(f), Qmenu_bar, Fcons(event->x, event->y),
                                make_uint(event->timestamp));
      return list2(key, where);
    }
  }
  return Qnil;
}

// The window whose line-number width a press records.
static window *press_window(const input_event *event) {
  // The event may name a frame, a window or neither; a frame stands for its selected window, and
  // anything else falls back on the globally selected one.
  lisp_object w = event->frame_or_window;
  if (FRAMEP(w)) w = XFRAME(w)->selected_window;
  else if (!WINDOWP(w)) w = selected_window;
  return WINDOWP(w) ? XWINDOW(w) : nullptr;
}

// Tells a drag from a click by comparing the press START with the release POSITION, whose frame
// coordinates are X and Y. Pointer distance decides first; when the pointer stayed put, the text
// under it may still have moved, and that counts as a drag too, with the exceptions below.
static bool is_drag(lisp_object start, lisp_object position, int x, int y) {
  int dx = x - int(XFIXNUM(XCAR(frame_relative_event_pos)));
  int dy = y - int(XFIXNUM(XCDR(frame_relative_event_pos)));
  // The distance is measured in frame coordinates from the press. With a fuzz of 3, a move of 2 is
  // still within it and one of 3 is a drag.
  if (double_click_fuzz <= 0 || std::abs(dx) >= double_click_fuzz || std::abs(dy) >= double_click_fuzz) return true;
  lisp_object w1 = Fcar(start), w2 = Fcar(position);
  // Within the fuzz, a change of window is not a drag, nor is the same area or buffer position in
  // the same window. What remains is a different position under a still pointer, for example after
  // scrolling.
  if (!EQ(w1, w2) || EQ(Fcar(Fcdr(start)), Fcar(Fcdr(position)))) return false;
  // Lists longer than six elements have the window form, whose element 6 starts with the column.
  // If the column is the same but the line-number display changed width since the press, the text
  // shifted under a pointer that did not move, so it is still a click.
  if (XFIXNUM(Flength(start)) > 6 && XFIXNUM(Flength(position)) > 6 &&
      !NILP(Fequal(Fcar(Fnth(make_fixnum(6), start)), Fcar(Fnth(make_fixnum(6), position)))) &&
      down_mouse_line_number_width >= 0 && WINDOWP(w1) &&
      down_mouse_line_number_width != line_number_display_width(XWINDOW(w1)))
    return false;
  return true;
}

// A click that left its window is placed as if the pointer had stayed there.
static lisp_object click_in_pressed_window(frame *f, lisp_object start, lisp_object position, uint64_t time) {
  // The first two elements are the window and the area or buffer position. The release is kept as
  // it is when both match the press, when the press was not on text, when its window is gone, or
  // when `window-edges' has no definition yet.
  lisp_object win = Fcar(start), pos = Fcar(Fcdr(start));
  if ((EQ(win, Fcar(position)) && !NILP(Fequal(pos, Fcar(Fcdr(position))))) || !FIXNUMP(pos) ||
      !WINDOW_LIVE_P(win) || NILP(Ffboundp(Qwindow_edges)))
    return position;
  // Asks for the edges of the window's body, relative to its frame and in pixels, the same units
  // as frame_relative_event_pos.
  lisp_object args[] = {Qwindow_edges, win, Qt, Qnil, Qt};
  lisp_object edges = Ffuncall(5, args);
  int left = int(XFIXNUM(Fnth(make_fixnum(0), edges))), top = int(XFIXNUM(Fnth(make_fixnum(1), edges)));
  int right = int(XFIXNUM(Fnth(make_fixnum(2), edges))), bottom = int(XFIXNUM(Fnth(make_fixnum(3), edges)));
  // These are the coordinates of the press, not of the release.
  int x = int(XFIXNUM(XCAR(frame_relative_event_pos))), y = int(XFIXNUM(XCDR(frame_relative_event_pos)));
  // The right and bottom edges are exclusive, hence the 1 taken off: in a body from 100 to 200, an
  // x of 250 becomes 199.
  x = x < left ? left : x >= right ? right - 1 : x;
  y = y < top ? top : y >= bottom ? bottom - 1 : y;
  return make_lispy_position(f, make_fixnum(x), make_fixnum(y), time);
}

// Turns a press or release into an event and keeps the click state. A press stores its position
// for the button; the release takes it back and becomes a click or a drag measured against it.
// Only then is the symbol made, from the modifiers settled on the way. Gives nil for a dead frame
// and for a release without a press.
static lisp_object mouse_click_event(input_event *event) {
  frame *f = event_frame_ptr(event);
  if (!f || !FRAME_LIVE_P(f)) return Qnil;
  int x = int(XFIXNUM(event->x)), y = int(XFIXNUM(event->y));
  if (!FRAME_WINDOW_P(f)) {
    int col, row;
    pixel_to_glyph_coords(f, x, y, &col, &row);
    // A press on a text frame's menu bar returns before any click state is touched, so it is not
    // recorded as a press and cannot take part in a double click.
    if (row >= 0 && row < f->menu_bar_lines && (event->modifiers & down_modifier))
      return menu_bar_press(f, event, col);
  }
  lisp_object position = make_lispy_position(f, event->x, event->y, event->timestamp);
  // An event from the tab bar carries (tab-bar . ITEM); the item becomes one more element at the
  // end of the position.
  if (CONSP(event->arg) && EQ(XCAR(event->arg), Qtab_bar))
    position = nconc2(position, list1(XCDR(event->arg)));
  ptrdiff_t button = event->code;
  grow_mouse_state(button);
  lisp_object start = AREF(button_down_location, button);
  // The slot is emptied on every event, so one press pairs with at most one release. A press fills
  // it again below.
  ASET(button_down_location, button, Qnil);
  // Must be computed before the next line overwrites the last button and place with this event's
  // own. A release ignores the answer but still updates them.
  bool is_double = continues_last_press(int(button), x, y, event->timestamp, event_fuzz(event));
  last_mouse_button = int(button), last_mouse_x = x, last_mouse_y = y;
  if (event->modifiers & down_modifier) {
    if (is_double) {
      double_click_count++;
      event->modifiers |= count_modifier(double_click_count);
    } else {
      double_click_count = 1;
    }
    // Only presses set the time, so the double-click interval runs from press to press and not
    // from the release.
    button_down_time = event->timestamp;
    // A copy, because the list itself goes out in the event and Lisp code may alter it before the
    // release arrives.
    ASET(button_down_location, button, Fcopy_sequence(position));
    frame_relative_event_pos = Fcons(event->x, event->y);
    ignore_mouse_drag_p = false;
    window *w = press_window(event);
    down_mouse_line_number_width = w ? line_number_display_width(w) : -1;
  } else if (event->modifiers & up_modifier) {
    // The press was never recorded, or an earlier release has used it up.
    if (!CONSP(start)) return Qnil;
    bool drag = false;
    // Set when this release must not count as a drag; the request is good for one release.
    if (ignore_mouse_drag_p) {
      ignore_mouse_drag_p = false;
    } else {
      drag = is_drag(start, position, x, y);
    }
    if (drag) {
      // A drag ends the chain, so the next press starts again at 1.
      button_down_time = 0;
      down_mouse_line_number_width = -1;
    } else {
      // Not a drag, so the click must report the place that was pressed even if the pointer
      // slipped into another window.
      position = click_in_pressed_window(f, start, position, event->timestamp);
    }
    event->modifiers = (event->modifiers & ~up_modifier) | (drag ? drag_modifier : click_modifier);
    // Applies to drags as well: a double press followed by motion gives an event that is both
    // double and drag.
    if (double_click_count > 1) event->modifiers |= count_modifier(double_click_count);
  } else {
    rerid_abort(__FILE__, __LINE__, "mouse event without up or down bit");
  }
  lisp_object head = mouse_head(button, int(event->modifiers));
  // A drag needs both ends, and this form carries no count even after a double press. A double or
  // triple event carries its count as the third element; a single one has just head and position.
  if (event->modifiers & drag_modifier) return list3(head, start, position);
  if (event->modifiers & (double_modifier | triple_modifier))
    return list3(head, position, make_fixnum(double_click_count));
  return list2(head, position);
}

// A wheel turn is a press without a release, so one event updates the whole click state and builds
// the result. Quick turns in one direction count up like repeated clicks.
static lisp_object wheel_event(input_event *event) {
  frame *f = event_frame_ptr(event);
  if (!f || !FRAME_LIVE_P(f)) return Qnil;
  lisp_object position = make_lispy_position(f, event->x, event->y, event->timestamp);
  int index;
  // For a wheel the up and down bits give the direction. They are removed once read, since leaving
  // them would make the symbol look like a press or release.
  if (event->modifiers & up_modifier) index = 0, event->modifiers &= ~up_modifier;
  else if (event->modifiers & down_modifier) index = 1, event->modifiers &= ~down_modifier;
  else rerid_abort(__FILE__, __LINE__, "wheel event without up or down bit");
  if (event->kind == horizontal_wheel) index += 2;
  int x = int(XFIXNUM(event->x)), y = int(XFIXNUM(event->y));
  // -1 - index keeps the four directions apart from each other and from real buttons, which start
  // at 0. Turning up and then down therefore starts a new count.
  if (continues_last_press(-1 - index, x, y, event->timestamp, event_fuzz(event))) {
    double_click_count++;
    event->modifiers |= count_modifier(double_click_count);
  } else {
    double_click_count = 1;
    event->modifiers |= click_modifier;
  }
  // Stored after the comparison above, which needs the values of the previous turn.
  button_down_time = event->timestamp;
  last_mouse_button = -1 - index, last_mouse_x = x, last_mouse_y = y;
  lisp_object head = modify_event_symbol(index, int(event->modifiers), Qmouse_click, Qnil, lispy_wheel_names,
                                         &wheel_syms, 4);
  lisp_object count = make_fixnum(double_click_count);
  // A list (A X Y) gives A as the fourth element and (X . Y) as the fifth; with fewer members the
  // fifth is nil. A bare number gives the fourth alone. In both forms the count is present even
  // when it is 1, to keep the later elements at fixed places.
  if (CONSP(event->arg)) {
    lisp_object rest = XCDR(event->arg);
    lisp_object xy = CONSP(rest) && CONSP(XCDR(rest)) ? Fcons(XCAR(rest), XCAR(XCDR(rest))) : Qnil;
    return list5(head, position, count, XCAR(event->arg), xy);
  }
  if (NUMBERP(event->arg)) return list4(head, position, count, event->arg);
  if (event->modifiers & (double_modifier | triple_modifier)) return list3(head, position, count);
  return list2(head, position);
}

// (ID . POSITION) of a touch point, with the tab-bar item under it when there is one.
static lisp_object touch_point(frame *f, const input_event *event) {
  lisp_object position = make_lispy_position(f, event->x, event->y, event->timestamp);
  int x = int(XFIXNUM(event->x)), y = int(XFIXNUM(event->y));
  int item;
  bool close;
  // The cheap bounds test runs first; a negative result from the search means no item lies there.
  if (coords_in_tab_bar_window(f, x, y) && get_tab_bar_item_kbd(f, x, y, &item, &close) >= 0) {
    lisp_object items = f->tab_bar_item_vector;
    // Copied because a text property is put on it next, which must not show up on the string the
    // frame's tab bar still uses.
    lisp_object caption = Fcopy_sequence(AREF(items, item + TAB_BAR_ITEM_CAPTION));
    lisp_object prop =
        list3(AREF(items, item + TAB_BAR_ITEM_KEY), AREF(items, item + TAB_BAR_ITEM_BINDING), close ? Qt : Qnil);
    // The property covers the whole caption, so the key, the binding and whether the close button
    // was touched can be read from it at index 0.
    Fput_text_property(make_fixnum(0), make_fixnum(SCHARS(caption)), Qmenu_item, prop, caption);
    position = nconc2(position, list1(Fcons(caption, make_fixnum(0))));
  }
  return Fcons(event->arg, position);
}

// Sets *F even when the answer is false, in which case it may be null or a dead frame and must not
// be used.
static bool live_event_frame(const input_event *event, frame **f) {
  *f = event_frame_ptr(event);
  return *f && FRAME_LIVE_P(*f);
}

// Converts one raw event, choosing by kind. Nil means that nothing is to be delivered: an empty
// slot, a frame that has died since, or a release that pairs with nothing. The event is not
// read-only: modifiers may be rewritten and help_echo changes the kind, so a caller that needs it
// afterwards must keep a copy.
lisp_object make_lispy_event(input_event *event) {
  frame *f;
  lisp_object fw = event->frame_or_window;
  switch (event->kind) {
    case no_event: return Qnil;
    case ascii_keystroke: case multibyte_keystroke: return character_event(event);
    case function_key: return function_key_event(event);
    case mouse_click: return mouse_click_event(event);
    case wheel: case horizontal_wheel: return wheel_event(event);
    case scroll_bar_click: case horizontal_scroll_bar_click: {
      // Scroll bar clicks take no part in double-click counting; the up bit is turned into a click
      // at once and the press state stays as it was.
      lisp_object position = make_scroll_bar_position(
          event, event->kind == scroll_bar_click ? Qvertical_scroll_bar : Qhorizontal_scroll_bar);
      event->modifiers = (event->modifiers & ~up_modifier) | click_modifier;
      grow_mouse_state(event->code);
      return list2(mouse_head(event->code, int(event->modifiers)), position);
    }
    case drag_n_drop: {
      if (!live_event_frame(event, &f)) return Qnil;
      lisp_object position = make_lispy_position(f, event->x, event->y, event->timestamp);
      lisp_object head = modify_event_symbol(0, int(event->modifiers), Qdrag_n_drop, Qnil, lispy_drag_n_drop_names,
                                             &drag_n_drop_syms, 1);
      return list3(head, position, event->arg);
    }
    case help_echo: {
      // The fields have other uses for this kind: x may hold a window, and y and arg are Lisp
      // values passed on. The timestamp goes out as a signed number, so a stored -1 comes back as
      // -1.
      lisp_object window = WINDOWP(event->x) ? event->x : Qnil;
      lisp_object items[] = {Qhelp_echo, fw, event->y, window, event->arg, make_int(intmax_t(event->timestamp))};
      lisp_object result = Flist(6, items);
      event->kind = no_event;
      return result;
    }
    case user_signal: return find_user_signal_name(int(event->code));
    case tab_bar: case tool_bar: {
      lisp_object res = event->arg;
      // Modifiers can be put on a symbol; any other key value goes out unchanged.
      if (SYMBOLP(res)) res = apply_modifiers(int(event->modifiers), res);
      return list2(res, list2(fw, event->kind == tab_bar ? Qtab_bar : Qtool_bar));
    }
    // An arg equal to the frame marks the start of a menu bar sequence and gives (menu-bar).
    // Otherwise arg is itself the event. fetch_general makes the same comparison to tell the two
    // apart.
    case menu_bar: return EQ(event->arg, fw) ? list1(Qmenu_bar) : event->arg;
    case touch_end:
      if (!live_event_frame(event, &f)) return Qnil;
      return list2(Qtouch_end, make_lispy_position(f, event->x, event->y, event->timestamp));
    case touchscreen_update: {
      if (!live_event_frame(event, &f)) return Qnil;
      lisp_object points = Qnil;
      // Each point is a list (X Y ID). Points are pushed on the front, so they come out in reverse
      // order. When the menu bar's touch is the sole one, no points remain and the event becomes
      // nil.
      for (lisp_object tail = event->arg; CONSP(tail); tail = XCDR(tail)) {
        lisp_object pt = XCAR(tail);
        lisp_object id = Fnth(make_fixnum(2), pt);
        if (!NILP(Fequal(id, menu_bar_touch_id))) continue;
        points = Fcons(Fcons(id, make_lispy_position(f, Fcar(pt), Fcar(Fcdr(pt)), event->timestamp)), points);
      }
      return NILP(points) ? Qnil : list2(Qtouchscreen_update, points);
    }
    case touchscreen_begin:
      if (!live_event_frame(event, &f)) return Qnil;
      return list2(Qtouchscreen_begin, touch_point(f, event));
    case touchscreen_end:
      if (!live_event_frame(event, &f)) return Qnil;
      // The modifiers field is a flag for this kind, not a set of keys: non-zero makes the last
      // element t.
      return list3(Qtouchscreen_end, touch_point(f, event), event->modifiers ? Qt : Qnil);
    case pinch: {
      f = event_frame_ptr(event);
      lisp_object head = modify_event_symbol(0, int(event->modifiers), Qpinch, Qnil, lispy_pinch_names,
                                             &pinch_syms, 1);
      return Fcons(head, Fcons(make_lispy_position(f, event->x, event->y, event->timestamp), event->arg));
    }
    case delete_window: return list2(Qdelete_frame, list1(fw));
    case iconify: return list2(Qiconify_frame, list1(fw));
    case deiconify: return list2(Qmake_frame_visible, list1(fw));
    case focus_in: return list2(Qfocus_in, fw);
    case focus_out: return list2(Qfocus_out, fw);
    case move_frame: return list2(Qmove_frame, list1(fw));
    case select_window_event: return list2(Qselect_window, list1(fw));
    case save_session: return list2(Qsave_session, event->arg);
    case thread_event: return Fcons(Qthread_event, event->arg);
    case config_changed: return list3(Qconfig_changed_event, event->arg, fw);
    case preedit_text: return list2(Qpreedit_text, event->arg);
    default:
      // Selection requests, monitor changes and menu bar activation end up here if passed in;
      // fetch_ring_entry serves those itself.
      rerid_abort(__FILE__, __LINE__, "an event kind that never reaches conversion");
  }
}

DEFUN("posn-at-x-y", Fposn_at_x_y, Sposn_at_x_y, 2, 4, 0,
      "Return a position list, as mouse events carry, for pixel X and Y.\n"
      "X and Y are relative to FRAME-OR-WINDOW (the selected window by default);\n"
      "for a window they count from its text area unless WHOLE is non-nil.")
(lisp_object x, lisp_object y, lisp_object frame_or_window, lisp_object whole) {
  CHECK_FIXNUM(x);
  if (XFIXNUM(x) < -1) wrong_type_argument(Qwholenump, x);  // -1: a right-to-left newline in the fringe
  CHECK_FIXNAT(y);
  if (NILP(frame_or_window)) frame_or_window = selected_window;
  intmax_t px = XFIXNUM(x), py = XFIXNUM(y);
  if (WINDOWP(frame_or_window)) {
    window *w = decode_live_window(frame_or_window);
    // Turns window coordinates into frame ones. With the window's edge at 100 and its text 10
    // further in, X 5 becomes 115, or 105 when WHOLE is non-nil.
    px += window_left_edge_x(w) + (NILP(whole) ? window_box_left_offset(w, area_text) : 0);
    py += window_top_edge_y(w);
    frame_or_window = w->frame;
  }
  CHECK_LIVE_FRAME(frame_or_window);
  // No event lies behind this position, so its timestamp is 0.
  return make_lispy_position(XFRAME(frame_or_window), make_fixnum(px), make_fixnum(py), 0);
}

DEFUN("posn-at-point", Fposn_at_point, Sposn_at_point, 0, 2, 0,
      "Return a position list, as mouse events carry, for buffer position POS\n"
      "as WINDOW (the selected window by default) shows it; nil when POS is not\n"
      "visible there.")
(lisp_object pos, lisp_object window) {
  if (NILP(window)) window = selected_window;
  // The last argument asks for partly visible rows as well, and for the pixel position as a list
  // (X Y ...) instead of a plain t.
  lisp_object args[] = {Qpos_visible_in_window_p, pos, window, Qt};
  lisp_object vis = Ffuncall(4, args);
  if (NILP(vis)) return Qnil;
  lisp_object x = Fcar(vis), y = Fcar(Fcdr(vis));
  if (!FIXNUMP(x) || XFIXNUM(x) < -1) return Qnil;  // scrolled off horizontally
  lisp_object rest = Fcdr(Fcdr(vis));
  // A row cut off at the top has a negative Y, and the next element tells how many pixels are
  // hidden. Adding them gives the first visible line: -5 and 5 make 0. Without this Fposn_at_x_y
  // would reject the negative Y.
  if (CONSP(rest) && FIXNUMP(y) && XFIXNUM(y) < 0 && FIXNUMP(XCAR(rest)))
    y = make_fixnum(XFIXNUM(y) + XFIXNUM(XCAR(rest)));  // the invisible top of a partly shown row
  return Fposn_at_x_y(x, y, window, Qnil);
}

// Leaving a tracked extent: the display catches up if tracking left nothing to read.
static void tracking_off(lisp_object old) {
  Vtrack_mouse = old;
  // Runs when the outermost extent ends; inside another one OLD is non-nil and tracking goes on.
  // With input waiting, the display is left to the code that reads it.
  if (NILP(old) && !readable_events(READABLE_EVENTS_DO_TIMERS_NOW)) {
    redisplay_preserve_echo_area(6);
    get_input_pending(READABLE_EVENTS_DO_TIMERS_NOW);
  }
}

DEFUN("internal--track-mouse", Finternal__track_mouse, Sinternal__track_mouse, 1, 1, 0,
      "Call BODYFUN with no arguments and `track-mouse' set to t.")
(lisp_object bodyfun) {
  ptrdiff_t count = specpdl_depth();
  // Registered before the variable changes, so that an error or throw out of BODYFUN restores it
  // too.
  record_unwind_protect(tracking_off, Vtrack_mouse);
  Vtrack_mouse = Qt;
  return unbind_to(count, call0(bodyfun));
}

// The symbols and caches of event conversion.
void syms_of_keyboard_events() {
  DEFSYM(Qtext_conversion, "text-conversion");
  for (lisp_object *p : {&func_key_syms, &accent_key_syms, &wheel_syms, &drag_n_drop_syms, &pinch_syms,
                         &frame_relative_event_pos, &menu_bar_touch_id}) {
    *p = Qnil;
    // The collector does not scan C++ statics, so each variable holding a Lisp object is
    // registered here.
    staticpro(p);
  }
  // Same length as button_down_location from the start; grow_mouse_state keeps the two in step.
  mouse_syms = make_vector(5, Qnil);
  staticpro(&mouse_syms);
  button_down_location = make_vector(5, Qnil);
  staticpro(&button_down_location);
  Vlispy_mouse_stem = make_pure_c_string("mouse", 5);
  staticpro(&Vlispy_mouse_stem);
  scroll_bar_parts = make_vector(19, Qnil);
  staticpro(&scroll_bar_parts);
  // Starts at 1 because slot 0 of the name table is a null pointer, which cannot be interned. Its
  // entry stays nil and means no part.
  for (int i = 1; i < 19; i++) ASET(scroll_bar_parts, i, intern_c_string(scroll_bar_part_names[i]));
  internal_border_parts = make_vector(9, Qnil);
  staticpro(&internal_border_parts);
  for (int i = 1; i < 9; i++) ASET(internal_border_parts, i, intern_c_string(internal_border_part_names[i]));
  DEFSYM(Qmouse_click, "mouse-click");
  DEFSYM(Qfunction_key, "function-key");
  DEFSYM(Qdrag_n_drop, "drag-n-drop");
  DEFSYM(Qpinch, "pinch");
  DEFSYM(Qdrag_source, "drag-source");
  DEFSYM(Qtab_bar, "tab-bar");
  DEFSYM(Qtool_bar, "tool-bar");
  DEFSYM(Qmenu_bar, "menu-bar");
  DEFSYM(Qmenu_item, "menu-item");
  DEFSYM(Qleft_margin, "left-margin");
  DEFSYM(Qright_margin, "right-margin");
  DEFSYM(Qleft_fringe, "left-fringe");
  DEFSYM(Qright_fringe, "right-fringe");
  DEFSYM(Qvertical_scroll_bar, "vertical-scroll-bar");
  DEFSYM(Qhorizontal_scroll_bar, "horizontal-scroll-bar");
  DEFSYM(Qright_divider, "right-divider");
  DEFSYM(Qbottom_divider, "bottom-divider");
  DEFSYM(Qimage, "image");
  DEFSYM(QCmap, ":map");
  DEFSYM(Qdrag_internal_border, "drag-internal-border");
  DEFSYM(Qwindow_edges, "window-edges");
  DEFSYM(Qpos_visible_in_window_p, "pos-visible-in-window-p");
  DEFSYM(Qtouch_end, "touch-end");
  DEFSYM(Qtouchscreen_update, "touchscreen-update");
  DEFSYM(Qsave_session, "save-session");
  DEFSYM(Qpreedit_text, "preedit-text");
  DEFSYM(Qcoding, "coding");
  DEFSYM(Qdisplay_monitors_changed_functions, "display-monitors-changed-functions");
}

// ---------------------------------------------------------------------------
// Fetching from the main queue: wait, turn the oldest ring entry into a Lisp
// event, and route events of other keyboards to their own queues.

// The terminal's mouse_position hook, as frame.cc calls it.
using movement_position_hook = void (*)(frame **, int insist, lisp_object *bar_window, int *part, lisp_object *x,
                                        lisp_object *y, uint64_t *timestamp);

// The event for F's reported mouse movement: a switch-frame event when it
// moved into another frame, else a mouse-movement or scroll-bar-movement
// event; nil when F's terminal has no position to give.
static lisp_object mouse_movement_event(frame *f) {
  auto hook = f->terminal_ ? reinterpret_cast<movement_position_hook>(f->terminal_->mouse_position_hook) : nullptr;
  if (!hook) return Qnil;
  lisp_object bar_window = Qnil, x = Qnil, y = Qnil;
  int part = 0;
  uint64_t time = 0;
  // In and out: the hook may set this to another frame or to null, so what follows looks at
  // `where' and not at F.
  frame *where = f;
  hook(&where, 0, &bar_window, &part, &x, &y, &time);
  // A nil X is the hook's way to say that it has no position.
  if (NILP(x)) return Qnil;
  lisp_object result = Qnil;
  if (where) {
    lisp_object fr = make_lisp_frame(where);
    // A frame may redirect its keyboard focus to another, and the switch must then name that one.
    if (FRAMEP(where->focus_frame)) fr = where->focus_frame;
    // The frame is recorded below either way, so the same switch is not announced twice. When it
    // is announced, it goes out in place of the movement.
    if (!EQ(fr, internal_last_event_frame) && !EQ(fr, selected_frame)) result = list2(Qswitch_frame, fr);
    internal_last_event_frame = fr;
  }
  if (NILP(result)) {
    if (!NILP(bar_window)) {
      lisp_object part_name = part >= 0 && part < 19 ? AREF(scroll_bar_parts, part) : Qnil;
      result = list2(Qscroll_bar_movement,
                     list5(bar_window, Qvertical_scroll_bar, Fcons(x, y), make_uint(time), part_name));
    } else {
      result = list2(Qmouse_movement, make_lispy_position(where, x, y, time));
    }
  }
  lisp_object device = where ? where->mouse_device : Qnil;
  // A frame that names no pointer device falls back on the generic pointer.
  Vlast_event_device = STRINGP(device) ? device : virtual_core_pointer_name;
  return result;
}

bool deadline_passed(const struct timespec *deadline) {
  // A null deadline never passes; one equal to the current time already has.
  return deadline && timespec_cmp(*deadline, current_timespec()) <= 0;
}

// One byte of standard input, waited for until DEADLINE: the byte, -1 at end
// of file or on an error, nil when the deadline passes first.  Nothing is
// read ahead, so other readers of the descriptor see the rest.
lisp_object batch_read_byte(const struct timespec *deadline) {
  for (;;) {
    fd_set fds;
    // pselect overwrites the set, so it is built afresh on each pass. The time left is recomputed
    // too; otherwise each signal would restart the full wait.
    FD_ZERO(&fds);
    FD_SET(0, &fds);
    struct timespec left{}, *timeout = nullptr;
    if (deadline) {
      struct timespec now = current_timespec();
      if (timespec_cmp(*deadline, now) <= 0) return Qnil;
      left = timespec_sub(*deadline, now);
      timeout = &left;
    }
    // A null timeout waits without limit.
    int n = pselect(1, &fds, nullptr, nullptr, timeout, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return Qnil;
    if (n < 0) return make_fixnum(-1);
    unsigned char byte;
    ssize_t got;
    do got = read(0, &byte, 1);
    while (got < 0 && errno == EINTR);
    // A read of 0 bytes is the end of the file and gives -1, as an error does.
    return make_fixnum(got == 1 ? byte : -1);
  }
}

static void advance_fetch_ptr() {
  // Gives the slot back to the ring. Whatever is needed of the entry must be copied first, since
  // new input may overwrite it. input_pending is recomputed because this may have been the last
  // entry.
  kbd_fetch_ptr = next_kbd_event(kbd_fetch_ptr);
  input_pending = readable_events(0);
}

// Does pinch event E start a gesture (its deltas and angle all zero)?
static bool pinch_start_p(const input_event *e) {
  lisp_object a = e->arg;
  auto num = [](lisp_object x) { return NUMBERP(x) ? extract_float(x) : 0.0; };
  // Element 2 is left out of the test. A member that is not a number counts as zero.
  return num(Fnth(make_fixnum(0), a)) == 0.0 && num(Fnth(make_fixnum(1), a)) == 0.0 &&
         num(Fnth(make_fixnum(3), a)) == 0.0;
}

// Fold the pinch events of one gesture queued after *E into the last of them.
static void coalesce_pinch(input_event **ep) {
  input_event *e = *ep;
  // A start is delivered on its own, so that Lisp sees where the gesture begins.
  if (pinch_start_p(e)) return;
  double dx = extract_float(Fnth(make_fixnum(0), e->arg)), dy = extract_float(Fnth(make_fixnum(1), e->arg));
  double angle = extract_float(Fnth(make_fixnum(3), e->arg));
  for (;;) {
    input_event *next = next_kbd_event(e);
    // Stops at the end of the ring, at another kind of event, at a change of modifiers or frame,
    // and at the start of a new gesture.
    if (next == kbd_store_ptr || next->kind != pinch || next->modifiers != e->modifiers ||
        !EQ(next->frame_or_window, e->frame_or_window) || pinch_start_p(next))
      break;
    e->kind = no_event;  // dropped: its motion lives on in the sums
    // The fetch pointer moves along with E, so the entries folded in are behind it and the caller
    // goes on from the last one.
    kbd_fetch_ptr = next;
    e = next;
    dx += extract_float(Fnth(make_fixnum(0), e->arg));
    dy += extract_float(Fnth(make_fixnum(1), e->arg));
    // The angle wraps at a full turn: 350 and then 20 gives 10.
    angle = std::fmod(angle + extract_float(Fnth(make_fixnum(3), e->arg)), 360.0);
    // Deltas and angle are sums, but element 2 is taken from the newest event alone.
    e->arg = list4(make_float(dx), make_float(dy), Fnth(make_fixnum(2), e->arg), make_float(angle));
    if (!EQ(e->device, Qt)) Vlast_event_device = e->device;
  }
  *ep = e;
}

static lisp_object decode_keystroke_string(lisp_object string) {
  // The `coding' property at the string's start says how to decode it: t means that it is decoded
  // already, nil means the locale's coding system, and another value names the coding itself.
  lisp_object coding = Fget_text_property(make_fixnum(0), Qcoding, string);
  if (EQ(coding, Qt)) return string;
  return code_convert_string(string, NILP(coding) ? Vlocale_coding_system : coding, Qt, false, false, false);
}
// On a decoding error nil goes back to fetch_general, which then delivers the string undecoded
// instead of losing the input.
static lisp_object decode_keystroke_string_error(lisp_object) { return Qnil; }

// The general path for ring entry E, which stays queued when it gives a
// switch-frame event or still has characters of a string to deliver.
static lisp_object fetch_general(input_event *e, bool *used_mouse_menu) {
  lisp_object fr = event_frame(e);
  if (FRAMEP(fr) && FRAMEP(XFRAME(fr)->focus_frame)) fr = XFRAME(fr)->focus_frame;
  lisp_object result = Qnil;
  // An event from another frame is preceded by a switch-frame event. The entry stays queued, and
  // since internal_last_event_frame is updated next, the following call sees no change and
  // delivers it.
  if (FRAMEP(fr) && !EQ(fr, internal_last_event_frame) && !EQ(fr, selected_frame))
    result = list2(Qswitch_frame, fr);
  internal_last_event_frame = fr;
  // A device of t means that none was named. The comparison relies on the keystroke kinds coming
  // no later than function_key in the enumeration.
  Vlast_event_device = !EQ(e->device, Qt) ? e->device
                       : e->kind <= function_key ? virtual_core_keyboard_name : virtual_core_pointer_name;
  if (!NILP(result)) return result;
  if (e->kind == pinch) coalesce_pinch(&e);
  if (e->kind == multibyte_keystroke && STRINGP(e->arg)) {
    // Runs once per string: the arg is then replaced by (INDEX . STRING), which is no longer a
    // string and is recognized below on later calls.
    lisp_object s = internal_condition_case_1(decode_keystroke_string, e->arg, Qt, decode_keystroke_string_error);
    if (!STRINGP(s)) s = e->arg;
    // With no character to deliver, the entry is used up here; otherwise the Faref below would
    // fail on index 0.
    if (SCHARS(s) == 0) {
      e->kind = no_event;
      advance_fetch_ptr();
      return Qnil;
    }
    e->arg = Fcons(make_fixnum(0), s);
  }
  bool more_text = false;
  if (e->kind == multibyte_keystroke && CONSP(e->arg) && FIXNUMP(XCAR(e->arg)) && STRINGP(XCDR(e->arg))) {
    ptrdiff_t i = XFIXNUM(XCAR(e->arg));
    lisp_object s = XCDR(e->arg);
    // One character goes out per call. For "ab" the first call delivers a, stores index 1 and
    // keeps the entry; the second delivers b and releases it.
    e->code = uint32_t(XFIXNUM(Faref(s, make_fixnum(i))));
    XSETCAR(e->arg, make_fixnum(i + 1));
    more_text = i + 1 < SCHARS(s);
  }
  input_event copy = *e;  // the slot keeps its kind while it delivers a string
  // Conversion may change the event's modifiers, as when control is folded into a character, and
  // the characters still to come need them intact.
  result = make_lispy_event(more_text ? &copy : e);
  // An arg equal to the frame is the prefix that opens a menu sequence, not yet a choice, so it
  // does not set the flag.
  if (used_mouse_menu && (e->kind == menu_bar || e->kind == tab_bar || e->kind == tool_bar) &&
      !EQ(e->frame_or_window, e->arg))
    *used_mouse_menu = true;
  if (!more_text) {
    e->kind = no_event;
    // Counts from E, which after coalesce_pinch is the last event of the gesture.
    kbd_fetch_ptr = next_kbd_event(e);
  }
  return result;
}

// The Lisp event of the oldest ring entry, or nil when it gives none.
static lisp_object fetch_ring_entry(kboard **kbp, bool *used_mouse_menu) {
  // The ring must not be empty; kbd_buffer_fetch_event checks that first.
  input_event *e = kbd_fetch_ptr;
  kboard *kb = event_to_kboard(e);
  *kbp = kb ? kb : current_kboard;
  switch (e->kind) {
    case selection_request: case selection_clear: {
      // Copied and released before the hook runs, because serving the request may bring in more
      // input and the slot may be reused.
      input_event copy = *e;
      advance_fetch_ptr();
      if (x_handle_selection_event_hook) x_handle_selection_event_hook(&copy);
      return Qnil;
    }
    case monitors_changed: {
      lisp_object arg = e->arg;
      advance_fetch_ptr();
      // The entry is gone from the ring by now, so a hook function that reads input does not meet
      // it again.
      lisp_object args[] = {Qdisplay_monitors_changed_functions, arg};
      Frun_hook_with_args(2, args);
      return Qnil;
    }
    case menu_bar_activate: {
      lisp_object fr = event_frame(e);
      // The frame was taken from the entry before the slot is given back.
      advance_fetch_ptr();
      if (FRAMEP(fr) && XFRAME(fr)->terminal_ && XFRAME(fr)->terminal_->activate_menubar_hook)
        reinterpret_cast<void (*)(frame *)>(XFRAME(fr)->terminal_->activate_menubar_hook)(XFRAME(fr));
      return Qnil;
    }
    case no_event: case delete_window: case iconify: case deiconify: case help_echo: case focus_in:
    case focus_out: case move_frame: case select_window_event: case save_session: case thread_event:
    case config_changed: case preedit_text: {
      // These kinds skip fetch_general and with it the frame comparison, so a frame that is merely
      // iconified or moved causes no switch-frame event.
      lisp_object result = make_lispy_event(e);
      e->kind = no_event;
      kbd_fetch_ptr = next_kbd_event(e);
      return result;
    }
    default:
      return fetch_general(e, used_mouse_menu);
  }
}

// Waits until some source has input, then takes one event from it. Sources rank in a fixed order:
// unread events, text conversion, the ring, mouse movement. The result may be nil, at the deadline
// or when the entry was served internally, so callers must be ready for that.
lisp_object kbd_buffer_fetch_event(kboard **kbp, bool *used_mouse_menu, const struct timespec *deadline) {
  // Input put on hold for a full ring resumes when less than a quarter is in use, which leaves
  // room and keeps it from stopping again at once.
  if (kbd_on_hold_p() && kbd_buffer_nr_stored() < KBD_BUFFER_SIZE / 4) {
    unhold_keyboard_input();
    start_polling();
  }
  *kbp = current_kboard;
  // Batch input is standard input, read a byte at a time and only when nothing else waits.
  if (noninteractive && !CONSP(Vunread_command_events) && !kbd_buffer_events_waiting())
    return batch_read_byte(deadline);
  bool conversion = false;
  for (;;) {
    if (CONSP(Vunread_command_events)) break;
    // Remembered in a flag, since the second half must know which source ended the wait.
    if (detect_conversion_events()) { conversion = true; break; }
    if (kbd_buffer_events_waiting()) break;
    if (some_mouse_moved()) break;
    if (!NILP(Vquit_flag)) quit_throw_to_read_char(false);
    // Requests kept while serving was forbidden wait off the ring: serve them here.
    if (x_detect_pending_selection_requests_hook && x_detect_pending_selection_requests_hook()) {
      // Breaks out even though there may be no event, and the call then returns nil.
      if (x_handle_pending_selection_requests_hook) x_handle_pending_selection_requests_hook();
      break;
    }
    if (deadline) {
      struct timespec now = current_timespec();
      if (timespec_cmp(*deadline, now) <= 0) return Qnil;
      // Computed on each pass, so that wakeups without input do not extend the total wait.
      struct timespec left = timespec_sub(*deadline, now);
      wait_reading_process_output(left.tv_sec, int(left.tv_nsec), -1, true, Qnil, nullptr, 0);
    } else {
      wait_reading_process_output(0, 0, -1, true, Qnil, nullptr, 0);
    }
    // The wait may end without anything in the ring; this collects input that the terminals hold.
    if (!kbd_buffer_events_waiting()) gobble_input();
  }
  lisp_object result = Qnil;
  if (CONSP(Vunread_command_events)) {
    // Unread events return at once, without touching the last event's frame or input_pending.
    result = XCAR(Vunread_command_events);
    Vunread_command_events = XCDR(Vunread_command_events);
    return result;
  }
  if (conversion) {
    handle_pending_conversion_events();
    // Nil when conversion is disabled or left no edits to report.
    if (!conversion_disabled_p() && !NILP(Vtext_conversion_edits)) result = Qtext_conversion;
  } else if (kbd_buffer_events_waiting()) {
    result = fetch_ring_entry(kbp, used_mouse_menu);
  } else if (frame *f = some_mouse_moved()) {
    result = mouse_movement_event(f);
  }
  // Taking an event may have emptied the ring, so the flag is brought up to date.
  input_pending = readable_events(0);
  Vlast_event_frame = internal_last_event_frame;
  return result;
}

// Reads one event for the current keyboard. Events of others go to their own queues, and -2 tells
// the caller that current_kboard has changed and that its queue holds the event. Nil comes back at
// the deadline and also when the fetch yields no event.
lisp_object read_main_event(const struct timespec *deadline, bool *used_mouse_menu) {
  for (;;) {
    if (deadline_passed(deadline)) return Qnil;
    // Idle time starts with a wait that has no deadline; a timed read leaves the idle timers
    // alone.
    if (!deadline) timer_start_idle();
    kboard *kb;
    lisp_object c = kbd_buffer_fetch_event(&kb, used_mouse_menu, deadline);
    if (!NILP(c) && kb != current_kboard) {
      // Appended at the tail so that the other keyboard's events keep their order.
      lisp_object last = kb->event_queue;
      if (!CONSP(last)) {
        if (!NILP(last)) rerid_abort(__FILE__, __LINE__, "a keyboard queue that is not a list");
        kb->event_queue = list1(c);
      } else {
        while (CONSP(XCDR(last))) last = XCDR(last);
        if (!NILP(XCDR(last))) rerid_abort(__FILE__, __LINE__, "a keyboard queue that is not a list");
        XSETCDR(last, list1(c));
      }
      kb->event_queue_has_data = true;
      if (single_kboard) continue;  // the other keyboard waits its turn
      current_kboard = kb;
      return make_fixnum(-2);
    }
    if (noninteractive && FIXNUMP(c) && XFIXNUM(c) < 0) Fkill_rerid(make_fixnum(1), Qnil);
    if (FIXNUMP(c)) {
      // A control character in the low seven bits, 1 to 31, or the control bit itself makes the
      // typed character a control one. With a value of 1, typing a gives 1.
      intmax_t m = extra_keyboard_modifiers, low = m & 0x7f;
      intmax_t code = XFIXNUM(c);
      if ((m & ctrl_modifier) || (low != 0 && (low & 0x60) == 0)) code = make_ctrl_char(int(code));
      // The mask includes the low seven bits, which have had their effect above and must not be
      // ORed into the character.
      c = make_fixnum(code | (m & ~intmax_t(0x400ff7f)));
    }
    return c;
  }
}

// ---------------------------------------------------------------------------
// Text terminals send encoded bytes: they are assembled into characters with
// the terminal's keyboard coding system under its meta mode.

bool tty_decode_keystrokes(coding_system *coding, int meta_mode, lisp_object *events, int *n, int *held) {
  *held = 0;
  // Works on the *N events gathered so far, at least one. True means that EVENTS holds something
  // to deliver, with *N updated; false asks the caller for another byte.
  lisp_object last = events[*n - 1];
  // A newest event that is not a byte, such as a symbol or a mouse event, cannot continue a
  // sequence, so what is there is delivered as it stands. In meta mode 1 values from 0x80 up count
  // as such too.
  if (!FIXNUMP(last) || XFIXNUM(last) < 0 || XFIXNUM(last) >= (meta_mode == 1 ? 0x80 : 0x100)) return true;
  if (raw_text_coding_system_p(coding)) {
    // Raw text has no sequences, so only the eighth bit matters. Mode 2 keeps it, mode 3 turns it
    // into meta, the others drop it: 0xe1 becomes meta with a in mode 3 and plain a in mode 0.
    if (meta_mode != 2)
      for (int i = 0; i < *n; i++) {
        if (!FIXNUMP(events[i])) continue;
        intmax_t c = XFIXNUM(events[i]);
        bool high = c < 256 && (c & 0x80);
        events[i] = make_fixnum((c & ~intmax_t(0x80)) | (meta_mode == 3 && high ? intmax_t(meta_modifier) : 0));
      }
    return true;
  }
  unsigned char src[TTY_DECODE_MAX_EVENTS];
  for (int i = 0; i < *n; i++) {
    int byte = FIXNUMP(events[i]) ? int(XFIXNUM(events[i]) & 0xff) : 0;
    // In modes 0 and 1 the eighth bit carries no data and is removed before decoding.
    src[i] = meta_mode <= 1 ? byte & 0x7f : byte;
  }
  // Room for one character of the greatest length per source byte.
  unsigned char dst[TTY_DECODE_MAX_EVENTS * MAX_MULTIBYTE_LENGTH];
  coding->source_object = Qnil;
  coding->source_data = src;
  coding->source_bytes = coding->source_chars = *n;
  coding->source_pos = coding->source_pos_byte = 0;
  coding->source_multibyte = false;
  coding->destination_object = Qnil;
  coding->destination_data = dst;
  coding->destination_bytes = sizeof dst;
  coding->destination_multibyte = true;
  coding->mode &= ~last_block;  // an incomplete sequence waits for its next byte
  decode_coding(coding);
  // The bytes of an unfinished sequence stay held for the next read; each
  // call decodes what is held afresh.
  int carried = coding->carryover_bytes;
  coding->carryover_bytes = 0;
  // Nothing decoded yet. In UTF-8 with mode 2, 0xc3 alone ends here with false, and after 0xa9 the
  // pair gives one character. With the array full there is no room to wait, so the raw bytes are
  // delivered.
  if (coding->produced_chars <= 0) return *n >= TTY_DECODE_MAX_EVENTS;
  lisp_object rest[TTY_DECODE_MAX_EVENTS];
  // Saved before the loop below, which writes the characters over the start of the same array.
  for (int i = 0; i < carried; i++) rest[i] = events[*n - carried + i];
  const unsigned char *p = dst, *end = dst + coding->produced_bytes;
  int count = 0;
  while (p < end && count < TTY_DECODE_MAX_EVENTS) {
    int len;
    int c = string_char_and_length(p, &len);
    p += len;
    if (meta_mode == 3) {
      // Mode 3 treats the eighth bit of a decoded character below 256 as meta: 0xe9 becomes 0x69,
      // the letter i, with meta.
      bool high = c < 256 && (c & 0x80);
      c = (c & ~0x80) | (high ? int(meta_modifier) : 0);
    }
    events[count++] = make_fixnum(c);
  }
  // The unfinished bytes go right behind the characters, outside the new *N, where
  // read_decoded_main_event picks them up from index n.
  for (int i = 0; i < carried && count + i < TTY_DECODE_MAX_EVENTS; i++) events[count + i] = rest[i];
  *n = count;
  *held = carried;
  return true;
}

// The keyboard coding of a text frame and its tty's meta mode, or null.
static coding_system *tty_keyboard_coding(frame *f, int *meta_mode) {
  // *META_MODE is set when a coding is returned and left untouched otherwise.
  terminal *t = f->terminal_;
  if (!t || !FRAME_TERMCAP_P(f) || !t->keyboard_coding || !t->display_info) return nullptr;
  *meta_mode = tty_meta_mode(static_cast<tty *>(t->display_info));
  return t->keyboard_coding;
}

// Reads events until they make up a whole character on a text terminal, and passes others through.
// It returns the first event of the result; further ones go to `unread-command-events', and the
// bytes of a sequence just begun wait in held_events for the next call.
lisp_object read_decoded_main_event(const struct timespec *deadline, lisp_object previous_event,
                                    bool *used_mouse_menu) {
  static lisp_object held_events[TTY_DECODE_MAX_EVENTS];  // fixnums only: nothing to mark
  static int held_count;
  lisp_object events[TTY_DECODE_MAX_EVENTS];
  // Bytes left from the last call come first, so the next byte read continues their sequence.
  int n = held_count;
  for (int i = 0; i < n; i++) events[i] = held_events[i];
  held_count = 0;
  for (;;) {
    lisp_object x = read_main_event(deadline, used_mouse_menu);
    int meta_mode = 0;
    // Looked up after each read, since reading may have changed the selected frame. A previous
    // event of t turns decoding off.
    coding_system *coding = FRAMEP(selected_frame) && !EQ(previous_event, Qt)
                                ? tty_keyboard_coding(XFRAME(selected_frame), &meta_mode)
                                : nullptr;
    if (!coding || !(coding->general_flags & require_decoding)) return x;
    if (NILP(x)) {  // the deadline passed: what was held is still delivered
      if (n == 0) return Qnil;
    } else {
      events[n++] = x;
      int held;
      // The sequence is incomplete; the events stay in the array and one more is read.
      if (!tty_decode_keystrokes(coding, meta_mode, events, &n, &held)) continue;
      for (int i = 0; i < held; i++) held_events[i] = events[n + i];
      held_count = held;
    }
    // Pushed from the last down to the second, so they are read back in order: with three events,
    // 2 and then 1 are pushed, the list starts with event 1, and event 0 is returned now.
    for (int i = n - 1; i > 0; i--) Vunread_command_events = Fcons(events[i], Vunread_command_events);
    return events[0];
  }
}
