// Choosing a face's font through scripted back ends on frames of the X
// output method: the score and its field layout under a selection order,
// sorting and the best-only scan, matching a font against a spec, the
// search over families, foundries, registries and added styles, the
// matching fallback's cache, the opening size and the name retry.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "alloc.h"
#include "character.h"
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
#include "xfaces.h"
#include "xterm-display.h"

namespace {

x_display_info x_display;
font_display_info &display = x_display.fonts;
// Face attributes for the searches: static, so that the collector sees them.
lisp_object face_attrs[FACE_ATTRIBUTE_COUNT];
lisp_object saved_rescale, saved_scripts, saved_families;

lisp_object eval_text(const char *form) { return Feval(Fcar(Fread_from_string(build_string(form), Qnil, Qnil)), Qt); }

int packed(font_property_index prop, const char *name) { return font_style_to_value(prop, intern(name), false); }

class FontSelect : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    static bool protected_once;
    if (!protected_once) {
      protected_once = true;
      for (lisp_object &x : face_attrs) staticpro(&x);
      for (lisp_object *x : {&saved_rescale, &saved_scripts, &saved_families}) staticpro(x);
    }
    a = reset_test_font_backend(0, "xft");
    b = reset_test_font_backend(1, "x");
    term = font_test_terminal(&x_display, "test-x-display");
    saved_rescale = Vface_font_rescale_alist;
    saved_scripts = Vscript_representative_chars;
    saved_families = Vface_alternative_font_family_alist;
    saved_resolution = stand_in_display_resolution[1];
    stand_in_display_resolution[1] = 72.27;  // a point a pixel
    std::memcpy(saved_order, font_sort_order, sizeof saved_order);
    std::memcpy(saved_shifts, sort_shift_bits, sizeof saved_shifts);
    query_all_font_backends = false;
    f = font_test_frame(term);
    register_font_driver(&a->driver, f);
    register_font_driver(&b->driver, f);
    font_update_drivers(f, Qt);
    Fselect_frame(make_lisp_frame(f), Qt);
    for (lisp_object &x : face_attrs) x = Qunspecified;
  }
  void TearDown() override {
    font_update_drivers(f, Qnil);
    free_font_driver_list(f);
    Vface_font_rescale_alist = saved_rescale;
    Vscript_representative_chars = saved_scripts;
    Vface_alternative_font_family_alist = saved_families;
    stand_in_display_resolution[1] = saved_resolution;
    // The start-up order is four zeros beside the start-up shifts, which
    // recomputing from the order would not give back.
    std::memcpy(font_sort_order, saved_order, sizeof saved_order);
    std::memcpy(sort_shift_bits, saved_shifts, sizeof saved_shifts);
    query_all_font_backends = false;
    window_world_test::TearDown();
  }

  // An entity of back end X of FAMILY at SIZE with the named weight (none: nil).
  lisp_object entity(test_font_backend *x, const char *family, int size, const char *weight = nullptr) {
    return add_test_entity(x, family, size, weight ? packed(FONT_WEIGHT_INDEX, weight) : -1);
  }

  test_font_backend *a, *b;
  terminal *term;
  frame *f;
  lisp_object *attrs = face_attrs;
  double saved_resolution;
  int saved_order[4], saved_shifts[FONT_SIZE_INDEX + 1];
};

// A preference array from (PROPERTY . VALUE) pairs.
struct prefer_array {
  lisp_object v[FONT_SPEC_MAX];
  prefer_array() {
    for (lisp_object &x : v) x = Qnil;
  }
};

