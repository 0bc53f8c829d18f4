// Text conversion: the input-method layer that edits buffer text on a
// frame's behalf, and its per-frame state.
#pragma once

#include <cstddef>

#include "object.h"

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

// The directions of a query.
enum textconv_caret_direction : int {
  TEXTCONV_FORWARD_CHAR, TEXTCONV_BACKWARD_CHAR, TEXTCONV_FORWARD_WORD, TEXTCONV_BACKWARD_WORD,
  TEXTCONV_CARET_UP, TEXTCONV_CARET_DOWN, TEXTCONV_NEXT_LINE, TEXTCONV_PREVIOUS_LINE,
  TEXTCONV_LINE_START, TEXTCONV_LINE_END, TEXTCONV_ABSOLUTE_POSITION,
};
enum textconv_operation : int { TEXTCONV_SUBSTITUTION, TEXTCONV_RETRIEVAL };

// The window system's side of text conversion.
struct text_conversion_interface {
  void (*reset_conversion)(frame *f);
  void (*point_moved)(frame *f, window *w, buffer *b);  // W, B may be null
  void (*composing_region_changed)(frame *f);
  void (*edit_completed)(unsigned long counter);
};

// One edit an input method queued on a frame, oldest first from the frame's
// conversion.actions; freed once performed, dropped or reset.
enum text_conversion_operation : int {
  TEXTCONV_START_BATCH_EDIT, TEXTCONV_END_BATCH_EDIT, TEXTCONV_COMMIT_TEXT, TEXTCONV_FINISH_COMPOSING_TEXT,
  TEXTCONV_SET_COMPOSING_TEXT, TEXTCONV_SET_COMPOSING_REGION, TEXTCONV_SET_POINT_AND_MARK,
  TEXTCONV_DELETE_SURROUNDING_TEXT, TEXTCONV_REQUEST_POINT_UPDATE, TEXTCONV_BARRIER, TEXTCONV_REPLACE_TEXT,
};
struct text_conversion_action {
  text_conversion_action *next;
  lisp_object data;  // the operation's arguments
  text_conversion_operation operation;
  unsigned long counter;  // the input method's tag, handed back through edit_completed
};

// Make IFACE (kept, not copied; null for none) the window system's operations.
void register_textconv_interface(text_conversion_interface *iface);

// Copy into QUERY the text QUERY asks for, from F's conversion window,
// deleting it for a substitution.  FLAGS bit 0 measures from the composing
// region when point is inside it.  0 on success; 1 for an unknown direction
// (no text) or a failed deletion.
int textconv_query(frame *f, textconv_callback_struct *query, int flags);
// The text around point in F's conversion window: the region when N is -1,
// else N (at least 4) characters centred on point, inside the conversion
// field.  A new copy (xfree it) or null; the out values give its start as a
// 1-based offset in the field, the selection relative to that start, its
// size and whether the mark is active.
char *get_extracted_text(frame *f, ptrdiff_t n, ptrdiff_t *start_return, ptrdiff_t *start_offset,
                         ptrdiff_t *end_offset, ptrdiff_t *length, ptrdiff_t *bytes, bool *mark_active);
// The text from LEFT characters before the region (or point) to RIGHT after
// it, inside the conversion field: a new copy or null (also on overflow).
// Out: its size, its field-relative 1-based start, and the mark (or point)
// and point relative to that start.
char *get_surrounding_text(frame *f, ptrdiff_t left, ptrdiff_t right, ptrdiff_t *length, ptrdiff_t *bytes,
                           ptrdiff_t *offset, ptrdiff_t *start_return, ptrdiff_t *end_return);
// The bounds of F's conversion field; 1 and the largest fixnum without one.
void get_conversion_field(frame *f, intptr_t *start, intptr_t *end);

// Whether some frame has text-conversion work pending.
bool detect_conversion_events();
// Perform the queued edits of every frame (from the event fetch), recording
// the changes in `text-conversion-edits'.
void handle_pending_conversion_events();
// Turn text conversion off while a key sequence is read, and on again; they nest.
void disable_text_conversion();
void resume_text_conversion();
// Whether conversion is turned off.
bool conversion_disabled_p();
// Carry out the resets postponed while a key sequence was read.
void check_postponed_buffers();
// Tell the text-conversion layer that F's selected window changed.
void report_selected_window_change(frame *f);
// Tell it that point or the mark moved in W (F's selected window) showing B.
void report_point_change(frame *f, window *w, buffer *b);
// Clear F's text-conversion state: composing region, field, queued edits.
void reset_frame_state(frame *f);
// Clear it and have the input method forget its conversion of F's text.
void reset_frame_conversion(frame *f);
// Mark what F's conversion state holds (for the frame's marking hook).
void mark_conversion_state(frame *f);

// Queueing edits on F (each appended to F's queue and reported as input).
// START, END and the positions of textconv_set_point_and_mark count from 1
// at the start of the conversion field; POSITION places point after text.
void start_batch_edit(frame *f, unsigned long counter);
void end_batch_edit(frame *f, unsigned long counter);
void commit_text(frame *f, lisp_object text, intptr_t position, unsigned long counter);
void finish_composing_text(frame *f, unsigned long counter, bool notify);
void set_composing_text(frame *f, lisp_object text, intptr_t position, unsigned long counter);
void set_composing_region(frame *f, intptr_t start, intptr_t end, unsigned long counter);
void textconv_set_point_and_mark(frame *f, intptr_t point, intptr_t mark, unsigned long counter);
void delete_surrounding_text(frame *f, intptr_t left, intptr_t right, unsigned long counter);
void request_point_update(frame *f, unsigned long counter);
void textconv_barrier(frame *f, unsigned long counter);
void replace_text(frame *f, intptr_t start, intptr_t end, lisp_object text, intptr_t position,
                  unsigned long counter);

void syms_of_textconv();
