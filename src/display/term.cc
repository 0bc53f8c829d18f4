// The text-terminal driver, at its least: the chain of open text terminals,
// which the terminal modes of sysdep walk.  Opening a terminal, its output
// and its function keys join here.

#include "term.h"

// ---- Stand-in until Terminal objects, opening text terminals, cursor motion and function keys: no text terminal is opened, so the chain stays empty ----
tty *tty_list;
// ---- End of stand-in ----

