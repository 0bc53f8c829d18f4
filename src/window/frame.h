// The frame record: one top-level display area with its window tree, its
// parameters and its terminal; the list of frames and the selected frame.
// Shared with the window, display and terminal code.
#pragma once

#include <cstdint>

#include "object.h"

struct terminal;
struct kboard;
struct face_cache;
struct image_cache;
struct glyph_pool;
struct glyph_matrix;
struct font_driver_list;

// The kind of terminal a frame is on; the same numbers as the terminal types.
enum output_method : unsigned {
  output_initial,
  output_termcap,
  output_x_window,
  output_msdos_raw,
  output_w32,
  output_ns,
  output_pgtk,
  output_haiku,
  output_android,
};

enum vertical_scroll_bar_type : unsigned { vertical_scroll_bar_none, vertical_scroll_bar_left, vertical_scroll_bar_right };
// What the `fullscreen' parameter asks of the window system.
enum fullscreen_type : unsigned { FULLSCREEN_NONE, FULLSCREEN_WIDTH, FULLSCREEN_HEIGHT, FULLSCREEN_BOTH, FULLSCREEN_MAXIMIZED };
// The size-hint flags of a new window-system frame (the X values) and the
// parts of a geometry string, as the X parser reports them.
enum frame_size_hint : int {
  FRAME_US_POSITION = 1,
  FRAME_US_SIZE = 2,
  FRAME_P_POSITION = 4,
  FRAME_P_SIZE = 8,
  FRAME_X_NEGATIVE = 0x10,
  FRAME_Y_NEGATIVE = 0x20,
};
enum geometry_part : int { GEOMETRY_X = 1, GEOMETRY_Y = 2, GEOMETRY_WIDTH = 4, GEOMETRY_HEIGHT = 8 };
// Window gravities: where a frame's position is counted from.
// Where a window manager keeps a frame in its stacking order.
enum frame_z_group : unsigned { z_group_none, z_group_above, z_group_below, z_group_above_suspended };
enum frame_gravity : int { GRAVITY_NORTH_WEST = 1, GRAVITY_NORTH_EAST = 3, GRAVITY_SOUTH_WEST = 7, GRAVITY_SOUTH_EAST = 9 };

struct frame {
  vectorlike_header header;
  lisp_object name, icon_name, title, parent_frame, mouse_device, focus_frame;
  lisp_object root_window, selected_window, old_selected_window, minibuffer_window;
  lisp_object param_alist;  // the `parameters' slot
  lisp_object scroll_bars, condemned_scroll_bars, menu_bar_item_vector, face_table, menu_bar_vector;
  lisp_object buffer_predicate, buffer_list, buried_buffer_list;
  lisp_object tab_bar_window, desired_tab_bar_string, current_tab_bar_string;
  lisp_object tool_bar_window, desired_tool_bar_string, current_tool_bar_string;
  lisp_object tool_bar_position, font_data, tab_bar_item_vector, tool_bar_item_vector;

  // Native fields.
  face_cache *face_cache_;
  image_cache *image_cache_;
  struct font_driver_list *font_driver_list;  // the back ends that may serve it, preferred first
  int32_t last_tab_bar_item, last_tool_bar_item;
  char *name_buffer;
  glyph_pool *current_pool, *desired_pool;
  glyph_matrix *desired_matrix, *current_matrix;

