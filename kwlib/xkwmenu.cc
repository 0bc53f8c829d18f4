// The menu widget: menu bars (items in a row) and pop-up menus (a column),
// with cascading submenus in override-redirect shells of its own.  Each
// level is drawn into an off-screen pixmap and copied to its window; the
// path of open menus is a stack of widget_values, moved by the pointer and
// the keys while the widget holds the grabs.

#include "xkwmenuP.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/ShellP.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>

#include "globals.h"
#include "kwlib-utils.h"
#include "kwlib.h"
#include "xfns.h"
#include "xterm-display.h"

namespace {

// Shared by every menu: only one is active at a time.
bool pointer_grabbed, keyboard_grabbed, submenu_destroyed, next_release_must_exit;
// The press that opened the menu now up, copied by Start. Its time is filled in there when the
// event had none, and Select measures the first release against it.
XEvent menu_post_event;

// Gives a menu widget's own fields. W must be of this class: the cast is unchecked, so a submenu's
// shell must not be passed here. expose_cb, for one, takes the menu from its closure and not from
// the shell it is called for.
XkwMenuPart &part(Widget w) { return reinterpret_cast<XkwMenuWidget>(w)->menu; }

// --- Resources -----------------------------------------------------------------------------

#define OFFSET(field) XtOffsetOf(XkwMenuRec, menu.field)
// Xt fills the fields from this table before XkwMenuInitialize runs. Pixel defaults of -1 mean
// that no colour was given and one has to be derived later. "font" is kept as a name, which
// openXftFont or XLoadQueryFont opens, and "menu" is a bare pointer to the root value, so the tree
// has to outlive its use by the widget.
XtResource xkwMenuResources[] = {
    {const_cast<char *>("fontSet"), const_cast<char *>("FontSet"), const_cast<char *>(XtRFontSet), sizeof(XFontSet),
     OFFSET(fontSet), const_cast<char *>(XtRImmediate), nullptr},
    {const_cast<char *>("font"), const_cast<char *>("Font"), const_cast<char *>(XtRString), sizeof(String),
     OFFSET(fontName), const_cast<char *>(XtRString), const_cast<char *>("Sans-10")},
    {const_cast<char *>("foreground"), const_cast<char *>("Foreground"), const_cast<char *>(XtRPixel), sizeof(Pixel),
     OFFSET(foreground), const_cast<char *>(XtRString), const_cast<char *>("XtDefaultForeground")},
    {const_cast<char *>("disabledForeground"), const_cast<char *>("DisabledForeground"), const_cast<char *>(XtRPixel),
     sizeof(Pixel), OFFSET(disabled_foreground), const_cast<char *>(XtRString),
     const_cast<char *>("XtDefaultForeground")},
    {const_cast<char *>("buttonForeground"), const_cast<char *>("ButtonForeground"), const_cast<char *>(XtRPixel),
     sizeof(Pixel), OFFSET(button_foreground), const_cast<char *>(XtRString),
     const_cast<char *>("XtDefaultForeground")},
    {const_cast<char *>("highlightForeground"), const_cast<char *>("HighlightForeground"),
     const_cast<char *>(XtRPixel), sizeof(Pixel), OFFSET(highlight_foreground), const_cast<char *>(XtRImmediate),
     reinterpret_cast<XtPointer>(-1)},
    {const_cast<char *>("highlightBackground"), const_cast<char *>("HighlightBackground"),
     const_cast<char *>(XtRPixel), sizeof(Pixel), OFFSET(highlight_background), const_cast<char *>(XtRImmediate),
     reinterpret_cast<XtPointer>(-1)},
    {const_cast<char *>("margin"), const_cast<char *>("Margin"), const_cast<char *>(XtRDimension), sizeof(Dimension),
     OFFSET(margin), const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(1)},
    {const_cast<char *>("horizontalSpacing"), const_cast<char *>("Margin"), const_cast<char *>(XtRDimension),
     sizeof(Dimension), OFFSET(horizontal_spacing), const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(3)},
    {const_cast<char *>("verticalSpacing"), const_cast<char *>("Margin"), const_cast<char *>(XtRDimension),
     sizeof(Dimension), OFFSET(vertical_spacing), const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(2)},
    {const_cast<char *>("arrowSpacing"), const_cast<char *>("Margin"), const_cast<char *>(XtRDimension),
     sizeof(Dimension), OFFSET(arrow_spacing), const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(10)},
    {const_cast<char *>("shadowThickness"), const_cast<char *>("ShadowThickness"), const_cast<char *>(XtRDimension),
     sizeof(Dimension), OFFSET(shadow_thickness), const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(1)},
    {const_cast<char *>("topShadowColor"), const_cast<char *>("TopShadowColor"), const_cast<char *>(XtRPixel),
     sizeof(Pixel), OFFSET(top_shadow_color), const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(-1)},
    {const_cast<char *>("bottomShadowColor"), const_cast<char *>("BottomShadowColor"), const_cast<char *>(XtRPixel),
     sizeof(Pixel), OFFSET(bottom_shadow_color), const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(-1)},
    {const_cast<char *>("topShadowPixmap"), const_cast<char *>("TopShadowPixmap"), const_cast<char *>(XtRPixmap),
     sizeof(Pixmap), OFFSET(top_shadow_pixmap), const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(None)},
    {const_cast<char *>("bottomShadowPixmap"), const_cast<char *>("BottomShadowPixmap"),
     const_cast<char *>(XtRPixmap), sizeof(Pixmap), OFFSET(bottom_shadow_pixmap), const_cast<char *>(XtRImmediate),
     reinterpret_cast<XtPointer>(None)},
    {const_cast<char *>("open"), const_cast<char *>("Callback"), const_cast<char *>(XtRCallback),
     sizeof(XtPointer), OFFSET(open), const_cast<char *>(XtRCallback), nullptr},
    {const_cast<char *>("select"), const_cast<char *>("Callback"), const_cast<char *>(XtRCallback),
     sizeof(XtPointer), OFFSET(select), const_cast<char *>(XtRCallback), nullptr},
    {const_cast<char *>("highlightCallback"), const_cast<char *>("Callback"), const_cast<char *>(XtRCallback),
     sizeof(XtPointer), OFFSET(highlight), const_cast<char *>(XtRCallback), nullptr},
    {const_cast<char *>("enterCallback"), const_cast<char *>("Callback"), const_cast<char *>(XtRCallback),
     sizeof(XtPointer), OFFSET(enter), const_cast<char *>(XtRCallback), nullptr},
    {const_cast<char *>("leaveCallback"), const_cast<char *>("Callback"), const_cast<char *>(XtRCallback),
     sizeof(XtPointer), OFFSET(leave), const_cast<char *>(XtRCallback), nullptr},
    {const_cast<char *>("menu"), const_cast<char *>("Menu"), const_cast<char *>(XtRPointer), sizeof(XtPointer),
     OFFSET(contents), const_cast<char *>(XtRImmediate), nullptr},
    {const_cast<char *>("cursor"), const_cast<char *>("Cursor"), const_cast<char *>(XtRCursor), sizeof(Cursor),
     OFFSET(cursor_shape), const_cast<char *>(XtRString), const_cast<char *>("right_ptr")},
    {const_cast<char *>("horizontal"), const_cast<char *>("Horizontal"), const_cast<char *>(XtRInt), sizeof(int),
     OFFSET(horizontal), const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(1)},
    {const_cast<char *>("borderThickness"), const_cast<char *>("BorderThickness"), const_cast<char *>(XtRDimension),
     sizeof(Dimension), OFFSET(border_thickness), const_cast<char *>(XtRImmediate), reinterpret_cast<XtPointer>(1)},
};
#undef OFFSET

// The same all-ones value that the -1 defaults in the resource table produce. It has to be
// replaced or tested before a colour reaches a graphics context.
constexpr Pixel unset_pixel = Pixel(-1);

// --- Fonts and text ------------------------------------------------------------------------

int font_ascent(XkwMenuPart &m) {
  // The order Xft font, font set, core font is the same in font_height, string_width and
  // draw_text. Keep them in step, or text would be measured with one font and drawn with another.
  if (m.xft_font) return m.xft_font->ascent;
  // The extent's y is the top edge relative to the baseline and so is negative above it: a y of
  // -11 is an ascent of 11.
  if (m.fontSet) return -m.fontSetExtents->max_logical_extent.y;
  return m.font->ascent;
}

// Gives the line height from which item heights, toggle sizes and the arrow's vertical place are
// worked out.
int font_height(XkwMenuPart &m) {
  if (m.xft_font) return m.xft_font->height;
  if (m.fontSet) return m.fontSetExtents->max_logical_extent.height;
  return m.font->ascent + m.font->descent;
}

// Width in pixels of the string S, which must not be null. Each branch takes the advance or
// logical width instead of the ink, so that blanks at either end count too.
int string_width(Widget w, const char *s) {
  XkwMenuPart &m = part(w);
  int length = int(std::strlen(s));
  if (m.xft_font) {
    XGlyphInfo gi;
    XftTextExtentsUtf8(XtDisplay(w), m.xft_font, reinterpret_cast<const FcChar8 *>(s), length, &gi);
    return gi.xOff;
  }
  if (m.fontSet) {
    XRectangle ink, logical;
    XmbTextExtents(m.fontSet, s, length, &ink, &logical);
    return logical.width;
  }
  int direction, ascent, descent;
  XCharStruct overall;
  XTextExtents(m.font, s, length, &direction, &ascent, &descent, &overall);
  return overall.width;
}

// Three quarters of the ascent, with the low bit set to make it odd, so the arrow has a middle row
// for its point. An ascent of 11 gives 33 / 4 = 8, then 9.
int arrow_width(XkwMenuPart &m) { return (font_ascent(m) * 3 / 4) | 1; }
// Two thirds of the font height, made odd in the same way: a height of 15 gives 10, then 11.
// draw_shadow_rectangle recognises a toggle box by this very size.
int toggle_button_width(XkwMenuPart &m) { return (font_height(m) * 2 / 3) | 1; }
int radio_button_width(XkwMenuPart &m) { return int(toggle_button_width(m) * 1.41); }

// A name ending in a blank and digits is a family and a size: the blank
// becomes the dash fontconfig names use.
XftFont *openXftFont(Widget w) {
  // Opens the font named by the "font" resource for Xft. Null means that Xft is not used, and
  // XkwMenuInitialize then loads a core font instead. The caller owns the font and closes it with
  // XftFontClose.
  XkwMenuPart &m = part(w);
  const char *name = m.fontName;
  // A missing name or the word "none" is how Xft text is turned off.
  if (!name || std::strcmp(name, "none") == 0) return nullptr;
  size_t length = std::strlen(name);
  char *copy = static_cast<char *>(XtMalloc(Cardinal(length + 1)));
  std::memcpy(copy, name, length + 1);
  // Steps back over trailing digits. In "Sans 10" i stops at 5 with a blank before it, so the name
  // becomes "Sans-10"; "Sans-10" has a dash there and stays as it is. A name of digits alone ends
  // with i at 0, which the next test excludes before it looks at i - 1.
  size_t i = length;
  while (i > 0 && std::isdigit(static_cast<unsigned char>(copy[i - 1]))) i--;
  if (i < length && i > 0 && copy[i - 1] == ' ') copy[i - 1] = '-';
  int screen = XScreenNumberOfScreen(XtScreen(w));
  XftFont *font = XftFontOpenName(XtDisplay(w), screen, copy);
  XtFree(copy);
  // A name that cannot be opened falls back to the default font, so null after this point means
  // that even the default failed.
  if (!font) font = XftFontOpenName(XtDisplay(w), screen, "Sans-10");
  return font;
}

// --- Graphics contexts and colours --------------------------------------------------------

unsigned long pixel_sum(Pixel p) { return (p & 0xff) + ((p >> 8) & 0xff) + ((p >> 16) & 0xff); }

// Moves *PIXEL towards light with a factor above 1 and towards dark with one below.
// compute_shadow_colors takes a true result to mean that *PIXEL is now an allocated colour, to be
// freed later.
bool lighter(Widget w, Pixel *pixel, double factor, int delta) {
  return x_alloc_lighter_color_for_widget(w, XtDisplay(w), w->core.colormap, pixel, factor, delta);
}

// Contexts from XtGetGC are shared between widgets that ask for equal values, so they are given
// back with XtReleaseGC and not freed directly.
GC shared_gc(Widget w, XtGCMask mask, XGCValues *values) { return XtGetGC(w, mask, values); }

// Makes the contexts for text, marks and backgrounds from the current colours. The gray pixmap
// must exist already, and contexts held from an earlier call must have been released, since the
// fields are simply overwritten.
void make_drawing_gcs(Widget w) {
  XkwMenuPart &m = part(w);
  Pixel background = w->core.background_pixel;
  XGCValues v;
  XtGCMask base = GCForeground | GCBackground;
  // With an Xft font there is no core font, and a font set brings its own fonts when it draws. In
  // both cases the contexts are made without a font.
  if (m.font && !m.fontSet) {
    v.font = m.font->fid;
    base |= GCFont;
  }
  v.foreground = m.foreground, v.background = background;
  m.foreground_gc = shared_gc(w, base, &v);
  v.foreground = m.button_foreground;
  m.button_gc = shared_gc(w, base, &v);

  // Disabled text a little closer to the background: lighter on a light
  // menu, darker on a dark one; stippled when the colour map has no cell between.
  if (pixel_sum(m.foreground) < pixel_sum(background))
    lighter(w, &m.disabled_foreground, 2.3, 0x8000);
  else
    lighter(w, &m.disabled_foreground, 0.55, 0x8000);
  // The result of lighter is not looked at above. This comparison catches the case where the
  // colour did not change or ended up on the background, and gray text is then made by stippling
  // the normal colour.
  if (m.disabled_foreground == m.foreground || m.disabled_foreground == background) {
    v.foreground = m.foreground;
    v.fill_style = FillStippled;
    v.stipple = m.gray_pixmap;
    m.disabled_gc = shared_gc(w, base | GCFillStyle | GCStipple, &v);
  } else {
    v.foreground = m.disabled_foreground;
    m.disabled_gc = shared_gc(w, base, &v);
  }

  // Fills the inside of toggle and radio marks that are not selected. A selected mark is filled
  // with button_gc, the same colour without the stipple.
  v.foreground = m.button_foreground;
  v.fill_style = FillStippled;
  v.stipple = m.gray_pixmap;
  m.inactive_button_gc = shared_gc(w, base | GCFillStyle | GCStipple, &v);

  // Foreground and background change places here, so filling with this context erases.
  // display_menu clears a whole level with it before drawing.
  v.foreground = background, v.background = m.foreground;
  m.background_gc = shared_gc(w, base, &v);

  // Highlight colours that were not given fall back to the normal pair. A highlighted item then
  // differs from its neighbours by its shadow alone.
  Pixel hfg = m.highlight_foreground == unset_pixel ? m.foreground : m.highlight_foreground;
  Pixel hbg = m.highlight_background == unset_pixel ? background : m.highlight_background;
  v.foreground = hfg, v.background = hbg;
  m.highlight_foreground_gc = shared_gc(w, base, &v);
  v.foreground = hbg, v.background = m.foreground;
  m.highlight_background_gc = shared_gc(w, base, &v);
}

// Gives back what make_drawing_gcs took. Each field is cleared, so releasing twice does no harm
// and make_drawing_gcs can follow directly, as it does in XkwMenuSetValues.
void release_drawing_gcs(Widget w) {
  XkwMenuPart &m = part(w);
  for (GC *gc : {&m.foreground_gc, &m.button_gc, &m.disabled_gc, &m.inactive_button_gc, &m.background_gc,
                 &m.highlight_foreground_gc, &m.highlight_background_gc}) {
    if (*gc) XtReleaseGC(w, *gc);
    *gc = nullptr;
  }
}

// Frees N colour cells. A count of zero does nothing, which release_shadow_gcs relies on when none
// of its colours were allocated.
void free_pixels(Widget w, const Pixel *pixels, int n) {
  // Through the editor's colour cells, which know the pixels it shares.
  if (n > 0) x_free_dpy_colors(XtDisplay(w), XtScreen(w), w->core.colormap, const_cast<Pixel *>(pixels), n);
}

// Settles one pair of shadow colours for text colour FG on BG. *TOP and *BOTTOM may come in unset
// or given; they leave as usable pixels, with the free flags saying which of them were allocated
// here. A shadow that cannot be told from the background as a plain colour gets the gray pixmap as
// a stipple.
void compute_shadow_colors(Widget w, Pixel *top, Pixel *bottom, Boolean *free_top, Boolean *free_bottom,
                           Pixmap *top_pixmap, Pixmap *bottom_pixmap, Pixel fg, Pixel bg) {
  XkwMenuPart &m = part(w);
  *free_top = *free_bottom = False;
  // An unset colour starts out equal to BG or FG, which is exactly what the tests below look for,
  // so it goes on to be derived.
  if (*top == unset_pixel) *top = bg;
  if (*bottom == unset_pixel) *bottom = fg;
  // A top shadow equal to the text or the background would not read as an edge, so one is derived
  // from the background, a factor of 1.2 lighter. If that fails the colour stays as it was, and
  // the later steps deal with it. The bottom shadow is done alike with a factor of 0.6, which
  // makes it darker.
  if (*top == fg || *top == bg) {
    Pixel p = bg;
    if (lighter(w, &p, 1.2, 0x8000)) *top = p, *free_top = True;
  }
  if (*bottom == fg || *bottom == bg) {
    Pixel p = bg;
    if (lighter(w, &p, 0.6, 0x4000)) *bottom = p, *free_bottom = True;
  }
  // Two equal shadows show nothing: fall back to the text colours.
  if (*free_top && *free_bottom && *top == *bottom) {
    // One of the two is given up. Its cell is freed before the field is overwritten, as the pixel
    // could not be found again afterwards.
    if (*top == fg) {
      free_pixels(w, top, 1);
      *top = bg, *free_top = False;
    } else {
      free_pixels(w, bottom, 1);
      *bottom = fg, *free_bottom = False;
    }
  }
  // For example, an unset top starts as BG; if no lighter colour can be had it is still BG here
  // and would be invisible, so it becomes FG drawn through the gray stipple. An allocated cell
  // that turned out equal to BG is freed first.
  if (!*top_pixmap && *top == bg) {
    *top_pixmap = m.gray_pixmap;
    if (*free_top) free_pixels(w, top, 1), *free_top = False;
    *top = fg;
  }
  // The same for the lower edge. An unset bottom starts as FG, so when no darker colour can be had
  // it stays a solid line in the text colour and does not come here, unless FG and BG are equal.
  if (!*bottom_pixmap && *bottom == bg) {
    *bottom_pixmap = m.gray_pixmap;
    if (*free_bottom) free_pixels(w, bottom, 1), *free_bottom = False;
    *bottom = fg;
  }
}

// Makes a context for shadow polygons and lines: solid in COLOR when PIXMAP is None, else stippled
// with it.
GC shadow_gc(Widget w, Pixel color, Pixmap pixmap) {
  XGCValues v;
  XtGCMask mask = GCForeground;
  v.foreground = color;
  if (pixmap) {
    v.fill_style = FillStippled;
    v.stipple = pixmap;
    mask |= GCFillStyle | GCStipple;
  }
  return shared_gc(w, mask, &v);
}

// Makes two sets of shadow contexts, one for normal items and frames and one for the highlighted
// item. Colours still unset are settled first, and the contexts are made from the results.
void make_shadow_gcs(Widget w) {
  XkwMenuPart &m = part(w);
  Pixel bg = w->core.background_pixel;
  compute_shadow_colors(w, &m.top_shadow_color, &m.bottom_shadow_color, &m.free_top_shadow_color_p,
                        &m.free_bottom_shadow_color_p, &m.top_shadow_pixmap, &m.bottom_shadow_pixmap, m.foreground,
                        bg);
  // The highlighted item lies on its own background, so its shadows are derived from the highlight
  // pair, with the same fallbacks for unset colours as in make_drawing_gcs.
  compute_shadow_colors(w, &m.top_highlight_shadow_color, &m.bottom_highlight_shadow_color,
                        &m.free_top_highlight_shadow_color_p, &m.free_bottom_highlight_shadow_color_p,
                        &m.top_highlight_shadow_pixmap, &m.bottom_highlight_shadow_pixmap,
                        m.highlight_foreground == unset_pixel ? m.foreground : m.highlight_foreground,
                        m.highlight_background == unset_pixel ? bg : m.highlight_background);
  m.shadow_top_gc = shadow_gc(w, m.top_shadow_color, m.top_shadow_pixmap);
  m.shadow_bottom_gc = shadow_gc(w, m.bottom_shadow_color, m.bottom_shadow_pixmap);
  m.highlight_shadow_top_gc = shadow_gc(w, m.top_highlight_shadow_color, m.top_highlight_shadow_pixmap);
  m.highlight_shadow_bottom_gc = shadow_gc(w, m.bottom_highlight_shadow_color, m.bottom_highlight_shadow_pixmap);
}

// Undoes make_shadow_gcs. It must run while the shadow colour fields still hold the old pixels,
// because the allocated ones are freed through them.
void release_shadow_gcs(Widget w) {
  XkwMenuPart &m = part(w);
  Pixel pixels[4];
  int n = 0;
  // Pixels whose flag is not set belong to the caller or are the text and background colours, and
  // must not be freed here.
  if (m.free_top_shadow_color_p) pixels[n++] = m.top_shadow_color;
  if (m.free_bottom_shadow_color_p) pixels[n++] = m.bottom_shadow_color;
  if (m.free_top_highlight_shadow_color_p) pixels[n++] = m.top_highlight_shadow_color;
  if (m.free_bottom_highlight_shadow_color_p) pixels[n++] = m.bottom_highlight_shadow_color;
  free_pixels(w, pixels, n);
  // With the flags cleared, a second release does not free the same cells again.
  m.free_top_shadow_color_p = m.free_bottom_shadow_color_p = False;
  m.free_top_highlight_shadow_color_p = m.free_bottom_highlight_shadow_color_p = False;
  for (GC *gc : {&m.shadow_top_gc, &m.shadow_bottom_gc, &m.highlight_shadow_top_gc, &m.highlight_shadow_bottom_gc}) {
    if (*gc) XtReleaseGC(w, *gc);
    *gc = nullptr;
  }
}

// Fills the Xft colours, which need red, green and blue besides the pixel. Call it after
// make_drawing_gcs, as that may replace disabled_foreground.
void update_xft_colors(Widget w) {
  XkwMenuPart &m = part(w);
  Pixel bg = w->core.background_pixel;
  XColor colors[4];
  colors[0].pixel = m.foreground;
  colors[1].pixel = bg;
  colors[2].pixel = m.disabled_foreground;
  colors[3].pixel = m.highlight_foreground == unset_pixel ? m.foreground : m.highlight_foreground;
  // The editor's read-only colormap answers without asking the server.
  x_display_info *dpyinfo = x_display_info_for_display(XtDisplay(w));
  // The server is asked when the display is not one the editor knows, when the widget uses another
  // colormap, or when the colours cannot be worked out locally.
  if (!dpyinfo || w->core.colormap != dpyinfo->colormap || !x_true_color_query(dpyinfo, colors, 4))
    XQueryColors(XtDisplay(w), w->core.colormap, colors, 4);
  XftColor *targets[4] = {&m.xft_fg, &m.xft_bg, &m.xft_disabled_fg, &m.xft_highlight_fg};
  for (int i = 0; i < 4; i++) {
    targets[i]->pixel = colors[i].pixel;
    targets[i]->color.red = colors[i].red;
    targets[i]->color.green = colors[i].green;
    targets[i]->color.blue = colors[i].blue;
    // Fully opaque. The text is drawn straight over the background already in the pixmap.
    targets[i]->color.alpha = 0xffff;
  }
}

// --- Stacks and window states --------------------------------------------------------------

[[noreturn]] void abort_gracefully(Widget w) {
  // The grabs are given up before the abort, so that the pointer and keyboard are not held while
  // the program goes down. size_menu and display_menu come here when asked for a level at or past
  // old_depth.
  if (XtIsShell(XtParent(w))) XtRemoveGrab(XtParent(w));
  if (pointer_grabbed) XtUngrabPointer(w, CurrentTime);
  if (keyboard_grabbed) XtUngrabKeyboard(w, CurrentTime);
  pointer_grabbed = keyboard_grabbed = false;
  std::fputs("XkwMenu: a menu level that is not shown was to be drawn\n", stderr);
  std::abort();
}

// Appends VAL to the path that is to be shown next. The stack borrows its values: they belong to
// the tree behind "menu" and are not freed with the stack.
void push_new_stack(Widget w, widget_value *val) {
  XkwMenuPart &m = part(w);
  if (m.new_depth >= m.new_stack_length) {
    // Room grows 10, 20, 40 and so on. XtRealloc on the initial null pointer simply allocates.
    m.new_stack_length = m.new_stack_length ? 2 * m.new_stack_length : 10;
    m.new_stack = reinterpret_cast<widget_value **>(
        XtRealloc(reinterpret_cast<char *>(m.new_stack), Cardinal(m.new_stack_length * sizeof(widget_value *))));
  }
  m.new_stack[m.new_depth++] = val;
}

// Takes a highlighted plain item off the end of the new path. With the path root, File, Open the
// depth goes from 3 to 2 and File's submenu stays open; an item that has a submenu stays on the
// path. The root is kept, which also covers a null root.
void pop_new_stack_if_no_contents(Widget w) {
  XkwMenuPart &m = part(w);
  if (m.new_depth > 1 && !m.new_stack[m.new_depth - 1]->contents) m.new_depth--;
}

// Makes room for N entries in the shown path. XkwMenuInitialize starts it at 1, so it goes to 10
// and doubles from there; old_depth is left alone.
void make_old_stack_space(Widget w, int n) {
  XkwMenuPart &m = part(w);
  if (m.old_stack_length >= n) return;
  while (m.old_stack_length < n) m.old_stack_length = m.old_stack_length < 10 ? 10 : 2 * m.old_stack_length;
  m.old_stack = reinterpret_cast<widget_value **>(
      XtRealloc(reinterpret_cast<char *>(m.old_stack), Cardinal(m.old_stack_length * sizeof(widget_value *))));
}

// The items below VAL; none for a missing root (a widget given no "menu").
widget_value *items_of(widget_value *val) { return val ? val->contents : nullptr; }

// Whether VAL is a separator, which its name alone decides. TYPE may be null; otherwise it is set
// even for an ordinary item. The false passed on keeps the double etched kinds apart, as they have
// a height and a drawing of their own here.
bool separator_p(widget_value *val, kw_separator_type *type) {
  kw_separator_type t = KW_SEPARATOR_NO_LINE;
  bool result = val->name && kw_separator_p(val->name, &t, false);
  if (type) *type = t;
  return result;
}

// --- Sizing ------------------------------------------------------------------------------

// The label shown for VAL, cached in its toolkit data.
const char *resource_widget_value(Widget w, widget_value *val) {
  // The label is built once and reused for each measuring and drawing. A changed name or value
  // shows only after the cached text has been dropped from the value.
  if (val->toolkit_data) return static_cast<const char *>(val->toolkit_data);
  String label = nullptr;
  XtResource resource = {const_cast<char *>("labelString"), const_cast<char *>("LabelString"),
                         const_cast<char *>(XtRString), sizeof(String), 0, const_cast<char *>(XtRImmediate), nullptr};
  const char *name = val->name ? val->name : "";
  // Looks up "labelString" for a subpart named like the item, so a resource file can replace the
  // text shown. Without such a resource the name itself is the label.
  XtGetSubresources(w, &label, name, name, &resource, 1, nullptr, 0);
  if (!label) label = const_cast<char *>(name);
  const char *value = static_cast<const char *>(val->value);
  size_t n = std::strlen(label), vn = value ? std::strlen(value) : 0;
  // Room for the label, a blank and the value if there is one, and the final zero: "Open" with
  // value "x" takes 4 + 2 + 1 = 7 bytes. It comes from malloc because the tree code releases owned
  // toolkit data with free.
  char *complete = static_cast<char *>(std::malloc(n + (value ? vn + 1 : 0) + 1));
  // Out of memory the plain name is returned and nothing is cached, so the next call tries again.
  if (!complete) return name;
  std::memcpy(complete, label, n);
  if (value) {
    complete[n] = ' ';
    std::memcpy(complete + n + 1, value, vn);
    n += vn + 1;
  }
  complete[n] = 0;
  val->toolkit_data = complete;
  // Marks the text as owned by the value, so that it is released along with it.
  val->free_toolkit_data = true;
  return complete;
}

// Measures one item as three columns, label, rest and button, and a height. *BUTTON_WIDTH is
// written only for separators and for toggle or radio items in a column, so callers set it to zero
// first.
void size_menu_item(Widget w, widget_value *val, bool horizontal, unsigned *label_width, unsigned *rest_width,
                    unsigned *button_width, unsigned *height) {
  XkwMenuPart &m = part(w);
  kw_separator_type type;
  if (separator_p(val, &type)) {
    *label_width = 1, *rest_width = 0, *button_width = 0;
    // The heights must agree with the rows draw_separator paints: a double line uses rows 0 and 2
    // and so needs 3, one etched line is a pair of rows, and a double etched one uses rows 0, 1, 3
    // and 4 and so needs 5.
    switch (type) {
      case KW_SEPARATOR_SINGLE_LINE:
      case KW_SEPARATOR_SINGLE_DASHED_LINE:
        *height = 1;
        break;
      case KW_SEPARATOR_DOUBLE_LINE:
      case KW_SEPARATOR_DOUBLE_DASHED_LINE:
        *height = 3;
        break;
      case KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_IN:
      case KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_OUT:
      case KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_IN_DASH:
      case KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_OUT_DASH:
        *height = 5;
        break;
      default:
        *height = 2;
        break;
    }
    return;
  }
  *height = unsigned(font_height(m) + 2 * m.vertical_spacing + 2 * m.shadow_thickness);
  *label_width = unsigned(string_width(w, resource_widget_value(w, val)) + m.horizontal_spacing + m.shadow_thickness);
  *rest_width = m.horizontal_spacing + m.shadow_thickness;
  // Items in a bar show no arrow, key or button, so the label and its padding are the whole width.
  if (horizontal) return;
  // The arrow and the key share one column. An item with a submenu shows its arrow, and its key is
  // neither measured here nor drawn by display_menu_item.
  if (val->contents)
    *rest_width += unsigned(arrow_width(m) + m.arrow_spacing);
  else if (val->key)
    *rest_width += unsigned(string_width(w, val->key) + m.arrow_spacing);
  if (val->button_type == BUTTON_TYPE_TOGGLE)
    *button_width = unsigned(toggle_button_width(m) + m.horizontal_spacing);
  else if (val->button_type == BUTTON_TYPE_RADIO)
    *button_width = unsigned(radio_button_width(m) + m.horizontal_spacing);
}

// Works out the size of LEVEL from the values below old_stack[LEVEL] and stores it in that level's
// window state. Nothing on the screen changes; the caller configures the window and remakes the
// pixmap.
void size_menu(Widget w, int level) {
  XkwMenuPart &m = part(w);
  if (level >= m.old_depth) abort_gracefully(w);
  xkw_window_state &ws = m.windows[level];
  bool horizontal = m.horizontal && level == 0;
  unsigned width = 0, height = 0, max_label = 0, max_rest = 0, max_button = 0;
  for (widget_value *val = items_of(m.old_stack[level]); val; val = val->next) {
    unsigned label = 0, rest = 0, button = 0, h = 0;
    size_menu_item(w, val, horizontal, &label, &rest, &button, &h);
    // Items in a bar stand side by side, so their widths add up and the tallest gives the height.
    // In a column the heights add up, and the widest of each part is kept.
    if (horizontal) {
      width += label + rest;
      height = std::max(height, h);
    } else {
      max_label = std::max(max_label, label);
      max_rest = std::max(max_rest, rest);
      max_button = std::max(max_button, button);
      height += h;
    }
  }
  if (horizontal) {
    ws.label_width = 0, ws.button_width = 0;
  } else {
    // Every item gets the same columns, so the width is the sum of the widest parts and not the
    // widest item. Labels of 80 and 50, rests of 10 and 40 and buttons of 0 and 15 give 80 + 40 +
    // 15 = 135.
    width = max_label + max_rest + max_button;
    ws.label_width = Dimension(max_label), ws.button_width = Dimension(max_button);
  }
  // Room for the frame on both sides, and in a bar for the margin too. display_menu_item adds the
  // same offsets when it places items, so the two must change together.
  width += 2 * m.shadow_thickness, height += 2 * m.shadow_thickness;
  if (horizontal) width += 2 * m.margin, height += 2 * m.margin;
  ws.width = Dimension(width), ws.height = Dimension(height);
  ws.max_rest_width = int(max_rest);
}

// --- Drawing -------------------------------------------------------------------------------

void fill_polygon(Display *dpy, Drawable d, GC gc, XPoint *points, int n) {
  XFillPolygon(dpy, d, gc, points, n, Convex, CoordModeOrigin);
}

// Draws a raised or sunken frame as four bands with slanted ends that meet at the corners. ERASE
// paints the bands in the background colour; otherwise a null TOP_GC or BOTTOM_GC stands for the
// normal shadows, and DOWN swaps the two to make the frame look pressed.
void draw_shadow_rectangle(Widget w, Drawable d, int x, int y, int width, int height, bool erase, bool down,
                           GC top_gc, GC bottom_gc) {
  XkwMenuPart &m = part(w);
  Display *dpy = XtDisplay(w);
  // A frame drawn at the origin is the outer edge of a level and takes the border thickness. Items
  // begin a shadow's width further in and take the shadow thickness.
  int t = x == 0 && y == 0 ? m.border_thickness : m.shadow_thickness;
  if (erase) {
    top_gc = bottom_gc = m.background_gc;
  } else {
    if (!top_gc) top_gc = m.shadow_top_gc;
    if (!bottom_gc) bottom_gc = m.shadow_bottom_gc;
    int toggle = toggle_button_width(m);
    // A toggle box is known here by its size alone, and it is the one shape whose inside is
    // filled, according to whether it is selected.
    if (width == toggle && height == toggle)
      XFillRectangle(dpy, d, down ? m.button_gc : m.inactive_button_gc, x, y, unsigned(width), unsigned(height));
    if (down) std::swap(top_gc, bottom_gc);
  }
  auto pt = [](int px, int py) { return XPoint{short(px), short(py)}; };
  XPoint top[] = {pt(x, y), pt(x + width, y), pt(x + width - t, y + t), pt(x, y + t)};
  fill_polygon(dpy, d, top_gc, top, 4);
  XPoint left[] = {pt(x, y + t), pt(x, y + height), pt(x + t, y + height - t), pt(x + t, y + t)};
  fill_polygon(dpy, d, top_gc, left, 4);
  XPoint right[] = {pt(x + width, y), pt(x + width - t, y + t), pt(x + width - t, y + height - t),
                    pt(x + width, y + height - t)};
  fill_polygon(dpy, d, bottom_gc, right, 4);
  XPoint bottom[] = {pt(x, y + height), pt(x + width, y + height), pt(x + width, y + height - t),
                     pt(x + t, y + height - t)};
  fill_polygon(dpy, d, bottom_gc, bottom, 4);
}

// A diamond of SIZE with its corner bands: top colours on the upper
// edges, bottom colours on the lower ones, swapped when DOWN.
void draw_shadow_rhombus(Widget w, Drawable d, int x, int y, int size, bool down, GC top_gc, GC bottom_gc) {
  XkwMenuPart &m = part(w);
  Display *dpy = XtDisplay(w);
  // H is the middle of each side of the surrounding square, where the corners of the diamond lie.
  int t = m.shadow_thickness, h = size / 2;
  auto pt = [](int px, int py) { return XPoint{short(px), short(py)}; };
  XPoint inside[] = {pt(x, y + h), pt(x + h, y), pt(x + size, y + h), pt(x + h, y + size)};
  // The whole diamond is filled first, and the four bands are then laid over its edges.
  fill_polygon(dpy, d, down ? m.button_gc : m.inactive_button_gc, inside, 4);
  if (down) std::swap(top_gc, bottom_gc);
  XPoint upper_left[] = {pt(x, y + h), pt(x + h, y), pt(x + h, y + t), pt(x + t, y + h)};
  fill_polygon(dpy, d, top_gc, upper_left, 4);
  XPoint upper_right[] = {pt(x + h, y), pt(x + size, y + h), pt(x + size - t, y + h), pt(x + h, y + t)};
  fill_polygon(dpy, d, top_gc, upper_right, 4);
  XPoint lower_right[] = {pt(x + size, y + h), pt(x + h, y + size), pt(x + h, y + size - t), pt(x + size - t, y + h)};
  fill_polygon(dpy, d, bottom_gc, lower_right, 4);
  XPoint lower_left[] = {pt(x + h, y + size), pt(x, y + h), pt(x + t, y + h), pt(x + h, y + size - t)};
  fill_polygon(dpy, d, bottom_gc, lower_left, 4);
}

void draw_arrow(Widget w, Drawable d, int x, int y, int width, bool highlighted) {
  XkwMenuPart &m = part(w);
  Display *dpy = XtDisplay(w);
  // On a highlighted item the light and dark sides change places and come from the highlight set,
  // which makes the arrow look pressed in.
  GC first = highlighted ? m.highlight_shadow_bottom_gc : m.shadow_top_gc;
  GC second = highlighted ? m.highlight_shadow_top_gc : m.shadow_bottom_gc;
  int a = arrow_width(m);
  int t = m.shadow_thickness, t2 = int(m.shadow_thickness * 1.62);
  // Puts the arrow at the right end of the item, inside its padding. With a width of 100, an arrow
  // of 9, a spacing of 3 and a shadow of 1 it starts 87 pixels in.
  x = x + width - a - m.horizontal_spacing - m.shadow_thickness;
  // Centres the arrow on the line of text.
  y = y + (font_height(m) - a) / 2;
  auto pt = [](int px, int py) { return XPoint{short(px), short(py)}; };
  XPoint back[] = {pt(x, y + a), pt(x + t, y + a - t2), pt(x + t2, y + t2), pt(x, y)};
  fill_polygon(dpy, d, first, back, 4);
  XPoint upper[] = {pt(x, y), pt(x + t, y + t2), pt(x + a - t2, y + a / 2), pt(x + a, y + a / 2)};
  fill_polygon(dpy, d, first, upper, 4);
  XPoint lower[] = {pt(x, y + a), pt(x + t, y + a - t2), pt(x + a - t2, y + a / 2), pt(x + a, y + a / 2)};
  fill_polygon(dpy, d, second, lower, 4);
}

void dashed(Display *dpy, GC gc, bool on) {
  XGCValues v;
  v.line_style = on ? LineOnOffDash : LineSolid;
  XChangeGC(dpy, gc, GCLineStyle, &v);
}

// Draws a separator of the given TYPE with its top row at Y. The rows used must stay within the
// height size_menu_item reserves for that type.
void draw_separator(Widget w, Drawable d, int x, int y, int width, int type) {
  XkwMenuPart &m = part(w);
  Display *dpy = XtDisplay(w);
  auto line = [&](GC gc, int at) { XDrawLine(dpy, d, gc, x, at, x + width, at); };
  // A groove or ridge is two touching lines, one dark and one light. With the dark one on top it
  // looks cut in, and with the light one on top it looks raised.
  auto etched = [&](bool out, int at) {
    line(out ? m.shadow_top_gc : m.shadow_bottom_gc, at);
    line(out ? m.shadow_bottom_gc : m.shadow_top_gc, at + 1);
  };
  auto shadows_dashed = [&](bool on) {
    dashed(dpy, m.shadow_top_gc, on);
    dashed(dpy, m.shadow_bottom_gc, on);
  };
  switch (type) {
    case KW_SEPARATOR_NO_LINE:
      break;
    case KW_SEPARATOR_SINGLE_LINE:
      line(m.foreground_gc, y);
      break;
    case KW_SEPARATOR_DOUBLE_LINE:
      line(m.foreground_gc, y);
      line(m.foreground_gc, y + 2);
      break;
    case KW_SEPARATOR_SINGLE_DASHED_LINE:
      dashed(dpy, m.foreground_gc, true);
      line(m.foreground_gc, y);
      // The context goes back to solid lines, because plain separators are drawn with the same
      // one.
      dashed(dpy, m.foreground_gc, false);
      break;
    case KW_SEPARATOR_DOUBLE_DASHED_LINE:
      dashed(dpy, m.foreground_gc, true);
      line(m.foreground_gc, y);
      line(m.foreground_gc, y + 2);
      dashed(dpy, m.foreground_gc, false);
      break;
    case KW_SEPARATOR_SHADOW_ETCHED_IN:
    case KW_SEPARATOR_SHADOW_ETCHED_OUT:
      etched(type == KW_SEPARATOR_SHADOW_ETCHED_OUT, y);
      break;
    case KW_SEPARATOR_SHADOW_ETCHED_IN_DASH:
    case KW_SEPARATOR_SHADOW_ETCHED_OUT_DASH:
      shadows_dashed(true);
      etched(type == KW_SEPARATOR_SHADOW_ETCHED_OUT_DASH, y);
      shadows_dashed(false);
      break;
    case KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_IN:
    case KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_OUT:
      etched(type == KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_OUT, y);
      // The second pair starts three rows down, which leaves one empty row between the two: rows 0
      // and 1, then 3 and 4.
      etched(type == KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_OUT, y + 3);
      break;
    case KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_IN_DASH:
    case KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_OUT_DASH:
      shadows_dashed(true);
      etched(type == KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_OUT_DASH, y);
      etched(type == KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_OUT_DASH, y + 3);
      shadows_dashed(false);
      break;
    default:
      // The cases above cover the whole of kw_separator_type, so reaching this means that TYPE is
      // not one of its values.
      std::fputs("XkwMenu: unknown separator type\n", stderr);
      std::abort();
  }
}

// Draws S with its baseline at Y into the level's pixmap. Callers pass both a context and an Xft
// colour, since which of them is used depends on the kind of font.
void draw_text(Widget w, xkw_window_state &ws, GC gc, XftColor *color, int x, int y, const char *s) {
  XkwMenuPart &m = part(w);
  int length = int(std::strlen(s));
  // An Xft drawing object is made only while an Xft font is open, so the font can be used here
  // without a test of its own.
  if (ws.xft_draw)
    XftDrawStringUtf8(ws.xft_draw, color, m.xft_font, x, y, reinterpret_cast<const FcChar8 *>(s), length);
  else if (m.fontSet)
    XmbDrawString(XtDisplay(w), ws.pixmap, m.fontSet, gc, x, y, s, length);
  else
    XDrawString(XtDisplay(w), ws.pixmap, gc, x, y, s, length);
}

// Draws one item at WHERE, a position counted from inside the level's frame. ITEM_WIDTH is the
// full width for a column, while OWN_LABEL_WIDTH is this item's label alone, needed to centre a
// title.
void display_menu_item(Widget w, widget_value *val, xkw_window_state &ws, XPoint where, bool highlighted,
                       bool horizontal, int item_width, unsigned own_label_width, unsigned height) {
  XkwMenuPart &m = part(w);
  Display *dpy = XtDisplay(w);
  Drawable d = ws.pixmap;
  int shadow = m.shadow_thickness;
  // Steps over the frame, and in a bar over the margin as well, matching what size_menu added to
  // the level's size.
  int x = where.x + shadow, y = where.y + shadow;
  if (horizontal) x += m.margin, y += m.margin;
  kw_separator_type type;
  if (separator_p(val, &type)) {
    draw_separator(w, d, x, y, item_width, type);
    return;
  }
  GC text_gc;
  XftColor *color;
  // The highlight goes first; display_menu asks for it only on enabled items, so a disabled item
  // still gets its gray text.
  if (highlighted)
    text_gc = m.highlight_foreground_gc, color = &m.xft_highlight_fg;
  else if (val->enabled)
    text_gc = m.foreground_gc, color = &m.xft_fg;
  else
    text_gc = m.disabled_gc, color = &m.xft_disabled_fg;
  draw_shadow_rectangle(w, d, x, y, item_width, int(height), true, false, nullptr, nullptr);
  if (highlighted) {
    XFillRectangle(dpy, d, m.highlight_background_gc, x, y, unsigned(item_width), height);
    draw_shadow_rectangle(w, d, x, y, item_width, int(height), false, false, m.highlight_shadow_top_gc,
                          m.highlight_shadow_bottom_gc);
  }
  int text_x = x + shadow + m.horizontal_spacing;
  // An item with neither call data nor a submenu does nothing when chosen. In a column it is
  // treated as a title and centred, while the others start after the button column so that their
  // labels line up.
  bool active = val->call_data || val->contents;
  if (!horizontal) {
    if (active)
      text_x += ws.button_width;
    else if (own_label_width < unsigned(item_width))
      text_x = int(unsigned(item_width) - own_label_width) / 2;  // a title is centred
  }
  int text_top = y + m.vertical_spacing + shadow;
  int baseline = text_top + font_ascent(m);
  draw_text(w, ws, text_gc, color, text_x, baseline, resource_widget_value(w, val));

  if (!horizontal) {
    GC top = highlighted ? m.highlight_shadow_top_gc : m.shadow_top_gc;
    GC bottom = highlighted ? m.highlight_shadow_bottom_gc : m.shadow_bottom_gc;
    if (val->button_type == BUTTON_TYPE_TOGGLE) {
      int size = toggle_button_width(m);
      // The mark is centred on the ascent and not on the full line height, so it sits level with
      // the letters.
      draw_shadow_rectangle(w, d, x + m.horizontal_spacing, text_top + (font_ascent(m) - size) / 2, size, size,
                            false, val->selected, top, bottom);
    } else if (val->button_type == BUTTON_TYPE_RADIO) {
      int size = radio_button_width(m);
      draw_shadow_rhombus(w, d, x + m.horizontal_spacing, text_top + (font_ascent(m) - size) / 2, size,
                          val->selected, top, bottom);
    }
    if (val->contents) {
      draw_arrow(w, d, x, text_top, item_width, highlighted);
    } else if (val->key) {
      int key_x = ws.xft_draw ? ws.width - ws.max_rest_width + m.arrow_spacing : x + ws.label_width + m.arrow_spacing;
      draw_text(w, ws, text_gc, color, key_x, baseline, val->key);
    }
  } else if (!highlighted) {
    draw_shadow_rectangle(w, d, x, y, item_width, int(height), true, false, nullptr, nullptr);
  }
}

// Draw LEVEL (or only compute it), giving the position below or beside the
// highlighted item for its submenu and, with HIT, the item under that point.
void display_menu(Widget w, int level, bool just_compute, XPoint *highlighted_pos, XPoint *hit,
                  widget_value **hit_item) {
  // Walks the items of LEVEL once, and in that one walk draws them, finds where a submenu belongs
  // and finds the item under the pointer. HIGHLIGHTED_POS is left as it was when no item is
  // highlighted; HIT_ITEM must not be null when HIT is given.
  XkwMenuPart &m = part(w);
  if (level >= m.old_depth) abort_gracefully(w);
  xkw_window_state &ws = m.windows[level];
  if (!ws.pixmap) just_compute = true;  // not realized yet: nothing to draw on
  // The next entry on the shown path is the item of this level that is highlighted or open.
  widget_value *following = level < m.old_depth - 1 ? m.old_stack[level + 1] : nullptr;
  if (hit) *hit_item = nullptr;
  bool horizontal = m.horizontal && level == 0;
  Display *dpy = XtDisplay(w);

  if (!just_compute) XFillRectangle(dpy, ws.pixmap, m.background_gc, 0, 0, ws.width, ws.height);
  widget_value *items = items_of(m.old_stack[level]);
  // An empty level that is to be drawn still goes on, to get its background and frame.
  if (!items && just_compute) return;

  bool hit_done = false;
  XPoint where = {0, 0};
  int shadow = m.shadow_thickness;
  for (widget_value *val = items; val; val = val->next) {
    unsigned label = 0, rest = 0, button = 0, height = 0;
    size_menu_item(w, val, horizontal, &label, &rest, &button, &height);
    int item_width;
    // The item's own label width is kept before the column's common width replaces it.
    unsigned own_label = label;
    if (horizontal) {
      item_width = int(label + rest);
    } else {
      item_width = ws.width - 2 * shadow;
      label = ws.label_width;
    }
    // An entry on the path is not shown highlighted when it is disabled or is a title.
    bool highlighted = val == following && val->enabled && (val->call_data || val->contents);
    // A submenu of a bar goes under its item, at the item's left edge. One of a column goes beside
    // it, level with the item's top.
    if (highlighted && highlighted_pos) {
      if (horizontal)
        highlighted_pos->x = where.x, highlighted_pos->y = short(height);
      else
        highlighted_pos->y = where.y, highlighted_pos->x = short(item_width);
    }
    if (!just_compute) display_menu_item(w, val, ws, where, highlighted, horizontal, item_width, own_label, height);

    if (hit && !hit_done && !separator_p(val, nullptr)) {
      // The first item whose far edge lies beyond the point is the one hit, so only the direction
      // the items run in matters; the caller has checked the window's bounds. With items 40 and 50
      // wide, a point at 45 is past the first (40) but not the second (90). A separator is
      // skipped, so a point on it counts for the item after it.
      bool passed = horizontal ? where.x + item_width > hit->x : where.y + int(height) > hit->y;
      if (passed) {
        // The search ends even at a disabled item; *HIT_ITEM then stays null and no later item is
        // taken in its place.
        hit_done = true;
        if (val->enabled) {
          *hit_item = val;
          // The callbacks run only when the pointer comes to another item: first "leave" for the
          // old one, then "enter" for the new, with inside_entry remembering which it was.
          if (val != m.inside_entry) {
            if (m.inside_entry) XtCallCallbackList(w, m.leave, m.inside_entry);
            m.inside_entry = val;
            XtCallCallbackList(w, m.enter, val);
          }
        }
      }
    }
    if (horizontal)
      where.x = short(where.x + item_width);
    else
      where.y = short(where.y + int(height));
  }
  if (!just_compute) {
    draw_shadow_rectangle(w, ws.pixmap, 0, 0, ws.width, ws.height, false, false, nullptr, nullptr);
    // The window gets the finished picture in one copy, so the clearing and redrawing of the
    // pixmap are not seen as flicker.
    XCopyArea(dpy, ws.pixmap, ws.window, m.foreground_gc, 0, 0, ws.width, ws.height, 0, 0);
  }
}

// Replaces the level's pixmap by one of its present size, so width and height must be set first.
// The new pixmap holds nothing useful until display_menu has drawn it.
void create_pixmap_for_menu(xkw_window_state &ws, Widget w) {
  XkwMenuPart &m = part(w);
  Display *dpy = XtDisplay(w);
  if (ws.pixmap) XFreePixmap(dpy, ws.pixmap);
  // X refuses a pixmap with a side of zero, hence the minimum of 1. The window is passed to tell
  // the screen.
  ws.pixmap = XCreatePixmap(dpy, ws.window, std::max<unsigned>(ws.width, 1), std::max<unsigned>(ws.height, 1),
                            unsigned(DefaultDepthOfScreen(XtScreen(w))));
  // The Xft drawing object is bound to the old pixmap and has to be made again with the new one.
  if (ws.xft_draw) XftDrawDestroy(ws.xft_draw);
  ws.xft_draw = nullptr;
  if (m.xft_font)
    ws.xft_draw = XftDrawCreate(dpy, ws.pixmap, DefaultVisualOfScreen(XtScreen(w)), w->core.colormap);
}

// --- Window states and placement --------------------------------------------------------

void set_window_type(Widget shell, Widget w) {
  Display *dpy = XtDisplay(shell);
  // The property can only be set on a window, so a shell that is not realized yet is left alone.
  if (!XtWindow(shell)) return;
  // Tells the window manager or compositor what kind of menu this is. While top_depth is 1 a
  // pop-up is active; for a menu bar, or before a first use, the window is marked as a drop-down.
  const char *name = part(w).top_depth == 1 ? "_NET_WM_WINDOW_TYPE_POPUP_MENU" : "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU";
  Atom type = XInternAtom(dpy, name, False);
  XChangeProperty(dpy, XtWindow(shell), XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char *>(&type), 1);
}

// Redraws a submenu when its shell is exposed. Xt would call no method of this widget for that,
// because the shell is a widget of its own; CLOSURE carries the menu.
void expose_cb(Widget shell, XtPointer closure, XEvent *event, Boolean *continue_to_dispatch) {
  Widget w = static_cast<Widget>(closure);
  XkwMenuPart &m = part(w);
  *continue_to_dispatch = False;
  if (event->type != Expose) return;
  for (int i = 0; i < m.windows_length; i++)
    if (m.windows[i].w == shell) {
      // A shell at or past old_depth has no level to show, and display_menu would stop the program
      // for it.
      if (i < m.old_depth) display_menu(w, i, false, nullptr, nullptr, nullptr);
      return;
    }
}

// Makes sure that the first N levels have a window state with a realized shell. Shells are kept
// when a submenu closes and used again, so the number only grows.
void make_windows_if_needed(Widget w, int n) {
  XkwMenuPart &m = part(w);
  if (m.windows_length >= n) return;
  // The array may move here, so a reference to a window state taken before this call must not be
  // used after it.
  m.windows = reinterpret_cast<xkw_window_state *>(
      XtRealloc(reinterpret_cast<char *>(m.windows), Cardinal(n * sizeof(xkw_window_state))));
  for (int i = m.windows_length; i < n; i++) {
    Arg args[7];
    int k = 0;
    // Placeholder size: a shell with no size cannot be realized. remap_menubar gives the real one
    // before the shell is popped up.
    XtSetArg(args[k], XtNwidth, 1), k++;
    XtSetArg(args[k], XtNheight, 1), k++;
    XtSetArg(args[k], XtNsaveUnder, True), k++;
    XtSetArg(args[k], XtNbackground, w->core.background_pixel), k++;
    XtSetArg(args[k], XtNborderColor, w->core.border_pixel), k++;
    XtSetArg(args[k], XtNborderWidth, w->core.border_width), k++;
    XtSetArg(args[k], const_cast<char *>("cursor"), m.cursor_shape), k++;
    xkw_window_state &ws = m.windows[i];
    // Zeroed, so that create_pixmap_for_menu finds no old pixmap or Xft object to free.
    std::memset(&ws, 0, sizeof ws);
    // An override-redirect shell is placed by this code and not by the window manager. As a pop-up
    // child of the menu it is destroyed with it.
    ws.w = XtCreatePopupShell("sub", overrideShellWidgetClass, w, args, Cardinal(k));
    XtRealizeWidget(ws.w);
    ws.window = XtWindow(ws.w);
    if (m.cursor_shape) XDefineCursor(XtDisplay(w), ws.window, m.cursor_shape);
    XtAddEventHandler(ws.w, ExposureMask, False, expose_cb, w);
    set_window_type(ws.w, w);
    ws.width = ws.height = 1;
  }
  m.windows_length = n;
}

// A monitor's rectangle in root window coordinates; its origin need not be 0, 0 when there are
// several.
struct monitor {
  int x, y, width, height;
};

monitor monitor_at(Widget w, int x, int y) {
  monitor r;
  xkw_monitor_dimensions_at_pos(XtDisplay(w), XtScreen(w), x, y, &r.x, &r.y, &r.width, &r.height);
  return r;
}

// Keep submenu LEVEL at *X, *Y on its monitor: to the left of its parent
// when it does not fit on the right, above a menu bar when not below it.
void fit_to_monitor(Widget w, int level, int *px, int *py) {
  // LEVEL must be at least 1, as the level before it is its parent, and the sizes of both must be
  // known.
  XkwMenuPart &m = part(w);
  xkw_window_state &prev = m.windows[level - 1], &ws = m.windows[level];
  bool bar_dropdown = level == 1 && m.top_depth == 2;
  int shadow = m.shadow_thickness;
  // The parent and the proposed corner can lie on different monitors. Positions are moved from the
  // one to the other through the difference of their origins.
  monitor P = monitor_at(w, prev.x, prev.y), M = monitor_at(w, *px, *py);
  int x = *px, y = *py, width = ws.width, height = ws.height;
  if (x < M.x) {
    x = M.x;
  } else if (x + width > M.x + M.width) {
    // A menu under a bar is only slid back into view, while a deeper one goes over to the left
    // side of its parent. On a monitor from 0 to 1200, with a parent at 900, a width of 200 and a
    // shadow of 1, the place at 1100 does not fit, so x becomes 1 + 900 - 200 = 701 and the
    // submenu ends at 901, just over its parent's edge.
    if (bar_dropdown)
      x = M.x + M.width - width;
    else
      x = M.x - P.x + shadow + prev.x - width;
    if (x < M.x) {
      x = M.x;
      if (y < prev.y + prev.height && y + height > prev.y) {  // it would cover its parent
        if (prev.y + prev.height + height < M.height)
          y = prev.y + prev.height;
        else if (prev.y - height > 0)
          y = prev.y - height;
      }
    }
  }
  if (y < M.y) {
    y = M.y;
  } else if (y + height > M.y + M.height) {
    // A menu under a bar flips to above it so that the bar stays uncovered. Other submenus slide
    // up until their bottom edge fits.
    if (bar_dropdown)
      y = M.y - P.y + prev.y - height;
    else
      y = M.y + M.height - height;
    // A menu taller than the monitor keeps its top in view and is cut at the bottom.
    y = std::max(y, M.y);
  }
  *px = x, *py = y;
}

// Makes the new path the one that is shown. It keeps the levels both paths share, redraws the last
// of them for the changed highlight, opens a shell for each new level that has items, and pops
// down those no longer needed. The new path is set beforehand, with set_new_state or through
// new_depth, and must hold at least the root.
void remap_menubar(Widget w) {
  XkwMenuPart &m = part(w);
  int new_depth = m.new_depth;
  // This comes before references to window states are taken, since the array may move.
  make_windows_if_needed(w, new_depth);
  XFlush(XtDisplay(w));
  make_old_stack_space(w, new_depth);

  int last_same = 0;
  // Counts the entries both paths share; the root is taken as shared. Going from root, File, Open
  // to root, File, Save gives last_same = 1, so File's menu stays up and only its highlight moves.
  for (int i = 1; i < m.old_depth && i < new_depth && m.old_stack[i] == m.new_stack[i]; i++) last_same = i;

  widget_value *old_selection = last_same + 1 < m.old_depth ? m.old_stack[last_same + 1] : nullptr;
  widget_value *new_selection = last_same + 1 < new_depth ? m.new_stack[last_same + 1] : nullptr;
  // A disabled item counts as no selection. The "highlight" callbacks are then given null when the
  // highlight goes away, and are not called when there is none before or after.
  if (old_selection && !old_selection->enabled) old_selection = nullptr;
  if (new_selection && !new_selection->enabled) new_selection = nullptr;
  if (old_selection || new_selection) XtCallCallbackList(w, m.highlight, new_selection);

  int old_depth = m.old_depth;
  for (int i = last_same + 1; i < new_depth; i++) {
    // A shell that showed a level of the old path is taken down before it is used for another.
    if (i < m.windows_length && i > 0 && i < old_depth) XtPopdown(m.windows[i].w);
    m.old_stack[i] = m.new_stack[i];
  }
  // Set before anything is drawn: size_menu and display_menu stop the program for a level at or
  // past old_depth, and the highlighted item is looked up through it.
  m.old_depth = new_depth;

  XPoint selection_position = {0, 0};
  // Even when the picture need not change, the walk is made, because it gives the position at
  // which the next level opens.
  display_menu(w, last_same, new_selection == old_selection, &selection_position, nullptr, nullptr);

  // A shell opens only for an entry with items. The last entry is often a plain item, which is
  // just highlighted in its parent.
  for (int i = last_same + 1; i < new_depth && m.old_stack[i]->contents; i++) {
    xkw_window_state &prev = m.windows[i - 1], &ws = m.windows[i];
    // The highlighted item's position is relative to its level's inside, so the frame, and under a
    // bar the margin, are added to get root coordinates.
    int x = prev.x + selection_position.x + m.shadow_thickness;
    int y = prev.y + selection_position.y + m.shadow_thickness;
    if (i == 1 && m.top_depth == 2) x += m.margin, y += m.margin;
    // A fresh window each time, typed and with its cursor again.
    XtUnrealizeWidget(ws.w);
    XtRealizeWidget(ws.w);
    ws.window = XtWindow(ws.w);
    if (m.cursor_shape) XDefineCursor(XtDisplay(w), ws.window, m.cursor_shape);
    set_window_type(ws.w, w);
    // These steps depend on each other: the size is needed to fit the menu on the monitor and to
    // make the pixmap, and drawing gives the selection position for the next turn of the loop.
    size_menu(w, i);
    fit_to_monitor(w, i, &x, &y);
    create_pixmap_for_menu(ws, w);
    ws.x = Position(x), ws.y = Position(y);
    XtConfigureWidget(ws.w, Position(x), Position(y), ws.width, ws.height, ws.w->core.border_width);
    display_menu(w, i, false, &selection_position, nullptr, nullptr);
    XtPopup(ws.w, XtGrabNone);
  }

  // Starts at the last entry, whose shell may still be up from the old path although the entry is
  // a plain item. Index 0 is left out because it is the menu widget itself and not a shell.
  for (int i = std::max(new_depth - 1, 1); i < old_depth && i < m.windows_length; i++)
    if (i >= new_depth || !m.old_stack[i]->contents) XtPopdown(m.windows[i].w);
}

// Builds the new path from the first LEVEL entries of the shown one, followed by VAL. With LEVEL
// equal to old_depth the path goes one deeper; with old_depth - 1 the last entry is replaced by a
// sibling. LEVEL must not exceed old_depth, and nothing changes on screen until remap_menubar.
void set_new_state(Widget w, widget_value *val, int level) {
  XkwMenuPart &m = part(w);
  m.new_depth = 0;
  for (int i = 0; i < level; i++) push_new_stack(w, m.old_stack[i]);
  push_new_stack(w, val);
}

// --- Selectable items --------------------------------------------------------------------

bool selectable(widget_value *val, bool skip_titles) {
  // Disabled items and separators cannot be reached with the keys. With SKIP_TITLES an item must
  // also do something, by its call data or a submenu.
  if (separator_p(val, nullptr) || !val->enabled) return false;
  return !skip_titles || val->call_data || val->contents;
}

// Looks from ITEM itself onwards; null when ITEM is null or nothing fits.
widget_value *find_first_selectable(widget_value *item, bool skip_titles) {
  while (item && !selectable(item, skip_titles)) item = item->next;
  return item;
}

// The item the Down and Right keys move to. ITEM must be the last entry of the shown path, because
// going round to the start of its list uses the parent just before it on old_stack.
widget_value *find_next_selectable(Widget w, widget_value *item, bool skip_titles) {
  XkwMenuPart &m = part(w);
  if (widget_value *next = find_first_selectable(item->next, skip_titles)) return next;
  if (item->next) {  // only unselectable ones follow: the last of the list
    widget_value *last = item;
    while (last->next) last = last->next;
    return last;
  }
  // The root has no siblings, so the selection stays where it is.
  if (m.old_depth < 2) return item;
  // Goes round to the start, looking no further than ITEM. When no other item can be selected,
  // ITEM is returned.
  for (widget_value *current = m.old_stack[m.old_depth - 2]->contents; current && current != item;
       current = current->next)
    if (selectable(current, skip_titles)) return current;
  return item;
}

// The values are linked forwards only, so the previous item is found by going forwards and round
// until the next step would return to ITEM. In A, B, C with ITEM B the walk goes to C, then A, and
// A is the answer.
widget_value *find_prev_selectable(Widget w, widget_value *item, bool skip_titles) {
  widget_value *current = item, *previous = item;
  int bound = 2;  // a walk that never comes back (ITEM itself unselectable) ends too
  for (widget_value *v = item; v; v = v->next) bound++;
  if (part(w).old_depth >= 2)
    for (widget_value *v = part(w).old_stack[part(w).old_depth - 2]->contents; v; v = v->next) bound++;
  while (bound-- > 0) {
    widget_value *next = find_next_selectable(w, current, skip_titles);
    // Back at ITEM, or stuck on one value. Then the last item reached is the result, which is ITEM
    // itself when there is no other.
    if (next == item || next == current) break;
    previous = current = next;
  }
  return previous;
}

// --- Motion ----------------------------------------------------------------------------------

void handle_single_motion_event(Widget w, int x_root, int y_root) {
  // Finds the item under a point in root coordinates and makes the shown path end in it. When the
  // point hits no selectable item, only a highlighted plain item is dropped, and open submenus
  // stay up so the pointer can travel to them.
  XkwMenuPart &m = part(w);
  bool inside = false;
  // From the deepest level outwards, because a submenu can lie over its parent and then has to
  // win.
  for (int level = m.old_depth - 1; level >= 0; level--) {
    // The last entry of the path may be a plain item and has no window with items to test.
    if (level >= m.windows_length || !items_of(m.old_stack[level])) continue;
    xkw_window_state &ws = m.windows[level];
    int d = level ? m.shadow_thickness : 0;
    if (x_root > ws.x && x_root < ws.x + ws.width + d && y_root > ws.y && y_root < ws.y + ws.height + d) {
      inside = true;
      XPoint hit = {short(x_root - (ws.x + d)), short(y_root - (ws.y + d))};
      widget_value *item = nullptr;
      display_menu(w, level, true, nullptr, &hit, &item);
      if (item) {
        // Cuts the path after the level that was hit and ends it in the item. This closes deeper
        // submenus of another item and opens the item's own, if it has one.
        set_new_state(w, item, level + 1);
        remap_menubar(w);
        XSync(XtDisplay(w), False);
        return;
      }
    }
  }
  if (!inside) {
    // Off every level, so the entry last entered gets its "leave" callbacks once; clearing it
    // keeps them from running again on the next motion.
    if (m.inside_entry) XtCallCallbackList(w, m.leave, m.inside_entry);
    m.inside_entry = nullptr;
  }
  pop_new_stack_if_no_contents(w);
  remap_menubar(w);
  XSync(XtDisplay(w), False);
}

void handle_motion_event(Widget w, XMotionEvent *ev) {
  int x = ev->x_root, y = ev->y_root;
  // Start asks for motion hints, for which the server sends one event and then waits to be asked.
  // The query gives the present position and also lets the next hint come.
  if (ev->is_hint) {
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask;
    // The newer position counts only while the buttons and modifiers are as they were in the
    // event. After a release, for instance, it belongs to a later state and the event's own place
    // is used.
    if (XQueryPointer(XtDisplay(w), ev->window, &root, &child, &rx, &ry, &wx, &wy, &mask) && mask == ev->state &&
        (rx != ev->x_root || ry != ev->y_root))
      x = rx, y = ry;
  }
  handle_single_motion_event(w, x, y);
}

// --- Ending a menu -------------------------------------------------------------------------

Time event_time(XEvent *ev) {
  switch (ev->type) {
    case KeyPress:
    case KeyRelease:
      return ev->xkey.time;
    case ButtonPress:
    case ButtonRelease:
      return ev->xbutton.time;
    case MotionNotify:
      return ev->xmotion.time;
    // Other events are given no time of their own here, and the server takes CurrentTime as now.
    default:
      return CurrentTime;
  }
}

// The flags are shared by the menus, so grabs are released only when they are marked as held, and
// the marks are cleared for the next one.
void ungrab_all(Widget w, Time time) {
  if (pointer_grabbed) XtUngrabPointer(w, time);
  if (keyboard_grabbed) XtUngrabKeyboard(w, time);
  pointer_grabbed = keyboard_grabbed = false;
}

// Close every level and run the "select" callbacks with ITEM.
void finish_menu(Widget w, XEvent *ev, widget_value *item) {
  XkwMenuPart &m = part(w);
  // A path of the root alone makes remap_menubar close each submenu and report that nothing is
  // highlighted any more.
  m.new_depth = 1;
  remap_menubar(w);
  if (m.popped_up) {
    m.popped_up = False;
    ungrab_all(w, ev ? event_time(ev) : CurrentTime);
    // A pop-up goes away with its shell. A menu bar stays on the screen, so its Xt grab is removed
    // and it is drawn again without a highlight.
    if (XtIsShell(XtParent(w))) {
      XtPopdown(XtParent(w));
    } else {
      XtRemoveGrab(w);
      display_menu(w, 0, false, nullptr, nullptr, nullptr);
    }
  }
  // The callbacks come last, when the grabs are gone and the menu is down, so they can open
  // windows or another menu. A null ITEM means that nothing was chosen.
  XtCallCallbackList(w, m.select, item);
}

// --- Actions ---------------------------------------------------------------------------------

void Start(Widget w, XEvent *ev, String *, Cardinal *) {
  XkwMenuPart &m = part(w);
  if (m.popped_up) {
    // A second press while up: the next release ends the menu whatever its timing.
    next_release_must_exit = true;
    // Root minus window coordinates gives the window's corner, so the hit test follows a menu that
    // has moved. A press at root 500, 300 and window 20, 10 puts it at 480, 290.
    m.windows[0].x = Position(ev->xbutton.x_root - ev->xbutton.x);
    m.windows[0].y = Position(ev->xbutton.y_root - ev->xbutton.y);
    handle_single_motion_event(w, ev->xbutton.x_root, ev->xbutton.y_root);
    return;
  }
  menu_post_event = *ev;
  // An event made by the program can carry no time. Both the grabs and the timing test in Select
  // need a real one, so the last time Xt has seen is used.
  if (!menu_post_event.xbutton.time) menu_post_event.xbutton.time = XtLastTimestampProcessed(XtDisplay(w));
  Time time = menu_post_event.xbutton.time;
  monitor mon = monitor_at(w, ev->xbutton.x_root, ev->xbutton.y_root);
  next_release_must_exit = false;
  m.inside_entry = nullptr;
  // The "open" callbacks run before the menu is measured and before popped_up is set. They can
  // therefore still give the widget a new tree: XkwMenuSetValues takes over a new root only while
  // the menu is not up.
  XtCallCallbackList(w, m.open, nullptr);
  bool pop_up = XtIsShell(XtParent(w));
  if (pop_up) size_menu(w, 0);

  m.popped_up = True;
  xkw_window_state &ws = m.windows[0];
  int width = ws.width, height = ws.height, b = m.shadow_thickness;
  if (pop_up) {
    // Starts just up and left of the pointer and then moves back onto the monitor. On one from 0
    // to 1920, a press at 1900 with a width of 200 and a shadow of 1 gives 1899, which does not
    // fit, so x becomes 1920 - 200 - 2 = 1718.
    int x = std::max(mon.x + b, ev->xbutton.x_root - b);
    if (x + width + 2 * b > mon.x + mon.width) x = mon.x + mon.width - width - 2 * b;
    int y = std::max(mon.y + b, ev->xbutton.y_root - b);
    if (y + height + 2 * b > mon.y + mon.height) y = mon.y + mon.height - height - 2 * b;
    Widget shell = XtParent(w);
    XtConfigureWidget(shell, Position(x), Position(y), Dimension(width), Dimension(height),
                      shell->core.border_width);
    // The widget follows its shell's new size; a pixmap made for an earlier size is remade.
    if (XtIsRealized(w) && ws.pixmap) create_pixmap_for_menu(ws, w);
    XtPopup(shell, XtGrabExclusive);
    display_menu(w, 0, false, nullptr, nullptr, nullptr);
    ws.x = Position(x + b), ws.y = Position(y + b);
    // The path depth at which the top row or column has the keyboard: 1 for a pop-up, whose root
    // is itself the first column, and 2 for a bar, where the root is followed by a bar item. The
    // arrow keys and the placing of submenus depend on it.
    m.top_depth = 1;
  } else {
    // Keeps input for other widgets of the program away while the bar's menus are open.
    // finish_menu removes it again.
    XtAddGrab(w, True, True);
    ws.x = Position(ev->xbutton.x_root - ev->xbutton.x);
    ws.y = Position(ev->xbutton.y_root - ev->xbutton.y);
    m.top_depth = 2;
  }

  // A grab can end in an X error, for example when a window has gone meanwhile, and that must not
  // stop the program.
  x_catch_errors(XtDisplay(w));
  if (XtGrabPointer(w, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | PointerMotionHintMask,
                    GrabModeAsync, GrabModeAsync, None, m.cursor_shape, time) == GrabSuccess) {
    // Both grabs are kept or neither: when the keyboard is not to be grabbed or cannot be, the
    // pointer grab is given back as well.
    if (korva__menu_grab_keyboard &&
        XtGrabKeyboard(w, False, GrabModeAsync, GrabModeAsync, time) == GrabSuccess) {
      XtSetKeyboardFocus(w, None);
      pointer_grabbed = keyboard_grabbed = true;
    } else {
      XtUngrabPointer(w, time);
      keyboard_grabbed = false;
    }
  }
  if (x_had_errors_p(XtDisplay(w))) {
    pointer_grabbed = false;
    XtUngrabPointer(w, time);
  }
  x_uncatch_errors();

  // Acts as if the pointer had just moved here, so pressing on a bar item opens its menu at once
  // without waiting for a motion event.
  handle_single_motion_event(w, ev->xbutton.x_root, ev->xbutton.y_root);
  display_menu(w, 0, false, nullptr, nullptr, nullptr);
}

void Drag(Widget w, XEvent *ev, String *, Cardinal *) {
  // Motion over a menu bar that is not in use must not open anything.
  if (!part(w).popped_up) return;
  if (ev->type == MotionNotify) handle_motion_event(w, &ev->xmotion);
}

void Select(Widget w, XEvent *ev, String *, Cardinal *) {
  XkwMenuPart &m = part(w);
  // The end of the shown path is the choice. It can be a plain item, one whose submenu is open, or
  // the root when nothing is highlighted. With a multi-click time of 200 ms, a release 90 ms after
  // the press leaves the menu up unless the item has call data.
  widget_value *item = m.old_stack[m.old_depth - 1];
  // A quick release after the press that opened the menu keeps it open.
  if ((!item || !item->call_data) && !next_release_must_exit &&
      event_time(ev) - menu_post_event.xbutton.time < Time(XtGetMultiClickTime(XtDisplay(w))))
    return;
  finish_menu(w, ev, item);
}

// Any key without a binding of its own closes the menu, and the "select" callbacks get null.
void Key(Widget w, XEvent *ev, String *, Cardinal *) { finish_menu(w, ev, nullptr); }

void Down(Widget w, XEvent *, String *, Cardinal *) {
  XkwMenuPart &m = part(w);
  // Titles are passed over in pop-ups but can be reached in the menus of a bar.
  bool skip = m.top_depth == 1;
  widget_value *current = m.old_stack[m.old_depth - 1];
  if (!current) return;  // a widget given no menu
  // At the top level Down goes into the menu: from a bar item to the first entry of its submenu,
  // or from a pop-up's root to its first item. Further down it moves among siblings.
  if (m.old_depth == m.top_depth) {
    if (current->contents)
      if (widget_value *first = find_first_selectable(current->contents, skip)) set_new_state(w, first, m.old_depth);
  } else {
    set_new_state(w, find_next_selectable(w, current, skip), m.old_depth - 1);
  }
  remap_menubar(w);
}

void Up(Widget w, XEvent *, String *, Cardinal *) {
  XkwMenuPart &m = part(w);
  bool skip = m.top_depth == 1;
  widget_value *current = m.old_stack[m.old_depth - 1];
  if (!current) return;  // a widget given no menu
  if (m.old_depth == m.top_depth) {
    if (current->contents)
      if (widget_value *first = find_first_selectable(current->contents, skip)) {
        // Up enters a menu at its end. The first item is shown before the previous one is looked
        // for, because the search goes round through the shown path and so needs the submenu to be
        // on it.
        set_new_state(w, first, m.old_depth);
        remap_menubar(w);
        set_new_state(w, find_prev_selectable(w, first, skip), m.old_depth - 1);
      }
  } else {
    set_new_state(w, find_prev_selectable(w, current, skip), m.old_depth - 1);
  }
  remap_menubar(w);
}

// Open CURRENT's submenu on its first item, or its first selectable one
// when that item is disabled.
void open_submenu(Widget w, widget_value *current) {
  XkwMenuPart &m = part(w);
  // CURRENT must have contents. The first item is put one level below it and shown, so that
  // old_depth has grown and old_depth - 1 below is the place of that item. The caller's own
  // remap_menubar then shows the replacement.
  set_new_state(w, current->contents, m.old_depth);
  remap_menubar(w);
  if (!current->contents->enabled)
    if (widget_value *first = find_first_selectable(current->contents, false))
      set_new_state(w, first, m.old_depth - 1);
}

// Ends the path one entry earlier. With root, File, Open shown it becomes root, File, so the
// highlight leaves Open while File's menu stays up. At the root alone nothing is taken away.
void go_up_one_level(Widget w) {
  XkwMenuPart &m = part(w);
  pop_new_stack_if_no_contents(w);
  if (m.old_depth >= 2) set_new_state(w, m.old_stack[m.old_depth - 2], m.old_depth - 2);
}

void Right(Widget w, XEvent *, String *, Cardinal *) {
  XkwMenuPart &m = part(w);
  widget_value *current = m.old_stack[m.old_depth - 1];
  if (!current) return;  // a widget given no menu
  // In a bar's top row Right moves to the next item. With nothing selected in a bar the path is
  // the root alone, shorter than top_depth, and the second branch selects the bar's first item.
  if (m.old_depth == m.top_depth)
    set_new_state(w, find_next_selectable(w, current, false), m.old_depth - 1);
  else if (current->contents)
    open_submenu(w, current);
  else
    go_up_one_level(w);
  remap_menubar(w);
}

void Left(Widget w, XEvent *, String *, Cardinal *) {
  XkwMenuPart &m = part(w);
  widget_value *current = m.old_stack[m.old_depth - 1];
  if (!current) return;  // a widget given no menu
  // The mirror of Right, except that further down it steps back out even from an item with a
  // submenu. Only from a bar with nothing selected does it open something, namely the first item.
  if (m.old_depth == m.top_depth)
    set_new_state(w, find_prev_selectable(w, current, false), m.old_depth - 1);
  else if (m.old_depth == 1 && current->contents)
    open_submenu(w, current);
  else
    go_up_one_level(w);
  remap_menubar(w);
}

// Bound to modifier keys and key releases, so that they do not fall through to the binding for any
// other key, which closes the menu.
void Nothing(Widget, XEvent *, String *, Cardinal *) {}

// The names the translations use. "key" and "MenuGadgetEscape" are two names for the same action.
XtActionsRec xkwMenuActionsList[] = {
    {const_cast<char *>("start"), Start},   {const_cast<char *>("drag"), Drag},
    {const_cast<char *>("down"), Down},     {const_cast<char *>("up"), Up},
    {const_cast<char *>("left"), Left},     {const_cast<char *>("right"), Right},
    {const_cast<char *>("select"), Select}, {const_cast<char *>("key"), Key},
    {const_cast<char *>("MenuGadgetEscape"), Key}, {const_cast<char *>("nothing"), Nothing},
};

// The bindings that let the user press or release a modifier key while a menu is up, written once
// for presses and once for releases.
#define MODIFIER_KEYS(prefix)                                                                                 \
  prefix "Shift_L: nothing()\n" prefix "Shift_R: nothing()\n" prefix "Meta_L: nothing()\n" prefix            \
         "Meta_R: nothing()\n" prefix "Control_L: nothing()\n" prefix "Control_R: nothing()\n" prefix        \
         "Hyper_L: nothing()\n" prefix "Hyper_R: nothing()\n" prefix "Super_L: nothing()\n" prefix            \
         "Super_R: nothing()\n" prefix "Alt_L: nothing()\n" prefix "Alt_R: nothing()\n" prefix                \
         "Caps_Lock: nothing()\n" prefix "Shift_Lock: nothing()\n"

// Xt takes the first line that matches an event, so the modifiers and the named keys have to stand
// before the general key binding that closes the menu.
char xkwMenuTranslations[] =
    "<BtnDown>: start()\n"
    "<Motion>: drag()\n"
    "<BtnUp>: select()\n" MODIFIER_KEYS("<Key>") MODIFIER_KEYS("<KeyUp>")
    "<Key>Return: select()\n"
    "<Key>Down: down()\n"
    "<Key>Up: up()\n"
    "<Key>Left: left()\n"
    "<Key>Right: right()\n"
    "<Key>: key()\n"
    // A release never ends a menu: the arrow keys' own releases, and that of
    // the key that opened the menu, would end it at once.
    "<KeyUp>: nothing()\n";

// --- Class methods -----------------------------------------------------------------------

void XkwMenuClassInitialize() {}

// Sets up W after Xt has read its resources: fonts, then contexts, then the two paths and the
// first window state, and at last the size. There is no window yet; XkwMenuRealize adds what needs
// one.
void XkwMenuInitialize(Widget request, Widget w, ArgList, Cardinal *) {
  (void)request;
  XkwMenuPart &m = part(w);
  Display *dpy = XtDisplay(w);
  m.cursor = m.cursor_shape;
  static const char gray_bits[] = {0x01, 0x02};
  // One bit deep, as a stipple has to be. It must exist before the contexts are made, since gray
  // text, unselected marks and some shadows use it.
  m.gray_pixmap = XCreatePixmapFromBitmapData(dpy, RootWindow(dpy, DefaultScreen(dpy)),
                                              const_cast<char *>(gray_bits), 2, 2, 1, 0, 1);
  m.xft_font = openXftFont(w);
  m.default_face = m.fontName && std::strcmp(m.fontName, "Sans-10") == 0;
  // Cleared first, because make_drawing_gcs and XkwMenuDestroy take a non-null font as one that
  // was loaded here.
  m.font = nullptr;
  if (!m.xft_font) {
    if (m.fontName) m.font = XLoadQueryFont(dpy, m.fontName);
    // Without Xft the named core font is tried and then "fixed". A menu cannot be measured without
    // a font, so the lack of both ends the program.
    if (!m.font) m.font = XLoadQueryFont(dpy, "fixed");
    if (!m.font) {
      std::fputs("Menu font fixed not found, can't continue.\n", stderr);
      std::abort();
    }
  }
  // The extents belong to the font set and are not freed separately.
  if (m.fontSet) m.fontSetExtents = XExtentsOfFontSet(m.fontSet);
  // The resource table has no entries for these four, so they are set by hand to the values that
  // make compute_shadow_colors derive them.
  m.top_highlight_shadow_color = m.bottom_highlight_shadow_color = unset_pixel;
  m.top_highlight_shadow_pixmap = m.bottom_highlight_shadow_pixmap = None;
  make_drawing_gcs(w);
  make_shadow_gcs(w);
  m.popped_up = False;
  m.top_depth = 0;
  // The shown path holds the root from the start and its depth does not go below 1. The root
  // itself may be null, for a widget given no "menu".
  m.old_depth = 1;
  m.old_stack = reinterpret_cast<widget_value **>(XtMalloc(sizeof(widget_value *)));
  m.old_stack_length = 1;
  m.old_stack[0] = m.contents;
  m.new_depth = 0;
  m.new_stack = nullptr;
  m.new_stack_length = 0;
  // The new path starts with the same root, so the code that shortens it finds a depth of 1 and
  // not 0.
  push_new_stack(w, m.contents);
  // Entry 0 stands for the widget itself and the later ones for submenu shells. It is zeroed, so
  // display_menu finds no pixmap and draws nothing before the widget is realized.
  m.windows = reinterpret_cast<xkw_window_state *>(XtMalloc(sizeof(xkw_window_state)));
  std::memset(m.windows, 0, sizeof(xkw_window_state));
  m.windows_length = 1;
  m.inside_entry = nullptr;
  // Measuring needs the fonts and the shown path, so it comes last. The result is the size the
  // widget asks its parent for.
  size_menu(w, 0);
  w->core.width = m.windows[0].width;
  w->core.height = m.windows[0].height;
}

void XkwMenuRealize(Widget w, XtValueMask *mask, XSetWindowAttributes *attributes) {
  XkwMenuPart &m = part(w);
  (*xkwMenuClassRec.core_class.superclass->core_class.realize)(w, mask, attributes);
  Display *dpy = XtDisplay(w);
  // Errors here are only dropped, so a display the editor knows drops them
  // without the round trip a trap's end costs.
  x_display_info *dpyinfo = x_display_info_for_display(dpy);
  if (dpyinfo)
    x_ignore_errors_for_next_request(dpyinfo, 0);
  else
    x_catch_errors(dpy);
  XSetWindowAttributes values;
  values.save_under = True;
  values.cursor = m.cursor_shape;
  // Save-under asks the server to keep what the menu covers, which spares the windows below a
  // redraw when it goes.
  XChangeWindowAttributes(dpy, XtWindow(w), CWSaveUnder | CWCursor, &values);
  if (dpyinfo)
    x_stop_ignoring_errors(dpyinfo);
  else
    x_uncatch_errors();
  xkw_window_state &ws = m.windows[0];
  // Entry 0 can only be completed now that the window exists. The size is the one the parent
  // settled on, and the pixmap is made to match it.
  ws.w = w;
  ws.window = XtWindow(w);
  ws.x = w->core.x, ws.y = w->core.y;
  ws.width = w->core.width, ws.height = w->core.height;
  set_window_type(w, w);
  create_pixmap_for_menu(ws, w);
  if (m.xft_font) update_xft_colors(w);
}

void XkwMenuResize(Widget w) {
  XkwMenuPart &m = part(w);
  xkw_window_state &ws = m.windows[0];
  if (m.popped_up) {
    // A pop-up never resizes itself while it is up.
    w->core.width = ws.width, w->core.height = ws.height;
    XtParent(w)->core.width = ws.width, XtParent(w)->core.height = ws.height;
    return;
  }
  // A bar takes the size its parent gives it. The pixmap has to follow, as the picture is copied
  // to the window at that size.
  ws.width = w->core.width, ws.height = w->core.height;
  if (XtIsRealized(w)) create_pixmap_for_menu(ws, w);
}

void XkwMenuRedisplay(Widget w, XEvent *, Region) {
  XkwMenuPart &m = part(w);
  // Set when a menu that is not in a shell of its own is destroyed. The shown path is cut back to
  // its root, so that entries below it are not looked at again.
  if (submenu_destroyed) {
    m.old_depth = 1;
    submenu_destroyed = false;
  }
  display_menu(w, 0, false, nullptr, nullptr, nullptr);
}

// CURRENT holds the old values and W the new. Returns True when Xt is to redraw the widget; the
// contexts are remade only when a colour or font they depend on has changed.
Boolean XkwMenuSetValues(Widget current, Widget request, Widget w, ArgList, Cardinal *) {
  (void)request;
  XkwMenuPart &oldm = part(current), &m = part(w);
  Boolean redisplay = False;
  if (m.contents) {
    // Reads the mark kwlib left when it merged the new tree: anything from a visible change
    // upwards needs a redraw. The contents marker is not a real value and must not be followed.
    if (m.contents->contents && m.contents->contents != kw_contents_marker)
      redisplay = m.contents->contents->change >= VISIBLE_CHANGE;
    else if (!m.contents->contents)
      redisplay = m.contents->change >= VISIBLE_CHANGE;
  }
  // The shown path starts at the root: a new root starts it again.
  if (m.contents != oldm.contents && !m.popped_up) {
    m.old_stack[0] = m.contents;
    m.old_depth = 1;
    m.new_depth = 1;
    m.new_stack[0] = m.contents;
    m.inside_entry = nullptr;
    redisplay = True;
  }
  bool font_changed = safe_strcmp(m.fontName, oldm.fontName) != 0;
  // Colours and fonts are as before, so the contexts stay and the contents alone decide about a
  // redraw.
  if (current->core.background_pixel == w->core.background_pixel && oldm.foreground == m.foreground &&
      !font_changed && oldm.fontSet == m.fontSet && (m.fontSet || oldm.font == m.font))
    return redisplay;

  release_drawing_gcs(w);
  make_drawing_gcs(w);
  release_shadow_gcs(w);
  // Reset so that the shadows are derived again for the new background. This has to follow the
  // release, which frees the old pixels through the same fields.
  m.top_shadow_color = m.bottom_shadow_color = unset_pixel;
  make_shadow_gcs(w);
  if (XtIsRealized(w))
    for (int i = 0; i < m.windows_length; i++) {
      XSetWindowBackground(XtDisplay(w), m.windows[i].window, w->core.background_pixel);
      // Clearing with exposures on makes the server send Expose events, and each level is drawn
      // again through its usual path.
      XClearArea(XtDisplay(w), m.windows[i].window, 0, 0, 0, 0, True);
    }
  if (m.xft_font) update_xft_colors(w);
  if (font_changed) {
    if (m.xft_font) XftFontClose(XtDisplay(w), m.xft_font);
    m.xft_font = openXftFont(w);
    for (int i = 0; i < m.windows_length; i++) {
      xkw_window_state &ws = m.windows[i];
      // An Xft drawing object exists only along with an Xft font, so each level's object is
      // dropped and made again if the new name could be opened.
      if (ws.xft_draw) XftDrawDestroy(ws.xft_draw);
      ws.xft_draw = nullptr;
      if (m.xft_font && ws.pixmap)
        ws.xft_draw = XftDrawCreate(XtDisplay(w), ws.pixmap, DefaultVisualOfScreen(XtScreen(w)), w->core.colormap);
    }
    if (m.xft_font) update_xft_colors(w);
  }
  if (m.fontSet && m.fontSet != oldm.fontSet) m.fontSetExtents = XExtentsOfFontSet(m.fontSet);
  return True;
}

// Releases what the widget made for itself. The submenu shells are pop-up children and Xt destroys
// them; here only their pixmaps and Xft objects are freed.
void XkwMenuDestroy(Widget w) {
  XkwMenuPart &m = part(w);
  Display *dpy = XtDisplay(w);
  if (pointer_grabbed) XtUngrabPointer(w, CurrentTime);
  pointer_grabbed = keyboard_grabbed = false;
  if (!XtIsShell(XtParent(w))) submenu_destroyed = true;
  release_drawing_gcs(w);
  release_shadow_gcs(w);
  XFreePixmap(dpy, m.gray_pixmap);
  // Only the arrays go. The values they point to belong to the tree given as "menu".
  XtFree(reinterpret_cast<char *>(m.old_stack));
  XtFree(reinterpret_cast<char *>(m.new_stack));
  if (m.font) XFreeFont(dpy, m.font);
  if (m.windows[0].xft_draw) XftDrawDestroy(m.windows[0].xft_draw);
  if (m.xft_font) XftFontClose(dpy, m.xft_font);
  if (m.windows[0].pixmap) XFreePixmap(dpy, m.windows[0].pixmap);
  // Entry 0, the widget itself, is dealt with above.
  for (int i = 1; i < m.windows_length; i++) {
    if (m.windows[i].pixmap) XFreePixmap(dpy, m.windows[i].pixmap);
    if (m.windows[i].xft_draw) XftDrawDestroy(m.windows[i].xft_draw);
  }
  XtFree(reinterpret_cast<char *>(m.windows));
}

}  // namespace

