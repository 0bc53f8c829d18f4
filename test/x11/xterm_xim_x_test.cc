// X input methods on a private server: the pre-edit callbacks and the
// surrounding-text callback of a frame's input context called as an input
// method calls them, the font sets shared between frames, and input
// contexts of the uim-xim input method (a UTF-8 locale, XMODIFIERS naming
// it) with the style chosen, focus, the pre-edit spot and resets as the
// server's own trace reports them.
#include "x_frame.h"

#include "frame_world.h"  // gtest before Xlib

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alloc.h"
#include "data.h"
#include "eval.h"
#include "font.h"
#include "face.h"
#include "xfaces.h"
#include "frame.h"
#include "globals.h"
#include "key_input.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "window.h"
#include "xfns.h"
#include "xterm-display.h"

namespace {

// Queued events as `read-event' gives them, switch-frame ones skipped.
std::vector<std::string> drain_events() {
  std::vector<std::string> out;
  while (kbd_buffer_nr_stored() > 0) {
    std::string e = value_or_error("(prin1-to-string (read-event nil nil 1))");
    if (e.size() >= 2 && e.front() == '"') e = e.substr(1, e.size() - 2);
    if (e == "nil") break;
    if (e.rfind("(switch-frame", 0) == 0) continue;
    out.push_back(e);
  }
  return out;
}

// One call of an input method on the frame's context.
struct im_call {
  enum { start, draw, draw_wide, caret, done } kind;
  int caret_or_position = 0, chg_first = 0, chg_length = 0;
  const char *text = nullptr;          // draw: UTF-8, null for none
  std::vector<long> wide = {};         // draw_wide: the characters
  XIMCaretDirection direction = XIMForwardChar;
};

class XimCallbacks : public XTerminalTest {
 protected:
  void SetUp() override {
    XTerminalTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ensure_atimer();  // reading events with a timeout arms the alarm
    Vcharset_map_path = list1(build_string(RERID_BUILD_DIR "/etc/charsets"));
    load_shipped_lisp({"macroexp", "base", "windows", "charsets", "codings"});
    frame_obj = make_test_x_frame(dpyinfo);
    f = XFRAME(frame_obj);
    // Any value will do: the callbacks only look the frame up by it.
    FRAME_X_OUTPUT(f)->input_context = fake_xic();
    Fset(intern("xim-test-frame"), frame_obj);
    saved_coding = Vx_input_coding_system;
    Vx_input_coding_system = intern("utf-8");
    drain_events();
  }
  void TearDown() override {
    if (f) {
      Vx_input_coding_system = saved_coding;
      FRAME_X_OUTPUT(f)->input_context = nullptr;
      free_test_x_frame(frame_obj);
    }
    XTerminalTest::TearDown();
  }
  static XIC fake_xic() {
    static int anchor;
    return reinterpret_cast<XIC>(&anchor);
  }
  // Run CALLS; the positions the caret callbacks reported go to *REPORTED.
  void run(const std::vector<im_call> &calls, std::vector<int> *reported = nullptr) {
    for (const im_call &c : calls) {
      switch (c.kind) {
        case im_call::start: EXPECT_EQ(xic_preedit_start_callback(fake_xic(), nullptr, nullptr), -1); break;
        case im_call::done: xic_preedit_done_callback(fake_xic(), nullptr, nullptr); break;
        case im_call::draw:
        case im_call::draw_wide: {
          std::vector<wchar_t> wide(c.wide.begin(), c.wide.end());
          XIMText text = {};
          XIMPreeditDrawCallbackStruct data = {c.caret_or_position, c.chg_first, c.chg_length, nullptr};
          if (c.kind == im_call::draw_wide) {
            text.length = static_cast<unsigned short>(wide.size());
            text.encoding_is_wchar = True;
            text.string.wide_char = wide.data();
            data.text = &text;
          } else if (c.text) {
            text.length = static_cast<unsigned short>(strlen(c.text));
            text.string.multi_byte = const_cast<char *>(c.text);
            data.text = &text;
          }
          xic_preedit_draw_callback(fake_xic(), nullptr, &data);
          break;
        }
        case im_call::caret: {
          XIMPreeditCaretCallbackStruct data = {c.caret_or_position, c.direction, XIMIsPrimary};
          xic_preedit_caret_callback(fake_xic(), nullptr, &data);
          if (reported) reported->push_back(data.position);
          break;
        }
      }
    }
  }
  im_call draw(int caret, int first, int length, const char *text) {
    return {im_call::draw, caret, first, length, text};
  }
  im_call start() { return {im_call::start}; }
  x_frame_output *out() { return FRAME_X_OUTPUT(f); }

