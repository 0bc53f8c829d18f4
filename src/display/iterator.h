// The display iterator: the one record through which layout walks a
// window's buffer text, a Lisp string or a native string element by element,
// its stack of saved states, and the operations that set it up, reseat it,
// deliver elements and find line starts.
#pragma once

#include <cstdint>

#include "bidi.h"
#include "composite.h"
#include "object.h"
#include "xdisp.h"  // text_pos, display_pos, glyph_row_area

struct buffer;
struct window;
struct frame;
struct glyph_row;
struct face;

// Where elements come from; indexes the producer table get_next_element.
enum element_source : int32_t {
  source_buffer,
  source_display_vector,
  source_string,    // a Lisp string
  source_c_string,  // a native string
  source_image,
  source_stretch,
  source_xwidget,
  source_count
};

// What the current element is.
enum display_element_kind : int32_t {
  element_char,
  element_composition,
  element_glyphless,
  element_image,
  element_stretch,
  element_eob,
  element_truncation,
  element_continuation,
  element_xwidget
};

enum line_wrap_method : int32_t { wrap_truncate, wrap_word, wrap_window };

enum glyphless_display_method : int32_t {
  glyphless_thin_space,
  glyphless_empty_box,
  glyphless_acronym,
  glyphless_hex_code
};

// Overlay strings are held in chunks of this many; escape sequences fit in as many glyphs.
constexpr int overlay_string_chunk_size = 16;
constexpr int escape_glyph_count = 16;
// Saved states a display iterator can hold.
constexpr int iterator_stack_size = 5;

// One state saved by push_it.
struct iterator_stack_entry {
  lisp_object string;
  int32_t string_nchars;
  int64_t end_pos;
  int64_t stop_pos;
  int64_t last_stop_pos;
  int64_t base_stop_pos;
  composition_it composition;
  int32_t face_id;
  lisp_object object;    // image, stretch and xwidget sources only
  lisp_object slice[4];  // image source only
  int64_t image_id;      // image source only
  text_pos position;
  display_pos current;
  lisp_object from_overlay;
  glyph_row_area area;
  element_source source;
  bidi_dir paragraph_embedding;
  bool multibyte_p : 1;
  bool string_from_display_prop_p : 1;
  bool string_from_prefix_prop_p : 1;
  bool avoid_cursor_p : 1;
  bool bidi_p : 1;
  bool from_display_prop_p : 1;
  bool display_ellipsis_p : 1;  // cleared by push_it, never restored into the iterator
  line_wrap_method line_wrap;
  int16_t voffset;
  lisp_object space_width;
  lisp_object font_height;
};

