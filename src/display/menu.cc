// The menu model shared by every kind of terminal: keymaps and menu lists
// flattened into menu_items, widget trees made from it for toolkits,
// menu-bar selections turned into events, and the pop-up primitives.

#include "menu.h"

#include <climits>
#include <cstring>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "chartab.h"
#include "coding.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "keyboard.h"
#include "keymap.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"

// One flat vector holds a whole menu. A pane takes three slots (t, name, prefix) and an item
// eight, starting with its name. Single slots mark structure: nil opens a submenu, lambda closes
// it, quote is a left/right boundary. A reader tells them apart by the first slot, then steps by
// that entry's length. One pane with one item fills slots 0 to 10, so menu_items_used is 11.
lisp_object menu_items;
int menu_items_allocated, menu_items_used, menu_items_n_panes, menu_items_submenu_depth;
// Set while menu_items is being built or read, so that a second menu can't overwrite the first.
// save_menu_items clears it to let a nested menu start.
bool menu_items_inuse;

// Sixty slots hold one pane and seven items (3 + 7 * 8 = 59) before the vector has to grow.
constexpr int menu_items_initial_size = 60;
constexpr int menu_items_keep_limit = 200;

static lisp_object encode_utf_8(lisp_object s) { return code_convert_string_norecord(s, Qutf_8, true); }

// Gives false when Vmenu_updating_frame is not a live frame. A test for a window frame then fails
// too, and items get the text-style button prefixes.
static bool updating_frame_is(bool (*kind)(const frame *)) {
  return FRAMEP(Vmenu_updating_frame) && FRAME_LIVE_P(XFRAME(Vmenu_updating_frame)) &&
         kind(XFRAME(Vmenu_updating_frame));
}

// Every build starts here. The vector is reused if one was kept, and just the counters are reset,
// so slots past menu_items_used may hold leftovers of an earlier menu.
void init_menu_items() {
  if (menu_items_inuse) error("Trying to use a menu from within a menu-entry");
  if (NILP(menu_items)) {
    menu_items_allocated = menu_items_initial_size;
    menu_items = make_vector(menu_items_allocated, Qnil);
  }
  menu_items_inuse = true;
  menu_items_used = menu_items_n_panes = menu_items_submenu_depth = 0;
}

void finish_menu_items() {}

void unuse_menu_items() { menu_items_inuse = false; }

// Drops a vector that grew past the keep limit, so one huge menu doesn't hold its memory for the
// session. A smaller one stays for reuse. The nil left behind makes the next init_menu_items
// allocate again.
void discard_menu_items() {
  if (menu_items_allocated > menu_items_keep_limit) {
    menu_items = Qnil;
    menu_items_allocated = 0;
  }
}

// Unwind handler for save_menu_items; it takes the list apart in the order it was built there. A
// nil vector doubles as the mark that no menu was in use, and the allocated size is read back from
// the vector itself.
void restore_menu_items(lisp_object saved) {
  menu_items = XCAR(saved);
  menu_items_inuse = !NILP(menu_items);
  menu_items_allocated = VECTORP(menu_items) ? int(ASIZE(menu_items)) : 0;
  saved = XCDR(saved);
  menu_items_used = int(XFIXNUM(XCAR(saved)));
  saved = XCDR(saved);
  menu_items_n_panes = int(XFIXNUM(XCAR(saved)));
  saved = XCDR(saved);
  menu_items_submenu_depth = int(XFIXNUM(XCAR(saved)));
}

// Lets a menu be built while another is in use. The caller's unwinding brings the outer state
// back, so this must run inside a specpdl scope that the caller later unbinds.
void save_menu_items() {
  lisp_object saved = list4(menu_items_inuse ? menu_items : Qnil, make_fixnum(menu_items_used),
                            make_fixnum(menu_items_n_panes), make_fixnum(menu_items_submenu_depth));
  record_unwind_protect(restore_menu_items, saved);
  menu_items_inuse = false;
  // With the variable nil, a nested init_menu_items makes a fresh vector instead of writing over
  // the one just saved.
  menu_items = Qnil;
}

// Makes room for N more slots; each push calls it before writing. With 60 allocated and 59 used, a
// request for 8 has a shortfall of 7, and the vector grows by at least that much.
void ensure_menu_items(int n) {
  int shortfall = n - (menu_items_allocated - menu_items_used);
  if (shortfall > 0) {
    menu_items = larger_vector(menu_items, shortfall, INT_MAX);
    // Read the size back, since larger_vector may grow by more than was asked.
    menu_items_allocated = int(ASIZE(menu_items));
  }
}

void push_menu_pane(lisp_object name, lisp_object prefix) {
  ensure_menu_items(MENU_ITEMS_PANE_LENGTH);
  // Panes inside submenus are not counted. digest_single_submenu uses the count to decide whether
  // top-level panes need headings.
  if (menu_items_submenu_depth == 0) menu_items_n_panes++;
  ASET(menu_items, menu_items_used++, Qt);
  ASET(menu_items, menu_items_used++, name);
  ASET(menu_items, menu_items_used++, prefix);
}

