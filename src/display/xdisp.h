// Redisplay: the change flags and cause codes that windows, frames and
// buffers set for the next redisplay to read, the safe calls of Lisp made
// for redisplay, the echo area with the message entry points the whole
// program uses (declared in message.h) and the message log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "face.h"     // the basic face ids of mode, header and tab lines
#include "message.h"  // the message entry points, defined in xdisp.cc
#include "object.h"

struct buffer;
struct window;
struct frame;
struct glyph_matrix;

extern int windows_or_buffers_changed;  // 0 none, 2 flagged objects only, else a cause code
extern int update_mode_lines;           // the same for mode lines and titles
extern bool frame_garbaged;             // some frame must be redrawn completely

// A character and byte position; a position as a glyph row records it.
struct text_pos {
  int64_t charpos, bytepos;
};
struct display_pos {
  text_pos pos;
  int64_t overlay_string_index;  // -1 when none
  text_pos string_pos;           // in the string shown; -1/-1 when none
  int32_t display_vector_index;  // -1 when none
};

// The areas of a window's box; any other value means the whole box less its
// scroll bar and right divider.
enum glyph_row_area { area_any = -1, area_left_margin, area_text, area_right_margin };

// The face W's mode line is drawn in: active for the selected window and for
// the window an active minibuffer was entered from.
int mode_line_face_id(window *w);
// The height a mode, header or tab line of F drawn in FACE_ID will have (1 on text terminals).
int estimate_mode_line_height(frame *f, int face_id);
// W's mode, header or tab line height by the cache-filling rule: the cached
// value, else the height of its row in W's current matrix, else the estimate;
// stored in the cache.  Ignores whether W wants the line.
enum window_line { line_mode, line_header, line_tab };
int current_line_height(window *w, window_line which);
// Pixel geometry of W's box: an area's width, the text area's height, an
// area's left edge in frame coordinates, and the y below the text area
// relative to W's top.
int window_box_width(window *w, glyph_row_area area);
int window_box_height(window *w);
int window_box_left_offset(window *w, glyph_row_area area);
int window_box_left(window *w, glyph_row_area area);
int window_box_right_offset(window *w, glyph_row_area area);
int window_box_right(window *w, glyph_row_area area);
int window_text_bottom_y(window *w);
// W's left (LEFT) or right fringe in pixels: its own width, else its frame's.
int window_fringe_width(const window *w, bool left);
// The frame-relative rectangle of AREA of W; null out-pointers are skipped.
void window_box(window *w, glyph_row_area area, int *x, int *y, int *width, int *height);
// W's horizontal scroll in columns, bounded so that layout's pixel sums fit an int.
int window_hscroll_limited(window *w, frame *f);
// The height of a default line of W's buffer with its line spacing.
int default_line_pixel_height(window *w);
// The hash with which the update compares rows: over the used glyphs of all three areas.
struct glyph_row;
uint32_t row_hash(const glyph_row *row);
// Mark WINDOW, its next siblings and their subwindows as accurately shown
// (recording what they showed), or (ACCURATE false) as needing redisplay;
// _1 does it for one leaf window.
void mark_window_display_accurate(lisp_object window, bool accurate);
void mark_window_display_accurate_1(window *w, bool accurate);
// The ellipsis shown for invisible text when no display table gives one:
// three glyph codes of ".".  The scratch row lays out line numbers and
// truncation glyphs outside any matrix.
extern lisp_object default_invis_vector[3];
struct glyph_row;
extern glyph_row scratch_glyph_row;
// Record W's end from ROW of its current (CURRENT) or desired matrix.
void adjust_window_ends(window *w, glyph_row *row, bool current);
// Clear W's buffer's clip-changed flag when the current matrix shows the
// same restriction, and set it when point moved into, out of or within a
// composition, which only a full redisplay of W shows right.
void reconsider_clip_changes(window *w);
// Flag every window whose buffer text is flagged.
void propagate_buffer_redisplay();
// Whether W needs nothing from this redisplay.
bool needs_no_redisplay(window *w);
// Whether W's mode line shows a column number that point's motion changed.
bool mode_line_update_needed(window *w);
// Whether W's start is frozen (its frame's windows are, and W is not exempt).
bool window_frozen_p(window *w);

// Overlay arrows: the string of arrow variable VAR; whether one points into
// the current buffer or was drawn there last; whether one moved, changed,
// appeared or vanished since they were recorded (SET_REDISPLAY: flag every
// buffer concerned and go on); record them after a display (STATE > 0), or
// forget them (< 0, or 0 when one is recorded).
lisp_object overlay_arrow_string_or_property(lisp_object var);
bool overlay_arrow_in_current_buffer_p();
bool overlay_arrows_changed_p(bool set_redisplay);
void update_overlay_arrows(int state);

// windows_or_buffers_changed := 2 when it is 0.
void redisplay_other_windows();
void wset_redisplay(window *w);
void fset_redisplay(frame *f);
void wset_update_mode_line(window *w);
void bset_redisplay(buffer *b);
void bset_update_mode_line(buffer *b);

// Where bidi reordering treats text replaced by a `display' property as one
// unit: the next replacing property at or after POS (its kind in *KIND: 0
// none, 1 a replacement, 2 a space), and where the one at POS ends (-1: none).
struct bidi_string_source;
int64_t compute_display_string_pos(const bidi_string_source *s, int64_t pos, window *w, bool frame_p, int *kind);
int64_t compute_display_string_end(int64_t pos, const bidi_string_source *s);

