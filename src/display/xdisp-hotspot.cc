// Image maps: the hot spot of an image's `:map' under a point, for the mouse
// highlight, for mouse positions and for `lookup-image-map'.
#include <climits>
#include <cstdint>

#include "bignum.h"
#include "floatfns.h"
#include "globals.h"
#include "xdisp.h"

// An integer as a double: exact for every int, so comparing it with an int
// point gives the true order even for a bignum far outside the int range.
static double integer_double(lisp_object i) { return FIXNUMP(i) ? double(XFIXNUM(i)) : bignum_to_double(i); }

static bool integer_cons_p(lisp_object c) { return CONSP(c) && INTEGERP(XCAR(c)) && INTEGERP(XCDR(c)); }

// ((X0 . Y0) . (X1 . Y1)), corners included.
static bool rect_contains(lisp_object corners, int x, int y) {
  if (!CONSP(corners) || !integer_cons_p(XCAR(corners)) || !integer_cons_p(XCDR(corners))) return false;
  lisp_object a = XCAR(corners), b = XCDR(corners);
  return integer_double(XCAR(a)) <= x && x <= integer_double(XCAR(b)) && integer_double(XCDR(a)) <= y &&
         y <= integer_double(XCDR(b));
}

// ((X0 . Y0) . R), boundary included.
static bool circle_contains(lisp_object spec, int x, int y) {
  if (!CONSP(spec) || !integer_cons_p(XCAR(spec)) || !NUMBERP(XCDR(spec))) return false;
  double r = extract_float(XCDR(spec));
  double dx = integer_double(XCAR(XCAR(spec))) - x, dy = integer_double(XCDR(XCAR(spec))) - y;
  return dx * dx + dy * dy <= r * r;
}

// [X0 Y0 X1 Y1 ...] by the even-odd rule along the ray towards larger y.
// Coordinates outside the int range reject the polygon like non-integers do,
// and the crossing is computed in 64 bits so no product overflows.
static bool poly_contains(lisp_object v, int x, int y) {
  if (!VECTORP(v)) return false;
  ptrdiff_t n = ASIZE(v);
  if (n < 6 || n % 2 != 0) return false;
  for (ptrdiff_t i = 0; i < n; i++)
    if (!RANGED_FIXNUMP(INT_MIN, AREF(v, i), INT_MAX)) return false;
  auto at = [v](ptrdiff_t i) { return int64_t(XFIXNUM(AREF(v, i))); };
  int64_t xp = at(n - 2), yp = at(n - 1);
  bool inside = false;
  for (ptrdiff_t i = 0; i < n; i += 2) {
    int64_t xi = at(i), yi = at(i + 1);
    if ((xi >= x) != (xp >= x) && (yi > yp ? yi : yp) >= y && y < yi + ((yp - yi) * (x - xi)) / (xp - xi))
      inside = !inside;
    xp = xi, yp = yi;
  }
  return inside;
}

lisp_object find_hot_spot(lisp_object map, int x, int y) {
  for (; CONSP(map); map = XCDR(map)) {
    lisp_object spot = XCAR(map);
    if (!CONSP(spot) || !CONSP(XCAR(spot))) continue;
    lisp_object area = XCAR(spot), shape = XCAR(area), spec = XCDR(area);
    if ((EQ(shape, Qrect) && rect_contains(spec, x, y)) || (EQ(shape, Qcircle) && circle_contains(spec, x, y)) ||
        (EQ(shape, Qpoly) && poly_contains(spec, x, y)))
      return spot;
  }
  return Qnil;
}

static int clamp_to_int(lisp_object n) {
  int64_t v = XFIXNUM(n);
  return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : int(v);
}

DEFUN("lookup-image-map", Flookup_image_map, Slookup_image_map, 3, 3, 0,
      "Return the hot spot of image map MAP at X, Y, or nil when none is there.\n"
      "MAP is a list of hot spots (AREA ID PLIST), searched in order; X and Y\n"
      "are pixel coordinates in the image.")
(lisp_object map, lisp_object x, lisp_object y) {
  if (NILP(map)) return Qnil;
  CHECK_FIXNUM(x);
  CHECK_FIXNUM(y);
  return find_hot_spot(map, clamp_to_int(x), clamp_to_int(y));
}

void syms_of_xdisp_hotspot() {
  DEFSYM(Qrect, "rect");
  DEFSYM(Qcircle, "circle");
  DEFSYM(Qpoly, "poly");
}