void push_menu_item(lisp_object name, lisp_object enable, lisp_object key, lisp_object def, lisp_object equiv,
                    lisp_object type, lisp_object selected, lisp_object help) {
  ensure_menu_items(MENU_ITEMS_ITEM_LENGTH);
  // The slots follow the MENU_ITEMS_ITEM_* offsets, not the parameter order: equiv comes before
  // def here.
  lisp_object slots[MENU_ITEMS_ITEM_LENGTH] = {name, enable, key, equiv, def, type, selected, help};
  for (lisp_object v : slots) ASET(menu_items, menu_items_used++, v);
}

// Must be balanced by push_submenu_end. The submenu belongs to the item pushed just before, and
// readers of the vector rely on that adjacency.
static void push_submenu_start() {
  ensure_menu_items(1);
  ASET(menu_items, menu_items_used++, Qnil);
  menu_items_submenu_depth++;
}

static void push_submenu_end() {
  ensure_menu_items(1);
  ASET(menu_items, menu_items_used++, Qlambda);
  menu_items_submenu_depth--;
}

static void push_left_right_boundary() {
  ensure_menu_items(1);
  ASET(menu_items, menu_items_used++, Qquote);
}

// Text terminals get the string unchanged, as does any frame when no locale coding system is set.
lisp_object encode_menu_string(lisp_object str) {
  if (updating_frame_is(FRAME_TERMCAP_P) || NILP(Vlocale_coding_system)) return str;
  return code_convert_string_norecord(str, Vlocale_coding_system, true);
}

// --- Keymaps to panes ---------------------------------------------------------------

struct skp {
  lisp_object pending_maps;  // (MAP ITEM-NAME . KEY) of at-sign submenus, last found first
  // Levels of nesting still allowed. Each recursion passes one less, which ends the walk even for
  // a keymap that contains itself.
  int maxdepth;
  int notbuttons;  // slot where this pane's items start until a button is seen; 0 after
};

static void single_menu_item(lisp_object key, lisp_object item, lisp_object dummy, void *skp_v);

// Pushes one pane for KEYMAP, then a separate pane for each at-sign submenu found in it. Those
// wait until the map is done because a pane's items must be contiguous in menu_items. At depth 0
// nothing is pushed.
void single_keymap_panes(lisp_object keymap, lisp_object pane_name, lisp_object prefix, int maxdepth) {
  if (maxdepth <= 0) return;
  skp state = {Qnil, maxdepth, 0};
  push_menu_pane(pane_name, prefix);
  // The pane header has just been pushed, so this index is at least 3 and can't be mistaken for
  // the 0 that means a button was seen. Window frames leave it 0 and don't look at it.
  if (!updating_frame_is(FRAME_WINDOW_P)) state.notbuttons = menu_items_used;
  map_keymap_canonical(keymap, single_menu_item, Qnil, &state);
  // The pending list was built by pushing: its head is the last one found.
  for (lisp_object tail = state.pending_maps; CONSP(tail); tail = XCDR(tail)) {
    lisp_object elt = XCAR(tail);
    // The at-sign is still in the name passed on; update_submenu_strings strips it. The item's key
    // becomes the new pane's prefix.
    single_keymap_panes(Fcar(elt), Fcar(Fcdr(elt)), Fcdr(Fcdr(elt)), maxdepth - 1);
  }
}

// Names that are empty or begin with a dash are not indented, so a dashed separator keeps its dash
// as the first character.
static bool plain_item_name_p(lisp_object name) {
  return STRINGP(name) && SBYTES(name) > 0 && SREF(name, 0) != '-';
}

// Four spaces match the width of "[X] " and "(*) ", so plain items line up with buttons.
static lisp_object indented(lisp_object name) { return concat2(build_string("    "), name); }

// Line the items already pushed in this pane up with a first button.
static void indent_earlier_items(int start) {
  // Depth is relative to the pane being aligned; items in nested submenus are left alone. Each
  // kind of entry is stepped over by its own length, otherwise a slot inside an item would be read
  // as a marker.
  int depth = 0;
  for (int i = start; i < menu_items_used;) {
    lisp_object tem = AREF(menu_items, i);
    if (EQ(tem, Qt)) {
      i += MENU_ITEMS_PANE_LENGTH;
    } else if (NILP(tem)) {
      depth++, i++;
    } else if (EQ(tem, Qlambda)) {
      depth--, i++;
    } else if (EQ(tem, Qquote)) {
      i++;
    } else {
      if (depth == 0 && plain_item_name_p(tem)) ASET(menu_items, i, indented(tem));
      i += MENU_ITEMS_ITEM_LENGTH;
    }
  }
}

