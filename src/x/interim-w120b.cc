// interim: replaced by the toolkit scroll bars' own timer.  Xt time-outs
// still run while a menu is up, from the menu's own wait for events.

#include "xterm-display.h"

void x_activate_timeout_atimer() {}
