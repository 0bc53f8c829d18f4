// The text-terminal driver: the chain of tty records, deleting, suspending
// and resuming a tty, the mode strings sent when the editor takes or gives
// back the device, and the Lisp primitives on tty state.  Opening a tty is
// term-open.cc, its function keys term-keys.cc.

#include "term.h"

#include <fcntl.h>
#include <stdio_ext.h>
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

// Drives text terminals over stdio streams: it sends capability strings, switches each device into
// and out of the editor's state, and suspends, resumes or deletes it. Capability strings pass
// tty_before_output, which may hide the cursor first, and then go through term_tputs and cmputc to
// current_tty, so that global must name the right tty before each send. Suspending resets the
// modes, closes the streams and clears most hooks; resuming reopens the device and puts them back.
// Null streams mark a suspended tty and a null terminal name a deleted one, and the methods test
// for these before they write.
tty *tty_list;

// display_info is untyped, so it is cast only once the terminal is known to be a text one. Nil
// covers another kind of terminal, a missing record and a tty with no frame yet.
lisp_object tty_top_frame(terminal *t) {
  tty *tt = terminal_is_text(t) ? static_cast<tty *>(t->display_info) : nullptr;
  return tt ? tt->top_frame : Qnil;
}

tty *frame_tty(frame *f) {
  terminal *t = f->terminal_;
  return t && terminal_is_text(t) ? static_cast<tty *>(t->display_info) : nullptr;
}

tty *selected_frame_tty() { return FRAMEP(selected_frame) ? frame_tty(XFRAME(selected_frame)) : nullptr; }

// ---- Sending capabilities ----------------------------------------------------

// Padding grows with the lines below the cursor.
void tty_send(tty *t, const char *s) {
  if (!s) return;
  int lines = FRAMEP(selected_frame) ? XFRAME(selected_frame)->total_lines : 1;
  // Rows count from 0: on a 24-line frame with the cursor on row 20, 4 lines are affected, rows 20
  // to 23. An unknown row of -1 gives 25, and a row below the frame is raised to 1 in the call to
  // term_tputs.
  int affected = lines - t->Wcm.cur_row;
  // Must come before the first byte of s: it may send the string that hides the cursor, which
  // would otherwise land in the middle of s.
  tty_before_output(t, std::strlen(s));
  current_tty = t;
  term_tputs(s, affected > 0 ? affected : 1, cmputc);
}

// Unlike tty_send it does not look at the cursor row, so its padding is right even while the
// position is unknown.
void tty_send_once(tty *t, const char *s) {
  if (!s) return;
  tty_before_output(t, std::strlen(s));
  current_tty = t;
  term_tputs(s, 1, cmputc);
}

void tty_send_expanded(tty *t, const char *s, bool once, int a1, int a2, int a3, int a4) {
  if (!s) return;
  // Given a null buffer, tparam allocates the expanded string, which is freed here once it has
  // been sent.
  char *buf = tparam(s, nullptr, 0, a1, a2, a3, a4);
  if (once)
    tty_send_once(t, buf);
  else
    tty_send(t, buf);
  std::free(buf);
}

// The bytes go out raw, without padding and without cmputc, so current_tty does not matter and the
// termscript copy is made here. The recorded cursor is not moved: a caller that prints text
// updates Wcm itself, as tty_clear_last_line does.
void tty_write_bytes(tty *t, const char *s, size_t n) {
  tty_before_output(t, n);
  if (t->termscript) std::fwrite(s, 1, n, t->termscript);
  std::fwrite(s, 1, n, t->output);
  std::clearerr(t->output);  // output errors are not reported
}

// The flag is set even when the terminal has no such string, since tty_send ignores null. It
// records the state asked for, so repeated calls send nothing more.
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

// Insert mode stays on until tty_turn_off_insert, so a run of insertions pays for the string once.
// Code that writes over existing text must turn it off first.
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
  // Set before sending: tty_send comes back through tty_before_output, which returns at once when
  // the cursor counts as hidden, so hiding cannot start itself again.
  t->cursor_hidden = true;
  tty_send(t, t->caps.vi);
}

