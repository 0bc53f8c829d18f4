// Menu-bar, tab-bar and tool-bar update and display: bringing a frame's bar
// item vectors up to date with the active keymaps, the tab-bar and tool-bar
// strings and their layout in the bar pseudo-windows, and the text-terminal
// menu-bar and tab-bar rows.
#include <algorithm>
#include <climits>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "globals.h"
#include "image.h"
#include "iterator.h"
#include "keyboard.h"
#include "search.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"

int frame_default_tab_bar_height, frame_default_tool_bar_height;

// --- Bringing the item vectors up to date -------------------------------------------------

bool window_buffer_changed(window *w) {
  if (!BUFFERP(w->contents)) return false;
  buffer_text *t = XBUFFER(w->contents)->text;
  return (t->save_modiff < t->modiff) != w->shown_as_modified;
}

static bool frame_has_menu_bar_p(const frame *f) {
  return FRAME_WINDOW_P(f) ? f->external_menu_bar : f->menu_bar_lines > 0;
}

// The context the items are collected in: W's buffer current (the caller
// restores the old one), the match data kept when asked, and the ordinary
// keymaps unless the overriding maps are meant to show in menus.
static void enter_bar_update(window *w, bool save_match_data) {
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  set_buffer_internal_1(XBUFFER(w->contents));
  if (save_match_data) record_unwind_save_match_data();
  if (NILP(Voverriding_local_map_menu_flag)) {
    specbind(Qoverriding_terminal_local_map, Qnil);
    specbind(Qoverriding_local_map, Qnil);
  }
}

bool update_menu_bar(frame *f, bool save_match_data, bool hooks_run) {
  if (inhibit_menubar_update || !frame_has_menu_bar_p(f)) return hooks_run;
  window *w = XWINDOW(f->selected_window);
  if (!windows_or_buffers_changed && !update_mode_lines && !window_buffer_changed(w)) return hooks_run;
  if (!BUFFERP(w->contents)) return hooks_run;
  ptrdiff_t depth = specpdl_depth();
  specbind(Qinhibit_menubar_update, Qt);
  enter_bar_update(w, save_match_data);
  if (!hooks_run) {
    safe_run_hooks(Qactivate_menubar_hook);
    safe_run_hooks(Qmenu_bar_update_hook);
  }
  Vmenu_updating_frame = make_lisp_frame(f);
  f->menu_bar_item_vector = menu_bar_items(f->menu_bar_item_vector);
  // A text terminal's menu bar is a screen row laid out with the mode line.
  if (FRAME_WINDOW_P(f))
    set_frame_menubar(f, false);
  else
    w->mode_line_stale = true;
  unbind_to(depth, Qnil);
  return true;
}

using bar_collector = lisp_object (*)(lisp_object reuse, int *nitems);

// Collect F's tab-bar or tool-bar items with F's selected window selected,
// and store them with their COUNT when they differ from those in VECTOR.
static void update_bar_items(frame *f, bool save_match_data, lisp_object *vector, int32_t *count,
                             bar_collector collect) {
  window *w = XWINDOW(f->selected_window);
  if (!windows_or_buffers_changed && !w->mode_line_stale && !update_mode_lines && !window_buffer_changed(w)) return;
  if (!BUFFERP(w->contents)) return;
  ptrdiff_t depth = specpdl_depth();
  enter_bar_update(w, save_match_data);
  record_unwind_protect(restore_selected_window, selected_window);
  selected_frame = make_lisp_frame(f);
  selected_window = f->selected_window;
  int n = 0;
  lisp_object items = collect(VECTORP(*vector) ? Fcopy_sequence(*vector) : Qnil, &n);
  if (n != *count || NILP(Fequal(items, *vector))) {
    // An expose event's redisplay must never see a vector and a count that do not belong together.
    block_input();
    *vector = items;
    *count = n;
    w->mode_line_stale = true;
    unblock_input();
  }
  unbind_to(depth, Qnil);
}

void update_tab_bar(frame *f, bool save_match_data) {
  bool shown = FRAME_WINDOW_P(f) && WINDOWP(f->tab_bar_window) ? XWINDOW(f->tab_bar_window)->total_lines > 0
                                                                : f->tab_bar_lines > 0;
  if (shown) update_bar_items(f, save_match_data, &f->tab_bar_item_vector, &f->tab_bar_item_count, tab_bar_items);
}

