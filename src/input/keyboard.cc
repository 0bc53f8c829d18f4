// Keyboards and input: the keyboard records and which one is current, the
// ring of raw input events with its store rule and the terminals' read
// hooks, Lisp timers and idleness, keyboard polling, input blocking and the
// signal work done at safe points, and the command loop with its error
// reporting and its recovery from machine-stack overflow.  Only the batch
// path of the command loop runs until keys can be read.

#include "keyboard.h"
#include "macros.h"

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
#include "editfns.h"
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
#include "dispnew.h"
#include "frame.h"
#include "keymap.h"
#include "lread.h"
#include "minibuf.h"
#include "undo.h"
#include "intervals.h"
#include "pdumper.h"
#include "print.h"
#include "process.h"
#include "rerid.h"
#include "sysdep.h"
#include "terminal.h"
#include "thread.h"
#include "timefns.h"
#include "timespec.h"
#include "window.h"
#include "xdisp.h"

kboard *all_kboards;
kboard *initial_kboard;
kboard *current_kboard;
bool single_kboard;

// Saved keyboards of push_kboard, newest first.
struct kboard_stack_entry {
  struct kboard *kboard;
  kboard_stack_entry *next;
};
static kboard_stack_entry *kboard_stack;

kboard *kboard_for_bindings() {
  if (FRAMEP(selected_frame) && FRAME_LIVE_P(XFRAME(selected_frame))) return FRAME_KBOARD(XFRAME(selected_frame));
  return initial_kboard;  // before the initial frame exists
}

// Nesting of recursive edits: -1 until the first one is entered.
intmax_t command_loop_level = -1;

int interrupt_input_blocked;
volatile bool pending_signals;
struct timespec *input_available_clear_time;
int quit_char = 7;
sigjmp_buf return_to_command_loop;
bool return_to_command_loop_armed;
bool input_pending;
bool input_was_pending;
lisp_object internal_last_event_frame;
const bool interrupt_input = false;
static lisp_object virtual_core_pointer_name, virtual_core_keyboard_name;
lisp_object unread_switch_frame;  // a switch-frame event put back by the key reader

// "Back to top level" and the note that the top level is re-entered after
// a machine-stack overflow.
static lisp_object regular_top_level_message, recover_top_level_message;

// ---- Keyboards --------------------------------------------------------------------

// Every Lisp slot of KB, for initialisation and marking.
template <typename F>
static void for_each_kboard_slot(kboard *kb, F f) {
  for (lisp_object *slot : {&kb->Voverriding_terminal_local_map_, &kb->Vlast_command_, &kb->Vreal_last_command_,
                            &kb->Vkeyboard_translate_table_, &kb->Vlast_repeatable_command_, &kb->Vprefix_arg_,
                            &kb->Vlast_prefix_arg_, &kb->event_queue, &kb->Vdefining_kbd_macro_,
                            &kb->Vlast_kbd_macro_, &kb->Vsystem_key_alist_, &kb->system_key_cache,
                            &kb->Vwindow_system_, &kb->Vlocal_function_key_map_, &kb->Vinput_decode_map_,
                            &kb->Vdefault_minibuffer_frame_, &kb->echo_text, &kb->echo_prompt_text})
    f(slot);
}

static void init_kboard(kboard *kb, lisp_object window_system) {
  for_each_kboard_slot(kb, [](lisp_object *slot) { *slot = Qnil; });
  KVAR(kb, Vwindow_system) = window_system;
  KVAR(kb, Vinput_decode_map) = list1(Qkeymap);
  KVAR(kb, Vlocal_function_key_map) = list1(Qkeymap);
  Fset_keymap_parent(KVAR(kb, Vlocal_function_key_map), Vfunction_key_map);
  kb->macro_buffer = kb->macro_fill = kb->macro_end = nullptr;
  kb->macro_capacity = 0;
  kb->terminal_count = 0;
  kb->event_queue_has_data = false;
  kb->immediate_echo = false;
}

kboard *allocate_kboard(lisp_object window_system) {
  kboard *kb = static_cast<kboard *>(xmalloc(sizeof *kb));
  init_kboard(kb, window_system);
  kb->next = all_kboards;
  all_kboards = kb;
  return kb;
}

static kboard *selected_frame_kboard() {
  if (!FRAMEP(selected_frame) || !FRAME_LIVE_P(XFRAME(selected_frame)) || !FRAME_KBOARD(XFRAME(selected_frame)))
    rerid_abort(__FILE__, __LINE__, "the selected frame has no keyboard");
  return FRAME_KBOARD(XFRAME(selected_frame));
}

void delete_kboard(kboard *kb) {
  kboard **kbp = &all_kboards;
  while (*kbp != kb) {
    if (!*kbp) rerid_abort(__FILE__, __LINE__, "deleting a keyboard not on the list");
    kbp = &(*kbp)->next;
  }
  *kbp = kb->next;
  if (current_kboard == kb && FRAMEP(selected_frame) && FRAME_LIVE_P(XFRAME(selected_frame))) {
    current_kboard = FRAME_KBOARD(XFRAME(selected_frame));
    single_kboard = false;
    if (current_kboard == kb) rerid_abort(__FILE__, __LINE__, "the selected frame is on a deleted keyboard");
  }
  // Bindings of its variables, on every thread, must not write into it later.
  for (lisp_thread *t = all_threads; t; t = t->next)
    for (specpdl_entry *e = t->specpdl_base; e < t->specpdl_top; e++)
      if (e->kind == specpdl_kind::let && e->w3.kb == kb) e->w3.kb = nullptr;
  xfree(kb->macro_buffer);
  xfree(kb);
}

void push_kboard(kboard *kb) {
  auto *p = static_cast<kboard_stack_entry *>(xmalloc(sizeof(kboard_stack_entry)));
  p->next = kboard_stack;
  p->kboard = current_kboard;
  kboard_stack = p;
  current_kboard = kb;
}

void pop_kboard() {
  kboard_stack_entry *p = kboard_stack;
  bool found = false;
  for (terminal *t = terminal_list; t; t = t->next_terminal)
    if (t->kboard_ == p->kboard) {
      current_kboard = p->kboard;
      found = true;
      break;
    }
  if (!found) {
    // Its terminal went away meanwhile.
    current_kboard = selected_frame_kboard();
    single_kboard = false;
  }
  kboard_stack = p->next;
  xfree(p);
}

static void restore_kboard_configuration(int was_locked) {
  single_kboard = was_locked;
  if (was_locked) {
    kboard *prev = current_kboard;
    pop_kboard();
    if (single_kboard && current_kboard != prev)
      rerid_abort(__FILE__, __LINE__, "the locked keyboard changed");
  }
}

void temporarily_switch_to_single_kboard(frame *f) {
  bool was_locked = single_kboard;
  if (was_locked) {
    if (f && FRAME_KBOARD(f) != current_kboard)
      error("Terminal %d is locked, cannot read from it", int(f->terminal_->id));
    push_kboard(current_kboard);
  } else if (f)
    current_kboard = FRAME_KBOARD(f);
  single_kboard = true;
  record_unwind_protect_int(restore_kboard_configuration, was_locked);
}

void not_single_kboard_state(kboard *kb) {
  if (kb == current_kboard) single_kboard = false;
}

// ---- The input ring ---------------------------------------------------------------

static input_event kbd_buffer[KBD_BUFFER_SIZE];
static input_event *kbd_fetch_ptr = kbd_buffer;
static input_event *kbd_store_ptr = kbd_buffer;


void (*x_handle_selection_event_hook)(const input_event *event);
bool (*x_detect_pending_selection_requests_hook)();

static input_event *next_kbd_event(input_event *ptr) {
  return ptr == kbd_buffer + KBD_BUFFER_SIZE - 1 ? kbd_buffer : ptr + 1;
}

int kbd_buffer_nr_stored() {
  ptrdiff_t n = kbd_store_ptr - kbd_fetch_ptr;
  return int(n < 0 ? n + KBD_BUFFER_SIZE : n);
}

input_event *kbd_buffer_queued(int n) {
  ptrdiff_t i = (kbd_fetch_ptr - kbd_buffer) + n;
  return kbd_buffer + i % KBD_BUFFER_SIZE;
}

static bool selection_event_p(const input_event *e) {
  return e->kind == selection_request || e->kind == selection_clear;
}

int make_ctrl_char(int c) {
  if (c >= 0200) return c | ctrl_modifier;  // modifier bits or a non-ASCII code
  int upper = c & ~0177;
  c &= 0177;
  if (c >= 0100 && c < 0140) {
    int oc = c;
    c &= ~0140;
    if (oc >= 'A' && oc <= 'Z') c |= shift_modifier;
  } else if (c >= 'a' && c <= 'z')
    c &= ~0140;
  else if (c >= ' ')
    c |= ctrl_modifier;
  return c | (upper & ~ctrl_modifier);
}

// ---- Modifiers and event symbols ------------------------------------------------

// Names of the modifier bits by bit number; slots 6-21 are the character code.
static const char *const modifier_names[28] = {
    "up", "down", "drag", "click", "double", "triple", nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, "alt", "super", "hyper", "shift", "control", "meta"};
static lisp_object modifier_symbols;  // the interned symbols of modifier_names

// The modifier bits of SYMBOL's name prefixes; *MODIFIER_END gets the byte
// where the base name starts.
static int parse_modifiers_uncached(lisp_object symbol, ptrdiff_t *modifier_end) {
  lisp_object name = SYMBOL_NAME(symbol);
  const unsigned char *p = SDATA(name);
  ptrdiff_t len = SBYTES(name), i = 0;
  int bits = 0;
  auto word_at = [&](const char *word, ptrdiff_t room) {
    ptrdiff_t n = ptrdiff_t(std::strlen(word));
    return i + room <= len && std::memcmp(p + i, word, size_t(n)) == 0 ? i + n : ptrdiff_t(0);
  };
  while (i < len - 1) {
    int this_mod = 0;
    ptrdiff_t this_end = 0;
    switch (p[i]) {
      case 'A': this_mod = alt_modifier; this_end = i + 1; break;
      case 'C': this_mod = ctrl_modifier; this_end = i + 1; break;
      case 'H': this_mod = hyper_modifier; this_end = i + 1; break;
      case 'M': this_mod = meta_modifier; this_end = i + 1; break;
      case 'S': this_mod = shift_modifier; this_end = i + 1; break;
      case 's': this_mod = super_modifier; this_end = i + 1; break;
      case 'd':
        if ((this_end = word_at("drag", 5))) this_mod = drag_modifier;
        else if ((this_end = word_at("down", 5))) this_mod = down_modifier;
        else if ((this_end = word_at("double", 7))) this_mod = double_modifier;
        break;
      case 't':
        if ((this_end = word_at("triple", 7))) this_mod = triple_modifier;
        break;
      case 'u':
        if ((this_end = word_at("up", 3))) this_mod = up_modifier;
        break;
      default: break;
    }
    if (!this_mod || this_end >= len || p[this_end] != '-') break;  // not a prefix: the base starts here
    bits |= this_mod;
    i = this_end + 1;
  }
  // A plain mouse button or wheel event is a click.
  if (!(bits & (down_modifier | drag_modifier | double_modifier | triple_modifier)) && len - i == 7 &&
      std::memcmp(p + i, "mouse-", 6) == 0 && p[i + 6] >= '0' && p[i + 6] <= '9')
    bits |= click_modifier;
  if (!(bits & (double_modifier | triple_modifier)) && len - i > 6 && std::memcmp(p + i, "wheel-", 6) == 0)
    bits |= click_modifier;
  *modifier_end = i;
  return bits;
}

// The symbol named by BASE's name with the prefixes of MODIFIERS, interned.
static lisp_object apply_modifiers_uncached(int modifiers, lisp_object base) {
  static const struct { int bit; const char *prefix; } order[] = {
      {alt_modifier, "A-"},     {ctrl_modifier, "C-"},       {hyper_modifier, "H-"},
      {meta_modifier, "M-"},    {shift_modifier, "S-"},      {super_modifier, "s-"},
      {double_modifier, "double-"}, {triple_modifier, "triple-"}, {up_modifier, "up-"},
      {down_modifier, "down-"}, {drag_modifier, "drag-"}};
  char prefix[64];
  ptrdiff_t n = 0;
  for (const auto &o : order)
    if (modifiers & o.bit) {
      size_t l = std::strlen(o.prefix);
      std::memcpy(prefix + n, o.prefix, l);
      n += ptrdiff_t(l);
    }
  lisp_object name = SYMBOL_NAME(base);
  // The name may hold NUL bytes: it is joined as a Lisp string, not a C string.
  lisp_object new_name = concat2(make_unibyte_string(prefix, n), name);
  return Fintern(new_name, Qnil);
}

// The modifier symbols of BITS, highest bit first.
static lisp_object lispy_modifier_list(int bits) {
  lisp_object list = Qnil;
  for (int i = 0; i < 28; i++)
    if ((bits & (1 << i)) && !NILP(AREF(modifier_symbols, i))) list = Fcons(AREF(modifier_symbols, i), list);
  return list;
}

lisp_object parse_modifiers(lisp_object event) {
  if (FIXNUMP(event)) return list2(make_fixnum(XFIXNUM(event) & MAX_CHAR), make_fixnum(XFIXNUM(event) & CHAR_MODIFIER_MASK));
  if (!SYMBOLP(event)) return Qnil;
  lisp_object cached = Fget(event, Qevent_symbol_element_mask);
  if (CONSP(cached)) return cached;
  ptrdiff_t end;
  int bits = parse_modifiers_uncached(event, &end);
  // The prefixes are ASCII, so the byte offset is a character offset too.
  lisp_object base = Fintern(Fsubstring(SYMBOL_NAME(event), make_fixnum(end), Qnil), Qnil);
  lisp_object mask = list2(base, make_fixnum(bits));
  Fput(event, Qevent_symbol_element_mask, mask);
  Fput(event, Qevent_symbol_elements, Fcons(base, lispy_modifier_list(bits)));
  return mask;
}

lisp_object apply_modifiers(int bits, lisp_object base) {
  if (FIXNUMP(base)) return make_fixnum(XFIXNUM(base) | bits);
  int key = bits & ~click_modifier;  // a click is the absence of the others
  lisp_object cache = Fget(base, Qmodifier_cache);
  lisp_object entry = assq_no_quit(make_fixnum(key), cache);
  lisp_object symbol;
  if (CONSP(entry)) {
    symbol = XCDR(entry);
  } else {
    symbol = apply_modifiers_uncached(key, base);
    Fput(base, Qmodifier_cache, Fcons(Fcons(make_fixnum(key), symbol), cache));
  }
  if (NILP(Fget(symbol, Qevent_kind))) {
    lisp_object kind = Fget(base, Qevent_kind);
    if (!NILP(kind)) Fput(symbol, Qevent_kind, kind);
  }
  return symbol;
}

int parse_solitary_modifier(lisp_object symbol) {
  if (!SYMBOLP(symbol)) return 0;
  static const struct { const char *name; int bit; } names[] = {
      {"A", alt_modifier},       {"alt", alt_modifier},         {"C", ctrl_modifier},
      {"ctrl", ctrl_modifier},   {"control", ctrl_modifier},    {"H", hyper_modifier},
      {"hyper", hyper_modifier}, {"M", meta_modifier},          {"meta", meta_modifier},
      {"S", shift_modifier},     {"shift", shift_modifier},     {"s", super_modifier},
      {"super", super_modifier}, {"click", click_modifier},     {"drag", drag_modifier},
      {"down", down_modifier},   {"double", double_modifier},   {"triple", triple_modifier},
      {"up", up_modifier}};
  lisp_object name = SYMBOL_NAME(symbol);
  for (const auto &n : names)
    if (SBYTES(name) == ptrdiff_t(std::strlen(n.name)) && std::memcmp(SDATA(name), n.name, size_t(SBYTES(name))) == 0)
      return n.bit;
  return 0;
}

lisp_object reorder_modifiers(lisp_object symbol) {
  lisp_object parsed = parse_modifiers(symbol);
  return apply_modifiers(int(XFIXNUM(XCAR(XCDR(parsed)))), XCAR(parsed));
}

// ---- Stand-in until the window-system keysym tables exist: no keysym names ----
static const char *get_keysym_name(ptrdiff_t) { return nullptr; }
// ---- End of stand-in ----

lisp_object modify_event_symbol(ptrdiff_t index, int modifiers, lisp_object kind, lisp_object name_alist_or_stem,
                                const char *const *name_table, lisp_object *cache, ptrdiff_t table_size) {
  if (index < 0 || index >= table_size) return Qnil;
  lisp_object key = make_fixnum(index & 0xFFFFFF);
  lisp_object value;
  if (CONSP(*cache)) {
    value = Fcdr(assq_no_quit(key, *cache));
  } else {
    if (!VECTORP(*cache) || ASIZE(*cache) != table_size) *cache = make_vector(table_size, Qnil);
    value = AREF(*cache, index);
  }
  if (NILP(value)) {
    if (CONSP(name_alist_or_stem)) {
      value = Fcdr(assq_no_quit(key, name_alist_or_stem));
    } else if (STRINGP(name_alist_or_stem)) {
      char suffix[32];
      int n = std::snprintf(suffix, sizeof suffix, "-%td", (index & 0xFFFFFF) + 1);
      value = Fintern(concat2(name_alist_or_stem, make_unibyte_string(suffix, n)), Qnil);
    } else if (name_table && name_table[index]) {
      value = intern(name_table[index]);
    }
    if (NILP(value)) {
      if (const char *keysym = get_keysym_name(index)) {
        value = intern(keysym);
      } else {
        char buf[32];
        value = intern((std::snprintf(buf, sizeof buf, "key-%td", index), buf));
      }
    }
    if (!VECTORP(*cache)) *cache = Fcons(Fcons(key, value), *cache);
    else ASET(*cache, index, value);
    apply_modifiers(modifiers & click_modifier, value);  // fills the caches of the plain symbol
    Fput(value, Qevent_kind, kind);
  }
  return apply_modifiers(modifiers, value);
}

bool korva_event_type_list_p(lisp_object object) {
  if (!CONSP(object) || NILP(Fproper_list_p(object))) return false;  // a cycle or a dotted end
  lisp_object head = XCAR(object);
  for (lisp_object bar : {Qhelp_echo, Qvertical_line, Qmode_line, Qtab_line, Qheader_line})
    if (EQ(head, bar)) return false;
  for (lisp_object tail = object; CONSP(tail); tail = XCDR(tail))
    if (!(FIXNUMP(XCAR(tail)) || SYMBOLP(XCAR(tail)))) return false;
  return true;
}

DEFUN("event-convert-list", Fevent_convert_list, Sevent_convert_list, 1, 1, 0,
      "Convert the event description list EVENT-DESC to an event type.\n"
      "EVENT-DESC should contain one base event type (a character or symbol)\n"
      "and zero or more modifier names (control, meta, hyper, super, shift, alt,\n"
      "drag, down, double or triple).  The base must be last.")
(lisp_object event_desc) {
  lisp_object base = Qnil;
  int bits = 0;
  lisp_object rest = event_desc;
  FOR_EACH_TAIL_SAFE(rest) {
    lisp_object elt = XCAR(rest);
    int this_mod = SYMBOLP(elt) && CONSP(XCDR(rest)) ? parse_solitary_modifier(elt) : 0;
    if (this_mod) {
      bits |= this_mod;
    } else if (!NILP(base)) {
      error("Two bases given in one event");
    } else {
      base = elt;
    }
  }
  if (SYMBOLP(base) && SCHARS(SYMBOL_NAME(base)) == 1) base = Faref(SYMBOL_NAME(base), make_fixnum(0));
  if (FIXNUMP(base)) {
    intmax_t c = XFIXNUM(base);
    if ((bits & shift_modifier) && c >= 'a' && c <= 'z') {
      c -= 'a' - 'A';
      bits &= ~shift_modifier;
    }
    if (bits & ctrl_modifier) return make_fixnum(make_ctrl_char(int(c)) | (bits & ~ctrl_modifier));
    return make_fixnum(c | bits);
  }
  if (SYMBOLP(base) && !NILP(base)) return apply_modifiers(bits, base);
  error("Invalid base event");
}

DEFUN("internal-event-symbol-parse-modifiers", Finternal_event_symbol_parse_modifiers,
      Sinternal_event_symbol_parse_modifiers, 1, 1, 0,
      "Parse the event symbol.  For internal use.")
(lisp_object symbol) {
  parse_modifiers(symbol);
  return Fget(symbol, Qevent_symbol_elements);
}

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

static void syms_of_keyboard_menu_items() {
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

static void clear_message(bool, bool);  // with the display stand-ins below

// ---- Stand-in until the X menus module exists: x_popup_menu_1 shows no popup and returns nil, as if cancelled ----
static lisp_object x_popup_menu_1(lisp_object, lisp_object) { return Qnil; }
// ---- End of stand-in ----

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

void keys_of_keyboard() {
  static const char *const bindings[][2] = {
      {"delete-frame", "handle-delete-frame"},      {"ns-put-working-text", "ns-put-working-text"},
      {"ns-unput-working-text", "ns-unput-working-text"}, {"iconify-frame", "ignore"},
      {"make-frame-visible", "ignore"},             {"save-session", "handle-save-session"},
      {"thread-event", "thread-handle-event"},      {"config-changed-event", "ignore"},
      {"focus-in", "handle-focus-in"},              {"focus-out", "handle-focus-out"},
      {"move-frame", "handle-move-frame"}};
  for (const auto &b : bindings) initial_define_lispy_key(Vspecial_event_map, b[0], b[1]);
}

// The frame of EVENT: a window's frame, or the car of a cons.
static lisp_object event_frame(const input_event *event) {
  lisp_object obj = event->frame_or_window;
  if (CONSP(obj)) obj = XCAR(obj);
  if (WINDOWP(obj)) obj = XWINDOW(obj)->frame;
  return obj;
}

kboard *event_to_kboard(const input_event *event) {
  if (selection_event_p(event)) return nullptr;
  lisp_object obj = event_frame(event);
  if (!FRAMEP(obj)) return nullptr;
  frame *f = XFRAME(obj);
  return FRAME_LIVE_P(f) ? FRAME_KBOARD(f) : nullptr;
}

// The symbol of `while-no-input-ignore-events' naming KIND, or nil.
static lisp_object ignorable_kind_symbol(int kind) {
  switch (kind) {
    case selection_request: return Qselection_request;
    case iconify: return Qiconify_frame;
    case deiconify: return Qmake_frame_visible;
    case help_echo: return Qhelp_echo;
    case focus_in: return Qfocus_in;
    case focus_out: return Qfocus_out;
    default: return Qnil;
  }
}

static bool is_ignored_event(const input_event *event) {
  lisp_object sym = ignorable_kind_symbol(event->kind);
  return !NILP(sym) && !NILP(Fmemq(sym, Vwhile_no_input_ignore_events));
}

// A quit character typed while another keyboard is locked waits on its own
// keyboard, and that keyboard's queued events are cancelled.
static void queue_quit_on_locked_out_kboard(kboard *kb, const input_event *event, int c) {
  kb->event_queue = list2(list2(Qswitch_frame, event_frame(event)), make_fixnum(c));
  kb->event_queue_has_data = true;
  for (input_event *sp = kbd_fetch_ptr; sp != kbd_store_ptr; sp = next_kbd_event(sp))
    if (event_to_kboard(sp) == kb) {
      sp->kind = no_event;
      sp->frame_or_window = sp->arg = Qnil;
    }
}

void kbd_buffer_store_buffered_event(const input_event *event, input_event *hold_quit) {
  if (event->kind == no_event) rerid_abort(__FILE__, __LINE__, "storing an empty event");
  if (hold_quit && hold_quit->kind != no_event) return;
  if (event->kind == ascii_keystroke) {
    int c = event->code & 0377;
    if (event->modifiers & ctrl_modifier) c = make_ctrl_char(c);
    c |= int(event->modifiers & (meta_modifier | alt_modifier | hyper_modifier | super_modifier));
    if (c == quit_char) {
      kboard *kb = event_to_kboard(event);
      if (single_kboard && kb && kb != current_kboard) {
        queue_quit_on_locked_out_kboard(kb, event, c);
        return;
      }
      if (hold_quit) {
        *hold_quit = *event;
        return;
      }
      lisp_object f = event_frame(event);
      if (FRAMEP(f) && FRAMEP(XFRAME(f)->focus_frame)) f = XFRAME(f)->focus_frame;
      internal_last_event_frame = f;
      Vlast_event_frame = f;
      handle_interrupt(false);
      return;
    }
  }
  input_event *next = next_kbd_event(kbd_store_ptr);
  if (next != kbd_fetch_ptr) {
    *kbd_store_ptr = *event;
    kbd_store_ptr = next;
    if (kbd_buffer_nr_stored() > KBD_BUFFER_SIZE / 2 && !kbd_on_hold_p()) {
      hold_keyboard_input();
      stop_polling();
    }
  }
  // A dropped event still interrupts `while-no-input'.
  if (!NILP(Vthrow_on_input) && !is_ignored_event(event)) Vquit_flag = Vthrow_on_input;
}

void kbd_buffer_store_event(const input_event *event) { kbd_buffer_store_buffered_event(event, nullptr); }

bool kbd_buffer_fetch(input_event *event) {
  while (kbd_fetch_ptr != kbd_store_ptr) {
    input_event *e = kbd_fetch_ptr;
    kbd_fetch_ptr = next_kbd_event(kbd_fetch_ptr);
    if (e->kind == no_event) continue;
    *event = *e;
    if (kbd_on_hold_p() && kbd_buffer_nr_stored() < KBD_BUFFER_SIZE / 4) {
      unhold_keyboard_input();
      start_polling();
    }
    return true;
  }
  return false;
}

bool kbd_buffer_events_waiting() {
  while (kbd_fetch_ptr != kbd_store_ptr && kbd_fetch_ptr->kind == no_event)
    kbd_fetch_ptr = next_kbd_event(kbd_fetch_ptr);
  return kbd_fetch_ptr != kbd_store_ptr;
}

void discard_mouse_events() {
  for (input_event *sp = kbd_fetch_ptr; sp != kbd_store_ptr; sp = next_kbd_event(sp))
    if (sp->kind >= mouse_click && sp->kind <= horizontal_scroll_bar_click) sp->kind = no_event;
}

static bool any_kboard_has_data() {
  if (single_kboard) return current_kboard->event_queue_has_data;
  for (kboard *kb = all_kboards; kb; kb = kb->next)
    if (kb->event_queue_has_data) return true;
  return false;
}

bool readable_events(int flags) {
  if (flags & READABLE_EVENTS_DO_TIMERS_NOW) timer_check();
  if (kbd_fetch_ptr != kbd_store_ptr) {
    if (!(flags & (READABLE_EVENTS_FILTER_EVENTS | READABLE_EVENTS_IGNORE_SQUEEZABLES))) return true;
    for (input_event *e = kbd_fetch_ptr; e != kbd_store_ptr; e = next_kbd_event(e)) {
      if (e->kind == no_event) continue;
      bool ignorable = input_pending_p_filter_events ? is_ignored_event(e)
                                                             : e->kind == focus_in || e->kind == focus_out;
      bool squeezable = (e->kind == scroll_bar_click || e->kind == horizontal_scroll_bar_click) &&
                        e->part == 2 && e->modifiers == 0;
      if ((!(flags & READABLE_EVENTS_FILTER_EVENTS) || !ignorable) &&
          (!(flags & READABLE_EVENTS_IGNORE_SQUEEZABLES) || !squeezable))
        return true;
    }
  }
  if (x_detect_pending_selection_requests_hook && x_detect_pending_selection_requests_hook()) return true;
  // ---- Stand-in until the xterm module exists: no mouse movement, no text conversion ----
  // ---- End of stand-in ----
  return any_kboard_has_data();
}

bool get_input_pending(int flags) {
  if (!NILP(Vquit_flag)) return input_pending = true;
  input_pending = readable_events(flags);
  if (!input_pending) {
    gobble_input();
    input_pending = !NILP(Vquit_flag) || readable_events(flags);
  }
  return input_pending;
}

bool detect_input_pending() { return input_pending || get_input_pending(0); }

bool detect_input_pending_ignore_squeezables() {
  return input_pending || get_input_pending(READABLE_EVENTS_IGNORE_SQUEEZABLES);
}

bool detect_input_pending_run_timers(bool do_display) {
  unsigned old_timers_run = timers_run;
  if (!input_pending) get_input_pending(READABLE_EVENTS_DO_TIMERS_NOW);
  if (old_timers_run != timers_run && do_display) redisplay_preserve_echo_area(8);
  return input_pending;
}

void swallow_events(bool do_display) {
  process_special_events();
  unsigned old_timers_run = timers_run;
  get_input_pending(READABLE_EVENTS_DO_TIMERS_NOW);
  if (!input_pending && timers_run != old_timers_run && do_display) redisplay_preserve_echo_area(7);
}

bool requeued_command_events_pending_p() { return CONSP(Vunread_command_events); }

bool requeued_events_pending_p() {
  return requeued_command_events_pending_p() || !NILP(Vunread_post_input_method_events) ||
         !NILP(Vunread_input_method_events);
}

void process_special_events() {
  for (input_event *event = kbd_fetch_ptr; event != kbd_store_ptr; event = next_kbd_event(event)) {
    if (!selection_event_p(event)) continue;
    input_event copy = *event;
    // Close the gap: every slot from the fetch end moves one towards EVENT.
    if (event >= kbd_fetch_ptr) {
      std::memmove(kbd_fetch_ptr + 1, kbd_fetch_ptr, size_t(event - kbd_fetch_ptr) * sizeof *event);
    } else {
      std::memmove(kbd_buffer + 1, kbd_buffer, size_t(event - kbd_buffer) * sizeof *event);
      kbd_buffer[0] = kbd_buffer[KBD_BUFFER_SIZE - 1];
      std::memmove(kbd_fetch_ptr + 1, kbd_fetch_ptr,
                   size_t(kbd_buffer + KBD_BUFFER_SIZE - 1 - kbd_fetch_ptr) * sizeof *event);
    }
    kbd_fetch_ptr = next_kbd_event(kbd_fetch_ptr);
    input_pending = readable_events(0);
    // The slot is gone before the handler runs, so a nested swallow cannot see it.
    if (x_handle_selection_event_hook) x_handle_selection_event_hook(&copy);
  }
}

void stuff_buffered_input(lisp_object stuff) {
  if (STRINGP(stuff)) {
    for (ptrdiff_t i = 0; i < SBYTES(stuff); i++) stuff_char(char(SREF(stuff, i)));
    stuff_char('\n');
  }
  for (; kbd_fetch_ptr != kbd_store_ptr; kbd_fetch_ptr = next_kbd_event(kbd_fetch_ptr)) {
    if (kbd_fetch_ptr->kind == ascii_keystroke) stuff_char(char(kbd_fetch_ptr->code));
    kbd_fetch_ptr->kind = no_event;
  }
  input_pending = false;
}

void set_waiting_for_input(struct timespec *time) {
  input_available_clear_time = time;
  current_thread->waiting_for_input = true;
  // Outside read_char's waits a pending quit waits for the next safe point,
  // where inhibit-quit is honoured.
  if (!NILP(Vquit_flag) && current_thread->getcjmp_armed) quit_throw_to_read_char(false);
}

void clear_waiting_for_input() {
  current_thread->waiting_for_input = false;
  input_available_clear_time = nullptr;
}

int read_stdin() {
  unsigned char c;
  return read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
}

void write_stdout(const char *text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, text, n);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return;
    }
    text += w;
    n -= size_t(w);
  }
}