  lisp_object frame_obj = Qnil;
  frame *f = nullptr;
  lisp_object saved_coding = Qnil;
};

TEST_F(XimCallbacks, DrawsInsertDeleteAndReplace) {
  struct row {
    const char *what;
    std::vector<im_call> calls;
    std::vector<std::string> events;  // of the last call
    bool active;
  } rows[] = {
      {"insert into an empty text", {start(), draw(0, 0, 0, "ab")}, {"(preedit-text #(\"ab\" 0 1 (cursor t)))"}, true},
      {"insert in the middle", {start(), draw(0, 0, 0, "ab"), draw(2, 1, 0, "XY")},
       {"(preedit-text #(\"aXYb\" 2 3 (cursor t)))"}, true},
      {"insert at the end", {start(), draw(0, 0, 0, "ab"), draw(1, 2, 0, "c")},
       {"(preedit-text #(\"abc\" 1 2 (cursor t)))"}, true},
      {"delete", {start(), draw(0, 0, 0, "abc"), draw(1, 1, 1, nullptr)}, {"(preedit-text #(\"ac\" 1 2 (cursor t)))"},
       true},
      {"replace by longer text",
       {start(), draw(0, 0, 0, "abc"), draw(0, 0, 2, "\xc3\xa9\xe2\x86\x92\xf0\x9f\x98\x80")},
       {"(preedit-text #(\"é→😀c\" 0 1 (cursor t)))"}, true},
      {"a caret past the end marks the last character", {start(), draw(0, 0, 0, "ab"), draw(9, 0, 1, "x")},
       {"(preedit-text #(\"xb\" 1 2 (cursor t)))"}, true},
      {"a negative caret marks the first", {start(), draw(-4, 0, 0, "ab")},
       {"(preedit-text #(\"ab\" 0 1 (cursor t)))"}, true},
      {"everything deleted", {start(), draw(0, 0, 0, "ab"), draw(0, 0, 2, nullptr)}, {"(preedit-text \"\")"}, true},
      {"insert beyond the text", {start(), draw(0, 0, 0, "ab"), draw(0, 3, 0, "c")}, {}, false},
      {"delete past the end", {start(), draw(0, 0, 0, "ab"), draw(0, 1, 2, nullptr)}, {}, false},
      {"delete from beyond the text", {start(), draw(0, 0, 0, "ab"), draw(0, 5, 1, nullptr)}, {}, false},
      {"delete with no text yet", {start(), draw(0, 0, 1, nullptr)}, {}, false},
      {"a negative length", {start(), draw(0, 0, 0, "ab"), draw(0, 0, -1, "c")}, {}, false},
      {"an insertion of nothing", {start(), draw(0, 0, 0, "ab"), draw(0, 1, 0, nullptr)}, {}, false},
      {"not started", {draw(0, 0, 0, "ab")}, {}, false},
      {"done", {start(), draw(0, 0, 0, "ab"), {im_call::done}}, {"(preedit-text nil)"}, false},
  };
  for (const row &r : rows) {
    // Only what the last call queued counts.
    run(std::vector<im_call>(r.calls.begin(), r.calls.end() - 1));
    drain_events();
    run({r.calls.back()});
    EXPECT_EQ(drain_events(), r.events) << r.what;
    EXPECT_EQ(out()->preedit_active, r.active) << r.what;
    if (r.events.empty()) {
      EXPECT_EQ(out()->preedit_text, nullptr) << r.what;
      EXPECT_EQ(out()->preedit_length, 0) << r.what;
    }
    run({start(), {im_call::done}});  // a clean slate for the next row
    drain_events();
  }
}

TEST_F(XimCallbacks, WideCharactersBeyondTheCharacterSpaceEndPreediting) {
  struct row {
    std::vector<long> wide;
    const char *bytes;  // the internal text, null: pre-editing ended
  } rows[] = {
      {{0x61, 0xe9, 0x2192, 0x1f600}, "a\xc3\xa9\xe2\x86\x92\xf0\x9f\x98\x80"},
      {{0x10ffff, 0x110000}, "\xf4\x8f\xbf\xbf\xf4\x90\x80\x80"},  // past Unicode, still characters
      {{0x61, 0x400000}, nullptr},
      {{0x61, -1}, nullptr},
      {{0x7fffffff}, nullptr},
  };
  for (const row &r : rows) {
    im_call wide = {im_call::draw_wide, 0, 0, 0, nullptr, r.wide};
    run({start(), wide});
    std::vector<std::string> events = drain_events();
    if (!r.bytes) {
      EXPECT_TRUE(events.empty()) << r.wide.back();
      EXPECT_FALSE(out()->preedit_active) << r.wide.back();
      EXPECT_EQ(out()->preedit_text, nullptr) << r.wide.back();
    } else {
      EXPECT_EQ(events.size(), 1u) << r.wide.back();
      EXPECT_EQ(std::string(out()->preedit_text, size_t(out()->preedit_length)), r.bytes) << r.wide.back();
    }
    run({start(), {im_call::done}});
    drain_events();
  }
}

TEST_F(XimCallbacks, TextThatCannotBeDecodedEndsPreediting) {
  Vx_input_coding_system = intern("xim-test-no-such-coding");
  run({start(), draw(0, 0, 0, "ab")});
  EXPECT_TRUE(drain_events().empty());
  EXPECT_FALSE(out()->preedit_active);
  // Latin-1 text decodes by the coding system asked for.
  Vx_input_coding_system = intern("iso-latin-1");
  run({start(), draw(1, 0, 0, "\xe9t\xe9")});
  EXPECT_EQ(drain_events(), std::vector<std::string>{"(preedit-text #(\"été\" 1 2 (cursor t)))"});
}

TEST_F(XimCallbacks, CaretMovesAndReports) {
  struct row {
    int caret;  // before
    XIMCaretDirection direction;
    int position;  // given
    int reported, caret_after;
    std::string event;
  } rows[] = {
      {3, XIMBackwardChar, 0, 3, 2, "(preedit-text #(\"abcd\" 2 3 (cursor t)))"},
      {-1, XIMBackwardChar, 0, 0, -2, "(preedit-text #(\"abcd\" 0 1 (cursor t)))"},
      {2, XIMBackwardWord, 0, 2, 1, "(preedit-text #(\"abcd\" 1 2 (cursor t)))"},
      {1, XIMForwardChar, 0, 1, 2, "(preedit-text #(\"abcd\" 2 3 (cursor t)))"},
      {3, XIMForwardWord, 0, 3, 4, "(preedit-text #(\"abcd\" 3 4 (cursor t)))"},
      {0, XIMAbsolutePosition, 2, 2, 2, "(preedit-text #(\"abcd\" 2 3 (cursor t)))"},
      {1, XIMLineEnd, 7, 1, 1, "(preedit-text #(\"abcd\" 1 2 (cursor t)))"},
      {2, XIMDontChange, 9, 2, 2, "(preedit-text #(\"abcd\" 2 3 (cursor t)))"},
  };
  for (const row &r : rows) {
    run({start(), draw(r.caret, 0, 0, "abcd")});
    drain_events();
    std::vector<int> reported;
    im_call c = {im_call::caret, r.position};
    c.direction = r.direction;
    run({c}, &reported);
    EXPECT_EQ(reported, std::vector<int>{r.reported}) << r.direction << " from " << r.caret;
    EXPECT_EQ(out()->preedit_caret, r.caret_after) << r.direction << " from " << r.caret;
    EXPECT_EQ(drain_events(), std::vector<std::string>{r.event}) << r.direction << " from " << r.caret;
    run({start(), {im_call::done}});
    drain_events();
  }
  // Started without text: the caret moves, nothing is reported.
  std::vector<int> reported;
  run({start(), {im_call::caret, 0, 0, 0, nullptr, {}, XIMForwardChar}}, &reported);
  EXPECT_EQ(out()->preedit_caret, 1);
  EXPECT_TRUE(drain_events().empty());
  // Not pre-editing: nothing changes.
  run({{im_call::done}});
  drain_events();
  reported.clear();
  run({{im_call::caret, 5, 0, 0, nullptr, {}, XIMBackwardChar}}, &reported);
  EXPECT_EQ(reported, std::vector<int>{5});
  EXPECT_EQ(out()->preedit_caret, 0);
}

TEST_F(XimCallbacks, OtherContextsAreNotTheFrames) {
  static int other;
  XIC stranger = reinterpret_cast<XIC>(&other);
  EXPECT_EQ(x_xic_to_frame(fake_xic()), f);
  EXPECT_EQ(x_xic_to_frame(stranger), nullptr);
  EXPECT_EQ(xic_preedit_start_callback(stranger, nullptr, nullptr), -1);
  EXPECT_FALSE(out()->preedit_active);
  xic_preedit_done_callback(stranger, nullptr, nullptr);
  EXPECT_TRUE(drain_events().empty());
}

// The reply of the surrounding-text callback, as the input method reads it.
struct reply {
  std::string text;
  int length;
};

reply ask_surrounding(XIC xic, XIMCaretDirection direction, int factor, int position = 0,
                      XIMStringConversionOperation operation = XIMStringConversionRetrieval) {
  XIMStringConversionCallbackStruct data = {};
  data.position = static_cast<XIMStringConversionPosition>(position);
  data.direction = direction;
  data.factor = static_cast<unsigned short>(factor);
  data.operation = operation;
  xic_string_conversion_callback(xic, nullptr, &data);
  reply r = {"<no reply>", -1};
  if (!data.text) return r;
  EXPECT_FALSE(data.text->encoding_is_wchar);
  EXPECT_EQ(data.text->feedback, nullptr);
  if (data.text->string.mbs) r = {data.text->string.mbs, data.text->length};
  free(data.text->string.mbs);
  free(data.text);
  return r;
}

TEST_F(XimCallbacks, SurroundingTextComesFromTheFramesBuffer) {
  ASSERT_EQ(value_or_error("(let ((b (get-buffer-create \"xim-text\")))"
                           "  (save-current-buffer (set-buffer b) (erase-buffer) (insert \"h\u00e9llo w\u00f6rld\")"
                           "    (goto-char 3))"
                           "  (set-window-buffer (frame-selected-window xim-test-frame) b)"
                           "  (set-window-point (frame-selected-window xim-test-frame) 3) nil)"),
            "nil");
  struct row {
    const char *coding;
    XIMCaretDirection direction;
    int factor;
    reply want;
  } rows[] = {
      {"utf-8", XIMForwardChar, 3, {"llo", 3}},
      {"utf-8", XIMBackwardChar, 2, {"h\u00e9", 2}},
      {"iso-latin-1", XIMBackwardChar, 2, {"h\xe9", 2}},
      {"utf-8", XIMForwardChar, 50, {"llo w\u00f6rld", 9}},
      // Directions past the query's eleven fail with an empty reply.
      {"utf-8", XIMDontChange, 1, {"", 0}},
      {"xim-test-no-such-coding", XIMForwardChar, 3, {"", 0}},
  };
  for (const row &r : rows) {
    Vx_input_coding_system = intern(r.coding);
    reply got = ask_surrounding(fake_xic(), r.direction, r.factor);
    EXPECT_EQ(got.text, r.want.text) << r.coding << " " << r.direction;
    EXPECT_EQ(got.length, r.want.length) << r.coding << " " << r.direction;
  }
  // A context of no frame gets an empty reply too.
  static int other;
  reply none = ask_surrounding(reinterpret_cast<XIC>(&other), XIMForwardChar, 1);
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(none.length, 0);
  EXPECT_EQ(value_or_error("(save-current-buffer (set-buffer \"xim-text\") (buffer-string))"),
            "\"h\u00e9llo w\u00f6rld\"");
}

// --- Font sets ----------------------------------------------------------------------------

// FR's faces realized, and their font the frame's.
void give_default_font(lisp_object fr) {
  // The frame's fontset is made for the Latin script.
  value_or_error("(unless (memq 'latin (char-table-extra-slot char-script-table 0))"
                 "  (set-char-table-range char-script-table '(0 . 591) 'latin)"
                 "  (set-char-table-extra-slot char-script-table 0"
                 "    (cons 'latin (char-table-extra-slot char-script-table 0))))");
  realize_test_x_frame_faces(fr);
  face *fc = FACE_FROM_ID_OR_NULL(XFRAME(fr), DEFAULT_FACE_ID);
  ASSERT_TRUE(fc && fc->font);
  x_new_font(XFRAME(fr), make_lisp_ptr(fc->font, Lisp_Vectorlike), -1);
}

class XimFontSets : public XTerminalTest {};

// Whether the server still knows font FID.
bool font_loaded(Display *dpy, Font fid) {
  x_catch_errors(dpy);
  XFontStruct *info = XQueryFont(dpy, fid);
  bool bad = x_had_errors_p(dpy);
  x_uncatch_errors();
  if (info) XFreeFontInfo(nullptr, info, 1);
  return info && !bad;
}

TEST_F(XimFontSets, SharedByTheDisplaysFramesAndFreedWithTheLast) {
  load_shipped_lisp({"macroexp", "base", "windows"});
  lisp_object a_obj = make_test_x_frame(dpyinfo), b_obj = make_test_x_frame(dpyinfo);
  frame *a = XFRAME(a_obj), *b = XFRAME(b_obj);
  for (lisp_object fr : {a_obj, b_obj}) give_default_font(fr);
  ASSERT_NE(FRAME_FONT(a), nullptr);
  XFontSet set = xic_create_xfontset(a);
  ASSERT_NE(set, nullptr);
  // The name by the frame font's own pixel size came first.
  char expected[64];
  snprintf(expected, sizeof expected, "-*-*-medium-r-normal--%d-*-*-*-*-*", FRAME_FONT(a)->pixel_size);
  EXPECT_STREQ(XBaseFontNameListOfFontSet(set), expected);
  FRAME_X_OUTPUT(a)->input_fontset = set;
  EXPECT_EQ(xic_create_xfontset(b), set);
  FRAME_X_OUTPUT(b)->input_fontset = set;
  // Fonts of a set are loaded when text first needs them.
  XmbTextEscapement(set, "abc", 3);
  XFontStruct **fonts;
  char **names;
  int n = XFontsOfFontSet(set, &fonts, &names);
  Font fid = 0;
  for (int i = 0; i < n && !fid; i++) fid = fonts[i] ? fonts[i]->fid : 0;
  ASSERT_NE(fid, 0u);
  ASSERT_TRUE(font_loaded(dpyinfo->display, fid));
  xic_free_xfontset(a);
  EXPECT_EQ(FRAME_X_OUTPUT(a)->input_fontset, nullptr);
  EXPECT_TRUE(font_loaded(dpyinfo->display, fid));
  xic_free_xfontset(b);
  EXPECT_EQ(FRAME_X_OUTPUT(b)->input_fontset, nullptr);
  EXPECT_FALSE(font_loaded(dpyinfo->display, fid));
  // With the first other frame holding none, a frame makes its own.
  XFontSet own = xic_create_xfontset(a);
  ASSERT_NE(own, nullptr);
  FRAME_X_OUTPUT(a)->input_fontset = own;
  xic_free_xfontset(a);
  free_test_x_frame(a_obj);
  free_test_x_frame(b_obj);
}

// --- uim-xim ------------------------------------------------------------------------------

// uim-xim serving this process's UTF-8 locale, its trace in a file.
class UimXim : public XTerminalTest {
 protected:
  static void SetUpTestSuite() {
    if (!getenv("DISPLAY") || system("command -v uim-xim >/dev/null") != 0) return;
    char tmpl[] = "/tmp/xim-test.XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    // A locale of its own: the C locale's UTF-8 variant is not one uim serves.
    if (system(("localedef -i en_US -f UTF-8 " + dir + "/en_US.UTF-8 >/dev/null 2>&1").c_str()) != 0) return;
    setenv("LOCPATH", dir.c_str(), 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    setenv("XMODIFIERS", "@im=uim", 1);
    if (!setlocale(LC_ALL, "en_US.UTF-8")) return;
    log = dir + "/uim.log";
    pid = fork();
    if (pid == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      execlp("stdbuf", "stdbuf", "-oL", "-eL", "uim-xim", "--trace-xim", static_cast<char *>(nullptr));
      _exit(127);
    }
    // Up once it names itself on the root window.
    for (int i = 0; i < 200 && !announced(); i++) usleep(50000);
  }
  static void TearDownTestSuite() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (!dir.empty()) run_command("rm -rf " + dir);
    setlocale(LC_ALL, "C");
  }
  static bool announced() {
    return run_command("xprop -root XIM_SERVERS").out.find("@server=uim") != std::string::npos;
  }
  void SetUp() override {
    if (pid <= 0 || !announced()) GTEST_SKIP() << "uim-xim did not start";
    XTerminalTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    load_shipped_lisp({"macroexp", "base", "windows"});
  }
  // A display opened with resource line XRM and a frame on it with faces.
  x_display_info *open_with(const char *xrm) {
    x_display_info *d = open_x_terminal("", xrm);
    EXPECT_NE(d, nullptr);
    return d;
  }
  lisp_object frame_on(x_display_info *d) {
    lisp_object fr = make_test_x_frame(d);
    give_default_font(fr);
    return fr;
  }
  // The trace lines past the first SKIP, once the server has them all:
  // the line WANT is waited for (not at all when empty).
  std::vector<std::string> trace_after(size_t skip, const std::string &want = "") {
    std::vector<std::string> lines;
    for (int i = 0; i < 100; i++) {
      lines.clear();
      std::ifstream in(log);
      std::string line;
      size_t n = 0;
      while (std::getline(in, line))
        if (n++ >= skip && line.rfind("<-: ", 0) == 0) {
          std::string message = line.substr(4);
          if (!message.empty() && message.back() == '.') message.pop_back();
          lines.push_back(message);
        }
      if (want.empty()) break;
      for (const std::string &l : lines)
        if (l == want) return lines;
      usleep(50000);
    }
    return lines;
  }
  size_t trace_length() {
    std::ifstream in(log);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) n++;
    return n;
  }
  static bool has(const std::vector<std::string> &lines, const std::string &what) {
    for (const std::string &l : lines)
      if (l == what) return true;
    return false;
  }

