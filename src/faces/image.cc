// Image descriptions: the table of image types with their keyword tables,
// the validation of descriptions, the size limits, the message log of load
// problems, the search for image files and the Lisp queries of images.
#include "image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "alloc.h"
#include "bignum.h"
#include "coding.h"
#include "data.h"
#include "eval.h"
#include "face.h"
#include "fns.h"
#include "frame.h"
#include "lread.h"
#include "message.h"
#include "rerid.h"
#include "sysdep.h"
#include "xterm-display.h"

namespace {

// Each row stores the index of a built-in symbol, which lookup_image_type turns into the symbol
// when it compares. A type becomes valid through its row here, while `image-types' only lists
// symbols for Lisp, so a new type needs both a row and an entry in the loop of syms_of_image.
constexpr image_type image_types[] = {
    {i_Qpostscript, gs_image_p, gs_load, image_clear_image},
    {i_Qpng, png_image_p, png_load, image_clear_image},
    {i_Qtiff, tiff_image_p, tiff_load, image_clear_image},
    {i_Qjpeg, jpeg_image_p, jpeg_load, image_clear_image},
    {i_Qxpm, xpm_image_p, xpm_load, image_clear_image},
    {i_Qxbm, xbm_image_p, xbm_load, image_clear_image},
    {i_Qpbm, pbm_image_p, pbm_load, image_clear_image},
};

constexpr image_value_kind ANY = IMAGE_VALUE_ANY, STR = IMAGE_VALUE_STRING, STR_NIL = IMAGE_VALUE_STRING_OR_NIL,
                           SYM = IMAGE_VALUE_SYMBOL, POS = IMAGE_VALUE_POSITIVE_INTEGER,
                           NAT_PAIR = IMAGE_VALUE_NATURAL_OR_PAIR, NAT = IMAGE_VALUE_NATURAL,
                           ASC = IMAGE_VALUE_ASCENT, INT = IMAGE_VALUE_INTEGER, FUN = IMAGE_VALUE_FUNCTION;

// Rows every raster type shares after its data keys.
#define IMAGE_COMMON_KEYS \
  {":ascent", ASC, false, false, Qnil}, {":margin", NAT_PAIR, false, false, Qnil}, \
      {":relief", INT, false, false, Qnil}, {":conversion", ANY, false, false, Qnil}, \
      {":heuristic-mask", ANY, false, false, Qnil}, {":mask", ANY, false, false, Qnil}

// The order of the rows matters: the enums below name rows by position. :file and :data are both
// optional here because a row cannot say "one of these two"; parse_with_one_of checks that.
const image_keyword pbm_format[] = {
    {":type", SYM, true, false, Qnil}, {":file", STR, false, false, Qnil}, {":data", STR, false, false, Qnil},
    IMAGE_COMMON_KEYS, {":foreground", STR_NIL, false, false, Qnil}, {":background", STR_NIL, false, false, Qnil}};
const image_keyword xpm_format[] = {
    {":type", SYM, true, false, Qnil}, {":file", STR, false, false, Qnil}, {":data", STR, false, false, Qnil},
    IMAGE_COMMON_KEYS, {":color-symbols", ANY, false, false, Qnil}, {":background", STR_NIL, false, false, Qnil}};
// PNG and JPEG share their table.
const image_keyword png_format[] = {
    {":type", SYM, true, false, Qnil}, {":data", STR, false, false, Qnil}, {":file", STR, false, false, Qnil},
    IMAGE_COMMON_KEYS, {":background", STR_NIL, false, false, Qnil}};
// :data and :file stand in the same rows as in png_format, so tiff_image_p can use PNG_DATA and
// PNG_FILE.
const image_keyword tiff_format[] = {
    {":type", SYM, true, false, Qnil}, {":data", STR, false, false, Qnil}, {":file", STR, false, false, Qnil},
    IMAGE_COMMON_KEYS, {":background", STR_NIL, false, false, Qnil}, {":index", NAT, false, false, Qnil}};
// :file is mandatory and there is no :data row, so a :data key counts as unknown and is skipped.
// :bounding-box takes any value here because gs_image_p checks its shape after the parse.
const image_keyword gs_format[] = {
    {":type", SYM, true, false, Qnil},         {":pt-width", POS, true, false, Qnil},
    {":pt-height", POS, true, false, Qnil},    {":file", STR, true, false, Qnil},
    {":loader", FUN, false, false, Qnil},      {":bounding-box", ANY, true, false, Qnil},
    IMAGE_COMMON_KEYS,                         {":background", STR_NIL, false, false, Qnil}};
#undef IMAGE_COMMON_KEYS
// Row numbers in pbm_format, counted from 0 at :type; a row inserted before them shifts them.
enum { PBM_FILE = 1, PBM_DATA = 2 };
enum { PNG_DATA = 1, PNG_FILE = 2 };
enum { GS_BOUNDING_BOX = 5 };
// Row 9 follows :type, :file and :data (0 to 2) and the six common rows (3 to 8). Adding a common
// row moves :color-symbols, and this number must move with it.
enum { XPM_FILE = 1, XPM_DATA = 2, XPM_COLOR_SYMBOLS = 9 };

// V stays wide until it is compared: narrowed to 32 bits first, 4294967297 would become 1 and
// pass.
bool in_int32(intmax_t v, intmax_t lo) { return v >= lo && v <= 2147483647; }

// Whether VALUE is acceptable for a key of KIND.
bool value_kind_ok(image_value_kind kind, lisp_object value) {
  switch (kind) {
    case IMAGE_VALUE_ANY: return true;
    case IMAGE_VALUE_STRING: return STRINGP(value);
    case IMAGE_VALUE_STRING_OR_NIL: return STRINGP(value) || NILP(value);
    case IMAGE_VALUE_SYMBOL: return SYMBOLP(value);
    case IMAGE_VALUE_POSITIVE_INTEGER: return FIXNUMP(value) && in_int32(XFIXNUM(value), 1);
    case IMAGE_VALUE_NATURAL_OR_PAIR:
      // A single number or a dotted pair is accepted: 5 and (5 . 10) pass, but the list (5 10)
      // does not, since its cdr is a cons and not a fixnum.
      if (FIXNUMP(value)) return in_int32(XFIXNUM(value), 0);
      return CONSP(value) && FIXNUMP(XCAR(value)) && FIXNUMP(XCDR(value)) && in_int32(XFIXNUM(XCAR(value)), 0) &&
             in_int32(XFIXNUM(XCDR(value)), 0);
    // Any non-negative fixnum passes; unlike the other integer kinds this one is not capped at
    // 2147483647, so a reader of the value must check its range before narrowing it.
    case IMAGE_VALUE_NATURAL: return FIXNATP(value);
    case IMAGE_VALUE_ASCENT:
      return (FIXNUMP(value) && XFIXNUM(value) >= 0 && XFIXNUM(value) <= 100) || EQ(value, Qcenter);
    case IMAGE_VALUE_INTEGER: return FIXNUMP(value) && in_int32(XFIXNUM(value), -2147483647 - 1);
    // The function behind a symbol is what counts, so the name of a defined function is as good as
    // a function object.
    case IMAGE_VALUE_FUNCTION: return FUNCTIONP(indirect_function(value));
    case IMAGE_VALUE_NUMBER: return NUMBERP(value);
    case IMAGE_VALUE_BOOLEAN: return NILP(value) || EQ(value, Qt);
  }
  rerid_abort(__FILE__, __LINE__, "unknown image value kind");
}

// Steps along a property list two elements at a time; reports a cycle.
struct plist_walk {
  // The follower moves at half the speed of the caller's tail and also stands only on key
  // positions, so in a circular list the two must meet.
  lisp_object slow;
  int64_t steps = 0;
  explicit plist_walk(lisp_object start) : slow(start) {}
  // After TAIL became the next key position: whether the walk runs in a circle.
  bool cycled(lisp_object tail) {
    // Taking two cdrs is valid because the caller has already walked over these cells. With two
    // pairs A and B in a circle, the tail goes B, A, B while the follower goes A, B, B, so the
    // third step reports the cycle.
    if (++steps % 2 == 0) slow = XCDR(XCDR(slow));
    return BASE_EQ(tail, slow);
  }
};

// Whether the name of symbol KEY is NAME, byte for byte.
bool key_named(lisp_object key, const char *name) {
  // Names are compared, not symbol identity, which lets the tables hold plain C strings. The
  // length is tested first, so memcmp stays within both names.
  lisp_object s = SYMBOL_NAME(strip_symbol(key));
  size_t len = strlen(name);
  return size_t(SBYTES(s)) == len && memcmp(SDATA(s), name, len) == 0;
}

// A parse of SPEC against a type's table, with exactly one of its data keys.
template <size_t N>
bool parse_with_one_of(lisp_object spec, const image_keyword (&format)[N], lisp_object type, int a, int b,
                       image_keyword *fmt) {
  // The parse writes into the rows, so it gets a copy and the shared table keeps SEEN false for
  // the next description. FMT needs no initialization by the caller.
  memcpy(static_cast<void *>(fmt), format, sizeof format);
  // The flags add up as integers: 0 means no data source and 2 means both, and either makes the
  // description invalid.
  return parse_image_spec(spec, fmt, N, type) && fmt[a].seen + fmt[b].seen == 1;
}

// The same when only the validity matters.
template <size_t N>
bool one_data_source(lisp_object spec, const image_keyword (&format)[N], lisp_object type, int a, int b) {
  image_keyword fmt[N];
  return parse_with_one_of(spec, format, type, a, b, fmt);
}

// Whether LIST is a proper list all of whose elements satisfy OK; its length in *LENGTH.
template <typename Ok>
bool proper_list_of(lisp_object list, Ok ok, int64_t *length) {
  // *LENGTH is written only when the walk reaches the end of the list. After an early false it is
  // unset, so callers must test the result before they read it.
  int64_t n = 0;
  lisp_object slow = list, tail = list;
  for (; CONSP(tail); tail = XCDR(tail)) {
    if (!ok(XCAR(tail))) return false;
    // The follower advances on every second element, as in plist_walk. A cell whose cdr is itself
    // is caught on the first round, because the follower still stands on it.
    if (++n % 2 == 0) slow = XCDR(slow);
    if (BASE_EQ(XCDR(tail), slow)) return false;  // a cycle: the leader meets the follower
  }
  *length = n;
  // A dotted end gives false. An empty list passes with length 0.
  return NILP(tail);
}

}  // namespace

