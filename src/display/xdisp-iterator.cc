// The display iterator's record operations: its stack of saved states, the
// producer table and the copy protocol, and the set-up and reseating that
// put an iterator at a window start, a recorded row position, a buffer
// position or the start of a string without walking the text between.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "buffer.h"
#include "data.h"
#include "dispnew.h"
#include "fns.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "print.h"
#include "window.h"
#include "xfaces.h"

// --- Saved states -------------------------------------------------------------------------------

bool (*const get_next_element[source_count])(display_iterator *it) = {
    next_element_from_buffer, next_element_from_display_vector, next_element_from_string,
    next_element_from_c_string, next_element_from_image, next_element_from_stretch,
    next_element_from_xwidget,
};

// Copies the live state into the next free entry and leaves the iterator walking what it walked
// before, so the caller loads the new source afterwards. A position passed in is saved in place of
// it->position, which lets the caller choose where the walk resumes after pop_it.
void push_it(display_iterator *it, const text_pos *position) {
  // Callers nest at most five states; a sixth would overwrite the record.
  if (it->stack_depth < 0 || it->stack_depth >= iterator_stack_size) rerid_abort();
  iterator_stack_entry *p = &it->stack[it->stack_depth];
  p->string = it->string;
  p->string_nchars = int32_t(it->string_nchars);
  p->end_pos = it->end_pos;
  p->stop_pos = it->stop_pos;
  p->last_stop_pos = it->last_stop_pos;
  p->base_stop_pos = it->base_stop_pos;
  p->composition = it->composition;
  p->face_id = it->face_id;
  // An image needs its id and slice as well as the object, hence the fallthrough. For buffers and
  // strings no object is saved: pop_it derives it again from the window or the restored string. A
  // new source kind must be added here and in pop_it, or both abort.
  switch (it->source) {
    case source_image:
      p->image_id = it->image_id;
      for (int i = 0; i < 4; i++) p->slice[i] = it->slice[i];
      [[fallthrough]];
    case source_stretch:
    case source_xwidget:
      p->object = it->object;
      break;
    case source_buffer:
    case source_display_vector:
    case source_string:
    case source_c_string:
      break;
    default:
      rerid_abort();
  }
  p->position = position ? *position : it->position;
  p->current = it->current;
  p->from_overlay = it->from_overlay;
  p->area = it->area;
  p->source = it->source;
  p->paragraph_embedding = it->paragraph_embedding;
  p->multibyte_p = it->multibyte_p;
  p->string_from_display_prop_p = it->string_from_display_prop_p;
  p->string_from_prefix_prop_p = it->string_from_prefix_prop_p;
  p->avoid_cursor_p = it->avoid_cursor_p;
  p->bidi_p = it->bidi_p;
  p->from_display_prop_p = it->from_display_prop_p;
  // Starts out false in each new entry. Code that pushes and then finds an ellipsis due, such as
  // show_strings_after_hidden_text, sets it on the entry afterwards.
  p->display_ellipsis_p = false;
  p->line_wrap = it->line_wrap;
  p->voffset = it->voffset;
  p->space_width = it->space_width;
  p->font_height = it->font_height;
  it->stack_depth++;
  // The bidi iterator has a stack of its own that must stay in step with this one. The flag tested
  // here is the one just saved in the entry, so pop_it pops the bidi stack exactly for the entries
  // that pushed it.
  if (it->bidi_p) bidi_push_it(&it->bidi_it);
}

