// The dynamic-module runtime: module-load, module function objects and their
// calls, value handles in per-call blocks, global references, the pending
// non-local exit protocol and the optional module assertions.
#include "rerid-module.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "alloc.h"
#include "pdumper.h"
#include "bignum.h"
#include "data.h"
#include "dynlib.h"
#include "eval.h"
#include "fns.h"
#include "globals.h"
#include "lread.h"

namespace {

// The last slot stays unused: lisp_to_value opens a new block once 511 are taken, so 600 values
// fill 511 slots here and 89 in the next block.
constexpr int value_block_slots = 512;

// Storage behind local handles. A handle is the address of a slot, so blocks are chained and never
// moved or resized while their environment lives.
struct value_block {
  lisp_object slots[value_block_slots];
  int32_t offset;  // slots in use; a block holds at most 511 values
  value_block *next;
};

// The runtime's side of one environment. exit_symbol and exit_data hold the symbol and data of a
// signal, or the tag and value of a throw, as pending_exit tells.
struct environment_private {
  int32_t pending_exit;
  lisp_object exit_symbol, exit_data;  // dedicated slots: recording an exit never allocates
  // Part of the record itself, so a call that makes no more than 511 handles needs no malloc.
  value_block initial;
  // The block new handles go to, which is the last of the chain; the earlier ones are full.
  value_block *current;
};

struct runtime_private {
  module_environment *environment;
};

// A global reference: the value and its count, outside the Lisp slots.
struct global_ref {
  vectorlike_header header;
  lisp_object value;
  // One count for each make_global_ref not yet matched by a free; the table entry is removed when
  // it reaches 0.
  int64_t refcount;
};

}  // namespace

// When set, operations check their environment, handles are looked up before they are read, and
// module-load puts its records on the heap. A failed check ends the process instead of signalling.
static bool module_assertions = false;
// Maps each globally referenced object to its global_ref. The table holds the object as a key,
// which keeps it alive as long as the entry exists.
static lisp_object Vmodule_refs_hash;

void init_module_assertions(bool enable) { module_assertions = enable; }

static environment_private *priv(module_environment *env) {
  return static_cast<environment_private *>(env->private_part);
}

// ---------------------------------------------------------------------------
// Assertions.

[[noreturn]] static void module_abort(const char *format, ...) {
  std::fputs("Rerid module assertion: ", stderr);
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  // Flushes every open output stream, since the abort that follows need not do so.
  std::fflush(nullptr);
  rerid_abort(__FILE__, __LINE__, "module assertion");
}

// Calls F on each live module entry of KIND on the current thread's stack, newest first.
template <typename F>
static void for_each_module_entry(specpdl_kind kind, F f) {
  // specpdl_top points one past the newest entry, so the step down comes before the read; the
  // entry at the base is the last one visited. F returns true to stop the walk.
  for (specpdl_entry *e = current_thread->specpdl_top; e > current_thread->specpdl_base;) {
    --e;
    if (e->kind == kind && f(e->w1.ptr)) return;
  }
}

static void check_main_thread() {
  if (!in_current_thread()) module_abort("Module function called from outside the current Lisp thread");
  // Module code can run during a collection, as a function finalizer does, but it must not call
  // back into Lisp from there.
  if (gc_in_progress) module_abort("Module function called during garbage collection");
}

// Aborts with MESSAGE (given the count searched) unless RECORD has a live entry of KIND.
static void check_live_entry(specpdl_kind kind, const void *record, const char *message) {
  check_main_thread();
  ptrdiff_t count = 0;
  bool found = false;
  for_each_module_entry(kind, [&](void *p) {
    count++;
    // The assignment is also the result: a match ends the walk, so count is the full number of
    // entries only when nothing matched, which is the case that prints it.
    return found = p == record;
  });
  if (!found) module_abort(message, count);
}

// An environment is live only while its unwind entry is on the current thread's stack, so one kept
// after its call has returned is caught here.
static void check_env(module_environment *env) {
  check_live_entry(specpdl_kind::module_environment_unwind, env,
                   "Environment pointer not found in list of %td environments");
}

