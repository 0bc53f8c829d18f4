// Keyboards and input, the command loop: recursive edits, running each
// command with its hooks, the report of an error that escapes a command, the
// adjustment of point afterwards, the recovery from machine-stack overflow,
// and safe hook running.  Only the batch path runs until keys can be read.

#include "keyboard.h"
#include "keyboard-internal.h"
#include "macros.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <sys/select.h>

#include <cerrno>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "alloc.h"
#include "buffer.h"
#include "editfns.h"
#include "atimer.h"
#include "bignum.h"
#include "character.h"
#include "chartab.h"
#include "data.h"
#include "eval.h"
#include "fileio.h"
#include "fns.h"
#include "floatfns.h"
#include "coding.h"
#include "composite.h"
#include "dispnew.h"
#include "frame.h"
#include "keymap.h"
#include "lread.h"
#include "minibuf.h"
#include "undo.h"
#include "intervals.h"
#include "pdumper.h"
#include "print.h"
#include "process.h"
#include "rerid.h"
#include "sysdep.h"
#include "thread.h"
#include "timefns.h"
#include "timespec.h"
#include "window.h"
#include "xdisp.h"

// ---- The command loop ---------------------------------------------------------------
// Recursive edits, the per-command loop with its hooks and mark handling,
// the report of an error that escapes a command, and the adjustment of
// point after a command so that it never rests inside hidden text.

intmax_t last_point_position;

static bool terminal_sets_selection() { return !NILP(Fterminal_parameter(Qnil, Qxterm__set_selection)); }

static bool has_condition(lisp_object data, lisp_object condition) {
  return CONSP(data) && SYMBOLP(XCAR(data)) &&
         (EQ(XCAR(data), condition) || !NILP(Fmemq(condition, Fget(XCAR(data), Qerror_conditions))));
}

// Report DATA through command-error-function, with CONTEXT (or none).
void cmd_error_internal(lisp_object data, const char *context) {
  if (has_condition(data, Qquit)) Vsignaling_function = Qnil;
  Vquit_flag = Qnil;
  Vinhibit_quit = Qt;
  if (!NILP(Vcommand_error_function))
    call(Vcommand_error_function, data, context ? build_string(context) : empty_unibyte_string,
         Vsignaling_function);
  Vsignaling_function = Qnil;
}

static void stop_executing_macro() {
  Vexecuting_kbd_macro = executing_kbd_macro = Qnil;
}

// The condition-case handler of the command loop; 0 makes it start again.
static lisp_object cmd_error(lisp_object data) {
  ptrdiff_t count = specpdl_depth();
  if (!NILP(symbol_value_or_nil(Qdisplay_hourglass))) cancel_hourglass();
  char context[64] = "";
  if (!NILP(executing_kbd_macro)) {
    if (executing_kbd_macro_iterations == 1)
      std::snprintf(context, sizeof context, "After 1 kbd macro iteration: ");
    else
      std::snprintf(context, sizeof context, "After %jd kbd macro iterations: ", executing_kbd_macro_iterations);
  }
  // Quitting a minibuffer leaves a macro definition running.
  if (has_condition(data, Qminibuffer_quit)) {
    if (!NILP(KVAR(current_kboard, Vdefining_kbd_macro))) finalize_kbd_macro_chars();
  } else
    stop_executing_macro();
  specbind(Qstandard_output, Qt);
  specbind(Qstandard_input, Qt);
  KVAR(current_kboard, Vprefix_arg) = Qnil;
  KVAR(current_kboard, Vlast_prefix_arg) = Qnil;
  cancel_echoing();
  lisp_object old_level = Vprint_level, old_length = Vprint_length;
  // A deep or circular DATA still prints finitely.
  Vprint_level = Vprint_length = make_fixnum(10);
  cmd_error_internal(data, context);
  Vprint_level = old_level;
  Vprint_length = old_length;
  Vquit_flag = Qnil;
  Vinhibit_quit = Qnil;
  return unbind_to(count, make_fixnum(0));
}

