// The text-terminal driver, at its least: the chain of open text terminals
// that the terminal modes of sysdep walk, and what frames and the keyboard
// ask of a tty.  Opening a terminal, its output and its function keys join here.

#include "term.h"

#include "frame.h"

// ---- Stand-in until Terminal objects, opening text terminals, cursor motion and function keys: no text terminal is opened, so the chain stays empty ----
tty *tty_list;
// ---- End of stand-in ----

// ---- Stand-in until Text-terminal output, the line-scrolling cost model, the frame update and display start-up: no tty frame, so no line costs ----
void calculate_costs(frame *f) { (void)f; }
// ---- End of stand-in ----

// ---- Stand-in until Terminal objects, opening text terminals, cursor motion and function keys: a tty's top frame is the selected frame when on it, else its first ----
lisp_object tty_top_frame(terminal *t) {
  if (FRAMEP(selected_frame) && XFRAME(selected_frame)->terminal_ == t) return selected_frame;
  lisp_object tail, f;
  FOR_EACH_FRAME(tail, f) if (XFRAME(f)->terminal_ == t) return f;
  return Qnil;
}
// ---- End of stand-in ----

// ---- Stand-in until Terminal objects, opening text terminals, cursor motion and function keys: every terminal counts as having 8 colours ----
DEFUN("tty-display-color-cells", Ftty_display_color_cells, Stty_display_color_cells, 0, 1, 0,
      "Return the number of colours text terminal TERMINAL can show.\n"
      "TERMINAL is a terminal, a frame, or nil for the selected frame's terminal.")
(lisp_object terminal) {
  (void)terminal;
  return make_fixnum(8);
}
// ---- End of stand-in ----
