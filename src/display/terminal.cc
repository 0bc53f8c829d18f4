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
#include "lread.h"
#include "pdumper.h"
#include "print.h"
#include "rerid.h"
#include "term.h"
#include "xfaces.h"

// Keeps a native, newest-first chain of terminal records, each holding a table of hook slots that
// the output functions below call through. A record is linked in when created, marked from the
// chain at each collection, and unlinked when deleted. Its name doubles as the sign of life: the
// decode functions treat a record with a null name as dead, and deletion clears the name before
// touching the frames. Lisp primitives first turn a terminal, frame or nil into a record, then
// work on that record's fields.
terminal *terminal_list;
terminal *initial_terminal;
// Ids count up from 0 and are not handed out again after a deletion, so three creations get 0, 1
// and 2 whatever is deleted between them.
static int next_terminal_id;

// Call F's terminal's hook in SLOT, typed FN, with F and ARGS; nothing without one.
template <typename Fn, typename... Args>
static void call_frame_hook(frame *f, terminal_hook terminal::*slot, Args... args) {
  terminal *t = f->terminal_;
  // Slots are stored under one generic function type, so FN must be the exact signature of the
  // function put in the slot. The compiler cannot check this, and a mismatch makes the call
  // undefined.
  if (t && t->*slot) reinterpret_cast<Fn>(t->*slot)(f, args...);
}

// The chain is native, so the collector learns of its records here.
static void mark_terminals() {
  // Being on the chain is enough to keep a record alive, even when no Lisp object refers to it.
  // Once unlinked, it survives only as long as something else marks it.
  for (terminal *t = terminal_list; t; t = t->next_terminal) {
    mark_vectorlike(&t->header);
    // The highlight lies among the native fields, behind the leading Lisp slots of the record, so
    // its two Lisp values are marked by hand.
    mark_object(t->mouse_highlight.window);
    mark_object(t->mouse_highlight.overlay);
    // A text terminal can be on the chain before its tty record is attached, hence the null test.
    if (terminal_is_text(t) && t->display_info) {
      tty *d = static_cast<tty *>(t->display_info);
      mark_object(d->top_frame);
      mark_object(d->mouse_highlight.window);
      mark_object(d->mouse_highlight.overlay);
    }
  }
}

// A coding record set up with the value of VARIABLE when that is a coding
// system, else with FALLBACK.
static coding_system *new_coding_record(lisp_object variable, lisp_object fallback) {
  // FALLBACK stands unless the variable is bound, non-nil and names a known coding system.
  // Boundness is tested first because reading a void variable would signal an error.
  lisp_object cs = fallback;
  if (!NILP(Fboundp(variable))) {
    lisp_object value = Fsymbol_value(variable);
    if (!NILP(value) && !NILP(Fcoding_system_p(value))) cs = value;
  }
  // The record belongs to the terminal it is stored in, and delete_terminal_internal releases it
  // with xfree.
  auto *c = static_cast<coding_system *>(xzalloc(sizeof(coding_system)));
  setup_coding_system(cs, c);
  return c;
}

