// Widths of Xft fonts opened without rendering their glyphs, against Xft's
// own measurement glyph by glyph, over every font the system's fontconfig
// configuration lists, at several sizes and renderings; and the match made
// among the faces of the entity's file against XftFontMatch over the whole
// configuration.  On a private server of test/x11/with-xvfb.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "alloc.h"
#include "eval.h"
#include "font.h"
#include "frame.h"
#include "frame_world.h"
#include "ftfont.h"
#include "lisp_world.h"
#include "lread.h"
#include "xftfont.h"

namespace {

lisp_object lisp(const std::string &text) {
  return Feval(Fcar(Fread_from_string(build_string(text.c_str()), Qnil, Qnil)), Qt);
}

struct listed_face {
  std::string file, family;
  int index;
};

// Every face the configuration lists, in its order.
std::vector<listed_face> listed_faces() {
  std::vector<listed_face> faces;
  FcPattern *all = FcPatternCreate();
  FcObjectSet *os = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, nullptr);
  FcFontSet *fs = FcFontList(nullptr, all, os);
  for (int i = 0; fs && i < fs->nfont; i++) {
    FcChar8 *file, *family;
    int index = 0;
    if (FcPatternGetString(fs->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
    FcPatternGetInteger(fs->fonts[i], FC_INDEX, 0, &index);
    faces.push_back({reinterpret_cast<char *>(file), reinterpret_cast<char *>(family), index});
  }
  if (fs) FcFontSetDestroy(fs);
  FcObjectSetDestroy(os);
  FcPatternDestroy(all);
  return faces;
}

class XftMetrics : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    unsetenv("FONTCONFIG_FILE");  // the system's own configuration and fonts
    ensure_lisp_world();
    const char *name = std::getenv("DISPLAY");
    if (!name) return;
    dpyinfo = x_term_init(build_string(name), nullptr, "rerid");
    ASSERT_NE(dpyinfo, nullptr);
    f = XFRAME(live_frame(true, dpyinfo->terminal_));
    out.display_info = dpyinfo;
    out.window_desc = out.draw_desc = dpyinfo->root_window;
    f->output_data = &out;
    register_font_driver(&xftfont_driver, f);
    font_update_drivers(f, list1(Qxft));
  }
  void SetUp() override {
    if (!dpyinfo) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
    xft_font_ascent_descent_override = false;
  }

  // An entity of FACE as the listing makes it, scalable, with EXTRAS (font-spec keywords).
  static lisp_object entity_of(const listed_face &face, const char *extras) {
    std::ostringstream text;
    std::string style = extras;
    for (const char *key : {":weight", ":slant", ":width"})
      if (style.find(key) == std::string::npos) style += std::string(" ") + key + " 'normal";
    text << "(let ((e (font-spec :family \"" << face.family << "\" :spacing 0" << style << ")))"
         << " (font-put e :font-entity (cons \"" << face.file << "\" " << face.index << ")) e)";
    lisp_object spec = lisp(text.str());
    lisp_object e = font_make_entity();
    for (int i = 0; i < FONT_SPEC_MAX; i++) ASET(e, i, AREF(spec, i));
    ASET(e, FONT_TYPE_INDEX, Qxft);
    ASET(e, FONT_SIZE_INDEX, make_fixnum(0));
    ASET(e, FONT_AVGWIDTH_INDEX, make_fixnum(0));
    return e;
  }
  static XftFont *xft_of(font *fnt) {
    return static_cast<XftFont *>(reinterpret_cast<ftfont_info *>(fnt)->xftfont);
  }

  static x_display_info *dpyinfo;
  static frame *f;
  static x_frame_output out;
};

x_display_info *XftMetrics::dpyinfo;
frame *XftMetrics::f;
x_frame_output XftMetrics::out;

// Renderings an entity can ask for; the synthetic styles get a matrix or
// emboldening from the configuration's rules for faces that lack them.
const char *const renderings[] = {
    "",
    " :hinting nil",
    " :hintstyle 'hintnone",
    " :hintstyle 'hintslight",
    " :hintstyle 'hintmedium",
    " :hintstyle 'hintfull",
    " :antialias nil",
    " :antialias nil :hintstyle 'hintslight",
    " :rgba 'rgb",
    " :rgba 'vbgr :hintstyle 'hintmedium",
    " :autohint t",
    " :autohint t :hintstyle 'hintslight",
    " :embolden t",
    " :slant 'italic",
    " :weight 'bold",
};

