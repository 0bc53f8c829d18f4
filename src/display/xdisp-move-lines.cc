// Moving a display iterator over whole screen lines without producing
// glyphs: to a position, a pixel y or a screen line, by lines or pixels,
// backwards by estimating buffer lines and correcting forward.
#include <algorithm>
#include <climits>

#include "bidi.h"
#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "globals.h"
#include "frame.h"
#include "iterator.h"
#include "search.h"
#include "window.h"
#include "xdisp.h"

int last_height;

namespace {

bool in_string_past_start_p(const display_iterator *it) {
  return STRINGP(it->string) && it->current.string_pos.charpos > 0;
}

int64_t charpos_of(const display_iterator *it) { return it->current.pos.charpos; }

bool newline_overflows_p(const display_iterator *it) {
  if (NILP(Voverflow_newline_into_fringe) || !FRAME_WINDOW_P(it->frame)) return false;
  bool rtl = it->bidi_it.paragraph_direction == R2L;
  return window_fringe_width(it->window, rtl) > 0 && it->current_x == it->last_visible_x;
}

bool y_in_line_p(const display_iterator *it, int to_y) {
  return to_y >= it->current_y && to_y < it->current_y + it->max_ascent + it->max_descent;
}

int chars_per_row(const display_iterator *it) {
  int cw = it->frame->column_width > 0 ? it->frame->column_width : 1;
  return (it->last_visible_x - it->first_visible_x) / cw;
}

// Copy IT into *COPY for a measurement that IT itself must not feel; the
// returned snapshot puts the bidi cache back when the copy is dropped.
void *measuring_copy(display_iterator *copy, const display_iterator *it) { return save_it(copy, it); }
void drop_copy(void *snapshot) { bidi_unshelve_cache(snapshot, false); }

// The truncated line just passed ends the motion toward TO_CHARPOS.
bool truncated_line_reaches_p(const display_iterator *it, int64_t to_charpos) {
  int64_t pos = charpos_of(it);
  if (it->bidi_p && !STRINGP(it->string) && pos > BEGV) {
    // Reordering may have put the iterator past the line's first position:
    // the line starts after the newline before it.
    intptr_t byte;
    pos = std::min<int64_t>(pos, find_newline_no_quit(pos, it->current.pos.bytepos, -1, &byte));
  }
  if (pos > to_charpos) return true;
  if (pos != to_charpos || to_charpos != ZV) return false;
  if (!(ZV_BYTE <= 1 || FETCH_BYTE(ZV_BYTE - 1) != '\n')) return false;
  if (it->stack_depth == 0) return true;
  if (!STRINGP(it->string) || it->current.string_pos.charpos < SCHARS(it->string)) return false;
  return it->current.overlay_string_index < 0 || it->current.overlay_string_index == it->overlay_string_count - 1;
}

// Whether IT stands at the start of a screen line entered past the rest of
// a tab continued from the line above (x above the start, nothing counted).
bool past_tab_rest_p(const display_iterator *it) {
  return it->hpos == 0 && it->current_x > it->first_visible_x && it->continuation_lines_width > 0;
}

// MEASURE was moved by position to where an iterator entering a line past
// a tab's rest at ENTRY_X stood.  When that position shows at a smaller x,
// the line of the rest held nothing else (word wrap took the text after it
// to the next line), so the iterator's line is the one above MEASURE's.
void onto_tab_rest_line(display_iterator *measure, bool tab_entry, int entry_x) {
  if (!tab_entry) return;
  // Motion stops on a display vector's last glyph: the position shows where
  // its first one does.
  int x = measure->current_x;
  if (measure->source == source_display_vector) x -= measure->current.display_vector_index * measure->pixel_width;
  if (x >= entry_x) return;
  --measure->vpos;
  measure->current_y -= last_height;
}

// Whether IT stands at the start of a continuation line on a tab that the
// line above began: after a wrap prefix the tab is produced again whole.
bool on_tab_again_p(const display_iterator *it) {
  return it->hpos == 0 && it->current_x == it->first_visible_x && it->continuation_lines_width > 0 &&
         it->source == source_buffer && !STRINGP(it->string) && FETCH_BYTE(it->current.pos.bytepos) == '\t';
}

// MEASURE was moved by position to where such an iterator stood: it found
// the tab where it began, on the line above, so the iterator's line is the
// next one.
void onto_tab_again_line(display_iterator *measure, bool tab_again) {
  if (!tab_again || measure->current_x <= measure->first_visible_x) return;
  int height = measure->max_ascent + measure->max_descent;
  ++measure->vpos;
  measure->current_y += height > 0 ? height : last_height;
}

}  // namespace

