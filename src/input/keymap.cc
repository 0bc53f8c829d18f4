// Keymaps: lists headed by `keymap' binding events to commands.  This file
// owns the keymap convention and lookup, storing bindings, the global map,
// the active maps of a position, the reverse lookup with its cache and the
// describers of keys and keymap vectors.

#include "keymap.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "data.h"
#include "eval.h"
#include "fns.h"
#include "keyboard.h"
#include "lread.h"
#include "message.h"
#include "print.h"
#include "rerid.h"
#include "window.h"

// Fcurrent_active_maps puts this map last, so its bindings apply when nothing in front of it binds
// the key. It is nil from syms_of_keymap until Fuse_global_map sets it, and that function stores
// the result of get_keymap, so a symbol argument is resolved at that point.
lisp_object current_global_map;
// Stays nil until the first menu-bar retry in Flookup_key asks for it. If the property table
// cannot be had, that retry gives up and the next one asks again.
static lisp_object unicode_case_table;         // the `lowercase' property table, once needed
// A hash table filled in one walk with the sequences of all bindings met, so that later questions
// about other commands need no walk. store_in_keymap and Fset_keymap_parent drop it, because a
// changed keymap makes its sequences stale.
static lisp_object where_is_cache;             // binding -> key sequences, or nil
// Compared with Fequal against the list a search is given. The value t equals no list, so it marks
// the table as unusable, also while it is still being filled.
static lisp_object where_is_cache_keymaps;     // the keymap list the cache serves; t for none
// Modifier bits that Fwhere_is_internal sets anew on each call from the user's variable and
// preferred_sequence_p reads; 0 means no preference.
static int where_is_preferred_modifier;
static lisp_object exclude_keys;               // function-key names to the character syntax to use
// One vector is shared by all remapping lookups. Fcommand_remapping overwrites slot 1 each time,
// so nobody may keep the vector or expect its contents to last past the next such lookup.
static lisp_object command_remapping_vector;   // [remap COMMAND]
static lisp_object Vmouse_events;              // base events of menu and mouse paths
static lisp_object fontify_key_properties;

// Tests the list itself and follows no symbol. Use get_keymap where a symbol whose function is a
// keymap must count as well.
static bool keymap_list_p(lisp_object o) { return CONSP(o) && EQ(XCAR(o), Qkeymap); }

// A native walk record handed through map_char_table's Lisp argument; user
// addresses fit in a fixnum.
static lisp_object make_fixnum_ptr(void *p) { return make_fixnum(intptr_t(p)); }
// Undoes make_fixnum_ptr. The records passed this way are locals of the function that calls
// map_char_table, so the pointer is good only while that call runs.
static void *XFIXNUMPTR(lisp_object o) { return reinterpret_cast<void *>(intptr_t(XFIXNUM(o))); }

// Call this before changing a keymap's structure or bindings, or where-is searches would go on
// returning the old sequences.
static void drop_where_is_cache() {
  where_is_cache = Qnil;
  where_is_cache_keymaps = Qt;
}

lisp_object where_is_cache_table() { return where_is_cache; }
lisp_object where_is_cache_keymap_list() { return where_is_cache_keymaps; }

// ---- Representation and lookup -------------------------------------------------

lisp_object get_keymap(lisp_object object, bool error_if_not_keymap, bool autoload) {
  // A second turn happens only after an autoload has been run: the same symbol is then examined
  // again with its new definition. Anything else that is not a keymap leaves the loop and gives an
  // error or nil.
  while (!NILP(object)) {
    if (keymap_list_p(object)) return object;
    lisp_object definition = indirect_function(object);
    // The definition is returned, not the symbol, so callers can take XCDR of the result directly.
    // The exception is an autoload that may not be loaded now, where the symbol itself comes back;
    // callers that need a list therefore test the result with CONSP.
    if (keymap_list_p(definition)) return definition;
    // An autoload of a keymap: loaded, or the symbol stands for it.
    if ((autoload || !error_if_not_keymap) && CONSP(definition) && EQ(XCAR(definition), Qautoload) &&
        SYMBOLP(object) && EQ(Fnth(make_fixnum(4), definition), Qkeymap)) {
      // Reached with both flags false. The symbol tells the caller that this is a keymap although
      // its contents are not loaded yet, which is enough for Fkeymapp to answer t.
      if (!autoload) return object;
      Fautoload_do_load(definition, object, Qnil);
      continue;
    }
    break;
  }
  if (error_if_not_keymap) wrong_type_argument(Qkeymapp, object);
  return Qnil;
}

lisp_object keymap_parent(lisp_object keymap, bool autoload) {
  // The argument must be a keymap, else this signals. AUTOLOAD governs the loading of both the
  // keymap and a parent given as a symbol.
  keymap = get_keymap(keymap, true, autoload);
  lisp_object list = XCDR(keymap);
  // A parent is stored as the tail of the list, marked by a second `keymap' symbol. For (keymap
  // (97 . foo) keymap (98 . bar)) the walk starts after the first symbol and returns (keymap (98 .
  // bar)).
  for (; CONSP(list); list = XCDR(list))
    if (keymap_list_p(list)) return list;
  // The list ended without a second `keymap' symbol. Its last cdr may still be a symbol that names
  // the parent; a plain nil gives nil.
  return get_keymap(list, false, autoload);
}

// Is MAP's parent chain (from MAP itself) holding KEYMAP?
static bool keymap_memq(lisp_object map, lisp_object keymap) {
  // Nothing is autoloaded here, so a parent that is a symbol not yet loaded ends the chain and
  // counts as not containing KEYMAP.
  while (keymap_list_p(map)) {
    if (EQ(map, keymap)) return true;
    map = keymap_parent(map, false);
  }
  return false;
}

// Unwraps menu items layer by layer until a plain binding is left. Both ("Open" . find-file) and
// (menu-item "Open" find-file) give find-file. A keymap is a cons whose car is neither `menu-item'
// nor a string, so it comes back unchanged.
lisp_object get_keyelt(lisp_object object, bool autoload) {
  while (true) {
    if (!CONSP(object)) return object;
    if (EQ(XCAR(object), Qmenu_item)) {
      if (!CONSP(XCDR(object))) return object;  // malformed
      lisp_object rest = XCDR(XCDR(object));
      // With no definition after the name, as in (menu-item "Title"), REST is nil and the item
      // counts as unbound.
      object = CONSP(rest) ? XCAR(rest) : rest;
      for (; CONSP(rest) && CONSP(XCDR(rest)); rest = XCDR(rest))
        if (EQ(XCAR(rest), QCfilter) && autoload) {
          // The filter is called on the quoted definition, so it receives the definition itself
          // and not its value. An error in it gives nil, and the outer loop then unwraps whatever
          // it returned. Without AUTOLOAD no filter runs and the unfiltered definition is used.
          object = menu_item_eval_property(list2(XCAR(XCDR(rest)), list2(Qquote, object)));
          break;
        }
    } else if (STRINGP(XCAR(object))) {
      // A help string after the name needs no case of its own: ("Open" "Help" . find-file) becomes
      // ("Help" . find-file), and the next turn strips that string too.
      object = XCDR(object);  // an old-style menu item
    } else {
      return object;
    }
  }
}

// access_keymap, with Qunbound where MAP has no binding at all for IDX.
static lisp_object access_keymap_1(lisp_object map, lisp_object idx, bool t_ok, bool noinherit, bool autoload) {
  // The key is normalized the same way as in store_in_keymap: an event list is cut to its head,
  // symbol modifiers are put in canonical order and stray high bits of a character are cleared.
  // The comparisons below use EQ, so the two functions must stay in step.
  if (CONSP(idx)) idx = XCAR(idx);  // an event list is looked up by its head
  if (SYMBOLP(idx)) idx = reorder_modifiers(idx);
  else if (FIXNUMP(idx)) idx = make_fixnum(XFIXNUM(idx) & (CHAR_MODIFIER_MASK | MAX_CHAR));

  // A meta character is ESC followed by the character.
  if (FIXNUMP(idx) && (XFIXNUM(idx) & meta_modifier)) {
    // The next line looks up the prefix character with this same function. If that character
    // carried the meta bit itself, the call would recurse without end, so the variable is reset to
    // ESC (27).
    if (FIXNUMP(Vmeta_prefix_char) && (XFIXNUM(Vmeta_prefix_char) & meta_modifier)) Vmeta_prefix_char = make_fixnum(27);
    lisp_object meta_binding = access_keymap_1(map, Vmeta_prefix_char, t_ok, noinherit, autoload);
    lisp_object meta_map = get_keymap(meta_binding, false, autoload);
    if (CONSP(meta_map)) {
      // The meta character is now an ordinary character in the ESC map. M-x, for example, goes on
      // as x in what MAP binds ESC to.
      map = meta_map;
      idx = make_fixnum(XFIXNUM(idx) & ~meta_modifier);
    } else if (t_ok) {
      // From here on the key t matches an element (t . DEFAULT) directly, while no character
      // binding can match.
      idx = Qt;  // only a default of MAP can apply now
    } else {
      // An explicit nil for ESC also unbinds the meta characters, so nil is passed on. With no
      // binding for ESC, or a command on it, there is simply no binding here, and the caller may
      // look further.
      return NILP(meta_binding) ? Qnil : Qunbound;
    }
  }

  // MAP may also be a plain list of keymaps, as Flookup_key allows. Each of them is then met below
  // as an embedded submap, in list order, which gives the earlier maps precedence.
  lisp_object tail = keymap_list_p(map) ? XCDR(map) : map;
  // RETVAL has three states: Qunbound for nothing found yet, nil for an explicit nil binding, and
  // otherwise a binding. RETVAL_TAIL is the last cons of a merged prefix map built here, or nil
  // while there has been nothing to merge.
  lisp_object retval = Qunbound, retval_tail = Qnil, t_binding = Qunbound;
  for (;; tail = XCDR(tail)) {
    if (!CONSP(tail)) {
      tail = get_keymap(tail, false, autoload);  // a symbol parent at the end
      if (!CONSP(tail)) break;
    }
    lisp_object binding = XCAR(tail);
    lisp_object val = Qunbound;
    if (EQ(binding, Qkeymap)) {
      // With RETVAL still Qunbound neither this test nor the next stops the walk, so it simply
      // runs on into the parent's elements, which follow in the same list.
      if (noinherit || NILP(retval)) break;  // a nil binding hides the parent's
      if (!BASE_EQ(retval, Qunbound)) {
        // A prefix here and in the parent: both take part in what follows.
        lisp_object parent_entry = get_keymap(access_keymap_1(tail, idx, t_ok, false, autoload), false, autoload);
        if (keymap_list_p(parent_entry)) {
          if (CONSP(retval_tail)) {
            // Only conses made during this lookup are changed, so merging leaves the user's
            // keymaps as they are.
            XSETCDR(retval_tail, parent_entry);
          } else {
            // Builds (keymap OWN . PARENT-ENTRY). PARENT-ENTRY starts with `keymap' itself, so the
            // child's prefix map is embedded first and the parent's prefix map becomes the parent
            // of the result.
            retval_tail = Fcons(retval, parent_entry);
            retval = Fcons(Qkeymap, retval_tail);
          }
        }
        // The recursive lookup has already covered the rest of the list, including grandparents.
        break;
      }
    } else if (lisp_object submap = get_keymap(binding, false, autoload); CONSP(submap)) {
      // Qunbound comes back when the submap has nothing for the key, and the walk goes on to the
      // next element. A nil is a real answer and is recorded below.
      val = access_keymap_1(submap, idx, t_ok, noinherit, autoload);
    } else if (CONSP(binding)) {
      lisp_object key = XCAR(binding);
      if (EQ(key, idx)) {
        val = XCDR(binding);
      } else if (t_ok && EQ(key, Qt)) {
        // A default is only remembered, because a specific binding may still follow it in the
        // list.
        t_binding = XCDR(binding);
        t_ok = false;  // only the first default counts
      }
    } else if (VECTORP(binding)) {
      // A vector element counts as a binding even when it is nil, which means explicitly unbound,
      // unlike a nil in a char-table.
      if (FIXNATP(idx) && XFIXNUM(idx) < ASIZE(binding)) val = AREF(binding, XFIXNUM(idx));
    } else if (CHAR_TABLE_P(binding)) {
      // Char-tables are indexed by bare characters. One with a modifier bit, such as a shifted
      // function character, has to be sought among the alist elements.
      if (FIXNATP(idx) && !(XFIXNUM(idx) & CHAR_MODIFIER_MASK)) {
        val = Faref(binding, idx);
        if (NILP(val)) val = Qunbound;  // nil: no binding here; t: explicitly unbound
      }
    }

    if (!BASE_EQ(val, Qunbound)) {
      // A t stored in a char-table, or given as a definition, means explicitly unbound; the rest
      // of the lookup knows that state as nil.
      if (EQ(val, Qt)) val = Qnil;
      val = get_keyelt(val, autoload);
      if (NILP(get_keymap(val, false, false))) {
        // A command does not replace a prefix map found earlier, but it does replace an earlier
        // nil. So a nil hides the parent's binding, as tested at the `keymap' symbol, but not one
        // in a later element of the same list.
        if (NILP(retval) || BASE_EQ(retval, Qunbound)) retval = val;
        if (!NILP(val)) break;  // a command shadows everything after it
      } else if (NILP(retval) || BASE_EQ(retval, Qunbound)) {
        // A prefix map does not end the walk, since a later element may bind the same key to
        // another prefix map that has to be merged with it.
        retval = val;
      } else if (CONSP(retval_tail)) {
        XSETCDR(retval_tail, list1(val));
        retval_tail = XCDR(retval_tail);
      } else {
        retval_tail = list1(val);
        // With prefix map A found first and B second, RETVAL becomes (keymap A B). A third map C
        // is then hung on through RETVAL_TAIL, giving (keymap A B C), so A keeps precedence.
        retval = Fcons(Qkeymap, Fcons(retval, retval_tail));
      }
    }
    maybe_quit();
  }
  // An explicit nil leaves RETVAL nil, not Qunbound, so it blocks the default binding too.
  if (BASE_EQ(retval, Qunbound) && !BASE_EQ(t_binding, Qunbound)) return get_keyelt(t_binding, autoload);
  return retval;
}

