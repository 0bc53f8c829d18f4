// The echo area's two buffers and the message entry points, the message log
// (by default "*Messages*", repeats collapsed, trimmed to `message-log-max'
// lines) and the stack of messages saved around temporary ones.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "coding.h"
#include "data.h"
#include "dispnew.h"
#include "doprnt.h"
#include "editfns.h"
#include "eval.h"
#include "frame.h"
#include "insdel.h"
#include "keyboard.h"
#include "minibuf.h"
#include "print.h"
#include "rerid.h"
#include "search.h"
#include "sysdep.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"

// Slot 0: the buffer of the current message; slot 1: the one displayed last.
static lisp_object echo_buffer[2], echo_area_buffer[2];
lisp_object echo_area_window;
// message_buf_print is true while printed output is being collected in the echo area.
// setup_echo_area_for_printing then appends instead of starting afresh, and storing or clearing a
// message resets it.
bool message_cleared_p, message_buf_print, display_last_displayed_message_p;
// Carries the multibyteness of the string from set_message to set_message_1, whose callback
// arguments have no room for it.
static bool message_enable_multibyte;
// The save vector is a one-entry cache. It is nil while a with_echo_area_buffer call holds it, so
// a nested call allocates its own.
static lisp_object Vwith_echo_area_save_vector, Vmessage_stack;
// These hold point and the narrowing of the log buffer during message_dolog. They are allocated
// once and point nowhere between calls.
static lisp_object message_dolog_marker1, message_dolog_marker2, message_dolog_marker3;
static bool message_log_need_newline;

// --- The message log ------------------------------------------------------------------------

// How the new line starting at THIS_BOL_BYTE repeats the one at PREV_BOL_BYTE:
// 0 keep both, 1 the new one replaces the old, N > 1 the old one said it N - 1 times.
static intmax_t message_log_check_duplicate(intptr_t prev_bol_byte, intptr_t this_bol_byte) {
  // The new line's closing newline is already in the buffer, and the 1 leaves it out of the
  // length.
  intptr_t len = Z_BYTE - 1 - this_bol_byte;
  bool seen_dots = false;
  // The new line holds no newline of its own, so the comparison stops at the latest on the newline
  // that ends the previous line.
  for (intptr_t i = 0; i < len; i++) {
    // With "Loading x..." before "Loading x...done", the dots are seen at i = 12. The next
    // comparison, newline against 'd', differs and the result is 1. Without dots in the common
    // part, a difference gives 0.
    if (i >= 3 && FETCH_BYTE(prev_bol_byte + i - 3) == '.' && FETCH_BYTE(prev_bol_byte + i - 2) == '.' &&
        FETCH_BYTE(prev_bol_byte + i - 1) == '.')
      seen_dots = true;  // a progress message is replaced by its completion
    if (FETCH_BYTE(prev_bol_byte + i) != FETCH_BYTE(this_bol_byte + i)) return seen_dots;
  }
  // The whole new line matched a prefix of the old one. What follows that prefix decides: a
  // newline means an exact repeat, " [" may begin a repeat count.
  intptr_t p = prev_bol_byte + len;
  if (FETCH_BYTE(p) == '\n') return 2;
  if (p + 2 >= this_bol_byte || FETCH_BYTE(p) != ' ' || FETCH_BYTE(p + 1) != '[') return 0;
  // The count and " times]\n" lie before the new line; copy them to read the number.
  char tail[48];
  intptr_t n = 0;
  // Stops at the new line or after 47 bytes, which leaves room for the terminator that strtoimax
  // and strncmp rely on.
  for (intptr_t q = p + 2; q < this_bol_byte && n < intptr_t(sizeof tail) - 1; q++) tail[n++] = char(FETCH_BYTE(q));
  tail[n] = '\0';
  char *end;
  intmax_t count = std::strtoimax(tail, &end, 10);
  // The old line must end right after the count, so "Saved [3 times]" followed by "Saved" gives 4.
  // The upper bound keeps count + 1 from overflowing.
  if (0 < count && count < INTMAX_MAX && std::strncmp(end, " times]\n", 8) == 0) return count + 1;
  return 0;
}

