// Colours of faces: numeric colour specs, the distance and gray tests, text
// terminals' colour indices through the Lisp colour tables, and the loading
// of a face's colours with the frame's colours as the fallback.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "eval.h"
#include "frame.h"
#include "image.h"
#include "message.h"
#include "rerid.h"
#include "terminal.h"
#include "xfaces.h"
#include "xterm-display.h"

namespace {

// Gives 0 to 15 for a digit of either letter case and -1 for anything else, the terminating NUL
// included, so callers test for a negative result.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// N (1-4) hex digits at S scaled to 16 bits; false when one is no digit.
bool parse_hex_component(const char *s, ptrdiff_t n, unsigned short *out) {
  // The bounds keep the arithmetic below in range. With N of 0, the divisor would be 0. With 4
  // digits, the largest product is 65535 * 65535 = 4294836225, which still fits 32 unsigned bits.
  if (n < 1 || n > 4) return false;
  unsigned value = 0;
  for (ptrdiff_t i = 0; i < n; i++) {
    int d = hex_digit(s[i]);
    if (d < 0) return false;
    value = value * 16 + unsigned(d);
  }
  // Dividing by the largest N-digit value makes full intensity 65535 at each width: "f" gives 15 *
  // 65535 / 15 = 65535, "8" gives 34952 and "80" gives 128 * 65535 / 255 = 32896.
  unsigned max = (1u << (4 * n)) - 1;
  *out = (unsigned short)(value * 65535u / max);
  return true;
}

// A number from 0 to 1 in the N bytes at S (empty reads 0), made of digits,
// signs, the point and exponent letters and read whole.
bool parse_float_component(const char *s, ptrdiff_t n, unsigned short *out) {
  // The part may be followed by a slash instead of a NUL, so it is copied and terminated for
  // strtod. A part of 64 bytes or more is refused, which leaves room for the terminator.
  char buf[64];
  if (n >= ptrdiff_t(sizeof buf)) return false;
  // This keeps out forms that strtod would accept, such as "inf", "nan", hex floats and leading
  // blanks. strchr also finds the NUL that ends its set, hence the separate test for that byte.
  for (ptrdiff_t i = 0; i < n; i++)
    if (!std::strchr("0123456789+-.eE", s[i]) || s[i] == '\0') return false;
  std::memcpy(buf, s, size_t(n));
  buf[n] = '\0';
  char *end;
  // For an empty part strtod isn't called and END stays unset, so the next test must check N
  // before it reads through END.
  double v = n == 0 ? 0.0 : std::strtod(buf, &end);
  // Catches text that strtod reads in part or not at all: "0.5e" stops at the "e", and "."
  // converts nothing.
  if (n != 0 && *end != '\0') return false;
  // "1e999" overflows to infinity and fails here. A value in range is rounded, not cut: 0.5
  // becomes 32767.5 and then 32768 in the default rounding mode.
  if (!(v >= 0.0 && v <= 1.0)) return false;
  *out = (unsigned short)std::lrint(v * 65535);
  return true;
}

// Split the "R/G/B" at S at its first two slashes into three parts.
bool split_three(const char *s, const char *part[3], ptrdiff_t len[3]) {
  // The parts point into S and are not terminated at their lengths, so they live as long as S and
  // must be read with LEN. A third slash stays in the last part, where both component parsers
  // refuse it as a bad character.
  const char *slash1 = std::strchr(s, '/');
  if (!slash1) return false;
  const char *slash2 = std::strchr(slash1 + 1, '/');
  if (!slash2) return false;
  part[0] = s, len[0] = slash1 - s;
  part[1] = slash1 + 1, len[1] = slash2 - (slash1 + 1);
  part[2] = slash2 + 1, len[2] = ptrdiff_t(std::strlen(slash2 + 1));
  return true;
}

// Sends the question to the terminal's own hook, which is stored under a general type and cast
// back before the call. Without a terminal or a hook the result is false and *COLOR is untouched,
// so callers must not read its components after a failure.
bool defined_color(frame *f, const char *name, color_record *color, bool alloc, bool make_index) {
  if (!f->terminal_ || !f->terminal_->defined_color_hook) return false;
  auto hook = reinterpret_cast<defined_color_fn>(f->terminal_->defined_color_hook);
  return hook(f, name, color, alloc, make_index);
}

// The reverse of parse_rgb_list. The pixel is dropped, so a metric function receives plain
// components.
lisp_object color_as_list(const color_record *c) {
  return list3(make_fixnum(c->red), make_fixnum(c->green), make_fixnum(c->blue));
}

// COLOR, a list (R G B) or a name F's display knows, into *OUT; "Invalid color" otherwise.
void decode_color(frame *f, lisp_object color, color_record *out) {
  // The list form comes first and needs no display. It leaves OUT's pixel unset, which is enough
  // here because color_distance and color_as_list read just the components. A name is looked up
  // with ALLOC false, as the colour is compared and not kept.
  if (parse_rgb_list(color, out)) return;
  if (STRINGP(color) && defined_color(f, SSDATA(color), out, false, true)) return;
  xsignal2(Qerror, build_string("Invalid color"), color);
}

}  // namespace

