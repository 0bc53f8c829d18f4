// Strings laid out into rows: a Lisp or native string appended to the
// iterator's row with padding, a character limit and a right edge (mode,
// header and tab lines), the mode line's own blanks, and text-terminal menu items.
#include <algorithm>
#include <cstring>

#include "buffer.h"
#include "dispnew.h"
#include "fns.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "term.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

// Lays strings out into glyph rows through a display iterator. display_string points the iterator
// at a string and produces glyphs element by element until the string, a newline or the right edge
// ends the run. When a truncated line overruns on a text terminal, mark_truncated_row ends the row
// with its mark, filling gaps in mode-line rows through pad_mode_line. That helper works on a copy
// of the iterator, so its glyph lands in the shared row while only pixel_width and glyph_count
// come back. display_tty_menu_item seeds a row from the screen, then overwrites part of it with
// successive display_string calls.
void pad_mode_line(display_iterator *it, bool dash) {
  display_iterator copy = *it;
  copy.display_table = Qnil;
  copy.object = Qnil;
  copy.source = source_c_string;
  copy.kind = element_char;
  copy.ch = copy.char_to_display = dash ? '-' : ' ';
  copy.ch_len = 1;
  memset(static_cast<void *>(&copy.current), 0, sizeof copy.current);
  copy.face_id = it->base_face_id;
  produce_element_glyphs(&copy);
  it->pixel_width = copy.pixel_width;
  it->glyph_count = copy.glyph_count;
}

// Cover the end of a truncated row with its mark (text terminals), so that
// the row's last column shows it: the characters that reach into that
// column go (a wide one whole), the columns they leave are padded, and the
// truncation glyph ends the row.
static void mark_truncated_row(display_iterator *it, glyph_row *row) {
  glyph *g = row->areas[area_text];
  int used = row->area_used[area_text];
  glyph_matrix *m = it->window->desired_matrix;
  // Only the bottom row of the desired matrix is padded with dashes; other mode-line rows get
  // blanks, and rows that are not mode lines get more truncation glyphs.
  bool last_row = m && m->row_array && row == m->row_array + m->row_count - 1;
  auto pad = [&] {
    if (row->mode_line)
      pad_mode_line(it, last_row);
    else
      produce_special_glyphs(it, element_truncation);
  };
  if (row->reversed) {
    // The row's start is its visual end: the leading padding and one more glyph go.
    int k = 0;
    while (k < used && g[k].padding) ++k;
    // The glyph count comes out unchanged: k + 1 glyphs go, then k pads and one mark are added. A
    // wide character with one padding glyph gives k = 1, so two glyphs go and one pad and the mark
    // replace them.
    unproduce_glyphs(it, k + 1);
    int kept = std::max(0, used - (k + 1));
    row->area_used[area_text] = int16_t(kept);
    for (int j = kept; j < kept + k; ++j) pad();
    produce_special_glyphs(it, element_truncation);
    return;
  }
  int x = it->current_x, mark_x = it->last_visible_x - 1;
  // With last_visible_x 80 the mark belongs at column 79. A wide character on columns 78 and 79
  // leaves x at 80, so both its glyphs go, x falls to 78, one pad fills column 78 and the mark
  // follows. On columns 79 and 80 it leaves x at 79 and needs no pad.
  while (used > 0 && x > mark_x) {
    int head = used - 1;
    while (head > 0 && g[head].padding) --head;
    for (int j = head; j < used; ++j) x -= g[j].pixel_width;
    used = head;
  }
  row->area_used[area_text] = int16_t(used);
  for (; x < mark_x; ++x) pad();
  produce_special_glyphs(it, element_truncation);
  // The local x did the counting, and pad_mode_line advances only its copy, so the iterator is set
  // to the edge by hand.
  it->current_x = it->last_visible_x;
}

