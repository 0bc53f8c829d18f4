// Scrolling, clearing, window borders, dividers, the internal border and
// fringe bitmaps on a real X frame, seen through the window's pixels and
// the requests the server gets.

#include "image_fixture.h"

#include <fstream>

#include "dispnew.h"
#include "fringe.h"
#include "window.h"
#include "xdisp.h"
#include "xfns.h"
#include "xterm.h"
#include "xvfb_server.h"

namespace {

// The sizes divide evenly: 480 / 16 gives 30 lines, so every band, text row and probe below falls
// on a multiple of LINE unless a border shifts it.
constexpr int W = 640, H = 480, LINE = 16;

// Fixture whose tests share one mapped frame. They paint known pixels, call a drawing function,
// sync, then read the pixels back from the server.
class XScroll : public ImageFrameTest {
 protected:
  void SetUp() override {
    ImageFrameTest::SetUp();
    // A skip or fatal failure in the base leaves no usable frame to set up, and returning from
    // here does not by itself stop the derived SetUp, which repeats this check.
    if (IsSkipped() || HasFatalFailure()) return;
    setup_frame(f);
  }
  void TearDown() override {
    // The frame can be null when the base skipped. The parent link and the global change counter
    // are put back here so that a test that stops halfway leaves neither behind.
    if (f) {
      f->parent_frame = Qnil;
      windows_or_buffers_changed = saved_changed;
    }
    ImageFrameTest::TearDown();
  }

  // F as a mapped 640 x 480 window with its GCs and one window above a
  // one-line minibuffer, no fringes, a mode line of 16 pixels.
  void setup_frame(frame *g) {
    // setup_frame takes the frame as an argument instead of using F because other tests apply it
    // to a second frame, on a traced connection or without realized faces.
    Display *dpy = dpyinfo->display;
    g->foreground_pixel = BlackPixel(dpy, DefaultScreen(dpy));
    g->background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
    g->native_width = W, g->native_height = H;
    g->line_height = LINE;
    g->internal_border_width = 0;
    g->left_fringe_width = g->right_fringe_width = 0;
    x_frame_output *out = FRAME_X_OUTPUT(g);
    if (!out->normal_gc) x_make_gc(g);
    XResizeWindow(dpy, out->window_desc, W, H);
    XMapWindow(dpy, out->window_desc);
    window *w = XWINDOW(g->root_window);
    w->pixel_left = 0, w->pixel_top = 0, w->pixel_width = W, w->pixel_height = H - LINE;
    w->left_fringe_width = w->right_fringe_width = 0;
    w->mode_line_height = LINE;
    if (WINDOWP(g->minibuffer_window)) {
      window *m = XWINDOW(g->minibuffer_window);
      m->pixel_left = 0, m->pixel_top = H - LINE, m->pixel_width = W, m->pixel_height = LINE;
    }
    // The frame is bound to a Lisp variable so that the form evaluated next can reach the buffer
    // of its root window.
    Fset(intern("xs-frame"), make_lisp_frame(g));
    value_or_error(
        "(with-current-buffer (window-buffer (frame-root-window xs-frame)) (setq mode-line-format \"%b\"))");
    // The server must have handled the resize and the map before a test reads pixels, since
    // XGetImage fails on a window that is not viewable.
    XSync(dpy, False);
  }