// The new record has no name and no keyboard yet. Until the caller sets the name, decode_terminal
// reports the record as dead and delete_terminal returns without doing anything.
terminal *create_terminal(output_method_type type, redisplay_interface *rif) {
  terminal *t = ALLOCATE_ZEROED_PSEUDOVECTOR(terminal, next_terminal, PVEC_TERMINAL);
  // Zeroed memory is not an empty highlight: the rows and columns must start at -1, since 0 is a
  // valid position.
  t->mouse_highlight = mouse_highlight_info{};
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

// Installed as the initial terminal's delete hook. It calls delete_terminal directly, because
// going through Fdelete_terminal would lead back to this hook.
static void delete_initial_terminal(terminal *t) {
  if (t != initial_terminal) rerid_abort(__FILE__, __LINE__, "not the initial terminal");
  delete_terminal(t);
  // Cleared last, so the pointer stays valid while the frames are being deleted. Clearing it also
  // satisfies half of the check in init_initial_terminal.
  initial_terminal = nullptr;
}

terminal *init_initial_terminal() {
  if (terminal_list || initial_terminal) rerid_abort(__FILE__, __LINE__, "a second initial terminal");
  initial_terminal = create_terminal(terminal_initial, nullptr);
  // The name must come from malloc, as strdup's does, because delete_terminal passes it to
  // std::free.
  initial_terminal->name = strdup("initial_terminal");
  initial_terminal->kboard_ = initial_kboard;
  // Pairs with the decrement in delete_terminal_internal. Each terminal that stores a keyboard has
  // to add its own count.
  initial_kboard->terminal_count++;
  initial_terminal->defined_color_hook = reinterpret_cast<terminal_hook>(tty_defined_color);
  initial_terminal->delete_terminal_hook = delete_initial_terminal;
  initial_terminal->delete_frame_hook = initial_free_frame_resources;
  return initial_terminal;
}

void ring_bell(frame *f) {
  if (!NILP(Vring_bell_function)) {
    lisp_object function = Vring_bell_function;
    // Cleared while it runs, so a failing function is not called again and again.
    Vring_bell_function = Qnil;
    call0(function);
    // Reached only when the function returns normally. If it exits by an error, the variable stays
    // nil and later bells use the terminal's hook. A value the function itself stored in the
    // variable is overwritten here.
    Vring_bell_function = function;
    return;
  }
  call_frame_hook<void (*)(frame *)>(f, &terminal::ring_bell_hook);
}

terminal *get_named_terminal(const char *name) {
  if (!name) return nullptr;
  for (terminal *t = terminal_list; t; t = t->next_terminal) {
    if (!terminal_is_text(t) || !t->display_info) continue;
    auto *tt = static_cast<tty *>(t->display_info);
    // The comparison uses the device name in the tty record, not the terminal's own name. A tty
    // with no input stream is passed over even if its name matches, and among several matches the
    // newest wins.
    if (tt->name && std::strcmp(tt->name, name) == 0 && tt->input) return t;
  }
  return nullptr;
}

tty *decode_tty_terminal(lisp_object object) {
  terminal *t = decode_live_terminal(object);
  // Types 1 and 3 pass the test. For the initial terminal, type 0, the result is null rather than
  // an error.
  return terminal_is_text(t) ? static_cast<tty *>(t->display_info) : nullptr;
}

lisp_object terminal_glyph_code(terminal *t, int c) {
  (void)t, (void)c;
  return Qnil;
}

terminal *decode_terminal(lisp_object object) {
  if (NILP(object)) object = selected_frame;
  terminal *t = TERMINALP(object)                             ? XTERMINAL(object)
                : FRAMEP(object)                              ? XFRAME(object)->terminal_
                                                              : nullptr;
  // A deleted terminal can still be reached through an old Lisp object, and its null name is what
  // turns it away here. A frame without a terminal also gives null.
  return t && t->name ? t : nullptr;
}

terminal *decode_live_terminal(lisp_object object) {
  terminal *t = decode_terminal(object);
  // The error carries the argument as the caller gave it, so nil is reported as nil and not as the
  // selected frame. Since the signal does not return, callers may use the result without a null
  // test.
  if (!t) wrong_type_argument(Qterminal_live_p, object);
  return t;
}

void delete_terminal_internal(terminal *t) {
  // TP points at the link that leads to the current record, so the head needs no special case.
  // Removing B from C, B, A stops with TP at C's next_terminal, which then receives A.
  terminal **tp = &terminal_list;
  while (*tp && *tp != t) tp = &(*tp)->next_terminal;
  if (!*tp) rerid_abort(__FILE__, __LINE__, "a terminal missing from the list");
  *tp = t->next_terminal;
  xfree(t->terminal_coding);
  xfree(t->keyboard_coding);
  // Lisp may still hold the record after it leaves the chain, so the freed pointers must not stay
  // in it.
  t->terminal_coding = t->keyboard_coding = nullptr;
  // The count drops before the keyboard is compared with initial_kboard, so the initial keyboard
  // is counted down too but not deleted. With two terminals on another keyboard, the first
  // deletion takes the count from 2 to 1 and keeps it; the second reaches 0 and deletes it.
  if (kboard *kb = t->kboard_; kb && --kb->terminal_count == 0 && kb != initial_kboard) {
    t->kboard_ = nullptr;
    delete_kboard(kb);
  }
}

void delete_terminal(terminal *t) {
  if (!t->name) return;
  // Input stays blocked until the record is off the chain, so input handling does not run on a
  // half-dismantled terminal.
  block_input();
  std::free(t->name);
  t->name = nullptr;  // dead from here on, so frame deletion does not come back here
  // A deletion without Lisp always removes its frame, so each search finds a new one.
  for (lisp_object frame = Qt; !NILP(frame);) {
    // Stays nil when no frame of T is left, which ends the outer loop. The Qt it starts with only
    // lets the first pass begin.
    frame = Qnil;
    for (lisp_object tail = Vframe_list; CONSP(tail) && NILP(frame); tail = XCDR(tail))
      if (XFRAME(XCAR(tail))->terminal_ == t) frame = XCAR(tail);
    if (!NILP(frame)) delete_frame(frame, Qnoolisp);
  }
  // Unlinked after its frames are gone, so the collector still finds the record through the chain
  // while they are being deleted.
  delete_terminal_internal(t);
  unblock_input();
}

// ---- Dispatchers: the frame's terminal hook, when it has one ----

void update_begin(frame *f) { call_frame_hook<void (*)(frame *)>(f, &terminal::update_begin_hook); }
void update_end(frame *f) { call_frame_hook<void (*)(frame *)>(f, &terminal::update_end_hook); }
void set_terminal_window(frame *f, int size) {
  call_frame_hook<void (*)(frame *, int)>(f, &terminal::set_terminal_window_hook, size);
}
void cursor_to(frame *f, int vpos, int hpos) {
  call_frame_hook<void (*)(frame *, int, int)>(f, &terminal::cursor_to_hook, vpos, hpos);
}
void raw_cursor_to(frame *f, int row, int col) {
  call_frame_hook<void (*)(frame *, int, int)>(f, &terminal::raw_cursor_to_hook, row, col);
}
void clear_to_end(frame *f) { call_frame_hook<void (*)(frame *)>(f, &terminal::clear_to_end_hook); }
void clear_frame(frame *f) { call_frame_hook<void (*)(frame *)>(f, &terminal::clear_frame_hook); }
void clear_end_of_line(frame *f, int first_unused_hpos) {
  call_frame_hook<void (*)(frame *, int)>(f, &terminal::clear_end_of_line_hook, first_unused_hpos);
}
void write_glyphs(frame *f, glyph *string, int len) {
  call_frame_hook<void (*)(frame *, glyph *, int)>(f, &terminal::write_glyphs_hook, string, len);
}
void insert_glyphs(frame *f, glyph *start, int len) {
  // The only dispatcher that tests its count; the others hand theirs to the hook unchanged.
  if (len > 0) call_frame_hook<void (*)(frame *, glyph *, int)>(f, &terminal::insert_glyphs_hook, start, len);
}
void delete_glyphs(frame *f, int n) { call_frame_hook<void (*)(frame *, int)>(f, &terminal::delete_glyphs_hook, n); }
void ins_del_lines(frame *f, int vpos, int n) {
  call_frame_hook<void (*)(frame *, int, int)>(f, &terminal::ins_del_lines_hook, vpos, n);
}

DEFUN("delete-terminal", Fdelete_terminal, Sdelete_terminal, 0, 2, 0,
      "Delete all frames of TERMINAL and close it.\n"
      "TERMINAL is a terminal, a frame, or nil for the selected frame's.\n"
      "Unless FORCE is non-nil, the last active terminal cannot be deleted.\n"
      "`delete-terminal-functions' runs with the terminal first.")
(lisp_object terminal_, lisp_object force) {
  terminal *t = decode_terminal(terminal_);
  // A dead terminal gives nil here rather than an error, so deleting twice is harmless to the
  // caller.
  if (!t) return Qnil;
  if (NILP(force)) {
    // Anything but a text terminal counts as active, the initial terminal included. A text
    // terminal counts only while it has a tty record with an input descriptor of 0 or more, so a
    // lone second tty without one does not permit the deletion.
    bool other_active = false;
    for (terminal *p = terminal_list; p && !other_active; p = p->next_terminal)
      other_active = p != t && (!terminal_is_text(p) || (p->display_info && tty_input_fd(static_cast<tty *>(p->display_info)) >= 0));
    if (!other_active) error("Attempt to delete the sole active display terminal");
  }
  if (!NILP(Vrun_hooks)) {
    // FORCE may be a symbol wrapped with its source position, which EQ would not match against the
    // bare symbol.
    lisp_object bare = SYMBOL_WITH_POS_P(force) ? XSYMBOL_WITH_POS(force)->sym : force;
    // With `noolisp' no Lisp may run now, so the hook call is queued on pending_funcalls for
    // later.
    if (EQ(bare, Qnoolisp))
      pending_funcalls = Fcons(list3(Qrun_hook_with_args, Qdelete_terminal_functions, make_lisp_terminal(t)),
                               pending_funcalls);
    else {
      lisp_object args[] = {Qrun_hook_with_args, Qdelete_terminal_functions, make_lisp_terminal(t)};
      // An error in a hook function is caught, so it cannot stop the deletion.
      safe_funcall(3, args);
    }
  }
  // A display's hook takes over the whole job and has to call delete_terminal itself, as
  // delete_initial_terminal does.
  if (t->delete_terminal_hook)
    t->delete_terminal_hook(t);
  else
    delete_terminal(t);
  return Qnil;
}

DEFUN("terminal-list", Fterminal_list, Sterminal_list, 0, 0, 0,
      "Return a list of the live terminals, oldest first.")
() {
  lisp_object list = Qnil;
  // Consing reverses the newest-first chain: records 2, 1, 0 become the list (0 1 2).
  for (terminal *t = terminal_list; t; t = t->next_terminal) list = Fcons(make_lisp_terminal(t), list);
  return list;
}

DEFUN("terminal-live-p", Fterminal_live_p, Sterminal_live_p, 1, 1, 0,
      "Return non-nil if OBJECT names a terminal that is not deleted.\n"
      "OBJECT is a terminal, a frame, or nil for the selected frame's.\n"
      "The value is the terminal's output kind, as `framep' gives it.")
(lisp_object object) {
  terminal *t = decode_terminal(object);
  if (!t) return Qnil;
  switch (t->type) {
    case terminal_initial:
    case terminal_termcap: return Qt;
    case terminal_x_window: return Qx;
    case terminal_msdos: return Qpc;
    case terminal_w32: return Qw32;
    case terminal_ns: return Qns;
    case terminal_pgtk: return Qpgtk;
    case terminal_haiku: return Qhaiku;
    case terminal_android: return Qandroid;
    default: rerid_abort(__FILE__, __LINE__, "a terminal of no known type");
  }
}

DEFUN("frame-terminal", Fframe_terminal, Sframe_terminal, 0, 1, 0,
      "Return the terminal FRAME is shown on; FRAME nil means the selected frame.")
(lisp_object frame) {
  terminal *t = decode_live_frame(frame)->terminal_;
  return t ? make_lisp_terminal(t) : Qnil;
}

DEFUN("terminal-name", Fterminal_name, Sterminal_name, 0, 1, 0,
      "Return the name of TERMINAL, which need not be unique.\n"
      "TERMINAL is a terminal, a frame, or nil for the selected frame's.")
(lisp_object terminal_) {
  terminal *t = decode_live_terminal(terminal_);
  return t->name ? build_string(t->name) : Qnil;
}

DEFUN("terminal-parameters", Fterminal_parameters, Sterminal_parameters, 0, 1, 0,
      "Return a copy of TERMINAL's parameter alist of (PARAMETER . VALUE).\n"
      "TERMINAL is a terminal, a frame, or nil for the selected frame's.")
(lisp_object terminal_) {
  // The copy has fresh pairs, so changing them leaves the terminal alone, but the values
  // themselves are shared.
  return Fcopy_alist(decode_live_terminal(terminal_)->param_alist);
}

DEFUN("terminal-parameter", Fterminal_parameter, Sterminal_parameter, 2, 2, 0,
      "Return TERMINAL's value for the symbol PARAMETER, or nil.\n"
      "TERMINAL is a terminal, a frame, or nil for the selected frame's.")
(lisp_object terminal_, lisp_object parameter) {
  terminal *t = decode_live_terminal(terminal_);
  if (!SYMBOLP(parameter)) wrong_type_argument(Qsymbolp, parameter);
  // A parameter that is absent and one set to nil both give nil.
  return Fcdr(Fassq(parameter, t->param_alist));
}

DEFUN("set-terminal-parameter", Fset_terminal_parameter, Sset_terminal_parameter, 3, 3, 0,
      "Set TERMINAL's PARAMETER to VALUE and return its old value.\n"
      "TERMINAL is a terminal, a frame, or nil for the selected frame's.")
(lisp_object terminal_, lisp_object parameter, lisp_object value) {
  terminal *t = decode_live_terminal(terminal_);
  lisp_object entry = Fassq(parameter, t->param_alist);
  if (CONSP(entry)) {
    lisp_object old = XCDR(entry);
    // An existing pair is changed in place, so a parameter keeps a single entry. Setting nil
    // stores nil and does not remove the entry.
    XSETCDR(entry, value);
    return old;
  }
  t->param_alist = Fcons(Fcons(parameter, value), t->param_alist);
  return Qnil;
}

void print_terminal_form(lisp_object object, lisp_object printcharfun) {
  terminal *t = XTERMINAL(object);
  char buf[32];
  // The text fits: 11 characters before the number, at most 11 for a 32-bit id with its sign, and
  // the terminator make 23 of the 32 bytes. LEN is therefore the true length.
  int len = std::snprintf(buf, sizeof buf, "#<terminal %d", int(t->id));
  strout(buf, len, len, printcharfun);
  // A live terminal with id 0 prints as #<terminal 0 on initial_terminal>, say, and as #<terminal
  // 0> once deleted.
  if (t->name) {
    print_c_string(" on ", printcharfun);
    print_c_string(t->name, printcharfun);
  }
  printchar('>', printcharfun);
}

void init_terminal_once() {
  // The hook is a native function pointer, which has to be installed afresh in a process that
  // starts from a dump, so the callback runs both now and after each load.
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
              "Hook run with a terminal about to be deleted.");
  Vdelete_terminal_functions = Qnil;
  DEFVAR_LISP("ring-bell-function", Vring_bell_function,
              "Function of no arguments that rings the bell, or nil for the usual bell.");
  Vring_bell_function = Qnil;
  Fprovide(intern_c_string("multi-tty"), Qnil);
}
