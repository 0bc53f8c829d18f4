// Images: their descriptions, the per-frame image caches and the loaders.
// An image is loaded once per frame cache, face colours and font, into client
// images that are written to server pixmaps when first displayed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "object.h"

struct frame;
struct face;
struct image;
struct x_display_info;

// --- Types and descriptions ----------------------------------------------------------------

// What values a keyword of an image type accepts.
enum image_value_kind : int32_t {
  IMAGE_VALUE_ANY,
  IMAGE_VALUE_STRING,
  IMAGE_VALUE_STRING_OR_NIL,
  IMAGE_VALUE_SYMBOL,
  IMAGE_VALUE_POSITIVE_INTEGER,
  IMAGE_VALUE_NATURAL_OR_PAIR,
  IMAGE_VALUE_NATURAL,
  IMAGE_VALUE_ASCENT,
  IMAGE_VALUE_INTEGER,
  IMAGE_VALUE_FUNCTION,
  IMAGE_VALUE_NUMBER,
  IMAGE_VALUE_BOOLEAN,
};

// One row of a type's keyword table; a parse fills SEEN and VALUE of a copy.
struct image_keyword {
  const char *name;
  image_value_kind value_kind;
  bool mandatory;
  bool seen;
  lisp_object value;
};

// One row of the table of image types.
struct image_type {
  int32_t symbol_index;  // of the type's built-in symbol
  bool (*validate)(lisp_object spec);
  bool (*load)(frame *f, image *img);
  void (*release)(frame *f, image *img);
};

// The row of `image_types' named by TYPE, or null.
const image_type *lookup_image_type(lisp_object type);
// Whether SPEC is a valid image description.  Never signals.
bool valid_image_p(lisp_object spec);
// Fill KEYWORDS (a copy of a type's table of COUNT rows) from SPEC, whose
// :type must be TYPE (any type for `native-image'); false when SPEC is not
// a valid property list for that table.  Never signals.
bool parse_image_spec(lisp_object spec, image_keyword *keywords, int count, lisp_object type);
// The value after KEY at a key position of SPEC's property list, or nil;
// *FOUND (when given) says whether KEY occurs.
lisp_object image_spec_value(lisp_object spec, lisp_object key, bool *found = nullptr);
// Whether WIDTH x HEIGHT pixels fit the X client image format of XIMAGE (an
// XImage *, or null for a 1-bit image).
bool x_check_image_size(void *ximage, int width, int height);
// Whether WIDTH x HEIGHT pixels are allowed by `max-image-size' on F (may be null).
bool check_image_size(frame *f, int width, int height);
// The largest width and height `max-image-size' admits on F (may be null);
// false when it sets no limit.
bool image_max_size(frame *f, int *width, int *height);
// Log FORMAT (a format-message format) with one Lisp argument per directive.
void image_error(const char *format, ...);
// Run IMG's load, logging what it reports unless its failure repeats
// PREVIOUS, the messages of the last failure of the same image; they are
// kept with IMG when it fails.  The result of the load.
bool load_image_logged_once(frame *f, image *img, lisp_object previous);
// Log the message for a size refused by `max-image-size'.
void image_size_error();
// The absolute name of FILE found along the image search path, or nil; *FD
// (when given) gets a descriptor open for reading.  May signal on a bad FILE.
lisp_object image_find_image_fd(lisp_object file, int *fd);
lisp_object image_find_image_file(lisp_object file);
// A stdio stream reading SPEC's :file found along the image search path,
// its name in *FOUND; null, with "Cannot find image file" or OPEN_ERROR (a
// format of the name found) logged, on failure.  May signal on a bad :file.
FILE *image_open_stream(lisp_object spec, lisp_object *found, const char *open_error);
// The whole of FILE in a new buffer (freed by the caller with xfree), its
// length in *SIZE; null, with a logged message, on failure.
char *slurp_image(lisp_object file, ptrdiff_t *size, const char *type_name);

// The validity tests of the types.
bool pbm_image_p(lisp_object spec);
bool png_image_p(lisp_object spec);
bool jpeg_image_p(lisp_object spec);
bool tiff_image_p(lisp_object spec);
bool xpm_image_p(lisp_object spec);
bool gs_image_p(lisp_object spec);
bool xbm_image_p(lisp_object spec);

