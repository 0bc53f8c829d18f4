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

// A record of function pointers filled from a system library on first use,
// so that start-up does not pay for loading the library.  TABLE holds N
// pointers in the order of NAMES; WHAT names the library in the error
// signalled when it or an entry point cannot be found.  The library is
// tried once: a failure is remembered with the linker's message.
struct dynlib_table {
  const char *soname, *what;
  const char *const *names;
  int n;
  void *table;
  bool loaded, tried;
  char failure[256];  // the linker's message, once a try has failed
};
// Fill T on the first call; whether it is filled.  Never signals.
bool dynlib_try_load_table(dynlib_table *t);
// Fill T on the first call, or signal the error that the try met.
void dynlib_load_table(dynlib_table *t);
// For an X-macro list of entry points: the record's members and the names.
#define DYNLIB_ENTRY_POINTER(name) decltype(&::name) name;
#define DYNLIB_ENTRY_NAME(name) #name,
#define DYNLIB_COUNT(names) int(sizeof names / sizeof *names)
