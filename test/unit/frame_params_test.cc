// Parameters of window-system frames: the order in which an alist is applied
// through a display's handler table (recorded here), the one size request,
// positions and full screen, and each handler every window system
// shares, on a frame of the X output method whose terminal records the
// hooks it is asked to run.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "alloc.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "font.h"
#include "font_backend.h"
#include "fontset.h"
#include "frame.h"
#include "frame_world.h"
#include "image.h"
#include "lisp_test_util.h"
#include "lread.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"
#include "xterm-display.h"
#include "xterm.h"

namespace {

// The values are kept as printed text, so a record does not change if the Lisp object is altered
// later.
struct handler_call {
  int row;
  std::string value, old_value;
};
std::vector<handler_call> handler_calls;

// A handler is not told which row of the table it was called through, so each row gets its own
// function with the number built in.
template <int Row>
void record_handler(frame *, lisp_object value, lisp_object old_value) {
  handler_calls.push_back({Row, repr(value), repr(old_value)});
}
template <size_t... Rows>
std::array<frame_parm_handler, 51> recorders(std::index_sequence<Rows...>) {
  // The pack expands in order, so slot N holds record_handler<N>.
  return {record_handler<int(Rows)>...};
}
// The tests below name rows by number: 0 is auto-raise, 2 background-color, 7 font, 8
// foreground-color and 17 name.
std::array<frame_parm_handler, 51> recording_table = recorders(std::make_index_sequence<51>());
redisplay_interface recording_rif = {recording_table.data()};

// What the terminal was asked to do, in order.
std::vector<std::string> hook_calls;
// The hook records the request and leaves the frame as it is. Tests that send several requests
// rely on this, because the frame keeps its 640 x 384 text area between them.
void size_hook(frame *, bool, int w, int h) { hook_calls.push_back("size " + std::to_string(w) + " " + std::to_string(h)); }
void offset_hook(frame *, int x, int y, int gravity) {
  hook_calls.push_back("offset " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(gravity));
}
void fullscreen_hook(frame *) { hook_calls.push_back("fullscreen"); }
// The text includes whether input was blocked at the moment of the call, which could not be seen
// once the handler has returned.
void alpha_hook(frame *) { hook_calls.push_back("alpha blocked=" + std::to_string(interrupt_input_blocked > 0)); }
void default_width_hook(frame *) { hook_calls.push_back("default width"); }
void default_height_hook(frame *) { hook_calls.push_back("default height"); }
void visible_hook(frame *, bool visible) { hook_calls.push_back(visible ? "visible" : "invisible"); }
void iconify_hook(frame *) { hook_calls.push_back("iconify"); }
// As a window system would, it names a font by its size.
lisp_object new_font_hook(frame *, lisp_object font, int fontset) {
  // A name already there is kept, which lets a test label a font beforehand and recognise it
  // later. A nameless font of 14 pixels becomes "px14", and the object itself is changed.
  if (NILP(AREF(font, FONT_NAME_INDEX)))
    ASET(font, FONT_NAME_INDEX, build_string(("px" + std::to_string(XFONT_OBJECT(font)->pixel_size)).c_str()));
  hook_calls.push_back("font " + repr(AREF(font, FONT_NAME_INDEX)) + " fontset " + std::to_string(fontset));
  return font;
}

// The error BODY signals, printed, or "none".
std::string signalled(const std::function<void()> &body) {
  lisp_object err = error_from(body);
  return NILP(err) ? "none" : std::string(SSDATA(Fprin1_to_string(err, Qnil, Qnil)));
}

lisp_object read_text(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }

x_display_info x_display;
// What the frame's output data points at once its X window "exists".
x_frame_output x_window_stand_in = [] {
  x_frame_output out{};
  // Nil and -1 mean that the frame has no font and no fontset yet.
  out.font = Qnil;
  out.fontset = -1;
  // Window ids are nonzero in X, where 0 stands for no window.
  out.window_desc = 1;
  return out;
}();

class GuiParameters : public window_world_test {
 protected:
  // The terminal gets its table and hooks before a frame is made on it, and the frame gets its
  // font driver before its size is set. Each test can then replace the table or add drivers for
  // itself.
  void SetUp() override {
    window_world_test::SetUp();
    handler_calls.clear();
    hook_calls.clear();
    backend = reset_test_font_backend(0, "xft");
    term = font_test_terminal(&x_display, "test-parameters-display");
    term->rif = &recording_rif;
    // Hooks of different shapes share one pointer type. The caller casts back before the call, so
    // the parameters of each function above must match what the hook is called with; the compiler
    // cannot check this.
    term->set_window_size_hook = reinterpret_cast<terminal_hook>(size_hook);
    term->set_frame_offset_hook = reinterpret_cast<terminal_hook>(offset_hook);
    term->fullscreen_hook = reinterpret_cast<terminal_hook>(fullscreen_hook);
    term->set_frame_alpha_hook = reinterpret_cast<terminal_hook>(alpha_hook);
    term->set_scroll_bar_default_width_hook = reinterpret_cast<terminal_hook>(default_width_hook);
    term->set_scroll_bar_default_height_hook = reinterpret_cast<terminal_hook>(default_height_hook);
    term->frame_visible_invisible_hook = reinterpret_cast<terminal_hook>(visible_hook);
    term->iconify_frame_hook = reinterpret_cast<terminal_hook>(iconify_hook);
    term->set_new_font_hook = reinterpret_cast<terminal_hook>(new_font_hook);
    f = font_test_frame(term);
    frame_lisp = make_lisp_frame(f);
    register_font_driver(&backend->driver, f);
    font_update_drivers(f, Qt);
    f->column_width = 8, f->line_height = 16;
    // With these two flags set, a change of size is passed on to the terminal, where size_hook
    // records it.
    f->can_set_window_size = f->after_make_frame = true;
    adjust_frame_size(f, 640, 384, 5, false, Qnil);
    f->left_pos = 10, f->top_pos = 20;
    saved_resolution = stand_in_display_resolution[1];
    // Pixel size is the point size times the resolution over 72.27, so at this value "mono-14"
    // opens at 14 pixels and the tests can read sizes straight from font names.
    stand_in_display_resolution[1] = 72.27;  // a point a pixel
    saved_history = Vframe_size_history;
    saved_scroll_bars = Vdefault_frame_scroll_bars;
    saved_monitor = Fsymbol_function(intern("frame-monitor-attributes"));
    // The layout above may have called hooks, and the tests compare the complete list.
    hook_calls.clear();
  }
  void TearDown() override {
    Vframe_size_history = saved_history;
    stand_in_display_resolution[1] = saved_resolution;
    Vdefault_frame_scroll_bars = saved_scroll_bars;
    Ffset(intern("frame-monitor-attributes"), saved_monitor);
    // The drivers are turned off while the list that holds them still exists, and the list is
    // freed while the frame does.
    font_update_drivers(f, Qnil);
    free_font_driver_list(f);
    window_world_test::TearDown();
  }
  // Every frame's monitor has the attributes the form ANSWER gives.
  void set_monitor(const char *answer) {
    // ANSWER is evaluated at each call of the stub, so a list has to be quoted in it.
    std::string form = std::string("(lambda (&rest _) ") + answer + ")";
    Ffset(intern("frame-monitor-attributes"), Feval(read_text(form.c_str()), Qt));
  }
  // Goes in through the Lisp function, so the whole path is tested: sorting the alist, calling the
  // table's handlers and sending the size and position requests.
  void apply(const char *alist) { Fmodify_frame_parameters(frame_lisp, read_text(alist)); }
  std::string param(const char *name) { return repr(get_frame_param(f, intern(name))); }
  std::string rows() {
    std::string s;
    // Gives one "ROW:VALUE" for each call, in call order, separated by spaces. Old values are left
    // out and are checked directly in handler_calls.
    for (auto &c : handler_calls) s += (s.empty() ? "" : " ") + std::to_string(c.row) + ":" + c.value;
    return s;
  }
  // The size requests frame-size-history logged: "PARAMETER TEXT-WIDTH TEXT-HEIGHT" each.
  std::vector<std::string> logged_requests() {
    std::vector<std::string> out;
    // The history starts with a number, which XCDR steps over. A history that is not a list gives
    // no requests.
    for (lisp_object t = CONSP(Vframe_size_history) ? XCDR(Vframe_size_history) : Qnil; CONSP(t); t = XCDR(t)) {
      lisp_object e = XCAR(t);
      // An entry is a list of two lists. Only those with 5 in the second place of the first list
      // are kept; its fourth element is the parameter, and the text sizes are the third and fourth
      // elements of the second list.
      if (!CONSP(e) || !CONSP(XCAR(e)) || XFIXNUM(Fnth(make_fixnum(1), XCAR(e))) != 5) continue;
      lisp_object sizes = Fnth(make_fixnum(1), e);
      out.push_back(repr(Fnth(make_fixnum(3), XCAR(e))) + " " + repr(Fnth(make_fixnum(2), sizes)) + " " +
                    repr(Fnth(make_fixnum(3), sizes)));
    }
    return out;
  }
  void use_generic_handlers() {
    // The table and its interface are static because the terminal keeps a pointer to them after
    // this returns.
    static std::array<frame_parm_handler, 51> generic{};
    // The same row that the recording table reports for font. Rows not filled in are null and have
    // no handler to call. SetUp puts the recording table back for the next test.
    generic[7] = gui_set_font;
    generic[35] = gui_set_font_backend;
    static redisplay_interface rif = {generic.data()};
    term->rif = &rif;
  }

