// The text-terminal driver, at its least: the chain of open text terminals,
// which the terminal modes of sysdep walk.  Opening a terminal, its output
// and its function keys join here.

#include "term.h"

// ---- Stand-in until Terminal objects, opening text terminals, cursor motion and function keys: no text terminal is opened, so the chain stays empty ----
tty *tty_list;
// ---- End of stand-in ----


// ---- Stand-in until Text-terminal output, the line-scrolling cost model, the frame update and display start-up: no tty frame, so no line costs ----
void calculate_costs(frame *f) { (void)f; }
// ---- End of stand-in ----