// Recognizes a numeric spec by its prefix and returns false for anything else, plain colour names
// included. The outputs are written one by one, so a false result can leave some of them changed:
// "#12g" stores red and green before blue fails.
bool parse_color_spec(const char *spec, unsigned short *r, unsigned short *g, unsigned short *b) {
  unsigned short *out[3] = {r, g, b};
  if (spec[0] == '#') {
    ptrdiff_t len = ptrdiff_t(std::strlen(spec + 1));
    // The digits must divide evenly among three components of 1 to 4 digits, so "#fff" has N = 1
    // and "#ffffffffffff" has N = 4, while "#ffff" is refused.
    if (len == 0 || len % 3 != 0 || len > 12) return false;
    ptrdiff_t n = len / 3;
    for (int i = 0; i < 3; i++)
      if (!parse_hex_component(spec + 1 + i * n, n, out[i])) return false;
    return true;
  }
  const char *part[3];
  ptrdiff_t len[3];
  // The parts may differ in width here, since each is scaled by its own length: "rgb:f/80/0" gives
  // 65535, 32896 and 0. An empty part is refused.
  if (std::strncmp(spec, "rgb:", 4) == 0) {
    if (!split_three(spec + 4, part, len)) return false;
    for (int i = 0; i < 3; i++)
      if (!parse_hex_component(part[i], len[i], out[i])) return false;
    return true;
  }
  // Unlike the hex form, an empty part counts as 0: "rgbi:1//0.5" gives 65535, 0 and 32768.
  if (std::strncmp(spec, "rgbi:", 5) == 0) {
    if (!split_three(spec + 5, part, len)) return false;
    for (int i = 0; i < 3; i++)
      if (!parse_float_component(part[i], len[i], out[i])) return false;
    return true;
  }
  return false;
}

// Checks three leading fixnums before storing anything, so a failure leaves *COLOR as it was. The
// pixel isn't written on success either, and tty_lookup_color relies on that. List elements after
// the third are ignored.
bool parse_rgb_list(lisp_object rgb_list, color_record *color) {
  lisp_object v[3];
  for (auto &x : v) {
    if (!CONSP(rgb_list) || !FIXNUMP(XCAR(rgb_list))) return false;
    x = XCAR(rgb_list);
    rgb_list = XCDR(rgb_list);
  }
  color->red = (uint16_t)XFIXNUM(v[0]);
  color->green = (uint16_t)XFIXNUM(v[1]);
  color->blue = (uint16_t)XFIXNUM(v[2]);
  return true;
}

// A squared distance weighted by the mean red M: red counts from 2 to almost 3 times, green 4
// times and blue from almost 3 down to 2. Black against white has M = 32767 and gives 589805;
// equal colours give 0. The order of the arguments doesn't matter. The products need more than 32
// bits, hence int64_t.
int64_t color_distance(const color_record *x, const color_record *y) {
  int64_t r = int64_t(x->red) - y->red, g = int64_t(x->green) - y->green, b = int64_t(x->blue) - y->blue;
  int64_t m = (int64_t(x->red) + y->red) >> 1;
  return ((((131072 + m) * r * r) >> 16) + 4 * g * g + (((196607 - m) * b * b) >> 16)) >> 16;
}

// A name the display doesn't know is reported as not gray.
bool face_color_gray_p(frame *f, const char *name) {
  color_record c;
  if (!defined_color(f, name, &c, false, true)) return false;
  // Very dark colours need their own rule. The relative test below is strict, so two zero
  // components would fail it (0 < 0 is false) and black would not be gray.
  if (c.red <= 4999 && c.green <= 4999 && c.blue <= 4999) return true;
  // Each pair within a twentieth of the larger of the two.
  auto near = [](int a, int b) { return std::abs(a - b) < (a > b ? a : b) / 20; };
  // Nearness doesn't carry over from pair to pair, so the three pairs are tested separately. With
  // 40000 as the larger, the limit is 2000: 38500 passes, 38000 does not.
  return near(c.red, c.green) && near(c.green, c.blue) && near(c.blue, c.red);
}

