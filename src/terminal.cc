// Terminals: the records of the display devices, the chain of live ones and
// the initial terminal that exists before any display is opened.  Owns
// `terminal_list' and `initial_terminal'.

#include "terminal.h"

#include <cstdio>
#include <cstring>

#include "alloc.h"
#include "coding.h"
#include "frame.h"
#include "keyboard.h"
#include "pdumper.h"
#include "print.h"
#include "rerid.h"

terminal *terminal_list;
terminal *initial_terminal;
static int next_terminal_id;

// The chain is native, so the collector learns of its records here.
static void mark_terminals() {
  for (terminal *t = terminal_list; t; t = t->next_terminal) mark_vectorlike(&t->header);
}

// A coding record set up with the value of VARIABLE when that is a coding
// system, else with FALLBACK.
static coding_system *new_coding_record(lisp_object variable, lisp_object fallback) {
  lisp_object cs = fallback;
  if (!NILP(Fboundp(variable))) {
    lisp_object value = Fsymbol_value(variable);
    if (!NILP(value) && !NILP(Fcoding_system_p(value))) cs = value;
  }
  auto *c = static_cast<coding_system *>(xzalloc(sizeof(coding_system)));
  setup_coding_system(cs, c);
  return c;
}

terminal *create_terminal(output_method_type type, redisplay_interface *rif) {
  terminal *t = ALLOCATE_ZEROED_PSEUDOVECTOR(terminal, next_terminal, PVEC_TERMINAL);
  t->next_terminal = terminal_list;
  terminal_list = t;
  t->type = type;
  t->rif = rif;
  t->id = next_terminal_id++;
  t->keyboard_coding = new_coding_record(Qdefault_keyboard_coding_system, Qno_conversion);
  t->terminal_coding = new_coding_record(Qdefault_terminal_coding_system, Qundecided);
  return t;
}

// ---- Stand-in until the xfaces module exists: a frame has no faces to free ----
static void initial_free_frame_resources(frame *f) { (void)f; }
// ---- End of stand-in ----

terminal *init_initial_terminal() {
  if (terminal_list || initial_terminal) rerid_abort(__FILE__, __LINE__, "a second initial terminal");
  initial_terminal = create_terminal(terminal_initial, nullptr);
  initial_terminal->name = strdup("initial_terminal");
  initial_terminal->kboard_ = initial_kboard;
  // ---- Stand-in until the terminal driver exists: no colour lookup, no deletion hook ----
  initial_terminal->defined_color_hook = nullptr;
  initial_terminal->delete_terminal_hook = nullptr;
  // ---- End of stand-in ----
  initial_terminal->delete_frame_hook = initial_free_frame_resources;
  return initial_terminal;
}

terminal *decode_terminal(lisp_object object) {
  if (NILP(object)) object = selected_frame;
  terminal *t = TERMINALP(object)                             ? XTERMINAL(object)
                : FRAMEP(object)                              ? XFRAME(object)->terminal_
                                                              : nullptr;
  return t && t->name ? t : nullptr;
}

terminal *decode_live_terminal(lisp_object object) {
  terminal *t = decode_terminal(object);
  if (!t) wrong_type_argument(Qterminal_live_p, object);
  return t;
}

void print_terminal_form(lisp_object object, lisp_object printcharfun) {
  terminal *t = XTERMINAL(object);
  char buf[32];
  int len = std::snprintf(buf, sizeof buf, "#<terminal %d", int(t->id));
  strout(buf, len, len, printcharfun);
  if (t->name) {
    print_c_string(" on ", printcharfun);
    print_c_string(t->name, printcharfun);
  }
  printchar('>', printcharfun);
}

void init_terminal_once() {
  pdumper_do_now_and_after_load([] { set_gc_mark_hook(GC_MARK_TERMINALS, mark_terminals); });
}

void syms_of_terminal() {
  DEFSYM(Qterminal_live_p, "terminal-live-p");
  DEFSYM(Qdefault_keyboard_coding_system, "default-keyboard-coding-system");
  DEFSYM(Qdefault_terminal_coding_system, "default-terminal-coding-system");
}
