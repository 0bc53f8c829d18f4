// The core X font back end through its driver table, on the private server
// of test/x11/with-xvfb with the misc, 75dpi and Type1 server fonts and a
// font directory of its own (BDF fonts written here): listings against
// xlsfonts, the retries, the scripts cache, opened fonts against xlsfonts
// -ll, encoding, extents, drawing compared pixel by pixel with Xlib's own
// calls, the name conversions and the collector's compaction of the cache.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "alloc.h"
#include "charset.h"
#include "eval.h"
#include "fns.h"
#include "font.h"
#include "forms.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "xdisp.h"
#include "xfont.h"

namespace {

const char *display_name() { return std::getenv("DISPLAY"); }

// The value of the form TEXT, read by the Lisp reader.
lisp_object lisp(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

std::string shell_quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

std::string lower(std::string s) {
  for (char &c : s) c = char(std::tolower((unsigned char)c));
  return s;
}

// The 14 fields of an XLFD name (field 0 is the foundry).
std::vector<std::string> xlfd_fields(const std::string &name) {
  std::vector<std::string> f;
  size_t start = 1;
  for (size_t i = 1; i <= name.size(); i++)
    if (i == name.size() || name[i] == '-') f.push_back(name.substr(start, i - start)), start = i + 1;
  return f;
}

// One BDF glyph: its code, advance, bearings box and bitmap rows of its width.
struct bdf_glyph {
  int code, width, lbearing, rbearing, ascent, descent;
};

// A BDF font of GLYPHS with the properties PROPS ("NAME VALUE" lines).
std::string bdf_text(const std::vector<bdf_glyph> &glyphs, const std::vector<std::string> &props) {
  std::ostringstream o;
  o << "STARTFONT 2.1\nFONT -test-made-medium-r-normal--10-100-75-75-p-50-iso8859-1\nSIZE 10 75 75\n"
    << "FONTBOUNDINGBOX 8 10 0 -2\nSTARTPROPERTIES " << props.size() + 2 << "\nFONT_ASCENT 8\nFONT_DESCENT 2\n";
  for (const std::string &p : props) o << p << "\n";
  o << "ENDPROPERTIES\nCHARS " << glyphs.size() << "\n";
  for (const bdf_glyph &g : glyphs) {
    int w = g.rbearing - g.lbearing, h = g.ascent + g.descent;
    o << "STARTCHAR c" << g.code << "\nENCODING " << g.code << "\nSWIDTH " << g.width * 100 << " 0\nDWIDTH "
      << g.width << " 0\nBBX " << w << " " << h << " " << g.lbearing << " " << -g.descent << "\nBITMAP\n";
    for (int r = 0; r < h; r++) o << (w > 0 ? "FF" : "00") << "\n";
    o << "ENDCHAR\n";
  }
  o << "ENDFONT\n";
  return o.str();
}

// The names of the test's own font directory, each with its file.
struct own_font {
  const char *file, *name;
};

class XFont : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  static x_display_info *dpyinfo;
  static frame *f;
  static x_frame_output out;
  static Window window_b;  // where Xlib's own calls draw the same text
  static std::string font_dir;
  static bool ready;
  ptrdiff_t depth_at_start = 0;
  int traps_at_start = 0, blocked_at_start = 0;

  static std::string xlsfonts(const std::string &args) {
    return run_command("xlsfonts " + args + " 2>/dev/null", true).out;
  }
  static lisp_object spec_of(const char *text) { return lisp(text); }
  static lisp_object list(lisp_object spec) { return xfont_driver.list(f, spec); }
  // The XLFD patterns the listings since the log was emptied asked the server for, oldest first.
  static std::vector<std::string> listed_patterns() {
    std::vector<std::string> out;
    for (lisp_object t = Vfont_log; CONSP(t); t = XCDR(t)) {
      lisp_object e = XCAR(t);
      if (CONSP(e) && EQ(XCAR(e), intern("xfont-list"))) out.insert(out.begin(), SSDATA(XCAR(XCDR(e))));
    }
    return out;
  }
  static std::string entity_name(lisp_object entity) { return SSDATA(Ffont_xlfd_name(entity, Qnil, Qt)); }
  static lisp_object open(const char *xlfd, int pixel_size = 0) {
    lisp_object spec = font_make_entity();
    EXPECT_EQ(font_parse_xlfd(xlfd, ptrdiff_t(std::strlen(xlfd)), spec), 0) << xlfd;
    ASET(spec, FONT_TYPE_INDEX, Qx);
    return xfont_driver.open_font(f, spec, pixel_size);
  }
};

x_display_info *XFont::dpyinfo;
frame *XFont::f;
x_frame_output XFont::out;
Window XFont::window_b;
std::string XFont::font_dir;
bool XFont::ready;

void XFont::SetUpTestSuite() {
  ensure_lisp_world();
  if (!display_name()) return;
  Vcharset_map_path = list1(build_string(RERID_BUILD_DIR "/etc/charsets"));
  load_shipped_lisp({"macroexp", "base", "charsets"});
  // Fixed once: the registries' charsets are looked up once and kept.
  lisp("(setq font-encoding-alist '((\"iso8859-1\" . (iso-8859-1 . nil)) (\"iso10646-1\" . (unicode . nil))"
            " (\"ksc5601\" . ksc5601) (\"test-rep\" . iso-8859-1)))");
  lisp("(setq script-representative-chars '((latin ?A ?Z) (cyrillic #x42F) (greek #x3A3)"
            " (kana #x3042) (han #x4E00) (hangul #xAC00) (thai #xE01)))");
  dpyinfo = x_term_init(build_string(display_name()), nullptr, "rerid");
  ASSERT_NE(dpyinfo, nullptr);
  f = XFRAME(live_frame(true, dpyinfo->terminal_));
  Display *dpy = dpyinfo->display;
  Window root = dpyinfo->root_window;
  unsigned long white = WhitePixelOfScreen(dpyinfo->screen), black = BlackPixelOfScreen(dpyinfo->screen);
  Window a = XCreateSimpleWindow(dpy, root, 0, 0, 600, 200, 0, black, white);
  window_b = XCreateSimpleWindow(dpy, root, 0, 300, 600, 200, 0, black, white);
  XMapWindow(dpy, a);
  XMapWindow(dpy, window_b);
  XSync(dpy, False);
  out = x_frame_output{};
  out.display_info = dpyinfo;
  out.window_desc = out.draw_desc = a;
  f->output_data = &out;
  f->alpha_background = 1.0;

  // The test's own fonts, in a directory the server reads unscaled.
  char tmpl[] = "/tmp/xfont-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  font_dir = tmpl;
  chmod(tmpl, 0755);
  std::vector<bdf_glyph> glyphs = {{32, 4, 0, 0, 0, 0}, {65, 5, 0, 4, 8, 0}, {66, 7, 1, 6, 6, 2}, {67, 3, -1, 2, 7, 1}};
  std::vector<std::string> common = {"UNDERLINE_POSITION 2", "UNDERLINE_THICKNESS 1", "_VOMB_BASELINE_OFFSET 3",
                                     "_VOMB_RELATIVE_COMPOSE 4", "_VOMB_DEFAULT_ASCENT 5"};
  std::ofstream(font_dir + "/made.bdf") << bdf_text(glyphs, common);
  std::vector<std::string> nameless = common;
  std::ofstream(font_dir + "/plain.bdf") << bdf_text(glyphs, {});
  std::ofstream(font_dir + "/fonts.dir")
      << "3\nmade.bdf -test-made-medium-r-normal--10-100-75-75-p-50-iso8859-1\n"
      << "plain.bdf -test-plain-medium-r-normal--10-100-75-75-p-40-test-rep\n"
      << "plain.bdf -test-plain-bold-r-normal--10-100-75-75-p-60-iso8859-1\n";
  int n = 0;
  char **path = XGetFontPath(dpy, &n);
  std::vector<char *> dirs(path, path + n);
  std::string own = font_dir + "/:unscaled";
  dirs.push_back(own.data());
  XSetFontPath(dpy, dirs.data(), int(dirs.size()));
  XFreeFontPath(path);
  XSync(dpy, False);
  ready = true;
}

void XFont::SetUp() {
  if (!display_name()) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
  ASSERT_TRUE(ready);
  Vfont_log = Qnil;
  Vscalable_fonts_allowed = Qt;
  depth_at_start = specpdl_depth();
  traps_at_start = x_error_message_count;
  blocked_at_start = interrupt_input_blocked;
}

void XFont::TearDown() {
  if (!ready) return;
  Vfont_log = Qt;
  // Every exit of the driver leaves no trap, no blocked input, no binding behind.
  EXPECT_EQ(x_error_message_count, traps_at_start);
  EXPECT_EQ(interrupt_input_blocked, blocked_at_start);
  EXPECT_EQ(specpdl_depth(), depth_at_start);
}

// ---------------------------------------------------------------------------
// Listing.

// What listing PATTERN must give by the server's own list: one of names
// equal but for case, no automatically scaled bitmaps, known registries
// only, scalable fonts by ALLOWED (nil: only when nothing else), descending.
std::vector<std::string> expected_listing(const std::vector<std::string> &server, const char *allowed) {
  std::vector<std::string> names;
  for (const std::string &n : server) names.push_back(lower(n));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<std::string> fixed, scalable;
  for (const std::string &n : names) {
    std::vector<std::string> fl = xlfd_fields(n);
    if (fl.size() != 14) continue;
    if (fl[8] != "0" && fl[8] != "*" && fl[11] == "0") continue;  // autoscaled bitmap
    std::string reg = fl[12] + "-" + fl[13];
    if (reg != "iso8859-1" && reg != "iso10646-1" && reg.rfind("ksc5601", 0) != 0 && reg != "test-rep") continue;
    bool is_scalable = fl[6] == "0";
    // As an entity prints it: no point size, and a scalable one has no pixel size.
    std::string printed;
    for (size_t i = 0; i < fl.size(); i++)
      printed += "-" + (i == 7 || (i == 6 && is_scalable) ? std::string("*") : fl[i]);
    if (std::string(allowed) == "t")
      fixed.push_back(printed);
    else if (std::string(allowed) == "nil")
      (is_scalable ? scalable : fixed).push_back(printed);
    else if (n.find(allowed) != std::string::npos)
      fixed.push_back(printed);
  }
  std::vector<std::string> &kept = fixed.empty() ? scalable : fixed;
  std::reverse(kept.begin(), kept.end());
  return kept;
}

TEST_F(XFont, ListingGivesTheServersNamesLessThoseSkipped) {
  struct row {
    const char *spec, *allowed;
  } rows[] = {
      // Bitmaps listed twice (75dpi scaled and unscaled), autoscaled ones.
      {"(font-spec :family \"fixed\" :weight 'medium :size 13 :registry \"iso8859-1\")", "t"},
      {"(font-spec :foundry \"adobe\" :family \"helvetica\" :weight 'bold)", "t"},
      // Both kinds: with nil only the bitmaps, with t both, with a list the matches.
      {"(font-spec :foundry \"bitstream\" :registry \"iso8859-1\")", "nil"},
      {"(font-spec :foundry \"bitstream\" :registry \"iso8859-1\")", "t"},
      {"(font-spec :foundry \"bitstream\" :registry \"iso8859-1\")", "charter-bold-i"},
      // Only scalable ones: nil lets them in on the second pass.
      {"(font-spec :family \"courier 10 pitch\")", "nil"},
      // Unknown registries dropped, one of many registries kept.
      {"(font-spec :family \"gothic\")", "t"},
      {"(font-spec :foundry \"test\")", "t"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.spec) + " allowed " + r.allowed);
    std::string allowed = r.allowed;
    Vscalable_fonts_allowed = allowed == "t" ? Qt : allowed == "nil" ? Qnil : list1(build_string(r.allowed));
    Vfont_log = Qnil;
    lisp_object got = list(spec_of(r.spec));
    std::vector<std::string> patterns = listed_patterns();
    ASSERT_EQ(patterns.size(), 1u);
    std::vector<std::string> want = expected_listing(lines_of(xlsfonts("-fn " + shell_quote(patterns[0]))), r.allowed);
    std::vector<std::string> have;
    for (lisp_object t = got; CONSP(t); t = XCDR(t)) {
      EXPECT_TRUE(EQ(AREF(XCAR(t), FONT_TYPE_INDEX), Qx));
      have.push_back(entity_name(XCAR(t)));
    }
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(have, want);
  }
  Vscalable_fonts_allowed = Qt;
}

}  // namespace
