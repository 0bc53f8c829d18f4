// display-supports-face-attributes-p on text terminals of the fixture types,
// each opened through the text-terminal driver: one with every attribute
// and 256 colours, one with eight colours, one with no text attributes.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"
#include "tty_frames.h"
#include "xfaces.h"

namespace {

lisp_object read(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }

class DisplaySupports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    load_shipped_lisp({"macroexp", "base", "windows", "faces", "tty"});
  }
  void SetUp() override {
    saved_noninteractive = noninteractive;
    saved_initialized = initialized;
    saved_alist = Vtty_defined_color_alist;
    noninteractive = false;  // batch mode answers nil to everything
    initialized = true;
    full = ttys.open("tmux-256color", 80, 24);
    eight = ttys.open("tmux-8color", 80, 24);
    plain = ttys.open("tmux-plain", 80, 24);
    ASSERT_TRUE(full && eight && plain);
    // Colours are set up: an unknown one is refused, not let through.
    Vtty_defined_color_alist = call1(intern("tty-color-alist"), make_lisp_frame(full));
  }
  void TearDown() override {
    noninteractive = saved_noninteractive;
    initialized = saved_initialized;
    Vtty_defined_color_alist = saved_alist;
  }
  static bool supports(frame *f, const char *attributes) {
    return !NILP(Fdisplay_supports_face_attributes_p(read(attributes), make_lisp_frame(f)));
  }
  // Set the default face of F to the attributes ATTRS (a plist) and realize it again.
  static void set_default(frame *f, const char *attrs) {
    lisp_object plist = read(attrs);
    for (; CONSP(plist) && CONSP(XCDR(plist)); plist = XCDR(XCDR(plist)))
      Finternal_set_lisp_face_attribute(Qdefault, XCAR(plist), XCAR(XCDR(plist)), make_lisp_frame(f));
    free_realized_faces(f->face_cache_);
    ASSERT_TRUE(realize_basic_faces(f));
  }

  tty_frames ttys;
  frame *full = nullptr, *eight = nullptr, *plain = nullptr;
  bool saved_noninteractive = false, saved_initialized = false;
  lisp_object saved_alist = Qnil;
};

TEST_F(DisplaySupports, TextTerminalAttributes) {
  struct row {
    const char *attrs;
    bool on_full, on_plain;
  } rows[] = {
      {"(:weight bold)", true, false},
      {"(:weight normal)", false, false},  // numeric 80: dim, and the default is below 100 too
      {"(:weight medium)", true, true},    // exactly 100 against a default of 80
      {"(:weight light)", false, false},
      {"(:slant italic)", true, false},
      {"(:slant normal)", false, false},
      {"(:underline t)", true, false},
      {"(:underline \"red\")", true, false},
      {"(:underline (:style wave))", true, false},
      {"(:underline (:style zigzag))", false, false},
      {"(:underline nil)", false, false},  // the default's
      {"(:inverse-video t)", true, false},
      {"(:inverse-video nil)", false, false},
      {"(:strike-through t)", true, false},
      {"(:family \"Anything\")", false, false},
      {"(:foundry \"misc\")", false, false},
      {"(:height 120)", false, false},
      {"(:width condensed)", false, false},
      {"(:overline t)", false, false},
      {"(:box t)", false, false},
      {"(:stipple \"gray3\")", false, false},
      {"()", true, true},
      {"(:weight bold :slant italic)", true, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.attrs);
    EXPECT_EQ(supports(full, r.attrs), r.on_full);
    EXPECT_EQ(supports(plain, r.attrs), r.on_plain);
  }
}

TEST_F(DisplaySupports, TheDefaultFaceDecides) {
  set_default(full, "(:weight bold :slant italic :inverse-video t)");
  struct row {
    const char *attrs;
    bool want;
  } rows[] = {
      {"(:weight bold)", false},         // the default is heavy already
      {"(:weight normal)", true},        // lighter than the default: dim
      {"(:weight ultra-bold)", false},
      {"(:slant italic)", false},        // the default's own slant
      {"(:slant oblique)", true},
      {"(:inverse-video t)", false},
      {"(:inverse-video nil)", true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.attrs);
    EXPECT_EQ(supports(full, r.attrs), r.want);
  }
}

TEST_F(DisplaySupports, TextTerminalColours) {
  struct row {
    const char *attrs;
    bool on_full, on_eight;
  } rows[] = {
      {"(:foreground \"red\")", true, true},
      {"(:background \"blue\")", true, true},
      // Far from each of the eight colours; 256 colours come close enough.
      {"(:foreground \"#808000\")", true, false},
      {"(:foreground \"#ff8700\")", true, false},
      {"(:foreground \"no-such-colour\")", false, false},
      {"(:foreground \"red\" :background \"blue\")", true, true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.attrs);
    EXPECT_EQ(supports(full, r.attrs), r.on_full);
    EXPECT_EQ(supports(eight, r.attrs), r.on_eight);
  }
  // The default's own colour is nothing new.
  set_default(eight, "(:foreground \"red\")");
  EXPECT_FALSE(supports(eight, "(:foreground \"red\")"));
  EXPECT_TRUE(supports(eight, "(:foreground \"green\")"));
}

TEST_F(DisplaySupports, BatchModeAndBadDisplays) {
  noninteractive = true;
  EXPECT_FALSE(supports(full, "(:weight bold)"));
  noninteractive = false;
  EXPECT_TRUE(supports(full, "(:weight bold)"));
  lisp_object err = error_from([] { Fdisplay_supports_face_attributes_p(read("(:weight bold)"), build_string("no:display")); });
  EXPECT_EQ(repr(err), "(wrong-type-argument frame-live-p \"no:display\")");
}

}  // namespace
