// The display's atoms on a private X server: the table interned in one round
// trip, and lookups that ask the server only for what the record lacks.

#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lisp_world.h"
#include "xterm-display.h"
#include "xvfb_server.h"

namespace {

class XAtoms : public XServerTest {
 protected:
  void SetUp() override {
    XServerTest::SetUp();
    if (!info) return;
    x_intern_display_atoms(info);
    // Xlib keeps names it has seen: the server is asked about names on a
    // connection of its own, so that the record's connection asks only for
    // what the code under test asks.
    probe = XOpenDisplay(server.name.c_str());
    ASSERT_NE(probe, nullptr);
  }
  void TearDown() override {
    if (probe) XCloseDisplay(probe);
    XServerTest::TearDown();
  }
  // Requests made by BODY.
  template <typename F>
  unsigned long requests(F body) {
    unsigned long before = XNextRequest(info->display);
    body();
    return XNextRequest(info->display) - before;
  }
  Atom server_atom(const char *name) { return XInternAtom(probe, name, False); }
  Atom field(const x_atom_ref &ref) { return *reinterpret_cast<Atom *>(reinterpret_cast<char *>(info) + ref.offset); }

  Display *probe = nullptr;
};

TEST_F(XAtoms, EveryNameOfTheTableIsInternedIntoItsOwnField) {
  std::string listed = run_on_display(server, "xlsatoms");
  std::vector<const char *> names;
  for (const x_atom_ref &ref : x_atom_refs) names.push_back(ref.name);
  names.push_back("_XSETTINGS_S0");
  names.push_back("_NET_WM_CM_S0");
  for (const char *name : names)
    EXPECT_NE(listed.find(std::string("\t") + name + "\n"), std::string::npos) << name << " not on the server";
  for (const x_atom_ref &ref : x_atom_refs) EXPECT_EQ(field(ref), server_atom(ref.name)) << ref.name;
  EXPECT_EQ(info->atom_xsettings_screen, server_atom("_XSETTINGS_S0"));
  EXPECT_EQ(info->atom_net_wm_cm_screen, server_atom("_NET_WM_CM_S0"));
  // The field-name rule, by examples of each kind of name.
  EXPECT_EQ(info->atom_net_wm_state, server_atom("_NET_WM_STATE"));
  EXPECT_EQ(info->atom_text_plain_charset_utf_8, server_atom("text/plain;charset=utf-8"));
  EXPECT_EQ(info->atom_editres, server_atom("Editres"));
}

TEST_F(XAtoms, InterningTheTableIsOneRoundTrip) {
  xtrace_proxy proxy = start_xtrace(server);
  if (proxy.name.empty()) GTEST_SKIP() << "xtrace could not be started";
  x_display_info *traced = open_test_display(proxy.name);
  ASSERT_NE(traced, nullptr);
  XSync(traced->display, False);
  int before = count_round_trips(proxy);
  unsigned long sent = XNextRequest(traced->display);
  x_intern_display_atoms(traced);
  XSync(traced->display, False);
  EXPECT_EQ(XNextRequest(traced->display) - sent, X_ATOM_REF_COUNT + 2 + 1u);  // and the sync
  EXPECT_EQ(count_round_trips(proxy) - before, 2);  // the atoms, then the sync
  close_test_display(traced);
  stop_xtrace(proxy);
}

TEST_F(XAtoms, CachedLookupAsksTheServerOnlyForUnknownNames) {
  info->motif_drag_atom = server_atom("_RERID_ATOM_7");
  strcpy(info->motif_drag_atom_name, "_RERID_ATOM_7");
  server_atom("RERID_TEST_FRESH");
  struct {
    const char *name;
    bool cached_only;
    Atom expected;  // when the server is asked, what it answers
    unsigned long requests;
  } cases[] = {
      {"_XSETTINGS_S0", true, info->atom_xsettings_screen, 0},
      {"_NET_WM_CM_S0", true, info->atom_net_wm_cm_screen, 0},
      {"_XSETTINGS_S1", true, 0, 0},
      {"_XSETTINGS_S1", false, 0, 1},
      {"PRIMARY", true, XA_PRIMARY, 0},
      {"STRING", true, XA_STRING, 0},
      {"FONT", true, XA_FONT, 0},
      {"_RERID_ATOM_7", true, info->motif_drag_atom, 0},
      {"CLIPBOARD", true, info->atom_clipboard, 0},
      {"XdndAware", false, info->atom_xdndaware, 0},
      {"RERID_TEST_FRESH", true, 0, 0},
      {"RERID_TEST_FRESH", false, 0, 1},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (c.cached_only ? " cached" : ""));
    Atom got = 0;
    EXPECT_EQ(requests([&] { got = x_intern_cached_atom(info, c.name, c.cached_only); }), c.requests);
    EXPECT_EQ(got, c.requests ? server_atom(c.name) : c.expected);
  }
}

