// The FreeType back end called through its driver table against a font
// configuration of its own (DejaVu and the X misc PCF fonts): listing and
// matching cross-checked with fc-list and fc-match, metrics, glyph codes,
// extents, bitmaps and anchor points with FreeType's own figures read
// through python3-freetype, the shared faces and the rendering patterns.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "alloc.h"
#include "eval.h"
#include "fns.h"
#include "font.h"
#include "ftfont.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

// Set in SetUpTestSuite, with no trailing slash. run_lines and python_figures build their paths
// from it, so neither may run before the suite's setup.
std::string conf_dir;

// Runs COMMAND with the test configuration; its output lines.
std::vector<std::string> run_lines(const std::string &command) {
  std::vector<std::string> lines;
  // The assignment in front of COMMAND sets the variable for the child alone. The string goes
  // through the shell, so callers must quote whatever they splice in. The exit status isn't looked
  // at: a command that fails shows up as missing lines, which is why callers check the number of
  // lines or figures first.
  FILE *p = popen(("FONTCONFIG_FILE=" + conf_dir + "/fonts.conf " + command).c_str(), "r");
  if (!p) return lines;
  char buf[4096];
  std::string cur;
  // fgets hands over at most 4095 characters at a time, so a longer line arrives in pieces. They
  // collect in cur until one ends in a newline.
  while (fgets(buf, sizeof buf, p)) {
    cur += buf;
    if (!cur.empty() && cur.back() == '\n') {
      cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    }
  }
  // Formats such as '%{family[0]}' print no newline, so the last line may end at end of file and
  // still has to count.
  if (!cur.empty()) lines.push_back(cur);
  pclose(p);
  return lines;
}

// Within single quotes the shell takes everything literally except the quote itself, which is
// written as close, escaped quote, reopen: a'b becomes 'a'\''b'. An empty string becomes '', which
// still reaches the command as an argument.
std::string shell_quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// fc-list's fonts for PATTERN as "FILE|INDEX|STYLE|SPACING|CAPABILITY" rows,
// asking for the properties listing asks for (fontconfig's order depends on them).
std::vector<std::string> fc_list(const std::string &pattern, const char *more = "") {
  // The doubled backslash leaves \n for fc-list to expand, giving one row per font. The names
  // after the pattern are the properties to fetch, and MORE adds to them.
  return run_lines("fc-list -f '%{file}|%{index}|%{style[0]}|%{spacing}|%{capability}\\n' " + shell_quote(pattern) +
                   " foundry family weight slant width pixelsize spacing scalable style file index capability"
                   " fontformat " + more);
}

// N counts from 0. An empty field comes back empty, even the last one: field 4 of "f|0|Bold|100|"
// is "". The filters rely on this for fonts that have no spacing or capability.
std::string field(const std::string &row, int n) {
  std::stringstream ss(row);
  std::string f;
  for (int i = 0; i <= n; i++) std::getline(ss, f, '|');
  return f;
}

// The :font-entity extra holds (FILE . INDEX). The result has the form "FILE|INDEX", the same as
// file_index makes and as fc-match prints, so the two sides compare as plain strings. ENTITY must
// carry that extra.
std::string key_of(lisp_object entity) {
  lisp_object key = Fcdr(Fassq(QCfont_entity, AREF(entity, FONT_EXTRA_INDEX)));
  return std::string(SSDATA(XCAR(key))) + "|" + std::to_string(XFIXNUM(XCDR(key)));
}

// Keeps the order of the list, which the listing tests compare too; nil gives an empty vector.
std::vector<std::string> keys_of(lisp_object list) {
  std::vector<std::string> keys;
  for (; CONSP(list); list = XCDR(list)) keys.push_back(key_of(XCAR(list)));
  return keys;
}

// Fread_from_string returns the object read together with the end position, hence the Fcar. Just
// the first form in the string is evaluated, with lexical binding on.
lisp_object eval_form(const char *form) { return Feval(Fcar(Fread_from_string(build_string(form), Qnil, Qnil)), Qt); }

// The first word of python3-freetype's answer to SCRIPT run on FILE at SIZE.
std::vector<long> python_figures(const std::string &script, const std::string &file, int size) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // python3 opens the script.
  std::ofstream(conf_dir + "/figures.py") << script;
  std::vector<std::string> out =
      run_lines("/usr/bin/python3 " + conf_dir + "/figures.py " + shell_quote(file) + " " + std::to_string(size));
  // Takes every number on the first output line, up to the first word that isn't one. A script
  // that fails prints nothing on stdout and gives an empty vector, so callers assert the count
  // before indexing.
  std::vector<long> v;
  if (!out.empty()) {
    std::stringstream ss(out[0]);
    long x;
    while (ss >> x) v.push_back(x);
  }
  return v;
}

// Ascent, descent, height, line height, underline position and thickness,
// minimum, average and space width, maximum advance: rounded as the opening rounds.
const char *metrics_script = R"(
import sys, freetype
f = freetype.Face(sys.argv[1]); s = int(sys.argv[2]); f.set_pixel_sizes(s, s)
if f.is_scalable:
    r = lambda u: int(u * s / f.units_per_EM + 0.5)
    a, d, h = r(f.ascender), r(-f.descender), r(f.height)
    up, ut, mx = r(-f.underline_position), r(f.underline_thickness), r(f.max_advance_width)
else:
    m = f.size
    a, d, h = m.ascender >> 6, -m.descender >> 6, m.height >> 6
    up, ut, mx = -1, 0, m.max_advance >> 6
adv = []
sp = 0
for c in range(32, 127):
    try:
        f.load_char(chr(c), freetype.FT_LOAD_DEFAULT)
    except freetype.FT_Exception:
        continue
    x = f.glyph.metrics.horiAdvance >> 6
    adv.append(x)
    if c == 32: sp = x
pos = [x for x in adv if x > 0]
print(a, d, a + d, h, up, ut, min(pos) if pos else 0, sum(adv) // len(adv) if adv else 0, sp, mx)
)";

