// Stop positions and what the handlers run there do to the elements the
// iterator delivers: faces of text and overlays, fontification, invisible
// text and its ellipsis, and overlay strings, traced element by element.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "chartab.h"
#include "data.h"
#include "element_trace.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "iterator.h"
#include "keyboard.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"
#include "window.h"
#include "xfaces.h"

namespace {

// Walks a display iterator over small buffers and compares the elements it delivers, with their
// faces, sources and positions, against what text properties, overlays and Lisp handlers ask for.
// A test fills the selected window's buffer with show, whose setup forms run before the layout,
// and then calls walk, which makes a new iterator and steps it to the end. Tests of a single stop
// or of a resume point make the iterator themselves. The fontification tests add handlers written
// in Lisp and a log, stop-calls, that is read back in call order.
lisp_object lisp(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }
lisp_object lisp(const std::string &text) { return lisp(text.c_str()); }

class Stops : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    load_shipped_lisp({"faces"});
    // One face sets the weight and the other two the foreground. stop-red over stop-bold is thus a
    // merge that differs from either alone, whereas stop-red and stop-blue contend for the same
    // attribute.
    lisp("(progn (dolist (f '(stop-bold stop-red stop-blue)) (internal-make-lisp-face f))"
         " (internal-set-lisp-face-attribute 'stop-bold :weight 'bold (selected-frame))"
         " (internal-set-lisp-face-attribute 'stop-red :foreground \"red\" (selected-frame))"
         " (internal-set-lisp-face-attribute 'stop-blue :foreground \"blue\" (selected-frame)))");
  }
  // Also runs when a failed ASSERT leaves a test early, so the switches named here do not reach
  // the next test.
  void TearDown() override {
    Fset_window_display_table(selected_window, Qnil);
    Vfontification_functions = Qnil;
    input_was_pending = false;
    redisplay_skip_fontification_on_input = false;
    composition_break_at_point = false;
    window_world_test::TearDown();
  }
  // A fresh buffer holding TEXT in the selected window, SETUP run in it.
  void show(const char *text, const std::string &setup = "") {
    window_showing(text);
    // The progn lets a setup hold several forms, as lisp evaluates the first form it reads and no
    // more.
    if (!setup.empty()) lisp("(progn " + setup + ")");
  }
  // A FROM of 0 stands for the start of the accessible text. The iterator stays in the fixture
  // after the walk, so a test can see what it stopped on.
  std::vector<element_step> walk(int64_t from = 0) {
    iterator_on_window(&it, XWINDOW(selected_window), from > 0 ? from : BEGV);
    return trace_elements(&it);
  }
  // Merges the named face over BASE, the way a face from an overlay or a string sits on the face
  // of the text: stop-red over the id of stop-bold is both red and bold.
  static int derived(const char *face, int base = DEFAULT_FACE_ID) {
    return lookup_derived_face(nullptr, XFRAME(selected_frame), intern(face), base, false);
  }
  // The face ids of the characters shown, in order.
  static std::vector<int> faces(const std::vector<element_step> &steps) {
    std::vector<int> out;
    for (const element_step &s : steps) out.push_back(s.face_id);
    return out;
  }
  display_iterator it;
};

// --- Stop positions ------------------------------------------------------------------

