// The mode-line format engine through `format-mode-line' on a text-terminal
// frame (batch runs answer the empty string, so the tests run as an
// interactive session would), frame titles handed to a recording terminal
// hook, and line numbers laid out beside rows and counted over the gap buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "element_trace.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "insdel.h"
#include "iterator.h"
#include "keyboard.h"
#include "matrix_dump.h"
#include "rerid.h"
#include "terminal.h"
#include "tty_window_world.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

namespace {

// Each case: forms run first, then the format; the result compared as text.
struct format_case {
  const char *setup;
  const char *format;
  std::string want;  // a copy: string data moves when the collector compacts
};

class ModeLine : public tty_window_test {
 protected:
  static void SetUpTestSuite() {
    tty_window_test::SetUpTestSuite();
    load_shipped_lisp({"base", "buffers", "files"});
  }
  void SetUp() override {
    tty_window_test::SetUp();
    saved_noninteractive = noninteractive;
    noninteractive = false;
    window_showing("one\ntwo\nthree\n");
    lisp("(let ((old (get-buffer \"ml-test\"))) (if old (kill-buffer old)))");
    lisp("(rename-buffer \"ml-test\")");
    adjust_frame_glyphs(f);
  }
  void TearDown() override {
    noninteractive = saved_noninteractive;
    command_loop_level = 0;
    tty_window_test::TearDown();
  }
  // Every form of TEXT, in turn; the last one's value.
  static lisp_object lisp(const char *text) {
    return tty_window_test::lisp(("(progn " + std::string(text) + ")").c_str());
  }
  static std::string text_of(lisp_object s) {
    if (!STRINGP(s)) s = Fprin1_to_string(s, Qnil, Qnil);
    return std::string(SSDATA(s), size_t(SBYTES(s)));
  }
  bool saved_noninteractive = false;
  static void run_cases(const std::vector<format_case> &cases) {
    for (const format_case &c : cases) {
      SCOPED_TRACE(std::string(c.setup) + " / " + c.format);
      lisp(c.setup);
      std::string form = std::string("(format-mode-line ") + c.format + ")";
      lisp_object got = lisp(form.c_str());
      ASSERT_TRUE(STRINGP(got));
      EXPECT_EQ(std::string(SSDATA(got), size_t(SBYTES(got))), c.want);
    }
  }
};

TEST_F(ModeLine, TheLanguage) {
  run_cases({
      {"nil", "\"%b\"", "ml-test"},
      {"nil", "\"ab%%c\"", "ab%c"},
      {"(setq ml-s \"%b\")", "'ml-s", "%b"},                        // a symbol's string is literal
      {"(setq ml-self 'ml-self)", "'ml-self", ""},                  // valued itself
      {"(makunbound 'ml-unbound)", "'ml-unbound", ""},
      {"(setq ml-t t ml-nil nil)", "'(ml-t \"yes\" \"no\")", "yes"},
      {"nil", "'(ml-nil \"yes\" \"no\")", "no"},
      {"nil", "'(ml-nil \"yes\")", ""},
      {"nil", "'(ml-t . 5)", "*invalid*"},
      {"nil", "'(ml-nil \"a\" . 7)", "*invalid*"},
      {"nil", "3.5", "*invalid*"},
      {"nil", "'(3.5 \"x\")", ""},                                  // an unknown head: nothing
      {"nil", "'(-3 \"abcdef\")", "abc"},
      {"nil", "'(6 \"ab\")", "ab    "},
      {"nil", "'(6 (-3 \"abcdef\"))", "abc   "},
      {"nil", "'(-2 (6 \"abcdef\"))", "ab"},                        // the width is capped by the precision
      {"nil", "'(0 \"ab\")", "ab"},
      {"nil", "'(-4 \"ab\" \"cd\" \"ef\")", "abcd"},                 // a list stops when the precision is used
      {"nil", "'(8 \"ab\" \"cd\")", "abcd    "},
      {"nil", "'(\"%5b|\")", "ml-test|"},
      {"nil", "'(\"%9b|\")", "ml-test  |"},
      {"nil", "'(:eval (concat \"e\" \"v\"))", "ev"},
      {"nil", "'(\"a\" (:eval (error \"boom\")) \"b\")", "ab"},   // the error is logged, nothing shown
      {"(setq ml-r '(:eval \"x\"))", "'ml-r", ""},                  // risky: ignored
      {"(put 'ml-r 'risky-local-variable t)", "'ml-r", "x"},
      {"(setq ml-p '(:propertize \"p\" face bold))", "'ml-p", ""},
      {"nil", "'(:propertize \"p\" face bold)", "p"},
      {"(setq global-mode-string \"G\")", "\"<%M>\"", "<G>"},
      {"nil", "'(\"a\" . \"b\")", "a"},                             // an improper tail ends the list
      {"nil", "\"a%\u00e9b%3\u4e00c\"", "ab   c"},                     // a construct of several bytes shows nothing
  });
}

TEST_F(ModeLine, ErrorsInEvalAreLogged) {
  lisp("(format-mode-line '(:eval (error \"ml-boom\")))");
  lisp_object log = lisp("(save-current-buffer (set-buffer \"*Messages*\") (buffer-string))");
  EXPECT_NE(text_of(log).find("ml-boom"), std::string::npos);
}

TEST_F(ModeLine, NestingDeeperThanOneHundredIsCut) {
  // Symbol ml-dK holds ml-dK+1; the last holds a string.
  lisp("(dotimes (i 101) (set (intern (format \"ml-d%d\" i)) (intern (format \"ml-d%d\" (1+ i)))))");
  lisp("(setq ml-d101 \"end\")");
  EXPECT_EQ(text_of(lisp("(format-mode-line 'ml-d2)")), "end");  // 100 levels deep
  EXPECT_EQ(text_of(lisp("(format-mode-line 'ml-d1)")), "*too-deep*");
}

// An element or a construct asking for billions of columns is padded to the
// engine's limit of 1000, with properties or without, and a width below it
// is kept.
TEST_F(ModeLine, FieldWidthsAreBounded) {
  struct {
    const char *format;
    long long columns;
  } cases[] = {
      {"'(100444444444444 \"x\")", 1000}, {"'(2147483647 \"x\")", 1000},  {"'(999 \"x\")", 999},
      {"'(1001 \"x\")", 1000},             {"\"%999999999b\"", 1000},     {"\"%1001b|\"", 1001},
      {"'(100444444444444 (-3 \"abcdef\"))", 1000},
  };
  for (auto &c : cases)
    for (const char *face : {"nil", "0", "'header-line"}) {
      SCOPED_TRACE(std::string(c.format) + " " + face);
      std::string form = std::string("(length (format-mode-line ") + c.format + " " + face + "))";
      EXPECT_EQ(XFIXNUM(lisp(form.c_str())), c.columns);
    }
}

// Each of forty symbols naming the one below it twice (after an empty
// string, so that the list is one of elements): a walk of 2^40
// elements, cut after the engine's limit of twenty thousand.
TEST_F(ModeLine, AFormatSharingItsPartsEndsAtTheElementLimit) {
  lisp("(setq ml-x0 \"x\")");
  lisp("(dotimes (i 40) (let ((below (intern (format \"ml-x%d\" i)))) (set (intern (format \"ml-x%d\" (1+ i))) (list \"\" below below))))");
  intmax_t length = XFIXNUM(lisp("(length (format-mode-line 'ml-x40))"));
  EXPECT_GT(length, 1000);
  EXPECT_LT(length, 20000);
  EXPECT_EQ(text_of(lisp("(format-mode-line 'ml-x3)")), "xxxxxxxx");  // a small one whole
  // The same walk made by formats formatting others twice through :eval:
  // the nested uses walk on the outermost one's count.
  lisp("(defalias 'ml-twice (lambda (n) (if (= n 0) \"y\" (format-mode-line"
       " (list \"\" (list :eval (list 'ml-twice (1- n))) (list :eval (list 'ml-twice (1- n))))))))");
  length = XFIXNUM(lisp("(length (ml-twice 12))"));  // 4096 leaves of about ten elements each
  EXPECT_GT(length, 1000);
  EXPECT_LT(length, 4096);
  EXPECT_EQ(text_of(lisp("(ml-twice 3)")), "yyyyyyyy");
}

TEST_F(ModeLine, BufferConstructs) {
  // A copy: the collector may move the name's text while the cases run.
  const std::string frame_name(SSDATA(f->name), size_t(SBYTES(f->name)));
  run_cases({
      {"(set-buffer-modified-p nil)", "\"%*%+%&\"", "---"},
      {"(set-buffer-modified-p t)", "\"%*%+%&\"", "***"},
      {"(setq buffer-read-only t)", "\"%*%+%&\"", "%**"},
      {"(set-buffer-modified-p nil)", "\"%*%+%&\"", "%%-"},
      {"(setq buffer-read-only nil)", "\"%-\"", "--"},
      {"nil", "\"%e%y\"", ""},
      {"(goto-char 8)", "\"%c/%C/%3c|\"", "3/4/  3|"},
      {"(setq buffer-file-name nil)", "\"[%f]\"", "[]"},
      {"(setq buffer-file-name \"/tmp/ml.txt\")", "\"[%f]\"", "[/tmp/ml.txt]"},
      {"(setq buffer-file-name nil mode-name \"Mode\")", "\"%m\"", "Mode"},
      {"(setq mode-name '(\"x\"))", "\"[%m]\"", "[]"},
      {"nil", "\"%i %n\"", "14 "},
      {"(narrow-to-region 2 5)", "\"%i%n\"", "3 Narrow"},
      {"(widen)", "\"%s\"", "no process"},
      {"(setq default-directory nil)", "\"%@\"", "-"},
      {"(setq default-directory \"/tmp/\")", "\"%@\"", "-"},
      {"(setq file-name-handler-alist '((\"\\\\`/ml-remote:\" . ml-handler)))"
       "(defun ml-handler (op &rest args) (if (eq op 'file-remote-p) \"/ml-remote:\""
       " (let ((inhibit-file-name-handlers '(ml-handler)) (inhibit-file-name-operation op)) (apply op args))))"
       "(setq default-directory \"/ml-remote:/x/\")",
       "\"%@\"", "@"},
      {"(setq file-name-handler-alist nil default-directory \"/tmp/\")", "\"%F\"", frame_name.c_str()},
      {"(modify-frame-parameters nil '((title . \"ml-title\")))", "\"%F\"", "ml-title"},
  });
  EXPECT_EQ(w->mode_line_column, 3);  // %c remembered the column it showed
}

TEST_F(ModeLine, RecursiveEditBrackets) {
  for (int level : {0, 1, 5, 6}) {
    SCOPED_TRACE(level);
    command_loop_level = level;
    std::string open = level > 5 ? "[[[... " : std::string(size_t(level), '['),
                close = level > 5 ? " ...]]]" : std::string(size_t(level), ']');
    EXPECT_EQ(text_of(lisp("(format-mode-line \"%[x%]\")")), open + "x" + close);
  }
}

TEST_F(ModeLine, HumanReadableSizes) {
  const struct {
    int size;
    const char *want;
  } cases[] = {{0, "0"},       {999, "999"},   {1000, "1.0k"},  {1536, "1.5k"},  {1949, "1.9k"},
               {1950, "2.0k"}, {1999, "2.0k"}, {9949, "9.9k"},  {9999, "10k"},   {12345, "12k"},
               {12500, "13k"}, {998500, "999k"}, {999500, "1.0M"}, {2500000, "2.5M"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    lisp("(erase-buffer)");
    Finsert_char(make_fixnum('x'), make_fixnum(c.size), Qnil);
    EXPECT_EQ(text_of(lisp("(format-mode-line \"%I\")")), c.want);
  }
  EXPECT_EQ(text_of(lisp("(format-mode-line \"%6I|\")")), "   2.5M|");
}

TEST_F(ModeLine, WindowPositionsAtTheEndsAndInTheMiddle) {
  lisp("(erase-buffer)");
  Finsert_char(make_fixnum('x'), make_fixnum(100), Qnil);  // positions 1..101
  const struct {
    int start, end_distance;  // window start, and Z minus the window's end
    const char *o, *p, *big_p, *q;
  } cases[] = {
      {1, 0, "All", "All", "All", "All   "},
      {2, 0, "Bottom", "Bottom", "Bottom", "1-100%"},
      {1, 40, "Top", "Top", "Top60%", "0-60%"},
      {26, 41, "38%", "25%", "59%", "25-59%"},
      {26, 40, "39%", "25%", "60%", "25-60%"},
      {51, 50, "50%", "50%", "50%", "50%"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.start);
    set_marker_both(w->start_marker, w->contents, c.start, c.start);
    w->window_end_pos = c.end_distance;
    EXPECT_EQ(text_of(lisp("(format-mode-line \"%o\")")), c.o);
    EXPECT_EQ(text_of(lisp("(format-mode-line \"%p\")")), c.p);
    EXPECT_EQ(text_of(lisp("(format-mode-line \"%P\")")), c.big_p);
    EXPECT_EQ(text_of(lisp("(format-mode-line \"%q\")")), c.q);
  }
}

TEST_F(ModeLine, LineNumberOfPoint) {
  lisp("(erase-buffer)");
  lisp("(dotimes (i 300) (insert \"line\\n\"))");
  set_marker_both(w->start_marker, w->contents, 1, 1);
  lisp("(goto-char (point-min)) (forward-line 2)");
  EXPECT_EQ(text_of(lisp("(format-mode-line \"%l|%5l\")")), "3|    3");
  EXPECT_EQ(w->line_number_base, 1);  // the start is the accessible start
  EXPECT_EQ(w->line_number_base_pos, 1);

  // A start far down: a new base is found counting back from the start.
  lisp("(goto-char (point-min)) (forward-line 199)");
  intptr_t start = PT;
  set_marker_both(w->start_marker, w->contents, start, CHAR_TO_BYTE(start));
  lisp("(forward-line 3)");
  EXPECT_EQ(text_of(lisp("(format-mode-line \"%l\")")), "203");
  // At most 2 * height + 30 line ends back: the base is the line after the last one.
  intptr_t back = 2 * w->total_lines + 30 - 1;
  EXPECT_EQ(w->line_number_base, 200 - back);
  EXPECT_EQ(w->line_number_base_pos, 1 + 5 * (199 - back));

  // Too large a buffer: no value, as wide as asked.
  lisp("(setq line-number-display-limit 10)");
  EXPECT_EQ(text_of(lisp("(format-mode-line \"%5l|%l|%1l\")")), "   ??|??|??");
  lisp("(setq line-number-display-limit nil)");

  // Lines too long on average: given up until the base is reset.
  w->line_number_base = 0;
  lisp("(setq line-number-display-limit-width 0)");
  EXPECT_EQ(text_of(lisp("(format-mode-line \"%l\")")), "??");
  EXPECT_EQ(w->line_number_base_pos, -1);
  lisp("(setq line-number-display-limit-width 200)");
  EXPECT_EQ(text_of(lisp("(format-mode-line \"%l\")")), "??");
  w->line_number_base_pos = 0;
  EXPECT_EQ(text_of(lisp("(format-mode-line \"%l\")")), "203");
}

TEST_F(ModeLine, CodingMnemonics) {
  lisp("(setq buffer-file-coding-system 'ml-undefined-coding)");
  lisp("(setq eol-mnemonic-undecided \"?\")");
  std::string z = text_of(lisp("(format-mode-line \"%z\")")), big_z = text_of(lisp("(format-mode-line \"%Z\")"));
  // The terminal's keyboard and output codings come first, then the buffer's.
  ASSERT_GE(z.size(), 3u);
  EXPECT_EQ(z.back(), '-');
  EXPECT_EQ(big_z, z + "?");
  lisp("(setq eol-mnemonic-undecided 'not-a-string)");
  EXPECT_EQ(text_of(lisp("(format-mode-line \"%Z\")")), z + "(*invalid*)");
  lisp("(setq eol-mnemonic-undecided ?u)");
  EXPECT_EQ(text_of(lisp("(format-mode-line \"%Z\")")), z + "u");
}

TEST_F(ModeLine, ALongEndOfLineIndicatorIsCutAtTheConstructBuffer) {
  // The frame is 20 columns: the construct buffer holds 80 bytes and a zero.
  lisp("(setq buffer-file-coding-system 'ml-undefined-coding)");
  lisp("(setq eol-mnemonic-undecided (make-string 500 ?e))");
  std::string got = text_of(lisp("(format-mode-line \"%Z\")"));
  EXPECT_EQ(got.size(), 80u);
  EXPECT_EQ(got.substr(got.size() - 10), std::string(10, 'e'));
  lisp("(setq eol-mnemonic-undecided \":\")");
  EXPECT_EQ(text_of(lisp("(format-mode-line \"%5Z|\")")).back(), '|');
}

TEST_F(ModeLine, FaceForms) {
  lisp("(setq ml-own '(:propertize \"x\" face bold))");
  lisp("(put 'ml-own 'risky-local-variable t)");
  const struct {
    const char *face, *want;
  } cases[] = {
      {"nil", "bold"},
      {"'default", "(bold default)"},
      {"'header-line", "(bold header-line)"},
      {"'mode-line-active", "(bold mode-line-active)"},
      {"'tab-line", "(bold tab-line)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.face);
    std::string form = std::string("(get-text-property 0 'face (format-mode-line ml-own ") + c.face + "))";
    EXPECT_TRUE(!NILP(Fequal(lisp(form.c_str()), lisp((std::string("'") + c.want).c_str()))));
  }
  // Plain text takes the face alone; an integer face drops every property.
  EXPECT_TRUE(EQ(lisp("(get-text-property 0 'face (format-mode-line \"%b\" 'header-line))"), intern("header-line")));
  EXPECT_TRUE(NILP(lisp("(text-properties-at 0 (format-mode-line ml-own 0))")));
  EXPECT_EQ(text_of(lisp("(format-mode-line '(\"a\" ml-own \"%b\") 7)")), "axml-test");
  EXPECT_TRUE(NILP(lisp("(text-properties-at 0 (format-mode-line \"%b\"))")));
}

TEST_F(ModeLine, DeadBuffersAndWindows) {
  EXPECT_EQ(text_of(lisp("(condition-case e (let ((b (get-buffer-create \"ml-dead\"))) (kill-buffer b)"
                         " (format-mode-line \"%b\" nil nil b)) (error (car (cdr e))))")),
            "Attempt to format a mode line for a dead buffer");
  EXPECT_TRUE(EQ(lisp("(condition-case e (format-mode-line \"%b\" nil nil 3) (wrong-type-argument (car (cdr e))))"),
                 intern("bufferp")));
  // A deleted window has no matrices: its context still formats, on no row.
  window *dead = make_window();
  dead->frame = make_lisp_frame(f);
  Fset(intern("ml-dead-window"), make_lisp_window(dead));
  EXPECT_EQ(text_of(lisp("(format-mode-line \"%b\" 'header-line ml-dead-window (current-buffer))")), "ml-test");
  EXPECT_EQ(text_of(lisp("(format-mode-line \"%b\" 0 ml-dead-window (current-buffer))")), "ml-test");
}

TEST_F(ModeLine, BatchRunsAnswerTheEmptyString) {
  noninteractive = true;
  EXPECT_EQ(text_of(lisp("(format-mode-line \"%b\")")), "");
  noninteractive = false;
  EXPECT_EQ(text_of(lisp("(format-mode-line nil)")), "");
}

TEST_F(ModeLine, SelectionAndCurrentBufferAreRestored) {
  lisp("(setq ml-other (get-buffer-create \"ml-other\"))");
  lisp_object before = selected_window;
  EXPECT_EQ(text_of(lisp("(save-current-buffer (set-buffer ml-other) (format-mode-line \"%b\" nil nil (get-buffer \"ml-test\")))")),
            "ml-test");
  EXPECT_TRUE(EQ(selected_window, before));
  EXPECT_EQ(text_of(lisp("(format-mode-line '(:eval (progn (set-buffer ml-other) \"%b\")))")), "ml-other");
  EXPECT_TRUE(EQ(lisp("(current-buffer)"), lisp("(get-buffer \"ml-test\")")));
}

// ---- The lines laid out ---------------------------------------------------------------------

class ModeLineRows : public ModeLine {
 protected:
  void TearDown() override {
    lisp("(setq mode-line-compact nil)");
    ModeLine::TearDown();
  }
  glyph_row *mode_line_row() { return matrix_row(w->desired_matrix, w->desired_matrix->row_count - 1); }
  // The text display_mode_line lays out from FORMAT, trailing blanks dropped.
  std::string laid_out(const std::string &format) {
    clear_glyph_matrix(w->desired_matrix);
    display_mode_line(w, MODE_LINE_ACTIVE_FACE_ID, build_string(format.c_str()));
    std::string text = row_text(mode_line_row());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
};

// The frame is 20 columns wide.
TEST_F(ModeLineRows, CompactingAndCutting) {
  const std::string x16(16, 'x');
  const struct {
    const char *compact;
    std::string format, want;
  } cases[] = {
      {"nil", "a   b  c", "a   b  c"},
      {"t", "a   b  c", "a b c"},
      {"t", "  a", " a"},
      {"'long", "a   b  c", "a   b  c"},
      {"'long", "a   b" + x16, "a b" + x16},  // 21 columns are too many
      // Cut at the window's edge: the last column shows the mark.
      {"nil", "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrs$"},
      {"t", "abc    defghijklmnopqrstuvwxyz", "abc defghijklmnopqr$"},
      {"nil", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},  // exactly as wide: no mark
      // A wide character reaching into the last column goes whole.
      {"nil", "abcdefghijklmnopqr\u4e00z", "abcdefghijklmnopqr-$"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.compact) + " " + c.format);
    lisp(("(setq mode-line-compact " + std::string(c.compact) + ")").c_str());
    std::string got = laid_out(c.format);
    EXPECT_EQ(got, c.want);
    glyph_row *row = mode_line_row();
    EXPECT_TRUE(row->enabled && row->mode_line && row->full_width);
    EXPECT_FALSE(row->truncated_right || row->continued);  // a mode line's row is never marked so
  }
}

TEST_F(ModeLineRows, ABoxedFaceClosesItsBoxAtTheRowsEnd) {
  laid_out("boxed");
  face *fc = FACE_FROM_ID_OR_NULL(f, MODE_LINE_ACTIVE_FACE_ID);
  ASSERT_NE(fc, nullptr);
  glyph_row *row = mode_line_row();
  int used = row->area_used[area_text];
  ASSERT_GT(used, 0);
  EXPECT_FALSE(row->areas[area_text][used - 1].box_right_edge);
  // Text terminals realize no boxes; give the realized face one as a window
  // system would.
  unsigned saved = fc->box;
  fc->box = FACE_SIMPLE_BOX;
  laid_out("boxed");
  used = row->area_used[area_text];
  EXPECT_TRUE(row->areas[area_text][used - 1].box_right_edge);
  for (int i = 0; i < used - 1; i++) EXPECT_FALSE(row->areas[area_text][i].box_right_edge) << i;
  fc->box = saved;
}

TEST_F(ModeLineRows, PaddingGlyphsIgnoreTheDisplayTable) {
  lisp("(put 'display-table 'char-table-extra-slots 6)"
       "(setq buffer-display-table (make-char-table 'display-table nil))"
       "(aset buffer-display-table ?- (vector ?D)) (aset buffer-display-table ?\\s (vector ?S))");
  clear_glyph_matrix(w->desired_matrix);
  display_iterator it;
  init_iterator(&it, w, -1, -1, nullptr, MODE_LINE_INACTIVE_FACE_ID);
  glyph_row *row = it.glyph_row;
  ASSERT_EQ(row, mode_line_row());
  prepare_desired_row(w, row, true);
  for (bool dash : {true, false}) {
    int before = row->area_used[area_text];
    pad_mode_line(&it, dash);
    ASSERT_EQ(row->area_used[area_text], before + 1);
    const glyph &g = row->areas[area_text][before];
    EXPECT_EQ(g.code.ch, dash ? uint32_t('-') : uint32_t(' '));
    EXPECT_EQ(int(g.face_id), MODE_LINE_INACTIVE_FACE_ID);
    EXPECT_EQ(it.glyph_count, 1);
    EXPECT_EQ(it.pixel_width, 1);
  }
  lisp("(setq buffer-display-table nil)");
}

// Window redisplay keeps the %l base only while a mode line shows %l, and
// lines of the heights it expects leave the frame's fonts alone.
TEST_F(ModeLineRows, RedisplayKeepsTheLineNumberBaseOnlyWhileShown) {
  lisp_object window = make_lisp_window(w);
  lisp("(setq mode-line-format \"L%l\" header-line-format \"head\")");
  const struct {
    const char *format;
    bool kept;
  } cases[] = {{"\"L%l\"", true}, {"\"no number\"", false}, {"'(\"at \" \"%l\")", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    lisp(("(setq mode-line-format " + std::string(c.format) + ")").c_str());
    w->mode_line_stale = true;
    f->fonts_changed = false;
    redisplay_window(window, true);
    EXPECT_FALSE(f->fonts_changed);
    EXPECT_EQ(w->line_number_base_pos > 0, c.kept);
    EXPECT_EQ(w->line_number_base > 0, c.kept);
  }
  lisp("(setq header-line-format nil)");
}

// Menu items are written into the frame's rows over what the screen shows.
// The %l base near the window start: kept from one redisplay to the next
// (also when the gap lies before it, as a file just read leaves it), and
// counted right after every kind of change before, inside and after it.
class LineNumberBase : public ModeLineRows {
 protected:
  void SetUp() override {
    ModeLineRows::SetUp();
    lisp("(setq mode-line-format \"L%l\")");
    lisp("(erase-buffer) (dotimes (i 3000) (insert \"line\\n\"))");
    move_gap_both(BEG, BEG_BYTE);
    show_line(2000);
  }
  // Window start and point at line N, redisplayed; the bytes the line counts scanned.
  intmax_t show_line(int n) {
    lisp(("(widen) (goto-char (point-min)) (forward-line " + std::to_string(n - 1) + ")").c_str());
    set_marker_both(w->start_marker, w->contents, PT, PT_BYTE);
    return redisplay_now();
  }
  intmax_t redisplay_now() {
    intmax_t before = display_count_lines_scanned;
    windows_or_buffers_changed = 0;
    redisplay_internal();
    return display_count_lines_scanned - before;
  }
  // The line number the mode line shows, as the current matrix has it.
  std::string shown() {
    std::string text = row_text(matrix_row(w->current_matrix, w->current_matrix->row_count - 1));
    return text.substr(0, text.find(' '));
  }
  std::string want() { return "L" + text_of(lisp("(number-to-string (line-number-at-pos))")); }
};

TEST_F(LineNumberBase, ScrollingFarDownCountsOnlyNearTheWindow) {
  ASSERT_EQ(shown(), "L2000");
  ASSERT_GT(w->line_number_base_pos, 1);
  for (int line : {2010, 2030, 2060, 2100}) {
    SCOPED_TRACE(line);
    intmax_t scanned = show_line(line);
    EXPECT_EQ(shown(), "L" + std::to_string(line));
    EXPECT_LT(scanned, 5 * (3 * w->total_lines + 60) * 2) << "a count from the buffer's start";
  }
}

TEST_F(LineNumberBase, ChangesBeforeInsideAndAfterTheBase) {
  const struct {
    const char *what, *edit;
  } cases[] = {
      {"lines inserted far before", "(save-excursion (goto-char 51) (insert \"a\\nb\\nc\\n\"))"},
      {"lines deleted far before", "(save-excursion (goto-char 51) (delete-region 51 66))"},
      {"a line joined just before the start", "(save-excursion (forward-line -1) (end-of-line) (delete-region (point) (1+ (point))))"},
      {"a line inserted between base and start",
       "(save-excursion (forward-line -5) (insert \"x\\n\"))"},
      {"a line inserted after the start", "(save-excursion (forward-line 3) (insert \"x\\n\"))"},
      {"the gap moved to the start, no change", "(save-excursion (goto-char 1) (insert \"\") (goto-char 1))"},
      {"narrowed to a later start", "(narrow-to-region 5001 (point-max))"},
      {"narrowed again, later still", "(narrow-to-region 6001 (point-max))"},
      {"widened", "(widen)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    lisp(c.edit);
    redisplay_now();
    EXPECT_EQ(shown(), want());
  }
}

// A change before the base seen by another window's redisplay first: the
// record of unchanged text no longer reaches back to it, so the base goes.
TEST_F(LineNumberBase, AChangeCaughtUpElsewhereStillDropsTheBase) {
  ASSERT_EQ(shown(), "L2000");
  lisp("(save-excursion (goto-char 51) (insert \"a\\nb\\n\"))");
  mark_window_display_accurate_1(w, true);  // as another window's update would
  lisp("(save-excursion (goto-char (point-max)) (insert \"z\"))");
  EXPECT_EQ(text_of(lisp("(format-mode-line \"%l\")")), "2002");
  redisplay_now();
  EXPECT_EQ(shown(), "L2002");
}

TEST_F(ModeLineRows, MenuItemsOnTheFramesRows) {
  glyph_matrix *m = f->desired_matrix;
  const struct {
    const char *text;
    int width, x, y;
    bool submenu;
    std::string want;  // the row from column X
  } cases[] = {
      {"File", 10, 2, 3, true, " File >   "},
      {"Edit", 10, 2, 4, false, " Edit     "},
      {"Long item name here", 8, 14, 5, false, " Long"},  // cut before the frame's last column
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    display_tty_menu_item(c.text, c.width, MENU_FACE_ID, c.x, c.y, c.submenu);
    glyph_row *row = matrix_row(m, c.y);
    EXPECT_TRUE(row->enabled);
    std::string text;  // the glyphs from column X on (the columns before show the screen's)
    for (int i = c.x; i < row->area_used[area_text]; i++) text += char(row->areas[area_text][i].code.ch);
    EXPECT_EQ(text.substr(0, c.want.size()), c.want);
    EXPECT_EQ(int(row->areas[area_text][c.x].face_id), MENU_FACE_ID);
    EXPECT_EQ(row->content_hash, row_hash(row));
  }
  // A row past the frame's is left alone, and nothing breaks.
  display_tty_menu_item("Gone", 10, MENU_FACE_ID, 0, m->row_count, false);
}

// ---- Frame titles ------------------------------------------------------------------------------

std::vector<std::string> title_calls;

void record_title(frame *f, lisp_object name, lisp_object) {
  title_calls.emplace_back(SSDATA(name), size_t(SBYTES(name)));
  f->name = name;
}

TEST_F(ModeLine, TitlesReachTheTerminalOncePerChange) {
  title_calls.clear();
  terminal_hook saved = f->terminal_->implicit_set_name_hook;
  f->terminal_->implicit_set_name_hook = reinterpret_cast<terminal_hook>(record_title);
  lisp("(setq frame-title-format '(multiple-frames \"many %b\" (\"\" \"%b\")))");
  lisp_object frame = make_lisp_frame(f);
  gui_consider_frame_title(frame);
  EXPECT_TRUE(title_calls.empty());  // a frame named by its terminal gets no title
  f->explicit_name = true;
  gui_consider_frame_title(frame);
  gui_consider_frame_title(frame);
  lisp("(rename-buffer \"ml-renamed\")");
  gui_consider_frame_title(frame);
  EXPECT_EQ(title_calls, (std::vector<std::string>{"ml-test", "ml-renamed"}));
  EXPECT_FALSE(multiple_frames);

  // A second frame on the same terminal makes them many, until it is deleted.
  lisp_object second = live_frame(true, f->terminal_);
  gui_consider_frame_title(frame);
  EXPECT_TRUE(multiple_frames);
  Fdelete_frame(second, Qt);
  gui_consider_frame_title(frame);
  EXPECT_FALSE(multiple_frames);
  EXPECT_EQ(title_calls, (std::vector<std::string>{"ml-test", "ml-renamed", "many ml-renamed", "ml-renamed"}));
  // A frame of another keyboard does not count.
  lisp_object elsewhere = live_frame(true, terminal_with_own_keyboard());
  gui_consider_frame_title(frame);
  EXPECT_FALSE(multiple_frames);
  Fdelete_frame(elsewhere, Qt);

  f->terminal_->implicit_set_name_hook = saved;
  f->explicit_name = false;
}

// ---- Line counting -------------------------------------------------------------------------

// The newlines wc(1) counts in TEXT.
long wc_lines(const std::string &text) {
  char path[] = "/tmp/ml-wc-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  FILE *out = fdopen(fd, "w");
  fwrite(text.data(), 1, text.size(), out);
  fclose(out);
  std::string command = std::string("wc -l < ") + path;
  FILE *p = popen(command.c_str(), "r");
  long n = -1;
  EXPECT_EQ(fscanf(p, "%ld", &n), 1);
  pclose(p);
  unlink(path);
  return n;
}

TEST_F(ModeLine, CountingLinesForwardAndBackwardOverTheGap) {
  std::mt19937 rng(90);
  std::string text;
  for (int i = 0; i < 3000; i++) {
    unsigned r = rng() % 10;
    text += r == 0 ? '\n' : r == 1 ? '\r' : char('a' + r);
  }
  lisp("(erase-buffer)");
  lisp_object piece = make_unibyte_string(text.data(), ptrdiff_t(text.size()));
  Finsert(1, &piece);
  for (int trial = 0; trial < 30; trial++) {
    ptrdiff_t a = 1 + ptrdiff_t(rng() % text.size()), b = 1 + ptrdiff_t(rng() % text.size());
    if (a > b) std::swap(a, b);
    Fgoto_char(make_fixnum(1 + ptrdiff_t(rng() % text.size())));
    lisp("(insert \"\") (let ((p (point))) (insert \"q\") (delete-region p (1+ p)))");  // the gap moves here
    for (bool cr : {false, true}) {
      SCOPED_TRACE(std::to_string(a) + ".." + std::to_string(b) + (cr ? " selective" : ""));
      Fset(intern("selective-display"), cr ? Qt : Qnil);
      std::string part = text.substr(size_t(a - 1), size_t(b - a));
      if (cr) std::replace(part.begin(), part.end(), '\r', '\n');
      long want = wc_lines(part);
      ptrdiff_t pos;
      EXPECT_EQ(display_count_lines(a, b, b, &pos), want);
      EXPECT_EQ(pos, b);
      EXPECT_EQ(display_count_lines(b, a, -(b + 1), &pos), want);
      EXPECT_EQ(pos, a);
      if (want >= 2) {
        // Stopping at the second line end, both ways.
        ptrdiff_t first = ptrdiff_t(part.find('\n')), second = ptrdiff_t(part.find('\n', size_t(first) + 1));
        EXPECT_EQ(display_count_lines(a, b, 2, &pos), 2);
        EXPECT_EQ(pos, a + second + 1);
        ptrdiff_t last = ptrdiff_t(part.rfind('\n')), before = ptrdiff_t(part.rfind('\n', size_t(last) - 1));
        EXPECT_EQ(display_count_lines(b, a, -2, &pos), 1);
        EXPECT_EQ(pos, a + before + 1);
      }
    }
  }
  Fset(intern("selective-display"), Qnil);
  ptrdiff_t pos;
  EXPECT_EQ(display_count_lines(10, 10, 5, &pos), 0);
  EXPECT_EQ(pos, 10);
  EXPECT_EQ(display_count_lines(10, 20, -5, &pos), 0);
  EXPECT_EQ(pos, 20);
  // line-number-at-pos counts carriage returns under selective display too.
  lisp("(erase-buffer) (insert \"a\\rb\\nc\") (setq selective-display t)");
  EXPECT_EQ(XFIXNUM(lisp("(line-number-at-pos (point-max))")), 3);
  lisp("(setq selective-display nil)");
  EXPECT_EQ(XFIXNUM(lisp("(line-number-at-pos (point-max))")), 2);
}

// Counts over large buffers come from strides of remembered counts: they
// must agree with a plain count after every kind of change, with redisplay
// catching up in between or not, and the second long count must be short.
TEST_F(ModeLine, LargeBuffersCountFromRememberedStrides) {
  std::mt19937 rng(136);
  auto random_text = [&](int bytes) {
    std::string t;
    while (int(t.size()) < bytes) t += rng() % 9 == 0 ? "\n" : rng() % 40 == 0 ? "\u00e9" : "x";
    return t;
  };
  auto fill = [&](const char *name) {
    lisp(("(set-buffer (get-buffer-create \"" + std::string(name) + "\")) (erase-buffer)").c_str());
    std::string t = random_text(1300000);
    lisp_object piece = make_string(t.data(), ptrdiff_t(t.size()));
    Finsert(1, &piece);
  };
  lisp_object shown = w->contents;
  fill("big-other");
  Fset_buffer(shown);
  fill("big");
  Fset_window_buffer(make_lisp_window(w), Fcurrent_buffer(), Qnil);
  auto plain = [](ptrdiff_t a, ptrdiff_t b) {
    ptrdiff_t n = 0;
    for (ptrdiff_t p = a; p < b; p++) n += FETCH_BYTE(p) == '\n';
    return n;
  };
  auto check_counts = [&](const std::string &what) {
    for (int trial = 0; trial < 6; trial++) {
      ptrdiff_t a = trial < 2 ? BEG_BYTE : 1 + ptrdiff_t(rng() % (Z_BYTE - 1));
      ptrdiff_t b = trial % 2 ? Z_BYTE : 1 + ptrdiff_t(rng() % (Z_BYTE - 1));
      if (a > b) std::swap(a, b);
      SCOPED_TRACE(what + " " + std::to_string(a) + ".." + std::to_string(b));
      ptrdiff_t pos;
      EXPECT_EQ(display_count_lines(a, b, Z_BYTE, &pos), plain(a, b));
      EXPECT_EQ(pos, b);
    }
  };
  const struct {
    const char *what, *form;
    bool caught_up;  // redisplay takes the text as seen afterwards
  } steps[] = {
      {"as read", "nil", false},
      {"lines inserted near the start", "(save-excursion (goto-char 100) (insert \"a\\nb\\n\\n\"))", false},
      {"the same, seen", "(save-excursion (goto-char 5000) (insert \"\\n\\n\"))", true},
      {"a deletion in the middle", "(delete-region 600000 700000)", false},
      {"an insertion at the end, seen", "(save-excursion (goto-char (point-max)) (insert \"z\\n\"))", true},
      {"the gap moved only", "(save-excursion (goto-char 3) (insert \"\"))", true},
      {"made unibyte", "(set-buffer-multibyte nil)", false},
      {"multibyte again, seen", "(set-buffer-multibyte t)", true},
      {"narrowed and widened", "(narrow-to-region 1000 2000) (widen)", false},
      {"text swapped", "(buffer-swap-text (get-buffer \"big-other\"))", false},
      {"changes seen twice", "(save-excursion (goto-char 10) (insert \"\\n\"))", true},
      {"the other buffer killed", "(kill-buffer \"big-other\")", true},
  };
  for (const auto &step : steps) {
    lisp(step.form);
    check_counts(step.what);
    if (step.caught_up) {
      mark_window_display_accurate_1(w, true);
      check_counts(std::string(step.what) + ", after the redisplay");
    }
  }
  ptrdiff_t pos;
  display_count_lines(BEG_BYTE, Z_BYTE - 10, Z_BYTE, &pos);
  intmax_t before = display_count_lines_scanned;
  EXPECT_EQ(display_count_lines(BEG_BYTE, Z_BYTE - 10, Z_BYTE, &pos), plain(BEG_BYTE, Z_BYTE - 10));
  EXPECT_LT(display_count_lines_scanned - before, 3 * 16 * 1024) << "counted afresh";
  Fset_window_buffer(make_lisp_window(w), shown, Qnil);
  Fset_buffer(shown);
  lisp("(kill-buffer \"big\")");
}

// ---- Line numbers beside rows ------------------------------------------------------------

class LineNumbers : public ModeLine {
 protected:
  void TearDown() override {
    Fset_default(intern("display-line-numbers"), Qnil);
    display_line_numbers_major_tick = display_line_numbers_minor_tick = 0;
    display_line_numbers_offset = 0;
    ModeLine::TearDown();
  }
  // The rows W's text gives from its start: their texts and the face of the field's first glyph.
  std::vector<std::string> rows(int limit = 9, std::vector<int> *faces = nullptr) {
    clear_glyph_matrix(w->desired_matrix);
    start_display(&it, w, {marker_position(w->start_marker), marker_byte_position(w->start_marker)});
    std::vector<std::string> out;
    for (int k = 0; k < limit; k++) {
      glyph_row *row = it.glyph_row;
      if (row - w->desired_matrix->row_array >= w->desired_matrix->row_count - 1) break;
      display_line(&it, -1);
      std::string text = row_text(row);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out.push_back(text);
      if (faces) faces->push_back(row->area_used[area_text] ? int(row->areas[area_text][0].face_id) : -1);
      if (row->ends_at_end_of_text) break;
      it.glyph_row = row + 1;
    }
    return out;
  }
  void fill(int lines) {
    lisp("(erase-buffer)");
    for (int i = 1; i <= lines; i++) {
      lisp_object line = build_string(("l" + std::to_string(i) + "\n").c_str());
      Finsert(1, &line);
    }
    Fgoto_char(make_fixnum(1));
    set_marker_both(w->start_marker, w->contents, 1, 1);
  }
  int face(const char *name) { return lookup_named_face(w, f, intern(name), false); }
};

using texts = std::vector<std::string>;

TEST_F(LineNumbers, ModesOffsetAndPoint) {
  fill(4);
  lisp("(forward-line 2)");  // point on line 3
  const struct {
    const char *setup;
    texts want;
  } cases[] = {
      {"(setq display-line-numbers t)", {"  1 l1", "  2 l2", "  3 l3", "  4 l4", ""}},
      {"(setq display-line-numbers 'relative display-line-numbers-current-absolute nil)",
       {" 2 l1", " 1 l2", " 0 l3", " 1 l4", ""}},
      {"(setq display-line-numbers-current-absolute t)", {"  2 l1", "  1 l2", "  3 l3", "  1 l4", ""}},
      {"(setq display-line-numbers 'visual display-line-numbers-current-absolute nil)",
       {" 2 l1", " 1 l2", " 0 l3", " 1 l4", ""}},
      {"(setq display-line-numbers t display-line-numbers-offset 10)",
       {" 11 l1", " 12 l2", " 13 l3", " 14 l4", ""}},
      {"(setq display-line-numbers-offset 0 display-line-numbers-width 4)",
       {"    1 l1", "    2 l2", "    3 l3", "    4 l4", ""}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.setup);
    lisp(c.setup);
    EXPECT_EQ(rows(), c.want);
  }
}

TEST_F(LineNumbers, ContinuationLinesAndTheEndShowBlankFields) {
  lisp("(erase-buffer) (insert \"abcdefghijklmnopqrstuvwxyz\\nz\\n\") (goto-char 1)");
  set_marker_both(w->start_marker, w->contents, 1, 1);
  lisp("(setq display-line-numbers t truncate-lines nil)");
  std::vector<int> faces;
  texts got = rows(9, &faces);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].substr(0, 4), "  1 ");
  EXPECT_EQ(got[1].substr(0, 4), "    ");  // the continuation
  EXPECT_EQ(got[2], "  2 z");
  EXPECT_EQ(got[3], "");                   // past the end
  EXPECT_EQ(faces[3], face("line-number"));
}

TEST_F(LineNumbers, TicksAndTheCurrentLineFace) {
  lisp("(internal-set-lisp-face-attribute 'line-number-current-line :inverse-video t (selected-frame))");
  lisp("(internal-set-lisp-face-attribute 'line-number-major-tick :underline t (selected-frame))");
  lisp("(internal-set-lisp-face-attribute 'line-number-minor-tick :bold t (selected-frame))");
  fill(8);
  lisp("(forward-line 3)");  // point on line 4
  display_line_numbers_major_tick = 4;
  display_line_numbers_minor_tick = 3;
  lisp("(setq display-line-numbers t)");
  std::vector<int> faces;
  rows(9, &faces);
  ASSERT_GE(faces.size(), 8u);
  int plain = face("line-number"), current = face("line-number-current-line"), major = face("line-number-major-tick"),
      minor = face("line-number-minor-tick");
  EXPECT_NE(current, plain);
  EXPECT_EQ(faces[0], plain);
  EXPECT_EQ(faces[2], minor);    // 3
  EXPECT_EQ(faces[3], current);  // 4: point's line before its tick
  EXPECT_EQ(faces[5], minor);    // 6
  EXPECT_EQ(faces[7], major);    // 8: the major tick first
}

TEST_F(LineNumbers, WideningNarrowWindowsAndDisabling) {
  fill(6);
  lisp("(setq display-line-numbers t)");
  lisp("(narrow-to-region (progn (goto-char 1) (forward-line 3) (point)) (point-max))");
  set_marker_both(w->start_marker, w->contents, BEGV, BEGV_BYTE);
  EXPECT_EQ(rows(2), (texts{"  1 l4", "  2 l5"}));
  lisp("(setq display-line-numbers-widen t)");
  EXPECT_EQ(rows(2), (texts{"  4 l4", "  5 l5"}));
  lisp("(setq display-line-numbers-widen nil) (widen)");
  set_marker_both(w->start_marker, w->contents, 1, 1);
  lisp("(put-text-property 1 2 'display-line-numbers-disable t)");
  EXPECT_EQ(rows(2), (texts{"l1", "  2 l2"}));
  resize(6);  // the field and three columns do not fit
  EXPECT_EQ(rows(2)[1], "l2");
}

TEST_F(LineNumbers, EachRowCountsFromTheRowBefore) {
  lisp("(erase-buffer)");
  lisp("(dotimes (i 5000) (insert \"some text on a line\\n\"))");
  lisp("(goto-char (point-min)) (forward-line 4000)");
  set_marker_both(w->start_marker, w->contents, PT, PT_BYTE);
  lisp("(setq display-line-numbers t)");
  w->line_number_base = 0;
  intmax_t before = display_count_lines_scanned;
  texts got = rows(9);
  intmax_t without_base = display_count_lines_scanned - before;  // one count from the start
  // With the mode line's base near the start the first count is short too.
  w->line_number_base = 4001;
  w->line_number_base_pos = PT;
  w->line_number_base_modiff = MODIFF;  // known good as the buffer stands
  w->line_number_base_begv = BEGV;
  before = display_count_lines_scanned;
  got = rows(9);
  EXPECT_EQ(got[0].substr(0, 6), " 4001 ");
  EXPECT_EQ(got[8].substr(0, 6), " 4005 ");  // each line takes two rows
  EXPECT_LT(display_count_lines_scanned - before, 9 * 40);
  EXPECT_GT(without_base, 4000 * 20);
  EXPECT_LT(without_base, 4000 * 20 + 9 * 40);
}

}  // namespace
