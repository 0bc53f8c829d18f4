// Keyboards and input, the menus: evaluation for the menu code, the items of
// the menu bar, tab bar and tool bar collected from the active keymaps, and
// menu prompting from a prompt keymap while a key is read.

#include "keyboard.h"
#include "keyboard-internal.h"
#include "macros.h"
#include "menu.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <sys/select.h>

#include <cerrno>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "alloc.h"
#include "buffer.h"
#include "atimer.h"
#include "bignum.h"
#include "character.h"
#include "chartab.h"
#include "data.h"
#include "eval.h"
#include "fileio.h"
#include "fns.h"
#include "floatfns.h"
#include "coding.h"
#include "frame.h"
#include "keymap.h"
#include "lread.h"
#include "message.h"
#include "minibuf.h"
#include "undo.h"
#include "intervals.h"
#include "pdumper.h"
#include "print.h"
#include "process.h"
#include "rerid.h"
#include "sysdep.h"
#include "thread.h"
#include "timefns.h"
#include "timespec.h"

// ---- Evaluation for the menu code --------------------------------------------------

lisp_object eval_dyn(lisp_object form) { return Feval(form, Qnil); }

static lisp_object menu_item_eval_property_1(lisp_object arg) {
  // A quit stops the menu code rather than disabling one item.
  if (signal_quit_p(arg)) xsignal(XCAR(arg), XCDR(arg));
  return Qnil;
}

lisp_object menu_item_eval_property(lisp_object form) {
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_redisplay, Qt);
  lisp_object value = internal_condition_case_1(eval_dyn, form, Qerror, menu_item_eval_property_1);
  return unbind_to(count, value);
}

// ---- Menu-bar, tab-bar and tool-bar items from keymaps ------------------------------
// The bars have no data of their own: their items are the bindings under the
// pseudo-keys menu-bar, tab-bar and tool-bar of the active keymaps, collected
// here into flat vectors for the display and menu code.  The collectors run
// inside redisplay, so they bind nothing and let no error out.

lisp_object item_properties;
lisp_object menu_bar_items_vector;
ptrdiff_t menu_bar_items_index;
lisp_object tab_bar_items_vector;
int ntab_bar_items;
lisp_object tool_bar_items_vector;
int ntool_bar_items;
static lisp_object menu_bar_one_keymap_changed_items;
static lisp_object tab_bar_item_properties, tool_bar_item_properties;

static const char *const separator_names[] = {
    "space", "no-line", "single-line", "double-line", "single-dashed-line", "double-dashed-line",
    "shadow-etched-in", "shadow-etched-out", "shadow-etched-in-dash", "shadow-etched-out-dash",
    "shadow-double-etched-in", "shadow-double-etched-out", "shadow-double-etched-in-dash",
    "shadow-double-etched-out-dash",
};

bool menu_separator_name_p(const char *label) {
  if (!label) return false;
  if (std::strlen(label) >= 4 && label[0] == '-' && label[1] == '-' && label[2] != '-') {
    for (const char *name : separator_names)
      if (std::strcmp(label + 2, name) == 0) return true;
    return false;
  }
  while (*label == '-') label++;
  return *label == '\0';
}

// Call EACH on the (PROPERTY VALUE) pairs after a menu item's binding until
// it returns false, which this returns then; a property without a value ends
// the list, a cycle signals circular-list.
template <typename F>
static bool for_each_menu_item_property(lisp_object plist, F each) {
  tail_walk walk{plist};
  while (CONSP(plist) && CONSP(XCDR(plist))) {
    if (!each(XCAR(plist), XCAR(XCDR(plist)))) return false;
    plist = XCDR(XCDR(plist));
    if (walk.step_checked(plist)) circular_list(plist);
  }
  return true;
}

// The binding a :filter makes of DEF: (FILTER 'DEF), errors giving nil.
static lisp_object filter_menu_binding(lisp_object filter, lisp_object def) {
  return menu_item_eval_property(list2(filter, list2(Qquote, def)));
}

// What a :keys function gives, errors giving nil (a quit passes).
static lisp_object menu_keys_function_value(lisp_object function) {
  return menu_item_eval_property(list2(Qfuncall, list2(Qquote, function)));
}