// Compares addresses and never reads through V, which may point anywhere. COUNT grows by the
// values searched and serves only the abort message.
static bool value_in_environment(module_environment *env, module_value v, ptrdiff_t *count) {
  environment_private *p = priv(env);
  // The two exit slots lie outside the blocks, yet non_local_exit_get hands out their addresses as
  // handles.
  if (v == reinterpret_cast<module_value>(&p->exit_symbol) || v == reinterpret_cast<module_value>(&p->exit_data))
    return true;
  for (value_block *b = &p->initial; b; b = b->next) {
    lisp_object *slot = reinterpret_cast<lisp_object *>(v);
    // The bound is the number of slots in use: with offset 3, the address of slots[2] is accepted
    // and that of slots[3] is not.
    if (slot >= b->slots && slot < b->slots + b->offset) return true;
    *count += b->offset;
  }
  return false;
}

// Accepts a handle of any live environment on this thread, not just the innermost, because an
// outer call's handles stay valid during a nested call. Global references are tried after that.
static void check_value(module_value v) {
  ptrdiff_t values = 0, envs = 0;
  bool found = false;
  for_each_module_entry(specpdl_kind::module_environment_unwind, [&](void *p) {
    envs++;
    return found = value_in_environment(static_cast<module_environment *>(p), v, &values);
  });
  if (found) return;
  lisp_hash_table *h = XHASH_TABLE(Vmodule_refs_hash);
  for (ptrdiff_t i = 0; i < h->table_size; i++) {
    if (hash_unused_entry_key_p(HASH_KEY(h, i))) continue;
    lisp_object ref = HASH_VALUE(h, i);
    values++;
    // A global handle is the address of the value field inside its global_ref, so the table is
    // scanned for that address instead of looking up an object read through V.
    if (v == reinterpret_cast<module_value>(&reinterpret_cast<global_ref *>(XVECTORLIKE(ref))->value)) return;
  }
  module_abort("Rerid value not found in %td values of %td environments", values, envs);
}

// ---------------------------------------------------------------------------
// Handles.

static lisp_object value_to_lisp(module_value v) {
  if (module_assertions) check_value(v);
  return *reinterpret_cast<lisp_object *>(v);
}

// Records the error as a pending exit, built from data that already exists, because allocating a
// fresh error object could fail in the same way. An earlier exit is kept.
static void module_out_of_memory(module_environment *env) {
  environment_private *p = priv(env);
  if (p->pending_exit != module_exit_none) return;
  p->pending_exit = module_exit_signal;
  p->exit_symbol = CAR_SAFE(Vmemory_signal_data);
  p->exit_data = CDR_SAFE(Vmemory_signal_data);
}

// Stores OBJ in the next free slot and returns that slot's address. Null means an exit is pending,
// either from before or because no new block could be allocated; OBJ is not stored then.
static module_value lisp_to_value(module_environment *env, lisp_object obj) {
  environment_private *p = priv(env);
  if (p->pending_exit != module_exit_none) return nullptr;
  value_block *b = p->current;
  if (b->offset == value_block_slots - 1) {
    auto *next = static_cast<value_block *>(std::malloc(sizeof(value_block)));
    if (!next) {
      module_out_of_memory(env);
      return nullptr;
    }
    // Both fields are set before the block is linked, since marking walks the chain and reads
    // offset slots from each block.
    next->offset = 0;
    next->next = nullptr;
    b->next = next;
    p->current = b = next;
  }
  b->slots[b->offset] = obj;
  return reinterpret_cast<module_value>(&b->slots[b->offset++]);
}

// Marks the values that live handles refer to. The blocks may lie in malloc memory, so the
// environment has to present them itself; slots past offset hold no value and are left alone.
void mark_module_environment(void *environment) {
  environment_private *p = priv(static_cast<module_environment *>(environment));
  mark_object(p->exit_symbol);
  mark_object(p->exit_data);
  for (value_block *b = &p->initial; b; b = b->next) mark_objects(b->slots, b->offset);
}

// Frees the overflow blocks and with them every handle stored there. The initial block is part of
// the private record and goes with its owner's frame, so the walk starts at the second.
void finalize_environment_unwind(void *environment) {
  environment_private *p = priv(static_cast<module_environment *>(environment));
  for (value_block *b = p->initial.next; b;) {
    // The link is read before the block that contains it is freed.
    value_block *next = b->next;
    std::free(b);
    b = next;
  }
  // Leaves no pointer to freed blocks behind, so the private record can still be walked after
  // this.
  p->initial.next = nullptr;
  p->current = &p->initial;
}

