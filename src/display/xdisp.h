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
// the current buffer; whether one moved or changed since it was recorded
// (SET_REDISPLAY: flag every such buffer and go on); record them after a
// display (STATE > 0), or forget them (< 0, or 0 when one is recorded).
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
// ---- Stand-in until Display properties, display strings, pixel sizes, stretches and glyphless characters: tests may answer where display properties lie ----
struct bidi_display_lookup {
  int64_t (*string_pos)(const bidi_string_source *, int64_t pos, window *, bool frame_p, int *kind);
  int64_t (*string_end)(int64_t pos, const bidi_string_source *);
};
extern bidi_display_lookup bidi_display_hooks;
// ---- End of stand-in ----

// How an `invisible' VALUE hides text under the list SPEC: 0 visible,
// 1 invisible, 2 invisible with an ellipsis.
int invisible_prop(lisp_object value, lisp_object spec);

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

// Fit mini-window W to its text (EXACT: shrinking too); true when its height changed.
bool resize_mini_window(window *w, bool exact);
// After a command: fit the echo-area window exactly to its message.
void resize_echo_area_exactly();

// The busy pointer: start its timer; cancel it and hide a shown pointer.
void start_hourglass();
void cancel_hourglass();

// Whether a `display' property PROP (of OVERLAY, or of the text when nil) at
// CHARPOS replaces the text, so that point may not rest inside it.
bool display_prop_intangible_p(lisp_object prop, lisp_object overlay, ptrdiff_t charpos);
// The region around POS that hooks see in a buffer with long-line optimizations.
ptrdiff_t get_large_narrowing_begv(ptrdiff_t pos);
ptrdiff_t get_large_narrowing_zv(ptrdiff_t pos);

// Frame pixel X, Y of F as the column and row of the glyph there.
void pixel_to_glyph_coords(frame *f, int x, int y, int *col, int *row);
// The tab-bar item under frame pixel X, Y of F: its index in *ITEM, and in
// *CLOSE whether the point is on its close button; false when there is none.
bool get_tab_bar_item_kbd(frame *f, int x, int y, int *item, bool *close);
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
// Make the echo-area buffer current for the printer, fresh after a message.
void setup_echo_area_for_printing(bool multibyte);

void syms_of_xdisp();
void syms_of_xdisp_messages_stack();
void syms_of_xdisp_messages_markers();
void syms_of_xdisp_messages_buffers();
// At every start, after the frames and the terminal.
void init_xdisp();
void init_xdisp_messages();