TEST_F(Stops, TheNextStopIsWherePropertiesOrOverlaysMayChange) {
  struct stop_case {
    const char *name;
    const char *setup;  // run in a buffer of 300 x's
    int64_t stop;       // the stop seen from position 1
  } cases[] = {
      {"no properties: only the end", "", 301},
      {"a face run beyond the bound stops at the bound", "(put-text-property 1 251 'face 'bold)", 101},
      {"a change within the bound", "(put-text-property 1 51 'face 'bold)", 51},
      {"a run to the end puts no stop inside it", "(put-text-property 1 301 'face 'bold)", 301},
      {"other properties do not stop", "(put-text-property 1 51 'stop-other 1)", 301},
      {"an invisible run", "(put-text-property 20 30 'invisible t)", 20},
      {"an overlay boundary", "(make-overlay 40 60)", 40},
      {"automatic composition moves the bound to a blank",
       "(set (make-local-variable 'auto-composition-mode) t) (put-text-property 1 251 'face 'bold)"
       " (delete-region 150 151) (goto-char 150) (insert \" \")",
       150},
      {"without a blank the bound becomes a nearer stop",
       "(set (make-local-variable 'auto-composition-mode) t) (put-text-property 1 251 'face 'bold) (make-overlay 230 240)", 230},
      {"point breaks compositions",
       "(set (make-local-variable 'auto-composition-mode) t) (setq composition-break-at-point t) (goto-char 50)"
       " (put-text-property 1 251 'face 'bold)",
       50},
  };
  std::string x300(300, 'x');
  // From position 1 the search is bound to 100 characters, so a face change at 251 gives a stop at
  // 101, and one at 51 gives 51. When nothing changes before the end of the text, the stop is that
  // end, 301. With composition on and no blank to move to, the overlay at 230 is found before the
  // face change at 251.
  for (const stop_case &c : cases) {
    show(x300.c_str(), c.setup);
    // Making the iterator already computes the first stop, so no element has to be delivered.
    iterator_on_window(&it, XWINDOW(selected_window), 1);
    EXPECT_EQ(it.stop_pos, c.stop) << c.name;
    // This switch is global, unlike auto-composition-mode, which the cases make local to their own
    // buffer. Left on, it would reach the cases that follow.
    composition_break_at_point = false;
  }
  // Without automatic composition the same blank changes nothing.
  show(x300.c_str(), "(set (make-local-variable 'auto-composition-mode) nil) (put-text-property 1 251 'face 'bold)"
                    " (delete-region 150 151) (goto-char 150) (insert \" \")");
  // Swapping one x for a blank keeps the buffer at 300 characters, so the bound can be compared
  // with those in the table: 1 + 100.
  iterator_on_window(&it, XWINDOW(selected_window), 1);
  EXPECT_EQ(it.stop_pos, 101);
}

TEST_F(Stops, FaceRunsChangeAtStopsAndAcrossTheBound) {
  // Two face runs meeting beyond the first bound: the stop at the bound
  // keeps the first face, the next one at the change brings the second.
  std::string text(250, 'y');
  // Positions 1 to 149 are bold and 150 to 250 red. The change lies past the first bound at 101,
  // so the walk has to cross a stop where the face stays the same.
  show(text.c_str(), "(put-text-property 1 150 'face 'stop-bold) (put-text-property 150 251 'face 'stop-red)");
  std::vector<element_step> steps = walk();
  ASSERT_EQ(steps.size(), 250u);
  int bold = derived("stop-bold"), red = derived("stop-red");
  // Step i shows position i + 1, because buffer positions start at 1.
  for (size_t i = 0; i < steps.size(); i++)
    ASSERT_EQ(steps[i].face_id, i + 1 < 150 ? bold : red) << "position " << steps[i].position.charpos;
  // With automatic composition the same runs come out the same.
  show(text.c_str(),
       "(set (make-local-variable 'auto-composition-mode) t) (goto-char 120) (insert \" \")"
       " (put-text-property 1 151 'face 'stop-bold) (put-text-property 151 252 'face 'stop-red)");
  // The blank put in at 120 makes 251 characters and moves the change to 151. The faces are put on
  // after the insertion, so the blank is bold too.
  steps = walk();
  for (const element_step &s : steps)
    ASSERT_EQ(s.face_id, s.position.charpos < 151 ? bold : red) << "position " << s.position.charpos;
}

TEST_F(Stops, OverlayFacesMergeByPriority) {
  struct priority_case {
    int red, blue;  // priorities of the two overlays over the same text
    const char *wins;
  } cases[] = {{5, 1, "stop-red"}, {1, 5, "stop-blue"}};
  // The overlays cover positions 2 to 4. They are made in the same order in both cases, so
  // swapping the priorities shows that priority decides and not age. The losing colour disappears,
  // since both faces set the foreground, but the weight from the text stays.
  for (const priority_case &c : cases) {
    show("abcdef", "(let ((r (make-overlay 2 5)) (b (make-overlay 2 5)))"
                   " (overlay-put r 'face 'stop-red) (overlay-put r 'priority " + std::to_string(c.red) + ")"
                   " (overlay-put b 'face 'stop-blue) (overlay-put b 'priority " + std::to_string(c.blue) + "))"
                   " (put-text-property 1 7 'face 'stop-bold)");
    int over = derived(c.wins, derived("stop-bold")), bold = derived("stop-bold");
    EXPECT_EQ(faces(walk()), (std::vector<int>{bold, over, over, over, bold, bold})) << c.wins;
  }
}

