// Image records and the image caches of frames: lookup by description, face
// colours and font, the ids glyphs hold, eviction of images not displayed for
// a while, and the preparation of an image for drawing.
#include "image.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "alloc.h"
#include "bignum.h"
#include "dispnew.h"
#include "eval.h"
#include "face.h"
#include "fns.h"
#include "font.h"
#include "frame.h"
#include "timespec.h"
#include "xdisp.h"
#include "xfaces.h"
#include "xterm-display.h"

namespace {
// Starting length of the images array; lookup_image grows it once every slot is taken.
constexpr int IMAGE_CACHE_INITIAL_SIZE = 50;

// The order is strict, so an image stamped exactly at the eviction limit is kept.
bool timespec_before(struct timespec a, struct timespec b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// SPEC's property list without the animation keys, for the hash only.
lisp_object filtered_spec(lisp_object spec) {
  // Pairs are pushed value first, so the final reversal restores key before value: (:a 1 :b 2)
  // builds up as (2 :b 1 :a). The reversal is destructive but touches only cells made here. Specs
  // that differ only in animation keys hash alike, yet lookup_image still tells them apart by
  // comparing them whole.
  lisp_object out = Qnil;
  lisp_object tail = XCDR(spec);
  for (; CONSP(tail) && CONSP(XCDR(tail)); tail = XCDR(XCDR(tail))) {
    lisp_object key = XCAR(tail);
    if (EQ(key, QCanimate_buffer) || EQ(key, QCanimate_position) || EQ(key, QCanimate_tardiness) ||
        EQ(key, QCanimate_multi_frame_data))
      continue;
    out = Fcons(XCAR(XCDR(tail)), Fcons(key, out));
  }
  return Fcons(XCAR(spec), Fnreverse(out));
}

// The family of face FC as a string, or "".
const char *face_family(face *fc) {
  // The result is never null, so lookup_image can pass it to strcmp and xstrdup unchecked.
  lisp_object family = fc ? fc->lface[LFACE_FAMILY_INDEX] : Qnil;
  return STRINGP(family) ? SSDATA(family) : "";
}

// Whether any frame uses CACHE.
void clear_frames_of_cache(image_cache *cache) {
  // Clears the current matrices of each frame that shares CACHE, because their glyphs may hold ids
  // of images just freed, and then flags a change so that redisplay does not take the windows as
  // up to date.
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) {
    frame *f = XFRAME(fr);
    if (f->image_cache_ == cache) clear_current_matrices(f);
  }
  windows_or_buffers_changed = 19;
}

// Limits V to the int32_t range, so 3000000000 becomes 2147483647.
int32_t clamp_int32(int64_t v) { return v > 2147483647 ? 2147483647 : v < -2147483647 - 1 ? -2147483647 - 1 : int32_t(v); }
}  // namespace

// The new cache has refcount 0; the frame that adopts it adds its own count. The column width of
// -1 matches no frame until share_image_cache sets a real one, which is at least 10.
image_cache *make_image_cache() {
  auto *c = static_cast<image_cache *>(xzalloc(sizeof(image_cache)));
  c->size = IMAGE_CACHE_INITIAL_SIZE;
  c->images = static_cast<image **>(xzalloc(c->size * sizeof(image *)));
  c->buckets = static_cast<image **>(xzalloc(IMAGE_CACHE_BUCKETS_SIZE * sizeof(image *)));
  c->scaling_column_width = -1;
  return c;
}

// Does not look at refcount and clears only F's pointer, so it may run only when no other frame
// still uses the cache. The images go first because free_image reaches the buckets and slots
// through F's cache.
void free_image_cache(frame *f) {
  image_cache *c = f->image_cache_;
  if (!c) return;
  for (int64_t i = 0; i < c->used; i++) free_image(f, c->images[i]);
  xfree(c->images);
  xfree(c->buckets);
  xfree(c);
  f->image_cache_ = nullptr;
}