// Undoes push_it. What the finished level knew (its display property flag, position and face) is
// read first, because the restore below overwrites all three and later steps still compare against
// them.
void pop_it(display_iterator *it) {
  bool from_display_prop = it->from_display_prop_p;
  int64_t old_charpos = it->current.pos.charpos;
  int old_face_id = it->face_id;
  eassert(it->stack_depth > 0);
  if (it->stack_depth <= 0) rerid_abort();
  // The entry stays readable through p after the depth drops; it is overwritten at the next push
  // to this depth.
  const iterator_stack_entry *p = &it->stack[--it->stack_depth];
  it->stop_pos = p->stop_pos;
  it->last_stop_pos = p->last_stop_pos;
  it->base_stop_pos = p->base_stop_pos;
  it->composition = p->composition;
  it->face_id = p->face_id;
  it->current = p->current;
  it->position = p->position;
  it->string = p->string;
  it->from_overlay = p->from_overlay;
  // With no string, the string position must read as -1: in_ellipses_for_invisible_text_p, for
  // one, takes a value of 0 or more to mean the position lies in a string.
  if (NILP(it->string)) it->current.string_pos = {-1, -1};
  it->source = p->source;
  switch (it->source) {
    case source_buffer:
      // Needs face_id already restored, since it compares that face with the one of the level just
      // left.
      restore_face_box_flags(it, old_face_id);
      it->object = it->window->contents;
      break;
    case source_display_vector:
      // A display vector was entered from whatever was being walked.
      return_from_display_vector(it);
      break;
    case source_string:
      restore_face_box_flags(it, old_face_id);
      it->object = it->string;
      break;
    case source_c_string:
      break;
    case source_image:
      it->image_id = p->image_id;
      it->object = p->object;
      for (int i = 0; i < 4; i++) it->slice[i] = p->slice[i];
      break;
    case source_stretch:
    case source_xwidget:
      it->object = p->object;
      break;
    default:
      rerid_abort();
  }
  it->end_pos = p->end_pos;
  it->string_nchars = p->string_nchars;
  it->area = p->area;
  it->multibyte_p = p->multibyte_p;
  it->avoid_cursor_p = p->avoid_cursor_p;
  it->space_width = p->space_width;
  it->font_height = p->font_height;
  it->voffset = p->voffset;
  it->string_from_display_prop_p = p->string_from_display_prop_p;
  it->string_from_prefix_prop_p = p->string_from_prefix_prop_p;
  it->line_wrap = p->line_wrap;
  it->bidi_p = p->bidi_p;
  it->paragraph_embedding = p->paragraph_embedding;
  it->from_display_prop_p = p->from_display_prop_p;
  it->prefix_stretch_p = false;
  // Tests the restored bidi_p, not that of the finished level, to match the test push_it made.
  if (it->bidi_p) {
    bidi_pop_it(&it->bidi_it);
    // Uses the flag of the level just left: if that level came from a display property, the bidi
    // iterator still stands at the text the property replaced and has to be moved out of it.
    if (from_display_prop && (it->source == source_buffer || it->source == source_string))
      iterate_out_of_display_property(it);
  }
  // Leaving a display property for another buffer position: the overlay
  // strings there have not been seen yet.
  if (from_display_prop && it->stack_depth == 0 && it->position.charpos != old_charpos)
    it->ignore_overlay_strings_at_pos_p = false;
}

// Works out whether a box begins at the current face, given the face before it. Going from an
// unboxed or unrealized face to a boxed one sets start_of_box_run_p; going from boxed to boxed
// clears it, unless it was already set, in which case it stays. If the current face is not
// realized, both flags are left as they are.
void restore_face_box_flags(display_iterator *it, int previous_face_id) {
  face *fc = FACE_FROM_ID_OR_NULL(it->frame, it->face_id);
  if (!fc) return;
  face *prev = FACE_FROM_ID_OR_NULL(it->frame, previous_face_id);
  bool boxed = fc->box != FACE_NO_BOX;
  if (!(it->start_of_box_run_p && prev && prev->box != FACE_NO_BOX))
    it->start_of_box_run_p = boxed && (!prev || prev->box == FACE_NO_BOX);
  it->face_box_p = boxed;
}

// A plain copy of the record does not cover the bidi cache, which lives outside it, so the cache
// is shelved separately. The returned snapshot belongs with this copy and must be handed to
// restore_it together with it.
void *save_it(display_iterator *saved, const display_iterator *it) {
  *saved = *it;
  return bidi_shelve_cache();
}

void restore_it(display_iterator *it, const display_iterator *saved, void *snapshot) {
  *it = *saved;
  bidi_unshelve_cache(snapshot, false);
}

// --- Set-up -------------------------------------------------------------------------------------

// Extra pixels below each line of buffer text from `line-spacing'.
static int buffer_extra_line_spacing(frame *f) {
  // A non-negative integer counts pixels and a float is a fraction of the frame's line height: 0.5
  // with a line height of 17 gives 8. Nil, a negative integer or any other value falls back to the
  // frame's own spacing.
  lisp_object spacing = BVAR(current_buffer, line_spacing);
  if (FIXNUMP(spacing) && XFIXNUM(spacing) >= 0) return saturate_to_int(double(XFIXNUM(spacing)));
  if (FLOATP(spacing)) return saturate_to_int(std::trunc(XFLOAT_DATA(spacing) * double(f->line_height)));
  return f->extra_line_spacing > 0 ? f->extra_line_spacing : 0;
}

static bool lines_truncated_p(window *w, frame *f, int base_face_id) {
  // Lines drawn in another base face, such as mode lines, do not wrap, and neither does text in a
  // horizontally scrolled window.
  if (base_face_id != DEFAULT_FACE_ID || w->hscroll != 0 || !NILP(BVAR(current_buffer, truncate_lines)))
    return true;
  window *root = XWINDOW(f->root_window);
  // Applies to windows narrower than the frame's root window. An integer is a limit in columns:
  // with a limit of 50 and 8-pixel columns, a 392-pixel window has 49 columns and truncates, while
  // a 400-pixel one has 50 and wraps. Any other non-nil value truncates them all.
  if (w->pixel_width < root->pixel_width && !NILP(Vtruncate_partial_width_windows)) {
    if (!FIXNUMP(Vtruncate_partial_width_windows)) return true;
    int cw = f->column_width > 0 ? f->column_width : 1;
    return XFIXNUM(Vtruncate_partial_width_windows) > w->pixel_width / cw;
  }
  return false;
}

