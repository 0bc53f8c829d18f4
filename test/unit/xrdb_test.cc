// The resource database: each layer set up for real (files, environment,
// xrdb on a private server, -xrm), and the file-name templates.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "alloc.h"
#include "lisp_world.h"
#include "xterm-display.h"
#include "xvfb_server.h"

namespace {

// One X server and one scratch directory serve the whole suite. SetUpTestSuite makes them; SetUp
// then empties the directory, clears the resource variables and removes the server's strings
// before a test body runs. A test writes files, sets variables or loads strings with xrdb, and
// reads the outcome through load(), or through magic_db and search_magic_path with file_named().
// The sources must be in place before those calls, since the database is built inside them.
// Environment and Lisp variables belong to the process, so TearDown puts back what SetUp saved.
xvfb_server server;
std::string tmp;  // a scratch directory, the HOME of every test

// NAME is relative to the scratch directory and may hold subdirectories, which are made first. The
// shell sees the path in single quotes, so NAME must not contain one. An existing file is
// replaced.
void write_file(const std::string &name, const std::string &text) {
  std::string path = tmp + "/" + name;
  system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
  // The temporary stream is destroyed at the end of this statement, so the text is on disk before
  // xrdb or the code under test opens the file.
  std::ofstream(path) << text;
}

// The value of "name" in DB (null or not), or "absent": the file it came from.
std::string file_named(XrmDatabase db) {
  XrmValue value;
  std::string got = db && x_get_resource(db, "name", "Name", XrmStringToQuark("String"), &value)
                        ? static_cast<const char *>(value.addr)
                        : "absent";
  // The value's address points into the database, so the string is copied into got before this.
  // The caller hands over DB and must not use it again.
  if (db) XrmDestroyDatabase(db);
  return got;
}

// The value of NAME (a component of the class Rerid) in DB, or "absent".
std::string lookup(XrmDatabase db, const std::string &name) {
  const char *v = x_get_string_resource(&db, ("rerid." + name).c_str(), ("Rerid." + name).c_str());
  return v ? v : "absent";
}

// The order matters: saved holds the old values at the same indexes. HOME is kept apart in
// saved_home.
const char *const environment[] = {"XFILESEARCHPATH", "XUSERFILESEARCHPATH", "XAPPLRESDIR", "XENVIRONMENT", "LANG"};

class XResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    XrmInitialize();  // what loading a display's database does first
    server = start_xvfb();
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array, not a
    // pointer to a literal.
    char dir[] = "/tmp/rerid-xrdb-XXXXXX";
    tmp = mkdtemp(dir);
  }
  static void TearDownTestSuite() {
    stop_xvfb(server);
    system(("rm -rf '" + tmp + "'").c_str());
  }
  void SetUp() override {
    if (server.name.empty()) GTEST_SKIP() << "Xvfb could not be started";
    for (const char *var : environment) {
      const char *v = getenv(var);
      // The marker stands for a variable that was not set, which TearDown must unset again rather
      // than give a value.
      saved.push_back(v ? v : "\x01");
      unsetenv(var);
    }
    saved_home = getenv("HOME") ? getenv("HOME") : "";
    saved_system_name = Vsystem_name;
    saved_inhibit = inhibit_x_resources;
    // With this true x_get_string_resource finds nothing, and lookup() would answer "absent" for
    // any name.
    inhibit_x_resources = false;
    system(("rm -rf '" + tmp + "' && mkdir -p '" + tmp + "'").c_str());
    // The per-user files are looked for under HOME, so from here on they are the test's own.
    setenv("HOME", tmp.c_str(), 1);
    // A search path that finds nothing, so the machine's own files stay out.
    setenv("XFILESEARCHPATH", (tmp + "/none/%N").c_str(), 1);
    set_server_resources("", "");
  }
  void TearDown() override {
    for (size_t i = 0; i < saved.size(); i++)
      saved[i] == "\x01" ? unsetenv(environment[i]) : setenv(environment[i], saved[i].c_str(), 1);
    setenv("HOME", saved_home.c_str(), 1);
    Vsystem_name = saved_system_name;
    inhibit_x_resources = saved_inhibit;
  }
  // What xrdb leaves on the server: GLOBAL as its resource string, SCREEN as
  // the default screen's; an empty text removes it.
  void set_server_resources(const std::string &global, const std::string &screen) {
    // Both files are written under HOME before xrdb runs. With -load xrdb replaces the property
    // rather than merging into it, so nothing from an earlier call remains.
    write_file("global.res", global);
    write_file("screen.res", screen);
    run_on_display(server, global.empty() ? "xrdb -global -remove" : "xrdb -global -load " + tmp + "/global.res");
    run_on_display(server, screen.empty() ? "xrdb -screen -remove" : "xrdb -screen -load " + tmp + "/screen.res");
  }
  // The database a display opened now gets.
  std::string load(const std::string &name, const char *xrm = nullptr) {
    // Xlib reads the server's resource string when the connection opens, so a new connection is
    // needed to see what set_server_resources() has just left there.
    Display *dpy = XOpenDisplay(server.name.c_str());
    // No test expects this text, so a failed connection shows up as a mismatch in the caller's
    // EXPECT_EQ.
    if (!dpy) return "no display";
    XrmDatabase db = x_load_resources(dpy, xrm, "rerid", "Rerid");
    std::string value = lookup(db, name);
    XrmDestroyDatabase(db);
    XCloseDisplay(dpy);
    return value;
  }

  // One entry for each element of environment, in its order.
  std::vector<std::string> saved;
  std::string saved_home;
  lisp_object saved_system_name;
  bool saved_inhibit;
};