// The "  KEYS" shown beside a command item; KEYS is the item's :keys value,
// HINT its :key-sequence (HINT_GIVEN even when nil).
static lisp_object menu_item_key_equivalent(lisp_object def, lisp_object keys, lisp_object hint, bool hint_given) {
  lisp_object two_spaces = build_string("  ");
  if (STRINGP(keys) && !hint_given) return concat2(two_spaces, call1(Qsubstitute_command_keys, keys));
  lisp_object command = def, prefix = keys;
  if (CONSP(prefix)) command = XCAR(prefix), prefix = XCDR(prefix);
  lisp_object found = Qnil;
  if (!NILP(hint)) {
    // A hint that is no key sequence (a symbol) finds nothing rather than signalling.
    lisp_object bound = menu_item_eval_property(list4(Qkey_binding, list2(Qquote, hint), Qnil, Qt));
    if (EQ(bound, command) || (SYMBOLP(command) && !NILP(bound) && EQ(bound, XSYMBOL(command)->function)))
      found = hint;
  }
  if (NILP(found)) found = Fwhere_is_internal(command, Qnil, Qt, Qnil, Qnil);
  if (NILP(found)) return Qnil;
  lisp_object text = Fkey_description(found, Qnil);
  if (CONSP(prefix)) {
    if (STRINGP(XCAR(prefix))) text = concat2(XCAR(prefix), text);
    if (STRINGP(XCDR(prefix))) text = concat2(text, XCDR(prefix));
  }
  return concat2(two_spaces, text);
}

// What a menu item's definition says before anything is evaluated.
struct menu_item_parts {
  lisp_object name, def = Qnil, enable = Qt, filter = Qnil, keys = Qnil, hint = Qnil, selected = Qnil;
  bool hint_given = false;  // a :key-sequence, even nil
};

// (STRING [HELP] [(CACHE)] . DEFINITION): help goes to item_properties.
static void parse_old_menu_item(lisp_object item, menu_item_parts *parts) {
  parts->name = XCAR(item);
  item = XCDR(item);
  if (CONSP(item) && STRINGP(XCAR(item))) {
    ASET(item_properties, ITEM_PROPERTY_HELP, help_echo_substitute_command_keys(XCAR(item)));
    item = XCDR(item);
  }
  if (CONSP(item) && CONSP(XCAR(item)) && (NILP(XCAR(XCAR(item))) || VECTORP(XCAR(XCAR(item)))))
    item = XCDR(item);  // an old key-binding cache
  parts->def = item;
  if (SYMBOLP(item)) {
    lisp_object condition = Fget(item, Qmenu_enable);
    if (!NILP(Venable_disabled_menus_and_buttons)) parts->enable = Qt;
    else if (!NILP(condition)) parts->enable = condition;
  }
}

// (menu-item NAME [BINDING [(CACHE)] PROPERTY VALUE ...]): help and the
// button type go to item_properties.  False when it is no item: hidden by
// :visible, or without a binding where plain text cannot be.
static bool parse_new_menu_item(lisp_object item, int inmenubar, menu_item_parts *parts) {
  item = XCDR(item);
  parts->name = XCAR(item);
  item = XCDR(item);
  if (!CONSP(item)) return !inmenubar && NILP(item);  // plain text in a submenu
  parts->def = XCAR(item);
  item = XCDR(item);
  if (CONSP(item) && CONSP(XCAR(item))) item = XCDR(item);  // an old cache
  return for_each_menu_item_property(item, [&](lisp_object property, lisp_object value) {
    if (EQ(property, QCenable)) {
      parts->enable = NILP(Venable_disabled_menus_and_buttons) ? value : Qt;
    } else if (EQ(property, QCvisible)) {
      if (NILP(menu_item_eval_property(value))) return false;
    } else if (EQ(property, QChelp)) {
      ASET(item_properties, ITEM_PROPERTY_HELP, STRINGP(value) ? help_echo_substitute_command_keys(value) : value);
    } else if (EQ(property, QCfilter)) {
      parts->filter = value;
    } else if (EQ(property, QCkey_sequence)) {
      parts->hint_given = true;
      if (SYMBOLP(value) || STRINGP(value) || VECTORP(value)) parts->hint = value;
    } else if (EQ(property, QCkeys)) {
      parts->keys = FUNCTIONP(value) ? menu_keys_function_value(value) : value;
    } else if (EQ(property, QCbutton) && CONSP(value) && (EQ(XCAR(value), QCtoggle) || EQ(XCAR(value), QCradio))) {
      ASET(item_properties, ITEM_PROPERTY_TYPE, XCAR(value));
      parts->selected = XCDR(value);
    }
    return true;
  });
}

