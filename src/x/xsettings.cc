// The desktop's settings: each display's XSETTINGS manager is watched, the
// settings the editor cares about are read from its property, rendering
// ones become Xft's defaults, and changes reach Lisp as config-changed
// events.  Owns the system font names and the desktop's tool-bar style.

#include "xsettings.h"

#include <X11/Xft/Xft.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "alloc.h"
#include "data.h"
#include "eval.h"
#include "fns.h"
#include "globals.h"
#include "keyboard.h"
#include "xftfont.h"
#include "xterm-display.h"

namespace {

// Shared by all displays: the last "Gtk/FontName" applied wins, whichever manager sent it.
// apply_font_name frees the old string when it stores a new one.
char *current_font;       // xstrdup'd "Gtk/FontName", or null
char *current_mono_font;  // nothing publishes it: always null
// Nil until a manager names a style that tool_bar_style_symbol knows, and nil again if a later one
// is unknown. One value serves all displays.
lisp_object current_tool_bar_style;
// The display that font-name events are reported on. It is not cleared when that display closes,
// so pass it through display_open_p before reading through it.
x_display_info *first_dpyinfo;

// ---- The property's format ----

struct reader {
  // A cursor over the property's bytes. The card readers do no bounds checks, so call has() for
  // the bytes first; that also keeps pos at or below size.
  const unsigned char *data;
  size_t size, pos;
  bool msb_first;

  // Subtracting from size cannot wrap because pos never passes it, whereas pos + n could. N is 64
  // bits wide so that a padded 32-bit length arrives whole.
  bool has(uint64_t n) const { return n <= size - pos; }
  uint32_t card16() {
    uint32_t a = data[pos], b = data[pos + 1];
    pos += 2;
    return msb_first ? a << 8 | b : b << 8 | a;
  }
  uint32_t card32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
      // Held unsigned so that the shift by 24 is well defined for bytes of 0x80 and up. The bytes
      // 00 00 00 01 read as 1 with msb_first, and as 0x01000000 without it.
      uint32_t byte = data[pos + i];
      v |= msb_first ? byte << (24 - 8 * i) : byte << (8 * i);
    }
    pos += 4;
    return v;
  }
};

// Rounds up to a multiple of four: 13 gives 16, 12 stays 12. In 32 bits a length of 0xFFFFFFFF
// would wrap to 0 and pass the bounds check; here it gives 0x100000000.
uint64_t pad4(uint64_t n) { return (n + 3) & ~uint64_t(3); }

// Copy N bytes at R's position into BUF (128 bytes), cut at 127.
void copy_text(const reader &r, uint64_t n, char *buf) {
  // The caller has already checked that N bytes are there. R's position is not moved, so the
  // caller must skip the padded text itself.
  size_t len = n > 127 ? 127 : size_t(n);
  memcpy(buf, r.data + r.pos, len);
  buf[len] = 0;
}

// A cheap filter that decides whether a value is worth copying; record_integer and record_string
// make the final match. Seven is the length of "Xft/DPI", the shortest rendering name they accept.
// NAME_LEN is the length from the property, while NAME may have been cut.
bool wanted_name(const char *name, uint32_t name_len) {
  return (name_len >= 7 && strncmp(name, "Xft/", 4) == 0) || strcmp(name, "Gtk/ToolbarStyle") == 0 ||
         strcmp(name, "Gtk/FontName") == 0;
}

// The position of WORD in WORDS, or -1. Callers use it to index a parallel table of constants, so
// both tables must keep the same order and length.
template <size_t N> int word_index(const char *word, const char *const (&words)[N]) {
  for (size_t i = 0; i < N; i++)
    if (strcmp(word, words[i]) == 0) return int(i);
  return -1;
}

