// The output side of text terminals on the fixture terminal types: the cost
// tables, the bytes sent to move, clear, scroll and write, the glyphs'
// encoding, faces as attributes and colours, and the colour modes.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alloc.h"
#include "bignum.h"
#include "character.h"
#include "coding.h"
#include "composite.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"
#include "term.h"
#include "terminal.h"
#include "tty_frames.h"
#include "tty_world.h"
#include "xfaces.h"

namespace {

constexpr int W = 20, H = 6;

// Glyphs of TEXT's characters in FACE; a character listed in WIDE takes two columns.
std::vector<glyph> glyphs(const std::vector<int> &text, int face = 0, const std::vector<int> &wide = {}) {
  std::vector<glyph> out;
  for (int c : text) {
    glyph g{};
    g.kind = char_glyph;
    g.code.ch = uint32_t(c);
    g.face_id = unsigned(face);
    out.push_back(g);
    for (int w : wide)
      if (w == c) {
        g.padding = true;
        out.push_back(g);
      }
  }
  return out;
}
std::vector<glyph> glyphs(const char *text, int face = 0) {
  std::vector<int> chars;
  for (const char *p = text; *p; p++) chars.push_back((unsigned char)*p);
  return glyphs(chars, face);
}

class TtyOutput : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    Vcharset_map_path = list1(build_string(RERID_BUILD_DIR "/etc/charsets"));
    load_shipped_lisp({"macroexp", "base", "charsets", "codings"});
  }
  void SetUp() override {
    window_world_test::SetUp();
    saved_baud = baud_rate;
    saved_glyph_table = Vglyph_table;
  }
  void TearDown() override {
    delete frames;
    frames = nullptr;
    baud_rate = saved_baud;
    Vglyph_table = saved_glyph_table;
    window_world_test::TearDown();
  }
  frame *tty_frame(const char *type, int cols = W, int lines = H) {
    if (!frames) frames = new tty_frames;
    return frames->open(type, cols, lines);
  }
  static tty *tty_of(frame *f) { return frame_tty(f); }
  // A realized face of F with these colours and attributes; its id.
  static int add_face(frame *f, uint64_t fg, uint64_t bg, bool bold = false, bool italic = false,
                      unsigned underline = 0, bool strike = false, bool reverse = false) {
    if (!f->face_cache_) f->face_cache_ = make_face_cache(f);
    auto *fc = static_cast<face *>(xzalloc(sizeof(face)));
    for (lisp_object &a : fc->lface) a = Qnil;
    fc->foreground = fg, fc->background = bg;
    fc->tty_bold = bold, fc->tty_italic = italic, fc->underline = underline & 7;
    fc->tty_strike_through = strike, fc->tty_reverse = reverse;
    fc->fontset = -1;
    fc->ascii_face = fc;
    cache_face(f->face_cache_, fc, uint64_t(f->face_cache_->by_id_used) + 1);
    return fc->id;
  }
  // The bytes F's terminal gets while BODY runs.
  static std::string output_of(frame *f, const std::function<void()> &body) {
    tty_capture capture(tty_of(f));
    body();
    return capture.take();
  }
  static std::string written(frame *f, std::vector<glyph> g) {
    return output_of(f, [&] { write_glyphs(f, g.data(), int(g.size())); });
  }
  static void use_coding(frame *f, const char *name) {
    Fset_terminal_coding_system_internal(intern(name), make_lisp_terminal(f->terminal_));
  }

  intmax_t saved_baud = 0;
  lisp_object saved_glyph_table = Qnil;
  tty_frames *frames = nullptr;
};

// ---- Costs ----------------------------------------------------------------------------------

TEST_F(TtyOutput, CharacterAndLineCostsOfTheFixtureTypes) {
  // Costs are the characters of the capability templates: "\E[%p1%dP" is 8,
  // "\E[%p1%dL" 8, "\EM" 2, "\E[%i%p1%d;%p2%dr" 16 (twice: set and reset).
  struct cost_case {
    const char *type;
    int insert_1, insert_n, delete_1, delete_n;  // char_ins_del_vector at W + 1, W + n, W - 1, W - n
    int first_insert, next_insert, first_delete, next_delete;  // the line costs, at every line
    int scroll_region;
  } cases[] = {
      {"tmux-256color", 8, 8, 8, 8, 8, 0, 8, 0, 16},
      {"tmux-256color-noscroll", 8, 8, 8, 8, 8, 0, 8, 0, 0},
      {"tmux-256color-noinsdel", 9999, 9999, 9999, 9999, 19998, 9999, 19998, 9999, 0},
      // Region set and reset around "\EM" or "\n" for each line.
      {"tmux-256color-regiononly", 8, 8, 8, 8, 16 + 16 + 2, 2, 16 + 16 + 1, 1, 16},
      // One-byte deletion; insert mode of 3 + 3 bytes charged at 30 %.
      {"tmux-dc1", 1, 1, 1, 20, 8, 0, 8, 0, 16},
  };
  for (const cost_case &c : cases) {
    SCOPED_TRACE(c.type);
    frame *f = tty_frame(c.type);
    ASSERT_TRUE(f);
    const int *v = char_ins_del_vector;
    EXPECT_EQ(v[W], 0);
    EXPECT_EQ(v[W + 1], c.insert_1);
    EXPECT_EQ(v[W + W], c.insert_n);
    EXPECT_EQ(v[W - 1], c.delete_1);
    EXPECT_EQ(v[0], c.delete_n);
    EXPECT_EQ(tty_of(f)->scroll_region_cost, c.scroll_region);
    for (int k = 0; k < H; k++) {
      EXPECT_EQ(f->insert_line_cost[k], c.first_insert) << k;
      EXPECT_EQ(f->insert_n_lines_cost[k], c.next_insert) << k;
      EXPECT_EQ(f->delete_line_cost[k], c.first_delete) << k;
      EXPECT_EQ(f->delete_n_lines_cost[k], c.next_delete) << k;
    }
  }
}

