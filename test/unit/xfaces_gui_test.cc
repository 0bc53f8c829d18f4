// Faces realized on frames of the X output method, with a scripted font back
// end and a display that knows a handful of colours: the default face's font,
// overstrike, colours and their defaults, the distant foreground, boxes and
// lines, :font on such a frame, smaller_face, and what happens when the
// default face cannot be realized.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "face.h"
#include "fns.h"
#include "font.h"
#include "font_backend.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_test_util.h"
#include "lread.h"
#include "terminal.h"
#include "window.h"
#include "xfaces.h"
#include "xterm-display.h"

namespace {

x_display_info x_display;
font_display_info &display = x_display.fonts;
lisp_object scratch_attrs[LFACE_VECTOR_SIZE];  // static, so that the collector sees them

// One colour of the fake display, with 16 bits a channel as in color_record.
struct known_color {
  const char *name;
  uint16_t r, g, b;
};
// The dark gray lies close to black, which the distant foreground test needs; names missing from
// the table stand for colours the display cannot give.
const known_color palette[] = {{"black", 0, 0, 0},           {"white", 0xffff, 0xffff, 0xffff},
                               {"red", 0xffff, 0, 0},         {"blue", 0, 0, 0xffff},
                               {"gray5", 0x0d0d, 0x0d0d, 0x0d0d}, {"yellow", 0xffff, 0xffff, 0}};

// The display: the colours above, pixel 0xRRGGBB; any other name is unknown.
bool fake_defined_color(frame *, const char *name, color_record *color, bool, bool) {
  for (const known_color &k : palette)
    if (std::strcmp(k.name, name) == 0) {
      color->red = k.r, color->green = k.g, color->blue = k.b;
      // The high byte of each channel goes into the pixel: red 0xffff, 0, 0 becomes 0xff0000 and
      // gray5 becomes 0x0d0d0d. Each is widened before the shift so that the arithmetic is
      // unsigned and 64 bits wide.
      color->pixel = uint64_t(k.r >> 8) << 16 | uint64_t(k.g >> 8) << 8 | uint64_t(k.b >> 8);
      return true;
    }
  return false;
}

// An unknown name leaves the pixel at 0, which is also black, so the lookup's success is checked
// and a misspelt name is reported.
uint64_t pixel_of(const char *name) {
  color_record c{};
  EXPECT_TRUE(fake_defined_color(nullptr, name, &c, true, true)) << name;
  return c.pixel;
}

lisp_object read_text(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }

// Puts a frame of the X method on top of a scripted font back end and the colours above. A test
// first adds the fonts that exist, then calls give_default_face and init_frame_faces, and only
// then asks for further faces with derived, which starts from the realized default. Fonts are
// listed while faces are realized, so a family has to be added before the faces that want it.
class GuiFaces : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    // staticpro registers an address for the rest of the process, so the scratch slots are
    // registered by the first test and not again.
    static bool protected_once;
    if (!protected_once) {
      protected_once = true;
      for (lisp_object &x : scratch_attrs) staticpro(&x);
    }
    backend = reset_test_font_backend(0, "xft");
    term = font_test_terminal(&x_display, "test-gui-display");
    // The hook is kept under a generic function pointer type and has to be converted back to the
    // real signature before it is called.
    term->defined_color_hook = reinterpret_cast<terminal_hook>(fake_defined_color);
    // The resolution is a global, saved here and restored in TearDown. With the value set below, a
    // height of 120 tenths of a point asks for a 12-pixel font.
    saved_resolution = stand_in_display_resolution[1];
    stand_in_display_resolution[1] = 72.27;  // a point a pixel
    saved_lax = Vface_font_lax_matched_attributes;
    f = font_test_frame(term);
    frame_lisp = make_lisp_frame(f);
    // The driver has to be on the frame's list before font_update_drivers can turn it on.
    register_font_driver(&backend->driver, f);
    font_update_drivers(f, Qt);
    // Queries that name no frame or position, such as Finternal_char_font with nil, look at the
    // selected one.
    Fselect_frame(frame_lisp, Qt);
  }
  void TearDown() override {
    // Faces go first, while the drivers of the fonts they hold are still active on the frame; the
    // drivers are then turned off and their list freed.
    if (f->face_cache_) free_frame_faces(f);
    font_update_drivers(f, Qnil);
    free_font_driver_list(f);
    stand_in_display_resolution[1] = saved_resolution;
    Vface_font_lax_matched_attributes = saved_lax;
    window_world_test::TearDown();
  }

  void set_default(const char *attr, lisp_object value) {
    Finternal_set_lisp_face_attribute(Qdefault, intern(attr), value, frame_lisp);
  }
  // The default face asks for 12-point FAMILY in black on white.
  void give_default_face(bool colours = true, const char *family = "mono") {
    set_default(":family", build_string(family));
    // Heights are in tenths of a point, so this is 12 points.
    set_default(":height", make_fixnum(120));
    for (const char *a : {":weight", ":slant", ":width"}) set_default(a, intern("normal"));
    if (colours) {
      store_frame_param(f, intern("foreground-color"), build_string("black"));
      store_frame_param(f, intern("background-color"), build_string("white"));
    }
  }
  // The default face's attributes with ATTR (a keyword) set to VALUE (read
  // from its text), realized.
  face *derived(const char *attr, const char *value) {
    face *dflt = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
    // A copy is changed, since writing to the realized face's own array would alter the face under
    // the cache. The default face must already be realized.
    std::memcpy(scratch_attrs, dflt->lface, sizeof scratch_attrs);
    // Maps a keyword to its slot. A keyword missing here changes nothing, so a test of a new
    // attribute needs a row of its own.
    static const struct {
      const char *key;
      int slot;
    } slots[] = {{":box", LFACE_BOX_INDEX},
                 {":underline", LFACE_UNDERLINE_INDEX},
                 {":overline", LFACE_OVERLINE_INDEX},
                 {":strike-through", LFACE_STRIKE_THROUGH_INDEX},
                 {":foreground", LFACE_FOREGROUND_INDEX},
                 {":background", LFACE_BACKGROUND_INDEX},
                 {":weight", LFACE_WEIGHT_INDEX}};
    for (const auto &s : slots)
      if (std::strcmp(s.key, attr) == 0) scratch_attrs[s.slot] = read_text(value);
    // As merging does: a new weight is no longer the font's.
    if (std::strcmp(attr, ":weight") == 0) font_clear_prop(scratch_attrs, FONT_WEIGHT_INDEX);
    // lookup_face returns a cached face when the attributes match and realizes one otherwise.
    return FACE_FROM_ID_OR_NULL(f, lookup_face(f, scratch_attrs));
  }

  test_font_backend *backend;
  terminal *term;
  frame *f;
  lisp_object frame_lisp;
  double saved_resolution;
  lisp_object saved_lax;
};

