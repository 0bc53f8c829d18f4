// Keyboards: the record of each keyboard and which one is current, input
// blocking and the signal work done at safe points, and the command loop
// with its error reporting and its recovery from machine-stack overflow.
// Only the keyboard of the initial terminal exists until terminals can be
// opened, and only the batch path of the command loop runs until keys can
// be read.

#include "keyboard.h"

#include <initializer_list>

#include <cstdio>

#include "alloc.h"
#include "atimer.h"
#include "data.h"
#include "eval.h"
#include "frame.h"
#include "print.h"
#include "rerid.h"
#include "sysdep.h"

// Zero-initialised, so every Lisp slot starts as nil.
static kboard the_initial_kboard;
kboard *initial_kboard = &the_initial_kboard;
kboard *current_kboard = &the_initial_kboard;

kboard *kboard_for_bindings() {
  if (FRAMEP(selected_frame) && FRAME_LIVE_P(XFRAME(selected_frame))) return FRAME_KBOARD(XFRAME(selected_frame));
  return initial_kboard;  // before the initial frame exists
}

// Nesting of recursive edits: -1 until the first one is entered.
static intmax_t command_loop_level = -1;

int interrupt_input_blocked;
volatile bool pending_signals;
struct timespec *input_available_clear_time;
int quit_char = 7;
sigjmp_buf return_to_command_loop;
bool return_to_command_loop_armed;

// "Back to top level" and the note that the top level is re-entered after
// a machine-stack overflow.
static lisp_object regular_top_level_message, recover_top_level_message;

void process_pending_signals() {
  pending_signals = false;
  // Reading the terminals (gobble_input) joins when terminals can be read.
  do_pending_atimers();
}

void unblock_input_to(int level) {
  interrupt_input_blocked = level;
  if (level < 0) rerid_abort();
  if (level == 0 && pending_signals && !fatal_error_in_progress) process_pending_signals();
}

void stuff_buffered_input(lisp_object stuff) {
  if (STRINGP(stuff)) {
    for (ptrdiff_t i = 0; i < SBYTES(stuff); i++) stuff_char(char(SREF(stuff, i)));
    stuff_char('\n');
  }
  // Unread keystrokes follow once the input ring exists.
}

void init_keyboard() {
  interrupt_input_blocked = 0;
  pending_signals = false;
}

// Report DATA through command-error-function, with CONTEXT (or none).
static void cmd_error_internal(lisp_object data, const char *context) {
  if (CONSP(data) && SYMBOLP(XCAR(data)) &&
      (EQ(XCAR(data), Qquit) || !NILP(Fmemq(Qquit, Fget(XCAR(data), Qerror_conditions)))))
    Vsignaling_function = Qnil;
  Vquit_flag = Qnil;
  Vinhibit_quit = Qt;
  if (!NILP(Vcommand_error_function))
    call(Vcommand_error_function, data, context ? build_string(context) : empty_unibyte_string,
         Vsignaling_function);
  Vsignaling_function = Qnil;
}

// The condition-case handler of the command loop; 0 makes it start again.
static lisp_object cmd_error(lisp_object data) {
  ptrdiff_t count = specpdl_depth();
  specbind(Qstandard_output, Qt);
  specbind(Qstandard_input, Qt);
  KVAR(current_kboard, Vprefix_arg) = Qnil;
  KVAR(current_kboard, Vlast_prefix_arg) = Qnil;
  lisp_object old_level = Vprint_level, old_length = Vprint_length;
  // A deep or circular DATA still prints finitely.
  Vprint_level = Vprint_length = make_fixnum(10);
  cmd_error_internal(data, nullptr);
  Vprint_level = old_level;
  Vprint_length = old_length;
  Vquit_flag = Qnil;
  Vinhibit_quit = Qnil;
  return unbind_to(count, make_fixnum(0));
}