// Display strings in the buffer (xdisp-display-string.cc): the position
// between FROM and TO (searched backwards when BACKWARD) whose `display'
// property shows STRING, 0 when none does; the same within 1000 characters
// of AROUND; whether the `display' value PROP, or one form SPEC of
// it, shows STRING.
int64_t string_buffer_position_lim(lisp_object string, int64_t from, int64_t to, bool backward);
int64_t string_buffer_position(lisp_object string, int64_t around);
bool display_prop_string_p(lisp_object prop, lisp_object string);
bool single_display_spec_string_p(lisp_object spec, lisp_object string);

// How an `invisible' VALUE hides text under the list SPEC: 0 visible,
// 1 invisible, 2 invisible with an ellipsis.
int invisible_prop(lisp_object value, lisp_object spec);
// The same for VALUE under the current buffer's spec, which may be t (any
// non-nil value hides, without an ellipsis).
int text_invisibility(lisp_object value);

// The redisplay watchdog: charge TICKS to W (none for work not tied to a
// window); signals once `max-redisplay-ticks' is exceeded.
extern bool redisplaying_p;
extern bool display_working_on_window_p;
// The mode-line engine's cache, string list, string face and its properties,
// and spare save vector; the help text under the mouse and its origin.
extern lisp_object mode_line_proptrans_alist, mode_line_string_list, mode_line_string_face,
    mode_line_string_face_prop, Vmode_line_unwind_vector;
extern lisp_object help_echo_string, help_echo_object, help_echo_window, previous_help_echo_string;
extern ptrdiff_t help_echo_pos;  // -1: none
void update_redisplay_ticks(int ticks, window *w);

// Drop the merged faces cached for escape and glyphless glyphs: realized faces were freed.
void forget_escape_and_glyphless_faces();

// --- Redisplay ------------------------------------------------------------------------------
// The one top-level redisplay: every frame and window that needs it.
void redisplay_internal();
// Redisplay WINDOW, its next siblings and their subwindows, each under the
// error guard that leaves a failing buffer's windows alone until it changes.
void redisplay_windows(lisp_object window);
// Clear the screen or the current rows of every shown garbaged frame.
void clear_garbaged_frames();
// Whether F is on the screen at all, as far as its terminal tells: visible,
// or an X frame whose window the server last reported not fully obscured.
bool frame_shown_p(const frame *f);
// WINDOW selected again when live, else a live frame's selected window (an unwind action).
void restore_selected_window(lisp_object window);
// While blocked, double-buffered displays do not show their back buffers.
void unblock_buffer_flips();
bool buffer_flipping_blocked_p();
// The conditions the error guards catch: (error).
extern lisp_object list_of_error;
// Call ARGS with `debug-early--muted' run on an error before the stack unwinds.
lisp_object funcall_with_backtraces(ptrdiff_t nargs, lisp_object *args);
// Non-zero while a toolkit pop-up menu or dialog is up.
int popup_activated();
// Rebuild the toolkit menu bar of window-system frame F from its items (DEEP_P: submenus too).
void set_frame_menubar(frame *f, bool deep_p);
// Destroy F's menu bar so that it is built again with the current X resources.
void free_frame_menubar(frame *f);

// What window redisplay ended with, counted for the tests: each successful
// exit of redisplay_window bumps one slot (never reset; read differences).
enum redisplay_strategy {
  strategy_cursor_movement,  // only the cursor moved in the current matrix
  strategy_changed_region,   // try_window_changed_region laid out part of the window
  strategy_reused_matrix,    // current rows reused from another start
  strategy_forced_start,     // laid out whole from a start someone set
  strategy_same_start,       // laid out whole from the unchanged start
  strategy_scrolling,        // try_scrolling found a new start
  strategy_recenter,         // point's line put near the middle
  strategy_count
};
extern intmax_t redisplay_strategy_runs[strategy_count];
inline void note_redisplay_strategy(redisplay_strategy s) { redisplay_strategy_runs[s]++; }

// The cheaper strategies of window redisplay.  try_cursor_movement: 0 the
// cursor was set in the current matrix, 1 not applicable, 2 W must scroll
// (*SCROLL_STEP may ask for a step); try_window_changed_region: 1-3 done, 0
// not applicable, -1 abandoned; try_scrolling: 1 done, 0 failed, -1 larger
// matrices needed; try_window_reusing_current_matrix: true when done.
int try_cursor_movement(lisp_object window, text_pos startp, int *step_request);
int try_window_changed_region(window *w);
int try_scrolling(lisp_object window, bool just_this_one_p, int conservativeness, int step,
                  int temp_scroll_step, bool last_line_misfit);