const image_type *lookup_image_type(lisp_object type) {
  type = strip_symbol(type);
  for (const image_type &t : image_types)
    if (BASE_EQ(type, builtin_lisp_symbol(t.symbol_index))) return &t;
  return nullptr;
}

bool valid_image_p(lisp_object spec) {
  // This walk only finds the type; the type's own test then parses the whole description again.
  // Since the walk stops at the first :type, errors after it are left for that test to find.
  if (!CONSP(spec) || !EQ(XCAR(spec), Qimage)) return false;
  lisp_object tail = XCDR(spec);
  plist_walk walk(tail);
  while (CONSP(tail)) {
    lisp_object rest = XCDR(tail);
    // A key without a value after it makes the description invalid.
    if (!CONSP(rest)) return false;
    if (EQ(XCAR(tail), QCtype)) {
      const image_type *t = lookup_image_type(XCAR(rest));
      return t && t->validate(spec);
    }
    tail = XCDR(rest);
    // Without this test a circular list that has no :type would keep the loop running forever.
    if (CONSP(tail) && walk.cycled(tail)) return false;
  }
  return false;
}

// On false the rows may be partly filled, so KEYWORDS is of use only after true. Keys missing from
// the table are skipped but must still be symbols with a value: with png_format, (image :type png
// :foo 1 :data "x") parses.
bool parse_image_spec(lisp_object spec, image_keyword *keywords, int count, lisp_object type) {
  if (!CONSP(spec) || !EQ(XCAR(spec), Qimage)) return false;
  lisp_object plist = XCDR(spec);
  plist_walk walk(plist);
  while (CONSP(plist)) {
    lisp_object key = XCAR(plist);
    if (!SYMBOLP(key)) return false;
    lisp_object rest = XCDR(plist);
    if (!CONSP(rest)) return false;
    lisp_object value = XCAR(rest);
    int i = 0;
    while (i < count && !key_named(key, keywords[i].name)) i++;
    if (i < count) {
      keywords[i].value = value;
      // A key given twice is refused even when both values are the same.
      if (keywords[i].seen) return false;
      keywords[i].seen = true;
      if (!value_kind_ok(keywords[i].value_kind, value)) return false;
      // The validity tests here pass their own type, so the shared PNG and JPEG table cannot let a
      // description of one type pass as the other.
      if (EQ(key, QCtype) && !EQ(type, Qnative_image) && !EQ(value, type)) return false;
    }
    plist = XCDR(rest);
    // Success is possible only here, at a proper nil end, once the mandatory rows are known to be
    // seen. A dotted end leaves the loop and gives false, and so does (image) alone, which never
    // enters it.
    if (NILP(plist)) {
      for (int j = 0; j < count; j++)
        if (keywords[j].mandatory && !keywords[j].seen) return false;
      return true;
    }
    if (CONSP(plist) && walk.cycled(plist)) return false;
  }
  return false;
}