// One round of reading and running commands.  Keys cannot be read yet, so a
// round ends at once: in batch mode that ends the run.
static lisp_object command_loop_1() { return Qnil; }

static lisp_object command_loop_2(lisp_object handlers) {
  lisp_object val;
  do val = internal_condition_case(command_loop_1, handlers, cmd_error);
  while (!NILP(val));
  return Qnil;
}

static lisp_object top_level_2() {
  if (noninteractive) {
    ptrdiff_t count = specpdl_depth();
    push_handler_bind(list1(Qerror), Qdebug_early__handler, 0);
    lisp_object val = Feval(Vtop_level, Qt);
    pop_handler();
    return unbind_to(count, val);
  }
  return Feval(Vtop_level, Qt);
}

static lisp_object top_level_1(lisp_object) {
  if (!NILP(Vtop_level))
    internal_condition_case(top_level_2, Qerror, cmd_error);
  else
    std::fprintf(stderr, "%s\n",
                 !NILP(Vpurify_flag) ? "Bare impure Rerid (standard Lisp code not loaded)"
                                     : "Bare Rerid (standard Lisp code not loaded)");
  return Qnil;
}

static lisp_object command_loop_2_error(lisp_object) { return command_loop_2(Qerror); }

// Back at the top level after an overflow of the machine stack: the
// evaluator's stacks start afresh.  A batch run cannot go on from here: it
// reports and fails as an uncaught error does.
static void recover_from_stack_overflow() {
  init_eval();
  garbage_collection_inhibited = 0;  // its unwind entries went with the binding stack
  totally_unblock_input();
  Vinternal__top_level_message = recover_top_level_message;
  if (noninteractive) {
    errwrite(SSDATA(recover_top_level_message), SBYTES(recover_top_level_message));
    errputc('\n');
    Fkill_rerid(make_fixnum(-1), Qnil);
  }
}

static lisp_object command_loop() {
  if (command_loop_level > 0) return internal_catch(Qexit, command_loop_2_error, Qnil);
  // Only the top level arms the recovery point: nested levels end and
  // would leave it pointing into a dead frame, and init_eval there would
  // drop the outer levels' bindings and catches.
  if (sigsetjmp(return_to_command_loop, 1))
    recover_from_stack_overflow();
  else
    Vinternal__top_level_message = regular_top_level_message;
  return_to_command_loop_armed = true;
  for (;;) {
    internal_catch(Qtop_level, top_level_1, Qnil);
    internal_catch(Qtop_level, command_loop_2_error, Qnil);
    if (noninteractive) Fkill_rerid(Qt, Qnil);
  }
}

static void recursive_edit_unwind(intmax_t level) { command_loop_level = level; }

DEFUN("recursive-edit", Frecursive_edit, Srecursive_edit, 0, 0, "",
      "Invoke the editor command loop recursively.\n"
      "To get out of the recursive edit, a command can throw to `exit' -- for\n"
      "instance (throw \\='exit nil).\n"
      "If you throw a value other than t, `recursive-edit' returns normally\n"
      "to the function that called it.  Throwing a t value causes\n"
      "`recursive-edit' to quit, so that control returns to the command loop\n"
      "one level up.")
() {
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_intmax(recursive_edit_unwind, command_loop_level);
  command_loop_level++;
  lisp_object val = command_loop();
  if (EQ(val, Qt)) xsignal0(Qquit);
  if (STRINGP(val)) xsignal1(Qerror, val);
  if (FUNCTIONP(val)) call0(val);
  return unbind_to(count, Qnil);
}

DEFUN("command-error-default-function", Fcommand_error_default_function, Scommand_error_default_function, 3, 3,
      0,
      "Produce default output for unhandled error message.\n"
      "Default value of `command-error-function'.")
(lisp_object data, lisp_object context, lisp_object signal) {
  CHECK_STRING(context);
  // No display exists yet: every report goes to standard error, as in batch mode.
  lisp_object out = Qexternal_debugging_output;
  print_error_message(data, out, SSDATA(context), signal);
  Fterpri(out, Qnil);
  return Fkill_rerid(make_fixnum(-1), Qnil);
}

