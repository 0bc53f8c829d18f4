// The evaluator: eval, funcall and apply over primitives, closures, lambda
// lists, macros and autoloads; the special forms, variable definitions and
// hooks; and its control machinery: the binding stack, handlers, non-local
// exits, signals, quits and the debugger entry.  Owns the thread record's
// stack, handler and depth fields and the error table.

#include "eval.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "alloc.h"
#include "atimer.h"
#include "floatfns.h"
#include "timespec.h"
#include "message.h"
#include "pdumper.h"
#include "buffer.h"
#include "bytecode.h"
#include "data.h"
#include "doprnt.h"
#include "editfns.h"
#include "fns.h"
#include "lread.h"
#include "print.h"
#include "rerid.h"
#include "rerid-module.h"
#include "search.h"

// Runs Lisp forms and functions on two per-thread structures: a stack of entries to undo and a
// linked list of handlers. eval_form and Ffuncall push a backtrace entry, dispatch on the kind of
// function and pop the entry again; bindings and cleanups made meanwhile lie above it. Code that
// records such entries reads the depth first and returns through unbind_to with it. Errors, quits
// and throws end in unwind_to_catch, which undoes the entries handler by handler and then jumps.
// init_eval sets up the bottom handler, without which push_handler has no list to extend.
lisp_thread main_thread = {
    {pseudovector_header(PVEC_THREAD, 8, int((sizeof(lisp_thread) - sizeof(vectorlike_header)) / 8 - 8))}};
lisp_thread *current_thread = &main_thread;

// Set by signal_or_quit on each signal to the function that raised it, or to nil when no suitable
// frame exists or when the signal carries a ready-made error object.
lisp_object Vsignaling_function;
// Returned by internal_catch_all when no handler record could be allocated. It is an uninterned
// symbol, so a caller can recognize it by identity and cannot confuse it with a value that
// FUNCTION returned.
lisp_object Vcatch_all_memory_full;

// The conses a native expander made for eval; more than fit are counted.
constexpr int EXPANSION_CELLS_MAX = 48;
// The count may exceed the array: econs stores the first 48 conses and goes on counting. An
// expansion of 60 conses ends with n = 60, and eval_macro_call then frees none of them, since it
// could not free them all.
struct expansion_cells {
  int n;
  lisp_cons *cell[EXPANSION_CELLS_MAX];
};
// Where the conses go while eval expands a call with a native macro.
static expansion_cells *noting_expansion;

// How often Lisp could have been handed a cons of an expansion being
// evaluated: a frame's unevaluated arguments, a signal's data, the debugger
// and an interpreted expander (given the forms under a special form that
// was redefined as a macro) each count.  Nothing else keeps a form once its
// evaluation is over.
static uintmax_t expansion_exposures;

// Nil before any buffer is current. Binding entries store this value to remember where they were
// made, and let_shadows_buffer_binding_p compares it by identity.
static lisp_object current_buffer_object() {
  buffer *b = current_buffer;
  return b ? make_lisp_ptr(b, Lisp_Vectorlike) : Qnil;
}

// ===========================================================================
// The binding stack.

void grow_specpdl_allocation() {
  lisp_thread *t = current_thread;
  // Precondition: grow_specpdl has just stepped the top onto the end. The entry below the top is
  // complete and belongs to the caller, so it has to survive the move like all older ones.
  eassert(t->specpdl_top == t->specpdl_end);
  // Hold the new entry back while reallocating, so that memory-full leaves a
  // consistent stack (top below end) for the signal to unwind.
  t->specpdl_top--;
  ptrdiff_t depth = t->specpdl_top - t->specpdl_base;
  // The allocation starts one entry below the base. That spare slot lets a downward walk end at
  // base - 1, as in backtrace_top and backtrace_next, with a pointer that still lies inside the
  // block.
  specpdl_entry *old = t->specpdl_base - 1;
  // Counts the spare slot too. For the first stack of 50 usable entries this is 51, and the
  // request below is then for at least 51 + 25 + 1 = 77 entries.
  ptrdiff_t n = t->specpdl_end - old;
  // Grow into a fresh block and publish it before freeing the old one: the
  // profiler's signal handler may walk the stack at any instant.
  ptrdiff_t grown = 0;  // from a null block xpalloc counts from zero: ask for half as much again
  specpdl_entry *block = static_cast<specpdl_entry *>(
      xpalloc(nullptr, &grown, n + (n >> 1) + 1, PTRDIFF_MAX - 1000, sizeof *old));
  std::memcpy(static_cast<void *>(block), old, size_t(n) * sizeof *old);
  t->specpdl_base = block + 1;
  t->specpdl_end = t->specpdl_base + (grown - 1);
  // The extra one counts the held-back entry again, so the caller finds the stack as if the top
  // had simply advanced within a larger block.
  t->specpdl_top = t->specpdl_base + depth + 1;
  xfree(old);
}

// Make the entry at the top permanent; it must be completely filled.
static inline void grow_specpdl() {
  // Grows as soon as the last slot is used, not when the next one is wanted. Between pushes the
  // top therefore points at a free slot, and next_entry can hand it out without a check.
  if (++current_thread->specpdl_top == current_thread->specpdl_end) grow_specpdl_allocation();
}

// Fills only the common fields and leaves the top where it is, so the entry is not on the stack
// yet. The caller sets the remaining words and then calls grow_specpdl; an unwind or a collection
// before that does not look at the slot.
static inline specpdl_entry *next_entry(specpdl_kind kind) {
  specpdl_entry *e = current_thread->specpdl_top;
  e->kind = kind;
  e->debug_on_exit = false;
  return e;
}

void record_unwind_protect(void (*function)(lisp_object), lisp_object arg) {
  specpdl_entry *e = next_entry(specpdl_kind::unwind);
  e->w1.f_obj = function;
  e->w2.obj = arg;
  // Saved so that the cleanup runs at the evaluation depth at which it was recorded, whatever
  // deeper level an error may have left the counter at.
  e->w3.i = current_thread->eval_depth;
  grow_specpdl();
}

// KIND selects the finalizer that do_one_unbind calls and whether mark_specpdl marks through the
// record. Only the address is kept, so the record must stay in place until the entry is popped.
void record_unwind_protect_module(specpdl_kind kind, void *record) {
  specpdl_entry *e = next_entry(kind);
  e->w1.ptr = record;
  grow_specpdl();
}

// Hands the array over to the stack: do_one_unbind frees it, and mark_specpdl marks all N
// elements. From this call on the elements must be valid Lisp values, and the caller must not free
// the array.
void record_unwind_protect_array(lisp_object *array, ptrdiff_t n) {
  specpdl_entry *e = next_entry(specpdl_kind::unwind_array);
  e->w1.i = n;
  e->w2.args = array;
  grow_specpdl();
}

// MARK, when not null, is called by the collector with ARG, so that Lisp values held only inside
// ARG's structure stay alive while the entry exists. Plain memory needs none, which is what
// record_unwind_protect_ptr passes.
void record_unwind_protect_ptr_mark(void (*function)(void *), void *arg, void (*mark)(void *)) {
  specpdl_entry *e = next_entry(specpdl_kind::unwind_ptr);
  e->w1.f_ptr = function;
  e->w2.ptr = arg;
  e->w3.f_ptr = mark;
  grow_specpdl();
}

void record_unwind_protect_ptr(void (*function)(void *), void *arg) {
  record_unwind_protect_ptr_mark(function, arg, nullptr);
}

void record_unwind_protect_int(void (*function)(int), int arg) {
  specpdl_entry *e = next_entry(specpdl_kind::unwind_int);
  e->w1.f_int = function;
  e->w2.i = arg;
  grow_specpdl();
}

void record_unwind_protect_intmax(void (*function)(intmax_t), intmax_t arg) {
  specpdl_entry *e = next_entry(specpdl_kind::unwind_intmax);
  e->w1.f_intmax = function;
  e->w2.i = arg;
  grow_specpdl();
}

void record_unwind_protect_void(void (*function)()) {
  specpdl_entry *e = next_entry(specpdl_kind::unwind_void);
  e->w1.f_void = function;
  grow_specpdl();
}

static void do_nothing() {}
// The entry is filled in place by save_excursion_save, and undoing it hands its first two words to
// save_excursion_restore. swap_binding refills such an entry in the same way.
void record_unwind_protect_excursion() {
  save_excursion_save(next_entry(specpdl_kind::unwind_excursion));
  grow_specpdl();
}

// Pushes an entry that does nothing when undone. Its depth can later be given to
// set_unwind_protect or set_unwind_protect_ptr, which turn it into a real cleanup without pushing
// anything at that moment.
void record_unwind_protect_nothing() { record_unwind_protect_void(do_nothing); }

// Keeps a pointer to the arguments, not a copy, so the array must outlive the entry. With NARGS
// equal to BACKTRACE_UNEVALLED it points at one value, the list of forms. The result is a depth
// and not a pointer because growing moves the stack.
ptrdiff_t record_in_backtrace(lisp_object function, lisp_object *args, ptrdiff_t nargs) {
  ptrdiff_t depth = specpdl_depth();
  specpdl_entry *e = next_entry(specpdl_kind::backtrace);
  e->w1.obj = function;
  e->w2.args = args;
  e->w3.i = nargs;
  grow_specpdl();
  return depth;
}

// Switches a frame from its unevaluated forms to the computed values, so that a backtrace taken
// during the call shows what the function really received. The frame must still be at DEPTH.
void set_backtrace_args(ptrdiff_t depth, lisp_object *args, ptrdiff_t nargs) {
  specpdl_entry *e = specpdl_at(depth);
  eassert(e->kind == specpdl_kind::backtrace);
  e->w2.args = args;
  e->w3.i = nargs;
}

// Neutralizes an entry without removing it, which also works while newer entries lie above. The
// stack keeps its height, so depths that callers have saved stay correct.
void clear_unwind_protect(ptrdiff_t depth) {
  specpdl_entry *e = specpdl_at(depth);
  e->kind = specpdl_kind::unwind_void;
  e->w1.f_void = do_nothing;
}

void set_unwind_protect(ptrdiff_t depth, void (*function)(lisp_object), lisp_object arg) {
  specpdl_entry *e = specpdl_at(depth);
  e->kind = specpdl_kind::unwind;
  e->w1.f_obj = function;
  e->w2.obj = arg;
  e->w3.i = current_thread->eval_depth;
}

// Replaces whatever the entry did before, including its mark function: after this the entry no
// longer keeps Lisp values inside ARG alive. The old argument is not freed here; that is left to
// the caller.
void set_unwind_protect_ptr(ptrdiff_t depth, void (*function)(void *), void *arg) {
  specpdl_entry *e = specpdl_at(depth);
  e->kind = specpdl_kind::unwind_ptr;
  e->w1.f_ptr = function;
  e->w2.ptr = arg;
  e->w3.f_ptr = nullptr;
}

// The block lives until an unbind_to takes the stack back to the depth it had before this call.
// The caller must not free it as well, or it would be freed twice.
void *record_heap_scratch(size_t size) {
  void *p = xmalloc(size);
  record_unwind_protect_ptr(xfree, p);
  return p;
}

// Zeroed before it is recorded, because the collector reads all N elements as soon as the entry is
// on the stack, including those the caller has not filled yet.
lisp_object *record_heap_lisp_array(ptrdiff_t n) {
  auto *a = static_cast<lisp_object *>(xzalloc(size_t(n) * sizeof(lisp_object)));  // all nil
  record_unwind_protect_array(a, n);
  return a;
}

// May a binding of S to VALUE, or its undoing, be stored without the general
// setter?  Only when no watcher or constant check has to see the write, and
// VALUE does not make the variable void (which detaches a native cell).
static bool stored_directly_p(const lisp_symbol *s, lisp_object value) {
  return sym_trapped_write(s) == SYMBOL_UNTRAPPED_WRITE && !BASE_EQ(value, Qunbound);
}

// Store VALUE in the binding of a buffer-local variable that is loaded for
// the current buffer, as the general setter would once it found it loaded.
static void store_loaded_binding(lisp_buffer_local_value *blv, lisp_object value) {
  // The cons holds the binding itself. When the variable also has a native cell, that has to
  // follow, or native code reading the cell would go on seeing the old value.
  XSETCDR(blv->valcell, value);
  if (blv->fwd) store_symval_forwarding(blv->fwd, value, current_buffer);
}

// Saves the old value on the stack and then stores the new one. The entry is complete and counted
// before the store, since the general setter may notify a watcher or refuse a constant; if it
// signals, the unwind already knows what to restore.
void specbind(lisp_object symbol, lisp_object value) {
  CHECK_SYMBOL(symbol);
  lisp_symbol *sym = XSYMBOL(symbol);
  while (sym_redirect(sym) == SYMBOL_VARALIAS) sym = sym->val.alias;
  // Entries name the symbol at the end of the alias chain. Binding through an alias and binding
  // the base directly therefore leave the same name on the stack, which
  // let_shadows_buffer_binding_p relies on when it compares by identity.
  lisp_object base = make_lisp_symbol(sym);

  switch (sym_redirect(sym)) {
    case SYMBOL_PLAINVAL: {
      specpdl_entry *e = next_entry(specpdl_kind::let);
      e->w1.obj = base;
      e->w2.obj = sym->val.value;
      e->w3.kb = nullptr;
      grow_specpdl();
      if (sym_trapped_write(sym) == SYMBOL_UNTRAPPED_WRITE)
        sym->val.value = value;
      else
        set_internal(base, value, Qnil, SET_INTERNAL_BIND);
      return;
    }
    case SYMBOL_LOCALIZED: {
      lisp_buffer_local_value *blv = sym->val.blv;
      // Has to come before the old value and the flags are read: the loaded binding may still be
      // that of another buffer, and BLV_FOUND tells only afterwards whether the current buffer has
      // a binding of its own.
      swap_in_symval_forwarding(sym, blv);  // loads this buffer's binding
      lisp_object old = blv->fwd ? do_symval_forwarding(blv->fwd) : XCDR(blv->valcell);
      bool own = blv->flags & BLV_FOUND;
      specpdl_entry *e = next_entry(own ? specpdl_kind::let_local : specpdl_kind::let_default);
      e->w1.obj = base;
      e->w2.obj = old;
      e->w3.obj = current_buffer_object();
      grow_specpdl();
      if (stored_directly_p(sym, value))
        store_loaded_binding(blv, value);
      else
        set_internal(base, value, Qnil, SET_INTERNAL_BIND);
      return;
    }
    case SYMBOL_FORWARDED: {
      const lisp_fwd *fwd = sym->val.fwd;
      lisp_object old = do_symval_forwarding(fwd);
      // A per-buffer variable without a local value here is bound through its default, so the
      // binding also shows in other buffers that share the default. With a local value, only this
      // buffer's slot is recorded and changed.
      bool shared_default = fwd->kind == FWD_BUFFER_OBJ && NILP(Flocal_variable_p(base, Qnil));
      specpdl_entry *e = next_entry(shared_default                 ? specpdl_kind::let_default
                                    : fwd->kind == FWD_BUFFER_OBJ ? specpdl_kind::let_local
                                                                  : specpdl_kind::let);
      e->w1.obj = base;
      e->w2.obj = old;
      // The third word holds a buffer object or a keyboard pointer, depending on the entry's kind.
      // mark_specpdl counts on this: it marks the word for let_local and let_default and leaves it
      // alone for let.
      if (fwd->kind == FWD_BUFFER_OBJ)
        e->w3.obj = current_buffer_object();
      else
        e->w3.kb = fwd->kind == FWD_KBOARD_OBJ ? kbd_hooks.kboard_for_bindings() : nullptr;
      grow_specpdl();
      if (shared_default)
        set_default_internal(base, value, SET_INTERNAL_BIND, nullptr);
      else if (stored_directly_p(sym, value))
        store_symval_forwarding(fwd, value, current_buffer);  // a binding never makes a slot local
      else
        set_internal(base, value, Qnil, SET_INTERNAL_BIND);
      return;
    }
    default:
      rerid_abort(__FILE__, __LINE__, "specbind of a symbol with an impossible redirect");
  }
}

// Undo one popped entry.  E is a copy: the action may push over its slot.
// A binding of a per-keyboard variable whose keyboard was deleted: there is
// nothing left to restore.
static bool kboard_binding_forgotten(const specpdl_entry &e) {
  lisp_symbol *s = XSYMBOL(e.w1.obj);
  // A null keyboard is not enough to decide, since plain variables and other forwarded ones store
  // null as well. Only the kind of forwarding tells a deleted keyboard from a binding that never
  // had one.
  return !e.w3.kb && sym_redirect(s) == SYMBOL_FORWARDED && s->val.fwd->kind == FWD_KBOARD_OBJ;
}

// Is E the binding of a forwarded global (not per-buffer, not per-keyboard)
// that is undone by storing its old value in the native cell?
static bool undone_directly_p(const specpdl_entry &e) {
  lisp_symbol *s = XSYMBOL(e.w1.obj);
  // The value to be restored is checked too: a variable that was void before the binding must
  // become void again through the general setter, not by a direct store.
  if (sym_redirect(s) != SYMBOL_FORWARDED || !stored_directly_p(s, e.w2.obj)) return false;
  lisp_fwd_kind kind = s->val.fwd->kind;
  return kind != FWD_BUFFER_OBJ && kind != FWD_KBOARD_OBJ;
}

// Receives an entry that unbind_to has already taken off the stack, so its action may push and pop
// entries of its own. BINDFLAG is passed on to the general setters, which are used when a direct
// store is not allowed.
static void do_one_unbind(const specpdl_entry &e, bind_flag bindflag) {
  switch (e.kind) {
    case specpdl_kind::unwind:
      // Restored before the function runs. After an error the counter may still stand at the depth
      // of the code that failed, and a cleanup running Lisp from there could hit the nesting limit
      // at once.
      current_thread->eval_depth = e.w3.i;
      e.w1.f_obj(e.w2.obj);
      break;
    case specpdl_kind::unwind_array:
      xfree(e.w2.args);
      break;
    case specpdl_kind::unwind_ptr:
      e.w1.f_ptr(e.w2.ptr);
      break;
    case specpdl_kind::unwind_int:
      e.w1.f_int(int(e.w2.i));
      break;
    case specpdl_kind::unwind_intmax:
      e.w1.f_intmax(e.w2.i);
      break;
    case specpdl_kind::unwind_void:
      e.w1.f_void();
      break;
    case specpdl_kind::unwind_excursion:
      save_excursion_restore(e.w1.obj, e.w2.obj);
      break;
    case specpdl_kind::backtrace:
    case specpdl_kind::nop:
      break;
    case specpdl_kind::let: {
      lisp_object sym = e.w1.obj;
      if (BASE_EQ(sym, Qinternal_interpreter_environment)) {  // see bind_lexical_environment
        Vinternal_interpreter_environment = e.w2.obj;
        break;
      }
      if (SYMBOLP(sym) && sym_redirect(XSYMBOL(sym)) == SYMBOL_PLAINVAL) {
        if (sym_trapped_write(XSYMBOL(sym)) == SYMBOL_UNTRAPPED_WRITE)
          XSYMBOL(sym)->val.value = e.w2.obj;
        else
          set_internal(sym, e.w2.obj, Qnil, bindflag);
      } else if (undone_directly_p(e)) {
        store_symval_forwarding(XSYMBOL(sym)->val.fwd, e.w2.obj, current_buffer);
      } else if (!kboard_binding_forgotten(e))
        set_default_internal(sym, e.w2.obj, bindflag, e.w3.kb);
      break;
    }
    case specpdl_kind::let_local:
      // The buffer's own binding may be gone (killed buffer, killed local).
      if (!NILP(Flocal_variable_p(e.w1.obj, e.w3.obj))) set_internal(e.w1.obj, e.w2.obj, e.w3.obj, bindflag);
      break;
    case specpdl_kind::let_default: {
      lisp_symbol *s = XSYMBOL(e.w1.obj);
      if (sym_redirect(s) == SYMBOL_LOCALIZED && stored_directly_p(s, e.w2.obj)) {
        // What set-default does to a variable nothing watches.
        lisp_buffer_local_value *blv = s->val.blv;
        XSETCDR(blv->defcell, e.w2.obj);
        // The native cell shows the binding that is loaded now. It is updated only when that is
        // the default itself; otherwise it holds some buffer's own value, which restoring the
        // default must not overwrite.
        if (blv->fwd && BASE_EQ(blv->valcell, blv->defcell)) store_symval_forwarding(blv->fwd, e.w2.obj, nullptr);
      } else {
        set_default_internal(e.w1.obj, e.w2.obj, bindflag, nullptr);
      }
      break;
    }
    case specpdl_kind::module_runtime_unwind:
      finalize_runtime_unwind(e.w1.ptr);
      break;
    case specpdl_kind::module_environment_unwind:
      finalize_environment_unwind(e.w1.ptr);
      break;
    default:
      rerid_abort(__FILE__, __LINE__, "binding-stack entry of an unknown kind");
  }
}

