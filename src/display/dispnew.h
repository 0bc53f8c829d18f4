// Screen update: the glyph records with their row and matrix operations,
// the allocation of matrices and pools, the frame matrices of text
// terminals, frame size changes, and the start-up choice of the first display.
#pragma once

#include <cstdint>

#include "object.h"
#include "window.h"
#include "xdisp.h"

struct frame;
struct window;

// --- Glyphs, rows, matrices and pools ---------------------------------------------------------

enum glyph_kind : unsigned { char_glyph, composition_glyph, glyphless_glyph, image_glyph, stretch_glyph };

// One display cell: on text terminals one column.
struct glyph {
  int64_t position;    // text position in SOURCE; negative for glyphs the display adds
  lisp_object source;  // buffer, string, or nil
  int16_t pixel_width, ascent, descent, vertical_offset;
  unsigned kind : 3;
  bool multibyte : 1;
  bool box_left_edge : 1;
  bool box_right_edge : 1;
  bool overlaps_rows : 1;
  bool padding : 1;  // every column of a wide character but the first
  bool missing : 1;
  bool no_cursor : 1;
  unsigned bidi_level : 7;
  unsigned bidi_class : 3;
  unsigned face_id : 20;
  unsigned font_kind : 3;
  union {
    struct { int16_t x, y, width, height; } img;
    struct { int32_t first, last; } cmp;  // the cluster's glyph indices
    struct { int16_t upper_xoff, upper_yoff, lower_xoff, lower_yoff; } glyphless;
  } slice;
  union {
    uint32_t ch;
    struct { unsigned automatic : 1; unsigned id : 31; } cmp;
    int32_t img_id;
    struct { uint16_t height, ascent; } stretch;
    struct { unsigned method : 2; unsigned no_font : 1; unsigned len : 4; unsigned ch : 25; } glyphless;
    uint32_t val;  // the whole word, as comparison sees it
  } code;
};

// The blank with which rows are filled: a space in face 0 at position -1.
extern glyph space_glyph;
glyph make_space_glyph();
inline bool glyph_blank_p(const glyph *g) { return g->code.val == ' ' && g->face_id == 0; }
// Whether two glyphs look the same (positions, sources and bidi data aside).
bool glyph_equal_p(const glyph *a, const glyph *b);

constexpr int area_end = 3;  // the end-of-storage slot of a row's areas

struct glyph_row {
  glyph *areas[area_end + 1];  // left margin, text, right margin, end of storage
  int16_t area_used[area_end];
  uint32_t content_hash;  // row_hash when finished; 0 none computed
  // The line-scrolling plan's hash and draw cost of this text-terminal
  // row, good while content_hash equals plan_hash_of.
  uint32_t plan_hash, plan_hash_of;
  int32_t plan_cost;
  int16_t plan_text_end;  // the text area's used count less trailing blanks
  int32_t x, y, pixel_width, ascent, height, physical_ascent, physical_height, visible_height, extra_spacing;
  display_pos start_pos, end_pos;
  text_pos min_pos, max_pos;
  int32_t arrow_bitmap;
  uint16_t left_fringe_prop_bitmap, right_fringe_prop_bitmap, left_fringe_bitmap, right_fringe_bitmap;
  unsigned left_fringe_prop_face : 20, right_fringe_prop_face : 20;
  unsigned left_fringe_face : 20, right_fringe_face : 20;
  int8_t left_fringe_offset, right_fringe_offset;
  bool periodic_fringe : 1;
  bool fringe_redraw : 1;
  bool enabled : 1;  // desired: produced, to be shown; current: agrees with the screen
  bool truncated_left : 1;
  bool truncated_right : 1;
  bool continued : 1;
  bool shows_text : 1;
  bool ends_at_end_of_text : 1;
  bool face_to_edge : 1;
  bool empty_line_indicator : 1;
  bool has_overlapping_glyphs : 1;
  bool full_width : 1;
  bool mode_line : 1;  // a mode, header or tab line
  bool tab_line : 1;
  bool overlapped : 1;
  bool ends_mid_char : 1;
  bool starts_mid_char : 1;
  bool overlapping : 1;
  bool mouse_face : 1;
  bool newline_from_string : 1;
  bool exact_width : 1;
  bool cursor_in_fringe : 1;
  bool ends_in_ellipsis : 1;
  bool buffer_start_indicator : 1;
  bool window_top_indicator : 1;
  bool buffer_end_indicator : 1;
  bool window_bottom_indicator : 1;
  bool reversed : 1;
  bool stippled : 1;
  int32_t continuation_width;  // above 0: a continuation row
  struct clip_rect { int x, y, width, height; } *clip;
};

