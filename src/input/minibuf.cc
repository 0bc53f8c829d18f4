// The minibuffer: reading a line of text from the user, in a buffer of its
// own per depth shown in a minibuffer window (or from standard input in
// batch mode), with the state each depth saves, and the small readers built
// on it.  Owns `Vminibuffer_list', `minibuf_level' and the save stack.

#include "minibuf.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "buffer.h"
#include "casefiddle.h"
#include "character.h"
#include "data.h"
#include "dispnew.h"
#include "editfns.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "indent.h"
#include "keyboard.h"
#include "keymap.h"
#include "lread.h"
#include "pdumper.h"
#include "rerid.h"
#include "search.h"
#include "textconv.h"
#include "sysdep.h"
#include "window.h"
#include "xdisp.h"

// Text is read in nested minibuffers: read_minibuf takes the buffer for the next depth from this
// list, saves the caller's state, registers unwind entries, and runs a recursive edit in that
// buffer. Leaving, normally or not, runs those entries, which restore the state, erase the buffer
// and bring back the minibuffer below. Slot 0 here is the inactive minibuffer and slot N the
// buffer of depth N, in use while N <= minibuf_level. The completion primitives at the end share
// one candidate walk and one case table cache, and do not touch the nesting state.
lisp_object Vminibuffer_list;
intmax_t minibuf_level;
lisp_object minibuf_prompt;
intptr_t minibuf_prompt_width;
// The raw text of the last interactive read, taken before any default is substituted, so empty
// input leaves an empty string here.
lisp_object last_minibuf_string;

// Runs parallel to Vminibuffer_list: slot N is written by get_minibuffer(N), and
// minibuffer-innermost-command-loop-p compares it with the level now running.
static lisp_object Vcommand_loop_level_list;  // per depth, the command-loop level it was entered at
// A flat stack without markers between depths. read_minibuf pushes the values one by one and
// read_minibuf_unwind pops them in exactly the opposite order, so both sequences have to change
// together.
static lisp_object minibuf_save_list;         // eleven values per active minibuffer
static lisp_object MB_frame;                  // the frame holding the newest minibuffer
// Set by read_minibuf_unwind and read afterwards by minibuffer_unwind, which runs later in the
// same unwinding. It is nil when no frame shows the expiring buffer in a minibuffer window of its
// own.
static lisp_object exp_MB_frame;              // while one expires, the frame showing it

// The number of nested recursive edits outside the minibuffers.
static intmax_t current_command_loop_level() { return XFIXNUM(Frecursion_depth()) - minibuf_level; }

// The saved keys of the calling command become the current ones again.
static void restore_this_command_keys(lisp_object keys) {
  // The count is taken from the vector itself, so the two globals agree after a nested read
  // replaced them.
  this_command_keys = keys;
  this_command_key_count = ASIZE(keys);
}


// --- The minibuffer list ------------------------------------------------------------

static lisp_object nth_cell(lisp_object *list, intmax_t depth) {
  // Gives the cell at index DEPTH, not its value, so that callers can store into it. A list that
  // is too short is first padded with nil: for length 1 and depth 2, 2 + 1 - 1 = 2 cells are added
  // and index 2 exists.
  intmax_t length = XFIXNUM(Flength(*list));
  if (length <= depth) *list = nconc2(*list, Fmake_list(make_fixnum(depth + 1 - length), Qnil));
  return Fnthcdr(make_fixnum(depth), *list);
}

// Gives a clean buffer for DEPTH and records the command-loop level beside it. A live buffer from
// an earlier read is reused; an empty slot or a killed buffer leads to creation by name. Since it
// resets the buffer, it is not a lookup: nth_minibuffer is the call that changes nothing.
lisp_object get_minibuffer(intmax_t depth) {
  lisp_object tail = nth_cell(&Vminibuffer_list, depth);
  // Depth 0 is never entered by a command loop, so its slot holds a plain 0.
  XSETCAR(nth_cell(&Vcommand_loop_level_list, depth),
          make_fixnum(depth == 0 ? 0 : current_command_loop_level()));
  lisp_object buf = XCAR(tail);
  if (BUFFERP(buf) && BUFFER_LIVE_P(XBUFFER(buf))) {
    // Overlays and buffer state from the previous read must not show up in the next one. The text
    // is dealt with elsewhere: erase_expired removes it when a read ends, and read_minibuf erases
    // again before inserting the prompt.
    delete_all_overlays(XBUFFER(buf));
    reset_buffer(XBUFFER(buf));
    return buf;
  }
  // The fixed text takes 11 bytes, a 64-bit depth at most 20 and the terminator 1, so 48 bytes
  // hold every name.
  char name[48];
  std::snprintf(name, sizeof name, " *Minibuf-%jd*", depth);
  buf = Fget_buffer_create(build_string(name), Qnil);
  XSETCAR(tail, buf);
  // Emacs turns undo off in a new buffer whose name starts with a space; nil turns it on, so that
  // typing in the minibuffer can be undone.
  BVAR(XBUFFER(buf), undo_list) = Qnil;
  return buf;
}

// Pure lookup: a depth beyond the end of the list gives nil, and nothing is created or reset. The
// depth need not be active.
lisp_object nth_minibuffer(intmax_t depth) {
  lisp_object tail = Fnthcdr(make_fixnum(depth), Vminibuffer_list);
  return CONSP(tail) ? XCAR(tail) : Qnil;
}

// Looks at the slot alone and ignores minibuf_level, so the buffer of a depth that has already
// been left still matches.
bool is_minibuffer(intmax_t depth, lisp_object buffer) {
  lisp_object tail = Fnthcdr(make_fixnum(depth), Vminibuffer_list);
  return CONSP(tail) && EQ(XCAR(tail), buffer);
}

// Searches slots 1 to minibuf_level. Slot 0 is skipped and deeper slots are not reached, so with
// minibuf_level 2 the buffer in slot 3 gives 0, just like an ordinary buffer. A nil BUFFER means
// the current one.
intmax_t this_minibuffer_depth(lisp_object buffer) {
  if (NILP(buffer)) buffer = Fcurrent_buffer();
  intmax_t depth = 1;
  for (lisp_object tail = CONSP(Vminibuffer_list) ? XCDR(Vminibuffer_list) : Qnil;
       CONSP(tail) && depth <= minibuf_level; tail = XCDR(tail), depth++)
    if (EQ(XCAR(tail), buffer)) return depth;
  return 0;
}

bool live_minibuffer_p(lisp_object buffer) { return this_minibuffer_depth(buffer) > 0; }

// Puts BUFFER in the active or the inactive minibuffer mode and then returns to the caller's
// buffer. The mode functions are Lisp and are called once they are defined; before that, an active
// buffer is left as it is and an inactive one just loses its local variables.
void set_minibuffer_mode(lisp_object buffer, intmax_t depth) {
  ptrdiff_t count = specpdl_depth();
  // Recorded before the switch, so the caller's buffer comes back even when a mode function
  // signals.
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  Fset_buffer(buffer);
  if (depth > 0) {
    if (!NILP(Ffboundp(Qminibuffer_mode))) call0(Qminibuffer_mode);
  } else if (!NILP(Ffboundp(Qminibuffer_inactive_mode)))
    call0(Qminibuffer_inactive_mode);
  else
    Fkill_all_local_variables(Qnil);
  unbind_to(count, Qnil);
}

// get_minibuffer(0) creates the depth 0 buffer if the list has none yet.
void set_initial_minibuffer_mode() { set_minibuffer_mode(get_minibuffer(0), 0); }

// --- Frames and the stacks of their minibuffer windows ------------------------------

static void choose_minibuf_frame() {
  // With a dead or missing selected frame the previous minibuf_window stays in place.
  if (!FRAMEP(selected_frame) || !FRAME_LIVE_P(XFRAME(selected_frame))) return;
  // This window may belong to another frame, which is why callers take the frame from the window
  // and not from selected_frame.
  lisp_object mini = XFRAME(selected_frame)->minibuffer_window;
  if (WINDOW_LIVE_P(mini) && BUFFER_LIVE_P(XBUFFER(XWINDOW(mini)->contents))) minibuf_window = mini;
}

// Reads the top-level default, so a let-binding or a buffer-local value has no influence. Values
// other than t and nil count as not following here; read_minibuf handles them itself.
static bool minibuf_follows_frame() { return EQ(Fdefault_toplevel_value(Qminibuffer_follows_selected_frame), Qt); }

// The depth of the minibuffer an entry of a previous-buffers list (BUFFER START POINT) names.
static intmax_t entry_depth(lisp_object entry) { return this_minibuffer_depth(Fcar(entry)); }

// The buffer goes into the window first, because the start and point of the entry are positions in
// that buffer.
static void show_entry(lisp_object window, lisp_object entry) {
  set_window_buffer(window, XCAR(entry), false, false);
  Fset_window_start(window, Fnth(make_fixnum(1), entry), Qnil);
  Fset_window_point(window, Fnth(make_fixnum(2), entry));
}

// Moves the whole stack of minibuffers, the one displayed plus those in prev_buffers, from the
// window SOURCE to DEST, leaving SOURCE with the inactive minibuffer. The two windows must differ,
// since SOURCE is emptied at the end.
void zip_minibuffer_stacks(lisp_object dest, lisp_object source) {
  window *d = XWINDOW(dest), *s = XWINDOW(source);
  // DEST holds nothing worth keeping, so it can take over the displayed buffer and the list of
  // SOURCE unchanged, without a merge.
  if (!live_minibuffer_p(d->contents) && NILP(d->prev_buffers)) {
    lisp_object start = Fwindow_start(source), point = Fwindow_point(source);
    set_window_buffer(dest, s->contents, false, false);
    Fset_window_start(dest, start, Qnil);
    Fset_window_point(dest, point);
    d->prev_buffers = s->prev_buffers;
  } else {
    // A displayed minibuffer is not in its window's list. Pushing it there first lets the merge
    // see it; otherwise it would drop out of the stack when show_entry replaces it.
    if (live_minibuffer_p(d->contents)) call1(Qpush_window_buffer_onto_prev, dest);
    if (live_minibuffer_p(s->contents)) call1(Qpush_window_buffer_onto_prev, source);
    // Merge, deepest first; on equal depth SOURCE's entry goes first.
    lisp_object a = s->prev_buffers, b = d->prev_buffers, head = Qnil, last = Qnil;
    // Both lists run from deepest to shallowest, so taking the deeper head each time keeps that
    // order: depths 3, 1 from SOURCE and 2 from DEST give 3, 2, 1. The existing cells are
    // relinked, not copied.
    while (CONSP(a) || CONSP(b)) {
      lisp_object *from = !CONSP(b) || (CONSP(a) && entry_depth(XCAR(a)) >= entry_depth(XCAR(b))) ? &a : &b;
      lisp_object cell = *from;
      *from = XCDR(cell);
      // The first cell taken becomes the head, later ones are hung on the previous cell. The final
      // cell was the end of its own list, so its cdr already closes the result.
      if (NILP(last)) head = cell;
      else XSETCDR(last, cell);
      last = cell;
    }
    if (CONSP(head)) {
      // The deepest entry is displayed and leaves the list, which restores the rule that the
      // visible minibuffer is not in prev_buffers.
      show_entry(dest, XCAR(head));
      d->prev_buffers = XCDR(head);
    }
  }
  // The cells now belong to DEST, so SOURCE must let go of them.
  s->prev_buffers = Qnil;
  set_window_buffer(source, nth_minibuffer(0), false, false);
}

