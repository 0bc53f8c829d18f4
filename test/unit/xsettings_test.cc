// The settings reader over property bytes made here: both byte orders, the
// header's count, the seven-setting stop, settings cut short, unknown types,
// over-long names and values, and the words each rendering setting knows.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <string>
#include <vector>

#include "xsettings.h"

namespace {

// A settings property, built setting by setting.
struct property {
  // Set before any number is appended, because card16() and card32() consult it.
  bool msb;
  std::vector<unsigned char> bytes;

  // Writes the 12-byte header: the byte-order byte, three bytes of padding, the serial and the
  // count. COUNT is only what the header announces; it is not tied to the settings added later, so
  // a test can make the two disagree.
  explicit property(uint32_t count, bool msb_first = false) : msb(msb_first) {
    bytes = {uint8_t(msb ? 1 : 0), 0, 0, 0};
    card32(42);  // the serial
    card32(count);
  }
  // 0x1234 becomes 12 34 with the most significant byte first and 34 12 otherwise.
  void card16(uint32_t v) {
    if (msb)
      bytes.insert(bytes.end(), {uint8_t(v >> 8), uint8_t(v)});
    else
      bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)});
  }
  void card32(uint32_t v) {
    for (int i = 0; i < 4; i++) bytes.push_back(uint8_t(msb ? v >> (24 - 8 * i) : v >> (8 * i)));
  }
  // Pads the whole buffer to a multiple of four. That equals padding the string itself only
  // because strings start on such a boundary. The length written by the callers leaves the padding
  // out: "Serif 9" has length 7 and takes 8 bytes.
  void padded(const std::string &s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    while (bytes.size() % 4) bytes.push_back(0);
  }
  // The part shared by all types: type, a pad byte, name length, padded name and serial. The value
  // must be appended next. TYPE is not checked, so a test can write one the reader does not know.
  property &head(int type, const std::string &name) {
    bytes.push_back(uint8_t(type));
    bytes.push_back(0);
    card16(uint32_t(name.size()));
    padded(name);
    card32(7);  // last-change serial
    return *this;
  }
  property &integer(const std::string &name, int32_t value) {
    head(0, name);
    card32(uint32_t(value));
    return *this;
  }
  property &string(const std::string &name, const std::string &value) {
    head(1, name);
    card32(uint32_t(value.size()));
    padded(value);
    return *this;
  }
  // Four 16-bit channels, 8 bytes of value in all.
  property &colour(const std::string &name) {
    head(2, name);
    for (int i = 0; i < 4; i++) card16(0x1234);
    return *this;
  }
  // Keeps the first N bytes. N should not exceed the present size, as resize would then add zero
  // bytes.
  property &cut(size_t n) {
    bytes.resize(n);
    return *this;
  }
};

struct parsed {
  int seen;
  xsettings_values v;
};

// No field of r.v is set here, so the reader itself has to leave have at 0 even for a property
// without bytes.
parsed parse(const property &p) {
  parsed r;
  r.seen = xsettings_parse(p.bytes.data(), p.bytes.size(), &r.v);
  return r;
}

TEST(XSettingsReader, BothByteOrdersGiveTheSameValues) {
  for (bool msb : {false, true}) {
    SCOPED_TRACE(msb ? "MSB first" : "LSB first");
    property p(6, msb);
    p.integer("Xft/DPI", 98304).integer("Xft/Antialias", 1).integer("Xft/Hinting", 0);
    p.colour("Gtk/CursorColour").string("Gtk/FontName", "Cantarell 11").string("Gtk/ToolbarStyle", "icons");
    parsed r = parse(p);
    // Six settings are announced but five are counted: the colour is stepped over. Hinting is 0
    // and still sets its bit in have, which tells a setting that is off from one that is missing.
    EXPECT_EQ(r.seen, 5);
    EXPECT_EQ(r.v.have, unsigned(XSETTINGS_DPI | XSETTINGS_ANTIALIAS | XSETTINGS_HINTING | XSETTINGS_FONT_NAME |
                                 XSETTINGS_TOOL_BAR_STYLE));
    // The property carries the resolution in 1024ths: 98304 / 1024 = 96.
    EXPECT_DOUBLE_EQ(r.v.dpi, 96.0);
    EXPECT_TRUE(r.v.antialias);
    EXPECT_FALSE(r.v.hinting);
    EXPECT_STREQ(r.v.font_name, "Cantarell 11");
    EXPECT_STREQ(r.v.tool_bar_style, "icons");
  }
}

