// Dialog boxes and pop-up menus of an X frame on a private server, driven
// from inside the menu's own event loop by Xt time-outs: the description
// kwlib was given (dialog names, button sides, menu trees), a choice made
// as the widget makes it, and Escape, C-g and the window manager's close.
#include "x_frame.h"

#include "frame_world.h"  // gtest before Xlib

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Label.h>
#include <X11/keysym.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "alloc.h"
#include "eval.h"
#include "frame.h"
#include "xdisp.h"
#include "key_input.h"
#include "kwlib.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "menu.h"
#include "xfns.h"
#include "xmenu.h"
#include "xterm-display.h"

namespace {

// What a time-out does once the menu or dialog is up: it is handed the
// newest kwlib description.
using menu_action = std::function<void(widget_info *)>;
struct timeout_job {
  menu_action action;
  Display *dpy;
  Window wake;  // a window of ours that a dummy message ends the wait on
  bool ran = false;
};

void run_job(XtPointer closure, XtIntervalId *) {
  auto *job = static_cast<timeout_job *>(closure);
  job->ran = true;
  job->action(all_widget_info);
  // The loop waits for an event after the time-out: give it one.
  XEvent ev;
  std::memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = job->wake;
  ev.xclient.message_type = XInternAtom(job->dpy, "_RERID_TEST_WAKE", False);
  ev.xclient.format = 32;
  XSendEvent(job->dpy, job->wake, False, NoEventMask, &ev);
  XFlush(job->dpy);
}

lisp_object outcome_value(void *arg) { return list2(intern("value"), *static_cast<lisp_object *>(arg)); }
lisp_object outcome_exit(enum nonlocal_exit, lisp_object err) { return list2(intern("signalled"), err); }

class XMenus : public XTerminalTest {
 protected:
  void SetUp() override {
    XTerminalTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A shown dialog or menu starts the toolkit-timeout alarm; without the
    // timers' handler its signal would end the process.
    ensure_atimer();
    frame_obj = make_test_x_frame(dpyinfo, true);
    f = XFRAME(frame_obj);
  }
  void TearDown() override {
    if (f) free_test_x_frame(frame_obj);
    XTerminalTest::TearDown();
  }

  // The printed outcome of BODY run with ACTION scheduled in the menu loop:
  // (value V) or (signalled ERROR).
  std::string with_action(const menu_action &action, lisp_object (*body)(void *), void *arg) {
    timeout_job job{action, dpyinfo->display, FRAME_X_OUTPUT(f)->window_desc};
    XtIntervalId timer = XtAppAddTimeOut(XtDisplayToApplicationContext(dpyinfo->display), 0, run_job, &job);
    lisp_object result = internal_catch_all(body, arg, outcome_exit);
    job_ran = job.ran;
    if (!job.ran) XtRemoveTimeOut(timer);  // nothing was shown: the job must not outlive it
    return repr(result);
  }

  std::string dialog(const char *contents, bool header, const menu_action &action) {
    struct call {
      frame *f;
      lisp_object header, contents;
    } c{f, header ? Qt : Qnil, read_form(contents)};
    return with_action(
        action,
        [](void *arg) {
          auto *c = static_cast<call *>(arg);
          lisp_object v = xw_popup_dialog(c->f, c->header, c->contents);
          return outcome_value(&v);
        },
        &c);
  }

  static lisp_object read_form(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }

  lisp_object frame_obj = Qnil;
  frame *f = nullptr;
  bool job_ran = false;
};

Widget dialog_widget(widget_info *info) { return info && info->instances ? info->instances->widget : nullptr; }

// The labels of the dialog's buttons, each with L or R for its side.
std::string button_sides(Widget dialog) {
  std::string sides;
  for (int i = 1; i <= 10; i++) {
    std::string name = "button" + std::to_string(i);
    Widget b = XtNameToWidget(dialog, name.c_str());
    if (!b) break;
    String label = nullptr;
    XtEdgeType left = XawChainLeft;
    XtVaGetValues(b, XtNlabel, &label, XtNleft, &left, nullptr);
    sides += std::string(label ? label : "?") + (left == XawChainRight ? "R " : "L ");
  }
  return sides;
}

void press(Widget dialog, const char *button) { XtCallCallbacks(XtNameToWidget(dialog, button), XtNcallback, nullptr); }

TEST_F(XMenus, DialogNamesAndButtonSides) {
  struct dialog_case {
    const char *contents;
    bool header;
    const char *name, *sides, *pressed, *outcome;
  } cases[] = {
      {R"(("Pick" ("a" . 1) ("b" . 2) ("c" . 3) ("d" . 4) ("e" . 5)))", false, "Q5BR2", "aL bL cL dR eR ", "button4",
       "(value 4)"},
      {R"(("Pick" ("a" . 1) nil ("b" . 2) ("c" . 3)))", true, "I3BR2", "aL bR cR ", "button1", "(value 1)"},
      {R"(("Nothing to choose"))", false, "Q1BR0", "OkL ", "button1", "(value t)"},
      {R"(("Nine" ("1" . 1) ("2" . 2) ("3" . 3) ("4" . 4) ("5" . 5) ("6" . 6) ("7" . 7) ("8" . 8) ("9" . 9)))",
       false, "Q9BR4", "1L 2L 3L 4L 5L 6R 7R 8R 9R ", "button9", "(value 9)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.contents);
    std::string name, sides, message;
    std::string outcome = dialog(c.contents, c.header, [&](widget_info *info) {
      ASSERT_NE(info, nullptr);
      name = info->type;
      Widget d = dialog_widget(info);
      ASSERT_NE(d, nullptr);
      sides = button_sides(d);
      EXPECT_EQ(value_or_error("(menu-or-popup-active-p)"), "t");
      press(d, c.pressed);
    });
    EXPECT_TRUE(job_ran);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(sides, c.sides);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(popup_activated(), 0);
  }
}

TEST_F(XMenus, DialogMessageIsThePaneName) {
  std::string label;
  std::string outcome = dialog(R"(("Save the file?" ("Yes" . yes) ("No" . no)))", false, [&](widget_info *info) {
    Widget d = dialog_widget(info);
    String text = nullptr;
    XtVaGetValues(d, XtNlabel, &text, nullptr);
    label = text ? text : "";
    press(d, "button2");
  });
  EXPECT_EQ(label, "Save the file?");
  EXPECT_EQ(outcome, "(value no)");
}

TEST_F(XMenus, DialogsRefuseWhatTheyCannotShow) {
  // Refused before anything is shown: the time-out never runs.
  int before = 0;
  for (widget_info *i = all_widget_info; i; i = i->next) before++;
  EXPECT_EQ(dialog(R"(("Ten" ("1" . 1) ("2" . 2) ("3" . 3) ("4" . 4) ("5" . 5) ("6" . 6) ("7" . 7) ("8" . 8)
                     ("9" . 9) ("10" . 10)))",
                   false, [](widget_info *) {}),
            "(signalled (error \"Too many dialog items\"))");
  EXPECT_EQ(dialog(R"((title ("a" . 1)))", false, [](widget_info *) {}),
            "(signalled (wrong-type-argument stringp title))");
  int after = 0;
  for (widget_info *i = all_widget_info; i; i = i->next) after++;
  EXPECT_EQ(after, before);
  EXPECT_EQ(popup_activated(), 0);
  EXPECT_FALSE(menu_items_inuse);
}

// A key press on the dialog's window, as the server would deliver it.
void send_key(Display *dpy, Window w, KeySym sym, unsigned state) {
  XEvent ev;
  std::memset(&ev, 0, sizeof ev);
  ev.xkey.type = KeyPress;
  ev.xkey.display = dpy;
  ev.xkey.window = w;
  ev.xkey.root = DefaultRootWindow(dpy);
  ev.xkey.keycode = XKeysymToKeycode(dpy, sym);
  ev.xkey.state = state;
  ev.xkey.same_screen = True;
  XSendEvent(dpy, w, True, KeyPressMask, &ev);
}