TEST_F(TtyOutput, RepeatIsUsedOnlyWhenItsPaddingIsCheap) {
  // "%p1%c\E[%p2%{1}%-%db" is 19 characters and has no padding, so the rule
  // comes down to whether 9000 / baud is above 0.
  struct {
    intmax_t baud;
    int cost;
  } cases[] = {{0, 19}, {1200, 19}, {9000, 19}, {9001, 2 * W}, {9600, 2 * W}};
  frame *f = tty_frame("tmux-dc1");
  ASSERT_TRUE(f);
  for (auto &c : cases) {
    baud_rate = c.baud;
    calculate_costs(f);
    EXPECT_EQ(tty_of(f)->repeat_cost, c.cost) << c.baud;
    EXPECT_EQ(f->cost_baud_rate, c.baud);
  }
  // Without the capability, repeating costs the characters twice over.
  baud_rate = 1200;
  frame *g = tty_frame("tmux-256color", 33, H);
  ASSERT_TRUE(g);
  EXPECT_EQ(tty_of(g)->repeat_cost, 66);
}

// A long run of one character goes as one repeat where that is cheaper,
// and only for printable ASCII, whose byte every coding writes as itself.
TEST_F(TtyOutput, LongRunsOfOneCharacterAreRepeated) {
  const std::string x20(20, 'x'), z5(5, 'z'), z20(20, 'z');
  struct {
    const char *type;
    std::vector<glyph> g;
    std::string bytes;
  } cases[] = {
      {"tmux-dc1", glyphs(("ab" + x20 + "cd").c_str()), "abx\033[19bcd"},
      {"tmux-dc1", glyphs((x20 + " " + z20).c_str()), "x\033[19b z\033[19b"},
      // Seven bytes of repeat for five characters would cost more.
      {"tmux-dc1", glyphs(("a" + z5 + "b").c_str()), "a" + z5 + "b"},
      {"tmux-dc1", glyphs(std::vector<int>(8, 0x4e2d), 0, {0x4e2d}), "中中中中中中中中"},
      // A terminal without the capability writes them all.
      {"tmux-256color", glyphs(("ab" + x20).c_str()), "ab" + x20},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    frame *f = tty_frame(c.type, 60);
    ASSERT_TRUE(f);
    use_coding(f, "utf-8");
    cursor_to(f, 0, 0);
    EXPECT_EQ(written(f, c.g), c.bytes);
    EXPECT_EQ(tty_of(f)->Wcm.cur_col, int(c.g.size()));
  }
  // Glyph-table entries may stand for any character: no repeat then.
  frame *f = tty_frame("tmux-dc1", 60);
  ASSERT_TRUE(f);
  Vglyph_table = make_vector(3, Qnil);
  cursor_to(f, 0, 0);
  EXPECT_EQ(written(f, glyphs(x20.c_str())), x20);
}

