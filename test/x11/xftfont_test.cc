// The Xft font back end through its driver table on a private server of
// test/x11/with-xvfb with the DejaVu fonts and two small BDF fonts of its
// own: opened fonts against FreeType's own reading of the same file, the
// widths by spacing, the ascent override, underlines, the cached-font check,
// and drawing compared pixel by pixel with Xft called directly.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "alloc.h"
#include "eval.h"
#include "face.h"
#include "fns.h"
#include "font.h"
#include "frame.h"
#include "frame_world.h"
#include "ftfont.h"
#include "globals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "xdisp.h"
#include "dispnew.h"
#include "iterator.h"
#include "xftfont.h"

namespace {

// Null when the variable is unset. Set-up then returns before opening a display, and SetUp skips
// the tests.
const char *display_name() { return std::getenv("DISPLAY"); }
const char *const SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *const MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Reading gives a cons of the form and the position where reading stopped, so Fcar picks the form
// to evaluate. Only the first form in TEXT counts.
lisp_object lisp(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

// A BDF font of PIXELS pixels whose glyphs rise to GLYPH_ASCENT above a
// font ascent of 3/4 of its size, with a space of advance SPACE.
std::string bdf_font(const char *family, int pixels, int glyph_ascent, int space) {
  // Integer division leaves the remainder to the descent: 12 pixels give 9 and 3, 4 pixels give 3
  // and 1.
  int ascent = pixels * 3 / 4, descent = pixels - ascent;
  std::ostringstream o;
  // At 72 dots per inch a point is a pixel, so the size in tenths of a point is PIXELS times ten:
  // 120 for 12 pixels. The bounding box spans GLYPH_ASCENT plus the descent, 13 + 3 = 16 rows for
  // the taller font. The counts are part of the format: the 9 must equal the number of properties
  // written below it, and the 95 the number of characters the loop writes.
  o << "STARTFONT 2.1\nFONT -rerid-" << family << "-medium-r-normal--" << pixels << "-" << pixels * 10
    << "-72-72-p-50-iso10646-1\nSIZE " << pixels << " 72 72\nFONTBOUNDINGBOX 6 " << glyph_ascent + descent << " 0 "
    << -descent << "\nSTARTPROPERTIES 9\nFAMILY_NAME \"" << family << "\"\nFOUNDRY \"rerid\""
    << "\nCHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\""
    << "\nFONT_ASCENT " << ascent << "\nFONT_DESCENT " << descent
    << "\n_VOMB_BASELINE_OFFSET 3\n_VOMB_RELATIVE_COMPOSE 4\n_VOMB_DEFAULT_ASCENT 5\nENDPROPERTIES\nCHARS 95\n";
  // Codes 32 to 126, the 95 printable ASCII characters that the header promises.
  for (int c = 32; c < 127; c++) {
    // The space gets an empty box and so no bitmap rows. The other glyphs are solid blocks 4
    // pixels wide, reaching from the descent up to GLYPH_ASCENT.
    int w = c == 32 ? 0 : 4, h = c == 32 ? 0 : glyph_ascent + descent;
    o << "STARTCHAR c" << c << "\nENCODING " << c << "\nSWIDTH " << (c == 32 ? space : 5) * 100 << " 0\nDWIDTH "
      << (c == 32 ? space : 5) << " 0\nBBX " << w << " " << h << " 0 " << -descent << "\nBITMAP\n";
    // One row of the block: the four high bits are the four pixels, and the row is padded to a
    // whole byte.
    for (int r = 0; r < h; r++) o << "F0\n";
    o << "ENDCHAR\n";
  }
  o << "ENDFONT\n";
  return o.str();
}

// Fixture whose display, frame, windows and fonts are static, made once and shared by the tests
// here and in the derived drawing fixture. Only the two counters at the end of the members belong
// to a single test; they are noted before it and compared after it.
class XftFontTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  static x_display_info *dpyinfo;
  static frame *f;
  static x_frame_output out;
  // Where the drawing tests put their reference picture, made by calling Xft directly; the driver
  // draws to the frame's own window.
  static Window window_b;
  static std::string dir;
  // Set as the last step of the suite's set-up, so it stays false when there is no display or an
  // assertion there gave up early.
  static bool ready;
  // The binding stack's depth and the input-block count as the test began. A driver call that
  // leaves either one changed shows up in TearDown.
  ptrdiff_t depth_at_start = 0;
  int blocked_at_start = 0;

 public:
  // An entity of FILE as the listing makes it, of SIZE (0: scalable) and SPACING.
  static lisp_object entity_of(const char *file, const char *family, int size, int spacing,
                               const char *extras = "") {
    // The reader parses the properties into a font-spec, whose slots are then copied into a fresh
    // entity. FILE and FAMILY go into the Lisp text unescaped, so they must hold no double quote
    // or backslash, and EXTRAS must begin with a space because it directly follows the width's
    // value.
    std::ostringstream text;
    text << "(let ((e (font-spec :family \"" << family << "\" :size " << size << " :spacing " << spacing
         << " :weight 'normal :slant 'normal :width 'normal" << extras << ")))"
         << " (font-put e :font-entity (cons \"" << file << "\" 0)) e)";
    lisp_object spec = lisp(text.str().c_str());
    lisp_object e = font_make_entity();
    for (int i = 0; i < FONT_SPEC_MAX; i++) ASET(e, i, AREF(spec, i));
    ASET(e, FONT_TYPE_INDEX, Qxft);
    // A zero average width together with a zero size marks the entity as scalable. A bitmap entity
    // keeps its fixed size and leaves this slot as the spec had it.
    if (size == 0) ASET(e, FONT_AVGWIDTH_INDEX, make_fixnum(0));
    return e;
  }
  // The caller closes what this returns. It gives nil when nothing could be opened, so tests check
  // FONT_OBJECT_P before using the result.
  static lisp_object open(lisp_object entity, int pixel_size) {
    return xftfont_driver.open_font(f, entity, pixel_size);
  }
  // Public, like the accessor after it, because free functions outside the fixture need the frame
  // and the directory.
  static frame *test_frame() { return f; }
  static const std::string &font_dir() { return dir; }
};

x_display_info *XftFontTest::dpyinfo;
frame *XftFontTest::f;
x_frame_output XftFontTest::out;
Window XftFontTest::window_b;
std::string XftFontTest::dir;
bool XftFontTest::ready;

// An exit handler takes no arguments, so the directory comes from the fixture's static string.
// That string is constructed before main and the handler is registered later, so at exit the
// handler runs before the string is destroyed.
void remove_font_dir() { std::system(("rm -rf '" + XftFontTest::font_dir() + "'").c_str()); }

// Runs once for each suite, and the drawing fixture inherits it. Order matters throughout: the
// fonts and configuration are written first, then the environment variable is set, and only then
// is anything started that may load fontconfig.
void XftFontTest::SetUpTestSuite() {
  if (ready) return;  // the drawing suite shares the display, frame and fonts
  // A fontconfig configuration of the test's own: the DejaVu fonts and the
  // BDF fonts written here, with no rule refusing bitmap fonts.
  char tmpl[] = "/tmp/xftfont-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir = tmpl;
  // One as PCF, whose properties keep their integer type (BDF ones read as atoms).
  std::ofstream(dir + "/tall12.bdf") << bdf_font("Rerid Tall", 12, 13, 0);
  // The stream is a temporary, closed at the end of this statement, so the converter run next
  // finds the complete file.
  std::ofstream(dir + "/tall4.src") << bdf_font("Rerid Tall Four", 4, 6, 3);
  // Needs bdftopcf on the path. If it fails, the assertion ends the set-up with the ready flag
  // still false.
  std::string cmd = "bdftopcf -o '" + dir + "/tall4.pcf' '" + dir + "/tall4.src'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // The cache directory lies inside the temporary one, so fontconfig's cache files disappear with
  // the fonts at exit.
  std::ofstream(dir + "/fonts.conf") << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                        "<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><dir>"
                                     << dir << "</dir><cachedir>" << dir << "/cache</cachedir></fontconfig>\n";
  // fontconfig reads this variable when it loads its configuration, normally at first use. Set any
  // later, it could leave the tests with the system's fonts and rules.
  setenv("FONTCONFIG_FILE", (dir + "/fonts.conf").c_str(), 1);
  std::atexit(remove_font_dir);
  ensure_lisp_world();
  if (!display_name()) return;
  dpyinfo = x_term_init(build_string(display_name()), nullptr, "rerid");
  ASSERT_NE(dpyinfo, nullptr);
  f = XFRAME(live_frame(true, dpyinfo->terminal_));
  Display *dpy = dpyinfo->display;
  unsigned long white = WhitePixelOfScreen(dpyinfo->screen), black = BlackPixelOfScreen(dpyinfo->screen);
  // Both windows are 600 by 200, one at the top of the screen and one starting at row 300, so
  // neither covers the other. Reading pixels back from an obscured window would give undefined
  // contents.
  Window a = XCreateSimpleWindow(dpy, dpyinfo->root_window, 0, 0, 600, 200, 0, black, white);
  window_b = XCreateSimpleWindow(dpy, dpyinfo->root_window, 0, 300, 600, 200, 0, black, white);
  XMapWindow(dpy, a);
  XMapWindow(dpy, window_b);
  // Waits until the server has handled the map requests, since anything drawn into an unmapped
  // window is lost.
  XSync(dpy, False);
  out = x_frame_output{};
  // The frame keeps a pointer to this static record, which therefore outlives the tests using the
  // frame.
  out.display_info = dpyinfo;
  out.window_desc = out.draw_desc = a;
  f->output_data = &out;
  f->alpha_background = 1.0;
  register_font_driver(&xftfont_driver, f);
  font_update_drivers(f, list1(Qxft));
  ready = true;
}

// A missing display skips the test, but a display with an unfinished set-up fails it, so a broken
// environment is not mistaken for one without X. The override is a global and is reset here
// because a test that stopped at an assertion may have left it on.
void XftFontTest::SetUp() {
  if (!display_name()) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
  ASSERT_TRUE(ready);
  depth_at_start = specpdl_depth();
  blocked_at_start = interrupt_input_blocked;
  xft_font_ascent_descent_override = false;
}

// Skipped tests also come through here. Without a finished set-up the starting values were never
// noted, so there is nothing to compare.
void XftFontTest::TearDown() {
  if (!ready) return;
  EXPECT_EQ(interrupt_input_blocked, blocked_at_start);
  EXPECT_EQ(specpdl_depth(), depth_at_start);
}

// FreeType's own reading of FILE at SIZE pixels.
struct ft_reading {
  // Ascent and descent are in pixels at the size asked for. The underline's position and thickness
  // stay in font units, to be scaled by units_per_em.
  int ascent, descent, units_per_em, underline_position, underline_thickness;
};
// Opens the file through a FreeType library of its own, independent of Xft and the driver. The two
// expectations do not stop the function, so a file that fails to open is reported there and then
// still dereferenced: FILE must be readable.
ft_reading read_with_freetype(const char *file, int size) {
  FT_Library lib;
  FT_Face face;
  ft_reading r = {};
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  EXPECT_EQ(FT_New_Face(lib, file, 0, &face), 0) << file;
  // A bitmap font has only its built-in sizes, so setting a pixel size is left to outline fonts.
  if (FT_IS_SCALABLE(face)) FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
  // FreeType keeps these metrics in 64ths of a pixel, and 832 >> 6 is 13. The descender is
  // negative and is shifted before its sign is changed, so a fraction would round away from the
  // baseline: -200 >> 6 is -4, a descent of 4, where 200 >> 6 would give 3.
  r.ascent = int(face->size->metrics.ascender >> 6);
  r.descent = int(-(face->size->metrics.descender >> 6));
  r.units_per_em = face->units_per_EM;
  r.underline_position = face->underline_position;
  r.underline_thickness = face->underline_thickness;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return r;
}

// The same file opened by Xft itself, as a reference.
XftFont *reference_font(const char *file, int size, bool antialias = true) {
  // The argument list is variadic, so each value must have exactly the type its tag names; hence
  // the cast of the size to double. The caller releases the result with XftFontClose.
  return XftFontOpen(XftFontTest::test_frame() ? FRAME_X_DISPLAY(XftFontTest::test_frame()) : nullptr, 0, XFT_FILE,
                     XftTypeString, file, XFT_PIXEL_SIZE, XftTypeDouble, double(size), XFT_ANTIALIAS, XftTypeBool,
                     antialias, nullptr);
}

// Checks that listed and matched entities carry this back end's type, then compares the family
// list with one taken straight from fontconfig.
TEST_F(XftFontTest, ListingAndFamilies) {
  lisp_object found = xftfont_driver.list(f, lisp("(font-spec :family \"DejaVu Sans\")"));
  ASSERT_TRUE(CONSP(found) || VECTORP(found));
  for (lisp_object t = found; CONSP(t); t = XCDR(t)) EXPECT_TRUE(EQ(AREF(XCAR(t), FONT_TYPE_INDEX), Qxft));
  lisp_object best = xftfont_driver.match(f, lisp("(font-spec :family \"DejaVu Sans Mono\")"));
  ASSERT_TRUE(FONT_ENTITY_P(best));
  EXPECT_TRUE(EQ(AREF(best, FONT_TYPE_INDEX), Qxft));

  // Each family fontconfig knows, once.
  std::set<std::string> want;
  FcPattern *pat = FcPatternCreate();
  FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet *fs = FcFontList(nullptr, pat, os);
  for (int i = 0; fs && i < fs->nfont; i++) {
    FcChar8 *fam;
    // Index 0 takes a font's first family name only; translated or alternative names further on
    // are not part of the expected set.
    if (FcPatternGetString(fs->fonts[i], FC_FAMILY, 0, &fam) == FcResultMatch) {
      want.insert(reinterpret_cast<char *>(fam));
    }
  }
  if (fs) FcFontSetDestroy(fs);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  std::vector<std::string> have;
  for (lisp_object t = Ffont_family_list(make_lisp_frame(f)); CONSP(t); t = XCDR(t)) have.push_back(SSDATA(XCAR(t)));
  std::set<std::string> have_set(have.begin(), have.end());
  // The list must be as long as the set made from it, which fails if a family was listed twice;
  // the set comparison alone would hide that.
  EXPECT_EQ(have.size(), have_set.size());
  EXPECT_EQ(have_set, want);
  // Without this, two empty sets would pass the comparison above.
  EXPECT_TRUE(want.count("DejaVu Sans"));
}

TEST_F(XftFontTest, OpenedFontsMeasureAsFreeTypeReadsThem) {
  struct row {
    const char *file, *family;
    int size;
  } rows[] = {{SANS, "DejaVu Sans", 10}, {SANS, "DejaVu Sans", 13}, {SANS, "DejaVu Sans", 24},
              {MONO, "DejaVu Sans Mono", 13}, {MONO, "DejaVu Sans Mono", 17}};
  // For each file and size, the vertical metrics are held against FreeType, and the codes, extents
  // and widths against a reference font opened by Xft.
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.file) + " at " + std::to_string(r.size));
    lisp_object obj = open(entity_of(r.file, r.family, 0, 0), r.size);
    ASSERT_TRUE(FONT_OBJECT_P(obj));
    font *fnt = XFONT_OBJECT(obj);
    ft_reading ft = read_with_freetype(r.file, r.size);
    EXPECT_EQ(fnt->ascent, ft.ascent);
    EXPECT_EQ(fnt->descent, ft.descent);
    EXPECT_EQ(fnt->height, ft.ascent + ft.descent);
    EXPECT_EQ(fnt->pixel_size, r.size);
    EXPECT_TRUE(EQ(AREF(obj, FONT_TYPE_INDEX), Qxft));
    EXPECT_EQ(std::string(SSDATA(AREF(obj, FONT_FILE_INDEX))), r.file);
    EXPECT_EQ(fnt->driver, &xftfont_driver);
    // Glyph codes and extents agree with Xft's own for the file.
    XftFont *ref = reference_font(r.file, r.size);
    ASSERT_NE(ref, nullptr);
    uint32_t codes[3];
    const char *text = "Wij";
    for (int i = 0; i < 3; i++) {
      codes[i] = xftfont_driver.encode_char(fnt, text[i]);
      EXPECT_EQ(codes[i], XftCharIndex(dpyinfo->display, ref, FcChar32(text[i])));
    }
    XGlyphInfo gi;
    XftTextExtents8(dpyinfo->display, ref, reinterpret_cast<const FcChar8 *>(text), 3, &gi);
    font_metrics m;
    xftfont_driver.text_extents(fnt, codes, 3, &m);
    EXPECT_EQ(m.width, gi.xOff);
    // Xft's x and y run from the top left corner of the ink box to the origin, while the driver
    // measures outward from the origin. Hence the change of sign: with x = -1 and width 20, the
    // ink starts at 1 and ends at 21. In the same way y is the ascent, and what remains of the
    // height is the descent.
    EXPECT_EQ(m.lbearing, -gi.x);
    EXPECT_EQ(m.rbearing, gi.width - gi.x);
    EXPECT_EQ(m.ascent, gi.y);
    EXPECT_EQ(m.descent, gi.height - gi.y);
    // Proportional widths: the space, and the mean over the printable characters.
    XGlyphInfo space, rest;
    XftTextExtents8(dpyinfo->display, ref, reinterpret_cast<const FcChar8 *>(" "), 1, &space);
    // From '!' to '~' there are 94 characters; the space is measured separately and brings the
    // divisor of the mean to 95.
    std::string printable;
    for (int c = '!'; c <= '~'; c++) printable += char(c);
    XftTextExtents8(dpyinfo->display, ref, reinterpret_cast<const FcChar8 *>(printable.data()), 94, &rest);
    EXPECT_EQ(fnt->space_width, space.xOff);
    // One integer division of the whole sum, so the remainder is dropped once and not per
    // character.
    EXPECT_EQ(fnt->average_width, (space.xOff + rest.xOff) / 95);
    // A character the font lacks encodes to the invalid code, not to the number of the
    // missing-glyph box.
    EXPECT_EQ(xftfont_driver.encode_char(fnt, 0x10FFFD), FONT_INVALID_CODE);
    EXPECT_EQ(xftfont_driver.has_char(obj, 'A'), 1);
    EXPECT_EQ(xftfont_driver.has_char(obj, 0x4E00), 0);
    XftFontClose(dpyinfo->display, ref);
    xftfont_driver.close_font(fnt);
    xftfont_driver.close_font(fnt);  // twice is harmless
  }
}