// Called by map_keymap_canonical for each binding. It turns one binding into an item, a pending
// at-sign pane, or an item followed by its nested submenu.
static void single_menu_item(lisp_object key, lisp_object item, lisp_object dummy, void *skp_v) {
  (void)dummy;
  skp *state = static_cast<skp *>(skp_v);
  if (!parse_menu_item(item, 0)) return;
  // The properties are copied to locals up front, because the recursion below runs parse_menu_item
  // again and refills the shared item_properties.
  lisp_object map = AREF(item_properties, ITEM_PROPERTY_MAP);
  lisp_object item_string = AREF(item_properties, ITEM_PROPERTY_NAME);
  lisp_object enabled = AREF(item_properties, ITEM_PROPERTY_ENABLE);
  if (!NILP(map) && STRINGP(item_string) && SBYTES(item_string) > 0 && SREF(item_string, 0) == '@') {
    // A disabled at-sign submenu is dropped altogether, while an ordinary disabled item is still
    // shown.
    if (!NILP(enabled)) state->pending_maps = Fcons(Fcons(map, Fcons(item_string, key)), state->pending_maps);
    return;
  }

  lisp_object type = AREF(item_properties, ITEM_PROPERTY_TYPE);
  lisp_object selected = AREF(item_properties, ITEM_PROPERTY_SELECTED);
  // Frames without a window system get buttons drawn as text. For items A, B and a checked toggle
  // C, A and B are pushed plain; C then goes back and indents them and becomes "[X] C". A later
  // plain D is indented as it is pushed.
  if (!updating_frame_is(FRAME_WINDOW_P)) {
    if (!NILP(type)) {
      const char *prefix = EQ(type, QCtoggle)  ? (NILP(selected) ? "[ ] " : "[X] ")
                           : EQ(type, QCradio) ? (NILP(selected) ? "( ) " : "(*) ")
                                               : nullptr;
      if (state->notbuttons) {
        indent_earlier_items(state->notbuttons);
        state->notbuttons = 0;
      }
      if (prefix && STRINGP(item_string)) item_string = concat2(build_string(prefix), item_string);
    } else if (!state->notbuttons && plain_item_name_p(item_string)) {
      item_string = indented(item_string);
    }
  }
  // On a text terminal the submenu isn't expanded into the vector, so this mark is what shows that
  // the item leads to one.
  if (!NILP(map) && updating_frame_is(FRAME_TERMCAP_P)) item_string = concat2(item_string, build_string(" >"));

  push_menu_item(item_string, enabled, key, AREF(item_properties, ITEM_PROPERTY_DEF),
                 AREF(item_properties, ITEM_PROPERTY_KEYEQ), type, selected,
                 AREF(item_properties, ITEM_PROPERTY_HELP));

  // The nested panes go between the start and end markers, right after their parent item. If the
  // depth limit is reached the markers are still pushed, with nothing between them.
  if (updating_frame_is(FRAME_WINDOW_P) && !NILP(map) && !NILP(enabled)) {
    push_submenu_start();
    single_keymap_panes(map, Qnil, key, state->maxdepth - 1);
    push_submenu_end();
  }
}

// Builds menu_items for COUNT keymaps, one top-level pane or more each. init_menu_items marks the
// vector in use, and it stays so on return: the caller must arrange for unuse_menu_items, also on
// a non-local exit.
void keymap_panes(const lisp_object *keymaps, ptrdiff_t count) {
  init_menu_items();
  for (ptrdiff_t i = 0; i < count; i++) single_keymap_panes(keymaps[i], Fkeymap_prompt(keymaps[i]), Qnil, 10);
  finish_menu_items();
}

// The counterpart of keymap_panes for MENU given as (PANE-TITLE ITEM...) lists. A title that is
// not a string, or a pane with no items, signals an error partway, with the vector still marked in
// use until the caller unwinds.
void list_of_panes(lisp_object menu) {
  init_menu_items();
  for (lisp_object tail = menu; CONSP(tail); tail = XCDR(tail)) {
    lisp_object elt = XCAR(tail), pane_name = Fcar(elt);
    CHECK_STRING(pane_name);
    push_menu_pane(encode_menu_string(pane_name), Qnil);
    lisp_object pane_data = Fcdr(elt);
    CHECK_CONS(pane_data);
    for (lisp_object rest = pane_data; CONSP(rest); rest = XCDR(rest)) {
      lisp_object item = XCAR(rest);
      // A bare string has a nil enable slot, so it shows but can't be chosen. For a pair, the
      // value to return goes in the key slot.
      if (STRINGP(item))
        push_menu_item(encode_menu_string(item), Qnil, Qnil, Qt, Qnil, Qnil, Qnil, Qnil);
      else if (CONSP(item) && STRINGP(XCAR(item)))
        push_menu_item(encode_menu_string(XCAR(item)), Qt, XCDR(item), Qt, Qnil, Qnil, Qnil, Qnil);
      else
        push_left_right_boundary();
    }
  }
  finish_menu_items();
}

// Appends one menu-bar entry's maps to menu_items without initialising it, so several entries can
// share the vector. Returns true if some element was not a keymap; pass that to
// digest_single_submenu, which may then drop the wrapper node.
bool parse_single_submenu(lisp_object item_key, lisp_object item_name, lisp_object maps) {
  bool top_level_items = false;
  for (lisp_object tail = maps; CONSP(tail); tail = XCDR(tail)) {
    lisp_object elt = XCAR(tail);
    lisp_object keymap = get_keymap(elt, false, false);
    if (!NILP(keymap)) {
      lisp_object prompt = Fkeymap_prompt(keymap);
      single_keymap_panes(keymap, NILP(prompt) ? item_name : prompt, item_key, 10);
    } else {
      // A non-keymap binding becomes a single item in an unnamed pane of its own, since items must
      // follow a pane.
      push_menu_pane(Qnil, Qnil);
      push_menu_item(item_name, Qt, item_key, elt, Qnil, Qnil, Qnil, Qnil);
      top_level_items = true;
    }
  }
  return top_level_items;
}