int move_it_to(display_iterator *it, int64_t to_charpos, int to_x, int to_y, int to_vpos, int op) {
  move_result result = move_undefined;
  int max_x = 0;
  display_iterator backup;
  void *backup_data = nullptr;
  bool stop = false;
  auto save_backup = [&] {
    if (backup_data) bidi_unshelve_cache(backup_data, true);
    backup_data = save_it(&backup, it);
  };
  // Go back to the backup, keeping the height of the whole line just found.
  auto restore_backup_keeping_height = [&] {
    int ascent = it->max_ascent, descent = it->max_descent;
    restore_it(it, &backup, backup_data);
    backup_data = nullptr;
    it->max_ascent = ascent, it->max_descent = descent;
  };
  auto take_x = [&] { max_x = std::max(max_x, it->current_x); };

  for (;;) {
    int start_x = 0, carried_ascent = 0, carried_descent = 0;
    if (op & move_op_vpos) {
      if (it->vpos == to_vpos) break;
      if (!(op & (move_op_x | move_op_pos))) {
        result = move_it_in_display_line_to(it, -1, -1, 0);
      } else {
        result = move_it_in_display_line_to(it, to_charpos, to_x, op);
        if (result == move_pos_reached) break;
        if (result == move_x_reached) {
          result = move_it_in_display_line_to(it, to_charpos, -1, move_op_pos);
          if (result == move_pos_reached) break;
        }
      }
    } else if (op & move_op_y) {
      if (it->line_wrap == wrap_word) save_backup();
      int x = (op & move_op_x) ? to_x : 0;
      result = move_it_in_display_line_to(it, to_charpos, x, move_op_x | (op & move_op_pos));
      if (result == move_pos_reached) {
        take_x();
        break;
      }
      if (result == move_x_reached) {
        if (y_in_line_p(it, to_y)) break;
        save_backup();
        result = move_it_in_display_line_to(it, to_charpos, -1, op & move_op_pos);
        if (y_in_line_p(it, to_y)) {
          restore_backup_keeping_height();
          take_x();
          break;
        }
        if (result == move_pos_reached) {
          int64_t here = charpos_of(it), there = charpos_of(&backup);
          if (to_charpos > 0 && here != to_charpos &&
              ((here > to_charpos && there > to_charpos) || (here < to_charpos && there < to_charpos)))
            restore_backup_keeping_height();
          take_x();
          break;
        }
      } else if (y_in_line_p(it, to_y)) {
        if (to_y > it->current_y) take_x();
        if (result == move_line_continued && it->line_wrap == wrap_word && backup_data) {
          restore_it(it, &backup, backup_data);
          backup_data = nullptr;
          move_it_in_display_line_to(it, -1, std::max(it->current_x - 1, 0), move_op_x);
          take_x();
        }
        break;
      }
    } else {
      bool bidi_backward = it->bidi_p && it->bidi_it.scan_direction == -1;
      // Where text is reordered, the position a line starts at need not be
      // its smallest nor the first shown: the line finds where TO_CHARPOS is.
      bool reordered_start = it->bidi_p && it->hpos == 0;
      if (BUFFERP(it->object) && (it->source == source_buffer || it->source == source_stretch) &&
          charpos_of(it) >= to_charpos && !bidi_backward && !reordered_start)
        result = move_pos_reached;
      else
        result = move_it_in_display_line_to(it, to_charpos, -1, move_op_pos);
    }

    switch (result) {
      case move_pos_reached:
        take_x();
        stop = true;
        break;
      case move_newline_or_cr:
        take_x();
        if (!newline_overflows_p(it)) it->override_ascent = -1;
        set_iterator_to_next(it, true);
        it->continuation_lines_width = 0;
        break;
      case move_line_truncated:
        max_x = it->last_visible_x;
        it->continuation_lines_width = 0;
        reseat_at_next_visible_line_start(it, false);
        if ((op & move_op_pos) && truncated_line_reaches_p(it, to_charpos)) stop = true;
        break;
      case move_line_continued:
        max_x = it->last_visible_x;
        if (it->kind == element_char && it->ch == '\t') {
          it->continuation_lines_width += it->last_visible_x;
          // Before a wrap prefix the tab's rest is not what display_line
          // shows (tab stops count the prefixes, and the prefix comes first):
          // like it, the next line produces the tab again after its prefix.
          if (it->current_x != it->last_visible_x && op == move_op_vpos && !wrap_prefix_shown_p(it)) {
            start_x = it->current_x + it->pixel_width - it->last_visible_x;
            if (FRAME_WINDOW_P(it->frame)) {
              // The face's font lies above this layer; the frame's column is its space.
              int space = it->frame->column_width;
              if (start_x < space) start_x += it->tab_width * space;
            }
            set_iterator_to_next(it, false);
            // The rest is shown on the next line and counts in its height.
            carried_ascent = it->ascent, carried_descent = it->descent;
          }
        } else {
          it->continuation_lines_width += it->current_x;
        }
        break;
      default:
        break;
    }
    if (stop) break;

    it->current_x = start_x;
    it->wrap_prefix_width = 0;
    it->hpos = 0;
    it->line_number_produced_p = false;
    it->current_y += it->max_ascent + it->max_descent;
    ++it->vpos;
    last_height = it->max_ascent + it->max_descent;
    it->max_ascent = carried_ascent, it->max_descent = carried_descent;
  }

  // A wide character at the last column of a terminal line is shown on the
  // next one.  A word-wrapped line without a break before it is cut there
  // as a window-wrapped one is.
  if (!FRAME_WINDOW_P(it->frame) && (op & move_op_pos) && charpos_of(it) == to_charpos && it->glyph_count > 1 &&
      it->line_wrap != wrap_truncate && it->current_x == it->last_visible_x - 1 &&
      !(it->kind == element_char && (it->ch == '\n' || it->ch == '\t')) && it->window->window_end_valid &&
      it->vpos < it->window->window_end_vpos) {
    it->continuation_lines_width += it->current_x;
    it->current_x = it->hpos = it->wrap_prefix_width = 0;
    it->current_y += it->max_ascent + it->max_descent;  // y keeps in step with vpos
    it->max_ascent = it->max_descent = 0;
    ++it->vpos;
    last_height = 0;
  }

  if (backup_data) bidi_unshelve_cache(backup_data, true);
  return max_x;
}