TEST_F(XftFontTest, WidthsBySpacing) {
  // A proportional file told to be mono takes everything from the widest
  // advance; the others are measured (Xft itself evens out a charcell font).
  for (int spacing : {FONT_SPACING_PROPORTIONAL, FONT_SPACING_DUAL, FONT_SPACING_MONO, FONT_SPACING_CHARCELL}) {
    SCOPED_TRACE(spacing);
    // The reference asks for the same spacing as the entity, because Xft adjusts advances itself
    // for some spacings and would otherwise measure a differently behaving font.
    XftFont *ref = XftFontOpen(dpyinfo->display, 0, XFT_FILE, XftTypeString, SANS, XFT_PIXEL_SIZE, XftTypeDouble,
                               14.0, XFT_SPACING, XftTypeInteger, spacing, nullptr);
    ASSERT_NE(ref, nullptr);
    XGlyphInfo space, rest;
    XftTextExtents8(dpyinfo->display, ref, reinterpret_cast<const FcChar8 *>(" "), 1, &space);
    std::string printable;
    for (int c = '!'; c <= '~'; c++) printable += char(c);
    XftTextExtents8(dpyinfo->display, ref, reinterpret_cast<const FcChar8 *>(printable.data()), 94, &rest);
    lisp_object obj = open(entity_of(SANS, "DejaVu Sans", 0, spacing), 14);
    ASSERT_TRUE(FONT_OBJECT_P(obj));
    font *fnt = XFONT_OBJECT(obj);
    bool mono = spacing == FONT_SPACING_MONO;
    int want = mono ? ref->max_advance_width : space.xOff;
    EXPECT_EQ(fnt->space_width, want);
    // Minimum and maximum are expected to equal the space's width whatever the spacing, even for
    // the proportional case, where glyphs really do vary.
    EXPECT_EQ(fnt->min_width, want);
    EXPECT_EQ(fnt->max_width, want);
    EXPECT_EQ(fnt->average_width, mono ? ref->max_advance_width : (space.xOff + rest.xOff) / 95);
    // Shows that in this file the space is narrower than the widest advance, so the mono case
    // cannot pass by simply measuring the space.
    if (spacing == FONT_SPACING_PROPORTIONAL) {
      EXPECT_LT(fnt->space_width, ref->max_advance_width);
    }
    xftfont_driver.close_font(fnt);
    XftFontClose(dpyinfo->display, ref);
  }
}

