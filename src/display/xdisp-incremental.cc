// The strategies that reuse what the screen shows: moving only the cursor,
// updating a changed region, reusing current rows, scrolling just enough to
// show point; and the horizontal scrolling and scroll bars that follow layout.
#include "window.h"
#include "xdisp.h"

// ---- Stand-in until Window updates on window systems: row scrolling, matrix reuse, exposure and cursors: no current rows are reused ----
bool try_window_reusing_current_matrix(window *w) {
  (void)w;
  return false;
}
// ---- End of stand-in ----
