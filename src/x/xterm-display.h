// The X display record and what the X modules share about it: the atom
// fields and their table, error traps and failable requests, and the
// resource database.  Only X modules include this (it includes Xlib).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/Xrender.h>

#include "font.h"
#include "keyboard.h"
#include "xdisp.h"
#include "frame.h"
#include "object.h"
#include "terminal.h"
#include "xdisp.h"
#include "xterm.h"

// ---------------------------------------------------------------------------
// Atoms.  The display record's atom fields, in their record order: four runs
// with the record's other fields between them.  Each name's field is "atom_"
// and the name in lower case with runs of other characters as one "_".

#define X_ATOM_FIELDS_RUN1(A) \
  A(atom_wm_protocols) \
  A(atom_wm_take_focus) \
  A(atom_wm_save_yourself) \
  A(atom_wm_delete_window) \
  A(atom_wm_change_state) \
  A(atom_wm_state) \
  A(atom_wm_configure_denied) \
  A(atom_wm_moved) \
  A(atom_wm_client_leader) \
  A(atom_wm_transient_for) \
  A(atom_editres) \
  A(atom_clipboard) \
  A(atom_timestamp) \
  A(atom_text) \
  A(atom_delete) \
  A(atom_compound_text) \
  A(atom_utf8_string) \
  A(atom_multiple) \
  A(atom_incr) \
  A(atom_rerid_tmp) \
  A(atom_targets) \
  A(atom_null) \
  A(atom_atom) \
  A(atom_atom_pair) \
  A(atom_clipboard_manager) \
  A(atom_rerid_server_time_prop) \
  A(atom_pixel_size) \
  A(atom_average_width) \
  A(atom_vomb_baseline_offset) \
  A(atom_vomb_relative_compose) \
  A(atom_vomb_default_ascent) \
  A(atom_done) \
  A(atom_page) \
  A(atom_rerid_scrollbar) \
  A(atom_rerid_horizontal_scrollbar) \
  A(atom_xembed) \
  A(atom_xembed_info) \
  A(atom_net_wm_cm_screen) \
  A(atom_motif_wm_hints) \
  A(atom_motif_drag_window) \
  A(atom_motif_drag_targets) \
  A(atom_motif_drag_and_drop_message) \
  A(atom_motif_drag_initiator_info) \
  A(atom_motif_drag_receiver_info) \
  A(atom_rerid_drag_atom) \
  A(atom_xmtransfer_success) \
  A(atom_xmtransfer_failure) \
  A(atom_dndprotocol) \
  A(atom_dnd_protocol) \
  A(atom_text_plain_charset_utf_8) \
  A(atom_length) \
  A(atom_file_name) \
  A(atom_character_position) \
  A(atom_line_number) \
  A(atom_column_number) \
  A(atom_owner_os) \
  A(atom_host_name) \
  A(atom_user) \
  A(atom_class) \
  A(atom_name) \
  A(atom_save_targets) \

#define X_ATOM_FIELDS_RUN2(A) \
  A(atom_net_supported) \
  A(atom_net_supporting_wm_check) \

#define X_ATOM_FIELDS_RUN3(A) \
  A(atom_net_wm_window_type) \
  A(atom_net_wm_window_type_tooltip) \
  A(atom_net_active_window) \
  A(atom_net_wm_state) \
  A(atom_net_wm_state_fullscreen) \
  A(atom_net_wm_state_maximized_horz) \
  A(atom_net_wm_state_maximized_vert) \
  A(atom_net_wm_state_sticky) \
  A(atom_net_wm_state_above) \
  A(atom_net_wm_state_below) \
  A(atom_net_wm_state_hidden) \
  A(atom_net_wm_state_skip_taskbar) \
  A(atom_net_wm_state_shaded) \
  A(atom_net_frame_extents) \
  A(atom_net_current_desktop) \
  A(atom_net_workarea) \
  A(atom_net_wm_opaque_region) \
  A(atom_net_wm_ping) \
  A(atom_net_wm_sync_request) \
  A(atom_net_wm_sync_request_counter) \
  A(atom_net_wm_sync_fences) \
  A(atom_net_wm_frame_drawn) \
  A(atom_net_wm_frame_timings) \
  A(atom_net_wm_user_time) \
  A(atom_net_wm_user_time_window) \
  A(atom_net_client_list_stacking) \
  A(atom_net_wm_pid) \
  A(atom_net_wm_bypass_compositor) \
  A(atom_xsettings_screen) \
  A(atom_xsettings_settings) \
  A(atom_manager) \

#define X_ATOM_FIELDS_RUN4(A) \
  A(atom_net_wm_name) \
  A(atom_net_wm_icon_name) \
  A(atom_net_wm_window_opacity) \
  A(atom_sm_client_id) \
  A(atom_xdndaware) \
  A(atom_xdndselection) \
  A(atom_xdndtypelist) \
  A(atom_xdndactioncopy) \
  A(atom_xdndactionmove) \
  A(atom_xdndactionlink) \
  A(atom_xdndactionask) \
  A(atom_xdndactionprivate) \
  A(atom_xdndactionlist) \
  A(atom_xdndactiondescription) \
  A(atom_xdndproxy) \
  A(atom_xdndenter) \
  A(atom_xdndposition) \
  A(atom_xdndstatus) \
  A(atom_xdndleave) \
  A(atom_xdnddrop) \
  A(atom_xdndfinished) \
  A(atom_xdnddirectsave0) \
  A(atom_xdndactiondirectsave) \
  A(atom_text_plain) \
  A(atom_meta) \
  A(atom_super) \
  A(atom_hyper) \
  A(atom_shiftlock) \
  A(atom_alt) \

// The atoms every display interns when it is opened, in the order of the
// interning request: a name and the offset of its field in x_display_info.
struct x_atom_ref {
  const char *name;
  size_t offset;
};
constexpr int X_ATOM_REF_COUNT = 121;
extern const x_atom_ref x_atom_refs[X_ATOM_REF_COUNT];

// ---------------------------------------------------------------------------
// Error traps and failable requests.

// One pushed trap: the text of the latest error of its display's requests
// made since it was pushed.
struct x_error_trap {
  char *message;  // owned; null while no error was caught
  Display *display;
  void (*handler)(Display *, XErrorEvent *, char *, void *);
  void *handler_data;
  x_error_trap *next;
  unsigned long first_request;
};

// A range of request serials whose errors are dropped; END is 0 while open.
struct failable_request {
  unsigned long start, end;
  uint32_t selection_serial;
};
constexpr int N_FAILABLE_REQUESTS = 128;

// ---------------------------------------------------------------------------
// The display record.

#define X_ATOM_FIELD(f) Atom f;

struct bitmap_record;  // image.h

struct color_name_cache_entry;
struct redisplay_interface;
struct terminal;

// What the program selects on each root window: managers and settings
// daemons come and go, and the root's properties say which are there.
constexpr long x_root_event_mask = StructureNotifyMask | PropertyChangeMask;

