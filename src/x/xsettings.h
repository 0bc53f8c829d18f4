// The desktop's settings as the XSETTINGS manager of each display publishes
// them: font rendering, the proportional system font and the tool-bar style.
// X modules only.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>

struct x_display_info;

// What the settings reader takes from one "_XSETTINGS_SETTINGS" property.
// Bit N of `have' is set when setting N below was given a usable value.
enum xsettings_item : unsigned {
  XSETTINGS_ANTIALIAS = 1u << 0,
  XSETTINGS_HINTING = 1u << 1,
  XSETTINGS_HINTSTYLE = 1u << 2,
  XSETTINGS_RGBA = 1u << 3,
  XSETTINGS_LCDFILTER = 1u << 4,
  XSETTINGS_DPI = 1u << 5,
  XSETTINGS_TOOL_BAR_STYLE = 1u << 6,
  XSETTINGS_FONT_NAME = 1u << 7,
};
struct xsettings_values {
  unsigned have;
  int seen;  // recognised settings walked, at most 7
  bool antialias, hinting;
  int hintstyle, rgba, lcdfilter;  // fontconfig's constants
  double dpi;                      // dots per inch; -1/1024 when the manager says unset
  char tool_bar_style[128];
  char font_name[128];
};
constexpr int XSETTINGS_MAX_SEEN = 7;

// Parse the BYTES bytes of a settings property at DATA into *OUT (cleared
// first), stopping at the first setting that would run past the end, at an
// unknown type, after the count the header announces, or once 7 recognised
// settings were seen.  Returns OUT->seen.  Never reads outside DATA.
int xsettings_parse(const unsigned char *data, size_t bytes, xsettings_values *out);

// A display opened: watch its settings manager and apply what it publishes,
// without events.  The first display opened reports font-name changes.
void xsettings_initialize(x_display_info *dpyinfo);
// True when EVENT, of DPYINFO, concerned the settings manager and was handled
// (new settings read and applied, config-changed events queued).
bool xft_settings_event(x_display_info *dpyinfo, const XEvent *event);
// The desktop's monospaced font name (never published here), or null.
const char *xsettings_get_system_font();
// The desktop's proportional font name from "Gtk/FontName", or null.
const char *xsettings_get_system_normal_font();
// Registration: the module state, primitives, variables and features.
void syms_of_xsettings();
