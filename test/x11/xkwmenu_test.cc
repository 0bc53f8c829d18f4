// The menu widget and kwlib's menu adapter on an X frame of the rig's
// server: sizes against the font's own metrics, pixels read back from the
// menu windows, navigation driven by xdotool, the grabs as another client
// sees them, placement on the monitors and the window types xprop reads.
#include <gtest/gtest.h>

#include "x_frame.h"

#include <unistd.h>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Paned.h>
#include <X11/Xft/Xft.h>
#include <png.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "frame.h"
#include "globals.h"
#include "kwlib-Xkw.h"
#include "kwlib.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "xkwmenu.h"
#include "xt_session.h"
#include "xterm-display.h"

namespace {

// --- Trees ---------------------------------------------------------------------------------

widget_value *item(const char *name, intptr_t call_data = 0, widget_value *contents = nullptr, bool enabled = true) {
  auto *v = static_cast<widget_value *>(std::calloc(1, sizeof(widget_value)));
  v->lisp_name = v->lisp_key = v->help = Qnil;
  v->name = name;
  v->enabled = enabled;
  v->call_data = call_data;
  v->contents = contents;
  return v;
}
widget_value *keyed(widget_value *v, const char *key) { return v->key = key, v; }
widget_value *button(widget_value *v, int type, bool selected) {
  v->button_type = type, v->selected = selected;
  return v;
}
// Free a tree made by item: its nodes only, the names being literals.
// kwlib keeps a copy of what is registered.
void free_tree(widget_value *v) {
  while (v) {
    widget_value *next = v->next;
    free_tree(v->contents);
    std::free(v);
    v = next;
  }
}
widget_value *chain(std::initializer_list<widget_value *> items) {
  widget_value *first = nullptr, **tail = &first;
  for (widget_value *v : items) *tail = v, tail = &v->next;
  return first;
}

// --- What the callbacks saw ----------------------------------------------------------------

struct seen {
  std::vector<intptr_t> selections, posts;  // the description's callbacks
  std::vector<std::string> picks;           // the widget's "select": the item's name, or "" for none
  int opens = 0;
};
seen calls;
void on_selection(Widget, kw_id, XtPointer data) { calls.selections.push_back(reinterpret_cast<intptr_t>(data)); }
void on_post(Widget, kw_id, XtPointer data) { calls.posts.push_back(reinterpret_cast<intptr_t>(data)); }
void on_pre(Widget, kw_id, XtPointer) { calls.opens++; }
void on_pick(Widget, XtPointer, XtPointer data) {
  auto *v = static_cast<widget_value *>(data);
  calls.picks.push_back(v ? v->name : "");
}

std::string sh(const std::string &cmd) { return run_command(cmd, true).out; }

// --- Golden pictures ------------------------------------------------------------------------

// A font named in full, so that the pictures depend on the installed font
// file alone and not on the machine's fontconfig defaults or the screen's size.
constexpr const char *golden_font = "DejaVu Sans-10:dpi=96:antialias=true:hinting=true:hintstyle=hintslight:rgba=none";

struct rgb_image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows top to bottom, three bytes a pixel
  unsigned long at(int x, int y) const {
    const unsigned char *p = &rgb[size_t(3 * (y * width + x))];
    return (unsigned long)p[0] << 16 | p[1] << 8 | p[2];
  }
};

bool read_png(const std::string &path, rgb_image *out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out->width = int(image.width), out->height = int(image.height);
  out->rgb.resize(PNG_IMAGE_SIZE(image));
  bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr);
  png_image_free(&image);
  return ok;
}

bool write_png(const std::string &path, const rgb_image &in) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(in.width), image.height = png_uint_32(in.height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, in.rgb.data(), 0, nullptr);
}

// The first differing pixel of two pictures, or "" when they are the same.
std::string first_difference(const rgb_image &want, const rgb_image &got) {
  char buf[160];
  if (want.width != got.width || want.height != got.height) {
    std::snprintf(buf, sizeof buf, "size %dx%d, expected %dx%d", got.width, got.height, want.width, want.height);
    return buf;
  }
  int count = 0, fx = -1, fy = -1;
  for (int y = 0; y < got.height; y++)
    for (int x = 0; x < got.width; x++)
      if (want.at(x, y) != got.at(x, y) && count++ == 0) fx = x, fy = y;
  if (!count) return "";
  std::snprintf(buf, sizeof buf, "pixel (%d, %d) is #%06lx, expected #%06lx (%d pixels differ)", fx, fy, got.at(fx, fy),
                want.at(fx, fy), count);
  return buf;
}

