// Fringe bitmaps: the registry of bitmaps by number with their faces, the
// primitives that define, destroy and colour them, the choice of each
// row's indicators, and their drawing through the display interface.
#include "fringe.h"

#include <algorithm>

#include "alloc.h"
#include "buffer.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "face.h"
#include "fns.h"
#include "frame.h"
#include "globals.h"
#include "pdumper.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

// ---- The standard bitmaps ----

namespace {

// Rows in these arrays are written for reading: the highest of the 8 bits is the leftmost pixel,
// so 0x30 lights the third and fourth pixels from the left. They cannot be const, because
// conversion rewrites them in place into the display's order.
unsigned short question_mark_bits[] = {0x3c, 0x7e, 0xc3, 0xc3, 0x0c, 0x18, 0x18, 0x00, 0x18, 0x18};
unsigned short exclamation_mark_bits[] = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x00, 0x18, 0x18};
unsigned short left_arrow_bits[] = {0x18, 0x30, 0x60, 0xfc, 0xfc, 0x60, 0x30, 0x18};
unsigned short right_arrow_bits[] = {0x18, 0x0c, 0x06, 0x3f, 0x3f, 0x06, 0x0c, 0x18};
unsigned short up_arrow_bits[] = {0x18, 0x3c, 0x7e, 0xff, 0x18, 0x18, 0x18, 0x18};
unsigned short down_arrow_bits[] = {0x18, 0x18, 0x18, 0x18, 0xff, 0x7e, 0x3c, 0x18};
unsigned short left_curly_arrow_bits[] = {0x3c, 0x7c, 0xc0, 0xe4, 0xfc, 0x7c, 0x3c, 0x7c};
unsigned short right_curly_arrow_bits[] = {0x3c, 0x3e, 0x03, 0x27, 0x3f, 0x3e, 0x3c, 0x3e};
unsigned short large_circle_bits[] = {0x3c, 0x7e, 0xff, 0xff, 0xff, 0xff, 0x7e, 0x3c};
unsigned short left_triangle_bits[] = {0x03, 0x0f, 0x1f, 0x3f, 0x3f, 0x1f, 0x0f, 0x03};
unsigned short right_triangle_bits[] = {0xc0, 0xf0, 0xf8, 0xfc, 0xfc, 0xf8, 0xf0, 0xc0};
unsigned short top_left_angle_bits[] = {0xfc, 0xfc, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0x00};
unsigned short top_right_angle_bits[] = {0x3f, 0x3f, 0x03, 0x03, 0x03, 0x03, 0x03, 0x00};
unsigned short bottom_left_angle_bits[] = {0x00, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xfc, 0xfc};
unsigned short bottom_right_angle_bits[] = {0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x3f, 0x3f};
unsigned short left_bracket_bits[] = {0xfc, 0xfc, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xfc, 0xfc};
unsigned short right_bracket_bits[] = {0x3f, 0x3f, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x3f, 0x3f};
unsigned short filled_rectangle_bits[] = {0xfe, 0xfe, 0xfe, 0xfe, 0xfe, 0xfe, 0xfe, 0xfe, 0xfe, 0xfe, 0xfe, 0xfe, 0xfe};
unsigned short hollow_rectangle_bits[] = {0xfe, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82, 0xfe};
unsigned short filled_square_bits[] = {0x7e, 0x7e, 0x7e, 0x7e, 0x7e, 0x7e};
unsigned short hollow_square_bits[] = {0x7e, 0x42, 0x42, 0x42, 0x42, 0x7e};
unsigned short vertical_bar_bits[] = {0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0};
unsigned short horizontal_bar_bits[] = {0xfe, 0xfe};
unsigned short empty_line_bits[72];  // 00 3c 00, filled at conversion

// The height comes from the array's own length, so BITS must name an array and not a pointer.
// Width is 8 and the period 0, meaning that the rows do not repeat.
#define STANDARD(bits, align) {bits, sizeof(bits) / sizeof(bits[0]), 8, 0, align, false}
// A bitmap's number is its index here, so the order of the entries is part of the registry. Entry
// 0 has no rows and stands for no bitmap; loops that define or convert rows therefore start at 1.
fringe_bitmap standard_bitmaps[max_standard_fringe_bitmap] = {
    {nullptr, 0, 8, 0, align_centre, false},
    STANDARD(question_mark_bits, align_centre),
    STANDARD(exclamation_mark_bits, align_centre),
    STANDARD(left_arrow_bits, align_centre),
    STANDARD(right_arrow_bits, align_centre),
    STANDARD(up_arrow_bits, align_top),
    STANDARD(down_arrow_bits, align_bottom),
    STANDARD(left_curly_arrow_bits, align_centre),
    STANDARD(right_curly_arrow_bits, align_centre),
    STANDARD(large_circle_bits, align_centre),
    STANDARD(left_triangle_bits, align_centre),
    STANDARD(right_triangle_bits, align_centre),
    STANDARD(top_left_angle_bits, align_top),
    STANDARD(top_right_angle_bits, align_top),
    STANDARD(bottom_left_angle_bits, align_bottom),
    STANDARD(bottom_right_angle_bits, align_bottom),
    STANDARD(left_bracket_bits, align_centre),
    STANDARD(right_bracket_bits, align_centre),
    STANDARD(filled_rectangle_bits, align_centre),
    STANDARD(hollow_rectangle_bits, align_centre),
    STANDARD(filled_square_bits, align_centre),
    STANDARD(hollow_square_bits, align_centre),
    STANDARD(vertical_bar_bits, align_centre),
    STANDARD(horizontal_bar_bits, align_bottom),
    {empty_line_bits, 72, 8, 3, align_top, false},
};
#undef STANDARD

constexpr int fringe_slot_growth = 20;
// Rows keep bitmap numbers in 16 bits, so with the table held to this size the highest number,
// 65535, still fits.
constexpr int max_fringe_slots = 65536;

// The registry: one slot per number; a null slot has no run-time definition.
fringe_bitmap **fringe_bitmaps;
// Runs parallel to fringe_bitmaps: both are allocated and grown to max_fringe_bitmaps entries. A
// face can be set for a standard number whose slot is null.
lisp_object *fringe_faces;  // nil: the fringe face
int max_fringe_bitmaps;
// One past the highest number in use, and never below max_standard_fringe_bitmap, since the
// standard numbers exist without slots.
int max_used_fringe_bitmap = max_standard_fringe_bitmap;

// Covers a registry not yet allocated and numbers outside the table, so callers can pass an
// unchecked number. False for a standard bitmap that has not been redefined.
bool slot_occupied(int n) { return fringe_bitmaps && n >= 0 && n < max_fringe_bitmaps && fringe_bitmaps[n]; }

// Bit i moves to bit nbits - 1 - i, and bits at nbits and above are dropped: 0x03 over 8 bits
// gives 0xc0.
unsigned reverse_bits(unsigned v, int nbits) {
  unsigned r = 0;
  for (int i = 0; i < nbits; i++) r |= ((v >> i) & 1) << (nbits - 1 - i);
  return r;
}

