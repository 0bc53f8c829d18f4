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
#include <iterator>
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
std::string bdf_text(const std::vector<bdf_glyph> &glyphs, const std::vector<std::string> &props,
                     const char *font = "-Test-Made-Medium-R-Normal--10-100-75-75-P-50-ISO8859-1") {
  std::ostringstream o;
  o << "STARTFONT 2.1\nFONT " << font << "\nSIZE 10 75 75\n"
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

 public:
  static frame *frame_of_test() { return f; }

 protected:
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
  std::ofstream(font_dir + "/plain.bdf") << bdf_text(glyphs, {}, "plain");
  // Latin-1 family names: one that decodes within 512 bytes, one that does not.
  std::string cafe = "-latin-caf\xe9-medium-r-normal--10-100-75-75-p-50-iso8859-1";
  std::string fits = "-latin-" + std::string(200, '\xe9') + "-medium-r-normal--10-100-75-75-p-50-iso8859-1";
  std::string too_long = "-latin-" + std::string(240, '\xe8') + "-medium-r-normal--10-100-75-75-p-50-iso8859-1";
  std::ofstream(font_dir + "/fonts.dir")
      << "8\nmade.bdf -test-made-medium-r-normal--10-100-75-75-p-50-iso8859-1\n"
      << "plain.bdf -test-plain-medium-r-normal--10-100-75-75-p-40-test-rep\n"
      << "plain.bdf -test-plain-bold-r-normal--10-100-75-75-p-60-iso8859-1\n"
      << "plain.bdf -test-mean-medium-r-normal--10-100-75-75-p-0-iso8859-1\n"
      << "plain.bdf -test-neg-medium-r-normal--10-100-75-75-p--60-iso8859-1\n"
      << "made.bdf " << cafe << "\nmade.bdf " << fits << "\nmade.bdf " << too_long << "\n";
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
    if (reg != "iso8859-1" && reg != "iso8859-15" && reg != "iso10646-1" && reg.rfind("ksc5601", 0) != 0 &&
        reg != "test-rep")
      continue;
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

// The names of the entities of LIST, as they print.
std::vector<std::string> names_of(lisp_object list) {
  std::vector<std::string> out;
  for (lisp_object t = list; CONSP(t); t = XCDR(t)) out.push_back(SSDATA(Ffont_xlfd_name(XCAR(t), Qnil, Qt)));
  return out;
}

std::string registry_of(lisp_object entity) { return SSDATA(SYMBOL_NAME(AREF(entity, FONT_REGISTRY_INDEX))); }

TEST_F(XFont, RefusalsAndRetries) {
  // What the server fonts never satisfy is not even asked for.
  for (const char *spec : {"(font-spec :family \"fixed\" :lang 'ja)", "(font-spec :family \"fixed\" :otf '(latn))"}) {
    Vfont_log = Qnil;
    EXPECT_TRUE(NILP(list(spec_of(spec)))) << spec;
    EXPECT_TRUE(listed_patterns().empty()) << spec;
  }

  // Without a registry, a listing that finds nothing is tried in
  // iso10646-1 in place of the pattern's last nine bytes.
  Vfont_log = Qnil;
  lisp_object found = list(spec_of("(font-spec :family \"fixed\" :spacing 'p)"));
  std::vector<std::string> p = listed_patterns();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[1], p[0].substr(0, p[0].size() - 9) + "iso10646-1");
  ASSERT_FALSE(NILP(found));
  for (lisp_object t = found; CONSP(t); t = XCDR(t)) EXPECT_EQ(registry_of(XCAR(t)), "iso10646-1");
  // A pattern past 254 bytes is not tried again.
  Vfont_log = Qnil;
  std::string family(250, 'q');
  EXPECT_TRUE(NILP(list(spec_of(("(font-spec :family \"" + family + "\")").c_str()))));
  EXPECT_EQ(listed_patterns().size(), 1u);

  // With a registry, its alternatives in order, the first that lists something winning.
  Vface_alternative_font_registry_alist = lisp("'((\"ksc5601.1987-0\" \"ksc5601.1987-9\" \"iso10646-1\" \"iso8859-1\"))");
  Vfont_log = Qnil;
  found = list(spec_of("(font-spec :family \"fixed\" :registry \"ksc5601.1987-0\")"));
  Vface_alternative_font_registry_alist = Qnil;
  p = listed_patterns();
  ASSERT_EQ(p.size(), 3u);
  std::string stem = p[0].substr(0, p[0].size() - std::strlen("ksc5601.1987-0"));
  EXPECT_EQ(p[1], stem + "ksc5601.1987-9");
  EXPECT_EQ(p[2], stem + "iso10646-1");
  ASSERT_FALSE(NILP(found));
  for (lisp_object t = found; CONSP(t); t = XCDR(t)) EXPECT_EQ(registry_of(XCAR(t)), "iso10646-1");

  // Last, the spec's own :name, when it is not too long.
  const char *real = "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1";
  for (bool long_name : {false, true}) {
    lisp_object spec = spec_of("(font-spec :family \"nosuch\" :registry \"iso8859-1\")");
    std::string name = long_name ? std::string(real) + std::string(460, '*') : real;
    font_put_extra(spec, QCname, build_string(name.c_str()));
    Vfont_log = Qnil;
    found = list(spec);
    p = listed_patterns();
    if (long_name) {
      EXPECT_TRUE(NILP(found));
      EXPECT_EQ(p.size(), 1u);
    } else {
      ASSERT_EQ(p.size(), 2u);
      EXPECT_EQ(p[1], real);
      EXPECT_EQ(names_of(found), std::vector<std::string>{"-misc-fixed-medium-r-normal--13-*-75-75-c-70-iso8859-1"});
    }
  }
}

