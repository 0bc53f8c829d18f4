// Keyboard macros: recording the events a keyboard delivers into its macro
// buffer and replaying a macro through the command loop.
#pragma once

#include <cstdint>

#include "object.h"

// The macro being executed, set with `executing-kbd-macro' but left alone
// by the unwinding; the command loop's error report reads it and clears it.
extern lisp_object executing_kbd_macro;
// The completed iterations of the current execution.
extern intmax_t executing_kbd_macro_iterations;

// Append EVENT to the current keyboard's macro while it defines one.
void store_kbd_macro_char(lisp_object event);
// The events recorded so far join the macro (a command has finished).
void finalize_kbd_macro_chars();
// End the current keyboard's definition; `last-kbd-macro' gets a new vector
// of the events that belong to the macro.
void end_kbd_macro();
// True when the executing macro is t or has no event left to read.
bool at_end_of_macro_p();

void syms_of_macros();
// At every start: no macro is executing.
void init_macros();
