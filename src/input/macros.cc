// Keyboard macros: each keyboard records the events it delivers into its
// macro buffer while a definition runs, and `execute-kbd-macro' replays a
// string or vector of events by running the command loop over it.  Owns the
// macro variables and the native record of the macro being executed.

#include "alloc.h"
#include "bignum.h"
#include "callint.h"
#include "data.h"
#include "eval.h"
#include "keyboard.h"
#include "macros.h"
#include "xdisp.h"

lisp_object executing_kbd_macro;
intmax_t executing_kbd_macro_iterations;

// A fresh buffer holds this many events; one grown past the shrink limit
// goes back to it when the next definition starts from nothing.
constexpr ptrdiff_t MACRO_INITIAL_CAPACITY = 30;
constexpr ptrdiff_t MACRO_SHRINK_LIMIT = 200;

// Grow KB's buffer by at least INCREMENT slots, keeping its fill and end.
static void grow_macro_buffer(kboard *kb, ptrdiff_t increment) {
  ptrdiff_t fill = kb->macro_fill - kb->macro_buffer;
  ptrdiff_t end = kb->macro_end - kb->macro_buffer;
  kb->macro_buffer =
      static_cast<lisp_object *>(xpalloc(kb->macro_buffer, &kb->macro_capacity, increment, -1, sizeof(lisp_object)));
  kb->macro_fill = kb->macro_buffer + fill;
  kb->macro_end = kb->macro_buffer + end;
}

// Replace KB's buffer by an empty one of the initial capacity.
static void reset_macro_buffer(kboard *kb) {
  kb->macro_buffer =
      static_cast<lisp_object *>(xrealloc(kb->macro_buffer, MACRO_INITIAL_CAPACITY * sizeof(lisp_object)));
  kb->macro_capacity = MACRO_INITIAL_CAPACITY;
  kb->macro_fill = kb->macro_end = kb->macro_buffer;
}

void store_kbd_macro_char(lisp_object event) {
  kboard *kb = current_kboard;
  if (NILP(KVAR(kb, Vdefining_kbd_macro))) return;
  // A definition begun by setting the variable from Lisp has no buffer yet.
  if (kb->macro_fill - kb->macro_buffer == kb->macro_capacity) grow_macro_buffer(kb, 1);
  *kb->macro_fill++ = event;
}

void finalize_kbd_macro_chars() { current_kboard->macro_end = current_kboard->macro_fill; }

void end_kbd_macro() {
  kboard *kb = current_kboard;
  KVAR(kb, Vdefining_kbd_macro) = Qnil;
  update_mode_lines = 20;
  KVAR(kb, Vlast_kbd_macro) = Fvector(kb->macro_end - kb->macro_buffer, kb->macro_buffer);
}

bool at_end_of_macro_p() {
  return EQ(Vexecuting_kbd_macro, Qt) || executing_kbd_macro_index >= XFIXNUM(Flength(Vexecuting_kbd_macro));
}

// Event I of MACRO as recorded: a string's byte with bit 7 is that byte
// read with the meta key, as replaying the string reads it.
static lisp_object macro_event(lisp_object macro, ptrdiff_t i) {
  lisp_object c = Faref(macro, make_fixnum(i));
  if (STRINGP(macro) && FIXNUMP(c) && XFIXNUM(c) >= 0x80 && XFIXNUM(c) <= 0xFF)
    c = make_fixnum((XFIXNUM(c) & ~0x80) | meta_modifier);
  return c;
}

DEFUN("start-kbd-macro", Fstart_kbd_macro, Sstart_kbd_macro, 1, 2, "P",
      "Begin recording the keys typed as a keyboard macro; they are still carried\n"
      "out as usual.  \\[end-kbd-macro] ends the recording.\n"
      "With APPEND non-nil, add to the last macro, which is first replayed unless\n"
      "NO-EXEC is non-nil.")