// Measuring glyphs renders them and sends them to the server: a
// fixed-width font needs none of that for its widths, only for the ascent
// override.
TEST_F(XftFontTest, FixedWidthFontsRenderNoGlyphsUnlessTheOverrideAsks) {
  for (bool override_on : {false, true}) {
    SCOPED_TRACE(override_on);
    xft_font_ascent_descent_override = override_on;
    // A size of its own, so that Xft's cache of open fonts brings no glyphs.
    int pixels = override_on ? 23 : 21;
    lisp_object obj = open(entity_of(SANS, "DejaVu Sans", 0, FONT_SPACING_MONO), pixels);
    ASSERT_TRUE(FONT_OBJECT_P(obj));
    font *fnt = XFONT_OBJECT(obj);
    auto *xf = static_cast<XftFont *>(reinterpret_cast<ftfont_info *>(fnt)->xftfont);
    FT_UInt m = XftCharIndex(dpyinfo->display, xf, 'M'), missing[XFT_NMISSING];
    int nmissing = 0;  // a glyph Xft has not rendered yet is reported missing
    // The check returns true for a glyph not yet loaded, hence the negation. It only notes the
    // glyph in the missing array and does not load it, so asking leaves the answer unchanged.
    bool rendered = !XftFontCheckGlyph(dpyinfo->display, xf, FcTrue, m, missing, &nmissing);
    EXPECT_EQ(rendered, override_on);
    EXPECT_EQ(fnt->average_width, xf->max_advance_width);
    xftfont_driver.close_font(fnt);
  }
  xft_font_ascent_descent_override = false;
}

