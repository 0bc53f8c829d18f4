// X displays and frames as Lisp sees them: display designators, opening and
// closing connections, the server and screen queries, colour names on a
// frame's display, the choice of visual, and other clients' window
// properties; and the X frames' output records.

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include "alloc.h"
#include "bignum.h"
#include "coding.h"
#include "eval.h"
#include "fns.h"
#include "globals.h"
#include "pdumper.h"
#include "rerid.h"
#include "terminal.h"
#include "xfns.h"
#include "xselect.h"
#include "xterm-display.h"


namespace {

// The visual classes by name, in class order.
const char *const visual_classes[] = {"StaticGray", "GrayScale", "StaticColor", "PseudoColor", "TrueColor",
                                      "DirectColor"};

// Records one visual in the three fields later code reads: the visual pointer, a copy of the whole
// XVisualInfo (its class and colormap size answer the colour queries) and the depth as n_planes.
// They must change together, since xw-display-color-p and x-display-color-cells combine n_planes
// with visual_info.
void take_visual(x_display_info *dpyinfo, const XVisualInfo &vinfo) {
  dpyinfo->visual = vinfo.visual;
  dpyinfo->visual_info = vinfo;
  dpyinfo->n_planes = vinfo.depth;
}

// The text of the resource, decoded as the locale says, in the message.
lisp_object invalid_visual_message(const char *spec) {
  // The value goes in as raw bytes first, because its encoding is the locale's; it is decoded only
  // when a locale coding system is set, and otherwise stays a unibyte string.
  lisp_object text = build_unibyte_string(spec);
  if (!NILP(Vlocale_coding_system)) text = code_convert_string_norecord(text, Vlocale_coding_system, false);
  lisp_object pieces[] = {build_string("Invalid visual specification '"), text, build_string("'")};
  return Fconcat(3, pieces);
}

// The resource name the display was opened with.
const char *resource_name() { return STRINGP(Vx_resource_name) ? SSDATA(Vx_resource_name) : "rerid"; }

// Open display NAME with the resource line XRM (a string or nil) under the
// validated `x-resource-name'.  Opening runs Lisp, which may move string
// data: it is given copies.
x_display_info *open_display(lisp_object name, lisp_object xrm, bool must_succeed) {
  // Precondition: Vx_resource_name is a string, as SBYTES and SDATA are applied to it unchecked.
  // Both callers run validate_x_resource_name just before. A null result means the display could
  // not be opened; reporting that is left to the caller.
  USE_SAFE_ALLOCA;
  char *xrm_copy = nullptr;
  if (!NILP(xrm)) {
    // SBYTES does not count the terminating NUL, so one more byte is allocated and copied to keep
    // the copy a C string.
    xrm_copy = static_cast<char *>(SAFE_ALLOCA(size_t(SBYTES(xrm)) + 1));
    memcpy(xrm_copy, SDATA(xrm), size_t(SBYTES(xrm)) + 1);
  }
  char *resource = static_cast<char *>(SAFE_ALLOCA(size_t(SBYTES(Vx_resource_name)) + 1));
  memcpy(resource, SDATA(Vx_resource_name), size_t(SBYTES(Vx_resource_name)) + 1);
  x_display_info *dpyinfo = x_term_init(name, xrm_copy, resource, must_succeed);
  SAFE_FREE();
  return dpyinfo;
}

}  // namespace

// Chooses the visual from the visualClass resource, or takes the screen's default visual when
// there is none. Returns nil once dpyinfo is filled in, or a Lisp string with the error text; it
// signals nothing itself, and on failure the visual fields are left as they were.
lisp_object select_visual(x_display_info *dpyinfo) {
  Display *dpy = dpyinfo->display;
  Screen *screen = dpyinfo->screen;
  int screen_number = XScreenNumberOfScreen(screen);
  char name[256];
  // The instance name starts with the current resource name, so with Vx_resource_name unset the
  // lookup is for "rerid.visualClass"; the class name beside it is fixed.
  snprintf(name, sizeof name, "%s.visualClass", resource_name());
  const char *value = x_get_string_resource(&dpyinfo->resource_db, name, "Rerid.VisualClass");
  if (!value) {
    // A Visual does not portably give its own depth, so the default visual is looked up again by
    // its ID on this screen to get the full XVisualInfo record.
    XVisualInfo vinfo_template{};
    vinfo_template.visualid = XVisualIDFromVisual(DefaultVisualOfScreen(screen));
    vinfo_template.screen = screen_number;
    int n_visuals = 0;
    XVisualInfo *vinfo = XGetVisualInfo(dpy, VisualIDMask | VisualScreenMask, &vinfo_template, &n_visuals);
    if (!vinfo || n_visuals <= 0) {
      if (vinfo) XFree(vinfo);
      return build_string("Can't get proper X visual info");
    }
    take_visual(dpyinfo, *vinfo);
    // take_visual has copied the record by value, so the list can go. The Visual it points to
    // belongs to the Display and outlives the list.
    XFree(vinfo);
    return Qnil;
  }
  // CLASS-DEPTH: the depth follows the first dash; without one it is 0.
  char spec[256];
  // A copy is cut at the dash, so that value stays whole for the error message.
  snprintf(spec, sizeof spec, "%s", value);
  int depth = 0;
  if (char *dash = strchr(spec, '-')) {
    // "TrueColor-24" gives depth 24 and leaves "TrueColor" in spec. Text after the dash that does
    // not start with a number gives depth 0.
    depth = atoi(dash + 1);
    *dash = '\0';
  }
  // The index doubles as the X class number: StaticGray is 0 and DirectColor 5 in the X headers,
  // so visual_classes must keep that order. "truecolor-24" matches at index 4 whatever its case,
  // and 4 is the class asked of the server.
  for (int cls = 0; cls < int(sizeof visual_classes / sizeof *visual_classes); cls++) {
    if (strcasecmp(spec, visual_classes[cls]) != 0) continue;
    XVisualInfo vinfo;
    // A known class that the screen lacks at this depth ends the search, since no other name can
    // match; it gets the same message as an unknown class.
    if (!XMatchVisualInfo(dpy, screen_number, depth, cls, &vinfo)) break;
    take_visual(dpyinfo, vinfo);
    return Qnil;
  }
  return invalid_visual_message(value);
}

