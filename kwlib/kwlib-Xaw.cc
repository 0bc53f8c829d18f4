// kwlib's Athena adapter: the "main" pane of a frame, and dialog boxes of
// a label and a row of buttons in a transient shell, closed by Escape or the
// window manager, with their text drawn by Xft when the dialog font is not
// a core font.

#include "kwlib-Xaw.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Dialog.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Label.h>
#include <X11/Xaw/Paned.h>
#include <X11/Xaw/Scrollbar.h>

#include "kwlib-utils.h"

// Builds dialogs from a short type string, fills their label and buttons from widget_value lists,
// and reports the user's choice through the selection callback. xaw_create_dialog decodes the
// string and make_dialog creates the widgets; xaw_update_one_widget then supplies the texts, and
// xaw_pop_instance shows or hides the shell. With an Xft font, instance->xft_data points to an
// array with one entry for the label and one for each button. set_text renders a text into a
// pixmap that the widget shows as its bitmap, and the button actions redraw that pixmap for the
// pressed look. The array lives until the dialog widget is destroyed.
const widget_creation_entry xaw_creation_table[] = {
    {"main", xaw_create_main},
    {nullptr, nullptr},
};

// Null gives false, and so does the paned widget made for "main".
bool kw_xaw_widget_p(Widget w) {
  return w && (XtIsSubclass(w, scrollbarWidgetClass) || XtIsSubclass(w, dialogWidgetClass));
}

// The pane is created unmanaged; xaw_pop_instance manages it when it is to appear.
Widget xaw_create_main(widget_instance *instance) {
  return XtVaCreateWidget(instance->info->name, panedWidgetClass, instance->parent, XtNborderWidth, 0, nullptr);
}

// For broken assumptions between this adapter and its callers, not for user errors: it aborts the
// process.
[[noreturn]] static void dialog_failure(const char *what, const char *name) {
  std::fprintf(stderr, "kwlib: %s: %s\n", what, name);
  std::abort();
}

// --- Xft text ------------------------------------------------------------------------------

static const char *line_end(const char *line) {
  // Returns the newline or the final null. Callers stop on the null; otherwise they set line to
  // the newline and their loop's line++ steps over it, so "a\nb" gives two lines and "a\n" gives a
  // second, empty one.
  const char *end = std::strchr(line, '\n');
  return end ? end : line + std::strlen(line);
}

// Prepares one array entry for WIDGET, taking its colours as they are now. The font is shared by
// all entries of a dialog, and the pixmap and draw stay empty until set_text runs. A non-null
// widget field is also what marks the entry as used in the loops over the array.
static void fill_xft_data(xaw_xft_data *entry, Widget widget, XftFont *font) {
  Pixel pixels[2] = {0, 0};
  Colormap colormap = 0;
  XtVaGetValues(widget, XtNforeground, &pixels[0], XtNbackground, &pixels[1], XtNcolormap, &colormap, nullptr);
  XColor colors[2];
  for (int i = 0; i < 2; i++) colors[i].pixel = pixels[i];
  // The widget knows only pixel values, while an XftColor needs the red, green and blue parts as
  // well, so the server is asked for them.
  XQueryColors(XtDisplay(widget), colormap, colors, 2);
  XftColor *targets[2] = {&entry->foreground, &entry->background};
  for (int i = 0; i < 2; i++) {
    targets[i]->pixel = pixels[i];
    targets[i]->color = {colors[i].red, colors[i].green, colors[i].blue, 65535};
  }
  entry->widget = widget;
  entry->font = font;
  entry->draw = nullptr;
  entry->pixmap = None;
}

// Fill the pixmap and draw TEXT's lines; INVERSE swaps the colours and moves
// the text 2 pixels up and left, the pressed look.
static void draw_text(xaw_xft_data *entry, const char *text, bool inverse) {
  Widget w = entry->widget;
  Display *dpy = XtDisplay(w);
  // The XftDraw is made at the first drawing, because it needs a pixmap to be bound to; set_text
  // must therefore have run before any press or reset.
  if (!entry->draw) {
    Colormap colormap = 0;
    XtVaGetValues(w, XtNcolormap, &colormap, nullptr);
    entry->draw = XftDrawCreate(dpy, entry->pixmap, DefaultVisualOfScreen(XtScreen(w)), colormap);
  }
  XftColor *fg = inverse ? &entry->background : &entry->foreground;
  XftColor *bg = inverse ? &entry->foreground : &entry->background;
  XftDrawRect(entry->draw, bg, 0, 0, entry->pixmap_width, entry->pixmap_height);
  // Xft takes y as the baseline, not the top of the line: with an ascent of 12 the first line is
  // drawn at y 14, or at 12 when pressed.
  int x = inverse ? 0 : 2, y = entry->font->ascent + (inverse ? 0 : 2);
  // The spacing is cut to whole pixels, 19 for a font height of 16. set_text sizes the pixmap with
  // the same formula, so change both together.
  int step = int(1.2 * entry->font->height);
  for (const char *line = text;; line++) {
    const char *end = line_end(line);
    XftDrawStringUtf8(entry->draw, fg, entry->font, x, y, reinterpret_cast<const FcChar8 *>(line), int(end - line));
    if (!*end) break;
    line = end;
    y += step;
  }
}