// The first two rows open the same file with the override off and on: the ascent goes from the
// font's 9 to the glyphs' 13, while the descent stays 3. The third has the override on as well but
// keeps its ascent of 3.
TEST_F(XftFontTest, BitmapFontsSpaceOverrideAndProperties) {
  struct row {
    const char *file, *family;
    int pixels;
    bool override_on;
    int ascent, descent, space;  // space -1: as Xft measures it
  } rows[] = {
      // Font ascent 9 of 12; glyphs rise to 13.
      {"tall12.bdf", "Rerid Tall", 12, false, 9, 3, -1},
      {"tall12.bdf", "Rerid Tall", 12, true, 13, 3, -1},
      // Font ascent 3 of 4; glyphs rise to 6: too small to be corrected.
      {"tall4.pcf", "Rerid Tall Four", 4, true, 3, 1, -1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.file) + (r.override_on ? " override" : ""));
    xft_font_ascent_descent_override = r.override_on;
    std::string file = dir + "/" + r.file;
    // Bitmap glyphs are drawn as they are, not antialiased from outlines they lack.
    lisp_object obj = open(entity_of(file.c_str(), r.family, r.pixels, 0, " :antialias nil"), r.pixels);
    ASSERT_TRUE(FONT_OBJECT_P(obj));
    font *fnt = XFONT_OBJECT(obj);
    EXPECT_EQ(fnt->ascent, r.ascent);
    EXPECT_EQ(fnt->descent, r.descent);
    EXPECT_EQ(fnt->height, r.ascent + r.descent);
    if (r.space >= 0) {
      EXPECT_EQ(fnt->space_width, r.space);
    } else {  // as Xft measures it
      XftFont *ref = reference_font(file.c_str(), r.pixels, false);
      ASSERT_NE(ref, nullptr);
      XGlyphInfo space;
      XftTextExtents8(dpyinfo->display, ref, reinterpret_cast<const FcChar8 *>(" "), 1, &space);
      // A zero-wide space would be a different case, where the font's width does not come from the
      // measurement, so the comparison needs a positive one.
      EXPECT_GT(space.xOff, 0);
      EXPECT_EQ(fnt->space_width, space.xOff);
      XftFontClose(dpyinfo->display, ref);
    }
    // Bitmap fonts have no underline in font units to scale, so the position is -1 and the
    // thickness 0.
    EXPECT_EQ(fnt->underline_position, -1);
    EXPECT_EQ(fnt->underline_thickness, 0);
    bool pcf = std::strstr(r.file, ".pcf");
    // The values 3, 4 and 5 are those bdf_font writes as the _VOMB_ properties. They are read back
    // only as integers, which the PCF file keeps, so the BDF file yields zeros.
    EXPECT_EQ(fnt->baseline_offset, pcf ? 3 : 0);
    EXPECT_EQ(fnt->relative_compose, pcf ? 4 : 0);
    EXPECT_EQ(fnt->default_ascent, pcf ? 5 : 0);
    xftfont_driver.close_font(fnt);
  }
  // No file key: nothing opens.
  lisp_object bare = entity_of(SANS, "DejaVu Sans", 0, 0);
  ASET(bare, FONT_EXTRA_INDEX, Qnil);
  EXPECT_TRUE(NILP(open(bare, 12)));
}

