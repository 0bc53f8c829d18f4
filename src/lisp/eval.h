// The evaluator: forms and function calls, the special forms, variable
// definitions, autoloading and hooks, and its control machinery: the binding
// stack (dynamic bindings, unwind actions, backtrace frames), the handler
// list and non-local exits, signals, quits and the entry to the debugger.
#pragma once

#include <alloca.h>
#include <setjmp.h>

#include "object.h"
#include "thread.h"

struct kboard;

// ---------------------------------------------------------------------------
// The binding stack.

enum class specpdl_kind : uint8_t {
  unwind = 0,
  unwind_array = 1,
  unwind_ptr = 2,
  unwind_int = 3,
  unwind_intmax = 4,
  unwind_excursion = 5,
  unwind_void = 6,
  backtrace = 7,
  nop = 8,
  module_runtime_unwind = 9,
  module_environment_unwind = 10,
  let = 11,
  let_local = 12,
  let_default = 13,
};

// One word of an entry; which member is live depends on the kind.
union specpdl_word {
  lisp_object obj;
  void *ptr;
  intmax_t i;
  lisp_object *args;
  kboard *kb;
  void (*f_obj)(lisp_object);
  void (*f_ptr)(void *);
  void (*f_int)(int);
  void (*f_intmax)(intmax_t);
  void (*f_void)();
};

struct specpdl_entry {
  specpdl_kind kind;
  bool debug_on_exit;  // backtrace entries only
  specpdl_word w1, w2, w3;
};
static_assert(sizeof(specpdl_entry) == 32);

// Argument count of a backtrace frame whose w2 addresses an unevaluated list.
constexpr ptrdiff_t BACKTRACE_UNEVALLED = -1;

// The current depth: entries above the base.  Stays valid across growth.
inline ptrdiff_t specpdl_depth() { return current_thread->specpdl_top - current_thread->specpdl_base; }
inline specpdl_entry *specpdl_at(ptrdiff_t depth) { return current_thread->specpdl_base + depth; }

// Pushing; each pushes one entry and fails only by memory-full while growing.
void specbind(lisp_object symbol, lisp_object value);  // may signal setting-constant, watchers' errors
void record_unwind_protect(void (*function)(lisp_object), lisp_object arg);
void record_unwind_protect_array(lisp_object *array, ptrdiff_t n);  // ARRAY is xmalloc'd, owned by the entry
void record_unwind_protect_ptr(void (*function)(void *), void *arg);
void record_unwind_protect_ptr_mark(void (*function)(void *), void *arg, void (*mark)(void *));
void record_unwind_protect_int(void (*function)(int), int arg);
void record_unwind_protect_intmax(void (*function)(intmax_t), intmax_t arg);
void record_unwind_protect_void(void (*function)());
void record_unwind_protect_module(specpdl_kind kind, void *record);  // module runtime or environment
// An excursion entry: point (as a marker) and the selected window, restored when popped.
void record_unwind_protect_excursion();
void record_unwind_protect_nothing();  // placeholder, filled later by set_unwind_protect*
// Push a backtrace frame {FUNCTION, ARGS, NARGS}; returns its depth.
ptrdiff_t record_in_backtrace(lisp_object function, lisp_object *args, ptrdiff_t nargs);
// Point the frame at DEPTH at evaluated arguments.
void set_backtrace_args(ptrdiff_t depth, lisp_object *args, ptrdiff_t nargs);

// Changing the entry at DEPTH (which must exist).
void clear_unwind_protect(ptrdiff_t depth);
void set_unwind_protect(ptrdiff_t depth, void (*function)(lisp_object), lisp_object arg);
void set_unwind_protect_ptr(ptrdiff_t depth, void (*function)(void *), void *arg);

// Pop and undo every entry above DEPTH, newest first; returns VALUE.
lisp_object unbind_to(ptrdiff_t depth, lisp_object value);
// Enlarge the stack; called by the pushes when the top reaches the end.
void grow_specpdl_allocation();