// At first there are no files and no server strings, so grey75 can only come from the defaults
// built into x_load_resources. An application file then overrides one of them.
TEST_F(XResources, BuiltInDefaultsComeFirst) {
  EXPECT_EQ(load("dialog.pane.background"), "grey75");
  EXPECT_EQ(load("verticalScrollBar.background"), "grey75");
  write_file("app/Rerid", "Rerid.dialog*.background: white\n");
  setenv("XFILESEARCHPATH", (tmp + "/app/%N").c_str(), 1);
  EXPECT_EQ(load("dialog.pane.background"), "white");
}

// Each layer sets "layer"; taking them away from the strongest shows each
// weaker one in turn.
TEST_F(XResources, RemovingLayersFromTheStrongestRevealsTheNext) {
  // From weakest to strongest. With the first TOP layers present the winner is order[top - 1]: for
  // top = 4 the environment and xrm layers are gone and "screen" is expected. The layers share the
  // specifier Rerid*layer, so Xrm's matching rules cannot prefer one of them and only the merge
  // order decides.
  const char *const order[] = {"application", "user", "server", "screen", "environment", "xrm"};
  write_file("app/Rerid", "Rerid*layer: application\n");
  write_file("user/Rerid", "Rerid*layer: user\n");
  write_file("env.res", "Rerid*layer: environment\n");
  for (int top = 6; top >= 0; top--) {
    SCOPED_TRACE(testing::Message() << top << " layers");
    // Each round must undo what the previous one set, hence an else for each variable. This one
    // gets a path that finds nothing instead of being unset, which keeps the system's default path
    // out.
    if (top >= 1) setenv("XFILESEARCHPATH", (tmp + "/app/%N").c_str(), 1);
    else setenv("XFILESEARCHPATH", (tmp + "/none/%N").c_str(), 1);
    if (top >= 2) setenv("XUSERFILESEARCHPATH", (tmp + "/user/%N").c_str(), 1);
    else unsetenv("XUSERFILESEARCHPATH");
    set_server_resources(top >= 3 ? "Rerid*layer: server\n" : "", top >= 4 ? "Rerid*layer: screen\n" : "");
    if (top >= 5) setenv("XENVIRONMENT", (tmp + "/env.res").c_str(), 1);
    else unsetenv("XENVIRONMENT");
    EXPECT_EQ(load("layer", top >= 6 ? "Rerid*layer: xrm" : nullptr), top ? order[top - 1] : "absent");
  }
}

