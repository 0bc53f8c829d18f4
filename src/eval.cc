// The evaluator's control machinery: the binding stack with its dynamic
// bindings, unwind actions and backtrace frames; handlers, catch/throw,
// condition-case and handler-bind; signals, quits and the debugger entry.
// Owns the thread record's stack and handler fields and the error table.

#include "eval.h"

#include <cstdio>
#include <cstdlib>

#include "alloc.h"
#include "buffer.h"
#include "data.h"
#include "doprnt.h"
#include "keyboard.h"
#include "rerid.h"

// Stand-ins defined in the temporary block at the end of this file.
static lisp_object plist_get_property(lisp_object symbol, lisp_object prop);
static void plist_put_property(lisp_object symbol, lisp_object prop, lisp_object value);
static bool memq_p(lisp_object elt, lisp_object list);
static lisp_object follow_function_cells(lisp_object object);
static ptrdiff_t describe_briefly(lisp_object obj, char *buf, ptrdiff_t size);
static void describe_error_briefly(lisp_object error_object, char *buf, ptrdiff_t size);

// The last argument counts the 8-byte words that follow the vector header, less the 8 already
// given as the second argument, so the two together cover the whole struct and follow its size
// when a field is added.
lisp_thread main_thread = {
    {pseudovector_header(PVEC_THREAD, 8, int((sizeof(lisp_thread) - sizeof(vectorlike_header)) / 8 - 8))}};
lisp_thread *current_thread = &main_thread;

lisp_object Vsignaling_function;
// What internal_catch_all returns when no handler could be allocated. It is a distinct symbol, so
// it can be told from a value that the called function returned.
lisp_object Vcatch_all_memory_full;
static lisp_symbol catch_all_memory_full_symbol;  // uninterned

// Slot 0 of the array is the function and the count includes it, so a call with two arguments
// passes 3 to Ffuncall. The array lives in this C frame, which outlasts the backtrace entry that
// points into it.
template <typename... A>
static lisp_object call_with(lisp_object function, A... args) {
  lisp_object v[] = {function, args...};
  return Ffuncall(ptrdiff_t(sizeof...(A)) + 1, v);
}

// The buffer as a Lisp object, for the w3 slot of buffer-related bindings, or nil when there is no
// current buffer.
static lisp_object current_buffer_object() {
  buffer *b = current_buffer;
  return b ? make_lisp_ptr(b, Lisp_Vectorlike) : Qnil;
}

// ===========================================================================
// The binding stack.

void grow_specpdl_allocation() {
  // Enlarges a full stack. The block may move, so a specpdl_entry pointer held across a push can
  // dangle; code that outlives a push keeps a depth and goes through specpdl_at instead.
  lisp_thread *t = current_thread;
  eassert(t->specpdl_top == t->specpdl_end);
  // Hold the new entry back while reallocating, so that memory-full leaves a
  // consistent stack (top below end) for the signal to unwind.
  t->specpdl_top--;
  ptrdiff_t depth = t->specpdl_top - t->specpdl_base;
  // The allocation starts one slot below specpdl_base. Backtrace walks that run off the old end
  // stop on that spare slot, so it has to be counted in n and kept in front of the new base.
  specpdl_entry *block = t->specpdl_base - 1;
  ptrdiff_t n = t->specpdl_end - block;
  block = static_cast<specpdl_entry *>(xpalloc(block, &n, 1, PTRDIFF_MAX - 1000, sizeof *block));
  t->specpdl_base = block + 1;
  t->specpdl_end = t->specpdl_base + (n - 1);
  // The added 1 puts back the entry held back above. With 50 usable slots all filled, depth is 49
  // and n is 51; if n comes back as 76, the end is at base + 75 and the top is again at base + 50.
  t->specpdl_top = t->specpdl_base + depth + 1;
}

// Make the entry at the top permanent; it must be completely filled.
static inline void grow_specpdl() {
  // Growing as soon as the top reaches the end keeps one free slot above the top at all times,
  // which next_entry relies on when it writes without a check.
  if (++current_thread->specpdl_top == current_thread->specpdl_end) grow_specpdl_allocation();
}

// Fills in the free slot at the top without making it part of the stack. Until grow_specpdl
// advances the top, unwinding does not see the entry, so the w fields must be set between the two
// calls.
static inline specpdl_entry *next_entry(specpdl_kind kind) {
  specpdl_entry *e = current_thread->specpdl_top;
  e->kind = kind;
  e->debug_on_exit = false;
  return e;
}

// The evaluation depth is saved along with the action, and do_one_unbind puts it back before
// running the action. This kind of entry is the only one that restores the depth.
void record_unwind_protect(void (*function)(lisp_object), lisp_object arg) {
  specpdl_entry *e = next_entry(specpdl_kind::unwind);
  e->w1.f_obj = function;
  e->w2.obj = arg;
  e->w3.i = current_thread->eval_depth;
  grow_specpdl();
}

// Hands the array over to the binding stack: unwinding this entry releases it with xfree, so it
// must come from the matching allocator and must not be freed elsewhere.
void record_unwind_protect_array(lisp_object *array, ptrdiff_t n) {
  specpdl_entry *e = next_entry(specpdl_kind::unwind_array);
  e->w1.i = n;
  e->w2.args = array;
  grow_specpdl();
}

// MARK is only stored in w3 beside the action; unwinding the entry calls FUNCTION and leaves MARK
// alone.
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
// Reserves an entry with no effect. With the depth taken before this call, set_unwind_protect or
// set_unwind_protect_ptr can later give that entry a real action without pushing anything.
void record_unwind_protect_nothing() { record_unwind_protect_void(do_nothing); }

// Returns the index of the new entry rather than its address, because later pushes may move the
// stack. At depth 7 it returns 7 and leaves the depth at 8. ARGS is not copied, so the array must
// stay valid as long as the frame.
ptrdiff_t record_in_backtrace(lisp_object function, lisp_object *args, ptrdiff_t nargs) {
  ptrdiff_t depth = specpdl_depth();
  specpdl_entry *e = next_entry(specpdl_kind::backtrace);
  e->w1.obj = function;
  e->w2.args = args;
  e->w3.i = nargs;
  grow_specpdl();
  return depth;
}

// Points an existing frame at another argument array, for instance once arguments have been
// evaluated. DEPTH must be the value record_in_backtrace returned for that frame.
void set_backtrace_args(ptrdiff_t depth, lisp_object *args, ptrdiff_t nargs) {
  specpdl_entry *e = specpdl_at(depth);
  eassert(e->kind == specpdl_kind::backtrace);
  e->w2.args = args;
  e->w3.i = nargs;
}

// Cancels the action but leaves the entry in place. Newer entries may lie above it, and removing
// it would shift every depth that has been handed out for them.
void clear_unwind_protect(ptrdiff_t depth) {
  specpdl_entry *e = specpdl_at(depth);
  e->kind = specpdl_kind::unwind_void;
  e->w1.f_void = do_nothing;
}

// The evaluation depth stored is the one in force now, not the one at the time the entry was
// pushed.
void set_unwind_protect(ptrdiff_t depth, void (*function)(lisp_object), lisp_object arg) {
  specpdl_entry *e = specpdl_at(depth);
  e->kind = specpdl_kind::unwind;
  e->w1.f_obj = function;
  e->w2.obj = arg;
  e->w3.i = current_thread->eval_depth;
}

void set_unwind_protect_ptr(ptrdiff_t depth, void (*function)(void *), void *arg) {
  specpdl_entry *e = specpdl_at(depth);
  e->kind = specpdl_kind::unwind_ptr;
  e->w1.f_ptr = function;
  e->w2.ptr = arg;
  e->w3.f_ptr = nullptr;
}

// The block belongs to the binding stack from here on. It is released when the stack is unwound
// past this entry, on a normal return as well as on a nonlocal exit, so the user must not free it.
void *record_heap_scratch(size_t size) {
  void *p = xmalloc(size);
  record_unwind_protect_ptr(xfree, p);
  return p;
}

// The array is filled before it is recorded, so the stack does not refer to uninitialized objects
// at any time.
lisp_object *record_heap_lisp_array(ptrdiff_t n) {
  auto *a = static_cast<lisp_object *>(xzalloc(size_t(n) * sizeof(lisp_object)));  // all nil
  record_unwind_protect_array(a, n);
  return a;
}