// There is nothing to free: the private part lives in the frame of module-load. The entry exists
// so that check_live_entry can find the runtime while the initialization function runs.
void finalize_runtime_unwind(void *) {}

// ---------------------------------------------------------------------------
// Non-local exits.

static void record_exit(module_environment *env, module_exit kind, lisp_object symbol, lisp_object data) {
  environment_private *p = priv(env);
  if (p->pending_exit != module_exit_none) return;  // the first exit wins
  p->pending_exit = kind;
  p->exit_symbol = symbol;
  p->exit_data = data;
}

// Turns the recorded exit into a real one once the module's own frames have returned, so no Lisp
// exit jumps across module code. With no exit pending it simply returns.
static void module_signal_or_throw(environment_private *p) {
  switch (p->pending_exit) {
    case module_exit_signal:
      Fsignal(p->exit_symbol, p->exit_data);
      break;
    case module_exit_throw:
      Fthrow(p->exit_symbol, p->exit_data);
      break;
    default:
      break;
  }
}

// The prologue of an operation that may run Lisp: assertions, a pending exit
// returning FAIL, and a catch-all handler that turns any exit into the pending
// one.  The body must end with pop_handler() before it returns.
#define MODULE_PROLOGUE(env, fail)                                                       \
  if (module_assertions) check_env(env);                                                 \
  if (priv(env)->pending_exit != module_exit_none) return fail;                          \
  handler *catch_ = push_handler_nosignal(Qt, HANDLER_CATCH_ALL);                        \
  if (!catch_) {                                                                         \
    module_out_of_memory(env);                                                           \
    return fail;                                                                         \
  }                                                                                      \
  if (_setjmp(catch_->jump_buffer)) {                                                    \
    handler *h_ = current_thread->handlers;                                              \
    lisp_object v_ = h_->value;                                                          \
    module_exit k_ = h_->exit_kind == NONLOCAL_EXIT_SIGNAL ? module_exit_signal : module_exit_throw; \
    pop_handler();                                                                       \
    record_exit(env, k_, CAR_SAFE(v_), CDR_SAFE(v_));                                    \
    return fail;                                                                         \
  }

// The handler must come off before the return because its jump buffer refers to the frame that is
// ending. Void operations pass an empty VALUE, which leaves a plain return.
#define MODULE_RETURN(value) \
  do {                       \
    pop_handler();           \
    return value;            \
  } while (false)

// The prologue of an operation that runs no Lisp.
#define MODULE_PROLOGUE_LEAF(env, fail)  \
  if (module_assertions) check_env(env); \
  if (priv(env)->pending_exit != module_exit_none) return fail

// Uses neither prologue, since those return early on a pending exit and this operation has to
// report it; clear and get are written the same way for that reason.
static module_exit op_non_local_exit_check(module_environment *env) {
  if (module_assertions) check_env(env);
  return module_exit(priv(env)->pending_exit);
}

static void op_non_local_exit_clear(module_environment *env) {
  if (module_assertions) check_env(env);
  // Only the kind is reset. The symbol and data slots keep their contents, so handles obtained
  // from non_local_exit_get still read the old exit until another is recorded.
  priv(env)->pending_exit = module_exit_none;
}

static module_exit op_non_local_exit_get(module_environment *env, module_value *symbol, module_value *data) {
  if (module_assertions) check_env(env);
  // The handles are the addresses of the dedicated slots, so none has to be allocated, which would
  // fail while an exit is pending. A later exit overwrites what they refer to.
  environment_private *p = priv(env);
  if (p->pending_exit != module_exit_none) {
    *symbol = reinterpret_cast<module_value>(&p->exit_symbol);
    *data = reinterpret_cast<module_value>(&p->exit_data);
  }
  return module_exit(p->pending_exit);
}

static void op_non_local_exit_signal(module_environment *env, module_value symbol, module_value data) {
  MODULE_PROLOGUE_LEAF(env, );
  record_exit(env, module_exit_signal, value_to_lisp(symbol), value_to_lisp(data));
}