void update_tool_bar(frame *f, bool save_match_data) {
  if (WINDOWP(f->tool_bar_window) && XWINDOW(f->tool_bar_window)->total_lines > 0)
    update_bar_items(f, save_match_data, &f->tool_bar_item_vector, &f->tool_bar_item_count, tool_bar_items);
}

// --- The bar strings ----------------------------------------------------------------------

void build_desired_tab_bar_string(frame *f) {
  lisp_object items = f->tab_bar_item_vector, copies = Qnil;
  for (int i = 0; i < f->tab_bar_item_count; i++) {
    lisp_object caption = AREF(items, i * TAB_BAR_ITEM_NSLOTS + TAB_BAR_ITEM_CAPTION);
    if (!STRINGP(caption)) continue;
    lisp_object copy = Fcopy_sequence(caption);
    Fput_text_property(make_fixnum(0), make_fixnum(SCHARS(copy)), Qmenu_item,
                       make_fixnum(i * TAB_BAR_ITEM_NSLOTS), copy);
    copies = Fcons(copy, copies);
  }
  lisp_object args[] = {Qconcat, Fnreverse(copies)};
  f->desired_tab_bar_string = Fapply(2, args);
}

// A margin part of `tool-bar-button-margin' that may be added to RELIEF.
static bool margin_fits_p(lisp_object m, int relief) {
  return FIXNUMP(m) && XFIXNUM(m) >= 1 && XFIXNUM(m) <= INT_MAX - relief;
}

lisp_object tool_bar_button_image(lisp_object image, bool enabled, bool selected, bool state_vector) {
  lisp_object plist = Fcopy_sequence(XCDR(image));
  int relief = tool_bar_button_relief < 0 ? 1 : tool_bar_button_relief > INT_MAX ? INT_MAX
                                                                                 : int(tool_bar_button_relief);
  int hmargin = relief, vmargin = relief;
  lisp_object m = Vtool_bar_button_margin;
  if (margin_fits_p(m, relief)) {
    hmargin += int(XFIXNUM(m));
    vmargin += int(XFIXNUM(m));
  } else if (CONSP(m)) {
    if (margin_fits_p(XCAR(m), relief)) hmargin += int(XFIXNUM(XCAR(m)));
    if (margin_fits_p(XCDR(m), relief)) vmargin += int(XFIXNUM(XCDR(m)));
  }
  // Auto-raised buttons get their relief from the mouse highlight, unless selected.
  if (!auto_raise_tool_bar_buttons || selected) {
    plist = plist_put(plist, QCrelief, make_fixnum(selected ? -relief : relief));
    hmargin -= relief;
    vmargin -= relief;
  }
  if (hmargin || vmargin)
    plist = plist_put(plist, QCmargin,
                      hmargin == vmargin ? make_fixnum(hmargin) : Fcons(make_fixnum(hmargin), make_fixnum(vmargin)));
  if (!enabled && !state_vector) plist = plist_put(plist, QCconversion, Qdisabled);
  return Fcons(Qimage, plist);
}

// The image item I of F's tool bar shows in its state, nil when none is valid.
static lisp_object tool_bar_item_image(frame *f, int i) {
  lisp_object items = f->tool_bar_item_vector;
  int base = i * TOOL_BAR_ITEM_NSLOTS;
  bool enabled = !NILP(AREF(items, base + TOOL_BAR_ITEM_ENABLED_P));
  bool selected = !NILP(AREF(items, base + TOOL_BAR_ITEM_SELECTED_P));
  lisp_object image = AREF(items, base + TOOL_BAR_ITEM_IMAGES);
  bool state_vector = VECTORP(image);
  if (state_vector) {
    if (ASIZE(image) < 4) return Qnil;
    image = AREF(image, enabled ? (selected ? 0 : 1) : (selected ? 2 : 3));
  }
  if (!valid_image_p(image)) return Qnil;
  return tool_bar_button_image(image, enabled, selected, state_vector);
}

