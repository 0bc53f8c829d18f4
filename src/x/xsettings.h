// The desktop's settings as the XSETTINGS manager publishes them.  X modules only.
#pragma once

// ---- Stand-in until Input methods, text conversion, XSETTINGS and session management: no settings are read, so no system font ----
// The name of the desktop's monospaced font, or null when none is known.
const char *xsettings_get_system_font();
// ---- End of stand-in ----
