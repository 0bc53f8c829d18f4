// The X terminal, at its least: displays open as terminals, but no frame
// goes to one yet, so what only an X frame can do is never asked of it, and
// answers as if nothing happened.

#include "xterm-display.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// ---- Stand-in until X colours, visuals, display queries, window properties and connection loss: prints the message and exits with status 70 ----
void x_connection_closed(Display *dpy, const char *message, bool ioerror) {
  (void)dpy, (void)ioerror;
  fprintf(stderr, "%s\n", message);
  fflush(stderr);
  _exit(70);
}
// ---- End of stand-in ----

// ---- Stand-in until The X event loop: reading and dispatching events, keyboard, mouse, focus and window lookup: no pointer to warp, no keysym names ----
void frame_set_mouse_pixel_position(frame *f, int x, int y) { (void)f, (void)x, (void)y; }
const char *get_keysym_name(ptrdiff_t keysym) {
  (void)keysym;
  return nullptr;
}
// ---- End of stand-in ----

// ---- Stand-in until Input methods, text conversion, XSETTINGS and session management: the base name alone is the list ----
char *xic_create_fontsetname(const char *base_name, bool motif) {
  (void)motif;
  return const_cast<char *>(base_name);
}
// ---- End of stand-in ----

// ---- Stand-in until X drawing: glyph strings, drawing primitives, text cursors, update and double buffering: a picture made on first use, contexts keep no clip of their own ----
void x_xr_ensure_picture(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  if (out->picture != None || !dpyinfo->render_format) return;
  XRenderPictureAttributes attrs = {};
  out->picture = XRenderCreatePicture(dpyinfo->display, out->draw_desc, dpyinfo->render_format, 0, &attrs);
}

void x_xr_apply_ext_clip(frame *f, GC gc) { (void)f, (void)gc; }

void x_xr_reset_ext_clip(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  XRenderPictureAttributes attrs = {};
  attrs.clip_mask = None;
  XRenderChangePicture(FRAME_X_DISPLAY(f), out->picture, CPClipMask, &attrs);
}

void x_xrender_color_from_gc_background(frame *f, GC gc, XRenderColor *color, bool apply_alpha_background) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  XGCValues values;
  XGetGCValues(dpyinfo->display, gc, GCBackground, &values);
  XColor xc = {};
  xc.pixel = values.background;
  XQueryColor(dpyinfo->display, dpyinfo->colormap, &xc);
  double alpha = apply_alpha_background ? f->alpha_background : 1.0;
  if (!(alpha >= 0.0)) alpha = 0.0;  // NaN too
  if (alpha > 1.0) alpha = 1.0;
  color->alpha = static_cast<unsigned short>(alpha * 65535 + 0.5);
  color->red = static_cast<unsigned short>(xc.red * alpha + 0.5);
  color->green = static_cast<unsigned short>(xc.green * alpha + 0.5);
  color->blue = static_cast<unsigned short>(xc.blue * alpha + 0.5);
}
// ---- End of stand-in ----