void build_desired_tool_bar_string(frame *f) {
  int n = f->tool_bar_item_count;
  lisp_object s = f->desired_tool_bar_string;
  if (STRINGP(s) && SCHARS(s) >= n) {
    Fremove_text_properties(make_fixnum(0), make_fixnum(SCHARS(s)), list4(Qdisplay, Qt, Qmenu_item, Qt), s);
  } else {
    s = Fmake_string(make_fixnum(n), make_fixnum(' '), Qnil);
    f->desired_tool_bar_string = s;
  }
  f->tool_bar_wraps = false;
  for (int i = 0; i < n; i++) {
    if (!NILP(AREF(f->tool_bar_item_vector, i * TOOL_BAR_ITEM_NSLOTS + TOOL_BAR_ITEM_WRAP))) {
      Faset(s, make_fixnum(i), make_fixnum('\n'));
      f->tool_bar_wraps = true;
      continue;
    }
    Faset(s, make_fixnum(i), make_fixnum(' '));
    lisp_object image = tool_bar_item_image(f, i);
    if (NILP(image)) continue;
    lisp_object props = list4(Qdisplay, image, Qmenu_item, make_fixnum(i * TOOL_BAR_ITEM_NSLOTS));
    // The last item's properties also cover the spaces left over from a longer string.
    Fadd_text_properties(make_fixnum(i), make_fixnum(i == n - 1 ? SCHARS(s) : i + 1), props, s);
  }
  for (intptr_t i = n; i < SCHARS(s); i++) Faset(s, make_fixnum(i), make_fixnum(' '));
}

// --- Bar lines ----------------------------------------------------------------------------

static bool at_end_p(const display_iterator *it) { return it->kind == element_eob; }

static bool newline_element_p(const display_iterator *it) {
  return it->kind == element_char && (it->ch == '\n' || (it->ch == '\r' && it->selective != 0));
}

// Produce IT's element into its row when it fits before last_visible_x,
// counting its glyphs into hpos; otherwise leave IT and the row as they were.
static bool produce_fitting_element(display_iterator *it) {
  glyph_row *row = it->glyph_row;
  int used = row->area_used[area_text];
  display_iterator saved;
  void *snapshot = save_it(&saved, it);
  produce_element_glyphs(it);
  int x = saved.current_x;
  for (int i = used; i < row->area_used[area_text]; i++) {
    x += row->areas[area_text][i].pixel_width;
    if (x > it->last_visible_x) {
      row->area_used[area_text] = int16_t(used);
      restore_it(it, &saved, snapshot);
      return false;
    }
    it->hpos++;
  }
  bidi_unshelve_cache(snapshot, true);
  return true;
}

// Lay out one line of a tab bar (TOOL false) or tool bar; HEIGHT -1
// measures, 0 keeps the natural height, above 0 is the height wanted.
static void display_bar_line(display_iterator *it, int height, bool tool) {
  glyph_row *row = it->glyph_row;
  bool first_line = it->vpos == 0;
  clear_glyph_row(row);
  row->enabled = true;
  row->y = it->current_y;
  it->start_of_box_run_p = true;

  while (it->current_x < it->last_visible_x) {
    if (!get_next_display_element(it)) {
      if (height < 0 && it->hpos == 0) return;  // no empty last line when measuring
      break;
    }
    int used = row->area_used[area_text];
    if (!produce_fitting_element(it)) {
      // Start a new line with it, or skip it when it can never fit.
      if (used > 0 || (first_line && it->current.string_pos.charpos >= it->end_pos - 1)) break;
      set_iterator_to_next(it, true);
      continue;
    }
    bool newline = newline_element_p(it);
    set_iterator_to_next(it, true);
    if (newline) break;
  }

  int used = row->area_used[area_text];
  row->shows_text = used > 0;
  lisp_object resize = tool ? Vauto_resize_tool_bars : Vauto_resize_tab_bars;
  if (!row->shows_text && !EQ(resize, Qgrow_only)) it->face_id = DEFAULT_FACE_ID;
  extend_face_to_end_of_line(it);
  if (used > 0) {
    glyph *last = row->areas[area_text] + used - 1;
    last->box_right_edge = true;
    if (used == 1) last->box_left_edge = true;
  }
  if (height > 0) {
    int d = height - (it->max_ascent + it->max_descent);
    if (d > 0) {
      if (it->frame->line_height > 0) d %= it->frame->line_height;
      it->max_ascent += d / 2;
      it->max_descent += d - d / 2;
    }
  }
  compute_line_metrics(it);
  if (!row->shows_text) {
    // The empty rest of the bar is one row.
    row->height = row->physical_height = row->visible_height = it->last_visible_y - row->y;
    row->ascent = row->physical_ascent = row->extra_spacing = 0;
  }
  row->full_width = true;
  row->continued = row->truncated_left = row->truncated_right = false;
  it->current_x = it->hpos = it->wrap_prefix_width = 0;
  it->current_y += row->height;
  it->vpos++;
  it->glyph_row++;
}