// The record is a plain value: copied wholesale, never freed, owning nothing.
// Copies that are walked with reordering must shelve the bidi cache (save_it).
struct display_iterator {
  lisp_object window_object;
  struct window *window;
  struct frame *frame;
  element_source source;
  int64_t stop_pos;  // -1 while unset
  int64_t last_stop_pos;
  int64_t base_stop_pos;  // 0 when none
  int64_t end_pos;
  int64_t narrowing_begv;  // 0: not computed, or no long-line optimisation
  int64_t narrowing_zv;
  int64_t large_narrowing_begv;
  int64_t large_narrowing_zv;
  const unsigned char *native_string;  // source 3, else null
  int64_t string_nchars;
  bool multibyte_p : 1;
  bool tab_line_p : 1;
  bool header_line_p : 1;
  bool string_from_display_prop_p : 1;
  bool string_from_prefix_prop_p : 1;
  bool from_display_prop_p : 1;
  bool ellipsis_p : 1;
  bool avoid_cursor_p : 1;
  lisp_object display_table;  // a display table, or nil
  lisp_object *display_vector;  // null when none
  lisp_object *display_vector_end;
  int32_t display_vector_char_len;
  int32_t display_vector_face_id;  // -1: the iterator's face
  int32_t saved_face_id;
  lisp_object escape_glyphs[escape_glyph_count];
  display_pos start;
  display_pos current;  // current.pos stays on the buffer position while a string is walked
  int64_t overlay_string_count;
  int64_t overlay_strings_charpos;
  lisp_object overlay_string_chunk[overlay_string_chunk_size];
  lisp_object string_overlays[overlay_string_chunk_size];
  lisp_object string;  // source 2, else nil
  lisp_object from_overlay;
  iterator_stack_entry stack[iterator_stack_size];
  int32_t stack_depth;
  int64_t selective;  // 0 off, -1 after a carriage return, n > 0 lines indented n columns or more
  display_element_kind kind;
  int32_t face_id;
  bool selective_display_ellipsis_p : 1;
  bool ctl_arrow_p : 1;
  bool face_box_p : 1;
  bool start_of_box_run_p : 1;
  bool end_of_box_run_p : 1;
  bool overlay_strings_at_end_processed_p : 1;
  bool ignore_overlay_strings_at_pos_p : 1;
  bool glyph_not_available_p : 1;
  bool starts_in_middle_of_char_p : 1;
  bool face_before_selective_p : 1;
  bool constrain_row_ascent_descent_p : 1;
  bool line_number_produced_p : 1;
  bool prefix_stretch_p : 1;
  line_wrap_method line_wrap;
  int32_t base_face_id;
  int32_t ch;
  int32_t ch_len;
  composition_it composition;  // id -1 when none; parent_iterator names this record
  int32_t char_to_display;
  glyphless_display_method glyphless_method;
  int64_t image_id;
  void *xwidget;
  lisp_object slice[4];  // x, y, width, height
  lisp_object space_width;
  int16_t voffset;  // negative raises
  int16_t tab_width;
  lisp_object font_height;
  lisp_object object;  // buffer, string, fixnum 0 for a native string, or a space spec
  text_pos position;   // of the current element in OBJECT
  int16_t truncation_pixel_width;
  int16_t continuation_pixel_width;
  int32_t first_visible_x;
  int32_t last_visible_x;
  int32_t last_visible_y;
  int32_t extra_line_spacing;
  int32_t max_extra_line_spacing;
  int32_t override_ascent;  // -1: none
  int32_t override_descent;
  int32_t override_baseline_offset;
  struct glyph_row *glyph_row;  // null: measure only
  glyph_row_area area;
  int32_t glyph_count;
  int32_t pixel_width;
  int32_t ascent, descent;
  int32_t max_ascent, max_descent;
  int32_t phys_ascent, phys_descent;
  int32_t max_phys_ascent, max_phys_descent;
  int32_t current_x;
  int32_t wrap_prefix_width;
  int32_t continuation_lines_width;
  text_pos eol_pos;
  int32_t current_y;
  int32_t first_vpos;
  int32_t vpos;
  int32_t hpos;
  int64_t line_number;
  int64_t line_number_bytepos;
  int32_t line_number_width;
  int32_t line_number_pixel_width;
  int64_t point_line_number;  // 0 until computed
  int32_t stretch_adjust;
  unsigned left_user_fringe_bitmap : 16;
  unsigned right_user_fringe_bitmap : 16;
  unsigned left_user_fringe_face_id : 20;
  unsigned right_user_fringe_face_id : 20;
  bool bidi_p : 1;
  struct bidi_it bidi_it;  // on the same character as the display iterator
  bidi_dir paragraph_embedding;
  lisp_object min_width_property;
  int32_t min_width_start;
};

// --- Record and saved states (xdisp-iterator.cc) ---

// Point IT's bidi iterator at a string (Lisp STRING, or the native TEXT) of
// LENGTH characters shown at buffer position BUFPOS, at CHARPOS/BYTEPOS.
void bidi_at_string(display_iterator *it, lisp_object string, const unsigned char *text, int64_t length,
                    int64_t bufpos, bool from_display, int64_t charpos, int64_t bytepos);
// Save IT's state on its stack; POSITION (null: IT's own) is the saved
// position.  A sixth push or a source outside the table aborts.
void push_it(display_iterator *it, const text_pos *position);
// Restore the state pushed last.  An unknown saved source aborts.
void pop_it(display_iterator *it);
// Recompute face_box_p and start_of_box_run_p after the face changed from PREVIOUS_FACE_ID.
void restore_face_box_flags(display_iterator *it, int previous_face_id);
// The producers indexed by element_source: true when one loaded an element,
// false at the end of its text.
extern bool (*const get_next_element[source_count])(display_iterator *it);
// The copy protocol: copy IT into *SAVED and shelve the bidi cache, giving
// the snapshot that exactly one of restore_it (go back to *SAVED) or
// bidi_unshelve_cache (snapshot, true) (keep the new state) must consume.
void *save_it(display_iterator *saved, const display_iterator *it);
void restore_it(display_iterator *it, const display_iterator *saved, void *snapshot);