int display_string(const char *string, lisp_object lisp_string, lisp_object face_string,
                   ptrdiff_t face_string_pos, ptrdiff_t start, display_iterator *it, int field_width, int precision,
                   int max_x, int multibyte) {
  int hpos_at_start = it->hpos, saved_face_id = it->face_id;
  glyph_row *row = it->glyph_row;
  // The Lisp string wins when both forms are given. The line after then moves stop_pos to the end,
  // so property changes inside that string do not interrupt the run.
  reseat_to_string(it, NILP(lisp_string) ? string : nullptr, lisp_string, start, precision, field_width, multibyte);
  if (string && !NILP(lisp_string)) it->stop_pos = it->end_pos;

  if (STRINGP(face_string)) {
    // The face comes from another string's text at face_string_pos, merged over the base face. It
    // holds for this call only: face_id is put back before returning.
    it->face_id = face_at_string_position(it->window, face_string, face_string_pos, 0, nullptr, it->base_face_id,
                                          false, 0);
    face *fc = FACE_FROM_ID_OR_NULL(it->frame, it->face_id);
    it->face_box_p = fc && fc->box != FACE_NO_BOX;
    // A mode-line element with a minimum width starts its run here.
    if (NILP(lisp_string)) {
      lisp_object display = Fget_text_property(make_fixnum(0), Qdisplay, face_string);
      if (!NILP(display)) {
        lisp_object width = plist_get(display, Qmin_width);
        if (!NILP(width)) display_min_width(it, 0, face_string, width);
      }
    }
  }

  // A max_x of zero or less means no limit of its own, and a larger one never reaches past
  // last_visible_x.
  int limit = max_x <= 0 ? it->last_visible_x : std::min(max_x, it->last_visible_x);
  if (it->current_x < it->first_visible_x)
    move_it_in_display_line_to(it, 100000, it->first_visible_x, move_op_pos | move_op_x);
  if (row) {
    // The row starts from the iterator's metrics, so it has a height even if the string yields no
    // glyph; grow_row_metrics then enlarges it glyph by glyph.
    row->ascent = it->max_ascent;
    row->height = it->max_ascent + it->max_descent;
    row->physical_ascent = it->max_phys_ascent;
    row->physical_height = it->max_phys_ascent + it->max_phys_descent;
    row->extra_spacing = it->max_extra_line_spacing;
  }

  while (it->current_x < limit) {
    if (!get_next_display_element(it)) break;
    int used_before = row ? row->area_used[area_text] : 0, x_before = it->current_x;
    produce_element_glyphs(it);
    int nglyphs = row ? row->area_used[area_text] - used_before : it->glyph_count;
    int x = x_before;
    bool cut = false;
    for (int i = 0; i < nglyphs; ++i) {
      // In a reversed row new glyphs are put at the front, so the newest come first. With three
      // new glyphs, i = 0 reads index 2, the first one produced.
      glyph *g = row ? row->areas[area_text] + (row->reversed ? nglyphs - 1 - i : used_before + i) : nullptr;
      int width = g ? g->pixel_width : it->pixel_width / std::max(1, nglyphs);
      if (it->line_wrap != wrap_truncate && x + width > limit) {
        // The element does not fit: a wide character goes whole, else from this glyph on.
        if (g && g->padding) {
          // With limit 10 and a wide character starting at x 9, the head fits (9 + 1) but its
          // padding does not (10 + 1). Used count and current_x then return to their values before
          // the character, so no half of it stays.
          if (row->reversed) unproduce_glyphs(it, row->area_used[area_text] - used_before);
          if (row) row->area_used[area_text] = int16_t(used_before);
          it->current_x = x_before;
        } else {
          if (row) {
            if (row->reversed) unproduce_glyphs(it, nglyphs - i);
            row->area_used[area_text] = int16_t(used_before + i);
          }
          it->current_x = x;
        }
        cut = true;
        break;
      }
      if (x + width >= it->first_visible_x) {
        ++it->hpos;
        // A glyph straddling the left edge gives the row a negative offset: x 5 with
        // first_visible_x 8 makes row->x -3.
        if (x < it->first_visible_x && row) row->x = x - it->first_visible_x;
      }
      if (row) grow_row_metrics(it, row);
      x += width;
    }
    if (cut) break;
    if (it->kind == element_char && (it->ch == '\n' || (it->ch == '\r' && it->selective))) {
      it->continuation_lines_width = 0;
      break;
    }
    set_iterator_to_next(it, true);
    int64_t reached = it->source == source_buffer ? it->current.pos.charpos
                      : it->source == source_string ? it->current.string_pos.charpos
                                                    : it->current.pos.charpos;
    if (it->line_wrap == wrap_truncate && it->current_x >= it->last_visible_x) {
      // A glyph cut by the edge (field-width padding is never marked); in a
      // mode line, whose last column shows the mark, also more of the string
      // to come at the edge.
      bool cut = it->current_x > it->last_visible_x ? reached <= it->string_nchars
                 : row && row->mode_line             ? reached < it->string_nchars
                                                     : false;
      if (cut && row) {
        if (FRAME_WINDOW_P(it->frame)) {
          row->truncated_right = true;
        } else {
          mark_truncated_row(it, row);
          row->truncated_right = true;
        }
      }
      break;
    }
  }

  int64_t reached = it->source == source_string ? it->current.string_pos.charpos : it->current.pos.charpos;
  // Text was skipped on the left only if the row is scrolled and the string has advanced. Glyphs
  // show this where no fringe can; the flag is set in either case.
  if (row && it->first_visible_x && reached > 0) {
    bool reversed = row->reversed;
    if (!FRAME_WINDOW_P(it->frame) || window_fringe_width(it->window, !reversed) == 0)
      insert_left_trunc_glyphs(it);
    row->truncated_left = true;
  }
  it->face_id = saved_face_id;
  return it->hpos - hpos_at_start;
}