// The key the scripts cache files ENTITY's properties under.
lisp_object props_key(lisp_object entity) {
  lisp_object key = make_vector(8, Qnil);
  const int slots[] = {FONT_FOUNDRY_INDEX, FONT_FAMILY_INDEX, FONT_ADSTYLE_INDEX, FONT_REGISTRY_INDEX,
                       FONT_WEIGHT_INDEX,  FONT_SLANT_INDEX,  FONT_WIDTH_INDEX,   FONT_SPACING_INDEX};
  for (int i = 0; i < 8; i++) ASET(key, i, AREF(entity, slots[i]));
  return key;
}

TEST_F(XFont, ScriptsAreWorkedOutOncePerPropertySet) {
  Fclrhash(xfont_scripts_cache);
  const char *plain = "(font-spec :family \"fixed\" :registry \"iso10646-1\")";
  lisp_object all = list(spec_of(plain));
  // The distinct property sets of the fonts that must be loaded to tell.
  lisp_object distinct = make_hash_table(&hashtest_equal, 65, Weak_None, false);
  int ja_ko = 0;
  for (lisp_object t = all; CONSP(t); t = XCDR(t)) {
    lisp_object adstyle = AREF(XCAR(t), FONT_ADSTYLE_INDEX);
    if (EQ(adstyle, Qja) || EQ(adstyle, Qko))
      ja_ko++;
    else
      Fputhash(props_key(XCAR(t)), Qt, distinct);
  }
  ASSERT_GT(ja_ko, 0);
  EXPECT_EQ(XFIXNUM(Fhash_table_count(xfont_scripts_cache)), XFIXNUM(Fhash_table_count(distinct)));
  // Each set says what it has; a font passes for a script its set has.
  lisp_object cyrillic = list(spec_of("(font-spec :family \"fixed\" :registry \"iso10646-1\" :script 'cyrillic)"));
  EXPECT_FALSE(NILP(cyrillic));
  for (lisp_object t = cyrillic; CONSP(t); t = XCDR(t)) {
    lisp_object scripts = Fgethash(props_key(XCAR(t)), xfont_scripts_cache, Qt);
    EXPECT_FALSE(NILP(Fmemq(intern("cyrillic"), scripts))) << repr(scripts);
    EXPECT_FALSE(NILP(Fmemq(Qlatin, scripts))) << repr(scripts);  // every iso10646-1 set has latin
  }
  // Nothing new was loaded for the second listing, and ja and ko fonts never are.
  EXPECT_EQ(XFIXNUM(Fhash_table_count(xfont_scripts_cache)), XFIXNUM(Fhash_table_count(distinct)));
  lisp_object kana = list(spec_of("(font-spec :family \"fixed\" :registry \"iso10646-1\" :script 'kana)"));
  ASSERT_FALSE(NILP(kana));
  for (lisp_object t = kana; CONSP(t); t = XCDR(t)) {
    EXPECT_TRUE(EQ(AREF(XCAR(t), FONT_ADSTYLE_INDEX), Qja));
    EXPECT_TRUE(EQ(Fgethash(props_key(XCAR(t)), xfont_scripts_cache, Qt), Qt));
  }
  // A registry with a repertory answers for all its fonts without loading any.
  Fclrhash(xfont_scripts_cache);
  EXPECT_FALSE(NILP(list(spec_of("(font-spec :family \"gothic\" :script 'hangul)"))));
  Vfont_log = Qnil;
  EXPECT_TRUE(NILP(list(spec_of("(font-spec :family \"gothic\" :registry \"ksc5601.1987-0\" :script 'thai)"))));
  EXPECT_TRUE(listed_patterns().empty());  // refused before the server was asked
  EXPECT_EQ(XFIXNUM(Fhash_table_count(xfont_scripts_cache)), 0);
}

TEST_F(XFont, NamesFromTheServerAreDecodedWholeOrSkipped) {
  lisp_object got = list(spec_of("(font-spec :foundry \"latin\")"));
  std::vector<std::string> families;
  for (lisp_object t = got; CONSP(t); t = XCDR(t)) families.push_back(SSDATA(SYMBOL_NAME(AREF(XCAR(t), FONT_FAMILY_INDEX))));
  std::string long_family;
  for (int i = 0; i < 200; i++) long_family += "\xc3\xa9";
  std::sort(families.begin(), families.end());
  EXPECT_EQ(families, (std::vector<std::string>{"caf\xc3\xa9", long_family}));
}

