// Line and wrap prefixes: what a screen line shows before its text, from
// the `line-prefix' / `wrap-prefix' property or variable, delivered by
// pushing the iterator onto it; and the property lookup glyph production
// shares.
#include "buffer.h"
#include "data.h"
#include "fns.h"
#include "globals.h"
#include "intervals.h"
#include "iterator.h"
#include "window.h"

lisp_object get_it_property(display_iterator *it, lisp_object prop) {
  if (STRINGP(it->object)) {
    int64_t charpos = it->current.string_pos.charpos;
    if (charpos < 0 || charpos > SCHARS(it->object)) return Qnil;
    return Fget_text_property(make_fixnum(charpos), prop, it->object);
  }
  if (BUFFERP(it->object)) return Fget_char_property(make_fixnum(it->current.pos.charpos), prop, buffer_property_object(it));
  return Qnil;
}

lisp_object get_line_prefix_it_property(display_iterator *it, lisp_object prop) {
  lisp_object value = get_it_property(it, prop);
  // Under a display or overlay string the buffer text there decides.
  if (NILP(value) && it->stack_depth > 0 && STRINGP(it->object))
    value = Fget_char_property(make_fixnum(it->current.pos.charpos), prop, Qnil);
  return value;
}

// Walk the prefix string PREFIX from its start.
static void start_prefix_string(display_iterator *it, lisp_object prefix) {
  begin_string_walk(it, prefix);
  it->object = prefix;
  it->paragraph_embedding = it->bidi_p && it->bidi_it.paragraph_direction == R2L ? R2L : L2R;
  if (it->bidi_p)
    bidi_at_string(it, prefix, nullptr, SCHARS(prefix), it->current.pos.charpos, it->string_from_display_prop_p, 0,
                   0);
  // The prefix is no display string even when the line starts in one: its
  // own display properties count wherever the window starts (popping puts
  // the flag back).
  it->string_from_display_prop_p = false;
}

// The line prefix (WRAP false) or wrap prefix at IT's place, nil for none.
static lisp_object prefix_at(display_iterator *it, bool wrap) {
  lisp_object prefix = get_line_prefix_it_property(it, wrap ? Qwrap_prefix : Qline_prefix);
  return NILP(prefix) ? (wrap ? Vwrap_prefix : Vline_prefix) : prefix;
}

static bool shown_prefix_p(display_iterator *it, lisp_object prefix) {
  return (STRINGP(prefix) && SCHARS(prefix) > 0) || (CONSP(prefix) && EQ(XCAR(prefix), Qspace)) ||
         image_shown_p(it, prefix);
}

bool wrap_prefix_shown_p(display_iterator *it) { return shown_prefix_p(it, prefix_at(it, true)); }

void handle_line_prefix(display_iterator *it) {
  bool wrap = it->continuation_lines_width > 0;
  lisp_object prefix = prefix_at(it, wrap);
  if (NILP(prefix)) return;
  // Popping must come back to exactly this place.
  text_pos here = STRINGP(it->string) ? it->current.string_pos : it->current.pos;
  push_it(it, &here);
  bool stretch = CONSP(prefix) && EQ(XCAR(prefix), Qspace);
  if (STRINGP(prefix) && SCHARS(prefix) > 0) {
    start_prefix_string(it, prefix);
  } else if (stretch) {
    it->source = source_stretch;
    it->object = prefix;
  } else if (image_shown_p(it, prefix)) {
    start_image_element(it, prefix);
  } else {
    // Text terminals show no images: there such a prefix, like any other
    // value, shows nothing.
    pop_it(it);
    return;
  }
  // A prefix wider than the window is cut off, never given a prefix of its own.
  it->line_wrap = wrap_truncate;
  it->string_from_prefix_prop_p = true;
  it->avoid_cursor_p = true;
  if (wrap && stretch) it->prefix_stretch_p = true;
}