TEST_F(Stops, OverlayStringsTakeTheirOwnFacesOverTheTextsUnderneath) {
  show("abc", "(let ((o (make-overlay 2 3)))"
              " (overlay-put o 'before-string (concat \"P\" (propertize \"Q\" 'face 'stop-red))))"
              " (put-text-property 1 4 'face 'stop-bold)");
  // The steps are a, P, Q, b and c, so indexes 1 and 2 are the two characters of the string, shown
  // before the text at position 2.
  std::vector<element_step> steps = walk();
  ASSERT_EQ(shown_text(steps), "aPQbc");
  int bold = derived("stop-bold");
  EXPECT_EQ(steps[1].face_id, bold) << "plain overlay-string text has the face of the text under it";
  // The string's own face is merged over the one underneath and not over the default, so Q is red
  // and bold.
  EXPECT_EQ(steps[2].face_id, derived("stop-red", bold));
  EXPECT_EQ(steps[2].source, source_string);
}

// --- Fontification ----------------------------------------------------------------------

class Fontification : public Stops {
 protected:
  void SetUp() override {
    Stops::SetUp();
    // The log is a Lisp variable that survives from test to test, so it is emptied first. The
    // handlers differ in what they leave behind: stop-chunks marks ten characters at a time,
    // stop-lazy marks nothing, stop-bounds widens and records the limits it then sees, and
    // stop-killer kills the buffer being laid out.
    lisp("(progn (setq stop-calls nil)"
         " (defun stop-chunks (pos) (push pos stop-calls)"
         "   (let ((end (min (point-max) (+ pos 10))))"
         "     (put-text-property pos end 'fontified t) (put-text-property pos end 'face 'stop-bold)))"
         " (defun stop-lazy (pos) (push pos stop-calls))"
         " (defun stop-broken (pos) (push pos stop-calls) (signal 'error '(\"Fontification went wrong\")))"
         " (defun stop-local (pos) (push 'local stop-calls) (put-text-property pos (point-max) 'fontified t))"
         " (defun stop-global (pos) (push 'global stop-calls))"
         " (defun stop-bounds (pos) (widen) (push (list (point-min) (point-max)) stop-calls)"
         "   (put-text-property pos (point-max) 'fontified t))"
         " (defun stop-save-restriction (pos)"
         "   (save-restriction (narrow-to-region pos (1+ pos)) (put-text-property pos (1+ pos) 'fontified t)))"
         " (defun stop-killer (pos) (kill-buffer (current-buffer))))");
  }
  // Handlers push to the front, so the log is reversed into call order. Freverse makes a new list
  // and leaves stop-calls as it was, so the log can be read more than once.
  static lisp_object calls() { return Freverse(lisp("stop-calls")); }
};

TEST_F(Fontification, ChunksAreFontifiedJustBeforeTheyAreShown) {
  show("abcdefghijklmnopqrstuvwxy", "(set (make-local-variable 'fontification-functions) '(stop-chunks))");
  std::vector<element_step> steps = walk();
  EXPECT_EQ(shown_text(steps), "abcdefghijklmnopqrstuvwxy");
  // With 25 characters point-max is 26. The first two chunks end at 11 and 21, where the next
  // calls come, and the third is cut from 31 to 26.
  EXPECT_TRUE(!NILP(Fequal(calls(), lisp("'(1 11 21)"))));
  int bold = derived("stop-bold");
  // The handler puts the face on when the walk reaches a chunk, so bold from the chunk's first
  // character on shows that faces are looked up after fontification.
  for (const element_step &s : steps) EXPECT_EQ(s.face_id, bold) << "position " << s.position.charpos;
  // The form returns the first position that lacks the property, so nil means that none was left
  // out.
  EXPECT_TRUE(NILP(lisp("(text-property-not-all 1 (point-max) 'fontified t)")));
}

