// Display bitmaps: each X display's table of reference-counted server
// bitmaps that face stipples and frame icons share, their creation from
// data and files, their masks and their release.
#include "image.h"

#include <unistd.h>

#include <cstring>

#include "alloc.h"
#include "coding.h"
#include "eval.h"
#include "frame.h"
#include "lread.h"
#include "xterm-display.h"

namespace {
// Ids count from 1 while the array counts from 0, so id 3 is bitmaps[2] and 0 never names a
// bitmap. The pointer is good only until the table next grows, since growing may move the array.
bitmap_record *slot(x_display_info *d, ptrdiff_t id) {
  eassert(id > 0 && id <= d->bitmaps_last);
  return &d->bitmaps[id - 1];
}

// Releases what a record owns but leaves its refcount and its place in the table to the caller. A
// null display means the connection is gone and the server's pixmaps with it, so only the client's
// copy of the file name is freed.
void free_bitmap_record(x_display_info *d, bitmap_record *bm) {
  if (d->display) {
    XFreePixmap(d->display, bm->pixmap);
    if (bm->has_mask) XFreePixmap(d->display, bm->mask);
  }
  xfree(bm->file);
  bm->file = nullptr;
}

// A new slot holding PIXMAP of WIDTH x HEIGHT and depth 1, with one user.
ptrdiff_t new_bitmap(frame *f, Pixmap pixmap, int width, int height, char *file) {
  // The id has to come first: allocation may move the table, so the record's address is taken only
  // afterwards. Setting refcount to 1 is what claims the slot. FILE, null or from xmalloc, belongs
  // to the record from here on.
  ptrdiff_t id = image_allocate_bitmap_record(f);
  bitmap_record *bm = slot(FRAME_DISPLAY_INFO(f), id);
  *bm = {};
  bm->pixmap = pixmap;
  bm->file = file;
  bm->refcount = 1;
  bm->width = width, bm->height = height;
  bm->depth = 1;
  return id;
}
}  // namespace

// Hands out never-used slots first, then looks for one whose refcount fell to 0, and grows the
// table only when both fail. With 10 slots all in use the table grows by at least 10 and the new
// id is 11. The slot is not marked as taken here, so the caller must set its refcount before
// asking for another.
ptrdiff_t image_allocate_bitmap_record(frame *f) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  if (d->bitmaps_last < d->bitmaps_size) return ++d->bitmaps_last;
  for (ptrdiff_t i = 0; i < d->bitmaps_size; i++)
    if (d->bitmaps[i].refcount == 0) return i + 1;
  ptrdiff_t old_size = d->bitmaps_size;
  d->bitmaps = static_cast<bitmap_record *>(xpalloc(d->bitmaps, &d->bitmaps_size, 10, -1, sizeof *d->bitmaps));
  // The growth is zeroed so that the new slots read as free, with refcount 0 and no file.
  memset(d->bitmaps + old_size, 0, size_t(d->bitmaps_size - old_size) * sizeof *d->bitmaps);
  return ++d->bitmaps_last;
}

// Each reference added here must be paired with one image_destroy_bitmap call. ID must name a live
// bitmap.
void image_reference_bitmap(frame *f, ptrdiff_t id) { slot(FRAME_DISPLAY_INFO(f), id)->refcount++; }

unsigned long image_bitmap_pixmap(frame *f, ptrdiff_t id) { return slot(FRAME_DISPLAY_INFO(f), id)->pixmap; }

// Gives 0 for a bitmap whose mask was never made, because new_bitmap clears the record.
unsigned long x_bitmap_mask(frame *f, ptrdiff_t id) { return slot(FRAME_DISPLAY_INFO(f), id)->mask; }

ptrdiff_t image_create_bitmap_from_data(frame *f, const char *bits, int width, int height) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  if (width <= 0 || height <= 0) return -1;
  block_input();
  x_catch_errors(d->display);
  Pixmap bitmap = XCreateBitmapFromData(d->display, d->root_window, bits, unsigned(width), unsigned(height));
  // Xlib returns a pixmap id without waiting for the server, so a refused allocation shows up only
  // as an X error. It has to be checked while errors are still being caught.
  bool refused = x_had_errors_p(d->display);
  x_uncatch_errors_after_check();
  unblock_input();
  if (!bitmap || refused) return -1;
  return new_bitmap(f, bitmap, width, height, nullptr);
}