void tty_before_output(tty *t, size_t n) {
  if (!t->hide_on_overflow || t->cursor_hidden || !t->output) return;
  // The hiding string is counted so that it still fits behind the bytes already held. Any string
  // that passed the test below left at least that much room.
  size_t room = __fbufsize(t->output), hide = t->caps.vi ? std::strlen(t->caps.vi) : 0;
  constexpr size_t padding = 16;  // what tputs may add to a string
  // With room 1024, 900 bytes pending and a hiding string of 6, a string of 90 gives 1012 and
  // returns, while one of 102 reaches 1024 and hides the cursor. A size of 0 leaves nothing to
  // measure against.
  if (room == 0 || __fpending(t->output) + n + hide + padding < room) return;
  t->hide_on_overflow = false;  // the string hiding it comes through here too
  tty_hide_cursor(t);
}

void tty_show_cursor(tty *t) {
  if (!t->cursor_hidden) return;
  t->cursor_hidden = false;
  tty_send(t, t->caps.ve);
  // Sent after ve, which brings back the normal cursor and would cancel the more visible one if it
  // came second.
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
    // In insert mode the blanks would push the old text to the right instead of replacing it. With
    // 80 columns the loop writes 79 blanks, in columns 0 to 78, and leaves the cursor on column
    // 79.
    tty_turn_off_insert(t);
    // Up to the last column but one, so that the terminal does not scroll.
    for (; c.cur_col < c.cols - 1; c.cur_col++) tty_write_bytes(t, " ", 1);
  }
  cmgoto(t, c.rows - 1, 0);
  std::fflush(t->output);
}

// ---- Terminal modes ------------------------------------------------------------

void tty_send_additional_strings(terminal *t, lisp_object param) {
  // A null name marks a deleted terminal.
  if (!t->name) return;
  tty *tt = static_cast<tty *>(t->display_info);
  if (!tt || !tt->output) return;
  lisp_object entry = Fassq(param, t->param_alist);
  // The cdr of the entry is the list itself, so a missing entry sends nothing. Elements that are
  // not strings are skipped, and the byte count is passed along, so a string may contain null
  // bytes.
  lisp_object strings = CONSP(entry) ? XCDR(entry) : Qnil;
  for (; CONSP(strings); strings = XCDR(strings))
    if (STRINGP(XCAR(strings)))
      tty_write_bytes(tt, reinterpret_cast<const char *>(SDATA(XCAR(strings))), size_t(SBYTES(XCAR(strings))));
}

void tty_set_terminal_modes(terminal *t) {
  tty *tt = static_cast<tty *>(t->display_info);
  if (!tt->output) return;
  if (tt->caps.ti) {
    tty_send(tt, tt->caps.ti);
  } else {
    // Scroll the old contents away rather than overwrite them.
    int lines = FRAMEP(selected_frame) ? XFRAME(selected_frame)->total_lines : 0;
    // cmputc is called directly here, without tty_send to choose the tty. With no selected frame
    // the count is 0 and nothing scrolls.
    current_tty = tt;
    for (int i = 0; i < lines; i++) cmputc('\n');
  }
  tty_send(tt, visible_cursor ? tt->caps.vs : tt->caps.ve);
  tty_send(tt, tt->caps.ks);
  // The strings just sent may have left the cursor anywhere, so the position is marked unknown and
  // the next motion cannot rely on the old one.
  tt->Wcm.cur_row = tt->Wcm.cur_col = -1;
  tt->region_start = tt->region_stop = 0;  // the whole screen, as a fresh start leaves it
  tty_send_additional_strings(t, Qtty_mode_set_strings);
  std::fflush(tt->output);
}

void tty_reset_terminal_modes(terminal *t) {
  tty *tt = static_cast<tty *>(t->display_info);
  if (!tt->output) return;
  // The user's strings were sent last when the modes were set, so they are undone first, before te
  // can leave the editor's screen.
  tty_send_additional_strings(t, Qtty_mode_reset_strings);
  tty_turn_off_highlight(tt);
  tty_turn_off_insert(tt);
  for (const char *s : {tt->caps.ke, tt->caps.ve, tt->caps.te, tt->orig_pair})
    tty_send(tt, s);
  // The sends above skip null strings and so may not have set current_tty, which cmputc needs.
  current_tty = tt;
  cmputc('\r');
  std::fflush(tt->output);
}

// Stores functions of different signatures in one pointer type. A caller must cast the hook back
// to the function's real type before calling it; a call through the wrong type is undefined.
template <typename F>
static terminal_hook hook(F *fn) {
  return reinterpret_cast<terminal_hook>(fn);
}

