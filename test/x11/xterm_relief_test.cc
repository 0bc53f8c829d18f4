// Face boxes, relief rectangles and image glyph strings on an X frame of a
// private server: glyph strings built as the engine builds them are drawn
// into the frame's drawable and its pixels read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image_fixture.h"

#include "dispnew.h"
#include "globals.h"
#include "window.h"
#include "xdisp.h"
#include "xfns.h"
#include "xterm-display.h"

namespace {

// The canvas is larger than the row on each side, so the tests can also check pixels that must
// stay untouched. The row covers y 40 to 79 and its baseline is at 40 + 30 = 70.
constexpr int canvas_w = 400, canvas_h = 160;
constexpr int row_y = 40, row_h = 40, row_ascent = 30;

// One text row of glyphs GLYPH_W pixels wide and the strings drawn from it.
struct test_line {
  // The row points into cells and the strings point to the row, so a test_line must stay where it
  // is while its strings are in use. Callers keep to the array sizes: at most 32 glyphs and 8
  // strings.
  glyph_row row{};
  glyph cells[32]{};
  glyph_string strings[8]{};
  uint32_t char2b[64]{};
};

// SetUp points the frame's drawing at a pixmap. A test then makes a face, lays out a test_line
// with fill_row and string or with image_string, calls a drawing function, takes a snapshot with
// snap and probes it with at. The order matters, since a snapshot does not follow later drawing
// and string reads glyph widths that must already be set.
class Relief : public ImageFrameTest {
 protected:
  void SetUp() override {
    ImageFrameTest::SetUp();
    if (!f) return;
    use_canvas(f);
    // staticpro registers the address of a variable as a garbage collection root, so this runs
    // once per process through the static initializer. The two variables are static members
    // because each test gets a new fixture object, and a registered address must outlive it.
    static bool protected_ = (staticpro(&saved_tool_margin), staticpro(&saved_tab_margin), true);
    (void)protected_;
    // ButtonReliefsAndMargins overwrites these globals, which outlive the test, so their values
    // are kept here and put back in TearDown.
    saved_tool_margin = Vtool_bar_button_margin, saved_tab_margin = Vtab_bar_button_margin;
    saved_tool_relief = tool_bar_button_relief, saved_tab_relief = tab_bar_button_relief;
  }
  // The canvas goes before the base class tears down, because freeing it still needs the frame and
  // its display. A null f means SetUp stopped before it saved or created anything, so there is
  // nothing to undo.
  void TearDown() override {
    if (f) {
      Vtool_bar_button_margin = saved_tool_margin, Vtab_bar_button_margin = saved_tab_margin;
      tool_bar_button_relief = saved_tool_relief, tab_bar_button_relief = saved_tab_relief;
      drop_canvas(f);
    }
    ImageFrameTest::TearDown();
  }

  // Draw F into a pixmap of the display's depth (readable whether mapped or
  // not), cleared to F's background, with the frame's GCs made for it.
  void use_canvas(struct frame *fr) {
    // The two halves are separate because a frame made inside a test has to realize its faces
    // between them, as MaskedImageOnATranslucentFrame does.
    make_canvas(fr);
    finish_canvas(fr);
  }
  static void make_canvas(struct frame *fr) {
    x_frame_output *out = FRAME_X_OUTPUT(fr);
    x_display_info *d = FRAME_DISPLAY_INFO(fr);
    // The depth must be that of the display's visual for the frame's GCs to be usable on the
    // pixmap. Its contents are undefined until clear_canvas has filled it.
    out->draw_desc = XCreatePixmap(d->display, out->window_desc, canvas_w, canvas_h, unsigned(d->n_planes));
  }
  // Needs make_canvas to have run and the default face to be realized, as that face is
  // dereferenced without a check.
  static void finish_canvas(struct frame *fr) {
    // The frame's colours are its default face's, as a made frame's are.
    face *dflt = FACE_FROM_ID_OR_NULL(fr, DEFAULT_FACE_ID);
    // The colours are set before the GCs are made. clear_canvas fills with the background found in
    // normal_gc while white() returns background_pixel, and the tests rely on the two being the
    // same pixel.
    fr->foreground_pixel = dflt->foreground, fr->background_pixel = dflt->background;
    x_make_gc(fr);
    clear_canvas(fr);
    window *w = XWINDOW(fr->root_window);
    // The window is 40 pixels narrower than the canvas, which leaves columns right of it where
    // drawing past the window's edge would show.
    w->pixel_left = 0, w->pixel_top = 0, w->pixel_width = canvas_w - 40, w->pixel_height = canvas_h;
  }
  static void clear_canvas(struct frame *fr) {
    x_frame_output *out = FRAME_X_OUTPUT(fr);
    XGCValues v;
    XGetGCValues(FRAME_X_DISPLAY(fr), out->normal_gc, GCBackground, &v);
    // The fill colour is the foreground of the GC, so the background of normal_gc is copied there
    // first. Tests with several cases call this before each one, so that pixels of the last case
    // cannot satisfy the next.
    XSetForeground(FRAME_X_DISPLAY(fr), out->reverse_gc, v.background);
    XFillRectangle(FRAME_X_DISPLAY(fr), out->draw_desc, out->reverse_gc, 0, 0, canvas_w, canvas_h);
  }
  static void drop_canvas(struct frame *fr) {
    x_frame_output *out = FRAME_X_OUTPUT(fr);
    Display *dpy = FRAME_X_DISPLAY(fr);
    // A picture made for the pixmap is of no use once the pixmap is gone, so it is released first
    // and the field reset.
    if (out->picture) XRenderFreePicture(dpy, out->picture);
    out->picture = None;
    XFreePixmap(dpy, out->draw_desc);
    // The frame draws to its window again, so that later teardown does not meet the id of a freed
    // pixmap.
    out->draw_desc = out->window_desc;
  }