// Insert NBYTES of M at Z, converting between unibyte and multibyte text as needed.
static void message_log_insert(const char *m, ptrdiff_t nbytes, bool multibyte) {
  const unsigned char *msg = reinterpret_cast<const unsigned char *>(m);
  bool buffer_multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  // Each character shrinks to one byte here, so the source advances by the character's encoded
  // length while the buffer grows by 1.
  if (multibyte && !buffer_multibyte) {
    for (ptrdiff_t i = 0; i < nbytes;) {
      int len;
      int c = string_char_and_length(msg + i, &len);
      char byte = char(CHAR_TO_BYTE8(c));
      insert_1_both(&byte, 1, 1, true, false, false);
      i += len;
    }
  } else if (!multibyte && buffer_multibyte) {
    // The reverse case: each byte becomes one character that may take several bytes, hence the
    // separate character and byte counts passed on.
    for (ptrdiff_t i = 0; i < nbytes; i++) {
      unsigned char str[MAX_MULTIBYTE_LENGTH];
      int len = CHAR_STRING(UNIBYTE_TO_CHAR(msg[i]), str);
      insert_1_both(reinterpret_cast<char *>(str), 1, len, true, false, false);
    }
  } else if (nbytes > 0) {
    ptrdiff_t nchars = multibyte ? chars_in_text(msg, nbytes) : nbytes;
    insert_1_both(m, nchars, nbytes, true, false, false);
  }
}

// End the line just inserted at Z: fold it into a repeat of the line before,
// then keep only the last `message-log-max' lines.
static void message_log_end_line() {
  ptrdiff_t count = specpdl_depth();
  // Modification hooks stay off for every edit below, up to the unbind_to at the end.
  specbind(Qinhibit_modification_hooks, Qt);
  insert_1_both("\n", 1, 1, true, false, false);
  // Counting back two newlines passes the one just inserted and stops after the one before it,
  // which is the start of the new line, or at BEG if there is none. Text with embedded newlines is
  // therefore compared by its last line only.
  scan_newline(Z, Z_BYTE, BEG, BEG_BYTE, -2, false);
  intptr_t this_bol = PT, this_bol_byte = PT_BYTE;
  if (this_bol > BEG) {
    scan_newline(PT, PT_BYTE, BEG, BEG_BYTE, -2, false);
    intptr_t prev_bol = PT, prev_bol_byte = PT_BYTE;
    intmax_t dups = message_log_check_duplicate(prev_bol_byte, this_bol_byte);
    if (dups) {
      // The older line is the one deleted, so the survivor stays at the end of the log. Three
      // "Saved" messages go from "Saved" to "Saved [2 times]" to "Saved [3 times]".
      del_range_both(prev_bol, prev_bol_byte, this_bol, this_bol_byte, false);
      if (dups > 1) {
        char dupstr[40];
        int duplen = std::snprintf(dupstr, sizeof dupstr, " [%ld times]", long(dups));
        // Z is read again after the deletion; Z - 1 lies just before the final newline, so the
        // count joins the text of the line.
        temp_set_point_both(current_buffer, Z - 1, Z_BYTE - 1);
        insert_1_both(dupstr, duplen, duplen, true, false, true);
      }
    }
  }
  if (FIXNATP(Vmessage_log_max)) {
    // For a limit of 2 this finds the third newline from the end, and everything up to it goes. A
    // limit of 0 empties the log, and with too few lines point lands on BEG and nothing is
    // deleted. A limit that is not a natural number, such as t, never trims.
    scan_newline(Z, Z_BYTE, BEG, BEG_BYTE, -XFIXNUM(Vmessage_log_max) - 1, false);
    del_range_both(BEG, BEG_BYTE, PT, PT_BYTE, false);
  }
  unbind_to(count, Qnil);
}

