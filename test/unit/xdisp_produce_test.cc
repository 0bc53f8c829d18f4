// Window-system glyph production with a font of fixed metrics: character
// widths and their flags, tab stops, newline heights from `line-height' and
// `line-spacing', raised and boxed text, the full row's retry, and the
// layouts of static and automatic compositions.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "composite.h"
#include "dispnew.h"
#include "element_trace.h"
#include "eval.h"
#include "font.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "iterator.h"
#include "lread.h"
#include "recording_interface.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

namespace {

lisp_object eval_form(const char *text) {
  return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt);
}

lisp_object vector_of(std::initializer_list<lisp_object> items) {
  std::vector<lisp_object> v(items);
  return Fvector(ptrdiff_t(v.size()), v.data());
}

class GuiProduce : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    static terminal *t = test_terminal(terminal_x_window, "produce-test-x");
    f = select_recording_frame(t);
    w = window_showing("ab\ncd\n");
    adjust_frame_glyphs(f);
    fnt = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID) ? FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID)->font : nullptr;
    if (!fnt) {
      iterator_on_window(&it, w, 1);  // realizes the basic faces
      fnt = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID)->font;
    }
    ASSERT_NE(fnt, nullptr);
  }
  void TearDown() override {
    Vdisplay_line_numbers = Qnil;
    restore_cell_font_metrics();
    Fselect_window(saved_window, Qt);
    window_world_test::TearDown();
  }
  glyph_row *fresh_row() {
    glyph_row *row = matrix_row(w->desired_matrix, 0);
    clear_glyph_row(row);
    prepare_desired_row(w, row, false);
    return row;
  }
  // IT on a fresh row (none when MEASURE), at POS, about to show C in FACE_ID at X.
  void set_char(int c, int x = 0, int face_id = DEFAULT_FACE_ID, bool measure = false) {
    row = fresh_row();
    iterator_on_window(&it, w, 1, measure ? nullptr : row);
    it.kind = element_char;
    it.ch = it.char_to_display = c;
    it.face_id = face_id;
    it.current_x = x;
    it.object = w->contents;
  }
  // Produce the element at POS of the buffer (the element the iterator delivers there).
  void produce_at(int64_t pos) {
    row = fresh_row();
    iterator_on_window(&it, w, pos, row);
    ASSERT_TRUE(get_next_display_element(&it));
    produce_element_glyphs(&it);
  }
  int used() const { return row->area_used[area_text]; }
  glyph &glyph_at(int i) { return row->areas[area_text][i]; }
  frame *f = nullptr;
  window *w = nullptr;
  font *fnt = nullptr;
  glyph_row *row = nullptr;
  display_iterator it;
};

TEST_F(GuiProduce, CharactersTakeTheirWidthsAndFlagsFromTheFont) {
  const struct {
    int c;
    int width, glyph_width, ascent, descent;
    bool missing, padded, overlapping;
  } cases[] = {
      {'a', 8, 8, 12, 4, false, false, false},
      {'W', 12, 12, 12, 4, false, false, false},
      {'j', 8, 8, 12, 4, false, false, true},  // ink left of the box
      {metric_tall_char, 8, 8, 12, 4, false, false, false},  // a normal font keeps its line height
      {zero_width_char, 1, 1, 12, 4, false, true, true},     // no advance but ink: one padded pixel
      {empty_glyph_char, 8, 8, 12, 4, true, false, false},   // no metrics: the space width, not available
      {missing_glyph_char, 8, 8, 12, 4, true, false, false},
      {BYTE8_TO_CHAR(0x80), 8, 8, 12, 4, false, false, false},
  };
  for (const auto &c : cases) {
    set_char(c.c);
    produce_element_glyphs(&it);
    EXPECT_EQ(it.pixel_width, c.width) << c.c;
    EXPECT_EQ(it.ascent, c.ascent) << c.c;
    EXPECT_EQ(it.descent, c.descent) << c.c;
    EXPECT_EQ(it.current_x, c.width) << c.c;
    EXPECT_EQ(it.glyph_not_available_p, c.missing) << c.c;
    ASSERT_EQ(used(), 1) << c.c;
    EXPECT_EQ(glyph_at(0).kind, char_glyph) << c.c;
    EXPECT_EQ(glyph_at(0).pixel_width, c.glyph_width) << c.c;
    EXPECT_EQ(glyph_at(0).missing, c.missing) << c.c;
    EXPECT_EQ(glyph_at(0).padding, c.padded) << c.c;
    EXPECT_EQ(row->has_overlapping_glyphs, c.overlapping) << c.c;
  }
  // The tall glyph's own extent is its physical one.
  set_char(metric_tall_char);
  produce_element_glyphs(&it);
  EXPECT_EQ(it.phys_ascent, 28);
  EXPECT_EQ(it.max_phys_descent, 8);
  EXPECT_TRUE(glyph_at(0).overlaps_rows);
}