// A terminal with flow control holds output back itself: the delays its
// strings ask for are dropped, but for the mandatory ones.
TEST_F(TtyOutput, DelaysAreDroppedWhenTheTerminalHasFlowControl) {
  const struct {
    const char *type, *cup, *il1, *el;
  } cases[] = {
      {"tmux-delays", "\033[%i%p1%d;%p2%dH$<5>", "\033[L$<3*>", "\033[K$<2/>"},
      {"tmux-delays-xon", "\033[%i%p1%d;%p2%dH", "\033[L", "\033[K$<2/>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    frame *f = tty_frame(c.type);
    ASSERT_TRUE(f);
    tty *t = tty_of(f);
    EXPECT_STREQ(t->Wcm.abs, c.cup);
    EXPECT_STREQ(t->caps.al, c.il1);
    EXPECT_STREQ(t->caps.ce, c.el);
  }
}

TEST_F(TtyOutput, CostsOfAWiderFrameGrowTheVector) {
  frame *narrow = tty_frame("tmux-dc1", 30, H);
  frame *wide = tty_frame("tmux-dc1", 90, H);
  ASSERT_TRUE(narrow && wide);
  EXPECT_GE(max_frame_cols, 90);
  EXPECT_EQ(char_ins_del_vector[0], 90);   // deleting all 90 columns
  EXPECT_EQ(char_ins_del_vector[180], 1);  // inserting them: insert mode only
  calculate_costs(narrow);                 // the vector stays as large
  EXPECT_EQ(char_ins_del_vector[0], 30);
  EXPECT_EQ(char_ins_del_vector[60], 1);
}

// ---- Motion, clearing and lines ---------------------------------------------------------------

TEST_F(TtyOutput, LineInsertionAndDeletionBytes) {
  struct line_case {
    const char *type;
    int vpos, n;
    const char *bytes;
  } cases[] = {
      {"tmux-256color", 1, 2, "\033[2;1H\033[2L"},
      {"tmux-256color", 2, -1, "\033[3;1H\033[M"},  // one line: the single-line string is shorter
      // Only the scroll region: set it below the row, scroll at its bottom, reset it.
      {"tmux-256color-regiononly", 1, -3, "\033[2;6r\033[6;1H\n\n\n\033[1;6r"},
      {"tmux-256color-regiononly", 2, 2, "\033[3;6r\033[3;1H\033M\033M\033[1;6r"},
      // Lines that would pass the window's end are left alone.
      {"tmux-256color", 3, -3, ""},
      {"tmux-256color-noscroll", 4, 2, ""},
  };
  for (const line_case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.vpos) + " " + std::to_string(c.n));
    frame *f = tty_frame(c.type);
    ASSERT_TRUE(f);
    tty_set_terminal_window(f, 0);
    tty_of(f)->Wcm.cur_row = tty_of(f)->Wcm.cur_col = -1;
    EXPECT_EQ(output_of(f, [&] { ins_del_lines(f, c.vpos, c.n); }), c.bytes);
  }
}

TEST_F(TtyOutput, TheTerminalWindowLimitsTheScrollRegion) {
  frame *f = tty_frame("tmux-256color");
  ASSERT_TRUE(f);
  tty *t = tty_of(f);
  // The window reaches the terminal with the first line operation in it.
  EXPECT_EQ(output_of(f, [&] { set_terminal_window(f, 4); }), "");
  EXPECT_EQ(t->scroll_window_lines, 4);
  EXPECT_EQ(output_of(f, [&] { ins_del_lines(f, 3, 1); }), "");  // past the window
  t->Wcm.cur_row = t->Wcm.cur_col = -1;
  EXPECT_EQ(output_of(f, [&] { ins_del_lines(f, 1, 1); }), "\033[1;4r\033[2;1H\033[L");
  // Set once for every operation within it, and given back once.
  std::string second = output_of(f, [&] { ins_del_lines(f, 1, -2); });
  EXPECT_EQ(second.find('r'), std::string::npos) << second;
  EXPECT_NE(second.find("\033[2M"), std::string::npos) << second;
  EXPECT_EQ(output_of(f, [&] { set_terminal_window(f, 0); }), "\033[1;6r");
  EXPECT_EQ(t->scroll_window_lines, H);
  EXPECT_EQ(t->Wcm.cur_row, -1);  // the region homed the cursor somewhere
  EXPECT_EQ(output_of(f, [&] { set_terminal_window(f, 0); }), "");
  frame *g = tty_frame("tmux-256color-noscroll");
  EXPECT_EQ(output_of(g, [&] { set_terminal_window(g, 3); }), "");
  EXPECT_EQ(tty_of(g)->scroll_window_lines, 3);
  // Scrolling by the region alone: the region below the line serves both
  // operations, and the whole screen is given back at the window's end.
  frame *r = tty_frame("tmux-256color-regiononly");
  ASSERT_TRUE(r);
  tty *rt = tty_of(r);
  std::string out = output_of(r, [&] {
    set_terminal_window(r, 5);
    rt->Wcm.cur_row = rt->Wcm.cur_col = -1;
    ins_del_lines(r, 1, -1);
    ins_del_lines(r, 1, 1);
    set_terminal_window(r, 0);
  });
  // The cursor stays known between them: no region was set in between.
  EXPECT_EQ(out, "\033[2;5r\033[5;1H\n\033[2d\033M\033[1;6r");
}