  test_font_backend *backend;
  terminal *term;
  frame *f;
  lisp_object frame_lisp, saved_history, saved_scroll_bars, saved_monitor;
  double saved_resolution;
};

// --- The order of an alist ------------------------------------------------------------------

TEST_F(GuiParameters, ColoursAndFontFirstInOrderThenTheRestReversed) {
  // The pairs are given out of order and twice over, so each rule shows in the result. Width and
  // height appear in no row: they are gathered into one request of 50 * 8 = 400 by 20 * 16 = 320.
  apply("((width . 50) (font . \"a\") (auto-raise . t) (foreground-color . \"red\") (name . \"first\")"
        " (font . \"b\") (height . 20) (background-color . \"blue\") (name . \"second\"))");
  // Font and colours as given, the last font winning; the others backwards,
  // so that the first name is applied last and stays.
  EXPECT_EQ(rows(), "7:\"a\" 8:\"red\" 7:\"b\" 2:\"blue\" 17:\"second\" 17:\"first\" 0:t");
  ASSERT_EQ(handler_calls.size(), 7u);
  EXPECT_EQ(handler_calls[2].old_value, "\"a\"") << "the handler gets the value it replaces";
  // The names run backwards, so "first" comes last and finds "second" already stored.
  EXPECT_EQ(handler_calls[5].old_value, "\"second\"");
  EXPECT_EQ(param("font"), "\"b\"");
  // The font as it was asked for is kept apart from the font in use; the two agree here because
  // the recording handler opens nothing.
  EXPECT_EQ(param("font-parameter"), "\"b\"");
  EXPECT_EQ(param("name"), "\"first\"");
  EXPECT_EQ(param("width"), "nil") << "sizes are not stored as parameters";
  EXPECT_EQ(hook_calls, std::vector<std::string>({"size 400 320"})) << "one request for both sizes";
}

// The request is logged as size when both directions are given, and otherwise under the one that
// was. The other direction keeps its current figure, 640 or 384. The first of two widths wins.
// Unlike at frame creation, a bad size signals nothing and is skipped.
TEST_F(GuiParameters, OneSizeRequestNamedByWhatChanged) {
  struct row {
    const char *alist;
    const char *logged;  // parameter, text width, text height; "" for no request
  } rows[] = {
      {"((width . 50) (height . 20))", "size 400 320"},
      {"((height . 20) (width . 50) (width . 10))", "size 400 320"},
      {"((width . 50))", "width 400 384"},
      {"((height . 20))", "height 640 320"},
      {"((width text-pixels . 333))", "width 333 384"},
      {"((width . -1) (height . \"x\"))", ""},
      {"((height text-pixels . -3))", ""},
      {"((width . 1.5))", ""},
  };
  for (const row &r : rows) {
    // A new history for each row, so that requests from earlier rows are not counted again.
    Vframe_size_history = list1(make_fixnum(10));
    apply(r.alist);
    std::vector<std::string> logged = logged_requests();
    // An empty string in the row stands for no request at all.
    if (!*r.logged) {
      EXPECT_TRUE(logged.empty()) << r.alist;
    } else {
      EXPECT_EQ(logged, std::vector<std::string>({r.logged})) << r.alist;
    }
  }
}

// The fractions are of the work area, not of the full geometry: 0.5 * 1000 = 500 and 0.25 * 800 =
// 200. Taking the 1200 x 900 geometry would have given 600 and 225.
TEST_F(GuiParameters, WidthAsAFractionOfTheMonitor) {
  set_monitor("'((geometry 0 0 1200 900) (workarea 100 50 1000 800))");
  Vframe_size_history = list1(make_fixnum(10));
  apply("((width . 0.5) (height . 0.25))");
  EXPECT_EQ(logged_requests(), std::vector<std::string>({"size 500 200"}));
  set_monitor("nil");
  Vframe_size_history = list1(make_fixnum(10));
  apply("((width . 0.5))");
  EXPECT_TRUE(logged_requests().empty()) << "no monitor, no width";
}

// A request is made only if a position differs from the one the frame has, and it names both
// coordinates, with the one not given filled in from the frame. An unusable position, such as a
// string or 1.5, counts as 0 and still moves the frame. The first of two lefts wins.
TEST_F(GuiParameters, Positions) {
  set_monitor("'((workarea 100 50 1000 800))");
  struct row {
    const char *alist;
    int left, top, flags;
    const char *offset;  // the request, "" for none
  } rows[] = {
      {"((left . -) (top . -20))", 0, -20, FRAME_X_NEGATIVE | FRAME_Y_NEGATIVE, "offset 0 -20 -1"},
      {"((left - 10))", -10, 20, FRAME_X_NEGATIVE, "offset -10 20 -1"},
      {"((left + -5) (top + 7))", -5, 7, 0, "offset -5 7 -1"},
      {"((top . 30))", 10, 30, 0, "offset 10 30 -1"},
      {"((left . 10) (top . 20))", 10, 20, 0, ""},
      {"((top . 20))", 10, 20, 0, ""},
      {"((name . \"n\"))", 10, 20, 0, ""},
      {"((left . \"x\"))", 0, 20, 0, "offset 0 20 -1"},
      {"((left - 10) (left . 30))", -10, 20, FRAME_X_NEGATIVE, "offset -10 20 -1"},
      // (1000 - 640) / 2 past the work area's left edge, (800 - 384) / 4 below its top.
      {"((left . 0.5) (top . 0.25))", 280, 154, 0, "offset 280 154 -1"},
      {"((left . 1.5))", 0, 20, 0, "offset 0 20 -1"},
  };
  for (const row &r : rows) {
    f->left_pos = 10, f->top_pos = 20;
    // Both sign flags start out set, so a row that expects 0 proves that they are cleared.
    // FRAME_P_SIZE proves that flags unrelated to position are kept.
    f->size_hint_flags = FRAME_X_NEGATIVE | FRAME_Y_NEGATIVE | FRAME_P_SIZE;
    // Starts at a gravity other than the expected one, so that the reset to north west can be
    // seen, as can its absence when nothing moved.
    f->win_gravity = GRAVITY_SOUTH_EAST;
    hook_calls.clear();
    apply(r.alist);
    EXPECT_EQ(f->left_pos, r.left) << r.alist;
    EXPECT_EQ(f->top_pos, r.top) << r.alist;
    if (*r.offset) {
      EXPECT_EQ(f->size_hint_flags, r.flags | FRAME_P_SIZE) << r.alist;
      EXPECT_EQ(f->win_gravity, GRAVITY_NORTH_WEST) << r.alist;
      EXPECT_EQ(hook_calls, std::vector<std::string>({r.offset})) << r.alist;
    } else {
      EXPECT_TRUE(hook_calls.empty()) << r.alist;
      EXPECT_EQ(f->win_gravity, GRAVITY_SOUTH_EAST) << r.alist << ": nothing moved";
    }
  }
  // A negative position the frame has is given back as (+ N): unchanged.
  f->left_pos = -5, f->top_pos = 20;
  hook_calls.clear();
  apply("((top . 40))");
  EXPECT_EQ(f->left_pos, -5);
  // If the -5 were passed back as a plain number, it would be read as an offset from the right
  // edge and set this flag.
  EXPECT_EQ(f->size_hint_flags & FRAME_X_NEGATIVE, 0);
}

// The new value is compared with the stored parameter before the terminal is asked. With two
// values in one alist the first one counts, as it does for sizes and positions, and one request is
// made.
TEST_F(GuiParameters, FullscreenOnlyWhenItChanges) {
  apply("((fullscreen . maximized))");
  EXPECT_EQ(f->want_fullscreen, unsigned(FULLSCREEN_MAXIMIZED));
  EXPECT_EQ(param("fullscreen"), "maximized");
  EXPECT_EQ(hook_calls, std::vector<std::string>({"fullscreen"}));
  apply("((fullscreen . maximized))");
  EXPECT_EQ(hook_calls.size(), 1u) << "the same value again asks nothing";
  apply("((fullscreen . fullboth) (fullscreen . fullwidth))");
  EXPECT_EQ(f->want_fullscreen, unsigned(FULLSCREEN_BOTH)) << "the first one given";
  EXPECT_EQ(hook_calls.size(), 2u);
}

TEST_F(GuiParameters, DefaultsKeepNoFontParameterAndBadAlistsSignal) {
  // The last argument marks the value as a default: the handler runs and font is stored, but
  // font-parameter, the record of what was asked for, stays empty.
  gui_set_frame_parameters_1(f, read_text("((font . \"z\"))"), true);
  EXPECT_EQ(param("font"), "\"z\"");
  EXPECT_EQ(param("font-parameter"), "nil");
  EXPECT_EQ(signalled([&] { apply("((name . \"a\") . 3)"); }), "(wrong-type-argument listp 3)");
  // The one call is the font "z" above. The improper tail is found before the name in front of it
  // reaches its handler.
  EXPECT_TRUE(handler_calls.size() == 1) << "nothing of an improper alist is applied";
  EXPECT_EQ(signalled([&] { apply("(3)"); }), "(wrong-type-argument listp 3)");
}

// --- The shared handlers --------------------------------------------------------------------

TEST_F(GuiParameters, FlagsAndVisibility) {
  gui_set_autoraise(f, Qt, Qnil);
  gui_set_autolower(f, make_fixnum(0), Qnil);
  gui_set_unsplittable(f, Qt, Qnil);
  EXPECT_TRUE(f->auto_raise && f->auto_lower && f->no_split);
  // This handler compares its two arguments and does not look at the field, so t after t leaves
  // the field false.
  gui_set_no_special_glyphs(f, Qt, Qt);
  EXPECT_FALSE(f->no_special_glyphs) << "no change from the old value, none made";
  gui_set_no_special_glyphs(f, Qt, Qnil);
  EXPECT_TRUE(f->no_special_glyphs);

  // The symbol icon has a hook of its own; any nil or t goes to the visible hook with its truth
  // value.
  gui_set_visibility(f, intern("icon"), Qnil);
  gui_set_visibility(f, Qt, Qnil);
  gui_set_visibility(f, Qnil, Qt);
  EXPECT_EQ(hook_calls, std::vector<std::string>({"iconify", "visible", "invisible"}));
}

// The width can change freely while the frame has no output data. The value must be an integer
// that fits an int, and this is checked before the frame is touched.
TEST_F(GuiParameters, BorderWidthOnlyBeforeTheWindowExists) {
  gui_set_border_width(f, make_fixnum(3), Qnil);
  EXPECT_EQ(f->border_width, 3);
  EXPECT_EQ(signalled([&] { gui_set_border_width(f, read_text("4294967296"), Qnil); }),
            "(args-out-of-range 4294967296 -2147483648 2147483647)");
  EXPECT_EQ(signalled([&] { gui_set_border_width(f, Qt, Qnil); }), "(wrong-type-argument integerp t)");
  // From here on the frame appears to have a window, so only the width it already has is accepted.
  f->output_data = &x_window_stand_in;
  EXPECT_EQ(signalled([&] { gui_set_border_width(f, make_fixnum(3), Qnil); }), "none") << "the same width is fine";
  EXPECT_EQ(signalled([&] { gui_set_border_width(f, make_fixnum(5), Qnil); }),
            "(error \"Cannot change the border width of a frame\")");
  EXPECT_EQ(f->border_width, 3);
  f->output_data = nullptr;
}

// An integer is a percentage from 0 to 100 and a float a share from 0.0 to 1.0, so 90 is stored as
// 0.9. One number serves both the active and the inactive frame; a pair or a list of two sets them
// apart. Nil stores -1 for its state.
TEST_F(GuiParameters, AlphaFormsAndRanges) {
  struct row {
    const char *value;
    double active, inactive;
    const char *error;
  } rows[] = {
      {"0.5", 0.5, 0.5, nullptr},
      {"(90 . 50)", 0.9, 0.5, nullptr},
      {"(90 50)", 0.9, 0.5, nullptr},
      {"nil", -1, -1, nullptr},
      {"(nil . 0.25)", -1, 0.25, nullptr},
      {"0", 0, 0, nullptr},
      {"100", 1, 1, nullptr},
      {"101", 0, 0, "(args-out-of-range 0 100)"},
      {"-1", 0, 0, "(args-out-of-range 0 100)"},
      {"1.5", 0, 0, "(args-out-of-range 0.0 1.0)"},
      {"(0.5 . 100000000000000000000)", 0, 0, "(args-out-of-range 0 100)"},
      {"\"x\"", 0, 0, "(wrong-type-argument numberp \"x\")"},
  };
  for (const row &r : rows) {
    // 7 is outside the valid range, so finding it afterwards proves that nothing was stored. The
    // row (0.5 . 100000000000000000000) needs this: its first half is good, and the bad second
    // half must still stop both.
    f->alpha[0] = f->alpha[1] = 7;
    hook_calls.clear();
    std::string err = signalled([&] { gui_set_alpha(f, read_text(r.value), Qnil); });
    if (r.error) {
      EXPECT_EQ(err, r.error) << r.value;
      EXPECT_TRUE(hook_calls.empty()) << r.value;
      EXPECT_EQ(f->alpha[0], 7) << r.value << ": nothing stored";
      continue;
    }
    EXPECT_EQ(err, "none") << r.value;
    EXPECT_DOUBLE_EQ(f->alpha[0], r.active) << r.value;
    EXPECT_DOUBLE_EQ(f->alpha[1], r.inactive) << r.value;
    // The hook runs once, after both values are stored, with input blocked.
    EXPECT_EQ(hook_calls, std::vector<std::string>({"alpha blocked=1"})) << r.value;
  }
  // The block is lifted again by the end of each call, also after the rows that signalled.
  EXPECT_EQ(interrupt_input_blocked, 0);

  // The background takes a single number under the same ranges, but here nil means fully opaque,
  // 1.0, not -1.
  struct {
    const char *value;
    double stored;
    const char *error;
  } backgrounds[] = {{"nil", 1.0, nullptr}, {"50", 0.5, nullptr}, {"0.25", 0.25, nullptr},
                     {"200", 0, "(args-out-of-range 0 100)"}, {"t", 0, "(wrong-type-argument numberp t)"}};
  for (auto &b : backgrounds) {
    f->alpha_background = 7;
    f->garbaged = false;
    std::string err = signalled([&] { gui_set_alpha_background(f, read_text(b.value), Qnil); });
    EXPECT_EQ(err, b.error ? b.error : "none") << b.value;
    EXPECT_DOUBLE_EQ(f->alpha_background, b.error ? 7 : b.stored) << b.value;
    // The frame is marked for a full redraw only if the value was accepted.
    EXPECT_EQ(f->garbaged, !b.error) << b.value;
  }
}

// The handlers treat negative numbers differently. A divider turns -3 into 0, a fringe turns -12
// into 12, and line spacing refuses them. A fringe of nil is the default 8, and so is -2147483648,
// whose positive counterpart does not fit an int. A float line spacing is a share of the line
// height: 0.5 * 16 = 8.
TEST_F(GuiParameters, DividersFringesAndLineSpacing) {
  struct {
    void (*handler)(frame *, lisp_object, lisp_object);
    // A pointer to a member lets one loop check whichever field the row's handler writes.
    int32_t frame::*field;
    const char *value;
    int stored;
    const char *error;
  } rows[] = {
      {gui_set_right_divider_width, &frame::right_divider_width, "5", 5, nullptr},
      {gui_set_right_divider_width, &frame::right_divider_width, "-3", 0, nullptr},
      {gui_set_bottom_divider_width, &frame::bottom_divider_width, "2", 2, nullptr},
      {gui_set_bottom_divider_width, &frame::bottom_divider_width, "2147483648", 0,
       "(args-out-of-range 2147483648 0 2147483647)"},
      {gui_set_bottom_divider_width, &frame::bottom_divider_width, "1.0", 0, "(wrong-type-argument integerp 1.0)"},
      {gui_set_left_fringe, &frame::left_fringe_width, "10", 10, nullptr},
      {gui_set_left_fringe, &frame::left_fringe_width, "-12", 12, nullptr},
      {gui_set_right_fringe, &frame::right_fringe_width, "nil", 8, nullptr},
      {gui_set_right_fringe, &frame::right_fringe_width, "-2147483648", 8, nullptr},
      {gui_set_line_spacing, &frame::extra_line_spacing, "nil", 0, nullptr},
      {gui_set_line_spacing, &frame::extra_line_spacing, "4", 4, nullptr},
      {gui_set_line_spacing, &frame::extra_line_spacing, "0.5", 8, nullptr},
      {gui_set_line_spacing, &frame::extra_line_spacing, "-1", 0, "(error \"Invalid line-spacing\" -1)"},
      {gui_set_line_spacing, &frame::extra_line_spacing, "-0.5", 0, "(error \"Invalid line-spacing\" -0.5)"},
      {gui_set_line_spacing, &frame::extra_line_spacing, "1e300", 0, "(error \"Invalid line-spacing\" 1e+300)"},
      {gui_set_line_spacing, &frame::extra_line_spacing, "0.0e+NaN", 0, "(error \"Invalid line-spacing\" 0.0e+NaN)"},
      {gui_set_line_spacing, &frame::extra_line_spacing, "\"x\"", 0, "(error \"Invalid line-spacing\" \"x\")"},
  };
  for (auto &r : rows) {
    // 99 differs from every stored result in the table, so it shows both a write that happened and
    // one that an error prevented.
    f->*r.field = 99;
    f->garbaged = false;
    std::string err = signalled([&] { r.handler(f, read_text(r.value), Qnil); });
    EXPECT_EQ(err, r.error ? r.error : "none") << r.value;
    EXPECT_EQ(f->*r.field, r.error ? 99 : r.stored) << r.value;
    // Line spacing is left out of this check; for it the table covers just the value and the
    // error.
    if (!r.error && r.field != &frame::extra_line_spacing) {
      EXPECT_TRUE(f->garbaged) << r.value;
    }
  }
  f->left_fringe_width = 10, f->right_fringe_width = 8;
  gui_set_right_fringe(f, make_fixnum(15), Qnil);
  // 25 / 8 is rounded up, so that the fringes have room in whole columns.
  EXPECT_EQ(f->fringe_cols, 4) << "25 pixels in 8-pixel columns";
  f->garbaged = false;
  // The sign is dropped before the comparison, so -15 equals the 15 already set.
  gui_set_right_fringe(f, make_fixnum(-15), Qnil);
  EXPECT_FALSE(f->garbaged) << "the same width changes nothing";
}

// For the vertical bar, t asks for a bar on the default side, but only if there is none: a right
// bar stays right even when the default is left. A named side moves the bar, and nil removes it.
TEST_F(GuiParameters, ScrollBars) {
  struct {
    unsigned start;
    const char *value, *default_side;
    unsigned result;
    // Whether the handler acts is decided before the default side is looked up. With no bar, t and
    // a default of nil, the result is still no bar, yet the frame is garbaged.
    bool acts;
  } vertical[] = {
      {vertical_scroll_bar_none, "t", "right", vertical_scroll_bar_right, true},
      {vertical_scroll_bar_none, "t", "nil", vertical_scroll_bar_none, true},
      {vertical_scroll_bar_right, "t", "left", vertical_scroll_bar_right, false},
      {vertical_scroll_bar_right, "left", "right", vertical_scroll_bar_left, true},
      {vertical_scroll_bar_left, "right", "left", vertical_scroll_bar_right, true},
      {vertical_scroll_bar_left, "left", "right", vertical_scroll_bar_left, false},
      {vertical_scroll_bar_left, "nil", "left", vertical_scroll_bar_none, true},
      {vertical_scroll_bar_none, "nil", "left", vertical_scroll_bar_none, false},
  };
  for (auto &v : vertical) {
    f->vertical_scroll_bar_type = v.start;
    Vdefault_frame_scroll_bars = intern(v.default_side);
    f->garbaged = false;
    gui_set_vertical_scroll_bars(f, read_text(v.value), Qnil);
    EXPECT_EQ(f->vertical_scroll_bar_type, v.result) << v.value << " from " << v.start;
    EXPECT_EQ(f->garbaged, v.acts) << v.value << " from " << v.start;
  }
  f->horizontal_scroll_bars = false;
  gui_set_horizontal_scroll_bars(f, Qt, Qnil);
  EXPECT_TRUE(f->horizontal_scroll_bars);
  f->garbaged = false;
  // The horizontal handler looks only at nil or not, so bottom asks for what the frame already
  // has.
  gui_set_horizontal_scroll_bars(f, intern("bottom"), Qnil);
  EXPECT_FALSE(f->garbaged);

  window *w = XWINDOW(f->selected_window);
  // All four cursor figures start nonzero to show which ones each handler resets: the width clears
  // x and hpos, the height clears y and vpos.
  w->cursor.x = w->cursor.hpos = w->cursor.y = w->cursor.vpos = 3;
  gui_set_scroll_bar_width(f, make_fixnum(15), Qnil);
  EXPECT_EQ(f->scroll_bar_width, 15);
  // 15 pixels need two columns of 8, and below 17 pixels need two lines of 16, both rounded up.
  EXPECT_EQ(f->scroll_bar_cols, 2);
  EXPECT_EQ(w->cursor.x + w->cursor.hpos, 0);
  EXPECT_EQ(w->cursor.y, 3);
  gui_set_scroll_bar_height(f, make_fixnum(17), Qnil);
  EXPECT_EQ(f->scroll_bar_lines, 2);
  EXPECT_EQ(w->cursor.y + w->cursor.vpos, 0);
  // An explicit size does not consult the terminal's default hooks.
  EXPECT_TRUE(hook_calls.empty());
  f->garbaged = false;
  gui_set_scroll_bar_width(f, make_fixnum(15), Qnil);
  EXPECT_FALSE(f->garbaged) << "the same width does nothing";
  // Nil and 0 both mean the terminal's default, here one for each direction.
  gui_set_scroll_bar_width(f, Qnil, Qnil);
  gui_set_scroll_bar_height(f, make_fixnum(0), Qnil);
  EXPECT_EQ(hook_calls, std::vector<std::string>({"default width", "default height"}));
  EXPECT_TRUE(f->garbaged) << "a default still resizes and garbages the frame";
}

// The gamma is stored as 1 / (value * 0.4545), about 1.0001 for 2.2. Nil stores 0. The value must
// be a number above zero; an integer too big for a fixnum is converted to a float.
TEST_F(GuiParameters, ScreenGammaRecomputesTheBackground) {
  store_frame_param(f, intern("background-color"), build_string("black"));
  gui_set_screen_gamma(f, make_float(2.2), Qnil);
  EXPECT_DOUBLE_EQ(f->gamma, 1 / (2.2 * 0.4545));
  // The stored background goes through the display's own table, row 2, so that the colour is
  // worked out again with the new gamma.
  EXPECT_EQ(rows(), "2:\"black\"");
  // The old value is passed as nil even though the colour itself has not changed.
  EXPECT_EQ(handler_calls[0].old_value, "nil");
  gui_set_screen_gamma(f, read_text("100000000000000000000"), Qnil);
  EXPECT_DOUBLE_EQ(f->gamma, 1 / (1e20 * 0.4545));
  gui_set_screen_gamma(f, Qnil, Qnil);
  EXPECT_EQ(f->gamma, 0);
  for (const char *bad : {"0", "-2.2", "t"})
    EXPECT_EQ(signalled([&] { gui_set_screen_gamma(f, read_text(bad), Qnil); }),
              std::string("(error \"Invalid screen-gamma\" ") + bad + ")");
}

// A string is split at commas, with blanks around a name trimmed and an empty last item ignored; a
// list of symbols is taken directly. The order given becomes the order of the drivers, and nil
// takes all of them as registered.
TEST_F(GuiParameters, FontBackendNamesDrivers) {
  test_font_backend *second = reset_test_font_backend(1, "second");
  register_font_driver(&second->driver, f);
  struct row {
    const char *value, *old;
    const char *stored, *error;
  } rows[] = {
      {"\"second, xft\"", "nil", "(second xft)", nullptr},
      {"\" xft\\t\\nsecond,\"", "nil", "(xft second)", nullptr},
      {"(xft)", "nil", "(xft)", nullptr},
      {"nil", "nil", "(xft second)", nullptr},
      {"\"absent\"", "(second)", "(second xft)", nullptr},  // the drivers' defaults instead
      {"3", "nil", nullptr, "(wrong-type-argument stringp 3)"},
  };
  for (const row &r : rows) {
    font_update_drivers(f, read_text(r.old));
    // The t is a marker: an actual change replaces it with the list of drivers, while a call that
    // does nothing leaves it.
    store_frame_param(f, Qfont_backend, Qt);
    std::string err = signalled([&] { gui_set_font_backend(f, read_text(r.value), read_text(r.old)); });
    EXPECT_EQ(err, r.error ? r.error : "none") << r.value;
    lisp_object in_use = Qnil;
    for (struct font_driver_list *l = f->font_driver_list; l; l = l->next)
      if (l->on) in_use = Fcons(l->driver->type, in_use);
    if (r.stored) {
      EXPECT_EQ(repr(Fnreverse(in_use)), r.stored) << r.value << ": drivers on";
    }
    if (!r.error) {
      EXPECT_EQ(param("font-backend"), r.stored) << r.value;
    }
  }
  // No driver that will start.
  backend->start_result = second->start_result = 1;
  EXPECT_EQ(signalled([&] { gui_set_font_backend(f, build_string("xft"), Qnil); }),
            "(error \"No font backend available\")");
  EXPECT_EQ(signalled([&] { gui_set_font_backend(f, build_string("xft"), list1(intern("second"))); }),
            "(error \"None of specified font backends are available\")");
  backend->start_result = second->start_result = 0;
  // Nothing happens for the drivers already in use.
  font_update_drivers(f, list1(intern("xft")));
  store_frame_param(f, Qfont_backend, Qt);
  // The same drivers in both arguments end the call early, and the marker t is still there.
  gui_set_font_backend(f, build_string("xft"), list1(intern("xft")));
  EXPECT_EQ(param("font-backend"), "t");
}

// gui_set_font accepts a font name, a fontset name, a font object or a pair of fontset name and
// font object. Each form should end in one new_font_hook call with the font and the fontset id, or
// -1 for none.
TEST_F(GuiParameters, FontByNameFontsetAndObject) {
  add_test_entity(backend, "mono", 0);
  lisp_object fontset = Fnew_fontset(build_string("-test-mono-medium-r-normal--14-*-*-*-*-*-fontset-mine"), Qnil);
  ASSERT_TRUE(STRINGP(fontset));
  // The ASCII range of the fontset is given a size other than the 12 used elsewhere, so "px14"
  // below can only have come from the fontset.
  Feval(read_text("(set-fontset-font \"fontset-mine\" '(0 . 127) \"mono-14\")"), Qt);
  int fontset_id = fs_query_fontset(build_string("fontset-mine"), 0);
  // Id 0 belongs to the default fontset, which is refused as a frame font, so the new one must be
  // above it.
  ASSERT_GT(fontset_id, 0);
  // The recording handlers would only note the value; from here gui_set_font itself has to run.
  use_generic_handlers();
  lisp_object font = font_open_by_name(f, build_string("mono-12"));
  // The font is relabelled so that its own name differs from the "mono-12" used to ask for it. The
  // checks below can then tell which of the two was stored.
  ASET(font, FONT_NAME_INDEX, build_string("mono-twelve"));
  std::string name = "\"mono-twelve\"";

  apply("((font . \"mono-12\"))");
  EXPECT_EQ(hook_calls, std::vector<std::string>({"font " + name + " fontset -1"}));
  EXPECT_EQ(param("font"), name) << "the name of the font opened";
  EXPECT_EQ(param("font-parameter"), "\"mono-12\"");
  EXPECT_TRUE(f->fonts_changed && f->garbaged);

  hook_calls.clear();
  apply("((font . \"fontset-mine\"))");
  // The hook named this font by its size because it had no name of its own.
  EXPECT_EQ(hook_calls, std::vector<std::string>({"font \"px14\" fontset " + std::to_string(fontset_id)}))
      << "the fontset's ASCII font";
  EXPECT_EQ(param("font"), "\"px14\"");

  struct row {
    lisp_object value;
    const char *error;
  } rows[] = {
      {build_string("absent-12"), "(error \"Font `absent-12' is not defined\")"},
      {build_string("fontset-default"), "(error \"The default fontset can't be used for a frame font\")"},
      {Fcons(build_string("fontset-nope"), font), "(error \"Unknown fontset: fontset-nope\")"},
      {make_fixnum(42), "(error \"Invalid font\" 42)"},
  };
  for (const row &r : rows) {
    std::string before = param("font");
    hook_calls.clear();
    EXPECT_EQ(signalled([&] { Fmodify_frame_parameters(frame_lisp, list1(Fcons(Qfont, r.value))); }), r.error);
    // An error in the handler must leave the parameter as it was, although the alist had already
    // named the new font.
    EXPECT_EQ(param("font"), before) << r.error << ": the old font stays";
    EXPECT_TRUE(hook_calls.empty()) << r.error;
  }

  // A font object: no fontset, as the frame has none whose ASCII font it is.
  hook_calls.clear();
  store_frame_param(f, Qfont, Qnil);
  Fmodify_frame_parameters(frame_lisp, list1(Fcons(Qfont, font)));
  EXPECT_EQ(hook_calls, std::vector<std::string>({"font " + name + " fontset -1"}));
  Fmodify_frame_parameters(frame_lisp, list1(Fcons(Qfont, Fcons(build_string("fontset-mine"), font))));
  // The explicit pair supplies the fontset that the bare font object above did not have.
  EXPECT_EQ(hook_calls.back(), "font " + name + " fontset " + std::to_string(fontset_id));
  // The font the frame has already: nothing asked.
  hook_calls.clear();
  gui_set_font(f, font, font);
  EXPECT_TRUE(hook_calls.empty());
}

std::vector<std::string> default_font_calls;
void record_default_font(frame *, lisp_object params) { default_font_calls.push_back(repr(params)); }

// The font to go back to is taken from font-parameter and passed as an alist to two places: the
// display's default_font_parameter function and the Lisp function that sets faces. Without that
// parameter both still run, with nil.
TEST_F(GuiParameters, ReconsiderFrameFontsFromTheFontParameter) {
  // A separate interface, so that the extra function does not end up in recording_rif, which the
  // other tests share.
  static redisplay_interface rif = {recording_table.data()};
  rif.default_font_parameter = record_default_font;
  term->rif = &rif;
  default_font_calls.clear();
  // TearDown knows nothing of this function, so the test itself saves it here and restores it at
  // the end.
  lisp_object saved = Fsymbol_function(Qface_set_after_frame_default);
  Ffset(Qface_set_after_frame_default,
        Feval(read_text("(lambda (frame params) (setq frame-params-test-seen (list (framep frame) params)))"), Qt));
  store_frame_param(f, Qfont_parameter, build_string("mono-9"));
  EXPECT_TRUE(NILP(Freconsider_frame_fonts(frame_lisp)));
  EXPECT_EQ(default_font_calls, std::vector<std::string>({"((font . \"mono-9\"))"}));
  // framep answers x for a frame of the X output method, which shows that the Lisp function got
  // the frame itself.
  EXPECT_EQ(repr(Fsymbol_value(intern("frame-params-test-seen"))), "(x ((font . \"mono-9\")))");
  EXPECT_EQ(param("font-parameter"), "\"mono-9\"");
  store_frame_param(f, Qfont_parameter, Qnil);
  Freconsider_frame_fonts(frame_lisp);
  EXPECT_EQ(default_font_calls.back(), "nil");
  EXPECT_EQ(repr(Fsymbol_value(intern("frame-params-test-seen"))), "(x nil)");
  // The selected frame of the test world is not a window-system frame.
  EXPECT_EQ(signalled([] { Freconsider_frame_fonts(selected_frame); }),
            "(error \"Window system frame should be used\")");
  Ffset(Qface_set_after_frame_default, saved);
}

// Cached images are scaled by the column width, so a new font can make the cache wrong for its
// frame. A cache with one user is updated in place; one with several cannot be, so the frame gives
// up its reference and takes another cache.
TEST_F(GuiParameters, NewFontRefitsTheImageCache) {
  add_test_entity(backend, "mono", 0);
  lisp_object font = font_open_by_name(f, build_string("mono-12"));
  image_cache *own = make_image_cache();
  own->refcount = 1, own->scaling_column_width = 10;
  f->image_cache_ = own;
  // new_font_hook changes no metrics, so the column width of the new font is set by hand before
  // the handler runs.
  f->column_width = 12;
  gui_set_font(f, font, Qnil);
  EXPECT_EQ(f->image_cache_, own) << "a cache of its own is kept";
  EXPECT_EQ(own->scaling_column_width, 12);
  image_cache *shared = make_image_cache();
  shared->refcount = 2, shared->scaling_column_width = 12;
  f->image_cache_ = shared;
  f->column_width = 8;
  gui_set_font(f, font, Qnil);
  ASSERT_NE(f->image_cache_, shared) << "a shared cache is left to the others";
  // The frame's reference is given back, taking the count from 2 to 1.
  EXPECT_EQ(shared->refcount, 1);
  EXPECT_EQ(f->image_cache_->refcount, 1);
  // The scaling width does not go below 10, so a column of 8 pixels gives 10, while the 12 above
  // was used as it was.
  EXPECT_EQ(f->image_cache_->scaling_column_width, 10);
  // free_image_cache works on whichever cache the frame holds, so each of the three is attached in
  // turn.
  for (image_cache *c : {f->image_cache_, own, shared}) {
    f->image_cache_ = c;
    free_image_cache(f);
  }
}

// fullboth and fullscreen mean the same, and a symbol that is not known counts as maximized.
// Called directly, the handler asks the terminal each time; the check for an unchanged value seen
// earlier belongs to the caller.
TEST_F(GuiParameters, Fullscreen) {
  struct {
    const char *value;
    unsigned result;
  } rows[] = {{"fullboth", FULLSCREEN_BOTH},     {"fullscreen", FULLSCREEN_BOTH}, {"fullwidth", FULLSCREEN_WIDTH},
              {"fullheight", FULLSCREEN_HEIGHT}, {"maximized", FULLSCREEN_MAXIMIZED}, {"other", FULLSCREEN_MAXIMIZED},
              {"nil", FULLSCREEN_NONE}};
  for (auto &r : rows) {
    hook_calls.clear();
    gui_set_fullscreen(f, read_text(r.value), Qnil);
    EXPECT_EQ(f->want_fullscreen, r.result) << r.value;
    EXPECT_EQ(hook_calls, std::vector<std::string>({"fullscreen"})) << r.value;
  }
}

// --- The mouse on an X display ---------------------------------------------------------------

bool grab_answer;
// Answers what the current row has put in grab_answer.
bool grab_hook(x_display_info *) { return grab_answer; }

// The mouse counts as grabbed if the display's own count is nonzero or the terminal's hook says
// so, and in both cases only while the last mouse frame is live. A grab without such a frame gives
// false.
TEST_F(GuiParameters, MouseGrabNeedsALiveLastMouseFrame) {
  x_display_info d{};
  d.terminal_ = term;
  struct {
    int grabbed;
    bool hook, answer, live_frame;
    bool result;
  } rows[] = {
      {1, false, false, true, true},  {0, false, false, true, false}, {0, true, true, true, true},
      {0, true, false, true, false},  {4, false, false, false, false}, {0, true, true, false, false},
  };
  for (auto &r : rows) {
    d.grabbed = r.grabbed;
    // A null hook is allowed; then the display's count alone decides.
    term->grab_active_hook = r.hook ? reinterpret_cast<terminal_hook>(grab_hook) : nullptr;
    grab_answer = r.answer;
    d.last_mouse_frame = r.live_frame ? f : nullptr;
    EXPECT_EQ(gui_mouse_grabbed(&d), r.result) << r.grabbed << r.hook << r.answer << r.live_frame;
  }
  // With the hook gone, the dead frame below is tested against the display's count alone.
  term->grab_active_hook = nullptr;
  EXPECT_FALSE(gui_mouse_grabbed(nullptr));
  d.last_mouse_frame = make_frame(false);  // never given a terminal: dead
  d.grabbed = 1;
  EXPECT_FALSE(gui_mouse_grabbed(&d));
  EXPECT_EQ(frame_x_display_info(f), &x_display);
  EXPECT_EQ(frame_x_display_info(XFRAME(selected_frame)), nullptr);
}

}  // namespace
