// The thread record: the per-thread state of the Lisp machine (binding stack,
// handler list, evaluation depth, current buffer).  Until Lisp threads exist
// there is one record, the static `main_thread', and `current_thread' is it.
#pragma once

#include "object.h"

struct handler;
struct specpdl_entry;

// Pseudovector type 22: eight Lisp slots, then native fields.  The fields of
// later subsystems (match data, system thread, byte-code stack) join here in
// their place when those subsystems are built.
struct lisp_thread {
  vectorlike_header header;
  lisp_object last_search_object, saved_last_search_object;
  lisp_object name, function, result;
  lisp_object pending_signal, pending_data;
  lisp_object blocker;

  void *machine_stack_bottom;
  void *machine_stack_top;  // upper bound of the conservative scan
  void *unused_word;

  handler *handlers;          // innermost handler; never null while Lisp runs
  handler *handler_sentinel;  // bottom record, the head of the free chain

  // Binding stack: one spare entry lies just below specpdl_base.
  specpdl_entry *specpdl_base;
  specpdl_entry *specpdl_end;
  specpdl_entry *specpdl_top;

  intmax_t eval_depth;
  buffer *current_buffer;
  bool waiting_for_input;  // signalling then is an internal error
};

extern lisp_thread main_thread;
extern lisp_thread *current_thread;

inline bool THREADP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_THREAD); }
inline lisp_thread *XTHREAD(lisp_object o) { return reinterpret_cast<lisp_thread *>(XVECTORLIKE(o)); }