static void op_non_local_exit_throw(module_environment *env, module_value tag, module_value value) {
  MODULE_PROLOGUE_LEAF(env, );
  record_exit(env, module_exit_throw, value_to_lisp(tag), value_to_lisp(value));
}

// ---------------------------------------------------------------------------
// Global references.

static module_value op_make_global_ref(module_environment *env, module_value value) {
  MODULE_PROLOGUE(env, nullptr);
  lisp_hash_table *h = XHASH_TABLE(Vmodule_refs_hash);
  lisp_object obj = value_to_lisp(value);
  uint32_t hash;
  // Also yields the hash, which hash_put reuses below when the object is new to the table.
  ptrdiff_t i = hash_lookup_get_hash(h, obj, &hash);
  global_ref *ref;
  if (i >= 0) {
    ref = reinterpret_cast<global_ref *>(XVECTORLIKE(HASH_VALUE(h, i)));
    // Signalled before the count changes; the handler from the prologue turns it into a pending
    // exit and the module gets null.
    if (ref->refcount == INT64_MAX) overflow_error();
    ref->refcount++;
  } else {
    // Two words after the header and none of them a Lisp slot, so the collector does not trace
    // value through this record; the table key keeps the object alive.
    ref = reinterpret_cast<global_ref *>(allocate_pseudovector(2, 0, 2, PVEC_OTHER));
    ref->value = obj;
    ref->refcount = 1;
    hash_put(h, obj, make_lisp_ptr(ref, Lisp_Vectorlike), hash);
  }
  // The address lies in the table's record, not in a block of ENV, so it survives the end of the
  // call.
  MODULE_RETURN(reinterpret_cast<module_value>(&ref->value));
}

static void op_free_global_ref(module_environment *env, module_value global_value) {
  MODULE_PROLOGUE(env, );
  lisp_hash_table *h = XHASH_TABLE(Vmodule_refs_hash);
  // Read directly instead of through value_to_lisp, whose check would also accept a local handle;
  // the assertion below demands the address of the global record itself.
  lisp_object obj = *reinterpret_cast<lisp_object *>(global_value);
  ptrdiff_t i = hash_lookup(h, obj);
  global_ref *ref = i >= 0 ? reinterpret_cast<global_ref *>(XVECTORLIKE(HASH_VALUE(h, i))) : nullptr;
  if (module_assertions && (!ref || reinterpret_cast<module_value>(&ref->value) != global_value))
    module_abort("Global value was not found in list of %td globals", ptrdiff_t(h->count));
  // An object without an entry is ignored. After two make_global_ref calls on one object, the
  // first free leaves count 1 and the second removes the entry, after which the handle must not be
  // used.
  if (ref && --ref->refcount == 0) hash_remove_from_table(h, obj);
  MODULE_RETURN();
}

// ---------------------------------------------------------------------------
// The other operations the loader and the call protocol rely on.

static module_value op_make_function(module_environment *env, ptrdiff_t min_arity, ptrdiff_t max_arity,
                                     module_function_ptr function, const char *documentation, void *data) {
  MODULE_PROLOGUE(env, nullptr);
  // Accepts (0, 2) and (1, RERID_ARITY_MANY); rejects (2, 1), a negative minimum, and (0, -1),
  // because -2 is the only negative maximum with a meaning.
  bool valid = min_arity >= 0 && (max_arity == RERID_ARITY_MANY
                                      ? min_arity <= MOST_POSITIVE_FIXNUM
                                      : min_arity <= max_arity && max_arity <= MOST_POSITIVE_FIXNUM);
  if (!valid) xsignal2(Qinvalid_arity, make_int(min_arity), make_int(max_arity));
  // minimum_arity names the first field that is not a Lisp value: the fields before it are traced
  // by the collector, while the arities and the raw pointers after it are not.
  auto *f = ALLOCATE_PSEUDOVECTOR(lisp_module_function, minimum_arity, PVEC_MODULE_FUNCTION);
  f->documentation = documentation ? build_string(documentation) : Qnil;
  f->interactive_form = Qnil;
  f->command_modes = Qnil;
  f->minimum_arity = min_arity;
  f->maximum_arity = max_arity;
  f->subr = function;
  f->data = data;
  // No finalizer to start with; module_finalize_function tests for null.
  f->finalizer = nullptr;
  MODULE_RETURN(lisp_to_value(env, make_lisp_ptr(f, Lisp_Vectorlike)));
}

