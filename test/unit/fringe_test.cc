// Fringe bitmaps on a window-system frame of pixel cells whose interface
// records what it is asked to draw: the registry's rows in display order,
// fill rows and periods, numbers outside the table, growth and its limit;
// the indicators chosen for laid-out rows through the indicator and cursor
// alists, the rows redrawn, and the geometry handed to the display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "face.h"
#include "fringe.h"
#include "lisp_world.h"
#include "lread.h"
#include "recording_interface.h"
#include "split_frame_world.h"

namespace {

// Feval runs just the first form in TEXT: Fread_from_string returns a pair whose car is that form
// and whose cdr is where reading stopped. Several forms therefore need a progn around them, as
// show adds. The Qt argument asks for lexical binding.
lisp_object eval_text(const std::string &text) {
  return Feval(Fcar(Fread_from_string(build_string(text.c_str()), Qnil, Qnil)), Qt);
}

// The prin1 form, so lists and error objects can be compared as text; strings inside keep their
// quotes.
std::string printed(lisp_object x) { return SSDATA(Fprin1_to_string(x, Qnil, Qnil)); }

int number_of(const char *name) { return lookup_fringe_bitmap(intern(name)); }

// Mirrors the low NBITS bits of V and drops those above: bit i moves to bit nbits - 1 - i, so
// reversed(0x30, 8) is 0x0c. Applied twice with the same NBITS it gives back a value that fits in
// them.
unsigned reversed(unsigned v, int nbits) {
  unsigned r = 0;
  for (int i = 0; i < nbits; i++)
    if (v & (1u << i)) r |= 1u << (nbits - 1 - i);
  return r;
}

// Row I of FB as the display reads it.
unsigned display_row(const fringe_bitmap *fb, int i) {
  // Up to 8 wide a row is one byte, beyond that two bytes with the low one first. Going through
  // bytes keeps the result independent of the host's byte order and of the element type of
  // fb->bits.
  auto *bytes = reinterpret_cast<const unsigned char *>(fb->bits);
  return fb->width <= 8 ? bytes[i] : unsigned(bytes[2 * i]) | unsigned(bytes[2 * i + 1]) << 8;
}

// Fixture that puts the recording interface on the frame's terminal in SetUp and the fixed-metrics
// one back in TearDown. Bitmaps a test makes through define are remembered by name and destroyed
// afterwards, so the numbers in use start the same for the next test.
class Fringes : public pixel_window_test {
 protected:
  // The base SetUp runs first because the frame and window used below are its work. The record is
  // cleared after the interface is swapped, so a test starts with an empty one.
  void SetUp() override {
    pixel_window_test::SetUp();
    load_shipped_lisp({"fringe"});
    f->terminal_->rif = &recording_interface;
    recorded_drawing.clear();
    saved_bitmaps = Vfringe_bitmaps;
    Fselect_window(left, Qt);  // bitmaps are registered with the selected frame's display
  }
  // The bitmaps are destroyed while the recording interface is still installed, the same one they
  // were defined through. The base TearDown comes last, since the frame is still needed here.
  void TearDown() override {
    // The property and the value sit on a global symbol and would otherwise carry over into the
    // next test's layout.
    Fput(intern("overlay-arrow-position"), intern("overlay-arrow-bitmap"), Qnil);
    Fset(intern("overlay-arrow-position"), Qnil);
    for (const char *name : defined) Fdestroy_fringe_bitmap(intern(name));
    Vfringe_bitmaps = saved_bitmaps;
    f->terminal_->rif = &fixed_metrics_interface;
    pixel_window_test::TearDown();
  }
  // Define bitmap NAME by the Lisp form's arguments ARGS; its number.
  int define(const char *name, const std::string &args) {
    // The same name may be pushed many times, and a test may already have destroyed it, so
    // TearDown can call Fdestroy_fringe_bitmap on a name that no longer has a bitmap.
    defined.push_back(name);
    // ARGS is pasted in after the quoted name and holds rows, height, width and alignment in that
    // order: "[255 1] 4 nil '(center t)" gives two rows, height 4, default width, centred and
    // repeated.
    eval_text(std::string("(define-fringe-bitmap '") + name + " " + args + ")");
    return number_of(name);
  }
  // W showing TEXT from its start, laid out as the screen shows it, with
  // SETTINGS evaluated in the buffer first.
  void show(const std::string &text, const std::string &settings = "") {
    w->mode_line_height = w->header_line_height = w->tab_line_height = -1;
    Fselect_window(left, Qt);
    Fset_buffer(buffer);
    lisp_object s = build_string(text.c_str());
    // The text goes in at point and nothing is erased first, so a test that calls show again has
    // to empty the buffer beforehand.
    Finsert(1, &s);
    // Settings are evaluated with the test's buffer current, which is what makes their
    // make-local-variable and put-text-property calls act on it. They must precede the layout,
    // which reads them.
    if (!settings.empty()) eval_text("(progn " + settings + ")");
    adjust_frame_glyphs(f);
    // Cleared before each layout that is to place the overlay arrow; a flag left set by an earlier
    // layout would keep the arrow out of this one.
    overlay_arrow_seen = false;
    show_from(1);
  }
  glyph_row *row(int i) { return matrix_row(w->current_matrix, i); }
  // The left and right bitmap of every text row after an update.
  std::vector<std::pair<int, int>> chosen(int nrows) {
    // The bitmaps are chosen by this update, not by the layout, so the rows are read only after
    // it. Tests that need its return value call update_window_fringes themselves.
    update_window_fringes(w, false);
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < nrows; i++) out.push_back({row(i)->left_fringe_bitmap, row(i)->right_fringe_bitmap});
    return out;
  }
  // Taken in SetUp and put back in TearDown after the destroying; TheTableGrowsUpToItsLimit also
  // restores it by hand, because it frees its bitmaps by number.
  lisp_object saved_bitmaps = Qnil;
  // Raw pointers are kept until TearDown, so names passed to define must live that long; string
  // literals do.
  std::vector<const char *> defined;
};

// ---- The registry ----