// ---- Stand-in until the term module exists: a tty's top frame is its first frame ----
lisp_object tty_top_frame(terminal *t) {
  if (FRAMEP(selected_frame) && XFRAME(selected_frame)->terminal_ == t) return selected_frame;
  lisp_object tail, f;
  FOR_EACH_FRAME(tail, f) if (XFRAME(f)->terminal_ == t) return f;
  return Qnil;
}
// ---- End of stand-in ----

int tty_read_avail_input(terminal *t, input_event *hold_quit) {
  int free_slots = KBD_BUFFER_SIZE - 1 - kbd_buffer_nr_stored();
  if (kbd_on_hold_p() || free_slots <= 0 || !t->name) return 0;
  if (!terminal_is_text(t)) rerid_abort(__FILE__, __LINE__, "a text read hook on another terminal");
  tty *tty_rec = static_cast<tty *>(t->display_info);
  int fd = tty_rec ? tty_input_fd(tty_rec) : -1;
  if (fd < 0) return 0;
  int waiting;
  if (ioctl(fd, FIONREAD, &waiting) != 0) return noninteractive ? 0 : -2;
  if (waiting <= 0) return 0;
  unsigned char cbuf[KBD_BUFFER_SIZE - 1];
  int want = waiting < free_slots ? waiting : free_slots;
  ptrdiff_t nread = rerid_read(fd, cbuf, want);
  if (nread < 0) return errno == EIO ? -2 : -1;
  if (nread == 0) return 0;
  int meta = tty_meta_mode(tty_rec);
  lisp_object top = tty_top_frame(t);
  for (ptrdiff_t i = 0; i < nread; i++) {
    input_event buf;
    clear_input_event(&buf);
    buf.kind = ascii_keystroke;
    buf.device = Qt;
    unsigned b = cbuf[i];
    if (meta == 1 && (b & 0x80)) buf.modifiers = meta_modifier;
    if (meta < 2) b &= ~0x80u;
    buf.code = b;
    buf.frame_or_window = top;
    buf.arg = Qnil;
    kbd_buffer_store_buffered_event(&buf, hold_quit);
    // The rest of this read is discarded after a quit.
    if (int(buf.code) == quit_char) break;
  }
  return int(nread);
}

int gobble_input() {
  int nread = 0;
  bool err = false;
  store_user_signal_events();
  terminal *next;
  for (terminal *t = terminal_list; t; t = next) {
    next = t->next_terminal;  // the hook may delete T
    if (!t->read_socket_hook) continue;
    if (input_blocked_p()) {
      pending_signals = true;
      break;
    }
    input_event hold_quit;
    clear_input_event(&hold_quit);
    hold_quit.device = Qt;
    auto hook = reinterpret_cast<int (*)(terminal *, input_event *)>(t->read_socket_hook);
    int n = 0, nr;
    while ((nr = hook(t, &hold_quit)) > 0) n += nr;
    if (nr == -1)
      err = true;
    else if (nr == -2) {
      if (terminal_list == t && !t->next_terminal) terminate_due_to_signal(SIGHUP, 10);
      Fdelete_terminal(make_lisp_terminal(t), Qnoolisp);
    }
    // ---- Stand-in until the frame module's pointer visibility exists: a read of nothing shows no pointer ----
    // ---- End of stand-in ----
    if (hold_quit.kind != no_event) kbd_buffer_store_event(&hold_quit);
    nread += n;
  }
  return nread == 0 && err ? -1 : nread;
}

void process_pending_signals() {
  pending_signals = false;
  while (gobble_input() > 0) continue;
  do_pending_atimers();
}

void unblock_input_to(int level) {
  interrupt_input_blocked = level;
  if (level < 0) rerid_abort();
  if (level == 0 && pending_signals && !fatal_error_in_progress) process_pending_signals();
}

DEFUN("input-pending-p", Finput_pending_p, Sinput_pending_p, 0, 1, 0,
      "Return t if command input is currently available with no wait.\n"
      "Actually, the value is nil only if we can be sure that no input is available;\n"
      "if there is a doubt, the value is t.\n"
      "\n"
      "If CHECK-TIMERS is non-nil, timers that are ready to run will do so.")
(lisp_object check_timers) {
  if (requeued_events_pending_p()) return Qt;
  process_special_events();
  return get_input_pending(READABLE_EVENTS_FILTER_EVENTS | (NILP(check_timers) ? 0 : READABLE_EVENTS_DO_TIMERS_NOW))
             ? Qt
             : Qnil;
}

DEFUN("discard-input", Fdiscard_input, Sdiscard_input, 0, 0, 0,
      "Discard the contents of the terminal input buffer.\n"
      "Also end any kbd macro being defined.")
() {
  if (!NILP(KVAR(current_kboard, Vdefining_kbd_macro))) {
    Fcancel_kbd_macro_events();
    end_kbd_macro();
  }
  Vunread_command_events = Qnil;
  discard_tty_input();
  kbd_fetch_ptr = kbd_store_ptr;
  input_pending = false;
  return Qnil;
}

// ---- Lisp timers and idle time ----------------------------------------------------

unsigned timers_run;
struct timespec timer_idleness_start_time = {0, -1};
struct timespec timer_last_idleness_start_time;
lisp_object pending_funcalls;

static bool timespec_valid(struct timespec t) { return t.tv_nsec >= 0; }
static int timespec_cmp(struct timespec a, struct timespec b) {
  return a.tv_sec != b.tv_sec ? (a.tv_sec < b.tv_sec ? -1 : 1)
                              : (a.tv_nsec < b.tv_nsec ? -1 : a.tv_nsec > b.tv_nsec);
}

bool decode_timer(lisp_object timer, struct timespec *result) {
  if (!VECTORP(timer) || ASIZE(timer) != 10 || !NILP(AREF(timer, 0)) || !FIXNUMP(AREF(timer, 2))) return false;
  return list4_to_timespec(AREF(timer, 1), AREF(timer, 2), AREF(timer, 3), AREF(timer, 8), result);
}

void timer_start_idle() {
  if (timespec_valid(timer_idleness_start_time)) return;
  timer_idleness_start_time = timer_last_idleness_start_time = current_timespec();
  call0(Qinternal_timer_start_idle);
}

void timer_stop_idle() { timer_idleness_start_time = {0, -1}; }

void timer_resume_idle() {
  if (!timespec_valid(timer_idleness_start_time)) timer_idleness_start_time = timer_last_idleness_start_time;
}

static void run_pending_funcalls() {
  while (CONSP(pending_funcalls)) {
    lisp_object call_ = XCAR(pending_funcalls);
    pending_funcalls = XCDR(pending_funcalls);
    lisp_object args[] = {Qapply, XCAR(call_), XCDR(call_)};
    safe_funcall(3, args);
  }
}

// Where a walk of one timer list stands: the head's due time against NOW.
struct timer_walk {
  lisp_object list;
  struct timespec diff;  // invalid when the list is exhausted
  bool ripe;
};

static void timer_walk_head(timer_walk *w, struct timespec now) {
  w->diff = {0, -1};
  w->ripe = false;
  struct timespec due;
  while (CONSP(w->list) && !decode_timer(XCAR(w->list), &due)) w->list = XCDR(w->list);
  if (!CONSP(w->list)) return;
  w->ripe = timespec_cmp(due, now) <= 0;
  w->diff = w->ripe ? timespec_sub(now, due) : timespec_sub(due, now);
}

static void run_timer(lisp_object timer) {
  ptrdiff_t count = specpdl_depth();
  lisp_object old_deactivate_mark = Vdeactivate_mark;
  ASET(timer, 0, Qt);
  specbind(Qinhibit_quit, Qt);
  call1(Qtimer_event_handler, timer);
  Vdeactivate_mark = old_deactivate_mark;
  timers_run++;
  unbind_to(count, Qnil);
}

// One pass over the copies: run the most urgent ripe timer, or say how long
// until the next is due.  RAN tells which happened.
static struct timespec timer_check_2(lisp_object timers, lisp_object idle_timers, bool *ran) {
  *ran = false;
  if (!CONSP(timers) && !CONSP(idle_timers)) return {0, -1};
  struct timespec now = current_timespec();
  struct timespec idle_now =
      timespec_valid(timer_idleness_start_time) ? timespec_sub(now, timer_idleness_start_time) : timespec{0, 0};
  timer_walk t{timers, {}, false}, i{idle_timers, {}, false};
  timer_walk_head(&t, now);
  timer_walk_head(&i, idle_now);
  if (!timespec_valid(t.diff) && !timespec_valid(i.diff)) return {0, -1};
  bool take_ordinary =
      timespec_valid(t.diff) &&
      (!timespec_valid(i.diff) || (t.ripe && !i.ripe) ||
       (t.ripe == i.ripe && (t.ripe ? timespec_cmp(i.diff, t.diff) < 0 : timespec_cmp(t.diff, i.diff) < 0)));
  timer_walk &chosen = take_ordinary ? t : i;
  if (!chosen.ripe) return chosen.diff;
  lisp_object timer = XCAR(chosen.list);
  if (NILP(AREF(timer, 0))) {
    run_timer(timer);
    *ran = true;
  }
  return {0, 0};
}

struct timespec timer_check() {
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_quit, Qt);
  block_input();
  turn_on_atimers(false);
  // Copies, so that a timer re-added by a handler waits for the next check.
  lisp_object timers = Fcopy_sequence(Vtimer_list);
  lisp_object idle_timers = timespec_valid(timer_idleness_start_time) ? Fcopy_sequence(Vtimer_idle_list) : Qnil;
  turn_on_atimers(true);
  unblock_input();
  unbind_to(count, Qnil);
  for (;;) {
    run_pending_funcalls();
    bool ran;
    struct timespec next = timer_check_2(timers, idle_timers, &ran);
    if (!ran) return next;
  }
}

DEFUN("current-idle-time", Fcurrent_idle_time, Scurrent_idle_time, 0, 0, 0,
      "Return the current length of Rerid idleness, or nil.\n"
      "The value when Rerid is idle is a Lisp timestamp in the style of\n"
      "`current-time'.\n"
      "\n"
      "The value when Rerid is not idle is nil.")
() {
  if (!timespec_valid(timer_idleness_start_time)) return Qnil;
  return make_lisp_time(timespec_sub(current_timespec(), timer_idleness_start_time));
}

// ---- Polling ----------------------------------------------------------------------

int poll_suppress_count;
atimer *poll_timer;
static lisp_object poll_timer_time;

static void poll_for_input(atimer *) {
  if (poll_suppress_count == 0) pending_signals = true;
}

void start_polling() {
  turn_on_atimers(true);
  if (NUMBERP(Vpolling_period) && (!poll_timer || NILP(Fequal(Vpolling_period, poll_timer_time)))) {
    double period = FLOATP(Vpolling_period) ? XFLOAT_DATA(Vpolling_period) : double(XFIXNUM(Vpolling_period));
    struct timespec interval = dtotimespec(period);
    if (poll_timer) cancel_atimer(poll_timer);
    poll_timer = start_atimer(ATIMER_CONTINUOUS, interval, poll_for_input, nullptr);
    poll_timer_time = Vpolling_period;
  }
  poll_suppress_count--;
}

void stop_polling() { poll_suppress_count++; }

void set_poll_suppress_count(int count) {
  if (count != 0 && poll_suppress_count == 0)
    stop_polling();
  else if (count == 0 && poll_suppress_count != 0) {
    poll_suppress_count = 1;
    start_polling();
  }
  poll_suppress_count = count;
}

void bind_polling_period(int seconds) {
  lisp_object period = Vpolling_period;
  lisp_object bound;
  if (FIXNUMP(period))
    bound = make_fixnum(XFIXNUM(period) > seconds ? XFIXNUM(period) : seconds);
  else if (FLOATP(period))
    bound = seconds > XFLOAT_DATA(period) ? make_fixnum(seconds) : period;
  else
    return;
  stop_other_atimers(poll_timer);
  stop_polling();
  specbind(Qpolling_period, bound);
  start_polling();
}

// ---------------------------------------------------------------------------
// Lisp events from raw input events, and the position lists of mouse events.
// The tables map keysyms to names; each cache keeps the plain symbols so a
// repeated key or click interns nothing.

// Keysym slots with names, by index; the rest of each table stays empty.
struct named_slot {
  int index;
  const char *name;
};
static constexpr named_slot lispy_function_keys_named[] = {
    {8, "backspace"}, {9, "tab"}, {10, "linefeed"}, {11, "clear"}, {13, "return"}, {19, "pause"},
    {27, "escape"}, {33, "kanji"}, {34, "muhenkan"}, {35, "henkan"}, {36, "romaji"},
    {37, "hiragana"}, {38, "katakana"}, {39, "hiragana-katakana"}, {40, "zenkaku"}, {41, "hankaku"},
    {42, "zenkaku-hankaku"}, {43, "touroku"}, {44, "massyo"}, {45, "kana-lock"}, {46, "kana-shift"},
    {47, "eisu-shift"}, {48, "eisu-toggle"}, {80, "home"}, {81, "left"}, {82, "up"}, {83, "right"},
    {84, "down"}, {85, "prior"}, {86, "next"}, {87, "end"}, {88, "begin"}, {96, "select"},
    {97, "print"}, {98, "execute"}, {99, "insert"}, {101, "undo"}, {102, "redo"}, {103, "menu"},
    {104, "find"}, {105, "cancel"}, {106, "help"}, {107, "break"}, {116, "backtab"},
    {127, "kp-numlock"}, {128, "kp-space"}, {137, "kp-tab"}, {141, "kp-enter"}, {145, "kp-f1"},
    {146, "kp-f2"}, {147, "kp-f3"}, {148, "kp-f4"}, {149, "kp-home"}, {150, "kp-left"}, {151, "kp-up"},
    {152, "kp-right"}, {153, "kp-down"}, {154, "kp-prior"}, {155, "kp-next"}, {156, "kp-end"},
    {157, "kp-begin"}, {158, "kp-insert"}, {159, "kp-delete"}, {170, "kp-multiply"}, {171, "kp-add"},
    {172, "kp-separator"}, {173, "kp-subtract"}, {174, "kp-decimal"}, {175, "kp-divide"},
    {176, "kp-0"}, {177, "kp-1"}, {178, "kp-2"}, {179, "kp-3"}, {180, "kp-4"}, {181, "kp-5"},
    {182, "kp-6"}, {183, "kp-7"}, {184, "kp-8"}, {185, "kp-9"}, {189, "kp-equal"},
    {190, "f1"}, {191, "f2"}, {192, "f3"}, {193, "f4"}, {194, "f5"}, {195, "f6"}, {196, "f7"},
    {197, "f8"}, {198, "f9"}, {199, "f10"}, {200, "f11"}, {201, "f12"}, {202, "f13"}, {203, "f14"},
    {204, "f15"}, {205, "f16"}, {206, "f17"}, {207, "f18"}, {208, "f19"}, {209, "f20"},
    {210, "f21"}, {211, "f22"}, {212, "f23"}, {213, "f24"}, {214, "f25"}, {215, "f26"},
    {216, "f27"}, {217, "f28"}, {218, "f29"}, {219, "f30"}, {220, "f31"}, {221, "f32"},
    {222, "f33"}, {223, "f34"}, {224, "f35"}, {255, "delete"},
};
template <size_t N, size_t M>
static constexpr std::array<const char *, N> slot_table(const named_slot (&named)[M]) {
  std::array<const char *, N> table{};
  for (const named_slot &s : named) table[s.index] = s.name;
  return table;
}
static constexpr auto lispy_function_keys = slot_table<256>(lispy_function_keys_named);

static constexpr named_slot iso_lispy_function_keys_named[] = {
    {32, "iso-lefttab"}, {33, "iso-move-line-up"}, {34, "iso-move-line-down"},
    {35, "iso-partial-line-up"}, {36, "iso-partial-line-down"}, {37, "iso-partial-space-left"},
    {38, "iso-partial-space-right"}, {39, "iso-set-margin-left"}, {40, "iso-set-margin-right"},
    {41, "iso-release-margin-left"}, {42, "iso-release-margin-right"}, {43, "iso-release-both-margins"},
    {44, "iso-fast-cursor-left"}, {45, "iso-fast-cursor-right"}, {46, "iso-fast-cursor-up"},
    {47, "iso-fast-cursor-down"}, {48, "iso-continuous-underline"}, {49, "iso-discontinuous-underline"},
    {50, "iso-emphasize"}, {51, "iso-center-object"}, {52, "iso-enter"},
};
static constexpr auto iso_lispy_function_keys = slot_table<53>(iso_lispy_function_keys_named);

static const char *const lispy_accent_keys[20] = {
    "dead-circumflex", "dead-grave",     "dead-tilde",       "dead-diaeresis", "dead-macron",
    "dead-degree",     "dead-acute",     "dead-cedilla",     "dead-breve",     "dead-ogonek",
    "dead-caron",      "dead-doubleacute", "dead-abovedot",  "dead-abovering", "dead-iota",
    "dead-belowdot",   "dead-voiced-sound", "dead-semivoiced-sound", "dead-hook", "dead-horn",
};
static const uint32_t lispy_accent_codes[20] = {
    0xfe52, 0xfe50, 0xfe53, 0xfe57, 0xfe54, 0, 0xfe51, 0xfe5b, 0xfe55, 0xfe5c,
    0xfe5a, 0xfe59, 0xfe56, 0xfe58, 0xfe5d, 0xfe60, 0xfe5e, 0xfe5f, 0xfe61, 0xfe62,
};

static const char *const lispy_wheel_names[4] = {"wheel-up", "wheel-down", "wheel-left", "wheel-right"};
static const char *const lispy_drag_n_drop_names[1] = {"drag-n-drop"};
static const char *const lispy_pinch_names[1] = {"pinch"};

static const char *const scroll_bar_part_names[19] = {
    nullptr,     "above-handle",      "handle",       "below-handle", "up",   "down",     "top",
    "bottom",    "end-scroll",        "ratio",        "before-handle", "horizontal-handle",
    "after-handle", "left",           "right",        "leftmost",     "rightmost", "end-scroll", "ratio",
};
static const char *const internal_border_part_names[9] = {
    nullptr, "left-edge", "top-left-corner", "top-edge", "top-right-corner",
    "right-edge", "bottom-right-corner", "bottom-edge", "bottom-left-corner",
};

static lisp_object func_key_syms, accent_key_syms, mouse_syms, wheel_syms, drag_n_drop_syms, pinch_syms;
static lisp_object scroll_bar_parts, internal_border_parts;

// The mouse-click state, one set for the whole program.
static lisp_object button_down_location;  // per button, the position list of its last press
static uint64_t button_down_time;         // 0: no press that a next one may double
static int last_mouse_button, last_mouse_x, last_mouse_y;
static int double_click_count;
static lisp_object frame_relative_event_pos;
bool ignore_mouse_drag_p;
static int down_mouse_line_number_width = -1;
static lisp_object Vlispy_mouse_stem;
lisp_object menu_bar_touch_id;

// ---- Stand-in until the xdisp module exists: line numbers are never displayed ----
static int line_number_display_width(window *) { return 0; }
// ---- End of stand-in ----
// ---- Stand-in until the xdisp module exists: a text frame's pixels are its cells ----
static void pixel_to_glyph_coords(frame *f, int x, int y, int *col, int *row) {
  *col = x / (f->column_width > 0 ? f->column_width : 1);
  *row = y / (f->line_height > 0 ? f->line_height : 1);
}
// ---- End of stand-in ----
// ---- Stand-in until the xdisp module's tab bar exists: no tab-bar item under any point ----
static bool get_tab_bar_item_kbd(frame *, int, int, int *, bool *) { return false; }
// ---- End of stand-in ----
// ---- Stand-in until the xdisp module exists: no buffer position, string or object under a point ----
struct posn_text { lisp_object string; ptrdiff_t string_pos; lisp_object textpos, object; int col, row, dx, dy, width, height; };
static posn_text buffer_posn_from_coords(window *, int, int) { return {Qnil, 0, Qnil, Qnil, -1, -1, -1, -1, -1, -1}; }
static posn_text mode_line_string(window *, window_hit_part, int, int) { return {Qnil, 0, Qnil, Qnil, -1, -1, -1, -1, -1, -1}; }
static posn_text marginal_area_string(window *, window_hit_part, int, int) { return {Qnil, 0, Qnil, Qnil, -1, -1, -1, -1, -1, -1}; }
static lisp_object find_hot_spot(lisp_object, int, int) { return Qnil; }
// ---- End of stand-in ----
// ---- Stand-in until the xterm module exists: no toolkit menu bar (1) or tool bar (2) under a point ----
static int toolkit_position(frame *, int, int) { return 0; }
// ---- End of stand-in ----

// W's left and top edges in its frame's coordinates; bar windows have no border above them.
static int window_left_edge_x(window *w) {
  return FRAME_INTERNAL_BORDER_WIDTH(XFRAME(w->frame)) + w->pixel_left;
}
static int window_top_edge_y(window *w) {
  frame *f = XFRAME(w->frame);
  lisp_object win = make_lisp_ptr(w, Lisp_Vectorlike);
  bool bar = EQ(win, f->tab_bar_window) || EQ(win, f->tool_bar_window);
  return (bar ? 0 : FRAME_INTERNAL_BORDER_WIDTH(f)) + w->pixel_top;
}

bool coords_in_tab_bar_window(frame *f, int x, int y) {
  if (!WINDOWP(f->tab_bar_window)) return false;
  window *w = XWINDOW(f->tab_bar_window);
  int left = window_left_edge_x(w), top = window_top_edge_y(w);
  return left <= x && x <= left + w->pixel_width && top <= y && y <= top + w->pixel_height;
}

lisp_object make_lispy_position(frame *f, lisp_object x, lisp_object y, uint64_t t) {
  int mx = int(XFIXNUM(x)), my = int(XFIXNUM(y));
  lisp_object time = make_uint(t);
  if (!f) {
    bool source = EQ(Vtrack_mouse, Qdrag_source);
    return list4(Qnil, Qnil, Fcons(source ? x : make_fixnum(0), source ? y : make_fixnum(0)), time);
  }
  lisp_object area = Qnil;
  window_hit_part part = hit_nothing;
  lisp_object win = window_from_coordinates(f, mx, my, &part, false, true, true);
  bool plain_tracking = NILP(Vtrack_mouse) || EQ(Vtrack_mouse, Qt);
  if (WINDOWP(win) && (EQ(win, f->tab_bar_window) || EQ(win, f->tool_bar_window))) {
    if (plain_tracking) area = EQ(win, f->tab_bar_window) ? Qtab_bar : Qtool_bar;
    win = Qnil;
  }
  if (plain_tracking) {
    int bar = toolkit_position(f, mx, my);
    if (bar) area = bar == 1 ? Qmenu_bar : Qtool_bar;
  }
  if (!FRAME_WINDOW_P(f) && f->tab_bar_lines > 0 && f->menu_bar_lines <= my &&
      my < f->menu_bar_lines + f->tab_bar_lines) {
    area = Qtab_bar;
    win = Qnil;
  }
  if (WINDOWP(win)) {
    window *w = XWINDOW(win);
    int wx = mx - window_left_edge_x(w), wy = my - window_top_edge_y(w);
    int above = window_tab_line_height(w) + window_header_line_height(w);
    posn_text pt{Qnil, 0, make_fixnum(0), Qnil, -1, -1, -1, -1, -1, -1};
    int px = wx, py = wy, x2 = 0;
    switch (part) {
      case hit_text:
        px = mx - window_box_left(w, area_text);
        py = wy - above;
        x2 = px;
        break;
      case hit_mode_line: case hit_header_line: case hit_tab_line: {
        area = part == hit_mode_line ? Qmode_line : part == hit_header_line ? Qheader_line : Qtab_line;
        pt = mode_line_string(w, part, wx, wy);
        pt.textpos = Qnil;
        break;
      }
      case hit_left_margin: case hit_right_margin: {
        area = part == hit_left_margin ? Qleft_margin : Qright_margin;
        lisp_object textpos = pt.textpos;
        pt = marginal_area_string(w, part, wx, wy);
        pt.textpos = textpos;
        py = wy - above;
        if (part == hit_right_margin) x2 = mx - window_box_left(w, area_text);
        break;
      }
      case hit_left_fringe:
        area = Qleft_fringe;
        pt.col = 0;
        pt.dx = w->fringes_outside_margins ? wx : wx - window_box_width(w, area_left_margin);
        pt.dy = py = wy - above;
        break;
      case hit_right_fringe:
        area = Qright_fringe;
        pt.col = 0;
        pt.dx = wx - window_box_width(w, area_left_margin) - window_box_width(w, area_text) -
                (w->fringes_outside_margins ? window_box_width(w, area_right_margin) : 0);
        pt.dy = py = wy - above;
        x2 = mx - window_box_left(w, area_text);
        break;
      case hit_vertical_border:
        area = Qvertical_line;
        pt.width = 1, pt.dx = 0, pt.dy = wy;
        break;
      case hit_vertical_scroll_bar: case hit_horizontal_scroll_bar: case hit_right_divider:
      case hit_bottom_divider:  // bars and dividers: the offset is the window's, the width the bar's
        area = part == hit_vertical_scroll_bar     ? Qvertical_scroll_bar
               : part == hit_horizontal_scroll_bar ? Qhorizontal_scroll_bar
               : part == hit_right_divider         ? Qright_divider
                                                   : Qbottom_divider;
        pt.width = part == hit_vertical_scroll_bar     ? window_scroll_bar_area_width(w)
                   : part == hit_horizontal_scroll_bar ? window_scroll_bar_area_height(w)
                   : part == hit_right_divider         ? window_right_divider_width(w)
                                                       : window_bottom_divider_width(w);
        pt.dx = wx, pt.dy = wy;
        if (part == hit_vertical_scroll_bar && !EQ(w->vertical_scroll_bar_type, Qleft))
          x2 = mx - window_box_left(w, area_text);
        break;
      case hit_nothing:
        break;
    }
    lisp_object string_info = NILP(pt.string) ? Qnil : Fcons(pt.string, make_fixnum(pt.string_pos));
    if (!NILP(pt.textpos)) {
      posn_text b = buffer_posn_from_coords(w, x2, wy);
      pt.textpos = b.textpos;
      int *mine[] = {&pt.col, &pt.row, &pt.dx, &pt.dy, &pt.width, &pt.height};
      const int theirs[] = {b.col, b.row, b.dx, b.dy, b.width, b.height};
      for (int i = 0; i < 6; i++)
        if (*mine[i] == -1) *mine[i] = theirs[i];
      if (NILP(area)) {
        area = pt.textpos;
        if (!NILP(b.string)) string_info = Fcons(b.string, make_fixnum(b.string_pos));
      }
      if (NILP(pt.object)) pt.object = b.object;
    }
    if (CONSP(pt.object) && EQ(XCAR(pt.object), Qimage) && !NILP(Fplist_get(XCDR(pt.object), QCmap, Qnil))) {
      lisp_object spot = find_hot_spot(Fplist_get(XCDR(pt.object), QCmap, Qnil), pt.dx, pt.dy);
      if (CONSP(spot) && CONSP(XCDR(spot))) area = XCAR(XCDR(spot));
    }
    lisp_object items[] = {win, area, Fcons(make_fixnum(px), make_fixnum(py)), time, string_info, pt.textpos,
                           Fcons(make_fixnum(pt.col), make_fixnum(pt.row)), pt.object,
                           Fcons(make_fixnum(pt.dx), make_fixnum(pt.dy)),
                           Fcons(make_fixnum(pt.width), make_fixnum(pt.height))};
    return Flist(10, items);
  }
  if (FRAME_LIVE_P(f) && FRAME_WINDOW_P(f) && NILP(area) && FRAME_INTERNAL_BORDER_WIDTH(f) > 0 &&
      !NILP(get_frame_param(f, Qdrag_internal_border))) {
    int p = frame_internal_border_part(f, mx, my);
    if (p >= 0 && p < 9) area = AREF(internal_border_parts, p);
  }
  return list4(make_lisp_frame(f), area, Fcons(x, y), time);
}

lisp_object make_scroll_bar_position(const input_event *event, lisp_object type) {
  lisp_object part = event->part < 19 ? AREF(scroll_bar_parts, event->part) : Qnil;
  return list5(event->frame_or_window, type, Fcons(event->x, event->y), make_uint(event->timestamp), part);
}

frame *some_mouse_moved() {
  if (NILP(Vtrack_mouse) || ignore_mouse_drag_p) return nullptr;
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) if (XFRAME(fr)->mouse_moved) return XFRAME(fr);
  return nullptr;
}

// The frame of an event's frame_or_window, or null.
static frame *event_frame_ptr(const input_event *event) {
  lisp_object f = event_frame(event);
  return FRAMEP(f) ? XFRAME(f) : nullptr;
}

