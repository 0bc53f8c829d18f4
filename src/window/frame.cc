// Frames: the frame record, its creation on the initial terminal, its
// parameters with the native meaning of the built-in ones, the predicates,
// lists and metrics, size adjustment with its history, and deletion.  Owns
// `Vframe_list', `selected_frame' and the frame counters.

#include "frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "image.h"
#include "font.h"
#include "keyboard.h"
#include "lread.h"
#include "minibuf.h"
#include "pdumper.h"
#include "print.h"
#include "rerid.h"
#include "sysdep.h"
#include "term.h"
#include "terminal.h"
#include "textconv.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"
#include "xselect.h"
#include "xterm-display.h"
#include "xterm-dnd.h"
#include "xterm.h"

// Creates, changes, selects and deletes frames, and keeps the frame list and the selected frame in
// step while doing so. Creation starts in make_frame, which builds a bare record with its windows;
// the callers then attach a terminal, name the frame and enter it in the list. Parameters go
// through store_frame_param, which checks a value before storing it and then applies its native
// meaning. Size requests meet in adjust_frame_size, which either asks the window system or resizes
// windows and glyphs directly. Deletion makes its refusals first, then removes dependents, runs
// hooks, selects a successor and finally lets go of the terminal.
lisp_object Vframe_list;
lisp_object selected_frame;
lisp_object old_selected_frame;
// This is a plain pointer that is not registered with staticpro below. It stays valid because
// delete_frame_1 looks for a replacement when its frame goes.
frame *last_nonminibuf_frame;
// The count supplies the number in generated names of the form F<num>. It goes up for each new
// name and is not lowered on deletion, so a number does not come back.
intmax_t tty_frame_count;

bool display_available() { return x_display_list != nullptr; }

// --- The record and its decoders ------------------------------------------------------------

kboard *FRAME_KBOARD(const frame *f) { return f->terminal_ ? f->terminal_->kboard_ : nullptr; }

// A frame may borrow the mini-window of another frame. Having a minibuffer window is therefore not
// enough: the window must also lie on F itself.
bool FRAME_HAS_MINIBUF_P(const frame *f) {
  return WINDOWP(f->minibuffer_window) && XWINDOW(f->minibuffer_window)->frame == make_lisp_frame(f);
}

// Nil stands for the selected frame. A deleted frame signals an error here, while decode_any_frame
// further down lets it pass.
frame *decode_live_frame(lisp_object frame) {
  if (NILP(frame)) frame = selected_frame;
  CHECK_LIVE_FRAME(frame);
  return XFRAME(frame);
}

// A frame on an X display has its display's resolution, when it is known.
double FRAME_RES_X(const frame *f) {
  double r = frame_x_display_info(f) ? x_display_resolution(frame_x_display_info(f), true) : 0;
  return r > 0 ? r : stand_in_display_resolution[0];
}
double FRAME_RES_Y(const frame *f) {
  double r = frame_x_display_info(f) ? x_display_resolution(frame_x_display_info(f), false) : 0;
  return r > 0 ? r : stand_in_display_resolution[1];
}
double stand_in_display_resolution[2];

// What the fonts opened on F's display give, else F's own cell size.
int frame_smallest_char_width(const frame *f) {
  int size = frame_x_display_info(f) ? x_display_smallest_size(frame_x_display_info(f), true) : 0;
  return size > 0 ? size : f->column_width;
}
int frame_smallest_font_height(const frame *f) {
  int size = frame_x_display_info(f) ? x_display_smallest_size(frame_x_display_info(f), false) : 0;
  return size > 0 ? size : f->line_height;
}

// Other code uses the null result as the test for "not on an X display", so display_info may be
// cast only after the terminal type has been checked.
x_display_info *frame_x_display_info(const frame *f) {
  terminal *t = f->terminal_;
  return t && t->type == terminal_x_window ? static_cast<x_display_info *>(t->display_info) : nullptr;
}

static bool live_frame_p(const frame *f) { return f && FRAME_LIVE_P(f); }

// A grab is known from the display's own flag or from the terminal's hook. It counts only while
// the frame last under the mouse is live, so callers may use that frame after a true result.
bool gui_mouse_grabbed(x_display_info *dpyinfo) {
  if (!dpyinfo) return false;
  using grab_hook = bool (*)(x_display_info *);
  auto any_grab = dpyinfo->terminal_ ? reinterpret_cast<grab_hook>(dpyinfo->terminal_->grab_active_hook) : nullptr;
  return (dpyinfo->grabbed || (any_grab && any_grab(dpyinfo))) && live_frame_p(dpyinfo->last_mouse_frame);
}

// The highlight is worked out again at the last recorded mouse position. If the frame of that
// position is gone, nothing is done.
void gui_redo_mouse_highlight(x_display_info *dpyinfo) {
  if (dpyinfo && live_frame_p(dpyinfo->last_mouse_motion_frame))
    note_mouse_highlight(dpyinfo->last_mouse_motion_frame, dpyinfo->last_mouse_motion_x,
                         dpyinfo->last_mouse_motion_y);
}

// Deleted frames are accepted, so callers must cope with them: frame-parameters returns nil for
// one, and the plain metrics read the fields that remain.
frame *decode_any_frame(lisp_object frame) {
  if (NILP(frame)) frame = selected_frame;
  CHECK_FRAME(frame);
  return XFRAME(frame);
}

// The two uses share one function: with a frame, that frame must be on a window system; with null,
// some X display must be open.
void check_window_system(frame *f) {
  if (f ? !FRAME_WINDOW_P(f) : !display_available())
    error(f ? "Window system frame should be used" : "Window system is not in use or not initialized");
}

frame *decode_window_system_frame(lisp_object frame) {
  struct frame *f = decode_live_frame(frame);
  check_window_system(f);
  return f;
}

lisp_object get_frame_param(frame *f, lisp_object prop) {
  lisp_object entry = Fassq(prop, f->param_alist);
  return CONSP(entry) ? XCDR(entry) : Qnil;
}

