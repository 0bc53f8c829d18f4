// The basic faces of a text-terminal frame and the face ids of named,
// derived and merged faces and of buffer and string positions, read back
// through the realized faces' attribute arrays.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "face.h"
#include "font.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "terminal.h"
#include "window.h"
#include "xfaces.h"

namespace {

// Each test gets a fresh live text frame on a shared colour terminal, and the global Lisp state it
// touches is put back afterwards. SetUp realizes no faces: a test calls init_frame_faces itself,
// so a test can also start from a null face cache. The helpers define faces through evaluated
// Lisp, put text in the frame's window and read results from the realized attribute array, so a
// check compares what was realized and not what was asked for.
class BasicFaces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    load_shipped_lisp({"base", "faces", "tty"});
    load_window_lisp();
  }
  void SetUp() override {
    // Saved before live_frame runs, so that TearDown puts back the list as it stood before this
    // test's frame.
    saved_frames = Vframe_list;
    saved_alist = Vtty_defined_color_alist;
    saved_remap = Vface_remapping_alist;
    saved_buffer = Fcurrent_buffer();
    // The terminal is static: the first test makes it and later ones reuse it, while the frame is
    // new each time.
    if (!tty) {
      tty = colour_test_terminal("xb-tty");
    }
    frame_obj = live_frame(true, tty);
    f = XFRAME(frame_obj);
    f->foreground_pixel = FACE_TTY_DEFAULT_FG_COLOR;
    f->background_pixel = FACE_TTY_DEFAULT_BG_COLOR;
    // The colour table is a global computed for one frame, so it can be set only once frame_obj
    // exists.
    Vtty_defined_color_alist = call1(intern("tty-color-alist"), frame_obj);
  }
  void TearDown() override {
    // The cache's consistency is checked after each test, and this must come before the faces are
    // freed. A test that gave F no faces leaves the pointer null and skips the check.
    if (f->face_cache_) {
      EXPECT_EQ(face_cache_fault(f->face_cache_), nullptr);
    }
    free_frame_faces(f);
    Vface_remapping_alist = saved_remap;
    Fset_buffer(saved_buffer);
    Vtty_defined_color_alist = saved_alist;
    Vframe_list = saved_frames;
  }

  static lisp_object read(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }
  static lisp_object eval(const char *text) { return Feval(read(text), Qt); }
  // An id without a realized face yields the symbol no-face, so a wrong id shows up as a failed
  // comparison with a readable value and not as a null dereference.
  lisp_object attr(int id, int slot) {
    const lisp_object *a = realized_face_attributes(f, id);
    return a ? a[slot] : intern("no-face");
  }
  // Define face NAME for new frames and on F with the attributes of PLIST.
  void defface(const char *name, const char *plist) {
    // A frame has no readable text form, so it reaches the evaluated program through a global
    // variable.
    Fset(intern("xb-frame"), frame_obj);
    // The first call makes the face for new frames and the second makes it on F. The loop then
    // takes the list two elements at a time, so (:foreground "red" :background "blue") is two
    // passes, and sets each attribute on F alone.
    eval((std::string("(let ((p '") + plist + ")) (internal-make-lisp-face '" + name + ") (internal-make-lisp-face '" +
          name + " xb-frame) (while p (internal-set-lisp-face-attribute '" + name +
          " (car p) (car (cdr p)) xb-frame) (setq p (cdr (cdr p)))))")
             .c_str());
  }
  std::string fg(int id) { return repr(attr(id, LFACE_FOREGROUND_INDEX)); }
  // A buffer of TEXT shown in F's window, made current.
  window *show(const char *text) {
    // The buffer is found again by name in later tests, so text and overlays left by an earlier
    // one have to be removed here.
    lisp_object buf = Fget_buffer_create(build_string("*xb*"), Qnil);
    Fset_buffer(buf);
    Ferase_buffer();
    // Erasing the text does not delete overlays; it leaves them empty at the start of the buffer,
    // where they would stretch or add changes in the next test.
    eval("(mapc #'delete-overlay (overlays-in (point-min) (point-max)))");
    lisp_object str = build_string(text);
    Finsert(1, &str);
    lisp_object win = f->root_window;
    // Position lookups take the window, so the buffer must be shown there as well as being
    // current.
    Fset_window_buffer(win, buf, Qnil);
    return XWINDOW(win);
  }

  static terminal *tty;
  lisp_object saved_frames, saved_alist, saved_remap, saved_buffer, frame_obj;
  frame *f;
};
terminal *BasicFaces::tty;