// Fuzz in the event's units: pixels on window-system frames, eighths of a cell elsewhere.
static int event_fuzz(const input_event *event) {
  frame *f = event_frame_ptr(event);
  return f && FRAME_WINDOW_P(f) ? int(double_click_fuzz) : int(double_click_fuzz / 8);
}

// Does a press of BUTTON at (X, Y) at TIME continue the last one?
static bool continues_last_press(int button, int x, int y, uint64_t time, int fuzz) {
  if (button != last_mouse_button || std::abs(x - last_mouse_x) > fuzz || std::abs(y - last_mouse_y) > fuzz ||
      button_down_time == 0)
    return false;
  if (EQ(Vdouble_click_time, Qt)) return true;
  return FIXNATP(Vdouble_click_time) && uint64_t(time - button_down_time) < uint64_t(XFIXNUM(Vdouble_click_time));
}

static int count_modifier(int count) { return count == 2 ? double_modifier : triple_modifier; }

static void grow_mouse_state(ptrdiff_t button) {
  ptrdiff_t len = ASIZE(button_down_location);
  if (button < len) return;
  ptrdiff_t grown = button + 1;
  lisp_object loc = make_vector(grown, Qnil), syms = make_vector(grown, Qnil);
  for (ptrdiff_t i = 0; i < len; i++) {
    ASET(loc, i, AREF(button_down_location, i));
    if (VECTORP(mouse_syms) && i < ASIZE(mouse_syms)) ASET(syms, i, AREF(mouse_syms, i));
  }
  button_down_location = loc;
  mouse_syms = syms;
}

static lisp_object mouse_head(ptrdiff_t button, int modifiers) {
  return modify_event_symbol(button, modifiers, Qmouse_click, Vlispy_mouse_stem, nullptr, &mouse_syms,
                             ASIZE(mouse_syms));
}

static lisp_object char_downcase(int c) { return Fdowncase(make_fixnum(c)); }
static lisp_object char_upcase(int c) { return Fupcase(make_fixnum(c)); }

static lisp_object character_event(input_event *event) {
  int c = int(event->code);
  if (event->kind == ascii_keystroke) c &= 0xff;
  int mods = int(event->modifiers);
  button_down_time = 0;
  if (mods & ~shift_modifier) {  // a chord: undo caps lock
    int down = int(XFIXNUM(char_downcase(c))), up = int(XFIXNUM(char_upcase(c)));
    if (down != c && !(mods & shift_modifier)) c = down;
    else if (up != c && (mods & shift_modifier)) c = up;
  }
  if (event->kind == ascii_keystroke && (mods & ctrl_modifier)) {
    c = make_ctrl_char(c);
    event->modifiers &= ~ctrl_modifier;
  }
  int keep = int(event->modifiers) & (meta_modifier | ctrl_modifier | hyper_modifier | super_modifier | alt_modifier);
  if (event->code == ' ' && (mods & shift_modifier)) keep |= shift_modifier;
  return make_fixnum(c | keep);
}

static lisp_object function_key_event(const input_event *event) {
  uint32_t code = event->code;
  int mods = int(event->modifiers);
  button_down_time = 0;
  for (int i = 0; i < 20; i++)
    if (code == lispy_accent_codes[i])
      return modify_event_symbol(i, mods, Qfunction_key, Qnil, lispy_accent_keys, &accent_key_syms, 20);
  if (code >= 0xfe00 && code < 0xff00)
    return modify_event_symbol(code - 0xfe00, mods, Qfunction_key, Qnil, iso_lispy_function_keys.data(), &func_key_syms,
                               53);
  if (code >= 0xff00 && code <= 0xffff && lispy_function_keys[code - 0xff00])
    return modify_event_symbol(code - 0xff00, mods, Qfunction_key, Qnil, lispy_function_keys.data(), &func_key_syms, 256);
  kboard *kb = current_kboard;
  if (NILP(kb->system_key_cache)) kb->system_key_cache = Fcons(Qnil, Qnil);
  return modify_event_symbol(code, mods, Qfunction_key, KVAR(kb, Vsystem_key_alist), nullptr,
                             &kb->system_key_cache, PTRDIFF_MAX);
}

// A text frame's menu bar under a press: (KEY (F menu-bar (X . Y) TIME)), or nil.
static lisp_object menu_bar_press(frame *f, const input_event *event, int col) {
  lisp_object items = f->menu_bar_item_vector;
  if (!VECTORP(items)) return Qnil;
  for (ptrdiff_t i = 0; i + 3 < ASIZE(items); i += 4) {
    lisp_object string = AREF(items, i + 1);
    if (NILP(string)) break;
    lisp_object pos = AREF(items, i + 3);
    if (!FIXNUMP(pos) || !STRINGP(string)) continue;
    if (XFIXNUM(pos) <= col && col < XFIXNUM(pos) + SCHARS(string)) {
      lisp_object key = AREF(items, i);
      if (NILP(key)) return Qnil;
      lisp_object where = list4(make_lisp_frame(f), Qmenu_bar, Fcons(event->x, event->y),
                                make_uint(event->timestamp));
      return list2(key, where);
    }
  }
  return Qnil;
}

// The window whose line-number width a press records.
static window *press_window(const input_event *event) {
  lisp_object w = event->frame_or_window;
  if (FRAMEP(w)) w = XFRAME(w)->selected_window;
  else if (!WINDOWP(w)) w = selected_window;
  return WINDOWP(w) ? XWINDOW(w) : nullptr;
}

static bool is_drag(lisp_object start, lisp_object position, int x, int y) {
  int dx = x - int(XFIXNUM(XCAR(frame_relative_event_pos)));
  int dy = y - int(XFIXNUM(XCDR(frame_relative_event_pos)));
  if (double_click_fuzz <= 0 || std::abs(dx) >= double_click_fuzz || std::abs(dy) >= double_click_fuzz) return true;
  lisp_object w1 = Fcar(start), w2 = Fcar(position);
  if (!EQ(w1, w2) || EQ(Fcar(Fcdr(start)), Fcar(Fcdr(position)))) return false;
  if (XFIXNUM(Flength(start)) > 6 && XFIXNUM(Flength(position)) > 6 &&
      !NILP(Fequal(Fcar(Fnth(make_fixnum(6), start)), Fcar(Fnth(make_fixnum(6), position)))) &&
      down_mouse_line_number_width >= 0 && WINDOWP(w1) &&
      down_mouse_line_number_width != line_number_display_width(XWINDOW(w1)))
    return false;
  return true;
}

// A click that left its window is placed as if the pointer had stayed there.
static lisp_object click_in_pressed_window(frame *f, lisp_object start, lisp_object position, uint64_t time) {
  lisp_object win = Fcar(start), pos = Fcar(Fcdr(start));
  if ((EQ(win, Fcar(position)) && !NILP(Fequal(pos, Fcar(Fcdr(position))))) || !FIXNUMP(pos) ||
      !WINDOW_LIVE_P(win) || NILP(Ffboundp(Qwindow_edges)))
    return position;
  lisp_object args[] = {Qwindow_edges, win, Qt, Qnil, Qt};
  lisp_object edges = Ffuncall(5, args);
  int left = int(XFIXNUM(Fnth(make_fixnum(0), edges))), top = int(XFIXNUM(Fnth(make_fixnum(1), edges)));
  int right = int(XFIXNUM(Fnth(make_fixnum(2), edges))), bottom = int(XFIXNUM(Fnth(make_fixnum(3), edges)));
  int x = int(XFIXNUM(XCAR(frame_relative_event_pos))), y = int(XFIXNUM(XCDR(frame_relative_event_pos)));
  x = x < left ? left : x >= right ? right - 1 : x;
  y = y < top ? top : y >= bottom ? bottom - 1 : y;
  return make_lispy_position(f, make_fixnum(x), make_fixnum(y), time);
}

static lisp_object mouse_click_event(input_event *event) {
  frame *f = event_frame_ptr(event);
  if (!f || !FRAME_LIVE_P(f)) return Qnil;
  int x = int(XFIXNUM(event->x)), y = int(XFIXNUM(event->y));
  if (!FRAME_WINDOW_P(f)) {
    int col, row;
    pixel_to_glyph_coords(f, x, y, &col, &row);
    if (row >= 0 && row < f->menu_bar_lines && (event->modifiers & down_modifier))
      return menu_bar_press(f, event, col);
  }
  lisp_object position = make_lispy_position(f, event->x, event->y, event->timestamp);
  if (CONSP(event->arg) && EQ(XCAR(event->arg), Qtab_bar))
    position = nconc2(position, list1(XCDR(event->arg)));
  ptrdiff_t button = event->code;
  grow_mouse_state(button);
  lisp_object start = AREF(button_down_location, button);
  ASET(button_down_location, button, Qnil);
  bool is_double = continues_last_press(int(button), x, y, event->timestamp, event_fuzz(event));
  last_mouse_button = int(button), last_mouse_x = x, last_mouse_y = y;
  if (event->modifiers & down_modifier) {
    if (is_double) {
      double_click_count++;
      event->modifiers |= count_modifier(double_click_count);
    } else {
      double_click_count = 1;
    }
    button_down_time = event->timestamp;
    ASET(button_down_location, button, Fcopy_sequence(position));
    frame_relative_event_pos = Fcons(event->x, event->y);
    ignore_mouse_drag_p = false;
    window *w = press_window(event);
    down_mouse_line_number_width = w ? line_number_display_width(w) : -1;
  } else if (event->modifiers & up_modifier) {
    if (!CONSP(start)) return Qnil;
    bool drag = false;
    if (ignore_mouse_drag_p) {
      ignore_mouse_drag_p = false;
    } else {
      drag = is_drag(start, position, x, y);
    }
    if (drag) {
      button_down_time = 0;
      down_mouse_line_number_width = -1;
    } else {
      position = click_in_pressed_window(f, start, position, event->timestamp);
    }
    event->modifiers = (event->modifiers & ~up_modifier) | (drag ? drag_modifier : click_modifier);
    if (double_click_count > 1) event->modifiers |= count_modifier(double_click_count);
  } else {
    rerid_abort(__FILE__, __LINE__, "mouse event without up or down bit");
  }
  lisp_object head = mouse_head(button, int(event->modifiers));
  if (event->modifiers & drag_modifier) return list3(head, start, position);
  if (event->modifiers & (double_modifier | triple_modifier))
    return list3(head, position, make_fixnum(double_click_count));
  return list2(head, position);
}

static lisp_object wheel_event(input_event *event) {
  frame *f = event_frame_ptr(event);
  if (!f || !FRAME_LIVE_P(f)) return Qnil;
  lisp_object position = make_lispy_position(f, event->x, event->y, event->timestamp);
  int index;
  if (event->modifiers & up_modifier) index = 0, event->modifiers &= ~up_modifier;
  else if (event->modifiers & down_modifier) index = 1, event->modifiers &= ~down_modifier;
  else rerid_abort(__FILE__, __LINE__, "wheel event without up or down bit");
  if (event->kind == horizontal_wheel) index += 2;
  int x = int(XFIXNUM(event->x)), y = int(XFIXNUM(event->y));
  if (continues_last_press(-1 - index, x, y, event->timestamp, event_fuzz(event))) {
    double_click_count++;
    event->modifiers |= count_modifier(double_click_count);
  } else {
    double_click_count = 1;
    event->modifiers |= click_modifier;
  }
  button_down_time = event->timestamp;
  last_mouse_button = -1 - index, last_mouse_x = x, last_mouse_y = y;
  lisp_object head = modify_event_symbol(index, int(event->modifiers), Qmouse_click, Qnil, lispy_wheel_names,
                                         &wheel_syms, 4);
  lisp_object count = make_fixnum(double_click_count);
  if (CONSP(event->arg)) {
    lisp_object rest = XCDR(event->arg);
    lisp_object xy = CONSP(rest) && CONSP(XCDR(rest)) ? Fcons(XCAR(rest), XCAR(XCDR(rest))) : Qnil;
    return list5(head, position, count, XCAR(event->arg), xy);
  }
  if (NUMBERP(event->arg)) return list4(head, position, count, event->arg);
  if (event->modifiers & (double_modifier | triple_modifier)) return list3(head, position, count);
  return list2(head, position);
}

// (ID . POSITION) of a touch point, with the tab-bar item under it when there is one.
static lisp_object touch_point(frame *f, const input_event *event) {
  lisp_object position = make_lispy_position(f, event->x, event->y, event->timestamp);
  int x = int(XFIXNUM(event->x)), y = int(XFIXNUM(event->y));
  int item;
  bool close;
  if (coords_in_tab_bar_window(f, x, y) && get_tab_bar_item_kbd(f, x, y, &item, &close)) {
    lisp_object items = f->tab_bar_item_vector;
    lisp_object caption = Fcopy_sequence(AREF(items, item * 4 + 1));
    lisp_object prop = list3(AREF(items, item * 4), AREF(items, item * 4 + 2), close ? Qt : Qnil);
    Fput_text_property(make_fixnum(0), make_fixnum(SCHARS(caption)), Qmenu_item, prop, caption);
    position = nconc2(position, list1(Fcons(caption, make_fixnum(0))));
  }
  return Fcons(event->arg, position);
}

static bool live_event_frame(const input_event *event, frame **f) {
  *f = event_frame_ptr(event);
  return *f && FRAME_LIVE_P(*f);
}

lisp_object make_lispy_event(input_event *event) {
  frame *f;
  lisp_object fw = event->frame_or_window;
  switch (event->kind) {
    case no_event: return Qnil;
    case ascii_keystroke: case multibyte_keystroke: return character_event(event);
    case function_key: return function_key_event(event);
    case mouse_click: return mouse_click_event(event);
    case wheel: case horizontal_wheel: return wheel_event(event);
    case scroll_bar_click: case horizontal_scroll_bar_click: {
      lisp_object position = make_scroll_bar_position(
          event, event->kind == scroll_bar_click ? Qvertical_scroll_bar : Qhorizontal_scroll_bar);
      event->modifiers = (event->modifiers & ~up_modifier) | click_modifier;
      grow_mouse_state(event->code);
      return list2(mouse_head(event->code, int(event->modifiers)), position);
    }
    case drag_n_drop: {
      if (!live_event_frame(event, &f)) return Qnil;
      lisp_object position = make_lispy_position(f, event->x, event->y, event->timestamp);
      lisp_object head = modify_event_symbol(0, int(event->modifiers), Qdrag_n_drop, Qnil, lispy_drag_n_drop_names,
                                             &drag_n_drop_syms, 1);
      return list3(head, position, event->arg);
    }
    case help_echo: {
      lisp_object window = WINDOWP(event->x) ? event->x : Qnil;
      lisp_object items[] = {Qhelp_echo, fw, event->y, window, event->arg, make_int(intmax_t(event->timestamp))};
      lisp_object result = Flist(6, items);
      event->kind = no_event;
      return result;
    }
    case user_signal: return find_user_signal_name(int(event->code));
    case tab_bar: case tool_bar: {
      lisp_object res = event->arg;
      if (SYMBOLP(res)) res = apply_modifiers(int(event->modifiers), res);
      return list2(res, list2(fw, event->kind == tab_bar ? Qtab_bar : Qtool_bar));
    }
    case menu_bar: return EQ(event->arg, fw) ? list1(Qmenu_bar) : event->arg;
    case touch_end:
      if (!live_event_frame(event, &f)) return Qnil;
      return list2(Qtouch_end, make_lispy_position(f, event->x, event->y, event->timestamp));
    case touchscreen_update: {
      if (!live_event_frame(event, &f)) return Qnil;
      lisp_object points = Qnil;
      for (lisp_object tail = event->arg; CONSP(tail); tail = XCDR(tail)) {
        lisp_object pt = XCAR(tail);
        lisp_object id = Fnth(make_fixnum(2), pt);
        if (!NILP(Fequal(id, menu_bar_touch_id))) continue;
        points = Fcons(Fcons(id, make_lispy_position(f, Fcar(pt), Fcar(Fcdr(pt)), event->timestamp)), points);
      }
      return NILP(points) ? Qnil : list2(Qtouchscreen_update, points);
    }
    case touchscreen_begin:
      if (!live_event_frame(event, &f)) return Qnil;
      return list2(Qtouchscreen_begin, touch_point(f, event));
    case touchscreen_end:
      if (!live_event_frame(event, &f)) return Qnil;
      return list3(Qtouchscreen_end, touch_point(f, event), event->modifiers ? Qt : Qnil);
    case pinch: {
      f = event_frame_ptr(event);
      lisp_object head = modify_event_symbol(0, int(event->modifiers), Qpinch, Qnil, lispy_pinch_names,
                                             &pinch_syms, 1);
      return Fcons(head, Fcons(make_lispy_position(f, event->x, event->y, event->timestamp), event->arg));
    }
    case delete_window: return list2(Qdelete_frame, list1(fw));
    case iconify: return list2(Qiconify_frame, list1(fw));
    case deiconify: return list2(Qmake_frame_visible, list1(fw));
    case focus_in: return list2(Qfocus_in, fw);
    case focus_out: return list2(Qfocus_out, fw);
    case move_frame: return list2(Qmove_frame, list1(fw));
    case select_window_event: return list2(Qselect_window, list1(fw));
    case save_session: return list2(Qsave_session, event->arg);
    case thread_event: return Fcons(Qthread_event, event->arg);
    case config_changed: return list3(Qconfig_changed_event, event->arg, fw);
    case preedit_text: return list2(Qpreedit_text, event->arg);
    default:
      rerid_abort(__FILE__, __LINE__, "an event kind that never reaches conversion");
  }
}

DEFUN("posn-at-x-y", Fposn_at_x_y, Sposn_at_x_y, 2, 4, 0,
      "Return position information for pixel coordinates X and Y.\n"
      "X and Y are relative to FRAME-OR-WINDOW (the selected window by default);\n"
      "for a window they count from its text area unless WHOLE is non-nil.")
(lisp_object x, lisp_object y, lisp_object frame_or_window, lisp_object whole) {
  CHECK_FIXNUM(x);
  if (XFIXNUM(x) < -1) wrong_type_argument(Qwholenump, x);  // -1: a right-to-left newline in the fringe
  CHECK_FIXNAT(y);
  if (NILP(frame_or_window)) frame_or_window = selected_window;
  intmax_t px = XFIXNUM(x), py = XFIXNUM(y);
  if (WINDOWP(frame_or_window)) {
    window *w = decode_live_window(frame_or_window);
    px += window_left_edge_x(w) + (NILP(whole) ? window_box_left_offset(w, area_text) : 0);
    py += window_top_edge_y(w);
    frame_or_window = w->frame;
  }
  CHECK_LIVE_FRAME(frame_or_window);
  return make_lispy_position(XFRAME(frame_or_window), make_fixnum(px), make_fixnum(py), 0);
}

DEFUN("posn-at-point", Fposn_at_point, Sposn_at_point, 0, 2, 0,
      "Return position information for buffer position POS in WINDOW.\n"
      "Nil when POS is not visible in WINDOW (the selected window by default).")
(lisp_object pos, lisp_object window) {
  if (NILP(window)) window = selected_window;
  lisp_object args[] = {Qpos_visible_in_window_p, pos, window, Qt};
  lisp_object vis = Ffuncall(4, args);
  if (NILP(vis)) return Qnil;
  lisp_object x = Fcar(vis), y = Fcar(Fcdr(vis));
  if (!FIXNUMP(x) || XFIXNUM(x) < -1) return Qnil;  // scrolled off horizontally
  lisp_object rest = Fcdr(Fcdr(vis));
  if (CONSP(rest) && FIXNUMP(y) && XFIXNUM(y) < 0 && FIXNUMP(XCAR(rest)))
    y = make_fixnum(XFIXNUM(y) + XFIXNUM(XCAR(rest)));  // the invisible top of a partly shown row
  return Fposn_at_x_y(x, y, window, Qnil);
}

// Leaving a tracked extent: the display catches up if tracking left nothing to read.
static void tracking_off(lisp_object old) {
  Vtrack_mouse = old;
  if (NILP(old) && !readable_events(READABLE_EVENTS_DO_TIMERS_NOW)) {
    redisplay_preserve_echo_area(6);
    get_input_pending(READABLE_EVENTS_DO_TIMERS_NOW);
  }
}

DEFUN("internal--track-mouse", Finternal__track_mouse, Sinternal__track_mouse, 1, 1, 0,
      "Call BODYFUN with no arguments and `track-mouse' set to t.")
(lisp_object bodyfun) {
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect(tracking_off, Vtrack_mouse);
  Vtrack_mouse = Qt;
  return unbind_to(count, call0(bodyfun));
}

// The symbols and caches of event conversion.
static void syms_of_keyboard_events() {
  for (lisp_object *p : {&func_key_syms, &accent_key_syms, &wheel_syms, &drag_n_drop_syms, &pinch_syms,
                         &frame_relative_event_pos, &menu_bar_touch_id}) {
    *p = Qnil;
    staticpro(p);
  }
  mouse_syms = make_vector(5, Qnil);
  staticpro(&mouse_syms);
  button_down_location = make_vector(5, Qnil);
  staticpro(&button_down_location);
  Vlispy_mouse_stem = make_pure_c_string("mouse", 5);
  staticpro(&Vlispy_mouse_stem);
  scroll_bar_parts = make_vector(19, Qnil);
  staticpro(&scroll_bar_parts);
  for (int i = 1; i < 19; i++) ASET(scroll_bar_parts, i, intern_c_string(scroll_bar_part_names[i]));
  internal_border_parts = make_vector(9, Qnil);
  staticpro(&internal_border_parts);
  for (int i = 1; i < 9; i++) ASET(internal_border_parts, i, intern_c_string(internal_border_part_names[i]));
  DEFSYM(Qmouse_click, "mouse-click");
  DEFSYM(Qfunction_key, "function-key");
  DEFSYM(Qdrag_n_drop, "drag-n-drop");
  DEFSYM(Qpinch, "pinch");
  DEFSYM(Qdrag_source, "drag-source");
  DEFSYM(Qtab_bar, "tab-bar");
  DEFSYM(Qtool_bar, "tool-bar");
  DEFSYM(Qmenu_bar, "menu-bar");
  DEFSYM(Qmenu_item, "menu-item");
  DEFSYM(Qleft_margin, "left-margin");
  DEFSYM(Qright_margin, "right-margin");
  DEFSYM(Qleft_fringe, "left-fringe");
  DEFSYM(Qright_fringe, "right-fringe");
  DEFSYM(Qvertical_scroll_bar, "vertical-scroll-bar");
  DEFSYM(Qhorizontal_scroll_bar, "horizontal-scroll-bar");
  DEFSYM(Qright_divider, "right-divider");
  DEFSYM(Qbottom_divider, "bottom-divider");
  DEFSYM(Qimage, "image");
  DEFSYM(QCmap, ":map");
  DEFSYM(Qdrag_internal_border, "drag-internal-border");
  DEFSYM(Qwindow_edges, "window-edges");
  DEFSYM(Qpos_visible_in_window_p, "pos-visible-in-window-p");
  DEFSYM(Qtouch_end, "touch-end");
  DEFSYM(Qtouchscreen_update, "touchscreen-update");
  DEFSYM(Qsave_session, "save-session");
  DEFSYM(Qpreedit_text, "preedit-text");
  DEFSYM(Qcoding, "coding");
  DEFSYM(Qdisplay_monitors_changed_functions, "display-monitors-changed-functions");
}

// ---------------------------------------------------------------------------
// Fetching from the main queue: wait, turn the oldest ring entry into a Lisp
// event, and route events of other keyboards to their own queues.

// ---- Stand-in until the xterm module exists: no text-conversion events ----
static bool detect_conversion_events() { return false; }
// ---- End of stand-in ----
// ---- Stand-in until the xterm module exists: no terminal reports the mouse position ----
static lisp_object mouse_movement_event(frame *) { return Qnil; }
// ---- End of stand-in ----

static bool deadline_passed(const struct timespec *deadline) {
  return deadline && timespec_cmp(*deadline, current_timespec()) <= 0;
}