TEST_F(XFont, FamilyListNamesEachServerFamilyOnce) {
  std::vector<std::string> want;
  for (const std::string &n : lines_of(xlsfonts("-fn '-*-*-*-*-*-*-*-*-*-*-*-*-*-*'"))) {
    std::vector<std::string> fl = xlfd_fields(n);
    if (fl.size() < 2 || fl[1].empty()) continue;
    std::string utf8;
    for (unsigned char c : fl[1])
      utf8 += c < 0x80 ? std::string(1, char(c)) : std::string{char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    want.push_back(utf8);
  }
  std::sort(want.begin(), want.end());
  want.erase(std::unique(want.begin(), want.end()), want.end());
  std::vector<std::string> have;
  for (lisp_object t = xfont_driver.list_family(f); CONSP(t); t = XCDR(t)) {
    ASSERT_TRUE(SYMBOLP(XCAR(t)));
    have.push_back(SSDATA(SYMBOL_NAME(XCAR(t))));
  }
  std::sort(have.begin(), have.end());
  EXPECT_EQ(std::adjacent_find(have.begin(), have.end()), have.end());  // once each
  std::vector<std::string> missing, extra;
  std::set_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(missing));
  std::set_difference(have.begin(), have.end(), want.begin(), want.end(), std::back_inserter(extra));
  EXPECT_EQ(missing, std::vector<std::string>{});
  EXPECT_EQ(extra, std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Opening.

// What `xlsfonts -ll' says of NAME: "ascent", "descent", "min.width",
// "max.width" ... and each property by its name.
std::map<std::string, std::string> server_description(const std::string &name) {
  std::map<std::string, std::string> d;
  bool in_props = false;
  for (const std::string &line : lines_of(run_command("xlsfonts -ll -fn " + shell_quote(name), true).out)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "properties:") {
      in_props = true;
    } else if (key == "ascent:" || key == "descent:") {
      in >> d[key.substr(0, key.size() - 1)];
    } else if (key == "min" || key == "max") {
      const char *fields[] = {"width", "left", "right", "asc", "desc"};
      for (const char *f : fields) in >> d[key + "." + f];
    } else if (in_props && !key.empty() && (std::isupper((unsigned char)key[0]) || key[0] == '_')) {
      std::string value;
      std::getline(in, value);
      value.erase(0, value.find_first_not_of(" \t"));
      d[key] = value;
    }
  }
  return d;
}

TEST_F(XFont, OpenedFontsDescribeWhatTheServerLoaded) {
  struct row {
    const char *name;
    int average_width;  // what the font-object gets
  } rows[] = {
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", 7},       // a cell font: its one width
      {"-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso8859-1", 6},  // AVERAGE_WIDTH / 10
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso10646-1", 7},      // a two-byte font
      {"-test-made-medium-r-normal--10-100-75-75-p-50-iso8859-1", 5},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::map<std::string, std::string> d = server_description(r.name);
    ASSERT_FALSE(d["ascent"].empty());
    lisp_object obj = open(r.name);
    ASSERT_TRUE(FONT_OBJECT_P(obj));
    font *fnt = XFONT_OBJECT(obj);
    EXPECT_TRUE(EQ(AREF(obj, FONT_TYPE_INDEX), Qx));
    EXPECT_EQ(fnt->driver, &xfont_driver);
    EXPECT_EQ(fnt->ascent, std::stoi(d["ascent"]));
    EXPECT_EQ(fnt->descent, std::stoi(d["descent"]));
    EXPECT_EQ(fnt->height, fnt->ascent + fnt->descent);
    EXPECT_EQ(fnt->min_width, std::stoi(d["min.width"]));
    EXPECT_EQ(fnt->max_width, std::stoi(d["max.width"]));
    EXPECT_EQ(fnt->average_width, r.average_width);
    auto prop = [&](const char *name, int absent) { return d.count(name) ? std::stoi(d[name]) : absent; };
    EXPECT_EQ(fnt->underline_thickness, prop("UNDERLINE_THICKNESS", 0));
    EXPECT_EQ(fnt->underline_position, prop("UNDERLINE_POSITION", -1));
    EXPECT_EQ(fnt->baseline_offset, prop("_VOMB_BASELINE_OFFSET", 0));
    EXPECT_EQ(fnt->relative_compose, prop("_VOMB_RELATIVE_COMPOSE", 0));
    EXPECT_EQ(fnt->default_ascent, prop("_VOMB_DEFAULT_ASCENT", 0));
    // The server's full name, lower-cased, names the object.
    ASSERT_TRUE(STRINGP(AREF(obj, FONT_FULLNAME_INDEX)));
    EXPECT_EQ(std::string(SSDATA(AREF(obj, FONT_FULLNAME_INDEX))), lower(d["FONT"]));
    EXPECT_TRUE(EQ(AREF(obj, FONT_NAME_INDEX), AREF(obj, FONT_FULLNAME_INDEX)));
    xfont_driver.close_font(fnt);
  }
}

TEST_F(XFont, OpeningChoosesSizeResolutionAndWidths) {
  // The entity's size, else the one asked for, else 14.
  struct size_row {
    const char *name;
    int asked, pixel_size;
  } sizes[] = {
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", 20, 13},
      {"-bitstream-courier 10 pitch-medium-r-normal--0-0-0-0-m-0-iso8859-1", 20, 20},
      {"-bitstream-courier 10 pitch-medium-r-normal--0-0-0-0-m-0-iso8859-1", 0, 14},
  };
  for (const size_row &r : sizes) {
    lisp_object obj = open(r.name, r.asked);
    ASSERT_TRUE(FONT_OBJECT_P(obj)) << r.name;
    EXPECT_EQ(XFONT_OBJECT(obj)->pixel_size, r.pixel_size) << r.name;
    EXPECT_TRUE(EQ(AREF(obj, FONT_SIZE_INDEX), make_fixnum(r.pixel_size))) << r.name;
    xfont_driver.close_font(XFONT_OBJECT(obj));
  }

  // A resolution the unscaled directory lacks: opened with any resolution.
  Vfont_log = Qnil;
  lisp_object obj = open("-test-made-medium-r-normal--10-100-72-72-p-50-iso8859-1");
  ASSERT_TRUE(FONT_OBJECT_P(obj));
  EXPECT_TRUE(EQ(AREF(obj, FONT_DPI_INDEX), make_fixnum(75)));
  xfont_driver.close_font(XFONT_OBJECT(obj));

  // A short FONT property leaves the name asked for and no full name; the
  // average width is the name's, else the mean of the printable glyphs.
  struct width_row {
    const char *name;
    int average_width, space_width;
  } widths[] = {
      {"-test-plain-bold-r-normal--10-100-75-75-p-60-iso8859-1", 6, 4},
      {"-test-mean-medium-r-normal--10-100-75-75-p-0-iso8859-1", (4 + 5 + 7 + 3) / 4, 4},
  };
  for (const width_row &r : widths) {
    obj = open(r.name);
    ASSERT_TRUE(FONT_OBJECT_P(obj)) << r.name;
    EXPECT_TRUE(NILP(AREF(obj, FONT_FULLNAME_INDEX)));
    std::string asked = r.name;
    asked.replace(asked.find("-100-75"), 4, "-*");  // the point size is not asked for
    EXPECT_EQ(std::string(SSDATA(AREF(obj, FONT_NAME_INDEX))), asked);
    EXPECT_EQ(XFONT_OBJECT(obj)->average_width, r.average_width) << r.name;
    EXPECT_EQ(XFONT_OBJECT(obj)->space_width, r.space_width) << r.name;
    xfont_driver.close_font(XFONT_OBJECT(obj));
  }
  // A negative average width counts by its size.
  lisp_object neg = font_make_entity();
  const char *neg_name = "-test-neg-medium-r-normal--10-100-75-75-p-0-iso8859-1";
  ASSERT_EQ(font_parse_xlfd(neg_name, ptrdiff_t(std::strlen(neg_name)), neg), 0);
  ASET(neg, FONT_TYPE_INDEX, Qx);
  char unparsed[512];
  ASET(neg, FONT_AVGWIDTH_INDEX, make_fixnum(-60));
  ASSERT_GT(font_unparse_xlfd(neg, 10, unparsed, sizeof unparsed), 0);
  obj = xfont_driver.open_font(f, neg, 0);
  ASSERT_TRUE(FONT_OBJECT_P(obj)) << unparsed;
  EXPECT_EQ(XFONT_OBJECT(obj)->average_width, 6);
  xfont_driver.close_font(XFONT_OBJECT(obj));

  // Failures are logged and give nil.
  struct failure_row {
    const char *name, *logged;
  } failures[] = {
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-koi8-r", "  x:unknown registry"},
      {"-test-none-medium-r-normal--10-100-75-75-p-50-iso8859-1", "  x:open failed"},
  };
  for (const failure_row &r : failures) {
    Vfont_log = Qnil;
    EXPECT_TRUE(NILP(open(r.name))) << r.name;
    ASSERT_TRUE(CONSP(Vfont_log)) << r.name;
    EXPECT_TRUE(EQ(XCAR(XCAR(Vfont_log)), intern(r.logged))) << repr(Vfont_log);
  }

  // Vertical centering by the full name.
  Vvertical_centering_font_regexp = build_string("-TEST-MADE-");
  obj = open("-test-made-medium-r-normal--10-100-75-75-p-50-iso8859-1");
  lisp_object other = open("-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1");
  Vvertical_centering_font_regexp = Qnil;
  EXPECT_TRUE(XFONT_OBJECT(obj)->vertical_centering);
  EXPECT_FALSE(XFONT_OBJECT(other)->vertical_centering);
  xfont_driver.close_font(XFONT_OBJECT(obj));
  xfont_driver.close_font(XFONT_OBJECT(other));
}

// Whether the server still has font FID.
bool server_has_font(Display *dpy, Font fid) {
  x_catch_errors(dpy);
  XFontStruct *q = XQueryFont(dpy, fid);
  bool gone = x_had_errors_p(dpy);
  x_uncatch_errors();
  if (q) XFreeFontInfo(nullptr, q, 1);  // its per-character metrics too
  return q && !gone;
}

TEST_F(XFont, ClosingFreesOnlyOnTheDisplayThatOpened) {
  Display *dpy = dpyinfo->display;
  for (bool same_display : {true, false}) {
    lisp_object obj = open("-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1");
    ASSERT_TRUE(FONT_OBJECT_P(obj));
    auto *info = reinterpret_cast<xfont_info *>(XFONT_OBJECT(obj));
    XFontStruct *xfont = info->xfont;
    Font fid = xfont->fid;  // closing on the same display frees the record
    EXPECT_EQ(info->display, dpy);
    EXPECT_EQ(info->x_display_id, uint32_t(dpyinfo->serial));
    EXPECT_EQ(xfont_driver.check(f, XFONT_OBJECT(obj)), 0);
    if (!same_display) info->x_display_id++;  // as if a later connection reused the Display
    xfont_driver.close_font(XFONT_OBJECT(obj));
    EXPECT_EQ(info->xfont, nullptr);
    xfont_driver.close_font(XFONT_OBJECT(obj));  // a second close does nothing
    EXPECT_EQ(server_has_font(dpy, fid), !same_display);
    if (!same_display) XFreeFont(dpy, xfont);
  }
}

// ---------------------------------------------------------------------------
// Characters, codes and extents.

TEST_F(XFont, HasCharByRegistryAndAddedStyle) {
  struct row {
    const char *name;
    int c, answer;
  } rows[] = {
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", 'a', 1},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", 0xE9, -1},  // no repertory
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso10646-1", 0x42F, -1},
      {"-misc-fixed-medium-r-normal-ja-13-120-75-75-c-120-iso10646-1", 0x3042, 1},
      {"-misc-fixed-medium-r-normal-ja-13-120-75-75-c-120-iso10646-1", 0xAC00, 0},
      {"-misc-fixed-medium-r-normal-ko-18-120-100-100-c-180-iso10646-1", 0xAC00, 1},
      {"-misc-fixed-medium-r-normal-ko-18-120-100-100-c-180-iso10646-1", 0xE01, 0},
      {"-daewoo-gothic-medium-r-normal--16-120-100-100-c-160-ksc5601.1987-0", 0xD55C, 1},
      {"-daewoo-gothic-medium-r-normal--16-120-100-100-c-160-ksc5601.1987-0", 0xE01, 0},
      {"-test-plain-medium-r-normal--10-100-75-75-p-40-test-rep", 0xE9, 1},
      {"-test-plain-medium-r-normal--10-100-75-75-p-40-test-rep", 0x100, 0},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-koi8-r", 'a', 0},  // unknown registry
  };
  for (const row &r : rows) {
    lisp_object entity = font_make_entity();
    ASSERT_EQ(font_parse_xlfd(r.name, ptrdiff_t(std::strlen(r.name)), entity), 0);
    EXPECT_EQ(xfont_driver.has_char(entity, r.c), r.answer) << r.name << " U+" << std::hex << r.c;
  }
}