// ---------------------------------------------------------------------------
// Colour names.

void gamma_correct(frame *f, XColor *color) {
  // Zero stands for no correction. Otherwise each component is scaled to 0..1, raised to the power
  // gamma, scaled back and rounded to nearest.
  if (f->gamma == 0) return;
  // With gamma 2, a component of 32768 becomes about 0.50001, squared 0.25001, which scales back
  // to 16384. The ends 0 and 65535 stay put for any positive gamma.
  for (unsigned short *c : {&color->red, &color->green, &color->blue})
    *c = (unsigned short)(std::pow(*c / 65535.0, f->gamma) * 65535.0 + 0.5);
}

// Looks NAME up on F's display and, when ALLOC is set, also allocates it in the frame's colormap.
// Returns false if either step fails, and then *color is not touched, so callers must test the
// result before reading it.
bool x_defined_color(frame *f, const char *name, color_record *color, bool alloc, bool make_index) {
  (void)make_index;
  // One XColor serves both steps: the parser fills it and the allocator takes it in place, so with
  // ALLOC the values copied out below are those left after allocation.
  XColor xc{};
  block_input();
  bool ok = x_parse_color(f, name, &xc);
  if (ok && alloc) ok = x_alloc_nearest_color(f, FRAME_X_COLORMAP(f), &xc);
  unblock_input();
  if (ok) {
    color->pixel = xc.pixel;
    color->red = xc.red, color->green = xc.green, color->blue = xc.blue;
  }
  return ok;
}

// Turns a colour name into a pixel for F, allocating it in the frame's colormap. It returns only
// with a usable pixel; an unknown name, or one that cannot be allocated, signals a Lisp error.
unsigned long x_decode_color(frame *f, lisp_object color_name, int mono_color) {
  CHECK_STRING(color_name);
  // On a one-plane display the caller's mono_color is the answer and the name is not looked up, so
  // a misspelt colour raises no error there.
  if (FRAME_DISPLAY_INFO(f)->n_planes == 1) return (unsigned long)mono_color;
  color_record color{};
  if (x_defined_color(f, SSDATA(color_name), &color, true, false)) return color.pixel;
  xsignal2(Qerror, build_string("Undefined color"), color_name);
}

DEFUN("xw-color-defined-p", Fxw_color_defined_p, Sxw_color_defined_p, 1, 2, 0,
      "Return t if COLOR names a colour on the display of FRAME.\n"
      "FRAME defaults to the selected frame.")
(lisp_object color, lisp_object frame_) {
  frame *f = decode_window_system_frame(frame_);
  CHECK_STRING(color);
  color_record c{};
  // ALLOC is false: asking about a colour must not use up a colormap cell.
  return x_defined_color(f, SSDATA(color), &c, false, false) ? Qt : Qnil;
}

DEFUN("xw-color-values", Fxw_color_values, Sxw_color_values, 1, 2, 0,
      "Return (RED GREEN BLUE), each from 0 to 65535, of COLOR on the display of\n"
      "FRAME, or nil when it names no colour there.  FRAME defaults to the\n"
      "selected frame.")
(lisp_object color, lisp_object frame_) {
  frame *f = decode_window_system_frame(frame_);
  CHECK_STRING(color);
  color_record c{};
  // Nothing is allocated here either, so only the red, green and blue parts of the record are
  // used, not its pixel.
  if (!x_defined_color(f, SSDATA(color), &c, false, false)) return Qnil;
  return list3(make_fixnum(c.red), make_fixnum(c.green), make_fixnum(c.blue));
}

// ---------------------------------------------------------------------------
// Display designators and connections.

x_display_info *x_display_info_for_name(lisp_object name) {
  // The first element of each display's font_cache is the display's name, and x-display-list reads
  // the same place. The names are compared as strings, so two spellings of one server count as
  // different displays.
  for (x_display_info *d = x_display_list; d; d = d->next)
    if (!NILP(Fstring_equal(XCAR(d->fonts.font_cache), name))) return d;
  return nullptr;
}

