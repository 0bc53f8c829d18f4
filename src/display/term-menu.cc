// Menus on text terminals: the flat menu turned into a tree of levels, drawn
// over the frame's glyphs and driven by keys and the mouse through
// `tty-menu-navigation-map'; the screen behind each level is kept and put back.

#include <algorithm>
#include <climits>
#include <cstring>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "face.h"
#include "frame.h"
#include "iterator.h"
#include "keyboard.h"
#include "menu.h"
#include "term.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

// One level of a menu: its entries are panes (with a submenu) or items.
struct tty_menu {
  // Number of entries in use; the four arrays below run in parallel and have `allocated' slots
  // each.
  int count;
  // Borrowed pointers: tty_menu_destroy frees the array but not the strings, so whoever builds the
  // tree keeps them alive.
  const char **text;
  // Null for an item. This pointer, not `panenumber', tells a pane from an item.
  tty_menu **submenu;
  int *panenumber;  // a pane's number; for an item 1 enabled, 0 disabled
  ptrdiff_t allocated;
  // Panes added directly to this level; also the number given to the latest one.
  int panecount;
  // Widest label in columns, without the two border columns that drawing and hit testing add.
  int width;
  const char **help_text;
};

// One open level while a menu is up.
struct tty_menu_state {
  // Owned copy of the frame's glyphs taken just before this level was drawn; null once the level
  // is closed.
  glyph_matrix *screen_behind;
  tty_menu *menu;
  // Number of the pane whose entries the level lists, or 0 when it lists the panes themselves.
  int pane;
  // Zero-based frame column and row of the level's first visible entry.
  int x, y;
};

enum {
  TTYM_SUCCESS = 1,
  // The menu was left without a choice, or the selected frame changed meanwhile.
  TTYM_NO_SELECT = 2,
  // The pointer is on no enabled item: outside the menu, on a pane, or on a disabled item.
  TTYM_IA_SELECT = 3,
  TTYM_NEXT = 4,
  TTYM_PREV = 5,
  TTYM_FAILURE = -1,
};

// Help of the entry under the pointer and the help last reported. They are compared as pointers,
// and a difference triggers the help callback.
static const char *menu_help_message, *prev_menu_help_message;
static int menu_help_paneno, menu_help_itemno;

// --- The tree -----------------------------------------------------------------------

static tty_menu *tty_menu_create() { return static_cast<tty_menu *>(xzalloc(sizeof(tty_menu))); }

static void tty_menu_make_room(tty_menu *menu) {
  // One free slot is enough, since each caller adds a single entry.
  if (menu->count < menu->allocated) return;
  ptrdiff_t n = menu->allocated;
  // xpalloc picks the new size and stores it in N; the other three arrays then grow to the same N,
  // which keeps them parallel.
  menu->text = static_cast<const char **>(xpalloc(menu->text, &n, 1, -1, sizeof *menu->text));
  menu->submenu = static_cast<tty_menu **>(xrealloc(menu->submenu, n * sizeof *menu->submenu));
  menu->panenumber = static_cast<int *>(xrealloc(menu->panenumber, n * sizeof *menu->panenumber));
  menu->help_text = static_cast<const char **>(xrealloc(menu->help_text, n * sizeof *menu->help_text));
  menu->allocated = n;
}

static int label_width(const char *txt) { return menu_item_width(reinterpret_cast<const unsigned char *>(txt)); }

static int tty_menu_add_pane(tty_menu *menu, const char *txt) {
  tty_menu_make_room(menu);
  int i = menu->count;
  menu->submenu[i] = tty_menu_create();
  menu->text[i] = txt;
  // Numbers start at 1, so the first pane gets 1. The value returned is the handle by which
  // tty_menu_search_pane finds the submenu again.
  menu->panenumber[i] = ++menu->panecount;
  menu->help_text[i] = nullptr;
  menu->count++;
  int w = label_width(txt);
  if (w > menu->width) menu->width = w;
  return menu->panecount;
}

static void tty_menu_add_selection(tty_menu *menu, bool enable, const char *txt, const char *help_text) {
  tty_menu_make_room(menu);
  int i = menu->count;
  menu->submenu[i] = nullptr;
  menu->text[i] = txt;
  // For an item the slot holds 1 or 0, which could look like a pane number; readers test `submenu'
  // first.
  menu->panenumber[i] = enable;
  menu->help_text[i] = help_text;
  menu->count++;
  int w = label_width(txt);
  if (w > menu->width) menu->width = w;
}

