// The XPM loader: libXpm parses the file or string into client images of
// the image and its mask, with colours allocated by our own callbacks and a
// per-call colour cache that frame icons made from XPM data use too.
#include "image.h"

#include <X11/xpm.h>

#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "coding.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "image-pixels.h"
#include "xterm-display.h"

namespace {

// One colour name of the cache.
struct xpm_cached_color {
  xpm_cached_color *next;
  XColor color;
  char *name;  // owned
};
constexpr int XPM_COLOR_CACHE_BUCKETS = 1009;
// Shared by the loader and the libXpm callback. It exists between xpm_init_color_cache and
// xpm_free_color_cache; a second init before the free would lose the first table.
xpm_cached_color **xpm_color_cache;

int xpm_color_bucket(const char *name) {
  return int(hash_string(name, ptrdiff_t(std::strlen(name))) % XPM_COLOR_CACHE_BUCKETS);
}

// Push NAME's COLOR onto BUCKET (-1: NAME's own) of the cache.
xpm_cached_color *xpm_cache_color(frame *, const char *name, const XColor *color, int bucket) {
  // No search for an existing entry is made: a new one goes to the head of its chain and hides an
  // older one of the same name. The name is copied, so the caller's string may go away.
  if (bucket < 0) bucket = xpm_color_bucket(name);
  auto *p = static_cast<xpm_cached_color *>(xmalloc(sizeof(xpm_cached_color)));
  p->name = xstrdup(name);
  p->color = *color;
  p->next = xpm_color_cache[bucket];
  xpm_color_cache[bucket] = p;
  return p;
}

// Give NAME a colour on the frame CLOSURE: from the cache, the display's
// colour names, or "opaque" (the frame's foreground).  1 on success.
int xpm_alloc_color(Display *, Colormap, char *name, XColor *color, void *closure) {
  // The frame arrives through color_closure, set in xpm_set_common_attributes.
  frame *f = static_cast<frame *>(closure);
  int bucket = xpm_color_bucket(name);
  for (xpm_cached_color *p = xpm_color_cache[bucket]; p; p = p->next)
    if (std::strcmp(name, p->name) == 0) {
      *color = p->color;
      return 1;
    }
  XColor c = {};
  if (x_parse_color(f, name, &c)) {
    // The pixel comes through the colour table that xpm_init_color_cache set up, from which
    // xpm_load_from later takes the image's list of colours.
    c.pixel = lookup_rgb_color(f, c.red, c.green, c.blue);
  } else if (std::strcmp(name, "opaque") == 0) {
    // Wipes whatever the failed parse may have left; only the pixel is filled in for this name.
    c = {};
    c.pixel = f->foreground_pixel;
  } else {
    // Unknown names are not cached, so a repeated one is parsed again.
    return 0;
  }
  *color = xpm_cache_color(f, name, &c, bucket)->color;
  return 1;
}

// The colours go with the image, so libXpm has none to free.
int xpm_free_colors(Display *, Colormap, Pixel *, int, void *) { return 1; }

// The colour symbols' values that name colours go into the cache first,
// so that the symbols win over the names the file gives.
void xpm_init_color_cache(frame *f, XpmAttributes *attrs) {
  // Zeroed memory makes each bucket an empty chain.
  xpm_color_cache = static_cast<xpm_cached_color **>(xzalloc(XPM_COLOR_CACHE_BUCKETS * sizeof *xpm_color_cache));
  // Must come before the first lookup_rgb_color, and before the early return too, since icons
  // without symbols still allocate colours.
  init_color_table();
  if (!attrs || !(attrs->valuemask & XpmColorSymbols)) return;
  for (unsigned i = 0; i < attrs->numsymbols; i++) {
    XColor c = {};
    if (x_parse_color(f, attrs->colorsymbols[i].value, &c)) {
      c.pixel = lookup_rgb_color(f, c.red, c.green, c.blue);
      // Filed under the symbol's name with the value's colour: a symbol ("black" . "red") makes a
      // later request for black find red. If a symbol is listed twice, the later entry is found
      // first.
      xpm_cache_color(f, attrs->colorsymbols[i].name, &c, -1);
    }
  }
}

// Ends what xpm_init_color_cache began. The colour table goes as well, so colours to be kept must
// have been collected from it by then.
void xpm_free_color_cache() {
  if (xpm_color_cache) {
    for (int i = 0; i < XPM_COLOR_CACHE_BUCKETS; i++)
      for (xpm_cached_color *p = xpm_color_cache[i], *next; p; p = next) {
        // The link is saved before the node holding it is freed.
        next = p->next;
        xfree(p->name);
        xfree(p);
      }
    xfree(xpm_color_cache);
    xpm_color_cache = nullptr;
  }
  free_color_table();
}

// ATTRS must come in zeroed, because valuemask is or-ed into and libXpm reads the fields whose
// bits are set. xpm_load_from adds the colour symbols' bit itself.
void xpm_set_common_attributes(frame *f, XpmAttributes *attrs) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  attrs->visual = d->visual;
  attrs->colormap = d->colormap;
  attrs->depth = unsigned(d->n_planes);
  attrs->alloc_color = xpm_alloc_color;
  attrs->free_colors = xpm_free_colors;
  attrs->color_closure = f;
  attrs->valuemask |= XpmVisual | XpmColormap | XpmDepth | XpmAllocColor | XpmFreeColors | XpmColorClosure;
}

