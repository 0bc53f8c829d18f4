// Tab-bar and tool-bar items under the mouse: finding them through the
// `menu-item' property of the bar string a glyph came from, highlighting
// them on motion, and the press-and-release cycle of clicks.
#include <algorithm>

#include "alloc.h"
#include "dispnew.h"
#include "face.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"

// The first item slot recorded at glyph position POS of bar STRING, or -1.
static int bar_item_at(lisp_object string, int64_t pos, bool *close) {
  if (!STRINGP(string)) return -1;
  // A glyph position can lie outside the string, so it is clamped: in a 10-character string, 14
  // becomes 10. No character stands at the end position, so the lookup finds no property there and
  // the result is -1.
  lisp_object at = make_fixnum(std::clamp<int64_t>(pos, 0, SCHARS(string)));
  lisp_object prop = Fget_text_property(at, Qmenu_item, string);
  if (!FIXNUMP(prop)) return -1;
  // Written only when an item is found; on a -1 return the caller's value is untouched.
  if (close) *close = !NILP(Fget_text_property(at, Qclose_tab, string));
  // The number is the offset of the item's first slot in the item vector, not its ordinal. Callers
  // add a slot constant to it directly.
  return int(XFIXNUM(prop));
}

bool tab_bar_item_info(frame *f, glyph *g, int *prop_idx, bool *close) {
  int idx = bar_item_at(f->current_tab_bar_string, g->position, close);
  if (idx < 0) return false;
  *prop_idx = idx;
  return true;
}

// The glyph of the tab-bar window under its pixels X, Y and its item.
static glyph *tab_bar_glyph(frame *f, int x, int y, int *hpos, int *vpos, int *prop_idx, bool *close) {
  // The window may exist before it has a matrix, and then there are no glyphs to search.
  if (!WINDOWP(f->tab_bar_window) || !XWINDOW(f->tab_bar_window)->current_matrix) return nullptr;
  int area;
  glyph *g = x_y_to_hpos_vpos(XWINDOW(f->tab_bar_window), x, y, hpos, vpos, nullptr, nullptr, &area);
  return g && tab_bar_item_info(f, g, prop_idx, close) ? g : nullptr;
}

int get_tab_bar_item_kbd(frame *f, int x, int y, int *prop_idx, bool *close) {
  if (!WINDOWP(f->tab_bar_window)) return -1;
  // X and Y arrive in frame pixels, while tab_bar_glyph expects them relative to the bar window.
  frame_to_window_pixel_xy(XWINDOW(f->tab_bar_window), &x, &y);
  int hpos, vpos;
  if (!tab_bar_glyph(f, x, y, &hpos, &vpos, prop_idx, close)) return -1;
  // The result is 0 on the item whose press is recorded, 1 on another item and -1 where there is
  // none.
  return *prop_idx == f->last_tab_bar_item ? 0 : 1;
}

int get_tool_bar_item(frame *f, int x, int y, glyph **g, int *hpos, int *vpos, int *prop_idx) {
  if (!WINDOWP(f->tool_bar_window) || !XWINDOW(f->tool_bar_window)->current_matrix) return -1;
  int area;
  *g = x_y_to_hpos_vpos(XWINDOW(f->tool_bar_window), x, y, hpos, vpos, nullptr, nullptr, &area);
  if (!*g) return -1;
  int idx = bar_item_at(f->current_tool_bar_string, (*g)->position, nullptr);
  if (idx < 0) return -1;
  *prop_idx = idx;
  mouse_highlight_info *hl = frame_mouse_highlight(f);
  // Tests whether the glyph lies in the current highlight, with first_col included and end_col
  // excluded. For row 0 with columns 3 to 4, HPOS 3 is covered and HPOS 4 is not. The column
  // limits apply only on the first and last rows, and past_end lifts the one on the last.
  bool covered = hl && EQ(hl->window, f->tool_bar_window) && *vpos >= hl->first_row && *vpos <= hl->last_row &&
                 (*vpos != hl->first_row || *hpos >= hl->first_col) &&
                 (*vpos != hl->last_row || *hpos < hl->end_col || hl->past_end);
  // Returns 0 for an item already highlighted and 1 for one that is not. Unlike the tab bar's
  // version, this does not depend on the recorded press.
  return covered ? 0 : 1;
}