// The keyboard's last-command and its kin take the command just run.
static void remember_last_command() {
  KVAR(current_kboard, Vlast_command) = Vthis_command;
  KVAR(current_kboard, Vreal_last_command) = Vreal_this_command;
  if (!CONSP(Vlast_command_event)) KVAR(current_kboard, Vlast_repeatable_command) = Vreal_this_command;
}

// After a command only the selected frame's own echo area is fitted to its message.
static void run_post_command_hooks(bool own_echo_area) {
  if (!NILP(Vpost_command_hook) && !NILP(Vrun_hooks))
    safe_run_hooks_maybe_narrowed(Qpost_command_hook, selected_window);
  if (echo_area_shows_something() &&
      (!own_echo_area || EQ(minibuf_window, XFRAME(selected_frame)->minibuffer_window)))
    resize_echo_area_exactly();
  if (!NILP(Vdelayed_warnings_list)) safe_run_hooks(Qdelayed_warnings_hook);
}

static void ensure_selected_frame_live() {
  if (!FRAMEP(selected_frame) || !FRAME_LIVE_P(XFRAME(selected_frame))) Fkill_rerid(Qnil, Qnil);
}

static void set_buffer_of_selected_window() {
  lisp_object b = XWINDOW(selected_window)->contents;
  if (BUFFERP(b) && XBUFFER(b) != current_buffer) set_buffer_internal_1(XBUFFER(b));
}

// The echo area's message is shown for minibuffer-message-timeout while a
// minibuffer is active, then cleared; a C-g typed meanwhile is ordinary input.
static void pause_for_minibuffer_message() {
  if (!(minibuf_level > 0 && echo_area_shows_something() && EQ(minibuf_window, selected_window) &&
        NUMBERP(Vminibuffer_message_timeout)))
    return;
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_quit, Qt);
  sit_for(Vminibuffer_message_timeout, false, 2);
  message1(nullptr);
  safe_run_hooks(Qecho_area_clear_hook);
  resize_mini_window(XWINDOW(minibuf_window), false);
  unbind_to(count, Qnil);
  if (!NILP(Vquit_flag)) {
    Vquit_flag = Qnil;
    Vunread_command_events = list1(make_fixnum(quit_char));
  }
}

static void record_command_in_lossage(lisp_object cmd) {
  if (total_keys < lossage_limit) total_keys++;
  ASET(recent_keys, recent_keys_index, Fcons(Qnil, cmd));
  if (++recent_keys_index >= lossage_limit) recent_keys_index = 0;
}

static void unwind_hourglass() { cancel_hourglass(); }

// Run this-command, or `undefined' when the key sequence has no binding.
static void run_command() {
  if (NILP(Vthis_command)) {
    // An unbound key: no undo boundary, no hourglass.
    call0(Qundefined);
    return;
  }
  ptrdiff_t count = specpdl_depth();
  bool macro_running = !NILP(executing_kbd_macro);
  if (!NILP(symbol_value_or_nil(Qdisplay_hourglass)) && !macro_running) {
    record_unwind_protect_void(unwind_hourglass);
    start_hourglass();
  }
  call0(Qundo_auto__add_boundary);
  point_before_last_command_or_undo = PT;
  buffer_before_last_command_or_undo = current_buffer;
  update_redisplay_ticks(0, nullptr);
  display_working_on_window_p = false;
  call1(Qcommand_execute, Vthis_command);
  display_working_on_window_p = false;
  if (!macro_running) unbind_to(count, Qnil);
}

static bool region_selectable() {
  lisp_object tmm = Vtransient_mark_mode;
  bool window_system = !NILP(Fwindow_system(Qnil)) ||
                       (!NILP(symbol_value_or_nil(Qtty_select_active_regions)) && terminal_sets_selection());
  if (!window_system) return false;
  lisp_object mark = BVAR(current_buffer, mark);
  if (!MARKERP(mark) || !XMARKER(mark)->buf) return false;
  bool wanted = (EQ(Vselect_active_regions, Qonly) && CONSP(tmm) && EQ(XCAR(tmm), Qonly)) ||
                (!NILP(Vselect_active_regions) && !NILP(tmm));
  return wanted && NILP(Fmemq(Vthis_command, Vselection_inhibit_update_commands));
}

