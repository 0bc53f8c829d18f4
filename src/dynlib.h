// Thin wrapper over the system's dynamic linker, used by the module loader
// and the printer of module functions.
#pragma once

using dynlib_handle = void *;

dynlib_handle dynlib_open(const char *path);  // lazy binding, global symbols; null on failure
void *dynlib_sym(dynlib_handle h, const char *name);  // null when absent
void (*dynlib_func(dynlib_handle h, const char *name))();
const char *dynlib_error();  // the linker's text for the last failure, or null
// The file and symbol containing ADDRESS; both null unless both are known.
void dynlib_addr(void (*address)(), const char **file, const char **symbol);

// Resolve the N entry points NAMES from the system library SONAME (opened
// once, never closed) into TABLE.  False, with the linker's reason in *WHY,
// when the library or an entry point is missing.
bool dynlib_resolve(const char *soname, const char *const *names, int n, void **table, const char **why);