TEST_F(Fontification, AFunctionThatLeavesTextUnfontifiedRunsOncePerStop) {
  std::string text(250, 'z');
  // A face run over all but the last character: stops at each bound and its end.
  show(text.c_str(), "(set (make-local-variable 'fontification-functions) '(stop-lazy))"
                     " (put-text-property 1 250 'face 'stop-bold)");
  EXPECT_EQ(walk().size(), 250u);
  // The bound lies 100 characters past the current stop, which gives 1, 101 and 201; after that
  // the run's end at 250 comes before 301. Unfontified text is not tried again between stops, or
  // the log would be longer.
  EXPECT_TRUE(!NILP(Fequal(calls(), lisp("'(1 101 201 250)")))) << "stops at 1, the bounds and the run's end: "
                                                            << SSDATA(Fprin1_to_string(calls(), Qnil, Qnil));
}

TEST_F(Fontification, ErrorsAreLoggedAndTheTextStillShows) {
  show("abc", "(set (make-local-variable 'fontification-functions) '(stop-broken))");
  bool saved = noninteractive;
  noninteractive = false;  // batch runs keep no message log
  EXPECT_EQ(shown_text(walk()), "abc");
  noninteractive = saved;
  // Plain text of three characters has one stop, at its start, and the error does not lead to a
  // second try.
  EXPECT_TRUE(!NILP(Fequal(calls(), lisp("'(1)"))));
  lisp_object log = lisp("(save-excursion (set-buffer \"*Messages*\") (buffer-string))");
  EXPECT_NE(std::string(SSDATA(log)).find("Error during redisplay"), std::string::npos) << SSDATA(log);
  EXPECT_NE(std::string(SSDATA(log)).find("Fontification went wrong"), std::string::npos) << SSDATA(log);
}

TEST_F(Fontification, TInALocalValueRunsTheGlobalFunctions) {
  // t stands for the functions of the default value. stop-local marks the whole text as fontified,
  // yet the global function still runs, so the list is followed to its end once it has been
  // started.
  show("abc", "(set-default 'fontification-functions '(stop-global t))"
              " (set (make-local-variable 'fontification-functions) '(stop-local t))");
  walk();
  EXPECT_TRUE(!NILP(Fequal(calls(), lisp("'(local global)"))));
  // The default value outlives this test's buffer, so it is cleared by hand.
  lisp("(set-default 'fontification-functions nil)");
}

TEST_F(Fontification, NothingRunsWhileInputIsPendingWhenSoAsked) {
  show("abc", "(set (make-local-variable 'fontification-functions) '(stop-lazy))");
  // Skipping takes both switches. The first walk leaves the text unfontified, so the second one
  // still has a reason to call the handler.
  input_was_pending = true;
  redisplay_skip_fontification_on_input = true;
  walk();
  EXPECT_TRUE(NILP(calls()));
  redisplay_skip_fontification_on_input = false;
  walk();
  EXPECT_FALSE(NILP(calls())) << "pending input alone does not stop fontification";
}

TEST_F(Fontification, LongLinesAreSeenThroughARestrictionThatCannotBeWidened) {
  std::string text(3000, 'w');
  show(text.c_str(), "(set (make-local-variable 'fontification-functions) '(stop-bounds))");
  // Set by hand, so that the walk treats the buffer as one with long lines.
  current_buffer->long_line_optimizations = true;
  lisp_object saved = lisp("long-line-optimizations-region-size");
  // A region of 1000 is smaller than the 3000 characters of text, so around position 1500 it has
  // to cut off some at both ends.
  lisp("(setq long-line-optimizations-region-size 1000)");
  walk(1500);
  // Both settings are put back before the checks, as a failed ASSERT would leave the test at once.
  current_buffer->long_line_optimizations = false;
  Fset(intern("long-line-optimizations-region-size"), saved);
  lisp_object first = Fcar(calls());
  ASSERT_TRUE(CONSP(first));
  // stop-bounds widens before it records, so a start above 1 and an end below 3001 show that widen
  // did not lift the restriction. The region must still hold 1500, where the walk began.
  int64_t begv = XFIXNUM(Fcar(first)), zv = XFIXNUM(Fcar(Fcdr(first)));
  EXPECT_GT(begv, 1);
  EXPECT_LT(zv, 3001);
  EXPECT_LE(begv, 1500);
  EXPECT_GE(zv, 1500);
  EXPECT_EQ(BEGV, 1) << "the restriction ends with the call";
  EXPECT_EQ(ZV, 3001);
}