TEST_F(GuiFaces, DefaultFaceGetsItsFontAndColours) {
  add_test_entity(backend, "mono", 0);
  give_default_face();
  init_frame_faces(f);
  face *dflt = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  ASSERT_TRUE(dflt);
  ASSERT_TRUE(dflt->font);
  EXPECT_EQ(dflt->font->pixel_size, 12);
  EXPECT_TRUE(FONT_OBJECT_P(dflt->lface[LFACE_FONT_INDEX]));
  EXPECT_EQ(dflt->foreground, pixel_of("black"));
  EXPECT_EQ(dflt->background, pixel_of("white"));
  EXPECT_FALSE(dflt->foreground_defaulted || dflt->background_defaulted);
  // A basic face with the default's font attributes shares its font.
  face *mode_line = FACE_FROM_ID_OR_NULL(f, 1);
  ASSERT_TRUE(mode_line);
  // The two pointers are compared, so an equal font opened a second time would fail.
  EXPECT_EQ(mode_line->font, dflt->font);
  // The font queries see it.
  lisp_object font_object = dflt->lface[LFACE_FONT_INDEX];
  lisp_object char_font = Finternal_char_font(Qnil, make_fixnum('a'));
  EXPECT_TRUE(CONSP(char_font) && EQ(XCAR(char_font), font_object)) << repr(char_font);
  // Ffont_at reads a character of the window's buffer, so one has to be inserted there first.
  Fset_buffer(XWINDOW(f->root_window)->contents);
  lisp_object text = build_string("x");
  Finsert(1, &text);
  EXPECT_TRUE(EQ(Ffont_at(make_fixnum(1), f->root_window, Qnil), font_object));
}

