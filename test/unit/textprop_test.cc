// Text properties of buffer text: the read-only and hook checks, the
// stickiness query, property changes whose change step rebuilds or drops the
// tree, a random edit script against a plain per-character model, the
// conversion between representations, the collector's rebalancing, and runs
// put at once against one put-text-property per run.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "insdel.h"
#include "intervals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

lisp_object fx(intmax_t n) { return make_fixnum(n); }
lisp_object intern_c(const char *name) { return Fintern(build_string(name), Qnil); }
std::string eval_text(const std::string &form) { return value_or_error(form.c_str()); }
// Fread_from_string returns the object paired with the index where reading stopped, so Fcar keeps
// just the object.
lisp_object read(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }

class BufferProps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    // The counter outlives each fixture object, so every test gets a new buffer name.
    // Fget_buffer_create would hand back an existing buffer of the same name, with its old text
    // and properties.
    static int serial;
    std::string name = "textprop-unit-" + std::to_string(serial++);
    outer = Fcurrent_buffer();
    buf = Fget_buffer_create(build_string(name.c_str()), Qnil);
    Fset_buffer(buf);
    Vinhibit_read_only = Qnil;
  }
  void TearDown() override {
    // googletest calls TearDown even when a failed ASSERT has left the test early, so both
    // read-only switches are put back here whatever state the test stopped in. The outer buffer
    // becomes current again before the test's own buffer is killed.
    Vinhibit_read_only = Qnil;
    BVAR(XBUFFER(buf), read_only) = Qnil;
    Fset_buffer(outer);
    Fkill_buffer(buf);
  }
  // The current buffer holds TEXT with the plist given as Lisp text on each (start end).
  static void setup(const char *text, const std::vector<std::pair<std::pair<int, int>, std::string>> &runs) {
    // The text goes in at point, so callers that reuse the buffer empty it first. Only then do the
    // ranges, which count from 1 and exclude their end, match TEXT: {1, 3} is "ab" in "abcd".
    insert_string(text);
    for (auto &[range, plist] : runs)
      Fset_text_properties(fx(range.first), fx(range.second), read(plist.c_str()), Qnil);
    // Forgets the undo records made by the setup itself. Nil is an empty list with recording still
    // on; t would turn recording off.
    BVAR(current_buffer, undo_list) = Qnil;
  }
  // Returns null for a sound tree, otherwise a description of the fault. BALANCED also demands
  // balance, which holds after a collection but not after every edit, so most checks leave it
  // false.
  static const char *fault(bool balanced = false) {
    return interval_tree_fault(current_buffer->text->intervals, balanced);
  }
  lisp_object outer, buf;
};

// --- The checks -------------------------------------------------------------------------------------

TEST_F(BufferProps, InsertionNextToReadOnlyText) {
  // The category rows find read-only through this symbol's property list instead of on the text
  // itself. Stickiness for them is therefore given by naming category in rear-nonsticky or
  // front-sticky.
  eval_text("(put 'textprop-unit-cat 'read-only t)");
  // Each row: the plists of "ab" and "cd", inhibit-read-only, the insertion
  // position, and the error (or "nil") of the check.
  struct row {
    const char *left, *right, *inhibit;
    int pos;
    const char *error;
  } rows[] = {
      {"(read-only t)", "nil", "nil", 3, "(text-read-only)"},
      {"(read-only t rear-nonsticky (read-only))", "nil", "nil", 3, "nil"},
      {"(read-only t rear-nonsticky t)", "nil", "nil", 3, "nil"},
      {"nil", "(read-only t)", "nil", 3, "nil"},
      {"nil", "(read-only t front-sticky t)", "nil", 3, "(text-read-only)"},
      {"nil", "(read-only t front-sticky (read-only))", "nil", 3, "(text-read-only)"},
      {"(read-only t)", "(read-only t front-sticky t)", "t", 3, "nil"},
      {"(read-only x)", "nil", "(x)", 3, "nil"},
      {"(read-only y)", "nil", "(x)", 3, "(text-read-only)"},
      {"(read-only \"Keep out\")", "nil", "nil", 3, "(text-read-only \"Keep out\")"},
      {"(category textprop-unit-cat)", "nil", "nil", 3, "(text-read-only)"},
      {"(category textprop-unit-cat rear-nonsticky (category))", "nil", "nil", 3, "nil"},
      {"nil", "(category textprop-unit-cat front-sticky (category))", "nil", 3, "(text-read-only)"},
      {"nil", "(category textprop-unit-cat)", "nil", 3, "nil"},
      // Strictly inside a run, and at the two ends of the buffer.
      {"(read-only t)", "nil", "nil", 2, "(text-read-only)"},
      {"(read-only t rear-nonsticky t)", "nil", "nil", 2, "nil"},
      {"(read-only t front-sticky t rear-nonsticky t)", "nil", "nil", 2, "(text-read-only)"},
      {"(read-only t)", "nil", "nil", 1, "nil"},
      {"nil", "(read-only t)", "nil", 5, "(text-read-only)"},
  };
  for (auto &r : rows) {
    // The previous row may have left read-only text, which del_range could not erase without this.
    // The row's own value is set only after the text is built, so that it governs the check alone.
    Vinhibit_read_only = Qt;
    del_range(BEG, Z);
    setup("abcd", {{{1, 3}, r.left}, {{3, 5}, r.right}});
    Vinhibit_read_only = read(r.inhibit);
    // Equal start and end ask about an insertion, so what counts is whether the new text would
    // inherit read-only from a neighbour. At 3 in "abcd" those are b and c: a read-only b refuses
    // unless it is rear-nonsticky, a read-only c only if it is front-sticky.
    lisp_object err = error_from([&] { verify_interval_modification(current_buffer, r.pos, r.pos); });
    EXPECT_EQ(repr(err), r.error) << r.left << " | " << r.right << " at " << r.pos << " inhibit " << r.inhibit;
    Vinhibit_read_only = Qnil;
  }
}