TEST_F(GuiProduce, MeasuringWritesNoGlyph) {
  set_char('W', 5, DEFAULT_FACE_ID, true);
  produce_element_glyphs(&it);
  EXPECT_EQ(it.pixel_width, 12);
  EXPECT_EQ(it.current_x, 17);
  EXPECT_EQ(used(), 0);
}

TEST_F(GuiProduce, TabsStopAtPixelMultiplesOfTheSpaceWidth) {
  // Tab width 8 columns of 8 pixels: stops every 64 pixels; a stop closer
  // than a space's width is passed.
  const struct {
    int x, continuation, width;
  } cases[] = {
      {0, 0, 64}, {10, 0, 54}, {56, 0, 8}, {57, 0, 71}, {63, 0, 65}, {64, 0, 64},
      {10, 640, 54},  // a continuation line counts from its logical line's start
  };
  for (const auto &c : cases) {
    set_char('\t', c.x);
    it.tab_width = 8;
    it.continuation_lines_width = c.continuation;
    produce_element_glyphs(&it);
    EXPECT_EQ(it.pixel_width, c.width) << c.x;
    ASSERT_EQ(used(), 1) << c.x;
    EXPECT_EQ(glyph_at(0).kind, stretch_glyph) << c.x;
    EXPECT_EQ(glyph_at(0).pixel_width, c.width) << c.x;
    EXPECT_EQ(glyph_at(0).code.stretch.height, 16) << c.x;
    EXPECT_EQ(glyph_at(0).code.stretch.ascent, 12) << c.x;
  }
}

TEST_F(GuiProduce, TabsOnAScrolledNumberedLineKeepTheirStops) {
  Vdisplay_line_numbers = Qt;
  set_char('\t', 30);
  it.tab_width = 8;
  it.line_number_produced_p = true;
  it.line_number_pixel_width = 24;
  it.first_visible_x = 40;
  produce_element_glyphs(&it);
  // x 6 past the numbers: the stop at 64 lies 34 pixels short of the
  // visible part, which the adjustment remembers.
  EXPECT_EQ(it.stretch_adjust, 34);
  EXPECT_EQ(it.pixel_width, 24);
  EXPECT_EQ(it.current_x, 54);
  // The next tab counts the hidden pixels in: from 56 (+ 34) to the stop at 128.
  it.current_x = 80;
  it.kind = element_char;
  it.ch = it.char_to_display = '\t';
  produce_element_glyphs(&it);
  EXPECT_EQ(it.stretch_adjust, 34);
  EXPECT_EQ(it.pixel_width, 38);
}

TEST_F(GuiProduce, NewlineHeightsFromLineHeightAndLineSpacing) {
  const struct {
    const char *line_height, *line_spacing;
    int ascent, descent, extra;
  } cases[] = {
      {"nil", "nil", 12, 4, 0},
      {"30", "nil", 26, 4, 0},       // a pixel height raises the ascent
      {"10", "nil", 12, 4, 0},       // never lowers it
      {"2.0", "nil", 28, 4, 0},      // twice the frame font's height
      {"(nil . 3)", "nil", 12, 4, 0},  // of the newline's own height before it: 0 here
      {"(t . 2)", "nil", 28, 4, 0},  // the face's own font
      {"(no-such-face . 2)", "nil", 12, 4, 0},
      {"(30 40)", "nil", 26, 28, 24},  // 40 in all: 24 beyond the font's 16, below the line
      {"nil", "5", 12, 9, 5},
      {"nil", "0.5", 12, 12, 8},
      {"1e30", "nil", INT_MAX - 4, 4, 0},  // huge factors saturate
      {"(t . 100000000000)", "nil", INT_MAX - 4, 4, 0},
      {"100000000000", "nil", INT_MAX - 4, 4, 0},
      {"nil", "1e30", 12, INT_MAX, INT_MAX},  // a huge spacing saturates too
  };
  for (const auto &c : cases) {
    std::string form = std::string("(progn (put-text-property 3 4 'line-height '") + c.line_height +
                       ") (put-text-property 3 4 'line-spacing '" + c.line_spacing + "))";
    eval_form(form.c_str());
    produce_at(3);
    EXPECT_EQ(it.kind, element_char) << c.line_height;
    EXPECT_EQ(it.char_to_display, '\n') << c.line_height;
    EXPECT_EQ(it.pixel_width, 0) << c.line_height;
    EXPECT_EQ(used(), 0) << c.line_height;
    EXPECT_EQ(it.ascent, c.ascent) << c.line_height << " " << c.line_spacing;
    EXPECT_EQ(it.descent, c.descent) << c.line_height << " " << c.line_spacing;
    EXPECT_EQ(it.max_extra_line_spacing, c.extra) << c.line_height << " " << c.line_spacing;
  }
}