struct glyph_pool;

struct glyph_matrix {
  glyph_pool *pool;  // null: the rows own their glyph arrays
  glyph_row *row_array;
  int64_t rows_alloc;
  int32_t row_count;  // on window systems the last row is the mode line
  int32_t origin_x, origin_y;     // in the frame matrix
  int32_t dim_width, dim_height;  // at the last adjustment
  int32_t win_left, win_top, win_height, win_width, win_vscroll;
  int32_t left_margin_count, right_margin_count;
  bool no_row_scrolling : 1;
  bool has_tab_line : 1;
  bool has_header_line : 1;
  struct buffer *shown_buffer;
  int64_t shown_begv, shown_zv;
};

// Glyphs shared by a frame matrix and the window matrices that view it.
struct glyph_pool {
  glyph *glyph_array;
  int64_t glyph_alloc;
  int32_t row_count, col_count;
};

inline glyph_row *matrix_row(glyph_matrix *m, int i) { return m->row_array + i; }
inline int row_area_capacity(const glyph_row *r, int area) { return int(r->areas[area + 1] - r->areas[area]); }

// --- Row and matrix operations (row ranges are START included, END excluded) ---

// Zero everything of ROW but its area pointers.
void clear_glyph_row(glyph_row *row);
// Make ROW an empty enabled row of W at pixel Y.
void blank_row(window *w, glyph_row *row, int y);
// Ready the desired ROW of W for layout; MODE_LINE_P: a mode, header or tab line without margins.
void prepare_desired_row(window *w, glyph_row *row, bool mode_line_p);
// TO shows FROM's contents; FROM gets TO's old glyph storage.
void assign_row(glyph_row *to, glyph_row *from);
// Whether rows A and B look the same; MOUSE_FACE_P compares their mouse-face flags too.
bool row_equal_p(glyph_row *a, glyph_row *b, bool mouse_face_p);
// Rotate rows FIRST..LAST-1 of M by BY (positive: towards higher indices).
void rotate_matrix(glyph_matrix *m, int first, int last, int by);
void reverse_rows(glyph_matrix *m, int start, int end);
// Shift the positions rows START..END-1 show by DELTA characters and DELTA_BYTES bytes.
void increment_matrix_positions(glyph_matrix *m, int start, int end, ptrdiff_t delta, ptrdiff_t delta_bytes);
// Move rows START..END-1 of W's matrix M DY pixels down.
void shift_glyph_matrix(window *w, glyph_matrix *m, int start, int end, int dy);
void clear_glyph_matrix_rows(glyph_matrix *m, int start, int end);
// Disable every row of M (null: nothing) and allow row scrolling again.
void clear_glyph_matrix(glyph_matrix *m);
// Every leaf from W on (siblings and children): its desired or else its current matrix.
void clear_window_matrices(window *w, bool desired_p);
void clear_current_matrices(frame *f);
void clear_desired_matrices(frame *f);
void fill_up_glyph_row_area_with_spaces(glyph_row *row, int area);
void fill_up_frame_row_with_spaces(glyph_row *row, int upto);
// A display-table glyph spec's face: a Lisp face id above 0 becomes a realized one.
int spec_glyph_lookup_face(window *w, int lface_id);
// Leading blanks among the first N glyphs.
int count_blanks(const glyph *glyphs, int n);
// For the line-scrolling plan of a text-terminal frame (others are fatal):
// the hash of frame row ROW (0: disabled), and the characters drawing row
// VPOS of M costs.
uint32_t line_hash_code(frame *f, glyph_row *row);
int line_draw_cost(frame *f, glyph_matrix *m, int vpos);
// The two for row VPOS of M, remembered in the row until its content hash
// changes (the current rows were desired rows of the update before).
void line_plan_figures(frame *f, glyph_matrix *m, int vpos, uint32_t *hash, int *cost);
// For ROW of text-terminal frame F, enabled and with empty margins: its
// content hash and its plan figures, as line_plan_figures would remember
// them, in one walk of its glyphs.
void row_plan_figures(frame *f, glyph_row *row);
// The used count of row VPOS of M's text area less its trailing blanks,
// from the remembered figures when they are good.
int row_text_end(frame *f, glyph_matrix *m, int vpos);

// --- Allocation ---

