// Thin wrapper over the system's dynamic linker (dlopen and friends).  Opened
// libraries are never closed: module code may run for the life of the process.
#include "dynlib.h"

#include <dlfcn.h>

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

bool dynlib_resolve(const char *soname, const char *const *names, int n, void **table, const char **why) {
  void *h = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (!h) {
    *why = dlerror();
    return false;
  }
  for (int i = 0; i < n; i++) {
    table[i] = dlsym(h, names[i]);
    if (!table[i]) {
      *why = dlerror();
      return false;
    }
  }
  return true;
}