// The width of the mark a line ending at the window edge shows.
static int edge_mark_width(const display_iterator *it) {
  // init_iterator measures just the mark that fits line_wrap and leaves the other width 0, so
  // line_wrap must not change between that measurement and this call.
  return it->line_wrap == wrap_truncate ? it->truncation_pixel_width : it->continuation_pixel_width;
}

// A body of another size than the window code last recorded is a window change of the frame.
static void note_body_size(window *w, frame *f, bool width, int value) {
  // Pseudo windows and mini windows are left out, so a change in their size does not mark the
  // frame.
  if (w->is_pseudo_window || w->is_mini_window) return;
  if (value != (width ? w->old_body_pixel_width : w->old_body_pixel_height)) f->window_change = true;
}

// The row INIT_ITERATOR fills when the caller gives none.
static glyph_row *default_row(window *w, int base_face_id) {
  // Mode lines take the last row, the tab line the first, and the header line the second if there
  // is a tab line above it. Text rows yield null here; start_display passes its own. A matrix
  // without rows also yields null.
  glyph_matrix *m = w->desired_matrix;
  if (!m || !m->row_array || m->row_count <= 0) return nullptr;
  if (base_face_id == MODE_LINE_ACTIVE_FACE_ID || base_face_id == MODE_LINE_INACTIVE_FACE_ID)
    return matrix_row(m, m->row_count - 1);
  if (base_face_id == TAB_LINE_FACE_ID) return matrix_row(m, 0);
  if (base_face_id == HEADER_LINE_FACE_ID) {
    // The flag is brought up to date here because the row choice on the next line depends on it.
    m->has_tab_line = window_wants_tab_line(w);
    return matrix_row(m, m->has_tab_line && m->row_count > 1 ? 1 : 0);
  }
  return nullptr;
}

// Sets the horizontal and vertical limits of the walk. It must run after the edge mark has been
// measured, since that width is taken off the right limit.
static void set_visible_range(display_iterator *it, window *w, frame *f) {
  if (it->base_face_id != DEFAULT_FACE_ID) {
    it->first_visible_x = 0;
    it->last_visible_x = w->pixel_width - window_right_divider_width(w);
  } else {
    int64_t columns = hscrolling_current_line_p(w) ? (w->min_hscroll > 0 ? w->min_hscroll : 0)
                                                    : window_hscroll_limited(w, f);
    // Computed as a double and clamped, so a huge scroll amount cannot overflow an int. Scrolled
    // by 10 columns of 8 pixels with a 400-pixel text area, the visible range runs from 80 to 480.
    it->first_visible_x = saturate_to_int(double(columns) * f->column_width);
    int width = window_box_width(w, area_text);
    // The full box width is reported, before room for an edge mark is taken off; otherwise the
    // mark would look like a change of size.
    note_body_size(w, f, true, width);
    it->last_visible_x = saturate_to_int(double(it->first_visible_x) + width);
    // With no right fringe to hold it, the truncation or continuation mark takes up space inside
    // the text area.
    if (!FRAME_WINDOW_P(f) || window_fringe_width(w, false) == 0) it->last_visible_x -= edge_mark_width(it);
    it->tab_line_p = window_wants_tab_line(w);
    it->header_line_p = window_wants_header_line(w);
    it->current_y = window_tab_line_height(w) + window_header_line_height(w) + w->vscroll;
  }
  // On a text terminal, a window with a neighbour on its right gives up one column at that edge.
  if (!FRAME_WINDOW_P(f) && !window_rightmost_p(w)) it->last_visible_x--;
  it->last_visible_y = window_text_bottom_y(w);
  if (it->base_face_id == DEFAULT_FACE_ID) {
    // The text area's height is what lies between the lines above it and its bottom.
    int lines_above = window_tab_line_height(w) + window_header_line_height(w);
    // The height leaves out vscroll, which moves current_y but does not resize the text area.
    note_body_size(w, f, false, it->last_visible_y - lines_above);
  }
}

static void set_up_bidi(display_iterator *it, window *w, frame *f, int64_t charpos, int64_t bytepos) {
  // Unibyte text is not reordered, so multibyte_p must be set before this runs.
  it->bidi_p = !redisplay__inhibit_bidi && !NILP(BVAR(current_buffer, bidi_display_reordering)) && it->multibyte_p;
  if (!it->bidi_p) return;
  // Right-to-left lines put the edge mark on the left: make room when only the right fringe would hold it.
  if (it->base_face_id == DEFAULT_FACE_ID && FRAME_WINDOW_P(f) && window_fringe_width(w, true) == 0 &&
      window_fringe_width(w, false) != 0)
    it->last_visible_x -= edge_mark_width(it);
  lisp_object dir = BVAR(current_buffer, bidi_paragraph_direction);
  // Any value other than the two symbols means the direction is found from each paragraph's own
  // text.
  it->paragraph_embedding = EQ(dir, Qleft_to_right) ? L2R : EQ(dir, Qright_to_left) ? R2L : NEUTRAL_DIR;
  bidi_unshelve_cache(nullptr, false);
  bidi_init_it(charpos, bytepos, FRAME_WINDOW_P(f), &it->bidi_it);
}