// Queries and walks.
bool let_shadows_buffer_binding_p(lisp_object symbol);  // let_default of SYMBOL made in this buffer
specpdl_entry *default_toplevel_binding(lisp_object symbol);  // oldest let/let_default, or null
bool backtrace_p(const specpdl_entry *entry);
specpdl_entry *backtrace_top();  // newest frame; below the base when none
specpdl_entry *backtrace_next(specpdl_entry *entry);
void get_backtrace(lisp_object *array, ptrdiff_t n);  // functions of the N newest frames, nil-padded
lisp_object backtrace_top_function();
// Swap the values held by COUNT entries below ENTRY with the current ones
// (negative COUNT: the reverse walk); returns the last position visited.
specpdl_entry *specpdl_unrewind(specpdl_entry *entry, ptrdiff_t count, bool vars_only);

// Scratch memory: machine stack up to 16 KiB, else heap freed by an unwind
// entry.  Declare USE_SAFE_ALLOCA first; SAFE_FREE pops what was recorded.
constexpr size_t MAX_ALLOCA = 16384;
void *record_heap_scratch(size_t size);
lisp_object *record_heap_lisp_array(ptrdiff_t n);
#define USE_SAFE_ALLOCA ptrdiff_t sa_depth_ = specpdl_depth()
#define SAFE_ALLOCA(size) (size_t(size) <= MAX_ALLOCA ? alloca(size) : record_heap_scratch(size))
// N Lisp values, all nil.
#define SAFE_ALLOCA_LISP(buf, n)                                                           \
  do {                                                                                     \
    if (size_t(n) <= MAX_ALLOCA / sizeof(lisp_object)) {                                   \
      (buf) = static_cast<lisp_object *>(alloca(size_t(n) * sizeof(lisp_object)));         \
      for (ptrdiff_t i_ = 0; i_ < (n); i_++) (buf)[i_] = Qnil;                              \
    } else                                                                                 \
      (buf) = record_heap_lisp_array(n);                                                   \
  } while (false)
#define SAFE_FREE() unbind_to(sa_depth_, Qnil)

// ---------------------------------------------------------------------------
// Handlers and non-local exits.

enum handler_type : int32_t {
  HANDLER_CATCH = 0,
  HANDLER_CONDITION_CASE = 1,
  HANDLER_CATCH_ALL = 2,
  HANDLER_BIND = 3,
  HANDLER_SKIP_CONDITIONS = 4,
};
enum nonlocal_exit : int32_t { NONLOCAL_EXIT_SIGNAL = 0, NONLOCAL_EXIT_THROW = 1 };

struct handler {
  handler_type type;
  lisp_object tag_or_conditions;
  nonlocal_exit exit_kind;
  lisp_object value;  // on arrival; for handler_bind the handler function
  handler *next;
  handler *next_free;
  lisp_object *bytecode_top;
  int32_t bytecode_dest;  // handler_bind: the skip count
  jmp_buf jump_buffer;
  intmax_t saved_eval_depth;
  ptrdiff_t saved_depth;
  void *saved_bytecode_frame;
  int32_t saved_poll_suppress, saved_input_blocked, saved_x_error_depth;
};

// Make a handler innermost; push_handler signals memory-full, the other returns null.
handler *push_handler(lisp_object tag_or_conditions, handler_type type);
handler *push_handler_nosignal(lisp_object tag_or_conditions, handler_type type);
void pop_handler();
void push_handler_bind(lisp_object conditions, lisp_object function, int skip_count);
[[noreturn]] void unwind_to_catch(handler *catch_, nonlocal_exit kind, lisp_object value);

// Run code under one handler, popped on every exit.
lisp_object internal_catch(lisp_object tag, lisp_object (*function)(lisp_object), lisp_object arg);
// ON_EXIT gets the exit kind and the error object, or (TAG . VALUE) for a throw.
lisp_object internal_catch_all(lisp_object (*function)(void *), void *arg,
                               lisp_object (*on_exit)(enum nonlocal_exit, lisp_object));
lisp_object internal_condition_case(lisp_object (*body)(), lisp_object conditions,
                                    lisp_object (*on_error)(lisp_object));
// internal_condition_case calling BODY with ARG.
lisp_object internal_condition_case_1(lisp_object (*body)(lisp_object), lisp_object arg, lisp_object conditions,
                                      lisp_object (*on_error)(lisp_object));
