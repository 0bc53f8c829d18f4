// Stop positions: where the iterator examines text properties, overlays
// and compositions again, the handler loop run there with the fontification,
// face and composition handlers, and the face queries around the current
// position.  Owns the handler table.
#include <algorithm>

#include "buffer.h"
#include "character.h"
#include "composite.h"
#include "data.h"
#include "editfns.h"
#include "eval.h"
#include "fns.h"
#include "fontset.h"
#include "frame.h"
#include "globals.h"
#include "intervals.h"
#include "iterator.h"
#include "keyboard.h"
#include "window.h"
#include "xfaces.h"

// Property searches in buffers look this far ahead; with automatic
// composition on, a limit that cuts no composable text is looked for up to
// the second distance.
constexpr int64_t text_prop_distance_limit = 100;
constexpr int64_t composition_safe_distance = 1000;

static handler_result handle_fontified_prop(display_iterator *it);
static handler_result handle_face_prop(display_iterator *it);
static handler_result handle_composition_prop(display_iterator *it);

// One property the iterator stops for: its symbol, its slot in the scratch
// array of compute_stop_pos, and its handler.  Rows run in table order.
struct it_prop {
  uint16_t symbol;
  uint32_t slot;
  handler_result (*handler)(display_iterator *it);
};
constexpr int it_prop_count = 5;
static const it_prop it_props[it_prop_count + 1] = {
    {i_Qfontified, 0, handle_fontified_prop},     {i_Qface, 1, handle_face_prop},
    {i_Qdisplay, 3, handle_display_prop},         {i_Qinvisible, 2, handle_invisible_prop},
    {i_Qcomposition, 4, handle_composition_prop}, {0, 0, nullptr},
};

static lisp_object it_prop_symbol(const it_prop *p) { return builtin_lisp_symbol(p->symbol); }

// --- Stop positions -----------------------------------------------------------------------------

static bool auto_composition_p() {
  return !NILP(BVAR(current_buffer, enable_multibyte_characters)) &&
         !NILP(symbol_value_or_nil(Qauto_composition_mode));
}

// Bytes of the buffer character starting at BYTEPOS.
static int char_bytes_at(int64_t bytepos) {
  if (NILP(BVAR(current_buffer, enable_multibyte_characters))) return 1;
  return BYTES_BY_CHAR_HEAD(FETCH_BYTE(bytepos));
}

// The first space, tab, newline or form feed in FROM..TO of the buffer, 0 when none.
static int64_t find_composition_break(int64_t from, int64_t to) {
  int64_t byte = CHAR_TO_BYTE(from);
  for (int64_t pos = from; pos < to; pos++) {
    unsigned char c = FETCH_BYTE(byte);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f') return pos;
    byte += char_bytes_at(byte);
  }
  return 0;
}

// Move STOP to where one of the stop properties changes after the interval
// holding CHARPOS of OBJECT, or to LIMIT (-1: none) when that comes first.
static void stop_at_property_change(display_iterator *it, lisp_object object, int64_t charpos, int64_t limit) {
  interval *iv = interval_of(charpos, object);
  if (!iv) return;
  lisp_object values[it_prop_count];
  for (const it_prop *p = it_props; p->handler; p++) values[p->slot] = textget(iv->plist, it_prop_symbol(p));
  interval *next = next_interval(iv);
  for (; next; next = next_interval(next)) {
    if (limit >= 0 && next->position >= limit) break;
    const it_prop *p = it_props;
    while (p->handler && EQ(textget(next->plist, it_prop_symbol(p)), values[p->slot])) p++;
    if (p->handler) break;  // a value differs
  }
  if (!next) return;
  if (limit >= 0 && next->position >= limit)
    it->stop_pos = std::min(limit, it->stop_pos);
  else
    it->stop_pos = std::min<int64_t>(it->stop_pos, next->position);
}

