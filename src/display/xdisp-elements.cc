// Element delivery: the walking half of the display iterator.  It loads the
// element at the iterator's position from the current source (buffer text,
// a display vector, a Lisp or native string), applies display tables and the
// escapes for control characters and raw bytes, mirrors right-to-left
// characters, enters compositions and the selective-display ellipsis, and
// steps past each element.  Owns the merged-face caches of escape and
// glyphless glyphs.

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "charset.h"
#include "chartab.h"
#include "composite.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "font.h"
#include "fontset.h"
#include "frame.h"
#include "indent.h"
#include "iterator.h"
#include "rerid.h"
#include "search.h"
#include "window.h"
#include "xfaces.h"

// --- Glyph codes -------------------------------------------------------------------

constexpr int glyph_code_char_bits = 22;
constexpr int64_t glyph_code_limit = int64_t(1) << 42;
constexpr int no_face_id = MAX_FACE_ID + 1;  // matches no realized face: an empty cache slot

bool glyph_code_p(lisp_object g) {
  if (FIXNUMP(g)) return XFIXNUM(g) >= 0 && XFIXNUM(g) < glyph_code_limit;
  return CONSP(g) && FIXNUMP(XCAR(g)) && XFIXNUM(XCAR(g)) >= 0 && XFIXNUM(XCAR(g)) < (1 << glyph_code_char_bits) &&
         FIXNUMP(XCDR(g)) && XFIXNUM(XCDR(g)) >= 0 && XFIXNUM(XCDR(g)) <= MAX_FACE_ID;
}
int glyph_code_char(lisp_object g) {
  return CONSP(g) ? int(XFIXNUM(XCAR(g))) : int(XFIXNUM(g) & ((1 << glyph_code_char_bits) - 1));
}
int glyph_code_face(lisp_object g) {
  return CONSP(g) ? int(XFIXNUM(XCDR(g))) : int(XFIXNUM(g) >> glyph_code_char_bits);
}

// The display table's extra slots this module reads.
enum { disp_escape_glyph_slot = 2, disp_ctrl_glyph_slot = 3, disp_invis_vector_slot = 4 };
static lisp_object display_table_slot(lisp_object table, int slot) { return XCHAR_TABLE(table)->extras[slot]; }

static bool face_has_box(frame *f, int face_id) {
  face *fc = FACE_FROM_ID_OR_NULL(f, face_id);
  return fc && fc->box != FACE_NO_BOX;
}

// The bidi iterator is on the paragraph's own embedding level.
static bool bidi_at_base_level(const display_iterator *it) {
  return it->bidi_it.level == int(it->bidi_it.level_stack[0].level);
}

static bool bidi_scanning_backwards(const display_iterator *it) {
  return it->bidi_p && it->bidi_it.scan_direction < 0;
}

// --- Face caches -------------------------------------------------------------------

// The last frame and face id each merge was made for, and its result.
struct merged_face_cache {
  frame *f;
  int face_id, merged_face_id;
};
static merged_face_cache escape_glyph_cache = {nullptr, no_face_id, 0};
static merged_face_cache glyphless_glyph_cache = {nullptr, no_face_id, 0};

void forget_escape_and_glyphless_faces() {
  escape_glyph_cache = glyphless_glyph_cache = {nullptr, no_face_id, 0};
}

// IT's face merged with the face NAME, through CACHE.
static int cached_merge(display_iterator *it, merged_face_cache *cache, lisp_object name) {
  if (it->frame != cache->f || it->face_id != cache->face_id)
    *cache = {it->frame, it->face_id, merge_faces(it->window, name, 0, it->face_id)};
  return cache->merged_face_id;
}

int merge_escape_glyph_face(display_iterator *it) { return cached_merge(it, &escape_glyph_cache, Qescape_glyph); }

int merge_glyphless_glyph_face(display_iterator *it) {
  return cached_merge(it, &glyphless_glyph_cache, Qglyphless_char);
}

// ASCII characters known to have no entry in `glyphless-char-display', so
// that plain text is not looked up character by character; forgotten when
// the variable's value or any char-table changes.
static struct {
  lisp_object table;  // staticpro'd: a collected table's address may be reused
  uintmax_t changes;
  uint64_t none[2];
} glyphless_ascii{Qnil, 0, {0, 0}};

// Whether C is an ASCII character known to have no glyphless method.
[[gnu::always_inline]] static inline bool glyphless_ascii_none_p(int c) {
  return c >= 0 && c < 128 && BASE_EQ(glyphless_ascii.table, Vglyphless_char_display) &&
         glyphless_ascii.changes == char_table_changes && (glyphless_ascii.none[c >> 6] >> (c & 63) & 1);
}

