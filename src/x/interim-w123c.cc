// interim: replaced by the window-state branch.  Hands the settings
// manager's events to the settings code until the event loop's own
// PropertyNotify, DestroyNotify and ClientMessage branches do.

#include "xsettings.h"
#include "xterm-display.h"

bool x_interim_settings_event(x_display_info *dpyinfo, const XEvent *event) {
  return xft_settings_event(dpyinfo, event);
}