static void handle_mark_after_command(buffer *prev_buffer, intmax_t prev_modiff) {
  if (NILP(BVAR(current_buffer, mark_active)) || NILP(Vrun_hooks)) return;
  if (EQ(Vtransient_mark_mode, Qidentity))
    Vtransient_mark_mode = Qnil;
  else if (EQ(Vtransient_mark_mode, Qonly))
    Vtransient_mark_mode = Qidentity;
  if (!NILP(Vdeactivate_mark))
    call0(Qdeactivate_mark);
  else {
    if (region_selectable()) {
      lisp_object txt = call1(Vregion_extract_function, Qnil);
      if (XFIXNUM(Flength(txt)) > 0) call2(Qgui_set_selection, QPRIMARY, txt);
      lisp_object args[] = {Qpost_select_region_hook, txt};
      Frun_hook_with_args(2, args);
    }
    if (current_buffer != prev_buffer || MODIFF != prev_modiff) run_hook(Qactivate_mark_hook);
  }
  Vsaved_region_selection = Qnil;
}

// 0 visible, 1 invisible, 2 invisible with an ellipsis, under the buffer's spec.
static int invisibility_at(lisp_object value) {
  lisp_object spec = BVAR(current_buffer, invisibility_spec);
  if (EQ(spec, Qt)) return NILP(value) ? 0 : 1;
  return NILP(value) ? 0 : invisible_prop(value, spec);
}

// Extend the invisible run around point one way; true while POS's neighbour
// (POS itself going forward, POS - 1 going back) is invisible.
static bool invisible_neighbour(ptrdiff_t pos, bool *ellipsis) {
  lisp_object overlay;
  lisp_object val = get_char_property_and_overlay(make_fixnum(pos), Qinvisible, Qnil, &overlay);
  int inv = invisibility_at(val);
  if (!inv) return false;
  *ellipsis = *ellipsis || inv == 2 ||
              (OVERLAYP(overlay) &&
               (!NILP(Foverlay_get(overlay, Qafter_string)) || !NILP(Foverlay_get(overlay, Qbefore_string))));
  return true;
}

static ptrdiff_t natnum_or(lisp_object pos, ptrdiff_t fallback) { return FIXNATP(pos) ? XFIXNUM(pos) : fallback; }

// Leave an intangible display property; true when point moved.
static bool leave_display_property(ptrdiff_t last_pt) {
  lisp_object overlay;
  lisp_object val = get_char_property_and_overlay(make_fixnum(PT), Qdisplay, selected_window, &overlay);
  if (NILP(val) || !display_prop_intangible_p(val, overlay, PT)) return false;
  ptrdiff_t beg, end;
  if (OVERLAYP(overlay)) {
    beg = overlay_start(overlay);
    end = overlay_end(overlay);
  } else if (!get_property_and_range(PT, Qdisplay, &val, &beg, &end, Qnil))
    return false;
  bool empty = STRINGP(val) && SCHARS(val) == 0;
  if (!(beg < PT || (beg == PT && empty))) return false;
  set_point(PT < last_pt ? (empty ? std::max(beg - 1, ptrdiff_t(BEGV)) : beg) : end);
  return true;
}