// Called with the frame being left and the frame being entered. minibuf_window changes in every
// case, while the stack itself moves only under the conditions below.
void move_minibuffers_onto_frame(lisp_object old_frame, lisp_object new_frame, bool for_deletion) {
  frame *nf = XFRAME(new_frame);
  minibuf_window = nf->minibuffer_window;
  if (minibuf_level == 0) return;
  frame *of = XFRAME(old_frame);
  // Without deletion of the old frame the minibuffers stay put, unless the user wants them to
  // follow or the old frame is the initial one.
  if (!(for_deletion || minibuf_follows_frame() || of->output_method == output_initial)) return;
  // Frames may share one minibuffer window. Merging that window with itself would end by emptying
  // it, so equal windows have nothing to move.
  if (!FRAME_LIVE_P(nf) || EQ(nf->minibuffer_window, of->minibuffer_window) ||
      !WINDOW_LIVE_P(nf->minibuffer_window) || !WINDOW_LIVE_P(of->minibuffer_window))
    return;
  zip_minibuffer_stacks(nf->minibuffer_window, of->minibuffer_window);
  if (for_deletion && !EQ(MB_frame, old_frame)) MB_frame = new_frame;
}

// --- Reading an object from the text --------------------------------------------------

lisp_object string_to_object(lisp_object val, lisp_object defalt) {
  // Empty input stands for the default, given as a string or as the first element of a list. With
  // any other default the empty string goes to the reader, which signals end of file.
  if (SCHARS(val) == 0) {
    if (STRINGP(defalt)) val = defalt;
    else if (CONSP(defalt) && STRINGP(XCAR(defalt))) val = XCAR(defalt);
  }
  lisp_object read = Fread_from_string(val, Qnil, Qnil);
  // The reader reports where it stopped as a character index, while the scan below goes by bytes.
  // In "12  " the rest is blank and 12 is returned; in "1 2" the scan meets the 2 and signals.
  ptrdiff_t pos = string_char_to_byte(val, XFIXNUM(XCDR(read)));
  for (; pos < SBYTES(val); pos++) {
    unsigned char c = SREF(val, pos);
    if (c != ' ' && c != '\t' && c != '\n')
      xsignal1(Qinvalid_read_syntax, build_string("Trailing garbage following expression"));
  }
  return XCAR(read);
}

// --- The batch path -------------------------------------------------------------------

// Standard input's modes while a hidden answer is read with echo off; the
// unwind entry and the shut-down path put them back.
static struct termios hidden_saved_modes;
// True exactly while hidden_saved_modes holds modes that still have to be put back.
static bool hidden_echo_off;

// Called from the unwind entry as well as on shut-down, so it must bear being called twice: the
// flag is cleared first and a second call returns at once.
void restore_minibuf_hidden_echo() {
  if (!hidden_echo_off) return;
  hidden_echo_off = false;
  rerid_set_tty(STDIN_FILENO, &hidden_saved_modes, false);
}

static void restore_hidden_echo_unwind() { restore_minibuf_hidden_echo(); }

// Flushes each time, because a prompt has no newline and stdio could hold it back while the read
// already waits for input.
static void write_out(const void *bytes, size_t n) {
  std::fwrite(bytes, 1, n, stdout);
  std::fflush(stdout);
}

// The unwind entry gets a pointer to this struct and not to the bytes: xpalloc may move the data
// as the line grows, and the entry has to free the block in use at the end.
struct line_buffer {
  char *data;
  ptrdiff_t size;
};

static void free_line_buffer(void *p) {
  line_buffer *line = static_cast<line_buffer *>(p);
  xfree(line->data);
  xfree(line);
}

// Reads one line from standard input, up to a newline, a carriage return or the end of input. The
// line end is not part of the value. EXPFLAG hands the text to string_to_object, which signals on
// text after the expression.
static lisp_object read_minibuf_noninteractive(lisp_object prompt, bool expflag, lisp_object defalt) {
  ptrdiff_t count = specpdl_depth();
  // Cut to eight bits because one byte is written per input byte; 0 means no hiding.
  int hide_char = CHARACTERP(Vread_hide_char) ? int(XFIXNUM(Vread_hide_char) & 0xff) : 0;
  // When echo is already off the saved modes must not be overwritten with the silent ones. If
  // standard input is no terminal, reading the modes fails and nothing is switched, but the
  // substitute character is still written below.
  if (hide_char && !hidden_echo_off && rerid_get_tty(STDIN_FILENO, &hidden_saved_modes) == 0) {
    // The flag and the unwind entry come before echo is turned off, so there is no moment at which
    // an exit would leave the terminal silent.
    hidden_echo_off = true;
    record_unwind_protect_void(restore_hidden_echo_unwind);
    suppress_echo_on_tty(STDIN_FILENO);
  }
  write_out(SDATA(prompt), size_t(SBYTES(prompt)));

  // The line grows on the heap, freed by the unwind entry on every exit.
  line_buffer *line = static_cast<line_buffer *>(xmalloc(sizeof(line_buffer)));
  line->size = 100;
  line->data = static_cast<char *>(xmalloc(size_t(line->size)));
  record_unwind_protect_ptr(free_line_buffer, line);
  ptrdiff_t len = 0;
  bool eof = false;
  for (;;) {
    lisp_object byte = batch_read_byte(nullptr);
    int c = FIXNUMP(byte) ? int(XFIXNUM(byte)) : -1;
    // Input without a final newline still counts: the loop stops here and the bytes read so far
    // form the answer.
    if (c < 0) {
      eof = true;
      break;
    }
    if (c == '\n' || c == '\r') break;
    // Asks for at least one more byte with no upper limit; xpalloc also updates line->size, which
    // the test above relies on.
    if (len == line->size) line->data = static_cast<char *>(xpalloc(line->data, &line->size, 1, -1, 1));
    line->data[len++] = char(c);
    if (hide_char) {
      char h = char(hide_char);
      write_out(&h, 1);
    }
  }
  // The user's own newline was not echoed, so the cursor is moved to the next line here.
  if (hide_char) write_out("\n", 1);
  // End of input is an error only when nothing was read. An empty line, by contrast, gives an
  // empty string.
  if (eof && len == 0) xsignal1(Qend_of_file, build_string("Error reading from stdin"));
  // The bytes are copied into a Lisp string before unbind_to frees the buffer.
  lisp_object val = make_string(line->data, len);
  if (expflag) val = string_to_object(val, defalt);
  return unbind_to(count, val);
}

// --- The interactive path -------------------------------------------------------------

static void restore_minibuf_level(intmax_t level) { minibuf_level = level; }

static lisp_object pop_saved() {
  lisp_object v = Fcar(minibuf_save_list);
  minibuf_save_list = Fcdr(minibuf_save_list);
  return v;
}

// Empties a minibuffer that has been left, so its text does not stay around until the next read.
// BUFFER remains current afterwards, which read_minibuf_unwind uses when it calls the inactive
// mode.
static void erase_expired(lisp_object buffer) {
  ptrdiff_t count = specpdl_depth();
  Fset_buffer(buffer);
  // The prompt is read-only by default, so a plain erase would signal. Modification hooks are held
  // back because this is no edit by the user.
  specbind(Qinhibit_read_only, Qt);
  specbind(Qinhibit_modification_hooks, Qt);
  // Changing a buffer sets deactivate-mark. The old value is put back so that leaving a minibuffer
  // does not drop the region in the buffer the user returns to.
  lisp_object deactivate = Vdeactivate_mark;
  Ferase_buffer();
  Vdeactivate_mark = deactivate;
  unbind_to(count, Qnil);
}

static lisp_object frame_showing_in_own_mini(lisp_object buffer) {
  lisp_object tail, f;
  FOR_EACH_FRAME(tail, f) {
    lisp_object mini = XFRAME(f)->minibuffer_window;
    // The window's own frame is compared as well, because a frame without a minibuffer refers to a
    // window on another frame and would match wrongly.
    if (WINDOWP(mini) && EQ(XWINDOW(mini)->frame, f) && EQ(XWINDOW(mini)->contents, buffer)) return f;
  }
  return Qnil;
}

// Applies the minibuffer-exit parameter when a read ends. A frame is looked at when it has a
// parent frame or a delete-before parameter; besides the two symbols tested, every other non-nil
// action makes the frame invisible.
static void handle_exit_frames() {
  lisp_object tail, f;
  FOR_EACH_FRAME(tail, f) {
    frame *fr = XFRAME(f);
    if (!FRAME_PARENT_FRAME_P(fr) && NILP(get_frame_param(fr, Qdelete_before))) continue;
    lisp_object action = get_frame_param(fr, Qminibuffer_exit);
    if (NILP(action)) continue;
    if (EQ(action, Qiconify_frame)) Ficonify_frame(f);
    else if (EQ(action, Qdelete_frame)) Fdelete_frame(f, Qnil);
    else Fmake_frame_invisible(f, Qnil);
  }
}