lisp_object access_keymap(lisp_object map, lisp_object idx, bool t_ok, bool noinherit, bool autoload) {
  // For callers that need not tell a missing binding from an explicit nil; both give nil here.
  // access_keymap_1 itself must keep them apart for its recursion.
  lisp_object val = access_keymap_1(map, idx, t_ok, noinherit, autoload);
  return BASE_EQ(val, Qunbound) ? Qnil : val;
}

// Handles the syntax of one description string in a vector: ["C-x f"] becomes the parsed key and
// *LENGTH its number of events. Any other key is returned as it is and *LENGTH is left alone, so
// the caller must have set it beforehand.
lisp_object possibly_translate_key_sequence(lisp_object key, ptrdiff_t *length) {
  if (VECTORP(key) && ASIZE(key) == 1 && STRINGP(AREF(key, 0))) {
    if (NILP(Ffboundp(Qkey_valid_p)))
      xsignal2(Qerror, build_string("`key-valid-p' is not defined, so this syntax can't be used: %s"), key);
    if (NILP(call1(Qkey_valid_p, AREF(key, 0)))) return key;  // a string a menu binding inserts
    lisp_object parsed = call1(Qkey_parse, AREF(key, 0));
    // key-parse is a Lisp function that could be redefined, so its result is checked before it is
    // indexed.
    if (!STRINGP(parsed) && !VECTORP(parsed)) wrong_type_argument(Qarrayp, parsed);
    key = parsed;
    *length = XFIXNUM(Flength(key));
    if (*length == 0) xsignal2(Qerror, build_string("Invalid `key-parse' syntax: %S"), key);
  }
  return key;
}

// The message for an event no keymap can hold; the event is shown as it prints.
static void invalid_event_message(lisp_object c) {
  message_with_string("Key sequence contains invalid event %s", Fprin1_to_string(c, Qnil, Qnil), true);
}

// lookup-key of KEY as given: the binding, or the length of the prefix bound to a non-keymap.
static lisp_object lookup_key_1(lisp_object keymap, lisp_object key, lisp_object accept_default) {
  // Walks one event at a time, replacing KEYMAP by the prefix map each event leads to. The three
  // results are a binding, nil for unbound, and a fixnum when a complete key ends before KEY does.
  bool t_ok = !NILP(accept_default);
  // nil and lists of keymaps are let through as they are, because access_keymap searches them.
  // Only something like a symbol has to be resolved here.
  if (!CONSP(keymap) && !NILP(keymap)) keymap = get_keymap(keymap, true, true);
  if (!STRINGP(key) && !VECTORP(key)) wrong_type_argument(Qarrayp, key);
  ptrdiff_t length = XFIXNUM(Flength(key));
  // An empty key stands for the keymap itself. This comes before the translation so that an empty
  // vector is never taken for a description.
  if (length == 0) return keymap;
  key = possibly_translate_key_sequence(key, &length);
  bool unibyte = STRINGP(key) && !STRING_MULTIBYTE(key);
  for (ptrdiff_t idx = 0;; idx++) {
    lisp_object c = Faref(key, make_fixnum(idx));
    if (CONSP(c) && korva_event_type_list_p(c)) c = Fevent_convert_list(c);
    // In a unibyte string bit 7 marks meta. Byte 248 (0xF8) becomes 120 with the meta modifier,
    // which is M-x. In vectors and multibyte strings such a number is an ordinary character and is
    // left alone.
    if (unibyte && FIXNUMP(c) && (XFIXNUM(c) & 0x80)) c = make_fixnum((XFIXNUM(c) & ~0x80) | meta_modifier);
    if (!FIXNUMP(c) && !SYMBOLP(c) && !CONSP(c) && !STRINGP(c)) invalid_event_message(c);
    lisp_object cmd = access_keymap(keymap, c, t_ok, false, true);
    if (idx + 1 == length) return cmd;
    keymap = get_keymap(cmd, false, true);
    // The first IDX + 1 events form a complete key, or end in something unbound. With C-x C-f
    // bound to a command, looking up C-x C-f a stops at index 1 and returns 2.
    if (!CONSP(keymap)) return make_fixnum(idx + 1);
    maybe_quit();
  }
}

// The lowercase of character C through TABLE (a case table or the Unicode property table).
static int downcase_through(lisp_object table, int c) {
  lisp_object v = uniprop_table_p(table) ? Fget_unicode_property_internal(table, make_fixnum(c)) : char_table_ref(table, c);
  // A table without a character for C leaves it unchanged, so letters without case and punctuation
  // pass through.
  return CHARACTERP(v) ? int(XFIXNUM(v)) : c;
}

// SYMBOL with its name downcased through TABLE.
static lisp_object downcase_symbol(lisp_object symbol, lisp_object table) {
  lisp_object name = SYMBOL_NAME(symbol);
  if (!STRING_MULTIBYTE(name)) {
    return Fintern(Fdowncase(name), Qnil);
  }
  ptrdiff_t nchars = SCHARS(name);
  // A multibyte name is lowered one character at a time, collected in a vector and turned into a
  // string at the end, since a lowercase form may take a different number of bytes.
  lisp_object chars = make_vector(nchars, Qnil);
  const unsigned char *p = SDATA(name);
  for (ptrdiff_t i = 0; i < nchars; i++) {
    int len;
    int c = string_char_and_length(p, &len);
    p += len;
    ASET(chars, i, make_fixnum(downcase_through(table, c)));
  }
  return Fintern(Fconcat(1, &chars), Qnil);
}

// SYMBOL with each space of its name made a dash.
static lisp_object dash_symbol(lisp_object symbol) {
  lisp_object name = SYMBOL_NAME(symbol);
  // The common case of a name without spaces returns the same symbol, which avoids a copy and a
  // new intern.
  if (!std::memchr(SDATA(name), ' ', size_t(SBYTES(name)))) return symbol;
  lisp_object copy = Fcopy_sequence(name);
  // Walking bytes is enough even for a multibyte name, as no byte of a longer character equals a
  // space.
  for (ptrdiff_t i = 0; i < SBYTES(copy); i++)
    if (SDATA(copy)[i] == ' ') SDATA(copy)[i] = '-';
  return Fintern(copy, Qnil);
}

// Separates a real binding from the two failures of lookup_key_1: nil, and the number it gives for
// a key that runs too long.
static bool found_binding_p(lisp_object f) { return !NILP(f) && !NUMBERP(f); }

DEFUN("lookup-key", Flookup_key, Slookup_key, 2, 3, 0,
      "Return what key sequence KEY is bound to in KEYMAP, or in the first of a\n"
      "list of keymaps that binds it.  Nil means unbound; a number N means KEY\n"
      "runs past a complete key, which its first N events already form.\n"
      "ACCEPT-DEFAULT non-nil lets default bindings (those of t) count.")
(lisp_object keymap, lisp_object key, lisp_object accept_default) {
  // The key is first tried exactly as given, and the retries below apply only to vectors that
  // start with `menu-bar'. Other keys therefore never match through a changed case.
  lisp_object found = lookup_key_1(keymap, key, accept_default);
  if (found_binding_p(found)) return found;
  // Menu definitions are written with mixed case and spaces: try again.
  if (!VECTORP(key) || ASIZE(key) == 0 || !EQ(AREF(key, 0), Qmenu_bar)) return found;
  if (NILP(unicode_case_table)) {
    unicode_case_table = uniprop_table(Qlowercase);
    if (NILP(unicode_case_table)) return found;
  }
  lisp_object tables[] = {unicode_case_table, Fcurrent_case_table()};
  ptrdiff_t len = ASIZE(key);
  // Each table gives two attempts, first the lowered names and then the same names with dashes.
  // The symbol `Find File' is tried as `find file' and then as `find-file'. The current buffer's
  // case table comes second, as its rules can differ by language.
  for (lisp_object table : tables) {
    lisp_object new_key = make_vector(len, Qnil);
    for (ptrdiff_t i = 0; i < len; i++) {
      lisp_object e = AREF(key, i);
      ASET(new_key, i, SYMBOLP(e) ? downcase_symbol(e, table) : e);
    }
    found = lookup_key_1(keymap, new_key, accept_default);
    if (found_binding_p(found)) return found;
    for (ptrdiff_t i = 0; i < len; i++)
      if (SYMBOLP(AREF(new_key, i))) ASET(new_key, i, dash_symbol(AREF(new_key, i)));
    found = lookup_key_1(keymap, new_key, accept_default);
    if (found_binding_p(found)) return found;
  }
  // After all attempts fail, the result is that of the last one, either nil or the length of a
  // prefix that is already complete.
  return found;
}

// ---- Walking ---------------------------------------------------------------------

static void map_keymap_item(map_keymap_function fun, lisp_object args, lisp_object key, lisp_object val, void *data) {
  // Callbacks see an explicitly unbound key as nil, whether it was stored as t or as nil.
  if (EQ(val, Qt)) val = Qnil;
  fun(key, val, args, data);
}

// Carries the callback and its arguments through map_char_table, which has room for a single Lisp
// value. It lives on the stack of map_keymap_internal.
struct char_table_walk {
  map_keymap_function fun;
  lisp_object args;
  void *data;
};

static void map_keymap_char_table_item(lisp_object arg, lisp_object key, lisp_object val) {
  auto *w = static_cast<char_table_walk *>(XFIXNUMPTR(arg));
  if (CONSP(key)) key = Fcons(XCAR(key), XCDR(key));  // map_char_table reuses its range cons
  map_keymap_item(w->fun, w->args, key, val, w->data);
}

// Visits the elements up to the first nested keymap or the parent and returns the list from there
// on, which lets map_keymap go on from that point. A MAP that is not a cons is returned as it is.
lisp_object map_keymap_internal(lisp_object map, map_keymap_function fun, lisp_object args, void *data) {
  if (!CONSP(map)) return map;
  lisp_object tail = EQ(XCAR(map), Qkeymap) ? XCDR(map) : map;
  for (; CONSP(tail); tail = XCDR(tail)) {
    lisp_object binding = XCAR(tail);
    if (EQ(binding, Qkeymap) || !NILP(get_keymap(binding, false, false))) break;  // parent or embedded keymap
    if (CONSP(binding)) {
      map_keymap_item(fun, args, XCAR(binding), XCDR(binding), data);
    } else if (VECTORP(binding)) {
      // Slots holding nil are reported too, so a callback must be ready for nil bindings.
      for (ptrdiff_t c = 0; c < ASIZE(binding); c++) map_keymap_item(fun, args, make_fixnum(c), AREF(binding, c), data);
    } else if (CHAR_TABLE_P(binding)) {
      char_table_walk w = {fun, args, data};
      map_char_table(map_keymap_char_table_item, Qnil, binding, make_fixnum_ptr(&w));
    }
  }
  return tail;
}

void map_keymap(lisp_object map, map_keymap_function fun, lisp_object args, void *data, bool autoload) {
  map = get_keymap(map, true, autoload);
  while (CONSP(map)) {
    if (keymap_list_p(XCAR(map))) {
      // An embedded keymap is walked whole, with its own parent, before the rest of the outer map.
      // The callback thus sees bindings in the order of precedence, and the same key may be
      // reported more than once.
      map_keymap(XCAR(map), fun, args, data, autoload);
      map = XCDR(map);
    } else {
      map = map_keymap_internal(map, fun, args, data);
    }
    // The list may end in a symbol that names the parent keymap. It is resolved here so that the
    // loop carries on with the parent's bindings.
    if (!CONSP(map)) map = get_keymap(map, false, autoload);
  }
}

// Walks what `keymap-canonicalize' returns for MAP. The inner walk does not enter a parent, so the
// callback sees only the bindings the returned list itself holds; a result that is not a cons
// gives none.
void map_keymap_canonical(lisp_object map, map_keymap_function fun, lisp_object args, void *data) {
  lisp_object call_args[] = {Qkeymap_canonicalize, map};
  map = safe_funcall(2, call_args);
  map_keymap_internal(map, fun, args, data);
}

static void map_keymap_call(lisp_object key, lisp_object val, lisp_object fun, void *) { call2(fun, key, val); }

DEFUN("map-keymap-internal", Fmap_keymap_internal, Smap_keymap_internal, 2, 2, 0,
      "Call FUNCTION with each event bound in KEYMAP and its binding, leaving\n"
      "out the parent keymap; return the part of KEYMAP where the walk stopped,\n"
      "which is the parent keymap when it has one.")
(lisp_object function, lisp_object keymap) {
  keymap = get_keymap(keymap, true, true);
  return map_keymap_internal(keymap, map_keymap_call, function, nullptr);
}

DEFUN("map-keymap", Fmap_keymap, Smap_keymap, 2, 3, 0,
      "Call FUNCTION with each event bound in KEYMAP and its binding; those of\n"
      "a parent keymap come after the keymap's own.  SORT-FIRST non-nil walks the\n"
      "bindings in sorted order.")