void display_tty_menu_item(const char *item_text, int width, int face_id, int x, int y, bool submenu) {
  frame *f = XFRAME(selected_frame);
  if (!FRAME_LIVE_P(f)) return;
  window *w = XWINDOW(f->selected_window);
  glyph_matrix *m = f->desired_matrix;
  if (!m || y >= m->row_count) return;
  glyph_row *row = matrix_row(m, y);
  display_iterator it;
  init_iterator(&it, w, -1, -1, row, MENU_FACE_ID);
  it.first_visible_x = 0;
  it.last_visible_x = f->total_cols - 1;

  // The row starts from what the screen shows.
  glyph_row *current = matrix_row(f->current_matrix, y);
  int desired_used = row->area_used[area_text], current_used = current->area_used[area_text];
  glyph *areas[area_end + 1];
  // The struct copy would also overwrite the area pointers and leave both rows sharing the
  // screen's glyph storage, so the desired row's own pointers are kept aside and put back.
  memcpy(areas, row->areas, sizeof areas);
  *row = *current;
  memcpy(row->areas, areas, sizeof areas);
  int common = std::min(desired_used, current_used);
  std::copy(current->areas[area_text], current->areas[area_text] + common, row->areas[area_text]);
  row->area_used[area_text] = int16_t(current_used < desired_used ? common : current_used);
  if (current_used < desired_used) {
    row->area_used[area_text] = int16_t(common);
    fill_up_frame_row_with_spaces(row, desired_used);
  }

  bool saved_full_width = row->full_width, saved_reversed = row->reversed,
       saved_truncated = row->truncated_right;
  int saved_used = row->area_used[area_text];
  row->full_width = true;
  row->reversed = false;
  row->enabled = true;
  it.current_x = it.hpos = x;
  it.current_y = it.vpos = y;
  // Glyphs are appended at the used count, so setting it to x makes the item overwrite the row
  // from column x. The larger of the old and new counts is restored afterwards, which keeps what
  // lies right of the item.
  row->area_used[area_text] = int16_t(x);
  it.face_id = face_id;
  it.line_wrap = wrap_truncate;
  it.paragraph_embedding = L2R;

  display_string(" ", Qnil, Qnil, 0, 0, &it, 1, 0, f->total_cols - 1, -1);
  int len = int(strlen(item_text));
  if (submenu) {
    // The parts add up to width: with width 20 and a 4-byte item, the leading blank takes 1, the
    // text 4 and the padded " >" 15. Without a submenu the text itself is padded to 19.
    display_string(item_text, Qnil, Qnil, 0, 0, &it, len, 0, 0, -1);
    display_string(" >", Qnil, Qnil, 0, 0, &it, width - 1 - len, 0, 0, -1);
  } else {
    display_string(item_text, Qnil, Qnil, 0, 0, &it, width - 1, 0, 0, -1);
  }
  row->area_used[area_text] = int16_t(std::max<int>(saved_used, row->area_used[area_text]));
  row->truncated_right = saved_truncated;
  // The hash copied from the screen's row describes the old glyphs, so it is computed again once
  // the item is in place.
  row->content_hash = row_hash(row);
  row->full_width = saved_full_width;
  row->reversed = saved_reversed;
}