// Glyph index of A, its extents, outline point count and first point, and its 1- and 8-bit bitmaps.
const char *glyph_script = R"(
import sys, freetype
f = freetype.Face(sys.argv[1]); s = int(sys.argv[2]); f.set_pixel_sizes(s, s)
g = f.get_char_index(65)
f.load_glyph(g, freetype.FT_LOAD_DEFAULT)
m = f.glyph.metrics
out = [g, m.horiBearingX >> 6, (m.horiBearingX + m.width) >> 6, m.horiBearingY >> 6, (m.height - m.horiBearingY) >> 6,
       m.horiAdvance >> 6, f.glyph.outline.n_points, f.glyph.outline.points[0][0], f.glyph.outline.points[0][1]]
for flags in (freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_MONO, freetype.FT_LOAD_RENDER):
    f.load_glyph(g, flags)
    b = f.glyph.bitmap
    out += [b.rows, b.width, b.pitch, f.glyph.bitmap_left, f.glyph.bitmap_top]
print(*out)
)";

// Fixture that gives the in-process fontconfig and the command line tools the same small font set.
// The configuration is made once for the suite, while the font log is saved and put back around
// each test.
class FtFont : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/ftfont-test-XXXXXX";
    conf_dir = mkdtemp(tmpl);
    // Just two font folders are named, which keeps other installed fonts out of the comparisons.
    // The cache lies in the temporary folder and goes away with it. The aliases give the generic
    // names a fixed answer.
    std::ofstream(conf_dir + "/fonts.conf")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
           "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n  <dir>/usr/share/fonts/X11/misc</dir>\n"
           "  <cachedir>" + conf_dir + "/cache</cachedir>\n"
           "  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>\n"
           "  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
           "</fontconfig>\n";
    // Must happen before this process first uses fontconfig, which picks its configuration when it
    // initializes. Otherwise the driver would list the system's fonts while run_lines sees the
    // test's.
    setenv("FONTCONFIG_FILE", (conf_dir + "/fonts.conf").c_str(), 1);
  }
  static void TearDownTestSuite() { std::system(("rm -rf " + conf_dir).c_str()); }
  void SetUp() override {
    ensure_lisp_world();
    saved_log = Vfont_log;
    // FamilyListAndLog sets this to nil to collect entries; the other tests leave it at t.
    Vfont_log = Qt;
  }
  void TearDown() override { Vfont_log = saved_log; }

  static lisp_object list(const char *spec) { return ftfont_driver.list(nullptr, eval_form(spec)); }
  // Gives nil for an empty listing, so callers can test FONT_ENTITY_P instead of taking the car of
  // nothing.
  static lisp_object first_of(const char *spec) {
    lisp_object l = list(spec);
    return CONSP(l) ? XCAR(l) : Qnil;
  }
  lisp_object saved_log;
};

// Cuts full rows down to the "FILE|INDEX" form of key_of, keeping their order.
std::vector<std::string> file_index(const std::vector<std::string> &rows) {
  std::vector<std::string> v;
  for (const std::string &r : rows) v.push_back(field(r, 0) + "|" + field(r, 1));
  return v;
}

// Rows of fc-list's answer to PATTERN that KEEP accepts.
template <class F>
std::vector<std::string> fc_list_where(const std::string &pattern, F keep, const char *more = "") {
  // KEEP sees the full rows, with style, spacing and capability, and the cut to keys comes
  // afterwards. MORE is passed on to fc_list.
  std::vector<std::string> rows;
  for (const std::string &r : fc_list(pattern, more))
    if (keep(r)) rows.push_back(r);
  return file_index(rows);
}

TEST_F(FtFont, ListingGivesFontconfigsFontsInItsOrder) {
  auto all = [](const std::string &) { return true; };
  // A registry is expected to act as a set of characters the font must have, sometimes with a
  // language: iso8859-1 stands for a0 a1 b4 bc d0. The forms 8859-1 and *8859-1 must give the same
  // fonts as iso8859-1. Where nonempty is false, an empty answer on both sides is accepted.
  struct row {
    const char *spec, *pattern;
    bool nonempty;
  } rows[] = {
      {"(font-spec :family \"DejaVu Sans\")", "DejaVu Sans", true},
      {"(font-spec :family \"DejaVu Sans Mono\" :weight 'bold)", "DejaVu Sans Mono", true},
      {"(font-spec :family \"Fixed\" :registry 'iso8859-1)", "Fixed:charset=a0 a1 b4 bc d0", true},
      {"(font-spec :family \"Fixed\" :registry '8859-1)", "Fixed:charset=a0 a1 b4 bc d0", true},
      {"(font-spec :family \"Fixed\" :registry '*8859-1)", "Fixed:charset=a0 a1 b4 bc d0", true},
      {"(font-spec :family \"Fixed\" :registry 'iso8859-5)", "Fixed:charset=a0 401", true},
      {"(font-spec :registry 'big5)", ":charset=9c21:lang=zh-tw", false},
      {"(font-spec :lang 'ja)", ":lang=ja", true},
      {"(font-spec :family \"DejaVu Serif\" :dpi 96)", "DejaVu Serif:dpi=96", false},
      {"(font-spec :family \"Fixed\" :scalable t)", "Fixed:scalable=true", false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.spec);
    std::vector<std::string> want = fc_list_where(r.pattern, all);
    // The vectors are compared whole, so order, number and duplicates all count.
    EXPECT_EQ(keys_of(list(r.spec)), want);
    // Two empty lists would compare equal and prove nothing.
    if (r.nonempty) {
      EXPECT_FALSE(want.empty());
    }
  }
}