  bool select_mini_window : 1;
  bool was_invisible : 1;
  bool new_size_pending : 1;
  bool inhibit_vertical_resize : 1;
  bool inhibit_horizontal_resize : 1;
  bool after_make_frame : 1;
  bool can_set_window_size : 1;
  bool no_special_glyphs : 1;
  bool undecorated : 1;
  bool horizontal_scroll_bars : 1;
  unsigned vertical_scroll_bar_type : 2;
  unsigned want_fullscreen : 4;
  bool tooltip : 1;
  unsigned output_method : 4;
  bool windows_frozen : 1;
  bool pointer_invisible : 1;
  bool mouse_moved : 1;
  bool window_state_change : 1;
  bool window_change : 1;
  bool explicit_name : 1;
  bool no_split : 1;
  bool auto_lower : 1;
  bool auto_raise : 1;
  bool wants_modeline : 1;
  bool garbaged : 1;
  bool iconified : 1;
  unsigned visible : 2;
  bool redisplay : 1;
  bool fonts_changed : 1;
  bool face_change : 1;  // its realized faces must be realized again
  bool resized : 1;
  // Redisplay's own bookkeeping of the bars.
  bool minimize_tab_bar_window_p : 1;
  bool minimize_tool_bar_window_p : 1;
  bool tab_bar_redisplayed : 1, tab_bar_resized : 1, tool_bar_redisplayed : 1, tool_bar_resized : 1;
  bool tool_bar_wraps : 1;      // the desired tool-bar string holds line breaks
  bool external_menu_bar : 1;  // a window-system frame's menu bar is a toolkit widget
  bool glyphs_initialized : 1;  // its matrices were made and not yet freed
  bool cursor_type_changed : 1;
  // Redisplay's bookkeeping of one call: scrolled horizontally already,
  // updated, and its image cache kept while its windows are laid out.
  bool already_hscrolled : 1;
  bool updated : 1;
  bool inhibit_clear_image_cache : 1;
  bool default_face_done_p : 1;  // its default face has taken the frame's font once
  // What a window manager is told of the frame.
  bool override_redirect : 1;
  bool no_focus_on_map : 1;
  bool no_accept_focus : 1;
  bool skip_taskbar : 1;
  unsigned z_group : 2;  // a frame_z_group

  int32_t change_stamp;
  int64_t recorded_window_count;
  int32_t tab_bar_lines, tab_bar_height, tab_bar_rows, tab_bar_item_count;
  int32_t tool_bar_lines, tool_bar_height, tool_bar_rows, tool_bar_item_count;
  char *mode_spec_buffer;
  int *insert_line_cost, *delete_line_cost, *insert_n_lines_cost, *delete_n_lines_cost;
  int32_t cost_baud_rate;  // the `baud-rate' its terminal costs were computed for
  int32_t text_cols, text_lines, text_width, text_height;
  int32_t total_cols, total_lines;
  int32_t native_width, native_height, new_width, new_height;
  int32_t left_pos, top_pos, win_gravity, size_hint_flags;
  int32_t border_width, child_frame_border_width, internal_border_width;
  int32_t right_divider_width, bottom_divider_width;
  int32_t left_fringe_width, right_fringe_width, fringe_cols;
  int32_t menu_bar_lines, menu_bar_height;
  int32_t menu_bar_items_used;  // slots of menu_bar_vector the toolkit menu bar was built from
  int32_t column_width, line_height;
  // The cursor its `cursor-type' parameter asks for (text_cursor_kind
  // values), and the one shown while blinked off.
  int32_t desired_cursor, cursor_width, blink_off_cursor, blink_off_cursor_width;
  terminal *terminal_;
  void *output_data;
  int32_t wait_event_type;  // the window-system event type being waited for, 0: none
  int32_t scroll_bar_width, scroll_bar_cols, scroll_bar_height, scroll_bar_lines;
  double alpha[2], alpha_background, gamma;
  int32_t extra_line_spacing;
  uint64_t background_pixel, foreground_pixel;
  // Owned by the text-conversion code: zero and nil at creation.
  struct {
    struct text_conversion_action *actions;
    lisp_object compose_region_start, compose_region_end, compose_region_overlay, field;
    int64_t batch_edit_count, batch_edit_flags;
  } conversion;
};

