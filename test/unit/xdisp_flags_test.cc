// The marks changes leave for redisplay: cause codes, object flags, the
// record of what a window showed, and the overlay-arrow record.
#include <gtest/gtest.h>

#include "alloc.h"
#include "buffer.h"
#include "data.h"
#include "editfns.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "composite.h"
#include "dispnew.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"
#include "window.h"
#include "xdisp.h"

namespace {

class ChangeFlags : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    windows_or_buffers_changed = update_mode_lines = 0;
  }
  static lisp_object fresh_buffer(const char *name) { return Fget_buffer_create(build_string(name), Qnil); }
};

TEST_F(ChangeFlags, BufferRedisplayByWindowsShowingIt) {
  lisp_object root = XFRAME(selected_frame)->root_window;
  lisp_object shown = XWINDOW(selected_window)->contents;
  lisp_object alone = fresh_buffer("flags-alone");
  // Shown in no window: nothing at all.
  bset_redisplay(XBUFFER(alone));
  EXPECT_EQ(windows_or_buffers_changed, 0);
  EXPECT_FALSE(XBUFFER(alone)->text->redisplay);
  // Shown only in the selected window: the text flag, no cause code.
  XBUFFER(shown)->text->redisplay = false;
  bset_redisplay(XBUFFER(shown));
  EXPECT_EQ(windows_or_buffers_changed, 0);
  EXPECT_TRUE(XBUFFER(shown)->text->redisplay);
  // Shown in two windows: other windows must be looked at.
  split_leaf(root, 2, true);
  bset_redisplay(XBUFFER(shown));
  EXPECT_EQ(windows_or_buffers_changed, 2);
  // A code already set is never lowered.
  windows_or_buffers_changed = 29;
  bset_redisplay(XBUFFER(shown));
  redisplay_other_windows();
  EXPECT_EQ(windows_or_buffers_changed, 29);
  update_mode_lines = 10;
  bset_update_mode_line(XBUFFER(shown));
  EXPECT_EQ(update_mode_lines, 10);
  // propagate_buffer_redisplay flags each window of a flagged text.
  for (lisp_object ws = window_list(); CONSP(ws); ws = XCDR(ws)) XWINDOW(XCAR(ws))->needs_redisplay = false;
  propagate_buffer_redisplay();
  for (lisp_object ws = window_list(); CONSP(ws); ws = XCDR(ws))
    EXPECT_EQ(XWINDOW(XCAR(ws))->needs_redisplay, EQ(XWINDOW(XCAR(ws))->contents, shown));
}

TEST_F(ChangeFlags, WindowAndFrameSetters) {
  wset_redisplay(XWINDOW(selected_window));
  EXPECT_EQ(windows_or_buffers_changed, 0);  // the selected window is always looked at
  EXPECT_TRUE(XWINDOW(selected_window)->needs_redisplay);
  wset_update_mode_line(XWINDOW(XFRAME(selected_frame)->minibuffer_window));
  EXPECT_EQ(windows_or_buffers_changed, 2);
  EXPECT_TRUE(XWINDOW(XFRAME(selected_frame)->minibuffer_window)->mode_line_stale);
  windows_or_buffers_changed = 0;
  fset_redisplay(XFRAME(selected_frame));
  EXPECT_EQ(windows_or_buffers_changed, 2);
  EXPECT_EQ(repr(Fset_buffer_redisplay(Qnil, Qnil, Qnil, Qnil)), "nil");
  EXPECT_TRUE(current_buffer->prevent_redisplay_optimizations);
  EXPECT_EQ(update_mode_lines, 2);
}