TEST_F(FtFont, ListingFilters) {
  // The returned lambda captures the style name, so the predicates differ in type; std::function
  // lets one table hold them all.
  auto style_is = [](const char *s) { return [s](const std::string &r) { return field(r, 2) == s; }; };
  // Here fontconfig's answer to the pattern is wider than the wanted listing, and keep does in the
  // test what the driver does after its query. The :adstyle 'JA row expects style "ja", so letter
  // case doesn't matter. The :spacing 100 row also keeps fonts that state no spacing. For :otf the
  // expectation looks at the script tag alone, not at the kern feature.
  struct row {
    const char *spec, *pattern;
    std::function<bool(const std::string &)> keep;
  } rows[] = {
      // The language of the registry's row drops bitmap fonts of another adstyle.
      {"(font-spec :family \"Fixed\" :registry 'jisx0208.1983-0)", "Fixed:charset=4e55:lang=ja",
       [](const std::string &r) { return field(r, 2) != "ko"; }},
      {"(font-spec :registry 'koi8-r)", ":charset=401 2219:lang=ru",
       [](const std::string &r) { return field(r, 2) != "ko" && field(r, 2) != "ja"; }},
      {"(font-spec :family \"Fixed\" :adstyle 'JA)", "Fixed", style_is("ja")},
      {"(font-spec :family \"Fixed\" :adstyle 'ko)", "Fixed", style_is("ko")},
      {"(font-spec :spacing 100)", "",
       [](const std::string &r) { return field(r, 3).empty() || field(r, 3) == "100"; }},
      {"(font-spec :family \"DejaVu Sans\" :otf '(latn nil (kern)))", "DejaVu Sans",
       [](const std::string &r) { return field(r, 4).find("otlayout:latn") != std::string::npos; }},
      // A tag shorter than four bytes is padded with spaces, never read past its end.
      {"(font-spec :family \"DejaVu Sans\" :otf '(lat))", "DejaVu Sans",
       [](const std::string &r) { return field(r, 4).find("otlayout:lat ") != std::string::npos; }},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.spec);
    std::vector<std::string> want = fc_list_where(r.pattern, r.keep);
    EXPECT_EQ(keys_of(list(r.spec)), want);
  }
  // Makes sure that fonts of style ko exist, so that the rows dropping or asking for them have
  // something to work on.
  EXPECT_FALSE(fc_list_where("Fixed", style_is("ko")).empty());
}

TEST_F(FtFont, ScriptRepresentativeCharacters) {
  // The variable is global to the Lisp world, so it is put back at the end. The checks in between
  // are EXPECT ones, which carry on after a failure and so reach that line.
  lisp_object saved = Vscript_representative_chars;
  // A list needs every character, a vector any one of them.
  Vscript_representative_chars =
      eval_form("'((test-all #x410 #x401 \"skipped\") (test-any . [#x3042 #x10FFFD]) (test-none . [#x10FFFD]))");
  auto all = [](const std::string &) { return true; };
  // The string in the test-all list is expected to be passed over: the pattern asks for just the
  // two characters.
  EXPECT_EQ(keys_of(list("(font-spec :script 'test-all)")), fc_list_where(":charset=410 401", all));
  // U+10FFFD is a private use character that the fonts here are expected to lack, so test-any must
  // succeed through U+3042 alone. The charset property is requested as well because the set of
  // properties affects fontconfig's order.
  EXPECT_EQ(keys_of(list("(font-spec :script 'test-any)")), fc_list_where(":charset=3042", all, "charset"));
  EXPECT_FALSE(fc_list_where(":charset=3042", all).empty());
  // The same kind of vector with no supported character must give nil, which shows that test-any
  // is really checked against the fonts.
  EXPECT_TRUE(NILP(list("(font-spec :script 'test-none)")));
  Vscript_representative_chars = saved;
}

TEST_F(FtFont, ListingThatCanListNothing) {
  for (const char *spec : {"(font-spec :family \"DejaVu Sans\" :slant 'reverse-italic)",
                           "(font-spec :family \"DejaVu Sans\" :slant 'reverse-oblique)",
                           "(font-spec :registry 'no-such-registry)",
                           // Special characters of a user's registry are literal, not an invalid pattern.
                           "(font-spec :registry (intern \"iso8859-1[\"))", "(font-spec :registry (intern \"iso+8859\"))",
                           "(font-spec :registry (intern \"^koi8-r$\"))", "(font-spec :registry (intern \"\\\\\"))"}) {
    SCOPED_TRACE(spec);
    EXPECT_TRUE(NILP(list(spec)));
  }
}

TEST_F(FtFont, EntitiesAreMadeOnceAndCopied) {
  const char *spec = "(font-spec :family \"DejaVu Sans Mono\" :weight 'bold)";
  // Captures spec by reference, so assigning a new spec further down changes what the next call
  // lists.
  auto bold_upright = [&] {
    for (lisp_object t = list(spec); CONSP(t); t = XCDR(t))
      if (key_of(XCAR(t)).find("/DejaVuSansMono-Bold.ttf|") != std::string::npos) return XCAR(t);
    return Qnil;
  };
  lisp_object a = bold_upright(), b = bold_upright();
  ASSERT_TRUE(FONT_ENTITY_P(a));
  // Two listings give distinct objects with equal contents, so a caller may change the slots of
  // one without the other seeing it.
  EXPECT_FALSE(EQ(a, b));
  EXPECT_FALSE(NILP(Fequal(a, b)));
  EXPECT_TRUE(EQ(AREF(a, FONT_TYPE_INDEX), Qfreetype));
  EXPECT_TRUE(EQ(AREF(a, FONT_REGISTRY_INDEX), intern("iso10646-1")));
  EXPECT_EQ(std::string(SSDATA(SYMBOL_NAME(AREF(a, FONT_FAMILY_INDEX)))), "DejaVu Sans Mono");
  // Weight 200 is bold and slant 100 is upright. On the entity's scale upright is 100 where
  // fontconfig has 0.
  EXPECT_EQ(FONT_WEIGHT_NUMERIC(a), 200);
  EXPECT_EQ(FONT_SLANT_NUMERIC(a), 100);
  EXPECT_EQ(XFIXNUM(AREF(a, FONT_SPACING_INDEX)), 100);
  // A scalable font has no size or average width of its own, so both are 0. Bitmap entities carry
  // positive values in both, as BitmapEntitiesCarryAdstyleAndAverageWidth checks.
  EXPECT_EQ(XFIXNUM(AREF(a, FONT_SIZE_INDEX)), 0);
  EXPECT_EQ(XFIXNUM(AREF(a, FONT_AVGWIDTH_INDEX)), 0);
  // A later listing's extras are its own.
  spec = "(font-spec :family \"DejaVu Sans Mono\" :weight 'bold :lang 'en)";
  lisp_object c = bold_upright();
  // c was listed with :lang and a without. If the extras list were shared between copies, the
  // :lang pair would turn up in a as well.
  EXPECT_TRUE(NILP(Fassq(QClang, AREF(a, FONT_EXTRA_INDEX))));
  EXPECT_FALSE(NILP(Fassq(QClang, AREF(c, FONT_EXTRA_INDEX))));
  EXPECT_EQ(key_of(a), key_of(c));
}