  // The pixels of F's drawable, read once per probe set.
  void snap(struct frame *fr = nullptr) {
    // XGetImage waits for the server's reply, so drawing requests queued earlier on this
    // connection are carried out before the pixels are read. No separate sync is needed.
    fr = fr ? fr : f;
    XImage *x = XGetImage(FRAME_X_DISPLAY(fr), FRAME_X_OUTPUT(fr)->draw_desc, 0, 0, canvas_w, canvas_h, AllPlanes,
                          ZPixmap);
    ASSERT_NE(x, nullptr);
    shot.clear();
    // Pixels are stored row by row, which is the order at() relies on: pixel (15, 40) is element
    // 40 * 400 + 15 = 16015.
    for (int y = 0; y < canvas_h; y++)
      for (int xx = 0; xx < canvas_w; xx++) shot.push_back(XGetPixel(x, xx, y));
    XDestroyImage(x);
    ASSERT_EQ(shot.size(), size_t(canvas_w) * canvas_h);
  }
  // The bounds check covers the combined index and not x by itself: x = 400 would read the first
  // pixel of the next row. Probes therefore have to keep x within 0 to 399.
  unsigned long at(int x, int y) const { return shot.at(size_t(y) * canvas_w + size_t(x)); }

  // The id of a new face NAME with the attributes of the (KEY VALUE ...) list in TEXT.
  int make_face(const char *name, const char *text) {
    // Reusing a name would keep attributes set on it earlier, so tests give each face a name of
    // its own.
    lisp_object sym = intern(name);
    Finternal_make_lisp_face(sym, fr);
    // Fread_from_string returns the object read paired with the position where reading ended,
    // hence the XCAR.
    lisp_object attrs = XCAR(Fread_from_string(build_string(text), Qnil, Qnil));
    // The list is walked two elements at a time, and a last key without a value ends the loop
    // unread.
    for (; CONSP(attrs) && CONSP(XCDR(attrs)); attrs = XCDR(XCDR(attrs)))
      Finternal_set_lisp_face_attribute(sym, XCAR(attrs), XCAR(XCDR(attrs)), fr);
    // The lookup comes after the attributes are set, so the realized face whose id is returned has
    // them.
    return lookup_named_face(nullptr, f, sym, true);
  }
  face *prepared(int id) {
    face *fc = FACE_FROM_ID_OR_NULL(f, id);
    EXPECT_NE(fc, nullptr);
    // string() copies the GC out of the face, so a face has to be prepared before strings are made
    // with it. A missing face is reported and returned as null, as the fatal gtest assertions
    // cannot be used in a function that returns a value.
    if (fc) prepare_face_for_display(f, fc);
    return fc;
  }
  int text_left() { return window_box_left(XWINDOW(f->root_window), area_text); }

  // LINE's row with N glyphs of face FACE_ID, GLYPH_W pixels each.
  void fill_row(test_line &line, int n, int face_id, int glyph_w) {
    for (int i = 0; i < n; i++) {
      glyph &g = line.cells[i];
      // The whole glyph is reset, box edge flags included, so callers set those flags after this
      // call and not before it.
      g = glyph{};
      g.kind = char_glyph, g.code.ch = 'x', g.face_id = unsigned(face_id), g.pixel_width = int16_t(glyph_w);
      g.ascent = 12, g.descent = 4, g.position = -1;
    }
    glyph_row &row = line.row;
    // An area ends where the next one starts. The left margin starts where the text does and the
    // right margin starts at the row's end, so both are empty and the text area holds the N
    // glyphs.
    row.areas[area_left_margin] = line.cells;
    row.areas[area_text] = line.cells;
    row.areas[area_right_margin] = line.cells + n;
    row.areas[area_end] = line.cells + n;
    row.area_used[area_text] = int16_t(n);
    row.y = row_y, row.height = row.visible_height = row_h, row.ascent = row_ascent;
    row.enabled = true;
  }
  // String I of LINE over glyphs START..END in mode HL, in FC, linked after string I - 1.
  glyph_string *string(test_line &line, int i, int start, int end, int hl, face *fc) {
    glyph_string *s = &line.strings[i];
    // END is exclusive: glyphs 2 to 3 are passed as 2, 4.
    init_glyph_string(s, line.char2b, XWINDOW(f->root_window), &line.row, area_text, start, hl);
    int x = text_left();
    // The string starts after the glyphs before it. With glyphs 10 pixels wide, start 2 and end 4
    // give x = text_left() + 20 and a width of 20.
    for (int k = 0; k < start; k++) x += line.cells[k].pixel_width;
    s->x = x;
    for (int k = start; k < end; k++) s->width += line.cells[k].pixel_width;
    s->background_width = s->width;
    s->nchars = end - start;
    s->face = fc;
    s->font = fc->font;
    // The face's own GC is used whatever HL is, so HL reaches the drawing code through the string
    // and does not change the GC here.
    s->gc = fc->gc;
    // String I - 1 must already have been made, as initializing it later would be expected to lose
    // this link. Strings are therefore created in ascending order.
    if (i > 0) line.strings[i - 1].next = s, s->prev = &line.strings[i - 1];
    return s;
  }
  // A string of LINE showing the SLICE of IMG in face FC, glyph width WIDTH (0: the slice's plus margins).
  glyph_string *image_string(test_line &line, image *img, glyph_slice slice, face *fc, int hl, int width = 0) {
    // The one glyph gets a placeholder width of 1, replaced below before string() adds up the
    // widths.
    fill_row(line, 1, fc->id, 1);
    glyph &g = line.cells[0];
    g.kind = image_glyph;
    g.code.img_id = int32_t(img->id);
    g.slice.img = {int16_t(slice.x), int16_t(slice.y), int16_t(slice.width), int16_t(slice.height)};
    // A margin counts just on a side where the slice reaches the image's edge. For an image 6 wide
    // with margin 3, the full slice gives 3 + 6 + 3 = 12, and a slice of its left half gives 3 + 3
    // = 6.
    g.pixel_width = int16_t(width ? width
                                  : slice.width + (slice.x == 0 ? img->horizontal_margin : 0) +
                                        (slice.x + slice.width == img->width ? img->horizontal_margin : 0));
    glyph_string *s = string(line, 0, 0, 1, hl, fc);
    s->x += 60;  // room for reliefs on the left
    s->img = img;
    s->slice = {int16_t(slice.x), int16_t(slice.y), int16_t(slice.width), int16_t(slice.height)};
    return s;
  }
  // The relief colours the colour code derives from BACKGROUND.
  std::pair<unsigned long, unsigned long> shadows(unsigned long background) {
    // Both start as the background and are replaced in place by the allocated shade: the factor
    // 1.2 gives the light one and 0.6 the dark one.
    unsigned long light = background, dark = background;
    EXPECT_TRUE(x_alloc_lighter_color(f, dpyinfo->display, dpyinfo->colormap, &light, 1.2, 0x8000));
    EXPECT_TRUE(x_alloc_lighter_color(f, dpyinfo->display, dpyinfo->colormap, &dark, 0.6, 0x4000));
    // These calls allocate colours of their own beside those of the code under test, so they are
    // collected here for free_extra_pixels to release.
    extra_pixels.push_back(light), extra_pixels.push_back(dark);
    return {light, dark};
  }
  // This is the frame's background pixel, whatever colour that is. It is what clear_canvas leaves
  // behind, so a probe equal to it is read as a place where nothing was drawn.
  unsigned long white() const { return f->background_pixel; }
  unsigned long gc_foreground(GC gc) {
    XGCValues v;
    XGetGCValues(dpyinfo->display, gc, GCForeground, &v);
    return v.foreground;
  }
  // Pixel X, Y of IMG's pixmap.
  unsigned long image_pixel(image *img, int x, int y) {
    XImage *xi = XGetImage(dpyinfo->display, img->pixmap, x, y, 1, 1, AllPlanes, ZPixmap);
    // A failed read gives a value with all bits set, so that the comparison fails in the test
    // instead of a null image being dereferenced.
    unsigned long p = xi ? XGetPixel(xi, 0, 0) : ~0ul;
    if (xi) XDestroyImage(xi);
    return p;
  }
  void free_extra_pixels() {
    if (!extra_pixels.empty()) x_free_colors(f, extra_pixels.data(), int(extra_pixels.size()));
    // Clearing the list keeps a second call from freeing the same colours again, which matters
    // where this runs once per case.
    extra_pixels.clear();
  }