// Render TEXT into a new pixmap made on TOPLEVEL's window, MARGIN pixels
// wider and taller than the text, and show it as the widget's bitmap.
static void set_text(xaw_xft_data *entry, Widget toplevel, const char *text, int margin) {
  // A null text is drawn as one empty line, so the widget still gets a pixmap of non-zero size if
  // the margin is positive.
  if (!text) text = "";
  Display *dpy = XtDisplay(entry->widget);
  int widest = 0, lines = 0;
  for (const char *line = text;; line++) {
    const char *end = line_end(line);
    XGlyphInfo extents;
    XftTextExtentsUtf8(dpy, entry->font, reinterpret_cast<const FcChar8 *>(line), int(end - line), &extents);
    widest = std::max(widest, int(extents.xOff));
    lines++;
    if (!*end) break;
    line = end;
  }
  int height = margin + lines * entry->font->height;
  // Lines are drawn 1.2 font heights apart: a long message keeps its last
  // line whole.
  int drawn = 2 + entry->font->ascent + (lines - 1) * int(1.2 * entry->font->height) + entry->font->descent;
  // With ascent 12, descent 4, font height 16 and margin 10, five lines give 10 + 80 = 90 by the
  // first formula, but drawn is 2 + 12 + 76 + 4 = 94, so the height becomes 96.
  height = std::max(height, drawn + 2);
  Screen *screen = XtScreen(entry->widget);
  // An unrealized shell has no window yet; the root window of the same screen serves as well for
  // creating a pixmap.
  Window on = XtIsRealized(toplevel) ? XtWindow(toplevel) : RootWindowOfScreen(screen);
  Pixmap old = entry->pixmap;
  entry->pixmap_width = margin + widest;
  entry->pixmap_height = height;
  entry->pixmap = XCreatePixmap(dpy, on, entry->pixmap_width, entry->pixmap_height, DefaultDepthOfScreen(screen));
  // An existing draw still points at the previous pixmap and must be moved to the new one before
  // anything is drawn.
  if (entry->draw) XftDrawChange(entry->draw, entry->pixmap);
  draw_text(entry, text, false);
  XtVaSetValues(entry->widget, XtNbitmap, entry->pixmap, nullptr);
  // The old pixmap is freed only after the widget has been given the new one, so its bitmap
  // resource does not name a freed pixmap.
  if (old != None) XFreePixmap(dpy, old);
}

// Destroy callback of the dialog, which owns the array passed as closure. The walk ends at the
// zeroed entry that make_dialog leaves at the end.
static void destroy_xft_data(Widget w, XtPointer closure, XtPointer) {
  auto *entries = static_cast<xaw_xft_data *>(closure);
  Display *dpy = XtDisplay(w);
  for (xaw_xft_data *entry = entries; entry->widget; entry++) {
    if (entry->draw) XftDrawDestroy(entry->draw);
    if (entry->pixmap != None) XFreePixmap(dpy, entry->pixmap);
  }
  // All entries hold the same font pointer, so it is closed once, through the first entry.
  if (entries->font) XftFontClose(dpy, entries->font);
  std::free(entries);
}

// The entry of W in INSTANCE's Xft state, or null.
static xaw_xft_data *instance_xft_data(widget_instance *instance, Widget w) {
  if (!instance || !instance->xft_data) return nullptr;
  for (xaw_xft_data *entry = instance->xft_data; entry->widget; entry++)
    if (entry->widget == w) return entry;
  return nullptr;
}

// The entry of button W, found through the nearest kwlib instance above it.
static xaw_xft_data *find_xft_data(Widget w) {
  // The search ends at the first instance found, even if that one has no entry for W; the result
  // is then null and the button actions leave the drawing to the Command widget.
  for (Widget p = XtParent(w); p; p = XtParent(p))
    if (widget_instance *instance = kw_get_widget_instance(p)) return instance_xft_data(instance, w);
  return nullptr;
}