TEST_F(XAtoms, AtomNamesComeFromTheRecordBeforeTheServer) {
  info->motif_drag_atom = server_atom("_RERID_ATOM_9");
  strcpy(info->motif_drag_atom_name, "_RERID_ATOM_9");
  Atom fresh = server_atom("RERID_TEST_NAMED");
  struct {
    Atom atom;
    const char *name;
    bool asks_server;
  } cases[] = {
      {XA_PRIMARY, "PRIMARY", false},
      {XA_WINDOW, "WINDOW", false},
      {XA_STRING, "STRING", true},  // not among those named without asking
      {XA_CURSOR, "CURSOR", true},
      {info->motif_drag_atom, "_RERID_ATOM_9", false},
      {info->atom_net_wm_cm_screen, "_NET_WM_CM_S0", false},
      {info->atom_wm_protocols, "WM_PROTOCOLS", false},
      {info->atom_text_plain, "text/plain", false},
      {fresh, "RERID_TEST_NAMED", true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    bool asked = !c.asks_server;
    char *name = nullptr;
    unsigned long made = requests([&] { name = x_get_atom_name(info, c.atom, &asked); });
    EXPECT_EQ(asked, c.asks_server);
    EXPECT_EQ(made, c.asks_server ? 1u : 0u);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.name);
    free(name);
  }
  // An atom the server does not know: the error is the caller's to trap.
  x_catch_errors(info->display);
  bool asked = false;
  EXPECT_EQ(x_get_atom_name(info, 0x7ffffff0, &asked), nullptr);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(x_had_errors_p(info->display));
  x_uncatch_errors_after_check();
}

// A table field holding a planted atom shows whether the record was used.
TEST_F(XAtoms, InterningManyNamesUsesTheRecordUpToItsLimit) {
  const Atom planted = XA_CARDINAL;
  info->atom_clipboard = planted;
  struct {
    int unknown_names;
    unsigned long requests;  // -1: not counted (Xlib answers known names itself)
    bool record_used;
  } cases[] = {
      {0, 0, true},
      {2, 2, true},
      {255, 255, true},  // with CLIPBOARD, 256 names
      {256, static_cast<unsigned long>(-1), false},
      {299, static_cast<unsigned long>(-1), false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.unknown_names << " unknown names");
    std::vector<std::string> storage;
    for (int i = 0; i < c.unknown_names; i++)
      storage.push_back("RERID_MANY_" + std::to_string(c.unknown_names) + "_" + std::to_string(i));
    std::vector<char *> names;
    for (std::string &s : storage) names.push_back(s.data());
    names.insert(names.begin() + names.size() / 2, const_cast<char *>("CLIPBOARD"));
    std::vector<Atom> atoms(names.size());
    unsigned long made = requests([&] { x_intern_atoms(info, names.data(), names.size(), atoms.data()); });
    if (c.requests != static_cast<unsigned long>(-1)) {
      EXPECT_EQ(made, c.requests);
    }
    for (size_t i = 0; i < names.size(); i++) {
      bool from_record = !strcmp(names[i], "CLIPBOARD") && c.record_used;
      EXPECT_EQ(atoms[i], from_record ? planted : server_atom(names[i])) << names[i];
    }
  }
}

}  // namespace
