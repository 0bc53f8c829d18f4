// Pop-up menus, dialog boxes and the frames' menu bars on X: the menu model's
// flat vector and widget trees handed to kwlib, the private event loop that
// keeps a menu or dialog up until a choice, and the choice turned back into
// Lisp values or menu-bar events.  Owns the pop-up state and the kwlib ids.

#include "xmenu.h"

#include <sys/select.h>

#include <climits>
#include <cstring>
#include <initializer_list>

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/keysym.h>

#include "alloc.h"
#include "buffer.h"
#include "coding.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "menu.h"
#include "pdumper.h"
#include "search.h"
#include "window.h"
#include "xdisp.h"
#include "xfns.h"
#include "xselect.h"
#include "xsettings.h"
#include "xterm-display.h"

// Non-zero while a menu-bar menu, a pop-up menu or a dialog is up.
static int popup_activated_flag;
// The chosen item's first slot in menu_items, null while nothing was chosen.
static lisp_object *menu_item_selection;
// The next kwlib id of a frame's menu bar.
static kw_id next_menubar_widget_id;

static const char *const button_names[] = {"button1", "button2", "button3", "button4", "button5",
                                           "button6", "button7", "button8", "button9", "button10"};

int popup_activated() { return popup_activated_flag; }

// --- Waiting for events --------------------------------------------------------------

// The toolkit's one application context, which every display is opened in.
static XtAppContext app_context() {
  for (x_display_info *dpyinfo = x_display_list; dpyinfo; dpyinfo = dpyinfo->next)
    if (dpyinfo->display) return XtDisplayToApplicationContext(dpyinfo->display);
  return nullptr;
}

void x_menu_wait_for_event(Display *display) {
  XtAppContext app = display ? nullptr : app_context();
  while (display ? !XPending(display) : app && !XtAppPending(app)) {
    struct timespec next_time = timer_check();
    x_handle_pending_selection_requests();
    fd_set read_fds;
    FD_ZERO(&read_fds);
    int n = 0;
    for (x_display_info *dpyinfo = x_display_list; dpyinfo; dpyinfo = dpyinfo->next) {
      if (!dpyinfo->display) continue;
      int fd = ConnectionNumber(dpyinfo->display);
      FD_SET(fd, &read_fds);
      if (fd > n) n = fd;
      XFlush(dpyinfo->display);
    }
    // An invalid time (negative nanoseconds) means no timer is pending.
    pselect(n + 1, &read_fds, nullptr, nullptr, next_time.tv_nsec < 0 ? nullptr : &next_time, nullptr);
  }
}

void popup_get_selection(XEvent *initial_event, x_display_info *dpyinfo, kw_id id, bool do_timers) {
  (void)id;
  XEvent event;
  XtAppContext app = XtDisplayToApplicationContext(dpyinfo->display);
  while (popup_activated_flag) {
    if (initial_event) {
      event = *initial_event;
      initial_event = nullptr;
    } else {
      if (do_timers) x_menu_wait_for_event(nullptr);
      XtAppNextEvent(app, &event);
    }
    if (event.type == ButtonRelease && dpyinfo->display == event.xbutton.display) {
      if (event.xbutton.button < 8 * sizeof dpyinfo->grabbed) dpyinfo->grabbed &= ~(1 << event.xbutton.button);
    } else if (event.type == KeyPress && dpyinfo->display == event.xkey.display) {
      // C-g and Escape abandon the menu, whatever else is held.
      KeySym keysym = XLookupKeysym(&event.xkey, 0);
      if ((keysym == XK_g && (event.xkey.state & ControlMask)) || keysym == XK_Escape) popup_activated_flag = 0;
    }
    x_dispatch_event(&event, event.xany.display);
  }
}

// --- The desktop's font ---------------------------------------------------------------

// Put FONT as the value of each resource of NAMES into W's display database.
static void put_font_resources(Widget w, const char *font, std::initializer_list<const char *> names) {
  XrmDatabase db = XtDatabase(XtDisplay(w));
  if (!db) return;
  for (const char *name : names) XrmPutStringResource(&db, name, font);
}

void apply_systemfont_to_menu(frame *f, Widget w) {
  (void)f;
  const char *font = xsettings_get_system_normal_font();
  if (font && w) put_font_resources(w, font, {"*menubar*font", "*popup*font"});
}

// --- kwlib callbacks ------------------------------------------------------------------