TEST_F(FontSelect, ScoreFieldsFollowTheSelectionOrder) {
  struct row {
    int have_weight, have_size, want_weight, want_size;
    int differs;  // 1: the dpi, 2: the average width
    uint32_t startup, moved;  // under (:width :height :weight :slant) and (:weight :slant :width :height)
  } rows[] = {
      {200, 12, 180, 12, 0, 20u << 9, 20u << 23},
      {200, 14, 180, 12, 0, (20u << 9) + (4u << 16), (20u << 23) + (4u << 2)},
      {180, 12, 180, 12, 1, 1u << 16, 1u << 2},
      {180, 14, 180, 12, 2, 5u << 16, 5u << 2},
      {180, 24, 180, 12, 0, 24u << 16, 24u << 2},
      {180, 25, 180, 12, 0, 0xFFFFFFFF, 0xFFFFFFFF},
      {180, 6, 180, 12, 0, 12u << 16, 12u << 2},
      {180, 5, 180, 12, 0, 0xFFFFFFFF, 0xFFFFFFFF},
      {180, 170, 180, 100, 0, 127u << 16, 127u << 2},  // 70 pixels apart, capped
      {50, 0, 210, 12, 0, 127u << 9, 127u << 23},     // scalable; weights 160 apart, capped
      {180, 0, 180, 12, 1, 0, 0},                      // a scalable font has no size difference
  };
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 1) Finternal_set_font_selection_order(eval_text("'(:weight :slant :width :height)"));
    for (const row &r : rows) {
      lisp_object e = font_make_entity();
      ASET(e, FONT_WEIGHT_INDEX, make_fixnum(r.have_weight << 8));
      ASET(e, FONT_SIZE_INDEX, make_fixnum(r.have_size));
      ASET(e, FONT_DPI_INDEX, make_fixnum(75));
      ASET(e, FONT_AVGWIDTH_INDEX, make_fixnum(60));
      prefer_array p;
      p.v[FONT_WEIGHT_INDEX] = make_fixnum(r.want_weight << 8 | 3);  // the low bits name the row, not the weight
      p.v[FONT_SIZE_INDEX] = make_fixnum(r.want_size);
      p.v[FONT_DPI_INDEX] = make_fixnum(r.differs == 1 ? 96 : 75);
      p.v[FONT_AVGWIDTH_INDEX] = make_fixnum(r.differs == 2 ? 70 : 60);
      EXPECT_EQ(font_score(e, p.v), pass == 0 ? r.startup : r.moved)
          << "pass " << pass << " weight " << r.have_weight << " size " << r.have_size;
    }
  }
  EXPECT_EQ(sort_shift_bits[FONT_SLANT_INDEX], 16);
  EXPECT_EQ(sort_shift_bits[FONT_WIDTH_INDEX], 9);
}

TEST_F(FontSelect, SelectionOrderTakesTheFourKeywordsOnceEach) {
  // The data is the message and the order's elements, or the order itself
  // when it is not a proper list.
  struct row {
    const char *order, *data;
  } refused[] = {
      {"'(:width :height :weight)", ":width :height :weight"},
      {"'(:width :height :weight :slant :width)", ":width :height :weight :slant :width"},
      {"'(:width :height :weight :family)", ":width :height :weight :family"},
      {"'(:width :height :weight :weight)", ":width :height :weight :weight"},  // two properties in one field
      {"'(:width :height :weight . :slant)", "(:width :height :weight . :slant)"},
      {"'(width height weight slant)", "width height weight slant"},
      {"'()", ""},
  };
  Finternal_set_font_selection_order(eval_text("'(:slant :weight :width :height)"));
  int before[4];
  std::memcpy(before, font_sort_order, sizeof before);
  int shifts[FONT_SIZE_INDEX + 1];
  std::memcpy(shifts, sort_shift_bits, sizeof shifts);
  for (const row &r : refused) {
    std::string text = std::string("(internal-set-font-selection-order ") + r.order + ")";
    std::string want = std::string("error (error \"Invalid font sort order\"") + (*r.data ? " " : "") + r.data + ")";
    EXPECT_EQ(value_or_error(text.c_str()), want) << r.order;
    EXPECT_EQ(std::memcmp(before, font_sort_order, sizeof before), 0) << r.order;
    EXPECT_EQ(std::memcmp(shifts, sort_shift_bits, sizeof shifts), 0) << r.order;
  }
  EXPECT_EQ(value_or_error("(internal-set-font-selection-order [:width :height :weight :slant])"),
            "error (wrong-type-argument listp [:width :height :weight :slant])");
  EXPECT_EQ(sort_shift_bits[FONT_SLANT_INDEX], 23);
  EXPECT_EQ(sort_shift_bits[FONT_SIZE_INDEX], 2);
}

