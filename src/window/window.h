// The window record and the window tree: leaf windows show a buffer,
// internal windows group their children, and each frame has a root window
// and usually a mini-window.  Shared with the frame, display and buffer code.
#pragma once

#include <cstdint>

#include "object.h"

struct frame;
struct glyph_matrix;
struct glyph;

struct cursor_position {
  int32_t x, y, hpos, vpos;
};

struct window {
  vectorlike_header header;
  lisp_object frame;
  lisp_object next_sibling, prev_sibling, parent;
  lisp_object normal_lines, normal_cols;
  lisp_object new_total, new_normal, new_pixel;
  lisp_object contents;  // buffer (live), first child (internal) or nil (deleted)
  lisp_object old_buffer;
  lisp_object start_marker, point_marker, old_point_marker;
  lisp_object save_index;
  lisp_object vertical_scroll_bar, vertical_scroll_bar_type;
  lisp_object horizontal_scroll_bar, horizontal_scroll_bar_type;
  lisp_object display_table, dedicated, combination_limit, parameters, cursor_type;
  lisp_object mode_line_help_text;

  // Native fields: not traced, except the two buffer lists (a marking hook).
  glyph_matrix *current_matrix, *desired_matrix;
  lisp_object prev_buffers, next_buffers;
  int64_t use_time, sequence_number;
  int32_t change_stamp;
  int32_t pixel_left, pixel_top, left_col, top_line;
  int32_t pixel_width, pixel_height;
  int32_t old_pixel_width, old_pixel_height, old_body_pixel_width, old_body_pixel_height;
  int32_t total_cols, total_lines;
  int64_t hscroll, min_hscroll, hscroll_whole;
  int64_t last_modified, last_overlay_modified, last_point, ephemeral_last_point, last_mark;
  int64_t line_number_base, line_number_base_pos, mode_line_column;
  // The buffer's modification count and accessible start when the %l base
  // was last known good.
  int64_t line_number_base_modiff, line_number_base_begv;
  int32_t rows_scale, cols_scale;
  cursor_position cursor, phys_cursor, output_cursor;
  int32_t last_cursor_vpos, phys_cursor_type, phys_cursor_width, phys_cursor_ascent, phys_cursor_height;
  int32_t left_fringe_width, right_fringe_width, left_margin_cols, right_margin_cols;
  int32_t scroll_bar_width, scroll_bar_height;
  int32_t mode_line_height, header_line_height, tab_line_height;
  int64_t window_end_pos;
  int32_t window_end_vpos;
  bool is_mini_window : 1;
  bool is_horizontal_combination : 1;
  bool mode_line_stale : 1;
  bool shown_as_modified : 1;
  bool start_at_line_start : 1;
  bool start_forced : 1;
  bool start_suggested : 1;
  bool cursor_drawn : 1;
  bool cursor_blinked_off : 1;
  bool last_cursor_blinked_off : 1;
  bool needs_screen_update : 1;
  bool is_pseudo_window : 1;
  bool fringes_outside_margins : 1;
  bool fringes_persistent : 1;
  bool scroll_bars_persistent : 1;
  bool window_end_valid : 1;
  bool needs_redisplay : 1;
  bool auto_hscroll_suspended : 1;
  bool keep_vscroll : 1;
  int32_t vscroll;
  int64_t window_end_bytepos;
};

inline bool WINDOWP(lisp_object x) { return PSEUDOVECTORP(x, PVEC_WINDOW); }
inline window *XWINDOW(lisp_object x) { return reinterpret_cast<window *>(XVECTORLIKE(x)); }
inline lisp_object make_lisp_window(const window *w) { return make_lisp_ptr(w, Lisp_Vectorlike); }
inline bool WINDOW_LIVE_P(lisp_object x) { return WINDOWP(x) && BUFFERP(XWINDOW(x)->contents); }
inline bool WINDOW_VALID_P(lisp_object x) { return WINDOWP(x) && !NILP(XWINDOW(x)->contents); }
inline bool WINDOW_LEAF_P(const window *w) { return BUFFERP(w->contents); }
inline bool WINDOW_INTERNAL_P(const window *w) { return WINDOWP(w->contents); }
inline void CHECK_WINDOW(lisp_object x) { CHECK_TYPE(WINDOWP(x), Qwindowp, x); }
inline void CHECK_LIVE_WINDOW(lisp_object x) { CHECK_TYPE(WINDOW_LIVE_P(x), Qwindow_live_p, x); }
inline void CHECK_VALID_WINDOW(lisp_object x) { CHECK_TYPE(WINDOW_VALID_P(x), Qwindow_valid_p, x); }