// Resolves a display designator for the commands below. It does not return null: a designator that
// leads to no display signals an error. Nil, a terminal, a string and a frame are tried in that
// order, and a string may open a new connection as a side effect.
x_display_info *check_x_display_info(lisp_object object) {
  if (NILP(object)) {
    // Nil prefers the display of the selected frame, but that frame may be a text frame or already
    // dead; then the head of the display list serves.
    frame *sf = XFRAME(selected_frame);
    if (FRAME_X_P(sf) && FRAME_LIVE_P(sf)) return FRAME_DISPLAY_INFO(sf);
    if (x_display_list) return x_display_list;
    error("X windows are not in use or not initialized");
  }
  if (TERMINALP(object)) {
    terminal *t = decode_live_terminal(object);
    // The type must be tested before the cast below, because display_info is an untyped pointer
    // whose meaning depends on the kind of terminal.
    if (t->type != terminal_x_window) error("Terminal %d is not an X display", int(t->id));
    return static_cast<x_display_info *>(t->display_info);
  }
  if (STRINGP(object)) {
    // A display that is already open is reused, so repeated queries with the same name share one
    // connection.
    if (x_display_info *d = x_display_info_for_name(object)) return d;
    // A connection opened implicitly takes its resource name from the program's invocation name,
    // replacing any earlier value of the Lisp variable. The validation must follow, as
    // open_display needs a string.
    Vx_resource_name = Vinvocation_name;
    validate_x_resource_name();
    x_display_info *d = open_display(object, Qnil, false);
    if (!d) error("Cannot connect to X server %s", SSDATA(object));
    return d;
  }
  // Anything else is taken as a frame, and the decoder has to accept or reject it.
  return FRAME_DISPLAY_INFO(decode_window_system_frame(object));
}

DEFUN("x-open-connection", Fx_open_connection, Sx_open_connection, 1, 3, 0,
      "Open a connection to the display server DISPLAY.\n"
      "DISPLAY names the server, as in \"host:0\".  XRM-STRING, when a string, is a\n"
      "line of X resources that overrides the server's.  When MUST-SUCCEED is\n"
      "non-nil, failing to open the display ends the program.")
(lisp_object display, lisp_object xrm_string, lisp_object must_succeed) {
  // The arguments are checked before open_display, which reads them as strings without checking.
  CHECK_STRING(display);
  if (!NILP(xrm_string)) CHECK_STRING(xrm_string);
  // Unlike the implicit opening in check_x_display_info, this keeps the user's x-resource-name and
  // only validates it.
  validate_x_resource_name();
  if (!open_display(display, xrm_string, !NILP(must_succeed))) {
    // The two failure paths differ: fatal ends the program, while error returns control to Lisp
    // with the session intact.
    if (!NILP(must_succeed))
      fatal("Cannot connect to X server %s.\n"
            "Check the DISPLAY environment variable or use `-d'.\n"
            "Also use the `xauth' program to verify that you have the proper\n"
            "authorization information needed to connect the X server.\n"
            "An insecure way to solve the problem may be to use `xhost'.\n",
            SSDATA(display));
    error("Cannot connect to X server %s", SSDATA(display));
  }
  return Qnil;
}

DEFUN("x-close-connection", Fx_close_connection, Sx_close_connection, 1, 1, 0,
      "Close the connection to the X display TERMINAL, a display designator.\n"
      "A display that still has frames cannot be closed.")
(lisp_object terminal_) {
  // With a name that is not open yet, the designator lookup first connects, and that new display
  // is then the one closed.
  x_display_info *dpyinfo = check_x_display_info(terminal_);
  // Frames hold pointers to their display record, so the terminal may be deleted only when the
  // count has dropped to zero.
  if (dpyinfo->reference_count > 0) error("Display still has frames on it");
  x_delete_terminal(dpyinfo->terminal_);
  return Qnil;
}

DEFUN("x-display-list", Fx_display_list, Sx_display_list, 0, 0, 0,
      "Return the names of the open X displays, the first one opened first.")
() {
  lisp_object result = Qnil;
  // Consing onto the front reverses the chain: displays linked as B, then A come out as (A B).
  for (x_display_info *d = x_display_list; d; d = d->next) result = Fcons(XCAR(d->fonts.font_cache), result);
  return result;
}

DEFUN("x-synchronize", Fx_synchronize, Sx_synchronize, 1, 2, 0,
      "Make each request to the X server of TERMINAL wait for its answer when ON\n"
      "is non-nil, and stop that otherwise.  Slow; for finding which request\n"
      "failed.  TERMINAL is a display designator, nil for the selected frame's.")
(lisp_object on, lisp_object terminal_) {
  x_display_info *dpyinfo = check_x_display_info(terminal_);
  block_input();
  // The setting belongs to the whole connection, so it affects all frames on this display and
  // lasts until it is turned off by another call.
  XSynchronize(dpyinfo->display, !NILP(on));
  unblock_input();
  return Qnil;
}

// ---------------------------------------------------------------------------
// Server and screen queries.

DEFUN("x-get-modifier-masks", Fx_get_modifier_masks, Sx_get_modifier_masks, 0, 1, 0,
      "Return the X modifier masks of the display TERMINAL as a list:\n"
      "(HYPER SUPER ALT SHIFT-LOCK META), each the X modifier bits that mean it.")
