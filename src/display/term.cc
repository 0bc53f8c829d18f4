// The text-terminal driver: the chain of tty records, deleting, suspending
// and resuming a tty, the mode strings sent when the editor takes or gives
// back the device, and the Lisp primitives on tty state.  Opening a tty is
// term-open.cc, its function keys term-keys.cc.

#include "term.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "alloc.h"
#include "bignum.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "fileio.h"
#include "frame.h"
#include "keyboard.h"
#include "process.h"
#include "rerid.h"
#include "sysdep.h"
#include "terminal.h"
#include "terminfo.h"
#include "xfaces.h"

tty *tty_list;

lisp_object tty_top_frame(terminal *t) {
  tty *tt = terminal_is_text(t) ? static_cast<tty *>(t->display_info) : nullptr;
  return tt ? tt->top_frame : Qnil;
}

// ---- Stand-in until Text-terminal output, the line-scrolling cost model, the frame update and display start-up: no tty frame, so no line costs ----
void calculate_costs(frame *f) { (void)f; }
// ---- End of stand-in ----

tty *frame_tty(frame *f) {
  terminal *t = f->terminal_;
  return t && terminal_is_text(t) ? static_cast<tty *>(t->display_info) : nullptr;
}

tty *selected_frame_tty() { return FRAMEP(selected_frame) ? frame_tty(XFRAME(selected_frame)) : nullptr; }

// ---- Sending capabilities ----------------------------------------------------

// Padding grows with the lines below the cursor.
static void tty_send(tty *t, const char *s) {
  if (!s) return;
  int lines = FRAMEP(selected_frame) ? XFRAME(selected_frame)->total_lines : 1;
  int affected = lines - t->Wcm.cur_row;
  current_tty = t;
  term_tputs(s, affected > 0 ? affected : 1, cmputc);
}

void tty_send_once(tty *t, const char *s) {
  if (!s) return;
  current_tty = t;
  term_tputs(s, 1, cmputc);
}

static void write_bytes(tty *t, const char *s, size_t n) {
  if (t->termscript) std::fwrite(s, 1, n, t->termscript);
  std::fwrite(s, 1, n, t->output);
  std::clearerr(t->output);  // output errors are not reported
}

void tty_turn_on_highlight(tty *t) {
  if (!t->in_standout_mode) tty_send(t, t->caps.so);
  t->in_standout_mode = true;
}

void tty_turn_off_highlight(tty *t) {
  if (t->in_standout_mode) tty_send(t, t->caps.se);
  t->in_standout_mode = false;
}

void tty_background_highlight(tty *t) {
  if (!NILP(symbol_value_or_nil(Qinverse_video)))
    tty_turn_on_highlight(t);
  else
    tty_turn_off_highlight(t);
}

void tty_highlight_if_desired(tty *t) { tty_background_highlight(t); }

void tty_turn_on_insert(tty *t) {
  if (!t->in_insert_mode) tty_send(t, t->caps.im);
  t->in_insert_mode = true;
}

void tty_turn_off_insert(tty *t) {
  if (t->in_insert_mode) tty_send(t, t->caps.ei);
  t->in_insert_mode = false;
}

void tty_hide_cursor(tty *t) {
  if (t->cursor_hidden) return;
  t->cursor_hidden = true;
  tty_send(t, t->caps.vi);
}

void tty_show_cursor(tty *t) {
  if (!t->cursor_hidden) return;
  t->cursor_hidden = false;
  tty_send(t, t->caps.ve);
  if (visible_cursor) tty_send(t, t->caps.vs);
}

void tty_clear_last_line(tty *t) {
  cm &c = t->Wcm;
  if (c.rows <= 0 || c.cols <= 0) return;  // no size known: nothing to aim at
  cmgoto(t, c.rows - 1, 0);
  if (c.cur_row != c.rows - 1) return;  // the cursor could not get there
  if (t->caps.ce) {
    tty_send_once(t, t->caps.ce);
  } else {
    tty_turn_off_insert(t);
    // Up to the last column but one, so that the terminal does not scroll.
    for (; c.cur_col < c.cols - 1; c.cur_col++) write_bytes(t, " ", 1);
  }
  cmgoto(t, c.rows - 1, 0);
  std::fflush(t->output);
}

