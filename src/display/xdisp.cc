// Redisplay, at its least: the marks that changes leave for the next
// redisplay (`windows_or_buffers_changed', `update_mode_lines',
// `frame_garbaged'), and the message entry points with their standard-error
// path: on the initial terminal, as in a batch run, a message is a line on
// standard error, after any unfinished line of batch output.

#include "xdisp.h"

#include <cstdio>
#include <cstring>

#include "alloc.h"
#include "buffer.h"
#include "doprnt.h"
#include "fns.h"
#include "frame.h"
#include "minibuf.h"
#include "print.h"
#include "rerid.h"
#include "search.h"
#include "sysdep.h"
#include "terminal.h"
#include "window.h"

int windows_or_buffers_changed;
int update_mode_lines;
bool frame_garbaged;

void redisplay_other_windows() {
  if (windows_or_buffers_changed == 0) windows_or_buffers_changed = 2;
}

void wset_redisplay(window *w) {
  // The selected window is always looked at.
  if (!EQ(make_lisp_window(w), selected_window)) redisplay_other_windows();
  w->needs_redisplay = true;
}

void fset_redisplay(frame *f) {
  redisplay_other_windows();
  f->redisplay = true;
}

void bset_redisplay(buffer *b) {
  buffer *base = b->base_buffer ? b->base_buffer : b;
  int n = base->window_count;
  if (n == 0) return;
  if (n > 1 || !(WINDOW_LIVE_P(selected_window) && XBUFFER(XWINDOW(selected_window)->contents) == b))
    redisplay_other_windows();
  b->text->redisplay = true;
}

void bset_update_mode_line(buffer *b) {
  if (update_mode_lines == 0) update_mode_lines = 2;
  b->text->redisplay = true;
}

void wset_update_mode_line(window *w) {
  w->mode_line_stale = true;
  wset_redisplay(w);
}

// --- Window boxes ---------------------------------------------------------------------------

int mode_line_face_id(window *w) {
  lisp_object window = make_lisp_window(w);
  bool active = !mode_line_in_non_selected_windows || EQ(window, selected_window) ||
                (minibuf_level > 0 && !NILP(minibuf_selected_window) && EQ(selected_window, minibuf_window) &&
                 EQ(minibuf_selected_window, window));
  return active ? MODE_LINE_ACTIVE_FACE_ID : MODE_LINE_INACTIVE_FACE_ID;
}

int estimate_mode_line_height(frame *f, int face_id) {
  (void)face_id;
  if (!FRAME_WINDOW_P(f)) return 1;
  // ---- Stand-in until Window-system glyph production, compositions, glyph strings and drawing: no face cache, so the frame's font height ----
  return f->line_height;
  // ---- End of stand-in ----
}

// A line's height by the checking rule: the cache, else the estimate, nothing stored.
static int checked_line_height(window *w, int cache, int face_id) {
  return cache >= 0 ? cache : estimate_mode_line_height(XFRAME(w->frame), face_id);
}

static int fringe_width(const window *w, bool left) {
  const frame *f = XFRAME(w->frame);
  int own = left ? w->left_fringe_width : w->right_fringe_width;
  return own >= 0 ? own : left ? f->left_fringe_width : f->right_fringe_width;
}

int window_box_width(window *w, glyph_row_area area) {
  int width = w->pixel_width;
  if (!w->is_pseudo_window) {
    int cw = XFRAME(w->frame)->column_width;
    width -= window_scroll_bar_area_width(w) + window_right_divider_width(w);
    if (area == area_text)
      width -= cw * (w->left_margin_cols + w->right_margin_cols) + fringe_width(w, true) + fringe_width(w, false);
    else if (area == area_left_margin)
      width = cw * w->left_margin_cols;
    else if (area == area_right_margin)
      width = cw * w->right_margin_cols;
  }
  return width < 0 ? 0 : width;
}

int window_box_height(window *w) {
  int height = w->pixel_height;
  if (!w->is_pseudo_window) height -= window_bottom_divider_width(w) + window_scroll_bar_area_height(w);
  if (window_wants_mode_line(w)) height -= checked_line_height(w, w->mode_line_height, mode_line_face_id(w));
  if (window_wants_tab_line(w)) height -= checked_line_height(w, w->tab_line_height, TAB_LINE_FACE_ID);
  if (window_wants_header_line(w)) height -= checked_line_height(w, w->header_line_height, HEADER_LINE_FACE_ID);
  return height < 0 ? 0 : height;
}

int window_box_left_offset(window *w, glyph_row_area area) {
  if (w->is_pseudo_window) return 0;
  frame *f = XFRAME(w->frame);
  lisp_object type = w->vertical_scroll_bar_type;
  bool left_bar = EQ(type, Qleft) || (EQ(type, Qt) && f->vertical_scroll_bar_type == vertical_scroll_bar_left);
  int x = left_bar ? window_scroll_bar_area_width(w) : 0;
  int left_margin = f->column_width * w->left_margin_cols;
  if (area == area_text)
    x += fringe_width(w, true) + left_margin;
  else if (area == area_right_margin)
    x += fringe_width(w, true) + left_margin + window_box_width(w, area_text) +
         (w->fringes_outside_margins ? 0 : fringe_width(w, false));
  else if (area == area_left_margin && w->fringes_outside_margins)
    x += fringe_width(w, true);
  return x < w->pixel_width ? x : w->pixel_width;
}