// Fills the record for window w. With a charpos above 0 it also goes there and handles the
// properties at that place; with 0 or less it stops after the general set-up, and the caller has
// to seat the iterator, for instance on a string.
display_iterator *init_iterator(display_iterator *it, window *w, int64_t charpos, int64_t bytepos,
                                glyph_row *row, int base_face_id) {
  frame *f = XFRAME(w->frame);
  // Faces are thrown away before any face id is looked up below. The global flag covers every
  // frame, so it clears this frame's flag too; otherwise the frame's faces would be freed a second
  // time at the next call.
  if (!inhibit_free_realized_faces) {
    if (face_change) {
      face_change = false;
      f->face_change = false;
      free_all_realized_faces(Qnil);
    } else if (f->face_change) {
      f->face_change = false;
      free_all_realized_faces(w->frame);
    }
  }
  int remapped = NILP(Vface_remapping_alist) ? base_face_id : lookup_basic_face(w, f, base_face_id);
  if (!row) row = default_row(w, base_face_id);

  // All fields start at zero, so those whose idle value is -1 or Qnil have to be set right after
  // this. Fields not mentioned below rely on the zero.
  memset(static_cast<void *>(it), 0, sizeof *it);
  it->current.overlay_string_index = -1;
  it->current.display_vector_index = -1;
  it->current.string_pos = {-1, -1};
  it->base_face_id = remapped;
  it->paragraph_embedding = L2R;
  it->bidi_it.display_window = w;
  it->window_object = make_lisp_window(w);
  it->window = w;
  it->frame = f;
  it->composition.id = -1;
  it->composition.parent_iterator = it;
  it->string = it->from_overlay = it->object = Qnil;
  it->space_width = it->font_height = it->min_width_property = Qnil;
  it->display_table = Qnil;

  if (max_redisplay_ticks > 0) update_redisplay_ticks(0, w);
  if (base_face_id == DEFAULT_FACE_ID && FRAME_WINDOW_P(f)) it->extra_line_spacing = buffer_extra_line_spacing(f);
  // Basic faces may just have been freed above, and they must exist again before special glyphs
  // are produced and face ids used.
  if (!f->face_cache_)
    init_frame_faces(f);
  else if (f->face_cache_->by_id_used == 0)
    recompute_basic_faces(f, true);

  it->override_ascent = -1;
  it->ctl_arrow_p = !NILP(BVAR(current_buffer, ctl_arrow));
  lisp_object selective = BVAR(current_buffer, selective_display);
  // An integer is kept but raised to at least -1, nil gives 0 and anything else gives -1. So 3
  // stays 3, -5 becomes -1 and t becomes -1.
  it->selective = FIXNUMP(selective) ? (XFIXNUM(selective) < -1 ? -1 : XFIXNUM(selective)) : NILP(selective) ? 0 : -1;
  it->selective_display_ellipsis_p = !NILP(BVAR(current_buffer, selective_display_ellipses));
  it->display_table = window_display_table(w);
  it->multibyte_p = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  lisp_object tab = BVAR(current_buffer, tab_width);
  // Widths outside 1 to 1000 count as 8, which keeps a zero or negative tab width out of later
  // arithmetic and fits the value in 16 bits.
  it->tab_width = int16_t(FIXNUMP(tab) && XFIXNUM(tab) >= 1 && XFIXNUM(tab) <= 1000 ? XFIXNUM(tab) : 8);

  // Truncated lines keep the zero from the memset, so this relies on wrap_truncate being the zero
  // enumerator.
  if (!lines_truncated_p(w, f, base_face_id))
    it->line_wrap = NILP(BVAR(current_buffer, word_wrap)) ? wrap_window : wrap_word;
  if (!(FRAME_WINDOW_P(f) && f->no_special_glyphs)) {
    bool truncating = it->line_wrap == wrap_truncate;
    // Produced just to learn the mark's width, while glyph_row is still null. The metrics this
    // leaves behind are cleared below and the real row is attached after that.
    produce_special_glyphs(it, truncating ? element_truncation : element_continuation);
    (truncating ? it->truncation_pixel_width : it->continuation_pixel_width) = int16_t(it->pixel_width);
  }
  it->pixel_width = it->ascent = it->descent = it->phys_ascent = it->phys_descent = 0;
  it->glyph_count = 0;
  it->glyph_row = row;
  it->area = area_text;

  set_visible_range(it, w, f);
  if (base_face_id != DEFAULT_FACE_ID) {
    it->face_id = remapped;
    if (face *fc = FACE_FROM_ID_OR_NULL(f, remapped); fc && fc->box != FACE_NO_BOX) {
      it->face_box_p = it->start_of_box_run_p = true;
      // The box's vertical line at the right end needs room inside the window, so the right limit
      // moves in by its width.
      if (fc->box_vertical_width > 0) it->last_visible_x -= fc->box_vertical_width;
    }
  }

  if (charpos > 0) {
    it->stop_pos = charpos;
    it->end_pos = ZV;
    it->current.pos = {charpos, bytepos};
    it->face_id = it->base_face_id;
    // Recorded before reseat handles properties, so start holds the plain buffer position even if
    // the iterator ends up in an overlay or display string.
    it->start = it->current;
    set_up_bidi(it, w, f, charpos, bytepos);
    // Zero tells reseat that no narrowing has been chosen yet.
    it->narrowing_begv = 0;
    // Must be forced: the position equals both the current one and stop_pos, so reseat would
    // otherwise see no reason to call handle_stop, and faces, invisibility and overlay strings at
    // the start would be missed.
    reseat(it, it->current.pos, true);
  }
  return it;
}