// Appends to the log whatever buffer, point and narrowing are in effect, then puts all of them
// back. With NLFLAG false the line stays open, so later text continues it, and neither folding nor
// trimming takes place.
void message_dolog(const char *m, ptrdiff_t nbytes, bool nlflag, bool multibyte) {
  if (!NILP(Vmemory_full) || NILP(Vmessage_log_max)) return;
  int old_windows_or_buffers_changed = windows_or_buffers_changed;
  lisp_object old_deactivate_mark = Vdeactivate_mark;
  buffer *oldbuf = current_buffer;

  if (!STRINGP(Vmessages_buffer_name)) Vmessages_buffer_name = build_string("*Messages*");
  // Must be asked before the buffer is created on the next line, since the mode function is to run
  // only for a new log.
  bool newbuffer = NILP(Fget_buffer(Vmessages_buffer_name));
  Fset_buffer(Fget_buffer_create(Vmessages_buffer_name, Qnil));
  if (newbuffer && !NILP(Ffboundp(Qmessages_buffer_mode))) call0(Qmessages_buffer_mode);

  BVAR(current_buffer, undo_list) = Qt;
  BVAR(current_buffer, cache_long_scans) = Qnil;
  lisp_object buffer = make_lisp_buffer(current_buffer);
  // Markers are used rather than plain positions because folding and trimming delete text in front
  // of them and shift what they refer to.
  set_marker_both(message_dolog_marker1, buffer, PT, PT_BYTE);
  set_marker_both(message_dolog_marker2, buffer, BEGV, BEGV_BYTE);
  set_marker_both(message_dolog_marker3, buffer, ZV, ZV_BYTE);
  // A marker at Z would stay in front of the inserted text, so these flags record that point or
  // the end of the narrowing should move along with the growing log.
  bool point_at_end = PT == Z, zv_at_end = ZV == Z;
  // The insertion goes to the real end of the buffer, so any narrowing is lifted first.
  current_buffer->begv = BEG, current_buffer->begv_byte = BEG_BYTE;
  current_buffer->zv = Z, current_buffer->zv_byte = Z_BYTE;
  temp_set_point_both(current_buffer, Z, Z_BYTE);

  message_log_insert(m, nbytes, multibyte);
  if (nlflag) message_log_end_line();

  current_buffer->begv = marker_position(message_dolog_marker2);
  current_buffer->begv_byte = marker_byte_position(message_dolog_marker2);
  if (zv_at_end)
    current_buffer->zv = Z, current_buffer->zv_byte = Z_BYTE;
  else
    current_buffer->zv = marker_position(message_dolog_marker3),
    current_buffer->zv_byte = marker_byte_position(message_dolog_marker3);
  if (point_at_end)
    temp_set_point_both(current_buffer, Z, Z_BYTE);
  else
    temp_set_point_both(current_buffer, marker_position(message_dolog_marker1),
                        marker_byte_position(message_dolog_marker1));
  // Detached markers no longer have to be adjusted by edits to the log and do not tie it to them.
  detach_marker(message_dolog_marker1);
  detach_marker(message_dolog_marker2);
  detach_marker(message_dolog_marker3);

  // Windows showing the log follow it without making every window count as changed.
  windows_or_buffers_changed = old_windows_or_buffers_changed;
  bset_redisplay(current_buffer);
  if (current_buffer != oldbuf) set_buffer_internal_1(oldbuf);
  // Remembered for message_log_maybe_newline, which closes the open line before unrelated text is
  // logged.
  message_log_need_newline = !nlflag;
  Vdeactivate_mark = old_deactivate_mark;
}

void message_log_maybe_newline() {
  // Empty text with NLFLAG set adds just the newline, and so also folds and trims the line that
  // had been left open.
  if (message_log_need_newline) message_dolog("", 0, true, false);
}

// Log the bytes of the string S as one line; copied first, since logging may
// run `messages-buffer-mode'.
static void log_string(lisp_object s) {
  USE_SAFE_ALLOCA;
  ptrdiff_t nbytes = SBYTES(s);
  char *copy = static_cast<char *>(SAFE_ALLOCA(nbytes + 1));
  std::memcpy(copy, SSDATA(s), nbytes);
  message_dolog(copy, nbytes, true, STRING_MULTIBYTE(s));
  SAFE_FREE();
}

// The Lisp arguments FORMAT takes: its % sequences other than %%.
static int format_nargs(const char *format) {
  // "%s: 50%% of %d" gives 2, since the second % of a pair is stepped over. The count assumes that
  // every other sequence consumes exactly one argument.
  int n = 0;
  for (const char *p = format; (p = std::strchr(p, '%')); p++) {
    if (p[1] == '%')
      p++;
    else
      n++;
  }
  return n;
}

void vadd_to_log(const char *format, va_list ap) {
  int nargs = format_nargs(format);
  // One slot of args is taken by the format itself, which leaves eight. Each variable argument is
  // read as a lisp_object, so callers must pass nothing else.
  eassert(nargs <= 8);
  lisp_object args[9];
  args[0] = build_string(format);
  for (int i = 1; i <= nargs; i++) args[i] = va_arg(ap, lisp_object);
  log_string(Fformat_message(nargs + 1, args));
}

void add_to_log(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vadd_to_log(format, ap);
  va_end(ap);
}

// The core's report hook takes two arguments; the format says how many count.
static void add_to_log_2(const char *format, lisp_object arg1, lisp_object arg2) { add_to_log(format, arg1, arg2); }

// --- The message stack ----------------------------------------------------------------------

bool push_message() {
  // Nil is pushed too when no message is showing, so each push needs its own pop whatever is
  // returned. The result only tells whether there is text to bring back.
  lisp_object msg = current_message();
  Vmessage_stack = Fcons(msg, Vmessage_stack);
  return STRINGP(msg);
}