// Fit every matrix of F to its geometry; the entry point of window and frame
// code.  Signals memory-full, leaving what was not reached as it was.
void adjust_frame_glyphs(frame *f);
// Fit M (of W, or a frame matrix when W is null) to WIDTH x HEIGHT at X, Y.
void adjust_glyph_matrix(window *w, glyph_matrix *m, int x, int y, int width, int height);
// Let POOL hold WIDTH x HEIGHT glyphs (it never shrinks); true when new or resized.
bool realloc_glyph_pool(glyph_pool *pool, int width, int height);
int required_matrix_width(window *w);
int required_matrix_height(window *w);
// Glyphs a margin of MARGIN columns gets of TOTAL.
int margin_glyphs_to_reserve(window *w, int total, int margin);
// Some leaf from W on (siblings and children) has a margin.
bool showing_window_margins_p(window *w);
// Free M with its rows (and their glyphs when it owns them); null is ignored.
void free_glyph_matrix(glyph_matrix *m);
// Free both matrices of every leaf from W on.
void free_window_matrices(window *w);
// Disable every row of F's current matrices, so that all of F is written again.
void clear_current_matrices(frame *f);
// Free every glyph matrix and pool of F; nothing when it has none.
void free_glyphs(frame *f);
// Free the glyphs of every frame (at an orderly exit).
void check_glyph_memory();
// Whether F's glyph matrices have been made.
bool frame_glyphs_initialized(frame *f);
// Mark the strings M's enabled rows show (glyph sources live outside the heap).
void mark_glyph_matrix(glyph_matrix *m);
// The first inconsistency of F's matrices and pools, or null when there is
// none: frame rows on distinct rows of the two pools (rows made current
// trade storage between them), window rows aliasing the frame rows at their
// origin, sizes as the windows', margins as reserved, areas in order.  Tests
// run it after the operations it guards.
const char *check_glyph_matrices(frame *f);

// --- Frame matrices of text terminals ---

// The frame whose frame matrices the running update works on; rows made
// current there are mirrored into its windows' matrices.
extern frame *frame_matrix_frame;
extern bool display_completed;  // the last update was not preempted
// The desired frame matrix of F from its windows' matrices, with borders.
void build_frame_matrix(frame *f);
void build_frame_matrix_from_window_tree(glyph_matrix *m, window *w);
// Lay out row I of the pool-based matrix M of W (null: a frame matrix) of
// HEIGHT rows over WIDTH glyphs from START, margins as the allocation reserves them.
void lay_out_pool_row(window *w, glyph_matrix *m, int i, int height, int width, glyph *start);
// Make desired row ROW of the frame or window matrices current.
void make_current(glyph_matrix *desired, glyph_matrix *current, int row);
void mirror_make_current(window *w, int frame_row);
// Move rows as line scrolling moved the screen lines: region row I gets old
// region row COPY_FROM[I]; RETAINED_P[K] false means old row K was blank.
void mirrored_line_dance(glyph_matrix *m, int unchanged_at_top, int nlines, const int *copy_from,
                         const char *retained_p);
void mirror_line_dance(window *w, int unchanged_at_top, int nlines, const int *copy_from, const char *retained_p);
// The first leaf from W on whose lines hold frame row ROW, or null.
window *frame_row_to_window(window *w, int row);
// Make the current rows of every leaf from W on agree with the frame's current rows.
void fake_current_matrices(window *w);
void set_window_update_flags(window *w, bool on_p);

// --- The frame update ---

