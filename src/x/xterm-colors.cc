// Colours of X displays: the red, green and blue behind pixels.

#include "xterm-display.h"

// ---- Stand-in until X colours, visuals, display queries, window properties and connection loss: asks the server for each pixel's components ----
void x_query_colors(frame *f, XColor *colors, int ncolors) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  XQueryColors(d->display, d->colormap, colors, ncolors);
}
// ---- End of stand-in ----
