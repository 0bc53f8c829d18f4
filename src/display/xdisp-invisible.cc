// Invisible text: the stop handler that skips text the buffer's
// invisibility spec hides (in buffers, strings and reordered runs) and asks
// for the ellipsis, the test whether a recorded position lies on such an
// ellipsis, and `invisible-p'.
#include <algorithm>

#include "buffer.h"
#include "data.h"
#include "fns.h"
#include "globals.h"
#include "indent.h"
#include "intervals.h"
#include "iterator.h"
#include "window.h"

int text_invisibility(lisp_object value) {
  lisp_object spec = BVAR(current_buffer, invisibility_spec);
  if (EQ(spec, Qt)) return NILP(value) ? 0 : 1;
  return invisible_prop(value, spec);
}

lisp_object buffer_property_object(const display_iterator *it) {
  lisp_object buffer = make_lisp_buffer(current_buffer);
  return EQ(it->window->contents, buffer) ? it->window_object : buffer;
}

// Reordered text above the paragraph's base level cannot be jumped over.
static bool above_base_level_p(const display_iterator *it) {
  return it->bidi_p && it->bidi_it.level != int(it->bidi_it.level_stack[0].level);
}

static void init_paragraph_if_first(display_iterator *it, int64_t end) {
  if (it->bidi_it.at_first_element && it->bidi_it.charpos < end)
    bidi_paragraph_init(it->paragraph_embedding, &it->bidi_it, true);
}

// Step the bidi iterator over hidden characters of reordered text until it
// leaves the text or reaches a visible one; *ELLIPSIS is set by one that asks for it.
static void step_over_hidden_reordered(display_iterator *it, bool in_string, bool *ellipsis) {
  bidi_it *b = &it->bidi_it;
  int64_t end = in_string ? SCHARS(it->string) : ZV;
  init_paragraph_if_first(it, end);
  for (;;) {
    // Hidden text may end a paragraph: the next one is set up on the way.
    bidi_step_visually(it, !in_string);
    if (in_string ? (b->charpos >= end || b->charpos < 0) : (b->charpos >= ZV || b->charpos < BEGV)) return;
    lisp_object value = in_string ? Fget_text_property(make_fixnum(b->charpos), Qinvisible, it->string)
                                  : Fget_char_property(make_fixnum(b->charpos), Qinvisible, buffer_property_object(it));
    int inv = text_invisibility(value);
    if (inv == 0) return;
    if (inv == 2) *ellipsis = true;
  }
}

// Overlay strings at STOP shown after the hidden text: the state below them
// remembers whether the ellipsis is due and looks at properties again where it is.
static bool show_strings_after_hidden_text(display_iterator *it, bool ellipsis) {
  if (!get_overlay_strings(it, it->stop_pos)) return false;
  if (it->stack_depth > 0) {
    iterator_stack_entry *below = &it->stack[it->stack_depth - 1];
    below->display_ellipsis_p = ellipsis;
    below->stop_pos = below->current.pos.charpos;
  }
  return true;
}

static handler_result hidden_reordered_buffer_text(display_iterator *it, lisp_object overlay, bool ellipsis) {
  step_over_hidden_reordered(it, false, &ellipsis);
  it->current.pos = {it->bidi_it.charpos, it->bidi_it.bytepos};
  if (ellipsis && it->current.pos.charpos > BEGV) {
    int64_t before = it->current.pos.charpos - 1;
    it->position = {before, CHAR_TO_BYTE(before)};
  }
  if (!NILP(overlay) || !show_strings_after_hidden_text(it, ellipsis)) {
    if (!ellipsis) return handled_recompute_props;
    it->ellipsis_p = true;
    return handled_return;
  }
  return handled_recompute_props;
}

static handler_result hidden_reordered_string_text(display_iterator *it, bool ellipsis) {
  step_over_hidden_reordered(it, true, &ellipsis);
  it->current.string_pos = {it->bidi_it.charpos, it->bidi_it.bytepos};
  if (ellipsis) {
    it->ellipsis_p = true;
    return handled_recompute_props;
  }
  if (it->current.string_pos.charpos >= SCHARS(it->string) && it->current.overlay_string_index >= 0) {
    next_overlay_string(it);
    return handled_overlay_string_consumed;
  }
  return handled_recompute_props;
}

// Move a string iterator from the start of its hidden text to visible text at P.
static void move_in_string_to(display_iterator *it, int64_t p) {
  int64_t old = it->current.string_pos.charpos;
  if (!it->bidi_p) {
    it->current.string_pos = string_pos_nchars_ahead(it->current.string_pos, it->string, p - old);
    return;
  }
  bidi_it *b = &it->bidi_it;
  int64_t len = b->string_source.length;
  init_paragraph_if_first(it, len);
  while (b->charpos >= old && b->charpos < p && b->charpos < len) bidi_move_to_visually_next(b);
  it->current.string_pos = {b->charpos, b->bytepos};
  if (b->charpos >= p) it->last_stop_pos = p;
}

static handler_result hidden_string_text(display_iterator *it, bool ellipsis) {
  lisp_object string = it->string;
  int64_t len = SCHARS(string), p = it->current.string_pos.charpos;
  int inv;
  do {
    p = XFIXNUM(Fnext_single_property_change(make_fixnum(p), Qinvisible, string, make_fixnum(len)));
    inv = p < len ? text_invisibility(Fget_text_property(make_fixnum(p), Qinvisible, string)) : 0;
    if (inv == 2) ellipsis = true;
  } while (p < len && inv != 0);
  if (p < len) {
    move_in_string_to(it, p);
    if (it->bidi_p && it->bidi_it.charpos >= it->bidi_it.string_source.length) return handled_recompute_props;
  } else if (!ellipsis && it->current.overlay_string_index >= 0) {
    next_overlay_string(it);
    return handled_overlay_string_consumed;
  } else {
    it->current.string_pos = {len, SBYTES(string)};
  }
  if (ellipsis) it->ellipsis_p = true;
  return handled_recompute_props;
}