TEST_F(XFont, EncodingGivesCodesTheFontHas) {
  struct row {
    const char *name;
    int c;
    uint32_t code;
  } rows[] = {
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", 'A', 0x41},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", 0xE9, 0xE9},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", 0x101, FONT_INVALID_CODE},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso10646-1", 0x42F, 0x42F},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso10646-1", 0x4E00, FONT_INVALID_CODE},  // no glyph
      {"-misc-fixed-medium-r-normal-ja-13-120-75-75-c-120-iso10646-1", 0x3042, 0x3042},
      {"-daewoo-gothic-medium-r-normal--16-120-100-100-c-160-ksc5601.1987-0", 0xD55C, 0x4751},
      {"-daewoo-gothic-medium-r-normal--16-120-100-100-c-160-ksc5601.1987-0", 0xE01, FONT_INVALID_CODE},
      {"-test-made-medium-r-normal--10-100-75-75-p-50-iso8859-1", 'D', FONT_INVALID_CODE},  // missing glyph
  };
  for (const row &r : rows) {
    lisp_object obj = open(r.name);
    ASSERT_TRUE(FONT_OBJECT_P(obj)) << r.name;
    EXPECT_EQ(xfont_driver.encode_char(XFONT_OBJECT(obj), r.c), r.code) << r.name << " U+" << std::hex << r.c;
    xfont_driver.close_font(XFONT_OBJECT(obj));
  }
}

