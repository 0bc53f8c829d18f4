// X session management: a libSM client of the session manager the
// environment names.  The ICE descriptor is watched by the wait loop; the
// manager's requests become one prepared `save-session' event, stored after
// its messages are processed.  Owns the connection and the client id.

#include "xsmfns.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alloc.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "process.h"
#include "rerid.h"
#include "sysdep.h"
#include "xterm-display.h"

namespace {

// This code connects the editor to the session manager, opening a libSM connection and turning
// what the manager asks for into Lisp events. Opening it makes libICE report the new descriptor,
// which the wait loop then watches. When that descriptor is readable, the message pump runs the
// callbacks, and they either answer at once or fill the single shared event, which is queued after
// the pump returns. The Lisp command bound to that event finishes the exchange by sending the
// replies that a callback left open. The descriptor variable is also the test of whether there is
// a connection to use, so it goes back to -1 whenever the connection ends.
SmcConn smc_conn;
int ice_fd = -1;
// Null until a connection has been opened; the save callback then puts an empty string in its
// place.
char *client_id;      // libSM's
char *rerid_program;  // invocation-directory and invocation-name, xmalloc'd
// True from the moment the manager grants the dialog until Lisp has answered it. Without it the
// command would send replies to a question nobody asked.
bool doing_interact;
// Its kind doubles as a flag: no_event after a pass over the messages means that no callback
// wanted Lisp to run. There is one slot, so the last request of a pass is the one stored.
input_event rerid_event;

// ARG tells the two requests apart when the event reaches `handle-save-session': nil to save, t to
// die.
void prepare_event(lisp_object arg) {
  clear_input_event(&rerid_event);
  rerid_event.kind = save_session;
  rerid_event.x = rerid_event.y = rerid_event.frame_or_window = Qnil;
  rerid_event.arg = arg;
  rerid_event.device = Qt;
}

// May be called again for a connection already dropped, since the descriptor is then -1 and
// nothing is removed twice.
void ice_connection_closed() {
  if (ice_fd >= 0) delete_read_fd(ice_fd);
  ice_fd = -1;
}

// ---- Callbacks of libSM and libICE (they run inside x_session_check_input) ----

void smc_interact_CB(SmcConn, SmPointer) {
  // Runs once the manager grants the SmcInteractRequest made in the save callback. The save is
  // still unanswered here; the Lisp command completes it.
  doing_interact = true;
  prepare_event(Qnil);
}

// One property of VALUES, each a string, for SmcSetProperties.
struct property_values {
  std::string name, type;
  std::vector<std::string> values;
};

void smc_save_yourself_CB(SmcConn conn, SmPointer, int save_type, Bool shutdown, int interact_style, Bool) {
  lisp_object login = Fuser_login_name(Qnil);
  if (!STRINGP(Vinvocation_name) || !STRINGP(login)) return;
  char *cwd = rerid_get_current_dir_name();

  std::vector<property_values> props;
  // The clone command has no client id, so a copy started from it joins as a new client. The
  // restart command below adds --smid to resume this one.
  props.push_back({SmCloneCommand, SmLISTofARRAY8, {rerid_program ? rerid_program : ""}});
  props.push_back({SmProgram, SmARRAY8, {SSDATA(Vinvocation_name)}});
  props.push_back({SmUserID, SmARRAY8, {SSDATA(login)}});
  if (cwd) props.push_back({SmCurrentDirectory, SmARRAY8, {cwd}});
  property_values restart = {SmRestartCommand, SmLISTofARRAY8, {rerid_program ? rerid_program : ""}};
  restart.values.push_back(std::string("--smid=") + (client_id ? client_id : ""));
  restart.values.push_back("--no-splash");
  if (cwd) restart.values.push_back(std::string("--chdir=") + cwd);
  // Starts at 1 because the program path already stands for argument 0. Started as "rerid -nw",
  // the restart command is the path, --smid=ID, --no-splash, --chdir=DIR, -nw.
  for (int i = 1; i < initial_argc; i++)
    if (initial_argv[i]) restart.values.push_back(initial_argv[i]);
  props.push_back(restart);
  xfree(cwd);

  // The vectors get their full size before the loop, because the records keep raw pointers into
  // PROPS and VALUES. Growing one of those after its address was taken would leave the pointers
  // dangling.
  std::vector<SmProp> records(props.size());
  std::vector<SmProp *> pointers(props.size());
  std::vector<std::vector<SmPropValue>> values(props.size());
  for (size_t i = 0; i < props.size(); i++) {
    // The length leaves out the terminating NUL, as these are counted arrays.
    for (std::string &s : props[i].values) values[i].push_back({int(s.size()), s.data()});
    records[i] = {props[i].name.data(), props[i].type.data(), int(values[i].size()), values[i].data()};
    pointers[i] = &records[i];
  }
  // The properties go out before the save is declared done, so the manager has the restart command
  // by then.
  SmcSetProperties(conn, int(pointers.size()), pointers.data());

  // Only a real shutdown that lets us ask the user waits for the dialog.
  if (shutdown && save_type != SmSaveLocal && interact_style == SmInteractStyleAny &&
      SmcInteractRequest(conn, SmDialogNormal, smc_interact_CB, nullptr))
    return;
  // Also reached when the interact request could not be sent. If it was sent,
  // `handle-save-session' makes this call instead, and the manager waits until then.
  SmcSaveYourselfDone(conn, True);
}

void smc_die_CB(SmcConn, SmPointer) { prepare_event(Qt); }

// Nothing to do, but the mask given to SmcOpenConnection names this callback, so it has to exist.
void smc_save_complete_CB(SmcConn, SmPointer) {}

void smc_shutdown_cancelled_CB(SmcConn, SmPointer) {}

void smc_error_handler(SmcConn, Bool, int, unsigned long, int, int, SmPointer) {}

void ice_error_handler(IceConn, Bool, int, unsigned long, int, int, IcePointer) {}

// Without this, libICE's own handler would end the program.
void ice_io_error_handler(IceConn) { ice_connection_closed(); }

// libICE calls this while SmcOpenConnection is still running, so the descriptor is already watched
// when that call returns.
void ice_conn_watch_CB(IceConn conn, IcePointer, Bool opening, IcePointer *) {
  if (!opening) {
    ice_connection_closed();
    return;
  }
  ice_fd = IceConnectionNumber(conn);
  add_non_keyboard_read_fd(ice_fd, x_session_check_input, nullptr);
}

// The leader window of DPYINFO's frames, carrying the client id.
void create_client_leader(x_display_info *dpyinfo) {
  Display *dpy = dpyinfo->display;
  block_input();
  Window w = XCreateSimpleWindow(dpy, dpyinfo->root_window, -1, -1, 1, 1, 0, 0, 0);
  validate_x_resource_name();
  XClassHint class_hint;
  class_hint.res_name = SSDATA(Vx_resource_name);
  class_hint.res_class = SSDATA(Vx_resource_class);
  XSetClassHint(dpy, w, &class_hint);
  XStoreName(dpy, w, SSDATA(Vx_resource_name));
  // Format 8 counts bytes, so the length is that of the id without its NUL.
  XChangeProperty(dpy, w, dpyinfo->atom_sm_client_id, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<unsigned char *>(client_id), int(strlen(client_id)));
  dpyinfo->client_leader_window = w;
  unblock_input();
}

}  // namespace