// --- Records and the cache -----------------------------------------------------------------

// One loaded image of a cache.
struct image {
  struct timespec timestamp;  // last looked up or prepared for display
  unsigned long pixmap, mask;
  void *pixmap_ximage, *mask_ximage;  // XImage *: pixels not yet written to the pixmaps
  unsigned long picture, mask_picture;
  int32_t unscaled_width, unscaled_height;
  unsigned long *colors;
  int32_t color_count;
  unsigned long background;
  unsigned long face_foreground, face_background;
  int32_t face_font_size;
  char *face_font_family;
  int32_t face_font_height, face_font_width;
  bool background_transparent : 1;
  bool background_valid : 1;
  bool transparency_valid : 1;
  int32_t width, height;
  int32_t corners[4];  // top, left, bottom, right; bottom -1 for the whole image
  int32_t ascent;      // percent above the baseline, -1 centred on the font
  lisp_object spec;
  lisp_object dependencies;
  int32_t relief;
  int32_t horizontal_margin, vertical_margin;
  const image_type *type;
  bool load_failed;
  lisp_object lisp_data;
  lisp_object failure_log;  // the messages of its last failed load, oldest first
  uint64_t hash;
  int64_t id;
  image *next, *prev;
};
enum image_corner : int { TOP_CORNER, LEFT_CORNER, BOT_CORNER, RIGHT_CORNER };
constexpr int IMAGE_CACHE_BUCKETS_SIZE = 1009;

// The images of the frames of one terminal that share a column width.
struct image_cache {
  image **buckets;
  image **images;
  int64_t size, used;
  int64_t refcount;              // frames using it
  int32_t scaling_column_width;  // the column width it was made for, -1 when new
};

// A new empty cache.
image_cache *make_image_cache();
// Free F's cache with all its images.
void free_image_cache(frame *f);
// A cache for F: another frame's made for its column width (at least 10),
// else a new one.  The caller counts F as a user.
image_cache *share_image_cache(frame *f);
// The id of the image SPEC (valid) in F's cache for face FACE_ID, loading it
// when needed; a failed load still gives an id.  May run Lisp.
int64_t lookup_image(frame *f, lisp_object spec, int face_id);
// The image of ID in F's cache, or null.
image *image_from_id(frame *f, int64_t id);
// Unlink and free IMG (null is ignored) of F's cache; a PostScript
// interpreter still drawing it is ended.
void free_image(frame *f, image *img);
// Free every image of F's cache made from a spec `equal' to SPEC.
void uncache_image(frame *f, lisp_object spec);
// Free the images of F's cache that FILTER selects: t all, nil those not
// displayed within the eviction delay, else those depending on FILTER.
void clear_image_cache(frame *f, lisp_object filter);
// clear_image_cache on every X frame.
void clear_image_caches(lisp_object filter);
// For the collector: the specs, dependencies and data of CACHE's images.
void mark_image_cache(image_cache *cache);
// For the collector after a collection; there are no animation caches.
void image_prune_animation_caches(void *unused);
// Before IMG is drawn on F: stamp it, load it when needed, write pending pixels.
void prepare_image_for_display(frame *f, image *img);
// A rectangle of an image, in its pixels.
struct glyph_slice {
  int x, y, width, height;
};
// The pixels of SLICE of IMG above the baseline in face FC (may be null).
int image_ascent(image *img, face *fc, const glyph_slice *slice);

// --- Pixmaps, client images and colours ----------------------------------------------------

// A client image of F's visual and a pixmap of WIDTH x HEIGHT and DEPTH (below
// 1: the display's), with an XRender picture when PICTURE is given.
bool image_create_x_image_and_pixmap_1(frame *f, int width, int height, int depth, void **ximg,
                                       unsigned long *pixmap, unsigned long *picture);
