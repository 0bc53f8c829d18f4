// The first size, position and size hints of a window-system frame from its
// creation parameters, fractions of a monitor's work area or a parent frame,
// geometry strings against the X parser, and the monitor lists handed to
// Lisp.  Frames are of the X output method on a terminal with no display, so
// no resource is consulted.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <cstring>
#include <functional>
#include <string>

#include "alloc.h"
#include "data.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_test_util.h"
#include "lread.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"

namespace {

// Fread_from_string answers a pair of the object read and the index where reading stopped, so Fcar
// keeps the object. Text after the first form is ignored.
lisp_object read_text(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }

std::string printed(lisp_object x) { return SSDATA(Fprin1_to_string(x, Qnil, Qnil)); }

// The text is the whole error as Lisp prints it, symbol and data together, so a test can compare a
// signal and its arguments with one string.
std::string signalled(const std::function<void()> &body) {
  lisp_object err = error_from(body);
  return NILP(err) ? "none" : printed(err);
}

class InitialGeometry : public window_world_test {
 protected:
  // The terminal is static and so is made once for all the tests here, while each test starts with
  // a frame of its own. The values saved below are globals that the tests overwrite.
  void SetUp() override {
    window_world_test::SetUp();
    static terminal *t = test_terminal(terminal_x_window, "geometry-test-x");
    f = new_frame(t);
    saved_monitor = Fsymbol_function(intern("frame-monitor-attributes"));
    saved_edges = Fsymbol_function(intern("frame-edges"));
    saved_margin = Vtab_bar_button_margin;
    saved_tool_margin = Vtool_bar_button_margin;
    saved_relief = tab_bar_button_relief;
    saved_tool_relief = tool_bar_button_relief;
    saved_tab_height = frame_default_tab_bar_height;
    saved_tool_height = frame_default_tool_bar_height;
  }
  void TearDown() override {
    // Function cells and bar variables outlive a test. They go back before the base fixture is
    // torn down, so that the next test does not meet a stubbed monitor or a changed margin.
    Ffset(intern("frame-monitor-attributes"), saved_monitor);
    Ffset(intern("frame-edges"), saved_edges);
    Vtab_bar_button_margin = saved_margin;
    Vtool_bar_button_margin = saved_tool_margin;
    tab_bar_button_relief = saved_relief;
    tool_bar_button_relief = saved_tool_relief;
    frame_default_tab_bar_height = saved_tab_height;
    frame_default_tool_bar_height = saved_tool_height;
    window_world_test::TearDown();
  }
  // A frame being made: 8 x 16 cells, a text area of 640 x 384 pixels, laid
  // out without asking the window system.
  static frame *new_frame(terminal *t) {
    frame *f = XFRAME(live_frame(true, t));
    // The cell size turns columns and lines into pixels in every expectation below: 80 columns
    // make 640 pixels, 24 lines make 384.
    f->column_width = 8, f->line_height = 16;
    f->can_set_window_size = false;
    adjust_frame_size(f, 640, 384, 5, false, Qnil);
    return f;
  }
  // Gives a Lisp function a stub that takes any arguments and evaluates ANSWER at each call. A
  // list must therefore be quoted in the text, and a form such as (error ...) signals when the
  // stub is called, not when it is defined.
  static void define(const char *function, const char *answer) {
    std::string form = std::string("(lambda (&rest _) ") + answer + ")";
    Ffset(intern(function), Feval(read_text(form.c_str()), Qt));
  }
  // Reads a fresh alist for each call, which matters because the call uses up the size entries it
  // finds. The result is the size hint flags; neither bar is asked for.
  int figure(const char *parms) { return gui_figure_window_size(f, read_text(parms), false, false); }