// Rewrite FB's rows into the display's order: bytes packed from the start
// for widths up to 8, else 16 bits each, low byte first.
void convert_to_display_order(fringe_bitmap *fb) {
  // Input and output share the same storage, so a bitmap must be converted exactly once; a second
  // run would mirror the pixels again or read packed bytes as rows.
  auto *out = reinterpret_cast<unsigned char *>(fb->bits);
  int width = fb->width;
  for (unsigned i = 0; i < fb->height; i++) {
    unsigned row = fb->bits[i];  // read before byte i (which lies at or before row i) is written
    if (width <= 8) {
      // After the shift the leftmost pixel is bit 0. For width 5 the row 0x10 reverses to 0x08 and
      // shifts by 3 to 0x01; bits above the width fall off, so 0x30 gives 0x01 as well.
      out[i] = static_cast<unsigned char>(reverse_bits(row & 0xff, 8) >> (8 - width));
    } else {
      // The same rule over 16 bits: for width 10 the row 0x200 reverses to 0x40 and shifts by 6 to
      // 1. The two bytes written cover just row i, so later rows are still unread input, and the
      // byte order does not depend on the host.
      unsigned v = reverse_bits(row & 0xffff, 16) >> (16 - width);
      out[2 * i] = static_cast<unsigned char>(v & 0xff);
      out[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
  }
}

redisplay_interface *selected_frame_rif() {
  // Registration needs a live selected frame; the initial frame always is one.
  if (!FRAMEP(selected_frame) || !FRAME_LIVE_P(XFRAME(selected_frame))) rerid_abort();
  // Both callers test the result for null before using it, and test the hook they want as well.
  return frame_rif(XFRAME(selected_frame));
}

// The blank-filled empty-line rows must be written before the loop converts them. Passing true for
// ONCE makes init_fringe_bitmap stop after the conversion, so this needs neither a registry nor a
// selected frame.
void init_fringe_once_for_pdumper() {
  for (int i = 0; i < 72; i++) empty_line_bits[i] = i % 3 == 1 ? 0x3c : 0;
  for (int n = 1; n < max_standard_fringe_bitmap; n++) init_fringe_bitmap(n, &standard_bitmaps[n], true);
}

}  // namespace

// ---- The registry ----

int lookup_fringe_bitmap(lisp_object symbol) { return SYMBOLP(symbol) ? fringe_bitmap_number(Fget(symbol, Qfringe)) : 0; }

// Turns an arbitrary `fringe' property into a number that can index the registry, or 0. Standard
// numbers pass without a slot because their built-in rows stand behind them; higher ones need a
// live slot, so a number left over from a destroyed bitmap counts as undefined. The range test
// comes before the narrowing to int.
int fringe_bitmap_number(lisp_object value) {
  if (!FIXNUMP(value)) return 0;
  intmax_t n = XFIXNUM(value);
  if (n < 1 || n >= max_used_fringe_bitmap) return 0;
  if (n >= max_standard_fringe_bitmap && !slot_occupied(int(n))) return 0;
  return int(n);
}

// The reverse of lookup_fringe_bitmap, found by scanning the name list for a symbol whose property
// is N. If two symbols carry the same number the one nearer the front wins, and a number without a
// name is returned as itself.
lisp_object get_fringe_bitmap_name(int n) {
  if (n <= 0) return Qnil;
  lisp_object num = make_fixnum(n);
  for (lisp_object tail = Vfringe_bitmaps; CONSP(tail); tail = XCDR(tail)) {
    lisp_object sym = XCAR(tail);
    if (SYMBOLP(sym) && EQ(Fget(sym, Qfringe), num)) return sym;
  }
  return num;
}

// A run-time definition hides the standard one of the same number. Number 0 gives the entry
// without rows, and the result is never null, so callers can read its fields at once.
fringe_bitmap *get_fringe_bitmap_data(int n) {
  if (slot_occupied(n)) return fringe_bitmaps[n];
  // Any number without a record, Lisp-supplied ones beyond the table too.
  if (n >= 0 && n < max_standard_fringe_bitmap) return &standard_bitmaps[n];
  // Bitmap 1, the question mark, is drawn for a number that has no definition.
  return &standard_bitmaps[1];
}

lisp_object fringe_bitmap_face(int n) { return fringe_faces && n >= 0 && n < max_fringe_bitmaps ? fringe_faces[n] : Qnil; }

// Frees the slot's record and forgets its face, even when the slot is empty. As init_fringe_bitmap
// calls this first, redefining a bitmap also resets its face to nil.
void destroy_fringe_bitmap(int n) {
  if (!fringe_bitmaps || n < 0 || n >= max_fringe_bitmaps) return;
  fringe_faces[n] = Qnil;
  fringe_bitmap *fb = fringe_bitmaps[n];
  if (fb && fb->dynamic) {
    redisplay_interface *rif = selected_frame_rif();
    // The display drops its copy while the record is still allocated; the rows lie in the same
    // block as the record and go with it in xfree.
    if (rif && rif->destroy_fringe_bitmap) rif->destroy_fringe_bitmap(n);
    xfree(fb);
    fringe_bitmaps[n] = nullptr;
  }
  // Lowers the limit past trailing empty slots as well as N. If the top slot goes and the one
  // below is already empty, the limit drops by two; a hole further down stays for
  // free_fringe_bitmap_number to reuse.
  while (max_used_fringe_bitmap > max_standard_fringe_bitmap && !fringe_bitmaps[max_used_fringe_bitmap - 1])
    max_used_fringe_bitmap--;
}

// Installs FB as bitmap N, replacing an earlier definition. The slot takes ownership of FB, so the
// caller must not free it, and N must already lie within the table.
void init_fringe_bitmap(int n, fringe_bitmap *fb, bool once) {
  // A record that is neither dynamic nor in the start-up pass has had its rows converted already
  // and must be left alone.
  if (once || fb->dynamic) convert_to_display_order(fb);
  if (once) return;
  redisplay_interface *rif = selected_frame_rif();
  // Must come before the slot is filled, or it would free FB itself. It also trims the limit that
  // free_fringe_bitmap_number has just raised for a slot that is still empty.
  destroy_fringe_bitmap(n);
  if (rif && rif->define_fringe_bitmap) rif->define_fringe_bitmap(n, fb->bits, int(fb->height), int(fb->width));
  fringe_bitmaps[n] = fb;
  // Puts back the limit after that trimming, and raises it when N is the first slot of a newly
  // grown table.
  if (n >= max_used_fringe_bitmap) max_used_fringe_bitmap = n + 1;
}

// Gives a display the bitmaps registered so far. The first pass sends the standard ones that have
// not been redefined, the second the run-time definitions, redefined standard numbers among them,
// so no number is sent twice.
void gui_init_fringe(redisplay_interface *rif) {
  if (!rif || !rif->define_fringe_bitmap) return;
  for (int n = 1; n < max_standard_fringe_bitmap; n++) {
    fringe_bitmap *fb = &standard_bitmaps[n];
    if (!slot_occupied(n)) rif->define_fringe_bitmap(n, fb->bits, int(fb->height), int(fb->width));
  }
  for (int n = 1; n < max_used_fringe_bitmap; n++) {
    if (!slot_occupied(n)) continue;
    fringe_bitmap *fb = fringe_bitmaps[n];
    rif->define_fringe_bitmap(n, fb->bits, int(fb->height), int(fb->width));
  }
}

// Sends one run-time definition to F's display. A standard bitmap without a slot is skipped here,
// since gui_init_fringe sends those.
void gui_define_fringe_bitmap(frame *f, int n) {
  redisplay_interface *rif = frame_rif(f);
  if (!rif || !rif->define_fringe_bitmap || n >= max_used_fringe_bitmap || !slot_occupied(n)) return;
  fringe_bitmap *fb = fringe_bitmaps[n];
  rif->define_fringe_bitmap(n, fb->bits, int(fb->height), int(fb->width));
}

// A free number for a new bitmap, growing the table when none is left.
static int free_fringe_bitmap_number() {
  // Numbers past the highest used one go first; holes are searched for only when that end of the
  // table is reached. The raised limit holds until init_fringe_bitmap fills the slot.
  if (max_used_fringe_bitmap < max_fringe_bitmaps) return max_used_fringe_bitmap++;
  for (int n = max_standard_fringe_bitmap; n < max_fringe_bitmaps; n++)
    if (!fringe_bitmaps[n]) return n;
  // With no hole left the table grows by 20 slots, and the first new one is the answer. The limit
  // is not raised on this path; init_fringe_bitmap does that.
  int old = max_fringe_bitmaps, size = old + fringe_slot_growth;
  if (size > max_fringe_slots) error("No free fringe bitmap slots");
  fringe_bitmaps = static_cast<fringe_bitmap **>(xrealloc(fringe_bitmaps, size * sizeof *fringe_bitmaps));
  fringe_faces = static_cast<lisp_object *>(xrealloc(fringe_faces, size * sizeof *fringe_faces));
  // The new entries get their values before max_fringe_bitmaps is raised, because slot_occupied
  // and the garbage collector's marking trust that count.
  for (int n = old; n < size; n++) fringe_bitmaps[n] = nullptr, fringe_faces[n] = Qnil;
  max_fringe_bitmaps = size;
  return old;
}

// Reads one row through Faref, which serves vectors and strings alike. An element that is not a
// fixnum becomes an empty row, and a larger or negative one keeps its low 16 bits: -1 gives
// 0xffff.
static unsigned short bits_row(lisp_object bits, int i) {
  lisp_object e = Faref(bits, make_fixnum(i));
  return FIXNUMP(e) ? static_cast<unsigned short>(XFIXNUM(e) & 0xffff) : 0;
}

// Arguments are checked before a number is taken, so a rejected call leaves the registry as it
// was. The rows are then copied into a fresh record, which init_fringe_bitmap converts and
// installs.
DEFUN("define-fringe-bitmap", Fdefine_fringe_bitmap, Sdefine_fringe_bitmap, 2, 5, 0,
      "Define fringe bitmap BITMAP (a symbol) from BITS, a vector or string of rows.\n"
      "Each row is an integer whose highest WIDTH bits are the pixels, leftmost first.\n"
      "HEIGHT (default: the number of rows, at most 255) pads the rows with empty\n"
      "rows centred around them, or cuts them.  WIDTH is 1 to 16, 8 by default.\n"
      "ALIGN is `top', `bottom' or `center' (nil), or a list (ALIGN PERIODIC) where\n"
      "a non-nil PERIODIC repeats the rows down the whole fringe.  Returns BITMAP.")
(lisp_object bitmap, lisp_object bits, lisp_object height, lisp_object width, lisp_object align) {
  CHECK_SYMBOL(bitmap);
  int h;
  if (VECTORP(bits))
    h = int(std::min<ptrdiff_t>(ASIZE(bits), 1 << 20));
  else if (STRINGP(bits))
    h = int(std::min<ptrdiff_t>(SCHARS(bits), 1 << 20));
  else
    wrong_type_argument(Qarrayp, bits);

  // fill1 and fill2 are the empty rows above and below the pattern, h the rows copied from BITS,
  // and total the height of the result.
  int fill1 = 0, fill2 = 0, total;
  if (NILP(height)) {
    total = h = std::min(h, 255);
  } else {
    CHECK_FIXNUM(height);
    total = int(std::clamp<intmax_t>(XFIXNUM(height), 0, 255));
    // The pattern is centred with an odd spare row below it: 8 rows in a height of 13 leave 5, so
    // fill1 is 2 and fill2 is 3.
    if (total > h) {
      fill1 = (total - h) / 2;
      fill2 = total - h - fill1;
    } else {
      h = total;
    }
  }

  int wd = 8;
  if (!NILP(width)) {
    CHECK_FIXNUM(width);
    intmax_t given = XFIXNUM(width);
    wd = int(std::clamp<intmax_t>(given, 1, 16));
    // The clamp serves to detect a width outside 1 to 16: such a value signals an error and is not
    // quietly adjusted.
    if (wd != given) args_out_of_range(width, build_string("Width must be from 1 to 16"));
  }

  int period = 0;
  unsigned al = align_centre;
  if (CONSP(align)) {
    if (CONSP(XCDR(align)) && !NILP(XCAR(XCDR(align)))) {
      // The height so far, padding included, becomes the period, and the record is stretched to
      // 255 rows to be filled with copies. Three rows give period 3 and 85 copies.
      period = total;
      total = 255;
    }
    align = XCAR(align);
  }
  if (EQ(align, Qtop))
    al = align_top;
  else if (EQ(align, Qbottom))
    al = align_bottom;
  else if (!NILP(align) && !EQ(align, Qcenter))
    error("Bad align argument");

  // A symbol that already names a bitmap keeps its number, so rows that refer to it show the new
  // definition. A new symbol is entered in the name list and given its number as a property, which
  // is where lookups find it.
  int n = lookup_fringe_bitmap(bitmap);
  if (n == 0) {
    n = free_fringe_bitmap_number();
    Vfringe_bitmaps = Fcons(bitmap, Vfringe_bitmaps);
    Fput(bitmap, Qfringe, make_fixnum(n));
  }

  // Header and rows in one block (zeroed: rows left unfilled stay empty).
  auto *fb = static_cast<fringe_bitmap *>(xzalloc(sizeof(fringe_bitmap) + sizeof(unsigned short) * size_t(total)));
  // The rows start right behind the header, so a single xfree of the record releases both.
  fb->bits = reinterpret_cast<unsigned short *>(fb + 1);
  fb->height = unsigned(total), fb->width = unsigned(wd), fb->period = unsigned(period), fb->align = al;
  fb->dynamic = true;
  // Each turn writes one cycle of padding, pattern and padding. The test on j in the inner loops
  // cuts the last cycle short when the period does not divide 255. Without a period one turn fills
  // the record.
  for (int j = 0; j < total;) {
    int cycle_start = j;
    for (int k = 0; k < fill1 && j < total; k++) fb->bits[j++] = 0;
    for (int k = 0; k < h && j < total; k++) fb->bits[j++] = bits_row(bits, k);
    for (int k = 0; k < fill2 && j < total; k++) fb->bits[j++] = 0;
    if (j == cycle_start) break;  // an empty pattern repeats to nothing: the rest stays empty
  }
  init_fringe_bitmap(n, fb, false);
  return bitmap;
}

DEFUN("destroy-fringe-bitmap", Fdestroy_fringe_bitmap, Sdestroy_fringe_bitmap, 1, 1, 0,
      "Destroy fringe bitmap BITMAP.  A redefined standard bitmap gets its own rows back.")
(lisp_object bitmap) {
  CHECK_SYMBOL(bitmap);
  // Read before the record goes: afterwards the lookup would give 0 for a number that is not
  // standard, and the name would stay in the list.
  int n = lookup_fringe_bitmap(bitmap);
  if (n == 0) return Qnil;
  destroy_fringe_bitmap(n);
  // A standard bitmap keeps its name and number, because get_fringe_bitmap_data falls back to the
  // built-in rows once the slot is empty.
  if (n >= max_standard_fringe_bitmap) {
    Vfringe_bitmaps = Fdelq(bitmap, Vfringe_bitmaps);
    Fput(bitmap, Qfringe, Qnil);
  }
  return Qnil;
}

DEFUN("set-fringe-bitmap-face", Fset_fringe_bitmap_face, Sset_fringe_bitmap_face, 1, 2, 0,
      "Draw fringe bitmap BITMAP in FACE; nil means the `fringe' face.")
(lisp_object bitmap, lisp_object face) {
  CHECK_SYMBOL(bitmap);
  int n = lookup_fringe_bitmap(bitmap);
  // A number other than 0 from the lookup is below the used limit, so it can index fringe_faces
  // directly.
  if (n == 0) error("Undefined fringe bitmap");
  fringe_faces[n] = face;
  return Qnil;
}

// ---- Choosing the indicators ----

// Element I of list L, or nil past its end; LEN gets the proper length.
static lisp_object list_elt(lisp_object l, int i, int *len) {
  // The walk goes on after the element is found, because the length is wanted too: it lets the
  // caller tell an element that is nil from a position past the end.
  lisp_object found = Qnil;
  int n = 0;
  for (; CONSP(l); l = XCDR(l), n++)
    if (n == i) found = XCAR(l);
  *len = n;
  return found;
}

// Resolves an indicator name to a bitmap number, from the buffer's alist and then the default one.
// An entry is a single bitmap or a list (LEFT RIGHT PARTIAL-LEFT PARTIAL-RIGHT). The search order
// is the buffer's partial element, the default's partial element, the buffer's plain one, the
// default's plain one; t passes the choice on, and 0 means none.
int get_logical_fringe_bitmap(window *w, lisp_object name, bool right_p, bool partial_p) {
  buffer *b = XBUFFER(w->contents);
  // ix1 is the plain position for the side and ix2 the one wanted. For the right side with
  // PARTIAL_P they are 1 and 3.
  int ix1 = right_p ? 1 : 0, ix2 = ix1 + (partial_p ? 2 : 0);
  int ln1 = 0, ln2 = 0, len;
  lisp_object list1 = Qnil, list2 = Qnil, global = Qnil, bm;

  lisp_object cmap = BVAR(b, fringe_indicator_alist);
  if (!NILP(cmap)) {
    lisp_object entry = assq_no_quit(name, cmap);
    if (CONSP(entry)) {
      lisp_object v = XCDR(entry);
      // An entry with a nil value switches the indicator off for this buffer. A missing entry is
      // different: it falls through to the default.
      if (NILP(v)) return 0;
      if (CONSP(v)) {
        list1 = v;
        list_elt(v, 0, &ln1);
        int ix = partial_p ? ix2 : ix1;
        // Too short a list falls through as t does. With PARTIAL_P on the right, a buffer list (a
        // b) has nothing at 3, so a default list (c d e f) supplies f, although the buffer's b
        // would have served as the plain bitmap.
        if (ln1 > ix && !EQ(bm = list_elt(v, ix, &len), Qt)) return lookup_fringe_bitmap(bm);
      } else if (!EQ(v, Qt)) {
        return lookup_fringe_bitmap(v);
      }
    }
  }

  lisp_object dmap = BVAR(&buffer_defaults, fringe_indicator_alist);
  // When the buffer uses the very alist of the defaults, it has just been searched and is not
  // searched again.
  if (!EQ(dmap, cmap) && !NILP(dmap)) {
    lisp_object entry = assq_no_quit(name, dmap);
    if (CONSP(entry)) {
      global = XCDR(entry);
      if (CONSP(global)) {
        list2 = global;
        list_elt(global, 0, &ln2);
        if (partial_p && ln2 > ix2 && !EQ(bm = list_elt(global, ix2, &len), Qt)) return lookup_fringe_bitmap(bm);
      }
    }
  }

  // Reached with PARTIAL_P when neither list had a partial bitmap: the buffer's plain one now goes
  // before the default's.
  if (ln1 > ix1 && !EQ(bm = list_elt(list1, ix1, &len), Qt)) return lookup_fringe_bitmap(bm);
  if (ln2 > ix1) {
    bm = list_elt(list2, ix1, &len);
    return EQ(bm, Qt) ? 0 : lookup_fringe_bitmap(bm);
  }
  // A default given as a single bitmap, not a list, is the last resort.
  return CONSP(global) || NILP(global) ? 0 : lookup_fringe_bitmap(global);
}

namespace {

// Logical indicator names and their cache slots.
enum { ind_truncation, ind_top_bottom, ind_top, ind_bottom, ind_continuation, ind_empty_line, ind_up, ind_down };

lisp_object indicator_symbol(int slot) {
  switch (slot) {
    case ind_truncation: return Qtruncation;
    case ind_top_bottom: return Qtop_bottom;
    case ind_top: return Qtop;
    case ind_bottom: return Qbottom;
    case ind_continuation: return Qcontinuation;
    case ind_empty_line: return Qempty_line;
    case ind_up: return Qup;
    default: return Qdown;
  }
}

// Each logical bitmap is looked up once per window update.
struct indicator_cache {
  window *w;
  // Eight indicators by four variants. -1 marks an entry not yet looked up, so the array must be
  // filled with -1 before use; 0 is a stored answer, no bitmap.
  int bitmap[32];
  int get(int slot, bool right_p, bool partial_p) {
    // ind_bottom is 3, so on the right side and partial it uses entry 3 * 4 + 2 + 1 = 15.
    int &e = bitmap[slot * 4 + (right_p ? 2 : 0) + (partial_p ? 1 : 0)];
    if (e < 0) e = get_logical_fringe_bitmap(w, indicator_symbol(slot), right_p, partial_p);
    return e;
  }
};

// The row W's update uses at index I: the desired one when produced, else the current one.
glyph_row *fringe_row(window *w, int i) {
  // The row that the screen will show after the update. It may be the current row itself, so
  // writing to it can change the row that is being compared against.
  glyph_matrix *d = w->desired_matrix;
  if (d && i < d->row_count && matrix_row(d, i)->enabled) return matrix_row(d, i);
  return matrix_row(w->current_matrix, i);
}

int top_lines_height(window *w) { return window_tab_line_height(w) + window_header_line_height(w); }

// Rows store offsets in 8 bits. The clamped value has to be the one compared too, or a large
// offset would look changed on every update.
int8_t clamp_offset(int v) { return int8_t(std::clamp(v, -128, 127)); }

// What the boundary settings say for each of the four places.
struct boundaries {
  // Each field holds `left', `right' or nil for no indicator; another value matches neither side
  // and so shows nothing.
  lisp_object top, bottom, arrow_top, arrow_bottom;
};

// Accepts one side for the four places, an alist, or another non-nil value, which means both
// brackets on the left and no arrows.
boundaries decode_boundaries(lisp_object ind) {
  boundaries s{Qnil, Qnil, Qnil, Qnil};
  if (NILP(ind)) return s;
  if (EQ(ind, Qleft) || EQ(ind, Qright)) {
    s.top = s.bottom = s.arrow_top = s.arrow_bottom = ind;
  } else if (CONSP(ind) && CONSP(XCAR(ind))) {
    lisp_object e;
    // The t entry is applied first so that the named entries override it: ((t . left) (top .
    // right)) puts the top bracket on the right and the rest on the left. A named entry with nil
    // switches its place off.
    if (CONSP(e = assq_no_quit(Qt, ind))) s.top = s.bottom = s.arrow_top = s.arrow_bottom = XCDR(e);
    if (CONSP(e = assq_no_quit(Qtop, ind))) s.top = XCDR(e);
    if (CONSP(e = assq_no_quit(Qbottom, ind))) s.bottom = XCDR(e);
    if (CONSP(e = assq_no_quit(Qup, ind))) s.arrow_top = XCDR(e);
    if (CONSP(e = assq_no_quit(Qdown, ind))) s.arrow_bottom = XCDR(e);
  } else {
    s.top = s.bottom = Qleft;
  }
  return s;
}

// The top bracket or arrow of ROW on the side SIDE names, 0 when none.
int top_indicator_bitmap(indicator_cache *c, glyph_row *row, const boundaries &s) {
  // Follows the order used by choose_side for the top, so that the height measured from the result
  // belongs to the bitmap to be drawn. Brackets for both ends on the same side of one row merge
  // into the combined bitmap.
  bool right = false;
  if (row->buffer_start_indicator) {
    if (!EQ(s.top, Qleft) && !EQ(s.top, Qright)) return 0;
    right = EQ(s.top, Qright);
    if (row->buffer_end_indicator && EQ(s.bottom, s.top)) return c->get(ind_top_bottom, right, row->ends_at_end_of_text);
    return c->get(ind_top, right, false);
  }
  if (row->window_top_indicator && (EQ(s.arrow_top, Qleft) || EQ(s.arrow_top, Qright)))
    return c->get(ind_up, EQ(s.arrow_top, Qright), false);
  return 0;
}

int bottom_indicator_bitmap(indicator_cache *c, glyph_row *row, const boundaries &s) {
  if (row->buffer_end_indicator) {
    if (!EQ(s.bottom, Qleft) && !EQ(s.bottom, Qright)) return 0;
    return c->get(ind_bottom, EQ(s.bottom, Qright), row->ends_at_end_of_text);
  }
  if (row->window_bottom_indicator && (EQ(s.arrow_bottom, Qleft) || EQ(s.arrow_bottom, Qright)))
    return c->get(ind_down, EQ(s.arrow_bottom, Qright), false);
  return 0;
}

// The extents of the top and bottom indicators carried onto neighbouring rows.
struct extents {
  // -1 means that no such row was found, or for the two y values that the bitmap does not reach
  // over other rows.
  int top_row = -1, bottom_row = -1;
  bool top_eot = false, bottom_eot = false;  // those rows end at the end of text
  int top_min_y = -1, bottom_max_y = -1;
};

// One side's choice for ROW.
struct side_choice {
  int bitmap = 0;
  // 0 leaves the face to be found from the bitmap when it is drawn.
  unsigned face = 0;
  int offset = 0;
};

// The first matching case wins: a bitmap from a text property, truncation, the buffer boundaries,
// continuation, then the window arrows. A side without width gets no bitmap, whatever the row's
// flags say.
side_choice choose_side(window *w, glyph_row *row, bool right, indicator_cache *c, const boundaries &s,
                        const extents &e, lisp_object empty_pos) {
  side_choice r;
  lisp_object side = right ? Qright : Qleft;
  // Moves the bitmap from this row to where the indicator as a whole begins. With top_min_y 0, a
  // row at y 16 gets -16, so it draws the tall bitmap from the same origin as the first row and
  // shows the next slice of it.
  int top_offset = e.top_min_y >= 0 ? e.top_min_y - row->y : 0;
  int bottom_offset = e.bottom_max_y >= 0 ? e.bottom_max_y - (row->y + row->visible_height) : 0;
  // In a right-to-left row the line starts at the right, so the truncation and continuation flags
  // change sides.
  bool truncated = right ? (row->reversed ? row->truncated_left : row->truncated_right)
                         : (row->reversed ? row->truncated_right : row->truncated_left);
  bool continuation = right ? (row->reversed ? row->continuation_width > 0 : row->continued)
                            : (row->reversed ? row->continued : row->continuation_width > 0);
  int prop = right ? row->right_fringe_prop_bitmap : row->left_fringe_prop_bitmap;
  bool empty = row->empty_line_indicator && EQ(empty_pos, side);
  bool up = row->window_top_indicator && EQ(s.arrow_top, side);
  bool down = row->window_bottom_indicator && EQ(s.arrow_bottom, side);
  if (window_fringe_width(w, !right) == 0) {
  } else if (prop) {
    r.bitmap = prop, r.face = right ? row->right_fringe_prop_face : row->left_fringe_prop_face;
  } else if (truncated) {
    r.bitmap = c->get(ind_truncation, right, false);
  } else if (row->buffer_start_indicator && EQ(s.top, side)) {
    r.bitmap = row->buffer_end_indicator && EQ(s.bottom, side) ? c->get(ind_top_bottom, right, e.top_eot)
                                                                : c->get(ind_top, right, false);
    r.offset = top_offset;
  } else if (row->buffer_end_indicator && EQ(s.bottom, side)) {
    r.bitmap = c->get(ind_bottom, right, e.bottom_eot), r.offset = bottom_offset;
  } else if (continuation) {
    r.bitmap = c->get(ind_continuation, right, false);
  } else if (!right && empty) {
    // On the left the empty-line mark goes before the window arrows; on the right it is tried
    // after them.
    r.bitmap = c->get(ind_empty_line, right, false);
  } else if (up) {
    r.bitmap = c->get(ind_up, right, false), r.offset = top_offset;
  } else if (down) {
    r.bitmap = c->get(ind_down, right, false), r.offset = bottom_offset;
  } else if (right && empty) {
    r.bitmap = c->get(ind_empty_line, right, false);
  }
  return r;
}

// Mark ROW and, unless KEEP_CURRENT_P, its current counterpart CUR for a redraw.
void flag_fringe_redraw(glyph_row *row, glyph_row *cur, bool keep_current_p) {
  row->fringe_redraw = true;
  if (!keep_current_p) cur->fringe_redraw = true;
}

}  // namespace

// Works in three passes: mark the rows at the buffer's and window's edges, spread tall indicators
// over neighbouring rows, then choose both sides' bitmaps and compare them with the current
// matrix. Rows that differ are flagged for draw_window_fringes. With KEEP_CURRENT_P the current
// rows are not updated from the choice and the result is false.
bool update_window_fringes(window *w, bool keep_current_p) {
  if (w->is_pseudo_window || !BUFFERP(w->contents) || !w->current_matrix) return false;
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_quit, Qt);
  buffer *b = XBUFFER(w->contents);
  glyph_matrix *cm = w->current_matrix;
  int nrows = cm->row_count, yb = window_text_bottom_y(w), header = top_lines_height(w);
  int y, rn;
  glyph_row *row;

  boundaries s = decode_boundaries(w->is_mini_window ? Qnil : BVAR(b, indicate_buffer_boundaries));
  extents e;
  bool ind = !NILP(s.top) || !NILP(s.bottom) || !NILP(s.arrow_top) || !NILP(s.arrow_bottom);
  // For the current buffer the limits are read from BEGV and ZV, for another one through the
  // buffer itself.
  int64_t begv = b == current_buffer ? BEGV : BUF_BEGV(b), zv = b == current_buffer ? ZV : BUF_ZV(b);
  int bottom_limit = w->pixel_height - window_bottom_divider_width(w) - window_scroll_bar_area_height(w) -
                     window_mode_line_height(w);
  for (y = w->vscroll, rn = 0; y < yb && rn < nrows; y += row->height, rn++) {
    row = fringe_row(w, rn);
    // Cleared also without boundaries, so that turning them off takes them away.
    row->buffer_start_indicator = row->window_top_indicator = false;
    row->buffer_end_indicator = row->window_bottom_indicator = false;
    if (!ind || row->mode_line) continue;
    if (e.top_row < 0 && row->visible_height > 0) {
      // A first row partly hidden under the tab or header line does not count as showing the
      // buffer's start, so it gets the up arrow and not the bracket.
      bool top_cut = row->height != row->visible_height && row->y < header;
      if (row->min_pos.charpos <= begv && !top_cut)
        row->buffer_start_indicator = !NILP(s.top);
      else
        row->window_top_indicator = !NILP(s.arrow_top);
      // Set even if neither flag was turned on, so that a later row is not taken for the top one.
      e.top_row = rn;
    }
    if (e.bottom_row < 0) {
      // Extra line spacing is left out: a row that loses just its spacing at the bottom still
      // counts as wholly shown.
      bool bottom_cut = row->y + row->height - row->extra_spacing > bottom_limit;
      if (row->max_pos.charpos >= zv && !bottom_cut) {
        row->buffer_end_indicator = !NILP(s.bottom);
        e.bottom_row = rn;
      } else if (y + row->height >= yb) {
        // The last row within the text area, reached without the buffer's end, takes the down
        // arrow.
        row->window_bottom_indicator = !NILP(s.arrow_bottom);
        e.bottom_row = rn;
      }
    }
  }

  lisp_object empty_pos = BVAR(b, indicate_empty_lines);
  // Reduces the setting to nil or a side. Without a left fringe the marks move to the right.
  if (!NILP(empty_pos)) empty_pos = EQ(empty_pos, Qright) || window_fringe_width(w, true) == 0 ? Qright : Qleft;

  indicator_cache cache;
  cache.w = w;
  std::fill(cache.bitmap, cache.bitmap + 32, -1);

  // A top-aligned bracket or arrow taller than its row goes on over the next rows.
  if (e.top_row >= 0) {
    glyph_row *top = fringe_row(w, e.top_row);
    e.top_eot = top->ends_at_end_of_text;
    int bn = top_indicator_bitmap(&cache, top, s);
    fringe_bitmap *fb = bn > 0 ? get_fringe_bitmap_data(bn) : nullptr;
    // A periodic bitmap fills its own row by repeating and is not carried on.
    if (fb && fb->align == align_top && fb->period == 0) {
      e.top_min_y = header;
      // With no header lines, 16-pixel rows and a bitmap 40 high, max_y is 40; the rows starting
      // at 16 and 32 are marked, and the loop ends at 48. It also stops before the bottom row,
      // which keeps its own indicator.
      int max_y = std::min(e.top_min_y + int(fb->height), yb);
      y = top->y + top->height;
      for (rn = e.top_row + 1; y < max_y && rn < nrows && rn != e.bottom_row; rn++) {
        row = fringe_row(w, rn);
        row->buffer_start_indicator = top->buffer_start_indicator;
        row->window_top_indicator = top->window_top_indicator;
        y += row->height;
      }
    }
  }
  // And a bottom-aligned one over the rows above.
  if (e.bottom_row >= 0) {
    glyph_row *bottom = fringe_row(w, e.bottom_row);
    e.bottom_eot = bottom->ends_at_end_of_text;
    int bn = bottom_indicator_bitmap(&cache, bottom, s);
    fringe_bitmap *fb = bn > 0 ? get_fringe_bitmap_data(bn) : nullptr;
    if (fb && fb->align == align_bottom && fb->period == 0) {
      e.bottom_max_y = bottom->y + bottom->visible_height;
      // The mirror of the top case. A bottom row at y 160, 16 high, ends at 176; a bitmap of 40
      // reaches up to 136, so the rows at 144 and 128 are marked.
      int min_y = std::max(e.bottom_max_y - int(fb->height), header);
      y = bottom->y;
      for (rn = e.bottom_row - 1; y >= min_y && rn >= 0 && rn != e.top_row; rn--) {
        row = fringe_row(w, rn);
        row->buffer_end_indicator = bottom->buffer_end_indicator;
        row->window_bottom_indicator = bottom->window_bottom_indicator;
        y -= row->height;
      }
    }
  }

  bool changed = false;
  for (y = w->vscroll, rn = 0; y < yb && rn < nrows; y += row->height, rn++) {
    row = fringe_row(w, rn);
    glyph_row *cur = matrix_row(cm, rn);
    side_choice l = choose_side(w, row, false, &cache, s, e, empty_pos);
    side_choice r = choose_side(w, row, true, &cache, s, e, empty_pos);
    int8_t loff = clamp_offset(l.offset), roff = clamp_offset(r.offset);
    bool periodic = (l.bitmap && get_fringe_bitmap_data(l.bitmap)->period) ||
                    (r.bitmap && get_fringe_bitmap_data(r.bitmap)->period);
    // A redraw still pending on the current row counts as a change, so that one not yet carried
    // out is not lost.
    if (row->y != cur->y || row->visible_height != cur->visible_height ||
        row->ends_at_end_of_text != cur->ends_at_end_of_text || l.bitmap != cur->left_fringe_bitmap ||
        r.bitmap != cur->right_fringe_bitmap || l.face != cur->left_fringe_face || r.face != cur->right_fringe_face ||
        loff != cur->left_fringe_offset || roff != cur->right_fringe_offset || periodic != cur->periodic_fringe ||
        cur->fringe_redraw) {
      flag_fringe_redraw(row, cur, keep_current_p);
      changed = true;
      if (!keep_current_p) {
        // With KEEP_CURRENT_P these stay as they are, so the difference is still there for the
        // next update to find.
        cur->left_fringe_bitmap = uint16_t(l.bitmap), cur->right_fringe_bitmap = uint16_t(r.bitmap);
        cur->left_fringe_face = l.face, cur->right_fringe_face = r.face;
        cur->left_fringe_offset = loff, cur->right_fringe_offset = roff;
        cur->periodic_fringe = periodic;
      }
    }
    // -1 asks for the default overlay arrow, which is resolved here to a number so that it can be
    // compared and drawn.
    if (row->arrow_bitmap == -1) row->arrow_bitmap = get_logical_fringe_bitmap(w, Qoverlay_arrow, false, false);
    // Any change of the arrow, a fixed bitmap number too, needs the fringe drawn again.
    if (row->arrow_bitmap != cur->arrow_bitmap) {
      flag_fringe_redraw(row, cur, keep_current_p);
      changed = true;
      if (!keep_current_p) cur->arrow_bitmap = row->arrow_bitmap;
    }
    // Stored after the comparison on purpose: ROW may be the current row, and storing earlier
    // would make the two look equal.
    row->left_fringe_bitmap = uint16_t(l.bitmap), row->right_fringe_bitmap = uint16_t(r.bitmap);
    row->left_fringe_face = l.face, row->right_fringe_face = r.face;
    row->left_fringe_offset = loff, row->right_fringe_offset = roff;
    row->periodic_fringe = periodic;
  }
  unbind_to(count, Qnil);
  return changed && !keep_current_p;
}