// --- Set-up and reseating (xdisp-iterator.cc) ---

// Fill IT to lay out or measure text of W (whose buffer is current) from
// CHARPOS/BYTEPOS into ROW (null: chosen by BASE_FACE_ID, or measure only)
// with the basic face BASE_FACE_ID; CHARPOS <= 0 leaves IT unpositioned.
display_iterator *init_iterator(display_iterator *it, window *w, int64_t charpos, int64_t bytepos,
                                glyph_row *row, int base_face_id);
// init_iterator at POS for W's first text row of its desired matrix, with
// x and y corrected for a start inside a continued line.
display_iterator *start_display(display_iterator *it, window *w, text_pos pos);
// Set IT up at the position a glyph row recorded; false when an overlay
// string there holds a newline (the row cannot be trusted to come out the same).
bool init_from_display_pos(display_iterator *it, window *w, const display_pos *pos);
// Set IT up to lay ROW out again (from its start), or the row after it (from its end).
bool init_to_row_start(display_iterator *it, window *w, glyph_row *row);
bool init_to_row_end(display_iterator *it, window *w, glyph_row *row);
// Move a buffer iterator to POS, examining properties there when FORCE or
// when POS is past the stop position or before the old position.
void reseat(display_iterator *it, text_pos pos, bool force);
// Move to POS in the buffer, dropping strings, display vectors and saved
// states; SET_STOP makes POS the next stop position.
void reseat_1(display_iterator *it, text_pos pos, bool set_stop);
// Position IT at character CHARPOS of the native string S (non-null) or of
// the Lisp STRING: at most PRECISION characters (> 0), padded with spaces
// to FIELD_WIDTH (negative: 10,000,000); MULTIBYTE < 0 keeps multibyte_p.
void reseat_to_string(display_iterator *it, const char *s, lisp_object string, int64_t charpos, int64_t precision,
                      int64_t field_width, int multibyte);

// What a property handler did at a stop position.
enum handler_result : int32_t {
  handled_normally,                 // nothing changed
  handled_recompute_props,          // the iterator moved: run every handler again
  handled_overlay_string_consumed,  // the overlay strings here were delivered already
  handled_return                    // the handler set up what is shown here
};
// --- Display properties (xdisp-display-prop.cc) ---
// Act on the `display' property at IT's position.
handler_result handle_display_prop(display_iterator *it);
// The string a `display' value SPEC shows (SPEC itself when it names none).
lisp_object string_from_display_spec(lisp_object spec);
// Act on the `display' value SPEC of OBJECT (from OVERLAY or nil) at
// *POSITION, buffer position BUFPOS; without IT only classify it.  0 when
// SPEC does not replace the text, 2 for a space in the text area, else 1.
int handle_display_spec(display_iterator *it, lisp_object spec, lisp_object object, lisp_object overlay,
                        text_pos *position, int64_t bufpos, bool frame_window_p);
// Bring the bidi iterator to IT's position after a replacing display property.
void iterate_out_of_display_property(display_iterator *it);
// Whether SPEC is an image IT's frame can show: a valid image form on a
// window-system frame.
bool image_shown_p(display_iterator *it, lisp_object spec);
// Make IT (pushed already) deliver the image SPEC in its current face.
void start_image_element(display_iterator *it, lisp_object spec);
// The width and height, margins included, of image SPEC in IT's face; false
// when IT's frame cannot show it.
bool image_pixel_size(display_iterator *it, lisp_object spec, int *width, int *height);
// End IT's min-width run when the text at BUFPOS of OBJECT is no longer
// covered by it (padding it with a stretch), and start one for WIDTH_SPEC,
// the (WIDTH) of a (min-width (WIDTH)) form, or nil.
void display_min_width(display_iterator *it, int64_t bufpos, lisp_object object, lisp_object width_spec);
// The second element of the first form of VALUE headed by PROP, or
// nil; the same of the `display' property of OBJECT at CHARPOS.
lisp_object find_display_property(lisp_object value, lisp_object prop);
lisp_object get_display_property(int64_t charpos, lisp_object prop, lisp_object object);

