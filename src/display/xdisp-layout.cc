// Display line layout: one screen line of a window laid out into a row of
// its desired matrix (continuation, word wrap, truncation, the row's edges,
// the overlay arrow and trailing whitespace), and the row's final metrics.
#include <algorithm>
#include <climits>
#include <cstring>

#include "alloc.h"

#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "data.h"
#include "dispnew.h"
#include "fns.h"
#include "frame.h"
#include "fringe.h"
#include "globals.h"
#include "iterator.h"
#include "term.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

// Lays out one screen line per call to display_line, writing glyphs into the row at the iterator's
// glyph_row. The loop there takes elements from the iterator, has their glyphs produced, and
// either keeps them or ends the row by continuation, word wrap, truncation, a newline or the end
// of the text. The row's buffer edges are then settled before the overlay arrow and the cursor,
// which depend on them, and the metrics come after the arrow has replaced glyphs. The iterator
// carries state from row to row, so rows must be laid out in order, each starting where the one
// before ended.
bool overlay_arrow_seen;
text_pos this_line_min_pos;
lisp_object this_line_buffer;
text_pos this_line_start_pos, this_line_end_pos;
int this_line_vpos, this_line_y, this_line_pixel_height, this_line_start_x;

// --- The produce step -----------------------------------------------------------------------------

void reset_box_start_end_flags(display_iterator *it) {
  // A fringe bitmap drawn as an image is no part of the text's box runs.
  if (it->area != area_text || (it->kind == element_image && it->image_id < 0)) return;
  // The end flag goes down after any produced text element, so it has to be set anew for the
  // element that next ends a box run.
  it->end_of_box_run_p = false;
  if (!it->start_of_box_run_p) return;  // nothing left to clear: spare the face lookup
  // The start flag survives while the face has no box or cannot be found, and is cleared only once
  // an element in a boxed face has been produced.
  face *fc = FACE_FROM_ID_OR_NULL(it->frame, it->face_id);
  if (fc && fc->box != FACE_NO_BOX) it->start_of_box_run_p = false;
}

// Drops the first N glyphs by moving the others down, which suits reversed rows, where the newest
// glyphs stand at the front. The row's count is left alone and the caller must lower it: with 5
// glyphs and N 2, glyphs 2 to 4 move to 0 to 2, and the caller stores 3.
void unproduce_glyphs(display_iterator *it, int n) {
  glyph_row *row = it->glyph_row;
  int used = row->area_used[area_text];
  n = std::clamp(n, 0, used);
  glyph *g = row->areas[area_text];
  std::copy(g + n, g + used, g);
}

bool glyph_overflows_line(const display_iterator *it, int i, int x, int new_x, int prefix_state, bool edge_fits) {
  if (it->line_wrap == wrap_truncate) return false;
  if (prefix_state == 0) return new_x > it->last_visible_x || (edge_fits && new_x == it->last_visible_x);
  return i > 0 && (x > it->last_visible_x || (edge_fits && x == it->last_visible_x));
}

// The row's direction is set before production, because the place where new glyphs go depends on
// it.
void produce_element_glyphs(display_iterator *it) {
  if (it->glyph_row && it->bidi_p) it->glyph_row->reversed = it->bidi_it.paragraph_direction == R2L;
  redisplay_interface *rif = frame_rif(it->frame);
  if (rif)
    rif->produce_glyphs(it);
  else
    produce_glyphs(it);
  // The glyphs just stored name their faces by id, so realized faces must not be freed while the
  // matrix refers to them.
  if (it->glyph_row) inhibit_free_realized_faces = true;
  reset_box_start_end_flags(it);
}

// --- Helpers of display_line ----------------------------------------------------------------------

static int text_used(const glyph_row *row) { return row->area_used[area_text]; }

// The fringe at the end of ROW: the left one when it is reversed.
static int end_fringe_width(const display_iterator *it, const glyph_row *row) {
  return FRAME_WINDOW_P(it->frame) ? window_fringe_width(it->window, row->reversed) : 0;
}

static bool margins_p(window *w) {
  return window_box_width(w, area_left_margin) > 0 || window_box_width(w, area_right_margin) > 0;
}

// Whether the newline of the line may take the end-of-paragraph fringe.
static bool newline_overflow_p(const display_iterator *it) {
  if (NILP(Voverflow_newline_into_fringe) || !FRAME_WINDOW_P(it->frame)) return false;
  bool rtl = it->bidi_it.paragraph_direction == R2L;
  // Only a line that fills the text area exactly qualifies. One pixel less and the newline still
  // has room in the row; one more and the line has to be continued or truncated.
  return window_fringe_width(it->window, rtl) > 0 && it->current_x == it->last_visible_x;
}

// A carriage return counts as a line end only under selective display; otherwise it is laid out
// like other characters.
static bool at_line_end_p(const display_iterator *it) {
  return it->kind == element_char && (it->ch == '\n' || (it->ch == '\r' && it->selective));
}

// Raises the row to the iterator's maxima and never lowers it. Height is the sum of the largest
// ascent and the largest descent, which may belong to different glyphs: maxima of 12 and 6 need a
// row 18 high. Dropped elements must therefore have their maxima restored before this is called.
void grow_row_metrics(display_iterator *it, glyph_row *row) {
  row->ascent = std::max(row->ascent, it->max_ascent);
  row->height = std::max(row->height, it->max_ascent + it->max_descent);
  row->physical_ascent = std::max(row->physical_ascent, it->max_phys_ascent);
  row->physical_height = std::max(row->physical_height, it->max_phys_ascent + it->max_phys_descent);
  row->extra_spacing = std::max(row->extra_spacing, it->max_extra_line_spacing);
}

// Lowest and highest buffer positions the row shows, kept for reordered rows.
struct position_span {
  text_pos min, max;
};

// Widens SPAN by the current element. Without reordering nothing is recorded, since set_row_edges
// then takes the edges from the row's start and end. For a composition in buffer text the minimum
// uses the start of its cluster, as the iterator may stand further inside it.
static void record_position(const display_iterator *it, position_span *span) {
  if (!it->bidi_p) return;
  text_pos pos = it->current.pos;
  if (it->kind == element_composition && !STRINGP(it->string)) {
    pos.charpos = it->composition.cluster_charpos;
    pos.bytepos = CHAR_TO_BYTE(pos.charpos);
  }
  if (pos.charpos < span->min.charpos) span->min = pos;
  if (it->current.pos.charpos > span->max.charpos) span->max = it->current.pos;
}