// The selection globals; all are roots of the collector.
extern lisp_object selected_window, old_selected_window, minibuf_window, minibuf_selected_window;
extern lisp_object Vwindow_list;  // cache of all live windows; nil when invalid
extern int64_t window_select_count;

// A fresh window: no frame, no contents, three markers pointing nowhere and
// the next sequence number (the first window made gets 1).
window *make_window();
// Change the contents of leaf W to OBJECT, keeping the window counts right.
void wset_buffer(window *w, lisp_object object);
// Add N to the window count of the (base) buffer W shows; nothing for other contents.
void adjust_window_count(window *w, int n);
// Nil means the selected window; else the live, valid or any window OBJECT;
// anything else signals wrong-type-argument with window-live-p, window-valid-p or windowp.
window *decode_live_window(lisp_object object);
window *decode_valid_window(lisp_object object);
window *decode_any_window(lisp_object object);
// Windows (internal ones too) in W's subtree, its following siblings and theirs.
int count_windows(window *w);
// Store the live windows of W, its following siblings and their subtrees into
// WINDOWS from index I on, in tree order; returns the next free index.
int get_leaf_windows(window *w, window **windows, int i);
// Call FN on every live window of F (root's subtree, then the mini-window)
// until it returns false.
void foreach_window(frame *f, bool (*fn)(window *, void *), void *user_data);
// LIST with the live windows of W, its following siblings and their subtrees
// pushed on its front in tree order (so they come out reversed).
lisp_object window_sub_list(lisp_object w, lisp_object list);
void mark_window_cursors_off(window *w);
// The buffer changed (text or overlays) since W was last displayed completely.
bool window_outdated(window *w);
lisp_object window_parameter(window *w, lisp_object parameter);
// The list of the four integers A, B, C and D.
lisp_object list4i(intmax_t a, intmax_t b, intmax_t c, intmax_t d);

// Show BUFFER in the live WINDOW (callers validate both).  RUN_HOOKS_P runs
// window-scroll-functions; KEEP_MARGINS_P keeps decorations and, for the same
// buffer, start, point and scrolling.
void set_window_buffer(lisp_object window, lisp_object buffer, bool run_hooks_p, bool keep_margins_p);
// Each returns W when it changed a decoration, else null.
window *set_window_margins(window *w, lisp_object left, lisp_object right);
window *set_window_fringes(window *w, lisp_object left, lisp_object right, lisp_object outside_margins,
                           lisp_object persistent);
window *set_window_scroll_bars(window *w, lisp_object width, lisp_object vertical_type, lisp_object height,
                               lisp_object horizontal_type, lisp_object persistent);
// The common tail of a decoration change: the glyphs are laid out afresh.
void apply_window_adjustment(window *w);
// -1 for nil, else an integer 0..2147483647 (signals otherwise).
int extract_dimension(lisp_object x);
// next-screen-context-lines clamped to 0..1000000.
int sanitize_next_screen_context_lines();

