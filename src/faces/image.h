// Images: their descriptions, the per-frame image caches and the loaders.
#pragma once

#include "object.h"

// ---- Stand-in until Image specifications, pixmaps, the image cache and PBM images: no frame has an image cache ----
// Clear the image cache of every window-system frame; FILTER nil evicts by
// age, t frees every image, anything else the images depending on it.
void clear_image_caches(lisp_object filter);
// ---- End of stand-in ----

struct frame;
// ---- Stand-in until Image specifications, pixmaps, the image cache and PBM images: a cache holds no images, only its users and the column width it suits ----
struct image_cache {
  int64_t refcount;              // frames using it
  int32_t scaling_column_width;  // the column width it was made for, -1 when new
};
// Free the images of F's cache that FILTER selects (`auto': those sized by
// the column width).
void clear_image_cache(frame *f, lisp_object filter);
// A cache for F: another frame's made for its column width (at least 10),
// else a new one.  The caller counts F as a user.
image_cache *share_image_cache(frame *f);
// ---- End of stand-in ----
// ---- Stand-in until Image specifications, pixmaps, the image cache and PBM images: no image form is valid, and no image is made ----
// Whether SPEC is a valid image description.
bool valid_image_p(lisp_object spec);
// The id of the image SPEC in F's cache for face FACE_ID, -1 when none.
int64_t lookup_image(frame *f, lisp_object spec, int face_id);
// ---- End of stand-in ----

struct x_display_info;
// ---- Stand-in until XBM images, display bitmaps and image transforms: a display has no shared bitmaps to free ----
// Free every shared bitmap of DPYINFO and empty its table.
void image_destroy_all_bitmaps(x_display_info *dpyinfo);
// ---- End of stand-in ----