// Everything restored when the line goes back to its last break opportunity.
struct wrap_point {
  // A full copy of the iterator, so going back also undoes its position, faces and widths. The row
  // is not part of it, which is why its glyph count and metrics are kept beside it.
  display_iterator it;
  void *cache;  // the shelved bidi cache; owned while used >= 0
  int used;     // -1: none saved
  int ascent, height, phys_ascent, phys_height, extra_spacing, x;
  position_span span;
};

// Gives up the saved cache when there is one and does nothing otherwise, so it can be called
// before each new save and once more when the line is done.
static void release_wrap_point(wrap_point *wp) {
  if (wp->used >= 0) bidi_unshelve_cache(wp->cache, true);
  wp->used = -1;
  wp->cache = nullptr;
}

// IT's maximum ascents and descents, to go back to when an element is dropped.
struct element_metrics {
  int ascent, descent, phys_ascent, phys_descent;
};

// Must run before grow_row_metrics when an element's glyphs were dropped; otherwise a tall element
// moved to the next line would still make this row higher.
static void restore_element_metrics(display_iterator *it, const element_metrics &m) {
  it->max_ascent = m.ascent;
  it->max_descent = m.descent;
  it->max_phys_ascent = m.phys_ascent;
  it->max_phys_descent = m.phys_descent;
}

// Continue the row at its last break opportunity.
static void back_to_wrap_point(display_iterator *it, glyph_row *row, wrap_point *wp, position_span *span) {
  // In a reversed row the glyphs after the break are the first ones in the array, so lowering the
  // count would cut the wrong end. They are shifted out before the count is set.
  if (row->reversed) unproduce_glyphs(it, text_used(row) - wp->used);
  restore_it(it, &wp->it, wp->cache);
  // This has to follow restore_it, which puts back the old width with the rest of the iterator. A
  // break at x 40 on a line's first row leaves 40 for the next row to start from.
  it->continuation_lines_width += wp->x;
  row->area_used[area_text] = int16_t(wp->used);
  row->ascent = wp->ascent;
  row->height = wp->height;
  row->physical_ascent = wp->phys_ascent;
  row->physical_height = wp->phys_height;
  row->extra_spacing = wp->extra_spacing;
  *span = wp->span;
  row->continued = true;
  row->ends_at_end_of_text = false;
  row->exact_width = false;
  extend_face_to_end_of_line(it);
  // The saved cache went to restore_it, so it is no longer owned here. Marking the point as unused
  // keeps release_wrap_point from giving it up a second time.
  wp->used = -1;
  wp->cache = nullptr;
}

// Going back needs a break opportunity with at least one glyph before it, or the row would come
// out empty. It is not needed when the line may be broken right at the current element, that is
// when the previous element allows a break after it and this one allows a break before it.
static bool may_return_to_wrap_point(display_iterator *it, const wrap_point *wp, bool may_wrap) {
  return wp->used > 0 && (!may_wrap || !char_can_wrap_before(it));
}

// Whether the row above ended in a newline of the string IT walks, so that
// its position is no longer this row's to claim.
static bool string_seen_above_p(const display_iterator *it, glyph_row *row) {
  glyph_matrix *m = it->window->desired_matrix;
  // The first row of the matrix has no row above it, so this test must come before ROW - 1 is
  // formed.
  if (!STRINGP(it->object) || row == m->row_array) return false;
  glyph_row *prev = row - 1;
  if (prev->mode_line || !prev->newline_from_string) return false;
  int used = text_used(prev);
  glyph *start = prev->areas[area_text];
  if (!prev->reversed) {
    // Searches from the line's end for the first glyph that came from a string or a buffer
    // position, passing over filler glyphs. The row above counts as showing the string only when
    // that glyph's source is the very same object. In a reversed row the end of the line is at the
    // front of the array.
    for (glyph *g = start + used - 1; g >= start; --g)
      if (!NILP(g->source) || g->position > 0) return EQ(g->source, it->object);
  } else {
    for (glyph *g = start; g < start + used; ++g)
      if (!NILP(g->source) || g->position > 0) return EQ(g->source, it->object);
  }
  return true;
}

// Byte length of the character at BYTEPOS, needed to step a character and byte position pair
// together. In a unibyte buffer it is 1; in a multibyte one the first byte determines it.
static int char_bytes_at(int64_t bytepos) {
  if (NILP(BVAR(current_buffer, enable_multibyte_characters))) return 1;
  return BYTES_BY_CHAR_HEAD(FETCH_BYTE(bytepos));
}

static text_pos text_pos_after(text_pos p, int bytes) { return {p.charpos + 1, p.bytepos + bytes}; }

// The smallest and one past the largest buffer position ROW shows.
static void set_row_edges(display_iterator *it, glyph_row *row, position_span span) {
  if (!it->bidi_p) {
    row->min_pos = row->start_pos.pos;
    row->max_pos = row->end_pos.pos;
    return;
  }
  // The smallest position starts out as ZV + 1, so the test against ZV tells whether anything was
  // recorded. The row's start is used unless reordering brought in a lower position.
  row->min_pos = span.min.charpos <= ZV && span.min.charpos < row->start_pos.pos.charpos ? span.min
                                                                                        : row->start_pos.pos;
  // Recorded positions start at 1, so 0 here means that no element was recorded.
  if (span.max.charpos <= 0) span.max = it->current.pos;
  // The cases below are tried in order and the first match wins. The maximum is one past the last
  // position shown: a line whose newline is at 19 has eol_pos 19 and gets 20. A newline that came
  // from a string is no buffer character, so the recorded maximum decides there, and it is stepped
  // over only when the row's end lies beyond it.
  bool reading_buffer = it->source == source_buffer;
  if (row->ends_at_end_of_text || text_used(row) == 0)
    row->max_pos = it->current.pos;
  else if (row->newline_from_string && !string_seen_above_p(it, row))
    row->max_pos = row->end_pos.pos.charpos > span.max.charpos
                       ? text_pos_after(span.max, char_bytes_at(span.max.bytepos))
                       : span.max;
  else if (it->eol_pos.charpos > 0)
    row->max_pos = text_pos_after(it->eol_pos, 1);
  else if (row->continued)
    row->max_pos = it->current.pos.charpos == span.max.charpos && !reading_buffer
                       ? span.max
                       : text_pos_after(span.max, char_bytes_at(span.max.bytepos));
  else if (row->truncated_right)
    row->max_pos = it->current.pos;
  else if (span.max.charpos == span.min.charpos && !reading_buffer)
    row->max_pos = row->min_pos;
  else {
    eassert(!"a row that fits no case of its end");
    row->max_pos = it->current.pos;
  }
}