// Takes down the innermost minibuffer: restores what read_minibuf pushed, erases the buffer and
// chooses the window to select. It runs after the exit hook and before the window configurations
// come back, and needs the save stack to hold one full set of values.
static void read_minibuf_unwind() {
  lisp_object saved_frame = selected_frame;
  // Looked up before the level is lowered below, since the level is the index of the buffer that
  // is going away.
  lisp_object expired = nth_minibuffer(minibuf_level);
  eassert(BUFFERP(expired));
  exp_MB_frame = frame_showing_in_own_mini(expired);
  // The work is done with the frame showing the minibuffer selected; the last statement switches
  // back if the former frame still lives.
  if (!NILP(exp_MB_frame) && !EQ(exp_MB_frame, saved_frame)) do_switch_frame(exp_MB_frame, true, false, Qt);

  Fset_buffer(expired);
  minibuf_level--;
  // The keys were pushed last and are therefore popped first; from here on the order mirrors the
  // push_saved calls in read_minibuf.
  restore_this_command_keys(pop_saved());
  minibuf_prompt = pop_saved();
  minibuf_prompt_width = XFIXNUM(pop_saved());
  Vhelp_form = pop_saved();
  Vcurrent_prefix_arg = pop_saved();
  Vminibuffer_history_position = pop_saved();
  Vminibuffer_history_variable = pop_saved();
  Voverriding_local_map = pop_saved();
  lisp_object future_mini_window = pop_saved();
  lisp_object calling_frame = pop_saved(), calling_window = pop_saved();

  erase_expired(expired);
  // The window returns to its normal size when no minibuffer is left, or when the outer one lives
  // on a frame other than the selected one. Otherwise the outer minibuffer still needs the window
  // as it is.
  if (WINDOWP(minibuf_window) &&
      (minibuf_level == 0 || !WINDOWP(future_mini_window) || !EQ(selected_frame, XWINDOW(future_mini_window)->frame)))
    resize_mini_window(XWINDOW(minibuf_window), false);
  handle_exit_frames();
  // Applies to the expired buffer, which was made current above, so that it does not keep the mode
  // and keys of an active minibuffer.
  if (!NILP(Ffboundp(Qminibuffer_inactive_mode))) call0(Qminibuffer_inactive_mode);
  choose_minibuf_frame();

  // An empty list means no outer minibuffer waits in this window, so selection should leave it.
  // With entries left, the minibuffer below is about to be shown there and the selection stays.
  if (WINDOWP(minibuf_window) && NILP(XWINDOW(minibuf_window)->prev_buffers)) {
    lisp_object mini_frame = XWINDOW(minibuf_window)->frame;
    if (!EQ(mini_frame, calling_frame)) {
      lisp_object prev = Fprevious_window(minibuf_window, Qnil, Qnil);
      if (!EQ(prev, minibuf_window) && EQ(XWINDOW(prev)->frame, mini_frame))
        Fset_frame_selected_window(selected_frame, prev, Qnil);
    } else if (WINDOW_LIVE_P(calling_window))
      Fset_frame_selected_window(calling_frame, calling_window, Qnil);
  }
  if (!NILP(exp_MB_frame) && !EQ(exp_MB_frame, saved_frame) && FRAME_LIVE_P(XFRAME(saved_frame)))
    do_switch_frame(saved_frame, true, false, Qt);
}

// Puts the next minibuffer of the stack back on display once the inner one is gone, or the
// inactive one when the list is empty or its first buffer was killed. It is registered before
// read_minibuf_unwind and so runs after it, relying on the exp_MB_frame set there.
static void minibuffer_unwind() {
  if (!FRAMEP(exp_MB_frame) || !FRAME_LIVE_P(XFRAME(exp_MB_frame))) return;
  lisp_object mini = XFRAME(exp_MB_frame)->minibuffer_window;
  if (!WINDOW_LIVE_P(mini)) return;
  window *w = XWINDOW(mini);
  lisp_object entry = Fcar(w->prev_buffers);
  if (CONSP(entry) && BUFFERP(XCAR(entry)) && BUFFER_LIVE_P(XBUFFER(XCAR(entry)))) {
    w->prev_buffers = XCDR(w->prev_buffers);
    show_entry(mini, entry);
  } else
    set_window_buffer(mini, nth_minibuffer(0), false, false);
}

// Registered last and so run first: the hook still finds the minibuffer active, with its text and
// level. Errors in the hook are caught by safe_run_hooks, so they cannot stop the rest of the
// unwinding.
static void run_exit_minibuf_hook(lisp_object buffer) {
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  if (BUFFER_LIVE_P(XBUFFER(buffer))) Fset_buffer(buffer);
  safe_run_hooks(Qminibuffer_exit_hook);
  unbind_to(count, Qnil);
}

static void push_saved(lisp_object v) { minibuf_save_list = Fcons(v, minibuf_save_list); }

// The prompt's fixed properties, then those of `minibuffer-prompt-properties'.
static void propertize_prompt(lisp_object end) {
  lisp_object beg = make_fixnum(BEG);
  // Together these keep typed text apart from the prompt: rear-nonsticky stops text typed after it
  // from inheriting its properties, and the field value marks the boundary that
  // minibuffer-prompt-end looks for.
  Fput_text_property(beg, end, Qfront_sticky, Qt, Qnil);
  Fput_text_property(beg, end, Qrear_nonsticky, Qt, Qnil);
  Fput_text_property(beg, end, Qfield, Qt, Qnil);
  // Walks the property list in pairs; a last key without a value is ignored.
  for (lisp_object tail = Vminibuffer_prompt_properties; CONSP(tail) && CONSP(XCDR(tail));
       tail = XCDR(XCDR(tail))) {
    lisp_object key = XCAR(tail), value = XCAR(XCDR(tail));
    // Appended with lower priority, so faces the caller put on the prompt string win over the
    // general one.
    if (EQ(key, Qface)) Fadd_face_text_property(beg, end, value, Qappend, Qnil);
    else Fput_text_property(beg, end, key, value, Qnil);
  }
}

// A minibuffer needs a usable directory for file names. When the calling buffer has none, the
// first live buffer in the buffer list that has one supplies it.
static lisp_object default_directory_for_minibuffer(lisp_object ambient) {
  if (STRINGP(ambient)) return ambient;
  for (lisp_object tail = Fbuffer_list(Qnil); CONSP(tail); tail = XCDR(tail)) {
    buffer *b = XBUFFER(XCAR(tail));
    if (BUFFER_LIVE_P(b) && STRINGP(BVAR(b, directory))) return BVAR(b, directory);
  }
  return ambient;
}