TEST_F(FontSelect, OnlyARealChangeOfOrderFreesRealizedFaces) {
  lisp_object tty = live_frame(true, terminal_with_own_keyboard());
  frame *t = XFRAME(tty);
  Finternal_set_font_selection_order(eval_text("'(:width :height :weight :slant)"));
  realize_basic_faces(t);
  ASSERT_NE(FACE_FROM_ID_OR_NULL(t, DEFAULT_FACE_ID), nullptr);
  Finternal_set_font_selection_order(eval_text("'(:width :height :weight :slant)"));
  EXPECT_NE(FACE_FROM_ID_OR_NULL(t, DEFAULT_FACE_ID), nullptr);
  Finternal_set_font_selection_order(eval_text("'(:height :width :weight :slant)"));
  EXPECT_EQ(FACE_FROM_ID_OR_NULL(t, DEFAULT_FACE_ID), nullptr);
  realize_basic_faces(t);
  Finternal_set_alternative_font_family_alist(Qnil);
  EXPECT_EQ(FACE_FROM_ID_OR_NULL(t, DEFAULT_FACE_ID), nullptr);
  realize_basic_faces(t);
  Finternal_set_alternative_font_registry_alist(Qnil);
  EXPECT_EQ(FACE_FROM_ID_OR_NULL(t, DEFAULT_FACE_ID), nullptr);
}

TEST_F(FontSelect, SortingPutsTheBestFirstAndBreaksTiesByBackEnd) {
  query_all_font_backends = true;
  lisp_object a14 = entity(a, "mono", 14), a12 = entity(a, "mono", 12);
  lisp_object b13 = entity(b, "mono", 13), b12 = entity(b, "mono", 12), b30 = entity(b, "mono", 30);
  lisp_object prefer = eval_text("(font-spec :size 12)");
  lisp_object listing = font_list_entities(f, eval_text("(font-spec :family \"mono\")"));
  lisp_object sorted = font_sort_entities(listing, prefer, f, 0);
  std::vector<lisp_object> want = {a12, b12, b13, a14, b30};  // b30 is unusable but still listed
  ASSERT_EQ(ASIZE(sorted), intptr_t(want.size()));
  for (size_t i = 0; i < want.size(); i++) EXPECT_TRUE(EQ(AREF(sorted, intptr_t(i)), want[i])) << i;
  EXPECT_TRUE(EQ(font_sort_entities(listing, prefer, f, -1), a12));
  // Only unusable candidates: no best.
  EXPECT_TRUE(NILP(font_sort_entities(list1(make_vector(1, b30)), prefer, f, -1)));
  // A character none has.
  EXPECT_TRUE(NILP(font_sort_entities(listing, prefer, f, 0x3042)));
  // A float size is taken in points on the frame.
  EXPECT_TRUE(EQ(font_sort_entities(listing, eval_text("(font-spec :size 13.0)"), f, -1), b13));
}

TEST_F(FontSelect, APerfectScoreEndsTheScanOfItsVectorOnly) {
  lisp_object near = entity(a, "mono", 13), perfect = entity(a, "mono", 12);
  entity(a, "mono", 12), entity(a, "mono", 12);
  lisp_object other = entity(b, "mono", 12);
  lisp_object listing = list2(Fvconcat(1, &a->entities), Fvconcat(1, &b->entities));
  lisp_object prefer = eval_text("(font-spec :size 12)");
  EXPECT_TRUE(EQ(font_sort_entities(listing, prefer, f, 'A'), perfect));
  EXPECT_EQ(a->has_char_calls, 2);  // near and perfect, then the scan of that vector stops
  EXPECT_EQ(b->has_char_calls, 1);  // later vectors are still looked at, but cannot win
  // A later vector wins when the earlier has nothing as good.
  lisp_object far = make_vector(1, near);
  EXPECT_TRUE(EQ(font_sort_entities(list2(far, Fvconcat(1, &b->entities)), prefer, f, -1), other));
}

TEST_F(FontSelect, ListingPrimitivesSortBestFirst) {
  for (int size : {10, 15, 12}) entity(a, "mono", size);
  struct row {
    const char *form, *want;
  } rows[] = {
      {"(list-fonts (font-spec :family \"mono\") nil nil (font-spec :size 13))", "(12 15 10)"},
      {"(list-fonts (font-spec :family \"mono\") nil 2 (font-spec :size 9))", "(10 12)"},
      {"(list-fonts (font-spec :family \"mono\") nil nil (font-spec :size 13.0))", "(12 15 10)"},
      {"(list-fonts (font-spec :family \"mono\") nil nil (font-spec :size 24))", "(15 12 10)"},
  };
  for (const row &r : rows)
    EXPECT_EQ(value_or_error((std::string("(mapcar (lambda (e) (font-get e :size)) ") + r.form + ")").c_str()), r.want)
        << r.form;
}