// Bring F's screen up to date from its desired matrices: true when pending
// input preempted it.  FORCE_P: never preempted; INHIBIT_HAIRY_ID_P: no
// line scrolling.  Clears every window's must-be-updated flag.
bool update_frame(frame *f, bool force_p, bool inhibit_hairy_id_p);
// Write window W (of a window-system frame) to the screen from its desired
// matrix, when it is marked as needing that.
void update_single_window(window *w);
// The update of a text-terminal frame (others are fatal) from its desired
// frame matrix; SET_CURSOR_P places the cursor after it, UPDATING_MENU_P
// writes under a shown menu.  Clears the desired matrices; true when preempted.
bool update_frame_1(frame *f, bool force_p, bool inhibit_id_p, bool set_cursor_p, bool updating_menu_p);
// The window-system update of F, window by window (the tab-bar and tool-bar
// windows first, then the window tree); true when preempted.
bool update_window_frame(frame *f, bool force_p);
// Update every leaf marked as needing it in the tree from W (its siblings
// too), stopping after the first preempted one; true when one was.
bool update_window_tree(window *w, bool force_p);
// Bring window W of a window-system frame up to date from its desired
// matrix, drawing only what differs; the desired matrix is cleared either
// way.  Without FORCE_P typed-ahead input preempts it (unless `track-mouse'
// is set): true then.
bool update_window(window *w, bool force_p);
// Draw row VPOS of W where it differs from the screen and make it current;
// true when anything was drawn.  *MOUSE_FACE_OVERWRITTEN_P is set when a
// highlighted row was painted over.
bool update_window_line(window *w, int vpos, bool *mouse_face_overwritten_p);
// Redraw AREA (a margin) of UPDATED_ROW, row VPOS of W, completely.
void update_marginal_area(window *w, glyph_row *updated_row, glyph_row_area area, int vpos);
// Bracket the drawing of one window: the output cursor starts at the
// window's cursor and mouse highlighting waits; at the end the cursor is
// shown (CURSOR_ON_P), fringes and the border drawn, and a highlight that
// was painted over (MOUSE_FACE_OVERWRITTEN_P) forgotten.
void gui_update_window_begin(window *w);
void gui_update_window_end(window *w, bool cursor_on_p, bool mouse_face_overwritten_p);
// Copy the pixels of run RN within W as one window update, its mouse
// highlight cleared first (within the frame's update_begin/update_end).
void gui_scroll_window_run(window *w, run *rn);
// Rows drawn between two looks for typed-ahead input: more on faster lines.
int update_preemption_interval();
// A boolean Lisp variable another module registers; unbound counts as nil.
bool display_lisp_flag(lisp_object symbol);
// Scroll F's lines with the terminal's line operations when that pays: true
// when the rest of the update must not be preempted.
bool scrolling(frame *f);
// Rewrite screen line VPOS of text-terminal frame F from its desired row.
void update_frame_line(frame *f, int vpos, bool updating_menu_p);
// Rows FROM..TO-1 of text-terminal frame F were just opened by a line
// operation: record them as blank where the terminal leaves them so.
void note_opened_lines(frame *f, int from, int to);
// Update text-terminal frame F while a menu is shown over it, leaving the
// cursor at ROW, COL when both are >= 0, else where the frame puts it.
void update_frame_with_menu(frame *f, int row, int col);
// Mouse highlighting for pointer position X, Y of F: true, with a help
// event queued, when help text appeared, changed or disappeared.
bool update_mouse_position(frame *f, int x, int y);
// Clear F's screen and make its next redisplay complete.
void redraw_frame(frame *f);
void syms_of_display_update();

// --- Frame size changes ---

// Request NEW_WIDTH x NEW_HEIGHT (pixels; cells on text terminals) for F:
// applied at once unless DELAY, or redisplay runs and SAFE is false; then
// recorded for do_pending_window_change.  PRETEND leaves the terminal alone.
void change_frame_size(frame *f, int new_width, int new_height, bool pretend, bool delay, bool safe);
// Apply every recorded size, unless redisplay is running and SAFE is false.
void do_pending_window_change(bool safe);
// Some size change is pending, globally or for F.
bool frame_size_change_delayed(frame *f);
// The window-size signal: record the new size of every tty frame.
void handle_window_change_signal(int sig);
void deliver_window_change_signal(int sig);

// What lies under a window pixel: the string there (nil: none) and the
// position in it, the buffer position and the object of the glyph, the
// glyph's column and row, the offsets into it and its size (-1: unknown).
struct posn_text {
  lisp_object string;
  ptrdiff_t string_pos;
  lisp_object textpos, object;
  int col, row, dx, dy, width, height;
};
// The text-area glyph of W nearest pixel X, Y; the string, position and
// glyph of W's mode, header or tab line (PART), or of a margin, there.
posn_text buffer_posn_from_coords(window *w, int x, int y);
posn_text mode_line_string(window *w, window_hit_part part, int x, int y);
posn_text marginal_area_string(window *w, window_hit_part part, int x, int y);

// Wait TIMEOUT seconds (a number; t: until input) for input, running timers
// and special events; READING consumes the input as keyboard input, and a
// DISPLAY_OPTION above 0 redisplays during the wait (above 1 also at once).
// Returns t when the whole time passed, nil at once when input is pending or
// a keyboard macro runs, or when input or process output came.  Signals
// wrong-type-argument numberp for another TIMEOUT.
lisp_object sit_for(lisp_object timeout, bool reading, int display_option);

// The bell: in batch mode BEL on standard output; else inside a keyboard
// macro the user-error that ends it; else the selected frame's bell.
void bitch_at_user();

// Whether X display NAME can be opened; the connection stays open until the
// next opening of a display, which a server reset in between would drop.
bool x_display_ok(const char *name);

// Start-up: the first frame's display.  A batch run or a daemon opens none;
// a display named on the command line or a reachable DISPLAY is left to the
// Lisp start-up (`initial-window-system' x); otherwise the controlling
// terminal (TERM) takes the initial frame, or the program ends with the
// reason on standard error and status 1.
void init_display();
// The initial frame's default colours and its faces' Lisp set-up.
void init_faces_initial();
void syms_of_display();