// --- Selection and buffers in windows ---
// Select the live WINDOW (wrong-type-argument window-live-p; error for a
// tooltip frame's); NORECORD non-nil leaves use times and buffer order alone.
lisp_object select_window(lisp_object window, lisp_object norecord, bool inhibit_point_swap);
// select-window with NORECORD t when WINDOW is live; returns WINDOW (an unwind action).
lisp_object select_window_norecord(lisp_object window);
// W's point: its buffer's point for the selected window, else its point marker's position.
lisp_object window_point(window *w);
// Detach the buffer W shows: record its start and hand its point back to the buffer.
void unshow_buffer(window *w);
// Run `replace-buffer-in-windows' on BUFFER when defined; returns BUFFER.
lisp_object replace_buffer_in_windows(lisp_object buffer);
// Every window still showing BUFFER (being killed) shows another, undedicated; runs no Lisp.
void replace_buffer_in_windows_safely(lisp_object buffer);
// Show the temporary output buffer BUFFER at its start (the byte code's operation).
void temp_output_buffer_show(lisp_object buffer);

// --- Window lists ---
// Every live window of every frame in cyclic order (cached in Vwindow_list).
lisp_object window_list();
// Canonicalise WINDOW, MINIBUF and ALL-FRAMES in place (signals for a non-live WINDOW).
void decode_next_window_args(lisp_object *window, lisp_object *minibuf, lisp_object *all_frames);
// WINDOW belongs to the set the canonical OWINDOW, MINIBUF and ALL-FRAMES describe.
bool candidate_window_p(lisp_object window, lisp_object owindow, lisp_object minibuf, lisp_object all_frames);
lisp_object next_window(lisp_object window, lisp_object minibuf, lisp_object all_frames, bool next_p);
// The candidates in cyclic order, starting with WINDOW when it is one.
lisp_object window_list_1(lisp_object window, lisp_object minibuf, lisp_object all_frames);
enum window_loop_kind {
  window_loop_get_buffer_window = 1,
  window_loop_unshow = 2,
  window_loop_redisplay_buffer_windows = 3,
  window_loop_check_all_windows = 4,
};
// Walk the windows FRAMES names for KIND on OBJECT; MINI lets mini-windows count.
lisp_object window_loop(window_loop_kind kind, lisp_object object, bool mini, lisp_object frames);
// Abort on a window whose buffer or markers disagree.
void check_all_windows();

// --- Body geometry ---
enum window_body_unit { window_body_in_canonical_chars, window_body_in_pixels, window_body_in_remapped_chars };
// nil: canonical characters; `remap': remapped characters; anything else: pixels.
window_body_unit window_body_unit_from_symbol(lisp_object unit);
bool window_wants_mode_line(window *w);
bool window_wants_header_line(window *w);
bool window_wants_tab_line(window *w);
// Pixel heights of the three lines, 0 when not wanted; fill the caches.
int window_mode_line_height(window *w);
int window_header_line_height(window *w);
int window_tab_line_height(window *w);
// W's right edge is its frame's root window's right edge.
bool window_rightmost_p(const window *w);
int window_right_divider_width(const window *w);
int window_bottom_divider_width(const window *w);
int window_scroll_bar_area_width(const window *w);
int window_scroll_bar_area_height(const window *w);
// What is left for text, in UNIT (never negative).
int window_body_width(window *w, window_body_unit unit);
int window_body_height(window *w, window_body_unit unit);
// The scroll margin in force for W: `scroll-margin' within the part of W's
// lines that `maximum-scroll-margin' allows, in lines or pixels.
enum margin_unit { margin_in_lines, margin_in_pixels };
int window_scroll_margin(window *w, margin_unit unit);
// W's text height in lines: its total lines less the mode, header and tab lines it shows.
int window_internal_height(window *w);

// --- Scrolling (window-scroll.cc) ---
// Scroll WINDOW (live, its buffer current) by N lines, or N screenfuls when
// WHOLE; at the buffer's ends signals beginning-of-buffer or end-of-buffer
// unless NOERROR, leaving start and point as they were.
void window_scroll(lisp_object window, intmax_t n, bool whole, bool noerror);
// Forget the goal positions kept across consecutive scroll commands.
void reset_window_scroll_goals();
// Set W's hscroll to N clipped to 0..most-positive-fixnum; returns it as a fixnum.
lisp_object set_window_hscroll(window *w, intmax_t n);
// The display table in force for W (its own, its buffer's, the standard one), nil when none.
lisp_object window_display_table(window *w);