TEST_F(FontSelect, FamilyFontsFollowAChangedOrder) {
  const char *styles[][2] = {{"bold", "italic"}, {"normal", "normal"}, {"bold", "normal"}, {"normal", "italic"}};
  for (auto &s : styles) {
    lisp_object e = entity(a, "mono", 12, s[0]);
    ASET(e, FONT_SLANT_INDEX, make_fixnum(packed(FONT_SLANT_INDEX, s[1])));
  }
  auto order = [&] {
    std::string out;
    for (lisp_object t = Fx_family_fonts(build_string("mono"), Qnil); CONSP(t); t = XCDR(t))
      out += repr(AREF(XCAR(t), 3)) + "/" + repr(AREF(XCAR(t), 4)) + " ";
    return out;
  };
  Finternal_set_font_selection_order(eval_text("'(:slant :weight :width :height)"));
  std::string by_slant = order();
  Finternal_set_font_selection_order(eval_text("'(:weight :slant :width :height)"));
  std::string by_weight = order();
  EXPECT_EQ(by_slant, "normal/normal bold/normal normal/italic bold/italic ");
  EXPECT_EQ(by_weight, "normal/normal normal/italic bold/normal bold/italic ");
}

TEST_F(FontSelect, MatchPTestsNamesStylesSizesAndExtras) {
  lisp_object e = entity(a, "mono", 12, "normal");
  font_put_extra(e, QClang, eval_text("'(ja ko)"));
  lisp_object plain = entity(a, "sans", 0);
  lisp_object at12 = font_open_entity(f, plain, 12), at13 = font_open_entity(f, plain, 13);
  Fset(intern("fs-e"), e);
  Fset(intern("fs-plain"), plain);
  Fset(intern("fs-12"), at12);
  Fset(intern("fs-13"), at13);
  // The validator takes one language only; a list comes from elsewhere.
  const char *lang_specs[][2] = {{"fs-ja-ko", "'(ja ko)"}, {"fs-ko", "'(ko)"}, {"fs-ja-zh", "'(ja zh)"}};
  for (auto &l : lang_specs) {
    lisp_object spec = font_make_spec();
    font_put_extra(spec, QClang, eval_text(l[1]));
    Fset(intern(l[0]), spec);
  }
  Vscript_representative_chars = eval_text("'((latin ?A ?b) (greek ?\\u03b1 ?A) (mixed . [?\\u3042 ?a])"
                                           " (kana . [?\\u3042]) (odd . [foo]))");
  struct row {
    const char *spec, *font, *want;
  } rows[] = {
      {"(font-spec :family \"mono\")", "fs-e", "t"},
      {"(font-spec :family \"sans\")", "fs-e", "nil"},
      {"(font-spec :registry \"iso8859-1\")", "fs-e", "t"},
      {"(font-spec :registry \"iso10646-1\")", "fs-e", "nil"},
      {"(font-spec :weight 'normal)", "fs-e", "t"},
      {"(font-spec :weight 'bold)", "fs-e", "nil"},
      {"(font-spec :weight 'bold)", "fs-plain", "t"},  // the font says nothing of its weight
      {"(font-spec :size 12)", "fs-e", "t"},
      {"(font-spec :size 13)", "fs-e", "nil"},
      {"(font-spec :size 13)", "fs-plain", "t"},  // scalable
      {"(font-spec :size 12 :dpi 96)", "fs-e", "nil"},
      {"(font-spec :dpi 96)", "fs-e", "t"},
      {"(font-spec :size 12.0)", "fs-12", "t"},
      {"(font-spec :size 12.0)", "fs-13", "nil"},
      {"fs-ja-ko", "fs-e", "t"},
      {"fs-ko", "fs-e", "t"},
      {"fs-ja-zh", "fs-e", "nil"},
      {"(font-spec :lang 'ko)", "fs-e", "t"},
      {"(font-spec :lang 'ja)", "fs-e", "nil"},  // a single value is looked for past the first
      {"(font-spec :lang 'ja)", "fs-plain", "nil"},
      {"(font-spec :script 'latin)", "fs-12", "t"},
      {"(font-spec :script 'greek)", "fs-12", "nil"},
      {"(font-spec :script 'mixed)", "fs-12", "t"},
      {"(font-spec :script 'kana)", "fs-12", "nil"},
      {"(font-spec :script 'odd)", "fs-12", "nil"},
      {"(font-spec :script 'unlisted)", "fs-12", "t"},
      {"(font-spec :script 'latin)", "fs-e", "t"},
      {"(font-spec :script 'greek)", "fs-e", "nil"},
      {"(font-spec :script 'kana)", "(font-spec)", "t"},
      {"(font-spec :otf '(latn nil (liga)))", "fs-12", "nil"},
      {"(font-spec :otf '(latn nil (liga)))", "fs-e", "nil"},
      {"(font-spec)", "'fs-e", "error (wrong-type-argument font fs-e)"},
      {"'fs-e", "fs-e", "error (wrong-type-argument font-spec fs-e)"},
  };
  for (const row &r : rows) {
    std::string form = std::string("(font-match-p ") + r.spec + " " + r.font + ")";
    EXPECT_EQ(value_or_error(form.c_str()), r.want) << form;
  }
  // An entity whose back end cannot tell counts as having the characters.
  a->driver.has_char = nullptr;
  EXPECT_EQ(value_or_error("(font-match-p (font-spec :script 'greek) fs-e)"), "t");
  // A closed object is not asked: nothing encodes in it.
  Fclose_font(at12, Qnil);
  EXPECT_EQ(value_or_error("(font-match-p (font-spec :script 'latin) fs-12)"), "nil");
}