static module_value op_funcall(module_environment *env, module_value function, ptrdiff_t nargs,
                               module_value *args) {
  MODULE_PROLOGUE(env, nullptr);
  // One more slot is needed for the function, and nargs + 1 would overflow at this value.
  if (nargs == PTRDIFF_MAX) overflow_error();
  lisp_object *v;
  USE_SAFE_ALLOCA;
  SAFE_ALLOCA_LISP(v, nargs + 1);
  // Ffuncall expects the function first and its arguments after it, hence the shift by one in the
  // loop: args[0] goes to v[1].
  v[0] = value_to_lisp(function);
  for (ptrdiff_t i = 0; i < nargs; i++) v[i + 1] = value_to_lisp(args[i]);
  // Runs arbitrary Lisp. A signal or throw from it lands in the handler set by the prologue, which
  // records it in ENV and returns null.
  lisp_object result = Ffuncall(nargs + 1, v);
  SAFE_FREE();
  MODULE_RETURN(lisp_to_value(env, result));
}

static module_value op_intern(module_environment *env, const char *name) {
  MODULE_PROLOGUE(env, nullptr);
  MODULE_RETURN(lisp_to_value(env, intern(name)));
}

// Nothing here can signal, so the leaf prologue will do. False also comes back when an exit is
// pending.
static bool op_is_not_nil(module_environment *env, module_value value) {
  MODULE_PROLOGUE_LEAF(env, false);
  return !NILP(value_to_lisp(value));
}

static bool op_eq(module_environment *env, module_value a, module_value b) {
  MODULE_PROLOGUE_LEAF(env, false);
  return EQ(value_to_lisp(a), value_to_lisp(b));
}

static int64_t op_extract_integer(module_environment *env, module_value value) {
  MODULE_PROLOGUE(env, 0);
  lisp_object n = value_to_lisp(value);
  // A value that is not an integer signals here, which the module sees as result 0 with an exit
  // pending.
  CHECK_INTEGER(n);
  // A bignum may still fit in 64 bits. One that does not, such as 2 to the power 70, converts to 0
  // and is told from a real zero by the test below.
  intmax_t i = FIXNUMP(n) ? XFIXNUM(n) : bignum_to_intmax(n);
  if (i == 0 && !FIXNUMP(n)) xsignal1(Qoverflow_error, n);  // a bignum is never 0
  MODULE_RETURN(i);
}

static module_value op_make_integer(module_environment *env, int64_t n) {
  MODULE_PROLOGUE(env, nullptr);
  MODULE_RETURN(lisp_to_value(env, make_int(n)));
}

// ---------------------------------------------------------------------------
// Environments and runtimes.

static module_environment *get_environment(module_runtime *runtime) {
  if (module_assertions)
    check_live_entry(specpdl_kind::module_runtime_unwind, runtime, "Runtime pointer not found in list of %td runtimes");
  // Gives the same environment on each call, the one module-load set up for this initialization.
  return static_cast<runtime_private *>(runtime->private_part)->environment;
}

// Fills ENV and its private part P; the operations not built yet stay null.
static void initialize_environment(module_environment *env, environment_private *p) {
  // The collector can reach the record as soon as its unwind entry exists, so the exit slots are
  // made nil and the block empty before either caller pushes that entry. The slots of the block
  // itself need no clearing, since offset bounds each read.
  p->pending_exit = module_exit_none;
  p->exit_symbol = p->exit_data = Qnil;
  p->initial.offset = 0;
  p->initial.next = nullptr;
  p->current = &p->initial;
  *env = module_environment{};
  env->size = sizeof *env;
  env->private_part = p;
  env->make_global_ref = op_make_global_ref;
  env->free_global_ref = op_free_global_ref;
  env->non_local_exit_check = op_non_local_exit_check;
  env->non_local_exit_clear = op_non_local_exit_clear;
  env->non_local_exit_get = op_non_local_exit_get;
  env->non_local_exit_signal = op_non_local_exit_signal;
  env->non_local_exit_throw = op_non_local_exit_throw;
  env->make_function = op_make_function;
  env->funcall = op_funcall;
  env->intern = op_intern;
  env->is_not_nil = op_is_not_nil;
  env->eq = op_eq;
  env->extract_integer = op_extract_integer;
  env->make_integer = op_make_integer;
}
// Modules are compiled against these layouts, so an accidental change of size must fail the build.
// The numbers assume 8-byte pointers.
static_assert(sizeof(module_environment) == 320 && sizeof(module_runtime) == 24);

