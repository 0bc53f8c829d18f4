// The X bitmap loader: the text of an XBM file (from a file or from :data)
// and raw bitmap rows (a string, a bool-vector or a vector of rows), made
// into a pixmap in two colours.
#include "image.h"

#include <cstring>

#include "alloc.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "xterm-display.h"

namespace {

constexpr image_value_kind ANY = IMAGE_VALUE_ANY, STR = IMAGE_VALUE_STRING, STR_NIL = IMAGE_VALUE_STRING_OR_NIL,
                           SYM = IMAGE_VALUE_SYMBOL, POS = IMAGE_VALUE_POSITIVE_INTEGER,
                           NAT_PAIR = IMAGE_VALUE_NATURAL_OR_PAIR, ASC = IMAGE_VALUE_ASCENT, INT = IMAGE_VALUE_INTEGER;

// The rows are found by position: the XBM_ constants below are indexes into this table, so a row
// put in the middle shifts every constant after it.
const image_keyword xbm_format[] = {
    {":type", SYM, true, false, Qnil},          {":file", STR, false, false, Qnil},
    {":width", POS, false, false, Qnil},        {":height", POS, false, false, Qnil},
    {":stride", POS, false, false, Qnil},       {":data", ANY, false, false, Qnil},
    {":foreground", STR_NIL, false, false, Qnil}, {":background", STR_NIL, false, false, Qnil},
    {":ascent", ASC, false, false, Qnil},       {":margin", NAT_PAIR, false, false, Qnil},
    {":relief", INT, false, false, Qnil},       {":conversion", ANY, false, false, Qnil},
    {":heuristic-mask", ANY, false, false, Qnil}, {":mask", ANY, false, false, Qnil},
    {":data-width", POS, false, false, Qnil},   {":data-height", POS, false, false, Qnil}};
constexpr int XBM_KEYWORD_COUNT = sizeof xbm_format / sizeof *xbm_format;
enum {
  XBM_FILE = 1,
  XBM_STRIDE = 4,
  XBM_DATA = 5,
  XBM_FOREGROUND = 6,
  XBM_BACKGROUND = 7,
  XBM_DATA_WIDTH = 14,
  XBM_DATA_HEIGHT = 15
};

// FMT needs room for XBM_KEYWORD_COUNT entries. It starts as a fresh copy of the const table,
// because parsing fills in each entry's seen flag and value, and xbm_image_p and xbm_load each
// parse on their own.
bool parse_xbm_spec(lisp_object spec, image_keyword *fmt) {
  memcpy(static_cast<void *>(fmt), xbm_format, sizeof xbm_format);
  return parse_image_spec(spec, fmt, XBM_KEYWORD_COUNT, Qxbm);
}

// Rounds up to whole bytes: 8 pixels take 1 byte, 9 take (9 + 7) / 8 = 2.
int64_t bytes_per_row(int64_t width) { return (width + 7) / 8; }

bool hex_digit_p(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid for bytes that pass hex_digit_p. Or-ing in 0x20 folds upper case into lower, so 'B'
// becomes 'b' and gives 1 + 10 = 11.
int hex_value(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The digits of BASE from *S (the first already in VALUE); the byte that
// ends them stays unread.  A number token, or the overflow token when it left the int range.
int scan_digits(const unsigned char **s, const unsigned char *end, int base, int64_t value, int *ival) {
  bool overflow = false;
  while (*s < end) {
    int c = **s;
    int digit = base == 16 ? (hex_digit_p(c) ? hex_value(c) : -1) : (c >= '0' && c - '0' < base ? c - '0' : -1);
    // In base 8 the digits 8 and 9 end the number too, and stay unread for the next token.
    if (digit < 0) break;
    ++*s;
    value = value * base + digit;
    if (value > 2147483647) overflow = true, value = 2147483647;  // saturate: the loop may run on
  }
  *ival = int(value);
  return overflow ? XBM_TK_OVERFLOW : XBM_TK_NUMBER;
}

}  // namespace

// Reads one token from *S and moves *S past it. Returns XBM_TK_IDENT with the name in SVAL, a
// number or overflow token with the value in IVAL, or any other byte as itself. 0 stands for both
// the end of the text and a malformed character constant or comment, so a parser that expects
// something else fails on it.
int xbm_scan(const unsigned char **s, const unsigned char *end, char *sval, int *ival) {
  for (;;) {
    while (*s < end && ((**s >= 9 && **s <= 13) || **s == ' ')) ++*s;
    if (*s >= end) return 0;
    int c = *(*s)++;
    // From here on **s may be read once without another bounds test; the look-ahead for 0x and for
    // a comment's star relies on that.
    if (*s >= end) return 0;  // the last byte is never a token

    if (c >= '0' && c <= '9') {
      // C's rules for the base: 16 is decimal, 0x10 gives 16 and 010 gives 8. The first decimal
      // digit is already consumed, so it goes in as the starting value.
      if (c != '0') return scan_digits(s, end, 10, c - '0', ival);
      int next = **s;
      if (next == 'x' || next == 'X') {
        ++*s;
        return scan_digits(s, end, 16, 0, ival);
      }
      return scan_digits(s, end, 8, 0, ival);  // a lone 0 reads no digit
    }
    if (c == '\'') {
      // '\xHH': the number of the digits.
      if (*s >= end || *(*s)++ != '\\') return 0;
      if (*s >= end || *(*s)++ != 'x') return 0;
      int token = scan_digits(s, end, 16, 0, ival);
      if (*s >= end || *(*s)++ != '\'') return 0;
      return token;
    }
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
      int n = 0;
      sval[n++] = char(c);
      // One place is kept for the NUL. The rest of a longer name is not skipped but comes back as
      // the next token.
      while (*s < end && n < XBM_NAME_SIZE - 1) {
        int d = **s;
        if (!((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z') || (d >= '0' && d <= '9') || d == '_')) break;
        sval[n++] = char(d);
        ++*s;
      }
      sval[n] = 0;
      return XBM_TK_IDENT;
    }
    if (c == '/' && **s == '*') {
      ++*s;
      for (;;) {
        // An unclosed comment, or a NUL inside one, ends the input.
        if (*s >= end || **s == 0) return 0;
        int d = *(*s)++;
        if (d == '*' && *s < end && **s == '/') {
          ++*s;
          break;
        }
      }
      continue;
    }
    return c;
  }
}

namespace {
// One token of look-ahead over xbm_scan. The match functions consume the token when it fits and
// leave it in place when it does not, so alternatives can be tried one after another.
struct xbm_parser {
  const unsigned char *s, *end;
  char name[XBM_NAME_SIZE];
  int value;
  int token;
  // An identifier overwrites name and a number overwrites value, so whatever is needed from them
  // must be used before the next call.
  void next() { token = xbm_scan(&s, end, name, &value); }
  // Whether the current token is T; if so the next is read.
  bool match(int t) {
    if (token != t) return false;
    next();
    return true;
  }
  bool match_name(const char *want) {
    if (token != XBM_TK_IDENT || strcmp(name, want) != 0) return false;
    next();
    return true;
  }
};
}  // namespace

// Parses the #define lines, then the array declaration, then the values. With DATA null it stops
// after the size check, which is how xbm_file_p recognises XBM text. On success *DATA is an
// xmalloc'd buffer that the caller frees; on failure it stays null, though *WIDTH and *HEIGHT may
// already be set.
bool xbm_read_bitmap_data(frame *f, const unsigned char *contents, const unsigned char *end, int *width,
                          int *height, char **data, bool inhibit_image_error) {
  xbm_parser p;
  p.s = contents, p.end = end;
  *width = *height = -1;
  if (data) *data = nullptr;
  p.next();

  while (p.token == '#') {
    p.next();
    if (!p.match_name("define") || p.token != XBM_TK_IDENT) return false;
    // Only the part after the last underscore counts, so foo_width and a plain width both set the
    // width, while x_hot is read and ignored. The comparison comes before p.next(), since suffix
    // points into p.name.
    char *suffix = strrchr(p.name, '_');
    suffix = suffix ? suffix + 1 : p.name;
    int which = strcmp(suffix, "width") == 0 ? 1 : strcmp(suffix, "height") == 0 ? 2 : 0;
    p.next();
    if (p.token != XBM_TK_NUMBER) return false;
    if (which == 1) *width = p.value;
    if (which == 2) *height = p.value;
    p.next();
  }

  // A missing width or height define is still -1 here and goes to the size check as such.
  if (!check_image_size(f, *width, *height)) {
    if (!inhibit_image_error) image_size_error();
    return false;
  }
  if (!data) return true;

  if (!p.match_name("static")) return false;
  bool short_form = false;
  if (p.match_name("unsigned")) {
    if (!p.match_name("char")) return false;
  } else if (p.match_name("short")) {
    short_form = true;
  } else if (!p.match_name("char")) {
    return false;
  }
  // Shorts come in pairs of bytes, so a row that needs an odd number of bytes carries one of
  // padding. At width 20, 20 % 16 = 4: the row needs 3 bytes but two shorts supply 4.
  bool extra_byte = short_form && *width % 16 >= 1 && *width % 16 <= 8;
  if (!p.match(XBM_TK_IDENT) || !p.match('[') || !p.match(']') || !p.match('=') || !p.match('{')) return false;

  if (!x_check_image_size(nullptr, *width, *height)) {
    if (!inhibit_image_error) image_error("Image too large (%dx%d)", make_fixnum(*width), make_fixnum(*height));
    return false;
  }
  int64_t line = bytes_per_row(*width) + extra_byte, nbytes = line * *height;
  char *bits = static_cast<char *>(xmalloc(size_t(nbytes > 0 ? nbytes : 1)));
  char *out = bits;
  bool ok = true;
  if (short_form) {
    for (int64_t i = 0; i < nbytes && ok; i += 2) {
      if (p.token != XBM_TK_NUMBER) {
        ok = false;
        break;
      }
      int v = p.value;
      *out++ = char(v & 0xff);
      if (!extra_byte || (i + 2) % line != 0) *out++ = char((v >> 8) & 0xff);  // the row's padding byte is dropped
      p.next();
      ok = p.token == ',' || p.token == '}';
      // The separator is stepped over only while more values are due, so nothing after the last
      // value's comma or brace is read.
      if (ok && i + 2 < nbytes) p.next();
    }
  } else {
    // One value gives one byte; the bits of a value above the low eight are dropped.
    for (int64_t i = 0; i < nbytes && ok; i++) {
      if (p.token != XBM_TK_NUMBER) {
        ok = false;
        break;
      }
      *out++ = char(p.value & 0xff);
      p.next();
      ok = p.token == ',' || p.token == '}';
      if (ok && i + 1 < nbytes) p.next();
    }
  }
  if (!ok) {
    xfree(bits);
    return false;
  }
  *data = bits;
  return true;
}

// Judges by the defines alone. A string that passes can still fail in xbm_load_image, when its
// array turns out short or malformed.
bool xbm_file_p(lisp_object data) {
  int w, h;
  return STRINGP(data) && xbm_read_bitmap_data(nullptr, SDATA(data), SDATA(data) + SBYTES(data), &w, &h, nullptr, true);
}

bool xbm_image_p(lisp_object spec) {
  image_keyword fmt[XBM_KEYWORD_COUNT];
  if (!parse_xbm_spec(spec, fmt)) return false;
  // A spec gives either :file or :data, and a file's contents are not looked at here.
  if (fmt[XBM_FILE].seen) return !fmt[XBM_DATA].seen;
  lisp_object data = fmt[XBM_DATA].value;
  // XBM text carries its own size, so :data-width and :data-height are demanded only for raw rows.
  if (xbm_file_p(data)) return true;
  if (!fmt[XBM_DATA_WIDTH].seen || !fmt[XBM_DATA_HEIGHT].seen || !fmt[XBM_DATA].seen) return false;
  int64_t width = XFIXNUM(fmt[XBM_DATA_WIDTH].value), height = XFIXNUM(fmt[XBM_DATA_HEIGHT].value);
  // The stride is in bits. At width 20 with no stride, 20 / 8 = 2 loses to bytes_per_row's 3, so a
  // row needs 3 bytes; a stride of 32 raises that to 4.
  int64_t stride = fmt[XBM_STRIDE].seen ? XFIXNUM(fmt[XBM_STRIDE].value) : width;
  // The loader reads whole rows of (WIDTH + 7) / 8 bytes whatever the stride says.
  int64_t row_bytes = stride / 8 > bytes_per_row(width) ? stride / 8 : bytes_per_row(width);
  if (VECTORP(data)) {
    if (ASIZE(data) < height) return false;
    for (int64_t i = 0; i < height; i++) {
      lisp_object row = AREF(data, i);
      if (STRINGP(row)) {
        if (SCHARS(row) < row_bytes || SBYTES(row) < row_bytes) return false;
      } else if (BOOL_VECTOR_P(row)) {
        if (bool_vector_size(row) < width) return false;
      } else {
        return false;
      }
    }
    return true;
  }
  if (STRINGP(data)) return SCHARS(data) >= height * row_bytes && SBYTES(data) >= height * row_bytes;
  if (BOOL_VECTOR_P(data)) {
    // Rows in one bool-vector are read back to back in whole bytes, so with several rows the
    // stride has to be the padded width: 24 for 20 pixels. A single row has no successor to
    // misplace.
    if (height > 1 && stride != bytes_per_row(width) * 8) return false;
    int64_t row_bits = bool_vector_size(data) / height;
    return row_bits >= stride && row_bits >= width;
  }
  return false;
}

// Set bits become FG and clear bits BG in a pixmap of the display's depth. img->width and
// img->height must be set first, and BITS must hold height rows of (width + 7) / 8 bytes. Failure
// shows as a null img->pixmap, which both callers test.
void Create_Pixmap_From_Bitmap_Data(frame *f, image *img, const char *bits, unsigned long fg, unsigned long bg) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  img->pixmap = XCreatePixmapFromBitmapData(d->display, FRAME_X_OUTPUT(f)->draw_desc, const_cast<char *>(bits),
                                            unsigned(img->width), unsigned(img->height), fg, bg, unsigned(d->n_planes));
  if (img->pixmap) img->picture = x_create_xrender_picture(f, img->pixmap, 0);
}

bool xbm_load_image(frame *f, image *img, const unsigned char *contents, const unsigned char *end) {
  char *data;
  if (!xbm_read_bitmap_data(f, contents, end, &img->width, &img->height, &data, false)) {
    image_error("Error loading XBM image `%s'", img->spec);
    return false;
  }
  unsigned long fg = img->face_foreground, bg = img->face_background;
  lisp_object fgv = image_spec_value(img->spec, QCforeground), bgv = image_spec_value(img->spec, QCbackground);
  // The face's colour is handed over as the fallback for a name that cannot be allocated.
  if (!NILP(fgv)) fg = image_alloc_image_color(f, img, fgv, fg);
  if (!NILP(bgv)) {
    bg = image_alloc_image_color(f, img, bgv, bg);
    img->background = bg;
    img->background_valid = true;
  }
  // If the size is refused no pixmap is made, and the test below reports it like a failed
  // creation.
  if (x_check_image_size(nullptr, img->width, img->height)) Create_Pixmap_From_Bitmap_Data(f, img, data, fg, bg);
  xfree(data);
  if (!img->pixmap) {
    image_clear_image(f, img);
    image_error("Unable to create X pixmap for `%s'", img->spec);
    return false;
  }
  return true;
}

namespace {
void free_buffer(void *p) { xfree(p); }

// The bits of the first HEIGHT rows of vector DATA, WIDTH pixels each, packed.
char *pack_rows(lisp_object data, int width, int height, char *buffer) {
  int64_t row = bytes_per_row(width);
  for (int i = 0; i < height; i++) {
    lisp_object line = AREF(data, i);
    // A row that is not a string is taken for a bool-vector; xbm_image_p refuses other kinds.
    const void *from = STRINGP(line) ? static_cast<const void *>(SDATA(line)) : bool_vector_uchar_data(line);
    memcpy(buffer + i * row, from, size_t(row));
  }
  return buffer;
}
}  // namespace

// Three sources: a file, XBM text in :data, and raw rows whose size comes from the spec. For raw
// rows the length of :data is not measured again here, so this depends on the spec having passed
// xbm_image_p.
bool xbm_load(frame *f, image *img) {
  lisp_object file = image_spec_value(img->spec, QCfile);
  if (STRINGP(file)) {
    ptrdiff_t size;
    char *contents = slurp_image(file, &size, "XBM");
    if (!contents) return false;
    ptrdiff_t count = specpdl_depth();
    // From here the unwind entry owns the contents, so they are freed by unbind_to or by an error
    // that leaves early. The parsed bits are a separate buffer.
    record_unwind_protect_ptr(free_buffer, contents);
    auto *p = reinterpret_cast<const unsigned char *>(contents);
    bool ok = xbm_load_image(f, img, p, p + size);
    unbind_to(count, Qnil);
    return ok;
  }

  lisp_object data = image_spec_value(img->spec, QCdata);
  if (xbm_file_p(data)) return xbm_load_image(f, img, SDATA(data), SDATA(data) + SBYTES(data));

  image_keyword fmt[XBM_KEYWORD_COUNT];
  if (!parse_xbm_spec(img->spec, fmt)) return false;
  int width = int(XFIXNUM(fmt[XBM_DATA_WIDTH].value)), height = int(XFIXNUM(fmt[XBM_DATA_HEIGHT].value));
  if (!check_image_size(f, width, height)) {
    image_size_error();
    return false;
  }
  img->width = width, img->height = height;
  unsigned long fg = img->face_foreground, bg = img->face_background;
  if (STRINGP(fmt[XBM_FOREGROUND].value)) fg = image_alloc_image_color(f, img, fmt[XBM_FOREGROUND].value, fg);
  if (STRINGP(fmt[XBM_BACKGROUND].value)) bg = image_alloc_image_color(f, img, fmt[XBM_BACKGROUND].value, bg);

  // Colours first: nothing below runs Lisp while the data's bytes are used in place.
  ptrdiff_t count = specpdl_depth();
  const char *bits;
  char small[16384];
  if (VECTORP(data)) {
    int64_t n = bytes_per_row(width) * height;
    // Up to 16384 bytes are packed on the stack: 512 by 256 pixels take 64 * 256 = 16384 and just
    // fit, one row more goes to the heap. The heap buffer belongs to the unwind stack, so the
    // pixmap must be made before unbind_to.
    char *buffer = n <= int64_t(sizeof small) ? small : static_cast<char *>(record_xmalloc(size_t(n)));
    bits = pack_rows(data, width, height, buffer);
  } else if (STRINGP(data)) {
    // Strings and bool-vectors already hold their rows back to back, so they need no packing.
    bits = SSDATA(data);
  } else {
    bits = reinterpret_cast<const char *>(bool_vector_uchar_data(data));
  }
  if (x_check_image_size(nullptr, width, height)) Create_Pixmap_From_Bitmap_Data(f, img, bits, fg, bg);
  unbind_to(count, Qnil);
  if (!img->pixmap) {
    image_error("Unable to create pixmap for XBM image `%s'", img->spec);
    image_clear_image(f, img);
    return false;
  }
  return true;
}