TEST_F(XftMetrics, AdvancesReadWithoutRenderingAreXftsGlyphByGlyph) {
  std::vector<listed_face> faces = listed_faces();
  ASSERT_GT(faces.size(), 10u);
  char printable[95];
  for (int i = 0; i < 95; i++) printable[i] = char(' ' + i);
  long compared = 0, declined = 0, declined_transformed = 0;
  for (const listed_face &face : faces)
    for (const char *rendering : renderings)
      for (int size : {6, 9, 12, 13, 17, 24, 37, 51}) {
        SCOPED_TRACE(face.file + " index " + std::to_string(face.index) + " at " + std::to_string(size) + rendering);
        lisp_object obj = xftfont_driver.open_font(f, entity_of(face, rendering), size);
        if (!FONT_OBJECT_P(obj)) continue;
        font *fnt = XFONT_OBJECT(obj);
        XftFont *xf = xft_of(fnt);
        int advances[95];
        // Read first: measuring through Xft below caches its glyphs in the font.
        bool taken = xftfont_unrendered_advances(fnt, printable, 95, advances);
        FcBool embolden = FcFalse;
        FcMatrix *matrix;
        bool transformed = FcPatternGetMatrix(xf->pattern, FC_MATRIX, 0, &matrix) == FcResultMatch ||
                           (FcPatternGetBool(xf->pattern, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden);
        if (transformed) {
          EXPECT_FALSE(taken) << "a transformed or emboldened font is left to Xft";
        }
        XGlyphInfo space, rest;
        XftTextExtents8(dpyinfo->display, xf, reinterpret_cast<const FcChar8 *>(printable), 1, &space);
        XftTextExtents8(dpyinfo->display, xf, reinterpret_cast<const FcChar8 *>(printable + 1), 94, &rest);
        // The widths the font got at its opening, whichever way they were read.
        EXPECT_EQ(fnt->space_width, space.xOff > 0 ? space.xOff : size);
        EXPECT_EQ(fnt->average_width, (fnt->space_width + rest.xOff) / 95);
        if (taken) {
          for (int i = 0; i < 95; i++) {
            XGlyphInfo one;
            XftTextExtents8(dpyinfo->display, xf, reinterpret_cast<const FcChar8 *>(printable + i), 1, &one);
            EXPECT_EQ(advances[i], one.xOff) << "character " << printable[i];
          }
          compared++;
        } else {
          declined++;
          if (transformed) declined_transformed++;
        }
        xftfont_driver.close_font(fnt);
      }
  // The comparison covered the usual fonts and the refusals happened.
  EXPECT_GT(compared, long(faces.size()) * 50);
  EXPECT_GT(declined_transformed, 0);
  RecordProperty("compared", int(compared));
  RecordProperty("declined", int(declined));
}

// A proportional font's widths come without a glyph rendered; asking for the
// ascent override still measures through Xft.
TEST_F(XftMetrics, ProportionalFontsRenderNoGlyphsUnlessTheOverrideAsks) {
  listed_face sans = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans", 0};
  for (bool override_on : {false, true}) {
    SCOPED_TRACE(override_on);
    xft_font_ascent_descent_override = override_on;
    // A size of its own, so that Xft's cache of open fonts brings no glyphs.
    int pixels = override_on ? 29 : 27;
    lisp_object obj = xftfont_driver.open_font(f, entity_of(sans, ""), pixels);
    ASSERT_TRUE(FONT_OBJECT_P(obj));
    XftFont *xf = xft_of(XFONT_OBJECT(obj));
    FT_UInt m = XftCharIndex(dpyinfo->display, xf, 'M'), missing[XFT_NMISSING];
    int nmissing = 0;  // a glyph Xft has not rendered yet is reported missing
    EXPECT_EQ(!XftFontCheckGlyph(dpyinfo->display, xf, FcTrue, m, missing, &nmissing), override_on);
    xftfont_driver.close_font(XFONT_OBJECT(obj));
  }
  xft_font_ascent_descent_override = false;
}

// The font opened is the one XftFontMatch over the whole configuration gives.
TEST_F(XftMetrics, MatchAmongTheFilesFacesIsXftFontMatch) {
  std::vector<listed_face> faces = listed_faces();
  int screen = XScreenNumberOfScreen(dpyinfo->screen);
  long compared = 0;
  for (const listed_face &face : faces)
    for (const char *rendering : {"", " :slant 'italic", " :weight 'bold", " :antialias nil :hintstyle 'hintslight"})
      for (int size : {7, 13, 40}) {
        SCOPED_TRACE(face.file + " index " + std::to_string(face.index) + " at " + std::to_string(size) + rendering);
        lisp_object entity = entity_of(face, rendering);
        FcPattern *pat = ftfont_entity_pattern(entity, size);
        ASSERT_NE(pat, nullptr);
        XftDefaultSubstitute(dpyinfo->display, screen, pat);
        FcResult result;
        FcPattern *want = XftFontMatch(dpyinfo->display, screen, pat, &result);
        ASSERT_NE(want, nullptr);
        ftfont_fix_match(pat, want);
        FcPatternDestroy(pat);
        lisp_object obj = xftfont_driver.open_font(f, entity, size);
        ASSERT_TRUE(FONT_OBJECT_P(obj));
        XftFont *xf = xft_of(XFONT_OBJECT(obj));
        EXPECT_TRUE(FcPatternEqual(xf->pattern, want));
        FcPatternDestroy(want);
        xftfont_driver.close_font(XFONT_OBJECT(obj));
        compared++;
      }
  EXPECT_GT(compared, 100);
}

// The cached-font check against the whole substitution it stands for:
// WANTED is ENTITY's rendering with Xft's defaults where it says nothing.
bool same_rendering_as_substituted(frame *f, lisp_object font_object, lisp_object entity) {
  Display *dpy = FRAME_X_DISPLAY(f);
  FcPattern *wanted = FcPatternCreate();
  ftfont_add_rendering_parameters(wanted, entity);
  XftDefaultSubstitute(dpy, XScreenNumberOfScreen(FRAME_DISPLAY_INFO(f)->screen), wanted);
  FcPattern *have = static_cast<XftFont *>(reinterpret_cast<ftfont_info *>(XFONT_OBJECT(font_object))->xftfont)->pattern;
  bool same = true;
  for (const char *object : {FC_ANTIALIAS, FC_HINTING, FC_AUTOHINT, FC_EMBOLDEN, FC_HINT_STYLE, FC_LCD_FILTER, FC_RGBA}) {
    FcValue a, b;
    FcResult ra = FcPatternGet(wanted, object, 0, &a), rb = FcPatternGet(have, object, 0, &b);
    if (ra != rb || (ra == FcResultMatch && !FcValueEqual(a, b))) same = false;
  }
  FcPatternDestroy(wanted);
  return same;
}

TEST_F(XftMetrics, CachedFontsServeWhatTheSubstitutedDefaultsSay) {
  listed_face sans = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans", 0};
  const char *const asks[] = {"", " :antialias nil", " :antialias t", " :hinting nil", " :hintstyle 'hintslight",
                              " :hintstyle 'hintfull", " :rgba 'rgb", " :rgba 'none", " :embolden t",
                              " :autohint t", " :lcdfilter 'lcdlight", " :antialias nil :hintstyle 'hintnone"};
  constexpr int n = int(sizeof asks / sizeof *asks);
  // A Lisp vector, which the collector sees, keeps the fonts open.
  lisp_object opened = make_vector(n, Qnil);
  for (int i = 0; i < n; i++) {
    ASET(opened, i, xftfont_driver.open_font(f, entity_of(sans, asks[i]), 15));
    ASSERT_TRUE(FONT_OBJECT_P(AREF(opened, i))) << asks[i];
  }
  // Xft's defaults as they start, then as a desktop's settings change them.
  bool first = true;
  for (bool antialias : {true, false, true}) {
    SCOPED_TRACE(antialias ? "antialiased by default" : "not antialiased by default");
    FcPattern *defaults = FcPatternCreate();
    FcPatternAddBool(defaults, FC_ANTIALIAS, antialias);
    if (!antialias) FcPatternAddInteger(defaults, FC_HINT_STYLE, FC_HINT_SLIGHT);
    XftDefaultSet(dpyinfo->display, defaults);  // Xft owns it from here
    xftfont_forget_rendering_defaults();
    int served = 0, refused = 0;
    for (int i = 0; i < n; i++)
      for (const char *ask : asks) {
        SCOPED_TRACE(std::string("opened with") + asks[i] + ", asked with" + ask);
        lisp_object entity = entity_of(sans, ask);
        bool ok = xftfont_driver.cached_font_ok(f, AREF(opened, i), entity);
        EXPECT_EQ(ok, same_rendering_as_substituted(f, AREF(opened, i), entity));
        (ok ? served : refused)++;
      }
    // Under the defaults it was opened with, each font serves at least its own entity.
    if (first) {
      EXPECT_GE(served, n);
    }
    EXPECT_GT(refused, 0);
    first = false;
  }
  for (int i = 0; i < n; i++) xftfont_driver.close_font(XFONT_OBJECT(AREF(opened, i)));
}

}  // namespace