TEST_F(XftFontTest, ScalableUnderlines) {
  // The size is arbitrary here, as only the font-unit fields are used below.
  ft_reading ft = read_with_freetype(SANS, 10);
  for (int size : {10, 13, 40, 80, 200}) {
    SCOPED_TRACE(size);
    lisp_object obj = open(entity_of(SANS, "DejaVu Sans", 0, 0), size);
    ASSERT_TRUE(FONT_OBJECT_P(obj));
    font *fnt = XFONT_OBJECT(obj);
    // Truncation makes thin lines vanish: 90 units of 2048 come to 0 pixels at sizes 10 and 13, 1
    // at 40, 3 at 80 and 8 at 200.
    int thickness = int(double(ft.underline_thickness) * size / ft.units_per_em);
    // FreeType counts upward from the baseline and a line below it is negative; the sign is
    // changed because the font's field counts downward.
    int position = int(-double(ft.underline_position) * size / ft.units_per_em);
    EXPECT_EQ(fnt->underline_thickness, thickness);
    // The scaled position is the middle of the line, and a line thicker than 2 pixels is raised by
    // half its thickness to give its top: by 1 at size 80, by 4 at size 200. Thinner lines stay
    // where they are.
    EXPECT_EQ(fnt->underline_position, thickness > 2 ? position - thickness / 2 : position);
    xftfont_driver.close_font(fnt);
  }
  // DejaVu's line is 90 units of 2048: 3 pixels at 80, so it moves up by 1.
  ASSERT_EQ(ft.units_per_em, 2048);
  ASSERT_EQ(ft.underline_thickness, 90);
  lisp_object obj = open(entity_of(SANS, "DejaVu Sans", 0, 0), 80);
  EXPECT_EQ(XFONT_OBJECT(obj)->underline_thickness, 3);
  EXPECT_EQ(XFONT_OBJECT(obj)->underline_position, int(-double(ft.underline_position) * 80 / 2048) - 1);
  xftfont_driver.close_font(XFONT_OBJECT(obj));
}

// An entity that says nothing takes Xft's defaults. Here those antialias, so asking for nothing
// and asking for antialiasing are both served by the plain font, while a request that differs from
// the defaults is refused.
TEST_F(XftFontTest, CachedFontsServeOnlyTheSameRendering) {
  lisp_object plain = entity_of(SANS, "DejaVu Sans", 0, 0);
  lisp_object obj = open(plain, 13);
  ASSERT_TRUE(FONT_OBJECT_P(obj));
  struct row {
    const char *extras;
    bool ok;
  } rows[] = {{"", true}, {" :antialias nil", false}, {" :antialias t", true}, {" :hinting nil", false},
              {" :embolden t", false}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.extras);
    EXPECT_EQ(xftfont_driver.cached_font_ok(f, obj, entity_of(SANS, "DejaVu Sans", 0, 0, r.extras)), r.ok);
  }
  // A font opened without antialiasing keeps that choice.
  lisp_object mono = open(entity_of(SANS, "DejaVu Sans", 0, 0, " :antialias nil"), 13);
  ASSERT_TRUE(FONT_OBJECT_P(mono));
  EXPECT_TRUE(xftfont_driver.cached_font_ok(f, mono, entity_of(SANS, "DejaVu Sans", 0, 0, " :antialias nil")));
  EXPECT_FALSE(xftfont_driver.cached_font_ok(f, mono, plain));
  xftfont_driver.close_font(XFONT_OBJECT(mono));
  xftfont_driver.close_font(XFONT_OBJECT(obj));
}