// Undoes entries, newest first, until the stack is DEPTH high, and returns VALUE unchanged so that
// callers can write it around their result. VALUE is computed before any undoing starts, hence
// with the bindings still in force. At the current depth nothing is undone.
lisp_object unbind_to(ptrdiff_t depth, lisp_object value) {
  lisp_thread *t = current_thread;
  eassert(depth >= 0 && depth <= specpdl_depth());
  // The flag is set aside while the actions run, so that a quit already pending does not break off
  // a cleanup halfway.
  lisp_object quitf = Vquit_flag;
  Vquit_flag = Qnil;
  while (t->specpdl_top > t->specpdl_base + depth) {
    // Pop first: an action that signals must never run twice.
    specpdl_entry e = *--t->specpdl_top;
    do_one_unbind(e, SET_INTERNAL_UNBIND);
  }
  // A quit that arrived meanwhile wins; an earlier one is not lost.
  if (NILP(Vquit_flag) && !NILP(quitf)) Vquit_flag = quitf;
  return value;
}

// Looks for a binding of the symbol's default that was made while the present buffer was current.
// A let_local entry does not count, because there the buffer already had its own value when the
// binding was made.
bool let_shadows_buffer_binding_p(lisp_object symbol) {
  lisp_symbol *sym = XSYMBOL(symbol);
  while (sym_redirect(sym) == SYMBOL_VARALIAS) sym = sym->val.alias;
  lisp_object base = make_lisp_symbol(sym), buf = current_buffer_object();
  for (specpdl_entry *p = current_thread->specpdl_top; p > current_thread->specpdl_base;) {
    --p;
    if (p->kind == specpdl_kind::let_default && BASE_EQ(p->w1.obj, base) && BASE_EQ(p->w3.obj, buf)) return true;
  }
  return false;
}

// Overwrites its candidate while walking down, so the oldest binding wins. If x is 1 and is bound
// to 2 and then inside that to 3, the entries hold 1 and 2, and the one holding 1 is returned.
// Null when no such binding exists.
specpdl_entry *default_toplevel_binding(lisp_object symbol) {
  specpdl_entry *binding = nullptr;
  for (specpdl_entry *p = current_thread->specpdl_top; p > current_thread->specpdl_base;) {
    --p;
    if ((p->kind == specpdl_kind::let || p->kind == specpdl_kind::let_default) && EQ(p->w1.obj, symbol))
      binding = p;
  }
  return binding;
}

// Tells a real entry from the position below the base that backtrace_top and backtrace_next give
// when no frame is left. It is also false while the thread has no stack at all.
bool backtrace_p(const specpdl_entry *entry) {
  return current_thread->specpdl_base && entry >= current_thread->specpdl_base;
}

specpdl_entry *backtrace_top() {
  lisp_thread *t = current_thread;
  if (!t->specpdl_base) return nullptr;
  specpdl_entry *p = t->specpdl_top - 1;
  while (p >= t->specpdl_base && p->kind != specpdl_kind::backtrace) p--;
  return p;
}

// A position that is no entry is returned as it is, so stepping past the last frame does no harm.
// get_backtrace uses this to fill the rest of its array with nil.
specpdl_entry *backtrace_next(specpdl_entry *entry) {
  if (!backtrace_p(entry)) return entry;
  entry--;
  while (entry >= current_thread->specpdl_base && entry->kind != specpdl_kind::backtrace) entry--;
  return entry;
}

void get_backtrace(lisp_object *array, ptrdiff_t n) {
  specpdl_entry *p = backtrace_top();
  for (ptrdiff_t i = 0; i < n; i++) {
    array[i] = backtrace_p(p) ? p->w1.obj : Qnil;
    p = backtrace_next(p);
  }
}

lisp_object backtrace_top_function() {
  specpdl_entry *p = backtrace_top();
  return backtrace_p(p) ? p->w1.obj : Qnil;
}

// Exchange the value an entry holds with the variable's current value;
// unless VARS_ONLY, buffer switches and excursions too.
static void swap_binding(specpdl_entry *e, bool vars_only) {
  // Exchanging instead of restoring makes the step its own inverse: going over the same entries a
  // second time in the opposite order puts the values back. An entry whose buffer-local binding
  // has vanished is turned into a nop, so it is passed over from then on.
  switch (e->kind) {
    case specpdl_kind::unwind:
      // A buffer switch is recognized by its cleanup function. Other cleanups are left alone here,
      // since running them would carry out their effect early instead of exchanging a state.
      if (!vars_only && e->w1.f_obj == set_buffer_if_live) {
        lisp_object old = Fcurrent_buffer();
        set_buffer_if_live(e->w2.obj);
        e->w2.obj = old;
      }
      break;
    case specpdl_kind::unwind_excursion:
      if (!vars_only) {
        // Both words are copied out first, because save_excursion_save overwrites the entry with
        // the present place before the old one is restored.
        lisp_object marker = e->w1.obj, window = e->w2.obj;
        save_excursion_save(e);
        save_excursion_restore(marker, window);
      }
      break;
    case specpdl_kind::let: {
      lisp_object sym = e->w1.obj;
      if (SYMBOLP(sym) && sym_redirect(XSYMBOL(sym)) == SYMBOL_PLAINVAL) {
        lisp_object old = e->w2.obj;
        e->w2.obj = XSYMBOL(sym)->val.value;
        XSYMBOL(sym)->val.value = old;
      } else if (!kboard_binding_forgotten(*e)) {
        lisp_object old = e->w2.obj;
        e->w2.obj = default_value(sym);
        set_default_internal(sym, old, SET_INTERNAL_THREAD_SWITCH, e->w3.kb);
      }
      break;
    }
    case specpdl_kind::let_local: {
      lisp_object sym = e->w1.obj, where = e->w3.obj;
      if (!NILP(Flocal_variable_p(sym, where))) {
        lisp_object old = e->w2.obj;
        e->w2.obj = buffer_local_value(sym, where);
        set_internal(sym, old, where, SET_INTERNAL_THREAD_SWITCH);
      } else
        e->kind = specpdl_kind::nop;  // that binding is gone for good
      break;
    }
    case specpdl_kind::let_default: {
      lisp_object old = e->w2.obj;
      e->w2.obj = default_value(e->w1.obj);
      set_default_internal(e->w1.obj, old, SET_INTERNAL_THREAD_SWITCH, nullptr);
      break;
    }
    default:
      break;
  }
}

// A positive COUNT walks down from ENTRY and a negative one goes back up over the same entries.
// From index 10, a count of 3 visits 9, 8, 7; a count of -3 starts at 10 - 4 = 6 and visits 7, 8,
// 9. The order matters when one variable is bound more than once in the range.
specpdl_entry *specpdl_unrewind(specpdl_entry *entry, ptrdiff_t count, bool vars_only) {
  specpdl_entry *p = entry;
  ptrdiff_t step = -1;
  if (count < 0) {  // the rewind: oldest first
    p += count - 1;
    step = 1;
    count = -count;
  }
  for (; count > 0; count--) {
    p += step;
    swap_binding(p, vars_only);
  }
  return p;
}

// For the collector: every Lisp value THREAD's binding stack holds, including
// the heap arrays of SAFE_ALLOCA_LISP and what unwind_ptr entries mark.
void mark_specpdl(lisp_thread *thread) {
  // A thread without a stack has a null base, which ends the loop at once. The slot at the top is
  // not visited, so an entry that is still being filled is never read.
  for (specpdl_entry *e = thread->specpdl_base; e && e < thread->specpdl_top; e++) {
    switch (e->kind) {
      case specpdl_kind::unwind:
        mark_object(e->w2.obj);
        break;
      case specpdl_kind::unwind_excursion:
        mark_object(e->w1.obj);
        mark_object(e->w2.obj);
        break;
      case specpdl_kind::unwind_array:
        mark_objects(e->w2.args, e->w1.i);
        break;
      case specpdl_kind::unwind_ptr:
        if (e->w3.f_ptr) e->w3.f_ptr(e->w2.ptr);
        break;
      case specpdl_kind::backtrace:
        mark_object(e->w1.obj);
        // For an unevaluated frame the count field is a marker, not a length: there is a single
        // value to mark, the list of argument forms.
        mark_objects(e->w2.args, e->w3.i == BACKTRACE_UNEVALLED ? 1 : e->w3.i);
        break;
      case specpdl_kind::let:
        mark_object(e->w1.obj);
        mark_object(e->w2.obj);
        break;
      case specpdl_kind::let_local:
      case specpdl_kind::let_default:
        mark_object(e->w1.obj);
        mark_object(e->w2.obj);
        mark_object(e->w3.obj);
        break;
      case specpdl_kind::module_environment_unwind:
        mark_module_environment(e->w1.ptr);
        break;
      case specpdl_kind::module_runtime_unwind:
      case specpdl_kind::unwind_int:
      case specpdl_kind::unwind_intmax:
      case specpdl_kind::unwind_void:
      case specpdl_kind::nop:
        break;
      default:
        rerid_abort(__FILE__, __LINE__, "marking a binding-stack entry of an unknown kind");
    }
  }
}

// ===========================================================================
// Handlers.

handler *push_handler_nosignal(lisp_object tag_or_conditions, handler_type type) {
  lisp_thread *t = current_thread;
  handler *inner = t->handlers;
  // A record stays linked from its inner neighbour after it is popped, so the next push at the
  // same nesting level takes it over. malloc runs only when the nesting goes deeper than it has
  // been before.
  handler *c = inner->next_free;
  if (!c) {
    c = static_cast<handler *>(std::malloc(sizeof *c));
    if (!c) return nullptr;
    c->next_free = nullptr;
    inner->next_free = c;
  }
  c->type = type;
  c->tag_or_conditions = tag_or_conditions;
  c->exit_kind = NONLOCAL_EXIT_SIGNAL;
  c->value = Qnil;
  c->next = inner;
  c->bytecode_top = nullptr;
  c->bytecode_dest = 0;
  // From here on the record collects state that a longjmp does not bring back. unwind_to_catch
  // restores each of these from the record it lands on, so a new kind of state has to be added in
  // both places.
  c->saved_eval_depth = t->eval_depth;
  c->saved_depth = specpdl_depth();
  c->saved_bytecode_frame = t->bytecode_state.fp;
  c->saved_poll_suppress = poll_suppress_count;
  c->saved_x_error_depth = x_trap_hooks.depth ? x_trap_hooks.depth() : 0;
  c->saved_input_blocked = interrupt_input_blocked;
  // Linked in only after all its fields are set. The caller still has to call _setjmp on the jump
  // buffer before running anything that could signal or throw to this record.
  t->handlers = c;
  return c;
}

handler *push_handler(lisp_object tag_or_conditions, handler_type type) {
  handler *c = push_handler_nosignal(tag_or_conditions, type);
  if (!c) memory_full(sizeof *c);
  return c;
}

void pop_handler() { current_thread->handlers = current_thread->handlers->next; }

void push_handler_bind(lisp_object conditions, lisp_object function, int skip_count) {
  // A single condition is wrapped in a list, because find_handler_clause treats a bare non-nil
  // symbol as matching whatever error comes.
  if (!CONSP(conditions)) conditions = list1(conditions);
  handler *c = push_handler(conditions, HANDLER_BIND);
  c->value = function;
  // For this handler type the field holds the skip count: how many handlers of the same form were
  // pushed before this one and so lie outside it. signal_or_quit reads it back under this name.
  c->bytecode_dest = skip_count;
}

// Does not return. It stores the result in CATCH_, moves outward until that handler is the newest
// one and jumps to its setjmp. CATCH_ must be on this thread's list, as the walk stops nowhere
// else. The handler stays installed: the code that is landed in reads the value and pops it.
void unwind_to_catch(handler *catch_, nonlocal_exit kind, lisp_object value) {
  lisp_thread *t = current_thread;
  catch_->exit_kind = kind;
  catch_->value = value;
  // Each handler's unwind actions run while it is still established.
  for (;;) {
    unbind_to(t->handlers->saved_depth, Qnil);
    if (t->handlers == catch_) break;
    t->handlers = t->handlers->next;
  }
  t->eval_depth = catch_->saved_eval_depth;
  t->bytecode_state.fp = static_cast<bc_frame *>(catch_->saved_bytecode_frame);
  kbd_hooks.set_poll_suppress_count(catch_->saved_poll_suppress);
  if (x_trap_hooks.unwind_to) x_trap_hooks.unwind_to(catch_->saved_x_error_depth);
  // Comes after the other state is back in place, because reaching level 0 can process pending
  // signals right here, and that work should find the restored depth and counters.
  unblock_input_to(catch_->saved_input_blocked);
  _longjmp(catch_->jump_buffer, 1);
}

lisp_object internal_catch(lisp_object tag, lisp_object (*function)(lisp_object), lisp_object arg) {
  handler *c = push_handler(tag, HANDLER_CATCH);
  if (_setjmp(c->jump_buffer)) {
    // Fetches the record through the thread instead of the local variable: unwind_to_catch has
    // left it as the newest handler, so no local has to keep its value across the jump. The value
    // is read before the pop, since the next push may reuse the record.
    lisp_object value = current_thread->handlers->value;
    pop_handler();
    return value;
  }
  lisp_object value = function(arg);
  eassert(current_thread->handlers == c);
  pop_handler();
  return value;
}

// Stops throws as well as signals and tells ON_EXIT which one came: a throw arrives as (TAG .
// VALUE), a signal as the error object. ON_EXIT runs with the handler already popped, so what it
// raises goes outward. FUNCTION is not called at all when no handler record is available.
lisp_object internal_catch_all(lisp_object (*function)(void *), void *arg,
                               lisp_object (*on_exit)(enum nonlocal_exit, lisp_object)) {
  handler *c = push_handler_nosignal(Qt, HANDLER_CATCH_ALL);
  if (!c) return Vcatch_all_memory_full;
  if (_setjmp(c->jump_buffer)) {
    handler *h = current_thread->handlers;
    nonlocal_exit kind = h->exit_kind;
    lisp_object value = h->value;
    pop_handler();
    return on_exit(kind, value);
  }
  lisp_object value = function(arg);
  eassert(current_thread->handlers == c);
  pop_handler();
  return value;
}

// The one body of the internal_condition_case family: BODY() under a
// condition-case handler for CONDITIONS, or ON_ERROR(error object) once an
// error lands there.
template <typename Body, typename OnError>
static lisp_object condition_case_with(lisp_object conditions, Body body, OnError on_error) {
  handler *c = push_handler(conditions, HANDLER_CONDITION_CASE);
  if (_setjmp(c->jump_buffer)) {
    lisp_object error_object = current_thread->handlers->value;
    // Popped before ON_ERROR runs, so an error raised there goes to the handlers outside and does
    // not land here again.
    pop_handler();
    return on_error(error_object);
  }
  lisp_object value = body();
  eassert(current_thread->handlers == c);
  pop_handler();
  return value;
}

lisp_object internal_condition_case(lisp_object (*body)(), lisp_object conditions,
                                    lisp_object (*on_error)(lisp_object)) {
  return condition_case_with(conditions, body, on_error);
}

lisp_object internal_condition_case_1(lisp_object (*body)(lisp_object), lisp_object arg, lisp_object conditions,
                                      lisp_object (*on_error)(lisp_object)) {
  return condition_case_with(conditions, [=] { return body(arg); }, on_error);
}

lisp_object internal_condition_case_2(lisp_object (*body)(lisp_object, lisp_object), lisp_object arg1,
                                      lisp_object arg2, lisp_object conditions,
                                      lisp_object (*on_error)(lisp_object)) {
  return condition_case_with(conditions, [=] { return body(arg1, arg2); }, on_error);
}

lisp_object internal_condition_case_n(lisp_object (*body)(ptrdiff_t, lisp_object *), ptrdiff_t nargs,
                                      lisp_object *args, lisp_object conditions,
                                      lisp_object (*on_error)(lisp_object, ptrdiff_t, lisp_object *)) {
  return condition_case_with(
      conditions, [=] { return body(nargs, args); }, [=](lisp_object e) { return on_error(e, nargs, args); });
}

// ARGS still begins with the function, so the logged list reads like the call that failed. Before
// a log function is installed the error is dropped without a trace and the value is just nil.
static lisp_object safe_funcall_failed(lisp_object error, ptrdiff_t nargs, lisp_object *args) {
  if (add_to_log_function)
    add_to_log_function("Error muted by safe_call: %S signaled %S", Flist(nargs, args), error);
  return Qnil;
}

// The condition t takes any signal, quits included, and turns it into nil plus a log entry. A
// throw is not stopped, since Fthrow passes over condition handlers. Redisplay is inhibited during
// the call, and unbind_to lifts that again.
lisp_object safe_funcall(ptrdiff_t nargs, lisp_object *args) {
  ptrdiff_t depth = specpdl_depth();
  specbind(Qinhibit_redisplay, Qt);
  return unbind_to(depth, internal_condition_case_n(Ffuncall, nargs, args, Qt, safe_funcall_failed));
}

lisp_object safe_eval(lisp_object form) {
  lisp_object args[] = {Qeval, form, Qt};
  return safe_funcall(3, args);
}

// Run a condition-case clause (or the success clause) with VAR bound to VALUE.
static lisp_object run_condition_case_clause(lisp_object var, lisp_object value, lisp_object forms,
                                             lisp_object (*run_clause)(lisp_object)) {
  if (NILP(var)) return run_clause(forms);
  ptrdiff_t depth = specpdl_depth();
  // A non-nil environment means lexical scope, so VAR becomes a pair in front of it; otherwise VAR
  // is bound dynamically. The environment as a whole is rebound, so leaving the clause restores
  // the old one.
  if (!NILP(Vinternal_interpreter_environment))
    specbind(Qinternal_interpreter_environment, Fcons(Fcons(var, value), Vinternal_interpreter_environment));
  else
    specbind(var, value);
  return unbind_to(depth, run_clause(forms));
}

// Installs one handler for each clause except :success and later drops them together by setting
// the list back to OUTER. Clause bodies and the success clause thus run outside all of these
// handlers, and an error in one clause is not taken by its neighbours.
lisp_object internal_lisp_condition_case(lisp_object var, lisp_object (*body)(lisp_object), lisp_object body_arg,
                                         lisp_object handlers, lisp_object (*run_clause)(lisp_object)) {
  CHECK_SYMBOL(var);
  var = strip_symbol(var);

  lisp_object success_clause = Qnil;
  ptrdiff_t nclauses = 0;
  for (lisp_object tail = handlers; CONSP(tail); tail = XCDR(tail)) {
    lisp_object clause = XCAR(tail);
    if (!(NILP(clause) || (CONSP(clause) && (SYMBOLP(XCAR(clause)) || CONSP(XCAR(clause))))))
      error("Invalid condition handler: %s", SSDATA(Fprin1_to_string(clause, Qt, Qnil)));
    if (CONSP(clause) && EQ(XCAR(clause), QCsuccess))
      success_clause = clause;
    else
      nclauses++;
  }
  // The array below comes from the machine stack, so a handler list too long for it is refused
  // before alloca is asked for the space.
  if (nclauses > ptrdiff_t(MAX_ALLOCA / sizeof(lisp_object))) memory_full(SIZE_MAX);

  // clauses[0] is the last clause: pushed first, it is the outermost handler.
  lisp_object *clauses = static_cast<lisp_object *>(alloca(size_t(nclauses) * sizeof(lisp_object)) );
  // Filling downward reverses the source order. For clauses A, B, C the array holds C, B, A;
  // pushing from index 0 leaves A innermost, so the clause written first is the first one asked.
  ptrdiff_t k = nclauses;
  for (lisp_object tail = handlers; CONSP(tail); tail = XCDR(tail)) {
    lisp_object clause = XCAR(tail);
    if (!(CONSP(clause) && EQ(XCAR(clause), QCsuccess))) clauses[--k] = clause;
  }

  handler *const outer = current_thread->handlers;
  for (ptrdiff_t i = 0; i < nclauses; i++) {
    lisp_object conditions = CAR_SAFE(clauses[i]);
    if (!CONSP(conditions)) conditions = list1(conditions);
    handler *c = push_handler(conditions, HANDLER_CONDITION_CASE);
    if (_setjmp(c->jump_buffer)) {
      handler *arrived = current_thread->handlers;
      lisp_object error_object = arrived->value;
      // Finds the index by counting the records between the one that was hit and OUTER. Landing on
      // A of the clauses A, B, C passes the records of B and C, giving 2, and clauses[2] is A. The
      // loop variable cannot serve, as it has changed since the setjmp.
      ptrdiff_t chosen = 0;
      for (handler *h = arrived->next; h != outer; h = h->next) chosen++;
      current_thread->handlers = outer;
      return run_condition_case_clause(var, error_object, CDR_SAFE(clauses[chosen]), run_clause);
    }
  }

  lisp_object value = body(body_arg);
  // One store removes all the handlers, however many clauses there were. It comes before the
  // success clause, whose errors must not be caught by this same form.
  current_thread->handlers = outer;
  if (NILP(success_clause)) return value;
  return run_condition_case_clause(var, value, XCDR(success_clause), run_clause);
}

// Searches from the innermost handler outward. A catch-all takes any throw with a non-nil tag and
// gets tag and value as a pair. Condition handlers on the way are not asked, but unwind_to_catch
// still undoes what was recorded under them. Reaching the end of the list signals no-catch from
// the place of the throw.
DEFUN("throw", Fthrow, Sthrow, 2, 2, 0,
      "Exit to the innermost catch for TAG, which returns VALUE.\n"
      "A nil TAG is never caught; with no catch for TAG, signal `no-catch'.")