const std::string golden_dir = RERID_SOURCE_DIR "/test/x11/xkwmenu-fixtures";

// One connection for the whole suite: the toolkit keeps converted cursors
// per display, and a display reopened at the same address would meet the
// old connection's.
class XkwMenuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    if (!x_display_name().empty()) dpyinfo = open_x_terminal();
  }
  static void TearDownTestSuite() {
    if (dpyinfo) x_delete_terminal(dpyinfo->terminal_);
    dpyinfo = nullptr;
  }
  void SetUp() override {
    if (!dpyinfo) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
    fr = make_test_x_frame(dpyinfo, true);
    shell = FRAME_X_OUTPUT(XFRAME(fr))->shell_widget;
    dpy = dpyinfo->display;
    session = {XtDisplayToApplicationContext(dpy), dpy};
    korva__menu_grab_keyboard = true;
    calls = seen{};
    // Far from every menu, so that a menu starts with nothing under the pointer.
    sh("xdotool mousemove 5 5");
  }
  void TearDown() override {
    if (dpy) {
      kw_destroy_everything();
      xt_settle(session);
      free_test_x_frame(fr);
    }
  }

  // A resource of the pop-ups named NAME, which no other test's menus read.
  void style(const std::string &name, const char *resource, const char *value) {
    XrmDatabase db = XrmGetDatabase(dpy);
    XrmPutStringResource(&db, ("*" + name + ".popup." + resource).c_str(), value);
    XrmSetDatabase(dpy, db);
  }
  static std::string fresh_name() { return "styled" + std::to_string(next_id); }
  bool wait_for(const std::function<bool()> &cond) { return xt_wait_for(session, cond); }
  void settle() {
    XSync(dpy, False);
    xt_settle(session);
  }
  bool viewable(Widget w) { return w && XtWindow(w) && window_viewable(dpy, XtWindow(w)); }
  // What xdotool types or clicks, then everything it caused dispatched.
  void xdo(const std::string &args) {
    settle();
    sh("xdotool " + args);
    settle();
  }

  // A pop-up of ITEMS made through kwlib, started at the pointer; its
  // resources are those of "*NAME.popup" (see `style').
  Widget popup(widget_value *items, const char *font = nullptr, const std::string &name = "menu") {
    kw_id id = next_id++;
    widget_value *tree = item("popup", 0, items);
    kw_register_widget("popup", name.c_str(), id, tree, on_pre, on_selection, on_post, nullptr);
    free_tree(tree);
    if (font) style(name, "font", font);
    Widget s = kw_make_widget(id, shell, true);
    menu = XtNameToWidget(s, "popup");
    EXPECT_TRUE(menu && kw_korva_widget_p(s) && kw_korva_widget_p(menu));
    XtAddCallback(menu, XtNselect, on_pick, nullptr);
    xkw_popup_menu(s, nullptr);
    EXPECT_TRUE(wait_for([&] { return viewable(s); }));
    settle();
    return s;
  }
  // A menu bar of TITLES in the frame's shell at X, Y, mapped.
  Widget menubar(widget_value *titles, int x = 0, int y = 0, int width = 500, const char *name = "menubar") {
    kw_id id = next_id++;
    // In a pane, as a frame's menu bar is.
    if (!pane) pane = XtVaCreateManagedWidget("pane", panedWidgetClass, shell, nullptr);
    widget_value *tree = item("menubar", 0, titles);
    Widget bar = kw_create_widget("menubar", name, id, tree, pane, false, on_pre,
                                  on_selection, on_post, nullptr);
    free_tree(tree);
    EXPECT_TRUE(kw_korva_widget_p(bar));
    bar_width = bar->core.width, bar_height = bar->core.height;
    XtAddCallback(bar, XtNselect, on_pick, nullptr);
    XtManageChild(bar);
    XtConfigureWidget(shell, Position(x), Position(y), Dimension(width), bar_height, 0);
    XtMapWidget(shell);
    EXPECT_TRUE(wait_for([&] { return viewable(bar); }));
    menu = bar;
    return bar;
  }
  // The submenu shells of the menu widget, level 1 first.
  std::vector<Widget> subs() {
    std::vector<Widget> out;
    for (Cardinal i = 0; i < menu->core.num_popups; i++) out.push_back(menu->core.popup_list[i]);
    return out;
  }
  Widget sub(size_t level) {
    std::vector<Widget> s = subs();
    return level <= s.size() ? s[level - 1] : nullptr;
  }
  struct rect {
    int x, y, w, h;
  };
  rect geometry(Widget w) {
    Window root, child;
    int x, y, rx, ry;
    unsigned width, height, border, depth;
    XGetGeometry(dpy, XtWindow(w), &root, &x, &y, &width, &height, &border, &depth);
    XTranslateCoordinates(dpy, XtWindow(w), root, 0, 0, &rx, &ry, &child);
    return {rx, ry, int(width), int(height)};
  }
  // The pixels of W's window, rows top to bottom.
  std::vector<std::vector<unsigned long>> pixels(Widget w) {
    rect g = geometry(w);
    std::vector<std::vector<unsigned long>> rows;
    XImage *image = XGetImage(dpy, XtWindow(w), 0, 0, unsigned(g.w), unsigned(g.h), AllPlanes, ZPixmap);
    if (!image) return rows;
    for (int y = 0; y < g.h; y++) {
      rows.emplace_back();
      for (int x = 0; x < g.w; x++) rows.back().push_back(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return rows;
  }
  // Click the middle of the menu-bar title number N (from 0) of TITLES.
  void click_title(const std::vector<const char *> &titles, size_t n) {
    rect g = geometry(menu);
    int x = g.x + 1 + 1;  // shadow and margin
    for (size_t i = 0; i < n; i++) x += text_width(titles[i]) + 2 * (3 + 1);
    xdo("mousemove " + std::to_string(x + 4) + " " + std::to_string(g.y + g.h / 2) + " click 1");
  }
  XftFont *xft(const char *name) { return XftFontOpenName(dpy, DefaultScreen(dpy), name); }
  int text_width(const char *s, const char *font = "Sans-10") {
    XftFont *f = xft(font);
    XGlyphInfo gi;
    XftTextExtentsUtf8(dpy, f, reinterpret_cast<const FcChar8 *>(s), int(std::strlen(s)), &gi);
    XftFontClose(dpy, f);
    return gi.xOff;
  }
  int font_height(const char *font = "Sans-10") {
    XftFont *f = xft(font);
    int h = f->height;
    XftFontClose(dpy, f);
    return h;
  }
  // A second client's grab of the pointer or the keyboard: whether it was refused.
  bool grabbed_elsewhere(bool keyboard) {
    Display *other = XOpenDisplay(DisplayString(dpy));
    Window root = DefaultRootWindow(other);
    int status = keyboard ? XGrabKeyboard(other, root, False, GrabModeAsync, GrabModeAsync, CurrentTime)
                          : XGrabPointer(other, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                                         None, CurrentTime);
    XCloseDisplay(other);
    return status != GrabSuccess;
  }
  std::string window_type(Widget w) { return sh("xprop -id " + window_hex(XtWindow(w)) + " _NET_WM_WINDOW_TYPE"); }

  // The screen's pixels in the rectangle, as colours.
  rgb_image grab(rect r) {
    rgb_image out;
    XImage *image = XGetImage(dpy, DefaultRootWindow(dpy), r.x, r.y, unsigned(r.w), unsigned(r.h), AllPlanes, ZPixmap);
    if (!image) return out;
    out.width = r.w, out.height = r.h;
    Visual *v = DefaultVisual(dpy, DefaultScreen(dpy));
    auto channel = [](unsigned long pixel, unsigned long mask) {
      int shift = 0;
      while (mask && !(mask & 1)) mask >>= 1, shift++;
      return (unsigned char)(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    for (int y = 0; y < r.h; y++)
      for (int x = 0; x < r.w; x++) {
        unsigned long p = XGetPixel(image, x, y);
        out.rgb.push_back(channel(p, v->red_mask));
        out.rgb.push_back(channel(p, v->green_mask));
        out.rgb.push_back(channel(p, v->blue_mask));
      }
    XDestroyImage(image);
    return out;
  }
  // The shell's rectangle on the screen with its border.
  rect outer(Widget w) {
    rect g = geometry(w);
    int b = w->core.border_width;
    return {g.x - b, g.y - b, g.w + 2 * b, g.h + 2 * b};
  }
  // Compares the picture with the stored NAME.png; RERID_MENU_GOLDEN=update
  // stores it instead.  A differing picture is kept beside the build for review.
  void expect_golden(const std::string &name, const rgb_image &got) {
    ASSERT_GT(got.width, 0);
    std::string path = golden_dir + "/" + name + ".png";
    const char *mode = std::getenv("RERID_MENU_GOLDEN");
    if (mode && std::strcmp(mode, "update") == 0) {
      ASSERT_TRUE(write_png(path, got)) << path;
      return;
    }
    rgb_image want;
    ASSERT_TRUE(read_png(path, &want)) << "no picture " << path << " (RERID_MENU_GOLDEN=update stores one)";
    std::string difference = first_difference(want, got);
    if (!difference.empty()) {
      std::string actual = std::string(RERID_BUILD_DIR) + "/xkwmenu-" + name + ".actual.png";
      write_png(actual, got);
      ADD_FAILURE() << name << ": " << difference << "; drawn now: " << actual;
    }
  }

  lisp_object fr = Qnil;
  Widget shell = nullptr, menu = nullptr, pane = nullptr;
  Display *dpy = nullptr;
  xt_session session;
  Dimension bar_width = 0, bar_height = 0;
  static inline kw_id next_id = 1000;
  static inline x_display_info *dpyinfo = nullptr;
};

// Each item's row: font height, twice the vertical spacing and twice the shadow.
constexpr int spacing = 3, vspacing = 2, shadow = 1, margin = 1, arrow_spacing = 10;

TEST_F(XkwMenuTest, MenuBarRowSize) {
  menubar(chain({item("File", 0, item("Open", 1)), item("Edit", 0, item("Undo", 2))}));
  int expected = text_width("File") + text_width("Edit") + 4 * (spacing + shadow) + 2 * shadow + 2 * margin;
  EXPECT_EQ(bar_width, expected);
  EXPECT_EQ(bar_height, font_height() + 2 * vspacing + 2 * shadow + 2 * shadow + 2 * margin);
}

TEST_F(XkwMenuTest, PopupColumnSizeAndTheArrowWinningOverAKey) {
  XftFont *f = xft("Sans-10");
  int arrow = (f->ascent * 3 / 4) | 1, toggle = (f->height * 2 / 3) | 1;
  XftFontClose(dpy, f);
  struct {
    const char *what;
    widget_value *items;
    int rest, button;
  } cases[] = {
      {"a key", chain({keyed(item("Open", 1), "C-x C-f"), item("Save", 2)}), text_width("C-x C-f") + arrow_spacing, 0},
      {"a submenu with a key", chain({keyed(item("Open", 0, item("Deep", 1)), "C-x C-f"), item("Save", 2)}),
       arrow + arrow_spacing, 0},
      {"a toggle", chain({button(item("Open", 1), BUTTON_TYPE_TOGGLE, true), item("Save", 2)}), 0, toggle + spacing},
      {"a radio item", chain({button(item("Open", 1), BUTTON_TYPE_RADIO, false), item("Save", 2)}), 0,
       int(toggle * 1.41) + spacing},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    Widget s = popup(c.items);
    int label = std::max(text_width("Open"), text_width("Save")) + spacing + shadow;
    rect g = geometry(s);
    EXPECT_EQ(g.w, label + spacing + shadow + c.rest + c.button + 2 * shadow);
    EXPECT_EQ(g.h, 2 * (font_height() + 2 * vspacing + 2 * shadow) + 2 * shadow);
    xdo("key Escape");
    EXPECT_FALSE(viewable(s));
  }
}

TEST_F(XkwMenuTest, SeparatorHeightsByType) {
  struct {
    const char *label;
    int height;
  } cases[] = {
      {"--no-line", 2},          {"--single-line", 1},          {"--double-line", 3},
      {"--single-dashed-line", 1}, {"--double-dashed-line", 3},  {"--", 2},
      {"--shadow-etched-out", 2}, {"--shadow-etched-in-dash", 2}, {"--shadow-etched-out-dash", 2},
      {"--shadow-double-etched-in", 5}, {"--shadow-double-etched-out", 5},
      {"--shadow-double-etched-in-dash", 5}, {"--shadow-double-etched-out-dash", 5},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.label);
    // Three separators and one item, so that the menu has an item to choose.
    Widget s = popup(chain({item(c.label), item(c.label), item(c.label), item("x", 1)}));
    EXPECT_EQ(geometry(s).h, 3 * c.height + font_height() + 2 * vspacing + 2 * shadow + 2 * shadow);
    xdo("key Escape");
  }
}

TEST_F(XkwMenuTest, TitleIsCentredAndNeverHighlighted) {
  Widget s = popup(chain({item("T"), item("--single-line"), item("A long item name", 1)}));
  rect g = geometry(s);
  auto title_rows = [&] {
    std::vector<std::vector<unsigned long>> px = pixels(menu), rows;
    for (int y = 0; y < font_height() + 2 * vspacing + 2 * shadow; y++) rows.push_back(px[size_t(y + shadow)]);
    return rows;
  };
  std::vector<std::vector<unsigned long>> before = title_rows();
  // Ink of the title: its columns lie about the middle of the menu.
  unsigned long bg = before[1][size_t(g.w / 2 + g.w / 3)];
  int left = g.w, right = -1;
  for (auto &row : before)
    for (int x = 2; x < g.w - 2; x++)
      if (row[size_t(x)] != bg) left = std::min(left, x), right = std::max(right, x);
  ASSERT_GE(right, left);
  EXPECT_NEAR((left + right) / 2.0, g.w / 2.0, 4.0) << left << ".." << right << " of " << g.w;
  // The pointer over the title changes nothing there.
  xdo("mousemove " + std::to_string(g.x + g.w / 2) + " " + std::to_string(g.y + 6));
  EXPECT_EQ(title_rows(), before);
  // Over the item it is highlighted (drawn raised).
  auto item_rows = [&] { return pixels(menu); };
  std::vector<std::vector<unsigned long>> plain = item_rows();
  xdo("mousemove " + std::to_string(g.x + g.w / 2) + " " + std::to_string(g.y + g.h - 6));
  EXPECT_NE(item_rows(), plain);
  xdo("key Escape");
}

TEST_F(XkwMenuTest, ToggleAndRadioBoxesShowTheirState) {
  Widget s = popup(chain({button(item("On", 1), BUTTON_TYPE_TOGGLE, true), button(item("Off", 2), BUTTON_TYPE_TOGGLE, false),
                          button(item("Yes", 3), BUTTON_TYPE_RADIO, true), button(item("No", 4), BUTTON_TYPE_RADIO, false)}));
  (void)s;
  std::vector<std::vector<unsigned long>> px = pixels(menu);
  int row = font_height() + 2 * vspacing + 2 * shadow;
  unsigned long fg = BlackPixel(dpy, DefaultScreen(dpy));
  // Dark pixels in the box column of each row: a box that is on is filled.
  auto dark = [&](int n) {
    int count = 0;
    for (int y = shadow + n * row; y < shadow + (n + 1) * row; y++)
      for (int x = shadow + 1; x < shadow + spacing + 16; x++) count += px[size_t(y)][size_t(x)] == fg;
    return count;
  };
  EXPECT_GT(dark(0), dark(1) + 10);
  EXPECT_GT(dark(2), dark(3) + 10);
  EXPECT_GT(dark(1), 0);  // the off boxes are still drawn, stippled
  xdo("key Escape");
}

TEST_F(XkwMenuTest, FontNamesAndFallbacks) {
  XFontStruct *fixed = XLoadQueryFont(dpy, "fixed");
  int fixed_height = fixed->ascent + fixed->descent;
  XFreeFont(dpy, fixed);
  struct {
    const char *font;
    int height;
  } cases[] = {
      {"Sans 12", font_height("Sans-12")},
      {"NoSuchFamilyAtAll-10", font_height("Sans-10")},
      {"none", fixed_height},
  };
  ASSERT_NE(font_height("Sans-12"), font_height("Sans-10"));
  for (auto &c : cases) {
    SCOPED_TRACE(c.font);
    Widget s = popup(item("x", 1), c.font, fresh_name());
    EXPECT_EQ(geometry(s).h, c.height + 2 * vspacing + 2 * shadow + 2 * shadow);
    xdo("key Escape");
  }
}

// The disabled text's colour, on a menu of core text (no blending).
unsigned long disabled_text_pixel(XkwMenuTest &, const std::vector<std::vector<unsigned long>> &px,
                                  unsigned long fg, unsigned long bg) {
  std::set<unsigned long> colours;
  for (auto &row : px)
    for (unsigned long p : row)
      if (p != fg && p != bg) colours.insert(p);
  return colours.size() == 1 ? *colours.begin() : ~0ul;
}

TEST_F(XkwMenuTest, DisabledColourLighterOrDarker) {
  Screen *screen = DefaultScreenOfDisplay(dpy);
  if (DefaultDepthOfScreen(screen) < 24) GTEST_SKIP() << "a true-colour server";
  struct {
    const char *fg, *bg;
    unsigned long disabled;
  } cases[] = {
      {"black", "white", 0x939393},  // black made lighter by 2.3, the dark boost with it
      {"white", "black", 0x8c8c8c},  // white times 0.55
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.fg);
    std::string name = fresh_name();
    for (const char *r : {"foreground", "disabledForeground", "buttonForeground"}) style(name, r, c.fg);
    style(name, "background", c.bg);
    style(name, "borderThickness", "0");
    style(name, "shadowThickness", "0");
    popup(item("Disabled", 1, nullptr, false), "none", name);
    XColor fg, bg;
    XParseColor(dpy, DefaultColormapOfScreen(screen), c.fg, &fg);
    XParseColor(dpy, DefaultColormapOfScreen(screen), c.bg, &bg);
    XAllocColor(dpy, DefaultColormapOfScreen(screen), &fg);
    XAllocColor(dpy, DefaultColormapOfScreen(screen), &bg);
    EXPECT_EQ(disabled_text_pixel(*this, pixels(menu), fg.pixel, bg.pixel), c.disabled);
    xdo("key Escape");
  }
}

// Too few colours: the lighter colour comes out as the background (as on a
// two-colour server, which this Xvfb cannot make), so disabled text is the
// foreground through the stipple.
TEST_F(XkwMenuTest, DisabledTextStippledWhenNoColourLiesBetween) {
  if (DefaultDepth(dpy, DefaultScreen(dpy)) < 24) GTEST_SKIP() << "a true-colour server";
  std::string name = fresh_name();
  style(name, "foreground", "black");
  style(name, "disabledForeground", "black");
  style(name, "background", "#939393");  // black made lighter, as above
  Widget s = popup(chain({item("Disabled", 1, nullptr, false), item("Enabled", 2)}), "none", name);
  std::vector<std::vector<unsigned long>> px = pixels(menu);
  int row = (geometry(s).h - 2 * shadow) / 2;
  unsigned long black = BlackPixel(dpy, DefaultScreen(dpy));
  // Text in the foreground, but the stipple leaves no two neighbours of a
  // stroke both drawn.
  auto neighbours = [&](int from, int to, int step) {
    int n = 0;
    for (int y = from; y < to; y++)
      for (size_t x = 4; x + 5 < px[size_t(y)].size(); x++)
        n += px[size_t(y)][x] == black && px[size_t(y)][x + size_t(step)] == black;
    return n;
  };
  EXPECT_GT(neighbours(shadow + 2, shadow + row - 2, 0), 10);
  EXPECT_EQ(neighbours(shadow + 2, shadow + row - 2, 1), 0);
  EXPECT_GT(neighbours(shadow + row + 2, shadow + 2 * row - 2, 1), 0);
  xdo("key Escape");
}

// --- Navigation ----------------------------------------------------------------------------

TEST_F(XkwMenuTest, KeysMoveAlongSelectableItems) {
  // The last selectable item has only disabled ones after it.
  auto items = [] {
    return chain({item("A", 1), item("B", 2), item("C", 3, nullptr, false), item("D", 4, nullptr, false)});
  };
  struct {
    const char *keys;
    const char *chosen;
  } cases[] = {
      {"Down Return", "A"},
      {"Down Down Return", "B"},
      {"Down Down Down Return", "D"},       // past the last selectable: the last item
      {"Down Down Down Down Return", "A"},  // and then round to the first
      {"Up Return", "D"},                   // up from the start: the last item
      {"Up Up Return", "B"},
      {"Down Shift_L Control_L Alt_L Return", "A"},  // modifiers alone do nothing
      {"Down x", ""},                                // a letter dismisses
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.keys);
    calls = seen{};
    Widget s = popup(items());
    xdo(std::string("key ") + c.keys);
    EXPECT_TRUE(wait_for([] { return !calls.picks.empty(); }));
    ASSERT_EQ(calls.picks.size(), 1u);
    EXPECT_EQ(calls.picks[0], c.chosen);
    EXPECT_FALSE(viewable(s));
  }
}