TEST_F(GuiFaces, OverstrikeWhenTheFontIsNotBoldEnough) {
  const int normal = font_style_to_value(FONT_WEIGHT_INDEX, intern("normal"), false);
  const int bold = font_style_to_value(FONT_WEIGHT_INDEX, intern("bold"), false);
  // A family each, since listings are cached per frame.
  const struct {
    // The face asks for bold in each case. A normal font and one that states no weight both need
    // overstrike, while a family with a real bold font does not.
    const char *family;
    int entity_weight;  // -1: the entity says nothing
    bool overstrike;
  } cases[] = {{"plain", normal, true}, {"unsaid", -1, true}, {"heavy", bold, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.family);
    // A normal font is added as well, so the default face has a match even in the family whose
    // other font is bold.
    add_test_entity(backend, c.family, 0, normal);
    add_test_entity(backend, c.family, 0, c.entity_weight);
    // The faces of the previous family are dropped, so that init_frame_faces realizes the default
    // from the new one.
    if (f->face_cache_) free_frame_faces(f);
    give_default_face(true, c.family);
    init_frame_faces(f);
    face *fc = derived(":weight", "bold");
    ASSERT_TRUE(fc && fc->font);
    EXPECT_EQ(fc->overstrike, c.overstrike);
    EXPECT_FALSE(FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID)->overstrike);
  }
}

TEST_F(GuiFaces, ColoursBoxesAndLines) {
  add_test_entity(backend, "mono", 0);
  give_default_face();
  init_frame_faces(f);
  const uint64_t black = pixel_of("black"), white = pixel_of("white"), red = pixel_of("red"), blue = pixel_of("blue");
  // A single width sets both sides, and a negative one keeps its sign only horizontally: -3 gives
  // 3 and -3. With no colour of its own a box takes the foreground, black, or the background,
  // white, for flat-button. A colour given in a list is also kept for shadows, and the box stays
  // marked as defaulted; a bare colour string clears that mark.
  struct expect {
    const char *attr, *value;
    unsigned box;
    int vwidth, hwidth;
    uint64_t box_color;
    bool box_defaulted, shadows;
  } boxes[] = {
      {":box", "\"red\"", FACE_SIMPLE_BOX, 1, 1, red, false, false},
      {":box", "-3", FACE_SIMPLE_BOX, 3, -3, black, true, false},
      {":box", "(2 . -4)", FACE_SIMPLE_BOX, 2, -4, black, true, false},
      {":box", "(:line-width 3 :style flat-button)", FACE_SIMPLE_BOX, 3, 3, white, true, false},
      {":box", "(:style released-button :color \"blue\")", FACE_RAISED_BOX, 1, 1, blue, true, true},
      {":box", "(:color \"blue\" :style pressed-button)", FACE_SUNKEN_BOX, 1, 1, blue, true, true},
      {":box", "(:line-width (5 . 2) :color \"nosuch\")", FACE_SIMPLE_BOX, 5, 2, black, true, true},
      {":box", "nil", FACE_NO_BOX, 0, 0, 0, false, false},
  };
  for (const expect &e : boxes) {
    SCOPED_TRACE(e.value);
    face *fc = derived(e.attr, e.value);
    ASSERT_TRUE(fc);
    EXPECT_EQ(fc->box, e.box);
    EXPECT_EQ(fc->box_vertical_width, e.vwidth);
    EXPECT_EQ(fc->box_horizontal_width, e.hwidth);
    EXPECT_EQ(fc->box_color, e.box_color);
    EXPECT_EQ(fc->box_defaulted, e.box_defaulted);
    EXPECT_EQ(fc->box_color_for_shadows, e.shadows);
  }

  // A colour the display does not know falls back on the foreground pixel, black, and is marked
  // defaulted. With t, or with no colour named, the pixel stays 0 and the mark alone says to use
  // the foreground.
  struct underline {
    const char *value;
    unsigned style;
    uint64_t color;
    bool defaulted, at_descent;
    int above;
  } underlines[] = {
      {"t", FACE_UNDERLINE_SINGLE, 0, true, false, 0},
      {"\"red\"", FACE_UNDERLINE_SINGLE, red, false, false, 0},
      {"\"nosuch\"", FACE_UNDERLINE_SINGLE, black, true, false, 0},
      {"nil", FACE_NO_UNDERLINE, 0, false, false, 0},
      {"(:style wave :color \"blue\")", FACE_UNDERLINE_WAVE, blue, false, false, 0},
      {"(:color \"blue\" :color foreground-color :style dots)", FACE_UNDERLINE_DOTS, 0, true, false, 0},
      {"(:style double-line :position 2)", FACE_UNDERLINE_DOUBLE_LINE, 0, true, true, 2},
      {"(:style dashes :position t)", FACE_UNDERLINE_DASHES, 0, true, true, 0},
      {"(:style zigzag)", FACE_UNDERLINE_SINGLE, 0, true, false, 0},
  };
  // In a list a later entry overrides an earlier one, so foreground-color undoes the blue before
  // it. A number as position puts the line that far above the descent, t puts it at the descent
  // with 0, and an unknown style becomes a single line.
  for (const underline &u : underlines) {
    SCOPED_TRACE(u.value);
    face *fc = derived(":underline", u.value);
    ASSERT_TRUE(fc);
    EXPECT_EQ(fc->underline, u.style);
    EXPECT_EQ(fc->underline_color, u.color);
    EXPECT_EQ(fc->underline_defaulted, u.defaulted);
    EXPECT_EQ(fc->underline_at_descent_line, u.at_descent);
    EXPECT_EQ(fc->underline_above_descent, u.above);
  }

  // Overline and strike-through: a colour, or t for the foreground.
  for (bool over : {true, false}) {
    const char *attr = over ? ":overline" : ":strike-through";
    face *coloured = derived(attr, "\"red\"");
    face *plain = derived(attr, "t");
    ASSERT_TRUE(coloured && plain);
    EXPECT_EQ(over ? coloured->overline : coloured->strike_through, true);
    EXPECT_EQ(over ? coloured->overline_color : coloured->strike_through_color, red);
    EXPECT_FALSE(over ? coloured->overline_defaulted : coloured->strike_through_defaulted);
    // Unlike an underline of t, which keeps 0, these lines store the foreground's pixel as well as
    // the mark.
    EXPECT_EQ(over ? plain->overline_color : plain->strike_through_color, black);
    EXPECT_TRUE(over ? plain->overline_defaulted : plain->strike_through_defaulted);
  }

  // Colours the display lacks give the frame's own, marked defaulted.
  f->foreground_pixel = pixel_of("yellow");
  // Both frame pixels are set to colours other than the default face's black and white, so the
  // results can only have come from the frame.
  f->background_pixel = pixel_of("gray5");
  face *fg = derived(":foreground", "\"nosuch\"");
  EXPECT_EQ(fg->foreground, pixel_of("yellow"));
  EXPECT_TRUE(fg->foreground_defaulted);
  face *bg = derived(":background", "\"nosuch\"");
  EXPECT_EQ(bg->background, pixel_of("gray5"));
  EXPECT_TRUE(bg->background_defaulted);
  // The mark belongs to one colour at a time: a missing background says nothing about the
  // foreground.
  EXPECT_FALSE(bg->foreground_defaulted);
}