// The X frame whose menu bar has kwlib id ID, or null.
static frame *menubar_id_to_frame(kw_id id) {
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) {
    frame *f = XFRAME(fr);
    if (FRAME_WINDOW_P(f) && FRAME_X_OUTPUT(f) && kw_id(FRAME_X_OUTPUT(f)->menu_bar_id) == id) return f;
  }
  return nullptr;
}

static void popup_activate_callback(Widget, kw_id, XtPointer) {
  popup_activated_flag = 1;
  x_activate_timeout_atimer();
}

static void popup_deactivate_callback(Widget, kw_id, XtPointer) { popup_activated_flag = 0; }

static void menubar_selection_callback(Widget, kw_id id, XtPointer client_data) {
  frame *f = menubar_id_to_frame(id);
  if (!f) return;
  find_and_call_menu_selection(f, f->menu_bar_items_used, f->menu_bar_vector, reinterpret_cast<intptr_t>(client_data));
}

static lisp_object show_help_now(void *help) {
  show_help_echo(*static_cast<lisp_object *>(help), Qnil, Qnil, Qnil);
  return Qnil;
}
static lisp_object ignore_exit(enum nonlocal_exit, lisp_object) { return Qnil; }

static void menu_highlight_callback(Widget, kw_id id, XtPointer call_data) {
  auto *wv = static_cast<widget_value *>(call_data);
  lisp_object help = wv ? wv->help : Qnil;
  if (frame *f = menubar_id_to_frame(id)) {
    kbd_buffer_store_help_event(make_lisp_frame(f), help);
  } else {
    // Inside Xt's dispatch: nothing the help function does may unwind through it.
    internal_catch_all(show_help_now, &help, ignore_exit);
  }
}

static void popup_selection_callback(Widget, kw_id, XtPointer client_data) {
  menu_item_selection = reinterpret_cast<lisp_object *>(client_data);
}

static void dialog_selection_callback(Widget, kw_id id, XtPointer client_data) {
  // -1: closed by the window manager or Escape, no choice.
  if (reinterpret_cast<intptr_t>(client_data) != -1) menu_item_selection = reinterpret_cast<lisp_object *>(client_data);
  block_input();
  kw_destroy_all_widgets(id);
  unblock_input();
  popup_activated_flag = 0;
}

// --- Unwind actions -------------------------------------------------------------------

static void cleanup_widget_value_tree(void *arg) {
  free_menubar_widget_value_tree(static_cast<widget_value *>(arg));
}

static void pop_down_menu(int id) {
  block_input();
  kw_destroy_all_widgets(kw_id(id));
  unblock_input();
  popup_activated_flag = 0;
}

static void release_selection_requests() { x_release_selection_requests_and_flush(); }

// Defer selection requests, run the loop for ID, and take the menu down on every exit.
static void run_popup(frame *f, kw_id id) {
  ptrdiff_t count = specpdl_depth();
  x_defer_selection_requests();
  record_unwind_protect_void(release_selection_requests);
  record_unwind_protect_int(pop_down_menu, int(id));
  popup_get_selection(nullptr, FRAME_DISPLAY_INFO(f), id, true);
  unbind_to(count, Qnil);
}

// --- Pop-up menus ---------------------------------------------------------------------

// STR encoded for the toolkit when it is multibyte, stored back at SLOT of menu_items.
static lisp_object encoded_menu_slot(ptrdiff_t slot) {
  lisp_object str = AREF(menu_items, slot);
  if (STRINGP(str) && STRING_MULTIBYTE(str) && !NILP(Vlocale_coding_system)) {
    str = code_convert_string_norecord(str, Vlocale_coding_system, true);
    ASET(menu_items, slot, str);
  }
  return str;
}

static lisp_object *menu_slot_address(ptrdiff_t i) { return &XVECTOR(menu_items)->contents[i]; }