(lisp_object function, lisp_object keymap, lisp_object sort_first) {
  if (!NILP(sort_first)) return call2(Qmap_keymap_sorted, function, keymap);
  map_keymap(keymap, map_keymap_call, function, nullptr, true);
  return Qnil;
}

// ---- Making and changing keymaps -------------------------------------------------

DEFUN("make-keymap", Fmake_keymap, Smake_keymap, 0, 1, 0,
      "Return a new full keymap, (keymap CHARTABLE . ALIST): its char-table holds\n"
      "the bindings of all unmodified characters.  PROMPT, if given, is its menu\n"
      "prompt.")
(lisp_object prompt) {
  lisp_object tail = NILP(prompt) ? Qnil : list1(prompt);
  // The prompt follows the char-table in the list, so bindings added later go between the two:
  // store_in_keymap inserts right after the last table.
  return Fcons(Qkeymap, Fcons(Fmake_char_table(Qkeymap, Qnil), tail));
}

DEFUN("make-sparse-keymap", Fmake_sparse_keymap, Smake_sparse_keymap, 0, 1, 0,
      "Return a new empty keymap, (keymap . ALIST) with no bindings.  PROMPT, if\n"
      "given, is its menu prompt.")
(lisp_object prompt) {
  if (NILP(prompt)) return list1(Qkeymap);
  if (!NILP(Vpurify_flag)) prompt = Fpurecopy(prompt);
  return list2(Qkeymap, prompt);
}

DEFUN("keymapp", Fkeymapp, Skeymapp, 1, 1, 0,
      "Return t if OBJECT is a keymap, that is a list whose car is `keymap', or a\n"
      "symbol whose function definition is one.")
(lisp_object object) {
  return NILP(get_keymap(object, false, false)) ? Qnil : Qt;
}

DEFUN("keymap-parent", Fkeymap_parent, Skeymap_parent, 1, 1, 0,
      "Return the keymap KEYMAP inherits from, or nil.")
(lisp_object keymap) {
  return keymap_parent(keymap, true);
}

DEFUN("set-keymap-parent", Fset_keymap_parent, Sset_keymap_parent, 2, 2, 0,
      "Make KEYMAP inherit from PARENT, a keymap or nil; return PARENT.")
(lisp_object keymap, lisp_object parent) {
  drop_where_is_cache();
  keymap = get_keymap(keymap, true, true);
  if (!NILP(parent)) {
    // The parent is resolved without autoloading, so a symbol whose keymap is not loaded yet is an
    // error here, while KEYMAP itself may be loaded.
    parent = get_keymap(parent, true, false);
    // If A inherits from B, making A the parent of B finds B in A's chain and stops here. Without
    // the test the list would become circular and lookups along it would not end.
    if (keymap_memq(parent, keymap)) error("Cyclic keymap inheritance");
  }
  // PREV ends at the last cons that belongs to KEYMAP itself. Replacing its cdr drops the old
  // parent and keeps the keymap's own bindings, and with PARENT nil the list simply ends there.
  lisp_object prev = keymap;
  while (CONSP(XCDR(prev)) && !keymap_list_p(XCDR(prev))) prev = XCDR(prev);
  Fsetcdr(prev, parent);  // signals for a keymap in pure storage
  return parent;
}

DEFUN("keymap-prompt", Fkeymap_prompt, Skeymap_prompt, 1, 1, 0,
      "Return the prompt string of keymap MAP, or nil.  It is echoed while a key\n"
      "sequence is read through MAP.")
(lisp_object map) {
  map = get_keymap(map, false, false);
  // The walk follows the list past the second `keymap' symbol, so a parent's prompt is found when
  // the keymap has none. An embedded keymap is asked at the place where it stands.
  for (; CONSP(map); map = XCDR(map)) {
    lisp_object e = XCAR(map);
    if (STRINGP(e)) return e;
    if (keymap_list_p(e)) {
      lisp_object prompt = Fkeymap_prompt(e);
      if (!NILP(prompt)) return prompt;
    }
  }
  return Qnil;
}

DEFUN("keymap--get-keyelt", Fkeymap__get_keyelt, Skeymap__get_keyelt, 2, 2, 0,
      "Return the binding OBJECT stands for, without its menu-item wrapping.\n"
      "With AUTOLOAD non-nil, a `:filter' of the menu item is run.")
(lisp_object object, lisp_object autoload) {
  return get_keyelt(object, !NILP(autoload));
}

// copy-keymap at nesting DEPTH, which bounds the recursion.
static lisp_object copy_keymap_1(lisp_object keymap, int depth);

// Copies the conses around a definition, and any keymap inside, so that changes to the copied
// keymap leave the original alone. Commands, names and menu properties stay shared.
static lisp_object copy_keymap_item(lisp_object elt, int depth) {
  if (!CONSP(elt)) return elt;
  lisp_object res = elt;
  if (EQ(XCAR(elt), Qmenu_item)) {
    // (menu-item NAME DEFN . PROPS): the first three conses are copied.
    res = Fcons(XCAR(elt), XCDR(elt));
    lisp_object tem = res;
    elt = XCDR(elt);
    if (CONSP(elt)) {
      XSETCDR(tem, Fcons(XCAR(elt), XCDR(elt)));
      tem = XCDR(tem);
      elt = XCDR(elt);
      if (CONSP(elt)) {
        XSETCDR(tem, Fcons(XCAR(elt), XCDR(elt)));
        tem = XCDR(tem);
        // Only a definition that is a keymap list is copied. A symbol whose function is a keymap
        // keeps naming that same keymap in the copy.
        if (keymap_list_p(XCAR(tem))) XSETCAR(tem, copy_keymap_1(XCAR(tem), depth));
      }
    }
  } else if (STRINGP(XCAR(elt))) {
    // (STRING [HELP-STRING] . DEFN)
    res = Fcons(XCAR(elt), XCDR(elt));
    lisp_object tem = res;
    elt = XCDR(elt);
    if (CONSP(elt) && STRINGP(XCAR(elt))) {
      XSETCDR(tem, Fcons(XCAR(elt), XCDR(elt)));
      tem = XCDR(tem);
      elt = XCDR(elt);
    }
    // ELT is what remains after the one or two strings, and TEM is the last copied cons, so the
    // new keymap is attached right behind them.
    if (keymap_list_p(elt)) XSETCDR(tem, copy_keymap_1(elt, depth));
  } else if (EQ(XCAR(elt), Qkeymap)) {
    res = copy_keymap_1(elt, depth);
  }
  return res;
}

struct copy_char_table_walk {
  lisp_object table;
  int depth;
};

static void copy_keymap_set_char_table(lisp_object arg, lisp_object key, lisp_object value) {
  auto *w = static_cast<copy_char_table_walk *>(XFIXNUMPTR(arg));
  // The walk goes over the copied table and replaces each value in that same table, so the
  // original keeps its own values.
  Fset_char_table_range(w->table, key, copy_keymap_item(value, w->depth));
}

static lisp_object copy_keymap_1(lisp_object keymap, int depth) {
  // A keymap that contains itself would be copied forever. The depth grows with each level of
  // nesting, and more than 100 is taken as such a loop.
  if (depth > 100) error("Possible infinite recursion when copying keymap");
  keymap = get_keymap(keymap, true, false);
  lisp_object copy = list1(Qkeymap), tail = copy;
  keymap = XCDR(keymap);
  // Stops at the parent's `keymap' symbol. The loop variable then holds the parent, or a final
  // symbol or nil, which is attached to the copy at the end.
  for (; CONSP(keymap) && !EQ(XCAR(keymap), Qkeymap); keymap = XCDR(keymap)) {
    lisp_object elt = XCAR(keymap);
    if (CHAR_TABLE_P(elt)) {
      // Copying the table alone would leave its values shared with the original, so the walk that
      // follows copies the nested keymaps among them as well.
      elt = Fcopy_sequence(elt);
      copy_char_table_walk w = {elt, depth + 1};
      map_char_table(copy_keymap_set_char_table, Qnil, elt, make_fixnum_ptr(&w));
    } else if (VECTORP(elt)) {
      elt = Fcopy_sequence(elt);
      for (ptrdiff_t i = 0; i < ASIZE(elt); i++) ASET(elt, i, copy_keymap_item(AREF(elt, i), depth + 1));
    } else if (keymap_list_p(elt)) {
      elt = copy_keymap_1(elt, depth + 1);
    } else if (CONSP(elt)) {
      elt = Fcons(XCAR(elt), copy_keymap_item(XCDR(elt), depth + 1));
    }
    XSETCDR(tail, list1(elt));
    tail = XCDR(tail);
  }
  XSETCDR(tail, keymap);  // the parent and a final tail are shared
  return copy;
}

DEFUN("copy-keymap", Fcopy_keymap, Scopy_keymap, 1, 1, 0,
      "Return a copy of KEYMAP in which nested keymaps are copied as well; the\n"
      "parent keymap is shared, not copied.")
(lisp_object keymap) {
  return copy_keymap_1(keymap, 0);
}

// Signal the pure-storage error when OBJECT (a cons or vector) is pure.
static void check_impure(lisp_object object) {
  if ((CONSP(object) && PURE_P(XCONS(object))) || (VECTORLIKEP(object) && PURE_P(XVECTORLIKE(object))))
    pure_write_error(object);
}

// Changes KEYMAP in place, either at an existing entry for IDX or by adding one in front of the
// other alist entries. The parent is left untouched. DEF is returned in all cases that do not
// signal.
lisp_object store_in_keymap(lisp_object keymap, lisp_object idx, lisp_object def, bool remove) {
  drop_where_is_cache();
  // An element whose car is `keymap' would be read as an embedded keymap, not as a binding of that
  // event.
  if (EQ(idx, Qkeymap)) error("`keymap' is reserved for embedded parent maps");
  // A menu item held in pure storage is copied so that it can change later.
  if (CONSP(def) && PURE_P(XCONS(def)) && (EQ(XCAR(def), Qmenu_item) || STRINGP(XCAR(def))))
    def = Fcons(XCAR(def), XCDR(def));
  if (!keymap_list_p(keymap)) error("attempt to define a key in a non-keymap");

  if (CONSP(idx) && CHARACTERP(XCAR(idx))) {
    // (97 . 122) binds a to z in one step and stays a cons, which the tests below recognize by its
    // character car. Any other cons is an event with parameters, and its head is what gets bound.
    CHECK_CHARACTER(XCDR(idx));  // a range
  } else if (CONSP(idx)) {
    idx = XCAR(idx);
  }
  if (SYMBOLP(idx)) idx = reorder_modifiers(idx);
  else if (FIXNUMP(idx)) idx = make_fixnum(XFIXNUM(idx) & (CHAR_MODIFIER_MASK | MAX_CHAR));

  // The cons after which a new entry would go: the head of the keymap, or the last vector or
  // char-table passed. New alist entries thus stand behind the tables and ahead of older entries.
  lisp_object insertion_point = keymap;
  for (lisp_object tail = XCDR(keymap); CONSP(tail); tail = XCDR(tail)) {
    lisp_object elt = XCAR(tail);
    if (VECTORP(elt)) {
      if (FIXNATP(idx) && XFIXNUM(idx) < ASIZE(elt)) {
        check_impure(elt);
        ASET(elt, XFIXNUM(idx), def);
        return def;
      }
      if (CONSP(idx) && CHARACTERP(XCAR(idx))) {
        intmax_t from = XFIXNUM(XCAR(idx)), to = XFIXNUM(XCDR(idx));
        // A range may reach past the vector. With 128 slots and the range 100 to 200, slots 100 to
        // 127 are set here, TOP (127) differs from 200, and the walk goes on so that a later table
        // or a new one takes the rest.
        intmax_t top = to < ASIZE(elt) - 1 ? to : ASIZE(elt) - 1;
        if (from <= top) check_impure(elt);
        for (intmax_t i = from; i <= top; i++) ASET(elt, i, def);
        if (top == to) return def;
      }
      insertion_point = tail;
    } else if (CHAR_TABLE_P(elt)) {
      // In a char-table nil means no entry, which lets a parent's binding show through. An
      // explicit nil is therefore stored as t, and only removal writes nil.
      lisp_object value = remove ? Qnil : NILP(def) ? Qt : def;  // t: explicitly unbound
      if (FIXNATP(idx) && !(XFIXNUM(idx) & CHAR_MODIFIER_MASK)) {
        Faset(elt, idx, value);
        return def;
      }
      if (CONSP(idx) && CHARACTERP(XCAR(idx))) {
        Fset_char_table_range(elt, idx, value);
        return def;
      }
      insertion_point = tail;
    } else if (keymap_list_p(elt)) {
      // An embedded keymap: new bindings go into it.
      insertion_point = elt;
      // The loop step then moves to the second cons of ELT, so the outer keymap's remaining
      // elements are not visited. A merged map made by access_keymap_1 has this shape, and a
      // change must reach the real keymap inside it, since the merged list is only temporary.
      tail = elt;  // the walk goes on through its elements
    } else if (CONSP(elt)) {
      if (EQ(XCAR(elt), idx)) {
        if (remove) {
          // ELT always stands after INSERTION_POINT, so deleting from the cdr is enough and works
          // even when ELT comes first there.
          lisp_object rest = XCDR(insertion_point);
          Fsetcdr(insertion_point, Fdelq(elt, rest));
        } else {
          Fsetcdr(elt, def);
        }
        return def;
      }
      if (CONSP(idx) && CHARACTERP(XCAR(idx)) && CHARACTERP(XCAR(elt))) {
        intmax_t c = XFIXNUM(XCAR(elt));
        // A single character that lies inside the range is updated or deleted on its own.
        // Otherwise its older entry would disagree with the table that is added for the range.
        if (XFIXNUM(XCAR(idx)) <= c && c <= XFIXNUM(XCDR(idx))) {
          if (remove) Fsetcdr(insertion_point, Fdelq(elt, XCDR(insertion_point)));
          else Fsetcdr(elt, def);
          // A range of one character is done as soon as its entry is found; a wider one must go on
          // to the others.
          if (EQ(XCAR(idx), XCDR(idx))) return def;
        }
      }
    } else if (EQ(elt, Qkeymap)) {
      break;  // the parent is never changed
    }
    maybe_quit();
  }
  if (remove) return def;
  lisp_object elt;
  if (CONSP(idx) && CHARACTERP(XCAR(idx))) {
    // One char-table holds the whole range, rather than an alist entry for each character. An
    // explicit nil is stored as t here for the same reason as above.
    elt = Fmake_char_table(Qkeymap, Qnil);
    Fset_char_table_range(elt, idx, NILP(def) ? Qt : def);
  } else {
    elt = Fcons(idx, def);
  }
  check_impure(insertion_point);
  XSETCDR(insertion_point, Fcons(elt, XCDR(insertion_point)));
  return def;
}

