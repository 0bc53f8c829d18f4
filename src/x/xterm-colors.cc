// Colours on X displays: names to components through each display's name
// cache, components to pixels (computed on TrueColor, allocated with a
// nearest-colour fallback on colormaps, whose cells are cached), pixels back
// to components, lighter and premultiplied variants, and the toolkit's
// String-to-Pixel converter.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>

#include "alloc.h"
#include "eval.h"
#include "globals.h"
#include "rerid.h"
#include "xfaces.h"
#include "xfns.h"
#include "xterm-display.h"

namespace {

// The bucket of NAME, compared without regard to ASCII case.
unsigned color_name_hash(const char *name) {
  // Unsigned 32-bit arithmetic, so the products below wrap in a defined way and a name hashes
  // alike on every platform.
  uint32_t h = 3323198485u;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++) {
    unsigned c = *p;
    // The cache compares names with strcasecmp, so "Red" and "red" must reach the same bucket or
    // the second would be looked up again.
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    h ^= c;
    h *= 1540483477u;
    // Multiplying carries changes only towards the high bits; the shift brings them back down,
    // where the remainder by the table size can see them.
    h ^= h >> 15;
  }
  return h;
}

void free_color_name_entries(color_name_cache_entry *e) {
  while (e) {
    // Read before the entry is freed, as the link lies inside it.
    color_name_cache_entry *next = e->next;
    xfree(e->name);
    xfree(e);
    e = next;
  }
}

// A setting of zero or less falls back to 128 entries.
int bucket_bound() { return x_color_cache_bucket_size > 0 ? int(x_color_cache_bucket_size) : 128; }

void drop_color_cells(x_display_info *dpyinfo) {
  // Plain free, matching the calloc in fetch_color_cells.
  free(dpyinfo->color_cells);
  dpyinfo->color_cells = nullptr;
  dpyinfo->ncolor_cells = 0;
}

// The cells of the display's colormap as the server has them now.  Plain
// malloc: the toolkit's converter comes here, where nothing may signal.
bool fetch_color_cells(x_display_info *dpyinfo) {
  // Cells already cached are kept however old they are; a caller that wants fresh ones drops them
  // first.
  if (dpyinfo->color_cells) return true;
  int n = dpyinfo->visual_info.colormap_size;
  if (n <= 0) return false;
  auto *cells = static_cast<XColor *>(calloc(size_t(n), sizeof(XColor)));
  if (!cells) return false;
  for (int i = 0; i < n; i++) {
    // Each cell's pixel equals its index. XQueryColors looks the colours up by it, and the users
    // of the cache index the array by pixel.
    cells[i].pixel = unsigned(i);
    cells[i].flags = DoRed | DoGreen | DoBlue;
  }
  XQueryColors(dpyinfo->display, dpyinfo->colormap, cells, n);
  dpyinfo->color_cells = cells;
  dpyinfo->ncolor_cells = n;
  return true;
}

// The squared distance is enough for comparing. Components are cut to 8 bits, so the largest value
// is 3 * 255 * 255 = 195075, which fits even a 32-bit long; with 16 bits it would not.
long color_distance_8bit(const XColor &a, const XColor &b) {
  long dr = (a.red >> 8) - (b.red >> 8), dg = (a.green >> 8) - (b.green >> 8), db = (a.blue >> 8) - (b.blue >> 8);
  return dr * dr + dg * dg + db * db;
}

// One search of the cached cells for the colour nearest COLOR that can be
// allocated; COLOR becomes the allocation.  The cells must be cached.
bool allocate_nearest_cell(Display *dpy, Colormap cmap, x_display_info *dpyinfo, XColor *color) {
  XColor *cells = dpyinfo->color_cells;
  int n = dpyinfo->ncolor_cells;
  // Cell 0 is only the starting measure. It is not allocated unless the loop finds nothing nearer
  // that can be.
  int nearest = 0;
  long nearest_distance = color_distance_8bit(*color, cells[0]);
  bool have_candidate = false;
  XColor candidate{};
  for (int i = 1; i < n; i++) {
    long d = color_distance_8bit(*color, cells[i]);
    // Only strictly nearer cells are tried, so at most one allocation is held at a time, and among
    // equally near cells the first one taken stays.
    if (d >= nearest_distance) continue;
    // A nearer cell: give back the last one taken and try to share this one.
    if (have_candidate) XFreeColors(dpy, cmap, &candidate.pixel, 1, 0);
    XColor attempt = cells[i];
    attempt.flags = DoRed | DoGreen | DoBlue;
    // A failure leaves the distance as it was, so later cells need only beat the last success.
    // With distances 900, 400 and 100, where cell 1 can be allocated and cell 2 cannot, cell 1 has
    // been given back by then but remains the nearest.
    have_candidate = XAllocColor(dpy, cmap, &attempt);
    if (have_candidate) {
      candidate = attempt;
      nearest = i;
      nearest_distance = d;
    }
  }
  if (have_candidate) {
    *color = candidate;
    return true;
  }
  // No allocation is held here: either nothing beat cell 0 or the last try failed after the
  // earlier one was released. The best cell known is asked for again.
  color->red = cells[nearest].red;
  color->green = cells[nearest].green;
  color->blue = cells[nearest].blue;
  color->flags = DoRed | DoGreen | DoBlue;
  return XAllocColor(dpy, cmap, color);
}

