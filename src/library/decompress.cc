// The zlib binding: a region of a unibyte buffer holding gzip or zlib data
// replaced by what it decompresses to.  Only this module includes the zlib
// header; the unwind record below owns the stream during a call.

#include "decompress.h"

#include <zlib.h>

#include <climits>

#include "buffer.h"
#include "composite.h"
#include "eval.h"
#include "insdel.h"

// Output is written straight into the gap in steps of this size.
constexpr intptr_t DECOMPRESS_STEP = 16384;

// What the unwind needs to restore the buffer.  START is where the output
// begins (0 once the result is kept); NBYTES how much of it there is.
struct decompress_unwind_data {
  intptr_t old_point, orig, start, nbytes;
  z_stream *stream;
};

// Taking output back runs from the unwind, where a quit while the gap moves
// must not cut it short.
static void delete_without_quit(intptr_t from, intptr_t to) {
  lisp_object saved = Vinhibit_quit;
  Vinhibit_quit = Qt;
  del_range_2(from, from, to, to, false);
  Vinhibit_quit = saved;
}

static void unwind_decompress(void *ptr) {
  auto *data = static_cast<decompress_unwind_data *>(ptr);
  inflateEnd(data->stream);
  if (data->start) {  // not kept: take the output out again
    if (data->nbytes) delete_without_quit(data->start, data->start + data->nbytes);
    update_compositions(data->start, data->start, CHECK_HEAD);
    signal_after_change(data->orig, data->start - data->orig, data->start - data->orig);
  }
  set_point(data->old_point < ZV ? data->old_point : ZV);
}

DEFUN("zlib-decompress-region", Fzlib_decompress_region, Szlib_decompress_region, 2, 3, 0,
      "Replace the gzip or zlib data between START and END by the bytes it\n"
      "decompresses to; concatenated members are done one after another.\n"
      "Return t on success.  Corrupt or cut-off data gives nil and an unchanged\n"
      "buffer, unless ALLOW-PARTIAL is non-nil: then what could be decompressed\n"
      "stays, followed by the input bytes that could not, and their count is\n"
      "returned.  The buffer must be unibyte.")
(lisp_object start, lisp_object end, lisp_object allow_partial) {
  validate_region(&start, &end);
  if (BUF_MULTIBYTE(current_buffer)) error("This function can be called only in unibyte buffers");
  // In a unibyte buffer character and byte positions agree.
  intptr_t istart = XFIXNUM(start), iend = XFIXNUM(end);
  modify_text(istart, iend);
  move_gap_both(iend, iend);

  // The entry comes first, so that no stream is left behind when pushing it
  // fails; inflateEnd leaves a stream alone that was never initialised.
  z_stream stream = {};
  ptrdiff_t count = specpdl_depth();
  decompress_unwind_data data = {PT, istart, iend, 0, &stream};
  record_unwind_protect_ptr(unwind_decompress, &data);
  if (inflateInit2(&stream, MAX_WBITS + 32) != Z_OK) return unbind_to(count, Qnil);  // + 32: gzip or zlib
  set_point(iend);

  // The input stays before the gap and the output grows into it, so both
  // are contiguous; their addresses are taken afresh as the gap may move.
  intptr_t pos = istart;       // the first input byte not consumed yet
  intptr_t member = istart;    // where the current gzip or zlib member starts
  intptr_t member_output = 0;  // bytes it gave so far
  int rc;
  for (;;) {
    if (GAP_SIZE < DECOMPRESS_STEP) make_gap(DECOMPRESS_STEP - GAP_SIZE);
    intptr_t avail_in = iend - pos;
    stream.next_in = BYTE_POS_ADDR(pos);
    stream.avail_in = avail_in < intptr_t(UINT_MAX) ? uInt(avail_in) : UINT_MAX;
    stream.next_out = GPT_ADDR();
    stream.avail_out = uInt(DECOMPRESS_STEP);
    uInt offered = stream.avail_in;
    rc = inflate(&stream, Z_NO_FLUSH);
    intptr_t produced = DECOMPRESS_STEP - intptr_t(stream.avail_out);
    if (produced > 0) insert_from_gap(produced, produced, false, false);
    data.nbytes += produced;
    member_output += produced;
    pos += offered - stream.avail_in;
    maybe_quit();
    if (rc == Z_STREAM_END && pos < iend) {  // another member follows
      if (inflateReset(&stream) != Z_OK) break;
      member = pos;
      member_output = 0;
      continue;
    }
    if (rc != Z_OK) break;
  }

  // A member that gave nothing (trailing garbage, say) is undecoded as a
  // whole, though zlib read some of it before it gave up.
  if (rc != Z_STREAM_END && member_output == 0) pos = member;
  intptr_t left = iend - pos;
  lisp_object result;
  if (rc == Z_STREAM_END)
    result = Qt;
  else if (NILP(allow_partial))
    return unbind_to(count, Qnil);
  else if (data.nbytes == 0)
    return unbind_to(count, make_fixnum(left));  // nothing decoded: the text stays as it is
  else
    result = make_fixnum(left);

  // Input that was never decoded stays, after the output: copy it there
  // from before the gap, with room made first so nothing moves meanwhile.
  if (left > 0) {
    if (GAP_SIZE < left) make_gap(left - GAP_SIZE);
    temp_set_point_both(current_buffer, GPT, GPT_BYTE);
    insert_1_both(reinterpret_cast<const char *>(BYTE_POS_ADDR(pos)), left, left, false, false, false);
    data.nbytes += left;
  }
  // The gap moves to the input's end while the output can still be taken
  // back, so that nothing can quit between keeping it and the deletion.
  move_gap_both(iend, iend);
  data.start = 0;
  del_range_2(istart, istart, iend, iend, false);
  signal_after_change(istart, iend - istart, data.nbytes);
  update_compositions(istart, istart, CHECK_HEAD);
  return unbind_to(count, result);
}

DEFUN("zlib-available-p", Fzlib_available_p, Szlib_available_p, 0, 0, 0,
      "Return t when zlib decompression can be used, else nil.")
() { return Qt; }

void syms_of_decompress() {
}