TEST_F(Fontification, ARestrictionPutBackIsNoChangeOfIt) {
  show("abcdef", "(set (make-local-variable 'fontification-functions) '(stop-save-restriction))");
  // Cleared right before the walk, so that a flag set while the buffer was filled does not count.
  // The handler narrows to one character at a time, and save-restriction puts the old limits back
  // before it returns.
  current_buffer->clip_changed = false;
  walk();
  EXPECT_FALSE(current_buffer->clip_changed);
}

TEST_F(Fontification, KillingTheBufferStopsTheLayoutWithAnError) {
  show("abcdef", "(set (make-local-variable 'fontification-functions) '(stop-killer))");
  // condition-case turns the outcome into a symbol: the kind of error that was signalled, or
  // no-error when the layout finishes. A more specific error would return its own symbol and fail
  // the comparison with Qerror.
  lisp_object got = lisp("(condition-case err (progn (window-text-pixel-size) 'no-error) (error (car err)))");
  EXPECT_TRUE(EQ(got, Qerror));
}

// --- Invisible text -------------------------------------------------------------------------

TEST_F(Stops, InvisibilityFollowsTheSpec) {
  struct invisible_case {
    const char *spec;
    const char *value;
    bool overlay;  // the value is an overlay's, else the text's
    const char *shown;
  } cases[] = {
      {"t", "'foo", false, "ab"},
      {"t", "nil", false, "aXYb"},
      {"t", "'foo", true, "ab"},
      {"'(foo)", "'foo", false, "ab"},
      {"'(foo)", "'bar", false, "aXYb"},
      {"'(foo)", "'(bar foo)", false, "ab"},
      {"'(foo)", "'(bar baz)", false, "aXYb"},
      {"'((foo . t))", "'foo", false, "a...b"},
      {"'((foo . t))", "'foo", true, "a...b"},
      {"'((foo . t))", "'(bar foo)", false, "a...b"},
      {"'((foo))", "'foo", false, "ab"},
      {"'(bar (foo . t))", "'foo", true, "a...b"},
  };
  // A spec of t hides text with a non-nil value of whatever kind. In a list, foo and (foo) hide
  // without a trace, while (foo . t) leaves an ellipsis. A value that is itself a list hides when
  // one of its members matches: against (foo), the value (bar foo) does and (bar baz) does not.
  for (const invisible_case &c : cases) {
    // Both ways cover positions 2 and 3, the X and the Y, so text and overlay cases with the same
    // value can be compared.
    std::string put = c.overlay ? std::string("(overlay-put (make-overlay 2 4) 'invisible ") + c.value + ")"
                                : std::string("(put-text-property 2 4 'invisible ") + c.value + ")";
    show("aXYb", std::string("(setq buffer-invisibility-spec ") + c.spec + ") " + put);
    EXPECT_EQ(shown_text(walk()), c.shown) << c.spec << " " << c.value << (c.overlay ? " overlay" : "");
  }
}