// This lookup is more lenient than the parse: it takes the first match, allows repeated keys and
// ends quietly at a malformed tail. FOUND tells a key whose value is nil from one that is absent.
lisp_object image_spec_value(lisp_object spec, lisp_object key, bool *found) {
  if (found) *found = false;
  if (!CONSP(spec)) return Qnil;
  lisp_object tail = XCDR(spec);
  plist_walk walk(tail);
  while (CONSP(tail) && CONSP(XCDR(tail))) {
    if (EQ(XCAR(tail), key)) {
      if (found) *found = true;
      return XCAR(XCDR(tail));
    }
    tail = XCDR(XCDR(tail));
    if (CONSP(tail) && walk.cycled(tail)) break;
  }
  return Qnil;
}

bool check_image_size(frame *f, int width, int height) {
  // An empty or negative size is refused whatever the limit is, even when there is none.
  if (width <= 0 || height <= 0) return false;
  lisp_object limit = Vmax_image_size;
  if (FIXNUMP(limit)) return width <= XFIXNUM(limit) && height <= XFIXNUM(limit);
  if (FLOATP(limit)) {
    // Without a frame a float limit is applied to a nominal 1024 x 1024 area. With a limit of 10.0
    // and a frame 800 pixels wide, a width of 8000 passes and 8001 does not.
    double w = f ? f->native_width : 1024, h = f ? f->native_height : 1024;
    return width <= XFLOAT_DATA(limit) * w && height <= XFLOAT_DATA(limit) * h;
  }
  return true;
}

