// The terminal record: one display device (the initial non-display terminal,
// a text terminal or an X display), its keyboard, its parameters and the
// table of hooks through which everything display-specific is reached.
#pragma once

#include <cstdint>

#include "object.h"

struct frame;
struct kboard;
struct coding_system;
struct redisplay_interface;
struct tty;
struct glyph;

// Terminal types; the same numbers as the frames' output methods.
enum output_method_type : unsigned {
  terminal_initial,
  terminal_termcap,
  terminal_x_window,
  terminal_msdos,
  terminal_w32,
  terminal_ns,
  terminal_pgtk,
  terminal_haiku,
  terminal_android,
};

// The stretch of one window's current matrix shown in a mouse face, and
// where the mouse was last seen.  One per display, shared by its frames.
// In a right-to-left row the columns are mirrored: first_col and first_x
// then describe the stretch's right end.
struct mouse_highlight_info {
  int first_row = -1, first_col = -1, first_x = 0;  // rows index the current matrix
  int last_row = -1, end_col = -1, end_x = 0;       // end_col: just past the stretch
  lisp_object window = Qnil;                        // nil: nothing highlighted
  int face_id = 0;
  lisp_object overlay = Qnil;  // whose mouse-face is shown; nil for text properties and strings
  frame *mouse_frame = nullptr;
  int mouse_x = 0, mouse_y = 0;  // frame pixels, possibly outside the frame
  bool past_end = false;         // the range goes on below the last displayed row
  bool defer = false;            // a window update is running: motion waits
  bool hidden = false;           // the pointer is hidden for typing
};

// A hook slot whose signature its display's module declares.
using terminal_hook = void (*)();

struct terminal {
  vectorlike_header header;
  lisp_object param_alist, charset_list, selection_alist, spare;
  terminal *next_terminal;
  int32_t id;
  int32_t reference_count;
  uint32_t type;
  char *name;  // null once the terminal is deleted
  kboard *kboard_;
  void *display_info;  // the tty record on text terminals
  coding_system *terminal_coding, *keyboard_coding;
  redisplay_interface *rif;
  // Hook slots 0-15.
  terminal_hook cursor_to_hook, raw_cursor_to_hook, clear_to_end_hook, clear_frame_hook, clear_end_of_line_hook,
      ins_del_lines_hook, insert_glyphs_hook, write_glyphs_hook, delete_glyphs_hook, ring_bell_hook,
      toggle_invisible_pointer_hook;
  void (*reset_terminal_modes_hook)(terminal *);  // 11
  void (*set_terminal_modes_hook)(terminal *);    // 12
  terminal_hook update_begin_hook, update_end_hook, set_terminal_window_hook;
  terminal_hook defined_color_hook;  // 16
  terminal_hook query_frame_background_color_hook, query_colors_hook, mouse_position_hook, get_focus_frame_hook,
      focus_frame_hook, frame_rehighlight_hook, frame_raise_lower_hook, frame_visible_invisible_hook,
      fullscreen_hook, iconify_frame_hook, set_window_size_hook, set_frame_offset_hook, set_frame_alpha_hook,
      set_new_font_hook, set_bitmap_icon_hook, implicit_set_name_hook, menu_show_hook, activate_menubar_hook,
      popup_dialog_hook, change_tab_bar_height_hook, change_tool_bar_height_hook, set_vertical_scroll_bar_hook,
      set_horizontal_scroll_bar_hook, set_scroll_bar_default_width_hook, set_scroll_bar_default_height_hook,
      condemn_scroll_bars_hook, redeem_scroll_bar_hook, judge_scroll_bars_hook, read_socket_hook,
      frame_up_to_date_hook, buffer_flipping_unblocked_hook, get_string_resource_hook, free_pixmap_hook;
  void (*delete_frame_hook)(frame *);           // 50
  void (*delete_terminal_hook)(terminal *);     // 51
  terminal_hook toolkit_position_hook, grab_active_hook;
  // The highlight of a window-system display until its display record
  // holds one; text terminals keep theirs in the tty record.
  mouse_highlight_info mouse_highlight;
};

inline bool TERMINALP(lisp_object x) { return PSEUDOVECTORP(x, PVEC_TERMINAL); }
inline terminal *XTERMINAL(lisp_object x) { return reinterpret_cast<terminal *>(XVECTORLIKE(x)); }
inline lisp_object make_lisp_terminal(const terminal *t) { return make_lisp_ptr(t, Lisp_Vectorlike); }
// Codes 1 and 3 count as text terminals.
inline bool terminal_is_text(const terminal *t) { return (t->type & ~2u) == 1; }

extern terminal *terminal_list;     // live terminals, newest first
extern terminal *initial_terminal;  // while it exists

// A new live terminal of TYPE on the front of terminal_list, with the next id.
terminal *create_terminal(output_method_type type, redisplay_interface *rif);
// The initial terminal, "initial_terminal", on the initial keyboard; only at start-up.
terminal *init_initial_terminal();
// Nil means the selected frame's; a terminal or a frame's terminal; null when dead or none.
terminal *decode_terminal(lisp_object object);
// As decode_terminal, but signals wrong-type-argument with terminal-live-p.
terminal *decode_live_terminal(lisp_object object);

// The live text terminal opened on device NAME, or null.
terminal *get_named_terminal(const char *name);
// The tty record of the text terminal OBJECT designates as decode_live_terminal
// does (which signals for a dead one); null when it is no text terminal.
tty *decode_tty_terminal(lisp_object object);

// Take T off terminal_list (it must be there), free its coding records and
// give up its share of its keyboard, which goes with its last terminal.
void delete_terminal_internal(terminal *t);
// Kill T: its name goes first (a second call does nothing), then its frames
// (deleted without Lisp), its place on terminal_list and its share of its keyboard.
void delete_terminal(terminal *t);

// The glyph code of character C on T: nil, every character shows by its code.
lisp_object terminal_glyph_code(terminal *t, int c);

// The output operations of F's terminal; each does nothing when the
// terminal lacks the hook (a suspended tty, the initial terminal).
void update_begin(frame *f);
void update_end(frame *f);
// Limit line insertion and deletion to the top SIZE lines (0: all).
void set_terminal_window(frame *f, int size);
void cursor_to(frame *f, int vpos, int hpos);
// cursor_to, usable before the frame's output costs exist.
void raw_cursor_to(frame *f, int row, int col);
void clear_to_end(frame *f);
void clear_frame(frame *f);
void clear_end_of_line(frame *f, int first_unused_hpos);
void write_glyphs(frame *f, glyph *string, int len);
// Insert LEN glyphs (blanks when START is null) at the cursor; nothing for LEN <= 0.
void insert_glyphs(frame *f, glyph *start, int len);
void delete_glyphs(frame *f, int n);
// Insert N > 0 or delete -N lines at row VPOS.
void ins_del_lines(frame *f, int vpos, int n);

// Ring F's bell: `ring-bell-function' when set, else its terminal's bell hook.
void ring_bell(frame *f);

void init_terminal_once();
void syms_of_terminal();