TEST_F(GuiProduce, LineHeightTConstrainsTheRestOfTheRow) {
  eval_form("(progn (setq line-spacing 5) (put-text-property 3 4 'line-height t))");
  row = fresh_row();
  iterator_on_window(&it, w, 1, row);
  EXPECT_EQ(it.extra_line_spacing, 5);
  ASSERT_TRUE(get_next_display_element(&it));
  produce_element_glyphs(&it);  // 'a': 12 above, 4 + 5 below
  EXPECT_EQ(it.max_descent, 9);
  set_iterator_to_next(&it, true);
  ASSERT_TRUE(get_next_display_element(&it));
  set_iterator_to_next(&it, true);
  ASSERT_TRUE(get_next_display_element(&it));
  ASSERT_EQ(it.char_to_display, '\n');
  produce_element_glyphs(&it);
  EXPECT_TRUE(it.constrain_row_ascent_descent_p);
  EXPECT_EQ(it.ascent, 12);
  EXPECT_EQ(it.descent, 4);  // no spacing added any more
  // A tall glyph after it is clipped to the heights seen so far.
  it.kind = element_char;
  it.ch = it.char_to_display = metric_tall_char;
  produce_element_glyphs(&it);
  EXPECT_EQ(it.ascent, 12);
  EXPECT_EQ(it.descent, 4);
  EXPECT_EQ(it.phys_ascent, 12);  // its ink above the line's is cut off
  EXPECT_EQ(it.max_ascent, 12);
  eval_form("(kill-local-variable 'line-spacing)");
}

TEST_F(GuiProduce, RaisedSpaceWidthAndBoxedText) {
  // Raised text: a negative offset goes to the ascent, a positive one to the descent.
  for (int voffset : {-6, 5}) {
    set_char('a');
    it.voffset = int16_t(voffset);
    produce_element_glyphs(&it);
    EXPECT_EQ(it.ascent, voffset < 0 ? 18 : 12) << voffset;
    EXPECT_EQ(it.descent, voffset < 0 ? 4 : 9) << voffset;
    EXPECT_EQ(glyph_at(0).vertical_offset, voffset);
  }
  // A stretched space becomes a stretch glyph; a factor of any size saturates.
  const struct {
    const char *factor;
    int width;
  } spaces[] = {{"3", 24}, {"0.5", 4}, {"1e300", INT_MAX}, {"-2", -16}};
  for (const auto &s : spaces) {
    set_char(' ');
    it.space_width = eval_form(s.factor);
    produce_element_glyphs(&it);
    EXPECT_EQ(it.pixel_width, s.width) << s.factor;
    ASSERT_EQ(used(), 1) << s.factor;
    EXPECT_EQ(glyph_at(0).kind, stretch_glyph) << s.factor;
    EXPECT_EQ(glyph_at(0).pixel_width, std::clamp(s.width, -1, 32767)) << s.factor;
  }
  // Box lines: the horizontal width on both sides of the line, the vertical
  // one at each end of a run.
  eval_form("(progn (internal-make-lisp-face 'boxed-test (selected-frame))"
            " (internal-set-lisp-face-attribute 'boxed-test :box '(:line-width (3 . 2)) (selected-frame)))");
  int boxed = lookup_named_face(w, f, intern("boxed-test"), true);
  ASSERT_GE(boxed, 0);
  ASSERT_TRUE(FACE_FROM_ID_OR_NULL(f, boxed)->box);
  const struct {
    bool start, end;
    int width;
  } runs[] = {{true, false, 11}, {false, false, 8}, {true, true, 14}};
  for (const auto &r : runs) {
    set_char('a', 0, boxed);
    it.start_of_box_run_p = r.start;
    it.end_of_box_run_p = r.end;
    produce_element_glyphs(&it);
    EXPECT_EQ(it.pixel_width, r.width);
    EXPECT_EQ(it.ascent, 14);
    EXPECT_EQ(it.descent, 6);
    EXPECT_EQ(glyph_at(0).box_left_edge, r.start);
    EXPECT_EQ(glyph_at(0).box_right_edge, r.end);
  }
}