TEST_F(BufferProps, ChangesOfReadOnlyTextAndBuffers) {
  struct row {
    const char *left, *right, *inhibit;
    bool buffer_read_only;
    const char *error;
  } rows[] = {
      {"(read-only t inhibit-read-only t)", "(read-only t inhibit-read-only t)", "nil", false, "nil"},
      {"(read-only t)", "nil", "nil", false, "(text-read-only)"},
      {"(read-only t)", "nil", "t", false, "nil"},
      {"(read-only x)", "nil", "(x)", false, "nil"},
      {"(read-only y)", "nil", "(x)", false, "(text-read-only)"},
      {"(inhibit-read-only t)", "nil", "nil", true, "(buffer-read-only"},
      {"(inhibit-read-only t)", "(inhibit-read-only t)", "nil", true, "nil"},
      {"nil", "nil", "t", true, "nil"},
  };
  for (auto &r : rows) {
    // The last row may have made the buffer itself read-only, so this is cleared along with the
    // text-level check before the old text is erased.
    BVAR(current_buffer, read_only) = Qnil;
    Vinhibit_read_only = Qt;
    del_range(BEG, Z);
    setup("abcd", {{{1, 3}, r.left}, {{3, 5}, r.right}});
    Vinhibit_read_only = read(r.inhibit);
    BVAR(current_buffer, read_only) = r.buffer_read_only ? Qt : Qnil;
    // The ends are passed in reverse on purpose: 4, 2 must mean the same as 2, 4. That range holds
    // b and c, one character from each run, so inhibit-read-only on the left run alone does not
    // open a read-only buffer, while having it on both does.
    std::string err = repr(error_from([&] { verify_interval_modification(current_buffer, 4, 2); }));
    // Only the start is compared, because the buffer-read-only error goes on to print the buffer,
    // whose name differs from test to test. That is why the expected text has no closing
    // parenthesis.
    EXPECT_EQ(err.substr(0, std::string(r.error).size()), r.error) << r.left << " | " << r.right;
    Vinhibit_read_only = Qnil;
  }
}