// Depth-first search for the submenu of pane number PANE, null if there is none. Items are
// skipped, so an enabled item's 1 is not taken for pane 1.
static tty_menu *tty_menu_search_pane(tty_menu *menu, int pane) {
  for (int i = 0; i < menu->count; i++)
    if (menu->submenu[i]) {
      if (pane == menu->panenumber[i]) return menu->submenu[i];
      if (tty_menu *found = tty_menu_search_pane(menu->submenu[i], pane)) return found;
    }
  return nullptr;
}

// Size of the box that has room for any one submenu opened beside its entry. A submenu starts on
// its pane's row, so a pane at index 2 with 5 items reaches 2 + 5 = 7 rows even if the menu itself
// has 3. The width is the largest of the levels, not their sum.
static void tty_menu_calc_size(tty_menu *menu, int *width, int *height) {
  int maxwidth = menu->width, maxheight = menu->count;
  for (int i = 0; i < menu->count; i++)
    if (menu->submenu[i]) {
      int w, h;
      tty_menu_calc_size(menu->submenu[i], &w, &h);
      if (w > maxwidth) maxwidth = w;
      if (i + h > maxheight) maxheight = i + h;
    }
  *width = maxwidth;
  *height = maxheight;
}

static void tty_menu_destroy(tty_menu *menu) {
  // A menu that never got an entry has no arrays, just the struct itself.
  if (menu->allocated) {
    for (int i = 0; i < menu->count; i++)
      if (menu->submenu[i]) tty_menu_destroy(menu->submenu[i]);
    xfree(menu->text);
    xfree(menu->submenu);
    xfree(menu->panenumber);
    xfree(menu->help_text);
  }
  xfree(menu);
  // The help pointers refer to strings borrowed by this tree, so they are dropped with it, and the
  // next menu starts with no help reported.
  menu_help_message = prev_menu_help_message = nullptr;
}

// --- The screens behind the levels ---------------------------------------------------

static glyph_matrix *save_and_enable_current_matrix(frame *f) {
  // Copies the text area of every current row into a new matrix that the caller owns. The frame's
  // current matrix is left as it is.
  glyph_matrix *cur = f->current_matrix;
  auto *saved = static_cast<glyph_matrix *>(xzalloc(sizeof(glyph_matrix)));
  saved->row_array = static_cast<glyph_row *>(xzalloc(cur->row_count * sizeof(glyph_row)));
  saved->row_count = cur->row_count;
  saved->rows_alloc = cur->row_count;
  for (int i = 0; i < cur->row_count; i++) {
    glyph_row *from = matrix_row(cur, i), *to = matrix_row(saved, i);
    int n = from->area_used[area_text];
    // The extra slot keeps the request above zero bytes for an empty row.
    to->areas[area_text] = static_cast<glyph *>(xmalloc((n + 1) * sizeof(glyph)));
    std::memcpy(to->areas[area_text], from->areas[area_text], n * sizeof(glyph));
    to->area_used[area_text] = int16_t(n);
    // Set whatever the source row says, because restore_desired_matrix hands this flag on to the
    // desired row.
    to->enabled = true;
    to->content_hash = from->content_hash;
  }
  return saved;
}

// Copies SAVED into the desired matrix, leaving SAVED intact. Rows that either matrix lacks are
// skipped and long rows are cut to the target's capacity, so differing sizes cause no overrun.
static void restore_desired_matrix(frame *f, glyph_matrix *saved) {
  for (int i = 0; i < saved->row_count && i < f->desired_matrix->row_count; i++) {
    glyph_row *from = matrix_row(saved, i), *to = matrix_row(f->desired_matrix, i);
    int n = std::min<int>(from->area_used[area_text], row_area_capacity(to, area_text));
    std::memcpy(to->areas[area_text], from->areas[area_text], n * sizeof(glyph));
    to->area_used[area_text] = int16_t(n);
    to->enabled = from->enabled;
    to->content_hash = from->content_hash;
    to->plan_hash_of = 0;  // the remembered plan figures were of other glyphs
  }
}

// Null is accepted, as for a level already closed.
static void free_saved_screen(glyph_matrix *saved) {
  if (!saved) return;
  for (int i = 0; i < saved->row_count; i++) xfree(matrix_row(saved, i)->areas[area_text]);
  xfree(saved->row_array);
  xfree(saved);
}

// Puts SAVED back on the screen, which erases whatever was drawn after it was taken. SAVED still
// belongs to the caller.
static void screen_update(frame *f, glyph_matrix *saved) {
  restore_desired_matrix(f, saved);
  update_frame_with_menu(f, -1, -1);
}