// --- Widget trees -------------------------------------------------------------------

widget_value *make_widget_value(const char *name, char *value, bool enabled, lisp_object help) {
  block_input();
  auto *wv = static_cast<widget_value *>(xzalloc(sizeof(widget_value)));
  unblock_input();
  wv->lisp_name = wv->lisp_key = Qnil;
  wv->name = name;
  wv->value = value;
  wv->enabled = enabled;
  wv->help = help;
  return wv;
}

// Written into freed nodes so that a stale pointer is recognisable and faults early instead of
// seeming valid.
static widget_value *const poison = reinterpret_cast<widget_value *>(uintptr_t(0xDEADBEEF));

// Frees WV, its children and its following siblings. To free one node alone, unlink its contents
// and next first, as digest_single_submenu does with the wrapper. Name, key and value are not
// freed here.
void free_menubar_widget_value_tree(widget_value *wv) {
  if (!wv) return;
  wv->name = wv->key = reinterpret_cast<const char *>(poison);
  wv->value = poison;
  // Contents of 0 or 1 are not real pointers and must not be followed.
  if (reinterpret_cast<uintptr_t>(wv->contents) > 1) {
    free_menubar_widget_value_tree(wv->contents);
    wv->contents = poison;
  }
  if (wv->next) {
    free_menubar_widget_value_tree(wv->next);
    wv->next = poison;
  }
  block_input();
  xfree(wv);
  unblock_input();
}

// Put in a pane heading's value to tell it from an ordinary item, so that update_submenu_strings
// strips a leading at-sign from headings alone.
static widget_value *const pane_name_marker = reinterpret_cast<widget_value *>(uintptr_t(1));

// Hang NODE after PREV, or as PARENT's first child when there is no PREV.
static void append_node(widget_value *node, widget_value *prev, widget_value *parent) {
  if (prev)
    prev->next = node;
  else
    parent->contents = node;
}

// Builds a widget tree from slots START up to END. "pane" is the node whose children are being
// added and "prev" the last child. Take X with submenu Y, then Z: nil makes X the parent, so Y
// becomes X's contents; lambda makes X the previous node again, so Z becomes X's next.
widget_value *digest_single_submenu(int start, int end, bool top_level_items) {
  USE_SAFE_ALLOCA;
  bool tty = updating_frame_is(FRAME_TERMCAP_P);
  // Each submenu start takes a slot of its own, so the nesting can't exceed menu_items_used.
  widget_value **stack = static_cast<widget_value **>(SAFE_ALLOCA((menu_items_used + 1) * sizeof(widget_value *)));
  int depth = 0;
  widget_value *root = make_widget_value("menu", nullptr, true, Qnil);
  root->button_type = BUTTON_TYPE_NONE;
  widget_value *pane = nullptr, *prev = nullptr;
  bool pane_seen = false;

  for (int i = start; i < end;) {
    lisp_object tem = AREF(menu_items, i);
    if (NILP(tem)) {
      stack[depth++] = pane;
      pane = prev;
      prev = nullptr;
      i++;
    } else if (EQ(tem, Qlambda)) {
      prev = pane;
      pane = stack[--depth];
      i++;
    } else if (EQ(tem, Qt) && depth > 0) {
      // Panes nested in a submenu get no heading; their items go straight under the parent item.
      i += MENU_ITEMS_PANE_LENGTH;
    } else if (EQ(tem, Qquote)) {
      i++;
    } else if (EQ(tem, Qt)) {
      lisp_object pane_name = AREF(menu_items, i + MENU_ITEMS_PANE_NAME);
      if (!tty && STRINGP(pane_name)) {
        pane_name = encode_utf_8(pane_name);
        // Storing the encoded copy back keeps it referenced from menu_items, which is protected
        // from garbage collection. Encoding changes the vector in place.
        ASET(menu_items, i + MENU_ITEMS_PANE_NAME, pane_name);
      }
      // With a single top-level pane, or an empty name, a heading would add a needless level, so
      // the items hang directly from the root.
      if (!NILP(pane_name) && menu_items_n_panes > 1 && SCHARS(pane_name) > 0) {
        widget_value *node = make_widget_value(nullptr, reinterpret_cast<char *>(pane_name_marker), true, Qnil);
        node->button_type = BUTTON_TYPE_NONE;
        node->lisp_name = pane_name;
        if (pane)
          pane->next = node;
        else
          root->contents = node;
        pane = node;
      } else {
        pane = root;
      }
      prev = nullptr;
      pane_seen = true;
      i += MENU_ITEMS_PANE_LENGTH;
    } else {
      if (!pane_seen) rerid_abort(__FILE__, __LINE__, "menu item before any pane");
      lisp_object item_name = AREF(menu_items, i + MENU_ITEMS_ITEM_NAME);
      lisp_object enable = AREF(menu_items, i + MENU_ITEMS_ITEM_ENABLE);
      lisp_object descrip = AREF(menu_items, i + MENU_ITEMS_ITEM_EQUIV_KEY);
      lisp_object def = AREF(menu_items, i + MENU_ITEMS_ITEM_DEFINITION);
      lisp_object type = AREF(menu_items, i + MENU_ITEMS_ITEM_TYPE);
      lisp_object selected = AREF(menu_items, i + MENU_ITEMS_ITEM_SELECTED);
      lisp_object help = AREF(menu_items, i + MENU_ITEMS_ITEM_HELP);
      if (!tty) {
        if (STRINGP(item_name)) {
          item_name = encode_utf_8(item_name);
          ASET(menu_items, i + MENU_ITEMS_ITEM_NAME, item_name);
        }
        if (STRINGP(descrip)) {
          descrip = encode_utf_8(descrip);
          ASET(menu_items, i + MENU_ITEMS_ITEM_EQUIV_KEY, descrip);
        }
      }
      widget_value *node = make_widget_value(nullptr, nullptr, !NILP(enable), STRINGP(help) ? help : Qnil);
      append_node(node, prev, pane);
      node->lisp_name = item_name;
      if (!NILP(descrip)) node->lisp_key = descrip;
      // The item's index identifies it when it is chosen. A pane of three slots precedes any item,
      // so a real index is at least 3 and 0 is free to mean that there is nothing to call.
      node->call_data = NILP(def) ? 0 : i;
      if (NILP(type))
        node->button_type = BUTTON_TYPE_NONE;
      else if (EQ(type, QCradio))
        node->button_type = BUTTON_TYPE_RADIO;
      else if (EQ(type, QCtoggle))
        node->button_type = BUTTON_TYPE_TOGGLE;
      else
        rerid_abort(__FILE__, __LINE__, "menu item of an unknown button type");
      node->selected = !NILP(selected);
      prev = node;
      i += MENU_ITEMS_ITEM_LENGTH;
    }
  }
  SAFE_FREE();

  // A lone direct binding needs no "menu" wrapper, so its node is returned itself. The wrapper's
  // contents are cleared first, or freeing it would free the child too.
  if (top_level_items && root->contents && !root->contents->next) {
    widget_value *child = root->contents;
    root->contents = nullptr;
    free_menubar_widget_value_tree(root);
    return child;
  }
  return root;
}