TEST_F(BasicFaces, ATextFrameGetsNineteenFacesAndAFullySpecifiedDefault) {
  init_frame_faces(f);
  ASSERT_NE(f->face_cache_, nullptr);
  // A count equal to the sentinel means that the basic faces fill the ids from 0 up and that
  // nothing else was realized along the way.
  EXPECT_EQ(f->face_cache_->by_id_used, BASIC_FACE_ID_SENTINEL);
  for (int id = 0; id < BASIC_FACE_ID_SENTINEL; id++) {
    ASSERT_NE(FACE_FROM_ID_OR_NULL(f, id), nullptr) << id;
    for (int slot = 1; slot < LFACE_VECTOR_SIZE; slot++)
      // A font, a parent or a distant foreground may stay open.
      if (slot != LFACE_FONT_INDEX && slot != LFACE_INHERIT_INDEX && slot != LFACE_DISTANT_FOREGROUND_INDEX) {
        EXPECT_FALSE(EQ(attr(id, slot), Qunspecified)) << "face " << id << " slot " << slot;
      }
  }
  EXPECT_EQ(repr(attr(0, LFACE_FAMILY_INDEX)), "\"default\"");
  EXPECT_TRUE(EQ(attr(0, LFACE_FAMILY_INDEX), attr(0, LFACE_FOUNDRY_INDEX))) << "one string for both";
  EXPECT_EQ(repr(attr(0, LFACE_HEIGHT_INDEX)), "1");
  EXPECT_EQ(fg(0), "\"unspecified-fg\"");
  EXPECT_EQ(repr(attr(0, LFACE_BACKGROUND_INDEX)), "\"unspecified-bg\"");
  EXPECT_EQ(FACE_FROM_ID_OR_NULL(f, 0)->foreground, FACE_TTY_DEFAULT_FG_COLOR);
  EXPECT_FALSE(f->face_cache_->menu_face_changed) << "the menu flag is consumed";
}

TEST_F(BasicFaces, TheDefaultTakesTheFramesColourParametersAndFollowsTheirChanges) {
  // Stored before the faces exist, so the first realization has to pick the colour up from the
  // frame parameter.
  store_frame_param(f, Qforeground_color, build_string("red"));
  init_frame_faces(f);
  EXPECT_EQ(fg(0), "\"red\"");
  // The pixel is kept as well as the name, to show below that the new colour was really looked up
  // and not just renamed.
  uint64_t red = FACE_FROM_ID_OR_NULL(f, 0)->foreground;
  Fmodify_frame_parameters(frame_obj, list1(Fcons(Qforeground_color, build_string("blue"))));
  EXPECT_EQ(fg(0), "\"blue\"");
  EXPECT_NE(FACE_FROM_ID_OR_NULL(f, 0)->foreground, red);
  Fmodify_frame_parameters(frame_obj, list1(Fcons(Qbackground_color, build_string("green"))));
  EXPECT_EQ(repr(attr(0, LFACE_BACKGROUND_INDEX)), "\"green\"");
  EXPECT_EQ(repr(attr(FRINGE_FACE_ID, LFACE_BACKGROUND_INDEX)), "\"green\"") << "basic faces realized again";
  // Faces realized again go back under their old ids. Had they been appended, the count would have
  // grown past the sentinel.
  EXPECT_EQ(f->face_cache_->by_id_used, BASIC_FACE_ID_SENTINEL);
}

