// Iterator motion within one display line: the layout rules of
// display_line followed without storing glyphs, stopping at a buffer
// position, a pixel x or the end of the screen line.
#include <algorithm>
#include <climits>

#include "buffer.h"
#include "character.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "search.h"
#include "window.h"
#include "xdisp.h"

namespace {

// A look-ahead copy of the iterator with its bidi cache shelved.
struct iterator_copy {
  display_iterator it;
  void *cache;
  bool set;
};

void keep_copy(iterator_copy *c, const display_iterator *it) {
  c->cache = save_it(&c->it, it);
  c->set = true;
}

// A copy of IT standing at X within the element, with the line's heights
// from before it: a target met on the element's glyph at X.
void keep_copy_at(iterator_copy *c, const display_iterator *it, int x, int ascent, int descent) {
  keep_copy(c, it);
  c->it.current_x = x;
  c->it.max_ascent = ascent;
  c->it.max_descent = descent;
}

void go_back_to(display_iterator *it, iterator_copy *c) {
  restore_it(it, &c->it, c->cache);
  c->set = false;
  c->cache = nullptr;
}

void drop_copy(iterator_copy *c) {
  if (c->set) bidi_unshelve_cache(c->cache, true);
  c->set = false;
  c->cache = nullptr;
}

bool at_base_level(const display_iterator *it) {
  return it->bidi_it.level == int(it->bidi_it.level_stack[0].level);
}

bool line_end_p(const display_iterator *it) {
  return it->kind == element_char && (it->ch == '\n' || (it->ch == '\r' && it->selective));
}

// The fringe the line ends at: the left one in a right-to-left paragraph.
int end_side_fringe(const display_iterator *it) {
  if (!FRAME_WINDOW_P(it->frame)) return 0;
  return window_fringe_width(it->window, it->bidi_p && it->bidi_it.paragraph_direction == R2L);
}

bool newline_overflow(const display_iterator *it) {
  return !NILP(Voverflow_newline_into_fringe) && FRAME_WINDOW_P(it->frame) && end_side_fringe(it) > 0 &&
         it->current_x == it->last_visible_x;
}

bool position_reached_p(const display_iterator *it, int64_t to_charpos, int op) {
  if (!(op & move_op_pos) || !BUFFERP(it->object)) return false;
  int64_t pos = it->current.pos.charpos;
  int64_t start = it->composition.cluster_charpos;
  bool hit = pos == to_charpos || ((!it->bidi_p || at_base_level(it)) && pos > to_charpos) ||
             (it->kind == element_composition &&
              ((pos > to_charpos && to_charpos >= start) || (pos < to_charpos && to_charpos <= start)));
  if (!hit) return false;
  return it->source == source_buffer ||
         (it->source == source_display_vector &&
          it->display_vector + it->current.display_vector_index + 1 >= it->display_vector_end);
}

// Whether glyph I of IT's element is a padding column of a wide character
// on a text terminal, which display_line never splits from its first one.
bool wide_char_cut_p(const display_iterator *it, int i) {
  int c = it->char_to_display;
  return i > 0 && !FRAME_WINDOW_P(it->frame) && it->kind == element_char && c >= 0x80 && c != '\t' &&
         !CHAR_BYTE8_P(c);
}

// Whether IT delivers what a display property put in place of buffer text,
// so that the buffer position jumps over positions never shown.  A
// prefix or an overlay string stands beside the text: a jump across one
// comes from reordering, and the positions jumped over show later.
bool replaces_text_p(const display_iterator *it) {
  if (it->string_from_prefix_prop_p) return false;
  if (it->source == source_string) return it->string_from_display_prop_p;
  return it->source == source_image || it->source == source_stretch;
}

// The element about to be left: whether it replaced text, the buffer text
// a display string replaced when that is known, and the last buffer
// position delivered.
struct previous_element {
  bool replaces;
  int64_t pos;
  int64_t from, to;  // the replaced text, or from = to = 0
};

void note_previous(const display_iterator *it, previous_element *prev) {
  prev->replaces = replaces_text_p(it);
  prev->from = prev->to = 0;
  if (it->source == source_buffer) prev->pos = it->current.pos.charpos;
  // In a display string the position is where the replaced text starts,
  // and the entry it returns to is where that text ends.
  if (prev->replaces && it->source == source_string && it->stack_depth > 0 &&
      NILP(it->stack[it->stack_depth - 1].string)) {
    prev->from = it->current.pos.charpos;
    prev->to = it->stack[it->stack_depth - 1].position.charpos;
  }
}

// Whether reordering, leaving what the previous element replaced, jumped
// over TO_CHARPOS to POS.  Where the replaced text is known the target
// must lie in it: a target past it shows later on the line.
bool jumped_over_p(const previous_element *prev, int64_t to_charpos, int64_t pos) {
  if (!prev->replaces) return false;
  if (prev->from < prev->to) return prev->from <= to_charpos && to_charpos < prev->to;
  return (prev->pos < to_charpos && to_charpos < pos) || (prev->pos > to_charpos && to_charpos > pos);
}

void lower_min_pos(const display_iterator *it) {
  if (it->current.pos.charpos < this_line_min_pos.charpos) this_line_min_pos = it->current.pos;
}

}  // namespace