void x_session_check_input(int, void *) {
  if (ice_fd == -1) return;
  // Cleared before the messages are read, so that the test at the end sees only what this pass
  // produced.
  rerid_event.kind = no_event;
  IceConn conn = SmcGetIceConnection(smc_conn);
  IceProcessMessagesStatus status = IceProcessMessages(conn, nullptr, nullptr);
  if (status == IceProcessMessagesIOError) {
    // After an I/O error the connection is still ours to close, while in the other case libICE has
    // already closed it.
    IceCloseConnection(conn);
    ice_connection_closed();
  } else if (status == IceProcessMessagesConnectionClosed) {
    ice_connection_closed();
  }
  if (rerid_event.kind != no_event) kbd_buffer_store_event(&rerid_event);
}

int x_session_have_connection() { return ice_fd != -1; }

void x_session_close() { ice_connection_closed(); }

void x_session_initialize(x_display_info *dpyinfo) {
  // The directory is only probed here, as a save needs it for the restart command; each save reads
  // it afresh.
  char *cwd = rerid_get_current_dir_name();
  if (!cwd) {
    fprintf(stderr, "Disabling session management due to pwd error: %s\n", rerid_strerror(errno));
    return;
  }
  xfree(cwd);

  ice_fd = -1;
  doing_interact = false;
  xfree(rerid_program);
  const char *dir = STRINGP(Vinvocation_directory) ? SSDATA(Vinvocation_directory) : "";
  const char *name = STRINGP(Vinvocation_name) ? SSDATA(Vinvocation_name) : "";
  // The two parts are joined without a separator: "/usr/bin/" and "rerid" need 9 + 5 + 1 = 15
  // bytes.
  size_t n = strlen(dir) + strlen(name) + 1;
  rerid_program = static_cast<char *>(xmalloc(n));
  snprintf(rerid_program, n, "%s%s", dir, name);

  SmcSetErrorHandler(smc_error_handler);
  IceSetErrorHandler(ice_error_handler);
  IceSetIOErrorHandler(ice_io_error_handler);
  static bool watching;
  // Each registration adds another call per connection, so a second initialization must not
  // register again.
  if (!watching) IceAddConnectionWatch(ice_conn_watch_CB, nullptr);
  watching = true;

  SmcCallbacks callbacks = {};
  callbacks.save_yourself.callback = smc_save_yourself_CB;
  callbacks.die.callback = smc_die_CB;
  callbacks.save_complete.callback = smc_save_complete_CB;
  callbacks.shutdown_cancelled.callback = smc_shutdown_cancelled_CB;
  char *previous_id = STRINGP(Vx_session_previous_id) ? SSDATA(Vx_session_previous_id) : nullptr;
  char error_string[512];
  char *new_id = nullptr;
  // The null address makes libSM read the SESSION_MANAGER variable, and a null previous id asks
  // for a new client.
  SmcConn conn = SmcOpenConnection(nullptr, nullptr, SmProtoMajor, SmProtoMinor,
                                   SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask |
                                       SmcShutdownCancelledProcMask,
                                   &callbacks, previous_id, &new_id, sizeof error_string, error_string);
  if (!conn) return;
  smc_conn = conn;
  client_id = new_id;
  Vx_session_id = build_string(client_id);
  // Must follow the assignment of the client id, which is written into the window's property.
  create_client_leader(dpyinfo);
}