TEST_F(BufferProps, ModificationAndInsertionHooks) {
  // Each function conses its call onto the front of the log, so the newest comes first and tests
  // of call order reverse it.
  EXPECT_EQ(eval_text("(progn (setq textprop-unit-log nil)"
                      " (fset 'textprop-unit-f (function (lambda (s e)"
                      "   (setq textprop-unit-log (cons (list 'f s e) textprop-unit-log)))))"
                      " (fset 'textprop-unit-g (function (lambda (s e)"
                      "   (setq textprop-unit-log (cons (list 'g s e) textprop-unit-log))))) t)"),
            "t");
  setup("abcdefgh", {{{1, 3}, "(modification-hooks (textprop-unit-f))"},
                     {{3, 5}, "(modification-hooks (textprop-unit-g))"},
                     {{5, 7}, "(modification-hooks (textprop-unit-f))"}});
  eval_text("(setq textprop-unit-log nil)");
  // The range 2..6 touches all three runs. Each hook receives the whole changed range, not its
  // run's share of it, and f is called twice because its two runs are separated by g and carry
  // separately read lists.
  verify_interval_modification(current_buffer, 2, 6);
  EXPECT_EQ(eval_text("(reverse textprop-unit-log)"), "((f 2 6) (g 2 6) (f 2 6))");
  // Adjacent runs sharing one list run it once; inhibit-modification-hooks runs none.
  eval_text("(progn (setq textprop-unit-log nil) (let ((h (list 'textprop-unit-f)) (inhibit-modification-hooks t))"
            " (put-text-property 1 3 'modification-hooks h) (put-text-property 3 5 'modification-hooks h)"
            " (put-text-property 3 4 'other 1)))");
  // The put of the property other splits the second run, so the one list object now lies on three
  // stretches, 1..3, 3..4 and 4..5. It must still be called a single time.
  verify_interval_modification(current_buffer, 1, 5);
  EXPECT_EQ(eval_text("textprop-unit-log"), "((f 1 5))");
  specbind(intern_c("inhibit-modification-hooks"), Qt);
  eval_text("(setq textprop-unit-log nil)");
  verify_interval_modification(current_buffer, 1, 5);
  EXPECT_EQ(eval_text("textprop-unit-log"), "nil");
  // Pops exactly the one binding made by specbind above. This relies on the evaluations in between
  // leaving the binding stack at the depth where they found it.
  unbind_to(specpdl_depth() - 1, Qnil);
  // The same list behind and in front of an insertion runs once, with the inserted range.
  eval_text("(progn (setq textprop-unit-log nil) (let ((h (list 'textprop-unit-f)) (inhibit-modification-hooks t))"
            " (put-text-property 1 3 'insert-behind-hooks h) (put-text-property 3 5 'insert-in-front-hooks h)))");
  // The two calls work as a pair and in this order: the check at an empty range only collects the
  // insertion hooks around position 3, and the report then calls them with the range it is given.
  // Nothing is really inserted, so 3..4 is simply what the hooks should log.
  verify_interval_modification(current_buffer, 3, 3);
  report_interval_modification(fx(3), fx(4));
  EXPECT_EQ(eval_text("textprop-unit-log"), "((f 3 4))");
  // With a separate list in front, both lists run, the one behind the insertion point first.
  eval_text("(progn (setq textprop-unit-log nil) (let ((inhibit-modification-hooks t)) (put-text-property 3 5 'insert-in-front-hooks '(textprop-unit-g))))");
  verify_interval_modification(current_buffer, 3, 3);
  report_interval_modification(fx(3), fx(4));
  EXPECT_EQ(eval_text("(reverse textprop-unit-log)"), "((f 3 4) (g 3 4))");
  // A bare function is not a hook list.
  EXPECT_EQ(repr(error_from([] { call_mod_hooks(intern_c("textprop-unit-f"), fx(1), fx(2)); })),
            "(wrong-type-argument listp textprop-unit-f)");
}

TEST_F(BufferProps, Stickiness) {
  struct row {
    const char *left, *right, *prop;
    // The wanted answer is -1 when inserted text takes the property from the character before, 1
    // when it takes it from the character after, and 0 when from neither. If both sides are
    // sticky, a non-nil value before wins: bold against a front-sticky italic gives -1, but a nil
    // face before gives 1.
    int pos, want;
  } rows[] = {
      {"(face bold)", "(face italic)", "face", 3, -1},
      {"(face nil)", "(front-sticky t face italic)", "face", 3, 1},
      {"nil", "(front-sticky t face italic)", "face", 3, 1},
      {"(face bold rear-nonsticky t)", "(front-sticky (face) face italic)", "face", 3, 1},
      {"(face bold rear-nonsticky (face))", "(face italic)", "face", 3, 0},
      {"(face bold)", "(front-sticky t face italic)", "face", 3, -1},
      {"(face bold)", "(front-sticky x face italic)", "face", 3, -1},  // only t itself counts
      {"(face bold)", "nil", "face", 1, 0},
      {"(front-sticky t face bold)", "nil", "face", 1, 1},
      {"(syntax-table x)", "(syntax-table y)", "syntax-table", 3, 0},
      {"(syntax-table x)", "(front-sticky (syntax-table) syntax-table y)", "syntax-table", 3, 1},
  };
  for (auto &r : rows) {
    Vinhibit_read_only = Qt;
    del_range(BEG, Z);
    setup("abcd", {{{1, 3}, r.left}, {{3, 5}, r.right}});
    // A nil buffer argument means the current buffer. In the rows at position 1 there is no
    // character before, so only front-sticky on the first character can give a nonzero answer. The
    // syntax-table rows show a property that is rear-nonsticky without being told so.
    EXPECT_EQ(text_property_stickiness(intern_c(r.prop), fx(r.pos), Qnil), r.want)
        << r.left << " | " << r.right << " at " << r.pos;
  }
}