TEST_F(Fringes, StandardRowsAreInDisplayOrderOnce) {
  // Converted once at start-up: a second conversion would give the rows back as defined.
  const unsigned left_arrow[] = {0x18, 0x30, 0x60, 0xfc, 0xfc, 0x60, 0x30, 0x18};
  fringe_bitmap *fb = get_fringe_bitmap_data(number_of("left-arrow"));
  ASSERT_EQ(fb->height, 8u);
  // The arrow is not symmetric, so its rows show the bit order: 0x30 must read 0x0c and 0xfc must
  // read 0x3f. Converting twice would give 0x30 again.
  for (int i = 0; i < 8; i++) EXPECT_EQ(display_row(fb, i), reversed(left_arrow[i], 8)) << i;
  fringe_bitmap *empty = get_fringe_bitmap_data(number_of("empty-line"));
  EXPECT_EQ(empty->height, 72u);
  EXPECT_EQ(empty->period, 3u);
  // Rows 1, 4, 7 and so on carry the stripe. 0x3c is its own mirror image, so these rows check the
  // period and not the bit order.
  for (int i = 0; i < 72; i++) EXPECT_EQ(display_row(empty, i), i % 3 == 1 ? reversed(0x3c, 8) : 0u) << i;

  // A display that keeps copies gets the standard bitmaps and the run-time ones.
  int n = define("fr-copy", "[1 2 3]");
  // The define above has itself been recorded; without clearing, its number would appear ahead of
  // the standard ones.
  recorded_drawing.clear();
  gui_init_fringe(&recording_interface);
  std::vector<int> expect;
  // The standard bitmaps have the numbers 1 to 24. Number 0 stands for no bitmap and is not handed
  // over.
  for (int k = 1; k < 25; k++) expect.push_back(k);
  expect.push_back(n);  // the only run-time bitmap: each test destroys its own
  EXPECT_EQ(recorded_drawing.defined_fringe_bitmaps, expect);
  recorded_drawing.clear();
  gui_define_fringe_bitmap(f, n);
  gui_define_fringe_bitmap(f, 1000);  // beyond what is used: nothing
  EXPECT_EQ(recorded_drawing.defined_fringe_bitmaps, std::vector<int>{n});
}

TEST_F(Fringes, DisplayBitOrderForEveryWidth) {
  const unsigned rows[] = {0x0001, 0x8000, 0xa5c3, 0x00ff, 0x1234};
  for (int width = 1; width <= 16; width++) {
    SCOPED_TRACE(width);
    // The decimal numbers are the values of rows[] above. The nil leaves the height to the number
    // of rows, and the one name is redefined for each width.
    int n = define("fr-width", "[1 32768 42435 255 4660] nil " + std::to_string(width));
    fringe_bitmap *fb = get_fringe_bitmap_data(n);
    ASSERT_EQ(fb->width, unsigned(width));
    for (int i = 0; i < 5; i++) {
      // Just the low WIDTH bits count, mirrored within that width. For width 4, 0xa5c3 is cut to
      // 0xc3, whose mirror is 0xc3, and shifting by 4 leaves 0x0c: the low bits 0011 turned into
      // 1100. For width 12, 0x1234 mirrors to 0x2c48 and shifts to 0x2c4. 0x8000 comes out empty
      // for each width below 16.
      unsigned expect = width <= 8 ? reversed(rows[i] & 0xff, 8) >> (8 - width) : reversed(rows[i], 16) >> (16 - width);
      EXPECT_EQ(display_row(fb, i), expect) << i;
    }
  }
}