// Does one complete interactive read: check and bind, raise the level, save state, prepare the
// buffer, edit, collect the text, unwind, then record history. Everything that has to be undone is
// registered on the specpdl before the edit starts, so an abort, which skips the code after the
// edit, still restores the caller.
static lisp_object read_minibuf(lisp_object map, lisp_object initial, lisp_object prompt, bool expflag,
                                lisp_object histvar, lisp_object histpos, lisp_object defalt, bool allow_props,
                                bool inherit_input_method) {
  ptrdiff_t count = specpdl_depth();
  lisp_object calling_frame = selected_frame, calling_window = selected_window;
  lisp_object initial_text = Qnil;
  intptr_t pos = 0;

  specbind(Qminibuffer_default, defalt);
  specbind(Qinhibit_read_only, Qnil);
  // This rebinding and the two assignments mark whose file name is being read. A caller's t is
  // turned into lambda once its minibuffer is set up; a read nested inside sees lambda here and
  // changes it to nil, so it does not take itself for a file name prompt.
  specbind(Qminibuffer_completing_file_name, Vminibuffer_completing_file_name);
  if (EQ(Vminibuffer_completing_file_name, Qlambda)) Vminibuffer_completing_file_name = Qnil;

  if (CONSP(initial)) {
    lisp_object position = XCDR(initial);
    initial_text = XCAR(initial);
    CHECK_STRING(initial_text);
    if (!NILP(position)) {
      CHECK_FIXNUM(position);
      intptr_t p = XFIXNUM(position), length = SCHARS(initial_text);
      // Turns the 1-based position into an offset from the end of the text, because point is there
      // after the insertion. For "hello", position 1 gives -5, the start, and 3 gives -3, after
      // "he"; values below 1 are treated as the start, and nil leaves the offset 0, the end.
      pos = p < 1 ? -length : p - 1 - length;
    }
  } else if (STRINGP(initial))
    initial_text = initial;

  if (minibuf_level > 0 && !enable_recursive_minibuffers) {
    lisp_object msg = build_string("Command attempted to use minibuffer while in minibuffer");
    // From inside the minibuffer the attempt is a plain user error. From another window it throws
    // to exit, which ends the innermost recursive edit and hands the message on.
    if (EQ(selected_window, minibuf_window)) xsignal1(Quser_error, msg);
    Fthrow(Qexit, msg);
  }

  // An executing macro supplies its own events, so even a batch session then takes the interactive
  // path.
  if ((noninteractive || daemon_type > 0) && NILP(Vexecuting_kbd_macro))
    return unbind_to(count, read_minibuf_noninteractive(prompt, expflag, defalt));

  // Fetched now, while the caller's buffer is still current.
  lisp_object ambient_dir = BVAR(current_buffer, directory);
  lisp_object minibuffer = get_minibuffer(minibuf_level + 1);
  // read_minibuf_unwind lowers the level itself, and the entry recorded next then stores the old
  // value again. Going from 1 to 2, the first brings it back to 1 and the second sets 1, so the
  // result is the same whether or not the first was registered.
  minibuf_level++;
  // Lowered from here on whatever fails before the save stack is pushed.
  record_unwind_protect_intmax(restore_minibuf_level, minibuf_level - 1);
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  choose_minibuf_frame();
  lisp_object mini_frame = XWINDOW(minibuf_window)->frame;

  if (minibuf_level > 1 && FRAMEP(MB_frame) && WINDOW_LIVE_P(XFRAME(MB_frame)->minibuffer_window)) {
    lisp_object own_mini = XFRAME(selected_frame)->minibuffer_window;
    lisp_object follows = Fdefault_toplevel_value(Qminibuffer_follows_selected_frame);
    // Covers the setting that is neither t nor nil: existing minibuffers move to the frame where a
    // new one is opened. With t they have followed the selected frame already, and with nil they
    // stay where they are.
    if (!EQ(XWINDOW(own_mini)->frame, MB_frame) && !NILP(follows) && !EQ(follows, Qt)) {
      frame *mb = XFRAME(MB_frame);
      zip_minibuffer_stacks(minibuf_window, mb->minibuffer_window);
      // The old frame's minibuffer window has just been emptied, so it should not remain selected
      // there.
      if (EQ(mb->selected_window, mb->minibuffer_window))
        Fset_frame_selected_window(MB_frame, Fframe_first_window(MB_frame), Qnil);
    }
  }
  MB_frame = XWINDOW(XFRAME(selected_frame)->minibuffer_window)->frame;
  // The outer minibuffer is stacked before its window is reused; minibuffer_unwind takes it from
  // there.
  if (live_minibuffer_p(XWINDOW(minibuf_window)->contents)) call1(Qpush_window_buffer_onto_prev, minibuf_window);

  // Unwind entries run last in, first out, so leaving goes: exit hook, read_minibuf_unwind, window
  // configurations, this entry, the caller's buffer, the level, and finally the variable bindings.
  // Moving a registration changes that order.
  record_unwind_protect_void(minibuffer_unwind);
  if (read_minibuffer_restore_windows) {
    record_unwind_protect(restore_window_configuration, list3(Fcurrent_window_configuration(Qnil), Qt, Qt));
    // The minibuffer may be on another frame, whose layout then needs a configuration of its own.
    if (!EQ(mini_frame, selected_frame))
      record_unwind_protect(restore_window_configuration,
                            list3(Fcurrent_window_configuration(mini_frame), Qnil, Qt));
  }
  Fmake_frame_visible(mini_frame);
  if (minibuffer_auto_raise) Fraise_frame(mini_frame);
  temporarily_switch_to_single_kboard(XFRAME(mini_frame));

  push_saved(calling_window);
  push_saved(calling_frame);
  push_saved(minibuf_window);
  push_saved(Voverriding_local_map);
  push_saved(Vminibuffer_history_variable);
  push_saved(Vminibuffer_history_position);
  push_saved(Vcurrent_prefix_arg);
  push_saved(Vhelp_form);
  push_saved(make_fixnum(minibuf_prompt_width));
  push_saved(minibuf_prompt);
  push_saved(Fthis_command_keys_vector());
  // Registered only after the last push: it pops a full set, so running it earlier would take
  // values that belong to an outer minibuffer.
  record_unwind_protect_void(read_minibuf_unwind);
  record_unwind_protect(run_exit_minibuf_hook, minibuffer);

  minibuf_prompt_width = 0;
  // A copy, so that changing the caller's string later does not alter what is kept as the active
  // prompt.
  minibuf_prompt = Fcopy_sequence(prompt);
  Vminibuffer_history_position = histpos;
  Vminibuffer_history_variable = histvar;
  Vhelp_form = Vminibuffer_help_form;
  if (!NILP(Vminibuffer_completing_file_name)) Vminibuffer_completing_file_name = Qlambda;
  // A history variable nobody has defined yet starts as an empty list, so reading its value later
  // does not signal.
  if (SYMBOLP(histvar) && NILP(Fboundp(histvar))) Fset(histvar, Qnil);

  // Both values may be local to the calling buffer and must be read before the minibuffer becomes
  // current.
  lisp_object input_method = Qnil, enable_multibyte = Qnil;
  if (inherit_input_method) {
    input_method = symbol_value_or_nil(Qcurrent_input_method);
    enable_multibyte = BVAR(current_buffer, enable_multibyte_characters);
  }

  // Switching the major mode kills local variables, so it comes before the settings below and
  // before the keymap and text are put in place.
  set_minibuffer_mode(minibuffer, minibuf_level);
  Fset_buffer(minibuffer);
  BVAR(current_buffer, truncate_lines) = Qnil;
  BVAR(current_buffer, directory) = default_directory_for_minibuffer(ambient_dir);

  if (!EQ(mini_frame, selected_frame)) Fredirect_frame_focus(selected_frame, mini_frame);
  Vminibuffer_scroll_window = selected_window;
  // Keeps pointing at the window the user came from: a nested read started inside the minibuffer
  // window leaves it alone instead of recording the minibuffer itself.
  if (minibuf_level == 1 || !EQ(selected_window, minibuf_window)) minibuf_selected_window = selected_window;

  set_minibuffer_mode(nth_minibuffer(0), 0);
  set_window_buffer(minibuf_window, Fcurrent_buffer(), false, false);
  Fselect_window(minibuf_window, Qnil);
  XWINDOW(minibuf_window)->hscroll = 0;
  XWINDOW(minibuf_window)->auto_hscroll_suspended = false;

  {
    ptrdiff_t inner = specpdl_depth();
    specbind(Qinhibit_read_only, Qt);
    specbind(Qinhibit_modification_hooks, Qt);
    Ferase_buffer();
    // Without inheritance the minibuffer is multibyte. The buffer has just been erased, so
    // switching has no text to convert.
    lisp_object multibyte = inherit_input_method ? enable_multibyte : Qt;
    if (!EQ(multibyte, BVAR(current_buffer, enable_multibyte_characters))) Fset_buffer_multibyte(multibyte);
    if (SCHARS(minibuf_prompt) > 0) {
      Finsert(1, &minibuf_prompt);
      // Point is right after the inserted prompt, so it is the end of the range to mark.
      propertize_prompt(make_fixnum(PT));
    }
    unbind_to(inner, Qnil);
  }
  // Measured between the two insertions, so it counts the prompt and not the initial text.
  minibuf_prompt_width = current_column();
  if (STRINGP(initial_text)) {
    Finsert(1, &initial_text);
    Fforward_char(make_fixnum(pos));
  }

  clear_message(true, true);
  // Set after the mode function, which may install a keymap of its own.
  BVAR(current_buffer, keymap) = map;
  if (inherit_input_method && STRINGP(input_method) && !NILP(Ffboundp(Qactivate_input_method)))
    call1(Qactivate_input_method, input_method);
  run_hook(Qminibuffer_setup_hook);
  // Recording starts afresh after the prompt, the initial text and the setup hook, so undo cannot
  // take any of them away.
  BVAR(current_buffer, undo_list) = Qnil;

  // Returns only on a normal exit. An abort leaves by a non-local exit, so an aborted read reaches
  // neither the history nor last_minibuf_string.
  recursive_edit_1();

  // The cursor leaves the prompt at once, before anything else is shown.
  if (WINDOWP(minibuf_window)) {
    window *mw = XWINDOW(minibuf_window);
    if (mw->cursor.vpos >= 0 && !noninteractive && FRAMEP(selected_frame) &&
        XFRAME(selected_frame)->output_method != output_initial) {
      mw->cursor.hpos = mw->cursor.x = 0;
      mw->needs_screen_update = true;
      update_frame(XFRAME(selected_frame), true, true);
    }
  }

  // The edit may end with another buffer current. The text has to be fetched before unbind_to,
  // because the unwinding erases this buffer.
  Fset_buffer(minibuffer);
  lisp_object val = allow_props || minibuffer_allow_text_properties ? Fminibuffer_contents()
                                                                     : Fminibuffer_contents_no_properties();
  last_minibuf_string = val;
  lisp_object history_text = Qnil;
  // Empty input is recorded as the default it stands for; without a string default nothing is
  // recorded.
  if (SCHARS(val) > 0) history_text = val;
  else if (STRINGP(defalt)) history_text = defalt;
  else if (CONSP(defalt) && STRINGP(XCAR(defalt))) history_text = XCAR(defalt);

  // Runs every entry registered above; from here on the caller's buffer, level and bindings are in
  // force again.
  unbind_to(count, Qnil);

  if (FRAMEP(calling_frame) && FRAME_LIVE_P(XFRAME(calling_frame))) {
    lisp_object own_mini = XFRAME(calling_frame)->minibuffer_window;
    // Focus was redirected if the minibuffer sat on another frame, so the calling frame gets
    // selection and input focus back when it is still alive.
    if (!EQ(calling_frame, selected_frame) ||
        (WINDOW_LIVE_P(own_mini) && !EQ(XWINDOW(own_mini)->frame, calling_frame)))
      call2(Qselect_frame_set_input_focus, calling_frame, Qnil);
  }
  if (!NILP(Vhistory_add_new_input) && !NILP(history_text))
    call2(Qadd_to_history, histvar, history_text);
  // Without EXPFLAG empty input comes back as an empty string even when there is a default;
  // replacing it is left to callers such as read-string.
  return expflag ? string_to_object(val, defalt) : val;
}

// --- Primitives -----------------------------------------------------------------------

void barf_if_interaction_inhibited() {
  if (inhibit_interaction) xsignal0(Qinhibited_interaction);
}

DEFUN("read-from-minibuffer", Fread_from_minibuffer, Sread_from_minibuffer, 1, 7, 0,
      "Read a line of text in the minibuffer after showing PROMPT, and return it.\n"
      "INITIAL-CONTENTS, an older way to give a default, is a string put in the\n"
      "minibuffer first, or (STRING . POSITION) with point POSITION characters\n"
      "into it (1 is its start).  KEYMAP is the keymap to read with (nil:\n"
      "`minibuffer-local-map').  READ non-nil parses the text as a Lisp object\n"
      "and returns that.  HIST names the history list, HISTVAR or\n"
      "(HISTVAR . HISTPOS).  DEFAULT-VALUE is a default or list of defaults;\n"
      "READ returns it for empty input.  INHERIT-INPUT-METHOD non-nil carries\n"
      "over the current input method and the current buffer's multibyteness.\n"
      "In batch mode a line of standard input is read instead, echoing\n"
      "`read-hide-char' for each byte when that is a character.")
(lisp_object prompt, lisp_object initial_contents, lisp_object keymap, lisp_object read, lisp_object hist,
 lisp_object default_value, lisp_object inherit_input_method) {
  barf_if_interaction_inhibited();
  CHECK_STRING(prompt);
  keymap = NILP(keymap) ? Vminibuffer_local_map : get_keymap(keymap, true, false);
  lisp_object histvar, histpos;
  // HIST is a bare symbol, possibly nil, or a pair. The missing parts are then filled in:
  // minibuffer-history as the variable and 0 as the position.
  if (SYMBOLP(hist)) histvar = hist, histpos = Qnil;
  else histvar = Fcar_safe(hist), histpos = Fcdr_safe(hist);
  if (NILP(histvar)) histvar = Qminibuffer_history;
  if (NILP(histpos)) histpos = make_fixnum(0);
  if (!EQ(Voverriding_text_conversion_style, Qlambda) && FRAMEP(selected_frame) &&
      FRAME_WINDOW_P(XFRAME(selected_frame)))
    reset_frame_conversion(XFRAME(selected_frame));
  return read_minibuf(keymap, initial_contents, prompt, !NILP(read), histvar, histpos, default_value,
                      minibuffer_allow_text_properties, !NILP(inherit_input_method));
}

DEFUN("read-string", Fread_string, Sread_string, 1, 5, 0,
      "Read a line of text in the minibuffer after showing PROMPT, and return it.\n"
      "INITIAL-INPUT and HISTORY are as for `read-from-minibuffer'.\n"
      "DEFAULT-VALUE, or its first element when a list, is returned for\n"
      "empty input.  INHERIT-INPUT-METHOD as for `read-from-minibuffer'.")
(lisp_object prompt, lisp_object initial_input, lisp_object history, lisp_object default_value,
 lisp_object inherit_input_method) {
  ptrdiff_t count = specpdl_depth();
  // Hides the table of an enclosing completing read, so that a plain string read inside it does
  // not complete against the outer candidates.
  specbind(Qminibuffer_completion_table, Qnil);
  lisp_object val = Fread_from_minibuffer(prompt, initial_input, Qnil, Qnil, history, default_value,
                                          inherit_input_method);
  // Only a string can be the empty answer; a default list contributes its first element.
  if (STRINGP(val) && SCHARS(val) == 0 && !NILP(default_value))
    val = CONSP(default_value) ? XCAR(default_value) : default_value;
  return unbind_to(count, val);
}