// The tree of the pop-up menu in menu_items under a root named "menu".
static widget_value *popup_menu_tree(int menuflags) {
  USE_SAFE_ALLOCA;
  auto **stack = static_cast<widget_value **>(SAFE_ALLOCA((menu_items_used + 1) * sizeof(widget_value *)));
  int depth = 0;
  widget_value *root = make_widget_value("menu", nullptr, true, Qnil);
  root->button_type = BUTTON_TYPE_NONE;
  widget_value *wv = root, *save = nullptr, *prev = nullptr;
  bool first_pane = true;
  for (int i = 0; i < menu_items_used;) {
    lisp_object slot = AREF(menu_items, i);
    if (NILP(slot)) {
      stack[depth++] = save;
      save = prev;
      prev = nullptr;
      first_pane = true;
      i++;
    } else if (EQ(slot, Qlambda)) {
      prev = save;
      save = stack[--depth];
      first_pane = false;
      i++;
    } else if (EQ(slot, Qt) && depth != 0) {
      i += MENU_ITEMS_PANE_LENGTH;  // panes inside submenus make no level
    } else if (EQ(slot, Qquote)) {
      i++;
    } else if (EQ(slot, Qt)) {
      lisp_object pane_name = encoded_menu_slot(i + MENU_ITEMS_PANE_NAME);
      const char *pane_string = STRINGP(pane_name) ? SSDATA(pane_name) : "";
      if (menu_items_n_panes == 1 || (menuflags & MENU_KEYMAPS) || !*pane_string) {
        if (first_pane) {
          save = wv;
          prev = nullptr;
        }
      } else {
        wv = make_widget_value(pane_string, nullptr, true, Qnil);
        wv->button_type = BUTTON_TYPE_NONE;
        if (save)
          save->next = wv;
        else
          root->contents = wv;
        save = wv;
        prev = nullptr;
      }
      first_pane = false;
      i += MENU_ITEMS_PANE_LENGTH;
    } else {
      lisp_object item_name = encoded_menu_slot(i + MENU_ITEMS_ITEM_NAME);
      lisp_object enable = AREF(menu_items, i + MENU_ITEMS_ITEM_ENABLE);
      lisp_object descrip = encoded_menu_slot(i + MENU_ITEMS_ITEM_EQUIV_KEY);
      lisp_object def = AREF(menu_items, i + MENU_ITEMS_ITEM_DEFINITION);
      lisp_object type = AREF(menu_items, i + MENU_ITEMS_ITEM_TYPE);
      lisp_object selected = AREF(menu_items, i + MENU_ITEMS_ITEM_SELECTED);
      lisp_object help = AREF(menu_items, i + MENU_ITEMS_ITEM_HELP);
      wv = make_widget_value(STRINGP(item_name) ? SSDATA(item_name) : "", nullptr, !NILP(enable),
                             STRINGP(help) ? help : Qnil);
      if (prev)
        prev->next = wv;
      else if (save)
        save->contents = wv;
      else
        rerid_abort(__FILE__, __LINE__, "a pop-up menu item before any pane");
      if (STRINGP(descrip)) wv->key = SSDATA(descrip);
      wv->call_data = NILP(def) ? 0 : reinterpret_cast<intptr_t>(menu_slot_address(i));
      if (NILP(type))
        wv->button_type = BUTTON_TYPE_NONE;
      else if (EQ(type, QCtoggle))
        wv->button_type = BUTTON_TYPE_TOGGLE;
      else if (EQ(type, QCradio))
        wv->button_type = BUTTON_TYPE_RADIO;
      else
        rerid_abort(__FILE__, __LINE__, "a pop-up menu item of an unknown button type");
      wv->selected = !NILP(selected);
      prev = wv;
      i += MENU_ITEMS_ITEM_LENGTH;
    }
  }
  SAFE_FREE();
  return root;
}

// Put TITLE and two disabled separators in front of ROOT's children.
static void add_menu_title(widget_value *root, lisp_object title) {
  if (STRINGP(title) && STRING_MULTIBYTE(title) && !NILP(Vlocale_coding_system))
    title = code_convert_string_norecord(title, Vlocale_coding_system, true);
  widget_value *head = make_widget_value(SSDATA(title), nullptr, true, Qnil);
  head->button_type = BUTTON_TYPE_NONE;
  head->lisp_name = title;  // keeps an encoded copy reachable from the caller's frame
  widget_value *sep1 = make_widget_value("--", nullptr, false, Qnil);
  widget_value *sep2 = make_widget_value("--", nullptr, false, Qnil);
  head->next = sep1;
  sep1->next = sep2;
  sep2->next = root->contents;
  root->contents = head;
}