void display_tab_bar_line(display_iterator *it, int height) { display_bar_line(it, height, false); }
void display_tool_bar_line(display_iterator *it, int height) { display_bar_line(it, height, true); }

// --- Measuring and laying out the bars ----------------------------------------------------

// An iterator over STRING for the bar pseudo-window W in FACE_ID, writing into ROW.
static void init_bar_iterator(display_iterator *it, window *w, glyph_row *row, int face_id, lisp_object string) {
  init_iterator(it, w, -1, -1, row, face_id);
  row->reversed = false;
  it->first_visible_x = 0;
  it->last_visible_x = w->pixel_width;
  if (STRINGP(string)) reseat_to_string(it, nullptr, string, 0, 0, 0, STRING_MULTIBYTE(string) ? 1 : 0);
  it->paragraph_embedding = L2R;
}

// The height the bar in pseudo-window BAR needs for STRING.
static int bar_height(lisp_object bar, lisp_object string, int face_id, bool tool, int *n_rows, bool pixelwise) {
  window *w = XWINDOW(bar);
  frame *f = XFRAME(w->frame);
  glyph_matrix *m = w->desired_matrix;
  if (n_rows) *n_rows = -1;
  if (!m || !m->row_array || m->row_count <= 0 || !STRINGP(string) || w->pixel_width <= 0) return 0;
  glyph_row *scratch = matrix_row(m, m->row_count - 1);
  display_iterator it;
  init_bar_iterator(&it, w, scratch, face_id, string);
  clear_glyph_row(scratch);
  while (!at_end_p(&it)) {
    it.glyph_row = scratch;
    if (tool) clear_glyph_row(scratch);
    display_bar_line(&it, -1, tool);
  }
  clear_glyph_row(scratch);
  if (n_rows) *n_rows = it.vpos > 0 ? it.vpos : -1;
  if (pixelwise) return it.current_y;
  int lh = f->line_height > 0 ? f->line_height : 1;
  return (it.current_y + lh - 1) / lh;
}

int tab_bar_height(frame *f, int *n_rows, bool pixelwise) {
  if (!WINDOWP(f->tab_bar_window)) {
    if (n_rows) *n_rows = -1;
    return 0;
  }
  return bar_height(f->tab_bar_window, f->desired_tab_bar_string, TAB_BAR_FACE_ID, false, n_rows, pixelwise);
}

int tool_bar_height(frame *f, int *n_rows, bool pixelwise) {
  if (!WINDOWP(f->tool_bar_window)) {
    if (n_rows) *n_rows = -1;
    return 0;
  }
  return bar_height(f->tool_bar_window, f->desired_tool_bar_string, TOOL_BAR_FACE_ID, true, n_rows, pixelwise);
}

// The pixels `tab-bar-border' or `tool-bar-border' (VALUE) leaves below F's bar.
static int bar_border(frame *f, lisp_object value) {
  intmax_t b = FIXNUMP(value)                       ? XFIXNUM(value)
               : EQ(value, Qinternal_border_width) ? f->internal_border_width
               : EQ(value, Qborder_width)          ? f->border_width
                                                   : 0;
  return b < 0 ? 0 : b > INT_MAX ? INT_MAX : int(b);
}

// Lay out N_ROWS lines from IT spread over the bar less BORDER, the extra
// pixels going to the first lines; with no rows, lines of natural height.
static void display_bar_rows(display_iterator *it, int n_rows, int border, bool tool) {
  glyph_matrix *m = it->window->desired_matrix;
  glyph_row *end = m->row_array + m->row_count;
  if (n_rows <= 0) {
    while (it->current_y < it->last_visible_y && it->glyph_row < end) display_bar_line(it, 0, tool);
    return;
  }
  int r = n_rows;
  int height = std::max(1, (it->last_visible_y - border) / r);
  int extra = it->last_visible_y - border - height * r;
  while (it->current_y < it->last_visible_y && it->glyph_row < end) {
    int h = 0;
    if (extra > 0 && --r > 0) {
      h = (extra + r - 1) / r;
      extra -= h;
    }
    display_bar_line(it, height + h, tool);
  }
}

