// The font-driver registry and the font caches, through scripted back ends
// on frames of the X output method: registration, switching drivers on and
// off with their cache counts, per-frame data, the dispatchers, listing with
// its cache and filters, the listing primitives, the font log and the
// sweep's closing of dead fonts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc.h"
#include "chartab.h"
#include "eval.h"
#include "face.h"
#include "fns.h"
#include "font.h"
#include "font_backend.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_test_util.h"
#include "lread.h"
#include "search.h"
#include "terminal.h"
#include "xterm-display.h"

namespace {

x_display_info x_display;
font_display_info &display = x_display.fonts;

class FontDriver : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    a = reset_test_font_backend(0, "xft");
    b = reset_test_font_backend(1, "x");
    term = font_test_terminal(&x_display, "test-x-display");
    saved_log = Vfont_log;
    saved_ignored = Vface_ignored_fonts;
    Vface_ignored_fonts = Qnil;
    query_all_font_backends = false;
  }
  void TearDown() override {
    for (frame *f : frames) {
      font_update_drivers(f, Qnil);
      free_font_driver_list(f);
    }
    Vfont_log = saved_log;
    Vface_ignored_fonts = saved_ignored;
    query_all_font_backends = false;
    Fput(a->driver.type, intern("font-driver-superseded-by"), Qnil);
    window_world_test::TearDown();
  }

  // A frame on the test display with BACKENDS registered in that order, all off.
  frame *frame_with(std::initializer_list<test_font_backend *> backends) {
    frame *f = font_test_frame(term);
    for (test_font_backend *x : backends) register_font_driver(&x->driver, f);
    frames.push_back(f);
    return f;
  }

  // The frame count of X's entry in the display's cache; -1 when it has none.
  static intptr_t count_of(test_font_backend *x) {
    for (lisp_object tail = XCDR(display.font_cache); CONSP(tail); tail = XCDR(tail))
      if (EQ(XCAR(XCAR(tail)), x->driver.type)) return XFIXNUM(XCAR(XCDR(XCAR(tail))));
    return -1;
  }

  static std::string order_of(frame *f) {
    std::string s;
    for (struct font_driver_list *l = f->font_driver_list; l; l = l->next)
      s += std::string(s.empty() ? "" : " ") + SSDATA(SYMBOL_NAME(l->driver->type)) + (l->on ? "+" : "-");
    return s;
  }

  test_font_backend *a, *b;
  terminal *term;
  std::vector<frame *> frames;
  lisp_object saved_log, saved_ignored;
};

lisp_object spec_of(const char *form) { return Feval(Fcar(Fread_from_string(build_string(form), Qnil, Qnil)), Qt); }

TEST_F(FontDriver, RegistrationRefusesDuplicatesAndDriversThatCannotDraw) {
  frame *f = frame_with({a});
  EXPECT_TRUE(signals_matching([&] { register_font_driver(&a->driver, f); }, "Duplicated font driver: xft"));
  test_font_backend *nodraw = reset_test_font_backend(2, "nodraw");
  nodraw->driver.draw = nullptr;
  EXPECT_TRUE(signals_matching([&] { register_font_driver(&nodraw->driver, f); },
                               "Unusable font driver for a frame: nodraw"));
  EXPECT_EQ(order_of(f), "xft-");
  // The global list takes a table without draw and counts it.
  // (A copy: the global list outlives the scripted tables.)
  static font_driver global_table = nodraw->driver;
  int before = num_font_drivers;
  register_font_driver(&global_table, nullptr);
  EXPECT_EQ(num_font_drivers, before + 1);
  EXPECT_TRUE(signals_matching([&] { register_font_driver(&global_table, nullptr); }, "Duplicated font driver"));
  EXPECT_EQ(num_font_drivers, before + 1);
}