lisp_object lookup_glyphless_char_display(int c, display_iterator *it) {
  const bool ascii = c >= 0 && c < 128;
  if (ascii) {
    if (glyphless_ascii_none_p(c)) return Qnil;
    if (!BASE_EQ(glyphless_ascii.table, Vglyphless_char_display) || glyphless_ascii.changes != char_table_changes) {
      glyphless_ascii.table = Vglyphless_char_display;
      glyphless_ascii.changes = char_table_changes;
      glyphless_ascii.none[0] = glyphless_ascii.none[1] = 0;
    }
  }
  lisp_object method = Qnil;
  if (CHAR_TABLE_P(Vglyphless_char_display) && CHAR_TABLE_EXTRA_SLOTS(XCHAR_TABLE(Vglyphless_char_display)) >= 1) {
    method = c >= 0 ? CHAR_TABLE_REF(Vglyphless_char_display, c) : XCHAR_TABLE(Vglyphless_char_display)->extras[0];
    if (CONSP(method)) method = FRAME_WINDOW_P(it->frame) ? XCAR(method) : XCDR(method);
    else if (ascii && NILP(method)) glyphless_ascii.none[c >> 6] |= uint64_t(1) << (c & 63);
  } else if (ascii)
    glyphless_ascii.none[c >> 6] |= uint64_t(1) << (c & 63);
  for (;;) {
    if (NILP(method)) {
      if (c >= 0) return Qnil;
      method = Qempty_box;  // a character with no font must show somehow
    }
    if (EQ(method, Qzero_width)) {
      if (c >= 0) return method;
      method = Qempty_box;
    }
    if (EQ(method, Qthin_space))
      it->glyphless_method = glyphless_thin_space;
    else if (EQ(method, Qempty_box))
      it->glyphless_method = glyphless_empty_box;
    else if (EQ(method, Qhex_code))
      it->glyphless_method = glyphless_hex_code;
    else if (STRINGP(method))
      it->glyphless_method = glyphless_acronym;
    else {
      method = Qnil;  // an invalid entry counts as none
      continue;
    }
    it->kind = element_glyphless;
    return method;
  }
}

int underlying_face_id(const display_iterator *it) {
  int face_id = it->base_face_id;
  for (int i = it->stack_depth - 1; i >= 0; --i)
    if (NILP(it->stack[i].string)) face_id = it->stack[i].face_id;
  return face_id;
}

// --- Small queries -----------------------------------------------------------------

bool in_display_vector_p(const display_iterator *it) {
  return it->source == source_display_vector && it->current.display_vector_index > 0 &&
         it->display_vector + it->current.display_vector_index < it->display_vector_end;
}

int check_char_and_length(const unsigned char *p, int *length) {
  int c = string_char_and_length(p, length);
  return c > MAX_CHAR ? '?' : c;
}

text_pos string_pos_nchars_ahead(text_pos pos, lisp_object string, int64_t n) {
  if (!STRING_MULTIBYTE(string)) return {pos.charpos + n, pos.bytepos + n};
  const unsigned char *p = SDATA(string) + pos.bytepos;
  int64_t rest = SBYTES(string) - pos.bytepos;
  for (; n > 0 && rest > 0; n--) {
    int len;
    check_char_and_length(p, &len);
    p += len, rest -= len;
    pos.charpos++, pos.bytepos += len;
  }
  return pos;
}

// --- Display vectors ---------------------------------------------------------------

void return_from_display_vector(display_iterator *it) {
  if (it->native_string)
    it->source = source_c_string;
  else if (STRINGP(it->string))
    it->source = source_string;
  else {
    it->source = source_buffer;
    it->object = it->window->contents;
  }
}

// Make the LENGTH glyph codes at CODES the current display vector, standing
// for CHAR_LEN bytes of text, drawn in FACE_ID (-1: each code's own face).
static void start_display_vector(display_iterator *it, lisp_object *codes, ptrdiff_t length, int char_len,
                                 int face_id) {
  it->display_vector = codes;
  it->display_vector_end = codes + length;
  it->display_vector_char_len = char_len;
  it->current.display_vector_index = 0;
  it->display_vector_face_id = face_id;
  it->saved_face_id = it->face_id;
  it->source = source_display_vector;
  it->ellipsis_p = false;
}

void setup_for_ellipsis(display_iterator *it, int length) {
  lisp_object v = NILP(it->display_table) ? Qnil : display_table_slot(it->display_table, disp_invis_vector_slot);
  if (VECTORP(v)) {
    it->display_vector = XVECTOR(v)->contents;
    it->display_vector_end = it->display_vector + ASIZE(v);
  } else {
    it->display_vector = default_invis_vector;
    it->display_vector_end = default_invis_vector + std::size(default_invis_vector);
  }
  it->display_vector_char_len = length;
  it->current.display_vector_index = 0;
  it->display_vector_face_id = -1;
  // The ellipsis takes the face of the text before the hidden text.
  if (it->saved_face_id >= 0) it->face_id = it->saved_face_id;
  if (it->source == source_buffer) it->ignore_overlay_strings_at_pos_p = false;
  it->source = source_display_vector;
  it->ellipsis_p = true;
}

// The face a display-vector glyph code G is drawn in.
static int display_vector_glyph_face(display_iterator *it, lisp_object g) {
  if (it->display_vector_face_id >= 0) return it->display_vector_face_id;
  int lface_id = glyph_code_p(g) ? glyph_code_face(g) : 0;
  return lface_id > 0 ? merge_faces(it->window, Qt, lface_id, it->saved_face_id) : it->saved_face_id;
}