// One open X connection, allocated zeroed when it opens.  Fields of later
// work sit where their comments say.
struct x_display_info {
  // First, so that the font code reaches them through the terminal's
  // display record; the cache is the name element, (NAME . CACHES).
  font_display_info fonts;
  x_display_info *next;
  terminal *terminal_;
  Display *display;
  int connection;  // -1 once deleted
  int reference_count;
  bool untrusted;
  Screen *screen;
  double dpi_x, dpi_y;
  Visual *visual;
  XVisualInfo visual_info;
  XRenderPictFormat *render_format;
  Colormap colormap;
  int n_planes;
  ptrdiff_t icon_bitmap_id;
  Window root_window;
  Window client_leader_window;
  Cursor v_scroll_bar_cursor, h_scroll_bar_cursor;
  Cursor invisible_cursor;
  bool xfixes_pointer_blanking;
  XrmDatabase resource_db;
  GC scratch_cursor_gc;
  mouse_highlight_info mouse_highlight;
  int serial;
  char *id_name;
  bitmap_record *bitmaps;
  ptrdiff_t bitmaps_size, bitmaps_last;
  int meta_mod_mask, shift_lock_mask, alt_mod_mask, super_mod_mask, hyper_mod_mask;
  X_ATOM_FIELDS_RUN1(X_ATOM_FIELD)
  Pixmap gray;
  XIM xim;
  XIMStyles *xim_styles;
  XIMStyle preferred_xim_style;
  lisp_object xim_coding;
  bool use_xim;
  color_name_cache_entry **color_names;
  int *color_names_length;
  int color_names_size;
  XColor *color_cells;
  int ncolor_cells;
  int red_bits, blue_bits, green_bits, alpha_bits, red_offset, blue_offset, green_offset, alpha_offset;
  unsigned long alpha_mask;
  Atom *dnd_atoms;
  ptrdiff_t dnd_atoms_size, dnd_atoms_length;
  // Made by the drag code; its name is kept beside it.
  Atom motif_drag_atom;
  char motif_drag_atom_name[sizeof "_RERID_ATOM_" + 20];
  Time motif_drag_atom_time;  // when it was claimed (by motif_drag_atom_owner)
  Window motif_drag_window;   // the display's Motif drag window, 0 until known
  X_ATOM_FIELDS_RUN2(X_ATOM_FIELD)
  // What the window manager supports: its _NET_SUPPORTING_WM_CHECK window
  // (None while unknown) and the root's _NET_SUPPORTED then (XFree'd).
  Window net_supported_window;
  // While a frame is being made (frames_being_made > 0): the root had no
  // _NET_SUPPORTING_WM_CHECK when last read.  A PropertyNotify on the root,
  // a reparenting or the end of the creation clears it.
  int frames_being_made;
  bool wm_check_absent;
  Atom *net_supported_atoms;
  int nr_net_supported_atoms;
  X_ATOM_FIELDS_RUN3(X_ATOM_FIELD)
  Window xsettings_window;
  X_ATOM_FIELDS_RUN4(X_ATOM_FIELD)
  XModifierKeymap *modmap;
  XExtCodes *ext_codes;
  bool supports_xdbe, supports_xkb;
  int xkb_event_type;
  XkbDescPtr xkb_desc;
  bool xrender_supported;
  int xrender_major, xrender_minor;
  bool xfixes_supported;
  int xfixes_major, xfixes_minor, xfixes_event_base;
  bool xsync_supported;
  int xsync_major, xsync_minor;
  bool xinerama_supported;
  lisp_object *protected_windows;
  int n_protected_windows, protected_windows_max;
  int screen_width, screen_height;
  int wm_type;  // how the window manager places moved windows: an x_wm_type
  // Pointer shapes whose font cursors were once made without error here:
  // making them again needs no wait for the server.
  unsigned checked_cursor_shapes[16];
  int n_checked_cursor_shapes;
  failable_request failable_requests[N_FAILABLE_REQUESTS];
  failable_request *next_failable_request;  // the first free entry
  // The one watched range of requests (x_watch_next_requests): its first and
  // last serials (0 while open), whether an answer is still owed to its
  // watcher, and whether one of them failed.
  unsigned long watched_start, watched_end;
  bool watched_request_pending, watched_request_failed;
  struct monitored_selection {
    Atom name;
    Window owner;
  } *monitored_selections;
  Window selection_tracking_window;
  int n_monitored_selections;
  KeySym quit_keysym;  // 0: the default
  Time quit_keysym_time;  // server time of the last press of it, 0: none yet
  // The mouse as the input code last saw it: bit N of GRABBED while button N
  // is held, the frame of the last press, and that of the last motion.
  int grabbed;
  frame *last_mouse_frame;
  frame *last_mouse_motion_frame;
  int last_mouse_motion_x, last_mouse_motion_y;
  // The last motion or crossing: its time and whether a client sent it; the
  // bar being dragged (nil when none); the glyph rectangle of
  // last_mouse_glyph_frame last seen under the pointer.
  Time last_mouse_movement_time;
  bool last_mouse_movement_send_event;
  lisp_object last_mouse_scroll_bar;
  mouse_rectangle last_mouse_glyph;
  // The time of the last user interaction, and how the server's clock
  // relates to ours: within 500 ms (monotonic), else the offset in µs.
  Time last_user_time;
  Time pending_dnd_time;  // the time of the last emulated drop, 0 when none
  bool server_time_monotonic;
  int64_t server_time_offset;
  // Frames the event code routes to or acts on later; a deleted frame is
  // cleared from each.
  frame *motif_drag_atom_owner;
  frame *input_focus_frame, *focus_event_frame, *highlight_frame;
  frame *pending_autoraise_frame, *last_mouse_glyph_frame;
};

// What a display's window manager does with a frame moved to a position: not
// yet learned, shifts it by a constant amount (learned per frame), or puts
// it exactly there.
enum x_wm_type : int { X_WMTYPE_UNKNOWN, X_WMTYPE_OFFSETTING, X_WMTYPE_EXACT };

// Every open display, newest first.
extern x_display_info *x_display_list;
// The record of DPY, or null when it is not one of ours.
x_display_info *x_display_info_for_display(Display *dpy);

// ---------------------------------------------------------------------------
// X frames' output record and what drawing needs of it.

// The display record of F, a frame on an X terminal.
inline x_display_info *FRAME_DISPLAY_INFO(const frame *f) {
  return static_cast<x_display_info *>(f->terminal_->display_info);
}
inline Display *FRAME_X_DISPLAY(const frame *f) { return FRAME_DISPLAY_INFO(f)->display; }