TEST_F(FontSelect, OpenTypeFeaturesWantedAndUnwanted) {
  lisp_object table = eval_text("'((latn (nil liga kern) (TRK smcp)) (grek (DFLT ss01) (ELL ss02)))");
  struct row {
    const char *script, *langsys, *features;
    bool want;
  } rows[] = {
      {"latn", "nil", "(liga)", true},        {"latn", "nil", "(liga kern)", true},
      {"latn", "nil", "(smcp)", false},       {"latn", "nil", "(liga nil smcp)", true},
      {"latn", "nil", "(nil liga)", false},   {"latn", "TRK", "(smcp)", true},
      {"latn", "TRK", "(liga)", false},       {"latn", "DEU", "(liga)", false},
      {"cyrl", "nil", "nil", false},          {"grek", "nil", "(ss01)", true},  // no nil entry: the first
      {"grek", "nil", "(ss02)", false},       {"latn", "nil", "nil", true},
  };
  for (const row &r : rows)
    EXPECT_EQ(font_check_otf_features(intern(r.script), std::string(r.langsys) == "nil" ? Qnil : intern(r.langsys),
                                      eval_text((std::string("'") + r.features).c_str()), table),
              r.want)
        << r.script << " " << r.langsys << " " << r.features;
}

TEST_F(FontSelect, FindTriesEveryCombinationInNestedOrder) {
  Finternal_set_alternative_font_family_alist(eval_text("'((\"Mono\" \"courier\" \"fixed\"))"));
  attrs[LFACE_FAMILY_INDEX] = build_string("MONO");
  attrs[LFACE_FOUNDRY_INDEX] = build_string("acme");
  attrs[LFACE_FONT_INDEX] = eval_text("(font-spec :adstyle \"sans\")");
  EXPECT_TRUE(NILP(font_find_for_lface(f, attrs, font_make_spec(), -1)));
  std::string got, want;
  for (lisp_object t = Freverse(a->requests); CONSP(t); t = XCDR(t)) {
    lisp_object r = XCAR(t);
    for (int prop : {FONT_FAMILY_INDEX, FONT_FOUNDRY_INDEX, FONT_REGISTRY_INDEX, FONT_ADSTYLE_INDEX})
      got += repr(AREF(r, prop)) + (prop == FONT_ADSTYLE_INDEX ? "\n" : " ");
  }
  // The alternative's key comes as the alist spells it; nil (any family)
  // comes last because the spec named none.
  for (const char *family : {"Mono", "courier", "fixed", "nil"})
    for (const char *foundry : {"acme", "nil"})
      for (const char *registry : {"iso8859-1", "ascii-0"})
        for (const char *adstyle : {"sans", "nil"})
          want += std::string(family) + " " + foundry + " " + registry + " " + adstyle + "\n";
  EXPECT_EQ(got, want);
  // The second back end is asked whenever the first has nothing.
  EXPECT_EQ(b->list_calls, a->list_calls);

  // A spec naming a family tries its alternatives but not any family.
  a->requests = Qnil;
  font_find_for_lface(f, attrs, eval_text("(font-spec :family \"fixed\" :foundry \"x\" :registry \"r\")"), -1);
  EXPECT_EQ(repr(Flength(a->requests)), "2");  // fixed with adstyle sans, then any adstyle
  EXPECT_EQ(repr(AREF(XCAR(a->requests), FONT_FAMILY_INDEX)), "fixed");
}