// The arrow variable whose marker points at ROW's first position, or nil.
static lisp_object overlay_arrow_at_row(glyph_row *row) {
  // The first variable in list order wins when several markers point at this row. The comparison
  // needs min_pos, so set_row_edges must have run, and markers into other buffers are ignored.
  for (lisp_object vlist = Voverlay_arrow_variable_list; CONSP(vlist); vlist = XCDR(vlist)) {
    lisp_object var = XCAR(vlist);
    if (!SYMBOLP(var)) continue;
    lisp_object val = find_symbol_value(var);
    if (MARKERP(val) && XMARKER(val)->buf == current_buffer &&
        marker_position(val) == row->min_pos.charpos)
      return var;
  }
  return Qnil;
}

// Lay STRING out in scratch_glyph_row as the arrow of IT's window.
static void lay_out_arrow_string(display_iterator *it, lisp_object string) {
  window *w = it->window;
  buffer *old = current_buffer;
  // Layout reads buffer settings such as multibyteness, so the window's buffer is made current for
  // the duration and the old one is put back at the end.
  set_buffer_temp(XBUFFER(w->contents));
  display_iterator ai;
  init_iterator(&ai, w, -1, -1, &scratch_glyph_row, DEFAULT_FACE_ID);
  scratch_glyph_row.reversed = false;
  scratch_glyph_row.area_used[area_text] = 0;
  bool multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  const unsigned char *p = SDATA(string), *end = p + SBYTES(string);
  for (int64_t index = 0; p < end; ++index) {
    int len = 1;
    // In a unibyte buffer a byte from 0x80 up is shifted by 0x3FFF00, so 0x80 becomes 0x3FFF80 and
    // is not mistaken for the character numbered 0x80.
    int c = multibyte ? check_char_and_length(p, &len) : (*p >= 0x80 ? *p + 0x3FFF00 : *p);
    p += len;
    ai.kind = element_char;
    ai.ch = ai.char_to_display = c;
    ai.ch_len = len;
    ai.face_id = compute_char_face(it->frame, c, Fget_text_property(make_fixnum(index), Qface, string));
    // Position -1 and a nil object keep the arrow's glyphs from being taken for buffer text, for
    // instance by the search for trailing whitespace.
    ai.position = {-1, -1};
    ai.object = Qnil;
    int before = text_used(&scratch_glyph_row);
    produce_element_glyphs(&ai);
    // The glyphs that crossed the edge are already in the row, so the count from before them is
    // put back; the arrow is cut at a whole character.
    if (ai.current_x > ai.last_visible_x) {
      scratch_glyph_row.area_used[area_text] = int16_t(before);
      break;
    }
  }
  set_buffer_temp(old);
}

// Put the overlay arrow over the start of ROW; true when one was placed.
static bool place_overlay_arrow(display_iterator *it, glyph_row *row) {
  lisp_object var = overlay_arrow_at_row(row);
  if (NILP(var)) return false;
  window *w = it->window;
  // With a left fringe the arrow is a bitmap and the text stays as it is. A bitmap name that gives
  // no positive number is stored as -1, and the arrow still counts as placed.
  if (FRAME_WINDOW_P(it->frame) && window_fringe_width(w, true) > 0) {
    lisp_object bitmap = Fget(var, Qoverlay_arrow_bitmap);
    int n = SYMBOLP(bitmap) ? lookup_fringe_bitmap(bitmap) : 0;
    row->arrow_bitmap = n > 0 ? n : -1;
    return true;
  }
  lisp_object value = overlay_arrow_string_or_property(var);
  if (NILP(value)) return false;
  if (!STRINGP(value)) {
    // Only a number of a defined bitmap may later index the bitmap table.
    int n = fringe_bitmap_number(value);
    row->arrow_bitmap = n > 0 ? n : -1;
    return true;
  }
  lay_out_arrow_string(it, value);
  glyph *dst = row->areas[area_text];
  int used = text_used(row);
  // The arrow replaces existing glyphs and never lengthens the row, so an arrow of 2 glyphs on a
  // row of 1 shows only its first.
  int n = std::min<int>(text_used(&scratch_glyph_row), used);
  std::copy(scratch_glyph_row.areas[area_text], scratch_glyph_row.areas[area_text] + n, dst);
  // The rest of a wide character the arrow covered would stand alone.
  int pad = 0;
  while (n + pad < used && dst[n + pad].padding) ++pad;
  // Closes the gap left by the padding. With 10 glyphs, an arrow of 2 and one padding glyph at
  // index 2, glyphs 3 to 9 move down by one and the row keeps 9.
  if (pad) {
    std::copy(dst + n + pad, dst + used, dst + n);
    row->area_used[area_text] = int16_t(used - pad);
  }
  return true;
}

// Whether the text from BYTEPOS to the line end (or the end) is spaces and
// tabs that do not end at point.
static bool trailing_whitespace_p(int64_t bytepos) {
  // A blank followed by other text before the line end is not trailing. The end of the accessible
  // text ends the run just as a newline does.
  int64_t i = bytepos;
  while (i < ZV_BYTE && (FETCH_BYTE(i) == ' ' || FETCH_BYTE(i) == '\t')) ++i;
  if (i < ZV_BYTE && FETCH_BYTE(i) != '\n' && FETCH_BYTE(i) != '\r') return false;
  return i != PT_BYTE;
}

// A stretch counts as blank whatever it came from, which is why the caller also checks the buffer
// text behind the first glyph.
static bool blank_glyph_p(const glyph *g) {
  return g->kind == stretch_glyph || (g->kind == char_glyph && g->code.ch == ' ');
}

static void highlight_trailing_whitespace(display_iterator *it, glyph_row *row) {
  int used = text_used(row);
  if (used == 0) return;
  glyph *start = row->areas[area_text];
  int step = row->reversed ? 1 : -1;
  // Starts at the line's end, passes glyphs without a source, such as the space added for the
  // newline, and tests the first glyph that has one. Only a blank from the buffer whose remaining
  // text is trailing whitespace goes on. From there the face is applied towards the line's start
  // until a glyph that is not a blank from the buffer.
  glyph *g = row->reversed ? start : start + used - 1;
  auto inside = [&](const glyph *p) { return p >= start && p < start + used; };
  while (inside(g) && (g->kind == char_glyph || g->kind == stretch_glyph) && NILP(g->source)) g += step;
  if (!inside(g) || !BUFFERP(g->source) || !blank_glyph_p(g) || !trailing_whitespace_p(CHAR_TO_BYTE(g->position)))
    return;
  int face_id = lookup_named_face(it->window, it->frame, Qtrailing_whitespace, false);
  // Without a usable face the row keeps the faces it has, since a negative number must not be
  // stored as a glyph's face id.
  if (face_id < 0) return;
  for (; inside(g) && BUFFERP(g->source) && blank_glyph_p(g); g += step) g->face_id = unsigned(face_id);
}