// Also undoes clear_tty_hooks on resuming. A hook added here needs adding there too, unless a
// suspended tty should keep it, as it keeps defined_color_hook.
void set_tty_hooks(terminal *t) {
  t->cursor_to_hook = hook(tty_cursor_to);
  t->raw_cursor_to_hook = hook(tty_raw_cursor_to);
  t->clear_to_end_hook = hook(tty_clear_to_end);
  t->clear_frame_hook = hook(tty_clear_frame);
  t->clear_end_of_line_hook = hook(tty_clear_end_of_line);
  t->ins_del_lines_hook = hook(tty_ins_del_lines);
  t->insert_glyphs_hook = hook(tty_insert_glyphs);
  t->write_glyphs_hook = hook(tty_write_glyphs);
  t->delete_glyphs_hook = hook(tty_delete_glyphs);
  t->ring_bell_hook = hook(tty_ring_bell);
  t->reset_terminal_modes_hook = tty_reset_terminal_modes;
  t->set_terminal_modes_hook = tty_set_terminal_modes;
  t->update_end_hook = hook(tty_update_end);
  t->set_terminal_window_hook = hook(tty_set_terminal_window);
  t->defined_color_hook = hook(tty_defined_color);
  t->menu_show_hook = hook(tty_menu_show);
  t->read_socket_hook = hook(tty_read_avail_input);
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

// The string still belongs to the tty and is gone after delete_tty, so a caller must not free it
// or keep it.
const char *tty_type_name(lisp_object object) {
  tty *t = decode_tty_terminal(object);
  return t ? t->type : nullptr;
}

// ---- Deleting ---------------------------------------------------------------------

static void free_strings(char **first, size_t n) {
  for (size_t i = 0; i < n; i++) std::free(first[i]), first[i] = nullptr;
}

void free_tty_strings(tty *t) {
  // Treats the whole structure as an array of char pointers, so tty_caps may hold nothing else: a
  // field of another type would be passed to free.
  free_strings(reinterpret_cast<char **>(&t->caps), sizeof t->caps / sizeof(char *));
  cm &c = t->Wcm;
  // These are listed by hand because their records also hold numbers. A new owned string in either
  // one has to be added here or it leaks.
  for (char **s : {&c.up, &c.down, &c.left, &c.right, &c.home, &c.cr, &c.ll, &c.tab, &c.backtab, &c.abs, &c.habs,
                   &c.vabs, &c.multi_up, &c.multi_down, &c.multi_left, &c.multi_right, &t->orig_pair,
                   &t->set_foreground, &t->set_background, &t->set_underline_style, &t->set_underline_color})
    std::free(*s), *s = nullptr;
}

static void close_streams(tty *t) {
  if (t->input) {
    // Done while the stream is open, since fileno needs it and a closed descriptor's number may be
    // reused.
    delete_keyboard_wait_descriptor(fileno(t->input));
    // Input and output may be one stream, as after a resume; it is then closed once, as the input.
    // The standard streams stay open.
    if (t->output && t->output != stdout && t->output != t->input) std::fclose(t->output);
    if (t->input != stdin) std::fclose(t->input);
  } else if (t->output && t->output != stdout) {
    std::fclose(t->output);
  }
  t->input = t->output = nullptr;
}

void unlink_tty(tty *t) {
  // p addresses the link that leads to t, at first tty_list itself, so removing the head needs no
  // special case.
  tty **p = &tty_list;
  while (*p && *p != t) p = &(*p)->next;
  if (!*p) rerid_abort(__FILE__, __LINE__, "a tty missing from the list");
  *p = t->next;
  t->next = nullptr;
}

void delete_tty(terminal *t) {
  if (!t->name) return;
  tty *tt = static_cast<tty *>(t->display_info);
  // Off the list first, so that nothing walking tty_list meets a tty being taken apart.
  unlink_tty(tt);
  // Needs the output stream, so it runs before close_streams.
  reset_sys_modes(tt);
  delete_terminal(t);
  // Cleared only after delete_terminal, during which the tty can still be reached through t.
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
  // A suspended terminal and its frames can still be deleted; close_streams then finds both
  // streams null and closes nothing.
  t->delete_frame_hook = tty_free_frame_resources;
  t->delete_terminal_hook = delete_tty;
}

void tty_give_up_controlling_terminal(const char *name, int fd) {
  // tcgetpgrp succeeds only on the caller's controlling terminal, so a result of 0 or more means
  // fd is it. setsid then starts a session that has none.
  if ((!dev_tty || std::strcmp(name, dev_tty) != 0) && tcgetpgrp(fd) >= 0) setsid();
}

DEFUN("suspend-tty", Fsuspend_tty, Ssuspend_tty, 0, 1, 0,
      "Stop using the text terminal TTY until `resume-tty'.\n"
      "The device gets its original modes back and its frames stop being\n"
      "drawn, though they stay.  `suspend-tty-functions' runs first with the\n"
      "terminal.  TTY is a terminal, a frame, or nil for the selected frame's.")
(lisp_object tty_) {
  tty *t = decode_tty_terminal(tty_);
  if (!t) error("Attempt to suspend a non-text terminal device");
  // Kept separately because the hook below may delete the terminal, which frees t; only term can
  // be asked afterwards.
  terminal *term = t->terminal;
  if (t->input) {
    // Runs while the device is still open and in the editor's modes, so the hook can write to it.
    // A tty already suspended skips this block, and its hook does not run twice.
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
      "Take back the suspended text terminal TTY and revive its frames.\n"
      "The device is reopened and set up again; it is an error if another\n"
      "terminal is using it.  `resume-tty-functions' then runs with the\n"
      "terminal.  TTY is a terminal, a frame, or nil for the selected frame's.")
(lisp_object tty_) {
  tty *t = decode_tty_terminal(tty_);
  if (!t) error("Attempt to resume a non-text terminal device");
  if (!t->input) {
    if (get_named_terminal(t->name)) error("Cannot resume display while another display is active on the same device");
    // O_NOCTTY keeps the open from making the device the controlling terminal;
    // tty_give_up_controlling_terminal deals with the case where it became one anyway.
    int fd = rerid_open(t->name, O_RDWR | O_NOCTTY, 0);
    FILE *f = fd >= 0 ? fdopen(fd, "w+") : nullptr;
    if (!f) {
      // Saved at once, since closing the descriptor may change errno.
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
      // The window may have been resized while the tty was suspended, so the frame is fitted to
      // the present size before it is shown again.
      get_tty_size(fd, &width, &height);
      if (width != top->text_cols || height != top->total_lines) change_frame_size(top, width, height, false, false, false);
      make_frame_visible_1(top, 1);
    }
    // The hooks come back before the modes are set and Lisp runs, because suspending had nulled
    // them, the mode hooks included.
    set_tty_hooks(t->terminal);
    init_sys_modes(t);
    run_tty_hook(Qresume_tty_functions, t->terminal);
  }
  // For a tty that was not suspended this is all that happens: no reopening and no Lisp hook.
  set_tty_hooks(t->terminal);
  return Qnil;
}

// ---- Primitives --------------------------------------------------------------------------

DEFUN("tty-display-color-p", Ftty_display_color_p, Stty_display_color_p, 0, 1, 0,
      "Return non-nil if the text terminal TERMINAL shows colors.\n"
      "TERMINAL is a terminal, a frame, or nil for the selected frame's.")
(lisp_object terminal_) {
  tty *t = decode_tty_terminal(terminal_);
  // A count of -1, an unknown number of colours, gives nil here, while tty-display-color-cells
  // returns the -1 itself.
  return t && t->max_colors > 0 ? Qt : Qnil;
}

DEFUN("tty-display-color-cells", Ftty_display_color_cells, Stty_display_color_cells, 0, 1, 0,
      "Return how many colors the text terminal TERMINAL has.\n"
      "TERMINAL is a terminal, a frame, or nil for the selected frame's;\n"
      "one that is not a text terminal gives 0.")
(lisp_object terminal_) {
  tty *t = decode_tty_terminal(terminal_);
  return make_fixnum(t ? t->max_colors : 0);
}

DEFUN("tty-no-underline", Ftty_no_underline, Stty_no_underline, 0, 1, 0,
      "Stop using underline on the text terminal TERMINAL.\n"
      "For terminals whose description claims an underline they lack.\n"
      "Other kinds of terminal are left alone.")
(lisp_object terminal_) {
  if (tty *t = decode_tty_terminal(terminal_)) {
    // Null is how a missing capability is recorded, so tty_send then sends nothing for it. A
    // second call frees null, which does nothing.
    std::free(t->caps.us);
    t->caps.us = nullptr;
  }
  return Qnil;
}

DEFUN("tty-type", Ftty_type, Stty_type, 0, 1, 0,
      "Return the terminal type name of TERMINAL, or nil if it is no text terminal.")
(lisp_object terminal_) {
  const char *type = tty_type_name(terminal_);
  return type ? build_string(type) : Qnil;
}

DEFUN("controlling-tty-p", Fcontrolling_tty_p, Scontrolling_tty_p, 0, 1, 0,
      "Return non-nil if TERMINAL is this process's controlling terminal.\n"
      "TERMINAL is a terminal, a frame, or nil for the selected frame's.")
(lisp_object terminal_) {
  tty *t = decode_tty_terminal(terminal_);
  // Compares device names as text, so another name for the same device gives nil, as does an unset
  // dev_tty.
  return t && dev_tty && std::strcmp(t->name, dev_tty) == 0 ? Qt : Qnil;
}

DEFUN("tty-top-frame", Ftty_top_frame, Stty_top_frame, 0, 1, 0,
      "Return the frame shown on the text terminal TERMINAL, or nil.\n"
      "TERMINAL is a terminal, a frame, or nil for the selected frame's;\n"
      "nil is returned when it is not a text terminal.")
(lisp_object terminal_) {
  tty *t = decode_tty_terminal(terminal_);
  return t ? t->top_frame : Qnil;
}

DEFUN("tty--set-output-buffer-size", Ftty__set_output_buffer_size, Stty__set_output_buffer_size, 1, 2, 0,
      "Give the output stream of TTY a buffer of SIZE bytes.\n"
      "SIZE 0 restores the default buffering; other sizes also stop the\n"
      "stream from being flushed after each update.  The terminal is\n"
      "suspended and resumed to do it.  TTY is as in `suspend-tty'.")
(lisp_object size, lisp_object tty_) {
  // Checked before suspending, so a bad size leaves the terminal as it was.
  if (!FIXNUMP(size) || XFIXNUM(size) < 0) error("Invalid output buffer size");
  // A stdio buffer has to be chosen before the stream is used, hence the closing and reopening.
  // The size is stored between the two, ready for the new stream.
  Fsuspend_tty(tty_);
  decode_tty_terminal(tty_)->output_buffer_size = XFIXNUM(size);
  return Fresume_tty(tty_);
}

DEFUN("tty--output-buffer-size", Ftty__output_buffer_size, Stty__output_buffer_size, 0, 1, 0,
      "Return the output buffer size set for TTY, 0 meaning the default.\n"
      "TTY is a terminal, a frame, or nil for the selected frame's.")
(lisp_object tty_) {
  tty *t = decode_tty_terminal(tty_);
  if (!t) error("Not a tty terminal");
  return make_int(t->output_buffer_size);
}

void syms_of_term() {
  DEFSYM(Qinverse_video, "inverse-video");
  DEFSYM(Qvisible_bell, "visible-bell");
  DEFSYM(Qtty_color_mode_alist, "tty-color-mode-alist");
  DEFSYM(Qtty_mode_set_strings, "tty-mode-set-strings");
  DEFSYM(Qtty_mode_reset_strings, "tty-mode-reset-strings");
  DEFSYM(Qsuspend_tty_functions, "suspend-tty-functions");
  DEFSYM(Qresume_tty_functions, "resume-tty-functions");
  DEFSYM(Qtty_color_mode, "tty-color-mode");
  DEFVAR_BOOL("system-uses-terminfo", system_uses_terminfo,
              "Non-nil when terminal descriptions come from terminfo.");
  system_uses_terminfo = true;
  DEFVAR_LISP("suspend-tty-functions", Vsuspend_tty_functions,
              "Hook run by `suspend-tty' with the terminal being suspended.");
  Vsuspend_tty_functions = Qnil;
  DEFVAR_LISP("resume-tty-functions", Vresume_tty_functions,
              "Hook run by `resume-tty' with the terminal it took back.");
  Vresume_tty_functions = Qnil;
  DEFVAR_BOOL("visible-cursor", visible_cursor,
              "Non-nil asks a text terminal for its most noticeable cursor.\n"
              "What that looks like depends on the terminal.");
  // While true, tty_set_terminal_modes sends vs in place of ve, and tty_show_cursor sends vs after
  // ve.
  visible_cursor = true;
  DEFVAR_BOOL("tty-menu-calls-mouse-position-function", tty_menu_calls_mouse_position_function,
              "Non-nil lets text-terminal menus call `mouse-position-function'.\n"
              "Only set it if that function does not cause a redisplay.");
  tty_menu_calls_mouse_position_function = false;
  // The shared encoding buffers start out absent and grow with use.
  encode_terminal_src = encode_terminal_dst = nullptr;
  clear_default_colours();
}