// Moving a window's lower lines: a pair of line operations over the whole
// screen where that costs less than a region set and given back.
TEST_F(TtyOutput, ALinePairIsChosenOnlyWhereItCostsLess) {
  struct pair_case {
    const char *type;
    bool memory_below;
    int from, end, n;
    bool pair;
  } cases[] = {
      {"tmux-256color", false, 1, 5, 1, true},
      {"tmux-256color", false, 3, 5, -2, true},
      {"tmux-256color", true, 1, 5, 1, false},      // lines may come back from below
      {"tmux-256color-regiononly", false, 1, 5, 1, false},  // no line strings
      {"tmux-256color-noscroll", false, 1, 5, 1, false},    // no region to compare with
      {"tmux-256color-noinsdel", false, 1, 5, -1, false},
  };
  for (const pair_case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.n));
    frame *f = tty_frame(c.type);
    ASSERT_TRUE(f);
    tty *t = tty_of(f);
    bool saved = t->memory_below;
    t->memory_below = c.memory_below;
    int row = t->Wcm.cur_row, col = t->Wcm.cur_col;
    EXPECT_EQ(tty_line_pair_cheaper(f, c.from, c.end, c.n), c.pair);
    EXPECT_EQ(t->Wcm.cur_row, row);  // only a question: the cursor stays
    EXPECT_EQ(t->Wcm.cur_col, col);
    t->memory_below = saved;
  }
}

TEST_F(TtyOutput, CursorMotionWaitsForTheCosts) {
  frame *f = tty_frame("tmux-256color");
  ASSERT_TRUE(f);
  tty *t = tty_of(f);
  t->Wcm.cur_row = t->Wcm.cur_col = -1;
  t->costs_ready = false;
  EXPECT_EQ(output_of(f, [&] { cursor_to(f, 2, 3); }), "");
  EXPECT_EQ(output_of(f, [&] { raw_cursor_to(f, 2, 3); }), "\033[3;4H");
  t->costs_ready = true;
  EXPECT_EQ(output_of(f, [&] { cursor_to(f, 2, 3); }), "");  // already there
  EXPECT_EQ(output_of(f, [&] { cursor_to(f, 2, 4); }), "\033[C");
  // Clearing to the end of a line the cursor is past sends nothing.
  EXPECT_EQ(output_of(f, [&] { clear_end_of_line(f, 4); }), "");
  EXPECT_EQ(output_of(f, [&] { clear_end_of_line(f, 9); }), "\033[K");
  EXPECT_EQ(output_of(f, [&] { clear_frame(f); }), "\033[H\033[J");
  EXPECT_EQ(t->Wcm.cur_row, 0);
  EXPECT_EQ(t->Wcm.cur_col, 0);
}

TEST_F(TtyOutput, ClearingALineWithoutItsStringWritesBlanks) {
  struct blank_case {
    const char *type;
    int row, col, end;
    const char *bytes;
    int end_col;
  } cases[] = {
      {"tmux-256color", H - 2, W - 3, W, "   ", W},  // the phantom column of a magic margin
      {"tmux-256color", H - 1, W - 3, W, "  ", W - 1},  // the corner stays unwritten
      {"tmux-256color", H - 1, 2, 5, "   ", 5},
      {"tmux-256color-nowrap", H - 1, W - 3, W, "   ", W - 1},
  };
  for (const blank_case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.row) + "," + std::to_string(c.col));
    frame *f = tty_frame(c.type);
    ASSERT_TRUE(f);
    tty *t = tty_of(f);
    std::free(t->caps.ce);
    t->caps.ce = nullptr;
    cursor_to(f, c.row, c.col);
    EXPECT_EQ(output_of(f, [&] { clear_end_of_line(f, c.end); }), c.bytes);
    EXPECT_EQ(t->Wcm.cur_col, c.end_col);
  }
}

// ---- Writing glyphs ----------------------------------------------------------------------------------

TEST_F(TtyOutput, TheBottomRightCellOfAWrappingTerminalIsNeverWritten) {
  struct corner_case {
    const char *type;
    int row, col;
    const char *text, *bytes;
    int end_row, end_col;
  } cases[] = {
      {"tmux-256color", H - 1, W - 5, "abcde", "abcd", H - 1, W - 1},
      {"tmux-256color", H - 1, W - 1, "z", "", H - 1, W - 1},
      {"tmux-256color", H - 1, W - 6, "abcde", "abcde", H - 1, W - 1},
      // A full last column elsewhere wraps by the magic margin to the next line.
      {"tmux-256color", H - 2, W - 5, "abcde", "abcde\r\n", H - 1, 0},
      // Without automatic margins writing the corner is safe, and the cursor stays on the last column.
      {"tmux-256color-nowrap", H - 1, W - 5, "abcde", "abcde", H - 1, W - 1},
      {"tmux-256color-nowrap", H - 2, W - 5, "abcde", "abcde", H - 2, W - 1},
  };
  for (const corner_case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.text + " at " + std::to_string(c.row) + "," + std::to_string(c.col));
    frame *f = tty_frame(c.type);
    ASSERT_TRUE(f);
    cursor_to(f, c.row, c.col);
    EXPECT_EQ(written(f, glyphs(c.text)), c.bytes);
    EXPECT_EQ(tty_of(f)->Wcm.cur_row, c.end_row);
    EXPECT_EQ(tty_of(f)->Wcm.cur_col, c.end_col);
  }
}