TEST_F(GuiProduce, ABoxedStringFollowedByUnboxedTextClosesItsBox) {
  // "x", then "S" in a box of 3-pixel lines from a string, then "ab": the
  // box takes 3 pixels on either side of S, so that b is at 8 + 14 + 8.
  eval_form("(progn (internal-make-lisp-face 'string-box-test (selected-frame))"
            " (internal-set-lisp-face-attribute 'string-box-test :box '(:line-width 3) (selected-frame)))");
  const char *boxed = "(propertize \"S\" 'face 'string-box-test)";
  const struct {
    const char *what, *text, *setup;
  } cases[] = {
      {"an after-string", "xab", "(overlay-put (make-overlay 1 2) 'after-string %s)"},
      {"a before-string", "xab", "(overlay-put (make-overlay 2 3) 'before-string %s)"},
      {"a display string", "xYab", "(put-text-property 2 3 'display %s)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    w = window_showing(c.text);
    adjust_frame_glyphs(f);
    char form[256];
    snprintf(form, sizeof form, c.setup, boxed);
    eval_form(form);
    clear_glyph_matrix(w->desired_matrix);
    start_display(&it, w, {BEGV, BEGV_BYTE});
    glyph_row *laid = it.glyph_row;
    display_line(&it, -1);
    ASSERT_GE(laid->area_used[area_text], 4);
    const glyph *g = laid->areas[area_text];
    EXPECT_EQ(std::string({char(g[0].code.ch), char(g[1].code.ch), char(g[2].code.ch), char(g[3].code.ch)}),
              "xSab");
    EXPECT_TRUE(g[1].box_left_edge);
    EXPECT_TRUE(g[1].box_right_edge);
    EXPECT_EQ(g[1].pixel_width, 14);
    EXPECT_EQ(g[0].pixel_width + g[1].pixel_width + g[2].pixel_width, 30) << "the x of b";
    EXPECT_FALSE(g[2].box_left_edge || g[2].box_right_edge || g[3].box_left_edge);
  }
  // The same in a mode line, whose face has no box here.
  display_mode_line(w, MODE_LINE_ACTIVE_FACE_ID, eval_form("'(\"x\" (:propertize \"S\" face string-box-test) \"ab\")"));
  glyph_row *mode = matrix_row(w->desired_matrix, w->desired_matrix->row_count - 1);
  ASSERT_GE(mode->area_used[area_text], 4);
  const glyph *g = mode->areas[area_text];
  EXPECT_EQ(char(g[1].code.ch), 'S');
  EXPECT_TRUE(g[1].box_left_edge && g[1].box_right_edge);
  EXPECT_EQ(g[0].pixel_width + g[1].pixel_width + g[2].pixel_width, 30) << "the x of b in the mode line";
}

TEST_F(GuiProduce, AFullRowDropsTheGlyphAndAsksForWiderRowsOnce) {
  set_char('a');
  int capacity = row_area_capacity(row, area_text);
  ASSERT_GT(capacity, 0);
  f->fonts_changed = false;
  int scale = w->cols_scale;
  for (int i = 0; i < capacity; i++) produce_element_glyphs(&it);
  EXPECT_EQ(used(), capacity);
  EXPECT_FALSE(f->fonts_changed);
  produce_element_glyphs(&it);
  produce_element_glyphs(&it);
  EXPECT_EQ(used(), capacity);
  EXPECT_TRUE(f->fonts_changed);
  EXPECT_EQ(w->cols_scale, scale + 1);
  f->fonts_changed = false;
}

TEST_F(GuiProduce, FontMetricQueries) {
  uint32_t code = 0;
  EXPECT_TRUE(get_char_glyph_code(BYTE8_TO_CHAR(0xE9), fnt, &code));
  EXPECT_EQ(code, 0xE9u);
  EXPECT_FALSE(get_char_glyph_code(missing_glyph_char, fnt, &code));
  EXPECT_EQ(get_per_char_metric(nullptr, 'a'), nullptr);
  EXPECT_EQ(get_per_char_metric(fnt, FONT_INVALID_CODE), nullptr);
  font_metrics *m = get_per_char_metric(fnt, 'j');
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->lbearing, -2);
  int ascent, descent;
  get_font_ascent_descent(fnt, &ascent, &descent);
  EXPECT_EQ(ascent, 12);
  EXPECT_EQ(descent, 4);
  // A font far taller than its size takes its heights from a real glyph.
  int saved_ascent = fnt->ascent;
  fnt->ascent = 100;
  normal_char_ascent_descent(fnt, -1, &ascent, &descent);
  EXPECT_EQ(ascent, 13);
  EXPECT_EQ(descent, 5);
  EXPECT_EQ(normal_char_height(fnt, metric_tall_char), 38);
  fnt->ascent = saved_ascent;
  uint32_t c2 = 7;
  face *fc = get_char_face_and_encoding(f, missing_glyph_char, DEFAULT_FACE_ID, &c2, false);
  EXPECT_EQ(fc, FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID));
  EXPECT_EQ(c2, 0u);
  EXPECT_EQ(estimate_mode_line_height(f, DEFAULT_FACE_ID), 16);
}