void move_it_vertically(display_iterator *it, int dy) {
  if (dy <= 0) {
    move_it_vertically_backward(it, -dy);
    return;
  }
  move_it_to(it, ZV, -1, it->current_y + dy, -1, move_op_pos | move_op_y);
  if (charpos_of(it) == ZV && ZV > BEGV && FETCH_BYTE(ZV_BYTE - 1) != '\n') move_it_by_lines(it, 0);
}

void move_it_vertically_backward(display_iterator *it, int dy) {
  int nchars_per_row = chars_per_row(it);
  // Every pass measures from its new start to the place the motion began:
  // under reordering a line's first position need not show on its first
  // row, so measuring to the line start a pass left would miscount.
  const int64_t start_pos = charpos_of(it);
  const bool tab_entry = past_tab_rest_p(it), tab_again = on_tab_again_p(it);
  const int entry_x = it->current_x, entry_y = it->current_y, entry_vpos = it->vpos;
  const int target_y = entry_y - dy;
  for (;;) {
    int still = it->current_y - target_y;  // the distance left to go back
    int nlines = std::max(1, still / std::max(1, default_line_pixel_height(it->window)));
    int64_t limit = BEGV;
    if (it->line_wrap != wrap_truncate && nchars_per_row != 0)
      limit = std::max<int64_t>(BEGV, charpos_of(it) - int64_t(nlines) * nchars_per_row);
    while (nlines-- > 0 && charpos_of(it) > limit) back_to_previous_visible_line_start(it);
    reseat_1(it, it->current.pos, true);
    it->current_x = it->hpos = it->wrap_prefix_width = it->continuation_lines_width = 0;

    display_iterator measure, next_line;
    void *measure_data = measuring_copy(&measure, it);
    measure.max_ascent = measure.max_descent = 0;
    do {
      move_it_to(&measure, start_pos, -1, -1, measure.vpos + 1, move_op_pos | move_op_vpos);
    } while (in_string_past_start_p(&measure) &&
             !(charpos_of(&measure) == start_pos && measure.current.string_pos.charpos > 0 &&
               SREF(measure.string, measure.current.string_pos.bytepos - 1) == '\n'));
    void *next_line_data = save_it(&next_line, &measure);
    move_it_to(&measure, start_pos, -1, -1, -1, move_op_pos);
    onto_tab_rest_line(&measure, tab_entry, entry_x);
    onto_tab_again_line(&measure, tab_again);

    int h = measure.current_y - it->current_y;
    int lines = measure.vpos - it->vpos;
    it->vpos = entry_vpos - lines;
    it->current_y = entry_y - h;

    if (dy == 0) {
      bidi_unshelve_cache(next_line_data, true);
      drop_copy(measure_data);
      if (lines > 0) move_it_by_lines(it, lines);
      if (it->bidi_p && it->continuation_lines_width == 0 && !STRINGP(it->string) && charpos_of(it) > BEGV &&
          FETCH_BYTE(it->current.pos.bytepos - 1) != '\n') {
        intptr_t cp = charpos_of(it) - 1, bp = CHAR_TO_BYTE(cp);
        ptrdiff_t count = specpdl_depth();
        if (it->narrowing_begv) {
          record_unwind_protect(unwind_narrowed_begv, make_fixnum(BEGV));
          current_buffer->begv = get_small_narrowing_begv(it->window, cp);
          current_buffer->begv_byte = CHAR_TO_BYTE(current_buffer->begv);
        }
        intptr_t found_byte;
        intptr_t bol = find_newline_no_quit(cp, bp, -1, &found_byte);
        unbind_to(count, Qnil);
        move_it_to(it, bol, -1, -1, -1, move_op_pos);
      }
      return;
    }

    // The next-line copy walks on with its own bidi state, not the one the
    // measuring copy left behind.
    bidi_unshelve_cache(next_line_data, false);
    // line_bottom_y may move the copy to measure the line: its y first.
    int next_y = next_line.current_y;
    int line_height = line_bottom_y(&next_line) - next_y;
    drop_copy(measure_data);

    if (target_y < it->current_y &&
        it->current_y - target_y > std::min(window_box_height(it->window), line_height * 2 / 3) &&
        charpos_of(it) > BEGV)
      continue;
    if (target_y >= it->current_y + line_height && charpos_of(it) < ZV) {
      if (!FRAME_WINDOW_P(it->frame)) {
        move_it_vertically(it, target_y - it->current_y);
      } else {
        text_pos pos;
        int y, vpos;
        do {
          pos = it->current.pos, y = it->current_y, vpos = it->vpos;
          move_it_by_lines(it, 1);
        } while (target_y > it->current_y && charpos_of(it) < ZV);
        if (it->current_y > target_y) {
          reseat(it, pos, true);
          it->current_y = y, it->vpos = vpos;
        }
      }
    }
    return;
  }
}