TEST_F(TtyOutput, UnencodableCharactersShowAsOneQuestionMarkPerColumn) {
  lisp_object saved_widths = use_test_width_table();
  frame *f = tty_frame("tmux-256color");
  ASSERT_TRUE(f);
  struct enc_case {
    const char *coding;
    std::vector<int> text;
    const char *bytes;
  } cases[] = {
      {"iso-latin-1", {'a', 0xE9, 0x4E00, 'b'}, "a\xE9??b"},
      {"iso-latin-1", {0x4E2D}, "??"},
      {"iso-latin-1", {0x100, 'x'}, "?x"},
      {"utf-8", {'a', 0xE9, 0x4E00}, "a\xC3\xA9\xE4\xB8\x80"},
      {"utf-8", {BYTE8_OFFSET + 0xFF}, "\xFF"},  // a raw byte goes out as itself
  };
  for (const enc_case &c : cases) {
    SCOPED_TRACE(c.coding);
    use_coding(f, c.coding);
    cursor_to(f, 0, 0);
    EXPECT_EQ(written(f, glyphs(c.text, 0, {0x4E00, 0x4E2D})), c.bytes);
  }
  Vchar_width_table = saved_widths;
}

TEST_F(TtyOutput, InsertedGlyphsInInsertModeKeepTheirColumns) {
  lisp_object saved_widths = use_test_width_table();
  frame *f = tty_frame("tmux-dc1");
  ASSERT_TRUE(f);
  use_coding(f, "iso-latin-1");
  cursor_to(f, 1, 2);
  std::vector<glyph> g = glyphs({'a', 0x4E00, 'b'}, 0, {0x4E00});
  EXPECT_EQ(output_of(f, [&] { insert_glyphs(f, g.data(), int(g.size())); }), "\033Iaa??b");
  EXPECT_EQ(tty_of(f)->Wcm.cur_col, 6);
  EXPECT_TRUE(tty_of(f)->in_insert_mode);
  // Blanks when no glyphs are given; writing leaves insert mode first.
  EXPECT_EQ(output_of(f, [&] { insert_glyphs(f, nullptr, 2); }), "  ");
  EXPECT_EQ(written(f, glyphs("z")), "\033Ibz");
  EXPECT_EQ(output_of(f, [&] { delete_glyphs(f, 3); }), "\x10\x10\x10");
  Vchar_width_table = saved_widths;
  // With a parameterised insertion the glyphs are written after it.
  frame *h = tty_frame("tmux-256color");
  cursor_to(h, 0, 0);
  std::vector<glyph> ab = glyphs("ab");
  EXPECT_EQ(output_of(h, [&] { insert_glyphs(h, ab.data(), 2); }), "\033[2@ab");
  EXPECT_EQ(output_of(h, [&] { delete_glyphs(h, 4); }), "\033[4P");
}

TEST_F(TtyOutput, StaticCompositionsWriteTheirComponents) {
  lisp_object saved_widths = use_test_width_table();
  frame *f = tty_frame("tmux-256color");
  ASSERT_TRUE(f);
  // A composition of the components COMPONENTS (a string or a rule vector).
  auto composed = [](lisp_object components) {
    lisp_object prop = Fcons(Fcons(make_fixnum(1), components), Qnil);
    glyph g{};
    g.kind = composition_glyph;
    g.code.cmp.id = unsigned(get_composition_id(0, 0, 1, prop, Qnil));
    return g;
  };
  auto text = [](std::vector<int> chars) {
    std::string s;
    for (int c : chars) {
      unsigned char buf[MAX_MULTIBYTE_LENGTH];
      s.append(reinterpret_cast<char *>(buf), size_t(CHAR_STRING(c, buf)));
    }
    return make_multibyte_string(s.data(), ptrdiff_t(chars.size()), ptrdiff_t(s.size()));
  };
  struct cmp_case {
    const char *coding;
    lisp_object components;
    const char *bytes;
  } cases[] = {
      // Tabs only pad; a mark without width after one gets a blank to sit on.
      {"utf-8", text({'e', '\t', 0x301, 'z'}), "e \xCC\x81z"},
      {"iso-latin-1", text({'e', '\t', 0x301, 0xE9}), "e?\xE9"},
      {"utf-8", text({0x301, 'q'}), "\xCC\x81q"},
      // Rules sit between the characters and are not written.
      {"utf-8", Fvector(5, std::vector<lisp_object>{make_fixnum('x'), make_fixnum(12), make_fixnum('y'),
                                                    make_fixnum(3), make_fixnum('z')}
                               .data()),
       "xyz"},
  };
  for (cmp_case &c : cases) {
    SCOPED_TRACE(c.bytes);
    use_coding(f, c.coding);
    cursor_to(f, 0, 0);
    glyph g = composed(c.components);
    ASSERT_GE(int(g.code.cmp.id), 0);
    EXPECT_EQ(written(f, {g}), c.bytes);
  }
  Vchar_width_table = saved_widths;
}