// One byte of standard input, waited for until DEADLINE: the byte, -1 at end
// of file or on an error, nil when the deadline passes first.  Nothing is
// read ahead, so other readers of the descriptor see the rest.
lisp_object batch_read_byte(const struct timespec *deadline) {
  for (;;) {
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(0, &fds);
    struct timespec left{}, *timeout = nullptr;
    if (deadline) {
      struct timespec now = current_timespec();
      if (timespec_cmp(*deadline, now) <= 0) return Qnil;
      left = timespec_sub(*deadline, now);
      timeout = &left;
    }
    int n = pselect(1, &fds, nullptr, nullptr, timeout, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return Qnil;
    if (n < 0) return make_fixnum(-1);
    unsigned char byte;
    ssize_t got;
    do got = read(0, &byte, 1);
    while (got < 0 && errno == EINTR);
    return make_fixnum(got == 1 ? byte : -1);
  }
}

static void advance_fetch_ptr() {
  kbd_fetch_ptr = next_kbd_event(kbd_fetch_ptr);
  input_pending = readable_events(0);
}

// Does pinch event E start a gesture (its deltas and angle all zero)?
static bool pinch_start_p(const input_event *e) {
  lisp_object a = e->arg;
  auto num = [](lisp_object x) { return NUMBERP(x) ? extract_float(x) : 0.0; };
  return num(Fnth(make_fixnum(0), a)) == 0.0 && num(Fnth(make_fixnum(1), a)) == 0.0 &&
         num(Fnth(make_fixnum(3), a)) == 0.0;
}

// Fold the pinch events of one gesture queued after *E into the last of them.
static void coalesce_pinch(input_event **ep) {
  input_event *e = *ep;
  if (pinch_start_p(e)) return;
  double dx = extract_float(Fnth(make_fixnum(0), e->arg)), dy = extract_float(Fnth(make_fixnum(1), e->arg));
  double angle = extract_float(Fnth(make_fixnum(3), e->arg));
  for (;;) {
    input_event *next = next_kbd_event(e);
    if (next == kbd_store_ptr || next->kind != pinch || next->modifiers != e->modifiers ||
        !EQ(next->frame_or_window, e->frame_or_window) || pinch_start_p(next))
      break;
    e->kind = no_event;  // dropped: its motion lives on in the sums
    kbd_fetch_ptr = next;
    e = next;
    dx += extract_float(Fnth(make_fixnum(0), e->arg));
    dy += extract_float(Fnth(make_fixnum(1), e->arg));
    angle = std::fmod(angle + extract_float(Fnth(make_fixnum(3), e->arg)), 360.0);
    e->arg = list4(make_float(dx), make_float(dy), Fnth(make_fixnum(2), e->arg), make_float(angle));
    if (!EQ(e->device, Qt)) Vlast_event_device = e->device;
  }
  *ep = e;
}

static lisp_object decode_keystroke_string(lisp_object string) {
  lisp_object coding = Fget_text_property(make_fixnum(0), Qcoding, string);
  if (EQ(coding, Qt)) return string;
  return code_convert_string(string, NILP(coding) ? Vlocale_coding_system : coding, Qt, false, false, false);
}
static lisp_object decode_keystroke_string_error(lisp_object) { return Qnil; }

// The general path for ring entry E, which stays queued when it gives a
// switch-frame event or still has characters of a string to deliver.
static lisp_object fetch_general(input_event *e, bool *used_mouse_menu) {
  lisp_object fr = event_frame(e);
  if (FRAMEP(fr) && FRAMEP(XFRAME(fr)->focus_frame)) fr = XFRAME(fr)->focus_frame;
  lisp_object result = Qnil;
  if (FRAMEP(fr) && !EQ(fr, internal_last_event_frame) && !EQ(fr, selected_frame))
    result = list2(Qswitch_frame, fr);
  internal_last_event_frame = fr;
  Vlast_event_device = !EQ(e->device, Qt) ? e->device
                       : e->kind <= function_key ? virtual_core_keyboard_name : virtual_core_pointer_name;
  if (!NILP(result)) return result;
  if (e->kind == pinch) coalesce_pinch(&e);
  if (e->kind == multibyte_keystroke && STRINGP(e->arg)) {
    lisp_object s = internal_condition_case_1(decode_keystroke_string, e->arg, Qt, decode_keystroke_string_error);
    if (!STRINGP(s)) s = e->arg;
    if (SCHARS(s) == 0) {
      e->kind = no_event;
      advance_fetch_ptr();
      return Qnil;
    }
    e->arg = Fcons(make_fixnum(0), s);
  }
  bool more_text = false;
  if (e->kind == multibyte_keystroke && CONSP(e->arg) && FIXNUMP(XCAR(e->arg)) && STRINGP(XCDR(e->arg))) {
    ptrdiff_t i = XFIXNUM(XCAR(e->arg));
    lisp_object s = XCDR(e->arg);
    e->code = uint32_t(XFIXNUM(Faref(s, make_fixnum(i))));
    XSETCAR(e->arg, make_fixnum(i + 1));
    more_text = i + 1 < SCHARS(s);
  }
  input_event copy = *e;  // the slot keeps its kind while it delivers a string
  result = make_lispy_event(more_text ? &copy : e);
  if (used_mouse_menu && (e->kind == menu_bar || e->kind == tab_bar || e->kind == tool_bar) &&
      !EQ(e->frame_or_window, e->arg))
    *used_mouse_menu = true;
  if (!more_text) {
    e->kind = no_event;
    kbd_fetch_ptr = next_kbd_event(e);
  }
  return result;
}

// The Lisp event of the oldest ring entry, or nil when it gives none.
static lisp_object fetch_ring_entry(kboard **kbp, bool *used_mouse_menu) {
  input_event *e = kbd_fetch_ptr;
  kboard *kb = event_to_kboard(e);
  *kbp = kb ? kb : current_kboard;
  switch (e->kind) {
    case selection_request: case selection_clear: {
      input_event copy = *e;
      advance_fetch_ptr();
      if (x_handle_selection_event_hook) x_handle_selection_event_hook(&copy);
      return Qnil;
    }
    case monitors_changed: {
      lisp_object arg = e->arg;
      advance_fetch_ptr();
      lisp_object args[] = {Qdisplay_monitors_changed_functions, arg};
      Frun_hook_with_args(2, args);
      return Qnil;
    }
    case menu_bar_activate: {
      lisp_object fr = event_frame(e);
      advance_fetch_ptr();
      if (FRAMEP(fr) && XFRAME(fr)->terminal_ && XFRAME(fr)->terminal_->activate_menubar_hook)
        reinterpret_cast<void (*)(frame *)>(XFRAME(fr)->terminal_->activate_menubar_hook)(XFRAME(fr));
      return Qnil;
    }
    case no_event: case delete_window: case iconify: case deiconify: case help_echo: case focus_in:
    case focus_out: case move_frame: case select_window_event: case save_session: case thread_event:
    case config_changed: case preedit_text: {
      lisp_object result = make_lispy_event(e);
      e->kind = no_event;
      kbd_fetch_ptr = next_kbd_event(e);
      return result;
    }
    default:
      return fetch_general(e, used_mouse_menu);
  }
}

lisp_object kbd_buffer_fetch_event(kboard **kbp, bool *used_mouse_menu, const struct timespec *deadline) {
  if (kbd_on_hold_p() && kbd_buffer_nr_stored() < KBD_BUFFER_SIZE / 4) {
    unhold_keyboard_input();
    start_polling();
  }
  *kbp = current_kboard;
  // Batch input is standard input, read a byte at a time and only when nothing else waits.
  if (noninteractive && !CONSP(Vunread_command_events) && !kbd_buffer_events_waiting())
    return batch_read_byte(deadline);
  bool conversion = false;
  for (;;) {
    if (CONSP(Vunread_command_events)) break;
    if (detect_conversion_events()) { conversion = true; break; }
    if (kbd_buffer_events_waiting()) break;
    if (some_mouse_moved()) break;
    if (!NILP(Vquit_flag)) quit_throw_to_read_char(false);
    if (x_detect_pending_selection_requests_hook && x_detect_pending_selection_requests_hook()) {
      process_special_events();
      break;
    }
    if (deadline) {
      struct timespec now = current_timespec();
      if (timespec_cmp(*deadline, now) <= 0) return Qnil;
      struct timespec left = timespec_sub(*deadline, now);
      wait_reading_process_output(left.tv_sec, int(left.tv_nsec), -1, true, Qnil, nullptr, 0);
    } else {
      wait_reading_process_output(0, 0, -1, true, Qnil, nullptr, 0);
    }
    if (!kbd_buffer_events_waiting()) gobble_input();
  }
  lisp_object result = Qnil;
  if (CONSP(Vunread_command_events)) {
    result = XCAR(Vunread_command_events);
    Vunread_command_events = XCDR(Vunread_command_events);
    return result;
  }
  if (conversion) {
    result = Qnil;
  } else if (kbd_buffer_events_waiting()) {
    result = fetch_ring_entry(kbp, used_mouse_menu);
  } else if (frame *f = some_mouse_moved()) {
    result = mouse_movement_event(f);
  }
  input_pending = readable_events(0);
  Vlast_event_frame = internal_last_event_frame;
  return result;
}

lisp_object read_main_event(const struct timespec *deadline, bool *used_mouse_menu) {
  for (;;) {
    if (deadline_passed(deadline)) return Qnil;
    if (!deadline) timer_start_idle();
    kboard *kb;
    lisp_object c = kbd_buffer_fetch_event(&kb, used_mouse_menu, deadline);
    if (!NILP(c) && kb != current_kboard) {
      lisp_object last = kb->event_queue;
      if (!CONSP(last)) {
        if (!NILP(last)) rerid_abort(__FILE__, __LINE__, "a keyboard queue that is not a list");
        kb->event_queue = list1(c);
      } else {
        while (CONSP(XCDR(last))) last = XCDR(last);
        if (!NILP(XCDR(last))) rerid_abort(__FILE__, __LINE__, "a keyboard queue that is not a list");
        XSETCDR(last, list1(c));
      }
      kb->event_queue_has_data = true;
      if (single_kboard) continue;  // the other keyboard waits its turn
      current_kboard = kb;
      return make_fixnum(-2);
    }
    if (noninteractive && FIXNUMP(c) && XFIXNUM(c) < 0) Fkill_rerid(make_fixnum(1), Qnil);
    if (FIXNUMP(c)) {
      intmax_t m = extra_keyboard_modifiers, low = m & 0x7f;
      intmax_t code = XFIXNUM(c);
      if ((m & ctrl_modifier) || (low != 0 && (low & 0x60) == 0)) code = make_ctrl_char(int(code));
      c = make_fixnum(code | (m & ~intmax_t(0x400ff7f)));
    }
    return c;
  }
}

// ---------------------------------------------------------------------------
// Text terminals send encoded bytes: they are assembled into characters with
// the terminal's keyboard coding system under its meta mode.

bool tty_decode_keystrokes(coding_system *coding, int meta_mode, lisp_object *events, int *n, int *held) {
  *held = 0;
  lisp_object last = events[*n - 1];
  if (!FIXNUMP(last) || XFIXNUM(last) < 0 || XFIXNUM(last) >= (meta_mode == 1 ? 0x80 : 0x100)) return true;
  if (raw_text_coding_system_p(coding)) {
    if (meta_mode != 2)
      for (int i = 0; i < *n; i++) {
        if (!FIXNUMP(events[i])) continue;
        intmax_t c = XFIXNUM(events[i]);
        bool high = c < 256 && (c & 0x80);
        events[i] = make_fixnum((c & ~intmax_t(0x80)) | (meta_mode == 3 && high ? intmax_t(meta_modifier) : 0));
      }
    return true;
  }
  unsigned char src[TTY_DECODE_MAX_EVENTS];
  for (int i = 0; i < *n; i++) {
    int byte = FIXNUMP(events[i]) ? int(XFIXNUM(events[i]) & 0xff) : 0;
    src[i] = meta_mode <= 1 ? byte & 0x7f : byte;
  }
  unsigned char dst[TTY_DECODE_MAX_EVENTS * MAX_MULTIBYTE_LENGTH];
  coding->source_object = Qnil;
  coding->source_data = src;
  coding->source_bytes = coding->source_chars = *n;
  coding->source_pos = coding->source_pos_byte = 0;
  coding->source_multibyte = false;
  coding->destination_object = Qnil;
  coding->destination_data = dst;
  coding->destination_bytes = sizeof dst;
  coding->destination_multibyte = true;
  coding->mode &= ~last_block;  // an incomplete sequence waits for its next byte
  decode_coding(coding);
  // The bytes of an unfinished sequence stay held for the next read; each
  // call decodes what is held afresh.
  int carried = coding->carryover_bytes;
  coding->carryover_bytes = 0;
  if (coding->produced_chars <= 0) return *n >= TTY_DECODE_MAX_EVENTS;
  lisp_object rest[TTY_DECODE_MAX_EVENTS];
  for (int i = 0; i < carried; i++) rest[i] = events[*n - carried + i];
  const unsigned char *p = dst, *end = dst + coding->produced_bytes;
  int count = 0;
  while (p < end && count < TTY_DECODE_MAX_EVENTS) {
    int len;
    int c = string_char_and_length(p, &len);
    p += len;
    if (meta_mode == 3) {
      bool high = c < 256 && (c & 0x80);
      c = (c & ~0x80) | (high ? int(meta_modifier) : 0);
    }
    events[count++] = make_fixnum(c);
  }
  for (int i = 0; i < carried && count + i < TTY_DECODE_MAX_EVENTS; i++) events[count + i] = rest[i];
  *n = count;
  *held = carried;
  return true;
}

// The keyboard coding of a text frame and its tty's meta mode, or null.
static coding_system *tty_keyboard_coding(frame *f, int *meta_mode) {
  terminal *t = f->terminal_;
  if (!t || !FRAME_TERMCAP_P(f) || !t->keyboard_coding || !t->display_info) return nullptr;
  *meta_mode = tty_meta_mode(static_cast<tty *>(t->display_info));
  return t->keyboard_coding;
}

lisp_object read_decoded_main_event(const struct timespec *deadline, lisp_object previous_event,
                                    bool *used_mouse_menu) {
  static lisp_object held_events[TTY_DECODE_MAX_EVENTS];  // fixnums only: nothing to mark
  static int held_count;
  lisp_object events[TTY_DECODE_MAX_EVENTS];
  int n = held_count;
  for (int i = 0; i < n; i++) events[i] = held_events[i];
  held_count = 0;
  for (;;) {
    lisp_object x = read_main_event(deadline, used_mouse_menu);
    int meta_mode = 0;
    coding_system *coding = FRAMEP(selected_frame) && !EQ(previous_event, Qt)
                                ? tty_keyboard_coding(XFRAME(selected_frame), &meta_mode)
                                : nullptr;
    if (!coding || !(coding->general_flags & require_decoding)) return x;
    if (NILP(x)) {  // the deadline passed: what was held is still delivered
      if (n == 0) return Qnil;
    } else {
      events[n++] = x;
      int held;
      if (!tty_decode_keystrokes(coding, meta_mode, events, &n, &held)) continue;
      for (int i = 0; i < held; i++) held_events[i] = events[n + i];
      held_count = held;
    }
    for (int i = n - 1; i > 0; i--) Vunread_command_events = Fcons(events[i], Vunread_command_events);
    return events[0];
  }
}

// ---------------------------------------------------------------------------
// Reading one event (read_char): pushed-back events, keyboard macros and the
// keyboard, with what happens while the editor waits; and the recording of
// every event read from the user (lossage ring, dribble file).

lisp_object recent_keys;
int recent_keys_index;
int total_keys;
int lossage_limit = 300;
uintmax_t num_input_events;
intmax_t last_auto_save;
kboard *ok_to_echo_at_next_pause;
static ptrdiff_t last_non_minibuf_size;
static lisp_object help_form_saved_window_configs;
static FILE *dribble;

constexpr int MIN_LOSSAGE_SIZE = 100, MAX_LOSSAGE_SIZE = 33554431;

// ---- Stand-in until the xdisp and dispnew modules exist: no display to update, sit_for only waits ----
static void redisplay() {}
static bool echo_area_shows_something() { return !NILP(current_message()); }
static void clear_message(bool, bool) {}
static constexpr bool redisplay_dont_pause = false, clear_message_function_p = false;
// Wait SECONDS for input: t when they passed without any.
static lisp_object sit_for(lisp_object seconds) {
  if (detect_input_pending_run_timers(true)) return Qnil;
  double s = FIXNUMP(seconds) ? double(XFIXNUM(seconds)) : FLOATP(seconds) ? XFLOAT_DATA(seconds) : 0;
  if (!(s > 0)) return Qt;
  struct timespec span = dtotimespec(s);
  wait_reading_process_output(span.tv_sec, int(span.tv_nsec), -1, true, Qnil, nullptr, 0);
  return detect_input_pending() ? Qnil : Qt;
}
// ---- End of stand-in ----

void save_getcjmp(jmp_buf buffer) { std::memcpy(buffer, current_thread->getcjmp, sizeof(jmp_buf)); }
void restore_getcjmp(jmp_buf buffer) { std::memcpy(current_thread->getcjmp, buffer, sizeof(jmp_buf)); }

// What a wait saved of the outer keyboard jump buffer, restored when it ends
// either way; kept off the stack, which an unwinding signal abandons.
struct saved_getcjmp {
  jmp_buf buffer;
  bool armed;
};

static void restore_outer_getcjmp(void *p) {
  saved_getcjmp *saved = static_cast<saved_getcjmp *>(p);
  restore_getcjmp(saved->buffer);
  current_thread->getcjmp_armed = saved->armed;
  xfree(saved);
}

// Install LOCAL as the thread's keyboard jump buffer until the caller unbinds.
static void install_getcjmp(jmp_buf local) {
  saved_getcjmp *saved = static_cast<saved_getcjmp *>(xmalloc(sizeof *saved));
  save_getcjmp(saved->buffer);
  saved->armed = current_thread->getcjmp_armed;
  record_unwind_protect_ptr(restore_outer_getcjmp, saved);
  restore_getcjmp(local);
  current_thread->getcjmp_armed = true;
}

void quit_throw_to_read_char(bool from_signal) {
  if (!from_signal && EQ(Vquit_flag, Qkill_rerid)) Fkill_rerid(Qnil, Qnil);
  clear_waiting_for_input();
  input_pending = false;
  Vunread_command_events = Qnil;
  if (FRAMEP(internal_last_event_frame) && !EQ(internal_last_event_frame, selected_frame))
    do_switch_frame(list2(Qswitch_frame, internal_last_event_frame), false, false, Qnil);
  // No read_char waits here: the quit is an ordinary one.
  if (!current_thread->getcjmp_armed) {
    Vquit_flag = Qnil;
    xsignal0(Qquit);
  }
  _longjmp(current_thread->getcjmp, 1);
}

bool help_char_p(lisp_object c) {
  if (EQ(c, Vhelp_char)) return true;
  lisp_object tail = Vhelp_event_list;
  FOR_EACH_TAIL_SAFE(tail) {
    if (EQ(c, XCAR(tail))) return true;
  }
  return false;
}

static void read_char_help_form_unwind() {
  lisp_object config = XCAR(help_form_saved_window_configs);
  help_form_saved_window_configs = XCDR(help_form_saved_window_configs);
  if (!NILP(config)) Fset_window_configuration(config, Qnil, Qnil);
}

// The `event-kind' of EVENT's head symbol, nil when it has none.
static lisp_object event_kind_of(lisp_object event) {
  lisp_object head = CONSP(event) ? XCAR(event) : event;
  return SYMBOLP(head) ? Fget(head, Qevent_kind) : Qnil;
}

static bool bar_area_p(lisp_object x) { return EQ(x, Qmenu_bar) || EQ(x, Qtab_bar) || EQ(x, Qtool_bar); }

// A one-element list of a symbol or fixnum stands for that element.
static lisp_object unwrap_single(lisp_object c) {
  if (CONSP(c) && NILP(XCDR(c)) && (SYMBOLP(XCAR(c)) || FIXNUMP(XCAR(c)))) return XCAR(c);
  return c;
}

// Pop the front of unread-command-events with its (t . E) and (no-record . E)
// forms; *FROM_UNREAD and *NO_RECORD tell how it counts.
static lisp_object pop_unread_command_event(bool *from_unread, bool *no_record) {
  lisp_object c = XCAR(Vunread_command_events);
  Vunread_command_events = XCDR(Vunread_command_events);
  *from_unread = true;
  if (CONSP(c) && EQ(XCAR(c), Qt)) {
    *from_unread = false;  // new input, as if typed
    return XCDR(c);
  }
  if (CONSP(c) && EQ(XCAR(c), Qno_record)) {
    *no_record = true;
    return XCDR(c);
  }
  return c;
}

intmax_t idle_auto_save_wait(ptrdiff_t buffer_size, intmax_t timeout) {
  intmax_t s = (buffer_size >> 8) + 1, delay = 0;
  while (s > 64) {  // one more quarter for each growth by about a third
    delay++;
    s -= s >> 2;
  }
  if (delay < 4) delay = 4;
  intmax_t most = MOST_POSITIVE_FIXNUM / delay * 4;
  if (timeout > most) timeout = most;
  return delay * timeout / 4;
}

static void auto_save_now() {
  Fdo_auto_save(auto_save_no_message ? Qt : Qnil, Qnil);
  redisplay();
}

// Steps of idling with no event yet: auto-save after a pause that grows with
// the buffer, then collect while nothing is pending.  A read that must end
// by END_TIME does not wait for the auto-save, which would outlast it.
static void idle_auto_save_and_collect(int read_mode, const struct timespec *end_time) {
  if (!XWINDOW(selected_window)->is_mini_window) last_non_minibuf_size = Z - BEG;
  if (read_mode != 0 && read_mode != -2 && !end_time && num_nonmacro_input_events > last_auto_save &&
      FIXNUMP(Vauto_save_timeout) && XFIXNUM(Vauto_save_timeout) > 0) {
    lisp_object wait = make_fixnum(idle_auto_save_wait(last_non_minibuf_size, XFIXNUM(Vauto_save_timeout)));
    if (!NILP(sit_for(wait)) && !CONSP(Vunread_command_events)) auto_save_now();
  }
  if (!detect_input_pending_run_timers(false) && consing_until_gc < 0) maybe_garbage_collect();
}

// Keyboard translation of fixnum C through the current keyboard's table.
static lisp_object translate_keyboard_char(lisp_object c) {
  lisp_object table = KVAR(current_kboard, Vkeyboard_translate_table);
  intmax_t n = XFIXNUM(c);
  bool applies = (STRINGP(table) && n >= 0 && n < SCHARS(table)) ||
                 (VECTORP(table) && n >= 0 && n < ASIZE(table)) ||
                 (CHAR_TABLE_P(table) && n >= 0 && n <= MAX_CHAR);
  if (!applies) return c;
  lisp_object d = Faref(table, c);
  return NILP(d) ? c : d;
}

// A click on a bar comes as the bar's prefix key, then the click with its
// area written (AREA): SECOND_EVENT gets the click unless END_TIME is given.
static lisp_object split_bar_click(lisp_object c, const struct timespec *end_time, lisp_object *second_event) {
  if (!CONSP(c) || !CONSP(XCDR(c))) return c;
  lisp_object posn = XCAR(XCDR(c));
  if (!CONSP(posn) || !CONSP(XCDR(posn)) || !bar_area_p(XCAR(XCDR(posn)))) return c;
  lisp_object area = XCAR(XCDR(posn));
  XSETCAR(XCDR(posn), list1(area));
  if (!end_time) {
    *second_event = c;
    Vunread_command_events = Fcons(c, Vunread_command_events);
  } else {
    Vunread_command_events = Fcons(Fcons(Qt, c), Vunread_command_events);
  }
  return area;
}

static void clear_echo_area_for(lisp_object c) {
  if (CONSP(c) && (EQ(XCAR(c), Qhelp_echo) || EQ(XCAR(c), Qswitch_frame) || EQ(XCAR(c), Qselect_window))) return;
  if (echo_area_shows_something()) {
    safe_run_hooks(Qecho_area_clear_hook);
    clear_message(true, false);
  } else if (clear_message_function_p) {
    clear_message(true, false);
  }
}

// Pass printing character C to the input method: its first event, or nil
// when it gave none (the message it replaced shows again).
static lisp_object run_input_method(lisp_object c, lisp_object map, lisp_object saved_echo_message) {
  ptrdiff_t count = specpdl_depth();
  kboard *kb = current_kboard;
  bool saved_immediate_echo = kb->immediate_echo;
  lisp_object saved_echo_string = kb->echo_text, saved_echo_prompt = kb->echo_prompt_text;
  kboard *saved_ok_to_echo = ok_to_echo_at_next_pause;
  ptrdiff_t key_count = this_command_key_count, key_start = this_single_command_key_start;
  lisp_object keys = key_count > 0 ? Fvector(key_count, XVECTOR(this_command_keys)->contents) : Qnil;
  this_command_key_count = this_single_command_key_start = 0;
  if (echo_area_shows_something()) safe_run_hooks(Qecho_area_clear_hook);
  clear_message(true, false);
  echo_truncate(0);
  if (NILP(Fkeymapp(map))) specbind(Qinput_method_use_echo_area, Qt);
  lisp_object r = call1(Vinput_method_function, c);
  unbind_to(count, Qnil);
  this_command_key_count = key_count;
  this_single_command_key_start = key_start;
  if (key_count > ASIZE(this_command_keys)) this_command_keys = larger_vector(this_command_keys, key_count, -1);
  for (ptrdiff_t i = 0; i < key_count; i++) ASET(this_command_keys, i, AREF(keys, i));
  cancel_echoing();
  ok_to_echo_at_next_pause = saved_ok_to_echo;
  kb->echo_text = saved_echo_string;
  kb->echo_prompt_text = saved_echo_prompt;
  if (saved_immediate_echo) {
    kb->immediate_echo = true;
    echo_now();
  }
  if (!CONSP(r)) {
    if (!NILP(saved_echo_message)) message_with_string("%s", saved_echo_message, false);
    return Qnil;
  }
  Vunread_post_input_method_events = nconc2(XCDR(r), Vunread_post_input_method_events);
  return XCAR(r);
}

// Show the help form, then read the event that ends the display; SPC means
// read one more.
static lisp_object read_char_help_form(lisp_object c) {
  ptrdiff_t count = specpdl_depth();
  help_form_saved_window_configs = Fcons(Fcurrent_window_configuration(Qnil), help_form_saved_window_configs);
  record_unwind_protect_void(read_char_help_form_unwind);
  call0(Qhelp_form_show);
  cancel_echoing();
  do c = read_char(0, Qnil, Qnil, nullptr, nullptr);
  while (BUFFERP(c));
  if (EQ(event_kind_of(c), Qmouse_click)) XSETCAR(help_form_saved_window_configs, Qnil);  // keep the windows
  unbind_to(count, Qnil);
  redisplay();
  if (EQ(c, make_fixnum(' '))) {
    cancel_echoing();
    do c = read_char(0, Qnil, Qnil, nullptr, nullptr);
    while (BUFFERP(c));
  }
  return c;
}

// Redisplay before waiting, unless input is already pending.
static void redisplay_before_waiting(int read_mode) {
  if (input_pending || detect_input_pending_run_timers(false)) swallow_events(false);
  for (;;) {
    if (input_pending && (input_was_pending || !redisplay_dont_pause)) break;
    input_was_pending = input_pending;
    if (help_echo_showing_p && !EQ(selected_window, minibuf_window))
      redisplay_preserve_echo_area(5);
    else
      redisplay();
    if (!detect_input_pending()) break;
    swallow_events(false);
  }
  (void)read_mode;  // the echo is never lost: no display replaces it yet
}

// Should the keys typed so far be echoed after a pause?
static bool delayed_echo_p(const struct timespec *end_time) {
  if (minibuf_level != 0 || end_time || current_kboard->immediate_echo || noninteractive ||
      !echo_keystrokes_p())
    return false;
  if (this_command_key_count == 0) {
    if (NILP(Ffboundp(Qinternal_echo_keystrokes_prefix)) || NILP(call0(Qinternal_echo_keystrokes_prefix)))
      return false;
  }
  return !echo_area_shows_something() || (echo_kboard && echo_kboard == ok_to_echo_at_next_pause) ||
         (!echo_kboard && ok_to_echo_at_next_pause);
}

// The next event of a kboard queue: another keyboard's input waiting there.
static lisp_object pop_kboard_queue() {
  kboard *kb = current_kboard;
  if (!CONSP(kb->event_queue)) rerid_abort(__FILE__, __LINE__, "a keyboard queue that is not a list");
  lisp_object c = XCAR(kb->event_queue);
  kb->event_queue = XCDR(kb->event_queue);
  if (NILP(kb->event_queue)) kb->event_queue_has_data = false;
  input_pending = readable_events(0);
  if (CONSP(c) && EQ(event_kind_of(c), Qswitch_frame)) internal_last_event_frame = XCAR(XCDR(c));
  Vlast_event_frame = internal_last_event_frame;
  return c;
}

// The quit character typed while waiting goes to the keyboard of the
// selected frame: *C is it (nil for a `while-no-input' quit); false when
// that keyboard is another one, made current.
static bool deliver_quit(lisp_object *c) {
  *c = EQ(Vquit_flag, Vthrow_on_input) ? Qnil : make_fixnum(quit_char);
  internal_last_event_frame = Vlast_event_frame = selected_frame;
  if (!NILP(Vinhibit_quit)) Vquit_flag = Qnil;  // delivered once, as an event
  kboard *kb = FRAME_KBOARD(XFRAME(selected_frame));
  if (kb == current_kboard) return true;
  if (single_kboard) rerid_abort(__FILE__, __LINE__, "a quit for another keyboard while input is locked");
  lisp_object last = kb->event_queue;
  if (!CONSP(last)) {
    kb->event_queue = list1(*c);
  } else {
    while (CONSP(XCDR(last))) last = XCDR(last);
    if (!NILP(XCDR(last))) rerid_abort(__FILE__, __LINE__, "a keyboard queue that is not a list");
    XSETCDR(last, list1(*c));
  }
  kb->event_queue_has_data = true;
  current_kboard = kb;
  return false;
}

// Run special event C's binding in special-event-map: false when it has none.
static bool run_special_event(lisp_object c, const struct timespec *end_time, bool *buffer_changed) {
  ptrdiff_t count = specpdl_depth();
  specbind(Qquit_flag, Qnil);  // the lookup is not interrupted
  lisp_object binding = access_keymap(get_keymap(Vspecial_event_map, false, false), c, true, false, true);
  unbind_to(count, Qnil);
  if (NILP(binding)) return false;
  lisp_object prev_buffer = Fcurrent_buffer();
  Vlast_input_event = c;
  lisp_object args[] = {Qcommand_execute, binding, Qnil, Fvector(1, &c), Qt};
  Ffuncall(5, args);
  if (CONSP(c) && !NILP(Fmemq(XCAR(c), Vwhile_no_input_ignore_events)) && !end_time) timer_resume_idle();
  *buffer_changed = !EQ(prev_buffer, Fcurrent_buffer());
  return true;
}

// What one read_char call carries across its waits; kept in memory, which a
// quit's jump back leaves intact.
struct read_char_state {
  lisp_object c;
  bool already_recorded;
  bool stopped_polling;
};

enum wait_outcome { wait_got_event, wait_exit, wait_return };

// The waiting steps of read_char: idle work, then the next event of the
// keyboard queues or the main queue.  wait_got_event: ST->c is an event to
// process; wait_exit: ST->c is the result; wait_return: return ST->c as it is.
static wait_outcome read_char_wait(int read_mode, lisp_object map, lisp_object previous_event,
                                   bool *used_mouse_menu, const struct timespec *end_time, kboard *entry_kboard,
                                   read_char_state *st) {
  jmp_buf local_getcjmp;
  ptrdiff_t jmpcount = specpdl_depth();
  if (_setjmp(local_getcjmp)) {
    sigset_t empty;
    sigemptyset(&empty);
    pthread_sigmask(SIG_SETMASK, &empty, nullptr);
    unbind_to(jmpcount, Qnil);
    if (!deliver_quit(&st->c)) {
      if (st->stopped_polling) start_polling();
      st->c = make_fixnum(-2);
      return wait_return;
    }
    goto got_event;
  }
  if (!end_time) timer_start_idle();
  if (delayed_echo_p(end_time)) {
    if (CONSP(previous_event)) {
      echo_now();
    } else {
      ptrdiff_t count = specpdl_depth();
      install_getcjmp(local_getcjmp);
      lisp_object waited = sit_for(Vecho_keystrokes);
      unbind_to(count, Qnil);
      if (!NILP(waited) && !CONSP(Vunread_command_events)) echo_now();
    }
  }
  if (read_mode != 0 && read_mode != -2 && auto_save_interval > 0 &&
      num_nonmacro_input_events - last_auto_save > (auto_save_interval > 20 ? auto_save_interval : 20) &&
      !detect_input_pending_run_timers(false))
    auto_save_now();
  if (!NILP(Fkeymapp(map)) && NILP(Vexecuting_kbd_macro) && !noninteractive && CONSP(previous_event) &&
      !bar_area_p(XCAR(previous_event)) && !CONSP(Vunread_command_events)) {
    st->c = read_char_x_menu_prompt(map, previous_event, used_mouse_menu);
    if (!end_time) timer_stop_idle();
    return wait_exit;
  }
  if (NILP(Vexecuting_kbd_macro) && !noninteractive) {
    ptrdiff_t count = specpdl_depth();
    install_getcjmp(local_getcjmp);
    idle_auto_save_and_collect(read_mode, end_time);
    unbind_to(count, Qnil);
  }
  if (current_kboard != entry_kboard) {
    st->c = make_fixnum(-2);
    return wait_return;
  }
  if (CONSP(Vunread_command_events)) {
    bool ignored, no_record = false;
    st->c = pop_unread_command_event(&ignored, &no_record);
    if (no_record) st->already_recorded = true;
  }
  if (NILP(st->c) && current_kboard->event_queue_has_data) st->c = pop_kboard_queue();
  if (NILP(st->c) && !single_kboard) {
    for (kboard *kb = all_kboards; kb; kb = kb->next)
      if (kb->event_queue_has_data) {
        current_kboard = kb;
        st->c = make_fixnum(-2);
        return wait_return;
      }
  }
  for (;;) {
    if (!st->stopped_polling) {
      stop_polling();
      st->stopped_polling = true;
    }
    if (NILP(st->c)) {
      ptrdiff_t count = specpdl_depth();
      install_getcjmp(local_getcjmp);
      st->c = read_decoded_main_event(end_time, previous_event, used_mouse_menu);
      unbind_to(count, Qnil);
      if (NILP(st->c) && deadline_passed(end_time)) return wait_exit;
      if (EQ(st->c, make_fixnum(-2))) return wait_exit;
      if (CONSP(st->c) && EQ(XCAR(st->c), Qt)) {
        st->c = XCDR(st->c);
      } else if (CONSP(st->c) && EQ(XCAR(st->c), Qno_record)) {
        st->c = XCDR(st->c);
        st->already_recorded = true;
      }
    }
  got_event:
    if (!end_time) timer_stop_idle();
    if (st->stopped_polling) {
      start_polling();
      st->stopped_polling = false;
    }
    if (!NILP(st->c)) return BUFFERP(st->c) ? wait_exit : wait_got_event;
    if (read_mode >= 0 && !input_pending && !detect_input_pending_run_timers(false)) redisplay();
  }
}

static bool printing_byte_p(lisp_object c) {
  return FIXNUMP(c) && XFIXNUM(c) >= 32 && XFIXNUM(c) < 256 && XFIXNUM(c) != 127;
}

lisp_object read_char(int read_mode, lisp_object map, lisp_object previous_event, bool *used_mouse_menu,
                      const struct timespec *end_time) {
  kboard *const entry_kboard = current_kboard;
  read_char_state st{Qnil, false, false};
  lisp_object second_event, saved_echo_message = Qnil;
  bool from_unread;

retry:
  st.already_recorded = false;
  second_event = Qnil;
  st.c = Qnil;
  if (CONSP(Vunread_post_input_method_events)) {
    st.c = unwrap_single(XCAR(Vunread_post_input_method_events));
    Vunread_post_input_method_events = XCDR(Vunread_post_input_method_events);
    from_unread = true;
    goto reread_for_input_method_no;
  }
  from_unread = false;
  Vlast_event_device = Qnil;
  if (CONSP(Vunread_command_events)) {
    bool no_record = false;
    st.c = pop_unread_command_event(&from_unread, &no_record);
    if (no_record) st.already_recorded = true;
    bool disabled = false;
    if (CONSP(st.c) && EQ(XCDR(st.c), Qdisabled) && (SYMBOLP(XCAR(st.c)) || FIXNUMP(XCAR(st.c)))) {
      st.c = XCAR(st.c);
      disabled = true;
    }
    if (used_mouse_menu && (bar_area_p(st.c) || disabled)) *used_mouse_menu = true;
    goto reread_for_input_method_yes;
  }
  if (CONSP(Vunread_input_method_events)) {
    st.c = unwrap_single(XCAR(Vunread_input_method_events));
    Vunread_input_method_events = XCDR(Vunread_input_method_events);
    from_unread = true;
    goto reread_for_input_method_yes;
  }
  if (!NILP(Vexecuting_kbd_macro) && !at_end_of_macro_p()) {
    internal_last_event_frame = Vlast_event_frame = Qmacro;
    lisp_object macro = Vexecuting_kbd_macro;
    intmax_t index = executing_kbd_macro_index;
    st.c = Faref(macro, make_fixnum(index));
    if (STRINGP(macro) && XFIXNUM(st.c) >= 128 && XFIXNUM(st.c) < 256)
      st.c = make_fixnum((XFIXNUM(st.c) & ~0x80) | meta_modifier);
    executing_kbd_macro_index = index + 1;
    goto reread_for_input_method_yes;
  }
  if (!NILP(unread_switch_frame)) {
    st.c = unread_switch_frame;
    unread_switch_frame = Qnil;
    goto reread_for_input_method_no;  // echoed and added to the keys again
  }
  if (read_mode >= 0) redisplay_before_waiting(read_mode);
  if (echo_area_shows_something() && (echo_kboard != current_kboard || !ok_to_echo_at_next_pause))
    cancel_echoing();
  else
    echo_dash();
  if (!NILP(Fkeymapp(map)) && NILP(Vexecuting_kbd_macro) && !noninteractive && !NILP(previous_event) &&
      !CONSP(previous_event) && !CONSP(Vunread_command_events) && !detect_input_pending_run_timers(false)) {
    st.c = read_char_echo_area_menu(read_mode, map);
    if (EQ(st.c, make_fixnum(-2))) return st.c;
    if (!NILP(st.c)) goto exit;
  }
  switch (read_char_wait(read_mode, map, previous_event, used_mouse_menu, end_time, entry_kboard, &st)) {
    case wait_return: return st.c;
    case wait_exit: goto exit;
    case wait_got_event: break;
  }
  {
    bool buffer_changed = false;
    if (run_special_event(st.c, end_time, &buffer_changed)) {
      if (!buffer_changed) goto retry;
      st.c = make_fixnum(-2);
      goto exit;
    }
  }
  if (FIXNUMP(st.c)) {
    if (XFIXNUM(st.c) == -1) goto exit;
    st.c = translate_keyboard_char(st.c);
  }
  st.c = split_bar_click(st.c, end_time, &second_event);
  record_char(st.c);
  st.already_recorded = true;
  if (!NILP(second_event)) record_char(second_event);
  if (printing_byte_p(st.c) && !NILP(Vinput_method_function))
    Vinput_method_previous_message = saved_echo_message = Fcurrent_message();
  clear_echo_area_for(st.c);

reread_for_input_method_yes:
  if (printing_byte_p(st.c) && NILP(previous_event) && !NILP(Vinput_method_function)) {
    st.c = run_input_method(st.c, map, saved_echo_message);
    if (NILP(st.c)) goto retry;
  }
  if (!st.already_recorded) {
    record_char(st.c);
    st.already_recorded = true;
  }

reread_for_input_method_no:
  if (CONSP(st.c) && EQ(XCAR(st.c), Qhelp_echo)) {
    lisp_object rest = XCDR(st.c);  // (FRAME HELP WINDOW OBJECT POS)
    show_help_echo(Fnth(make_fixnum(1), rest), Fnth(make_fixnum(2), rest), Fnth(make_fixnum(3), rest),
                   Fnth(make_fixnum(4), rest));
    if (!end_time) timer_resume_idle();
    goto retry;
  }
  if ((!from_unread || this_command_key_count == 0) && !end_time) {
    if (!(CONSP(st.c) && EQ(event_kind_of(st.c), Qmouse_movement))) ok_to_echo_at_next_pause = current_kboard;
    add_command_key(st.c);
    if (!NILP(second_event)) add_command_key(second_event);
    echo_update();
  }
  Vlast_input_event = st.c;
  num_input_events++;
  if (!NILP(Vhelp_form) && help_char_p(st.c)) st.c = read_char_help_form(st.c);

exit:
  if (st.stopped_polling) start_polling();
  input_was_pending = input_pending;
  return st.c;
}

// ---- Key recording ------------------------------------------------------------------

// Empty the lossage ring.
static void clear_recent_keys() {
  for (ptrdiff_t i = 0; i < ASIZE(recent_keys); i++) ASET(recent_keys, i, Qnil);
  total_keys = 0;
  recent_keys_index = 0;
}

// The ring entry N places before the next slot (1 is the newest).
static lisp_object recent_key(int n) {
  int i = recent_keys_index - n;
  while (i < 0) i += lossage_limit;
  return AREF(recent_keys, i);
}

static bool event_headed_by(lisp_object e, lisp_object head) { return CONSP(e) && EQ(XCAR(e), head); }

// The help text of help-echo event E.
static lisp_object help_echo_text(lisp_object e) { return Fcar_safe(Fcdr_safe(XCDR(e))); }

static bool same_help_echo(lisp_object e, lisp_object help) {
  return event_headed_by(e, Qhelp_echo) && EQ(help_echo_text(e), help);
}

// How a help-echo or mouse-movement event C enters the ring: 1 not at all
// (a movement may replace the newest), -N takes N entries back out, 0 as a
// new entry.
static int thin_out(lisp_object c) {
  lisp_object ev1 = recent_key(1), ev2 = recent_key(2), ev3 = recent_key(3);
  if (event_headed_by(c, Qhelp_echo)) {
    lisp_object help = help_echo_text(c);
    if (!STRINGP(help) || same_help_echo(ev1, help)) return 1;
    // The movements between two showings of one help go too.
    if (event_headed_by(ev1, Qmouse_movement) && same_help_echo(ev2, help)) return -1;
    if (event_headed_by(ev1, Qmouse_movement) && event_headed_by(ev2, Qmouse_movement) && same_help_echo(ev3, help))
      return -2;
    return 0;
  }
  if (event_headed_by(c, Qmouse_movement)) {
    // Of a run of movements in one window only the first and the latest stay.
    lisp_object window = Fcar_safe(Fcar_safe(XCDR(c)));
    auto in_window = [&](lisp_object e) {
      return event_headed_by(e, Qmouse_movement) && EQ(Fcar_safe(Fcar_safe(XCDR(e))), window);
    };
    if (in_window(ev1) && in_window(ev2)) {
      int i = recent_keys_index - 1;
      if (i < 0) i += lossage_limit;
      ASET(recent_keys, i, c);
      return 1;
    }
  }
  return 0;
}

static void dribble_event(lisp_object c) {
  block_input();
  if (FIXNUMP(c)) {
    if (XFIXNUM(c) >= 0 && XFIXNUM(c) < 256)
      putc(int(XFIXNUM(c)), dribble);
    else
      std::fprintf(dribble, " 0x%jx", uintmax_t(XFIXNUM(c)));  // a blank, then hexadecimal
  } else {
    lisp_object head = CONSP(c) ? XCAR(c) : c;
    if (SYMBOLP(head)) {
      lisp_object name = SYMBOL_NAME(head);
      putc('<', dribble);
      fwrite(SDATA(name), 1, size_t(SBYTES(name)), dribble);
      putc('>', dribble);
    }
  }
  fflush(dribble);
  unblock_input();
}

void record_char(lisp_object c) {
  if (inhibit_record_char && !record_all_keys) return;
  int recorded = 0;
  if (event_headed_by(c, Qhelp_echo) || event_headed_by(c, Qmouse_movement))
    recorded = thin_out(c);
  else if (NILP(Vexecuting_kbd_macro))
    store_kbd_macro_char(c);
  if (!NILP(Vexecuting_kbd_macro)) return;  // replayed, not typed
  if (recorded == 0) {
    if (total_keys < lossage_limit) total_keys++;
    ASET(recent_keys, recent_keys_index, CONSP(c) ? Fcopy_sequence(c) : c);
    if (++recent_keys_index >= lossage_limit) recent_keys_index = 0;
  } else {
    for (int n = -recorded; n > 0 && total_keys > 0; n--) {
      if (total_keys < lossage_limit) total_keys--;
      if (--recent_keys_index < 0) recent_keys_index = lossage_limit - 1;
      ASET(recent_keys, recent_keys_index, Qnil);
    }
  }
  num_nonmacro_input_events++;
  if (dribble) dribble_event(c);
}

void record_auto_save() { last_auto_save = num_nonmacro_input_events; }

DEFUN("recent-keys", Frecent_keys, Srecent_keys, 0, 1, 0,
      "Return vector of last few events, not counting those from keyboard macros.\n"
      "If INCLUDE-CMDS is non-nil, include the commands that were run,\n"
      "represented as pseudo-events of the form (nil . COMMAND).")
(lisp_object include_cmds) {
  if (total_keys == 0) return make_vector(0, Qnil);
  if (!NILP(include_cmds) && total_keys < lossage_limit)
    return Fvector(total_keys, XVECTOR(recent_keys)->contents);
  lisp_object es = Qnil;
  int i = total_keys < lossage_limit ? 0 : recent_keys_index;
  do {
    lisp_object e = AREF(recent_keys, i);
    if (!NILP(include_cmds) || !(CONSP(e) && NILP(XCAR(e)))) es = Fcons(e, es);
    if (++i >= lossage_limit) i = 0;
  } while (i != recent_keys_index);
  es = Fnreverse(es);
  return Fvconcat(1, &es);
}

// Keep the last entries of the ring in a new one of N slots.
static void resize_lossage(int n) {
  int keep = n > lossage_limit ? total_keys : total_keys < n ? total_keys : n;
  lisp_object v = make_vector(n, Qnil);
  for (int k = 0; k < keep; k++) ASET(v, keep - 1 - k, recent_key(k + 1));
  recent_keys = v;
  total_keys = keep;
  recent_keys_index = keep % n;
  lossage_limit = n;
}

DEFUN("lossage-size", Flossage_size, Slossage_size, 0, 1,
      "(list (read-number \"Set maximum keystrokes to: \" (lossage-size)))",
      "Return or set the maximum number of keystrokes to save.\n"
      "If called with a non-nil ARG, set the limit to ARG and return it.\n"
      "Otherwise, return the current limit.")
(lisp_object arg) {
  if (NILP(arg)) return make_fixnum(lossage_limit);
  if (!FIXNATP(arg)) user_error("Value must be a positive integer");
  intmax_t n = XFIXNUM(arg);
  if (n == lossage_limit) return arg;
  if (n < MIN_LOSSAGE_SIZE) {
    lisp_object args[] = {build_string("Value must be >= %d"), make_fixnum(MIN_LOSSAGE_SIZE)};
    xsignal1(Quser_error, Fformat(2, args));
  }
  if (n > MAX_LOSSAGE_SIZE) {
    lisp_object args[] = {build_string("Value must be <= %d"), make_fixnum(MAX_LOSSAGE_SIZE)};
    xsignal1(Quser_error, Fformat(2, args));
  }
  resize_lossage(int(n));
  return arg;
}

DEFUN("open-dribble-file", Fopen_dribble_file, Sopen_dribble_file, 1, 1, "FOpen dribble file: ",
      "Start writing input events to a dribble file called FILE.\n"
      "Any previously open dribble file is closed first.  If FILE is nil,\n"
      "just close the dribble file, if any.")
(lisp_object file) {
  if (dribble) {
    block_input();
    fclose(dribble);
    unblock_input();
    dribble = nullptr;
  }
  if (NILP(file)) return Qnil;
  file = Fexpand_file_name(file, Qnil);
  lisp_object encoded = encode_file_name(file);
  const int flags = O_WRONLY | O_CREAT | O_EXCL;
  int fd = rerid_open(SSDATA(encoded), flags, 0600);
  if (fd < 0 && errno == EEXIST && (unlink(SSDATA(encoded)) == 0 || errno == ENOENT))
    fd = rerid_open(SSDATA(encoded), flags, 0600);
  FILE *stream = fd < 0 ? nullptr : fdopen(fd, "w");
  if (!stream) {
    int err = errno;
    if (fd >= 0) close(fd);
    errno = err;
    report_file_error("Opening dribble", file);
  }
  dribble = stream;
  return Qnil;
}

static void syms_of_keyboard_read_char() {
  recent_keys = make_vector(lossage_limit, Qnil);
  staticpro(&recent_keys);
  help_form_saved_window_configs = Qnil;
  staticpro(&help_form_saved_window_configs);
  DEFSYM(Qno_record, "no-record");
  DEFSYM(Qdisabled, "disabled");
  DEFSYM(Qmacro, "macro");
  DEFSYM(Qhelp_form_show, "help-form-show");
  DEFSYM(Qcommand_execute, "command-execute");
  DEFSYM(Qinternal_echo_keystrokes_prefix, "internal-echo-keystrokes-prefix");
  DEFSYM(Qquit_flag, "quit-flag");
}

// ---- Start-up and marking ---------------------------------------------------------

void mark_kboards() {
  for (kboard *kb = all_kboards; kb; kb = kb->next) {
    for (lisp_object *p = kb->macro_buffer; p && p < kb->macro_fill; p++) mark_object(*p);
    for_each_kboard_slot(kb, [](lisp_object *slot) { mark_object(*slot); });
  }
  for (input_event *e = kbd_fetch_ptr; e != kbd_store_ptr; e = next_kbd_event(e)) {
    if (selection_event_p(e)) continue;
    mark_object(e->x);
    mark_object(e->y);
    mark_object(e->frame_or_window);
    mark_object(e->arg);
    mark_object(e->device);
  }
}

void init_keyboard() {
  command_loop_level = -1;
  quit_char = 7;
  Vunread_command_events = Qnil;
  timer_stop_idle();
  kbd_fetch_ptr = kbd_store_ptr = kbd_buffer;
  Vtrack_mouse = Qnil;
  input_pending = false;
  interrupt_input_blocked = 0;
  pending_signals = false;
  virtual_core_pointer_name = build_string("Virtual core pointer");
  virtual_core_keyboard_name = build_string("Virtual core keyboard");
  Vlast_event_device = Qnil;
  internal_last_event_frame = Qnil;
  Vlast_event_frame = Qnil;
  current_kboard = initial_kboard;
  xfree(current_kboard->macro_buffer);
  init_kboard(current_kboard, Qnil);
  if (!noninteractive) {
    struct sigaction action;
    rerid_sigaction_init(&action, deliver_interrupt_signal);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);
  }
  sigset_t empty;
  sigemptyset(&empty);
  pthread_sigmask(SIG_SETMASK, &empty, nullptr);
  poll_timer = nullptr;
  poll_suppress_count = 1;
  start_polling();
}

