// Glyph rows and runs of rows as the layout engine and the update use them:
// rotation against a model, position shifts, row comparison, the line hash
// and draw cost of text-terminal rows, margins reserved, and pools that only
// grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "forms.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "matrix_dump.h"
#include "term.h"
#include "terminal.h"
#include "window.h"

namespace {

// A row over glyph storage of its own: LEFT, TEXT and RIGHT glyphs of room.
struct hand_row {
  std::vector<glyph> storage;
  glyph_row row{};
  hand_row(int left = 0, int text = 8, int right = 0) : storage(size_t(left + text + right), glyph{}) {
    row.areas[area_left_margin] = storage.data();
    row.areas[area_text] = storage.data() + left;
    row.areas[area_right_margin] = storage.data() + left + text;
    row.areas[area_end] = storage.data() + left + text + right;
  }
  // Text-area glyphs: each character of TEXT in FACE.
  hand_row &text(const char *text, unsigned face = 0) {
    for (const char *p = text; *p; p++) {
      glyph g = space_glyph;
      g.code.ch = uint8_t(*p);
      g.face_id = face;
      row.areas[area_text][row.area_used[area_text]++] = g;
    }
    return *this;
  }
};

glyph_matrix matrix_of(std::vector<glyph_row> &rows) {
  glyph_matrix m{};
  m.row_array = rows.data();
  m.rows_alloc = m.row_count = int(rows.size());
  return m;
}

TEST(GlyphRows, RotationMatchesAModel) {
  // Each row: first, last, by.
  struct rotation {
    int first, last, by;
  } cases[] = {{0, 8, 0}, {2, 6, -1}, {2, 6, 1}, {0, 8, 3}, {0, 8, -5}, {3, 4, 0}, {1, 7, 5}, {1, 7, -5}};
  for (const rotation &c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last) + " by " + std::to_string(c.by));
    std::vector<glyph_row> rows(8);
    std::vector<int> model(8);
    for (int i = 0; i < 8; i++) rows[size_t(i)].y = model[size_t(i)] = i;
    glyph_matrix m = matrix_of(rows);
    rotate_matrix(&m, c.first, c.last, c.by);
    int span = c.last - c.first;
    // Towards higher indices for a positive BY: the last BY rows come first.
    std::rotate(model.begin() + c.first, model.begin() + c.first + ((span - c.by) % span + span) % span,
                model.begin() + c.last);
    for (int i = 0; i < 8; i++) EXPECT_EQ(rows[size_t(i)].y, model[size_t(i)]) << i;
  }
  // The documented case: by -1 over rows 2..5 takes row 2 to index 4.
  std::vector<glyph_row> rows(6);
  for (int i = 0; i < 6; i++) rows[size_t(i)].y = i;
  glyph_matrix m = matrix_of(rows);
  rotate_matrix(&m, 2, 5, -1);
  EXPECT_EQ(rows[2].y, 3);
  EXPECT_EQ(rows[3].y, 4);
  EXPECT_EQ(rows[4].y, 2);
}