bool try_window_reusing_current_matrix(window *w);
// Recentering's move back by DY > 0 from IT set up at point, when the lines
// passed are short printable ASCII on a text terminal with nothing that
// changes how text shows: IT ends where `move_it_vertically_backward' would
// put it.  False, IT untouched: the caller moves.
bool recenter_back_over_short_lines(struct display_iterator *it, int dy);
// Whether W's cursor row (of its current matrix when CURRENT_MATRIX_P)
// needs no scrolling to be seen: shown whole, or the user lets it be cut
// off (`make-cursor-line-fully-visible'), or too tall to fit (not so when
// FORCE_P, unless it is the first row).  JUST_TEST_USER_PREFERENCE_P: only
// whether the user wants whole cursor lines (false when so).
bool cursor_row_fully_visible_p(window *w, bool force_p, bool current_matrix_p, bool just_test_user_preference_p);
// Whether ROW of W is cut off by the window's top lines or its bottom.
bool row_partly_visible_p(window *w, const glyph_row *row);
// Where `vertical-motion' by N > 0 from FROM, W's start, would go: the start
// of W's text row N, when W's current matrix vouches for it (text terminal,
// buffer and window unchanged since shown, text without properties or
// overlays, rows shown whole and in sequence).  False: move to find out.
bool scroll_start_from_current_matrix(window *w, intptr_t from, int n, text_pos *start);
// Whether point is W's start and W's current matrix, vouched for as above,
// shows it whole on its first row.  False: ask `pos_visible_p'.
bool point_at_current_matrix_start(window *w);
// Scroll the windows of WINDOW's tree horizontally to show their cursors; true when one changed.
bool hscroll_windows(lisp_object window);
// Tell W's scroll bars which part of its buffer it shows.
void set_vertical_scroll_bar(window *w);
void set_horizontal_scroll_bar(window *w);
// The bars (xdisp-bars.cc).  Whether W's mode-line modified star is out of date.
bool window_buffer_changed(window *w);
// Refresh F's menu-bar items when something may have changed them, running
// the menu-bar hooks unless HOOKS_RUN; returns HOOKS_RUN when nothing was
// done, else true.  Tab-bar and tool-bar items likewise, the vector and its
// count replaced together; SAVE_MATCH_DATA keeps the match data around the Lisp.
bool update_menu_bar(frame *f, bool save_match_data, bool hooks_run);
void update_tab_bar(frame *f, bool save_match_data);
void update_tool_bar(frame *f, bool save_match_data);
// F's desired tab-bar string (captions marked with `menu-item') and tool-bar
// string (a space or newline per item, images in `display').
void build_desired_tab_bar_string(frame *f);
void build_desired_tool_bar_string(frame *f);
// The image form a tool-bar button shows for the valid IMAGE in its state,
// with the relief, margin and conversion of the button variables.
lisp_object tool_bar_button_image(lisp_object image, bool enabled, bool selected, bool state_vector);
// Lay out one bar line from IT into its row and advance to the next row;
// HEIGHT -1 measures, 0 keeps the natural height, above 0 asks for that height.
void display_tab_bar_line(struct display_iterator *it, int height);
void display_tool_bar_line(struct display_iterator *it, int height);
// The height F's desired bar string needs, in pixels or whole lines; N_ROWS
// (may be null) gets its line count, -1 for none.
int tab_bar_height(frame *f, int *n_rows, bool pixelwise);
int tool_bar_height(frame *f, int *n_rows, bool pixelwise);
// Lay a bar out into its pseudo-window; true when it asked for a new height
// (its matrix is then cleared and the frame must be laid out again).
bool redisplay_tab_bar(frame *f);
bool redisplay_frame_tool_bar(frame *f);
// The text-terminal menu-bar and tab-bar rows of W's frame, from its items;
// each shown menu-bar item's column goes into its position slot.
void display_tty_menu_bar(window *w);
void display_tty_tab_bar(window *w);
// The heights the bars were last resized to; new frames start with them.
extern int frame_default_tab_bar_height, frame_default_tool_bar_height;
void syms_of_xdisp_bars();
// Lay out WINDOW (a live leaf) into its desired matrix; JUST_THIS_ONE: no
// other window is being redisplayed with it.
void redisplay_window(lisp_object window, bool just_this_one_p);

// Lay WINDOW out from POS (FLAGS 1: check the scroll margins, 2: tolerate a
// font change): 1 laid out, 0 the matrices must change first, -1 the margin
// check failed.
int try_window(lisp_object window, text_pos pos, int flags);
// Move W's start to the start of its continuation line when that keeps point shown.
bool compute_window_start_on_continuation_line(window *w);
bool window_start_acceptable_p(lisp_object window, ptrdiff_t startp);
// Run `window-scroll-functions' for a new start; the start to use.
text_pos run_window_scroll_functions(lisp_object window, text_pos startp);
// Pixels of the window's last line below the last visible y; IT is not changed.
int partial_line_height(struct display_iterator *it);

// Show the echo area's message in the mini-window (UPDATE_FRAME_P: on the screen now).
void echo_area_display(bool update_frame_p);

// Mode, header and tab lines of W: how many were displayed.
int display_mode_lines(window *w);
// Redisplay the mode lines of WINDOW and its following siblings; how many windows.
int redisplay_mode_lines(lisp_object window, bool force);
// Recompute FRAME's title and hand it to its terminal when it changed.
void gui_consider_frame_title(lisp_object frame);

// Fit mini-window W to its text (EXACT: shrinking too); true when its height changed.
bool resize_mini_window(window *w, bool exact);
// After a command: fit the echo-area window exactly to its message.
void resize_echo_area_exactly();