// --- Pixel sizes (xdisp-pixel-size.cc) ---
struct font;
// The size expression PROP for IT into *RES: pixels (columns and lines on
// text terminals), as a width (WIDTH_P) or a height, with FNT's metrics
// (null: the frame's cell).  With ALIGN_TO non-null and negative an
// alignment symbol stores its x position there and *RES becomes 0.  False
// when PROP is no valid size.  Reads buffer-local values; never signals.
bool calc_pixel_width_or_height(double *res, display_iterator *it, lisp_object prop, font *fnt, bool width_p,
                                int *align_to);

// --- Stretches and glyphless glyphs (xdisp-stretch.cc) ---
// Measure IT's stretch element, whose object is (space . PLIST), and when
// IT has a row append its glyphs: one stretch glyph on a window-system
// frame, width space glyphs on a text terminal.
void produce_stretch_glyph(display_iterator *it);
// Window-system frames: measure and, with a row, append IT's glyphless
// glyph by its glyphless method; FOR_NO_FONT: the face has no font;
// ACRONYM (a string, or nil to look it up) for the acronym method.
void produce_glyphless_glyph(display_iterator *it, bool for_no_font, lisp_object acronym);
// The glyph appending and metric rules window-system producers share.
// One stretch glyph of WIDTH (clipped to -1..32767), HEIGHT and ASCENT
// showing OBJECT, appended to IT's row.
void append_stretch_glyph(display_iterator *it, lisp_object object, int width, int height, int ascent);
// IT's vertical offset applied: a raise adds to the ascent, a lowering to the descent.
void take_vertical_position_into_account(display_iterator *it);
// FNT's ascent and descent for character C (-1: none in particular), and their sum.
void normal_char_ascent_descent(font *fnt, int c, int *ascent, int *descent);
int normal_char_height(font *fnt, int c);
// FNT's ascent and descent for no character in particular.
void get_font_ascent_descent(font *fnt, int *ascent, int *descent);
// The slot for one more glyph in IT's area (the first one of a reversed
// row's text area, the others moved up), cleared and given IT's position,
// OBJECT, metrics, flags and FACE_ID; null when the area is full, which
// asks once for larger matrices (the window's column scale rises).
struct glyph;
glyph *new_glyph(display_iterator *it, lisp_object object, int face_id);
// The window-system producer: measures IT's element by its face's font and
// appends its glyph when IT has a row; advances x and the row maxima.
void gui_produce_glyphs(display_iterator *it);
// Measure and append a composition element (static or automatic), and the
// composite glyph alone.
void append_composite_glyph(display_iterator *it);
// Measure and append an image element (a negative image id, a fringe
// bitmap, has no extent).
void produce_image_glyph(display_iterator *it);
// C's glyph code in FNT (a raw byte is its byte); false when FNT has none.
bool get_char_glyph_code(int c, font *fnt, uint32_t *code);
// FNT's metrics of glyph CODE in one static record that the next call
// overwrites; null for no font or the invalid code.
struct font_metrics;
font_metrics *get_per_char_metric(font *fnt, uint32_t code);
// The realized face FACE_ID of F, prepared for display when DISPLAY_P;
// *CODE gets its font's code for C (0 when it has none).
face *get_char_face_and_encoding(frame *f, int c, int face_id, uint32_t *code, bool display_p);
// VALUE within the int range (NaN: 0), for pixel sums from Lisp numbers of any size.
int saturate_to_int(double value);
// Component I of static composition CMP (every other key element under
// rules with alternative characters); a space when it is no character.
int composition_component(const composition *cmp, int i);
// How far FNT's baseline lies above the line's on F (vertically centred fonts included).
int font_baseline_offset(frame *f, font *fnt);
// A `line-height' or `line-spacing' VALUE as a pixel height (nil, t and
// integers unchanged; -1 for a face that cannot be found); with OVERRIDE
// the heights used are recorded as IT's override ascent and descent.
lisp_object calc_line_height_property(display_iterator *it, lisp_object value, font *fnt, int boff, bool override);