  Window xwindow() const { return FRAME_X_OUTPUT(f)->window_desc; }
  // Reads one pixel of D, or of the frame's window when D is 0. A failed read gives all ones,
  // which equals none of the 24-bit colours compared here, so the expectation fails instead of
  // passing by accident.
  unsigned long pixel(int x, int y, Drawable d = 0) {
    XImage *img = XGetImage(dpyinfo->display, d ? d : xwindow(), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return ~0ul;
    unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return p;
  }
  // Column X from Y0 to Y1 (exclusive), as pixels.
  std::vector<unsigned long> column(int x, int y0, int y1) {
    std::vector<unsigned long> out;
    // One request fetches the whole column, so its lines belong to the same moment and a 480-line
    // check costs a single round trip. An empty result means the read failed.
    XImage *img = XGetImage(dpyinfo->display, xwindow(), x, y0, 1, unsigned(y1 - y0), AllPlanes, ZPixmap);
    if (!img) return out;
    for (int y = 0; y < y1 - y0; y++) out.push_back(XGetPixel(img, 0, y));
    XDestroyImage(img);
    return out;
  }
  // Fill a rectangle of the window with PIXEL, outside the code under test.
  void paint(unsigned long pixel, int x, int y, int w, int h, Drawable d = 0) {
    Display *dpy = dpyinfo->display;
    // A temporary GC keeps the frame's own GCs unchanged, so a wrong colour or clip in them still
    // shows up in the test. The sync at the end makes sure the fill is done before the tested
    // call.
    GC gc = XCreateGC(dpy, xwindow(), 0, nullptr);
    XSetForeground(dpy, gc, pixel);
    XFillRectangle(dpy, d ? d : xwindow(), gc, x, y, unsigned(w), unsigned(h));
    XFreeGC(dpy, gc);
    XSync(dpy, False);
  }
  // Each 16-pixel band I of the window in its own colour.
  static unsigned long band_colour(int i) { return 0x010203ul * unsigned(i + 1); }
  void paint_bands() {
    for (int i = 0; i < H / LINE; i++) paint(band_colour(i), 0, i * LINE, W, LINE);
  }
  // The band colour each line of column X shows, -1 for any other pixel.
  std::vector<int> bands_at(int x) {
    std::vector<int> out;
    std::vector<unsigned long> px = column(x, 0, H);
    // Only the top line of each 16-pixel step is sampled, so the result has 30 entries for a full
    // column and none when the read failed.
    for (size_t y = 0; y < px.size(); y += LINE) {
      int band = -1;
      for (int i = 0; i < H / LINE; i++)
        if (px[y] == band_colour(i)) band = i;
      out.push_back(band);
    }
    return out;
  }
  // Set a Lisp face of F and realize the basic faces again.
  void set_face(const char *name, const char *attr, const char *colour) {
    lisp_object sym = intern(name);
    Finternal_make_lisp_face(sym, fr);
    Finternal_set_lisp_face_attribute(sym, intern(attr), build_string(colour), fr);
    recompute_basic_faces(f);
  }
  // Both lookups go through the realized face of that id and follow the pointer directly, so the
  // basic faces of F have to be realized first.
  unsigned long face_fg(int id) { return FACE_FROM_ID_OR_NULL(f, id)->foreground; }
  unsigned long face_bg(int id) { return FACE_FROM_ID_OR_NULL(f, id)->background; }
  window *root() const { return XWINDOW(f->root_window); }

  // Taken when the fixture object is built, before SetUp runs, so TearDown restores the value from
  // before the test.
  int saved_changed = windows_or_buffers_changed;
};

TEST_F(XScroll, RunsCopyOnceAndNeverOverOrFromTheModeLine) {
  // Text lines are bands 0..27, the mode line band 28 (y 448), the minibuffer 29.
  struct {
    const char *what;
    int current_y, desired_y, height;
    std::vector<int> want;  // band shown at each line afterwards
  } cases[] = {
      {"up two lines, cut above the mode line", 2 * LINE, 0, 28 * LINE,
       {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 26, 27, 28, 29}},
      {"down three lines, cut above the mode line", 0, 3 * LINE, 28 * LINE,
       {0, 1, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 28, 29}},
      {"a few lines in the middle", 10 * LINE, 5 * LINE, 3 * LINE,
       {0, 1, 2, 3, 4, 10, 11, 12, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
      {"a run entirely in the mode line copies nothing", 28 * LINE, 27 * LINE, LINE,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh bands because the previous copy has moved them.
    paint_bands();
    // The run holds its two positions in pixels, the same two in lines, then its height in pixels
    // and in rows.
    run r = {c.current_y, c.desired_y, c.current_y / LINE, c.desired_y / LINE, c.height, c.height / LINE};
    // XNextRequest is the serial number the client will give its next request, so the difference
    // counts what the call queued without any round trip. The sync comes after the second reading
    // so that it is not counted.
    unsigned long before = XNextRequest(dpyinfo->display);
    x_scroll_run(root(), &r);
    unsigned long requests = XNextRequest(dpyinfo->display) - before;
    XSync(dpyinfo->display, False);
    EXPECT_EQ(bands_at(100), c.want);
    // The last column shows that the copy spans the full window width.
    EXPECT_EQ(bands_at(W - 1), c.want);
    // An upper bound, since the run inside the mode line needs no request at all.
    EXPECT_LE(requests, 1u);
  }
}

TEST_F(XScroll, RunsFollowTheInternalBorder) {
  f->internal_border_width = 4;
  paint_bands();
  // Window y 0 is frame y 4: the copy takes frame lines 4 + 32 up to 4.
  run r = {2 * LINE, 0, 2, 0, LINE, 1};
  x_scroll_run(root(), &r);
  XSync(dpyinfo->display, False);
  std::vector<unsigned long> px = column(100, 0, 3 * LINE);
  for (int y = 4; y < 4 + LINE; y++) EXPECT_EQ(px[size_t(y)], pixel(100, y + 2 * LINE)) << y;
  EXPECT_EQ(px[0], band_colour(0));  // above the window, untouched
}

TEST_F(XScroll, OneCopyAreaOnTheWire) {
  // The proxy sits between a second connection and the server and records the requests, so the
  // test sees what is really sent and not just the client's serial numbers.
  scoped_xtrace proxy(x_display_name());
  if (proxy.name.empty()) GTEST_SKIP() << "xtrace could not be started";
  x_display_info *traced = open_x_terminal(proxy.name);
  ASSERT_NE(traced, nullptr);
  lisp_object traced_frame = make_test_x_frame(traced);
  frame *g = XFRAME(traced_frame);
  setup_frame(g);
  auto count = [&](const char *name) {
    // The round trip makes sure that all requests queued so far have passed the proxy before its
    // record is searched.
    XSync(traced->display, False);
    return count_requests(proxy, std::string("): ") + name);
  };
  // The order matters: count() syncs first, and only then is the serial number read, so that sync
  // is not part of the total.
  int copies = count("CopyArea"), total_before = int(XNextRequest(traced->display));
  run r = {3 * LINE, 0, 3, 0, 20 * LINE, 20};
  x_scroll_run(XWINDOW(g->root_window), &r);
  EXPECT_EQ(count("CopyArea") - copies, 1);
  // The second request is the sync made by count() in the expectation above, which therefore has
  // to run exactly once between the two readings.
  EXPECT_EQ(int(XNextRequest(traced->display)) - total_before, 2);  // the copy and the sync
  copies = count("CopyArea");
  x_shift_glyphs_for_insert(g, 10, 20, 100, LINE, 8);
  EXPECT_EQ(count("CopyArea") - copies, 1);
  // The frame goes first because it belongs to the traced terminal, which is deleted next.
  free_test_x_frame(traced_frame);
  x_delete_terminal(traced->terminal_);
}

TEST_F(XScroll, ShiftingForAnInsertion) {
  paint(0x00ff00, 0, 0, W, LINE);
  paint(0xff0000, 40, 0, 8, LINE);  // one "glyph" at x 40
  // Pixels 40 to 239 move right by 16 and land on 56 to 255. The red block at 40 to 47 thus
  // appears again at 56 to 63, and 64 shows the green that followed it.
  x_shift_glyphs_for_insert(f, 40, 0, 200, LINE, 16);
  XSync(dpyinfo->display, False);
  EXPECT_EQ(pixel(56, 5), 0xff0000ul);
  EXPECT_EQ(pixel(63, 5), 0xff0000ul);
  EXPECT_EQ(pixel(64, 5), 0x00ff00ul);
  EXPECT_EQ(pixel(40, 5), 0xff0000ul);  // the source stays until redrawn
  EXPECT_EQ(pixel(257, 5), 0x00ff00ul);  // nothing past the copied width
}

TEST_F(XScroll, ClearingTheFrame) {
  unsigned long white = f->background_pixel;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  struct {
    const char *what;
    double alpha;
    bool double_buffered;
  } cases[] = {{"opaque", 1.0, false}, {"translucent", 0.5, false}, {"double-buffered", 1.0, true}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    f->alpha_background = c.alpha;
    Pixmap back = None;
    if (c.double_buffered) {
      // A plain pixmap as the drawing target stands for the back buffer, so the test needs no
      // double-buffer extension.
      back = XCreatePixmap(dpyinfo->display, xwindow(), W, H, unsigned(dpyinfo->n_planes));
      out->draw_desc = back;
    }
    Drawable target = out->draw_desc;
    // The target and the window both start in a colour that is not the background, so clearing the
    // wrong one of the two is noticed.
    paint(0x123456, 0, 0, W, H, target);
    paint(0x123456, 0, 0, W, H);
    // Set by hand so that the check below can see the clear reset it: a cursor that has been wiped
    // out must not count as drawn.
    root()->cursor_drawn = true;
    x_clear_frame(f);
    XSync(dpyinfo->display, False);
    EXPECT_FALSE(root()->cursor_drawn);
    // The corners and the centre must hold exactly the background pixel, in the translucent case
    // as well as in the opaque ones.
    for (auto [x, y] : {std::pair{0, 0}, {W - 1, H - 1}, {320, 240}, {W - 1, 0}}) EXPECT_EQ(pixel(x, y, target), white);
    if (c.double_buffered) {
      EXPECT_EQ(pixel(5, 5), 0x123456ul) << "the window waits for the flip";
      EXPECT_TRUE(out->need_buffer_flip);
      // Drawing has to point back at the window before the pixmap is freed, or later drawing would
      // use a drawable that no longer exists.
      out->draw_desc = out->window_desc;
      out->need_buffer_flip = false;
      XFreePixmap(dpyinfo->display, back);
    }
  }
  f->alpha_background = 1.0;
}

TEST_F(XScroll, DividersHaveEdgeColoursFromThreePixels) {
  set_face("window-divider", ":foreground", "red");
  set_face("window-divider-first-pixel", ":foreground", "green");
  set_face("window-divider-last-pixel", ":foreground", "blue");
  unsigned long mid = face_fg(WINDOW_DIVIDER_FACE_ID), first = face_fg(WINDOW_DIVIDER_FIRST_PIXEL_FACE_ID),
                last = face_fg(WINDOW_DIVIDER_LAST_PIXEL_FACE_ID), white = f->background_pixel;
  // If the edge colours were the same as the middle one, the probes could not tell an edge line
  // from the rest of the divider.
  ASSERT_NE(mid, first);
  ASSERT_NE(mid, last);
  // The arguments are x0, x1, y0, y1 with the ends exclusive. Columns 100, 101 and 102 take the
  // first, middle and last colour, while a divider two pixels wide uses the middle colour
  // throughout.
  x_draw_window_divider(root(), 100, 103, 10, 110);  // vertical, 3 wide
  x_draw_window_divider(root(), 200, 202, 10, 110);  // vertical, 2 wide
  x_draw_window_divider(root(), 300, 400, 50, 53);   // horizontal, 3 high
  x_draw_window_divider(root(), 300, 400, 80, 82);   // horizontal, 2 high
  XSync(dpyinfo->display, False);
  // The probes include the pixels just outside each end, such as 99 and 103 or y 110, to catch a
  // rectangle that is one pixel too large.
  struct {
    int x, y;
    unsigned long want;
  } probes[] = {{99, 50, white},  {100, 50, first}, {101, 50, mid},   {102, 50, last},  {103, 50, white},
                {100, 10, first}, {102, 109, last}, {100, 110, white}, {200, 50, mid},   {201, 50, mid},
                {202, 50, white}, {350, 50, first}, {350, 51, mid},   {350, 52, last},  {350, 53, white},
                {350, 80, mid},   {350, 81, mid},   {350, 82, white}, {299, 51, white}, {400, 51, white}};
  for (auto &p : probes) EXPECT_EQ(pixel(p.x, p.y), p.want) << p.x << "," << p.y;
}

TEST_F(XScroll, VerticalBorderInItsFace) {
  set_face("vertical-border", ":foreground", "blue");
  unsigned long blue = face_fg(VERTICAL_BORDER_FACE_ID), white = f->background_pixel;
  ASSERT_NE(blue, white);
  // The line is one pixel wide, from y 10 down to 49. Row 50 is not probed, so the test leaves
  // open whether the end itself is painted.
  x_draw_vertical_window_border(root(), 300, 10, 50);
  XSync(dpyinfo->display, False);
  EXPECT_EQ(pixel(300, 10), blue);
  EXPECT_EQ(pixel(300, 30), blue);
  EXPECT_EQ(pixel(300, 49), blue);
  EXPECT_EQ(pixel(300, 9), white);
  EXPECT_EQ(pixel(300, 51), white);
  EXPECT_EQ(pixel(299, 30), white);
  EXPECT_EQ(pixel(301, 30), white);
}

// A pixel that shows the border colour (BORDER) or the background.
struct border_probe {
  int x, y;
  bool border;
};

TEST_F(XScroll, InternalBorderStrips) {
  set_face("internal-border", ":background", "green");
  set_face("child-frame-border", ":background", "red");
  unsigned long green = face_bg(INTERNAL_BORDER_FACE_ID), red = face_bg(CHILD_FRAME_BORDER_FACE_ID);
  unsigned long white = f->background_pixel;
  ASSERT_NE(green, white);
  struct {
    const char *what;
    // A child_border of -1 means no width of its own, so the ordinary border width applies.
    int border, child_border, menu, tool, bottom_tool;
    bool child;
    unsigned long colour;
    // For the bars case the top strip starts under the 10-pixel menu bar, at y 10 to 13, and the
    // bottom strip sits above the 20-pixel tool bar, at H - 24 to H - 21. The side strips still
    // run the full height, as the probe at 0, H - 1 shows.
    std::vector<border_probe> probes;
  } cases[] = {
      {"plain", 4, -1, 0, 0, 0, false, green,
       {{0, 200, true}, {3, 200, true}, {4, 200, false}, {W - 4, 200, true}, {W - 5, 200, false},
        {300, 0, true}, {300, 3, true}, {300, 4, false}, {300, H - 4, true}, {300, H - 5, false}}},
      {"bars above and a tool bar below", 4, -1, 10, 0, 20, false, green,
       {{300, 9, false}, {300, 10, true}, {300, 13, true}, {300, 14, false}, {300, H - 24, true},
        {300, H - 21, true}, {300, H - 25, false}, {300, H - 20, false}, {0, H - 1, true}}},
      {"a child frame uses its own width and face", 4, 2, 0, 0, 0, true, red,
       {{1, 200, true}, {2, 200, false}, {300, 1, true}, {300, 2, false}, {W - 2, 200, true}, {W - 3, 200, false}}},
      {"no border", 0, -1, 0, 0, 0, false, green, {{0, 0, false}, {W - 1, H - 1, false}}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Strips from the previous case would otherwise stay and make a missing or misplaced strip
    // look right.
    paint(white, 0, 0, W, H);
    f->internal_border_width = c.border;
    f->child_frame_border_width = c.child_border;
    f->menu_bar_height = c.menu;
    f->tool_bar_height = c.bottom_tool;
    f->tool_bar_position = c.bottom_tool ? intern("bottom") : intern("top");
    // A non-nil parent is what makes F a child frame, which selects the other width and face.
    f->parent_frame = c.child ? selected_frame : Qnil;
    x_clear_under_internal_border(f);
    XSync(dpyinfo->display, False);
    for (auto &p : c.probes) EXPECT_EQ(pixel(p.x, p.y), p.border ? c.colour : white) << p.x << "," << p.y;
  }
  f->menu_bar_height = f->tool_bar_height = 0;
  f->tool_bar_position = intern("top");
}

TEST_F(XScroll, InternalBorderWithoutItsFaceIsCleared) {
  // A frame with no realized faces has no border face: the strips show the
  // window's background.
  lisp_object bare_fr = make_test_x_frame(dpyinfo);
  frame *bare = XFRAME(bare_fr);
  setup_frame(bare);
  bare->internal_border_width = 3;
  Window bare_window = FRAME_X_OUTPUT(bare)->window_desc;
  // Neither the background nor a border colour, so a cleared strip differs from the untouched
  // middle.
  paint(0x334455, 0, 0, W, H, bare_window);
  x_clear_under_internal_border(bare);
  XSync(dpyinfo->display, False);
  unsigned long white = WhitePixel(dpyinfo->display, DefaultScreen(dpyinfo->display));
  for (auto [x, y, border] : {std::tuple{0, 100, true}, {2, 100, true}, {3, 100, false}, {W - 3, 100, true},
                              {300, 2, true}, {300, 3, false}, {300, H - 3, true}, {300, H - 4, false}})
    EXPECT_EQ(pixel(x, y, bare_window), border ? white : 0x334455ul) << x << "," << y;
  free_test_x_frame(bare_fr);
}

// The border beside a row is repainted only when windows have changed and the row is full width.
// The request to redraw fringes is independent of that and is left out only for mode line rows.
TEST_F(XScroll, FullWidthRowsRepaintTheBorderBesideThem) {
  set_face("internal-border", ":background", "green");
  unsigned long green = face_bg(INTERNAL_BORDER_FACE_ID), white = f->background_pixel;
  f->internal_border_width = 4;
  glyph_row row = {};
  row.y = 2 * LINE, row.visible_height = LINE, row.height = LINE, row.full_width = true;
  struct {
    const char *what;
    int changed;
    bool full_width, mode_line;
    bool painted, fringe_redraw;
  } cases[] = {
      {"windows changed", 1, true, false, true, true},
      {"nothing changed", 0, true, false, false, true},
      {"not full width", 1, false, false, false, true},
      {"a mode line keeps its fringes", 1, true, true, true, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    paint(white, 0, 0, W, H);
    windows_or_buffers_changed = c.changed;
    // The same row serves every case, so a flag set by the previous one must be cleared or it
    // would hide a missing update.
    row.full_width = c.full_width, row.mode_line = c.mode_line, row.fringe_redraw = false;
    x_after_update_window_line(root(), &row);
    XSync(dpyinfo->display, False);
    EXPECT_EQ(row.fringe_redraw, c.fringe_redraw);
    // With a border of 4 the row covers frame y 36 to 51. The painted parts are columns 0 to 3 and
    // W - 4 to W - 1 of those lines, and the checks at x 4, y 35 and y 52 make sure nothing beyond
    // them changes.
    int y = 4 + 2 * LINE;  // the row's frame y
    unsigned long want = c.painted ? green : white;
    EXPECT_EQ(pixel(0, y), want);
    EXPECT_EQ(pixel(3, y + LINE - 1), want);
    EXPECT_EQ(pixel(W - 1, y), want);
    EXPECT_EQ(pixel(W - 4, y + 5), want);
    EXPECT_EQ(pixel(4, y), white);
    EXPECT_EQ(pixel(0, y - 1), white);
    EXPECT_EQ(pixel(0, y + LINE), white);
  }
}

// Adds a left fringe of 10 pixels and a one-line row at the top of the window. Tests draw bitmaps
// over a red ground, so red in the result means a pixel that was not touched.
class XFringe : public XScroll {
 protected:
  void SetUp() override {
    XScroll::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    root()->left_fringe_width = 10;
    row.y = 0, row.height = row.visible_height = LINE;
    FRAME_X_OUTPUT(f)->cursor_pixel = 0x00ff00;
  }
  // Parameters for a bitmap of the rows BITS (W pixels wide) at X, Y.
  draw_fringe_bitmap_params params(std::vector<unsigned short> &bits, int w, int x, int y) {
    draw_fringe_bitmap_params p = {};
    // Any bitmap number other than 0 will do here, because 0 means no bitmap and only the
    // background is drawn.
    p.which = 1;
    p.bits = bits.data();
    p.wd = w;
    // A wide row takes one short, while narrow rows share a short in pairs. Four byte rows fill
    // two shorts and give a height of 4; an odd count is rounded up to include the padding row.
    p.h = w > 8 ? int(bits.size()) : int(bits.size()) * 2;
    p.x = x, p.y = y;
    // A negative bx means there is no background strip to clear; tests that want one set bx, nx,
    // by and ny themselves.
    p.bx = -1;
    p.face = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
    return p;
  }
  // The W x H pixels at X, Y as rows: '#' black, '.' white, 'r' red, 'g' green.
  std::vector<std::string> picture(int x, int y, int w, int h) {
    std::vector<std::string> rows;
    XImage *img = XGetImage(dpyinfo->display, xwindow(), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img) return rows;
    for (int j = 0; j < h; j++) {
      std::string s;
      for (int i = 0; i < w; i++) {
        unsigned long p = XGetPixel(img, i, j);
        // Any other pixel becomes a question mark, so an unexpected colour shows in the failure
        // message instead of passing for a known one.
        s += p == 0 ? '#' : p == 0xffffff ? '.' : p == 0xff0000 ? 'r' : p == 0x00ff00 ? 'g' : '?';
      }
      rows.push_back(s);
    }
    XDestroyImage(img);
    return rows;
  }
  glyph_row row = {};
};

// Rows of bitmaps up to 8 pixels wide are one byte each, first pixel in
// the low bit, packed two to a short.
std::vector<unsigned short> byte_rows(std::initializer_list<unsigned char> bytes) {
  // Rounded up so that an odd last byte still has a short to go into; its unused half stays zero.
  std::vector<unsigned short> out((bytes.size() + 1) / 2);
  memcpy(out.data(), std::data(bytes), bytes.size());
  return out;
}

TEST_F(XFringe, BitmapsOfOneAndTwoBytesARow) {
  paint(0xff0000, 0, 0, 40, LINE);
  // 0x81 has bits 0 and 7 set and gives the two outer pixels, and 0x01 is the leftmost pixel, not
  // the rightmost.
  std::vector<unsigned short> narrow = byte_rows({0x81, 0x3c, 0x01, 0x80});
  draw_fringe_bitmap_params p = params(narrow, 8, 0, 0);
  x_draw_fringe_bitmap(root(), &row, &p);
  // 0x201 has bits 0 and 9 set, the two ends of a ten-pixel row, and 0x300 sets only the last two
  // pixels.
  std::vector<unsigned short> wide = {0x201, 0x0ff, 0x300};  // ten pixels, low byte first
  p = params(wide, 10, 20, 0);
  x_draw_fringe_bitmap(root(), &row, &p);
  XSync(dpyinfo->display, False);
  EXPECT_EQ(picture(0, 0, 8, 5), (std::vector<std::string>{"#......#", "..####..", "#.......", ".......#", "rrrrrrrr"}));
  EXPECT_EQ(picture(20, 0, 11, 4), (std::vector<std::string>{"#........#r", "########..r", "........##r", "rrrrrrrrrrr"}));
}

TEST_F(XFringe, BackgroundFirstRowsFromTheOffsetAndCutAtTheVisibleHeight) {
  paint(0xff0000, 0, 0, 40, 2 * LINE);
  std::vector<unsigned short> bits = byte_rows({0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80});
  draw_fringe_bitmap_params p = params(bits, 8, 0, 0);
  // Skipping two of the eight rows leaves six, so the first one drawn is 0x04, a single pixel at x
  // 2. The visible height of 4 then ends the bitmap after 0x20.
  p.dh = 2, p.h = 6;  // start at the third row
  p.bx = 0, p.nx = 10, p.by = 0, p.ny = 12;
  row.visible_height = 4;
  x_draw_fringe_bitmap(root(), &row, &p);
  XSync(dpyinfo->display, False);
  // The strip is cleared to the face background; the bitmap stops at the
  // row's visible height (4 rows), the rest of the strip stays plain.
  EXPECT_EQ(picture(0, 0, 11, 7), (std::vector<std::string>{"..#.......r", "...#......r", "....#.....r", ".....#....r",
                                                            "..........r", "..........r", "..........r"}));
  EXPECT_EQ(picture(0, 12, 3, 1), (std::vector<std::string>{"rrr"}));
}

TEST_F(XFringe, OverlaysAndCursorBitmaps) {
  // The low bit is the leftmost pixel, so 0x0f fills the left half of the first row and 0xf0 the
  // right half of the second.
  std::vector<unsigned short> bits = byte_rows({0x0f, 0xf0});
  struct {
    const char *what;
    bool cursor, overlay;
    std::vector<std::string> want;
  } cases[] = {
      {"plain", false, false, {"####....", "....####"}},
      {"overlay paints set bits only", false, true, {"####rrrr", "rrrr####"}},
      {"cursor in the cursor colour", true, false, {"gggg....", "....gggg"}},
      {"cursor overlay in the face background", true, true, {"....rrrr", "rrrr...."}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    paint(0xff0000, 0, 0, 40, LINE);
    draw_fringe_bitmap_params p = params(bits, 8, 0, 3);
    p.h = 2;
    p.cursor_p = c.cursor, p.overlay_p = c.overlay;
    // The strip is requested in all four cases. The red that survives around the overlays shows
    // that they skip the clearing, while the others paint their clear bits in the face background.
    p.bx = 0, p.nx = 10, p.by = 0, p.ny = LINE;  // an overlay never clears
    x_draw_fringe_bitmap(root(), &row, &p);
    XSync(dpyinfo->display, False);
    std::vector<std::string> got = picture(0, 3, 8, 2);
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(XFringe, OnlyTheBackgroundWithoutABitmap) {
  paint(0xff0000, 0, 0, 40, LINE);
  std::vector<unsigned short> bits = byte_rows({0xff});
  draw_fringe_bitmap_params p = params(bits, 8, 0, 0);
  // The bits are all set on purpose: if the bitmap were drawn anyway, the top row would turn black
  // instead of staying red.
  p.which = 0;
  // The strip covers x 2 to 5 and y 1 to 3, so it leaves a red margin on every side of the
  // picture.
  p.bx = 2, p.nx = 4, p.by = 1, p.ny = 3;
  x_draw_fringe_bitmap(root(), &row, &p);
  XSync(dpyinfo->display, False);
  EXPECT_EQ(picture(0, 0, 8, 5), (std::vector<std::string>{"rrrrrrrr", "rr....rr", "rr....rr", "rr....rr", "rrrrrrrr"}));
}

}  // namespace
