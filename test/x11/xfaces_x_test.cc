// Faces on an X display, on a private server of test/x11/with-xvfb: the
// graphics context a face gets before it is first drawn, the GCs that the
// cache clearing drops, and the menu face written into the display's
// resource database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "alloc.h"
#include "eval.h"
#include "face.h"
#include "font.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"
#include "xfaces.h"
#include "xftfont.h"

namespace {

// The tests build realized faces by hand, run the face code on them and read the results back from
// the graphics contexts, the face cache or the resource database. One display connection, one
// frame and one unmapped window serve the whole suite, so a test that swaps the frame's face cache
// puts the old one back. Faces made by new_face each open an Xft font, which the test closes
// itself after the face is freed.
const char *display_name() { return std::getenv("DISPLAY"); }
// Fread_from_string returns the object together with the position where reading stopped; the car
// is the object.
lisp_object read(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }

class XFaces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The Lisp world is set up even without a display; the null checks on DISPLAY then end the
    // suite's set-up here and skip each test in SetUp.
    ensure_lisp_world();
    if (!display_name()) return;
    load_shipped_lisp({"macroexp", "base", "faces"});
    dpyinfo = x_term_init(build_string(display_name()), nullptr, "rerid");
    ASSERT_NE(dpyinfo, nullptr);
    f = XFRAME(live_frame(true, dpyinfo->terminal_));
    // The window is never mapped. It is there so that the frame has a drawable to make contexts
    // for.
    Window w = XCreateSimpleWindow(dpyinfo->display, dpyinfo->root_window, 0, 0, 100, 100, 0, 0, 0);
    out = x_frame_output{};
    out.display_info = dpyinfo;
    out.window_desc = out.draw_desc = w;
    // out is static because the frame, which the tests share, keeps pointing to it.
    f->output_data = &out;
    // The driver has to be registered before font_update_drivers can select it by name; the list
    // then asks for Xft alone.
    register_font_driver(&xftfont_driver, f);
    font_update_drivers(f, list1(Qxft));
  }
  void SetUp() override {
    if (!display_name()) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
    blocked = interrupt_input_blocked;
  }
  // Code that blocks input must unblock it as often, so the depth after a test has to equal the
  // one noted in SetUp.
  void TearDown() override { EXPECT_EQ(interrupt_input_blocked, blocked); }
  // A face of two allocated colours in an Xft font, as realization leaves it.
  static face *new_face(unsigned long fg, unsigned long bg) {
    // Zeroed memory leaves gc and font_driver_data null, the state of a face that was never
    // prepared for display.
    auto *fc = static_cast<face *>(xzalloc(sizeof(face)));
    fc->foreground = fg;
    fc->background = bg;
    fc->fontset = -1;
    fc->ascii_face = fc;
    lisp_object args[] = {QCfamily, build_string("DejaVu Sans")};
    lisp_object spec = Ffont_spec(2, args);
    lisp_object entity = xftfont_driver.match(f, spec);
    EXPECT_TRUE(FONT_ENTITY_P(entity));
    // The font is opened at 12 pixels. The face does not own it: callers keep the pointer and
    // close the font themselves.
    lisp_object obj = xftfont_driver.open_font(f, entity, 12);
    EXPECT_TRUE(FONT_OBJECT_P(obj));
    fc->font = XFONT_OBJECT(obj);
    return fc;
  }
  // The channels are 16 bits wide. The server chooses the pixel value, so tests compare with what
  // this returns and not with fixed numbers.
  static unsigned long rgb(unsigned short r, unsigned short g, unsigned short b) {
    XColor xc = {};
    xc.red = r, xc.green = g, xc.blue = b;
    XAllocColor(dpyinfo->display, dpyinfo->colormap, &xc);
    return xc.pixel;
  }

  static x_display_info *dpyinfo;
  static frame *f;
  static x_frame_output out;
  int blocked = 0;
};

x_display_info *XFaces::dpyinfo;
frame *XFaces::f;
x_frame_output XFaces::out;

