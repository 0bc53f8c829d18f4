// The JPEG loader: libjpeg decodes a file or a string, quantized to the
// library's own colour map, into a client image.  A truncated input reads
// as if it ended with an end-of-image marker.
#include "image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "alloc.h"
#include "coding.h"
#include "eval.h"
#include "frame.h"
#include "image-pixels.h"
#include "xterm-display.h"

namespace {

// Reasons a load was abandoned, set just before the jump back into jpeg_load_body. The first two
// make its handler report a decoder message or a size error; MY_JPEG_CANNOT_CREATE_X only cleans
// up there.
enum { MY_JPEG_ERROR_MESSAGE, MY_JPEG_INVALID_IMAGE_SIZE, MY_JPEG_CANNOT_CREATE_X };

// The error manager with the jump point, on the loader's stack.
struct my_jpeg_error_mgr {
  // Must stay first: cinfo->err points here, and the error callbacks cast that pointer back to the
  // whole structure.
  jpeg_error_mgr pub;
  jmp_buf setjmp_buffer;
  // Kept beside the jump buffer rather than as a local of the function calling setjmp, so its
  // state is still reliable after longjmp.
  jpeg_decompress_struct cinfo;
  int failure_code;
};

// Replaces libjpeg's default handler, which would exit the process. The library does not expect
// error_exit to return, so control leaves by the jump, and the text is formatted later from the
// state still held in cinfo->err.
[[noreturn]] void my_error_exit(j_common_ptr cinfo) {
  auto *mgr = reinterpret_cast<my_jpeg_error_mgr *>(cinfo->err);
  mgr->failure_code = MY_JPEG_ERROR_MESSAGE;
  longjmp(mgr->setjmp_buffer, 1);
}

// The loader's own checks fail by the same jump as libjpeg's errors, so one block in
// jpeg_load_body does all the cleanup.
[[noreturn]] void my_jpeg_fail(j_decompress_ptr cinfo, int code) {
  auto *mgr = reinterpret_cast<my_jpeg_error_mgr *>(cinfo->err);
  mgr->failure_code = code;
  longjmp(mgr->setjmp_buffer, 1);
}

// Static, because next_input_byte still points at these bytes after the fill function has
// returned.
const JOCTET jpeg_end_of_image[2] = {0xFF, 0xD9};

// --- The memory source ---------------------------------------------------------------------

void our_common_init_source(j_decompress_ptr) {}
// Nothing to release: the source structures come from libjpeg's permanent pool, and the stream is
// closed by jpeg_load_body.
void our_common_term_source(j_decompress_ptr) {}

// Past the end of the data, an end-of-image marker.
boolean our_memory_fill_input_buffer(j_decompress_ptr cinfo) {
  cinfo->src->next_input_byte = jpeg_end_of_image;
  cinfo->src->bytes_in_buffer = 2;
  return TRUE;
}

// Unlike running out of bytes while reading, skipping past the end is an error: with 10 bytes
// left, skipping 10 leaves an empty buffer, while 11 jumps to the failure handler.
void our_memory_skip_input_data(j_decompress_ptr cinfo, long num_bytes) {
  jpeg_source_mgr *src = cinfo->src;
  if (num_bytes <= 0) return;
  if (size_t(num_bytes) > src->bytes_in_buffer) ERREXIT(cinfo, JERR_INPUT_EOF);
  src->bytes_in_buffer -= size_t(num_bytes);
  src->next_input_byte += num_bytes;
}

void jpeg_memory_src(j_decompress_ptr cinfo, const JOCTET *data, size_t len) {
  if (!cinfo->src)
    cinfo->src = static_cast<jpeg_source_mgr *>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
  jpeg_source_mgr *src = cinfo->src;
  src->init_source = our_common_init_source;
  src->fill_input_buffer = our_memory_fill_input_buffer;
  src->skip_input_data = our_memory_skip_input_data;
  src->resync_to_restart = jpeg_resync_to_restart;
  src->term_source = our_common_term_source;
  src->bytes_in_buffer = len;
  src->next_input_byte = data;
}

// --- The stdio source ----------------------------------------------------------------------

constexpr size_t JPEG_STDIO_BUFFER_SIZE = 8192;

// The mgr member comes first so that the cinfo->src pointer libjpeg passes around can be cast back
// to this type.
struct jpeg_stdio_mgr {
  jpeg_source_mgr mgr;
  boolean finished;
  FILE *file;
  JOCTET *buffer;
};

boolean our_stdio_fill_input_buffer(j_decompress_ptr cinfo) {
  auto *src = reinterpret_cast<jpeg_stdio_mgr *>(cinfo->src);
  // Once a read has returned nothing, the stream is not read again and the warning is not
  // repeated; further calls just supply the marker.
  if (!src->finished) {
    size_t bytes = std::fread(src->buffer, 1, JPEG_STDIO_BUFFER_SIZE, src->file);
    if (bytes > 0) {
      src->mgr.bytes_in_buffer = bytes;
      src->mgr.next_input_byte = src->buffer;
      return TRUE;
    }
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->finished = TRUE;
  }
  src->mgr.next_input_byte = jpeg_end_of_image;
  src->mgr.bytes_in_buffer = 2;
  return TRUE;
}

// Drops whole buffers until the target lies in the current one. With 3000 bytes buffered, skipping
// 10000 leaves 7000 to go; a full refill of 8192 then ends with 1192 bytes unread. At end of file
// the loop stops with the marker still in the buffer, for the decoder to find.
void our_stdio_skip_input_data(j_decompress_ptr cinfo, long num_bytes) {
  auto *src = reinterpret_cast<jpeg_stdio_mgr *>(cinfo->src);
  while (num_bytes > 0 && !src->finished) {
    if (size_t(num_bytes) <= src->mgr.bytes_in_buffer) {
      src->mgr.bytes_in_buffer -= size_t(num_bytes);
      src->mgr.next_input_byte += num_bytes;
      return;
    }
    num_bytes -= long(src->mgr.bytes_in_buffer);
    src->mgr.bytes_in_buffer = 0;
    src->mgr.next_input_byte = nullptr;
    our_stdio_fill_input_buffer(cinfo);
  }
}

void jpeg_file_src(j_decompress_ptr cinfo, FILE *fp) {
  auto common = reinterpret_cast<j_common_ptr>(cinfo);
  if (!cinfo->src) {
    auto *src = static_cast<jpeg_stdio_mgr *>((*cinfo->mem->alloc_small)(common, JPOOL_PERMANENT, sizeof(jpeg_stdio_mgr)));
    src->buffer = static_cast<JOCTET *>((*cinfo->mem->alloc_small)(common, JPOOL_PERMANENT, JPEG_STDIO_BUFFER_SIZE));
    cinfo->src = &src->mgr;
  }
  auto *src = reinterpret_cast<jpeg_stdio_mgr *>(cinfo->src);
  src->file = fp;
  src->finished = FALSE;
  src->mgr.init_source = our_common_init_source;
  src->mgr.fill_input_buffer = our_stdio_fill_input_buffer;
  src->mgr.skip_input_data = our_stdio_skip_input_data;
  src->mgr.resync_to_restart = jpeg_resync_to_restart;
  src->mgr.term_source = our_common_term_source;
  // An empty buffer makes the decoder call the fill function for its first byte.
  src->mgr.bytes_in_buffer = 0;
  src->mgr.next_input_byte = nullptr;
}

// --- The loader ----------------------------------------------------------------------------

// Two-pass quantization keeps the whole image at 3 bytes a pixel; the
// slack covers the decoder's tables and row buffers.
constexpr long JPEG_MEMORY_SLACK = 64L << 20;

// Caps the decoder's working memory by the largest image allowed: a 1000 by 1000 limit gives
// 3000000 + 67108864 bytes. The sum is done in double so that large limits cannot overflow, then
// clamped to what a long holds. Without a limit libjpeg's default stays.
void jpeg_bound_memory(frame *f, j_decompress_ptr cinfo) {
  int w, h;
  if (!image_max_size(f, &w, &h)) return;
  double bound = 3.0 * double(w) * double(h) + double(JPEG_MEMORY_SLACK);
  cinfo->mem->max_memory_to_use = bound >= double(LONG_MAX) ? LONG_MAX : long(bound);
}

void free_block(void *p) { xfree(p); }

// Decodes from FP if it is non-null, else from DATA, which the caller keeps owning. FP is closed
// here on success and on failure alike, so the caller must not close it.
bool jpeg_load_body(frame *f, image *img, my_jpeg_error_mgr *mgr, FILE *fp, const JOCTET *data, size_t len) {
  j_decompress_ptr cinfo = &mgr->cinfo;
  cinfo->err = jpeg_std_error(&mgr->pub);
  mgr->pub.error_exit = my_error_exit;
  // Set before any call that can fail, jpeg_CreateDecompress included. The handler relies only on
  // the parameters, on cinfo, which does not change after this point, and on what is stored in
  // *mgr and *img.
  if (setjmp(mgr->setjmp_buffer)) {
    if (mgr->failure_code == MY_JPEG_ERROR_MESSAGE) {
      char buffer[JMSG_LENGTH_MAX];
      (*cinfo->err->format_message)(reinterpret_cast<j_common_ptr>(cinfo), buffer);
      image_error("Error reading JPEG image `%s': %s", img->spec, build_string(buffer));
    } else if (mgr->failure_code == MY_JPEG_INVALID_IMAGE_SIZE) {
      image_size_error();
    }
    if (fp) std::fclose(fp);
    jpeg_destroy_decompress(cinfo);
    if (img->pixmap_ximage) {
      x_destroy_x_image(img->pixmap_ximage);
      img->pixmap_ximage = nullptr;
    }
    free_color_table();
    image_clear_image(f, img);
    return false;
  }
  jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  if (fp)
    jpeg_file_src(cinfo, fp);
  else
    jpeg_memory_src(cinfo, data, len);
  jpeg_read_header(cinfo, TRUE);
  // Refused before the decoder allocates by the header's dimensions.
  if (cinfo->image_width > 2147483647 || cinfo->image_height > 2147483647 ||
      !check_image_size(f, int(cinfo->image_width), int(cinfo->image_height)))
    my_jpeg_fail(cinfo, MY_JPEG_INVALID_IMAGE_SIZE);
  jpeg_bound_memory(f, cinfo);
  // Set after jpeg_read_header, which resets the decompression parameters to defaults, and before
  // jpeg_start_decompress, which acts on them. Each output pixel is then one index into
  // cinfo->colormap.
  cinfo->quantize_colors = TRUE;
  jpeg_start_decompress(cinfo);
  int width = int(cinfo->output_width), height = int(cinfo->output_height);
  // The pixmap is made from the output dimensions, so these are checked as well as the header's.
  if (!check_image_size(f, width, height)) my_jpeg_fail(cinfo, MY_JPEG_INVALID_IMAGE_SIZE);
  void *ximage;
  if (!image_create_x_image_and_pixmap_1(f, width, height, 0, &ximage, &img->pixmap, &img->picture))
    my_jpeg_fail(cinfo, MY_JPEG_CANNOT_CREATE_X);
  // Recorded at once, since the failure handler finds the client image through img and not through
  // the local.
  img->pixmap_ximage = ximage;

  // Colour map rows for red, green and blue. With a single component, all three read row 0, giving
  // grey.
  int ir, ig, ib;
  if (cinfo->out_color_components > 2)
    ir = 0, ig = 1, ib = 2;
  else if (cinfo->out_color_components > 1)
    ir = 0, ig = 1, ib = 0;
  else
    ir = 0, ig = 0, ib = 0;
  init_color_table();
  int ncolors = cinfo->actual_number_of_colors;
  unsigned long stack_colors[2048];
  unsigned long *colors = stack_colors;
  ptrdiff_t count = specpdl_depth();
  if (ncolors > 2048) {
    colors = static_cast<unsigned long *>(xmalloc(size_t(ncolors) * sizeof *colors));
    // Also covers a jump out of the decoder: jpeg_load's unbind_to then frees the block.
    record_unwind_protect_ptr(free_block, colors);
  }
  // Each map entry is turned into a pixel value once, so the row loop only indexes an array.
  // Samples are widened from 8 to 16 bits: 255 becomes 65280.
  for (int i = 0; i < ncolors; i++)
    colors[i] = lookup_rgb_color(f, cinfo->colormap[ir][i] << 8, cinfo->colormap[ig][i] << 8, cinfo->colormap[ib][i] << 8);
  img->colors = colors_in_color_table(&img->color_count);
  free_color_table();

  int row_stride = width * cinfo->output_components;
  JSAMPARRAY buffer = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, JDIMENSION(row_stride), 1);
  pixel_writer out(static_cast<XImage *>(ximage));
  for (int y = 0; y < height; y++) {
    jpeg_read_scanlines(cinfo, buffer, 1);
    for (int x = 0; x < width; x++) out.put(x, y, colors[buffer[0][x]]);
  }
  // Valid only once all rows have been read. It can still jump to the handler, which closes fp,
  // hence the stream is closed after it.
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  if (fp) std::fclose(fp);
  unbind_to(count, Qnil);
  img->width = width;
  img->height = height;
  bool has_background;
  image_spec_value(img->spec, QCbackground, &has_background);
  if (!has_background) image_background(img, f, ximage);
  return true;
}

}  // namespace

