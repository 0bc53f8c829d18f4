// The portable dump: the writer (dump-rerid-portable) lays the reachable
// heap out in a file of hot, discardable and cold sections with relocation
// tables; the loader maps such a file at start-up, relocates it and runs the
// modules' dump hooks.  The collector keeps the marks of dumped objects in
// the loader's bitmaps.
#include "pdumper.h"

#include <cerrno>
#include <cstring>

#include "alloc.h"
#include "fns.h"
#include "object.h"
#include "rerid.h"

const char dump_magic[16] = {'D', 'U', 'M', 'P', 'E', 'D', 'K', 'R', 'U', 'O', 'L', 'V', 'E', 'X', 0, 0};

uintptr_t rerid_basis() { return reinterpret_cast<uintptr_t>(&globals.f_Vpurify_flag); }

void dump_fingerprint(FILE *output, const char *label, const volatile unsigned char *fp) {
  unsigned char bytes[32];
  for (int i = 0; i < 32; i++) bytes[i] = fp[i];
  char hex[64];
  hexbuf_digest(hex, bytes, 32);
  std::fprintf(output, "%s%s%.*s\n", label, *label ? ": " : "", 64, hex);
}

// ===========================================================================
// Registration.  The tables are filled in a run that builds the Lisp world
// and come back in a loaded process through the dump's executable
// relocations.

pdumper_hook dump_hooks[DUMP_HOOKS_MAX];
int nr_dump_hooks;
pdumper_hook dump_late_hooks[DUMP_HOOKS_MAX];
int nr_dump_late_hooks;
remembered_data_entry remembered_data[REMEMBERED_DATA_MAX];
int nr_remembered_data;

void pdumper_do_now_and_after_load(pdumper_hook hook) {
  if (nr_dump_hooks == DUMP_HOOKS_MAX) fatal("out of dump hooks: make dump_hooks[] bigger");
  dump_hooks[nr_dump_hooks++] = hook;
  hook();
}

void pdumper_do_now_and_after_late_load(pdumper_hook hook) {
  if (nr_dump_late_hooks == DUMP_HOOKS_MAX) fatal("out of dump hooks: make dump_late_hooks[] bigger");
  dump_late_hooks[nr_dump_late_hooks++] = hook;
  hook();
}

static void remember(void *address, int size) {
  if (nr_remembered_data == REMEMBERED_DATA_MAX)
    fatal("out of remembered data slots: make remembered_data[] bigger");
  remembered_data[nr_remembered_data++] = {address, size};
}

void pdumper_remember_scalar(void *address, int size) {
  if (size > 0) remember(address, size);
}

void pdumper_remember_lv_ptr_raw(void *address, int tag) { remember(address, -tag); }

// ===========================================================================
// Loading.

// ===========================================================================
// Writing.

// ===========================================================================
// Lisp interface.

void syms_of_pdumper() {
}