// Cut the truncated line at the window edge and go to the next line.
static void truncate_line(display_iterator *it, glyph_row *row, int x_before, int hpos_before) {
  // Without a fringe to hold the truncation bitmap, the mark takes up glyph cells of the row
  // itself.
  if (!FRAME_WINDOW_P(it->frame) || end_fringe_width(it, row) == 0) {
    // The glyphs from I to END are covered by the mark.
    int i, end;
    glyph *g = row->areas[area_text];
    if (!row->reversed) {
      i = text_used(row) - 1;
      while (i > 1 && g[i].padding) --i;
      end = text_used(row);
    } else {
      int k = 0;
      while (k < text_used(row) && g[k].padding) ++k;
      // The last character of a reversed row is at the front of the array, so it and its padding
      // are shifted out, and the marks produced below take their place.
      unproduce_glyphs(it, k + 1);
      row->area_used[area_text] = int16_t(std::max(0, text_used(row) - (k + 1)));
      i = text_used(row);
      end = i + k + 1;
    }
    if (it->current_x > it->last_visible_x) {
      it->current_x = x_before;
      if (!FRAME_WINDOW_P(it->frame)) {
        for (int j = i; j < end; ++j) {
          // The count is set before each mark so that it goes exactly into cell J, whatever the
          // previous call left there.
          row->area_used[area_text] = int16_t(j);
          produce_special_glyphs(it, element_truncation);
        }
      } else {
        row->area_used[area_text] = int16_t(i);
        produce_special_glyphs(it, element_truncation);
      }
      it->hpos = hpos_before;
    }
  }
  row->truncated_right = true;
  it->continuation_lines_width = 0;
  // The rest of the line is skipped rather than continued, hence the continuation width of zero
  // just before. The tests after this read the new position, so they have to come after the move.
  reseat_at_next_visible_line_start(it, false);
  int64_t bytepos = it->current.pos.bytepos;
  // True only when the skip reached the end of the text and no newline stands there; after a final
  // newline one more, empty row follows. The comparison with BEG_BYTE keeps the byte before an
  // empty text from being fetched.
  row->ends_at_end_of_text =
      bytepos > 1 && bytepos >= ZV_BYTE && (ZV_BYTE <= BEG_BYTE || FETCH_BYTE(ZV_BYTE - 1) != '\n');
}

// --- Runs of plain characters ---------------------------------------------------------------------

bool inhibit_plain_char_runs;
int64_t plain_chars_laid_out;

// Printable ASCII characters known to have no glyphless method, for the
// table and the count of char-table changes they were looked up under.
static struct {
  lisp_object table;
  uintmax_t changes;
  // One bit for each character below 128. A set bit means the character was looked up and has no
  // method; a clear one only means it is not known yet.
  uint64_t plain[2];
} plain_ascii = {Qnil, 0, {0, 0}};

[[gnu::always_inline]] static inline bool no_glyphless_method(int c, display_iterator *it) {
  // Replacing the table and changing a char-table's contents both make the bits stale. Identity
  // alone would miss a change made inside the same table.
  if (!BASE_EQ(plain_ascii.table, Vglyphless_char_display) || plain_ascii.changes != char_table_changes) {
    plain_ascii.table = Vglyphless_char_display;
    plain_ascii.changes = char_table_changes;
    plain_ascii.plain[0] = plain_ascii.plain[1] = 0;
  }
  // C must be below 128, or the index leaves the two words. Character 65 is bit 1 of word 1.
  uint64_t bit = uint64_t(1) << (c & 63);
  if (plain_ascii.plain[c >> 6] & bit) return true;
  // Only the absence of a method is remembered; a character that has one is looked up each time.
  if (!NILP(lookup_glyphless_char_display(c, it))) return false;
  plain_ascii.plain[c >> 6] |= bit;
  return true;
}

// Whether IT's state lets plain characters be laid out by the loop below on
// ROW: reading the buffer in the text area, no box, word wrap or prefix, an
// unreversed row, the column past the hidden part; what varies from one
// character to the next is left to plain_char_at.
static bool plain_run_may_start(const display_iterator *it, const glyph_row *row) {
  return it->source == source_buffer && it->area == area_text && !it->face_box_p && it->line_wrap != wrap_word &&
         !it->string_from_prefix_prop_p && !row->reversed && it->current_x >= it->first_visible_x;
}

// The byte of the next element when it is a printable ASCII character that
// delivery, production and placement on a text terminal take as it is, else
// -1: no stop (property, overlay or composition) reached, no glyphless
// method, no mirroring or reordering; LIMIT is where the run must end.
[[gnu::always_inline]] static inline int plain_char_at(display_iterator *it, int64_t limit) {
  int64_t charpos = it->current.pos.charpos;
  // Stopping at LIMIT leaves the handling of the stop to get_next_display_element, which can
  // change the face or the source of the text.
  if (charpos >= limit || it->composition.id >= 0 || it->composition.stop_pos == charpos) return -1;
  // Reordered text is accepted only where visual and logical order agree: in a left-to-right
  // paragraph, at its base level, and once the first element has been set up.
  if (it->bidi_p) {
    const bidi_it &b = it->bidi_it;
    if (b.at_first_element || b.resolved_type == STRONG_R || b.paragraph_direction == R2L ||
        b.level != int(b.level_stack[0].level))
      return -1;
  }
  int c = FETCH_BYTE(it->current.pos.bytepos);
  // The range test must come first, since no_glyphless_method indexes its bits with C.
  if (c < ' ' || c >= 127 || !no_glyphless_method(c, it)) return -1;
  return c;
}