TEST(GlyphRows, PositionShiftsMoveGlyphsOnlyOfEnabledRows) {
  ensure_lisp_world();
  lisp_object buffer = Fcurrent_buffer(), string = build_string("s");
  // Each row: enabled, shows text with an empty text area, then the glyph
  // positions expected after a shift of +10 for glyphs from the buffer at 5,
  // from the buffer at 0, from a string at 5 and from nowhere at 5.
  struct shift_case {
    bool enabled, empty_showing_text;
    int64_t buffer5, buffer0, string5, none5, first_slot;
  } cases[] = {
      {true, false, 15, 0, 5, 5, -1},
      {false, false, 5, 0, 5, 5, -1},
      {true, true, -1, -1, -1, -1, 17},
      {false, true, -1, -1, -1, -1, 7},
  };
  for (const shift_case &c : cases) {
    SCOPED_TRACE(std::string(c.enabled ? "enabled" : "disabled") + (c.empty_showing_text ? ", empty" : ""));
    hand_row r(1, 4, 0);
    glyph_row *row = &r.row;
    row->enabled = c.enabled;
    row->start_pos.pos = {3, 4};
    row->end_pos.pos = {8, 9};
    row->min_pos = {3, 4};
    row->max_pos = {7, 8};
    if (c.empty_showing_text) {
      row->shows_text = true;
      row->areas[area_text]->position = 7;
    } else {
      glyph *g = row->areas[area_text];
      g[0].source = buffer, g[0].position = 5;
      g[1].source = buffer, g[1].position = 0;
      g[2].source = string, g[2].position = 5;
      g[3].source = Qnil, g[3].position = 5;
      row->area_used[area_text] = 4;
    }
    std::vector<glyph_row> rows{*row};
    glyph_matrix m = matrix_of(rows);
    increment_matrix_positions(&m, 0, 1, 10, 12);
    EXPECT_EQ(rows[0].start_pos.pos.charpos, 13);
    EXPECT_EQ(rows[0].start_pos.pos.bytepos, 16);
    EXPECT_EQ(rows[0].end_pos.pos.charpos, 18);
    EXPECT_EQ(rows[0].min_pos.bytepos, 16);
    EXPECT_EQ(rows[0].max_pos.charpos, 17);
    glyph *g = rows[0].areas[area_text];
    if (c.empty_showing_text) {
      EXPECT_EQ(g[0].position, c.first_slot);
    } else {
      EXPECT_EQ(g[0].position, c.buffer5);
      EXPECT_EQ(g[1].position, c.buffer0);
      EXPECT_EQ(g[2].position, c.string5);
      EXPECT_EQ(g[3].position, c.none5);
    }
  }
}

TEST(GlyphRows, RowsCompareByLookNotBySource) {
  // Each case changes B from a copy of A; then whether they compare equal.
  struct compare_case {
    const char *what;
    void (*change)(glyph_row *b, glyph_row *a);
    bool mouse_face_p, equal;
  } cases[] = {
      {"nothing", [](glyph_row *, glyph_row *) {}, false, true},
      {"the hash", [](glyph_row *b, glyph_row *) { b->content_hash++; }, false, false},
      {"a face", [](glyph_row *b, glyph_row *) { b->areas[area_text][1].face_id = 3; }, false, false},
      {"a character", [](glyph_row *b, glyph_row *) { b->areas[area_text][0].code.ch = 'z'; }, false, false},
      {"a glyph's position and source",
       [](glyph_row *b, glyph_row *) {
         b->areas[area_text][0].position = 99;
         b->areas[area_text][0].source = Qt;
       },
       false, true},
      {"the last composition index",
       [](glyph_row *b, glyph_row *a) {
         for (glyph_row *r : {a, b}) r->areas[area_text][2].kind = composition_glyph;
         b->areas[area_text][2].slice.cmp.last = 7;
       },
       false, true},
      {"the first composition index",
       [](glyph_row *b, glyph_row *a) {
         for (glyph_row *r : {a, b}) r->areas[area_text][2].kind = composition_glyph;
         b->areas[area_text][2].slice.cmp.first = 7;
       },
       false, false},
      {"the used count", [](glyph_row *b, glyph_row *) { b->area_used[area_text]--; }, false, false},
      {"mouse face, ignored", [](glyph_row *b, glyph_row *) { b->mouse_face = true; }, false, true},
      {"mouse face, compared", [](glyph_row *b, glyph_row *) { b->mouse_face = true; }, true, false},
      {"a continuation width, both above 0",
       [](glyph_row *b, glyph_row *a) { a->continuation_width = 3, b->continuation_width = 5; }, false, true},
      {"a continuation row and a first row", [](glyph_row *b, glyph_row *) { b->continuation_width = 5; }, false,
       false},
      {"the visible height", [](glyph_row *b, glyph_row *) { b->visible_height--; }, false, false},
      {"the left fringe bitmap", [](glyph_row *b, glyph_row *) { b->left_fringe_bitmap = 4; }, false, false},
      {"reversed", [](glyph_row *b, glyph_row *) { b->reversed = true; }, false, false},
  };
  for (const compare_case &c : cases) {
    SCOPED_TRACE(c.what);
    hand_row a, b;
    a.text("abc", 2), b.text("abc", 2);
    a.row.content_hash = b.row.content_hash = 77;
    a.row.visible_height = b.row.visible_height = 1;
    c.change(&b.row, &a.row);
    EXPECT_EQ(row_equal_p(&a.row, &b.row, c.mouse_face_p), c.equal);
  }
  // A row equals itself even with a stale hash.
  hand_row a;
  a.text("x");
  a.row.content_hash = 1;
  EXPECT_TRUE(row_equal_p(&a.row, &a.row, true));
}