// A symbol default becomes its name; the answer, when not nil, is interned.
static lisp_object read_symbol_name(lisp_object prompt, lisp_object default_value, lisp_object predicate,
                                    lisp_object hist) {
  // nil is a symbol too, but here it means that there is no default, so it must not become the
  // string "nil".
  if (SYMBOLP(default_value) && !NILP(default_value)) default_value = Fsymbol_name(default_value);
  lisp_object args[] = {prompt, Vobarray, predicate, Qt, Qnil, hist, default_value};
  lisp_object name = Fcompleting_read(7, args);
  return NILP(name) ? Qnil : Fintern(name, Qnil);
}

DEFUN("read-command", Fread_command, Sread_command, 1, 2, 0,
      "Read a command name, with completion, after showing PROMPT; return the\n"
      "symbol.  DEFAULT-VALUE (a symbol, a string or a list of strings) is the\n"
      "value for empty input.")
(lisp_object prompt, lisp_object default_value) {
  return read_symbol_name(prompt, default_value, Qcommandp, Qnil);
}

DEFUN("read-variable", Fread_variable, Sread_variable, 1, 2, 0,
      "Read the name of a user option, with completion, after showing PROMPT;\n"
      "return the symbol.  DEFAULT-VALUE (a symbol, a string or a list of\n"
      "strings) is the value for empty input.  User options are the variables\n"
      "for which `custom-variable-p' is non-nil.")
(lisp_object prompt, lisp_object default_value) {
  return read_symbol_name(prompt, default_value, Qcustom_variable_p, Qcustom_variable_history);
}

// PROMPT without a trailing ": ", or else one trailing ":" or " ".
static lisp_object trim_prompt(lisp_object prompt) {
  // "Buffer: " loses two bytes, "Buffer:" and "Buffer " one each, and "Buffer" none. The cut
  // counts bytes, yet can be subtracted from the character count because the colon and the space
  // take one byte each.
  ptrdiff_t n = SBYTES(prompt);
  ptrdiff_t cut = n >= 2 && SREF(prompt, n - 2) == ':' && SREF(prompt, n - 1) == ' ' ? 2
                  : n >= 1 && (SREF(prompt, n - 1) == ':' || SREF(prompt, n - 1) == ' ') ? 1
                                                                                         : 0;
  return cut ? Fsubstring(prompt, make_fixnum(0), make_fixnum(SCHARS(prompt) - cut)) : prompt;
}

DEFUN("read-buffer", Fread_buffer, Sread_buffer, 1, 4, 0,
      "Read a buffer name after showing PROMPT (best ended by \": \") and return it.\n"
      "DEF is the default: a buffer, a name or a list of names.  REQUIRE-MATCH as\n"
      "for `completing-read'; PREDICATE, when non-nil, narrows the choice.  When\n"
      "`read-buffer-function' is non-nil, it is called to do the reading.")
(lisp_object prompt, lisp_object def, lisp_object require_match, lisp_object predicate) {
  ptrdiff_t count = specpdl_depth();
  if (BUFFERP(def)) def = BVAR(XBUFFER(def), name);
  specbind(Qcompletion_ignore_case, read_buffer_completion_ignore_case ? Qt : Qnil);
  lisp_object result;
  if (!NILP(Vread_buffer_function)) {
    // A reading function written for three arguments keeps working as long as no predicate is
    // given.
    result = NILP(predicate) ? call3(Vread_buffer_function, prompt, def, require_match)
                             : call(Vread_buffer_function, prompt, def, require_match, predicate);
  } else {
    // The default is shown in the prompt only on this path; a custom reading function gets the
    // prompt untouched and can format it itself.
    if (!NILP(def)) {
      if (STRINGP(prompt)) prompt = trim_prompt(prompt);
      prompt = call2(Qformat_prompt, prompt, CONSP(def) ? XCAR(def) : def);
    }
    lisp_object args[] = {prompt, Qinternal_complete_buffer, predicate, require_match, Qnil,
                          Qbuffer_name_history, def, Qnil};
    result = Fcompleting_read(8, args);
  }
  return unbind_to(count, result);
}

DEFUN("completing-read", Fcompleting_read, Scompleting_read, 2, MANY, 0,
      "Read a string in the minibuffer, offering completion against COLLECTION.\n"
      "The arguments PROMPT COLLECTION &optional PREDICATE REQUIRE-MATCH\n"
      "INITIAL-INPUT HIST DEF INHERIT-INPUT-METHOD are all passed to\n"
      "`completing-read-function', which does the reading.")
(ptrdiff_t nargs, lisp_object *args) {
  // MANY sets no upper limit, so the limit of eight arguments is checked by hand; it also keeps
  // the copy below within its array.
  if (nargs > 8) xsignal2(Qwrong_number_of_arguments, Qcompleting_read, make_fixnum(nargs));
  // Slot 0 is the function and slots 1 to 8 its arguments. Missing ones are passed as nil, so the
  // function receives eight in every case.
  lisp_object full[9] = {symbol_value_or_nil(Qcompleting_read_function)};
  for (ptrdiff_t i = 0; i < 8; i++) full[i + 1] = i < nargs ? args[i] : Qnil;
  return Ffuncall(9, full);
}

DEFUN("minibuffer-depth", Fminibuffer_depth, Sminibuffer_depth, 0, 0, 0,
      "Return how many minibuffers are active now, 0 when none is.")
() { return make_fixnum(minibuf_level); }

DEFUN("minibuffer-prompt", Fminibuffer_prompt, Sminibuffer_prompt, 0, 0, 0,
      "Return the prompt of the minibuffer now active, or nil when there is none.")
() { return NILP(minibuf_prompt) ? Qnil : Fcopy_sequence(minibuf_prompt); }

DEFUN("minibuffer-prompt-end", Fminibuffer_prompt_end, Sminibuffer_prompt_end, 0, 0, 0,
      "Return the position just after the prompt in the current minibuffer;\n"
      "(point-min) when the current buffer is not a minibuffer.")
() {
  lisp_object beg = make_fixnum(BEGV);
  // Membership is enough here: an expired or inactive minibuffer counts as well.
  if (NILP(Fmemq(Fcurrent_buffer(), Vminibuffer_list))) return beg;
  lisp_object end = Ffield_end(beg, Qnil, Qnil);
  // Tells an empty prompt from empty input. With no prompt and "abc" typed, the field reaches the
  // end, position 4, but position 1 has no field property, so 1 is returned. With the prompt "x: "
  // and nothing typed, the end is also 4, and the property makes 4 the answer.
  if (XFIXNUM(end) == ZV && NILP(Fget_char_property(beg, Qfield, Qnil))) return beg;
  return end;
}

DEFUN("minibuffer-contents", Fminibuffer_contents, Sminibuffer_contents, 0, 0, 0,
      "Return the text typed in the current minibuffer, after its prompt.\n"
      "In a buffer that is no minibuffer, return all of its text.")
() { return make_buffer_string(XFIXNUM(Fminibuffer_prompt_end()), ZV, true); }

DEFUN("minibuffer-contents-no-properties", Fminibuffer_contents_no_properties,
      Sminibuffer_contents_no_properties, 0, 0, 0,
      "Like `minibuffer-contents', with the text properties left out.")
() { return make_buffer_string(XFIXNUM(Fminibuffer_prompt_end()), ZV, false); }

DEFUN("minibufferp", Fminibufferp, Sminibufferp, 0, 2, 0,
      "Return t when BUFFER (default the current buffer; a name is looked up)\n"
      "is a minibuffer.  With LIVE, only an active minibuffer counts.")
(lisp_object buffer, lisp_object live) {
  if (NILP(buffer)) buffer = Fcurrent_buffer();
  else if (STRINGP(buffer)) {
    buffer = Fget_buffer(buffer);
    // An unknown name gives nil, whereas an argument that is neither a buffer, a string nor nil
    // signals in the check below.
    if (NILP(buffer)) return Qnil;
  }
  CHECK_BUFFER(buffer);
  // With LIVE, slot 0 and the depths already left do not count; without it, membership in the list
  // suffices.
  if (!NILP(live)) return live_minibuffer_p(buffer) ? Qt : Qnil;
  return NILP(Fmemq(buffer, Vminibuffer_list)) ? Qnil : Qt;
}

DEFUN("active-minibuffer-window", Factive_minibuffer_window, Sactive_minibuffer_window, 0, 0, 0,
      "Return the window of the minibuffer being read in, or nil.")
() {
  if (minibuf_level == 0) return Qnil;
  lisp_object innermost = nth_minibuffer(minibuf_level), tail, f;
  FOR_EACH_FRAME(tail, f) {
    lisp_object mini = XFRAME(f)->minibuffer_window;
    if (FRAME_LIVE_P(XFRAME(f)) && WINDOW_LIVE_P(mini) && EQ(XWINDOW(mini)->contents, innermost)) return mini;
  }
  // Reached when no frame displays the innermost minibuffer in its minibuffer window, for instance
  // after that window was given another buffer.
  return minibuf_window;
}

DEFUN("set-minibuffer-window", Fset_minibuffer_window, Sset_minibuffer_window, 1, 1, 0,
      "Make WINDOW the minibuffer window to use, which matters when text is\n"
      "put in the minibuffer other than through the reading functions.")
(lisp_object window) {
  CHECK_WINDOW(window);
  if (!XWINDOW(window)->is_mini_window) error("Window is not a minibuffer window");
  minibuf_window = window;
  return window;
}

DEFUN("innermost-minibuffer-p", Finnermost_minibuffer_p, Sinnermost_minibuffer_p, 0, 1, 0,
      "Return t if BUFFER (nil: the current buffer) is the deepest active\n"
      "minibuffer.")
(lisp_object buffer) {
  if (NILP(buffer)) buffer = Fcurrent_buffer();
  // The level test matters at depth 0, where the lookup gives the inactive minibuffer, which would
  // otherwise pass.
  return minibuf_level > 0 && EQ(nth_minibuffer(minibuf_level), buffer) ? Qt : Qnil;
}

DEFUN("minibuffer-innermost-command-loop-p", Fminibuffer_innermost_command_loop_p,
      Sminibuffer_innermost_command_loop_p, 0, 1, 0,
      "Return t if BUFFER (nil: the current buffer) is a minibuffer that belongs\n"
      "to the command loop now running.")