bool parse_menu_item(lisp_object item, int inmenubar) {
  if (!CONSP(item)) return false;
  if (NILP(item_properties)) item_properties = make_vector(ITEM_PROPERTY_ENABLE + 1, Qnil);
  for (int i = ITEM_PROPERTY_DEF; i < ITEM_PROPERTY_ENABLE; i++) ASET(item_properties, i, Qnil);
  ASET(item_properties, ITEM_PROPERTY_ENABLE, Qt);
  ASET(item_properties, ITEM_PROPERTY_ITEM, item);
  menu_item_parts parts;
  if (STRINGP(XCAR(item))) parse_old_menu_item(item, &parts);
  else if (!EQ(XCAR(item), Qmenu_item) || !CONSP(XCDR(item)) || !parse_new_menu_item(item, inmenubar, &parts))
    return false;
  lisp_object name = parts.name, def = parts.def, enable = parts.enable;
  if (!STRINGP(name)) {
    name = menu_item_eval_property(name);
    if (!STRINGP(name)) return false;
  }
  ASET(item_properties, ITEM_PROPERTY_NAME, name);
  if (!NILP(parts.filter)) def = filter_menu_binding(parts.filter, def);
  ASET(item_properties, ITEM_PROPERTY_DEF, def);
  if (!EQ(enable, Qt)) {
    enable = menu_item_eval_property(enable);
    if (inmenubar && NILP(enable)) return false;
  }
  ASET(item_properties, ITEM_PROPERTY_ENABLE, enable);
  if (NILP(def)) return inmenubar == 0;
  lisp_object keymap = get_keymap(def, false, true);
  if (CONSP(keymap)) {
    ASET(item_properties, ITEM_PROPERTY_MAP, keymap);
    ASET(item_properties, ITEM_PROPERTY_DEF, keymap);
    return true;
  }
  if (inmenubar > 0) return true;
  ASET(item_properties, ITEM_PROPERTY_KEYEQ, menu_item_key_equivalent(def, parts.keys, parts.hint, parts.hint_given));
  if (!NILP(parts.selected)) ASET(item_properties, ITEM_PROPERTY_SELECTED, menu_item_eval_property(parts.selected));
  return true;
}

// --- The active maps of the bars

static void restore_inhibit_quit(lisp_object value) { Vinhibit_quit = value; }

// Hand each binding under PREFIX in the active keymaps to FN, the global
// map's first.  Menu bars go through the canonical walk, and BEFORE_EACH
// runs before each map.  inhibit-quit is set (not bound) meanwhile.
static void map_bar_keymaps(lisp_object prefix, map_keymap_function fn, void (*before_each)()) {
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect(restore_inhibit_quit, Vinhibit_quit);
  Vinhibit_quit = Qt;
  lisp_object otlp = KVAR(current_kboard, Voverriding_terminal_local_map);
  lisp_object *minor_maps = nullptr;
  ptrdiff_t nminor = 0;
  bool overriding = !NILP(Voverriding_local_map_menu_flag) && !NILP(Voverriding_local_map);
  if (!overriding) nminor = current_minor_maps(nullptr, &minor_maps);
  ptrdiff_t room = 4 + nminor;
  lisp_object *maps;
  USE_SAFE_ALLOCA;
  SAFE_ALLOCA_LISP(maps, room);
  ptrdiff_t n = 0;
  if (overriding) {
    if (!NILP(otlp)) maps[n++] = otlp;
    maps[n++] = Voverriding_local_map;
  } else {
    if (!NILP(otlp) && !NILP(Voverriding_local_map_menu_flag)) maps[n++] = otlp;
    maps[n++] = get_local_map(PT, current_buffer, Qkeymap);
    for (ptrdiff_t i = 0; i < nminor; i++) maps[n++] = minor_maps[i];
    maps[n++] = get_local_map(PT, current_buffer, Qlocal_map);
  }
  maps[n++] = current_global_map;
  for (ptrdiff_t i = n - 1; i >= 0; i--) {
    if (NILP(maps[i])) continue;
    lisp_object under = get_keymap(access_keymap(maps[i], prefix, true, false, true), false, true);
    if (!CONSP(under)) continue;
    if (before_each) before_each();
    if (EQ(prefix, Qmenu_bar)) map_keymap_canonical(under, fn, Qnil, nullptr);
    else map_keymap(under, fn, Qnil, nullptr, true);
  }
  SAFE_FREE();
  unbind_to(count, Qnil);
}

// The first slot of the group of SIZE slots among the first USED of VECTOR
// whose slot 0 is KEY, or -1.
static ptrdiff_t find_item_group(lisp_object vector, ptrdiff_t used, int size, lisp_object key) {
  for (ptrdiff_t i = 0; i + size <= used; i += size)
    if (EQ(AREF(vector, i), key)) return i;
  return -1;
}

// Remove the group of SIZE slots at I from the first *USED of VECTOR, the later ones moving up.
static void remove_item_group(lisp_object vector, ptrdiff_t *used, int size, ptrdiff_t i) {
  for (ptrdiff_t j = i; j + size < *used; j++) ASET(vector, j, AREF(vector, j + size));
  *used -= size;
}

// VECTOR, or a larger copy, with room for SIZE more slots after USED.
static lisp_object item_room(lisp_object vector, ptrdiff_t used, int size) {
  return used + size <= ASIZE(vector) ? vector : larger_vector(vector, size, -1);
}

// --- The menu bar

static void clear_menu_bar_changed_items() { menu_bar_one_keymap_changed_items = Qnil; }

