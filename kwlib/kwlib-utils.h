// Small Xt services kwlib and the frame code share: redrawing a widget
// without clearing it, walking widget trees and reading a widget's
// being-destroyed flag.
#pragma once

#include <X11/Intrinsic.h>

using XtApplyToWidgetsProc = void (*)(Widget w, XtPointer arg);
using XtApplyUntilToWidgetsProc = void *(*)(Widget w, XtPointer arg);

// Run W's expose method over the whole widget, with no region, without
// clearing its window first.
void XtNoClearRefreshWidget(Widget w);
// Apply PROC to every descendant of the composite W, children before their
// parents; PROC may add or delete children.
void XtApplyToWidgets(Widget w, XtApplyToWidgetsProc proc, XtPointer arg);
// Depth first over the widget children of the composite W, PROC on a child
// before its own children; the first non-null result, else null.
void *XtApplyUntilToWidgets(Widget w, XtApplyUntilToWidgetsProc proc, XtPointer arg);
// An XtMalloc'ed copy of W's children (*NUMBER of them); null and 0 when W
// is not a composite.
Widget *XtCompositeChildren(Widget w, unsigned int *number);
Boolean XtWidgetBeingDestroyedP(Widget w);