void initial_define_lispy_key(lisp_object keymap, const char *keyname, const char *defname) {
  store_in_keymap(keymap, intern_c_string(keyname), intern_c_string(defname), false);
}

static bool character_range_p(lisp_object c) { return CONSP(c) && FIXNUMP(XCAR(c)); }

// "\\A-\\C-..." for the key modifiers of BITS, in the order the reader accepts them.
static void append_modifier_syntax(char *buf, int bits) {
  static const struct { int bit; char letter; } mods[] = {{alt_modifier, 'A'},   {ctrl_modifier, 'C'},
                                                          {hyper_modifier, 'H'}, {meta_modifier, 'M'},
                                                          {shift_modifier, 'S'}, {super_modifier, 's'}};
  for (const auto &m : mods)
    if (bits & m.bit) {
      char group[4] = {'\\', m.letter, '-', 0};
      std::strcat(buf, group);
    }
}

DEFUN("define-key", Fdefine_key, Sdefine_key, 3, 4, 0,
      "Bind key sequence KEY to DEF in KEYMAP, making prefix keymaps as needed.\n"
      "KEY is a string or a vector of events.  DEF is nil (unbound), a command, a\n"
      "string or vector (a keyboard macro), a keymap, a menu item, or a symbol\n"
      "whose function is one of these.  REMOVE non-nil deletes the binding instead.")
(lisp_object keymap, lisp_object key, lisp_object def, lisp_object remove) {
  // For each event but the last, finds or makes the prefix map it leads to, then stores DEF under
  // the last one. A character with meta takes two rounds, one for the ESC prefix and one for the
  // character without meta.
  keymap = get_keymap(keymap, true, true);
  if (!STRINGP(key) && !VECTORP(key)) wrong_type_argument(Qarrayp, key);
  ptrdiff_t length = XFIXNUM(Flength(key));
  if (length == 0) return Qnil;
  // The meta bit is 0x80 in a unibyte string but the meta modifier in vectors and multibyte
  // strings, where 0x80 belongs to the character code.
  int meta_bit = VECTORP(key) || STRING_MULTIBYTE(key) ? int(meta_modifier) : 0x80;

  // A keyboard macro may be written with event lists, such as [(control x) f]. They are converted
  // into a new vector, so the caller's DEF is not changed.
  if (VECTORP(def) && ASIZE(def) > 0 && CONSP(AREF(def, 0))) {
    lisp_object converted = make_vector(ASIZE(def), Qnil);
    for (ptrdiff_t i = 0; i < ASIZE(def); i++) {
      lisp_object c = AREF(def, i);
      ASET(converted, i, CONSP(c) && korva_event_type_list_p(c) ? Fevent_convert_list(c) : c);
    }
    def = converted;
  }

  key = possibly_translate_key_sequence(key, &length);
  ptrdiff_t idx = 0;
  // True while the character at IDX has had its ESC prefix handled and still awaits its second
  // round.
  bool metized = false;
  while (true) {
    lisp_object c = Faref(key, make_fixnum(idx));
    if (CONSP(c)) {
      if (korva_event_type_list_p(c)) c = Fevent_convert_list(c);
      else if (CHARACTERP(XCAR(c))) CHECK_CHARACTER(XCDR(c));
    }
    if (SYMBOLP(c)) {
      lisp_object parsed = parse_modifiers(c);
      lisp_object base_name = SYMBOL_NAME(XCAR(parsed));
      // Some key names are not function keys but characters, and a binding of the symbol would not
      // match the character typed. The base name without modifiers is looked up, so modified forms
      // are caught as well.
      lisp_object replacement = Fcdr(Fassoc(base_name, exclude_keys, Qnil));
      if (!NILP(replacement)) {
        lisp_object canonical = SYMBOL_NAME(reorder_modifiers(c));
        char syntax[32] = "";
        append_modifier_syntax(syntax, int(XFIXNUM(XCAR(XCDR(parsed)))));
        std::strcat(syntax, SSDATA(replacement));
        lisp_object args[] = {build_string("To bind the key %s, use [?%s], not [%s]"), canonical,
                              build_string(syntax), canonical};
        // For [C-TAB] the base is TAB and the bits are control, so the message reads: To bind the
        // key C-TAB, use [?\C-\t], not [C-TAB].
        xsignal1(Qerror, Fformat_message(4, args));
      }
    }
    // The first round leaves IDX alone, so the same event is read again. For [?\M-x] round one
    // gives ESC with IDX 0 and makes or finds the ESC map; round two clears the meta bit, sets IDX
    // to 1 and stores under x.
    if (FIXNUMP(c) && (XFIXNUM(c) & meta_bit) && !metized) {
      c = Vmeta_prefix_char;
      metized = true;
    } else {
      if (FIXNUMP(c)) c = make_fixnum(XFIXNUM(c) & ~meta_bit);
      metized = false;
      idx++;
    }
    if (!FIXNUMP(c) && !SYMBOLP(c) && (!CONSP(c) || (character_range_p(c) && idx != length)))
      invalid_event_message(c);
    // IDX reaches LENGTH only after the last event's own character has been taken, never on its
    // ESC round, so a final meta character is not stored under ESC by mistake.
    if (idx == length) return store_in_keymap(keymap, c, def, !NILP(remove));

    // Inherited bindings are ignored. If only the parent has the prefix, a new map is made in
    // KEYMAP and the parent stays unchanged; lookups later merge the two prefix maps.
    lisp_object cmd = access_keymap(keymap, c, false, true, true);
    if (NILP(cmd)) {  // a prefix map made on the way
      cmd = Fmake_sparse_keymap(Qnil);
      store_in_keymap(keymap, c, cmd, false);
    }
    keymap = get_keymap(cmd, false, true);
    if (!CONSP(keymap)) {
      // When the ESC round fails, the substring before IDX does not contain the ESC yet, so it is
      // added by hand. With ESC bound to a command, [?\M-x] is reported as starting with
      // non-prefix key ESC.
      const char *suffix = metized && EQ(c, Vmeta_prefix_char) ? (idx == 0 ? "ESC" : " ESC") : "";
      lisp_object prefix = Fkey_description(Fsubstring(key, make_fixnum(0), make_fixnum(idx)), Qnil);
      lisp_object args[] = {build_string("Key sequence %s starts with non-prefix key %s%s"),
                            Fkey_description(key, Qnil), prefix, build_string(suffix)};
      xsignal1(Qerror, Fformat_message(4, args));
    }
  }
}

// ---- The global and local maps -----------------------------------------------------

DEFUN("use-global-map", Fuse_global_map, Suse_global_map, 1, 1, 0,
      "Make KEYMAP the global keymap.")
(lisp_object keymap) {
  current_global_map = get_keymap(keymap, true, true);
  return Qnil;
}

DEFUN("use-local-map", Fuse_local_map, Suse_local_map, 1, 1, 0,
      "Make KEYMAP the local keymap of the current buffer; nil means none.")
(lisp_object keymap) {
  if (!NILP(keymap)) keymap = get_keymap(keymap, true, true);
  BVAR(current_buffer, keymap) = keymap;
  return Qnil;
}

DEFUN("current-global-map", Fcurrent_global_map, Scurrent_global_map, 0, 0, 0,
      "Return the global keymap in use.")
() {
  return current_global_map;
}

DEFUN("current-local-map", Fcurrent_local_map, Scurrent_local_map, 0, 0, 0,
      "Return the local keymap of the current buffer, or nil.")
() {
  return BVAR(current_buffer, keymap);
}

// ---- Active keymaps ------------------------------------------------------------------

static lisp_object *cmm_modes, *cmm_maps;
// The number of slots in each of the two arrays above, which are reused from call to call and grow
// together.
static ptrdiff_t cmm_size;

// Grow the result arrays with input blocked; false when they cannot grow.
static bool grow_minor_maps() {
  // Starts at 30 slots and doubles, so the sizes go 30, 60, 120.
  ptrdiff_t new_size = cmm_size == 0 ? 30 : cmm_size * 2;
  if (new_size > (ptrdiff_t(1) << 59) - 4) return false;
  // The two pointers and the size must change as one, and blocking input keeps an input handler
  // from seeing them half replaced.
  block_input();
  auto *modes = static_cast<lisp_object *>(std::malloc(size_t(new_size) * sizeof(lisp_object)));
  auto *maps = static_cast<lisp_object *>(std::malloc(size_t(new_size) * sizeof(lisp_object)));
  if (!modes || !maps) {
    std::free(modes);
    std::free(maps);
    unblock_input();
    return false;
  }
  if (cmm_size) {
    std::memcpy(modes, cmm_modes, size_t(cmm_size) * sizeof(lisp_object));
    std::memcpy(maps, cmm_maps, size_t(cmm_size) * sizeof(lisp_object));
  }
  std::free(cmm_modes);
  std::free(cmm_maps);
  cmm_modes = modes;
  cmm_maps = maps;
  cmm_size = new_size;
  unblock_input();
  return true;
}

// The returned pointers refer to static arrays that the next call overwrites and a growth frees. A
// caller that may run Lisp in between has to use copy_minor_maps instead.
ptrdiff_t current_minor_maps(lisp_object **modeptr, lisp_object **mapptr) {
  ptrdiff_t n = 0;
  lisp_object emulation = Vemulation_mode_map_alists;
  lisp_object lists[2] = {Vminor_mode_overriding_map_alist, Vminor_mode_map_alist};
  // The emulation alists first, then the overriding alist, then the plain one.
  for (int stage = 0; stage < 3; stage++) {
    // Wrapping each plain alist in a one-element list lets the same loops serve all three stages.
    lisp_object alists = stage == 0 ? emulation : list1(lists[stage - 1]);
    for (; CONSP(alists); alists = XCDR(alists)) {
      lisp_object alist = XCAR(alists);
      if (stage == 0 && SYMBOLP(alist)) alist = find_symbol_value(alist);
      for (; CONSP(alist); alist = XCDR(alist)) {
        lisp_object assoc = XCAR(alist);
        // Entries that are not (VARIABLE . KEYMAP) are skipped, so a malformed alist does not
        // signal here. An unbound variable counts as a mode that is off.
        if (!CONSP(assoc) || !SYMBOLP(XCAR(assoc))) continue;
        lisp_object var = XCAR(assoc);
        lisp_object val = find_symbol_value(var);
        if (BASE_EQ(val, Qunbound) || NILP(val)) continue;
        // An entry in the overriding alist replaces the mode's ordinary entry completely, so that
        // mode's usual bindings do not show through behind it.
        if (stage == 2 && !NILP(assq_no_quit(var, Vminor_mode_overriding_map_alist))) continue;
        // If memory for more slots cannot be had, the modes collected so far are still returned.
        if (n >= cmm_size && !grow_minor_maps()) goto done;
        // A symbol is followed to its function definition. One that leads to nil takes no slot, so
        // the two arrays stay in step without gaps.
        lisp_object map = indirect_function(XCDR(assoc));
        if (!NILP(map)) {
          cmm_modes[n] = var;
          cmm_maps[n] = map;
          n++;
        }
      }
    }
  }
done:
  if (modeptr) *modeptr = cmm_modes;
  if (mapptr) *mapptr = cmm_maps;
  return n;
}

// The active minor modes and their maps, copied into Lisp vectors (lookups run Lisp).
static ptrdiff_t copy_minor_maps(lisp_object *modes, lisp_object *maps) {
  lisp_object *m, *k;
  ptrdiff_t n = current_minor_maps(&m, &k);
  *modes = make_vector(n, Qnil);
  *maps = make_vector(n, Qnil);
  for (ptrdiff_t i = 0; i < n; i++) {
    ASET(*modes, i, m[i]);
    ASET(*maps, i, k[i]);
  }
  return n;
}

DEFUN("current-minor-mode-maps", Fcurrent_minor_mode_maps, Scurrent_minor_mode_maps, 0, 0, 0,
      "Return the keymaps of the minor modes now on in the current buffer.")
() {
  lisp_object *maps;
  ptrdiff_t n = current_minor_maps(nullptr, &maps);
  return Flist(n, maps);
}

DEFUN("minor-mode-key-binding", Fminor_mode_key_binding, Sminor_mode_key_binding, 1, 2, 0,
      "Return the bindings of KEY in the active minor mode keymaps, as an alist\n"
      "of (MODENAME . BINDING).  A command binding of an earlier mode wins\n"
      "outright; prefix keymaps of several modes are all returned.")