TEST_F(XkwMenuTest, ChoiceReachesTheDescriptionCallbacks) {
  struct {
    const char *keys;
    std::vector<intptr_t> selections;
  } cases[] = {
      {"Down Return", {11}},
      {"Down Down Return", {}},             // an item with a submenu: only post-activate
      {"Down Down Right Return", {14}},
      {"Down Down Down Return", {}},        // the disabled last item
      {"Escape", {}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.keys);
    calls = seen{};
    popup(chain({item("A", 11), item("B", 12, nullptr, false), item("C", 13, item("D", 14)),
                 item("E", 15, nullptr, false)}));
    xdo(std::string("key ") + c.keys);
    EXPECT_TRUE(wait_for([] { return !calls.posts.empty(); }));
    EXPECT_EQ(calls.selections, c.selections);
    EXPECT_EQ(calls.posts.size(), 1u);
  }
}

const std::vector<const char *> titles = {"File", "Edit", "Help"};
widget_value *three_titles() {
  return chain({item("File", 0, chain({item("Open", 1), item("Save", 2)})),
                item("Edit", 0, chain({item("Undo", 3), item("Redo", 4)})),
                item("Help", 0, chain({item("About", 5)}))});
}

TEST_F(XkwMenuTest, MenuBarClickKeepsItOpenAndArrowsCrossTitles) {
  struct {
    const char *keys;
    const char *chosen;
  } cases[] = {
      {"Down Return", "Open"},
      {"Down Down Return", "Save"},
      {"Right Down Return", "Undo"},
      {"Right Right Down Return", "About"},
      {"Left Down Return", "About"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.keys);
    calls = seen{};
    kw_destroy_everything();
    menubar(three_titles());
    click_title(titles, 0);
    // The quick release left it open on the first title.
    EXPECT_TRUE(wait_for([&] { return viewable(sub(1)); }));
    EXPECT_EQ(calls.opens, 1);
    EXPECT_TRUE(calls.picks.empty());
    xdo(std::string("key ") + c.keys);
    EXPECT_TRUE(wait_for([] { return !calls.picks.empty(); }));
    ASSERT_EQ(calls.picks.size(), 1u);
    EXPECT_EQ(calls.picks[0], c.chosen);
    EXPECT_FALSE(viewable(sub(1)));
  }
}