// --- Change steps that edit the tree -------------------------------------------------------------

// Before-change functions that erase the text, rebuild the tree over the
// same text, or put new text of the same length without properties.
const char *const change_hooks[] = {
    "(lambda (&rest _) (delete-region (point-min) (point-max)))",
    "(lambda (&rest _) (set-text-properties (point-min) (point-max) nil)"
    " (put-text-property (point-min) (point-max) 'k 1))",
    "(lambda (&rest _) (delete-region (point-min) (point-max)) (insert \"ABCDEFGH\"))",
};

// OP evaluated with before-change function HOOK.
std::string eval_with_hook(int hook, const std::string &op) {
  // The value of OP is dropped and the form ends in t, so the result is "t" or the text of an
  // error. The let removes the hook again even if OP signals, so the next row is set up without
  // it.
  return eval_text(std::string("(let ((before-change-functions (list (function ") + change_hooks[hook] + ")))) " + op + " t)");
}

TEST_F(BufferProps, ChangeHooksThatRebuildOrDropTheTree) {
  // Each row: the hook, the operation on 3..6, and what must hold afterwards
  // (a form evaluated to t), or the error it signals.
  struct row {
    int hook;
    const char *op, *want;
  } rows[] = {
      {0, "(put-text-property 3 6 'face 'bold)", "(args-out-of-range 3 6)"},
      {0, "(set-text-properties 3 6 '(face bold))", "(args-out-of-range 3 6)"},
      {0, "(remove-text-properties 3 6 '(a nil))", "(args-out-of-range 3 6)"},
      {0, "(remove-list-of-text-properties 3 6 '(a))", "(args-out-of-range 3 6)"},
      {1, "(put-text-property 3 6 'face 'bold)",
       "(and (eq (get-text-property 3 'face) 'bold) (eq (get-text-property 5 'face) 'bold)"
       " (null (get-text-property 6 'face)) (eq (get-text-property 4 'k) 1))"},
      {1, "(set-text-properties 3 6 '(face bold))",
       "(and (equal (text-properties-at 3) '(face bold)) (equal (text-properties-at 6) '(k 1)))"},
      {2, "(put-text-property 3 6 'face 'bold)",
       "(and (eq (get-text-property 5 'face) 'bold) (null (get-text-property 2 'face)))"},
      {2, "(set-text-properties 3 6 '(face bold))", "(equal (text-properties-at 4) '(face bold))"},
  };
  for (auto &r : rows) {
    del_range(BEG, Z);
    setup("abcdefgh", {{{1, 9}, "(a 1)"}});
    std::string got = eval_with_hook(r.hook, r.op);
    // The tree is checked before the outcome, since the hook has replaced or dropped the nodes
    // that the operation may have looked up before calling it.
    EXPECT_EQ(fault(), nullptr) << r.op;
    // A result starting with "error " has those 6 characters cut off and is compared with the
    // wanted error. Mixed-up outcomes fail as well: a form never equals an error's text, and an
    // expected error that did not occur is evaluated as a form and does not give t.
    if (got.rfind("error ", 0) == 0)
      EXPECT_EQ(got.substr(6), r.want) << r.op << " with hook " << r.hook;
    else
      EXPECT_EQ(eval_text(r.want), "t") << r.op << " with hook " << r.hook;
  }
  // With removal the hook's fresh tree lacks what was to go: nothing to remove.
  del_range(BEG, Z);
  setup("abcdefgh", {{{1, 9}, "(a 1)"}});
  // The property a is there when the call starts, but the hook swaps it for k before anything is
  // removed. The nil shows that the answer comes from the tree as the hook left it.
  EXPECT_EQ(eval_text("(let ((before-change-functions (list (function " + std::string(change_hooks[1]) + ")" +
                      "))) (remove-list-of-text-properties 3 6 '(a)))"),
            "nil");
  // The text already carries k from the hook of the previous call, and this call's hook puts it
  // back anew. The removal therefore has something to take out of the fresh tree and returns t.
  EXPECT_EQ(eval_text("(let ((before-change-functions (list (function " + std::string(change_hooks[1]) + ")" +
                      "))) (remove-text-properties 3 6 '(k nil)))"),
            "t");
  EXPECT_EQ(fault(), nullptr);
}