// --- The header check ----------------------------------------------------------------------

// Skip white space and C comments.
const char *xpm_skip_blank(const char *p, const char *end) {
  while (p < end) {
    if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
      p++;
    } else if (p + 1 < end && p[0] == '/' && p[1] == '*') {
      const char *q = static_cast<const char *>(memmem(p + 2, size_t(end - p - 2), "*/", 2));
      p = q ? q + 2 : end;
    } else {
      break;
    }
  }
  return p;
}

// Reads an unsigned decimal number after spaces or tabs; a newline or a sign makes it fail. On
// failure *P and *VALUE are left alone, on success *P stands after the last digit. Anything above
// INT32_MAX comes out as 2147483648, however many digits follow.
bool xpm_scan_int(const char **p, const char *end, int64_t *value) {
  const char *s = *p;
  while (s < end && (*s == ' ' || *s == '\t')) s++;
  if (s >= end || *s < '0' || *s > '9') return false;
  int64_t v = 0;
  for (; s < end && *s >= '0' && *s <= '9'; s++)
    if ((v = v * 10 + (*s - '0')) > INT32_MAX) v = INT32_MAX + int64_t(1);  // saturate: the checks refuse it
  *p = s;
  *value = v;
  return true;
}

// The two failures are kept apart because xpm_load reports a refused size through image_size_error
// and a malformed header as an invalid file.
enum xpm_header_result { XPM_HEADER_OK, XPM_HEADER_INVALID, XPM_HEADER_TOO_LARGE };