// Leave invisible text around point; true when point moved.
static bool leave_invisible_text(ptrdiff_t last_pt, bool modified, ptrdiff_t *orig_pt) {
  ptrdiff_t beg = PT, end = PT;
  bool ellipsis = false, moved = false;
  while (end < ZV && invisible_neighbour(end, &ellipsis))
    end = natnum_or(Fnext_single_char_property_change(make_fixnum(end), Qinvisible, Qnil, Qnil), ZV);
  while (beg > BEGV && invisible_neighbour(beg - 1, &ellipsis))
    beg = natnum_or(Fprevious_single_char_property_change(make_fixnum(beg), Qinvisible, Qnil, Qnil), BEGV);
  if (beg < PT && PT < end) {
    // Only the first move, into the run from outside it, goes back the way point came.
    if (PT == *orig_pt && (last_pt < beg || last_pt > end)) {
      set_point(PT < last_pt ? end : beg);
      *orig_pt = -1;
    } else
      set_point(PT < last_pt ? beg : end);
    moved = true;
  }
  // Without an ellipsis the run is skipped as if it were not there.
  if (!modified && !ellipsis && beg < end) {
    if (last_pt == beg && PT == end && end < ZV)
      set_point(end + 1), moved = true;
    else if (last_pt == end && PT == beg && beg > BEGV)
      set_point(beg - 1), moved = true;
    else if (PT != (PT < last_pt ? beg : end)) {
      ptrdiff_t other = PT == beg ? end : beg;
      if (invisibility_at(Fget_pos_property(make_fixnum(PT), Qinvisible, Qnil)) &&
          !invisibility_at(Fget_pos_property(make_fixnum(other), Qinvisible, Qnil)))
        set_point(other), moved = true;
    }
  }
  return moved;
}

void adjust_point_after_command(ptrdiff_t last_pt, bool modified) {
  bool check_composition = !modified, check_display = true, check_invisible = true;
  ptrdiff_t orig_pt = PT;
  // Each move may land in another kind of hidden text: look again until none moves point.
  while (check_composition || check_display || check_invisible) {
    if (check_composition && BEGV < PT && PT < ZV) {
      ptrdiff_t beg = composition_adjust_point(last_pt, PT);
      if (beg != PT) {
        set_point(beg);
        check_display = check_invisible = true;
      }
    }
    check_composition = false;
    if (check_display && BEGV < PT && PT < ZV && leave_display_property(last_pt))
      check_composition = check_invisible = true;
    check_display = false;
    if (check_invisible && BEGV < PT && PT < ZV && leave_invisible_text(last_pt, modified, &orig_pt))
      check_composition = check_display = true;
    check_invisible = false;
  }
}

void adjust_point_for_command(ptrdiff_t last_pt, bool modified) {
  if (PT == last_pt) return;
  if (NILP(Vdisable_point_adjustment) && NILP(Vglobal_disable_point_adjustment) &&
      NILP(symbol_value_or_nil(Qcomposition_break_at_point))) {
    if (BEGV < last_pt && last_pt < ZV && composition_adjust_point(last_pt, last_pt) != last_pt)
      windows_or_buffers_changed = 21;  // the old point lay inside a cluster
    adjust_point_after_command(last_pt, modified);
  } else if (BEGV < PT && PT < ZV && composition_adjust_point(last_pt, PT) != PT)
    windows_or_buffers_changed = 39;  // point now lies inside a cluster
}

// The buffer current before the last command and its modification count.
struct command_start {
  buffer *buf;
  intmax_t modiff;
};

// Run the command of the key sequence just read, whose last event is LAST,
// with its hooks and the mark handling after it.
static void execute_key_sequence(lisp_object last, command_start *start) {
  Vlast_command_event = last;
  window *w = XWINDOW(selected_window);
  if (w->start_forced) {
    w->start_forced = false;
    buffer *b = XBUFFER(w->contents);
    b->text->beg_unchanged = b->text->end_unchanged = 0;
  }
  lisp_object cmd = read_key_sequence_cmd;
  if (!NILP(executing_kbd_macro) && !NILP(Vquit_flag)) {
    Vexecuting_kbd_macro = Qt;
    probably_quit();  // the macro stops with a quit
  }
  *start = {current_buffer, MODIFF};
  last_point_position = PT;
  Vdisable_point_adjustment = Qnil;
  Vdeactivate_mark = Qnil;
  Vthis_original_command = cmd;
  if (!NILP(read_key_sequence_remapped)) cmd = read_key_sequence_remapped;
  record_command_in_lossage(cmd);
  Vthis_command = Vreal_this_command = cmd;
  safe_run_hooks_maybe_narrowed(Qpre_command_hook, selected_window);
  intmax_t point_before = last_point_position;
  run_command();
  // A command loop nested in the command may have changed it.
  last_point_position = point_before;
  KVAR(current_kboard, Vlast_prefix_arg) = symbol_value_or_nil(Qcurrent_prefix_arg);
  run_post_command_hooks(true);
  remember_last_command();
  this_command_key_count = this_single_command_key_start = 0;
  kboard *kb = current_kboard;
  if (kb->immediate_echo && !NILP(call0(Qinternal_echo_keystrokes_prefix))) {
    kb->immediate_echo = false;
    echo_now();  // the prefix keeps being echoed
  } else
    cancel_echoing();
  handle_mark_after_command(start->buf, start->modiff);
}