  frame *f;
  lisp_object saved_monitor, saved_edges, saved_margin, saved_tool_margin;
  intmax_t saved_relief, saved_tool_relief;
  int saved_tab_height, saved_tool_height;
};

// With no size given the text becomes 640 x 576, which is 80 columns by 36 lines and not the 384
// pixels new_frame laid out. Counts are multiplied by the cell, so a width of 100 is 800 pixels
// and a height of 10 is 160. The first of two widths wins.
TEST_F(InitialGeometry, Sizes) {
  define("frame-monitor-attributes", "'((workarea 100 50 1000 800))");
  define("frame-edges", "'(0 0 700 600)");
  // A size in text-pixels is taken as it stands and sets the inhibit flag of its own direction
  // only. A user-size entry counts by its value: t gives FRAME_US_SIZE, nil still gives
  // FRAME_P_SIZE.
  struct row {
    const char *parms;
    int width, height, flags;
    bool inhibit_h, inhibit_v;
  } rows[] = {
      {"nil", 640, 576, 0, false, false},
      {"((name . \"x\"))", 640, 576, 0, false, false},
      {"((width . 100) (height . 10))", 800, 160, FRAME_P_SIZE, false, false},
      {"((height . 10))", 640, 160, FRAME_P_SIZE, false, false},
      {"((user-size . t) (width . 10))", 80, 576, FRAME_US_SIZE, false, false},
      {"((user-size) (width . 10))", 80, 576, FRAME_P_SIZE, false, false},
      {"((width text-pixels . 333))", 333, 576, FRAME_P_SIZE, true, false},
      {"((height text-pixels . 100))", 640, 100, FRAME_P_SIZE, false, true},
      // Half the work area less what the frame adds around its text (700 - 640).
      {"((width . 0.5))", 440, 576, FRAME_P_SIZE, false, false},
      {"((width . 80) (width . 10))", 640, 576, FRAME_P_SIZE, false, false},
  };
  for (const row &r : rows) {
    // Size, flags and inhibit bits stay on a frame, so each row needs a new one.
    f = new_frame(f->terminal_);
    // The alist is held in a variable, not passed through figure, because the check at the end of
    // the loop looks at the same list after the call has altered it in place.
    lisp_object parms = read_text(r.parms);
    EXPECT_EQ(gui_figure_window_size(f, parms, false, false), r.flags) << r.parms;
    EXPECT_EQ(f->text_width, r.width) << r.parms;
    EXPECT_EQ(f->text_height, r.height) << r.parms;
    EXPECT_EQ(f->inhibit_horizontal_resize, r.inhibit_h) << r.parms;
    EXPECT_EQ(f->inhibit_vertical_resize, r.inhibit_v) << r.parms;
    EXPECT_EQ(f->win_gravity, GRAVITY_NORTH_WEST) << r.parms;
    EXPECT_EQ(f->left_pos + f->top_pos, 0) << r.parms;
    // What was used is used up.
    EXPECT_TRUE(NILP(Fassq(Qwidth, parms)) && NILP(Fassq(Qheight, parms))) << r.parms;
  }
  // A fraction nothing can measure keeps the default.
  define("frame-monitor-attributes", "nil");
  // The width falls back to 80 columns of 8 pixels, and no error is signalled.
  f = new_frame(f->terminal_);
  figure("((width . 0.5))");
  EXPECT_EQ(f->text_width, 640);
}

// Integers must lie between 0 and the largest int, and floats between 0.0 and 1.0. Both sizes are
// checked before either is used, as the last row shows: its width is good and its height is not.
TEST_F(InitialGeometry, MalformedSizesSignalBeforeAnythingIsApplied) {
  struct row {
    const char *parms, *error;
  } rows[] = {
      {"((width text-pixels . x))", "(wrong-type-argument fixnump x)"},
      {"((height text-pixels . -1))", "(args-out-of-range -1 0 2147483647)"},
      {"((width . 1.5))", "(args-out-of-range 1.5 0.0 1.0)"},
      {"((width . -1))", "(args-out-of-range -1 0 2147483647)"},
      {"((width . 10) (height . \"x\"))", "(wrong-type-argument fixnump \"x\")"},
  };
  for (const row &r : rows) {
    f = new_frame(f->terminal_);
    // In the last row an early use of the width would leave 10 * 8 = 80 pixels here in place of
    // 640.
    int width = f->text_width;
    EXPECT_EQ(signalled([&] { figure(r.parms); }), r.error) << r.parms;
    EXPECT_EQ(f->text_width, width) << r.parms;
  }
  // A bad position is found once the size is in place.
  f = new_frame(f->terminal_);
  // Unlike a bad height, a bad position leaves the new width behind: 10 columns of 8 pixels are
  // already set when the signal comes.
  EXPECT_EQ(signalled([&] { figure("((width . 10) (left . \"x\"))"); }), "(wrong-type-argument integerp \"x\")");
  EXPECT_EQ(f->text_width, 80);
  EXPECT_EQ(signalled([&] { figure("((top . 4294967296))"); }),
            "(args-out-of-range 4294967296 -2147483648 2147483647)");
}

// The sign flags choose the corner that gravity names: a negative left means east, a negative top
// means south, and neither means north west. A position left out is 0 and sets no sign flag.
TEST_F(InitialGeometry, PositionsFlagsAndGravity) {
  define("frame-monitor-attributes", "'((workarea 100 50 1000 800))");
  // A bare - is 0 from the far edge, so the flag carries what the number cannot. The form (left +
  // -5) is the opposite case, a negative number without the flag. For the fractions, left is 100 +
  // (1000 - 640) * 0.5 = 280 and top is 50 + (800 - 576) * 0.25 = 106. The fraction 2.0 is out of
  // range and gives 0, yet the position still counts as specified.
  struct row {
    const char *parms;
    int left, top, flags, gravity;
  } rows[] = {
      {"((left . -) (top . -20))", 0, -20, FRAME_X_NEGATIVE | FRAME_Y_NEGATIVE | FRAME_P_POSITION, GRAVITY_SOUTH_EAST},
      {"((left - 10) (top . 5))", -10, 5, FRAME_X_NEGATIVE | FRAME_P_POSITION, GRAVITY_NORTH_EAST},
      {"((left . 5) (top - 7))", 5, -7, FRAME_Y_NEGATIVE | FRAME_P_POSITION, GRAVITY_SOUTH_WEST},
      {"((left . -3) (top . -))", -3, 0, FRAME_X_NEGATIVE | FRAME_Y_NEGATIVE | FRAME_P_POSITION, GRAVITY_SOUTH_EAST},
      {"((left + -5) (top + -6))", -5, -6, FRAME_P_POSITION, GRAVITY_NORTH_WEST},
      {"((left . 30) (user-position . t))", 30, 0, FRAME_US_POSITION, GRAVITY_NORTH_WEST},
      {"((top . 9) (width . 10))", 0, 9, FRAME_P_POSITION | FRAME_P_SIZE, GRAVITY_NORTH_WEST},
      // The room the work area leaves beside the 640 x 576 frame, scaled.
      {"((left . 0.5) (top . 0.25))", 280, 106, FRAME_P_POSITION, GRAVITY_NORTH_WEST},
      {"((left . 2.0))", 0, 0, FRAME_P_POSITION, GRAVITY_NORTH_WEST},
  };
  for (const row &r : rows) {
    f = new_frame(f->terminal_);
    EXPECT_EQ(figure(r.parms), r.flags) << r.parms;
    EXPECT_EQ(f->size_hint_flags, r.flags) << r.parms;
    EXPECT_EQ(f->left_pos, r.left) << r.parms;
    EXPECT_EQ(f->top_pos, r.top) << r.parms;
    EXPECT_EQ(f->win_gravity, r.gravity) << r.parms;
  }
}

// The parent's 800 x 600 takes the place of the work area. Half of it is 400 x 300, and the room
// left over is scaled for the position: (800 - 400) * 0.5 = 200 and (600 - 300) * 1.0 = 300.
TEST_F(InitialGeometry, FractionsOfAParentFrame) {
  frame *parent = new_frame(f->terminal_);
  adjust_frame_size(parent, 800, 600, 5, false, Qnil);
  f = new_frame(f->terminal_);
  f->parent_frame = make_lisp_frame(parent);
  f->undecorated = true;
  // The stub signals, so a query to the monitor would turn up in the result in place of "none".
  define("frame-monitor-attributes", "(error \"a child frame asks its parent\")");
  EXPECT_EQ(signalled([&] { figure("((width . 0.5) (height . 0.5) (left . 0.5) (top . 1.0))"); }), "none");
  EXPECT_EQ(f->text_width, 400);
  EXPECT_EQ(f->text_height, 300);
  EXPECT_EQ(f->left_pos, 200);
  EXPECT_EQ(f->top_pos, 300);
  // A child wider than its parent sits at the parent's edge.
  f = new_frame(f->terminal_);
  f->parent_frame = make_lisp_frame(parent);
  f->undecorated = true;
  // 900 columns are 7200 pixels, so the room left is negative, and half of it would put the child
  // far to the left of its parent.
  figure("((width . 900) (left . 0.5))");
  EXPECT_EQ(f->left_pos, 0);
}

// With nothing remembered, a height is a base of 18 for the tab bar or 24 for the tool bar, plus
// twice the relief and twice the vertical margin. The first row gives 18 + 2 * 3 + 2 * 5 = 34 and
// 24 + 6 + 10 = 40.
TEST_F(InitialGeometry, BarHeightsStartFromTheDefaults) {
  // A remembered height is used as it is. A negative relief counts as 1, which gives 20 and 26. A
  // margin whose vertical part is no number, or which exceeds an int, counts as 0.
  struct row {
    int remembered;
    intmax_t relief;
    const char *margin;
    int tab, tool;
  } rows[] = {
      {0, 3, "'(4 . 5)", 34, 40}, {0, -1, "0", 20, 26}, {40, 3, "2", 40, 40}, {0, 2, "'(1 . x)", 22, 28},
      {0, 0, "2147483648", 18, 24},
  };
  for (const row &r : rows) {
    f = new_frame(f->terminal_);
    f->tab_bar_lines = f->tool_bar_lines = 1;
    frame_default_tab_bar_height = frame_default_tool_bar_height = r.remembered;
    tab_bar_button_relief = tool_bar_button_relief = r.relief;
    Vtab_bar_button_margin = Vtool_bar_button_margin = Feval(read_text(r.margin), Qt);
    gui_figure_window_size(f, Qnil, true, true);
    EXPECT_EQ(f->tab_bar_height, r.tab) << r.relief << " " << r.margin;
    EXPECT_EQ(f->tool_bar_height, r.tool) << r.relief << " " << r.margin;
  }
  // Without the bars asked for, or without lines, their heights stay.
  f = new_frame(f->terminal_);
  // The tab bar has a line but is not asked for, and the tool bar is asked for but has no lines,
  // so both conditions are tried in one call.
  f->tab_bar_lines = 1;
  f->tab_bar_height = 7;
  gui_figure_window_size(f, Qnil, false, true);
  EXPECT_EQ(f->tab_bar_height, 7);
  EXPECT_EQ(f->tool_bar_height, 0);
}

// XParseGeometry serves as the reference: the loop builds the expected alist from its mask and
// numbers, so the two readings are compared even for odd strings such as "junk" or "10x20+3".
TEST_F(InitialGeometry, GeometryStringsAsTheXParserReadsThem) {
  // One answer is spelled out by hand to pin the order of the entries and the form (left - 0),
  // which keeps the sign that the number 0 would lose.
  EXPECT_EQ(printed(Fx_parse_geometry(build_string("80x24-0+10"))), "((height . 24) (width . 80) (top . 10) (left - 0))");
  const char *strings[] = {"80x24",   "+10+20", "-10-20", "-0-0", "+-5+-6", "=80x24+1-2", "100x",
                           "x50",     "",       "junk",   "10x20+3", "-7+0", "+0-9", "1x1+-1--1"};
  for (const char *s : strings) {
    int x = 0, y = 0;
    unsigned w = 0, h = 0;
    // The mask tells which parts the string held. The numbers alone cannot, since a part not found
    // leaves its variable at the 0 set above.
    int mask = XParseGeometry(s, &x, &y, &w, &h);
    // The entry the rule gives a position the parser reported.
    auto position = [](const char *name, int v, bool negative) {
      std::string n = name;
      // A part marked negative is usually a number below zero and is written plainly, as in (left
      // . -10). Zero or more needs the - form: "--1" is read as 1 with the negative mark and
      // becomes (top - -1).
      if (negative) return v < 0 ? "(" + n + " . " + std::to_string(v) + ")" : "(" + n + " - " + std::to_string(-v) + ")";
      // Without the mark a number below zero needs the + form, or (left . -5) would be taken as an
      // offset from the far edge.
      return v < 0 ? "(" + n + " + " + std::to_string(v) + ")" : "(" + n + " . " + std::to_string(v) + ")";
    };
    std::string expected;
    if (mask & HeightValue) expected += " (height . " + std::to_string(h) + ")";
    if (mask & WidthValue) expected += " (width . " + std::to_string(w) + ")";
    if (mask & YValue) expected += " " + position("top", y, mask & YNegative);
    if (mask & XValue) expected += " " + position("left", x, mask & XNegative);
    // Each entry was added with a space in front, so the first character is dropped.
    expected = expected.empty() ? "nil" : "(" + expected.substr(1) + ")";
    EXPECT_EQ(printed(Fx_parse_geometry(build_string(s))), expected) << s;
  }
  EXPECT_EQ(signalled([] { Fx_parse_geometry(Qnil); }), "(wrong-type-argument stringp nil)");
}

// The name is allocated with xmalloc, as the monitor array is with xzalloc, since both are handed
// to free_monitors. The extra byte holds the final NUL.
char *name_copy(const char *s) {
  char *p = static_cast<char *>(xmalloc(std::strlen(s) + 1));
  std::strcpy(p, s);
  return p;
}

// The primary monitor comes first and the rest follow from the highest index down, hence 2, 3, 0.
// Monitor 1 has no width and is left out. A null name or source gives no entry at all.
TEST_F(InitialGeometry, MonitorListsPrimaryFirstWithoutEmptyOnes) {
  auto *m = static_cast<monitor_info *>(xzalloc(4 * sizeof(monitor_info)));
  m[0] = {{0, 0, 1024, 768}, {0, 20, 1024, 748}, 300, 200, nullptr};
  m[1] = {{1024, 0, 0, 768}, {1024, 0, 0, 768}, 0, 0, name_copy("gone")};
  m[2] = {{-1280, -10, 1280, 1024}, {-1280, 0, 1280, 1000}, 340, 270, name_copy("DP-1")};
  m[3] = {{2048, 0, 800, 600}, {2048, 0, 800, 560}, 200, 150, nullptr};
  lisp_object frames = make_vector(4, Qnil);
  // Each slot holds its own index, so the printed (frames N) shows that a monitor keeps its slot
  // even after the list is reordered.
  for (int i = 0; i < 4; i++) ASET(frames, i, list1(make_fixnum(i)));
  lisp_object list = make_monitor_attribute_list(m, 4, 2, frames, "test");
  EXPECT_EQ(printed(list),
            "(((name . \"DP-1\") (geometry -1280 -10 1280 1024) (workarea -1280 0 1280 1000) (mm-size 340 270)"
            " (frames 2) (source . \"test\"))"
            " ((geometry 2048 0 800 600) (workarea 2048 0 800 560) (mm-size 200 150) (frames 3) (source . \"test\"))"
            " ((geometry 0 0 1024 768) (workarea 0 20 1024 748) (mm-size 300 200) (frames 0) (source . \"test\")))");
  EXPECT_EQ(printed(make_monitor_attribute_list(m, 4, 1, frames, nullptr)),
            "(((geometry 2048 0 800 600) (workarea 2048 0 800 560) (mm-size 200 150) (frames 3))"
            " ((name . \"DP-1\") (geometry -1280 -10 1280 1024) (workarea -1280 0 1280 1000) (mm-size 340 270) (frames 2))"
            " ((geometry 0 0 1024 768) (workarea 0 20 1024 748) (mm-size 300 200) (frames 0)))")
      << "an empty primary is left out too";
  // The array serves both calls above, so it can be freed only now.
  free_monitors(m, 4);
}

}  // namespace