(lisp_object key, lisp_object accept_default) {
  lisp_object modes, maps;
  ptrdiff_t n = copy_minor_maps(&modes, &maps);
  lisp_object found = Qnil;
  for (ptrdiff_t i = 0; i < n; i++) {
    if (NILP(AREF(maps, i))) continue;
    lisp_object binding = Flookup_key(AREF(maps, i), key, accept_default);
    if (NILP(binding) || FIXNUMP(binding)) continue;
    // Prefix maps are gathered until the end. A command is returned only while no prefix map has
    // been found, since otherwise the earlier prefix map hides it; the final reversal restores the
    // order of precedence.
    if (!NILP(get_keymap(binding, false, false))) found = Fcons(Fcons(AREF(modes, i), binding), found);
    else if (NILP(found)) return list1(Fcons(AREF(modes, i), binding));
  }
  return Fnreverse(found);
}

DEFUN("current-active-maps", Fcurrent_active_maps, Scurrent_active_maps, 0, 2, 0,
      "Return the keymaps now in use, in the order they are consulted.\n"
      "With OLP non-nil, `overriding-local-map' and `overriding-terminal-local-map'\n"
      "are taken into account.  POSITION, a buffer or click position, chooses the\n"
      "keymaps as for `key-binding'.")
(lisp_object olp, lisp_object position) {
  // Switching to the clicked window's buffer below is undone by unbind_to on both returns, and
  // also by the unwinding when an error is signalled.
  ptrdiff_t count = specpdl_depth();
  lisp_object keymaps = list1(current_global_map);
  if (CONSP(position)) {
    lisp_object window = XCAR(position);
    if (WINDOWP(window) && BUFFERP(XWINDOW(window)->contents) &&
        XBUFFER(XWINDOW(window)->contents) != current_buffer) {
      record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
      Fset_buffer(XWINDOW(window)->contents);
    }
  }
  lisp_object otlp = KVAR(current_kboard, Voverriding_terminal_local_map);
  if (!NILP(olp) && NILP(otlp) && !NILP(Voverriding_local_map)) {
    // `overriding-local-map' replaces the minor mode, local and property maps altogether.
    // `overriding-terminal-local-map' takes precedence over it and is only put in front of the
    // usual maps, at the end.
    keymaps = list2(Voverriding_local_map, current_global_map);
    return unbind_to(count, keymaps);
  }
  // Point is used when POSITION is neither a number nor a marker. For a click position this is
  // just the starting value, replaced below when the click names a place.
  intmax_t pt = FIXNUMP(position) ? XFIXNUM(position)
                : MARKERP(position) ? XFIXNUM(Fmarker_position(position))
                                    : PT;
  if (pt < BEGV || pt > ZV) args_out_of_range(Fcurrent_buffer(), position);
  lisp_object local_map = get_local_map(pt, current_buffer, Qlocal_map);
  lisp_object keymap = get_local_map(pt, current_buffer, Qkeymap);
  if (CONSP(position)) {
    lisp_object string = Fnth(make_fixnum(4), position);
    lisp_object pos = Fnth(make_fixnum(5), position);
    if (NILP(string)) {
      // The click may lie outside the accessible part of the buffer, and its text properties still
      // decide the keymaps. The upper bound is therefore Z, not ZV.
      if (FIXNUMP(pos) && XFIXNUM(pos) >= 1 && XFIXNUM(pos) <= Z) {  // narrowing ignored
        local_map = get_local_map(XFIXNUM(pos), current_buffer, Qlocal_map);
        keymap = get_local_map(XFIXNUM(pos), current_buffer, Qkeymap);
      }
    } else if (CONSP(string) && STRINGP(XCAR(string)) && FIXNUMP(XCDR(string)) && XFIXNUM(XCDR(string)) >= 0 &&
               XFIXNUM(XCDR(string)) < SCHARS(XCAR(string))) {
      lisp_object area = CONSP(XCDR(position)) ? XCAR(XCDR(position)) : Qnil;
      bool bar = EQ(area, Qmode_line) || EQ(area, Qheader_line);
      lisp_object lm = Fget_text_property(XCDR(string), Qlocal_map, XCAR(string));
      lisp_object km = Fget_text_property(XCDR(string), Qkeymap, XCAR(string));
      // On a mode line or header line the maps found at point have nothing to do with the click,
      // so the string's property is taken even when it is nil. Elsewhere, as for a display string
      // in the text, a missing property leaves the buffer's map in force.
      if (!NILP(lm) || bar) local_map = lm;
      if (!NILP(km) || bar) keymap = km;
    }
  }
  if (!NILP(local_map)) keymaps = Fcons(local_map, keymaps);
  lisp_object *maps;
  ptrdiff_t n = current_minor_maps(nullptr, &maps);
  // The list is built from the back, so the minor mode maps are added last to first. The finished
  // order is the terminal override, the `keymap' property, the minor modes, the local map and the
  // global map.
  for (ptrdiff_t i = n - 1; i >= 0; i--)
    if (!NILP(maps[i])) keymaps = Fcons(maps[i], keymaps);
  if (!NILP(keymap)) keymaps = Fcons(keymap, keymaps);
  if (!NILP(olp) && !NILP(otlp)) keymaps = Fcons(otlp, keymaps);
  return unbind_to(count, keymaps);
}

DEFUN("key-binding", Fkey_binding, Skey_binding, 1, 4, 0,
      "Return the binding of key sequence KEY in the keymaps now in use.\n"
      "KEY is a string or vector.  With ACCEPT-DEFAULT, default bindings apply.\n"
      "Unless NO-REMAP is non-nil, a command bound to KEY is remapped.\n"
      "POSITION, a buffer position or a click position, chooses the keymaps.")
(lisp_object key, lisp_object accept_default, lisp_object no_remap, lisp_object position) {
  if (NILP(position) && VECTORP(key)) {
    if (ASIZE(key) == 0) return Qnil;
    // A mouse key can start with the screen area, as in [mode-line (mouse-1 POSITION)]; the event
    // is then the second element.
    lisp_object event = SYMBOLP(AREF(key, 0)) && ASIZE(key) > 1 ? AREF(key, 1) : AREF(key, 0);
    if (CONSP(event) && CONSP(XCDR(event)) && SYMBOLP(XCAR(event)) &&
        EQ(Fget(XCAR(event), Qevent_kind), Qmouse_click)) {
      // For a mouse event this is the position itself. Touch events have a cons of the touch point
      // and the position there, so the position is its cdr.
      lisp_object second = XCAR(XCDR(event));
      if (EQ(XCAR(event), Qtouchscreen_begin) || EQ(XCAR(event), Qtouchscreen_end))
        position = CONSP(second) ? XCDR(second) : position;
      else
        position = second;
    }
  }
  lisp_object value = Flookup_key(Fcurrent_active_maps(Qt, position), key, accept_default);
  if (NILP(value) || FIXNUMP(value)) return Qnil;
  if (NILP(no_remap) && SYMBOLP(value)) {
    // The replacement is looked up once with remapping off, so a chain of remappings is not
    // followed: if a is remapped to b and b to c, a key bound to a runs b.
    lisp_object remap = Fcommand_remapping(value, position, Qnil);
    if (!NILP(remap)) value = remap;
  }
  return value;
}

DEFUN("command-remapping", Fcommand_remapping, Scommand_remapping, 1, 3, 0,
      "Return the command that COMMAND is remapped to, or nil when there is\n"
      "none or COMMAND is not a symbol.  KEYMAPS, a keymap or a list of them,\n"
      "limits the search; POSITION is as for `key-binding'.")
(lisp_object command, lisp_object position, lisp_object keymaps) {
  if (!SYMBOLP(command)) return Qnil;
  ASET(command_remapping_vector, 1, command);
  // Remappings are stored as ordinary bindings of the two-event key [remap COMMAND], so a normal
  // lookup finds them. NO-REMAP is t, because otherwise Fkey_binding would call back here for the
  // result.
  lisp_object remap = NILP(keymaps) ? Fkey_binding(command_remapping_vector, Qnil, Qt, position)
                                    : Flookup_key(keymaps, command_remapping_vector, Qnil);
  // A number means that `remap' alone is bound to a non-keymap, so there is no remapping.
  return FIXNUMP(remap) ? Qnil : remap;
}

// ---- The tree of prefix keymaps --------------------------------------------------------

// The characters of STRING as events: a byte with bit 7 set (in a unibyte
// string, or any character below 256 when LATIN_TOO) is the meta character.
static lisp_object string_events(lisp_object string, bool latin_too) {
  ptrdiff_t n = SCHARS(string);
  lisp_object v = make_vector(n, Qnil);
  for (ptrdiff_t i = 0; i < n; i++) {
    intmax_t c = XFIXNUM(Faref(string, make_fixnum(i)));
    // Byte 248 gives 248 - 128 = 120 with the meta modifier, which is M-x. LATIN_TOO does the same
    // for a multibyte string that holds characters 128 to 255.
    if ((latin_too || !STRING_MULTIBYTE(string)) && c < 256 && (c & 0x80)) c = (c - 0x80) | meta_modifier;
    ASET(v, i, make_fixnum(c));
  }
  return v;
}

// State of Faccessible_keymaps for the map being walked: THISSEQ is the key sequence leading to
// it, and IS_METIZED tells that the sequence ends in the meta prefix character.
struct accessible_walk {
  lisp_object maps;      // the alist being built
  lisp_object tail;      // the entry being walked
  lisp_object thisseq;
  bool is_metized;
};

// One binding of the walk of accessible-keymaps: a prefix map not already on its path joins the list.
static void accessible_keymaps_1(lisp_object key, lisp_object cmd, lisp_object, void *data) {
  auto *d = static_cast<accessible_walk *>(data);
  // Menu items are unwrapped without running a filter, and an autoloaded keymap stays unloaded, so
  // listing the prefixes runs none of the user's code.
  cmd = get_keymap(get_keyelt(cmd, false), false, false);
  if (NILP(cmd)) return;
  // Already reachable by a path no longer than this one?
  ptrdiff_t seqlen = XFIXNUM(Flength(d->thisseq));
  for (lisp_object tem = d->maps; CONSP(tem); tem = XCDR(tem)) {
    // The same map reached by two unrelated paths is listed under both. It is left out only when
    // its recorded path is a beginning of this one, for then the map contains itself and would be
    // followed forever.
    if (!CONSP(XCAR(tem)) || !EQ(XCDR(XCAR(tem)), cmd)) continue;
    lisp_object prefix = XCAR(XCAR(tem));
    ptrdiff_t lim = XFIXNUM(Flength(prefix));
    if (lim > seqlen) continue;
    ptrdiff_t i = 0;
    while (i < lim && EQ(Faref(prefix, make_fixnum(i)), Faref(d->thisseq, make_fixnum(i)))) i++;
    if (i >= lim) return;  // a cycle
  }
  if (d->is_metized && FIXNUMP(key)) {
    lisp_object seq = Fcopy_sequence(d->thisseq);
    // ESC followed by x is recorded as the one event M-x: the ESC at the end of the copied
    // sequence is overwritten, so [27] leads to [M-x] and not to [27 120].
    Faset(seq, make_fixnum(seqlen - 1), make_fixnum(XFIXNUM(key) | meta_modifier));
    XSETCDR(d->tail, Fcons(Fcons(seq, cmd), XCDR(d->tail)));  // walked next
  } else {
    if (CONSP(key)) key = Fcons(XCAR(key), XCDR(key));
    lisp_object tem = Fvector(1, &key);
    lisp_object parts[] = {d->thisseq, tem};
    // Appending at the end makes the walk go level by level, so the shorter sequences come first.
    nconc2(d->maps, list1(Fcons(Fvconcat(2, parts), cmd)));
  }
}

DEFUN("accessible-keymaps", Faccessible_keymaps, Saccessible_keymaps, 1, 2, 0,
      "Return every keymap reachable from KEYMAP through prefix keys, as a list\n"
      "of (KEYS . MAP) with the shortest KEYS first, starting with ([] . KEYMAP).\n"
      "PREFIX, a key sequence, keeps only the maps reached through keys that\n"
      "start with it.")
(lisp_object keymap, lisp_object prefix) {
  ptrdiff_t prefixlen = NILP(prefix) ? 0 : XFIXNUM(Flength(prefix));
  lisp_object maps;
  if (!NILP(prefix)) {
    lisp_object tem = get_keymap(Flookup_key(keymap, prefix, Qt), false, false);
    if (NILP(tem)) return Qnil;
    // Only after the lookup is the string turned into a vector of events, so that the sequences
    // built from it hold full meta characters.
    if (STRINGP(prefix)) prefix = string_events(prefix, true);
    maps = list1(Fcons(prefix, tem));
  } else {
    maps = list1(Fcons(make_vector(0, Qnil), get_keymap(keymap, true, false)));
  }
  // The list grows while it is walked: the callback adds the maps it finds after TAIL, and they
  // are visited in their turn until none is left.
  for (lisp_object tail = maps; CONSP(tail); tail = XCDR(tail)) {
    accessible_walk d = {maps, tail, XCAR(XCAR(tail)), false};
    lisp_object thismap = XCDR(XCAR(tail));
    ptrdiff_t len = XFIXNUM(Flength(d.thisseq));
    // An ESC that belongs to the caller's PREFIX must stay visible, so joining starts only when
    // the sequence is longer than PREFIX. With the prefix ESC, x is listed as ESC x and not as
    // M-x.
    d.is_metized = len >= prefixlen + 1 && len > 0 && EQ(Faref(d.thisseq, make_fixnum(len - 1)), Vmeta_prefix_char);
    if (CONSP(thismap)) map_keymap(thismap, accessible_keymaps_1, Qnil, &d, false);
  }
  return maps;
}