// The XRender picture of DRAWABLE of DEPTH on F, 0 without XRender or for
// a depth it has no standard format for (logged).
unsigned long x_create_xrender_picture(frame *f, unsigned long drawable, int depth);
// Free a client image and its pixels.
void x_destroy_x_image(void *ximg);
// The pending client image of IMG's pixmap (MASK: its mask), or one read back
// from the server that the caller destroys unless it is the pending one.
void *image_get_x_image(frame *f, image *img, bool mask);
// Write IMG's pending client images to its pixmaps.
void image_sync_to_pixmaps(frame *f, image *img);
enum { CLEAR_IMAGE_PIXMAP = 1, CLEAR_IMAGE_MASK = 2, CLEAR_IMAGE_COLORS = 4 };
// Free what FLAGS say of IMG's X resources.
void image_clear_image_1(frame *f, image *img, int flags);
// Free all of IMG's pixmaps, client images and colours, with input blocked.
void image_clear_image(frame *f, image *img);
// The per-load colour table.
void init_color_table();
void free_color_table();
// The pixel of a 16-bit-per-channel colour on F.
unsigned long lookup_rgb_color(frame *f, int red, int green, int blue);
// A new array of the pixels the colour table allocated (null when none).
unsigned long *colors_in_color_table(int *n);
// The pixel of colour NAME allocated for IMG, or DFLT.
unsigned long image_alloc_image_color(frame *f, image *img, lisp_object name, unsigned long dflt);
// The most frequent corner pixel of XIMG (within CORNERS when its bottom is 0 or more).
unsigned long four_corners_best(void *ximg, const int *corners, unsigned long width, unsigned long height);
// IMG's background, computed from XIMG (or its pixmap) the first time.
unsigned long image_background(image *img, frame *f, void *ximg);
// Whether IMG's mask makes its background transparent.
bool image_background_transparent(image *img, frame *f, void *mask);

// --- Loaders -------------------------------------------------------------------------------

bool pbm_load(frame *f, image *img);
bool xbm_load(frame *f, image *img);
// The XBM scanner's tokens besides single characters (0 ends the input).
enum { XBM_TK_IDENT = 256, XBM_TK_NUMBER = 257, XBM_TK_OVERFLOW = 258 };
constexpr int XBM_NAME_SIZE = 1024;  // an identifier's buffer, its NUL included
// The next XBM token at *S before END: an identifier's text goes to SVAL
// (XBM_NAME_SIZE bytes), a number's value to *IVAL.  The last byte of the
// input is never a token.
int xbm_scan(const unsigned char **s, const unsigned char *end, char *sval, int *ival);
// Parse the XBM text CONTENTS..END: its size into *WIDTH and *HEIGHT and,
// when DATA is given, its rows ((width + 7) / 8 bytes each, leftmost pixel
// in bit 0) into a new buffer *DATA the caller frees with xfree.  Without
// DATA only the header is checked.  Failure messages are logged unless
// INHIBIT_IMAGE_ERROR.  F may be null.  Never signals.
bool xbm_read_bitmap_data(frame *f, const unsigned char *contents, const unsigned char *end, int *width,
                          int *height, char **data, bool inhibit_image_error);
// Whether DATA is a string holding an XBM text with a valid header.
bool xbm_file_p(lisp_object data);
// Load the XBM text CONTENTS..END into IMG's pixmap; failures are logged.
bool xbm_load_image(frame *f, image *img, const unsigned char *contents, const unsigned char *end);
// IMG's pixmap of its size and the display's depth from XBM-ordered BITS,
// set bits in FG and clear ones in BG, with its picture; no pixmap on failure.
void Create_Pixmap_From_Bitmap_Data(frame *f, image *img, const char *bits, unsigned long fg, unsigned long bg);
// Each decodes IMG's :file or :data into pending client images (and its
// mask) for F; false, with the reason logged, when it cannot.
bool xpm_load(frame *f, image *img);
bool png_load(frame *f, image *img);
bool jpeg_load(frame *f, image *img);
bool tiff_load(frame *f, image *img);
// An empty pixmap for IMG that the loader function (`:loader', else
// `gs-load-image') starts drawing into; true when it returns a process.
bool gs_load(frame *f, image *img);
// The PostScript interpreter has drawn into PIXMAP of F: kill it, keep the
// colours it used and post-process the image.  Nothing for an unknown pixmap.
void x_kill_gs_process(unsigned long pixmap, frame *f);
// End the PostScript interpreter still drawing IMG, if any.
void gs_end_interpreter(image *img);