(lisp_object buffer) {
  intmax_t depth = this_minibuffer_depth(buffer);
  if (depth == 0) return Qnil;
  // Compares the level stored on entry with the one now running. A minibuffer opened at top level
  // stores 0, and inside it the recursion depth 1 minus one minibuffer is 0 again, so t. A
  // recursive edit started from there makes it 2 - 1 = 1, so nil.
  lisp_object level = Fnth(make_fixnum(depth), Vcommand_loop_level_list);
  return FIXNUMP(level) && XFIXNUM(level) == current_command_loop_level() ? Qt : Qnil;
}

DEFUN("abort-minibuffers", Fabort_minibuffers, Sabort_minibuffers, 0, 0, "",
      "Quit the current minibuffer.  When deeper minibuffers are active inside\n"
      "it, ask first, since they are quit too.")
() {
  intmax_t depth = this_minibuffer_depth(Qnil);
  if (depth == 0) error("Not in a minibuffer");
  if (NILP(Fminibuffer_innermost_command_loop_p(Qnil))) error("Not in most nested command loop");
  if (depth < minibuf_level) {
    // Counts the current minibuffer too: at depth 2 with three active, 3 - 2 + 1 = 2 levels are
    // left. Answering no leaves everything as it was.
    lisp_object levels = make_fixnum(minibuf_level - depth + 1);
    lisp_object fmt[] = {build_string("Abort %s minibuffer levels? "), levels};
    if (!NILP(Fyes_or_no_p(Fformat(2, fmt)))) call1(Qminibuffer_quit_recursive_edit, levels);
  } else
    call0(Qminibuffer_quit_recursive_edit);
  return Qnil;
}

// --- Start-up -------------------------------------------------------------------------

static void init_minibuf_once_for_pdumper() {
  // Registered to run now and again after a dump is loaded, so no minibuffer or saved state from
  // the dumping session is taken for an active one.
  Vminibuffer_list = Vcommand_loop_level_list = Qnil;
  minibuf_level = 0;
  minibuf_prompt = minibuf_save_list = last_minibuf_string = Qnil;
}

void init_minibuf_once() {
  staticpro(&Vminibuffer_list);
  staticpro(&Vcommand_loop_level_list);
  pdumper_do_now_and_after_load(init_minibuf_once_for_pdumper);
  get_minibuffer(0);
}

static void syms_of_minibuf_completion();

void syms_of_minibuf() {
  syms_of_minibuf_completion();
  staticpro(&minibuf_prompt);
  staticpro(&minibuf_save_list);
  staticpro(&last_minibuf_string);
  staticpro(&MB_frame);
  staticpro(&exp_MB_frame);
  MB_frame = exp_MB_frame = Qnil;

  DEFSYM(Qminibuffer_default, "minibuffer-default");
  Fset(Qminibuffer_default, Qnil);
  DEFSYM(Qcustom_variable_history, "custom-variable-history");
  Fset(Qcustom_variable_history, Qnil);
  DEFSYM(Qbuffer_name_history, "buffer-name-history");
  Fset(Qbuffer_name_history, Qnil);
  DEFSYM(Qminibuffer_history, "minibuffer-history");
  DEFSYM(Qminibuffer_mode, "minibuffer-mode");
  DEFSYM(Qminibuffer_inactive_mode, "minibuffer-inactive-mode");
  DEFSYM(Qminibuffer_quit_recursive_edit, "minibuffer-quit-recursive-edit");
  DEFSYM(Qpush_window_buffer_onto_prev, "push-window-buffer-onto-prev");
  DEFSYM(Qselect_frame_set_input_focus, "select-frame-set-input-focus");
  DEFSYM(Qadd_to_history, "add-to-history");
  DEFSYM(Qformat_prompt, "format-prompt");
  DEFSYM(Qinternal_complete_buffer, "internal-complete-buffer");
  DEFSYM(Qcustom_variable_p, "custom-variable-p");
  DEFSYM(Qcommandp, "commandp");
  DEFSYM(Qactivate_input_method, "activate-input-method");
  DEFSYM(Qcurrent_input_method, "current-input-method");
  DEFSYM(Qminibuffer_exit, "minibuffer-exit");
  DEFSYM(Qdelete_before, "delete-before");
  DEFSYM(Qiconify_frame, "iconify-frame");
  DEFSYM(Qdelete_frame, "delete-frame");
  DEFSYM(Qcompletion_ignore_case, "completion-ignore-case");
  DEFSYM(Qminibuffer_completion_table, "minibuffer-completion-table");
  DEFSYM(Qminibuffer_completing_file_name, "minibuffer-completing-file-name");
  DEFSYM(Qminibuffer_follows_selected_frame, "minibuffer-follows-selected-frame");
  DEFSYM(Qminibuffer_setup_hook, "minibuffer-setup-hook");
  DEFSYM(Qminibuffer_exit_hook, "minibuffer-exit-hook");
  DEFSYM(Qappend, "append");
  DEFSYM(Qcompleting_read_function, "completing-read-function");

  DEFVAR_LISP("read-expression-history", Vread_expression_history,
              "History list of the Lisp expressions read for evaluation.");
  Vread_expression_history = Qnil;
  DEFVAR_LISP("read-buffer-function", Vread_buffer_function,
              "When non-nil, the function `read-buffer' hands its work to.\n"
              "It is called with the arguments of `read-buffer', PREDICATE only when non-nil.");
  Vread_buffer_function = Qnil;
  DEFVAR_LISP("minibuffer-follows-selected-frame", Vminibuffer_follows_selected_frame,
              "Where an active minibuffer is shown.  t: always on the selected frame.\n"
              "nil: only on the frame it was opened in.  Anything else: it moves to\n"
              "another frame once a minibuffer is used there.");
  Vminibuffer_follows_selected_frame = Qt;
  DEFVAR_BOOL("read-buffer-completion-ignore-case", read_buffer_completion_ignore_case,
              "When non-nil, case does not matter in completing buffer names.");
  read_buffer_completion_ignore_case = false;
  DEFVAR_LISP("minibuffer-setup-hook", Vminibuffer_setup_hook, "Functions called whenever a minibuffer is entered.");
  Vminibuffer_setup_hook = Qnil;
  DEFVAR_LISP("minibuffer-exit-hook", Vminibuffer_exit_hook, "Functions called whenever a minibuffer is left.");
  Vminibuffer_exit_hook = Qnil;
  DEFVAR_LISP("history-length", Vhistory_length,
              "How many elements a history list keeps at most; t means no limit.\n"
              "The `history-length' property of a history variable overrides it for that\n"
              "variable.");
  Vhistory_length = make_fixnum(100);
  DEFVAR_BOOL("history-delete-duplicates", history_delete_duplicates,
              "When non-nil, adding to a history list removes earlier equal elements.");
  history_delete_duplicates = false;
  DEFVAR_LISP("history-add-new-input", Vhistory_add_new_input,
              "When non-nil, input read in the minibuffer is added to its history list.");
  Vhistory_add_new_input = Qt;
  DEFVAR_BOOL("completion-ignore-case", completion_ignore_case,
              "When non-nil, completion treats upper and lower case as equal.\n"
              "Buffer names have their own option, `read-buffer-completion-ignore-case'.");
  completion_ignore_case = false;
  DEFVAR_BOOL("enable-recursive-minibuffers", enable_recursive_minibuffers,
              "When non-nil, a minibuffer may be opened while another is active.");
  enable_recursive_minibuffers = false;
  DEFVAR_LISP("minibuffer-completion-table", Vminibuffer_completion_table,
              "The collection the minibuffer now completes against.");
  Vminibuffer_completion_table = Qnil;
  DEFVAR_LISP("minibuffer-completion-predicate", Vminibuffer_completion_predicate,
              "The PREDICATE given to the `completing-read' now running.");
  Vminibuffer_completion_predicate = Qnil;
  DEFVAR_LISP("minibuffer-completion-confirm", Vminibuffer_completion_confirm,
              "Whether leaving the minibuffer needs a completed or confirmed input.");
  Vminibuffer_completion_confirm = Qnil;
  DEFVAR_LISP("minibuffer-completing-file-name", Vminibuffer_completing_file_name,
              "Non-nil while the minibuffer completes a file name.");
  Vminibuffer_completing_file_name = Qnil;
  DEFVAR_LISP("minibuffer-help-form", Vminibuffer_help_form, "What `help-form' is bound to while the minibuffer reads.");
  Vminibuffer_help_form = Qnil;
  DEFVAR_LISP("minibuffer-history-variable", Vminibuffer_history_variable,
              "The history list symbol that minibuffer input goes to.");
  // A number and not a symbol, so outside a read it names no history list.
  Vminibuffer_history_variable = make_fixnum(0);
  DEFVAR_LISP("minibuffer-history-position", Vminibuffer_history_position,
              "Which element of the history list the minibuffer shows now.");
  Vminibuffer_history_position = Qnil;
  DEFVAR_BOOL("minibuffer-auto-raise", minibuffer_auto_raise,
              "When non-nil, entering the minibuffer raises its frame.");
  minibuffer_auto_raise = false;
  DEFVAR_LISP("completion-regexp-list", Vcompletion_regexp_list,
              "Regexps that every completion candidate must match, with\n"
              "`case-fold-search' bound to `completion-ignore-case'.");
  Vcompletion_regexp_list = Qnil;
  DEFVAR_BOOL("minibuffer-allow-text-properties", minibuffer_allow_text_properties,
              "When non-nil, `read-from-minibuffer' keeps the text properties of the input.");
  minibuffer_allow_text_properties = false;
  DEFVAR_LISP("minibuffer-prompt-properties", Vminibuffer_prompt_properties,
              "Extra text properties given to minibuffer prompts, besides the `field'\n"
              "property and the stickiness ones.");
  // Makes the prompt read-only by default, which is why the code here that erases a minibuffer
  // binds inhibit-read-only first.
  Vminibuffer_prompt_properties = list2(Qread_only, Qt);
  DEFVAR_LISP("read-hide-char", Vread_hide_char,
              "When a character, it is echoed in place of each character typed in\n"
              "batch mode.  Meant to be bound, never set globally.");
  Vread_hide_char = Qnil;
  DEFVAR_BOOL("inhibit-interaction", inhibit_interaction,
              "When non-nil, asking the user anything signals `inhibited-interaction'\n"
              "instead, for instance in `read-from-minibuffer'.  Meant to be bound\n"
              "where no one can answer.");
  inhibit_interaction = false;
  DEFVAR_BOOL("read-minibuffer-restore-windows", read_minibuffer_restore_windows,
              "When non-nil, leaving the minibuffer puts back the window layout it\n"
              "found.");
  read_minibuffer_restore_windows = true;
}