// Highlight what lies under pointer position X, Y of F (mouse faces,
// pointer shapes) and set help_echo_string to its help text, nil for none
// (xdisp-mouse.cc).
void note_mouse_highlight(frame *f, int x, int y);
// The busy pointer (xdisp-hit.cc): start its timer for `hourglass-delay';
// cancel it and hide a shown pointer.  show_hourglass is the timer's
// callback; hourglass_shown_p tells that the pointer is shown.
struct atimer;
void start_hourglass();
void cancel_hourglass();
void show_hourglass(atimer *timer);
extern bool hourglass_shown_p;
bool hourglass_pending_p();
struct timespec hourglass_delay_time();

// Whether a `display' property PROP (of OVERLAY, or of the text when nil) at
// CHARPOS replaces the text, so that point may not rest inside it.
bool display_prop_intangible_p(lisp_object prop, lisp_object overlay, ptrdiff_t charpos);
// The region around POS that hooks see in a buffer with long-line optimizations.
ptrdiff_t get_large_narrowing_begv(ptrdiff_t pos);
ptrdiff_t get_large_narrowing_zv(ptrdiff_t pos);

// A rectangle of frame pixels.
struct mouse_rectangle {
  int16_t x, y;
  uint16_t width, height;
};
// Frame pixel X, Y of F as the column and row of the frame's cell there
// (text frames: passed through), clamped to the frame unless NOCLIP; BOUNDS
// (may be null) gets the cell (xdisp-hit.cc).
void pixel_to_glyph_coords(frame *f, int x, int y, int *col, int *row, mouse_rectangle *bounds = nullptr,
                           bool noclip = false);
// The rectangle around frame pixel X, Y of F within which the mouse may
// move without a new motion event.
void remember_mouse_glyph(frame *f, int x, int y, mouse_rectangle *rect);
// Set F's pointer to CURSOR, or to the one POINTER (a symbol, nil: none) names.
void define_frame_cursor1(frame *f, lisp_object cursor, lisp_object pointer);
// --- Bar items under the mouse (xdisp-bar-clicks.cc) ---
struct glyph;
// Item slots are first slot indices in F's item vector (6 per tab-bar item,
// 12 per tool-bar item) unless said otherwise.
// The tab-bar item glyph G came from: its slot in *PROP_IDX, in *CLOSE
// (may be null) whether it is on text carrying `close-tab'.
bool tab_bar_item_info(frame *f, glyph *g, int *prop_idx, bool *close);
// The tab-bar item under frame pixel X, Y: -1 none, 0 the frame's last
// tab-bar item, 1 another.
int get_tab_bar_item_kbd(frame *f, int x, int y, int *prop_idx, bool *close);
// The tool-bar item under tool-bar window pixel X, Y: -1 none, 0 the one
// the highlight covers, 1 another.
int get_tool_bar_item(frame *f, int x, int y, glyph **g, int *hpos, int *vpos, int *prop_idx);
// The caption of F's text-terminal tab-bar item under column X, or nil;
// *ITEM gets its number.
lisp_object tty_get_tab_bar_item(frame *f, int x, int *item, bool *close);
// A press (DOWN) or release at frame pixel X, Y: (tab-bar CAPTION . 0),
// (tab-bar) off the items, nil on a disabled one.
lisp_object handle_tab_bar_click(frame *f, int x, int y, bool down, int modifiers);
// A press or release at frame pixel X, Y; a release on the pressed item
// queues a tool-bar event.
void handle_tool_bar_click_with_device(frame *f, int x, int y, bool down, int modifiers, lisp_object device);
void handle_tool_bar_click(frame *f, int x, int y, bool down, int modifiers);
// A text-terminal click at column X, row Y, as handle_tab_bar_click but nil off the items.
lisp_object tty_handle_tab_bar_click(frame *f, int x, int y, bool down);
// Motion over the tab-bar or tool-bar window at its pixels X, Y: the item's
// highlight, help and the pointer.
void note_tab_bar_highlight(frame *f, int x, int y);
void note_tool_bar_highlight(frame *f, int x, int y);
// The help of the text-terminal tab-bar item under column X, row Y, if any.
void tty_note_tab_bar_help(frame *f, int x, int y);
// The hot spot of image map MAP under image pixel X, Y, or nil.
lisp_object find_hot_spot(lisp_object map, int x, int y);
// Safe calls for redisplay: errors are logged and give nil, redisplay is
// inhibited meanwhile, and nothing runs under `inhibit-eval-during-redisplay'.
// dsafe__call calls F on ARGS (quit held back when INHIBIT_QUIT).
lisp_object dsafe__call(bool inhibit_quit, lisp_object (*f)(ptrdiff_t, lisp_object *), ptrdiff_t nargs,
                        lisp_object *args);
lisp_object dsafe_call1(lisp_object function, lisp_object arg);
lisp_object dsafe_eval(lisp_object form);  // lexically, quit held back
// The unwind entry of primitives that set display_working_on_window_p.
void unwind_display_working_on_window();
// Set up for laying out W's text outside redisplay: W's buffer current,
// display work on a window flagged and the bidi cache shelved, each given
// back by an unwind entry (so on a signal too); the caller unbinds.
void record_window_walk(window *w);