TEST(GlyphRows, AssignSwapsStorageAndCopiesTheRest) {
  hand_row to, from;
  to.text("old");
  from.text("new", 4);
  from.row.y = 7, from.row.height = 1, from.row.continued = true, from.row.content_hash = 9;
  glyph *to_storage = to.row.areas[area_text], *from_storage = from.row.areas[area_text];
  assign_row(&to.row, &from.row);
  EXPECT_EQ(dump_row(&to.row), " [continued]||n{4}e{4}w{4}||");
  EXPECT_EQ(to.row.areas[area_text], from_storage);
  EXPECT_EQ(from.row.areas[area_text], to_storage);
  EXPECT_EQ(row_text(&from.row), "old");
  EXPECT_EQ(to.row.content_hash, 9u);
  EXPECT_EQ(to.row.y, 7);
}

TEST(GlyphRows, FillingAndBlanks) {
  hand_row r(2, 5, 1);
  r.text("ab");
  fill_up_glyph_row_area_with_spaces(&r.row, area_text);
  fill_up_glyph_row_area_with_spaces(&r.row, area_right_margin);
  EXPECT_EQ(dump_row(&r.row), " ||ab   | |");
  EXPECT_EQ(count_blanks(r.row.areas[area_text] + 2, 3), 3);
  EXPECT_EQ(count_blanks(r.row.areas[area_text], 5), 0);
  EXPECT_EQ(count_blanks(r.row.areas[area_text], 0), 0);
  hand_row s(0, 6, 0);
  s.text(" ", 1).text("  x");
  EXPECT_EQ(count_blanks(s.row.areas[area_text], 4), 0);  // a space in a face is no blank
  EXPECT_EQ(count_blanks(s.row.areas[area_text] + 1, 3), 2);
  hand_row f(0, 6, 0);
  f.text("q");
  fill_up_frame_row_with_spaces(&f.row, 4);
  EXPECT_EQ(row_text(&f.row), "q   ");
  fill_up_frame_row_with_spaces(&f.row, 2);  // never shortens
  EXPECT_EQ(row_text(&f.row), "q   ");
}

// --- On a text-terminal frame ---

class TextTerminalRows : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    static terminal *t = test_terminal(terminal_termcap, "rows-test-tty");
    static tty record{};
    t->display_info = &record;
    rec = &record;
    rec->insert_null_glitch = false;
    frame_obj = live_frame(true, t);
    saved_table = Vglyph_table;
  }
  void TearDown() override {
    Vglyph_table = saved_table;
    rec->insert_null_glitch = false;
    window_world_test::TearDown();
  }
  frame *f() { return XFRAME(frame_obj); }
  tty *rec = nullptr;
  lisp_object frame_obj = Qnil, saved_table = Qnil;
};

TEST_F(TextTerminalRows, LineHashes) {
  // Each row: the text (and its face), enabled, blanks written explicitly, the hash.
  struct hash_case {
    const char *text;
    unsigned face;
    bool enabled, glitch;
    uint32_t hash;
  } cases[] = {
      {"a", 0, false, false, 0},
      {"", 0, true, false, 1},
      {"a", 0, true, false, 97 << 4},
      {"a", 2, true, false, (97 << 4) + 2},
      {"a", 0, true, true, 65 << 4},
      {" ", 0, true, true, 1},  // a blank written explicitly hashes to 0, which is taken
      {"ab", 0, true, false, ((((97 << 4) << 4) + 98) << 4)},
  };
  for (const hash_case &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    rec->insert_null_glitch = c.glitch;
    hand_row r;
    r.text(c.text, c.face);
    r.row.enabled = c.enabled;
    EXPECT_EQ(line_hash_code(f(), &r.row), c.hash);
  }
}