TEST_F(BasicFaces, RemappingMovesLookupsButNotTheBasicFaceItself) {
  init_frame_faces(f);
  defface("xb-remap", "(:foreground \"yellow\")");
  // The attribute object itself is kept, so the EQ below shows that the basic face was left alone
  // and not realized again with an equal colour.
  lisp_object before = attr(MODE_LINE_ACTIVE_FACE_ID, LFACE_FOREGROUND_INDEX);
  Vface_remapping_alist = read("((mode-line-active . xb-remap))");
  // The lookup follows the remapping and realizes the result as a separate face, which is why the
  // id differs from the one passed in.
  int id = lookup_basic_face(nullptr, f, MODE_LINE_ACTIVE_FACE_ID);
  EXPECT_NE(id, MODE_LINE_ACTIVE_FACE_ID);
  EXPECT_EQ(fg(id), "\"yellow\"");
  EXPECT_TRUE(EQ(attr(MODE_LINE_ACTIVE_FACE_ID, LFACE_FOREGROUND_INDEX), before));
  EXPECT_EQ(lookup_basic_face(nullptr, f, FRINGE_FACE_ID), FRINGE_FACE_ID) << "no entry, no remapping";
}

TEST_F(BasicFaces, RecomputingWithoutACacheDoesNothingAndWithOneKeepsIds) {
  recompute_basic_faces(f);
  EXPECT_EQ(f->face_cache_, nullptr);
  init_frame_faces(f);
  // Cleared by hand so that the next check sees what recompute_basic_faces does and nothing left
  // over from the first realization.
  f->face_change = false;
  recompute_basic_faces(f);
  EXPECT_FALSE(f->face_change) << "only basic faces were cached";
  defface("xb-other", "(:foreground \"red\")");
  // This lookup does more than check the id: it realizes a face beyond the basic ones, which is
  // the condition the next recomputation reacts to.
  ASSERT_GE(lookup_named_face(nullptr, f, intern("xb-other"), false), BASIC_FACE_ID_SENTINEL);
  recompute_basic_faces(f);
  EXPECT_TRUE(f->face_change) << "non-basic faces must follow";
  f->face_change = false;
}

TEST_F(BasicFaces, NamedAndDerivedFacesWithResetsAndUnknownNames) {
  init_frame_faces(f);
  defface("xb-red", "(:foreground \"red\" :background \"blue\")");
  defface("xb-reset", "(:foreground reset :underline t)");
  int red = lookup_named_face(nullptr, f, intern("xb-red"), false);
  EXPECT_EQ(fg(red), "\"red\"");
  // The same face is used on two bases, here the default and below xb-red, because a reset
  // foreground depends on what the face is merged into.
  int reset = lookup_named_face(nullptr, f, intern("xb-reset"), false);
  EXPECT_EQ(fg(reset), "\"unspecified-fg\"") << "reset takes the default's value";
  // Merging xb-reset into xb-red gives red from the base through reset, blue from the base because
  // xb-reset names no background, and the underline from xb-reset itself.
  int derived = lookup_derived_face(nullptr, f, intern("xb-reset"), red, false);
  EXPECT_EQ(fg(derived), "\"red\"") << "reset takes the base's value";
  EXPECT_EQ(repr(attr(derived, LFACE_BACKGROUND_INDEX)), "\"blue\"");
  EXPECT_EQ(repr(attr(derived, LFACE_UNDERLINE_INDEX)), "t");
  // The last argument chooses how an unknown name is reported: false returns -1, true signals an
  // error.
  EXPECT_EQ(lookup_named_face(nullptr, f, intern("xb-no-such-face"), false), -1);
  EXPECT_EQ(lookup_derived_face(nullptr, f, intern("xb-no-such-face"), red, false), -1);
  lisp_object err = error_from([&] { lookup_named_face(nullptr, f, intern("xb-no-such-face"), true); });
  EXPECT_NE(repr(err).find("Invalid face"), std::string::npos) << repr(err);
}