// The echo area.  echo_area_window is the mini-window it was shown in last.
extern lisp_object echo_area_window;
extern bool message_cleared_p, message_buf_print, display_last_displayed_message_p;
// Make the two echo-area buffers live, replacing killed ones in the slots.
void ensure_echo_area_buffers();
// Slot WHICH (0 current message, 1 last displayed) and echo buffer I.
lisp_object echo_area_buffer_slot(int which);
lisp_object echo_area_buffer_of(int i);
// Slot WHICH := BUFFER (nil or an echo buffer); the display of the echo area copies slot 0 to 1.
void set_echo_area_buffer_slot(int which, lisp_object buffer);
// Run FN (A1, A2) with an echo-area buffer current: WHICH 0 the current
// message's, > 0 the last displayed one's, < 0 a fresh cleared one for the
// current message; W (may be null) shows it meanwhile.  Everything is put
// back however FN exits; returns FN's result.
bool with_echo_area_buffer(window *w, int which, bool (*fn)(intptr_t, lisp_object), intptr_t a1, lisp_object a2);
// The unwind data with_echo_area_buffer records (the current buffer and
// W's buffer, point, old point and start, W may be null) and the entry
// that puts them back; for code that shows a buffer in W meanwhile.
lisp_object with_echo_area_buffer_unwind_data(window *w);
void unwind_with_echo_area_buffer(lisp_object vector);
// Make the echo-area buffer current for the printer, fresh after a message.
void setup_echo_area_for_printing(bool multibyte);

// --- The redisplay interface ---------------------------------------------------------------

// What a window-system display does for the engine, carried by its terminal
// (text terminals carry none).  Slots marked "may be empty" are tested before
// each call.
struct glyph;
struct glyph_string;
struct display_iterator;
struct draw_fringe_bitmap_params;
// A run of rows to move on the screen: only the current y, the desired y and the height are read.
struct run {
  int current_y, desired_y;
  int current_vpos, desired_vpos;
  int height, nrows;
};
using frame_parm_handler = void (*)(frame *f, lisp_object value, lisp_object old_value);
// How a glyph string is drawn: plainly, inverted, as the cursor, in the
// mouse face, or as a raised or sunken image.
enum draw_glyphs_face : int {
  DRAW_NORMAL_TEXT,
  DRAW_INVERSE_VIDEO,
  DRAW_CURSOR,
  DRAW_MOUSE_FACE,
  DRAW_IMAGE_RAISED,
  DRAW_IMAGE_SUNKEN
};
// A rectangle of frame pixels, laid out as the window systems' own.
struct glyph_string_rect {
  int16_t x, y;
  uint16_t width, height;
};
// What a string is drawn again for: rows above (pred), below (succ), both,
// or the cursor that was erased over it.  Only the foreground is drawn then.
enum glyph_overlaps : int { overlaps_pred = 1, overlaps_succ = 2, overlaps_both = 3, overlaps_erased_cursor = 4 };
struct font;
struct image;
struct composition;
// A run of glyphs of one area of one row drawn with one face and font in
// one call of the display's draw_glyph_string; lives for one draw_glyphs.
struct glyph_string {
  int x;       // frame-relative left edge
  int y;       // frame-relative top of the row
  int ybase;   // frame-relative baseline (row ascent and vertical offset included)
  int width;   // the glyphs' pixel widths (a composition piece: the whole composition's)
  int background_width;
  int height;  // the row's
  int left_overhang, right_overhang;  // set by compute_glyph_string_overhangs
  frame *f;
  window *w;
  glyph_row *row;
  int area;            // a glyph_row_area
  uint32_t *char2b;    // one 16-bit glyph code per character; null for stretch, image and glyphless runs
  int nchars;
  draw_glyphs_face hl;
  struct face *face;
  struct font *font;
  struct composition *cmp;  // the static composition this string draws a piece of
  int64_t cmp_id;           // an automatic composition's glyph-string id
  int cmp_from, cmp_to;     // glyph indices within the composition
  bool extends_to_end_of_line : 1;
  bool background_filled_p : 1;  // draw no background (the display sets it once drawn)
  bool font_not_found_p : 1;     // the frame's font stands in: boxes are drawn
  bool stippled_p : 1;
  unsigned for_overlaps : 3;     // a glyph_overlaps value, 0 for normal drawing
  bool padding_p : 1;            // each glyph drawn by itself, one pixel further right
  void *gc;                      // the drawing context of the back end
  glyph *first_glyph;
  struct image *img;
  struct { int16_t x, y, width, height; } slice;
  glyph_string *clip_head, *clip_tail;  // the horizontal clip runs from head's x to tail's background end
  glyph_string_rect clip[2];
  int num_clips;
  int underline_position, underline_thickness;
  glyph_string *next, *prev;
};
struct redisplay_interface {
  frame_parm_handler *frame_parm_handlers;  // 0: indexed by frame-parameter number
  void (*produce_glyphs)(display_iterator *it);
  void (*write_glyphs)(window *w, glyph_row *row, glyph *start, glyph_row_area area, int len);
  void (*insert_glyphs)(window *w, glyph_row *row, glyph *start, glyph_row_area area, int len);
  void (*clear_end_of_line)(window *w, glyph_row *row, glyph_row_area area, int to_x);  // to_x < 0: area end
  void (*scroll_run)(window *w, run *r);
  void (*after_update_window_line)(window *w, glyph_row *desired_row);
  void (*update_window_begin_hook)(window *w);  // may be empty
  void (*update_window_end_hook)(window *w, bool cursor_on_p, bool mouse_face_overwritten_p);  // may be empty
  void (*flush_display)(frame *f);  // may be empty
  void (*clear_window_mouse_face)(window *w);
  void (*get_glyph_overhangs)(glyph *g, frame *f, int *left, int *right);
  void (*fix_overlapping_area)(window *w, glyph_row *row, glyph_row_area area, int overlaps);
  void (*draw_fringe_bitmap)(window *w, glyph_row *row, draw_fringe_bitmap_params *p);
  void (*define_fringe_bitmap)(int which, unsigned short *bits, int height, int width);  // may be empty
  void (*destroy_fringe_bitmap)(int which);                                              // may be empty
  void (*compute_glyph_string_overhangs)(glyph_string *s);                               // may be empty
  void (*draw_glyph_string)(glyph_string *s);
  void (*define_frame_cursor)(frame *f, lisp_object cursor);
  void (*clear_frame_area)(frame *f, int x, int y, int width, int height);
  void (*clear_under_internal_border)(frame *f);  // may be empty
  void (*draw_window_cursor)(window *w, glyph_row *row, int x, int y, int cursor_type, int cursor_width,
                             bool on_p, bool active_p);
  void (*draw_vertical_window_border)(window *w, int x, int y0, int y1);
  void (*draw_window_divider)(window *w, int x0, int x1, int y0, int y1);
  void (*shift_glyphs_for_insert)(frame *f, int x, int y, int width, int height, int shift_by);
  void (*show_hourglass)(frame *f);  // may be empty
  void (*hide_hourglass)(frame *f);  // may be empty
  void (*default_font_parameter)(frame *f, lisp_object parms);
};
// F's interface, null on text terminals and the initial frame.
redisplay_interface *frame_rif(const frame *f);