TEST_F(GuiFaces, DistantForegroundBelowTheThreshold) {
  add_test_entity(backend, "mono", 0);
  give_default_face();
  init_frame_faces(f);
  face *dflt = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  // In the last case black on gray5 is inverted to gray5 on black. The two are too near, and since
  // the colours are swapped it is the background that takes the distant red.
  const struct {
    const char *fg, *bg;
    bool inverse;
    uint64_t want_fg, want_bg;
  } cases[] = {
      {"gray5", "black", false, pixel_of("red"), pixel_of("black")},  // too near: the distant one
      {"white", "black", false, pixel_of("white"), pixel_of("black")},  // far apart: kept
      {"black", "gray5", true, pixel_of("gray5"), pixel_of("red")},  // swapped, then the background replaced
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fg);
    // Started over from the default each time, so no attribute of the previous case is carried
    // along.
    std::memcpy(scratch_attrs, dflt->lface, sizeof scratch_attrs);
    scratch_attrs[LFACE_FOREGROUND_INDEX] = build_string(c.fg);
    scratch_attrs[LFACE_BACKGROUND_INDEX] = build_string(c.bg);
    scratch_attrs[LFACE_INVERSE_INDEX] = c.inverse ? Qt : Qnil;
    scratch_attrs[LFACE_DISTANT_FOREGROUND_INDEX] = build_string("red");
    face *fc = FACE_FROM_ID_OR_NULL(f, lookup_face(f, scratch_attrs));
    EXPECT_EQ(fc->foreground, c.want_fg);
    EXPECT_EQ(fc->background, c.want_bg);
  }
  // With the threshold at 0 nothing is near enough.
  intmax_t saved = face_near_same_color_threshold;
  face_near_same_color_threshold = 0;
  // The copy must be made before the faces are freed below, since dflt points into the cache.
  std::memcpy(scratch_attrs, dflt->lface, sizeof scratch_attrs);
  scratch_attrs[LFACE_FOREGROUND_INDEX] = build_string("gray5");
  scratch_attrs[LFACE_BACKGROUND_INDEX] = build_string("black");
  scratch_attrs[LFACE_DISTANT_FOREGROUND_INDEX] = build_string("red");
  // The threshold is not among a face's attributes. Without emptying the cache the lookup would
  // find the red face realized for the first case above.
  free_realized_faces(f->face_cache_);
  init_frame_faces(f);
  EXPECT_EQ(FACE_FROM_ID_OR_NULL(f, lookup_face(f, scratch_attrs))->foreground, pixel_of("gray5"));
  // The threshold is a global that later tests also read.
  face_near_same_color_threshold = saved;
}