void syms_of_keyboard() {
  kboard *kb = &the_initial_kboard;
  for (lisp_object *slot : {&kb->Voverriding_terminal_local_map_, &kb->Vlast_command_, &kb->Vreal_last_command_,
                            &kb->Vkeyboard_translate_table_, &kb->Vlast_repeatable_command_, &kb->Vprefix_arg_,
                            &kb->Vlast_prefix_arg_, &kb->event_queue, &kb->Vdefining_kbd_macro_,
                            &kb->Vlast_kbd_macro_, &kb->Vsystem_key_alist_, &kb->system_key_cache,
                            &kb->Vwindow_system_, &kb->Vlocal_function_key_map_, &kb->Vinput_decode_map_,
                            &kb->Vdefault_minibuffer_frame_, &kb->echo_text, &kb->echo_prompt_text})
    staticpro(slot);

  DEFSYM(Qexit, "exit");
  DEFSYM(Qtop_level, "top-level");
  DEFSYM(Qquit, "quit");
  DEFSYM(Qerror_conditions, "error-conditions");
  DEFSYM(Qstandard_output, "standard-output");
  DEFSYM(Qstandard_input, "standard-input");
  DEFSYM(Qdebug_early__handler, "debug-early--handler");
  DEFSYM(Qexternal_debugging_output, "external-debugging-output");
  DEFSYM(Qcommand_error_default_function, "command-error-default-function");

  regular_top_level_message = make_pure_c_string("Back to top level", 17);
  staticpro(&regular_top_level_message);
  recover_top_level_message = make_pure_c_string("Re-entering top level after machine stack overflow", 50);
  staticpro(&recover_top_level_message);
  DEFVAR_LISP("internal--top-level-message", Vinternal__top_level_message,
              "Message displayed by `normal-top-level'.");
  Vinternal__top_level_message = regular_top_level_message;

  DEFVAR_BOOL("attempt-stack-overflow-recovery", attempt_stack_overflow_recovery,
              "If non-nil, attempt to recover from C stack overflows.\n"
              "This recovery is potentially unsafe and may lead to deadlocks or data\n"
              "corruption, but it usually works and may preserve modified buffers\n"
              "that would otherwise be lost.  If nil, treat stack overflow like any\n"
              "other kind of crash or fatal error.");
  attempt_stack_overflow_recovery = true;
  DEFVAR_BOOL("attempt-orderly-shutdown-on-fatal-signal", attempt_orderly_shutdown_on_fatal_signal,
              "If non-nil, attempt orderly shutdown on fatal signals.\n"
              "By default this variable is non-nil, and Rerid attempts to perform\n"
              "an orderly shutdown when it catches a fatal signal (e.g., a crash).\n"
              "The orderly shutdown includes an attempt to auto-save your unsaved edits\n"
              "and other useful cleanups.  These cleanups run only on the main thread.");
  attempt_orderly_shutdown_on_fatal_signal = true;
  DEFVAR_LISP("tty-erase-char", Vtty_erase_char, "The erase character as set by the user with stty.");
  Vtty_erase_char = Qnil;

  DEFVAR_LISP("top-level", Vtop_level, "Form to evaluate when Rerid starts up.");
  Vtop_level = Qnil;
  DEFVAR_LISP("command-error-function", Vcommand_error_function,
              "Function to output error messages.\n"
              "Called with three arguments:\n"
              "- the error data, a list of the form (SIGNALED-CONDITION . SIGNAL-DATA)\n"
              "  such as what `condition-case' would bind its variable to,\n"
              "- the context (a string which normally goes at the start of the message),\n"
              "- the Lisp function within which the error was signaled.");
  Vcommand_error_function = Qcommand_error_default_function;
}