// The alternatives within a layer, with the file each case expects to win.
TEST_F(XResources, EachLayerTakesItsFirstSourceFound) {
  struct {
    const char *what;
    std::vector<std::pair<const char *, const char *>> env;  // value "" unsets
    std::vector<const char *> files;                           // under HOME, each sets "from" to its own name
    bool server_string;
    const char *expected;
  } cases[] = {
      {"user path before XAPPLRESDIR", {{"XUSERFILESEARCHPATH", "@/u/%N"}, {"XAPPLRESDIR", "@/d"}},
       {"u/Rerid", "d/Rerid"}, false, "u/Rerid"},
      {"XAPPLRESDIR without LANG", {{"XAPPLRESDIR", "@/d"}}, {"d/fr/Rerid", "d/Rerid", "Rerid"}, false, "d/Rerid"},
      {"XAPPLRESDIR with LANG", {{"XAPPLRESDIR", "@/d"}, {"LANG", "fr"}}, {"d/fr/Rerid", "d/Rerid"}, false,
       "d/fr/Rerid"},
      {"XAPPLRESDIR finding nothing leaves HOME", {{"XAPPLRESDIR", "@/d"}, {"LANG", "fr"}}, {"fr/Rerid", "Rerid"},
       false, "fr/Rerid"},
      {"HOME without LANG", {}, {"fr/Rerid", "Rerid"}, false, "Rerid"},
      {"~/.Xdefaults when the server has no string", {}, {"Rerid", ".Xdefaults"}, false, ".Xdefaults"},
      {"the server's string replaces ~/.Xdefaults", {}, {".Xdefaults"}, true, "server"},
      {"~/.Xdefaults-HOST without XENVIRONMENT", {}, {".Xdefaults", ".Xdefaults-testhost"}, false,
       ".Xdefaults-testhost"},
      {"XENVIRONMENT over ~/.Xdefaults-HOST", {{"XENVIRONMENT", "@/env"}}, {".Xdefaults-testhost", "env"}, false,
       "env"},
  };
  Vsystem_name = build_string("testhost");
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The glob * does not match dot files, so .Xdefaults and its host variant need the second
    // pattern. A file left from the previous case could win the next one.
    system(("rm -rf '" + tmp + "'/* '" + tmp + "'/.X*").c_str());
    // XFILESEARCHPATH keeps the path from SetUp that finds nothing, so the application layer stays
    // empty in these cases.
    for (const char *var : environment)
      if (strcmp(var, "XFILESEARCHPATH")) unsetenv(var);
    for (auto &[var, value] : c.env) {
      std::string v = value;
      // A leading @ stands for the scratch directory: "@/d" becomes its subdirectory d.
      if (v.rfind("@", 0) == 0) v = tmp + v.substr(1);
      setenv(var, v.c_str(), 1);
    }
    for (const char *f : c.files) write_file(f, std::string("Rerid*from: ") + f + "\n");
    set_server_resources(c.server_string ? "Rerid*from: server\n" : "", "");
    EXPECT_EQ(load("from"), c.expected);
  }
  Vsystem_name = Qnil;  // not a string: no ~/.Xdefaults-HOST
  // The last case leaves XENVIRONMENT set, and it would be used in place of the host file, hiding
  // what is checked here.
  unsetenv("XENVIRONMENT");
  system(("rm -rf '" + tmp + "'/* '" + tmp + "'/.X*").c_str());
  // This is the name that would result if a host name that is not a string were treated as empty.
  // "absent" shows that the lookup is skipped instead.
  write_file(".Xdefaults-", "Rerid*from: nameless\n");
  EXPECT_EQ(load("from"), "absent");
}

// The server has no string here, so .Xdefaults is read. Both sources use the same specifier, and
// the -xrm text wins because it is merged later.
TEST_F(XResources, XrmLineOverridesXdefaults) {
  write_file(".Xdefaults", "Rerid*geometry: 80x24\n");
  EXPECT_EQ(load("geometry"), "80x24");
  EXPECT_EQ(load("geometry", "Rerid*geometry: 100x40"), "100x40");
}

// Each template names one file (or none); every file names itself.
TEST_F(XResources, TemplatesExpandTheirSubstitutions) {
  // An unknown letter such as %q and a lone final % simply drop out, but %c and %t make the
  // template fail: "@/%N%c" is absent although the file Rerid exists.
  struct {
    const char *tmpl;
    const char *suffix;
    const char *lang;  // null: unset
    const char *expected;
  } cases[] = {
      {"@/%N", nullptr, nullptr, "Rerid"},
      {"@/%T/%N", nullptr, nullptr, "app-defaults/Rerid"},
      {"@/%L/%N", nullptr, "de", "de/Rerid"},
      {"@/%l/%N", nullptr, "de", "de/Rerid"},
      {"@/%L/%N", nullptr, nullptr, "absent"},
      {"@/pct%%", nullptr, nullptr, "pct%"},
      {"@/%N%S", nullptr, nullptr, "Rerid"},
      {"@/%N%C", nullptr, nullptr, "Rerid"},  // no customization string
      {"@/%N%q", nullptr, nullptr, "Rerid"},
      {"@/%N%", nullptr, nullptr, "Rerid"},
      {"@/%N%c", nullptr, nullptr, "absent"},
      {"@/%N%t", nullptr, nullptr, "absent"},
      {"@", "/%L/%N", nullptr, "absent"},
      {"@", "/%N", nullptr, "Rerid"},
      {"@/%T", "/%L/%N", "de", "app-defaults/de/Rerid"},
  };
  for (const char *f : {"Rerid", "app-defaults/Rerid", "de/Rerid", "pct%", "app-defaults/de/Rerid"})
    write_file(f, std::string("name: ") + f + "\n");
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.tmpl << " " << (c.suffix ? c.suffix : "") << " LANG=" << (c.lang ? c.lang : "-"));
    // An unset LANG rejects a template with %L rather than expanding it to nothing; otherwise
    // "@/%L/%N" would reach the file Rerid through a doubled slash.
    c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
    std::string tmpl = tmp + (c.tmpl + 1);
    // The suffix is expanded like the template and follows it: "@/%T" with "/%L/%N" and LANG=de
    // names app-defaults/de/Rerid. file_named() destroys the database returned here.
    EXPECT_EQ(file_named(magic_db(tmpl.c_str(), tmpl.size(), "Rerid", c.suffix)), c.expected);
  }
}