// ---- Drawing ----

// The bitmap of the cursor named CURSOR in W's buffer's `fringe-cursor-alist', 0 for none.
static int cursor_fringe_bitmap(window *w, lisp_object cursor) {
  // The buffer's entry wins even if it names no bitmap; the defaults are searched only when the
  // buffer has no entry for this cursor.
  lisp_object cmap = BVAR(XBUFFER(w->contents), fringe_cursor_alist);
  lisp_object entry = assq_no_quit(cursor, cmap);
  if (!CONSP(entry)) {
    lisp_object dmap = BVAR(&buffer_defaults, fringe_cursor_alist);
    if (!EQ(dmap, cmap)) entry = assq_no_quit(cursor, dmap);
  }
  return CONSP(entry) ? lookup_fringe_bitmap(XCDR(entry)) : 0;
}

// Draws up to three layers in order: the cursor, the row's own bitmap over it, and the overlay
// arrow on top, which belongs to the left fringe.
void draw_fringe_bitmap(window *w, glyph_row *row, bool left_p) {
  int overlay = 0;
  // The cursor sits in the fringe at the row's end: left for reversed rows.
  if (left_p == row->reversed && row->cursor_in_fringe) {
    lisp_object cursor = Qnil;
    switch (w->phys_cursor_type) {
      case 0: cursor = Qbox; break;  // filled box
      case 1: cursor = row->visible_height >= 13 ? Qhollow : Qhollow_small; break;
      case 2: cursor = Qbar; break;
      case 3: cursor = Qhbar; break;
      default:
        // Another cursor type shows nothing in the fringe, so the window and row are told that no
        // cursor is there.
        w->cursor_drawn = false;
        row->cursor_in_fringe = false;
        break;
    }
    int bm = NILP(cursor) ? 0 : cursor_fringe_bitmap(w, cursor);
    if (bm) {
      draw_fringe_bitmap_1(w, row, left_p, 2, bm);
      // Bit 1 draws over what is there and bit 2 draws as cursor. Over a filled box the row's
      // bitmap gets both, 3; over the other cursor shapes it is simply laid on top, 1.
      overlay = EQ(cursor, Qbox) ? 3 : 1;
    }
  }
  draw_fringe_bitmap_1(w, row, left_p, overlay, 0);
  if (left_p && row->arrow_bitmap != 0) {
    int arrow = row->arrow_bitmap;
    if (arrow < 0) arrow = get_logical_fringe_bitmap(w, Qoverlay_arrow, false, false);
    if (arrow) draw_fringe_bitmap_1(w, row, left_p, 1, arrow);
  }
}

