// Text cursors and pointer shapes on an X frame of the private server: the
// hollow box, bar and horizontal bar cursors read back as pixels of the
// frame's window, the cursor in the fringe at the end of a full row, the
// clip to a row, and pointer shapes and hiding seen through the server's
// current cursor and an xtrace log of the requests.
#include "image_fixture.h"

#include <X11/extensions/Xfixes.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "dispnew.h"
#include "fringe.h"
#include "window.h"
#include "xdisp.h"
#include "xterm.h"
#include "xvfb_server.h"

namespace {

constexpr unsigned long red = 0xff0000, white = 0xffffff, black = 0;
constexpr int frame_w = 160, frame_h = 96;

// What the recording slots saw.
int fringe_calls, fringe_cursor_calls, glyph_string_calls;
int fringe_last_x;
void record_fringe(window *, glyph_row *, draw_fringe_bitmap_params *p) {
  fringe_calls++;
  fringe_cursor_calls += p->cursor_p;
  fringe_last_x = p->x;
}
void record_glyph_string(glyph_string *) { glyph_string_calls++; }

class XCursors : public ImageFrameTest {
 protected:
  void SetUp() override {
    ImageFrameTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    load_shipped_lisp({"windows"});  // the new size resizes the windows
    out = FRAME_X_OUTPUT(f);
    dpy = dpyinfo->display;
    f->left_fringe_width = f->right_fringe_width = 8;
    XResizeWindow(dpy, out->window_desc, frame_w, frame_h);
    XMapWindow(dpy, out->window_desc);
    XSync(dpy, False);
    change_frame_size(f, frame_w, frame_h, false, false, false);
    adjust_frame_glyphs(f);
    w = XWINDOW(f->root_window);
    ASSERT_NE(w->current_matrix, nullptr);
    out->cursor_pixel = red;
    saved_rif = x_redisplay_interface;
    x_redisplay_interface.draw_fringe_bitmap = record_fringe;
    x_redisplay_interface.draw_glyph_string = record_glyph_string;
    fringe_calls = fringe_cursor_calls = glyph_string_calls = 0;
  }
  void TearDown() override {
    if (f) x_redisplay_interface = saved_rif;
    ImageFrameTest::TearDown();
  }

  // Row VPOS of the current matrix holding glyphs of WIDTHS (a negative
  // width: a right-to-left glyph), 16 pixels high at y 16 * VPOS.
  glyph_row *fill_row(int vpos, std::initializer_list<int> widths) {
    glyph_row *row = matrix_row(w->current_matrix, vpos);
    clear_glyph_row(row);
    row->enabled = true;
    row->y = 16 * vpos;
    row->height = row->visible_height = row->physical_height = 16;
    row->ascent = row->physical_ascent = 12;
    int n = 0;
    for (int wd : widths) {
      glyph *g = row->areas[area_text] + n++;
      *g = space_glyph;
      g->kind = char_glyph;
      g->code.ch = 'x';
      g->pixel_width = int16_t(wd < 0 ? -wd : wd);
      g->ascent = 12, g->descent = 4;
      g->face_id = DEFAULT_FACE_ID;
      g->bidi_level = wd < 0 ? 1 : 0;
    }
    row->area_used[area_text] = int16_t(n);
    return row;
  }
  // Put W's cursor on glyph HPOS of ROW and draw it as KIND of WIDTH.
  // X, when given, is the cursor's x in the text area.
  void draw(glyph_row *row, int hpos, int kind, int width = 2, int x = INT_MIN) {
    if (x == INT_MIN) {
      x = 0;
      for (int i = 0; i < hpos && i < row->area_used[area_text]; i++) x += row->areas[area_text][i].pixel_width;
    }
    w->phys_cursor = {x, row->y, hpos, int(row - w->current_matrix->row_array)};
    w->phys_cursor_ascent = row->ascent, w->phys_cursor_height = row->height;
    XClearWindow(dpy, out->window_desc);
    x_draw_window_cursor(w, row, x, row->y, kind, width, true, true);
    XSync(dpy, False);
  }
  // The window's pixels from text-area x X0, window y Y0, W x H, as rows of
  // '#' (the cursor colour), 'o' (black) and '.' (anything else).
  std::vector<std::string> picture(int x0, int y0, int width, int height) {
    int left = window_box_left(w, area_text), top = window_frame_top_edge(w);
    XImage *img = XGetImage(dpy, out->window_desc, left + x0, top + y0, unsigned(width), unsigned(height), AllPlanes,
                            ZPixmap);
    std::vector<std::string> rows;
    if (!img) return rows;
    for (int y = 0; y < height; y++) {
      std::string line;
      for (int x = 0; x < width; x++) {
        unsigned long px = XGetPixel(img, x, y) & 0xffffff;
        line += px == out->cursor_pixel ? '#' : px == black ? 'o' : '.';
      }
      rows.push_back(line);
    }
    XDestroyImage(img);
    return rows;
  }
  // Whether the window shows nothing but white.
  bool blank() {
    XImage *img = XGetImage(dpy, out->window_desc, 0, 0, frame_w, frame_h, AllPlanes, ZPixmap);
    if (!img) return false;
    bool all = true;
    for (int y = 0; y < frame_h && all; y++)
      for (int x = 0; x < frame_w && all; x++) all = (XGetPixel(img, x, y) & 0xffffff) == white;
    XDestroyImage(img);
    return all;
  }
  static std::vector<std::string> repeat(const std::string &line, int n) { return std::vector<std::string>(size_t(n), line); }