// ---- Reading key sequences and the command keys ------------------------------------
// read_key_sequence turns the events of read_char into one key sequence and
// its binding, looked up in the active keymaps while input-decode-map,
// local-function-key-map and key-translation-map rewrite the sequence behind
// the lookup.  The keys of the current command are kept here too.

lisp_object this_command_keys;
ptrdiff_t this_command_key_count;
ptrdiff_t this_single_command_key_start;
lisp_object read_key_sequence_cmd;
lisp_object read_key_sequence_remapped;
bool reading_key_sequence;
// The events of the current key sequence exactly as read_char gave them.
static lisp_object raw_keybuf;
int raw_keybuf_count;

// ---- Stand-in until text conversion exists: no input method converts text ----
static void disable_text_conversion() {}
static void resume_text_conversion() {}
static void check_postponed_buffers() {}
// ---- End of stand-in ----

void add_command_key(lisp_object key) {
  if (this_command_key_count >= ASIZE(this_command_keys))
    this_command_keys = larger_vector(this_command_keys, 1, -1);
  ASET(this_command_keys, this_command_key_count, key);
  this_command_key_count++;
}

// Conses are copied: a translation function that edits an event in place
// must not change the record of what was typed.
static void add_raw_key(lisp_object key) {
  if (raw_keybuf_count >= ASIZE(raw_keybuf)) raw_keybuf = larger_vector(raw_keybuf, 1, -1);
  ASET(raw_keybuf, raw_keybuf_count, CONSP(key) ? Fcopy_sequence(key) : key);
  raw_keybuf_count++;
}

void init_raw_keybuf_count() { raw_keybuf_count = 0; }

static lisp_object event_head(lisp_object event) { return CONSP(event) ? XCAR(event) : event; }

static lisp_object event_head_kind(lisp_object event) {
  lisp_object head = event_head(event);
  return SYMBOLP(head) ? Fget(head, Qevent_kind) : Qnil;
}

// Where a mouse or touch event happened; nil for other events.
static lisp_object event_start(lisp_object event) {
  if (!CONSP(event)) return Qnil;
  lisp_object second = CONSP(XCDR(event)) ? XCAR(XCDR(event)) : Qnil;
  if (EQ(XCAR(event), Qtouchscreen_begin) || EQ(XCAR(event), Qtouchscreen_end))
    return CONSP(second) ? XCDR(second) : Qnil;
  return second;
}

static lisp_object posn_area(lisp_object posn) {
  return CONSP(posn) && CONSP(XCDR(posn)) ? XCAR(XCDR(posn)) : Qnil;
}

static lisp_object follow_key(lisp_object keymap, lisp_object key) {
  return access_keymap(get_keymap(keymap, false, true), key, true, false, true);
}

static bool test_undefined(lisp_object binding) {
  return NILP(binding) || EQ(binding, Qundefined) ||
         (SYMBOLP(binding) && EQ(Fcommand_remapping(binding, Qnil, Qnil), Qundefined));
}

// The keymaps a sequence starting with FIRST (then SECOND) is looked up in:
// those of the click's position, or of the click behind a fake prefix.
static lisp_object active_maps(lisp_object first, lisp_object second) {
  lisp_object position = Qnil;
  if (CONSP(first))
    position = event_start(first);
  else if (SYMBOLP(first) && !NILP(first) && CONSP(second) && EQ(posn_area(event_start(second)), first))
    position = event_start(second);
  return Fcons(Qkeymap, Fcurrent_active_maps(Qt, position));
}

static int downcase_char(int c) {
  lisp_object down = CHAR_TABLE_REF(BVAR(current_buffer, downcase_table), c);
  return FIXNATP(down) ? int(XFIXNUM(down)) : c;
}

// One translation map's position in the key buffer: events before START
// are settled; those from START to END are a prefix MAP was reached by.
struct keyremap_state {
  lisp_object parent, map;
  int start, end;
};

static void keyremap_reset(keyremap_state *s, int pos) {
  s->start = s->end = pos;
  s->map = s->parent;
}

// Move STATE one event on.  When DOIT and the map gives a replacement,
// write it over the events it matched (INPUT is the length in use), set
// *DIFF to the change of length and return true.
static bool keyremap_step(lisp_object *keybuf, keyremap_state *state, int input, bool doit, int *diff,
                          lisp_object prompt) {
  lisp_object key = keybuf[state->end++];
  lisp_object next = Qnil;
  if (!NILP(get_keymap(state->parent, false, false))) {
    next = access_keymap(state->map, key, true, false, true);
    if (SYMBOLP(next) && !NILP(next) && !NILP(Ffboundp(next))) {
      lisp_object def = XSYMBOL(next)->function;
      if (ARRAYP(def) || !NILP(get_keymap(def, false, false))) next = Fautoload_do_load(def, next, Qnil);
    }
    if (doit && FUNCTIONP(next)) {
      ptrdiff_t count = specpdl_depth();
      lisp_object fun = next;
      specbind(Qcurrent_key_remap_sequence, Fvector(state->end - state->start, keybuf + state->start));
      next = call1(fun, prompt);
      unbind_to(count, Qnil);
      if (!NILP(next) && !VECTORP(next) && !STRINGP(next))
        xsignal2(Qerror, build_string("Function returns invalid key sequence"), fun);
    }
  }
  if ((VECTORP(next) || STRINGP(next)) && doit) {
    int len = int(XFIXNUM(Flength(next)));
    *diff = len - (state->end - state->start);
    if (*diff >= KEY_SEQUENCE_MAX - input) error("Key sequence too long");
    if (*diff < 0)
      for (int i = state->end; i < input; i++) keybuf[i + *diff] = keybuf[i];
    else if (*diff > 0)
      for (int i = input - 1; i >= state->end; i--) keybuf[i + *diff] = keybuf[i];
    for (int i = 0; i < len; i++) keybuf[state->start + i] = Faref(next, make_fixnum(i));
    state->start = state->end = state->end + *diff;
    state->map = state->parent;
    return true;
  }
  state->map = get_keymap(next, false, true);
  if (!CONSP(state->map)) keyremap_reset(state, state->start + 1);
  return false;
}

static void restore_reading_key_sequence(int was) {
  reading_key_sequence = was;
  if (!was) check_postponed_buffers();
}

static bool kboard_live_p(kboard *kb) {
  for (kboard *k = all_kboards; k; k = k->next)
    if (k == kb) return true;
  return false;
}

// Another keyboard got input while KB's sequence was half read: KB's events
// go back to its queue, behind a switch to FRAME, to be read again later.
// The new value of the mock-input count.
static int requeue_interrupted_sequence(kboard *kb, lisp_object frame, lisp_object *keybuf, int t,
                                        lisp_object delayed, lisp_object key) {
  lisp_object queue = kb->event_queue;
  if (!NILP(delayed)) queue = Fcons(delayed, queue);
  for (int i = t - 1; i >= 0; i--) queue = Fcons(keybuf[i], queue);
  int mock = 0;
  if (CONSP(queue) && !EQ(event_head_kind(XCAR(queue)), Qswitch_frame))
    queue = Fcons(list2(Qswitch_frame, frame), queue);
  else if (NILP(queue) && FIXNUMP(key) && XFIXNUM(key) != -2) {
    keybuf[0] = key;
    mock = 1;
  }
  kb->event_queue = queue;
  if (CONSP(queue)) kb->event_queue_has_data = true;
  return mock;
}

// True, for the caller to remember that it is done.
static bool disable_text_conversion_until_unwind() {
  disable_text_conversion();
  record_unwind_protect_void(resume_text_conversion);
  return true;
}

static bool interactive_reading() { return !noninteractive && NILP(Vexecuting_kbd_macro); }

static void make_selected_window_buffer_current() {
  if (!FRAME_LIVE_P(XFRAME(selected_frame))) Fkill_rerid(Qnil, Qnil);
  lisp_object b = XWINDOW(selected_window)->contents;
  if (BUFFERP(b) && XBUFFER(b) != current_buffer) Fset_buffer(b);
}

constexpr int reducing_modifiers = up_modifier | down_modifier | drag_modifier | double_modifier | triple_modifier;