TEST_F(XFaces, AFaceGetsItsContextOnceBeforeItIsDrawn) {
  unsigned long red = rgb(0xFFFF, 0, 0), blue = rgb(0, 0, 0xFFFF);
  face *fc = new_face(red, blue);
  ASSERT_EQ(fc->gc, nullptr);
  prepare_face_for_display(f, fc);
  ASSERT_NE(fc->gc, nullptr);
  XGCValues v;
  // The values are read back from the context itself, which shows that the face's colours went
  // into it and not merely that a context exists.
  XGetGCValues(dpyinfo->display, static_cast<GC>(fc->gc), GCForeground | GCBackground | GCLineWidth | GCGraphicsExposures,
               &v);
  EXPECT_EQ(v.foreground, red);
  EXPECT_EQ(v.background, blue);
  EXPECT_EQ(v.line_width, 1);
  EXPECT_FALSE(v.graphics_exposures);
  // The font's back end prepared its colours from that context.
  auto *info = static_cast<xftface_info *>(fc->font_driver_data);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->xft_fg.pixel, red);
  EXPECT_EQ(info->xft_bg.pixel, blue);
  void *gc = fc->gc;
  // A second preparation must keep the same context, since drawing code may ask for it again and
  // again.
  prepare_face_for_display(f, fc);
  EXPECT_EQ(fc->gc, gc);
  // The face goes first: its back end frees what it prepared only while the font is open.
  font *fnt = fc->font;
  free_realized_face(f, fc);
  // fnt was read from the face before the face was freed, as fc cannot be used any more here.
  xftfont_driver.close_font(fnt);
}

TEST_F(XFaces, ClearingTheCacheDropsOnlyTheGCsOfNonBasicFaces) {
  face_cache *saved = f->face_cache_;
  // The test works in a cache of its own, so that clearing it does not touch faces the frame
  // already had.
  f->face_cache_ = make_face_cache(f);
  face_cache *c = f->face_cache_;
  // Faces at ids 0 to 21: the basic ones and three more.
  int n = BASIC_FACE_ID_SENTINEL + 3;
  // The id array is enlarged to hold n entries and by_id_size is kept in step with it. by_id_used
  // follows only when the slots are filled, so the count never covers an unset pointer.
  c->by_id = static_cast<face **>(xrealloc(c->by_id, size_t(n) * sizeof(face *)));
  c->by_id_size = n;
  for (int i = 0; i < n; i++) {
    face *fc = new_face(rgb(0, 0, 0), rgb(0xFFFF, 0xFFFF, 0xFFFF));
    fc->id = i;
    c->by_id[i] = fc;
    prepare_face_for_display(f, fc);
    ASSERT_NE(fc->gc, nullptr);
  }
  c->by_id_used = n;
  // With false the faces themselves stay in the cache, which is why the loop below can still read
  // them. Ids 0 to 18 keep their context and the three from 19 on lose it.
  clear_face_cache(false);
  for (int i = 0; i < n; i++) {
    SCOPED_TRACE(i);
    face *fc = c->by_id[i];
    bool basic = i < BASIC_FACE_ID_SENTINEL;
    EXPECT_EQ(fc->gc != nullptr, basic);
    EXPECT_EQ(fc->font_driver_data != nullptr, basic);  // the back end was done with it too
  }
  font *fonts[BASIC_FACE_ID_SENTINEL + 3];
  // The font pointers are copied out first, because free_frame_faces frees the faces that hold
  // them and the fonts have to be closed after that.
  for (int i = 0; i < n; i++) fonts[i] = c->by_id[i]->font;
  free_frame_faces(f);
  for (int i = 0; i < n; i++) xftfont_driver.close_font(fonts[i]);
  f->face_cache_ = saved;
}

TEST_F(XFaces, TheMenuFaceBecomesResourceLines) {
  // This name starts the resource lines that x_update_menu_appearance writes; the lookups below
  // therefore begin with "rerid".
  Vx_resource_name = build_string("rerid");
  lisp_object fr = make_lisp_frame(f);
  Finternal_make_lisp_face(Qmenu, fr);
  Finternal_set_lisp_face_attribute(Qmenu, QCforeground, build_string("red"), fr);
  Finternal_set_lisp_face_attribute(Qmenu, QCbackground, build_string("navy"), fr);
  x_update_menu_appearance(f);
  struct row {
    const char *name, *class_, *want;
  } rows[] = {
      {"rerid.menu.popup.item.foreground", "Rerid.Menu.Popup.Item.Foreground", "red"},
      {"rerid.menu.popup.background", "Rerid.Menu.Popup.Background", "navy"},
      {"rerid.pane.menubar.foreground", "Rerid.Pane.Menubar.Foreground", "red"},
      {"rerid.pane.menubar.entry.background", "Rerid.Pane.Menubar.Entry.Background", "navy"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    // Looked up by full name and class, as a toolkit widget would do it, so the test does not
    // depend on how the lines are spelled in the database.
    const char *got = x_get_string_resource(&dpyinfo->resource_db, r.name, r.class_);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, r.want);
  }
  // Not a font: no font line.
  EXPECT_EQ(x_get_string_resource(&dpyinfo->resource_db, "rerid.pane.menubar.fontSet", "Rerid.Pane.Menubar.FontSet"),
            nullptr);
}