TEST_F(Fringes, FillRowsPeriodsAndEmptyPatterns) {
  // A height above the number of rows adds empty rows around them, the odd one below: 3 rows in 7
  // get 2 above and 2 below, in 6 they get 1 above and 2 below. A smaller height keeps the first
  // rows, a negative one gives 0 and 900 is cut to 255. With a repeating alignment the filled
  // pattern is the period, copied until 255 rows are full: 2 rows in height 4 become 0, 0xff,
  // 0x01, 0 over and over.
  struct {
    // Rows may come as a vector or as a string, whose character codes are the rows. An element
    // that is not an integer, like a or 2.0, leaves its row empty.
    const char *args;
    unsigned height, period, align;
    // May be shorter than the bitmap; as many rows are compared as are listed. For 900 the three
    // zeros are the start of the (255 - 3) / 2 = 126 empty rows above the pattern.
    std::vector<unsigned> first;  // the first rows as defined (reversed back below)
  } cases[] = {
      {"[255 129 255]", 3, 0, align_centre, {0xff, 0x81, 0xff}},
      {"[255 129 255] 7", 7, 0, align_centre, {0, 0, 0xff, 0x81, 0xff, 0, 0}},
      {"[255 129 255] 6", 6, 0, align_centre, {0, 0xff, 0x81, 0xff, 0, 0}},
      {"[255 129 255] 2", 2, 0, align_centre, {0xff, 0x81}},
      {"[255 129 255] -4", 0, 0, align_centre, {}},
      {"[255 129 255] 900", 255, 0, align_centre, {0, 0, 0}},
      {"[255 1 255] nil nil 'top", 3, 0, align_top, {0xff, 0x01, 0xff}},
      {"[255 1 255] nil nil '(bottom)", 3, 0, align_bottom, {0xff, 0x01, 0xff}},
      {"[255 1 255] nil nil '(top t)", 255, 3, align_top, {0xff, 0x01, 0xff, 0xff, 0x01, 0xff, 0xff}},
      {"[255 1] 4 nil '(center t)", 255, 4, align_centre, {0, 0xff, 0x01, 0, 0, 0xff, 0x01, 0}},
      {"\"\\377\\1\" nil nil '(top nil)", 2, 0, align_top, {0xff, 0x01}},
      {"[a 1 2.0]", 3, 0, align_centre, {0, 0x01, 0}},
      // An empty pattern repeated over the fringe: 255 empty rows, and the definition ends.
      {"[] nil nil '(top t)", 255, 0, align_top, {0, 0, 0, 0}},
      {"[1 2] 0 nil '(top t)", 255, 0, align_top, {0, 0, 0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    // The record is looked up afresh in each round, since redefining fr-fill replaces the one from
    // the round before.
    fringe_bitmap *fb = get_fringe_bitmap_data(define("fr-fill", c.args));
    EXPECT_TRUE(fb->dynamic);
    EXPECT_EQ(fb->height, c.height);
    EXPECT_EQ(fb->period, c.period);
    EXPECT_EQ(fb->align, c.align);
    std::vector<unsigned> got;
    // No case gives a width, so each bitmap is 8 wide and mirroring 8 bits restores the row as it
    // was written in the definition.
    for (size_t i = 0; i < c.first.size(); i++) got.push_back(reversed(display_row(fb, int(i)), 8));
    EXPECT_EQ(got, c.first);
  }
  // The periodic empty pattern has nothing but empty rows.
  fringe_bitmap *fb = get_fringe_bitmap_data(define("fr-fill", "[] nil nil '(top t)"));
  for (int i = 0; i < 255; i++) ASSERT_EQ(display_row(fb, i), 0u) << i;
}

TEST_F(Fringes, NumbersWithoutARecordGiveTheQuestionMark) {
  fringe_bitmap *question = get_fringe_bitmap_data(1);
  EXPECT_EQ(question->height, 10u);
  int n = define("fr-gone", "[1 2 3]");
  // Shows that the number has its own record while defined, so the question mark found for it
  // below is due to the destruction.
  EXPECT_NE(get_fringe_bitmap_data(n), question);
  Fdestroy_fringe_bitmap(intern("fr-gone"));
  // The numbers cover a slot just freed, the last of the first 45 slots, the one after it, and
  // values far outside on both sides, among them some that do not fit in 16 bits.
  for (int k : {n, 44, 45, 1000, 70000, -1, -70000}) EXPECT_EQ(get_fringe_bitmap_data(k), question) << k;
  EXPECT_EQ(get_fringe_bitmap_data(3)->height, 8u);  // a standard number keeps its own
  EXPECT_EQ(get_fringe_bitmap_data(0)->height, 0u);  // no bitmap: nothing to draw
  // Only a number in use may stand for an overlay-arrow bitmap.
  EXPECT_EQ(fringe_bitmap_number(make_fixnum(3)), 3);
  // Zero is the answer for a freed slot, for 0 itself, for negative and too large numbers, and for
  // a value that is not a number.
  for (lisp_object v : {make_fixnum(n), make_fixnum(0), make_fixnum(-2), make_fixnum(100000), Qt})
    EXPECT_EQ(fringe_bitmap_number(v), 0);
}

TEST_F(Fringes, RedefinitionGoesThroughTheInterface) {
  int n = define("fr-redef", "[1 2 3]");
  EXPECT_EQ(recorded_drawing.defined_fringe_bitmaps, std::vector<int>{n});
  recorded_drawing.clear();
  // Defining an existing name keeps its number, so rows that already refer to the number show the
  // new bitmap. The old one is dropped from the display and the new one handed over, one call
  // each.
  EXPECT_EQ(define("fr-redef", "[4]"), n);
  EXPECT_EQ(recorded_drawing.destroyed_fringe_bitmaps, std::vector<int>{n});
  EXPECT_EQ(recorded_drawing.defined_fringe_bitmaps, std::vector<int>{n});
  EXPECT_EQ(get_fringe_bitmap_data(n)->height, 1u);
  // A redefined standard bitmap is the display's to drop; destroyed, it is compiled-in again.
  int arrow = number_of("right-arrow");
  // Kept to compare by address later: destroying the redefinition must bring back this very
  // record, not a copy of it.
  fringe_bitmap *standard = get_fringe_bitmap_data(arrow);
  recorded_drawing.clear();
  EXPECT_EQ(define("right-arrow", "[1 2 3 4 5 6 7 8 9 10 11]"), arrow);
  EXPECT_EQ(get_fringe_bitmap_data(arrow)->height, 11u);
  Fdestroy_fringe_bitmap(intern("right-arrow"));
  // The record has not been cleared since before the redefinition, so the single entry covers both
  // steps: replacing the standard bitmap dropped nothing, and destroying the replacement dropped
  // it once.
  EXPECT_EQ(recorded_drawing.destroyed_fringe_bitmaps, std::vector<int>{arrow});
  EXPECT_EQ(get_fringe_bitmap_data(arrow), standard);
  EXPECT_EQ(number_of("right-arrow"), arrow);
}

TEST_F(Fringes, TheTableGrowsUpToItsLimit) {
  // Numbers go on past the first 45 slots, twenty at a time.
  std::vector<int> numbers;
  // One vector with a single row serves all the definitions.
  lisp_object bits = Fmake_vector(make_fixnum(1), make_fixnum(1));
  lisp_object last = Qnil;
  for (;;) {
    // Each symbol is uninterned, so although they share a print name they are distinct and each
    // one takes a new slot instead of redefining the last.
    lisp_object sym = Fmake_symbol(build_string("fr-many"));
    // Catches the Lisp error so that the loop can end on it: the body returns nil on success, the
    // handler returns the error object. The lambdas capture nothing, as they are passed as plain
    // functions, so the name and rows travel as arguments.
    lisp_object failure = internal_condition_case_2(
        [](lisp_object name, lisp_object rows) {
          Fdefine_fringe_bitmap(name, rows, Qnil, Qnil, Qnil);
          return Qnil;
        },
        sym, bits, Qerror, [](lisp_object e) { return e; });
    if (!NILP(failure)) {
      last = failure;
      break;
    }
    numbers.push_back(lookup_fringe_bitmap(sym));
    // Ends the test if the limit is never reported; the table cannot hold this many numbers within
    // 65536 slots.
    ASSERT_LT(numbers.size(), 70000u);
  }
  // The standard bitmaps end at 24, which leaves slots 25 to 44, twenty in all, free in the first
  // table. More than 25 definitions mean that it grew.
  ASSERT_GT(numbers.size(), 25u);
  for (size_t i = 1; i < numbers.size(); i++) ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << i;
  // The last growth that keeps the table within 65536 slots.
  int slots = 45;
  while (slots + 20 <= 65536) slots += 20;
  EXPECT_EQ(numbers.back(), slots - 1);
  EXPECT_EQ(printed(last), "(error \"No free fringe bitmap slots\")");
  // Freeing them lowers the numbers in use again (the list is put back whole).
  for (int n : numbers) destroy_fringe_bitmap(n);
  Vfringe_bitmaps = saved_bitmaps;
  // The lowest freed number is handed out again, which shows that the slots were really given
  // back.
  EXPECT_EQ(define("fr-after", "[1]"), numbers.front());
}

// Built in a function that is not inlined, so the pointers to the cons and its string live in a
// stack frame that is gone before the collection. The test's own frame then does not keep the face
// alive.
lisp_object __attribute__((noinline)) fresh_face_name() {
  return Fcons(build_string("fr-face-string"), Qnil);
}

TEST_F(Fringes, FacesSurviveACollection) {
  define("fr-faced", "[1]");
  Fset_fringe_bitmap_face(intern("fr-faced"), fresh_face_name());
  Fgarbage_collect();
  // Allocates many conses and strings after the collection, so that storage freed by mistake would
  // be reused and the checks below would read something else.
  for (int i = 0; i < 20000; i++) Fcons(build_string("garbage"), Qnil);
  lisp_object face = fringe_bitmap_face(number_of("fr-faced"));
  ASSERT_TRUE(CONSP(face));
  ASSERT_TRUE(STRINGP(XCAR(face)));
  EXPECT_EQ(std::string(SSDATA(XCAR(face))), "fr-face-string");
}

// ---- Choosing the indicators ----

TEST_F(Fringes, IndicatorAlistForms) {
  show("x\n");
  const char *dflt = "'((truncation left-arrow right-arrow left-triangle))";
  // A list names the left, right, partial left and partial right bitmap; a lone symbol after the
  // dot serves for all four. A missing partial entry falls back to the full one of that side. An
  // entry of t passes the choice on to the default value: with dflt, partial left finds
  // left-triangle, while partial right finds no fourth name and takes right-arrow. A t in the
  // default as well gives no bitmap.
  struct {
    const char *local;    // the buffer's value, nil for none
    const char *global;   // the default value, null: as shipped
    bool right, partial;
    const char *expect;   // a bitmap name, null for none
  } cases[] = {
      {"nil", nullptr, false, false, "left-arrow"},
      {"nil", nullptr, true, false, "right-arrow"},
      {"'((truncation . large-circle))", nullptr, false, false, "large-circle"},
      {"'((truncation . large-circle))", nullptr, true, true, "large-circle"},
      {"'((truncation . nil))", nullptr, true, false, nullptr},
      {"'((truncation exclamation-mark t))", nullptr, false, false, "exclamation-mark"},
      {"'((truncation exclamation-mark t))", nullptr, true, false, "right-arrow"},
      {"'((truncation left-triangle right-triangle filled-square hollow-square))", nullptr, false, true, "filled-square"},
      {"'((truncation left-triangle right-triangle filled-square hollow-square))", nullptr, true, true, "hollow-square"},
      {"'((truncation left-triangle right-triangle filled-square hollow-square))", nullptr, true, false, "right-triangle"},
      {"'((truncation left-triangle right-triangle))", nullptr, false, true, "left-triangle"},
      {"'((continuation . vertical-bar))", nullptr, false, false, "left-arrow"},  // no entry: the default
      {"'((truncation t t))", dflt, false, true, "left-triangle"},
      {"'((truncation t t))", dflt, true, true, "right-arrow"},
      {"'((truncation t t))", "'((truncation t right-arrow))", false, false, nullptr},
      {"nil", "'((truncation t right-arrow))", false, false, nullptr},
      {"nil", "'((truncation . up-arrow))", true, true, "up-arrow"},
      {"'((truncation no-such-bitmap))", nullptr, false, false, nullptr},
  };
  // The default value outlives the test, so the shipped one is saved here and put back after the
  // loop.
  lisp_object shipped = Fdefault_value(intern("fringe-indicator-alist"));
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.local) + " / " + (c.global ? c.global : "shipped"));
    eval_text(std::string("(set-default 'fringe-indicator-alist ") + (c.global ? c.global : "nil") + ")");
    if (!c.global) Fset_default(intern("fringe-indicator-alist"), shipped);
    // With "nil" the local binding is removed instead of being set to nil, so a binding from the
    // round before cannot hide the default.
    eval_text(std::string("(if ") + c.local + " (set (make-local-variable 'fringe-indicator-alist) " + c.local +
              ") (kill-local-variable 'fringe-indicator-alist))");
    // Zero stands for no bitmap, also where the alist names a symbol that is not one.
    int expect = c.expect ? number_of(c.expect) : 0;
    EXPECT_EQ(get_logical_fringe_bitmap(w, intern("truncation"), c.right, c.partial), expect);
  }
  Fset_default(intern("fringe-indicator-alist"), shipped);
  EXPECT_EQ(get_logical_fringe_bitmap(w, intern("no-such-indicator"), false, false), 0);
}