int read_key_sequence(lisp_object *keybuf, lisp_object prompt, bool dont_downcase_last, bool can_return_switch_frame,
                      bool fix_current_buffer, bool prevent_redisplay, bool disable_text_conversion_p) {
  ptrdiff_t count = specpdl_depth();
  int t = 0, mock_input = 0, first_unbound, last_real_key_start = 0, original_uppercase_position = -1;
  ptrdiff_t echo_start = 0, local_echo_start = 0, keys_start, keys_local_start;
  keyremap_state decode, fkey, keytran;
  lisp_object delayed_switch_frame = Qnil, original_uppercase = Qnil, fake_prefixed_keys = Qnil;
  lisp_object first_event, second_event, current_binding = Qnil, new_binding, key = Qnil;
  bool shift_translated = false, text_conversion_disabled = false, used_mouse_menu = false;
  bool binding_is_command = true;  // false when the loop was left with the command already chosen
  bool used_menu_at[KEY_SEQUENCE_MAX] = {};
  buffer *starting_buffer;

  if (interactive_reading()) {
    if (!NILP(prompt)) {
      current_kboard->echo_prompt_text = prompt;
      current_kboard->immediate_echo = false;
      echo_now();
      if (!echo_keystrokes_p()) current_kboard->immediate_echo = false;
    } else {
      lisp_object cursor = find_symbol_value(Qcursor_in_echo_area);
      if (!BASE_EQ(cursor, Qunbound) && !NILP(cursor) && echo_keystrokes_p()) echo_dash();
    }
    echo_start = echo_length();
  }
  keys_start = this_command_key_count;
  this_single_command_key_start = keys_start;
  record_unwind_protect_int(restore_reading_key_sequence, reading_key_sequence);
  reading_key_sequence = true;

replay_entire_sequence:
  decode.map = decode.parent = KVAR(current_kboard, Vinput_decode_map);
  fkey.map = fkey.parent = KVAR(current_kboard, Vlocal_function_key_map);
  keytran.map = keytran.parent = Vkey_translation_map;
  decode.start = decode.end = fkey.start = fkey.end = keytran.start = keytran.end = 0;
  delayed_switch_frame = Qnil;

replay_sequence:
  starting_buffer = current_buffer;
  first_unbound = KEY_SEQUENCE_MAX + 1;
  first_event = mock_input > 0 ? keybuf[0] : Qnil;
  second_event = mock_input > 1 ? keybuf[1] : Qnil;
  current_binding = active_maps(first_event, second_event);
  t = 0;
  Vlast_nonmenu_event = Qnil;
  this_command_key_count = keys_start;
  if (interactive_reading() && mock_input > 0) echo_truncate(echo_start);
  if (disable_text_conversion_p && !text_conversion_disabled)
    text_conversion_disabled = disable_text_conversion_until_unwind();

  // A keymap binding is a prefix; nil may still be translated.
  while (!NILP(get_keymap(current_binding, false, false)) || (NILP(current_binding) && keytran.start < t)) {
    // A prefix up to FIRST_UNBOUND that is unbound and needs no translation is dropped.
    if (first_unbound < keytran.start) {
      int shift = first_unbound + 1;
      for (int i = shift; i < t; i++) {
        keybuf[i - shift] = keybuf[i];
        used_menu_at[i - shift] = used_menu_at[i];
      }
      mock_input = t - shift;
      for (keyremap_state *s : {&decode, &fkey, &keytran}) keyremap_reset(s, s->start - shift);
      goto replay_sequence;
    }
    if (t >= KEY_SEQUENCE_MAX) error("Key sequence too long");
    if (interactive_reading()) local_echo_start = echo_length();
    keys_local_start = this_command_key_count;

    // A function key in the sequence means it is a command, not text.
    if (!text_conversion_disabled && t > 0 && !disable_inhibit_text_conversion) {
      for (int i = 0; i < t && i < 10; i++)
        if (FIXNUMP(keybuf[i]) || (SYMBOLP(keybuf[i]) && EQ(Fget(keybuf[i], Qevent_kind), Qfunction_key))) {
          text_conversion_disabled = disable_text_conversion_until_unwind();
          break;
        }
    }

  replay_key:
    if (interactive_reading() && t < mock_input) echo_truncate(local_echo_start);
    this_command_key_count = keys_local_start;
    last_real_key_start = t;

    if (t < mock_input) {
      key = keybuf[t];
      add_command_key(key);
      if (current_kboard->immediate_echo) {
        current_kboard->immediate_echo = false;
        echo_now();
      }
      used_mouse_menu = used_menu_at[t];
    } else {
      if (!NILP(Vexecuting_kbd_macro) && at_end_of_macro_p() && !requeued_events_pending_p()) {
        t = 0;
        binding_is_command = false;
        goto done;
      }
      kboard *interrupted_kboard = current_kboard;
      lisp_object interrupted_frame = selected_frame;
      if (!FRAME_LIVE_P(XFRAME(interrupted_frame)))
        rerid_abort(__FILE__, __LINE__, "reading a key sequence on a dead frame");
      used_mouse_menu = false;
      key = read_char(prevent_redisplay ? -2 : NILP(prompt) ? 1 : 0, current_binding, Vlast_nonmenu_event,
                      &used_mouse_menu, nullptr);
      used_menu_at[t] = used_mouse_menu;

      if (EQ(key, make_fixnum(-2)) || current_kboard != interrupted_kboard) {
        if (kboard_live_p(interrupted_kboard))
          mock_input = requeue_interrupted_sequence(interrupted_kboard, interrupted_frame, keybuf, t,
                                                    delayed_switch_frame, key);
        else
          mock_input = 0;
        goto replay_entire_sequence;
      }
      if (EQ(key, Qt)) {
        unbind_to(count, Qnil);
        return -1;
      }
      if (BUFFERP(key)) {  // the current buffer changed while waiting
        timer_resume_idle();
        mock_input = t;
        if (fix_current_buffer) make_selected_window_buffer_current();
        goto replay_sequence;
      }
      if (FIXNUMP(key) && XFIXNUM(key) == quit_char && current_buffer != starting_buffer) {
        add_raw_key(key);
        keybuf[t++] = key;
        mock_input = t;
        Vquit_flag = Qnil;
        goto replay_sequence;
      }
      Vquit_flag = Qnil;
      if (CONSP(key) && EQ(event_head_kind(key), Qswitch_frame) && (t > 0 || !can_return_switch_frame)) {
        delayed_switch_frame = key;  // put off to the end of the sequence
        goto replay_key;
      }
      if (NILP(first_event)) {
        first_event = key;
        if (fix_current_buffer) make_selected_window_buffer_current();
        current_binding = active_maps(first_event, Qnil);
      }
      add_raw_key(key);
    }

    // Clicks: a click in another window's buffer is read with that
    // buffer's keymaps; one outside the text gets its area as a prefix.
    if (CONSP(key)) {
      lisp_object kind = event_head_kind(key);
      if (EQ(kind, Qmouse_click) || EQ(kind, Qtouchscreen)) {
        lisp_object posn = event_start(key);
        lisp_object window = CONSP(posn) ? XCAR(posn) : Qnil;
        lisp_object area = posn_area(posn);
        bool faked = !NILP(Fmemq(key, fake_prefixed_keys));
        if ((CONSP(area) || faked) && t > 0) last_real_key_start = t - 1;
        if (last_real_key_start == 0 && WINDOWP(window) && BUFFERP(XWINDOW(window)->contents) &&
            XBUFFER(XWINDOW(window)->contents) != current_buffer) {
          keybuf[t] = key;
          mock_input = t + 1;
          record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
          if (!FRAME_LIVE_P(XFRAME(selected_frame))) Fkill_rerid(Qnil, Qnil);
          Fset_buffer(XWINDOW(window)->contents);
          goto replay_sequence;
        }
        if (SYMBOLP(area) && !NILP(area) && !faked) {
          if (KEY_SEQUENCE_MAX - t <= 1) error("Key sequence too long");
          keybuf[t] = area;
          keybuf[t + 1] = key;
          used_menu_at[t + 1] = used_menu_at[t];
          mock_input = t + 2;
          fake_prefixed_keys = Fcons(key, fake_prefixed_keys);
          goto replay_key;
        }
      } else if (CONSP(XCDR(key)) && CONSP(XCAR(XCDR(key))) && CONSP(XCDR(XCAR(XCDR(key))))) {
        lisp_object posn = XCAR(XCDR(key));
        lisp_object area = XCAR(XCDR(posn));
        if ((EQ(area, Qmenu_bar) || EQ(area, Qtab_bar) || EQ(area, Qtool_bar)) && t >= mock_input) {
          if (KEY_SEQUENCE_MAX - t <= 1) error("Key sequence too long");
          keybuf[t] = area;
          keybuf[t + 1] = key;
          used_menu_at[t + 1] = used_menu_at[t];
          XSETCAR(XCDR(posn), list1(area));
          mock_input = t + 2;
          goto replay_sequence;
        }
        if (CONSP(area) && last_real_key_start == t && t > 0) last_real_key_start = t - 1;
      }
    }

    new_binding = follow_key(current_binding, key);
    if (!NILP(new_binding)) {
      first_unbound = std::max(t + 1, first_unbound);
    } else {
      first_unbound = std::min(t, first_unbound);
      lisp_object head = event_head(key);
      lisp_object breakdown = SYMBOLP(head) ? parse_modifiers(head) : Qnil;
      int modifiers = CONSP(breakdown) ? int(XFIXNUM(XCAR(XCDR(breakdown)))) : 0;
      // An unbound double or drag falls back to the plain click; an
      // unbound down or up event is dropped.
      while (modifiers & reducing_modifiers) {
        if (modifiers & triple_modifier)
          modifiers ^= triple_modifier | double_modifier;
        else if (modifiers & double_modifier)
          modifiers &= ~double_modifier;
        else if (modifiers & drag_modifier)
          modifiers &= ~drag_modifier;
        else {
          for (keyremap_state *s : {&decode, &fkey, &keytran}) {
            if (s->end <= last_real_key_start) break;
            keyremap_reset(s, std::min(last_real_key_start, s->start));
          }
          if (t == last_real_key_start) {
            mock_input = 0;
            goto replay_key;
          }
          mock_input = last_real_key_start;
          goto replay_sequence;
        }
        lisp_object new_head = apply_modifiers(modifiers, XCAR(breakdown));
        lisp_object new_click = CONSP(key) ? list2(new_head, event_start(key)) : new_head;
        new_binding = follow_key(current_binding, new_click);
        if (!NILP(new_binding)) {
          key = new_click;
          break;
        }
      }
    }

    current_binding = new_binding;
    keybuf[t] = key;
    t++;
    if (!used_mouse_menu) Vlast_nonmenu_event = key;
    this_single_command_key_start = std::max<ptrdiff_t>(this_command_key_count - t, 0);

    while (decode.end < t) {
      int diff, input = std::max(t, mock_input);
      if (keyremap_step(keybuf, &decode, input, true, &diff, prompt)) {
        mock_input = diff + input;
        goto replay_sequence;
      }
    }

    // A function-key translation applies only to an unbound last event.
    if (!NILP(current_binding) && NILP(get_keymap(current_binding, false, false)) &&
        !test_undefined(current_binding) && decode.start >= t) {
      if (fkey.start < t) keyremap_reset(&fkey, t);
    } else {
      while (fkey.end < decode.start) {
        int diff, input = std::max(t, mock_input);
        bool doit = fkey.end + 1 == t && test_undefined(current_binding);
        if (keyremap_step(keybuf, &fkey, input, doit, &diff, prompt)) {
          mock_input = diff + input;
          decode.start += diff;
          decode.end += diff;
          goto replay_sequence;
        }
      }
    }

    while (keytran.end < fkey.start) {
      int diff, input = std::max(t, mock_input);
      if (keyremap_step(keybuf, &keytran, input, true, &diff, prompt)) {
        mock_input = diff + input;
        for (keyremap_state *s : {&decode, &fkey}) {
          s->start += diff;
          s->end += diff;
        }
        goto replay_sequence;
      }
    }

    // An unbound upper-case or shifted character tries its plain form.
    if (NILP(current_binding) && keytran.start >= t && FIXNUMP(key) && translate_upper_case_key_bindings) {
      intmax_t k = XFIXNUM(key);
      int ch = int(k & ~intmax_t(CHAR_MODIFIER_MASK));
      lisp_object new_key = Qnil;
      if (k & shift_modifier)
        new_key = make_fixnum(k & ~intmax_t(shift_modifier));
      else if (CHARACTERP(make_fixnum(ch)) && downcase_char(ch) != ch)
        new_key = make_fixnum(downcase_char(ch) | (k & CHAR_MODIFIER_MASK));
      if (!NILP(new_key)) {
        original_uppercase = key;
        original_uppercase_position = t - 1;
        keybuf[t - 1] = new_key;
        mock_input = std::max(t, mock_input);
        shift_translated = true;
        goto replay_sequence;
      }
    }

    if (NILP(current_binding) && help_char_p(event_head(key)) && t > 1) {
      read_key_sequence_cmd = Vprefix_help_command;
      binding_is_command = false;
      goto done;
    }

    // The same for shifted function keys, which the other maps see again.
    if (NILP(current_binding) && keytran.start >= t) {
      lisp_object breakdown = parse_modifiers(key);
      int modifiers = CONSP(breakdown) ? int(XFIXNUM(XCAR(XCDR(breakdown)))) : 0;
      int ch = FIXNUMP(key) ? int(XFIXNUM(key) & ~intmax_t(CHAR_MODIFIER_MASK)) : 0;
      bool upper = FIXNUMP(key) && CHARACTERP(make_fixnum(ch)) && downcase_char(ch) != ch;
      if (translate_upper_case_key_bindings && ((modifiers & shift_modifier) || upper)) {
        lisp_object new_key = (modifiers & shift_modifier)
                                  ? apply_modifiers(modifiers & ~shift_modifier, XCAR(breakdown))
                                  : make_fixnum(downcase_char(ch) | modifiers);
        original_uppercase = key;
        original_uppercase_position = t - 1;
        keybuf[t - 1] = new_key;
        mock_input = std::max(t, mock_input);
        keyremap_reset(&fkey, 0);
        keyremap_reset(&keytran, 0);
        shift_translated = true;
        goto replay_sequence;
      }
    }
  }

done:
  if (binding_is_command) read_key_sequence_cmd = current_binding;
  // Remapped before unwinding, in the keymaps of the buffer read in.
  read_key_sequence_remapped =
      SYMBOLP(read_key_sequence_cmd) ? Fcommand_remapping(read_key_sequence_cmd, Qnil, Qnil) : Qnil;
  unread_switch_frame = delayed_switch_frame;
  unbind_to(count, Qnil);

  if (t > 0 && original_uppercase_position == t - 1 && (dont_downcase_last || NILP(current_binding))) {
    keybuf[t - 1] = original_uppercase;
    shift_translated = false;
  }
  if (shift_translated) Vthis_command_keys_shift_translated = Qt;
  // A sequence made longer by expansion or translation is returned whole.
  while (t < mock_input) add_command_key(keybuf[t++]);
  echo_update();
  return t;
}

lisp_object read_menu_command() {
  ptrdiff_t count = specpdl_depth();
  specbind(Qecho_keystrokes, make_fixnum(0));
  lisp_object keybuf[KEY_SEQUENCE_MAX];
  int i = read_key_sequence(keybuf, Qnil, false, true, true, true, false);
  unbind_to(count, Qnil);
  if (!FRAME_LIVE_P(XFRAME(selected_frame))) Fkill_rerid(Qnil, Qnil);
  return i == 0 || i == -1 ? Qt : read_key_sequence_cmd;
}

static lisp_object read_key_sequence_vs(lisp_object prompt, lisp_object continue_echo, lisp_object dont_downcase_last,
                                        lisp_object can_return_switch_frame, lisp_object cmd_loop,
                                        lisp_object disable_text_conversion_p, bool allow_string) {
  if (!NILP(prompt)) CHECK_STRING(prompt);
  maybe_quit();
  ptrdiff_t count = specpdl_depth();
  specbind(Qinput_method_exit_on_first_char, NILP(cmd_loop) ? Qt : Qnil);
  specbind(Qinput_method_use_echo_area, NILP(cmd_loop) ? Qt : Qnil);
  if (NILP(continue_echo)) {
    this_command_key_count = 0;
    this_single_command_key_start = 0;
  }
  // ---- Stand-in until the hourglass exists: none is shown, so none is cancelled ----
  // ---- End of stand-in ----
  raw_keybuf_count = 0;
  lisp_object keybuf[KEY_SEQUENCE_MAX];
  int i = read_key_sequence(keybuf, prompt, !NILP(dont_downcase_last), !NILP(can_return_switch_frame), false, false,
                            !NILP(disable_text_conversion_p));
  if (i == -1) {  // a dismissed menu quits
    Vquit_flag = Qt;
    maybe_quit();
    i = 0;
  }
  return unbind_to(count, allow_string ? make_event_array(i, keybuf) : Fvector(i, keybuf));
}

DEFUN("read-key-sequence", Fread_key_sequence, Sread_key_sequence, 1, 6, 0,
      "Read a sequence of keystrokes and return as a string or vector.\n"
      "The sequence is sufficient to specify a non-prefix command in the\n"
      "current local and global maps.\n"
      "\n"
      "First arg PROMPT is a prompt string.  If nil, do not prompt specially.\n"
      "Second (optional) arg CONTINUE-ECHO, if non-nil, means this key echoes\n"
      "as a continuation of the previous key.\n"
      "Third (optional) arg DONT-DOWNCASE-LAST, if non-nil, means do not\n"
      "convert the last event to lower case.  An unbound upper-case or\n"
      "shifted key is otherwise looked up as its lower-case or unshifted form.\n"
      "Fourth (optional) arg CAN-RETURN-SWITCH-FRAME, if non-nil, means that\n"
      "a switch-frame event is returned when it is read first.\n"
      "Fifth (optional) arg CMD-LOOP, if non-nil, means that this key sequence\n"
      "is being read as part of the command loop.\n"
      "Sixth (optional) arg DISABLE-TEXT-CONVERSION, if non-nil, means that\n"
      "text conversion is disabled while the sequence is read.\n"
      "\n"
      "The result is a string when every event is a character that fits in\n"
      "one, else a vector.")
(lisp_object prompt, lisp_object continue_echo, lisp_object dont_downcase_last, lisp_object can_return_switch_frame,
 lisp_object cmd_loop, lisp_object disable_text_conversion_p) {
  return read_key_sequence_vs(prompt, continue_echo, dont_downcase_last, can_return_switch_frame, cmd_loop,
                              disable_text_conversion_p, true);
}

DEFUN("read-key-sequence-vector", Fread_key_sequence_vector, Sread_key_sequence_vector, 1, 6, 0,
      "Like `read-key-sequence' but always return a vector.")
(lisp_object prompt, lisp_object continue_echo, lisp_object dont_downcase_last, lisp_object can_return_switch_frame,
 lisp_object cmd_loop, lisp_object disable_text_conversion_p) {
  return read_key_sequence_vs(prompt, continue_echo, dont_downcase_last, can_return_switch_frame, cmd_loop,
                              disable_text_conversion_p, false);
}

DEFUN("this-command-keys", Fthis_command_keys, Sthis_command_keys, 0, 0, 0,
      "Return the key sequence that invoked this command.\n"
      "The value is a string or a vector.")
() {
  return make_event_array(this_command_key_count, XVECTOR(this_command_keys)->contents);
}

DEFUN("this-command-keys-vector", Fthis_command_keys_vector, Sthis_command_keys_vector, 0, 0, 0,
      "Return the key sequence that invoked this command, as a vector.")
() {
  return Fvector(this_command_key_count, XVECTOR(this_command_keys)->contents);
}

DEFUN("this-single-command-keys", Fthis_single_command_keys, Sthis_single_command_keys, 0, 0, 0,
      "Return the key sequence that invoked this command.\n"
      "Unlike `this-command-keys', this leaves out the keys of any prefix\n"
      "argument.  The value is always a vector.")
() {
  ptrdiff_t n = std::max<ptrdiff_t>(this_command_key_count - this_single_command_key_start, 0);
  return Fvector(n, XVECTOR(this_command_keys)->contents + this_single_command_key_start);
}

DEFUN("this-single-command-raw-keys", Fthis_single_command_raw_keys, Sthis_single_command_raw_keys, 0, 0, 0,
      "Return the raw events that were read for this command.\n"
      "These are the events of the last key sequence as they were read,\n"
      "before any translation.  The value is always a vector.")
() {
  return Fvector(raw_keybuf_count, XVECTOR(raw_keybuf)->contents);
}

DEFUN("clear-this-command-keys", Fclear_this_command_keys, Sclear_this_command_keys, 0, 1, 0,
      "Clear out the vector that `this-command-keys' returns.\n"
      "Also clear the record of the last 300 input events, unless optional\n"
      "arg KEEP-RECORD is non-nil.")
(lisp_object keep_record) {
  this_command_key_count = 0;
  if (NILP(keep_record)) clear_recent_keys();
  return Qnil;
}

DEFUN("set--this-command-keys", Fset__this_command_keys, Sset__this_command_keys, 1, 1, 0,
      "Set the vector to be returned by `this-command-keys'.\n"
      "The argument KEYS must be a string.")
(lisp_object keys) {
  CHECK_STRING(keys);
  this_command_key_count = 0;
  this_single_command_key_start = 0;
  ptrdiff_t n = SCHARS(keys);
  for (ptrdiff_t i = 0; i < n; i++) {
    intmax_t c = XFIXNUM(Faref(keys, make_fixnum(i)));
    // The meta-x byte stands for M-x.
    add_command_key(make_fixnum(i == 0 && c == 248 ? ('x' | meta_modifier) : c));
  }
  return Qnil;
}

static void syms_of_keyboard_keys() {
  this_command_keys = make_vector(40, Qnil);
  staticpro(&this_command_keys);
  raw_keybuf = make_vector(KEY_SEQUENCE_MAX, Qnil);
  staticpro(&raw_keybuf);
  read_key_sequence_cmd = read_key_sequence_remapped = Qnil;
  staticpro(&read_key_sequence_cmd);
  staticpro(&read_key_sequence_remapped);
  DEFSYM(Qundefined, "undefined");
  DEFSYM(Qcursor_in_echo_area, "cursor-in-echo-area");
  DEFSYM(Qecho_keystrokes, "echo-keystrokes");
  DEFSYM(Qcurrent_key_remap_sequence, "current-key-remap-sequence");
}

// ---- The command loop ---------------------------------------------------------------
// Recursive edits, the per-command loop with its hooks and mark handling,
// the report of an error that escapes a command, and the adjustment of
// point after a command so that it never rests inside hidden text.

intmax_t last_point_position;

// ---- Stand-in until the dispnew module exists: a live frame has its glyph matrices, no bell rings ----
static bool frame_glyphs_initialized(frame *f) { return FRAME_LIVE_P(f); }
static void ding_for_error(bool) {}
static void bitch_at_user() {}
// ---- End of stand-in ----
// ---- Stand-in until the xdisp module exists: no hourglass, no echo-area window to fit ----
static void cancel_hourglass() {}
static void start_hourglass() {}
static void resize_echo_area_exactly() {}
static void resize_mini_window(window *, bool) {}
static void message_log_maybe_newline() {}
// A display property replaces the text it covers when it is a string.
static bool display_prop_intangible_p(lisp_object prop, lisp_object overlay, ptrdiff_t charpos) {
  (void)overlay, (void)charpos;
  return STRINGP(prop);
}
// ---- End of stand-in ----
// ---- Stand-in until the composite module's automatic compositions exist: no clusters ----
static ptrdiff_t composition_adjust_point(ptrdiff_t last_pt, ptrdiff_t new_pt) {
  (void)last_pt;
  return new_pt;
}
// ---- End of stand-in ----
// ---- Stand-in until the alloc module's memory warnings exist: none is ever pending ----
static void show_pending_malloc_warnings() {}
// ---- End of stand-in ----
// ---- Stand-in until the terminal module's parameters exist: no terminal sets the selection ----
static bool terminal_sets_selection() { return false; }
// ---- End of stand-in ----

static bool has_condition(lisp_object data, lisp_object condition) {
  return CONSP(data) && SYMBOLP(XCAR(data)) &&
         (EQ(XCAR(data), condition) || !NILP(Fmemq(condition, Fget(XCAR(data), Qerror_conditions))));
}

// Report DATA through command-error-function, with CONTEXT (or none).
void cmd_error_internal(lisp_object data, const char *context) {
  if (has_condition(data, Qquit)) Vsignaling_function = Qnil;
  Vquit_flag = Qnil;
  Vinhibit_quit = Qt;
  if (!NILP(Vcommand_error_function))
    call(Vcommand_error_function, data, context ? build_string(context) : empty_unibyte_string,
         Vsignaling_function);
  Vsignaling_function = Qnil;
}

static void stop_executing_macro() {
  Vexecuting_kbd_macro = executing_kbd_macro = Qnil;
}

// The condition-case handler of the command loop; 0 makes it start again.
static lisp_object cmd_error(lisp_object data) {
  ptrdiff_t count = specpdl_depth();
  if (!NILP(symbol_value_or_nil(Qdisplay_hourglass))) cancel_hourglass();
  char context[64] = "";
  if (!NILP(executing_kbd_macro)) {
    if (executing_kbd_macro_iterations == 1)
      std::snprintf(context, sizeof context, "After 1 kbd macro iteration: ");
    else
      std::snprintf(context, sizeof context, "After %jd kbd macro iterations: ", executing_kbd_macro_iterations);
  }
  // Quitting a minibuffer leaves a macro definition running.
  if (has_condition(data, Qminibuffer_quit)) {
    if (!NILP(KVAR(current_kboard, Vdefining_kbd_macro))) finalize_kbd_macro_chars();
  } else
    stop_executing_macro();
  specbind(Qstandard_output, Qt);
  specbind(Qstandard_input, Qt);
  KVAR(current_kboard, Vprefix_arg) = Qnil;
  KVAR(current_kboard, Vlast_prefix_arg) = Qnil;
  cancel_echoing();
  lisp_object old_level = Vprint_level, old_length = Vprint_length;
  // A deep or circular DATA still prints finitely.
  Vprint_level = Vprint_length = make_fixnum(10);
  cmd_error_internal(data, context);
  Vprint_level = old_level;
  Vprint_length = old_length;
  Vquit_flag = Qnil;
  Vinhibit_quit = Qnil;
  return unbind_to(count, make_fixnum(0));
}

// The keyboard's last-command and its kin take the command just run.
static void remember_last_command() {
  KVAR(current_kboard, Vlast_command) = Vthis_command;
  KVAR(current_kboard, Vreal_last_command) = Vreal_this_command;
  if (!CONSP(Vlast_command_event)) KVAR(current_kboard, Vlast_repeatable_command) = Vreal_this_command;
}

// After a command only the selected frame's own echo area is fitted to its message.
static void run_post_command_hooks(bool own_echo_area) {
  if (!NILP(Vpost_command_hook) && !NILP(Vrun_hooks))
    safe_run_hooks_maybe_narrowed(Qpost_command_hook, selected_window);
  if (echo_area_shows_something() &&
      (!own_echo_area || EQ(minibuf_window, XFRAME(selected_frame)->minibuffer_window)))
    resize_echo_area_exactly();
  if (!NILP(Vdelayed_warnings_list)) safe_run_hooks(Qdelayed_warnings_hook);
}

static void ensure_selected_frame_live() {
  if (!FRAMEP(selected_frame) || !FRAME_LIVE_P(XFRAME(selected_frame))) Fkill_rerid(Qnil, Qnil);
}

static void set_buffer_of_selected_window() {
  lisp_object b = XWINDOW(selected_window)->contents;
  if (BUFFERP(b) && XBUFFER(b) != current_buffer) set_buffer_internal_1(XBUFFER(b));
}

// The echo area's message is shown for minibuffer-message-timeout while a
// minibuffer is active, then cleared; a C-g typed meanwhile is ordinary input.
static void pause_for_minibuffer_message() {
  if (!(minibuf_level > 0 && echo_area_shows_something() && EQ(minibuf_window, selected_window) &&
        NUMBERP(Vminibuffer_message_timeout)))
    return;
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_quit, Qt);
  sit_for(Vminibuffer_message_timeout);
  message1(nullptr);
  safe_run_hooks(Qecho_area_clear_hook);
  resize_mini_window(XWINDOW(minibuf_window), false);
  unbind_to(count, Qnil);
  if (!NILP(Vquit_flag)) {
    Vquit_flag = Qnil;
    Vunread_command_events = list1(make_fixnum(quit_char));
  }
}

static void record_command_in_lossage(lisp_object cmd) {
  if (total_keys < lossage_limit) total_keys++;
  ASET(recent_keys, recent_keys_index, Fcons(Qnil, cmd));
  if (++recent_keys_index >= lossage_limit) recent_keys_index = 0;
}

static void unwind_hourglass() { cancel_hourglass(); }

// Run this-command, or `undefined' when the key sequence has no binding.
static void run_command() {
  if (NILP(Vthis_command)) {
    // An unbound key: no undo boundary, no hourglass.
    call0(Qundefined);
    return;
  }
  ptrdiff_t count = specpdl_depth();
  bool macro_running = !NILP(executing_kbd_macro);
  if (!NILP(symbol_value_or_nil(Qdisplay_hourglass)) && !macro_running) {
    record_unwind_protect_void(unwind_hourglass);
    start_hourglass();
  }
  call0(Qundo_auto__add_boundary);
  point_before_last_command_or_undo = PT;
  buffer_before_last_command_or_undo = current_buffer;
  update_redisplay_ticks(0, nullptr);
  display_working_on_window_p = false;
  call1(Qcommand_execute, Vthis_command);
  display_working_on_window_p = false;
  if (!macro_running) unbind_to(count, Qnil);
}

static bool region_selectable() {
  lisp_object tmm = Vtransient_mark_mode;
  bool window_system = !NILP(Fwindow_system(Qnil)) ||
                       (!NILP(symbol_value_or_nil(Qtty_select_active_regions)) && terminal_sets_selection());
  if (!window_system) return false;
  lisp_object mark = BVAR(current_buffer, mark);
  if (!MARKERP(mark) || !XMARKER(mark)->buf) return false;
  bool wanted = (EQ(Vselect_active_regions, Qonly) && CONSP(tmm) && EQ(XCAR(tmm), Qonly)) ||
                (!NILP(Vselect_active_regions) && !NILP(tmm));
  return wanted && NILP(Fmemq(Vthis_command, Vselection_inhibit_update_commands));
}

static void handle_mark_after_command(buffer *prev_buffer, intmax_t prev_modiff) {
  if (NILP(BVAR(current_buffer, mark_active)) || NILP(Vrun_hooks)) return;
  if (EQ(Vtransient_mark_mode, Qidentity))
    Vtransient_mark_mode = Qnil;
  else if (EQ(Vtransient_mark_mode, Qonly))
    Vtransient_mark_mode = Qidentity;
  if (!NILP(Vdeactivate_mark))
    call0(Qdeactivate_mark);
  else {
    if (region_selectable()) {
      lisp_object txt = call1(Vregion_extract_function, Qnil);
      if (XFIXNUM(Flength(txt)) > 0) call2(Qgui_set_selection, QPRIMARY, txt);
      lisp_object args[] = {Qpost_select_region_hook, txt};
      Frun_hook_with_args(2, args);
    }
    if (current_buffer != prev_buffer || MODIFF != prev_modiff) run_hook(Qactivate_mark_hook);
  }
  Vsaved_region_selection = Qnil;
}

// 0 visible, 1 invisible, 2 invisible with an ellipsis, under the buffer's spec.
static int invisibility_at(lisp_object value) {
  lisp_object spec = BVAR(current_buffer, invisibility_spec);
  if (EQ(spec, Qt)) return NILP(value) ? 0 : 1;
  return NILP(value) ? 0 : invisible_prop(value, spec);
}

// Extend the invisible run around point one way; true while POS's neighbour
// (POS itself going forward, POS - 1 going back) is invisible.
static bool invisible_neighbour(ptrdiff_t pos, bool *ellipsis) {
  lisp_object overlay;
  lisp_object val = get_char_property_and_overlay(make_fixnum(pos), Qinvisible, Qnil, &overlay);
  int inv = invisibility_at(val);
  if (!inv) return false;
  *ellipsis = *ellipsis || inv == 2 ||
              (OVERLAYP(overlay) &&
               (!NILP(Foverlay_get(overlay, Qafter_string)) || !NILP(Foverlay_get(overlay, Qbefore_string))));
  return true;
}

static ptrdiff_t natnum_or(lisp_object pos, ptrdiff_t fallback) { return FIXNATP(pos) ? XFIXNUM(pos) : fallback; }

// Leave an intangible display property; true when point moved.
static bool leave_display_property(ptrdiff_t last_pt) {
  lisp_object overlay;
  lisp_object val = get_char_property_and_overlay(make_fixnum(PT), Qdisplay, selected_window, &overlay);
  if (NILP(val) || !display_prop_intangible_p(val, overlay, PT)) return false;
  ptrdiff_t beg, end;
  if (OVERLAYP(overlay)) {
    beg = overlay_start(overlay);
    end = overlay_end(overlay);
  } else if (!get_property_and_range(PT, Qdisplay, &val, &beg, &end, Qnil))
    return false;
  bool empty = STRINGP(val) && SCHARS(val) == 0;
  if (!(beg < PT || (beg == PT && empty))) return false;
  set_point(PT < last_pt ? (empty ? std::max(beg - 1, ptrdiff_t(BEGV)) : beg) : end);
  return true;
}

// Leave invisible text around point; true when point moved.
static bool leave_invisible_text(ptrdiff_t last_pt, bool modified, ptrdiff_t *orig_pt) {
  ptrdiff_t beg = PT, end = PT;
  bool ellipsis = false, moved = false;
  while (end < ZV && invisible_neighbour(end, &ellipsis))
    end = natnum_or(Fnext_single_char_property_change(make_fixnum(end), Qinvisible, Qnil, Qnil), ZV);
  while (beg > BEGV && invisible_neighbour(beg - 1, &ellipsis))
    beg = natnum_or(Fprevious_single_char_property_change(make_fixnum(beg), Qinvisible, Qnil, Qnil), BEGV);
  if (beg < PT && PT < end) {
    // Only the first move, into the run from outside it, goes back the way point came.
    if (PT == *orig_pt && (last_pt < beg || last_pt > end)) {
      set_point(PT < last_pt ? end : beg);
      *orig_pt = -1;
    } else
      set_point(PT < last_pt ? beg : end);
    moved = true;
  }
  // Without an ellipsis the run is skipped as if it were not there.
  if (!modified && !ellipsis && beg < end) {
    if (last_pt == beg && PT == end && end < ZV)
      set_point(end + 1), moved = true;
    else if (last_pt == end && PT == beg && beg > BEGV)
      set_point(beg - 1), moved = true;
    else if (PT != (PT < last_pt ? beg : end)) {
      ptrdiff_t other = PT == beg ? end : beg;
      if (invisibility_at(Fget_pos_property(make_fixnum(PT), Qinvisible, Qnil)) &&
          !invisibility_at(Fget_pos_property(make_fixnum(other), Qinvisible, Qnil)))
        set_point(other), moved = true;
    }
  }
  return moved;
}

void adjust_point_after_command(ptrdiff_t last_pt, bool modified) {
  bool check_composition = !modified, check_display = true, check_invisible = true;
  ptrdiff_t orig_pt = PT;
  // Each move may land in another kind of hidden text: look again until none moves point.
  while (check_composition || check_display || check_invisible) {
    if (check_composition && BEGV < PT && PT < ZV) {
      ptrdiff_t beg = composition_adjust_point(last_pt, PT);
      if (beg != PT) {
        set_point(beg);
        check_display = check_invisible = true;
      }
    }
    check_composition = false;
    if (check_display && BEGV < PT && PT < ZV && leave_display_property(last_pt))
      check_composition = check_invisible = true;
    check_display = false;
    if (check_invisible && BEGV < PT && PT < ZV && leave_invisible_text(last_pt, modified, &orig_pt))
      check_composition = check_display = true;
    check_invisible = false;
  }
}

void adjust_point_for_command(ptrdiff_t last_pt, bool modified) {
  if (PT == last_pt) return;
  if (NILP(Vdisable_point_adjustment) && NILP(Vglobal_disable_point_adjustment) &&
      NILP(symbol_value_or_nil(Qcomposition_break_at_point))) {
    if (BEGV < last_pt && last_pt < ZV && composition_adjust_point(last_pt, last_pt) != last_pt)
      windows_or_buffers_changed = 21;  // the old point lay inside a cluster
    adjust_point_after_command(last_pt, modified);
  } else if (BEGV < PT && PT < ZV && composition_adjust_point(last_pt, PT) != PT)
    windows_or_buffers_changed = 39;  // point now lies inside a cluster
}