TEST_F(FontDriver, UpdatingSwitchesReordersAndCountsCacheUse) {
  struct step {
    const char *request;  // read as Lisp
    const char *result, *order;
    intptr_t count_a, count_b;
    int starts_a, ends_a;
  } steps[] = {
      {"t", "(xft x)", "xft+ x+", 1, 1, 1, 0},
      {"'(x)", "(x)", "x+ xft-", -1, 1, 1, 1},
      {"'(xft x)", "(xft x)", "xft+ x+", 1, 1, 2, 1},
      {"'(x xft x)", "(x xft)", "x+ xft+", 1, 1, 2, 1},
      {"'(nothing-such)", "(x xft)", "x+ xft+", 1, 1, 3, 2},  // all off, then the default set back on
      {"nil", "nil", "x- xft-", -1, -1, 3, 3},
  };
  frame *f = frame_with({a, b});
  for (const step &s : steps) {
    SCOPED_TRACE(s.request);
    EXPECT_EQ(repr(font_update_drivers(f, spec_of(s.request))), s.result);
    EXPECT_EQ(order_of(f), s.order);
    EXPECT_EQ(count_of(a), s.count_a);
    EXPECT_EQ(count_of(b), s.count_b);
    EXPECT_EQ(a->start_calls, s.starts_a);
    EXPECT_EQ(a->end_calls, s.ends_a);
  }
}

TEST_F(FontDriver, DefaultSetLeavesOutSupersededAndFailedStarts) {
  frame *f = frame_with({a, b});
  Fput(a->driver.type, intern("font-driver-superseded-by"), b->driver.type);
  EXPECT_EQ(repr(font_update_drivers(f, Qt)), "(x)");
  font_update_drivers(f, Qnil);
  // Superseded by a type not on the list counts for nothing.
  Fput(a->driver.type, intern("font-driver-superseded-by"), intern("absent"));
  EXPECT_EQ(repr(font_update_drivers(f, Qt)), "(x xft)");  // in list order, left by the last update
  font_update_drivers(f, Qnil);
  // A back end whose start fails stays off without a cache entry.
  a->start_result = -1;
  EXPECT_EQ(repr(font_update_drivers(f, Qt)), "(x)");
  EXPECT_EQ(count_of(a), -1);
  EXPECT_EQ(count_of(b), 1);
}

TEST_F(FontDriver, TwoFramesShareTheEntryUntilTheLastLetsGo) {
  frame *f1 = frame_with({a, b}), *f2 = frame_with({a, b});
  add_test_entity(a, "mono", 12);
  font_update_drivers(f1, Qt);
  font_update_drivers(f2, Qt);
  EXPECT_EQ(count_of(a), 2);
  lisp_object found = font_list_entities(f1, spec_of("(font-spec :family \"mono\")"));
  ASSERT_EQ(repr(Flength(found)), "1");
  lisp_object entity = AREF(XCAR(found), 0);
  open_test_font(a, entity, 12);
  open_test_font(a, entity, 14);
  font_update_drivers(f1, Qnil);
  EXPECT_EQ(count_of(a), 1);
  EXPECT_EQ(a->close_calls, 0);
  font_list_entities(f2, spec_of("(font-spec :family \"mono\")"));
  EXPECT_EQ(a->list_calls, 1);  // the entry kept its data
  font_update_drivers(f2, Qnil);
  EXPECT_EQ(count_of(a), -1);
  EXPECT_EQ(a->close_calls, 2);
  EXPECT_EQ(a->free_entity_calls, 1);
}

TEST_F(FontDriver, FrameDataIsStoredReplacedAndRemoved) {
  frame *f = frame_with({a});
  alignas(8) static char buf[16];
  lisp_object key = a->driver.type, other = intern("other-key");
  font_put_frame_data(f, key, nullptr);
  EXPECT_TRUE(NILP(f->font_data));
  for (void *p : {static_cast<void *>(buf), static_cast<void *>(buf + 1), static_cast<void *>(buf + 3)}) {
    font_put_frame_data(f, key, p);
    EXPECT_EQ(font_get_frame_data(f, key), p);
  }
  font_put_frame_data(f, other, buf + 2);
  EXPECT_EQ(repr(Flength(f->font_data)), "2");
  EXPECT_EQ(font_get_frame_data(f, key), buf + 3);
  font_put_frame_data(f, key, nullptr);
  EXPECT_EQ(font_get_frame_data(f, key), nullptr);
  EXPECT_EQ(font_get_frame_data(f, other), buf + 2);
  EXPECT_EQ(repr(Flength(f->font_data)), "1");
}