// The AVERAGE_WIDTH field of FILE's XLFD in its folder's fonts.dir, or -1.
int fonts_dir_average_width(const std::string &file) {
  std::string dir = file.substr(0, file.rfind('/')), base = file.substr(file.rfind('/') + 1);
  std::ifstream in(dir + "/fonts.dir");
  std::string line;
  while (std::getline(in, line)) {
    // The space is part of the comparison, so "a.pcf" doesn't match a line for "a.pcf.gz". The
    // count on the first line of fonts.dir is skipped the same way.
    if (line.compare(0, base.size() + 1, base + " ") != 0) continue;
    std::stringstream ss(line.substr(base.size() + 1));
    std::string f;
    // An XLFD name starts with a dash, so piece 0 is empty and piece 12 is the average width in
    // tenths of a pixel. For -misc-fixed-bold-r-normal--13-120-75-75-c-70-iso8859-1 the empty
    // add-style is piece 6, the 13 is piece 7 and the 70 is piece 12.
    for (int i = 0; i <= 12; i++) std::getline(ss, f, '-');
    return std::atoi(f.c_str());
  }
  return -1;
}

TEST_F(FtFont, BitmapEntitiesCarryAdstyleAndAverageWidth) {
  struct row {
    const char *spec, *adstyle;
  } rows[] = {{"(font-spec :family \"Fixed\" :adstyle 'ja)", "ja"},
              {"(font-spec :family \"Fixed\" :adstyle 'ko)", "ko"},
              {"(font-spec :family \"Fixed\" :weight 'bold)", nullptr}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.spec);
    lisp_object e = first_of(r.spec);
    ASSERT_TRUE(FONT_ENTITY_P(e));
    lisp_object adstyle = AREF(e, FONT_ADSTYLE_INDEX);
    if (r.adstyle) EXPECT_TRUE(EQ(adstyle, intern(r.adstyle)));
    else EXPECT_TRUE(NILP(adstyle));
    std::string file = key_of(e).substr(0, key_of(e).find('|'));
    int want = fonts_dir_average_width(file);
    // A file without an entry in fonts.dir yields -1, so the test stops here instead of comparing
    // with it.
    ASSERT_GT(want, 0) << file;
    EXPECT_EQ(XFIXNUM(AREF(e, FONT_AVGWIDTH_INDEX)), want);
    EXPECT_GT(XFIXNUM(AREF(e, FONT_SIZE_INDEX)), 0);
    // 110 is fontconfig's charcell spacing.
    EXPECT_EQ(XFIXNUM(AREF(e, FONT_SPACING_INDEX)), 110);
  }
}

TEST_F(FtFont, GenericFamiliesAreResolvedOnce) {
  // Asks fontconfig itself what the alias gives, with English as the language, instead of fixing a
  // family name in the test.
  std::vector<std::string> fam = run_lines("fc-match -f '%{family[0]}' 'monospace:lang=en'");
  ASSERT_EQ(fam.size(), 1u);
  std::string by_name = "(font-spec :family \"" + fam[0] + "\")";
  std::vector<std::string> want = keys_of(list(by_name.c_str()));
  ASSERT_FALSE(want.empty());
  for (const char *spec : {"(font-spec :family \"MONO\")", "(font-spec :family \"Monospace\")"}) {
    SCOPED_TRACE(spec);
    EXPECT_EQ(keys_of(list(spec)), want);
  }
  // Resolved: later listings take the remembered answer.
  lisp_object slot = Fassq(intern("monospace"), ftfont_generic_family_list);
  // The slot is a pair (GENERIC . FAMILY), and the listings above have filled in its cdr.
  EXPECT_EQ(std::string(SSDATA(SYMBOL_NAME(XCDR(slot)))), fam[0]);
  // Plants a family that fontconfig wouldn't give for monospace. If "mono" now lists DejaVu Serif,
  // the answer came from the slot and not from a new query.
  XSETCDR(slot, intern("DejaVu Serif"));
  EXPECT_EQ(keys_of(list("(font-spec :family \"mono\")")), keys_of(list("(font-spec :family \"DejaVu Serif\")")));
  // Removes the planted family, so that later listings in this process don't get DejaVu Serif for
  // monospace.
  XSETCDR(slot, Qt);
  // In a fontconfig pattern a bare hyphen introduces the point size, so the one in the name has to
  // be escaped.
  std::vector<std::string> sans = run_lines("fc-match -f '%{family[0]}' 'sans\\-serif:lang=en'");
  ASSERT_EQ(sans.size(), 1u);
  std::string sans_spec = "(font-spec :family \"" + sans[0] + "\")";
  EXPECT_EQ(keys_of(list("(font-spec :family \"Sans Serif\")")), keys_of(list(sans_spec.c_str())));
}