// Gives SYMBOL a dynamic binding that unbind_to undoes. In each case the old value is recorded
// before the new one is stored: if pushing fails the variable is unchanged, and if storing
// signals, the entry is already there to restore it.
void specbind(lisp_object symbol, lisp_object value) {
  CHECK_SYMBOL(symbol);
  lisp_symbol *sym = XSYMBOL(symbol);
  while (sym_redirect(sym) == SYMBOL_VARALIAS) sym = sym->val.alias;
  // The entry names the variable at the end of the alias chain, so undoing the binding needs no
  // walk through aliases.
  lisp_object base = make_lisp_symbol(sym);

  switch (sym_redirect(sym)) {
    case SYMBOL_PLAINVAL: {
      specpdl_entry *e = next_entry(specpdl_kind::let);
      e->w1.obj = base;
      // The cell is read raw, so a void variable is saved as Qunbound and becomes void again
      // afterwards; no void-variable error arises here.
      e->w2.obj = sym->val.value;
      e->w3.kb = nullptr;
      grow_specpdl();
      // A variable with no write trap takes the quick store. Any other state goes through
      // set_internal, which is told by the flag that this is a binding and not an assignment.
      if (sym_trapped_write(sym) == SYMBOL_UNTRAPPED_WRITE)
        sym->val.value = value;
      else
        set_internal(base, value, Qnil, SET_INTERNAL_BIND);
      return;
    }
    case SYMBOL_LOCALIZED: {
      lisp_object old = find_symbol_value(base);  // loads this buffer's binding
      // This flag describes the binding that was loaded last, so it is meaningful only after the
      // lookup above. It decides whether the buffer's own value or the shared default is being
      // bound.
      bool own = sym->val.blv->flags & BLV_FOUND;
      specpdl_entry *e = next_entry(own ? specpdl_kind::let_local : specpdl_kind::let_default);
      e->w1.obj = base;
      e->w2.obj = old;
      // For let_local this is the buffer whose value is to be restored, whichever buffer is
      // current by then. For let_default it lets let_shadows_buffer_binding_p tell in which buffer
      // the binding was made.
      e->w3.obj = current_buffer_object();
      grow_specpdl();
      set_internal(base, value, Qnil, SET_INTERNAL_BIND);
      return;
    }
    case SYMBOL_FORWARDED: {
      lisp_object old = find_symbol_value(base);
      const lisp_fwd *fwd = sym->val.fwd;
      // A per-buffer slot without a value of its own in this buffer shows the default. Such a
      // binding is made on the default, since an ordinary set could give the buffer a local value
      // instead.
      bool shared_default = fwd->kind == FWD_BUFFER_OBJ && NILP(Flocal_variable_p(base, Qnil));
      // Three outcomes: a per-buffer slot showing the default becomes let_default, a per-buffer
      // slot with its own value becomes let_local, and any other forwarded variable becomes a
      // plain let. The w3 slot holds a buffer for the first two and a keyboard pointer or null for
      // the last, so it must be read according to the kind.
      specpdl_entry *e = next_entry(shared_default                 ? specpdl_kind::let_default
                                    : fwd->kind == FWD_BUFFER_OBJ ? specpdl_kind::let_local
                                                                  : specpdl_kind::let);
      e->w1.obj = base;
      e->w2.obj = old;
      if (fwd->kind == FWD_BUFFER_OBJ)
        e->w3.obj = current_buffer_object();
      else
        e->w3.kb = fwd->kind == FWD_KBOARD_OBJ ? kboard_for_bindings() : nullptr;
      grow_specpdl();
      if (shared_default)
        set_default_internal(base, value, SET_INTERNAL_BIND, nullptr);
      else
        set_internal(base, value, Qnil, SET_INTERNAL_BIND);
      return;
    }
    default:
      rerid_abort(__FILE__, __LINE__, "specbind of a symbol with an impossible redirect");
  }
}

// Undo one popped entry.  E is a copy: the action may push over its slot.
static void do_one_unbind(const specpdl_entry &e, bind_flag bindflag) {
  switch (e.kind) {
    case specpdl_kind::unwind:
      // Restored before the action runs, so that the action starts at the nesting recorded with it
      // and not at the depth of whatever was interrupted.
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
    // Popping is all these need. A backtrace frame has no action, and a nop entry is what
    // swap_binding leaves when a buffer-local binding has vanished.
    case specpdl_kind::backtrace:
    case specpdl_kind::nop:
      break;
    case specpdl_kind::let: {
      lisp_object sym = e.w1.obj;
      // The redirect is tested again because it may have changed since specbind, for example when
      // the variable became buffer-local inside the let. The saved value then belongs to the
      // default, which the else branch sets.
      if (SYMBOLP(sym) && sym_redirect(XSYMBOL(sym)) == SYMBOL_PLAINVAL) {
        if (sym_trapped_write(XSYMBOL(sym)) == SYMBOL_UNTRAPPED_WRITE)
          XSYMBOL(sym)->val.value = e.w2.obj;
        else
          set_internal(sym, e.w2.obj, Qnil, bindflag);
      } else
        set_default_internal(sym, e.w2.obj, bindflag, e.w3.kb);
      break;
    }
    case specpdl_kind::let_local:
      // The buffer's own binding may be gone (killed buffer, killed local).
      if (!NILP(Flocal_variable_p(e.w1.obj, e.w3.obj))) set_internal(e.w1.obj, e.w2.obj, e.w3.obj, bindflag);
      break;
    case specpdl_kind::let_default:
      // Sets the default itself, so it does not matter which buffer is current at this point.
      set_default_internal(e.w1.obj, e.w2.obj, bindflag, nullptr);
      break;
    default:
      // Excursion and module entries are pushed only by the editing
      // primitives and the module runtime, which bring their actions.
      rerid_abort(__FILE__, __LINE__, "binding-stack entry of an unknown kind");
  }
}

// Runs the entries above DEPTH, newest first, and hands VALUE back. A call such as
// unbind_to(depth, f()) therefore evaluates f while the bindings are still in force and undoes
// them afterwards. A DEPTH equal to the current one does nothing.
lisp_object unbind_to(ptrdiff_t depth, lisp_object value) {
  lisp_thread *t = current_thread;
  eassert(depth >= 0 && depth <= specpdl_depth());
  lisp_object quitf = Vquit_flag;
  // Ffuncall handles a pending quit on entry, so with the flag left set an unwind action that
  // calls Lisp would be cut short by it.
  Vquit_flag = Qnil;
  // Top and base are read afresh on every turn, because an action may push entries of its own and
  // make the stack move.
  while (t->specpdl_top > t->specpdl_base + depth) {
    // Pop first: an action that signals must never run twice.
    specpdl_entry e = *--t->specpdl_top;
    do_one_unbind(e, SET_INTERNAL_UNBIND);
  }
  // A quit that arrived meanwhile wins; an earlier one is not lost.
  if (NILP(Vquit_flag) && !NILP(quitf)) Vquit_flag = quitf;
  return value;
}

// True when the default value of SYMBOL is let-bound by an entry that was made while the present
// buffer was current. Aliases are resolved first because specbind records the variable at the end
// of the chain.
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

// Walks from the newest entry to the oldest and keeps overwriting the result, so the oldest
// binding wins. If x is 1 and is bound to 2 and then to 3, the entries hold 1 and 2, and the one
// holding 1 is returned. Entries of kind let_local are passed over, as they save one buffer's
// value. The pointer is good only until the next push.
specpdl_entry *default_toplevel_binding(lisp_object symbol) {
  specpdl_entry *binding = nullptr;
  for (specpdl_entry *p = current_thread->specpdl_top; p > current_thread->specpdl_base;) {
    --p;
    if ((p->kind == specpdl_kind::let || p->kind == specpdl_kind::let_default) && EQ(p->w1.obj, symbol))
      binding = p;
  }
  return binding;
}

// Tells whether a backtrace walk is still on the stack. It compares addresses only and does not
// look at the kind, so it is meant for pointers that came from backtrace_top or backtrace_next.
bool backtrace_p(const specpdl_entry *entry) {
  return current_thread->specpdl_base && entry >= current_thread->specpdl_base;
}

// With no frame on the stack the result is the slot just below the base, which exists because of
// the spare slot in front; backtrace_p is false for it. A thread without a stack gives null.
specpdl_entry *backtrace_top() {
  lisp_thread *t = current_thread;
  if (!t->specpdl_base) return nullptr;
  specpdl_entry *p = t->specpdl_top - 1;
  while (p >= t->specpdl_base && p->kind != specpdl_kind::backtrace) p--;
  return p;
}