// --- Post-processing and transforms --------------------------------------------------------

// The mask and conversion IMG's spec asks for, after a load (IMG has a pixmap).
void postprocess_image(frame *f, image *img);
// Replace IMG's mask by one transparent where its pixels equal the
// background HOW names: a list of three 16-bit components, else its corners.
void image_build_heuristic_mask(frame *f, image *img, lisp_object how);
// Replace IMG's pixels by the grey edge image of the 3 x 3 KERNEL (nine
// entries, row by row) plus COLOR_ADJUST; the outermost pixels turn mid-grey.
void image_detect_edges(frame *f, image *img, const int *kernel, int color_adjust);
// Two one-pixel diagonals of PIXEL across the WIDTH x HEIGHT box at X, Y of PIXMAP.
void image_pixmap_draw_cross(frame *f, unsigned long pixmap, int x, int y, int width, int height,
                             unsigned long pixel);
// The pixels IMG's spec gives for KEY (:width, :height, :max-width or
// :max-height), in pixels or font units (em, ch, cw); -1 when not given.
int image_get_dimension(image *img, lisp_object key);
// SIZE * MULTIPLIER / DIVISOR rounded up, within the int range (the
// largest int for a zero DIVISOR).
int scale_image_size(int size, int divisor, double multiplier);
// RESULT = A x B.
void matrix3x3_mult(const double a[3][3], const double b[3][3], double result[3][3]);
// The displayed size, rotation and flip of IMG as the transform of its
// pictures; nothing without a picture.  Problems are logged.
void image_set_transform(frame *f, image *img);

// --- Display bitmaps ------------------------------------------------------------------------

// One slot of a display's table of shared server bitmaps; id = index + 1.
struct bitmap_record {
  unsigned long pixmap;  // Pixmap
  bool has_mask;
  unsigned long mask;  // Pixmap of depth 1, valid with HAS_MASK
  char *file;          // owned: the name as the caller gave it; null for data
  int32_t refcount;    // users; 0 marks a free slot
  int32_t height, width;
  int32_t depth;
};

// A slot of F's display for a new bitmap: the next never used, else the
// lowest free one, else one of a grown table.  The caller fills it.
ptrdiff_t image_allocate_bitmap_record(frame *f);
// Count one more user of bitmap ID of F's display.
void image_reference_bitmap(frame *f, ptrdiff_t id);
// The pixmap and the mask of bitmap ID (valid) of F's display.
unsigned long image_bitmap_pixmap(frame *f, ptrdiff_t id);
unsigned long x_bitmap_mask(frame *f, ptrdiff_t id);
// A shared 1-bit bitmap of WIDTH x HEIGHT from XBM-ordered BITS; its id, or
// -1 when the server refuses.
ptrdiff_t image_create_bitmap_from_data(frame *f, const char *bits, int width, int height);
// The shared bitmap read from FILE (a string) along `x-bitmap-file-path`,
// shared with a bitmap of the same name; its id, or -1 when not found or
// unreadable.  May signal on a FILE that cannot be encoded.
ptrdiff_t image_create_bitmap_from_file(frame *f, lisp_object file);
// A shared bitmap (with its mask) of F's depth from the lines of XPM data
// BITS, its colours allocated as the XPM loader allocates them; its id, or -1.
ptrdiff_t x_create_bitmap_from_xpm_data(frame *f, const char **bits);
// Give bitmap ID a mask opaque on and around its non-background pixels;
// nothing when ID is 0 or less or the server fails.
void x_create_bitmap_mask(frame *f, ptrdiff_t id);
// Drop one user of bitmap ID (0 or less: none); the last frees its pixmaps.
void image_destroy_bitmap(frame *f, ptrdiff_t id);
// Free every shared bitmap of DPYINFO and empty its table.
void image_destroy_all_bitmaps(x_display_info *dpyinfo);

void syms_of_image();