void compute_stop_pos(display_iterator *it) {
  bool in_string = STRINGP(it->string);
  text_pos pos = in_string ? it->current.string_pos : it->current.pos;
  int64_t charpos = pos.charpos, limit = -1, composition_limit = 0;
  lisp_object object;
  if (in_string) {
    it->stop_pos = it->end_pos;
    object = it->string;
  } else {
    if (it->end_pos > ZV) it->end_pos = ZV;
    it->stop_pos = it->end_pos;
    it->stop_pos = std::min<int64_t>(it->stop_pos, next_overlay_change(charpos));
    bool autocmp = auto_composition_p();
    if (autocmp && composition_break_at_point && charpos < PT && PT < it->stop_pos) it->stop_pos = PT;
    limit = charpos + text_prop_distance_limit;
    if (autocmp && !composition_break_at_point) {
      // Do not let the bound cut through text that may compose.
      int64_t from = std::min<int64_t>(limit, ZV), to = std::min<int64_t>(charpos + composition_safe_distance, ZV);
      int64_t found = find_composition_break(from, to);
      if (found > 0)
        limit = composition_limit = found;
      else if (it->stop_pos < to)
        limit = it->stop_pos;
    }
    object = Qnil;  // the current buffer, which IT walks
  }
  stop_at_property_change(it, object, charpos, limit);

  if (it->composition.id < 0) {
    int64_t end = it->end_pos;
    if (in_string) end = std::min<int64_t>(end, SCHARS(it->string));  // fillers cannot compose
    bool backwards = it->bidi_p && it->bidi_it.scan_direction < 0;
    if (backwards)
      end = bidi_level_start(it->bidi_it.level) - 1;
    else if (!in_string && composition_limit > 0 && it->composition.stop_pos <= charpos)
      end = composition_limit;
    if (backwards || charpos <= end)
      composition_compute_stop_pos(&it->composition, charpos, pos.bytepos, end, it->string, false);
  }
}

// --- The handler loop ---------------------------------------------------------------------------

static bool walking_empty_string_p(const display_iterator *it) {
  return STRINGP(it->string) && SCHARS(it->string) == 0;
}

void handle_stop(display_iterator *it) {
  it->display_vector = nullptr;
  it->current.display_vector_index = -1;
  it->ellipsis_p = false;
  if (it->selective_display_ellipsis_p) it->saved_face_id = it->face_id;
  bool look_for_overlays = !it->ignore_overlay_strings_at_pos_p;
  handler_result result;
  do {
    result = handled_normally;
    bool broke = false;
    for (const it_prop *p = it_props; p->handler; p++) {
      handler_result r = p->handler(it);
      if (r == handled_recompute_props) {
        result = r;
        broke = true;
        break;
      }
      if (r == handled_return) {
        // Overlay strings at this position come before what the handler set up.
        if (!look_for_overlays || it->stack_depth > 1 ||
            (it->current.overlay_string_index < 0 && !get_overlay_strings_1(it, 0, false))) {
          if (it->ellipsis_p) setup_for_ellipsis(it, 0);
          if (walking_empty_string_p(it)) pop_it(it);
          return;
        }
        if (walking_empty_string_p(it))
          pop_it(it);
        else {
          it->string_from_display_prop_p = it->from_display_prop_p = false;
          look_for_overlays = false;
        }
        result = handled_recompute_props;
        broke = true;
        break;
      }
      if (r == handled_overlay_string_consumed) look_for_overlays = false;
      result = r;
    }
    if (!broke && it->source != source_display_vector && look_for_overlays && !STRINGP(it->string))
      result = get_overlay_strings(it, 0) ? handled_recompute_props : handled_normally;
    if (it->ellipsis_p) {
      setup_for_ellipsis(it, 0);
      break;
    }
  } while (result == handled_recompute_props);
  if (result == handled_normally) compute_stop_pos(it);
}

void handle_stop_backwards(display_iterator *it, int64_t charpos) {
  bool in_string = STRINGP(it->string);
  int64_t where_we_are = in_string ? it->current.string_pos.charpos : it->current.pos.charpos;
  display_pos saved_current = it->current;
  text_pos saved_position = it->position;
  composition_it saved_composition = it->composition;
  it->bidi_p = false;
  do {
    it->last_stop_pos = charpos;
    if (in_string)
      it->current.string_pos = {charpos, int64_t(string_char_to_byte(it->string, charpos))};
    else
      reseat_1(it, {charpos, CHAR_TO_BYTE(charpos)}, false);
    compute_stop_pos(it);
    if (it->stop_pos <= it->last_stop_pos) rerid_abort();  // a search that does not advance
    charpos = it->stop_pos;
  } while (charpos <= where_we_are);
  it->bidi_p = true;
  it->current = saved_current;
  it->position = saved_position;
  it->composition = saved_composition;
  int64_t next_stop = it->stop_pos;
  it->stop_pos = it->last_stop_pos;
  handle_stop(it);
  it->stop_pos = next_stop;
}