  std::vector<unsigned long> shot, extra_pixels;
  static inline lisp_object saved_tool_margin, saved_tab_margin;
  intmax_t saved_tool_relief = 1, saved_tab_relief = 1;
};

// A 6 x 6 PPM: a red frame around a blue 4 x 4 centre.
std::string framed_ppm() {
  // With a heuristic mask the red frame is what becomes transparent, and the blue centre stays.
  // Without one the whole square is opaque.
  std::string s = "P3 6 6 255\n";
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 6; x++) s += (x == 0 || y == 0 || x == 5 || y == 5) ? "255 0 0\n" : "0 0 255\n";
  return s;
}

// --- Boxes ---------------------------------------------------------------------------------------

TEST_F(Relief, ReliefBoxesByWidthAndStyle) {
  // Width 1 has no outline, width 2 has one with cleared corners, and width 4 is wide enough to
  // show how the sides meet along the diagonals.
  struct {
    const char *style;
    int width;
    bool raised;
  } cases[] = {{"released-button", 1, true}, {"released-button", 2, true}, {"pressed-button", 1, false},
               {"pressed-button", 2, false}, {"released-button", 4, true}, {"pressed-button", 4, false}};
  int serial = 0;
  for (auto &c : cases) {
    std::string what = std::string(c.style) + " " + std::to_string(c.width);
    std::string name = "relief-box-" + std::to_string(serial++);
    std::string attrs = "(:background \"gray60\" :box (:line-width " + std::to_string(c.width) + " :style " +
                        c.style + "))";
    face *fc = prepared(make_face(name.c_str(), attrs.c_str()));
    ASSERT_NE(fc, nullptr);
    clear_canvas(f);
    test_line line;
    fill_row(line, 3, fc->id, 10);
    // These flags close the box on the left and right. In normal text a string without them gets
    // just its top and bottom lines.
    line.cells[0].box_left_edge = true, line.cells[2].box_right_edge = true;
    glyph_string *s = string(line, 0, 0, 3, DRAW_NORMAL_TEXT, fc);
    // Just the box is drawn, not the glyphs or their background. The inside therefore keeps the
    // canvas colour rather than gray60, and a line that is one pixel too thick shows up.
    x_draw_glyph_string_box(s);
    auto [light, dark] = shadows(fc->background);
    EXPECT_EQ(FRAME_X_OUTPUT(f)->white_relief_pixel, light) << what;
    EXPECT_EQ(FRAME_X_OUTPUT(f)->black_relief_pixel, dark) << what;
    snap();
    // A pressed button is a raised one with its two shades swapped: light falls on the bottom and
    // right.
    unsigned long top = c.raised ? light : dark, bottom = c.raised ? dark : light;
    // These are the outermost pixels of the box, both ends included. Three glyphs of 10 pixels end
    // at L + 29, and a row of 40 pixels ends at T + 39.
    int L = s->x, R = s->x + 29, T = s->y, B = s->y + row_h - 1, M = T + row_h / 2;
    int w = c.width;
    // Inside the outline the sides show their colours; at width 1 there is no outline.
    EXPECT_EQ(at(L + w - 1, M), top) << what;
    EXPECT_EQ(at(L + 15, T + w - 1), top) << what;
    EXPECT_EQ(at(R - w + 1, M), bottom) << what;
    EXPECT_EQ(at(L + 15, B - w + 1), bottom) << what;
    EXPECT_EQ(at(L + w, M), white()) << what;      // the inside is left alone
    EXPECT_EQ(at(L + 15, T + w), white()) << what;
    EXPECT_EQ(at(L - 1, M), white()) << what;      // nothing outside
    EXPECT_EQ(at(R + 1, M), white()) << what;
    if (w == 1) {
      EXPECT_EQ(at(L, T), top) << what;            // no corner cleared
      EXPECT_EQ(at(R, B), bottom) << what;
    } else {
      // The outline takes the dark shade on all four sides for raised and pressed boxes alike. The
      // four corner pixels are put back to the background, which rounds the box.
      for (auto [x, y] : {std::pair{L + 15, T}, {L + 15, B}, {L, M}, {R, M}})
        EXPECT_EQ(at(x, y), dark) << what << " outline at " << x - L << "," << y - T;
      for (auto [x, y] : {std::pair{L, T}, {L, B}, {R, T}, {R, B}})
        EXPECT_EQ(at(x, y), white()) << what << " corner at " << x - L << "," << y - T;
    }
    if (w == 4) {
      // The corner triangles take the top side's colour over the bottom's.
      EXPECT_EQ(at(L + 1, B - 3), top) << what;
      // Two in and two up from the corner lies on the diagonal, which belongs to the bottom side.
      // The pixel probed before, one in and three up, lies above the diagonal and belongs to the
      // left side.
      EXPECT_EQ(at(L + 2, B - 2), bottom) << what;
      EXPECT_EQ(at(R - 3, T + 1), top) << what;
      EXPECT_EQ(at(R - 2, T + 2), bottom) << what;
    }
    free_extra_pixels();
  }
}

