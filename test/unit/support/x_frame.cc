/*
 * Builds X frames by hand on an open display, opens displays as terminals for a test fixture, and
 * drives a second X client as a child process. A frame is made first, may then have its faces
 * realized, and is freed through the ordinary frame deletion. The fixture remembers the head of
 * the display list, so that its teardown can close what was opened since. The client is spoken to
 * over two pipes, one line out and one line back for each command.
 */
#include "x_frame.h"

#include "frame_world.h"  // gtest before Xlib, whose None it would meet

#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

#include "alloc.h"
#include "child_process.h"
#include "lisp_world.h"
#include "font.h"
#include "frame.h"
#include "lread.h"
#include "xfaces.h"
#include "xfns.h"
#include "xftfont.h"

lisp_object make_test_x_frame(x_display_info *dpyinfo, bool shell) {
  x_frame_output *out = x_make_frame_output(dpyinfo);
  Display *dpy = dpyinfo->display;
  Window parent = dpyinfo->root_window;
  if (shell) {
    Arg args[] = {{const_cast<char *>(XtNwidth), 40}, {const_cast<char *>(XtNheight), 30},
                  {const_cast<char *>(XtNmappedWhenManaged), False}};
    // The shell has no X window until it is realized, so XtWindow can give the parent only after
    // that. Being unmapped when managed, it does not appear on the screen.
    out->shell_widget = XtAppCreateShell("rerid", "Rerid", applicationShellWidgetClass, dpy, args, XtNumber(args));
    XtRealizeWidget(out->shell_widget);
    parent = XtWindow(out->shell_widget);
  }
  out->window_desc = out->draw_desc = XCreateSimpleWindow(dpy, parent, 0, 0, 40, 30, 0, BlackPixel(dpy, DefaultScreen(dpy)),
                                    WhitePixel(dpy, DefaultScreen(dpy)));
  out->parent_window = parent;
  // Xlib only queues the creation requests; the round trip has the server carry them out before
  // the frame is attached.
  XSync(dpy, False);
  frame *f = make_frame(true);
  f->output_data = out;
  lisp_object fr = attach_frame(f, dpyinfo->terminal_);
  // It owns no colour cells (-1: none to give back when it is deleted), and
  // counts as one of the display's frames until deleted, as a made frame does.
  for (unsigned long *pixel : {&out->cursor_pixel, &out->cursor_foreground_pixel, &out->border_pixel,
                               &out->mouse_pixel})
    *pixel = static_cast<unsigned long>(-1);
  dpyinfo->reference_count++;
  return fr;
}

void realize_test_x_frame_faces(lisp_object fr) {
  frame *f = XFRAME(fr);
  register_font_driver(&xftfont_driver, f);
  // The driver has to be registered before it can be selected, and both come before
  // init_frame_faces, which needs a font back end.
  font_update_drivers(f, list1(Qxft));
  Finternal_make_lisp_face(Qdefault, fr);
  struct {
    const char *key;
    lisp_object value;
  } attrs[] = {{":family", build_string("DejaVu Sans")}, {":foundry", build_string("PfEd")},
               {":height", make_fixnum(120)},             {":weight", intern("normal")},
               {":slant", intern("normal")},              {":width", intern("normal")}};
  // The default face gets its font attributes and the frame its colours first, because
  // init_frame_faces realizes the faces from them.
  for (auto &a : attrs) Finternal_set_lisp_face_attribute(Qdefault, intern(a.key), a.value, fr);
  store_frame_param(f, intern("foreground-color"), build_string("black"));
  store_frame_param(f, intern("background-color"), build_string("white"));
  init_frame_faces(f);
}

void free_test_x_frame(lisp_object fr) {
  // Deleting the frame releases its windows, shell and output record; a
  // frame deleted with its display has nothing left.
  frame *f = XFRAME(fr);
  if (!FRAME_LIVE_P(f)) return;
  // All ones marks the pixels as not owned, so that deletion does not give back colours this code
  // never took.
  f->foreground_pixel = f->background_pixel = uint64_t(-1);  // never allocated here
  delete_frame(fr, Qnoolisp);
}

std::string x_display_name() { return std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""; }

void XTerminalTest::SetUp() {
  ensure_lisp_world();
  if (x_display_name().empty()) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
  // Taken before opening, so that the display opened next is among those TearDown closes.
  first_before = x_display_list;
  dpyinfo = open_x_terminal();
  ASSERT_NE(dpyinfo, nullptr);
}

void XTerminalTest::TearDown() {
  // Null when the test was skipped or the display did not open. Otherwise displays are deleted
  // from the head of the list until the remembered one is reached, which may be null for an empty
  // list.
  if (!dpyinfo) return;
  while (x_display_list && x_display_list != first_before) x_delete_terminal(x_display_list->terminal_);
}

x_display_info *open_x_terminal(const std::string &name, const char *xrm) {
  const char *display = name.empty() ? std::getenv("DISPLAY") : name.c_str();
  if (!display) return nullptr;
  return x_term_init(build_string(display), xrm, "rerid");
}

x_peer start_x_peer_script(const char *script_name, const char *argument) {
  x_peer peer;
  int to[2], from[2];
  if (pipe(to) != 0) return peer;
  if (pipe(from) != 0) {
    close(to[0]), close(to[1]);
    return peer;
  }
  std::string script = std::string(RERID_SOURCE_DIR) + "/test/x11/" + script_name;
  pid_t pid = fork_flushed();
  if (pid == 0) {
    dup2(to[0], 0);
    dup2(from[1], 1);
    // Once duplicated onto 0 and 1 the pipe ends are closed, above all to[1]: a child holding its
    // own copy of the write end would never see its input end.
    close(to[0]), close(to[1]), close(from[0]), close(from[1]);
    // A null argument simply ends the argument list early, so the script then gets none.
    execl("/usr/bin/python3", "python3", script.c_str(), argument, static_cast<char *>(nullptr));
    _exit(127);
  }
  // With the parent's copy of from[1] closed, a child that dies gives end of file on the answer
  // pipe instead of a read that waits for ever.
  close(to[0]), close(from[1]);
  peer.pid = pid, peer.in = to[1], peer.out = from[0];
  // The answer shows that the script is running and reading commands; anything else, such as the
  // empty answer after a failed exec, leaves a pid of -1.
  if (x_peer_command(peer, "sync") != "ok") stop_x_peer(peer);
  return peer;
}

x_peer start_x_peer(unsigned long colormap) {
  std::string cmap = std::to_string(colormap);
  return start_x_peer_script("x-peer", colormap ? cmap.c_str() : nullptr);
}

// The answer comes without its newline. An empty string can mean a peer that is not running, a
// short write, or end of file before any byte.
std::string x_peer_command(x_peer &peer, const std::string &command) {
  if (peer.pid < 0) return "";
  std::string line = command + "\n";
  if (write(peer.in, line.data(), line.size()) != ssize_t(line.size())) return "";
  std::string answer;
  char c;
  while (read(peer.out, &c, 1) == 1 && c != '\n') answer += c;
  return answer;
}

void stop_x_peer(x_peer &peer) {
  if (peer.pid < 0) return;
  // No signal is sent: the wait below counts on the peer ending once its input is closed.
  close(peer.in);
  close(peer.out);
  waitpid(peer.pid, nullptr, 0);
  // Back to a pid of -1, so that stopping it again does nothing.
  peer = x_peer{};
}