// ---- Completion ---------------------------------------------------------------------
// The native core of completion: candidates drawn from a list, an obarray,
// a hash table or a function, filtered by a prefix, `completion-regexp-list'
// and a predicate.

namespace {

enum collection_kind { COLLECTION_LIST, COLLECTION_OBARRAY, COLLECTION_HASH_TABLE, COLLECTION_FUNCTION };

// A plain vector stands for the obarray in its slot 0 (check_obarray signals otherwise).
collection_kind classify_collection(lisp_object *collection) {
  // Tested before the other kinds, and the caller's variable is replaced, so later code can treat
  // the collection as a real obarray.
  if (OBARRAYP(*collection) || VECTORP(*collection)) {
    *collection = check_obarray(*collection);
    return COLLECTION_OBARRAY;
  }
  if (HASH_TABLE_P(*collection)) return COLLECTION_HASH_TABLE;
  // A function in list form, such as a lambda expression, is a cons as well, so it has to be told
  // apart from a list of candidates. nil is the empty list and offers nothing.
  if (NILP(*collection) || (CONSP(*collection) && !FUNCTIONP(*collection))) return COLLECTION_LIST;
  return COLLECTION_FUNCTION;
}

// One walk over the candidates of a list, obarray or hash table.  Each
// step re-reads the collection, since a predicate may change it.
struct candidate_walk {
  collection_kind kind;
  lisp_object collection;
  lisp_object tail;        // list: the elements still to visit
  ptrdiff_t index = 0;     // obarray: the bucket; hash table: the entry
  lisp_object chain = Qnil;  // obarray: the next symbol of the bucket, nil at its end
  // The element is what a predicate receives, the name is what gets compared, and the value is
  // filled in for hash tables alone.
  lisp_object element = Qnil, name = Qnil, value = Qnil;

  candidate_walk(collection_kind k, lisp_object c) : kind(k), collection(c), tail(c) {}

  // The name of a candidate object: a string, a symbol's name, else nil.
  static lisp_object candidate_name(lisp_object object) {
    // nil is a symbol, so a nil element is a candidate named "nil". A nil result means that the
    // object has no name and is to be skipped.
    if (SYMBOLP(object)) return SYMBOL_NAME(strip_symbol(object));
    return STRINGP(object) ? object : Qnil;
  }

  // Advance to the next candidate with a name; false at the end.
  bool next() {
    // Each kind advances its own position before returning, so calling again goes on with the
    // following candidate and never repeats one.
    switch (kind) {
      case COLLECTION_LIST:
        while (CONSP(tail)) {
          element = XCAR(tail);
          tail = XCDR(tail);
          name = candidate_name(CONSP(element) ? XCAR(element) : element);
          if (!NILP(name)) return true;
        }
        return false;
      case COLLECTION_OBARRAY: {
        lisp_obarray *o = XOBARRAY(collection);
        // An empty bucket holds no symbol, so the loop goes on until a bucket supplies a chain or
        // the buckets run out.
        while (NILP(chain)) {
          if (index >= obarray_size(o)) return false;
          lisp_object head = o->buckets[index++];
          if (BARE_SYMBOL_P(head)) chain = head;
        }
        element = chain;
        lisp_symbol *next_symbol = XBARE_SYMBOL(chain)->next;
        // The chain is moved on before the caller sees the element, so the walk no longer needs
        // the current symbol's link when a predicate runs.
        chain = next_symbol ? make_lisp_symbol(next_symbol) : Qnil;
        name = SYMBOL_NAME(element);
        return true;
      }
      case COLLECTION_HASH_TABLE: {
        lisp_hash_table *h = XHASH_TABLE(collection);
        while (index < HASH_TABLE_SIZE(h)) {
          lisp_object key = HASH_KEY(h, index);
          value = HASH_VALUE(h, index);
          // Advanced before the entry is tested, since the continue below would otherwise look at
          // the same unused entry forever.
          index++;
          if (hash_unused_entry_key_p(key)) continue;
          element = key;
          name = candidate_name(key);
          if (!NILP(name)) return true;
        }
        return false;
      }
      case COLLECTION_FUNCTION: break;
    }
    return false;
  }
};

// The character at *BYTE of S, as a multibyte character; *BYTE moves past it.
inline int next_string_char(lisp_object s, ptrdiff_t *byte, bool multibyte) {
  const unsigned char *p = SDATA(s) + *byte;
  if (!multibyte) {
    ++*byte;
    // A byte from 0x80 up becomes the character Emacs uses for a raw byte, so it compares equal to
    // the same raw byte in a multibyte string and not to a Latin-1 letter.
    return UNIBYTE_TO_CHAR(*p);
  }
  int len;
  int c = string_char_and_length(p, &len);
  *byte += len;
  return c;
}

// `upcase' of ASCII characters, remembered while no Lisp runs (-1: not yet
// known); forgotten at each primitive's start and after each predicate call,
// since Lisp may change the case table or the current buffer.  One per
// thread: each Lisp thread completes in its own buffer.
thread_local int ascii_upcase[128];

// Filling every byte with ones makes each int -1, the mark for an unknown entry.
void forget_ascii_upcase() { std::memset(ascii_upcase, -1, sizeof ascii_upcase); }

// Expects a character code, which is never negative. Codes from 128 up are computed at each call,
// since the cache covers ASCII alone.
int upcase_char(int c) {
  if (c < 128 && ascii_upcase[c] >= 0) return ascii_upcase[c];
  int up = int(XFIXNUM(casify_object(CASING_UP, make_fixnum(c))));
  if (c < 128) ascii_upcase[c] = up;
  return up;
}

// How many of the first LIMIT characters of A and B agree, compared as
// `compare-strings' compares them (after `upcase' when FOLD).
ptrdiff_t common_prefix_length(lisp_object a, lisp_object b, ptrdiff_t limit, bool fold) {
  // Clipped to the shorter string, so callers may pass any limit. With folding, "Foo" and "foobar"
  // agree in 3 characters, without it in 0.
  limit = std::min<ptrdiff_t>(limit, std::min(SCHARS(a), SCHARS(b)));
  // A multibyte string with as many characters as bytes is all ASCII and can be indexed by byte,
  // which lets the simpler loop serve it.
  bool ma = STRING_MULTIBYTE(a) && SCHARS(a) != SBYTES(a), mb = STRING_MULTIBYTE(b) && SCHARS(b) != SBYTES(b);
  // SDATA is fetched afresh at each step: upcasing may collect, which moves string data.
  if (!ma && !mb) {  // a byte is a character on both sides
    for (ptrdiff_t i = 0; i < limit; i++) {
      int ca = SREF(a, i), cb = SREF(b, i);
      // Equal codes need no upcasing, so the case table is consulted only where the strings
      // differ.
      if (ca != cb && (!fold || upcase_char(UNIBYTE_TO_CHAR(ca)) != upcase_char(UNIBYTE_TO_CHAR(cb)))) return i;
    }
    return limit;
  }
  // Separate byte positions, because the same character index can lie at different offsets in the
  // two strings.
  ptrdiff_t ba = 0, bb = 0;
  for (ptrdiff_t i = 0; i < limit; i++) {
    int ca = next_string_char(a, &ba, ma), cb = next_string_char(b, &bb, mb);
    if (ca != cb && (!fold || upcase_char(ca) != upcase_char(cb))) return i;
  }
  return limit;
}

// Hidden candidates and internal buffers have names starting with a space.
inline bool starts_with_space(lisp_object s) { return SBYTES(s) > 0 && SREF(s, 0) == ' '; }

inline bool strings_equal(lisp_object a, lisp_object b, bool fold) {
  // Compared by characters, so a unibyte and a multibyte string with the same text are equal even
  // where their byte lengths differ.
  return SCHARS(a) == SCHARS(b) && common_prefix_length(a, b, SCHARS(a), fold) == SCHARS(a);
}

}  // namespace

// True when every regexp matches somewhere in STRING; the match is not anchored, and an empty list
// accepts everything. Case folding uses the table of the current buffer.
bool match_regexps(lisp_object string, lisp_object regexps, bool ignore_case) {
  lisp_object translate = ignore_case ? BVAR(current_buffer, canon_table) : Qnil;
  FOR_EACH_TAIL(regexps) {
    lisp_object regexp = XCAR(regexps);
    CHECK_STRING(regexp);
    ptrdiff_t found = fast_string_match_internal(regexp, string, translate);
    // The matcher returns -2 when it ran out of stack, which must not pass for an ordinary failure
    // to match, reported as -1.
    if (found == -2) error("Stack overflow in regexp matcher");
    if (found < 0) return false;
  }
  return true;
}

namespace {

// Does the predicate accept the walk's current candidate?
bool predicate_accepts(lisp_object predicate, const candidate_walk &walk) {
  if (NILP(predicate)) return true;
  // Handled natively, which saves a Lisp call for each symbol when command names are completed.
  if (EQ(predicate, Qcommandp)) return !NILP(Fcommandp(walk.element, Qnil));
  lisp_object accepted = walk.kind == COLLECTION_HASH_TABLE ? call2(predicate, walk.element, walk.value)
                                                            : call1(predicate, walk.element);
  // The predicate may have changed the case table or the current buffer, so the remembered
  // upper-case forms are no longer reliable.
  forget_ascii_upcase();
  return !NILP(accepted);
}

// The test every candidate of `try-completion' and `all-completions' passes:
// STRING as a prefix, then the regexps, then the predicate.
bool candidate_qualifies(lisp_object string, lisp_object predicate, const candidate_walk &walk) {
  lisp_object name = walk.name;
  ptrdiff_t length = SCHARS(string);
  // Cheap tests come first, and the predicate, which may run Lisp, is called only for names that
  // passed the others.
  return SCHARS(name) >= length && common_prefix_length(name, string, length, completion_ignore_case) == length &&
         match_regexps(name, Vcompletion_regexp_list, completion_ignore_case) && predicate_accepts(predicate, walk);
}

}  // namespace

DEFUN("try-completion", Ftry_completion, Stry_completion, 2, 3, 0,
      "Return the longest start shared by the completions of STRING in COLLECTION.\n"
      "COLLECTION is a list of strings, symbols or conses whose cars are, an\n"
      "obarray, a hash table with string or symbol keys, or a function called as\n"
      "(COLLECTION STRING PREDICATE nil) whose value is returned.  A candidate\n"
      "counts when it starts with STRING, matches every regexp of\n"
      "`completion-regexp-list' and satisfies PREDICATE (called with the element,\n"
      "or with a hash table's key and value).  The value is nil when nothing\n"
      "matches, t when STRING is the one exact match, else the common prefix.\n"
      "`completion-ignore-case' non-nil means case does not matter.")