// The buffer current before the last command and its modification count.
struct command_start {
  buffer *buf;
  intmax_t modiff;
};

// Run the command of the key sequence just read, whose last event is LAST,
// with its hooks and the mark handling after it.
static void execute_key_sequence(lisp_object last, command_start *start) {
  Vlast_command_event = last;
  window *w = XWINDOW(selected_window);
  if (w->start_forced) {
    w->start_forced = false;
    buffer *b = XBUFFER(w->contents);
    b->text->beg_unchanged = b->text->end_unchanged = 0;
  }
  lisp_object cmd = read_key_sequence_cmd;
  if (!NILP(executing_kbd_macro) && !NILP(Vquit_flag)) {
    Vexecuting_kbd_macro = Qt;
    probably_quit();  // the macro stops with a quit
  }
  *start = {current_buffer, MODIFF};
  last_point_position = PT;
  Vdisable_point_adjustment = Qnil;
  Vdeactivate_mark = Qnil;
  Vthis_original_command = cmd;
  if (!NILP(read_key_sequence_remapped)) cmd = read_key_sequence_remapped;
  record_command_in_lossage(cmd);
  Vthis_command = Vreal_this_command = cmd;
  safe_run_hooks_maybe_narrowed(Qpre_command_hook, selected_window);
  intmax_t point_before = last_point_position;
  run_command();
  // A command loop nested in the command may have changed it.
  last_point_position = point_before;
  KVAR(current_kboard, Vlast_prefix_arg) = symbol_value_or_nil(Qcurrent_prefix_arg);
  run_post_command_hooks(true);
  remember_last_command();
  this_command_key_count = this_single_command_key_start = 0;
  kboard *kb = current_kboard;
  if (kb->immediate_echo && !NILP(call0(Qinternal_echo_keystrokes_prefix))) {
    kb->immediate_echo = false;
    echo_now();  // the prefix keeps being echoed
  } else
    cancel_echoing();
  handle_mark_after_command(start->buf, start->modiff);
}

static lisp_object command_loop_1() {
  kboard *kb = current_kboard;
  KVAR(kb, Vprefix_arg) = KVAR(kb, Vlast_prefix_arg) = Qnil;
  Vdeactivate_mark = Qnil;
  current_thread->waiting_for_input = false;
  cancel_echoing();
  this_command_key_count = this_single_command_key_start = 0;
  // The hooks also run after a command that ended in an error or a throw.
  if (NILP(Vmemory_full)) run_post_command_hooks(false);
  remember_last_command();

  lisp_object keybuf[30];
  command_start start = {nullptr, 0};
  for (;;) {
    ensure_selected_frame_live();
    set_buffer_of_selected_window();
    show_pending_malloc_warnings();
    Vdeactivate_mark = Qnil;
    ignore_mouse_drag_p = false;
    pause_for_minibuffer_message();
    Vthis_command = Vreal_this_command = Vthis_original_command = Vthis_command_keys_shift_translated = Qnil;
    raw_keybuf_count = 0;
    int n = read_key_sequence(keybuf, Qnil, false, true, true, false, false);
    ensure_selected_frame_live();
    set_buffer_of_selected_window();
    num_input_keys++;
    if (n == 0) return Qnil;  // the end of input
    if (n > 0)
      execute_key_sequence(keybuf[n - 1], &start);
    else {
      // A menu was shown and dismissed: no command runs.
      cancel_echoing();
      this_command_key_count = this_single_command_key_start = 0;
    }
    lisp_object shown = XWINDOW(selected_window)->contents;
    if (start.buf && current_buffer == start.buf && BUFFERP(shown) && XBUFFER(shown) == current_buffer &&
        PT != last_point_position)
      adjust_point_for_command(last_point_position, MODIFF != start.modiff);
    if (!NILP(KVAR(current_kboard, Vdefining_kbd_macro)) && NILP(KVAR(current_kboard, Vprefix_arg)))
      finalize_kbd_macro_chars();
  }
}

lisp_object command_loop_2(lisp_object handlers) {
  lisp_object val;
  do val = internal_condition_case(command_loop_1, handlers, cmd_error);
  while (!NILP(val));
  return Qnil;
}

static lisp_object top_level_2() {
  if (noninteractive) {
    ptrdiff_t count = specpdl_depth();
    push_handler_bind(list1(Qerror), Qdebug_early__handler, 0);
    lisp_object val = Feval(Vtop_level, Qt);
    pop_handler();
    return unbind_to(count, val);
  }
  return Feval(Vtop_level, Qt);
}

static lisp_object top_level_1(lisp_object) {
  if (!NILP(Vtop_level))
    internal_condition_case(top_level_2, Qerror, cmd_error);
  else
    message1(!NILP(Vpurify_flag) ? "Bare impure Rerid (standard Lisp code not loaded)"
                                 : "Bare Rerid (standard Lisp code not loaded)");
  return Qnil;
}

static lisp_object command_loop_2_error(lisp_object) { return command_loop_2(Qerror); }

// Back at the top level after an overflow of the machine stack: the
// evaluator's stacks start afresh.  A batch run cannot go on from here: it
// reports and fails as an uncaught error does.
static void recover_from_stack_overflow() {
  init_eval();
  garbage_collection_inhibited = 0;  // its unwind entries went with the binding stack
  // So did those of the recursive edits left behind.
  command_loop_level = 0;
  totally_unblock_input();
  Vinternal__top_level_message = recover_top_level_message;
  if (noninteractive) {
    errwrite(SSDATA(recover_top_level_message), SBYTES(recover_top_level_message));
    errputc('\n');
    Fkill_rerid(make_fixnum(-1), Qnil);
  }
}

static lisp_object command_loop() {
  if (command_loop_level > 0 || minibuf_level > 0) {
    lisp_object val = internal_catch(Qexit, command_loop_2_error, Qnil);
    executing_kbd_macro = Qnil;
    return val;
  }
  // Only the top level arms the recovery point: nested levels end and
  // would leave it pointing into a dead frame, and init_eval there would
  // drop the outer levels' bindings and catches.
  if (sigsetjmp(return_to_command_loop, 1))
    recover_from_stack_overflow();
  else
    Vinternal__top_level_message = regular_top_level_message;
  return_to_command_loop_armed = true;
  for (;;) {
    internal_catch(Qtop_level, top_level_1, Qnil);
    internal_catch(Qtop_level, command_loop_2_error, Qnil);
    executing_kbd_macro = Qnil;
    if (noninteractive) Fkill_rerid(Qt, Qnil);
  }
}

lisp_object recursive_edit_1() {
  ptrdiff_t count = specpdl_depth();
  if (command_loop_level > 0) {
    specbind(Qstandard_output, Qt);
    specbind(Qstandard_input, Qt);
    specbind(Qsymbols_with_pos_enabled, Qnil);
    specbind(Qprint_symbols_bare, Qnil);
  }
  cancel_hourglass();
  specbind(Qinhibit_redisplay, Qnil);
  redisplaying_p = false;
  specbind(Qundo_auto__undoably_changed_buffers, Qnil);
  lisp_object val = command_loop();
  if (EQ(val, Qt)) xsignal0(Qquit);
  if (STRINGP(val)) xsignal1(Qerror, val);
  if (FUNCTIONP(val)) call0(val);
  return unbind_to(count, Qnil);
}

static void recursive_edit_unwind(lisp_object buffer) {
  if (BUFFERP(buffer)) Fset_buffer(buffer);
  command_loop_level--;
  update_mode_lines = 18;
}

DEFUN("recursive-edit", Frecursive_edit, Srecursive_edit, 0, 0, "",
      "Invoke the editor command loop recursively.\n"
      "To get out of the recursive edit, a command can throw to `exit' -- for\n"
      "instance (throw \\='exit nil).\n"
      "If you throw a value other than t, `recursive-edit' returns normally\n"
      "to the function that called it.  Throwing a t value causes\n"
      "`recursive-edit' to quit, so that control returns to the command loop\n"
      "one level up.\n"
      "\n"
      "This function is called by the editor initialization to run the editor.")
() {
  ptrdiff_t count = specpdl_depth();
  if (input_blocked_p()) return Qnil;
  lisp_object buffer = Qnil;
  if (command_loop_level >= 0 && !EQ(XWINDOW(selected_window)->contents, Fcurrent_buffer()))
    buffer = Fcurrent_buffer();
  command_loop_level++;
  update_mode_lines = 17;
  record_unwind_protect(recursive_edit_unwind, buffer);
  if (command_loop_level > 0) {
    frame *f = XFRAME(selected_frame);
    if (!FRAME_LIVE_P(f)) rerid_abort(__FILE__, __LINE__, "recursive edit on a dead frame");
    temporarily_switch_to_single_kboard(f);
  }
  recursive_edit_1();
  return unbind_to(count, Qnil);
}

static void no_recursive_edit_check() {
  if (command_loop_level <= 0 && minibuf_level <= 0) user_error("No recursive edit is in progress");
}

DEFUN("exit-recursive-edit", Fexit_recursive_edit, Sexit_recursive_edit, 0, 0, "",
      "Exit from the innermost recursive edit or minibuffer.")
() {
  no_recursive_edit_check();
  return Fthrow(Qexit, Qnil);
}

DEFUN("abort-recursive-edit", Fabort_recursive_edit, Sabort_recursive_edit, 0, 0, "",
      "Abort the command that requested this recursive edit or minibuffer input.")
() {
  no_recursive_edit_check();
  return Fthrow(Qexit, Qt);
}

DEFUN("top-level", Ftop_level, Stop_level, 0, 0, "",
      "Exit all recursive editing levels.\n"
      "This also exits all active minibuffers.")
() {
  if (!NILP(symbol_value_or_nil(Qdisplay_hourglass))) cancel_hourglass();
  totally_unblock_input();
  return Fthrow(Qtop_level, Qnil);
}

DEFUN("recursion-depth", Frecursion_depth, Srecursion_depth, 0, 0, 0,
      "Return the current depth in recursive edits.")
() {
  return make_int(minibuf_level + command_loop_level);
}

DEFUN("command-error-default-function", Fcommand_error_default_function, Scommand_error_default_function, 3, 3,
      0,
      "Produce default output for unhandled error message.\n"
      "Default value of `command-error-function'.")
(lisp_object data, lisp_object context, lisp_object signal) {
  frame *sf = XFRAME(selected_frame);
  if (!FRAME_LIVE_P(sf)) rerid_abort(__FILE__, __LINE__, "error report on a dead frame");
  CHECK_STRING(context);
  // A collection while printing may move the string's bytes: print a copy.
  USE_SAFE_ALLOCA;
  char *ctx = static_cast<char *>(SAFE_ALLOCA(SBYTES(context) + 1));
  std::memcpy(ctx, SSDATA(context), SBYTES(context) + 1);
  lisp_object conditions = CONSP(data) && SYMBOLP(XCAR(data)) ? Fget(XCAR(data), Qerror_conditions) : Qnil;
  if (!NILP(Fmemq(Qminibuffer_quit, conditions))) {
    clear_message(true, false);
    message_log_maybe_newline();
    ding_for_error(true);  // does not end a keyboard macro
  } else if (!frame_glyphs_initialized(sf) || (sf->output_method == output_initial && daemon_type >= 0) ||
             noninteractive) {
    print_error_message(data, Qexternal_debugging_output, ctx, signal);
    Fterpri(Qexternal_debugging_output, Qnil);
    Fkill_rerid(make_fixnum(-1), Qnil);
  } else {
    clear_message(true, false);
    message_log_maybe_newline();
    Fdiscard_input();
    bitch_at_user();
  }
  print_error_message(data, Qt, ctx, signal);
  SAFE_FREE();
  return Qnil;
}

static void syms_of_keyboard_loop() {
  staticpro(&read_key_sequence_cmd);
  staticpro(&read_key_sequence_remapped);
  DEFSYM(Qdisplay_hourglass, "display-hourglass");
  DEFSYM(Qminibuffer_quit, "minibuffer-quit");
  DEFSYM(Qpost_command_hook, "post-command-hook");
  DEFSYM(Qpre_command_hook, "pre-command-hook");
  DEFSYM(Qdelayed_warnings_hook, "delayed-warnings-hook");
  DEFSYM(Qundefined, "undefined");
  DEFSYM(Qundo_auto__add_boundary, "undo-auto--add-boundary");
  DEFSYM(Qundo_auto__undoably_changed_buffers, "undo-auto--undoably-changed-buffers");
  DEFSYM(Qcommand_execute, "command-execute");
  DEFSYM(Qinternal_echo_keystrokes_prefix, "internal-echo-keystrokes-prefix");
  DEFSYM(Qcurrent_prefix_arg, "current-prefix-arg");
  DEFSYM(Qtty_select_active_regions, "tty-select-active-regions");
  DEFSYM(Qgui_set_selection, "gui-set-selection");
  DEFSYM(QPRIMARY, "PRIMARY");
  DEFSYM(Qpost_select_region_hook, "post-select-region-hook");
  DEFSYM(Qactivate_mark_hook, "activate-mark-hook");
  DEFSYM(Qonly, "only");
  DEFSYM(Qidentity, "identity");
  DEFSYM(Qsymbols_with_pos_enabled, "symbols-with-pos-enabled");
  DEFSYM(Qprint_symbols_bare, "print-symbols-bare");
  DEFSYM(Qcomposition_break_at_point, "composition-break-at-point");
  DEFSYM(Qdisplay, "display");
  DEFSYM(Qinvisible, "invisible");
  DEFSYM(Qafter_string, "after-string");
  DEFSYM(Qbefore_string, "before-string");
}

// ---------------------------------------------------------------------------
// Safe hook running: hooks run on the editor's behalf must not break the
// command loop, and a function that fails once is dropped so that it does not
// fail again on every key.

// A copy of LIST without any element eq to ELT, or LIST itself when ELT is not
// in it (a cycle signals circular-list).
static lisp_object list_without(lisp_object list, lisp_object elt, bool *found) {
  lisp_object kept = Qnil;
  *found = false;
  lisp_object tail = list;
  FOR_EACH_TAIL(tail) {
    if (EQ(XCAR(tail), elt))
      *found = true;
    else
      kept = Fcons(XCAR(tail), kept);
  }
  return *found ? Fnreverse(kept) : list;
}

static lisp_object safe_run_hooks_error(lisp_object error, ptrdiff_t nargs, lisp_object *args) {
  (void)nargs;
  lisp_object hook = args[0], fun = args[1];
  lisp_object fmt[] = {build_string("Error in %s (%S): %S"), hook, fun, error};
  Fmessage(4, fmt);
  if (!SYMBOLP(hook)) return Qnil;
  bool found;
  lisp_object val = find_symbol_value(hook);
  lisp_object newval = list_without(val, fun, &found);
  if (found) {
    Fset(hook, newval);
    return Qnil;
  }
  // Not in the local value: take it out of the default value, where the
  // local value's t ran it from.
  if (NILP(Fdefault_boundp(hook))) return Qnil;
  newval = list_without(Fdefault_value(hook), fun, &found);
  if (found) Fset_default(hook, newval);
  return Qnil;
}

// ARGS is (HOOK FUNCTION ARG...).
static lisp_object safe_run_hooks_1(ptrdiff_t nargs, lisp_object *args) { return Ffuncall(nargs - 1, args + 1); }

// ARGS is (FUNCTION HOOK ARG...) as the hook walker gives it.
static lisp_object safe_run_hook_funcall(ptrdiff_t nargs, lisp_object *args) {
  USE_SAFE_ALLOCA;
  lisp_object *swapped;
  SAFE_ALLOCA_LISP(swapped, nargs);
  swapped[0] = args[1];
  swapped[1] = args[0];
  for (ptrdiff_t i = 2; i < nargs; i++) swapped[i] = args[i];
  internal_condition_case_n(safe_run_hooks_1, nargs, swapped, Qt, safe_run_hooks_error);
  SAFE_FREE();
  return Qnil;
}

// Run HOOK's functions with ARGS[2..NARGS-1]; ARGS[0] and ARGS[1] hold HOOK.
static void run_hook_safely(ptrdiff_t nargs, lisp_object *args) {
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_quit, Qt);
  run_hook_with_args(nargs, args, safe_run_hook_funcall);
  unbind_to(count, Qnil);
}

void safe_run_hooks(lisp_object hook) {
  lisp_object args[] = {hook, hook};
  run_hook_safely(2, args);
}

void safe_run_hooks_2(lisp_object hook, lisp_object arg1, lisp_object arg2) {
  lisp_object args[] = {hook, hook, arg1, arg2};
  run_hook_safely(4, args);
}

// ---- Stand-in until the xdisp module's long-line regions exist: the large region around POS ----
static ptrdiff_t get_large_narrowing_begv(ptrdiff_t pos) {
  ptrdiff_t half = long_line_optimizations_region_size / 2;
  return long_line_optimizations_region_size <= 0 || pos - half < BEGV ? BEGV : pos - half;
}
static ptrdiff_t get_large_narrowing_zv(ptrdiff_t pos) {
  ptrdiff_t half = long_line_optimizations_region_size / 2;
  return long_line_optimizations_region_size <= 0 || pos + half > ZV ? ZV : pos + half;
}
// ---- End of stand-in ----

void safe_run_hooks_maybe_narrowed(lisp_object hook, lisp_object window) {
  (void)window;
  ptrdiff_t count = specpdl_depth();
  if (current_buffer->long_line_optimizations && long_line_optimizations_region_size > 0) {
    ptrdiff_t begv = get_large_narrowing_begv(PT), zv = get_large_narrowing_zv(PT);
    if (begv != BEG || zv != Z)
      labeled_narrow_to_region(make_fixnum(begv), make_fixnum(zv), Qlong_line_optimizations_in_command_hooks);
  }
  safe_run_hooks(hook);
  unbind_to(count, Qnil);
}

// ---------------------------------------------------------------------------
// Keystroke echo, quitting and interrupts, the terminal input modes,
// suspension and user signals.  The echo text lives in the current keyboard;
// signal handlers here touch only flags, counts and constant symbols.

bool echoing;
lisp_object echo_message_buffer;
kboard *echo_kboard;
static int force_quit_count;  // quit requests in a row while quit-flag stayed set

// ---- Stand-in until the xdisp module has echo-area buffers: none to name or truncate ----
static lisp_object current_echo_area_buffer() { return Qnil; }
static void truncate_echo_area(ptrdiff_t) {}
// ---- End of stand-in ----

bool echo_keystrokes_p() {
  return FLOATP(Vecho_keystrokes) ? XFLOAT_DATA(Vecho_keystrokes) > 0
                                  : FIXNUMP(Vecho_keystrokes) && XFIXNUM(Vecho_keystrokes) > 0;
}

// The hint after a first key that asks for help, with its keys in the key face.
static lisp_object help_char_hint() {
  static const char text[] = " (Type ? for further options, C-q for quick help)";
  lisp_object hint = make_string(text, sizeof text - 1);
  Fput_text_property(make_fixnum(7), make_fixnum(8), Qface, Qhelp_key_binding, hint);
  Fput_text_property(make_fixnum(30), make_fixnum(33), Qface, Qhelp_key_binding, hint);
  return hint;
}

void echo_add_key(lisp_object c) {
  kboard *kb = current_kboard;
  lisp_object echo = kb->echo_text;
  bool first = !STRINGP(echo) || SCHARS(echo) == 0;
  if (CONSP(c)) c = XCAR(c);
  lisp_object text = empty_unibyte_string;
  if (FIXNUMP(c)) {
    char buf[32];
    char *end = push_key_description(unsigned(XFIXNUM(c)), buf);
    text = make_specified_string(buf, multibyte_chars_in_text(reinterpret_cast<unsigned char *>(buf), end - buf),
                                 end - buf, true);
  } else if (SYMBOLP(c)) {
    text = string_to_multibyte(SYMBOL_NAME(c));
  }
  if (!first) text = concat2(build_string(" "), text);
  if (first && help_char_p(c)) text = concat2(text, help_char_hint());
  kb->echo_text = STRINGP(echo) ? concat2(echo, text) : text;
}

void echo_dash() {
  kboard *kb = current_kboard;
  lisp_object echo = kb->echo_text;
  if (!STRINGP(echo)) return;
  ptrdiff_t n = SCHARS(echo);
  if (!kb->immediate_echo && n == 0) return;
  if (STRINGP(kb->echo_prompt_text) && SCHARS(kb->echo_prompt_text) == n) return;  // only the prompt
  if (n >= 2) {
    lisp_object last = Faref(echo, make_fixnum(n - 1)), before = Faref(echo, make_fixnum(n - 2));
    if (XFIXNUM(last) == '-' && XFIXNUM(before) != ' ') return;                          // dashed already
    if (echo_keystrokes_help && XFIXNUM(last) == ')' && XFIXNUM(before) == 'p') return;  // hinted already
  }
  echo = concat2(echo, build_string("-"));
  if (echo_keystrokes_help) echo = call1(Qhelp__append_keystrokes_help, echo);
  kb->echo_text = echo;
  echo_now();
}

static bool mouse_movement_event_p(lisp_object event) {
  return CONSP(event) && SYMBOLP(XCAR(event)) && EQ(Fget(XCAR(event), Qevent_kind), Qmouse_movement);
}

void echo_update() {
  kboard *kb = current_kboard;
  if (!kb->immediate_echo) return;
  lisp_object prefix = call0(Qinternal_echo_keystrokes_prefix);
  lisp_object prompt = kb->echo_prompt_text;
  kb->echo_text = NILP(prompt) ? prefix : NILP(prefix) ? prompt : concat2(prompt, prefix);
  for (ptrdiff_t i = 0; i < this_command_key_count; i++) {
    lisp_object key = AREF(this_command_keys, i);
    if (!mouse_movement_event_p(key)) echo_add_key(key);
  }
  echo_now();
}

void echo_now() {
  kboard *kb = current_kboard;
  if (!kb->immediate_echo) {
    kb->immediate_echo = true;
    echo_update();
    echo_dash();  // the dash invites more keys
  }
  echoing = true;
  message3_nolog(kb->echo_text);
  echoing = false;
  echo_message_buffer = current_echo_area_buffer();
  echo_kboard = kb;
  if (current_thread->waiting_for_input && !NILP(Vquit_flag)) quit_throw_to_read_char(false);
}

ptrdiff_t echo_length() {
  lisp_object echo = current_kboard->echo_text;
  return STRINGP(echo) ? SCHARS(echo) : 0;
}

void echo_truncate(ptrdiff_t nchars) {
  lisp_object echo = current_kboard->echo_text;
  if (STRINGP(echo) && SCHARS(echo) > nchars)
    current_kboard->echo_text = Fsubstring(echo, make_fixnum(0), make_fixnum(nchars));
  truncate_echo_area(nchars);
}

void cancel_echoing() {
  current_kboard->immediate_echo = false;
  current_kboard->echo_prompt_text = Qnil;
  current_kboard->echo_text = Qnil;
  ok_to_echo_at_next_pause = nullptr;
  echo_kboard = nullptr;
  echo_message_buffer = Qnil;
}

// ---- Stand-in until the term module exists: terminals by device name and text terminals by object ----
static terminal *get_named_terminal(const char *name) {
  if (!name) return nullptr;
  for (terminal *t = terminal_list; t; t = t->next_terminal)
    if (terminal_is_text(t) && t->name && std::strcmp(t->name, name) == 0) return t;
  return nullptr;
}
static tty *decode_tty_terminal(lisp_object terminal_object) {
  terminal *t = decode_live_terminal(terminal_object);
  return terminal_is_text(t) ? static_cast<tty *>(t->display_info) : nullptr;
}
// ---- End of stand-in ----

// The controlling terminal, when one is open.
static terminal *controlling_terminal() { return get_named_terminal(dev_tty); }

// Discard what is left of the answer line on standard input.
static void drop_rest_of_line(int c) {
  while (c != '\n' && c >= 0) c = read_stdin();
}

// A second quit while the first is still pending: the user may be stuck, so
// talk to them on the standard streams, which work while Lisp is wedged.
static void emergency_escape(bool in_signal_handler) {
  if (!in_signal_handler) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    std::fflush(stdout);
  }
  reset_all_sys_modes();
  sys_suspend();
  write_stdout("Rerid is resuming after an emergency escape.\n");
  if (!gc_in_progress) {
    write_stdout("Auto-save? (y or n) ");
    int c = read_stdin();
    if (c == 'y' || c == 'Y') {
      Fdo_auto_save(Qt, Qnil);
      write_stdout("Auto-save done\n");
    }
    drop_rest_of_line(c);
  } else {
    Vinhibit_quit = Qnil;
    write_stdout("Garbage collection in progress; cannot auto-save now\r\n"
                 "but will instead do a real quit after garbage collection ends\r\n");
  }
  write_stdout("Abort (and dump core)? (y or n) ");
  int c = read_stdin();
  if (c == 'y' || c == 'Y') rerid_abort();
  drop_rest_of_line(c);
  write_stdout("Continuing...\n");
  init_all_sys_modes();
}

void handle_interrupt(bool in_signal_handler) {
  cancel_echoing();
  if (!NILP(Vquit_flag) && controlling_terminal()) {
    emergency_escape(in_signal_handler);
  } else {
    force_quit_count = NILP(Vquit_flag) ? 1 : force_quit_count + 1;
    if (force_quit_count == 3) Vinhibit_quit = Qnil;  // three in a row break through
    Vquit_flag = Qt;
  }
  sigset_t empty;
  sigemptyset(&empty);
  pthread_sigmask(SIG_SETMASK, &empty, nullptr);
  if (in_signal_handler) maybe_reacquire_global_lock();
  if (current_thread->waiting_for_input && !echoing) quit_throw_to_read_char(in_signal_handler);
}

// SIGINT or SIGQUIT on the main thread.  Without a controlling terminal no
// person can answer, so the request is an orderly exit at the next check.
static void handle_interrupt_signal(int) {
  terminal *t = controlling_terminal();
  if (!t) {
    Vquit_flag = Qkill_rerid;
    return;
  }
  internal_last_event_frame = tty_top_frame(t);
  handle_interrupt(true);
}

void deliver_interrupt_signal(int sig) { deliver_process_signal(sig, handle_interrupt_signal); }

// User signals, newest first; made at start-up, so handlers only count.
struct user_signal_info {
  int sig;
  char *name;
  volatile sig_atomic_t npending;  // arrivals not yet queued as events
  user_signal_info *next;
};
static user_signal_info *user_signals;

static user_signal_info *find_user_signal(int sig) {
  for (user_signal_info *p = user_signals; p; p = p->next)
    if (p->sig == sig) return p;
  return nullptr;
}

static void handle_user_signal(int sig) {
  user_signal_info *p = find_user_signal(sig);
  if (!p) return;
  if (SYMBOLP(Vdebug_on_event) && std::strcmp(SSDATA(SYMBOL_NAME(Vdebug_on_event)), p->name) == 0) {
    debug_on_next_call = true;
    debug_on_quit = true;
    Vquit_flag = Qt;
    Vinhibit_quit = Qnil;
    return;
  }
  p->npending = p->npending + 1;
  if (input_available_clear_time) *input_available_clear_time = {0, 0};  // the wait returns at once
}

static void deliver_user_signal(int sig) { deliver_process_signal(sig, handle_user_signal); }

void add_user_signal(int sig, const char *name) {
  if (find_user_signal(sig)) return;
  user_signal_info *p = static_cast<user_signal_info *>(xmalloc(sizeof *p));
  p->sig = sig;
  p->name = xstrdup(name);
  p->npending = 0;
  p->next = user_signals;
  user_signals = p;
  struct sigaction action;
  rerid_sigaction_init(&action, deliver_user_signal);
  sigaction(sig, &action, nullptr);
}

void store_user_signal_events() {
  for (user_signal_info *p = user_signals; p; p = p->next) {
    // The signal waits while the count is taken, so no arrival is lost.
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, p->sig);
    pthread_sigmask(SIG_BLOCK, &blocked, &old);
    int pending = p->npending;
    p->npending = 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    for (int i = 0; i < pending; i++) {
      input_event event;
      clear_input_event(&event);
      event.kind = user_signal;
      event.code = uint32_t(p->sig);
      event.frame_or_window = selected_frame;
      kbd_buffer_store_event(&event);
    }
  }
}

lisp_object find_user_signal_name(int sig) {
  user_signal_info *p = find_user_signal(sig);
  if (!p || !p->name) rerid_abort(__FILE__, __LINE__, "user signal without a record");
  return intern_c_string(p->name);
}

// Run CHANGE on T's settings with the terminal in its own modes meanwhile,
// so that the editor's modes are made afresh from the new settings.
template <typename F>
static void with_modes_reset(tty *t, F change) {
  reset_sys_modes(t);
  change();
  init_sys_modes(t);
}

DEFUN("set-input-interrupt-mode", Fset_input_interrupt_mode, Sset_input_interrupt_mode, 1, 1, 0,
      "Ask for interrupt-driven keyboard input when INTERRUPT is non-nil.\n"
      "Keyboard input is always polled in this program, so INTERRUPT has no\n"
      "effect; the function exists for `set-input-mode'.  Return nil.")
(lisp_object interrupt) {
  (void)interrupt;
  return Qnil;
}

DEFUN("set-output-flow-control", Fset_output_flow_control, Sset_output_flow_control, 1, 2, 0,
      "Turn output flow control (C-s stops output, C-q restarts it) on or off.\n"
      "FLOW non-nil turns it on for TERMINAL, a terminal or a frame (nil: the\n"
      "selected frame's); then C-s and C-q cannot be typed as keys.  Only text\n"
      "terminals are affected.  Return nil.  See `current-input-mode'.")
(lisp_object flow, lisp_object terminal_object) {
  tty *t = decode_tty_terminal(terminal_object);
  if (t && tty_flow_control(t) != !NILP(flow)) with_modes_reset(t, [&] { tty_set_flow_control(t, !NILP(flow)); });
  return Qnil;
}