// %C comes from the customization resource in the server's string, so that string is consulted for
// the file name even though its layer is stronger than the application's. With "-color" the first
// element names app/Rerid-color; without it %C is empty and the same element names app/Rerid.
TEST_F(XResources, CustomizationNamesTheApplicationDefaultsFile) {
  write_file("app/Rerid-color", "Rerid*from: customized\n");
  write_file("app/Rerid", "Rerid*from: plain\n");
  setenv("XFILESEARCHPATH", (tmp + "/app/%N%C:" + tmp + "/app/%N").c_str(), 1);
  set_server_resources("rerid.customization: -color\n", "");
  EXPECT_EQ(load("from"), "customized");
  set_server_resources("", "");
  EXPECT_EQ(load("from"), "plain");
}

// Empty elements of a search path name the class in the current directory.
TEST_F(XResources, SearchPathTriesElementsInOrder) {
  struct {
    const char *path;
    const char *expected;
  } cases[] = {
      {":@/x/%N", "Rerid"},       {"@/x/%N:", "x/Rerid"},      {"@/none/%N::@/x/%N", "Rerid"},
      {"@/none/%N:@/x/%N", "x/Rerid"}, {"@/none/%N", "absent"}, {"@/x/%N%c:@/x/%N", "x/Rerid"},
  };
  write_file("Rerid", "name: Rerid\n");
  write_file("x/Rerid", "name: x/Rerid\n");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // An empty element is looked up relative to the working directory, so that must be the scratch
  // directory. EXPECT_EQ does not leave the function, so the loop always reaches the chdir back;
  // later tests need it, as SetUp deletes this directory.
  ASSERT_EQ(chdir(tmp.c_str()), 0);
  for (auto &c : cases) {
    std::string path;
    // Here @ is replaced wherever it stands, since a path may have several elements.
    for (const char *p = c.path; *p; p++) *p == '@' ? path += tmp : path += *p;
    SCOPED_TRACE(path);
    EXPECT_EQ(file_named(search_magic_path(path.c_str(), "Rerid", nullptr)), c.expected);
  }
  ASSERT_EQ(chdir(cwd), 0);
}

// The flag acts when a string is looked up, not on the database: the same DB answers before it is
// set, and x_get_resource still finds the value while it is on.
TEST_F(XResources, InhibitingResourcesHidesEveryString) {
  Display *dpy = XOpenDisplay(server.name.c_str());
  ASSERT_NE(dpy, nullptr);
  XrmDatabase db = x_load_resources(dpy, "Rerid*font: fixed", "rerid", "Rerid");
  EXPECT_EQ(lookup(db, "font"), "fixed");
  inhibit_x_resources = true;
  EXPECT_EQ(lookup(db, "font"), "absent");
  XrmValue value;
  EXPECT_GT(x_get_resource(db, "rerid.font", "Rerid.Font", x_rm_string, &value), 0);
  inhibit_x_resources = false;
  XrmDestroyDatabase(db);
  XCloseDisplay(dpy);
}

// A name may come from Lisp: too many components is absent, not an overrun.
TEST_F(XResources, NamesOfTooManyComponentsAreAbsent) {
  Display *dpy = XOpenDisplay(server.name.c_str());
  ASSERT_NE(dpy, nullptr);
  // The loose binding matches a leaf at any depth, so a lookup that fails can only do so because
  // of its number of components.
  XrmDatabase db = x_load_resources(dpy, "*leaf: found", "rerid", "Rerid");
  // Makes a name of N components, the last of them "leaf": dotted(3, ".") is "a.a.leaf".
  auto dotted = [](int n, const char *sep) {
    std::string s = "leaf";
    for (int i = 1; i < n; i++) s = std::string("a") + sep + s;
    return s;
  };
  // The limit holds for name and class separately: 99 components in both are found, while 100 in
  // either one is absent. Components joined by * count the same way.
  struct {
    int name_parts, class_parts;
    const char *sep;
    bool found;
  } cases[] = {
      {99, 99, ".", true}, {100, 99, ".", false}, {99, 100, ".", false}, {5000, 5000, ".", false},
      {99, 99, "*", true}, {100, 100, "*", false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.name_parts << "/" << c.class_parts << " " << c.sep);
    std::string name = dotted(c.name_parts, c.sep), class_ = dotted(c.class_parts, c.sep);
    const char *v = x_get_string_resource(&db, name.c_str(), class_.c_str());
    EXPECT_EQ(v != nullptr, c.found);
  }
  XrmDestroyDatabase(db);
  XCloseDisplay(dpy);
}

}  // namespace