(lisp_object terminal_) {
  x_display_info *dpyinfo = check_x_display_info(terminal_);
  block_input();
  lisp_object masks = x_get_keyboard_modifiers(dpyinfo);
  unblock_input();
  return masks;
}

DEFUN("xw-display-color-p", Fxw_display_color_p, Sxw_display_color_p, 0, 1, 0,
      "Return t if the X display TERMINAL shows colours.")
(lisp_object terminal_) {
  x_display_info *dpyinfo = check_x_display_info(terminal_);
  // Two planes give at most four values, which count as shades and not as colours.
  // x-display-grayscale-p draws its line one plane lower, so a two-plane display is grey but not
  // coloured.
  if (dpyinfo->n_planes <= 2) return Qnil;
  switch (dpyinfo->visual_info.c_class) {
    case StaticColor:
    case PseudoColor:
    case TrueColor:
    case DirectColor: return Qt;
    // StaticGray and GrayScale land here, so a grey visual of 8 planes still answers nil.
    default: return Qnil;
  }
}

DEFUN("x-display-grayscale-p", Fx_display_grayscale_p, Sx_display_grayscale_p, 0, 1, 0,
      "Return t if the X display TERMINAL shows shades of grey.")
(lisp_object terminal_) {
  return check_x_display_info(terminal_)->n_planes > 1 ? Qt : Qnil;
}

DEFUN("x-display-pixel-width", Fx_display_pixel_width, Sx_display_pixel_width, 0, 1, 0,
      "Return the width in pixels of the screen of the X display TERMINAL.")
(lisp_object terminal_) {
  return make_fixnum(x_display_pixel_width(check_x_display_info(terminal_)));
}

DEFUN("x-display-pixel-height", Fx_display_pixel_height, Sx_display_pixel_height, 0, 1, 0,
      "Return the height in pixels of the screen of the X display TERMINAL.")
(lisp_object terminal_) {
  return make_fixnum(x_display_pixel_height(check_x_display_info(terminal_)));
}

DEFUN("x-display-planes", Fx_display_planes, Sx_display_planes, 0, 1, 0,
      "Return the depth of the visual the X display TERMINAL uses for frames.")
(lisp_object terminal_) {
  // This is n_planes as take_visual recorded it, so it follows a visualClass resource and may
  // differ from the depth of the screen's default visual.
  return make_fixnum(check_x_display_info(terminal_)->n_planes);
}

DEFUN("x-display-color-cells", Fx_display_color_cells, Sx_display_color_cells, 0, 1, 0,
      "Return the number of colours the X display TERMINAL can show at once.")
(lisp_object terminal_) {
  x_display_info *dpyinfo = check_x_display_info(terminal_);
  // For TrueColor and DirectColor, colormap_size counts the entries of one component map, not the
  // colours, so the number is worked out from the depth instead.
  int cls = dpyinfo->visual_info.c_class;
  if (cls == TrueColor || cls == DirectColor) {
    // Planes beyond 24 are not counted as colour: depths 24 and 32 both give 2 to the 24th,
    // 16777216, while depth 16 gives 65536.
    int planes = dpyinfo->n_planes > 24 ? 24 : dpyinfo->n_planes;
    return make_fixnum(intmax_t(1) << planes);
  }
  return make_fixnum(dpyinfo->visual_info.colormap_size);
}

DEFUN("x-server-max-request-size", Fx_server_max_request_size, Sx_server_max_request_size, 0, 1, 0,
      "Return the largest request, in four-byte units, the X server of TERMINAL takes.")
(lisp_object terminal_) {
  // XMaxRequestSize gives the core protocol limit; the larger limit of the BIG-REQUESTS extension
  // is not included.
  return make_fixnum(XMaxRequestSize(check_x_display_info(terminal_)->display));
}

DEFUN("x-server-vendor", Fx_server_vendor, Sx_server_vendor, 0, 1, 0,
      "Return the vendor string of the X server of TERMINAL.")
(lisp_object terminal_) {
  const char *vendor = ServerVendor(check_x_display_info(terminal_)->display);
  // A null vendor becomes an empty string, so the result is a Lisp string in either case.
  return build_string(vendor ? vendor : "");
}

DEFUN("x-server-version", Fx_server_version, Sx_server_version, 0, 1, 0,
      "Return (MAJOR MINOR RELEASE): the protocol version and the vendor's release\n"
      "number of the X server of TERMINAL.")
(lisp_object terminal_) {
  Display *dpy = check_x_display_info(terminal_)->display;
  return list3(make_int(ProtocolVersion(dpy)), make_int(ProtocolRevision(dpy)), make_int(VendorRelease(dpy)));
}

DEFUN("x-server-input-extension-version", Fx_server_input_extension_version, Sx_server_input_extension_version, 0,
      1, 0, "Return nil: the input extension is not used.")
(lisp_object terminal_) {
  // The result is dropped, but the call matters: a bad designator still signals an error, as in
  // the other queries.
  check_x_display_info(terminal_);
  return Qnil;
}

DEFUN("x-display-screens", Fx_display_screens, Sx_display_screens, 0, 1, 0,
      "Return the number of screens of the X server of TERMINAL.")