TEST_F(TtyOutput, AutomaticCompositionsWriteTheCharactersOfTheirClusters) {
  frame *f = tty_frame("tmux-256color");
  ASSERT_TRUE(f);
  // Clusters [e U+301] [U+4E2D] of a glyph string shaped for the terminal.
  lisp_object shaped = Fcar(Fread_from_string(
      build_string("[[utf-8 ?e #x301 #x4e2d] nil [0 1 ?e ?e 1 0 1 1 0 nil] [0 1 #x301 #x301 0 0 0 1 0 nil]"
                   " [2 2 #x4e2d #x4e2d 2 0 2 1 0 nil]]"),
      Qnil, Qnil));
  lisp_object cached = composition_gstring_put_cache(shaped, -1);
  auto cluster = [&](int first, int last) {
    glyph g{};
    g.kind = composition_glyph;
    g.code.cmp.automatic = true;
    g.code.cmp.id = unsigned(XFIXNUM(LGSTRING_ID(cached)));
    g.slice.cmp = {first, last};
    return g;
  };
  struct {
    const char *coding;
    int first, last;
    const char *bytes;
  } cases[] = {
      {"utf-8", 0, 1, "e\xCC\x81"},
      {"utf-8", 2, 2, "\xE4\xB8\xAD"},
      {"iso-latin-1", 0, 1, "e?"},
      {"iso-latin-1", 0, 2, "e??"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    use_coding(f, c.coding);
    cursor_to(f, 0, 0);
    EXPECT_EQ(written(f, {cluster(c.first, c.last)}), c.bytes);
  }
  // A glyph of a glyph string the cache no longer has writes nothing.
  Fclear_composition_cache();
  use_coding(f, "utf-8");
  cursor_to(f, 0, 0);
  EXPECT_EQ(written(f, {cluster(0, 1)}), "");
}

TEST_F(TtyOutput, GlyphTableStringsReplaceTheirCharacters) {
  frame *f = tty_frame("tmux-256color");
  ASSERT_TRUE(f);
  use_coding(f, "utf-8");
  add_face(f, FACE_TTY_DEFAULT_FG_COLOR, FACE_TTY_DEFAULT_BG_COLOR);  // the default face
  int bold = add_face(f, FACE_TTY_DEFAULT_FG_COLOR, FACE_TTY_DEFAULT_BG_COLOR, true);
  std::string long_entry;
  for (int i = 0; i < 40; i++) long_entry += "\xE2\x86\x92";  // 40 arrows, 120 bytes for one glyph
  Vglyph_table = Fmake_vector(make_fixnum(128), Qnil);
  ASET(Vglyph_table, 'a', build_string("<A>"));
  ASET(Vglyph_table, 'l', make_multibyte_string(long_entry.data(), 40, ptrdiff_t(long_entry.size())));
  ASET(Vglyph_table, 'n', make_fixnum(7));  // not a string: ignored
  cursor_to(f, 0, 0);
  EXPECT_EQ(written(f, glyphs("xan")), "x<A>n");
  // Many long entries in one run must all fit the source buffer.
  cursor_to(f, 1, 0);
  std::string expected;
  for (int i = 0; i < 12; i++) expected += long_entry;
  EXPECT_EQ(written(f, glyphs("llllllllllll")), expected);
  // Only characters of the default face and below the table's length are looked up.
  cursor_to(f, 2, 0);
  std::string bold_a = written(f, glyphs("a", bold));
  EXPECT_EQ(bold_a, "\033[1ma\033[0m");
  cursor_to(f, 3, 0);
  EXPECT_EQ(written(f, glyphs({0xE9}, 0)), "\xC3\xA9");
  Vglyph_table = Fmake_vector(make_fixnum(2), Qnil);
  cursor_to(f, 4, 0);
  EXPECT_EQ(written(f, glyphs("a")), "a");
}

// ---- Faces ----------------------------------------------------------------------------------------------

TEST_F(TtyOutput, FacesAsAttributesAndColours) {
  constexpr uint64_t DFG = FACE_TTY_DEFAULT_FG_COLOR, DBG = FACE_TTY_DEFAULT_BG_COLOR, NONE = FACE_TTY_DEFAULT_COLOR;
  struct face_case {
    const char *type;
    uint64_t fg, bg;
    bool bold, italic;
    unsigned underline;
    bool strike, reverse;
    const char *bytes;
  } cases[] = {
      {"tmux-256color", DFG, DBG, false, false, 0, false, false, "ab"},
      {"tmux-256color", 1, 200, true, false, 0, false, false, "\033[1m\033[31m\033[48;5;200mab\033[0m\033[39;49m"},
      {"tmux-256color", 12, NONE, false, true, 1, false, false, "\033[3m\033[4m\033[94mab\033[0m\033[39;49m"},
      {"tmux-256color", DFG, DBG, false, false, FACE_UNDERLINE_WAVE, true, false, "\033[4:3m\033[9mab\033[0m"},
      // Reverse video is realized as swapped default colours, shown by
      // standout; turning every attribute off ends it, and no colour was
      // sent, so none is put back.
      {"tmux-256color", DBG, DFG, false, false, 0, false, true, "\033[7mab\033[0m"},
      {"tmux-8color", DBG, DFG, false, false, 0, false, true, "\033[7mab\033[0m"},
      // In standout the colours go to each other's strings.
      {"tmux-256color", DBG, 3, false, false, 0, false, true, "\033[7m\033[33mab\033[0m\033[39;49m"},

      {"tmux-8color", 1, 5, false, false, 0, false, false, "\033[31m\033[45mab\033[39;49m"},
  };
  for (const face_case &c : cases) {
    SCOPED_TRACE(c.bytes);
    frame *f = tty_frame(c.type);
    ASSERT_TRUE(f);
    add_face(f, DFG, DBG);  // the default face
    int id = add_face(f, c.fg, c.bg, c.bold, c.italic, c.underline, c.strike, c.reverse);
    cursor_to(f, 0, 0);
    EXPECT_EQ(written(f, glyphs("ab", id)), c.bytes);
    EXPECT_FALSE(tty_of(f)->in_standout_mode);
  }
}

TEST_F(TtyOutput, RunsOfOneFaceAreWrittenTogether) {
  frame *f = tty_frame("tmux-8color");
  ASSERT_TRUE(f);
  add_face(f, FACE_TTY_DEFAULT_FG_COLOR, FACE_TTY_DEFAULT_BG_COLOR);
  int red = add_face(f, 1, FACE_TTY_DEFAULT_BG_COLOR);
  std::vector<glyph> g = glyphs("ab", red), plain = glyphs("cd"), more = glyphs("e", red);
  g.insert(g.end(), plain.begin(), plain.end());
  g.insert(g.end(), more.begin(), more.end());
  cursor_to(f, 0, 0);
  EXPECT_EQ(written(f, g), "\033[31mab\033[39;49mcd\033[31me\033[39;49m");
}

// Turning every attribute off ends standout, so nothing ends it again.
TEST_F(TtyOutput, BoldTurnedOffEndsStandout) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "se is me" : "se of its own");
    frame *f = tty_frame("tmux-256color");
    ASSERT_TRUE(f);
    tty *t = tty_of(f);
    add_face(f, FACE_TTY_DEFAULT_FG_COLOR, FACE_TTY_DEFAULT_BG_COLOR);
    int bold = add_face(f, FACE_TTY_DEFAULT_FG_COLOR, FACE_TTY_DEFAULT_BG_COLOR, true);
    if (shared) {
      std::free(t->caps.se);
      t->caps.se = strdup(t->caps.me);
    }
    tty_turn_on_highlight(t);
    EXPECT_EQ(output_of(f, [&] { turn_off_face(f, bold); }), "\033[0m");
    EXPECT_FALSE(t->in_standout_mode);
    EXPECT_EQ(output_of(f, [&] { tty_turn_off_highlight(t); }), "");
  }
}