// --- Drawing ------------------------------------------------------------------------

static frame *menu_frame() {
  frame *f = XFRAME(selected_frame);
  if (!FRAME_LIVE_P(f) || !FRAME_TERMCAP_P(f)) rerid_abort(__FILE__, __LINE__, "menu off a live text terminal");
  return f;
}

// Draws MENU from entry FIRST_ITEM on, with its first row at X, Y, and highlights the entry under
// MX, MY. FACES is indexed by enabled (0 or 1), plus 2 for the highlighted entry. With DISP_HELP
// the help variables are set for that entry, which is how tty_menu_activate learns of new help.
static void tty_menu_display(tty_menu *menu, int x, int y, int pn, const int *faces, int mx, int my,
                             int first_item, bool disp_help) {
  frame *f = menu_frame();
  tty *t = frame_tty(f);
  // Cleared first, so a pointer that is on no entry leaves no help behind.
  menu_help_message = nullptr;
  // The cursor stays where it is unless an entry is highlighted; then it goes to that entry's
  // start.
  int row = t->Wcm.cur_row, col = t->Wcm.cur_col;
  // The frame's last line is not drawn on: with 24 lines and Y 1, the loop fills rows 1 to 22 and
  // leaves row 23.
  int max_y = f->total_lines - 1;
  for (int i = 0, j = first_item; i < menu->count - first_item && i < max_y - y; i++, j++) {
    // Two columns more than the label, and another two on a pane's row, which also shows that it
    // has a submenu.
    int width = menu->width + (menu->submenu[j] ? 4 : 2);
    // A pane counts as enabled whatever its number is.
    bool enabled = menu->submenu[j] || menu->panenumber[j];
    int face = faces[enabled];
    if (my == y + i && mx >= x && mx < x + width) {
      face = faces[enabled + 2];
      if (disp_help) {
        menu_help_message = menu->help_text[j];
        // Back to a zero-based pane; the item index counts scrolled-off entries too.
        menu_help_paneno = pn - 1;
        menu_help_itemno = j;
      }
      row = y + i;
      col = x;
    }
    display_tty_menu_item(menu->text[j], width, face, x, y + i, menu->submenu[j] != nullptr);
  }
  update_frame_with_menu(f, row, col);
}

static void tty_menu_help_callback(const char *help_string, int pane, int item) {
  // The first slot of the flat menu decides the pane name: after a pane marker it is the name
  // slot, after a quote marker it is empty, and otherwise the slot itself is used.
  lisp_object first = AREF(menu_items, 0);
  lisp_object pane_name = EQ(first, Qt)      ? AREF(menu_items, MENU_ITEMS_PANE_NAME)
                          : EQ(first, Qquote) ? make_unibyte_string("", 0)
                                              : first;
  // Null help is passed on as nil.
  show_help_echo(help_string ? build_string(help_string) : Qnil, Qnil, list3(Qmenu_item, pane_name, make_fixnum(pane)),
                 make_fixnum(item));
}

// --- The interactive loop -------------------------------------------------------------

struct open_levels {
  tty_menu_state *state;
  // Leading entries of `state' that may hold a screen; kept in step with every opening and closing
  // so that an unwind frees each screen once.
  int count;
};

// The screens still held when the loop is left by a non-local exit.
static void free_open_levels(void *p) {
  auto *levels = static_cast<open_levels *>(p);
  for (int i = 0; i < levels->count; i++) free_saved_screen(levels->state[i].screen_behind);
  // Makes a second call do nothing: tty_menu_activate calls this itself, and the unwind record
  // runs it again.
  levels->count = 0;
}