(lisp_object terminal_) {
  return make_fixnum(ScreenCount(check_x_display_info(terminal_)->display));
}

DEFUN("x-display-mm-width", Fx_display_mm_width, Sx_display_mm_width, 0, 1, 0,
      "Return the width in millimetres of the screen of the X display TERMINAL.")
(lisp_object terminal_) {
  // The size comes from the Screen structure that Xlib keeps in the client, so no request goes to
  // the server and input need not be blocked.
  return make_fixnum(WidthMMOfScreen(check_x_display_info(terminal_)->screen));
}

DEFUN("x-display-mm-height", Fx_display_mm_height, Sx_display_mm_height, 0, 1, 0,
      "Return the height in millimetres of the screen of the X display TERMINAL.")
(lisp_object terminal_) {
  return make_fixnum(HeightMMOfScreen(check_x_display_info(terminal_)->screen));
}

DEFUN("x-display-backing-store", Fx_display_backing_store, Sx_display_backing_store, 0, 1, 0,
      "Return when the screen of the X display TERMINAL keeps covered contents:\n"
      "`not-useful', `when-mapped' or `always'.")
(lisp_object terminal_) {
  // The X constants are mapped one by one to symbols; a value outside the three is an error and
  // not nil, so callers can rely on getting one of the symbols.
  switch (DoesBackingStore(check_x_display_info(terminal_)->screen)) {
    case NotUseful: return Qnot_useful;
    case WhenMapped: return Qwhen_mapped;
    case Always: return Qalways;
    default: error("Strange value for BackingStore parameter of screen");
  }
}

DEFUN("x-display-visual-class", Fx_display_visual_class, Sx_display_visual_class, 0, 1, 0,
      "Return the class of the visual the X display TERMINAL uses: `static-gray',\n"
      "`gray-scale', `static-color', `pseudo-color', `true-color' or `direct-color'.")
(lisp_object terminal_) {
  // Reads the class stored by take_visual, so this names the visual in use for frames and not
  // every class the screen offers.
  switch (check_x_display_info(terminal_)->visual_info.c_class) {
    case StaticGray: return Qstatic_gray;
    case GrayScale: return Qgray_scale;
    case StaticColor: return Qstatic_color;
    case PseudoColor: return Qpseudo_color;
    case TrueColor: return Qtrue_color;
    case DirectColor: return Qdirect_color;
    default: error("Display has an unknown visual class");
  }
}

DEFUN("x-display-save-under", Fx_display_save_under, Sx_display_save_under, 0, 1, 0,
      "Return t if the screen of the X display TERMINAL saves what pop-ups cover.")
(lisp_object terminal_) {
  return DoesSaveUnders(check_x_display_info(terminal_)->screen) ? Qt : Qnil;
}

DEFUN("x-backspace-delete-keys-p", Fx_backspace_delete_keys_p, Sx_backspace_delete_keys_p, 0, 1, 0,
      "Return t if the keyboard of FRAME's display has a Delete and a BackSpace key\n"
      "that give those keysyms, nil if not, and `lambda' when that cannot be told.")
(lisp_object frame_) {
  frame *f = decode_window_system_frame(frame_);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  XkbDescPtr kb = dpyinfo->xkb_desc;
  // Without the XKB key names there is no way to tell which physical keys exist, hence the third
  // answer, `lambda'.
  if (!dpyinfo->supports_xkb || !kb || !kb->names || !kb->names->keys) return Qlambda;
  // Zero means not found yet. That is unambiguous because X keycodes start at 8.
  int delete_keycode = 0, backspace_keycode = 0;
  block_input();
  // The scan stops as soon as both keys are found, and the first key with each name wins.
  for (int i = kb->min_key_code; i < kb->max_key_code && (!delete_keycode || !backspace_keycode); i++) {
    const char *name = kb->names->keys[i].name;
    // XKB key names are four bytes with no terminating NUL when full, so they need memcmp with a
    // fixed length and not strcmp.
    if (!delete_keycode && memcmp(name, "DELE", 4) == 0) delete_keycode = i;
    if (!backspace_keycode && memcmp(name, "BKSP", 4) == 0) backspace_keycode = i;
  }
  // Having the keys is not enough: each keysym must also map back to the key found. If Delete has
  // been remapped to another key, the codes differ and the answer is nil. The nonzero tests come
  // first because XKeysymToKeycode returns 0 for an unmapped keysym, which would otherwise equal a
  // key that was not found.
  bool same = delete_keycode && backspace_keycode &&
              delete_keycode == XKeysymToKeycode(dpyinfo->display, XK_Delete) &&
              backspace_keycode == XKeysymToKeycode(dpyinfo->display, XK_BackSpace);
  unblock_input();
  return same ? Qt : Qnil;
}

// ---------------------------------------------------------------------------
// Window properties.