TEST_F(BasicFaces, MergeFacesByLispIdByNameAndByRealizedId) {
  init_frame_faces(f);
  window *w = show("x");
  defface("xb-green", "(:foreground \"green\")");
  // The table entry for a face begins with its Lisp face id, a number separate from the ids of
  // realized faces.
  lisp_object lid = Fcar(Fgethash(intern("xb-green"), Vface_new_frame_defaults, Qnil));
  // The second argument decides how the third is read: t makes it a Lisp face id, a symbol names
  // the face directly, and nil makes it a realized face id. A face that cannot be found leaves the
  // base id as the result.
  int by_t = merge_faces(w, Qt, int(XFIXNUM(lid)), DEFAULT_FACE_ID);
  EXPECT_EQ(fg(by_t), "\"green\"");
  EXPECT_EQ(merge_faces(w, Qt, 1000000, DEFAULT_FACE_ID), DEFAULT_FACE_ID) << "no face has that id";
  // The same attributes on the same base are found in the cache, so the id is the one from the
  // lookup by Lisp id and no new face is made.
  EXPECT_EQ(merge_faces(w, intern("xb-green"), 0, DEFAULT_FACE_ID), by_t);
  EXPECT_EQ(merge_faces(w, intern("xb-no-such-face"), 0, FRINGE_FACE_ID), FRINGE_FACE_ID);
  EXPECT_EQ(merge_faces(w, Qnil, by_t, DEFAULT_FACE_ID), by_t);
  EXPECT_EQ(merge_faces(w, Qnil, 5000, FRINGE_FACE_ID), FRINGE_FACE_ID) << "not a realized face";
  EXPECT_EQ(merge_faces(w, Qnil, 0, 5000), 5000) << "an unrealized base comes back";
  EXPECT_EQ(spec_glyph_lookup_face(w, int(XFIXNUM(lid))), by_t);
}

TEST_F(BasicFaces, CharacterFacesInMultibyteAndUnibyteBuffers) {
  init_frame_faces(f);
  show("abc");
  for (const char *multibyte : {"t", "nil"}) {
    eval((std::string("(set-buffer-multibyte ") + multibyte + ")").c_str());
    // Without a face property the default id comes back, for a non-ASCII character in either kind
    // of buffer.
    EXPECT_EQ(compute_char_face(f, 0x3b1, Qnil), DEFAULT_FACE_ID) << multibyte;
    int id = compute_char_face(f, 'a', read("(:foreground \"red\")"));
    EXPECT_EQ(fg(id), "\"red\"") << multibyte;
  }
}

TEST_F(BasicFaces, BufferPositionsMergeOverlaysByPriorityAndStopAtTheNearestChange) {
  init_frame_faces(f);
  window *w = show("0123456789012345678901234567890");
  // Property over 2..20 (:underline t :foreground white); overlays 4..12 and 6..15.
  eval("(put-text-property 3 21 'face '(:underline t :foreground \"white\"))");
  // This overlay has no priority, so both overlays with a priority win over it where they overlap.
  // At 8 the colours on offer are white, red, green and blue, and blue wins with priority 10.
  eval("(overlay-put (make-overlay 5 13) 'face '(:foreground \"red\"))");
  eval("(let ((o (make-overlay 7 16))) (overlay-put o 'face '(:foreground \"blue\")) (overlay-put o 'priority 10))");
  eval("(let ((o (make-overlay 7 16))) (overlay-put o 'face '(:foreground \"green\")) (overlay-put o 'priority 1))");
  // The end is the nearest change of any source, even a hidden one: at 8 it is 13, where the red
  // overlay ends beneath the blue one. The text has 31 characters, so at 25 the end is 32, the end
  // of the buffer, and not the limit of 100.
  struct {
    intptr_t pos;
    const char *fg;
    intptr_t end;
  } cases[] = {
      {1, "\"unspecified-fg\"", 3}, {3, "\"white\"", 5}, {5, "\"red\"", 7}, {8, "\"blue\"", 13},
      {14, "\"blue\"", 16},         {17, "\"white\"", 21}, {25, "\"unspecified-fg\"", 32},
  };
  for (auto &c : cases) {
    intptr_t end = -1;
    int id = face_at_buffer_position(w, c.pos, &end, 100, false, -1, 0);
    EXPECT_EQ(fg(id), c.fg) << "at " << c.pos;
    EXPECT_EQ(end, c.end) << "at " << c.pos;
  }
  intptr_t end;
  EXPECT_EQ(face_at_buffer_position(w, 1, &end, 2, false, -1, 0), DEFAULT_FACE_ID);
  EXPECT_EQ(end, 2) << "the limit cuts the property search off";
  int underlined = face_at_buffer_position(w, 8, &end, 100, false, -1, 0);
  EXPECT_EQ(repr(attr(underlined, LFACE_UNDERLINE_INDEX)), "t") << "the property stays under the overlays";

  // Freed faces are realized again by the next lookup.
  free_realized_faces(f->face_cache_);
  int again = face_at_buffer_position(w, 8, &end, 100, false, -1, 0);
  EXPECT_EQ(fg(again), "\"blue\"");
  // The lookup brought the basic faces back too, not just the merged face it was asked for.
  EXPECT_NE(FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID), nullptr);
}