TEST_F(Fringes, BufferBoundaryForms) {
  int tl = number_of("top-left-angle"), tr = number_of("top-right-angle");
  int bl = number_of("bottom-left-angle"), br = number_of("bottom-right-angle");
  // An entry for top or bottom wins over the t entry wherever it stands in the list: with ((t .
  // right) (top . left)) the top goes left and the bottom right. The up entry shows nothing here
  // because the whole buffer is in the window. When a single row is both first and last, one side
  // gets a bracket, but two different sides get an angle each.
  struct {
    const char *text, *ind;
    std::vector<std::pair<int, int>> rows;
  } cases[] = {
      {"a\nb\nc", "nil", {{0, 0}, {0, 0}, {0, 0}}},
      {"a\nb\nc", "'left", {{tl, 0}, {0, 0}, {bl, 0}}},
      {"a\nb\nc", "'right", {{0, tr}, {0, 0}, {0, br}}},
      {"a\nb\nc", "t", {{tl, 0}, {0, 0}, {bl, 0}}},
      {"a\nb\nc", "'((top . left) (bottom . right))", {{tl, 0}, {0, 0}, {0, br}}},
      {"a\nb\nc", "'((t . right) (top . left))", {{tl, 0}, {0, 0}, {0, br}}},
      {"a\nb\nc", "'((up . left))", {{0, 0}, {0, 0}, {0, 0}}},
      {"abc", "'left", {{number_of("left-bracket"), 0}}},
      {"abc", "'((top . left) (bottom . right))", {{tl, br}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.ind);
    Ferase_buffer();
    show(c.text, std::string("(set (make-local-variable 'indicate-buffer-boundaries) ") + c.ind + ")");
    // The number of expected rows decides how many are compared, so rows below the text are not
    // looked at.
    EXPECT_EQ(chosen(int(c.rows.size())), c.rows);
  }
}

TEST_F(Fringes, ScrollArrowsAwayFromTheBufferEnds) {
  show(numbered_lines(80), "(set (make-local-variable 'indicate-buffer-boundaries) '((top . left) (bottom . left) (up . left) (down . right)))");
  // Laid out again from the fifth line, so that text is hidden above the window as well as below
  // it.
  show_from(line_start(5));
  update_window_fringes(w, false);
  EXPECT_EQ(row(0)->left_fringe_bitmap, number_of("up-arrow"));
  // The down arrow belongs to the last row that the layout marked as the window's bottom, which is
  // searched for because its index depends on the window's height.
  int last = -1;
  for (int i = 0; i < w->current_matrix->row_count; i++)
    if (row(i)->window_bottom_indicator) last = i;
  ASSERT_GT(last, 0);
  EXPECT_EQ(row(last)->right_fringe_bitmap, number_of("down-arrow"));
  // The bottom entry asks for the left side, but it applies to the end of the buffer, which is not
  // in view.
  EXPECT_EQ(row(last)->left_fringe_bitmap, 0);
}

TEST_F(Fringes, TallBracketsReachOverNeighbouringRows) {
  define("fr-tall-top", "(make-vector 40 255) nil nil 'top");
  define("fr-tall-bottom", "(make-vector 40 255) nil nil 'bottom");
  show("a\nb\nc\nd\ne\nf",
       "(set (make-local-variable 'indicate-buffer-boundaries) 'left)"
       "(set (make-local-variable 'fringe-indicator-alist) '((top fr-tall-top) (bottom fr-tall-bottom)))");
  update_window_fringes(w, false);
  int top = number_of("fr-tall-top"), bottom = number_of("fr-tall-bottom");
  // The bitmaps are 40 high and the rows 16, so each one spreads over three rows, 16 + 16 + 8. The
  // offset moves the bitmap back to where its own row puts it: two rows below the top row it is
  // -32, two rows above the bottom row it is +32. With six rows the two bitmaps just meet.
  const struct {
    int bitmap, offset;
  } expect[] = {{top, 0}, {top, -16}, {top, -32}, {bottom, 32}, {bottom, 16}, {bottom, 0}};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(row(i)->left_fringe_bitmap, expect[i].bitmap) << i;
    EXPECT_EQ(row(i)->left_fringe_offset, expect[i].offset) << i;
  }
  // A bracket no taller than its row stays on it.
  Ferase_buffer();
  // indicate-buffer-boundaries keeps its local value from the first show, so the brackets are
  // still wanted, now with the shipped bitmaps.
  show("a\nb\nc\nd\ne\nf", "(kill-local-variable 'fringe-indicator-alist)");
  update_window_fringes(w, false);
  EXPECT_EQ(row(0)->left_fringe_bitmap, number_of("top-left-angle"));
  EXPECT_EQ(row(1)->left_fringe_bitmap, 0);
  EXPECT_EQ(row(4)->left_fringe_bitmap, 0);
}