TEST_F(Relief, SimpleBoxInItsColour) {
  // vwidth is the thickness of the left and right lines, hwidth that of the top and bottom ones.
  // For (3 . -1) they are 3 and 1, as the minus sign does not change the thickness drawn.
  struct {
    const char *box;
    int vwidth, hwidth;
  } cases[] = {{"(:line-width 2 :color \"red\")", 2, 2}, {"(:line-width (3 . -1) :color \"red\")", 3, 1},
               {"(:line-width 1 :color \"red\")", 1, 1}};
  int serial = 0;
  for (auto &c : cases) {
    std::string name = "simple-box-" + std::to_string(serial++);
    face *fc = prepared(make_face(name.c_str(), (std::string("(:box ") + c.box + ")").c_str()));
    ASSERT_EQ(fc->box, FACE_SIMPLE_BOX);
    // Taken before drawing, to compare with the foreground after it.
    unsigned long fg = gc_foreground(static_cast<GC>(fc->gc));
    clear_canvas(f);
    test_line line;
    fill_row(line, 3, fc->id, 10);
    line.cells[0].box_left_edge = true, line.cells[2].box_right_edge = true;
    glyph_string *s = string(line, 0, 0, 3, DRAW_NORMAL_TEXT, fc);
    x_draw_glyph_string_box(s);
    snap();
    int L = s->x, R = s->x + 29, T = s->y, B = s->y + row_h - 1, M = T + row_h / 2;
    // Each pair of probes takes the innermost pixel of a line and the one just past it. For a
    // width of 3 that is L + 2 in the box colour and L + 3 untouched.
    EXPECT_EQ(at(L + c.vwidth - 1, M), fc->box_color) << c.box;
    EXPECT_EQ(at(L + c.vwidth, M), white()) << c.box;
    EXPECT_EQ(at(R - c.vwidth + 1, M), fc->box_color) << c.box;
    EXPECT_EQ(at(R - c.vwidth, M), white()) << c.box;
    EXPECT_EQ(at(L + 15, T + c.hwidth - 1), fc->box_color) << c.box;
    EXPECT_EQ(at(L + 15, T + c.hwidth), white()) << c.box;
    EXPECT_EQ(at(L + 15, B - c.hwidth + 1), fc->box_color) << c.box;
    EXPECT_EQ(at(L, T), fc->box_color) << c.box;  // simple boxes keep their corners
    EXPECT_EQ(at(R + 1, M), white()) << c.box;
    // Text is drawn with this same GC, so a box colour left in it would show up in whatever is
    // drawn next.
    EXPECT_EQ(gc_foreground(static_cast<GC>(fc->gc)), fg) << c.box;
  }
}

TEST_F(Relief, SidesCloseAtBoxEdgesAndMouseFaceRunEnds) {
  face *fc = prepared(make_face("run-box", "(:box (:line-width 1 :color \"blue\"))"));
  ASSERT_NE(fc, nullptr);
  // Three strings of two glyphs each; HL of each and which glyphs carry box lines.
  struct {
    // A run of mouse face strings closes at its own ends even where no glyph has an edge flag.
    // Normal strings close just where a flag says so.
    int hl[3];
    std::vector<int> left_edges, right_edges;
    bool sides[3][2];  // left and right side of each string
  } cases[] = {
      {{DRAW_MOUSE_FACE, DRAW_MOUSE_FACE, DRAW_MOUSE_FACE}, {}, {}, {{true, false}, {false, false}, {false, true}}},
      {{DRAW_NORMAL_TEXT, DRAW_NORMAL_TEXT, DRAW_NORMAL_TEXT}, {}, {}, {{false, false}, {false, false}, {false, false}}},
      {{DRAW_NORMAL_TEXT, DRAW_MOUSE_FACE, DRAW_MOUSE_FACE}, {}, {}, {{false, false}, {true, false}, {false, true}}},
      {{DRAW_NORMAL_TEXT, DRAW_NORMAL_TEXT, DRAW_NORMAL_TEXT}, {0}, {5}, {{true, false}, {false, false}, {false, true}}},
      // The right line belongs to a string's last glyph, not its first.
      {{DRAW_NORMAL_TEXT, DRAW_NORMAL_TEXT, DRAW_NORMAL_TEXT}, {2}, {2}, {{false, false}, {true, false}, {false, false}}},
  };
  int n = 0;
  for (auto &c : cases) {
    clear_canvas(f);
    test_line line;
    fill_row(line, 6, fc->id, 10);
    for (int i : c.left_edges) line.cells[i].box_left_edge = true;
    for (int i : c.right_edges) line.cells[i].box_right_edge = true;
    // The strings are linked before the first is drawn, because whether one closes its side
    // depends on the mode of its neighbours on both sides.
    for (int i = 0; i < 3; i++) string(line, i, 2 * i, 2 * i + 2, c.hl[i], fc);
    for (int i = 0; i < 3; i++) x_draw_glyph_string_box(&line.strings[i]);
    snap();
    int M = row_y + row_h / 2;
    for (int i = 0; i < 3; i++) {
      glyph_string *s = &line.strings[i];
      EXPECT_EQ(at(s->x, M) == fc->box_color, c.sides[i][0]) << "case " << n << " string " << i << " left";
      EXPECT_EQ(at(s->x + 19, M) == fc->box_color, c.sides[i][1]) << "case " << n << " string " << i << " right";
      // Top and bottom lines run along each string whether or not its sides are closed.
      EXPECT_EQ(at(s->x + 5, row_y), fc->box_color) << "case " << n << " top";
    }
    n++;
  }
}

