// Overlays through their native entry points: the strings shown at a
// position, the modification hooks collected around a change, sorting for a
// window, the keymap and intangibility lookups of point motion.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "lread.h"
#include <cstring>
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "window.h"

namespace {

std::string eval_text(const std::string &form) { return value_or_error(form.c_str()); }
lisp_object eval_form(const std::string &form) { return Feval(Fcar(Fread_from_string(build_string(form.c_str()), Qnil, Qnil)), Qt); }

class OverlaysTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    ASSERT_EQ(eval_text("(progn (set-buffer (get-buffer-create \"overlays-native\")) (widen)"
                        " (delete-region (point-min) (point-max)) (delete-all-overlays)"
                        " (insert \"0123456789\") (setq overlays-test-log nil))"),
              "nil");
  }
  void TearDown() override { eval_text("(progn (kill-buffer \"overlays-native\") (set-buffer \"*scratch*\"))"); }
};

std::string strings_at(intptr_t pos, lisp_object window = Qnil) {
  unsigned char *text = nullptr;
  ptrdiff_t n = overlay_strings(pos, window, &text);
  return n ? std::string(reinterpret_cast<char *>(text), size_t(n)) : std::string();
}

TEST_F(OverlaysTest, OverlayStringsOrder) {
  // Each row: overlays to make (start end before after [priority]) and the text shown at 5.
  struct {
    const char *setup, *want;
  } cases[] = {
      {"(list (list 5 5 \"[\" \"]\"))", "[]"},                     // an empty overlay: both, before first
      {"(list (list 3 5 \"a\" \"A\") (list 5 8 \"b\" \"B\"))", "Ab"},  // one ends, one starts
      {"(list (list 1 5 nil \"big\") (list 4 5 nil \"small\"))", "smallbig"},  // smaller after-strings first
      {"(list (list 5 9 \"big\" nil) (list 5 6 \"small\" nil))", "bigsmall"},   // larger before-strings first
      {"(list (list 5 7 \"lo\" nil 1) (list 5 7 \"hi\" nil 2))", "lohi"},       // equal sizes: lower priority first
      {"(list (list 3 5 \"x\" nil) (list 5 8 nil \"y\"))", ""},                // strings at the far ends only
      {"(list (list 2 5 nil \"T\") (list 5 5 \"(\" \")\") (list 5 7 \"H\" nil))", "TH()"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(eval_text(std::string("(progn (mapc #'(lambda (s) (let ((o (make-overlay (nth 0 s) (nth 1 s))))"
                                    " (overlay-put o 'before-string (nth 2 s))"
                                    " (overlay-put o 'after-string (nth 3 s)) (overlay-put o 'priority (nth 4 s))))") +
                        c.setup + ") nil)"),
              "nil");
    EXPECT_EQ(strings_at(5), c.want) << c.setup;
    eval_text("(delete-all-overlays)");
  }
  // Unibyte text goes into a multibyte buffer as characters of two bytes.
  Foverlay_put(eval_form("(make-overlay 5 5)"), intern_c_string("before-string"), make_unibyte_string("\xe9", 1));
  EXPECT_EQ(strings_at(5), "\xc1\xa9");  // a raw byte takes two bytes
  EXPECT_EQ(strings_at(4), "");
}

TEST_F(OverlaysTest, WindowRestrictions) {
  // Whole window records: the collector's marking hook reads their buffer lists.
  lisp_object window = make_lisp_window(make_window());
  lisp_object other = make_lisp_window(make_window());
  lisp_object mine = eval_form("(let ((o (make-overlay 2 8))) (overlay-put o 'before-string \"m\") o)");
  lisp_object theirs = eval_form("(let ((o (make-overlay 2 6))) (overlay-put o 'before-string \"t\") o)");
  lisp_object anyone = eval_form("(let ((o (make-overlay 2 4))) (overlay-put o 'window 'not-a-window) o)");
  Foverlay_put(mine, intern_c_string("window"), window);
  Foverlay_put(theirs, intern_c_string("window"), other);
  lisp_object vec[] = {mine, theirs, anyone, make_fixnum(1)};
  // Sorting for WINDOW drops what belongs to another window and non-overlays.
  ASSERT_EQ(sort_overlays(vec, 4, window), 2);
  EXPECT_TRUE(EQ(vec[0], mine));  // the longer one has lower precedence
  EXPECT_TRUE(EQ(vec[1], anyone));
  lisp_object all[] = {mine, theirs, anyone};
  EXPECT_EQ(sort_overlays(all, 3, Qnil), 3);
  EXPECT_EQ(strings_at(2, window), "m");
  EXPECT_EQ(strings_at(2, other), "t");
  // overlays-at with a window as SORTED filters the same way.
  lisp_object found = Foverlays_at(make_fixnum(3), window);
  EXPECT_EQ(XFIXNUM(Flength(found)), 2);
  EXPECT_TRUE(EQ(Fcar(found), anyone));
}

// Runs the overlay hooks around an insertion of LEN characters at POS, as the
// change protocol does, making the insertion in between.
// The insertion runs the overlays' hooks before and after itself.
void insert_with_hooks(intptr_t pos, const char *text) {
  eval_text(std::string("(progn (goto-char ") + std::to_string(pos) + ") (insert \"" + text + "\"))");
}

TEST_F(OverlaysTest, ModificationHooksAroundAnInsertion) {
  eval_text("(progn (fset 'overlays-test-hook #'(lambda (&rest args) (setq overlays-test-log"
            " (cons (cons (overlay-get (car args) 'name) (cdr args)) overlays-test-log))))"
            " (let ((o (make-overlay 3 7))) (overlay-put o 'name 'o)"
            " (overlay-put o 'modification-hooks '(overlays-test-hook))"
            " (overlay-put o 'insert-in-front-hooks '(overlays-test-hook))"
            " (overlay-put o 'insert-behind-hooks '(overlays-test-hook))))");
  // Each row: where to insert and the calls seen (name after beg end [len]).
  struct {
    intptr_t pos;
    const char *want;
  } cases[] = {
      {5, "((o nil 5 5) (o t 5 6 0))"},  // strictly inside: modification-hooks
      {3, "((o nil 3 3) (o t 3 4 0))"},  // at its start: insert-in-front-hooks only
      {8, "((o nil 8 8) (o t 8 9 0))"},  // at its end (7 + 1 after the first insertion)
      {1, "nil"},
  };
  for (const auto &c : cases) {
    eval_text("(setq overlays-test-log nil)");
    insert_with_hooks(c.pos, "x");
    EXPECT_EQ(eval_text("(reverse overlays-test-log)"), c.want) << c.pos;
  }
}

TEST_F(OverlaysTest, HooksRunFromTheListCollectedBeforeTheChange) {
  // Before the change, the first hook adds a hook to its overlay and the
  // second edits the buffer and deletes the third overlay: the added hook
  // runs only from the next change on, the deleted overlay's not at all.
  eval_text("(progn"
            " (setq overlays-test-a (make-overlay 2 8) overlays-test-b (make-overlay 3 9)"
            "       overlays-test-c (make-overlay 4 9))"
            " (fset 'overlays-test-log (function (lambda (name after)"
            "   (setq overlays-test-log (cons (list name after) overlays-test-log)))))"
            " (fset 'overlays-test-first (function (lambda (ov after &rest _) (overlays-test-log 'first after)"
            "   (overlay-put ov 'modification-hooks '(overlays-test-first overlays-test-late)))))"
            " (fset 'overlays-test-late (function (lambda (_ov after &rest _) (overlays-test-log 'late after))))"
            " (fset 'overlays-test-second (function (lambda (_ov after &rest _) (overlays-test-log 'second after)"
            "   (if after nil (let ((p (point))) (goto-char 1) (insert \"e\") (goto-char p)) (delete-overlay overlays-test-c)))))"
            " (fset 'overlays-test-third (function (lambda (_ov after &rest _) (overlays-test-log 'third after))))"
            " (overlay-put overlays-test-a 'modification-hooks '(overlays-test-first))"
            " (overlay-put overlays-test-b 'modification-hooks '(overlays-test-second))"
            " (overlay-put overlays-test-c 'modification-hooks '(overlays-test-third)))");
  insert_with_hooks(5, "x");
  EXPECT_EQ(eval_text("(reverse overlays-test-log)"), "((first nil) (second nil) (first t) (second t))");
  EXPECT_EQ(eval_text("(list (buffer-substring 1 3) (overlay-start overlays-test-a) (overlay-buffer overlays-test-c))"),
            "(\"e0\" 3 nil)");
  eval_text("(setq overlays-test-log nil)");
  insert_with_hooks(6, "y");
  EXPECT_EQ(eval_text("(reverse overlays-test-log)"),
            "((first nil) (late nil) (second nil) (first t) (late t) (second t))");
}

TEST_F(OverlaysTest, LocalMapLooksPastNarrowing) {
  eval_text("(progn (fset 'overlays-test-km (list 'keymap)) (setq overlays-test-local (list 'keymap 'local)))");
  buffer *b = current_buffer;
  lisp_object keymap = intern_c_string("keymap"), local_map = intern_c_string("local-map");
  // Each row: the property set, the narrowing, the position and the map found.
  struct {
    const char *props, *narrow;
    intptr_t pos;
    lisp_object type;
    const char *want;
  } cases[] = {
      {"(put-text-property 3 5 'keymap '(keymap a))", "(narrow-to-region 3 3)", 3, keymap, "(keymap a)"},
      {"(put-text-property 1 3 'keymap '(keymap b))", "(narrow-to-region 3 3)", 3, keymap, "(keymap b)"},
      {"(put-text-property 3 5 'keymap 'overlays-test-km)", "(narrow-to-region 3 5)", 1, keymap, "(keymap)"},
      {"(put-text-property 3 5 'keymap 'not-a-map)", "nil", 3, keymap, "nil"},
      {"(put-text-property 3 5 'local-map '(keymap c))", "nil", 4, local_map, "(keymap c)"},
      {"nil", "nil", 4, local_map, "(keymap local)"},  // the buffer's own map
      {"(overlay-put (make-overlay 3 3 nil nil t) 'keymap '(keymap d))", "nil", 3, keymap, "(keymap d)"},
  };
  for (const auto &c : cases) {
    eval_text("(progn (widen) (set-text-properties 1 11 nil) (delete-all-overlays))");
    BVAR(b, keymap) = eval_form("overlays-test-local");
    eval_text(c.props);
    eval_text(c.narrow);
    intptr_t begv = BEGV, zv = ZV;
    lisp_object map = get_local_map(c.pos, b, c.type);
    Fset(intern_c_string("overlays-test-result"), map);
    EXPECT_EQ(eval_text("overlays-test-result"), c.want) << c.props << " " << c.narrow;
    EXPECT_EQ(BEGV, begv);
    EXPECT_EQ(ZV, zv);
  }
  BVAR(b, keymap) = Qnil;
}

TEST_F(OverlaysTest, MoveIfNotIntangible) {
  eval_text("(put-text-property 4 8 'intangible t)");
  // Each row: point, target, hooks inhibited, and point after.
  struct {
    intptr_t from, to;
    bool inhibit;
    intptr_t want;
  } cases[] = {
      {4, 6, false, 4},   // the whole way is one intangible run: point stays
      {8, 6, false, 8},
      {2, 6, false, 8},   // otherwise it moves, out of the run
      {6, 9, false, 9},
      {4, 6, true, 6},    // hooks inhibited: a plain move
      {2, 50, false, 11}, // clipped to the accessible region
  };
  for (const auto &c : cases) {
    Vinhibit_point_motion_hooks = Qt;
    set_point(c.from);
    Vinhibit_point_motion_hooks = c.inhibit ? Qt : Qnil;
    move_if_not_intangible(c.to);
    EXPECT_EQ(PT, c.want) << c.from << " -> " << c.to;
  }
  Vinhibit_point_motion_hooks = Qt;
}

TEST_F(OverlaysTest, DisplayQueries) {
  eval_text("(progn (make-overlay 3 6) (make-overlay 8 8))");
  // Each row: a position and whether an overlay starts or ends there.
  for (auto [pos, want] : {std::pair{3, true}, {6, true}, {8, true}, {4, false}, {7, false}, {1, false}})
    EXPECT_EQ(overlay_touches_p(pos), want) << pos;
  lisp_object face = eval_form("(let ((o (make-overlay 2 5))) (overlay-put o 'mouse-face 'highlight) o)");
  EXPECT_TRUE(mouse_face_overlay_overlaps(face));  // 3..6 intersects it
  lisp_object lone = eval_form("(let ((o (make-overlay 9 10))) (overlay-put o 'mouse-face 'highlight) o)");
  EXPECT_FALSE(mouse_face_overlay_overlaps(lone));  // only the empty one at 8 is near
  lisp_object plain = eval_form("(make-overlay 4 5)");
  EXPECT_FALSE(mouse_face_overlay_overlaps(plain));  // no mouse face of its own
  EXPECT_FALSE(disable_line_numbers_overlay_at_eob());
  eval_text("(overlay-put (make-overlay 11 11) 'display-line-numbers-disable t)");
  EXPECT_TRUE(disable_line_numbers_overlay_at_eob());
  eval_text("(progn (delete-all-overlays) (overlay-put (make-overlay 4 11) 'display-line-numbers-disable t))");
  EXPECT_TRUE(disable_line_numbers_overlay_at_eob());  // containing ZV
  eval_text("(narrow-to-region 1 3)");
  EXPECT_FALSE(disable_line_numbers_overlay_at_eob());
}

}  // namespace