TEST_F(Stops, OneEllipsisForAdjacentHiddenRuns) {
  struct run_case {
    const char *spec;
    const char *shown;
  } cases[] = {
      {"'((foo . t) (bar . t))", "a...b"},
      {"'(foo (bar . t))", "a...b"},  // only the second run asks for it
      {"'((foo . t) bar)", "a...b"},
      {"'(foo bar)", "ab"},
  };
  // The runs meet at 4 with no visible character between them, so they are passed over together
  // and one request for an ellipsis, from either run, is enough.
  for (const run_case &c : cases) {
    show("aXXYYb", std::string("(setq buffer-invisibility-spec ") + c.spec +
                       ") (put-text-property 2 4 'invisible 'foo) (put-text-property 4 6 'invisible 'bar)");
    EXPECT_EQ(shown_text(walk()), c.shown) << c.spec;
  }
  // Hidden text at the end of the buffer still shows its ellipsis.
  show("aXX", "(setq buffer-invisibility-spec '((foo . t))) (put-text-property 2 4 'invisible 'foo)");
  EXPECT_EQ(shown_text(walk()), "a...");
  // The ellipsis stands for the last hidden character.
  show("aXXb", "(setq buffer-invisibility-spec '((foo . t))) (put-text-property 2 4 'invisible 'foo)");
  std::vector<element_step> steps = walk();
  ASSERT_EQ(shown_text(steps), "a...b");
  // Step 1 is the first of the three dots, which come from a display vector and not from the
  // buffer. The hidden characters are at 2 and 3.
  EXPECT_EQ(steps[1].source, source_display_vector);
  EXPECT_EQ(steps[1].position.charpos, 3);
}

TEST_F(Stops, TheDisplayTableMayGiveTheEllipsis) {
  struct table_case {
    const char *slot;
    const char *shown;
  } cases[] = {{"[?> ?>]", "a>>b"}, {"\"xy\"", "a...b"}, {"nil", "a...b"}};
  // The slot counts when it holds a vector of glyphs. A string or nil gives the default dots.
  for (const table_case &c : cases) {
    show("aXXb", "(setq buffer-invisibility-spec '((foo . t))) (put-text-property 2 4 'invisible 'foo)");
    // The property must be there when the table is made, and six extra slots make index 4 a valid
    // one.
    lisp_object table = lisp("(progn (put 'display-table 'char-table-extra-slots 6) (make-char-table 'display-table))");
    XCHAR_TABLE(table)->extras[4] = lisp(c.slot);
    Fset_window_display_table(selected_window, table);
    EXPECT_EQ(shown_text(walk()), c.shown) << c.slot;
  }
}

TEST_F(Stops, OverlayStringsAroundHiddenText) {
  struct strings_case {
    const char *name;
    const char *setup;  // in the buffer "aXXb"
    const char *shown;
  } cases[] = {
      {"a wholly invisible overlay string is skipped",
       "(let ((o (make-overlay 2 2)) (p (make-overlay 2 2)))"
       " (overlay-put o 'before-string (propertize \"hid\" 'invisible t)) (overlay-put o 'priority 1)"
       " (overlay-put p 'before-string \"S\") (overlay-put p 'priority 2))",
       "aSXXb"},
      {"an invisible part of an overlay string is skipped",
       "(overlay-put (make-overlay 2 2) 'before-string (concat \"S\" (propertize \"hid\" 'invisible t) \"T\"))",
       "aSTXXb"},
      {"an overlay string hidden with an ellipsis shows it at its end",
       "(setq buffer-invisibility-spec '((foo . t)))"
       " (overlay-put (make-overlay 2 2) 'before-string (concat \"S\" (propertize \"hid\" 'invisible 'foo)))",
       "aS...XXb"},
      {"a before-string where hidden text starts comes before the ellipsis",
       "(setq buffer-invisibility-spec '((foo . t))) (put-text-property 2 4 'invisible 'foo)"
       " (overlay-put (make-overlay 2 3) 'before-string \"B\")",
       "aB...b"},
      {"a hiding overlay shows its own strings",
       "(let ((o (make-overlay 2 4))) (overlay-put o 'invisible t)"
       " (overlay-put o 'before-string \"<\") (overlay-put o 'after-string \">\"))",
       "a<>b"},
  };
  // A string is hidden by its own properties, apart from those of the buffer text. Empty overlays
  // at 2 put their strings before the first X, which stays visible in those cases. In the last
  // case the overlay hides positions 2 and 3 but not its own strings, which end up side by side.
  for (const strings_case &c : cases) {
    show("aXXb", c.setup);
    EXPECT_EQ(shown_text(walk()), c.shown) << c.name;
  }
}