TEST_F(FontSelect, FindReturnsTheFirstCombinationThatHasAFont) {
  Finternal_set_alternative_font_family_alist(eval_text("'((\"mono\" \"courier\"))"));
  attrs[LFACE_FAMILY_INDEX] = build_string("mono");
  attrs[LFACE_HEIGHT_INDEX] = make_fixnum(120);
  attrs[LFACE_WEIGHT_INDEX] = intern("bold");
  lisp_object ascii = entity(a, "courier", 12);
  ASET(ascii, FONT_REGISTRY_INDEX, intern("ascii-0"));
  lisp_object latin = entity(a, "courier", 40);  // iso8859-1, though its size is unusable
  EXPECT_TRUE(EQ(font_find_for_lface(f, attrs, font_make_spec(), -1), latin));  // one listed: taken unscored
  EXPECT_TRUE(EQ(font_find_for_lface(f, attrs, font_make_spec(), 'a'), latin));
  // A character the single font lacks sends the search on, to nothing.
  EXPECT_TRUE(NILP(font_find_for_lface(f, attrs, font_make_spec(), 0x3042)));
  // Several fonts: the face's height and weight choose, size first.
  attrs[LFACE_FAMILY_INDEX] = build_string("serif");
  lisp_object normal12 = entity(a, "serif", 12, "normal"), bold12 = entity(a, "serif", 12, "bold");
  lisp_object bold16 = entity(a, "serif", 16, "bold");
  struct row {
    int height;
    const char *weight, *font_attr;
    lisp_object want;
  } rows[] = {
      {120, "bold", "nil", bold12},
      {120, "normal", "nil", normal12},
      {160, "normal", "nil", bold16},                     // the size outranks the weight
      {120, "normal", "(font-spec :weight 'bold)", bold12},  // the :font attribute's style wins
      {120, "normal", "(font-spec :size 16)", normal12},      // but not its size
  };
  for (const row &r : rows) {
    attrs[LFACE_HEIGHT_INDEX] = make_fixnum(r.height);
    attrs[LFACE_WEIGHT_INDEX] = intern(r.weight);
    attrs[LFACE_FONT_INDEX] = eval_text(r.font_attr);
    EXPECT_TRUE(EQ(font_find_for_lface(f, attrs, font_make_spec(), -1), r.want)) << r.height << r.weight << r.font_attr;
  }
  // A character beyond the spec's registry finds nothing and lists nothing.
  int calls = a->list_calls;
  EXPECT_TRUE(NILP(font_find_for_lface(f, attrs, eval_text("(font-spec :registry \"iso8859-1\")"), 0x3042)));
  EXPECT_EQ(a->list_calls, calls);
  EXPECT_TRUE(NILP(font_find_for_lface(f, attrs, eval_text("(font-spec :registry \"no-such-registry\")"), 'a')));
  EXPECT_EQ(a->list_calls, calls);
}

TEST_F(FontSelect, MatchingCachesOnlyWhatWasFound) {
  lisp_object sans = entity(b, "sans", 0);
  attrs[LFACE_WEIGHT_INDEX] = intern("bold");
  for (int i = 0; i < 2; i++) EXPECT_TRUE(NILP(font_matching_entity(f, attrs, eval_text("(font-spec :family \"none\")"))));
  EXPECT_EQ(a->match_calls, 2);
  EXPECT_EQ(b->match_calls, 2);
  for (int i = 0; i < 2; i++) EXPECT_TRUE(EQ(font_matching_entity(f, attrs, eval_text("(font-spec :family \"sans\")")), sans));
  EXPECT_EQ(a->match_calls, 4);  // a finds nothing and is asked each time
  EXPECT_EQ(b->match_calls, 3);  // b's answer is cached
  // The face's weight went into the request; a spec naming a type asks that back end only.
  EXPECT_TRUE(NILP(font_matching_entity(f, attrs, eval_text("(font-spec :family \"sans\" :type 'xft)"))));
  EXPECT_EQ(b->match_calls, 3);
  // A listing cached under the same request is not taken for a match.
  font_list_entities(f, eval_text("(font-spec :family \"gone\")"));
  for (lisp_object &x : face_attrs) x = Qunspecified;
  EXPECT_TRUE(NILP(font_matching_entity(f, attrs, eval_text("(font-spec :family \"gone\")"))));
}