TEST_F(ChangeFlags, AccurateMarking) {
  window *w = XWINDOW(selected_window);
  buffer *b = XBUFFER(w->contents);
  set_buffer_internal_1(b);
  insert_string("0123456789");
  temp_set_point(b, 4);
  Fset_marker(BVAR(b, mark), make_fixnum(8), w->contents);
  // Each row: mark-active, and the last mark recorded.
  struct row {
    lisp_object active;
    int64_t last_mark;
  } rows[] = {{Qnil, -1}, {Qt, 8}};
  for (const row &r : rows) {
    BVAR(b, mark_active) = r.active;
    b->clip_changed = b->text->redisplay = true;
    mark_window_display_accurate(selected_window, true);
    EXPECT_EQ(w->last_mark, r.last_mark);
    EXPECT_EQ(w->last_point, 4);
    EXPECT_EQ(w->last_modified, b->text->modiff);
    EXPECT_FALSE(b->clip_changed || b->text->redisplay || w->needs_redisplay);
    EXPECT_TRUE(w->window_end_valid);
    EXPECT_EQ(b->text->beg_unchanged, b->text->gpt - 1);
    EXPECT_EQ(b->text->end_unchanged, b->text->z - b->text->gpt);
    // The frame's flag and the codes are reset by redisplay itself, after the marking.
    XFRAME(w->frame)->redisplay = false;
    windows_or_buffers_changed = update_mode_lines = 0;
    EXPECT_TRUE(needs_no_redisplay(w));
  }
  temp_set_point(b, 5);
  EXPECT_FALSE(needs_no_redisplay(w));  // point moved since
  mark_window_display_accurate(selected_window, false);
  EXPECT_EQ(w->last_modified, 0);
  EXPECT_TRUE(w->needs_redisplay);
  EXPECT_TRUE(window_outdated(w));
  del_range(BEG, Z);
  BVAR(b, mark_active) = Qnil;
}

TEST_F(ChangeFlags, FrozenWindows) {
  frame *f = XFRAME(selected_frame);
  split_leaf(f->root_window, 2, false);
  lisp_object other = XWINDOW(XWINDOW(f->root_window)->contents)->next_sibling;
  EXPECT_FALSE(window_frozen_p(XWINDOW(other)));
  f->windows_frozen = true;
  EXPECT_TRUE(window_frozen_p(XWINDOW(other)));
  EXPECT_FALSE(window_frozen_p(XWINDOW(selected_window)));
  EXPECT_FALSE(window_frozen_p(XWINDOW(f->minibuffer_window)));
  f->windows_frozen = false;
}

TEST_F(ChangeFlags, OverlayArrowRecord) {
  lisp_object var = intern("overlay-arrow-position");
  lisp_object b = fresh_buffer("flags-arrow");
  set_buffer_internal_1(XBUFFER(b));
  insert_string("line one\nline two\n");
  lisp_object m = Fmake_marker();
  Fset_marker(m, make_fixnum(10), b);
  Fset(var, m);
  EXPECT_TRUE(overlay_arrow_in_current_buffer_p());
  EXPECT_EQ(repr(overlay_arrow_string_or_property(var)), "\"=>\"");
  update_overlay_arrows(-1);
  EXPECT_TRUE(overlay_arrows_changed_p(false));
  update_overlay_arrows(1);
  EXPECT_EQ(repr(Fget(var, intern("last-arrow-position"))), "10");
  EXPECT_FALSE(overlay_arrows_changed_p(true));
  Fset_marker(m, make_fixnum(1), b);
  EXPECT_TRUE(overlay_arrows_changed_p(false));
  update_overlay_arrows(1);
  Fput(var, intern("overlay-arrow-string"), build_string("->"));
  EXPECT_TRUE(overlay_arrows_changed_p(false));  // another string object
  update_overlay_arrows(0);
  EXPECT_EQ(repr(Fget(var, intern("last-arrow-string"))), "t");
  Fput(var, intern("overlay-arrow-string"), Qnil);
  Fset(var, Qnil);
  Fput(var, intern("last-arrow-position"), Qnil);
  set_buffer_internal_1(XBUFFER(XWINDOW(selected_window)->contents));
  Fkill_buffer(b);
}

}  // namespace

// The watchdog charges one window at a time and gives up on it past the limit.
class Watchdog : public ChangeFlags {
 protected:
  void TearDown() override {
    max_redisplay_ticks = 0;
    redisplaying_p = false;
    update_redisplay_ticks(0, nullptr);
    ChangeFlags::TearDown();
  }
  // Charge TICKS to W (none: NULL); the error's printed form, or "nil".
  static std::string charge(int ticks, window *w) {
    return repr(error_from([&] { update_redisplay_ticks(ticks, w); }));
  }
};

