// Line counting and the line-number field: newlines counted over the two
// stretches of the gap buffer, and the number shown before each screen line
// (absolute, relative to point's line, or in screen lines from it).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "buffer.h"
#include "dispnew.h"
#include "editfns.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "search.h"
#include "term.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

#ifdef RERID_ENABLE_CHECKING
// Bytes actually scanned for line ends, added to here and by newlines_between. Strides answered
// from remembered counts add nothing, so the total shows what a count really cost.
intmax_t display_count_lines_scanned;
#endif

static void note_scanned(ptrdiff_t bytes) {
#ifdef RERID_ENABLE_CHECKING
  display_count_lines_scanned += bytes;
#else
  (void)bytes;
#endif
}

static bool ends_line_p(unsigned char c) { return c == '\n' || c == '\r'; }

// The newline scanners' contract for line ends that include carriage
// returns (selective display), rare enough to go byte by byte.
static const unsigned char *nth_line_end_forward(const unsigned char *p, ptrdiff_t n, ptrdiff_t count,
                                                 ptrdiff_t *seen) {
  *seen = 0;
  for (const unsigned char *end = p + n; p < end; p++)
    if (ends_line_p(*p) && ++*seen == count) return p;
  // Null means fewer than COUNT line ends in this stretch. *SEEN still holds how many there were,
  // so the caller can carry the total over the gap.
  return nullptr;
}

static const unsigned char *nth_line_end_backward(const unsigned char *p, ptrdiff_t n, ptrdiff_t count,
                                                  ptrdiff_t *seen) {
  *seen = 0;
  for (const unsigned char *top = p + n; top > p;)
    if (ends_line_p(*--top) && ++*seen == count) return top;
  return nullptr;
}

// A positive COUNT scans forward and leaves *BYTE_POS_PTR just after the COUNTth line end. A
// negative one scans backward. Zero counts every line end back to the limit. If the limit comes
// first, *BYTE_POS_PTR is the limit and the result is the number found.
ptrdiff_t display_count_lines(ptrdiff_t start_byte, ptrdiff_t limit_byte, ptrdiff_t count, ptrdiff_t *byte_pos_ptr) {
  lisp_object selective = BVAR(current_buffer, selective_display);
  // Only a selective_display that is neither nil nor a fixnum makes carriage returns end lines.
  // The index holds newlines alone, so it is bypassed then.
  bool cr_ends = !NILP(selective) && !FIXNUMP(selective);
  ptrdiff_t found = 0;
  // A count that asks for about every line end to the limit is made from
  // the remembered counts (a byte per character at least).
  if (count > 0 && !cr_ends && count >= (limit_byte - start_byte) / MAX_MULTIBYTE_LENGTH) {
    ptrdiff_t n = indexed_newlines(start_byte, limit_byte);
    // The index gives a total but no position. It can answer only when the limit is reached before
    // COUNT line ends; otherwise the scan below must find the byte after the COUNTth. A negative N
    // means the index declined.
    if (n >= 0 && n < count) {
      *byte_pos_ptr = limit_byte;
      return n;
    }
  }
  if (count > 0) {
    for (ptrdiff_t pos = start_byte; pos < limit_byte;) {
      // The stretch from POS up to the gap or the limit is contiguous.
      ptrdiff_t ceiling = pos < GPT_BYTE && GPT_BYTE < limit_byte ? GPT_BYTE : limit_byte;
      const unsigned char *base = BYTE_POS_ADDR(pos);
      ptrdiff_t seen;
      const unsigned char *nl = cr_ends ? nth_line_end_forward(base, ceiling - pos, count - found, &seen)
                                        : nth_newline_forward(base, ceiling - pos, count - found, &seen);
      // FOUND accumulates over both sides of the gap, which is why each scanner call is asked only
      // for the remainder.
      found += seen;
      if (nl) {
        note_scanned(nl + 1 - base);
        *byte_pos_ptr = pos + (nl + 1 - base);
        return count;
      }
      note_scanned(ceiling - pos);
      pos = ceiling;
    }
  } else {
    ptrdiff_t wanted = count < 0 ? -count : PTRDIFF_MAX;  // 0 counts every line end back to the limit
    for (ptrdiff_t pos = start_byte; pos > limit_byte;) {
      // Mirror of the forward case: from beyond the gap, the first stretch goes down to GPT_BYTE
      // and the next from there to the limit. No stretch spans the gap, whose bytes are not text.
      ptrdiff_t floor = pos > GPT_BYTE && GPT_BYTE > limit_byte ? GPT_BYTE : limit_byte;
      const unsigned char *base = BYTE_POS_ADDR(floor);
      ptrdiff_t seen;
      const unsigned char *nl = cr_ends ? nth_line_end_backward(base, pos - floor, wanted - found, &seen)
                                        : nth_newline_backward(base, pos - floor, wanted - found, &seen);
      found += seen;
      if (nl) {
        // The line starts after the line end found.
        note_scanned(pos - floor - (nl - base));
        *byte_pos_ptr = floor + (nl + 1 - base);
        // The line end stopped at lies before the line being returned to, so it is left out of the
        // result: COUNT -3 that finds its third line end returns 2.
        return found - 1;
      }
      note_scanned(pos - floor);
      pos = floor;
    }
  }
  *byte_pos_ptr = limit_byte;
  return found;
}