specpdl_entry *backtrace_next(specpdl_entry *entry) {
  // A pointer already past the oldest frame comes back unchanged, so callers may step further
  // without checking each time, as get_backtrace does.
  if (!backtrace_p(entry)) return entry;
  entry--;
  while (entry >= current_thread->specpdl_base && entry->kind != specpdl_kind::backtrace) entry--;
  return entry;
}

// Fills exactly N slots. With two frames on the stack and N of 4, the array gets two functions
// followed by two nils.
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

// Exchange the value an entry holds with the variable's current value.
static void swap_binding(specpdl_entry *e) {
  // Applying this twice to an entry restores both sides, provided the entries in between are
  // swapped in the opposite order. specpdl_unrewind depends on that.
  switch (e->kind) {
    case specpdl_kind::let: {
      lisp_object sym = e->w1.obj;
      if (SYMBOLP(sym) && sym_redirect(XSYMBOL(sym)) == SYMBOL_PLAINVAL) {
        lisp_object old = e->w2.obj;
        e->w2.obj = XSYMBOL(sym)->val.value;
        // Stores straight into the cell, without set_internal, so a swap does not go through the
        // handling of trapped writes.
        XSYMBOL(sym)->val.value = old;
      } else {
        lisp_object old = e->w2.obj;
        e->w2.obj = default_value(sym);
        set_default_internal(sym, old, SET_INTERNAL_THREAD_SWITCH, e->w3.kb);
      }
      break;
    }
    case specpdl_kind::let_local: {
      lisp_object sym = e->w1.obj, where = e->w3.obj;
      // Once the local binding is gone there is nothing to exchange with. Turning the entry into a
      // nop also keeps a later rewind and the final unbinding from recreating it.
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
      // Buffer switches and excursions are swapped here once the buffer
      // module provides set_buffer_if_live and save_excursion_save.
      break;
  }
}

// A positive COUNT swaps that many entries below ENTRY, newest first; a negative one swaps the
// same entries back, oldest first. With ENTRY at index 10, a count of 3 visits 9, 8, 7 and a count
// of -3 visits 7, 8, 9. The order matters when one variable is bound more than once: each swap
// must find the value that the neighbouring binding left.
specpdl_entry *specpdl_unrewind(specpdl_entry *entry, ptrdiff_t count, bool vars_only) {
  (void)vars_only;
  specpdl_entry *p = entry;
  ptrdiff_t step = -1;
  if (count < 0) {  // the rewind: oldest first
    // Starts one slot below the oldest entry to be swapped, since the loop steps before it swaps.
    // When the whole stack is rewound this is the spare slot below the base.
    p += count - 1;
    step = 1;
    count = -count;
  }
  for (; count > 0; count--) {
    p += step;
    swap_binding(p);
  }
  return p;
}

// ===========================================================================
// Handlers.

handler *push_handler_nosignal(lisp_object tag_or_conditions, handler_type type) {
  lisp_thread *t = current_thread;
  handler *inner = t->handlers;
  // A popped handler stays attached here and is used again by the next push at this nesting, so
  // malloc is needed only when the nesting goes deeper than before.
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
  // These two depths are what unwind_to_catch returns to. They must be taken at push time, so
  // anything bound before the push survives a jump to this handler.
  c->saved_eval_depth = t->eval_depth;
  c->saved_depth = specpdl_depth();
  c->saved_bytecode_frame = nullptr;
  c->saved_poll_suppress = c->saved_input_blocked = c->saved_x_error_depth = 0;
  t->handlers = c;
  return c;
}

// For callers that can't go on without a handler: running out of memory is raised as an error here
// and not returned as null.
handler *push_handler(lisp_object tag_or_conditions, handler_type type) {
  handler *c = push_handler_nosignal(tag_or_conditions, type);
  if (!c) memory_full(sizeof *c);
  return c;
}

// Only moves the list pointer. The struct stays allocated and its contents last until a later push
// reuses it, so values must be fetched from it before anything else is pushed.
void pop_handler() { current_thread->handlers = current_thread->handlers->next; }

// SKIP_COUNT is the number of handlers of the same handler-bind form that lie outside this one. A
// signal raised inside FUNCTION uses it to pass over the entire form.
void push_handler_bind(lisp_object conditions, lisp_object function, int skip_count) {
  // find_handler_clause takes a condition that is not a list as matching any error, so a bare
  // symbol must be wrapped for its name to be compared.
  if (!CONSP(conditions)) conditions = list1(conditions);
  handler *c = push_handler(conditions, HANDLER_BIND);
  c->value = function;
  // A handler of this type is not a jump target for signals, so the destination field is free to
  // carry the count; signal_or_quit reads it back.
  c->bytecode_dest = skip_count;
}

// Leaves everything inside CATCH_ and resumes at its setjmp. CATCH_ must be on the current
// thread's handler list, as the loop ends only on meeting it. The value travels in the handler
// itself, because the jump can deliver no more than an int.
void unwind_to_catch(handler *catch_, nonlocal_exit kind, lisp_object value) {
  lisp_thread *t = current_thread;
  catch_->exit_kind = kind;
  catch_->value = value;
  // Each handler's unwind actions run while it is still established.
  for (;;) {
    // Starts with the innermost handler and moves outward, so bindings are undone in stages. The
    // last stage brings the stack to the depth CATCH_ was pushed at.
    unbind_to(t->handlers->saved_depth, Qnil);
    if (t->handlers == catch_) break;
    t->handlers = t->handlers->next;
  }
  // Set after the loop, since unwind actions change the evaluation depth themselves.
  t->eval_depth = catch_->saved_eval_depth;
  // The underscore forms of setjmp and longjmp leave the signal mask alone, so a jump does not
  // restore it. The receiving side finds CATCH_ as the innermost handler.
  _longjmp(catch_->jump_buffer, 1);
}

// Calls FUNCTION with a catch for TAG in place and returns either its value or the one thrown. The
// C frame that called setjmp has to stay active while the handler is listed, which is why these
// functions pop it before they return.
lisp_object internal_catch(lisp_object tag, lisp_object (*function)(lisp_object), lisp_object arg) {
  handler *c = push_handler(tag, HANDLER_CATCH);
  if (_setjmp(c->jump_buffer)) {
    // After the jump the handler is found through the thread and not through the local variable.
    // Its value has to be read before pop_handler moves the list outward.
    lisp_object value = current_thread->handlers->value;
    pop_handler();
    return value;
  }
  lisp_object value = function(arg);
  eassert(current_thread->handlers == c);
  pop_handler();
  return value;
}

// Stops every throw and every signal that reaches it. ON_EXIT is told which of the two occurred:
// for a throw it gets (TAG . VALUE), for a signal the error object.
lisp_object internal_catch_all(lisp_object (*function)(void *), void *arg,
                               lisp_object (*on_exit)(enum nonlocal_exit, lisp_object)) {
  handler *c = push_handler_nosignal(Qt, HANDLER_CATCH_ALL);
  // Here neither FUNCTION nor ON_EXIT has been called, so the caller must compare the result with
  // this symbol to learn that nothing ran.
  if (!c) return Vcatch_all_memory_full;
  if (_setjmp(c->jump_buffer)) {
    handler *h = current_thread->handlers;
    nonlocal_exit kind = h->exit_kind;
    lisp_object value = h->value;
    // Popped before ON_EXIT runs, so an error raised there goes to the handlers further out and
    // does not come back here.
    pop_handler();
    return on_exit(kind, value);
  }
  lisp_object value = function(arg);
  eassert(current_thread->handlers == c);
  pop_handler();
  return value;
}

// CONDITIONS may be a list, matched by name, or a bare symbol, which takes any error and any quit.
// A bare t takes them without considering the debugger unless debug-on-signal is set, while a bare
// error makes signal_or_quit consider it first.
lisp_object internal_condition_case(lisp_object (*body)(), lisp_object conditions,
                                    lisp_object (*on_error)(lisp_object)) {
  handler *c = push_handler(conditions, HANDLER_CONDITION_CASE);
  if (_setjmp(c->jump_buffer)) {
    lisp_object error_object = current_thread->handlers->value;
    // ON_ERROR runs with this handler gone, so its own errors travel outward.
    pop_handler();
    return on_error(error_object);
  }
  lisp_object value = body();
  eassert(current_thread->handlers == c);
  pop_handler();
  return value;
}

lisp_object internal_condition_case_1(lisp_object (*body)(lisp_object), lisp_object arg, lisp_object conditions,
                                      lisp_object (*on_error)(lisp_object)) {
  handler *c = push_handler(conditions, HANDLER_CONDITION_CASE);
  if (_setjmp(c->jump_buffer)) {
    lisp_object error_object = current_thread->handlers->value;
    pop_handler();
    return on_error(error_object);
  }
  lisp_object value = body(arg);
  eassert(current_thread->handlers == c);
  pop_handler();
  return value;
}

lisp_object internal_condition_case_2(lisp_object (*body)(lisp_object, lisp_object), lisp_object arg1,
                                      lisp_object arg2, lisp_object conditions,
                                      lisp_object (*on_error)(lisp_object)) {
  handler *c = push_handler(conditions, HANDLER_CONDITION_CASE);
  if (_setjmp(c->jump_buffer)) {
    lisp_object error_object = current_thread->handlers->value;
    pop_handler();
    return on_error(error_object);
  }
  lisp_object value = body(arg1, arg2);
  eassert(current_thread->handlers == c);
  pop_handler();
  return value;
}

// Unlike the other variants, ON_ERROR also receives NARGS and ARGS, so it can tell which call went
// wrong. The array must therefore outlive the unwinding.
lisp_object internal_condition_case_n(lisp_object (*body)(ptrdiff_t, lisp_object *), ptrdiff_t nargs,
                                      lisp_object *args, lisp_object conditions,
                                      lisp_object (*on_error)(lisp_object, ptrdiff_t, lisp_object *)) {
  handler *c = push_handler(conditions, HANDLER_CONDITION_CASE);
  if (_setjmp(c->jump_buffer)) {
    lisp_object error_object = current_thread->handlers->value;
    pop_handler();
    return on_error(error_object, nargs, args);
  }
  lisp_object value = body(nargs, args);
  eassert(current_thread->handlers == c);
  pop_handler();
  return value;
}

// Run a condition-case clause (or the success clause) with VAR bound to VALUE.
static lisp_object run_condition_case_clause(lisp_object var, lisp_object value, lisp_object forms,
                                             lisp_object (*run_clause)(lisp_object)) {
  // A nil VAR means that the form does not want the value, so nothing is bound and nothing has to
  // be undone.
  if (NILP(var)) return run_clause(forms);
  ptrdiff_t depth = specpdl_depth();
  // A non-nil environment means lexical binding: VAR is put in front of the interpreter's alist,
  // and only the variable holding that alist is dynamically bound. Otherwise VAR itself gets a
  // dynamic binding.
  if (!NILP(Vinternal_interpreter_environment))
    specbind(Qinternal_interpreter_environment, Fcons(Fcons(var, value), Vinternal_interpreter_environment));
  else
    specbind(var, value);
  return unbind_to(depth, run_clause(forms));
}

// Runs the body under one handler per clause and then at most one clause. The clauses are checked
// and counted first, copied into an array in reverse, and pushed so that the first written clause
// is innermost and gets the first chance.
lisp_object internal_lisp_condition_case(lisp_object var, lisp_object (*body)(lisp_object), lisp_object body_arg,
                                         lisp_object handlers, lisp_object (*run_clause)(lisp_object)) {
  CHECK_SYMBOL(var);
  var = strip_symbol(var);

  lisp_object success_clause = Qnil;
  ptrdiff_t nclauses = 0;
  for (lisp_object tail = handlers; CONSP(tail); tail = XCDR(tail)) {
    lisp_object clause = XCAR(tail);
    // A nil clause is accepted and keeps its place in the count. Anything else must be a list that
    // starts with a condition name or a list of them; the check runs before any handler is pushed.
    if (!(NILP(clause) || (CONSP(clause) && (SYMBOLP(XCAR(clause)) || CONSP(XCAR(clause)))))) {
      char printed[200];
      describe_briefly(clause, printed, sizeof printed);
      error("Invalid condition handler: %s", printed);
    }
    // The success clause takes no handler. If there are several, the last one is used.
    if (CONSP(clause) && EQ(XCAR(clause), QCsuccess))
      success_clause = clause;
    else
      nclauses++;
  }
  // The array goes on the C stack, so its size is bounded first. This also keeps the size
  // multiplication below from overflowing.
  if (nclauses > ptrdiff_t(MAX_ALLOCA / sizeof(lisp_object))) memory_full(SIZE_MAX);

  // clauses[0] is the last clause: pushed first, it is the outermost handler.
  lisp_object *clauses = static_cast<lisp_object *>(alloca(size_t(nclauses) * sizeof(lisp_object)) );
  // Filled from the back. For clauses A B C, slot 2 gets A, slot 1 gets B and slot 0 gets C. The
  // test for the success clause must match the one in the counting loop, or the index would miss
  // 0.
  ptrdiff_t k = nclauses;
  for (lisp_object tail = handlers; CONSP(tail); tail = XCDR(tail)) {
    lisp_object clause = XCAR(tail);
    if (!(CONSP(clause) && EQ(XCAR(clause), QCsuccess))) clauses[--k] = clause;
  }

  // Set before the first setjmp and not changed afterwards, so it keeps its value across a
  // longjmp.
  handler *const outer = current_thread->handlers;
  for (ptrdiff_t i = 0; i < nclauses; i++) {
    lisp_object conditions = CAR_SAFE(clauses[i]);
    // Wrapped so that a single condition name is compared by name and does not match everything.
    if (!CONSP(conditions)) conditions = list1(conditions);
    handler *c = push_handler(conditions, HANDLER_CONDITION_CASE);
    if (_setjmp(c->jump_buffer)) {
      handler *arrived = current_thread->handlers;
      lisp_object error_object = arrived->value;
      ptrdiff_t chosen = 0;
      // The loop counter cannot be trusted after a longjmp, as it changed since setjmp, so the
      // clause is found by counting the handlers between the one reached and the outer one. With A
      // B C, arriving at the handler for A passes those for B and C and gives 2, the slot of A.
      for (handler *h = arrived->next; h != outer; h = h->next) chosen++;
      // Drops all handlers of the form at once, including those outside the one reached, so that
      // an error in the clause is not taken by a sibling clause.
      current_thread->handlers = outer;
      return run_condition_case_clause(var, error_object, CDR_SAFE(clauses[chosen]), run_clause);
    }
  }

  lisp_object value = body(body_arg);
  // Pops all clause handlers in one step. The success clause below therefore runs unprotected by
  // this form.
  current_thread->handlers = outer;
  if (NILP(success_clause)) return value;
  return run_condition_case_clause(var, value, XCDR(success_clause), run_clause);
}

// Searches outward from the innermost handler. The search happens before any unwinding, so with no
// match the no-catch error is raised in the full context of the throw.
DEFUN("throw", Fthrow, Sthrow, 2, 2, 0,
      "Exit to the innermost catch for TAG, which returns VALUE.\n"
      "A nil TAG is never caught; with no catch for TAG, signal `no-catch'.")
(lisp_object tag, lisp_object value) {
  if (!NILP(tag))
    for (handler *c = current_thread->handlers; c; c = c->next) {
      // A catch-all stops the throw even if a matching catch lies further out. It is given the tag
      // with the value so that its owner can pass the throw on. unwind_to_catch does not return,
      // so the loop ends here.
      if (c->type == HANDLER_CATCH_ALL) unwind_to_catch(c, NONLOCAL_EXIT_THROW, Fcons(tag, value));
      if (c->type == HANDLER_CATCH && EQ(c->tag_or_conditions, tag)) unwind_to_catch(c, NONLOCAL_EXIT_THROW, value);
    }
  xsignal2(Qno_catch, tag, value);
}

// Pushes one handler per pair, the last pair first, so the first pair is innermost and is asked
// first.
DEFUN("handler-bind-1", Fhandler_bind_1, Shandler_bind_1, 1, MANY, 0,
      "Call BODYFUN with no arguments while the error handlers are active.\n"
      "The other arguments come in pairs CONDITIONS HANDLER: an error matching\n"
      "CONDITIONS calls HANDLER with the error object before any unwinding;\n"
      "a HANDLER that returns lets the search for a handler go on outward.")
(ptrdiff_t nargs, lisp_object *args) {
  lisp_object bodyfun = args[0];
  // NARGS includes the body function, so a valid count is odd: the body and two pairs make 5.
  if (nargs % 2 == 0) error("Trailing CONDITIONS without HANDLER in `handler-bind`");
  int count = 0;
  // With 5 arguments i takes the values 3 and 1. The second pair is pushed with a skip count of 0
  // and the first with 1, the number of handlers of this form that lie outside each.
  for (ptrdiff_t i = nargs - 2; i > 0; i -= 2) {
    lisp_object conditions = args[i], handler_function = args[i + 1];
    // An empty condition list can match nothing. It is skipped without raising the count, so the
    // count stays equal to the number of handlers to pop.
    if (NILP(conditions)) continue;
    push_handler_bind(conditions, handler_function, count++);
  }
  lisp_object value = call_with(bodyfun);
  while (count-- > 0) pop_handler();
  return value;
}

// ===========================================================================
// Signals.

// The handler's clause when its CONDITIONS (a list, or t/error from native
// code) take an error with ERROR_CONDITIONS; nil otherwise.
static lisp_object find_handler_clause(lisp_object handlers, lisp_object error_conditions) {
  // A bare symbol from native code is returned unexamined and thereby takes the error; a nil one
  // refuses it.
  if (!CONSP(handlers)) return handlers;
  for (lisp_object h = handlers; CONSP(h); h = XCDR(h)) {
    lisp_object condition = XCAR(h);
    // Returns the complete list and not the matching element, because signal_or_quit goes on to
    // look for the symbol debug in it.
    if (EQ(condition, Qt) || memq_p(condition, error_conditions)) return handlers;
  }
  return Qnil;
}

// Looks at the conditions as well as the name, so errors derived from quit count too;
// minibuffer-quit has the conditions (minibuffer-quit quit).
bool signal_quit_p(lisp_object error_object) {
  if (!CONSP(error_object)) return false;
  lisp_object sym = XCAR(error_object);
  if (EQ(sym, Qquit)) return true;
  return SYMBOLP(sym) && memq_p(Qquit, plist_get_property(sym, Qerror_conditions));
}

// Does the debug-on-error LIST ask for an error with CONDITIONS?
static bool wants_debugger(lisp_object list, lisp_object conditions) {
  if (NILP(list)) return false;
  if (!CONSP(list)) return true;
  for (; CONSP(list); list = XCDR(list))
    if (memq_p(XCAR(list), conditions)) return true;
  return false;
}

// Is the error listed in debug-ignored-errors?  Regular expressions in the
// list are matched against the error message once the printer and the regex
// engine exist; until then only condition symbols are compared.
static bool skip_debugger(lisp_object conditions) {
  for (lisp_object tail = Vdebug_ignored_errors; CONSP(tail); tail = XCDR(tail)) {
    lisp_object elt = XCAR(tail);
    if (SYMBOLP(elt) && memq_p(elt, conditions)) return true;
  }
  return false;
}

// The keyboard's event count, read through its symbol so that the check
// works before the command loop exists (void counts as no events).
static intmax_t input_event_count() {
  lisp_object n = find_symbol_value(Qnum_nonmacro_input_events);
  return FIXNUMP(n) ? XFIXNUM(n) : 0;
}

// Returns true only if the debugger was entered and came back. A quit is governed by debug-on-quit
// and not by debug-on-error.
static bool maybe_call_debugger(lisp_object conditions, lisp_object error_object) {
  if (!NILP(Vinhibit_debugger)) return false;
  bool asked = signal_quit_p(error_object) ? debug_on_quit : wants_debugger(Vdebug_on_error, conditions);
  // The last test allows one entry per input event. If the debugger was entered at count 5, it is
  // refused while the count is still 5 and allowed at 6. The starting value of -1 lets it in even
  // at count 0.
  if (!asked || skip_debugger(conditions) || internal_when_entered_debugger >= input_event_count()) return false;
  call_debugger(list2(Qerror, error_object));
  return true;
}

static bool top_level_catch_p() {
  for (handler *h = current_thread->handlers; h; h = h->next)
    if (h->type == HANDLER_CATCH && EQ(h->tag_or_conditions, Qtop_level)) return true;
  return false;
}

// An error nobody takes: say what it was and stop.
[[noreturn]] static void uncaught_error(lisp_object error_object) {
  char message[1000];
  describe_error_briefly(error_object, message, sizeof message);
  fatal("%s", message);
}

// Builds the error object, asks the handlers from the innermost outward, considers the debugger
// while the stack is still intact, and only then unwinds. It returns only if CONTINUABLE is true
// and the debugger came back. A nil ERROR_SYMBOL bypasses the hook, the signaling function and the
// debugger.
lisp_object signal_or_quit(lisp_object error_symbol, lisp_object data, bool continuable) {
  lisp_thread *t = current_thread;
  // Memory-full: a nil ERROR_SYMBOL means DATA is the whole error object.
  const bool whole_object = NILP(error_symbol);
  // Three forms are accepted: a ready object in DATA, a ready object passed as ERROR_SYMBOL with
  // nil DATA, which is how an error is raised again, and the usual symbol with its data.
  lisp_object error_object = whole_object                              ? data
                             : (!SYMBOLP(error_symbol) && NILP(data)) ? error_symbol
                                                                      : Fcons(error_symbol, data);
  lisp_object real_error_symbol = CONSP(error_object) ? XCAR(error_object) : error_symbol;

  if (!t->handlers) uncaught_error(error_object);  // before the handler list exists
  if (t->waiting_for_input) rerid_abort(__FILE__, __LINE__, "signal while waiting for input");

  if (!whole_object && !NILP(Vsignal_hook_function)) {
    // The hook may run when the nesting limit has just been hit, so it gets 20 extra levels.
    // unbind_to takes them back.
    ptrdiff_t depth = specpdl_depth();
    max_ensure_room(20);
    call_with(Vsignal_hook_function, error_symbol, data);
    unbind_to(depth, Qnil);
  }

  // Checked only now, so a name that is not a symbol raises a wrong-type error of its own in place
  // of this one.
  CHECK_SYMBOL(real_error_symbol);
  // A symbol without this property has nil conditions. Such an error is taken only by a list
  // containing t, a bare symbol or a catch-all.
  lisp_object conditions = plist_get_property(real_error_symbol, Qerror_conditions);

  // The newest frame is the call of signal itself.
  Vsignaling_function = Qnil;
  if (!whole_object) {
    // Steps over the newest frame, and over one for the function error if that comes next, to
    // arrive at the function that reported the problem.
    specpdl_entry *pdl = backtrace_next(backtrace_top());
    if (backtrace_p(pdl) && EQ(pdl->w1.obj, Qerror)) pdl = backtrace_next(pdl);
    if (backtrace_p(pdl)) Vsignaling_function = pdl->w1.obj;
  }

  lisp_object clause = Qnil;
  handler *h;
  intmax_t position = 0;
  // POSITION counts the handlers passed so far, which is what a skip marker needs to know.
  for (h = t->handlers; h; h = h->next, position++) {
    switch (h->type) {
      case HANDLER_CATCH:
        continue;
      case HANDLER_CONDITION_CASE:
        clause = find_handler_clause(h->tag_or_conditions, conditions);
        break;
      case HANDLER_CATCH_ALL:
        clause = Qt;
        break;
      case HANDLER_BIND:
        if (!NILP(find_handler_clause(h->tag_or_conditions, conditions))) {
          // Errors signalled by the handler skip this form's handlers and
          // every handler younger than it.
          ptrdiff_t depth = specpdl_depth();
          max_ensure_room(20);
          // The marker's number is the handlers younger than this one plus those of its form
          // outside it. For two pairs, the first sits at position 0 with count 1 and the second at
          // position 1 with count 0, so either gives 1.
          push_handler(make_fixnum(position + h->bytecode_dest), HANDLER_SKIP_CONDITIONS);
          call_with(h->value, error_object);
          unbind_to(depth, Qnil);
          pop_handler();
        }
        continue;
      case HANDLER_SKIP_CONDITIONS: {
        // With the number 1 the loop moves two steps, from the marker through the first handler to
        // the second, and the step of the outer loop then lands on the one beyond the form.
        int32_t skip = int32_t(XFIXNUM(h->tag_or_conditions));
        while (skip-- >= 0) h = h->next;  // the loop step passes one more
        continue;
      }
      default:
        rerid_abort(__FILE__, __LINE__, "handler of an unknown type");
    }
    // The breaks above leave only the switch, so the search is ended here, with h still at the
    // handler that took the error.
    if (!NILP(clause)) break;
  }

  // The debugger is considered in four cases: debug-on-signal is set, nobody takes the error, the
  // clause lists debug among its conditions, or native code asked with a bare error.
  // maybe_call_debugger then applies the user's settings.
  if (!whole_object && (!NILP(Vdebug_on_signal) || NILP(clause) || (CONSP(clause) && memq_p(Qdebug, clause)) ||
                        EQ(clause, Qerror))) {
    if (maybe_call_debugger(conditions, error_object) && continuable) return Qnil;
  }

  // Does not return, so what follows is reached only when no handler took the error.
  if (!NILP(clause)) unwind_to_catch(h, NONLOCAL_EXIT_SIGNAL, error_object);

  // Nobody takes it: back to the command loop, or out of the program.
  if (t->handlers != t->handler_sentinel && top_level_catch_p()) Fthrow(Qtop_level, Qt);
  // Reached with only the sentinel in place or with no top-level catch to throw to.
  uncaught_error(error_object);
}

DEFUN("signal", Fsignal, Ssignal, 2, 2, 0,
      "Raise the error ERROR-SYMBOL with DATA; never returns.\n"
      "With a nil ERROR-SYMBOL and a cons DATA, DATA is the whole error object.")
(lisp_object error_symbol, lisp_object data) {
  // A nil symbol is kept only when DATA is a cons and can serve as the whole object. Without this,
  // a nil DATA would leave no error object at all.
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

// Gives an error whose data is MESSAGE followed by ARG. With the message "Bad", the argument 5
// gives (error "Bad" 5), the list (1 2) gives (error "Bad" 1 2), and nil gives (error "Bad").
void signal_error(const char *message, lisp_object arg) {
  // A proper list stays as it is; anything else becomes a one-element list.
  lisp_object tail = arg;
  while (CONSP(tail)) tail = XCDR(tail);
  if (!NILP(tail)) arg = list1(arg);
  xsignal(Qerror, Fcons(build_string(message), arg));
}

void overflow_error() { xsignal0(Qoverflow_error); }

// Raised as continuable: it returns nil if the debugger was entered and let execution go on, so
// callers must be prepared for a return.
lisp_object quit() { return signal_or_quit(Qquit, Qnil, true); }

// Formats into a buffer on the C stack and falls back on the heap for long text. evxprintf reports
// a move by changing BUFFER, which is how the two cases are told apart.
lisp_object vformat_string(const char *format, va_list ap) {
  char stack_buffer[4000];
  char *buffer = stack_buffer;
  ptrdiff_t size = sizeof stack_buffer;
  ptrdiff_t len = evxprintf(&buffer, &size, stack_buffer, ptrdiff_t(1) << 61, format, ap);
  if (buffer == stack_buffer) return make_string(buffer, len);
  ptrdiff_t depth = specpdl_depth();
  // Making the string can signal, so the heap buffer is put on the binding stack first. The string
  // is built as an argument, before unbind_to releases the buffer.
  record_unwind_protect_ptr(xfree, buffer);
  return unbind_to(depth, make_string(buffer, len));
}

void verror(const char *format, va_list ap) { xsignal1(Qerror, vformat_string(format, ap)); }

void error(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  verror(format, ap);
}

// The condition list is NAME followed by the parent's list, whose cells are shared. For
// singularity-error it is (singularity-error domain-error arith-error error), so a handler for any
// of these takes it. The parent must have been defined already.
void define_error(lisp_object name, const char *message, lisp_object parent) {
  eassert(SYMBOLP(name) && SYMBOLP(parent));
  lisp_object parent_conditions = plist_get_property(parent, Qerror_conditions);
  eassert(CONSP(parent_conditions));
  plist_put_property(name, Qerror_message, make_pure_c_string(message, ptrdiff_t(std::strlen(message))));
  plist_put_property(name, Qerror_conditions, pure_cons(name, parent_conditions));
}

static void allow_garbage_collection() { garbage_collection_inhibited--; }

// Acts on a pending quit request. Garbage collection is held off by a counter, so nested uses add
// up, and the release is on the binding stack, so it happens even if the quit jumps away.
void probably_quit() {
  ptrdiff_t depth = specpdl_depth();
  garbage_collection_inhibited++;
  record_unwind_protect_void(allow_garbage_collection);
  // While inhibit-quit is set the flag is left as it is, so the request is still there at a later
  // check.
  if (!NILP(Vquit_flag) && NILP(Vinhibit_quit)) {
    lisp_object flag = Vquit_flag;
    // Cleared before anything is called. Ffuncall comes back here whenever the flag is set, so
    // leaving it would cause endless recursion.
    Vquit_flag = Qnil;
    if (EQ(flag, Qkill_rerid)) call_with(Qkill_rerid);
    // The flag holds the tag itself in this case, so it is compared with the variable's current
    // value and then thrown to. Any other non-nil flag is an ordinary quit.
    if (EQ(find_symbol_value(Qthrow_on_input), flag)) Fthrow(flag, Qt);
    quit();
  }
  // Pending process and timer signals are handled here once the keyboard
  // module provides them.
  unbind_to(depth, Qnil);
}

// ===========================================================================
// The debugger entry.

static void restore_stack_limits(lisp_object old_max) {
  intmax_t saved = XFIXNUM(old_max);
  // Whatever was added to the limit goes back into the reserve. If the limit went from 1600 to
  // 1610 and the reserve from 200 to 190, the reserve becomes 200 again.
  lisp_eval_depth_reserve += max_lisp_eval_depth - saved;
  max_lisp_eval_depth = saved;
}

// Raises the nesting limit so that ROOM more levels fit, as far as the reserve allows. At depth
// 1590 with a limit of 1600, a room of 20 adds 10. It may push an entry that restores the limit,
// so callers take the depth beforehand and unwind to it.
void max_ensure_room(intmax_t room) {
  intmax_t sum;
  // The sum is capped when it overflows, so a huge ROOM simply asks for all that is left.
  if (ckd_add(&sum, current_thread->eval_depth, room)) sum = INTMAX_MAX;
  intmax_t needed = sum - max_lisp_eval_depth;
  // An exhausted reserve brings this to 0, and then nothing is raised or recorded. Nested requests
  // can therefore not lift the limit without bound.
  if (needed > lisp_eval_depth_reserve) needed = lisp_eval_depth_reserve;
  if (needed > 0) {
    record_unwind_protect(restore_stack_limits, make_fixnum(max_lisp_eval_depth));
    max_lisp_eval_depth += needed;
    lisp_eval_depth_reserve -= needed;
  }
}

// Calls the debugger function with ARGUMENTS and returns its value, which Ffuncall uses in place
// of the value of a frame being left. All bindings and the raised limit are undone on the way out.
lisp_object call_debugger(lisp_object arguments) {
  ptrdiff_t depth = specpdl_depth();
  max_ensure_room(100);
  // Cleared before the debugger is called, as its own first call would otherwise enter the
  // debugger again.
  debug_on_next_call = false;
  // maybe_call_debugger compares this with the current count, so one event does not lead into the
  // debugger repeatedly.
  internal_when_entered_debugger = input_event_count();
  // Redisplay and the busy pointer are left alone until the display exists.
  specbind(Qdebugger_may_continue, Qt);
  specbind(Qinhibit_redisplay, Qnil);
  // Errors raised while the debugger runs must not start another debugger.
  specbind(Qinhibit_debugger, Qt);
  specbind(Qinhibit_changing_match_data, Qnil);

  // Starts at 1 for the function itself, which takes slot 0.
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

// Marks the frame at DEPTH so that Ffuncall calls the debugger again when it returns. The mark is
// set before the debugger runs, which leaves the debugger free to remove it with backtrace-debug.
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
  // For (1 . foo) the walk finds the newest frame of foo and then goes one frame older. A plain
  // function has offset 0.
  intmax_t offset = 0;
  if (CONSP(base) && FIXNUMP(XCAR(base))) {
    offset = XFIXNUM(XCAR(base));
    base = XCDR(base);
  }
  // Both sides are followed to the final definition, so a frame matches whether it was called by
  // name, through an alias or as a function object. If no frame matches, the result fails
  // backtrace_p.
  base = follow_function_cells(base);
  while (backtrace_p(p) && !EQ(base, follow_function_cells(p->w1.obj))) p = backtrace_next(p);
  for (; backtrace_p(p) && offset > 0; offset--) p = backtrace_next(p);
  return p;
}

// Frame 0 is the starting frame itself and higher numbers are older. A negative number is
// rejected, and one beyond the oldest frame gives a pointer that fails backtrace_p.
static specpdl_entry *backtrace_frame(lisp_object nframes, lisp_object base) {
  CHECK_FIXNAT(nframes);
  specpdl_entry *p = backtrace_starting_at(base);
  for (intmax_t n = XFIXNUM(nframes); n > 0 && backtrace_p(p); n--) p = backtrace_next(p);
  return p;
}

static lisp_object frame_args_list(const specpdl_entry *p) {
  // An unevaluated call has no array of values; its argument pointer refers to a single object,
  // the list of argument forms.
  if (p->w3.i == BACKTRACE_UNEVALLED) return *p->w2.args;
  lisp_object list = Qnil;
  // Consing from the last argument to the first gives the list in calling order.
  for (ptrdiff_t i = p->w3.i; i > 0; i--) list = Fcons(p->w2.args[i - 1], list);
  return list;
}

static lisp_object apply_to_frame(lisp_object function, const specpdl_entry *p) {
  lisp_object flags = p->debug_on_exit ? list2(QCdebug_on_exit, Qt) : Qnil;
  lisp_object evald = p->w3.i == BACKTRACE_UNEVALLED ? Qnil : Qt;
  return call_with(function, evald, p->w1.obj, frame_args_list(p), flags);
}

// Does nothing if the frame does not exist; FLAG is returned either way.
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
    // The position is kept as an index across the call, so that the walk can resume from the base
    // as it is afterwards.
    ptrdiff_t at = p - current_thread->specpdl_base;
    apply_to_frame(function, p);
    // FUNCTION may have grown (and so moved) the stack.
    p = backtrace_next(current_thread->specpdl_base + at);
  }
  return Qnil;
}