// Fills the C string pointers from the lisp strings, through siblings and children. The pointers
// lead into the strings' own storage, so they hold only as long as that data stays alive and in
// place.
void update_submenu_strings(widget_value *first) {
  for (widget_value *wv = first; wv; wv = wv->next) {
    if (STRINGP(wv->lisp_name)) {
      wv->name = SSDATA(wv->lisp_name);
      if (wv->value == pane_name_marker) {
        if (wv->name[0] == '@') wv->name++;
        wv->value = nullptr;
      }
    }
    if (STRINGP(wv->lisp_key)) wv->key = SSDATA(wv->lisp_key);
    if (reinterpret_cast<uintptr_t>(wv->contents) > 1) update_submenu_strings(wv->contents);
  }
}

// --- Menu-bar selections ------------------------------------------------------------

static void queue_menu_bar_event(lisp_object frame, lisp_object arg) {
  input_event buf;
  clear_input_event(&buf);
  buf.kind = menu_bar;
  buf.frame_or_window = frame;
  buf.arg = arg;
  kbd_buffer_store_event(&buf);
}

// Replays a choice as queued events. ENTRY is the index digest_single_submenu put in call_data,
// and VECTOR must be laid out the same way. The walk from the start tracks the prefix of each
// enclosing submenu, because an item stores just its own key.
void find_and_call_menu_selection(frame *f, int menu_bar_items_used, lisp_object vector, ptrdiff_t entry) {
  USE_SAFE_ALLOCA;
  lisp_object *subprefix_stack;
  SAFE_ALLOCA_LISP(subprefix_stack, menu_bar_items_used + 1);
  int depth = 0;
  lisp_object prefix = Qnil, last = Qnil;
  for (int i = 0; i < menu_bar_items_used;) {
    lisp_object tem = AREF(vector, i);
    if (NILP(tem)) {
      subprefix_stack[depth++] = prefix;
      // The item just before the marker owns this submenu, so its key is the prefix inside it.
      prefix = last;
      i++;
    } else if (EQ(tem, Qlambda)) {
      prefix = subprefix_stack[--depth];
      i++;
    } else if (EQ(tem, Qt)) {
      prefix = AREF(vector, i + MENU_ITEMS_PANE_PREFIX);
      i += MENU_ITEMS_PANE_LENGTH;
    } else {
      last = AREF(vector, i + MENU_ITEMS_ITEM_VALUE);
      if (i == entry) {
        lisp_object frame = make_lisp_frame(f);
        // The frame itself goes first as the argument, then the keys from outermost to innermost.
        // For Y under X in the menu "file", the queue gets the frame, file, X, Y. Nil prefixes are
        // skipped.
        queue_menu_bar_event(frame, frame);
        for (int j = 0; j < depth; j++)
          if (!NILP(subprefix_stack[j])) queue_menu_bar_event(frame, subprefix_stack[j]);
        if (!NILP(prefix)) queue_menu_bar_event(frame, prefix);
        queue_menu_bar_event(frame, last);
        break;
      }
      i += MENU_ITEMS_ITEM_LENGTH;
    }
  }
  SAFE_FREE();
}

