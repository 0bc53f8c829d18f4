// X resources as frame parameters, on the private servers of
// test/x11/with-xvfb: resources loaded into the server with xrdb and read
// back through `x-get-resource' and the creation lookups, with the naming
// rules, both keys, every conversion and the order of the lookup chain.
// Each case loads its resources and opens a display of its own, which reads
// them as it opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "alloc.h"
#include "data.h"
#include "eval.h"
#include "forms.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "terminal.h"
#include "xdisp.h"
#include "xterm-display.h"

namespace {

// The cases run resource text through the whole path into Lisp: open_with writes it to a scratch
// file, loads it with xrdb and opens a new display, after which lookups are compared by their
// printed form. Lookups go through get, which names no display, or through gui_display_get_arg and
// the frame functions, which work on a given display or frame. Because the server and several
// global variables are shared between cases, open_with has to come before a case's lookups, and
// TearDown clears the server and restores the globals.
const char *display_name() { return std::getenv("DISPLAY"); }

// The readable form keeps the quotes of strings, so the string "nil" and the symbol nil cannot be
// confused in an expectation.
std::string printed(lisp_object x) { return SSDATA(Fprin1_to_string(x, Qnil, Qnil)); }

// A body that signals nothing gives "none", so a missing error shows up as a plain text mismatch.
std::string signalled(const std::function<void()> &body) {
  lisp_object err = error_from(body);
  return NILP(err) ? "none" : printed(err);
}

// Reading returns a cons of the object and the end position, and the car drops the position. The
// object is built anew at each call, so a lookup may modify it without touching another list.
lisp_object read_text(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }

class FrameResources : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    if (!display_name()) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
    // Saved ahead of the mkdtemp assertion, which leaves SetUp when it fails: TearDown still runs
    // then and needs valid values to put back.
    saved_name = Vx_resource_name;
    saved_class = Vx_resource_class;
    saved_defaults = Vdefault_frame_alist;
    saved_frames = Vframe_list;
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/frame-resources.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // The same test that made SetUp skip. Without a display the saved values were never filled in
    // and must not be written back.
    if (!display_name()) return;
    run_command("xrdb -remove");
    Vx_resource_name = saved_name;
    Vx_resource_class = saved_class;
    Vdefault_frame_alist = saved_defaults;
    Vframe_list = saved_frames;
    run_command("rm -rf '" + dir + "'");
  }
  // Load the resource LINES into the server and open a display that reads them.
  x_display_info *open_with(const std::string &lines) {
    std::string file = dir + "/resources";
    // The temporary stream is flushed and closed at the end of this statement, before xrdb opens
    // the file.
    std::ofstream(file) << lines;
    EXPECT_EQ(run_command("xrdb -load '" + file + "'").status, 0);
    x_display_info *d = x_term_init(build_string(display_name()), nullptr, "rerid");
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_NE(d, nullptr);
    return d;
  }
  // Static, so that the captureless lambdas given to signalled can call it. A null COMPONENT or
  // SUBCLASS is passed on as nil, which lets a case give just one of the two.
  static lisp_object get(const char *attribute, const char *class_, const char *component = nullptr,
                         const char *subclass = nullptr) {
    return Fx_get_resource(build_string(attribute), build_string(class_),
                           component ? build_string(component) : Qnil, subclass ? build_string(subclass) : Qnil);
  }
  // Globals as they stood before the case, written by SetUp and put back by TearDown.
  lisp_object saved_name, saved_class, saved_defaults, saved_frames;
  std::string dir;
};