// ---- Terminal modes ------------------------------------------------------------

void tty_send_additional_strings(terminal *t, lisp_object param) {
  if (!t->name) return;
  tty *tt = static_cast<tty *>(t->display_info);
  if (!tt || !tt->output) return;
  lisp_object entry = Fassq(param, t->param_alist);
  lisp_object strings = CONSP(entry) ? XCDR(entry) : Qnil;
  for (; CONSP(strings); strings = XCDR(strings))
    if (STRINGP(XCAR(strings)))
      write_bytes(tt, reinterpret_cast<const char *>(SDATA(XCAR(strings))), size_t(SBYTES(XCAR(strings))));
}

void tty_set_terminal_modes(terminal *t) {
  tty *tt = static_cast<tty *>(t->display_info);
  if (!tt->output) return;
  if (tt->caps.ti) {
    tty_send(tt, tt->caps.ti);
  } else {
    // Scroll the old contents away rather than overwrite them.
    int lines = FRAMEP(selected_frame) ? XFRAME(selected_frame)->total_lines : 0;
    current_tty = tt;
    for (int i = 0; i < lines; i++) cmputc('\n');
  }
  tty_send(tt, visible_cursor ? tt->caps.vs : tt->caps.ve);
  tty_send(tt, tt->caps.ks);
  tt->Wcm.cur_row = tt->Wcm.cur_col = -1;
  tty_send_additional_strings(t, Qtty_mode_set_strings);
  std::fflush(tt->output);
}

void tty_reset_terminal_modes(terminal *t) {
  tty *tt = static_cast<tty *>(t->display_info);
  if (!tt->output) return;
  tty_send_additional_strings(t, Qtty_mode_reset_strings);
  tty_turn_off_highlight(tt);
  tty_turn_off_insert(tt);
  for (const char *s : {tt->caps.ke, tt->caps.ve, tt->caps.te, tt->orig_pair})
    tty_send(tt, s);
  current_tty = tt;
  cmputc('\r');
  std::fflush(tt->output);
}

void set_tty_hooks(terminal *t) {
  t->reset_terminal_modes_hook = tty_reset_terminal_modes;
  t->set_terminal_modes_hook = tty_set_terminal_modes;
  t->defined_color_hook = reinterpret_cast<terminal_hook>(tty_defined_color);
  t->read_socket_hook = reinterpret_cast<terminal_hook>(tty_read_avail_input);
  t->delete_frame_hook = tty_free_frame_resources;
  t->delete_terminal_hook = delete_tty;
}

// ---- Frames on a tty -------------------------------------------------------------

void create_tty_output(frame *f) {
  auto *o = static_cast<tty_output *>(xzalloc(sizeof(tty_output)));
  o->display_info = static_cast<tty *>(f->terminal_->display_info);
  f->output_data = o;
}

void tty_free_frame_resources(frame *f) {
  free_frame_faces(f);
  xfree(f->output_data);
  f->output_data = nullptr;
}

const char *tty_type_name(lisp_object object) {
  tty *t = decode_tty_terminal(object);
  return t ? t->type : nullptr;
}

// ---- Deleting ---------------------------------------------------------------------

static void free_strings(char **first, size_t n) {
  for (size_t i = 0; i < n; i++) std::free(first[i]), first[i] = nullptr;
}

void free_tty_strings(tty *t) {
  free_strings(reinterpret_cast<char **>(&t->caps), sizeof t->caps / sizeof(char *));
  cm &c = t->Wcm;
  for (char **s : {&c.up, &c.down, &c.left, &c.right, &c.home, &c.cr, &c.ll, &c.tab, &c.backtab, &c.abs, &c.habs,
                   &c.vabs, &c.multi_up, &c.multi_down, &c.multi_left, &c.multi_right, &t->orig_pair,
                   &t->set_foreground, &t->set_background, &t->set_underline_style, &t->set_underline_color})
    std::free(*s), *s = nullptr;
}