DEFUN("set-input-meta-mode", Fset_input_meta_mode, Sset_input_meta_mode, 1, 2, 0,
      "Say what the eighth bit of bytes typed on TERMINAL means.\n"
      "META nil: it is parity and is dropped.  META t: it is the Meta\n"
      "modifier.  META `encoded': the bytes are decoded first and the bit is\n"
      "then taken for Meta.  Anything else: the byte is kept whole as part of\n"
      "the character.  TERMINAL is a terminal or a frame (nil: the selected\n"
      "frame's); only text terminals are affected.  Return nil.")
(lisp_object meta, lisp_object terminal_object) {
  tty *t = decode_tty_terminal(terminal_object);
  if (!t) return Qnil;
  int mode = NILP(meta) ? 0 : EQ(meta, Qt) ? 1 : EQ(meta, Qencoded) ? 3 : 2;
  if (tty_meta_mode(t) != mode) with_modes_reset(t, [&] { tty_set_meta_mode(t, mode); });
  return Qnil;
}

DEFUN("set-quit-char", Fset_quit_char, Sset_quit_char, 1, 1, 0,
      "Make QUIT, a character code from 0 to 256, the character that quits.\n"
      "It has an effect only when the controlling terminal is open; there the\n"
      "code keeps seven bits unless the terminal passes the eighth.  Return nil.\n"
      "See `current-input-mode'.")
(lisp_object quit) {
  terminal *ct = controlling_terminal();
  if (!ct) return Qnil;
  if (!FIXNUMP(quit) || XFIXNUM(quit) < 0 || XFIXNUM(quit) > 0400)
    error("QUIT must be an ASCII character");
  tty *t = static_cast<tty *>(ct->display_info);
  // A terminal that strips the eighth bit could never send it.
  auto set = [&] { quit_char = int(XFIXNUM(quit) & (t && tty_meta_mode(t) != 0 ? 0377 : 0177)); };
  if (t)
    with_modes_reset(t, set);
  else
    set();
  return Qnil;
}

DEFUN("set-input-mode", Fset_input_mode, Sset_input_mode, 3, 4, 0,
      "Set the keyboard input modes in one call.\n"
      "INTERRUPT goes to `set-input-interrupt-mode', FLOW to\n"
      "`set-output-flow-control' and META to `set-input-meta-mode', for the\n"
      "selected frame's terminal; QUIT, when non-nil, to `set-quit-char'.\n"
      "Return nil.  `current-input-mode' returns the same four values.")
(lisp_object interrupt, lisp_object flow, lisp_object meta, lisp_object quit) {
  Fset_input_interrupt_mode(interrupt);
  Fset_output_flow_control(flow, Qnil);
  Fset_input_meta_mode(meta, Qnil);
  if (!NILP(quit)) Fset_quit_char(quit);
  return Qnil;
}

DEFUN("current-input-mode", Fcurrent_input_mode, Scurrent_input_mode, 0, 0, 0,
      "Return the keyboard input modes as (INTERRUPT FLOW META QUIT).\n"
      "INTERRUPT is non-nil for interrupt-driven input (never here).  On a\n"
      "text terminal FLOW is t when output flow control is on, and META is t\n"
      "(the eighth bit is Meta), `encoded' (Meta after decoding), nil (the bit\n"
      "is parity) or 0 (the bit belongs to the character); on other frames\n"
      "FLOW is nil and META t.  QUIT is the character that quits.  The values\n"
      "are the arguments `set-input-mode' takes.")
() {
  lisp_object flow = Qnil, meta = Qt;
  tty *t = decode_tty_terminal(Qnil);
  if (t) {
    int mode = tty_meta_mode(t);
    flow = tty_flow_control(t) ? Qt : Qnil;
    meta = mode == 0 ? Qnil : mode == 1 ? Qt : mode == 3 ? Qencoded : make_fixnum(0);
  }
  return list4(interrupt_input ? Qt : Qnil, flow, meta, make_fixnum(quit_char));
}

static int count_text_terminals() {
  int n = 0;
  for (terminal *t = terminal_list; t; t = t->next_terminal)
    if (terminal_is_text(t) && t->name) n++;
  return n;
}

// The size of the terminal T reads from, in *WIDTH and *HEIGHT.
static void text_terminal_size(tty *t, int *width, int *height) {
  int fd = tty_input_fd(t);
  if (fd >= 0)
    get_tty_size(fd, width, height);
  else
    *width = *height = 0;
}

DEFUN("suspend-rerid", Fsuspend_rerid, Ssuspend_rerid, 0, 1, "",
      "Stop this program and give the terminal back to the shell that started it.\n"
      "When the program is continued, it takes the terminal again.  With\n"
      "`cannot-suspend' non-nil a subshell runs instead, and the program goes\n"
      "on when it exits.  STUFFSTRING, a string, is handed to the shell as\n"
      "typed input, followed by any keys not yet read.\n"
      "\n"
      "`suspend-hook' runs before, `suspend-resume-hook' after.  Refused while\n"
      "other text terminals are open.")
(lisp_object stuffstring) {
  if (count_text_terminals() > 1)
    error("There are other tty frames open; close them before suspending Rerid");
  if (!NILP(stuffstring)) CHECK_STRING(stuffstring);
  // Only a text terminal can hand the keyboard back to a shell.
  tty *t = FRAMEP(selected_frame) && FRAME_LIVE_P(XFRAME(selected_frame)) ? decode_tty_terminal(Qnil) : nullptr;
  if (!t) error("The selected frame is not on a text terminal");
  run_hook(Qsuspend_hook);
  int old_width, old_height;
  text_terminal_size(t, &old_width, &old_height);
  reset_all_sys_modes();
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_void(init_all_sys_modes);
  stuff_buffered_input(stuffstring);
  if (cannot_suspend)
    sys_subshell();
  else
    sys_suspend();
  unbind_to(count, Qnil);
  int width, height;
  text_terminal_size(t, &width, &height);
  if (width != old_width || height != old_height)
    change_frame_size(XFRAME(selected_frame), width, height, false, false, false);
  run_hook(Qsuspend_resume_hook);
  return Qnil;
}

DEFUN("internal-handle-focus-in", Finternal_handle_focus_in, Sinternal_handle_focus_in, 1, 1, 0,
      "Note that EVENT, a (focus-in FRAME ...) event, gave FRAME the focus.\n"
      "A frame other than the selected one and the last event's, or one\n"
      "arriving while a frame switch is held back, makes the next key read\n"
      "a switch to FRAME.")
(lisp_object event) {
  if (!CONSP(event) || !EQ(XCAR(event), Qfocus_in) || !CONSP(XCDR(event)) || !FRAMEP(XCAR(XCDR(event))))
    error("invalid focus-in event");
  lisp_object frame = XCAR(XCDR(event));
  if ((!EQ(frame, internal_last_event_frame) && !EQ(frame, selected_frame)) || !NILP(unread_switch_frame))
    unread_switch_frame = list2(Qswitch_frame, frame);
  internal_last_event_frame = frame;
  return Qnil;
}

static void syms_of_keyboard_echo_and_quit() {
  echo_message_buffer = Qnil;
  staticpro(&echo_message_buffer);
  DEFSYM(Qinternal_echo_keystrokes_prefix, "internal-echo-keystrokes-prefix");
  DEFSYM(Qhelp__append_keystrokes_help, "help--append-keystrokes-help");
  DEFSYM(Qhelp_key_binding, "help-key-binding");
  DEFSYM(Qface, "face");
  DEFSYM(Qencoded, "encoded");
  DEFSYM(Qsuspend_hook, "suspend-hook");
  DEFSYM(Qsuspend_resume_hook, "suspend-resume-hook");
  DEFVAR_LISP("suspend-hook", Vsuspend_hook, "Functions `suspend-rerid' runs, without arguments, before stopping.");
  Vsuspend_hook = Qnil;
  DEFVAR_LISP("suspend-resume-hook", Vsuspend_resume_hook,
              "Functions `suspend-rerid' runs, without arguments, once continued.");
  Vsuspend_resume_hook = Qnil;
}

// ---------------------------------------------------------------------------
// Help echo.

bool help_echo_showing_p;

lisp_object help_echo_substitute_command_keys(lisp_object help) {
  if (STRINGP(help) && SCHARS(help) > 0 &&
      !NILP(Fget_text_property(make_fixnum(0), Qhelp_echo_inhibit_substitution, help)))
    return help;
  return call1(Qsubstitute_command_keys, help);
}


void show_help_echo(lisp_object help, lisp_object window, lisp_object object, lisp_object pos) {
  if (!NILP(help) && !STRINGP(help)) {
    if (FUNCTIONP(help)) {
      lisp_object args[] = {help, window, object, pos};
      help = safe_funcall(4, args);
    } else
      help = safe_eval(help);
    if (!STRINGP(help)) return;
  }
  if (!noninteractive && STRINGP(help)) {
    // The fix-up may clear a frame's mouse-moved flag that the reader still needs.
    frame *f = some_mouse_moved();
    help = call1(Qmouse_fixup_help_message, help);
    if (f) f->mouse_moved = true;
  }
  if (STRINGP(help) || NILP(help)) {
    if (!NILP(Vshow_help_function)) call1(Vshow_help_function, help_echo_substitute_command_keys(help));
    help_echo_showing_p = STRINGP(help);
  }
}

void gen_help_event(lisp_object help, lisp_object frame, lisp_object window, lisp_object object, ptrdiff_t pos) {
  input_event event;
  clear_input_event(&event);
  event.kind = help_echo;
  event.frame_or_window = frame;
  event.arg = object;
  event.x = WINDOWP(window) ? window : frame;
  event.y = help;
  event.timestamp = uint64_t(pos);
  event.device = Qt;
  kbd_buffer_store_event(&event);
}

void kbd_buffer_store_help_event(lisp_object frame, lisp_object help) {
  input_event event;
  clear_input_event(&event);
  event.kind = help_echo;
  event.frame_or_window = frame;
  event.arg = Qnil;
  event.x = Qnil;
  event.y = help;
  event.device = Qt;
  kbd_buffer_store_event(&event);
}

void user_error(const char *msg) { xsignal1(Quser_error, build_string(msg)); }

// Input state a dump may hold is reset in a process started from it; every
// start gets the initial keyboard and the collector's marking hook.
static void syms_of_keyboard_for_pdumper() {
  if (dump_public.start != 0) {
    pending_funcalls = unread_switch_frame = internal_last_event_frame = Qnil;
    Vlast_command_event = Vlast_nonmenu_event = Vlast_input_event = Qnil;
    Vunread_command_events = Vunread_post_input_method_events = Vunread_input_method_events = Qnil;
    Vthis_command = Vreal_this_command = Vthis_command_keys_shift_translated = Vthis_original_command = Qnil;
    Vlast_event_frame = Vdelayed_warnings_list = Qnil;
    num_input_keys = num_nonmacro_input_events = 0;
  }
  all_kboards = nullptr;
  initial_kboard = allocate_kboard(Qt);
  current_kboard = initial_kboard;
  set_gc_mark_hook(GC_MARK_KBOARDS, mark_kboards);
}

void syms_of_keyboard() {
  pending_funcalls = Qnil;
  staticpro(&pending_funcalls);
  for (lisp_object *p : {&internal_last_event_frame, &unread_switch_frame, &poll_timer_time,
                         &virtual_core_pointer_name, &virtual_core_keyboard_name}) {
    *p = Qnil;
    staticpro(p);
  }
  DEFSYM(Qkeymap, "keymap");
  DEFSYM(Qmodifier_cache, "modifier-cache");
  DEFSYM(Qevent_symbol_element_mask, "event-symbol-element-mask");
  DEFSYM(Qvertical_line, "vertical-line");
  DEFSYM(Qmode_line, "mode-line");
  DEFSYM(Qtab_line, "tab-line");
  DEFSYM(Qheader_line, "header-line");
  DEFSYM(Qinhibit_redisplay, "inhibit-redisplay");
  modifier_symbols = make_vector(28, Qnil);
  staticpro(&modifier_symbols);
  for (int i = 0; i < 28; i++)
    if (modifier_names[i]) ASET(modifier_symbols, i, intern_c_string(modifier_names[i]));
  DEFSYM(Qswitch_frame, "switch-frame");
  DEFSYM(Qselection_request, "selection-request");
  DEFSYM(Qiconify_frame, "iconify-frame");
  DEFSYM(Qmake_frame_visible, "make-frame-visible");
  DEFSYM(Qhelp_echo, "help-echo");
  DEFSYM(Qhelp_echo_inhibit_substitution, "help-echo-inhibit-substitution");
  DEFSYM(Qmouse_fixup_help_message, "mouse-fixup-help-message");
  DEFSYM(Qsubstitute_command_keys, "substitute-command-keys");
  DEFSYM(Qlong_line_optimizations_in_command_hooks, "long-line-optimizations-in-command-hooks");
  DEFSYM(Qinhibit_quit, "inhibit-quit");
  DEFSYM(Quser_error, "user-error");
  DEFSYM(Qfocus_in, "focus-in");
  DEFSYM(Qfocus_out, "focus-out");
  DEFSYM(Qapply, "apply");
  DEFSYM(Qinhibit_quit, "inhibit-quit");
  DEFSYM(Qdeactivate_mark, "deactivate-mark");
  DEFSYM(Qpolling_period, "polling-period");
  DEFSYM(Qtimer_event_handler, "timer-event-handler");
  DEFSYM(Qinternal_timer_start_idle, "internal-timer-start-idle");
  DEFSYM(Qevent_kind, "event-kind");
  DEFSYM(Qevent_symbol_elements, "event-symbol-elements");
  DEFSYM(Qinput_method_exit_on_first_char, "input-method-exit-on-first-char");
  DEFSYM(Qinput_method_use_echo_area, "input-method-use-echo-area");
  Fset(Qinput_method_exit_on_first_char, Qnil);
  Fset(Qinput_method_use_echo_area, Qnil);

  DEFSYM(Qmouse_movement, "mouse-movement");
  DEFSYM(Qscroll_bar_movement, "scroll-bar-movement");
  DEFSYM(Qmove_frame, "move-frame");
  DEFSYM(Qdelete_frame, "delete-frame");
  DEFSYM(Qselect_window, "select-window");
  DEFSYM(Qtouchscreen_begin, "touchscreen-begin");
  DEFSYM(Qtouchscreen_end, "touchscreen-end");
  DEFSYM(Qtouchscreen, "touchscreen");
  const lisp_object heads[][2] = {
      {Qmouse_movement, Qmouse_movement}, {Qscroll_bar_movement, Qmouse_movement},
      {Qswitch_frame, Qswitch_frame},     {Qfocus_in, Qfocus_in},
      {Qfocus_out, Qfocus_out},           {Qmove_frame, Qmove_frame},
      {Qdelete_frame, Qdelete_frame},     {Qiconify_frame, Qiconify_frame},
      {Qmake_frame_visible, Qmake_frame_visible}, {Qselect_window, Qswitch_frame},
      {Qtouchscreen_begin, Qtouchscreen}, {Qtouchscreen_end, Qtouchscreen},
  };
  for (const auto &h : heads) {
    Fput(h[0], Qevent_kind, h[1]);
    Fput(h[0], Qevent_symbol_elements, list1(h[0]));
  }

  DEFSYM(Qexit, "exit");
  DEFSYM(Qtop_level, "top-level");
  DEFSYM(Qquit, "quit");
  DEFSYM(Qerror_conditions, "error-conditions");
  DEFSYM(Qstandard_output, "standard-output");
  DEFSYM(Qstandard_input, "standard-input");
  DEFSYM(Qdebug_early__handler, "debug-early--handler");
  DEFSYM(Qexternal_debugging_output, "external-debugging-output");
  DEFSYM(Qcommand_error_default_function, "command-error-default-function");

  regular_top_level_message = make_pure_c_string("Back to top level", 17);
  staticpro(&regular_top_level_message);
  recover_top_level_message = make_pure_c_string("Re-entering top level after machine stack overflow", 50);
  staticpro(&recover_top_level_message);
  DEFVAR_LISP("internal--top-level-message", Vinternal__top_level_message,
              "Message displayed by `normal-top-level'.");
  Vinternal__top_level_message = regular_top_level_message;

  DEFVAR_BOOL("attempt-stack-overflow-recovery", attempt_stack_overflow_recovery,
              "If non-nil, attempt to recover from C stack overflows.\n"
              "This recovery is potentially unsafe and may lead to deadlocks or data\n"
              "corruption, but it usually works and may preserve modified buffers\n"
              "that would otherwise be lost.  If nil, treat stack overflow like any\n"
              "other kind of crash or fatal error.");
  attempt_stack_overflow_recovery = true;
  DEFVAR_BOOL("attempt-orderly-shutdown-on-fatal-signal", attempt_orderly_shutdown_on_fatal_signal,
              "If non-nil, attempt orderly shutdown on fatal signals.\n"
              "By default this variable is non-nil, and Rerid attempts to perform\n"
              "an orderly shutdown when it catches a fatal signal (e.g., a crash).\n"
              "The orderly shutdown includes an attempt to auto-save your unsaved edits\n"
              "and other useful cleanups.  These cleanups run only on the main thread.");
  attempt_orderly_shutdown_on_fatal_signal = true;
  DEFVAR_LISP("tty-erase-char", Vtty_erase_char, "The erase character as set by the user with stty.");
  Vtty_erase_char = Qnil;

  DEFVAR_LISP("top-level", Vtop_level, "Form to evaluate when Rerid starts up.");
  Vtop_level = Qnil;
  DEFVAR_LISP("command-error-function", Vcommand_error_function,
              "Function to output error messages.\n"
              "Called with three arguments:\n"
              "- the error data, a list of the form (SIGNALED-CONDITION . SIGNAL-DATA)\n"
              "  such as what `condition-case' would bind its variable to,\n"
              "- the context (a string which normally goes at the start of the message),\n"
              "- the Lisp function within which the error was signaled.");
  Vcommand_error_function = Qcommand_error_default_function;

  DEFVAR_LISP("last-command-event", Vlast_command_event, "Last input event of a key sequence that called a command.");
  DEFVAR_LISP("last-nonmenu-event", Vlast_nonmenu_event, "Last input event in a command, except for mouse menus.");
  DEFVAR_LISP("last-input-event", Vlast_input_event, "Last input event received.");
  DEFVAR_LISP("unread-command-events", Vunread_command_events, "List of events to be read as the command input.");
  DEFVAR_LISP("unread-post-input-method-events", Vunread_post_input_method_events,
              "List of events to be processed as input by input methods.");
  DEFVAR_LISP("unread-input-method-events", Vunread_input_method_events,
              "List of events to be processed as input by input methods.");
  DEFVAR_LISP("meta-prefix-char", Vmeta_prefix_char, "Meta-prefix character code.");
  Vmeta_prefix_char = make_fixnum(27);
  DEFVAR_KBOARD("last-command", Vlast_command, "The last command executed.");
  DEFVAR_KBOARD("real-last-command", Vreal_last_command, "Same as `last-command', but never altered by Lisp code.");
  DEFVAR_KBOARD("last-repeatable-command", Vlast_repeatable_command,
                "Last command that may be repeated.");
  DEFVAR_LISP("this-command", Vthis_command, "The command now being executed.");
  DEFVAR_LISP("real-this-command", Vreal_this_command, "This is like `this-command', except that commands should never modify it.");
  DEFVAR_LISP("current-minibuffer-command", Vcurrent_minibuffer_command,
              "This is like `this-command', but bound recursively.");
  DEFVAR_LISP("this-command-keys-shift-translated", Vthis_command_keys_shift_translated,
              "Non-nil if the key sequence activating this command was shift-translated.");
  DEFVAR_LISP("this-original-command", Vthis_original_command,
              "The command bound to the current key sequence before remapping.");
  DEFVAR_INT("auto-save-interval", auto_save_interval, "Number of input events between auto-saves.");
  auto_save_interval = 300;
  DEFVAR_BOOL("auto-save-no-message", auto_save_no_message, "Non-nil means do not print any message when auto-saving.");
  DEFVAR_LISP("auto-save-timeout", Vauto_save_timeout, "Number of seconds idle time before auto-save.");
  Vauto_save_timeout = make_fixnum(30);
  DEFVAR_LISP("echo-keystrokes", Vecho_keystrokes, "Nonzero means echo unfinished commands after this many seconds of pause.");
  Vecho_keystrokes = make_fixnum(1);
  DEFVAR_BOOL("echo-keystrokes-help", echo_keystrokes_help, "Whether to append help text to echoed commands.");
  echo_keystrokes_help = true;
  DEFVAR_LISP("polling-period", Vpolling_period, "Interval between polling for input during Lisp execution.");
  Vpolling_period = make_float(2.0);
  DEFVAR_LISP("double-click-time", Vdouble_click_time, "Maximum time between mouse clicks to make a double-click.");
  Vdouble_click_time = make_fixnum(500);
  DEFVAR_INT("double-click-fuzz", double_click_fuzz, "Maximum mouse movement between clicks to make a double-click.");
  double_click_fuzz = 3;
  DEFVAR_INT("num-input-keys", num_input_keys, "Number of complete key sequences read as input so far.");
  DEFVAR_INT("num-nonmacro-input-events", num_nonmacro_input_events,
             "Number of input events read from the keyboard so far.");
  DEFVAR_LISP("last-event-frame", Vlast_event_frame, "The frame in which the most recently read event occurred.");
  DEFVAR_LISP("last-event-device", Vlast_event_device, "The name of the input device of the most recently read event.");
  DEFVAR_LISP("help-char", Vhelp_char, "Character to recognize as meaning Help.");
  Vhelp_char = make_fixnum(8);
  DEFVAR_LISP("help-event-list", Vhelp_event_list, "List of input events to recognize as meaning Help.");
  DEFVAR_LISP("help-form", Vhelp_form, "Form to execute when character `help-char' is read.");
  DEFVAR_LISP("prefix-help-command", Vprefix_help_command,
              "Command to run when `help-char' character follows a prefix key.");
  DEFVAR_KBOARD("keyboard-translate-table", Vkeyboard_translate_table,
                "Translate table for local keyboard input, or nil.");
  DEFVAR_BOOL("cannot-suspend", cannot_suspend, "Non-nil means to always spawn a subshell instead of suspending.");
  DEFVAR_BOOL("menu-prompting", menu_prompting, "Non-nil means prompt with menus when appropriate.");
  menu_prompting = true;
  DEFVAR_LISP("menu-prompt-more-char", Vmenu_prompt_more_char,
              "Character to see next line of menu prompt.");
  Vmenu_prompt_more_char = make_fixnum(' ');
  DEFVAR_INT("extra-keyboard-modifiers", extra_keyboard_modifiers,
             "A mask of additional modifier keys to use with every keyboard character.");
  DEFVAR_LISP("deactivate-mark", Vdeactivate_mark, "Whether to deactivate the mark after an editing command.");
  Fmake_variable_buffer_local(Qdeactivate_mark);
  DEFVAR_LISP("pre-command-hook", Vpre_command_hook, "Normal hook run before each command is executed.");
  DEFVAR_LISP("post-command-hook", Vpost_command_hook, "Normal hook run after each command is executed.");
  DEFVAR_BOOL("korva--menu-grab-keyboard", korva__menu_grab_keyboard,
              "If non-nil, grab the keyboard during menu operations.");
  korva__menu_grab_keyboard = true;
  DEFVAR_LISP("menu-bar-final-items", Vmenu_bar_final_items, "List of menu bar items to move to the end of the menu bar.");
  DEFVAR_LISP("tab-bar-separator-image-expression", Vtab_bar_separator_image_expression,
              "Expression evaluating to the image spec for a tab-bar separator.");
  DEFVAR_LISP("tool-bar-separator-image-expression", Vtool_bar_separator_image_expression,
              "Expression evaluating to the image spec for a tool-bar separator.");
  DEFVAR_KBOARD("overriding-terminal-local-map", Voverriding_terminal_local_map,
                "Per-terminal keymap that takes precedence over all other keymaps.");
  DEFVAR_LISP("overriding-local-map", Voverriding_local_map, "Keymap that replaces (overrides) local keymaps.");
  DEFVAR_LISP("overriding-local-map-menu-flag", Voverriding_local_map_menu_flag,
              "Non-nil means `overriding-local-map' applies to the menu bar.");
  DEFVAR_LISP("special-event-map", Vspecial_event_map, "Keymap defining bindings for special events to execute at low level.");
  Vspecial_event_map = list1(Qkeymap);
  DEFVAR_LISP("track-mouse", Vtrack_mouse, "Non-nil means generate motion events for mouse motion.");
  DEFVAR_KBOARD("system-key-alist", Vsystem_key_alist, "Alist of system-specific X windows key symbols.");
  DEFVAR_LISP("function-key-map", Vfunction_key_map, "The parent keymap of all `local-function-key-map' instances.");
  Vfunction_key_map = list1(Qkeymap);
  DEFVAR_KBOARD("local-function-key-map", Vlocal_function_key_map,
                "Keymap that translates key sequences to key sequences during input.");
  DEFVAR_KBOARD("input-decode-map", Vinput_decode_map,
                "Keymap that decodes input escape sequences.");
  DEFVAR_LISP("key-translation-map", Vkey_translation_map, "Keymap of key translations that can override keymaps.");
  Vkey_translation_map = list1(Qkeymap);
  DEFVAR_LISP("delayed-warnings-list", Vdelayed_warnings_list, "List of warnings to be displayed after this command.");
  DEFVAR_LISP("timer-list", Vtimer_list, "List of active absolute time timers in order of increasing time.");
  DEFVAR_LISP("timer-idle-list", Vtimer_idle_list, "List of active idle-time timers in order of increasing time.");
  DEFVAR_LISP("input-method-function", Vinput_method_function, "If non-nil, the function that implements the current input method.");
  Vinput_method_function = Qlist;
  DEFVAR_LISP("input-method-previous-message", Vinput_method_previous_message,
              "When `input-method-function' is called, hold the previous echo area message.");
  DEFVAR_LISP("show-help-function", Vshow_help_function, "If non-nil, the function that implements the display of help.");
  DEFVAR_LISP("disable-point-adjustment", Vdisable_point_adjustment,
              "If non-nil, suppress point adjustment after executing a command.");
  DEFVAR_LISP("global-disable-point-adjustment", Vglobal_disable_point_adjustment,
              "If non-nil, always suppress point adjustments.");
  DEFVAR_LISP("minibuffer-message-timeout", Vminibuffer_message_timeout,
              "How long to display an echo-area message when the minibuffer is active.");
  Vminibuffer_message_timeout = make_fixnum(2);
  DEFVAR_LISP("throw-on-input", Vthrow_on_input, "If non-nil, any keyboard input throws to this symbol.");
  DEFVAR_LISP("enable-disabled-menus-and-buttons", Venable_disabled_menus_and_buttons,
              "If non-nil, make pointer-based menus and buttons work even when disabled.");
  DEFVAR_LISP("select-active-regions", Vselect_active_regions,
              "If non-nil, procedures that set the mark also set the primary selection.");
  Vselect_active_regions = Qt;
  DEFVAR_LISP("saved-region-selection", Vsaved_region_selection, "Contents of active region prior to buffer modification.");
  DEFVAR_LISP("selection-inhibit-update-commands", Vselection_inhibit_update_commands,
              "List of commands which should not update the selection.");
  DEFSYM(Qhandle_switch_frame, "handle-switch-frame");
  DEFSYM(Qhandle_select_window, "handle-select-window");
  Vselection_inhibit_update_commands = list2(Qhandle_switch_frame, Qhandle_select_window);
  DEFVAR_LISP("debug-on-event", Vdebug_on_event, "Enter debugger on this event.");
  DEFSYM(Qsigusr2, "sigusr2");
  Vdebug_on_event = Qsigusr2;
  DEFVAR_LISP("while-no-input-ignore-events", Vwhile_no_input_ignore_events,
              "Ignored events from `while-no-input'.");
  DEFSYM(Qthread_event, "thread-event");
  DEFSYM(Qconfig_changed_event, "config-changed-event");
  {
    lisp_object ignored[] = {Qthread_event,  Qselect_window,      Qhelp_echo,  Qmove_frame,
                             Qiconify_frame, Qmake_frame_visible, Qfocus_in,   Qfocus_out,
                             Qconfig_changed_event, Qselection_request};
    Vwhile_no_input_ignore_events = Flist(10, ignored);
  }
  DEFVAR_BOOL("translate-upper-case-key-bindings", translate_upper_case_key_bindings,
              "If non-nil, interpret upper case keys as lower case (when applicable).");
  translate_upper_case_key_bindings = true;
  DEFVAR_BOOL("input-pending-p-filter-events", input_pending_p_filter_events,
              "If non-nil, `input-pending-p' ignores some input events.");
  input_pending_p_filter_events = true;
  DEFVAR_BOOL("mwheel-coalesce-scroll-events", mwheel_coalesce_scroll_events,
              "Non-nil means send a wheel event only for scrolling at least one screen line.");
  mwheel_coalesce_scroll_events = true;
  DEFVAR_LISP("display-monitors-changed-functions", Vdisplay_monitors_changed_functions,
              "Abnormal hook run when the monitor configuration changes.");
  DEFVAR_BOOL("inhibit--record-char", inhibit_record_char, "If non-nil, don't record input events.");
  DEFVAR_BOOL("record-all-keys", record_all_keys, "Non-nil means record all keys you type.");
  DEFVAR_LISP("post-select-region-hook", Vpost_select_region_hook,
              "Abnormal hook run after the region is selected.");
  DEFVAR_BOOL("disable-inhibit-text-conversion", disable_inhibit_text_conversion,
              "Don't disable text conversion inside `read-key-sequence'.");
  DEFVAR_LISP("current-key-remap-sequence", Vcurrent_key_remap_sequence,
              "The key sequence currently being remap, or nil.");

  set_sym_declared_special(XSYMBOL(Qtop_level), false);
  DEFSYM(Qecho_area_clear_hook, "echo-area-clear-hook");
  Fset(Qecho_area_clear_hook, Qnil);
  syms_of_keyboard_events();
  syms_of_keyboard_menu_items();
  syms_of_keyboard_loop();
  syms_of_keyboard_read_char();
  syms_of_keyboard_keys();
  syms_of_keyboard_echo_and_quit();
  pdumper_do_now_and_after_load(syms_of_keyboard_for_pdumper);
}