namespace {

// The window WINDOW_ID names on F's display (0: the root), else F's own.
Window property_window(frame *f, lisp_object window_id, bool outer_p) {
  // A given WINDOW_ID takes precedence over outer_p and is not checked to be a window of F; a bad
  // ID shows up later as an X error in the caller's request.
  if (!NILP(window_id)) {
    // The limit is 32 bits, the width of an X resource ID. The helper accepts a cons as well as a
    // plain integer.
    Window w = Window(cons_to_unsigned(window_id, 0xffffffffu));
    return w ? w : FRAME_DISPLAY_INFO(f)->root_window;
  }
  return outer_p ? FRAME_OUTER_WINDOW(f) : FRAME_X_WINDOW(f);
}

// Takes a void pointer so that it can also serve as an unwind handler. The null test is needed
// because a property read may leave no buffer behind.
void free_xlib_data(void *data) {
  if (data) XFree(data);
}

// One read of PROP on WINDOW as TARGET_TYPE: a unibyte string of its
// bytes, or with VECTOR_RET_P its items converted; nil when it is missing
// (*MISSING set) or the read failed.
lisp_object x_window_property_intern(frame *f, Window window, Atom prop, Atom target_type, bool delete_p,
                                     bool vector_ret_p, bool *missing) {
  Display *dpy = FRAME_X_DISPLAY(f);
  Atom actual_type;
  int actual_format;
  unsigned long actual_size, bytes_remaining;
  unsigned char *data = nullptr;
  *missing = false;
  // The first read asks for zero items: it fetches only the actual type, the format and, in
  // bytes_remaining, the size. Xlib may return a buffer even for this, so it is freed at once.
  int rc = XGetWindowProperty(dpy, window, prop, 0, 0, False, target_type, &actual_type, &actual_format,
                              &actual_size, &bytes_remaining, &data);
  free_xlib_data(data);
  // Cleared so that, if the second read fails without setting data, the buffer just freed is not
  // freed again.
  data = nullptr;
  if (rc != Success) return Qnil;
  // Format 0 is how the server says that the property does not exist. A property of a type other
  // than the one asked for reports its real format, so it is not counted as missing; the second
  // read then yields no items.
  if (actual_format == 0) {
    *missing = true;
    return Qnil;
  }
  // The length argument counts four-byte units, so passing the byte count asks for more than
  // enough: 10 bytes left requests up to 40. The whole value thus comes in one read, which matters
  // for delete_p, because the server deletes a property only when nothing of it remains unread.
  rc = XGetWindowProperty(dpy, window, prop, 0, long(bytes_remaining), delete_p, target_type, &actual_type,
                          &actual_format, &actual_size, &bytes_remaining, &data);
  if (rc != Success) {
    free_xlib_data(data);
    return Qnil;
  }
  ptrdiff_t depth = specpdl_depth();
  // Building Lisp objects can leave this function by a nonlocal exit, so the Xlib buffer is handed
  // to the unwind stack and freed by unbind_to on either path.
  record_unwind_protect_ptr(free_xlib_data, data);
  if (actual_format == 32) {
    // Xlib hands out 32-bit items as longs.
    auto *from = reinterpret_cast<const long *>(data);
    // The items are packed in place. Going upwards is essential: with 8-byte longs, item i is read
    // at byte 8i and written at byte 4i, so no item is overwritten before it is read. Three items
    // shrink from 24 bytes to 12, which is the length computed below as 32 / 8 * 3. The vector
    // conversion gets the packed form too.
    auto *to = reinterpret_cast<uint32_t *>(data);
    for (unsigned long i = 0; i < actual_size; i++) to[i] = uint32_t(from[i]);
  }
  lisp_object result =
      vector_ret_p ? x_property_data_to_lisp(f, data, actual_type, actual_format, actual_size)
                   : make_unibyte_string(reinterpret_cast<const char *>(data),
                                         ptrdiff_t(actual_format / 8 * actual_size));
  return unbind_to(depth, result);
}

}  // namespace

DEFUN("x-change-window-property", Fx_change_window_property, Sx_change_window_property, 2, 7, 0,
      "Set the property PROP (a string) of a window to VALUE, and return VALUE.\n"
      "VALUE is a string of bytes, or a list of numbers, strings (atoms of that\n"
      "name) and conses of numbers.  The window is FRAME's (nil: the selected\n"
      "frame's), its outer window when OUTER-P is non-nil, or WINDOW-ID (0: the\n"
      "root window).  TYPE names the property type, STRING when nil; FORMAT is\n"
      "8, 16 or 32 bits per item, 8 when nil.")