static void close_streams(tty *t) {
  if (t->input) {
    delete_keyboard_wait_descriptor(fileno(t->input));
    if (t->output && t->output != stdout && t->output != t->input) std::fclose(t->output);
    if (t->input != stdin) std::fclose(t->input);
  } else if (t->output && t->output != stdout) {
    std::fclose(t->output);
  }
  t->input = t->output = nullptr;
}

void unlink_tty(tty *t) {
  tty **p = &tty_list;
  while (*p && *p != t) p = &(*p)->next;
  if (!*p) rerid_abort(__FILE__, __LINE__, "a tty missing from the list");
  *p = t->next;
  t->next = nullptr;
}

void delete_tty(terminal *t) {
  if (!t->name) return;
  tty *tt = static_cast<tty *>(t->display_info);
  unlink_tty(tt);
  reset_sys_modes(tt);
  delete_terminal(t);
  t->display_info = nullptr;
  std::free(tt->name);
  std::free(tt->type);
  close_streams(tt);
  if (tt->termscript) std::fclose(tt->termscript);
  xfree(tt->saved_modes);
  free_tty_strings(tt);
  xfree(tt);
}

// ---- Suspending and resuming ---------------------------------------------------------

static void run_tty_hook(lisp_object hook, terminal *t) {
  lisp_object args[] = {hook, make_lisp_terminal(t)};
  Frun_hook_with_args(2, args);
}

// What a suspended tty keeps: its deletion hooks and its colours.
static void clear_tty_hooks(terminal *t) {
  t->rif = nullptr;
  for (terminal_hook *h : {&t->cursor_to_hook, &t->raw_cursor_to_hook, &t->clear_to_end_hook, &t->clear_frame_hook,
                           &t->clear_end_of_line_hook, &t->ins_del_lines_hook, &t->insert_glyphs_hook,
                           &t->write_glyphs_hook, &t->delete_glyphs_hook, &t->ring_bell_hook, &t->update_begin_hook,
                           &t->update_end_hook, &t->set_terminal_window_hook, &t->mouse_position_hook,
                           &t->frame_rehighlight_hook, &t->frame_raise_lower_hook, &t->fullscreen_hook,
                           &t->menu_show_hook, &t->set_vertical_scroll_bar_hook, &t->set_horizontal_scroll_bar_hook,
                           &t->condemn_scroll_bars_hook, &t->redeem_scroll_bar_hook, &t->judge_scroll_bars_hook,
                           &t->read_socket_hook, &t->frame_up_to_date_hook})
    *h = nullptr;
  t->reset_terminal_modes_hook = nullptr;
  t->set_terminal_modes_hook = nullptr;
  t->delete_frame_hook = tty_free_frame_resources;
  t->delete_terminal_hook = delete_tty;
}

void tty_give_up_controlling_terminal(const char *name, int fd) {
  if ((!dev_tty || std::strcmp(name, dev_tty) != 0) && tcgetpgrp(fd) >= 0) setsid();
}

DEFUN("suspend-tty", Fsuspend_tty, Ssuspend_tty, 0, 1, 0,
      "Suspend the terminal device TTY.\n"
      "The device is restored to its original state, and the editor stops\n"
      "using it until `resume-tty' is called.  Frames on it stay, but are\n"
      "not shown.  TTY may be a terminal object, a frame, or nil for the\n"
      "terminal of the selected frame.\n"
      "\n"
      "`suspend-tty-functions' runs with the terminal as argument, before\n"
      "the device is released.")
(lisp_object tty_) {
  tty *t = decode_tty_terminal(tty_);
  if (!t) error("Attempt to suspend a non-text terminal device");
  terminal *term = t->terminal;
  if (t->input) {
    run_tty_hook(Qsuspend_tty_functions, term);
    if (!term->name) return Qnil;  // the hook deleted it
    reset_sys_modes(t);
    close_streams(t);
    if (FRAMEP(t->top_frame)) make_frame_visible_1(XFRAME(t->top_frame), 0);
  }
  clear_tty_hooks(term);
  return Qnil;
}