void restore_message() {
  // The entry is shown but stays on the stack; pop_message_unwind removes it.
  eassert(CONSP(Vmessage_stack));
  message3_nolog(XCAR(Vmessage_stack));
}

void pop_message_unwind() { Vmessage_stack = XCDR(Vmessage_stack); }

void restore_message_or_show(bool saved, const char *m) {
  // Inside a minibuffer the saved entry is restored even when it is nil, which clears the echo
  // area instead of showing M.
  if (saved || minibuf_level > 0)
    restore_message();
  else
    message1_nolog(m);
}

void check_message_stack() {
  if (!NILP(Vmessage_stack)) rerid_abort(__FILE__, __LINE__, "message stack not empty at exit");
}

void clear_message_stack() { Vmessage_stack = Qnil; }

// --- The echo-area buffers ------------------------------------------------------------------

void ensure_echo_area_buffers() {
  for (int i = 0; i < 2; i++) {
    // Live buffers are kept; a killed one is created anew, so callers can rely on both after this
    // returns.
    if (BUFFERP(echo_buffer[i]) && BUFFER_LIVE_P(XBUFFER(echo_buffer[i]))) continue;
    char name[32];
    std::snprintf(name, sizeof name, " *Echo Area %d*", i);
    lisp_object old = echo_buffer[i];
    echo_buffer[i] = Fget_buffer_create(build_string(name), Qnil);
    BVAR(XBUFFER(echo_buffer[i]), truncate_lines) = Qnil;
    // A slot still naming the killed buffer is moved to its replacement. On the first run the old
    // value is nil, and empty slots must stay empty.
    for (lisp_object &slot : echo_area_buffer)
      if (BUFFERP(old) && EQ(old, slot)) slot = echo_buffer[i];
  }
}

// Slots are roles and may be nil or both name the same buffer, whereas echo_area_buffer_of returns
// one of the two underlying buffers by index.
lisp_object echo_area_buffer_slot(int which) { return echo_area_buffer[which ? 1 : 0]; }
lisp_object echo_area_buffer_of(int i) { return echo_buffer[i ? 1 : 0]; }
void set_echo_area_buffer_slot(int which, lisp_object buffer) { echo_area_buffer[which ? 1 : 0] = buffer; }

lisp_object with_echo_area_buffer_unwind_data(window *w) {
  // Taking the vector empties the cache until unwind_with_echo_area_buffer hands it back.
  lisp_object vector = Vwith_echo_area_save_vector;
  if (NILP(vector))
    vector = make_nil_vector(11);
  else
    Vwith_echo_area_save_vector = Qnil;
  ASET(vector, 0, make_lisp_buffer(current_buffer));
  ASET(vector, 1, Vdeactivate_mark);
  ASET(vector, 2, make_fixnum(windows_or_buffers_changed));
  if (w) {
    ASET(vector, 3, make_lisp_window(w));
    ASET(vector, 4, w->contents);
    ASET(vector, 5, make_fixnum(marker_position(w->point_marker)));
    ASET(vector, 6, make_fixnum(marker_byte_position(w->point_marker)));
    ASET(vector, 7, make_fixnum(marker_position(w->old_point_marker)));
    ASET(vector, 8, make_fixnum(marker_byte_position(w->old_point_marker)));
    ASET(vector, 9, make_fixnum(marker_position(w->start_marker)));
    ASET(vector, 10, make_fixnum(marker_byte_position(w->start_marker)));
  } else {
    // A reused vector may still hold an earlier window, and the unwinder restores a window
    // whenever element 3 is one.
    for (int i = 3; i < 11; i++) ASET(vector, i, Qnil);
  }
  return vector;
}

void unwind_with_echo_area_buffer(lisp_object vector) {
  set_buffer_internal_1(XBUFFER(AREF(vector, 0)));
  Vdeactivate_mark = AREF(vector, 1);
  windows_or_buffers_changed = int(XFIXNUM(AREF(vector, 2)));
  if (WINDOWP(AREF(vector, 3))) {
    window *w = XWINDOW(AREF(vector, 3));
    lisp_object buffer = AREF(vector, 4);
    // The window gets its old buffer back first, then its markers are set to positions in that
    // buffer.
    wset_buffer(w, buffer);
    set_marker_restricted_both(w->point_marker, buffer, XFIXNUM(AREF(vector, 5)), XFIXNUM(AREF(vector, 6)));
    set_marker_restricted_both(w->old_point_marker, buffer, XFIXNUM(AREF(vector, 7)), XFIXNUM(AREF(vector, 8)));
    set_marker_restricted_both(w->start_marker, buffer, XFIXNUM(AREF(vector, 9)), XFIXNUM(AREF(vector, 10)));
  }
  Vwith_echo_area_save_vector = vector;
}