TEST_F(BufferProps, ModificationCountsOncePerChange) {
  setup("abcdef", {{{2, 4}, "(face bold)"}});
  intptr_t before = MODIFF;
  // Neither this call nor the next changes anything: 2..4 is already bold, and 4..7 has no face.
  // Both must return nil and leave the count alone.
  EXPECT_TRUE(NILP(Fadd_text_properties(fx(2), fx(4), list2(intern_c("face"), intern_c("bold")), Qnil)));
  EXPECT_EQ(MODIFF, before);
  EXPECT_TRUE(NILP(Fremove_list_of_text_properties(fx(4), fx(7), Fcons(intern_c("face"), Qnil), Qnil)));
  EXPECT_EQ(MODIFF, before);
  // This put crosses three stretches, plain, bold and plain, yet counts as one modification.
  Fput_text_property(fx(1), fx(7), intern_c("face"), intern_c("italic"), Qnil);
  EXPECT_EQ(MODIFF, before + 1);
  EXPECT_TRUE(NILP(BVAR(current_buffer, point_before_scroll)));
}

// --- A random edit script against a model ---------------------------------------------------------------

// The model: for each character, the values (0: absent) of three properties;
// the third is syntax-table, nonsticky by default.
constexpr int NPROPS = 3;
using chars = std::array<int, NPROPS>;

