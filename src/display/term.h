// The text-terminal record, one per open tty device, with its cursor-motion
// record and the per-frame output record: owned by the terminal driver, read
// by the terminal modes of sysdep.  The terminal object that stands for the
// device, with its hooks, is terminal.h's.
#pragma once

#include <stdio.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "object.h"
#include "terminal.h"

struct frame;
struct terminal;
struct kboard;
struct glyph;
struct glyph_row;
struct window;
struct coding_system;

// The cost of a motion that cannot be made; any sum with it is impossible too.
constexpr int cm_impossible = 9999;

// The believed cursor position of one tty, its motion strings (owned) and
// their costs.
struct cm {
  int cur_row, cur_col;  // negative: unknown; cur_col == cols: the phantom column
  char *up, *down, *left, *right, *home, *cr, *ll, *tab, *backtab;
  char *abs, *habs, *vabs;
  char *multi_up, *multi_down, *multi_left, *multi_right;
  int cols, rows, tab_width;
  bool auto_wrap : 1;   // writing the last column wraps
  bool magic_wrap : 1;  // ... but only at the next character
  bool use_tabs : 1;
  bool lose_wrap : 1;
  bool auto_lf : 1;     // a carriage return also goes down a line
  int cost_up, cost_down, cost_left, cost_right, cost_home, cost_cr, cost_ll, cost_tab, cost_backtab;
  int cost_abs, cost_habs, cost_vabs;
};

// The capability strings a tty sends, named by their two-letter codes; each
// owned, null when the terminal lacks it.
struct tty_caps {
  char *al, *AL, *bl, *cd, *ce, *cl, *cs, *cS, *dc, *DC, *dl, *DL, *dm, *ed, *ei, *ic, *IC, *im, *ip, *ke, *ks,
      *pc, *rp, *se, *sf, *so, *sr, *te, *ti, *vb, *ve, *vs, *vi, *wi, *md, *ZH, *mh, *mr, *ue, *us, *smxx, *as,
      *ae, *me;
};

struct tty {
  tty *next;                   // in tty_list
  char *name;                  // the device file; dev_tty names the controlling terminal
  char *type;                  // the terminal type its capabilities were read for
  FILE *input;                 // null while suspended
  FILE *output;                // null while suspended
  int64_t output_buffer_size;  // 0: the default 1024 bytes
  FILE *termscript;            // a copy of every byte written, when open
  struct termios *saved_modes; // the modes found at the first initialisation
  bool term_initted;           // init_sys_modes has run once
  struct terminal *terminal;   // the terminal object of this device
  cm Wcm;
  lisp_object top_frame;       // the frame shown, nil before one is made
  frame *previous_frame;       // whose colour mode was last applied
  int previous_color_mode;     // 0: the colours read at opening
  tty_caps caps;
  int no_color_video;  // attributes not to mix with colours: 2 underline, 4 reverse, 8 italic, 16 dim, 32 bold, 64 strike
  int max_colors;      // 0 none, -1 an unknown number, 16777216 direct colour
  char *orig_pair, *set_foreground, *set_background;  // owned
  bool tilde_glitch, move_insert_mode, move_standout_mode, transparent_underline, teleray_glitch;
  char *set_underline_style, *set_underline_color;  // owned
  int repeat_cost;
  bool delete_mode_is_insert_mode : 1, costs_ready : 1, in_insert_mode : 1, in_standout_mode : 1;
  bool has_meta_key;  // the keyboard sends an eighth bit
  int meta_key;       // the input mode: 0 the eighth bit is parity
  int scroll_window_lines;
  // The scroll region last set on the terminal (region_stop 0: the whole
  // screen, as it is after opening), so that setting it again costs nothing.
  int region_start, region_stop;
  // An update is being written: the cursor is hidden only once its output
  // fills the stream's buffer, since what goes out in one piece is drawn
  // at once and hiding the cursor for it would buy nothing.
  bool hide_on_overflow : 1;
  bool cursor_hidden : 1, flow_control : 1, menu_showing : 1, insert_null_glitch : 1, can_ins_del_lines : 1,
      can_ins_del_chars : 1, can_scroll_region : 1, memory_below : 1;
  int scroll_region_cost;
  int impossible_motions;  // motions that could not be made, which left the cursor unknown
  mouse_highlight_info mouse_highlight;  // of every frame on this device
};

// The output record of a frame on a text terminal.
struct tty_output {
  tty *display_info;
};

// Every open text terminal, newest first.
extern tty *tty_list;