// Sets up the iterator at the window start and works out continuation_lines_width, the width of
// the screen lines of the same text line that lie above the window.
display_iterator *start_display(display_iterator *it, window *w, text_pos pos) {
  int first_vpos = int(window_wants_tab_line(w)) + int(window_wants_header_line(w));
  glyph_matrix *m = w->desired_matrix;
  glyph_row *row = m && m->row_array && first_vpos < m->row_count ? matrix_row(m, first_vpos) : nullptr;
  init_iterator(it, w, pos.charpos, pos.bytepos, row, DEFAULT_FACE_ID);
  it->first_vpos = first_vpos;
  // The test for BEGV comes before the byte fetch, so the byte before the start of the accessible
  // text is not read.
  if (it->line_wrap == wrap_truncate || pos.charpos == BEGV || FETCH_BYTE(pos.bytepos - 1) == '\n') return it;

  // The window starts inside a continued line: find how wide the screen
  // lines before it are.
  int first_y = it->current_y;
  display_iterator saved;
  void *snapshot = nullptr;
  // If the set-up already entered a string, image or other source, that exact state must survive
  // the walk from the line start. Otherwise the state the walk ends in is kept as it is.
  bool save = it->source != source_buffer;
  if (save) snapshot = save_it(&saved, it);
  reseat_at_previous_visible_line_start(it);
  move_it_to(it, pos.charpos, -1, -1, -1, move_op_pos);
  if (it->current_x > 0 && it->line_wrap != wrap_truncate) {
    int new_x = it->current_x + it->pixel_width;
    bool r2l = it->bidi_p && it->bidi_it.paragraph_direction == R2L;
    // With a right limit of 400, a glyph of width 8 at 396 would end at 404 and so belongs to the
    // next screen line. One at 392 ends exactly at 400, which counts as overflowing on a window
    // system frame when the fringe on the line's end side has a width.
    bool overflowed = new_x > it->last_visible_x ||
                      (new_x == it->last_visible_x && FRAME_WINDOW_P(it->frame) &&
                       window_fringe_width(w, r2l) != 0);
    if (overflowed) {
      // The walk stopped on one glyph of a display vector or overlay string. The rest of that
      // screen line is walked as well, so that current_x covers its full width before it is added.
      if ((it->current.display_vector_index >= 0 || it->current.overlay_string_index >= 0) && it->ch != '\n') {
        set_iterator_to_next(it, true);
        move_it_in_display_line_to(it, -1, -1, 0);
      }
      it->continuation_lines_width += it->current_x;
    } else if (it->current.display_vector_index >= 0) {
      // The element still fits on the line, so it is shown again from its first glyph.
      it->current.display_vector_index = 0;
    }
  }
  if (save) {
    // The width is the one result wanted from the walk, so it is carried across the restore.
    int width = it->continuation_lines_width;
    restore_it(it, &saved, snapshot);
    it->continuation_lines_width = width;
  }
  // Heights and positions gathered while measuring lines above the window must not leak into its
  // first row.
  it->max_ascent = it->max_descent = it->max_phys_ascent = it->max_phys_descent = 0;
  it->vpos = it->wrap_prefix_width = it->hpos = it->current_x = 0;
  it->current_y = first_y;
  return it;
}