// What an X frame holds of the server and of the toolkit, allocated zeroed
// with the frame (x_make_frame_output) and freed by x_destroy_window.
struct x_frame_output {
  int menu_bar_height;  // the menu-bar widget's height and border, 0 without one
  Pixmap border_tile;   // 2x2 grey stipple
  GC normal_gc, reverse_gc, cursor_gc;
  Window window_desc;    // the frame's X window: the frame widget's
  Drawable draw_desc;    // the back buffer when double-buffered, else the window
  Picture picture;       // the XRender picture of draw_desc; None until made
  Window icon_window;    // never made here; destroyed with the frame when set
  Window parent_window;  // what the outer window is a child of
  Widget shell_widget;   // the application shell, whose window is the outer one; or null
  Widget pane_widget, frame_widget, menu_bar_widget;
  Window user_time_window;
  long icon_bitmap;  // -1: none
  lisp_object font;  // the frame's default font object, nil while none
  int baseline_offset;
  int fontset;  // -1: none
  unsigned long cursor_pixel, border_pixel, mouse_pixel, cursor_foreground_pixel;
  // -1 each: the toolkit's defaults.
  unsigned long scroll_bar_foreground_pixel, scroll_bar_background_pixel;
  unsigned long scroll_bar_top_shadow_pixel, scroll_bar_bottom_shadow_pixel;
  Cursor text_cursor, nontext_cursor, modeline_cursor, hand_cursor, hourglass_cursor;
  Cursor horizontal_drag_cursor, vertical_drag_cursor;
  Cursor current_cursor;  // last defined on the window; not owned
  Cursor left_edge_cursor, top_left_corner_cursor, top_edge_cursor, top_right_corner_cursor;
  Cursor right_edge_cursor, bottom_right_corner_cursor, bottom_edge_cursor, bottom_left_corner_cursor;
  Window hourglass_window;
  XWMHints wm_hints;
  x_display_info *display_info;
  void *pending_menu_event;  // malloc'ed, freed with the record
  int menu_bar_id;
  bool update_complete : 1;
  bool need_buffer_flip : 1;  // the back buffer holds drawing not yet shown
  bool alpha_identical : 1;
  bool wait_for_wm : 1;
  bool has_been_visible : 1;
  bool asked_for_visible : 1;
  bool explicit_parent : 1;
  bool hourglass_shown : 1;
  XIC input_context;
  long input_style;
  XFontSet input_fontset;
  XID basic_frame_counter, extended_frame_counter;  // XSync counters, 0 when none
  int64_t pending_basic_counter_value, current_extended_counter_value, pending_extended_counter_value;
  bool use_frame_synchronization : 1;
  bool frame_drawn_timed_out : 1;
  bool waiting_for_frame_drawn : 1;
  bool extended_value_pending : 1;
  bool basic_value_pending : 1;
  int64_t frame_start_time, last_frame_duration;  // microseconds
  GC black_relief_gc, white_relief_gc;
  unsigned long black_relief_pixel, white_relief_pixel;  // -1: none
  unsigned long relief_background;
  int focus_state;
  int wm_move_offset_y, wm_move_offset_x;
  char *preedit_text;  // malloc'ed or null
  long preedit_length;
  bool preedit_active;
  int preedit_caret;
  bool root_offset_known;
  int root_offset_x, root_offset_y;
  // While the frame is being made: its new outer window has neither
  // _NET_FRAME_EXTENTS (so no decorations around it) nor _NET_WM_STATE; a
  // PropertyNotify of either makes it unknown again.
  bool frame_extents_known;
  bool wm_state_known_absent;
  int visibility_state;  // the last X visibility state; VisibilityFullyObscured at first
  // Kept with the frame for the toolkit: the shell's name and its geometry resource.
  char *shell_name;
  char *shell_position;
};
inline x_frame_output *FRAME_X_OUTPUT(const frame *f) { return static_cast<x_frame_output *>(f->output_data); }
// A new output record for a frame of DPYINFO with the initial values of a frame being made.
x_frame_output *x_make_frame_output(x_display_info *dpyinfo);
// Note that F's back buffer must be shown; nothing when F draws to its window.
void x_mark_frame_dirty(frame *f);

// ---------------------------------------------------------------------------
// Drawing primitives (xterm-draw.cc).  Each marks F's back buffer dirty when
// it draws on it; translucent backgrounds go through XRender.

// The clip rectangles last set on a GC through x_set_clip_rectangles, kept
// on the GC's extension list so that XRender can clip as the GC does.
struct x_gc_ext_data {
  int n_clip_rectangles;  // 0 after a reset
  XRectangle clip_rectangles[2];
};

// Clip GC to the N (at most 2) RECTANGLES and remember them with GC.
void x_set_clip_rectangles(frame *f, GC gc, XRectangle *rectangles, int n);
// Remove GC's clip; its record, when it has one, holds no rectangle.
void x_reset_clip_rectangles(frame *f, GC gc);
// GC's clip record; made empty when it has none and CREATE_P, else null.
x_gc_ext_data *x_gc_get_ext_data(frame *f, GC gc, bool create_p);
// Make F's XRender picture when it has none and the display has a picture
// format; it may still be None afterwards.
void x_xr_ensure_picture(frame *f);
// Clip F's picture to the rectangles recorded with GC (none: unclipped).
void x_xr_apply_ext_clip(frame *f, GC gc);
// Remove the clip of F's picture.
void x_xr_reset_ext_clip(frame *f);
// GC's foreground (background) as an XRender colour in *COLOR, with alpha
// and premultiplied by F's `alpha-background' when APPLY_ALPHA_BACKGROUND.
void x_xrender_color_from_gc_foreground(frame *f, GC gc, XRenderColor *color, bool apply_alpha_background);
void x_xrender_color_from_gc_background(frame *f, GC gc, XRenderColor *color, bool apply_alpha_background);
// Fill a rectangle with GC's foreground (its stipple too); translucent when
// RESPECT_ALPHA_BACKGROUND and F's background is.
void x_fill_rectangle(frame *f, GC gc, int x, int y, int width, int height, bool respect_alpha_background);
// Fill a rectangle with GC's background, translucent as above.
void x_clear_rectangle(frame *f, GC gc, int x, int y, int width, int height, bool respect_alpha_background);
// Paint an area of F with F's background.
void x_clear_area(frame *f, int x, int y, int width, int height);
// Paint the pixel X, Y with GC's background.
void x_clear_point(frame *f, GC gc, int x, int y, bool respect_alpha_background);
// Outline WIDTH + 1 by HEIGHT + 1 pixels at X, Y with GC.
void x_draw_rectangle(frame *f, GC gc, int x, int y, int width, int height);
// Fill the triangle of three absolute points with GC.
void x_fill_triangle(frame *f, GC gc, XPoint point1, XPoint point2, XPoint point3);
// Whether X, Y lies inside one of the NRECTS RECTS (right and bottom edges excluded).
bool x_inside_rect_p(XRectangle *rects, int nrects, int x, int y);
// Let the font drivers drop their XRender surfaces of F, and free F's
// picture when F is double-buffered.
void x_drop_xrender_surfaces(frame *f);
// Free PIXMAP of F's display (the X terminal's free_pixmap_hook).
void x_free_pixmap(frame *f, unsigned long pixmap);

// ---------------------------------------------------------------------------
// Updates, buffer flips, flushing and frame synchronisation (xterm-update.cc).

