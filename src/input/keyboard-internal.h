// Shared only by the parts of the keyboard module (keyboard*.cc): the input
// ring's storage, the few helpers and variables more than one part uses, and
// the registration step of each part.
#pragma once

#include <ctime>

#include "keyboard.h"

// The input ring: entries from the fetch pointer up to the store pointer.
extern input_event *kbd_fetch_ptr;
extern input_event *kbd_store_ptr;
input_event *next_kbd_event(input_event *ptr);

// The frame of EVENT: a window's frame, or the car of a cons.
lisp_object event_frame(const input_event *event);

int timespec_cmp(struct timespec a, struct timespec b);
bool deadline_passed(const struct timespec *deadline);

// Whether the echo area shows a message now.
bool echo_area_shows_something();

extern lisp_object virtual_core_pointer_name, virtual_core_keyboard_name;
extern lisp_object regular_top_level_message, recover_top_level_message;
extern lisp_object poll_timer_time;

// Each part's symbols, primitives and variables, run by syms_of_keyboard.
void syms_of_keyboard_menu_items();
void syms_of_keyboard_events();
void syms_of_keyboard_read_char();
void syms_of_keyboard_keys();
void syms_of_keyboard_loop();
void syms_of_keyboard_echo_and_quit();