  static std::string dir, log;
  static pid_t pid;
};
std::string UimXim::dir, UimXim::log;
pid_t UimXim::pid = -1;

TEST_F(UimXim, StyleByPreferenceOrder) {
  ASSERT_NE(dpyinfo->xim, nullptr);
  struct row {
    const char *xrm;
    long style;  // 0: no context
    bool fontset;
  } rows[] = {
      // The method offers nothing, position and callbacks; nothing comes first.
      {nullptr, XIMPreeditNothing | XIMStatusNothing, false},
      {"*inputStyle: callback", XIMPreeditCallbacks | XIMStatusNothing, false},
      {"*inputStyle: overthespot", XIMPreeditPosition | XIMStatusNothing, true},
      // Asked for, but not offered: no context, and its font set is given up.
      {"*inputStyle: offthespot", 0, false},
  };
  for (const row &r : rows) {
    x_display_info *d = open_with(r.xrm);
    ASSERT_NE(d, nullptr);
    lisp_object fr = frame_on(d);
    frame *f = XFRAME(fr);
    create_frame_xic(f);
    x_frame_output *out = FRAME_X_OUTPUT(f);
    EXPECT_EQ(out->input_context != nullptr, r.style != 0) << (r.xrm ? r.xrm : "no resource");
    if (r.style) {
      EXPECT_EQ(out->input_style, r.style) << (r.xrm ? r.xrm : "no resource");
    }
    EXPECT_EQ(out->input_fontset != nullptr, r.fontset) << (r.xrm ? r.xrm : "no resource");
    if (out->input_context) {
      EXPECT_EQ(x_xic_to_frame(out->input_context), f);
    }
    free_test_x_frame(fr);
  }
}