// --- Compositions ---

class GuiCompose : public GuiProduce {
 protected:
  // Compose buffer text FROM..TO by COMPONENTS (a Lisp form, nil for the
  // text itself) and produce the composition element at FROM.
  composition *compose(const char *text, int from, int to, const char *components) {
    eval_form("(progn (widen) (erase-buffer))");
    eval_form((std::string("(insert \"") + text + "\")").c_str());
    eval_form((std::string("(compose-region-internal ") + std::to_string(from) + " " + std::to_string(to) + " " +
               components + ")")
                  .c_str());
    produce_at(from);
    EXPECT_EQ(it.kind, element_composition);
    if (it.kind != element_composition) return nullptr;
    return composition_of(it.composition.id);
  }
};

TEST_F(GuiCompose, RulesPlaceComponents) {
  // A rule's low byte is 12 × the point on the glyphs so far plus the point
  // on the new one (0-2 top, 3-5 baseline, 6-8 bottom, 9-11 centre; left,
  // centre, right); bits 16 and up an x offset, 128 meaning none.
  const struct {
    const char *components;
    int x, y, width, ascent, descent;
  } cases[] = {
      {"[?a 24 ?b]", 8, 0, 16, 12, 4},           // top right on top left: side by side, tops aligned
      {"[?a 85 ?b]", 0, -16, 8, 12, 20},         // bottom centre on top centre: stacked below
      {"[?a 12582936 ?b]", 12, 0, 20, 12, 4},    // x offset byte 192: a quarter of the font height further
      {"[?a 52 ?b]", 0, 0, 8, 12, 4},            // baseline centre on baseline centre: overstruck
  };
  for (const auto &c : cases) {
    composition *cmp = compose("ab", 1, 3, c.components);
    ASSERT_NE(cmp, nullptr) << c.components;
    EXPECT_EQ(cmp->glyph_offsets[2], c.x) << c.components;
    EXPECT_EQ(cmp->glyph_offsets[3], c.y) << c.components;
    EXPECT_EQ(it.pixel_width, c.width) << c.components;
    EXPECT_EQ(it.ascent, c.ascent) << c.components;
    EXPECT_EQ(it.descent, c.descent) << c.components;
    ASSERT_EQ(used(), 1) << c.components;
    EXPECT_EQ(glyph_at(0).kind, composition_glyph) << c.components;
    EXPECT_FALSE(glyph_at(0).code.cmp.automatic) << c.components;
    EXPECT_EQ(glyph_at(0).pixel_width, c.width) << c.components;
  }
}

TEST_F(GuiCompose, TabsGiveRoomOnEitherSide) {
  // A trailing tab: the width reaches the right bearing of 'f'.
  composition *cmp = compose("f\t", 1, 3, "nil");
  ASSERT_NE(cmp, nullptr);
  EXPECT_EQ(it.pixel_width, 11);
  // A leading tab: 'j' moves right until its ink starts at 0.
  cmp = compose("\tj", 1, 3, "nil");
  ASSERT_NE(cmp, nullptr);
  EXPECT_EQ(cmp->left_bearing, 0);
  EXPECT_EQ(cmp->glyph_offsets[2], 2);
  EXPECT_EQ(it.pixel_width, 10);
  // Without the tab the ink stays left of the glyph and the row overlaps.
  cmp = compose("j", 1, 2, "nil");
  ASSERT_NE(cmp, nullptr);
  EXPECT_EQ(cmp->left_bearing, -2);
  EXPECT_TRUE(row->has_overlapping_glyphs);
}