intptr_t count_lines(intptr_t start_byte, intptr_t end_byte) {
  if (end_byte <= start_byte) return 0;
  ptrdiff_t ignored;
  // Z_BYTE exceeds the number of bytes in any range of the text, so the count is never reached and
  // the result is the total up to END_BYTE.
  return display_count_lines(start_byte, end_byte, Z_BYTE, &ignored);
}

ptrdiff_t display_count_lines_logically(ptrdiff_t start_byte, ptrdiff_t limit_byte, ptrdiff_t count,
                                        ptrdiff_t *byte_pos_ptr) {
  if (!display_line_numbers_widen || (BEGV == BEG && ZV == Z))
    return display_count_lines(start_byte, limit_byte, count, byte_pos_ptr);
  ptrdiff_t depth = specpdl_depth();
  // The restriction is saved before labeled restrictions are removed and the buffer widened, so
  // the unwinding brings back the state as it was, also on a nonlocal exit.
  record_unwind_protect(save_restriction_restore, save_restriction_save());
  labeled_restrictions_remove_in_current_buffer();
  Fwiden();
  ptrdiff_t val = display_count_lines(start_byte, limit_byte, count, byte_pos_ptr);
  unbind_to(depth, Qnil);
  return val;
}

bool should_produce_line_number(display_iterator *it) {
  if (NILP(Vdisplay_line_numbers)) return false;
  if (it->window->is_mini_window || it->frame->tooltip) return false;
  int64_t charpos = it->current.pos.charpos;
  lisp_object val = Fget_char_property(make_fixnum(charpos), Qdisplay_line_numbers_disable, it->window_object);
  // No character stands at ZV to carry the property, so an overlay at the end of the buffer is
  // asked about separately.
  if (NILP(val) && charpos >= ZV) return !disable_line_numbers_overlay_at_eob();
  return NILP(val);
}

// Screen lines between IT's line and point's, for `visual' numbering.
static ptrdiff_t count_lines_visually(display_iterator *it) {
  // Once a line has been numbered, each further screen line is simply one more, and the walk below
  // is made only once per iterator.
  if (it->line_number_bytepos > 0) return it->line_number + 1;
  ptrdiff_t depth = specpdl_depth();
  // While the variable is still `visual', a line number produced during this walk would lead back
  // into this function. `relative' avoids that and keeps a number field in the layout.
  specbind(Qdisplay_line_numbers, Qrelative);
  text_pos from = it->current.pos, to = {PT, PT_BYTE};
  if (to.charpos < from.charpos) std::swap(from, to);
  display_iterator tem_it;
  void *itdata = bidi_shelve_cache();
  start_display(&tem_it, it->window, from);
  // Bounds the walk when point is far away, at about 110 lines below the window's last visible y.
  int limit_y = tem_it.last_visible_y + 110 * std::max(1, it->frame->line_height);
  move_it_to(&tem_it, to.charpos, -1, limit_y, -1, move_op_pos | move_op_y);
  bidi_unshelve_cache(itdata, false);
  unbind_to(depth, Qnil);
  // Lines above point are negative, so that adding one per line reaches 0 on point's line: three
  // rows above gives -3, -2, -1, 0.
  return it->current.pos.charpos <= PT ? -tem_it.vpos : tem_it.vpos;
}

// N must be at least 1, as the logarithm of 0 is not finite; the caller clamps it. 99 gives 2 and
// 100 gives 3.
static int decimal_digits(ptrdiff_t n) { return int(std::log10(double(n))) + 1; }

// The rows IT's window can show, for the field's width.
static int window_row_count(display_iterator *it) {
  glyph_matrix *m = it->window->desired_matrix;
  return m && m->row_count > 0 ? m->row_count : std::max(1, it->window->total_lines);
}