// The tty of frame F's text terminal, null when it is on none.
tty *frame_tty(frame *f);
// The tty of the selected frame, null when it is on none.
tty *selected_frame_tty();
// The frame text terminal T shows, nil when it has none.
lisp_object tty_top_frame(terminal *t);
// Recompute the output cost tables of F's text terminal: F's cost baud
// rate always, the rest only when F is on a text terminal.
void calculate_costs(frame *f);

// The cost of inserting (entry W + n) or deleting (entry W - n) n characters
// on a frame of W columns; 2 * max_frame_cols + 1 entries, entry W is 0.
extern int *char_ins_del_vector;
extern int max_frame_cols;  // the most columns a frame has had; the vector only grows
// The characters tputs emits for S with 0 affected lines, with 1, and the
// difference between 10 lines and 0; a null S costs 0.
int string_cost(const char *s);
int string_cost_one_line(const char *s);
int per_line_cost(const char *s);

// The output hooks of text terminals (term-output.cc).  Each takes a frame
// on a text terminal; any other is fatal.
// Move the cursor to (VPOS, HPOS): nothing before the costs exist.
void tty_cursor_to(frame *f, int vpos, int hpos);
void tty_raw_cursor_to(frame *f, int row, int col);
void tty_clear_to_end(frame *f);
void tty_clear_frame(frame *f);
// Clear from the cursor up to column FIRST_UNUSED_HPOS.
void tty_clear_end_of_line(frame *f, int first_unused_hpos);
// Let line operations work on rows START..STOP-1 only.
void tty_set_scroll_region(frame *f, int start, int stop);
// Confine line insertion and deletion to the top SIZE lines (0: all).
void tty_set_terminal_window(frame *f, int size);
// Insert N > 0 lines at VPOS, or delete -N; nothing when they would pass the window.
void tty_ins_del_lines(frame *f, int vpos, int n);
// Whether moving the lines FROM..END-1 of F by N rows (down when positive)
// costs less as a pair of line operations over the whole screen, the second
// putting back the lines below END, than as one within a scroll region
// ending at END; false where the terminal lacks either line operation.
bool tty_line_pair_cheaper(frame *f, int from, int end, int n);
// Insert LEN glyphs of START (blanks when null) at the cursor.
void tty_insert_glyphs(frame *f, glyph *start, int len);
void tty_delete_glyphs(frame *f, int n);
// Write LEN glyphs at the cursor, leaving the bottom-right cell of an
// automatic-wrap terminal unwritten.
void tty_write_glyphs(frame *f, glyph *string, int len);
// Redraw columns START..END-1 of ROW (of W's current matrix) straight on the
// screen: DRAW 3 in the face of the tty's highlight record, 0 in the glyphs'
// own faces; the cursor goes back where it was.
void tty_draw_row_with_mouse_face(window *w, glyph_row *row, int start, int end, int draw);
void tty_ring_bell(frame *f);
void tty_update_end(frame *f);
// The menu hook of text terminals: show menu_items at X, Y of F and return
// the choice; *ERROR_NAME gets a message to signal when the menu cannot be shown.
lisp_object tty_menu_show(frame *f, int x, int y, int menuflags, lisp_object title, const char **error_name);

// The encoded bytes of the N glyphs at SRC in CODING (their count in its
// produced_bytes), null when they make no characters; the buffer is reused.
unsigned char *encode_terminal_code(glyph *src, int n, coding_system *coding);
// Send and undo the attributes and colours of F's realized face FACE_ID.
void turn_on_face(frame *f, int face_id);
void turn_off_face(frame *f, int face_id);
// Whether T can show every attribute of CAPS (tty_cap bits).
enum tty_cap : unsigned {
  TTY_CAP_INVERSE = 1,
  TTY_CAP_UNDERLINE = 2,
  TTY_CAP_BOLD = 4,
  TTY_CAP_DIM = 8,
  TTY_CAP_ITALIC = 16,
  TTY_CAP_STRIKE_THROUGH = 32,
};
bool tty_capable_p(tty *t, unsigned caps);
// Apply F's `tty-color-mode' to T, running the initial face set-up on a change.
void set_tty_color_mode(tty *t, frame *f);
// The encoding buffers, shared by every tty; grown, never shrunk.
extern unsigned char *encode_terminal_src, *encode_terminal_dst;
extern ptrdiff_t encode_terminal_src_size, encode_terminal_dst_size;