TEST_F(XMenus, DialogClosedWithoutAChoiceQuits) {
  struct closing {
    const char *how;
    std::function<void(Display *, Widget)> close;
  } ways[] = {
      {"Escape", [](Display *dpy, Widget d) { send_key(dpy, XtWindow(d), XK_Escape, 0); }},
      {"C-g", [](Display *dpy, Widget d) { send_key(dpy, XtWindow(d), XK_g, ControlMask); }},
      {"the window manager's close",
       [](Display *dpy, Widget d) {
         // Another client, as a window manager is, asks the shell to close
         // once the server has made it.
         XSync(dpy, False);
         Display *peer = XOpenDisplay(nullptr);
         ASSERT_NE(peer, nullptr);
         XEvent ev;
         std::memset(&ev, 0, sizeof ev);
         ev.xclient.type = ClientMessage;
         ev.xclient.window = XtWindow(XtParent(d));
         ev.xclient.message_type = XInternAtom(peer, "WM_PROTOCOLS", False);
         ev.xclient.format = 32;
         ev.xclient.data.l[0] = long(XInternAtom(peer, "WM_DELETE_WINDOW", False));
         ev.xclient.data.l[1] = CurrentTime;
         XSendEvent(peer, ev.xclient.window, False, NoEventMask, &ev);
         XCloseDisplay(peer);
       }},
  };
  for (const auto &way : ways) {
    SCOPED_TRACE(way.how);
    kw_id id = 0;
    std::string outcome = dialog(R"(("Really?" ("Yes" . yes) ("No" . no)))", false, [&](widget_info *info) {
      id = info->id;
      way.close(dpyinfo->display, dialog_widget(info));
    });
    EXPECT_EQ(outcome, "(signalled (quit))");
    EXPECT_EQ(kw_get_widget_info(id), nullptr);  // taken down
    EXPECT_EQ(popup_activated(), 0);
  }
}

// --- Pop-up menus ---------------------------------------------------------------------

// kwlib's copy of a menu tree: names, children in parentheses, "!" after a
// disabled value.
std::string tree(const widget_value *wv) {
  std::string out;
  for (; wv; wv = wv->next) {
    if (!out.empty()) out += ' ';
    out += wv->name ? wv->name : "?";
    if (!wv->enabled) out += '!';
    if (wv->contents && wv->contents != kw_contents_marker) out += "(" + tree(wv->contents) + ")";
  }
  return out;
}

// The value at PATH (names from the top) of kwlib's copy, or null.
widget_value *find_value(widget_value *wv, std::vector<std::string> path) {
  for (size_t i = 0; i < path.size(); i++) {
    while (wv && (!wv->name || path[i] != wv->name)) wv = wv->next;
    if (!wv) return nullptr;
    if (i + 1 < path.size()) wv = wv->contents;
  }
  return wv;
}

// The menu widget inside the pop-up shell of INFO.
Widget menu_widget(widget_info *info) {
  Widget shell = info && info->instances ? info->instances->widget : nullptr;
  auto *composite = reinterpret_cast<CompositeWidget>(shell);
  return shell && composite->composite.num_children ? composite->composite.children[0] : nullptr;
}

// What the widget reports when the user picks VAL (null: dismissed).
void pick(widget_info *info, widget_value *val) { XtCallCallbacks(menu_widget(info), "select", val); }