TEST_F(FontDriver, DispatchersReachTheDriverOfTheFontOrTheEnabledOnes) {
  frame *f = frame_with({a, b});
  font_update_drivers(f, spec_of("'(x)"));
  font_drop_xrender_surfaces(f);
  EXPECT_EQ(a->drop_calls, 0);
  EXPECT_EQ(b->drop_calls, 1);
  lisp_object obj = open_test_font(a, add_test_entity(a, "mono", 10), 10);
  face with_font{}, without{};
  with_font.font = XFONT_OBJECT(obj);
  font_prepare_for_face(f, &with_font);
  font_done_for_face(f, &with_font);
  font_prepare_for_face(f, &without);
  font_done_for_face(f, &without);
  EXPECT_EQ(a->prepare_face_calls, 1);
  EXPECT_EQ(a->done_face_calls, 1);
  EXPECT_EQ(font_encode_char(obj, 'A'), uint32_t('A'));
  EXPECT_EQ(font_encode_char(obj, 0x3042), FONT_INVALID_CODE);
  // A driver without the capability members answers the defaults.
  EXPECT_EQ(repr(Ffont_get(obj, intern(":otf"))), "(nil)");
  EXPECT_EQ(repr(Ffont_get(obj, intern(":combining-capability"))), "nil");
}

// Moves the boolean property :antialias and the property :hintstyle.
void filter_two(lisp_object font, lisp_object alist) {
  static const char *const booleans[] = {":antialias", nullptr}, *const others[] = {":hintstyle", nullptr};
  font_filter_properties(font, alist, booleans, others);
}

TEST_F(FontDriver, FilterPropertiesConvertsBooleansAndKeepsOthers) {
  struct row {
    const char *alist, *antialias, *hintstyle;
  } rows[] = {
      {"'((:antialias . 0))", "nil", "nil"},
      {"'((:antialias . FcFalse) (:hintstyle . 3))", "nil", "3"},
      {"'((:antialias . off))", "nil", "nil"},
      {"'((:antialias . on))", "t", "nil"},
      {"'((:antialias . 1))", "t", "nil"},
      {"'((:antialias . Off) (:antialias . yes))", "t", "nil"},  // a later pair overwrites
      {"'((:antialias . yes) (:antialias . FALSE))", "nil", "nil"},
      {"'((:hintstyle . hintfull) (antialias . 1) (:other . 1))", "nil", "hintfull"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.alist);
    lisp_object spec = font_make_spec();
    filter_two(spec, spec_of(r.alist));
    EXPECT_EQ(repr(Ffont_get(spec, intern(":antialias"))), r.antialias);
    EXPECT_EQ(repr(Ffont_get(spec, intern(":hintstyle"))), r.hintstyle);
    EXPECT_TRUE(NILP(Fassq(intern(":other"), AREF(spec, FONT_EXTRA_INDEX))));
  }
  // The name parser hands what it did not take to every registered back end.
  static font_driver filtering = [] {
    font_driver d = reset_test_font_backend(3, "filtering")->driver;
    d.filter_properties = filter_two;
    return d;
  }();
  static bool registered;
  if (!registered) register_font_driver(&filtering, nullptr), registered = true;
  lisp_object spec = spec_of("(font-spec :name \"Mono-12:antialias=false:hintstyle=3\")");
  EXPECT_TRUE(CONSP(Fassq(intern(":antialias"), AREF(spec, FONT_EXTRA_INDEX))));
  EXPECT_EQ(repr(Ffont_get(spec, intern(":antialias"))), "nil");
  EXPECT_EQ(repr(Ffont_get(spec, intern(":hintstyle"))), "3");
}