void menu_bar_item(lisp_object key, lisp_object item, lisp_object, void *) {
  if (EQ(item, Qundefined)) {
    ptrdiff_t i = find_item_group(menu_bar_items_vector, menu_bar_items_index, 4, key);
    if (i >= 0) remove_item_group(menu_bar_items_vector, &menu_bar_items_index, 4, i);
  }
  // One binding per key in each keymap walk, even one that is no menu item.
  if (!NILP(Fmemq(key, menu_bar_one_keymap_changed_items)) || NILP(item)) return;
  menu_bar_one_keymap_changed_items = Fcons(key, menu_bar_one_keymap_changed_items);
  if (!parse_menu_item(item, 1)) return;
  lisp_object def = AREF(item_properties, ITEM_PROPERTY_DEF);
  ptrdiff_t i = find_item_group(menu_bar_items_vector, menu_bar_items_index, 4, key);
  if (i < 0) {
    menu_bar_items_vector = item_room(menu_bar_items_vector, menu_bar_items_index, 4);
    i = menu_bar_items_index;
    menu_bar_items_index += 4;
    ASET(menu_bar_items_vector, i, key);
    ASET(menu_bar_items_vector, i + 1, AREF(item_properties, ITEM_PROPERTY_NAME));
    ASET(menu_bar_items_vector, i + 2, list1(def));
    ASET(menu_bar_items_vector, i + 3, make_fixnum(0));
    return;
  }
  // Keymaps merge; a command hides the submenus of less specific maps.
  lisp_object old = AREF(menu_bar_items_vector, i + 2);
  bool merge = CONSP(get_keymap(def, false, false)) && CONSP(old) && CONSP(get_keymap(XCAR(old), false, false));
  ASET(menu_bar_items_vector, i + 2, merge ? Fcons(def, old) : list1(def));
}

lisp_object menu_bar_items(lisp_object old) {
  menu_bar_items_vector = !NILP(old) ? old : make_vector(24, Qnil);
  menu_bar_items_index = 0;
  map_bar_keymaps(Qmenu_bar, menu_bar_item, clear_menu_bar_changed_items);
  lisp_object vector = menu_bar_items_vector;
  for (lisp_object tail = Vmenu_bar_final_items; CONSP(tail); tail = XCDR(tail)) {
    ptrdiff_t i = find_item_group(vector, menu_bar_items_index, 4, XCAR(tail));
    if (i < 0) continue;
    lisp_object group[4];
    for (int k = 0; k < 4; k++) group[k] = AREF(vector, i + k);
    remove_item_group(vector, &menu_bar_items_index, 4, i);
    for (int k = 0; k < 4; k++) ASET(vector, menu_bar_items_index + k, group[k]);
    menu_bar_items_index += 4;
  }
  vector = menu_bar_items_vector = item_room(vector, menu_bar_items_index, 4);
  for (int k = 0; k < 4; k++) ASET(vector, menu_bar_items_index++, Qnil);
  menu_bar_one_keymap_changed_items = Qnil;
  return vector;
}

// --- The tab bar and the tool bar

// The (menu-item CAPTION . REST) or (STRING) form of a bar item: its caption
// (evaluated when not a string) in *CAPTION and what follows in *REST; false
// when DEF is neither or the caption is no string.
static bool bar_item_caption(lisp_object def, lisp_object *caption, lisp_object *rest) {
  if (!CONSP(def)) return false;
  if (STRINGP(XCAR(def))) {
    *caption = XCAR(def), *rest = Qnil;  // an old-style separator
  } else if (EQ(XCAR(def), Qmenu_item) && CONSP(XCDR(def))) {
    *caption = XCAR(XCDR(def)), *rest = XCDR(XCDR(def));
  } else {
    return false;
  }
  if (!STRINGP(*caption)) *caption = menu_item_eval_property(*caption);
  return STRINGP(*caption);
}

// The program-wide property vector *PROPS of SIZE slots, cleared.
static lisp_object reset_bar_item_properties(lisp_object *props, int size) {
  if (NILP(*props)) *props = make_vector(size, Qnil);
  for (int i = 0; i < size; i++) ASET(*props, i, Qnil);
  return *props;
}

// The properties shared by both bars, read from PLIST into PROPS at the
// slots ENABLED, SELECTED and HELP; others go to OTHER.  False when
// :visible says no.  *FILTER gets a :filter.
template <typename F>
static bool parse_bar_item_properties(lisp_object plist, lisp_object props, int enabled_slot, int selected_slot,
                                      int help_slot, lisp_object *filter, F other) {
  return for_each_menu_item_property(plist, [&](lisp_object property, lisp_object value) {
    if (EQ(property, QCenable)) {
      ASET(props, enabled_slot, NILP(Venable_disabled_menus_and_buttons) ? value : Qt);
    } else if (EQ(property, QCvisible)) {
      if (NILP(menu_item_eval_property(value))) return false;
    } else if (EQ(property, QChelp)) {
      ASET(props, help_slot, value);
    } else if (EQ(property, QCfilter)) {
      *filter = value;
    } else if (EQ(property, QCbutton) && CONSP(value) && (EQ(XCAR(value), QCtoggle) || EQ(XCAR(value), QCradio))) {
      ASET(props, selected_slot, XCDR(value));
      other(property, value);
    } else if (!EQ(property, QCbutton)) {
      other(property, value);
    }
    return true;
  });
}