bool next_element_from_display_vector(display_iterator *it) {
  int prev_face_id = it->face_id;
  it->face_id = it->saved_face_id;
  it->kind = element_char;
  lisp_object *g = it->display_vector + it->current.display_vector_index;
  if (g >= it->display_vector_end || !glyph_code_p(*g)) {
    it->ch = ' ';  // an empty vector or an invalid code shows as a space
    it->ch_len = 1;
    return true;
  }
  it->ch = glyph_code_char(*g);
  it->ch_len = CHAR_BYTES(it->ch);
  // Stepping put back the saved face: the glyph before is what a box run continues from.
  if (g > it->display_vector) prev_face_id = display_vector_glyph_face(it, g[-1]);
  it->face_id = display_vector_glyph_face(it, *g);
  bool boxed = face_has_box(it->frame, it->face_id);
  it->start_of_box_run_p = boxed && !face_has_box(it->frame, prev_face_id);
  int next_face_id = g + 1 < it->display_vector_end ? display_vector_glyph_face(it, g[1]) : it->saved_face_id;
  it->end_of_box_run_p = boxed && !face_has_box(it->frame, next_face_id);
  it->face_box_p = boxed;
  return true;
}

// --- Escapes -------------------------------------------------------------------------

// The character unibyte text shows for the non-ASCII byte B.
static int unibyte_display_char(int b) {
  if (unibyte_display_via_language_environment && charset_unibyte >= 0) {
    charset *cs = &charset_table[charset_unibyte];
    if (uint32_t(b) >= cs->min_code && uint32_t(b) <= cs->max_code) {
      int c = DECODE_CHAR(cs, uint32_t(b));
      if (c >= 0) return c;
    }
  }
  return BYTE8_TO_CHAR(b);
}

// Whether C (not ASCII) is shown by `printable-chars'.
static bool printable_p(int c) { return !CHAR_TABLE_P(Vprintable_chars) || !NILP(CHAR_TABLE_REF(Vprintable_chars, c)); }

// The escape or control glyph: the display table's SLOT when it holds a glyph
// code, else FALLBACK; *FACE_ID gets the face to draw the sequence in.
static int escape_lead_glyph(display_iterator *it, int slot, int fallback, int *face_id) {
  lisp_object g = NILP(it->display_table) ? Qnil : display_table_slot(it->display_table, slot);
  int c = fallback, lface_id = 0;
  if (glyph_code_p(g)) c = glyph_code_char(g), lface_id = glyph_code_face(g);
  *face_id = lface_id ? merge_faces(it->window, Qt, lface_id, it->face_id) : merge_escape_glyph_face(it);
  return c;
}

// Whether the character C (after unibyte translation) needs an escape;
// *SPACE and *HYPHEN tell whether it is a no-break space or hyphen.
static bool needs_escape_p(display_iterator *it, int c, bool *space, bool *hyphen) {
  *space = *hyphen = false;
  // A newline inside a prefix is shown, not obeyed, whether or not a row
  // is being filled: motion (no row) must see the glyphs the layout draws,
  // or it ends the line there and meets the same prefix again for ever.
  if (c < ' ' || c == 127)
    return it->area != area_text ||
           (c != '\t' && (it->avoid_cursor_p || (it->glyph_row && it->glyph_row->mode_line))) ||
           (c != '\n' && c != '\t');
  if (ASCII_CHAR_P(c)) return false;
  if (!NILP(Vnobreak_char_display)) {
    *space = blankp(c);
    *hyphen = c == 0xAD || c == 0x2010 || c == 0x2011;
  }
  return *space || *hyphen || CHAR_BYTE8_P(c) || !printable_p(c);
}

// Build the escape sequence for C into escape_glyphs and make it the display vector.
static void start_escape(display_iterator *it, int c, bool space, bool hyphen) {
  int face_id, n = 0;
  lisp_object *e = it->escape_glyphs;
  if (ASCII_CHAR_P(c) && it->ctl_arrow_p) {
    e[n++] = make_fixnum(escape_lead_glyph(it, disp_ctrl_glyph_slot, '^', &face_id));
    e[n++] = make_fixnum(c ^ 0100);
  } else if ((space || hyphen) && EQ(Vnobreak_char_display, Qt)) {
    int shown = nobreak_char_ascii_display ? (space ? ' ' : '-') : it->ch;
    face_id = merge_faces(it->window, space ? Qnobreak_space : Qnobreak_hyphen, 0, it->face_id);
    e[n++] = make_fixnum(shown);
  } else {
    e[n++] = make_fixnum(escape_lead_glyph(it, disp_escape_glyph_slot, '\\', &face_id));
    if (space || hyphen)
      e[n++] = make_fixnum(space ? ' ' : '-');
    else {
      char digits[16];
      int code = CHAR_BYTE8_P(c) ? c - BYTE8_OFFSET : c;
      int len = snprintf(digits, sizeof digits, display_raw_bytes_as_hex ? "x%02x" : "%03o", unsigned(code));
      for (int i = 0; i < len && n < escape_glyph_count; i++) e[n++] = make_fixnum(digits[i]);
    }
  }
  start_display_vector(it, e, n, it->ch_len, face_id);
}

// --- Element delivery ----------------------------------------------------------------

// Whether the face of the position after the current one ends a box run
// (an absent face has no box).
static bool box_ends_before(frame *f, int face_id) { return !face_has_box(f, face_id); }

