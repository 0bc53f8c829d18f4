/*
 * Builds terminals, frames and window trees for tests and puts the shared state back after each
 * one. The terminal makers fill in a fresh terminal, attach_frame ties a frame to one and lists it
 * in Vframe_list, and split_leaf rearranges windows by their links alone. The window_world_test
 * fixture loads the Lisp files once, saves the frame list, window and buffer before a test, and
 * restores them afterwards, which drops the frames the test added.
 */
#include "frame_world.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "alloc.h"
#include "frame.h"
#include "buffer.h"
#include "keyboard.h"
#include "lisp_world.h"
#include "minibuf.h"
#include "lread.h"
#include "term.h"
#include "terminal.h"
#include "window.h"
#include "xfaces.h"

lisp_object attach_frame(frame *f, terminal *t) {
  // A null T stands for the initial terminal. The terminal is set before make_frame_visible_1 runs
  // on the frame.
  if (!t) t = initial_terminal;
  f->terminal_ = t;
  t->reference_count++;
  f->output_method = t->type;
  f->name = build_string("test frame");
  make_frame_visible_1(f, 1);
  lisp_object frame = make_lisp_frame(f);
  Vframe_list = Fcons(frame, Vframe_list);
  // The first frame made on a text terminal is the one it shows.
  if (tty *rec = terminal_is_text(t) ? static_cast<tty *>(t->display_info) : nullptr; rec && NILP(rec->top_frame))
    rec->top_frame = frame;
  return frame;
}

lisp_object live_frame(bool mini_p, terminal *t, bool only_mini) {
  return attach_frame(only_mini ? make_minibuffer_frame() : make_frame(mini_p), t);
}

terminal *terminal_with_own_keyboard() {
  // Static, so terminals from repeated calls share this keyboard with each other, but not with
  // those on initial_kboard.
  static kboard other;
  terminal *t = create_terminal(terminal_termcap, nullptr);
  t->name = strdup("/dev/test-tty");
  t->kboard_ = &other;
  return t;
}

// Puts a new internal window in LEAF's place and makes LEAF the first of its N children: N = 3
// gives LEAF and two new windows. Only links and buffers are set here, no sizes.
lisp_object split_leaf(lisp_object leaf, int n, bool horizontal) {
  window *w = XWINDOW(leaf);
  window *in = make_window();
  lisp_object internal = make_lisp_window(in);
  in->frame = w->frame;
  in->start_marker = in->point_marker = in->old_point_marker = Qnil;  // internal windows have none
  in->is_horizontal_combination = horizontal;
  in->parent = w->parent;
  in->prev_sibling = w->prev_sibling;
  in->next_sibling = w->next_sibling;
  if (WINDOWP(w->prev_sibling)) XWINDOW(w->prev_sibling)->next_sibling = internal;
  if (WINDOWP(w->next_sibling)) XWINDOW(w->next_sibling)->prev_sibling = internal;
  // The parent points at its first child only, so this changes just when LEAF was that child.
  if (WINDOWP(w->parent) && EQ(XWINDOW(w->parent)->contents, leaf)) XWINDOW(w->parent)->contents = internal;
  frame *f = XFRAME(w->frame);
  if (EQ(f->root_window, leaf)) f->root_window = internal;
  in->contents = leaf;
  w->parent = internal;
  // Cleared only now, after the internal window has taken over the old siblings.
  w->prev_sibling = w->next_sibling = Qnil;
  lisp_object prev = leaf;
  for (int i = 1; i < n; i++) {
    window *c = make_window();
    lisp_object child = make_lisp_window(c);
    c->frame = w->frame;
    c->parent = internal;
    c->prev_sibling = prev;
    XWINDOW(prev)->next_sibling = child;
    // The new window shows LEAF's buffer; LEAF is still a leaf, so its contents is that buffer.
    wset_buffer(c, w->contents);
    prev = child;
  }
  return internal;
}

void load_window_lisp() {
  static bool done;
  if (done) return;
  // Set before loading, so the files are loaded at most once.
  done = true;
  Vload_path = list1(build_string(RERID_SOURCE_DIR "/lisp"));
  for (const char *file : {"base", "windows"}) Fload(build_string(file), Qnil, Qt, Qnil, Qnil);
}

terminal *test_terminal(unsigned type, const char *name) {
  terminal *t = create_terminal(output_method_type(type), nullptr);
  // The pointer is kept, not copied, so NAME must outlive the terminal.
  t->name = const_cast<char *>(name);
  t->kboard_ = initial_kboard;
  return t;
}

terminal *colour_test_terminal(const char *name) {
  terminal *t = test_terminal(terminal_termcap, name);
  t->defined_color_hook = reinterpret_cast<terminal_hook>(tty_defined_color);
  // Zeroed, so fields not set below, top_frame included, start out empty.
  tty *record = static_cast<tty *>(std::calloc(1, sizeof(tty)));
  record->max_colors = 8;
  record->terminal = t;
  t->display_info = record;
  return t;
}

terminal *text_terminal_on(tty *rec, const char *name) {
  terminal *t = create_terminal(terminal_termcap, nullptr);
  t->name = strdup(name);
  t->kboard_ = initial_kboard;
  // This terminal is counted as a user of the initial keyboard, which test_terminal does not do.
  initial_kboard->terminal_count++;
  t->display_info = rec;
  if (!rec->name) rec->name = strdup(name);  // the device a terminal is found by
  rec->terminal = t;
  t->read_socket_hook = reinterpret_cast<terminal_hook>(tty_read_avail_input);
  return t;
}

void window_world_test::SetUpTestSuite() {
  ensure_lisp_world();
  load_window_lisp();
}

void window_world_test::SetUp() {
  saved_frames = Vframe_list;
  saved_window = selected_window;
  saved_buffer = Fcurrent_buffer();
}

void window_world_test::TearDown() {
  minibuf_level = 0;
  // Comes before the buffer is restored, since selecting a window makes its buffer current.
  Fselect_window(saved_window, Qt);
  Vframe_list = saved_frames;
  // Drops the cached window list, which could still name windows of the test's frames.
  Vwindow_list = Qnil;
  Fset_buffer(saved_buffer);
}