TEST_F(XkwMenuTest, MenuBarSlowReleaseOverNothingCloses) {
  menubar(three_titles());
  rect g = geometry(menu);
  xdo("mousemove " + std::to_string(g.x + 8) + " " + std::to_string(g.y + g.h / 2) + " mousedown 1");
  EXPECT_TRUE(wait_for([&] { return viewable(sub(1)); }));
  usleep(400 * 1000);  // past the multi-click time
  xdo("mousemove 600 600 mouseup 1");
  EXPECT_TRUE(wait_for([] { return !calls.picks.empty(); }));
  EXPECT_FALSE(viewable(sub(1)));
  EXPECT_TRUE(calls.selections.empty());
  EXPECT_EQ(calls.posts.size(), 1u);
}

TEST_F(XkwMenuTest, GrabsFollowTheVariable) {
  for (bool grab : {true, false}) {
    SCOPED_TRACE(grab);
    korva__menu_grab_keyboard = grab;
    calls = seen{};
    Widget s = popup(chain({item("A", 1), item("B", 2)}));
    EXPECT_EQ(grabbed_elsewhere(false), grab);
    EXPECT_EQ(grabbed_elsewhere(true), grab);
    if (grab) {
      xdo("key Down Return");
    } else {
      // Keys go elsewhere: the pointer chooses.
      rect g = geometry(s);
      xdo("mousemove " + std::to_string(g.x + g.w / 2) + " " + std::to_string(g.y + 6) + " click 1");
    }
    EXPECT_TRUE(wait_for([] { return !calls.picks.empty(); }));
    EXPECT_FALSE(viewable(s));
    EXPECT_FALSE(grabbed_elsewhere(false));
    EXPECT_FALSE(grabbed_elsewhere(true));
  }
}