// Step 5 of delivery: where a run of boxed text ends.
static void note_end_of_box_run(display_iterator *it) {
  frame *f = it->frame;
  if (it->source == source_string && it->stack_depth > 0) {
    int face_id = underlying_face_id(it);
    if (!FACE_FROM_ID_OR_NULL(f, face_id)) return;
    if (!face_has_box(f, face_id)) {
      // The box comes from the string's own faces.
      if (box_ends_before(f, face_before_or_after_it_pos(it, false))) it->end_of_box_run_p = true;
      return;
    }
    int64_t len = SCHARS(it->string), pos = it->current.string_pos.charpos;
    bool last = pos >= len - 1 || (it->kind == element_composition && pos + it->composition.cluster_nchars >= len);
    bool overlay_last = it->current.overlay_string_index >= 0 &&
                        it->current.overlay_string_index == it->overlay_string_count - 1;
    if (!last || !(overlay_last || it->from_display_prop_p)) return;
    int i = it->stack_depth - 1;
    while (i >= 0 && !NILP(it->stack[i].string)) i--;
    if (i >= 0) {
      int64_t next = it->current.overlay_string_index >= 0 ? it->current.pos.charpos + 1 : it->stack[i].position.charpos;
      if (next >= ZV)
        it->end_of_box_run_p = true;
      else {
        intptr_t ignore;
        it->end_of_box_run_p =
            box_ends_before(f, face_at_buffer_position(it->window, next, &ignore, next + 100, false, -1, 0));
      }
    } else {
      // A display string inside a mode-line string: the enclosing string decides.
      const iterator_stack_entry *e = &it->stack[it->stack_depth - 1];
      int64_t p = e->current.string_pos.charpos;
      if (p >= SCHARS(e->string) - 1)
        it->end_of_box_run_p = true;
      else {
        ptrdiff_t ignore;
        it->end_of_box_run_p = box_ends_before(
            f, face_at_string_position(it->window, e->string, p + 1, 0, &ignore, it->base_face_id, false, 0));
      }
    }
  } else if (it->source != source_display_vector) {
    int next = face_before_or_after_it_pos(it, false);
    if (next != it->face_id && box_ends_before(f, next)) it->end_of_box_run_p = true;
  }
}

// The face of an automatic composition: the one realized for the font its
// glyph string was shaped with.
static int face_for_glyph_string(display_iterator *it, face *fc) {
  lisp_object gstring = composition_gstring_from_id(it->composition.id);
  if (NILP(gstring)) return it->face_id;
  lisp_object font_object = LGSTRING_FONT(gstring);
  return face_for_font(it->frame, FONT_OBJECT_P(font_object) ? font_object : Qnil, fc);
}

// Step 4 of delivery on window-system frames: the face realized for the
// character's font.
static void choose_face_for_char(display_iterator *it) {
  face *fc = FACE_FROM_ID_OR_NULL(it->frame, it->face_id);
  if (!fc) {
    it->kind = element_glyphless;
    it->glyphless_method = glyphless_empty_box;
    return;
  }
  if (it->kind == element_composition && it->composition.trigger_char >= 0) {
    it->face_id = face_for_glyph_string(it, fc);
    return;
  }
  int c = it->char_to_display;
  if (it->kind == element_composition) {
    composition *cmp = composition_of(it->composition.id);
    lisp_object key = cmp->components_key;
    ptrdiff_t step = cmp->method == COMPOSITION_WITH_RULE_ALTCHARS ? 2 : 1;
    c = ' ';
    for (ptrdiff_t i = 0; i < ASIZE(key); i += step)
      if (FIXNUMP(AREF(key, i)) && XFIXNUM(AREF(key, i)) != '\t') {
        c = int(XFIXNUM(AREF(key, i)));
        break;
      }
  }
  ptrdiff_t pos = it->native_string && it->source != source_string ? -1
                  : STRINGP(it->string)                           ? it->current.string_pos.charpos
                                                                  : it->current.pos.charpos;
  it->face_id = face_for_char(it->frame, fc, c, pos, it->string);
}

bool get_next_display_element(display_iterator *it) {
  bool success;
again:
  success = get_next_element[it->source](it);
  if (it->kind == element_char) {
    if (it->bidi_p && it->bidi_it.resolved_type == STRONG_R && !inhibit_bidi_mirroring)
      it->ch = bidi_mirror_char(it->ch);
    if (success && it->source != source_display_vector) {
      int c = it->ch;
      if (!it->multibyte_p && !ASCII_CHAR_P(c)) c = unibyte_display_char(c);
      if (!NILP(it->display_table)) {
        lisp_object dv = disp_char_vector(it->display_table, c);
        if (VECTORP(dv)) {
          if (ASIZE(dv) == 0) {  // an empty vector hides the character
            set_iterator_to_next(it, false);
            goto again;
          }
          start_display_vector(it, XVECTOR(dv)->contents, ASIZE(dv), it->ch_len, -1);
          goto again;
        }
      }
      if (!glyphless_ascii_none_p(c) && !NILP(lookup_glyphless_char_display(c, it))) {
        if (it->kind != element_glyphless) {  // zero-width: not shown at all
          set_iterator_to_next(it, false);
          goto again;
        }
        goto finished;  // a glyphless element has its face and box as they are
      }
      bool space, hyphen;
      if (needs_escape_p(it, c, &space, &hyphen)) {
        start_escape(it, c, space, hyphen);
        goto again;
      }
      it->char_to_display = c;
    } else if (it->source == source_display_vector)
      it->char_to_display = it->ch;
  }
  if ((it->kind == element_char || it->kind == element_composition) && it->multibyte_p && success &&
      FRAME_WINDOW_P(it->frame))
    choose_face_for_char(it);
  if (it->face_box_p && it->source != source_c_string) note_end_of_box_run(it);
finished:
  if (!success && it->stack_depth > 0) {
    set_iterator_to_next(it, false);  // pops the exhausted state
    return get_next_display_element(it);
  }
  return success;
}