// --- Glyph strings and drawing (xdisp-draw.cc) ---

// The frame's default font (its default face's while it has none of its own); may be null.
font *frame_default_font(frame *f);
// Prepare FC for drawing on F's display; a frame with no window yet (as in
// tests) has nothing to prepare it for.
void prepare_face_on_display(frame *f, face *fc);
// S zero-filled for glyph START of AREA of ROW of W in mode HL, with codes
// going to CHAR2B, its y and baseline those of the row in frame pixels.
void init_glyph_string(glyph_string *s, uint32_t *char2b, window *w, glyph_row *row, glyph_row_area area, int start,
                       int hl);
// Link S after *TAIL (as *HEAD of an empty list); S becomes the tail.
void append_glyph_string(glyph_string **head, glyph_string **tail, glyph_string *s);
// Take the run of glyphs from START (before END) that S can draw with one
// face and font; each returns the index after the last glyph taken.  The
// composite one fills the piece from S->cmp_from and returns the
// component index where the piece ends.
int fill_glyph_string(glyph_string *s, int face_id, int start, int end, int overlaps);
int fill_gstring_glyph_string(glyph_string *s, int face_id, int start, int end, int overlaps);
int fill_composite_glyph_string(glyph_string *s, face *base_face, int overlaps);
int fill_stretch_glyph_string(glyph_string *s, int start, int end);
void fill_image_glyph_string(glyph_string *s);
int fill_glyphless_glyph_string(glyph_string *s, int face_id, int start, int end, int overlaps);
// S's background width: to LAST_X + 1 when its face fills the rest of the
// line (START is the index after S), else its width.
void set_glyph_string_background_width(glyph_string *s, int start, int last_x);
// The string that carries S's background: a composition's first piece.
glyph_string *glyph_string_containing_background_width(glyph_string *s);
// Overhangs and x of S and its successors from X (BACKWARD: its
// predecessors, ending at X); the pieces of a composition share one x.
void compute_overhangs_and_x(glyph_string *s, int x, bool backward);
// The prepared face of G on F; *CODE gets a character glyph's 16-bit code.
face *get_glyph_face_and_encoding(frame *f, glyph *g, uint32_t *code);
// The pixels G draws left and right of its box.
void gui_get_glyph_overhangs(glyph *g, frame *f, int *left, int *right);
// The font whose underline metrics S uses: that of the underlined run it continues.
font *font_for_underline_metrics(glyph_string *s);
// The interface slots the engine implements for every window system.
void gui_write_glyphs(window *w, glyph_row *row, glyph *start, glyph_row_area area, int len);
void gui_insert_glyphs(window *w, glyph_row *row, glyph *start, glyph_row_area area, int len);
void gui_clear_end_of_line(window *w, glyph_row *row, glyph_row_area area, int to_x);
void gui_fix_overlapping_area(window *w, glyph_row *row, glyph_row_area area, int overlaps);
// At most N clip rectangles of S (frame pixels) into RECTS; how many were stored.
int get_glyph_string_clip_rects(glyph_string *s, glyph_string_rect *rects, int n);
void get_glyph_string_clip_rect(glyph_string *s, glyph_string_rect *rect);
// Whether R1 and R2 meet (touching counts); *RESULT gets the common part.
bool gui_intersect_rectangles(const glyph_string_rect *r1, const glyph_string_rect *r2, glyph_string_rect *result);
// The bounding box of A and B, an empty one counting for nothing.
void gui_union_rectangles(const glyph_string_rect *a, const glyph_string_rect *b, glyph_string_rect *result);
// Drawing over window pixels X0..X1 (X1 < 0: to the line's end), Y0..Y1 of
// AREA of W painted over its cursor: the cursor counts as off.
void notice_overwritten_cursor(window *w, glyph_row_area area, int x0, int x1, int y0, int y1);