// "Sans 10" is fontconfig's "Sans-10": the blank before a trailing run of
// digits becomes a dash.
static void dash_before_size(char *name) {
  // In "Sans 10" start stops at 5 and the blank at index 4 is replaced. A name without trailing
  // digits, one that is all digits, or one already written "Sans-10" stays as it is.
  size_t end = std::strlen(name), start = end;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) start--;
  if (start < end && start > 0 && name[start - 1] == ' ') name[start - 1] = '-';
}

// The Xft font the dialog's "font" resource names, or null when that is a
// core font (or no font at all).
static XftFont *dialog_xft_font(Widget dialog) {
  const char *font_name = nullptr;
  static XtResource resource = {const_cast<char *>("font"), const_cast<char *>("Font"), const_cast<char *>(XtRString),
                                sizeof(String), 0, const_cast<char *>(XtRString),
                                const_cast<char *>("Sans-10")};
  // The resource has offset 0 and the base is font_name itself, so Xt stores the string pointer
  // straight into the variable. Without a setting in the resource database it becomes "Sans-10".
  XtGetSubresources(dialog, &font_name, "Dialog", "dialog", &resource, 1, nullptr, 0);
  if (!font_name) return nullptr;
  Display *dpy = XtDisplay(dialog);
  // Loading the name is the test for a core font: if the server accepts it, the font is released
  // again and the widgets draw their own text.
  if (XFontStruct *core = XLoadQueryFont(dpy, font_name)) {
    XFreeFont(dpy, core);
    return nullptr;
  }
  // The string came from the resource database and is not ours to change, so the dash is put into
  // a copy.
  char *name = strdup(font_name);
  if (!name) memory_full(std::strlen(font_name) + 1);
  dash_before_size(name);
  XftFont *font = XftFontOpenName(dpy, XScreenNumberOfScreen(XtScreen(dialog)), name);
  std::free(name);
  return font;
}

// --- Actions -------------------------------------------------------------------------------

// Escape in a dialog, or the window manager's close: the selection callback
// with -1, and the dialog goes.
static void wm_delete_window(Widget w, XEvent *event, String *, Cardinal *) {
  Display *dpy = XtDisplay(w);
  // Other protocols (focus, pings) arrive the same way and close nothing.
  if (event && event->type == ClientMessage &&
      Atom(event->xclient.data.l[0]) != XInternAtom(dpy, "WM_DELETE_WINDOW", False))
    return;
  // Escape is bound on the dialog and the window manager's message on the shell, so W may be
  // either; from here on the work starts from the shell.
  Widget shell = XtIsSubclass(w, dialogWidgetClass) ? XtParent(w) : w;
  auto *composite = reinterpret_cast<CompositeWidget>(shell);
  if (!XtIsComposite(shell) || composite->composite.num_children == 0)
    dialog_failure("a dialog shell without children", XtName(shell));
  Widget dialog = nullptr;
  for (Cardinal i = 0; i < composite->composite.num_children && !dialog; i++)
    if (XtIsSubclass(composite->composite.children[i], dialogWidgetClass)) dialog = composite->composite.children[i];
  if (!dialog) dialog_failure("a dialog shell without a dialog", XtName(shell));
  kw_id id = kw_get_widget_id(dialog);
  widget_info *info = id ? kw_get_widget_info(id) : nullptr;
  if (!info) dialog_failure("a dialog not made by kwlib", XtName(dialog));
  // The callback runs while the dialog still exists, and -1 takes the place of a button's
  // call_data. Afterwards only the id is used, not info.
  if (info->selection_cb) info->selection_cb(dialog, id, reinterpret_cast<XtPointer>(intptr_t(-1)));
  kw_destroy_all_widgets(id);
}

// A pressed button with an Xft label is drawn inverse; "cornerRoundPercent"
// 1 marks it, since a rectangular button never reads it.
static void command_press(Widget w, XEvent *, String *, Cardinal *) {
  // Buttons drawn with a core font have no entry; they keep the look that the Command widget gives
  // them.
  xaw_xft_data *entry = find_xft_data(w);
  if (!entry) return;
  const char *label = nullptr;
  XtVaSetValues(w, XtNcornerRoundPercent, Dimension(1), nullptr);
  XtVaGetValues(w, XtNlabel, &label, nullptr);
  draw_text(entry, label ? label : "", true);
  // Drawing changed only the pixmap; the refresh brings it to the screen.
  XtNoClearRefreshWidget(w);
}