static int window_left_scroll_bar_width(window *w) {
  return window_box_left_offset(w, area_any);  // for the whole box this is the left scroll bar alone
}

// Works out face, position and background strip for one bitmap and hands them to the display.
// WHICH 0 means the choice stored in the row, with its face and offset; an explicit number is
// placed without an offset.
void draw_fringe_bitmap_1(window *w, glyph_row *row, bool left_p, int overlay, int which) {
  frame *f = XFRAME(w->frame);
  redisplay_interface *rif = frame_rif(f);
  if (!rif || !rif->draw_fringe_bitmap) return;
  draw_fringe_bitmap_params p{};
  p.cursor_p = (overlay & 2) != 0;
  p.overlay_p = (overlay & 1) != 0;
  int face_id = 0, offset = 0;
  if (which == 0) {
    which = left_p ? row->left_fringe_bitmap : row->right_fringe_bitmap;
    face_id = int(left_p ? row->left_fringe_face : row->right_fringe_face);
    offset = left_p ? row->left_fringe_offset : row->right_fringe_offset;
  }
  // Face id 0 serves as unset. The bitmap's own face is merged onto the fringe face, and a lookup
  // that fails with a negative id falls back to the basic fringe face.
  if (face_id == 0) {
    lisp_object face = fringe_bitmap_face(which);
    face_id = !NILP(face) ? lookup_derived_face(w, f, face, FRINGE_FACE_ID, false)
                          : lookup_named_face(w, f, Qfringe, false);
    if (face_id < 0) face_id = FRINGE_FACE_ID;
  }

  fringe_bitmap *fb = get_fringe_bitmap_data(which);
  int top_y = FRAME_INTERNAL_BORDER_WIDTH(f) + w->pixel_top;
  int y = top_y + row->y + offset;
  p.which = which;
  p.bits = fb->bits;
  p.wd = int(fb->width);
  // The first row drawn continues the period from the frame's top, above it too.
  p.dh = fb->period ? ((y % int(fb->period)) + int(fb->period)) % int(fb->period) : 0;
  // The skipped rows come off the height. With period 3 and y 100, 100 % 3 skips 1 row, so a
  // 72-row bitmap draws 71 and its pattern lines up with that of the row above.
  p.h = int(fb->height) - p.dh;
  // Bottom alignment uses the visible height, as the offsets from choose_side do: a row at y 144,
  // 16 high, with offset 16 and a bitmap of 40 starts at 136 and ends at 176, where the bottom row
  // ends.
  if (fb->align == align_centre)
    y += (row->height - p.h) / 2;
  else if (fb->align == align_bottom)
    y += row->visible_height - p.h;
  p.y = y;

  face *fc = FACE_FROM_ID_OR_NULL(f, face_id);
  if (!fc) return;  // the cache was cleared since the row was chosen
  prepare_face_on_display(f, fc);
  p.face = fc;

  // -1 means that no background strip needs filling; the sides below set the strip when the bitmap
  // leaves part of the fringe bare.
  p.bx = -1;
  p.by = top_y + std::max(top_lines_height(w), row->y);
  p.ny = row->visible_height;
  // Captures p by reference and is called after the width has been cut to the fringe, so it judges
  // the size really drawn.
  auto strip_uncovered = [&](int fw) { return p.wd < fw || p.y > p.by || p.y + p.h < p.by + p.ny; };
  if (left_p) {
    // The left fringe ends where the text, or the margin inside it, begins. An odd spare pixel
    // goes to the outer edge: for bl 100, fringe 10 and bitmap 7, x is 92, leaving 2 pixels
    // outside and 1 inside.
    int fw = window_fringe_width(w, true);
    int bl = window_box_left(w, w->fringes_outside_margins ? area_left_margin : area_text);
    if (p.wd > fw)
      p.wd = fw, p.x = bl - fw;
    else
      p.x = bl - p.wd - (fw - p.wd) / 2;
    if (strip_uncovered(fw)) {
      bool leftmost = w->pixel_left == XWINDOW(f->root_window)->pixel_left;
      // Keep the pixel next to the window on the left, which draws no divider of its own.
      if (!leftmost && f->right_divider_width == 0 && window_left_scroll_bar_width(w) == 0 && w->left_margin_cols == 0)
        fw--;
      p.bx = bl - fw, p.nx = fw;
    }
  } else {
    // The mirror image: the fringe starts at br, so with br 200 and the same widths x is 201,
    // again with 2 pixels on the outer side.
    int fw = window_fringe_width(w, false);
    int br = window_box_right(w, w->fringes_outside_margins ? area_right_margin : area_text);
    if (p.wd > fw)
      p.wd = fw, p.x = br;
    else
      p.x = br + (fw - p.wd) / 2;
    if (strip_uncovered(fw)) p.bx = br, p.nx = fw;
  }

  // A bitmap that would stick out of the window's box sideways is not drawn at all, and its
  // background strip is left out with it.
  int edge = window_box_left(w, area_any);
  if (p.x >= edge && p.x + p.wd <= edge + w->pixel_width) rif->draw_fringe_bitmap(w, row, &p);
}