TEST_F(FontSelect, OpeningSizeRescaledAndSaturated) {
  lisp_object mono = entity(a, "mono", 0), fixed = entity(a, "fixed", 16);
  attrs[LFACE_HEIGHT_INDEX] = make_fixnum(100);
  Vface_font_rescale_alist =
      eval_text("(list (cons \"-mono-\" 1.5) (cons (font-spec :family \"fixed\" :size 16) 3.0))");
  struct row {
    lisp_object entity;
    const char *spec;
    int want;
  } rows[] = {
      {mono, "(font-spec)", 15},           // 10 points from the height, times 1.5
      {mono, "(font-spec :size 8)", 12},   // the spec's size, rescaled
      {fixed, "(font-spec :size 8)", 16},  // the entity's own size is not rescaled
  };
  for (const row &r : rows) {
    lisp_object obj = font_open_for_lface(f, r.entity, attrs, eval_text(r.spec));
    ASSERT_TRUE(FONT_OBJECT_P(obj)) << r.spec;
    EXPECT_EQ(XFONT_OBJECT(obj)->pixel_size, r.want) << r.spec;
  }
  // A font-spec key with a size matches without rescaling itself again.
  EXPECT_EQ(font_rescale_ratio(fixed), 3.0);
  // Factors that are not finite and positive are passed over.
  for (const char *bad : {"1.0e+INF", "-1.0e+INF", "0.0e+NaN", "-2.0", "0.0"}) {
    Vface_font_rescale_alist = eval_text((std::string("(list (cons \"mono\" ") + bad + ") '(\"mono\" . 2.0))").c_str());
    EXPECT_EQ(font_rescale_ratio(mono), 2.0) << bad;
  }
  // A huge factor or height saturates instead of overflowing.
  Vface_font_rescale_alist = eval_text("'((\"mono\" . 1.0e300))");
  lisp_object sized = entity(a, "mono", 12);
  prefer_array p;
  p.v[FONT_SIZE_INDEX] = make_fixnum(12);
  EXPECT_EQ(font_score(sized, p.v), 0xFFFFFFFFu);
  Vface_font_rescale_alist = Qnil;
  attrs[LFACE_HEIGHT_INDEX] = make_fixnum(MOST_POSITIVE_FIXNUM);
  attrs[LFACE_FAMILY_INDEX] = build_string("mono");
  a->requests = Qnil;
  font_find_for_lface(f, attrs, font_make_spec(), -1);  // sorts the two mono fonts at that height
  EXPECT_TRUE(CONSP(a->requests));
}

TEST_F(FontSelect, LoadRetriesANameReadAsFamilyAndSize) {
  lisp_object whole = entity(b, "Sans-12", 0);
  lisp_object spec = font_spec_from_name(build_string("Sans-12"));
  ASSERT_TRUE(FONT_SPEC_P(spec));
  ASSERT_TRUE(FLOATP(AREF(spec, FONT_SIZE_INDEX)));
  ASSERT_EQ(XFLOAT_DATA(AREF(spec, FONT_SIZE_INDEX)), 12.0);
  attrs[LFACE_HEIGHT_INDEX] = make_fixnum(90);
  lisp_object obj = font_load_for_lface(f, attrs, spec);
  ASSERT_TRUE(FONT_OBJECT_P(obj));
  EXPECT_TRUE(EQ(XCAR(AREF(whole, FONT_OBJLIST_INDEX)), obj));
  EXPECT_EQ(repr(Ffont_get(obj, QCuser_spec)), "\"Sans-12\"");
  EXPECT_EQ(XFONT_OBJECT(obj)->pixel_size, 9);  // no size left in the spec: the face's height
  EXPECT_EQ(repr(AREF(spec, FONT_FAMILY_INDEX)), "Sans-12");
  EXPECT_TRUE(NILP(AREF(spec, FONT_SIZE_INDEX)));
  // Names whose tail is not the spec's size are not retried.
  struct row {
    const char *name;
    const char *size;
  } rows[] = {{"Sans-12", "13"}, {"Sans-x12", "12"}, {"Sans", "12"}, {"Sans-0", "0"}, {"Sans-", "nil"}};
  for (const row &r : rows) {
    lisp_object s = font_make_spec();
    ASET(s, FONT_FAMILY_INDEX, intern("Sans"));
    ASET(s, FONT_SIZE_INDEX, eval_text(r.size));
    font_put_extra(s, QCuser_spec, build_string(r.name));
    EXPECT_TRUE(NILP(font_load_for_lface(f, attrs, s))) << r.name;
    EXPECT_EQ(repr(AREF(s, FONT_FAMILY_INDEX)), "Sans") << r.name;
  }
}