(lisp_object tag, lisp_object value) {
  if (!NILP(tag))
    for (handler *c = current_thread->handlers; c; c = c->next) {
      if (c->type == HANDLER_CATCH_ALL) unwind_to_catch(c, NONLOCAL_EXIT_THROW, Fcons(tag, value));
      if (c->type == HANDLER_CATCH && EQ(c->tag_or_conditions, tag)) unwind_to_catch(c, NONLOCAL_EXIT_THROW, value);
    }
  xsignal2(Qno_catch, tag, value);
}

DEFUN("handler-bind-1", Fhandler_bind_1, Shandler_bind_1, 1, MANY, 0,
      "Call BODYFUN with no arguments while the error handlers are active.\n"
      "The other arguments come in pairs CONDITIONS HANDLER: an error matching\n"
      "CONDITIONS calls HANDLER with the error object before any unwinding;\n"
      "a HANDLER that returns lets the search for a handler go on outward.")
(ptrdiff_t nargs, lisp_object *args) {
  lisp_object bodyfun = args[0];
  if (nargs % 2 == 0) error("Trailing CONDITIONS without HANDLER in `handler-bind`");
  int count = 0;
  // Pushes from the last pair to the first, so the first pair is innermost and is asked first. The
  // running count becomes the skip count: of two pairs the second gets 0 and the first gets 1, and
  // an error inside either handler skips both.
  for (ptrdiff_t i = nargs - 2; i > 0; i -= 2) {
    lisp_object conditions = args[i], handler_function = args[i + 1];
    // Left out entirely, so that the count matches the number of handlers really pushed; both the
    // skip counts and the popping below depend on it.
    if (NILP(conditions)) continue;
    push_handler_bind(conditions, handler_function, count++);
  }
  lisp_object value = call(bodyfun);
  while (count-- > 0) pop_handler();
  return value;
}

// ===========================================================================
// Signals.

// The handler's clause when its CONDITIONS (a list, or t/error from native
// code) take an error with ERROR_CONDITIONS; nil otherwise.
static lisp_object find_handler_clause(lisp_object handlers, lisp_object error_conditions) {
  // Native code may install a bare symbol, t or error, instead of a list. It is returned
  // unchanged, and signal_or_quit later tells the two apart: only error still lets the debugger be
  // considered.
  if (!CONSP(handlers)) return handlers;
  for (lisp_object h = handlers; CONSP(h); h = XCDR(h)) {
    lisp_object condition = XCAR(h);
    if (EQ(condition, Qt) || !NILP(Fmemq(condition, error_conditions))) return handlers;
  }
  return Qnil;
}

// Goes by the condition list and not just by name: minibuffer-quit is defined with quit as its
// parent, so an error object headed by it counts as a quit too.
bool signal_quit_p(lisp_object error_object) {
  if (!CONSP(error_object)) return false;
  lisp_object sym = XCAR(error_object);
  if (EQ(sym, Qquit)) return true;
  return SYMBOLP(sym) && !NILP(Fmemq(Qquit, Fget(sym, Qerror_conditions)));
}

// Does the debug-on-error LIST ask for an error with CONDITIONS?
static bool wants_debugger(lisp_object list, lisp_object conditions) {
  if (NILP(list)) return false;
  if (!CONSP(list)) return true;
  for (; CONSP(list); list = XCDR(list))
    if (!NILP(Fmemq(XCAR(list), conditions))) return true;
  return false;
}

// Is the error listed in debug-ignored-errors?  Symbols name conditions;
// strings are regexps matched against the error's message, made once.
static bool skip_debugger(lisp_object conditions, lisp_object error_object) {
  lisp_object message = Qunbound;
  for (lisp_object tail = Vdebug_ignored_errors; CONSP(tail); tail = XCDR(tail)) {
    lisp_object elt = XCAR(tail);
    if (SYMBOLP(elt) && !NILP(Fmemq(elt, conditions))) return true;
    if (STRINGP(elt)) {
      if (BASE_EQ(message, Qunbound)) message = Ferror_message_string(error_object);
      if (fast_string_match_internal(elt, message, Qnil) >= 0) return true;
    }
  }
  return false;
}

// The keyboard's event count, read through its symbol so that the check
// works before the command loop exists (void counts as no events).
static intmax_t input_event_count() {
  lisp_object n = find_symbol_value(Qnum_nonmacro_input_events);
  return FIXNUMP(n) ? XFIXNUM(n) : 0;
}

static bool maybe_call_debugger(lisp_object conditions, lisp_object error_object) {
  if (!NILP(Vinhibit_debugger)) return false;
  // A quit is judged by debug-on-quit alone; the setting of debug-on-error has no say in it, and
  // the reverse holds for all other errors.
  bool asked = signal_quit_p(error_object) ? debug_on_quit : wants_debugger(Vdebug_on_error, conditions);
  // The last test keeps one burst of errors from entering the debugger again and again:
  // call_debugger notes the event count, and a new entry needs a higher one. The initial -1 lets
  // the first error through while the count is still 0.
  if (!asked || skip_debugger(conditions, error_object) || internal_when_entered_debugger >= input_event_count()) return false;
  call_debugger(list2(Qerror, error_object));
  return true;
}

// signal_or_quit asks this before it throws to top-level, because a throw without a matching catch
// would signal no-catch and lead straight back into signalling.
static bool top_level_catch_p() {
  for (handler *h = current_thread->handlers; h; h = h->next)
    if (h->type == HANDLER_CATCH && EQ(h->tag_or_conditions, Qtop_level)) return true;
  return false;
}

// An error nobody takes: say what it was and stop.  An error while the
// message is made, or before the printer's work buffer or any current
// buffer exists (early in a start, say from a damaged dump), comes back
// here and is reported by its symbol alone.
[[noreturn]] static void uncaught_error(lisp_object error_object) {
  static bool reporting;
  if (!reporting && BUFFERP(Vprin1_to_string_buffer) && current_buffer) {
    reporting = true;
    fatal("%s", SSDATA(Ferror_message_string(error_object)));
  }
  lisp_object sym = CAR_SAFE(error_object);
  fatal("%s", SYMBOLP(sym) ? SSDATA(SYMBOL_NAME(sym)) : "error");
}

// Builds the error object, runs signal-hook-function, searches the handlers from the inside out,
// enters the debugger if that is wanted and unwinds to the handler found. It returns, with nil,
// only when CONTINUABLE is true and the debugger was called; in other cases control leaves by a
// jump or the program ends.
lisp_object signal_or_quit(lisp_object error_symbol, lisp_object data, bool continuable) {
  lisp_thread *t = current_thread;
  expansion_exposures++;
  noting_expansion = nullptr;  // an expander out of memory
  // Memory-full: a nil ERROR_SYMBOL means DATA is the whole error object.
  const bool whole_object = NILP(error_symbol);
  // Three shapes are possible: DATA itself when it is the whole object, ERROR_SYMBOL itself when
  // it is already an object and DATA is nil, and otherwise a fresh pair. Signalling arith-error
  // with data (1) gives (arith-error 1).
  lisp_object error_object = whole_object                              ? data
                             : (!SYMBOLP(error_symbol) && NILP(data)) ? error_symbol
                                                                      : Fcons(error_symbol, data);
  lisp_object real_error_symbol = CONSP(error_object) ? XCAR(error_object) : error_symbol;

  if (!t->handlers) uncaught_error(error_object);  // before the handler list exists
  if (t->waiting_for_input) rerid_abort(__FILE__, __LINE__, "signal while waiting for input");

  if (!whole_object && !NILP(Vsignal_hook_function)) {
    ptrdiff_t depth = specpdl_depth();
    // The error may itself be about nesting too deeply, so the hook gets up to 20 further levels,
    // which unbind_to takes back. A hook that returns changes nothing about the error; one that
    // throws ends the signal here.
    max_ensure_room(20);
    call(Vsignal_hook_function, error_symbol, data);
    unbind_to(depth, Qnil);
  }

  CHECK_SYMBOL(real_error_symbol);
  lisp_object conditions = Fget(real_error_symbol, Qerror_conditions);

  // The newest frame is the call of signal itself.
  Vsignaling_function = Qnil;
  if (!whole_object) {
    // Steps over the newest frame, and over one more if that is a call of error, so that the name
    // kept is that of the function which asked for the error.
    specpdl_entry *pdl = backtrace_next(backtrace_top());
    if (backtrace_p(pdl) && EQ(pdl->w1.obj, Qerror)) pdl = backtrace_next(pdl);
    if (backtrace_p(pdl)) Vsignaling_function = pdl->w1.obj;
  }

  lisp_object clause = Qnil;
  handler *h;
  intmax_t position = 0;
  // Innermost first; POSITION counts the handlers stopped at, which is what
  // a handler-bind's skip count refers to.
  for (h = t->handlers; h; h = h->next, position++) {
    switch (h->type) {
      case HANDLER_CATCH:
        continue;  // only throw looks at catches
      case HANDLER_CONDITION_CASE:
        clause = find_handler_clause(h->tag_or_conditions, conditions);  // a match ends the search
        break;
      case HANDLER_CATCH_ALL:
        clause = Qt;  // takes every error
        break;
      case HANDLER_BIND:
        if (!NILP(find_handler_clause(h->tag_or_conditions, conditions))) {
          // Errors signalled by the handler skip this form's handlers and
          // every handler younger than it.
          ptrdiff_t depth = specpdl_depth();
          max_ensure_room(20);
          // The number is this handler's position plus its skip count. At position 2 with a count
          // of 1 it is 3, and a nested signal then passes four handlers: the two younger ones,
          // this one and its one outer neighbour from the same form.
          push_handler(make_fixnum(position + h->bytecode_dest), HANDLER_SKIP_CONDITIONS);
          call(h->value, error_object);
          unbind_to(depth, Qnil);
          pop_handler();
        }
        continue;  // the handler returned: it declines, and the search goes on
      case HANDLER_SKIP_CONDITIONS: {
        // Counting starts from the skip record itself, which lies in front of the handlers to be
        // passed. With 0, one step moves onto the handler that is running, and the step of the
        // outer loop moves beyond it.
        int32_t skip = int32_t(XFIXNUM(h->tag_or_conditions));
        while (skip-- >= 0) h = h->next;  // the loop step passes one more
        continue;
      }
      default:
        rerid_abort(__FILE__, __LINE__, "handler of an unknown type");
    }
    if (!NILP(clause)) break;
  }

  // The debugger is considered when nobody takes the error, when debug-on-signal is set, when the
  // clause lists debug among its conditions, or when native code catches plain error. This happens
  // before any unwinding, so the frames that led to the error are still there to look at.
  if (!whole_object && (!NILP(Vdebug_on_signal) || NILP(clause) || (CONSP(clause) && !NILP(Fmemq(Qdebug, clause))) ||
                        EQ(clause, Qerror))) {
    if (maybe_call_debugger(conditions, error_object) && continuable) return Qnil;
  }

  if (!NILP(clause)) unwind_to_catch(h, NONLOCAL_EXIT_SIGNAL, error_object);

  // Nobody takes it: back to the command loop, or out of the program.
  if (t->handlers != t->handler_sentinel && top_level_catch_p()) Fthrow(Qtop_level, Qt);
  uncaught_error(error_object);
}

DEFUN("signal", Fsignal, Ssignal, 2, 2, 0,
      "Raise the error ERROR-SYMBOL with DATA; never returns.\n"
      "With a nil ERROR-SYMBOL and a cons DATA, DATA is the whole error object.")
(lisp_object error_symbol, lisp_object data) {
  // A nil symbol is accepted only together with a cons that can serve as the error object. With
  // anything else there would be no symbol whose conditions could be looked up, so it becomes a
  // plain error.
  if (NILP(error_symbol) && !CONSP(data)) error_symbol = Qerror;
  signal_or_quit(error_symbol, data, false);
  rerid_unreachable();
}

void xsignal(lisp_object error_symbol, lisp_object data) {
  Fsignal(error_symbol, data);
  rerid_unreachable();
}
void xsignal0(lisp_object error_symbol) { xsignal(error_symbol, Qnil); }
void xsignal1(lisp_object error_symbol, lisp_object arg) { xsignal(error_symbol, list1(arg)); }
void xsignal2(lisp_object error_symbol, lisp_object a1, lisp_object a2) { xsignal(error_symbol, list2(a1, a2)); }
void xsignal3(lisp_object error_symbol, lisp_object a1, lisp_object a2, lisp_object a3) {
  xsignal(error_symbol, list3(a1, a2, a3));
}

void signal_error(const char *message, lisp_object arg) {
  // A proper list stays as it is; anything else becomes a one-element list.
  lisp_object tail = arg;
  while (CONSP(tail)) tail = XCDR(tail);
  // The data (a b) gives (error MESSAGE a b) and the atom x gives (error MESSAGE x). Nil counts as
  // an empty proper list, so it adds nothing after the message.
  if (!NILP(tail)) arg = list1(arg);
  xsignal(Qerror, Fcons(build_string(message), arg));
}

void overflow_error() { xsignal0(Qoverflow_error); }

// Continuable: when the debugger was entered for the quit and returns, this returns nil and the
// interrupted code carries on from its quit check.
lisp_object quit() { return signal_or_quit(Qquit, Qnil, true); }

lisp_object vformat_string(const char *format, va_list ap) {
  char stack_buffer[4000];
  char *buffer = stack_buffer;
  ptrdiff_t size = sizeof stack_buffer;
  ptrdiff_t len = evxprintf(&buffer, &size, stack_buffer, ptrdiff_t(1) << 61, format, ap);
  if (buffer == stack_buffer) return make_string(buffer, len);
  // Here the text has outgrown the stack buffer and lives on the heap. It is recorded before
  // make_string is called, so it is freed even if making the string leaves by a signal.
  ptrdiff_t depth = specpdl_depth();
  record_unwind_protect_ptr(xfree, buffer);
  return unbind_to(depth, make_string(buffer, len));
}

void verror(const char *format, va_list ap) { xsignal1(Qerror, vformat_string(format, ap)); }

void error(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  verror(format, ap);
}

// The condition list is NAME in front of the parent's list, so the parent must have been defined
// earlier. range-error under arith-error gets (range-error arith-error error), and a handler for
// any of the three takes it.
void define_error(lisp_object name, const char *message, lisp_object parent) {
  eassert(SYMBOLP(name) && SYMBOLP(parent));
  lisp_object parent_conditions = Fget(parent, Qerror_conditions);
  eassert(CONSP(parent_conditions));
  Fput(name, Qerror_message, make_pure_c_string(message, ptrdiff_t(std::strlen(message))));
  Fput(name, Qerror_conditions, pure_cons(name, parent_conditions));
}

static void allow_garbage_collection() { garbage_collection_inhibited--; }

void probably_quit() {
  ptrdiff_t depth = specpdl_depth();
  // Collections are held off while quits and pending signals are handled. The counter is lowered
  // by a recorded entry and not by a plain statement, because a quit or throw from here never
  // reaches the end of the function.
  garbage_collection_inhibited++;
  record_unwind_protect_void(allow_garbage_collection);
  if (!NILP(Vquit_flag) && NILP(Vinhibit_quit)) {
    // Cleared before anything acts on it, so that the Lisp code run from here does not find the
    // same request again at its own quit checks.
    lisp_object flag = Vquit_flag;
    Vquit_flag = Qnil;
    if (EQ(flag, Qkill_rerid)) call(Qkill_rerid);
    if (EQ(find_symbol_value(Qthrow_on_input), flag)) Fthrow(flag, Qt);
    quit();
  }
  if (pending_signals) kbd_hooks.process_pending_signals();
  unbind_to(depth, Qnil);
}

// The safe-point state, and the keyboard's hooks until it sets its own.
volatile bool pending_signals;
int interrupt_input_blocked;
int poll_suppress_count;

// These defaults let the evaluator call the keyboard hooks without testing them before a keyboard
// exists. The members of x_trap_hooks work the other way: they may be null, and the handler code
// tests them before each call.
static kboard *no_kboard() { return nullptr; }
static void no_signal_work() {}
static void record_poll_suppress_count(int count) { poll_suppress_count = count; }
keyboard_hooks kbd_hooks = {no_kboard, no_signal_work, record_poll_suppress_count};
x_error_trap_hooks x_trap_hooks;

// Sets an absolute level instead of counting down, as a non-local exit can leave several blocked
// sections at once. Arriving at 0 is the moment to do the signal work that was put off, except
// while a fatal error is being dealt with.
void unblock_input_to(int level) {
  interrupt_input_blocked = level;
  if (level < 0) rerid_abort();
  if (level == 0 && pending_signals && !fatal_error_in_progress) kbd_hooks.process_pending_signals();
}

// ===========================================================================
// The debugger entry.

static void restore_stack_limits(lisp_object old_max) {
  // Returns exactly what was borrowed: if the limit had been raised from 1600 to 1650, the reserve
  // gets 50 back before the limit drops to 1600 again.
  intmax_t saved = XFIXNUM(old_max);
  lisp_eval_depth_reserve += max_lisp_eval_depth - saved;
  max_lisp_eval_depth = saved;
}

// Raises the limit to allow ROOM more levels, borrowing from the reserve. At depth 1590 with a
// limit of 1600, a room of 20 needs 10: the limit becomes 1610 and a reserve of 200 drops to 190.
// If the reserve is too small, only what is left is added. The loan ends with the caller's
// unbind_to.
void max_ensure_room(intmax_t room) {
  intmax_t sum;
  if (ckd_add(&sum, current_thread->eval_depth, room)) sum = INTMAX_MAX;
  intmax_t needed = sum - max_lisp_eval_depth;
  if (needed > lisp_eval_depth_reserve) needed = lisp_eval_depth_reserve;
  if (needed > 0) {
    record_unwind_protect(restore_stack_limits, make_fixnum(max_lisp_eval_depth));
    max_lisp_eval_depth += needed;
    lisp_eval_depth_reserve -= needed;
  }
}

lisp_object call_debugger(lisp_object arguments) {
  expansion_exposures++;
  ptrdiff_t depth = specpdl_depth();
  max_ensure_room(100);
  // Cleared before any Lisp is called, since otherwise the call of the debugger would itself be
  // the next call and enter the debugger again.
  debug_on_next_call = false;
  internal_when_entered_debugger = input_event_count();
  // Redisplay and the busy pointer are left alone until the display exists.
  specbind(Qdebugger_may_continue, Qt);
  // Undoes a possible outer binding to t, such as the one safe_funcall makes. The next line keeps
  // errors inside the debugger from starting another one; all of these bindings end with the final
  // unbind_to.
  specbind(Qinhibit_redisplay, Qnil);
  specbind(Qinhibit_debugger, Qt);
  specbind(Qinhibit_changing_match_data, Qnil);

  ptrdiff_t nargs = 1;
  for (lisp_object tail = arguments; CONSP(tail); tail = XCDR(tail)) nargs++;
  lisp_object *args;
  USE_SAFE_ALLOCA;
  SAFE_ALLOCA_LISP(args, nargs);
  args[0] = Vdebugger;
  ptrdiff_t i = 1;
  for (lisp_object tail = arguments; CONSP(tail); tail = XCDR(tail)) args[i++] = XCAR(tail);
  lisp_object value = Ffuncall(nargs, args);
  SAFE_FREE();
  return unbind_to(depth, value);
}

// Also marks the frame, so the debugger is entered a second time when the call returns, through
// exit_eval_level. The frame must already be on the stack at DEPTH.
void do_debug_on_call(lisp_object code, ptrdiff_t depth) {
  debug_on_next_call = false;
  specpdl_at(depth)->debug_on_exit = true;
  call_debugger(list1(code));
}

// ===========================================================================
// Backtrace primitives.

// The newest frame for BASE: nil, FUNCTION or (OFFSET . FUNCTION).
static specpdl_entry *backtrace_starting_at(lisp_object base) {
  specpdl_entry *p = backtrace_top();
  if (NILP(base)) return p;
  intmax_t offset = 0;
  if (CONSP(base) && FIXNUMP(XCAR(base))) {
    offset = XFIXNUM(XCAR(base));
    base = XCDR(base);
  }
  // Both sides are followed through symbol indirections, so a frame called under an alias matches
  // too. The offset then counts further out: (2 . foo) starts two frames older than the newest
  // call of foo.
  base = indirect_function(base);
  while (backtrace_p(p) && !EQ(base, indirect_function(p->w1.obj))) p = backtrace_next(p);
  for (; backtrace_p(p) && offset > 0; offset--) p = backtrace_next(p);
  return p;
}

// Frame 0 is the starting frame itself; a negative number is refused by the check. The result can
// lie below the stack when there are too few frames, so callers test it with backtrace_p.
static specpdl_entry *backtrace_frame(lisp_object nframes, lisp_object base) {
  CHECK_FIXNAT(nframes);
  specpdl_entry *p = backtrace_starting_at(base);
  for (intmax_t n = XFIXNUM(nframes); n > 0 && backtrace_p(p); n--) p = backtrace_next(p);
  return p;
}