// The rules for the limit must stay in step with check_image_size. A limit of 1.5 on a frame 333
// pixels wide is 499.5; it is cut to 499 here, and 499 is also the largest width accepted there.
bool image_max_size(frame *f, int *width, int *height) {
  lisp_object limit = Vmax_image_size;
  // The products are computed as doubles because they can exceed the int range; they are brought
  // into 0 to 2147483647 before the conversion.
  double w, h;
  if (FIXNUMP(limit))
    w = h = double(XFIXNUM(limit));
  else if (FLOATP(limit))
    w = XFLOAT_DATA(limit) * (f ? f->native_width : 1024), h = XFLOAT_DATA(limit) * (f ? f->native_height : 1024);
  else
    return false;
  *width = w <= 0 ? 0 : w >= 2147483647 ? 2147483647 : int(w);
  *height = h <= 0 ? 0 : h >= 2147483647 ? 2147483647 : int(h);
  return true;
}

// The messages of the load under way, newest first, while `on': a failed
// image is loaded again at every lookup, and its report is logged only when
// it differs from the last one.
struct image_report {
  // While this is false, image_error logs at once; while it is true, messages are collected for
  // load_image_logged_once.
  bool on;
  lisp_object messages;
};
// Loads share this one state, so a nested load must save and restore it. syms_of_image registers
// the message list with the collector.
static image_report report;

void image_error(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  if (!report.on) {
    vadd_to_log(format, ap);
  } else {
    // Slot 0 holds the format, which leaves room for eight arguments.
    lisp_object args[9] = {build_string(format)};
    int n = 1;
    // The scan moves on two characters at a time, so a directive must be a percent sign and one
    // letter, such as %s. A doubled percent sign takes no argument.
    for (const char *p = format; (p = std::strchr(p, '%')) && n < 9; p += 2)
      if (p[1] != '%') args[n++] = va_arg(ap, lisp_object);
    // The text is formatted now, not when it is logged, so that the finished strings can be
    // compared with those of the previous failure.
    report.messages = Fcons(Fformat_message(n, args), report.messages);
  }
  va_end(ap);
}