// Reads the stack through the given thread's own base and top, so it works for a thread other than
// the current one.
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

// The bindings of a frame lie between its own entry and that of the next newer frame. Both are
// therefore looked up, and NFRAMES has to be at least 1: for 0 the second lookup gets -1 and is
// rejected.
DEFUN("backtrace--locals", Fbacktrace__locals, Sbacktrace__locals, 1, 2, 0,
      "Alist of the variables frame NFRAMES from BASE bound, with their values.")
(lisp_object nframes, lisp_object base) {
  specpdl_entry *frame = backtrace_frame(nframes, base);
  specpdl_entry *newer = backtrace_frame(make_fixnum(XFIXNUM(nframes) - 1), base);
  if (!backtrace_p(frame) || !backtrace_p(newer)) error("Activation frame not found!");
  ptrdiff_t distance = current_thread->specpdl_top - frame;
  ptrdiff_t frame_at = frame - current_thread->specpdl_base, newer_at = newer - current_thread->specpdl_base;

  // Put the frame's own bindings in force, so that the entries hold them.
  specpdl_unrewind(current_thread->specpdl_top, distance, false);
  lisp_object result = Qnil;
  // Frame entries are passed over by their kind. Older bindings are consed last and so come first
  // in the result.
  for (ptrdiff_t i = newer_at; i > frame_at; i--) {
    specpdl_entry *e = specpdl_at(i);
    if (e->kind != specpdl_kind::let && e->kind != specpdl_kind::let_local && e->kind != specpdl_kind::let_default)
      continue;
    // Under lexical binding the variables are inside the saved environment. Each pair is copied
    // into a new cons, so changing the result does not change the environment.
    if (EQ(e->w1.obj, Qinternal_interpreter_environment)) {
      for (lisp_object env = e->w2.obj; CONSP(env); env = XCDR(env))
        if (CONSP(XCAR(env))) result = Fcons(Fcons(XCAR(XCAR(env)), XCDR(XCAR(env))), result);
    } else
      result = Fcons(Fcons(e->w1.obj, e->w2.obj), result);
  }
  // Must use the same distance from the same top as the first call. Code placed between the two
  // must not jump out or leave entries on the stack, or variables would keep their swapped values.
  specpdl_unrewind(current_thread->specpdl_top, -distance, false);
  return result;
}