TEST_F(FtFont, MatchingChecksTheFamily) {
  // The fc-match patterns show what of a spec takes part in matching: the size appears as
  // pixelsize=12, while the bold of DejaVu Serif is left out and the regular file is expected.
  // Although "sans" matches, "Sans" and "mono" must give nil; listing, in contrast, accepts "mono"
  // as a generic name.
  struct row {
    const char *spec, *fc_pattern;  // null: no match
  } rows[] = {
      {"(font-spec :family \"DejaVu Sans\" :size 12)", "DejaVu Sans:pixelsize=12"},
      {"(font-spec :family \"DejaVu Serif\" :weight 'bold)", "DejaVu Serif"},
      {"(font-spec :family \"sans\")", "sans"},
      {"(font-spec :registry 'iso8859-1)", ":charset=a0 a1 b4 bc d0"},
      {"(font-spec :family \"dejavu sans\")", nullptr},  // letter case counts
      {"(font-spec :family \"No Such Family\")", nullptr},
      {"(font-spec :family \"Sans\")", nullptr},
      {"(font-spec :family \"mono\")", nullptr},
      {"(font-spec :family \"DejaVu Sans\" :slant 'reverse-italic)", nullptr},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.spec);
    lisp_object e = ftfont_driver.match(nullptr, eval_form(r.spec));
    if (!r.fc_pattern) {
      EXPECT_TRUE(NILP(e));
      continue;
    }
    ASSERT_TRUE(FONT_ENTITY_P(e));
    // The format gives the same "FILE|INDEX" form as key_of, on one line without a newline.
    std::vector<std::string> want = run_lines("fc-match -f '%{file}|%{index}' " + shell_quote(r.fc_pattern));
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(key_of(e), want[0]);
  }
  // The last argument of ftfont_match2 and ftfont_list2 becomes the type of every entity returned,
  // where the driver's own functions give freetype.
  lisp_object typed = ftfont_match2(nullptr, eval_form("(font-spec :family \"DejaVu Sans\")"), intern("xft"));
  EXPECT_TRUE(EQ(AREF(typed, FONT_TYPE_INDEX), intern("xft")));
  lisp_object typed_list = ftfont_list2(nullptr, eval_form("(font-spec :family \"DejaVu Sans\")"), intern("xft"));
  ASSERT_TRUE(CONSP(typed_list));
  for (lisp_object t = typed_list; CONSP(t); t = XCDR(t)) EXPECT_TRUE(EQ(AREF(XCAR(t), FONT_TYPE_INDEX), intern("xft")));
}

TEST_F(FtFont, FamilyListAndLog) {
  std::vector<std::string> fams = run_lines("fc-list -f '%{family[0]}\\n' '' family");
  lisp_object got = ftfont_driver.list_family(nullptr);
  std::vector<std::string> names;
  // The driver's list runs opposite to fc-list's order. Inserting each name at the front turns it
  // round before the comparison.
  for (lisp_object t = got; CONSP(t); t = XCDR(t)) names.insert(names.begin(), SSDATA(SYMBOL_NAME(XCAR(t))));
  EXPECT_EQ(names, fams);
  // Starts an empty log. New entries go to the front, so after a listing and then a match the
  // match comes first.
  Vfont_log = Qnil;
  list("(font-spec :family \"No Such Family\")");
  ftfont_driver.match(nullptr, eval_form("(font-spec :family \"DejaVu Sans\")"));
  ASSERT_TRUE(CONSP(Vfont_log));
  EXPECT_TRUE(EQ(Fcar(Fcar(Vfont_log)), intern("ftfont-match")));
  EXPECT_TRUE(EQ(Fcar(Fcar(Fcdr(Vfont_log))), intern("ftfont-list")));
  EXPECT_TRUE(NILP(Fcar(Fcdr(Fcdr(Fcar(Fcdr(Vfont_log)))))));  // the empty result is logged too
}

lisp_object first_listed(const char *spec) {
  lisp_object l = ftfont_driver.list(nullptr, eval_form(spec));
  return CONSP(l) ? XCAR(l) : Qnil;
}

// The entity SPEC lists for the file whose name ends in BASE, or nil.
lisp_object listed_file(const char *spec, const std::string &base) {
  // The slash and the bar pin BASE to the whole file name: a longer name that merely ends in BASE
  // doesn't match, and the face index may be anything.
  for (lisp_object t = ftfont_driver.list(nullptr, eval_form(spec)); CONSP(t); t = XCDR(t))
    if (key_of(XCAR(t)).find("/" + base + "|") != std::string::npos) return XCAR(t);
  return Qnil;
}

// Only the slots are copied; the lists they hold stay shared with the original. Callers therefore
// put a new list in a slot with ASET, and don't change the old one in place.
lisp_object copy_entity(lisp_object e) {
  lisp_object c = font_make_entity();
  for (int i = 0; i < FONT_ENTITY_MAX; i++) ASET(c, i, AREF(e, i));
  return c;
}

std::string file_of(lisp_object entity) {
  std::string k = key_of(entity);
  return k.substr(0, k.find('|'));
}

TEST_F(FtFont, OpeningMetricsAgreeWithFreeType) {
  struct row {
    const char *spec;
    int size;
  } rows[] = {
      {"(font-spec :family \"DejaVu Sans\")", 10},       {"(font-spec :family \"DejaVu Sans\")", 17},
      {"(font-spec :family \"DejaVu Serif\")", 24},      {"(font-spec :family \"DejaVu Sans Mono\")", 13},
      {"(font-spec :family \"DejaVu Sans Mono\")", 32},  {"(font-spec :family \"Fixed\" :weight 'bold)", 0},
      {"(font-spec :family \"Fixed\" :adstyle 'ja)", 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.spec) + " " + std::to_string(r.size));
    lisp_object e = first_listed(r.spec);
    ASSERT_TRUE(FONT_ENTITY_P(e));
    // Size 0 leaves the choice to a bitmap font's own size. FreeType has to be told that size
    // explicitly, so it is taken from the entity.
    int size = r.size ? r.size : int(XFIXNUM(AREF(e, FONT_SIZE_INDEX)));
    std::vector<long> want = python_figures(metrics_script, file_of(e), size);
    ASSERT_EQ(want.size(), 10u);
    lisp_object obj = ftfont_driver.open_font(nullptr, e, r.size);
    ASSERT_TRUE(FONT_OBJECT_P(obj));
    font *f = XFONT_OBJECT(obj);
    EXPECT_EQ(f->pixel_size, size);
    EXPECT_EQ(f->ascent, want[0]);
    EXPECT_EQ(f->descent, want[1]);
    // The default height is ascent plus descent, not the font's own line height, which is want[3]
    // and is used further down.
    EXPECT_EQ(f->height, want[2]);
    EXPECT_EQ(f->underline_position, want[4]);
    EXPECT_EQ(f->underline_thickness, want[5]);
    EXPECT_EQ(f->max_width, 0);
    // Spacing 100 is mono and 110 charcell, so one comparison covers both. Proportional fonts, or
    // fonts with no spacing given, take the measured figures.
    bool cells = FIXNUMP(AREF(e, FONT_SPACING_INDEX)) && XFIXNUM(AREF(e, FONT_SPACING_INDEX)) >= 100;
    // Mono and charcell fonts take the widest advance for every width.
    EXPECT_EQ(f->min_width, cells ? want[9] : want[6]);
    EXPECT_EQ(f->average_width, cells ? want[9] : want[7]);
    EXPECT_EQ(f->space_width, cells ? want[9] : want[8]);
    EXPECT_EQ(std::string(SSDATA(AREF(obj, FONT_FILE_INDEX))), file_of(e));
    ftfont_driver.close_font(f);

    // With :minspace nil the line height stays.
    lisp_object spaced = copy_entity(e);
    // The new pair is consed in front, so the extras shared with e stay as they were and
    // :font-entity can still be found behind it.
    ASET(spaced, FONT_EXTRA_INDEX, Fcons(Fcons(QCminspace, Qnil), AREF(e, FONT_EXTRA_INDEX)));
    lisp_object obj2 = ftfont_driver.open_font(nullptr, spaced, r.size);
    ASSERT_TRUE(FONT_OBJECT_P(obj2));
    font *g = XFONT_OBJECT(obj2);
    EXPECT_EQ(g->ascent, want[0]);
    EXPECT_EQ(g->height, want[3]);
    // The extra room goes below the baseline: the ascent stays and the descent takes what is left
    // of the line height. With ascent 9 and line height 12 the descent is 3, even if the font's
    // own descent is 2.
    EXPECT_EQ(g->descent, want[3] - want[0]);
    ftfont_driver.close_font(g);
  }
}