// Runs FN with an echo area buffer current, and shown in W if that is given, then restores the
// earlier state. A negative WHICH asks for an emptied buffer in slot 0 for a new message, 0 uses
// the current message, and a positive value the one displayed last.
bool with_echo_area_buffer(window *w, int which, bool (*fn)(intptr_t, lisp_object), intptr_t a1, lisp_object a2) {
  ensure_echo_area_buffers();
  ptrdiff_t count = specpdl_depth();
  bool clear = false;
  int this_slot = which > 0 ? 1 : 0, other = 1 - this_slot;
  if (which < 0) {
    clear = true;
    // A fresh message never overwrites the one displayed last.
    if (!NILP(echo_area_buffer[0]) && EQ(echo_area_buffer[0], echo_area_buffer[1])) echo_area_buffer[0] = Qnil;
  }
  if (NILP(echo_area_buffer[this_slot])) {
    // Picks the buffer the other slot is not using. If slot 1 holds echo_buffer[0], a new message
    // in slot 0 gets echo_buffer[1], so the displayed text survives.
    echo_area_buffer[this_slot] =
        EQ(echo_area_buffer[other], echo_buffer[this_slot]) ? echo_buffer[other] : echo_buffer[this_slot];
    clear = true;
  }
  lisp_object buffer = echo_area_buffer[this_slot];
  if (!echo_kboard && EQ(buffer, echo_message_buffer)) cancel_echoing();
  // Recorded before anything is switched, so the saved state is the caller's and is restored even
  // if FN exits by an error.
  record_unwind_protect(unwind_with_echo_area_buffer, with_echo_area_buffer_unwind_data(w));

  set_buffer_internal_1(XBUFFER(buffer));
  if (w) {
    wset_buffer(w, buffer);
    set_marker_both(w->point_marker, buffer, BEG, BEG_BYTE);
    set_marker_both(w->old_point_marker, buffer, BEG, BEG_BYTE);
  }
  BVAR(current_buffer, undo_list) = Qt;
  BVAR(current_buffer, read_only) = Qnil;
  specbind(Qinhibit_read_only, Qt);
  specbind(Qinhibit_modification_hooks, Qt);
  if (clear && Z > BEG) del_range(BEG, Z);
  bool result = fn(a1, a2);
  unbind_to(count, Qnil);
  return result;
}

lisp_object current_echo_area_buffer() { return echo_area_buffer[0]; }

// --- Storing and clearing messages ----------------------------------------------------------

// Interactive: not a batch run and no keyboard macro executing.
static bool interactive_p() { return !noninteractive && NILP(Vexecuting_kbd_macro); }

// Whether the frame of the selected frame's minibuffer window can show text.
static bool minibuffer_frame_ready() {
  // Callers use this to skip formatting when there is nowhere to display the result.
  if (!FRAMEP(selected_frame)) return false;
  lisp_object mini = XFRAME(selected_frame)->minibuffer_window;
  return WINDOWP(mini) && frame_glyphs_initialized(XFRAME(XWINDOW(mini)->frame));
}

static bool set_message_1(intptr_t, lisp_object string) {
  // Runs through with_echo_area_buffer after the buffer has been emptied, so switching its
  // representation converts no text.
  if (!message_enable_multibyte && unibyte_display_via_language_environment) {
    if (!NILP(BVAR(current_buffer, enable_multibyte_characters))) Fset_buffer_multibyte(Qnil);
  } else if (NILP(BVAR(current_buffer, enable_multibyte_characters))) {
    Fset_buffer_multibyte(Qt);
  }
  BVAR(current_buffer, truncate_lines) = message_truncate_lines ? Qt : Qnil;
  if (!NILP(BVAR(current_buffer, bidi_display_reordering)))
    BVAR(current_buffer, bidi_paragraph_direction) = Qleft_to_right;
  temp_set_point_both(current_buffer, BEG, BEG_BYTE);
  insert_from_string(string, 0, 0, SCHARS(string), SBYTES(string), true);
  return false;
}