// Show the tree ROOT as a pop-up menu at frame pixel X, Y of F until it goes down.
static void show_popup_menu(frame *f, widget_value *root, int x, int y) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  apply_systemfont_to_menu(f, out->shell_widget);
  kw_id id = widget_id_tick++;
  Widget menu = kw_create_widget("popup", root->name, id, root, out->shell_widget, true, nullptr,
                                 popup_selection_callback, popup_deactivate_callback, menu_highlight_callback);

  XEvent dummy;
  memset(&dummy, 0, sizeof dummy);
  XButtonPressedEvent *event = &dummy.xbutton;
  event->type = ButtonPress;
  event->serial = 0;
  event->send_event = false;
  event->display = dpyinfo->display;
  event->time = CurrentTime;
  event->root = event->window = event->subwindow = dpyinfo->root_window;
  event->x = x;
  event->y = y;
  block_input();
  if (f->vertical_scroll_bar_type == vertical_scroll_bar_left)
    x += f->scroll_bar_width > 0 ? f->scroll_bar_width : f->scroll_bar_cols * f->column_width;
  x_translate_coordinates_to_root(f, x, y, &x, &y);
  unblock_input();
  event->x_root = x;
  event->y_root = y;
  event->state = 0;
  event->button = 0;
  for (int i = 0; i < 5; i++)
    if (dpyinfo->grabbed & (1 << i)) event->button = unsigned(i);
  if (menu) XtVaSetValues(menu, XtNgeometry, nullptr, nullptr);
  kw_popup_menu(menu, &dummy);
  popup_activated_flag = 1;
  x_activate_timeout_atimer();
  run_popup(f, id);
}

// The value of the item chosen in menu_items: for keymap menus the list
// of prefixes leading to it (outermost first) and its value.  Nil when the
// selection is no item.
static lisp_object popup_menu_choice(int menuflags) {
  USE_SAFE_ALLOCA;
  lisp_object *subprefix_stack;
  SAFE_ALLOCA_LISP(subprefix_stack, menu_items_used + 1);
  int depth = 0;
  lisp_object prefix = Qnil, entry = Qnil, result = Qnil;
  for (int i = 0; i < menu_items_used;) {
    lisp_object slot = AREF(menu_items, i);
    if (NILP(slot)) {
      subprefix_stack[depth++] = prefix;
      prefix = entry;
      i++;
    } else if (EQ(slot, Qlambda)) {
      prefix = subprefix_stack[--depth];
      i++;
    } else if (EQ(slot, Qt)) {
      prefix = AREF(menu_items, i + MENU_ITEMS_PANE_PREFIX);
      i += MENU_ITEMS_PANE_LENGTH;
    } else if (EQ(slot, Qquote)) {
      i++;
    } else {
      entry = AREF(menu_items, i + MENU_ITEMS_ITEM_VALUE);
      if (menu_item_selection == menu_slot_address(i)) {
        if (menuflags & MENU_KEYMAPS) {
          entry = list1(entry);
          if (!NILP(prefix)) entry = Fcons(prefix, entry);
          for (int j = depth - 1; j >= 0; j--)
            if (!NILP(subprefix_stack[j])) entry = Fcons(subprefix_stack[j], entry);
        }
        result = entry;
        break;
      }
      i += MENU_ITEMS_ITEM_LENGTH;
    }
  }
  SAFE_FREE();
  return result;
}

lisp_object x_menu_show(frame *f, int x, int y, int menuflags, lisp_object title, const char **error_name) {
  *error_name = nullptr;
  if (menu_items_used <= MENU_ITEMS_PANE_LENGTH) {
    *error_name = "Empty menu";
    return Qnil;
  }
  ptrdiff_t count = specpdl_depth();
  block_input();
  widget_value *root = popup_menu_tree(menuflags);
  if (!NILP(title)) add_menu_title(root, title);
  menu_item_selection = nullptr;
  record_unwind_protect_ptr(cleanup_widget_value_tree, root);
  show_popup_menu(f, root, x, y);
  unbind_to(count, Qnil);

  if (menu_item_selection) {
    lisp_object choice = popup_menu_choice(menuflags);
    unblock_input();
    return choice;
  }
  unblock_input();
  // Dismissing a menu the keyboard asked for counts as C-g.
  if (!(menuflags & MENU_FOR_CLICK)) xsignal0(Qquit);
  return Qnil;
}

// --- Dialogs --------------------------------------------------------------------------