TEST_F(GuiFaces, FontAttributeOpensTheFontOnTheFrame) {
  add_test_entity(backend, "mono", 0);
  add_test_entity(backend, "serif", 0);
  give_default_face();
  init_frame_faces(f);
  // Setting the font by name opens it and spreads its properties over the face: 15 points become a
  // height of 150, and the family is filled in too.
  Finternal_set_lisp_face_attribute(intern("bold"), intern(":font"), build_string("serif-15"), frame_lisp);
  lisp_object lface = Finternal_lisp_face_p(intern("bold"), frame_lisp);
  ASSERT_TRUE(VECTORP(lface));
  EXPECT_TRUE(FONT_OBJECT_P(AREF(lface, LFACE_FONT_INDEX)));
  EXPECT_EQ(repr(AREF(lface, LFACE_FAMILY_INDEX)), "\"serif\"");
  EXPECT_EQ(repr(AREF(lface, LFACE_HEIGHT_INDEX)), "150");
  EXPECT_TRUE(f->face_change);
  // No font of that family was added, so nothing can be opened and the setter signals.
  EXPECT_TRUE(signals_matching(
      [&] { Finternal_set_lisp_face_attribute(intern("bold"), intern(":font"), build_string("nosuch-9"), frame_lisp); },
      "Font not available"));
}

TEST_F(GuiFaces, DefaultFaceFontBecomesTheFramesFont) {
  add_test_entity(backend, "mono", 0);
  add_test_entity(backend, "serif", 0);
  give_default_face();
  init_frame_faces(f);
  lisp_object font_parameter = intern("font-parameter");
  // An old value is planted so that its removal can be seen; the flag after it is set by hand for
  // the same reason.
  store_frame_param(f, font_parameter, build_string("old"));
  f->default_face_done_p = true;
  set_default(":foundry", build_string("test"));  // the fonts here name none
  EXPECT_TRUE(NILP(get_frame_param(f, Qfont))) << "only a fully specified default face gives the frame its font";
  set_default(":font", build_string("serif-15"));
  lisp_object font = get_frame_param(f, Qfont);
  ASSERT_TRUE(FONT_OBJECT_P(font));
  EXPECT_EQ(repr(AREF(font, FONT_FAMILY_INDEX)), "serif");
  EXPECT_TRUE(NILP(get_frame_param(f, font_parameter))) << "a face's font is no font parameter";
  EXPECT_FALSE(f->default_face_done_p);

  // A font given for new frames becomes the frame's too, by name.
  lisp_object named = font_open_by_name(f, build_string("mono-15"));
  // The font object is given a name found nowhere else. Seeing it as the frame's parameter below
  // shows that this time the name was stored, a string, and not the font object as before.
  ASET(named, FONT_NAME_INDEX, build_string("mono-named"));
  // This is the definition used for new frames itself and not a copy, so the changes below reach
  // later tests unless they are undone at the end.
  lisp_object defaults = lface_from_face_name(nullptr, Qdefault, true);
  lisp_object saved_family = AREF(defaults, LFACE_FAMILY_INDEX), saved_font = AREF(defaults, LFACE_FONT_INDEX);
  ASET(defaults, LFACE_FAMILY_INDEX, build_string("mono"));
  ASET(defaults, LFACE_FONT_INDEX, Qunspecified);
  // The frame's font is cleared along with the one for new frames, so that the family merged in
  // decides which font is opened.
  set_default(":font", Qunspecified);
  Finternal_merge_in_global_face(Qdefault, frame_lisp);
  EXPECT_EQ(repr(get_frame_param(f, Qfont)), "\"mono-named\"");
  EXPECT_TRUE(NILP(get_frame_param(f, font_parameter)));
  ASET(defaults, LFACE_FAMILY_INDEX, saved_family);
  ASET(defaults, LFACE_FONT_INDEX, saved_font);
}