static lisp_object frame_args_list(const specpdl_entry *p) {
  expansion_exposures++;
  // An unevaluated frame hands out its own list of forms. Evaluated arguments are copied into a
  // new list, because their array ends with the call while Lisp may keep the list.
  if (p->w3.i == BACKTRACE_UNEVALLED) return *p->w2.args;
  lisp_object list = Qnil;
  for (ptrdiff_t i = p->w3.i; i > 0; i--) list = Fcons(p->w2.args[i - 1], list);
  return list;
}

static lisp_object apply_to_frame(lisp_object function, const specpdl_entry *p) {
  lisp_object flags = p->debug_on_exit ? list2(QCdebug_on_exit, Qt) : Qnil;
  lisp_object evald = p->w3.i == BACKTRACE_UNEVALLED ? Qnil : Qt;
  return call(function, evald, p->w1.obj, frame_args_list(p), flags);
}

DEFUN("backtrace-debug", Fbacktrace_debug, Sbacktrace_debug, 2, 3, 0,
      "Set the exit flag of frame LEVEL counted from BASE to FLAG.\n"
      "A frame whose flag is set calls the debugger when it returns.")
(lisp_object level, lisp_object flag, lisp_object base) {
  CHECK_FIXNUM(level);
  specpdl_entry *p = backtrace_frame(level, base);
  if (backtrace_p(p)) p->debug_on_exit = !NILP(flag);
  return flag;
}

DEFUN("backtrace-frame--internal", Fbacktrace_frame__internal, Sbacktrace_frame__internal, 3, 3, 0,
      "Call FUNCTION with EVALD FUNC ARGS FLAGS of frame NFRAMES from BASE.\n"
      "Return its value, or nil when there is no such frame.")
(lisp_object function, lisp_object nframes, lisp_object base) {
  specpdl_entry *p = backtrace_frame(nframes, base);
  return backtrace_p(p) ? apply_to_frame(function, p) : Qnil;
}

DEFUN("mapbacktrace", Fmapbacktrace, Smapbacktrace, 1, 2, 0,
      "Call FUNCTION with EVALD FUNC ARGS FLAGS for each frame, newest first.\n"
      "With BASE non-nil, start at the newest frame of that function.")
(lisp_object function, lisp_object base) {
  specpdl_entry *p = backtrace_starting_at(base);
  while (backtrace_p(p)) {
    ptrdiff_t at = p - current_thread->specpdl_base;
    apply_to_frame(function, p);
    // FUNCTION may have grown (and so moved) the stack.
    p = backtrace_next(current_thread->specpdl_base + at);
  }
  return Qnil;
}

DEFUN("backtrace--frames-from-thread", Fbacktrace__frames_from_thread, Sbacktrace__frames_from_thread, 1, 1, 0,
      "List the frames of THREAD's stack, newest first, as (EVALD FUNC . ARGS).")
(lisp_object thread) {
  CHECK_TYPE(THREADP(thread), Qthreadp, thread);
  lisp_thread *t = XTHREAD(thread);
  lisp_object frames = Qnil;
  if (!t->specpdl_base) return Qnil;
  // Oldest first, so that consing leaves the newest frame in front.
  for (specpdl_entry *p = t->specpdl_base; p < t->specpdl_top; p++)
    if (p->kind == specpdl_kind::backtrace) {
      lisp_object evald = p->w3.i == BACKTRACE_UNEVALLED ? Qnil : Qt;
      frames = Fcons(Fcons(evald, Fcons(p->w1.obj, frame_args_list(p))), frames);
    }
  return frames;
}

DEFUN("backtrace--locals", Fbacktrace__locals, Sbacktrace__locals, 1, 2, 0,
      "Alist of the variables frame NFRAMES from BASE bound, with their values.")
(lisp_object nframes, lisp_object base) {
  specpdl_entry *frame = backtrace_frame(nframes, base);
  specpdl_entry *newer = backtrace_frame(make_fixnum(XFIXNUM(nframes) - 1), base);
  if (!backtrace_p(frame) || !backtrace_p(newer)) error("Activation frame not found!");
  // Numbers are taken from the pointers before the rewind, so the entries can be found again by
  // index even if the code in between pushes entries and the stack moves.
  ptrdiff_t distance = current_thread->specpdl_top - frame;
  ptrdiff_t frame_at = frame - current_thread->specpdl_base, newer_at = newer - current_thread->specpdl_base;

  // Put the frame's own bindings in force, so that the entries hold them.
  specpdl_unrewind(current_thread->specpdl_top, distance, false);
  lisp_object result = Qnil;
  // The entries between this frame and the next newer one are those made by the frame's own code.
  // Visiting the newest first and consing in front leaves the oldest binding at the head of the
  // result.
  for (ptrdiff_t i = newer_at; i > frame_at; i--) {
    specpdl_entry *e = specpdl_at(i);
    if (e->kind != specpdl_kind::let && e->kind != specpdl_kind::let_local && e->kind != specpdl_kind::let_default)
      continue;
    if (EQ(e->w1.obj, Qinternal_interpreter_environment)) {
      // One entry holds a whole lexical environment. Its bare symbols only mark variables as
      // dynamic and have no value, so only the pairs are reported.
      for (lisp_object env = e->w2.obj; CONSP(env); env = XCDR(env))
        if (CONSP(XCAR(env))) result = Fcons(Fcons(XCAR(XCAR(env)), XCDR(XCAR(env))), result);
    } else
      result = Fcons(Fcons(e->w1.obj, e->w2.obj), result);
  }
  specpdl_unrewind(current_thread->specpdl_top, -distance, false);
  return result;
}

static void redo_rewound_bindings(int distance) { specpdl_unrewind(current_thread->specpdl_top, -distance, false); }

DEFUN("backtrace-eval", Fbacktrace_eval, Sbacktrace_eval, 2, 3, 0,
      "Evaluate EXP in the dynamic context of frame NFRAMES counted from BASE.\n"
      "The bindings made since that frame are undone while EXP runs.")
(lisp_object exp, lisp_object nframes, lisp_object base) {
  specpdl_entry *frame = backtrace_frame(nframes, base);
  if (!backtrace_p(frame)) error("Activation frame not found!");
  ptrdiff_t depth = specpdl_depth();
  ptrdiff_t distance = current_thread->specpdl_top - frame;
  specpdl_unrewind(current_thread->specpdl_top, distance, false);
  // Recorded after the rewind, above the entries it concerns. unbind_to pops it before calling the
  // function, so the top is then back where the rewind began and the same distance covers the same
  // entries.
  record_unwind_protect_int(redo_rewound_bindings, int(distance));
  return unbind_to(depth, eval_sub(exp));
}

DEFUN("default-toplevel-value", Fdefault_toplevel_value, Sdefault_toplevel_value, 1, 1, 0,
      "The value SYMBOL has outside every let-binding of it.")
(lisp_object symbol) {
  CHECK_SYMBOL(symbol);
  // Without a let the present default is the outside value. With nested lets it is the value saved
  // by the outermost one, since that is restored last.
  specpdl_entry *binding = default_toplevel_binding(symbol);
  lisp_object value = binding ? binding->w2.obj : default_value(symbol);
  if (BASE_EQ(value, Qunbound)) xsignal1(Qvoid_variable, symbol);
  return value;
}

DEFUN("set-default-toplevel-value", Fset_default_toplevel_value, Sset_default_toplevel_value, 2, 2, 0,
      "Make VALUE the value SYMBOL has outside every let-binding of it.")
(lisp_object symbol, lisp_object value) {
  CHECK_SYMBOL(symbol);
  specpdl_entry *binding = default_toplevel_binding(symbol);
  // Writes into the saved slot and not into the variable: the value seen inside the let stays as
  // it is, and the new one appears when the outermost let ends.
  if (binding)
    binding->w2.obj = value;
  else
    set_default_internal(symbol, value, SET_INTERNAL_SET, nullptr);
  return Qnil;
}

// ===========================================================================
// The evaluator.

lisp_object Vautoload_queue;
lisp_object Vrun_hooks;
static lisp_object Vlexical_environment_t;  // (t): `eval' with a non-list LEXICAL

[[gnu::noinline]] static void eval_depth_exceeded(lisp_thread *t) {
  // A limit below 100 is raised before the test is repeated, so a setting of 10 takes effect as
  // 100, and evaluation at depth 11 goes on instead of signalling.
  if (max_lisp_eval_depth < 100) max_lisp_eval_depth = 100;
  if (t->eval_depth > max_lisp_eval_depth) xsignal1(Qexcessive_lisp_nesting, make_fixnum(t->eval_depth));
}

// One more level of evaluation, counted against max-lisp-eval-depth.
static inline void enter_eval_level(lisp_thread *t) {
  if (++t->eval_depth > max_lisp_eval_depth) eval_depth_exceeded(t);
}

// Leave the level of the frame at FRAME: VALUE, or what the debugger makes
// of it when the frame asked to see its exit.
static inline lisp_object exit_eval_level(lisp_thread *t, ptrdiff_t frame, lisp_object value) {
  // The level is given back first, but the frame is still on the stack, so the debugger can show
  // the call that is returning. The flag is read only now because it can be set at any time during
  // the call, for instance by backtrace-debug.
  t->eval_depth--;
  if (specpdl_at(frame)->debug_on_exit) value = call_debugger(list2(Qexit, value));
  return value;
}

// Pop the frame at FRAME, which must be the newest entry.
static inline void pop_frame(lisp_thread *t, ptrdiff_t frame) {
  eassert(specpdl_depth() == frame + 1);
  (void)frame;
  // Lowers the top directly instead of going through unbind_to, since undoing a backtrace entry
  // has no effect. This holds only while nothing else lies above the frame.
  t->specpdl_top--;
}

// The (SYMBOL . VALUE) pair binding SYMBOL in the lexical environment, or
// nil: (assq SYMBOL ENV).  Every variable reference asks, and most find
// their binding among the newest few, so those are looked at inline.
static inline lisp_object lexical_binding_of(lisp_object symbol) {
  lisp_object tail = Vinternal_interpreter_environment;
  if (!symbols_with_pos_enabled)
    for (int i = 0; i < 8 && CONSP(tail); i++, tail = XCDR(tail)) {
      lisp_object binding = XCAR(tail);
      // Bare symbols in the environment are passed over here: they mark variables as dynamic and
      // bind nothing. Identity is enough for the comparison, as this loop runs only while symbols
      // with positions are disabled.
      if (CONSP(binding) && BASE_EQ(XCAR(binding), symbol)) return binding;
    }
  // Farther, or comparing stripped symbols: the checked walk.
  return NILP(tail) ? Qnil : Fassq(symbol, Vinternal_interpreter_environment);
}

// Bind the lexical environment to ENV.  Lisp cannot name the variable, so
// nothing watches it or makes it local: the cell is written directly, and
// the `let' entry is undone the same way.
static inline void bind_lexical_environment(lisp_object env) {
  specpdl_entry *e = next_entry(specpdl_kind::let);
  e->w1.obj = Qinternal_interpreter_environment;
  e->w2.obj = Vinternal_interpreter_environment;
  e->w3.kb = nullptr;
  grow_specpdl();
  Vinternal_interpreter_environment = env;
}

// Elements of the argument list ARGS: short proper lists are counted at
// once, anything else by the checked walk (which signals for bad lists).
static inline ptrdiff_t count_args(lisp_object args) {
  ptrdiff_t n = 0;
  lisp_object tail = args;
  for (; CONSP(tail) && n < 16; tail = XCDR(tail)) n++;
  // Stopping after 16 elements also keeps a circular list from looping here. A proper list of
  // exactly 16 still ends at nil and is counted; one of 17 leaves a cons behind and is handed to
  // list_length.
  return NILP(tail) ? n : list_length(args);
}

// Is SYMBOL marked dynamic in the lexical environment (a bare symbol element)?
static inline bool locally_special_p(lisp_object symbol) {
  return !NILP(Fmemq(symbol, Vinternal_interpreter_environment));
}

// The dynamic value of SYMBOL; void-variable when it has none.
static inline lisp_object dynamic_value(lisp_object symbol) {
  lisp_symbol *s = XSYMBOL(symbol);
  lisp_object value = sym_redirect(s) == SYMBOL_PLAINVAL ? s->val.value : find_symbol_value(symbol);
  if (BASE_EQ(value, Qunbound)) xsignal1(Qvoid_variable, symbol);
  return value;
}

// A pair in the lexical environment wins over the symbol's dynamic value, even when its value is
// nil; hence the test looks at the pair and not at what it holds.
static lisp_object eval_symbol(lisp_object symbol) {
  lisp_object binding = lexical_binding_of(symbol);
  return CONSP(binding) ? XCDR(binding) : dynamic_value(symbol);
}

static lisp_object eval_form(lisp_object form);

// Atoms are evaluated without the frame of a call.
static inline lisp_object eval_inline(lisp_object form) {
  if (SYMBOLP(form)) return eval_symbol(form);
  if (!CONSP(form)) return form;
  return eval_form(form);
}

lisp_object eval_sub(lisp_object form) { return eval_inline(form); }

// A non-nil symbol's function: its cell, followed further when that is a symbol.
static inline lisp_object symbol_function_of(lisp_object symbol) {
  lisp_object fun = XSYMBOL(symbol)->function;
  return SYMBOLP(fun) ? indirect_function(fun) : fun;
}

// The N values at V followed by the list LAST.
static lisp_object values_then(ptrdiff_t n, const lisp_object *v, lisp_object last) {
  while (n > 0) last = Fcons(v[--n], last);
  return last;
}

static lisp_object list_from_array(ptrdiff_t n, const lisp_object *v) { return values_then(n, v, Qnil); }