// The widget tree of the dialog of the one pane in menu_items, HEADER
// choosing the information look; null with *ERROR set for what a dialog
// cannot show.
static widget_value *dialog_tree(lisp_object header, const char **error) {
  *error = nullptr;
  if (menu_items_n_panes > 1) {
    *error = "Multiple panes in dialog box";
    return nullptr;
  }
  lisp_object pane_name = AREF(menu_items, MENU_ITEMS_PANE_NAME);
  const char *pane_string = NILP(pane_name) ? "" : SSDATA(pane_name);
  widget_value *prev = make_widget_value("message", const_cast<char *>(pane_string), true, Qnil);
  widget_value *first = prev;
  int nb_buttons = 0, left_count = 0;
  bool boundary_seen = false;
  for (int i = MENU_ITEMS_PANE_LENGTH; i < menu_items_used;) {
    lisp_object item_name = AREF(menu_items, i + MENU_ITEMS_ITEM_NAME);
    if (NILP(item_name)) {
      free_menubar_widget_value_tree(first);
      *error = "Submenu in dialog items";
      return nullptr;
    }
    if (EQ(item_name, Qquote)) {
      // The buttons before this one go left, the rest right.
      boundary_seen = true;
      i++;
      continue;
    }
    if (nb_buttons >= 9) {
      free_menubar_widget_value_tree(first);
      *error = "Too many dialog items";
      return nullptr;
    }
    lisp_object enable = AREF(menu_items, i + MENU_ITEMS_ITEM_ENABLE);
    lisp_object descrip = AREF(menu_items, i + MENU_ITEMS_ITEM_EQUIV_KEY);
    widget_value *wv = make_widget_value(button_names[nb_buttons], STRINGP(item_name) ? SSDATA(item_name) : nullptr,
                                         !NILP(enable), Qnil);
    prev->next = wv;
    if (STRINGP(descrip)) wv->key = SSDATA(descrip);
    wv->call_data = reinterpret_cast<intptr_t>(menu_slot_address(i));
    prev = wv;
    if (!boundary_seen) left_count++;
    nb_buttons++;
    i += MENU_ITEMS_ITEM_LENGTH;
  }
  // Without a boundary the extra button of an odd count goes left.
  if (!boundary_seen) left_count = nb_buttons - nb_buttons / 2;

  static char dialog_name[6];
  dialog_name[0] = NILP(header) ? 'Q' : 'I';
  dialog_name[1] = char('0' + nb_buttons);
  dialog_name[2] = 'B';
  dialog_name[3] = 'R';
  dialog_name[4] = char('0' + nb_buttons - left_count);
  dialog_name[5] = 0;
  widget_value *root = make_widget_value(dialog_name, nullptr, false, Qnil);
  root->contents = first;
  return root;
}

// The value of the dialog item chosen, nil when the selection is none.
static lisp_object dialog_choice() {
  for (int i = 0; i < menu_items_used;) {
    lisp_object slot = AREF(menu_items, i);
    if (EQ(slot, Qt)) {
      i += MENU_ITEMS_PANE_LENGTH;
    } else if (EQ(slot, Qquote)) {
      i++;
    } else {
      if (menu_item_selection == menu_slot_address(i)) return AREF(menu_items, i + MENU_ITEMS_ITEM_VALUE);
      i += MENU_ITEMS_ITEM_LENGTH;
    }
  }
  return Qnil;
}

static void show_dialog(frame *f, widget_value *root) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  kw_id id = widget_id_tick++;
  if (const char *font = xsettings_get_system_normal_font())
    if (out->shell_widget) put_font_resources(out->shell_widget, font, {"*dialog.font"});
  kw_create_widget(root->name, "dialog", id, root, out->shell_widget, true, nullptr, dialog_selection_callback,
                   nullptr, nullptr);
  kw_modify_all_widgets(id, root->contents, true);
  kw_pop_up_all_widgets(id);
  popup_activated_flag = 1;
  x_activate_timeout_atimer();
  run_popup(f, id);
}

lisp_object xw_popup_dialog(frame *f, lisp_object header, lisp_object contents) {
  check_window_system(f);
  lisp_object title = Fcar(contents);
  CHECK_STRING(title);
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_void(unuse_menu_items);
  if (NILP(Fcar(Fcdr(contents)))) contents = list2(title, Fcons(build_string("Ok"), Qt));
  list_of_panes(list1(contents));
  block_input();

  const char *error_name;
  widget_value *root = dialog_tree(header, &error_name);
  lisp_object selection = Qnil;
  bool chosen = false;
  if (root) {
    menu_item_selection = nullptr;
    ptrdiff_t shown = specpdl_depth();
    record_unwind_protect_ptr(cleanup_widget_value_tree, root);
    show_dialog(f, root);
    unbind_to(shown, Qnil);
    if (menu_item_selection) {
      chosen = true;
      selection = dialog_choice();
    }
  }
  unblock_input();
  discard_menu_items();
  unbind_to(count, Qnil);
  if (error_name) error("%s", error_name);
  // Closing the dialog without a choice counts as C-g.
  if (!chosen) xsignal0(Qquit);
  return selection;
}