namespace {

struct report_frame {
  image_report outer;
  bool ended;
};

// The list arrives newest first and is logged oldest first. Each message goes through "%s", so a
// percent sign in it, perhaps from a file name, is not read as a directive.
void log_report(lisp_object messages) {
  for (lisp_object m = Freverse(messages); CONSP(m); m = XCDR(m)) add_to_log("%s", XCAR(m));
}

// A load left by a signal still logs what it reported.
void end_report(void *arg) {
  auto *frame = static_cast<report_frame *>(arg);
  // Set on the normal way out, where load_image_logged_once has already restored the state and
  // decides itself what to log.
  if (frame->ended) return;
  lisp_object messages = report.messages;
  // The outer state is put back before logging, so a signal raised while logging cannot leave the
  // collecting turned on.
  report = frame->outer;
  log_report(messages);
}

}  // namespace

// The outer report is saved, a fresh one collects during the load, and the outer one is restored
// before anything is logged. This lets a load that starts another load keep its own messages.
bool load_image_logged_once(frame *f, image *img, lisp_object previous) {
  report_frame frame = {report, false};
  ptrdiff_t count = specpdl_depth();
  // Registered before the load runs, so a signal from the loader still restores the outer report.
  record_unwind_protect_ptr(end_report, &frame);
  report = {true, Qnil};
  bool loaded = img->type->load(f, img);
  lisp_object messages = report.messages;
  report = frame.outer;
  // This must come before unbind_to, which runs end_report; otherwise the messages would be logged
  // there even when they repeat the last failure.
  frame.ended = true;
  unbind_to(count, Qnil);
  // Stored oldest first, the order in which PREVIOUS must also be for the comparison to work. A
  // success clears the record.
  img->failure_log = loaded ? Qnil : Freverse(messages);
  // Messages of a successful load are logged each time. Those of a failure are logged only when
  // they differ from PREVIOUS: if the same missing file is looked up twice, the second report is
  // dropped.
  if (loaded || NILP(Fequal(img->failure_log, previous))) log_report(messages);
  return loaded;
}

void image_size_error() { image_error("Invalid image size (see `max-image-size')"); }

lisp_object image_find_image_fd(lisp_object file, int *pfd) {
  // The images directory under the data directory is searched before the entries of
  // `x-bitmap-file-path', so a file there wins over one of the same name elsewhere.
  lisp_object search_path = Fcons(Fexpand_file_name(build_string("images"), Vdata_directory), Vx_bitmap_file_path);
  lisp_object found;
  int fd = openp(search_path, file, Qnil, &found, pfd ? Qt : make_fixnum(R_OK), false);
  if (fd == -2) {
    // A handler's file: open the name found, as the file system knows it.
    lisp_object encoded = encode_file_name(found);
    // When the caller wants only the name, 0 merely marks success and is not a descriptor; nothing
    // is opened here in that case.
    fd = pfd ? rerid_open(SSDATA(encoded), O_RDONLY, 0) : 0;
  }
  if (fd < 0) return Qnil;
  if (pfd) *pfd = fd;
  return found;
}

lisp_object image_find_image_file(lisp_object file) { return image_find_image_fd(file, nullptr); }

namespace {
void close_stream(void *stream) { fclose(static_cast<FILE *>(stream)); }
}  // namespace

// On success the caller owns the stream and must close it, which also closes the descriptor.
// *FOUND may be non-nil with a null result, when the file was found but no stream could be made.
FILE *image_open_stream(lisp_object spec, lisp_object *found, const char *open_error) {
  lisp_object file = image_spec_value(spec, QCfile);
  int fd = -1;
  *found = STRINGP(file) ? image_find_image_fd(file, &fd) : Qnil;
  if (NILP(*found)) {
    image_error("Cannot find image file `%s'", file);
    return nullptr;
  }
  FILE *stream = fdopen(fd, "rb");
  if (!stream) {
    // A failed fdopen does not take over the descriptor, so it has to be closed here.
    rerid_close(fd);
    image_error(open_error, *found);
  }
  return stream;
}