// The slots of a parsed bar item: ENABLED and SELECTED evaluated (t and nil
// stay), a disabled value kept.
static void evaluate_bar_item_state(lisp_object props, int enabled_slot, int selected_slot) {
  if (!EQ(AREF(props, enabled_slot), Qt)) ASET(props, enabled_slot, menu_item_eval_property(AREF(props, enabled_slot)));
  if (!NILP(AREF(props, selected_slot)))
    ASET(props, selected_slot, menu_item_eval_property(AREF(props, selected_slot)));
}

// After the caption: the binding, an old cache skipped, and the property list.
static void split_bar_item_rest(lisp_object rest, lisp_object *binding, lisp_object *plist) {
  *binding = XCAR(rest);
  rest = XCDR(rest);
  if (CONSP(rest) && CONSP(XCAR(rest))) rest = XCDR(rest);
  *plist = rest;
}

// What parse_bar_item found besides the slots it filled.
struct parsed_bar_item {
  lisp_object props, caption, binding;
  bool separator;
};

// The first four slots are laid out alike in both bars.
static_assert(int(TAB_BAR_ITEM_KEY) == int(TOOL_BAR_ITEM_KEY) &&
              int(TAB_BAR_ITEM_ENABLED_P) == int(TOOL_BAR_ITEM_ENABLED_P) &&
              int(TAB_BAR_ITEM_SELECTED_P) == int(TOOL_BAR_ITEM_SELECTED_P) &&
              int(TAB_BAR_ITEM_CAPTION) == int(TOOL_BAR_ITEM_CAPTION));

// Parse DEF, bound to KEY in a bar, into the property vector *PROPS of
// SIZE slots: a separator (enabled and caption nil), or an item whose
// binding (filtered, and no keymap) goes to OUT; properties the bars do not
// share go to OTHER.  False when DEF is no item.
template <typename F>
static bool parse_bar_item(lisp_object key, lisp_object def, lisp_object *props, int size, int help_slot, F other,
                           parsed_bar_item *out) {
  lisp_object caption, rest;
  if (!bar_item_caption(def, &caption, &rest)) return false;
  lisp_object p = out->props = reset_bar_item_properties(props, size);
  ASET(p, TAB_BAR_ITEM_KEY, key);
  ASET(p, TAB_BAR_ITEM_ENABLED_P, Qt);
  ASET(p, TAB_BAR_ITEM_CAPTION, caption);
  out->caption = caption;
  out->separator = !CONSP(rest);
  if (out->separator) {
    if (!menu_separator_name_p(SSDATA(caption))) return false;
    ASET(p, TAB_BAR_ITEM_ENABLED_P, Qnil);
    ASET(p, TAB_BAR_ITEM_CAPTION, Qnil);
    return true;
  }
  lisp_object binding, plist, filter = Qnil;
  split_bar_item_rest(rest, &binding, &plist);
  if (!parse_bar_item_properties(plist, p, TAB_BAR_ITEM_ENABLED_P, TAB_BAR_ITEM_SELECTED_P, help_slot, &filter,
                                 other))
    return false;
  if (!NILP(filter)) binding = filter_menu_binding(filter, binding);
  out->binding = binding;
  return NILP(get_keymap(binding, false, false));
}

static bool parse_tab_bar_item(lisp_object key, lisp_object def) {
  parsed_bar_item item;
  if (!parse_bar_item(key, def, &tab_bar_item_properties, TAB_BAR_ITEM_NSLOTS, TAB_BAR_ITEM_HELP,
                      [](lisp_object, lisp_object) {}, &item))
    return false;
  if (item.separator) return true;
  ASET(item.props, TAB_BAR_ITEM_BINDING, item.binding);
  evaluate_bar_item_state(item.props, TAB_BAR_ITEM_ENABLED_P, TAB_BAR_ITEM_SELECTED_P);
  return true;
}

// Append the SIZE slots of PROPS to *VECTOR, *USED slots in use.
static void append_bar_item(lisp_object *vector, int *used, int size, lisp_object props) {
  *vector = item_room(*vector, *used, size);
  for (int k = 0; k < size; k++) ASET(*vector, *used + k, AREF(props, k));
  *used += size;
}

// Remove the first item of KEY from *VECTOR, *USED slots in use.
static void remove_bar_item(lisp_object vector, int *used, int size, lisp_object key) {
  ptrdiff_t i = find_item_group(vector, *used, size, key), n = *used;
  if (i >= 0) remove_item_group(vector, &n, size, i);
  *used = int(n);
}

// One of the two bars: its item vector, the slots in use, the size of an
// item, the property vector its parser fills and the parser.
struct bar_kind {
  lisp_object *vector;
  int *used;
  int size;
  lisp_object *props;
  bool (*parse)(lisp_object key, lisp_object def);
};