// internal_condition_case calling BODY with ARG1 and ARG2.
lisp_object internal_condition_case_2(lisp_object (*body)(lisp_object, lisp_object), lisp_object arg1,
                                      lisp_object arg2, lisp_object conditions,
                                      lisp_object (*on_error)(lisp_object));
lisp_object internal_condition_case_n(lisp_object (*body)(ptrdiff_t, lisp_object *), ptrdiff_t nargs,
                                      lisp_object *args, lisp_object conditions,
                                      lisp_object (*on_error)(lisp_object, ptrdiff_t, lisp_object *));
// Call ARGS[0] with the rest, inhibit-redisplay bound to t; an error is
// logged and gives nil.  safe_eval: the same for (eval FORM t).
lisp_object safe_funcall(ptrdiff_t nargs, lisp_object *args);
lisp_object safe_eval(lisp_object form);
// condition-case with the pieces of the form: BODY(BODY_ARG) runs the body
// form and RUN_CLAUSE(forms) a clause's forms (the evaluator passes eval_sub
// and progn).  Signals for an invalid VAR or handler.
lisp_object internal_lisp_condition_case(lisp_object var, lisp_object (*body)(lisp_object), lisp_object body_arg,
                                         lisp_object handlers, lisp_object (*run_clause)(lisp_object));

// ---------------------------------------------------------------------------
// Signal work and input blocking.  Signal handlers only set pending_signals;
// the work waits for a safe point (maybe_quit) or for the unblock that ends
// the blocking.

extern volatile bool pending_signals;
// Depth of input blocking: while positive, signal work waits for the
// unblock that brings it to 0.
extern int interrupt_input_blocked;
// Keyboard polling acts only at 0.  Every handler saves both depths and a
// non-local exit to it restores them.
extern int poll_suppress_count;

inline void block_input() { interrupt_input_blocked++; }
// Set the blocking depth to LEVEL; reaching 0 runs pending signal work.
void unblock_input_to(int level);
inline void unblock_input() { unblock_input_to(interrupt_input_blocked - 1); }
inline void totally_unblock_input() { unblock_input_to(0); }
inline bool input_blocked_p() { return interrupt_input_blocked > 0; }

// What the evaluator and the variable machinery call in the keyboard, which
// sets these at every start; until then there is no keyboard, signal work
// waits and the polling depth is only recorded.
struct keyboard_hooks {
  kboard *(*kboard_for_bindings)();          // whose per-keyboard variables are current
  void (*process_pending_signals)();         // read terminal input, run due timers; clears the flag
  void (*set_poll_suppress_count)(int count);  // stops polling at non-zero, restarts it at 0
};
extern keyboard_hooks kbd_hooks;

// The X back end's error-trap stack, reached through these once it pushes a
// trap (null before): each handler records the depth, and a non-local exit
// to it pops the traps pushed since.
struct x_error_trap_hooks {
  int (*depth)();
  void (*unwind_to)(int depth);
};
extern x_error_trap_hooks x_trap_hooks;

// ---------------------------------------------------------------------------
// Signals.

// Search the handlers and exit to the one that takes the error; returns
// (nil) only for a CONTINUABLE signal whose debugger returned.
lisp_object signal_or_quit(lisp_object error_symbol, lisp_object data, bool continuable);
[[noreturn]] void signal_error(const char *message, lisp_object arg);  // error with (MESSAGE . ARG)
lisp_object vformat_string(const char *format, va_list ap);         // doprnt into a Lisp string
[[noreturn]] void overflow_error();
lisp_object quit();  // returns nil when the debugger was entered and returned
bool signal_quit_p(lisp_object error_object);
// Give NAME the conditions (NAME . conditions of PARENT) and MESSAGE.
void define_error(lisp_object name, const char *message, lisp_object parent);
void probably_quit();  // callers test quit-flag and pending_signals first
// Act on a pending quit or pending signal work: may signal quit.
inline void maybe_quit() {
  if (!NILP(Vquit_flag) || pending_signals) probably_quit();
}
lisp_object call_debugger(lisp_object arguments);
void do_debug_on_call(lisp_object code, ptrdiff_t depth);
void max_ensure_room(intmax_t room);