// Counts display columns, not bytes, of a null-terminated string. "File" gives 4; a control
// character adds 2 or 4, depending on ctl-arrow.
int menu_item_width(const unsigned char *str) {
  int len = 0;
  for (const unsigned char *p = str; *p;) {
    int bytes;
    int c = string_char_and_length(p, &bytes);
    p += bytes;
    int w;
    if (c >= 32 && c <= 126) {
      w = 1;
    } else if (c > 127) {
      lisp_object v = CHAR_TABLE_REF(Vchar_width_table, c);
      // A width that is not a number from 0 to 1000 counts as 1000, which bounds what one
      // character can add.
      w = FIXNUMP(v) && XFIXNUM(v) >= 0 && XFIXNUM(v) <= 1000 ? int(XFIXNUM(v)) : 1000;
    } else if (c == '\t') {
      lisp_object tw = BVAR(current_buffer, tab_width);
      w = FIXNUMP(tw) && XFIXNUM(tw) > 0 && XFIXNUM(tw) <= 1000 ? int(XFIXNUM(tw)) : 8;
    } else if (c == '\n') {
      w = 0;
    } else {
      w = NILP(BVAR(current_buffer, ctl_arrow)) ? 4 : 2;
    }
    len += w;
  }
  return len;
}

// --- Popping a menu up --------------------------------------------------------------

using menu_show_hook_type = lisp_object (*)(frame *, int, int, int, lisp_object, const char **);
using popup_dialog_hook_type = lisp_object (*)(frame *, lisp_object, lisp_object);
using mouse_position_hook_type = void (*)(frame **, int insist, lisp_object *bar_window, int *part, lisp_object *x,
                                          lisp_object *y, uint64_t *timestamp);

static bool bar_position_p(lisp_object position) {
  if (!CONSP(position)) return false;
  lisp_object head = XCAR(position);
  return EQ(head, Qmenu_bar) || EQ(head, Qtab_bar) || EQ(head, Qtool_bar);
}

// The mouse's place: *WINDOW a frame (or the selected window), *X and *Y in it.
static void current_mouse_place(lisp_object *window, lisp_object *x, lisp_object *y) {
  if (!FRAMEP(selected_frame) || !FRAME_LIVE_P(XFRAME(selected_frame)))
    rerid_abort(__FILE__, __LINE__, "dead selected frame");
  frame *new_f = XFRAME(selected_frame);
  *x = *y = make_fixnum(0);
  auto hook = reinterpret_cast<mouse_position_hook_type>(new_f->terminal_->mouse_position_hook);
  if (hook) {
    lisp_object bar_window = Qnil, mx = Qnil, my = Qnil;
    int part = 0;
    uint64_t timestamp = 0;
    // The hook may change new_f to the frame the mouse is over, or to null when there is none; in
    // that case the selected window's origin is used.
    hook(&new_f, 1, &bar_window, &part, &mx, &my, &timestamp);
    if (new_f && FIXNUMP(mx) && FIXNUMP(my)) *x = mx, *y = my;
  }
  if (new_f)
    *window = make_lisp_frame(new_f);
  else
    *window = selected_window, *x = *y = make_fixnum(0);
}

// The range is narrowed by the offset before adding, so the sum fits an int. With offset 10 the
// largest value accepted is INT_MAX - 10. The bounds are computed in intmax_t because INT_MIN - 10
// would overflow an int.
static int checked_offset(lisp_object v, int offset) {
  CHECK_INTEGER(v);
  return int(check_integer_range(v, INT_MIN - intmax_t(offset), INT_MAX - intmax_t(offset))) + offset;
}