// F's frame whose shell is SHELL, on DPYINFO.
frame *frame_of_shell(x_display_info *dpyinfo, Widget shell) {
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) {
    frame *f = XFRAME(fr);
    // The frame type is tested first, since the later tests read X data that other frames do not
    // have.
    if (FRAME_X_P(f) && FRAME_LIVE_P(f) && FRAME_DISPLAY_INFO(f) == dpyinfo && FRAME_X_OUTPUT(f)->shell_widget == shell)
      return f;
  }
  return nullptr;
}

}  // namespace

// Numeric specifications are decoded directly; other names go through the display's cache, which
// remembers unknown names too, so a misspelt colour costs one server lookup while it stays cached.
// COLOR is untouched when the result is false.
bool x_parse_color(frame *f, const char *name, XColor *color) {
  unsigned short r, g, b;
  if (parse_color_spec(name, &r, &g, &b)) {
    color->red = r, color->green = g, color->blue = b;
    color->flags = DoRed | DoGreen | DoBlue;
    return true;
  }
  if (!*name) return false;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  unsigned bucket = color_name_hash(name) % unsigned(dpyinfo->color_names_size);
  color_name_cache_entry **head = &dpyinfo->color_names[bucket];
  // LINK points at the pointer that leads to the entry, so an entry can be unlinked without
  // keeping track of its predecessor.
  for (color_name_cache_entry **link = head; *link; link = &(*link)->next) {
    color_name_cache_entry *e = *link;
    if (strcasecmp(e->name, name) != 0) continue;
    if (link != head) {  // the most recently used names come first
      *link = e->next;
      // With A, B, C in the bucket, finding C leaves C, A, B. The tail thus holds the names unused
      // for longest, which the trimming below relies on.
      e->next = *head;
      *head = e;
    }
    if (e->valid) *color = e->rgb;
    return e->valid;
  }

  XColor found{};
  block_input();
  bool valid = XParseColor(dpyinfo->display, dpyinfo->colormap, name, &found);
  unblock_input();
  auto *e = static_cast<color_name_cache_entry *>(xzalloc(sizeof(color_name_cache_entry)));
  if (valid) e->rgb = found;
  e->valid = valid;
  e->name = xstrdup(name);
  e->next = *head;
  *head = e;
  int &length = dpyinfo->color_names_length[bucket];
  length++;
  int bound = bucket_bound();
  // With a bound of 128 the 129th entry triggers this: 127 steps from the head reach entry 128,
  // and what follows is freed. If the bound was lowered meanwhile, several entries go at once.
  if (length > bound) {
    color_name_cache_entry *last = *head;
    for (int i = 1; i < bound; i++) last = last->next;
    free_color_name_entries(last->next);
    last->next = nullptr;
    length = bound;
  }
  if (valid) *color = found;
  return valid;
}

// Keeps the top bits of each 16-bit component and moves them to the channel's place. With 5 red
// bits at offset 11, 65535 becomes 31 and then 0xF800. The alpha bits, if there are any, are all
// set, which makes the pixel opaque.
unsigned long x_make_truecolor_pixel(x_display_info *dpyinfo, int r, int g, int b) {
  unsigned long pr = (unsigned long)(r >> (16 - dpyinfo->red_bits)) << dpyinfo->red_offset;
  unsigned long pg = (unsigned long)(g >> (16 - dpyinfo->green_bits)) << dpyinfo->green_offset;
  unsigned long pb = (unsigned long)(b >> (16 - dpyinfo->blue_bits)) << dpyinfo->blue_offset;
  return pr | pg | pb | dpyinfo->alpha_mask;
}