class XPopupMenus : public XMenus {
 protected:
  void SetUp() override {
    XMenus::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Menus walk keymaps through `keymap-canonicalize'.
    load_shipped_lisp({"macroexp", "base", "keymaps"});
    value_or_error(R"((progn
      (defvar xmenu--keys (make-sparse-keymap "Keys"))
      (let ((sub (make-sparse-keymap "Sub")) (deeper (make-sparse-keymap)))
        (define-key deeper [out] '("Out" . ignore))
        (define-key sub "a" (cons "Ay" deeper))
        (define-key xmenu--keys [in] '(menu-item "In" ignore))
        (define-key xmenu--keys [sub] (cons "Sub" sub)))))");
  }
  // A click at (10, 10) of the frame, as an event.
  lisp_object click() {
    return list2(intern("mouse-1"), list4(frame_obj, Qnil, Fcons(make_fixnum(10), make_fixnum(10)), make_fixnum(0)));
  }
  // The outcome of `x-popup-menu' at POSITION (frame pixels, or a click
  // there when CLICK) on the menu written in MENU, ACTION run when it is up.
  std::string popup(const char *menu, bool click, const menu_action &action) {
    lisp_object where = list2(make_fixnum(10), make_fixnum(10));
    lisp_object position = click ? this->click() : list2(where, frame_obj);
    struct call {
      lisp_object position, menu;
    } c{position, Feval(read_form(menu), Qt)};
    return with_action(
        action,
        [](void *arg) {
          auto *c = static_cast<call *>(arg);
          lisp_object v = Fx_popup_menu(c->position, c->menu);
          return outcome_value(&v);
        },
        &c);
  }
};

TEST_F(XPopupMenus, TreesOfPanesTitlesAndKeymaps) {
  struct menu_case {
    const char *menu, *tree;
    std::vector<std::string> chosen;
    const char *outcome;
  } cases[] = {
      // One pane: its items straight under the root, below the title and two
      // disabled separators.
      {R"('("Title" ("Only" ("a" . 1) ("b" . 2))))", "Title --! --! a b", {"b"}, "(value 2)"},
      // Named panes become submenus.
      {R"('("Title" ("P1" ("a" . 1) ("b" . 2)) ("P2" ("c" . 3))))", "Title --! --! P1(a b) P2(c)", {"P2", "c"},
       "(value 3)"},
      // A keymap's items in its own order; a choice is the list of events
      // that leads to it.
      {"xmenu--keys", "Keys --! --! Sub(Ay(Out)) In", {"Sub", "Ay", "Out"}, "(value (sub 97 out))"},
        };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.menu);
    std::string shown;
    std::string outcome = popup(c.menu, false, [&](widget_info *info) {
      ASSERT_NE(info, nullptr);
      EXPECT_STREQ(info->type, "popup");
      shown = tree(info->val ? info->val->contents : nullptr);
      widget_value *val = find_value(info->val->contents, c.chosen);
      ASSERT_NE(val, nullptr);
      pick(info, val);
    });
    EXPECT_TRUE(job_ran);
    EXPECT_EQ(shown, c.tree);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(popup_activated(), 0);
  }
}

TEST_F(XPopupMenus, DismissedQuitsUnlessAClickAskedForIt) {
  const char *menu = R"('("Title" ("Only" ("a" . 1))))";
  for (bool click : {false, true}) {
    SCOPED_TRACE(click ? "click" : "keyboard");
    kw_id id = 0;
    std::string outcome = popup(menu, click, [&](widget_info *info) {
      id = info->id;
      pick(info, nullptr);
    });
    EXPECT_EQ(outcome, click ? "(value nil)" : "(signalled (quit))");
    EXPECT_EQ(kw_get_widget_info(id), nullptr);
    EXPECT_EQ(popup_activated(), 0);
  }
  // Escape typed at the menu abandons it as well.
  std::string outcome = popup(menu, false, [&](widget_info *info) {
    send_key(dpyinfo->display, XtWindow(menu_widget(info)), XK_Escape, 0);
  });
  EXPECT_EQ(outcome, "(signalled (quit))");
}