void draw_row_fringe_bitmaps(window *w, glyph_row *row) {
  if (row->visible_height <= 0) return;
  if (window_fringe_width(w, true) != 0) draw_fringe_bitmap(w, row, true);
  if (window_fringe_width(w, false) != 0) draw_fringe_bitmap(w, row, false);
}

// Carries out the redraws flagged by update_window_fringes, which must run first, and clears the
// flags on the current rows as it goes. True when something was drawn, or when NO_FRINGE_P is set
// and a side has no width.
bool draw_window_fringes(window *w, bool no_fringe_p) {
  if (w->is_pseudo_window || !BUFFERP(w->contents) || !w->current_matrix) return false;
  buffer *old = current_buffer;
  // Faces are looked up with the window's buffer current.
  set_buffer_internal_1(XBUFFER(w->contents));
  bool updated = no_fringe_p && (window_fringe_width(w, true) == 0 || window_fringe_width(w, false) == 0);
  glyph_matrix *cm = w->current_matrix;
  int yb = window_text_bottom_y(w);
  glyph_row *row;
  int y, rn;
  for (y = w->vscroll, rn = 0; y < yb && rn < cm->row_count; y += row->height, rn++) {
    row = matrix_row(cm, rn);
    if (!row->fringe_redraw) continue;
    draw_row_fringe_bitmaps(w, row);
    row->fringe_redraw = false;
    updated = true;
  }
  set_buffer_internal_1(old);
  return updated;
}