TEST_F(FontDriver, OneListCallPerRequestWhateverTheFilteredSlots) {
  frame *f = frame_with({a, b});
  font_update_drivers(f, Qt);
  add_test_entity(a, "mono", 12);
  const char *same[] = {
      "(font-spec :family \"mono\")",          "(font-spec :family \"mono\" :weight 'bold)",
      "(font-spec :family \"mono\" :slant 'italic)", "(font-spec :family \"mono\" :width 'condensed)",
      "(font-spec :family \"mono\" :size 30)",  "(font-spec :family \"mono\" :dpi 96)",
      "(font-spec :family \"mono\" :avgwidth 70)",
  };
  font_list_entities(f, spec_of(same[0]));
  EXPECT_EQ(b->list_calls, 0);  // the first back end answered
  // The others filter everything out of the first back end's answer, so
  // the second is asked, once: its empty answer is cached too.
  for (const char *form : same) font_list_entities(f, spec_of(form));
  EXPECT_EQ(a->list_calls, 1);
  EXPECT_EQ(b->list_calls, 1);
  EXPECT_TRUE(NILP(AREF(b->last_list, FONT_WEIGHT_INDEX)));
  EXPECT_TRUE(EQ(AREF(b->last_list, FONT_TYPE_INDEX), b->driver.type));
  for (int i = 0; i < 2; i++) EXPECT_TRUE(NILP(font_list_entities(f, spec_of("(font-spec :family \"none\")"))));
  EXPECT_EQ(a->list_calls, 2);
  EXPECT_EQ(b->list_calls, 2);
  // A spec naming a type asks only that back end.
  font_list_entities(f, spec_of("(font-spec :family \"serif\" :type 'x)"));
  EXPECT_EQ(a->list_calls, 2);
  EXPECT_EQ(b->list_calls, 3);
}

TEST_F(FontDriver, QueryAllBackendsGathersEveryContributor) {
  frame *f = frame_with({a, b});
  font_update_drivers(f, Qt);
  add_test_entity(a, "mono", 12);
  add_test_entity(b, "mono", 12);
  lisp_object spec = spec_of("(font-spec :family \"mono\")");
  EXPECT_EQ(repr(Flength(font_list_entities(f, spec))), "1");
  query_all_font_backends = true;
  lisp_object both = font_list_entities(f, spec);
  ASSERT_EQ(repr(Flength(both)), "2");
  EXPECT_TRUE(EQ(AREF(XCAR(both), 0), XCAR(a->entities)));
  EXPECT_TRUE(EQ(AREF(XCAR(XCDR(both)), 0), XCAR(b->entities)));
}