TEST_F(Watchdog, LimitWindowsAndResets) {
  window *w = XWINDOW(selected_window);
  window *mini = XWINDOW(minibuf_window);
  lisp_object name = BVAR(XBUFFER(w->contents), name);
  std::string refusal = "(error \"Window showing buffer " + std::string(SSDATA(name)) + " takes too long to redisplay\")";

  // No limit: any amount of work is allowed.
  update_redisplay_ticks(0, w);
  EXPECT_EQ(charge(1000000, w), "nil");

  max_redisplay_ticks = 100;
  EXPECT_EQ(charge(0, w), refusal);  // the same window keeps its count
  update_redisplay_ticks(0, nullptr);
  update_redisplay_ticks(0, w);
  EXPECT_EQ(charge(100, w), "nil");  // at the limit, not past it
  adjust_frame_glyphs(XFRAME(w->frame));
  ASSERT_NE(w->desired_matrix, nullptr);
  w->desired_matrix->no_row_scrolling = false;
  EXPECT_EQ(charge(1, w), refusal);
  EXPECT_EQ(windows_or_buffers_changed, 177);
  EXPECT_TRUE(w->desired_matrix->no_row_scrolling);  // the abandoned window is redrawn, not scrolled

  // Starting the same window again keeps its count; another window starts at 0.
  EXPECT_EQ(charge(0, w), refusal);
  split_leaf(XFRAME(selected_frame)->root_window, 2, true);
  window *other = XWINDOW(w->next_sibling);
  update_redisplay_ticks(0, other);
  EXPECT_EQ(charge(100, other), "nil");

  // The mini-window is never abandoned.
  update_redisplay_ticks(0, mini);
  EXPECT_EQ(charge(1000, mini), "nil");

  // Scanners charge no window: only while redisplaying or working for one.
  update_redisplay_ticks(0, nullptr);
  EXPECT_EQ(charge(1000, nullptr), "nil");
  redisplaying_p = true;
  EXPECT_EQ(charge(60, nullptr), "nil");
  // The command loop's reset clears a count charged to no window.
  update_redisplay_ticks(0, nullptr);
  EXPECT_EQ(charge(60, nullptr), "nil");
  EXPECT_NE(charge(60, nullptr), "nil");
}

// An interactive start lays out the root and mini-window from the frame's size.
TEST_F(ChangeFlags, StartUpWindowGeometry) {
  window *m = XWINDOW(minibuf_window);
  frame *f = XFRAME(m->frame);
  window *r = XWINDOW(f->root_window);
  window saved_r = *r, saved_m = *m;
  frame saved_f = *f;
  bool saved_batch = noninteractive;
  struct row {
    int menu, tab, tool;
    const char *tool_at;
    int root_top, root_lines;
  } rows[] = {
      {0, 0, 0, "top", 0, 24},
      {1, 0, 0, "top", 1, 23},
      {1, 1, 2, "top", 4, 20},
      {0, 0, 2, "bottom", 0, 22},  // below the windows: not above the root, still not in it
  };
  for (const row &c : rows) {
    SCOPED_TRACE(c.menu * 100 + c.tab * 10 + c.tool);
    f->text_cols = 80;
    f->total_lines = 25;
    f->line_height = 16;
    f->column_width = 8;
    f->menu_bar_lines = c.menu;
    f->tab_bar_lines = c.tab;
    f->tool_bar_lines = c.tool;
    f->tool_bar_position = intern(c.tool_at);
    noninteractive = false;
    init_xdisp();
    noninteractive = saved_batch;
    EXPECT_EQ(r->top_line, c.root_top);
    EXPECT_EQ(r->pixel_top, c.root_top * 16);
    EXPECT_EQ(r->total_lines, c.root_lines);
    EXPECT_EQ(r->pixel_height, c.root_lines * 16);
    EXPECT_EQ(r->total_cols, 80);
    EXPECT_EQ(r->pixel_width, 640);
    EXPECT_EQ(m->top_line, 24);
    EXPECT_EQ(m->pixel_top, 24 * 16);
    EXPECT_EQ(m->total_lines, 1);
    EXPECT_EQ(m->pixel_height, 16);
    EXPECT_EQ(m->total_cols, 80);
  }
  // Batch runs leave the windows alone.
  r->top_line = 7;
  noninteractive = true;
  init_xdisp();
  noninteractive = saved_batch;
  EXPECT_EQ(r->top_line, 7);
  *r = saved_r;
  *m = saved_m;
  *f = saved_f;
}