// Put STRING in the echo area, unless `set-message-function' takes it over.
static void set_message(lisp_object string) {
  // Nil from the function shows STRING as given, a string is shown in its place, and any other
  // value means the function dealt with the message, so the echo area buffers are left alone.
  lisp_object handled = Qnil;
  if (FUNCTIONP(Vset_message_function) && !garbage_collection_inhibited) {
    ptrdiff_t count = specpdl_depth();
    specbind(Qinhibit_quit, Qt);
    handled = dsafe_call1(Vset_message_function, string);
    unbind_to(count, Qnil);
    if (STRINGP(handled)) {
      string = handled;
      handled = Qnil;
    }
  }
  if (NILP(handled)) {
    // Has to precede the call below, because set_message_1 reads it to choose the buffer's
    // representation.
    message_enable_multibyte = STRING_MULTIBYTE(string);
    with_echo_area_buffer(nullptr, -1, set_message_1, 0, string);
    message_buf_print = false;
    help_echo_showing_p = false;
  }
  // Tested last, so the debugger starts after the message is stored, and against the replacement
  // text if the function supplied one.
  if (STRINGP(Vdebug_on_message) && STRINGP(string) && fast_string_match_internal(Vdebug_on_message, string, Qnil) >= 0)
    call_debugger(list2(Qerror, string));
}

void clear_message(bool current_p, bool last_displayed_p) {
  if (current_p) {
    lisp_object preserve = Qnil;
    if (FUNCTIONP(Vclear_message_function) && !garbage_collection_inhibited) {
      ptrdiff_t count = specpdl_depth();
      specbind(Qinhibit_quit, Qt);
      lisp_object fn = Vclear_message_function;
      preserve = dsafe__call(false, Ffuncall, 1, &fn);
      unbind_to(count, Qnil);
    }
    // The function can keep the current message by returning `dont-clear-message'; slot 0 and
    // message_cleared_p are then untouched. Clearing only empties the slot, while the text remains
    // until the buffer is reused.
    if (!EQ(preserve, Qdont_clear_message)) {
      echo_area_buffer[0] = Qnil;
      message_cleared_p = true;
    }
  }
  if (last_displayed_p) echo_area_buffer[1] = Qnil;
  message_buf_print = false;
}

// A1 is the address of the caller's result variable, passed as an integer because that is what the
// callback signature offers.
static bool current_message_1(intptr_t a1, lisp_object) {
  lisp_object *msg = reinterpret_cast<lisp_object *>(a1);
  *msg = Z > BEG ? make_buffer_string(BEG, Z, true) : Qnil;
  return false;
}

lisp_object current_message() {
  if (!BUFFERP(echo_area_buffer[0])) return Qnil;
  lisp_object msg = Qnil;
  with_echo_area_buffer(nullptr, 0, current_message_1, reinterpret_cast<intptr_t>(&msg), Qnil);
  // An empty buffer counts as no message, so the slot is emptied and later calls return early.
  if (NILP(msg)) echo_area_buffer[0] = Qnil;
  return msg;
}

static bool truncate_message_1(intptr_t nchars, lisp_object) {
  // NCHARS counts characters, and a message already that short is left as it is.
  if (BEG + nchars < Z) del_range(BEG + nchars, Z);
  if (Z == BEG) echo_area_buffer[0] = Qnil;
  return false;
}

void truncate_echo_area(ptrdiff_t nchars) {
  // Truncating to nothing needs no buffer access, so it also works in a batch run or before the
  // frame can display.
  if (nchars == 0)
    echo_area_buffer[0] = Qnil;
  else if (interactive_p() && !NILP(echo_area_buffer[0]) && FRAMEP(selected_frame) &&
           frame_glyphs_initialized(XFRAME(selected_frame)))
    with_echo_area_buffer(nullptr, 0, truncate_message_1, nchars, Qnil);
}