// Whether one of the overlay strings loaded at IT's position holds a newline.
static bool overlay_string_has_newline_p(const display_iterator *it) {
  // The count may exceed what one chunk holds, so just the strings now loaded are examined.
  int64_t n = it->overlay_string_count < overlay_string_chunk_size ? it->overlay_string_count
                                                                    : overlay_string_chunk_size;
  for (int64_t i = 0; i < n; i++) {
    lisp_object s = it->overlay_string_chunk[i];
    if (STRINGP(s) && memchr(SDATA(s), '\n', size_t(SBYTES(s)))) return true;
  }
  return false;
}

// Describes the string inside the bidi iterator and then starts it at the given position. Callers
// pass either a Lisp string with a null text, or Qnil with the bytes of a C string.
// it->multibyte_p must already be right, since the unibyte flag is taken from it.
void bidi_at_string(display_iterator *it, lisp_object string, const unsigned char *text, int64_t length,
                           int64_t bufpos, bool from_display, int64_t charpos, int64_t bytepos) {
  bidi_string_source &s = it->bidi_it.string_source;
  s.lisp_string = string;
  s.byte_string = text;
  s.length = length;
  s.buffer_position = bufpos;
  s.from_display_string = from_display;
  s.unibyte = !it->multibyte_p;
  bidi_init_it(charpos, bytepos, FRAME_WINDOW_P(it->frame), &it->bidi_it);
}

// Rebuilds the iterator for a recorded row position: first the buffer position, then the overlay
// string, string offset and display vector index on top. False means the row cannot be relied on
// to be the same, either because its overlay string is gone or because an overlay string there
// holds a newline.
bool init_from_display_pos(display_iterator *it, window *w, const display_pos *pos) {
  int64_t charpos = pos->pos.charpos, bytepos = pos->pos.bytepos;
  // A position on an ellipsis is recorded as the first visible character after the hidden text.
  // Stepping back one makes the set-up meet the hidden text and ask for the ellipsis again: with
  // 10 to 19 hidden, a recorded 20 becomes 19.
  if (in_ellipses_for_invisible_text_p(pos, w) && charpos > BEGV) {
    charpos--;
    bytepos = CHAR_TO_BYTE(charpos);
  }
  init_iterator(it, w, charpos, bytepos, nullptr, DEFAULT_FACE_ID);
  // Has to be read now, because loading a later chunk below replaces the strings it looks at.
  bool newline_in_overlay_string = overlay_string_has_newline_p(it);

  if (pos->overlay_string_index >= 0) {
    if (it->source == source_image) pop_it(it);
    int64_t index = pos->overlay_string_index;
    if (index >= overlay_string_chunk_size) {
      // Chunks are loaded one after another up to the one holding the index. If a chunk held 16
      // strings, index 35 would take two more loads and then be entry 3 of the chunk.
      for (int64_t chunk = index / overlay_string_chunk_size; chunk > 0; chunk--) {
        it->current.overlay_string_index += overlay_string_chunk_size;
        load_overlay_strings(it, 0);
      }
    }
    lisp_object string = it->overlay_string_chunk[index % overlay_string_chunk_size];
    // A string that is no longer there cannot reproduce the row.
    if (!STRINGP(string)) return false;
    it->current.overlay_string_index = index;
    it->string = string;
    it->current.string_pos = pos->string_pos;
    it->source = source_string;
    it->end_pos = SCHARS(string);
    if (it->bidi_p) {
      bidi_at_string(it, string, nullptr, SCHARS(string), it->overlay_strings_charpos,
                     it->string_from_display_prop_p, pos->string_pos.charpos,
                     pos->string_pos.bytepos);
      // Character 0 need not come first on screen when the string is reordered, so the walk starts
      // at the visually first element and moves on until it reaches character 0.
      if (pos->string_pos.charpos == 0) {
        get_visually_first_element(it);
        while (it->bidi_it.charpos != 0) bidi_move_to_visually_next(&it->bidi_it);
      }
    }
  }
  // Also covers strings that are not overlay strings, where no index was recorded but an offset
  // was.
  if (pos->string_pos.charpos >= 0) {
    it->current.string_pos = pos->string_pos;
    if (it->bidi_p) bidi_init_it(pos->string_pos.charpos, pos->string_pos.bytepos, FRAME_WINDOW_P(it->frame),
                                 &it->bidi_it);
  }
  if (pos->display_vector_index >= 0) {
    // The vector has to be loaded before the index is set, since loading it starts from its
    // beginning.
    if (!it->display_vector) get_next_display_element(it);
    it->current.display_vector_index = pos->display_vector_index;
  }
  return !newline_in_overlay_string;
}

// The start and width are set even when the result is false, unlike init_to_row_end, which returns
// at once.
bool init_to_row_start(display_iterator *it, window *w, glyph_row *row) {
  bool ok = init_from_display_pos(it, w, &row->start_pos);
  it->start = row->start_pos;
  it->continuation_lines_width = row->continuation_width;
  return ok;
}