TEST_F(XFont, ExtentsOverRunsWithMissingCodes) {
  lisp_object obj = open("-test-made-medium-r-normal--10-100-75-75-p-50-iso8859-1");
  ASSERT_TRUE(FONT_OBJECT_P(obj));
  // A: width 5, box 0..4, up 8; B: 7, 1..6, 6 up 2 down; C: 3, -1..2, 7 up 1 down.
  struct row {
    std::vector<uint32_t> codes;
    font_metrics m;
  } rows[] = {
      {{'A'}, {0, 4, 5, 8, 0}},
      {{'A', 'B'}, {0, 11, 12, 8, 2}},
      {{'C', 'A'}, {-1, 7, 8, 8, 1}},
      {{'A', 'D', 0x10041, 'B'}, {0, 11, 12, 8, 2}},
      {{'D', 0x10042}, {99, 99, 0, 99, 99}},  // none found: only the width is set
      {{}, {99, 99, 0, 99, 99}},
  };
  for (const row &r : rows) {
    font_metrics m = {99, 99, 99, 99, 99};
    xfont_driver.text_extents(XFONT_OBJECT(obj), r.codes.data(), int(r.codes.size()), &m);
    EXPECT_EQ((std::vector<int>{m.lbearing, m.rbearing, m.width, m.ascent, m.descent}),
              (std::vector<int>{r.m.lbearing, r.m.rbearing, r.m.width, r.m.ascent, r.m.descent}))
        << r.codes.size() << " codes";
  }
  xfont_driver.close_font(XFONT_OBJECT(obj));
}