TEST_F(FrameResources, NamesAndKeys) {
  open_with("rerid.plain: p\n"
            "Rerid.Klass: by-class\n"
            "rerid.comp.attr: both\n"
            "Rerid.Klass.Sub: class-key\n"
            "my_frame_.who: cleaned\n"
            "rerid.who: the-default\n"
            "other.who: other\n"
            "Other.Kind: other-class\n"
            "rerid.blank:\n");
  // With both nil, the lookups fill in the defaults themselves, which the checks of "rerid" and
  // "Rerid" further down rely on.
  Vx_resource_name = Vx_resource_class = Qnil;
  EXPECT_EQ(printed(get("plain", "Plain")), "\"p\"");
  EXPECT_EQ(printed(get("missing", "Klass")), "\"by-class\"") << "the class key finds it";
  EXPECT_EQ(printed(get("attr", "Attr", "comp", "Comp")), "\"both\"");
  EXPECT_EQ(printed(get("nothing", "Nothing", "comp", "Sub")), "nil");
  // The two keys take their parts in different order: the name key is rerid.comp.nothing, with the
  // component before the attribute, while the class key is Rerid.Klass.Sub, with the class before
  // the subclass. Only the second has a resource here.
  EXPECT_EQ(printed(get("nothing", "Klass", "comp", "Sub")), "\"class-key\"");
  EXPECT_EQ(printed(get("absent", "Absent")), "nil");
  EXPECT_EQ(printed(get("blank", "Blank")), "nil") << "an empty value is none";
  EXPECT_EQ(printed(Vx_resource_name), "\"rerid\"");
  EXPECT_EQ(printed(Vx_resource_class), "\"Rerid\"");

  // NAME is what the variable is set to, USED what it holds after a lookup. Characters not allowed
  // become underscores, so "my frame!" turns into "my_frame_". With no good character, or a single
  // one beside a bad one as in "a!", the default name is used instead. An empty name stays empty.
  struct {
    const char *name, *used, *value;
  } names[] = {
      {"my frame!", "my_frame_", "\"cleaned\""},
      {"!!", "rerid", "\"the-default\""},
      {"a!", "rerid", "\"the-default\""},
      {"", "", nullptr},
      {"other", "other", "\"other\""},
  };
  for (auto &n : names) {
    Vx_resource_name = build_string(n.name);
    lisp_object value = get("who", "Who");
    // A null value leaves the lookup's result unchecked; the name is still compared.
    if (n.value) {
      EXPECT_EQ(printed(value), n.value) << n.name;
    }
    // The lookup stores the cleaned name back into the variable, so this can be checked only after
    // get has run.
    EXPECT_EQ(SSDATA(Vx_resource_name), std::string(n.used)) << n.name;
  }
  Vx_resource_name = build_string("other");
  Vx_resource_class = build_string("Other");
  // No resource fits other.what, so the value comes through the class key Other.Kind.
  EXPECT_EQ(printed(get("what", "Kind")), "\"other-class\"");

  EXPECT_EQ(signalled([] { get("attr", "Attr", "comp"); }),
            "(error \"x-get-resource: must specify both COMPONENT and SUBCLASS or neither\")");
  EXPECT_EQ(signalled([] { get("attr", "Attr", nullptr, "Sub"); }),
            "(error \"x-get-resource: must specify both COMPONENT and SUBCLASS or neither\")");
  EXPECT_EQ(signalled([] { Fx_get_resource(intern("attr"), build_string("A"), Qnil, Qnil); }),
            "(wrong-type-argument stringp attr)");
  // SUBCLASS is missing too, yet the type error is the one signalled: types are checked before the
  // pairing.
  EXPECT_EQ(signalled([] { Fx_get_resource(build_string("a"), build_string("A"), make_fixnum(1), Qnil); }),
            "(wrong-type-argument stringp 1)");
}

TEST_F(FrameResources, DeepNamesFindNothing) {
  // The loose binding matches z at any depth, so only the number of components can make a lookup
  // fail.
  open_with("*z: deep\n");
  Vx_resource_name = Qnil;
  // NAME.A1...An.z: n + 2 components.
  auto deep = [](int n, char first) {
    // For n = 2 this gives "a1.a2.z", or "A1.A2.Z" for the class key, so both keys have equally
    // many components.
    std::string s;
    for (int i = 1; i <= n; i++) s += std::string(1, first) + std::to_string(i) + ".";
    return s + (first == 'a' ? "z" : "Z");
  };
  // 97 numbered parts, the final z and the application name make 99. The temporary strings live
  // until the whole expression ends, so the c_str pointers stay valid during the call.
  EXPECT_EQ(printed(get(deep(97, 'a').c_str(), deep(97, 'A').c_str())), "\"deep\"") << "99 components";
  EXPECT_EQ(printed(get(deep(98, 'a').c_str(), deep(98, 'A').c_str())), "nil") << "100 components";
}