TEST_F(FontDriver, FiltersKeepWhatMatchesTheSpec) {
  frame *f = frame_with({a});
  font_update_drivers(f, Qt);
  int bold = font_style_to_value(FONT_WEIGHT_INDEX, intern("bold"), false);
  int demibold = font_style_to_value(FONT_WEIGHT_INDEX, intern("demibold"), false);
  int normal = font_style_to_value(FONT_WEIGHT_INDEX, intern("normal"), false);
  int boldish = (bold & ~0xff) | 0x0f;  // the same numeric weight under another name
  for (int size : {11, 12, 13, 14, 10, 0}) add_test_entity(a, "sized", size);
  for (int w : {bold, demibold, normal, boldish}) add_test_entity(a, "weighted", 0, w);
  lisp_object dpi = add_test_entity(a, "dotted", 0), dpi0 = add_test_entity(a, "dotted", 0);
  ASET(dpi, FONT_DPI_INDEX, make_fixnum(75));
  ASET(dpi0, FONT_DPI_INDEX, make_fixnum(0));
  lisp_object avg = add_test_entity(a, "dotted", 0);
  ASET(avg, FONT_AVGWIDTH_INDEX, make_fixnum(60));
  // What each listing kept, as (SIZE WEIGHT>>8 DPI AVGWIDTH) per entity.
  auto kept = [&](const char *form) {
    lisp_object found = font_list_entities(f, spec_of(form)), out = Qnil;
    if (CONSP(found))
      for (intptr_t i = ASIZE(XCAR(found)); i-- > 0;) {
        lisp_object e = AREF(XCAR(found), i), w = AREF(e, FONT_WEIGHT_INDEX);
        out = Fcons(list4(AREF(e, FONT_SIZE_INDEX), FIXNUMP(w) ? make_fixnum(XFIXNUM(w) >> 8) : Qnil,
                          AREF(e, FONT_DPI_INDEX), AREF(e, FONT_AVGWIDTH_INDEX)),
                    out);
      }
    return repr(out);
  };
  struct row {
    const char *spec, *kept;
  } rows[] = {
      {"(font-spec :family \"sized\" :size 12)", "((11 nil nil nil) (12 nil nil nil) (13 nil nil nil) (0 nil nil nil))"},
      {"(font-spec :family \"sized\")",
       "((11 nil nil nil) (12 nil nil nil) (13 nil nil nil) (14 nil nil nil) (10 nil nil nil) (0 nil nil nil))"},
      {"(font-spec :family \"weighted\" :weight 'bold)", "((0 200 nil nil) (0 200 nil nil))"},
      {"(font-spec :family \"dotted\" :dpi 96)", "((0 nil 0 nil) (0 nil nil 60))"},
      {"(font-spec :family \"dotted\" :avgwidth 60)", "((0 nil 75 nil) (0 nil 0 nil) (0 nil nil 60))"},
      {"(font-spec :family \"dotted\" :avgwidth 61)", "((0 nil 75 nil) (0 nil 0 nil))"},
  };
  for (const row &r : rows) EXPECT_EQ(kept(r.spec), r.kept) << r.spec;
  // A float size is points, made pixels at the frame's resolution.
  double saved = stand_in_display_resolution[1];
  stand_in_display_resolution[1] = 144;
  Fset(intern("fd-points"), make_float(6.0));
  EXPECT_EQ(kept("(font-spec :family \"sized\" :size (symbol-value 'fd-points))"),
            "((11 nil nil nil) (12 nil nil nil) (13 nil nil nil) (0 nil nil nil))");
  stand_in_display_resolution[1] = saved;
}

TEST_F(FontDriver, IgnoredFontsMatchAnywhereInLongNames) {
  frame *f = frame_with({a});
  font_update_drivers(f, Qt);
  std::string long_family(300, 'a');
  add_test_entity(a, (long_family + "tail").c_str(), 0);
  add_test_entity(a, "short", 0);
  lisp_object spec = font_make_spec();
  struct row {
    const char *patterns;
    const char *left;
  } rows[] = {
      {"nil", "2"},
      {"'(\"tail-\")", "1"},        // past byte 255 of the name
      {"'(\"TAIL\")", "1"},         // ASCII case folded
      {"'(\"^-\\\\*-short\")", "1"},
      {"'(12 \"nomatch\")", "2"},   // non-strings skipped
      {"'(\"tail\" \"short\")", "nil"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.patterns);
    Vface_ignored_fonts = spec_of(r.patterns);
    lisp_object found = font_list_entities(f, spec);
    EXPECT_EQ(NILP(found) ? "nil" : repr(Flength(XCAR(found))), r.left);
  }
  EXPECT_EQ(a->list_calls, 1);
  // A circular list ends the scan.
  Vface_ignored_fonts = spec_of("(let ((l (list \"nomatch\" \"other\"))) (setcdr (cdr l) l) l)");
  EXPECT_FALSE(font_is_ignored("-*-short-", 9));
  Vface_ignored_fonts = spec_of("(let ((l (list \"nomatch\" \"short\"))) (setcdr (cdr l) l) l)");
  EXPECT_TRUE(font_is_ignored("-*-short-", 9));
  EXPECT_FALSE(font_is_ignored("-*-short-", 4));  // only the first LEN bytes
}