// The terminal's update_begin, update_end, frame_up_to_date and
// buffer_flipping_unblocked hooks.
void x_update_begin(frame *f);
void x_update_end(frame *f);
void XTframe_up_to_date(frame *f);
void XTbuffer_flipping_unblocked_hook(frame *f);
// The redisplay interface's flush: show a dirty back buffer, mark F
// complete and flush; nothing while redisplay is inhibited (tooltips aside).
void x_flip_and_flush(frame *f);
// Swap F's back buffer to its window, in step with the compositor.
void show_back_buffer(frame *f);
// Show F's back buffer on input when F is complete and dirty.
void x_flush_dirty_back_buffer_on(frame *f);
// Flush F's display (null F: every display); nothing while redisplay is inhibited.
void x_flush(frame *f);
// Start and finish a drawn frame on F's extended sync counter.
void x_sync_update_begin(frame *f);
void x_sync_update_finish(frame *f);
// Wait up to a second for the compositor to report F's last frame drawn.
void x_sync_wait_for_frame_drawn_event(frame *f);
// Note the drawing time of F's last frame from the frame-drawn message EVENT.
void x_sync_note_frame_times(x_display_info *dpyinfo, frame *f, const XEvent *event);
// The monotonic clock in microseconds (the real-time clock when it fails); 0 when neither works.
int64_t x_sync_current_monotonic_time();
// Take the first event of DPY that PREDICATE accepts into *EVENT, waiting up
// to TIMEOUT; true when it timed out.
bool x_if_event(Display *dpy, XEvent *event, Bool (*predicate)(Display *, XEvent *, XPointer), XPointer arg,
                struct timespec timeout);

// ---------------------------------------------------------------------------
// Glyph strings (xterm-glyphs.cc).  Draw S as the engine hands it over:
// backgrounds, foreground, decorations and the neighbours' overhangs.
void x_draw_glyph_string(glyph_string *s);
// S's left and right overhang from its font's ink.
void x_compute_glyph_string_overhangs(glyph_string *s);
// S's GC and stippled flag for its highlight; mouse-face text's GC.
void x_set_glyph_string_gc(glyph_string *s);
void x_set_mouse_face_gc(glyph_string *s);
// Clip S's GC to the engine's clip rectangles of S; DST's to SRC's box.
void x_set_glyph_string_clipping(glyph_string *s);
void x_set_glyph_string_clipping_exactly(glyph_string *src, glyph_string *dst);
// S's background where the text will not draw it itself (FORCE_P: always);
// an arbitrary rectangle in S's background.
void x_draw_glyph_string_background(glyph_string *s, bool force_p);
void x_draw_glyph_string_bg_rect(glyph_string *s, int x, int y, int w, int h);
// The foregrounds of character and composition strings; a stretch.
void x_draw_glyph_string_foreground(glyph_string *s);
void x_draw_composite_glyph_string_foreground(glyph_string *s);
void x_draw_stretch_glyph_string(glyph_string *s);
// A wavy underline under S, DECORATION_WIDTH wide; the wave's length,
// height and line thickness at the resolution DPI_X by DPI_Y.
void x_draw_underwave(glyph_string *s, int decoration_width);
void x_underwave_metrics(double dpi_x, double dpi_y, int *length, int *height, int *thickness);
// An underline of face KIND (single, double, dots, dashes) POSITION below
// S's baseline; any other KIND aborts.
void x_fill_underline(frame *f, glyph_string *s, int kind, int position, int width, int thickness);

// ---------------------------------------------------------------------------
// Boxes, reliefs and image glyphs (xterm-relief.cc).

// Draw the box of S's face around S: a line in the box colour or a relief.
void x_draw_glyph_string_box(glyph_string *s);
// Draw S, whose first glyph is an image: its background where the image
// leaves any, the image through its mask, the cursor outline and its relief.
void x_draw_image_glyph_string(glyph_string *s);
// Draw a relief between the inclusive corners LEFT_X, TOP_Y and RIGHT_X,
// BOTTOM_Y of F: HWIDTH pixels high at the top and bottom, VWIDTH wide at
// the sides, raised (light above and left) or sunken; only the sides whose
// flags are set, clipped to CLIP_RECT.  F's relief GCs must be set up.
void x_draw_relief_rect(frame *f, int left_x, int top_y, int right_x, int bottom_y, int hwidth, int vwidth,
                        bool raised_p, bool top_p, bool bot_p, bool left_p, bool right_p, XRectangle *clip_rect);
// Make F's two relief GCs carry the light and dark shadows of the
// background under S; nothing when they already do.
void x_setup_relief_colors(glyph_string *s);
// Set up the relief GC *GC of F, whose allocated colour is *PIXEL (-1: none),
// with the colour FACTOR and DELTA derive from F's relief background, or
// DEFAULT_PIXEL when none can be had.
void x_setup_relief_color(frame *f, GC *gc, unsigned long *pixel, double factor, int delta,
                          unsigned long default_pixel);
// Put the SRC_X, SRC_Y, WIDTH x HEIGHT part of S's image at DST_X, DST_Y of
// DEST: composited through DESTINATION (None: a picture made for DEST) when
// the image has a picture, else copied with S's GC.
void x_composite_image(glyph_string *s, Drawable dest, XID destination, int src_x, int src_y, int dst_x,
                       int dst_y, int width, int height);

// ---------------------------------------------------------------------------
// The event loop and its mouse and focus branches.

struct terminal;
struct window;

// What one event's handling builds up; handle_one_xevent finishes it.
struct x_event_handling {
  input_event inev;  // the pending input event; kind 0: none
  int finish;        // the finish code (0, 1, 2)
  int do_help;       // > 0: make a help event afterwards; < 0: clear the help echo
  frame *f;          // the handler's frame, for the help event (may be null)
  input_event *hold_quit;
};

// Event loop and window lookups (xterm-events.cc).

// The frame of DPYINFO whose hourglass window, frame widget's window (a
// tooltip's plain window) or icon window is WDESC; null for none or None.
frame *x_window_to_frame(x_display_info *dpyinfo, Window wdesc);
// The same over every window of a frame: shell, pane, frame widget, menu
// bar and its pop-ups, hourglass; a widgetless frame's plain window.
frame *x_any_window_to_frame(x_display_info *dpyinfo, Window wdesc);
// The frame whose outer window (the shell's, else its plain window) is WDESC.
frame *x_top_window_to_frame(x_display_info *dpyinfo, Window wdesc);
// The tooltip frame of DPYINFO whose window is WDESC; *UNRELATED (when
// given) is set to false: other clients' tooltips are not recognised.
frame *x_tooltip_window_to_frame(x_display_info *dpyinfo, Window wdesc, bool *unrelated);

// Input methods (xterm-xim.cc).
// Whether the input method consumed EVENT, read from DPYINFO; the event's
// frame's window is the filter's, None for other windows.
bool x_filter_event(x_display_info *dpyinfo, XEvent *event);
// The X frame whose input context is XIC, or null.
frame *x_xic_to_frame(XIC xic);
// A font set for F's input context: the one of the first other frame of
// its display when that has one, else the first of the names by F's font
// size, the candidate sizes nearest it, and the last resort; or null.
XFontSet xic_create_xfontset(frame *f);
// Give up F's font set, freeing it when no other frame of its display uses it.
void xic_free_xfontset(frame *f);
// The candidate font-set pixel sizes tried after PIXEL_SIZE itself, nearest
// first (a tie goes to the larger), into SIZES (room for 11); their count.
int xic_fontset_size_order(int pixel_size, int *sizes);
// The TEXT of BYTES internal bytes in the input method's coding, as a new
// NUL-terminated buffer from malloc, *LENGTH bytes long, of *CHARS
// characters; null when it cannot be encoded.
char *x_encode_xim_text(x_display_info *dpyinfo, const char *text, ptrdiff_t bytes, ptrdiff_t *length,
                        ptrdiff_t *chars);