bool init_to_row_end(display_iterator *it, window *w, glyph_row *row) {
  if (!init_from_display_pos(it, w, &row->end_pos)) return false;
  // The next screen line begins after this one: if the lines above take 400 and this row is 400
  // wide, it starts at 800.
  if (row->continued) it->continuation_lines_width = row->continuation_width + row->pixel_width;
  // A composition met backwards cannot be resumed from a recorded position.
  if (get_next_display_element(it) && it->bidi_it.scan_direction == -1 && it->composition.id >= 0) return false;
  return true;
}

// --- Reseating ----------------------------------------------------------------------------------

// The near region of length L around P and the large one around the window's point.
static void set_narrowing(display_iterator *it, int64_t p, int64_t len, int64_t point) {
  // Integer division makes the region move in steps of len, so nearby positions share one. With
  // len 1000 and p 2500 it runs from 1000 to 3000; with p 500 the lower end would be -1000 and is
  // raised to BEGV. len must be above zero.
  it->narrowing_begv = len * (p / len - 1);
  if (it->narrowing_begv < BEGV) it->narrowing_begv = BEGV;
  it->narrowing_zv = len * (p / len + 1);
  if (it->narrowing_zv > ZV) it->narrowing_zv = ZV;
  it->large_narrowing_begv = get_large_narrowing_begv(point);
  it->large_narrowing_zv = get_large_narrowing_zv(point);
}

// Moves to a buffer position and handles the properties there if what is known about the next stop
// no longer holds.
void reseat(display_iterator *it, text_pos pos, bool force) {
  int64_t old_charpos = it->current.pos.charpos;
  // Called without set_stop so that the old stop_pos survives for the comparison below.
  reseat_1(it, pos, false);
  if (current_buffer->long_line_optimizations) {
    int64_t len = get_narrowed_len(it->window);
    int64_t point = XFIXNUM(window_point(it->window));
    if (len > 0) {
      // The first region is built around the window's point. Later ones are built around the new
      // position once it falls outside, except during redisplay of wrapped lines, where the region
      // stays put.
      if (it->narrowing_begv == 0)
        set_narrowing(it, point, len, point);
      else if ((pos.charpos < it->narrowing_begv || pos.charpos > it->narrowing_zv) &&
               !(redisplaying_p && it->line_wrap != wrap_truncate))
        set_narrowing(it, pos.charpos, len, point);
    }
  }
  // Coming from 50 with the next stop at 80, a move to 60 crosses no change and needs no work; a
  // move to 30 or 90 does.
  if (force || pos.charpos < old_charpos || pos.charpos > it->stop_pos) {
    if (it->bidi_p) {
      // A last stop beyond the new position would be wrong for a walk that can go backwards, so it
      // is pulled back and the base stop is searched for from the beginning.
      if (pos.charpos < it->last_stop_pos) it->last_stop_pos = pos.charpos, it->base_stop_pos = 0;
      handle_stop(it);
    } else {
      handle_stop(it);
      it->last_stop_pos = it->base_stop_pos = 0;
    }
  }
}

// Puts the iterator on plain buffer text and drops whatever string, display vector or stacked
// state it was in. Handles no properties; reseat or the caller does that.
void reseat_1(display_iterator *it, text_pos pos, bool set_stop) {
  it->current.pos = it->position = pos;
  it->end_pos = ZV;
  it->display_vector = nullptr;
  it->current.display_vector_index = -1;
  it->current.overlay_string_index = -1;
  it->current.string_pos = {-1, -1};
  it->string = Qnil;
  it->source = source_buffer;
  it->object = it->window->contents;
  it->area = area_text;
  it->multibyte_p = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  // Saved states are discarded, not popped, so nothing of them is restored.
  it->stack_depth = 0;
  it->string_from_display_prop_p = it->string_from_prefix_prop_p = false;
  it->from_display_prop_p = it->face_before_selective_p = false;
  if (it->bidi_p) {
    bidi_init_it(pos.charpos, pos.bytepos, FRAME_WINDOW_P(it->frame), &it->bidi_it);
    bidi_unshelve_cache(nullptr, false);
    // The paragraph direction is forgotten. A caller that has to keep it, like
    // reseat_after_hidden_text, saves it before the call and puts it back.
    it->bidi_it.paragraph_direction = NEUTRAL_DIR;
    it->bidi_it.string_source = {Qnil, nullptr, 0, 0, false, false};
    it->bidi_it.display_window = it->window;
  }
  if (set_stop) it->stop_pos = it->base_stop_pos = pos.charpos;
  it->composition.id = -1;
  it->min_width_property = Qnil;
}