TEST_F(BasicFaces, APositionOnAFrameWithoutFacesGivesItTheBasicFaces) {
  window *w = show("abc");
  // No init_frame_faces here: the position lookup itself has to notice the null cache and realize
  // the basic faces first.
  ASSERT_EQ(f->face_cache_, nullptr);
  intptr_t end;
  EXPECT_EQ(face_at_buffer_position(w, 1, &end, 10, false, -1, 0), DEFAULT_FACE_ID);
  ASSERT_NE(f->face_cache_, nullptr);
  EXPECT_EQ(f->face_cache_->by_id_used, BASIC_FACE_ID_SENTINEL);
}

TEST_F(BasicFaces, AMouseFaceOverlayReplacesThePropertysMouseFace) {
  init_frame_faces(f);
  window *w = show("0123456789");
  eval("(put-text-property 1 10 'mouse-face '(:underline t :foreground \"white\"))");
  eval("(overlay-put (make-overlay 3 6) 'mouse-face '(:foreground \"red\"))");
  eval("(overlay-put (make-overlay 3 8) 'face '(:foreground \"blue\"))");
  intptr_t end;
  // With the mouse flag set, mouse-face is read in place of face. At 4 the red overlay ends at 6,
  // before the blue one at 8 and the property at 10, so 6 is the end.
  int id = face_at_buffer_position(w, 4, &end, 100, true, -1, 0);
  EXPECT_EQ(fg(id), "\"red\"");
  EXPECT_EQ(repr(attr(id, LFACE_UNDERLINE_INDEX)), "nil") << "the property's mouse face is dropped";
  EXPECT_EQ(end, 6);
  id = face_at_buffer_position(w, 7, &end, 100, true, -1, 0);
  EXPECT_EQ(fg(id), "\"white\"") << "a face overlay has no mouse face";
}

TEST_F(BasicFaces, OverlayStringsAndStringPositions) {
  init_frame_faces(f);
  window *w = show("0123456789");
  intptr_t end;
  // Ten characters without properties or overlays run to position 11, which is nearer than the
  // limit of 100.
  EXPECT_EQ(face_for_overlay_string(w, 2, &end, 100, false, Qnil, 0), 0);
  EXPECT_EQ(end, 11);
  eval("(put-text-property 4 6 'face '(:foreground \"red\"))");
  EXPECT_EQ(fg(face_for_overlay_string(w, 4, &end, 100, false, Qnil, 0)), "\"red\"");
  EXPECT_EQ(end, 6);

  // String positions count from 0, so the property covers indexes 2 and 3. The three lookups start
  // before it, on its first character and just after it.
  lisp_object s = read("#(\"abcdef\" 2 4 (face (:foreground \"green\")))");
  ptrdiff_t send;
  EXPECT_EQ(face_at_string_position(w, s, 0, 0, &send, FRINGE_FACE_ID, false, 0), FRINGE_FACE_ID);
  EXPECT_EQ(send, 2);
  // The base 5000 is no realized face, and the lookup must not use it as an index.
  int green = face_at_string_position(w, s, 2, 0, &send, 5000, false, 0);
  EXPECT_EQ(fg(green), "\"green\"") << "an invalid base falls back on the default";
  EXPECT_EQ(send, 4);
  face_at_string_position(w, s, 4, 0, &send, 0, false, 0);
  EXPECT_EQ(send, 6) << "no change before the end";
}