static void maybe_quit_after_module() {
  maybe_quit();
}

DEFUN("module-load", Fmodule_load, Smodule_load, 1, 1, 0, "Load the dynamic module FILE and run its initialization function.")
(lisp_object file) {
  CHECK_STRING(file);
  dynlib_handle handle = dynlib_open(SSDATA(file));
  if (!handle) {
    const char *message = dynlib_error();
    // dynlib_error may have no text to give, and build_string needs a string, so an empty one
    // takes its place.
    xsignal2(Qmodule_open_failed, file, build_string(message ? message : ""));
  }
  // The name must match the function declared in rerid-module-api.h, which has C linkage there so
  // that the lookup finds it unmangled.
  auto init = reinterpret_cast<int (*)(module_runtime *)>(dynlib_func(handle, "rerid_module_init"));
  if (!init) xsignal1(Qmissing_module_init_function, file);

  // The private parts stay in this frame even when the public records go to the heap, so they are
  // valid only until module-load is left.
  environment_private env_priv;
  module_environment env_local, *env = &env_local;
  module_runtime runtime_local, *runtime = &runtime_local;
  if (module_assertions) {
    // Kept for good, so that a module that stashes them is caught, not lucky.
    env = static_cast<module_environment *>(xmalloc(sizeof *env));
    runtime = static_cast<module_runtime *>(xmalloc(sizeof *runtime));
  }
  initialize_environment(env, &env_priv);
  runtime_private rt_priv = {env};
  *runtime = module_runtime{sizeof *runtime, &rt_priv, get_environment};

  // Taken before either entry is pushed, so unbind_to removes both.
  ptrdiff_t count = specpdl_depth();
  // Both entries go on before init runs: assertions look for the runtime and the environment on
  // this stack, and the module may call operations at once.
  record_unwind_protect_module(specpdl_kind::module_runtime_unwind, runtime);
  record_unwind_protect_module(specpdl_kind::module_environment_unwind, env);
  int result = init(runtime);
  maybe_quit_after_module();
  // Tested before the pending exit, so a module that both records an exit and returns non-zero is
  // reported as module-init-failed with its result code.
  if (result != 0) xsignal2(Qmodule_init_failed, file, make_fixnum(result));
  // Reached when init returned 0: an exit it left pending still makes the load fail, with the
  // module's own error or throw.
  module_signal_or_throw(&env_priv);
  return unbind_to(count, Qt);
}

// Calls a module function from Lisp. Each call gets an environment of its own, so recursive calls
// never share handles or a pending exit, and all local handles end with the call.
lisp_object funcall_module(lisp_object function, ptrdiff_t nargs, lisp_object *args) {
  const lisp_module_function *f = XMODULE_FUNCTION(function);
  // RERID_ARITY_MANY is negative, so the upper test is skipped for it: with arity (1, many), 5
  // arguments pass and 0 signal; with (1, 2), 3 signal.
  if (nargs < f->minimum_arity || (f->maximum_arity >= 0 && nargs > f->maximum_arity))
    xsignal2(Qwrong_number_of_arguments, function, make_fixnum(nargs));

  environment_private env_priv;
  module_environment env;
  initialize_environment(&env, &env_priv);
  ptrdiff_t count = specpdl_depth();
  // Pushed before the first handle is made, so the blocks are freed on a non-local exit as well as
  // on a normal return.
  record_unwind_protect_module(specpdl_kind::module_environment_unwind, &env);

  // Heap scratch, if any, goes with the environment's entry at COUNT.
  auto *handles = static_cast<module_value *>(SAFE_ALLOCA(size_t(nargs) * sizeof(module_value)));
  for (ptrdiff_t i = 0; i < nargs; i++) {
    handles[i] = lisp_to_value(&env, args[i]);
    // The environment is new and has no exit pending, so null can only mean that a further block
    // could not be allocated. That takes more than 511 arguments.
    if (!handles[i]) memory_full(sizeof(value_block));
  }
  module_value result = f->subr(&env, nargs, handles, f->data);
  maybe_quit_after_module();
  // Comes before the result is looked at, because a module with an exit pending normally returns
  // null or a value of no meaning.
  module_signal_or_throw(&env_priv);
  // A null result without a pending exit is a module fault; nil is the sound answer.
  lisp_object value = result ? value_to_lisp(result) : Qnil;
  // The object was read out of its handle above; unbind_to frees the blocks, after which RESULT
  // may point into released memory.
  return unbind_to(count, value);
}