static void command_reset(Widget w, XEvent *, String *, Cardinal *) {
  xaw_xft_data *entry = find_xft_data(w);
  if (!entry) return;
  Dimension mark = 0;
  const char *label = nullptr;
  XtVaGetValues(w, XtNcornerRoundPercent, &mark, XtNlabel, &label, nullptr);
  // my_reset also runs whenever the pointer leaves a button that was not pressed; without the mark
  // there is nothing to undo.
  if (mark != 1) return;
  draw_text(entry, label ? label : "", false);
  XtVaSetValues(w, XtNcornerRoundPercent, Dimension(0), nullptr);
  XtNoClearRefreshWidget(w);
}

static XtActionsRec dialog_actions[] = {
    {const_cast<char *>("kwlib_delete_dialog"), wm_delete_window},
};
static XtActionsRec button_actions[] = {
    {const_cast<char *>("my_reset"), command_reset},
    {const_cast<char *>("my_press"), command_press},
};

// parsed() tells these three tables apart by address, so hand it the arrays themselves and not
// copies of their text.
static const char wm_protocols_translations[] = "<Message>WM_PROTOCOLS: kwlib_delete_dialog()";
static const char escape_translations[] = "<KeyPress>Escape:\tkwlib_delete_dialog()";
// The my_ actions redraw the Xft pixmap beside Command's own set, reset, notify and unset. On
// release the normal look is restored before notify runs the callbacks. Leaving with the button
// held resets it, and notify then calls nothing.
static const char button_translations[] =
    "<Leave>: reset() my_reset()\n<Btn1Down>: set() my_press()\n<Btn1Up>:  my_reset() notify() unset()\n";

// Xt keeps a parsed table for good: parse each once.
static XtTranslations parsed(const char *table) {
  // Any table other than the first two falls into the button slot, so a fourth table needs a slot
  // of its own; otherwise it would share the parsed form of whichever came first.
  static XtTranslations shell, dialog, button;
  XtTranslations *slot = table == wm_protocols_translations ? &shell
                         : table == escape_translations     ? &dialog
                                                            : &button;
  if (!*slot) *slot = XtParseTranslationTable(table);
  return *slot;
}

static void register_actions(XtAppContext context) {
  // Actions belong to an application context, so they are added again when a different context
  // appears, and skipped for further dialogs in the same one.
  static XtAppContext registered;
  if (registered == context) return;
  XtAppAddActions(context, dialog_actions, XtNumber(dialog_actions));
  XtAppAddActions(context, button_actions, XtNumber(button_actions));
  registered = context;
}

// --- Dialogs -------------------------------------------------------------------------------

// One button of the row, chained to the left or the right edge.
static Widget make_button(Widget dialog, int number, Widget previous, bool right, int gap) {
  // The names "button1", "button2" and so on are the key by which xaw_generic_callback finds the
  // button's value. The array leaves 12 characters beyond "button" and its null, enough for any
  // 32-bit int.
  char name[sizeof "button" + 12];
  std::snprintf(name, sizeof name, "button%d", number);
  XtEdgeType side = right ? XawChainRight : XawChainLeft;
  Widget button = XtVaCreateManagedWidget(name, commandWidgetClass, dialog, XtNfromHoriz, previous, XtNtop,
                                          XawChainBottom, XtNbottom, XawChainBottom, XtNresizable, True, nullptr);
  // The Dialog chains every new button to the left itself: set the side after.
  XtVaSetValues(button, XtNleft, side, XtNright, side, nullptr);
  // A gap of 0 leaves the form's default distance in place.
  if (gap) XtVaSetValues(button, XtNhorizDistance, gap, nullptr);
  return button;
}