TEST_F(UimXim, FocusSpotResetAndRelease) {
  x_display_info *d = open_with("*inputStyle: overthespot");
  ASSERT_NE(d, nullptr);
  lisp_object fr = frame_on(d);
  frame *f = XFRAME(fr);
  create_frame_xic(f);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  ASSERT_NE(out->input_context, nullptr);
  XSync(d->display, False);
  ASSERT_TRUE(has(trace_after(0, "XIM_CREATE_IC"), "XIM_CREATE_IC"));

  input_event ev;
  clear_input_event(&ev);
  size_t at = trace_length();
  x_focus_changed(FocusIn, 2, d, f, &ev);
  XSync(d->display, False);
  EXPECT_TRUE(has(trace_after(at, "XIM_SET_IC_FOCUS"), "XIM_SET_IC_FOCUS"));
  at = trace_length();
  x_focus_changed(FocusOut, 2, d, f, &ev);
  XSync(d->display, False);
  EXPECT_TRUE(has(trace_after(at, "XIM_UNSET_FOCUS"), "XIM_UNSET_FOCUS"));

  // The spot goes to the server; the input method keeps it to itself.
  at = trace_length();
  xic_set_preeditarea(XWINDOW(f->selected_window), 5, 7);
  XSync(d->display, False);
  EXPECT_TRUE(has(trace_after(at, "XIM_SET_IC_VALUES"), "XIM_SET_IC_VALUES"));

  // A new frame font brings a font set of its size to the pre-edit.
  lisp_object bigger = font_open_by_name(f, build_string("DejaVu Sans Mono:pixelsize=17"));
  ASSERT_TRUE(FONT_OBJECT_P(bigger));
  at = trace_length();
  x_new_font(f, bigger, -1);
  XSync(d->display, False);
  EXPECT_TRUE(has(trace_after(at, "XIM_SET_IC_VALUES"), "XIM_SET_IC_VALUES"));
  ASSERT_NE(out->input_fontset, nullptr);
  EXPECT_STREQ(XBaseFontNameListOfFontSet(out->input_fontset), "-*-*-medium-r-normal--17-*-*-*-*-*");

  at = trace_length();
  x_reset_conversion(f);
  EXPECT_TRUE(has(trace_after(at, "XIM_RESET_IC"), "XIM_RESET_IC"));

  at = trace_length();
  free_test_x_frame(fr);
  XSync(d->display, False);
  EXPECT_TRUE(has(trace_after(at, "XIM_DESTROY_IC"), "XIM_DESTROY_IC"));
}

}  // namespace