// Menu prompting: a keymap read through a pop-up after a click.
TEST_F(XPopupMenus, PromptingByAPopupQueuesTheRestOfTheChoice) {
  struct call {
    lisp_object map, event, result = Qnil;
    bool used = false;
  } c{Fsymbol_value(intern("xmenu--keys")), click()};
  auto prompt = [&](const menu_action &action) {
    c.used = false;
    return with_action(
        action,
        [](void *arg) {
          auto *c = static_cast<call *>(arg);
          c->result = read_char_x_menu_prompt(c->map, c->event, &c->used);
          return outcome_value(&c->result);
        },
        &c);
  };
  value_or_error("(setq unread-command-events '(later))");
  auto before = num_input_events;
  // Three events: the first is the result, the others are read next, marked
  // as chosen from a menu, before what was already waiting.
  EXPECT_EQ(prompt([](widget_info *info) { pick(info, find_value(info->val->contents, {"Sub", "Ay", "Out"})); }),
            "(value sub)");
  EXPECT_TRUE(c.used);
  EXPECT_EQ(value_or_error("unread-command-events"), "((97 . disabled) (out . disabled) later)");
  EXPECT_EQ(value_or_error("last-input-event"), "out");
  EXPECT_EQ(num_input_events, before + 3);
  // Cancelled: t.
  EXPECT_EQ(prompt([](widget_info *info) { pick(info, nullptr); }), "(value t)");
  EXPECT_TRUE(c.used);
  value_or_error("(setq unread-command-events nil)");
  // No menu: without menu prompting, after a key, or after a bar's event.
  struct {
    const char *what;
    lisp_object event;
    bool prompting;
  } none[] = {{"menu-prompting nil", click(), false},
              {"a key", make_fixnum('a'), true},
              {"a menu-bar event", list2(intern("menu-bar"), list4(frame_obj, intern("menu-bar"), Fcons(make_fixnum(10), make_fixnum(10)), make_fixnum(0))), true}};
  for (auto &n : none) {
    SCOPED_TRACE(n.what);
    menu_prompting = n.prompting;
    c.event = n.event;
    EXPECT_EQ(prompt([](widget_info *) {}), "(value nil)");
    EXPECT_FALSE(job_ran);
    EXPECT_FALSE(c.used);
  }
  menu_prompting = true;
}

TEST_F(XPopupMenus, AnEmptyMenuIsAnError) {
  EXPECT_EQ(popup(R"((make-sparse-keymap "Nothing bound"))", false, [](widget_info *) {}),
            "(signalled (error \"Empty menu\"))");
  EXPECT_FALSE(job_ran);
}

// --- The menu bar ----------------------------------------------------------------------

// A frame whose shell holds kwlib's pane with a plain widget standing for
// the frame widget, so that a menu bar can be placed above it.
class XMenuBar : public XMenus {
 protected:
  void SetUp() override {
    XMenus::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Resizing for the bar asks Lisp for the windows' smallest size, which
    // the bare Lisp world of these tests has not loaded.
    if (value_or_error("(fboundp 'frame-windows-min-size)") == "nil") {
      value_or_error("(defalias 'frame-windows-min-size #'(lambda (&rest _) 1))");
      defined_min_size = true;
    }
    x_frame_output *out = FRAME_X_OUTPUT(f);
    out->pane_widget = kw_create_widget("main", "pane", widget_id_tick++, nullptr, out->shell_widget, false, nullptr,
                                        nullptr, nullptr, nullptr);
    out->frame_widget = XtVaCreateManagedWidget("text", labelWidgetClass, out->pane_widget, XtNmappedWhenManaged,
                                                False, nullptr);
    XtManageChild(out->pane_widget);
    f->external_menu_bar = true;
  }
  void TearDown() override {
    if (f) {
      free_frame_menubar(f);
      if (defined_min_size) value_or_error("(fmakunbound 'frame-windows-min-size)");
    }
    XMenus::TearDown();
  }
  bool defined_min_size = false;
};