static void process_bar_item(const bar_kind &bar, lisp_object key, lisp_object def) {
  if (EQ(def, Qundefined)) remove_bar_item(*bar.vector, bar.used, bar.size, key);
  else if (bar.parse(key, def)) append_bar_item(bar.vector, bar.used, bar.size, *bar.props);
}

// The items of BAR under PREFIX in REUSE (when a vector) or a new vector; *NITEMS gets their number.
static lisp_object collect_bar_items(const bar_kind &bar, lisp_object prefix, map_keymap_function callback,
                                     lisp_object reuse, int *nitems) {
  *bar.vector = VECTORP(reuse) ? reuse : make_vector(64, Qnil);
  *bar.used = 0;
  map_bar_keymaps(prefix, callback, nullptr);
  *nitems = *bar.used / bar.size;
  return *bar.vector;
}

static const bar_kind tab_bar_kind = {&tab_bar_items_vector, &ntab_bar_items, TAB_BAR_ITEM_NSLOTS,
                                      &tab_bar_item_properties, parse_tab_bar_item};

void process_tab_bar_item(lisp_object key, lisp_object def, lisp_object, void *) {
  process_bar_item(tab_bar_kind, key, def);
}

lisp_object tab_bar_items(lisp_object reuse, int *nitems) {
  return collect_bar_items(tab_bar_kind, Qtab_bar, process_tab_bar_item, reuse, nitems);
}

// The label a tool-bar item without :label shows: its caption without
// trailing dots, else its key's name, with dashes as spaces and initials
// upcased; empty when that is longer than tool-bar-max-label-size.
static lisp_object tool_bar_item_label(lisp_object key, lisp_object caption) {
  intmax_t max_chars = tool_bar_max_label_size > 0 ? tool_bar_max_label_size : 0;
  intmax_t room = 2 * max_chars + 1;  // bytes
  lisp_object label = build_string("");
  if (STRINGP(caption) && SBYTES(caption) >= 1 && SBYTES(caption) < room) {
    ptrdiff_t dots = 0;
    while (dots < SBYTES(caption) && SREF(caption, SBYTES(caption) - 1 - dots) == '.') dots++;
    label = Fsubstring(caption, make_fixnum(0), make_fixnum(SCHARS(caption) - dots));
  } else if (SYMBOLP(key) && SBYTES(SYMBOL_NAME(key)) >= 1 && SBYTES(SYMBOL_NAME(key)) < room) {
    label = Fcopy_sequence(SYMBOL_NAME(key));
  }
  for (ptrdiff_t i = 0; i < SBYTES(label); i++)
    if (SREF(label, i) == '-') SDATA(label)[i] = ' ';  // never inside a multibyte sequence
  label = Fupcase_initials(label);
  return SCHARS(label) > max_chars ? build_string("") : label;
}

static bool parse_tool_bar_item(lisp_object key, lisp_object def) {
  parsed_bar_item item;
  bool have_label = false;
  auto other = [&](lisp_object property, lisp_object value) {
    lisp_object props = tool_bar_item_properties;  // made by parse_bar_item before any property
    if (EQ(property, QCvert_only)) {
      ASET(props, TOOL_BAR_ITEM_VERT_ONLY, value);
    } else if (EQ(property, QClabel)) {
      ASET(props, TOOL_BAR_ITEM_LABEL, STRINGP(value) ? value : build_string("!!?GARBLED ITEM?!!"));
      have_label = true;
    } else if (EQ(property, QCbutton)) {
      ASET(props, TOOL_BAR_ITEM_TYPE, XCAR(value));
    } else if (EQ(property, QCimage)) {
      if (CONSP(value) || (VECTORP(value) && ASIZE(value) == 4)) ASET(props, TOOL_BAR_ITEM_IMAGES, value);
    } else if (EQ(property, QCrtl)) {
      ASET(props, TOOL_BAR_ITEM_RTL_IMAGE, value);
    } else if (EQ(property, QCwrap)) {
      ASET(props, TOOL_BAR_ITEM_WRAP, value);
    }
  };
  if (!parse_bar_item(key, def, &tool_bar_item_properties, TOOL_BAR_ITEM_NSLOTS, TOOL_BAR_ITEM_HELP, other, &item))
    return false;
  lisp_object props = item.props;
  if (item.separator) {
    ASET(props, TOOL_BAR_ITEM_TYPE, Qt);
    ASET(props, TOOL_BAR_ITEM_IMAGES, menu_item_eval_property(Vtool_bar_separator_image_expression));
    return true;
  }
  if (!have_label) ASET(props, TOOL_BAR_ITEM_LABEL, tool_bar_item_label(key, item.caption));
  ASET(props, TOOL_BAR_ITEM_BINDING, item.binding);
  lisp_object keys = NILP(item.binding) ? Qnil : Fwhere_is_internal(item.binding, Qnil, Qt, Qnil, Qnil);
  lisp_object help = AREF(props, TOOL_BAR_ITEM_HELP);
  if (NILP(help)) help = item.caption;
  if (!NILP(keys) && STRINGP(help)) {
    lisp_object pieces[] = {help, build_string("  ("), Fkey_description(keys, Qnil), build_string(")")};
    ASET(props, TOOL_BAR_ITEM_HELP, Fconcat(4, pieces));
  }
  if (!NILP(AREF(props, TOOL_BAR_ITEM_WRAP))) ASET(props, TOOL_BAR_ITEM_ENABLED_P, Qnil);
  evaluate_bar_item_state(props, TOOL_BAR_ITEM_ENABLED_P, TOOL_BAR_ITEM_SELECTED_P);
  return true;
}