// --- Edge marks (xdisp-special.cc) ---
// Produce the truncation (KIND element_truncation) or continuation glyph at
// IT's row, or with no row only measure it into pixel_width and glyph_count;
// IT keeps its place.  Another KIND aborts.
void produce_special_glyphs(display_iterator *it, display_element_kind kind);

// --- Motion (operation bits and results of moving without producing glyphs) ---

enum move_operation : int { move_op_x = 1, move_op_y = 2, move_op_vpos = 4, move_op_pos = 8 };
enum move_result : int { move_undefined, move_pos_reached, move_x_reached, move_line_continued, move_line_truncated,
                         move_newline_or_cr };
// Move IT until the targets OP selects (-1: not asked for) are met; the widest x
// passed (xdisp-move-lines.cc).
int move_it_to(display_iterator *it, int64_t to_charpos, int to_x, int to_y, int to_vpos, int op);

// --- Motion within a line (xdisp-move.cc) ---
// Move along the current display line, producing no glyphs, until
// TO_CHARPOS / TO_X as OP selects (-1: not asked for) or the line's end.
move_result move_it_in_display_line_to(display_iterator *it, int64_t to_charpos, int to_x, int op);
// The same, but with word wrap and an x target never onto the next screen line.
void move_it_in_display_line(display_iterator *it, int64_t to_charpos, int to_x, int op);
// Move to the end of the display line and over its newline.
void move_it_past_eol(display_iterator *it);
// Move a buffer iterator NCHARS characters on without measuring (long
// lines scrolled far left): move_x_reached, or where the line ended.
move_result fast_move_it_horizontally(display_iterator *it, int64_t nchars);

// --- Motion across lines (xdisp-move-lines.cc) ---

// The height of the screen line move_it_to stepped over last; 0: none recorded.
extern int last_height;
// DY > 0: forward to the line holding current_y + DY; else back -DY pixels.
// Ends at the start of a screen line.
void move_it_vertically(display_iterator *it, int dy);
// Back to the start of a screen line at least DY (>= 0) pixels above the
// current one's start; current_y and vpos stay relative to where IT was.
void move_it_vertically_backward(display_iterator *it, int dy);
// N screen lines down (> 0), up (< 0), or to the current line's start (0).
void move_it_by_lines(display_iterator *it, int n);
// The y just below IT's line; may move IT to learn the line's height.
int line_bottom_y(display_iterator *it);

// --- Stop positions (xdisp-stop.cc) ---

// Set stop_pos (and the composition stop) to where properties change next.
void compute_stop_pos(display_iterator *it);
// Run the property handlers at IT's position, then compute the next stop.
void handle_stop(display_iterator *it);
// For reordered text walked backwards: handle_stop at the last stop at or
// before IT's position, searching from CHARPOS.
void handle_stop_backwards(display_iterator *it, int64_t charpos);
// The face of the character visually before (BEFORE_P) or after the current one.
int face_before_or_after_it_pos(display_iterator *it, bool before_p);
// The face of the text at IT's position, merged onto the right base face;
// ATTRIBUTE_FILTER (0: none) is passed to the face functions.
int face_at_pos(display_iterator *it, int attribute_filter);

// --- Line and wrap prefixes (xdisp-prefix.cc) ---
// Push IT onto the line or wrap prefix of the screen line it starts, if any.
void handle_line_prefix(display_iterator *it);
// Whether a screen line continuing IT's line at its place starts with a wrap prefix.
bool wrap_prefix_shown_p(display_iterator *it);
// PROP at IT's place: of its string, or of its buffer as its window sees
// it; nil for other objects.  The line-prefix form also asks the buffer
// under a display or overlay string.
lisp_object get_it_property(display_iterator *it, lisp_object prop);
lisp_object get_line_prefix_it_property(display_iterator *it, lisp_object prop);