DEFUN("default-toplevel-value", Fdefault_toplevel_value, Sdefault_toplevel_value, 1, 1, 0,
      "The value SYMBOL has outside every let-binding of it.")
(lisp_object symbol) {
  CHECK_SYMBOL(symbol);
  specpdl_entry *binding = default_toplevel_binding(symbol);
  // The oldest let saved the value from outside all lets. With no let in force, the present
  // default is that value.
  lisp_object value = binding ? binding->w2.obj : default_value(symbol);
  if (BASE_EQ(value, Qunbound)) xsignal1(Qvoid_variable, symbol);
  return value;
}

DEFUN("set-default-toplevel-value", Fset_default_toplevel_value, Sset_default_toplevel_value, 2, 2, 0,
      "Make VALUE the value SYMBOL has outside every let-binding of it.")
(lisp_object symbol, lisp_object value) {
  CHECK_SYMBOL(symbol);
  specpdl_entry *binding = default_toplevel_binding(symbol);
  // With a let in force only the saved value is replaced. The current value stays as it is, and
  // the new one shows up when the outermost let is undone.
  if (binding)
    binding->w2.obj = value;
  else
    set_default_internal(symbol, value, SET_INTERNAL_SET, nullptr);
  return Qnil;
}

// ===========================================================================
// Start-up.

