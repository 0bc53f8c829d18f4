// Charset records: the table and its registration with the collector and
// the dump.
#include "charset.h"

#include "alloc.h"
#include "pdumper.h"

// Holds the charset records in a table that starts in static storage, and hooks that table to the
// collector and the dump.
static charset charset_table_init[CHARSET_TABLE_INIT_SIZE];
charset *charset_table = charset_table_init;
int charset_table_size = CHARSET_TABLE_INIT_SIZE;
int charset_table_used;

void mark_charset() {
  for (int i = 0; i < charset_table_used; i++) mark_object(charset_table[i].attributes);
}

void syms_of_charset() {
  charset_table = charset_table_init;
  charset_table_size = CHARSET_TABLE_INIT_SIZE;
  charset_table_used = 0;
  pdumper_remember_scalar(&charset_table_size, sizeof charset_table_size);
  pdumper_remember_scalar(&charset_table_used, sizeof charset_table_used);
  // The hook is a pointer of the running process, so it is set now and again after a dump is
  // loaded.
  pdumper_do_now_and_after_load([] { set_gc_mark_hook(GC_MARK_CHARSETS, mark_charset); });
}