// Plain words are looked for without the regexp engine: the answer must be
// the engine's, folded the same way, for words and for real patterns.
TEST_F(FontDriver, IgnoredWordsFindWhatTheirRegexpsFind) {
  const char *const patterns[] = {"Noto Color Emoji", "noto color emoji", "Emoji", "emoji-", "", "DejaVu",
                                  "Sans Mono", "x", "-*-", "Noto.Color", "^-pfed", "Emoji$", "[Nn]oto",
                                  "Emoji\\'", "\xe9t\xe9", "Noto Color Emoji Extra Long"};
  const char *const names[] = {"-GOOG-Noto Color Emoji-regular-normal-normal-*-*-*-*-*-m-0-iso10646-1",
                               "-PfEd-DejaVu Sans Mono-normal-normal-normal-*-*-*-*-*-m-0-iso10646-1",
                               "-PfEd-DejaVu Sans-normal-normal-normal-*-*-*-*-*-*-0-iso10646-1",
                               "-misc-caf\xe9 \xe9t\xe9-normal-normal-normal-*-*-*-*-*-*-0-iso10646-1",
                               "", "Emoji", "-x-"};
  for (const char *pattern : patterns)
    for (const char *name : names) {
      SCOPED_TRACE(std::string("\"") + pattern + "\" in \"" + name + "\"");
      Vface_ignored_fonts = list1(build_string(pattern));
      ptrdiff_t len = ptrdiff_t(std::strlen(name));
      bool want = fast_string_match_internal(XCAR(Vface_ignored_fonts), make_unibyte_string(name, len),
                                             Vascii_canon_table) >= 0;
      EXPECT_EQ(font_is_ignored(name, len), want);
    }
  // A change to the canon table counts at once.
  Vface_ignored_fonts = list1(build_string("x"));
  EXPECT_FALSE(font_is_ignored("-y-", 3));
  lisp_object saved = CHAR_TABLE_REF(Vascii_canon_table, 'y');
  Faset(Vascii_canon_table, make_fixnum('y'), make_fixnum('x'));
  EXPECT_TRUE(font_is_ignored("-y-", 3));
  Faset(Vascii_canon_table, make_fixnum('y'), saved);
  EXPECT_FALSE(font_is_ignored("-y-", 3));
  // Both ways in one list: a word that misses, then a pattern that finds.
  Vface_ignored_fonts = spec_of("'(\"absent\" \"^-PfEd-DejaVu\")");
  EXPECT_TRUE(font_is_ignored(names[1], ptrdiff_t(std::strlen(names[1]))));
  EXPECT_FALSE(font_is_ignored(names[0], ptrdiff_t(std::strlen(names[0]))));
}