// --- Mouse highlight (xdisp-mouse.cc) ---

struct mouse_highlight_info;
struct glyph;
struct glyph_row;
struct face;
// The drawing modes of a highlight stretch.
enum mouse_draw_mode { draw_normal_text = 0, draw_mouse_face = 3, draw_image_raised = 4, draw_image_sunken = 5 };
// The highlight record of F's display, null for a frame on no display.
mouse_highlight_info *frame_mouse_highlight(frame *f);
// Draw HL's stretch in mode DRAW and set the pointer to match.
void show_mouse_face(mouse_highlight_info *hl, int draw);
// Draw a shown stretch as normal text and empty HL; true when it drew.
bool clear_mouse_face(mouse_highlight_info *hl);
// Forget, without drawing, a highlight in a window of F (F was resized).
void cancel_mouse_face(frame *f);

// --- Exposure, borders and dividers (xdisp-expose.cc) ---
// Repaint the frame-relative rectangle X, Y, WIDTH x HEIGHT of F from its
// current matrices; a WIDTH or HEIGHT of 0 means the whole frame.
void expose_frame(frame *f, int x, int y, int width, int height);
// Repaint the part of WINDOW's tree (W, its next siblings and their
// subwindows), of W, of ROW of W or of AREA of ROW that R covers (frame
// pixels for the tree and W, window pixels for ROW and AREA); true when a
// repainted row had mouse-face highlighting, which the repaint lost.
bool expose_window_tree(window *w, const glyph_string_rect *r);
bool expose_window(window *w, const glyph_string_rect *r);
bool expose_line(window *w, glyph_row *row, const glyph_string_rect *r);
void expose_area(window *w, glyph_row *row, const glyph_string_rect *r, glyph_row_area area);
// The one-pixel line between side-by-side windows, and W's dividers.
void gui_draw_vertical_border(window *w);
void gui_draw_right_divider(window *w);
// W's changed fringes and, when any were drawn, its right divider or
// vertical border (the fringe drawing may have covered it).
void draw_window_fringes_and_right_edge(window *w);
void gui_draw_bottom_divider(window *w);
// W's left and top edges in frame pixels (bar windows have no internal border).
int window_frame_left_edge(window *w);
int window_frame_top_edge(window *w);

// --- Cursor display (xdisp-cursor.cc) ---
// What a window's cursor looks like; default_cursor only as a frame's blink-off type.
enum text_cursor_kind : int {
  default_cursor = -2,
  no_cursor = -1,
  filled_box_cursor,
  hollow_box_cursor,
  bar_cursor,   // a vertical bar as thick as the width
  hbar_cursor,  // a horizontal bar as high as the width
};
// The cursor type the `cursor-type' value ARG names; *WIDTH gets its width
// for the bar forms and conses only.
text_cursor_kind get_specified_cursor_type(lisp_object arg, int *width);
// Take F's cursor type, width and blink-off type from the `cursor-type' value ARG.
void set_frame_cursor_types(frame *f, lisp_object arg);
// The frame pixels *X, *Y and height *HEIGHT of a cursor on GLYPH of ROW at
// W's physical cursor; sets the physical cursor's width.
void get_phys_cursor_geometry(window *w, glyph_row *row, glyph *g, int *x, int *y, int *height);
// Show (ON) or hide W's cursor at glyph HPOS of row VPOS of its current
// matrix, window pixel X (of the text area) and Y.
void display_and_set_cursor(window *w, bool on, int hpos, int vpos, int x, int y);
// Take W's physical cursor off the screen by drawing what lies under it.
void erase_phys_cursor(window *w);
// Draw the glyph under W's physical cursor of ROW in MODE (DRAW_CURSOR, or
// draw_normal_text/draw_mouse_face to erase).
void draw_phys_cursor_glyph(window *w, glyph_row *row, int mode);
// Draw (ON) or erase W's cursor where it last was; the same for every
// window of W's tree, of F, and erasing W's when it is shown.
void update_window_cursor(window *w, bool on);
void update_cursor_in_window_tree(window *w, bool on);
void gui_update_cursor(frame *f, bool on);
void gui_clear_cursor(window *w);
// The clear_window_mouse_face operation: clear the highlight when it is in W.
void gui_clear_window_mouse_face(window *w);
// Whether glyph HPOS of row VPOS of W's current matrix is highlighted.
bool coords_in_mouse_face_p(window *w, int hpos, int vpos);
bool cursor_in_mouse_face_p(window *w);
// How many pixels wider G of ROW gets when drawn in MOUSE instead of ORIGINAL:
// the difference of the box lines drawn at its sides.
int adjust_glyph_width_for_mouse_face(glyph *g, glyph_row *row, window *w, face *original, face *mouse);
// Set HL to the stretch of W's rows that shows buffer positions START..END-1,
// with an overlay's BEFORE and AFTER strings and a display string COVER (each
// may be nil), and show it; MOUSE_CHARPOS gives the face.
void mouse_face_from_buffer_pos(lisp_object window, mouse_highlight_info *hl, int64_t mouse_charpos, int64_t start,
                                int64_t end, lisp_object before, lisp_object after, lisp_object cover);