TEST_F(Relief, AnAutomaticCompositionClosesAtItsLastGlyph) {
  face *fc = prepared(make_face("cmp-box", "(:box (:line-width 1 :color \"blue\"))"));
  // Glyphs 0-3 are one composition's; the string draws components 2 and 3
  // and counts, as such strings do, the components before it too.
  test_line line;
  fill_row(line, 6, fc->id, 10);
  // Glyphs 4 and 5 stay plain characters without edge flags, so looking for the last glyph too far
  // to the right finds no edge.
  for (int i = 0; i < 4; i++) {
    glyph &g = line.cells[i];
    g.kind = composition_glyph, g.code.cmp.automatic = 1, g.code.cmp.id = 7;
    g.slice.cmp.first = g.slice.cmp.last = i;
  }
  line.cells[3].box_right_edge = true;
  glyph_string *s = string(line, 0, 2, 4, DRAW_NORMAL_TEXT, fc);
  // The last glyph has to come from the component range: 2 + (4 - 2) - 1 = 3, which has the right
  // edge. Using nchars would give 2 + 4 - 1 = 5, and the box would stay open.
  s->cmp_id = 7, s->cmp_from = 2, s->cmp_to = 4, s->nchars = 4;
  x_draw_glyph_string_box(s);
  snap();
  EXPECT_EQ(at(s->x + 19, row_y + 20), fc->box_color);
  // Glyph 2 has no left edge flag, so the left side stays open.
  EXPECT_EQ(at(s->x, row_y + 20), white());
}

TEST_F(Relief, BoxEndsAtTheWindowBoxRight) {
  face *fc = prepared(make_face("edge-box", "(:box (:line-width 2 :color \"blue\"))"));
  test_line line;
  fill_row(line, 2, fc->id, 10);
  line.cells[1].box_right_edge = true;
  glyph_string *s = string(line, 0, 0, 2, DRAW_NORMAL_TEXT, fc);
  int right = window_box_right(XWINDOW(f->root_window), area_text);
  // A probe at x = right is made below, and it must still lie on the canvas.
  ASSERT_LT(right, canvas_w);
  s->x = right - 15;                // the string's background runs past the area
  // Unclipped, the background would end 25 pixels past the area. The right line has to move in to
  // the area's last two columns, right - 2 and right - 1.
  s->background_width = 40;
  x_draw_glyph_string_box(s);
  snap();
  int M = row_y + row_h / 2;
  EXPECT_EQ(at(right - 1, M), fc->box_color);
  EXPECT_EQ(at(right - 2, M), fc->box_color);
  EXPECT_EQ(at(right - 3, M), white());
  if (right < canvas_w) {
    // In this row a top line that was not cut off at the window's box would show.
    EXPECT_NE(at(right, row_y), fc->box_color);
  }
}

TEST_F(Relief, ReliefColoursFollowTheBackgroundOnly) {
  // The first two share a background and differ in foreground and style. The last two share
  // another background, but one of them names a box colour as well.
  int a = make_face("bg-a", "(:background \"gray60\" :box (:line-width 2 :style released-button))");
  int b = make_face("bg-b", "(:background \"gray60\" :foreground \"red\" :box (:line-width 2 :style pressed-button))");
  int c = make_face("bg-c", "(:background \"navy\" :box (:line-width 2 :style released-button))");
  int d = make_face("bg-d", "(:background \"navy\" :box (:line-width 2 :color \"orange\" :style released-button))");
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Display *dpy = dpyinfo->display;
  test_line line;
  auto setup = [&](int id) {
    face *fc = prepared(id);
    fill_row(line, 1, id, 10);
    glyph_string *s = string(line, 0, 0, 1, DRAW_NORMAL_TEXT, fc);
    // Xlib sends GC changes when the GC is next used: count them too.
    auto flush = [&] {
      for (GC gc : {out->white_relief_gc, out->black_relief_gc})
        if (gc) XFlushGC(dpy, gc);
    };
    // GC changes left over from earlier drawing are sent before counting starts, or they would be
    // charged to this call.
    flush();
    XSync(dpy, False);
    // NextRequest is the serial number the next request will get, so the difference between two
    // readings is the number of requests sent in between.
    unsigned long before = NextRequest(dpy);
    x_setup_relief_colors(s);
    flush();
    return NextRequest(dpy) - before;
  };
  // This has to be the first call with a relief face on this frame: there are no matching colours
  // yet, so requests must be sent.
  EXPECT_GT(setup(a), 0u);
  GC light_gc = out->white_relief_gc, dark_gc = out->black_relief_gc;
  auto [light, dark] = shadows(prepared(a)->background);
  EXPECT_EQ(gc_foreground(light_gc), light);
  EXPECT_EQ(gc_foreground(dark_gc), dark);
  // The same background: not one request, whatever else the face differs in.
  EXPECT_EQ(setup(a), 0u);
  EXPECT_EQ(setup(b), 0u);
  // Another one: the same GCs take its colours.
  EXPECT_GT(setup(c), 0u);
  // The colours change inside the same GCs, so the pointers taken earlier stay valid and are used
  // again below.
  EXPECT_EQ(out->white_relief_gc, light_gc);
  EXPECT_EQ(out->relief_background, prepared(c)->background);
  auto [light_c, dark_c] = shadows(prepared(c)->background);
  EXPECT_EQ(gc_foreground(light_gc), light_c);
  EXPECT_EQ(gc_foreground(dark_gc), dark_c);
  // A box colour given for the shadows is their background.
  setup(d);
  // Both navy faces have the same background, so it is the box colour that must bring new shades
  // here.
  EXPECT_EQ(out->relief_background, prepared(d)->box_color);
  free_extra_pixels();
}

// --- Images ------------------------------------------------------------------------------------