TEST_F(XMenuBar, ShownAboveTheFrameWidgetAndRemoved) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  set_frame_menubar(f, true);
  ASSERT_NE(out->menu_bar_widget, nullptr);
  Position bar_y = -1, frame_y = -1;
  XtVaGetValues(out->menu_bar_widget, XtNy, &bar_y, nullptr);
  XtVaGetValues(out->frame_widget, XtNy, &frame_y, nullptr);
  EXPECT_EQ(bar_y, 0);
  EXPECT_GE(frame_y, out->menu_bar_height - 1);
  int id = out->menu_bar_id;
  free_frame_menubar(f);
  EXPECT_EQ(out->menu_bar_widget, nullptr);
  EXPECT_EQ(out->menu_bar_height, 0);
  EXPECT_EQ(kw_get_widget_info(kw_id(id)), nullptr);
}

// Redisplay's updates of a bar whose contents stay the same. kwlib's copy
// of the tree is marked (an item disabled there only) to see whether an
// update reached kwlib: merging the new tree puts the mark right again.
TEST_F(XMenuBar, UnchangedContentsReachNeitherKwlibNorTheServer) {
  // Menu-bar titles are encoded in UTF-8.
  Vcharset_map_path = list1(build_string(RERID_BUILD_DIR "/etc/charsets"));
  load_shipped_lisp({"macroexp", "base", "charsets", "codings", "keymaps"});
  value_or_error(R"((progn
    (define-key global-map [menu-bar xfile] (cons "File" (make-sparse-keymap "File")))
    (define-key global-map [menu-bar xfile open] '(menu-item "Open" ignore))
    (define-key global-map [menu-bar xfile save] '(menu-item "Save" ignore :enable t :key-sequence nil))
    (define-key global-map [menu-bar xedit] (cons "Edit" (make-sparse-keymap "Edit")))
    (define-key global-map [menu-bar xedit undo] '(menu-item "Undo" ignore))))");
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Display *dpy = dpyinfo->display;
  set_frame_menubar(f, true);
  ASSERT_NE(out->menu_bar_widget, nullptr);
  widget_info *info = kw_get_widget_info(kw_id(out->menu_bar_id));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(tree(info->val), "menubar(Edit(Undo) File(Save Open))");
  XSync(dpy, False);
  auto mark = [&](std::vector<std::string> path) {
    widget_value *v = find_value(info->val->contents, path);
    EXPECT_NE(v, nullptr);
    if (v) v->enabled = false;
  };
  auto requests = [&] { return NextRequest(dpy); };

  // Deep, nothing changed: neither kwlib nor the server hears of it.
  mark({"File", "Open"});
  unsigned long before = requests();
  set_frame_menubar(f, true);
  EXPECT_EQ(requests(), before);
  EXPECT_EQ(tree(info->val), "menubar(Edit(Undo) File(Save Open!))");
  // A changed binding reaches kwlib, and the whole tree is merged again.
  value_or_error("(define-key global-map [menu-bar xedit redo] '(menu-item \"Redo\" ignore))");
  set_frame_menubar(f, true);
  EXPECT_EQ(tree(info->val), "menubar(Edit(Redo Undo) File(Save Open))");

  // Shallow: the first one goes deep, and nothing changed.
  mark({"File"});
  set_frame_menubar(f, false);
  ASSERT_NE(out->pending_menu_event, nullptr);
  EXPECT_EQ(tree(info->val), "menubar(Edit(Redo Undo) File!(Save Open))");
  find_value(info->val->contents, {"File"})->enabled = true;
  // A true shallow update runs no Lisp and hands kwlib the titles alone,
  // which it finds unchanged: no request reaches the server, and the
  // submenus stay as they were.
  value_or_error("(setq xmenu--hook-ran nil menu-bar-update-hook (list (lambda () (setq xmenu--hook-ran t))))");
  XSync(dpy, False);
  before = requests();
  set_frame_menubar(f, false);
  EXPECT_EQ(requests(), before);
  EXPECT_EQ(value_or_error("xmenu--hook-ran"), "nil");
  EXPECT_EQ(tree(info->val), "menubar(Edit(Redo Undo) File(Save Open))");
  EXPECT_EQ(f->menu_bar_items_used, 0);
  // It does reach kwlib, though.
  mark({"File"});
  set_frame_menubar(f, false);
  EXPECT_EQ(tree(info->val), "menubar(Edit(Redo Undo) File(Save Open))");
  // And the next deep update reaches kwlib, though nothing changed.
  mark({"File", "Open"});
  set_frame_menubar(f, true);
  EXPECT_EQ(value_or_error("xmenu--hook-ran"), "t");
  EXPECT_EQ(tree(info->val), "menubar(Edit(Redo Undo) File(Save Open))");
  value_or_error("(setq menu-bar-update-hook nil)");
  value_or_error("(progn (define-key global-map [menu-bar xfile] nil) (define-key global-map [menu-bar xedit] nil))");
}

// --- Menu prompting in the editor ------------------------------------------------------

// The whole program, not in batch mode (which never offers the pop-up): a
// click on a key bound to a prompting keymap pops the keymap up as a menu;
// the peer chooses an item two submenus down, whose three events complete
// the key sequence.
TEST(XMenuPrompting, AChoiceFromThePopupCompletesTheKeySequence) {
  if (gc_stress) GTEST_SKIP() << "whole-program X runs take minutes under collection stress; the in-process X tests cover this code there";
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
  char tmpl[] = "/tmp/xmenu-prompt.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl, out = dir + "/out", script = dir + "/prompt.ol";
  std::string peer = std::string(RERID_SOURCE_DIR) + "/test/x11/xmenu-peer";
  std::ofstream(script) << "(defvar xm-out \"" << out << "\")\n(defvar xm-peer \"" << peer << "\")\n" << R"lisp(
(defun xm-say (text) (write-region text nil xm-out t 'silent))
(run-at-time 30 nil (lambda () (xm-say (format "gave up %S\n" (recent-keys))) (kill-rerid 3)))
(defvar xm-keys (make-sparse-keymap "Keys"))
(let ((sub (make-sparse-keymap "Sub")) (deeper (make-sparse-keymap)))
  (define-key deeper [out] '(menu-item "Out" xm-done))
  (define-key sub "a" (cons "Ay" deeper))
  (define-key xm-keys [in] '(menu-item "In" ignore))
  (define-key xm-keys [sub] (cons "Sub" sub)))
;; No menu bar: its window would count as a menu for the peer.
(modify-frame-parameters nil '((menu-bar-lines . 0)))
(define-key global-map [mouse-3] xm-keys)
(defun xm-done ()
  (interactive)
  (let ((keys (this-command-keys-vector)))
    (xm-say (format "%S %S %S\n" (car (aref keys 0)) (cdr (append keys nil)) last-input-event)))
  (kill-rerid 0))
(run-at-time 0 nil
  (lambda ()
    (let ((n 0))
      (while (and (< n 400) (not (eq (frame-visible-p (selected-frame)) t)))
        (sleep-for 0.05)
        (setq n (1+ n))))
    (make-process :name "peer" :buffer nil :connection-type 'pipe :sentinel #'ignore
                  :command (list "/bin/sh" "-c" (concat "/usr/bin/python3 " xm-peer " menu Down Right Right Return >" xm-out ".peer 2>&1")))
    (call-process "xdotool" nil nil nil "mousemove" "--window" (frame-parameter nil 'outer-window-id)
                  "60" "60" "click" "3")))
)lisp";
  run_result r = run_rerid("-Q -l " + script, true);
  auto contents = [](const std::string &file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  EXPECT_EQ(r.status, 0) << r.out;
  // The command's keys: the click, then the three events of the choice.
  EXPECT_EQ(contents(out), "mouse-3 (sub 97 out) out\n") << r.out << "peer: " << contents(out + ".peer");
  run_command("rm -rf " + dir);
}

}  // namespace