// --- The frame's menu bar -------------------------------------------------------------

// The menu-bar tree of top-level titles only; the menus below are made on
// the next deep update.
static widget_value *shallow_menubar_tree(frame *f) {
  widget_value *root = make_widget_value("menubar", nullptr, true, Qnil);
  root->button_type = BUTTON_TYPE_NONE;
  widget_value *prev = nullptr;
  lisp_object items = f->menu_bar_item_vector;
  for (ptrdiff_t i = 0; VECTORP(items) && i + 1 < ASIZE(items); i += 4) {
    lisp_object string = AREF(items, i + 1);
    if (NILP(string)) break;
    widget_value *wv = make_widget_value(SSDATA(string), nullptr, true, Qnil);
    wv->button_type = BUTTON_TYPE_NONE;
    // Not a small integer: kwlib must not take the title for an empty item.
    wv->call_data = -1;
    if (prev)
      prev->next = wv;
    else
      root->contents = wv;
    prev = wv;
  }
  f->menu_bar_items_used = 0;
  return root;
}

// Whether a slot of the menu-bar vector still holds what it held.  Names
// and key strings are encoded afresh on each build, so an unchanged string
// is a new string with the same bytes.
static bool same_menu_slot(lisp_object old, lisp_object now) {
  if (EQ(old, now)) return true;
  return STRINGP(old) && STRINGP(now) && SBYTES(old) == SBYTES(now) &&
         STRING_MULTIBYTE(old) == STRING_MULTIBYTE(now) && memcmp(SDATA(old), SDATA(now), size_t(SBYTES(old))) == 0;
}

// The full menu-bar tree of F from its current items, or null when its
// contents are what the widget already shows.  Runs the update hooks.
static widget_value *deep_menubar_tree(frame *f, bool have_widget) {
  USE_SAFE_ALLOCA;
  ptrdiff_t count = specpdl_depth();
  int previous_used = have_widget ? f->menu_bar_items_used : 0;
  if (!VECTORP(f->menu_bar_vector) || ASIZE(f->menu_bar_vector) < previous_used) previous_used = 0;
  lisp_object *previous_items;
  SAFE_ALLOCA_LISP(previous_items, previous_used + 1);
  for (int i = 0; i < previous_used; i++) previous_items[i] = AREF(f->menu_bar_vector, i);

  lisp_object prev_buffer = Fcurrent_buffer();
  lisp_object buffer = XWINDOW(f->selected_window)->contents;
  specbind(Qinhibit_quit, Qt);
  specbind(Qdebug_on_next_call, Qnil);
  record_unwind_save_match_data();
  if (NILP(Voverriding_local_map_menu_flag)) {
    specbind(Qoverriding_terminal_local_map, Qnil);
    specbind(Qoverriding_local_map, Qnil);
  }
  record_unwind_protect(set_buffer_if_live, prev_buffer);
  if (BUFFERP(buffer)) set_buffer_internal_1(XBUFFER(buffer));

  safe_run_hooks(Qactivate_menubar_hook);
  safe_run_hooks(Qmenu_bar_update_hook);
  f->menu_bar_item_vector = menu_bar_items(f->menu_bar_item_vector);
  lisp_object items = f->menu_bar_item_vector;

  save_menu_items();
  menu_items = f->menu_bar_vector;
  menu_items_allocated = VECTORP(menu_items) ? int(ASIZE(menu_items)) : 0;
  ptrdiff_t subitems = ASIZE(items) / 4;
  int *starts = static_cast<int *>(SAFE_ALLOCA((subitems + 1) * sizeof(int)));
  int *ends = static_cast<int *>(SAFE_ALLOCA((subitems + 1) * sizeof(int)));
  int *panes = static_cast<int *>(SAFE_ALLOCA((subitems + 1) * sizeof(int)));
  bool *top_level = static_cast<bool *>(SAFE_ALLOCA((subitems + 1) * sizeof(bool)));
  init_menu_items();
  ptrdiff_t n = 0;
  for (; n < subitems; n++) {
    lisp_object key = AREF(items, 4 * n), string = AREF(items, 4 * n + 1), maps = AREF(items, 4 * n + 2);
    if (NILP(string)) break;
    starts[n] = menu_items_used;
    menu_items_n_panes = 0;
    top_level[n] = parse_single_submenu(key, string, maps);
    panes[n] = menu_items_n_panes;
    ends[n] = menu_items_used;
  }
  starts[n] = -1;
  finish_menu_items();

  widget_value *root = make_widget_value("menubar", nullptr, true, Qnil);
  root->button_type = BUTTON_TYPE_NONE;
  widget_value *prev = nullptr;
  for (ptrdiff_t i = 0; starts[i] >= 0; i++) {
    menu_items_n_panes = panes[i];
    widget_value *wv = digest_single_submenu(starts[i], ends[i], top_level[i]);
    if (prev)
      prev->next = wv;
    else
      root->contents = wv;
    wv->enabled = true;
    wv->button_type = BUTTON_TYPE_NONE;
    prev = wv;
  }
  set_buffer_internal_1(XBUFFER(prev_buffer));

  bool same = previous_used != 0 && previous_used == menu_items_used;
  for (int i = 0; same && i < previous_used; i++)
    if (!same_menu_slot(previous_items[i], AREF(menu_items, i))) same = false;
  if (same) {
    free_menubar_widget_value_tree(root);
    discard_menu_items();
    unbind_to(count, Qnil);
    SAFE_FREE();
    return nullptr;
  }

  f->menu_bar_vector = menu_items;
  f->menu_bar_items_used = menu_items_used;
  unbind_to(count, Qnil);  // gives menu_items back to whoever was building one
  // The titles are taken only now, with every Lisp string where it stays.
  widget_value *wv = root->contents;
  for (ptrdiff_t i = 0; wv && i + 1 < ASIZE(items); i += 4) {
    lisp_object string = AREF(items, i + 1);
    if (NILP(string)) break;
    wv->name = SSDATA(string);
    update_submenu_strings(wv->contents);
    wv = wv->next;
  }
  SAFE_FREE();
  return root;
}