// Works from the pixel alone, without the server. False means that the display has no direct
// channels and the colours are unchanged.
bool x_true_color_query(x_display_info *dpyinfo, XColor *colors, int ncolors) {
  if (dpyinfo->red_bits <= 0) return false;
  struct channel {
    int bits, offset;
    unsigned short XColor::*field;
  } channels[] = {{dpyinfo->red_bits, dpyinfo->red_offset, &XColor::red},
                  {dpyinfo->green_bits, dpyinfo->green_offset, &XColor::green},
                  {dpyinfo->blue_bits, dpyinfo->blue_offset, &XColor::blue}};
  for (int i = 0; i < ncolors; i++) {
    for (const channel &c : channels) {
      uint32_t mask = (uint32_t(1) << c.bits) - 1;
      uint32_t v = uint32_t(colors[i].pixel >> c.offset) & mask;
      // Scales instead of shifting, so that a full channel gives full intensity. With 5 bits the
      // factor is 4294967295 / 31 = 138547332: 31 gives 65535 and 16 gives 33825, where a plain
      // shift would stop at 63488 for 31. The product never exceeds 32 bits.
      colors[i].*c.field = (unsigned short)((v * (4294967295u / mask)) >> 16);  // full channel to 65535
    }
    colors[i].flags = DoRed | DoGreen | DoBlue;
  }
  return true;
}

// Takes the pixels in COLORS and fills in their components from the cheapest source: arithmetic,
// then the cached cells, then the server.
void x_query_colors(frame *f, XColor *colors, int ncolors) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  if (x_true_color_query(dpyinfo, colors, ncolors)) return;
  if (dpyinfo->color_cells) {
    // A pixel outside the cached colormap is asked of the server.
    for (int i = 0; i < ncolors; i++)
      if (colors[i].pixel < unsigned(dpyinfo->ncolor_cells))
        colors[i] = dpyinfo->color_cells[colors[i].pixel];
      else
        XQueryColor(dpyinfo->display, dpyinfo->colormap, &colors[i]);
    return;
  }
  // One request for the whole array; the answer is not kept as a cache.
  XQueryColors(dpyinfo->display, dpyinfo->colormap, colors, ncolors);
}

// ALPHA runs from 0 to 1. COLOR's components are scaled in place, so calling this twice on the
// same colour would darken it twice.
unsigned long x_premultiply_pixel(x_display_info *dpyinfo, XColor *color, double alpha) {
  color->red = (unsigned short)(color->red * alpha);
  color->green = (unsigned short)(color->green * alpha);
  color->blue = (unsigned short)(color->blue * alpha);
  // The pixel arrives with full alpha, which must be cleared before the real value can be put in.
  unsigned long pixel = x_make_truecolor_pixel(dpyinfo, color->red, color->green, color->blue) & ~dpyinfo->alpha_mask;
  // With alpha 0.5 and 8 alpha bits, 32767 shifted right by 8 gives 127.
  unsigned long a = (unsigned long)(65535 * alpha) >> (16 - dpyinfo->alpha_bits);
  return pixel | (a << dpyinfo->alpha_offset);
}

void x_query_frame_background_color(frame *f, XColor *bgcolor) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  bgcolor->pixel = f->background_pixel;
  if (dpyinfo->alpha_bits && f->alpha_background < 1.0) {
    // Premultiplying needs the components, and so far only the pixel is known. The query at the
    // end then reads them back from the final pixel, so they match what is drawn.
    x_query_colors(f, bgcolor, 1);
    bgcolor->pixel = x_premultiply_pixel(dpyinfo, bgcolor, f->alpha_background);
  }
  x_query_colors(f, bgcolor, 1);
}

// On direct channels this is arithmetic and cannot fail. Elsewhere the server allocates a cell,
// and when it refuses, the nearest existing colour is shared. A display without a record of ours,
// or a DirectColor one, gets just the server's answer.
bool x_alloc_nearest_color_1(Display *dpy, Colormap cmap, XColor *color) {
  x_display_info *dpyinfo = x_display_info_for_display(dpy);
  if (dpyinfo && dpyinfo->red_bits > 0) {
    color->pixel = x_make_truecolor_pixel(dpyinfo, color->red, color->green, color->blue);
    return true;
  }
  bool ok = XAllocColor(dpy, cmap, color);
  if (!dpyinfo || dpyinfo->visual_info.c_class == DirectColor) return ok;
  if (ok) {
    // The cells are out of date once a cell has other components than cached.
    if (dpyinfo->color_cells && color->pixel < unsigned(dpyinfo->ncolor_cells)) {
      // XAllocColor has written the cell's actual components into COLOR, so any difference shows
      // that the cell changed since it was cached.
      const XColor &cached = dpyinfo->color_cells[color->pixel];
      if (cached.red != color->red || cached.green != color->green || cached.blue != color->blue)
        drop_color_cells(dpyinfo);
    }
    return true;
  }
  // The colormap is full: share the nearest cell, with fresh cells once more
  // when the cached ones turn out to be out of date.
  XColor wanted = *color;
  for (int attempt = 0; attempt < 2; attempt++) {
    if (!fetch_color_cells(dpyinfo)) return false;
    *color = wanted;
    if (dpyinfo->ncolor_cells == 1) {
      color->red = dpyinfo->color_cells[0].red;
      color->green = dpyinfo->color_cells[0].green;
      color->blue = dpyinfo->color_cells[0].blue;
      ok = XAllocColor(dpy, cmap, color);
    } else {
      ok = allocate_nearest_cell(dpy, cmap, dpyinfo, color);
    }
    if (ok || attempt == 1) break;
    // Without this the next fetch would return at once with the same old cells and the second try
    // would be no different.
    drop_color_cells(dpyinfo);
  }
  return ok;
}