TEST_F(BufferProps, RandomEditsMatchAPerCharacterModel) {
  lisp_object props[NPROPS] = {intern_c("textprop-unit-p"), intern_c("textprop-unit-q"), intern_c("syntax-table")};
  std::vector<chars> model;
  // The fixed seed makes the script the same on each run, so the step number in a failure message
  // can be reached again. Taking remainders of the raw generator output keeps it independent of
  // the library's distributions.
  std::mt19937 rng(20261227);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  // Absent properties are left out rather than listed with nil, which matters because the final
  // check counts the pairs. Consing from the last property backwards gives them in table order.
  auto plist_of = [&](const chars &c) {
    lisp_object plist = Qnil;
    for (int p = NPROPS - 1; p >= 0; p--)
      if (c[p]) plist = Fcons(props[p], Fcons(fx(c[p]), plist));
    return plist;
  };
  auto random_chars = [&]() {
    chars c{};
    for (int p = 0; p < NPROPS; p++) c[p] = pick(3) ? 0 : 1 + pick(3);
    return c;
  };
  // Positions run from 1 to n + 1, with the end excluded, and equal ends are allowed, so empty
  // ranges are exercised too. The character at position k is model[k - 1].
  auto range = [&](int *s, int *e) {
    int n = int(model.size());
    *s = 1 + pick(n + 1);
    *e = 1 + pick(n + 1);
    if (*s > *e) std::swap(*s, *e);
  };
  for (int step = 0; step < 400; step++) {
    int n = int(model.size()), s, e;
    std::string what;
    // Below 4 characters only insertion is drawn, so the text grows before anything else happens.
    // Otherwise 9 and 10 both fall to the default case; above 60 characters 10 is not drawn, which
    // makes substrings rarer and the editing cases likelier.
    switch (pick(n < 4 ? 3 : n > 60 ? 10 : 11)) {
      case 0:
      case 1:
      case 2: {  // insertion, native or of a propertied string, with or without inheritance
        int pos = 1 + pick(n + 1), len = 1 + pick(3);
        bool inherit = pick(2), with_string = pick(2);
        chars given{}, inherited{};
        if (with_string) given = random_chars();
        if (inherit && pos > 1) {
          inherited = model[pos - 2];
          inherited[2] = 0;  // syntax-table is rear-nonsticky by default
        }
        // What the text inherits wins over the string's own values.
        chars c = inherited;
        // Zero means absent, so the string's value fills only the gaps. With {2, 0, 3} before the
        // insertion and {1, 1, 0} on the string, the inherited part is {2, 0, 0} and the result
        // {2, 1, 0}.
        for (int p = 0; p < NPROPS; p++)
          if (!c[p]) c[p] = given[p];
        Fgoto_char(fx(pos));
        std::string t(len, 'x');
        if (with_string) {
          lisp_object str = make_string(t.data(), len);
          // String positions count from 0, unlike buffer positions, so the whole string is 0..len.
          Fset_text_properties(fx(0), fx(len), plist_of(given), str);
          if (inherit) Finsert_and_inherit(1, &str); else Finsert(1, &str);
        } else if (inherit) {
          insert_and_inherit(t.data(), len);
        } else {
          insert(t.data(), len);
        }
        model.insert(model.begin() + (pos - 1), size_t(len), c);
        what = "insert at " + std::to_string(pos);
        break;
      }
      case 3:
        range(&s, &e);
        Fdelete_region(fx(s), fx(e));
        model.erase(model.begin() + (s - 1), model.begin() + (e - 1));
        what = "delete";
        break;
      case 4:
      case 5: {
        range(&s, &e);
        int p = pick(NPROPS), v = 1 + pick(3);
        Fput_text_property(fx(s), fx(e), props[p], fx(v), Qnil);
        for (int k = s; k < e; k++) model[k - 1][p] = v;
        what = "put";
        break;
      }
      case 6: {
        range(&s, &e);
        chars c = random_chars();
        Fadd_text_properties(fx(s), fx(e), plist_of(c), Qnil);
        // Adding overwrites only the properties that are given; a zero leaves the old value. Case
        // 7, by contrast, replaces the whole entry, sometimes with no properties at all.
        for (int k = s; k < e; k++)
          for (int p = 0; p < NPROPS; p++)
            if (c[p]) model[k - 1][p] = c[p];
        what = "add";
        break;
      }
      case 7: {
        range(&s, &e);
        chars c = pick(3) ? random_chars() : chars{};
        Fset_text_properties(fx(s), fx(e), plist_of(c), Qnil);
        for (int k = s; k < e; k++) model[k - 1] = c;
        what = "set";
        break;
      }
      case 8: {
        range(&s, &e);
        int p = pick(NPROPS);
        // The two removal calls take a plist, whose values do not matter, or a bare list of names.
        // Either must leave the same text.
        if (pick(2))
          Fremove_text_properties(fx(s), fx(e), list2(props[p], Qnil), Qnil);
        else
          Fremove_list_of_text_properties(fx(s), fx(e), list1(props[p]), Qnil);
        for (int k = s; k < e; k++) model[k - 1][p] = 0;
        what = "remove";
        break;
      }
      default: {  // a substring carries the range's properties
        range(&s, &e);
        lisp_object str = Fbuffer_substring(fx(s), fx(e));
        for (int k = s; k < e; k++)
          for (int p = 0; p < NPROPS; p++) {
            lisp_object v = Fget_text_property(fx(k - s), props[p], str);
            ASSERT_EQ(repr(v), model[k - 1][p] ? std::to_string(model[k - 1][p]) : "nil") << "substring " << step;
          }
        what = "substring";
      }
    }
    // From here on failures end the test, because each later step builds on text and model still
    // agreeing.
    ASSERT_EQ(fault(), nullptr) << "step " << step << " " << what;
    ASSERT_EQ(Z - BEG, intptr_t(model.size()));
    for (int k = 1; k <= int(model.size()); k++) {
      lisp_object plist = Ftext_properties_at(fx(k), Qnil);
      int count = 0;
      for (lisp_object t = plist; CONSP(t); t = XCDR(XCDR(t))) count++;
      int want = 0;
      for (int p = 0; p < NPROPS; p++) {
        if (model[k - 1][p]) want++;
        lisp_object v = Fget_text_property(fx(k), props[p], Qnil);
        ASSERT_EQ(repr(v), model[k - 1][p] ? std::to_string(model[k - 1][p]) : "nil")
            << "step " << step << " " << what << " char " << k << " prop " << p;
      }
      // Comparing values alone would miss a property kept with a nil value or listed twice, as
      // looking it up gives the expected answer anyway. The number of pairs shows both.
      ASSERT_EQ(count, want) << "step " << step << " " << what << " char " << k << ": " << repr(plist);
    }
    // Steps 49, 99 and so on up to 399 collect, and only then is balance demanded.
    if (step % 50 == 49) {
      Fgarbage_collect();
      ASSERT_EQ(fault(true), nullptr) << "after collection, step " << step;
    }
  }
}

// --- Representation and collection ----------------------------------------------------------------------