// --- Placement and window types ------------------------------------------------------------

TEST_F(XkwMenuTest, PopupStartsAtThePointerAndStaysOnTheMonitor) {
  int screen_w = DisplayWidth(dpy, DefaultScreen(dpy)), screen_h = DisplayHeight(dpy, DefaultScreen(dpy));
  struct {
    int px, py;
    bool at_edge;
  } cases[] = {{200, 150, false}, {screen_w - 3, screen_h - 3, true}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.px);
    xdo("mousemove " + std::to_string(c.px) + " " + std::to_string(c.py));
    Widget s = popup(chain({item("An item", 1), item("Another", 2)}));
    rect g = geometry(s);
    int border = s->core.border_width, x = g.x - border, y = g.y - border;
    if (c.at_edge) {
      // It ends twice the shadow from the monitor's edges.
      EXPECT_EQ(x + g.w + 2 * shadow, screen_w);
      EXPECT_EQ(y + g.h + 2 * shadow, screen_h);
    } else {
      EXPECT_EQ(x, c.px - shadow);
      EXPECT_EQ(y, c.py - shadow);
    }
    xdo("key Escape");
  }
}

TEST_F(XkwMenuTest, SubmenuOpensLeftAtTheMonitorsRightEdge) {
  int monitor_right = DisplayWidth(dpy, DefaultScreen(dpy));
  if (const char *edge = std::getenv("RERID_TEST_MONITOR_RIGHT")) monitor_right = std::atoi(edge);
  xdo("mousemove " + std::to_string(monitor_right - 60) + " 300");
  Widget s = popup(chain({item("Open more", 0, chain({item("A rather long submenu item", 1)})), item("B", 2)}));
  xdo("key Down Right");
  Widget level1 = sub(1);
  ASSERT_TRUE(wait_for([&] { return viewable(level1); }));
  rect parent = geometry(s), child = geometry(level1);
  EXPECT_LE(child.x + child.w, parent.x + 4) << child.x << " " << parent.x;
  EXPECT_LT(child.x + child.w, monitor_right);
  EXPECT_NE(window_type(level1).find("_NET_WM_WINDOW_TYPE_POPUP_MENU"), std::string::npos) << window_type(level1);
  xdo("key Escape");
}