// --- Overlay strings (xdisp-overlay-strings.cc) ---
// One string collected at a position, with what orders it.
struct overlay_entry {
  lisp_object overlay, string;
  int64_t priority;
  bool after_string_p;
};
// qsort order of two overlay_entry: closing strings before opening ones,
// the highest priority nearest the text.
int compare_overlay_entries(const void *e1, const void *e2);
// Collect and sort the strings at CHARPOS (<= 0: IT's position); the chunk
// from the current overlay-string index goes into IT.
void load_overlay_strings(display_iterator *it, int64_t charpos);
// When strings exist at CHARPOS, push IT (COMPUTE_STOP_P: after setting
// the buffer's stop) and walk the first; false, index -1, when none.
bool get_overlay_strings_1(display_iterator *it, int64_t charpos, bool compute_stop_p);
// Back to the buffer, then get_overlay_strings_1 computing the stop; true
// when IT now walks an overlay string.
bool get_overlay_strings(display_iterator *it, int64_t charpos);
// The next overlay string (loading the next chunk), or after the last back
// to the state they were entered from.
void next_overlay_string(display_iterator *it);

// --- Invisible text (xdisp-invisible.cc) ---
// The stop handler of the `invisible' property: skip hidden text, ask for the ellipsis.
handler_result handle_invisible_prop(display_iterator *it);
// The object through which IT's buffer properties are read: its window
// (whose overlays for it count) when that shows the current buffer, else that buffer.
lisp_object buffer_property_object(const display_iterator *it);
// Whether the recorded POS is on the ellipsis shown for invisible text.
bool in_ellipses_for_invisible_text_p(const display_pos *pos, window *w);

// --- Element delivery (xdisp-elements.cc) ---

// Load the next element; false when every source and saved state is exhausted (kind end of text).
bool get_next_display_element(display_iterator *it);
// Step past the current element; with RESEAT_P a newline moves to the next visible line start.
void set_iterator_to_next(display_iterator *it, bool reseat_p);
// The producers of the table, and those reached from them.
bool next_element_from_buffer(display_iterator *it);
bool next_element_from_display_vector(display_iterator *it);
bool next_element_from_string(display_iterator *it);
bool next_element_from_c_string(display_iterator *it);
bool next_element_from_image(display_iterator *it);
bool next_element_from_stretch(display_iterator *it);
bool next_element_from_xwidget(display_iterator *it);
bool next_element_from_composition(display_iterator *it);
bool next_element_from_ellipsis(display_iterator *it);
// Prime the bidi iterator for the first element of a new iteration.
void get_visually_first_element(display_iterator *it);
// Step IT's bidi iterator to the next element in visual order.  In buffer
// text (IN_BUFFER) a paragraph whose start the walk has crossed is set up
// first, so that what follows is read in it.
void bidi_step_visually(display_iterator *it, bool in_buffer);
// disp_char_vector, the entry of a character in a display table, is indent.h's.
// The source a display vector was entered from: the native string, the Lisp string or the buffer.
void return_from_display_vector(display_iterator *it);
// Whether IT is past the first glyph of a display vector with glyphs left.
bool in_display_vector_p(const display_iterator *it);
// Display-table glyph codes: whether G is one (a fixnum of a character and
// a face id, or a cons (CHARACTER . FACE-ID)), and its character and Lisp face id.
bool glyph_code_p(lisp_object g);
int glyph_code_char(lisp_object g);
int glyph_code_face(lisp_object g);
// Decode one character of internal text at P, its byte length in *LENGTH.
int check_char_and_length(const unsigned char *p, int *length);
// POS moved N characters forward in STRING.
text_pos string_pos_nchars_ahead(text_pos pos, lisp_object string, int64_t n);
// IT's face merged with `escape-glyph'; the face of the outermost buffer state.
int merge_escape_glyph_face(display_iterator *it);
int underlying_face_id(const display_iterator *it);
// Make the ellipsis the current display vector; LENGTH bytes it stands for.
void setup_for_ellipsis(display_iterator *it, int length);
// How character C (-1: one with no font) is shown as glyphless, nil normally.
lisp_object lookup_glyphless_char_display(int c, display_iterator *it);
// IT's face merged with `glyphless-char'.
int merge_glyphless_glyph_face(display_iterator *it);