inline bool FRAMEP(lisp_object x) { return PSEUDOVECTORP(x, PVEC_FRAME); }
inline frame *XFRAME(lisp_object x) { return reinterpret_cast<frame *>(XVECTORLIKE(x)); }
inline lisp_object make_lisp_frame(const frame *f) { return make_lisp_ptr(f, Lisp_Vectorlike); }
inline bool FRAME_LIVE_P(const frame *f) { return f->terminal_ != nullptr; }
inline bool FRAME_WINDOW_P(const frame *f) { return f->output_method == output_x_window; }
inline bool FRAME_TERMCAP_P(const frame *f) { return f->output_method == output_termcap; }
inline bool FRAME_VISIBLE_P(const frame *f) { return f->visible != 0; }
bool FRAME_HAS_MINIBUF_P(const frame *f);  // its mini-window is its own
inline bool FRAME_MINIBUF_ONLY_P(const frame *f) { return EQ(f->root_window, f->minibuffer_window); }
inline bool FRAME_PARENT_FRAME_P(const frame *f) { return FRAMEP(f->parent_frame); }
inline int FRAME_INTERNAL_BORDER_WIDTH(const frame *f) {
  return FRAME_PARENT_FRAME_P(f) && f->child_frame_border_width >= 0 ? f->child_frame_border_width
                                                                       : f->internal_border_width;
}
// The bars above the windows, in lines and in pixels.
inline int frame_top_margin(const frame *f) {
  return f->menu_bar_lines + f->tab_bar_lines + (EQ(f->tool_bar_position, Qtop) ? f->tool_bar_lines : 0);
}
inline int frame_top_margin_height(const frame *f) {
  return f->menu_bar_height + f->tab_bar_height + (EQ(f->tool_bar_position, Qtop) ? f->tool_bar_height : 0);
}
inline void CHECK_FRAME(lisp_object x) { CHECK_TYPE(FRAMEP(x), Qframep, x); }
inline void CHECK_LIVE_FRAME(lisp_object x) {
  CHECK_TYPE(FRAMEP(x) && FRAME_LIVE_P(XFRAME(x)), Qframe_live_p, x);
}
#define FOR_EACH_FRAME(tail, frame_) \
  for ((tail) = Vframe_list; CONSP(tail) && ((frame_) = XCAR(tail), true); (tail) = XCDR(tail))

extern lisp_object Vframe_list;         // all live frames, newest first
extern lisp_object selected_frame;      // a frame object
extern lisp_object old_selected_frame;  // selected when the window change functions last ran
extern frame *last_nonminibuf_frame;
extern intmax_t tty_frame_count;

struct x_display_info;
// The X display record of F, null when F is not on an X display.
x_display_info *frame_x_display_info(const frame *f);
// Whether a mouse button is held on DPYINFO (null: no display) and its last
// mouse frame is live.
bool gui_mouse_grabbed(x_display_info *dpyinfo);
// Recompute the mouse highlight at DPYINFO's last mouse motion, when its
// frame is live.
void gui_redo_mouse_highlight(x_display_info *dpyinfo);
// Nil means the selected frame; signals wrong-type-argument with frame-live-p / framep.
frame *decode_live_frame(lisp_object frame);
// The narrowest character width and the lowest font height of F's fonts, in
// pixels; what window-system matrices are sized by.
int frame_smallest_char_width(const frame *f);
int frame_smallest_font_height(const frame *f);
// F's horizontal and vertical resolution in dots per inch, from its display; 0 when unknown.
double FRAME_RES_X(const frame *f);
double FRAME_RES_Y(const frame *f);
// DPYINFO's horizontal (HORIZONTAL) or vertical resolution; defined with the X frame code.
double x_display_resolution(const x_display_info *dpyinfo, bool horizontal);
// The narrowest width (WIDTH) or lowest height of the fonts opened on DPYINFO, 0 before any.
int x_display_smallest_size(const x_display_info *dpyinfo, bool width);
// The resolution (x, y) of frames whose display gives none, which tests may set; 0 by default.
extern double stand_in_display_resolution[2];
struct font;
// Defined with the X frame code, which owns the output records.
// The font of window-system frame F, or null.
font *FRAME_FONT(const frame *f);
// The id of window-system frame F's fontset, -1 while it has none.
int FRAME_FONTSET(const frame *f);
// Whether window-system frame F's X window exists yet (it does not while
// the frame is being made).
bool FRAME_X_WINDOW_P(const frame *f);
// The collector's part of F's output record.
void mark_frame_output(const frame *f);
// The parameters an X frame F computes (its position, borders, windows,
// display, ...), stored into *ALISTPTR; the name of its font object (nil
// while none), and its display's name.
void x_report_frame_params(frame *f, lisp_object *alistptr);
lisp_object x_frame_font_name(frame *f);
lisp_object x_frame_display_name(frame *f);
frame *decode_any_frame(lisp_object frame);
// With F: returns when F is an X frame, else errors; without: when an X display is open.
void check_window_system(frame *f);
frame *decode_window_system_frame(lisp_object frame);
bool display_available();
// The value of PROP in F's parameter alist, nil when absent.
lisp_object get_frame_param(frame *f, lisp_object prop);
// The LEN bytes at S are F followed by one or more decimal digits.
bool frame_name_fnn_p(const char *s, intptr_t len);
// A is B's parent, grandparent and so on.
bool frame_ancestor_p(frame *a, frame *b);
kboard *FRAME_KBOARD(const frame *f);