TEST_F(XkwMenuTest, DropdownOpensAboveABarAtTheBottom) {
  int screen_h = DisplayHeight(dpy, DefaultScreen(dpy));
  menubar(three_titles(), 100, 0);
  XtConfigureWidget(shell, 100, Position(screen_h - bar_height), 500, bar_height, 0);
  settle();
  click_title(titles, 0);
  Widget dropdown = sub(1);
  ASSERT_TRUE(wait_for([&] { return viewable(dropdown); }));
  rect bar = geometry(menu), down = geometry(dropdown);
  EXPECT_LE(down.y + down.h, bar.y + 2);  // its border may touch the bar
  EXPECT_GE(down.y, 0);
  EXPECT_NE(window_type(dropdown).find("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"), std::string::npos)
      << window_type(dropdown);
  xdo("key Escape");
}

// --- Golden pictures ------------------------------------------------------------------------

TEST_F(XkwMenuTest, GoldenMenuBar) {
  XrmDatabase db = XrmGetDatabase(dpy);
  XrmPutStringResource(&db, "*goldenbar.font", golden_font);
  XrmSetDatabase(dpy, db);
  Widget bar = menubar(three_titles(), 0, 0, 300, "goldenbar");
  settle();
  expect_golden("bar", grab(outer(bar)));
}

