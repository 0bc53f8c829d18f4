// The conversion register machine: its run state and the entry points used by
// the coding type and the primitives.  The machine itself lives in ccl.cc.
#pragma once

#include <cstdint>

#include "object.h"

enum ccl_status : int { ccl_done, ccl_need_source, ccl_need_room, ccl_bad_instruction, ccl_quit };

constexpr int CCL_MAX_CALL_DEPTH = 256;
constexpr int CCL_MAPPING_STACK_SIZE = 30;

// One frame of a program call: where the caller continues.
struct ccl_call_frame {
  lisp_object program;  // the caller's vector (kept here so that it stays visible)
  int ret_pc;
  int eof_pc;
};

struct ccl_mapping_entry {
  int remaining;
  int value;
};

// The state of one program run; the call stack belongs to the run, so a run
// suspended inside a call survives any other run made meanwhile.
struct ccl_program {
  intptr_t table_index;
  uint32_t program_size;  // of the vector now running
  lisp_object program;    // the vector now running (a subprogram's while inside a call)
  int pc;
  int eof_pc;
  int regs[8];
  int status;
  int output_ratio;
  int call_depth;
  int consumed;
  int produced;
  unsigned at_last_block : 1;
  unsigned silent_quit : 1;
  unsigned chars_only : 1;  // written values must be characters (0..MAX_CHAR)
  int map_multiple_guard;   // 0, or 1 + the call depth of a map_multiple's program call
  int mapping_sp;
  ccl_mapping_entry mapping_stack[CCL_MAPPING_STACK_SIZE];
  ccl_call_frame stack[CCL_MAX_CALL_DEPTH];
};

// Runs CCL from its pc over SOURCE (N elements, or null: every read is invalid)
// into DESTINATION (ROOM elements, or null: every write is invalid), with
// CHARSET_LIST for the character reads.  Never signals.
void ccl_driver(ccl_program *ccl, const int *source, int *destination, int n, int room, lisp_object charset_list);

// Makes CCL ready to run PROGRAM (a vector, a registered name, or nil to only
// reset the execution fields); false when the program is invalid.
bool setup_ccl_program(ccl_program *ccl, lisp_object program);

// Whether OBJECT is a fully resolved program vector or a registered name.
bool ccl_program_p(lisp_object object);

void syms_of_ccl();

struct coding_system;
// The run state of a conversion through the `ccl' coding type.
struct ccl_spec {
  ccl_program run;
};
// A run state of PROGRAM for one conversion, marked and freed through the
// binding stack; null when PROGRAM cannot be set up.
ccl_spec *record_ccl_spec(lisp_object program);
