// Terminals: the records of the display devices, the chain of live ones and
// the initial terminal that exists before any display is opened.  Owns
// `terminal_list' and `initial_terminal'.

#include "terminal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "coding.h"
#include "eval.h"
#include "sysdep.h"
#include "frame.h"
#include "keyboard.h"
#include "pdumper.h"
#include "print.h"
#include "rerid.h"
#include "xfaces.h"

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

static void initial_free_frame_resources(frame *f) { free_frame_faces(f); }

static void delete_initial_terminal(terminal *t) {
  if (t != initial_terminal) rerid_abort(__FILE__, __LINE__, "not the initial terminal");
  delete_terminal(t);
  initial_terminal = nullptr;
}

terminal *init_initial_terminal() {
  if (terminal_list || initial_terminal) rerid_abort(__FILE__, __LINE__, "a second initial terminal");
  initial_terminal = create_terminal(terminal_initial, nullptr);
  initial_terminal->name = strdup("initial_terminal");
  initial_terminal->kboard_ = initial_kboard;
  initial_kboard->terminal_count++;
  initial_terminal->defined_color_hook = reinterpret_cast<terminal_hook>(tty_defined_color);
  initial_terminal->delete_terminal_hook = delete_initial_terminal;
  initial_terminal->delete_frame_hook = initial_free_frame_resources;
  return initial_terminal;
}

// ---- Stand-in until Terminal objects, opening text terminals, cursor motion and function keys: no terminal has a bell yet ----
void ring_bell(frame *f) { (void)f; }
// ---- End of stand-in ----

// ---- Stand-in until Terminal objects, opening text terminals, cursor motion and function keys: a terminal is found by its own name, not its tty's ----
terminal *get_named_terminal(const char *name) {
  if (!name) return nullptr;
  for (terminal *t = terminal_list; t; t = t->next_terminal)
    if (terminal_is_text(t) && t->name && std::strcmp(t->name, name) == 0) return t;
  return nullptr;
}
tty *decode_tty_terminal(lisp_object object) {
  terminal *t = decode_live_terminal(object);
  return terminal_is_text(t) ? static_cast<tty *>(t->display_info) : nullptr;
}
// ---- End of stand-in ----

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

void delete_terminal(terminal *t) {
  if (!t->name) return;
  block_input();
  std::free(t->name);
  t->name = nullptr;  // dead from here on, so frame deletion does not come back here
  // A deletion without Lisp always removes its frame, so each search finds a new one.
  for (lisp_object frame = Qt; !NILP(frame);) {
    frame = Qnil;
    for (lisp_object tail = Vframe_list; CONSP(tail) && NILP(frame); tail = XCDR(tail))
      if (XFRAME(XCAR(tail))->terminal_ == t) frame = XCAR(tail);
    if (!NILP(frame)) delete_frame(frame, Qnoolisp);
  }
  for (terminal **tp = &terminal_list; *tp; tp = &(*tp)->next_terminal)
    if (*tp == t) {
      *tp = t->next_terminal;
      break;
    }
  xfree(t->terminal_coding);
  xfree(t->keyboard_coding);
  t->terminal_coding = t->keyboard_coding = nullptr;
  if (kboard *kb = t->kboard_; kb && --kb->terminal_count == 0 && kb != initial_kboard) {
    t->kboard_ = nullptr;
    delete_kboard(kb);
  }
  unblock_input();
}

DEFUN("delete-terminal", Fdelete_terminal, Sdelete_terminal, 0, 2, 0,
      "Delete TERMINAL by deleting all frames on it and closing the terminal.\n"
      "TERMINAL may be a terminal object, a frame, or nil (meaning the\n"
      "selected frame's terminal).\n"
      "\n"
      "Normally, you may not delete a display if all other displays are suspended,\n"
      "but if the second argument FORCE is non-nil, you may do so.")
(lisp_object terminal_, lisp_object force) {
  terminal *t = decode_terminal(terminal_);
  if (!t) return Qnil;
  if (NILP(force)) {
    bool other_active = false;
    for (terminal *p = terminal_list; p && !other_active; p = p->next_terminal)
      other_active = p != t && (!terminal_is_text(p) || (p->display_info && tty_input_fd(static_cast<tty *>(p->display_info)) >= 0));
    if (!other_active) error("Attempt to delete the sole active display terminal");
  }
  if (!NILP(Vrun_hooks)) {
    lisp_object bare = SYMBOL_WITH_POS_P(force) ? XSYMBOL_WITH_POS(force)->sym : force;
    if (EQ(bare, Qnoolisp))
      pending_funcalls = Fcons(list3(Qrun_hook_with_args, Qdelete_terminal_functions, make_lisp_terminal(t)),
                               pending_funcalls);
    else {
      lisp_object args[] = {Qrun_hook_with_args, Qdelete_terminal_functions, make_lisp_terminal(t)};
      safe_funcall(3, args);
    }
  }
  if (t->delete_terminal_hook)
    t->delete_terminal_hook(t);
  else
    delete_terminal(t);
  return Qnil;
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
  DEFSYM(Qnoolisp, "noolisp");
  DEFSYM(Qrun_hook_with_args, "run-hook-with-args");
  DEFSYM(Qdelete_terminal_functions, "delete-terminal-functions");
  DEFVAR_LISP("delete-terminal-functions", Vdelete_terminal_functions,
              "Special hook run when a terminal is deleted.\n"
              "Each function is called with argument, the terminal.");
  Vdelete_terminal_functions = Qnil;
}