static lisp_object command_loop_1() {
  kboard *kb = current_kboard;
  KVAR(kb, Vprefix_arg) = KVAR(kb, Vlast_prefix_arg) = Qnil;
  Vdeactivate_mark = Qnil;
  current_thread->waiting_for_input = false;
  cancel_echoing();
  this_command_key_count = this_single_command_key_start = 0;
  // The hooks also run after a command that ended in an error or a throw.
  if (NILP(Vmemory_full)) run_post_command_hooks(false);
  remember_last_command();

  lisp_object keybuf[30];
  command_start start = {nullptr, 0};
  for (;;) {
    ensure_selected_frame_live();
    set_buffer_of_selected_window();
    if (pending_malloc_warning) display_malloc_warning();
    Vdeactivate_mark = Qnil;
    ignore_mouse_drag_p = false;
    pause_for_minibuffer_message();
    Vthis_command = Vreal_this_command = Vthis_original_command = Vthis_command_keys_shift_translated = Qnil;
    raw_keybuf_count = 0;
    int n = read_key_sequence(keybuf, Qnil, false, true, true, false, false);
    ensure_selected_frame_live();
    set_buffer_of_selected_window();
    num_input_keys++;
    if (n == 0) return Qnil;  // the end of input
    if (n > 0)
      execute_key_sequence(keybuf[n - 1], &start);
    else {
      // A menu was shown and dismissed: no command runs.
      cancel_echoing();
      this_command_key_count = this_single_command_key_start = 0;
    }
    lisp_object shown = XWINDOW(selected_window)->contents;
    if (start.buf && current_buffer == start.buf && BUFFERP(shown) && XBUFFER(shown) == current_buffer &&
        PT != last_point_position)
      adjust_point_for_command(last_point_position, MODIFF != start.modiff);
    if (!NILP(KVAR(current_kboard, Vdefining_kbd_macro)) && NILP(KVAR(current_kboard, Vprefix_arg)))
      finalize_kbd_macro_chars();
  }
}

lisp_object command_loop_2(lisp_object handlers) {
  lisp_object val;
  do val = internal_condition_case(command_loop_1, handlers, cmd_error);
  while (!NILP(val));
  return Qnil;
}

static lisp_object top_level_2() {
  if (noninteractive) {
    ptrdiff_t count = specpdl_depth();
    push_handler_bind(list1(Qerror), Qdebug_early__handler, 0);
    lisp_object val = Feval(Vtop_level, Qt);
    pop_handler();
    return unbind_to(count, val);
  }
  return Feval(Vtop_level, Qt);
}

static lisp_object top_level_1(lisp_object) {
  if (!NILP(Vtop_level))
    internal_condition_case(top_level_2, Qerror, cmd_error);
  else
    message1(!NILP(Vpurify_flag) ? "Bare impure Rerid (standard Lisp code not loaded)"
                                 : "Bare Rerid (standard Lisp code not loaded)");
  return Qnil;
}

static lisp_object command_loop_2_error(lisp_object) { return command_loop_2(Qerror); }

// Back at the top level after an overflow of the machine stack: the
// evaluator's stacks start afresh.  A batch run cannot go on from here: it
// reports and fails as an uncaught error does.
static void recover_from_stack_overflow() {
  init_eval();
  garbage_collection_inhibited = 0;  // its unwind entries went with the binding stack
  // So did those of the recursive edits left behind.
  command_loop_level = 0;
  totally_unblock_input();
  Vinternal__top_level_message = recover_top_level_message;
  if (noninteractive) {
    errwrite(SSDATA(recover_top_level_message), SBYTES(recover_top_level_message));
    errputc('\n');
    Fkill_rerid(make_fixnum(-1), Qnil);
  }
}