// At least one digit is needed and nothing may follow the digits: "F12" matches, while "F" and
// "F1a" do not. Such names are reserved for generated ones.
bool frame_name_fnn_p(const char *s, intptr_t len) {
  if (len < 2 || s[0] != 'F') return false;
  for (intptr_t i = 1; i < len; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The walk starts at the parent of B, so a frame is not its own ancestor. It ends only if the
// parent links form no cycle.
bool frame_ancestor_p(frame *a, frame *b) {
  for (lisp_object p = b->parent_frame; FRAMEP(p); p = XFRAME(p)->parent_frame)
    if (XFRAME(p) == a) return true;
  return false;
}

DEFUN("frame-ancestor-p", Fframe_ancestor_p, Sframe_ancestor_p, 2, 2, 0,
      "Return t if ANCESTOR is DESCENDANT's parent frame, or the parent's ancestor.")
(lisp_object ancestor, lisp_object descendant) {
  struct frame *a = decode_live_frame(ancestor), *d = decode_live_frame(descendant);
  return frame_ancestor_p(a, d) ? Qt : Qnil;
}

// The name may be missing or of another type on an unfinished or deleted frame, so each case has
// its own output and printing does not fail. The address tells apart frames that share a name.
void print_frame_form(lisp_object frame, lisp_object printcharfun) {
  struct frame *f = XFRAME(frame);
  print_c_string(FRAME_LIVE_P(f) ? "#<frame " : "#<dead frame ", printcharfun);
  if (STRINGP(f->name))
    print_string(f->name, printcharfun);
  else if (SYMBOLP(f->name))
    print_string(SYMBOL_NAME(f->name), printcharfun);
  else
    print_c_string("*INVALID*FRAME*NAME*", printcharfun);
  char buf[32];
  int len = std::snprintf(buf, sizeof buf, " %p>", static_cast<void *>(f));
  strout(buf, len, len, printcharfun);
}

// --- Creation -------------------------------------------------------------------------------

// The first minibuffer buffer, made for depth 0 when there is none yet.
static lisp_object first_minibuffer() {
  return CONSP(Vminibuffer_list) && BUFFERP(XCAR(Vminibuffer_list)) ? XCAR(Vminibuffer_list) : get_minibuffer(0);
}

static void show_first_minibuffer(lisp_object mini_window) {
  set_window_buffer(mini_window, first_minibuffer(), false, false);
}

// The result has windows, buffers and default sizes but no terminal and no name, and it is not yet
// in the frame list. Callers add these. With MINI_P false no minibuffer window is set, so the
// caller must supply one before the frame is used.
frame *make_frame(bool mini_p) {
  // Zeroed: every Lisp value starts as nil (the zero word), every native field as 0.
  frame *f = ALLOCATE_ZEROED_PSEUDOVECTOR(frame, face_cache_, PVEC_FRAME);
  lisp_object frame = make_lisp_frame(f);
  f->tool_bar_position = Qtop;
  // With cells of 1 by 1 a size in pixels equals the size in columns and lines. The code for text
  // terminals relies on this.
  f->column_width = f->line_height = 1;
  // Minus one means that no new size is waiting, as 0 would be a size. The border width below uses
  // the same mark for "use the internal border instead".
  f->new_width = f->new_height = -1;
  f->child_frame_border_width = -1;
  f->last_tab_bar_item = f->last_tool_bar_item = -1;
  f->blink_off_cursor = -2;  // none of its own: blinking off hides the cursor
  f->cursor_width = 1;
  f->wants_modeline = f->garbaged = f->redisplay = true;
  f->change_stamp = 1;

  window *root = make_window();
  lisp_object root_window = make_lisp_window(root), mini_window = Qnil;
  window *mini = nullptr;
  if (mini_p) {
    mini = make_window();
    mini_window = make_lisp_window(mini);
    // Root and mini-window are siblings at the top level, and the links must be set in both
    // directions for walks over the window tree.
    root->next_sibling = mini_window;
    mini->prev_sibling = root_window;
    mini->is_mini_window = true;
    // The frame of the mini-window is what FRAME_HAS_MINIBUF_P tests, so it is set together with
    // the window.
    mini->frame = frame;
    f->minibuffer_window = mini_window;
    store_frame_param(f, Qminibuffer, Qt);
  }
  root->frame = frame;

  // A default frame of 80 columns by 25 lines.
  constexpr int cols = 80, lines = 25;
  root->total_cols = cols;
  root->pixel_width = cols * f->column_width;
  f->total_cols = f->text_cols = cols;
  f->native_width = f->text_width = cols * f->column_width;
  f->total_lines = f->text_lines = lines;
  f->native_height = f->text_height = lines * f->line_height;
  root->total_lines = lines - (mini_p ? 1 : 0);
  root->pixel_height = root->total_lines * f->line_height;

  f->face_table = make_hash_table(&hashtest_eq, 0, Weak_None, false);

  if (mini_p) {
    mini->top_line = root->total_lines;
    mini->pixel_top = root->pixel_height;
    mini->total_cols = root->total_cols;
    mini->pixel_width = root->pixel_width;
    mini->total_lines = 1;
    mini->pixel_height = f->line_height;
  }

  lisp_object buf = Fcurrent_buffer();
  // Buffers whose names begin with a space are internal by Lisp convention, so a new frame shows
  // another buffer instead.
  if (SREF(BVAR(XBUFFER(buf), name), 0) == ' ') buf = other_buffer_safely(buf);
  set_window_buffer(root_window, buf, false, false);
  f->buffer_list = list1(buf);
  if (mini_p) show_first_minibuffer(mini_window);

  f->root_window = f->selected_window = root_window;
  // Taking a fresh number from the counter makes this root window the most recently used one.
  root->use_time = ++window_select_count;
  return f;
}

// MINI_WINDOW nil means the default minibuffer frame of KB. If that one is missing or dead, Lisp
// is asked to make one for DISPLAY. A given window must be live and on KB, which is checked before
// any frame is made.
frame *make_frame_without_minibuffer(lisp_object mini_window, kboard *kb, lisp_object display) {
  if (!NILP(mini_window)) {
    CHECK_LIVE_WINDOW(mini_window);
    if (FRAME_KBOARD(XFRAME(XWINDOW(mini_window)->frame)) != kb)
      error("Frame and minibuffer must be on the same terminal");
  }
  frame *f = make_frame(false);
  if (NILP(mini_window)) {
    // This is a reference into the keyboard record, so a frame made by the Lisp call is also
    // remembered there for the next frame without a minibuffer.
    lisp_object &deflt = KVAR(kb, Vdefault_minibuffer_frame);
    if (!FRAMEP(deflt) || !FRAME_LIVE_P(XFRAME(deflt))) deflt = call1(Qmake_initial_minibuffer_frame, display);
    mini_window = XFRAME(deflt)->minibuffer_window;
  }
  f->minibuffer_window = mini_window;
  store_frame_param(f, Qminibuffer, mini_window);
  // The borrowed window keeps its contents when it already shows a minibuffer, which may be in use
  // on its own frame. Any other buffer is replaced.
  if (NILP(Fmemq(XWINDOW(mini_window)->contents, Vminibuffer_list))) show_first_minibuffer(mini_window);
  return f;
}

// The frame is made without a mini-window, and its root window is then turned into one. Root and
// minibuffer window are thus the same window, so there are no siblings and no mode line.
frame *make_minibuffer_frame() {
  frame *f = make_frame(false);
  lisp_object frame = make_lisp_frame(f);
  f->no_split = true;
  f->auto_raise = f->auto_lower = f->wants_modeline = false;
  lisp_object mini_window = f->root_window;
  window *mini = XWINDOW(mini_window);
  f->minibuffer_window = mini_window;
  store_frame_param(f, Qminibuffer, Qonly);
  mini->is_mini_window = true;
  mini->next_sibling = mini->prev_sibling = Qnil;
  mini->frame = frame;
  show_first_minibuffer(mini_window);
  return f;
}

// VALUE is 0 for hidden, 1 for shown, and 2 for a text frame that another frame on its terminal
// covers. The old value must still be in place for the test of a change to 1, so the field is
// written last.
void make_frame_visible_1(frame *f, unsigned value) {
  if (value != 0) {
    if (f->garbaged) frame_garbaged = true;
    if (value == 1 && f->visible != 1) redisplay_other_windows();
  }
  f->visible = value;
}

// The frame goes into the list before its bars and glyphs are set up. Faces are left out in a
// noninteractive run. The two flags at the end are set last, since they mark the frame as complete
// and free to resize.
frame *make_initial_frame() {
  terminal *t = init_initial_terminal();
  frame *f = make_frame(true);
  lisp_object frame = make_lisp_frame(f);
  Vframe_list = Fcons(frame, Vframe_list);
  tty_frame_count = 1;
  f->name = make_pure_c_string("F1", 2);
  make_frame_visible_1(f, 1);
  f->output_method = t->type;
  f->terminal_ = t;
  // Each frame holds one reference to its terminal, and delete_frame_1 drops it again.
  t->reference_count++;
  f->foreground_pixel = uint64_t(-2);
  f->background_pixel = uint64_t(-3);
  f->vertical_scroll_bar_type = vertical_scroll_bar_none;
  f->horizontal_scroll_bars = false;
  set_menu_bar_lines(f, make_fixnum(1), Qnil);
  set_tab_bar_lines(f, make_fixnum(0), Qnil);
  adjust_frame_glyphs(f);
  if (!noninteractive) init_frame_faces(f);
  last_nonminibuf_frame = f;
  f->can_set_window_size = f->after_make_frame = true;
  return f;
}

// PARAM of PARMS, else of the selected frame, when a string; else nil.
static lisp_object terminal_frame_param(lisp_object parms, lisp_object param) {
  // An entry in PARMS decides even when its value is no string: the result is then nil and the
  // selected frame is not consulted.
  lisp_object entry = Fassq(param, parms);
  lisp_object value = CONSP(entry) ? XCDR(entry) : get_frame_param(XFRAME(selected_frame), param);
  return STRINGP(value) ? value : Qnil;
}

DEFUN("make-terminal-frame", Fmake_terminal_frame, Smake_terminal_frame, 1, 1, 0,
      "Make a frame on a text terminal and return it.  PARMS is an alist of\n"
      "frame parameters; `terminal' names a live terminal to use, else `tty'\n"
      "and `tty-type' name the device to open and its type, defaulting to\n"
      "those of the selected frame.")
(lisp_object parms) {
  if (!FRAMEP(selected_frame) || !FRAME_LIVE_P(XFRAME(selected_frame)))
    rerid_abort(__FILE__, __LINE__, "dead selected frame");
  struct frame *sf = XFRAME(selected_frame);
  terminal *t;
  lisp_object terminal_entry = Fassq(Qterminal, parms);
  if (CONSP(terminal_entry)) {
    t = decode_live_terminal(XCDR(terminal_entry));
  } else {
    lisp_object name = terminal_frame_param(parms, Qtty), type = terminal_frame_param(parms, Qtty_type);
    // The name and type of the selected frame's own device are the last resort, and only when that
    // frame is on a text terminal.
    tty *stty = FRAME_TERMCAP_P(sf) ? frame_tty(sf) : nullptr;
    USE_SAFE_ALLOCA;
    // Native copies: Lisp strings may move while the terminal opens.
    const char *device = stty ? stty->name : nullptr, *ttype = stty ? stty->type : nullptr;
    if (STRINGP(name))
      device = static_cast<char *>(std::memcpy(SAFE_ALLOCA(SBYTES(name) + 1), SSDATA(name), SBYTES(name) + 1));
    if (STRINGP(type))
      ttype = static_cast<char *>(std::memcpy(SAFE_ALLOCA(SBYTES(type) + 1), SSDATA(type), SBYTES(type) + 1));
    t = init_tty(device, ttype, false);
    SAFE_FREE();
  }
  // Both checks come before make_frame, so a refused terminal leaves no half-made frame in the
  // list.
  if (!t->name) error("Terminal is not live, can't create new frames on it");
  if (t->type != terminal_termcap) error("Not a text terminal: %s", t->name);
  tty *tt = static_cast<tty *>(t->display_info);

  frame *f = make_frame(true);
  lisp_object frame = make_lisp_frame(f);
  Vframe_list = Fcons(frame, Vframe_list);
  char name_buf[32];
  std::snprintf(name_buf, sizeof name_buf, "F%jd", ++tty_frame_count);
  f->name = build_string(name_buf);
  make_frame_visible_1(f, 1);
  f->terminal_ = t;
  t->reference_count++;
  f->output_method = output_termcap;
  create_tty_output(f);
  f->foreground_pixel = uint64_t(-2);
  f->background_pixel = uint64_t(-3);
  f->vertical_scroll_bar_type = vertical_scroll_bar_none;
  f->horizontal_scroll_bars = false;
  f->menu_bar_lines = NILP(Vmenu_bar_mode) ? 0 : 1;
  f->tab_bar_lines = NILP(Vtab_bar_mode) ? 0 : 1;
  // make_frame gave the text area the full 25 lines. The bars are taken out of it here, so that
  // lines and pixels agree before adjust_frame_size runs.
  f->text_lines -= f->menu_bar_lines + f->tab_bar_lines;
  f->menu_bar_height = f->menu_bar_lines * f->line_height;
  f->tab_bar_height = f->tab_bar_lines * f->line_height;
  f->text_height -= f->menu_bar_height + f->tab_bar_height;

  // The frame shown until now stays visible, only covered.
  if (FRAMEP(tt->top_frame) && FRAME_LIVE_P(XFRAME(tt->top_frame))) make_frame_visible_1(XFRAME(tt->top_frame), 2);
  tt->top_frame = frame;
  if (!noninteractive) init_frame_faces(f);

  int width, height;
  // The device is asked for its real size, and the bars are subtracted to get the text height: 24
  // rows with one menu bar line leave 23 for text. Code 5 applies the size without consulting any
  // window system.
  get_tty_size(fileno(tt->input), &width, &height);
  int top_tool = EQ(f->tool_bar_position, Qtop) ? f->tool_bar_lines : 0;
  adjust_frame_size(f, width, height - f->menu_bar_lines - f->tab_bar_lines - top_tool, 5, false, Qterminal_frame);
  adjust_frame_glyphs(f);
  calculate_costs(f);

  // The type and name of the terminal really in use replace what PARMS said, so the stored
  // parameters describe the device that was opened.
  store_in_alist(&parms, Qtty_type, build_string(tt->type));
  store_in_alist(&parms, Qtty, tt->name ? build_string(tt->name) : Qnil);
  // Each face vector copied too, so a change on one frame stays there.
  lisp_object faces = Fcopy_hash_table(sf->face_table);
  lisp_hash_table *h = XHASH_TABLE(faces);
  for (ptrdiff_t i = 0; i < HASH_TABLE_SIZE(h); i++)
    if (!hash_unused_entry_key_p(HASH_KEY(h, i))) set_hash_value_slot(h, i, Fcopy_sequence(HASH_VALUE(h, i)));
  f->face_table = faces;
  store_in_alist(&parms, Qminibuffer, Qt);
  Fmodify_frame_parameters(frame, parms);
  // Until this point frame_inhibit_resize would answer from the creation flags. Setting
  // after_make_frame last switches it to the rules for finished frames.
  f->can_set_window_size = f->after_make_frame = true;
  return frame;
}

// --- Parameters -----------------------------------------------------------------------------

// The built-in parameters, in the order of a display's handler table.
static const char *const frame_parms[] = {
    "auto-raise", "auto-lower", "background-color", "border-color", "border-width", "cursor-color",
    "cursor-type", "font", "foreground-color", "icon-name", "icon-type", "child-frame-border-width",
    "internal-border-width", "right-divider-width", "bottom-divider-width", "menu-bar-lines", "mouse-color",
    "name", "scroll-bar-width", "scroll-bar-height", "title", "unsplittable", "vertical-scroll-bars",
    "horizontal-scroll-bars", "visibility", "tab-bar-lines", "tool-bar-lines", "scroll-bar-foreground",
    "scroll-bar-background", "screen-gamma", "line-spacing", "left-fringe", "right-fringe", "wait-for-wm",
    "fullscreen", "font-backend", "alpha", "sticky", "tool-bar-position", "inhibit-double-buffering",
    "undecorated", "parent-frame", "skip-taskbar", "no-focus-on-map", "no-accept-focus", "z-group",
    "override-redirect", "no-special-glyphs", "alpha-background", "use-frame-synchronization", "shaded",
};
// The position in the table is what syms_of_frame stores on each symbol, and the handler tables
// are indexed by it. Adding, removing or moving a name therefore has to be matched there.
static_assert(sizeof frame_parms / sizeof *frame_parms == 51);

// An existing entry is changed in place, so every list that shares the cell sees the new value. A
// new key goes to the front, which is why the list is passed by address.
void store_in_alist(lisp_object *alistptr, lisp_object key, lisp_object value) {
  lisp_object entry = Fassq(key, *alistptr);
  if (CONSP(entry))
    XSETCDR(entry, value);
  else
    *alistptr = Fcons(Fcons(key, value), *alistptr);
}

// VAL may be rewritten to what should be stored. For a window on a minibuffer-only frame that is
// `only', for a frame with its own mini-window it is t, and a borrowing frame keeps the window and
// starts using it. Without a window, only the value already stored is accepted, or nil where a
// window was stored; a frame with no stored value yet takes anything.
static void check_minibuffer_param(frame *f, lisp_object *val) {
  if (!WINDOWP(*val)) {
    lisp_object old = get_frame_param(f, Qminibuffer);
    if (NILP(old)) return;
    if (NILP(*val) && WINDOWP(old)) *val = old;  // the parameter keeps naming the window
    if (!EQ(*val, old)) error("Can't change the `minibuffer' parameter of this frame");
    return;
  }
  if (!XWINDOW(*val)->is_mini_window) error("The `minibuffer' parameter does not specify a valid minibuffer window");
  if (FRAME_MINIBUF_ONLY_P(f)) {
    if (!EQ(*val, f->minibuffer_window)) error("Can't change the minibuffer window of a minibuffer-only frame");
    *val = Qonly;
  } else if (FRAME_HAS_MINIBUF_P(f)) {
    if (!EQ(*val, f->minibuffer_window)) error("Can't change the minibuffer window of a frame with its own minibuffer");
    *val = Qt;
  } else {
    f->minibuffer_window = *val;
  }
}

// VAL for PROP (parent-frame or delete-before) is a live frame whose chain of
// the same parameter never leads back to F.
static void check_frame_chain_param(frame *f, lisp_object prop, lisp_object val) {
  // Storing the present value again is allowed without a check, and nil ends a chain and cannot
  // close one.
  if (NILP(val) || EQ(val, get_frame_param(f, prop))) return;
  const char *name = SSDATA(SYMBOL_NAME(prop));
  if (!FRAMEP(val) || !FRAME_LIVE_P(XFRAME(val))) error("Invalid `%s' frame parameter", name);
  // A chain longer than the frame list loops without F; the walk stops there.
  intmax_t steps = XFIXNUM(Flength(Vframe_list)) + 1;
  // If B's parent is A and C's parent is B, giving A the parent C walks C, B, A, meets A and is
  // refused. The step count also ends the walk when the chain runs into a cycle that does not
  // contain F.
  for (lisp_object p = val; FRAMEP(p) && FRAME_LIVE_P(XFRAME(p)) && steps-- > 0; p = get_frame_param(XFRAME(p), prop))
    if (XFRAME(p) == f) error("Circular value of `%s' frame parameter", name);
}

// Dead buffers and objects that are no buffers are dropped, and the order is kept. The result is a
// fresh list, so later deletions from it leave the caller's list alone.
static lisp_object live_buffers_of(lisp_object list) {
  lisp_object result = Qnil;
  for (; CONSP(list); list = XCDR(list))
    if (BUFFERP(XCAR(list)) && BUFFER_LIVE_P(XBUFFER(XCAR(list)))) result = Fcons(XCAR(list), result);
  return Fnreverse(result);
}

// The checks of the name rules on a frame that is not an X frame, made before
// anything is stored.
static void check_name_param(frame *f, lisp_object val) {
  if (NILP(val)) return;
  CHECK_STRING(val);
  // The current name passes even when it has the reserved form, so a list taken from
  // frame-parameters can be stored back unchanged.
  if (!NILP(Fstring_equal(val, f->name))) return;
  if (frame_name_fnn_p(SSDATA(val), SBYTES(val))) error("Frame names of the form F<num> are usurped by Rerid");
}

// Nil hands naming back to the program: a generated name is made unless F already has one. The
// explicit_name flag is updated first, so it also changes when the name itself stays the same.
static void set_name_param(frame *f, lisp_object val) {
  f->explicit_name = !NILP(val);
  if (!NILP(val) && !NILP(Fstring_equal(val, f->name))) return;
  if (NILP(val)) {
    if (STRINGP(f->name) && frame_name_fnn_p(SSDATA(f->name), SBYTES(f->name))) return;
    char buf[32];
    std::snprintf(buf, sizeof buf, "F%jd", ++tty_frame_count);
    val = build_string(buf);
  }
  f->name = val;
  update_mode_lines = 16;
}

// The order matters: values are checked or rewritten first, so an error leaves the parameter as it
// was; then the value is stored, and only then does its native meaning take effect. The two buffer
// lists live in the record and not in param_alist, so they return early.
void store_frame_param(frame *f, lisp_object prop, lisp_object val) {
  // Properties are compared with EQ below, so a symbol wrapped with a source position has to be
  // unwrapped first.
  prop = strip_symbol(prop);
  if (EQ(prop, Qminibuffer)) check_minibuffer_param(f, &val);
  if (EQ(prop, Qparent_frame) || EQ(prop, Qdelete_before)) check_frame_chain_param(f, prop, val);
  if (EQ(prop, Qbuffer_list)) {
    f->buffer_list = live_buffers_of(val);
    return;
  }
  if (EQ(prop, Qburied_buffer_list)) {
    f->buried_buffer_list = live_buffers_of(val);
    return;
  }
  // Nil is allowed and means no width of its own. A number must lie in 1 to INT32_MAX; for
  // anything else the stored value is written back, so 0 leaves the old width in force.
  if ((EQ(prop, Qscroll_bar_width) || EQ(prop, Qscroll_bar_height)) && !NILP(val) &&
      !(FIXNUMP(val) && XFIXNUM(val) >= 1 && XFIXNUM(val) <= INT32_MAX))
    val = get_frame_param(f, prop);  // an invalid value never replaces a valid one
  bool window_system = FRAME_WINDOW_P(f);
  if (!window_system && EQ(prop, Qname)) check_name_param(f, val);
  if (tty *t = frame_tty(f); t && EQ(prop, Qtty_color_mode) && t->previous_frame == f) t->previous_frame = nullptr;
  store_in_alist(&f->param_alist, prop, val);
  if (EQ(prop, Qbuffer_predicate)) f->buffer_predicate = val;
  // Frames on a window system get the native effect through gui_set_frame_parameters, so the
  // text-terminal handling below must not run for them.
  if (window_system) return;
  if (EQ(prop, Qmenu_bar_lines))
    set_menu_bar_lines(f, val, make_fixnum(f->menu_bar_lines));
  else if (EQ(prop, Qtab_bar_lines))
    set_tab_bar_lines(f, val, make_fixnum(f->tab_bar_lines));
  else if (EQ(prop, Qname))
    set_name_param(f, val);
}

// Values that are no integers, nil included, and integers beyond 32 bits count as 0 lines, so bad
// input hides the bar instead of signalling an error.
static int bar_lines_value(lisp_object value) {
  return FIXNUMP(value) && XFIXNUM(value) >= INT32_MIN && XFIXNUM(value) <= INT32_MAX ? int(XFIXNUM(value)) : 0;
}

// The text-terminal meaning of menu-bar-lines and tab-bar-lines: the size is
// re-established at the next redisplay.
static void set_bar_lines(frame *f, int n, int32_t *lines, int32_t *height) {
  // A minibuffer-only frame has no bars, and an unchanged count must not cause a full redisplay.
  // Lines and pixel height get the same number, as a text cell is one pixel high.
  if (FRAME_MINIBUF_ONLY_P(f) || n == *lines) return;
  windows_or_buffers_changed = 14;
  *lines = *height = n;
  change_frame_size(f, f->native_width, f->native_height, false, true, false);
}

void set_menu_bar_lines(frame *f, lisp_object value, lisp_object old_value) {
  (void)old_value;
  set_bar_lines(f, bar_lines_value(value), &f->menu_bar_lines, &f->menu_bar_height);
}

void set_tab_bar_lines(frame *f, lisp_object value, lisp_object old_value) {
  (void)old_value;
  set_bar_lines(f, bar_lines_value(value), &f->tab_bar_lines, &f->tab_bar_height);
}

// The length is compared besides the text, because strcmp stops at the first NUL: a Lisp string
// with more bytes after a NUL must not match. Any other colour gives nil, which tells the caller
// to keep it.
lisp_object frame_unspecified_color(frame *f, lisp_object color) {
  const char *s = SSDATA(color);
  if (std::strcmp(s, "unspecified-bg") == 0 && intptr_t(std::strlen(s)) == SBYTES(color))
    return tty_color_name(f, f->background_pixel);
  if (std::strcmp(s, "unspecified-fg") == 0 && intptr_t(std::strlen(s)) == SBYTES(color))
    return tty_color_name(f, f->foreground_pixel);
  return Qnil;
}

static lisp_object bool_value(bool b) { return b ? Qt : Qnil; }

// The work is done on a copy of the stored alist, so callers may change the result freely. Facts
// held in native fields, such as name, size and buffer lists, are written over the copy, since a
// stored value may be out of date.
DEFUN("frame-parameters", Fframe_parameters, Sframe_parameters, 0, 1, 0,
      "Return an alist of FRAME's parameters, or nil if FRAME is deleted.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  if (!FRAME_LIVE_P(f)) return Qnil;
  lisp_object alist = Fcopy_alist(f->param_alist);
  bool window_system = FRAME_WINDOW_P(f);
  if (!window_system) {
    struct {
      lisp_object param;
      uint64_t pixel;
    } colors[] = {{Qforeground_color, f->foreground_pixel}, {Qbackground_color, f->background_pixel}};
    // A stored colour string is replaced only when it is one of the two "unspecified" names.
    // Without a stored string the colour is named from the pixel value.
    for (auto &c : colors) {
      lisp_object entry = Fassq(c.param, alist);
      if (CONSP(entry) && STRINGP(XCDR(entry))) {
        lisp_object name = frame_unspecified_color(f, XCDR(entry));
        if (!NILP(name)) XSETCDR(entry, name);
      } else {
        store_in_alist(&alist, c.param, tty_color_name(f, c.pixel));
      }
    }
    store_in_alist(&alist, Qfont, build_string("tty"));
  }
  store_in_alist(&alist, Qname, f->name);
  // A size that waits to be applied is reported in place of the old one, so a caller that has just
  // asked for a size reads back the new one. A pending height of 480 pixels with 16 pixel lines
  // gives 30.
  int height = f->new_size_pending && f->new_height >= 0 ? f->new_height / f->line_height : f->text_lines;
  int width = f->new_size_pending && f->new_width >= 0 ? f->new_width / f->column_width : f->text_cols;
  store_in_alist(&alist, Qheight, make_fixnum(height));
  store_in_alist(&alist, Qwidth, make_fixnum(width));
  store_in_alist(&alist, Qmodeline, bool_value(f->wants_modeline));
  store_in_alist(&alist, Qunsplittable, bool_value(f->no_split));
  store_in_alist(&alist, Qbuffer_list, f->buffer_list);
  store_in_alist(&alist, Qburied_buffer_list, f->buried_buffer_list);
  if (!window_system) {
    store_in_alist(&alist, Qmenu_bar_lines, make_fixnum(f->menu_bar_lines));
    store_in_alist(&alist, Qtab_bar_lines, make_fixnum(f->tab_bar_lines));
  }
  if (FRAME_X_WINDOW_P(f)) x_report_frame_params(f, &alist);
  return alist;
}

// Frequent parameters are answered straight from the record. The rest fall through to the last
// line, which builds the whole alist and looks the parameter up there.
DEFUN("frame-parameter", Fframe_parameter, Sframe_parameter, 2, 2, 0,
      "Return the value FRAME has for PARAMETER, or nil if it has none.")
(lisp_object frame, lisp_object parameter) {
  struct frame *f = decode_any_frame(frame);
  CHECK_SYMBOL(parameter);
  parameter = strip_symbol(parameter);
  if (!FRAME_LIVE_P(f)) return Qnil;
  if (EQ(parameter, Qname)) return f->name;
  if (EQ(parameter, Qvertical_scroll_bars))
    return f->vertical_scroll_bar_type == vertical_scroll_bar_left    ? Qleft
           : f->vertical_scroll_bar_type == vertical_scroll_bar_right ? Qright
                                                                      : Qnil;
  if (EQ(parameter, Qhorizontal_scroll_bars)) return bool_value(f->horizontal_scroll_bars);
  // A spacing of 0 pixels is reported as 0, whatever form the stored parameter has.
  if (EQ(parameter, Qline_spacing) && f->extra_line_spacing == 0) return make_fixnum(0);
  if (FRAME_X_WINDOW_P(f)) {
    if (EQ(parameter, Qfont)) return x_frame_font_name(f);
    if (EQ(parameter, Qdisplay)) return x_frame_display_name(f);
  }
  // If no colour is stored, control leaves this branch and reaches the general lookup, which
  // derives one from the pixel value.
  if (EQ(parameter, Qbackground_color) || EQ(parameter, Qforeground_color)) {
    lisp_object entry = Fassq(parameter, f->param_alist);
    if (CONSP(entry)) {
      lisp_object value = XCDR(entry);
      if (!FRAME_WINDOW_P(f) && STRINGP(value)) {
        lisp_object name = frame_unspecified_color(f, value);
        if (!NILP(name)) return name;
      }
      return value;
    }
  } else if (EQ(parameter, Qdisplay_type) || EQ(parameter, Qbackground_mode)) {
    return get_frame_param(f, parameter);
  }
  return Fcdr(Fassq(parameter, Fframe_parameters(frame)));
}

DEFUN("modify-frame-parameters", Fmodify_frame_parameters, Smodify_frame_parameters, 2, 2, 0,
      "Store the (PARAMETER . VALUE) pairs of ALIST as FRAME's parameters.\n"
      "A parameter named more than once takes its first value; on a window\n"
      "system the colours and the font take their last one.")
(lisp_object frame, lisp_object alist) {
  struct frame *f = decode_live_frame(frame);
  if (FRAME_WINDOW_P(f)) {
    gui_set_frame_parameters(f, alist);
    return Qnil;
  }
  // Flength signals an error for a dotted or circular list, so nothing has been stored when ALIST
  // is malformed. The count also fixes the size of the array.
  intmax_t n = XFIXNUM(Flength(alist));
  USE_SAFE_ALLOCA;
  lisp_object *pairs;
  // All pairs are copied out before the first is stored, so the order can be reversed and changes
  // to ALIST made while storing have no effect on this loop.
  SAFE_ALLOCA_LISP(pairs, 2 * n);
  intmax_t i = 0;
  for (lisp_object tail = alist; CONSP(tail); tail = XCDR(tail), i++) {
    lisp_object elt = XCAR(tail);
    pairs[2 * i] = Fcar(elt);
    pairs[2 * i + 1] = Fcdr(elt);
  }
  // Last to first, so that the first occurrence is stored last and wins.
  while (--i >= 0) {
    store_frame_param(f, pairs[2 * i], pairs[2 * i + 1]);
    // These two colours also feed the frame's faces, which have to follow the parameter. The face
    // gets the value as given, after the parameter is stored.
    if (EQ(pairs[2 * i], Qforeground_color) || EQ(pairs[2 * i], Qbackground_color))
      update_face_from_frame_parameter(f, pairs[2 * i], pairs[2 * i + 1]);
  }
  SAFE_FREE();
  return Qnil;
}

// --- Predicates, lists and metrics ----------------------------------------------------------

static lisp_object frame_type_symbol(const frame *f) {
  static const lisp_object *const symbols[] = {&Qt, &Qt, &Qx, &Qpc, &Qw32, &Qns, &Qpgtk, &Qhaiku, &Qandroid};
  if (f->output_method >= sizeof symbols / sizeof *symbols) rerid_abort(__FILE__, __LINE__, "bad output method");
  return *symbols[f->output_method];
}

DEFUN("framep", Fframep, Sframep, 1, 1, 0,
      "Return non-nil if OBJECT is a frame: t on a text terminal, else the window system's symbol.")
(lisp_object object) { return FRAMEP(object) ? frame_type_symbol(XFRAME(object)) : Qnil; }

DEFUN("frame-live-p", Fframe_live_p, Sframe_live_p, 1, 1, 0,
      "Return non-nil if OBJECT is a live frame; the value is as for `framep'.")
(lisp_object object) {
  return FRAMEP(object) && FRAME_LIVE_P(XFRAME(object)) ? frame_type_symbol(XFRAME(object)) : Qnil;
}

DEFUN("window-system", Fwindow_system, Swindow_system, 0, 1, 0,
      "Return the window system FRAME is shown through, nil for a text terminal.")
(lisp_object frame) {
  lisp_object type = frame_type_symbol(decode_any_frame(frame));
  return EQ(type, Qt) ? Qnil : type;
}

DEFUN("frame-visible-p", Fframe_visible_p, Sframe_visible_p, 1, 1, 0,
      "Return t if FRAME is visible, `icon' if it is iconified, else nil.")
(lisp_object frame) {
  CHECK_LIVE_FRAME(frame);
  struct frame *f = XFRAME(frame);
  // Value 2, a covered text frame, counts as visible too. The icon state is looked at only for a
  // frame that is not visible.
  return f->visible != 0 ? Qt : f->iconified ? Qicon : Qnil;
}

DEFUN("selected-frame", Fselected_frame, Sselected_frame, 0, 0, 0, "Return the selected frame.")
() { return selected_frame; }

DEFUN("old-selected-frame", Fold_selected_frame, Sold_selected_frame, 0, 0, 0,
      "Return the frame selected when the window change functions last ran.")
() { return old_selected_frame; }

DEFUN("last-nonminibuffer-frame", Flast_nonminibuffer_frame, Slast_nonminibuffer_frame, 0, 0, 0,
      "Return the most recently selected frame that is not minibuffer-only, or nil.")
() { return last_nonminibuf_frame ? make_lisp_frame(last_nonminibuf_frame) : Qnil; }

DEFUN("frame-list", Fframe_list, Sframe_list, 0, 0, 0, "Return a list of all live frames but tooltips.")
() {
  // Consing reverses the order of Vframe_list, and the final Fnreverse restores it.
  lisp_object list = Qnil, tail, frame;
  FOR_EACH_FRAME(tail, frame)
  if (!XFRAME(frame)->tooltip) list = Fcons(frame, list);
  return Fnreverse(list);
}

DEFUN("visible-frame-list", Fvisible_frame_list, Svisible_frame_list, 0, 0, 0,
      "Return a list of all frames now visible, obscured ones included.")
() {
  // The list is not turned round at the end, so the frames come in the reverse order of
  // Vframe_list.
  lisp_object list = Qnil, tail, frame;
  FOR_EACH_FRAME(tail, frame)
  if (XFRAME(frame)->visible != 0) list = Fcons(frame, list);
  return list;
}

// Two terminals are the same device when they share the display record, so comparing that pointer
// is enough. A frame without a terminal matches none.
static bool same_tty(const frame *a, const frame *b) {
  return a->terminal_ && b->terminal_ && a->terminal_->display_info == b->terminal_->display_info;
}

// CANDIDATE may follow FRAME in the cycle of frames under MINIFRAME.
static bool candidate_frame(lisp_object candidate, lisp_object frame, lisp_object miniframe) {
  struct frame *c = XFRAME(candidate), *f = XFRAME(frame);
  // A text frame is followed only by frames on its own device, since others cannot be shown there.
  // Frames elsewhere are followed only by frames that are not on text terminals and share their
  // keyboard.
  if (FRAME_TERMCAP_P(c) ? !FRAME_TERMCAP_P(f) || !same_tty(c, f)
                         : FRAME_TERMCAP_P(f) || FRAME_KBOARD(c) != FRAME_KBOARD(f))
    return false;
  if (!NILP(get_frame_param(c, Qno_other_frame))) return false;
  // MINIFRAME chooses the rule: nil leaves out minibuffer-only frames, `visible' wants visible
  // ones, a window wants frames that use it, hold it or send their focus to its frame, and 0 wants
  // visible or iconified ones. Any other value accepts every frame that got this far.
  if (NILP(miniframe)) return !FRAME_MINIBUF_ONLY_P(c);
  if (EQ(miniframe, Qvisible)) return c->visible != 0;
  if (WINDOWP(miniframe))
    return EQ(c->minibuffer_window, miniframe) || EQ(XWINDOW(miniframe)->frame, candidate) ||
           EQ(c->focus_frame, XWINDOW(miniframe)->frame);
  if (FIXNUMP(miniframe) && XFIXNUM(miniframe) == 0) return c->visible != 0 || c->iconified;
  return true;
}

DEFUN("next-frame", Fnext_frame, Snext_frame, 0, 2, 0,
      "Return the frame after FRAME in the list of frames, under MINIFRAME's rule.")
(lisp_object frame, lisp_object miniframe) {
  if (NILP(frame)) frame = selected_frame;
  CHECK_LIVE_FRAME(frame);
  bool passed = false;
  // The second lap makes the list a ring. For the list A, B, C and FRAME C the first lap only
  // finds C, and the second returns A if it qualifies. When nothing qualifies FRAME itself is
  // returned.
  for (int lap = 0; lap < 2; lap++) {
    lisp_object tail, f;
    FOR_EACH_FRAME(tail, f) {
      if (passed && candidate_frame(f, frame, miniframe)) return f;
      if (EQ(f, frame)) passed = true;
    }
  }
  return frame;
}

DEFUN("previous-frame", Fprevious_frame, Sprevious_frame, 0, 2, 0,
      "Return the frame before FRAME in the list of frames, under MINIFRAME's rule.")
(lisp_object frame, lisp_object miniframe) {
  if (NILP(frame)) frame = selected_frame;
  CHECK_LIVE_FRAME(frame);
  lisp_object prev = Qnil, tail, f;
  // PREV holds the last candidate seen. In the list A, B, C, going back from B returns A when B is
  // reached. Going back from A finds no earlier one, so the loop runs to the end and C is
  // returned.
  FOR_EACH_FRAME(tail, f) {
    if (EQ(f, frame) && !NILP(prev)) return prev;
    if (candidate_frame(f, frame, miniframe)) prev = f;
  }
  return NILP(prev) ? frame : prev;
}

DEFUN("frame-char-height", Fframe_char_height, Sframe_char_height, 0, 1, 0,
      "Return the pixel height of one line of FRAME's default font.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  // A line on a text terminal is one unit high by definition, so the field is used only for
  // window-system frames.
  return make_fixnum(FRAME_WINDOW_P(f) ? f->line_height : 1);
}

DEFUN("frame-char-width", Fframe_char_width, Sframe_char_width, 0, 1, 0,
      "Return the pixel width of one character of FRAME's default font.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  return make_fixnum(FRAME_WINDOW_P(f) ? f->column_width : 1);
}

DEFUN("frame-native-width", Fframe_native_width, Sframe_native_width, 0, 1, 0,
      "Return FRAME's native width in pixels.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  // On a text terminal a pixel is a column, so the total column count is the native width.
  return make_fixnum(FRAME_WINDOW_P(f) ? f->native_width : f->total_cols);
}

DEFUN("frame-native-height", Fframe_native_height, Sframe_native_height, 0, 1, 0,
      "Return FRAME's native height in pixels.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  return make_fixnum(FRAME_WINDOW_P(f) ? f->native_height : f->total_lines);
}

DEFUN("tool-bar-pixel-width", Ftool_bar_pixel_width, Stool_bar_pixel_width, 0, 1, 0,
      "Width of a tool bar at FRAME's sides, in pixels.")
(lisp_object frame) {
  decode_any_frame(frame);
  // Tool bars here are at the top or the bottom: none takes width at the sides.
  return make_fixnum(0);
}

DEFUN("frame-text-cols", Fframe_text_cols, Sframe_text_cols, 0, 1, 0,
      "Return the width of FRAME's text area in columns.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  return make_fixnum(f->text_cols);
}

DEFUN("frame-text-lines", Fframe_text_lines, Sframe_text_lines, 0, 1, 0,
      "Return the height of FRAME's text area in lines.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  return make_fixnum(f->text_lines);
}

DEFUN("frame-total-cols", Fframe_total_cols, Sframe_total_cols, 0, 1, 0,
      "Return FRAME's native width in columns.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  return make_fixnum(f->total_cols);
}

DEFUN("frame-total-lines", Fframe_total_lines, Sframe_total_lines, 0, 1, 0,
      "Return FRAME's native height in lines.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  return make_fixnum(f->total_lines);
}

DEFUN("frame-text-width", Fframe_text_width, Sframe_text_width, 0, 1, 0,
      "Return the width of FRAME's text area in pixels.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  return make_fixnum(f->text_width);
}

DEFUN("frame-text-height", Fframe_text_height, Sframe_text_height, 0, 1, 0,
      "Return the height of FRAME's text area in pixels.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  return make_fixnum(f->text_height);
}

DEFUN("frame-scroll-bar-width", Fframe_scroll_bar_width, Sframe_scroll_bar_width, 0, 1, 0,
      "Width of FRAME's vertical scroll bars in pixels.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  // The stored width stays in the record while the bars are off, so the type is tested first.
  return make_fixnum(f->vertical_scroll_bar_type != vertical_scroll_bar_none ? f->scroll_bar_width : 0);
}

DEFUN("frame-scroll-bar-height", Fframe_scroll_bar_height, Sframe_scroll_bar_height, 0, 1, 0,
      "Height of FRAME's horizontal scroll bars in pixels.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  return make_fixnum(f->horizontal_scroll_bars ? f->scroll_bar_height : 0);
}

DEFUN("frame-fringe-width", Fframe_fringe_width, Sframe_fringe_width, 0, 1, 0,
      "Width of both of FRAME's fringes in pixels.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  return make_fixnum(f->left_fringe_width + f->right_fringe_width);
}

DEFUN("frame-child-frame-border-width", Fframe_child_frame_border_width, Sframe_child_frame_border_width, 0, 1, 0,
      "Width of FRAME's border as a child frame, in pixels.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  // A negative value means that the frame has no width of its own for this border, and the
  // internal border stands in. Zero is a real width.
  return make_fixnum(f->child_frame_border_width >= 0 ? f->child_frame_border_width : f->internal_border_width);
}

DEFUN("frame-internal-border-width", Fframe_internal_border_width, Sframe_internal_border_width, 0, 1, 0,
      "Width of FRAME's internal border in pixels.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  return make_fixnum(FRAME_INTERNAL_BORDER_WIDTH(f));
}

DEFUN("frame-right-divider-width", Fframe_right_divider_width, Sframe_right_divider_width, 0, 1, 0,
      "Width of FRAME's right window dividers in pixels.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  return make_fixnum(f->right_divider_width);
}

DEFUN("frame-bottom-divider-width", Fframe_bottom_divider_width, Sframe_bottom_divider_width, 0, 1, 0,
      "Width of FRAME's bottom window dividers in pixels.")
(lisp_object frame) {
  struct frame *f = decode_any_frame(frame);
  return make_fixnum(f->bottom_divider_width);
}

DEFUN("frame-pointer-visible-p", Fframe_pointer_visible_p, Sframe_pointer_visible_p, 0, 1, 0,
      "Return t if the mouse pointer is shown over FRAME.")
(lisp_object frame) { return bool_value(!decode_any_frame(frame)->pointer_invisible); }

DEFUN("frame-parent", Fframe_parent, Sframe_parent, 0, 1, 0,
      "Return the parent frame of FRAME, nil for a top-level frame.")
(lisp_object frame) { return decode_live_frame(frame)->parent_frame; }

DEFUN("frame-focus", Fframe_focus, Sframe_focus, 0, 1, 0,
      "Return the frame that receives keystrokes typed in FRAME, nil for FRAME itself.")
(lisp_object frame) { return decode_live_frame(frame)->focus_frame; }

// Completing the frame also drops the two resize inhibitions left from creation. From then on
// frame_inhibit_resize goes by the user's settings.
DEFUN("frame-after-make-frame", Fframe_after_make_frame, Sframe_after_make_frame, 2, 2, 0,
      "Record whether FRAME is completely made (MADE); returns MADE.")
(lisp_object frame, lisp_object made) {
  struct frame *f = decode_live_frame(frame);
  f->after_make_frame = !NILP(made);
  f->inhibit_horizontal_resize = f->inhibit_vertical_resize = false;
  return made;
}

DEFUN("frame-window-state-change", Fframe_window_state_change, Sframe_window_state_change, 0, 1, 0,
      "Return t if FRAME's window state change flag is set.")
(lisp_object frame) { return bool_value(decode_live_frame(frame)->window_state_change); }

DEFUN("set-frame-window-state-change", Fset_frame_window_state_change, Sset_frame_window_state_change, 0, 2, 0,
      "Set FRAME's window state change flag to ARG and return it as t or nil.")
(lisp_object frame, lisp_object arg) {
  struct frame *f = decode_live_frame(frame);
  f->window_state_change = !NILP(arg);
  return bool_value(f->window_state_change);
}

DEFUN("frame--set-was-invisible", Fframe__set_was_invisible, Sframe__set_was_invisible, 2, 2, 0,
      "Set FRAME's was-invisible flag to WAS-INVISIBLE and return it as t or nil.")
(lisp_object frame, lisp_object was_invisible) {
  struct frame *f = decode_live_frame(frame);
  f->was_invisible = !NILP(was_invisible);
  return bool_value(f->was_invisible);
}

DEFUN("frame-scale-factor", Fframe_scale_factor, Sframe_scale_factor, 0, 1, 0,
      "Return FRAME's scale factor: always 1.0.")
(lisp_object frame) {
  decode_live_frame(frame);
  return make_float(1.0);
}

// --- Selection, focus, visibility and the mouse ---------------------------------------------

// The typed forms of the terminal hooks used here; a null hook is not called.
using frame_bool_hook = void (*)(frame *, bool);
using frame_hook = void (*)(frame *);
using focus_query_hook = lisp_object (*)(frame *);
using mouse_position_hook_type = void (*)(frame **, int insist, lisp_object *bar_window, int *part,
                                          lisp_object *x, lisp_object *y, uint64_t *timestamp);

// The slots share one generic function type and are cast back here. T must be the type the hook
// was installed with, as calling through another type is undefined. A frame without a terminal
// gives null, and so does an empty slot, so callers make a single test.
template <typename T>
static T frame_terminal_hook(const frame *f, terminal_hook terminal::*slot) {
  return f->terminal_ ? reinterpret_cast<T>(f->terminal_->*slot) : nullptr;
}

// --- Frame size adjustment and the size history --------------------------------------------

using set_window_size_hook_type = void (*)(frame *, bool change_gravity, int width, int height);
using set_frame_offset_hook_type = void (*)(frame *, int x, int y, int change_gravity);

// Prepend ENTRY to frame-size-history while its count lasts.
static void log_frame_size(lisp_object entry) {
  // The history is a list headed by the number of entries still wanted. Logging X into (3 A B)
  // gives (2 X A B), and at 0 logging stops. A history that is nil or has no number in front is
  // left alone.
  lisp_object h = Vframe_size_history;
  if (!CONSP(h) || !FIXNUMP(XCAR(h)) || XFIXNUM(XCAR(h)) <= 0) return;
  Vframe_size_history = Fcons(make_fixnum(XFIXNUM(XCAR(h)) - 1), Fcons(entry, XCDR(h)));
}

static bool frame_size_history_on() {
  lisp_object h = Vframe_size_history;
  return CONSP(h) && FIXNUMP(XCAR(h)) && XFIXNUM(XCAR(h)) > 0;
}

// The number after the frame tells the kind of entry: 1 for this plain one, 2 for the extended one
// below and 5 for a size adjustment.
void frame_size_history_plain(frame *f, lisp_object parameter) {
  if (frame_size_history_on()) log_frame_size(Fcons(list3(make_lisp_frame(f), make_fixnum(1), parameter), Qt));
}

void frame_size_history_extra(frame *f, lisp_object parameter, int width1, int height1, int width2, int height2,
                              int extra1, int extra2) {
  // The test is made here as well as in log_frame_size, so that no lists are allocated while the
  // history is off.
  if (!frame_size_history_on()) return;
  log_frame_size(list3(list3(make_lisp_frame(f), make_fixnum(2), parameter), list4i(width1, height1, width2, height2),
                       list2(make_fixnum(extra1), make_fixnum(extra2))));
}

// The answer tells whether a change such as a new font or bar must leave the native size alone in
// this direction. Before the frame is complete the creation flags decide, since a size given in
// text pixels sets them. Afterwards the user option, the fullscreen state and the terminal type
// do.
bool frame_inhibit_resize(frame *f, bool horizontal, lisp_object parameter) {
  if (!f->after_make_frame) return horizontal ? f->inhibit_horizontal_resize : f->inhibit_vertical_resize;
  lisp_object v = Vframe_inhibit_implied_resize, fullscreen = get_frame_param(f, Qfullscreen);
  // A fullscreen frame keeps its size, except in the direction it does not fill: a `fullheight'
  // frame may still change its width. Frames on text terminals are as large as their terminal.
  return EQ(v, Qt) || (CONSP(v) && !NILP(Fmemq(parameter, v))) ||
         (!NILP(fullscreen) && !EQ(fullscreen, horizontal ? Qfullheight : Qfullwidth)) || FRAME_TERMCAP_P(f);
}

// The limits are divided by the cell size before the comparison, so the product cannot overflow.
// With 8 pixel cells the largest accepted SIZE is 268435455, which gives 2147483640. A cell size
// below 1 is taken as 1, which also avoids a division by zero.
int check_frame_pixels(lisp_object size, lisp_object pixelwise, int item_size) {
  CHECK_INTEGER(size);
  intmax_t item = NILP(pixelwise) ? std::max(item_size, 1) : 1;
  if (FIXNUMP(size) && XFIXNUM(size) >= INT32_MIN / item && XFIXNUM(size) <= INT32_MAX / item)
    return int(XFIXNUM(size) * item);
  args_out_of_range_3(size, make_fixnum(INT32_MIN / item), make_fixnum(INT32_MAX / item));
}

// Sizes are summed in 64 bits and kept in the 32-bit fields' range.
static int32_t saturate(int64_t n) { return int32_t(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX)); }

// The least inner size F's windows need in the direction: the frame parameter
// in cells, else what the window library says.
// What F adds around its text area, in pixels: twice the internal border,
// the scroll bars, the fringes and the bars above the windows.
struct frame_decorations {
  int64_t b2, vsb, hsb, fr, m;
};
// The values are widened to 64 bits, so the sums made from them do not overflow. Bars that are off
// count as 0 even when a width is stored for them.
static frame_decorations decorations_of(const frame *f) {
  return {2 * int64_t(FRAME_INTERNAL_BORDER_WIDTH(f)),
          f->vertical_scroll_bar_type != vertical_scroll_bar_none ? f->scroll_bar_width : 0,
          f->horizontal_scroll_bars ? f->scroll_bar_height : 0,
          int64_t(f->left_fringe_width) + f->right_fringe_width,
          int64_t(f->menu_bar_height) + f->tab_bar_height + f->tool_bar_height};
}

// A `min-width' or `min-height' parameter is counted in cells and is at least 1, so -3 acts like
// 1. Without a usable one Lisp computes the minimum from the windows, with code 5 asking for the
// smaller `safe' limit. An answer that is no integer gives 0.
static int frame_min_inner(frame *f, bool horizontal, int inhibit) {
  lisp_object param = get_frame_param(f, horizontal ? Qmin_width : Qmin_height);
  int unit = horizontal ? f->column_width : f->line_height;
  if (FIXNUMP(param) && XFIXNUM(param) >= INT32_MIN && XFIXNUM(param) <= INT32_MAX)
    return saturate(std::max<int64_t>(1, XFIXNUM(param)) * unit);
  lisp_object size = call(Qframe_windows_min_size, make_lisp_frame(f), horizontal ? Qt : Qnil,
                          inhibit == 5 ? Qsafe : Qnil, Qt);
  return FIXNUMP(size) ? saturate(XFIXNUM(size)) : 0;
}

static void keep_ratio(frame *child, frame *parent, double wf, double hf);

// INHIBIT selects the behaviour. Codes 0 and 1 are plain requests, with 0 asking the window system
// even for an unchanged size. Codes 2 to 4 are changes implied by something else, which may keep
// the native size; 4 does so without consulting frame_inhibit_resize. Code 5 never asks the window
// system and stores the size directly.
void adjust_frame_size(frame *f, int new_text_width, int new_text_height, int inhibit, bool pretend,
                       lisp_object parameter) {
  lisp_object frame = make_lisp_frame(f);
  int uw = f->column_width, uh = f->line_height;
  auto [b2, vsb, hsb, fr, m] = decorations_of(f);
  window *r = XWINDOW(f->root_window);
  int old_native_w = f->native_width, old_native_h = f->native_height;
  int old_text_w = f->text_width, old_text_h = f->text_height;
  int old_cols = f->text_cols, old_lines = f->text_lines;
  // The old window area is read from the windows and not from the frame, so the comparisons below
  // notice when the two have drifted apart.
  int old_windows_w = r->pixel_width;
  int old_windows_h = r->pixel_height;
  if (FRAME_HAS_MINIBUF_P(f) && !FRAME_MINIBUF_ONLY_P(f)) old_windows_h += XWINDOW(f->minibuffer_window)->pixel_height;

  int min_w = frame_min_inner(f, true, inhibit), min_h = frame_min_inner(f, false, inhibit);
  // A text frame needs room for its bars, its mode line if it has one, and two lines more.
  if (FRAME_TERMCAP_P(f))
    min_h = std::max(min_h, f->menu_bar_lines + f->tab_bar_lines + (f->wants_modeline ? 1 : 0) + 2);

  bool inhibit_h = inhibit == 5, inhibit_v = inhibit == 5;
  // Minus one stands for the present text size. Keeping the native size is possible only if the
  // windows still fit into it; if they do not, the frame grows although inhibition was asked for.
  if (inhibit >= 2 && inhibit <= 4) {
    if (new_text_width == -1) new_text_width = f->text_width;
    if (new_text_height == -1) new_text_height = f->text_height;
    inhibit_h = f->native_width - b2 >= min_w && (inhibit == 4 || frame_inhibit_resize(f, true, parameter));
    inhibit_v = f->native_height - m - b2 >= min_h && (inhibit == 4 || frame_inhibit_resize(f, false, parameter));
  }

  // With 640 pixels of text, 16 of fringes, a 15 pixel scroll bar, a minimum of 100 and a border
  // of 1 on each side, the native width is max(671, 100) + 2 = 673. The inner width is then 671,
  // and the text width comes back as 640.
  int new_native_w = inhibit_h && inhibit < 5 ? old_native_w
                                              : saturate(std::max<int64_t>(new_text_width + fr + vsb, min_w) + b2);
  int new_inner_w = saturate(new_native_w - b2);
  // The text width is derived again from the native width, because a minimum or a kept native size
  // may have changed it. The column count drops any partial cell.
  int new_text_w = saturate(new_native_w - fr - vsb - b2);
  int new_cols = new_text_w / uw;
  // The height follows the same pattern, but the bars above the windows are added to both sides of
  // the comparison, since the minimum covers the windows alone.
  int new_native_h = inhibit_v && inhibit < 5 ? old_native_h
                                              : saturate(std::max<int64_t>(new_text_height + m + hsb, min_h + m) + b2);
  int new_inner_h = saturate(new_native_h - m - b2);
  int new_text_h = saturate(new_native_h - m - hsb - b2);
  int new_lines = new_text_h / uh;

  auto log = [&] {
    if (!frame_size_history_on()) return;
    log_frame_size(listn(6, list4(frame, make_fixnum(5), make_fixnum(inhibit), parameter),
                        list4i(old_text_w, old_text_h, new_text_w, new_text_h),
                        list4i(old_cols, old_lines, new_cols, new_lines),
                        list4i(old_native_w, old_native_h, new_native_w, new_native_h),
                        list4i(old_windows_w, old_windows_h, new_inner_w, new_inner_h),
                        list4(make_fixnum(min_w), make_fixnum(min_h), bool_value(inhibit_h), bool_value(inhibit_v))));
  };

  // The window system has the last word on the size of its frames. In this branch a size is only
  // requested, and the function returns without touching windows or stored sizes.
  if (FRAME_WINDOW_P(f) && f->can_set_window_size &&
      ((!inhibit_h && (new_native_w != old_native_w || inhibit == 0 || inhibit == 2)) ||
       (!inhibit_v && (new_native_h != old_native_h || inhibit == 0 || inhibit == 2)))) {
    // An implied change must not undo a size that is still waiting, so pending values replace the
    // computed ones here.
    if (inhibit == 2) {
      if (f->new_width >= 0) new_native_w = f->new_width;
      if (f->new_height >= 0) new_native_h = f->new_height;
    }
    log();
    // The request is remembered as the new size, but without the pending mark, so frame-parameters
    // goes on reporting the size in force.
    if (inhibit == 0 || inhibit == 1) {
      f->new_width = new_native_w, f->new_height = new_native_h;
      f->new_size_pending = false;
    }
    if (auto hook = frame_terminal_hook<set_window_size_hook_type>(f, &terminal::set_window_size_hook))
      hook(f, false, new_native_w, new_native_h);
    f->resized = true;
    return;
  }

  log();
  int top_height = frame_top_margin_height(f);
  // Without any difference the function stops here. Going on would clear and redraw the whole
  // frame for nothing.
  if (r->pixel_top == top_height && new_text_w == old_text_w && new_text_h == old_text_h &&
      new_inner_w == old_windows_w && new_inner_h == old_windows_h && new_native_w == old_native_w &&
      new_native_h == old_native_h && new_cols == old_cols && new_lines == old_lines)
    return;

  // Window sizes, frame fields and glyph matrices disagree until the end of this section, so input
  // handling is held off throughout.
  block_input();
  if (new_inner_w != old_windows_w) {
    resize_frame_windows(f, new_inner_w, true);
    // With PRETEND the frame changes but the recorded width of the terminal does not.
    if (tty *t = frame_tty(f); t && !pretend) t->Wcm.cols = new_cols;
    for (lisp_object bar : {f->tab_bar_window, f->tool_bar_window})
      if (WINDOWP(bar)) XWINDOW(bar)->pixel_width = new_inner_w, XWINDOW(bar)->total_cols = new_inner_w / uw;
  } else if (new_cols != old_cols) {
    // The pixel width is the same but the number of columns is not, as after a change of the cell
    // width. The windows keep their pixels and only recompute their columns.
    window_pixel_to_total(frame, Qt);
  }
  if (new_inner_h != old_windows_h || r->pixel_top != top_height) {
    resize_frame_windows(f, new_inner_h, false);
    // The terminal's rows include the bars above the windows, so their lines are added back to the
    // text lines.
    if (tty *t = frame_tty(f); t && !pretend) t->Wcm.rows = new_lines + frame_top_margin(f);
  } else if (new_lines != old_lines) {
    window_pixel_to_total(frame, Qnil);
  }
  f->text_cols = new_cols, f->text_lines = new_lines;
  f->text_width = new_text_w, f->text_height = new_text_h;
  f->native_width = new_native_w, f->native_height = new_native_h;
  f->total_cols = new_native_w / uw, f->total_lines = new_native_h / uh;

  // A cursor left outside the text area starts its line or the window afresh.
  window *sw = XWINDOW(f->selected_window);
  if (sw->cursor.x >= window_box_width(sw, area_text)) sw->cursor.x = sw->cursor.hpos = 0;
  if (sw->cursor.y >= window_box_height(sw)) sw->cursor.y = sw->cursor.vpos = 0;

  // The matrices are fitted only after all size fields are written, as they depend on them. The
  // frame is then marked garbaged, so that the next redisplay draws it from scratch.
  adjust_frame_glyphs(f);
  calculate_costs(f);
  frame_garbaged = true;
  fset_redisplay(f);
  f->garbaged = f->resized = true;
  unblock_input();

  // An old size of 0 has no meaningful ratio, and the factor 1.0 leaves the children as they are
  // in that direction.
  double wf = old_native_w ? double(new_native_w) / old_native_w : 1.0;
  double hf = old_native_h ? double(new_native_h) / old_native_h : 1.0;
  lisp_object tail, child;
  FOR_EACH_FRAME(tail, child) {
    struct frame *c = XFRAME(child);
    // Only direct children are handled here. A child that changes size comes back through
    // adjust_frame_size and passes the change on to its own children.
    if (c != f && EQ(c->parent_frame, frame) && !NILP(get_frame_param(c, Qkeep_ratio))) keep_ratio(c, f, wf, hf);
  }
}

static int to_int(double x) { return saturate(int64_t(x + 0.5)); }

// CHILD keeps its position and size relative to its parent F, which changed
// size by the factors WF and HF.
static void keep_ratio(frame *child, frame *f, double wf, double hf) {
  // A value of t scales both position and size. A pair splits the two: its car governs the size
  // and its cdr the position, and nil in either place leaves that part alone. The values ending in
  // -only restrict the scaling to one direction.
  lisp_object kr = get_frame_param(child, Qkeep_ratio);
  lisp_object car = CONSP(kr) ? XCAR(kr) : Qnil, cdr = CONSP(kr) ? XCDR(kr) : Qnil;
  if (!CONSP(kr) || !NILP(cdr)) {
    int left = child->left_pos, top = child->top_pos;
    if (!(CONSP(kr) && EQ(cdr, Qtop_only))) {
      left = to_int(child->left_pos * wf);
      // A child whose width does not scale stays inside its parent.
      int64_t d = int64_t(f->native_width) - child->native_width;
      // Example: the parent shrinks from 400 to 300 and a child 100 wide sits at 280. Scaling
      // gives 210, but only 200 pixels remain beside the child, so it goes to 200 * 0.75 * 0.5 =
      // 75. A child as wide as its parent goes to 0.
      if (CONSP(kr) && (NILP(car) || EQ(car, Qheight_only)) && d < left) left = d <= 0 ? 0 : to_int(d * wf * 0.5);
    }
    if (!(CONSP(kr) && EQ(cdr, Qleft_only))) {
      top = to_int(child->top_pos * hf);
      int64_t d = int64_t(f->native_height) - child->native_height;
      if (CONSP(kr) && (NILP(car) || EQ(car, Qwidth_only)) && d < top) top = d <= 0 ? 0 : to_int(d * hf * 0.5);
    }
    child->left_pos = left, child->top_pos = top;
    if (auto hook = frame_terminal_hook<set_frame_offset_hook_type>(child, &terminal::set_frame_offset_hook))
      hook(child, left, top, -1);
  }
  if (!CONSP(kr) || !NILP(car)) {
    int width = EQ(car, Qheight_only) ? child->native_width : to_int(child->native_width * wf);
    int height = EQ(car, Qwidth_only) ? child->native_height : to_int(child->native_height * hf);
    // The native size is what gets scaled. Borders, fringes and bars keep their size, so they are
    // subtracted to find the text size that adjust_frame_size expects.
    auto [b2, vsb, hsb, fr, m] = decorations_of(child);
    adjust_frame_size(child, saturate(width - vsb - fr - b2), saturate(height - m - hsb - b2), 1, false, Qkeep_ratio);
  }
}

DEFUN("set-frame-height", Fset_frame_height, Sset_frame_height, 2, 4,
      "(set-frame-property--interactive \"Frame height: \" (frame-height))",
      "Give FRAME's text area HEIGHT lines, or HEIGHT pixels if PIXELWISE.\n"
      "PRETEND non-nil leaves the size of a text terminal itself unchanged.")
(lisp_object frame, lisp_object height, lisp_object pretend, lisp_object pixelwise) {
  struct frame *f = decode_live_frame(frame);
  int h = check_frame_pixels(height, pixelwise, f->line_height);
  // The width is passed as it stands, so only the height changes. Code 1 makes this a plain
  // request, which reaches the window system only when the native size would differ.
  adjust_frame_size(f, f->text_width, h, 1, !NILP(pretend), Qheight);
  return Qnil;
}

DEFUN("set-frame-width", Fset_frame_width, Sset_frame_width, 2, 4,
      "(set-frame-property--interactive \"Frame width: \" (frame-width))",
      "Give FRAME's text area WIDTH columns, or WIDTH pixels if PIXELWISE.\n"
      "PRETEND non-nil leaves the size of a text terminal itself unchanged.")
(lisp_object frame, lisp_object width, lisp_object pretend, lisp_object pixelwise) {
  struct frame *f = decode_live_frame(frame);
  int w = check_frame_pixels(width, pixelwise, f->column_width);
  adjust_frame_size(f, w, f->text_height, 1, !NILP(pretend), Qwidth);
  return Qnil;
}

DEFUN("set-frame-size", Fset_frame_size, Sset_frame_size, 3, 4, 0,
      "Give FRAME's text area WIDTH columns and HEIGHT lines, or pixels if PIXELWISE.")
(lisp_object frame, lisp_object width, lisp_object height, lisp_object pixelwise) {
  struct frame *f = decode_live_frame(frame);
  // Both arguments are checked before anything changes, so a bad height does not leave the frame
  // with just a new width.
  int w = check_frame_pixels(width, pixelwise, f->column_width);
  int h = check_frame_pixels(height, pixelwise, f->line_height);
  adjust_frame_size(f, w, h, 1, false, Qsize);
  return Qnil;
}

DEFUN("frame-position", Fframe_position, Sframe_position, 0, 1, 0,
      "Return (X . Y), the position of FRAME's outer top-left corner in pixels.")
(lisp_object frame) {
  struct frame *f = decode_live_frame(frame);
  return Fcons(make_fixnum(f->left_pos), make_fixnum(f->top_pos));
}

// X, an integer in the signed 32-bit range.
static int frame_offset_arg(lisp_object x) {
  // CHECK_INTEGER lets bignums through, so the fixnum test has to come before the value is read.
  CHECK_INTEGER(x);
  if (!FIXNUMP(x) || XFIXNUM(x) < INT32_MIN || XFIXNUM(x) > INT32_MAX)
    args_out_of_range_3(x, make_fixnum(INT32_MIN), make_fixnum(INT32_MAX));
  return int(XFIXNUM(x));
}

DEFUN("set-frame-position", Fset_frame_position, Sset_frame_position, 3, 3, 0,
      "Move FRAME's outer top-left corner to X, Y pixels; negative values count\n"
      "from the right or bottom edge of the screen.  Returns t.")
(lisp_object frame, lisp_object x, lisp_object y) {
  struct frame *f = decode_live_frame(frame);
  int xi = frame_offset_arg(x), yi = frame_offset_arg(y);
  // Frames on text terminals have no position to set. The call still checks its arguments and
  // returns t.
  if (FRAME_WINDOW_P(f))
    if (auto hook = frame_terminal_hook<set_frame_offset_hook_type>(f, &terminal::set_frame_offset_hook))
      hook(f, xi, yi, 1);
  return Qt;
}


// FRAME may be a frame or a switch-frame event holding one. TRACK moves a focus redirection along
// with the selection, and FOR_DELETION tells that the old frame is about to go. The result is nil
// when the frame cannot be selected.
lisp_object do_switch_frame(lisp_object frame, bool track, bool for_deletion, lisp_object norecord) {
  lisp_object sf_obj = selected_frame;
  if (!FRAMEP(sf_obj) || !FRAME_LIVE_P(XFRAME(sf_obj))) rerid_abort(__FILE__, __LINE__, "dead selected frame");
  struct frame *sf = XFRAME(sf_obj);
  if (CONSP(frame) && EQ(XCAR(frame), Qswitch_frame) && CONSP(XCDR(frame))) frame = XCAR(XCDR(frame));
  CHECK_FRAME(frame);
  struct frame *f = XFRAME(frame);
  // A frame may be deleted between an event and its handling, so a dead frame is ignored quietly
  // and not reported as an error.
  if (!FRAME_LIVE_P(f) || f->tooltip) return Qnil;
  if (f == sf) return frame;

  if (track && FRAME_WINDOW_P(f)) {
    auto get_focus = frame_terminal_hook<focus_query_hook>(f, &terminal::get_focus_frame_hook);
    if (get_focus) {
      // If the frame with the window system's focus sends its keys to the old selected frame, the
      // keys must follow the selection. A redirection to some other frame is left alone.
      lisp_object xfocus = get_focus(f);
      if (FRAMEP(xfocus) && EQ(XFRAME(xfocus)->focus_frame, sf_obj)) Fredirect_frame_focus(xfocus, frame);
    }
  }
  // The mini-window of the frame being left goes back to its normal height. A frame about to be
  // deleted does not need this.
  if (!for_deletion && FRAME_HAS_MINIBUF_P(sf)) resize_mini_window(XWINDOW(sf->minibuffer_window), true);
  if (tty *tt = FRAME_TERMCAP_P(f) ? frame_tty(f) : nullptr) {
    if (!EQ(tt->top_frame, frame)) {
      // The frame shown until now stays visible, only covered.
      if (FRAMEP(tt->top_frame)) make_frame_visible_1(XFRAME(tt->top_frame), 2);
      make_frame_visible_1(f, 1);
      // Cursor motion works with the size of the frame on show, so the terminal's numbers are
      // switched together with its top frame.
      tt->Wcm.cols = f->text_cols;
      tt->Wcm.rows = f->total_lines;
    }
    tt->top_frame = frame;
  }

  // The old frame remembers whether its mini-window was selected, as the minibuffer may move to
  // the new frame on the next line. The mark is read and cleared when that frame is selected
  // again.
  sf->select_mini_window = WINDOWP(sf->selected_window) && XWINDOW(sf->selected_window)->is_mini_window;
  move_minibuffers_onto_frame(sf_obj, frame, for_deletion);

  // The frame may come with its mini-window selected although no minibuffer is active there. The
  // most recently used ordinary window is then chosen, provided that Lisp has loaded the function
  // that finds it.
  if (EQ(f->selected_window, f->minibuffer_window) && WINDOW_LIVE_P(f->minibuffer_window) &&
      NILP(Fminibufferp(XWINDOW(f->minibuffer_window)->contents, Qt))) {
    lisp_object mru = Ffboundp(Qget_mru_window);
    if (!NILP(mru)) mru = call1(Qget_mru_window, frame);
    if (WINDOW_LIVE_P(mru)) Fset_frame_selected_window(frame, mru, Qnil);
  }
  // The frame must count as selected before its window is selected further down. The remembered
  // mini-window is restored only if a minibuffer is really active in it.
  selected_frame = frame;
  if (f->select_mini_window && WINDOW_LIVE_P(f->minibuffer_window) &&
      !NILP(Fminibufferp(XWINDOW(f->minibuffer_window)->contents, Qt)))
    f->selected_window = f->minibuffer_window;
  f->select_mini_window = false;
  if (!FRAME_MINIBUF_ONLY_P(f)) last_nonminibuf_frame = f;
  Fselect_window(f->selected_window, norecord);
  // The next event then yields a switch-frame event, unless F only holds SF.
  if (!frame_ancestor_p(f, sf)) internal_last_event_frame = Qnil;
  return frame;
}

// The argument comes back unchanged in every case, and a frame that has died in the meantime is
// simply not selected.
lisp_object select_frame_norecord(lisp_object frame) {
  if (FRAMEP(frame) && FRAME_LIVE_P(XFRAME(frame))) Fselect_frame(frame, Qt);
  return frame;
}

// Tells whether a frame would remain once F is hidden or deleted. Tooltips and child frames do not
// count, as they cannot stand alone. For hiding, the other frame must be visible or iconified. For
// deletion it must also not be tied to another frame by `delete-before', and FORCE accepts a
// hidden one. A window-system frame always suffices when F is on a text terminal.
bool other_frames(frame *f, bool invisible, bool force) {
  lisp_object tail, frame1;
  FOR_EACH_FRAME(tail, frame1) {
    struct frame *f1 = XFRAME(frame1);
    if (f1 == f || f1->tooltip || FRAME_PARENT_FRAME_P(f1)) continue;
    bool shown = f1->visible != 0 || f1->iconified;
    if (invisible ? shown
                  : (NILP(get_frame_param(f1, Qdelete_before)) && (shown || force)) ||
                        (FRAME_WINDOW_P(f1) && !FRAME_WINDOW_P(f)))
      return true;
  }
  return false;
}

// The terminal's idea of the frame under the mouse (*F in and out) and its
// pixel position there; nil coordinates when it has none.
static void mouse_pixel_position_1(frame **f, lisp_object *x, lisp_object *y) {
  *x = *y = Qnil;
  // The hook is taken from the frame passed in, but it may put another frame into *F, or none.
  // Callers therefore have to test the pointer afterwards.
  auto hook = frame_terminal_hook<mouse_position_hook_type>(*f, &terminal::mouse_position_hook);
  if (!hook) return;
  lisp_object bar_window = Qnil;
  int part = 0;
  uint64_t timestamp = 0;
  hook(f, -1, &bar_window, &part, x, y, &timestamp);
}

// The result is (FRAME X . Y) with cells as coordinates; they stay nil when the terminal does not
// know the position. CALL_FUNCTION lets `mouse-position-function' replace the result.
lisp_object mouse_position(bool call_function) {
  lisp_object sf = selected_frame;
  if (!FRAMEP(sf) || !FRAME_LIVE_P(XFRAME(sf))) rerid_abort(__FILE__, __LINE__, "dead selected frame");
  struct frame *f = XFRAME(sf);
  lisp_object x, y;
  mouse_pixel_position_1(&f, &x, &y);
  if (!NILP(x) && f) {
    // Pixels to cells, clipped to the frame; glyph positions join with the display.
    intmax_t col = XFIXNUM(x) / f->column_width, row = XFIXNUM(y) / f->line_height;
    // The last valid cell is one less than the count. On a frame of 80 columns with 8 pixel cells,
    // pixel 25 is in column 3 and pixel 700 is cut from 87 to 79.
    col = col < 0 ? 0 : col >= f->total_cols ? f->total_cols - 1 : col;
    row = row < 0 ? 0 : row >= f->total_lines ? f->total_lines - 1 : row;
    x = make_int(col);
    y = make_int(row);
  }
  lisp_object retval = Fcons(f ? make_lisp_frame(f) : Qnil, Fcons(x, y));
  if (call_function && !NILP(Vmouse_position_function)) retval = call1(Vmouse_position_function, retval);
  return retval;
}

// The codes run clockwise: 1 is the left edge, 2 the top left corner, 3 the top, 4 the top right
// corner, 5 the right edge, 6 the bottom right corner, 7 the bottom and 8 the bottom left corner.
// Zero means that the point is not on the border.
int frame_internal_border_part(frame *f, int x, int y) {
  // The corner zones reach at least one line along each edge, so that a thin border still has
  // corners large enough to hit.
  int b = FRAME_INTERNAL_BORDER_WIDTH(f), o = f->line_height > b ? f->line_height : b;
  int w = f->native_width, h = f->native_height;
  auto within = [](int v, int lo, int hi) { return lo <= v && v <= hi; };
  if (o < x && x < w - o) return within(y, 0, b) ? 3 : within(y, h - b, h) ? 7 : 0;
  if (o < y && y < h - o) return within(x, 0, b) ? 1 : within(x, w - b, w) ? 5 : 0;
  // Near a corner: the half of the edge decides which one.
  if (within(x, 0, b)) return within(y, h / 2 + 1, h) ? 8 : within(y, 0, h / 2) ? 2 : 0;
  if (within(x, w - b, w)) return within(y, h / 2 + 1, h) ? 6 : within(y, 0, h / 2) ? 4 : 0;
  if (within(y, 0, b)) return within(x, 0, w / 2) ? 2 : within(x, w / 2 + 1, w) ? 4 : 0;
  if (within(y, h - b, h)) return within(x, 0, w / 2) ? 8 : within(x, w / 2 + 1, w) ? 6 : 0;
  return 0;
}

void frame_make_pointer_invisible(frame *f) {
  // Nothing is done for a pointer that is already hidden, so the hook runs once per change.
  // Clearing mouse_moved arms the test in frame_make_pointer_visible, which waits for a real
  // movement.
  if (NILP(Vmake_pointer_invisible) || !f || !FRAME_LIVE_P(f) || f->pointer_invisible) return;
  auto hook = frame_terminal_hook<frame_bool_hook>(f, &terminal::toggle_invisible_pointer_hook);
  if (!hook) return;
  f->mouse_moved = false;
  f->pointer_invisible = true;  // a hook that cannot hide the pointer clears it again
  hook(f, true);
}

// The pointer comes back only after the mouse has moved since it was hidden. Further typing alone
// does not show it.
void frame_make_pointer_visible(frame *f) {
  if (!f || !FRAME_LIVE_P(f) || !f->pointer_invisible || !f->mouse_moved) return;
  auto hook = frame_terminal_hook<frame_bool_hook>(f, &terminal::toggle_invisible_pointer_hook);
  if (!hook) return;
  hook(f, false);
  f->pointer_invisible = false;
}

DEFUN("select-frame", Fselect_frame, Sselect_frame, 1, 2, "e",
      "Select FRAME and its selected window; NORECORD as for `select-window'.")
(lisp_object frame, lisp_object norecord) {
  CHECK_LIVE_FRAME(frame);
  // do_switch_frame would silently ignore a tooltip; an explicit request gets an error instead.
  if (XFRAME(frame)->tooltip) error("Cannot select a tooltip frame");
  return do_switch_frame(frame, true, false, norecord);
}

DEFUN("handle-switch-frame", Fhandle_switch_frame, Shandle_switch_frame, 1, 1, "^e",
      "Select the frame that the switch-frame EVENT names.")
(lisp_object event) {
  kboard *kb = current_kboard;
  // A frame switch can arrive in the middle of a command with a prefix argument. The argument is
  // handed on, so the next command still gets it.
  if (kb) KVAR(kb, Vprefix_arg) = symbol_value_or_nil(Qcurrent_prefix_arg);
  run_hook(Qmouse_leave_buffer_hook);
  return do_switch_frame(event, false, false, Qnil);
}

DEFUN("redirect-frame-focus", Fredirect_frame_focus, Sredirect_frame_focus, 1, 2, 0,
      "Make keystrokes typed at FRAME go to FOCUS-FRAME instead.\n"
      "FOCUS-FRAME nil ends the redirection.")
(lisp_object frame, lisp_object focus_frame) {
  struct frame *f = decode_any_frame(frame);
  if (!NILP(focus_frame)) CHECK_LIVE_FRAME(focus_frame);
  // Only the target has to be live. Any earlier redirection is overwritten, and the terminal is
  // then told, so that it can highlight the frame that now gets the keys.
  f->focus_frame = focus_frame;
  auto hook = frame_terminal_hook<frame_hook>(f, &terminal::frame_rehighlight_hook);
  if (hook) hook(f);
  return Qnil;
}

DEFUN("x-focus-frame", Fx_focus_frame, Sx_focus_frame, 1, 2, 0,
      "Give FRAME the input focus; with NOACTIVATE, do not raise it.")
(lisp_object frame, lisp_object noactivate) {
  struct frame *f = decode_window_system_frame(frame);
  auto hook = frame_terminal_hook<frame_bool_hook>(f, &terminal::focus_frame_hook);
  if (hook) hook(f, !NILP(noactivate));
  return Qnil;
}

// Siblings are followed in the loop and children by recursion, so the depth of the calls is that
// of the window tree and not its number of windows.
static void set_display_time_in_tree(lisp_object window, lisp_object now) {
  for (; WINDOWP(window); window = XWINDOW(window)->next_sibling) {
    struct window *w = XWINDOW(window);
    if (WINDOWP(w->contents))
      set_display_time_in_tree(w->contents, now);
    else if (BUFFERP(w->contents))
      BVAR(XBUFFER(w->contents), display_time) = now;
  }
}

DEFUN("make-frame-visible", Fmake_frame_visible, Smake_frame_visible, 0, 1, "",
      "Make FRAME visible; return FRAME.")
(lisp_object frame) {
  struct frame *f = decode_live_frame(frame);
  if (FRAME_WINDOW_P(f)) {
    auto hook = frame_terminal_hook<frame_bool_hook>(f, &terminal::frame_visible_invisible_hook);
    if (hook) hook(f, true);
  }
  // The display time is updated for all buffers shown in the frame's window tree, whether or not a
  // hook made the frame visible.
  set_display_time_in_tree(f->root_window, Fcurrent_time());
  return make_lisp_frame(f);
}

DEFUN("make-frame-invisible", Fmake_frame_invisible, Smake_frame_invisible, 0, 2, "",
      "Hide FRAME.  Without FORCE, some other frame must stay visible or iconified.")
(lisp_object frame, lisp_object force) {
  struct frame *f = decode_live_frame(frame);
  // The check comes before the hook, so a refusal leaves the frame as it was. Text frames pass the
  // same check.
  if (NILP(force) && !other_frames(f, true, false))
    error("Attempt to make invisible the sole visible or iconified frame");
  if (FRAME_WINDOW_P(f)) {
    auto hook = frame_terminal_hook<frame_bool_hook>(f, &terminal::frame_visible_invisible_hook);
    if (hook) hook(f, false);
  }
  windows_or_buffers_changed = 16;
  return Qnil;
}

DEFUN("iconify-frame", Ficonify_frame, Siconify_frame, 0, 1, "",
      "Turn FRAME into an icon; for a child frame, `iconify-child-frame' decides.")
(lisp_object frame) {
  struct frame *f = decode_live_frame(frame);
  // Nil ignores the request, `iconify-top-level' passes it up to the parent, through several
  // levels if need be, and `make-invisible' hides the child. Any other value iconifies the child
  // itself.
  if (FRAME_PARENT_FRAME_P(f)) {
    if (NILP(Viconify_child_frame)) return Qnil;
    if (EQ(Viconify_child_frame, Qiconify_top_level)) return Ficonify_frame(f->parent_frame);
    if (EQ(Viconify_child_frame, Qmake_invisible)) return Fmake_frame_invisible(make_lisp_frame(f), Qnil);
  }
  if (FRAME_WINDOW_P(f)) {
    auto hook = frame_terminal_hook<frame_hook>(f, &terminal::iconify_frame_hook);
    if (hook) hook(f);
  }
  return Qnil;
}

DEFUN("raise-frame", Fraise_frame, Sraise_frame, 0, 1, "",
      "Put FRAME in front of all frames it overlaps.")
(lisp_object frame) {
  struct frame *f = decode_live_frame(frame);
  lisp_object frame_obj = make_lisp_frame(f);
  // A text terminal shows one frame at a time, so raising means selecting there. Elsewhere a
  // hidden frame has to be made visible before it can come to the front.
  if (FRAME_TERMCAP_P(f))
    Fselect_frame(frame_obj, Qnil);
  else
    Fmake_frame_visible(frame_obj);
  auto hook = frame_terminal_hook<frame_bool_hook>(f, &terminal::frame_raise_lower_hook);
  if (hook) hook(f, true);
  return Qnil;
}

DEFUN("lower-frame", Flower_frame, Slower_frame, 0, 1, "",
      "Put FRAME behind all frames it overlaps.")
(lisp_object frame) {
  struct frame *f = decode_live_frame(frame);
  auto hook = frame_terminal_hook<frame_bool_hook>(f, &terminal::frame_raise_lower_hook);
  if (hook) hook(f, false);
  return Qnil;
}

DEFUN("mouse-position", Fmouse_position, Smouse_position, 0, 0, 0,
      "Return (FRAME X . Y): the frame under the mouse and the character cell there.")
() { return mouse_position(true); }

DEFUN("mouse-pixel-position", Fmouse_pixel_position, Smouse_pixel_position, 0, 0, 0,
      "Return (FRAME X . Y): the frame under the mouse and the pixel there.")
() {
  struct frame *f = XFRAME(selected_frame);
  lisp_object x, y;
  mouse_pixel_position_1(&f, &x, &y);
  lisp_object retval = Fcons(f ? make_lisp_frame(f) : Qnil, Fcons(x, y));
  if (!NILP(Vmouse_position_function)) retval = call1(Vmouse_position_function, retval);
  return retval;
}

// A signed 32-bit integer argument.
static int32_t mouse_coordinate(lisp_object v) {
  CHECK_INTEGER(v);
  if (!FIXNUMP(v) || XFIXNUM(v) < INT32_MIN || XFIXNUM(v) > INT32_MAX)
    args_out_of_range_3(v, make_fixnum(INT32_MIN), make_fixnum(INT32_MAX));
  return int32_t(XFIXNUM(v));
}

// The limit itself is allowed, so a cell beyond the right edge gives the native width.
static int clamp_pixel(int64_t v, int limit) { return v < 0 ? 0 : v > limit ? limit : int(v); }

// The pixel at the middle of cell X, Y of F, in 64 bits so that no product
// overflows before the clamp to the frame.
void mouse_cell_to_pixel(frame *f, int32_t x, int32_t y, int *pix_x, int *pix_y) {
  int border = FRAME_INTERNAL_BORDER_WIDTH(f);
  // With a border of 2 and 8 pixel columns, column 3 gives 2 + 24 + 4 = 30, the middle of the
  // cell. Rows inside the menu and tab bars do not get the border added, as it lies below them.
  int64_t px = int64_t(border) + int64_t(x) * f->column_width + f->column_width / 2;
  int top = y < f->menu_bar_lines + f->tab_bar_lines ? 0 : border;
  int64_t py = int64_t(top) + int64_t(y) * f->line_height + f->line_height / 2;
  *pix_x = clamp_pixel(px, f->native_width);
  *pix_y = clamp_pixel(py, f->native_height);
}

DEFUN("set-mouse-position", Fset_mouse_position, Sset_mouse_position, 3, 3, 0,
      "Put the mouse pointer at the centre of character cell X, Y of FRAME.")
(lisp_object frame, lisp_object x, lisp_object y) {
  CHECK_LIVE_FRAME(frame);
  // Both coordinates are checked before the frame type is looked at, so bad input is an error on
  // text terminals too. There the call goes no further than selecting the frame.
  int32_t col = mouse_coordinate(x), row = mouse_coordinate(y);
  struct frame *f = XFRAME(frame);
  if (!FRAME_WINDOW_P(f)) {
    Fselect_frame(frame, Qnil);
    return Qnil;
  }
  int px, py;
  mouse_cell_to_pixel(f, col, row, &px, &py);
  frame_set_mouse_pixel_position(f, px, py);
  return Qnil;
}

DEFUN("set-mouse-pixel-position", Fset_mouse_pixel_position, Sset_mouse_pixel_position, 3, 3, 0,
      "Put the mouse pointer at pixel X, Y of FRAME.")
(lisp_object frame, lisp_object x, lisp_object y) {
  CHECK_LIVE_FRAME(frame);
  int32_t px = mouse_coordinate(x), py = mouse_coordinate(y);
  if (!FRAME_WINDOW_P(XFRAME(frame))) {
    Fselect_frame(frame, Qnil);
    return Qnil;
  }
  // Pixel coordinates are passed on as given. Unlike cells they are not clamped to the frame.
  frame_set_mouse_pixel_position(XFRAME(frame), px, py);
  return Qnil;
}

// --- Deletion -------------------------------------------------------------------------------

// CHILD, a child frame of F, is F's minibuffer frame: F has no mini-window of
// its own and uses CHILD's.
static bool minibuffer_child_p(frame *child, frame *f) {
  return FRAME_HAS_MINIBUF_P(child) && !FRAME_HAS_MINIBUF_P(f) && EQ(f->minibuffer_window, child->minibuffer_window);
}

// The frames whose deletion goes with F's: F, its child frames but its
// minibuffer child, the frames to be deleted before a top-level frame that
// goes, and so on down.
static lisp_object frames_going_with(lisp_object frame) {
  lisp_object going = list1(frame);
  // One pass is not enough, because a frame may stand in the list before the one that pulls it in.
  // If C is a child of B, B a child of A and the list is C, B, A, the first pass adds B and the
  // second adds C. The loop ends with a pass that adds nothing.
  for (bool grew = true; grew;) {
    grew = false;
    lisp_object tail, frame1;
    FOR_EACH_FRAME(tail, frame1) {
      struct frame *f1 = XFRAME(frame1);
      if (f1->tooltip || !NILP(Fmemq(frame1, going))) continue;
      lisp_object parent = f1->parent_frame, before = get_frame_param(f1, Qdelete_before);
      bool goes = FRAMEP(parent) ? !NILP(Fmemq(parent, going)) && !minibuffer_child_p(f1, XFRAME(parent))
                                 : FRAMEP(before) && !FRAME_PARENT_FRAME_P(XFRAME(before)) && !NILP(Fmemq(before, going));
      if (goes) going = Fcons(frame1, going), grew = true;
    }
  }
  return going;
}

// Some frame outside GOING (or, when GOING is nil, other than F) uses F's
// mini-window.
static bool minibuffer_borrowed(lisp_object frame, lisp_object going) {
  lisp_object tail, frame1;
  FOR_EACH_FRAME(tail, frame1) {
    lisp_object mini = XFRAME(frame1)->minibuffer_window;
    // GOING nil makes the memq test harmless, so one condition serves both uses. F itself is left
    // out, as it naturally uses its own window.
    if (!EQ(frame1, frame) && NILP(Fmemq(frame1, going)) && WINDOWP(mini) && EQ(XWINDOW(mini)->frame, frame))
      return true;
  }
  return false;
}

[[noreturn]] static void surrogate_refusal() { error("Attempt to delete a surrogate minibuffer frame"); }

static void check_not_last_frame(frame *f, lisp_object force) {
  // With FORCE a hidden frame is enough to remain, but some frame that is neither a child nor a
  // tooltip always has to.
  if (!other_frames(f, false, !NILP(force)))
    error(NILP(force) ? "Attempt to delete the sole visible or iconified frame" : "Attempt to delete the only frame");
}

// HOOK run with FRAME now, its errors caught, or queued after the calls
// already waiting when no Lisp may run.
static void run_frame_hook(lisp_object hook, lisp_object frame, bool noolisp) {
  // Early in start-up there is no hook runner yet, and the call is dropped.
  if (NILP(Vrun_hooks)) return;
  if (noolisp) {
    // The new call is appended, so queued hooks run in the order in which they were raised.
    pending_funcalls = nconc2(pending_funcalls, list1(list3(Qrun_hook_with_args, hook, frame)));
    return;
  }
  lisp_object args[] = {Qrun_hook_with_args, hook, frame};
  safe_funcall(3, args);
}

// The frame to select when the selected frame F goes: a visible one on F's
// terminal, else any other, on a text terminal the one its terminal shows.
static lisp_object successor_frame(frame *f) {
  lisp_object tail, frame1;
  // The first pass keeps the selection on the same terminal, and covered text frames count as
  // visible for this purpose.
  FOR_EACH_FRAME(tail, frame1) {
    struct frame *f1 = XFRAME(frame1);
    if (f1 != f && !f1->tooltip && f1->terminal_ == f->terminal_ && (f1->visible == 1 || f1->visible == 2))
      return frame1;
  }
  FOR_EACH_FRAME(tail, frame1) {
    struct frame *f1 = XFRAME(frame1);
    if (f1 == f || !FRAME_LIVE_P(f1) || f1->tooltip) continue;
    // On another text terminal the frame on show is preferred to the one found first, so the
    // switch does not change what that terminal displays. Nil at the end means that F was the last
    // frame.
    if (FRAME_TERMCAP_P(f1)) {
      lisp_object top = tty_top_frame(f1->terminal_);
      if (FRAMEP(top) && XFRAME(top) != f) return top;
    }
    return frame1;
  }
  return Qnil;
}

// Free F's display state and take it out of the frame list; it keeps its terminal.
void release_frame(frame *f, lisp_object frame) {
  // The glyph matrices go first, while windows and fonts are still in place.
  free_glyphs(f);
  font_update_drivers(f, Qnil);
  delete_all_child_windows(f->root_window);
  f->root_window = Qnil;
  Vframe_list = Fdelq(frame, Vframe_list);
  f->visible = 0;
  f->menu_bar_vector = f->buffer_list = f->buried_buffer_list = Qnil;
  free_font_driver_list(f);
  // Setting each pointer to null keeps a later release of the same record from freeing the block
  // twice.
  auto free_field = [](auto *&p) {
    xfree(p);
    p = nullptr;
  };
  free_field(f->name_buffer);
  free_field(f->mode_spec_buffer);
  free_field(f->insert_line_cost);
  free_field(f->delete_line_cost);
  free_field(f->insert_n_lines_cost);
  free_field(f->delete_n_lines_cost);
}

// After FRAME left KB: KB's default minibuffer frame, when it was FRAME,
// becomes its first minibuffer-only frame, else its last frame with a
// mini-window of its own, else nil.
static void replace_default_minibuffer_frame(kboard *kb, lisp_object frame) {
  // If KB has no frames left, single-keyboard mode must not stay bound to it. This is checked
  // whether or not FRAME was the default minibuffer frame.
  bool kb_has_frames = false;
  lisp_object tail, frame1;
  FOR_EACH_FRAME(tail, frame1) kb_has_frames |= FRAME_KBOARD(XFRAME(frame1)) == kb;
  if (!kb_has_frames) not_single_kboard_state(kb);
  if (!EQ(KVAR(kb, Vdefault_minibuffer_frame), frame)) return;
  lisp_object with_minibuf = Qnil;
  FOR_EACH_FRAME(tail, frame1) {
    struct frame *f1 = XFRAME(frame1);
    // The loop goes on after a frame with a mini-window of its own and stops at a minibuffer-only
    // one, so the latter wins and otherwise the last match stays.
    if (FRAME_KBOARD(f1) != kb || f1->tooltip || !FRAME_HAS_MINIBUF_P(f1)) continue;
    with_minibuf = frame1;
    if (FRAME_MINIBUF_ONLY_P(f1)) break;
  }
  // Frames left on KB borrow some mini-window there, as a used one cannot go.
  eassert(!NILP(with_minibuf) || !kb_has_frames);
  KVAR(kb, Vdefault_minibuffer_frame) = with_minibuf;
}

// delete_frame's work, with quitting already held off for a deletion without Lisp.
static void delete_frame_1(lisp_object frame, lisp_object force, bool noolisp);

// FORCE has three meanings here: nil for the normal checks, `noolisp' for a deletion during which
// no Lisp may run, and any other value to accept hidden frames as the remaining ones. The binding
// made for `noolisp' is undone at the end, and also when an error leaves the function.
lisp_object delete_frame(lisp_object frame, lisp_object force) {
  if (NILP(frame)) frame = selected_frame;
  CHECK_FRAME(frame);
  ptrdiff_t depth = specpdl_depth();
  bool noolisp = EQ(strip_symbol(force), Qnoolisp);
  // Without Lisp there is no one to take a quit: a pending one waits for the end.
  if (noolisp) specbind(Qinhibit_quit, Qt);
  delete_frame_1(frame, force, noolisp);
  return unbind_to(depth, Qnil);
}

static void delete_frame_1(lisp_object frame, lisp_object force, bool noolisp) {
  struct frame *f = XFRAME(frame);
  // A frame already deleted is no error, so recursive deletions may reach the same frame more than
  // once.
  if (!FRAME_LIVE_P(f)) return;
  // Dependents go with the force they need: none, or no Lisp at all.
  lisp_object dependent_force = noolisp ? Qnoolisp : Qnil;

  // Every refusal comes before anything is deleted, dependents included.
  if (!noolisp) {
    check_not_last_frame(f, force);
    // A drag from this program keeps its source frame until the drop is answered.
    if ((x_dnd_in_progress && f == x_dnd_frame) || (x_dnd_waiting_for_finish && f == x_dnd_finish_frame))
      error("Attempt to delete the drop source frame");
    // A frame whose mini-window is used from outside the group cannot go. Users inside the group
    // are no obstacle, because they are deleted too.
    lisp_object going = frames_going_with(frame);
    for (lisp_object tail = going; CONSP(tail); tail = XCDR(tail))
      if (FRAME_HAS_MINIBUF_P(XFRAME(XCAR(tail))) && minibuffer_borrowed(XCAR(tail), going)) surrogate_refusal();
  }

  lisp_object minibuffer_child = Qnil;
  // The loop walks a copy, as each deletion takes a frame out of the real list. The hooks may have
  // deleted others in the meantime, hence the test for live frames.
  for (lisp_object tail = Fcopy_sequence(Vframe_list); CONSP(tail); tail = XCDR(tail)) {
    lisp_object frame1 = XCAR(tail);
    struct frame *f1 = XFRAME(frame1);
    if (f1 == f || f1->tooltip || !FRAME_LIVE_P(f1)) continue;
    if (EQ(f1->parent_frame, frame)) {
      // The child that supplies F's minibuffer is detached and not deleted, because F still needs
      // its window until F itself is gone. It is dealt with at the very end.
      if (minibuffer_child_p(f1, f)) {
        Fmodify_frame_parameters(frame1, list1(Fcons(Qparent_frame, Qnil)));
        // Frames without a window system have no handler to cut the link.
        if (EQ(f1->parent_frame, frame)) f1->parent_frame = Qnil;
        minibuffer_child = frame1;
      } else {
        delete_frame(frame1, dependent_force);
      }
    } else if (!FRAME_PARENT_FRAME_P(f) && EQ(get_frame_param(f1, Qdelete_before), frame)) {
      delete_frame(frame1, dependent_force);
    }
  }

  if (FRAME_HAS_MINIBUF_P(f) && minibuffer_borrowed(frame, Qnil)) {
    if (!noolisp) surrogate_refusal();  // hooks of the dependents lent it anew
    // No refusal is possible without Lisp, so the borrowers go first: a frame whose minibuffer
    // window lies on a dead frame could not be used.
    for (lisp_object tail = Fcopy_sequence(Vframe_list); CONSP(tail); tail = XCDR(tail)) {
      lisp_object frame1 = XCAR(tail), mini = XFRAME(frame1)->minibuffer_window;
      if (!EQ(frame1, frame) && WINDOWP(mini) && EQ(XWINDOW(mini)->frame, frame)) delete_frame(frame1, Qnoolisp);
    }
  }

  if (!f->tooltip) {
    // The clipboard contents are saved while F still exists, and before the hooks, which may
    // change or delete it.
    if (!NILP(Vrun_hooks) && !noolisp) x_clipboard_manager_save_frame(frame);
    run_frame_hook(Qdelete_frame_functions, frame, noolisp);
  }
  if (!FRAME_LIVE_P(f)) return;  // the hooks deleted it
  // The check is repeated because the hooks and the dependents' deletion may have removed the
  // frames that the first check counted on.
  if (!noolisp) check_not_last_frame(f, force);

  // The selection has to leave F before its windows are freed, since the rest of the program takes
  // the selected frame to be live.
  if (EQ(frame, selected_frame)) {
    lisp_object successor = successor_frame(f);
    // Only a deletion without Lisp may take the last frame; its caller is ending.
    if (!NILP(successor)) {
      do_switch_frame(successor, false, true, Qnil);
      eassert(FRAME_LIVE_P(XFRAME(selected_frame)));
    }
  } else {
    // F is not selected, but minibuffers may still be open on it. They move to the selected frame
    // so that they are not lost with the window.
    move_minibuffers_onto_frame(frame, selected_frame, true);
  }
  // The echo area must not be shown next in a window of a dead frame.
  if (WINDOWP(echo_area_window) && EQ(XWINDOW(echo_area_window)->frame, frame) && FRAMEP(selected_frame))
    echo_area_window = XFRAME(selected_frame)->minibuffer_window;
  if (FRAME_WINDOW_P(f)) {
    // Without Lisp no other frame takes the selections over.
    ptrdiff_t depth = specpdl_depth();
    if (noolisp) specbind(Qx_auto_preserve_selections, Qnil);
    x_clear_frame_selections(f);
    unbind_to(depth, Qnil);
  }

  // Windows, fonts and list entry go first, while the terminal is still there for them. The
  // terminal's own hook and the cutting of the link follow with input held off, so that no event
  // is handled for a half-removed frame.
  release_frame(f, frame);
  block_input();
  // The pointer is kept in a local variable, because the reference count and the keyboard are
  // still needed after the frame's own link is cleared.
  terminal *t = f->terminal_;
  if (t->delete_frame_hook) t->delete_frame_hook(f);
  f->terminal_ = nullptr;
  unblock_input();
  if (FRAME_WINDOW_P(f)) reset_frame_state(f);

  kboard *kb = nullptr;
  // The last frame takes its terminal along, except on an X display. There the count is set back
  // to 1, so a later frame can use the open connection. KB stays null when the terminal goes,
  // which skips the keyboard clean-up below.
  if (--t->reference_count <= 0 && t->type != terminal_x_window) {
    // A deletion without Lisp comes from the terminal's own deletion.
    if (!noolisp) Fdelete_terminal(make_lisp_terminal(t), NILP(force) ? Qt : force);
  } else {
    if (t->reference_count <= 0) t->reference_count = 1;  // the display stays open without frames
    kb = t->kboard_;
  }

  // The frame list no longer contains F, so the search cannot find it again. The first frame that
  // is not minibuffer-only is taken, or null if there is none.
  if (f == last_nonminibuf_frame) {
    last_nonminibuf_frame = nullptr;
    lisp_object tail, frame1;
    FOR_EACH_FRAME(tail, frame1) if (!FRAME_MINIBUF_ONLY_P(XFRAME(frame1))) {
      last_nonminibuf_frame = XFRAME(frame1);
      break;
    }
  }
  if (kb) replace_default_minibuffer_frame(kb, frame);

  if (!f->tooltip) {
    update_mode_lines = 15;
    // The frame is passed although it is dead: the hook functions can still compare it with frames
    // they have remembered.
    run_frame_hook(Qafter_delete_frame_functions, frame, noolisp);
  }

  if (FRAMEP(minibuffer_child) && FRAME_LIVE_P(XFRAME(minibuffer_child))) {
    struct frame *m = XFRAME(minibuffer_child);
    lisp_object tail, frame1;
    // If some other frame still uses the window of the detached child, the child stays and is made
    // visible when it was hidden, as its user needs to reach it.
    FOR_EACH_FRAME(tail, frame1) {
      struct frame *f1 = XFRAME(frame1);
      if (f1 != m && !f1->tooltip && EQ(f1->minibuffer_window, m->minibuffer_window)) {
        if (m->visible == 0 && !m->iconified) Fmake_frame_visible(minibuffer_child);
        return;
      }
    }
    // No frame uses the child any more, so it is deleted too, unless it is the last one in a
    // deletion that may run Lisp.
    if (noolisp || other_frames(m, false, !NILP(force))) delete_frame(minibuffer_child, Qnoolisp);
  }
}

// Any non-nil FORCE becomes t, so Lisp code cannot reach the `noolisp' mode reserved for internal
// callers.
DEFUN("delete-frame", Fdelete_frame, Sdelete_frame, 0, 2, "",
      "Delete FRAME (nil: the selected frame) so it can no longer be used.\n"
      "Its child frames, and frames whose `delete-before' parameter is FRAME,\n"
      "go first.  Without FORCE, the last visible or iconified frame cannot be\n"
      "deleted; with it, some other top-level frame must still remain.")
(lisp_object frame, lisp_object force) { return delete_frame(frame, NILP(force) ? Qnil : Qt); }

// Both lists are changed in place by Fdelq and stored back, since the first cell itself may be the
// one removed.
void frames_discard_buffer(lisp_object buffer) {
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) {
    struct frame *f = XFRAME(frame);
    f->buffer_list = Fdelq(buffer, f->buffer_list);
    f->buried_buffer_list = Fdelq(buffer, f->buried_buffer_list);
  }
}