// The line hash as its definition states it, one step at a time; *WIDE
// is set when a step's result went past 28 bits.
uint32_t reference_line_hash(const glyph_row *row, bool glitch, bool *wide) {
  if (!row->enabled) return 0;
  uint32_t h = 0;
  auto step = [wide](uint32_t h, uint32_t v) {
    h = (((h << 4) + (h >> 24)) & 0x0fffffff) + v;
    *wide |= h > 0x0fffffff;
    return h;
  };
  for (int i = 0; i < row->area_used[area_text]; i++) {
    const glyph &g = row->areas[area_text][i];
    h = step(step(h, glitch ? g.code.ch - 32 : g.code.ch), g.face_id);
  }
  return h == 0 ? 1 : h;
}

TEST_F(TextTerminalRows, LineHashesOfAnyGlyphsAsDefined) {
  // Long rows of characters and faces up to their largest, control
  // characters under the glitch (below 0 once 32 is taken off), and rows
  // of plain text: the hash, carried to 28 bits and beyond, stays the
  // definition's, and the plan's figures agree with the functions.
  std::mt19937 rng(2026);
  const uint32_t chars[] = {0, 1, 31, 32, 'a', 0x7f, 0xe9, 0x3fff, 0x10ffff, 0x3fff7f, 0x3fffff};
  const unsigned faces[] = {0, 1, 7, 0xfff, 0xfffff};
  int wide_rows = 0;
  for (int k = 0; k < 400; k++) {
    bool glitch = k % 3 == 0, plain = k % 4 == 1;
    rec->insert_null_glitch = glitch;
    int n = 1 + int(rng() % 120);
    hand_row r(0, 128, 0);
    for (int i = 0; i < n; i++) {
      glyph g = space_glyph;
      if (plain) {
        g.code.ch = rng() % 5 ? ' ' + rng() % 95 : ' ';
      } else {
        g.code.ch = chars[rng() % std::size(chars)];
        g.face_id = faces[rng() % std::size(faces)];
      }
      r.row.areas[area_text][r.row.area_used[area_text]++] = g;
    }
    r.row.enabled = k % 50 != 7;
    SCOPED_TRACE("row " + std::to_string(k));
    bool wide = false;
    uint32_t expected = reference_line_hash(&r.row, glitch, &wide);
    EXPECT_EQ(line_hash_code(f(), &r.row), expected);
    wide_rows += wide;
    if (!r.row.enabled) continue;
    std::vector<glyph_row> rows{r.row};
    glyph_matrix m = matrix_of(rows);
    uint32_t hash = 0;
    int cost = -1;
    line_plan_figures(f(), &m, 0, &hash, &cost);
    EXPECT_EQ(hash, expected);
    EXPECT_EQ(cost, line_draw_cost(f(), &m, 0));
    EXPECT_EQ(rows[0].content_hash, row_hash(&rows[0]));
  }
  EXPECT_GT(wide_rows, 50);  // steps past 28 bits came up
  // At the edge of a carry: after 0xc000 in face 1 the hash is 786433,
  // which, turned once, takes 0x3ffff0 to exactly 2^24.
  for (uint32_t second : {0x3fffefu, 0x3ffff0u, 0x3ffff1u}) {
    SCOPED_TRACE(second);
    rec->insert_null_glitch = false;
    hand_row r(0, 4, 0);
    glyph g = space_glyph;
    g.code.ch = 0xc000, g.face_id = 1;
    r.row.areas[area_text][0] = g;
    g.code.ch = second, g.face_id = 0;
    r.row.areas[area_text][1] = g;
    r.row.area_used[area_text] = 2;
    r.row.enabled = true;
    bool wide = false;
    EXPECT_EQ(line_hash_code(f(), &r.row), reference_line_hash(&r.row, false, &wide));
  }
}