// Makes the shell, the dialog and its buttons, but shows nothing and sets no texts. Anything but a
// pop-up with a plain message and buttons aborts, as does a right-hand count above the total,
// which makes left_buttons negative.
static Widget make_dialog(const char *name, Widget parent, bool pop_up, const char *shell_title, bool text_input_slot,
                          bool radio_box, bool list, int left_buttons, int right_buttons,
                          widget_instance *instance) {
  if (!pop_up || text_input_slot || radio_box || list || left_buttons < 0)
    dialog_failure("no dialog of this kind can be made", name);
  register_actions(XtWidgetToApplicationContext(parent));

  Widget shell = XtVaCreatePopupShell("dialog", transientShellWidgetClass, parent, XtNtitle, shell_title,
                                      XtNallowShellResize, True, XtNgeometry, nullptr, nullptr);
  XtOverrideTranslations(shell, parsed(wm_protocols_translations));
  Widget dialog = XtVaCreateManagedWidget(name, dialogWidgetClass, shell, nullptr);
  XtOverrideTranslations(dialog, parsed(escape_translations));

  Widget label = nullptr;
  auto *composite = reinterpret_cast<CompositeWidget>(dialog);
  // The Dialog widget has made its own label child by now. Command is a subclass of Label, so it
  // has to be ruled out explicitly.
  for (Cardinal i = 0; i < composite->composite.num_children && !label; i++) {
    Widget kid = composite->composite.children[i];
    if (XtIsSubclass(kid, labelWidgetClass) && !XtIsSubclass(kid, commandWidgetClass)) label = kid;
  }

  xaw_xft_data *entries = nullptr;
  if (XftFont *font = label ? dialog_xft_font(dialog) : nullptr) {
    // One entry for the label, one for each button and a zeroed one as the end mark: two left
    // buttons and one right make 5, with the buttons at 1 to 3.
    size_t count = size_t(left_buttons + right_buttons + 2);
    entries = static_cast<xaw_xft_data *>(std::calloc(count, sizeof(xaw_xft_data)));
    if (!entries) {
      XftFontClose(XtDisplay(dialog), font);
      memory_full(count * sizeof(xaw_xft_data));
    }
    fill_xft_data(&entries[0], label, font);
    // From here the dialog owns the array and the font; instance->xft_data merely points to them.
    XtAddCallback(dialog, XtNdestroyCallback, destroy_xft_data, entries);
    instance->xft_data = entries;
  }

  Widget previous = nullptr;
  for (int i = 1; i <= left_buttons + right_buttons; i++) {
    bool right = i > left_buttons;
    // The wider gap goes before the first right-hand button: with two on the left, button 3 gets
    // 30 and the others 0.
    previous = make_button(dialog, i, previous, right, i == left_buttons + 1 ? 30 : 0);
    if (entries) {
      fill_xft_data(&entries[i], previous, entries[0].font);
      XtOverrideTranslations(previous, parsed(button_translations));
    }
  }
  return dialog;
}

// Decodes the type string by position: the first letter picks the title and kind, the second
// character is the total number of buttons as one digit, and an R in fourth place is followed by
// the right-hand count, otherwise 1. "Q3BR1" gives the title "Question", two buttons on the left
// and one on the right. The third character is not looked at.
Widget xaw_create_dialog(widget_instance *instance) {
  const char *name = instance->info->type;
  const char *title = "Question";
  switch (std::toupper(static_cast<unsigned char>(name[0]))) {
    case 'E': title = "Error"; break;
    case 'I': title = "Information"; break;
    case 'L':
    case 'P': title = "Prompt"; break;
  }
  char kind = char(std::toupper(static_cast<unsigned char>(name[0])));
  int total = name[1] - '0', right = 1;
  char fourth = char(std::toupper(static_cast<unsigned char>(name[3])));
  if (fourth == 'R') right = name[4] - '0';
  return make_dialog(name, instance->parent, instance->pop_up_p, title, kind == 'P', fourth == 'T', kind == 'L',
                     total - right, right, instance);
}

// --- Updates -------------------------------------------------------------------------------

void xaw_update_one_widget(widget_instance *instance, Widget w, widget_value *val, bool) {
  if (XtIsSubclass(w, dialogWidgetClass)) {
    widget_value *message = val->contents;
    // Without a list of contents there is no message to show, and the marker is not a real value
    // to read from.
    if (!message || message == kw_contents_marker) return;
    const char *text = static_cast<const char *>(message->value);
    // Entry 0 is the label inside the dialog, although W is the dialog itself.
    if (instance->xft_data) set_text(&instance->xft_data[0], instance->parent, text, 10);
    XtVaSetValues(w, XtNlabel, text, nullptr);
  } else if (XtIsSubclass(w, commandWidgetClass)) {
    Dimension border = 0;
    XtVaGetValues(w, XtNborderWidth, &border, nullptr);
    if (border == 0) XtVaSetValues(w, XtNborderWidth, Dimension(1), nullptr);
    XtSetSensitive(w, val->enabled);
    // The label is set for Xft buttons too, since command_press and command_reset read it back
    // when they redraw.
    XtVaSetValues(w, XtNlabel, val->value, XtNjustify, XtJustifyCenter, nullptr);
    if (xaw_xft_data *entry = instance_xft_data(instance, w)) {
      set_text(entry, instance->parent, static_cast<const char *>(val->value), 6);
      Dimension thickness = 0;
      XtVaGetValues(w, XtNhighlightThickness, &thickness, nullptr);
      XtVaSetValues(w, XtNinternalHeight, Dimension(2 * thickness), nullptr);
    }
    // An update can reach the same button more than once; clearing the list first keeps one click
    // from calling back several times.
    XtRemoveAllCallbacks(w, XtNcallback);
    XtAddCallback(w, XtNcallback, xaw_generic_callback, instance);
  }
}