TEST_F(GuiCompose, RelativeComponentsAroundTheBase) {
  // Without rules a second component is centred on the first; one below the
  // relative-compose threshold goes above everything so far.
  composition *cmp = compose("aW", 1, 3, "nil");
  ASSERT_NE(cmp, nullptr);
  // 'W' centred at (0 + 8 - 12) / 2 = -2; then everything moves right by 2.
  EXPECT_EQ(cmp->glyph_offsets[0], 2);
  EXPECT_EQ(cmp->glyph_offsets[2], 0);
  EXPECT_EQ(it.pixel_width, 12);
  // '^' lies wholly above its baseline (descent -10): one pixel over the 'a'.
  int saved = fnt->relative_compose;
  fnt->relative_compose = 3;
  cmp = compose("a^", 1, 3, "nil");
  fnt->relative_compose = saved;
  ASSERT_NE(cmp, nullptr);
  EXPECT_EQ(cmp->glyph_offsets[2], 0);
  EXPECT_EQ(cmp->glyph_offsets[3], 3);  // bottom 13, less the 10 below the baseline
  EXPECT_EQ(it.ascent, 19);
  EXPECT_EQ(it.descent, 4);
}

TEST_F(GuiCompose, AnAutomaticCompositionOfNoWidthGetsTheSpaceWidth) {
  lisp_object font_object = make_lisp_ptr(fnt, Lisp_Vectorlike);
  lisp_object glyph_vector = vector_of({make_fixnum(0), make_fixnum(0), make_fixnum('a'), make_fixnum('a'),
                                        make_fixnum(0), make_fixnum(0), make_fixnum(0), make_fixnum(12), make_fixnum(4),
                                        Qnil});
  lisp_object gstring = vector_of({vector_of({font_object, make_fixnum('a')}), Qnil, glyph_vector});
  lisp_object cached = composition_gstring_put_cache(gstring, 1);
  ASSERT_TRUE(FIXNUMP(LGSTRING_ID(cached)));
  set_char('a');
  it.kind = element_composition;
  it.composition.id = XFIXNUM(LGSTRING_ID(cached));
  it.composition.trigger_char = 'a';
  it.composition.cluster_from = 0;
  it.composition.cluster_to = 1;
  it.composition.cluster_charpos = 1;
  it.ascent = 12, it.descent = 4;
  produce_element_glyphs(&it);
  EXPECT_TRUE(it.glyph_not_available_p);
  EXPECT_EQ(it.pixel_width, 8);
  ASSERT_EQ(used(), 1);
  EXPECT_TRUE(glyph_at(0).code.cmp.automatic);
  EXPECT_TRUE(glyph_at(0).missing);
  EXPECT_EQ(glyph_at(0).slice.cmp.first, 0);
  EXPECT_EQ(glyph_at(0).slice.cmp.last, 0);
  // With a width the glyphs' own extents count.
  ASET(glyph_vector, LGLYPH_IX_WIDTH, make_fixnum(10));
  ASET(glyph_vector, LGLYPH_IX_RBEARING, make_fixnum(10));
  ASET(glyph_vector, LGLYPH_IX_ASCENT, make_fixnum(14));
  cached = composition_gstring_put_cache(vector_of({vector_of({font_object, make_fixnum('b')}), Qnil, glyph_vector}), 1);
  set_char('b');
  it.kind = element_composition;
  it.composition.id = XFIXNUM(LGSTRING_ID(cached));
  it.composition.trigger_char = 'b';
  it.composition.cluster_from = 0;
  it.composition.cluster_to = 1;
  produce_element_glyphs(&it);
  EXPECT_FALSE(it.glyph_not_available_p);
  EXPECT_EQ(it.pixel_width, 10);
  EXPECT_EQ(it.ascent, 14);
}

}  // namespace