// The values line of the C form (the first string after the "XPM" comment)
// or of the XPM2 form (the line after "! XPM2"), checked before libXpm
// allocates by what it says.
xpm_header_result xpm_check_header(frame *f, const char *p, size_t size) {
  const char *end = p + size, *values;
  const char *s = xpm_skip_blank(p, end);
  if (end - s >= 6 && std::memcmp(s, "! XPM2", 6) == 0) {
    const char *nl = static_cast<const char *>(std::memchr(s, '\n', size_t(end - s)));
    // With no line after the marker there are no values to check.
    if (!nl) return XPM_HEADER_INVALID;
    values = nl + 1;
  } else {
    // Skip to the first string outside comments.
    const char *q = s;
    // Blanks and comments are skipped before each test, so a quote inside a comment is not taken
    // for the first string. Other characters, such as those of the array's declaration, are passed
    // one at a time.
    for (;;) {
      q = xpm_skip_blank(q, end);
      if (q >= end) return XPM_HEADER_INVALID;
      if (*q == '"') break;
      q++;
    }
    values = q + 1;
  }
  int64_t width, height, ncolors, cpp;
  if (!xpm_scan_int(&values, end, &width) || !xpm_scan_int(&values, end, &height) ||
      !xpm_scan_int(&values, end, &ncolors) || !xpm_scan_int(&values, end, &cpp))
    return XPM_HEADER_INVALID;
  // The range tests come first, so that the casts to int see values that fit.
  if (width > INT32_MAX || height > INT32_MAX || !check_image_size(f, int(width), int(height)))
    return XPM_HEADER_TOO_LARGE;
  // Each colour line holds at least its CPP characters, a key and a colour.
  size_t rest = size - size_t(values - p);
  // Bounds the colour count by the text that is left. With 100 bytes left and 2 characters per
  // pixel, 100 / (2 + 4) = 16, so a header that claims 17 colours is refused. The zero test also
  // rejects pixels with no characters.
  if (cpp == 0 || uint64_t(cpp) > rest || uint64_t(ncolors) > rest / (uint64_t(cpp) + 4)) return XPM_HEADER_INVALID;
  return XPM_HEADER_OK;
}

// --- The loader ----------------------------------------------------------------------------

void free_block(void *p) { xfree(p); }
void free_xpm_state(void *) { xpm_free_color_cache(); }

// Symbols that need more than this go to the heap in xpm_load_from.
constexpr size_t XPM_SYMBOL_STACK_BUDGET = 16 * 1024;

// Copy the (NAME . VALUE) strings of COLOR_SYMBOLS into BUF: the array of
// N symbols, then the strings.
XpmColorSymbol *xpm_fill_symbols(lisp_object color_symbols, char *buf, int n) {
  // BUF must be aligned for XpmColorSymbol and as large as xpm_symbols_size said for the same
  // list. The structures point into the string area behind them, so BUF has to outlive every use
  // of the attributes.
  auto *syms = reinterpret_cast<XpmColorSymbol *>(buf);
  char *strings = buf + size_t(n) * sizeof(XpmColorSymbol);
  int i = 0;
  for (lisp_object tail = color_symbols; CONSP(tail) && i < n; tail = XCDR(tail), i++) {
    lisp_object elt = XCAR(tail), name = CONSP(elt) ? XCAR(elt) : Qnil, value = CONSP(elt) ? XCDR(elt) : Qnil;
    for (int k = 0; k < 2; k++) {
      lisp_object s = k == 0 ? name : value;
      // A name or value that is not a string, or an element that is not a pair, becomes an empty
      // string, so neither pointer is ever null.
      size_t len = STRINGP(s) ? size_t(SBYTES(s)) : 0;
      if (len) std::memcpy(strings, SDATA(s), len);
      strings[len] = '\0';
      (k == 0 ? syms[i].name : syms[i].value) = strings;
      strings += len + 1;
    }
    syms[i].pixel = 0;
  }
  return syms;
}

// Must count just what xpm_fill_symbols writes. The pair ("fg" . "red") takes one structure, 2 + 3
// bytes of text and 2 NULs; an element that is no pair still takes the structure and the NULs.
size_t xpm_symbols_size(lisp_object color_symbols, int *n) {
  size_t total = 0;
  int count = 0;
  for (lisp_object tail = color_symbols; CONSP(tail); tail = XCDR(tail), count++) {
    lisp_object elt = XCAR(tail);
    total += sizeof(XpmColorSymbol) + 2;
    if (CONSP(elt) && STRINGP(XCAR(elt))) total += size_t(SBYTES(XCAR(elt)));
    if (CONSP(elt) && STRINGP(XCDR(elt))) total += size_t(SBYTES(XCDR(elt)));
  }
  *n = count;
  return total;
}