DEFUN("resume-tty", Fresume_tty, Sresume_tty, 0, 1, 0,
      "Resume the previously suspended terminal device TTY.\n"
      "The terminal is opened and reinitialized.  Frames that are on the\n"
      "suspended terminal are revived.  TTY may be a terminal object, a\n"
      "frame, or nil for the terminal of the selected frame.\n"
      "\n"
      "It is an error to resume a display while another display is active\n"
      "on the same device.  `resume-tty-functions' runs with the terminal\n"
      "as argument, once the device is back in the editor's modes.")
(lisp_object tty_) {
  tty *t = decode_tty_terminal(tty_);
  if (!t) error("Attempt to resume a non-text terminal device");
  if (!t->input) {
    if (get_named_terminal(t->name)) error("Cannot resume display while another display is active on the same device");
    int fd = rerid_open(t->name, O_RDWR | O_NOCTTY, 0);
    FILE *f = fd >= 0 ? fdopen(fd, "w+") : nullptr;
    if (!f) {
      int err = errno;
      if (fd >= 0) rerid_close(fd);
      report_file_errno("Cannot reopen tty device", build_string(t->name), err);
    }
    t->input = t->output = f;
    tty_give_up_controlling_terminal(t->name, fd);
    add_keyboard_wait_descriptor(fd);
    if (FRAMEP(t->top_frame)) {
      frame *top = XFRAME(t->top_frame);
      int width, height;
      get_tty_size(fd, &width, &height);
      if (width != top->text_cols || height != top->total_lines) change_frame_size(top, width, height, false, false, false);
      make_frame_visible_1(top, 1);
    }
    set_tty_hooks(t->terminal);
    init_sys_modes(t);
    run_tty_hook(Qresume_tty_functions, t->terminal);
  }
  set_tty_hooks(t->terminal);
  return Qnil;
}

// ---- Primitives --------------------------------------------------------------------------

DEFUN("tty-display-color-p", Ftty_display_color_p, Stty_display_color_p, 0, 1, 0,
      "Return non-nil if the tty device TERMINAL can display colors.\n"
      "TERMINAL can be a terminal object, a frame, or nil (meaning the\n"
      "selected frame's terminal).")
(lisp_object terminal_) {
  tty *t = decode_tty_terminal(terminal_);
  return t && t->max_colors > 0 ? Qt : Qnil;
}

DEFUN("tty-display-color-cells", Ftty_display_color_cells, Stty_display_color_cells, 0, 1, 0,
      "Return the number of colors supported by the tty device TERMINAL.\n"
      "TERMINAL can be a terminal object, a frame, or nil (meaning the\n"
      "selected frame's terminal).  Any other kind of terminal gives 0.")
(lisp_object terminal_) {
  tty *t = decode_tty_terminal(terminal_);
  return make_fixnum(t ? t->max_colors : 0);
}

DEFUN("tty-no-underline", Ftty_no_underline, Stty_no_underline, 0, 1, 0,
      "Declare that the tty used by TERMINAL does not handle underlining.\n"
      "This is used to override the terminfo data, for certain terminals that\n"
      "do not really do underlining, but say that they do.  This function has\n"
      "no effect if used on a non-tty terminal.")
(lisp_object terminal_) {
  if (tty *t = decode_tty_terminal(terminal_)) {
    std::free(t->caps.us);
    t->caps.us = nullptr;
  }
  return Qnil;
}

DEFUN("tty-type", Ftty_type, Stty_type, 0, 1, 0,
      "Return the type of the tty device that TERMINAL uses.\n"
      "Returns nil if TERMINAL is not on a tty device.")
(lisp_object terminal_) {
  const char *type = tty_type_name(terminal_);
  return type ? build_string(type) : Qnil;
}

DEFUN("controlling-tty-p", Fcontrolling_tty_p, Scontrolling_tty_p, 0, 1, 0,
      "Return non-nil if TERMINAL is the controlling tty of the process.\n"
      "TERMINAL can be a terminal object, a frame, or nil (meaning the\n"
      "selected frame's terminal).")