// The callbacks an input context is given.  Pre-editing starts (no length
// limit: -1), ends with a pre-edit event of nil, changes its text or moves
// its caret, each change queued as a pre-edit event with the whole text;
// a malformed change ends it without an event.
int xic_preedit_start_callback(XIC xic, XPointer client_data, XPointer call_data);
void xic_preedit_done_callback(XIC xic, XPointer client_data, XPointer call_data);
void xic_preedit_draw_callback(XIC xic, XPointer client_data, XIMPreeditDrawCallbackStruct *data);
void xic_preedit_caret_callback(XIC xic, XPointer client_data, XIMPreeditCaretCallbackStruct *data);
// The text around point the input method asks for, in a new reply record
// and string (both from malloc); an empty string when it cannot be had.
void xic_string_conversion_callback(XIC xic, XPointer client_data, XIMStringConversionCallbackStruct *data);

// Whether the EWMH window manager of DPYINFO lists WANT_ATOM in _NET_SUPPORTED.
bool x_wm_supports_1(x_display_info *dpyinfo, Atom want_atom);

// The window-state branches of the handler (xterm-state.cc): exposure,
// mapping, visibility, reparenting, configuration, window-manager
// properties and client messages for EVENT on DPYINFO (ANY: the frame of
// its window, or null), filling H.  True when the event is done (kept from
// the toolkit), false when the toolkit gets it too.  A ConfigureNotify may
// be replaced in place by a later one of the same window and size.
bool x_handle_window_state_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h);
// Registration: the symbols of the window-state branches.
void syms_of_xterm_state();

// The Lisp window of the first scroll bar waiting for its callback's
// message, no longer protected; nil when none.
lisp_object x_unprotect_window_for_callback(x_display_info *dpyinfo);

// The X terminals' read_socket hook: handle every pending event of T's
// display; returns the number of input events queued.
int XTread_socket(terminal *t, input_event *hold_quit);
// Handle EVENT read from DPYINFO with input blocked (aborts otherwise);
// *FINISH gets 0, 1 (stop reading) or 2 (kept from the toolkit).  Returns
// the number of input events queued.
int handle_one_xevent(x_display_info *dpyinfo, const XEvent *event, int *finish, input_event *hold_quit);
// Handle EVENT of DISPLAY for a loop that reads events itself; the finish
// code, 0 for a display that is not ours.
int x_dispatch_event(XEvent *event, Display *display);
// Wait until the event loop sees an event of EVENT_TYPE for F, at most
// `x-wait-for-event-timeout' seconds (not a float: no wait).
void x_wait_for_event(frame *f, int event_type);
// The keep-alive walk no longer visits DPYINFO, which is being deleted.
void x_forget_noop_display(x_display_info *dpyinfo);

// Keyboard (xterm-keyboard.cc).

// Recompute DPYINFO's five modifier masks from its Xkb map or core mapping.
void x_find_modifier_meanings(x_display_info *dpyinfo);
// The masks from a core keyboard mapping: SYMS holds SYMS_PER_CODE keysyms
// for each keycode from MIN_CODE to MAX_CODE, null when it could not be read
// (then Meta is Mod1 and Super Mod2).  MODMAP is only read.
void x_modifier_meanings_from_core_map(x_display_info *dpyinfo, const KeySym *syms, int min_code, int max_code,
                                       int syms_per_code, const XModifierKeymap *modmap);
// Editor modifier bits for the X modifier STATE, and back.
int x_x_to_rerid_modifiers(x_display_info *dpyinfo, int state);
int x_rerid_to_x_modifiers(x_display_info *dpyinfo, intmax_t modifiers);
// (HYPER SUPER ALT SHIFT-LOCK META) masks as fixnums, computed first when
// the display has no keyboard description yet.
lisp_object x_get_keyboard_modifiers(x_display_info *dpyinfo);
// The KeyPress branch: turn EVENT into at most one key event in H for the
// frame ANY; true when the key is kept from the toolkit.
bool x_handle_key_press(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h);
// MappingNotify and the Xkb keyboard notifications.
void x_handle_mapping_notify(x_display_info *dpyinfo, const XEvent *event);
void x_handle_xkb_event(x_display_info *dpyinfo, const XEvent *event);
// Free what the last key translation took from the heap.
void x_release_key_buffer();

// --- Toolkit scroll bars (xterm-scrollbar.cc) ---
struct atimer;
// A window's bar: a pseudovector whose three Lisp slots the collector
// follows (the window and the links of the frame's live or condemned list),
// then the widget's window and what was last given to the widget.
struct scroll_bar {
  vectorlike_header header;
  lisp_object window, next, prev;
  Window x_window;
  int top, left, width, height;  // frame pixels; height as computed, the widget got at least 1
  int start, end;                // the thumb in pixels
  int dragging;                  // -1, or the position of the last jump
  int last_seen_part;            // the part of the last callback
  int whole;                     // horizontal bars: the whole last set
  bool horizontal;
};
inline scroll_bar *XSCROLL_BAR(lisp_object x) { return reinterpret_cast<scroll_bar *>(XVECTORLIKE(x)); }
inline lisp_object make_lisp_scroll_bar(const scroll_bar *bar) { return make_lisp_ptr(bar, Lisp_Vectorlike); }
// The window of the bar under interaction, nil when none; whether a bar
// is being used (the toolkit timers then run).
extern lisp_object window_being_scrolled;
extern bool toolkit_scroll_bar_interaction;
// The bar (live or condemned, on any X frame of DISPLAY) whose X window
// WINDOW_ID is, of KIND 0 vertical, 1 horizontal or 2 either; null when none.
scroll_bar *x_window_to_scroll_bar(Display *display, Window window_id, int type);
// A new bar of W at the head of its frame's live list, its widget placed, mapped and lowered.
scroll_bar *x_scroll_bar_create(window *w, int top, int left, int width, int height, bool horizontal);
// Destroy BAR's widget and clear its window's slot of that kind.
void x_scroll_bar_remove(scroll_bar *bar);
// The X terminals' scroll-bar hooks: place W's bar and its thumb for
// PORTION of WHOLE at POSITION; the condemn, redeem and judge protocol.
void XTset_vertical_scroll_bar(window *w, int portion, int whole, int position);
void XTset_horizontal_scroll_bar(window *w, int portion, int whole, int position);
void XTcondemn_scroll_bars(frame *f);
void XTredeem_scroll_bar(window *w);
void XTjudge_scroll_bars(frame *f);
// The part a scroll callback's pixel DISTANCE on a bar of SIZE pixels
// reports; ARROWS: the widget scrolls by arrows near its ends.
int x_scroll_bar_scroll_part(int distance, int size, bool arrows, bool horizontal);
// Queue WINDOW on its display and send the scroll-bar message for PART,
// PORTION and WHOLE to its frame; dropped when 255 are in flight.
void x_send_scroll_bar_event(lisp_object window, int part, int portion, int whole, bool horizontal);
// The oldest window of a scroll-bar message in flight, taken off the
// queue; nil when none.
lisp_object x_unprotect_window_for_callback(x_display_info *dpyinfo);
// Run the toolkit's due timers in 0.1 s unless already arranged, and the
// timer callback doing it while a bar or a pop-up is in use.
void x_activate_timeout_atimer();
void x_process_timeouts(atimer *timer);
// The mouse-position answer while the display's last_mouse_scroll_bar
// (of *FP's display) is dragged: the frame, the bar's window, the part and
// the position along and the range of the bar.
void x_scroll_bar_report_motion(frame **fp, lisp_object *bar_window, int *part, lisp_object *x, lisp_object *y,
                                uint64_t *timestamp);