bool jpeg_load(frame *f, image *img) {
  lisp_object data = image_spec_value(img->spec, QCdata);
  FILE *fp = nullptr;
  JOCTET *copy = nullptr;
  size_t len = 0;
  if (NILP(data)) {
    lisp_object found;
    fp = image_open_stream(img->spec, &found, "Cannot open `%s'");
    if (!fp) return false;
  } else if (!STRINGP(data)) {
    image_error("Invalid image data `%s'", data);
    return false;
  } else {
    len = size_t(SBYTES(data));
    // The decoder holds a pointer into the data throughout, so it reads a private copy instead of
    // the Lisp string's storage. An empty string still gets a one-byte block; the decoder then
    // meets only the end marker and reports an error.
    copy = static_cast<JOCTET *>(xmalloc(len ? len : 1));
    std::memcpy(copy, SDATA(data), len);
  }
  ptrdiff_t count = specpdl_depth();
  if (copy) record_unwind_protect_ptr(free_block, copy);
  my_jpeg_error_mgr mgr;
  // Zeroed so that cleanup after a very early failure finds null pointers in cinfo, not stack
  // garbage.
  std::memset(&mgr, 0, sizeof mgr);
  bool ok = jpeg_load_body(f, img, &mgr, fp, copy, len);
  unbind_to(count, Qnil);
  return ok;
}