// Make the highlight record cover glyph HPOS of row VPOS of bar window
// WINDOW and show it in mode DRAW.
static void show_bar_item(frame *f, lisp_object window, int hpos, int vpos, int face_id, int draw) {
  mouse_highlight_info *hl = frame_mouse_highlight(f);
  if (!hl) return;
  glyph_row *row = matrix_row(XWINDOW(window)->current_matrix, vpos);
  int x0 = 0;
  // The left edge is the sum of the widths before the glyph. With glyphs 24 pixels wide and HPOS
  // 2, first_x is 48 and end_x is 72.
  for (int i = 0; i < hpos; i++) x0 += row->areas[area_text][i].pixel_width;
  hl->first_row = hl->last_row = vpos;
  // An item is shown as a single glyph, so the stretch ends one column later.
  hl->first_col = hpos, hl->end_col = hpos + 1;
  hl->first_x = x0, hl->end_x = x0 + row->areas[area_text][hpos].pixel_width;
  hl->past_end = false;
  hl->window = window;
  hl->face_id = face_id;
  // Drawn only after every field is set, since the record is all that show_mouse_face receives
  // besides the mode.
  show_mouse_face(hl, draw);
}

// Help from an item's help slot, else its caption.
static void bar_item_help(lisp_object help, lisp_object caption) {
  // The help comes from no window, object or text position, so values left by earlier help are
  // reset.
  help_echo_window = help_echo_object = Qnil;
  help_echo_pos = -1;
  help_echo_string = NILP(help) ? caption : help;
}

// Whether a button is held on F's display.
static bool mouse_down_on(frame *f) {
  mouse_highlight_info *hl = frame_mouse_highlight(f);
  // A grab alone is not enough: the record's mouse frame must be F, so a button held over another
  // frame does not count.
  return gui_mouse_grabbed(frame_x_display_info(f)) && hl && hl->mouse_frame == f;
}

void note_tab_bar_highlight(frame *f, int x, int y) {
  mouse_highlight_info *hl = frame_mouse_highlight(f);
  int hpos, vpos, idx;
  // X and Y are relative to the bar window. A coordinate of 0 or less counts as outside and clears
  // the highlight.
  glyph *g = x <= 0 || y <= 0 ? nullptr : tab_bar_glyph(f, x, y, &hpos, &vpos, &idx, nullptr);
  if (!g) {
    if (hl) clear_mouse_face(hl);
  } else if (idx == f->last_tab_bar_item) {
    // On the item being pressed the highlight is left as it stands, and only the help is renewed.
    lisp_object items = f->tab_bar_item_vector;
    bar_item_help(AREF(items, idx + TAB_BAR_ITEM_HELP), AREF(items, idx + TAB_BAR_ITEM_CAPTION));
  } else {
    if (hl) clear_mouse_face(hl);
    bool down = mouse_down_on(f);
    // While a button is held with a pressed item recorded, moving onto another item gives it
    // neither highlight nor help.
    if (!(down && f->last_tab_bar_item != -1)) {
      lisp_object items = f->tab_bar_item_vector;
      // A disabled item gets no highlight but still shows its help.
      if (!NILP(AREF(items, idx + TAB_BAR_ITEM_ENABLED_P)) && !NILP(Vmouse_highlight))
        show_bar_item(f, f->tab_bar_window, hpos, vpos, TAB_BAR_FACE_ID,
                      down ? draw_image_sunken : draw_image_raised);
      bar_item_help(AREF(items, idx + TAB_BAR_ITEM_HELP), AREF(items, idx + TAB_BAR_ITEM_CAPTION));
    }
  }
  define_frame_cursor1(f, tab_bar__dragging_in_progress ? Qhand : Qarrow, Qnil);
}