TEST_F(Relief, MaskedImagesOverTheFaceBackground) {
  std::string xpm = "/* XPM */\nstatic char *t[] = {\n\"6 6 2 1\",\n\"a c #0000ff\",\n\". c None\",\n"
                    "\"......\",\n\".aaaa.\",\n\".aaaa.\",\n\".aaaa.\",\n\".aaaa.\",\n\"......\"};\n";
  int plain = make_face("img-plain", "(:background \"yellow\")");
  int stippled = make_face("img-stipple", "(:foreground \"black\" :background \"yellow\" :stipple (2 2 \"\\1\\2\"))");
  // The two formats give the same shape by different ways: a mask worked out from the image's
  // corners, and one from a transparent colour in the data.
  struct {
    lisp_object spec;
    int face_id;
    const char *what;
  } cases[] = {
      {spec(Qpbm, {QCdata, str(framed_ppm()), QCheuristic_mask, Qt, QCascent, make_fixnum(100)}), plain, "ppm"},
      {spec(Qpbm, {QCdata, str(framed_ppm()), QCheuristic_mask, Qt, QCascent, make_fixnum(100)}), stippled,
       "ppm stippled"},
      {spec(Qxpm, {QCdata, str(xpm), QCascent, make_fixnum(100)}), plain, "xpm"},
      {spec(Qxpm, {QCdata, str(xpm), QCascent, make_fixnum(100)}), stippled, "xpm stippled"},
  };
  for (auto &c : cases) {
    face *fc = prepared(c.face_id);
    image *img = load(c.spec, c.face_id);
    ASSERT_NE(img, nullptr) << c.what;
    ASSERT_FALSE(img->load_failed) << c.what << messages();
    // Without a mask the image would be drawn as an opaque square, and the checks of the
    // background under it would have no meaning.
    ASSERT_NE(img->mask, 0u) << c.what;
    clear_canvas(f);
    test_line line;
    // The glyph is 10 wide and the image 6, which leaves four columns on the right for the
    // background alone.
    glyph_string *s = image_string(line, img, {0, 0, 6, 6}, fc, DRAW_NORMAL_TEXT, 10);
    s->x += 1 - s->x % 2;  // at an odd x, where a stipple anchored at the string would be out of step
    x_draw_image_glyph_string(s);
    EXPECT_TRUE(s->background_filled_p) << c.what;
    snap();
    // The image stands wholly above the baseline: with that at y = 70, its six rows are 64 to 69.
    int x0 = s->x, y0 = s->ybase - 6;  // on the baseline at ascent 100
    unsigned long inside = image_pixel(img, 2, 2);
    auto background = [&](int x, int y) {
      // The pattern is a checkerboard counted from the origin of the drawable, so background()
      // takes canvas coordinates and not offsets within the string.
      if (!fc->stipple) return fc->background;
      return (x + y) % 2 == 0 ? fc->foreground : fc->background;  // the stipple, aligned with the frame
    };
    for (int y = 0; y < 6; y++)
      for (int x = 0; x < 6; x++) {
        bool edge = x == 0 || y == 0 || x == 5 || y == 5;
        EXPECT_EQ(at(x0 + x, y0 + y), edge ? background(x0 + x, y0 + y) : inside)
            << c.what << " at " << x << "," << y;
      }
    // The rest of the string's background, right of the image and above it.
    for (auto [x, y] : {std::pair{x0 + 8, y0 + 2}, {x0 + 3, s->y + 2}, {x0 + 9, s->y + row_h - 1}})
      EXPECT_EQ(at(x, y), background(x, y)) << c.what << " at " << x - x0 << "," << y - s->y;
    EXPECT_EQ(at(x0 + 10, y0 + 2), white()) << c.what;
    EXPECT_EQ(at(x0 - 1, y0 + 2), white()) << c.what;
  }
}

TEST_F(Relief, MaskedImageOnATranslucentFrame) {
  XVisualInfo vinfo;
  // The visual is looked for before the terminal is opened, since the resource string asks for
  // exactly this class and depth.
  if (!XMatchVisualInfo(dpyinfo->display, DefaultScreen(dpyinfo->display), 32, TrueColor, &vinfo))
    GTEST_SKIP() << "no 32-bit visual";
  x_display_info *argb = open_x_terminal("", "rerid.visualClass: TrueColor-32");
  if (!argb || !argb->alpha_bits || !argb->render_format) GTEST_SKIP() << "no visual with alpha";
  lisp_object frame = make_test_x_frame(argb);
  struct frame *tf = XFRAME(frame);
  tf->column_width = 8, tf->line_height = 16, tf->native_width = 640, tf->native_height = 480;
  // The pixmap is made first, then the faces, and finish_canvas comes last because it reads the
  // default face's colours.
  make_canvas(tf);
  realize_test_x_frame_faces(frame);
  finish_canvas(tf);
  struct frame *saved = f;
  f = tf;  // the helpers draw on the frame F
  for (double alpha : {1.0, 0.5}) {
    tf->alpha_background = alpha;
    face *fc = prepared(DEFAULT_FACE_ID);
    image *img = load(spec(Qpbm, {QCdata, str(framed_ppm()), QCheuristic_mask, Qt, QCascent, make_fixnum(100)}));
    ASSERT_NE(img, nullptr);
    ASSERT_NE(img->mask, 0u);
    clear_canvas(tf);
    test_line line;
    glyph_string *s = image_string(line, img, {0, 0, 6, 6}, fc, DRAW_NORMAL_TEXT, 10);
    x_draw_image_glyph_string(s);
    snap(tf);
    int x0 = s->x, y0 = s->ybase - 6;
    // The background under the mask is the face's, premultiplied by the frame's alpha.
    auto channel = [&](unsigned long pixel, int offset) { return int((pixel >> offset) & 0xff); };
    // The default background is white, so after premultiplying, the colour channels equal the
    // alpha channel. An alpha of 0.5 gives int(127.5 + 0.5) = 128, and the tolerance of 1 allows
    // for rounding either way.
    int expected = int(alpha * 255 + 0.5);
    for (auto [x, y] : {std::pair{x0, y0}, {x0 + 5, y0 + 3}, {x0 + 8, y0 + 2}}) {
      unsigned long p = at(x, y);
      for (int offset : {argb->alpha_offset, argb->red_offset, argb->green_offset, argb->blue_offset})
        EXPECT_NEAR(channel(p, offset), expected, 1) << "alpha " << alpha << " at " << x - x0 << "," << y - y0;
    }
    // The unmasked centre stays fully opaque blue at both alphas, as the frame's alpha applies to
    // the background alone.
    unsigned long inside = at(x0 + 2, y0 + 2);
    EXPECT_EQ(channel(inside, argb->alpha_offset), 255) << alpha;
    EXPECT_EQ(channel(inside, argb->blue_offset), 255) << alpha;
    EXPECT_EQ(channel(inside, argb->red_offset), 0) << alpha;
  }
  // F is put back before the second frame is freed, because TearDown drops the canvas of whatever
  // frame F points to.
  f = saved;
  // The canvas and the faces are released while the frame they belong to still exists.
  drop_canvas(tf);
  free_frame_faces(tf);
  free_test_x_frame(frame);
}