char *slurp_image(lisp_object file, ptrdiff_t *size, const char *type_name) {
  int fd = -1;
  lisp_object found = image_find_image_fd(file, &fd);
  if (NILP(found)) {
    image_error("Cannot find image file `%s'", file);
    return nullptr;
  }
  ptrdiff_t count = specpdl_depth();
  FILE *stream = fdopen(fd, "rb");
  if (!stream) {
    rerid_close(fd);
    image_error("Error loading %s image `%s'", build_string(type_name), found);
    return nullptr;
  }
  // The stream now owns the descriptor. The unwind entry closes both, at the unbind_to below or
  // when a signal leaves this function earlier.
  record_unwind_protect_ptr(close_stream, stream);
  char *buf = nullptr;
  struct stat st;
  // The bounds keep want + 1 from overflowing and refuse files too large for a Lisp string.
  if (fstat(fileno(stream), &st) == 0 && st.st_size >= 0 && st.st_size < PTRDIFF_MAX - 1 &&
      st.st_size < STRING_BYTES_BOUND) {
    ptrdiff_t want = st.st_size;
    buf = static_cast<char *>(xmalloc(want + 1));
    // One byte more than the size: a file that grew while read is refused.
    size_t got = fread(buf, 1, want + 1, stream);
    // For a file of 100 bytes up to 101 are requested: 100 is accepted, while 101 (it grew) and 99
    // (it shrank) are refused. An empty file succeeds with size 0. The spare byte is not set to
    // NUL, so callers must go by *SIZE.
    if (ptrdiff_t(got) == want && !ferror(stream)) {
      *size = want;
    } else {
      xfree(buf);
      buf = nullptr;
    }
  }
  unbind_to(count, Qnil);
  if (!buf) image_error("Error loading %s image `%s'", build_string(type_name), found);
  return buf;
}

// --- The validity tests --------------------------------------------------------------------

bool pbm_image_p(lisp_object spec) { return one_data_source(spec, pbm_format, Qpbm, PBM_FILE, PBM_DATA); }
// PNG and JPEG differ only in the type symbol passed along with the shared table.
bool png_image_p(lisp_object spec) { return one_data_source(spec, png_format, Qpng, PNG_FILE, PNG_DATA); }
bool jpeg_image_p(lisp_object spec) { return one_data_source(spec, png_format, Qjpeg, PNG_FILE, PNG_DATA); }
bool tiff_image_p(lisp_object spec) { return one_data_source(spec, tiff_format, Qtiff, PNG_FILE, PNG_DATA); }

bool xpm_image_p(lisp_object spec) {
  image_keyword fmt[sizeof xpm_format / sizeof *xpm_format];
  if (!parse_with_one_of(spec, xpm_format, Qxpm, XPM_FILE, XPM_DATA, fmt)) return false;
  // Without :color-symbols there is nothing more to check. When given, it must be a proper list of
  // (STRING . STRING) pairs; nil passes as the empty list.
  if (!fmt[XPM_COLOR_SYMBOLS].seen) return true;
  int64_t n;
  return proper_list_of(
      fmt[XPM_COLOR_SYMBOLS].value,
      [](lisp_object e) { return CONSP(e) && STRINGP(XCAR(e)) && STRINGP(XCDR(e)); }, &n);
}

bool gs_image_p(lisp_object spec) {
  image_keyword fmt[sizeof gs_format / sizeof *gs_format];
  memcpy(static_cast<void *>(fmt), gs_format, sizeof gs_format);
  if (!parse_image_spec(spec, fmt, sizeof gs_format / sizeof *gs_format, Qpostscript)) return false;
  lisp_object box = fmt[GS_BOUNDING_BOX].value;
  if (CONSP(box)) {
    int64_t n;
    // The length is compared only after the list proved proper, since N is unset otherwise. (0 0
    // 612 792) passes; three numbers or a float among them do not.
    return proper_list_of(box, [](lisp_object e) { return FIXNUMP(e); }, &n) && n == 4;
  }
  // A vector of four fixnums is accepted as well. Any other value, nil included, falls through to
  // false.
  if (VECTORP(box)) {
    if (ASIZE(box) != 4) return false;
    for (int i = 0; i < 4; i++)
      if (!FIXNUMP(AREF(box, i))) return false;
    return true;
  }
  return false;
}

// --- Lisp queries --------------------------------------------------------------------------