TEST_F(XFaces, ResourcesOfTheDisplayReachLisp) {
  // The line goes straight into the display's database in memory. Its first part matches
  // Vx_resource_name, which the Lisp function puts before the name it is given.
  XrmPutLineResource(&dpyinfo->resource_db, "rerid.testFace.attributeForeground: plum");
  Vx_resource_name = build_string("rerid");
  lisp_object v = Finternal_face_x_get_resource(build_string("testFace.attributeForeground"),
                                                build_string("Face.AttributeForeground"), make_lisp_frame(f));
  ASSERT_TRUE(STRINGP(v));
  EXPECT_STREQ(SSDATA(v), "plum");
  EXPECT_TRUE(NILP(Finternal_face_x_get_resource(build_string("testFace.none"), build_string("Face.None"),
                                                 make_lisp_frame(f))));
}

TEST_F(XFaces, WindowSystemSupportWithoutFontAttributes) {
  face_cache *saved = f->face_cache_;
  f->face_cache_ = make_face_cache(f);
  // The attributes of the default face that the queries compare against: DejaVu Sans, black on
  // white.
  lisp_object a[LFACE_VECTOR_SIZE];
  a[0] = Qface;
  for (int i = 1; i < LFACE_VECTOR_SIZE; i++) a[i] = Qnil;
  a[LFACE_FAMILY_INDEX] = build_string("DejaVu Sans");
  a[LFACE_FOUNDRY_INDEX] = build_string("PfEd");
  a[LFACE_SWIDTH_INDEX] = a[LFACE_WEIGHT_INDEX] = a[LFACE_SLANT_INDEX] = Qnormal;
  a[LFACE_HEIGHT_INDEX] = make_fixnum(120);
  a[LFACE_FOREGROUND_INDEX] = build_string("black");
  a[LFACE_BACKGROUND_INDEX] = build_string("white");
  face *def = make_realized_face(a);
  def->id = DEFAULT_FACE_ID;
  def->ascii_face = def;
  def->fontset = -1;
  f->face_cache_->by_id[0] = def;
  f->face_cache_->by_id_used = 1;
  // Both flags are changed for the queries and put back at the end, because they are global and
  // later tests run in the same process.
  bool saved_batch = noninteractive, saved_init = initialized;
  noninteractive = false;
  initialized = true;
  // An attribute counts as supported when it can be drawn and looks different from the default
  // face: a red foreground does, black on the black default does not. An empty list asks for
  // nothing and is supported.
  struct row {
    const char *attrs;
    bool want;
  } rows[] = {
      {"(:underline (:style wave))", true},  {"(:underline (:style line))", true},
      {"(:underline (:style dots))", false}, {"(:underline t)", true},
      {"(:foreground \"black\")", false},   {"(:foreground \"red\")", true},
      {"(:background \"white\")", false},   {"(:box nil)", false},
      {"(:inverse-video t)", true},           {"(:inverse-video nil)", false},
      {"()", true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.attrs);
    EXPECT_EQ(!NILP(Fdisplay_supports_face_attributes_p(read(r.attrs), make_lisp_frame(f))), r.want);
  }
  // In batch mode the answer is nil even for inverse video, which was supported a moment ago.
  noninteractive = true;
  EXPECT_TRUE(NILP(Fdisplay_supports_face_attributes_p(read("(:inverse-video t)"), make_lisp_frame(f))));
  noninteractive = saved_batch;
  initialized = saved_init;
  free_frame_faces(f);
  f->face_cache_ = saved;
}

}  // namespace