static lisp_object command_loop() {
  if (command_loop_level > 0 || minibuf_level > 0) {
    lisp_object val = internal_catch(Qexit, command_loop_2_error, Qnil);
    executing_kbd_macro = Qnil;
    return val;
  }
  // Only the top level arms the recovery point: nested levels end and
  // would leave it pointing into a dead frame, and init_eval there would
  // drop the outer levels' bindings and catches.
  if (sigsetjmp(return_to_command_loop, 1))
    recover_from_stack_overflow();
  else
    Vinternal__top_level_message = regular_top_level_message;
  return_to_command_loop_armed = true;
  for (;;) {
    internal_catch(Qtop_level, top_level_1, Qnil);
    internal_catch(Qtop_level, command_loop_2_error, Qnil);
    executing_kbd_macro = Qnil;
    if (noninteractive) Fkill_rerid(Qt, Qnil);
  }
}

lisp_object recursive_edit_1() {
  ptrdiff_t count = specpdl_depth();
  if (command_loop_level > 0) {
    specbind(Qstandard_output, Qt);
    specbind(Qstandard_input, Qt);
    specbind(Qsymbols_with_pos_enabled, Qnil);
    specbind(Qprint_symbols_bare, Qnil);
  }
  cancel_hourglass();
  specbind(Qinhibit_redisplay, Qnil);
  redisplaying_p = false;
  specbind(Qundo_auto__undoably_changed_buffers, Qnil);
  lisp_object val = command_loop();
  if (EQ(val, Qt)) xsignal0(Qquit);
  if (STRINGP(val)) xsignal1(Qerror, val);
  if (FUNCTIONP(val)) call0(val);
  return unbind_to(count, Qnil);
}

static void recursive_edit_unwind(lisp_object buffer) {
  if (BUFFERP(buffer)) Fset_buffer(buffer);
  command_loop_level--;
  update_mode_lines = 18;
}

DEFUN("recursive-edit", Frecursive_edit, Srecursive_edit, 0, 0, "",
      "Run a nested command loop and return when it is left.\n"
      "A command leaves it by throwing to `exit': a value other than t makes this\n"
      "function return normally, t makes it quit instead.  Startup also uses this\n"
      "function to run the outermost command loop.")
() {
  ptrdiff_t count = specpdl_depth();
  if (input_blocked_p()) return Qnil;
  lisp_object buffer = Qnil;
  if (command_loop_level >= 0 && !EQ(XWINDOW(selected_window)->contents, Fcurrent_buffer()))
    buffer = Fcurrent_buffer();
  command_loop_level++;
  update_mode_lines = 17;
  record_unwind_protect(recursive_edit_unwind, buffer);
  if (command_loop_level > 0) {
    frame *f = XFRAME(selected_frame);
    if (!FRAME_LIVE_P(f)) rerid_abort(__FILE__, __LINE__, "recursive edit on a dead frame");
    temporarily_switch_to_single_kboard(f);
  }
  recursive_edit_1();
  return unbind_to(count, Qnil);
}

static void no_recursive_edit_check() {
  if (command_loop_level <= 0 && minibuf_level <= 0) user_error("No recursive edit is in progress");
}

DEFUN("exit-recursive-edit", Fexit_recursive_edit, Sexit_recursive_edit, 0, 0, "",
      "Leave the innermost nested command loop or minibuffer normally.")
() {
  no_recursive_edit_check();
  return Fthrow(Qexit, Qnil);
}

DEFUN("abort-recursive-edit", Fabort_recursive_edit, Sabort_recursive_edit, 0, 0, "",
      "Leave the innermost nested command loop or minibuffer, quitting the\n"
      "command that entered it.")
() {
  no_recursive_edit_check();
  return Fthrow(Qexit, Qt);
}