static const bar_kind tool_bar_kind = {&tool_bar_items_vector, &ntool_bar_items, TOOL_BAR_ITEM_NSLOTS,
                                       &tool_bar_item_properties, parse_tool_bar_item};

void process_tool_bar_item(lisp_object key, lisp_object def, lisp_object, void *) {
  process_bar_item(tool_bar_kind, key, def);
}

lisp_object tool_bar_items(lisp_object reuse, int *nitems) {
  return collect_bar_items(tool_bar_kind, Qtool_bar, process_tool_bar_item, reuse, nitems);
}

void syms_of_keyboard_menu_items() {
  for (lisp_object *object : {&item_properties, &menu_bar_items_vector, &tab_bar_items_vector,
                              &tool_bar_items_vector, &menu_bar_one_keymap_changed_items,
                              &tab_bar_item_properties, &tool_bar_item_properties}) {
    *object = Qnil;
    staticpro(object);
  }
  DEFSYM(Qmenu_enable, "menu-enable");
  DEFSYM(Qundefined, "undefined");
  DEFSYM(Qfuncall, "funcall");
  DEFSYM(Qkey_binding, "key-binding");
  DEFSYM(QCenable, ":enable");
  DEFSYM(QCvisible, ":visible");
  DEFSYM(QChelp, ":help");
  DEFSYM(QCkey_sequence, ":key-sequence");
  DEFSYM(QCkeys, ":keys");
  DEFSYM(QCbutton, ":button");
  DEFSYM(QCtoggle, ":toggle");
  DEFSYM(QCradio, ":radio");
  DEFSYM(QCimage, ":image");
  DEFSYM(QCrtl, ":rtl");
  DEFSYM(QClabel, ":label");
  DEFSYM(QCvert_only, ":vert-only");
  DEFSYM(QCwrap, ":wrap");
}

// ---- Menu prompting while reading a key ----------------------------------------------
// A prefix whose keymap has a prompt string can be answered from a menu of
// the keymap's items: one line at a time in the echo area after a keyboard
// key, a popup at the mouse after a mouse event.


void record_menu_key(lisp_object c) {
  clear_message(true, false);
  record_char(c);
  ok_to_echo_at_next_pause = nullptr;
  add_command_key(c);
  echo_update();
  Vlast_input_event = c;
  num_input_events++;
}

namespace {
// Where a menu line stopped: the rest of the keymap's list and, inside one
// of its dense vectors, the vector and the slot.
struct menu_cursor {
  lisp_object rest, vector = Qnil;
  ptrdiff_t idx = -1;
  void advance() {
    if (idx >= 0) {
      if (++idx >= ASIZE(vector)) idx = -1;
    } else {
      rest = XCDR(rest);
    }
  }
};

struct saved_macro_definition {
  kboard *kb;
  lisp_object defining;
};

void restore_macro_definition(void *arg) {
  auto *saved = static_cast<saved_macro_definition *>(arg);
  KVAR(saved->kb, Vdefining_kbd_macro) = saved->defining;
}

// The item name S as the menu line shows it: buttons carry their state.
lisp_object menu_line_item_name(lisp_object s) {
  lisp_object type = AREF(item_properties, ITEM_PROPERTY_TYPE);
  bool selected = !NILP(AREF(item_properties, ITEM_PROPERTY_SELECTED));
  const char *mark = EQ(type, QCradio) ? (selected ? "(*) " : "( ) ")
                     : EQ(type, QCtoggle) ? (selected ? "[X] " : "[ ] ")
                                          : nullptr;
  return mark ? concat2(build_string(mark), s) : s;
}

// The first min(length of S, ROOM) characters of S.
lisp_object menu_line_prefix(lisp_object s, ptrdiff_t room) {
  ptrdiff_t n = std::clamp<ptrdiff_t>(room, 0, SCHARS(s));
  return n == SCHARS(s) ? s : Fsubstring(s, make_fixnum(0), make_fixnum(n));
}
}  // namespace