(lisp_object append, lisp_object no_exec) {
  kboard *kb = current_kboard;
  if (!NILP(KVAR(kb, Vdefining_kbd_macro))) error("Already defining kbd macro");
  if (!kb->macro_buffer) reset_macro_buffer(kb);
  update_mode_lines = 19;
  if (NILP(append)) {
    if (kb->macro_capacity > MACRO_SHRINK_LIMIT) reset_macro_buffer(kb);
    kb->macro_fill = kb->macro_end = kb->macro_buffer;
    message1("Defining kbd macro...");
  } else {
    lisp_object last = KVAR(kb, Vlast_kbd_macro);
    if (!VECTORP(last) && !STRINGP(last)) wrong_type_argument(Qarrayp, last);
    ptrdiff_t n = XFIXNUM(Flength(last));
    if (kb->macro_capacity - MACRO_INITIAL_CAPACITY < n)
      grow_macro_buffer(kb, n - kb->macro_capacity + MACRO_INITIAL_CAPACITY);
    for (ptrdiff_t i = 0; i < n; i++) kb->macro_buffer[i] = macro_event(last, i);
    kb->macro_fill = kb->macro_end = kb->macro_buffer + n;
    // Replayed before the definition starts, so the replay records nothing.
    if (NILP(no_exec)) Fexecute_kbd_macro(last, make_fixnum(1), Qnil);
    message1("Appending to kbd macro...");
  }
  KVAR(kb, Vdefining_kbd_macro) = Qt;
  return Qnil;
}

DEFUN("end-kbd-macro", Fend_kbd_macro, Send_kbd_macro, 0, 2, "p",
      "End the keyboard macro begun with \\[start-kbd-macro]; it can then be run\n"
      "with \\[call-last-kbd-macro].  REPEAT runs it that many times in all,\n"
      "the recording counting as the first; 0 runs it until an error.\n"
      "LOOPFUNC, when given, is called before each run, and a nil value stops.")
(lisp_object repeat, lisp_object loopfunc) {
  if (NILP(KVAR(current_kboard, Vdefining_kbd_macro))) error("Not defining kbd macro");
  if (!NILP(repeat)) CHECK_FIXNUM(repeat);
  end_kbd_macro();
  message1("Keyboard macro defined");
  // The definition itself was the first repetition.
  if (FIXNUMP(repeat) && XFIXNUM(repeat) == 0)
    Fexecute_kbd_macro(KVAR(current_kboard, Vlast_kbd_macro), repeat, loopfunc);
  else if (FIXNUMP(repeat) && XFIXNUM(repeat) > 1)
    Fexecute_kbd_macro(KVAR(current_kboard, Vlast_kbd_macro), make_fixnum(XFIXNUM(repeat) - 1), loopfunc);
  return Qnil;
}

DEFUN("call-last-kbd-macro", Fcall_last_kbd_macro, Scall_last_kbd_macro, 0, 2, "p",
      "Run the keyboard macro recorded last, PREFIX times (0: until an error).\n"
      "LOOPFUNC, when given, is called before each run, and a nil value stops.")
(lisp_object prefix, lisp_object loopfunc) {
  kboard *kb = current_kboard;
  // The command loop then records the macro's last command as last-command.
  Vthis_command = KVAR(kb, Vlast_command);
  Vreal_this_command = KVAR(kb, Vlast_kbd_macro);
  if (!NILP(KVAR(kb, Vdefining_kbd_macro))) error("Can't execute anonymous macro while defining one");
  if (NILP(KVAR(kb, Vlast_kbd_macro))) error("No kbd macro has been defined");
  Fexecute_kbd_macro(KVAR(kb, Vlast_kbd_macro), prefix, loopfunc);
  Vthis_command = KVAR(current_kboard, Vlast_command);
  return Qnil;
}

// The unwind step of an execution: INFO is (MACRO INDEX . REAL-THIS-COMMAND)
// as they were before it.
static void pop_kbd_macro(lisp_object info) {
  Vexecuting_kbd_macro = XCAR(info);
  info = XCDR(info);
  lisp_object index = XCAR(info);
  executing_kbd_macro_index = FIXNUMP(index) ? XFIXNUM(index) : bignum_to_intmax(index);
  Vreal_this_command = XCDR(info);
  run_hook(Qkbd_macro_termination_hook);
}