// The runs of the current buffer's tree as "length:plist" in text order.
void collect_run(interval *i, void *out) {
  auto *s = static_cast<std::string *>(out);
  if (!s->empty()) *s += ' ';
  *s += std::to_string(INTERVAL_LENGTH(i)) + ":" + repr(i->plist);
}
std::string runs() {
  std::string out;
  traverse_intervals(current_buffer->text->intervals, 1, collect_run, &out);
  return out;
}

// The current buffer, unibyte, holding BYTES, becomes multibyte text.
void make_multibyte_in_place() {
  BVAR(current_buffer, enable_multibyte_characters) = Qt;
  clear_charpos_cache(current_buffer);
  intptr_t chars = multibyte_chars_in_text(BEG_ADDR(), Z_BYTE - BEG_BYTE);
  // The gap is moved while Z is still the old position, since Z and Z_BYTE must name the same
  // place here. Only the character positions change below: five bytes holding three characters
  // take Z from 6 to 4 while Z_BYTE stays 6. The tree still has byte lengths until the caller runs
  // set_intervals_multibyte.
  if (GPT != Z) move_gap_both(Z, Z_BYTE);
  Z = ZV = GPT = BEG + chars;
  PT = Z;
}

TEST_F(BufferProps, MultibyteConversionMovesBoundariesToCharacters) {
  // Each row: the byte runs of "\303\251\303\251A" (two 2-byte characters
  // and an ASCII one) and the character runs after conversion.
  struct row {
    std::vector<std::pair<std::pair<int, int>, std::string>> byte_runs;
    const char *want;
  } rows[] = {
      {{{{1, 3}, "(p 1)"}, {{3, 6}, "(p 2)"}}, "1:(p 1) 2:(p 2)"},
      {{{{1, 2}, "(p 1)"}, {{2, 6}, "(p 2)"}}, "1:(p 1) 2:(p 2)"},       // boundary inside the first character
      {{{{1, 2}, "(p 1)"}, {{2, 3}, "(p 2)"}, {{3, 6}, "(p 3)"}}, "1:(p 1) 2:(p 3)"},  // a run left empty
      {{{{1, 4}, "(p 1)"}, {{4, 5}, "(p 2)"}, {{5, 6}, "(p 3)"}}, "2:(p 1) 1:(p 3)"},
  };
  for (auto &r : rows) {
    del_range(BEG, Z);
    // Unibyte first, so that each byte is one character and the row's ranges are byte positions.
    BVAR(current_buffer, enable_multibyte_characters) = Qnil;
    setup("\303\251\303\251A", r.byte_runs);
    make_multibyte_in_place();
    // A boundary inside a character moves to that character's end. In the last row the runs are
    // bytes 1..4, 4..5 and 5..6; the boundary at 4 splits the second character and moves to 5,
    // which leaves the middle run empty, and it disappears.
    set_intervals_multibyte(true);
    EXPECT_EQ(fault(), nullptr) << r.want;
    EXPECT_EQ(runs(), r.want);
  }
  // And back: character lengths become byte lengths.
  del_range(BEG, Z);
  setup("\303\251\303\251A", {{{1, 2}, "(p 1)"}, {{2, 4}, "(p 2)"}});
  set_intervals_multibyte(false);
  EXPECT_EQ(runs(), "2:(p 1) 3:(p 2)");
  // Only the tree was converted, so it now spans 5 while the text still has 3 characters. It is
  // dropped before the teardown works on the buffer.
  current_buffer->text->intervals = nullptr;
}

TEST_F(BufferProps, CollectionRebalancesBufferTrees) {
  std::string t(400, 'x');
  insert(t.data(), intptr_t(t.size()));
  // Each character gets a different value, so no two neighbours can share a run and the tree needs
  // 400 of them.
  for (int k = 1; k <= 400; k++) Fput_text_property(fx(k), fx(k + 1), intern_c("n"), fx(k), Qnil);
  Fdelete_region(fx(1), fx(380));  // deletion never rebalances
  ASSERT_NE(fault(true), nullptr) << "the fixture should leave the tree lopsided";
  Fgarbage_collect();
  EXPECT_EQ(fault(true), nullptr);
  // Deleting 1..380 takes 379 characters, so the former character 380 is now the first and must
  // still have its own value.
  EXPECT_EQ(repr(Fget_text_property(fx(1), intern_c("n"), Qnil)), "380");
}


