// The keyboard record (kboard): the terminal-local Lisp variables, the
// keyboard-macro buffer, the queue of events read for it and its echo state.
// Per-keyboard variables are reached by byte offset from their forwarding record.
#pragma once

#include <setjmp.h>

#include <cstddef>

#include "object.h"

// Lisp slots behind per-keyboard variables end in an underscore; use KVAR.
struct kboard {
  kboard *next;
  lisp_object Voverriding_terminal_local_map_;
  lisp_object Vlast_command_;
  lisp_object Vreal_last_command_;
  lisp_object Vkeyboard_translate_table_;
  lisp_object Vlast_repeatable_command_;
  lisp_object Vprefix_arg_;
  lisp_object Vlast_prefix_arg_;
  lisp_object event_queue;
  lisp_object Vdefining_kbd_macro_;
  lisp_object *macro_buffer;
  lisp_object *macro_fill;
  lisp_object *macro_end;
  ptrdiff_t macro_capacity;
  lisp_object Vlast_kbd_macro_;
  lisp_object Vsystem_key_alist_;
  lisp_object system_key_cache;
  lisp_object Vwindow_system_;
  lisp_object Vlocal_function_key_map_;
  lisp_object Vinput_decode_map_;
  lisp_object Vdefault_minibuffer_frame_;
  int terminal_count;
  lisp_object echo_text;
  bool event_queue_has_data;
  bool immediate_echo : 1;
  lisp_object echo_prompt_text;
};

#define KVAR(kb, field) ((kb)->field##_)

#define DEFVAR_KBOARD(lname, vname, doc)                                                   \
  do {                                                                                   \
    static const lisp_fwd ko_fwd = {FWD_KBOARD_OBJ, int32_t(offsetof(kboard, vname##_)), {}}; \
    defvar_kboard(&ko_fwd, lname);                                                       \
  } while (false)

inline lisp_object &kboard_slot(kboard *kb, int offset) {
  return *reinterpret_cast<lisp_object *>(reinterpret_cast<char *>(kb) + offset);
}

extern kboard *initial_kboard;  // the keyboard of the initial terminal
extern kboard *current_kboard;  // the keyboard whose input is being read

// The kboard whose per-keyboard variables are current: that of the selected
// frame's terminal (the initial keyboard before any frame exists).
kboard *kboard_for_bindings();

// --- Input blocking and pending signals ---------------------------------------------
// Depth of input blocking: while positive, signal work waits for the
// unblock that brings it to 0.
extern int interrupt_input_blocked;
// Set by signal handlers: work for the next safe point.
extern volatile bool pending_signals;
// The wait loop's pending time-out, zeroed when a child is reaped; or null.
extern struct timespec *input_available_clear_time;
// The quit character (C-g).
extern int quit_char;

inline void block_input() { interrupt_input_blocked++; }
// Set the blocking depth to LEVEL; reaching 0 runs pending signal work.
void unblock_input_to(int level);
inline void unblock_input() { unblock_input_to(interrupt_input_blocked - 1); }
inline void totally_unblock_input() { unblock_input_to(0); }
inline bool input_blocked_p() { return interrupt_input_blocked > 0; }
// Read what the terminals have and run due signal-driven timers.
void process_pending_signals();
// Push STUFF (a string or nil) and a newline, then the unread keys, back
// into the terminal's input for the parent shell.
void stuff_buffered_input(lisp_object stuff);

// --- The command loop ---------------------------------------------------------------
// Where a recovered overflow of the machine stack lands: armed by the
// top-level command loop only (nested levels would leave it dangling).
extern sigjmp_buf return_to_command_loop;
// Armed while the top-level command loop runs.
extern bool return_to_command_loop_armed;

// Empty the input state at every start.
void init_keyboard();
void syms_of_keyboard();