// --- Fontification ------------------------------------------------------------------------------

// Call the fontification functions VALUE with POS, as the variable's forms allow.
static void call_fontification_functions(lisp_object value, lisp_object pos) {
  if (!CONSP(value) || EQ(XCAR(value), Qlambda)) {
    dsafe_call1(value, pos);
    return;
  }
  for (; CONSP(value); value = XCDR(value)) {
    lisp_object fn = XCAR(value);
    if (!EQ(fn, Qt)) {
      dsafe_call1(fn, pos);
      continue;
    }
    // t in a local value stands for the global functions.
    for (lisp_object g = Fdefault_value(Qfontification_functions); CONSP(g); g = XCDR(g))
      if (!EQ(XCAR(g), Qt)) dsafe_call1(XCAR(g), pos);
  }
}

// In a buffer with long lines the functions see only the region around the
// position, as a restriction they cannot lift.
static void narrow_for_fontification(display_iterator *it, int64_t pos) {
  if (!current_buffer->long_line_optimizations || long_line_optimizations_region_size <= 0) return;
  if (pos < it->large_narrowing_begv || pos > it->large_narrowing_zv || it->large_narrowing_zv == 0) {
    it->large_narrowing_begv = get_large_narrowing_begv(pos);
    it->large_narrowing_zv = get_large_narrowing_zv(pos);
  }
  if (it->large_narrowing_begv == BEG && it->large_narrowing_zv == Z) return;
  labeled_narrow_to_region(make_fixnum(it->large_narrowing_begv), make_fixnum(it->large_narrowing_zv),
                           Qlong_line_optimizations_in_fontification_functions);
}

static handler_result handle_fontified_prop(display_iterator *it) {
  int64_t charpos = it->current.pos.charpos;
  if (!NILP(Vmemory_full) || STRINGP(it->string) || it->native_string || NILP(Vfontification_functions) ||
      (input_was_pending && redisplay_skip_fontification_on_input) || NILP(Vrun_hooks) || charpos >= Z)
    return handled_normally;
  lisp_object pos = make_fixnum(charpos);
  if (!NILP(Fget_char_property(pos, Qfontified, Qnil))) return handled_normally;

  ptrdiff_t count = specpdl_depth();
  buffer *obuf = current_buffer;
  int64_t begv = BEGV, zv = ZV;
  bool old_clip_changed = current_buffer->clip_changed;
  bool old_inhibit_clear = it->frame->inhibit_clear_image_cache;
  lisp_object value = Vfontification_functions;
  specbind(Qfontification_functions, Qnil);
  narrow_for_fontification(it, charpos);
  it->frame->inhibit_clear_image_cache = true;
  call_fontification_functions(value, pos);
  it->frame->inhibit_clear_image_cache = old_inhibit_clear;
  unbind_to(count, Qnil);

  if (obuf == current_buffer) {
    // Saving and restoring the restriction is no change of it.
    if (begv == BEGV && zv == ZV) current_buffer->clip_changed = old_clip_changed;
  } else if (BUFFER_LIVE_P(obuf)) {
    set_buffer_internal_1(obuf);
  }
  // The text walked is gone: only a fresh layout can go on.
  if (!BUFFER_LIVE_P(obuf)) error("Buffer killed by a fontification function during display");
  it->end_pos = ZV;
  return NILP(Fget_char_property(pos, Qfontified, Qnil)) ? handled_normally : handled_recompute_props;
}

// --- Faces ---------------------------------------------------------------------------------------

// The overlay the string IT walks came from, nil when none.
static lisp_object string_overlay(const display_iterator *it) {
  if (it->current.overlay_string_index < 0) return Qnil;
  lisp_object overlay = it->string_overlays[it->current.overlay_string_index % overlay_string_chunk_size];
  if (NILP(overlay)) return Qnil;
  for (int i = it->stack_depth - 1; i >= 0; --i) {
    const iterator_stack_entry *e = &it->stack[i];
    if (e->current.overlay_string_index >= 0)
      overlay = it->string_overlays[e->current.overlay_string_index % overlay_string_chunk_size];
    else if (!NILP(e->from_overlay))
      overlay = e->from_overlay;
    if (!NILP(overlay)) break;
  }
  return overlay;
}