TEST(XSettingsReader, MalformedPropertiesStopAtTheirFirstFault) {
  property good(2);
  good.string("Gtk/FontName", "Serif 9").integer("Xft/Antialias", 0);
  size_t whole = good.bytes.size();
  // Header 12, then type, pad and name length 4, "Gtk/FontName" 12, serial 4, string length 4 and
  // the padded "Serif 9" 8, which makes 44. Cutting at second + 6 therefore leaves two letters of
  // the second name.
  size_t second = 12 + 4 + 12 + 4 + 4 + 8;  // where the second setting starts
  // A setting counts only when it is complete, and those read before the fault are kept. An
  // unknown type has to end the walk because the size of its value, and so the start of the next
  // setting, is not known. The rows cut copies of good, which stays whole.
  struct row {
    const char *what;
    property p;
    int seen;
    unsigned have;
  } rows[] = {
      {"no bytes", property(1).cut(0), 0, 0},
      {"shorter than the header", property(1).integer("Xft/DPI", 102400).cut(11), 0, 0},
      {"a header alone", property(1).cut(16), 0, 0},
      {"announces no settings", property(0).integer("Xft/DPI", 102400), 0, 0},
      {"whole", good, 2, XSETTINGS_FONT_NAME | XSETTINGS_ANTIALIAS},
      {"the last value cut", property(good).cut(whole - 1), 1, XSETTINGS_FONT_NAME},
      {"the second name cut", property(good).cut(second + 6), 1, XSETTINGS_FONT_NAME},
      {"the first string cut", property(good).cut(12 + 4 + 12 + 4 + 4 + 3), 0, 0},
      {"announces fewer than there are", property(1).integer("Xft/Hinting", 1).integer("Xft/Antialias", 1), 1,
       XSETTINGS_HINTING},
      {"an unknown type ends the walk",
       property(3).integer("Xft/Hinting", 1).head(9, "Odd/Thing").integer("Xft/Antialias", 1), 1,
       XSETTINGS_HINTING},
      {"a colour is stepped over", property(2).colour("Net/Colour").integer("Xft/Antialias", 1), 1,
       XSETTINGS_ANTIALIAS},
  };
  for (row &r : rows) {
    SCOPED_TRACE(r.what);
    parsed got = parse(r.p);
    EXPECT_EQ(got.seen, r.seen);
    EXPECT_EQ(got.v.have, r.have);
  }
}

TEST(XSettingsReader, LengthsPastTheEndAreNotFollowed) {
  // A name or string length near 2^16 or 2^32 must neither wrap nor read on.
  property name(1);
  // Written by hand because head() would store the true length. Rounding 0xffff up to a multiple
  // of four gives 0x10000, which is 0 in 16 bits and would seem to fit.
  name.bytes.insert(name.bytes.end(), {0, 0, 0xff, 0xff, 'X', 'f', 't', '/'});
  EXPECT_EQ(parse(name).seen, 0);
  property value(2);
  value.head(1, "Gtk/FontName");
  // Rounding this up to a multiple of four gives 2^32, which is 0 in 32 bits, so a wrapped length
  // would pass a bounds check.
  value.card32(0xfffffffeu);
  value.padded("Sans");
  EXPECT_EQ(parse(value).seen, 0);
}