using bar_height_hook = void (*)(frame *f, int height);

static void call_bar_height_hook(frame *f, terminal_hook hook, int height) {
  if (hook) reinterpret_cast<bar_height_hook>(hook)(f, height);
}

// After laying out IT: whether the bar's height no longer fits its contents.
static bool bar_misfit_p(const display_iterator *it, glyph_row *first) {
  if (it->current.string_pos.charpos < it->end_pos) return true;
  if (it->glyph_row == first) return false;
  const glyph_row *last = it->glyph_row - 1;
  if (!last->shows_text) return last->height >= it->frame->line_height;
  return last->y + last->height > it->last_visible_y;
}

// Whether a bar of PIXEL_HEIGHT should become NEW_HEIGHT under RESIZE.
static bool bar_resize_wanted_p(lisp_object resize, bool minimize, int new_height, int pixel_height) {
  if (EQ(resize, Qgrow_only) && !minimize) return new_height > pixel_height;
  return new_height != pixel_height;
}

// Measure F's tab bar (TOOL false) or tool bar in W again and ask for the
// new height when its resize variable wants it; consumes the minimise flag.
static bool resize_bar_to_contents(frame *f, window *w, bool tool, terminal_hook hook) {
  int new_rows = 0;
  int new_height = tool ? tool_bar_height(f, &new_rows, true) : tab_bar_height(f, &new_rows, true);
  lisp_object resize = tool ? Vauto_resize_tool_bars : Vauto_resize_tab_bars;
  bool minimize = tool ? f->minimize_tool_bar_window_p : f->minimize_tab_bar_window_p;
  if (tool)
    f->minimize_tool_bar_window_p = false;
  else
    f->minimize_tab_bar_window_p = false;
  if (!bar_resize_wanted_p(resize, minimize, new_height, w->pixel_height)) return false;
  call_bar_height_hook(f, hook, new_height);
  (tool ? frame_default_tool_bar_height : frame_default_tab_bar_height) = new_height;
  clear_glyph_matrix(w->desired_matrix);
  (tool ? f->tool_bar_rows : f->tab_bar_rows) = new_rows;
  f->fonts_changed = true;
  return true;
}

bool redisplay_tab_bar(frame *f) {
  f->tab_bar_redisplayed = true;
  if (!WINDOWP(f->tab_bar_window) || XWINDOW(f->tab_bar_window)->total_lines == 0) {
    f->tab_bar_resized = true;
    return false;
  }
  window *w = XWINDOW(f->tab_bar_window);
  terminal_hook hook = f->terminal_ ? f->terminal_->change_tab_bar_height_hook : nullptr;
  build_desired_tab_bar_string(f);
  int rows = 0, height = tab_bar_height(f, &rows, true);
  if (f->tab_bar_rows == 0) {
    f->tab_bar_rows = rows;
    if (height != w->pixel_height) frame_default_tab_bar_height = height;
  }
  bool grow_only = EQ(Vauto_resize_tab_bars, Qgrow_only);
  if (rows > f->tab_bar_rows ||
      (grow_only ? !f->minimize_tab_bar_window_p && height > w->pixel_height : height < w->pixel_height)) {
    call_bar_height_hook(f, hook, height);
    f->tab_bar_rows = rows;
    clear_glyph_matrix(w->desired_matrix);
    f->fonts_changed = true;
    return true;
  }

  display_iterator it;
  glyph_row *first = matrix_row(w->desired_matrix, 0);
  init_bar_iterator(&it, w, first, TAB_BAR_FACE_ID, f->desired_tab_bar_string);
  display_bar_rows(&it, f->tab_bar_rows, bar_border(f, Vtab_bar_border), false);
  w->desired_matrix->no_row_scrolling = true;
  w->needs_screen_update = true;

  if (!NILP(Vauto_resize_tab_bars) && bar_misfit_p(&it, first)) return resize_bar_to_contents(f, w, false, hook);
  f->minimize_tab_bar_window_p = false;
  return false;
}