// --- Line starts and long lines (xdisp-lines.cc) ---

// Move past the next newline; *SKIPPED_P when it was reached by a jump;
// BIDI_PREV (may be null) gets the bidi state that delivered the newline.
// False when the text ended first.
bool forward_to_next_line_start(display_iterator *it, bool *skipped_p, struct bidi_it *bidi_prev);
// Move to the next line start selective display does not hide (ON_NEWLINE_P: onto the newline before it).
void reseat_at_next_visible_line_start(display_iterator *it, bool on_newline_p);
// Move the position back to the start of the visible line at or before it (no reseat).
void back_to_previous_visible_line_start(display_iterator *it);
void reseat_at_previous_visible_line_start(display_iterator *it);
// May a line break before / after the current element; does it have CATEGORY.
bool char_can_wrap_before(display_iterator *it);
bool char_can_wrap_after(display_iterator *it);
bool it_char_has_category(display_iterator *it, int category);
// Region sizes in characters for long-line optimisation of W.
int64_t get_narrowed_width(window *w);
int64_t get_narrowed_len(window *w);
// Start of the line holding POS, searched backwards; BEGV - 1 when none was found.
int64_t get_nearby_bol_pos(int64_t pos);
int64_t get_small_narrowing_begv(window *w, int64_t pos);
// Unwind entry: the current buffer's BEGV back to POINT_MIN (a fixnum).
void unwind_narrowed_begv(lisp_object point_min);
// Whether only the current line of W scrolls horizontally.
bool hscrolling_current_line_p(window *w);

// --- Line numbers (xdisp-linenum.cc) ---
// Whether IT's screen line gets a line-number field.
bool should_produce_line_number(display_iterator *it);
// Produce the line-number field into IT's row (when it has one) and its metrics.
void maybe_produce_line_number(display_iterator *it);
// Newlines (and carriage returns under `selective-display' t) of the current
// buffer from START_BYTE toward LIMIT_BYTE: COUNT > 0 stops after the
// COUNT-th forward (returns COUNT), COUNT < 0 at the -COUNT-th backward
// (returns -COUNT - 1); else the number found by the limit.  *BYTE_POS_PTR
// gets the byte after the last line end reached, or the limit.
ptrdiff_t display_count_lines(ptrdiff_t start_byte, ptrdiff_t limit_byte, ptrdiff_t count, ptrdiff_t *byte_pos_ptr);
// Newlines of the current buffer in START_BYTE..LIMIT_BYTE from the counts
// remembered for large buffers (made up on the way when they reach the
// start), or -1 when a plain count is the cheaper way.
ptrdiff_t indexed_newlines(ptrdiff_t start_byte, ptrdiff_t limit_byte);
// Redisplay is about to take B's text as seen: keep the remembered counts
// that still hold before the record of unchanged text starts afresh.
void note_line_index_caught_up(buffer *b);
// The same over the whole buffer when `display-line-numbers-widen' is on.
ptrdiff_t display_count_lines_logically(ptrdiff_t start_byte, ptrdiff_t limit_byte, ptrdiff_t count,
                                        ptrdiff_t *byte_pos_ptr);
#ifdef RERID_ENABLE_CHECKING
// Bytes display_count_lines has looked at, for tests of its cost.
extern intmax_t display_count_lines_scanned;
#endif

// --- Strings in rows (xdisp-string.cc) ---
// Append STRING (native: when LISP_STRING is nil, or beside a construct's
// LISP_STRING whose properties are then ignored) or LISP_STRING from
// character START to IT's row: at most PRECISION (> 0) characters, padded
// with spaces to FIELD_WIDTH, clipped at MAX_X (<= 0: the last visible x),
// faces from FACE_STRING at FACE_STRING_POS when given; MULTIBYTE 1, 0 or
// -1 (as IT is) for STRING.  The glyph columns produced.
int display_string(const char *string, lisp_object lisp_string, lisp_object face_string, ptrdiff_t face_string_pos,
                   ptrdiff_t start, display_iterator *it, int field_width, int precision, int max_x, int multibyte);