// Creation: a new frame with no terminal and not in the frame list; a root
// window showing the current buffer and, when MINI_P, a one-line mini-window.
frame *make_frame(bool mini_p);
// A frame using MINI_WINDOW (nil: KB's default minibuffer frame's) as its minibuffer.
frame *make_frame_without_minibuffer(lisp_object mini_window, kboard *kb, lisp_object display);
frame *make_minibuffer_frame();
// The initial frame "F1" on the initial terminal; once at start-up.
frame *make_initial_frame();
// Record VALUE (0: not visible) as F's visibility, marking a shown frame for redisplay.
void make_frame_visible_1(frame *f, unsigned value);

// Parameters.
void store_in_alist(lisp_object *alistptr, lisp_object key, lisp_object value);
// Store one parameter with every check and side effect; signals before changing anything.
void store_frame_param(frame *f, lisp_object prop, lisp_object val);
void set_menu_bar_lines(frame *f, lisp_object value, lisp_object old_value);
void set_tab_bar_lines(frame *f, lisp_object value, lisp_object old_value);
// The colour name behind "unspecified-bg" / "unspecified-fg" on F's terminal; nil otherwise.
lisp_object frame_unspecified_color(frame *f, lisp_object color);
// Make `x-resource-class' a string ("Rerid" by default) and `x-resource-name' a
// name of letters, digits, - and _ only: other bytes become _ when at least
// two usable ones remain, else the name is "rerid".
void validate_x_resource_name();

// --- Selection, focus, visibility and the mouse ---
// Make FRAME (or a switch-frame event's frame) the selected frame and select
// its selected window with NORECORD; nil for a dead or tooltip frame.
lisp_object do_switch_frame(lisp_object frame, bool track, bool for_deletion, lisp_object norecord);
// select-frame with NORECORD t when FRAME is live; returns FRAME (an unwind action).
lisp_object select_frame_norecord(lisp_object frame);
// Some top-level frame other than F stays usable (visible or iconified with
// INVISIBLE; else also any frame with FORCE, or an X frame when F is not one).
bool other_frames(frame *f, bool invisible, bool force);
// (FRAME X . Y) of the mouse in cells; CALL_FUNCTION passes it through mouse-position-function.
lisp_object mouse_position(bool call_function);
// Which part of F's internal border pixel X, Y lies on: 0 none, 1..8 from the
// left edge clockwise round the corners.
int frame_internal_border_part(frame *f, int x, int y);
// Hide the pointer while typing / show it again once the mouse moved.
void frame_make_pointer_invisible(frame *f);
void frame_make_pointer_visible(frame *f);
// The pixel at the middle of cell X, Y of F, clamped to F's native size.
void mouse_cell_to_pixel(frame *f, int32_t x, int32_t y, int *pix_x, int *pix_y);

// --- Parameters on window systems (frame-params.cc) ---
// Apply ALIST ((PARAMETER . VALUE) ..., a proper list) to window-system
// frame F through its display's handlers: colours and the font first, the
// rest in reverse, then one size change, the position, `fullscreen' and the
// icon position.  DEFAULT_PARAMETER: a default given while F is made, so a
// `font' is not kept as its `font-parameter'.  Signals as the handlers do;
// what was applied before stays.
void gui_set_frame_parameters_1(frame *f, lisp_object alist, bool default_parameter);
void gui_set_frame_parameters(frame *f, lisp_object alist);
// What a fraction of the parent or monitor stands for (see frame_float).
enum frame_float_type : int { FRAME_FLOAT_WIDTH, FRAME_FLOAT_HEIGHT, FRAME_FLOAT_LEFT, FRAME_FLOAT_TOP };
// The position a `left' or `top' VALUE gives F (WHAT says which), setting
// *NEGATIVE when it counts from the right or bottom: `-', (- N), (+ N), a
// fraction (see frame_float), or an integer.  Anything else gives 0, or
// with STRICT signals as for an integer out of the 32-bit range.
int frame_position_value(frame *f, lisp_object value, frame_float_type what, bool strict, bool *negative,
                         int *parent_done, int *outer_done);