TEST_F(BasicFaces, FacesForFontsAreDerivedOnceAndChainedAfterTheAsciiFaces) {
  init_frame_faces(f);
  defface("xb-bold", "(:weight bold)");
  int bold = lookup_named_face(nullptr, f, intern("xb-bold"), false);
  face *base = FACE_FROM_ID_OR_NULL(f, bold);
  lisp_object light = font_make_object(0, Qnil, 12), heavy = font_make_object(0, Qnil, 12);
  // Only this font says what its weight is; the other keeps the slot as it was made.
  ASET(heavy, FONT_WEIGHT_INDEX, make_fixnum(200 << 8));
  // The base face asks for bold. A font with no stated weight is not bold enough and gets
  // overstrike, the heavy one needs none, and with no font at all there is nothing to make up for.
  struct {
    lisp_object font;
    bool overstrike;
  } cases[] = {{Qnil, false}, {light, true}, {heavy, false}};
  for (auto &c : cases) {
    int id = face_for_font(f, c.font, base);
    face *fc = FACE_FROM_ID_OR_NULL(f, id);
    ASSERT_NE(fc, nullptr);
    EXPECT_NE(id, bold);
    EXPECT_EQ(fc->ascii_face, base);
    EXPECT_TRUE(fc->colors_copied);
    EXPECT_EQ(fc->overstrike, c.overstrike) << repr(c.font);
    // Passing the derived face must lead back to its ASCII face. Otherwise each call could derive
    // a further face from the last one.
    EXPECT_EQ(face_for_font(f, c.font, fc), id) << "asked again, from the derived face itself";
    EXPECT_EQ(face_cache_fault(f->face_cache_), nullptr);
  }
  // A new ASCII face of the same bucket still goes before the derived ones.
  EXPECT_EQ(lookup_named_face(nullptr, f, intern("xb-bold"), false), bold);
}

TEST_F(BasicFaces, TextTerminalsKeepTheirFacesAtOtherSizes) {
  init_frame_faces(f);
  // Smaller, equal and larger are each tried: on a text terminal the same id comes back whatever
  // the step.
  for (int steps : {-3, 0, 2}) EXPECT_EQ(smaller_face(f, FRINGE_FACE_ID, steps), FRINGE_FACE_ID);
  for (int h : {0, 120}) EXPECT_EQ(face_with_height(f, FRINGE_FACE_ID, h), FRINGE_FACE_ID);
}

TEST_F(BasicFaces, MergingInTheGlobalDefaultRealizesTheDefaultFaceAgain) {
  init_frame_faces(f);
  eval("(internal-set-lisp-face-attribute 'default :underline t t)");
  // Read between the two calls: a change made for new frames must not reach this frame until it is
  // merged in.
  lisp_object before = attr(0, LFACE_UNDERLINE_INDEX);
  Finternal_merge_in_global_face(Qdefault, frame_obj);
  EXPECT_EQ(repr(before), "nil");
  EXPECT_EQ(repr(attr(0, LFACE_UNDERLINE_INDEX)), "t");
  // The default for new frames outlives the test and TearDown does not restore it, so the
  // underline is taken out here.
  eval("(internal-set-lisp-face-attribute 'default :underline 'unspecified t)");
}


TEST_F(BasicFaces, AnInitialFrameGetsItsBasicFacesWithoutAColourTable) {
  static terminal *initial = test_terminal(terminal_initial, "xb-initial");
  frame *fi = XFRAME(live_frame(true, initial));
  ASSERT_EQ(fi->output_method, output_initial);
  init_frame_faces(fi);
  EXPECT_EQ(fi->face_cache_->by_id_used, BASIC_FACE_ID_SENTINEL);
  const lisp_object *a = realized_face_attributes(fi, DEFAULT_FACE_ID);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(repr(a[LFACE_FOREGROUND_INDEX]), "\"unspecified-fg\"");
  EXPECT_EQ(repr(a[LFACE_BACKGROUND_INDEX]), "\"unspecified-bg\"");
  // TearDown looks after f alone, so this second frame's cache is checked and freed here.
  EXPECT_EQ(face_cache_fault(fi->face_cache_), nullptr);
  free_frame_faces(fi);
}

}  // namespace