(lisp_object prop, lisp_object value, lisp_object frame_, lisp_object type, lisp_object format,
 lisp_object outer_p, lisp_object window_id) {
  frame *f = decode_window_system_frame(frame_);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  CHECK_STRING(prop);
  if (!NILP(type)) CHECK_STRING(type);
  int element_format = 8;
  if (!NILP(format)) {
    CHECK_FIXNUM(format);
    // Only these three item sizes exist in the X protocol.
    if (XFIXNUM(format) != 8 && XFIXNUM(format) != 16 && XFIXNUM(format) != 32)
      error("FORMAT must be one of 8, 16 or 32");
    element_format = int(XFIXNUM(format));
  }
  // Xlib takes 32-bit items as longs.
  ptrdiff_t element_size = element_format == 32 ? ptrdiff_t(sizeof(long)) : element_format / 8;
  // From here on data is either a temporary buffer, released by SAFE_FREE after the request, or
  // the bytes of the Lisp string itself, which are not copied.
  USE_SAFE_ALLOCA;
  unsigned char *data;
  ptrdiff_t nelements;
  if (CONSP(value)) {
    // The list is checked and counted in a first pass and converted in a second, so the buffer is
    // sized exactly and the filling code meets only valid items.
    nelements = x_check_property_data(value);
    if (nelements == -1) error("Bad data in VALUE, must be number, string or cons");
    // The extra byte keeps the allocation from being empty.
    data = static_cast<unsigned char *>(SAFE_ALLOCA(size_t(nelements) * size_t(element_size) + 1));
    x_fill_property_data(dpyinfo, value, data, nelements, element_format);
  } else {
    CHECK_STRING(value);
    // The item count is passed to Xlib as an int, so a longer string would not fit.
    if (SBYTES(value) > INT_MAX) error("VALUE too long");
    // For format 32 the divisor is sizeof(long), so where a long has 8 bytes a 16-byte string
    // holds two items and a 12-byte one is refused. For format 16 the length must be even.
    if (SBYTES(value) % element_size) error("VALUE must contain an integral number of octets for FORMAT");
    nelements = SBYTES(value) / element_size;
    data = SDATA(value);
  }
  // The argument checks and the window lookup come before block_input, so an error in them cannot
  // leave input blocked.
  Window target = property_window(f, window_id, !NILP(outer_p));

  block_input();
  Atom prop_atom = x_intern_cached_atom(dpyinfo, SSDATA(prop), false);
  Atom target_type = NILP(type) ? XA_STRING : x_intern_cached_atom(dpyinfo, SSDATA(type), false);
  // X errors arrive asynchronously, so a bad window ID is not reported by XChangeProperty itself.
  // The check has to come after the request and before catching ends, or the error would go to the
  // general handler.
  x_catch_errors_for_lisp(dpyinfo);
  XChangeProperty(dpyinfo->display, target, prop_atom, target_type, element_format, PropModeReplace, data,
                  int(nelements));
  x_check_errors_for_lisp(dpyinfo, "Couldn't change window property: %s");
  x_uncatch_errors_for_lisp(dpyinfo);
  unblock_input();
  // The buffer can be released now because Xlib has already taken its own copy of the data for the
  // request.
  SAFE_FREE();
  return value;
}

DEFUN("x-delete-window-property", Fx_delete_window_property, Sx_delete_window_property, 1, 3, 0,
      "Remove the property PROP (a string) of FRAME's window (nil: the selected\n"
      "frame's), or of WINDOW-ID (0: the root window), and return PROP.")
(lisp_object prop, lisp_object frame_, lisp_object window_id) {
  frame *f = decode_window_system_frame(frame_);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  CHECK_STRING(prop);
  // outer_p is false here, so without a WINDOW-ID only the frame's inner window is affected, even
  // though x-window-property would also look at the outer one.
  Window target = property_window(f, window_id, false);
  block_input();
  Atom prop_atom = x_intern_cached_atom(dpyinfo, SSDATA(prop), false);
  x_catch_errors_for_lisp(dpyinfo);
  // Deleting a property that does not exist is not an error in the X protocol, so PROP is returned
  // in that case too.
  XDeleteProperty(dpyinfo->display, target, prop_atom);
  x_check_errors_for_lisp(dpyinfo, "Couldn't delete window property: %s");
  x_uncatch_errors_for_lisp(dpyinfo);
  unblock_input();
  return prop;
}

DEFUN("x-window-property", Fx_window_property, Sx_window_property, 1, 6, 0,
      "Return the value of the property PROP (a string) of FRAME's window, or nil\n"
      "when it has none.  FRAME nil means the selected frame; a property only on\n"
      "its outer window is found too unless WINDOW-ID is given, which names the\n"
      "window (0: the root).  TYPE is the type asked for, STRING when not a\n"
      "string, any type when \"AnyPropertyType\".  DELETE-P non-nil removes the\n"
      "property once read.  The value is a unibyte string of its bytes, or, with\n"
      "VECTOR-RET-P non-nil, its items as numbers, symbols or a vector of them.")
(lisp_object prop, lisp_object frame_, lisp_object type, lisp_object window_id, lisp_object delete_p,
 lisp_object vector_ret_p) {
  frame *f = decode_window_system_frame(frame_);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  CHECK_STRING(prop);
  Window target = property_window(f, window_id, false);
  block_input();
  x_catch_errors(dpyinfo->display);
  // Three cases: a TYPE that is no string, nil included, means STRING; the literal name
  // "AnyPropertyType" turns type matching off; any other name is interned as an atom.
  Atom target_type = !STRINGP(type)                            ? XA_STRING
                     : strcmp(SSDATA(type), "AnyPropertyType") == 0 ? AnyPropertyType
                                                                    : x_intern_cached_atom(dpyinfo, SSDATA(type), false);
  Atom prop_atom = x_intern_cached_atom(dpyinfo, SSDATA(prop), false);
  bool missing;
  lisp_object result =
      x_window_property_intern(f, target, prop_atom, target_type, !NILP(delete_p), !NILP(vector_ret_p), &missing);
  // The outer window is tried only if the property was absent, not if the read failed, and only if
  // the caller named no window. The last test avoids reading the same window twice.
  if (NILP(result) && missing && NILP(window_id) && FRAME_OUTER_WINDOW(f) != target)
    result = x_window_property_intern(f, FRAME_OUTER_WINDOW(f), prop_atom, target_type, !NILP(delete_p),
                                      !NILP(vector_ret_p), &missing);
  // Checked once for both reads, so an X error from either one is signalled instead of being
  // returned as nil.
  x_check_errors(dpyinfo->display, "Can't retrieve window property: %s");
  x_uncatch_errors_after_check();
  unblock_input();
  return result;
}