// Asks a text terminal through its colour table and a window system through Lisp predicates. A
// dead frame supports nothing.
bool face_color_supported_p(frame *f, const char *name, bool background_p) {
  if (!FRAME_LIVE_P(f)) return false;
  if (!FRAME_WINDOW_P(f)) {
    color_record c;
    return tty_defined_color(f, name, &c, false, false);
  }
  // Answered before the display is asked, so these two hold on monochrome displays too.
  if (strcasecmp(name, "black") == 0 || strcasecmp(name, "white") == 0) return true;
  // The display's answers come from the window-system Lisp, reached by name;
  // NAME may lie in string data that Lisp moves, so the gray test comes first.
  bool gray = face_color_gray_p(f, name);
  lisp_object frame = make_lisp_frame(f);
  if (!NILP(call1(Qxw_display_color_p, frame))) return true;
  // Reached when the display has no colour. A gray is then accepted as a background at once, but
  // as a foreground it also needs a grayscale display.
  return gray && (background_p || !NILP(call1(Qx_display_grayscale_p, frame)));
}

// ---------------------------------------------------------------------------
// Freeing X colours.

void x_free_dpy_colors(Display *dpy, Screen *screen, Colormap cmap, unsigned long *pixels, int npixels) {
  // Works from the raw display, so there may be no display info for it. The class of the screen's
  // default visual then decides.
  x_display_info *d = x_display_info_for_display(dpy);
  int cls = d ? d->visual_info.c_class : DefaultVisualOfScreen(screen)->c_class;
  // Only visuals with writable cells give out cells that can be freed.
  if (cls == GrayScale || cls == PseudoColor || cls == DirectColor) XFreeColors(dpy, cmap, pixels, npixels, 0);
}

void x_free_colors(frame *f, unsigned long *pixels, int npixels) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  x_free_dpy_colors(d->display, d->screen, d->colormap, pixels, npixels);
}

// A pixel of all one bits stands for no colour and has nothing to free. Input is blocked around
// the X request.
void unload_color(frame *f, unsigned long pixel) {
  if (pixel == static_cast<unsigned long>(-1)) return;
  block_input();
  x_free_colors(f, &pixel, 1);
  unblock_input();
}

// Returns a bitmap id, or 0 both for nil and for a bitmap that can't be made. The spec is checked
// first because the code below takes the list (WIDTH HEIGHT DATA) apart without further tests.
intptr_t load_pixmap(frame *f, lisp_object name) {
  if (NILP(name)) return 0;
  CHECK_TYPE(bitmap_spec_p(name), Qbitmap_spec_p, name);
  block_input();
  ptrdiff_t id;
  if (CONSP(name)) {
    int w = int(XFIXNUM(XCAR(name))), h = int(XFIXNUM(XCAR(XCDR(name))));
    id = image_create_bitmap_from_data(f, SSDATA(XCAR(XCDR(XCDR(name)))), w, h);
  } else {
    id = image_create_bitmap_from_file(f, name);
  }
  unblock_input();
  // Logging waits until input is unblocked again.
  if (id < 0) {
    add_to_log("Invalid or undefined bitmap `%s'", name);
    return 0;
  }
  return id;
}

// ---------------------------------------------------------------------------
// Text-terminal colours.

bool tty_lookup_color(frame *f, lisp_object color, color_record *tty_color, color_record *std_color) {
  // Asks the Lisp function tty-color-desc, whose answer is read as (NAME INDEX R G B). Until that
  // function is defined, the lookup fails quietly.
  if (!STRINGP(color) || NILP(Ffboundp(Qtty_color_desc))) return false;
  lisp_object desc = call2(Qtty_color_desc, color, make_lisp_frame(f));
  if (CONSP(desc) && CONSP(XCDR(desc))) {
    lisp_object index = XCAR(XCDR(desc));
    if (!FIXNUMP(index)) return false;
    // The pixel is stored before the components are parsed, so it stays set even if the next line
    // returns false. tty_defined_color looks at the pixel as well as at the result.
    tty_color->pixel = uint64_t(XFIXNUM(index));
    if (!parse_rgb_list(XCDR(XCDR(desc)), tty_color)) return false;
    // TTY_COLOR is what the terminal shows, STD_COLOR what the name stands for. They differ when
    // the terminal answered with another colour's name; the standard components then replace the
    // copied ones, while the pixel stays the terminal's.
    if (std_color) {
      *std_color = *tty_color;
      lisp_object name = XCAR(desc);
      bool same = STRINGP(name) && !NILP(Fstring_equal(color, name));
      if (!same && !NILP(Ffboundp(Qtty_color_standard_values)) &&
          !parse_rgb_list(call1(Qtty_color_standard_values, color), std_color))
        return false;
    }
    return true;
  }
  // Colours not set up yet report no failure.
  return NILP(Vtty_defined_color_alist);
}