  x_frame_output *out = nullptr;
  Display *dpy = nullptr;
  window *w = nullptr;
  redisplay_interface saved_rif{};
};

TEST_F(XCursors, TheInterfaceDrawsCursorsAndPointers) {
  EXPECT_EQ(saved_rif.draw_window_cursor, x_draw_window_cursor);
  EXPECT_EQ(saved_rif.define_frame_cursor, x_define_frame_cursor);
  EXPECT_EQ(reinterpret_cast<void *>(dpyinfo->terminal_->toggle_invisible_pointer_hook),
            reinterpret_cast<void *>(XTtoggle_invisible_pointer));
}

TEST_F(XCursors, BarsAreCappedAtTheGlyphAndHugRightToLeftGlyphs) {
  f->cursor_width = 3;
  struct {
    const char *what;
    std::initializer_list<int> widths;
    int hpos, width;
    std::string line;  // text-area x 0-31, the same on all 16 rows
    int cursor_width;
  } cases[] = {
      {"width 2 on a glyph of 8", {8, 8, 8}, 1, 2, "........##......................", 2},
      {"width 2 on a glyph of 1", {8, 8, 1, 8}, 2, 2, "................#...............", 1},
      {"width 2 on a right-to-left glyph of 8", {8, -8, 8}, 1, 2, "..............##................", 2},
      {"the frame's width when negative", {8, 8, 8}, 1, -1, "........###.....................", 3},
      {"width 20 on a glyph of 8", {8, 8, 8}, 1, 20, "........########................", 8},
  };
  for (auto &c : cases) {
    glyph_row *row = fill_row(0, c.widths);
    draw(row, c.hpos, bar_cursor, c.width);
    EXPECT_EQ(picture(0, 0, 32, 16), repeat(c.line, 16)) << c.what;
    EXPECT_EQ(picture(0, 16, 32, 2), repeat(std::string(32, '.'), 2)) << c.what << ": below the row";
    EXPECT_EQ(w->phys_cursor_width, c.cursor_width) << c.what;
    EXPECT_EQ(w->phys_cursor_type, bar_cursor) << c.what;
    EXPECT_TRUE(w->cursor_drawn) << c.what;
    EXPECT_EQ(glyph_string_calls, 0) << c.what;
  }
}

TEST_F(XCursors, AnImageTakesABoxAndAReservedGlyphNoBar) {
  lisp_object s = spec(Qxbm, {QCdata, bits(64, {0, 9, 18}), intern(":width"), make_fixnum(8), intern(":height"),
                              make_fixnum(8)});
  int64_t id = lookup_image(f, s, DEFAULT_FACE_ID);
  ASSERT_NE(image_from_id(f, id), nullptr);
  for (int kind : {bar_cursor, hbar_cursor}) {
    glyph_row *row = fill_row(0, {8, 8});
    row->areas[area_text][0].kind = image_glyph;
    row->areas[area_text][0].code.img_id = int32_t(id);
    glyph_string_calls = 0;
    draw(row, 0, kind);
    EXPECT_GT(glyph_string_calls, 0) << "the image is drawn in the cursor's colours, kind " << kind;
    EXPECT_EQ(picture(0, 0, 16, 16), repeat("................", 16)) << "no bar, kind " << kind;

    row = fill_row(0, {8, 8});
    row->areas[area_text][0].kind = 5;
    glyph_string_calls = 0;
    draw(row, 0, kind);
    EXPECT_EQ(glyph_string_calls, 0) << kind;
    EXPECT_TRUE(blank()) << kind;
  }
}

TEST_F(XCursors, HorizontalBarsSitOnTheRowsBottom) {
  struct {
    const char *what;
    std::initializer_list<int> widths;
    int hpos, width, rows;  // RLINE on the last ROWS rows
    std::string line;
  } cases[] = {
      {"3 high", {8, 8, 8}, 1, 3, 3, "........#######................."},
      {"negative: the row's height", {8, 8, 8}, 1, -1, 16, "........#######................."},
      {"higher than the row", {8, 8, 8}, 1, 40, 16, "........#######................."},
      {"right to left", {8, -8, 8}, 1, 2, 2, ".........#######................"},
  };
  for (auto &c : cases) {
    glyph_row *row = fill_row(0, c.widths);
    draw(row, c.hpos, hbar_cursor, c.width);
    std::vector<std::string> want = repeat(std::string(32, '.'), 16 - c.rows);
    for (int i = 0; i < c.rows; i++) want.push_back(c.line);
    EXPECT_EQ(picture(0, 0, 32, 16), want) << c.what;
    EXPECT_EQ(w->phys_cursor_width, 8) << c.what;
  }
}

TEST_F(XCursors, ABarOnTheCursorColoursBackgroundTakesTheForeground) {
  face *fc = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  ASSERT_NE(fc, nullptr);
  ASSERT_EQ(fc->background & 0xffffff, white);
  ASSERT_EQ(fc->foreground & 0xffffff, black);
  out->cursor_pixel = fc->background;
  glyph_row *row = fill_row(0, {8, 8});
  draw(row, 0, bar_cursor, 2);
  out->cursor_pixel = red;  // the picture's '#'
  EXPECT_EQ(picture(0, 0, 16, 16), repeat("oo..............", 16));
}

TEST_F(XCursors, AHollowBoxOutlinesTheGlyph) {
  struct {
    const char *what;
    std::initializer_list<int> widths;
    int hpos;
    std::string edge, side;  // top and bottom rows; the rows between
  } cases[] = {
      {"left to right", {8, 8, 8}, 1, "........########........", "........#......#........"},
      {"right to left: one pixel narrower, at the right edge", {8, -8, 8}, 1, ".........#######........",
       ".........#.....#........"},
      {"the first glyph", {8, 8}, 0, "########................", "#......#................"},
  };
  for (auto &c : cases) {
    glyph_row *row = fill_row(0, c.widths);
    draw(row, c.hpos, hollow_box_cursor);
    std::vector<std::string> want{c.edge};
    for (int i = 0; i < 14; i++) want.push_back(c.side);
    want.push_back(c.edge);
    EXPECT_EQ(picture(0, 0, 24, 16), want) << c.what;
    EXPECT_EQ(w->phys_cursor_type, hollow_box_cursor) << c.what;
    EXPECT_EQ(glyph_string_calls, 0) << c.what;
  }
  // Past the glyphs of a row that does not fill the window: nothing to outline.
  glyph_row *row = fill_row(0, {8});
  draw(row, 1, hollow_box_cursor);
  EXPECT_TRUE(blank());
}

TEST_F(XCursors, CursorsStayInsideTheRowsVisiblePart) {
  // A row cut short by the window's bottom, and a taller glyph reaching above
  // a row: the cursor is clipped to what the row shows.
  glyph_row *row = fill_row(1, {8, 8});
  row->visible_height = 5;
  draw(row, 0, bar_cursor, 2);
  std::vector<std::string> want = repeat("................", 16);
  for (int i = 0; i < 5; i++) want.push_back("##..............");
  for (int i = 0; i < 11; i++) want.push_back("................");
  EXPECT_EQ(picture(0, 0, 16, 32), want);

  row = fill_row(1, {8, 8});
  row->areas[area_text][0].ascent = 20;  // the box would start 8 pixels higher
  draw(row, 0, hollow_box_cursor);
  want = repeat("................", 16);  // the box's top, at y 8, is clipped
  for (int i = 0; i < 7; i++) want.push_back("#......#........");
  want.push_back("########........");
  for (int i = 0; i < 8; i++) want.push_back("................");
  EXPECT_EQ(picture(0, 0, 16, 32), want);
}

TEST_F(XCursors, AFullRowsEndShowsTheCursorInTheFringe) {
  struct {
    const char *what;
    std::initializer_list<int> widths;
    bool reversed;
    int hpos;
    bool left;
  } cases[] = {
      {"left to right, past the glyphs", {8, 8}, false, 2, false},
      {"right to left, before the glyphs", {-8, -8}, true, -1, true},
  };
  for (int kind : {filled_box_cursor, hollow_box_cursor, bar_cursor, hbar_cursor}) {
    for (auto &c : cases) {
      glyph_row *row = fill_row(0, c.widths);
      row->exact_width = true;
      row->reversed = c.reversed;
      fringe_calls = glyph_string_calls = 0;
      draw(row, c.hpos, kind);
      std::string what = std::string(c.what) + ", kind " + std::to_string(kind);
      EXPECT_TRUE(row->cursor_in_fringe) << what;
      EXPECT_TRUE(w->cursor_drawn) << what;
      EXPECT_EQ(w->phys_cursor_type, kind) << what;
      EXPECT_GT(fringe_calls, 0) << what;
      int text_left = window_box_left(w, area_text);
      EXPECT_EQ(fringe_last_x < text_left, c.left) << what;
      EXPECT_EQ(glyph_string_calls, 0) << what;
      EXPECT_TRUE(blank()) << what;
    }
  }
  // A row that does not fill the window keeps the cursor in the text area.
  glyph_row *row = fill_row(0, {8, 8});
  fringe_calls = 0;
  draw(row, 1, bar_cursor);
  EXPECT_FALSE(row->cursor_in_fringe);
  EXPECT_EQ(fringe_calls, 0);
}

TEST_F(XCursors, AGlyphScrolledOutOfSightTakesNoBoxOrHorizontalBar) {
  // Horizontal scrolling leaves the cursor's glyph left of the text area,
  // partly or wholly; what remains of it is all a cursor may cover.
  struct {
    int kind, x;
    std::string last_line;  // the row's bottom line, text-area x 0-15
  } cases[] = {
      {hbar_cursor, -8, "................"},
      {hbar_cursor, -12, "................"},
      {hollow_box_cursor, -4, "####............"},
      {hollow_box_cursor, -12, "................"},
  };
  for (auto &c : cases) {
    glyph_row *row = fill_row(0, {8, 8});
    w->hscroll = 1;
    draw(row, 0, c.kind, 2, c.x);
    w->hscroll = 0;
    EXPECT_EQ(picture(0, 15, 16, 1), std::vector<std::string>{c.last_line}) << c.kind << " at " << c.x;
  }
}

TEST_F(XCursors, NoCursorAndCursorsTurnedOff) {
  glyph_row *row = fill_row(0, {8, 8});
  w->phys_cursor_width = 8;
  draw(row, 0, no_cursor);
  EXPECT_EQ(w->phys_cursor_width, 0);
  EXPECT_EQ(w->phys_cursor_type, no_cursor);
  EXPECT_TRUE(blank());
  // Turning off is the engine's redraw; the interface draws nothing.
  w->cursor_drawn = false;
  w->phys_cursor_type = bar_cursor;
  XClearWindow(dpy, out->window_desc);
  x_draw_window_cursor(w, row, 0, 0, hollow_box_cursor, 2, false, true);
  XSync(dpy, False);
  EXPECT_TRUE(blank());
  EXPECT_FALSE(w->cursor_drawn);
  EXPECT_EQ(w->phys_cursor_type, bar_cursor);
}

TEST_F(XCursors, TheRowClipCoversTheAreaOfTheRowsVisiblePart) {
  glyph_row *row = fill_row(2, {8});
  row->visible_height = 9;
  GC gc = XCreateGC(dpy, out->window_desc, 0, nullptr);
  struct {
    glyph_row_area area;
    int row_y;
  } cases[] = {{area_text, 32}, {area_text, -4}, {area_left_margin, 32}};
  for (auto &c : cases) {
    row->y = c.row_y;
    XRectangle r{};
    x_clip_to_row(w, row, c.area, gc, &r);
    int bx, by, bw, bh;
    window_box(w, c.area, &bx, &by, &bw, &bh);
    EXPECT_EQ(r.x, bx);
    EXPECT_EQ(r.y, std::max(std::max(0, c.row_y) + window_frame_top_edge(w), by)) << c.row_y;
    EXPECT_EQ(r.width, bw);
    EXPECT_EQ(r.height, 9);
  }
  x_reset_clip_rectangles(f, gc);
  XFreeGC(dpy, gc);
}

// Pointer shapes, on a display reached through an xtrace proxy so that the
// requests can be counted.
class XPointer : public XTerminalTest {
 protected:
  void SetUp() override {
    XTerminalTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    int ev, err;
    if (!XFixesQueryExtension(dpyinfo->display, &ev, &err)) GTEST_SKIP() << "no XFIXES";
  }
  void TearDown() override {
    if (fr_ != Qnil) free_test_x_frame(fr_);
    if (traced) x_delete_terminal(traced->terminal_);
    if (proxy.pid > 0) stop_xtrace(proxy);
    unsetenv("RERID_XFIXES");
    XTerminalTest::TearDown();
  }
  // A traced display (RERID_XFIXES set when XFIXES) with a mapped frame under
  // the pointer whose shapes are font cursors.
  void open(bool xfixes) {
    xvfb_server real;
    real.name = x_display_name();
    proxy = start_xtrace(real);
    if (proxy.name.empty()) GTEST_SKIP() << "xtrace could not be started";
    if (xfixes) setenv("RERID_XFIXES", "1", 1);
    traced = open_x_terminal(proxy.name);
    unsetenv("RERID_XFIXES");
    ASSERT_NE(traced, nullptr);
    EXPECT_EQ(traced->xfixes_pointer_blanking, xfixes);
    fr_ = make_test_x_frame(traced);
    f = XFRAME(fr_);
    out = FRAME_X_OUTPUT(f);
    dpy = traced->display;
    out->nontext_cursor = named(68, "arrow");
    out->text_cursor = named(152, "text");
    out->hand_cursor = named(60, "hand");
    out->left_edge_cursor = named(70, "left-edge");
    XResizeWindow(dpy, out->window_desc, 100, 100);
    XMapWindow(dpy, out->window_desc);
    XWarpPointer(dpy, None, out->window_desc, 0, 0, 0, 0, 50, 50);
    XSync(dpy, False);
  }
  Cursor named(unsigned shape, const char *name) {
    Cursor c = XCreateFontCursor(dpy, shape);
    XFixesSetCursorName(dpy, c, name);
    return c;
  }
  // The name of the shape the server shows, "" for a nameless one.
  std::string shown() {
    XSync(dpy, False);
    XFixesCursorImage *img = XFixesGetCursorImage(dpy);
    if (!img) return "?";
    std::string name = img->name ? img->name : "";
    if (name.empty() && img->width == 1 && img->height == 1 && img->pixels[0] == 0) name = "blank";
    XFree(img);
    return name;
  }
  // Requests in the log whose name contains WHAT.
  int requests(const char *what) {
    XSync(dpy, False);
    std::ifstream log(proxy.log);
    std::string line;
    int n = 0;
    while (std::getline(log, line)) n += line.find("Request(") != std::string::npos && line.find(what) != std::string::npos;
    return n;
  }