void note_tool_bar_highlight(frame *f, int x, int y) {
  mouse_highlight_info *hl = frame_mouse_highlight(f);
  int hpos, vpos, idx;
  glyph *g = nullptr;
  int state = x <= 0 || y <= 0 ? -1 : get_tool_bar_item(f, x, y, &g, &hpos, &vpos, &idx);
  if (state < 0) {
    if (hl) clear_mouse_face(hl);
  } else {
    lisp_object items = f->tool_bar_item_vector;
    bool help = true;
    // State 0 means the highlight is already on this item, so redrawing is skipped and only the
    // help is set.
    if (state == 1) {
      if (hl) clear_mouse_face(hl);
      bool down = mouse_down_on(f);
      // During a press, other items stay plain and silent. Coming back to the pressed item draws
      // it sunken again.
      if (down && f->last_tool_bar_item != idx) {
        help = false;
      } else if (!NILP(AREF(items, idx + TOOL_BAR_ITEM_ENABLED_P)) && !NILP(Vmouse_highlight)) {
        show_bar_item(f, f->tool_bar_window, hpos, vpos, TOOL_BAR_FACE_ID,
                      down ? draw_image_sunken : draw_image_raised);
      }
    }
    if (help) bar_item_help(AREF(items, idx + TOOL_BAR_ITEM_HELP), AREF(items, idx + TOOL_BAR_ITEM_CAPTION));
  }
  define_frame_cursor1(f, Qarrow, Qnil);
}

// CAPTION copied, the whole copy carrying `menu-item' (KEY BINDING CLOSE);
// the result of a click: (tab-bar CAPTION . 0).
static lisp_object tab_bar_click_result(lisp_object items, int idx, bool close) {
  // Copied first, because the property added below would otherwise end up on the caption string
  // held in the item vector.
  lisp_object caption = Fcopy_sequence(AREF(items, idx + TAB_BAR_ITEM_CAPTION));
  lisp_object prop = list3(AREF(items, idx + TAB_BAR_ITEM_KEY), AREF(items, idx + TAB_BAR_ITEM_BINDING),
                           close ? Qt : Qnil);
  Fput_text_property(make_fixnum(0), make_fixnum(SCHARS(caption)), Qmenu_item, prop, caption);
  return Fcons(Qtab_bar, Fcons(caption, make_fixnum(0)));
}

lisp_object handle_tab_bar_click(frame *f, int x, int y, bool down, int modifiers) {
  (void)modifiers;
  // The bare list (tab-bar) stands for a click on the bar but on no item. A disabled item gives
  // nil instead.
  if (!WINDOWP(f->tab_bar_window)) return list1(Qtab_bar);
  frame_to_window_pixel_xy(XWINDOW(f->tab_bar_window), &x, &y);
  int hpos, vpos, idx;
  bool close = false;
  if (!tab_bar_glyph(f, x, y, &hpos, &vpos, &idx, &close)) return list1(Qtab_bar);
  lisp_object items = f->tab_bar_item_vector;
  if (NILP(AREF(items, idx + TAB_BAR_ITEM_ENABLED_P))) return Qnil;
  if (!NILP(Vmouse_highlight))
    show_bar_item(f, f->tab_bar_window, hpos, vpos, TAB_BAR_FACE_ID, down ? draw_image_sunken : draw_image_raised);
  // A press records the item's slot offset and a release resets it to -1. The result is returned
  // for both, so the caller has to tell them apart.
  f->last_tab_bar_item = down ? idx : -1;
  return tab_bar_click_result(items, idx, close);
}