// The server pixmaps (and pictures) for the client images libXpm made.
bool xpm_make_pixmaps(frame *f, image *img) {
  // Both client images must already be in IMG. The pixmaps are created with their sizes and
  // depths, but no pixels are copied here. On false, what was created stays in IMG for the caller
  // to clear.
  auto *ximg = static_cast<XImage *>(img->pixmap_ximage);
  auto *mask = static_cast<XImage *>(img->mask_ximage);
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  x_mark_frame_dirty(f);
  Drawable drawable = FRAME_X_OUTPUT(f)->draw_desc;
  img->pixmap = XCreatePixmap(d->display, drawable, unsigned(ximg->width), unsigned(ximg->height), unsigned(ximg->depth));
  if (!img->pixmap) return false;
  img->picture = x_create_xrender_picture(f, img->pixmap, ximg->depth);
  if (mask) {
    img->mask = XCreatePixmap(d->display, drawable, unsigned(mask->width), unsigned(mask->height), unsigned(mask->depth));
    if (!img->mask) return false;
    img->mask_picture = x_create_xrender_picture(f, img->mask, mask->depth);
  }
  return true;
}

// FOUND is the file to read, or nil to parse DATA, which must end in a NUL. The header is expected
// to have passed xpm_check_header. On failure the image is cleared and the error reported here, so
// the caller just passes the result on.
bool xpm_load_from(frame *f, image *img, lisp_object found, const char *data) {
  lisp_object color_symbols = image_spec_value(img->spec, QCcolor_symbols);
  XpmAttributes attrs = {};
  xpm_set_common_attributes(f, &attrs);
  int nsyms = 0;
  size_t syms_size = CONSP(color_symbols) ? xpm_symbols_size(color_symbols, &nsyms) : 0;
  alignas(XpmColorSymbol) char stack_buf[XPM_SYMBOL_STACK_BUDGET];
  ptrdiff_t count = specpdl_depth();
  if (nsyms > 0) {
    char *buf = stack_buf;
    if (syms_size > sizeof stack_buf) {
      buf = static_cast<char *>(xmalloc(syms_size));
      // Unwinding runs in reverse order, so the colour cache recorded below is freed before the
      // symbols.
      record_unwind_protect_ptr(free_block, buf);
    }
    attrs.colorsymbols = xpm_fill_symbols(color_symbols, buf, nsyms);
    attrs.numsymbols = unsigned(nsyms);
    attrs.valuemask |= XpmColorSymbols;
  }
  // Comes after the symbols are in attrs, since it reads them from there, and before libXpm is
  // called, since the colour callback needs the table.
  xpm_init_color_cache(f, &attrs);
  record_unwind_protect_ptr(free_xpm_state, nullptr);

  XImage *ximg = nullptr, *mask = nullptr;
  int rc;
  if (NILP(found)) {
    rc = XpmCreateImageFromBuffer(FRAME_X_DISPLAY(f), const_cast<char *>(data), &ximg, &mask, &attrs);
  } else {
    lisp_object encoded = encode_file_name(found);
    rc = XpmReadFileToImage(FRAME_X_DISPLAY(f), SSDATA(encoded), &ximg, &mask, &attrs);
  }
  // Handed to IMG whatever the result, so that image_clear_image finds them on the failure paths.
  // The mask stays null when the image has no transparent pixels.
  img->pixmap_ximage = ximg;
  img->mask_ximage = mask;
  if (rc == XpmSuccess && !xpm_make_pixmaps(f, img)) {
    image_clear_image(f, img);
    // A pixmap that could not be created takes the error branch below and is reported as lack of
    // memory.
    rc = XpmNoMemory;
  }
  if (rc == XpmSuccess) {
    // Has to run before unbind_to, which frees the colour table.
    img->colors = colors_in_color_table(&img->color_count);
    img->width = int(attrs.width);
    img->height = int(attrs.height);
    // The size is copied out of attrs before this call.
    XpmFreeAttributes(&attrs);
    image_background(img, f, img->pixmap_ximage);
    if (img->mask_ximage) image_background_transparent(img, f, img->mask_ximage);
  } else {
    XpmFreeAttributes(&attrs);
    image_clear_image(f, img);
    const char *message;
    switch (rc) {
      case XpmOpenFailed: message = "Error opening XPM file (%s)"; break;
      case XpmFileInvalid: message = "Invalid XPM file (%s)"; break;
      case XpmNoMemory: message = "Out of memory (%s)"; break;
      case XpmColorFailed: message = "Color allocation error (%s)"; break;
      default: message = "Unknown error (%s)"; break;
    }
    image_error(message, img->spec);
  }
  unbind_to(count, Qnil);
  return rc == XpmSuccess;
}

}  // namespace