TEST_F(Fringes, EmptyLinesMoveRightWithoutALeftFringe) {
  int mark = number_of("empty-line");
  show("a", "(set (make-local-variable 'indicate-empty-lines) t)");
  EXPECT_EQ(chosen(3), (std::vector<std::pair<int, int>>{{0, 0}, {mark, 0}, {mark, 0}}));
  // The empty-line bitmap has a period, so the row is marked as needing its fringe drawn by that
  // period.
  EXPECT_TRUE(row(1)->periodic_fringe);
  Ferase_buffer();
  show("a", "(set (make-local-variable 'indicate-empty-lines) 'right)");
  EXPECT_EQ(chosen(2), (std::vector<std::pair<int, int>>{{0, 0}, {0, mark}}));
  Ferase_buffer();
  // With no left fringe the mark that t would put on the left goes to the right, the same result
  // as asking for right.
  w->left_fringe_width = 0;
  show("a", "(set (make-local-variable 'indicate-empty-lines) t)");
  EXPECT_EQ(chosen(2), (std::vector<std::pair<int, int>>{{0, 0}, {0, mark}}));
}

TEST_F(Fringes, TruncationAndContinuationBySide) {
  int la = number_of("left-arrow"), ra = number_of("right-arrow");
  int lc = number_of("left-curly-arrow"), rc = number_of("right-curly-arrow");
  // Laid out: a long line continued, then truncated.
  std::string longline(100, 'x');
  show(longline);
  // The first row only continues onto the next, the middle one does both, and the last only
  // continues from above.
  EXPECT_EQ(chosen(3), (std::vector<std::pair<int, int>>{{0, rc}, {lc, rc}, {lc, 0}}));
  Ferase_buffer();
  show(longline, "(set (make-local-variable 'truncate-lines) t)");
  EXPECT_EQ(chosen(1), (std::vector<std::pair<int, int>>{{0, ra}}));
  // The flags of a row, in both directions.
  struct {
    // In a reversed row the truncation flags follow the text, not the screen: truncated_right
    // means cut at the end of the line, which is then at the left edge, so the left arrow appears
    // there. Continued and continuation rows change sides in the same way.
    bool reversed, trunc_left, trunc_right, continued, continuation;
    std::pair<int, int> expect;
  } cases[] = {
      {false, true, false, false, false, {la, 0}}, {false, false, true, false, false, {0, ra}},
      {true, false, true, false, false, {la, 0}},  {true, true, false, false, false, {0, ra}},
      {false, false, false, true, false, {0, rc}}, {false, false, false, false, true, {lc, 0}},
      {true, false, false, true, false, {lc, 0}},  {true, false, false, false, true, {0, rc}},
  };
  for (const auto &c : cases) {
    glyph_row *r = row(0);
    r->reversed = c.reversed, r->truncated_left = c.trunc_left, r->truncated_right = c.trunc_right;
    // A row counts as a continuation when this width is not zero. All five flags are written in
    // each round, so none carries over from the case before.
    r->continued = c.continued, r->continuation_width = c.continuation ? 80 : 0;
    EXPECT_EQ(chosen(1)[0], c.expect) << c.reversed << c.trunc_left << c.trunc_right << c.continued;
  }
}