namespace {
[[noreturn]] void invalid_image_spec(lisp_object spec) { signal_error("Invalid image specification", spec); }

// The image SPEC (valid) on FRAME with the default face, loaded when needed.
image *image_for_query(lisp_object spec, lisp_object frame, struct frame **fp) {
  // The description is checked before the frame is decoded, because lookup_image requires a valid
  // one. A failed load still has an id, so the queries also get an image record for it.
  if (!valid_image_p(spec)) invalid_image_spec(spec);
  struct frame *f = decode_window_system_frame(frame);
  *fp = f;
  return image_from_id(f, lookup_image(f, spec, DEFAULT_FACE_ID));
}
}  // namespace

DEFUN("imagep", Fimagep, Simagep, 1, 1, 0, "Return t if SPEC is a valid image description.")
(lisp_object spec) { return valid_image_p(spec) ? Qt : Qnil; }

DEFUN("init-image-library", Finit_image_library, Sinit_image_library, 1, 1, 0,
      "Return t if TYPE is an image type this program can show, else nil.")
(lisp_object type) { return lookup_image_type(type) ? Qt : Qnil; }

DEFUN("image-size", Fimage_size, Simage_size, 1, 3, 0,
      "Return the size of image SPEC as (WIDTH . HEIGHT), margins included.\n"
      "With PIXELS non-nil the size is in pixels, else in the canonical character\n"
      "units of FRAME (nil: the selected frame), as floats.")
(lisp_object spec, lisp_object pixels, lisp_object frame) {
  struct frame *f;
  image *img = image_for_query(spec, frame, &f);
  // 64 bits: margins may be as large as the int range.
  int64_t width = int64_t(img->width) + 2 * int64_t(img->horizontal_margin);
  // A margin lies on both sides and so counts twice: a height of 100 with a vertical margin of 5
  // gives 110, or 5.5 lines on a frame with 20-pixel lines.
  int64_t height = int64_t(img->height) + 2 * int64_t(img->vertical_margin);
  if (!NILP(pixels)) return Fcons(make_int(width), make_int(height));
  // A frame without a positive character size counts as 1 pixel per unit, which avoids a division
  // by zero.
  double cw = f->column_width > 0 ? f->column_width : 1, lh = f->line_height > 0 ? f->line_height : 1;
  return Fcons(make_float(double(width) / cw), make_float(double(height) / lh));
}

DEFUN("image-mask-p", Fimage_mask_p, Simage_mask_p, 1, 2, 0,
      "Return t if image SPEC has a mask bitmap on FRAME (nil: the selected frame).")
(lisp_object spec, lisp_object frame) {
  struct frame *f;
  return image_for_query(spec, frame, &f)->mask ? Qt : Qnil;
}

DEFUN("image-metadata", Fimage_metadata, Simage_metadata, 1, 2, 0,
      "Return the data the loader of image SPEC keeps with it on FRAME, or nil.")
(lisp_object spec, lisp_object frame) {
  // An invalid description gives nil here, whereas `image-size' and `image-mask-p' signal an error
  // for it.
  if (!valid_image_p(spec)) return Qnil;
  struct frame *f;
  return image_for_query(spec, frame, &f)->lisp_data;
}

DEFUN("image-transforms-p", Fimage_transforms_p, Simage_transforms_p, 0, 1, 0,
      "Return the transforms FRAME (nil: the selected frame) can apply to images.\n"
      "A list of the symbols `scale' and `rotate90', or nil.")
(lisp_object frame) {
  struct frame *f = decode_live_frame(frame);
  // The window system test comes first because the display info is read only for such frames; a
  // live text frame simply gives nil.
  if (FRAME_WINDOW_P(f) && FRAME_DISPLAY_INFO(f)->xrender_supported) return list2(Qscale, Qrotate90);
  return Qnil;
}

namespace {
// Push the type's symbol onto `image-types'.
void add_image_type(lisp_object type) { Vimage_types = Fcons(type, Vimage_types); }
}  // namespace