bool xpm_load(frame *f, image *img) {
  lisp_object file = image_spec_value(img->spec, QCfile), found = Qnil;
  char *contents;
  ptrdiff_t size;
  if (STRINGP(file)) {
    found = image_find_image_file(file);
    if (NILP(found)) {
      image_error("Cannot find image file `%s'", file);
      return false;
    }
    // For a file these bytes serve the header check; libXpm is given the name and reads the file
    // itself.
    contents = slurp_image(found, &size, "XPM");
    if (!contents) return false;
  } else {
    lisp_object data = image_spec_value(img->spec, QCdata);
    if (!STRINGP(data)) {
      image_error("Invalid image data `%s'", data);
      return false;
    }
    // A NUL-terminated copy: libXpm reads up to the NUL, and Lisp strings may move.
    size = SBYTES(data);
    contents = static_cast<char *>(xmalloc(size_t(size) + 1));
    std::memcpy(contents, SDATA(data), size_t(size));
  }
  contents[size] = '\0';
  ptrdiff_t count = specpdl_depth();
  // Covers both sources: the contents are freed by unbind_to below, or by an error raised while
  // loading.
  record_unwind_protect_ptr(free_block, contents);
  bool ok = false;
  switch (xpm_check_header(f, contents, size_t(size))) {
    case XPM_HEADER_TOO_LARGE: image_size_error(); break;
    case XPM_HEADER_INVALID: image_error("Invalid XPM file (%s)", img->spec); break;
    case XPM_HEADER_OK: ok = xpm_load_from(f, img, found, contents); break;
  }
  unbind_to(count, Qnil);
  return ok;
}

// Makes a bitmap record for a frame icon from XPM strings compiled into the program or built by
// the caller. Here libXpm creates the server pixmaps directly, with no client images and no header
// check. Returns the record's id, or -1 if libXpm fails.
ptrdiff_t x_create_bitmap_from_xpm_data(frame *f, const char **bits) {
  XpmAttributes attrs = {};
  xpm_set_common_attributes(f, &attrs);
  xpm_init_color_cache(f, nullptr);
  Pixmap pixmap = 0, mask = 0;
  int rc = XpmCreatePixmapFromData(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->draw_desc, const_cast<char **>(bits),
                                   &pixmap, &mask, &attrs);
  ptrdiff_t id = -1;
  if (rc == XpmSuccess) {
    id = image_allocate_bitmap_record(f);
    // Ids count from 1 and the array from 0, so id 1 is bitmaps[0].
    bitmap_record *bm = &FRAME_DISPLAY_INFO(f)->bitmaps[id - 1];
    *bm = {};
    bm->pixmap = pixmap;
    bm->has_mask = true;
    bm->mask = mask;
    bm->refcount = 1;
    bm->height = int32_t(attrs.height), bm->width = int32_t(attrs.width);
    bm->depth = int32_t(attrs.depth);
  }
  // Reached on success and failure alike; no unwind entry is recorded here, so an early return
  // added above would have to free the cache itself.
  xpm_free_color_cache();
  XpmFreeAttributes(&attrs);
  return id;
}