// What accurate marking records in the current matrix, and what it makes of
// the recorded end row.
TEST_F(ChangeFlags, AccurateMarkingRecordsTheMatrix) {
  window *w = XWINDOW(selected_window);
  buffer *b = XBUFFER(w->contents);
  set_buffer_internal_1(b);
  insert_string("line one\nline two\nline three\n");
  adjust_frame_glyphs(XFRAME(w->frame));
  glyph_matrix *m = w->current_matrix;
  ASSERT_NE(m, nullptr);
  ASSERT_GT(m->row_count, 3);
  Fnarrow_to_region(make_fixnum(3), make_fixnum(12));
  mark_window_display_accurate_1(w, true);
  EXPECT_EQ(m->shown_buffer, b);
  EXPECT_EQ(m->shown_begv, 3);
  EXPECT_EQ(m->shown_zv, 12);
  Fwiden();

  // The end row counts when blank, the first row, or showing text.
  struct row {
    int vpos;
    bool enabled, shows_text, valid;
  } rows[] = {
      {2, false, false, true}, {0, true, false, true}, {2, true, true, true},
      {2, true, false, false}, {m->row_count, false, false, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.vpos);
    if (r.vpos < m->row_count) {
      matrix_row(m, r.vpos)->enabled = r.enabled;
      matrix_row(m, r.vpos)->shows_text = r.shows_text;
    }
    w->window_end_vpos = r.vpos;
    w->window_end_valid = false;
    mark_window_display_accurate_1(w, true);
    EXPECT_EQ(w->window_end_valid, r.valid);
  }
  clear_glyph_matrix(m);

  // The window end from a row: distances from the end of the text.
  glyph_row *last = matrix_row(m, 2);
  last->max_pos = {19, 19};
  adjust_window_ends(w, last, true);
  EXPECT_EQ(w->window_end_pos, Z - 19);
  EXPECT_EQ(w->window_end_bytepos, Z_BYTE - 19);
  EXPECT_EQ(w->window_end_vpos, 2);
  del_range(BEG, Z);
}

// A point that moves into, out of or within a composition asks for a full
// redisplay; other motion and an unchanged restriction do not.
TEST_F(ChangeFlags, ClipChangesOverCompositions) {
  window *w = XWINDOW(selected_window);
  buffer *b = XBUFFER(w->contents);
  set_buffer_internal_1(b);
  insert_string("abcdefghijklmnop");
  compose_text(5, 9, Qnil, Qnil, Qnil);  // covers 5..8
  adjust_frame_glyphs(XFRAME(w->frame));
  glyph_matrix *m = w->current_matrix;
  ASSERT_NE(m, nullptr);
  struct row {
    int64_t last, point;
    bool shown;  // the matrix records this buffer
    bool clip_changed;
  } rows[] = {
      {2, 3, true, false},   // plain motion outside
      {2, 6, true, true},    // into the composition
      {6, 7, true, false},   // within it
      {6, 9, true, true},    // out of it, to its end
      {6, 5, true, true},    // out of it, to its start
      {2, 2, false, false},  // another buffer shown, point outside
      {2, 6, false, true},   // another buffer shown, point inside
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.last << "->" << r.point << (r.shown ? "" : " other"));
    mark_window_display_accurate_1(w, true);
    m->shown_buffer = r.shown ? b : nullptr;
    w->last_point = r.last;
    temp_set_point(b, r.point);
    b->clip_changed = false;
    reconsider_clip_changes(w);
    EXPECT_EQ(b->clip_changed, r.clip_changed);
  }
  // A set flag is cleared when the matrix shows the same restriction.
  mark_window_display_accurate_1(w, true);
  temp_set_point(b, 2);
  w->last_point = 2;
  b->clip_changed = true;
  reconsider_clip_changes(w);
  EXPECT_FALSE(b->clip_changed);
  b->clip_changed = true;
  m->shown_zv = 10;
  reconsider_clip_changes(w);
  EXPECT_TRUE(b->clip_changed);
  b->clip_changed = false;
  del_range(BEG, Z);
}

// The built-in ellipsis and the scratch row are set up in batch runs too.
TEST_F(ChangeFlags, StartUpEllipsisAndScratchRowInBatch) {
  bool saved = noninteractive;
  noninteractive = true;
  for (lisp_object &code : default_invis_vector) code = Qnil;
  scratch_glyph_row.areas[area_text] = scratch_glyph_row.areas[area_text + 1] = nullptr;
  init_xdisp();
  noninteractive = saved;
  for (lisp_object code : default_invis_vector) EXPECT_EQ(code, make_fixnum('.'));
  ASSERT_NE(scratch_glyph_row.areas[area_text], nullptr);
  EXPECT_EQ(row_area_capacity(&scratch_glyph_row, area_text), 100);
}