DEFUN("top-level", Ftop_level, Stop_level, 0, 0, "",
      "Leave every nested command loop and every active minibuffer, back to the\n"
      "outermost command loop.")
() {
  if (!NILP(symbol_value_or_nil(Qdisplay_hourglass))) cancel_hourglass();
  totally_unblock_input();
  return Fthrow(Qtop_level, Qnil);
}

DEFUN("recursion-depth", Frecursion_depth, Srecursion_depth, 0, 0, 0,
      "Return how many command loops are running inside the outermost one.")
() {
  return make_int(minibuf_level + command_loop_level);
}

DEFUN("command-error-default-function", Fcommand_error_default_function, Scommand_error_default_function, 3, 3,
      0,
      "Report an error that no handler caught, from DATA, CONTEXT and SIGNAL.\n"
      "This is what `command-error-function' holds to begin with.")
(lisp_object data, lisp_object context, lisp_object signal) {
  frame *sf = XFRAME(selected_frame);
  if (!FRAME_LIVE_P(sf)) rerid_abort(__FILE__, __LINE__, "error report on a dead frame");
  CHECK_STRING(context);
  // A collection while printing may move the string's bytes: print a copy.
  USE_SAFE_ALLOCA;
  char *ctx = static_cast<char *>(SAFE_ALLOCA(SBYTES(context) + 1));
  std::memcpy(ctx, SSDATA(context), SBYTES(context) + 1);
  lisp_object conditions = CONSP(data) && SYMBOLP(XCAR(data)) ? Fget(XCAR(data), Qerror_conditions) : Qnil;
  if (!NILP(Fmemq(Qminibuffer_quit, conditions))) {
    clear_message(true, false);
    message_log_maybe_newline();
    Fding(Qt);  // does not end a keyboard macro
  } else if (!frame_glyphs_initialized(sf) || (sf->output_method == output_initial && daemon_type >= 0) ||
             noninteractive) {
    print_error_message(data, Qexternal_debugging_output, ctx, signal);
    Fterpri(Qexternal_debugging_output, Qnil);
    Fkill_rerid(make_fixnum(-1), Qnil);
  } else {
    clear_message(true, false);
    message_log_maybe_newline();
    Fdiscard_input();
    bitch_at_user();
  }
  print_error_message(data, Qt, ctx, signal);
  SAFE_FREE();
  return Qnil;
}

void syms_of_keyboard_loop() {
  staticpro(&read_key_sequence_cmd);
  staticpro(&read_key_sequence_remapped);
  DEFSYM(Qdisplay_hourglass, "display-hourglass");
  DEFSYM(Qxterm__set_selection, "xterm--set-selection");
  DEFSYM(Qminibuffer_quit, "minibuffer-quit");
  DEFSYM(Qpost_command_hook, "post-command-hook");
  DEFSYM(Qpre_command_hook, "pre-command-hook");
  DEFSYM(Qdelayed_warnings_hook, "delayed-warnings-hook");
  DEFSYM(Qundefined, "undefined");
  DEFSYM(Qundo_auto__add_boundary, "undo-auto--add-boundary");
  DEFSYM(Qundo_auto__undoably_changed_buffers, "undo-auto--undoably-changed-buffers");
  DEFSYM(Qcommand_execute, "command-execute");
  DEFSYM(Qinternal_echo_keystrokes_prefix, "internal-echo-keystrokes-prefix");
  DEFSYM(Qcurrent_prefix_arg, "current-prefix-arg");
  DEFSYM(Qtty_select_active_regions, "tty-select-active-regions");
  DEFSYM(Qgui_set_selection, "gui-set-selection");
  DEFSYM(QPRIMARY, "PRIMARY");
  DEFSYM(Qpost_select_region_hook, "post-select-region-hook");
  DEFSYM(Qactivate_mark_hook, "activate-mark-hook");
  DEFSYM(Qonly, "only");
  DEFSYM(Qidentity, "identity");
  DEFSYM(Qsymbols_with_pos_enabled, "symbols-with-pos-enabled");
  DEFSYM(Qprint_symbols_bare, "print-symbols-bare");
  DEFSYM(Qcomposition_break_at_point, "composition-break-at-point");
  DEFSYM(Qdisplay, "display");
  DEFSYM(Qinvisible, "invisible");
  DEFSYM(Qafter_string, "after-string");
  DEFSYM(Qbefore_string, "before-string");
}