// Lay out the plain characters that come next on ROW, each with the effects
// the general loop of display_line has on it (the bidi step included), and
// stop before the first element that is not one.  What each character
// would set to the same value again is set once.
static void lay_out_plain_chars(display_iterator *it, glyph_row *row, position_span *span) {
  if (!plain_run_may_start(it, row)) return;
  // Room for the glyphs, and the line's end not reached by the last one.
  int room = std::min(row_area_capacity(row, area_text) - row->area_used[area_text],
                      it->last_visible_x - 1 - it->current_x);
  // No stop lies inside the run, which is what allows the face and the other glyph fields to be
  // set once for all characters.
  int64_t limit = std::min(it->stop_pos, it->end_pos);
  int c = room > 0 ? plain_char_at(it, limit) : -1;
  if (c < 0) return;
  inhibit_free_realized_faces = true;
  it->ignore_overlay_strings_at_pos_p = false;
  it->kind = element_char;
  it->ch_len = 1;
  it->object = it->window->contents;
  it->pixel_width = it->glyph_count = 1;
  // A character on a text terminal is one line high with no ascent, which gives the row a height
  // of 1 in grow_row_metrics.
  it->ascent = it->max_ascent = it->phys_ascent = it->max_phys_ascent = 0;
  it->descent = it->max_descent = it->phys_descent = it->max_phys_descent = 1;
  glyph model;  // what stays the same along the run: no stop is passed
  // Clears the fields that are not assigned below, as the model is copied whole over whatever the
  // row's glyph held before.
  memset(&model, 0, sizeof model);
  model.face_id = unsigned(it->face_id);
  model.source = it->object;
  model.multibyte = it->multibyte_p;
  model.no_cursor = it->avoid_cursor_p;
  model.kind = char_glyph;
  model.pixel_width = 1;
  glyph *g = row->areas[area_text] + row->area_used[area_text];
  int n = 0;
  // The run's extremes are gathered here and merged into SPAN once at the end, instead of calling
  // record_position for each character.
  text_pos lowest = it->current.pos, highest = it->current.pos;
  do {
    it->ch = it->char_to_display = c;
    it->position = it->current.pos;
    *g = model;
    g->position = it->position.charpos;
    g->code.ch = uint32_t(c);
    if (it->bidi_p) {
      g->bidi_level = unsigned(it->bidi_it.level) & 0x7F;
      g->bidi_class = unsigned(it->bidi_it.resolved_type) & 7;
      if (it->current.pos.charpos < lowest.charpos) lowest = it->current.pos;
      if (it->current.pos.charpos > highest.charpos) highest = it->current.pos;
    }
    g++;
    n++;
    row->area_used[area_text]++;
    it->current_x++;
    it->hpos++;
    // Moves on through the normal iterator step, so the reordering state stays the same as if the
    // general loop had run. The next call of plain_char_at relies on it.
    set_iterator_to_next(it, true);
  } while (n < room && (c = plain_char_at(it, limit)) >= 0);
  plain_chars_laid_out += n;
  reset_box_start_end_flags(it);
  grow_row_metrics(it, row);
  if (it->bidi_p) {
    if (lowest.charpos < span->min.charpos) span->min = lowest;
    if (highest.charpos > span->max.charpos) span->max = highest;
  }
}

// --- display_line ----------------------------------------------------------------------------------