TEST_F(FrameResources, ConversionsAndTheirCaseRules) {
  open_with("Rerid.n1: 42\n"
            "Rerid.n2: -17 apples\n"
            "Rerid.n3: none\n"
            "Rerid.n4: 99999999999999999999999999\n"
            "Rerid.n5: -99999999999999999999999999\n"
            "Rerid.f1: 2.5\n"
            "Rerid.f2: 1e999\n"
            "Rerid.b1: TRUE\n"
            "Rerid.b2: On\n"
            "Rerid.b3: yes\n"
            "Rerid.s1: Some Text\n"
            "Rerid.y1: Off\n"
            "Rerid.y2: Bold\n"
            "Rerid.y3: tRuE\n"
            "Rerid.y4: FALSE\n"
            "Rerid.bn1: true\n"
            "Rerid.bn2: TRUE\n"
            "Rerid.bn3: 7\n");
  // Relies on the display just opened being at the head of the list.
  x_display_info *d = x_display_list;
  // Numbers are read from the start of the text, so "-17 apples" is -17 and "none" is 0, and they
  // are clamped to the fixnum range. Booleans and symbols ignore case when they look for true, on,
  // false or off, but a symbol such as Bold keeps its spelling. The boolean-number type does mind
  // case: "true" is 1, while "TRUE" is read as a number without digits, 0.
  struct {
    const char *attribute;
    resource_types type;
    const char *value;
  } rows[] = {
      {"n1", RESOURCE_NUMBER, "42"},
      {"n2", RESOURCE_NUMBER, "-17"},
      {"n3", RESOURCE_NUMBER, "0"},
      {"n4", RESOURCE_NUMBER, "2305843009213693951"},
      {"n5", RESOURCE_NUMBER, "-2305843009213693952"},
      {"f1", RESOURCE_FLOAT, "2.5"},
      {"f2", RESOURCE_FLOAT, "1.0e+INF"},
      {"b1", RESOURCE_BOOLEAN, "t"},
      {"b2", RESOURCE_BOOLEAN, "t"},
      {"b3", RESOURCE_BOOLEAN, "nil"},
      {"s1", RESOURCE_STRING, "\"Some Text\""},
      {"y1", RESOURCE_SYMBOL, "nil"},
      {"y2", RESOURCE_SYMBOL, "Bold"},
      {"y3", RESOURCE_SYMBOL, "t"},
      {"y4", RESOURCE_SYMBOL, "nil"},
      {"bn1", RESOURCE_BOOLEAN_NUMBER, "1"},
      {"bn2", RESOURCE_BOOLEAN_NUMBER, "0"},
      {"bn3", RESOURCE_BOOLEAN_NUMBER, "7"},
      {"absent", RESOURCE_STRING, "unbound"},
  };
  for (auto &r : rows) {
    // Xrm matches each component by name or by class, so Rerid.n1 is found through the class of
    // the application and the name of the attribute.
    lisp_object v = gui_display_get_arg(d, Qnil, intern("frame-resources-test"), r.attribute, "Rerid", r.type);
    // An absent resource has to stay distinct from one that converts to nil, such as b3.
    EXPECT_EQ(EQ(v, Qunbound) ? "unbound" : printed(v), r.value) << r.attribute;
  }
}