// ---------------------------------------------------------------------------
// Safe hook running: hooks run on the editor's behalf must not break the
// command loop, and a function that fails once is dropped so that it does not
// fail again on every key.

// A copy of LIST without any element eq to ELT, or LIST itself when ELT is not
// in it (a cycle signals circular-list).
static lisp_object list_without(lisp_object list, lisp_object elt, bool *found) {
  lisp_object kept = Qnil;
  *found = false;
  lisp_object tail = list;
  FOR_EACH_TAIL(tail) {
    if (EQ(XCAR(tail), elt))
      *found = true;
    else
      kept = Fcons(XCAR(tail), kept);
  }
  return *found ? Fnreverse(kept) : list;
}

static lisp_object safe_run_hooks_error(lisp_object error, ptrdiff_t nargs, lisp_object *args) {
  (void)nargs;
  lisp_object hook = args[0], fun = args[1];
  lisp_object fmt[] = {build_string("Error in %s (%S): %S"), hook, fun, error};
  Fmessage(4, fmt);
  if (!SYMBOLP(hook)) return Qnil;
  bool found;
  lisp_object val = find_symbol_value(hook);
  lisp_object newval = list_without(val, fun, &found);
  if (found) {
    Fset(hook, newval);
    return Qnil;
  }
  // Not in the local value: take it out of the default value, where the
  // local value's t ran it from.
  if (NILP(Fdefault_boundp(hook))) return Qnil;
  newval = list_without(Fdefault_value(hook), fun, &found);
  if (found) Fset_default(hook, newval);
  return Qnil;
}

// ARGS is (HOOK FUNCTION ARG...).
static lisp_object safe_run_hooks_1(ptrdiff_t nargs, lisp_object *args) { return Ffuncall(nargs - 1, args + 1); }

// ARGS is (FUNCTION HOOK ARG...) as the hook walker gives it.
static lisp_object safe_run_hook_funcall(ptrdiff_t nargs, lisp_object *args) {
  USE_SAFE_ALLOCA;
  lisp_object *swapped;
  SAFE_ALLOCA_LISP(swapped, nargs);
  swapped[0] = args[1];
  swapped[1] = args[0];
  for (ptrdiff_t i = 2; i < nargs; i++) swapped[i] = args[i];
  internal_condition_case_n(safe_run_hooks_1, nargs, swapped, Qt, safe_run_hooks_error);
  SAFE_FREE();
  return Qnil;
}

// Run HOOK's functions with ARGS[2..NARGS-1]; ARGS[0] and ARGS[1] hold HOOK.
static void run_hook_safely(ptrdiff_t nargs, lisp_object *args) {
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_quit, Qt);
  run_hook_with_args(nargs, args, safe_run_hook_funcall);
  unbind_to(count, Qnil);
}

void safe_run_hooks(lisp_object hook) {
  lisp_object args[] = {hook, hook};
  run_hook_safely(2, args);
}

void safe_run_hooks_2(lisp_object hook, lisp_object arg1, lisp_object arg2) {
  lisp_object args[] = {hook, hook, arg1, arg2};
  run_hook_safely(4, args);
}

void safe_run_hooks_maybe_narrowed(lisp_object hook, lisp_object window) {
  (void)window;
  ptrdiff_t count = specpdl_depth();
  if (current_buffer->long_line_optimizations && long_line_optimizations_region_size > 0) {
    ptrdiff_t begv = get_large_narrowing_begv(PT), zv = get_large_narrowing_zv(PT);
    if (begv != BEG || zv != Z)
      labeled_narrow_to_region(make_fixnum(begv), make_fixnum(zv), Qlong_line_optimizations_in_command_hooks);
  }
  safe_run_hooks(hook);
  unbind_to(count, Qnil);
}