// Works in three stages: resolve POSITION to a frame and coordinates, build menu_items from MENU,
// then let the terminal's hook show it and return the choice.
lisp_object x_popup_menu_1(lisp_object position, lisp_object menu) {
  if (NILP(position)) return Qnil;
  lisp_object x, y, window;
  int menuflags = 0;
  if (EQ(position, Qt) || bar_position_p(position)) {
    current_mouse_place(&window, &x, &y);
  } else if (CONSP(position) && CONSP(XCAR(position))) {
    lisp_object tem = XCAR(position);
    window = Fcar(Fcdr(position));
    x = Fcar(tem);
    y = Fcar(Fcdr(tem));
  } else {
    menuflags |= MENU_FOR_CLICK;
    lisp_object head = Fcar(position);
    // A touch event wraps its position as (ID . POSN), so one more step is needed to reach it.
    lisp_object start = (EQ(head, Qtouchscreen_begin) || EQ(head, Qtouchscreen_end))
                            ? Fcdr(Fcar(Fcdr(position)))
                            : Fcar(Fcdr(position));
    window = Fcar(start);
    lisp_object area = Fcar(Fcdr(start));
    // The last non-menu event is often a key, which has no start position.
    lisp_object last = Vlast_nonmenu_event;
    lisp_object last_start = CONSP(last) && CONSP(XCDR(last)) ? XCAR(XCDR(last)) : Qnil;
    // A menu-bar position that is not the last event's own start did not come straight from a
    // click, so keyboard navigation is asked for.
    if (!EQ(start, last_start) && CONSP(area) && EQ(XCAR(area), Qmenu_bar))
      menuflags |= MENU_FOR_CLICK | MENU_KBD_NAVIGATION;
    lisp_object xy = Fcar(Fcdr(Fcdr(start)));
    x = Fcar(xy);
    y = Fcdr(xy);
    if (NILP(x) && NILP(y)) current_mouse_place(&window, &x, &y);
  }

  frame *f;
  int xoff = 0, yoff = 0;
  if (FRAMEP(window)) {
    f = XFRAME(window);
  } else if (WINDOWP(window)) {
    CHECK_LIVE_WINDOW(window);
    struct window *w = XWINDOW(window);
    f = XFRAME(w->frame);
    // Offsets turn window-relative coordinates into frame-relative ones: pixels on a window
    // system, columns and lines elsewhere.
    if (FRAME_WINDOW_P(f)) {
      xoff = window_box_left(w, area_text);
      yoff = w->pixel_top + window_tab_line_height(w) + window_header_line_height(w);
    } else {
      xoff = w->left_col;
      yoff = w->top_line;
    }
  } else {
    wrong_type_argument(Qwindowp, window);
  }
  int xpos = checked_offset(x, xoff), ypos = checked_offset(y, yoff);
  // Must precede building the menu: the string encoding and the button prefixes depend on this
  // frame.
  Vmenu_updating_frame = make_lisp_frame(f);

  ptrdiff_t count = specpdl_depth();
  // Registered before the build, so an error in a malformed menu doesn't leave the vector marked
  // in use and block every later menu.
  record_unwind_protect_void(unuse_menu_items);
  lisp_object title = Qnil;
  lisp_object keymap = get_keymap(menu, false, false);
  if (!NILP(keymap)) {
    keymap_panes(&keymap, 1);
    title = Fkeymap_prompt(keymap);
    // The first pane starts at slot 0, so the bare offset addresses its name.
    if (!NILP(title)) ASET(menu_items, MENU_ITEMS_PANE_NAME, title);
    menuflags |= MENU_KEYMAPS;
  } else if (CONSP(menu) && !NILP(get_keymap(XCAR(menu), false, false))) {
    ptrdiff_t nmaps = list_length(menu);
    USE_SAFE_ALLOCA;
    lisp_object *maps;
    SAFE_ALLOCA_LISP(maps, nmaps);
    ptrdiff_t i = 0;
    for (lisp_object tail = menu; CONSP(tail); tail = XCDR(tail)) {
      lisp_object m = get_keymap(XCAR(tail), true, false);
      // The first keymap that has a prompt supplies the title for the whole menu.
      if (NILP(title)) title = Fkeymap_prompt(m);
      maps[i++] = m;
    }
    keymap_panes(maps, i);
    if (!NILP(title)) ASET(menu_items, MENU_ITEMS_PANE_NAME, title);
    menuflags |= MENU_KEYMAPS;
    SAFE_FREE();
  } else {
    title = Fcar(menu);
    CHECK_STRING(title);
    list_of_panes(Fcdr(menu));
  }
  // Releases the in-use mark before showing; the contents stay for the hook to read.
  unbind_to(count, Qnil);

  if (!FRAME_TERMCAP_P(f) && !NILP(Ffboundp(Qx_hide_tip))) call0(Qx_hide_tip);

  const char *error_name = nullptr;
  lisp_object selection = Qnil;
  record_unwind_protect_void(discard_menu_items);
  run_hook(Qx_pre_popup_menu_hook);
  cancel_hourglass();
  if (f->output_method != output_initial) {
    auto hook = reinterpret_cast<menu_show_hook_type>(f->terminal_->menu_show_hook);
    if (hook) selection = hook(f, xpos, ypos, menuflags, title, &error_name);
  }
  // Unwind before raising error_name's message, so an oversized vector is dropped on both paths.
  unbind_to(count, Qnil);
  if (error_name) error("%s", error_name);
  return selection;
}

DEFUN("x-popup-menu", Fx_popup_menu, Sx_popup_menu, 2, 2, 0,
      "Pop up a menu at POSITION and return what was chosen from MENU.\n"
      "POSITION is nil (show nothing and return nil), t (where the mouse is),\n"
      "((XOFFSET YOFFSET) WINDOW-OR-FRAME), or a mouse event, whose place is used.\n"
      "MENU is a keymap, a list of keymaps, or (TITLE PANE...) where each PANE\n"
      "is (PANE-TITLE ITEM...) and each ITEM a (STRING . VALUE) pair, a string\n"
      "(shown but not choosable) or anything else (a divider).\n"
      "For a keymap menu the result is the list of events leading to the\n"
      "chosen binding; for a list menu the VALUE of the chosen item.  Nothing\n"
      "chosen gives nil; on a text terminal a cancelled menu quits unless it\n"
      "answers a click.")
(lisp_object position, lisp_object menu) {
  init_raw_keybuf_count();
  return x_popup_menu_1(position, menu);
}

DEFUN("x-popup-dialog", Fx_popup_dialog, Sx_popup_dialog, 2, 3, 0,
      "Ask a question with a dialog box, or a menu where there are none.\n"
      "POSITION says where, as for `x-popup-menu', or a window or frame.\n"
      "CONTENTS is (TITLE ITEM...): each ITEM a (STRING . VALUE) pair, a string\n"
      "(not choosable) or nil (the items after it go to the right).  HEADER,\n"
      "when non-nil, asks for a header in the dialog.  Returns the VALUE chosen.")