// Builds a glyph string for characters 0 to 4 of the text and compares its glyphs with what the
// driver reports for the same characters one at a time.
TEST_F(XftFontTest, GlyphStringsOfTextTakeTheFontsCodesAndMetrics) {
  lisp_object obj = open(entity_of(SANS, "DejaVu Sans", 0, 0), 15);
  ASSERT_TRUE(FONT_OBJECT_P(obj));
  font *fnt = XFONT_OBJECT(obj);
  const char *text = "Wave";
  lisp_object gstring = Fcomposition_get_gstring(make_fixnum(0), make_fixnum(4), obj, build_string(text));
  EXPECT_TRUE(EQ(AREF(AREF(gstring, 0), 0), obj));
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    // Slot 0 holds the header, whose first element is the font, and slot 1 an identifier, so the
    // glyph of character i sits at i + 2.
    lisp_object g = AREF(gstring, i + 2);
    ASSERT_TRUE(VECTORP(g));
    uint32_t code = xftfont_driver.encode_char(fnt, text[i]);
    ASSERT_NE(code, FONT_INVALID_CODE);
    font_metrics m;
    xftfont_driver.text_extents(fnt, &code, 1, &m);
    EXPECT_EQ(XFIXNUM(AREF(g, LGLYPH_IX_CODE)), intmax_t(code));
    EXPECT_EQ(XFIXNUM(AREF(g, LGLYPH_IX_WIDTH)), m.width);
    EXPECT_EQ(XFIXNUM(AREF(g, LGLYPH_IX_LBEARING)), m.lbearing);
    EXPECT_EQ(XFIXNUM(AREF(g, LGLYPH_IX_RBEARING)), m.rbearing);
    EXPECT_EQ(XFIXNUM(AREF(g, LGLYPH_IX_ASCENT)), m.ascent);
    EXPECT_EQ(XFIXNUM(AREF(g, LGLYPH_IX_DESCENT)), m.descent);
    EXPECT_GT(m.width, 0);
  }
  xftfont_driver.close_font(fnt);
}

// ---------------------------------------------------------------------------
// Drawing.

struct pixels {
  // Raw pixel values row by row from the top. The dimensions are not stored, so only grabs of the
  // same size are worth comparing.
  std::vector<unsigned long> v;
  bool operator==(const pixels &o) const { return v == o.v; }
};
// The rectangle must lie inside the drawable, since the server answers one that does not with an
// error. XGetImage waits for its reply, so requests sent earlier on this connection have been
// carried out by then.
pixels grab(Display *dpy, Drawable d, int x, int y, int w, int h) {
  XImage *img = XGetImage(dpy, d, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  pixels p;
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) p.v.push_back(XGetPixel(img, i, j));
  XDestroyImage(img);
  return p;
}
int count_of(const pixels &p, unsigned long value) {
  int n = 0;
  for (unsigned long v : p.v) n += v == value;
  return n;
}

// Xft draws with colour components, not just a pixel, so the server is asked what the pixel stands
// for. Both structures use 16 bits a component and the copy needs no scaling; an alpha of 0xFFFF
// makes the colour opaque.
XftColor xft_color(Display *dpy, x_display_info *d, unsigned long pixel) {
  XColor xc = {};
  xc.pixel = pixel;
  XQueryColor(dpy, d->colormap, &xc);
  XRenderColor rc = {xc.red, xc.green, xc.blue, 0xFFFF};
  XftColor c;
  XftColorAllocValue(dpy, d->visual, d->colormap, &rc, &c);
  return c;
}

// The server returns the closest colour the visual has, so tests compare against the pixel
// returned and not against the components requested.
unsigned long rgb(Display *dpy, x_display_info *d, unsigned short r, unsigned short g, unsigned short b) {
  XColor xc = {};
  xc.red = r, xc.green = g, xc.blue = b;
  XAllocColor(dpy, d->colormap, &xc);
  return xc.pixel;
}

// Adds two graphics contexts, a red and a blue pixel and an open 16-pixel font to the shared
// fixture. A drawing test lets the driver draw on the frame's window, repeats the text with
// reference() on the second window, and compares the two areas.
class XftDrawing : public XftFontTest {
 protected:
  void clear(Drawable d) {
    // Clearing uses a context of its own, because the other one holds the text colours, which the
    // driver may read.
    XSetForeground(dpyinfo->display, scratch, WhitePixelOfScreen(dpyinfo->screen));
    XFillRectangle(dpyinfo->display, d, scratch, 0, 0, 600, 200);
  }
  void SetUp() override {
    XftFontTest::SetUp();
    // A skip in the base class only returns from the base's SetUp, so without this check the code
    // below would run with no display.
    if (IsSkipped()) return;
    Display *dpy = dpyinfo->display;
    scratch = XCreateGC(dpy, out.window_desc, 0, nullptr);
    gc = XCreateGC(dpy, out.window_desc, 0, nullptr);
    fg = rgb(dpy, dpyinfo, 0xFFFF, 0, 0);
    bg = rgb(dpy, dpyinfo, 0, 0, 0xFFFF);
    XSetForeground(dpy, gc, fg);
    XSetBackground(dpy, gc, bg);
    obj = open(entity_of(SANS, "DejaVu Sans", 0, 0), 16);
    ASSERT_TRUE(FONT_OBJECT_P(obj));
    fnt = XFONT_OBJECT(obj);
    clear(out.window_desc);
    clear(window_b);
  }
  void TearDown() override {
    // The font is closed before the base class compares its counters, so closing is checked for
    // balance too. The null tests cover a skipped or half-finished SetUp.
    if (fnt) xftfont_driver.close_font(fnt);
    if (gc) XFreeGC(dpyinfo->display, gc), XFreeGC(dpyinfo->display, scratch);
    XftFontTest::TearDown();
  }
  // A glyph string of TEXT in the test font.
  glyph_string string_of(const char *text, std::vector<uint32_t> &codes) {
    // Starts zeroed, so there is no face and colours have to come from the context. The string
    // points into CODES and does not copy it: the vector must be empty on entry, must outlive the
    // string and must not grow afterwards.
    glyph_string s = {};
    s.f = f;
    s.font = fnt;
    s.gc = gc;
    for (const char *p = text; *p; p++) codes.push_back(xftfont_driver.encode_char(fnt, *p));
    s.char2b = codes.data();
    s.nchars = int(codes.size());
    font_metrics m;
    xftfont_driver.text_extents(fnt, codes.data(), s.nchars, &m);
    // The advance of the whole text, which is also the width of the background box that
    // reference() is given.
    s.width = m.width;
    s.hl = DRAW_NORMAL_TEXT;
    return s;
  }
  // The same through Xft directly on window B.
  void reference(const std::vector<uint32_t> &codes, int x, int y, int width, int box_top, int box_height,
                 unsigned long fore, bool padding = false) {
    Display *dpy = dpyinfo->display;
    XftDraw *d = XftDrawCreate(dpy, window_b, dpyinfo->visual, dpyinfo->colormap);
    XftColor fc = xft_color(dpy, dpyinfo, fore), bc = xft_color(dpy, dpyinfo, bg);
    // The box goes down before the glyphs, or it would paint over them. A height of 0 means no
    // background.
    if (box_height > 0) XftDrawRect(d, &bc, x, box_top, unsigned(width), unsigned(box_height));
    auto *xf = static_cast<XftFont *>(reinterpret_cast<ftfont_info *>(fnt)->xftfont);
    std::vector<FT_UInt> c(codes.begin(), codes.end());
    // With padding the glyphs are set one pixel apart instead of by their advances: four glyphs
    // starting at x = 10 stand at 10, 11, 12 and 13.
    if (padding)
      for (size_t i = 0; i < c.size(); i++) XftDrawGlyphs(d, &fc, xf, x + int(i), y, &c[i], 1);
    else
      XftDrawGlyphs(d, &fc, xf, x, y, c.data(), int(c.size()));
    XftDrawDestroy(d);
  }
  // Tests draw with the baseline at row 30 or 20, so the top left 300 by 60 pixels hold the text
  // with its background.
  pixels shown(Drawable d) { return grab(dpyinfo->display, d, 0, 0, 300, 60); }