// Characters in the internal text S up to its NUL, and the byte offset of character CHARPOS.
static int64_t native_string_chars(const unsigned char *s, int64_t charpos, int64_t *bytepos) {
  // The first byte of each sequence tells its length. In the bytes of "aéb", with é taking two,
  // charpos 2 gives byte offset 3 and the result is 3 characters.
  int64_t chars = 0, bytes = 0;
  *bytepos = -1;
  while (s[bytes]) {
    if (chars == charpos) *bytepos = bytes;
    unsigned char c = s[bytes];
    int len = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 5;
    // A sequence cut short by the terminator ends with it.
    for (int i = 1; i < len && s[bytes + 1]; i++) bytes++;
    bytes++;
    chars++;
  }
  // A charpos at or past the end counts one byte for each character beyond the text: 3 characters
  // in 4 bytes with charpos 5 gives 6.
  if (*bytepos < 0) *bytepos = bytes + (charpos - chars);
  return chars;
}

// Seats the iterator at the first character of a Lisp string. The bidi iterator is not touched, so
// under reordering it has to be set up separately.
void begin_string_walk(display_iterator *it, lisp_object string) {
  it->string = string;
  it->multibyte_p = STRING_MULTIBYTE(string);
  it->current.overlay_string_index = -1;
  it->current.string_pos = {0, 0};
  it->end_pos = it->string_nchars = SCHARS(string);
  it->source = source_string;
  it->stop_pos = it->last_stop_pos = it->base_stop_pos = 0;
  it->composition.id = -1;
}

// Walks a C string if s is given and the Lisp string otherwise. A negative multibyte keeps the
// current setting, a precision of 0 or less sets no limit, and a negative field_width pads
// practically without end.
void reseat_to_string(display_iterator *it, const char *s, lisp_object string, int64_t charpos, int64_t precision,
                      int64_t field_width, int multibyte) {
  it->stop_pos = -1;
  memset(static_cast<void *>(&it->current), 0, sizeof it->current);
  it->current.overlay_string_index = -1;
  it->current.display_vector_index = -1;
  if (multibyte >= 0) it->multibyte_p = multibyte > 0;
  // Taken from the buffer defaults, so a string's reordering does not depend on which buffer is
  // current.
  it->bidi_p = !redisplay__inhibit_bidi && !NILP(BVAR(&buffer_defaults, bidi_display_reordering));
  if (s) {
    const unsigned char *text = reinterpret_cast<const unsigned char *>(s);
    int64_t bytepos;
    it->native_string = text;
    it->string = Qnil;
    it->current.string_pos = {-1, -1};
    if (it->multibyte_p) {
      it->string_nchars = native_string_chars(text, charpos, &bytepos);
    } else {
      bytepos = charpos;
      it->string_nchars = int64_t(strlen(s));
    }
    // A C string is indexed through current.pos, a Lisp string through current.string_pos; the
    // string position stays at -1 here.
    it->current.pos = {charpos, bytepos};
    it->end_pos = it->string_nchars;
    if (it->bidi_p) bidi_at_string(it, Qnil, text, it->string_nchars, 0, false, charpos, bytepos);
    it->source = source_c_string;
  } else {
    it->string = string;
    it->native_string = nullptr;
    it->string_nchars = it->end_pos = SCHARS(string);
    it->source = source_string;
    it->current.string_pos = {charpos, int64_t(string_char_to_byte(string, charpos))};
    if (it->bidi_p)
      bidi_at_string(it, string, nullptr, it->string_nchars, 0, false, charpos, it->current.string_pos.bytepos);
  }
  // Cuts the text before any padding is added: 20 characters from charpos 5 with precision 10 end
  // at 15. The bidi iterator gets the same length so it does not read past the cut.
  if (precision > 0 && precision < it->end_pos - charpos) {
    it->string_nchars = it->end_pos = charpos + precision;
    if (it->bidi_p) it->bidi_it.string_source.length = it->end_pos;
  }
  // Fillers beyond the string are spaces the producers make; the bidi
  // iterator never sees them.
  if (field_width < 0) field_width = 10000000;
  // Moves end_pos alone, so string_nchars still marks where real characters stop. With an end of
  // 15, charpos 5 and a width of 30, end_pos becomes 35 and positions 15 to 34 are fillers.
  if (it->end_pos - charpos < field_width) it->end_pos = charpos + field_width;
  lisp_object standard = symbol_value_or_nil(Qstandard_display_table);
  if (display_table_p(standard)) it->display_table = standard;
  it->stop_pos = it->last_stop_pos = charpos;
  it->base_stop_pos = 0;
  if (it->bidi_p) {
    it->bidi_it.at_first_element = true;
    it->bidi_it.paragraph_direction = NEUTRAL_DIR;
    it->bidi_it.display_string_pos = -1;
  }
  if (STRINGP(it->string) && STRING_MULTIBYTE(it->string)) {
    // end_pos may lie among the fillers, which have no characters in the string, so the search for
    // compositions is held to the string's own length.
    int64_t limit = it->end_pos < SCHARS(it->string) ? it->end_pos : SCHARS(it->string);
    composition_compute_stop_pos(&it->composition, charpos, -1, limit, it->string, true);
  }
}