bool display_line(display_iterator *it, int cursor_vpos) {
  window *w = it->window;
  frame *f = it->frame;
  glyph_matrix *m = w->desired_matrix;
  glyph_row *row = it->glyph_row;
  // Checked before the row is touched, as it would lie outside the matrix. The caller gets false
  // with nothing laid out, and the larger rows_scale together with fonts_changed asks for a bigger
  // matrix.
  if (row - m->row_array >= m->row_count) {
    w->rows_scale++;
    f->fonts_changed = true;
    return false;
  }
  bool ws = FRAME_WINDOW_P(f);
  int lines_above = (window_wants_tab_line(w) ? 1 : 0) + (window_wants_header_line(w) ? 1 : 0);
  // CURSOR_VPOS counts the tab and header lines and the iterator's vpos does not: with a header
  // line alone, 5 matches the row at vpos 4.
  bool hscroll_this_line = cursor_vpos >= 0 && it->vpos == cursor_vpos - lines_above && hscrolling_current_line_p(w);
  int saved_first_visible_x = it->first_visible_x, saved_last_visible_x = it->last_visible_x;

  prepare_desired_row(w, row, false);
  row->y = it->current_y;
  row->start_pos = it->start;
  row->continuation_width = it->continuation_lines_width;
  row->shows_text = true;
  // Takes over the note left by the row above when it split an element, then clears it so that it
  // holds for one row only.
  row->starts_mid_char = it->starts_in_middle_of_char_p;
  it->starts_in_middle_of_char_p = false;
  it->stretch_adjust = 0;
  it->line_number_produced_p = false;

  // The minimum starts beyond every position and the maximum before every one, so the first
  // recorded element sets both, and set_row_edges can tell when nothing was recorded.
  position_span span = {{ZV + 1, ZV_BYTE + 1}, {0, 0}};
  // Only the cursor's line is scrolled by this extra amount. With a scroll of 12 columns, a
  // minimum of 2 and columns 8 wide, it is 80 pixels.
  int x_incr = hscroll_this_line ? int((window_hscroll_limited(w, f) - w->min_hscroll) * f->column_width) : 0;
  bool wants_numbers = should_produce_line_number(it);
  int prefix_state = 0;  // 1 on a prefix, 2 the element right after it
  bool prefix_pending = false;
  if (it->current_x < it->first_visible_x + x_incr) {
    // Set before the move and read back into the span after it, so the text skipped at the left
    // still counts towards the row's smallest position.
    this_line_min_pos = row->start_pos.pos;
    if (hscroll_this_line) {
      it->first_visible_x += x_incr;
      it->last_visible_x += x_incr;
    }
    move_result moved;
    int cw = std::max(1, f->column_width);
    if (current_buffer->long_line_optimizations && it->line_wrap == wrap_truncate &&
        window_hscroll_limited(w, f) > large_hscroll_threshold) {
      // On very long lines the move counts columns instead of laying out the text: an edge at 1600
      // with columns 8 wide is 200 columns. If the edge is not reached, x is set one column short
      // of it, so that the test for a line that ended early can apply.
      moved = fast_move_it_horizontally(it, it->first_visible_x / cw);
      it->current_x = moved == move_x_reached ? it->first_visible_x : it->first_visible_x - cw;
    } else {
      moved = move_it_in_display_line_to(it, ZV, it->first_visible_x, move_op_pos | move_op_x);
    }
    // The line ended left of the visible part. Its end is placed at the edge, so what is still
    // produced for it falls inside the window.
    if (it->current_x < it->first_visible_x && (moved == move_newline_or_cr || moved == move_pos_reached)) {
      it->current_x = it->first_visible_x;
      it->wrap_prefix_width = 0;
    }
    it->line_number_produced_p = false;
    span.min = this_line_min_pos;
    if (wants_numbers) maybe_produce_line_number(it);
  } else if (it->area == area_text) {
    if (wants_numbers) maybe_produce_line_number(it);
    handle_line_prefix(it);
    prefix_state = it->string_from_prefix_prop_p ? 1 : 0;
  } else {
    // The row begins with margin elements, so the line number and the prefix wait until the
    // iterator is back in the text area.
    prefix_pending = true;
  }
  // Starts from the iterator's maxima rather than zero, which takes in what was measured before
  // the loop, such as a prefix.
  row->ascent = it->max_ascent;
  row->height = it->max_ascent + it->max_descent;
  row->physical_ascent = it->max_phys_ascent;
  row->physical_height = it->max_phys_ascent + it->max_phys_descent;
  row->extra_spacing = it->max_extra_line_spacing;

  wrap_point wp;
  wp.used = -1;
  wp.cache = nullptr;
  bool may_wrap = false;
  // The short path leaves out window-system production, a frame's own glyph producer and display
  // tables, so it is used only where none of these apply.
  bool plain_runs = !ws && !frame_rif(f) && NILP(it->display_table) && !inhibit_plain_char_runs;
  for (;;) {
    if (plain_runs && prefix_state == 0 && !prefix_pending) lay_out_plain_chars(it, row, &span);
    if (!get_next_display_element(it)) {
      // End of the text.
      if (newline_overflow_p(it)) {
        // The line fills the row exactly and its end goes into the fringe, so no space is added
        // for it.
        row->exact_width = true;
      } else {
        bool added = append_space_for_newline(it, true);
        int used = text_used(row);
        glyph *g = row->areas[area_text];
        bool empty = false;
        // The row holds nothing but the space added for the cursor. Position -1 marks that glyph
        // as standing for no text, and clearing shows_text is what display_line finally returns as
        // false.
        if ((added && used == 1) || used == 0) {
          if (used) g[0].position = -1;
          row->shows_text = false;
          empty = true;
        } else if (std::all_of(g, g + used, [](const glyph &x) { return NILP(x.source) && x.position <= 0; })) {
          g[0].position = -1;
          empty = true;
        }
        if (empty && !NILP(BVAR(current_buffer, indicate_empty_lines)) && !w->is_mini_window)
          row->empty_line_indicator = true;
      }
      it->continuation_lines_width = 0;
      it->font_height = Qnil;
      it->voffset = 0;
      row->ends_at_end_of_text = true;
      if (row->reversed || lookup_basic_face(w, f, DEFAULT_FACE_ID) != DEFAULT_FACE_ID)
        extend_face_to_end_of_line(it);
      break;
    }

    // What it takes to undo this element: the glyph count, x, column and maxima from before its
    // production.
    int n_before = text_used(row), x_before = it->current_x, hpos_before = it->hpos;
    element_metrics before = {it->max_ascent, it->max_descent, it->max_phys_ascent, it->max_phys_descent};
    if (it->line_wrap == wrap_word && it->area == area_text) {
      // Asked about this element now, but stored in may_wrap only after the old value was used. A
      // break needs both sides: the element before must allow one after it and this one before it.
      // The state is saved before this element is produced, so going back makes it the first of
      // the next row.
      bool next_may_wrap = char_can_wrap_after(it);
      if (may_wrap && char_can_wrap_before(it)) {
        // Only the latest break opportunity is kept, and the earlier one owns a cache that has to
        // be given up first.
        release_wrap_point(&wp);
        wp.cache = save_it(&wp.it, it);
        wp.used = n_before;
        wp.ascent = row->ascent;
        wp.height = row->height;
        wp.phys_ascent = row->physical_ascent;
        wp.phys_height = row->physical_height;
        wp.extra_spacing = row->extra_spacing;
        wp.x = x_before;
        wp.span = span;
      }
      may_wrap = next_may_wrap;
    }

    // Remembered now because the iterator may have moved to an element of another kind by the time
    // truncation is decided.
    bool image_p = it->kind == element_image;
    produce_element_glyphs(it);

    if (it->area != area_text) {
      grow_row_metrics(it, row);
      set_iterator_to_next(it, true);
      // The last margin element has just been passed. The prefix belongs to the text area and must
      // be set up before its first element is fetched.
      if (prefix_pending && it->area == area_text) {
        if (wants_numbers) maybe_produce_line_number(it);
        handle_line_prefix(it);
        prefix_state = it->string_from_prefix_prop_p ? 1 : 0;
        prefix_pending = false;
      }
      continue;
    }

    int nglyphs = text_used(row) - n_before;
    // An element without glyphs, such as a newline, still shows its position and may still raise
    // the row.
    if (nglyphs == 0) {
      record_position(it, &span);
      grow_row_metrics(it, row);
    } else if (it->current_x < it->last_visible_x ||
               (it->line_wrap != wrap_truncate && prefix_state != 0 && nglyphs == 1)) {
      int hidden = 0;
      if (!ws && !row->reversed && x_before < it->first_visible_x) {
        // A terminal shows no part of a cell: the columns of a wide character
        // left of the scrolled edge are dropped, so the rest keeps its column.
        hidden = std::min(nglyphs - 1, (it->first_visible_x - x_before) / std::max(1, it->pixel_width / nglyphs));
        glyph *g = row->areas[area_text];
        std::copy(g + n_before + hidden, g + text_used(row), g + n_before);
        row->area_used[area_text] = int16_t(text_used(row) - hidden);
      }
      it->hpos += nglyphs - hidden;
      grow_row_metrics(it, row);
      if (!wants_numbers && !hidden && it->current_x - it->pixel_width < it->first_visible_x && !row->reversed)
        row->x = x_before - it->first_visible_x;
      record_position(it, &span);
    } else {
      int end_fringe = end_fringe_width(it, row);
      bool edge_fits = ws && end_fringe > 0;  // a glyph may end exactly at the edge
      int x = x_before;
      bool line_ended = false;
      for (int i = 0; i < nglyphs; ++i) {
        // In a reversed row the element's newest glyph is at index 0, so counting down visits its
        // glyphs in the order they were produced.
        glyph *g = row->areas[area_text] + (row->reversed ? nglyphs - 1 - i : n_before + i);
        int new_x = x > INT_MAX - g->pixel_width ? INT_MAX : x + g->pixel_width;  // x may have saturated before
        bool overflow = glyph_overflows_line(it, i, x, new_x, prefix_state, edge_fits);
        if (!overflow) {
          if (new_x > it->first_visible_x) {
            it->hpos++;
            record_position(it, &span);
            if (x < it->first_visible_x && !wants_numbers && !row->reversed) row->x = x - it->first_visible_x;
            if (row->reversed && !wants_numbers && new_x > it->last_visible_x &&
                (it->line_wrap != wrap_truncate || window_fringe_width(w, true) > 0))
              row->x = it->last_visible_x - new_x;
          }
          x = new_x;
          continue;
        }
        // The screen line ends at glyph I.
        line_ended = true;
        // A glyph that does not fit is kept when it is the first on the row, since moving it on
        // would leave an empty row and the next would fare no better. One that ends exactly at an
        // edge with a fringe is kept as well, because no cell is needed for a continuation mark.
        if (it->hpos == 0 || (edge_fits && new_x == it->last_visible_x)) {
          row->continued = true;
          it->current_x = new_x;
          it->continuation_lines_width += new_x;
          it->hpos++;
          if (i == nglyphs - 1) {
            if (!newline_overflow_p(it) && may_return_to_wrap_point(it, &wp, may_wrap)) {
              back_to_wrap_point(it, row, &wp, &span);
            } else {
              record_position(it, &span);
              set_iterator_to_next(it, true);
              // The row is exactly full, so whether it is continued depends on what comes next.
              // The end of the text or a newline goes into the fringe and the row is not
              // continued; for other elements a saved break point may be used.
              if (newline_overflow_p(it)) {
                if (!get_next_display_element(it)) {
                  row->exact_width = true;
                  it->continuation_lines_width = 0;
                  it->font_height = Qnil;
                  it->voffset = 0;
                  row->continued = false;
                  row->ends_at_end_of_text = true;
                } else if (at_line_end_p(it)) {
                  row->continued = false;
                  row->exact_width = true;
                } else if (may_return_to_wrap_point(it, &wp, may_wrap)) {
                  back_to_wrap_point(it, row, &wp, &span);
                }
              }
            }
          } else {
            record_position(it, &span);
          }
          if (margins_p(w)) extend_face_to_end_of_line(it);
        } else if (!ws && g->padding) {
          // A wide character whose rest does not fit goes to the next line whole.
          if (row->reversed) unproduce_glyphs(it, text_used(row) - n_before);
          row->area_used[area_text] = int16_t(n_before);
          // All cells from the dropped character to the row's capacity are filled with
          // continuation marks. The loop also stops when a call adds no glyph, as it would
          // otherwise never end.
          while (text_used(row) < row_area_capacity(row, area_text)) {
            int was = text_used(row);
            produce_special_glyphs(it, element_continuation);
            if (text_used(row) == was) break;
          }
          row->continued = true;
          // The iterator was not advanced past the character, so the next row produces it again
          // from here.
          it->current_x = x_before;
          it->continuation_lines_width += x_before;
          restore_element_metrics(it, before);
          if (margins_p(w)) extend_face_to_end_of_line(it);
        } else if (wp.used > 0) {
          back_to_wrap_point(it, row, &wp, &span);
        } else if (ws && it->ch == '\t' &&
                   (it->kind == element_char || it->kind == element_composition || it->kind == element_stretch)) {
          // The TAB is cut at the edge and shown again on the next line.
          g->pixel_width = int16_t(it->last_visible_x - x);
          it->current_x = it->last_visible_x;
          if (end_fringe == 0) produce_special_glyphs(it, element_continuation);
          it->continuation_lines_width += it->last_visible_x;
          row->ends_mid_char = true;
          row->continued = true;
          it->starts_in_middle_of_char_p = true;
          if (margins_p(w)) extend_face_to_end_of_line(it);
        } else {
          if (row->reversed) unproduce_glyphs(it, text_used(row) - (n_before + i));
          row->area_used[area_text] = int16_t(n_before + i);
          it->current_x = x_before;
          it->continuation_lines_width += x;
          if (!ws || end_fringe == 0) produce_special_glyphs(it, element_continuation);
          row->continued = true;
          extend_face_to_end_of_line(it);
          // The element was split between its glyphs. Both rows are told, as the same element is
          // delivered again for the next row.
          if (nglyphs > 1 && i > 0) {
            row->ends_mid_char = true;
            it->starts_in_middle_of_char_p = true;
          }
          restore_element_metrics(it, before);
        }
        break;
      }
      grow_row_metrics(it, row);
      if (line_ended) {
        if (row->continued || row->ends_at_end_of_text) break;
        // Reached when a newline goes into the fringe of an exactly full row. The iterator already
        // stands on it, so another pass through the loop handles it as a line end without stepping
        // over it.
        continue;
      }
    }

    if (at_line_end_p(it)) {
      row->newline_from_string = STRINGP(it->object);
      int used_before = text_used(row);
      if (!newline_overflow_p(it)) append_space_for_newline(it, false);
      extend_face_to_end_of_line(it);
      // An empty line has only the added space, which gets the newline's position so that the
      // cursor can be placed on it.
      if (used_before == 0 && text_used(row) > 0) row->areas[area_text][0].position = it->current.pos.charpos;
      // Saved before the step, because set_row_edges needs the position of the newline itself and
      // the iterator is past it by then.
      it->eol_pos = it->current.pos;
      set_iterator_to_next(it, true);
      it->continuation_lines_width = 0;
      break;
    }

    set_iterator_to_next(it, true);
    // The state goes from 1 to 2 when the prefix ends and to 0 one element later, so the first
    // text element after a prefix is also sure to keep its first glyph.
    if (prefix_state == 1 && !it->string_from_prefix_prop_p) prefix_state = 2;
    else if (prefix_state == 2 && !it->string_from_prefix_prop_p) prefix_state = 0;

    if (it->line_wrap == wrap_truncate) {
      // With the edge at 80, a row that has a fringe or just took an image is checked at x 80; any
      // other row only from 81.
      bool at_edge = (ws && end_fringe_width(it, row) > 0) || image_p;
      if (at_edge ? it->current_x >= it->last_visible_x : it->current_x > it->last_visible_x) {
        if ((!ws || end_fringe_width(it, row) == 0) || !newline_overflow_p(it)) {
          truncate_line(it, row, x_before, hpos_before);
          break;
        }
        // The row is exactly full, so one element is looked up ahead. Nothing more or a newline
        // leaves the line whole; anything else means text is cut off, and x and the column go back
        // to the values from before the last element.
        if (!get_next_display_element(it)) {
          it->continuation_lines_width = 0;
          it->font_height = Qnil;
          it->voffset = 0;
          row->ends_at_end_of_text = true;
          row->exact_width = true;
          break;
        }
        if (at_line_end_p(it)) {
          row->exact_width = true;
          continue;
        }
        it->current_x = x_before;
        it->hpos = hpos_before;
        truncate_line(it, row, x_before, hpos_before);
        break;
      }
    }
  }
  // All ways out of the loop pass here, so a break point that was saved but not used does not keep
  // its cache.
  release_wrap_point(&wp);

  // Something at the left is hidden only if the row is scrolled and the iterator has moved from
  // its start; an empty line gets no mark.
  if (it->first_visible_x != 0 && it->current.pos.charpos != row->start_pos.pos.charpos) {
    if (!ws) {
      insert_left_trunc_glyphs(it);
      row->truncated_left = true;
    } else {
      // This is the fringe where the line begins, the right one for a reversed row. Without it the
      // mark is made of glyphs, unless the row starts with an image.
      int start_fringe = window_fringe_width(w, !row->reversed);
      glyph *first = row->areas[area_text];
      if (start_fringe == 0 && !(text_used(row) > 0 && first->kind == image_glyph)) {
        insert_left_trunc_glyphs(it);
        row->truncated_left = true;
      } else {
        row->truncated_left = true;
      }
    }
  }
  // The order matters from here: the edges use end_pos, the arrow uses min_pos, and the metrics
  // sum the widths of the glyphs the arrow leaves.
  row->end_pos = it->current;
  set_row_edges(it, row, span);

  if ((row->shows_text || !overlay_arrow_seen) && place_overlay_arrow(it, row)) overlay_arrow_seen = true;
  if (!NILP(Vshow_trailing_whitespace)) highlight_trailing_whitespace(it, row);
  compute_line_metrics(it);
  row->ends_in_ellipsis = it->source == source_display_vector && it->ellipsis_p;
  row->left_fringe_prop_bitmap = uint16_t(it->left_user_fringe_bitmap);
  row->left_fringe_prop_face = it->left_user_fringe_face_id;
  row->right_fringe_prop_bitmap = uint16_t(it->right_user_fringe_bitmap);
  row->right_fringe_prop_face = it->right_user_fringe_face_id;
  // Bitmaps set by fringe properties apply to one row, so they are cleared once the row has taken
  // them.
  it->left_user_fringe_bitmap = it->right_user_fringe_bitmap = 0;
  it->left_user_fringe_face_id = it->right_user_fringe_face_id = 0;
  if (w->is_mini_window && it->line_wrap == wrap_truncate && ws && NILP(find_symbol_value(Qcursor_in_echo_area)))
    row->fringe_redraw = true;

  // The first row that holds point gets the cursor. With reordered text a later row may take it
  // over, because positions do not increase steadily from row to row, unless the row chosen before
  // ends at the end of the text.
  bool cursor_wanted = w->cursor.vpos < 0;
  if (!cursor_wanted && it->bidi_p && w->cursor.vpos < m->row_count)
    cursor_wanted = !matrix_row(m, w->cursor.vpos)->ends_at_end_of_text;
  if (cursor_wanted && PT >= row->min_pos.charpos && PT <= row->max_pos.charpos && cursor_row_p(row))
    set_cursor_from_row(w, row, m, 0, 0, 0, 0);

  it->hpos = it->current_x = it->wrap_prefix_width = 0;
  it->current_y += row->height;
  if (hscroll_this_line) {
    // The extra scrolling was for the cursor's line alone, and the rows below use the window's
    // normal edges again.
    it->first_visible_x = saved_first_visible_x;
    it->last_visible_x = saved_last_visible_x;
  }
  it->eol_pos = {0, 0};
  it->vpos++;
  it->glyph_row++;
  // The last row belongs to the mode line when there is one: with 24 rows, index 23 is left alone.
  // The next row starts with this row's direction until its own text sets it.
  glyph_row *bottom = m->row_array + m->row_count - (window_wants_mode_line(w) ? 1 : 0);
  if (it->glyph_row < bottom) it->glyph_row->reversed = row->reversed;
  // The next call copies this into its row's start_pos, which leaves no gap between rows.
  it->start = row->end_pos;
  return row->shows_text;
}

