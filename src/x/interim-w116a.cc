// Temporary bodies for the mouse and focus functions the event
// loop calls while they are built elsewhere: every event they would take
// goes on to the toolkit, and nothing is recorded.
#include "xterm-display.h"

bool x_handle_button_event(x_display_info *, const XEvent *, frame *, x_event_handling *) { return false; }
bool x_handle_motion_event(x_display_info *, const XEvent *, frame *, x_event_handling *) { return false; }
bool x_handle_crossing_event(x_display_info *, const XEvent *, frame *, x_event_handling *) { return false; }
bool x_handle_focus_event(x_display_info *, const XEvent *, frame *, x_event_handling *) { return false; }
void x_display_set_last_user_time(x_display_info *, Time, bool, bool) {}