// Call a primitive of at most 8 fixed arguments with exactly its maximum.
static inline lisp_object call_fixed_subr(const lisp_subr *s, const lisp_object *a) {
  // The array must hold max_args values even when fewer arguments were given. The callers fill the
  // remaining places with nil, which is how an omitted optional argument reaches the primitive.
  switch (s->max_args) {
    case 0: return s->function.a0();
    case 1: return s->function.a1(a[0]);
    case 2: return s->function.a2(a[0], a[1]);
    case 3: return s->function.a3(a[0], a[1], a[2]);
    case 4: return s->function.a4(a[0], a[1], a[2], a[3]);
    case 5: return s->function.a5(a[0], a[1], a[2], a[3], a[4]);
    case 6: return s->function.a6(a[0], a[1], a[2], a[3], a[4], a[5]);
    case 7: return s->function.a7(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    case 8: return s->function.a8(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    default: rerid_abort(__FILE__, __LINE__, "primitive with more than 8 fixed arguments");
  }
}

// Evaluate the first N forms of ARGS into VALS (nil for forms that are gone:
// an argument's evaluation may have shortened the list).
static void eval_args(lisp_object args, lisp_object *vals, ptrdiff_t n) {
  for (ptrdiff_t i = 0; i < n; i++) {
    if (!CONSP(args)) {
      vals[i] = Qnil;
      continue;
    }
    lisp_object arg = XCAR(args);
    // Moves on before the form is evaluated, so a form that replaces the cdr of its own cell does
    // not change which argument comes next.
    args = XCDR(args);
    vals[i] = eval_inline(arg);
  }
}

static lisp_object function_value(lisp_object quoted);

// Expand the macro call whose expander is EXPANDER and arguments ARGS, with
// lexical-binding and macroexp--dynvars telling the expander the scope.
// The last list of declared variables built for an expansion.  Code run in
// one scope expands many calls, each asking for the same list: while the
// list still holds what it would be built with, it serves again.
static lisp_object Vlast_declared_variables;

// DYNVARS with the bare symbols of ENV pushed in front, in ENV's order.
static lisp_object declared_variables(lisp_object env, lisp_object dynvars) {
  lisp_object symbols[16];  // the first ones, to compare with the last list
  int n = 0;
  bool compared = true;
  for (lisp_object tail = env; CONSP(tail); tail = XCDR(tail))
    if (SYMBOLP(XCAR(tail))) {
      if (n < 16)
        symbols[n++] = XCAR(tail);
      else
        compared = false;
    }
  // Without bare symbols the given list itself is returned. expand_macro_call recognizes it by
  // identity and then leaves out the binding altogether.
  if (n == 0) return dynvars;
  if (compared) {
    lisp_object last = Vlast_declared_variables;
    int i = n;
    // Consing reverses the order: for the symbols a, b and the list D the result is (b a . D). So
    // the comparison begins with the last symbol, and after the first one the remainder must be D
    // itself.
    for (; i > 0 && CONSP(last) && BASE_EQ(XCAR(last), symbols[i - 1]); i--) last = XCDR(last);
    if (i == 0 && BASE_EQ(last, dynvars)) return Vlast_declared_variables;
  }
  lisp_object declared = dynvars;
  for (lisp_object tail = env; CONSP(tail); tail = XCDR(tail))
    if (SYMBOLP(XCAR(tail))) declared = Fcons(XCAR(tail), declared);
  // A scope with more than 16 such symbols is not remembered, because only the first 16 are at
  // hand for a comparison.
  if (compared) Vlast_declared_variables = declared;
  return declared;
}

static bool expand_natively(lisp_object expander, lisp_object args, lisp_object *expansion,
                            expansion_cells *cells);

static lisp_object expand_macro_call(lisp_object expander, lisp_object args) {
  expansion_exposures++;
  ptrdiff_t depth = specpdl_depth();
  lisp_object env = Vinternal_interpreter_environment;
  // A non-nil environment means that the call stands in lexically scoped code. The expander can
  // learn this from the variable, although the environment itself is not handed to it.
  specbind(Qlexical_binding, NILP(env) ? Qnil : Qt);
  lisp_object dynvars = find_symbol_value(Qmacroexp__dynvars);
  if (BASE_EQ(dynvars, Qunbound)) dynvars = Qnil;
  lisp_object declared = declared_variables(env, dynvars);
  if (!BASE_EQ(declared, dynvars)) specbind(Qmacroexp__dynvars, declared);
  lisp_object expansion = apply1(expander, args);
  return unbind_to(depth, expansion);
}

// Evaluate the arguments of a closure or lambda call, call it, and close the
// frame that eval_sub pushed.
static lisp_object apply_lambda(lisp_object fun, lisp_object args, ptrdiff_t frame) {
  lisp_thread *t = current_thread;
  ptrdiff_t numargs = count_args(args);
  lisp_object *vals;
  ptrdiff_t sa_depth_ = frame + 1;  // USE_SAFE_ALLOCA: the frame is the newest entry
  SAFE_ALLOCA_LISP(vals, numargs);
  eval_args(args, vals, numargs);
  // The frame switches to the values only once all of them exist. An error or a backtrace during
  // the evaluation of an argument still shows the forms of the call.
  set_backtrace_args(frame, vals, numargs);
  lisp_object value = exit_eval_level(t, frame, funcall_lambda(fun, numargs, vals));
  // An extra entry lies above the frame only when the argument array was put on the heap. It has
  // to go before pop_frame, which requires the frame to be the newest entry.
  if (specpdl_depth() != sa_depth_) SAFE_FREE();
  pop_frame(t, frame);
  return value;
}


// Expand a macro call and evaluate the expansion.  A native expansion is
// made again at every evaluation, but its conses are garbage as soon as it
// has run: when nothing could have seen them meanwhile (no exposure, no
// collection, which might have freed some of them already) they go straight
// back to the free list, so that evaluating such calls as read does not
// bring on a collection every few thousand of them.
[[gnu::noinline]] static lisp_object eval_macro_call(lisp_object expander, lisp_object args) {
  lisp_object expansion;
  expansion_cells cells;
  // A call the native path declines is expanded under its usual bindings, and the conses of that
  // expansion are left to the collector.
  if (!expand_natively(expander, args, &expansion, &cells)) return eval_sub(expand_macro_call(expander, args));
  // Both counters are read after the expansion and before it is evaluated. A later difference
  // means that Lisp may have been handed one of the conses, or that a collection may have dealt
  // with them, and then none is freed by hand.
  uintmax_t exposures = expansion_exposures, collections = collections_completed;
  lisp_object value = eval_sub(expansion);
  if (exposures == expansion_exposures && collections == collections_completed && cells.n <= EXPANSION_CELLS_MAX)
    for (int i = 0; i < cells.n; i++) free_cons(cells.cell[i]);
  return value;
}

// Evaluate the cons FORM: a call of a primitive, special form, closure,
// macro, lambda list or autoload.
[[gnu::noinline]] static lisp_object eval_form(lisp_object form) {
  maybe_quit();
  gc_safe_point();
  lisp_thread *t = current_thread;
  enter_eval_level(t);

  lisp_object original_fun = XCAR(form);
  lisp_object original_args = XCDR(form);
  CHECK_LIST(original_args);
  // From here on a backtrace shows this call with its forms unevaluated. The address of
  // original_args is passed because an unevaluated frame refers to a single value, the list, which
  // lives in this function until the frame is popped.
  ptrdiff_t frame = record_in_backtrace(original_fun, &original_args, BACKTRACE_UNEVALLED);
  t->machine_stack_top = &original_args;
  if (debug_on_next_call) do_debug_on_call(Qt, frame);

  // Arrays of evaluated arguments must outlive the call: the frame points at
  // them until it is popped, debugger included.
  lisp_object fixed_args[8];
  ptrdiff_t sa_depth_ = frame + 1;  // USE_SAFE_ALLOCA, without reading the stack again
  lisp_object value;
  // Goes round again only after an autoload: the same symbol is then looked up afresh and may turn
  // out to be any kind of function, including a macro.
  for (;;) {
    lisp_object fun;
    // A list in the function position, as in ((lambda (x) x) 1), first goes through
    // function_value, so the lambda becomes a closure that sees the lexical variables around the
    // call.
    if (!SYMBOLP(original_fun))
      fun = function_value(original_fun);
    else if (NILP(original_fun))
      xsignal1(Qvoid_function, Qnil);
    else
      fun = symbol_function_of(original_fun);

    if (SUBRP(fun)) {
      lisp_subr *subr = XSUBR(fun);
      ptrdiff_t numargs = count_args(original_args);
      // The special counts MANY and UNEVALLED are negative, so the upper bound applies to fixed
      // argument lists only. For a primitive taking 1 to 3 arguments, both 0 and 4 forms are
      // refused before any of them is evaluated.
      if (numargs < subr->min_args || (subr->max_args >= 0 && subr->max_args < numargs))
        xsignal2(Qwrong_number_of_arguments, original_fun, make_fixnum(numargs));
      if (subr->max_args == UNEVALLED) {
        // A special form gets its argument forms as they were read and evaluates them itself, so
        // the frame keeps its unevaluated marking during the call.
        value = subr->function.aUNEVALLED(original_args);
      } else if (subr->max_args == MANY || subr->max_args > 8) {
        lisp_object *vals = fixed_args;
        if (numargs > 8) SAFE_ALLOCA_LISP(vals, numargs);
        eval_args(original_args, vals, numargs);
        set_backtrace_args(frame, vals, numargs);
        value = subr->function.aMANY(numargs, vals);
      } else {
        // Asks for max_args values although only numargs forms exist; eval_args supplies nil for
        // the missing ones. One form for a primitive with up to three arguments gives value, nil,
        // nil, while the frame reports just the one value given.
        eval_args(original_args, fixed_args, subr->max_args);
        set_backtrace_args(frame, fixed_args, numargs);
        value = call_fixed_subr(subr, fixed_args);
      }
      break;
    }
    // Returns directly, because apply_lambda closes the frame and the evaluation level itself.
    // Breaking out of the loop here would do both a second time.
    if (CLOSUREP(fun)) return apply_lambda(fun, original_args, frame);
    if (MODULE_FUNCTIONP(fun)) {
      ptrdiff_t numargs = count_args(original_args);
      lisp_object *vals;
      SAFE_ALLOCA_LISP(vals, numargs);
      eval_args(original_args, vals, numargs);
      set_backtrace_args(frame, vals, numargs);
      value = funcall_module(fun, numargs, vals);
      break;
    }
    if (NILP(fun)) xsignal1(Qvoid_function, original_fun);
    if (!CONSP(fun) || !SYMBOLP(XCAR(fun))) xsignal1(Qinvalid_function, original_fun);
    lisp_object head = XCAR(fun);
    if (EQ(head, Qautoload)) {
      Fautoload_do_load(fun, original_fun, Qnil);
      continue;  // resolve the new definition
    }
    if (EQ(head, Qmacro)) {
      value = eval_macro_call(XCDR(fun), original_args);
      break;
    }
    if (EQ(head, Qlambda)) return apply_lambda(fun, original_args, frame);
    xsignal1(Qinvalid_function, original_fun);
  }

  // Common end for primitives, module functions and macros. The argument array is released only
  // after the debugger has had its look at the frame, which still points at it.
  value = exit_eval_level(t, frame, value);
  if (specpdl_depth() != sa_depth_) SAFE_FREE();
  pop_frame(t, frame);
  return value;
}

// A delayed message: its timer and a copy of its text.  A fired one-shot
// timer's record may already serve another timer, so it is cancelled only
// while it has not fired.
struct delayed_message {
  atimer *timer;
  bool fired, multibyte;
  ptrdiff_t nchars, nbytes;
  // Holds exactly nbytes bytes without a terminating NUL, so it must be read with the stored
  // lengths and not as a C string.
  char text[];
};

static void show_delayed_message(atimer *timer) {
  auto *m = static_cast<delayed_message *>(timer->client_data);
  m->fired = true;
  message3(make_specified_string(m->text, m->nchars, m->nbytes, m->multibyte));
}

static void cancel_delayed_message(void *arg) {
  auto *m = static_cast<delayed_message *>(arg);
  if (!m->fired) cancel_atimer(m->timer);
  xfree(m);
}

DEFUN("funcall-with-delayed-message", Ffuncall_with_delayed_message, Sfuncall_with_delayed_message, 3, 3, 0,
      "Call FUNCTION with no arguments and return its value, showing MESSAGE\n"
      "if the call lasts longer than TIMEOUT seconds (an integer or a float).")
(lisp_object timeout, lisp_object message, lisp_object function) {
  CHECK_NUMBER(timeout);
  CHECK_STRING(message);
  ptrdiff_t count = specpdl_depth();
  struct timespec delay = dtotimespec(extract_float(timeout));
  // Header and text share one block, as the text is a trailing array. A copy is made because the
  // timer may fire much later, when the string's data may have moved or been changed by FUNCTION.
  auto *m = static_cast<delayed_message *>(xmalloc(sizeof(delayed_message) + size_t(SBYTES(message))));
  m->fired = false;
  m->multibyte = STRING_MULTIBYTE(message);
  m->nchars = SCHARS(message);
  m->nbytes = SBYTES(message);
  std::memcpy(m->text, SDATA(message), size_t(m->nbytes));
  m->timer = start_atimer(ATIMER_RELATIVE, delay, show_delayed_message, m);
  // One entry both cancels the timer and frees the record, whether FUNCTION returns or is left by
  // an error or a throw. The record must not be freed earlier, since the timer points at it.
  record_unwind_protect_ptr(cancel_delayed_message, m);
  return unbind_to(count, call0(function));
}

DEFUN("funcall", Ffuncall, Sfuncall, 1, MANY, 0,
      "Call FUNCTION with the remaining arguments, and return its value.\n"
      "usage: (funcall FUNCTION &rest ARGUMENTS)")
(ptrdiff_t nargs, lisp_object *args) {
  maybe_quit();
  lisp_thread *t = current_thread;
  enter_eval_level(t);
  // The function sits in args[0] and the frame points at the values behind it. The caller's array
  // is used as it stands, so it must remain in place until this returns.
  ptrdiff_t frame = record_in_backtrace(args[0], args + 1, nargs - 1);
  t->machine_stack_top = args + 1;
  gc_safe_point();
  if (debug_on_next_call) do_debug_on_call(Qlambda, frame);
  lisp_object value = exit_eval_level(t, frame, funcall_general(args[0], nargs - 1, args + 1));
  pop_frame(t, frame);
  return value;
}

// Dispatches a call whose arguments are already values. Macros are refused here, as a list headed
// by macro ends in invalid-function. The loop repeats only after an autoload, and then starts over
// from the original object so that the new definition is picked up.
lisp_object funcall_general(lisp_object function, ptrdiff_t nargs, lisp_object *args) {
  lisp_object original = function;
  for (;;) {
    if (SYMBOLP(function) && !NILP(function)) function = symbol_function_of(function);
    if (SUBRP(function)) return funcall_subr(XSUBR(function), nargs, args);
    if (CLOSUREP(function)) return funcall_lambda(function, nargs, args);
    if (MODULE_FUNCTIONP(function)) return funcall_module(function, nargs, args);
    if (NILP(function)) xsignal1(Qvoid_function, original);
    if (!CONSP(function) || !SYMBOLP(XCAR(function))) xsignal1(Qinvalid_function, original);
    lisp_object head = XCAR(function);
    if (EQ(head, Qlambda)) return funcall_lambda(function, nargs, args);
    if (!EQ(head, Qautoload)) xsignal1(Qinvalid_function, original);
    Fautoload_do_load(function, original, Qnil);
    function = original;
  }
}

// Checks the argument count and picks the calling convention: fixed arguments one by one up to 8,
// otherwise count and array. Code that falls through both returns has a wrong count or a special
// form in hand.
lisp_object funcall_subr(lisp_subr *subr, ptrdiff_t nargs, lisp_object *args) {
  if (nargs >= subr->min_args) {
    if (nargs <= subr->max_args && subr->max_args <= 8) {
      // With an exact count the caller's array is passed on without copying. With fewer arguments
      // a padded copy is needed, since the caller's array may end after the ones given: two values
      // for a primitive of three become a, b, nil.
      if (nargs == subr->max_args) return call_fixed_subr(subr, args);
      lisp_object padded[8];
      for (int i = 0; i < subr->max_args; i++) padded[i] = i < nargs ? args[i] : Qnil;
      return call_fixed_subr(subr, padded);
    }
    if (subr->max_args == MANY || subr->max_args > 8) return subr->function.aMANY(nargs, args);
  }
  // The two errors differ in what was wrong: a special form cannot be called with evaluated
  // arguments at all, whatever their number, while for other primitives only the count did not
  // fit.
  lisp_object fun = make_lisp_ptr(subr, Lisp_Vectorlike);
  if (subr->max_args == UNEVALLED) xsignal1(Qinvalid_function, fun);
  xsignal2(Qwrong_number_of_arguments, fun, make_fixnum(nargs));
}

lisp_object funcall_lambda(lisp_object fun, ptrdiff_t nargs, lisp_object *args) {
  lisp_object params, lexenv, body;
  if (CONSP(fun)) {
    lisp_object cdr = XCDR(fun);  // (lambda PARAMS . BODY)
    if (!CONSP(cdr)) xsignal1(Qinvalid_function, fun);
    params = XCAR(cdr);
    body = XCDR(cdr);
    lexenv = Qnil;  // lambda lists always bind dynamically
  } else if (CLOSUREP(fun)) {
    params = AREF(fun, CLOSURE_ARGLIST);
    // An integer in place of a parameter list belongs to byte code that arranges its arguments
    // itself, so nothing is bound here and the values go straight to exec_byte_code.
    if (FIXNUMP(params)) return exec_byte_code(fun, XFIXNUM(params), nargs, args);
    body = AREF(fun, CLOSURE_CODE);
    // An interpreted closure has a list as its body and keeps its environment in the constants
    // slot. Byte code with a parameter list has no list there, so its parameters are bound
    // dynamically.
    lexenv = CONSP(body) ? AREF(fun, CLOSURE_CONSTANTS) : Qnil;
  } else
    rerid_abort(__FILE__, __LINE__, "funcall_lambda of something that is not a function");

  ptrdiff_t depth = specpdl_depth();
  bool rest = false, optional = false, previous_rest = false;
  ptrdiff_t i = 0;
  for (; CONSP(params); params = XCDR(params)) {
    maybe_quit();
    lisp_object param = XCAR(params);
    if (!SYMBOLP(param)) xsignal1(Qinvalid_function, fun);
    param = strip_symbol(param);
    if (BASE_EQ(param, Qand_rest)) {
      // previous_rest stays true until a name follows, so a parameter list that ends in &rest is
      // refused after the loop. &optional may appear once, and only in front of &rest.
      if (rest || previous_rest) xsignal1(Qinvalid_function, fun);
      rest = previous_rest = true;
    } else if (BASE_EQ(param, Qand_optional)) {
      if (optional || rest || previous_rest) xsignal1(Qinvalid_function, fun);
      optional = true;
    } else {
      lisp_object arg;
      // For parameters (a &rest r) and arguments 1 2 3, a takes 1 and i becomes 1; then r gets (2
      // 3) and i jumps to 3, so the check for surplus arguments after the loop is satisfied.
      // Without further arguments r is nil.
      if (rest) {
        arg = list_from_array(nargs - i, args + i);
        i = nargs;
      } else if (i < nargs)
        arg = args[i++];
      else if (!optional)
        xsignal2(Qwrong_number_of_arguments, fun, make_fixnum(nargs));
      else
        arg = Qnil;
      // A non-nil environment means lexical binding. An empty lexical scope made by eval is the
      // list (t) and not nil, so nil can stand for dynamic binding without ambiguity.
      if (!NILP(lexenv))
        lexenv = Fcons(Fcons(param, arg), lexenv);
      else
        specbind(param, arg);
      previous_rest = false;
    }
  }
  if (!NILP(params) || previous_rest) xsignal1(Qinvalid_function, fun);
  if (i < nargs) xsignal2(Qwrong_number_of_arguments, fun, make_fixnum(nargs));

  // Put in force once all parameters are bound. It is also needed when the function binds
  // dynamically and the caller is in a lexical scope: the nil environment then hides the caller's
  // variables from the body.
  if (!BASE_EQ(lexenv, Vinternal_interpreter_environment)) bind_lexical_environment(lexenv);
  lisp_object value = CONSP(fun) || CONSP(body) ? Fprogn(body) : exec_byte_code(fun, 0, 0, nullptr);
  return unbind_to(depth, value);
}

DEFUN("apply", Fapply, Sapply, 1, MANY, 0,
      "Call FUNCTION with the remaining arguments, the last of which is a list\n"
      "whose elements become further arguments.\n"
      "usage: (apply FUNCTION &rest ARGUMENTS)")
(ptrdiff_t nargs, lisp_object *args) {
  lisp_object spread = args[nargs - 1];
  ptrdiff_t nspread = list_length(spread);
  if (nspread == 0) return Ffuncall(nargs > 1 ? nargs - 1 : 1, args);
  if (nspread == 1) {
    // A single element simply takes the place of the list in the caller's array, so no second
    // array is needed. Callers must expect args to be modified.
    args[nargs - 1] = XCAR(spread);
    return Ffuncall(nargs, args);
  }
  // Counts arguments without the function. (apply f 1 (quote (2 3))) has nargs = 3 and nspread =
  // 2, so the total is 3 and the call array needs four places.
  ptrdiff_t total = nargs - 2 + nspread;
  lisp_object fun = args[0];
  if (SYMBOLP(fun) && !NILP(fun)) {
    fun = symbol_function_of(fun);
    if (NILP(fun)) fun = args[0];
  }
  // A primitive gets its full fixed count, so that funcall_subr copies nothing.
  ptrdiff_t n = total;
  if (SUBRP(fun) && total >= XSUBR(fun)->min_args && total < XSUBR(fun)->max_args) n = XSUBR(fun)->max_args;
  lisp_object *call_args;
  USE_SAFE_ALLOCA;
  SAFE_ALLOCA_LISP(call_args, 1 + n);
  std::memcpy(call_args, args, (nargs - 1) * sizeof *args);
  ptrdiff_t i = nargs - 1;
  for (; CONSP(spread); spread = XCDR(spread)) call_args[i++] = XCAR(spread);
  lisp_object value = Ffuncall(1 + n, call_args);
  SAFE_FREE();
  return value;
}

lisp_object apply1(lisp_object function, lisp_object arglist) {
  // A short proper list is spread here, as `apply' would: macro expansion
  // calls this for every macro call it evaluates.
  lisp_object spread[9] = {function};
  ptrdiff_t n = 1;
  lisp_object tail = arglist;
  for (; CONSP(tail) && n < 9; tail = XCDR(tail)) spread[n++] = XCAR(tail);
  // A nil tail means the whole list fitted, which is up to 8 arguments behind the function. A
  // longer, dotted or circular list goes to Fapply, which counts it with list_length first.
  if (NILP(tail)) return Ffuncall(n, spread);
  lisp_object args[] = {function, arglist};
  return Fapply(2, args);
}

DEFUN("eval", Feval, Seval, 1, 2, 0,
      "Evaluate FORM and return its value.\n"
      "LEXICAL nil means dynamic binding; an alist is the lexical environment;\n"
      "any other value means lexical binding with an empty environment.")
(lisp_object form, lisp_object lexical) {
  ptrdiff_t depth = specpdl_depth();
  // The environment is bound even when it is nil, so the form does not see the lexical variables
  // of the code that called eval, only those passed in LEXICAL.
  bind_lexical_environment(CONSP(lexical) || NILP(lexical) ? lexical : Vlexical_environment_t);
  return unbind_to(depth, eval_sub(form));
}

// The value of (function QUOTED): a (lambda ...) list becomes a closure over
// the current lexical environment, anything else is itself.
static lisp_object function_value(lisp_object quoted) {
  if (!CONSP(quoted) || !EQ(XCAR(quoted), Qlambda)) return quoted;
  lisp_object cdr = XCDR(quoted);
  lisp_object params = Fcar(cdr), body = Fcdr(cdr);
  lisp_object docstring = Qnil, iform = Qnil;
  if (CONSP(body)) {
    lisp_object first = XCAR(body);
    if (STRINGP(first)) {
      if (!NILP(XCDR(body))) {  // a lone string is the value, not documentation
        docstring = first;
        body = XCDR(body);
      }
    } else if (CONSP(first) && EQ(XCAR(first), QCdocumentation)) {
      // The form is evaluated now, when the closure is made, and not when the documentation is
      // read. Its text can therefore use variables of the surrounding scope.
      docstring = eval_sub(Fcar(XCDR(first)));
      body = XCDR(body);
    }
  }
  if (CONSP(body) && CONSP(XCAR(body)) && EQ(XCAR(XCAR(body)), Qinteractive)) {
    iform = XCAR(body);
    body = XCDR(body);
  }
  // The body stored in a closure has to be a cons, which Fmake_interpreted_closure checks. An
  // empty body becomes (nil), and calling the closure returns nil.
  if (NILP(body)) body = list1(Qnil);
  lisp_object env = Vinternal_interpreter_environment;
  // The Lisp hook is asked only inside a lexical scope. Under dynamic binding there is no
  // environment to work on, and the closure is made natively.
  if (!NILP(Vinternal_make_interpreted_closure_function) && !NILP(env))
    return call(Vinternal_make_interpreted_closure_function, params, body, env, docstring, iform);
  return Fmake_interpreted_closure(params, body, env, docstring, iform);
}

DEFUN("function", Ffunction, Sfunction, 1, UNEVALLED, 0,
      "Like `quote', but a (lambda ...) argument becomes a closure.\n"
      "usage: (function ARG)")
(lisp_object args) {
  // As a special form this has no upper limit that eval_form could check, so a second argument is
  // refused here; the error reports the full number of forms.
  if (!NILP(XCDR(args))) xsignal2(Qwrong_number_of_arguments, Qfunction, Flength(args));
  return function_value(XCAR(args));
}

static lisp_object pair_vector(lisp_object a, lisp_object b) {
  lisp_object v = make_vector(2, a);
  ASET(v, 1, b);
  return v;
}

DEFUN("make-interpreted-closure", Fmake_interpreted_closure, Smake_interpreted_closure, 3, 5, 0,
      "Make an interpreted closure of ARGS, BODY and the lexical environment ENV.\n"
      "DOCSTRING and IFORM, the (interactive ...) form, are optional.")
(lisp_object args, lisp_object body, lisp_object env, lisp_object docstring, lisp_object iform) {
  CHECK_CONS(body);
  CHECK_LIST(args);
  CHECK_LIST(iform);
  lisp_object ispec = Fcdr(iform);  // (SPEC . MODES)
  CHECK_LIST(ispec);
  lisp_object interactive = NILP(Fcdr(ispec)) ? Fcar(ispec) : pair_vector(Fcar(ispec), Fcdr(ispec));
  // The size itself tells readers which slots exist: 3 for a plain closure, 5 with a docstring, 6
  // with an interactive form. In the last case the docstring slot is there too and is nil if none
  // was given.
  int size = !NILP(iform) ? 6 : !NILP(docstring) ? 5 : 3;
  lisp_object slots[6] = {args, body, env, Qnil, docstring, interactive};
  auto *v = reinterpret_cast<lisp_vector *>(allocate_pseudovector(size, size, size, PVEC_CLOSURE));
  for (int i = 0; i < size; i++) v->contents[i] = slots[i];
  return make_lisp_ptr(v, Lisp_Vectorlike);
}

bool FUNCTIONP(lisp_object object) {
  if (SYMBOLP(object) && !NILP(object) && !NILP(XSYMBOL(object)->function)) {
    object = indirect_function(object);
    if (CONSP(object) && EQ(XCAR(object), Qautoload)) {
      // Autoloads of macros and keymaps are not functions.
      lisp_object tail = object;
      // In (autoload FILE DOC INTERACTIVE TYPE) four steps lead to the cell of TYPE. A nil TYPE,
      // or a list too short to have one, stands for an ordinary function.
      for (int i = 0; i < 4 && CONSP(tail); i++) tail = XCDR(tail);
      return !CONSP(tail) || NILP(XCAR(tail));
    }
  }
  if (SUBRP(object)) return !SUBR_SPECIAL_FORM_P(object);
  if (CLOSUREP(object) || MODULE_FUNCTIONP(object)) return true;
  return CONSP(object) && EQ(XCAR(object), Qlambda);
}

DEFUN("functionp", Ffunctionp, Sfunctionp, 1, 1, 0,
      "Return t if OBJECT is a function that `funcall' accepts.")
(lisp_object object) { return FUNCTIONP(object) ? Qt : Qnil; }

lisp_object lambda_arity(lisp_object fun) {
  lisp_object params;
  if (CLOSUREP(fun)) {
    params = AREF(fun, CLOSURE_ARGLIST);
    if (FIXNUMP(params)) return get_byte_code_arity(params);
  } else {
    eassert(CONSP(fun));
    lisp_object cdr = XCDR(fun);
    if (!CONSP(cdr)) xsignal1(Qinvalid_function, fun);
    params = XCAR(cdr);
  }
  // Counts while walking: (a b &optional c) gives (2 . 3). &rest ends the walk at once, so (a
  // &rest r) gives (1 . many), and what follows &rest is not checked here.
  intmax_t min = 0, max = 0;
  bool optional = false;
  for (; CONSP(params); params = XCDR(params)) {
    lisp_object param = XCAR(params);
    if (!SYMBOLP(param)) xsignal1(Qinvalid_function, fun);
    if (EQ(param, Qand_rest)) return Fcons(make_fixnum(min), Qmany);
    if (EQ(param, Qand_optional))
      optional = true;
    else {
      if (!optional) min++;
      max++;
    }
  }
  if (!NILP(params)) xsignal1(Qinvalid_function, fun);
  return Fcons(make_fixnum(min), make_fixnum(max));
}

DEFUN("func-arity", Ffunc_arity, Sfunc_arity, 1, 1, 0,
      "Return (MIN . MAX) for FUNCTION: its least and greatest number of arguments.\n"
      "MAX is `many' for any number, `unevalled' for a special form.")
(lisp_object function) {
  lisp_object original = function;
  for (;;) {
    function = indirect_function(function);
    // A macro is answered with the arity of its expander, which is the number of forms a call of
    // the macro may have.
    if (CONSP(function) && EQ(XCAR(function), Qmacro)) function = XCDR(function);
    if (SUBRP(function)) return Fsubr_arity(function);
    if (CLOSUREP(function)) return lambda_arity(function);
    if (MODULE_FUNCTIONP(function)) return module_function_arity(function);
    if (NILP(function)) xsignal1(Qvoid_function, original);
    if (!CONSP(function) || !SYMBOLP(XCAR(function))) xsignal1(Qinvalid_function, original);
    lisp_object head = XCAR(function);
    if (EQ(head, Qlambda)) return lambda_arity(function);
    if (!EQ(head, Qautoload)) xsignal1(Qinvalid_function, original);
    Fautoload_do_load(function, original, Qnil);
    function = original;
  }
}

DEFUN("commandp", Fcommandp, Scommandp, 1, 2, 0,
      "Return t if FUNCTION can be called interactively.\n"
      "Keyboard macros (strings and vectors) count unless FOR-CALL-INTERACTIVELY.")
(lisp_object function, lisp_object for_call_interactively) {
  lisp_object fun = indirect_function(function);
  if (NILP(fun)) return Qnil;
  bool ask_generic = false;  // an open closure: only interactive-form knows
  if (STRINGP(fun) || VECTORP(fun)) return NILP(for_call_interactively) ? Qt : Qnil;
  if (SUBRP(fun)) {
    if (XSUBR(fun)->intspec) return Qt;
  } else if (CLOSUREP(fun)) {
    // CLOSURE_INTERACTIVE is the index of the slot, so an object larger than that has the slot and
    // is a command. The next test is for one that ends just before it, where a docstring slot
    // holding something else leaves the question to interactive-form.
    if (PVSIZE(fun) > CLOSURE_INTERACTIVE) return Qt;
    if (PVSIZE(fun) == CLOSURE_INTERACTIVE) {
      lisp_object doc = AREF(fun, CLOSURE_DOC_STRING);
      ask_generic = !NILP(doc) && !valid_docstring_p(doc);
    }
  } else if (CONSP(fun)) {
    lisp_object head = XCAR(fun);
    if (EQ(head, Qautoload)) return NILP(Fnth(make_fixnum(3), fun)) ? Qnil : Qt;
    if (!EQ(head, Qlambda)) return Qnil;
    return NILP(Fassq(Qinteractive, CDR_SAFE(XCDR(fun)))) ? Qnil : Qt;
  } else
    return Qnil;
  for (lisp_object f = function; SYMBOLP(f) && !NILP(f); f = XSYMBOL(f)->function)
    if (!NILP(Fget(f, Qinteractive_form))) error("Found an 'interactive-form' property!");
  return ask_generic && !NILP(Finteractive_form(function)) ? Qt : Qnil;
}

// ===========================================================================
// Special forms.

DEFUN("progn", Fprogn, Sprogn, 0, UNEVALLED, 0,
      "Evaluate BODY in order and return the value of the last form.\n"
      "usage: (progn BODY...)")
(lisp_object body) {
  lisp_object value = Qnil;
  while (CONSP(body)) {
    lisp_object form = XCAR(body);
    // The rest is fetched before the form runs, so a form that replaces the cdr of its own cell
    // does not alter what is evaluated next.
    body = XCDR(body);
    value = eval_inline(form);
  }
  return value;
}

DEFUN("prog1", Fprog1, Sprog1, 1, UNEVALLED, 0,
      "Evaluate FIRST and BODY in order; return the value of FIRST.\n"
      "usage: (prog1 FIRST BODY...)")
(lisp_object args) {
  lisp_object value = eval_sub(XCAR(args));
  Fprogn(XCDR(args));
  return value;
}

// Evaluate the forms of ARGS until a value is nil (STOP_AT_NIL) or non-nil;
// that value, else the last one (VALUE when there are none).
static lisp_object eval_until(lisp_object args, lisp_object value, bool stop_at_nil) {
  while (CONSP(args)) {
    lisp_object form = XCAR(args);
    args = XCDR(args);
    value = eval_inline(form);
    // One comparison serves both callers: for and, STOP_AT_NIL is true and the loop ends at the
    // first nil; for or, it is false and the loop ends at the first value that is not nil.
    if (NILP(value) == stop_at_nil) break;
  }
  return value;
}

DEFUN("and", Fand, Sand, 0, UNEVALLED, 0,
      "Evaluate CONDITIONS until one is nil; return the last value (t for none).\n"
      "usage: (and CONDITIONS...)")
(lisp_object args) { return eval_until(args, Qt, true); }

DEFUN("or", For, Sor, 0, UNEVALLED, 0,
      "Evaluate CONDITIONS until one is non-nil and return that value; else nil.\n"
      "usage: (or CONDITIONS...)")
(lisp_object args) { return eval_until(args, Qnil, false); }

DEFUN("if", Fif, Sif, 2, UNEVALLED, 0,
      "If COND is non-nil, evaluate THEN, else the ELSE forms as a progn.\n"
      "usage: (if COND THEN ELSE...)")
(lisp_object args) {
  lisp_object cond = eval_inline(XCAR(args));
  if (!NILP(cond)) return eval_inline(XCAR(XCDR(args)));
  return Fprogn(XCDR(XCDR(args)));
}

DEFUN("cond", Fcond, Scond, 0, UNEVALLED, 0,
      "Try each clause (CONDITION BODY...) until CONDITION is non-nil;\n"
      "then return the value of BODY, or of CONDITION when BODY is empty.\n"
      "usage: (cond CLAUSES...)")
(lisp_object args) {
  lisp_object value = Qnil;
  while (CONSP(args)) {
    lisp_object clause = XCAR(args);
    args = XCDR(args);
    value = eval_sub(Fcar(clause));
    if (!NILP(value)) {
      if (!NILP(XCDR(clause))) value = Fprogn(XCDR(clause));
      break;
    }
  }
  return value;
}

DEFUN("while", Fwhile, Swhile, 1, UNEVALLED, 0,
      "While TEST is non-nil, evaluate BODY; the value is nil.\n"
      "usage: (while TEST BODY...)")
(lisp_object args) {
  lisp_object test = XCAR(args), body = XCDR(args);
  while (!NILP(eval_inline(test))) {
    // Needed in the loop itself: a test and body made only of variables or constants never go
    // through eval_form, so without this a loop such as (while t) could not be interrupted by a
    // quit.
    maybe_quit();
    Fprogn(body);
  }
  return Qnil;
}

DEFUN("quote", Fquote, Squote, 1, UNEVALLED, 0,
      "Return ARG unevaluated.\n"
      "usage: (quote ARG)")
(lisp_object args) {
  if (!NILP(XCDR(args))) xsignal2(Qwrong_number_of_arguments, Qquote, Flength(args));
  return XCAR(args);
}

DEFUN("setq", Fsetq, Ssetq, 0, UNEVALLED, 0,
      "Set each SYM to the value of its VAL, in order; return the last value.\n"
      "A lexically bound SYM is set in its lexical binding.\n"
      "usage: (setq [SYM VAL]...)")
(lisp_object args) {
  lisp_object value = Qnil, tail = args;
  for (ptrdiff_t nargs = 0; CONSP(tail); nargs += 2) {
    lisp_object sym = XCAR(tail);
    tail = XCDR(tail);
    // The missing value is noticed only when its variable is reached: (setq a 1 b) sets a first
    // and then signals with a count of 3.
    if (!CONSP(tail)) xsignal2(Qwrong_number_of_arguments, Qsetq, make_fixnum(nargs + 1));
    lisp_object form = XCAR(tail);
    tail = XCDR(tail);
    value = eval_inline(form);
    // Looked up after the value has been computed, so the pair found belongs to the environment as
    // the value form left it.
    lisp_object binding = SYMBOLP(sym) ? lexical_binding_of(sym) : Qnil;
    if (!NILP(binding))
      XSETCDR(binding, value);
    else if (BARE_SYMBOL_P(sym) && sym_redirect(XBARE_SYMBOL(sym)) == SYMBOL_PLAINVAL &&
             sym_trapped_write(XBARE_SYMBOL(sym)) == SYMBOL_UNTRAPPED_WRITE)
      XBARE_SYMBOL(sym)->val.value = value;  // what set does for a plain, unwatched variable
    else
      Fset(sym, value);
  }
  return value;
}

// The value of one let binding: nil for a bare symbol, else its one value form.
static lisp_object let_binding_value(lisp_object binding) {
  if (SYMBOLP(binding)) return Qnil;
  // The binding (x 1 2) is refused, while (x) passes and gives nil, because the value form of a
  // list that is too short is itself nil.
  if (!NILP(Fcdr(Fcdr(binding)))) signal_error("`let' bindings can have only one value-form", binding);
  return eval_inline(Fcar(Fcdr(binding)));
}

// Is VARIABLE bound lexically by a let in the current environment?
static bool binds_lexically(lisp_object variable) {
  // All three have to hold: a lexical scope is in force, the variable is not declared special for
  // the whole program, and no bare symbol in the environment, such as a defvar without a value
  // leaves, makes it dynamic here.
  return !NILP(Vinternal_interpreter_environment) && !sym_declared_special(XSYMBOL(variable)) &&
         !locally_special_p(variable);
}

DEFUN("let", Flet, Slet, 1, UNEVALLED, 0,
      "Bind the variables of VARLIST to their values, all computed first, and\n"
      "evaluate BODY.  A binding is SYMBOL (bound to nil) or (SYMBOL VALUEFORM).\n"
      "usage: (let VARLIST BODY...)")
(lisp_object args) {
  ptrdiff_t depth = specpdl_depth();
  lisp_object varlist = XCAR(args);
  ptrdiff_t n = list_length(varlist);
  lisp_object *values;
  SAFE_ALLOCA_LISP(values, n);  // a heap array goes with the final unbind_to

  ptrdiff_t count = 0;
  // The list was measured before any value form ran, and such a form may change it. Testing both
  // the count and the cell keeps a longer list from overrunning the array and a shorter one from
  // being read past its end.
  for (lisp_object tail = varlist; count < n && CONSP(tail); count++) {
    maybe_quit();
    lisp_object binding = XCAR(tail);
    tail = XCDR(tail);
    values[count] = let_binding_value(binding);
  }

  // The second pass begins after the last value is known, so value forms see none of the new
  // bindings. New lexical pairs are gathered in a local list and take effect together, while
  // dynamic variables are bound one by one.
  lisp_object lexenv = Vinternal_interpreter_environment;
  lisp_object tail = varlist;
  for (ptrdiff_t i = 0; i < count && CONSP(tail); i++) {
    lisp_object binding = XCAR(tail);
    tail = XCDR(tail);
    lisp_object var = SYMBOLP(binding) ? binding : Fcar(binding);
    CHECK_SYMBOL(var);
    if (binds_lexically(var))
      lexenv = Fcons(Fcons(var, values[i]), lexenv);
    else
      specbind(var, values[i]);
  }
  if (!BASE_EQ(lexenv, Vinternal_interpreter_environment)) bind_lexical_environment(lexenv);
  lisp_object value = Fprogn(XCDR(args));
  return unbind_to(depth, value);
}

DEFUN("let*", FletX, SletX, 1, UNEVALLED, 0,
      "Bind the variables of VARLIST in turn, each value computed with the\n"
      "earlier bindings in force, and evaluate BODY.\n"
      "usage: (let* VARLIST BODY...)")
(lisp_object args) {
  ptrdiff_t depth = specpdl_depth();
  lisp_object varlist = XCAR(args);
  bool env_bound = false;
  lisp_object tail = varlist;
  FOR_EACH_TAIL(tail) {
    lisp_object binding = XCAR(tail);
    lisp_object var = SYMBOLP(binding) ? binding : Fcar(binding);
    lisp_object value = let_binding_value(binding);
    CHECK_SYMBOL(var);
    if (binds_lexically(var)) {
      lisp_object lexenv = Fcons(Fcons(var, value), Vinternal_interpreter_environment);
      // Bound once, so that leaving restores it; later pairs are just added.
      if (env_bound)
        Vinternal_interpreter_environment = lexenv;
      else {
        bind_lexical_environment(lexenv);
        env_bound = true;
      }
    } else
      specbind(var, value);
  }
  CHECK_LIST_END(tail, varlist);
  lisp_object value = Fprogn(XCDR(args));
  return unbind_to(depth, value);
}

DEFUN("catch", Fcatch, Scatch, 1, UNEVALLED, 0,
      "Evaluate TAG, then BODY under a catch for that tag.\n"
      "A `throw' to it ends BODY and its value becomes the value of the catch.\n"
      "usage: (catch TAG BODY...)")
(lisp_object args) {
  lisp_object tag = eval_sub(XCAR(args));
  // The tag was evaluated before the handler exists, so a throw from the tag form goes to an outer
  // catch. Only the body runs under this one.
  return internal_catch(tag, Fprogn, XCDR(args));
}

static void run_unwind_forms(lisp_object forms) { Fprogn(forms); }

DEFUN("unwind-protect", Funwind_protect, Sunwind_protect, 1, UNEVALLED, 0,
      "Evaluate BODYFORM; evaluate UNWINDFORMS however it is left.\n"
      "The value is that of BODYFORM.\n"
      "usage: (unwind-protect BODYFORM UNWINDFORMS...)")
(lisp_object args) {
  ptrdiff_t depth = specpdl_depth();
  // Recorded before BODYFORM is evaluated, so the forms run on a normal return, on an error and on
  // a throw alike; in each case it is unbind_to that calls them. Their own value is discarded.
  record_unwind_protect(run_unwind_forms, XCDR(args));
  return unbind_to(depth, eval_sub(XCAR(args)));
}

DEFUN("condition-case", Fcondition_case, Scondition_case, 2, UNEVALLED, 0,
      "Evaluate BODYFORM; an error matching a handler's CONDITION-NAME runs\n"
      "that handler's BODY with VAR bound to the error object.  A handler\n"
      "(:success BODY...) runs with VAR bound to BODYFORM's value.\n"
      "usage: (condition-case VAR BODYFORM &rest HANDLERS)")
(lisp_object args) {
  lisp_object var = XCAR(args), bodyform = XCAR(XCDR(args)), handlers = XCDR(XCDR(args));
  return internal_lisp_condition_case(var, eval_sub, bodyform, handlers, Fprogn);
}

// ===========================================================================
// Variable definitions.

// Is purify-flag set?  (It is void until pure storage is built.)
static bool purifying() {
  lisp_object flag = find_symbol_value(Qpurify_flag);
  return !NILP(flag) && !BASE_EQ(flag, Qunbound);
}

// Record a definition in current-load-list once start-up has finished.
static void record_load_definition(lisp_object entry) {
  if (!initialized) return;
  lisp_object list = find_symbol_value(Qcurrent_load_list);
  if (!BASE_EQ(list, Qunbound)) Fset(Qcurrent_load_list, Fcons(entry, list));
}

DEFUN("internal--define-uninitialized-variable", Finternal__define_uninitialized_variable,
      Sinternal__define_uninitialized_variable, 1, 2, 0,
      "Define SYMBOL as a special variable, documented by DOC, without a value.")
(lisp_object symbol, lisp_object doc) {
  // Flag bits go only into symbols.
  CHECK_SYMBOL(symbol);
  if (!sym_declared_special(XSYMBOL(symbol))) {
    // A variable some enclosing scope binds lexically cannot become dynamic now.
    for (specpdl_entry *p = current_thread->specpdl_top; p > current_thread->specpdl_base;) {
      --p;
      // Such an entry holds the environment that was in force before a scope was entered, so this
      // finds variables of the scopes around the present one.
      if ((p->kind == specpdl_kind::let || p->kind == specpdl_kind::let_default) &&
          BASE_EQ(p->w1.obj, Qinternal_interpreter_environment) && CONSP(p->w2.obj) &&
          !NILP(Fassq(symbol, p->w2.obj)))
        signal_error("Defining as dynamic an already lexical var", symbol);
    }
  }
  set_sym_declared_special(XSYMBOL(symbol), true);
  if (!NILP(doc)) {
    if (purifying()) doc = purecopy(doc);
    Fput(symbol, Qvariable_documentation, doc);
  }
  record_load_definition(symbol);
  return Qnil;
}

lisp_object defvar(lisp_object symbol, lisp_object initvalue, lisp_object docstring, bool evaluate) {
  // Taken before the declaration and used to decide whether INITVALUE is needed. A variable that
  // already has a default keeps it, and the form is then not evaluated at all unless only a let
  // has given the value.
  bool had_default = !NILP(Fdefault_boundp(symbol));
  Finternal__define_uninitialized_variable(symbol, docstring);
  if (!had_default) {
    Fset_default(symbol, evaluate ? eval_sub(initvalue) : initvalue);
    return symbol;
  }
  // Only let-bound: the value goes to the top level, seen after the lets end.
  specpdl_entry *binding = default_toplevel_binding(symbol);
  // The outermost let saved the mark for a void variable, so the value seen now comes from a let
  // alone and would vanish with it.
  if (binding && BASE_EQ(binding->w2.obj, Qunbound)) {
    ptrdiff_t at = binding - current_thread->specpdl_base;  // evaluation may move the stack
    lisp_object value = evaluate ? eval_sub(initvalue) : initvalue;
    specpdl_at(at)->w2.obj = value;
  }
  return symbol;
}

DEFUN("defvar", Fdefvar, Sdefvar, 1, UNEVALLED, 0,
      "Define SYMBOL as a special variable with INITVALUE unless it has a value.\n"
      "Without INITVALUE, SYMBOL is dynamic only in the current lexical scope.\n"
      "usage: (defvar SYMBOL &optional INITVALUE DOCSTRING)")
(lisp_object args) {
  lisp_object sym = XCAR(args), tail = XCDR(args);
  CHECK_SYMBOL(sym);
  if (!NILP(tail)) {
    if (!NILP(CDR_SAFE(CDR_SAFE(tail)))) error("Too many arguments");
    return defvar(sym, XCAR(tail), CAR_SAFE(CDR_SAFE(tail)), true);
  }
  // Adds the bare symbol to the present environment without binding the environment.
  // locally_special_p finds it from then on, and it disappears when the enclosing scope restores
  // its own environment. In dynamic scope there is nothing to mark.
  if (!NILP(Vinternal_interpreter_environment) && !sym_declared_special(XSYMBOL(sym)))
    Vinternal_interpreter_environment = Fcons(strip_symbol(sym), Vinternal_interpreter_environment);
  return sym;
}

DEFUN("defvar-1", Fdefvar_1, Sdefvar_1, 2, 3, 0,
      "Like `defvar' with an INITVALUE that is already evaluated.")
(lisp_object sym, lisp_object initvalue, lisp_object docstring) {
  CHECK_SYMBOL(sym);
  return defvar(sym, initvalue, docstring, false);
}

DEFUN("defconst", Fdefconst, Sdefconst, 2, UNEVALLED, 0,
      "Define SYMBOL as a variable whose value is INITVALUE, always set.\n"
      "usage: (defconst SYMBOL INITVALUE [DOCSTRING])")
(lisp_object args) {
  lisp_object sym = XCAR(args), rest = XCDR(XCDR(args));
  CHECK_SYMBOL(sym);
  if (!NILP(CDR_SAFE(rest))) error("Too many arguments");
  // Evaluated before Fdefconst_1 declares the variable special, so an error in the value form
  // leaves the symbol as it was.
  lisp_object value = eval_sub(XCAR(XCDR(args)));
  return Fdefconst_1(sym, value, CAR_SAFE(rest));
}

DEFUN("defconst-1", Fdefconst_1, Sdefconst_1, 2, 3, 0,
      "Like `defconst' with an INITVALUE that is already evaluated.")
(lisp_object sym, lisp_object initvalue, lisp_object docstring) {
  CHECK_SYMBOL(sym);
  Finternal__define_uninitialized_variable(sym, docstring);
  if (purifying()) initvalue = purecopy(initvalue);
  Fset_default(sym, initvalue);
  Fput(sym, Qrisky_local_variable, Qt);
  return sym;
}

DEFUN("internal-make-var-non-special", Finternal_make_var_non_special, Sinternal_make_var_non_special, 1, 1, 0,
      "Make SYMBOL lexically bindable again.")
(lisp_object symbol) {
  CHECK_SYMBOL(symbol);
  set_sym_declared_special(XSYMBOL(symbol), false);
  return Qnil;
}

DEFUN("special-variable-p", Fspecial_variable_p, Sspecial_variable_p, 1, 1, 0,
      "Return t if SYMBOL is declared special (always dynamically bound).")
(lisp_object symbol) {
  CHECK_SYMBOL(symbol);
  return sym_declared_special(XSYMBOL(symbol)) ? Qt : Qnil;
}

static bool let_bound_p(lisp_object symbol) {
  for (specpdl_entry *p = current_thread->specpdl_top; p > current_thread->specpdl_base;) {
    --p;
    if ((p->kind == specpdl_kind::let || p->kind == specpdl_kind::let_local || p->kind == specpdl_kind::let_default) &&
        BASE_EQ(p->w1.obj, symbol))
      return true;
  }
  return false;
}

DEFUN("defvaralias", Fdefvaralias, Sdefvaralias, 2, 3, 0,
      "Make NEW-ALIAS a variable alias for BASE-VARIABLE and return BASE-VARIABLE.\n"
      "Both become special.  When BASE-VARIABLE is void it takes NEW-ALIAS's value.")
(lisp_object new_alias, lisp_object base_variable, lisp_object docstring) {
  CHECK_SYMBOL(new_alias);
  CHECK_SYMBOL(base_variable);
  new_alias = strip_symbol(new_alias);
  base_variable = strip_symbol(base_variable);
  lisp_symbol *alias = XSYMBOL(new_alias), *base = XSYMBOL(base_variable);
  // The name is read at each use: the warning and the watchers run Lisp,
  // which may move string data.
  auto name = [alias] { return SSDATA(alias->name); };

  if (sym_trapped_write(alias) == SYMBOL_NOWRITE) error("Cannot make a constant an alias: %s", name());
  // Walks to the end of the base's own alias chain. If b already is an alias of a, making a an
  // alias of b would close a circle, and lookups that follow the chain would not end; meeting the
  // new alias on the way is therefore an error.
  for (lisp_symbol *s = base;; s = s->val.alias) {
    if (s == alias) xsignal1(Qcyclic_variable_indirection, base_variable);
    if (sym_redirect(s) != SYMBOL_VARALIAS) break;
  }
  if (sym_redirect(alias) == SYMBOL_LOCALIZED) error("Don't know how to make a buffer-local variable an alias: %s", name());
  if (sym_redirect(alias) == SYMBOL_FORWARDED) error("Cannot make a built-in variable an alias: %s", name());

  lisp_object alias_value = find_symbol_value(new_alias), base_value = find_symbol_value(base_variable);
  if (BASE_EQ(base_value, Qunbound))
    set_internal(base_variable, alias_value, Qnil, SET_INTERNAL_BIND);
  else if (!BASE_EQ(alias_value, Qunbound) && !EQ(alias_value, base_value)) {
    lisp_object message = call(Qformat_message, build_string("Overwriting value of `%s' by aliasing to `%s'"),
                               new_alias, base_variable);
    call(Qdisplay_warning, list3(Qdefvaralias, Qlosing_value, new_alias), message);
  }
  if (let_bound_p(new_alias)) error("Don't know how to make a let-bound variable an alias: %s", name());
  if (sym_trapped_write(alias) == SYMBOL_TRAPPED_WRITE)
    notify_variable_watchers(new_alias, base_variable, Qdefvaralias, Qnil);

  set_sym_declared_special(alias, true);
  set_sym_declared_special(base, true);
  set_sym_redirect(alias, SYMBOL_VARALIAS);
  alias->val.alias = base;
  // The alias takes over the base's treatment of writes, so a base that is constant or watched is
  // handled the same way under the new name.
  set_sym_trapped_write(alias, sym_trapped_write(base));
  record_load_definition(new_alias);
  Fput(new_alias, Qvariable_documentation, docstring);
  return base_variable;
}

// ===========================================================================
// Macro expansion and autoloading.

DEFUN("macroexpand", Fmacroexpand, Smacroexpand, 1, 2, 0,
      "Expand FORM while it is a macro call, and return the result.\n"
      "ENVIRONMENT is an alist of (NAME . EXPANDER); a nil EXPANDER keeps NAME\n"
      "from being expanded.")
(lisp_object form, lisp_object environment) {
  while (CONSP(form)) {
    lisp_object sym = XCAR(form), def = sym, entry = Qnil;
    // Follows a function cell that holds another symbol, asking ENVIRONMENT again at each name. A
    // local macro thus also applies to a name that reaches it only through an alias.
    while (SYMBOLP(def)) {
      maybe_quit();
      sym = def;
      entry = Fassq(sym, environment);
      if (!NILP(entry)) break;
      def = XSYMBOL(sym)->function;
      if (NILP(def)) break;
    }
    lisp_object expander;
    if (!NILP(entry)) {
      expander = XCDR(entry);
      if (NILP(expander)) return form;  // shadowed: not to be expanded
    } else {
      // Only an autoload declared as a macro is loaded. For another one the object comes back
      // unchanged, fails the macro test below, and the form is returned without loading a file.
      def = Fautoload_do_load(def, sym, Qmacro);
      if (!CONSP(def) || !EQ(XCAR(def), Qmacro)) return form;
      expander = XCDR(def);
    }
    lisp_object expansion = apply1(expander, XCDR(form));
    // An expander may hand back the very form it was given to decline. Without this test the loop
    // would expand the same form forever.
    if (BASE_EQ(expansion, form)) return form;
    form = expansion;
  }
  return form;
}

// ===========================================================================
// The control macros.  A call evaluated as it stands is expanded again at
// every evaluation, so their expanders are native: each builds its expansion
// and nothing else, where an interpreted expander would also cons its
// argument bindings.  The expansions are those of the obvious backquote
// definitions, every spliced list copied.

// The conses of an expansion, noted while eval expands a call (see
// eval_macro_call).
static lisp_object econs(lisp_object car, lisp_object cdr) {
  lisp_object c = Fcons(car, cdr);
  // Null unless eval is expanding a call natively, so an expander called in any other way just
  // conses. Beyond the array's size the cons is made all the same and only counted.
  if (expansion_cells *r = noting_expansion) {
    if (r->n < EXPANSION_CELLS_MAX) r->cell[r->n] = XCONS(c);
    r->n++;
  }
  return c;
}
static lisp_object elist1(lisp_object a) { return econs(a, Qnil); }
static lisp_object elist2(lisp_object a, lisp_object b) { return econs(a, elist1(b)); }
static lisp_object elist3(lisp_object a, lisp_object b, lisp_object c) { return econs(a, elist2(b, c)); }
static lisp_object elist4(lisp_object a, lisp_object b, lisp_object c, lisp_object d) {
  return econs(a, elist3(b, c, d));
}
static lisp_object evalues_then(ptrdiff_t n, const lisp_object *v, lisp_object last) {
  while (n > 0) last = econs(v[--n], last);
  return last;
}
static lisp_object elist_from_array(ptrdiff_t n, const lisp_object *v) { return evalues_then(n, v, Qnil); }

// A copy of the proper list LIST (signals wrong-type-argument listp
// otherwise).  Eval notes conses only for lists it found proper.
static lisp_object copy_list(lisp_object list) {
  // Eight places are enough here: expand_natively accepts a loop spec of at most eight elements,
  // and what is copied is the part of it behind the first two. Fappend is avoided on this path
  // because its conses would not be noted.
  if (noting_expansion) {
    lisp_object v[8];
    ptrdiff_t n = 0;
    for (lisp_object tail = list; CONSP(tail) && n < 8; tail = XCDR(tail)) v[n++] = XCAR(tail);
    return elist_from_array(n, v);
  }
  lisp_object args[] = {list, Qnil};
  return Fappend(2, args);
}

// The names of the uninterned variables the loop macros bind.
static lisp_object Vdolist_tail_name, Vdotimes_count_name, Vdotimes_counter_name;

DEFUN("when", Fwhen, Swhen, 1, MANY, 0,
      "If COND is non-nil, run BODY and return its last value.\n"
      "usage: (when COND BODY...)")
(ptrdiff_t nargs, lisp_object *args) {
  // (when c a b) becomes (if c (progn a b)). Without a body the progn is empty and the value is
  // nil, but the condition is still evaluated.
  return elist3(Qif, args[0], econs(Qprogn, elist_from_array(nargs - 1, args + 1)));
}

DEFUN("unless", Funless, Sunless, 1, MANY, 0,
      "If COND is nil, run BODY and return its last value.\n"
      "usage: (unless COND BODY...)")
(ptrdiff_t nargs, lisp_object *args) {
  // (unless c a b) becomes (if c nil a b). The else part of if takes any number of forms, so no
  // progn is needed.
  return econs(Qif, econs(args[0], econs(Qnil, elist_from_array(nargs - 1, args + 1))));
}

DEFUN("push", Fpush, Spush, 2, 2, 0,
      "Cons NEWELT onto the list held by the variable PLACE.")
(lisp_object newelt, lisp_object place) {
  // (push x l) becomes (setq l (cons x l)). PLACE has to be a variable, as setq accepts nothing
  // else, and x is evaluated before l is read.
  return elist3(Qsetq, place, elist3(Qcons, newelt, place));
}

DEFUN("pop", Fpop, Spop, 1, 1, 0,
      "Take the first element off the list held by the variable PLACE; return it.")
(lisp_object place) {
  // (pop l) becomes (car-safe (prog1 l (setq l (cdr l)))). prog1 keeps the old list while the
  // variable moves on, and the element is taken from that old list; an empty list gives nil.
  return elist2(Qcar_safe, elist3(Qprog1, place, elist3(Qsetq, place, elist2(Qcdr, place))));
}

DEFUN("dolist", Fdolist, Sdolist, 1, MANY, 0,
      "Run BODY with VAR bound to each element of LIST in turn, then return\n"
      "the value of RESULT (nil when there is none).\n"
      "usage: (dolist (VAR LIST [RESULT...]) BODY...)")
(ptrdiff_t nargs, lisp_object *args) {
  // (dolist (x l r) b) becomes (let ((tail l)) (while tail (let ((x (car tail))) b (setq tail (cdr
  // tail)))) r). The tail symbol is new and uninterned in each expansion, so a variable called
  // tail in BODY is another one. LIST is evaluated once.
  lisp_object spec = args[0], tail = Fmake_symbol(Vdolist_tail_name);
  lisp_object list = Fcar(Fcdr(spec)), var = Fcar(spec);
  lisp_object step = elist1(elist3(Qsetq, tail, elist2(Qcdr, tail)));
  lisp_object each =
      econs(Qlet, econs(elist1(elist2(var, elist2(Qcar, tail))), evalues_then(nargs - 1, args + 1, step)));
  return econs(Qlet, econs(elist1(elist2(tail, list)), econs(elist3(Qwhile, tail, each), copy_list(Fcdr(Fcdr(spec))))));
}

DEFUN("dotimes", Fdotimes, Sdotimes, 1, MANY, 0,
      "Run BODY with VAR bound to 0, 1, ... below the value of COUNT, then\n"
      "return the value of RESULT with VAR bound to COUNT (nil when there is\n"
      "none).  Each round binds VAR afresh, so closures made in BODY keep their own.\n"
      "usage: (dotimes (VAR COUNT [RESULT...]) BODY...)")
(ptrdiff_t nargs, lisp_object *args) {
  // (dotimes (i n r) b) becomes (let ((count n) (counter 0)) (while (< counter count) (let ((i
  // counter)) b) (setq counter (1+ counter))) (let ((i counter)) r)). Assigning to i in BODY does
  // not change the number of rounds, because the hidden counter drives the loop.
  lisp_object spec = args[0];
  lisp_object count = Fmake_symbol(Vdotimes_count_name), counter = Fmake_symbol(Vdotimes_counter_name);
  lisp_object bindings = elist2(elist2(count, Fcar(Fcdr(spec))), elist2(counter, make_fixnum(0)));
  lisp_object var = Fcar(spec);
  lisp_object each = econs(Qlet, econs(elist1(elist2(var, counter)), elist_from_array(nargs - 1, args + 1)));
  lisp_object loop =
      elist4(Qwhile, elist3(Qlss, counter, count), each, elist3(Qsetq, counter, elist2(Qadd1, counter)));
  lisp_object result = Fcdr(Fcdr(spec));
  if (!NILP(result)) result = elist1(econs(Qlet, econs(elist1(elist2(Fcar(spec), counter)), copy_list(result))));
  return econs(Qlet, econs(bindings, econs(loop, result)));
}

// Up to MAX elements of the proper list LIST into V; their count, or -1 for
// a longer, dotted or circular list.
static ptrdiff_t short_list_elements(lisp_object list, lisp_object *v, ptrdiff_t max) {
  ptrdiff_t n = 0;
  for (; CONSP(list); list = XCDR(list)) {
    // Tested before the store, so the array cannot overflow, and a circular list ends here as
    // well. With a maximum of 8, a ninth element gives -1.
    if (n == max) return -1;
    v[n++] = XCAR(list);
  }
  return NILP(list) ? n : -1;
}

// A well-formed call of one of the control macros above is expanded by its
// primitive at once: for such a call it runs no Lisp, cannot quit and does
// not signal, so nobody could see the expander's frame or the bindings of
// lexical-binding and macroexp--dynvars, and they are skipped.  Anything
// that could see them (a watcher of either variable, a pending quit or
// signal work, a debugger waiting for the next call, the depth limit, a call
// that will signal) takes the general way.  False when it does not apply;
// else CELLS holds the conses of the expansion.
static bool expand_natively(lisp_object expander, lisp_object args, lisp_object *expansion,
                            expansion_cells *cells) {
  if (!SUBRP(expander)) return false;
  lisp_subr *subr = XSUBR(expander);
  bool takes_spec = subr == &Sdolist || subr == &Sdotimes;  // ARGS[0] is (VAR FORM RESULT...)
  if (!takes_spec && subr != &Swhen && subr != &Sunless && subr != &Spush && subr != &Spop) return false;
  if (sym_trapped_write(XSYMBOL(Qlexical_binding)) != SYMBOL_UNTRAPPED_WRITE ||
      sym_trapped_write(XSYMBOL(Qmacroexp__dynvars)) != SYMBOL_UNTRAPPED_WRITE)
    return false;
  if (!NILP(Vquit_flag) || pending_signals || debug_on_next_call ||
      current_thread->eval_depth >= max_lisp_eval_depth)
    return false;
  lisp_object vals[16], spec[8];
  ptrdiff_t n = short_list_elements(args, vals, 16);
  // A call with a wrong number of arguments, or with more than 16 of them, goes the general way.
  // There the expander is called with a frame, and a count error is signalled in the usual manner.
  if (n < subr->min_args || (subr->max_args != MANY && n > subr->max_args)) return false;
  if (takes_spec && short_list_elements(vals[0], spec, 8) < 0) return false;
  cells->n = 0;
  // Set only around the expander's call, so that econs notes the conses of this expansion and no
  // others. If the call leaves by a signal, signal_or_quit clears it in place of the line below.
  noting_expansion = cells;
  *expansion = funcall_subr(subr, n, vals);
  noting_expansion = nullptr;
  return true;
}

// Make the primitives above the expanders of their macros.
static void define_native_macros() {
  // Wraps what the function cell holds as (macro . PRIMITIVE), so the primitives must already be
  // in place. A second run would wrap them twice, and the expander would no longer be a primitive.
  for (lisp_object sym : {Qwhen, Qunless, Qpush, Qpop, Qdolist, Qdotimes})
    XBARE_SYMBOL(sym)->function = Fcons(Qmacro, XBARE_SYMBOL(sym)->function);
  Vdolist_tail_name = make_pure_c_string("tail", 4);
  staticpro(&Vdolist_tail_name);
  Vdotimes_count_name = make_pure_c_string("count", 5);
  staticpro(&Vdotimes_count_name);
  Vdotimes_counter_name = make_pure_c_string("counter", 7);
  staticpro(&Vdotimes_counter_name);
}

static bool autoload_p(lisp_object object) { return CONSP(object) && EQ(XCAR(object), Qautoload); }

DEFUN("autoload", Fautoload, Sautoload, 2, 5, 0,
      "Define FUNCTION to load FILE when it is first called.\n"
      "TYPE nil: a function; t or macro: a macro; keymap: a keymap.  Nothing\n"
      "changes when FUNCTION already has a definition other than an autoload.")
(lisp_object function, lisp_object file, lisp_object docstring, lisp_object interactive, lisp_object type) {
  CHECK_SYMBOL(function);
  CHECK_STRING(file);
  lisp_object old = XSYMBOL(function)->function;
  if (!NILP(old) && !autoload_p(old)) return Qnil;
  // Pure copies of different autoloads must not be shared.
  if (purifying() && BASE_EQ(docstring, make_fixnum(0)))
    docstring = make_fixnum(intptr_t(XLI(function)) >> GCTYPEBITS);
  return Fdefalias(function, list5(Qautoload, file, docstring, interactive, type), Qnil);
}

// Undo what the failed load of an autoload's file defined; OLDQUEUE is the
// queue in force before the load.
static void undo_autoload(lisp_object oldqueue) {
  lisp_object queue = Vautoload_queue;
  Vautoload_queue = oldqueue;
  // After a successful load the queue is t, which is no cons, so nothing is undone. Otherwise a
  // record (0 . FEATURES) brings back the old feature list, and a symbol gets back the earlier
  // definition found in its function-history.
  for (; CONSP(queue); queue = XCDR(queue)) {
    lisp_object record = XCAR(queue);
    if (CONSP(record) && BASE_EQ(XCAR(record), make_fixnum(0)))
      Vfeatures = XCDR(record);
    else
      Ffset(record, Fcar(Fcdr(Fget(record, Qfunction_history))));
  }
}

lisp_object load_with_autoload_queue(lisp_object file, lisp_object noerror, lisp_object nomessage,
                                     lisp_object nosuffix, lisp_object mustsuffix) {
  ptrdiff_t depth = specpdl_depth();
  record_unwind_protect(undo_autoload, Vautoload_queue);
  Vautoload_queue = Qt;
  lisp_object result = call(Qload, file, noerror, nomessage, nosuffix, mustsuffix);
  Vautoload_queue = Qt;  // success: the undo finds nothing to do
  return unbind_to(depth, result);
}

DEFUN("autoload-do-load", Fautoload_do_load, Sautoload_do_load, 1, 3, 0,
      "Load FUNDEF's file when it is an autoload object, and return the new\n"
      "definition of FUNNAME; any other FUNDEF is returned as it is.\n"
      "MACRO-ONLY `macro' loads only the autoloads of macros.")
(lisp_object fundef, lisp_object funname, lisp_object macro_only) {
  if (!autoload_p(fundef)) return fundef;
  lisp_object kind = Fnth(make_fixnum(4), fundef);
  bool macro = EQ(kind, Qt) || EQ(kind, Qmacro);
  if (EQ(macro_only, Qmacro) && !macro) return fundef;
  if (!NILP(funname)) CHECK_SYMBOL(funname);
  // The autoload of a macro does not pass on a wish to ignore load errors. For other functions a
  // non-nil MACRO_ONLY does, and the result is then nil whether or not the file defined anything.
  lisp_object ignore_errors = macro ? Qnil : macro_only;
  lisp_object file = Fcar(Fcdr(fundef));
  load_with_autoload_queue(file, ignore_errors, Qt, Qnil, Qt);
  if (!NILP(ignore_errors) || NILP(funname)) return Qnil;
  lisp_object fun = indirect_function(funname);
  // A definition still equal to the autoload means that the file did not define the function.
  // Returning it would make eval_form and funcall_general load the file again without end, so this
  // ends in an error.
  if (NILP(Fequal(fun, fundef))) return fun;
  // Name the file the loader recorded last, or the autoload's own file when
  // there is no such record.
  lisp_object history = find_symbol_value(Qload_history);
  lisp_object loaded = BASE_EQ(history, Qunbound) ? Qnil : CAR_SAFE(CAR_SAFE(history));
  if (!STRINGP(loaded)) loaded = file;
  error("Autoloading file %s failed to define function %s", STRINGP(loaded) ? SSDATA(loaded) : "",
        SSDATA(SYMBOL_NAME(funname)));
}

// ===========================================================================
// Hooks.

lisp_object run_hook_with_args(ptrdiff_t nargs, lisp_object *args, lisp_object (*caller)(ptrdiff_t, lisp_object *)) {
  if (NILP(Vrun_hooks)) return Qnil;  // still bootstrapping
  // Kept aside because args[0] is overwritten with each function in turn, while the name is still
  // needed to fetch the default value when the list contains t.
  lisp_object hook = args[0];
  lisp_object value = find_symbol_value(hook);
  if (BASE_EQ(value, Qunbound) || NILP(value)) return Qnil;
  // A function may itself be a cons, as a lambda list is, so being a list does not prove that the
  // value is a list of functions. A single function is called once with the arguments as given.
  if (!CONSP(value) || FUNCTIONP(value)) {
    args[0] = value;
    return caller(nargs, args);
  }
  lisp_object result = Qnil;
  for (; CONSP(value) && NILP(result); value = XCDR(value)) {
    if (!EQ(XCAR(value), Qt)) {
      args[0] = XCAR(value);
      result = caller(nargs, args);
      continue;
    }
    // t in a buffer-local value: run the global functions here.
    lisp_object global = Fdefault_value(hook);
    if (NILP(global)) continue;
    if (!CONSP(global) || EQ(XCAR(global), Qlambda)) {
      args[0] = global;
      result = caller(nargs, args);
      continue;
    }
    for (; CONSP(global) && NILP(result); global = XCDR(global)) {
      args[0] = XCAR(global);
      // A t inside the default value is passed over: it stands for the default, and following it
      // from here would run the same list again.
      if (!EQ(args[0], Qt)) result = caller(nargs, args);
    }
  }
  return result;
}

static lisp_object funcall_ignoring_value(ptrdiff_t nargs, lisp_object *args) {
  Ffuncall(nargs, args);
  return Qnil;
}

// Turns the answer round for run_hook_with_args, which stops at the first non-nil result: a
// function returning nil becomes t and ends the loop, and any other value lets it go on.
static lisp_object funcall_until_failure(ptrdiff_t nargs, lisp_object *args) {
  return NILP(Ffuncall(nargs, args)) ? Qt : Qnil;
}

// ARGS is (FUNCTION WRAP-FUNCTION ARGS...): call (WRAP-FUNCTION FUNCTION ARGS...).
static lisp_object funcall_wrapped(ptrdiff_t nargs, lisp_object *args) {
  // Swaps function and wrapper for the call and swaps them back afterwards. run_hook_with_args
  // uses the same array for the next function, stores it in args[0] and counts on finding the
  // wrapper in args[1] again.
  lisp_object wrapper = args[1];
  args[1] = args[0];
  args[0] = wrapper;
  lisp_object result = Ffuncall(nargs, args);
  args[0] = args[1];
  args[1] = wrapper;
  return result;
}

void run_hook(lisp_object hook) { run_hook_with_args(1, &hook, funcall_ignoring_value); }

void run_hook_with_args_2(lisp_object hook, lisp_object arg1, lisp_object arg2) {
  lisp_object args[] = {hook, arg1, arg2};
  run_hook_with_args(3, args, funcall_ignoring_value);
}

DEFUN("run-hooks", Frun_hooks, Srun_hooks, 0, MANY, 0,
      "Run each of HOOKS, calling its functions without arguments.\n"
      "A hook is a variable whose value is a function or a list of functions.\n"
      "usage: (run-hooks &rest HOOKS)")
(ptrdiff_t nargs, lisp_object *args) {
  for (ptrdiff_t i = 0; i < nargs; i++) run_hook(args[i]);
  return Qnil;
}

DEFUN("run-hook-with-args", Frun_hook_with_args, Srun_hook_with_args, 1, MANY, 0,
      "Call every function of HOOK with ARGS; return nil.\n"
      "usage: (run-hook-with-args HOOK &rest ARGS)")
(ptrdiff_t nargs, lisp_object *args) { return run_hook_with_args(nargs, args, funcall_ignoring_value); }

DEFUN("run-hook-with-args-until-success", Frun_hook_with_args_until_success, Srun_hook_with_args_until_success, 1,
      MANY, 0,
      "Call the functions of HOOK with ARGS until one returns non-nil; return that.\n"
      "usage: (run-hook-with-args-until-success HOOK &rest ARGS)")
(ptrdiff_t nargs, lisp_object *args) { return run_hook_with_args(nargs, args, Ffuncall); }

DEFUN("run-hook-with-args-until-failure", Frun_hook_with_args_until_failure, Srun_hook_with_args_until_failure, 1,
      MANY, 0,
      "Call the functions of HOOK with ARGS until one returns nil; then return nil,\n"
      "else t.\n"
      "usage: (run-hook-with-args-until-failure HOOK &rest ARGS)")
(ptrdiff_t nargs, lisp_object *args) {
  // The second inversion: a non-nil result means that some function returned nil, so the answer is
  // nil. A hook without functions gives nil inside and therefore t here.
  return NILP(run_hook_with_args(nargs, args, funcall_until_failure)) ? Qt : Qnil;
}

DEFUN("run-hook-wrapped", Frun_hook_wrapped, Srun_hook_wrapped, 2, MANY, 0,
      "Call (WRAP-FUNCTION FUN ARGS...) for each function FUN of HOOK until one\n"
      "call returns non-nil; return that value, or nil.\n"
      "usage: (run-hook-wrapped HOOK WRAP-FUNCTION &rest ARGS)")
(ptrdiff_t nargs, lisp_object *args) { return run_hook_with_args(nargs, args, funcall_wrapped); }

// ===========================================================================
// Start-up.

void init_eval_once_for_pdumper() {
  const ptrdiff_t size = 50;
  auto *block = static_cast<specpdl_entry *>(xmalloc((size + 1) * sizeof(specpdl_entry)));
  // The first slot stays out of use below the base. grow_specpdl_allocation relies on this layout
  // when it computes the start of the block from the base.
  main_thread.specpdl_base = block + 1;
  main_thread.specpdl_end = main_thread.specpdl_base + size;
  main_thread.specpdl_top = main_thread.specpdl_base;
}

void init_eval_once() { pdumper_do_now_and_after_load(init_eval_once_for_pdumper); }

void init_eval() {
  lisp_thread *t = current_thread;
  // Empties the stack without undoing its entries: when this runs again, bindings and cleanups
  // left from before are dropped, not carried out.
  t->specpdl_top = t->specpdl_base;
  if (!t->handler_sentinel) t->handler_sentinel = static_cast<handler *>(xzalloc(sizeof(handler)));
  // The first push reuses the sentinel itself as the bottom catch.  Started
  // again (after a stack overflow), the records made before stay for reuse.
  handler *s = t->handler_sentinel;
  handler *made = s->next_free;
  s->next_free = s;
  t->handlers = s;
  handler *bottom = push_handler(Qunbound, HANDLER_CATCH);
  eassert(bottom == s);
  bottom->next_free = made;
  // push_handler linked the record to itself as its own outer neighbour. The null ends the list,
  // and the loops that search for a handler stop there.
  bottom->next = nullptr;
  t->eval_depth = 0;
  reset_bc_thread(&t->bytecode_state);
  Vquit_flag = Qnil;
  debug_on_next_call = false;
  internal_when_entered_debugger = -1;
}

// The standard error symbols; a parent precedes its children.
static const struct {
  lisp_object name;
  const char *message;
  lisp_object parent;
} standard_errors[] = {
    {Qminibuffer_quit, "Quit", Qquit},
    {Quser_error, "", Qerror},
    {Qwrong_length_argument, "Wrong length argument", Qerror},
    {Qwrong_type_argument, "Wrong type argument", Qerror},
    {Qtype_mismatch, "Types do not match", Qerror},
    {Qargs_out_of_range, "Args out of range", Qerror},
    {Qvoid_function, "Symbol's function definition is void", Qerror},
    {Qcyclic_function_indirection, "Symbol's chain of function indirections contains a loop", Qerror},
    {Qcyclic_variable_indirection, "Symbol's chain of variable indirections contains a loop", Qerror},
    {Qcircular_list, "List contains a loop", Qerror},
    {Qvoid_variable, "Symbol's value as variable is void", Qerror},
    {Qsetting_constant, "Attempt to set a constant symbol", Qerror},
    {Qtrapping_constant, "Attempt to trap writes to a constant symbol", Qerror},
    {Qinvalid_read_syntax, "Invalid read syntax", Qerror},
    {Qinvalid_function, "Invalid function", Qerror},
    {Qwrong_number_of_arguments, "Wrong number of arguments", Qerror},
    {Qno_catch, "No catch for tag", Qerror},
    {Qend_of_file, "End of file during parsing", Qerror},
    {Qarith_error, "Arithmetic error", Qerror},
    {Qbeginning_of_buffer, "Beginning of buffer", Qerror},
    {Qend_of_buffer, "End of buffer", Qerror},
    {Qbuffer_read_only, "Buffer is read-only", Qerror},
    {Qtext_read_only, "Text is read-only", Qbuffer_read_only},
    {Qinhibited_interaction, "User interaction while inhibited", Qerror},
    {Qdomain_error, "Arithmetic domain error", Qarith_error},
    {Qrange_error, "Arithmetic range error", Qarith_error},
    {Qsingularity_error, "Arithmetic singularity error", Qdomain_error},
    {Qoverflow_error, "Arithmetic overflow error", Qrange_error},
    {Qunderflow_error, "Arithmetic underflow error", Qrange_error},
    {Qrecursion_error, "Excessive recursive calling error", Qerror},
    {Qexcessive_lisp_nesting, "Lisp nesting exceeds `max-lisp-eval-depth'", Qrecursion_error},
    {Qexcessive_variable_binding, "Variable binding depth exceeds max-specpdl-size", Qrecursion_error},
};

static void syms_of_errors() {
  DEFSYM(Qerror_conditions, "error-conditions");
  DEFSYM(Qerror_message, "error-message");
  DEFSYM(Qquit, "quit");
  DEFSYM(Qminibuffer_quit, "minibuffer-quit");
  DEFSYM(Quser_error, "user-error");
  DEFSYM(Qwrong_length_argument, "wrong-length-argument");
  DEFSYM(Qwrong_type_argument, "wrong-type-argument");
  DEFSYM(Qtype_mismatch, "type-mismatch");
  DEFSYM(Qargs_out_of_range, "args-out-of-range");
  DEFSYM(Qvoid_function, "void-function");
  DEFSYM(Qcyclic_function_indirection, "cyclic-function-indirection");
  DEFSYM(Qcyclic_variable_indirection, "cyclic-variable-indirection");
  DEFSYM(Qcircular_list, "circular-list");
  DEFSYM(Qvoid_variable, "void-variable");
  DEFSYM(Qsetting_constant, "setting-constant");
  DEFSYM(Qtrapping_constant, "trapping-constant");
  DEFSYM(Qinvalid_read_syntax, "invalid-read-syntax");
  DEFSYM(Qinvalid_function, "invalid-function");
  DEFSYM(Qwrong_number_of_arguments, "wrong-number-of-arguments");
  DEFSYM(Qno_catch, "no-catch");
  DEFSYM(Qend_of_file, "end-of-file");
  DEFSYM(Qarith_error, "arith-error");
  DEFSYM(Qbeginning_of_buffer, "beginning-of-buffer");
  DEFSYM(Qend_of_buffer, "end-of-buffer");
  DEFSYM(Qbuffer_read_only, "buffer-read-only");
  DEFSYM(Qtext_read_only, "text-read-only");
  DEFSYM(Qinhibited_interaction, "inhibited-interaction");
  DEFSYM(Qdomain_error, "domain-error");
  DEFSYM(Qrange_error, "range-error");
  DEFSYM(Qsingularity_error, "singularity-error");
  DEFSYM(Qoverflow_error, "overflow-error");
  DEFSYM(Qunderflow_error, "underflow-error");
  DEFSYM(Qrecursion_error, "recursion-error");
  DEFSYM(Qexcessive_lisp_nesting, "excessive-lisp-nesting");
  DEFSYM(Qexcessive_variable_binding, "excessive-variable-binding");

  // The two roots are set by hand, because define_error needs a parent that already has a
  // condition list. quit does not have error among its conditions, so a handler for error does not
  // take a quit.
  Fput(Qerror, Qerror_conditions, pure_cons(Qerror, Qnil));
  Fput(Qerror, Qerror_message, make_pure_c_string("error", 5));
  Fput(Qquit, Qerror_conditions, pure_cons(Qquit, Qnil));
  Fput(Qquit, Qerror_message, make_pure_c_string("Quit", 4));
  for (const auto &e : standard_errors) define_error(e.name, e.message, e.parent);
}

void syms_of_eval() {
  DEFSYM(Qdebug, "debug");
  DEFSYM(Qtop_level, "top-level");
  DEFSYM(Qkill_rerid, "kill-rerid");
  DEFSYM(Qthrow_on_input, "throw-on-input");
  DEFSYM(Qnum_nonmacro_input_events, "num-nonmacro-input-events");
  DEFSYM(QCsuccess, ":success");
  DEFSYM(QCdebug_on_exit, ":debug-on-exit");
  DEFSYM(Qinternal_interpreter_environment, "internal-interpreter-environment");
  DEFSYM(Qdebugger, "debugger");
  DEFSYM(Qdebug_early, "debug-early");
  DEFSYM(Qdebugger_may_continue, "debugger-may-continue");
  DEFSYM(Qinhibit_debugger, "inhibit-debugger");
  DEFSYM(Qinhibit_redisplay, "inhibit-redisplay");
  DEFSYM(Qinhibit_changing_match_data, "inhibit-changing-match-data");
  DEFSYM(Qthreadp, "threadp");
  DEFSYM(Qexit, "exit");
  DEFSYM(Qsignal, "signal");
  DEFSYM(Qmax_lisp_eval_depth, "max-lisp-eval-depth");
  // The operations variable watchers are told about.
  DEFSYM(Qset, "set");
  DEFSYM(Qlet, "let");
  DEFSYM(Qunlet, "unlet");
  DEFSYM(Qmakunbound, "makunbound");
  DEFSYM(Qset_default, "set-default");
  DEFSYM(Qwatchers, "watchers");

  syms_of_errors();

  DEFVAR_LISP("quit-flag", Vquit_flag,
              "Non-nil asks for a quit at the next quit check, unless `inhibit-quit'.\n"
              "The symbol kill-rerid asks to kill the editor; the value of `throw-on-input'\n"
              "asks to throw to that tag.");
  Vquit_flag = Qnil;
  DEFVAR_LISP("inhibit-quit", Vinhibit_quit,
              "Non-nil defers quits until it becomes nil again.");
  Vinhibit_quit = Qnil;
  DEFVAR_LISP("inhibit-debugger", Vinhibit_debugger,
              "Non-nil keeps errors from entering the debugger.");
  Vinhibit_debugger = Qnil;
  DEFVAR_LISP("debug-on-error", Vdebug_on_error,
              "Whether an error enters the debugger.\n"
              "t: every error not handled; a list: errors with one of its conditions.\n"
              "Errors listed in `debug-ignored-errors' never do.");
  Vdebug_on_error = Qnil;
  DEFVAR_LISP("debug-ignored-errors", Vdebug_ignored_errors,
              "Errors that never enter the debugger: condition symbols, and regular\n"
              "expressions matched against the error message.");
  Vdebug_ignored_errors = Qnil;
  DEFVAR_BOOL("debug-on-quit", debug_on_quit,
              "Non-nil means a quit enters the debugger.");
  debug_on_quit = false;
  DEFVAR_LISP("debug-on-signal", Vdebug_on_signal,
              "Non-nil means consider the debugger even for errors a handler will take.");
  Vdebug_on_signal = Qnil;
  DEFVAR_LISP("debugger", Vdebugger,
              "The function that enters the debugger.\n"
              "Its arguments: error and the error object; exit and the returned value;\n"
              "lambda for a function call; t for an evaluated form.");
  Vdebugger = Qdebug_early;
  DEFVAR_BOOL("debugger-may-continue", debugger_may_continue,
              "Non-nil while the debugger may let execution continue.");
  debugger_may_continue = true;
  DEFVAR_BOOL("debugger-stack-frame-as-list", debugger_stack_frame_as_list,
              "Non-nil means the debugger shows frames as lists.");
  debugger_stack_frame_as_list = false;
  DEFVAR_LISP("signal-hook-function", Vsignal_hook_function,
              "When non-nil, a function called with ERROR-SYMBOL and DATA at each signal.");
  Vsignal_hook_function = Qnil;
  DEFVAR_INT("internal-when-entered-debugger", internal_when_entered_debugger,
             "The input event count when the debugger was last entered.");
  internal_when_entered_debugger = -1;
  DEFVAR_BOOL("backtrace-on-error-noninteractive", backtrace_on_error_noninteractive,
              "Non-nil means an uncaught error in batch mode prints a backtrace.");
  backtrace_on_error_noninteractive = true;
  DEFVAR_BOOL("backtrace-on-redisplay-error", backtrace_on_redisplay_error,
              "Non-nil means an error during redisplay records a backtrace.");
  backtrace_on_redisplay_error = false;

  DEFVAR_INT("max-lisp-eval-depth", max_lisp_eval_depth,
             "The deepest nesting of eval, apply and funcall allowed.");
  max_lisp_eval_depth = 1600;
  DEFVAR_INT("lisp-eval-depth-reserve", lisp_eval_depth_reserve,
             "Nesting the debugger and error handlers may add to `max-lisp-eval-depth'.");
  // max_ensure_room moves levels from here to the limit and back. With the two starting values the
  // limit can reach at most 1600 + 200 = 1800 in that way.
  lisp_eval_depth_reserve = 200;
  DEFVAR_BOOL("debug-on-next-call", debug_on_next_call,
              "Non-nil means the next eval, apply or funcall enters the debugger.");
  debug_on_next_call = false;
  DEFVAR_LISP("internal-interpreter-environment", Vinternal_interpreter_environment,
              "The interpreter's lexical environment; nil under dynamic binding.");
  Vinternal_interpreter_environment = Qnil;
  // Native code alone names it: Lisp cannot reach it to change scoping behind the evaluator's back.
  Funintern(Qinternal_interpreter_environment, Qnil);

  DEFVAR_LISP("internal-make-interpreted-closure-function", Vinternal_make_interpreted_closure_function,
              "When non-nil, `function' calls it to make closures in a lexical scope.\n"
              "It gets ARGS BODY ENV DOCSTRING IFORM, as `make-interpreted-closure' does.");
  Vinternal_make_interpreted_closure_function = Qnil;

  DEFSYM(Qand_rest, "&rest");
  DEFSYM(Qand_optional, "&optional");
  DEFSYM(Qautoload, "autoload");
  DEFSYM(Qmacro, "macro");
  DEFSYM(Qmany, "many");
  DEFSYM(Qinteractive, "interactive");
  DEFSYM(QCdocumentation, ":documentation");
  DEFSYM(Qfunction, "function");
  DEFSYM(Qquote, "quote");
  DEFSYM(Qsetq, "setq");
  DEFSYM(Qlexical_binding, "lexical-binding");
  DEFSYM(Qmacroexp__dynvars, "macroexp--dynvars");
  DEFSYM(Qrun_hooks, "run-hooks");
  DEFSYM(Qdefvaralias, "defvaralias");
  DEFSYM(Qlosing_value, "losing-value");
  DEFSYM(Qdisplay_warning, "display-warning");
  DEFSYM(Qformat_message, "format-message");
  DEFSYM(Qrisky_local_variable, "risky-local-variable");
  DEFSYM(Qvariable_documentation, "variable-documentation");
  DEFSYM(Qfunction_history, "function-history");
  DEFSYM(Qload, "load");
  DEFSYM(Qload_history, "load-history");
  DEFSYM(Qcurrent_load_list, "current-load-list");
  DEFSYM(Qpurify_flag, "purify-flag");
  DEFSYM(Qinteractive_form, "interactive-form");

  staticpro(&Vrun_hooks);
  Vrun_hooks = Qrun_hooks;
  staticpro(&Vautoload_queue);
  Vautoload_queue = Qnil;
  staticpro(&Vlast_declared_variables);
  Vlast_declared_variables = Qnil;
  staticpro(&Vlexical_environment_t);
  // One bare symbol makes the list non-nil, so an empty lexical scope can be told from dynamic
  // binding, which is nil. Lookups of variables pass over the symbol since it is no pair.
  Vlexical_environment_t = list1(Qt);
  staticpro(&Vsignaling_function);
  Vsignaling_function = Qnil;
  // Uninterned, and made in a symbol block so that the collector clears its mark.
  Vcatch_all_memory_full = Fmake_symbol(make_pure_c_string("catch-all-memory-full", 21));
  staticpro(&Vcatch_all_memory_full);

  DEFSYM(Qif, "if");
  DEFSYM(Qwhile, "while");
  DEFSYM(Qcar_safe, "car-safe");
  DEFSYM(Qprog1, "prog1");
  DEFSYM(Qadd1, "1+");
  DEFSYM(Qlss, "<");
  DEFSYM(Qunless, "unless");
  DEFSYM(Qpush, "push");
  DEFSYM(Qpop, "pop");
  DEFSYM(Qdolist, "dolist");
  DEFSYM(Qdotimes, "dotimes");
  define_native_macros();

}