// Record the integer setting NAME; false when NAME is not one of ours.
bool record_integer(const char *name, int32_t value, xsettings_values *out) {
  if (strcmp(name, "Xft/Antialias") == 0) {
    out->antialias = value != 0;
    out->have |= XSETTINGS_ANTIALIAS;
  } else if (strcmp(name, "Xft/Hinting") == 0) {
    out->hinting = value != 0;
    out->have |= XSETTINGS_HINTING;
  } else if (strcmp(name, "Xft/DPI") == 0) {
    // The setting is in 1024ths of a dot per inch: 98304 gives 96.0. An unset value of -1 gives a
    // small negative number, which apply_rendering rejects.
    out->dpi = value / 1024.0;
    out->have |= XSETTINGS_DPI;
  } else {
    return false;
  }
  return true;
}

// Record the string setting NAME; false when NAME is not one of ours.  A
// rendering word outside its table is ignored but still counts as seen.
bool record_string(const char *name, const char *value, xsettings_values *out) {
  static const char *const hintstyles[] = {"hintnone", "hintslight", "hintmedium", "hintfull"};
  static const int hintstyle_values[] = {FC_HINT_NONE, FC_HINT_SLIGHT, FC_HINT_MEDIUM, FC_HINT_FULL};
  static const char *const rgbas[] = {"none", "rgb", "bgr", "vrgb", "vbgr"};
  static const int rgba_values[] = {FC_RGBA_NONE, FC_RGBA_RGB, FC_RGBA_BGR, FC_RGBA_VRGB, FC_RGBA_VBGR};
  if (strcmp(name, "Gtk/ToolbarStyle") == 0) {
    // Copies the full 128 bytes of the field whatever the string's length, so VALUE must point to
    // a buffer at least that big, as the one in xsettings_parse is.
    memcpy(out->tool_bar_style, value, sizeof out->tool_bar_style);
    out->have |= XSETTINGS_TOOL_BAR_STYLE;
  } else if (strcmp(name, "Gtk/FontName") == 0) {
    memcpy(out->font_name, value, sizeof out->font_name);
    out->have |= XSETTINGS_FONT_NAME;
  } else if (strcmp(name, "Xft/HintStyle") == 0) {
    int i = word_index(value, hintstyles);
    // For an unknown word the `have' bit stays clear, so apply_rendering keeps the value Xft
    // already uses.
    if (i >= 0) out->hintstyle = hintstyle_values[i], out->have |= XSETTINGS_HINTSTYLE;
  } else if (strcmp(name, "Xft/RGBA") == 0) {
    int i = word_index(value, rgbas);
    if (i >= 0) out->rgba = rgba_values[i], out->have |= XSETTINGS_RGBA;
  } else if (strcmp(name, "Xft/lcdfilter") == 0) {
    if (strcmp(value, "none") == 0)
      out->lcdfilter = FC_LCD_NONE, out->have |= XSETTINGS_LCDFILTER;
    else if (strcmp(value, "lcddefault") == 0)
      out->lcdfilter = FC_LCD_DEFAULT, out->have |= XSETTINGS_LCDFILTER;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Each pass of the loop takes one setting: a type byte and a filler byte, a 16-bit name length,
// the padded name, a serial and the value. An integer "Xft/DPI" thus takes 4 + 8 + 4 + 4 = 20
// bytes. Every length is checked before the position moves, and settings recorded before an early
// stop are kept.
int xsettings_parse(const unsigned char *data, size_t bytes, xsettings_values *out) {
  memset(out, 0, sizeof *out);
  // The byte-order mark at 0 and the count at 8 to 11 are read without further checks, so twelve
  // bytes must exist.
  if (bytes < 12) return 0;
  reader r = {data, bytes, 8, data[0] == 1};
  uint32_t n_settings = r.card32();
  if (bytes <= 16 || n_settings == 0) return 0;
  // The announced count may be far larger than the data; the checks inside end the loop when the
  // bytes run out. A name that appears twice counts twice, and its later usable value wins.
  for (uint32_t i = 0; i < n_settings && out->seen < XSETTINGS_MAX_SEEN; i++) {
    if (!r.has(4)) break;
    unsigned type = r.data[r.pos];
    r.pos += 2;
    uint32_t name_len = r.card16();
    if (!r.has(pad4(name_len))) break;
    char name[128];
    copy_text(r, name_len, name);
    r.pos += size_t(pad4(name_len));
    if (!r.has(4)) break;
    r.pos += 4;  // the last-change serial
    bool wanted = wanted_name(name, name_len), recognised = false;
    if (type == 0) {
      if (!r.has(4)) break;
      // Made signed so that 0xFFFFFFFF reads as -1.
      int32_t value = int32_t(r.card32());
      recognised = wanted && record_integer(name, value, out);
    } else if (type == 1) {
      if (!r.has(4)) break;
      uint32_t len = r.card32();
      if (!r.has(pad4(len))) break;
      if (wanted) {
        char value[128];
        copy_text(r, len, value);
        recognised = record_string(name, value, out);
      }
      // Done for unwanted strings too, and by the padded length rather than the copied one;
      // otherwise the next setting would be read from the middle of this value.
      r.pos += size_t(pad4(len));
    } else if (type == 2) {
      // The eight-byte value is stepped over and never counted as seen, even under a wanted name.
      if (!r.has(8)) break;
      r.pos += 8;
    } else {
      // The size of an unknown type's value is not known, so the start of the next setting cannot
      // be found.
      break;
    }
    if (recognised) out->seen++;
  }
  return out->seen;
}

namespace {

// ---- Applying ----

// Whether DPYINFO is still an open display; a closed one's record is freed,
// so it is only compared, never read, until found on the list.
bool display_open_p(const x_display_info *dpyinfo) {
  for (x_display_info *d = x_display_list; d; d = d->next)
    if (d == dpyinfo) return d->display != nullptr;
  return false;
}

// Queues a config-changed event with ARG saying what changed. The display is identified by the car
// of its font cache, not by a frame. DPYINFO is read here, so it must still be open.
void store_config_changed_event(x_display_info *dpyinfo, lisp_object arg) {
  input_event event;
  clear_input_event(&event);
  event.kind = config_changed;
  event.frame_or_window = XCAR(dpyinfo->fonts.font_cache);
  event.arg = arg;
  event.device = Qt;
  event.x = event.y = Qnil;
  kbd_buffer_store_event(&event);
}

// The desktop's word "icons" maps to `image'. An unknown word gives nil, which lets
// tool-bar-get-system-style fall back to its own default.
lisp_object tool_bar_style_symbol(const char *style) {
  if (strcmp(style, "both") == 0) return Qboth;
  if (strcmp(style, "both-horiz") == 0) return Qboth_horiz;
  if (strcmp(style, "icons") == 0) return Qimage;
  if (strcmp(style, "text") == 0) return Qtext;
  return Qnil;
}

// Merge the rendering settings of V into Xft's defaults for DPYINFO.
void apply_rendering(x_display_info *dpyinfo, const xsettings_values *v, bool send_event_p) {
  Display *dpy = dpyinfo->display;
  FcPattern *pat = FcPatternCreate();
  // Fills the empty pattern with the defaults now in force on this screen, so the comparisons
  // below find real changes only.
  XftDefaultSubstitute(dpy, XScreenNumberOfScreen(dpyinfo->screen), pat);
  // These starting values stand for any item the pattern lacks, since a failed lookup leaves its
  // variable alone.
  FcBool antialias = FcTrue, hinting = FcTrue;
  int hintstyle = FC_HINT_FULL, lcdfilter = FC_LCD_DEFAULT, rgba = FC_RGBA_UNKNOWN;
  double dpi = 0;
  FcPatternGetBool(pat, FC_ANTIALIAS, 0, &antialias);
  FcPatternGetBool(pat, FC_HINTING, 0, &hinting);
  FcPatternGetInteger(pat, FC_HINT_STYLE, 0, &hintstyle);
  FcPatternGetInteger(pat, FC_LCD_FILTER, 0, &lcdfilter);
  FcPatternGetInteger(pat, FC_RGBA, 0, &rgba);
  FcPatternGetDouble(pat, FC_DPI, 0, &dpi);

  bool changed = false;
  auto set_bool = [&](unsigned item, const char *object, bool want, FcBool *now) {
    if (!(v->have & item) || bool(*now) == want) return;
    // Adding appends to an item's list of values, so the old one has to go first or lookups of
    // value 0 would still find it.
    FcPatternDel(pat, object);
    FcPatternAddBool(pat, object, want ? FcTrue : FcFalse);
    *now = want ? FcTrue : FcFalse;
    changed = true;
  };
  auto set_int = [&](unsigned item, const char *object, int want, int *now) {
    if (!(v->have & item) || *now == want) return;
    FcPatternDel(pat, object);
    FcPatternAddInteger(pat, object, want);
    *now = want;
    changed = true;
  };
  set_bool(XSETTINGS_ANTIALIAS, FC_ANTIALIAS, v->antialias, &antialias);
  set_bool(XSETTINGS_HINTING, FC_HINTING, v->hinting, &hinting);
  set_int(XSETTINGS_HINTSTYLE, FC_HINT_STYLE, v->hintstyle, &hintstyle);
  set_int(XSETTINGS_LCDFILTER, FC_LCD_FILTER, v->lcdfilter, &lcdfilter);
  set_int(XSETTINGS_RGBA, FC_RGBA, v->rgba, &rgba);
  // A resolution a little off is rounding between desktops, not a change.
  if ((v->have & XSETTINGS_DPI) && v->dpi > 0 && fabs(v->dpi - dpi) > 2.0) {
    // With 96 in force, 98 is ignored and 120 is taken. Once taken, the display's own resolution
    // is updated to match Xft's.
    FcPatternDel(pat, FC_DPI);
    FcPatternAddDouble(pat, FC_DPI, v->dpi);
    dpi = v->dpi;
    dpyinfo->dpi_x = dpyinfo->dpi_y = v->dpi;
    changed = true;
  }

  // Without a change the pattern is still ours to free. No event is sent, and `xft-settings' keeps
  // its text.
  if (!changed) {
    FcPatternDestroy(pat);
    return;
  }
  XftDefaultSet(dpy, pat);  // Xft owns the pattern from here
  xftfont_forget_rendering_defaults();
  if (send_event_p) store_config_changed_event(dpyinfo, Qfont_render);
  // Lists all six values now in force, not just those that changed, because the setters also
  // update the local copies.
  char text[200];
  snprintf(text, sizeof text, "Antialias: %d, Hinting: %d, RGBA: %d, LCDFilter: %d, Hintstyle: %d, DPI: %f",
           int(antialias), int(hinting), rgba, lcdfilter, hintstyle, dpi);
  Vxft_settings = build_string(text);
}

// At startup the style is stored silently. Later an event is sent only if the symbol differs from
// the stored one, so repeated notifications cause no further events.
void apply_tool_bar_style(x_display_info *dpyinfo, Display *dpy, const char *style, bool send_event_p) {
  lisp_object symbol = tool_bar_style_symbol(style);
  if (!send_event_p) {
    current_tool_bar_style = symbol;
    return;
  }
  if (EQ(symbol, current_tool_bar_style)) return;
  current_tool_bar_style = symbol;
  // DPYINFO may have been closed since the caller read DPY from it. Comparing the connection also
  // rules out a different display whose record landed at the same address.
  if (display_open_p(dpyinfo) && dpyinfo->display == dpy) store_config_changed_event(dpyinfo, Qtool_bar_style);
}

// The event goes to the first display even when another one published the name. NAME must not be
// current_font itself, which is freed before NAME is copied.
void apply_font_name(const char *name, bool send_event_p) {
  if (send_event_p && current_font && strcmp(current_font, name) == 0) return;
  xfree(current_font);
  current_font = xstrdup(name);
  if (send_event_p && display_open_p(first_dpyinfo))
    store_config_changed_event(first_dpyinfo, Qfont_name);
}

// Read the manager's property and apply what it holds; SEND_EVENT_P tells
// Lisp about each change.
void read_and_apply_settings(x_display_info *dpyinfo, bool send_event_p) {
  Display *dpy = dpyinfo->display;
  Atom type = None;
  int format = 0;
  unsigned long n_items = 0, bytes_after = 0;
  unsigned char *data = nullptr;
  // The manager can exit at any moment, and reading a property of its destroyed window raises an X
  // error that must be caught here.
  x_catch_errors(dpy);
  int rc = XGetWindowProperty(dpy, dpyinfo->xsettings_window, dpyinfo->atom_xsettings_settings, 0, LONG_MAX,
                              False, AnyPropertyType, &type, &format, &n_items, &bytes_after, &data);
  // Format 8 makes n_items a byte count, which is what xsettings_parse expects.
  bool ok = rc == Success && !x_had_errors_p(dpy) && format == 8 && type == dpyinfo->atom_xsettings_settings;
  xsettings_values v;
  // V is filled only when the read succeeded. The return on zero below keeps an unset V from being
  // used.
  int seen = ok ? xsettings_parse(data, n_items, &v) : 0;
  if (data) XFree(data);
  x_uncatch_errors_after_check();
  if (seen == 0) return;

  apply_rendering(dpyinfo, &v, send_event_p);
  if (v.have & XSETTINGS_TOOL_BAR_STYLE) apply_tool_bar_style(dpyinfo, dpy, v.tool_bar_style, send_event_p);
  if (v.have & XSETTINGS_FONT_NAME) apply_font_name(v.font_name, send_event_p);
}

// Learn the current owner of the screen's settings selection and watch it.
void get_prop_window(x_display_info *dpyinfo) {
  Display *dpy = dpyinfo->display;
  // With the server grabbed, the owner cannot vanish between the query and the selection of its
  // events, so its DestroyNotify is not missed.
  XGrabServer(dpy);
  dpyinfo->xsettings_window = XGetSelectionOwner(dpy, dpyinfo->atom_xsettings_screen);
  if (dpyinfo->xsettings_window != None)
    XSelectInput(dpy, dpyinfo->xsettings_window, PropertyChangeMask | StructureNotifyMask);
  XUngrabServer(dpy);
}

}  // namespace

void xsettings_initialize(x_display_info *dpyinfo) {
  // Once the first display has closed, the next one opened reports font names.
  if (!display_open_p(first_dpyinfo)) first_dpyinfo = dpyinfo;
  block_input();
  // The managers announce themselves on the root window.
  XSelectInput(dpyinfo->display, dpyinfo->root_window, x_root_event_mask);
  // Comes after the root window's events are selected, so a manager that starts in between is
  // still noticed through its ClientMessage.
  get_prop_window(dpyinfo);
  if (dpyinfo->xsettings_window != None) read_and_apply_settings(dpyinfo, false);
  unblock_input();
}

// Two things matter: the manager went away or a new one announced itself, which means finding the
// owner again, or the watched manager rewrote its settings, which means only reading them.
bool xft_settings_event(x_display_info *dpyinfo, const XEvent *event) {
  bool check_window = false, apply = false;
  switch (event->type) {
    case DestroyNotify:
      check_window = dpyinfo->xsettings_window != None && event->xdestroywindow.window == dpyinfo->xsettings_window;
      break;
    case ClientMessage:
      check_window = event->xclient.message_type == dpyinfo->atom_manager && event->xclient.format == 32 &&
                     Atom(event->xclient.data.l[1]) == dpyinfo->atom_xsettings_screen &&
                     event->xclient.window == dpyinfo->root_window;
      break;
    case PropertyNotify:
      // Only a newly written property counts; its deletion is ignored and the settings already
      // applied stay.
      apply = dpyinfo->xsettings_window != None && event->xproperty.window == dpyinfo->xsettings_window &&
              event->xproperty.state == PropertyNewValue &&
              event->xproperty.atom == dpyinfo->atom_xsettings_settings;
      break;
    default: break;
  }
  if (check_window) {
    block_input();
    dpyinfo->xsettings_window = None;
    get_prop_window(dpyinfo);
    unblock_input();
    // A new manager may have written its settings before we began to watch it, so they are read
    // now instead of waiting for a PropertyNotify. With no owner, the old settings remain in
    // force.
    apply = dpyinfo->xsettings_window != None;
  }
  if (apply) {
    block_input();
    read_and_apply_settings(dpyinfo, true);
    unblock_input();
  }
  return check_window || apply;
}

const char *xsettings_get_system_font() { return current_mono_font; }

// The string still belongs to this module and is freed when the font name next changes, so copy it
// to keep it.
const char *xsettings_get_system_normal_font() { return current_font; }

DEFUN("font-get-system-normal-font", Ffont_get_system_normal_font, Sfont_get_system_normal_font, 0, 0, 0,
      "The name of the desktop's proportional font, or nil when no settings manager gave one.")
() { return current_font ? build_string(current_font) : Qnil; }

DEFUN("font-get-system-font", Ffont_get_system_font, Sfont_get_system_font, 0, 0, 0,
      "The name of the desktop's monospaced font, or nil when none is known.")
() { return current_mono_font ? build_string(current_mono_font) : Qnil; }

DEFUN("tool-bar-get-system-style", Ftool_bar_get_system_style, Stool_bar_get_system_style, 0, 0, 0,
      "The tool-bar style to use: `tool-bar-style' when it names one, else the desktop's, else `image'.")
() {
  // A symbol carrying a source position is not EQ to the bare one, so it is unwrapped before the
  // comparisons.
  lisp_object style = SYMBOL_WITH_POS_P(Vtool_bar_style) ? XSYMBOL_WITH_POS(Vtool_bar_style)->sym : Vtool_bar_style;
  if (EQ(style, Qimage) || EQ(style, Qtext) || EQ(style, Qboth) || EQ(style, Qboth_horiz) ||
      EQ(style, Qtext_image_horiz))
    return style;
  if (!NILP(current_tool_bar_style)) return current_tool_bar_style;
  return Qimage;
}

void syms_of_xsettings() {
  // Frees and resets the module's state before registering, so running this again does not leak
  // the old name.
  xfree(current_font);
  current_font = nullptr;
  current_mono_font = nullptr;
  first_dpyinfo = nullptr;
  current_tool_bar_style = Qnil;
  // The collector does not see C++ variables by itself, so this one is registered as a root.
  staticpro(&current_tool_bar_style);

  DEFSYM(Qfont_name, "font-name");
  DEFSYM(Qfont_render, "font-render");
  DEFSYM(Qdynamic_setting, "dynamic-setting");
  DEFSYM(Qfont_render_setting, "font-render-setting");
  DEFSYM(Qtool_bar_style, "tool-bar-style");
  DEFSYM(Qboth, "both");
  DEFSYM(Qboth_horiz, "both-horiz");
  DEFSYM(Qtext_image_horiz, "text-image-horiz");
  DEFSYM(Qimage, "image");
  DEFSYM(Qtext, "text");

  DEFVAR_BOOL("font-use-system-font", use_system_font,
              "Non-nil means new X frames use the desktop's monospaced font when it is known.");
  use_system_font = false;
  DEFVAR_LISP("xft-settings", Vxft_settings,
              "The font-rendering settings the desktop last changed, as one line of text.");
  Vxft_settings = empty_unibyte_string;

  Fprovide(Qfont_render_setting, Qnil);
  Fprovide(Qdynamic_setting, Qnil);
}
