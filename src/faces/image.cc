// Images: their descriptions, the per-frame image caches and the loaders.
#include "image.h"

#include "alloc.h"
#include "frame.h"

// ---- Stand-in until Image specifications, pixmaps, the image cache and PBM images: no frame has an image cache, so nothing to clear ----
void clear_image_caches(lisp_object filter) { (void)filter; }
// ---- End of stand-in ----

// ---- Stand-in until Image specifications, pixmaps, the image cache and PBM images: no image form is valid, and no image is made ----
bool valid_image_p(lisp_object spec) {
  (void)spec;
  return false;
}
int64_t lookup_image(frame *f, lisp_object spec, int face_id) {
  (void)f, (void)spec, (void)face_id;
  return -1;
}
// ---- End of stand-in ----

// ---- Stand-in until Image specifications, pixmaps, the image cache and PBM images: caches hold no images, so clearing does nothing and none is shared ----
void clear_image_cache(frame *f, lisp_object filter) { (void)f, (void)filter; }
image_cache *share_image_cache(frame *f) {
  auto *cache = static_cast<image_cache *>(xzalloc(sizeof(image_cache)));
  cache->scaling_column_width = f->column_width > 10 ? f->column_width : 10;
  return cache;
}
// ---- End of stand-in ----

// ---- Stand-in until XBM images, display bitmaps and image transforms: a display has no shared bitmaps to free ----
void image_destroy_all_bitmaps(x_display_info *dpyinfo) { (void)dpyinfo; }
// ---- End of stand-in ----