TEST_F(FontSelect, AlternativeAlistsAreCopiedAndConverted) {
  Fset(intern("fs-alist"), eval_text("(list (list \"Mono\" \"Courier\") (list \"Sans\"))"));
  EXPECT_EQ(value_or_error("(internal-set-alternative-font-family-alist fs-alist)"), "((Mono Courier) (Sans))");
  EXPECT_EQ(value_or_error("(symbolp (car (car (internal-set-alternative-font-family-alist fs-alist))))"), "t");
  EXPECT_EQ(value_or_error("(internal-set-alternative-font-registry-alist fs-alist)"),
            "((\"mono\" \"courier\") (\"sans\"))");
  EXPECT_EQ(value_or_error("(car (car fs-alist))"), "\"Mono\"");  // the argument is left alone
  Fsetcar(Fcar(Fsymbol_value(intern("fs-alist"))), build_string("Changed"));
  EXPECT_EQ(repr(Vface_alternative_font_registry_alist), "((\"mono\" \"courier\") (\"sans\"))");
  struct row {
    const char *form, *want;
  } rows[] = {
      {"(internal-set-alternative-font-family-alist '((\"a\" b)))", "error (wrong-type-argument stringp b)"},
      {"(internal-set-alternative-font-family-alist '(\"a\"))", "error (wrong-type-argument listp \"a\")"},
      {"(internal-set-alternative-font-family-alist 'x)", "error (wrong-type-argument listp x)"},
      {"(internal-set-alternative-font-registry-alist '((\"a\" 65)))", "error (wrong-type-argument stringp 65)"},
  };
  for (const row &r : rows) EXPECT_EQ(value_or_error(r.form), r.want) << r.form;
  EXPECT_EQ(repr(Vface_alternative_font_registry_alist), "((\"mono\" \"courier\") (\"sans\"))");
}

TEST_F(FontSelect, FaceFontNamesStylesOrTheFont) {
  struct row {
    const char *weight, *slant, *want;
  } rows[] = {
      {"bold", "italic", "(italic bold)"}, {"normal", "oblique", "(italic)"}, {"semibold", "normal", "(bold)"},
      {"normal", "normal", "nil"},         {"unspecified", "unspecified", "nil"},
  };
  value_or_error("(internal-make-lisp-face 'fs-face)");
  for (const row &r : rows) {
    std::string set = std::string("(progn (internal-set-lisp-face-attribute 'fs-face :weight '") + r.weight +
                      " t) (internal-set-lisp-face-attribute 'fs-face :slant '" + r.slant + " t))";
    std::string setting = value_or_error(set.c_str());
    EXPECT_EQ(setting.rfind("error", 0), std::string::npos) << setting;
    EXPECT_EQ(value_or_error("(face-font 'fs-face t)"), r.want) << r.weight << " " << r.slant;
  }
  lisp_object tty = live_frame(true, terminal_with_own_keyboard());
  Fset(intern("fs-tty"), tty);
  EXPECT_EQ(value_or_error("(face-font 'default fs-tty)"), "nil");
  EXPECT_EQ(value_or_error("(face-font 'default fs-tty 97)"), "nil");  // the character counts on X frames only
  EXPECT_EQ(value_or_error("(face-font 'fs-no-such-face fs-tty)").rfind("error", 0), 0u);
}

}  // namespace