void xaw_update_one_value(widget_instance *, Widget, widget_value *) {}

void xaw_popup_menu(Widget, XEvent *) {}

// Destroying a dialog's shell takes the dialog with it, which in turn runs destroy_xft_data.
void xaw_destroy_instance(widget_instance *instance) {
  Widget w = instance->widget;
  XtDestroyWidget(XtIsSubclass(w, dialogWidgetClass) ? XtParent(w) : w);
}

// Put SHELL's centre over TOP's, or its edge on TOP's where it is the larger.
static void centre_over(Widget shell, Widget top) {
  Position top_x = 0, top_y = 0;
  Dimension top_width = 0, top_height = 0, width = 0, height = 0;
  XtVaGetValues(top, XtNx, &top_x, XtNy, &top_y, XtNwidth, &top_width, XtNheight, &top_height, nullptr);
  XtVaGetValues(shell, XtNwidth, &width, XtNheight, &height, nullptr);
  // A 300 wide shell over an 800 wide window at x 100 lands at 100 + 250 = 350; a 1000 wide one is
  // put at 100.
  int x = top_width >= width ? top_x + (top_width - width) / 2 : top_x;
  int y = top_height >= height ? top_y + (top_height - height) / 2 : top_y;
  XtVaSetValues(shell, XtNx, Position(x), XtNy, Position(y), nullptr);
}

// Non-dialogs are just managed or unmanaged. For a dialog the shell must already be realized when
// UP is true, since its window receives a property before XtPopup.
void xaw_pop_instance(widget_instance *instance, bool up) {
  Widget w = instance->widget;
  if (!XtIsSubclass(w, dialogWidgetClass)) {
    if (up)
      XtManageChild(w);
    else
      XtUnmanageChild(w);
    return;
  }
  Widget shell = XtParent(w);
  if (!up) {
    XtPopdown(shell);
    return;
  }
  Display *dpy = XtDisplay(shell);
  Atom delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  // A window manager sends the close message only to windows that list this protocol; appending
  // keeps the protocols already there.
  XChangeProperty(dpy, XtWindow(shell), XInternAtom(dpy, "WM_PROTOCOLS", False), XA_ATOM, 32, PropModeAppend,
                  reinterpret_cast<unsigned char *>(&delete_window), 1);
  // The parent may sit deep inside a frame, where x and y are relative to its own parent, so the
  // climb goes on through the realized ancestors.
  Widget top = instance->parent;
  while (XtParent(top) && XtIsRealized(XtParent(top))) top = XtParent(top);
  centre_over(shell, top);
  XtPopup(shell, XtGrabNonexclusive);
}

// Callback of every button, with the instance as closure. It finds the value whose name equals the
// widget's and passes that value's call_data on; it does not close the dialog itself.
void xaw_generic_callback(Widget w, XtPointer closure, XtPointer) {
  auto *instance = static_cast<widget_instance *>(closure);
  kw_internal_update_other_instances(w, instance);
  // Checked after the other instances were updated and before anything is read through the
  // instance.
  if (!instance || XtWidgetBeingDestroyedP(w) || !instance->widget) return;
  widget_info *info = instance->info;
  const char *name = XtName(w);
  widget_value *chosen = nullptr;
  widget_value *children = info->val ? info->val->contents : nullptr;
  // The marker stands in the place of a list and must not be walked; chosen then stays null and
  // the call aborts below.
  if (children != kw_contents_marker)
    for (widget_value *val = children; val && !chosen; val = val->next)
      if (safe_strcmp(val->name, name) == 0) chosen = val;
  if (!chosen) dialog_failure("a dialog button without a value", name);
  if (info->selection_cb) info->selection_cb(w, info->id, reinterpret_cast<XtPointer>(chosen->call_data));
}