// Runs the menu until a choice or an exit and returns a TTYM_ code. X0 and Y0 count from 1. PANE
// and SELIDX receive the zero-based pane and entry under the pointer; PANE is -1 while the pointer
// is in the list of panes. Each pass reads a command, moves the pointer position, finds the levels
// under it, opens or closes submenus, and redraws the deepest one. MENU needs at least one entry,
// as its first label is read unconditionally.
static int tty_menu_activate(tty_menu *menu, int *pane, int *selidx, int x0, int y0, const char *txt,
                             void (*help_callback)(const char *, int, int), bool kbd_navigation) {
  (void)txt;
  frame *sf = menu_frame();
  tty *t = frame_tty(sf);
  ptrdiff_t count = specpdl_depth();
  // Keeps ordinary redisplay from drawing over the menu while commands are read.
  specbind(Qinhibit_redisplay, Qt);
  USE_SAFE_ALLOCA;
  int nstates = std::max(menu->panecount, 1) + 1;
  auto *state = static_cast<tty_menu_state *>(SAFE_ALLOCA(nstates * sizeof(tty_menu_state)));
  std::memset(state, 0, nstates * sizeof(tty_menu_state));
  open_levels levels = {state, 0};
  // Recorded after the state array is allocated: unwinding goes in reverse order, so the screens
  // are freed while the array listing them still exists.
  record_unwind_protect_ptr(free_open_levels, &levels);

  int dflt = lookup_derived_face(nullptr, sf, Qtty_menu_disabled_face, DEFAULT_FACE_ID, false);
  int eflt = lookup_derived_face(nullptr, sf, Qtty_menu_enabled_face, DEFAULT_FACE_ID, false);
  // A negative id means the lookup failed. The plain faces then fall back to the default face, and
  // the selected ones to their unselected partners.
  if (dflt < 0) dflt = DEFAULT_FACE_ID;
  if (eflt < 0) eflt = DEFAULT_FACE_ID;
  int dsel = lookup_derived_face(nullptr, sf, Qtty_menu_selected_face, dflt, false);
  int esel = lookup_derived_face(nullptr, sf, Qtty_menu_selected_face, eflt, false);
  // The order tty_menu_display expects: disabled, enabled, then the same two selected.
  int faces[4] = {dflt, eflt, dsel < 0 ? dflt : dsel, esel < 0 ? eflt : esel};
  // All four alike, so the title looks the same whether or not it counts as enabled or
  // highlighted.
  int title_faces[4] = {faces[3], faces[3], faces[3], faces[3]};

  // From counting at 1 to counting at 0; anything below 1, such as the -1 tty_menu_show can pass,
  // becomes 0.
  int x = std::max(x0, 1) - 1, y = std::max(y0, 1) - 1;
  update_frame_with_menu(sf, -1, -1);
  state[0].menu = menu;
  // Taken before the title is drawn, so restoring this one screen at the end removes the title and
  // every level.
  state[0].screen_behind = save_and_enable_current_matrix(sf);
  levels.count = 1;

  // Long buffer-menu titles are cut to their start.
  const char *saved_title = menu->text[0];
  char cut_title[8];
  if (std::strncmp(saved_title, "Buffers 1", 9) == 0) {
    // Seven bytes are "Buffers"; with the terminator they fill the array exactly.
    std::memcpy(cut_title, saved_title, 7);
    cut_title[7] = '\0';
    menu->text[0] = cut_title;
  }
  tty_menu_display(menu, x, y, 1, title_faces, x, y, 0, false);
  // `cut_title' lives on this stack frame, so the tree must get its own pointer back.
  menu->text[0] = saved_title;
  int cursor_row = t->Wcm.cur_row, cursor_col = t->Wcm.cur_col;
  tty_hide_cursor(t);

  // A single pane needs no list of panes: its items become the first level, under the title. Its
  // number 1 makes *PANE 0 for the caller.
  if (menu->count == 1 && menu->submenu[0]) {
    menu->width = menu->submenu[0]->width;
    state[0].menu = menu->submenu[0];
    state[0].pane = 1;
  } else {
    state[0].menu = menu;
    state[0].pane = 0;
  }
  state[0].x = x;
  state[0].y = y + 1;
  int statecount = 1;
  // The pointer starts on the first entry, one row below the title.
  int mx = x, my = y + 1, first_item = 0;
  int result = 0;
  bool leave = false, first_time = true;
  // Makes the first pass, which reads no command, draw the menu.
  sf->mouse_moved = true;

  while (!leave) {
    if (!first_time) {
      int min_y = state[0].y;
      // Last row holding an entry, matching the limit in tty_menu_display: 30 items from row 1 on
      // 24 lines give min(31, 23) - 1 = 22.
      int max_y = std::min(min_y + state[0].menu->count, sf->total_lines - 1) - 1;
      int items = state[0].menu->count;
      lisp_object cmd;
      do {
        t->menu_showing = true;
        ptrdiff_t track = specpdl_depth();
        // Mouse motion is wanted during the read alone, so the binding is undone right after it.
        specbind(Qtrack_mouse, Qt);
        cmd = read_menu_command();
        unbind_to(track, Qnil);
        t->menu_showing = false;
      } while (NILP(cmd));
      frame *now = XFRAME(selected_frame);
      // Reading a command can change the selected frame; the menu belongs to SF, so that ends it
      // too.
      if (EQ(cmd, Qt) || EQ(cmd, Qtty_menu_exit) || now != sf) {
        show_help_echo(Qnil, Qnil, Qnil, Qnil);
        result = TTYM_NO_SELECT;
        break;
      } else if (EQ(cmd, Qtty_menu_mouse_movement)) {
        lisp_object pos = mouse_position(tty_menu_calls_mouse_position_function);
        // The position is a list (FRAME X . Y). The old pointer position stays when the mouse is
        // on another frame or has no column.
        if (EQ(Fcar(pos), make_lisp_frame(sf)) && FIXNUMP(Fcar(Fcdr(pos)))) {
          mx = int(XFIXNUM(Fcar(Fcdr(pos))));
          my = int(XFIXNUM(Fcdr(Fcdr(pos))));
        }
        sf->mouse_moved = true;
      } else if (EQ(cmd, Qtty_menu_next_menu) || EQ(cmd, Qtty_menu_prev_menu)) {
        // Without keyboard navigation these two commands have no effect and the loop goes on.
        if (kbd_navigation) {
          result = EQ(cmd, Qtty_menu_next_menu) ? TTYM_NEXT : TTYM_PREV;
          leave = true;
        }
      } else if (EQ(cmd, Qtty_menu_next_item)) {
        if (my < max_y)
          my++;
        else if (my - min_y == items - 1 - first_item)
          my = min_y, first_item = 0;  // past the last item: wrap to the first
        else
          first_item++;  // scroll the next item in
        sf->mouse_moved = true;
      } else if (EQ(cmd, Qtty_menu_prev_item)) {
        if (my > min_y)
          my--;
        else if (first_item > 0)
          first_item--;
        else {
          // Wrapping up from the first item scrolls so that the last one is on the bottom row: 30
          // items on rows 1 to 22 give 29 - 21 = 8.
          first_item = std::max(items - 1 - (max_y - min_y), 0);
          my = max_y;
        }
        sf->mouse_moved = true;
      } else if (EQ(cmd, Qtty_menu_select)) {
        // Forces one more hit test, so the result, *PANE and *SELIDX describe the entry now under
        // the pointer before the loop ends.
        sf->mouse_moved = true;
        leave = true;
      } else if (EQ(cmd, Qtty_menu_ignore)) {
        sf->mouse_moved = true;
      }
      if (result == TTYM_NEXT || result == TTYM_PREV) break;
    }
    first_time = false;

    if (sf->mouse_moved) {
      sf->mouse_moved = false;
      // Assumed until a level finds an enabled item under the pointer.
      result = TTYM_IA_SELECT;
      for (int i = 0; i < statecount; i++) {
        tty_menu_state *s = &state[i];
        // Index of the entry under the pointer, scrolled-off entries included.
        int dy = my + first_item - s->y;
        if (!(s->x <= mx && mx <= s->x + s->menu->width + 1 && dy >= 0 && dy < s->menu->count)) continue;
        tty_menu *sub = s->menu->submenu[dy];
        if (!sub)
          result = s->menu->panenumber[dy] ? TTYM_SUCCESS : TTYM_IA_SELECT;
        *pane = s->pane - 1;
        *selidx = dy;
        // Close the deeper levels unless they are exactly this entry's submenu.
        if (i != statecount - 2 || state[i + 1].menu != sub) {
          // Closes from the deepest level down to this one, as each saved screen includes the
          // levels drawn before it. The count drops with each screen freed, so an unwind cannot
          // free it again.
          while (i != statecount - 1) {
            statecount--;
            screen_update(sf, state[statecount].screen_behind);
            free_saved_screen(state[statecount].screen_behind);
            state[statecount].screen_behind = nullptr;
            levels.count = statecount;
          }
        }
        if (i == statecount - 1 && sub) {
          // Drawn before the screen is saved, so the copy behind the submenu already has this pane
          // highlighted.
          tty_menu_display(s->menu, s->x, s->y, s->pane, faces, mx, my, first_item, true);
          state[statecount].menu = sub;
          state[statecount].pane = s->menu->panenumber[dy];
          state[statecount].screen_behind = save_and_enable_current_matrix(sf);
          // Just past the last column the hit test accepts for this level, so the pointer is not
          // yet in the submenu when the loop goes on to it.
          state[statecount].x = s->x + s->menu->width + 2;
          state[statecount].y = my;
          statecount++;
          levels.count = statecount;
        }
      }
      tty_menu_state *deepest = &state[statecount - 1];
      tty_menu_display(deepest->menu, deepest->x, deepest->y, deepest->pane, faces, mx, my, first_item, true);
      // The help callback can move the cursor; this position puts it back on the highlighted
      // entry.
      cursor_row = t->Wcm.cur_row, cursor_col = t->Wcm.cur_col;
    }

    // Also true when help goes from something to null, so that old help gets replaced.
    if ((menu_help_message || prev_menu_help_message) && menu_help_message != prev_menu_help_message) {
      help_callback(menu_help_message, menu_help_paneno, menu_help_itemno);
      cursor_to(sf, cursor_row, cursor_col);
      prev_menu_help_message = menu_help_message;
    }
    tty_hide_cursor(t);
    std::fflush(t->output);
  }

  sf->mouse_moved = false;
  // Every way out of the loop but a non-local exit comes here.
  screen_update(sf, state[0].screen_behind);
  free_open_levels(&levels);
  tty_show_cursor(t);
  std::fflush(t->output);
  discard_mouse_events();
  // Events that are still queued keep the pending flag set.
  if (kbd_buffer_nr_stored() == 0) clear_input_pending();
  SAFE_FREE();
  unbind_to(count, Qnil);
  return result;
}