// Makes the echo area buffer current and leaves it so on return; restoring the previous buffer is
// up to the caller.
void setup_echo_area_for_printing(bool multibyte) {
  if (!FRAMEP(selected_frame) || !FRAME_LIVE_P(XFRAME(selected_frame))) Fkill_rerid(Qnil, Qnil);
  ensure_echo_area_buffers();
  if (!message_buf_print) {
    // A message was shown since the last print: start a fresh buffer, sparing the one displayed last.
    echo_area_buffer[0] = EQ(echo_area_buffer[1], echo_buffer[0]) ? echo_buffer[1] : echo_buffer[0];
    set_buffer_internal_1(XBUFFER(echo_area_buffer[0]));
    BVAR(current_buffer, truncate_lines) = Qnil;
    if (Z > BEG) {
      ptrdiff_t count = specpdl_depth();
      specbind(Qinhibit_read_only, Qt);
      del_range(BEG, Z);
      unbind_to(count, Qnil);
    }
    temp_set_point_both(current_buffer, BEG, BEG_BYTE);
    // Read after the deletion, so that the buffer is empty when its representation changes.
    bool is_multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
    if (unibyte_display_via_language_environment && !multibyte && is_multibyte)
      Fset_buffer_multibyte(Qnil);
    else if (!is_multibyte)
      Fset_buffer_multibyte(Qt);
    if (minibuffer_auto_raise) Fraise_frame(XWINDOW(XFRAME(selected_frame)->minibuffer_window)->frame);
    // Closes a log line left open by earlier output, so the text of this print starts on a line of
    // its own.
    message_log_maybe_newline();
    message_buf_print = true;
  } else {
    // The slot can become empty in the middle of a print, for instance through
    // truncate_echo_area(0), which leaves message_buf_print set.
    if (NILP(echo_area_buffer[0]))
      echo_area_buffer[0] = EQ(echo_area_buffer[1], echo_buffer[0]) ? echo_buffer[1] : echo_buffer[0];
    if (current_buffer != XBUFFER(echo_area_buffer[0])) {
      set_buffer_internal_1(XBUFFER(echo_area_buffer[0]));
      BVAR(current_buffer, truncate_lines) = Qnil;
    }
  }
}

void update_echo_area() {
  // The text is copied out before message3 clears the slot it came from. Going through message3
  // also logs it again.
  if (!NILP(echo_area_buffer[0])) message3(current_message());
}

// --- Message entry points -------------------------------------------------------------------

static bool cursor_in_echo_area_p() {
  lisp_object v = find_symbol_value(Qcursor_in_echo_area);
  return !NILP(v) && !BASE_EQ(v, Qunbound);
}

void message_to_stderr(lisp_object m) {
  // Output pending on the terminal line is ended first, so that the message starts in the first
  // column.
  if (noninteractive_need_newline) {
    noninteractive_need_newline = false;
    errputc('\n');
  }
  if (STRINGP(m)) {
    // An explicit coding system for writing wins over the locale's; with neither set the string's
    // bytes go out unconverted.
    lisp_object coding = !NILP(Vcoding_system_for_write) ? Vcoding_system_for_write : Vlocale_coding_system;
    lisp_object s = NILP(coding) ? m : code_convert_string_norecord(m, coding, true);
    errwrite(SSDATA(s), SBYTES(s));
  }
  // A string is always followed by a newline. Nil prints a bare newline, except when the cursor is
  // to stay in the echo area.
  if (STRINGP(m) || !cursor_in_echo_area_p()) errputc('\n');
  std::fflush(stderr);
}

void message3_nolog(lisp_object m) {
  // Before the initial frame exists only a batch run has anywhere to write.
  bool initial = FRAMEP(selected_frame) ? XFRAME(selected_frame)->terminal_ == initial_terminal : noninteractive;
  if (initial) {
    message_to_stderr(m);
    return;
  }
  if (!interactive_p() || !frame_glyphs_initialized(XFRAME(selected_frame))) return;
  frame *sf = XFRAME(selected_frame);
  lisp_object mini_frame = XWINDOW(sf->minibuffer_window)->frame;
  if (FRAME_VISIBLE_P(sf) && !FRAME_VISIBLE_P(XFRAME(mini_frame))) Fmake_frame_visible(mini_frame);
  // An empty string is treated like nil: both clear the echo area instead of storing a message.
  if (STRINGP(m) && SCHARS(m) > 0) {
    set_message(m);
    if (minibuffer_auto_raise) Fraise_frame(mini_frame);
    // The buffer now holds an ordinary message, so with_echo_area_buffer must not take it for
    // keystroke echo and cancel that.
    echo_message_buffer = Qnil;
  } else {
    clear_message(true, true);
  }
  do_pending_window_change(false);
  echo_area_display(true);
  do_pending_window_change(false);
  frame *mf = XFRAME(mini_frame);
  if (mf->terminal_ && mf->terminal_->frame_up_to_date_hook)
    reinterpret_cast<void (*)(frame *)>(mf->terminal_->frame_up_to_date_hook)(mf);
}

void message3(lisp_object m) {
  // An inhibited message leaves the echo area as it was: it only goes to the log.
  if (!inhibit_message) clear_message(true, true);
  // The steps run in this order so that an open log line is closed before M is logged, and M is
  // logged before it is shown. Nil logs no text and, unless messages are inhibited, only clears
  // the echo area.
  cancel_echoing();
  message_log_maybe_newline();
  if (STRINGP(m)) log_string(m);
  if (!inhibit_message) message3_nolog(m);
}