void init_eval_once_for_pdumper() {
  const ptrdiff_t size = 50;
  // One more slot than the usable size, because the base is placed one past the start.
  // grow_specpdl_allocation subtracts that slot again, so the two must agree.
  auto *block = static_cast<specpdl_entry *>(xmalloc((size + 1) * sizeof(specpdl_entry)));
  main_thread.specpdl_base = block + 1;
  main_thread.specpdl_end = main_thread.specpdl_base + size;
  main_thread.specpdl_top = main_thread.specpdl_base;
}

// The dump loader will run init_eval_once_for_pdumper again after a load.
void init_eval_once() { init_eval_once_for_pdumper(); }

// Empties the binding stack and the handler list. It can run more than once: the sentinel is
// allocated the first time and kept. The stack itself must exist already.
void init_eval() {
  lisp_thread *t = current_thread;
  t->specpdl_top = t->specpdl_base;
  if (!t->handler_sentinel) t->handler_sentinel = static_cast<handler *>(xzalloc(sizeof(handler)));
  // The first push reuses the sentinel itself as the bottom catch.
  handler *s = t->handler_sentinel;
  // Linked to itself so that the push below takes this very struct instead of allocating one. The
  // push leaves next pointing at the struct too.
  s->next_free = s;
  t->handlers = s;
  handler *bottom = push_handler(Qunbound, HANDLER_CATCH);
  eassert(bottom == s);
  // Breaks the two self-references the push worked with. A null next ends every search outward,
  // and a null next_free makes the next push allocate a fresh handler.
  bottom->next_free = nullptr;
  bottom->next = nullptr;
  t->eval_depth = 0;
  Vquit_flag = Qnil;
  debug_on_next_call = false;
  // Below any event count, so the debugger can be entered before the first event.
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

  // The two roots have no parent and are set up by hand, before the table, because define_error
  // requires a parent that has conditions.
  plist_put_property(Qerror, Qerror_conditions, pure_cons(Qerror, Qnil));
  plist_put_property(Qerror, Qerror_message, make_pure_c_string("error", 5));
  // The list does not contain error, so a handler for error does not take a quit; it has to be
  // named separately or covered by t.
  plist_put_property(Qquit, Qerror_conditions, pure_cons(Qquit, Qnil));
  plist_put_property(Qquit, Qerror_message, make_pure_c_string("Quit", 4));
  for (const auto &e : standard_errors) define_error(e.name, e.message, e.parent);
}