int face_at_pos(display_iterator *it, int attribute_filter) {
  intptr_t next;
  if (!STRINGP(it->string)) {
    int64_t charpos = it->current.pos.charpos;
    return face_at_buffer_position(it->window, charpos, &next, charpos + text_prop_distance_limit, false,
                                   it->base_face_id, attribute_filter);
  }
  lisp_object overlay = string_overlay(it);
  int64_t bufpos = 0;
  int base;
  if (!NILP(overlay)) {
    bufpos = it->current.pos.charpos;
    base = face_for_overlay_string(it->window, bufpos, &next, bufpos + text_prop_distance_limit, false, overlay,
                                   attribute_filter);
  } else if (it->string_from_prefix_prop_p) {
    base = NILP(Vface_remapping_alist) ? DEFAULT_FACE_ID : lookup_basic_face(it->window, it->frame, DEFAULT_FACE_ID);
  } else {
    base = underlying_face_id(it);
  }
  ptrdiff_t snext;
  return face_at_string_position(it->window, it->string, it->current.string_pos.charpos, bufpos, &snext, base, false,
                                 attribute_filter);
}

static handler_result handle_face_prop(display_iterator *it) {
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_quit, Qt);
  int new_face_id = face_at_pos(it, 0);
  unbind_to(count, Qnil);
  if (new_face_id == it->face_id) return handled_normally;
  int old_face_id = it->face_id;
  if (!STRINGP(it->string) && !FACE_FROM_ID_OR_NULL(it->frame, old_face_id) && it->current.pos.charpos > 1)
    old_face_id = face_before_or_after_it_pos(it, true);
  it->face_id = new_face_id;
  restore_face_box_flags(it, old_face_id);
  return handled_normally;
}

// FACE_ID refined for the character at CHARPOS of STRING (nil: the buffer).
static int face_for_char_at(display_iterator *it, int face_id, int64_t charpos, lisp_object string) {
  face *fc = FACE_FROM_ID_OR_NULL(it->frame, face_id);
  if (!fc) return face_id;
  int c;
  if (STRINGP(string)) {
    int len;
    c = string_char_and_length(SDATA(string) + string_char_to_byte(string, charpos), &len);
  } else {
    c = FETCH_CHAR(CHAR_TO_BYTE(charpos));
  }
  return face_for_char(it->frame, fc, c, charpos, string);
}

// Walk a copy of a string iterator visually from the string's start to
// its position; the position visited before it, or (AFTER) the one past it.
static int64_t visual_string_neighbour(display_iterator *it, bool after) {
  display_iterator saved;
  void *snapshot = save_it(&saved, it);
  int64_t target = it->current.string_pos.charpos, len = SCHARS(it->string), prev = -1;
  bidi_it *b = &it->bidi_it;
  bidi_init_it(0, 0, FRAME_WINDOW_P(it->frame), b);
  bidi_paragraph_init(it->paragraph_embedding, b, true);
  bidi_move_to_visually_next(b);
  while (b->charpos != target && b->charpos < len) {
    prev = b->charpos;
    bidi_move_to_visually_next(b);
  }
  int64_t result = prev;
  if (after) {
    int steps = saved.kind == element_composition ? saved.composition.cluster_nchars : 1;
    if (b->at_first_element) steps++;
    for (int i = 0; i < steps && b->charpos < len; i++) bidi_move_to_visually_next(b);
    result = b->charpos;
  }
  restore_it(it, &saved, snapshot);
  return result;
}

static int face_around_string_pos(display_iterator *it, bool before_p) {
  int64_t charpos = it->current.string_pos.charpos, len = SCHARS(it->string);
  if (charpos >= len || (charpos == 0 && before_p) || it->current_x <= it->first_visible_x) return it->face_id;
  int64_t pos;
  if (it->bidi_p)
    pos = visual_string_neighbour(it, !before_p);
  else if (before_p)
    pos = charpos - 1;
  else
    pos = charpos + (it->kind == element_composition ? it->composition.cluster_nchars : 1);
  if (pos < 0) return it->face_id;
  // Past the last character the string's own faces end: what follows is
  // in the face under the string, which decides whether a box closes here.
  pos = std::min(pos, len);
  int64_t bufpos = it->current.overlay_string_index >= 0 ? it->current.pos.charpos : 0;
  ptrdiff_t next;
  int face_id = face_at_string_position(it->window, it->string, pos, bufpos, &next, underlying_face_id(it), false, 0);
  return STRING_MULTIBYTE(it->string) && pos < len ? face_for_char_at(it, face_id, pos, it->string) : face_id;
}