// ---------------------------------------------------------------------------
// Module function objects.

lisp_object module_function_arity(lisp_object function) {
  // Builds the pair (MIN . MAX): a function made with 1 and 2 gives (1 . 2), one made with 1 and
  // RERID_ARITY_MANY gives (1 . many).
  const lisp_module_function *f = XMODULE_FUNCTION(function);
  return Fcons(make_int(f->minimum_arity), f->maximum_arity == RERID_ARITY_MANY ? Qmany : make_int(f->maximum_arity));
}

lisp_object module_function_documentation(const lisp_module_function *f) { return f->documentation; }
lisp_object module_function_interactive_form(const lisp_module_function *f) { return f->interactive_form; }
lisp_object module_function_command_modes(const lisp_module_function *f) { return f->command_modes; }
module_function_ptr module_function_address(const lisp_module_function *f) { return f->subr; }
void *module_function_data(const lisp_module_function *f) { return f->data; }

// Hands the module its DATA pointer so that it can release what belongs to the function. No
// environment is passed, so the finalizer has no Lisp operations to use.
void module_finalize_function(const lisp_module_function *f) {
  if (f->finalizer) f->finalizer(f->data);
}

// Adapts the finalizer call to the collector's hook type, which passes the object by its header.
// It is installed in syms_of_module.
static void cleanup_module_function(vectorlike_header *h) {
  module_finalize_function(reinterpret_cast<lisp_module_function *>(h));
}

DEFUN("native-comp-available-p", Fnative_comp_available_p, Snative_comp_available_p, 0, 0, 0,
      "Return nil: this system does not compile Lisp to native code.")
() { return Qnil; }

void syms_of_module() {
  DEFSYM(Qmodule_load_failed, "module-load-failed");
  DEFSYM(Qmodule_open_failed, "module-open-failed");
  DEFSYM(Qmissing_module_init_function, "missing-module-init-function");
  DEFSYM(Qmodule_init_failed, "module-init-failed");
  DEFSYM(Qinvalid_arity, "invalid-arity");
  DEFSYM(Qmany, "many");
  // Defined before its three children, which name it as parent: a handler for module-load-failed
  // also catches a failed open, a missing initialization function and a failed initialization.
  // invalid-arity stands apart, directly under error.
  define_error(Qmodule_load_failed, "Module load failed", Qerror);
  define_error(Qmodule_open_failed, "Module could not be opened", Qmodule_load_failed);
  define_error(Qmissing_module_init_function, "Module does not export an initialization function",
               Qmodule_load_failed);
  define_error(Qmodule_init_failed, "Module initialization failed", Qmodule_load_failed);
  define_error(Qinvalid_arity, "Invalid function arity", Qerror);

  // Keys are compared by identity, so two equal but distinct strings get separate references. The
  // table is not weak: an entry must hold its object until the module frees it.
  Vmodule_refs_hash = make_hash_table(&hashtest_eq, 0, Weak_None, false);
  // Makes the variable a root for the collector; without it the table and the global references in
  // it could be reclaimed.
  staticpro(&Vmodule_refs_hash);
  // The hook is a function address of the running process, so it is set now and again after a dump
  // is loaded. It makes the collector call the finalizer of a dead module function.
  pdumper_do_now_and_after_load([] { set_pseudovector_gc_hooks(PVEC_MODULE_FUNCTION, nullptr, cleanup_module_function); });

}