// The handlers every window system shares, called as (F, NEW, OLD).
void gui_set_autoraise(frame *f, lisp_object value, lisp_object old_value);
void gui_set_autolower(frame *f, lisp_object value, lisp_object old_value);
void gui_set_unsplittable(frame *f, lisp_object value, lisp_object old_value);
void gui_set_no_special_glyphs(frame *f, lisp_object value, lisp_object old_value);
void gui_set_border_width(frame *f, lisp_object value, lisp_object old_value);
void gui_set_visibility(frame *f, lisp_object value, lisp_object old_value);
void gui_set_left_fringe(frame *f, lisp_object value, lisp_object old_value);
void gui_set_right_fringe(frame *f, lisp_object value, lisp_object old_value);
void gui_set_right_divider_width(frame *f, lisp_object value, lisp_object old_value);
void gui_set_bottom_divider_width(frame *f, lisp_object value, lisp_object old_value);
void gui_set_vertical_scroll_bars(frame *f, lisp_object value, lisp_object old_value);
void gui_set_horizontal_scroll_bars(frame *f, lisp_object value, lisp_object old_value);
void gui_set_scroll_bar_width(frame *f, lisp_object value, lisp_object old_value);
void gui_set_scroll_bar_height(frame *f, lisp_object value, lisp_object old_value);
void gui_set_line_spacing(frame *f, lisp_object value, lisp_object old_value);
void gui_set_screen_gamma(frame *f, lisp_object value, lisp_object old_value);
// A font name, a fontset name, (FONTSET-NAME . FONT-OBJECT) or a font
// object; a value that gives no font signals and leaves the old one.
void gui_set_font(frame *f, lisp_object value, lisp_object old_value);
// A list of driver types or a string of them separated by blanks or commas.
void gui_set_font_backend(frame *f, lisp_object value, lisp_object old_value);
void gui_set_fullscreen(frame *f, lisp_object value, lisp_object old_value);
void gui_set_alpha(frame *f, lisp_object value, lisp_object old_value);
void gui_set_alpha_background(frame *f, lisp_object value, lisp_object old_value);

// --- X resources, initial geometry and monitors (frame-resources.cc) ---
// How a resource string becomes a parameter value.
enum resource_types : int {
  RESOURCE_NUMBER,
  RESOURCE_FLOAT,
  RESOURCE_BOOLEAN,
  RESOURCE_STRING,
  RESOURCE_SYMBOL,
  RESOURCE_BOOLEAN_NUMBER,
};
// The value the resource text STRING of TYPE stands for.
lisp_object gui_resource_value(lisp_object string, resource_types type);
// The resource ATTRIBUTE of class CLASS (strings), under COMPONENT and
// SUBCLASS when given (both or neither), of the program's resource name and
// class on DPYINFO: a new string, or nil.  Signals for arguments of the
// wrong type and for a COMPONENT without a SUBCLASS or the reverse.
lisp_object gui_display_get_resource(x_display_info *dpyinfo, lisp_object attribute, lisp_object class_,
                                     lisp_object component, lisp_object subclass);
// PARAM for a frame being made: from ALIST (every entry of PARAM there is
// then emptied), else `default-frame-alist', else the resource ATTRIBUTE /
// CLASS of DPYINFO (when both are given) converted by TYPE; else Qunbound.
lisp_object gui_display_get_arg(x_display_info *dpyinfo, lisp_object alist, lisp_object param,
                                const char *attribute, const char *class_, resource_types type);
// gui_display_get_arg for F's display; a value found (but nil) is stored in F.
lisp_object gui_frame_get_and_record_arg(frame *f, lisp_object alist, lisp_object param, const char *attribute,
                                         const char *class_, resource_types type);
