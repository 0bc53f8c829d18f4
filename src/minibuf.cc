// Minibuffers, at their least: the depth-indexed list of minibuffer buffers,
// made on demand and reused, and the predicates on it.  Owns
// `Vminibuffer_list' and `minibuf_level'.

#include "minibuf.h"

#include <cstdio>

#include "alloc.h"
#include "buffer.h"
#include "fns.h"
#include "frame.h"
#include "pdumper.h"
#include "window.h"

lisp_object Vminibuffer_list;
intmax_t minibuf_level;

lisp_object get_minibuffer(intmax_t depth) {
  intmax_t length = XFIXNUM(Flength(Vminibuffer_list));
  if (length <= depth) Vminibuffer_list = nconc2(Vminibuffer_list, Fmake_list(make_fixnum(depth + 1 - length), Qnil));
  lisp_object tail = Fnthcdr(make_fixnum(depth), Vminibuffer_list), buf = XCAR(tail);
  if (BUFFERP(buf) && BUFFER_LIVE_P(XBUFFER(buf))) {
    // ---- Stand-in until the minibuffer module exists: its overlays stay ----
    // ---- End of stand-in ----
    reset_buffer(XBUFFER(buf));
    return buf;
  }
  char name[48];
  std::snprintf(name, sizeof name, " *Minibuf-%jd*", depth);
  buf = Fget_buffer_create(build_string(name), Qnil);
  XSETCAR(tail, buf);
  BVAR(XBUFFER(buf), undo_list) = Qnil;
  return buf;
}

bool is_minibuffer(intmax_t depth, lisp_object buffer) {
  lisp_object tail = Fnthcdr(make_fixnum(depth), Vminibuffer_list);
  return CONSP(tail) && EQ(XCAR(tail), buffer);
}

intmax_t this_minibuffer_depth(lisp_object buffer) {
  if (NILP(buffer)) buffer = Fcurrent_buffer();
  intmax_t depth = 1;
  for (lisp_object tail = CONSP(Vminibuffer_list) ? XCDR(Vminibuffer_list) : Qnil;
       CONSP(tail) && depth <= minibuf_level; tail = XCDR(tail), depth++)
    if (EQ(XCAR(tail), buffer)) return depth;
  return 0;
}

void move_minibuffers_onto_frame(lisp_object old_frame, lisp_object new_frame, bool for_deletion) {
  (void)old_frame, (void)for_deletion;
  minibuf_window = XFRAME(new_frame)->minibuffer_window;
}

DEFUN("minibufferp", Fminibufferp, Sminibufferp, 0, 2, 0,
      "Return t if BUFFER is a minibuffer.\n"
      "BUFFER defaults to the current buffer; a name is looked up.  With LIVE,\n"
      "only an active minibuffer counts.")
(lisp_object buffer, lisp_object live) {
  if (NILP(buffer)) buffer = Fcurrent_buffer();
  else if (STRINGP(buffer)) {
    buffer = Fget_buffer(buffer);
    if (NILP(buffer)) return Qnil;
  }
  CHECK_BUFFER(buffer);
  if (!NILP(live)) return this_minibuffer_depth(buffer) > 0 ? Qt : Qnil;
  return NILP(Fmemq(buffer, Vminibuffer_list)) ? Qnil : Qt;
}

void barf_if_interaction_inhibited() {
  if (inhibit_interaction) xsignal0(Qinhibited_interaction);
}

static void init_minibuf_once_for_pdumper() {
  Vminibuffer_list = Qnil;
  minibuf_level = 0;
}

void init_minibuf_once() {
  staticpro(&Vminibuffer_list);
  pdumper_do_now_and_after_load(init_minibuf_once_for_pdumper);
  get_minibuffer(0);
}

void syms_of_minibuf() {
  DEFVAR_BOOL("completion-ignore-case", completion_ignore_case,
              "Non-nil means don't consider case significant in completion.\n"
              "For file-name completion, `read-file-name-completion-ignore-case'\n"
              "controls the behavior, rather than this variable.\n"
              "For buffer name completion, `read-buffer-completion-ignore-case'\n"
              "controls the behavior, rather than this variable.");
  completion_ignore_case = false;
  DEFVAR_LISP("completion-regexp-list", Vcompletion_regexp_list,
              "List of regexps that should restrict possible completions.\n"
              "The basic completion functions only consider a completion acceptable\n"
              "if it matches all regular expressions in this list, with\n"
              "`case-fold-search' bound to the value of `completion-ignore-case'.");
  Vcompletion_regexp_list = Qnil;
  DEFVAR_BOOL("inhibit-interaction", inhibit_interaction,
              "Non-nil means any user interaction will signal an error.\n"
              "This variable can be bound when user interaction can't be performed,\n"
              "for instance when running a headless Rerid server.  Functions like\n"
              "`read-from-minibuffer' (and the like) will signal `inhibited-interaction'\n"
              "instead.");
  inhibit_interaction = false;
}