// ---------------------------------------------------------------------------
// Drawing.

std::vector<char> window_pixels(Display *dpy, Window w) {
  XSync(dpy, False);
  XImage *img = XGetImage(dpy, w, 0, 0, 600, 200, AllPlanes, ZPixmap);
  std::vector<char> bytes(img->data, img->data + img->bytes_per_line * img->height);
  XDestroyImage(img);
  return bytes;
}

TEST_F(XFont, DrawingMatchesXlibsOwnCalls) {
  Display *dpy = dpyinfo->display;
  struct row {
    const char *font;
    std::vector<uint32_t> codes;
    bool background, padding, faces_gc;
  } rows[] = {
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", {'H', 'e', 'l', 'l', 'o', ',', ' ', 0xE9}, false, false, false},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", {'H', 'e', 'l', 'l', 'o'}, true, false, true},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", {'W', 'i', 'd', 'e'}, false, true, false},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", {'W', 'i', 'd', 'e'}, true, true, false},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso10646-1", {'H', 0x42F, 0x3A3, 0x416}, false, false, true},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso10646-1", {'H', 0x42F, 0x3A3, 0x416}, true, false, false},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso10646-1", {0x42F, 'x', 0x3A3}, true, true, false},
      // Past the stack buffers: 16384 one-byte codes, 8192 two-byte ones.
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1", std::vector<uint32_t>(16400, 'M'), true, false, false},
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso10646-1", std::vector<uint32_t>(8200, 0x42F), false, false, false},
  };
  unsigned long white = WhitePixelOfScreen(dpyinfo->screen), black = BlackPixelOfScreen(dpyinfo->screen);
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.font) + (r.background ? " background" : "") + (r.padding ? " padding" : ""));
    lisp_object obj = open(r.font);
    ASSERT_TRUE(FONT_OBJECT_P(obj));
    font *fnt = XFONT_OBJECT(obj);
    XFontStruct *xfont = reinterpret_cast<xfont_info *>(fnt)->xfont;
    XGCValues v = {};
    v.foreground = black;
    v.background = 0x3366CC & (white | 0xFFFFFF);
    GC face_gc = XCreateGC(dpy, out.window_desc, GCForeground | GCBackground, &v);
    GC other_gc = XCreateGC(dpy, out.window_desc, GCForeground | GCBackground, &v);
    face fc = {};
    fc.gc = face_gc;
    fc.font = fnt;
    xfont_driver.prepare_face(f, &fc);  // the face's context gets the font here
    std::vector<uint32_t> codes = r.codes;
    codes.insert(codes.begin(), 'Z');  // drawn from index 1
    glyph_string s = {};
    s.f = f;
    s.face = &fc;
    s.font = fnt;
    s.gc = r.faces_gc ? face_gc : other_gc;
    s.char2b = codes.data();
    s.nchars = int(codes.size());
    s.padding_p = r.padding;
    s.width = 0;
    XClearWindow(dpy, out.window_desc);
    XClearWindow(dpy, window_b);
    std::vector<char> blank = window_pixels(dpy, window_b);
    int x = 10, y = 30, n = int(r.codes.size());
    EXPECT_EQ(xfont_driver.draw(&s, 1, 1 + n, x, y, r.background), n);

    // The same through Xlib.
    GC ref = XCreateGC(dpy, window_b, GCForeground | GCBackground, &v);
    XSetFont(dpy, ref, xfont->fid);
    bool two_byte = xfont->min_byte1 != 0 || xfont->max_byte1 != 0;
    std::vector<char> bytes;
    std::vector<XChar2b> pairs;
    for (uint32_t c : r.codes) {
      bytes.push_back(char(c & 0xFF));
      pairs.push_back(XChar2b{(unsigned char)(c >> 8), (unsigned char)(c & 0xFF)});
    }
    for (int i = 0; i < (r.padding ? n : 1); i++) {
      int k = r.padding ? 1 : n, at = r.padding ? i : 0;
      if (two_byte)
        (r.background ? XDrawImageString16 : XDrawString16)(dpy, window_b, ref, x + at, y, pairs.data() + at, k);
      else
        (r.background ? XDrawImageString : XDrawString)(dpy, window_b, ref, x + at, y, bytes.data() + at, k);
    }
    std::vector<char> mine = window_pixels(dpy, out.window_desc), theirs = window_pixels(dpy, window_b);
    EXPECT_NE(theirs, blank);
    EXPECT_TRUE(mine == theirs);
    XFreeGC(dpy, ref);
    XFreeGC(dpy, face_gc);
    XFreeGC(dpy, other_gc);
    xfont_driver.close_font(fnt);
  }
}