// ---- Key descriptions ---------------------------------------------------------------

char *push_key_description(unsigned int ch, char *p) {
  // Bits above meta are dropped. C2 is the bare character, used to decide about the control prefix
  // before the modifiers are taken off C one by one. Nothing ends the text with a null byte, so
  // the caller must use the returned end pointer.
  unsigned int c = ch & (meta_modifier | (meta_modifier - 1));
  unsigned int c2 = c & ~(alt_modifier | ctrl_modifier | hyper_modifier | meta_modifier | shift_modifier | super_modifier);
  // M-TAB is written C-M-i, while a plain tab stays TAB.
  bool tab_as_ci = c2 == '\t' && (c & meta_modifier);
  if (c & alt_modifier) { *p++ = 'A'; *p++ = '-'; c -= alt_modifier; }
  // A control character has no control bit of its own, so the prefix comes from its code. Code 24
  // gives "C-" and then 24 + 96 = 120, an x, hence C-x; code 0 gives C-@. ESC, TAB and RET keep
  // their names.
  if ((c & ctrl_modifier) || (c2 < ' ' && c2 != 27 && c2 != '\t' && c2 != '\r') || tab_as_ci) {
    *p++ = 'C'; *p++ = '-';
    c &= ~ctrl_modifier;
  }
  if (c & hyper_modifier) { *p++ = 'H'; *p++ = '-'; c -= hyper_modifier; }
  if (c & meta_modifier) { *p++ = 'M'; *p++ = '-'; c -= meta_modifier; }
  if (c & shift_modifier) { *p++ = 'S'; *p++ = '-'; c -= shift_modifier; }
  if (c & super_modifier) { *p++ = 's'; *p++ = '-'; c -= super_modifier; }
  auto put = [&](const char *s) { while (*s) *p++ = *s++; };
  if (c < 040) {
    if (c == 033) put("ESC");
    else if (tab_as_ci) *p++ = 'i';
    else if (c == '\t') put("TAB");
    else if (c == '\r') put("RET");
    else if (c > 0 && c <= 'Z' - '@') *p++ = char(c + 0140);  // a ... z
    else *p++ = char(c + 0100);                                 // C-@, C-\ ...
  } else if (c == 0177) {
    put("DEL");
  } else if (c == ' ') {
    put("SPC");
  } else if (c < 128) {
    *p++ = char(c);
  } else {
    p += CHAR_STRING(int(c), reinterpret_cast<unsigned char *>(p));
  }
  return p;
}

DEFUN("single-key-description", Fsingle_key_description, Ssingle_key_description, 1, 2, 0,
      "Return a readable name for the event KEY, such as \"C-x\" or \"<f1>\".\n"
      "NO-ANGLES non-nil leaves the angle brackets off function keys and\n"
      "other event symbols.")
(lisp_object key, lisp_object no_angles) {
  if (CONSP(key) && korva_event_type_list_p(key)) key = Fevent_convert_list(key);
  // A cons of two numbers is a character range, such as (97 . 122), written a..z. Another cons is
  // an event with parameters, and its head is described.
  if (CONSP(key) && FIXNUMP(XCAR(key)) && FIXNUMP(XCDR(key))) {
    lisp_object from = Fsingle_key_description(XCAR(key), no_angles);
    return concat3(from, build_string(".."), Fsingle_key_description(XCDR(key), no_angles));
  }
  if (CONSP(key)) key = XCAR(key);
  if (FIXNUMP(key)) {
    char buf[20];
    char *end = push_key_description(unsigned(XFIXNUM(key)), buf);
    return make_specified_string(buf, multibyte_chars_in_text(reinterpret_cast<unsigned char *>(buf), end - buf), end - buf, true);
  }
  if (SYMBOLP(key)) {
    lisp_object name = SYMBOL_NAME(key);
    if (!NILP(no_angles)) return name;
    const unsigned char *s = SDATA(name);
    // P is moved past the modifier prefixes, so the brackets go around the key name only: C-f1
    // becomes C-<f1>. The bound keeps at least two characters for the name, so C-x as a symbol is
    // written <C-x>.
    ptrdiff_t len = SBYTES(name), p = 0;
    while (p < len - 3 && s[p + 1] == '-' && std::strchr("CMSsHA", s[p])) p += 2;
    lisp_object head = make_specified_string(SSDATA(name), p, p, false);
    lisp_object rest = Fsubstring(name, make_fixnum(p), Qnil);
    lisp_object pieces[] = {head, build_string("<"), rest, build_string(">")};
    return Fconcat(4, pieces);
  }
  if (STRINGP(key)) return Fcopy_sequence(key);
  error("KEY must be an integer, cons, symbol, or string");
}

// The events of the sequence S as a Lisp vector; unibyte meta bytes become meta characters.
static lisp_object key_events(lisp_object s) {
  // nil counts as the empty sequence, which is what an omitted PREFIX needs. A vector is returned
  // without copying, so callers must not change the result.
  if (NILP(s)) return make_vector(0, Qnil);
  if (VECTORP(s)) return s;
  if (CONSP(s)) return Fvconcat(1, &s);
  if (!STRINGP(s)) wrong_type_argument(Qarrayp, s);
  return string_events(s, false);
}

DEFUN("key-description", Fkey_description, Skey_description, 1, 2, 0,
      "Return the readable form of the key sequence KEYS, events separated by\n"
      "spaces, as \"C-x l\" for [?\\C-x ?l].  PREFIX, when given, is put before KEYS.")
(lisp_object keys, lisp_object prefix) {
  // The length is not used; the call is there for the error it signals on a bad argument.
  Flength(keys);  // a non-sequence signals sequencep
  Flength(prefix);
  lisp_object lists[] = {key_events(prefix), key_events(keys)};
  lisp_object pieces = Qnil;  // newest first
  // Set when an ESC has been read but not yet written, since the next event decides whether it
  // joins it as meta. The flag carries over from PREFIX to KEYS, so a prefix ending in ESC and the
  // key x give M-x.
  bool add_meta = false;
  auto describe = [&](lisp_object k) {
    if (!NILP(pieces)) pieces = Fcons(build_string(" "), pieces);
    pieces = Fcons(Fsingle_key_description(k, Qnil), pieces);
  };
  for (lisp_object list : lists)
    for (ptrdiff_t i = 0; i < ASIZE(list); i++) {
      lisp_object key = AREF(list, i);
      if (add_meta) {
        if (FIXNUMP(key) && !(XFIXNUM(key) & meta_modifier) && !EQ(key, Vmeta_prefix_char)) {
          describe(make_fixnum(XFIXNUM(key) | meta_modifier));  // ESC x is M-x
          add_meta = false;
        } else {
          // The held ESC cannot join this event, so it is written by itself. If the event is
          // another ESC, that one is held in its place: ESC ESC x comes out as ESC M-x.
          describe(Vmeta_prefix_char);
          if (!EQ(key, Vmeta_prefix_char)) {
            describe(key);
            add_meta = false;
          }
        }
      } else if (EQ(key, Vmeta_prefix_char)) {
        add_meta = true;
      } else {
        describe(key);
      }
    }
  // An ESC at the very end has nothing to join.
  if (add_meta) describe(Vmeta_prefix_char);
  if (NILP(pieces)) return empty_unibyte_string;
  pieces = Fnreverse(pieces);
  lisp_object v = Fvconcat(1, &pieces);
  return Fconcat(ASIZE(v), XVECTOR(v)->contents);
}

DEFUN("text-char-description", Ftext_char_description, Stext_char_description, 1, 1, 0,
      "Return CHARACTER as it would be shown in text: control characters as\n"
      "\"^\" and a letter, DEL as \"^?\".")
(lisp_object character) {
  CHECK_CHARACTER(character);
  int c = int(XFIXNUM(character));
  char buf[8];
  // The control characters 0 to 31 are shown by adding 64, so 1 gives ^A. DEL is 127, where that
  // sum would not give a letter, so it has its own case.
  if (c < 32 || c == 127) {
    buf[0] = '^';
    buf[1] = c == 127 ? '?' : char(c + 64);
    return make_unibyte_string(buf, 2);
  }
  if (c < 128) return make_unibyte_string((buf[0] = char(c), buf), 1);
  int len = CHAR_STRING(c, reinterpret_cast<unsigned char *>(buf));
  return make_specified_string(buf, 1, len, true);
}

// ---- Where-is ------------------------------------------------------------------------

lisp_object shadow_lookup(lisp_object keymaps, lisp_object key, lisp_object accept_default, bool remap) {
  lisp_object value = Flookup_key(keymaps, key, accept_default);
  // A number from Flookup_key means that a beginning of KEY is already a complete key, so the
  // whole of KEY runs nothing.
  if (FIXNATP(value)) return Qnil;  // KEY is too long
  if (remap && SYMBOLP(value) && !NILP(value)) {
    // Remapping is searched in the same KEYMAPS, not in the maps now in use, so the answer fits
    // the maps the caller asked about.
    lisp_object remapped = Fcommand_remapping(value, Qnil, keymaps);
    if (!NILP(remapped)) return remapped;
  }
  return value;
}

static int preferred_sequence_p(lisp_object seq) {
  // Rates a sequence: 0 when it has an event that is not a character or an unwanted modifier, 1
  // when it is acceptable, 2 when some event has exactly the preferred modifiers. Meta is left out
  // of the test, so M-x counts as plain. With no preference a plain character already gives 2.
  int result = 1;
  ptrdiff_t len = XFIXNUM(Flength(seq));
  for (ptrdiff_t i = 0; i < len; i++) {
    lisp_object e = Faref(seq, make_fixnum(i));
    if (!FIXNUMP(e)) return 0;
    int mods = int(XFIXNUM(e)) & (alt_modifier | super_modifier | hyper_modifier | shift_modifier | ctrl_modifier);
    if (mods == where_is_preferred_modifier) result = 2;
    else if (mods) return 0;
  }
  return result;
}

// State of one where-is walk. THISSEQ and LAST_IS_META are set anew for each keymap, while
// SEQUENCES collects the matches, newest first, when the walk does not fill the cache.
struct where_is_walk {
  lisp_object definition;
  lisp_object thisseq;
  bool last_is_meta;
  bool noindirect;
  bool cached;
  lisp_object sequences;
};

// One binding of the walk of where-is-internal: keeps KEY's sequence when it binds the definition.
static void where_is_internal_1(lisp_object key, lisp_object binding, lisp_object, void *data) {
  auto *d = static_cast<where_is_walk *>(data);
  if (!d->noindirect) binding = get_keyelt(binding, false);
  // While the cache is being filled nothing is filtered out, as the table must answer for other
  // definitions later. Otherwise a definition that is a list, such as a lambda, matches by Fequal
  // and anything else by identity.
  if (!d->cached && !(EQ(binding, d->definition) || (CONSP(d->definition) && !NILP(Fequal(binding, d->definition)))))
    return;
  lisp_object sequence;
  if (d->last_is_meta && FIXNUMP(key)) {
    sequence = Fcopy_sequence(d->thisseq);
    // As in accessible-keymaps, the trailing ESC and a character become one meta character. The
    // sequence is copied first, because the original still serves the other keys of this map.
    Faset(sequence, make_fixnum(ASIZE(sequence) - 1), make_fixnum(XFIXNUM(key) | meta_modifier));
  } else {
    if (CONSP(key)) key = Fcons(XCAR(key), XCDR(key));
    // For a key that is not a character after ESC, such as a function key, ESC stays as an event
    // of its own.
    lisp_object parts[] = {d->thisseq, Fvector(1, &key)};
    sequence = Fvconcat(2, parts);
  }
  if (d->cached)
    Fputhash(binding, Fcons(sequence, Fgethash(binding, where_is_cache, Qnil)), where_is_cache);
  else
    d->sequences = Fcons(sequence, d->sequences);
}

static lisp_object where_is_internal(lisp_object definition, lisp_object keymaps, bool noindirect, bool nomenus) {
  // The cache holds sequences without menu paths and with menu items unwrapped, so it can serve
  // only searches that want exactly that.
  bool use_cache = nomenus && !noindirect;
  if (use_cache) {
    if (!NILP(where_is_cache) && !NILP(Fequal(keymaps, where_is_cache_keymaps)))
      return Fgethash(definition, where_is_cache, Qnil);
    where_is_cache = Fmake_hash_table(0, nullptr);
    // The keymap list is recorded only when the walk has finished. If a quit or an error ends it
    // early, the value t stays and the half-filled table is not used.
    where_is_cache_keymaps = Qt;
  } else {
    // A search of another kind leaves no cache behind, so the next one that wants it builds it
    // again.
    where_is_cache = Qnil;
  }
  lisp_object maps = Qnil;
  for (lisp_object found = keymaps; CONSP(found); found = XCDR(found))
    maps = nconc2(maps, Faccessible_keymaps(get_keymap(XCAR(found), true, false), Qnil));

  where_is_walk d = {definition, Qnil, false, noindirect, use_cache, Qnil};
  for (; CONSP(maps); maps = XCDR(maps)) {
    lisp_object thisseq = XCAR(XCAR(maps)), map = XCDR(XCAR(maps));
    ptrdiff_t len = XFIXNUM(Flength(thisseq));
    d.thisseq = thisseq;
    // Tells the callback to fold the final ESC into the next character.
    d.last_is_meta = len > 0 && EQ(Faref(thisseq, make_fixnum(len - 1)), Vmeta_prefix_char);
    // Menu and mouse paths are left out when asked.
    if (nomenus && len > 0) {
      lisp_object first = Faref(thisseq, make_fixnum(0));
      // The modifiers are stripped first, so C-mouse-1 is recognized by its base mouse-1.
      if (SYMBOLP(first) && !NILP(Fmemq(XCAR(parse_modifiers(first)), Vmouse_events))) continue;
    }
    maybe_quit();
    map_keymap(map, where_is_internal_1, Qnil, &d, false);
  }
  if (use_cache) {
    where_is_cache_keymaps = keymaps;
    return Fgethash(definition, where_is_cache, Qnil);
  }
  return d.sequences;
}