TEST_F(FontDriver, ListingPrimitivesCheckArgumentsAndCut) {
  frame *f = frame_with({a, b});
  font_update_drivers(f, Qt);
  Fselect_frame(make_lisp_frame(f), Qt);
  for (int size : {10, 11, 12}) add_test_entity(a, "mono", size);
  add_test_entity(a, "single", 9);
  Fset(intern("fd-spec"), spec_of("(font-spec :family \"mono\")"));
  struct row {
    const char *form, *want;
  } rows[] = {
      {"(length (list-fonts fd-spec))", "3"},
      {"(list-fonts fd-spec nil 0)", "nil"},
      {"(list-fonts fd-spec nil -2)", "nil"},
      {"(mapcar (lambda (e) (font-get e :size)) (list-fonts fd-spec nil 2))", "(10 11)"},
      {"(mapcar (lambda (e) (font-get e :size)) (list-fonts fd-spec nil 9))", "(10 11 12)"},
      {"(mapcar (lambda (e) (font-get e :size)) (list-fonts (font-spec :family \"single\")))", "(9)"},
      {"(font-get (find-font fd-spec) :size)", "10"},
      {"(find-font (font-spec :family \"absent\"))", "nil"},
      // Sorting reorders the cached listing itself, so it comes after find-font.
      {"(mapcar (lambda (e) (font-get e :size)) (list-fonts fd-spec nil nil (font-spec :size 12)))", "(12 11 10)"},
      {"(list-fonts fd-spec nil 1.5)", "error (wrong-type-argument fixnump #<other>)"},
      {"(list-fonts \"mono\")", "error (wrong-type-argument font-spec \"mono\")"},
      {"(list-fonts fd-spec nil nil 'x)", "error (wrong-type-argument font-spec x)"},
      {"(x-family-fonts 'mono)", "error (wrong-type-argument stringp mono)"},
      {"(clear-font-cache)", "nil"},
  };
  for (const row &r : rows) EXPECT_EQ(value_or_error(r.form), r.want) << r.form;
  EXPECT_EQ(a->list_calls, 3);  // clear-font-cache kept the entries of enabled back ends
  EXPECT_EQ(count_of(a), 1);
  EXPECT_TRUE(EQ(Fframe_font_cache(Qnil), display.font_cache));
}

TEST_F(FontDriver, FamiliesOnceInReverseOrderOfDiscovery) {
  frame *f = frame_with({a, b});
  a->families = spec_of("'(mono sans)");
  b->families = spec_of("'(sans serif mono)");
  // Every back end on the list counts, enabled or not.
  EXPECT_EQ(repr(Ffont_family_list(make_lisp_frame(f))), "(\"serif\" \"sans\" \"mono\")");
  b->driver.list_family = nullptr;
  EXPECT_EQ(repr(Ffont_family_list(make_lisp_frame(f))), "(\"sans\" \"mono\")");
}

TEST_F(FontDriver, TextTerminalFramesHaveNoFonts) {
  lisp_object tty = live_frame(true, terminal_with_own_keyboard());
  Fset(intern("fd-tty"), tty);
  for (const char *form : {"(list-fonts (font-spec) fd-tty)", "(find-font (font-spec) fd-tty)",
                           "(font-family-list fd-tty)", "(x-family-fonts nil fd-tty)", "(frame-font-cache fd-tty)"})
    EXPECT_EQ(value_or_error(form), "nil") << form;
  // So has an X frame whose driver list is empty.
  Fset(intern("fd-empty"), make_lisp_frame(frame_with({})));
  for (const char *form : {"(list-fonts (font-spec) fd-empty)", "(font-family-list fd-empty)",
                           "(x-family-fonts nil fd-empty)"})
    EXPECT_EQ(value_or_error(form), "nil") << form;
}

TEST_F(FontDriver, FamilyFontsSortBySlantUnderTheStartUpOrder) {
  frame *f = frame_with({a});
  font_update_drivers(f, Qt);
  const char *slants[] = {"italic", "normal", "oblique", "reverse-italic"};
  for (const char *s : slants) {
    lisp_object e = add_test_entity(a, "mono", 20, font_style_to_value(FONT_WEIGHT_INDEX, intern("bold"), false));
    ASET(e, FONT_SLANT_INDEX, make_fixnum(font_style_to_value(FONT_SLANT_INDEX, intern(s), false)));
    ASET(e, FONT_SPACING_INDEX, make_fixnum(s[0] == 'i' ? FONT_SPACING_MONO : FONT_SPACING_PROPORTIONAL));
  }
  double saved = stand_in_display_resolution[1];
  stand_in_display_resolution[1] = 72.27;  // a point a pixel
  lisp_object rows = Fx_family_fonts(build_string("mono"), make_lisp_frame(f));
  stand_in_display_resolution[1] = saved;
  int points = 200;
  std::string want;
  for (const char *s : {"reverse-italic", "normal", "italic", "oblique"}) {
    lisp_object e = Qnil;
    for (lisp_object t = a->entities; CONSP(t); t = XCDR(t))
      if (EQ(font_style_symbolic(XCAR(t), FONT_SLANT_INDEX, false), intern(s))) e = XCAR(t);
    want += std::string(want.empty() ? "" : " ") + "[mono nil " + std::to_string(points) + " bold " + s +
            (s[0] == 'i' ? " t " : " nil ") + repr(Ffont_xlfd_name(e, Qnil, Qt)) + " iso8859-1]";
  }
  EXPECT_EQ(repr(rows), "(" + want + ")");
}