// --- Stepping --------------------------------------------------------------------

// The limit of a composition search in the buffer: backwards the start of
// the current level run less one, else the end of the text.
static int64_t buffer_composition_limit(const display_iterator *it) {
  return bidi_scanning_backwards(it) ? bidi_level_start(it->bidi_it.level) - 1 : it->end_pos;
}
static int64_t string_composition_limit(const display_iterator *it) {
  return bidi_scanning_backwards(it) ? -1 : std::min<int64_t>(SCHARS(it->string), it->end_pos);
}

// Step past the current cluster of a composition at *POS (the buffer or the string position).
static void step_past_cluster(display_iterator *it, text_pos *pos, lisp_object string) {
  composition_it *cmp = &it->composition;
  if (!it->bidi_p) {
    pos->charpos += cmp->cluster_nchars;
    pos->bytepos += cmp->cluster_nbytes;
  } else {
    for (int i = 0; i < cmp->cluster_nchars; i++) bidi_move_to_visually_next(&it->bidi_it);
    *pos = {it->bidi_it.charpos, it->bidi_it.bytepos};
  }
  bool reversed = it->bidi_p && cmp->reversed;
  if (!reversed && cmp->cluster_to < cmp->glyph_count)
    cmp->cluster_from = cmp->cluster_to;
  else if (reversed && cmp->cluster_from > 0)
    cmp->cluster_to = cmp->cluster_from;
  else {
    int64_t limit = STRINGP(string) ? string_composition_limit(it) : buffer_composition_limit(it);
    composition_compute_stop_pos(cmp, pos->charpos, pos->bytepos, limit, string, true);
  }
}

void bidi_step_visually(display_iterator *it, bool in_buffer) {
  // A paragraph without strong characters takes its direction from the
  // one before, as it does when layout starts in it.
  if (in_buffer && it->bidi_it.at_new_paragraph) bidi_paragraph_init(it->paragraph_embedding, &it->bidi_it, true);
  bidi_move_to_visually_next(&it->bidi_it);
}

// One step of the bidi iterator, the position taken from it; the composition
// stop is recomputed when the scan turned.
static void bidi_step(display_iterator *it, text_pos *pos, lisp_object string) {
  int scan = it->bidi_it.scan_direction;
  bidi_step_visually(it, !STRINGP(string));
  *pos = {it->bidi_it.charpos, it->bidi_it.bytepos};
  if (scan != it->bidi_it.scan_direction) {
    int64_t limit = STRINGP(string) ? string_composition_limit(it) : buffer_composition_limit(it);
    composition_compute_stop_pos(&it->composition, pos->charpos, pos->bytepos, limit, string, true);
  }
}

// Past the end of a Lisp string: the next overlay string, or the enclosing state.
static void consider_string_end(display_iterator *it) {
  for (;;) {
    if (it->current.overlay_string_index >= 0) {
      if (it->current.string_pos.charpos >= SCHARS(it->string)) {
        it->ellipsis_p = false;
        next_overlay_string(it);
        if (it->ellipsis_p) setup_for_ellipsis(it, 0);
      }
      return;
    }
    if (it->current.string_pos.charpos != SCHARS(it->string) || it->stack_depth == 0) return;
    pop_it(it);
    if (it->source != source_string) return;
  }
}

