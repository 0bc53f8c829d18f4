// The text-terminal record, shared by the terminal driver and the terminal
// modes of sysdep.  Only the fields the terminal modes use exist until text
// terminals can be opened.
#pragma once

#include <stdio.h>
#include <termios.h>

#include <cstdint>

struct tty;

// The parts of a terminal the modes code reaches: whether it is the
// controlling terminal and its mode hooks.
struct terminal {
  bool controlling_tty;
  void (*set_terminal_modes_hook)(terminal *);
  void (*reset_terminal_modes_hook)(terminal *);
};

struct tty {
  tty *next;                   // in tty_list
  FILE *input;                 // null while suspended
  FILE *output;                // null while suspended
  int64_t output_buffer_size;  // 0: the default 1024 bytes
  struct termios *saved_modes; // the modes found at the first initialisation
  bool term_initted;           // init_sys_modes has run once
  terminal *term;
  int meta_key;                // 0: the eighth bit is parity
  bool flow_control;           // C-s and C-q stop and start output
};

// Every open text terminal, in opening order.
extern tty *tty_list;