// The record through which Xt finds the methods, actions and resources above. Exposures are merged
// as far as possible, because XkwMenuRedisplay draws the whole level whatever part was uncovered.
XkwMenuClassRec xkwMenuClassRec = {
    {
        // core
        reinterpret_cast<WidgetClass>(&coreClassRec),  // superclass
        const_cast<char *>("XkwMenu"),                 // class_name
        sizeof(XkwMenuRec),                            // widget_size
        XkwMenuClassInitialize,                        // class_initialize
        nullptr,                                       // class_part_initialize
        False,                                         // class_inited
        XkwMenuInitialize,                             // initialize
        nullptr,                                       // initialize_hook
        XkwMenuRealize,                                // realize
        xkwMenuActionsList,                            // actions
        XtNumber(xkwMenuActionsList),                  // num_actions
        xkwMenuResources,                              // resources
        XtNumber(xkwMenuResources),                    // resource_count
        NULLQUARK,                                     // xrm_class
        True,                                          // compress_motion
        XtExposeCompressMaximal,                       // compress_exposure
        True,                                          // compress_enterleave
        False,                                         // visible_interest
        XkwMenuDestroy,                                // destroy
        XkwMenuResize,                                 // resize
        XkwMenuRedisplay,                              // expose
        XkwMenuSetValues,                              // set_values
        nullptr,                                       // set_values_hook
        XtInheritSetValuesAlmost,                      // set_values_almost
        nullptr,                                       // get_values_hook
        nullptr,                                       // accept_focus
        XtVersion,                                     // version
        nullptr,                                       // callback_private
        xkwMenuTranslations,                           // tm_table
        XtInheritQueryGeometry,                        // query_geometry
        XtInheritDisplayAccelerator,                   // display_accelerator
        nullptr,                                       // extension
    },
    {0},
};

WidgetClass xkwMenuWidgetClass = reinterpret_cast<WidgetClass>(&xkwMenuClassRec);

// Whether WINDOW is the menu's own or one of its submenu windows, those of closed submenus
// included. The array follows the windows, which are made anew each time a submenu opens.
bool xkwmenu_window_p(Widget w, Window window) {
  XkwMenuPart &m = part(w);
  for (int i = 0; i < m.windows_length; i++)
    if (m.windows[i].window == window) return true;
  return false;
}

// For callers outside Xt's expose handling. The event and region can be null because
// XkwMenuRedisplay does not look at them.
void xkwmenu_redisplay(Widget w) { XkwMenuRedisplay(w, nullptr, nullptr); }
