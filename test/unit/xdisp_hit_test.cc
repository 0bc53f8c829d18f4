// Hit-testing on the pixel frame (frame pixels to cells, the glyph under a
// point, the rectangle of the mouse glyph), the pointer, the busy pointer,
// and the tab-bar and tool-bar items under the mouse with their clicks, on
// the pixel frame and on a text terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "atimer.h"
#include "buffer.h"
#include "eval.h"
#include "face.h"
#include "keyboard.h"
#include "lread.h"
#include "numbered_lines.h"
#include "pixel_glyphs.h"
#include "split_frame_world.h"
#include "terminal.h"
#include "tty_window_world.h"

namespace {

// Evaluates just the first form in TEXT: Fread_from_string returns the object consed with the end
// position, and Fcar drops that position. The Qt asks Feval for lexical binding.
lisp_object eval_text(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

// Globals, because the hooks of the redisplay interface are plain functions with nowhere else to
// keep what they saw. SetUp empties the vectors, so a test sees just its own calls.
std::vector<lisp_object> cursors_set;
std::vector<frame *> hourglass_shows, hourglass_hides;
// Calls are kept in order, so back() is the pointer last set and an empty vector means the pointer
// was left alone.
void record_cursor(frame *, lisp_object cursor) { cursors_set.push_back(cursor); }
void record_show(frame *f) { hourglass_shows.push_back(f); }
void record_hide(frame *f) { hourglass_hides.push_back(f); }

// The left window of the pixel frame showing 80 numbered lines, taken as
// what the screen shows, with the interface recording pointer changes.
class PixelHit : public pixel_window_test {
 protected:
  void SetUp() override {
    pixel_window_test::SetUp();
    // The expected x offsets and glyph numbers count from the left edge of the text, so the
    // paragraph direction is fixed instead of being worked out from the text.
    Fset(intern("bidi-paragraph-direction"), intern("left-to-right"));
    select_numbered_lines(80);
    show_from(1);
    // The whole interface is copied before three of its hooks are replaced; TearDown then puts it
    // back with one assignment.
    saved_interface = fixed_metrics_interface;
    fixed_metrics_interface.define_frame_cursor = record_cursor;
    fixed_metrics_interface.show_hourglass = record_show;
    fixed_metrics_interface.hide_hourglass = record_hide;
    cursors_set.clear(), hourglass_shows.clear(), hourglass_hides.clear();
    saved_fine = mouse_fine_grained_tracking, saved_closest = mouse_prefer_closest_glyph;
    saved_pixelwise = window_resize_pixelwise;
    saved_track = Vtrack_mouse, saved_delay = Vhourglass_delay, saved_highlight = Vmouse_highlight;
    // The highlight record belongs to the frame and outlives a test. It is emptied and bound to F
    // here, so that no lit glyphs from elsewhere decide a result.
    hl = frame_mouse_highlight(f);
    *hl = mouse_highlight_info{};
    hl->mouse_frame = f;
  }
  void TearDown() override {
    // Runs while the recording hooks are still installed: a timer still pending or a busy pointer
    // still shown after a failed assertion is dealt with before the interface changes back.
    cancel_hourglass();
    *hl = mouse_highlight_info{};
    mouse_fine_grained_tracking = saved_fine, mouse_prefer_closest_glyph = saved_closest;
    window_resize_pixelwise = saved_pixelwise;
    Vtrack_mouse = saved_track, Vhourglass_delay = saved_delay, Vmouse_highlight = saved_highlight;
    fixed_metrics_interface = saved_interface;
    Fselect_window(saved_window, Qt);
    pixel_window_test::TearDown();
  }
  redisplay_interface saved_interface{};
  bool saved_fine = false, saved_closest = false, saved_pixelwise = false;
  lisp_object saved_track = Qnil, saved_delay = Qnil, saved_highlight = Qnil;
  mouse_highlight_info *hl = nullptr;
};

TEST_F(PixelHit, FramePixelsToCells) {
  // Cells of 8x16 from the frame's corner (after the border), in a frame
  // taken to have 100 columns and 37 lines.
  struct cell_case {
    int x, y, border;
    bool noclip;
    int col, row;
    int rx, ry;  // the rectangle's corner
  } cases[] = {
      {0, 0, 0, false, 0, 0, 0, 0},       {17, 33, 0, false, 2, 2, 16, 32},  {-1, 5, 0, false, 0, 0, -8, 0},
      {-1, 5, 0, true, -1, 0, -8, 0},     {-9, -1, 0, true, -2, -1, -16, -16}, {8000, 0, 0, false, 100, 0, 8000, 0},
      {8000, 0, 0, true, 1000, 0, 8000, 0}, {4, 4, 4, false, 0, 0, 4, 4},  {12, 19, 4, false, 1, 0, 12, 4},
      {12, 20, 4, false, 1, 1, 12, 20},
  };
  int saved_cols = f->total_cols, saved_lines = f->total_lines;
  // The clipping limit comes from these counts: x 8000 is column 8000 / 8 = 1000, which clips to
  // 100, one past the last column, and stays 1000 with noclip.
  f->total_cols = 100, f->total_lines = 37;
  for (const cell_case &c : cases) {
    f->internal_border_width = c.border;
    // No case expects 99, so a column or row that the call does not store fails the comparison.
    int col = 99, row = 99;
    mouse_rectangle r{};
    // With a border of 4, y 19 gives (19 - 4) / 16 = row 0 and y 20 gives row 1, whose corner is
    // back in frame pixels at 4 + 16 = 20. Negative positions round down: x -9 is column -2, not
    // -1.
    pixel_to_glyph_coords(f, c.x, c.y, &col, &row, &r, c.noclip);
    EXPECT_EQ(col, c.col) << c.x << "," << c.y << " border " << c.border;
    EXPECT_EQ(row, c.row) << c.x << "," << c.y << " border " << c.border;
    // The corner is compared only where the expected cell lies on the frame. At x -1 with clipping
    // the column becomes 0 but the rectangle still starts at -8: clipping changes the cell, not
    // the rectangle.
    if (c.col >= 0 && c.col < 100 && c.row >= 0) {
      EXPECT_EQ(r.x, c.rx) << c.x << "," << c.y;
      EXPECT_EQ(r.y, c.ry) << c.x << "," << c.y;
    }
    // The size is one less than the 8x16 cell in both directions, whatever the border or clipping.
    EXPECT_EQ(r.width, 7);
    EXPECT_EQ(r.height, 15);
  }
  f->internal_border_width = 0;
  f->total_cols = saved_cols, f->total_lines = saved_lines;
}

TEST_F(PixelHit, GlyphUnderAWindowPixel) {
  int hpos = -1, vpos = -1, dx = -1, dy = -1, area = -1;
  // Row 2, the fourth glyph: 8 pixels each after the left fringe.
  int left = window_box_left_offset(w, area_text);
  // The coordinates are relative to the window, hence the left offset of the text area and not its
  // frame position. Here 29 pixels into the text is glyph 3 with 5 left over, and y 39 is row 2.
  glyph *g = x_y_to_hpos_vpos(w, left + 3 * 8 + 5, 2 * 16 + 7, &hpos, &vpos, &dx, &dy, &area);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(hpos, 3);
  EXPECT_EQ(vpos, 2);
  EXPECT_EQ(dx, 5);
  EXPECT_EQ(area, int(area_text));
  EXPECT_EQ(g->position, line_start(2) + 3);
  // Past the last glyph of a row: none, the row still named.
  EXPECT_EQ(x_y_to_hpos_vpos(w, left + 300, 16, &hpos, &vpos, &dx, &dy, &area), nullptr);
  EXPECT_EQ(vpos, 1);
  // A disabled row ends the search: nothing is stored.
  vpos = hpos = -5;
  EXPECT_EQ(x_y_to_hpos_vpos(w, left, 100000, &hpos, &vpos, &dx, &dy, &area), nullptr);
  EXPECT_EQ(vpos, -5);
  // Below the last row of a matrix whose rows are all enabled: no glyph and the row count.
  glyph_matrix *m = w->current_matrix;
  // Disabled rows are stacked without gaps: y carries the bottom of the row before, so each row
  // filled in starts where its predecessor ends. Rows already enabled keep their own geometry and
  // glyphs.
  for (int i = 0, y = 0; i < m->row_count; i++) {
    glyph_row *r = matrix_row(m, i);
    if (!r->enabled) r->enabled = true, r->y = y, r->height = 16, r->area_used[area_text] = 0;
    y = r->y + r->height;
  }
  EXPECT_EQ(x_y_to_hpos_vpos(w, left, 100000, &hpos, &vpos, &dx, &dy, &area), nullptr);
  // The row count is one past the last valid index, so a caller must check the null result before
  // using vpos to fetch a row.
  EXPECT_EQ(vpos, m->row_count);
  EXPECT_EQ(hpos, 0);
}

TEST_F(PixelHit, MouseGlyphRectangles) {
  // Frame pixels this time, unlike the offset used for x_y_to_hpos_vpos, because
  // remember_mouse_glyph takes and returns frame positions. The int16_t casts below are needed
  // since braces reject narrowing a value that is not constant.
  int text_left = window_box_left(w, area_text);
  struct rect_case {
    const char *what;
    bool fine, closest, pixelwise;
    int x, y;
    mouse_rectangle want;
  } cases[] = {
      {"a text glyph", false, false, false, text_left + 10, 20, {int16_t(text_left + 8), 16, 8, 16}},
      {"fine-grained", true, false, false, text_left + 10, 20, {int16_t(text_left + 10), 20, 1, 1}},
      {"left half, closest", false, true, false, text_left + 10, 20, {int16_t(text_left + 8), 16, 4, 16}},
      {"right half, closest", false, true, false, text_left + 13, 20, {int16_t(text_left + 12), 16, 4, 16}},
      {"past the line's end", false, false, false, text_left + 8 * 7 + 20, 20,
       {int16_t(text_left + 8 * 9), 16, 8, 16}},
      {"right divider", false, false, false, 399, 100, {398, 0, 2, int16_t(600 - 3)}},
      {"bottom divider", false, false, false, 100, 598, {0, 597, 400, 3}},
  };
  // Text x 10 falls in glyph 1, pixels 8 to 15. With the closest-glyph option that glyph splits at
  // 12, so x 10 gives the half at 8 and x 13 the half at 12. Past the text the 8-pixel grid goes
  // on: 76 / 8 = 9, so the cell starts at 72. The dividers take the last 2 columns and last 3
  // lines of the 400x600 window.
  for (const rect_case &c : cases) {
    mouse_fine_grained_tracking = c.fine, mouse_prefer_closest_glyph = c.closest;
    window_resize_pixelwise = c.pixelwise;
    mouse_rectangle r{};
    remember_mouse_glyph(f, c.x, c.y, &r);
    EXPECT_EQ(r.x, c.want.x) << c.what;
    EXPECT_EQ(r.y, c.want.y) << c.what;
    EXPECT_EQ(r.width, c.want.width) << c.what;
    EXPECT_EQ(r.height, c.want.height) << c.what;
  }
  // Pixelwise resizing: every pixel is its own cell.
  mouse_fine_grained_tracking = mouse_prefer_closest_glyph = false;
  window_resize_pixelwise = true;
  mouse_rectangle r{};
  remember_mouse_glyph(f, text_left + 10, 21, &r);
  EXPECT_EQ(r.x, text_left + 10);
  EXPECT_EQ(r.y, 21);
  EXPECT_EQ(r.width, 1);
  EXPECT_EQ(r.height, 1);
  window_resize_pixelwise = false;
  // An image glyph gives the empty rectangle, so every motion is reported.
  glyph_row *row = matrix_row(w->current_matrix, 1);
  // Glyph 1 of row 1 is the one under text x 10 and y 20. Only its kind is changed, and it is set
  // back below because the row stays in use.
  row->areas[area_text][1].kind = image_glyph;
  // Starts from ones, so the zeros expected below must have been stored by the call.
  r = mouse_rectangle{1, 1, 1, 1};
  remember_mouse_glyph(f, text_left + 10, 20, &r);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.width, 0);
  EXPECT_EQ(r.height, 0);
  row->areas[area_text][1].kind = char_glyph;
  // A window without matrices yet (a frame not redisplayed since it was
  // made): the frame's character grid.
  glyph_matrix *matrix = w->current_matrix;
  // The matrix is taken away just for the one call and put back before the checks, as later steps
  // and TearDown work on the same window.
  w->current_matrix = nullptr;
  r = mouse_rectangle{};
  remember_mouse_glyph(f, text_left + 10, 21, &r);
  w->current_matrix = matrix;
  // The cell is never narrower or lower than one pixel, which also keeps the remainder taken below
  // from dividing by zero.
  EXPECT_EQ(r.width, std::max(frame_smallest_char_width(f), 1));
  EXPECT_EQ(r.height, std::max(frame_smallest_font_height(f), 1));
  EXPECT_EQ(r.x % r.width, 0);
}

TEST_F(PixelHit, PointerSymbolsAndDragging) {
  struct pointer_case {
    const char *pointer;
    const char *cursor;
  } cases[] = {{"arrow", "arrow"}, {"hand", "hand"},   {"text", "text"},         {"hdrag", "hdrag"},
               {"nhdrag", "nhdrag"}, {"vdrag", "vdrag"}, {"hourglass", "hourglass"}, {"modeline", "modeline"},
               {"banana", "arrow"}};
  // The pointer symbol wins over the cursor passed in: Qtext is the fallback in each case yet
  // shows up only when "text" is asked for. An unknown name such as "banana" gives the arrow, not
  // the fallback.
  for (const pointer_case &c : cases) {
    cursors_set.clear();
    define_frame_cursor1(f, Qtext, intern(c.pointer));
    ASSERT_EQ(cursors_set.size(), 1u) << c.pointer;
    EXPECT_TRUE(EQ(cursors_set[0], intern(c.cursor))) << c.pointer;
  }
  cursors_set.clear();
  // A nil pointer means no preference, and the cursor passed in is used as it is.
  define_frame_cursor1(f, Qhand, Qnil);
  ASSERT_EQ(cursors_set.size(), 1u);
  EXPECT_TRUE(EQ(cursors_set[0], Qhand));
  // While Lisp drags, the pointer stays whatever is decided.
  for (const char *track : {"dragging", "dropping", "drag-source"}) {
    // The hook is not called at all for these values, so whatever pointer was set before the drag
    // stays. TearDown restores the variable.
    Vtrack_mouse = intern(track);
    cursors_set.clear();
    define_frame_cursor1(f, Qtext, intern("hand"));
    EXPECT_TRUE(cursors_set.empty()) << track;
  }
}

TEST_F(PixelHit, PointerAndHelpOverWindowParts) {
  // The frame's glyph matrices are set up and the highlight record is its own.
  f->glyphs_initialized = true;
  w->window_end_valid = true;
  Fput_text_property(make_fixnum(line_start(3)), make_fixnum(line_start(3) + 2), intern("right-fringe-help"),
                     build_string("about line 3"), Qnil);
  show_from(1);
  // Two pixels right of the text area, inside the right fringe. The y of a case then picks the
  // row: 16 * 3 + 4 = 52 is row 3, which has help, and 36 is row 2, which has none.
  int right_fringe = window_box_right(w, area_text) + 2;
  struct part_case {
    const char *what;
    int x, y;
    const char *cursor;
    const char *help;  // null: none
  } cases[] = {
      {"right divider", 399, 100, "hdrag", "drag-mouse-1: resize"},
      {"left fringe", window_box_left(w, area_text) - 3, 100, "arrow", nullptr},
      {"right fringe of a row with help", right_fringe, 16 * 3 + 4, "arrow", "about line 3"},
      {"right fringe of another row", right_fringe, 16 * 2 + 4, "arrow", nullptr},
      {"scroll bar", 390, 100, "arrow", nullptr},
  };
  // The help string is deliberately not cleared between cases: the left fringe follows the
  // divider, whose help was just set, and must come out nil, so note_mouse_highlight has to reset
  // it itself.
  for (const part_case &c : cases) {
    cursors_set.clear();
    note_mouse_highlight(f, c.x, c.y);
    ASSERT_FALSE(cursors_set.empty()) << c.what;
    EXPECT_TRUE(EQ(cursors_set.back(), intern(c.cursor))) << c.what;
    if (c.help)
      EXPECT_EQ(Fequal(help_echo_string, build_string(c.help)), Qt) << c.what;
    else
      EXPECT_TRUE(NILP(help_echo_string)) << c.what;
  }
  // The frame's internal border, when it may be dragged.
  f->internal_border_width = 4;
  // The edge under the mouse is judged against the frame's native size. x 1 lies within the
  // 4-pixel border, and y 300 of 600 is far from both corners, so the answer is the left edge and
  // not a corner.
  f->native_width = 800, f->native_height = 600;
  store_frame_param(f, intern("drag-internal-border"), Qt);
  cursors_set.clear();
  note_mouse_highlight(f, 1, 300);
  ASSERT_FALSE(cursors_set.empty());
  EXPECT_TRUE(EQ(cursors_set.back(), intern("left-edge")));
  EXPECT_EQ(Fequal(help_echo_string, build_string("drag-mouse-1: resize frame")), Qt);
  store_frame_param(f, intern("drag-internal-border"), Qnil);
  f->internal_border_width = 0;
}

TEST_F(PixelHit, HourglassDelayForms) {
  struct delay_case {
    const char *form;
    double seconds;
  } cases[] = {{"2", 2}, {"0.5", 0.5}, {"-1", 1}, {"t", 1}, {"0", 1}, {"-0.5", 1}, {"\"soon\"", 1}};
  // Only a positive number, integer or float, is taken as the delay. Zero, negative numbers, t and
  // a string all fall back to 1 second.
  for (const delay_case &c : cases) {
    Vhourglass_delay = eval_text(c.form);
    struct timespec t = hourglass_delay_time();
    // Whole seconds and nanoseconds are joined before comparing, since a fraction is split between
    // them: 0.5 is 0 seconds and 500000000 nanoseconds.
    EXPECT_DOUBLE_EQ(double(t.tv_sec) + double(t.tv_nsec) / 1e9, c.seconds) << c.form;
  }
}

TEST_F(PixelHit, HourglassShownAfterItsDelayAndHiddenByCancel) {
  // Cancelled before it is due: nothing is shown, nothing hidden.
  Vhourglass_delay = make_fixnum(1000);
  // With a delay of 1000 seconds the timer cannot come due during the test, so cancelling is
  // certain to happen first.
  start_hourglass();
  EXPECT_TRUE(hourglass_pending_p());
  cancel_hourglass();
  EXPECT_FALSE(hourglass_pending_p());
  EXPECT_TRUE(hourglass_shows.empty());
  EXPECT_TRUE(hourglass_hides.empty());

  // A short delay: the timer runs at a safe point and shows the pointer once.
  Vhourglass_delay = make_float(0.01);
  start_hourglass();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The timer's work is done from do_pending_atimers, so the loop has to keep calling it; sleeping
  // alone would not show the pointer. The 30-second deadline turns a timer that never runs into a
  // failed assertion instead of a hang.
  while (!hourglass_shown_p && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    do_pending_atimers();
  }
  ASSERT_TRUE(hourglass_shown_p);
  EXPECT_FALSE(hourglass_pending_p());
  ASSERT_FALSE(hourglass_shows.empty());
  // The pointer is shown on window-system frames in general, not just on F. The test therefore
  // looks for F among them and does not expect an exact count.
  for (frame *shown : hourglass_shows) EXPECT_TRUE(FRAME_WINDOW_P(shown));
  EXPECT_NE(std::find(hourglass_shows.begin(), hourglass_shows.end(), f), hourglass_shows.end());
  // Due again while shown: not shown twice.
  size_t shows = hourglass_shows.size();
  // Calls the timer's function directly, without a timer. As the pointer is already shown, it must
  // return before reaching the hook.
  show_hourglass(nullptr);
  EXPECT_EQ(hourglass_shows.size(), shows);
  cancel_hourglass();
  EXPECT_FALSE(hourglass_shown_p);
  // One hide for each show, so no frame keeps a busy pointer. The second cancel finds nothing
  // shown and adds no hide.
  EXPECT_EQ(hourglass_hides.size(), shows);
  cancel_hourglass();
  EXPECT_EQ(hourglass_hides.size(), shows);
}

// --- Bars on the pixel frame ---

lisp_object tab_items(const std::vector<lisp_object> &captions) {
  lisp_object v = make_vector(intptr_t(captions.size() + 1) * TAB_BAR_ITEM_NSLOTS, Qnil);
  for (size_t i = 0; i < captions.size(); i++) {
    intptr_t base = intptr_t(i) * TAB_BAR_ITEM_NSLOTS;
    // Key and command names carry the item's number, which lets a test rebuild the expected (KEY
    // BINDING CLOSE) list from the number alone.
    ASET(v, base + TAB_BAR_ITEM_KEY, intern(("k" + std::to_string(i)).c_str()));
    ASET(v, base + TAB_BAR_ITEM_ENABLED_P, Qt);
    ASET(v, base + TAB_BAR_ITEM_CAPTION, captions[i]);
    ASET(v, base + TAB_BAR_ITEM_BINDING, intern(("cmd" + std::to_string(i)).c_str()));
  }
  return v;
}

class PixelBarClicks : public PixelHit {
 protected:
  void SetUp() override {
    PixelHit::SetUp();
    ensure_global_map_once();
    saved_border = Vtab_bar_border;
    Vtab_bar_border = make_fixnum(0);
    saved_dragging = tab_bar__dragging_in_progress;
  }
  void TearDown() override {
    Vtab_bar_border = saved_border;
    tab_bar__dragging_in_progress = saved_dragging;
    // -1 stands for no item pressed; 0 would not do, since it is the first item's offset.
    f->last_tab_bar_item = f->last_tool_bar_item = -1;
    // Tool-bar releases queue input events. Any left over are taken out here, or the next test
    // would count them as its own.
    while (kbd_buffer_nr_stored() > 0) {
      input_event e;
      kbd_buffer_fetch(&e);
    }
    PixelHit::TearDown();
  }
  static void ensure_global_map_once() {
    // A keymap is installed only if there is no global map yet, so running this before each test
    // changes nothing after the first time.
    eval_text("(or (current-global-map) (use-global-map (make-sparse-keymap)))");
  }
  // A one-line tab bar showing captions "ab", "cde" (its "e" carrying
  // `close-tab') and "f", laid out and taken as what the screen shows.
  void show_tab_bar() {
    f->tab_bar_lines = 1, f->tab_bar_height = 16;
    // The bar's size must be set before this call, which fits the glyph matrices to it;
    // redisplay_tab_bar below then has a row to fill.
    adjust_frame_glyphs(f);
    f->tab_bar_item_vector = tab_items({build_string("ab"), eval_text("(concat \"cd\" (propertize \"e\" 'close-tab t))"),
                                        build_string("f")});
    f->tab_bar_item_count = 3;
    f->tab_bar_rows = 1;
    redisplay_tab_bar(f);
    window *bar = XWINDOW(f->tab_bar_window);
    // Layout fills the desired matrix, while hit-testing reads the current one. The enabled rows
    // are therefore moved over, as a real screen update would do. The current string must follow
    // too, because glyph positions index into it.
    for (int i = 0; i < bar->desired_matrix->row_count; i++)
      if (matrix_row(bar->desired_matrix, i)->enabled) make_current(bar->desired_matrix, bar->current_matrix, i);
    f->current_tab_bar_string = f->desired_tab_bar_string;
  }
  // Frame pixels of the middle of character K of the tab-bar string.
  int tab_x(int k) { return FRAME_INTERNAL_BORDER_WIDTH(f) + 8 * k + 4; }
  int tab_y() { return XWINDOW(f->tab_bar_window)->pixel_top + 8; }
  // A tool bar of one row of N 8-pixel glyphs, glyph K showing item K.
  void show_tool_bar(int n) {
    // No layout is run for the tool bar. The string, its properties and the one row of glyphs are
    // built by hand, and the three have to agree: glyph K stands for character K, whose menu-item
    // property holds the offset of item K in the item vector.
    f->tool_bar_lines = 1, f->tool_bar_height = 16;
    adjust_frame_glyphs(f);
    f->tool_bar_item_vector = make_vector((n + 1) * TOOL_BAR_ITEM_NSLOTS, Qnil);
    lisp_object s = build_string(std::string(size_t(n), 'a').c_str());
    for (int k = 0; k < n; k++) {
      ASET(f->tool_bar_item_vector, k * TOOL_BAR_ITEM_NSLOTS + TOOL_BAR_ITEM_KEY,
           intern(("tool" + std::to_string(k)).c_str()));
      ASET(f->tool_bar_item_vector, k * TOOL_BAR_ITEM_NSLOTS + TOOL_BAR_ITEM_ENABLED_P, Qt);
      ASET(f->tool_bar_item_vector, k * TOOL_BAR_ITEM_NSLOTS + TOOL_BAR_ITEM_CAPTION,
           build_string(("T" + std::to_string(k)).c_str()));
    }
    for (int k = 0; k < n; k++)
      Fput_text_property(make_fixnum(k), make_fixnum(k + 1), Qmenu_item, make_fixnum(k * TOOL_BAR_ITEM_NSLOTS), s);
    f->current_tool_bar_string = s;
    f->tool_bar_item_count = n;
    window *bar = XWINDOW(f->tool_bar_window);
    glyph_row *row = matrix_row(bar->current_matrix, 0);
    row->enabled = true, row->y = 0, row->height = 16, row->ascent = 12, row->x = 0;
    row->area_used[area_text] = int16_t(n);
    for (int k = 0; k < n; k++) {
      glyph &g = row->areas[area_text][k];
      // Begins as a copy of the space glyph so that the remaining fields are valid, then position
      // and source tie it to character K of the string, where the item is looked up.
      g = space_glyph;
      g.position = k, g.source = s, g.pixel_width = 8, g.ascent = 12, g.descent = 4;
    }
    // Other rows are disabled, so a point below row 0 cannot meet glyphs left from an earlier
    // layout.
    for (int i = 1; i < bar->current_matrix->row_count; i++) matrix_row(bar->current_matrix, i)->enabled = false;
  }
  int tool_x(int k) { return FRAME_INTERNAL_BORDER_WIDTH(f) + 8 * k + 4; }
  int tool_y() { return XWINDOW(f->tool_bar_window)->pixel_top + 8; }
  lisp_object saved_border = Qnil;
  bool saved_dragging = false;
};

TEST_F(PixelBarClicks, TabBarItemUnderAPixel) {
  show_tab_bar();
  struct item_case {
    int k;  // character of the bar string
    int result, item;
    bool close;
  } cases[] = {{0, 1, 0, false}, {1, 1, 0, false}, {2, 1, 6, false}, {4, 1, 6, true}, {5, 1, 12, false},
               {40, -1, -1, false}};
  // The bar string is "abcdef": characters 0 and 1 belong to the first item, 2 to 4 to the second
  // and 5 to the third. The item returned is an offset into the vector, 0, 6 or 12, not a count of
  // tabs.
  for (const item_case &c : cases) {
    int item = -1;
    // Starts as the opposite of the expected value, so the call must store the flag itself.
    bool close = !c.close;
    EXPECT_EQ(get_tab_bar_item_kbd(f, tab_x(c.k), tab_y(), &item, &close), c.result) << c.k;
    if (c.result >= 0) {
      EXPECT_EQ(item, c.item) << c.k;
      EXPECT_EQ(close, c.close) << c.k;
    }
  }
  // The frame's last tab-bar item answers 0.
  f->last_tab_bar_item = 6;
  int item;
  bool close;
  // "d" belongs to the item at offset 6, just recorded as the last one, and gives 0; "a" belongs
  // to another item and gives 1. Both are hits, and only a negative result is a miss.
  EXPECT_EQ(get_tab_bar_item_kbd(f, tab_x(3), tab_y(), &item, &close), 0);
  EXPECT_EQ(get_tab_bar_item_kbd(f, tab_x(0), tab_y(), &item, &close), 1);
}

TEST_F(PixelBarClicks, TabBarPressAndReleaseCycle) {
  show_tab_bar();
  // The press lands on "e", the close button of the second tab. Item 6 is recorded for the whole
  // tab, but the highlight covers only the glyph pressed, 4 * 8 = 32 to 40.
  lisp_object down = handle_tab_bar_click(f, tab_x(4), tab_y(), true, 0);
  EXPECT_EQ(f->last_tab_bar_item, 6);
  // A sunken highlight over exactly the glyph pressed.
  EXPECT_TRUE(EQ(hl->window, f->tab_bar_window));
  EXPECT_EQ(hl->first_col, 4);
  EXPECT_EQ(hl->end_col, 5);
  EXPECT_EQ(hl->first_x, 32);
  EXPECT_EQ(hl->end_x, 40);
  EXPECT_EQ(hl->face_id, int(TAB_BAR_FACE_ID));
  ASSERT_TRUE(CONSP(down));
  EXPECT_TRUE(EQ(XCAR(down), Qtab_bar));
  lisp_object caption = XCAR(XCDR(down));
  EXPECT_EQ(Fequal(caption, build_string("cde")), Qt);
  EXPECT_EQ(XCDR(XCDR(down)), make_fixnum(0));
  // The copy carries (KEY BINDING CLOSE) over all of it; on "e", close is t.
  for (int pos : {0, 2})
    EXPECT_EQ(Fequal(Fget_text_property(make_fixnum(pos), Qmenu_item, caption),
                     list3(intern("k1"), intern("cmd1"), Qt)),
              Qt)
        << pos;
  // Released on "c", in the same tab but off its close button: the recorded press is cleared, and
  // CLOSE is now nil because it follows the character under the mouse, not the one pressed.
  lisp_object up = handle_tab_bar_click(f, tab_x(2), tab_y(), false, 0);
  EXPECT_EQ(f->last_tab_bar_item, -1);
  EXPECT_EQ(Fequal(Fget_text_property(make_fixnum(0), Qmenu_item, XCAR(XCDR(up))),
                   list3(intern("k1"), intern("cmd1"), Qnil)),
            Qt);
  // Off the items: (tab-bar); on a disabled item: nil, the cycle untouched.
  EXPECT_EQ(Fequal(handle_tab_bar_click(f, tab_x(60), tab_y(), true, 0), list1(Qtab_bar)), Qt);
  // With no item offset added, this slot is the first tab's.
  ASET(f->tab_bar_item_vector, TAB_BAR_ITEM_ENABLED_P, Qnil);
  EXPECT_TRUE(NILP(handle_tab_bar_click(f, tab_x(0), tab_y(), true, 0)));
  EXPECT_EQ(f->last_tab_bar_item, -1);
}

TEST_F(PixelBarClicks, TabBarMotionHighlightHelpAndPointer) {
  show_tab_bar();
  ASET(f->tab_bar_item_vector, TAB_BAR_ITEM_HELP, build_string("first tab"));
  struct motion_case {
    int x, y;  // tab-bar window pixels
    bool dragging;
    int first_col;  // -1: no highlight
    const char *help;  // null: none
    const char *pointer;
  } cases[] = {
      {12, 8, false, 1, "first tab", "arrow"}, {20, 8, false, 2, "cde", "arrow"},
      {20, 8, true, 2, "cde", "hand"},         {0, 8, false, -1, nullptr, "arrow"},
      {20, -3, false, -1, nullptr, "arrow"},
  };
  // x 12 is glyph 1 of the first tab, which has its own help; x 20 is glyph 2 of the second, which
  // has none and offers its caption. x 0 already counts as off the items, like a y above the bar.
  // The hand replaces the arrow only while a tab is dragged.
  for (const motion_case &c : cases) {
    *hl = mouse_highlight_info{};
    hl->mouse_frame = f;
    help_echo_string = Qnil;
    cursors_set.clear();
    tab_bar__dragging_in_progress = c.dragging;
    note_tab_bar_highlight(f, c.x, c.y);
    if (c.first_col < 0) {
      EXPECT_TRUE(NILP(hl->window)) << c.x;
    } else {
      EXPECT_TRUE(EQ(hl->window, f->tab_bar_window)) << c.x;
      EXPECT_EQ(hl->first_col, c.first_col) << c.x;
      EXPECT_EQ(hl->first_x, 8 * c.first_col) << c.x;
    }
    if (c.help) {
      EXPECT_EQ(Fequal(help_echo_string, build_string(c.help)), Qt) << c.x;
      EXPECT_EQ(help_echo_pos, -1);
    } else {
      EXPECT_TRUE(NILP(help_echo_string)) << c.x;
    }
    ASSERT_FALSE(cursors_set.empty()) << c.x;
    EXPECT_TRUE(EQ(cursors_set.back(), intern(c.pointer))) << c.x;
  }
  // With `mouse-highlight' nil the help is offered but nothing is lit.
  Vmouse_highlight = Qnil;
  *hl = mouse_highlight_info{};
  hl->mouse_frame = f;
  note_tab_bar_highlight(f, 20, 8);
  EXPECT_TRUE(NILP(hl->window));
  EXPECT_EQ(Fequal(help_echo_string, build_string("cde")), Qt);
}

// The tool-bar events queued, as their keys.
std::vector<lisp_object> queued_tool_bar_keys() {
  // Looks at the queue without taking anything out, so a test must fetch the events itself before
  // it counts again.
  std::vector<lisp_object> keys;
  for (int i = 0; i < kbd_buffer_nr_stored(); i++) {
    input_event *e = kbd_buffer_queued(i);
    if (e->kind == tool_bar) keys.push_back(e->arg);
  }
  return keys;
}

TEST_F(PixelBarClicks, ToolBarPressAndReleaseCycle) {
  show_tool_bar(3);
  window *bar = XWINDOW(f->tool_bar_window);
  int bx = tool_x(1), by = tool_y();
  // Converted in place, because the highlight and item lookups take tool-bar window pixels while
  // the click handlers below take frame pixels.
  frame_to_window_pixel_xy(bar, &bx, &by);
  // Motion lights item 1 raised; a press there sinks it and records it.
  note_tool_bar_highlight(f, bx, by);
  EXPECT_TRUE(EQ(hl->window, f->tool_bar_window));
  EXPECT_EQ(hl->first_col, 1);
  EXPECT_EQ(hl->face_id, int(TOOL_BAR_FACE_ID));
  EXPECT_EQ(Fequal(help_echo_string, build_string("T1")), Qt);
  glyph *g;
  int hpos, vpos, idx;
  // The motion has just lit item 1, and being on the lit item gives 0. Its neighbour 8 pixels on
  // gives 1, and a point past the glyphs -1. Offset 12 is item 1 in the item vector.
  EXPECT_EQ(get_tool_bar_item(f, bx, by, &g, &hpos, &vpos, &idx), 0);
  EXPECT_EQ(idx, 12);
  EXPECT_EQ(get_tool_bar_item(f, bx + 8, by, &g, &hpos, &vpos, &idx), 1);
  EXPECT_EQ(get_tool_bar_item(f, bx + 800, by, &g, &hpos, &vpos, &idx), -1);
  handle_tool_bar_click(f, tool_x(1), tool_y(), true, 0);
  EXPECT_EQ(f->last_tool_bar_item, 12);
  EXPECT_TRUE(queued_tool_bar_keys().empty());
  // The event is queued on release, not on press, and carries the modifiers and device of the
  // release.
  handle_tool_bar_click_with_device(f, tool_x(1), tool_y(), false, int(ctrl_modifier), intern("mouse-dev"));
  EXPECT_EQ(f->last_tool_bar_item, -1);
  ASSERT_EQ(kbd_buffer_nr_stored(), 1);
  input_event *e = kbd_buffer_queued(0);
  EXPECT_EQ(e->kind, tool_bar);
  EXPECT_TRUE(EQ(e->arg, intern("tool1")));
  EXPECT_EQ(e->modifiers, uint32_t(ctrl_modifier));
  EXPECT_TRUE(EQ(e->device, intern("mouse-dev")));
  EXPECT_TRUE(EQ(e->frame_or_window, make_lisp_frame(f)));
  input_event taken;
  // Takes the event out, so that the next check starts from an empty queue.
  kbd_buffer_fetch(&taken);

  // Highlighting on: a release over another item than the lit one queues nothing.
  handle_tool_bar_click(f, tool_x(1), tool_y(), true, 0);
  handle_tool_bar_click(f, tool_x(2), tool_y(), false, 0);
  EXPECT_TRUE(queued_tool_bar_keys().empty());
  // Highlighting off: the release goes to the item pressed.
  Vmouse_highlight = Qnil;
  // Clears the press and the highlight of the step before, so the key queued below can come only
  // from the new press on item 0.
  f->last_tool_bar_item = -1;
  *hl = mouse_highlight_info{};
  hl->mouse_frame = f;
  handle_tool_bar_click(f, tool_x(0), tool_y(), true, 0);
  EXPECT_EQ(f->last_tool_bar_item, 0);
  handle_tool_bar_click(f, tool_x(2), tool_y(), false, 0);
  std::vector<lisp_object> keys = queued_tool_bar_keys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_TRUE(EQ(keys[0], intern("tool0")));
  // A disabled item is not clicked.
  kbd_buffer_fetch(&taken);
  ASET(f->tool_bar_item_vector, 2 * TOOL_BAR_ITEM_NSLOTS + TOOL_BAR_ITEM_ENABLED_P, Qnil);
  handle_tool_bar_click(f, tool_x(2), tool_y(), true, 0);
  EXPECT_EQ(f->last_tool_bar_item, -1);
}

// --- The text-terminal tab bar ---

class TtyTabBar : public tty_window_test {
 protected:
  void SetUp() override {
    tty_window_test::SetUp();
    // One menu-bar line puts the tab bar on screen row 1, which the click and help tests rely on.
    // The matrices are adjusted after the change, to the new layout.
    Fmodify_frame_parameters(make_lisp_frame(f), list2(Fcons(intern("menu-bar-lines"), make_fixnum(1)),
                                                       Fcons(intern("tab-bar-lines"), make_fixnum(1))));
    adjust_frame_glyphs(f);
    // Captions of 2 and 3 characters, the second's last one a close button.
    f->tab_bar_item_vector =
        tab_items({build_string("ab"), lisp("(concat \"cd\" (propertize \"x\" 'close-tab t))")});
    f->tab_bar_item_count = 2;
  }
  void TearDown() override {
    f->last_tab_bar_item = -1;
    tty_window_test::TearDown();
  }
};

TEST_F(TtyTabBar, ColumnsAgainstCaptions) {
  struct column_case {
    int col, item;  // -1: none
    bool close;
  } cases[] = {{0, 0, false}, {1, 0, false}, {2, 1, false}, {3, 1, false}, {4, 1, true}, {5, -1, false}};
  // Each character takes one column: "ab" fills 0 and 1, "cdx" fills 2 to 4, and column 5 is past
  // the end. Unlike the pixel lookup, the item is a plain index, 0 or 1, and the caption is the
  // vector's own string, not a copy.
  for (const column_case &c : cases) {
    int item = -7;
    bool close = false;
    lisp_object caption = tty_get_tab_bar_item(f, c.col, &item, &close);
    if (c.item < 0) {
      EXPECT_TRUE(NILP(caption)) << c.col;
      continue;
    }
    EXPECT_TRUE(EQ(caption, AREF(f->tab_bar_item_vector, c.item * TAB_BAR_ITEM_NSLOTS + TAB_BAR_ITEM_CAPTION)))
        << c.col;
    EXPECT_EQ(item, c.item) << c.col;
    EXPECT_EQ(close, c.close) << c.col;
  }
  // A nil caption ends the items.
  ASET(f->tab_bar_item_vector, TAB_BAR_ITEM_CAPTION, Qnil);
  int item;
  bool close;
  EXPECT_TRUE(NILP(tty_get_tab_bar_item(f, 3, &item, &close)));
}

TEST_F(TtyTabBar, ClickResults) {
  // Row 1 is the tab bar (after one menu-bar line).
  struct click_case {
    int col, row;
    bool down;
    const char *caption;  // of the result (tab-bar CAPTION . 0); null: nil
    int last;             // the frame's last tab-bar item afterwards
  } cases[] = {
      {1, 1, true, "ab", 0},   {1, 1, false, "ab", -1}, {3, 1, true, "cdx", 1}, {4, 1, false, "cdx", -1},
      {1, 0, true, nullptr, -1}, {1, 2, true, nullptr, -1}, {9, 1, true, nullptr, -1},
  };
  // The order of the cases matters, as they share the frame's last item: each press is followed by
  // the release that sets it back to -1, and the misses at the end leave it so. A miss here gives
  // nil, where the pixel bar answers (tab-bar).
  for (const click_case &c : cases) {
    lisp_object r = tty_handle_tab_bar_click(f, c.col, c.row, c.down);
    EXPECT_EQ(f->last_tab_bar_item, c.last) << c.col << "," << c.row;
    if (!c.caption) {
      EXPECT_TRUE(NILP(r)) << c.col << "," << c.row;
      continue;
    }
    ASSERT_TRUE(CONSP(r) && CONSP(XCDR(r))) << c.col;
    EXPECT_TRUE(EQ(XCAR(r), Qtab_bar));
    EXPECT_EQ(Fequal(XCAR(XCDR(r)), build_string(c.caption)), Qt) << c.col;
    EXPECT_EQ(XCDR(XCDR(r)), make_fixnum(0));
    {
      lisp_object prop = Fget_text_property(make_fixnum(0), Qmenu_item, XCAR(XCDR(r)));
      int item = c.col < 2 ? 0 : 1;
      // CLOSE is t only for column 4, the "x" with the close-tab property, although the property
      // is read from the caption's first character: the result marks the whole copy.
      lisp_object want = list3(intern(("k" + std::to_string(item)).c_str()),
                               intern(("cmd" + std::to_string(item)).c_str()), c.col == 4 ? Qt : Qnil);
      EXPECT_EQ(Fequal(prop, want), Qt) << c.col;
    }
  }
  // A disabled item: nil, nothing recorded.
  ASET(f->tab_bar_item_vector, TAB_BAR_ITEM_NSLOTS + TAB_BAR_ITEM_ENABLED_P, Qnil);
  EXPECT_TRUE(NILP(tty_handle_tab_bar_click(f, 2, 1, true)));
  EXPECT_EQ(f->last_tab_bar_item, -1);
}

TEST_F(TtyTabBar, HelpOverTheTabBar) {
  ASET(f->tab_bar_item_vector, TAB_BAR_ITEM_NSLOTS + TAB_BAR_ITEM_HELP, build_string("second"));
  struct help_case {
    int col, row;
    const char *help;  // null: none
  } cases[] = {{0, 1, "ab"}, {3, 1, "second"}, {7, 1, nullptr}, {0, 0, nullptr}};
  for (const help_case &c : cases) {
    // Help left by the previous case is cleared, so a nil afterwards shows that this call offered
    // none. An item without help of its own offers its caption, as column 0 does with "ab".
    help_echo_string = Qnil;
    tty_note_tab_bar_help(f, c.col, c.row);
    if (c.help)
      EXPECT_EQ(Fequal(help_echo_string, build_string(c.help)), Qt) << c.col;
    else
      EXPECT_TRUE(NILP(help_echo_string)) << c.col;
  }
}

}  // namespace