TEST_F(Relief, MarginsCursorAndMissingPixmap) {
  face *fc = prepared(DEFAULT_FACE_ID);
  unsigned long fg = fc->foreground;
  image *plain = load(spec(Qpbm, {QCdata, str(framed_ppm()), QCascent, make_fixnum(100)}));
  image *spaced =
      load(spec(Qpbm, {QCdata, str(framed_ppm()), QCascent, make_fixnum(100), QCmargin,
                       Fcons(make_fixnum(3), make_fixnum(5))}));
  ASSERT_TRUE(plain && spaced);
  ASSERT_EQ(spaced->horizontal_margin, 3);
  ASSERT_EQ(spaced->vertical_margin, 5);
  // The expected colours are read from the loaded pixmap, so the test does not depend on how the
  // visual encodes them. Both images come from the same data, so these serve for either.
  unsigned long red = image_pixel(plain, 0, 0), blue = image_pixel(plain, 2, 2);
  {
    // Margins: the face background around the image, which keeps its place on the baseline.
    clear_canvas(f);
    test_line line;
    glyph_string *s = image_string(line, spaced, {0, 0, 6, 6}, fc, DRAW_NORMAL_TEXT);
    EXPECT_EQ(s->width, 12);
    x_draw_image_glyph_string(s);
    snap();
    // The left margin moves the image 3 pixels to the right, while its bottom stays on the
    // baseline.
    int x0 = s->x + 3, y0 = s->ybase - 6;
    EXPECT_EQ(at(x0, y0), red);
    EXPECT_EQ(at(x0 + 2, y0 + 2), blue);
    EXPECT_EQ(at(x0 + 5, y0 + 5), red);
    EXPECT_EQ(at(x0 - 1, y0), fc->background);
    EXPECT_EQ(at(x0 + 6, y0), fc->background);
    EXPECT_EQ(at(x0, y0 - 1), fc->background);
  }
  {
    // The cursor on an image is an outline over the image's edge.
    for (image *img : {plain, spaced}) {
      clear_canvas(f);
      test_line line;
      glyph_string *s = image_string(line, img, {0, 0, 6, 6}, fc, DRAW_CURSOR);
      x_draw_image_glyph_string(s);
      snap();
      int x0 = s->x + img->horizontal_margin, y0 = s->ybase - 6;
      // The outline covers the image's red frame, so these probes show the foreground where red
      // would be without a cursor. The blue centre must survive.
      for (auto [x, y] : {std::pair{x0, y0}, {x0 + 5, y0 + 5}, {x0, y0 + 3}, {x0 + 3, y0}})
        EXPECT_EQ(at(x, y), fg) << "margin " << img->horizontal_margin << " at " << x - x0 << "," << y - y0;
      EXPECT_EQ(at(x0 + 2, y0 + 2), blue);
      // With a margin this pixel still belongs to the string; without one it lies just outside it.
      EXPECT_EQ(at(x0 - 1, y0 + 3), img->horizontal_margin ? fc->background : white());
    }
  }
  {
    // No pixmap: an outline where the image would be, on the face background.
    image missing = *plain;
    // The ids are cleared in a local copy, so the loaded image keeps its own pixmap and mask and
    // can be released as usual.
    missing.pixmap = missing.mask = missing.picture = missing.mask_picture = 0;
    clear_canvas(f);
    test_line line;
    glyph_string *s = image_string(line, plain, {0, 0, 6, 6}, fc, DRAW_NORMAL_TEXT);
    // The glyph still names the loaded image. The string's own pointer is what the drawing has to
    // follow.
    s->img = &missing;
    x_draw_image_glyph_string(s);
    snap();
    int x0 = s->x, y0 = s->ybase - 6;
    for (auto [x, y] : {std::pair{x0, y0}, {x0 + 5, y0 + 5}, {x0, y0 + 5}, {x0 + 5, y0}, {x0 + 2, y0}})
      EXPECT_EQ(at(x, y), fg) << x - x0 << "," << y - y0;
    EXPECT_EQ(at(x0 + 2, y0 + 2), fc->background);
    EXPECT_EQ(at(x0 + 6, y0 + 2), white());  // the outline is the slice's size
  }
}

TEST_F(Relief, SlicedImageReliefAndBoxOnlyOnImageEdges) {
  int boxed = make_face("slice-box", "(:background \"gray60\" :box (:line-width 3 :color \"red\"))");
  face *fc = prepared(boxed);
  image *img = load(spec(Qpbm, {QCdata, str(framed_ppm()), QCascent, make_fixnum(100), QCrelief, make_fixnum(2)}),
                    boxed);
  ASSERT_NE(img, nullptr);
  unsigned long red = image_pixel(img, 0, 0);
  // The flags tell which sides of the slice are sides of the whole image. Relief, margin and
  // vertical box lines belong on those sides alone, so that neighbouring slices join without a
  // seam.
  struct {
    glyph_slice slice;
    bool left, top, right, bottom;
  } cases[] = {{{0, 0, 3, 6}, true, true, false, true},
               {{3, 0, 3, 6}, false, true, true, true},
               {{0, 0, 6, 3}, true, true, true, false},
               {{0, 3, 6, 3}, true, false, true, true}};
  for (auto &c : cases) {
    std::string what = std::to_string(c.slice.x) + "," + std::to_string(c.slice.y);
    clear_canvas(f);
    test_line line;
    // The glyph holds the box lines and margins (the relief's included) at the image's edges.
    int width = c.slice.width + (c.left ? 3 + 2 : 0) + (c.right ? 3 + 2 : 0);
    // For the left half this is 3 + (3 + 2) = 8: three pixels of image after a box line of 3 and a
    // relief of 2.
    glyph_string *s = image_string(line, img, c.slice, fc, DRAW_NORMAL_TEXT, width);
    // image_string resets the glyph, so the flags can be set just after it and must be set before
    // drawing.
    line.cells[0].box_left_edge = c.left, line.cells[0].box_right_edge = c.right;
    x_draw_image_glyph_string(s);
    x_draw_glyph_string_box(s);
    snap();
    // An opaque image's reliefs are shades of its own background.
    ASSERT_FALSE(img->background_transparent);
    auto [light, dark] = shadows(img->background);
    // The image starts after the box line and margin only at its left edge.
    int x0 = s->x + (c.left ? 3 + 2 : 0), y0 = s->ybase - c.slice.height;
    int x1 = x0 + c.slice.width - 1, y1 = y0 + c.slice.height - 1, my = (y0 + y1) / 2, mx = (x0 + x1) / 2;
    EXPECT_EQ(at(x0, y0), c.slice.x == 0 || c.slice.y == 0 ? red : image_pixel(img, c.slice.x, c.slice.y)) << what;
    // Each comparison works both ways: the shade must be there on an image edge and must be absent
    // where the slice was cut.
    EXPECT_EQ(at(x0 - 1, my) == light, c.left) << what;
    EXPECT_EQ(at(mx, y0 - 1) == light, c.top) << what;
    EXPECT_EQ(at(x1 + 1, my) == dark, c.right) << what;
    EXPECT_EQ(at(mx, y1 + 1) == dark, c.bottom) << what;
    EXPECT_EQ(at(s->x, row_y + 20) == fc->box_color, c.left) << what;
    EXPECT_EQ(at(s->x + width - 1, row_y + 20) == fc->box_color, c.right) << what;
    // The top line of the box follows the row and not the image, so it is expected for each slice,
    // even one cut off at the top.
    EXPECT_EQ(at(mx, row_y), fc->box_color) << what;
    free_extra_pixels();
  }
}