// Set by start-up: the symbol returned by internal_catch_all without memory.
extern lisp_object Vcatch_all_memory_full;
extern lisp_object Vsignaling_function;

// ---------------------------------------------------------------------------
// The evaluator and function calls.

// Evaluate FORM in the current lexical environment (internal-interpreter-environment).
lisp_object eval_sub(lisp_object form);
// Call ARGS[0] with the other NARGS - 1 values, counting depth and pushing a frame.
lisp_object Ffuncall(ptrdiff_t nargs, lisp_object *args);
// The dispatch of Ffuncall without depth counting or frame.
lisp_object funcall_general(lisp_object function, ptrdiff_t nargs, lisp_object *args);
// Call a primitive; special forms signal invalid-function, bad counts wrong-number-of-arguments.
lisp_object funcall_subr(lisp_subr *subr, ptrdiff_t nargs, lisp_object *args);
// Bind the arguments of a closure or (lambda ...) list and run its body.
lisp_object funcall_lambda(lisp_object function, ptrdiff_t nargs, lisp_object *args);
// Call FUNCTION with the elements of the list ARGLIST.
lisp_object apply1(lisp_object function, lisp_object arglist);
// Does funcall accept OBJECT as a function?  (Autoloads of macros and keymaps do not count.)
bool FUNCTIONP(lisp_object object);
// (MIN . MAX) of a closure or lambda list; MAX is `many' after &rest.  Signals invalid-function.
lisp_object lambda_arity(lisp_object function);

// Native shorthands: call FUNCTION with the given arguments through Ffuncall.
template <typename... A>
inline lisp_object call(lisp_object function, A... args) {
  lisp_object v[] = {function, args...};
  return Ffuncall(ptrdiff_t(sizeof...(A)) + 1, v);
}
// call with zero to three arguments, the digit saying how many.
inline lisp_object call0(lisp_object f) { return call(f); }
inline lisp_object call1(lisp_object f, lisp_object a) { return call(f, a); }
inline lisp_object call2(lisp_object f, lisp_object a, lisp_object b) { return call(f, a, b); }
inline lisp_object call3(lisp_object f, lisp_object a, lisp_object b, lisp_object c) { return call(f, a, b, c); }

// ---------------------------------------------------------------------------
// Variable definitions, autoloading and hooks.

// While an autoload's file loads: t or the undo records of defalias (the
// symbol) and provide ((0 . PREVIOUS-FEATURES)); nil otherwise.
extern lisp_object Vautoload_queue;
// The symbol run-hooks once start-up has registered it; hooks run only then.
extern lisp_object Vrun_hooks;

// defvar with INITVALUE evaluated first when EVALUATE; returns SYMBOL.
lisp_object defvar(lisp_object symbol, lisp_object initvalue, lisp_object docstring, bool evaluate);
// Load FUNDEF's file when it is an autoload (only macro autoloads when
// MACRO_ONLY is `macro'); the new definition of FUNNAME, or FUNDEF.
lisp_object Fautoload_do_load(lisp_object fundef, lisp_object funname, lisp_object macro_only);
// Load FILE recording what it defines, undone when the load fails.
lisp_object load_with_autoload_queue(lisp_object file, lisp_object noerror, lisp_object nomessage,
                                     lisp_object nosuffix, lisp_object mustsuffix);
// Run the functions of HOOK (ARGS[0]) with ARGS[1..NARGS-1]: CALLER gets the
// argument array with ARGS[0] replaced by each function, until it returns non-nil.
lisp_object run_hook_with_args(ptrdiff_t nargs, lisp_object *args, lisp_object (*caller)(ptrdiff_t, lisp_object *));
void run_hook(lisp_object hook);
// Run HOOK's functions with ARG1 and ARG2, ignoring their values.
void run_hook_with_args_2(lisp_object hook, lisp_object arg1, lisp_object arg2);

// For the collector: mark every Lisp value on THREAD's binding stack.
void mark_specpdl(lisp_thread *thread);

// ---------------------------------------------------------------------------
// Start-up.

void init_eval_once();
void init_eval_once_for_pdumper();
void init_eval();
void syms_of_eval();