image_cache *share_image_cache(frame *f) {
  // Frames of one terminal share a cache when their column widths agree after raising them to at
  // least 10. Widths 7 and 9 both count as 10 and share; 12 gets another cache. The caller does
  // the reference counting.
  int width = f->column_width > 10 ? f->column_width : 10;
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) {
    frame *o = XFRAME(fr);
    if (o->terminal_ == f->terminal_ && o->image_cache_ && o->image_cache_->scaling_column_width == width)
      return o->image_cache_;
  }
  image_cache *c = make_image_cache();
  c->scaling_column_width = width;
  return c;
}

// Null covers ids out of range as well as slots emptied by free_image, so callers must check the
// result.
image *image_from_id(frame *f, int64_t id) {
  image_cache *c = f->image_cache_;
  return c && id >= 0 && id < c->used ? c->images[id] : nullptr;
}

void free_image(frame *f, image *img) {
  if (!img) return;
  image_cache *c = f->image_cache_;
  // A null prev means the image heads its bucket, which is found again from the stored hash; the
  // hash must therefore not change while the image is linked.
  if (img->prev)
    img->prev->next = img->next;
  else
    c->buckets[img->hash % IMAGE_CACHE_BUCKETS_SIZE] = img->next;
  if (img->next) img->next->prev = img->prev;
  // The empty slot makes the id free for reuse by the next image lookup_image creates.
  c->images[img->id] = nullptr;
  gs_end_interpreter(img);  // nothing else would stop one drawing forever
  if (x_frame_display_open_p(f)) {
    Display *dpy = FRAME_X_DISPLAY(f);
    if (img->picture) XRenderFreePicture(dpy, img->picture);
    if (img->mask_picture) XRenderFreePicture(dpy, img->mask_picture);
    img->picture = img->mask_picture = 0;
    img->type->release(f, img);
  } else {
    // The server took the pixmaps and colours with the connection; the
    // client memory is still ours.
    x_destroy_x_image(img->pixmap_ximage);
    x_destroy_x_image(img->mask_ximage);
    xfree(img->colors);
  }
  xfree(img->face_font_family);
  xfree(img);
}