// Open device NAME (null: the controlling terminal) as a text terminal of
// TYPE.  A device already open gives its terminal.  With MUST_SUCCEED a
// failure ends the program with the long message; else the half-made
// terminal is deleted and an error signalled.
terminal *init_tty(const char *name, const char *type, bool must_succeed);
// The delete-terminal hook of text terminals: restore the device's modes,
// delete the terminal and close and free the tty.
void delete_tty(terminal *t);
// Give frame F a tty_output on its terminal's tty.
void create_tty_output(frame *f);
// Free F's faces and tty_output (the delete-frame hook of text terminals).
void tty_free_frame_resources(frame *f);
// The terminal type of the text terminal OBJECT (a terminal, frame or nil)
// designates, null for another kind; signals for a dead one.
const char *tty_type_name(lisp_object object);
// Install the hooks a text terminal offers on T.
void set_tty_hooks(terminal *t);
// Put the device of T into the editor's state, and back into the one found.
void tty_set_terminal_modes(terminal *t);
void tty_reset_terminal_modes(terminal *t);
// Write the strings of T's terminal parameter PARAM (a list) to its device.
void tty_send_additional_strings(terminal *t, lisp_object param);
// Standout, insert mode and the cursor's visibility, each sent only on change.
void tty_turn_on_highlight(tty *t);
void tty_turn_off_highlight(tty *t);
void tty_background_highlight(tty *t);
void tty_highlight_if_desired(tty *t);
void tty_turn_on_insert(tty *t);
void tty_turn_off_insert(tty *t);
void tty_show_cursor(tty *t);
void tty_hide_cursor(tty *t);
// Before a string of N bytes goes to T's output: in an update that hides
// the cursor lazily, hide it now if the string would make the stream write
// what it holds.  Never called within a string, which it would split.
void tty_before_output(tty *t, size_t n);
// Send capability S to T, padded for one affected line; nothing when null.
void tty_send_once(tty *t, const char *s);
// Put T's cursor on the first column of its last line and clear that line,
// leaving the cursor there (when its modes are reset).
void tty_clear_last_line(tty *t);

// Cursor motion (cm.cc).  The tty whose output the writing callback uses.
extern tty *current_tty;
// Zero T's motion record.
void Wcm_clear(tty *t);
// 0 when T can position the cursor; -2 with relative motion but no size;
// -1 when it cannot.
int Wcm_init(tty *t);
// Fill T's motion costs (the terminfo entry must be current).
void cmcostinit(tty *t);
// Move T's cursor to (ROW, COL) by the cheapest route and record it there;
// an impossible move leaves the position unknown.
void cmgoto(tty *t, int row, int col);
// What cmgoto would send to get there, in characters (cm_impossible when the
// position is not known).
int cmgoto_cost(tty *t, int row, int col);
// After output that may have left the cursor in the phantom column, wrap it.
void cmcheckmagic(tty *t);
// The callbacks of tputs: one counts characters in cm_cost, one writes to current_tty.
extern int cm_cost;
int evalcost(int c);
int cmputc(int c);

// Within the driver (term*.cc).
// Send S to T, padded for the lines from the cursor down; nothing when null.
void tty_send(tty *t, const char *s);
// Send parameterised capability S expanded with A1..A4, padded for one
// line when ONCE, else as tty_send; nothing when null.
void tty_send_expanded(tty *t, const char *s, bool once, int a1, int a2 = 0, int a3 = 0, int a4 = 0);
// Write N bytes of S to T's output and termscript.
void tty_write_bytes(tty *t, const char *s, size_t n);
// The colours init_tty read last, back in T.
void restore_default_colours(tty *t);
void free_tty_strings(tty *t);
// Take T off tty_list; it must be there.
void unlink_tty(tty *t);
// A device other than the controlling terminal must not stay this process's
// controlling terminal.
void tty_give_up_controlling_terminal(const char *name, int fd);
// Forget the process-wide colours of the last opening.
void clear_default_colours();
// Bind the function keys of the terminfo entry just read in KB's input-decode-map.
void term_get_fkeys(kboard *kb);

// Glyph production on text terminals (term-glyphs.cc), in cells.
struct display_iterator;
// Measure IT's current element into its width and glyph count, advance its
// x, and when IT has a row append the element's glyphs as far as they fit.
void produce_glyphs(display_iterator *it);
// Append pixel_width glyphs of IT's character (padding after the first); in
// a reversed row's text area they go to the start.
void append_glyph(display_iterator *it);
void tty_append_glyph(display_iterator *it);
// Produce the substitute text of IT's glyphless character by its method
// (ACRONYM: the acronym string, or nil to look it up).
void produce_glyphless_glyph(display_iterator *it, lisp_object acronym);

void syms_of_term();
void syms_of_term_menu();