TEST_F(Relief, ButtonReliefsAndMargins) {
  image *img = load(spec(Qpbm, {QCdata, str(framed_ppm()), QCascent, make_fixnum(100)}));
  ASSERT_NE(img, nullptr);
  // For the tool bar the gap is the margin itself, so (4 . 2) gives 4 and 2. For the tab bar the
  // relief is taken off it: with relief 1 the gaps are 3 and 1, and relief 2 with margin 3 leaves
  // 1. A relief of -5 is drawn 1 thick, and 2000000 is cut to 1000000.
  struct {
    int face_id;
    intmax_t relief;
    lisp_object margin;
    int hl;
    int thick, ex, ey;  // the relief drawn and the gap between it and the image
  } cases[] = {
      {TOOL_BAR_FACE_ID, 1, Fcons(make_fixnum(4), make_fixnum(2)), DRAW_IMAGE_RAISED, 1, 4, 2},
      {TAB_BAR_FACE_ID, 1, Fcons(make_fixnum(4), make_fixnum(2)), DRAW_IMAGE_RAISED, 1, 3, 1},
      {TAB_BAR_FACE_ID, 2, make_fixnum(3), DRAW_IMAGE_SUNKEN, 2, 1, 1},
      {TOOL_BAR_FACE_ID, -5, make_fixnum(3), DRAW_IMAGE_SUNKEN, 1, 3, 3},
      {TOOL_BAR_FACE_ID, 3, Qnil, DRAW_IMAGE_RAISED, 3, 0, 0},
      {TOOL_BAR_FACE_ID, 2000000, Fcons(make_fixnum(4), make_fixnum(2)), DRAW_IMAGE_RAISED, 1000000, 4, 2},
      // Past what a 16-bit coordinate holds, and far from a multiple of its range.
      {TOOL_BAR_FACE_ID, 40000, Fcons(make_fixnum(4), make_fixnum(2)), DRAW_IMAGE_SUNKEN, 40000, 4, 2},
  };
  int n = 0;
  for (auto &c : cases) {
    std::string what = "case " + std::to_string(n++);
    face *fc = prepared(c.face_id);
    // Both bars get the same values, so it is the face id that decides which rule applies.
    // TearDown puts the globals back.
    Vtool_bar_button_margin = Vtab_bar_button_margin = c.margin;
    tool_bar_button_relief = tab_bar_button_relief = c.relief;
    clear_canvas(f);
    test_line line;
    glyph_string *s = image_string(line, img, {0, 0, 6, 6}, fc, c.hl);
    x_draw_image_glyph_string(s);
    snap();
    auto [light, dark] = shadows(img->background);
    // The drawing mode decides which sides are light, not the sign of the relief.
    unsigned long top = c.hl == DRAW_IMAGE_RAISED ? light : dark, bottom = c.hl == DRAW_IMAGE_RAISED ? dark : light;
    int x0 = s->x, y0 = s->ybase - 6, x1 = x0 + 5, y1 = y0 + 5, my = y0 + 3, mx = x0 + 3;
    // Each side's inner edge and, past a relief of a few pixels, what lies beyond it.
    EXPECT_EQ(at(x0 - c.ex - 1, my), top) << what;
    EXPECT_EQ(at(mx, y0 - c.ey - 1), top) << what;
    EXPECT_EQ(at(x1 + c.ex + 1, my), bottom) << what;
    EXPECT_EQ(at(mx, y1 + c.ey + 1), bottom) << what;
    // With no gap this pixel would be the image's own edge and not background.
    if (c.ex > 0) {
      EXPECT_EQ(at(x0 - c.ex, my), white()) << what;
    }
    if (c.ey > 0) {
      EXPECT_EQ(at(mx, y0 - c.ey), white()) << what;
    }
    if (c.thick < 10) {
      if (c.thick == 1) {
        EXPECT_EQ(at(x0 - c.ex - c.thick, y0 - c.ey - c.thick), top) << what;  // no corner cleared
      }
      // For thickness 1 and gap 4 the relief is at x0 - 5, so x0 - 6 must be untouched.
      EXPECT_EQ(at(x0 - c.ex - c.thick - 1, my), white()) << what;
      EXPECT_EQ(at(x1 + c.ex + c.thick + 1, my), white()) << what;
    } else {
      // A huge relief fills the clip; its diagonals meet the image's corners' margins.
      EXPECT_EQ(at(x1 + c.ex + 1, y0 - c.ey - 5), top) << what;
      // Each point belongs to the side whose direction is further from the corner: 10 right and 2
      // up is in the right side, while 1 right and 5 up is in the top one.
      EXPECT_EQ(at(x1 + c.ex + 10, y0 - c.ey - 2), bottom) << what;
      EXPECT_EQ(at(x0 - c.ex - 5, y1 + c.ey + 2), top) << what;
      EXPECT_EQ(at(x0 - c.ex - 2, y1 + c.ey + 5), bottom) << what;
      // The relief reaches far past the window, so opposite corners of the clipped row must still
      // show the right shades. Coordinates that wrapped around would put the wrong colour, or
      // none, here.
      EXPECT_EQ(at(text_left() + 1, s->y + 1), top) << what;
      EXPECT_EQ(at(window_box_right(XWINDOW(f->root_window), area_text) - 2, s->y + row_h - 2), bottom) << what;
      EXPECT_EQ(at(text_left() + 1, s->y - 1), white()) << what;   // nothing outside the row
      EXPECT_EQ(at(text_left() + 1, s->y + row_h), white()) << what;
    }
    free_extra_pixels();
  }
}

}  // namespace