int64_t lookup_image(frame *f, lisp_object spec, int face_id) {
  if (!f->face_cache_) init_frame_faces(f);
  if (f->face_cache_->by_id_used == 0) recompute_basic_faces(f);
  // An id outside the face table, or one whose face is not realized, falls back to the default
  // face. If that is missing too, the frame's own colours are used and the font counts as size 0
  // with an empty family.
  if (face_id < 0 || face_id >= f->face_cache_->by_id_used) face_id = DEFAULT_FACE_ID;
  face *fc = FACE_FROM_ID_OR_NULL(f, face_id);
  if (!fc) fc = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  unsigned long fg = fc ? fc->foreground : f->foreground_pixel, bg = fc ? fc->background : f->background_pixel;
  font *fnt = fc ? fc->font : nullptr;
  int font_size = fnt ? fnt->pixel_size : 0;
  const char *family = face_family(fc);
  // Only the spec is hashed. The same spec shown in two faces lands in one bucket, and the colour
  // and font tests below keep the two images apart.
  uint64_t hash = sxhash(filtered_spec(spec));

  image_cache *c = f->image_cache_;
  lisp_object previous = Qnil;
  if (c) {
    for (image *img = c->buckets[hash % IMAGE_CACHE_BUCKETS_SIZE]; img; img = img->next) {
      // The stored hash is compared first so that Fequal runs only on likely matches.
      if (img->hash != hash || NILP(Fequal(img->spec, spec)) || img->face_foreground != fg ||
          img->face_background != bg || img->face_font_size != font_size ||
          strcmp(img->face_font_family, family) != 0)
        continue;
      // A failed image is not reused: each lookup drops it and loads again, passing on its failure
      // log. The loop must stop here because img is freed and its next pointer can no longer be
      // read.
      if (img->load_failed) {
        previous = img->failure_log;
        free_image(f, img);  // tried again below
        break;
      }
      img->timestamp = current_timespec();
      return img->id;
    }
  }

  block_input();
  auto *img = static_cast<image *>(xzalloc(sizeof(image)));
  bool has_file;
  lisp_object file = image_spec_value(spec, QCfile, &has_file);
  img->dependencies = has_file ? list1(file) : Qnil;
  img->type = lookup_image_type(image_spec_value(spec, QCtype));
  img->spec = spec;
  img->lisp_data = Qnil;
  // By default half of the height lies above the baseline; :ascent can replace this below.
  img->ascent = 50;
  img->hash = hash;
  img->corners[BOT_CORNER] = -1;

  if (!f->image_cache_) {
    f->image_cache_ = share_image_cache(f);
    // Counted once per frame, when the frame first takes a cache, and not once per image.
    f->image_cache_->refcount++;
  }
  c = f->image_cache_;
  // The lowest empty slot is taken: with 0 and 2 in use and 1 freed, the new id is 1. The array
  // grows only if there is no gap and it is full. Growth does not clear the added slots, so
  // nothing may read images at or beyond used.
  int64_t slot = 0;
  while (slot < c->used && c->images[slot]) slot++;
  if (slot == c->used && c->used == c->size)
    c->images = static_cast<image **>(xpalloc(c->images, &c->size, 1, -1, sizeof(image *)));
  // The image joins the cache before it is loaded, so mark_image_cache can already reach its Lisp
  // values if a collection happens during the load.
  c->images[slot] = img;
  img->id = slot;
  if (slot == c->used) c->used++;
  image **bucket = &c->buckets[hash % IMAGE_CACHE_BUCKETS_SIZE];
  img->next = *bucket;
  if (*bucket) (*bucket)->prev = img;
  img->prev = nullptr;
  *bucket = img;

  img->face_foreground = fg;
  img->face_background = bg;
  img->face_font_size = font_size;
  img->face_font_height = fnt ? fnt->height : 0;
  img->face_font_width = fnt ? fnt->average_width : 0;
  // The image owns this copy, freed in free_image, so it does not depend on the Lisp string in the
  // face.
  img->face_font_family = xstrdup(family);

  img->load_failed = !load_image_logged_once(f, img, previous);
  // A failed image still gets a size, from the spec or else 30 x 30, so that it has a box to be
  // laid out in.
  if (img->load_failed) {
    lisp_object w = image_spec_value(spec, QCwidth), h = image_spec_value(spec, QCheight);
    img->width = FIXNUMP(w) ? clamp_int32(XFIXNUM(w)) : 30;
    img->height = FIXNUMP(h) ? clamp_int32(XFIXNUM(h)) : 30;
  } else {
    lisp_object ascent = image_spec_value(spec, QCascent);
    if (FIXNUMP(ascent))
      img->ascent = int32_t(XFIXNUM(ascent));
    else if (EQ(ascent, Qcenter))
      img->ascent = -1;
    // One number sets both margins; a pair gives horizontal, then vertical.
    lisp_object margin = image_spec_value(spec, QCmargin);
    if (FIXNUMP(margin))
      img->horizontal_margin = img->vertical_margin = int32_t(XFIXNUM(margin));
    else if (CONSP(margin))
      img->horizontal_margin = int32_t(XFIXNUM(XCAR(margin))), img->vertical_margin = int32_t(XFIXNUM(XCDR(margin)));
    lisp_object relief = image_spec_value(spec, QCrelief);
    int64_t larger = img->horizontal_margin > img->vertical_margin ? img->horizontal_margin : img->vertical_margin;
    // The relief widens both margins, so it is accepted only if the larger margin can take it
    // without overflowing. Margins (5 . 2) with relief -3 become 8 and 5, while relief itself
    // keeps its sign.
    if (FIXNUMP(relief) && std::llabs(XFIXNUM(relief)) <= 2147483647 - larger) {
      img->relief = int32_t(XFIXNUM(relief));
      img->horizontal_margin += std::abs(img->relief);
      img->vertical_margin += std::abs(img->relief);
    }
    lisp_object background = image_spec_value(spec, QCbackground);
    // A background the loader has already settled wins over the one in the spec.
    if (!img->background_valid && !NILP(background)) {
      img->background = image_alloc_image_color(f, img, background, bg);
      img->background_valid = true;
    }
    // PostScript images are left out, as an interpreter may still be drawing them.
    if (img->type != lookup_image_type(Qpostscript)) postprocess_image(f, img);
    image_set_transform(f, img);
  }
  unblock_input();
  // Stamped again after loading, so a slow load does not count as time unused.
  img->timestamp = current_timespec();
  return img->id;
}