namespace {

// Whole lines laid out on the recording frame.
class GuiLines : public GuiProduce {
 protected:
  glyph_row *lay_out(int64_t pos) {
    row = fresh_row();
    iterator_on_window(&it, w, pos, row);
    display_line(&it, -1);
    return row;
  }
  int row_width() {
    int x = 0;
    for (int i = 0; i < used(); i++) x += glyph_at(i).pixel_width;
    return x;
  }
};

TEST_F(GuiLines, AnEmptyLineIsAsHighAsItsNewline) {
  eval_form("(progn (erase-buffer) (insert \"a\\n\\nb\") (put-text-property 3 4 'line-height 2.0))");
  lay_out(3);
  EXPECT_EQ(row->height, 32);  // twice the font's 16
  ASSERT_GE(used(), 1);
  EXPECT_EQ(glyph_at(0).ascent, 28);  // the cursor on the blank is as tall as the line
  lay_out(1);
  EXPECT_EQ(row->height, 16);
}

TEST_F(GuiLines, AnExtendedFaceReachesTheWindowEdge) {
  eval_form("(progn (internal-make-lisp-face 'extend-test (selected-frame))"
            " (internal-set-lisp-face-attribute 'extend-test :underline t (selected-frame))"
            " (internal-set-lisp-face-attribute 'extend-test :extend t (selected-frame))"
            " (erase-buffer) (insert \"ab\\ncd\") (put-text-property 1 4 'face 'extend-test))");
  lay_out(1);
  EXPECT_TRUE(row->face_to_edge);
  ASSERT_GE(used(), 3);
  const glyph &last = glyph_at(used() - 1);
  EXPECT_EQ(last.kind, stretch_glyph);
  EXPECT_TRUE(last.no_cursor);
  EXPECT_EQ(last.pixel_width, it.last_visible_x - 16);  // from the end of "ab" to the edge
  // A line in the default face stops at its text.
  lay_out(4);
  EXPECT_FALSE(row->face_to_edge);
  EXPECT_NE(glyph_at(used() - 1).kind, stretch_glyph);
}

// Image elements, measured from images of fixed size in the frame's cache.
class GuiImages : public GuiProduce {
 protected:
  void SetUp() override {
    GuiProduce::SetUp();
    iterator_on_window(&it, w, 1);  // settles the faces: a new face cache clears the image cache
  }
  void TearDown() override {
    for (int64_t id : images) free_fixed_image(f, id);
    GuiProduce::TearDown();
  }
  int64_t image_of(int width, int height, int ascent = 50, int hmargin = 0, int vmargin = 0) {
    images.push_back(add_fixed_image(f, width, height, ascent, hmargin, vmargin));
    return images.back();
  }
  // IT on a fresh row about to show image ID with SLICE (x y width height, as Lisp) at X.
  void set_image(int64_t id, const char *slice = "(nil nil nil nil)", int x = 0, int face_id = DEFAULT_FACE_ID) {
    row = fresh_row();
    iterator_on_window(&it, w, 1, row);
    it.kind = element_image;
    it.image_id = id;
    lisp_object parts = eval_form((std::string("'") + slice).c_str());
    for (int i = 0; i < 4; i++, parts = Fcdr(parts)) it.slice[i] = Fcar(parts);
    it.face_id = face_id;
    it.current_x = x;
    it.object = w->contents;
  }
  std::vector<int64_t> images;
};

TEST_F(GuiImages, AscentMarginsAndSlices) {
  // 40x30 with margins 3 and 2, half above the baseline; 20x20 centred on
  // the font (ascent 12, descent 4).
  int64_t framed = image_of(40, 30, 50, 3, 2), centred = image_of(20, 20, -1);
  const struct {
    int64_t id;
    const char *slice;
    int width, ascent, descent;
    int sx, sy, sw, sh;
  } cases[] = {
      {framed, "(nil nil nil nil)", 46, 16, 18, 0, 0, 40, 30},  // margins on all four sides
      {framed, "(10 0 20 15)", 20, 8, 9, 10, 0, 20, 15},        // top edge only: the top margin
      {framed, "(0.5 0.5 0.5 0.5)", 23, 7, 10, 20, 15, 20, 15},  // bottom-right quarter
      {framed, "(30 20 100 100)", 13, 5, 7, 30, 20, 10, 10},    // cut at the image's edges
      {framed, "(-5 0 10 nil)", 13, 16, 18, 0, 0, 10, 30},      // no offset before the image
      {centred, "(nil nil nil nil)", 20, 14, 6, 0, 0, 20, 20},
  };
  for (const auto &c : cases) {
    set_image(c.id, c.slice, 5);
    produce_element_glyphs(&it);
    EXPECT_EQ(it.pixel_width, c.width) << c.slice;
    EXPECT_EQ(it.ascent, c.ascent) << c.slice;
    EXPECT_EQ(it.descent, c.descent) << c.slice;
    EXPECT_EQ(it.current_x, 5 + c.width) << c.slice;
    ASSERT_EQ(used(), 1) << c.slice;
    const glyph &g = glyph_at(0);
    EXPECT_EQ(g.kind, image_glyph) << c.slice;
    EXPECT_EQ(g.code.img_id, c.id) << c.slice;
    EXPECT_EQ(g.pixel_width, c.width) << c.slice;
    EXPECT_EQ(g.ascent, c.ascent) << c.slice;
    EXPECT_EQ(g.descent, c.descent) << c.slice;
    EXPECT_EQ(g.slice.img.x, c.sx) << c.slice;
    EXPECT_EQ(g.slice.img.y, c.sy) << c.slice;
    EXPECT_EQ(g.slice.img.width, c.sw) << c.slice;
    EXPECT_EQ(g.slice.img.height, c.sh) << c.slice;
  }
  // An empty slice, a fringe bitmap and an id the cache no longer holds
  // produce nothing.
  for (auto [id, slice] : {std::pair<int64_t, const char *>{framed, "(50 0 nil nil)"},
                           {framed, "(0 0 10 0)"}, {-3, "(nil nil nil nil)"}, {100000, "(nil nil nil nil)"}}) {
    set_image(id, slice, 5);
    produce_element_glyphs(&it);
    EXPECT_EQ(it.pixel_width, 0) << id << slice;
    EXPECT_EQ(it.current_x, 5) << id << slice;
    EXPECT_EQ(used(), 0) << id << slice;
  }
}

TEST_F(GuiImages, BoxLinesAndRaisedImages) {
  eval_form("(progn (internal-make-lisp-face 'image-box-test (selected-frame))"
            " (internal-set-lisp-face-attribute 'image-box-test :box '(:line-width (3 . 2)) (selected-frame)))");
  int boxed = lookup_named_face(w, f, intern("image-box-test"), true);
  ASSERT_GE(boxed, 0);
  iterator_on_window(&it, w, 1);  // the changed faces are realized anew, and the image cache cleared
  boxed = lookup_named_face(w, f, intern("image-box-test"), true);
  int64_t framed = image_of(40, 30, 50, 3, 2);
  // Box lines are drawn only along the image's own edges.
  const struct {
    const char *slice;
    int width, ascent, descent;
  } cases[] = {
      {"(nil nil nil nil)", 52, 18, 20},
      {"(10 0 20 15)", 20, 10, 9},
      {"(20 15 20 15)", 26, 7, 12},
  };
  for (const auto &c : cases) {
    set_image(framed, c.slice, 0, boxed);
    it.start_of_box_run_p = it.end_of_box_run_p = true;
    produce_element_glyphs(&it);
    EXPECT_EQ(it.pixel_width, c.width) << c.slice;
    EXPECT_EQ(it.ascent, c.ascent) << c.slice;
    EXPECT_EQ(it.descent, c.descent) << c.slice;
    ASSERT_EQ(used(), 1) << c.slice;
    EXPECT_TRUE(glyph_at(0).box_left_edge) << c.slice;
  }
  // The glyph keeps the image's own ascent; a raise moves the extent.
  set_image(framed, "(nil nil nil nil)", 0, boxed);
  it.start_of_box_run_p = true;
  produce_element_glyphs(&it);
  EXPECT_EQ(glyph_at(0).ascent, 16);
  EXPECT_EQ(it.pixel_width, 49);
  set_image(framed);
  it.voffset = -6;
  produce_element_glyphs(&it);
  EXPECT_EQ(it.ascent, 22);
  EXPECT_EQ(it.descent, 18);
  EXPECT_EQ(glyph_at(0).vertical_offset, -6);
}

TEST_F(GuiImages, CroppingAtTheWindowEdge) {
  set_image(-1);
  const int edge = it.last_visible_x;
  ASSERT_GT(edge, 100);
  int64_t wide = image_of(edge + 100, 10), half = image_of(edge / 2, 10), small = image_of(edge / 8, 10);
  const struct {
    int64_t id;
    int hpos, x;
    line_wrap_method wrap;
    int width;
  } cases[] = {
      {wide, 0, 0, wrap_truncate, edge},              // a new line shows what fits
      {wide, 0, 0, wrap_word, edge},
      {half, 0, edge - 50, wrap_truncate, 50},
      {half, 4, edge - 50, wrap_truncate, 50},        // large: cropped where it is
      {half, 4, edge - 50, wrap_word, edge / 2},      // word wrap moves it to the next line whole
      {wide, 4, 32, wrap_word, edge - 32},            // wider than a line: cropped even so
      {small, 4, edge - 10, wrap_truncate, edge / 8},  // small: goes whole to the next line
      {small, 0, edge - 10, wrap_truncate, 10},
  };
  for (const auto &c : cases) {
    set_image(c.id, "(nil nil nil nil)", c.x);
    it.hpos = c.hpos;
    it.line_wrap = c.wrap;
    produce_element_glyphs(&it);
    SCOPED_TRACE(testing::Message() << "image " << c.id << " hpos " << c.hpos << " x " << c.x << " wrap " << c.wrap);
    EXPECT_EQ(it.pixel_width, c.width);
    ASSERT_EQ(used(), 1);
    EXPECT_EQ(glyph_at(0).pixel_width, c.width);
    EXPECT_EQ(glyph_at(0).slice.img.width, c.width);
  }
}

}  // namespace