int window_box_left(window *w, glyph_row_area area) {
  int border = FRAME_INTERNAL_BORDER_WIDTH(XFRAME(w->frame));
  if (w->is_pseudo_window) return border;
  return border + w->pixel_left + window_box_left_offset(w, area);
}

int window_text_bottom_y(window *w) {
  int height = w->pixel_height - window_bottom_divider_width(w);
  if (window_wants_mode_line(w)) height -= window_mode_line_height(w);
  if (!w->is_pseudo_window) height -= window_scroll_bar_area_height(w);
  return height;
}

void mark_window_display_accurate(lisp_object window, bool accurate) {
  // Without glyph matrices only the records of what was last shown remain.
  struct window *w = XWINDOW(window);
  if (WINDOWP(w->contents)) {
    for (lisp_object child = w->contents; WINDOWP(child); child = XWINDOW(child)->next_sibling)
      mark_window_display_accurate(child, accurate);
    return;
  }
  if (!BUFFERP(w->contents)) return;
  buffer *b = XBUFFER(w->contents);
  w->last_modified = accurate ? BUF_MODIFF(b) : 0;
  w->last_overlay_modified = accurate ? b->text->overlay_modiff : 0;
  w->window_end_valid = accurate;
  if (accurate) w->mode_line_stale = false;
}

// Invisibility of one atom of a value: an element of SPEC eq to it, or a cons
// headed by it (with an ellipsis when its cdr is non-nil).
static int invisible_atom(lisp_object atom, lisp_object spec) {
  for (; CONSP(spec); spec = XCDR(spec)) {
    lisp_object e = XCAR(spec);
    if (EQ(e, atom)) return 1;
    if (CONSP(e) && EQ(XCAR(e), atom)) return NILP(XCDR(e)) ? 1 : 2;
  }
  return 0;
}

int invisible_prop(lisp_object value, lisp_object spec) {
  if (!CONSP(value)) return invisible_atom(value, spec);
  for (; CONSP(value); value = XCDR(value))
    if (int i = invisible_atom(XCAR(value), spec)) return i;
  return 0;
}

// ---- Stand-in until Display properties, display strings, pixel sizes, stretches and glyphless characters: no display property, unless a test answers ----
bidi_display_lookup bidi_display_hooks = {nullptr, nullptr};
int64_t compute_display_string_pos(const bidi_string_source *s, int64_t pos, window *w, bool frame_p, int *kind) {
  if (bidi_display_hooks.string_pos) return bidi_display_hooks.string_pos(s, pos, w, frame_p, kind);
  *kind = 0;
  return -1;  // callers clip this to the end of the text
}
int64_t compute_display_string_end(int64_t pos, const bidi_string_source *s) {
  return bidi_display_hooks.string_end ? bidi_display_hooks.string_end(pos, s) : -1;
}
// ---- End of stand-in ----

// ---- Stand-in until Mode lines, header and tab lines, frame titles and line numbers: the newline search, blind to selective display ----
intptr_t count_lines(intptr_t start_byte, intptr_t end_byte) {
  if (end_byte <= start_byte) return 0;
  intptr_t counted;
  find_newline(BYTE_TO_CHAR(start_byte), start_byte, BYTE_TO_CHAR(end_byte), end_byte, Z, &counted, nullptr, false);
  return counted;
}
// ---- End of stand-in ----

// TEXT (NBYTES of it) as a line of its own on standard error.
static void stderr_line(const char *text, ptrdiff_t nbytes) {
  if (noninteractive_need_newline) {
    noninteractive_need_newline = false;
    errputc('\n');
  }
  if (nbytes > 0) errwrite(text, nbytes);
  errputc('\n');
  std::fflush(stderr);
}

void message_to_stderr(lisp_object m) {
  // Encoding for the locale joins with the coding systems.
  if (STRINGP(m))
    stderr_line(SSDATA(m), SBYTES(m));
  else
    stderr_line(nullptr, 0);
}

void message3_nolog(lisp_object m) {
  // Before the initial frame exists only a batch run has anywhere to write.
  bool initial = FRAMEP(selected_frame) ? XFRAME(selected_frame)->terminal_ == initial_terminal : noninteractive;
  if (initial) message_to_stderr(m);
  // Showing it in the echo area joins with the display of frames.
}

void message3(lisp_object m) {
  // Logging into "*Messages*" joins with the message log.
  message3_nolog(m);
}

void message_with_string(const char *format, lisp_object string, bool log) {
  CHECK_STRING(string);
  if (!format || !noninteractive) return;  // interactively it joins with the frames' echo area
  lisp_object args[] = {build_string(format), string};
  lisp_object text = Fformat_message(2, args);
  (void)log;
  message_to_stderr(text);
}