void uncache_image(frame *f, lisp_object spec) {
  image_cache *c = f->image_cache_;
  if (!c) return;
  // Goes through every slot without stopping at the first match, since one spec can have several
  // images, one for each set of face colours and font.
  for (int64_t i = 0; i < c->used; i++) {
    image *img = c->images[i];
    if (img && !NILP(Fequal(img->spec, spec))) {
      free_image(f, img);
      f->garbaged = true;
    }
  }
}

void clear_image_cache(frame *f, lisp_object filter) {
  image_cache *c = f->image_cache_;
  if (!c || f->inhibit_clear_image_cache) return;
  bool freed = false;
  block_input();
  if (!NILP(filter)) {
    for (int64_t i = 0; i < c->used; i++) {
      image *img = c->images[i];
      // A filter of t frees everything; any other non-nil value is compared by equal with the
      // image's dependencies, such as its :file value.
      if (img && (EQ(filter, Qt) || !NILP(Fmember(filter, img->dependencies)))) {
        free_image(f, img);
        freed = true;
      }
    }
  } else if (FIXNUMP(Vimage_cache_eviction_delay)) {
    int64_t n = 0;
    for (int64_t i = 0; i < c->used; i++) n += c->images[i] != nullptr;
    double delay = double(XFIXNUM(Vimage_cache_eviction_delay));
    // Beyond 40 images the delay shrinks with the square of their number. A delay of 300 seconds
    // becomes 75 with 80 images (300 * 1600 / 6400) and 3 with 400. At 40 the factor is exactly 1,
    // so there is no jump, and the result never drops below one second.
    if (n > 40) delay = delay * 1600 / double(n) / double(n);
    if (delay < 1) delay = 1;
    struct timespec old = timespec_sub(current_timespec(), dtotimespec(delay));
    for (int64_t i = 0; i < c->used; i++) {
      image *img = c->images[i];
      if (img && timespec_before(img->timestamp, old)) {
        free_image(f, img);
        freed = true;
      }
    }
  }
  if (freed) clear_frames_of_cache(c);
  unblock_input();
}

void clear_image_caches(lisp_object filter) {
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) {
    if (FRAME_WINDOW_P(XFRAME(fr))) clear_image_cache(XFRAME(fr), filter);
  }
}

// Image records are allocated outside the Lisp heap, so the collector learns of the objects they
// hold only through this function.
void mark_image_cache(image_cache *c) {
  if (!c) return;
  for (int64_t i = 0; i < c->used; i++) {
    image *img = c->images[i];
    if (!img) continue;
    mark_object(img->spec);
    mark_object(img->dependencies);
    if (!NILP(img->lisp_data)) mark_object(img->lisp_data);
    mark_object(img->failure_log);
  }
}

void image_prune_animation_caches(void *unused) { (void)unused; }

void prepare_image_for_display(frame *f, image *img) {
  // Drawing refreshes the stamp, which keeps images in use from being evicted by age.
  img->timestamp = current_timespec();
  // Loads an image that has no pixmap yet. One that has failed is not tried again here; only
  // lookup_image does that.
  if (!img->pixmap && !img->load_failed) img->load_failed = !load_image_logged_once(f, img, Qnil);
  if (!img->load_failed) {
    block_input();
    image_sync_to_pixmaps(f, img);
    unblock_input();
  }
}