// Look PROP up as gui_display_get_arg does (DEFLT when unbound) and apply it
// to F; returns the value applied.
lisp_object gui_default_parameter(frame *f, lisp_object alist, lisp_object prop, lisp_object deflt,
                                  const char *xprop, const char *xclass, resource_types type);
// Size, position and size hints of new window-system frame F from PARMS
// (80 x 36 cells by default); TABBAR_P and TOOLBAR_P give it the bars'
// default heights.  Returns the size-hint flags it set.  Signals for a
// malformed size before anything is applied.
int gui_figure_window_size(frame *f, lisp_object parms, bool tabbar_p, bool toolbar_p);
// The pixels the float VALUE (0.0 .. 1.0, else FALLBACK) stands for as F's
// WHAT, against its parent frame or its monitor's work area.  *PARENT_DONE
// and *OUTER_DONE start at -1 and let later calls reuse what was learned
// (1) or give up at once (0).
int frame_float(frame *f, lisp_object value, frame_float_type what, int *parent_done, int *outer_done,
                int fallback);
// One monitor as the X display code reports it.
struct monitor_rect {
  int16_t x, y;
  uint16_t width, height;
};
struct monitor_info {
  monitor_rect geom, work;
  int32_t mm_width, mm_height;
  char *name;  // xmalloc'ed, or null
};
// The monitor attribute alists of the N MONITORS, PRIMARY's first, the
// others in reverse order, those of width 0 left out; FRAMES holds each
// monitor's frames; SOURCE (may be null) names where the answer came from.
lisp_object make_monitor_attribute_list(monitor_info *monitors, int n, int primary, lisp_object frames,
                                        const char *source);
// Free the N MONITORS' names and the array.
void free_monitors(monitor_info *monitors, int n);
// The parts of the X geometry STRING found (geometry_part bits with
// FRAME_X_NEGATIVE and FRAME_Y_NEGATIVE), storing those present.  Defined
// with the X frame code, which has the parser.
int x_parse_geometry_string(const char *string, int *x, int *y, unsigned *width, unsigned *height);

// --- Size ---
// Turn a new text size of F (pixels; -1 keeps a dimension at levels 2-4) into
// a native size and apply it, or ask the window system for it.  INHIBIT 0-5
// says how hard the outer size is kept; PRETEND leaves a text terminal's own
// size alone; PARAMETER names the cause for frame_inhibit_resize and the log.
void adjust_frame_size(frame *f, int new_text_width, int new_text_height, int inhibit, bool pretend,
                       lisp_object parameter);
// An implied resize of F in the direction must keep its native size.
bool frame_inhibit_resize(frame *f, bool horizontal, lisp_object parameter);
// SIZE in pixels (times ITEM_SIZE unless PIXELWISE); signals wrong-type-argument
// or args-out-of-range outside the signed 32-bit range.
int check_frame_pixels(lisp_object size, lisp_object pixelwise, int item_size);
// Log an event in frame-size-history: ((FRAME 1 PARAMETER) . t), and
// ((FRAME 2 PARAMETER) (W1 H1 W2 H2) (EXTRA1 EXTRA2)).
void frame_size_history_plain(frame *f, lisp_object parameter);
void frame_size_history_extra(frame *f, lisp_object parameter, int width1, int height1, int width2, int height2,
                              int extra1, int extra2);

// --- Deletion ---
// Delete FRAME (nil: the selected frame; signals wrong-type-argument with
// framep) with its dependent frames; a dead frame is ignored.  FORCE nil
// refuses the last visible or iconified top-level frame, any other value but
// `noolisp' deletes that too while another top-level frame exists, and
// `noolisp' refuses nothing and runs no Lisp: the hooks are queued on
// pending_funcalls.  Signals the refusals before anything is changed.
lisp_object delete_frame(lisp_object frame, lisp_object force);
// Free FRAME's (F's) display state, as deleting it does before its terminal's
// hook; also for a frame whose creation failed before it was listed.
void release_frame(frame *f, lisp_object frame);
// Remove BUFFER from every frame's buffer list and buried-buffer list.
void frames_discard_buffer(lisp_object buffer);

void init_frame_once();
void syms_of_frame();