(lisp_object string, lisp_object collection, lisp_object predicate) {
  CHECK_STRING(string);
  forget_ascii_upcase();
  collection_kind kind = classify_collection(&collection);
  if (kind == COLLECTION_FUNCTION) return call3(collection, string, predicate, Qnil);
  bool fold = completion_ignore_case;
  ptrdiff_t length = SCHARS(string);
  lisp_object best = Qnil;
  // The length of the prefix shared by all candidates so far. The best candidate itself can be
  // longer, so the two must not be mixed up.
  ptrdiff_t bestsize = 0;
  // Stops counting at 2, which means two or more different candidates; exact duplicates do not
  // raise it.
  int matchcount = 0;
  candidate_walk walk(kind, collection);
  while (walk.next()) {
    if (!candidate_qualifies(string, predicate, walk)) continue;
    lisp_object elt = walk.name;
    ptrdiff_t eltsize = SCHARS(elt);
    if (NILP(best)) {
      best = elt, bestsize = eltsize, matchcount = 1;
      continue;
    }
    ptrdiff_t compare = std::min(bestsize, eltsize);
    // For "foobar" then "foobaz" completing "fo", the shared size falls from 6 to 5 and the count
    // rises to 2, so the result is "fooba".
    ptrdiff_t matchsize = common_prefix_length(best, elt, compare, fold);
    // Only the representative changes here; the lengths compared below still refer to the old one,
    // so the assignment waits until the end of the step.
    lisp_object new_best = best;
    if (fold) {
      // Prefer an exact match, then a candidate keeping the case the user typed.
      if (matchsize == eltsize && eltsize < SCHARS(best))
        new_best = elt;
      else if ((matchsize == eltsize) == (matchsize == SCHARS(best)) &&
               common_prefix_length(elt, string, length, false) == length &&
               common_prefix_length(best, string, length, false) != length)
        new_best = elt;
    }
    // A repeated "foo" agrees over its full length and keeps the count at 1, which still allows
    // the answer t. Any difference in length or text counts as another candidate.
    if (eltsize != bestsize || matchsize != bestsize)
      matchcount = std::min(matchcount + 1, 2);
    else if (fold && common_prefix_length(best, elt, compare, false) != compare)
      matchcount = std::min(matchcount + 1, 2);  // the same text in another case
    best = new_best;
    bestsize = matchsize;
    // Case matters and two candidates part at STRING's end: nothing can be added.
    if (bestsize <= length && !fold && matchcount > 1) break;
  }
  if (NILP(best)) return Qnil;
  // Nothing can be added to what was typed, so the user's own spelling is returned: "FO" against
  // "foo" and "fob" stays "FO" and is not turned into "fo".
  if (fold && bestsize == length && SCHARS(best) > bestsize) return string;
  // Equality respects case even when folding. "Foo" against the single candidate "foo" therefore
  // gives not t but "foo", which corrects the spelling.
  if (matchcount == 1 && !NILP(Fequal(best, string))) return Qt;
  return Fsubstring(best, make_fixnum(0), make_fixnum(bestsize));
}

DEFUN("all-completions", Fall_completions, Sall_completions, 2, 4, 0,
      "Return the list of the completions of STRING in COLLECTION, in its order.\n"
      "COLLECTION and PREDICATE are as for `try-completion'; a function is called\n"
      "with the action t.  With HIDE-SPACES non-nil, candidates starting with a\n"
      "space are left out unless STRING starts with one.")
(lisp_object string, lisp_object collection, lisp_object predicate, lisp_object hide_spaces) {
  CHECK_STRING(string);
  forget_ascii_upcase();
  collection_kind kind = classify_collection(&collection);
  if (kind == COLLECTION_FUNCTION) return call3(collection, string, predicate, Qt);
  // Typing a leading space asks for the hidden names, so the filter is then off.
  bool hide = !NILP(hide_spaces) && !starts_with_space(string);
  lisp_object found = Qnil;
  candidate_walk walk(kind, collection);
  while (walk.next()) {
    if (hide && starts_with_space(walk.name)) continue;
    // Collected in reverse and turned round at the end. The names are returned, not the elements,
    // so symbols come out as strings.
    if (candidate_qualifies(string, predicate, walk)) found = Fcons(walk.name, found);
  }
  return Fnreverse(found);
}

lisp_object assoc_string(lisp_object key, lisp_object list, bool case_fold) {
  // Needed here as well, since native code can call this function directly and the cache may stem
  // from another buffer.
  forget_ascii_upcase();
  if (SYMBOLP(key)) key = SYMBOL_NAME(strip_symbol(key));
  for (; CONSP(list); list = XCDR(list)) {
    lisp_object element = XCAR(list);
    lisp_object name = candidate_walk::candidate_name(CONSP(element) ? XCAR(element) : element);
    if (!NILP(name)) {
      // Checked inside the loop, so a key of the wrong type goes unnoticed when the list has no
      // named element.
      CHECK_STRING(key);
      if (strings_equal(name, key, case_fold)) return element;
    }
    // Lets the user break off the search in a very long or circular list.
    maybe_quit();
  }
  return Qnil;
}

DEFUN("assoc-string", Fassoc_string, Sassoc_string, 2, 3, 0,
      "Return the first element of LIST whose name is KEY: a cons is named by\n"
      "its car, another element by itself; symbols stand for their names and\n"
      "elements named by neither are skipped.  CASE-FOLD non-nil means case is\n"
      "ignored.")
(lisp_object key, lisp_object list, lisp_object case_fold) {
  return assoc_string(key, list, !NILP(case_fold));
}

DEFUN("test-completion", Ftest_completion, Stest_completion, 2, 3, 0,
      "Return non-nil when STRING is itself one of the completions in COLLECTION.\n"
      "COLLECTION and PREDICATE are as for `try-completion'; a function is called\n"
      "with the action `lambda'.  STRING must also match every regexp of\n"
      "`completion-regexp-list'; the value is then t without PREDICATE, else what\n"
      "PREDICATE returns for the element found.")
(lisp_object string, lisp_object collection, lisp_object predicate) {
  CHECK_STRING(string);
  forget_ascii_upcase();
  bool fold = completion_ignore_case;
  collection_kind kind = classify_collection(&collection);
  lisp_object element = Qnil, value = Qnil;
  switch (kind) {
    case COLLECTION_LIST:
      element = assoc_string(string, collection, fold);
      if (NILP(element)) return Qnil;
      break;
    case COLLECTION_OBARRAY: {
      // The lookup is exact and quick. Something other than a symbol means no such name, which
      // settles the matter unless case is ignored; then the walk looks for a name equal apart from
      // case.
      element = oblookup(collection, SSDATA(string), SCHARS(string), SBYTES(string));
      if (!BARE_SYMBOL_P(element)) {
        if (!fold) return Qnil;
        candidate_walk walk(kind, collection);
        do
          if (!walk.next()) return Qnil;
        while (!strings_equal(walk.name, string, true));
        element = walk.element;
      }
      break;
    }
    case COLLECTION_HASH_TABLE: {
      // Finds string keys directly if the table's test compares contents. Symbol keys, another
      // spelling or an identity test make it miss, and the walk below then compares by name.
      ptrdiff_t i = hash_lookup(XHASH_TABLE(collection), string);  // a user test may run Lisp
      forget_ascii_upcase();
      if (i >= 0) {
        element = HASH_KEY(XHASH_TABLE(collection), i), value = HASH_VALUE(XHASH_TABLE(collection), i);
      } else {
        candidate_walk walk(kind, collection);
        do
          if (!walk.next()) return Qnil;
        while (!strings_equal(walk.name, string, fold));
        element = walk.element, value = walk.value;
      }
      break;
    }
    case COLLECTION_FUNCTION: return call3(collection, string, predicate, Qlambda);
  }
  // Tests STRING itself and not the element found. A function collection has returned already and
  // applies such rules on its own.
  if (!match_regexps(string, Vcompletion_regexp_list, fold)) return Qnil;
  if (NILP(predicate)) return Qt;
  // The predicate gets the element from the collection, not STRING, so it sees a symbol or a cons
  // where the collection has one.
  return kind == COLLECTION_HASH_TABLE ? call2(predicate, element, value) : call1(predicate, element);
}

DEFUN("internal-complete-buffer", Finternal_complete_buffer, Sinternal_complete_buffer, 3, 3, 0,
      "Complete STRING against the names of the buffers, as a completion table.\n"
      "PREDICATE is as in `try-completion'.  FLAG nil does `try-completion', t\n"
      "`all-completions' (leaving out internal buffers, whose names start with a\n"
      "space, for an empty STRING unless every buffer is one), `lambda'\n"
      "`test-completion', and `metadata' gives the metadata.")
(lisp_object string, lisp_object predicate, lisp_object flag) {
  if (NILP(flag)) return Ftry_completion(string, Vbuffer_alist, predicate);
  if (EQ(flag, Qt)) {
    lisp_object res = Fall_completions(string, Vbuffer_alist, predicate, Qnil);
    // Once something has been typed, internal buffers are kept; they are filtered only for empty
    // input.
    if (SCHARS(string) > 0) return res;
    lisp_object kept = res;
    while (CONSP(kept) && starts_with_space(XCAR(kept))) kept = XCDR(kept);
    if (NILP(kept))  // only internal buffers matched: all of them when there is nothing else
      return XFIXNUM(Flength(res)) == XFIXNUM(Flength(Vbuffer_alist)) ? res : Qnil;
    // Unlinks internal names after the first kept one. The position stays put after a removal, so
    // several in a row all go. The cells were newly made by all-completions, so changing them
    // affects no other list.
    for (lisp_object prev = kept; CONSP(XCDR(prev));) {
      if (starts_with_space(XCAR(XCDR(prev)))) XSETCDR(prev, XCDR(XCDR(prev)));
      else prev = XCDR(prev);
    }
    return kept;
  }
  if (EQ(flag, Qlambda)) return Ftest_completion(string, Vbuffer_alist, predicate);
  // identity as the cycling sort function keeps the candidates in the order they were given.
  if (EQ(flag, Qmetadata))
    return list3(Qmetadata, Fcons(Qcategory, Qbuffer), Fcons(Qcycle_sort_function, Qidentity));
  // Other requests a completion table can receive, such as the one for boundaries, get nil and so
  // the default treatment.
  return Qnil;
}

static void syms_of_minibuf_completion() {
  DEFSYM(Qcommandp, "commandp");
  DEFSYM(Qmetadata, "metadata");
  DEFSYM(Qcategory, "category");
  DEFSYM(Qcycle_sort_function, "cycle-sort-function");
}