bool x_alloc_nearest_color(frame *f, Colormap cmap, XColor *color) {
  // Changes COLOR in place, so callers pass components that have not been corrected yet.
  gamma_correct(f, color);
  return x_alloc_nearest_color_1(FRAME_X_DISPLAY(f), cmap, color);
}

bool x_alloc_lighter_color(frame *f, Display *display, Colormap cmap, unsigned long *pixel, double factor,
                           int delta) {
  // *PIXEL is replaced only on success. The old pixel is not freed here, so releasing it stays
  // with the caller.
  XColor color{};
  color.pixel = *pixel;
  x_query_colors(f, &color, 1);

  auto scaled = [factor](unsigned short v) {
    // Clamped, as 60000 with a factor of 1.5 would be 90000 and wrap to a dark value.
    double s = v * factor;
    return (unsigned short)(s > 65535 ? 65535 : s);
  };
  XColor lighter{};
  lighter.red = scaled(color.red);
  lighter.green = scaled(color.green);
  lighter.blue = scaled(color.blue);

  // Dark colours scale too little to show: they move by an amount that
  // grows as they get darker.
  constexpr long bright = 48000;
  // A weighted mean in which green counts most and blue least; white comes out as 65535.
  long brightness = (2L * color.red + 3L * color.green + color.blue) / 6;
  if (brightness < bright) {
    double dimness = 1 - double(brightness) / bright;
    // For a grey of 12000 with factor 1.5 and delta 32768, dimness is 0.75 and m is 18432, so the
    // scaled 18000 rises to 36432. A factor below 1 darkens, so the amount is then subtracted.
    long m = long(delta * dimness * factor / 2);
    for (unsigned short *c : {&lighter.red, &lighter.green, &lighter.blue}) {
      long v = factor < 1 ? long(*c) - m : long(*c) + m;
      *c = (unsigned short)(v < 0 ? 0 : v > 65535 ? 65535 : v);
    }
  }

  lighter.flags = DoRed | DoGreen | DoBlue;
  if (!x_alloc_nearest_color(f, cmap, &lighter)) return false;
  if (lighter.pixel == *pixel) {
    // No visible change: move the starting colour by DELTA instead.
    x_free_dpy_colors(display, FRAME_DISPLAY_INFO(f)->screen, cmap, &lighter.pixel, 1);
    auto plus = [delta](unsigned short v) {
      long s = long(v) + delta;
      return (unsigned short)(s > 65535 ? 65535 : s);
    };
    // Starts from the original components, not the scaled ones, which have just proved to land on
    // the same pixel.
    lighter.red = plus(color.red);
    lighter.green = plus(color.green);
    lighter.blue = plus(color.blue);
    lighter.flags = DoRed | DoGreen | DoBlue;
    // On failure *PIXEL still holds the caller's own reference.
    if (!x_alloc_nearest_color(f, cmap, &lighter)) return false;
  }
  *pixel = lighter.pixel;
  return true;
}

bool x_alloc_lighter_color_for_widget(Widget widget, Display *display, Colormap cmap, unsigned long *pixel,
                                      double factor, int delta) {
  Widget shell = widget;
  while (shell && !XtIsTopLevelShell(shell)) shell = XtParent(shell);
  // The toolkit knows only widgets, so the frame is found through the enclosing top-level shell.
  frame *f = shell ? frame_of_shell(x_display_info_for_display(XtDisplay(widget)), shell) : nullptr;
  if (!f) rerid_abort(__FILE__, __LINE__, "a widget of no frame");
  return x_alloc_lighter_color(f, display, cmap, pixel, factor, delta);
}

