// Thin wrapper over the system's dynamic linker (dlopen and friends).  Opened
// libraries are never closed: module code may run for the life of the process.
#include "dynlib.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "object.h"

// Opens shared libraries and finds their symbols in two ways: direct wrappers for a caller that
// holds a handle, and tables of function pointers that are filled at most once. The table path
// keeps its outcome in the table itself, so later calls answer from its flags without asking the
// linker again.
dynlib_handle dynlib_open(const char *path) { return dlopen(path, RTLD_LAZY | RTLD_GLOBAL); }

void *dynlib_sym(dynlib_handle h, const char *name) { return dlsym(h, name); }

void (*dynlib_func(dynlib_handle h, const char *name))() {
  return reinterpret_cast<void (*)()>(dlsym(h, name));
}

const char *dynlib_error() { return dlerror(); }

void dynlib_addr(void (*address)(), const char **file, const char **symbol) {
  *file = nullptr;
  *symbol = nullptr;
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(address), &info) && info.dli_fname && info.dli_sname) {
    *file = info.dli_fname;
    *symbol = info.dli_sname;
  }
}

bool dynlib_try_load_table(dynlib_table *t) {
  if (t->tried) return t->loaded;
  t->tried = true;
  void *h = dlopen(t->soname, RTLD_LAZY | RTLD_LOCAL);
  for (int i = 0; h && i < t->n; i++) {
    void *entry = dlsym(h, t->names[i]);
    if (!entry) {
      std::snprintf(t->failure, sizeof t->failure, "%s", dlerror());
      dlclose(h);
      return false;
    }
    // Copies the pointer's bytes because the table is untyped storage: with 8-byte pointers, entry
    // 3 lands at byte offset 24.
    std::memcpy(static_cast<char *>(t->table) + i * sizeof entry, &entry, sizeof entry);
  }
  if (!h) std::snprintf(t->failure, sizeof t->failure, "%s", dlerror());
  t->loaded = h != nullptr;
  return t->loaded;
}

void dynlib_load_table(dynlib_table *t) {
  if (!dynlib_try_load_table(t)) error("Could not load the %s library: %s", t->what, t->failure);
}