TEST_F(Fringes, UserBitmapsFromDisplayPropertiesWithTheirFaces) {
  // The face has to exist before the text is laid out, because the display property names it.
  eval_text("(progn (internal-make-lisp-face 'fr-user-face (selected-frame))"
            " (internal-set-lisp-face-attribute 'fr-user-face :foreground \"red\" (selected-frame)))");
  show("ab\ncd\nef",
       "(put-text-property 1 2 'display '(left-fringe large-circle fr-user-face))"
       "(put-text-property 4 5 'display '(right-fringe left-triangle))"
       "(put-text-property 7 8 'display '(left-fringe no-such-bitmap))");
  update_window_fringes(w, false);
  EXPECT_EQ(row(0)->left_fringe_bitmap, number_of("large-circle"));
  // The layout has stored the face named in the property in the row; the drawing below must use
  // the same one.
  int face_id = int(row(0)->left_fringe_face);
  EXPECT_NE(face_id, 0);
  EXPECT_EQ(row(1)->right_fringe_bitmap, number_of("left-triangle"));
  EXPECT_EQ(row(2)->left_fringe_bitmap, 0);
  recorded_drawing.clear();
  draw_fringe_bitmap(w, row(0), true);
  ASSERT_EQ(recorded_drawing.fringes.size(), 1u);
  EXPECT_EQ(recorded_drawing.fringes[0].which, number_of("large-circle"));
  EXPECT_EQ(recorded_drawing.fringes[0].face->id, face_id);
  // A face given to the bitmap itself colours it where the row names none.
  define("fr-coloured", "[255]");
  Fset_fringe_bitmap_face(intern("fr-coloured"), intern("fr-user-face"));
  recorded_drawing.clear();
  // Row 2 got no bitmap and no face from its property, so the bitmap's own face decides the
  // colour. The bitmap is passed by number because the row does not name it.
  draw_fringe_bitmap_1(w, row(2), true, 0, number_of("fr-coloured"));
  ASSERT_EQ(recorded_drawing.fringes.size(), 1u);
  EXPECT_NE(recorded_drawing.fringes[0].face->id, FRINGE_FACE_ID);
  Fset_fringe_bitmap_face(intern("fr-coloured"), Qnil);
  recorded_drawing.clear();
  draw_fringe_bitmap_1(w, row(2), true, 0, number_of("fr-coloured"));
  // Once the bitmap's own face is taken away, drawing falls back to the fringe face as it is
  // looked up for this window.
  EXPECT_EQ(recorded_drawing.fringes[0].face->id, lookup_named_face(w, f, intern("fringe"), false));
}

TEST_F(Fringes, OverlayArrowBitmaps) {
  show("a\nb\nc");
  // Position 3 is the start of the second line, hence row 1.
  eval_text("(setq overlay-arrow-position (set-marker (make-marker) 3))");
  overlay_arrow_seen = false;
  show_from(1);
  EXPECT_EQ(row(1)->arrow_bitmap, -1);  // the default arrow, named by the indicator alist
  update_window_fringes(w, false);
  EXPECT_EQ(row(1)->arrow_bitmap, number_of("right-triangle"));
  EXPECT_EQ(row(0)->arrow_bitmap, 0);
  recorded_drawing.clear();
  draw_fringe_bitmap(w, row(1), true);
  ASSERT_EQ(recorded_drawing.fringes.size(), 2u);  // the row's own, then the arrow over it
  EXPECT_FALSE(recorded_drawing.fringes[0].overlay_p);
  EXPECT_EQ(recorded_drawing.fringes[1].which, number_of("right-triangle"));
  EXPECT_TRUE(recorded_drawing.fringes[1].overlay_p);
  EXPECT_EQ(printed(Ffringe_bitmaps_at_pos(make_fixnum(3), left)), "(nil nil right-triangle)");
  // The arrow moved (laid out, not yet shown): both rows' fringes are drawn again.
  draw_window_fringes(w, false);
  eval_text("(set-marker overlay-arrow-position 5)");
  overlay_arrow_seen = false;
  // Only the desired matrix is laid out anew. The current one still has the arrow on row 1, and
  // the update finds the change by comparing the two.
  clear_glyph_matrix(w->desired_matrix);
  ASSERT_EQ(try_window(left, {1, 1}, 0), 1);
  EXPECT_TRUE(update_window_fringes(w, false));
  EXPECT_FALSE(row(0)->fringe_redraw);
  EXPECT_TRUE(row(1)->fringe_redraw);
  EXPECT_TRUE(row(2)->fringe_redraw);
  EXPECT_EQ(row(1)->arrow_bitmap, 0);
  EXPECT_EQ(row(2)->arrow_bitmap, number_of("right-triangle"));
  recorded_drawing.clear();
  draw_window_fringes(w, false);
  // Row 1, at y 16, gets its left and right fringe. Row 2, at y 32, gets the same two and the
  // arrow over one of them, hence three entries. Row 0 is left alone.
  EXPECT_EQ(recorded_drawing.fringe_rows_y, (std::vector<int>{16, 16, 32, 32, 32}));
  // The variable's own bitmap.
  Fput(intern("overlay-arrow-position"), intern("overlay-arrow-bitmap"), intern("large-circle"));
  overlay_arrow_seen = false;
  show_from(1);
  // A bitmap on the variable's property is put into the row by the layout itself; the -1 above is
  // resolved by the update instead.
  EXPECT_EQ(row(2)->arrow_bitmap, number_of("large-circle"));
  update_window_fringes(w, false);
  EXPECT_EQ(printed(Ffringe_bitmaps_at_pos(make_fixnum(5), left)), "(nil nil large-circle)");
}