void x_horizontal_scroll_bar_report_motion(frame **fp, lisp_object *bar_window, int *part, lisp_object *x,
                                           lisp_object *y, uint64_t *timestamp);

// The event loop's state the mouse and focus branches share (xterm-events.cc,
// xterm-keyboard.cc, xterm-mouse.cc).
extern bool any_help_event_p;
extern XComposeStatus compose_status;
extern lisp_object last_mouse_window;
extern Time ignore_next_mouse_click_timeout;
extern x_display_info *mouse_click_timeout_display;

// --- The mouse (xterm-mouse.cc) ---
// The dispatch branches of ButtonPress/ButtonRelease, MotionNotify and
// EnterNotify/LeaveNotify for EVENT on DPYINFO (ANY: the frame of its
// window, or null); they fill H.  True when the event is done (kept from the
// toolkit), false when the toolkit gets it too.
bool x_handle_button_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h);
bool x_handle_motion_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h);
bool x_handle_crossing_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h);
// The frame pointer events of WDESC go to: the grab frame while a button is
// held, else WDESC's frame unless a tooltip; null when none.
frame *mouse_or_wdesc_frame(x_display_info *dpyinfo, Window wdesc);
// Fill *RESULT with the click (or wheel) event of EVENT on F; NO_WHEEL
// ignores `mouse-wheel-buttons'.  Returns nil.
lisp_object x_construct_mouse_click(input_event *result, const XButtonEvent *event, frame *f, bool no_wheel);
// Record pointer motion EVENT (a MotionNotify or a crossing) on F; true
// when it must be reported as movement.
bool x_note_mouse_movement(frame *f, const XEvent *event, lisp_object device);
// The X terminals' mouse_position hook.
void XTmouse_position(frame **fp, int insist, lisp_object *bar_window, int *part, lisp_object *x, lisp_object *y,
                      uint64_t *timestamp);
// Root coordinates to F's window, through F's root-offset cache; 0, 0 when
// the server cannot translate.
void x_translate_coordinates(frame *f, int root_x, int root_y, int *x_out, int *y_out);
// F's window coordinates to root coordinates.
void x_translate_coordinates_to_root(frame *f, int x, int y, int *x_out, int *y_out);
// (X Y nil) from F's cache when DEST_WINDOW is None and the cache is valid, else nil.
lisp_object x_handle_translate_coordinates(frame *f, lisp_object dest_window, int source_x, int source_y);
// XQueryPointer on DPY.
Bool x_query_pointer(Display *dpy, Window w, Window *root_return, Window *child_return, int *root_x_return,
                     int *root_y_return, int *win_x_return, int *win_y_return, unsigned int *mask_return);
// The terminals' toolkit_position hook: whether frame pixel X, Y of F lies
// on its toolkit menu bar (no toolkit tool bar exists).
void x_toolkit_position(frame *f, int x, int y, bool *menu_bar_p, bool *tool_bar_p);
// A Control-click EVENT on a toolkit scroll bar of Lisp window WINDOW as
// input event *IE: LENGTH the bar's length along its axis, its handle from
// START to END.
void x_scroll_bar_click(const XButtonEvent *event, lisp_object window, int length, int start, int end,
                        bool horizontal, x_display_info *dpyinfo, input_event *ie);


// --- Focus and user time (xterm-focus.cc) ---
bool x_handle_focus_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h);
// Interpret crossing, focus or XEMBED EVENT for F (nothing when F is null).
void x_detect_focus_change(x_display_info *dpyinfo, frame *f, const XEvent *event, input_event *bufp);
// A focus-in (FocusIn) or focus-out (FocusOut) TYPE of kind STATE (1
// implicit, 2 explicit) for F.
void x_focus_changed(int type, int state, x_display_info *dpyinfo, frame *f, input_event *bufp);
// Make F (or null) DPYINFO's focus frame.
void x_new_focus_frame(x_display_info *dpyinfo, frame *f);
// Redraw the border of the frame that is drawn as focused.
void x_frame_rehighlight(x_display_info *dpyinfo);
// The terminals' hooks: rehighlight F's display, its focus frame or nil,
// and give F the focus.
void XTframe_rehighlight(frame *f);
lisp_object x_get_focus_frame(frame *f);
void x_focus_frame(frame *f, bool noactivate);
// XSetInputFocus of WINDOW at TIME, its errors ignored.
void x_set_input_focus(x_display_info *dpyinfo, Window window, Time time);
// Record TIME as the last user time; a synthetic (SEND_EVENT) time only
// moves it forward; SET_PROPERTY updates the focus frame's user-time property.
void x_display_set_last_user_time(x_display_info *dpyinfo, Time time, bool send_event, bool set_property);
void x_set_last_user_time_from_lisp(x_display_info *dpyinfo, Time time);
// The server's current time, waited for when its clock is not ours.
Time x_get_server_time(frame *f);
// XIfEvent predicate: the PropertyNotify of window ARG[0] and atom ARG[1].
Bool server_timestamp_predicate(Display *display, XEvent *xevent, XPointer arg);

// ---------------------------------------------------------------------------
// Window-manager services (xterm-ewmh.cc).  The others are in xterm.h.