TEST_F(TtyOutput, WhatATerminalCanShow) {
  frame *f = tty_frame("tmux-256color");
  ASSERT_TRUE(f);
  tty *t = tty_of(f);
  unsigned all = TTY_CAP_INVERSE | TTY_CAP_UNDERLINE | TTY_CAP_BOLD | TTY_CAP_DIM | TTY_CAP_ITALIC |
                 TTY_CAP_STRIKE_THROUGH;
  EXPECT_TRUE(tty_capable_p(t, all));
  EXPECT_TRUE(tty_capable_p(t, 0));
  // Each attribute, without its string or when it cannot mix with the colours.
  struct {
    unsigned cap;
    char **string;
    int no_color_bit;
  } cases[] = {
      {TTY_CAP_INVERSE, &t->caps.so, 4},  {TTY_CAP_UNDERLINE, &t->caps.us, 2},
      {TTY_CAP_UNDERLINE, &t->set_underline_style, 2},
      {TTY_CAP_BOLD, &t->caps.md, 32},    {TTY_CAP_DIM, &t->caps.mh, 16},
      {TTY_CAP_ITALIC, &t->caps.ZH, 8},   {TTY_CAP_STRIKE_THROUGH, &t->caps.smxx, 64},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.cap);
    t->no_color_video = c.no_color_bit;
    EXPECT_FALSE(tty_capable_p(t, c.cap));
    EXPECT_TRUE(tty_capable_p(t, all & ~c.cap));
    int colours = t->max_colors;
    t->max_colors = 0;  // without colours the bit does not matter
    EXPECT_TRUE(tty_capable_p(t, c.cap));
    t->max_colors = colours;
    t->no_color_video = 0;
    char *s = *c.string;
    *c.string = nullptr;
    EXPECT_FALSE(tty_capable_p(t, c.cap));
    EXPECT_TRUE(tty_capable_p(t, all & ~c.cap));
    *c.string = s;
  }
}

