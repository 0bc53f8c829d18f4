// The desktop's settings: what the XSETTINGS manager of a display publishes
// for fonts and the like.

#include "xsettings.h"

// ---- Stand-in until Input methods, text conversion, XSETTINGS and session management: no settings are read, so no system font ----
const char *xsettings_get_system_font() { return nullptr; }
// ---- End of stand-in ----