TEST_F(GuiFaces, SmallerFace) {
  // A scalable font shrinks a pixel a step; a font of one size stops the
  // search after ten points.
  for (int size : {0, 12}) {
    SCOPED_TRACE(size);
    const char *family = size ? "fixed" : "scalable";
    add_test_entity(backend, family, size);
    if (f->face_cache_) free_frame_faces(f);
    give_default_face(true, family);
    init_frame_faces(f);
    // Two steps down from 12 points should give 10 where the font scales.
    int id = smaller_face(f, DEFAULT_FACE_ID, 2);
    face *fc = FACE_FROM_ID_OR_NULL(f, id);
    ASSERT_TRUE(fc);
    if (size == 0) {
      ASSERT_TRUE(fc->font);
      EXPECT_EQ(fc->font->height, 10);
      // A negative count asks for a larger face: one step up from 12 is 13.
      face *bigger = FACE_FROM_ID_OR_NULL(f, smaller_face(f, DEFAULT_FACE_ID, -1));
      ASSERT_TRUE(bigger && bigger->font);
      EXPECT_EQ(bigger->font->height, 13);
    } else {
      // No smaller font turns up, so the height goes down by 10 tenths ten times, from 120 to 20,
      // before the search ends.
      EXPECT_EQ(XFIXNUM(fc->lface[LFACE_HEIGHT_INDEX]), 20);
    }
    EXPECT_EQ(smaller_face(f, DEFAULT_FACE_ID, 0), DEFAULT_FACE_ID);
  }
  face *sized = FACE_FROM_ID_OR_NULL(f, face_with_height(f, DEFAULT_FACE_ID, 90));
  // The height is checked in the attributes and not on the font, because the family left by the
  // loop comes in one size and has no 9-point font.
  EXPECT_EQ(XFIXNUM(sized->lface[LFACE_HEIGHT_INDEX]), 90);
  EXPECT_EQ(face_with_height(f, DEFAULT_FACE_ID, 0), DEFAULT_FACE_ID);
}

TEST_F(GuiFaces, UnrealizableDefaultFaceSignalsOrIsLogged) {
  add_test_entity(backend, "mono", 0);
  // No colour parameters: the frame cannot get its faces.
  give_default_face(false);
  // The frame has a font to use but no colours, and the signal must leave no half-made default
  // face behind.
  EXPECT_TRUE(signals_matching([&] { init_frame_faces(f); }, "Cannot realize default face"));
  EXPECT_FALSE(FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID));

  // Once realized, a default face asking for a font nobody has: Lisp sees the
  // error, redisplay only logs it; the old basic faces stay either way.
  give_default_face();
  init_frame_faces(f);
  face *dflt = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  face *mode_line = FACE_FROM_ID_OR_NULL(f, 1);
  ASSERT_TRUE(dflt && dflt->font);
  lisp_object lface = Finternal_lisp_face_p(Qdefault, frame_lisp);
  // The definition is changed in place. A new height with no font set means that the next
  // realization must open another font, which open_fails then prevents.
  ASET(lface, LFACE_HEIGHT_INDEX, make_fixnum(200));
  ASET(lface, LFACE_FONT_INDEX, Qunspecified);
  backend->open_fails = true;
  EXPECT_TRUE(signals_matching([&] { recompute_basic_faces(f); }, "Cannot realize default face"));
  // The old pointers must still be in place: a failed realization may not remove a basic face
  // before its replacement exists.
  EXPECT_EQ(FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID), dflt);
  EXPECT_EQ(FACE_FROM_ID_OR_NULL(f, 1), mode_line);

  lisp_object messages = Fget_buffer_create(build_string("*Messages*"), Qnil);
  Fset_buffer(messages);
  // Emptied first, so that the text found below was logged by the next call and not by an earlier
  // one.
  Ferase_buffer();
  // With true as second argument the failure is swallowed, so error_from has nothing to catch and
  // returns nil.
  EXPECT_TRUE(NILP(error_from([&] { recompute_basic_faces(f, true); })));
  EXPECT_EQ(FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID), dflt);
  // Fbuffer_string reads the current buffer, so the log is made current again after the call.
  Fset_buffer(messages);
  EXPECT_NE(repr(Fbuffer_string()).find("Cannot realize default face"), std::string::npos);
}

}  // namespace
