// The yardstick for the X frame benchmark: a plain toolkit client making
// COUNT top-level windows, each an application shell holding a Paned with
// one core widget, as an editor frame holds its pane and frame widget.  It
// waits until every shell is mapped and its core widget exposed, then exits.
//   x11-yardstick [COUNT]
#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Paned.h>

#include <cstdio>
#include <cstdlib>

namespace {

int pending = 0;

void exposed(Widget, XtPointer, XEvent *event, Boolean *) {
  // Count each core widget once, at its first exposure.
  if (event->type == Expose && event->xexpose.count == 0) {
    static Window seen[256];
    static int nseen = 0;
    for (int i = 0; i < nseen; i++)
      if (seen[i] == event->xexpose.window) return;
    if (nseen < 256) seen[nseen++] = event->xexpose.window;
    pending--;
  }
}

}  // namespace

int main(int argc, char **argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 1;
  if (count < 1 || count > 256) {
    std::fprintf(stderr, "x11-yardstick: COUNT must be 1..256\n");
    return 2;
  }
  XtToolkitInitialize();
  XtAppContext app = XtCreateApplicationContext();
  int xargc = 1;
  Display *dpy = XtOpenDisplay(app, nullptr, "yardstick", "Yardstick", nullptr, 0, &xargc, argv);
  if (!dpy) {
    std::fprintf(stderr, "x11-yardstick: cannot open the display\n");
    return 1;
  }
  for (int i = 0; i < count; i++) {
    Arg args[2];
    XtSetArg(args[0], XtNwidth, 640);
    XtSetArg(args[1], XtNheight, 480);
    Widget shell = XtAppCreateShell("yardstick", "Yardstick", applicationShellWidgetClass, dpy, args, 2);
    Widget pane = XtCreateManagedWidget("pane", panedWidgetClass, shell, nullptr, 0);
    Widget core = XtCreateManagedWidget("frame", widgetClass, pane, args, 2);
    XtAddEventHandler(core, ExposureMask, False, exposed, nullptr);
    XtRealizeWidget(shell);
    pending++;
  }
  while (pending > 0) XtAppProcessEvent(app, XtIMAll);
  XSync(dpy, False);
  XtCloseDisplay(dpy);
  return 0;
}