// Reordering state does not survive a line end: reseat at N (byte B) and,
// on a newline or at the end, stand on it as on a newline already delivered.
static void reseat_after_hidden_text(display_iterator *it, int64_t n, int64_t b) {
  bidi_dir direction = it->bidi_it.paragraph_direction;
  reseat_1(it, {n, b}, false);
  bool on_newline = n < ZV && FETCH_BYTE(b) == '\n';
  if (!on_newline && n < ZV) return;
  bidi_it *bi = &it->bidi_it;
  bi->at_first_element = false;
  bi->paragraph_direction = direction;
  bi->ch = on_newline ? '\n' : -1;
  bi->nchars = bi->nbytes = 1;
}

// Past the hidden text from START to N.
static void move_in_buffer_to(display_iterator *it, int64_t start, int64_t n) {
  int64_t b = CHAR_TO_BYTE(n);
  if (!it->bidi_p) {
    it->current.pos = {n, b};
    return;
  }
  bool line_end = n >= ZV || FETCH_BYTE(b) == '\n';
  if (line_end || n <= BEGV || FETCH_BYTE(b - 1) == '\n') {
    reseat_after_hidden_text(it, n, b);
    return;
  }
  bidi_it *bi = &it->bidi_it;
  init_paragraph_if_first(it, ZV);
  // From the hidden text's start even when a handler before this one (a
  // display property the text also has) moved the stop past it: else the
  // walk would not move, and the text would be found hidden again for ever.
  int64_t from = std::min(start, it->stop_pos);
  while (bi->charpos >= from && bi->charpos < n) bidi_step_visually(it, true);
  it->current.pos = {bi->charpos, bi->bytepos};
  // Landing past N in a reordered run skips stops between N and the landing
  // place that the walk meets later going backwards: they must be searched
  // for, not taken as handled.
  if (bi->charpos >= n) it->last_stop_pos = bi->charpos;
}

static handler_result hidden_buffer_text(display_iterator *it, lisp_object overlay, bool ellipsis) {
  int64_t first = it->current.pos.charpos, start = first, n;
  for (;;) {
    intptr_t next;
    n = skip_invisible(start, &next, ZV, buffer_property_object(it));
    if (n == start || n >= ZV) break;
    int inv = text_invisibility(Fget_char_property(make_fixnum(n), Qinvisible, buffer_property_object(it)));
    if (inv == 0) break;
    if (inv == 2) ellipsis = true;
    start = next;
  }
  move_in_buffer_to(it, first, n);
  // The ellipsis glyphs belong to the last hidden character.
  if (ellipsis && n > BEGV) it->position = {n - 1, CHAR_TO_BYTE(n - 1)};
  if (NILP(overlay) && show_strings_after_hidden_text(it, ellipsis)) return handled_recompute_props;
  if (!ellipsis) return handled_recompute_props;
  it->ellipsis_p = true;
  return handled_return;
}

handler_result handle_invisible_prop(display_iterator *it) {
  bool in_string = STRINGP(it->string);
  int64_t charpos = in_string ? it->current.string_pos.charpos : it->current.pos.charpos;
  if (charpos >= it->end_pos || (in_string && charpos >= SCHARS(it->string))) return handled_normally;
  lisp_object overlay = Qnil, value;
  if (in_string)
    value = Fget_text_property(make_fixnum(charpos), Qinvisible, it->string);
  else
    value = get_char_property_and_overlay(make_fixnum(charpos), Qinvisible, buffer_property_object(it), &overlay);
  int inv = text_invisibility(value);
  if (inv == 0) return handled_normally;
  bool ellipsis = inv == 2;
  if (above_base_level_p(it))
    return in_string ? hidden_reordered_string_text(it, ellipsis) : hidden_reordered_buffer_text(it, overlay, ellipsis);
  return in_string ? hidden_string_text(it, ellipsis) : hidden_buffer_text(it, overlay, ellipsis);
}

bool in_ellipses_for_invisible_text_p(const display_pos *pos, window *w) {
  int64_t charpos = pos->pos.charpos;
  if (pos->display_vector_index < 0 || pos->overlay_string_index >= 0 || pos->string_pos.charpos >= 0 ||
      charpos <= BEGV || EQ(BVAR(current_buffer, invisibility_spec), Qt))
    return false;
  lisp_object window = EQ(w->contents, make_lisp_buffer(current_buffer)) ? make_lisp_window(w) : Qnil;
  if (text_invisibility(Fget_char_property(make_fixnum(charpos), Qinvisible, window)) != 0) return false;
  return text_invisibility(Fget_char_property(make_fixnum(charpos - 1), Qinvisible, window)) == 2;
}

DEFUN("invisible-p", Finvisible_p, Sinvisible_p, 1, 1, 0,
      "Whether POS-OR-PROP is hidden by the current buffer's invisibility spec.\n"
      "POS-OR-PROP is a position or marker, whose `invisible' property (from\n"
      "text or overlays) is examined, or else an `invisible' property value.\n"
      "nil means visible, t hidden, and 2 hidden with an ellipsis shown.")
(lisp_object pos_or_prop) {
  lisp_object value = pos_or_prop;
  if (FIXNATP(pos_or_prop) || MARKERP(pos_or_prop)) value = Fget_char_property(pos_or_prop, Qinvisible, Qnil);
  int inv = text_invisibility(value);
  return inv == 0 ? Qnil : inv == 1 ? Qt : make_fixnum(2);
}
