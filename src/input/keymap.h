// Keymaps: the lists that bind events to commands, their lookup, storing,
// the active maps, the reverse lookup and the key describers.
#pragma once

#include "object.h"

extern lisp_object current_global_map;  // nil until Lisp installs one

// The keymap OBJECT is (a list headed by `keymap') or names (a symbol whose
// function is one, loaded first when AUTOLOAD and it is an autoload; an
// unloaded one gives the symbol itself without AUTOLOAD); else nil, or
// wrong-type-argument keymapp when ERROR_IF_NOT_KEYMAP.
lisp_object get_keymap(lisp_object object, bool error_if_not_keymap, bool autoload);
// The parent of KEYMAP (which must be a keymap), or nil.
lisp_object keymap_parent(lisp_object keymap, bool autoload);
// The binding of the event IDX in MAP (a keymap or a list of keymaps): nil
// when there is none.  T_OK: defaults apply; NOINHERIT: stop at the parent.
lisp_object access_keymap(lisp_object map, lisp_object idx, bool t_ok, bool noinherit, bool autoload);
// OBJECT without its menu-item wrappings (a `:filter' is run when AUTOLOAD).
lisp_object get_keyelt(lisp_object object, bool autoload);
// KEY (a vector) or, for a vector holding one string in key syntax, the
// vector `key-parse' makes of it; *LENGTH gets its length.  Signals when the
// syntax functions are missing or give an empty key.
lisp_object possibly_translate_key_sequence(lisp_object key, ptrdiff_t *length);
// Call FUN (KEY, VALUE, ARGS, DATA) for each binding of MAP, the parent's after.
using map_keymap_function = void (*)(lisp_object key, lisp_object value, lisp_object args, void *data);
void map_keymap(lisp_object map, map_keymap_function fun, lisp_object args, void *data, bool autoload);
// The same for MAP's own bindings; returns where it stopped (the parent, an
// embedded keymap's place or the final tail).
lisp_object map_keymap_internal(lisp_object map, map_keymap_function fun, lisp_object args, void *data);
// The same for `keymap-canonicalize' of MAP (its errors are logged and give nothing).
void map_keymap_canonical(lisp_object map, map_keymap_function fun, lisp_object args, void *data);
// Store DEF (or with REMOVE, delete the binding) for the event IDX in
// KEYMAP, a keymap list; returns DEF.  Signals on `keymap', a non-keymap, pure storage.
lisp_object store_in_keymap(lisp_object keymap, lisp_object idx, lisp_object def, bool remove);
// Bind the symbol KEYNAME to the symbol DEFNAME in KEYMAP.
void initial_define_lispy_key(lisp_object keymap, const char *keyname, const char *defname);
// The number of active minor-mode keymaps; *MODEPTR and *MAPPTR (when
// given) get arrays of their variables and keymaps, valid until the next call.
ptrdiff_t current_minor_maps(lisp_object **modeptr, lisp_object **mapptr);
// What KEY runs in KEYMAPS (nil for a too-long key), remapped when REMAP.
lisp_object shadow_lookup(lisp_object keymaps, lisp_object key, lisp_object accept_default, bool remap);
// The text of the event CH (C-x, M-RET ...) at P, at most 17 bytes; returns its end.
char *push_key_description(unsigned int ch, char *p);
// The reverse-lookup cache, for tests: the table (or nil) and the keymap list it serves (t: none).
lisp_object where_is_cache_table();
lisp_object where_is_cache_keymap_list();

void syms_of_keymap();
