// Test support: display iterators set on a window's buffer or on a string,
// walked element by element with every step recorded, and the record
// written out compactly for tables of cases.
#pragma once

#include <string>
#include <vector>

#include "iterator.h"

// One element as get_next_display_element left it.
struct element_step {
  display_element_kind kind;
  element_source source;  // where it came from
  int ch, char_to_display;
  text_pos position;
  lisp_object object;
  int face_id;
};

// N lines "line00".."lineNN", each 7 characters with its newline; line K starts at numbered_line_start (K).
std::string numbered_lines(int n);
inline int64_t numbered_line_start(int k) { return 1 + 7 * int64_t(k); }
// The selected window showing a fresh buffer holding the UTF-8 TEXT, made current.
window *window_showing(const char *text);
// IT on W's buffer (made current) from CHARPOS, filling ROW (null: none) in BASE_FACE_ID.
void iterator_on_window(display_iterator *it, window *w, int64_t charpos, glyph_row *row = nullptr,
                        int base_face_id = 0);
// IT for W on the Lisp STRING from CHARPOS, or on the native TEXT, as a
// mode line would show them: at most PRECISION characters (0: all), padded
// to FIELD_WIDTH; MULTIBYTE < 0 keeps the buffer's setting.
void iterator_on_string(display_iterator *it, window *w, lisp_object string, int64_t charpos = 0,
                        int64_t precision = 0, int64_t field_width = 0);
void iterator_on_c_string(display_iterator *it, window *w, const char *text, int64_t precision = 0,
                          int64_t field_width = 0, int multibyte = -1);
// Walk IT to the end of its text, at most LIMIT elements, stepping with RESEAT_P.
std::vector<element_step> trace_elements(display_iterator *it, int limit = 10000, bool reseat_p = false);
// The characters shown, in UTF-8: a composition as {C} ({} without glyphs),
// a glyphless box as <g>, a character beyond Unicode as <HEX>.
std::string shown_text(const std::vector<element_step> &steps);
// One token a step, space-separated: the source (b buffer, v display vector,
// s string, n native string, i image, t stretch, x widget), the shown
// character in quotes, @ and the position's character position, and # with
// the face when it is not BASE_FACE (-1: faces left out).
std::string trace_dump(const std::vector<element_step> &steps, int base_face = 0);

// Generate the bidi property tables reordering reads (once per binary);
// false when one of them cannot be made.
bool load_bidi_tables();
// The characters of the UTF-8 text.
std::u32string utf32(const char *utf8);
