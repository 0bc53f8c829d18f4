// The X drawing primitives on the private server: pixels as the server
// holds them after fills, clears, outlines and triangles, the clip records
// kept on GCs, translucent backgrounds through XRender on the ARGB visual
// (premultiplied, stippled, clipped), and the plain requests opaque frames
// make, as xtrace sees them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

#include "x_frame.h"
#include "xvfb_server.h"

#include "frame.h"
#include "xfns.h"
#include "xterm-display.h"

namespace {

class XDraw : public XTerminalTest {
 protected:
  void TearDown() override {
    for (GC gc : gcs) XFreeGC(gc_display, gc);
    gcs.clear();
    for (lisp_object fr : frames) free_test_x_frame(fr);
    frames.clear();
    XTerminalTest::TearDown();
  }
  // A mapped 40x30 frame of DISPLAY (32 bits deep on an ARGB display)
  // drawing FOREGROUND on BACKGROUND, with its GCs.
  frame *make_frame(x_display_info *display, unsigned long foreground, unsigned long background) {
    lisp_object fr = make_test_x_frame(display);
    frames.push_back(fr);
    frame *f = XFRAME(fr);
    x_frame_output *out = FRAME_X_OUTPUT(f);
    Display *dpy = display->display;
    if (display->visual_info.depth == 32) {
      XDestroyWindow(dpy, out->window_desc);
      XSetWindowAttributes attrs = {};
      attrs.colormap = display->colormap;
      attrs.border_pixel = 0;
      attrs.background_pixel = 0;
      out->window_desc = out->draw_desc =
          XCreateWindow(dpy, display->root_window, 0, 0, 40, 30, 0, 32, InputOutput, display->visual,
                        CWColormap | CWBorderPixel | CWBackPixel, &attrs);
    }
    XMapWindow(dpy, out->window_desc);
    f->foreground_pixel = foreground;
    f->background_pixel = background;
    x_make_gc(f);
    XSync(dpy, False);
    return f;
  }
  // A GC of F's window with FOREGROUND on BACKGROUND; freed after the test.
  GC make_gc(frame *f, unsigned long foreground, unsigned long background) {
    XGCValues values;
    values.foreground = foreground;
    values.background = background;
    gc_display = FRAME_X_DISPLAY(f);
    GC gc = XCreateGC(gc_display, FRAME_X_OUTPUT(f)->window_desc, GCForeground | GCBackground, &values);
    gcs.push_back(gc);
    return gc;
  }
  // The pixel at X, Y of F's drawable.
  static unsigned long pixel(frame *f, int x, int y) {
    Display *dpy = FRAME_X_DISPLAY(f);
    XSync(dpy, False);
    XImage *image = XGetImage(dpy, FRAME_X_OUTPUT(f)->draw_desc, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0ul;
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p;
  }
  // F's drawable's W x H corner, '#' for pixels equal to ON and '.' for others.
  static std::vector<std::string> rows(frame *f, int w, int h, unsigned long on) {
    std::vector<std::string> out;
    for (int y = 0; y < h; y++) {
      std::string row;
      for (int x = 0; x < w; x++) row += pixel(f, x, y) == on ? '#' : '.';
      out.push_back(row);
    }
    return out;
  }
  // A display on the ARGB visual, or null (the test is skipped) without one.
  x_display_info *argb_display(const std::string &name = "") {
    XVisualInfo v;
    if (!XMatchVisualInfo(dpyinfo->display, DefaultScreen(dpyinfo->display), 32, TrueColor, &v)) return nullptr;
    x_display_info *argb = open_x_terminal(name, "rerid.visualClass: TrueColor-32");
    if (argb) {
      EXPECT_EQ(argb->alpha_bits, 8);
    }
    return argb;
  }
  std::vector<lisp_object> frames;
  std::vector<GC> gcs;
  Display *gc_display = nullptr;
};

constexpr unsigned long white = 0xffffff, black = 0, red = 0xff0000, blue = 0x0000ff;

TEST_F(XDraw, ClipRecordsFollowEverySetAndReset) {
  frame *f = make_frame(dpyinfo, black, white);
  GC gc = make_gc(f, black, white);
  // Resetting a GC that never had rectangles makes no record.
  x_reset_clip_rectangles(f, gc);
  EXPECT_EQ(x_gc_get_ext_data(f, gc, false), nullptr);
  XRectangle two[] = {{1, 2, 3, 4}, {-5, 6, 7, 8}};
  struct {
    int n;
    bool reset;
  } steps[] = {{1, false}, {2, false}, {0, true}, {2, false}, {1, false}, {0, true}};
  for (auto &s : steps) {
    if (s.reset)
      x_reset_clip_rectangles(f, gc);
    else
      x_set_clip_rectangles(f, gc, two, s.n);
    x_gc_ext_data *record = x_gc_get_ext_data(f, gc, false);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->n_clip_rectangles, s.n);
    for (int i = 0; i < s.n; i++) {
      EXPECT_EQ(record->clip_rectangles[i].x, two[i].x);
      EXPECT_EQ(record->clip_rectangles[i].y, two[i].y);
      EXPECT_EQ(record->clip_rectangles[i].width, two[i].width);
      EXPECT_EQ(record->clip_rectangles[i].height, two[i].height);
    }
  }
  // The record is the GC's own: another GC has none, and asking with the
  // flag makes an empty one.
  GC other = make_gc(f, black, white);
  EXPECT_EQ(x_gc_get_ext_data(f, other, false), nullptr);
  x_gc_ext_data *made = x_gc_get_ext_data(f, other, true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->n_clip_rectangles, 0);
  EXPECT_EQ(x_gc_get_ext_data(f, other, false), made);
  // The GC clips plain fills to what was set, and no longer after a reset.
  XRectangle clip[] = {{2, 1, 3, 2}};
  x_fill_rectangle(f, FRAME_X_OUTPUT(f)->reverse_gc, 0, 0, 8, 4, false);
  x_set_clip_rectangles(f, gc, clip, 1);
  x_fill_rectangle(f, gc, 0, 0, 8, 4, false);
  EXPECT_EQ(rows(f, 8, 4, black), (std::vector<std::string>{"........", "..###...", "..###...", "........"}));
  x_reset_clip_rectangles(f, gc);
  x_fill_rectangle(f, gc, 0, 0, 8, 4, false);
  EXPECT_EQ(rows(f, 8, 4, black), (std::vector<std::string>(4, "########")));
}

TEST_F(XDraw, InsideRectExcludesTheRightAndBottomEdges) {
  XRectangle rects[] = {{10, 20, 5, 4}, {-3, -3, 2, 2}};
  struct {
    int x, y, n;
    bool inside;
  } cases[] = {
      {10, 20, 1, true},  {14, 23, 1, true},  {15, 20, 1, false}, {10, 24, 1, false}, {9, 20, 1, false},
      {10, 19, 1, false}, {-3, -3, 1, false}, {-3, -3, 2, true},  {-2, -2, 2, true},  {-1, -2, 2, false},
      {12, 22, 0, false},
  };
  for (auto &c : cases) EXPECT_EQ(x_inside_rect_p(rects, c.n, c.x, c.y), c.inside) << c.x << "," << c.y << " in " << c.n;
}

TEST_F(XDraw, PlainPrimitivesDrawWhatXDraws) {
  frame *f = make_frame(dpyinfo, black, white);
  GC gc = make_gc(f, red, blue);
  x_clear_area(f, 0, 0, 40, 30);
  EXPECT_EQ(pixel(f, 0, 0), white);
  // An outline covers one more pixel across and down.
  x_draw_rectangle(f, gc, 1, 1, 3, 2);
  EXPECT_EQ(rows(f, 6, 5, red), (std::vector<std::string>{"......", ".####.", ".#..#.", ".####.", "......"}));
  x_clear_area(f, 0, 0, 40, 30);
  // A triangle with its right angle at the top left.
  x_fill_triangle(f, gc, XPoint{0, 0}, XPoint{6, 0}, XPoint{0, 6});
  std::vector<std::string> triangle = rows(f, 7, 7, red);
  EXPECT_EQ(triangle[0].substr(0, 5), "#####");
  EXPECT_EQ(triangle[6], ".......");
  EXPECT_EQ(pixel(f, 5, 5), white);
  // Clears use the GC's background and leave its foreground as it was.
  x_clear_rectangle(f, gc, 10, 10, 4, 4, true);
  EXPECT_EQ(pixel(f, 10, 10), blue);
  EXPECT_EQ(pixel(f, 13, 13), blue);
  EXPECT_EQ(pixel(f, 14, 14), white);
  x_clear_point(f, gc, 20, 20, true);
  EXPECT_EQ(pixel(f, 20, 20), blue);
  EXPECT_EQ(pixel(f, 21, 20), white);
  XGCValues values;
  XGetGCValues(FRAME_X_DISPLAY(f), gc, GCForeground, &values);
  EXPECT_EQ(values.foreground, red);
  x_fill_rectangle(f, gc, 30, 0, 2, 2, true);
  EXPECT_EQ(pixel(f, 31, 1), red);
  // A window cleared to the server's background.
  x_clear_area(f, 0, 0, 40, 30);
  EXPECT_EQ(pixel(f, 31, 1), white);
}

TEST_F(XDraw, EveryPrimitiveMarksABackBufferDirty) {
  frame *f = make_frame(dpyinfo, black, white);
  ASSERT_TRUE(dpyinfo->supports_xdbe);
  set_up_x_back_buffer(f);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  ASSERT_NE(out->draw_desc, out->window_desc);
  GC gc = make_gc(f, red, blue);
  struct {
    const char *name;
    void (*draw)(frame *, GC);
  } steps[] = {
      {"fill", [](frame *f, GC gc) { x_fill_rectangle(f, gc, 0, 0, 2, 2, true); }},
      {"clear", [](frame *f, GC gc) { x_clear_rectangle(f, gc, 0, 0, 2, 2, true); }},
      {"area", [](frame *f, GC) { x_clear_area(f, 0, 0, 2, 2); }},
      {"point", [](frame *f, GC gc) { x_clear_point(f, gc, 0, 0, true); }},
      {"outline", [](frame *f, GC gc) { x_draw_rectangle(f, gc, 0, 0, 2, 2); }},
      {"triangle", [](frame *f, GC gc) { x_fill_triangle(f, gc, XPoint{0, 0}, XPoint{2, 0}, XPoint{0, 2}); }},
  };
  for (auto &s : steps) {
    out->need_buffer_flip = false;
    s.draw(f, gc);
    EXPECT_TRUE(out->need_buffer_flip) << s.name;
  }
  // On a double-buffered frame an area is cleared by drawing, which the
  // back buffer holds.
  x_fill_rectangle(f, gc, 0, 0, 40, 30, false);
  x_clear_area(f, 0, 0, 4, 4);
  EXPECT_EQ(pixel(f, 3, 3), white);
  EXPECT_EQ(pixel(f, 4, 4), red);
  // Dropping the surfaces frees the back buffer's picture.
  x_xr_ensure_picture(f);
  EXPECT_NE(out->picture, None);
  x_drop_xrender_surfaces(f);
  EXPECT_EQ(out->picture, None);
}

TEST_F(XDraw, TranslucentBackgroundsArePremultiplied) {
  x_display_info *argb = argb_display();
  if (!argb) GTEST_SKIP() << "no 32-bit visual";
  constexpr unsigned long opaque_white = 0xffffffff, opaque_red = 0xffff0000, opaque_blue = 0xff0000ff;
  frame *f = make_frame(argb, opaque_blue, opaque_white);
  GC gc = make_gc(f, opaque_blue, opaque_red);
  f->alpha_background = 0.5;
  XRenderColor c;
  x_xrender_color_from_gc_background(f, gc, &c, true);
  EXPECT_EQ(c.red, 32767);
  EXPECT_EQ(c.green, 0);
  EXPECT_EQ(c.blue, 0);
  EXPECT_EQ(c.alpha, 32767);
  x_xrender_color_from_gc_foreground(f, gc, &c, true);
  EXPECT_EQ(c.blue, 32767);
  EXPECT_EQ(c.alpha, 32767);
  // Without the flag the colour stays opaque.
  x_xrender_color_from_gc_background(f, gc, &c, false);
  EXPECT_EQ(c.red, 65535);
  EXPECT_EQ(c.alpha, 65535);
  // What the server holds: 8-bit channels of the premultiplied colour.
  struct {
    const char *name;
    void (*draw)(frame *, GC);
    unsigned long pixel;
  } cases[] = {
      {"clear", [](frame *f, GC gc) { x_clear_rectangle(f, gc, 0, 0, 40, 30, true); }, 0x7f7f0000},
      {"fill", [](frame *f, GC gc) { x_fill_rectangle(f, gc, 0, 0, 40, 30, true); }, 0x7f00007f},
      {"point", [](frame *f, GC gc) { x_clear_point(f, gc, 5, 5, true); }, 0x7f7f0000},
      {"area", [](frame *f, GC) { x_clear_area(f, 0, 0, 40, 30); }, 0x7f7f7f7f},
      {"opaque fill", [](frame *f, GC gc) { x_fill_rectangle(f, gc, 0, 0, 40, 30, false); }, opaque_blue},
      {"opaque clear", [](frame *f, GC gc) { x_clear_rectangle(f, gc, 0, 0, 40, 30, false); }, opaque_red},
  };
  for (auto &k : cases) {
    k.draw(f, gc);
    EXPECT_EQ(pixel(f, 5, 5), k.pixel) << k.name << std::hex << " got " << pixel(f, 5, 5);
  }
  // The XRender fills keep to the GC's recorded clip.
  x_clear_area(f, 0, 0, 40, 30);
  XRectangle clip[] = {{1, 1, 2, 1}, {6, 2, 1, 1}};
  x_set_clip_rectangles(f, gc, clip, 2);
  x_fill_rectangle(f, gc, 0, 0, 8, 4, true);
  EXPECT_EQ(rows(f, 8, 4, 0x7f00007f), (std::vector<std::string>{"........", ".##.....", "......#.", "........"}));
  x_reset_clip_rectangles(f, gc);
  x_clear_rectangle(f, gc, 0, 0, 8, 4, true);
  EXPECT_EQ(rows(f, 8, 4, 0x7f7f0000), (std::vector<std::string>(4, "########")));
  // An opaque frame on the same visual draws opaque pixels.
  f->alpha_background = 1.0;
  x_clear_rectangle(f, gc, 0, 0, 40, 30, true);
  EXPECT_EQ(pixel(f, 5, 5), opaque_red);
}

TEST_F(XDraw, StipplesGoThroughXRenderFromVersion10) {
  x_display_info *argb = argb_display();
  if (!argb) GTEST_SKIP() << "no 32-bit visual";
  ASSERT_TRUE(argb->xrender_major > 0 || argb->xrender_minor >= 10);
  frame *f = make_frame(argb, 0xff000000, 0xffffffff);
  f->alpha_background = 0.5;
  GC gc = make_gc(f, 0xff0000ff, 0xffff0000);
  static char bits[] = {0x01, 0x02};  // a 2x2 checkerboard
  Pixmap stipple = XCreateBitmapFromData(argb->display, argb->root_window, bits, 2, 2);
  XSetStipple(argb->display, gc, stipple);
  XSetFillStyle(argb->display, gc, FillOpaqueStippled);
  x_fill_rectangle(f, gc, 0, 0, 40, 30, true);
  // Half-transparent blue over half-transparent red where the stipple is set.
  constexpr unsigned long over = 0xbf40007f;
  EXPECT_EQ(rows(f, 4, 2, over), (std::vector<std::string>{"#.#.", ".#.#"}));
  EXPECT_EQ(rows(f, 4, 2, 0x7f7f0000), (std::vector<std::string>{".#.#", "#.#."}));
  // A fill starting at an odd column keeps the pattern where it is.
  x_clear_area(f, 0, 0, 40, 30);
  x_fill_rectangle(f, gc, 1, 0, 3, 2, true);
  EXPECT_EQ(rows(f, 4, 2, over), (std::vector<std::string>{"..#.", ".#.#"}));
  EXPECT_EQ(pixel(f, 0, 0), 0x7f7f7f7ful);
  // A server with XRender 0.9 gets the plain foreground.
  int minor = argb->xrender_minor, major = argb->xrender_major;
  argb->xrender_major = 0, argb->xrender_minor = 9;
  x_fill_rectangle(f, gc, 0, 0, 40, 30, true);
  argb->xrender_major = major, argb->xrender_minor = minor;
  EXPECT_EQ(rows(f, 4, 2, 0x7f00007f), (std::vector<std::string>(2, "####")));
  XFreePixmap(argb->display, stipple);
}

// The requests the proxy saw, by name, from line FROM of its log on.
std::vector<std::string> requests_after(const xtrace_proxy &proxy, size_t from, size_t *lines = nullptr) {
  std::ifstream log(proxy.log);
  std::string line;
  std::vector<std::string> out;
  size_t n = 0;
  while (std::getline(log, line)) {
    if (n++ < from) continue;
    size_t at = line.find("Request(");
    if (at == std::string::npos || line.find(":<:") == std::string::npos) continue;
    // "RENDER-Request(139,4): CreatePicture ...": the extension's name first.
    size_t start = line.rfind(' ', at) + 1, name = line.find(": ", at);
    if (name != std::string::npos) out.push_back(line.substr(start, line.find(' ', name + 2) - start));
  }
  if (lines) *lines = n;
  return out;
}

bool any_render(const std::vector<std::string> &requests) {
  for (auto &r : requests)
    if (r.rfind("RENDER-", 0) == 0) return true;
  return false;
}

TEST_F(XDraw, OpaqueFramesMakePlainRequestsOnly) {
  scoped_xtrace proxy(x_display_name());
  if (proxy.name.empty()) GTEST_SKIP() << "xtrace could not be started";
  x_display_info *argb = argb_display(proxy.name);
  if (!argb) GTEST_SKIP() << "no 32-bit visual";
  frame *f = make_frame(argb, 0xff000000, 0xffffffff);
  GC gc = make_gc(f, 0xff0000ff, 0xffff0000);
  static char bits[] = {0x01, 0x02};
  Pixmap stipple = XCreateBitmapFromData(argb->display, argb->root_window, bits, 2, 2);
  XSetStipple(argb->display, gc, stipple);
  XRectangle clip[] = {{0, 0, 10, 10}};
  auto draw_everything = [&] {
    x_set_clip_rectangles(f, gc, clip, 1);
    x_fill_rectangle(f, gc, 0, 0, 4, 4, true);
    XSetFillStyle(argb->display, gc, FillOpaqueStippled);
    x_fill_rectangle(f, gc, 0, 0, 4, 4, true);
    XSetFillStyle(argb->display, gc, FillSolid);
    x_reset_clip_rectangles(f, gc);
    x_clear_rectangle(f, gc, 0, 0, 4, 4, true);
    x_clear_area(f, 0, 0, 4, 4);
    x_clear_point(f, gc, 1, 1, true);
    x_draw_rectangle(f, gc, 0, 0, 4, 4);
    x_fill_triangle(f, gc, XPoint{0, 0}, XPoint{4, 0}, XPoint{0, 4});
    XSync(argb->display, False);
  };
  size_t mark = 0;
  requests_after(proxy, 0, &mark);
  f->alpha_background = 1.0;
  draw_everything();
  std::vector<std::string> plain = requests_after(proxy, mark, &mark);
  EXPECT_FALSE(plain.empty());
  EXPECT_FALSE(any_render(plain)) << ::testing::PrintToString(plain);
  // The same drawing on a translucent frame is XRender's.
  f->alpha_background = 0.5;
  draw_everything();
  EXPECT_TRUE(any_render(requests_after(proxy, mark)));
  XFreePixmap(argb->display, stipple);
  for (GC g : gcs) XFreeGC(argb->display, g);
  gcs.clear();
  for (lisp_object fr : frames) free_test_x_frame(fr);
  frames.clear();
  x_delete_terminal(argb->terminal_);
}

}  // namespace