// Put F's new menu-bar widget above its frame widget and make room for it.
static void show_new_menubar(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  block_input();
  kw_refigure_widget(out->pane_widget, false);
  // Managed again after the bar, the frame widget comes below it in the pane.
  XtUnmanageChild(out->frame_widget);
  XtManageChild(out->menu_bar_widget);
  XtMapWidget(out->menu_bar_widget);
  XtVaSetValues(out->menu_bar_widget, XtNmappedWhenManaged, True, nullptr);
  XtManageChild(out->frame_widget);
  kw_refigure_widget(out->pane_widget, true);
  unblock_input();
  adjust_frame_size(f, -1, -1, 2, false, Qmenu_bar_lines);
}

void set_frame_menubar(frame *f, bool deep_p) {
  if (!FRAME_WINDOW_P(f) || !FRAME_X_OUTPUT(f)) return;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (!out->pane_widget) return;  // a frame made without the toolkit's widgets
  Vmenu_updating_frame = make_lisp_frame(f);
  if (!out->menu_bar_id) out->menu_bar_id = int(next_menubar_widget_id++);
  kw_id id = kw_id(out->menu_bar_id);

  // The first update of a frame always goes deep.
  if (!out->menu_bar_widget) {
    deep_p = true;
  } else if (!out->pending_menu_event && !deep_p) {
    out->pending_menu_event = xzalloc(sizeof(XEvent));
    deep_p = true;
  }

  widget_value *root;
  if (deep_p) {
    root = deep_menubar_tree(f, out->menu_bar_widget != nullptr);
    if (!root) return;  // unchanged: no kwlib call, no request
  } else {
    root = shallow_menubar_tree(f);
  }

  block_input();
  if (out->menu_bar_widget) {
    kw_allow_resizing(out->shell_widget, false);
    kw_modify_all_widgets(id, root, deep_p);
    kw_allow_resizing(out->shell_widget, true);
  } else {
    static XtTranslations escape_override;
    if (!escape_override) escape_override = XtParseTranslationTable("Ctrl<KeyPress>g: MenuGadgetEscape()");
    apply_systemfont_to_menu(f, out->pane_widget);
    Widget menubar = kw_create_widget("menubar", "menubar", id, root, out->pane_widget, false, popup_activate_callback,
                                      menubar_selection_callback, popup_deactivate_callback, menu_highlight_callback);
    out->menu_bar_widget = menubar;
    if (menubar) XtOverrideTranslations(menubar, escape_override);
  }
  int menubar_size = 0;
  if (out->menu_bar_widget) {
    XtRealizeWidget(out->menu_bar_widget);
    Dimension height = 0, border = 0;
    XtVaGetValues(out->menu_bar_widget, XtNheight, &height, XtNborderWidth, &border, nullptr);
    menubar_size = height + border;
    if (f->external_menu_bar) {
      Dimension ibw = 0;
      XtVaGetValues(out->pane_widget, "internalBorderWidth", &ibw, nullptr);
      menubar_size += ibw;
    }
  }
  out->menu_bar_height = menubar_size;
  free_menubar_widget_value_tree(root);
  bool first_time = out->menu_bar_widget && !XtIsManaged(out->menu_bar_widget);
  unblock_input();
  if (first_time) show_new_menubar(f);
}