// ---- Stand-in until Redisplay change flags, safe calls, messages and the message log: no echo-area message to keep or show again ----
bool push_message() { return false; }
void restore_message() {}
void pop_message_unwind() {}
void update_echo_area() {}
// ---- End of stand-in ----

void message1(const char *m) { message3(m ? build_unibyte_string(m) : Qnil); }

lisp_object current_message() {
  // Lines written to standard error are gone once written: no echo area holds them.
  return Qnil;
}

void vmessage(const char *format, va_list ap) {
  if (!noninteractive || !format) return;
  char buf[4096];
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(buf, sizeof buf, format, copy);
  va_end(copy);
  stderr_line(buf, n < int(sizeof buf) ? n : int(sizeof buf) - 1);
}

void message(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vmessage(format, ap);
  va_end(ap);
}

// The redisplay watchdog, at its least: the charge of one window at a time,
// counted only while display code runs.
bool redisplaying_p;
bool display_working_on_window_p;

// ---- Stand-in until Redisplay, window redisplay and the echo area: the first screen on a text terminal: no frame is displayed, so nothing to redisplay or fit ----
void redisplay_preserve_echo_area(int) {}
void redisplay() {}
bool resize_mini_window(window *w, bool exact) {
  (void)w, (void)exact;
  return false;
}
void resize_echo_area_exactly() {}
// ---- End of stand-in ----

// ---- Stand-in until Redisplay change flags, safe calls, messages and the message log: no echo-area buffers or log ----
void clear_message(bool current_p, bool last_displayed_p) { (void)current_p, (void)last_displayed_p; }
void message_log_maybe_newline() {}
lisp_object current_echo_area_buffer() { return Qnil; }
void truncate_echo_area(ptrdiff_t nchars) { (void)nchars; }
// ---- End of stand-in ----

// ---- Stand-in until Mouse highlight, hit-testing, window coordinates, bar clicks, image maps and the hourglass: no busy pointer, and a text frame's pixels are its cells ----
void start_hourglass() {}
void cancel_hourglass() {}
void pixel_to_glyph_coords(frame *f, int x, int y, int *col, int *row) {
  *col = x / (f->column_width > 0 ? f->column_width : 1);
  *row = y / (f->line_height > 0 ? f->line_height : 1);
}
bool get_tab_bar_item_kbd(frame *f, int x, int y, int *item, bool *close) {
  (void)f, (void)x, (void)y, (void)item, (void)close;
  return false;
}
lisp_object find_hot_spot(lisp_object map, int x, int y) {
  (void)map, (void)x, (void)y;
  return Qnil;
}
// ---- End of stand-in ----

// ---- Stand-in until Display properties, display strings, pixel sizes, stretches and glyphless characters: any display string replaces its text ----
bool display_prop_intangible_p(lisp_object prop, lisp_object overlay, ptrdiff_t charpos) {
  (void)overlay, (void)charpos;
  return STRINGP(prop);
}
// ---- End of stand-in ----

// ---- Stand-in until The display iterator: record, set-up, element delivery and line starts: half the region size on each side of POS ----
ptrdiff_t get_large_narrowing_begv(ptrdiff_t pos) {
  ptrdiff_t half = long_line_optimizations_region_size / 2;
  return long_line_optimizations_region_size <= 0 || pos - half < BEGV ? BEGV : pos - half;
}
ptrdiff_t get_large_narrowing_zv(ptrdiff_t pos) {
  ptrdiff_t half = long_line_optimizations_region_size / 2;
  return long_line_optimizations_region_size <= 0 || pos + half > ZV ? ZV : pos + half;
}
// ---- End of stand-in ----

void update_redisplay_ticks(int ticks, window *w) {
  static window *charged;
  static intmax_t count;
  if (ticks == 0 && w != charged) {
    charged = w;
    count = 0;
  }
  if ((!w && !redisplaying_p && !display_working_on_window_p) || (w && w->is_mini_window)) return;
  if (ticks > 0) count += ticks;
  if (max_redisplay_ticks > 0 && count > max_redisplay_ticks) {
    lisp_object name = !w || NILP(w->contents) ? BVAR(current_buffer, name)
                       : BUFFERP(w->contents)  ? BVAR(XBUFFER(w->contents), name)
                                               : build_string("<unknown>");
    windows_or_buffers_changed = 177;
    error("Window showing buffer %s takes too long to redisplay", SDATA(name));
  }
}

void syms_of_xdisp() {
  DEFVAR_INT("max-redisplay-ticks", max_redisplay_ticks,
             "Maximum number of redisplay ticks before aborting redisplay of a window.\n"
             "Zero means no limit.");
  max_redisplay_ticks = 0;
  DEFVAR_LISP("truncate-partial-width-windows", Vtruncate_partial_width_windows,
              "Non-nil means truncate lines in windows narrower than the frame; a number is a width limit.");
  Vtruncate_partial_width_windows = make_fixnum(50);
  DEFVAR_INT("tool-bar-max-label-size", tool_bar_max_label_size,
             "Maximum number of characters a label can have to be shown.\n"
             "The tool bar style must also show labels for this to have any effect.");
  tool_bar_max_label_size = 14;
}