void set_iterator_to_next(display_iterator *it, bool reseat_p) {
  if (max_redisplay_ticks > 0) update_redisplay_ticks(1, it->window);
  // The common case first: a plain character of unreordered buffer text.
  if (it->source == source_buffer && !it->bidi_p && it->composition.id < 0 &&
      (it->kind != element_char || it->ch != '\n') && it->ch != '\r') {
    it->current.pos.bytepos += it->ch_len;
    it->current.pos.charpos += 1;
    return;
  }
  switch (it->source) {
    case source_buffer:
      if (it->kind == element_char && reseat_p && (it->ch == '\n' || (it->ch == '\r' && it->selective))) {
        reseat_at_next_visible_line_start(it, false);
        return;
      }
      if (it->composition.id >= 0)
        step_past_cluster(it, &it->current.pos, Qnil);
      else if (!it->bidi_p) {
        it->current.pos.bytepos += it->ch_len;
        it->current.pos.charpos += 1;
      } else {
        bidi_step(it, &it->current.pos, Qnil);
      }
      return;
    case source_c_string:
      if (!it->bidi_p || it->current.pos.charpos >= it->string_nchars) {
        it->current.pos.bytepos += it->ch_len;  // also the filler beyond the text
        it->current.pos.charpos += 1;
      } else {
        bidi_move_to_visually_next(&it->bidi_it);
        it->current.pos = {it->bidi_it.charpos, it->bidi_it.bytepos};
      }
      return;
    case source_display_vector: {
      ++it->current.display_vector_index;
      it->face_id = it->saved_face_id;
      if (it->display_vector + it->current.display_vector_index < it->display_vector_end) return;
      bool was_ellipsis = it->ellipsis_p;
      return_from_display_vector(it);
      it->display_vector = it->display_vector_end = nullptr;
      it->current.display_vector_index = -1;
      if (it->display_vector_char_len < 0)  // the selective-display ellipsis
        reseat_at_next_visible_line_start(it, true);
      else if (it->display_vector_char_len > 0) {
        it->ch_len = it->display_vector_char_len;  // step past the character the vector replaced
        set_iterator_to_next(it, reseat_p);
      }
      // Properties are examined again right after an ellipsis.
      if (was_ellipsis)
        it->stop_pos = it->source == source_string ? it->current.string_pos.charpos : it->current.pos.charpos;
      return;
    }
    case source_string:
      if (it->current.overlay_string_index >= 0 && it->current.string_pos.charpos >= SCHARS(it->string)) {
        consider_string_end(it);
        return;
      }
      if (it->current.string_pos.charpos >= it->end_pos) {
        consider_string_end(it);
        return;
      }
      if (it->composition.id >= 0)
        step_past_cluster(it, &it->current.string_pos, it->string);
      else if (!it->bidi_p || it->current.string_pos.charpos >= it->bidi_it.string_source.length) {
        it->current.string_pos.bytepos += it->ch_len;
        it->current.string_pos.charpos += 1;
      } else
        bidi_step(it, &it->current.string_pos, it->string);
      consider_string_end(it);
      return;
    case source_image:
    case source_stretch:
    case source_xwidget:
      pop_it(it);
      if (it->source == source_string) consider_string_end(it);
      return;
    default:
      rerid_abort();
  }
}

// --- Producers -----------------------------------------------------------------------

bool next_element_from_image(display_iterator *it) {
  it->kind = element_image;
  return true;
}
bool next_element_from_stretch(display_iterator *it) {
  it->kind = element_stretch;
  return true;
}
bool next_element_from_xwidget(display_iterator *it) {
  it->kind = element_xwidget;
  return true;
}

bool next_element_from_composition(display_iterator *it) {
  it->kind = element_composition;
  it->ch_len = it->composition.cluster_nbytes;
  bool in_string = STRINGP(it->string);
  text_pos *pos = in_string ? &it->current.string_pos : &it->current.pos;
  if (it->ch < 0) {
    // The last update found no glyphs: the composed text is passed over.
    text_pos to = {pos->charpos + it->composition.cluster_nchars, pos->bytepos + it->composition.cluster_nbytes};
    if (!in_string && it->bidi_p) {
      if (it->bidi_it.at_new_paragraph) bidi_paragraph_init(it->paragraph_embedding, &it->bidi_it, true);
      while (it->bidi_it.charpos != to.charpos && it->bidi_it.charpos < ZV) bidi_move_to_visually_next(&it->bidi_it);
      to = {it->bidi_it.charpos, it->bidi_it.bytepos};
    }
    *pos = to;
    // Nothing is left of this composition; without the reset it would be skipped again.
    it->composition.id = -1;
    composition_compute_stop_pos(&it->composition, to.charpos, to.bytepos,
                                 in_string ? string_composition_limit(it) : buffer_composition_limit(it),
                                 in_string ? it->string : Qnil, true);
    return false;
  }
  it->position = *pos;
  it->object = in_string ? it->string : it->window->contents;
  it->ch = composition_update_it(&it->composition, pos->charpos, pos->bytepos, in_string ? it->string : Qnil);
  it->ch_len = it->composition.cluster_nbytes;
  return true;
}

bool next_element_from_ellipsis(display_iterator *it) {
  if (it->selective_display_ellipsis_p)
    setup_for_ellipsis(it, it->ch_len);
  else {
    // The hidden lines are skipped without a trace.
    it->saved_face_id = it->face_id;
    it->source = source_buffer;
    it->object = it->window->contents;
    reseat_at_next_visible_line_start(it, true);
    it->face_before_selective_p = true;
  }
  return get_next_element[it->source](it);
}

// Compositions starting at the current position (of STRING, nil for the
// buffer) under LIMIT: true when one was delivered.
static bool deliver_composition(display_iterator *it, int64_t limit, lisp_object string) {
  text_pos pos = STRINGP(string) ? it->current.string_pos : it->current.pos;
  if (it->composition.id < 0) {
    if (it->composition.stop_pos != pos.charpos) return false;
    int level = it->bidi_p ? it->bidi_it.level : -1;
    if (!composition_reseat_it(&it->composition, pos.charpos, pos.bytepos, limit, it->window, level,
                               FACE_FROM_ID_OR_NULL(it->frame, it->face_id), string))
      return false;
  }
  return next_element_from_composition(it);
}

// The composition limit in the buffer, tied to point when compositions break there.
static int64_t buffer_delivery_limit(display_iterator *it) {
  if (composition_break_at_point && !NILP(BVAR(current_buffer, enable_multibyte_characters)) &&
      !NILP(symbol_value_or_nil(Qauto_composition_mode))) {
    int64_t pos = it->current.pos.charpos;
    if (bidi_scanning_backwards(it)) return pos < PT ? -1 : PT;
    return pos < PT ? std::min<int64_t>(PT, it->end_pos) : it->end_pos;
  }
  return buffer_composition_limit(it);
}