// The tool bar was given a new height: clear it and fit the windows to what is left.
static void resize_after_tool_bar(frame *f, window *w) {
  clear_glyph_matrix(w->desired_matrix);
  f->fonts_changed = true;
  int inner = f->native_height - f->menu_bar_height - f->tab_bar_height - f->tool_bar_height -
              2 * FRAME_INTERNAL_BORDER_WIDTH(f);
  resize_frame_windows(f, inner, false);
}

bool redisplay_frame_tool_bar(frame *f) {
  f->tool_bar_redisplayed = true;
  if (!WINDOWP(f->tool_bar_window) || XWINDOW(f->tool_bar_window)->total_lines == 0) {
    f->tool_bar_resized = true;
    return false;
  }
  window *w = XWINDOW(f->tool_bar_window);
  terminal_hook hook = f->terminal_ ? f->terminal_->change_tool_bar_height_hook : nullptr;
  display_iterator it;
  glyph_row *first = matrix_row(w->desired_matrix, 0);
  init_bar_iterator(&it, w, first, TOOL_BAR_FACE_ID, Qnil);
  build_desired_tool_bar_string(f);
  if (f->tool_bar_rows == 0) {
    int height = tool_bar_height(f, &f->tool_bar_rows, true);
    if (height != w->pixel_height) {
      call_bar_height_hook(f, hook, height);
      frame_default_tool_bar_height = height;
      resize_after_tool_bar(f, w);
      return true;
    }
  }
  reseat_to_string(&it, nullptr, f->desired_tool_bar_string, 0, 0, 0,
                   STRING_MULTIBYTE(f->desired_tool_bar_string) ? 1 : 0);
  it.paragraph_embedding = L2R;

  bool misfit = false;
  if (f->tool_bar_rows > 0 && f->tool_bar_wraps) {
    glyph_row *end = w->desired_matrix->row_array + w->desired_matrix->row_count;
    while (!at_end_p(&it) && it.glyph_row < end) display_bar_line(&it, -1, true);
    misfit = it.current_y != it.last_visible_y;
  } else {
    display_bar_rows(&it, f->tool_bar_rows, bar_border(f, Vtool_bar_border), true);
  }
  w->desired_matrix->no_row_scrolling = true;
  w->needs_screen_update = true;

  if (!NILP(Vauto_resize_tool_bars) && (misfit || bar_misfit_p(&it, first)))
    return resize_bar_to_contents(f, w, true, hook);
  f->minimize_tool_bar_window_p = false;
  return false;
}

// --- Text-terminal bar rows ---------------------------------------------------------------

// An iterator on W writing into row VPOS of its frame's desired matrix in
// FACE_ID, after clearing the N_ROWS rows from there; false when the matrix
// has no such rows.
static bool init_tty_bar_row(display_iterator *it, window *w, int vpos, int n_rows, int face_id) {
  frame *f = XFRAME(w->frame);
  glyph_matrix *m = f->desired_matrix;
  if (!m || !m->row_array || vpos + n_rows > m->row_count) return false;
  init_iterator(it, w, -1, -1, matrix_row(m, vpos), face_id);
  it->first_visible_x = 0;
  it->last_visible_x = f->text_cols;
  it->paragraph_embedding = L2R;
  it->vpos = vpos;
  for (int i = vpos; i < vpos + n_rows; i++) {
    glyph_row *row = matrix_row(m, i);
    clear_glyph_row(row);
    row->enabled = row->full_width = true;
    row->reversed = false;
  }
  return true;
}

// Blanks in the row's face to its end, and the row finished.
static void finish_tty_bar_row(display_iterator *it) {
  if (it->current_x < it->last_visible_x)
    display_string("", Qnil, Qnil, 0, 0, it, it->last_visible_x - it->current_x, 0, 0, 0);
  compute_line_metrics(it);
  glyph_row *row = it->glyph_row;
  row->full_width = true;
  row->continued = row->truncated_left = row->truncated_right = false;
}

void display_tty_menu_bar(window *w) {
  frame *f = XFRAME(w->frame);
  display_iterator it;
  if (!init_tty_bar_row(&it, w, 0, f->menu_bar_lines, MENU_FACE_ID)) return;
  lisp_object items = f->menu_bar_item_vector;
  for (intptr_t i = 0; VECTORP(items) && i + 3 < ASIZE(items); i += 4) {
    lisp_object name = AREF(items, i + 1);
    if (NILP(name)) break;
    // Every item's column is kept, so a click finds it even when it no longer shows.
    ASET(items, i + 3, make_fixnum(it.hpos));
    if (it.current_x < it.last_visible_x && STRINGP(name))
      display_string(nullptr, name, Qnil, 0, 0, &it, int(SCHARS(name)) + 1, 0, 0, STRING_MULTIBYTE(name));
  }
  finish_tty_bar_row(&it);
}

