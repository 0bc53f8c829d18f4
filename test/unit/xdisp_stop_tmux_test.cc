// Faces of text as a person sees them: a buffer with face properties,
// overlays and overlay strings laid out into a tmux pane's frame and the
// pane's cells read back with their attributes; text that display
// properties replace, pad or move into a margin, read back the same way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "alloc.h"
#include "buffer.h"
#include "data.h"
#include "dispnew.h"
#include "element_trace.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "iterator.h"
#include "lisp_world.h"
#include "lread.h"
#include "tmux_terminal.h"
#include "window.h"
#include "xfaces.h"

namespace {

lisp_object lisp(const std::string &text) {
  return Feval(Fcar(Fread_from_string(build_string(text.c_str()), Qnil, Qnil)), Qt);
}

class FacesOnScreen : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    load_shipped_lisp({"faces"});
  }
  void TearDown() override {
    frame_matrix_frame = nullptr;
    Fselect_window(saved_window, Qt);
    if (pf.f) {
      free_frame_faces(pf.f);
      close_pane_frame(pf);
    }
    window_world_test::TearDown();
  }
  // A frame of the pane with faces realized from Lisp: bold, underlined and reverse faces.
  bool open(tmux_pane &pane) {
    if (!pane.ok()) return false;
    pf = open_pane_frame(pane, "tmux-256color", 40, 8);
    pf.f->face_cache_ = nullptr;
    init_frame_faces(pf.f);
    lisp("(progn (face-set-after-frame-default (selected-frame))"
         " (dolist (f '(scr-bold scr-under scr-rev scr-plain)) (internal-make-lisp-face f))"
         " (internal-set-lisp-face-attribute 'scr-bold :weight 'bold (selected-frame))"
         " (internal-set-lisp-face-attribute 'scr-under :underline t (selected-frame))"
         " (internal-set-lisp-face-attribute 'scr-rev :inverse-video t (selected-frame))"
         " (internal-set-lisp-face-attribute 'scr-plain :inverse-video nil (selected-frame)))");
    return true;
  }
  // Show TEXT with SETUP in the frame's window, lay it out and update the pane.
  shown_screen draw(tmux_pane &pane, const char *text, const std::string &setup, const std::string &expect) {
    window_showing(text);
    lisp("(progn " + setup + ")");
    window *w = XWINDOW(selected_window);
    adjust_frame_glyphs(pf.f);
    clear_glyph_matrix(w->desired_matrix);
    display_iterator it;
    start_display(&it, w, {BEGV, BEGV_BYTE});
    for (int k = 0; k < 6; k++) {
      glyph_row *row = it.glyph_row;
      if (!display_line(&it, -1) || row->ends_at_end_of_text) break;
    }
    w->needs_screen_update = true;
    update_frame(pf.f, true, false);
    shown_screen s;
    for (int i = 0; i < 150; i++) {
      s = pane.capture();
      if (s.text.find(expect) != std::string::npos) break;
      usleep(20000);
    }
    return s;
  }
  // The look of the cell showing character index I of the text starting with MARK.
  static shown_attrs look(const shown_screen &s, const std::string &mark, size_t i) {
    size_t at = s.text.find(mark), row = 0, line_start = 0;
    for (size_t k = 0; k < at; k++)
      if (s.text[k] == '\n') row++, line_start = k + 1;
    size_t col = at - line_start + i;
    return s.attrs[row][col];
  }
  pane_frame pf;
};

TEST_F(FacesOnScreen, PropertiesOverlaysAndOverlayStrings) {
  tmux_pane pane(40, 8);
  if (!open(pane)) GTEST_SKIP() << "no tmux";
  // A face property, and two overlays whose priorities decide reverse video.
  shown_screen s = draw(pane, "plain BOLD over",
                        "(put-text-property 7 11 'face 'scr-bold)"
                        " (let ((a (make-overlay 12 16)) (b (make-overlay 12 16)))"
                        "  (overlay-put a 'face 'scr-rev) (overlay-put a 'priority 5)"
                        "  (overlay-put b 'face 'scr-plain) (overlay-put b 'priority 1))",
                        "plain BOLD over");
  ASSERT_NE(s.text.find("plain BOLD over"), std::string::npos) << s.text;
  EXPECT_FALSE(look(s, "plain", 0).bold);
  for (size_t i = 6; i < 10; i++) EXPECT_TRUE(look(s, "plain", i).bold) << i;
  for (size_t i = 11; i < 15; i++) EXPECT_TRUE(look(s, "plain", i).reverse) << i;
  // The other priority order hides the reverse video.
  s = draw(pane, "lower wins here",
           "(let ((a (make-overlay 1 6)) (b (make-overlay 1 6)))"
           " (overlay-put a 'face 'scr-rev) (overlay-put a 'priority 1)"
           " (overlay-put b 'face 'scr-plain) (overlay-put b 'priority 5))",
           "lower wins here");
  for (size_t i = 0; i < 5; i++) EXPECT_FALSE(look(s, "lower", i).reverse) << i;
  // An overlay string's own face over the face of the text it stands in.
  s = draw(pane, "xyz",
           "(put-text-property 1 4 'face 'scr-bold)"
           " (overlay-put (make-overlay 2 2) 'before-string (concat \"S\" (propertize \"U\" 'face 'scr-under)))",
           "xSUyz");
  shown_attrs plain_s = look(s, "xSUyz", 1), under_u = look(s, "xSUyz", 2);
  EXPECT_TRUE(plain_s.bold && !plain_s.underline);
  EXPECT_TRUE(under_u.bold && under_u.underline);
}

TEST_F(FacesOnScreen, FaceRunsChangeAtTheBoundToo) {
  tmux_pane pane(40, 8);
  if (!open(pane)) GTEST_SKIP() << "no tmux";
  // 150 characters over four screen lines; the run changes beyond the first bound.
  std::string text(120, 'a');
  text += std::string(30, 'b');
  shown_screen s = draw(pane, text.c_str(),
                        "(put-text-property 1 121 'face 'scr-bold) (put-text-property 121 151 'face 'scr-under)",
                        "bbbb");
  size_t b = s.text.find('b');
  ASSERT_NE(b, std::string::npos) << s.text;
  size_t row = 0, line_start = 0;
  for (size_t k = 0; k < b; k++)
    if (s.text[k] == '\n') row++, line_start = k + 1;
  shown_attrs before = s.attrs[row][b - line_start - 1], at = s.attrs[row][b - line_start];
  EXPECT_TRUE(before.bold && !before.underline);
  EXPECT_TRUE(at.underline && !at.bold);
  EXPECT_TRUE(s.attrs[0][0].bold);
}

TEST_F(FacesOnScreen, DisplayPropertiesReplacePadAndMoveText) {
  tmux_pane pane(40, 8);
  if (!open(pane)) GTEST_SKIP() << "no tmux";
  const struct {
    const char *name, *text, *setup, *want;
  } cases[] = {
      {"a string", "one two three", "(put-text-property 5 8 'display \"2\")", "one 2 three"},
      {"a space", "one two three", "(put-text-property 4 5 'display '(space :width 4))", "one    two three"},
      {"a padded run", "key value", "(put-text-property 1 4 'display '(min-width (8)))", "key      value"},
      {"a left margin", "left text",
       "(set-window-margins nil 3 0) (put-text-property 1 6 'display '((margin left-margin) \"M\"))", "M  text"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    shown_screen s = draw(pane, c.text, c.setup, c.want);
    EXPECT_NE(s.text.find(c.want), std::string::npos) << s.text;
    lisp("(set-window-margins nil 0 0)");
  }
}

}  // namespace