TEST_F(FrameResources, LookupChain) {
  x_display_info *d = open_with("rerid.title: from-resource\nrerid.menuBar: 0\n");
  lisp_object param = intern("title");
  // The creation alist first: its first entry, and every entry is used up.
  lisp_object alist = read_text("((title . \"first\") (other . 1) (title . \"second\"))");
  Vdefault_frame_alist = read_text("((title . \"default\"))");
  EXPECT_EQ(printed(gui_display_get_arg(d, alist, param, "title", "Title", RESOURCE_STRING)), "\"first\"");
  // Entries are used up by setting their car to nil in the list itself, so the next lookup with
  // the same alist passes over them.
  EXPECT_EQ(printed(alist), "((nil . \"first\") (other . 1) (nil . \"second\"))");
  // Then default-frame-alist, then the resource, then nothing.
  EXPECT_EQ(printed(gui_display_get_arg(d, alist, param, "title", "Title", RESOURCE_STRING)), "\"default\"");
  Vdefault_frame_alist = Qnil;
  EXPECT_EQ(printed(gui_display_get_arg(d, alist, param, "title", "Title", RESOURCE_STRING)), "\"from-resource\"");
  // Without an attribute name no resource is consulted, although rerid.title is loaded.
  EXPECT_TRUE(EQ(gui_display_get_arg(d, alist, param, nullptr, nullptr, RESOURCE_STRING), Qunbound));
  EXPECT_TRUE(EQ(gui_display_get_arg(d, alist, param, "absent", "Absent", RESOURCE_STRING), Qunbound));

  // A frame on the display: recorded values and defaults applied.  The
  // rules are the frame code's own: no X handler runs for this bare frame.
  redisplay_interface bare = *d->terminal_->rif;
  bare.frame_parm_handlers = nullptr;
  // The terminal now points at a local copy, so the real interface must be put back before this
  // function returns. The checks from here on are all non-fatal, so none of them can leave early.
  d->terminal_->rif = &bare;
  frame *f = XFRAME(live_frame(true, d->terminal_));
  EXPECT_EQ(printed(gui_frame_get_and_record_arg(f, Qnil, intern("menu-bar-lines"), "menuBar", "MenuBar",
                                                 RESOURCE_NUMBER)),
            "0");
  EXPECT_EQ(printed(get_frame_param(f, intern("menu-bar-lines"))), "0");
  EXPECT_EQ(printed(gui_frame_get_and_record_arg(f, read_text("((icon-type))"), intern("icon-type"), nullptr,
                                                 nullptr, RESOURCE_SYMBOL)),
            "nil");
  // Looking in the alist itself tells a missing entry from one that holds nil.
  EXPECT_TRUE(NILP(Fassq(intern("icon-type"), f->param_alist))) << "nil is not recorded";

  // From the resource the font counts as given, so it is kept as the font
  // parameter; the default does not.
  EXPECT_EQ(printed(gui_default_parameter(f, Qnil, Qfont, build_string("fixed"), "font", "Font", RESOURCE_STRING)),
            "\"fixed\"");
  EXPECT_EQ(printed(get_frame_param(f, Qfont)), "\"fixed\"");
  // No font resource is loaded, so "fixed" came from the default argument and leaves no
  // font-parameter entry.
  EXPECT_TRUE(NILP(Fassq(intern("font-parameter"), f->param_alist)));
  EXPECT_EQ(printed(gui_default_parameter(f, Qnil, intern("title"), Qnil, "title", "Title", RESOURCE_STRING)),
            "\"from-resource\"");
  EXPECT_EQ(printed(get_frame_param(f, intern("title"))), "\"from-resource\"");
  Vdefault_frame_alist = read_text("((font . \"9x15\"))");
  gui_default_parameter(f, Qnil, Qfont, build_string("fixed"), "font", "Font", RESOURCE_STRING);
  // This time the font comes from default-frame-alist, which counts as given just as a resource
  // does.
  EXPECT_EQ(printed(get_frame_param(f, intern("font-parameter"))), "\"9x15\"");
  d->terminal_->rif = &x_redisplay_interface;
}

}  // namespace