move_result move_it_in_display_line_to(display_iterator *it, int64_t to_charpos, int to_x, int op) {
  const bool ws = FRAME_WINDOW_P(it->frame);
  const bool word_wrap = it->line_wrap == wrap_word;
  previous_element prev;
  prev.pos = it->current.pos.charpos;
  note_previous(it, &prev);
  bool saw_smaller = prev.pos < to_charpos;
  bool number_pending = false;
  glyph_row *saved_row = it->glyph_row;
  it->glyph_row = nullptr;
  iterator_copy wrap_it, pos_it, x_it, first_it;
  wrap_it.set = pos_it.set = x_it.set = first_it.set = false;
  wrap_it.cache = pos_it.cache = x_it.cache = first_it.cache = nullptr;
  int wrap_x = 0;
  move_result result = move_undefined;
  bool may_wrap = false;
  int prefix_state = 0;
  int64_t closest = ZV;
  int x = 0, x_before = 0, hpos_before = 0, ascent_before = 0, descent_before = 0;
  // A screen line entered past the rest of a tab continued from the line
  // above: display_line lays that rest out here, and the tab allows a break.
  if (word_wrap && it->hpos == 0 && it->current_x > it->first_visible_x && it->continuation_lines_width > 0)
    may_wrap = true;

  if (it->bidi_p) {
    if ((op & move_op_pos) && it->current.pos.charpos >= to_charpos) {
      keep_copy(&first_it, it);
      closest = it->current.pos.charpos;
    }
  }
  if (it->hpos == 0) {
    if (!(op != 0 && to_x == it->first_visible_x) && should_produce_line_number(it)) {
      if (it->current_x == it->first_visible_x)
        maybe_produce_line_number(it);
      else
        number_pending = true;
    }
    if (it->area == area_text && !it->string_from_prefix_prop_p) handle_line_prefix(it);
    prefix_state = it->string_from_prefix_prop_p ? 1 : 0;
  }
  lower_min_pos(it);

  // Go back to a copy taken when the line was scanned past the target, then
  // walk again to the closest position above it.
  auto back_to_closest = [&] {
    if (first_it.set) go_back_to(it, &first_it);
    if (closest != to_charpos) move_it_in_display_line_to(it, closest, -1, move_op_pos);
  };

  for (;;) {
    // The target may lie behind us, seen only now (reordered text).  An
    // element at the target itself is measured first: it may not fit.
    if ((op & move_op_pos) && BUFFERP(it->object) && it->source == source_buffer) {
      int64_t pos = it->current.pos.charpos;
      bool passed = ((!it->bidi_p || at_base_level(it)) && pos > to_charpos) ||
                    (it->bidi_p && jumped_over_p(&prev, to_charpos, pos));
      if (passed) {
        if (!(word_wrap && wrap_it.set)) {
          result = move_pos_reached;
          break;
        }
        if (!pos_it.set) keep_copy(&pos_it, it);
      }
    }

    if (!get_next_display_element(it)) {
      result = move_pos_reached;
      break;
    }

    if (it->line_wrap == wrap_truncate) {
      if (position_reached_p(it, to_charpos, op) &&
          (it->pixel_width > 0 || it->current.pos.charpos > to_charpos || it->area != area_text)) {
        result = move_pos_reached;
        break;
      }
    } else if (word_wrap && it->area == area_text) {
      bool next_may_wrap = char_can_wrap_after(it);
      if (may_wrap && char_can_wrap_before(it)) {
        if (pos_it.set) {
          go_back_to(it, &pos_it);
          result = move_pos_reached;
          break;
        }
        if (x_it.set) {
          go_back_to(it, &x_it);
          result = move_x_reached;
          break;
        }
        drop_copy(&wrap_it);
        keep_copy(&wrap_it, it);
        wrap_x = it->current_x;
      }
      may_wrap = next_may_wrap;
    }

    ascent_before = it->max_ascent;
    descent_before = it->max_descent;
    x_before = it->current_x;
    hpos_before = it->hpos;
    produce_element_glyphs(it);

    if (it->area != area_text) {
      note_previous(it, &prev);
      set_iterator_to_next(it, true);
      lower_min_pos(it);
      if (it->bidi_p && (op & move_op_pos) && it->current.pos.charpos > to_charpos &&
          it->current.pos.charpos < closest)
        closest = it->current.pos.charpos;
      continue;
    }

    x = x_before;
    if (it->glyph_count > 0) {
      const bool pos_kept_before = pos_it.set;
      int n = it->glyph_count;
      int width = n == 1 ? it->pixel_width : it->pixel_width / n;  // spares a division a character
      bool done = false, reached = false;
      int i = 0;
      // A truncated line never overflows, so a long run of glyphs of one
      // width (a wide stretch on a text terminal, a glyph per column) is
      // passed in one step up to the glyph that would reach TO_X: one at a
      // time, a stretch of billions of columns takes minutes.
      if (it->line_wrap == wrap_truncate && n > 2 && width > 0 && !number_pending &&
          !((op & move_op_pos) && position_reached_p(it, to_charpos, op))) {
        int64_t skip = n - 1;
        if (op & move_op_x) skip = std::min<int64_t>(skip, std::max<int64_t>(0, (int64_t(to_x) - x) / width - 1));
        // Each glyph ending past the first visible column counts as shown.
        int64_t hidden = std::clamp<int64_t>((int64_t(it->first_visible_x) - x) / width, 0, skip);
        it->hpos = int(std::min<int64_t>(INT_MAX, int64_t(it->hpos) + skip - hidden));
        x += int(skip * width);
        i = int(skip);
      }
      for (; i < n; ++i) {
        int new_x = x > INT_MAX - width ? INT_MAX : x + width;  // x may have saturated before
        if ((op & move_op_x) && new_x > to_x) {
          bool hold = word_wrap && wrap_it.set;
          // The padding column of a wide character is the character's:
          // an x there finds the character where it starts.
          int glyph_start = wide_char_cut_p(it, i) ? x_before : x;
          if (position_reached_p(it, to_charpos, op)) {
            if (!hold) {
              reached = true;
              break;
            }
            if (!pos_it.set) {
              keep_copy_at(&pos_it, it, x, ascent_before, descent_before);
            }
          } else if (!hold) {
            it->current_x = glyph_start;
            result = move_x_reached;
            done = true;
            break;
          } else if (!x_it.set) {
            keep_copy_at(&x_it, it, glyph_start, ascent_before, descent_before);
          }
        }

        bool edge_fits = ws && end_side_fringe(it) > 0;  // a glyph may end exactly at the edge
        bool overflow = glyph_overflows_line(it, i, x, new_x, prefix_state, edge_fits);

        if (!overflow) {
          if ((op & move_op_pos) && position_reached_p(it, to_charpos, op)) {
            if (!(word_wrap && wrap_it.set)) {
              reached = true;
              break;
            }
            if (!pos_it.set) {
              keep_copy_at(&pos_it, it, x, ascent_before, descent_before);
            }
          }
          if (new_x > it->first_visible_x) {
            if (number_pending) {
              number_pending = false;
              it->current_x = it->first_visible_x;
              maybe_produce_line_number(it);
              it->current_x += new_x - it->first_visible_x;
            }
            if (it->hpos < INT_MAX) it->hpos++;  // a glyph per column of a stretch of billions
          }
          x = new_x;
          continue;
        }

        // The screen line ends at glyph I.
        bool moved = false;
        done = true;
        if (it->hpos == 0 || (ws && new_x == it->last_visible_x)) {
          it->hpos++;
          it->current_x = new_x;
          if (i == n - 1) {
            if (position_reached_p(it, to_charpos, op)) {
              bool can_wrap = true;
              if (word_wrap && wrap_it.set && may_wrap && newline_overflow(it)) {
                iterator_copy ahead;
                keep_copy(&ahead, it);
                set_iterator_to_next(it, true);
                if (get_next_display_element(it) && !char_can_wrap_before(it)) can_wrap = false;
                go_back_to(it, &ahead);
              }
              if (!word_wrap || !wrap_it.set || (may_wrap && can_wrap && newline_overflow(it))) {
                it->hpos = hpos_before;
                it->current_x = x_before;
                result = move_pos_reached;
                break;
              }
              if (!pos_it.set) {
                keep_copy(&pos_it, it);
                pos_it.it.current_x = x_before;
                pos_it.it.hpos = hpos_before;
              }
            }
            note_previous(it, &prev);
            set_iterator_to_next(it, true);
            lower_min_pos(it);
            if (!ws || end_side_fringe(it) == 0 || newline_overflow(it)) {
              if (!get_next_display_element(it)) {
                result = move_pos_reached;
                break;
              }
              moved = true;
              if (position_reached_p(it, to_charpos, op)) {
                result = line_end_p(it) ? move_pos_reached : move_line_continued;
                break;
              }
              if (line_end_p(it) && (!word_wrap || !wrap_it.set || newline_overflow(it))) {
                result = move_newline_or_cr;
                break;
              }
            }
          }
        } else {
          it->current_x = x_before;
          it->hpos = hpos_before;
          it->max_ascent = ascent_before;
          it->max_descent = descent_before;
          if (wide_char_cut_p(it, i)) {
            // display_line moves the whole character to the next line and
            // keeps the words before it here: so must the motion.  A target
            // passed before it stays reached; the character itself is not.
            drop_copy(&wrap_it);
            if (pos_it.set && !pos_kept_before) drop_copy(&pos_it);
            if (pos_it.set) {
              go_back_to(it, &pos_it);
              result = move_pos_reached;
            } else if (x_it.set) {
              go_back_to(it, &x_it);
              result = move_x_reached;
            } else {
              result = move_line_continued;
            }
            break;
          }
        }

        if (may_wrap && newline_overflow(it) && (!moved || char_can_wrap_before(it))) {
          if ((op & move_op_x) && new_x == it->last_visible_x && x_it.set) {
            go_back_to(it, &x_it);
            result = move_x_reached;
          } else {
            result = move_line_continued;
          }
        } else {
          if (wrap_it.set) {
            go_back_to(it, &wrap_it);
            drop_copy(&pos_it);
            drop_copy(&x_it);
          }
          result = move_line_continued;
        }
        break;
      }
      if (reached) goto position_reached;
      if (done) break;
    } else if (position_reached_p(it, to_charpos, op)) {
      goto position_reached;
    } else if ((op & move_op_x) && it->current_x >= to_x) {
      result = move_x_reached;
      break;
    }

    if (line_end_p(it)) {
      int64_t pos = it->current.pos.charpos;
      if (it->bidi_p && (op & move_op_pos) && !saw_smaller && pos > to_charpos) {
        if (closest >= ZV) goto position_reached;
        back_to_closest();
        result = move_pos_reached;
        break;
      }
      if (it->bidi_p && (op & move_op_pos) && word_wrap && pos_it.set && pos > to_charpos) goto position_reached;
      result = move_newline_or_cr;
      if (it->line_wrap == wrap_truncate && it->current_x <= it->first_visible_x && it->char_to_display == '\n') {
        it->max_ascent = it->ascent;
        it->max_descent = it->descent;
      }
      it->constrain_row_ascent_descent_p = false;
      break;
    }

    note_previous(it, &prev);
    set_iterator_to_next(it, true);
    if (prefix_state == 1 && !it->string_from_prefix_prop_p)
      prefix_state = 2;
    else if (prefix_state == 2 && !it->string_from_prefix_prop_p)
      prefix_state = 0;
    lower_min_pos(it);
    if (it->current.pos.charpos < to_charpos)
      saw_smaller = true;
    else if (it->bidi_p && (op & move_op_pos) && it->current.pos.charpos < closest)
      closest = it->current.pos.charpos;

    if (it->line_wrap == wrap_truncate && it->current_x >= it->last_visible_x) {
      bool scanned_past = false;
      if (!ws || end_side_fringe(it) == 0 || newline_overflow(it)) {
        bool more = get_next_display_element(it);
        bool at_target = more && position_reached_p(it, to_charpos, op);
        scanned_past =
            it->bidi_p && (op & move_op_pos) && !saw_smaller && it->current.pos.charpos > to_charpos;
        if (!more || at_target || scanned_past) {
          if (it->bidi_p && !at_target && more && closest < ZV) back_to_closest();
          result = move_pos_reached;
        } else {
          result = line_end_p(it) ? move_newline_or_cr : move_line_truncated;
        }
      } else {
        scanned_past =
            it->bidi_p && (op & move_op_pos) && !saw_smaller && it->current.pos.charpos > to_charpos;
        if (scanned_past && closest < ZV) {
          back_to_closest();
          result = move_pos_reached;
        } else {
          result = move_line_truncated;
        }
      }
      break;
    }
    continue;

  position_reached:
    it->current_x = it->glyph_count > 0 ? x : x_before;
    it->max_ascent = ascent_before;
    it->max_descent = descent_before;
    result = move_pos_reached;
    break;
  }

  if (result == move_line_continued && word_wrap && wrap_it.set &&
      ((pos_it.set && pos_it.it.current_x > wrap_x) || (x_it.set && x_it.it.current_x > wrap_x)))
    go_back_to(it, &wrap_it);
  else if (pos_it.set)
    go_back_to(it, &pos_it);
  else if (x_it.set)
    go_back_to(it, &x_it);
  drop_copy(&wrap_it);
  drop_copy(&pos_it);
  drop_copy(&x_it);
  drop_copy(&first_it);
  it->glyph_row = saved_row;
  return result;
}

