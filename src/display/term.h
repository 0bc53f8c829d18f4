// The text-terminal record, one per open tty device, with its cursor-motion
// record and the per-frame output record: owned by the terminal driver, read
// by the terminal modes of sysdep.  The terminal object that stands for the
// device, with its hooks, is terminal.h's.
#pragma once

#include <stdio.h>
#include <termios.h>

#include <cstdint>

#include "object.h"

struct frame;
struct terminal;
struct kboard;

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
  bool cursor_hidden : 1, flow_control : 1, menu_showing : 1, insert_null_glitch : 1, can_ins_del_lines : 1,
      can_ins_del_chars : 1, can_scroll_region : 1, memory_below : 1;
  int scroll_region_cost;
  int impossible_motions;  // motions that could not be made, which left the cursor unknown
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
// Recompute the output cost tables of F's text terminal.
void calculate_costs(frame *f);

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
// After output that may have left the cursor in the phantom column, wrap it.
void cmcheckmagic(tty *t);
// The callbacks of tputs: one counts characters in cm_cost, one writes to current_tty.
extern int cm_cost;
int evalcost(int c);
int cmputc(int c);

// Within the driver (term*.cc).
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

void syms_of_term();