TEST_F(Fringes, OnlyChangedRowsAreRedrawn) {
  show(numbered_lines(5), "(set (make-local-variable 'indicate-empty-lines) t)");
  EXPECT_TRUE(update_window_fringes(w, false));
  recorded_drawing.clear();
  EXPECT_TRUE(draw_window_fringes(w, false));
  EXPECT_GT(recorded_drawing.fringes.size(), 10u);  // every row, both sides
  // Nothing changed: nothing to draw.
  EXPECT_FALSE(update_window_fringes(w, false));
  recorded_drawing.clear();
  // The first drawing cleared the redraw flags, so a second one finds no work and returns false.
  EXPECT_FALSE(draw_window_fringes(w, false));
  EXPECT_TRUE(recorded_drawing.fringes.empty());
  // One row truncated: that row alone, both its fringes.
  row(2)->truncated_right = true;
  EXPECT_TRUE(update_window_fringes(w, false));
  recorded_drawing.clear();
  EXPECT_TRUE(draw_window_fringes(w, false));
  EXPECT_EQ(recorded_drawing.fringe_rows_y, (std::vector<int>{row(2)->y, row(2)->y}));
  // Keeping the current rows: the change is seen but not taken over, nor reported.
  row(3)->truncated_right = true;
  EXPECT_FALSE(update_window_fringes(w, true));
  EXPECT_TRUE(row(3)->fringe_redraw);
  EXPECT_EQ(row(3)->right_fringe_bitmap, number_of("right-arrow"));  // the row is its own current row
  recorded_drawing.clear();
  EXPECT_TRUE(draw_window_fringes(w, false));
  EXPECT_EQ(recorded_drawing.fringe_rows_y, (std::vector<int>{row(3)->y, row(3)->y}));
  // Nothing to draw, but a side without a fringe counts when asked about.
  EXPECT_FALSE(draw_window_fringes(w, true));
  // Changes what the second argument reports, not what is drawn: with false the result is still
  // false, since no row is waiting to be redrawn.
  w->right_fringe_width = 0;
  EXPECT_FALSE(draw_window_fringes(w, false));
  EXPECT_TRUE(draw_window_fringes(w, true));
}

TEST_F(Fringes, CursorBitmapsByType) {
  show("a\nb");
  update_window_fringes(w, false);
  glyph_row *r = row(0);
  // Type 1 depends on the row's height: at 16 the hollow rectangle fits, at 12 the smaller hollow
  // square is taken. Type -1 has no bitmap.
  struct {
    int type, height;
    const char *bitmap;  // null: no cursor bitmap
    bool row_overlay;
  } cases[] = {
      {0, 16, "filled-rectangle", true}, {1, 16, "hollow-rectangle", true}, {1, 12, "hollow-square", true},
      {2, 16, "vertical-bar", true},     {3, 16, "horizontal-bar", true},   {-1, 16, nullptr, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    r->visible_height = c.height;
    // Set again in each round, as the case without a bitmap clears both flags while drawing.
    r->cursor_in_fringe = true;
    w->cursor_drawn = true;
    w->phys_cursor_type = c.type;
    recorded_drawing.clear();
    // In a row that is not reversed the cursor stands past the end of the text in the right
    // fringe, so that is the side drawn.
    draw_fringe_bitmap(w, r, false);
    auto &d = recorded_drawing.fringes;
    if (!c.bitmap) {
      // With no cursor bitmap the row's own is drawn as usual, and the flags are cleared so that
      // nothing takes the cursor for drawn.
      ASSERT_EQ(d.size(), 1u);
      EXPECT_FALSE(d[0].overlay_p);
      EXPECT_FALSE(r->cursor_in_fringe);
      EXPECT_FALSE(w->cursor_drawn);
      continue;
    }
    ASSERT_EQ(d.size(), 2u);
    // The cursor bitmap goes first and clears what is beneath it; the row's own follows as an
    // overlay, so both stay visible.
    EXPECT_EQ(d[0].which, number_of(c.bitmap));
    EXPECT_TRUE(d[0].cursor_p);
    EXPECT_FALSE(d[0].overlay_p);
    EXPECT_EQ(d[1].overlay_p, c.row_overlay);
    EXPECT_EQ(d[1].cursor_p, c.type == 0);  // only a filled box has the row's bitmap marked too
  }
  // The cursor stands in the left fringe of a reversed row.
  r->visible_height = 16, r->reversed = true, r->cursor_in_fringe = true, w->phys_cursor_type = 2;
  recorded_drawing.clear();
  draw_fringe_bitmap(w, r, false);
  // The right side of the reversed row gets just its own bitmap; drawing the left side below adds
  // the cursor.
  EXPECT_EQ(recorded_drawing.fringes.size(), 1u);
  recorded_drawing.clear();
  draw_fringe_bitmap(w, r, true);
  EXPECT_EQ(recorded_drawing.fringes.size(), 2u);
  // A buffer's own alist first, then the default one.
  eval_text("(set (make-local-variable 'fringe-cursor-alist) '((bar . large-circle)))");
  recorded_drawing.clear();
  draw_fringe_bitmap(w, r, true);
  EXPECT_EQ(recorded_drawing.fringes[0].which, number_of("large-circle"));
  // The buffer's alist has no entry for this type, so the default one supplies horizontal-bar.
  w->phys_cursor_type = 3;
  recorded_drawing.clear();
  draw_fringe_bitmap(w, r, true);
  EXPECT_EQ(recorded_drawing.fringes[0].which, number_of("horizontal-bar"));
  // An entry that is present but names nothing is final: the default is not asked, and just the
  // row's own bitmap is drawn.
  eval_text("(set (make-local-variable 'fringe-cursor-alist) '((hbar)))");
  recorded_drawing.clear();
  draw_fringe_bitmap(w, r, true);
  EXPECT_EQ(recorded_drawing.fringes.size(), 1u);
}

TEST_F(Fringes, DrawingGeometry) {
  show("a\nb\nc");
  update_window_fringes(w, false);
  glyph_row *r = row(1);
  int bl = window_box_left(w, area_text), br = window_box_right(w, area_text);
  int top = FRAME_INTERNAL_BORDER_WIDTH(f) + w->pixel_top;
  // The left fringe is the 8 pixels before bl, the right one the 8 after br. A 4 wide bitmap
  // leaves (8 - 4) / 2 = 2 pixels on either side, and 2 rows in a row of 16 start (16 - 2) / 2 = 7
  // down, or 14 down when aligned to the bottom. bx and nx are the strip to clear; a bx of -1
  // means none.
  struct {
    const char *args;
    bool left;
    int x, y, wd, h, bx, nx;
  } cases[] = {
      // 4 wide in 8: centred, the strip cleared first.
      {"[15 15] nil 4", true, bl - 4 - 2, top + 16 + 7, 4, 2, bl - 8, 8},
      {"[15 15] nil 4", false, br + 2, top + 16 + 7, 4, 2, br, 8},
      // As wide as the fringe and as tall as the row: nothing to clear.
      {"(make-vector 16 255)", true, bl - 8, top + 16, 8, 16, -1, 0},
      // Wider than the fringe: cut to it.
      {"(make-vector 16 65535) nil 16", true, bl - 8, top + 16, 8, 16, -1, 0},
      {"(make-vector 16 65535) nil 16", false, br, top + 16, 8, 16, -1, 0},
      // Aligned: top stays, bottom goes down to the row's visible end.
      {"[255 255] nil nil 'top", true, bl - 8, top + 16, 8, 2, bl - 8, 8},
      {"[255 255] nil nil 'bottom", true, bl - 8, top + 16 + 14, 8, 2, bl - 8, 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.args) + (c.left ? " left" : " right"));
    int n = define("fr-geometry", c.args);
    recorded_drawing.clear();
    draw_fringe_bitmap_1(w, r, c.left, 0, n);
    ASSERT_EQ(recorded_drawing.fringes.size(), 1u);
    const draw_fringe_bitmap_params &p = recorded_drawing.fringes[0];
    EXPECT_EQ(p.which, n);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.wd, c.wd);
    EXPECT_EQ(p.h, c.h);
    EXPECT_EQ(p.dh, 0);
    EXPECT_EQ(p.bx, c.bx);
    // nx has a meaning only when there is a strip to clear; by and ny are filled in either way.
    if (c.bx >= 0) {
      EXPECT_EQ(p.nx, c.nx);
    }
    EXPECT_EQ(p.by, top + 16);
    EXPECT_EQ(p.ny, 16);
  }
  // A window right of another keeps the pixel next to it when nothing there divides them.
  window *rw = XWINDOW(right);
  f->right_divider_width = 0;
  int n = define("fr-geometry", "[15] nil 4");
  recorded_drawing.clear();
  // The row comes from the other window's matrix and merely lends its position and height.
  draw_fringe_bitmap_1(rw, r, true, 0, n);
  ASSERT_EQ(recorded_drawing.fringes.size(), 1u);
  int rbl = window_box_left(rw, area_text);
  // The strip starts one pixel later than the fringe and is 7 wide instead of 8, so clearing it
  // does not wipe the pixel column at the window's left edge.
  EXPECT_EQ(recorded_drawing.fringes[0].bx, rbl - 7);
  EXPECT_EQ(recorded_drawing.fringes[0].nx, 7);
}