// --- Showing a menu ---------------------------------------------------------------

struct pop_down_data {
  tty_menu *menu;
  lisp_object buffer;
};

// Unwind handler for tty_menu_show: frees the tree and returns to the buffer that was current
// before the menu, also after an error or a quit.
static void tty_pop_down_menu(void *p) {
  auto *data = static_cast<pop_down_data *>(p);
  block_input();
  tty_menu_destroy(data->menu);
  if (current_buffer != XBUFFER(data->buffer)) set_buffer_internal_1(XBUFFER(data->buffer));
  unblock_input();
}

// The struct sits on the C stack of tty_menu_show; this marks its buffer for the garbage collector
// while the unwind record stands.
static void mark_pop_down_data(void *p) { mark_object(static_cast<pop_down_data *>(p)->buffer); }

// The column of the menu-bar menu after (NEXT) or before the one at X.
static int neighbouring_menu_bar_column(frame *f, int x, bool next) {
  // The vector holds four slots per menu, the name at offset 1 and the column at offset 3; a nil
  // name ends it.
  lisp_object items = f->menu_bar_item_vector;
  if (!VECTORP(items)) return x;
  int n = 0;
  while (4 * n + 3 < ASIZE(items) && !NILP(AREF(items, 4 * n + 1))) n++;
  for (int i = 0; i < n; i++) {
    lisp_object str = AREF(items, 4 * i + 1), pos = AREF(items, 4 * i + 3);
    if (!STRINGP(str) || !FIXNUMP(pos)) continue;
    intmax_t col = XFIXNUM(pos);
    // Both ends count, so the column right after the label still belongs to this menu.
    if (col <= x && x <= col + menu_item_width(SDATA(str))) {
      // Going back from the first menu wraps to the last, while going on from the last yields
      // column 0. With three menus, index 0 goes back to 2, and index 2 goes on to column 0.
      int j = next ? (i + 1 < n ? i + 1 : -1) : (i > 0 ? i - 1 : n - 1);
      return j < 0 ? 0 : int(XFIXNUM(AREF(items, 4 * j + 3)));
    }
  }
  return x;
}