// The nearest stop before the current position, for reordered text walked
// backwards past stops not computed yet: searched 1000 characters a pass.
static void find_stop_backwards(display_iterator *it) {
  display_iterator saved = *it;  // a plain copy: the search walks without reordering
  int64_t charpos = it->current.pos.charpos, start = charpos;
  it->bidi_p = false;
  do {
    it->end_pos = std::min<int64_t>(start + 1, ZV);
    start = std::max<int64_t>(BEGV, start - 1000);
    reseat_1(it, {start, CHAR_TO_BYTE(start)}, false);
    compute_stop_pos(it);
    if (it->stop_pos <= start) rerid_abort();  // a search that does not advance
  } while (start > BEGV && it->stop_pos >= it->end_pos);
  int64_t found = it->stop_pos <= charpos ? it->stop_pos : BEGV;
  *it = saved;
  it->base_stop_pos = BEGV;
  it->last_stop_pos = found;
}

bool next_element_from_buffer(display_iterator *it) {
  if (it->bidi_p && it->bidi_it.at_first_element) {
    get_visually_first_element(it);
    it->position = it->current.pos;
  }
  int64_t charpos = it->current.pos.charpos;
  if (charpos >= it->stop_pos) {
    if (charpos >= it->end_pos) goto end_of_text;
    if (!it->bidi_p)
      handle_stop(it);
    else if (charpos == it->stop_pos || bidi_at_base_level(it)) {
      if (bidi_at_base_level(it)) it->base_stop_pos = it->stop_pos;
      it->last_stop_pos = it->stop_pos;
      handle_stop(it);
    } else
      handle_stop_backwards(it, it->stop_pos);
    it->ignore_overlay_strings_at_pos_p = false;
    return get_next_element[it->source](it);
  }
  if (it->bidi_p && charpos < it->last_stop_pos && !bidi_at_base_level(it)) {
    int64_t from = it->base_stop_pos;
    if (it->base_stop_pos <= 0 || charpos < it->base_stop_pos) {
      find_stop_backwards(it);
      from = it->last_stop_pos;
    }
    handle_stop_backwards(it, from);
    it->ignore_overlay_strings_at_pos_p = false;
    return get_next_element[it->source](it);
  }
  it->ignore_overlay_strings_at_pos_p = false;
  // The limit costs symbol lookups: only a composition here needs it.
  if ((it->composition.id >= 0 || it->composition.stop_pos == charpos) &&
      deliver_composition(it, buffer_delivery_limit(it), Qnil))
    return true;
  if (it->current.pos.charpos != charpos) return next_element_from_buffer(it);  // a composition was passed over
  {
    const unsigned char *p = BYTE_POS_ADDR(it->current.pos.bytepos);
    if (it->multibyte_p)
      it->ch = string_char_and_length(p, &it->ch_len);
    else
      it->ch = *p, it->ch_len = 1;
    it->kind = element_char;
    it->object = it->window->contents;
    it->position = it->current.pos;
    // Selective display hides what follows a newline indented enough, or a carriage return.
    if (it->selective && ((it->selective > 0 && it->ch == '\n' && charpos + 1 < ZV &&
                           indented_beyond_p(charpos + 1, it->current.pos.bytepos + 1, it->selective)) ||
                          (it->selective < 0 && it->ch == '\r'))) {
      bool success = next_element_from_ellipsis(it);
      it->display_vector_char_len = -1;  // leaving it skips the hidden lines
      return success;
    }
    return true;
  }
end_of_text:
  if (!it->overlay_strings_at_end_processed_p) {
    it->overlay_strings_at_end_processed_p = true;
    if (get_overlay_strings(it, 0)) return get_next_element[it->source](it);
  }
  it->kind = element_eob;
  it->position = it->current.pos;
  return false;
}

// Decode the character at the string position: multibyte or one byte.
static void decode_string_char(display_iterator *it, const unsigned char *text, bool multibyte) {
  const unsigned char *p = text + it->current.string_pos.bytepos;
  if (multibyte)
    it->ch = string_char_and_length(p, &it->ch_len);
  else
    it->ch = *p, it->ch_len = 1;
}

bool next_element_from_string(display_iterator *it) {
  if (it->bidi_p && it->bidi_it.at_first_element) get_visually_first_element(it);
  it->position = it->current.string_pos;
  int64_t charpos = it->current.string_pos.charpos;
  if (charpos < it->end_pos) {
    if (charpos >= it->stop_pos) {
      if (it->bidi_p && charpos != it->stop_pos && !bidi_at_base_level(it))
        handle_stop_backwards(it, it->stop_pos);
      else {
        if (it->bidi_p) {
          if (bidi_at_base_level(it)) it->base_stop_pos = it->stop_pos;
          it->last_stop_pos = it->stop_pos;
        }
        handle_stop(it);
      }
      return get_next_element[it->source](it);
    }
    if (it->bidi_p && charpos < it->last_stop_pos && !bidi_at_base_level(it)) {
      if (it->base_stop_pos <= 0 || charpos < it->base_stop_pos) it->base_stop_pos = 0;
      handle_stop_backwards(it, it->base_stop_pos);
      return get_next_element[it->source](it);
    }
  }
  bool overlay = it->current.overlay_string_index >= 0;
  int64_t text_end = overlay ? SCHARS(it->string) : it->end_pos;
  if (charpos >= text_end) {
    it->kind = element_eob;
    return false;
  }
  if (!overlay && charpos >= it->string_nchars) {
    it->ch = ' ';  // the filler up to the field width
    it->ch_len = 1;
    it->position = {-1, -1};
  } else {
    int64_t limit = bidi_scanning_backwards(it) ? -1 : overlay ? SCHARS(it->string) : it->string_nchars;
    if (deliver_composition(it, limit, it->string)) return true;
    if (it->current.string_pos.charpos != charpos) return next_element_from_string(it);
    decode_string_char(it, SDATA(it->string), STRING_MULTIBYTE(it->string));
  }
  it->kind = element_char;
  it->object = it->string;
  return true;
}