// A window of the visual VI and colormap CMAP beside the others.
Window argb_window(Display *dpy, Window root, XVisualInfo &vi, Colormap cmap, int y) {
  XSetWindowAttributes a = {};
  a.colormap = cmap;
  a.background_pixel = 0xFFFFFFFF;
  a.border_pixel = 0;
  Window w = XCreateWindow(dpy, root, 620, y, 600, 200, 0, 32, InputOutput, vi.visual,
                           CWColormap | CWBackPixel | CWBorderPixel, &a);
  XMapWindow(dpy, w);
  return w;
}

TEST_F(XFont, BackgroundThroughXRenderOnAnAlphaVisual) {
  Display *dpy = dpyinfo->display;
  XVisualInfo vi;
  if (!XMatchVisualInfo(dpy, XScreenNumberOfScreen(dpyinfo->screen), 32, TrueColor, &vi))
    GTEST_SKIP() << "no 32-bit visual";
  Colormap cmap = XCreateColormap(dpy, dpyinfo->root_window, vi.visual, AllocNone);
  Window mine = argb_window(dpy, dpyinfo->root_window, vi, cmap, 0), theirs = argb_window(dpy, dpyinfo->root_window, vi, cmap, 300);
  // The display as one whose frames use that visual.
  x_display_info saved = *dpyinfo;
  x_frame_output saved_out = out;
  dpyinfo->alpha_bits = 8;
  dpyinfo->colormap = cmap;
  dpyinfo->render_format = XRenderFindVisualFormat(dpy, vi.visual);
  out.window_desc = out.draw_desc = mine;
  out.picture = None;
  lisp_object obj = open("-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1");
  ASSERT_TRUE(FONT_OBJECT_P(obj));
  font *fnt = XFONT_OBJECT(obj);
  XGCValues v = {};
  v.foreground = 0xFF000000;
  v.background = 0xFF3366CC;
  for (bool cursor : {false, true}) {
    f->alpha_background = cursor ? 0.25 : 1.0;  // the cursor's background is never see-through
    GC gc = XCreateGC(dpy, mine, GCForeground | GCBackground, &v);
    std::vector<uint32_t> codes = {'A', 'l', 'p', 'h', 'a'};
    glyph_string s = {};
    s.f = f, s.font = fnt, s.gc = gc, s.char2b = codes.data(), s.nchars = 5, s.width = 5 * 7 + 3;
    s.hl = cursor ? DRAW_CURSOR : DRAW_NORMAL_TEXT;
    XClearWindow(dpy, mine);
    XClearWindow(dpy, theirs);
    EXPECT_EQ(xfont_driver.draw(&s, 0, 5, 10, 30, true), 5);
    EXPECT_NE(out.picture, None);
    GC ref = XCreateGC(dpy, theirs, GCForeground | GCBackground, &v);
    XSetFont(dpy, ref, reinterpret_cast<xfont_info *>(fnt)->xfont->fid);
    XSetForeground(dpy, ref, v.background);
    XFillRectangle(dpy, theirs, ref, 10, 30 - fnt->ascent, unsigned(s.width), unsigned(fnt->height));
    XSetForeground(dpy, ref, v.foreground);
    XDrawString(dpy, theirs, ref, 10, 30, "Alpha", 5);
    EXPECT_TRUE(window_pixels(dpy, mine) == window_pixels(dpy, theirs)) << (cursor ? "cursor" : "text");
    XFreeGC(dpy, ref);
    XFreeGC(dpy, gc);
  }
  xfont_driver.close_font(fnt);
  XRenderFreePicture(dpy, out.picture);
  *dpyinfo = saved;
  out = saved_out;
  f->alpha_background = 1.0;
}

// ---------------------------------------------------------------------------
// Name conversions.

TEST(XFontNames, DecodingStaysInsideItsBuffer) {
  struct row {
    std::string in;
    int len, size, result;
    std::string out;
  } rows[] = {
      {"abc", -1, 512, 3, "abc"},
      {"a\xe9z", -1, 512, 4, "a\xc3\xa9z"},
      {"abcdef", 3, 512, 3, "abc"},
      {std::string("ab\0cd", 5), 5, 512, 2, "ab"},
      {std::string(511, 'n'), -1, 512, 511, std::string(511, 'n')},
      {std::string(512, 'n'), -1, 512, -1, ""},
      {std::string(255, '\xe9'), -1, 512, 510, ""},
      {std::string(256, '\xe9'), -1, 512, -1, ""},
      {"\xe9\xe9", -1, 4, -1, ""},  // 4 bytes and the NUL do not fit in 4
      {"\xe9", -1, 3, 2, "\xc3\xa9"},
  };
  for (const row &r : rows) {
    std::vector<char> buf(size_t(r.size) + 16, '#');
    int got = xfont_decode_coding_xlfd(r.in.data(), r.len, buf.data(), r.size);
    EXPECT_EQ(got, r.result) << r.in.size() << " bytes into " << r.size;
    for (size_t i = size_t(r.size); i < buf.size(); i++) ASSERT_EQ(buf[i], '#') << "written past the buffer";
    if (got >= 0 && !r.out.empty()) {
      EXPECT_EQ(std::string(buf.data()), r.out);
    }
  }
}