// Random runs put at once give the nodes, plists and modification count that
// one put-text-property per run gives; a range with properties is declined untouched.
TEST_F(BufferProps, RunsPutAtOnceMatchOnePutPerRun) {
  std::mt19937 rng(7);
  lisp_object values[] = {intern_c("ja"), intern_c("ko"), intern_c("zh")};
  bool saved_inhibit = inhibit_modification_hooks;
  // The batch is declined while change hooks may run, so they are inhibited for all rounds and the
  // old setting is put back at the end.
  inhibit_modification_hooks = true;
  for (int round = 0; round < 40; round++) {
    lisp_object bufs[2];
    std::vector<text_run> runs;
    ptrdiff_t at = 1 + ptrdiff_t(rng() % 3) * 100;  // runs from the start, or after a plain stretch
    int n = 1 + int(rng() % 256);
    for (int r = 0; r < n; r++) {
      // Gaps of 0 to 2 and lengths of 1 to 4 give runs that are in order and never overlap but may
      // touch, even with equal values.
      ptrdiff_t start = at + ptrdiff_t(rng() % 3), end = start + 1 + ptrdiff_t(rng() % 4);
      runs.push_back({start, end, values[rng() % 3]});
      at = end;
    }
    // Even rounds start with no properties at all, odd ones with a face beyond the last run, and
    // every fourth also with a face ending where the first run starts. That last range is empty if
    // the first run starts at 1.
    bool tree = round % 2, props_before = round % 4 == 3;
    for (int k = 0; k < 2; k++) {
      bufs[k] = Fget_buffer_create(build_string(("textprop-runs-" + std::to_string(k)).c_str()), Qnil);
      Fset_buffer(bufs[k]);
      insert_string(std::string(at + 50, 'x').c_str());
      // Properties far after the runs, or just before their first start.
      if (tree) Fput_text_property(fx(at + 20), fx(at + 30), intern_c("face"), intern_c("bold"), Qnil);
      if (props_before) Fput_text_property(fx(1), fx(runs[0].start), intern_c("face"), intern_c("bold"), Qnil);
      // Turns undo off, which the batch requires; the second buffer gets the same setting so that
      // the two differ only in how the runs are put.
      BVAR(current_buffer, undo_list) = Qt;
    }
    Fset_buffer(bufs[0]);
    intmax_t tick0 = MODIFF;
    ASSERT_TRUE(put_text_property_runs(intern_c("charset"), runs.data(), int(runs.size()))) << round;
    // The count rises by one for each run, not once for the batch, to match what separate puts do.
    EXPECT_EQ(MODIFF - tick0, intmax_t(runs.size()));
    EXPECT_EQ(fault(), nullptr);
    Fset_buffer(bufs[1]);
    for (const text_run &r : runs) Fput_text_property(fx(r.start), fx(r.end), intern_c("charset"), r.value, Qnil);
    EXPECT_EQ(repr(Fobject_intervals(bufs[0])), repr(Fobject_intervals(bufs[1]))) << round;
    EXPECT_EQ(BUF_MODIFF(XBUFFER(bufs[0])), BUF_MODIFF(XBUFFER(bufs[1])));
    // Again over the same runs: the range now has properties.
    Fset_buffer(bufs[0]);
    lisp_object before = Fobject_intervals(bufs[0]);
    intmax_t tick = MODIFF;
    EXPECT_FALSE(put_text_property_runs(intern_c("charset"), runs.data(), int(runs.size())));
    EXPECT_EQ(repr(Fobject_intervals(bufs[0])), repr(before));
    EXPECT_EQ(MODIFF, tick);
    // The names are the same in every round, so the buffers must be killed for the next round to
    // start with empty ones.
    for (lisp_object b : bufs) Fkill_buffer(b);
    Fset_buffer(buf);
  }
  // Change hooks that may run, or undo being kept, decline the batch.
  insert_string("abcdef");
  text_run one = {2, 4, values[0]};
  inhibit_modification_hooks = false;
  EXPECT_FALSE(put_text_property_runs(intern_c("charset"), &one, 1));
  inhibit_modification_hooks = true;
  BVAR(current_buffer, undo_list) = Qnil;
  EXPECT_FALSE(put_text_property_runs(intern_c("charset"), &one, 1));
  // Both refusals must have left the text without any properties.
  EXPECT_EQ(repr(Fobject_intervals(buf)), "nil");
  inhibit_modification_hooks = saved_inhibit;
}

}  // namespace
