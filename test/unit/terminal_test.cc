// Terminal objects: the chain and its order, what terminal-live-p answers
// for each kind, deleting with each FORCE, the dispatchers that reach a
// frame's terminal hooks, and the bell.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alloc.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "terminal.h"

namespace {

std::vector<std::string> hook_log;

// A live terminal of TYPE on the initial keyboard, as the deletion code expects.
terminal *make_terminal(output_method_type type, const char *name) {
  terminal *t = create_terminal(type, nullptr);
  t->name = strdup(name);
  t->kboard_ = initial_kboard;
  initial_kboard->terminal_count++;
  return t;
}

lisp_object eval_text(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

class TerminalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override { hook_log.clear(); }
};

TEST_F(TerminalTest, ListIsOldestFirstAndLiveness) {
  struct {
    output_method_type type;
    const char *live;
  } kinds[] = {{terminal_termcap, "t"}, {terminal_x_window, "x"}, {terminal_msdos, "pc"}, {terminal_w32, "w32"},
               {terminal_ns, "ns"},     {terminal_pgtk, "pgtk"},  {terminal_haiku, "haiku"}, {terminal_android, "android"}};
  lisp_object before = Fterminal_list();
  std::vector<terminal *> made;
  for (auto &k : kinds) made.push_back(make_terminal(k.type, "kind"));
  lisp_object all = Fterminal_list();
  EXPECT_EQ(repr(Flength(all)), std::to_string(XFIXNUM(Flength(before)) + int(made.size())));
  EXPECT_TRUE(EQ(Fcar(all), make_lisp_terminal(initial_terminal)));
  // The newest comes last.
  lisp_object tail = Fnthcdr(Flength(before), all);
  for (size_t i = 0; i < made.size(); i++, tail = XCDR(tail)) {
    EXPECT_TRUE(EQ(XCAR(tail), make_lisp_terminal(made[i])));
    EXPECT_EQ(repr(Fterminal_live_p(make_lisp_terminal(made[i]))), kinds[i].live);
  }
  EXPECT_EQ(repr(Fterminal_live_p(Qnil)), "t");  // the selected frame is on the initial terminal
  for (terminal *t : made) {
    lisp_object obj = make_lisp_terminal(t);
    delete_terminal(t);
    EXPECT_EQ(repr(Fterminal_live_p(obj)), "nil");
    EXPECT_TRUE(signals_matching([&] { Fterminal_name(obj); }, "wrong-type-argument terminal-live-p"));
  }
  EXPECT_EQ(repr(Fequal(Fterminal_list(), before)), "t");
}

TEST_F(TerminalTest, DeleteWithEachForce) {
  Fset(intern("terminal-test-deleted"), Qnil);
  Fset(intern("delete-terminal-functions"),
       list1(eval_text("#'(lambda (tm) (setq terminal-test-deleted (cons tm terminal-test-deleted)))")));
  auto deleted = [] { return Fsymbol_value(intern("terminal-test-deleted")); };

  // With the initial terminal passing for a suspended tty, no display is active
  // but the one deleted: that needs FORCE.
  terminal *a = make_terminal(terminal_termcap, "a");
  lisp_object ta = make_lisp_terminal(a);
  initial_terminal->type = terminal_termcap;
  EXPECT_TRUE(signals_matching([&] { Fdelete_terminal(ta, Qnil); }, "Attempt to delete the sole active display terminal"));
  initial_terminal->type = terminal_initial;
  EXPECT_NE(a->name, nullptr);
  EXPECT_EQ(repr(deleted()), "nil");
  // The initial terminal is a display that stays: without FORCE is enough.
  EXPECT_EQ(repr(Fdelete_terminal(ta, Qnil)), "nil");
  EXPECT_EQ(a->name, nullptr);
  EXPECT_TRUE(EQ(Fcar(deleted()), ta));
  EXPECT_EQ(repr(Fdelete_terminal(ta, Qt)), "nil");  // a second time: nothing
  EXPECT_EQ(repr(Flength(deleted())), "1");

  // noolisp queues the hook instead of running it.
  terminal *b = make_terminal(terminal_termcap, "b");
  lisp_object tb = make_lisp_terminal(b), pending = pending_funcalls;
  Fdelete_terminal(tb, Qnoolisp);
  EXPECT_EQ(b->name, nullptr);
  EXPECT_EQ(repr(Flength(deleted())), "1");
  ASSERT_TRUE(CONSP(pending_funcalls));
  EXPECT_EQ(repr(Fequal(XCAR(pending_funcalls), list3(Qrun_hook_with_args, Qdelete_terminal_functions, tb))), "t");
  EXPECT_TRUE(EQ(XCDR(pending_funcalls), pending));
  pending_funcalls = pending;

  // Any other FORCE runs the hook at once; the terminal's own delete hook does the deleting.
  terminal *c = make_terminal(terminal_x_window, "c");
  c->delete_terminal_hook = [](terminal *t) {
    hook_log.push_back("delete hook");
    delete_terminal(t);
  };
  Fdelete_terminal(make_lisp_terminal(c), Qt);
  EXPECT_EQ(c->name, nullptr);
  EXPECT_EQ(hook_log, std::vector<std::string>{"delete hook"});
  EXPECT_TRUE(EQ(Fcar(deleted()), make_lisp_terminal(c)));
  Fset(intern("delete-terminal-functions"), Qnil);
}

// Hooks that record their call.
void log_frame(frame *) { hook_log.push_back("frame"); }
void log_int(frame *, int n) { hook_log.push_back("int " + std::to_string(n)); }
void log_two(frame *, int a, int b) { hook_log.push_back("two " + std::to_string(a) + " " + std::to_string(b)); }
void log_glyphs(frame *, glyph *g, int n) {
  hook_log.push_back(std::string("glyphs ") + (g ? "some " : "none ") + std::to_string(n));
}

TEST_F(TerminalTest, DispatchersReachTheFramesTerminalHooks) {
  terminal *t = make_terminal(terminal_termcap, "hooks");
  frame *f = XFRAME(live_frame(true, t));
  // Without hooks nothing happens.
  update_begin(f), update_end(f), set_terminal_window(f, 3), cursor_to(f, 1, 2), raw_cursor_to(f, 1, 2);
  clear_to_end(f), clear_frame(f), clear_end_of_line(f, 4), write_glyphs(f, nullptr, 1);
  insert_glyphs(f, nullptr, 1), delete_glyphs(f, 1), ins_del_lines(f, 1, -1);
  EXPECT_TRUE(hook_log.empty());

  auto h = [](auto fn) { return reinterpret_cast<terminal_hook>(fn); };
  t->update_begin_hook = t->update_end_hook = t->clear_to_end_hook = t->clear_frame_hook = h(log_frame);
  t->set_terminal_window_hook = t->clear_end_of_line_hook = t->delete_glyphs_hook = h(log_int);
  t->cursor_to_hook = t->raw_cursor_to_hook = t->ins_del_lines_hook = h(log_two);
  t->write_glyphs_hook = t->insert_glyphs_hook = h(log_glyphs);
  glyph *some = reinterpret_cast<glyph *>(&hook_log);  // only its being non-null is seen
  update_begin(f), update_end(f), set_terminal_window(f, 3), cursor_to(f, 1, 2), raw_cursor_to(f, 5, 6);
  clear_to_end(f), clear_frame(f), clear_end_of_line(f, 4), write_glyphs(f, some, 7);
  insert_glyphs(f, nullptr, 0);  // nothing to insert: no call
  insert_glyphs(f, nullptr, 2), delete_glyphs(f, 8), ins_del_lines(f, 9, -3);
  EXPECT_EQ(hook_log, (std::vector<std::string>{"frame", "frame", "int 3", "two 1 2", "two 5 6", "frame", "frame",
                                                "int 4", "glyphs some 7", "glyphs none 2", "int 8", "two 9 -3"}));
  delete_terminal(t);
}

TEST_F(TerminalTest, BellFunctionOrTheTerminalsBell) {
  terminal *t = make_terminal(terminal_termcap, "bell");
  t->ring_bell_hook = reinterpret_cast<terminal_hook>(log_frame);
  frame *f = XFRAME(live_frame(true, t));
  ring_bell(f);
  EXPECT_EQ(hook_log, std::vector<std::string>{"frame"});

  Fset(intern("terminal-test-rung"), make_fixnum(0));
  lisp_object fn = eval_text("#'(lambda () (setq terminal-test-rung (1+ terminal-test-rung)))");
  Fset(intern("ring-bell-function"), fn);
  ring_bell(f);
  EXPECT_EQ(repr(Fsymbol_value(intern("terminal-test-rung"))), "1");
  EXPECT_TRUE(EQ(Fsymbol_value(intern("ring-bell-function")), fn));
  EXPECT_EQ(hook_log.size(), 1u);  // the function stands in for the terminal's bell

  Fset(intern("ring-bell-function"), eval_text("#'(lambda () (signal 'error '(\"bell\")))"));
  EXPECT_TRUE(signals_matching([&] { ring_bell(f); }, "bell"));
  EXPECT_EQ(repr(Fsymbol_value(intern("ring-bell-function"))), "nil");
  delete_terminal(t);
}

TEST_F(TerminalTest, GlyphCodesAndNamedTerminals) {
  terminal *t = make_terminal(terminal_termcap, "/dev/not-a-tty-record");
  EXPECT_EQ(repr(terminal_glyph_code(t, 'a')), "nil");
  // Found by its tty's device name, not its own: this one has no tty.
  EXPECT_EQ(get_named_terminal("/dev/not-a-tty-record"), nullptr);
  delete_terminal(t);
}

}  // namespace