ptrdiff_t image_create_bitmap_from_file(frame *f, lisp_object file) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  for (ptrdiff_t id = 0; id < d->bitmaps_last; id++) {
    bitmap_record *bm = &d->bitmaps[id];
    // Bitmaps made from data have a null file and never match. Comparing lengths first keeps
    // memcmp within both strings.
    if (bm->refcount && bm->file && strlen(bm->file) == size_t(SBYTES(file)) &&
        memcmp(bm->file, SDATA(file), size_t(SBYTES(file))) == 0) {
      bm->refcount++;
      return id + 1;
    }
  }
  lisp_object found;
  // Only the name found along the search path is used; XReadBitmapFile opens the file itself.
  if (openp(Vx_bitmap_file_path, file, Qnil, &found, make_fixnum(R_OK), false) < 0 || !STRINGP(found)) return -1;
  lisp_object name = encode_file_name(found);
  unsigned width, height;
  Pixmap bitmap;
  int xhot, yhot;
  block_input();
  int result = XReadBitmapFile(d->display, d->root_window, SSDATA(name), &width, &height, &bitmap, &xhot, &yhot);
  unblock_input();
  // On any other result the size and pixmap were not filled in and must not be read.
  if (result != BitmapSuccess) return -1;
  // The name is stored as the caller gave it, not as found on the path, because the search above
  // compares it with the caller's argument. A second request for the same name then returns this
  // id with refcount 2.
  return new_bitmap(f, bitmap, int(width), int(height), xlispstrdup(file));
}

// On any failure the function returns early and leaves the record as it was, so a bitmap can go
// without a mask.
void x_create_bitmap_mask(frame *f, ptrdiff_t id) {
  if (id <= 0) return;
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  Display *dpy = d->display;
  bitmap_record *bm = slot(d, id);
  int width = bm->width, height = bm->height;
  block_input();
  x_catch_errors(dpy);
  XImage *ximg = XGetImage(dpy, bm->pixmap, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  bool failed = x_had_errors_p(dpy);
  x_uncatch_errors_after_check();
  unblock_input();
  if (failed || !ximg) {
    if (ximg) XDestroyImage(ximg);
    return;
  }
  XImage *mask_img = XCreateImage(dpy, d->visual, 1, ZPixmap, 0, nullptr, unsigned(width), unsigned(height), 8, 0);
  Pixmap mask = mask_img ? XCreatePixmap(dpy, bm->pixmap, unsigned(width), unsigned(height), 1) : 0;
  if (!mask) {
    if (mask_img) XDestroyImage(mask_img);
    XDestroyImage(ximg);
    return;
  }
  // The buffer can be sized only now, since XCreateImage works out bytes_per_line from the width,
  // depth and padding.
  mask_img->data = static_cast<char *>(xmalloc(size_t(mask_img->bytes_per_line) * size_t(height)));

  unsigned long bg = four_corners_best(ximg, nullptr, unsigned(width), unsigned(height));
  for (int y = 0; y < height; y++) {
    int yp = y + 1 < height ? y + 1 : 0, ym = y > 0 ? y - 1 : height - 1;  // rows wrap around
    for (int x = 0; x < width; x++) {
      int xp = x + 1 < width ? x + 1 : 0, xm = x > 0 ? x - 1 : width - 1;
      const int xs[3] = {x, xp, xm}, ys[3] = {y, yp, ym};
      // A mask pixel is 0 only if the pixel and its eight neighbours are all background, which
      // puts a one-pixel border round the shape. In an 8 x 8 bitmap a lone foreground pixel at (0,
      // 3) sets columns 7, 0 and 1 of rows 2 to 4, as the edges wrap.
      bool all_bg = true;
      for (int cx : xs)
        for (int cy : ys)
          if (XGetPixel(ximg, cx, cy) != bg) all_bg = false;
      XPutPixel(mask_img, x, y, all_bg ? 0 : 1);
    }
  }

  GC gc = XCreateGC(dpy, mask, 0, nullptr);
  XPutImage(dpy, mask, gc, mask_img, 0, 0, 0, 0, unsigned(width), unsigned(height));
  XFreeGC(dpy, gc);
  bm->has_mask = true;
  bm->mask = mask;
  x_destroy_x_image(mask_img);
  XDestroyImage(ximg);
}

void image_destroy_bitmap(frame *f, ptrdiff_t id) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  // Ids of a table emptied with its terminal, or freed twice, are ignored.
  if (id <= 0 || id > d->bitmaps_last || d->bitmaps[id - 1].refcount <= 0) return;
  bitmap_record *bm = slot(d, id);
  // Neither the table nor bitmaps_last shrinks, so the ids of other bitmaps stay valid. The freed
  // slot can go to a later bitmap, so a holder must drop its id after releasing it.
  if (--bm->refcount == 0) {
    block_input();
    free_bitmap_record(d, bm);
    unblock_input();
  }
}

// Frees bitmaps however many users they still have. The array keeps its size, and new_bitmap
// clears each old record when its slot is handed out again.
void image_destroy_all_bitmaps(x_display_info *dpyinfo) {
  for (ptrdiff_t i = 0; i < dpyinfo->bitmaps_last; i++)
    if (dpyinfo->bitmaps[i].refcount > 0) free_bitmap_record(dpyinfo, &dpyinfo->bitmaps[i]);
  dpyinfo->bitmaps_last = 0;
}
