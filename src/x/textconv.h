// Text conversion: the input-method layer that edits buffer text on a
// frame's behalf, and its per-frame state.
#pragma once

#include <cstddef>

struct frame;
struct window;
struct buffer;

// What an input method may ask of the text around point (textconv_query).
struct textconv_conversion_text {
  ptrdiff_t length, bytes;  // out: characters and bytes of TEXT
  char *text;               // out: a new copy in the internal representation
};
struct textconv_callback_struct {
  ptrdiff_t position;  // from point; PTRDIFF_MAX/MIN: the later/earlier of mark and point
  int direction;       // 0..10, see textconv_query
  int factor;          // count for DIRECTION, or the position itself for 10
  int operation;       // 0: substitution (the text is deleted once copied)
  textconv_conversion_text text;
};

// The window system's side of text conversion.
struct text_conversion_interface {
  void (*reset_conversion)(frame *f);
  void (*point_moved)(frame *f, window *w, buffer *b);  // W, B may be null
  void (*composing_region_changed)(frame *f);
  void (*edit_completed)(unsigned long counter);
};
void register_textconv_interface(text_conversion_interface *iface);
// Fill QUERY from F's selected window; 0 on success.
int textconv_query(frame *f, textconv_callback_struct *query, int flags);

// Whether some frame has text-conversion work pending.
bool detect_conversion_events();
// Turn text conversion off while a key sequence is read, and on again.
void disable_text_conversion();
void resume_text_conversion();
// Carry out the resets postponed while a key sequence was read.
void check_postponed_buffers();
// Tell the text-conversion layer that F's selected window changed.
void report_selected_window_change(frame *f);
// Clear F's text-conversion state.
void reset_frame_state(frame *f);
// Reset the input method's conversion of F's text.
void reset_frame_conversion(frame *f);