TEST_F(TtyOutput, ColourModes) {
  frame *f = tty_frame("tmux-256color");
  ASSERT_TRUE(f);
  tty *t = tty_of(f);
  lisp_object frame = make_lisp_frame(f);
  std::string fg256 = t->set_foreground;
  auto set_mode = [&](lisp_object value) {
    Fmodify_frame_parameters(frame, list1(Fcons(intern("tty-color-mode"), value)));
    set_tty_color_mode(t, f);
  };
  set_mode(make_fixnum(8));
  EXPECT_EQ(t->max_colors, 8);
  EXPECT_STREQ(t->set_foreground, "\033[3%p1%dm");
  EXPECT_STREQ(t->set_background, "\033[4%p1%dm");
  EXPECT_STREQ(t->orig_pair, "\033[0m");
  EXPECT_EQ(t->previous_color_mode, 8);
  set_mode(make_fixnum(-1));
  EXPECT_EQ(t->max_colors, 0);
  EXPECT_EQ(t->set_foreground, nullptr);
  EXPECT_EQ(t->orig_pair, nullptr);
  // A mode named through `tty-color-mode-alist'.
  Fset(intern("tty-color-mode-alist"), list2(Fcons(intern("eight"), make_fixnum(8)), Fcons(intern("never"), make_fixnum(-1))));
  set_mode(intern("eight"));
  EXPECT_EQ(t->max_colors, 8);
  // No mode, one out of range, or 0: the colours read at opening.
  for (lisp_object none : {Qnil, intern("unknown-mode"), make_int(intmax_t(1) << 40), make_fixnum(0)}) {
    set_mode(intern("never"));
    EXPECT_EQ(t->max_colors, 0);
    set_mode(none);
    EXPECT_EQ(t->max_colors, 256) << repr(none);
    EXPECT_EQ(t->set_foreground, fg256);
    EXPECT_EQ(t->previous_color_mode, 0);
  }
  Fset(intern("tty-color-mode-alist"), Qnil);
}

TEST_F(TtyOutput, EightColoursOnATerminalWithoutThem) {
  frame *f = tty_frame("tmux-256color-noop");
  ASSERT_TRUE(f);
  tty *t = tty_of(f);
  EXPECT_EQ(t->max_colors, 0);
  lisp_object frame = make_lisp_frame(f), mode = intern("tty-color-mode");
  Fmodify_frame_parameters(frame, list1(Fcons(mode, make_fixnum(8))));
  set_tty_color_mode(t, f);
  EXPECT_EQ(t->max_colors, 8);
  add_face(f, FACE_TTY_DEFAULT_FG_COLOR, FACE_TTY_DEFAULT_BG_COLOR);
  int green = add_face(f, 2, FACE_TTY_DEFAULT_BG_COLOR);
  cursor_to(f, 0, 0);
  EXPECT_EQ(written(f, glyphs("g", green)), "\033[32mg\033[0m");
  Fmodify_frame_parameters(frame, list1(Fcons(mode, Qnil)));
  set_tty_color_mode(t, f);
  EXPECT_EQ(t->max_colors, 0);
  EXPECT_EQ(t->set_foreground, nullptr);
  cursor_to(f, 1, 0);
  EXPECT_EQ(written(f, glyphs("g", green)), "g");
}

// ---- Modes, the end of an update, the bell ---------------------------------------------------------------------------

TEST_F(TtyOutput, UpdateEndAndTheBell) {
  frame *f = tty_frame("tmux-256color");
  ASSERT_TRUE(f);
  tty *t = tty_of(f);
  tty_turn_on_insert(t);
  EXPECT_EQ(output_of(f, [&] { update_end(f); }), "\033[34h\033[?25h\033[34l\033[4l");
  EXPECT_FALSE(t->cursor_hidden);
  EXPECT_FALSE(t->in_insert_mode);
  lisp_object visible_bell_var = intern("visible-bell");
  lisp_object saved = symbol_value_or_nil(visible_bell_var);
  Fset(visible_bell_var, Qnil);
  EXPECT_EQ(output_of(f, [&] { ring_bell(f); }), "\a");
  Fset(visible_bell_var, Qt);
  EXPECT_EQ(output_of(f, [&] { ring_bell(f); }), "\033g");
  Fset(visible_bell_var, saved);
}

}  // namespace