void syms_of_image() {
  // The message list is reachable only through this static variable during a load, so the
  // collector has to be told of it.
  staticpro(&report.messages);
  DEFSYM(Qimage, "image");
  DEFSYM(QCtype, ":type");
  DEFSYM(QCfile, ":file");
  DEFSYM(QCdata, ":data");
  DEFSYM(QCwidth, ":width");
  DEFSYM(QCheight, ":height");
  DEFSYM(QCascent, ":ascent");
  DEFSYM(QCmargin, ":margin");
  DEFSYM(QCrelief, ":relief");
  DEFSYM(QCforeground, ":foreground");
  DEFSYM(QCbackground, ":background");
  DEFSYM(QCanimate_buffer, ":animate-buffer");
  DEFSYM(QCanimate_position, ":animate-position");
  DEFSYM(QCanimate_tardiness, ":animate-tardiness");
  DEFSYM(QCanimate_multi_frame_data, ":animate-multi-frame-data");
  DEFSYM(Qcenter, "center");
  DEFSYM(Qauto, "auto");
  DEFSYM(Qnative_image, "native-image");
  DEFSYM(Qscale, "scale");
  DEFSYM(Qrotate90, "rotate90");
  DEFSYM(Qpostscript, "postscript");
  DEFSYM(Qpng, "png");
  DEFSYM(Qtiff, "tiff");
  DEFSYM(Qjpeg, "jpeg");
  DEFSYM(Qxpm, "xpm");
  DEFSYM(Qxbm, "xbm");
  DEFSYM(Qpbm, "pbm");
  DEFSYM(QCcolor_symbols, ":color-symbols");
  DEFSYM(QCindex, ":index");
  DEFSYM(QCpt_width, ":pt-width");
  DEFSYM(QCpt_height, ":pt-height");
  DEFSYM(QCloader, ":loader");
  DEFSYM(Qgs_load_image, "gs-load-image");
  DEFSYM(Qcount, "count");
  DEFSYM(Qkill_process, "kill-process");

  // Post-processing and transforms.
  DEFSYM(QCheuristic_mask, ":heuristic-mask");
  DEFSYM(QCmask, ":mask");
  DEFSYM(Qheuristic, "heuristic");
  DEFSYM(QCconversion, ":conversion");
  DEFSYM(Qdisabled, "disabled");
  DEFSYM(Qlaplace, "laplace");
  DEFSYM(Qemboss, "emboss");
  DEFSYM(Qedge_detection, "edge-detection");
  DEFSYM(QCmatrix, ":matrix");
  DEFSYM(QCcolor_adjustment, ":color-adjustment");
  DEFSYM(QCscale, ":scale");
  DEFSYM(Qdefault, "default");
  DEFSYM(QCrotation, ":rotation");
  DEFSYM(QCflip, ":flip");
  DEFSYM(QCtransform_smoothing, ":transform-smoothing");
  DEFSYM(QCmax_width, ":max-width");
  DEFSYM(QCmax_height, ":max-height");
  DEFSYM(Qem, "em");
  DEFSYM(Qch, "ch");
  DEFSYM(Qcw, "cw");

  DEFVAR_LISP("image-types", Vimage_types, "List of the image types this program can show.");
  Vimage_types = Qnil;
  // Each type is pushed onto the front, so the finished list is in reverse order, from png to
  // postscript. The set must match the rows of image_types.
  for (lisp_object type : {Qpostscript, Qpbm, Qxbm, Qxpm, Qjpeg, Qtiff, Qpng}) add_image_type(type);
  DEFVAR_LISP("max-image-size", Vmax_image_size,
              "Largest size of an image: an integer is pixels in either direction,\n"
              "a float a multiple of the frame's width and height; anything else, no limit.");
  // A float, so the limit follows the frame: ten times its width and ten times its height.
  Vmax_image_size = make_float(10.0);
  DEFVAR_BOOL("cross-disabled-images", cross_disabled_images,
              "Non-nil means draw a cross over disabled images even on colour displays.");
  cross_disabled_images = false;
  DEFVAR_LISP("x-bitmap-file-path", Vx_bitmap_file_path, "Directories searched for bitmap and image files.");
  Vx_bitmap_file_path = decode_env_path(nullptr, "", false);
  DEFVAR_LISP("image-cache-eviction-delay", Vimage_cache_eviction_delay,
              "Seconds an image may go undisplayed before it leaves the cache; nil: never.");
  Vimage_cache_eviction_delay = make_fixnum(300);
  DEFVAR_LISP("image-scaling-factor", Vimage_scaling_factor,
              "Default scale of images: a number, or `auto' to follow the font size.");
  Vimage_scaling_factor = Qauto;
}