TEST_F(Fringes, PeriodicRowsStartWithinTheirPeriod) {
  show("a\nb\nc");
  int n = define("fr-periodic", "[1 2 3] nil nil '(top t)");
  glyph_row *r = row(1);
  int top = FRAME_INTERNAL_BORDER_WIDTH(f) + w->pixel_top;
  // Positions are written straight into the row, including negative ones as for a row scrolled
  // partly or wholly above the window. Where nothing is drawn the round is skipped.
  for (int y : {0, 16, 17, 31, -1, -20, -21, -300}) {
    SCOPED_TRACE(y);
    r->y = y;
    recorded_drawing.clear();
    draw_fringe_bitmap_1(w, r, true, 0, n);
    if (recorded_drawing.fringes.empty()) continue;
    const draw_fringe_bitmap_params &p = recorded_drawing.fringes[0];
    int fy = top + y;
    // The pattern is tied to the position on the frame, not to the row, so it runs on unbroken
    // from one row to the next. At fy 17 two bitmap rows are skipped; at fy -1, where % gives -1,
    // the added 3 makes it 2 as well.
    EXPECT_EQ(p.dh, ((fy % 3) + 3) % 3);
    EXPECT_GE(p.dh, 0);
    // What is skipped at the start is taken off the height, so reading ends at the bitmap's last
    // row: 2 skipped leave 253.
    EXPECT_EQ(p.dh + p.h, 255);
  }
}

TEST_F(Fringes, BitmapsAtPositions) {
  std::string text = "short\n" + std::string(100, 'x') + "\nend";
  show(text, "(set (make-local-variable 'truncate-lines) t)");
  update_window_fringes(w, false);
  // The result lists the left, right and overlay-arrow bitmap, with nil for none. Position 1 is in
  // the short line, 10 in the long truncated one, which starts at 7.
  EXPECT_EQ(printed(Ffringe_bitmaps_at_pos(make_fixnum(1), left)), printed(list3(Qnil, Qnil, Qnil)));
  EXPECT_EQ(printed(Ffringe_bitmaps_at_pos(make_fixnum(10), left)), printed(list3(Qnil, intern("right-arrow"), Qnil)));
  Fgoto_char(make_fixnum(10));
  // Without a position or window, point in the selected window is used, moved to 10 just above.
  EXPECT_EQ(printed(Ffringe_bitmaps_at_pos(Qnil, Qnil)), printed(list3(Qnil, intern("right-arrow"), Qnil)));
  // Another window's point is its own.
  Fset_window_point(right, make_fixnum(10));
  EXPECT_TRUE(NILP(Ffringe_bitmaps_at_pos(Qnil, right)));  // nothing laid out there
  // Past the accessible end.
  Fnarrow_to_region(make_fixnum(1), make_fixnum(5));
  lisp_object err = internal_condition_case_1(
      [](lisp_object pos) { return Ffringe_bitmaps_at_pos(pos, Qnil); }, make_fixnum(10), Qerror,
      [](lisp_object e) { return e; });
  ASSERT_TRUE(CONSP(err));
  EXPECT_EQ(XCAR(err), Qargs_out_of_range);
  Fwiden();
}

}  // namespace