// A null pointer becomes nil and so clears the message.
void message1(const char *m) { message3(m ? build_unibyte_string(m) : Qnil); }
void message1_nolog(const char *m) { message3_nolog(m ? build_unibyte_string(m) : Qnil); }

void message_with_string(const char *format, lisp_object string, bool log) {
  CHECK_STRING(string);
  bool needed = noninteractive ? format != nullptr : interactive_p() && minibuffer_frame_ready();
  // Returning here also skips the log, since logging happens only through message3 below.
  if (!needed) return;
  lisp_object args[] = {build_string(format), string};
  lisp_object text = Fformat_message(2, args);
  if (noninteractive)
    message_to_stderr(text);
  else if (log)
    message3(text);
  else
    message3_nolog(text);
  message_buf_print = false;
}

void vmessage(const char *format, va_list ap) {
  if (noninteractive) {
    if (!format) return;
    if (noninteractive_need_newline) {
      noninteractive_need_newline = false;
      errputc('\n');
    }
    char buf[4096];
    // vsnprintf consumes its argument list, so it gets a copy and the caller's list remains
    // usable.
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(buf, sizeof buf, format, copy);
    va_end(copy);
    // vsnprintf returns the length the full text would have had: for 5000 bytes only the 4095 that
    // fit are written.
    if (n > 0) errwrite(buf, n < int(sizeof buf) ? n : int(sizeof buf) - 1);
    if (!cursor_in_echo_area_p()) errputc('\n');
    std::fflush(stderr);
  } else if (interactive_p() && minibuffer_frame_ready()) {
    if (format) {
      frame *f = XFRAME(XWINDOW(XFRAME(selected_frame)->minibuffer_window)->frame);
      // The text is limited to four rows' worth of bytes: 320 for an 80-column frame, which is
      // also the fallback when the width is not yet known.
      ptrdiff_t maxsize = 4 * (f->text_cols > 0 ? f->text_cols : 80);
      USE_SAFE_ALLOCA;
      char *buf = static_cast<char *>(SAFE_ALLOCA(maxsize + 1));
      ptrdiff_t len = doprnt(buf, maxsize, format, nullptr, ap);
      message3(make_string(buf, len));
      SAFE_FREE();
    } else {
      message3(Qnil);
    }
  }
  // The next print therefore starts a fresh echo buffer instead of appending to this message.
  message_buf_print = false;
}

void message(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vmessage(format, ap);
  va_end(ap);
}

// --- Registration ---------------------------------------------------------------------------

void syms_of_xdisp_messages_stack() {
  // The collector must know these variables as roots, because nothing else keeps the cached vector
  // and the saved messages alive.
  staticpro(&Vwith_echo_area_save_vector);
  Vwith_echo_area_save_vector = Qnil;
  staticpro(&Vmessage_stack);
  Vmessage_stack = Qnil;
}

void syms_of_xdisp_messages_markers() {
  staticpro(&message_dolog_marker1);
  message_dolog_marker1 = Fmake_marker();
  staticpro(&message_dolog_marker2);
  message_dolog_marker2 = Fmake_marker();
  staticpro(&message_dolog_marker3);
  message_dolog_marker3 = Fmake_marker();
}

void syms_of_xdisp_messages_buffers() {
  for (int i = 0; i < 2; i++) {
    // Both arrays are registered element by element, and nil makes ensure_echo_area_buffers create
    // the buffers on first use.
    staticpro(&echo_buffer[i]);
    echo_buffer[i] = Qnil;
    staticpro(&echo_area_buffer[i]);
    echo_area_buffer[i] = Qnil;
  }
  staticpro(&echo_area_window);
  echo_area_window = Qnil;
  DEFSYM(Qmessages_buffer_mode, "messages-buffer-mode");
  DEFSYM(Qdont_clear_message, "dont-clear-message");
  DEFSYM(Qcursor_in_echo_area, "cursor-in-echo-area");
  DEFSYM(Qleft_to_right, "left-to-right");
  DEFSYM(Qgrow_only, "grow-only");
  DEFSYM(Qwindow__resize_mini_frame, "window--resize-mini-frame");
}

void init_xdisp_messages() {
  // The print code and the core's log reporting reach this module through these pointers, so they
  // must be installed before either is used for echo area output or logging.
  print_echo_area.setup_echo_area_for_printing = setup_echo_area_for_printing;
  print_echo_area.message_dolog = message_dolog;
  add_to_log_function = add_to_log_2;
}