DEFUN("fringe-bitmaps-at-pos", Ffringe_bitmaps_at_pos, Sfringe_bitmaps_at_pos, 0, 2, 0,
      "The fringe bitmaps of the row of WINDOW that shows POS (default: point).\n"
      "A list (LEFT RIGHT OV): the names of the left and right bitmaps (nil for\n"
      "none) and OV, the overlay arrow's (t for the default arrow, nil for none).\n"
      "nil when POS is not shown.")
(lisp_object pos, lisp_object window) {
  struct window *w = decode_any_window(window);
  lisp_object win = make_lisp_window(w);
  int64_t textpos;
  if (!NILP(pos)) {
    textpos = fix_position(pos);
    // The position is checked against the accessible part of the current buffer.
    if (textpos < BEGV || textpos > ZV) args_out_of_range(win, pos);
  } else if (w == XWINDOW(selected_window)) {
    // Point of the selected window is the current buffer's; another window keeps its own in a
    // marker.
    textpos = PT;
  } else {
    textpos = marker_position(w->point_marker);
  }
  glyph_matrix *m = w->current_matrix;
  if (!m || !BUFFERP(w->contents)) return Qnil;
  // The tab line and header line take up the first rows of the matrix when present, and the search
  // for text must begin after them.
  glyph_row *first = matrix_row(m, int(m->has_tab_line) + int(m->has_header_line));
  glyph_row *row = row_containing_pos(w, textpos, first, nullptr, 0);
  if (!row) return Qnil;
  lisp_object arrow = row->arrow_bitmap == 0  ? Qnil
                      : row->arrow_bitmap < 0 ? Qt
                                              : get_fringe_bitmap_name(row->arrow_bitmap);
  return list3(get_fringe_bitmap_name(row->left_fringe_bitmap), get_fringe_bitmap_name(row->right_fringe_bitmap),
               arrow);
}