void handle_tool_bar_click_with_device(frame *f, int x, int y, bool down, int modifiers, lisp_object device) {
  if (!WINDOWP(f->tool_bar_window)) return;
  frame_to_window_pixel_xy(XWINDOW(f->tool_bar_window), &x, &y);
  glyph *g;
  int hpos, vpos, idx;
  int state = get_tool_bar_item(f, x, y, &g, &hpos, &vpos, &idx);
  bool highlight = !NILP(Vmouse_highlight);
  // With highlighting on, a click counts only on the highlighted item, so a button released after
  // sliding onto another item does nothing.
  if (state < 0 || (state == 1 && highlight)) return;
  // Without highlighting there is no such check, so a release goes to the item that was pressed,
  // even if the pointer is now over another one. With no press recorded this is -1, which the next
  // test rejects.
  if (!highlight && !down) idx = f->last_tool_bar_item;
  lisp_object items = f->tool_bar_item_vector;
  // The recorded offset may predate a change of the item vector, so it is checked against the
  // current size.
  if (idx < 0 || !VECTORP(items) || idx >= ASIZE(items) || NILP(AREF(items, idx + TOOL_BAR_ITEM_ENABLED_P))) return;
  mouse_highlight_info *hl = frame_mouse_highlight(f);
  if (highlight && hl) show_mouse_face(hl, down ? draw_image_sunken : draw_image_raised);
  // A press only records the item; the event is queued on release.
  if (down) {
    f->last_tool_bar_item = idx;
    return;
  }
  input_event event;
  clear_input_event(&event);
  event.kind = tool_bar;
  event.frame_or_window = make_lisp_frame(f);
  event.arg = AREF(items, idx + TOOL_BAR_ITEM_KEY);
  event.modifiers = uint32_t(modifiers);
  event.device = device;
  event.x = event.y = make_fixnum(0);
  kbd_buffer_store_event(&event);
  f->last_tool_bar_item = -1;
}

void handle_tool_bar_click(frame *f, int x, int y, bool down, int modifiers) {
  handle_tool_bar_click_with_device(f, x, y, down, modifiers, Qt);
}

// --- Text terminals ---

lisp_object tty_get_tab_bar_item(frame *f, int x, int *prop_idx, bool *close) {
  lisp_object items = f->tab_bar_item_vector;
  int64_t total = 0;
  for (int i = 0; VECTORP(items) && i < f->tab_bar_item_count; i++) {
    lisp_object caption = AREF(items, i * TAB_BAR_ITEM_NSLOTS + TAB_BAR_ITEM_CAPTION);
    if (NILP(caption)) return Qnil;
    int64_t before = total;
    // Each character counts as one column. With captions of 5 and 7 characters, column 6 falls in
    // the second: BEFORE is 5, TOTAL is 12, and the character looked at is number 1. A caption
    // that is not a string takes no columns and cannot be hit.
    if (STRINGP(caption)) total += SCHARS(caption);
    if (x < total) {
      *prop_idx = i;
      *close = !NILP(Fget_text_property(make_fixnum(x - before), Qclose_tab, caption));
      return caption;
    }
  }
  // Reached when X lies right of the last caption; the two output arguments are then unset.
  return Qnil;
}

static bool in_tty_tab_bar(frame *f, int row) {
  // The tab bar sits below the menu bar. With one line of each, only row 1 matches.
  return row >= f->menu_bar_lines && row < f->menu_bar_lines + f->tab_bar_lines;
}

lisp_object tty_handle_tab_bar_click(frame *f, int x, int y, bool down) {
  if (!in_tty_tab_bar(f, y)) return Qnil;
  int item;
  bool close;
  if (NILP(tty_get_tab_bar_item(f, x, &item, &close))) return Qnil;
  lisp_object items = f->tab_bar_item_vector;
  int idx = item * TAB_BAR_ITEM_NSLOTS;
  if (NILP(AREF(items, idx + TAB_BAR_ITEM_ENABLED_P))) return Qnil;
  // On text terminals the recorded value is the item's ordinal, not the slot offset that
  // handle_tab_bar_click stores in the same field.
  f->last_tab_bar_item = down ? item : -1;
  return tab_bar_click_result(items, idx, close);
}

void tty_note_tab_bar_help(frame *f, int x, int y) {
  int item;
  bool close;
  // The row is tested first, so a position outside the bar leaves the current help untouched.
  if (!in_tty_tab_bar(f, y) || NILP(tty_get_tab_bar_item(f, x, &item, &close))) return;
  lisp_object items = f->tab_bar_item_vector;
  int idx = item * TAB_BAR_ITEM_NSLOTS;
  bar_item_help(AREF(items, idx + TAB_BAR_ITEM_HELP), AREF(items, idx + TAB_BAR_ITEM_CAPTION));
}

void syms_of_xdisp_bar_clicks() { DEFSYM(Qclose_tab, "close-tab"); }