// The label of an item with key text: the name, blanks to the pane's widest
// name, the key text.
static lisp_object item_label(lisp_object name, lisp_object key, ptrdiff_t widest) {
  // Counted in bytes, like WIDEST: a 9-byte name in a pane whose widest has 12 gets 3 blanks.
  ptrdiff_t pad = widest > SBYTES(name) ? widest - SBYTES(name) : 0;
  return concat3(name, Fmake_string(make_fixnum(pad), make_fixnum(' '), Qnil), key);
}

// Builds the tree from the flat `menu_items' vector, places it inside F, runs it, and maps the
// outcome back to the vector. Returns the chosen value (a list when MENU_KEYMAPS is set), a cons
// of coordinates for a move to a neighbouring menu, or nil.
lisp_object tty_menu_show(frame *f, int x, int y, int menuflags, lisp_object title, const char **error_name) {
  (void)title;
  *error_name = nullptr;
  if (menu_items_n_panes == 0) return Qnil;
  if (menu_items_used <= MENU_ITEMS_PANE_LENGTH) {
    *error_name = "Empty menu";
    return Qnil;
  }
  bool keymaps = menuflags & MENU_KEYMAPS;
  int x_in = x, y_in = y;
  ptrdiff_t count = specpdl_depth();
  tty_menu *menu = tty_menu_create();
  // The tree holds raw pointers into Lisp strings, which a collection could move or free. The
  // unbinding to COUNT ends this.
  inhibit_garbage_collection();
  temporarily_switch_to_single_kboard(f);
  // Labels made here must live as long as the tree; the list keeps them.
  lisp_object labels = Qnil;

  // No pane yet; an item met in this state is an error.
  int lpane = -1;
  ptrdiff_t widest = 0;
  for (int i = 0; i < menu_items_used;) {
    lisp_object tem = AREF(menu_items, i);
    if (EQ(tem, Qt)) {
      lisp_object pane_name = AREF(menu_items, i + MENU_ITEMS_PANE_NAME);
      lisp_object prefix = AREF(menu_items, i + MENU_ITEMS_PANE_PREFIX);
      const char *pane_string = STRINGP(pane_name) ? SSDATA(pane_name) : "";
      // A keymap pane's name starts with the at-sign that made it a pane.
      if (keymaps && !NILP(prefix) && *pane_string) pane_string++;
      lpane = tty_menu_add_pane(menu, pane_string);
      widest = 0;
      // Looks ahead to the next pane marker, because the widest name must be known before the
      // pane's first label is padded.
      for (int j = i + MENU_ITEMS_PANE_LENGTH; j < menu_items_used;) {
        lisp_object item = AREF(menu_items, j);
        if (EQ(item, Qt)) break;
        if (NILP(item) || EQ(item, Qquote)) {
          j++;
          continue;
        }
        if (STRINGP(item) && SBYTES(item) > widest) widest = SBYTES(item);
        j += MENU_ITEMS_ITEM_LENGTH;
      }
      i += MENU_ITEMS_PANE_LENGTH;
    } else if (EQ(tem, Qquote)) {
      i++;
    } else {
      lisp_object item_name = AREF(menu_items, i + MENU_ITEMS_ITEM_NAME);
      lisp_object enable = AREF(menu_items, i + MENU_ITEMS_ITEM_ENABLE);
      lisp_object descrip = AREF(menu_items, i + MENU_ITEMS_ITEM_EQUIV_KEY);
      lisp_object help = AREF(menu_items, i + MENU_ITEMS_ITEM_HELP);
      const char *help_string = STRINGP(help) ? SSDATA(help) : nullptr;
      const char *item_data = STRINGP(item_name) ? SSDATA(item_name) : "";
      if (!NILP(descrip) && STRINGP(item_name) && STRINGP(descrip)) {
        lisp_object label = item_label(item_name, descrip, widest);
        labels = Fcons(label, labels);
        item_data = SSDATA(label);
      }
      tty_menu *pane = lpane < 0 ? nullptr : tty_menu_search_pane(menu, lpane);
      if (!pane) {
        // Freed by hand, since the unwind record that destroys the tree is not made until later.
        tty_menu_destroy(menu);
        *error_name = "Can't add selection to menu";
        unbind_to(count, Qnil);
        return Qnil;
      }
      tty_menu_add_selection(pane, !NILP(enable), item_data, help_string);
      i += MENU_ITEMS_ITEM_LENGTH;
    }
  }

  // Placement: inside the frame, above the echo area when it would cover it.
  int cols = f->total_cols, lines = f->total_lines;
  // Frame-relative to screen position, kept between 1 and the frame's size.
  x = std::max(std::min(x + f->left_pos, cols), 1);
  y = std::max(std::min(y + f->top_pos, lines), 1);
  int width, height;
  tty_menu_calc_size(menu, &width, &height);
  // The two border columns.
  width += 2;
  // With 80 columns, width 20 and x 70, 91 exceeds 80 and x becomes 59. A menu wider than the
  // frame gives -1, which tty_menu_activate turns into column 0.
  if (x + 1 + width > cols) x = std::max(cols - width - 1, -1);
  if (y + height > lines) y = lines - height;
  if (WINDOWP(f->minibuffer_window) && XFRAME(XWINDOW(f->minibuffer_window)->frame) == f &&
      y + height >= lines - 1) {
    if (BUFFERP(echo_area_buffer_slot(0)) && WINDOWP(echo_area_window))
      y -= XWINDOW(echo_area_window)->total_lines + 1;
    else
      y -= 2;
  }
  if (y < 0) y = 0;

  pop_down_data down = {menu, make_lisp_buffer(current_buffer)};
  // From here on any exit, normal or not, frees the tree through this record, so it must not be
  // destroyed by hand as well.
  record_unwind_protect_ptr_mark(tty_pop_down_menu, &down, mark_pop_down_data);
  // Lets the navigation map decide what keys and mouse events mean while the menu reads commands.
  specbind(Qoverriding_terminal_local_map, Fsymbol_value(Qtty_menu_navigation_map));
  int pane = 0, selidx = 0;
  int status = tty_menu_activate(menu, &pane, &selidx, x, y, nullptr, tty_menu_help_callback,
                                 menuflags & MENU_KBD_NAVIGATION);
  lisp_object entry = Qnil;
  switch (status) {
    case TTYM_SUCCESS: {
      lisp_object pane_prefix = Qnil;
      // Walks the vector in the order the tree was built, counting PANE down at each marker until
      // it is -1 inside the chosen pane. For pane 1, entry 2: the markers take it to 0 and then
      // -1, and the third item after that is the choice.
      for (int i = 0; i < menu_items_used;) {
        lisp_object tem = AREF(menu_items, i);
        if (EQ(tem, Qt)) {
          // Tested before the decrement, so 0 here means the chosen pane is just starting.
          if (pane == 0) pane_prefix = AREF(menu_items, i + MENU_ITEMS_PANE_PREFIX);
          pane--;
          i += MENU_ITEMS_PANE_LENGTH;
        } else if (EQ(tem, Qquote)) {
          i++;
        } else {
          if (pane == -1) {
            if (selidx == 0) {
              entry = AREF(menu_items, i + MENU_ITEMS_ITEM_VALUE);
              // For keymap menus the result is the path of events: the pane's prefix, if it has
              // one, then the item's value.
              if (keymaps) entry = NILP(pane_prefix) ? list1(entry) : list2(pane_prefix, entry);
              break;
            }
            selidx--;
          }
          i += MENU_ITEMS_ITEM_LENGTH;
        }
      }
      break;
    }
    case TTYM_NEXT:
    case TTYM_PREV: {
      // Starts from the position asked for, since X and Y have been shifted to fit the menu on the
      // frame.
      int cx = x_in + f->left_pos, cy = y_in + f->top_pos;
      if (FRAME_TERMCAP_P(f)) cx = neighbouring_menu_bar_column(f, cx, status == TTYM_NEXT);
      entry = Fcons(make_fixnum(cx), make_fixnum(cy));
      break;
    }
    case TTYM_FAILURE:
      *error_name = "Can't activate menu";
      break;
    case TTYM_NO_SELECT:
      // The frame the menu was opened from is no longer selected, so the command that asked for it
      // is abandoned.
      if (XFRAME(selected_frame) != f) Fthrow(Qtop_level, Qnil);
      // Leaving a menu that no click opened counts as a quit; after a click the result is simply
      // nil.
      if (!(menuflags & MENU_FOR_CLICK)) {
        unbind_to(count, Qnil);
        xsignal0(Qquit);
      }
      break;
    default:
      break;
  }
  (void)labels;
  unbind_to(count, Qnil);
  return entry;
}