TEST_F(XkwMenuTest, GoldenThreeLevelMenu) {
  xdo("mousemove 200 200");
  Widget s = popup(chain({item("Title"), item("--"), keyed(item("Open", 1), "C-x C-f"),
                          button(item("Toggle", 2), BUTTON_TYPE_TOGGLE, true),
                          button(item("Radio", 3), BUTTON_TYPE_RADIO, true), item("Disabled", 4, nullptr, false),
                          item("--double-line"),
                          item("More", 0, chain({item("Deeper", 0, chain({item("Deepest", 5), item("Last", 6)})),
                                                 item("Other", 7)}))}),
                   golden_font, "golden");
  xdo("key Up Right Right");
  Widget level2 = sub(2);
  ASSERT_TRUE(wait_for([&] { return viewable(level2); }));
  settle();
  // Everything the three levels cover, with the root's background between them.
  rect box = outer(s);
  for (Widget w : {sub(1), level2}) {
    rect r = outer(w);
    int right = std::max(box.x + box.w, r.x + r.w), bottom = std::max(box.y + box.h, r.y + r.h);
    box.x = std::min(box.x, r.x), box.y = std::min(box.y, r.y);
    box.w = right - box.x, box.h = bottom - box.y;
  }
  expect_golden("menu", grab(box));
  xdo("key Escape");
}

}  // namespace