// Whether F's (DPYINFO's) window manager lists WANT_ATOM in _NET_SUPPORTED;
// never with `x-no-window-manager' or an untrusted connection.  The list is
// read again when the manager's check window changes.
bool x_wm_supports(frame *f, Atom want_atom);
bool x_wm_supports_1(x_display_info *dpyinfo, Atom want_atom);
// The window the root's _NET_SUPPORTING_WM_CHECK names, or None.
Window x_get_wm_check_window(x_display_info *dpyinfo);
// Whether WINDOW exists; selects its structure notifications.
bool x_special_window_exists_p(x_display_info *dpyinfo, Window window);
// A new 1x1 override-redirect input-only child of PARENT_WINDOW, off its corner.
Window x_create_special_window(x_display_info *dpyinfo, Window parent_window);
// Ask the window manager to ADD or remove the state ATOM (and VALUE, or None) of F.
void set_wm_state(frame *f, bool add, Atom atom, Atom value);
// WINDOW's _NET_WM_STATE: *SIZE_STATE 0 none, 1 full width, 2 full height,
// 3 full screen, 4 maximized, and the sticky and shaded states; false when
// it is hidden (without the property: when F is iconified).
bool x_get_current_wm_state(frame *f, Window window, int *size_state, bool *sticky, bool *shaded);
// XEMBED: F's _XEMBED_INFO with FLAGS (1: mapped); a message to F's
// embedder, errors ignored; a request for the focus at time T; F's outer
// window reparented into its embedder, false when that failed.
void xembed_set_info(frame *f, unsigned long flags);
void xembed_send_message(frame *f, Time t, int message, long detail, long data1, long data2);
void xembed_request_focus(frame *f, Time t);
bool x_embed_frame(x_display_info *dpyinfo, frame *f);

// ---------------------------------------------------------------------------
// Text cursors and pointer shapes (xterm-cursors.cc).

// The redisplay slot: draw W's cursor of kind CURSOR_TYPE (a text_cursor_kind)
// on ROW when ON_P; a bar or horizontal bar CURSOR_WIDTH thick (negative:
// the default).  X, Y and ACTIVE_P do not change the drawing.
void x_draw_window_cursor(window *w, glyph_row *row, int x, int y, int cursor_type, int cursor_width, bool on_p,
                          bool active_p);
// Draw W's bar (KIND bar_cursor) or horizontal bar cursor WIDTH thick on ROW.
void x_draw_bar_cursor(window *w, glyph_row *row, int width, text_cursor_kind kind);
// Clip GC to the visible part of AREA of ROW of W; the rectangle also goes
// to *RECT_RETURN when given.
void x_clip_to_row(window *w, glyph_row *row, glyph_row_area area, GC gc, XRectangle *rect_return = nullptr);
// The redisplay slot: show the pointer shape CURSOR (a pointer symbol such
// as `arrow', `text', `hand' or a border part) over F; a hidden pointer
// keeps hidden and shows this shape when shown again.
void x_define_frame_cursor(frame *f, lisp_object cursor);
// Hide or show the pointer over F with the XFIXES extension.
void xfixes_toggle_visible_pointer(frame *f, bool invisible);
// Registration: the text-cursor and pointer slots of the X redisplay
// interface, and the names of the border pointer shapes.
void syms_of_xterm_cursors();

// ---------------------------------------------------------------------------
// Opening displays (xterm-display.cc).

// Lisp's redisplay operations on X frames.
extern redisplay_interface x_redisplay_interface;

// Open display NAME (a string) as a new X terminal, with the resource line
// XRM_STRING (or null) and the resource name RESOURCE_NAME.  Signals when
// the server cannot be reached; null when the toolkit could not open it.
// When no visual can be had the connection is undone and `error' signalled,
// unless MUST_SUCCEED, when the program ends with the message.
x_display_info *x_term_init(lisp_object name, const char *xrm_string, const char *resource_name,
                            bool must_succeed = false);
// The record of the open connection DPY.
x_display_info *x_dpyinfo(Display *dpy);
int x_display_pixel_width(x_display_info *dpyinfo);
int x_display_pixel_height(x_display_info *dpyinfo);
// Whether display names A and B name the same X server.
bool same_x_server(const char *a, const char *b);
// The resolution of DPYINFO's screen from the Xft.dpi default or its size.
void x_compute_dpi(x_display_info *dpyinfo);
// The rule x_compute_dpi applies: XFT_DPI (the Xft.dpi default, or null)
// sets both when it is a number; a vertical value below 1 gives both from
// the screen's size, 100 for a size of 0 mm or less.
void x_dpi_rule(const char *xft_dpi, int width_px, int width_mm, int height_px, int height_mm, double *dpi_x,
                double *dpi_y);
// The quit keysym `x-quit-keysym' gives the server of vendor VENDOR, or 0.
KeySym x_vendor_quit_keysym(const char *vendor);
// Bits and offset of the non-zero channel MASK.
void get_bits_and_offset(unsigned long mask, int *bits, int *offset);
// A blank pointer for DPYINFO, or 0.
Cursor make_invisible_cursor(x_display_info *dpyinfo);
// The standard cursor of SHAPE; a shape above 65535 gives the blank one.
Cursor x_create_font_cursor(x_display_info *dpyinfo, int shape);
// The collector's hook: what the open displays hold.
void mark_xterm();

// ---------------------------------------------------------------------------
// Colours (xterm-colors.cc).  The toolkit's side is declared in xfns.h.

// One name of a display's colour-name cache.
struct color_name_cache_entry {
  color_name_cache_entry *next;
  XColor rgb;
  char *name;  // owned
  bool valid;  // false: the server knows no such colour
};

// The components of colour NAME (a name or a numeric form) on F's display,
// from the display's name cache when it has been asked before.  False for
// a name the server does not know.
bool x_parse_color(frame *f, const char *name, XColor *color);
// Give COLOR a pixel of CMAP on F's display after applying F's gamma; with
// a full colormap the nearest colour that can be shared.  False when none.
bool x_alloc_nearest_color(frame *f, Colormap cmap, XColor *color);
// The same on DPY, without gamma.
bool x_alloc_nearest_color_1(Display *dpy, Colormap cmap, XColor *color);
// The TrueColor pixel of 16-bit components R, G, B on DPYINFO, opaque.
unsigned long x_make_truecolor_pixel(x_display_info *dpyinfo, int r, int g, int b);
// Fill in the components of the NCOLORS pixels of COLORS on F's display
// (the X terminal's query_colors_hook).
void x_query_colors(frame *f, XColor *colors, int ncolors);
// The same from the pixel layout alone when DPYINFO's colormap is a
// TrueColor one (its cells never change); false, COLORS untouched, otherwise.
bool x_true_color_query(x_display_info *dpyinfo, XColor *colors, int ncolors);
// F's background as components, premultiplied when F is translucent (the
// X terminal's query_frame_background_color_hook).
void x_query_frame_background_color(frame *f, XColor *bgcolor);
// COLOR scaled by ALPHA in place, and its pixel with that alpha.
unsigned long x_premultiply_pixel(x_display_info *dpyinfo, XColor *color, double alpha);
// Replace *PIXEL by a lighter (FACTOR above 1) or darker colour of CMAP,
// dark colours moved by up to DELTA more.  False, *PIXEL kept, when no
// colour could be had.
bool x_alloc_lighter_color(frame *f, Display *display, Colormap cmap, unsigned long *pixel, double factor,
                           int delta);
// A new reference to PIXEL of F's colormap (PIXEL itself where cells never change).
unsigned long x_copy_color(frame *f, unsigned long pixel);
// Give back the NPIXELS PIXELS of CMAP on a visual with writable cells.
void x_free_dpy_colors(Display *dpy, Screen *screen, Colormap cmap, unsigned long *pixels, int npixels);
// Free DPYINFO's colour-name and colour-cell caches.
void x_free_color_caches(x_display_info *dpyinfo);