void syms_of_term_menu() {
  // The navigation map has to yield these command symbols, because tty_menu_activate compares them
  // by identity and does not run them as commands.
  DEFSYM(Qtty_menu_navigation_map, "tty-menu-navigation-map");
  DEFSYM(Qtty_menu_exit, "tty-menu-exit");
  DEFSYM(Qtty_menu_prev_item, "tty-menu-prev-item");
  DEFSYM(Qtty_menu_next_item, "tty-menu-next-item");
  DEFSYM(Qtty_menu_next_menu, "tty-menu-next-menu");
  DEFSYM(Qtty_menu_prev_menu, "tty-menu-prev-menu");
  DEFSYM(Qtty_menu_select, "tty-menu-select");
  DEFSYM(Qtty_menu_ignore, "tty-menu-ignore");
  DEFSYM(Qtty_menu_mouse_movement, "tty-menu-mouse-movement");
  DEFSYM(Qtty_menu_enabled_face, "tty-menu-enabled-face");
  DEFSYM(Qtty_menu_disabled_face, "tty-menu-disabled-face");
  DEFSYM(Qtty_menu_selected_face, "tty-menu-selected-face");
  DEFSYM(Qoverriding_terminal_local_map, "overriding-terminal-local-map");
  DEFSYM(Qinhibit_redisplay, "inhibit-redisplay");
  DEFSYM(Qtrack_mouse, "track-mouse");
  DEFSYM(Qmenu_item, "menu-item");
  DEFSYM(Qtop_level, "top-level");
  DEFSYM(Qquote, "quote");
}