TEST_F(Stops, HiddenTextInRightToLeftParagraphs) {
  ASSERT_TRUE(load_bidi_tables());
  // Reordering is allowed once the character tables are loaded, and shut off again at the end of
  // the test.
  redisplay__inhibit_bidi = false;
  struct rtl_case {
    const char *name;
    const char *text;
    int64_t from, to;  // the hidden run
  } cases[] = {
      // Hebrew letters in a right-to-left paragraph, with left-to-right text
      // embedded above the base level in the last two.
      {"inside a run", "\xd7\x90\xd7\x91\xd7\x92\xd7\x93", 2, 4},
      {"up to a newline", "\xd7\x90\xd7\x91\xd7\x92\n\xd7\x93", 2, 4},
      {"inside embedded left-to-right text", "\xd7\x90 abcd \xd7\x91", 4, 6},
      {"the end of embedded text", "\xd7\x90 abcd \xd7\x91", 5, 7},
  };
  // Positions count characters and not UTF-8 bytes. In the embedded cases a is at 3 and d at 6, so
  // 4 to 6 hides bc, and 5 to 7 hides cd, right up to where the embedded text ends.
  for (const rtl_case &c : cases) {
    show(c.text, "(setq bidi-display-reordering t bidi-paragraph-direction 'right-to-left)"
                 " (put-text-property " + std::to_string(c.from) + " " + std::to_string(c.to) + " 'invisible t)");
    std::vector<element_step> steps = walk();
    // Each visible character once, in whatever visual order; none hidden.
    std::vector<int64_t> seen;
    for (const element_step &st : steps) seen.push_back(st.position.charpos);
    // Sorting removes the visual order but keeps duplicates, so a character delivered twice fails
    // the comparison just as a missing one does.
    std::sort(seen.begin(), seen.end());
    std::vector<int64_t> want;
    // ZV is one past the last character, and the end of the hidden run is exclusive too.
    for (int64_t p = 1; p < ZV; p++)
      if (p < c.from || p >= c.to) want.push_back(p);
    EXPECT_EQ(seen, want) << c.name << " " << trace_dump(steps);
  }
  redisplay__inhibit_bidi = true;
}

// --- Overlay strings ---------------------------------------------------------------------------

TEST_F(Stops, OverlayStringsComeInKindAndPriorityOrder) {
  struct order_case {
    const char *name;
    const char *overlays;  // in the buffer "abcd"
    const char *shown;
  } cases[] = {
      {"an empty overlay: before then after",
       "(let ((o (make-overlay 2 2))) (overlay-put o 'before-string \"B\") (overlay-put o 'after-string \"A\"))",
       "aBAbcd"},
      {"one overlay ends where another starts",
       "(let ((o (make-overlay 1 2)) (p (make-overlay 2 3)))"
       " (overlay-put o 'after-string \"1\") (overlay-put p 'before-string \"2\"))",
       "a12bcd"},
      {"before-strings by rising priority, after-strings by falling",
       "(dolist (p '(1 5 3)) (let ((o (make-overlay 2 3))) (overlay-put o 'priority p)"
       " (overlay-put o 'before-string (format \"<%d\" p)) (overlay-put o 'after-string (format \"%d>\" p))))",
       "a<1<3<5b5>3>1>cd"},
      {"a window property for another window",
       "(let ((o (make-overlay 2 3))) (overlay-put o 'before-string \"W\") (overlay-put o 'window (minibuffer-window)))",
       "abcd"},
      {"a window property for this window",
       "(let ((o (make-overlay 2 3))) (overlay-put o 'before-string \"W\") (overlay-put o 'window (selected-window)))",
       "aWbcd"},
      {"empty strings are not collected",
       "(let ((o (make-overlay 2 3))) (overlay-put o 'before-string \"\") (overlay-put o 'after-string \"A\"))",
       "abAcd"},
      {"strings at the end of the buffer once",
       "(let ((o (make-overlay 5 5))) (overlay-put o 'before-string \"E\") (overlay-put o 'after-string \"F\"))",
       "abcdEF"},
  };
  // In the priority case the overlays are made with 1, 5 and 3, an order that matches neither
  // expected result, so creation order cannot pass by accident. The strings of the highest
  // priority end up next to the text on both sides.
  for (const order_case &c : cases) {
    show("abcd", c.overlays);
    std::vector<element_step> steps = walk();
    EXPECT_EQ(shown_text(steps), c.shown) << c.name;
    // Strings at the end of the buffer come before the end is reported, and the walk must then
    // reach that end instead of delivering them again.
    EXPECT_EQ(it.kind, element_eob) << c.name;
  }
}