void initialize_frame_menubar(frame *f) {
  f->menu_bar_item_vector = menu_bar_items(f->menu_bar_item_vector);
  set_frame_menubar(f, true);
}

void free_frame_menubar(frame *f) {
  x_frame_output *out = FRAME_WINDOW_P(f) ? FRAME_X_OUTPUT(f) : nullptr;
  if (!out) return;
  out->menu_bar_height = 0;
  if (!out->menu_bar_widget) return;
  block_input();
  kw_destroy_all_widgets(kw_id(out->menu_bar_id));
  out->menu_bar_widget = nullptr;
  unblock_input();
  // A frame being deleted has no windows left to lay out again.
  if (out->shell_widget && WINDOWP(f->root_window)) adjust_frame_size(f, -1, -1, 2, false, Qmenu_bar_lines);
}

void x_activate_menubar(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (!out || !out->pending_menu_event || static_cast<XEvent *>(out->pending_menu_event)->type == 0) return;
  set_frame_menubar(f, true);
  auto *event = static_cast<XEvent *>(out->pending_menu_event);
  block_input();
  popup_activated_flag = 1;
  popup_activated_flag = XtDispatchEvent(event) ? 1 : 0;
  unblock_input();
  event->type = 0;
}

DEFUN("x-menu-bar-open-internal", Fx_menu_bar_open_internal, Sx_menu_bar_open_internal, 0, 1, "i",
      "Open the first menu of FRAME's menu bar (nil: the selected frame's) as a click on it would.")
(lisp_object frame_) {
  frame *f = decode_window_system_frame(frame_);
  block_input();
  if (f->external_menu_bar) set_frame_menubar(f, true);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Widget menubar = out->menu_bar_widget;
  if (menubar) {
    x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
    Display *dpy = dpyinfo->display;
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    x_catch_errors(dpy);
    XButtonEvent *b = &ev.xbutton;
    b->display = dpy;
    b->window = XtWindow(menubar);
    b->root = dpyinfo->root_window;
    b->time = XtLastTimestampProcessed(dpy);
    b->button = Button1;
    b->same_screen = True;
    b->x = b->y = out->menu_bar_height / 2;
    Window child;
    XTranslateCoordinates(dpy, b->window, b->root, b->x, b->y, &b->x_root, &b->y_root, &child);
    bool error_p = x_had_errors_p(dpy);
    x_uncatch_errors_after_check();
    if (!error_p) {
      ev.type = ButtonPress;
      ev.xbutton.state = 0;
      XtDispatchEvent(&ev);
      ev.type = ButtonRelease;
      ev.xbutton.state = Button1Mask;
      XtDispatchEvent(&ev);
    }
  }
  unblock_input();
  return Qnil;
}

DEFUN("menu-or-popup-active-p", Fmenu_or_popup_active_p, Smenu_or_popup_active_p, 0, 0, 0,
      "Return t while a menu-bar menu, a pop-up menu or a dialog box is up, else nil.")
() {
  return popup_activated_flag ? Qt : Qnil;
}

// --- Registration ---------------------------------------------------------------------

static void syms_of_xmenu_for_pdumper() {
  next_menubar_widget_id = 1;
  widget_id_tick = 1 << 16;
}

void syms_of_xmenu() {
  DEFSYM(Qdebug_on_next_call, "debug-on-next-call");
  DEFSYM(Qmenu_bar_lines, "menu-bar-lines");
  DEFSYM(Qaccelerate_menu, "accelerate-menu");
  Ffset(Qaccelerate_menu, make_lisp_ptr(&Sx_menu_bar_open_internal, Lisp_Vectorlike));
  pdumper_do_now_and_after_load(syms_of_xmenu_for_pdumper);
}