void move_it_by_lines(display_iterator *it, int n) {
  if (n == 0) {
    move_it_vertically_backward(it, 0);
    last_height = 0;
    return;
  }
  if (n > 0) {
    move_it_to(it, -1, -1, -1, it->vpos + n, move_op_vpos);
    if (in_string_past_start_p(it))
      move_it_to(it, charpos_of(it) + (it->string_from_display_prop_p ? 1 : 0), -1, -1, -1, move_op_pos);
    return;
  }

  int nchars_per_row = chars_per_row(it);
  int64_t original = charpos_of(it);
  int original_x = it->current_x;
  int vpos0 = it->vpos, y0 = it->current_y;
  const int wanted = -n;
  // Reordered text need not show a line's first position on its first row:
  // there the rows are counted up to where the motion began, not to the
  // start of its line.
  const bool to_original = it->bidi_p && !STRINGP(it->string);
  const bool original_tab_entry = past_tab_rest_p(it), original_tab_again = on_tab_again_p(it);
  move_it_vertically_backward(it, 0);
  n += vpos0 - it->vpos;
  int64_t start = charpos_of(it);
  bool tab_entry = past_tab_rest_p(it), tab_again = on_tab_again_p(it);
  int entry_x = it->current_x;
  int64_t limit = BEGV;
  if (it->line_wrap != wrap_truncate && nchars_per_row != 0)
    limit = std::max<int64_t>(BEGV, start + int64_t(n) * nchars_per_row);
  int left = -n;
  while (left > 0 && charpos_of(it) > limit) back_to_previous_visible_line_start(it), --left;
  bool hit_limit = left > 0 && charpos_of(it) <= limit;
  reseat(it, it->current.pos, true);

  while (in_string_past_start_p(it)) {
    int v = it->vpos;
    move_it_vertically_backward(it, 0);
    n += v - it->vpos;
    if (in_string_past_start_p(it)) {
      back_to_previous_visible_line_start(it);
      reseat(it, it->current.pos, true);
      --n;
    }
  }

  // A walk cut short by the limit goes back more buffer lines, then counts
  // again: a line crossed may hold several rows, or none under a display
  // string holding a newline.
  const int start_vpos = it->vpos, start_y = it->current_y;
  for (;;) {
    it->current_x = it->hpos = it->wrap_prefix_width = 0;
    display_iterator check;
    void *check_data = measuring_copy(&check, it);
    check.vpos = check.current_y = 0;
    if (to_original) {
      move_it_to(&check, original, -1, -1, -1, move_op_pos);
      onto_tab_rest_line(&check, original_tab_entry, original_x);
      onto_tab_again_line(&check, original_tab_again);
      it->vpos = vpos0 - check.vpos;
      it->current_y = y0 - check.current_y;
      n = -wanted;
    } else {
      move_it_to(&check, start, -1, -1, -1, move_op_pos);
      onto_tab_rest_line(&check, tab_entry, entry_x);
      onto_tab_again_line(&check, tab_again);
      it->vpos = start_vpos - check.vpos;
      it->current_y = start_y - check.current_y;
    }
    it->current_x = it->hpos = it->wrap_prefix_width = 0;
    drop_copy(check_data);

    if (check.vpos > -n) {
      int delta = check.vpos + n;
      display_iterator saved;
      void *saved_data = save_it(&saved, it);
      move_it_to(it, -1, -1, -1, it->vpos + delta, move_op_vpos);
      // Back where it began (the same position at the same x): no progress.
      if (it->vpos - saved.vpos > delta || (charpos_of(it) == original && it->current_x == original_x))
        restore_it(it, &saved, saved_data);
      else
        bidi_unshelve_cache(saved_data, true);
    } else if (hit_limit && limit > BEGV && n < 0 && check.vpos < -n && charpos_of(it) > BEGV) {
      for (int more = -n - check.vpos; more > 0 && charpos_of(it) > BEGV; --more)
        back_to_previous_visible_line_start(it);
      reseat_1(it, it->current.pos, true);
      continue;
    }
    return;
  }
}

int line_bottom_y(display_iterator *it) {
  int height = it->max_ascent + it->max_descent;
  int y = it->current_y;
  if (height == 0) {
    if (last_height) {
      height = last_height;
    } else if (charpos_of(it) < ZV) {
      move_it_by_lines(it, 1);
      height = it->max_ascent + it->max_descent;
      if (height == 0) height = last_height;
    } else {
      glyph_row *row = it->glyph_row;
      it->glyph_row = nullptr;
      it->kind = element_char;
      it->ch = it->char_to_display = ' ';
      it->ch_len = 1;
      produce_element_glyphs(it);
      height = it->ascent + it->descent;
      it->glyph_row = row;
    }
  }
  return y + height;
}