// Works out the line's number, draws it into a scratch row, and only then appends the glyphs to
// IT's row. Without a row, only IT's coordinates and metrics advance. The bidi cache and
// inhibit_free_realized_faces are changed for the duration and must be restored on every exit.
void maybe_produce_line_number(display_iterator *it) {
  bool relative = EQ(Vdisplay_line_numbers, Qrelative), visual = EQ(Vdisplay_line_numbers, Qvisual);
  bool wide = display_line_numbers_widen || (display_line_numbers_offset != 0 && !relative && !visual);
  ptrdiff_t beg_byte = wide ? BEG_BYTE : BEGV_BYTE, z_byte = wide ? Z_BYTE : ZV_BYTE;
  ptrdiff_t charpos = it->current.pos.charpos, bytepos = it->current.pos.bytepos;
  void *itdata = bidi_shelve_cache();

  ptrdiff_t this_line, last_line = it->line_number;
  bool first_time = false;
  if (visual) {
    this_line = count_lines_visually(it);
  } else {
    ptrdiff_t start_from;
    window *w = it->window;
    if (it->line_number_bytepos) {
      start_from = it->line_number_bytepos;
    } else {
      // The window's remembered base line spares a count from the beginning. It serves only if it
      // lies at or before this position, since counting runs forward, and not when numbering
      // ignores a narrowing in force.
      if (line_number_base_valid_p(w, current_buffer) && w->line_number_base_pos <= charpos &&
          !(wide && (BEGV != BEG || ZV != Z))) {
        start_from = CHAR_TO_BYTE(w->line_number_base_pos);
        // Line numbers are kept zero-based here: a base of 120 becomes 119, five newlines later
        // this_line is 124, and 125 is shown.
        last_line = w->line_number_base - 1;
      } else {
        start_from = beg_byte;
        last_line = 0;
      }
      first_time = true;
    }
    // A remembered start outside the counted region, or after this position, is of no use; count
    // afresh from the region's beginning.
    if (start_from < beg_byte || start_from > z_byte || start_from > bytepos) {
      start_from = beg_byte;
      last_line = 0;
    }
    ptrdiff_t ignored;
    // Fewer than CHARPOS characters precede this position, so passing it as the count never stops
    // the scan early.
    this_line = last_line + display_count_lines_logically(start_from, bytepos, charpos, &ignored);
  }
  // A nonzero line_number_bytepos also marks the iterator as started. The next line's count
  // resumes from here, so consecutive lines cost only their own bytes.
  if (this_line != it->line_number || !it->line_number_bytepos) {
    it->line_number = this_line;
    it->line_number_bytepos = bytepos;
  }

  int lnum_face_id = merge_faces(it->window, Qline_number, 0, DEFAULT_FACE_ID);
  int current_lnum_face_id = merge_faces(it->window, Qline_number_current_line, 0, DEFAULT_FACE_ID);
  bool saved_inhibit_free = inhibit_free_realized_faces;
  inhibit_free_realized_faces = true;

  // Point's line is needed only for distances from it or when the current line has a face of its
  // own. It is counted on from the remembered line if point lies after that.
  if ((relative || visual || lnum_face_id != current_lnum_face_id) && !it->point_line_number) {
    ptrdiff_t ignored;
    if (PT_BYTE > it->line_number_bytepos && !visual)
      it->point_line_number =
          it->line_number + display_count_lines_logically(it->line_number_bytepos, PT_BYTE, PT, &ignored);
    else
      it->point_line_number = display_count_lines_logically(beg_byte, PT_BYTE, PT, &ignored);
  }

  // Fixed once, for the largest number the window may reach, so that the text stays aligned:
  // this_line 95 at vpos 0 with 40 rows gives 134, thus 3 digits. The cap of 1000 on the user's
  // width keeps the field within lnum_buf.
  if (!it->line_number_width) {
    if (FIXNATP(Vdisplay_line_numbers_width))
      it->line_number_width = int(std::min<intmax_t>(XFIXNUM(Vdisplay_line_numbers_width), 1000));
    ptrdiff_t rows = window_row_count(it), max_lnum;
    if (NILP(Vdisplay_line_numbers_current_absolute) && (relative || visual))
      max_lnum = rows - 2;
    else if (visual)
      max_lnum = it->point_line_number + rows - 1;
    else
      max_lnum = this_line + rows - 1 - it->vpos;
    max_lnum = std::max<ptrdiff_t>(1, max_lnum);
    it->line_number_width = std::max(it->line_number_width, decimal_digits(max_lnum));
  }

  // Absolute numbers add one, plus the user's offset: this_line 41 shows 42. Relative ones
  // subtract point's line: 7 with point on 10 gives -3, shown as 3.
  ptrdiff_t lnum_offset = relative ? it->point_line_number : visual ? 0 : -1 - display_line_numbers_offset;
  ptrdiff_t shown = this_line - lnum_offset;
  if (shown < 0) shown = -shown;
  if ((relative || visual) && shown == 0 && !NILP(Vdisplay_line_numbers_current_absolute))
    shown = it->point_line_number + 1;

  char lnum_buf[1040];
  pint2str(lnum_buf, it->line_number_width + 1, shown, sizeof lnum_buf - 1);
  strcat(lnum_buf, " ");

  display_iterator tem_it;
  glyph_row *scratch = &scratch_glyph_row;
  scratch->area_used[area_text] = 0;
  scratch->reversed = false;
  init_iterator(&tem_it, it->window, -1, -1, scratch, DEFAULT_FACE_ID);
  tem_it.avoid_cursor_p = true;
  tem_it.bidi_p = true;
  // Digits resolved as European numbers at an even level run left to right, whatever the direction
  // of the text.
  tem_it.bidi_it.resolved_type = WEAK_EN;
  tem_it.bidi_it.level = 2;
  tem_it.position = {0, 0};
  int width_limit = it->last_visible_x - it->first_visible_x - 3 * it->frame->column_width;

  bool beyond_zv = bytepos >= ZV_BYTE;
  bool on_point_line = visual ? this_line == 0 : this_line == it->point_line_number;
  // Point's line takes precedence over ticks, and major over minor: with ticks of 10 and 5, 20
  // gets the major face and 15 the minor.
  if (lnum_face_id != current_lnum_face_id && on_point_line && it->kind != element_eob)
    tem_it.face_id = current_lnum_face_id;
  else if (!beyond_zv && display_line_numbers_major_tick > 0 && shown % display_line_numbers_major_tick == 0)
    tem_it.face_id = merge_faces(it->window, Qline_number_major_tick, 0, DEFAULT_FACE_ID);
  else if (!beyond_zv && display_line_numbers_minor_tick > 0 && shown % display_line_numbers_minor_tick == 0)
    tem_it.face_id = merge_faces(it->window, Qline_number_minor_tick, 0, DEFAULT_FACE_ID);
  else
    tem_it.face_id = lnum_face_id;

  // Continuation rows repeat their line's number, so they get spaces of the same width. first_time
  // exempts the first line, which equals last_line when it is the base line itself. Visual
  // numbering numbers every screen row.
  bool blank = beyond_zv ||
               (!visual && (it->continuation_lines_width > 0 || (this_line == last_line && !first_time)));
  for (const char *p = lnum_buf; *p; p++) {
    tem_it.kind = element_char;
    tem_it.ch = tem_it.char_to_display = blank ? ' ' : *p;
    tem_it.ch_len = 1;
    tem_it.position.charpos = -1;
    tem_it.object = Qnil;
    produce_element_glyphs(&tem_it);
    // Nothing has been copied to IT's row yet, so giving up here leaves it untouched.
    if (tem_it.current_x >= width_limit) {
      // The window is too narrow for the field.
      it->line_number_width = 0;
      it->line_number_pixel_width = 0;
      bidi_unshelve_cache(itdata, false);
      inhibit_free_realized_faces = saved_inhibit_free;
      return;
    }
  }

  it->line_number_pixel_width = tem_it.current_x;
  glyph_row *row = it->glyph_row;
  for (glyph *g = scratch->areas[area_text], *end = g + scratch->area_used[area_text]; g < end; g++) {
    if (row && row->area_used[area_text] < row_area_capacity(row, area_text))
      row->areas[area_text][row->area_used[area_text]++] = *g;
    // The x position advances even for a glyph the row had no room for, while hpos counts only
    // glyphs reaching past the horizontally scrolled-off part.
    it->current_x += g->pixel_width;
    if (it->current_x > it->first_visible_x) it->hpos++;
  }

  // The field may be taller than the text, so the line's metrics grow to hold both. Blank fields
  // past the end of the text leave them alone.
  if (!beyond_zv) {
    if (row) {
      it->max_ascent = std::max(row->ascent, tem_it.max_ascent);
      it->max_descent = std::max(row->height - row->ascent, tem_it.max_descent);
      it->max_phys_ascent = std::max(row->physical_ascent, tem_it.max_phys_ascent);
      it->max_phys_descent = std::max(row->physical_height - row->physical_ascent, tem_it.max_phys_descent);
    } else {
      it->max_ascent = std::max(it->max_ascent, tem_it.max_ascent);
      it->max_descent = std::max(it->max_descent, tem_it.max_descent);
      it->max_phys_ascent = std::max(it->max_phys_ascent, tem_it.max_phys_ascent);
      it->max_phys_descent = std::max(it->max_phys_descent, tem_it.max_phys_descent);
    }
  }
  it->line_number_produced_p = true;
  bidi_unshelve_cache(itdata, false);
  inhibit_free_realized_faces = saved_inhibit_free;
}