TEST_F(FtFont, SizesShareOneFaceUntilTheLastCloses) {
  lisp_object e = first_listed("(font-spec :family \"DejaVu Sans\" :weight 'bold)");
  ASSERT_TRUE(FONT_ENTITY_P(e));
  // The cache record behind the entity holds the face and the number of open fonts using it.
  // Expecting 0 here relies on the earlier tests having closed what they opened on this file.
  ftfont_cache_data *data = ftfont_entry_data(ftfont_lookup_cache(e, FTFONT_CACHE_FOR_ENTITY));
  ASSERT_EQ(data->face_refcount, 0);
  lisp_object small = ftfont_driver.open_font(nullptr, e, 10), big = ftfont_driver.open_font(nullptr, e, 30);
  ASSERT_TRUE(FONT_OBJECT_P(small) && FONT_OBJECT_P(big));
  EXPECT_EQ(data->face_refcount, 2);
  FT_FaceRec_ *face = data->ft_face;
  ASSERT_NE(face, nullptr);
  font *s = XFONT_OBJECT(small), *b = XFONT_OBJECT(big);
  uint32_t code = ftfont_driver.encode_char(s, 'M');
  // The two fonts are measured one after the other on the same face, so each call has to select
  // its own size first. From 10 to 30 pixels the width about triples; asking for more than double
  // leaves room for rounding.
  font_metrics ms{}, mb{};
  ftfont_driver.text_extents(s, &code, 1, &ms);
  ftfont_driver.text_extents(b, &code, 1, &mb);
  EXPECT_GT(mb.width, 2 * ms.width);  // each measures at its own size on the shared face
  ftfont_driver.close_font(s);
  EXPECT_EQ(data->face_refcount, 1);
  // Closing the smaller font must leave the face alone while the other one uses it. The width
  // measured next shows that the remaining font still works at its own size.
  EXPECT_EQ(data->ft_face, face);
  font_metrics again{};
  ftfont_driver.text_extents(b, &code, 1, &again);
  EXPECT_EQ(again.width, mb.width);
  ftfont_driver.close_font(b);
  EXPECT_EQ(data->face_refcount, 0);
  EXPECT_EQ(data->ft_face, nullptr);
  ftfont_driver.close_font(b);  // closing twice changes nothing
  EXPECT_EQ(data->face_refcount, 0);
  // The next open opens the face again.
  lisp_object reopened = ftfont_driver.open_font(nullptr, e, 12);
  ASSERT_TRUE(FONT_OBJECT_P(reopened));
  EXPECT_NE(data->ft_face, nullptr);
  ftfont_driver.close_font(XFONT_OBJECT(reopened));
}