// --- Window lines (window-lines.cc) ---
// The screen lines W shows from its start, the empty space below the text
// counted in frame lines.
int displayed_window_lines(window *w);
// Where W's display stops when laid out afresh from its start.
int64_t window_end_by_layout(window *w);
// The text-area glyph under W's physical cursor in its current matrix, or null.
glyph *get_phys_cursor_glyph(window *w);

// --- Configurations ---
// Fill records I.. of VECTOR for WINDOW, its following siblings and their
// subtrees, in tree order; returns the next free index.
int save_window_save(lisp_object window, lisp_object vector, int i);
// The unwind action: ARG a configuration or (CONFIGURATION DONT-SET-FRAME DONT-SET-MINIWINDOW).
void restore_window_configuration(lisp_object arg);

// --- Change functions ---
// Run the window change hooks for every frame whose windows changed since
// the last record; redisplay calls it once per cycle.
void run_window_change_functions();
// One abnormal hook: BUFFER's own value of SYMBOL with a window, or (BUFFER
// nil) its default value with a frame; errors are caught per function.
void run_window_change_functions_1(lisp_object symbol, lisp_object buffer, lisp_object window_or_frame);
void run_window_configuration_change_hook(frame *f);
// Call each element of FUNS other than t with no arguments.
void run_funs(lisp_object funs);

// --- Hit-testing ---
// The part of a window under a frame position; other modules store these values.
enum window_hit_part {
  hit_nothing, hit_text, hit_mode_line, hit_vertical_border, hit_header_line, hit_tab_line,
  hit_left_fringe, hit_right_fringe, hit_left_margin, hit_right_margin, hit_vertical_scroll_bar,
  hit_horizontal_scroll_bar, hit_right_divider, hit_bottom_divider
};
window_hit_part coordinates_in_window(window *w, int x, int y);
// The window of F under frame pixel (X, Y), nil when none; PART, when given, gets its part.
lisp_object window_from_coordinates(frame *f, int x, int y, window_hit_part *part, bool menu_bar_p,
                                    bool tab_bar_p, bool tool_bar_p);
// One step of the walk: DATA is the walk's state; false stops at a hit.
bool check_window_containing(window *w, void *data);
// Frame X relative to PART of W.
int window_relative_x_coord(window *w, window_hit_part part, int x);

// --- Sizes, splitting and deleting ---
// The proposed pixel sizes (new_pixel) of W's tree are consistent in the
// direction: children fill their parent exactly, leaves are at least two
// columns wide or one line high.
bool window_resize_check(window *w, bool horflag);
// Give W's tree its proposed pixel sizes (and positions) in the direction;
// W's own position stays.
void window_resize_apply(window *w, bool horflag);
// The same with the proposed line or column counts (new_total), pixels left alone.
void window_resize_apply_total(window *w, bool horflag);
// Have the window library propose a resize of the (sub)tree root WINDOW by
// DELTA pixels; returns its value.
lisp_object resize_root_window(lisp_object window, lisp_object delta, lisp_object horizontal, lisp_object ignore,
                               lisp_object pixelwise);
// Have the window library bring FRAME's line or column counts in line with the pixel sizes.
lisp_object window_pixel_to_total(lisp_object frame, lisp_object horizontal);
// Fit F's root window and mini-window to an inner size of SIZE pixels
// (width when HORFLAG); never signals of itself, keeps the old sizes when
// no consistent proposal comes.
void resize_frame_windows(frame *f, int size, bool horflag);
// Resize the mini-window W by DELTA pixels (never below one line) / back to one line.
void grow_mini_window(window *w, int delta);
void shrink_mini_window(window *w);
// NEW takes OLD's place in the tree; with SETFLAG also its geometry and normal sizes.
void replace_window(lisp_object old, lisp_object new_window, bool setflag);
// Delete WINDOW, its later siblings and all their descendants.
void delete_all_child_windows(lisp_object window);

void init_window_once();
void init_window();
void syms_of_window();
