/*
 * Puts a display iterator on a buffer, a Lisp string or a native string, walks it, and turns the
 * walk into text a test can compare. The iterator_on functions make the window's buffer current
 * and initialize the iterator; trace_elements then copies out the iterator's fields at each
 * element. shown_text and trace_dump both write those steps through append_shown, so they spell a
 * character, composition or glyphless box alike.
 */
#include "element_trace.h"

#include <cstdio>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "lisp_world.h"
#include "window.h"

window *window_showing(const char *text) {
  // A fresh buffer each time: no local variable of an earlier case stays.
  lisp_object name = build_string("*element trace*"), old = Fget_buffer(name);
  if (!NILP(old)) Fkill_buffer(old);
  lisp_object buffer = Fget_buffer_create(name, Qnil);
  Fset_buffer(buffer);
  lisp_object s = build_string(text);
  Finsert(1, &s);
  Fset_window_buffer(selected_window, buffer, Qnil);
  return XWINDOW(selected_window);
}

void iterator_on_window(display_iterator *it, window *w, int64_t charpos, glyph_row *row, int base_face_id) {
  // Must come first: CHAR_TO_BYTE takes no buffer and converts in the current one.
  Fset_buffer(w->contents);
  init_iterator(it, w, charpos, CHAR_TO_BYTE(charpos), row, base_face_id);
}

void iterator_on_string(display_iterator *it, window *w, lisp_object string, int64_t charpos, int64_t precision,
                        int64_t field_width) {
  Fset_buffer(w->contents);
  // The -1 positions give the iterator no buffer position; reseat_to_string then supplies the text
  // to walk.
  init_iterator(it, w, -1, -1, nullptr, DEFAULT_FACE_ID);
  reseat_to_string(it, nullptr, string, charpos, precision, field_width, STRING_MULTIBYTE(string));
}

void iterator_on_c_string(display_iterator *it, window *w, const char *text, int64_t precision,
                          int64_t field_width, int multibyte) {
  Fset_buffer(w->contents);
  init_iterator(it, w, -1, -1, nullptr, DEFAULT_FACE_ID);
  reseat_to_string(it, text, Qnil, 0, precision, field_width, multibyte);
}

std::vector<element_step> trace_elements(display_iterator *it, int limit, bool reseat_p) {
  std::vector<element_step> steps;
  // The limit is tested first, so no element is fetched beyond the last one recorded.
  while (int(steps.size()) < limit && get_next_display_element(it)) {
    steps.push_back({it->kind, it->source, it->ch, it->char_to_display, it->position, it->object, it->face_id});
    set_iterator_to_next(it, reseat_p);
  }
  return steps;
}

namespace {

// Values outside Unicode are written in hex, so -1 gives <FFFFFFFF>. Otherwise this is plain
// UTF-8: U+00E9 takes the two-byte branch and becomes C3 A9.
void append_utf8(std::string *out, int c) {
  char buf[16];
  if (c < 0 || c > MAX_UNICODE_CHAR) {
    std::snprintf(buf, sizeof buf, "<%X>", unsigned(c));
    *out += buf;
  } else if (c < 0x80)
    *out += char(c);
  else if (c < 0x800)
    *out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
  else if (c < 0x10000)
    *out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
  else
    *out += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
}

void append_shown(std::string *out, const element_step &s) {
  switch (s.kind) {
    case element_char:
      append_utf8(out, s.char_to_display);
      break;
    case element_composition:
      *out += '{';
      if (s.ch >= 0) append_utf8(out, s.ch);
      *out += '}';
      break;
    case element_glyphless:
      *out += "<g>";
      break;
    default:
      *out += "<" + std::to_string(int(s.kind)) + ">";
  }
}

}  // namespace

std::string shown_text(const std::vector<element_step> &steps) {
  std::string out;
  for (const element_step &s : steps) append_shown(&out, s);
  return out;
}

std::string trace_dump(const std::vector<element_step> &steps, int base_face) {
  std::string out;
  for (const element_step &s : steps) {
    if (!out.empty()) out += ' ';
    // The letters follow the order of the element_source values, so a new source needs its letter
    // at the same index. A value out of range is written as b.
    out += "bvsnitx"[s.source < source_count ? s.source : 0];
    out += '\'';
    append_shown(&out, s);
    out += "'@" + std::to_string(s.position.charpos);
    // With base face 0, an "a" at position 1 in face 0 and a "b" at 2 in face 5 give: b'a'@1
    // b'b'@2#5
    if (base_face >= 0 && s.face_id != base_face) out += "#" + std::to_string(s.face_id);
  }
  return out;
}

bool load_bidi_tables() {
  return CHAR_TABLE_P(generated_property_table("bidi-class", "uni-bidi.ol")) &&
         CHAR_TABLE_P(generated_property_table("mirroring", "uni-mirrored.ol")) &&
         CHAR_TABLE_P(generated_property_table("bracket-type", "uni-brackets.ol"));
}

std::u32string utf32(const char *utf8) {
  std::u32string out;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8); *p;) {
    int len;
    out += char32_t(string_char_and_length(p, &len));
    p += len;
  }
  return out;
}

std::string numbered_lines(int n) {
  std::string text;
  char line[16];
  for (int k = 0; k < n; k++) std::snprintf(line, sizeof line, "line%02d\n", k), text += line;
  return text;
}