DEFUN("handle-save-session", Fhandle_save_session, Shandle_save_session, 1, 1, "e",
      "Answer the session manager's EVENT: save the session, or end the editor when it is to die.\n"
      "Saving calls `rerid-session-save'; a non-nil value cancels the shutdown.")
(lisp_object event) {
  lisp_object arg = Qnil;
  if (CONSP(event) && CONSP(XCDR(event))) arg = XCAR(XCDR(event));
  // A symbol carrying a source position would fail the EQ test against t, so the bare symbol is
  // taken out.
  if (SYMBOL_WITH_POS_P(arg)) arg = XSYMBOL_WITH_POS(arg)->sym;
  if (EQ(arg, Qt)) Fkill_rerid(Qnil, Qnil);
  if (!doing_interact) return Qnil;
  bool cancel_shutdown = !NILP(call0(Qrerid_session_save));
  // The manager may have gone while Lisp ran: its connection is freed then.
  if (ice_fd != -1) {
    // The dialog is ended first, with the user's verdict on the shutdown, and only then the save
    // it interrupted. The save reports success even when the shutdown is cancelled.
    SmcInteractDone(smc_conn, cancel_shutdown ? True : False);
    SmcSaveYourselfDone(smc_conn, True);
  }
  doing_interact = false;
  return Qnil;
}

void syms_of_xsmfns() {
  DEFSYM(Qrerid_session_save, "rerid-session-save");
  DEFVAR_LISP("x-session-id", Vx_session_id, "The client id the session manager gave this editor, or nil.");
  Vx_session_id = Qnil;
  DEFVAR_LISP("x-session-previous-id", Vx_session_previous_id,
              "The client id to resume when connecting to the session manager, or nil for a new one.");
  Vx_session_previous_id = Qnil;
}