// Antialias, Hinting, HintStyle, RGBA, DPI, lcdfilter and ToolbarStyle make seven, so the walk
// stops before Gtk/FontName although the header announces nine.
TEST(XSettingsReader, OnlyTheFirstSevenRecognisedSettingsCount) {
  property p(9);
  p.string("Net/ThemeName", "Adwaita");  // not ours: not counted
  p.integer("Xft/Antialias", 1).integer("Xft/Hinting", 1).string("Xft/HintStyle", "hintslight");
  p.string("Xft/RGBA", "bgr").integer("Xft/DPI", 147456).string("Xft/lcdfilter", "none");
  p.string("Gtk/ToolbarStyle", "both").string("Gtk/FontName", "Sans 10");
  parsed r = parse(p);
  EXPECT_EQ(r.seen, 7);
  EXPECT_EQ(r.v.have & XSETTINGS_FONT_NAME, 0u);
  EXPECT_STREQ(r.v.tool_bar_style, "both");
  EXPECT_EQ(r.v.hintstyle, FC_HINT_SLIGHT);
  EXPECT_EQ(r.v.rgba, FC_RGBA_BGR);
  EXPECT_EQ(r.v.lcdfilter, FC_LCD_NONE);
  EXPECT_DOUBLE_EQ(r.v.dpi, 144.0);
}

TEST(XSettingsReader, RenderingWordsAndNames) {
  struct row {
    const char *name, *value;
    unsigned have;
    // Null for a word the reader does not know; then only seen and have are checked.
    int xsettings_values::*field;
    int expected;
  } rows[] = {
      {"Xft/HintStyle", "hintnone", XSETTINGS_HINTSTYLE, &xsettings_values::hintstyle, FC_HINT_NONE},
      {"Xft/HintStyle", "hintmedium", XSETTINGS_HINTSTYLE, &xsettings_values::hintstyle, FC_HINT_MEDIUM},
      {"Xft/HintStyle", "hintfull", XSETTINGS_HINTSTYLE, &xsettings_values::hintstyle, FC_HINT_FULL},
      {"Xft/HintStyle", "hintmost", 0, nullptr, 0},
      {"Xft/RGBA", "none", XSETTINGS_RGBA, &xsettings_values::rgba, FC_RGBA_NONE},
      {"Xft/RGBA", "rgb", XSETTINGS_RGBA, &xsettings_values::rgba, FC_RGBA_RGB},
      {"Xft/RGBA", "vrgb", XSETTINGS_RGBA, &xsettings_values::rgba, FC_RGBA_VRGB},
      {"Xft/RGBA", "vbgr", XSETTINGS_RGBA, &xsettings_values::rgba, FC_RGBA_VBGR},
      {"Xft/RGBA", "rgbw", 0, nullptr, 0},
      {"Xft/lcdfilter", "lcddefault", XSETTINGS_LCDFILTER, &xsettings_values::lcdfilter, FC_LCD_DEFAULT},
      {"Xft/lcdfilter", "lcdlight", 0, nullptr, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + r.value);
    property p(1);
    p.string(r.name, r.value);
    parsed got = parse(p);
    EXPECT_EQ(got.seen, 1);  // a word outside the table still counts as seen
    EXPECT_EQ(got.v.have, r.have);
    if (r.field) {
      EXPECT_EQ(got.v.*(r.field), r.expected);
    }
  }
  // Names that are not ours, or ours with the wrong type, are skipped.
  property other(4);
  // The four types are known ones, so the walk passes over them all and a seen of 0 means that
  // none was accepted. The last name differs from ours only in case, so names are compared
  // exactly.
  other.integer("Xft/", 1).string("Xft/DPI", "96").integer("Gtk/FontName", 3).string("gtk/fontname", "Sans");
  parsed got = parse(other);
  EXPECT_EQ(got.seen, 0);
  EXPECT_EQ(got.v.have, 0u);
}

TEST(XSettingsReader, LongNamesAndValuesAreCut) {
  property p(3);
  p.string("Gtk/FontName", std::string(300, 'f'));
  p.integer("Xft/" + std::string(200, 'D'), 5);  // wanted, unknown: skipped whole
  p.string("Gtk/ToolbarStyle", "text");
  parsed r = parse(p);
  // The font name and the tool bar style. Reaching the latter shows that the walk advances by the
  // lengths in the property, not by the shortened copies.
  EXPECT_EQ(r.seen, 2);
  // Of the 300 characters 127 are kept, and the shortened value still counts as seen.
  EXPECT_EQ(std::string(r.v.font_name), std::string(127, 'f'));
  EXPECT_STREQ(r.v.tool_bar_style, "text");
}

}  // namespace
