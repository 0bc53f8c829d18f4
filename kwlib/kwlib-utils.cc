// Xt services that Xt itself lacks: redrawing a widget without clearing it,
// walks over widget trees, and the being-destroyed flag.

#include "kwlib-utils.h"

#include <cstring>
#include <vector>

#include <X11/IntrinsicP.h>

void XtNoClearRefreshWidget(Widget w) {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xexpose.type = Expose;
  event.xexpose.display = XtDisplay(w);
  event.xexpose.window = XtWindow(w);
  event.xexpose.width = w->core.width;
  event.xexpose.height = w->core.height;
  if (XtExposeProc expose = XtClass(w)->core_class.expose) expose(w, &event, nullptr);
}

void XtApplyToWidgets(Widget w, XtApplyToWidgetsProc proc, XtPointer arg) {
  if (!XtIsComposite(w)) return;
  auto *cw = reinterpret_cast<CompositeWidget>(w);
  // PROC may change the list under us: walk a copy.
  std::vector<Widget> kids(cw->composite.children, cw->composite.children + cw->composite.num_children);
  for (Widget kid : kids) {
    XtApplyToWidgets(kid, proc, arg);  // children first, so that destroying works
    proc(kid, arg);
  }
}

void *XtApplyUntilToWidgets(Widget w, XtApplyUntilToWidgetsProc proc, XtPointer arg) {
  if (!XtIsComposite(w)) return nullptr;
  auto *cw = reinterpret_cast<CompositeWidget>(w);
  for (Cardinal i = 0; i < cw->composite.num_children; i++) {
    Widget kid = cw->composite.children[i];
    if (!XtIsWidget(kid)) continue;
    if (void *result = proc(kid, arg)) return result;
    if (void *result = XtApplyUntilToWidgets(kid, proc, arg)) return result;
  }
  return nullptr;
}

Widget *XtCompositeChildren(Widget w, unsigned int *number) {
  if (!XtIsComposite(w)) {
    *number = 0;
    return nullptr;
  }
  auto *cw = reinterpret_cast<CompositeWidget>(w);
  unsigned int n = cw->composite.num_children;
  auto *result = reinterpret_cast<Widget *>(XtMalloc(n * sizeof(Widget)));
  if (n) std::memcpy(result, cw->composite.children, n * sizeof(Widget));
  *number = n;
  return result;
}

Boolean XtWidgetBeingDestroyedP(Widget w) { return w->core.being_destroyed; }
