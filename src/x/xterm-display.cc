// Opening an X connection as a terminal: the display record, the keyboard it
// shares or gets, the extensions and resolution of the server, and the
// module's Lisp variables.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/Intrinsic.h>
#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/StringDefs.h>
#include <X11/Vendor.h>
#include <X11/Xcms.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xdbe.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/sync.h>

#include "alloc.h"
#include "atimer.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "globals.h"
#include "textconv.h"
#include "keyboard.h"
#include "pdumper.h"
#include "process.h"
#include "rerid.h"
#include "sysdep.h"
#include "xdisp.h"
#include "xfns.h"
#include "xmenu.h"
#include "xsettings.h"
#include "xsmfns.h"
#include "xterm-display.h"
#include "xterm-dnd.h"

x_display_info *x_display_list;
redisplay_interface x_redisplay_interface;

namespace {

int x_initialized;
XtAppContext Xt_app_con;
int x_display_id;

// Options the toolkit reads from the argument vector.
XrmOptionDescRec rerid_options[] = {
    {const_cast<char *>("-geometry"), const_cast<char *>(".geometry"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-iconic"), const_cast<char *>(".iconic"), XrmoptionNoArg, const_cast<char *>("yes")},
    {const_cast<char *>("-internal-border-width"), const_cast<char *>("*ReridScreen.internalBorderWidth"),
     XrmoptionSepArg, nullptr},
    {const_cast<char *>("-ib"), const_cast<char *>("*ReridScreen.internalBorderWidth"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-T"), const_cast<char *>("*ReridShell.title"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-wn"), const_cast<char *>("*ReridShell.title"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-title"), const_cast<char *>("*ReridShell.title"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-iconname"), const_cast<char *>("*ReridShell.iconName"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-in"), const_cast<char *>("*ReridShell.iconName"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-mc"), const_cast<char *>("*pointerColor"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-cr"), const_cast<char *>("*cursorColor"), XrmoptionSepArg, nullptr},
};

String fallback_resources[] = {nullptr};

// The String-to-Pixel converter's arguments, from the widget converted for.
XtConvertArgRec cvt_string_to_pixel_args[] = {
    {XtWidgetBaseOffset, reinterpret_cast<XtPointer>(offsetof(WidgetRec, core.screen)), sizeof(Screen *)},
    {XtWidgetBaseOffset, reinterpret_cast<XtPointer>(offsetof(WidgetRec, core.colormap)), sizeof(Colormap)},
};

// The widget set's cursor conversions are cached for good, keyed by
// display, so a display opened later at a closed one's address was handed
// the closed connection's cursor IDs (BadCursor). The display record's
// serial, unique to each connection, joins the key.
void display_arg(Widget w, Cardinal *, XrmValue *value) {
  static Display *dpy;
  dpy = XtDisplay(w);
  value->size = sizeof dpy;
  value->addr = reinterpret_cast<XPointer>(&dpy);
}

void display_serial_arg(Widget w, Cardinal *, XrmValue *value) {
  static int serial;
  x_display_info *dpyinfo = x_display_info_for_display(XtDisplay(w));
  serial = dpyinfo ? dpyinfo->serial : 0;
  value->size = sizeof serial;
  value->addr = reinterpret_cast<XPointer>(&serial);
}

XtConvertArgRec cvt_string_to_cursor_args[] = {
    {XtProcedureArg, reinterpret_cast<XtPointer>(display_arg), 0},
    {XtProcedureArg, reinterpret_cast<XtPointer>(display_serial_arg), 0},
};

// The toolkit's own String-to-Cursor conversion, given the display alone.
Boolean cvt_string_to_cursor(Display *dpy, XrmValue *args, Cardinal *, XrmValue *from, XrmValue *to,
                             XtPointer *data) {
  Cardinal display_only = 1;
  return XtCvtStringToCursor(dpy, args, &display_only, from, to, data);
}

// The resource NAME (class CLASS_NAME) of the program named MYNAME, or null.
const char *display_resource(x_display_info *dpyinfo, const char *myname, const char *name, const char *class_name) {
  char full_name[256], full_class[256];
  snprintf(full_name, sizeof full_name, "%s.%s", myname, name);
  snprintf(full_class, sizeof full_class, "Rerid.%s", class_name);
  return x_get_string_resource(&dpyinfo->resource_db, full_name, full_class);
}

// Whether that resource is one of the words A and B.
bool resource_is(x_display_info *dpyinfo, const char *myname, const char *name, const char *class_name, const char *a,
                 const char *b) {
  const char *v = display_resource(dpyinfo, myname, name, class_name);
  return v && (strcmp(v, a) == 0 || strcmp(v, b) == 0);
}

// The display name with the local forms of the host removed, for comparing.
const char *strip_local_host(const char *name) {
  if (strncmp(name, "unix:", 5) == 0) name += 4;
  if (STRINGP(Vsystem_name)) {
    const char *host = reinterpret_cast<const char *>(SDATA(Vsystem_name));
    size_t len = strlen(host);
    if (strncmp(name, host, len) == 0 && name[len] == ':') return name + len;
    const char *dot = strchr(host, '.');
    size_t short_len = dot ? size_t(dot - host) : len;
    if (dot && strncmp(name, host, short_len) == 0 && name[short_len] == ':') return name + short_len;
  }
  return name;
}

void set_kboard(terminal *term, const char *vendor) {
  for (x_display_info *share = x_display_list; share; share = share->next)
    if (same_x_server(SSDATA(XCAR(share->fonts.font_cache)), term->name ? term->name : "")) {
      term->kboard_ = share->terminal_->kboard_;
      term->kboard_->terminal_count++;
      return;
    }
  kboard *kb = allocate_kboard(Qx);
  term->kboard_ = kb;
  // Input handling must not meet the half-made terminal while Lisp runs.
  terminal **link = &terminal_list;
  while (*link != term) link = &(*link)->next_terminal;
  *link = term->next_terminal;
  unblock_input();
  lisp_object args[] = {Qvendor_specific_keysyms, build_string(vendor)};
  kb->Vsystem_key_alist_ = safe_funcall(2, args);
  block_input();
  term->next_terminal = terminal_list;
  terminal_list = term;
  if (current_kboard == initial_kboard) current_kboard = kb;
  kb->terminal_count++;
}

void set_true_color_masks(x_display_info *dpyinfo) {
  Visual *v = dpyinfo->visual;
  get_bits_and_offset(v->red_mask, &dpyinfo->red_bits, &dpyinfo->red_offset);
  get_bits_and_offset(v->blue_mask, &dpyinfo->blue_bits, &dpyinfo->blue_offset);
  get_bits_and_offset(v->green_mask, &dpyinfo->green_bits, &dpyinfo->green_offset);
  if (XRenderPictFormat *fmt = dpyinfo->render_format) {
    dpyinfo->alpha_mask = (unsigned long)fmt->direct.alphaMask << fmt->direct.alpha;
  } else {
    XColor white{};
    white.red = white.green = white.blue = 0xffff;
    if (XAllocColor(dpyinfo->display, dpyinfo->colormap, &white))
      dpyinfo->alpha_mask = white.pixel & ~(v->red_mask | v->green_mask | v->blue_mask);
  }
  if (dpyinfo->alpha_mask)
    get_bits_and_offset(dpyinfo->alpha_mask, &dpyinfo->alpha_bits, &dpyinfo->alpha_offset);
}

void query_xkb(x_display_info *dpyinfo) {
  Display *dpy = dpyinfo->display;
  int major = XkbMajorVersion, minor = XkbMinorVersion, op, error;
  if (XkbLibraryVersion(&major, &minor) &&
      XkbQueryExtension(dpy, &op, &dpyinfo->xkb_event_type, &error, &major, &minor)) {
    dpyinfo->supports_xkb = true;
    dpyinfo->xkb_desc = XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask | XkbVirtualModsMask,
                                  XkbUseCoreKbd);
    if (dpyinfo->xkb_desc) XkbGetNames(dpy, XkbAllNamesMask, dpyinfo->xkb_desc);
    XkbSelectEvents(dpy, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
  }
  unsigned int fallback = XkbLC_ControlFallback;
  XkbSetXlibControls(dpy, fallback, 0);
}

// A server whose fonts cannot give the toolkit's default has dialogs use one that exists.
void check_dialog_font(x_display_info *dpyinfo) {
  Display *dpy = dpyinfo->display;
  x_catch_errors(dpy);
  XrmValue from, to;
  Font font = 0;
  from.addr = const_cast<char *>("XtDefaultFont");
  from.size = sizeof "XtDefaultFont";
  to.size = sizeof font;
  to.addr = reinterpret_cast<XPointer>(&font);
  XrmValue display_arg;
  display_arg.addr = reinterpret_cast<XPointer>(&dpy);
  display_arg.size = sizeof dpy;
  bool converted = XtCallConverter(dpy, XtCvtStringToFont, &display_arg, 1, &from, &to, nullptr);
  XFontStruct *query = converted ? XQueryFont(dpy, font) : nullptr;
  if (x_had_errors_p(dpy) || !query) XrmPutLineResource(&dpyinfo->resource_db, "Rerid.dialog.*.font: 9x15");
  if (query) XFreeFontInfo(nullptr, query, 1);
  x_uncatch_errors_after_check();
}

XIMStyle input_style(const char *v) {
  if (!v) return 0;
  if (strcmp(v, "callback") == 0) return XIMPreeditCallbacks | XIMStatusNothing;
  if (strcmp(v, "none") == 0 || strcmp(v, "root") == 0) return XIMPreeditNothing | XIMStatusNothing;
  if (strcmp(v, "overthespot") == 0) return XIMPreeditPosition | XIMStatusNothing;
  if (strcmp(v, "offthespot") == 0) return XIMPreeditArea | XIMStatusArea;
  return 0;
}

void open_input_method(x_display_info *dpyinfo, const char *resource_name) {
  if (!XSupportsLocale() || !dpyinfo->use_xim) return;
  // XMODIFIERS names the input method to connect to.
  XSetLocaleModifiers("");
  dpyinfo->xim = XOpenIM(dpyinfo->display, dpyinfo->resource_db, const_cast<char *>(resource_name),
                         const_cast<char *>("Rerid"));
  if (!dpyinfo->xim) return;
  XGetIMValues(dpyinfo->xim, XNQueryInputStyle, &dpyinfo->xim_styles, nullptr);
  const char *locale = XLocaleOfIM(dpyinfo->xim);
  lisp_object args[] = {Vx_input_coding_function, build_string(locale ? locale : "")};
  dpyinfo->xim_coding = NILP(Vx_input_coding_function) ? Qnil : safe_funcall(2, args);
}

}  // namespace

bool same_x_server(const char *a, const char *b) {
  a = strip_local_host(a);
  b = strip_local_host(b);
  if (!*a) return false;
  // Past the colon, a screen suffix or the end of either name ends the comparison.
  for (bool seen_colon = false;; a++, b++) {
    if (seen_colon && (*a == '.' || !*a) && (*b == '.' || !*b)) return true;
    if (*a != *b || !*a) return false;
    if (*a == ':') seen_colon = true;
  }
}

void x_dpi_rule(const char *xft_dpi, int width_px, int width_mm, int height_px, int height_mm, double *dpi_x,
                double *dpi_y) {
  if (xft_dpi) {
    char *end;
    double d = strtod(xft_dpi, &end);
    if (end != xft_dpi) *dpi_x = *dpi_y = d;
  }
  if (*dpi_y < 1.0) {
    *dpi_y = height_mm <= 0 ? 100 : height_px * 25.4 / height_mm;
    *dpi_x = width_mm <= 0 ? 100 : width_px * 25.4 / width_mm;
  }
}

void x_compute_dpi(x_display_info *dpyinfo) {
  Display *dpy = dpyinfo->display;
  int screen = XScreenNumberOfScreen(dpyinfo->screen);
  x_dpi_rule(XGetDefault(dpy, "Xft", "dpi"), DisplayWidth(dpy, screen), DisplayWidthMM(dpy, screen),
             DisplayHeight(dpy, screen), DisplayHeightMM(dpy, screen), &dpyinfo->dpi_x, &dpyinfo->dpi_y);
}

KeySym x_vendor_quit_keysym(const char *vendor) {
  KeySym found = 0;
  lisp_object tortoise = Vx_quit_keysym;
  int n = 0;
  for (lisp_object tail = Vx_quit_keysym; CONSP(tail); tail = XCDR(tail)) {
    lisp_object e = XCAR(tail);
    if (CONSP(e) && STRINGP(XCAR(e)) && FIXNUMP(XCDR(e)) && strcmp(SSDATA(XCAR(e)), vendor) == 0)
      found = KeySym(XFIXNUM(XCDR(e)));
    // The tortoise goes at half speed: the walk reaching it again has gone round a cycle.
    if (++n % 2 == 0) tortoise = XCDR(tortoise);
    if (EQ(XCDR(tail), tortoise)) break;
  }
  return found;
}

void get_bits_and_offset(unsigned long mask, int *bits, int *offset) {
  int n = 0;
  while (!(mask & 1)) {
    n++;
    mask >>= 1;
  }
  *offset = n;
  n = 0;
  while (mask & 1) {
    n++;
    mask >>= 1;
  }
  *bits = n;
}

Cursor make_invisible_cursor(x_display_info *dpyinfo) {
  Display *dpy = dpyinfo->display;
  static char const no_data[] = {0};
  Cursor c = 0;
  x_catch_errors(dpy);
  Pixmap pix = XCreateBitmapFromData(dpy, dpyinfo->root_window, no_data, 1, 1);
  if (pix && !x_had_errors_p(dpy)) {
    XColor col{};
    c = XCreatePixmapCursor(dpy, pix, pix, &col, &col, 0, 0);
    XFreePixmap(dpy, pix);
  }
  if (x_had_errors_p(dpy)) c = 0;
  x_uncatch_errors_after_check();
  return c;
}

Cursor x_create_font_cursor(x_display_info *dpyinfo, int shape) {
  if (shape > 65535) return dpyinfo->invisible_cursor;
  return XCreateFontCursor(dpyinfo->display, unsigned(shape));
}

x_display_info *x_display_info_for_display(Display *dpy) {
  for (x_display_info *d = x_display_list; d; d = d->next)
    if (d->display == dpy) return d;
  return nullptr;
}

x_display_info *x_dpyinfo(Display *dpy) {
  x_display_info *d = x_display_list;
  while (d->display != dpy) d = d->next;
  return d;
}

int x_display_pixel_width(x_display_info *dpyinfo) {
  return dpyinfo->screen_width ? dpyinfo->screen_width : WidthOfScreen(dpyinfo->screen);
}

int x_display_pixel_height(x_display_info *dpyinfo) {
  return dpyinfo->screen_height ? dpyinfo->screen_height : HeightOfScreen(dpyinfo->screen);
}

// The connection of the last probe that reached its server, kept open until
// the display is opened for good: a server resets once its last client has
// gone (the X default) and drops the connections made while it does, so a
// connection made just after the probe's close would fail at random.
static Display *held_probe;

static void release_probe() {
  if (!held_probe) return;
  XCloseDisplay(held_probe);
  held_probe = nullptr;
}

bool x_display_ok(const char *name) {
  unrequest_sigio();
  Display *dpy = XOpenDisplay(name);
  request_sigio();
  if (!dpy) return false;
  release_probe();
  held_probe = dpy;
  return true;
}

x_display_info *x_term_init(lisp_object display_name, const char *xrm_string, const char *resource_name,
                            bool must_succeed) {
  block_input();
  if (!x_initialized) {
    baud_rate = 19200;
    Fset_input_interrupt_mode(Qt);
    if (!XInitThreads()) fputs("Warning: An error occurred initializing X11 thread support!\n", stderr);
    XtToolkitInitialize();
    Xt_app_con = XtCreateApplicationContext();
    XtAppSetTypeConverter(Xt_app_con, XtRString, XtRPixel, cvt_string_to_pixel, cvt_string_to_pixel_args,
                          XtNumber(cvt_string_to_pixel_args), XtCacheByDisplay, cvt_pixel_dtor);
    // The widget set's shell class installs its own cursor converter when
    // first used, replacing any made before; the cursors made are freed with
    // their connection.
    XtInitializeWidgetClass(vendorShellWidgetClass);
    XtAppSetTypeConverter(Xt_app_con, XtRString, XtRCursor, cvt_string_to_cursor, cvt_string_to_cursor_args,
                          XtNumber(cvt_string_to_cursor_args), XtCacheByDisplay, nullptr);
    XtAppSetFallbackResources(Xt_app_con, fallback_resources);
    XSetErrorHandler(x_error_handler);
    XSetIOErrorHandler(x_io_error_quitter);
    x_initialized++;
  }
  if (!x_display_ok(SSDATA(display_name))) error("Display %s can't be opened", SSDATA(display_name));

  XtSetLanguageProc(nullptr, nullptr, nullptr);
  char empty[] = "", xrm_option[] = "-xrm";
  char *argv[] = {empty, xrm_option, const_cast<char *>(xrm_string), nullptr};
  int argc = xrm_string ? 3 : 1;
  turn_on_atimers(false);
  unrequest_sigio();
  Display *dpy = XtOpenDisplay(Xt_app_con, SSDATA(display_name), resource_name, "Rerid", rerid_options,
                               XtNumber(rerid_options), &argc, argv);
  request_sigio();
  turn_on_atimers(true);
  release_probe();
  fixup_locale();
  if (!dpy) {
    unblock_input();
    return nullptr;
  }
  XSelectInput(dpy, DefaultRootWindow(dpy), x_root_event_mask);

  auto *dpyinfo = static_cast<x_display_info *>(xzalloc(sizeof(x_display_info)));
  terminal *term = create_terminal(terminal_x_window, &x_redisplay_interface);
  dpyinfo->terminal_ = term;
  term->display_info = dpyinfo;
  term->get_string_resource_hook = reinterpret_cast<terminal_hook>(x_get_string_resource);
  term->defined_color_hook = reinterpret_cast<terminal_hook>(x_defined_color);
  term->query_frame_background_color_hook = reinterpret_cast<terminal_hook>(x_query_frame_background_color);
  term->query_colors_hook = reinterpret_cast<terminal_hook>(x_query_colors);
  term->free_pixmap_hook = reinterpret_cast<terminal_hook>(x_free_pixmap);
  term->update_begin_hook = reinterpret_cast<terminal_hook>(x_update_begin);
  term->update_end_hook = reinterpret_cast<terminal_hook>(x_update_end);
  term->frame_up_to_date_hook = reinterpret_cast<terminal_hook>(XTframe_up_to_date);
  term->buffer_flipping_unblocked_hook = reinterpret_cast<terminal_hook>(XTbuffer_flipping_unblocked_hook);
  term->toggle_invisible_pointer_hook = reinterpret_cast<terminal_hook>(XTtoggle_invisible_pointer);
  term->delete_terminal_hook = x_delete_terminal;
  term->clear_frame_hook = reinterpret_cast<terminal_hook>(x_clear_frame);
  term->ring_bell_hook = reinterpret_cast<terminal_hook>(XTring_bell);
  term->delete_glyphs_hook = reinterpret_cast<terminal_hook>(x_delete_glyphs);
  term->ins_del_lines_hook = reinterpret_cast<terminal_hook>(x_ins_del_lines);
  term->read_socket_hook = reinterpret_cast<terminal_hook>(XTread_socket);
  x_install_frame_hooks(term);
  term->mouse_position_hook = reinterpret_cast<terminal_hook>(XTmouse_position);
  term->frame_rehighlight_hook = reinterpret_cast<terminal_hook>(XTframe_rehighlight);
  term->frame_raise_lower_hook = reinterpret_cast<terminal_hook>(XTframe_raise_lower);
  term->set_frame_alpha_hook = reinterpret_cast<terminal_hook>(x_set_frame_alpha);
  term->get_focus_frame_hook = reinterpret_cast<terminal_hook>(x_get_focus_frame);
  term->focus_frame_hook = reinterpret_cast<terminal_hook>(x_focus_frame);
  term->toolkit_position_hook = reinterpret_cast<terminal_hook>(x_toolkit_position);
  term->set_vertical_scroll_bar_hook = reinterpret_cast<terminal_hook>(XTset_vertical_scroll_bar);
  term->set_horizontal_scroll_bar_hook = reinterpret_cast<terminal_hook>(XTset_horizontal_scroll_bar);
  term->condemn_scroll_bars_hook = reinterpret_cast<terminal_hook>(XTcondemn_scroll_bars);
  term->redeem_scroll_bar_hook = reinterpret_cast<terminal_hook>(XTredeem_scroll_bar);
  term->judge_scroll_bars_hook = reinterpret_cast<terminal_hook>(XTjudge_scroll_bars);
  dpyinfo->xim_coding = Qnil;
  dpyinfo->last_mouse_scroll_bar = Qnil;
  dpyinfo->display = dpy;

  if (x_detect_server_trust) {
    XGrabServer(dpy);
    XKeyboardState state;
    XGetKeyboardControl(dpy, &state);
    x_catch_errors(dpy);
    if (state.global_auto_repeat == AutoRepeatModeOn)
      XAutoRepeatOn(dpy);
    else
      XAutoRepeatOff(dpy);
    if (x_had_errors_p(dpy)) dpyinfo->untrusted = true;
    x_uncatch_errors_after_check();
    XUngrabServer(dpy);
  }
  dpyinfo->next_failable_request = dpyinfo->failable_requests;

  term->name = xstrdup(SSDATA(display_name));
  const char *vendor = ServerVendor(dpy) ? ServerVendor(dpy) : "";
  set_kboard(term, vendor);
  dpyinfo->quit_keysym = x_vendor_quit_keysym(vendor);

  dpyinfo->next = x_display_list;
  x_display_list = dpyinfo;
  dpyinfo->fonts.font_cache = Fcons(display_name, Qnil);
  dpyinfo->connection = ConnectionNumber(dpy);
  dpyinfo->fonts.smallest_char_width = dpyinfo->fonts.smallest_font_height = 1;
  dpyinfo->color_names_size = 256;
  dpyinfo->color_names = static_cast<color_name_cache_entry **>(xzalloc(256 * sizeof *dpyinfo->color_names));
  dpyinfo->color_names_length = static_cast<int *>(xzalloc(256 * sizeof(int)));

  static const char at[] = " at ", base[] = "KRU Rerid";
  if (STRINGP(Vsystem_name)) {
    size_t n = sizeof base + sizeof at + size_t(SBYTES(Vsystem_name));
    dpyinfo->id_name = static_cast<char *>(xmalloc(n));
    snprintf(dpyinfo->id_name, n, "%s%s%s", base, at, SSDATA(Vsystem_name));
  } else {
    dpyinfo->id_name = xstrdup(base);
  }
  dpyinfo->serial = ++x_display_id;

  dpyinfo->v_scroll_bar_cursor = XCreateFontCursor(dpy, XC_sb_v_double_arrow);
  dpyinfo->h_scroll_bar_cursor = XCreateFontCursor(dpy, XC_sb_h_double_arrow);

  XrmDatabase xrdb = x_load_resources(dpy, xrm_string, resource_name, "Rerid");
  // The toolkit's own database is replaced, and closing frees only the
  // display's: nothing else holds it.
  XrmDatabase toolkit_db = XrmGetDatabase(dpy);
  XrmSetDatabase(dpy, xrdb);
  if (toolkit_db && toolkit_db != xrdb) XrmDestroyDatabase(toolkit_db);
  int event_base, error_base;
  dpyinfo->xrender_supported = XRenderQueryExtension(dpy, &event_base, &error_base);
  if (dpyinfo->xrender_supported)
    dpyinfo->xrender_supported = XRenderQueryVersion(dpy, &dpyinfo->xrender_major, &dpyinfo->xrender_minor);
  dpyinfo->resource_db = xrdb;

  dpyinfo->screen = DefaultScreenOfDisplay(dpy);
  lisp_object no_visual = select_visual(dpyinfo);
  if (!NILP(no_visual)) {
    if (must_succeed) fatal("%s", SSDATA(no_visual));
    // A display opened while the editor runs must not end it: undo what is made.
    x_delete_terminal(term);
    unblock_input();
    xsignal1(Qerror, no_visual);
  }
  dpyinfo->colormap = DefaultColormapOfScreen(dpyinfo->screen);
  dpyinfo->root_window = RootWindowOfScreen(dpyinfo->screen);
  dpyinfo->icon_bitmap_id = -1;
  dpyinfo->mouse_highlight = mouse_highlight_info{};
  if (dpyinfo->xrender_supported && !dpyinfo->render_format)
    dpyinfo->render_format = XRenderFindVisualFormat(dpy, dpyinfo->visual);

  dpyinfo->xsync_supported = XSyncQueryExtension(dpy, &event_base, &error_base);
  if (dpyinfo->xsync_supported)
    dpyinfo->xsync_supported = XSyncInitialize(dpy, &dpyinfo->xsync_major, &dpyinfo->xsync_minor);
  if (resource_is(dpyinfo, resource_name, "synchronizeResize", "SynchronizeResize", "false", "off"))
    dpyinfo->xsync_supported = false;
  dpyinfo->xinerama_supported = XineramaQueryExtension(dpy, &event_base, &error_base);

  if (dpyinfo->visual == DefaultVisualOfScreen(dpyinfo->screen)) {
    if (dpyinfo->visual_info.c_class == PseudoColor &&
        resource_is(dpyinfo, resource_name, "privateColormap", "PrivateColormap", "true", "on")) {
      // Copying runs the colour-management set-up under the display lock,
      // where its own requests would wait for that lock for ever: do it first.
      XcmsDefaultCCC(dpy, XScreenNumberOfScreen(dpyinfo->screen));
      dpyinfo->colormap = XCopyColormapAndFree(dpy, dpyinfo->colormap);
    }
  } else {
    dpyinfo->colormap = XCreateColormap(dpy, dpyinfo->root_window, dpyinfo->visual, AllocNone);
  }
  if (dpyinfo->visual_info.c_class == TrueColor) set_true_color_masks(dpyinfo);

  int dbe_major, dbe_minor;
  dpyinfo->supports_xdbe = XdbeQueryExtension(dpy, &dbe_major, &dbe_minor);
  query_xkb(dpyinfo);
  dpyinfo->xfixes_supported = XFixesQueryExtension(dpy, &dpyinfo->xfixes_event_base, &error_base);
  if (dpyinfo->xfixes_supported &&
      !XFixesQueryVersion(dpy, &dpyinfo->xfixes_major, &dpyinfo->xfixes_minor))
    dpyinfo->xfixes_supported = false;

  x_compute_dpi(dpyinfo);
  x_intern_display_atoms(dpyinfo);

  x_find_modifier_meanings(dpyinfo);
  dpyinfo->dnd_atoms_size = 16;
  dpyinfo->dnd_atoms = static_cast<Atom *>(xmalloc(16 * sizeof(Atom)));
  static const char gray_bits[] = {0x01, 0x02};
  dpyinfo->gray = XCreatePixmapFromBitmapData(dpy, dpyinfo->root_window, const_cast<char *>(gray_bits), 2, 2, 1,
                                              0, 1);
  dpyinfo->invisible_cursor = make_invisible_cursor(dpyinfo);
  dpyinfo->xfixes_pointer_blanking = getenv("RERID_XFIXES") != nullptr;
  xsettings_initialize(dpyinfo);

  if (dpyinfo->connection != 0) {
    add_keyboard_wait_descriptor(dpyinfo->connection);
    fcntl(dpyinfo->connection, F_SETOWN, getpid());
    if (interrupt_input) init_sigio();
  }
  check_dialog_font(dpyinfo);
  if (resource_is(dpyinfo, resource_name, "synchronous", "Synchronous", "true", "on")) XSynchronize(dpy, True);
  dpyinfo->use_xim = !resource_is(dpyinfo, resource_name, "useXIM", "UseXIM", "false", "off");
  dpyinfo->preferred_xim_style =
      input_style(display_resource(dpyinfo, resource_name, "inputStyle", "InputStyle"));
  open_input_method(dpyinfo, resource_name);
  if (!dpyinfo->next && daemon_type == 0) x_session_initialize(dpyinfo);

  x_setup_selection_tracking(dpyinfo);
  dpyinfo->ext_codes = XAddExtension(dpy);
  dpyinfo->protected_windows = static_cast<lisp_object *>(xmalloc(256 * sizeof(lisp_object)));
  dpyinfo->n_protected_windows = 0;
  dpyinfo->protected_windows_max = 256;
  unblock_input();
  return dpyinfo;
}

void mark_xterm() {
  mark_xterm_dnd();
  // The font caches are the font back end's to compact and mark, last.
  for (x_display_info *d = x_display_list; d; d = d->next) {
    for (int i = 0; i < d->n_protected_windows; i++) mark_object(d->protected_windows[i]);
    mark_object(d->xim_coding);
    mark_object(d->mouse_highlight.window);
    mark_object(d->mouse_highlight.overlay);
    mark_object(d->last_mouse_scroll_bar);
  }
}

void init_xterm() {
  setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
  // Input contexts only ever need to be told to start over.
  static text_conversion_interface x_text_conversion = {x_reset_conversion, nullptr, nullptr, nullptr};
  register_textconv_interface(&x_text_conversion);
}

// A dumped table comes back holding only its entries, with no room to
// spare: the keysym table gets back the room it was made with.
static constexpr int KEYSYM_TABLE_SIZE = 900;

static void restore_keysym_table_room() {
  if (!HASH_TABLE_P(Vx_keysym_table)) return;
  lisp_hash_table *h = XHASH_TABLE(Vx_keysym_table);
  if (h->table_size >= KEYSYM_TABLE_SIZE) return;
  lisp_object table = make_hash_table(&hashtest_eql, KEYSYM_TABLE_SIZE, Weak_None, false);
  for (ptrdiff_t i = 0; i < h->table_size; i++)
    if (!hash_unused_entry_key_p(HASH_KEY(h, i))) Fputhash(HASH_KEY(h, i), HASH_VALUE(h, i), table);
  Vx_keysym_table = table;
}

void syms_of_xterm() {
  x_error_message = nullptr;
  x_error_message_count = 0;
  syms_of_xterm_mouse();
  syms_of_xterm_scrollbar();
  syms_of_xterm_focus();
  syms_of_xterm_scroll();
  syms_of_xterm_bell();
  syms_of_xterm_dnd_drop();
  syms_of_xterm_wm();
  syms_of_xterm_cursors();
  syms_of_xterm_ewmh();
  syms_of_xsettings();
  syms_of_xsmfns();
  syms_of_xterm_state();
  syms_of_xmenu();
  syms_of_xselect_get();
  syms_of_xterm_dnd();
  DEFSYM(Qvendor_specific_keysyms, "vendor-specific-keysyms");
  DEFSYM(Qmodifier_value, "modifier-value");
  DEFSYM(Qctrl, "ctrl");
  DEFSYM(Qalt, "alt");
  DEFSYM(Qhyper, "hyper");
  DEFSYM(Qmeta, "meta");
  DEFSYM(Qsuper, "super");
  DEFSYM(Qxaw, "xaw");
  DEFSYM(Qnewer_time, "newer-time");
  DEFSYM(QCLIPBOARD, "CLIPBOARD");
  DEFSYM(Qlatin_1, "latin-1");
  Fput(Qctrl, Qmodifier_value, make_fixnum(1 << 26));
  Fput(Qalt, Qmodifier_value, make_fixnum(1 << 22));
  Fput(Qhyper, Qmodifier_value, make_fixnum(1 << 24));
  Fput(Qmeta, Qmodifier_value, make_fixnum(1 << 27));
  Fput(Qsuper, Qmodifier_value, make_fixnum(1 << 23));

  DEFVAR_BOOL("x-use-underline-position-properties", x_use_underline_position_properties,
              doc: /* Non-nil places underlines where a font's properties say.  */);
  x_use_underline_position_properties = true;
  DEFVAR_BOOL("x-underline-at-descent-line", x_underline_at_descent_line,
              doc: /* Non-nil draws underlines at the descent line rather than the baseline.  */);
  x_underline_at_descent_line = false;
  DEFVAR_BOOL("x-mouse-click-focus-ignore-position", x_mouse_click_focus_ignore_position,
              doc: /* Non-nil ignores where a click that focuses a frame fell.  */);
  x_mouse_click_focus_ignore_position = false;
  DEFVAR_INT("x-mouse-click-focus-ignore-time", x_mouse_click_focus_ignore_time,
             doc: /* Milliseconds after a focus change during which a click is only a focus click.  */);
  x_mouse_click_focus_ignore_time = 200;
  DEFVAR_LISP("x-toolkit-scroll-bars", Vx_toolkit_scroll_bars,
              doc: /* The toolkit whose scroll bars frames use, or nil.  */);
  Vx_toolkit_scroll_bars = Qxaw;
  DEFVAR_LISP("x-ctrl-keysym", Vx_ctrl_keysym, doc: /* The modifier that Control keys give, or nil.  */);
  Vx_ctrl_keysym = Qnil;
  DEFVAR_LISP("x-alt-keysym", Vx_alt_keysym, doc: /* The modifier that Alt keys give, or nil.  */);
  Vx_alt_keysym = Qnil;
  DEFVAR_LISP("x-hyper-keysym", Vx_hyper_keysym, doc: /* The modifier that Hyper keys give, or nil.  */);
  Vx_hyper_keysym = Qnil;
  DEFVAR_LISP("x-meta-keysym", Vx_meta_keysym, doc: /* The modifier that Meta keys give, or nil.  */);
  Vx_meta_keysym = Qnil;
  DEFVAR_LISP("x-super-keysym", Vx_super_keysym, doc: /* The modifier that Super keys give, or nil.  */);
  Vx_super_keysym = Qnil;
  DEFVAR_LISP("x-wait-for-event-timeout", Vx_wait_for_event_timeout,
              doc: /* Seconds to wait for an expected event from the X server.  */);
  Vx_wait_for_event_timeout = make_float(0.1);
  DEFVAR_LISP("x-keysym-table", Vx_keysym_table, doc: /* Characters that keysyms stand for, by keysym.  */);
  Vx_keysym_table = make_hash_table(&hashtest_eql, KEYSYM_TABLE_SIZE, Weak_None, false);
  pdumper_do_now_and_after_load(restore_keysym_table_room);
  DEFVAR_BOOL("x-frame-normalize-before-maximize", x_frame_normalize_before_maximize,
              doc: /* Non-nil makes a full-screen frame normal before maximizing it.  */);
  x_frame_normalize_before_maximize = false;
  DEFVAR_BOOL("x-gtk-use-window-move", x_gtk_use_window_move, doc: /* Kept for Lisp that sets it.  */);
  x_gtk_use_window_move = true;
  DEFVAR_LISP("x-scroll-event-delta-factor", Vx_scroll_event_delta_factor,
              doc: /* Factor applied to the deltas of wheel events.  */);
  Vx_scroll_event_delta_factor = make_float(1.0);
  DEFVAR_BOOL("x-gtk-use-native-input", x_gtk_use_native_input,
              doc: /* Non-nil uses the toolkit's own input methods.  */);
  x_gtk_use_native_input = false;
  DEFVAR_LISP("x-set-frame-visibility-more-laxly", Vx_set_frame_visibility_more_laxly,
              doc: /* Non-nil lets focus and expose events mark a frame visible.  */);
  Vx_set_frame_visibility_more_laxly = Qnil;
  DEFVAR_BOOL("x-input-grab-touch-events", x_input_grab_touch_events,
              doc: /* Non-nil grabs touch events on frames.  */);
  x_input_grab_touch_events = true;
  DEFVAR_BOOL("x-dnd-fix-motif-leave", x_dnd_fix_motif_leave,
              doc: /* Non-nil sends a leave message before a Motif drop.  */);
  x_dnd_fix_motif_leave = true;
  DEFVAR_BOOL("x-dnd-disable-motif-drag", x_dnd_disable_motif_drag,
              doc: /* Non-nil offers no Motif drag protocol.  */);
  x_dnd_disable_motif_drag = false;
  DEFVAR_LISP("x-dnd-movement-function", Vx_dnd_movement_function,
              doc: /* Called with the frame and position as a drag moves.  */);
  Vx_dnd_movement_function = Qnil;
  DEFVAR_LISP("x-dnd-wheel-function", Vx_dnd_wheel_function,
              doc: /* Called when the wheel turns during a drag.  */);
  Vx_dnd_wheel_function = Qnil;
  DEFVAR_LISP("x-dnd-unsupported-drop-function", Vx_dnd_unsupported_drop_function,
              doc: /* Called to drop on a window that speaks no drop protocol.  */);
  Vx_dnd_unsupported_drop_function = Qnil;
  DEFVAR_INT("x-color-cache-bucket-size", x_color_cache_bucket_size,
             doc: /* How many colour names one bucket of the colour cache keeps.  */);
  x_color_cache_bucket_size = 128;
  DEFVAR_LISP("x-dnd-targets-list", Vx_dnd_targets_list, doc: /* Targets a drag offers.  */);
  Vx_dnd_targets_list = Qnil;
  DEFVAR_LISP("x-dnd-native-test-function", Vx_dnd_native_test_function,
              doc: /* Decides whether a drop on one of our own frames is accepted.  */);
  Vx_dnd_native_test_function = Qnil;
  DEFVAR_BOOL("x-dnd-preserve-selection-data", x_dnd_preserve_selection_data,
              doc: /* Non-nil keeps the selection data of a finished drag.  */);
  x_dnd_preserve_selection_data = false;
  DEFVAR_BOOL("x-dnd-disable-motif-protocol", x_dnd_disable_motif_protocol,
              doc: /* Non-nil uses no Motif protocol for drops.  */);
  x_dnd_disable_motif_protocol = false;
  DEFVAR_BOOL("x-dnd-use-unsupported-drop", x_dnd_use_unsupported_drop,
              doc: /* Non-nil drops on windows without a drop protocol too.  */);
  x_dnd_use_unsupported_drop = true;
  DEFVAR_LISP("x-fast-protocol-requests", Vx_fast_protocol_requests,
              "Non-nil means X requests made for Lisp drop their errors rather than wait to check them.\n"
              "Such requests then signal no error when they fail, and cost no round trip to the server.");
  Vx_fast_protocol_requests = Qnil;
  DEFVAR_LISP("x-auto-preserve-selections", Vx_auto_preserve_selections,
              doc: /* Selections kept when the frame owning them goes away.  */);
  Vx_auto_preserve_selections = list2(QCLIPBOARD, QPRIMARY);
  DEFVAR_LISP("x-input-coding-system", Vx_input_coding_system,
              doc: /* Coding system of text from input methods and keys, or nil for the locale's.  */);
  Vx_input_coding_system = Qnil;
  DEFVAR_LISP("x-input-coding-function", Vx_input_coding_function,
              doc: /* Called with an input method's locale; gives the coding system of its text.  */);
  Vx_input_coding_function = Qnil;
  DEFVAR_LISP("x-fast-selection-list", Vx_fast_selection_list,
              doc: /* Selections whose owners are followed as they change.  */);
  Vx_fast_selection_list = list1(QCLIPBOARD);
  DEFVAR_LISP("x-allow-focus-stealing", Vx_allow_focus_stealing,
              doc: /* How freely frames may take the input focus.  */);
  Vx_allow_focus_stealing = Qnewer_time;
  DEFVAR_LISP("x-use-fast-mouse-position", Vx_use_fast_mouse_position,
              doc: /* Non-nil answers mouse-position queries with fewer requests.
`really-fast' answers from the last motion seen, with no request at all.  */);
  Vx_use_fast_mouse_position = Qnil;
  DEFVAR_BOOL("x-detect-server-trust", x_detect_server_trust,
              doc: /* Non-nil tests, when a display opens, whether its server trusts this client.  */);
  x_detect_server_trust = false;
  DEFVAR_BOOL("x-lax-frame-positioning", x_lax_frame_positioning,
              doc: /* Non-nil moves and resizes frames without waiting for the window manager.  */);
  x_lax_frame_positioning = false;
  DEFVAR_LISP("x-quit-keysym", Vx_quit_keysym,
              doc: /* List of (VENDOR . KEYSYM): the key that quits on servers of each vendor.  */);
  Vx_quit_keysym = Qnil;
  pdumper_do_now_and_after_load([] { set_gc_mark_hook(GC_MARK_XTERM, mark_xterm); });
}