TEST(XFontNames, EncodingToLatin1) {
  ensure_lisp_world();
  struct row {
    std::string in;
    int result;
    std::string out;
  } rows[] = {
      {"-misc-fixed-*", 13, "-misc-fixed-*"},
      {"caf\xc3\xa9", 4, "caf\xe9"},
      {"\xc4\x81", -1, ""},      // U+0101 is past Latin-1
      {"a\xc1\x80", -1, ""},     // a raw byte
      {"", 0, ""},
  };
  for (const row &r : rows) {
    std::vector<char> buf(r.in.begin(), r.in.end());
    buf.push_back('\0');
    EXPECT_EQ(xfont_encode_coding_xlfd(buf.data()), r.result) << r.in;
    if (r.result >= 0) {
      EXPECT_EQ(std::string(buf.data()), r.out);
    }
  }
}

// ---------------------------------------------------------------------------
// Exits and the collector.

TEST_F(XFont, NonLocalExitsLeaveNoTrapBehind) {
  // A bad pattern of scalable-fonts-allowed signals in the middle of a
  // listing; the fixture's tear-down finds no trap and no blocked input.
  Vscalable_fonts_allowed = list1(build_string("\\("));
  lisp_object err = error_from([] { list(spec_of("(font-spec :family \"fixed\" :size 13)")); });
  Vscalable_fonts_allowed = Qt;
  EXPECT_FALSE(NILP(err));
  EXPECT_EQ(x_error_message_count, traps_at_start);
  EXPECT_EQ(interrupt_input_blocked, blocked_at_start);
  // Likewise a bad centering pattern while opening.
  Vvertical_centering_font_regexp = build_string("\\(");
  err = error_from([] { open("-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1"); });
  Vvertical_centering_font_regexp = Qnil;
  EXPECT_FALSE(NILP(err));
}

// Overwrite the stack below the caller, so that the collector's scan of it
// finds no stale pointer to what the test let go.
[[gnu::noinline]] void scrub_stack() {
  volatile char junk[64 * 1024];
  for (size_t i = 0; i < sizeof junk; i++) junk[i] = 0;
}

// The (SPEC . ENTITIES) entries of the x back end's part of F's cache.
int cache_entries(frame *f) {
  int n = 0;
  for (lisp_object t = XCDR(font_get_cache(f, &xfont_driver)); CONSP(t); t = XCDR(t)) n += CONSP(XCAR(t));
  return n;
}

lisp_object kept_font;  // staticpro'd by the test

[[gnu::noinline]] void list_into_cache(const char *family, bool open_one) {
  std::string text = std::string("(font-spec :family \"") + family + "\" :size 13)";
  frame *f = XFont::frame_of_test();
  lisp_object found = Flist_fonts(lisp(text.c_str()), make_lisp_frame(f), Qnil, Qnil);
  if (open_one && CONSP(found)) kept_font = font_open_entity(f, XCAR(found), 13);
}

// Instrumented frames leave stale words that the conservative stack scan
// rightly honours, so under the address sanitizer an entry may outlive a
// collection: there only what must be kept is checked.
void expect_entries(int got, int want) {
#ifdef __SANITIZE_ADDRESS__
  EXPECT_GE(got, want);
#else
  EXPECT_EQ(got, want);
#endif
}

TEST_F(XFont, CollectionCompactsTheDisplaysFontCache) {
  static bool registered;
  if (!registered) {
    registered = true;
    staticpro(&kept_font);
    register_font_driver(&xfont_driver, f);
    font_update_drivers(f, list1(Qx));
  }
  kept_font = Qnil;
  Fclear_font_cache();
  struct row {
    const char *family;
    bool open_one, inhibit;
    int after_first, after_release;  // entries after a collection, and after one more with the font dropped
  } rows[] = {
      {"fixed", false, false, 0, 0},      // nothing reaches it
      {"helvetica", true, false, 1, 0},   // kept while a font of it is live
      {"courier", false, true, 1, 1},     // kept while compacting is inhibited
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.family);
    int before = cache_entries(f);
    list_into_cache(r.family, r.open_one);
    ASSERT_EQ(cache_entries(f), before + 1);
    if (r.open_one) {
      ASSERT_TRUE(FONT_OBJECT_P(kept_font));
    }
    inhibit_compacting_font_caches = r.inhibit;
    scrub_stack();
    Fgarbage_collect();
    expect_entries(cache_entries(f), before + r.after_first);
    kept_font = Qnil;
    scrub_stack();
    Fgarbage_collect();
    expect_entries(cache_entries(f), before + r.after_release);
    inhibit_compacting_font_caches = false;
  }
  Fgarbage_collect();
  expect_entries(cache_entries(f), 0);
}

}  // namespace