(lisp_object terminal_) {
  tty *t = decode_tty_terminal(terminal_);
  return t && dev_tty && std::strcmp(t->name, dev_tty) == 0 ? Qt : Qnil;
}

DEFUN("tty-top-frame", Ftty_top_frame, Stty_top_frame, 0, 1, 0,
      "Return the topmost terminal frame on TERMINAL.\n"
      "TERMINAL can be a terminal object, a frame or nil (meaning the\n"
      "selected frame's terminal).  This function returns nil if TERMINAL\n"
      "does not refer to a text terminal.")
(lisp_object terminal_) {
  tty *t = decode_tty_terminal(terminal_);
  return t ? t->top_frame : Qnil;
}

DEFUN("tty--set-output-buffer-size", Ftty__set_output_buffer_size, Stty__set_output_buffer_size, 1, 2, 0,
      "Set the output buffer size for a TTY.\n"
      "SIZE zero means use the system's default value.  If SIZE is\n"
      "non-zero, this also avoids flushing the output stream.\n"
      "TTY may be a terminal object, a frame, or nil (meaning the selected\n"
      "frame's terminal).\n"
      "This function temporarily suspends and resumes the terminal device.")
(lisp_object size, lisp_object tty_) {
  if (!FIXNUMP(size) || XFIXNUM(size) < 0) error("Invalid output buffer size");
  Fsuspend_tty(tty_);
  decode_tty_terminal(tty_)->output_buffer_size = XFIXNUM(size);
  return Fresume_tty(tty_);
}

DEFUN("tty--output-buffer-size", Ftty__output_buffer_size, Stty__output_buffer_size, 0, 1, 0,
      "Return the output buffer size of TTY.\n"
      "TTY may be a terminal object, a frame, or nil (meaning the selected\n"
      "frame's terminal).  A value of zero means TTY uses the system's\n"
      "default value.")
(lisp_object tty_) {
  tty *t = decode_tty_terminal(tty_);
  if (!t) error("Not a tty terminal");
  return make_int(t->output_buffer_size);
}

void syms_of_term() {
  DEFSYM(Qinverse_video, "inverse-video");
  DEFSYM(Qtty_mode_set_strings, "tty-mode-set-strings");
  DEFSYM(Qtty_mode_reset_strings, "tty-mode-reset-strings");
  DEFSYM(Qsuspend_tty_functions, "suspend-tty-functions");
  DEFSYM(Qresume_tty_functions, "resume-tty-functions");
  DEFSYM(Qtty_color_mode, "tty-color-mode");
  DEFVAR_BOOL("system-uses-terminfo", system_uses_terminfo,
              "Non-nil means the system uses terminfo rather than termcap.\n"
              "This variable can be used by terminal emulator packages.");
  system_uses_terminfo = true;
  DEFVAR_LISP("suspend-tty-functions", Vsuspend_tty_functions,
              "Functions run after suspending a tty.\n"
              "The functions are run with one argument, the terminal object to be suspended.\n"
              "See `suspend-tty'.");
  Vsuspend_tty_functions = Qnil;
  DEFVAR_LISP("resume-tty-functions", Vresume_tty_functions,
              "Functions run after resuming a tty.\n"
              "The functions are run with one argument, the terminal object that was revived.\n"
              "See `resume-tty'.");
  Vresume_tty_functions = Qnil;
  DEFVAR_BOOL("visible-cursor", visible_cursor,
              "Non-nil means to make the cursor very visible.\n"
              "This only has an effect when running in a text terminal.\n"
              "What means \"very visible\" is up to your terminal.  It may make the cursor\n"
              "bigger, or it may make it blink, or it may do nothing at all.");
  visible_cursor = true;
  DEFVAR_BOOL("tty-menu-calls-mouse-position-function", tty_menu_calls_mouse_position_function,
              "Non-nil means TTY menu code will call `mouse-position-function'.\n"
              "This should be set if the function in `mouse-position-function'\n"
              "does not trigger redisplay.");
  tty_menu_calls_mouse_position_function = false;
  clear_default_colours();
}