// Draw glyphs START..END-1 of AREA of ROW of W at window x X in mode HL on a
// window system; the width drawn.
// Returns the x reached by the glyphs asked for (overhang redraws aside),
// relative to the area (full-width rows: the window box).  OVERLAPS is a
// glyph_overlaps value, 0 to draw plainly.  Input must be blocked.
int draw_glyphs(window *w, int x, glyph_row *row, glyph_row_area area, int start, int end, int hl, int overlaps);
// Frame pixels X, Y to pixels of W.
void frame_to_window_pixel_xy(window *w, int *x, int *y);
// The glyph of W's current matrix under window pixels X, Y, null for none;
// its column, row, offsets inside it (DX, DY may be null) and area.
glyph *x_y_to_hpos_vpos(window *w, int x, int y, int *hpos, int *vpos, int *dx, int *dy, int *area);

// --- Line layout (xdisp-layout.cc) ---

// Lay out one screen line from IT into its row (IT at a line start, x and
// hpos 0); CURSOR_VPOS >= 0 scrolls only the cursor's line horizontally.
// Leaves IT at the next screen line.  True when the row shows text; false
// when the desired matrix has no row left (the window's row scale is raised
// and its frame marked as having changed fonts).
bool display_line(display_iterator *it, int cursor_vpos);
// On text terminals display_line lays out runs of printable ASCII buffer
// characters that need nothing but a glyph each in a loop of their own;
// tests set the switch to get the general path and read the count.
extern bool inhibit_plain_char_runs;
extern int64_t plain_chars_laid_out;
// Finish IT's current row: heights, width, visible height and hash; clears
// IT's maximum ascents and descents.
void compute_line_metrics(display_iterator *it);
// The statics the line layout sets for redisplay: an arrow was placed this
// redisplay; the smallest position the hidden left part of a line passed;
// the line the cursor was last put on (start 0: none recorded).
extern bool overlay_arrow_seen;
extern text_pos this_line_min_pos;
extern lisp_object this_line_buffer;
extern text_pos this_line_start_pos, this_line_end_pos;
extern int this_line_vpos, this_line_y, this_line_pixel_height, this_line_start_x;

// --- Cursor placement (xdisp-cursor.cc) ---

// Put W's cursor on the glyph of ROW (of MATRIX) that shows point; DELTA and
// DELTA_BYTES shift ROW's stale positions, DY and DVPOS its y and vpos.
// False when ROW must not hold the cursor.
bool set_cursor_from_row(window *w, glyph_row *row, glyph_matrix *matrix, ptrdiff_t delta, ptrdiff_t delta_bytes,
                         int dy, int dvpos);
// Whether ROW may hold the cursor for point, or for CHARPOS.
bool cursor_row_p(glyph_row *row);
bool row_for_charpos_p(glyph_row *row, ptrdiff_t charpos);
// The first text row from START (up to END, null: the last text row) showing
// CHARPOS, its y shifted by DY; null when none does.
glyph_row *row_containing_pos(window *w, ptrdiff_t charpos, glyph_row *start, glyph_row *end, int dy);

// --- Visibility and pixel sizes (xdisp-size.cc) ---

// Whether CHARPOS (-1: the window's last line) is visible in W laid out
// from its start; when it is, the x and y of its glyph, the pixels of its
// row hidden above and below, the row's visible height and its screen line.
bool pos_visible_p(window *w, int64_t charpos, int *x, int *y, int *rtop, int *rbot, int *rowh, int *vpos);
// The size of WINDOW's text from FROM to TO, its buffer current:
// (WIDTH . HEIGHT), or (WIDTH HEIGHT START) for a FROM of (POS . OFFSET).
lisp_object window_text_pixel_size(lisp_object window, lisp_object from, lisp_object to, lisp_object x_limit,
                                   lisp_object y_limit, lisp_object mode_lines, lisp_object ignore_line_at_end);
// Display W's mode, header or tab line from FORMAT in FACE_ID; the row's height.
int display_mode_line(window *w, int face_id, lisp_object format);

// --- Truncation, continuation and newline glyphs (xdisp-special.cc) ---

// Overwrite the start of IT's truncated row with truncation glyphs.
void insert_left_trunc_glyphs(display_iterator *it);
// Append the blank that ends IT's row (DEFAULT_FACE_P: in the default face);
// false when the text area is full.
bool append_space_for_newline(display_iterator *it, bool default_face_p);
// Extend the face of the end of IT's row to the window edge.
void extend_face_to_end_of_line(display_iterator *it);
// Where the fill-column indicator goes on IT's row for CHAR_WIDTH, -1: nowhere.
int fill_column_indicator_column(display_iterator *it, int char_width);

void syms_of_xdisp();
void syms_of_xdisp_messages_stack();
void syms_of_xdisp_messages_markers();
void syms_of_xdisp_messages_buffers();
void syms_of_xdisp_elements();
void syms_of_xdisp_pixel_size();
void syms_of_xdisp_stretch();
void syms_of_xdisp_hotspot();
void syms_of_xdisp_mouse();
void syms_of_xdisp_hit();
void syms_of_xdisp_bar_clicks();
void syms_of_xdisp_lines();
void syms_of_xdisp_stop();
void syms_of_xdisp_display_prop();
void syms_of_xdisp_layout();
void syms_of_xdisp_linecount();
void syms_of_xdisp_redisplay();
// At every start, after the frames and the terminal.
void init_xdisp();
void init_xdisp_messages();