TEST_F(FtFont, GlyphsExtentsBitmapsAndAnchors) {
  lisp_object e = first_listed("(font-spec :family \"DejaVu Sans\")");
  ASSERT_TRUE(FONT_ENTITY_P(e));
  // The 19 figures are: 0 the glyph index, 1 to 5 the extents and advance, 6 the number of outline
  // points, 7 and 8 the first point, 9 to 13 the 1-bit bitmap, 14 to 18 the 8-bit one.
  std::vector<long> want = python_figures(glyph_script, file_of(e), 20);
  ASSERT_EQ(want.size(), 19u);
  lisp_object obj = ftfont_driver.open_font(nullptr, e, 20);
  ASSERT_TRUE(FONT_OBJECT_P(obj));
  font *f = XFONT_OBJECT(obj);
  uint32_t a = ftfont_driver.encode_char(f, 'A');
  EXPECT_EQ(a, uint32_t(want[0]));
  EXPECT_EQ(ftfont_driver.encode_char(f, 0x10FFFD), FONT_INVALID_CODE);
  // has_char takes either an open font object or an entity, and both must agree.
  EXPECT_EQ(ftfont_driver.has_char(obj, 'A'), 1);
  EXPECT_EQ(ftfont_driver.has_char(obj, 0x10FFFD), 0);
  EXPECT_EQ(ftfont_driver.has_char(e, 'A'), 1);
  EXPECT_EQ(ftfont_driver.has_char(e, 0x10FFFD), 0);

  font_metrics m{};
  ftfont_driver.text_extents(f, &a, 1, &m);
  EXPECT_EQ(m.lbearing, want[1]);
  EXPECT_EQ(m.rbearing, want[2]);
  EXPECT_EQ(m.ascent, want[3]);
  EXPECT_EQ(m.descent, want[4]);
  EXPECT_EQ(m.width, want[5]);
  // A code that does not load counts as a space and leaves the rest.
  uint32_t with_bad[] = {a, 0xFFFFFF, a};
  font_metrics m3{};
  ftfont_driver.text_extents(f, with_bad, 3, &m3);
  // The bad code in the middle advances by the space width. With an advance of 14, a space of 6
  // and a right bearing of 13, the width is 14 + 6 + 14 = 34 and the right bearing 14 + 6 + 13 =
  // 33, as the last glyph starts at 20.
  EXPECT_EQ(m3.width, 2 * want[5] + f->space_width);
  EXPECT_EQ(m3.lbearing, want[1]);
  EXPECT_EQ(m3.rbearing, want[5] + f->space_width + want[2]);
  EXPECT_EQ(m3.ascent, want[3]);
  uint32_t bad[] = {0xFFFFFF, 0xFFFFFE};
  // The start values show which fields are written. When no code loads, the 9 in width is replaced
  // by the sum of the spaces and the other four stay as they were.
  font_metrics none = {7, 8, 9, 10, 11};
  ftfont_driver.text_extents(f, bad, 2, &none);
  EXPECT_EQ(none.width, 2 * f->space_width);
  EXPECT_EQ(none.lbearing, 7);
  EXPECT_EQ(none.rbearing, 8);
  EXPECT_EQ(none.ascent, 10);
  EXPECT_EQ(none.descent, 11);

  // offset is the place in want where the figures for this depth begin: rows, width, pitch, left,
  // top. Depths other than 1 and 8 are refused with -1, so their offset isn't used.
  struct {
    int bpp, result, offset;
  } depths[] = {{1, 0, 9}, {8, 0, 14}, {4, -1, 0}, {24, -1, 0}};
  for (const auto &d : depths) {
    SCOPED_TRACE(d.bpp);
    font_bitmap bm{};
    ASSERT_EQ(ftfont_driver.get_bitmap(f, a, &bm, d.bpp), d.result);
    if (d.result < 0) continue;
    EXPECT_EQ(bm.bits_per_pixel, d.bpp);
    EXPECT_EQ(bm.rows, want[d.offset]);
    EXPECT_EQ(bm.width, want[d.offset + 1]);
    EXPECT_EQ(bm.pitch, want[d.offset + 2]);
    EXPECT_EQ(bm.left, want[d.offset + 3]);
    EXPECT_EQ(bm.top, want[d.offset + 4]);
    EXPECT_EQ(bm.advance, want[5]);
    EXPECT_NE(bm.buffer, nullptr);
  }
  font_bitmap bm{};
  EXPECT_EQ(ftfont_driver.get_bitmap(f, 0xFFFFFF, &bm, 8), -1);

  int x = 0, y = 0;
  // Point numbers run from 0 to the outline's count minus 1. The count itself, a negative number
  // and a glyph that doesn't load each give -1.
  ASSERT_EQ(ftfont_driver.anchor_point(f, a, 0, &x, &y), 0);
  EXPECT_EQ(x, want[7]);
  EXPECT_EQ(y, want[8]);
  EXPECT_EQ(ftfont_driver.anchor_point(f, a, int(want[6]), &x, &y), -1);
  EXPECT_EQ(ftfont_driver.anchor_point(f, a, -1, &x, &y), -1);
  EXPECT_EQ(ftfont_driver.anchor_point(f, 0xFFFFFF, 0, &x, &y), -1);

  uint32_t variations[256];
  // Filled with 1 so that the count of zeros below proves that all 256 entries are written even
  // when no variation is found.
  std::fill(std::begin(variations), std::end(variations), 1u);
  EXPECT_EQ(ftfont_driver.variation_glyphs(f, 'A', variations), 0);
  EXPECT_EQ(std::count(std::begin(variations), std::end(variations), 0u), 256);
  EXPECT_TRUE(NILP(ftfont_driver.combining_capability(f)));
  ftfont_driver.close_font(f);
}

TEST_F(FtFont, BitmapFontsOfAdstyleJaAndKo) {
  lisp_object ja = first_listed("(font-spec :family \"Fixed\" :adstyle 'ja)");
  lisp_object ko = first_listed("(font-spec :family \"Fixed\" :adstyle 'ko)");
  ASSERT_TRUE(FONT_ENTITY_P(ja) && FONT_ENTITY_P(ko));
  // Each character is asked of the entity first and then of the font opened from it, since the two
  // may answer from different data. Size 0 opens the bitmap font at its own size.
  struct {
    lisp_object entity;
    int c, has;
  } rows[] = {{ja, 0x4E55, 1}, {ja, 0x3042, 1}, {ja, 0x10FFFD, 0}, {ko, 0xAC00, 1}, {ko, 0x3042, 1}, {ko, 0x10FFFD, 0}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.c);
    EXPECT_EQ(ftfont_driver.has_char(r.entity, r.c), r.has);
    lisp_object obj = ftfont_driver.open_font(nullptr, r.entity, 0);
    ASSERT_TRUE(FONT_OBJECT_P(obj));
    EXPECT_EQ(ftfont_driver.has_char(obj, r.c), r.has);
    ftfont_driver.close_font(XFONT_OBJECT(obj));
  }
}