  xtrace_proxy proxy;
  x_display_info *traced = nullptr;
  lisp_object fr_ = Qnil;
  frame *f = nullptr;
  x_frame_output *out = nullptr;
  Display *dpy = nullptr;
};

TEST_F(XPointer, ShapesAreDefinedOnlyWhenTheyChange) {
  open(false);
  if (IsSkipped() || HasFatalFailure()) return;
  struct {
    lisp_object cursor;
    const char *shown;
    int defined;  // new ChangeWindowAttributes requests
  } steps[] = {{Qtext, "text", 1}, {Qtext, "text", 0}, {Qhand, "hand", 1}, {Qarrow, "arrow", 1},
               {intern("no-such-shape"), "arrow", 0}, {intern("left-edge"), "left-edge", 1}, {Qtext, "text", 1}};
  int before = requests("ChangeWindowAttributes");
  for (auto &s : steps) {
    x_define_frame_cursor(f, s.cursor);
    EXPECT_EQ(shown(), s.shown) << repr(s.cursor);
    int now = requests("ChangeWindowAttributes");
    EXPECT_EQ(now - before, s.defined) << repr(s.cursor);
    before = now;
  }
}

TEST_F(XPointer, AHiddenPointerKeepsTheLatestShapeForLater) {
  for (bool xfixes : {false, true}) {
    SCOPED_TRACE(xfixes ? "with XFIXES" : "with a blank shape");
    open(xfixes);
    if (IsSkipped() || HasFatalFailure()) return;
    x_define_frame_cursor(f, Qtext);
    int hides = requests("HideCursor"), shows = requests("ShowCursor");
    XTtoggle_invisible_pointer(f, true);
    EXPECT_TRUE(f->pointer_invisible);
    EXPECT_EQ(requests("HideCursor") - hides, xfixes ? 1 : 0);
    // Under XFIXES the shape stays and the server hides it.
    EXPECT_EQ(shown(), xfixes ? "text" : "blank");
    int defined = requests("ChangeWindowAttributes");
    x_define_frame_cursor(f, Qhand);
    EXPECT_EQ(requests("ChangeWindowAttributes"), defined) << "a hidden pointer is not shown";
    EXPECT_EQ(shown(), xfixes ? "text" : "blank");
    XTtoggle_invisible_pointer(f, false);
    EXPECT_FALSE(f->pointer_invisible);
    EXPECT_EQ(requests("ShowCursor") - shows, xfixes ? 1 : 0);
    EXPECT_EQ(shown(), "hand");
    free_test_x_frame(fr_);
    fr_ = Qnil;
    x_delete_terminal(traced->terminal_);
    traced = nullptr;
    stop_xtrace(proxy);
    proxy = xtrace_proxy{};
  }
}

TEST_F(XPointer, AnOldXfixesFallsBackToTheBlankShape) {
  open(true);
  if (IsSkipped() || HasFatalFailure()) return;
  x_define_frame_cursor(f, Qtext);
  traced->xfixes_major = 3;
  XTtoggle_invisible_pointer(f, true);
  EXPECT_EQ(requests("HideCursor"), 0);
  EXPECT_EQ(shown(), "blank");
  EXPECT_TRUE(f->pointer_invisible);
  XTtoggle_invisible_pointer(f, false);
  EXPECT_EQ(shown(), "text");
}

TEST_F(XPointer, TheBlankShapeIsMadeWhenFirstNeeded) {
  open(false);
  if (IsSkipped() || HasFatalFailure()) return;
  x_define_frame_cursor(f, Qtext);
  XFreeCursor(dpy, traced->invisible_cursor);
  traced->invisible_cursor = 0;
  XTtoggle_invisible_pointer(f, true);
  EXPECT_NE(traced->invisible_cursor, 0u);
  EXPECT_EQ(shown(), "blank");
  XTtoggle_invisible_pointer(f, false);
  EXPECT_EQ(shown(), "text");
}

TEST_F(XPointer, TypingHidesOnlyAPointerXCouldHide) {
  open(false);
  if (IsSkipped() || HasFatalFailure()) return;
  x_define_frame_cursor(f, Qtext);
  lisp_object saved = Vmake_pointer_invisible;
  Vmake_pointer_invisible = Qt;
  // Neither a blank shape nor XFIXES blanking: the pointer stays in sight,
  // and the frame must not take it for hidden (the highlight would stop).
  XFreeCursor(dpy, traced->invisible_cursor);
  traced->invisible_cursor = 0;
  traced->xfixes_major = 3;
  Window root = traced->root_window;
  traced->root_window = out->window_desc + 1000;
  frame_make_pointer_invisible(f);
  traced->root_window = root;
  EXPECT_FALSE(f->pointer_invisible);
  EXPECT_EQ(shown(), "text");
  // With a blank shape it is hidden, and says so.
  frame_make_pointer_invisible(f);
  EXPECT_TRUE(f->pointer_invisible);
  EXPECT_EQ(shown(), "blank");
  f->mouse_moved = true;
  frame_make_pointer_visible(f);
  EXPECT_FALSE(f->pointer_invisible);
  Vmake_pointer_invisible = saved;
}

TEST_F(XPointer, ANewMouseColourLeavesAHiddenPointerHidden) {
  open(false);
  if (IsSkipped() || HasFatalFailure()) return;
  x_define_frame_cursor(f, Qtext);
  XTtoggle_invisible_pointer(f, true);
  ASSERT_EQ(shown(), "blank");
  Fmodify_frame_parameters(fr_, list1(Fcons(Qmouse_color, build_string("red"))));
  EXPECT_EQ(shown(), "blank");
  EXPECT_TRUE(f->pointer_invisible);
  // Shown again, it takes the shape of the new colour.
  XTtoggle_invisible_pointer(f, false);
  EXPECT_EQ(out->current_cursor, out->text_cursor);
  EXPECT_NE(shown(), "blank");
}

TEST_F(XPointer, WithoutABlankShapeXfixesHidesOrThePointerStays) {
  struct {
    int xfixes_major;
    bool hidden;
    const char *shown;
    int hides;
  } cases[] = {{6, true, "text", 1}, {3, false, "text", 0}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.xfixes_major);
    open(false);
    if (IsSkipped() || HasFatalFailure()) return;
    x_define_frame_cursor(f, Qtext);
    XFreeCursor(dpy, traced->invisible_cursor);
    traced->invisible_cursor = 0;
    traced->xfixes_major = c.xfixes_major;
    // No bitmap can be made on a window that does not exist.
    Window root = traced->root_window;
    traced->root_window = out->window_desc + 1000;
    XTtoggle_invisible_pointer(f, true);
    traced->root_window = root;
    EXPECT_EQ(traced->invisible_cursor, 0u);
    EXPECT_EQ(f->pointer_invisible, c.hidden);
    EXPECT_EQ(traced->xfixes_pointer_blanking, c.hidden) << "XFIXES blanking from now on";
    EXPECT_EQ(requests("HideCursor"), c.hides);
    EXPECT_EQ(shown(), c.shown);
    XTtoggle_invisible_pointer(f, false);
    EXPECT_FALSE(f->pointer_invisible);
    EXPECT_EQ(shown(), "text");
    free_test_x_frame(fr_);
    fr_ = Qnil;
    x_delete_terminal(traced->terminal_);
    traced = nullptr;
    stop_xtrace(proxy);
    proxy = xtrace_proxy{};
  }
}

}  // namespace