(lisp_object position, lisp_object contents, lisp_object header) {
  lisp_object window;
  if (EQ(position, Qt) || bar_position_p(position))
    window = selected_window;
  else if (CONSP(position)) {
    lisp_object tem = XCAR(position);
    // ((X Y) WINDOW) has the window second; a mouse event has it first inside its start position.
    window = CONSP(tem) ? Fcar(Fcdr(position)) : Fcar(Fcar(Fcdr(position)));
  } else if (WINDOWP(position) || FRAMEP(position))
    window = position;
  else
    wrong_type_argument(Qwindowp, position);

  frame *f;
  if (FRAMEP(window))
    f = XFRAME(window);
  else if (WINDOWP(window)) {
    CHECK_LIVE_WINDOW(window);
    f = XFRAME(XWINDOW(window)->frame);
  } else
    wrong_type_argument(Qwindowp, window);

  Vmenu_updating_frame = make_lisp_frame(f);
  // Bring the display up to date before the dialog starts waiting.
  Fredisplay(Qt);
  if (f->terminal_) {
    auto hook = reinterpret_cast<popup_dialog_hook_type>(f->terminal_->popup_dialog_hook);
    if (hook) return hook(f, header, contents);
  }
  lisp_object prompt = Fcar(contents);
  int x, y;
  if (FRAME_WINDOW_P(f)) {
    x = f->text_width / 2;
    y = f->text_height / 2;
  } else {
    // Centres the prompt: on 80 columns a 20-character prompt starts at column 30. On window
    // frames the middle of the text area is used, in pixels.
    x = (f->total_cols - (STRINGP(prompt) ? int(SCHARS(prompt)) : 0)) / 2;
    y = f->total_lines / 2;
  }
  lisp_object frame = make_lisp_frame(f);
  // Without a dialog hook, CONTENTS already has the shape of a pane, (TITLE ITEM...), so it serves
  // as the menu's one pane. Nil items become boundaries.
  return Fx_popup_menu(list2(list2(make_fixnum(x), make_fixnum(y)), frame), list2(prompt, contents));
}

DEFUN("menu-bar-menu-at-x-y", Fmenu_bar_menu_at_x_y, Smenu_bar_menu_at_x_y, 2, 3, 0,
      "The menu-bar item at pixel X, Y of FRAME (nil: the selected frame).\n"
      "Its key is returned, or nil when X, Y are not on a menu-bar entry.")
(lisp_object x, lisp_object y, lisp_object frame_) {
  if (NILP(frame_)) frame_ = selected_frame;
  CHECK_FRAME(frame_);
  frame *f = XFRAME(frame_);
  if (!FRAME_LIVE_P(f)) return Qnil;
  int col, row;
  pixel_to_glyph_coords(f, int(XFIXNUM(Ftruncate(x, Qnil))), int(XFIXNUM(Ftruncate(y, Qnil))), &col, &row);
  if (row < 0 || row >= f->menu_bar_lines) return Qnil;
  lisp_object items = f->menu_bar_item_vector;
  if (!VECTORP(items)) return Qnil;
  // Entries are groups of four slots; the key is the first, the label the second and the starting
  // column the fourth. A nil label ends the list.
  for (ptrdiff_t i = 0; i + 3 < ASIZE(items); i += 4) {
    lisp_object str = AREF(items, i + 1);
    if (NILP(str)) break;
    lisp_object pos = AREF(items, i + 3);
    if (!FIXNUMP(pos) || !STRINGP(str)) continue;
    intmax_t start = XFIXNUM(pos);
    // The end is inclusive, so the blank after a label counts as part of it: "File" at column 5
    // covers columns 5 to 9.
    if (start <= col && col <= start + menu_item_width(SDATA(str))) return AREF(items, i);
  }
  return Qnil;
}

void syms_of_menu() {
  // Registers the variable's address, so vectors assigned later, by growth or by restoring, are
  // protected as well.
  staticpro(&menu_items);
  menu_items = Qnil;
  menu_items_inuse = false;
  DEFSYM(Qx_pre_popup_menu_hook, "x-pre-popup-menu-hook");
  DEFSYM(QCtoggle, ":toggle");
  DEFSYM(QCradio, ":radio");
  DEFSYM(Qlambda, "lambda");
  DEFSYM(Qquote, "quote");
  DEFSYM(Qtab_bar, "tab-bar");
  DEFSYM(Qtool_bar, "tool-bar");
  DEFSYM(Qmenu_bar, "menu-bar");
  DEFSYM(Qtouchscreen_begin, "touchscreen-begin");
  DEFSYM(Qtouchscreen_end, "touchscreen-end");
  DEFSYM(Qwindowp, "windowp");
  DEFSYM(Qx_hide_tip, "x-hide-tip");
  DEFVAR_LISP("x-pre-popup-menu-hook", Vx_pre_popup_menu_hook,
              "Normal hook run just before a pop-up menu is shown.");
  Vx_pre_popup_menu_hook = Qnil;
}