TEST_F(Stops, FortyStringsAtOnePositionComeInThreeChunks) {
  // The overlays are made from priority 40 down to 1, so the expected order, [1] to [40], is the
  // reverse of their creation.
  show("ab", "(dotimes (i 40) (let ((o (make-overlay 2 2))) (overlay-put o 'priority (- 40 i))"
             " (overlay-put o 'before-string (format \"[%d]\" (- 40 i)))))");
  std::string want = "a";
  for (int p = 1; p <= 40; p++) want += "[" + std::to_string(p) + "]";
  want += "b";
  EXPECT_EQ(shown_text(walk()), want);
  // Inside the 20th string: the second chunk is loaded and walking resumes in it.
  display_pos pos = {{2, 2}, 19, {2, 2}, -1};
  // The string index counts from 0, so 19 is the string [20]. The position inside it is 2, past
  // the bracket and the 2, so the walk goes on with 0 and the closing bracket.
  EXPECT_TRUE(init_from_display_pos(&it, XWINDOW(selected_window), &pos));
  EXPECT_EQ(it.current.overlay_string_index, 19);
  ASSERT_TRUE(STRINGP(it.string));
  EXPECT_EQ(std::string(SSDATA(it.string)), "[20]");
  std::vector<element_step> rest = trace_elements(&it);
  std::string tail;
  for (int p = 20; p <= 40; p++) tail += "[" + std::to_string(p) + "]";
  // Drops the two characters of [20] that lie before the resume position.
  EXPECT_EQ(shown_text(rest), tail.substr(2) + "b");
  // A string holding a newline makes the recorded position untrustworthy.
  show("ab", "(overlay-put (make-overlay 2 2) 'before-string \"x\\ny\")");
  display_pos in_string = {{2, 2}, 0, {1, 1}, -1};
  EXPECT_FALSE(init_from_display_pos(&it, XWINDOW(selected_window), &in_string));
}

TEST_F(Stops, CompareOverlayEntriesOrdersKindsThenPriorities) {
  // Both overlays are empty and start at the same place, so overlay identity, the kind of string
  // and the priority are left to decide the order.
  lisp_object o1 = lisp("(make-overlay 1 1)"), o2 = lisp("(make-overlay 1 1)");
  lisp_object s = build_string("s");
  struct compare_case {
    overlay_entry a, b;
    int sign;
  } cases[] = {
      {{o1, s, 0, false}, {o1, s, 0, true}, -1},  // one overlay: before first
      {{o1, s, 0, true}, {o2, s, 0, false}, -1},  // different overlays: after first
      {{o1, s, 1, false}, {o2, s, 2, false}, -1},
      {{o1, s, 2, true}, {o2, s, 1, true}, -1},
      {{o1, s, 3, false}, {o2, s, 3, false}, 0},
  };
  // After-strings go by falling priority, so 2 sorts before 1, the opposite of before-strings.
  // Each pair is compared both ways round, since a sort needs the sign to flip when the arguments
  // are swapped, and the results are reduced to -1, 0 or 1 because their size carries no meaning
  // here.
  for (const compare_case &c : cases) {
    int ab = compare_overlay_entries(&c.a, &c.b), ba = compare_overlay_entries(&c.b, &c.a);
    EXPECT_EQ((ab > 0) - (ab < 0), c.sign);
    EXPECT_EQ((ba > 0) - (ba < 0), -c.sign);
  }
}

}  // namespace