// ---- Start-up ----

void mark_fringe_data() {
  // The whole table is marked, unused slots too, which is why each entry must hold a valid object
  // from the start.
  if (fringe_faces) mark_objects(fringe_faces, max_fringe_bitmaps);
}

void init_fringe() {
  set_gc_mark_hook(GC_MARK_FRINGES, mark_fringe_data);
  // A second call sets the hook again but keeps the existing registry and its definitions.
  if (fringe_bitmaps) return;
  max_fringe_bitmaps = max_standard_fringe_bitmap + fringe_slot_growth;
  max_used_fringe_bitmap = max_standard_fringe_bitmap;
  fringe_bitmaps = static_cast<fringe_bitmap **>(xzalloc(max_fringe_bitmaps * sizeof *fringe_bitmaps));
  fringe_faces = static_cast<lisp_object *>(xmalloc(max_fringe_bitmaps * sizeof *fringe_faces));
  // xmalloc leaves the memory unset, so the faces are filled with nil before marking or drawing
  // can read them.
  for (int n = 0; n < max_fringe_bitmaps; n++) fringe_faces[n] = Qnil;
}

// The conversion is run now and registered to run again after a dump is loaded, when the static
// rows are back in source order.
void init_fringe_once() { pdumper_do_now_and_after_load(init_fringe_once_for_pdumper); }

void syms_of_fringe() {
  DEFSYM(Qfringe, "fringe");
  DEFSYM(Qtruncation, "truncation");
  DEFSYM(Qtop_bottom, "top-bottom");
  DEFSYM(Qtop, "top");
  DEFSYM(Qbottom, "bottom");
  DEFSYM(Qcontinuation, "continuation");
  DEFSYM(Qempty_line, "empty-line");
  DEFSYM(Qup, "up");
  DEFSYM(Qdown, "down");
  DEFSYM(Qoverlay_arrow, "overlay-arrow");
  DEFSYM(Qhollow_small, "hollow-small");
  DEFSYM(Qcenter, "center");

  DEFVAR_LISP("overflow-newline-into-fringe", Voverflow_newline_into_fringe,
              doc: /* Non-nil lets the newline of a line exactly as wide as a window-system window
sit in the right fringe (the left one in right-to-left paragraphs), so that
the line is not continued.  */);
  Voverflow_newline_into_fringe = Qt;
  DEFVAR_LISP("fringe-bitmaps", Vfringe_bitmaps,
              doc: /* The symbols that name fringe bitmaps, newest first.  */);
  Vfringe_bitmaps = Qnil;
}