bool tty_defined_color(frame *f, const char *name, color_record *color, bool alloc, bool make_index) {
  (void)alloc, (void)make_index;
  // Set up front, so a lookup that finds nothing still leaves a defined colour: the default pixel
  // with black components.
  color->pixel = FACE_TTY_DEFAULT_COLOR;
  color->red = color->green = color->blue = 0;
  if (*name == '\0') return true;
  // NAME may lie in string data the Lisp run below moves: read it first.
  uint64_t fallback = std::strcmp(name, "unspecified-fg") == 0   ? FACE_TTY_DEFAULT_FG_COLOR
                      : std::strcmp(name, "unspecified-bg") == 0 ? FACE_TTY_DEFAULT_BG_COLOR
                                                                 : FACE_TTY_DEFAULT_COLOR;
  bool found = tty_lookup_color(f, build_string(name), color, nullptr);
  // The two "unspecified" names get their special pixels here when the lookup left the default.
  // That pixel differs from the default, so they count as defined even if the lookup failed.
  if (color->pixel == FACE_TTY_DEFAULT_COLOR) color->pixel = fallback;
  return color->pixel != FACE_TTY_DEFAULT_COLOR || found;
}

// Turns a pixel back into a name. The special default pixels come first, as they are no index in
// the colour table; values that are negative when signed, or too big for a fixnum, give
// unspecified.
lisp_object tty_color_name(frame *f, uint64_t pixel) {
  if (pixel == FACE_TTY_DEFAULT_FG_COLOR) return build_string("unspecified-fg");
  if (pixel == FACE_TTY_DEFAULT_BG_COLOR) return build_string("unspecified-bg");
  int64_t index = int64_t(pixel);
  if (index < 0 || index > MOST_POSITIVE_FIXNUM || NILP(Ffboundp(Qtty_color_by_index))) return Qunspecified;
  lisp_object entry = call2(Qtty_color_by_index, make_fixnum(index), make_lisp_frame(f));
  return NILP(entry) ? Qunspecified : Fcar(entry);
}

// Stores the pixel for COLOR in the foreground, underline or background field. A COLOR that is no
// string keeps the slot's default, and underline shares the foreground's default.
void map_tty_color(frame *f, face *fc, lisp_object color, int slot) {
  uint64_t deflt = slot == LFACE_BACKGROUND_INDEX ? FACE_TTY_DEFAULT_BG_COLOR : FACE_TTY_DEFAULT_FG_COLOR;
  uint64_t pixel = deflt;
  if (STRINGP(color)) {
    bool found = false;
    // Tries the frame's colour list directly first. The entry is read as (NAME INDEX ...), and a
    // missing or malformed one falls through to load_color.
    if (SCHARS(color) > 0 && CONSP(Vtty_defined_color_alist)) {
      lisp_object entry = Fassoc(color, call1(Qtty_color_alist, make_lisp_frame(f)), Qnil);
      if (CONSP(entry) && CONSP(XCDR(entry)) && FIXNUMP(XCAR(XCDR(entry)))) {
        pixel = uint64_t(XFIXNUM(XCAR(XCDR(entry))));
        found = pixel != deflt;
      }
    }
    // Through the display's hook, so the default names and "" keep their meaning.
    if (!found) pixel = load_color(f, fc, color, slot);
  }
  if (slot == LFACE_FOREGROUND_INDEX)
    fc->foreground = pixel;
  else if (slot == LFACE_UNDERLINE_INDEX)
    fc->underline_color = pixel;
  else
    fc->background = pixel;
}

// ---------------------------------------------------------------------------
// Loading.

