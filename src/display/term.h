// The text-terminal record, one per open tty device: owned by the terminal
// driver, read by the terminal modes of sysdep.  Only the fields the modes use
// exist until text terminals can be opened; the terminal object that stands
// for the device, with its hooks, is terminal.h's.
#pragma once

#include <stdio.h>
#include <termios.h>

#include <cstdint>

#include "object.h"

struct frame;
struct terminal;

struct tty {
  tty *next;                   // in tty_list
  char *name;                  // the device file; dev_tty names the controlling terminal
  FILE *input;                 // null while suspended
  FILE *output;                // null while suspended
  int64_t output_buffer_size;  // 0: the default 1024 bytes
  struct termios *saved_modes; // the modes found at the first initialisation
  bool term_initted;           // init_sys_modes has run once
  struct terminal *terminal;   // the terminal object of this device
  int meta_key;                // 0: the eighth bit is parity
  bool flow_control;           // C-s and C-q stop and start output
  bool insert_null_glitch;     // blanks must be written, not left to clearing
};

// Every open text terminal, newest first.
extern tty *tty_list;

// The frame text terminal T shows, nil when it has none.
lisp_object tty_top_frame(terminal *t);
// Recompute the output cost tables of F's text terminal.
void calculate_costs(frame *f);
