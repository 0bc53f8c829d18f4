// Redisplay, at its least: the change flags and cause codes that windows,
// frames and buffers set for the next redisplay to read; and the message
// entry points the whole program uses (declared in message.h), of which
// only the standard-error path exists until frames can be displayed.
#pragma once

#include "message.h"  // the message entry points, defined in xdisp.cc
#include "object.h"

struct buffer;
struct window;
struct frame;

extern int windows_or_buffers_changed;  // 0 none, 2 flagged objects only, else a cause code
extern int update_mode_lines;           // the same for mode lines and titles
extern bool frame_garbaged;             // some frame must be redrawn completely

// The areas of a window's box; any other value means the whole box less its
// scroll bar and right divider.
enum glyph_row_area { area_any = -1, area_left_margin, area_text, area_right_margin };
// Basic face ids of the lines drawn above and below a window's text.
constexpr int MODE_LINE_ACTIVE_FACE_ID = 1, MODE_LINE_INACTIVE_FACE_ID = 2, HEADER_LINE_FACE_ID = 5,
              TAB_LINE_FACE_ID = 18;

// The face W's mode line is drawn in: active for the selected window and for
// the window an active minibuffer was entered from.
int mode_line_face_id(window *w);
// The height a mode, header or tab line of F drawn in FACE_ID will have (1 on text terminals).
int estimate_mode_line_height(frame *f, int face_id);
// Pixel geometry of W's box: an area's width, the text area's height, an
// area's left edge in frame coordinates, and the y below the text area
// relative to W's top.
int window_box_width(window *w, glyph_row_area area);
int window_box_height(window *w);
int window_box_left_offset(window *w, glyph_row_area area);
int window_box_left(window *w, glyph_row_area area);
int window_text_bottom_y(window *w);
// Mark WINDOW's display as accurate, or (ACCURATE false) as needing a full redisplay.
void mark_window_display_accurate(lisp_object window, bool accurate);

// windows_or_buffers_changed := 2 when it is 0.
void redisplay_other_windows();
void wset_redisplay(window *w);
void fset_redisplay(frame *f);
void wset_update_mode_line(window *w);
void bset_redisplay(buffer *b);
void bset_update_mode_line(buffer *b);

// How an `invisible' VALUE hides text under the list SPEC: 0 visible,
// 1 invisible, 2 invisible with an ellipsis.
int invisible_prop(lisp_object value, lisp_object spec);

// The redisplay watchdog: charge TICKS to W (none for work not tied to a
// window); signals once `max-redisplay-ticks' is exceeded.
extern bool redisplaying_p;
extern bool display_working_on_window_p;
void update_redisplay_ticks(int ticks, window *w);
void syms_of_xdisp();