// ---------------------------------------------------------------------------
// Losing and closing displays (xterm.cc).

// Handle the loss of DPY's connection (or a fatal protocol error) with
// MESSAGE; IOERROR says the connection itself broke.  Deletes the display's
// frames and terminal, then signals `error' with MESSAGE, or ends the
// program when nothing is left to run on.  Returns only when it is already
// closing DPY.
void x_connection_closed(Display *dpy, const char *message, bool ioerror);
// The X terminals' delete_terminal_hook: delete T's frames, close its
// connection and free its display record.  Nothing for a deleted terminal.
void x_delete_terminal(terminal *t);

// ---------------------------------------------------------------------------
// Error traps (xterm-errors.cc).  Traps nest last in first out, each for one
// display; input is blocked while one is pushed or popped.

// The innermost trap, null when none, and the depth of the stack.
extern x_error_trap *x_error_message;
extern int x_error_message_count;

// Push a trap for DPY; HANDLER, when given, is called with HANDLER_DATA for
// each error it catches.
void x_catch_errors_with_handler(Display *dpy, void (*handler)(Display *, XErrorEvent *, char *, void *),
                                 void *handler_data);
void x_catch_errors(Display *dpy);
// Signal `error' with FORMAT and the error text when the innermost trap,
// which must be DPY's, caught an error; the trap stays pushed.
void x_check_errors(Display *dpy, const char *format);
// Non-zero when the innermost trap, which must be DPY's, caught an error.
int x_had_errors_p(Display *dpy);
// Forget the innermost trap's error; it must be DPY's.
void x_clear_errors(Display *dpy);
// Pop the innermost trap, bringing its display up to date first when that
// could still deliver errors to it.  Nothing when no trap is pushed.
void x_uncatch_errors();
// Pop the innermost trap with no round trip: right after a check.
void x_uncatch_errors_after_check();
// Pop traps until DEPTH remain.
void x_unwind_errors_to(int depth);

// Drop the errors of the requests made until x_stop_ignoring_errors;
// SELECTION_SERIAL, when non-zero, ties them to a selection transfer.
// Input stays blocked in between.
void x_ignore_errors_for_next_request(x_display_info *dpyinfo, uint32_t selection_serial);
void x_stop_ignoring_errors(x_display_info *dpyinfo);
// Drop the ranges the server has answered in full.
void x_clean_failable_requests(x_display_info *dpyinfo);

// Watch the requests made until x_stop_watching_requests: their errors are
// dropped as a failable range's are, and x_watched_requests_failed tells
// later whether one failed, waiting for the server only when no reply to a
// later request has come in the meantime.  A new watch replaces one not yet
// asked about (whose errors stay dropped).  Input stays blocked in between.
void x_watch_next_requests(x_display_info *dpyinfo);
void x_stop_watching_requests(x_display_info *dpyinfo);
// True when a watched request failed; ends the watch.
bool x_watched_requests_failed(x_display_info *dpyinfo);

// For requests made for Lisp: fast ranges or traps, by x-fast-protocol-requests.
void x_catch_errors_for_lisp(x_display_info *dpyinfo);
void x_check_errors_for_lisp(x_display_info *dpyinfo, const char *format);
void x_uncatch_errors_for_lisp(x_display_info *dpyinfo);

// An X error EVENT hit a request of the outgoing selection transfers
// numbered SERIAL (xselect.cc, which only X modules reach this way).
void x_handle_selection_error(uint32_t serial, XErrorEvent *event);
// A PropertyNotify awaited by a selection read: marks its waiter; true
// when one matched (xselect-get.cc).
bool x_handle_property_wait(const XPropertyEvent *event);
// The event loop's PropertyNotify for selections: waits, then transfers.
void x_handle_property_notify(const XPropertyEvent *event);
// A SelectionNotify: the reply to the conversion being awaited, if it is one.
void x_handle_selection_notify(const XSelectionEvent *event);
// Step of display opening: track the owners of `x-fast-selection-list'
// through XFixes when the server has it.
void x_setup_selection_tracking(x_display_info *dpyinfo);
// The owner recorded for the tracked SELECTION, 0xffffffff when untracked.
Window x_find_selection_owner(x_display_info *dpyinfo, Atom selection);
// An XFixes owner change on the tracking window: recorded; true when it was one.
bool x_handle_xfixes_selection_event(x_display_info *dpyinfo, const XEvent *event);
// A client message of a registered drag-and-drop type for frame F: fills
// *BUFP with a drag-n-drop event and returns 1; 0 otherwise.  ROOT_X/ROOT_Y
// are used when ROOT_WINDOW_COORDS, else the pointer position.
int x_handle_dnd_message(frame *f, const XClientMessageEvent *event, x_display_info *dpyinfo, input_event *bufp,
                         bool root_window_coords, int root_x, int root_y);
void syms_of_xselect_get();

// The handlers given to Xlib.
int x_error_handler(Display *dpy, XErrorEvent *event);
int x_io_error_quitter(Display *dpy);

// ---------------------------------------------------------------------------
// Atoms (xterm-atoms.cc).

// NAME's atom on DPYINFO: from the record or the protocol's constants when
// known, else 0 when CACHED_ONLY, else interned (a round trip).
Atom x_intern_cached_atom(x_display_info *dpyinfo, const char *name, bool cached_only);
// A malloc'ed copy of ATOM's name, or null; *NEED_SYNC (when given) is set
// when the server was asked.
char *x_get_atom_name(x_display_info *dpyinfo, Atom atom, bool *need_sync);
// Store in ATOMS the atoms of the COUNT NAMES, with one request at most.
void x_intern_atoms(x_display_info *dpyinfo, char **names, int count, Atom *atoms);
// Intern the table's atoms and the per-screen ones into DPYINFO's fields.
void x_intern_display_atoms(x_display_info *dpyinfo);

// ---------------------------------------------------------------------------
// The resource database (xrdb.cc).

extern XrmQuark x_rm_string;
// DPY's merged database: never null.  XRM_STRING is the -xrm line or null.
XrmDatabase x_load_resources(Display *dpy, const char *xrm_string, const char *myname, const char *myclass);
// The size of the value of NAME/CLASS of type EXPECTED_TYPE, stored in
// *RET_VALUE, or 0 when absent, of another type or of over 99 components.
int x_get_resource(XrmDatabase rdb, const char *name, const char *class_, XrmRepresentation expected_type,
                   XrmValue *ret_value);
// The string value of NAME/CLASS in *RDB (owned by it), or null; null
// whenever inhibit-x-resources is set.
const char *x_get_string_resource(void *rdb, const char *name, const char *class_);
// A malloc'ed copy of the customization resource, or null.
char *x_get_customization_string(XrmDatabase db, const char *name, const char *class_);
// The database of the first template of PATH naming a readable file, or null.
XrmDatabase search_magic_path(const char *path, const char *class_, const char *suffix);
// The database of the file STRING (LENGTH bytes) names once expanded, or null.
XrmDatabase magic_db(const char *string, ptrdiff_t length, const char *class_, const char *suffix);