unsigned long x_copy_color(frame *f, unsigned long pixel) {
  int cls = FRAME_DISPLAY_INFO(f)->visual_info.c_class;
  // The cells of these visuals are read-only and fixed, so a pixel can be shared without counting
  // its users.
  if (cls == StaticGray || cls == StaticColor || cls == TrueColor) return pixel;
  XColor color{};
  color.pixel = pixel;
  block_input();
  x_query_colors(f, &color, 1);
  // Asking for the same components normally yields the same cell with one more reference, so each
  // holder can free its own.
  XAllocColor(FRAME_X_DISPLAY(f), FRAME_X_COLORMAP(f), &color);
  unblock_input();
  return color.pixel;
}

void x_free_color_caches(x_display_info *dpyinfo) {
  if (dpyinfo->color_names)
    for (int i = 0; i < dpyinfo->color_names_size; i++) free_color_name_entries(dpyinfo->color_names[i]);
  xfree(dpyinfo->color_names);
  xfree(dpyinfo->color_names_length);
  // Cleared so that nothing reaches the freed tables; the loop above is skipped if this runs
  // again.
  dpyinfo->color_names = nullptr;
  dpyinfo->color_names_length = nullptr;
  drop_color_cells(dpyinfo);
}

// ---------------------------------------------------------------------------
// The toolkit's String-to-Pixel converter.

Boolean cvt_string_to_pixel(Display *dpy, XrmValue *args, Cardinal *nargs, XrmValue *from, XrmValue *to,
                            XtPointer *closure_ret) {
  XtAppContext app = XtDisplayToApplicationContext(dpy);
  if (*nargs != 2) {
    XtAppWarningMsg(app, "wrongParameters", "cvt_string_to_pixel", "XtToolkitError",
                    "Screen and colormap args required", nullptr, nullptr);
    return False;
  }
  // The arguments hold the addresses of the screen and the colormap, in that order; the destructor
  // expects the same two.
  Screen *screen = *reinterpret_cast<Screen **>(args[0].addr);
  Colormap cmap = *reinterpret_cast<Colormap *>(args[1].addr);
  const char *name = static_cast<const char *>(from->addr);
  Pixel pixel;
  // The default colours are the screen's own black and white pixels. The False closure tells the
  // destructor not to free them.
  if (strcmp(name, XtDefaultBackground) == 0) {
    *closure_ret = reinterpret_cast<XtPointer>(False);
    pixel = WhitePixelOfScreen(screen);
  } else if (strcmp(name, XtDefaultForeground) == 0) {
    *closure_ret = reinterpret_cast<XtPointer>(False);
    pixel = BlackPixelOfScreen(screen);
  } else {
    XColor color{};
    // The variant without a frame, as only the display is known here; gamma correction is
    // therefore not applied.
    if (!XParseColor(dpy, cmap, name, &color) || !x_alloc_nearest_color_1(dpy, cmap, &color)) {
      String params[] = {const_cast<String>(name)};
      Cardinal nparams = 1;
      XtAppWarningMsg(app, "badValue", "cvt_string_to_pixel", "XtToolkitError", "Invalid color '%s'", params,
                      &nparams);
      return False;
    }
    *closure_ret = reinterpret_cast<XtPointer>(True);
    pixel = color.pixel;
  }
  if (to->addr) {
    if (to->size < sizeof(Pixel)) {
      to->size = sizeof(Pixel);
      return False;
    }
    *reinterpret_cast<Pixel *>(to->addr) = pixel;
  } else {
    // Without a buffer from the caller the result lies in static storage, valid until the next
    // conversion overwrites it.
    static Pixel static_pixel;
    static_pixel = pixel;
    to->addr = reinterpret_cast<XPointer>(&static_pixel);
  }
  to->size = sizeof(Pixel);
  return True;
}

void cvt_pixel_dtor(XtAppContext app, XrmValue *to, XtPointer closure, XrmValue *args, Cardinal *nargs) {
  if (*nargs != 2) {
    XtAppWarningMsg(app, "wrongParameters", "cvt_pixel_dtor", "XtToolkitError",
                    "Screen and colormap arguments required", nullptr, nullptr);
    return;
  }
  if (!closure) return;  // a default colour, not allocated
  Screen *screen = *reinterpret_cast<Screen **>(args[0].addr);
  Colormap cmap = *reinterpret_cast<Colormap *>(args[1].addr);
  // Gives back the one reference the converter took, with the pixel read from the converted value.
  x_free_dpy_colors(DisplayOfScreen(screen), screen, cmap, reinterpret_cast<unsigned long *>(to->addr), 1);
}