TEST_F(TextTerminalRows, DrawCostsWithAndWithoutAGlyphTable) {
  lisp_object table = Fmake_vector(make_fixnum(100), Qnil);
  ASET(table, 'a', build_string("XYZ"));
  lisp_object pseudo = Fmake_bool_vector(make_fixnum(100), Qt);
  // Each row: the row's text in face 0 and then in face 2, the glyph table,
  // blanks written explicitly, the cost.
  struct cost_case {
    const char *plain, *faced;
    lisp_object table;
    bool glitch;
    int cost;
  } cases[] = {
      {"  ab  ", "", Qnil, false, 2},
      {"      ", "", Qnil, false, 0},
      {"", "", Qnil, false, 0},
      {"  ab  ", "", Qnil, true, 6},
      {"  ab  ", "", table, false, 4},
      {" ab", "a", table, false, 5},  // a face-2 glyph counts 1
      {"  ab  ", "", pseudo, false, 2},
      {"xyz", "", table, false, 3},  // beyond the table: 1 each
  };
  for (const cost_case &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.plain + "\"+\"" + c.faced + "\"");
    rec->insert_null_glitch = c.glitch;
    Vglyph_table = c.table;
    hand_row r(0, 10, 0);
    r.text(c.plain).text(c.faced, 2);
    std::vector<glyph_row> rows{r.row};
    glyph_matrix m = matrix_of(rows);
    EXPECT_EQ(line_draw_cost(f(), &m, 0), c.cost);
  }
}

TEST_F(TextTerminalRows, MarginsReserveAtLeastOneGlyph) {
  window *w = XWINDOW(f()->root_window);
  // Each row: the window's columns, the total glyphs, the margin, the glyphs reserved.
  struct margin_case {
    int cols, total, margin, reserved;
  } cases[] = {{10, 10, 1, 1}, {10, 10, 0, 0}, {10, 10, -2, 0}, {10, 10, 3, 3}, {10, 10, 9, 4},
               {80, 80, 5, 5}, {4, 4, 3, 1}, {20, 40, 2, 4}, {0, 10, 2, 1}};
  for (const margin_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " cols, margin " + std::to_string(c.margin));
    w->total_cols = c.cols;
    EXPECT_EQ(margin_glyphs_to_reserve(w, c.total, c.margin), c.reserved);
  }
}

TEST(GlyphPools, GrowOnlyAndZeroTheirNewGlyphs) {
  ensure_lisp_world();
  glyph_pool pool{};
  EXPECT_TRUE(realloc_glyph_pool(&pool, 4, 3));
  ASSERT_GE(pool.glyph_alloc, 12);
  for (int i = 0; i < 12; i++) pool.glyph_array[i].code.ch = 'a' + i;
  int64_t before = pool.glyph_alloc;
  EXPECT_FALSE(realloc_glyph_pool(&pool, 4, 3));  // same size: unchanged
  EXPECT_TRUE(realloc_glyph_pool(&pool, 2, 2));   // smaller: keeps its storage
  EXPECT_EQ(pool.glyph_alloc, before);
  EXPECT_EQ(pool.col_count, 2);
  EXPECT_TRUE(realloc_glyph_pool(&pool, 30, 40));
  ASSERT_GE(pool.glyph_alloc, 1200);
  for (int i = 0; i < 12; i++) EXPECT_EQ(pool.glyph_array[i].code.ch, uint32_t('a' + i));
  bool zero = true;
  for (int64_t i = before; i < pool.glyph_alloc; i++) {
    const char *p = reinterpret_cast<const char *>(pool.glyph_array + i);
    zero &= std::all_of(p, p + sizeof(glyph), [](char b) { return b == 0; });
  }
  EXPECT_TRUE(zero);
  xfree(pool.glyph_array);
}

}  // namespace