DEFUN("execute-kbd-macro", Fexecute_kbd_macro, Sexecute_kbd_macro, 1, 3, 0,
      "Replay MACRO, a string or vector of events, or a symbol whose function is\n"
      "one, as if typed.  COUNT nil runs it once, 0 until an error, else COUNT\n"
      "times; LOOPFUNC, when given, is called before each run and a nil value\n"
      "stops.  The buffer of the selected window is made current first.")
(lisp_object macro, lisp_object count, lisp_object loopfunc) {
  ptrdiff_t depth = specpdl_depth();
  executing_kbd_macro_iterations = 0;
  intmax_t repeat = NILP(count) ? 1 : XFIXNUM(Fprefix_numeric_value(count));
  lisp_object final = Findirect_function(macro, Qnil);
  if (!STRINGP(final) && !VECTORP(final)) error("Keyboard macros must be strings or vectors");
  record_unwind_protect(pop_kbd_macro,
                        Fcons(Vexecuting_kbd_macro, Fcons(make_int(executing_kbd_macro_index), Vreal_this_command)));
  // Zero or a negative count repeats until a command ends the macro,
  // LOOPFUNC says stop, or an error leaves.
  for (intmax_t success = 1;; success++) {
    Vexecuting_kbd_macro = executing_kbd_macro = final;
    executing_kbd_macro_index = 0;
    KVAR(current_kboard, Vprefix_arg) = Qnil;
    if (!NILP(loopfunc) && NILP(call0(loopfunc))) break;
    // A minibuffer-quit is handled inside the macro; any other error leaves it.
    command_loop_2(list1(Qminibuffer_quit));
    executing_kbd_macro_iterations = success;
    maybe_quit();
    if (success == repeat || !(STRINGP(Vexecuting_kbd_macro) || VECTORP(Vexecuting_kbd_macro))) break;
  }
  executing_kbd_macro = Qnil;
  return unbind_to(depth, Qnil);
}

DEFUN("cancel-kbd-macro-events", Fcancel_kbd_macro_events, Scancel_kbd_macro_events, 0, 0, 0,
      "Drop from the macro being recorded the events this command added.")
() {
  current_kboard->macro_fill = current_kboard->macro_end;
  return Qnil;
}

DEFUN("store-kbd-macro-event", Fstore_kbd_macro_event, Sstore_kbd_macro_event, 1, 1, 0,
      "Add EVENT to the keyboard macro being recorded.")
(lisp_object event) {
  store_kbd_macro_char(event);
  return Qnil;
}

void init_macros() { Vexecuting_kbd_macro = executing_kbd_macro = Qnil; }

void syms_of_macros() {
  DEFSYM(Qexecuting_kbd_macro, "executing-kbd-macro");
  DEFSYM(Qkbd_macro_termination_hook, "kbd-macro-termination-hook");
  DEFSYM(Qminibuffer_quit, "minibuffer-quit");
  DEFSYM(Qminus, "-");
  DEFSYM(Qarrayp, "arrayp");

  DEFVAR_LISP("kbd-macro-termination-hook", Vkbd_macro_termination_hook,
              "Functions called, without arguments, each time a keyboard macro stops,\n"
              "whether it finished or an error ended it.");
  Vkbd_macro_termination_hook = Qnil;

  DEFVAR_KBOARD("defining-kbd-macro", Vdefining_kbd_macro,
                "Non-nil while keys are being recorded as a keyboard macro; not to be set\n"
                "by Lisp code.");
  DEFVAR_LISP("executing-kbd-macro", Vexecuting_kbd_macro,
              "The keyboard macro being replayed, a string or vector, or nil.\n"
              "Setting it to t or nil stops the replay after the current command.");
  Vexecuting_kbd_macro = Qnil;
  DEFVAR_INT("executing-kbd-macro-index", executing_kbd_macro_index,
             "Position of the next event in the keyboard macro being replayed.");
  executing_kbd_macro_index = 0;
  DEFVAR_KBOARD("last-kbd-macro", Vlast_kbd_macro, "The keyboard macro recorded last, a string or vector, or nil.");

  executing_kbd_macro = Qnil;
  staticpro(&executing_kbd_macro);
}