void move_it_in_display_line(display_iterator *it, int64_t to_charpos, int to_x, int op) {
  if (it->line_wrap == wrap_word && (op & move_op_x)) {
    iterator_copy entry;
    keep_copy(&entry, it);
    if (move_it_in_display_line_to(it, to_charpos, to_x, op) == move_line_continued) {
      int edge_x = it->current_x - 1;
      go_back_to(it, &entry);
      move_it_in_display_line_to(it, -1, edge_x < 0 ? 0 : edge_x, move_op_x);
    } else {
      drop_copy(&entry);
    }
  } else {
    move_it_in_display_line_to(it, to_charpos, to_x, op);
  }
}

void move_it_past_eol(display_iterator *it) {
  if (move_it_in_display_line_to(it, ZV, 0, move_op_pos) == move_newline_or_cr) set_iterator_to_next(it, false);
}

move_result fast_move_it_horizontally(display_iterator *it, int64_t nchars) {
  int64_t pos = it->current.pos.charpos, bytepos = it->current.pos.bytepos;
  intptr_t nl_byte = 0;
  int64_t nl = find_newline_no_quit(pos, bytepos, 1, &nl_byte);
  if (nchars < nl - pos) {
    reseat(it, {pos + nchars, int64_t(CHAR_TO_BYTE(pos + nchars))}, false);
    return move_x_reached;
  }
  if (nl < ZV) {
    reseat(it, {nl - 1, int64_t(nl_byte) - 1}, false);
    return move_newline_or_cr;
  }
  if (ZV > BEGV && FETCH_BYTE(ZV_BYTE - 1) == '\n') {
    reseat(it, {ZV - 1, ZV_BYTE - 1}, false);
    return move_newline_or_cr;
  }
  reseat(it, {ZV, ZV_BYTE}, false);
  return move_pos_reached;
}
