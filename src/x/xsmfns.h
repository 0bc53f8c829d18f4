// Joining the X session: the connection to the session
// manager, the properties that restart the editor, and the save-yourself
// and die requests turned into `save-session' events.  X modules only.
#pragma once

struct x_display_info;

// Connect to the session manager the environment names, for DPYINFO (the
// only open display).  Without a usable working directory, a message on
// standard error and nothing more; without a manager, silently nothing.
void x_session_initialize(x_display_info *dpyinfo);
// Non-zero while the manager's connection is watched.
int x_session_have_connection();
// Stop watching the manager's connection (the connection stays open).
void x_session_close();
// The wait loop's callback for the manager's descriptor FD: process its
// messages and queue the event a request produced.
void x_session_check_input(int fd, void *data);
// Registration: the two variables and `handle-save-session'.
void syms_of_xsmfns();