// Sets up symbols first, then the errors and variables that refer to them, and registers the
// primitives last.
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
  // Added to the limit in portions by max_ensure_room and given back by restore_stack_limits. With
  // these starting values nesting can reach 1800 at the most while errors are being handled.
  lisp_eval_depth_reserve = 200;
  DEFVAR_BOOL("debug-on-next-call", debug_on_next_call,
              "Non-nil means the next eval, apply or funcall enters the debugger.");
  debug_on_next_call = false;
  DEFVAR_LISP("internal-interpreter-environment", Vinternal_interpreter_environment,
              "The interpreter's lexical environment; nil under dynamic binding.");
  Vinternal_interpreter_environment = Qnil;

  // Not a Lisp variable, so the collector has to be told about it separately.
  staticpro(&Vsignaling_function);
  Vsignaling_function = Qnil;
  // The symbol is built by hand from static storage and its name is not entered in the symbol
  // table, so Lisp code that merely writes the name gets a different symbol.
  Vcatch_all_memory_full = make_lisp_symbol(&catch_all_memory_full_symbol);
  init_symbol(Vcatch_all_memory_full, make_pure_c_string("catch-all-memory-full", 21));
  staticpro(&Vcatch_all_memory_full);

  defsubr(&Sthrow);
  defsubr(&Ssignal);
  defsubr(&Shandler_bind_1);
  defsubr(&Sbacktrace_debug);
  defsubr(&Sbacktrace_frame__internal);
  defsubr(&Smapbacktrace);
  defsubr(&Sbacktrace__frames_from_thread);
  defsubr(&Sbacktrace__locals);
  defsubr(&Sdefault_toplevel_value);
  defsubr(&Sset_default_toplevel_value);
}