TEST_F(FontDriver, TheLogKeepsListingsWhileItIsAList) {
  frame *f = frame_with({a});
  font_update_drivers(f, Qt);
  lisp_object e = add_test_entity(a, "mono", 12);
  lisp_object spec = spec_of("(font-spec :family \"mono\" :script 'latin :otf '(latn nil))");
  Vfont_log = Qt;
  font_list_entities(f, spec);
  EXPECT_TRUE(EQ(Vfont_log, Qt));
  Vfont_log = Qnil;
  font_deferred_log("waiting", intern("arg"), make_fixnum(1));
  EXPECT_TRUE(NILP(Vfont_log));
  font_list_entities(f, spec);
  std::string name = SSDATA(Ffont_xlfd_name(spec, Qt, Qt));
  std::string entity = "xft:" + std::string(SSDATA(Ffont_xlfd_name(e, Qt, Qt)));
  EXPECT_EQ(repr(Vfont_log), "((list \"" + name + ":otf=latn:script=latin\" [\"" + entity + "\"]) (waiting arg 1))");
  // Other results: a list or vector of fonts by name, a spec by its name.
  Vfont_log = Qnil;
  font_add_log("mixed", make_fixnum(3), list2(e, make_fixnum(4)));
  font_add_log("spec", spec, spec);
  font_add_log("empty", Qnil, Qnil);
  EXPECT_EQ(repr(Vfont_log),
            "((empty nil nil) (spec \"" + name + ":otf=latn:script=latin\" \"" + name + "\") (mixed 3 (\"" + entity + "\" 4)))");
}

TEST_F(FontDriver, TheEnvironmentTurnsTheLogOnAtStartUp) {
  unsetenv("RERID_FONT_LOG");
  init_font();
  EXPECT_TRUE(EQ(Vfont_log, Qt));
  setenv("RERID_FONT_LOG", "", 1);
  init_font();
  EXPECT_TRUE(NILP(Vfont_log));
  unsetenv("RERID_FONT_LOG");
}

// Opens COUNT fonts nothing keeps, in a frame of its own so that no stack
// word of the caller points at them; every other one is closed already
// when CLOSE_HALF (its type slot nil).
[[gnu::noinline]] void open_abandoned_fonts(test_font_backend *x, int count, bool close_half) {
  for (int i = 0; i < count; i++) {
    lisp_object obj = font_make_object(0, Qnil, 10);
    XFONT_OBJECT(obj)->driver = &x->driver;
    if (!close_half || i % 2 == 0) ASET(obj, FONT_TYPE_INDEX, x->driver.type);
  }
  font_make_object(0, Qnil, 10);  // no driver: nothing to close
}

TEST_F(FontDriver, TheSweepClosesDeadFontsWithADriverThatAreStillOpen) {
  int survivors = 0;  // open fonts of earlier rounds the scan kept alive
  for (bool close_half : {false, true}) {
    test_font_backend *x = reset_test_font_backend(3, "sweeping");
    open_abandoned_fonts(x, 64, close_half);
    Fgarbage_collect();
    // Conservative stack scanning may keep a few alive, and a survivor of
    // the round before may die in this one.
    int open = close_half ? 32 : 64;
    EXPECT_GT(x->close_calls, open * 3 / 4) << close_half;
    EXPECT_LE(x->close_calls, open + survivors) << close_half;
    survivors += open - x->close_calls;
  }
}

}  // namespace