  GC gc = nullptr, scratch = nullptr;
  unsigned long fg = 0, bg = 0;
  lisp_object obj = Qnil;
  font *fnt = nullptr;
};

// Covers glyphs alone, glyphs on a background, padded glyphs, and a background drawn by way of an
// XRender picture.
TEST_F(XftDrawing, GlyphsAndBackgroundsAsXftDrawsThem) {
  struct row {
    const char *text;
    bool with_background, padding, xrender;
  } rows[] = {{"Hello, world", false, false, false}, {"Hello, world", true, false, false},
              {"Wavy", true, true, false},           {"Hello, world", true, false, true}};
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.text) + (r.with_background ? " bg" : "") + (r.padding ? " pad" : "") +
                 (r.xrender ? " xrender" : ""));
    clear(out.window_desc);
    clear(window_b);
    int saved_alpha = dpyinfo->alpha_bits;
    if (r.xrender) {
      // The skip comes before the shared display record is altered, so leaving here needs no
      // restoring.
      if (!dpyinfo->render_format || !dpyinfo->xrender_supported) GTEST_SKIP() << "no XRender picture format";
      dpyinfo->alpha_bits = 8;  // as an alpha visual would report
    }
    std::vector<uint32_t> codes;
    glyph_string s = string_of(r.text, codes);
    s.padding_p = r.padding;
    EXPECT_EQ(xftfont_driver.draw(&s, 0, s.nchars, 10, 30, r.with_background), s.nchars);
    // Restored right after the draw, because the display record is shared with the tests that
    // follow.
    dpyinfo->alpha_bits = saved_alpha;
    if (r.xrender) {
      // The draw left a picture in the frame's output record. It is freed and the field reset, so
      // that later draws do not go on using it.
      XRenderFreePicture(dpyinfo->display, out.picture);
      out.picture = None;
    }
    // The background box starts at the font's ascent above the baseline and is as high as the
    // font.
    reference(codes, 10, 30, s.width, 30 - fnt->ascent, r.with_background ? fnt->height : 0, fg, r.padding);
    XSync(dpyinfo->display, False);
    pixels a = shown(out.window_desc), b = shown(window_b);
    // Equal pictures prove little if both are blank, so pure foreground pixels must be present,
    // and background ones exactly when a background was asked for.
    EXPECT_GT(count_of(a, fg), 0);
    EXPECT_EQ(count_of(a, bg) > 0, r.with_background);
    EXPECT_TRUE(a == b);
  }
}

TEST_F(XftDrawing, GlyphlessBoxesTakeTheirOwnHeight) {
  std::vector<uint32_t> codes;
  glyph_string s = string_of("0041", codes);
  glyph g = {};
  g.kind = glyphless_glyph;
  g.code.glyphless.method = glyphless_hex_code;
  // The box is as high as the difference of the two offsets, 11 - 4 = 7 rows. With the baseline at
  // 30 it covers rows 23 to 29, which is the box the reference draws.
  g.slice.glyphless.upper_yoff = 4;
  g.slice.glyphless.lower_yoff = 11;
  s.first_glyph = &g;
  xftfont_driver.draw(&s, 0, s.nchars, 10, 30, true);
  reference(codes, 10, 30, s.width, 30 - 7, 7, fg);
  XSync(dpyinfo->display, False);
  pixels a = shown(out.window_desc);
  EXPECT_TRUE(a == shown(window_b));
  // A box of 7 rows: far fewer background pixels than the font's height gives.
  EXPECT_LE(count_of(a, bg), 7 * s.width);
  EXPECT_GT(count_of(a, bg), 0);
}