// One dash (DASH) or space in IT's base face on IT's row.
void pad_mode_line(display_iterator *it, bool dash);
// Draw one item of a text-terminal menu into row Y of the selected frame at column X.
void display_tty_menu_item(const char *item_text, int width, int face_id, int x, int y, bool submenu);

// --- The mode-line format engine (xdisp-modeline-format.cc) ---
struct buffer;
enum mode_line_target_kind : int { mode_line_into_row, mode_line_into_title, mode_line_into_noprop, mode_line_into_string };
extern int mode_line_target;
// The byte buffer of the title and no-properties targets.
extern char *mode_line_noprop_buf, *mode_line_noprop_ptr, *mode_line_noprop_buf_end;
// A %l construct produced a real line number.
extern bool line_number_displayed;
// Whether W's %l base (number and position) still holds for B, which W
// shows: no restriction change, and no text changed before the base since
// it was last known good.
bool line_number_base_valid_p(window *w, buffer *b);
// Forget W's %l base (its number becomes 0) unless it is valid, else note it
// as good now.  A base given up (position -1) stays given up.
void check_line_number_base(window *w, buffer *b);
// Format ELT at DEPTH into the current target: the columns produced.
// FIELD_WIDTH > 0 pads, PRECISION > 0 limits; PROPS go on strings; RISKY
// ignores :eval and :propertize and strips the strings' own properties.
int display_mode_element(display_iterator *it, int depth, int field_width, int precision, lisp_object elt,
                         lisp_object props, bool risky);
// The fill length of the byte buffer.
ptrdiff_t mode_line_noprop_length();
void store_mode_line_noprop_char(char c);
// STRING up to PRECISION columns (<= 0: all), padded to FIELD_WIDTH; the columns stored.
int store_mode_line_noprop(const char *string, int field_width, int precision);
// Push STRING (native) or LISP_STRING, cut to PRECISION and padded to
// FIELD_WIDTH, with PROPS and the requested face; the columns stored.
int store_mode_line_string(const char *string, lisp_object lisp_string, bool copy_string, int field_width,
                           int precision, lisp_object props);
// NUMBER (0 for negatives) right-aligned in WIDTH columns into BUF of SIZE bytes.
char *pint2str(char *buf, int width, intmax_t number, ptrdiff_t size);
// (WHOLE - 1 + 100 PART) / WHOLE, at most 99.
int percent99(intmax_t part, intmax_t whole);
// Write CODING_SYSTEM's mnemonic (with EOL_FLAG also its end-of-line mark) at
// BUF, never at or past END; the pointer after it.
char *decode_mode_spec_coding(lisp_object coding_system, char *buf, char *end, bool eol_flag);
// The save vector of the engine's state and the unwind entry that restores it.
lisp_object format_mode_line_unwind_data(frame *target_frame, buffer *obuf, lisp_object owin, bool save_proptrans);
void unwind_format_mode_line(lisp_object vector);
// Unwind entry: live WINDOW becomes its frame's selected window again.
void restore_frame_selected_window(lisp_object window);
void syms_of_xdisp_modeline();

// --- The produce step (xdisp-layout.cc) ---
// Turn IT's current element into glyphs through the frame's interface, or
// the text terminal's producer; the row's reversed flag follows the paragraph.
void produce_element_glyphs(display_iterator *it);
// Whether glyph I of an element, from X to NEW_X, runs past the line's last
// visible x and so continues the line (never on truncated lines).  On a
// prefix (PREFIX_STATE not 0) only a glyph after its first one may; a glyph
// may end exactly at the edge where EDGE_FITS.  Layout and motion share it.
bool glyph_overflows_line(const display_iterator *it, int i, int x, int new_x, int prefix_state, bool edge_fits);
// Clear IT's box-run flags after an element of the text area was produced.
void reset_box_start_end_flags(display_iterator *it);
// Grow ROW's metrics to cover those IT gathered.
void grow_row_metrics(display_iterator *it, glyph_row *row);
// Point IT at the start of STRING, walked in place of buffer text (a prefix
// or a display string): positions, end and stops reset, no composition.
void begin_string_walk(display_iterator *it, lisp_object string);
// In a reversed row, remove the N glyphs produced last (at the area's start);
// the caller lowers the used count.
void unproduce_glyphs(display_iterator *it, int n);