// --- Row metrics ------------------------------------------------------------------------------------

void compute_line_metrics(display_iterator *it) {
  glyph_row *row = it->glyph_row;
  frame *f = it->frame;
  if (FRAME_WINDOW_P(f)) {
    window *w = it->window;
    if (row->height == 0) {
      // A row with no measured content still needs a height, and gets the frame's line height as
      // descent.
      if (it->max_ascent + it->max_descent == 0) it->max_descent = it->max_phys_descent = f->line_height;
      row->ascent = it->max_ascent;
      row->height = it->max_ascent + it->max_descent;
      row->physical_ascent = it->max_phys_ascent;
      row->physical_height = it->max_phys_ascent + it->max_phys_descent;
      row->extra_spacing = it->max_extra_line_spacing;
    }
    // Starts at the row's x, which is negative when the first glyph is cut at the left, so the
    // hidden part is not counted.
    row->pixel_width = row->x;
    for (int i = 0; i < text_used(row); ++i) row->pixel_width += row->areas[area_text][i].pixel_width;
    // True when glyphs draw outside the row's logical box, either above its ascent or below its
    // descent.
    row->overlapping = row->physical_ascent > row->ascent ||
                       row->physical_height - row->physical_ascent > row->height - row->ascent;
    glyph_matrix *m = w->desired_matrix;
    int min_y = (window_wants_tab_line(w) ? current_line_height(w, line_tab) : 0) +
                (window_wants_header_line(w) ? current_line_height(w, line_header) : 0);
    glyph_row *first_text = m ? m->row_array + (m->has_tab_line ? 1 : 0) + (m->has_header_line ? 1 : 0) : nullptr;
    // The first text row is enlarged instead of reaching into the area above it. With height 16,
    // ascent 10 and physical ascent 12, it becomes 18 high with ascent 12.
    if (row == first_text && row->physical_ascent > row->ascent) {
      row->height += row->physical_ascent - row->ascent;
      row->ascent = row->physical_ascent;
    }
    row->visible_height = row->height;
    int max_y = window_text_bottom_y(w);
    // The parts above the text area and below it are taken off separately: a row at y 90 with
    // height 20 and a bottom at 100 has 10 visible.
    if (row->y < min_y) row->visible_height -= min_y - row->y;
    if (row->y + row->height > max_y) row->visible_height -= row->y + row->height - max_y;
  } else {
    // On a text terminal each glyph is one column, so the count is the width; the mark at the end
    // of the line is not counted as text.
    row->pixel_width = text_used(row);
    if (row->continued)
      row->pixel_width -= it->continuation_pixel_width;
    else if (row->truncated_right)
      row->pixel_width -= it->truncation_pixel_width;
    row->ascent = row->physical_ascent = 0;
    row->height = row->physical_height = row->visible_height = 1;
    row->extra_spacing = 0;
  }
  // A text-terminal row gets the update's figures with its hash, while its
  // glyphs are at hand: the frame row that is this row takes them over.
  if (FRAME_TERMCAP_P(f) && row->enabled && row->area_used[area_left_margin] == 0 &&
      row->area_used[area_right_margin] == 0)
    row_plan_figures(f, row);
  else
    row->content_hash = row_hash(row);
  // The maxima belong to one row, and without this reset a tall line would make every row after it
  // as tall.
  it->max_ascent = it->max_descent = 0;
  it->max_phys_ascent = it->max_phys_descent = 0;
}

void syms_of_xdisp_layout() {
  DEFSYM(Qtrailing_whitespace, "trailing-whitespace");
  DEFSYM(Qoverlay_arrow_bitmap, "overlay-arrow-bitmap");
  this_line_buffer = Qnil;
  staticpro(&this_line_buffer);
  // The table is compared by identity, so it is kept from being collected; a new table at the
  // address of a freed one could otherwise match the old bits.
  staticpro(&plain_ascii.table);
}