void display_tty_tab_bar(window *w) {
  frame *f = XFRAME(w->frame);
  display_iterator it;
  if (!init_tty_bar_row(&it, w, f->menu_bar_lines, f->tab_bar_lines, TAB_BAR_FACE_ID)) return;
  lisp_object items = f->tab_bar_item_vector;
  for (int i = 0; VECTORP(items) && i < f->tab_bar_item_count; i++) {
    lisp_object caption = AREF(items, i * TAB_BAR_ITEM_NSLOTS + TAB_BAR_ITEM_CAPTION);
    if (NILP(caption)) break;
    if (STRINGP(caption)) display_string(nullptr, caption, Qnil, 0, 0, &it, 0, 0, 0, STRING_MULTIBYTE(caption));
  }
  finish_tty_bar_row(&it);
}

// --- Lisp ---------------------------------------------------------------------------------

// The height of FRAME's tab bar (TOOL false) or tool bar for its current items.
static lisp_object bar_height_for_items(lisp_object frame, lisp_object pixelwise, bool tool) {
  struct frame *f = decode_any_frame(frame);
  lisp_object bar = tool ? f->tool_bar_window : f->tab_bar_window;
  if (!WINDOWP(bar) || XWINDOW(bar)->pixel_height < 1) return make_fixnum(0);
  if (tool)
    update_tool_bar(f, true);
  else
    update_tab_bar(f, true);
  if ((tool ? f->tool_bar_item_count : f->tab_bar_item_count) <= 0) return make_fixnum(0);
  if (tool) {
    build_desired_tool_bar_string(f);
    return make_fixnum(tool_bar_height(f, nullptr, !NILP(pixelwise)));
  }
  build_desired_tab_bar_string(f);
  return make_fixnum(tab_bar_height(f, nullptr, !NILP(pixelwise)));
}

DEFUN("tab-bar-height", Ftab_bar_height, Stab_bar_height, 0, 2, 0,
      "Height of the tab bar FRAME would need for its items, in lines.\n"
      "FRAME defaults to the selected frame; with PIXELWISE non-nil the height is in pixels.\n"
      "0 when FRAME has no tab-bar window or no tab-bar items.")
(lisp_object frame, lisp_object pixelwise) { return bar_height_for_items(frame, pixelwise, false); }

DEFUN("tool-bar-height", Ftool_bar_height, Stool_bar_height, 0, 2, 0,
      "Height of the tool bar FRAME would need for its items, in lines.\n"
      "FRAME defaults to the selected frame; with PIXELWISE non-nil the height is in pixels.\n"
      "0 when FRAME has no tool-bar window or no tool-bar items.")
(lisp_object frame, lisp_object pixelwise) { return bar_height_for_items(frame, pixelwise, true); }

void syms_of_xdisp_bars() {
  DEFSYM(Qactivate_menubar_hook, "activate-menubar-hook");
  DEFSYM(Qmenu_bar_update_hook, "menu-bar-update-hook");
  DEFSYM(Qinhibit_menubar_update, "inhibit-menubar-update");
  DEFSYM(Qoverriding_terminal_local_map, "overriding-terminal-local-map");
  DEFSYM(Qoverriding_local_map, "overriding-local-map");
  DEFSYM(Qmenu_item, "menu-item");
  DEFSYM(Qimage, "image");
  DEFSYM(Qdisabled, "disabled");
  DEFSYM(Qgrow_only, "grow-only");
  DEFSYM(Qborder_width, "border-width");
  DEFSYM(Qinternal_border_width, "internal-border-width");
  DEFSYM(QCrelief, ":relief");
  DEFSYM(QCmargin, ":margin");
  DEFSYM(QCconversion, ":conversion");
  DEFSYM(Qconcat, "concat");
  DEFVAR_LISP("activate-menubar-hook", Vactivate_menubar_hook,
              "Functions run before a menu bar is brought up to date, once per redisplay.");
  Vactivate_menubar_hook = Qnil;
}