uint64_t load_color2(frame *f, face *fc, lisp_object name, int slot, color_record *color) {
  // ALLOC is true here, unlike in the gray and distance tests, because the pixel goes into a face.
  if (defined_color(f, SSDATA(name), color, true, true)) return color->pixel;
  add_to_log("Unable to load color \"%s\"", name);
  // On failure the flag for the slot records that the pixel is the frame's and was not loaded for
  // the face. A background falls back to the frame's background, the other attributes to its
  // foreground. Only COLOR's pixel is set then, not its components.
  switch (slot) {
    case LFACE_FOREGROUND_INDEX: fc->foreground_defaulted = true; break;
    case LFACE_UNDERLINE_INDEX: fc->underline_defaulted = true; break;
    case LFACE_OVERLINE_INDEX: fc->overline_defaulted = true; break;
    case LFACE_STRIKE_THROUGH_INDEX: fc->strike_through_defaulted = true; break;
    case LFACE_BOX_INDEX: fc->box_defaulted = true; break;
    case LFACE_BACKGROUND_INDEX:
      fc->background_defaulted = true;
      color->pixel = f->background_pixel;
      return color->pixel;
    default: rerid_abort(__FILE__, __LINE__, "a colour for no colour attribute");
  }
  color->pixel = f->foreground_pixel;
  return color->pixel;
}

uint64_t load_color(frame *f, face *fc, lisp_object name, int slot) {
  color_record scratch;
  return load_color2(f, fc, name, slot, &scratch);
}

// ---------------------------------------------------------------------------
// Primitives.

DEFUN("color-values-from-color-spec", Fcolor_values_from_color_spec, Scolor_values_from_color_spec, 1, 1, 0,
      "Return (R G B) of the numeric colour spec SPEC, each from 0 to 65535, or nil.\n"
      "SPEC is \"#\" with 3, 6, 9 or 12 hex digits, \"rgb:R/G/B\" with 1 to 4 hex\n"
      "digits a part, or \"rgbi:R/G/B\" with numbers from 0 to 1.")
(lisp_object spec) {
  CHECK_STRING(spec);
  unsigned short r, g, b;
  // No display is consulted, so a name such as "red" gives nil.
  if (!parse_color_spec(SSDATA(spec), &r, &g, &b)) return Qnil;
  return list3(make_fixnum(r), make_fixnum(g), make_fixnum(b));
}

DEFUN("color-distance", Fcolor_distance, Scolor_distance, 2, 4, 0,
      "Return how far apart COLOR1 and COLOR2 look on FRAME.\n"
      "Each is a list (R G B) of 16-bit components or a colour name FRAME's\n"
      "display knows.  With METRIC, return its value for the two colours as\n"
      "lists of their components.")
(lisp_object color1, lisp_object color2, lisp_object frame, lisp_object metric) {
  struct frame *f = decode_live_frame(frame);
  color_record c1, c2;
  decode_color(f, color1, &c1);
  decode_color(f, color2, &c2);
  // The colours are held in C records by now, so METRIC can run arbitrary Lisp without disturbing
  // them.
  if (NILP(metric)) return make_fixnum(color_distance(&c1, &c2));
  return call2(metric, color_as_list(&c1), color_as_list(&c2));
}

DEFUN("color-gray-p", Fcolor_gray_p, Scolor_gray_p, 1, 2, 0,
      "Return t when COLOR, a colour name, is a shade of gray on FRAME's display.")
(lisp_object color, lisp_object frame) {
  CHECK_STRING(color);
  return face_color_gray_p(decode_any_frame(frame), SSDATA(color)) ? Qt : Qnil;
}

DEFUN("color-supported-p", Fcolor_supported_p, Scolor_supported_p, 1, 3, 0,
      "Return t when FRAME's display can show COLOR, a colour name.\n"
      "BACKGROUND-P non-nil asks about COLOR as a background.")
(lisp_object color, lisp_object frame, lisp_object background_p) {
  CHECK_STRING(color);
  return face_color_supported_p(decode_any_frame(frame), SSDATA(color), !NILP(background_p)) ? Qt : Qnil;
}

void syms_of_xfaces_color() {
  // These symbols name Lisp functions that the code above calls. Three of the tty ones are tested
  // with fboundp first; tty-color-alist is called just when the defined-colour alist is a
  // non-empty list.
  DEFSYM(Qxw_display_color_p, "xw-display-color-p");
  DEFSYM(Qx_display_grayscale_p, "x-display-grayscale-p");
  DEFSYM(Qtty_color_desc, "tty-color-desc");
  DEFSYM(Qtty_color_standard_values, "tty-color-standard-values");
  DEFSYM(Qtty_color_by_index, "tty-color-by-index");
  DEFSYM(Qtty_color_alist, "tty-color-alist");
}