// The frame data under the back end's symbol is the drawing surface, so comparing its pointer
// shows whether the surface was kept, dropped or made for another frame.
TEST_F(XftDrawing, OneXftDrawPerFrameMadeAgainForANewBackBuffer) {
  std::vector<uint32_t> codes;
  glyph_string s = string_of("ab", codes);
  xftfont_driver.draw(&s, 0, 2, 0, 20, false);
  void *first = font_get_frame_data(f, Qxft);
  ASSERT_NE(first, nullptr);
  xftfont_driver.draw(&s, 0, 2, 0, 20, false);
  EXPECT_EQ(font_get_frame_data(f, Qxft), first);
  // Drawing to the window itself: nothing to drop.
  xftfont_driver.drop_xrender_surfaces(f);
  EXPECT_EQ(font_get_frame_data(f, Qxft), first);

  // A second frame on the display draws through its own.
  frame *g = XFRAME(live_frame(true, dpyinfo->terminal_));
  // A separate record on the same window, so only the frames differ.
  x_frame_output out2 = out;
  g->output_data = &out2;
  register_font_driver(&xftfont_driver, g);
  font_update_drivers(g, list1(Qxft));
  s.f = g;
  xftfont_driver.draw(&s, 0, 2, 0, 20, false);
  void *second = font_get_frame_data(g, Qxft);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(second, first);
  xftfont_driver.end_for_frame(g);
  EXPECT_EQ(font_get_frame_data(g, Qxft), nullptr);
  // The record is a local of this test while the frame lives on, so the pointer has to be cut.
  g->output_data = nullptr;

  // A back buffer: the surface is dropped and the next draw goes to it.
  s.f = f;
  // The back buffer needs the window's depth, as it is drawn to with the same contexts and visual.
  Pixmap back = XCreatePixmap(dpyinfo->display, out.window_desc, 600, 200, unsigned(dpyinfo->n_planes));
  clear(back);
  clear(out.window_desc);
  out.draw_desc = back;
  // A surface stays bound to the drawable it was made for. Were it kept after the target changed,
  // the next draw would still reach the window.
  xftfont_driver.drop_xrender_surfaces(f);
  EXPECT_EQ(font_get_frame_data(f, Qxft), nullptr);
  out.need_buffer_flip = false;
  xftfont_driver.draw(&s, 0, 2, 10, 30, false);
  EXPECT_NE(font_get_frame_data(f, Qxft), nullptr);
  // Drawing to a target other than the window has to request a flip, or the new text would never
  // be shown.
  EXPECT_TRUE(out.need_buffer_flip);
  XSync(dpyinfo->display, False);
  // The text must be in the pixmap and must not have reached the window.
  EXPECT_GT(count_of(grab(dpyinfo->display, back, 0, 0, 300, 60), fg), 0);
  EXPECT_EQ(count_of(shown(out.window_desc), fg), 0);
  // The surface refers to the pixmap, so it is ended before the pixmap is freed. The shared output
  // record then points at the window again for later tests.
  xftfont_driver.end_for_frame(f);
  out.draw_desc = out.window_desc;
  out.need_buffer_flip = false;
  XFreePixmap(dpyinfo->display, back);
}

TEST_F(XftDrawing, FaceColoursComeFromTheFaceForItsOwnContext) {
  Display *dpy = dpyinfo->display;
  // Zeroed memory, so fields not set below read as null or zero. The context, font and colours are
  // filled in before prepare_face, which derives its data from them.
  auto *fc = static_cast<face *>(xzalloc(sizeof(face)));
  fc->gc = gc;
  fc->font = fnt;
  fc->foreground = fg;
  fc->background = bg;
  xftfont_driver.prepare_face(f, fc);
  auto *info = static_cast<xftface_info *>(fc->font_driver_data);
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->fg_allocated_p);
  EXPECT_TRUE(info->bg_allocated_p);
  EXPECT_EQ(info->xft_fg.pixel, fg);
  EXPECT_EQ(info->xft_bg.pixel, bg);

  unsigned long green = rgb(dpy, dpyinfo, 0, 0xFFFF, 0);
  GC foreign = XCreateGC(dpy, out.window_desc, 0, nullptr);
  XSetForeground(dpy, foreign, green);
  XSetBackground(dpy, foreign, bg);
  GC swapped = XCreateGC(dpy, out.window_desc, 0, nullptr);
  XSetForeground(dpy, swapped, bg);
  XSetBackground(dpy, swapped, fg);
  struct row {
    GC gc;
    unsigned long want;
    const char *what;
  } rows[] = {{gc, fg, "the face's own"}, {foreign, green, "a foreign one"}, {swapped, bg, "the face's colours swapped"}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    XftColor fore, back;
    bool fa, ba;
    xftfont_get_colors(f, fc, r.gc, info, &fore, &back, &fa, &ba);
    EXPECT_EQ(fore.pixel, r.want);
    // The swapped context needs only the face's two colours the other way round, so like the
    // face's own it is answered from what prepare_face already holds.
    EXPECT_EQ(fa || ba, r.gc == foreign);  // only the foreign foreground is allocated
    // The flags tell the caller which colours were allocated for it. Freeing one without its flag
    // would release a colour the face still uses.
    if (fa) XftColorFree(dpy, dpyinfo->visual, dpyinfo->colormap, &fore);
    if (ba) XftColorFree(dpy, dpyinfo->visual, dpyinfo->colormap, &back);
  }
  // The face's own context is not even asked: its colours are the face's.
  XSetForeground(dpy, gc, green);
  std::vector<uint32_t> codes;
  // string_of puts in the same context as the face's, now with a green foreground, so red text
  // shows that the face's colour was used.
  glyph_string s = string_of("Face", codes);
  s.face = fc;
  xftfont_driver.draw(&s, 0, s.nchars, 10, 30, false);
  XSync(dpy, False);
  pixels a = shown(out.window_desc);
  EXPECT_GT(count_of(a, fg), 0);
  EXPECT_EQ(count_of(a, green), 0);
  // Restores the context's foreground to match the face again.
  XSetForeground(dpy, gc, fg);

  // The driver's data is reached through the face, so it is released before the face itself is
  // freed.
  xftfont_driver.done_face(f, fc);
  EXPECT_EQ(fc->font_driver_data, nullptr);
  xfree(fc);
  XFreeGC(dpy, foreign);
  XFreeGC(dpy, swapped);
}

}  // namespace