// ---- Temporary: stand-ins for modules not built yet -------------------------
// Property lists, memq and function indirection (symbol and list
// primitives), a brief printer for the uncaught-error message and invalid
// handlers (the printer), a primitive-only funcall (the evaluator), and the
// allocator's xpalloc and pure_cons.  Each goes when its owner lands.

static lisp_object plist_get_property(lisp_object symbol, lisp_object prop) {
  CHECK_SYMBOL(symbol);
  for (lisp_object tail = XSYMBOL(symbol)->plist; CONSP(tail) && CONSP(XCDR(tail)); tail = XCDR(XCDR(tail)))
    if (EQ(XCAR(tail), prop)) return XCAR(XCDR(tail));
  return Qnil;
}

static void plist_put_property(lisp_object symbol, lisp_object prop, lisp_object value) {
  lisp_symbol *s = XSYMBOL(symbol);
  for (lisp_object tail = s->plist; CONSP(tail) && CONSP(XCDR(tail)); tail = XCDR(XCDR(tail)))
    if (EQ(XCAR(tail), prop)) {
      // Replaces the value in its cell, so defining an error again does not lengthen the list. A
      // new property goes in front.
      XSETCAR(XCDR(tail), value);
      return;
    }
  s->plist = Fcons(prop, Fcons(value, s->plist));
}

static bool memq_p(lisp_object elt, lisp_object list) {
  for (; CONSP(list); list = XCDR(list))
    if (EQ(XCAR(list), elt)) return true;
  return false;
}

// Ends at the first object that is not a symbol, or at nil when some symbol in the chain has no
// definition.
static lisp_object follow_function_cells(lisp_object object) {
  while (SYMBOLP(object) && !NILP(object)) object = XSYMBOL(object)->function;
  return object;
}

// Writes a shortened form of OBJ and returns its length without the final null, at most SIZE - 1.
// With a SIZE of 1 or less nothing is written, not even a null.
static ptrdiff_t describe_briefly(lisp_object obj, char *buf, ptrdiff_t size) {
  if (size <= 1) return 0;
  int n;
  if (SYMBOLP(obj))
    n = std::snprintf(buf, size, "%s", SSDATA(SYMBOL_NAME(obj)));
  else if (FIXNUMP(obj))
    n = std::snprintf(buf, size, "%jd", XFIXNUM(obj));
  else if (STRINGP(obj))
    n = std::snprintf(buf, size, "\"%s\"", SSDATA(obj));
  else if (FLOATP(obj))
    n = std::snprintf(buf, size, "%g", XFLOAT_DATA(obj));
  else if (CONSP(obj)) {
    ptrdiff_t used = 0;
    buf[used++] = '(';
    for (bool first = true; CONSP(obj) && used < size - 1; obj = XCDR(obj), first = false) {
      if (!first) buf[used++] = ' ';
      used += describe_briefly(XCAR(obj), buf + used, size - used);
    }
    // Prints the tail of a dotted list, as in (a . b). If the loop above stopped for lack of room,
    // this test fails too. The margin of 4 leaves space for the dot and at least one more
    // character.
    if (!NILP(obj) && used < size - 4) {
      std::memcpy(buf + used, " . ", 3);
      used += 3;
      used += describe_briefly(obj, buf + used, size - used);
    }
    if (used < size - 1) buf[used++] = ')';
    buf[used] = 0;
    return used;
  } else
    n = std::snprintf(buf, size, "#<object %#jx>", uintmax_t(obj.i));
  // snprintf returns the length the full text would have had. For a size of 10 and a text of 25
  // characters the buffer holds 9, and 9 is returned, so callers can go on writing from there.
  return n < size ? n : size - 1;
}

// "MESSAGE: DATA, ..." the way error messages read.
static void describe_error_briefly(lisp_object error_object, char *buf, ptrdiff_t size) {
  lisp_object sym = CAR_SAFE(error_object), data = CDR_SAFE(error_object);
  lisp_object message = SYMBOLP(sym) ? plist_get_property(sym, Qerror_message) : Qnil;
  ptrdiff_t used = 0;
  // For the plain error symbol a leading string in the data is the message: (error "Bad" 5) reads
  // "Bad: 5". Others use their error-message property, so (wrong-type-argument listp 3) reads
  // "Wrong type argument: listp, 3".
  if (EQ(sym, Qerror) && CONSP(data) && STRINGP(XCAR(data))) {
    used = std::snprintf(buf, size, "%s", SSDATA(XCAR(data)));
    data = XCDR(data);
  } else if (STRINGP(message))
    used = std::snprintf(buf, size, "%s", SSDATA(message));
  else
    used = std::snprintf(buf, size, "unknown error");
  // The bound keeps room for the two separator characters, and also skips the data entirely when
  // the message alone filled the buffer.
  for (bool first = true; CONSP(data) && used < size - 3; data = XCDR(data), first = false) {
    std::memcpy(buf + used, first ? ": " : ", ", 2);
    used += 2;
    used += describe_briefly(XCAR(data), buf + used, size - used);
  }
  // USED can exceed the buffer after a long message, as snprintf reports the untruncated length.
  // It must be cut back before the null is stored.
  if (used >= size) used = size - 1;
  buf[used] = 0;
}

// Calls a built-in function after checking the number of arguments. Void and invalid functions are
// reported with ORIGINAL, the name that was called, and not with what it resolved to.
static lisp_object call_primitive(lisp_object original, ptrdiff_t nargs, lisp_object *args) {
  lisp_object fun = follow_function_cells(original);
  if (NILP(fun)) xsignal1(Qvoid_function, original);
  // Special forms are refused because they expect unevaluated arguments, and those here are values
  // already.
  if (!SUBRP(fun) || SUBR_SPECIAL_FORM_P(fun)) xsignal1(Qinvalid_function, original);
  lisp_subr *s = XSUBR(fun);
  // A negative maximum stands for no fixed upper limit, so the upper bound is tested only when it
  // is 0 or more.
  if (nargs < s->min_args || (s->max_args >= 0 && nargs > s->max_args))
    xsignal2(Qwrong_number_of_arguments, fun, make_fixnum(nargs));
  if (s->max_args == MANY) return s->function.aMANY(nargs, args);
  lisp_object a[8];
  // Optional arguments that were not given become nil. A primitive taking up to 3 and called with
  // 1 gets that argument and two nils.
  for (int i = 0; i < 8; i++) a[i] = i < nargs ? args[i] : Qnil;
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

// ARGS holds the function in slot 0, and NARGS counts it. The call checks for a quit, counts the
// nesting, records a frame and pops it again. If the function leaves by a jump, unwind_to_catch
// restores both the depth and the stack.
lisp_object Ffuncall(ptrdiff_t nargs, lisp_object *args) {
  if (!NILP(Vquit_flag)) probably_quit();
  lisp_thread *t = current_thread;
  if (++t->eval_depth > max_lisp_eval_depth) {
    // A limit set below 100 is raised to 100 before it is applied, so that a tiny value does not
    // stop every further call. The error follows only if the depth exceeds the corrected limit
    // too.
    if (max_lisp_eval_depth < 100) max_lisp_eval_depth = 100;
    if (t->eval_depth > max_lisp_eval_depth) xsignal1(Qexcessive_lisp_nesting, make_fixnum(t->eval_depth));
  }
  ptrdiff_t frame = record_in_backtrace(args[0], args + 1, nargs - 1);
  if (debug_on_next_call) do_debug_on_call(Qlambda, frame);
  lisp_object value = call_primitive(args[0], nargs - 1, args + 1);
  t->eval_depth--;
  // The frame is looked up again by its index, since the stack may have moved during the call. The
  // flag may have been set on entry or by backtrace-debug meanwhile, and the debugger runs while
  // the frame is still present.
  if (specpdl_at(frame)->debug_on_exit) value = call_debugger(list2(Qexit, value));
  eassert(specpdl_depth() == frame + 1);
  // A backtrace entry has no action, so lowering the top is enough and unbind_to is not needed.
  // The assertion above checks that the function left nothing else on the stack.
  t->specpdl_top--;
  return value;
}

// ---- End of temporary block ------------------------------------------------