// The buffer position visually before (BEFORE_P) or after IT's, on a copy.
static int64_t visual_buffer_neighbour(display_iterator *it, bool before_p) {
  display_iterator saved;
  void *snapshot = save_it(&saved, it);
  int64_t result;
  if (before_p) {
    int x = it->current_x;
    move_it_vertically_backward(it, 0);
    move_it_in_display_line(it, ZV, x - 1, move_op_x);
    result = it->current.pos.charpos;
  } else {
    int steps = it->kind == element_composition ? it->composition.cluster_nchars : 1;
    if (it->bidi_it.at_first_element) steps++;
    for (int i = 0; i < steps && it->bidi_it.charpos < ZV; i++) bidi_move_to_visually_next(&it->bidi_it);
    result = it->bidi_it.charpos;
  }
  restore_it(it, &saved, snapshot);
  return result;
}

static int face_around_buffer_pos(display_iterator *it, bool before_p) {
  int64_t charpos = it->current.pos.charpos;
  if ((!before_p && charpos >= ZV) || (before_p && charpos <= BEGV)) return it->face_id;
  int64_t pos;
  if (it->bidi_p) {
    if (before_p && it->current_x <= it->first_visible_x) return it->face_id;
    pos = visual_buffer_neighbour(it, before_p);
  } else if (before_p) {
    pos = charpos - 1;
  } else {
    pos = charpos + (it->kind == element_composition ? it->composition.cluster_nchars : 1);
  }
  if (pos < BEGV || pos >= ZV) return it->face_id;
  intptr_t next;
  int face_id = face_at_buffer_position(it->window, pos, &next, charpos + text_prop_distance_limit, false, -1, 0);
  return !NILP(BVAR(current_buffer, enable_multibyte_characters)) ? face_for_char_at(it, face_id, pos, Qnil)
                                                                  : face_id;
}

int face_before_or_after_it_pos(display_iterator *it, bool before_p) {
  return STRINGP(it->string) ? face_around_string_pos(it, before_p) : face_around_buffer_pos(it, before_p);
}

// --- Static compositions ------------------------------------------------------------------------

static handler_result handle_composition_prop(display_iterator *it) {
  bool in_string = STRINGP(it->string);
  text_pos pos = in_string ? it->current.string_pos : it->current.pos;
  if (in_string) {
    if (pos.charpos >= SCHARS(it->string)) return handled_normally;  // the filler of a field
    int len;
    it->ch = STRING_MULTIBYTE(it->string) ? string_char_and_length(SDATA(it->string) + pos.bytepos, &len)
                                          : SREF(it->string, pos.bytepos);
  } else {
    if (pos.charpos >= ZV) return handled_normally;
    it->ch = it->multibyte_p ? FETCH_CHAR(pos.bytepos) : FETCH_BYTE(pos.bytepos);
  }
  ptrdiff_t start, end;
  lisp_object prop;
  if (!find_composition(pos.charpos, -1, &start, &end, &prop, in_string ? it->string : Qnil) ||
      !composition_valid_p(start, end, prop))
    return handled_normally;
  // Point inside buffer text keeps it apart; a composition begun earlier is not restarted.
  if (!in_string && start < PT && PT < end) return handled_normally;
  if (start < pos.charpos) return handled_normally;
  ptrdiff_t id = get_composition_id(start, pos.bytepos, end - start, prop, in_string ? it->string : Qnil);
  it->composition.id = id;
  if (id >= 0) {
    it->composition.trigger_char = -1;
    it->composition.cluster_nchars = int32_t(end - start);
    it->composition.glyph_count = -1;
  }
  return handled_normally;
}

void syms_of_xdisp_stop() {
  DEFSYM(Qfontified, "fontified");
  DEFSYM(Qlong_line_optimizations_in_fontification_functions, "long-line-optimizations-in-fontification-functions");
}