TEST_F(FtFont, RenderingParametersAndFixMatch) {
  lisp_object e = copy_entity(listed_file("(font-spec :family \"DejaVu Sans\")", "DejaVuSans.ttf"));
  ASSERT_TRUE(FONT_ENTITY_P(e));
  // The outer list call makes a fresh list, which nconc2 may change; its tail is the entity's own
  // extras, still holding :font-entity. '(:antialias) has a nil cdr and so stands for false.
  ASET(e, FONT_EXTRA_INDEX,
       nconc2(eval_form("(list '(:antialias) '(:hinting . t) '(:hintstyle . hintslight) '(:rgba . 3)"
                        " '(:lcdfilter . no-such-constant) '(:embolden . 1) '(:verticallayout . t))"),
              AREF(e, FONT_EXTRA_INDEX)));
  // The pattern belongs to the caller and is destroyed at the end of the test. 16 is the pixel
  // size, which the entity of a scalable font doesn't carry.
  FcPattern *p = ftfont_entity_pattern(e, 16);
  ASSERT_NE(p, nullptr);
  FcBool b;
  int n;
  double d;
  FcChar8 *s;
  ASSERT_EQ(FcPatternGetBool(p, FC_ANTIALIAS, 0, &b), FcResultMatch);
  EXPECT_FALSE(b);
  ASSERT_EQ(FcPatternGetBool(p, FC_HINTING, 0, &b), FcResultMatch);
  EXPECT_TRUE(b);
  ASSERT_EQ(FcPatternGetBool(p, FC_EMBOLDEN, 0, &b), FcResultMatch);
  EXPECT_TRUE(b);
  int slight = -1;
  // The number is looked up in fontconfig by name, the same name the extra uses, so the test holds
  // no copy of the constant.
  ASSERT_TRUE(FcNameConstant(reinterpret_cast<const FcChar8 *>("hintslight"), &slight));
  ASSERT_EQ(FcPatternGetInteger(p, FC_HINT_STYLE, 0, &n), FcResultMatch);
  EXPECT_EQ(n, slight);
  ASSERT_EQ(FcPatternGetInteger(p, FC_RGBA, 0, &n), FcResultMatch);
  EXPECT_EQ(n, 3);
  EXPECT_NE(FcPatternGetInteger(p, FC_LCD_FILTER, 0, &n), FcResultMatch);  // unknown name: nothing
  // :verticallayout was among the extras but isn't carried into the pattern, unlike the other
  // known ones.
  EXPECT_NE(FcPatternGet(p, FC_VERTICAL_LAYOUT, 0, nullptr), FcResultMatch);
  ASSERT_EQ(FcPatternGetDouble(p, FC_PIXEL_SIZE, 0, &d), FcResultMatch);
  EXPECT_EQ(d, 16.0);
  // The entity's slant is on a scale where upright is 100, while fontconfig's roman is 0, so the
  // value has to be shifted on the way into the pattern. The weight goes over unchanged.
  ASSERT_EQ(FcPatternGetInteger(p, FC_SLANT, 0, &n), FcResultMatch);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(FcPatternGetInteger(p, FC_WEIGHT, 0, &n), FcResultMatch);
  EXPECT_EQ(n, FONT_WEIGHT_NUMERIC(e));
  ASSERT_EQ(FcPatternGetString(p, FC_FILE, 0, &s), FcResultMatch);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(s)), file_of(e));
  ASSERT_EQ(FcPatternGetBool(p, FC_SCALABLE, 0, &b), FcResultMatch);
  EXPECT_TRUE(b);
  FcCharSet *cs;
  ASSERT_EQ(FcPatternGetCharSet(p, FC_CHARSET, 0, &cs), FcResultMatch);
  EXPECT_TRUE(FcCharSetHasChar(cs, 'A'));
  // The pattern finds the same file again.
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult res;
  FcPattern *m = FcFontMatch(nullptr, p, &res);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(FcPatternGetString(m, FC_FILE, 0, &s), FcResultMatch);
  // The string belongs to the pattern, so it is compared while m still exists.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(s)), file_of(e));

  // FcPatternAdd functions append a value. Without deleting the old one first, it would stay at
  // index 0 and be the one read back.
  FcPatternDel(m, FC_ANTIALIAS);
  FcPatternAddBool(m, FC_ANTIALIAS, FcTrue);
  FcPattern *req = FcPatternCreate();
  // The request and the match are set to differ both ways: antialias false against true, hinting
  // true against false. ftfont_fix_match changes the second argument in place.
  FcPatternAddBool(req, FC_ANTIALIAS, FcFalse);
  FcPatternAddBool(req, FC_HINTING, FcTrue);
  FcPatternAddInteger(req, FC_LCD_FILTER, 2);
  FcPatternAddDouble(req, FC_DPI, 144.0);
  FcPatternDel(m, FC_HINTING);
  FcPatternAddBool(m, FC_HINTING, FcFalse);
  ftfont_fix_match(req, m);
  ASSERT_EQ(FcPatternGetBool(m, FC_ANTIALIAS, 0, &b), FcResultMatch);
  EXPECT_FALSE(b);
  ASSERT_EQ(FcPatternGetBool(m, FC_HINTING, 0, &b), FcResultMatch);
  EXPECT_FALSE(b);  // only a false choice is carried
  ASSERT_EQ(FcPatternGetInteger(m, FC_LCD_FILTER, 0, &n), FcResultMatch);
  EXPECT_EQ(n, 2);
  // A value at index 1 would mean that the filter was added behind an existing one instead of
  // replacing it.
  EXPECT_NE(FcPatternGetInteger(m, FC_LCD_FILTER, 1, &n), FcResultMatch);
  ASSERT_EQ(FcPatternGetDouble(m, FC_DPI, 0, &d), FcResultMatch);
  EXPECT_EQ(d, 144.0);
  FcPatternDestroy(req);
  FcPatternDestroy(m);
  FcPatternDestroy(p);
  // A font spec isn't an entity and names no file, so there is no pattern to make and nothing to
  // destroy.
  EXPECT_EQ(ftfont_entity_pattern(eval_form("(font-spec :family \"DejaVu Sans\")"), 12), nullptr);
}

TEST_F(FtFont, PropertyFilterTakesItsNames) {
  lisp_object spec = eval_form("(font-spec :family \"x\")");
  // Boolean properties are brought to t or nil whatever their spelling: false becomes nil, 1 and
  // true become t. The 2 of :rgba stays a number and hintfull stays a symbol, because those
  // properties aren't boolean. An unknown name is dropped.
  lisp_object alist = eval_form("'((:antialias . false) (:outline . 1) (:hintstyle . hintfull) (:rgba . 2)"
                                " (:nothing . 1) (:verticallayout . true))");
  ftfont_driver.filter_properties(spec, alist);
  // Read after the call, because the filter puts its pairs into the spec's extra slot.
  lisp_object extra = AREF(spec, FONT_EXTRA_INDEX);
  struct {
    const char *key, *value;  // null: not taken
  } rows[] = {{":antialias", "nil"}, {":outline", "t"}, {":verticallayout", "t"},
              {":hintstyle", "hintfull"}, {":rgba", "2"}, {":nothing", nullptr}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.key);
    lisp_object pair = Fassq(intern(r.key), extra);
    if (!r.value) {
      EXPECT_TRUE(NILP(pair));
      continue;
    }
    ASSERT_TRUE(CONSP(pair));
    // The expected text goes through the Lisp reader, so "2" is compared as a number and "nil" as
    // nil, not as strings.
    EXPECT_FALSE(NILP(Fequal(XCDR(pair), Fcar(Fread_from_string(build_string(r.value), Qnil, Qnil)))));
  }
}

}  // namespace