int image_ascent(image *img, face *fc, const glyph_slice *slice) {
  int height;
  // A slice that starts at the top or spans the full height also takes in the margin above the
  // image.
  if (slice->height == img->height || slice->y == 0)
    height = slice->height + img->vertical_margin;
  else
    height = slice->height;
  if (img->ascent == -1) {
    // Centres the image on the middle of the font's line rather than on the baseline. With height
    // 40, font ascent 12 and descent 4, the result is (40 + 12 - 4 + 1) / 2 = 24, which leaves 16
    // below the baseline.
    if (fc && fc->font) return (height + fc->font->ascent - fc->font->descent + 1) / 2;
    return height / 2;
  }
  return int(height * (img->ascent / 100.0));
}

// --- Lisp primitives -----------------------------------------------------------------------

DEFUN("clear-image-cache", Fclear_image_cache, Sclear_image_cache, 0, 2, 0,
      "Clear the image cache.\n"
      "FILTER nil or a frame clears that frame's cache (nil: the selected frame);\n"
      "t clears every frame's cache; any other value frees on every frame the\n"
      "images that depend on it, such as those loaded from the file it names.\n"
      "ANIMATION-CACHE, when non-nil, must be a cons; there is no animation cache.")
(lisp_object filter, lisp_object animation_cache) {
  // With a non-nil ANIMATION-CACHE nothing is freed, whatever FILTER says.
  if (!NILP(animation_cache)) {
    CHECK_CONS(animation_cache);
    return Qnil;
  }
  // Passing t on means that nil or a frame frees all images at once; eviction by age happens only
  // when the C functions are given a nil filter.
  if (NILP(filter) || FRAMEP(filter))
    clear_image_cache(decode_window_system_frame(filter), Qt);
  else
    clear_image_caches(filter);
  return Qnil;
}

DEFUN("image-flush", Fimage_flush, Simage_flush, 1, 2, 0,
      "Free the images made from SPEC on FRAME, so that they are loaded again.\n"
      "FRAME t: on every frame; nil: the selected frame.")
(lisp_object spec, lisp_object frame) {
  if (!valid_image_p(spec)) signal_error("Invalid image specification", spec);
  if (EQ(frame, Qt)) {
    lisp_object tail, fr;
    FOR_EACH_FRAME(tail, fr) {
      if (FRAME_WINDOW_P(XFRAME(fr))) uncache_image(XFRAME(fr), spec);
    }
  } else {
    uncache_image(decode_window_system_frame(frame), spec);
  }
  return Qnil;
}

DEFUN("image-cache-size", Fimage_cache_size, Simage_cache_size, 0, 0, 0,
      "Return an estimate in bytes of the memory the images of all frames hold.")
() {
  uintmax_t total = 0;
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) {
    frame *f = XFRAME(fr);
    if (!FRAME_WINDOW_P(f) || !f->image_cache_) continue;
    image_cache *c = f->image_cache_;
    for (int64_t i = 0; i < c->used; i++) {
      image *img = c->images[i];
      if (!img) continue;
      // Negative sizes count as 0, since converting them to unsigned would give a huge area.
      uintmax_t area = uintmax_t(img->width > 0 ? img->width : 0) * uintmax_t(img->height > 0 ? img->height : 0);
      // Server pixmaps are estimated at 4 bytes a pixel and masks at one bit, so a 100 x 50 image
      // with both counts 20000 + 625 bytes. Client-side copies are added below at their real row
      // size.
      if (img->pixmap) total += area * 4;
      if (img->mask) total += area / 8;
      for (void *p : {img->pixmap_ximage, img->mask_ximage})
        if (p) total += uintmax_t(static_cast<XImage *>(p)->bytes_per_line) * static_cast<XImage *>(p)->height;
    }
  }
  return make_uint(total);
}