lisp_object read_char_echo_area_menu(int read_mode, lisp_object map) {
  if (!FRAMEP(selected_frame) || !FRAME_LIVE_P(XFRAME(selected_frame))) rerid_abort();
  ptrdiff_t width = XFRAME(selected_frame)->text_cols - 4;
  if (!menu_prompting) return Qnil;
  map = get_keymap(map, false, true);
  lisp_object name = Fkeymap_prompt(map);
  if (!STRINGP(name)) return Qnil;

  lisp_object prompt = concat2(name, build_string(": "));
  ptrdiff_t i0 = SCHARS(name) + 2;
  menu_cursor at{map};
  bool nobindings = true;
  while (true) {
    ptrdiff_t i = i0;
    bool notfirst = false, wrapped = false;
    lisp_object line = prompt;
    while (i < width) {
      if (at.idx < 0 && !CONSP(at.rest)) {
        // Wrapping around fills a later page; once per line, so items that
        // have all turned invisible cannot keep the line going.
        if (notfirst || nobindings || wrapped) break;
        at.rest = map;
        wrapped = true;
      }
      lisp_object elt = at.idx >= 0 ? AREF(at.vector, at.idx) : XCAR(at.rest);
      if (at.idx < 0 && VECTORP(elt)) {
        at.rest = XCDR(at.rest);
        if (ASIZE(elt) > 0) {
          at.vector = elt;
          at.idx = 0;
        }
        continue;
      }
      lisp_object event = Qnil;
      if (at.idx >= 0) {
        event = make_fixnum(at.idx);
      } else if (CONSP(elt)) {
        event = XCAR(elt);
        elt = XCDR(elt);
      }
      if (FIXNUMP(event) && parse_menu_item(elt, -1)) {
        lisp_object s = AREF(item_properties, ITEM_PROPERTY_NAME);
        bool char_matches = SBYTES(s) > 0 && (XFIXNUM(Fupcase(event)) == SREF(s, 0) ||
                                              XFIXNUM(Fdowncase(event)) == SREF(s, 0));
        lisp_object desc = char_matches ? Qnil : Fsingle_key_description(event, Qnil);
        s = menu_line_item_name(s);
        if (notfirst && SCHARS(s) + i + 2 + (char_matches ? 0 : SCHARS(desc) + 3) >= width) {
          line = concat2(line, build_string("..."));
          break;  // this item starts the next line
        }
        if (notfirst) {
          line = concat2(line, build_string(", "));
          i += 2;
        }
        notfirst = true;
        nobindings = false;
        if (!char_matches) {
          lisp_object shown = menu_line_prefix(desc, width - i);
          line = concat2(concat2(line, shown), build_string(" = "));
          i += SCHARS(shown) + 3;
        }
        lisp_object shown = menu_line_prefix(s, width - i);
        line = concat2(line, shown);
        i += SCHARS(shown);
      }
      at.advance();
    }
    message3_nolog(line);

    ptrdiff_t count = specpdl_depth();
    saved_macro_definition saved{current_kboard, KVAR(current_kboard, Vdefining_kbd_macro)};
    record_unwind_protect_ptr(restore_macro_definition, &saved);
    KVAR(saved.kb, Vdefining_kbd_macro) = Qnil;
    lisp_object obj;
    do obj = read_char(read_mode, Qnil, Qt, nullptr, nullptr);
    while (BUFFERP(obj));
    unbind_to(count, Qnil);

    lisp_object more = Vmenu_prompt_more_char;
    if (!FIXNUMP(obj) || XFIXNUM(obj) == -2 ||
        !(EQ(obj, more) || (FIXNUMP(more) && XFIXNUM(obj) == (XFIXNUM(more) & 0x1F)))) {
      // A switch to another keyboard is no key of the macro being defined.
      if (!NILP(saved.defining) && !EQ(obj, make_fixnum(-2))) store_kbd_macro_char(obj);
      return obj;
    }
  }
}

lisp_object read_char_x_menu_prompt(lisp_object map, lisp_object previous_event, bool *menu_used) {
  if (menu_used) *menu_used = false;
  if (!menu_prompting || !CONSP(previous_event)) return Qnil;
  lisp_object head = XCAR(previous_event);
  if (EQ(head, Qmenu_bar) || EQ(head, Qtab_bar) || EQ(head, Qtool_bar)) return Qnil;
  lisp_object value = x_popup_menu_1(previous_event, get_keymap(map, false, true));
  lisp_object result = value;
  if (CONSP(value)) {
    result = XCAR(value);
    record_menu_key(result);
    // The other events follow through unread-command-events, marked as
    // menu choices so that read_char reports them as such.
    for (lisp_object tail = XCDR(value); CONSP(tail); tail = XCDR(tail)) {
      lisp_object e = XCAR(tail);
      record_menu_key(e);
      if (SYMBOLP(e) || FIXNUMP(e)) XSETCAR(tail, Fcons(e, Qdisabled));
    }
    Vunread_command_events = nconc2(XCDR(value), Vunread_command_events);
  } else if (NILP(value)) {
    result = Qt;
  }
  if (menu_used) *menu_used = true;
  return result;
}