DEFUN("where-is-internal", Fwhere_is_internal, Swhere_is_internal, 1, 5, 0,
      "Return the key sequences that run DEFINITION.\n"
      "KEYMAP nil searches the keymaps in use, a keymap searches it and the\n"
      "global keymap, a list of keymaps searches those.  FIRSTONLY non-nil returns\n"
      "one sequence only, preferring those made of characters (`non-ascii': the\n"
      "first found).  NOINDIRECT non-nil does not look inside menu items;\n"
      "NO-REMAP non-nil does not follow remapped commands.")
(lisp_object definition, lisp_object keymap, lisp_object firstonly, lisp_object noindirect,
 lisp_object no_remap) {
  // A caller who wants one sequence wants keys, not menu entries. `non-ascii' accepts the first
  // sequence of whatever kind, so menu paths stay in.
  bool nomenus = !NILP(firstonly) && !EQ(firstonly, Qnon_ascii);
  where_is_preferred_modifier = parse_solitary_modifier(Vwhere_is_preferred_modifier);
  lisp_object keymaps = CONSP(keymap) && keymap_list_p(XCAR(keymap)) ? keymap
                        : !NILP(keymap)                              ? list2(keymap, current_global_map)
                                                                     : Fcurrent_active_maps(Qnil, Qnil);
  lisp_object remapped = Fcommand_remapping(definition, Qnil, keymaps);
  // When DEFINITION is remapped, its keys run the other command. The search therefore goes on for
  // that command, whose sequences are the ones that have an effect.
  if (NILP(no_remap) && !NILP(remapped)) definition = remapped;

  if (SYMBOLP(definition) && !NILP(firstonly)) {
    lisp_object advertised = Fget(definition, QCadvertised_binding);
    if (!NILP(advertised)) {
      // The property may hold one key or a list of them. Each is checked in the keymaps first, so
      // an advertised key that has since been rebound is not returned.
      lisp_object tries = CONSP(advertised) ? advertised : list1(advertised);
      for (; CONSP(tries); tries = XCDR(tries))
        if (EQ(shadow_lookup(keymaps, XCAR(tries), Qnil, false), definition)) return XCAR(tries);
    }
  }

  // The walk pushes its matches on the front, so the reversal puts them in the order of the
  // keymaps, highest precedence first.
  lisp_object sequences = Freverse(where_is_internal(definition, keymaps, !NILP(noindirect), nomenus));
  lisp_object found = Qnil, more = Qnil;
  bool remapped_keys = false;
  while (true) {
    if (!CONSP(sequences)) {
      // When the direct sequences are used up, those gathered from remappings in MORE are
      // processed once by the same loop.
      if (remapped_keys || NILP(more)) break;
      remapped_keys = true;
      sequences = more;
      continue;
    }
    lisp_object sequence = XCAR(sequences);
    sequences = XCDR(sequences);
    // A sequence from a lower keymap may be bound to something else higher up. In the second round
    // the lookup also follows remappings, because those keys are bound to the original command and
    // reach DEFINITION only that way.
    if (NILP(Fequal(shadow_lookup(keymaps, sequence, Qnil, remapped_keys), definition))) continue;  // shadowed
    ptrdiff_t len = XFIXNUM(Flength(sequence));
    if (NILP(no_remap) && !remapped_keys && VECTORP(sequence) && len == 2 && EQ(AREF(sequence, 0), Qremap) &&
        SYMBOLP(AREF(sequence, 1))) {
      // The keys of a command remapped to DEFINITION come after the direct ones.
      lisp_object keys = Freverse(where_is_internal(AREF(sequence, 1), keymaps, !NILP(noindirect), nomenus));
      // [remap COMMAND] is not a key anyone can type. The keys of COMMAND are looked up in its
      // place and kept for the second round.
      more = nconc2(keys, more);
      continue;
    }
    // Menus that insert a string have a different string in each entry. Giving them all the same
    // text lets the duplicate test below merge them into one result.
    if (len > 0 && STRINGP(Faref(sequence, make_fixnum(len - 1))))
      Faset(sequence, make_fixnum(len - 1), build_string("(any string)"));
    if (NILP(Fmember(sequence, found)) &&
        !(VECTORP(sequence) && len == 1 && SYMBOLP(AREF(sequence, 0)) &&
          !NILP(Fget(AREF(sequence, 0), Qnon_key_event))))
      found = Fcons(sequence, found);
    if (EQ(firstonly, Qnon_ascii)) return sequence;
    // A rating of 2 cannot be bettered, so the search ends. Lower ratings are only collected, and
    // the choice among them is made after the loop.
    if (!NILP(firstonly) && preferred_sequence_p(sequence) == 2) return sequence;
  }
  found = Fnreverse(found);
  if (NILP(firstonly)) return found;
  // With a preferred modifier set but on no key found, the first sequence with a rating above 0 is
  // taken, and failing that the first one of any kind.
  if (where_is_preferred_modifier == 0) return Fcar(found);
  for (lisp_object tail = found; CONSP(tail); tail = XCDR(tail))
    if (preferred_sequence_p(XCAR(tail))) return XCAR(tail);
  return Fcar(found);
}

// ---- Describing keymaps --------------------------------------------------------------

static void indent_to_column(int column) { Findent_to(make_fixnum(column), make_fixnum(1)); }

using describer_function = void (*)(lisp_object definition, lisp_object args);

// Writes the value at column 16 and ends the line. describe_vector adds its remark on shadowing in
// front of that final newline.
static void describe_vector_princ(lisp_object definition, lisp_object function) {
  indent_to_column(16);
  call1(function, definition);
  Fterpri(Qnil, Qnil);
}

// Leaves the column and the newline to FUNCTION, the Lisp describer handed to
// help--describe-vector.
static void describe_vector_basic(lisp_object definition, lisp_object function) { call1(function, definition); }

static lisp_object describe_key_maybe_fontify(lisp_object key, lisp_object prefix, bool fontify) {
  lisp_object description = Fkey_description(key, prefix);
  if (fontify)
    Fadd_text_properties(make_fixnum(0), make_fixnum(SCHARS(description)), fontify_key_properties, description);
  return description;
}

static void insert_string(lisp_object s) { Finsert(1, &s); }

// Lists one line for each run of neighbouring indices with the same definition. In a keymap PREFIX
// is a key sequence handed to the key describer, while in a plain vector it becomes literal text
// before each index.
static void describe_vector(lisp_object vector, lisp_object prefix, lisp_object args, describer_function describer,
                            bool partial, lisp_object shadow, lisp_object entire_map, bool keymap_p,
                            bool mention_shadow) {
  lisp_object elt_prefix = Qnil;
  if (!keymap_p) {
    if (!NILP(prefix) && XFIXNUM(Flength(prefix)) > 0)
      elt_prefix = concat2(Fkey_description(prefix, Qnil), build_string(" "));
    prefix = Qnil;
  }
  // Refilled for each lookup and each key written. insert_key sets it again itself, since the
  // loops in between leave other characters in it.
  lisp_object kludge = make_vector(1, Qnil);  // the one-key sequence of each key described
  bool first = true;
  bool char_table = CHAR_TABLE_P(vector);
  // The raw-byte characters form a pass of their own, so that no run spans both.
  struct { intmax_t from, to; } passes[2] = {{0, char_table ? MAX_5_BYTE_CHAR : ASIZE(vector) - 1},
                                              {MAX_5_BYTE_CHAR + 1, MAX_CHAR}};
  int npasses = char_table ? 2 : 1;
  auto insert_key = [&](intmax_t c) {
    ASET(kludge, 0, make_fixnum(c));
    if (!NILP(elt_prefix)) insert_string(elt_prefix);
    insert_string(describe_key_maybe_fontify(kludge, prefix, keymap_p));
  };
  // NEXT is set in each turn before any `continue', so a skipped run is passed as a whole and not
  // one character at a time.
  for (int pass = 0; pass < npasses; pass++)
    for (intmax_t i = passes[pass].from, next; i <= passes[pass].to; i = next) {
      maybe_quit();
      intmax_t range_end = i;
      lisp_object val;
      if (char_table) {
        int from = int(passes[pass].from), to = int(passes[pass].to);
        val = char_table_ref_and_range(vector, int(i), &from, &to);
        // The run found in the table can reach past this pass, so its end is cut to the last
        // character of the pass.
        range_end = to > passes[pass].to ? passes[pass].to : to;
      } else {
        val = AREF(vector, i);
      }
      next = range_end + 1;
      lisp_object definition = get_keyelt(val, false);
      if (NILP(definition)) continue;
      // `suppress-keymap' marks commands such as those that only make a key undefined; a partial
      // listing leaves them out.
      if (partial && SYMBOLP(definition) && !NILP(Fget(definition, Qsuppress_keymap))) continue;
      ASET(kludge, 0, make_fixnum(i));
      bool this_shadowed = false;
      lisp_object shadowed_by = Qnil;
      if (!NILP(shadow)) {
        shadowed_by = shadow_lookup(shadow, kludge, Qt, false);
        if (!NILP(shadowed_by) && !EQ(shadowed_by, definition)) {
          if (!mention_shadow) continue;
          this_shadowed = true;
        }
      }
      // The same key may be bound earlier in this keymap, for example in an embedded map. Only the
      // definition that a lookup in the whole map finds is listed.
      if (!NILP(entire_map) && !EQ(Flookup_key(entire_map, kludge, Qt), definition)) continue;  // an earlier binding wins
      if (first) {
        insert_string(build_string("\n"));
        first = false;
      }
      insert_key(i);
      if (!char_table) {
        // A plain vector has no ranges of its own, so equal neighbours are joined here. If slots
        // 65 to 90 hold the same command, the line shows the first and the last with two dots
        // between.
        while (range_end + 1 < ASIZE(vector)) {
          lisp_object d = get_keyelt(AREF(vector, range_end + 1), false);
          if (NILP(d) || NILP(Fequal(d, definition))) break;
          range_end++;
        }
        next = range_end + 1;
      } else if (range_end > i && !NILP(Vdescribe_bindings_check_shadowing_in_ranges) &&
                 !(EQ(Vdescribe_bindings_check_shadowing_in_ranges, Qignore_self_insert) &&
                   EQ(definition, Qself_insert_command))) {
        // Cut the run where what shadows it changes.
        for (intmax_t j = i + 1; j <= range_end; j++) {
          // If a to z run one command and a shadowing map binds m, the result changes at m. The
          // run is then listed as a to l, and the next turn starts at m.
          ASET(kludge, 0, make_fixnum(j));
          if (NILP(Fequal(shadow_lookup(shadow, kludge, Qt, false), shadowed_by))) {
            range_end = j - 1;
            break;
          }
        }
        next = range_end + 1;
      }
      if (range_end != i) {
        insert_string(build_string(" .. "));
        insert_key(range_end);
      }
      describer(definition, args);
      if (this_shadowed) {
        // The describer has already ended the line, so the remark goes in before that newline, and
        // point is then moved back behind it.
        set_point(PT - 1);
        if (SYMBOLP(shadowed_by)) {
          lisp_object args[] = {build_string("  (currently shadowed by `%s')"), shadowed_by};
          insert_string(Fformat(2, args));
        } else {
          insert_string(build_string("  (currently shadowed)"));
        }
        set_point(PT + 1);
      }
    }
  // The default value applies to characters without an entry of their own, so it gets one line at
  // the end.
  if (char_table && !NILP(XCHAR_TABLE(vector)->default_val)) {
    if (!NILP(elt_prefix)) insert_string(elt_prefix);
    insert_string(build_string("default"));
    describer(XCHAR_TABLE(vector)->default_val, args);
  }
}

// describe_vector of a plain vector or char-table VECTOR, printing into the current buffer.
static void describe_vector_to_buffer(lisp_object vector, lisp_object prefix, lisp_object args,
                                      describer_function describer, bool partial, lisp_object shadow,
                                      lisp_object entire_map, bool keymap_p, bool mention_shadow) {
  CHECK_TYPE(VECTORP(vector) || CHAR_TABLE_P(vector), Qvector_or_char_table_p, vector);
  ptrdiff_t count = specpdl_depth();
  // The describers print through `princ' and `terpri', so standard output is bound to the current
  // buffer for the length of the listing. unbind_to restores the old stream.
  specbind(Qstandard_output, Fcurrent_buffer());
  describe_vector(vector, prefix, args, describer, partial, shadow, entire_map, keymap_p, mention_shadow);
  unbind_to(count, Qnil);
}

DEFUN("describe-vector", Fdescribe_vector, Sdescribe_vector, 1, 2, 0,
      "Insert a listing of the elements of VECTOR by index, using DESCRIBER (nil\n"
      "means `princ') for each value.")
(lisp_object vector, lisp_object describer) {
  describe_vector_to_buffer(vector, Qnil, NILP(describer) ? Qprinc : describer, describe_vector_princ, false, Qnil,
                            Qnil, false, false);
  return Qnil;
}

