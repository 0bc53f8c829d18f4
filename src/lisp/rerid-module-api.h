/* The interface dynamic modules are compiled against: the runtime and
   environment records handed to a module, and the types of their operations.
   Plain C, so that modules may be written in C or C++. */
#ifndef RERID_MODULE_API_H
#define RERID_MODULE_API_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An opaque handle: the address of a slot the runtime owns. */
typedef struct rerid_value_slot *module_value;
/* Named ahead of their bodies because the function types below take an environment pointer and the
   two records refer to each other. */
typedef struct module_environment module_environment;
typedef struct module_runtime module_runtime;

/* The state of an environment. A signal carries an error symbol and its data, a throw a tag and a
   value. While the state is not none, the operations the runtime fills in return at once with
   null, 0 or false, apart from check, clear and get. */
enum module_exit { module_exit_none = 0, module_exit_signal = 1, module_exit_throw = 2 };
enum module_process_result { module_process_continue = 0, module_process_quit = 1 };

/* Maximum arity of a function taking any number of arguments. */
#define RERID_ARITY_MANY ((int64_t) - 2)

typedef uint64_t module_limb;
typedef void (*module_finalizer)(void *);
/* A function a module exports to Lisp. ENV and the NARGS handles in ARGS belong to one call and
   die when it returns; DATA is the pointer given to make_function. A null result with no exit
   pending reads as nil. */
typedef module_value (*module_function_ptr)(module_environment *env, ptrdiff_t nargs, module_value *args,
                                           void *data);

struct module_runtime {
  /* Written by the runtime as the size of its own record, so a module can compare it with the size
     it was compiled against before it uses later fields. */
  int64_t size; /* 24 */
  void *private_part;
  module_environment *(*get_environment)(module_runtime *runtime);
};

/* The 38 operations in their fixed order. */
struct module_environment {
  /* Two 8-byte fields and 38 pointers: 16 + 304 = 320. A new operation adds 8, and the
     static_assert in the runtime stops the build until the number there is changed too. */
  int64_t size; /* 320 */
  void *private_part;
  /* The handle outlives the call that made it. The same object gives the same handle again with
     its count raised, so each make needs its own free. */
  module_value (*make_global_ref)(module_environment *env, module_value value);
  void (*free_global_ref)(module_environment *env, module_value global_value);
  enum module_exit (*non_local_exit_check)(module_environment *env);
  void (*non_local_exit_clear)(module_environment *env);
  /* Writes SYMBOL and DATA only when an exit is pending; otherwise both are left as they were. */
  enum module_exit (*non_local_exit_get)(module_environment *env, module_value *symbol, module_value *data);
  /* Only records the exit and returns to the module, which should then return itself; the Lisp
     signal is raised after that. An exit already pending is kept. */
  void (*non_local_exit_signal)(module_environment *env, module_value symbol, module_value data);
  void (*non_local_exit_throw)(module_environment *env, module_value tag, module_value value);
  module_value (*make_function)(module_environment *env, ptrdiff_t min_arity, ptrdiff_t max_arity,
                               module_function_ptr function, const char *documentation, void *data);
  /* ARGS holds the arguments alone, without the function. An exit out of the called function
     becomes the pending one and the result is null. */
  module_value (*funcall)(module_environment *env, module_value function, ptrdiff_t nargs, module_value *args);
  module_value (*intern)(module_environment *env, const char *name);
  module_value (*type_of)(module_environment *env, module_value value);
  bool (*is_not_nil)(module_environment *env, module_value value);
  bool (*eq)(module_environment *env, module_value a, module_value b);
  /* 0 is both a real value and the failure result, so a module tells them apart with
     non_local_exit_check. */
  int64_t (*extract_integer)(module_environment *env, module_value value);
  module_value (*make_integer)(module_environment *env, int64_t n);
  double (*extract_float)(module_environment *env, module_value value);
  module_value (*make_float)(module_environment *env, double d);
  bool (*copy_string_contents)(module_environment *env, module_value value, char *buffer, ptrdiff_t *size);
  module_value (*make_string)(module_environment *env, const char *bytes, ptrdiff_t length);
  module_value (*make_user_ptr)(module_environment *env, module_finalizer finalizer, void *ptr);
  void *(*get_user_ptr)(module_environment *env, module_value value);
  void (*set_user_ptr)(module_environment *env, module_value value, void *ptr);
  module_finalizer (*get_user_finalizer)(module_environment *env, module_value value);
  void (*set_user_finalizer)(module_environment *env, module_value value, module_finalizer finalizer);
  module_value (*vec_get)(module_environment *env, module_value vector, ptrdiff_t index);
  void (*vec_set)(module_environment *env, module_value vector, ptrdiff_t index, module_value value);
  ptrdiff_t (*vec_size)(module_environment *env, module_value vector);
  bool (*should_quit)(module_environment *env);
  enum module_process_result (*process_input)(module_environment *env);
  struct timespec (*extract_time)(module_environment *env, module_value value);
  module_value (*make_time)(module_environment *env, struct timespec time);
  bool (*extract_big_integer)(module_environment *env, module_value value, int *sign, ptrdiff_t *count,
                              module_limb *magnitude);
  module_value (*make_big_integer)(module_environment *env, int sign, ptrdiff_t count,
                                  const module_limb *magnitude);
  module_finalizer (*get_function_finalizer)(module_environment *env, module_value function);
  void (*set_function_finalizer)(module_environment *env, module_value function, module_finalizer finalizer);
  int (*open_channel)(module_environment *env, module_value process);
  void (*make_interactive)(module_environment *env, module_value function, module_value spec);
  module_value (*make_unibyte_string)(module_environment *env, const char *bytes, ptrdiff_t length);
};

/* Every module exports this; a non-zero result fails the load. */
int rerid_module_init(module_runtime *runtime);

#ifdef __cplusplus
}
#endif

#endif