// --- Start-up -------------------------------------------------------------------------------

// What a frame reaches through its native fields: the Lisp vectors and
// fonts of its realized faces, the descriptions of its images and what its
// window-system output record holds, and its text-conversion state.
static void mark_frame_native(vectorlike_header *h) {
  frame *f = reinterpret_cast<frame *>(h);
  mark_face_cache(f->face_cache_);
  mark_image_cache(f->image_cache_);
  mark_frame_output(f);
  mark_conversion_state(f);
}

// Runs once directly and again after each load of a dump. The collector hook is a native function
// address and the raw frame pointer belongs to the running process, so both must be set anew every
// time.
static void init_frame_once_for_pdumper() {
  set_pseudovector_gc_hooks(PVEC_FRAME, mark_frame_native, nullptr);
  // The dumped frames are blank records; the window module makes the initial frame.
  if (dump_public.start != 0) Vframe_list = selected_frame = old_selected_frame = Qnil;
  last_nonminibuf_frame = nullptr;
}

// --- X resource names ------------------------------------------------------------------------

namespace {
bool resource_name_byte_p(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
}  // namespace

// Makes both variables usable as parts of a resource key. Class and name fall back to defaults
// when they are no strings, and the name is then cleaned byte by byte. A dot in particular must
// go, because it separates the parts of a key.
void validate_x_resource_name() {
  if (!STRINGP(Vx_resource_class)) Vx_resource_class = build_string("Rerid");
  if (!STRINGP(Vx_resource_name)) {
    Vx_resource_name = build_string("rerid");
    return;
  }
  ptrdiff_t len = SBYTES(Vx_resource_name), good = 0;
  const unsigned char *p = SDATA(Vx_resource_name);
  // The comparison adds 1 for each usable byte: "my.app" has 5 usable bytes out of 6, so it is
  // repaired below and becomes "my_app".
  for (ptrdiff_t i = 0; i < len; i++) good += resource_name_byte_p(p[i]);
  if (good == len) return;
  // Too little of it is usable, or it is too long to make a resource key of.
  if (good < 2 || len > 16369) {
    Vx_resource_name = build_string("rerid");
    return;
  }
  // The repair is made in a copy, as the original string may be shared with other Lisp code. Every
  // other byte becomes one underscore, so a character of several bytes yields several.
  lisp_object copy = make_unibyte_string(reinterpret_cast<const char *>(p), len);
  unsigned char *q = SDATA(copy);
  for (ptrdiff_t i = 0; i < len; i++)
    if (!resource_name_byte_p(q[i])) q[i] = '_';
  Vx_resource_name = copy;
}

// The variables are set to nil before they are registered, so the collector finds a proper value
// from the start.
void init_frame_once() {
  Vframe_list = selected_frame = old_selected_frame = Qnil;
  staticpro(&Vframe_list);
  staticpro(&selected_frame);
  staticpro(&old_selected_frame);
  pdumper_do_now_and_after_load(init_frame_once_for_pdumper);
}

// Symbols are defined first, because some of the variables below take them as their initial
// values.
void syms_of_frame() {
  DEFSYM(Qframep, "framep");
  DEFSYM(Qterminal_frame, "terminal-frame");
  DEFSYM(Qtty, "tty");
  DEFSYM(Qtty_type, "tty-type");
  DEFSYM(Qframe_live_p, "frame-live-p");
  DEFSYM(Qx, "x");
  DEFSYM(Qpc, "pc");
  DEFSYM(Qw32, "w32");
  DEFSYM(Qns, "ns");
  DEFSYM(Qpgtk, "pgtk");
  DEFSYM(Qhaiku, "haiku");
  DEFSYM(Qandroid, "android");
  DEFSYM(Qicon, "icon");
  DEFSYM(Qvisible, "visible");
  DEFSYM(Qonly, "only");
  DEFSYM(Qtop, "top");
  DEFSYM(Qminibuffer, "minibuffer");
  DEFSYM(Qparent_frame, "parent-frame");
  DEFSYM(Qdelete_before, "delete-before");
  DEFSYM(Qbuffer_list, "buffer-list");
  DEFSYM(Qburied_buffer_list, "buried-buffer-list");
  DEFSYM(Qscroll_bar_width, "scroll-bar-width");
  DEFSYM(Qscroll_bar_height, "scroll-bar-height");
  DEFSYM(Qbuffer_predicate, "buffer-predicate");
  DEFSYM(Qmenu_bar_lines, "menu-bar-lines");
  DEFSYM(Qtab_bar_lines, "tab-bar-lines");
  DEFSYM(Qname, "name");
  DEFSYM(Qforeground_color, "foreground-color");
  DEFSYM(Qbackground_color, "background-color");
  DEFSYM(Qfont, "font");
  DEFSYM(Qheight, "height");
  DEFSYM(Qwidth, "width");
  DEFSYM(Qmodeline, "modeline");
  DEFSYM(Qunsplittable, "unsplittable");
  DEFSYM(Qvertical_scroll_bars, "vertical-scroll-bars");
  DEFSYM(Qhorizontal_scroll_bars, "horizontal-scroll-bars");
  DEFSYM(Qline_spacing, "line-spacing");
  DEFSYM(Qdisplay_type, "display-type");
  DEFSYM(Qbackground_mode, "background-mode");
  DEFSYM(Qno_other_frame, "no-other-frame");
  DEFSYM(Qx_frame_parameter, "x-frame-parameter");
  DEFSYM(Qmove_toolbar, "move-toolbar");
  DEFSYM(Qtool_bar_lines, "tool-bar-lines");
  DEFSYM(Qparent_id, "parent-id");
  DEFSYM(Qwindow_id, "window-id");
  DEFSYM(Qouter_window_id, "outer-window-id");
  DEFSYM(Qiconify_top_level, "iconify-top-level");
  DEFSYM(Qmake_initial_minibuffer_frame, "make-initial-minibuffer-frame");
  DEFSYM(Qswitch_frame, "switch-frame");
  DEFSYM(Qget_mru_window, "get-mru-window");
  DEFSYM(Qmouse_leave_buffer_hook, "mouse-leave-buffer-hook");
  DEFSYM(Qcurrent_prefix_arg, "current-prefix-arg");
  DEFSYM(Qmake_invisible, "make-invisible");
  DEFSYM(Qfullscreen, "fullscreen");
  DEFSYM(Qmin_width, "min-width");
  DEFSYM(Qmin_height, "min-height");
  DEFSYM(Qsafe, "safe");
  DEFSYM(Qkeep_ratio, "keep-ratio");
  DEFSYM(Qtop_only, "top-only");
  DEFSYM(Qleft_only, "left-only");
  DEFSYM(Qheight_only, "height-only");
  DEFSYM(Qwidth_only, "width-only");
  DEFSYM(Qfullheight, "fullheight");
  DEFSYM(Qfullwidth, "fullwidth");
  DEFSYM(Qsize, "size");
  DEFSYM(Qframe_windows_min_size, "frame-windows-min-size");
  DEFSYM(Qdelete_frame_functions, "delete-frame-functions");
  DEFSYM(Qafter_delete_frame_functions, "after-delete-frame-functions");
  // Parameters on window systems and their values.
  DEFSYM(Qtext_pixels, "text-pixels");
  DEFSYM(Qicon_left, "icon-left");
  DEFSYM(Qicon_top, "icon-top");
  DEFSYM(Qfont_parameter, "font-parameter");
  DEFSYM(Qfont_backend, "font-backend");
  DEFSYM(Qfullboth, "fullboth");
  DEFSYM(Qmaximized, "maximized");
  DEFSYM(Qright_divider_width, "right-divider-width");
  DEFSYM(Qbottom_divider_width, "bottom-divider-width");
  DEFSYM(Qleft_fringe, "left-fringe");
  DEFSYM(Qright_fringe, "right-fringe");
  DEFSYM(Qleft, "left");
  DEFSYM(Qright, "right");
  DEFSYM(Qplus, "+");
  DEFSYM(Qminus, "-");
  DEFSYM(Qauto, "auto");
  DEFSYM(Qnumberp, "numberp");
  DEFSYM(Qface_set_after_frame_default, "face-set-after-frame-default");
  // The first geometry of a window-system frame, and monitors.
  DEFSYM(Quser_size, "user-size");
  DEFSYM(Quser_position, "user-position");
  DEFSYM(Qgui_figure_window_size, "gui_figure_window_size");
  DEFSYM(Qframe_monitor_attributes, "frame-monitor-attributes");
  DEFSYM(Qframe_edges, "frame-edges");
  DEFSYM(Qouter_edges, "outer-edges");
  DEFSYM(Qworkarea, "workarea");
  DEFSYM(Qgeometry, "geometry");
  DEFSYM(Qmm_size, "mm-size");
  DEFSYM(Qframes, "frames");
  DEFSYM(Qsource, "source");

  // Each built-in parameter gets its table index as a property. The handlers for window systems
  // can then go from the symbol to their slot without a search.
  for (size_t i = 0; i < sizeof frame_parms / sizeof *frame_parms; i++)
    Fput(intern(frame_parms[i]), Qx_frame_parameter, make_fixnum(intmax_t(i)));

  DEFVAR_LISP("x-resource-name", Vx_resource_name, "Application name under which X resources are looked up.");
  // Nil is replaced by the default name when validate_x_resource_name first runs.
  Vx_resource_name = Qnil;
  DEFVAR_LISP("x-resource-class", Vx_resource_class, "Application class under which X resources are looked up.");
  Vx_resource_class = build_string("Rerid");
  DEFVAR_LISP("frame-alpha-lower-limit", Vframe_alpha_lower_limit,
              "Smallest opacity, in percent, a frame may be given.");
  Vframe_alpha_lower_limit = make_fixnum(20);
  DEFVAR_LISP("default-frame-alist", Vdefault_frame_alist,
              "Alist of (PARAMETER . VALUE) used for parameters a new frame is not given.");
  Vdefault_frame_alist = Qnil;
  DEFVAR_LISP("default-frame-scroll-bars", Vdefault_frame_scroll_bars,
              "Side on which vertical scroll bars go by default, or nil for none.");
  Vdefault_frame_scroll_bars = Qleft;
  DEFVAR_BOOL("scroll-bar-adjust-thumb-portion", scroll_bar_adjust_thumb_portion_p,
              "Non-nil sizes the scroll bar thumb so the end of the buffer can be shown whole.");
  scroll_bar_adjust_thumb_portion_p = true;
  DEFVAR_LISP("terminal-frame", Vterminal_frame, "The frame Rerid starts with, drawn on standard output.");
  Vterminal_frame = Qnil;
  DEFVAR_LISP("mouse-position-function", Vmouse_position_function,
              "Function called with the value of `mouse-position' to adjust it, or nil.");
  Vmouse_position_function = Qnil;
  DEFVAR_LISP("mouse-highlight", Vmouse_highlight,
              "Non-nil highlights text with a `mouse-face' while the mouse is over it.");
  Vmouse_highlight = Qt;
  DEFVAR_LISP("make-pointer-invisible", Vmake_pointer_invisible,
              "Non-nil hides the mouse pointer while you type.");
  Vmake_pointer_invisible = Qt;
  DEFVAR_LISP("move-frame-functions", Vmove_frame_functions, "Hook run with a frame that has just moved.");
  Vmove_frame_functions = Qnil;
  DEFVAR_LISP("delete-frame-functions", Vdelete_frame_functions, "Hook run with a frame about to be deleted.");
  Vdelete_frame_functions = Qnil;
  DEFVAR_LISP("after-delete-frame-functions", Vafter_delete_frame_functions,
              "Hook run with a frame once it has been deleted.");
  Vafter_delete_frame_functions = Qnil;
  DEFVAR_LISP("menu-bar-mode", Vmenu_bar_mode, "Non-nil while frames show menu bars.");
  Vmenu_bar_mode = Qt;
  DEFVAR_LISP("tab-bar-mode", Vtab_bar_mode, "Non-nil while frames show tab bars.");
  Vtab_bar_mode = Qnil;
  DEFVAR_LISP("tool-bar-mode", Vtool_bar_mode, "Non-nil while frames show tool bars.");
  Vtool_bar_mode = Qt;
  DEFVAR_KBOARD("default-minibuffer-frame", Vdefault_minibuffer_frame,
                "Frame whose minibuffer is used by frames made without one.");
  DEFVAR_LISP("resize-mini-frames", Vresize_mini_frames,
              "Non-nil lets frames holding only a minibuffer change size to fit it.");
  Vresize_mini_frames = Qnil;
  DEFVAR_LISP("focus-follows-mouse", Vfocus_follows_mouse,
              "Non-nil tells Rerid that moving the mouse moves the focus on this system.");
  Vfocus_follows_mouse = Qnil;
  DEFVAR_BOOL("frame-resize-pixelwise", frame_resize_pixelwise,
              "Non-nil lets frame sizes be any number of pixels, not whole characters.");
  frame_resize_pixelwise = false;
  DEFVAR_LISP("frame-inhibit-implied-resize", Vframe_inhibit_implied_resize,
              "t, or a list of the parameters whose change keeps the outer frame size.");
  // By default the tab and tool bar may come and go without changing the outer size of a finished
  // frame; the text area gives way instead.
  Vframe_inhibit_implied_resize = list2(Qtab_bar_lines, Qtool_bar_lines);
  DEFVAR_LISP("frame-size-history", Vframe_size_history, "Record of frame size changes, kept for debugging.");
  // Nil keeps logging off. To switch it on, the variable is set to a list headed by the number of
  // entries wanted.
  Vframe_size_history = Qnil;
  DEFVAR_BOOL("tooltip-reuse-hidden-frame", tooltip_reuse_hidden_frame,
              "Non-nil keeps a hidden tooltip frame to show the next tooltip in.");
  tooltip_reuse_hidden_frame = false;
  DEFVAR_BOOL("use-system-tooltips", use_system_tooltips, "Non-nil shows tooltips through the toolkit.");
  use_system_tooltips = true;
  DEFVAR_LISP("iconify-child-frame", Viconify_child_frame, "What iconifying a child frame does.");
  Viconify_child_frame = Qiconify_top_level;
  DEFVAR_LISP("frame-internal-parameters", Vframe_internal_parameters,
              "Parameters that describe a frame's own state and are not copied from it.");
  // These four describe one particular frame or its windows, so copying them to another frame
  // would give it a wrong identity.
  Vframe_internal_parameters = list4(Qname, Qparent_id, Qwindow_id, Qouter_window_id);

  Fprovide(Qmove_toolbar, Qnil);
}