DEFUN("x-window-property-attributes", Fx_window_property_attributes, Sx_window_property_attributes, 1, 3, 0,
      "Return [TYPE FORMAT LENGTH] of the property PROP (a string) of FRAME's\n"
      "window, or nil when it has none: the type atom as a number, the bits per\n"
      "item and the number of items.  FRAME and WINDOW-ID are as for\n"
      "`x-window-property'.")
(lisp_object prop, lisp_object frame_, lisp_object window_id) {
  frame *f = decode_window_system_frame(frame_);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  CHECK_STRING(prop);
  Window target = property_window(f, window_id, false);
  block_input();
  Display *dpy = dpyinfo->display;
  x_catch_errors(dpy);
  Atom prop_atom = x_intern_cached_atom(dpyinfo, SSDATA(prop), false);
  Atom actual_type;
  int actual_format;
  unsigned long actual_size, bytes_remaining;
  unsigned char *data = nullptr;
  // A zero-length read is enough, because the attributes come with it and no contents are
  // transferred. Any type is accepted, so the format is 0 only when the property is absent.
  int rc = XGetWindowProperty(dpy, target, prop_atom, 0, 0, False, AnyPropertyType, &actual_type, &actual_format,
                              &actual_size, &bytes_remaining, &data);
  free_xlib_data(data);
  if (rc == Success && actual_format == 0 && NILP(window_id) && FRAME_OUTER_WINDOW(f) != target) {
    // Reset for the same reason as in x_window_property_intern: the pointer was just freed, and a
    // failed second call may not replace it.
    data = nullptr;
    rc = XGetWindowProperty(dpy, FRAME_OUTER_WINDOW(f), prop_atom, 0, 0, False, AnyPropertyType, &actual_type,
                            &actual_format, &actual_size, &bytes_remaining, &data);
    free_xlib_data(data);
  }
  lisp_object attributes = Qnil;
  if (rc == Success && actual_format != 0) {
    attributes = make_vector(3, Qnil);
    ASET(attributes, 0, make_uint(actual_type));
    ASET(attributes, 1, make_fixnum(actual_format));
    // As nothing was read, bytes_remaining is the full size. The server counts 4 bytes per 32-bit
    // item whatever the size of a long, so 12 bytes at format 32 make 3 items. The format test
    // above also keeps this from dividing by zero.
    ASET(attributes, 2, make_uint(bytes_remaining / unsigned(actual_format / 8)));
  }
  x_check_errors(dpy, "Can't retrieve window property: %s");
  x_uncatch_errors_after_check();
  unblock_input();
  return attributes;
}

// ---------------------------------------------------------------------------
// Geometry strings, parsed for the frame code, which keeps X out.

static_assert(GEOMETRY_X == XValue && GEOMETRY_Y == YValue && GEOMETRY_WIDTH == WidthValue &&
              GEOMETRY_HEIGHT == HeightValue && FRAME_X_NEGATIVE == XNegative && FRAME_Y_NEGATIVE == YNegative);

// The result is a bit mask of the parts found in the string, and only those outputs are written;
// the caller must test the bits before using a value. The assertion above lets the mask pass
// through untranslated.
int x_parse_geometry_string(const char *string, int *x, int *y, unsigned *width, unsigned *height) {
  return XParseGeometry(string, x, y, width, height);
}

DEFUN("x-uses-old-gtk-dialog", Fx_uses_old_gtk_dialog, Sx_uses_old_gtk_dialog, 0, 0, 0,
      "Return nil: no toolkit file dialog is used here.")
() { return Qnil; }

void syms_of_xfns() {
  syms_of_xfns_frame();
  syms_of_xfns_params();
  syms_of_xfns_monitors();
  syms_of_xfns_tip();
  // Runs now and again after a dump is loaded, so the redisplay interface also gets these pointers
  // in a session that starts from a dump.
  pdumper_do_now_and_after_load([] {
    x_redisplay_interface.frame_parm_handlers = x_frame_parm_handlers;
    x_redisplay_interface.default_font_parameter = x_default_font_parameter;
  });
  // These symbols are the return values of x-display-backing-store and x-display-visual-class, so
  // their names are part of what Lisp callers see.
  DEFSYM(Qnot_useful, "not-useful");
  DEFSYM(Qwhen_mapped, "when-mapped");
  DEFSYM(Qalways, "always");
  DEFSYM(Qstatic_gray, "static-gray");
  DEFSYM(Qgray_scale, "gray-scale");
  DEFSYM(Qstatic_color, "static-color");
  DEFSYM(Qpseudo_color, "pseudo-color");
  DEFSYM(Qtrue_color, "true-color");
  DEFSYM(Qdirect_color, "direct-color");
}