DEFUN("help--describe-vector", Fhelp__describe_vector, Shelp__describe_vector, 7, 7, 0,
      "Insert a listing of the bindings held in VECTOR, calling DESCRIBER for\n"
      "each value.  PREFIX is the text of the key that leads to it, and ENTIRE-MAP\n"
      "the keymap it belongs to.  PARTIAL non-nil omits suppressed commands; keys\n"
      "bound in one of the SHADOW keymaps are left out, or noted with MENTION-SHADOW.")
(lisp_object vector, lisp_object prefix, lisp_object describer, lisp_object partial, lisp_object shadow,
 lisp_object entire_map, lisp_object mention_shadow) {
  describe_vector_to_buffer(vector, prefix, describer, describe_vector_basic, !NILP(partial), shadow, entire_map,
                            true, !NILP(mention_shadow));
  return Qnil;
}

// One section of describe-buffer-bindings, described by the Lisp map-tree describer.
static void describe_map_tree(lisp_object map, lisp_object partial, lisp_object shadow, lisp_object prefix,
                              lisp_object title, lisp_object nomenu, lisp_object transl, lisp_object always_title,
                              lisp_object buffer) {
  // The nil before BUFFER fills an argument that none of the sections uses. The count passed to
  // Ffuncall includes the function itself: 1 plus 10 arguments.
  lisp_object args[] = {Qhelp__describe_map_tree, map, partial, shadow, prefix, title, nomenu, transl,
                        always_title, Qnil, buffer};
  Ffuncall(11, args);
}

// BUFFER's point, whether it is current or not.
static intptr_t buffer_point(lisp_object buffer) {
  struct buffer *b = XBUFFER(buffer);
  // The current buffer's point is kept in PT, and the one stored in the buffer record may be out
  // of date, so the two cases are read differently.
  return b == current_buffer ? PT : BUF_PT(b);
}

DEFUN("describe-buffer-bindings", Fdescribe_buffer_bindings, Sdescribe_buffer_bindings, 1, 3, 0,
      "Insert in the current buffer a listing of the key bindings in effect in\n"
      "BUFFER.  PREFIX, a key sequence, keeps only the keys starting with it; MENUS\n"
      "non-nil lists menu bindings as well.")
(lisp_object buffer, lisp_object prefix, lisp_object menus) {
  CHECK_BUFFER(buffer);
  lisp_object outbuf = Fcurrent_buffer();
  lisp_object nomenu = NILP(menus) ? Qt : Qnil;
  // Grows section by section with each map already listed, so that a later section can leave out
  // the keys an earlier map takes over.
  lisp_object shadow = Qnil;
  kboard *kb = current_kboard;

  lisp_object translate = KVAR(kb, Vkeyboard_translate_table);
  if (!NILP(prefix) && STRINGP(translate)) {
    bool heading = false;
    for (ptrdiff_t c = 0; c < SCHARS(translate); c++) {
      intmax_t translation = XFIXNUM(Faref(translate, make_fixnum(c)));
      // Characters that translate to themselves are skipped, and the heading waits for the first
      // that does not, so a table without changes prints no header.
      if (translation == c) continue;
      if (!heading) {
        insert_string(build_string("Keyboard translations:\n\nYou type        Translation\n--------        -----------\n"));
        heading = true;
      }
      char buf[24];
      char *end = push_key_description(unsigned(c), buf);
      insert_string(make_string(buf, end - buf));
      indent_to_column(16);
      end = push_key_description(unsigned(translation), buf);
      insert_string(make_string(buf, end - buf));
      insert_string(build_string("\n"));
    }
    insert_string(build_string("\n"));
  }

  if (!NILP(Vkey_translation_map))
    describe_map_tree(Vkey_translation_map, Qnil, Qnil, prefix, build_string("Key translations"), nomenu, Qt, Qnil,
                      buffer);

  lisp_object start1 = KVAR(kb, Voverriding_terminal_local_map);
  bool from_terminal = !NILP(start1);
  // `overriding-local-map' counts only when the terminal has no override of its own, the same
  // order as in Fcurrent_active_maps.
  if (!from_terminal) start1 = Voverriding_local_map;
  if (!NILP(start1)) {
    describe_map_tree(start1, Qt, shadow, prefix, build_string("\f\nOverriding Bindings"), nomenu, Qnil, Qnil, buffer);
    shadow = list1(start1);
  }
  // With `overriding-local-map' in force the property, minor mode and local maps are out of use,
  // so those sections are skipped. A terminal override is only put in front of them, so they are
  // still listed.
  if (NILP(start1) || from_terminal) {
    intptr_t pt = buffer_point(buffer);
    struct buffer *b = XBUFFER(buffer);
    lisp_object keymap = get_local_map(pt, b, Qkeymap);
    if (!NILP(keymap)) {
      describe_map_tree(keymap, Qt, shadow, prefix, build_string("\f\n`keymap' Property Bindings"), nomenu, Qnil, Qnil,
                        buffer);
      shadow = Fcons(keymap, shadow);
    }
    // The minor modes active in BUFFER, copied before anything runs Lisp.
    lisp_object modes, maps;
    // Mode variables and the alists can have values local to BUFFER, so it has to be current while
    // they are read. The output buffer is made current again before anything is inserted.
    Fset_buffer(buffer);
    ptrdiff_t n = copy_minor_maps(&modes, &maps);
    Fset_buffer(outbuf);
    for (ptrdiff_t i = 0; i < n; i++) {
      lisp_object name = SYMBOL_NAME(AREF(modes, i));
      lisp_object args[] = {build_string("\f\n`%s' Minor Mode Bindings"), name};
      lisp_object title = Fformat(2, args);
      describe_map_tree(AREF(maps, i), Qt, shadow, prefix, title, nomenu, Qnil, Qnil, buffer);
      shadow = Fcons(AREF(maps, i), shadow);
    }
    lisp_object local = get_local_map(pt, b, Qlocal_map);
    if (!NILP(local)) {
      lisp_object title;
      // get_local_map gives either the buffer's own local map or one from a `local-map' text
      // property at point. Identity with the buffer's map decides which title is right.
      if (EQ(local, BVAR(b, keymap))) {
        lisp_object mode = BVAR(b, major_mode);
        lisp_object args[] = {build_string(SYMBOLP(mode) ? "\f\n`%s' Major Mode Bindings" : "\f\n`%S' Major Mode Bindings"),
                              mode};
        title = Fformat(2, args);
      } else {
        title = build_string("\f\n`local-map' Property Bindings");
      }
      describe_map_tree(local, Qt, shadow, prefix, title, nomenu, Qnil, Qnil, buffer);
      shadow = Fcons(local, shadow);
    }
  }
  // Listed even when an override hides the rest, and its title is asked for even when no binding
  // is left to show.
  describe_map_tree(current_global_map, Qt, shadow, prefix, build_string("\f\nGlobal Bindings"), nomenu, Qnil, Qt,
                    buffer);
  if (!NILP(KVAR(kb, Vlocal_function_key_map)))
    describe_map_tree(KVAR(kb, Vlocal_function_key_map), Qnil, Qnil, prefix,
                      build_string("\f\nFunction key map translations"), nomenu, Qt, Qnil, buffer);
  if (!NILP(KVAR(kb, Vinput_decode_map)))
    describe_map_tree(KVAR(kb, Vinput_decode_map), Qnil, Qnil, prefix,
                      build_string("\f\nInput decoding map translations"), nomenu, Qt, Qnil, buffer);
  return Qnil;
}

// Sets up the symbols, variables and tables above. Static Lisp variables are given a value before
// staticpro registers them, so a collection finds valid objects, and code elsewhere in the file
// relies on all of this having run first.
void syms_of_keymap() {
  DEFSYM(Qkeymapp, "keymapp");
  DEFSYM(Qkeymap, "keymap");
  DEFSYM(Qmenu_item, "menu-item");
  DEFSYM(Qmenu_bar, "menu-bar");
  DEFSYM(QCfilter, ":filter");
  DEFSYM(QCadvertised_binding, ":advertised-binding");
  DEFSYM(Qremap, "remap");
  DEFSYM(Qkey_valid_p, "key-valid-p");
  DEFSYM(Qkey_parse, "key-parse");
  DEFSYM(Qkeymap_canonicalize, "keymap-canonicalize");
  DEFSYM(Qmap_keymap_sorted, "map-keymap-sorted");
  DEFSYM(Qhelp__describe_map_tree, "help--describe-map-tree");
  DEFSYM(Qlowercase, "lowercase");
  DEFSYM(Qlocal_map, "local-map");
  DEFSYM(Qmouse_click, "mouse-click");
  DEFSYM(Qnon_ascii, "non-ascii");
  DEFSYM(Qnon_key_event, "non-key-event");
  DEFSYM(Qsuppress_keymap, "suppress-keymap");
  DEFSYM(Qignore_self_insert, "ignore-self-insert");
  DEFSYM(Qself_insert_command, "self-insert-command");
  DEFSYM(Qvector_or_char_table_p, "vector-or-char-table-p");
  DEFSYM(Qprinc, "princ");
  DEFSYM(Qstandard_output, "standard-output");
  DEFSYM(Qfont_lock_face, "font-lock-face");
  DEFSYM(Qhelp_key_binding, "help-key-binding");
  DEFSYM(Qtouchscreen_begin, "touchscreen-begin");
  DEFSYM(Qtouchscreen_end, "touchscreen-end");
  DEFSYM(Qmode_line, "mode-line");
  DEFSYM(Qheader_line, "header-line");
  DEFSYM(Qchar_table_extra_slots, "char-table-extra-slots");
  // Keymap char-tables have no extra slots.
  Fput(Qkeymap, Qchar_table_extra_slots, make_fixnum(0));

  for (lisp_object *p : {&current_global_map, &unicode_case_table, &where_is_cache, &exclude_keys,
                         &command_remapping_vector, &Vmouse_events, &fontify_key_properties, &where_is_cache_keymaps}) {
    *p = Qnil;
    staticpro(p);
  }
  // The loop above has set it to nil, which Fequal would match against an empty keymap list, so
  // the mark for no cache is put in its place.
  where_is_cache_keymaps = Qt;
  static const char *const excluded[][2] = {{"DEL", "\\d"}, {"TAB", "\\t"}, {"RET", "\\r"}, {"ESC", "\\e"}, {"SPC", " "}};
  // Going from the last entry to the first, with each pushed on the front, leaves the list in the
  // order of the table. The list of mouse events below is built the same way.
  for (int i = 4; i >= 0; i--)
    exclude_keys = pure_cons(pure_cons(make_pure_c_string(excluded[i][0], ptrdiff_t(std::strlen(excluded[i][0]))), make_pure_c_string(excluded[i][1], ptrdiff_t(std::strlen(excluded[i][1])))),
                             exclude_keys);
  // Both slots start as `remap'. Slot 0 stays so, and slot 1 is replaced by the command at each
  // lookup.
  command_remapping_vector = make_vector(2, Qremap);
  static const char *const mouse_events[] = {"menu-bar", "tab-bar", "tool-bar", "tab-line", "header-line",
                                             "mode-line", "mouse-1", "mouse-2", "mouse-3", "mouse-4", "mouse-5"};
  for (int i = 10; i >= 0; i--) Vmouse_events = Fcons(intern_c_string(mouse_events[i]), Vmouse_events);
  fontify_key_properties = list2(Qfont_lock_face, Qhelp_key_binding);

  DEFVAR_LISP("minibuffer-local-map", Vminibuffer_local_map,
              "Keymap used while the minibuffer reads, when no other is given.");
  Vminibuffer_local_map = Fmake_sparse_keymap(Qnil);
  DEFVAR_LISP("minor-mode-map-alist", Vminor_mode_map_alist,
              "Alist of (VARIABLE . KEYMAP) for minor modes: KEYMAP is active while\n"
              "VARIABLE is non-nil.");
  Vminor_mode_map_alist = Qnil;
  DEFVAR_LISP("minor-mode-overriding-map-alist", Vminor_mode_overriding_map_alist,
              "Alist like `minor-mode-map-alist', consulted before it, with which a major\n"
              "mode can replace minor mode keymaps in its buffers.");
  Vminor_mode_overriding_map_alist = Qnil;
  DEFVAR_LISP("emulation-mode-map-alists", Vemulation_mode_map_alists,
              "Keymap alists for packages that emulate other key layouts, consulted\n"
              "before `minor-mode-overriding-map-alist' and `minor-mode-map-alist'.\n"
              "Each element is such an alist or a variable whose value is one.");
  Vemulation_mode_map_alists = Qnil;
  DEFVAR_LISP("where-is-preferred-modifier", Vwhere_is_preferred_modifier,
              "Modifier that `where-is' favours when it reports one key only; nil, or no\n"
              "key with it, favours keys with no modifier or only Meta.");
  // The value nil gives no modifier bits in Fwhere_is_internal, and then plain and Meta characters
  // rate highest.
  Vwhere_is_preferred_modifier = Qnil;
  DEFVAR_LISP("describe-bindings-check-shadowing-in-ranges", Vdescribe_bindings_check_shadowing_in_ranges,
              "Whether a listing of bindings checks shadowing before merging keys into a\n"
              "range.  t: keys shadowed by different minor mode commands are not merged.\n"
              "`ignore-self-insert': keys bound to `self-insert-command' are merged\n"
              "without the check, which is faster but may miss some shadowing.");
  // With nil, runs in char-tables are listed as they are found and judged by their first character
  // alone, which avoids a lookup for each character in a large range.
  Vdescribe_bindings_check_shadowing_in_ranges = Qnil;
}