bool next_element_from_c_string(display_iterator *it) {
  it->kind = element_char;
  it->position = {0, 0};
  it->object = make_fixnum(0);
  if (it->bidi_p && it->bidi_it.at_first_element) get_visually_first_element(it);
  if (it->current.pos.charpos >= it->end_pos) {
    it->kind = element_eob;
    return false;
  }
  if (it->current.pos.charpos >= it->string_nchars) {
    it->ch = ' ';
    it->ch_len = 1;
    it->position = {-1, -1};
    return true;
  }
  const unsigned char *p = it->native_string + it->current.pos.bytepos;
  if (it->multibyte_p)
    it->ch = string_char_and_length(p, &it->ch_len);
  else
    it->ch = *p, it->ch_len = 1;
  return true;
}


// --- The first element in visual order ---------------------------------------------

void get_visually_first_element(display_iterator *it) {
  bool in_string = STRINGP(it->string), string_p = in_string || it->native_string;
  text_pos *pos = in_string ? &it->current.string_pos : &it->current.pos;
  ptrdiff_t count = specpdl_depth();
  int64_t end = string_p ? it->bidi_it.string_source.length : ZV, begin = 0;
  if (!string_p) {
    // Long lines: look no further back than the small region around the position.
    if (it->narrowing_begv > 0 && it->narrowing_begv <= pos->charpos && it->narrowing_begv > BEGV) {
      record_unwind_protect(unwind_narrowed_begv, make_fixnum(BEGV));
      current_buffer->begv = it->narrowing_begv;
      current_buffer->begv_byte = CHAR_TO_BYTE(it->narrowing_begv);
    }
    begin = BEGV;
  }
  it->bidi_it.charpos = pos->charpos;
  it->bidi_it.bytepos = pos->bytepos;
  if (pos->charpos >= end) {
    // The empty line at the end of the text shows in the direction of the
    // paragraph before it, as the line is shown when reached from above.
    if (!string_p && end > begin) {
      it->bidi_it.charpos = pos->charpos - 1;
      it->bidi_it.bytepos = CHAR_TO_BYTE(pos->charpos - 1);
      bidi_paragraph_init(it->paragraph_embedding, &it->bidi_it, true);
      it->bidi_it.charpos = pos->charpos;
      it->bidi_it.bytepos = pos->bytepos;
    }
    it->bidi_it.at_first_element = false;
  } else if (pos->charpos == begin ||
           (!string_p && (FETCH_BYTE(pos->bytepos) == '\n' || FETCH_BYTE(pos->bytepos - 1) == '\n'))) {
    bidi_paragraph_init(it->paragraph_embedding, &it->bidi_it, true);
    bidi_move_to_visually_next(&it->bidi_it);
  } else {
    int64_t orig_bytepos = pos->bytepos;
    if (string_p)
      it->bidi_it.charpos = it->bidi_it.bytepos = 0;
    else {
      intptr_t bytepos;
      it->bidi_it.charpos = find_newline_no_quit(pos->charpos, pos->bytepos, -1, &bytepos);
      it->bidi_it.bytepos = bytepos;
    }
    bidi_paragraph_init(it->paragraph_embedding, &it->bidi_it, true);
    do bidi_move_to_visually_next(&it->bidi_it);
    while (it->bidi_it.bytepos != orig_bytepos && it->bidi_it.charpos < end);
  }
  *pos = {it->bidi_it.charpos, it->bidi_it.bytepos};
  if (in_string)
    composition_compute_stop_pos(&it->composition, pos->charpos, pos->bytepos, string_composition_limit(it),
                                 it->string, true);
  else if (!string_p)
    composition_compute_stop_pos(&it->composition, pos->charpos, pos->bytepos, buffer_composition_limit(it), Qnil,
                                 true);
  unbind_to(count, Qnil);
}

void syms_of_xdisp_elements() {
  DEFSYM(Qescape_glyph, "escape-glyph");
  DEFSYM(Qnobreak_space, "nobreak-space");
  DEFSYM(Qnobreak_hyphen, "nobreak-hyphen");
  DEFSYM(Qglyphless_char, "glyphless-char");
  DEFSYM(Qzero_width, "zero-width");
  DEFSYM(Qthin_space, "thin-space");
  DEFSYM(Qhex_code, "hex-code");
  DEFSYM(Qauto_composition_mode, "auto-composition-mode");
  staticpro(&glyphless_ascii.table);
}
