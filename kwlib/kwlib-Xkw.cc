// kwlib's menu adapter: menu bars and pop-up menus made of the program's
// own menu widget, whose callbacks become the description's callbacks.

#include "kwlib-Xkw.h"

#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Paned.h>

#include "kwlib-utils.h"
#include "xkwmenu.h"

namespace {

// Turns a description's value tree into a menu widget and the widget's callbacks back into the
// description's own. The creation functions give the widget the tree and the instance as closure;
// opening, entering, leaving and choosing then arrive in the hooks, which look up the callbacks
// through that instance. Each hook tests for a dying widget before it reads the instance, because
// kwlib frees the instance right after asking Xt to destroy the widget. A menu bar's instance
// widget is the menu itself, a pop-up's is the shell around it.
void highlight_hook(Widget w, widget_instance *instance, XtPointer call_data) {
  if (XtWidgetBeingDestroyedP(w)) return;
  if (kw_callback cb = instance->info->highlight_cb) cb(w, instance->info->id, call_data);
}

// The call data passed on belongs to the top-level value that bears W's name; without such a value
// the callback gets null.
void pre_hook(Widget w, XtPointer client_data, XtPointer) {
  auto *instance = static_cast<widget_instance *>(client_data);
  if (XtWidgetBeingDestroyedP(w)) return;
  widget_value *val = kw_get_widget_value_for_widget(instance, w);
  if (kw_callback cb = instance->info->pre_activate_cb)
    cb(w, instance->info->id, val ? reinterpret_cast<XtPointer>(val->call_data) : nullptr);
}

// A choice, or the menu closing without one: post-activate runs either way.
void pick_hook(Widget w, XtPointer client_data, XtPointer call_data) {
  auto *instance = static_cast<widget_instance *>(client_data);
  if (XtWidgetBeingDestroyedP(w)) return;
  widget_info *info = instance->info;
  // The selection may replace the description: take what follows first.
  kw_id id = info->id;
  kw_callback selection = info->selection_cb, post_activate = info->post_activate_cb;
  widget_value *top = kw_get_widget_value_for_widget(instance, w);
  XtPointer top_data = top ? reinterpret_cast<XtPointer>(top->call_data) : nullptr;
  auto *val = static_cast<widget_value *>(call_data);
  // Only an enabled leaf counts as a choice. A null value, a disabled item or one that opens a
  // submenu skips the selection callback but still reaches post-activate.
  if (selection && val && val->enabled && !val->contents)
    selection(w, id, reinterpret_cast<XtPointer>(val->call_data));
  if (post_activate) post_activate(w, id, top_data);
}

void enter_hook(Widget w, XtPointer client_data, XtPointer call_data) {
  highlight_hook(w, static_cast<widget_instance *>(client_data), call_data);
}

// Leaving an item is reported through the same callback as entering one, with null call data.
void leave_hook(Widget w, XtPointer client_data, XtPointer) {
  highlight_hook(w, static_cast<widget_instance *>(client_data), nullptr);
}

// The widget is created unmanaged, so the caller must manage it. Grip, preferred size and resizing
// are constraints read by a Paned parent. The four settings fill the array exactly; a fifth needs
// a larger one.
Widget xkw_create_menubar(widget_instance *instance) {
  Arg args[4];
  int n = 0;
  XtSetArg(args[n], XtNmenu, instance->info->val), n++;
  XtSetArg(args[n], XtNshowGrip, False), n++;
  XtSetArg(args[n], XtNresizeToPreferred, True), n++;
  XtSetArg(args[n], XtNallowResize, True), n++;
  Widget menu = XtCreateWidget(instance->info->name, xkwMenuWidgetClass, instance->parent, args, Cardinal(n));
  XtAddCallback(menu, XtNopen, pre_hook, instance);
  XtAddCallback(menu, XtNselect, pick_hook, instance);
  XtAddCallback(menu, XtNleaveCallback, leave_hook, instance);
  XtAddCallback(menu, XtNenterCallback, enter_hook, instance);
  return menu;
}

// The callbacks sit on the inner menu, so the hooks receive that child and not the shell returned
// here. No open callback is added, so pre-activate does not run from here for pop-ups.
Widget xkw_create_popup_menu(widget_instance *instance) {
  Widget shell = XtCreatePopupShell(instance->info->name, overrideShellWidgetClass, instance->parent, nullptr, 0);
  Arg args[2];
  int n = 0;
  XtSetArg(args[n], XtNmenu, instance->info->val), n++;
  XtSetArg(args[n], XtNhorizontal, False), n++;
  Widget menu = XtCreateManagedWidget("popup", xkwMenuWidgetClass, shell, args, Cardinal(n));
  XtAddCallback(menu, XtNselect, pick_hook, instance);
  XtAddCallback(menu, XtNleaveCallback, leave_hook, instance);
  XtAddCallback(menu, XtNenterCallback, enter_hook, instance);
  return shell;
}

Widget first_child(Widget w) {
  if (!XtIsComposite(w)) return nullptr;
  auto *composite = reinterpret_cast<CompositeWidget>(w);
  return composite->composite.num_children ? composite->composite.children[0] : nullptr;
}

}  // namespace

const widget_creation_entry xkw_creation_table[] = {
    {"menubar", xkw_create_menubar},
    {"popup", xkw_create_popup_menu},
    {nullptr, nullptr},
};

bool kw_korva_widget_p(Widget w) {
  // A null W must be caught before XtClass reads it.
  if (!w) return false;
  if (XtClass(w) == xkwMenuWidgetClass) return true;
  if (!XtIsSubclass(w, overrideShellWidgetClass)) return false;
  Widget child = first_child(w);
  return child && XtClass(child) == xkwMenuWidgetClass;
}

void xkw_update_one_widget(widget_instance *instance, Widget w, widget_value *, bool) {
  XtVaSetValues(w, XtNmenu, instance->info->val, nullptr);
}

void xkw_update_one_value(widget_instance *, Widget, widget_value *) {}

void xkw_pop_instance(widget_instance *, bool) {}

void xkw_popup_menu(Widget w, XEvent *event) {
  if (!XtIsShell(w)) return;
  Widget menu = first_child(w);
  if (!menu) return;
  // Declared outside the block because EVENT may point to it until the action call below.
  XEvent dummy;
  if (!event) {
    // A press where the pointer is now.
    std::memset(&dummy, 0, sizeof dummy);
    XButtonEvent &b = dummy.xbutton;
    b.type = ButtonPress;
    b.serial = 0;
    b.send_event = False;
    b.display = XtDisplay(w);
    // The shell's parent supplies the window, so the pointer position is relative to that parent.
    b.window = XtWindow(XtParent(w));
    b.time = 0;
    b.button = 0;
    XQueryPointer(b.display, b.window, &b.root, &b.subwindow, &b.x_root, &b.y_root, &b.x, &b.y, &b.state);
    event = &dummy;
  }
  XtCallActionProc(menu, "start", event, nullptr, 0);
}

void xkw_destroy_instance(widget_instance *instance) {
  // Destroying a pop-up's shell takes the menu inside it along.
  if (instance->widget) XtDestroyWidget(instance->widget);
}