namespace {

TEST_F(UimXim, FramesOfTheProgramHaveContextsFollowingTheCursor) {
  if (gc_stress) GTEST_SKIP() << "whole-program X runs take minutes under collection stress; the in-process X tests cover this code there";
  std::string script = dir + "/frame.ol";
  std::ofstream(script) << R"lisp((x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)
(setq f (x-create-frame '((name . "xim") (font . "DejaVu Sans Mono:pixelsize=13") (width . 40) (height . 10))))
(select-frame f)
(switch-to-buffer (get-buffer-create "typing"))
(insert "some text")
(redisplay t)
(x-window-property "WM_NAME" f)
(princ "drawn\n")
(goto-char 3)
(redisplay t)
(x-window-property "WM_NAME" f)
(princ "moved\n")
(delete-frame f)
(x-window-property "WM_NAME" nil)
)lisp";
  size_t at = trace_length();
  run_result r = run_rerid("--batch -l " + script);
  // Under a full parallel pass the program has, rarely, ended at once with
  // no output at all (cause not found): such a run is made once more, and
  // its status is kept for the message.
  int first_status = r.status;
  if (r.out.empty()) {
    at = trace_length();
    r = run_rerid("--batch -l " + script);
  }
  ASSERT_NE(r.out.find("moved"), std::string::npos)
      << "status " << r.status << " (first run " << first_status << "): " << r.out;
  std::vector<std::string> lines = trace_after(at, "XIM_DESTROY_IC");
  auto first = [&](const std::string &what) {
    for (size_t i = 0; i < lines.size(); i++)
      if (lines[i] == what) return int(i);
    return -1;
  };
  int created = first("XIM_CREATE_IC"), destroyed = first("XIM_DESTROY_IC");
  ASSERT_GE(created, 0);
  EXPECT_GT(destroyed, created);
  // The cursor drawn twice, at two places: the spot was set each time.
  int spots = 0;
  for (int i = created; i < destroyed; i++) spots += lines[size_t(i)] == "XIM_SET_IC_VALUES";
  EXPECT_GE(spots, 2);
}

}  // namespace
