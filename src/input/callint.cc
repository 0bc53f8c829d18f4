// Interactive argument reading: `call-interactively' reads a command's
// arguments from its interactive spec (code letters or a Lisp
// form), records the call in `command-history' and calls the command; also
// the `interactive' special form, `prefix-numeric-value' and the variables of
// the prefix argument.

#include <cstring>

#include "alloc.h"
#include "buffer.h"
#include "callint.h"
#include "character.h"
#include "data.h"
#include "eval.h"
#include "fns.h"
#include "keyboard.h"
#include "lread.h"
#include "message.h"
#include "minibuf.h"
#include "window.h"

// The prompt of the argument being read, formatted.
static lisp_object callint_message;
// Point as a marker for `d' and `r'; handed to the command only as a number.
static lisp_object point_marker;

// What a recomputed argument calls in the history, by its VARIES code.
static const char *const callint_argfuns[] = {"", "point", "mark", "region-beginning", "region-end"};

// The current command's keys, and how many.
static lisp_object current_command_keys(ptrdiff_t *count) {
  *count = this_command_key_count;
  // The count travels separately from the vector, and the users of both index the keys only below
  // that count.
  return this_command_keys;
}

// Being UNEVALLED, the spec is not evaluated when a command's body runs through this form.
// `call-interactively' gets the spec through `interactive-form' instead.
DEFUN("interactive", Finteractive, Sinteractive, 0, UNEVALLED, 0,
      "Mark a function as a command and say how it gets its arguments when\n"
      "called interactively.  The argument is a string of code letters, one line per\n"
      "argument, or a form that evaluates to the argument list.  As a call it\n"
      "does nothing and returns nil.")
(lisp_object) { return Qnil; }

// args[0] is FUNCTION itself, so the array goes to Ffuncall unchanged. unbind_to ends the
// single-keyboard state and passes the command's value through.
DEFUN("funcall-interactively", Ffuncall_interactively, Sfuncall_interactively, 1, MANY, 0,
      "Apply FUNCTION to ARGUMENTS as a call made interactively; input stays\n"
      "with the current keyboard meanwhile.\n"
      "usage: (funcall-interactively FUNCTION &rest ARGUMENTS)")
(ptrdiff_t nargs, lisp_object *args) {
  ptrdiff_t count = specpdl_depth();
  temporarily_switch_to_single_kboard(nullptr);
  return unbind_to(count, Ffuncall(nargs, args));
}

// Makes VALUE fit to stand as an argument in a form that will be evaluated again. The symbol foo
// becomes (quote foo) and a list is quoted too, while 5, "text", nil and t evaluate to themselves
// and stay bare.
lisp_object quotify_arg(lisp_object value) {
  if (CONSP(value) || (SYMBOLP(value) && !NILP(value) && !EQ(value, Qt))) return list2(Qquote, value);
  return value;
}

// Signals unless the mark can be used; FOR_REGION only picks the wording. A marker that points
// into no buffer or into another one counts as unset. An inactive mark is refused only when
// `transient-mark-mode' is on and `mark-even-if-inactive' is nil.
void check_mark(bool for_region) {
  lisp_object mark = BVAR(current_buffer, mark);
  if (!MARKERP(mark) || XMARKER(mark)->buf != current_buffer)
    error(for_region ? "The mark is not set now, so there is no region" : "The mark is not set now");
  if (!NILP(Vtransient_mark_mode) && NILP(Vmark_even_if_inactive) && NILP(BVAR(current_buffer, mark_active)))
    xsignal0(Qmark_inactive);
}

// Takes its prompt from callint_message, so that must already hold the formatted prompt of the
// current line.
lisp_object read_file_name(lisp_object default_filename, lisp_object mustmatch, lisp_object initial,
                           lisp_object predicate) {
  return call(Qread_file_name, callint_message, Qnil, default_filename, mustmatch, initial, predicate);
}

// The command variables that argument reading (in the minibuffer) may
// change, put back just before the command runs.
struct saved_command_vars {
  lisp_object this_command, this_original_command, real_this_command, last_command;
};

// The last command is kept per keyboard, so it is read through current_kboard, unlike the other
// three.
static saved_command_vars save_command_vars() {
  return {Vthis_command, Vthis_original_command, Vreal_this_command, KVAR(current_kboard, Vlast_command)};
}

static void restore_command_vars(const saved_command_vars &s) {
  Vthis_command = s.this_command;
  Vthis_original_command = s.this_original_command;
  Vreal_this_command = s.real_this_command;
  KVAR(current_kboard, Vlast_command) = s.last_command;
}

// The final t asks `add-to-history' to keep duplicates, so repeating a command adds another entry.
static void add_command_to_history(lisp_object entry) { call(Qadd_to_history, Qcommand_history, entry, Qnil, Qt); }

// The history entry of FUNCTION called with VALUES from a Lisp-form spec:
// quoted values, the forms of its `interactive-args' property in place of
// theirs, and trailing nil optional arguments dropped.
static lisp_object lisp_spec_history(lisp_object function, lisp_object values) {
  // The list is built from fresh cells, so the replacing and cutting below never alter VALUES,
  // which the command still has to receive.
  lisp_object h = Qnil;
  for (lisp_object tail = values; CONSP(tail); tail = XCDR(tail)) h = Fcons(quotify_arg(XCAR(tail)), h);
  h = Fnreverse(h);
  if (SYMBOLP(function)) {
    // The property is an alist from argument index, counted from 0, to a form. An entry (1 .
    // (region-end)) puts the form (region-end) in place of the second value.
    lisp_object replacements = Fget(function, Qinteractive_args);
    if (CONSP(replacements)) {
      intptr_t i = 0;
      for (lisp_object tail = h; CONSP(tail); tail = XCDR(tail), i++) {
        lisp_object entry = Fassq(make_fixnum(i), replacements);
        if (CONSP(entry)) XSETCAR(tail, XCDR(entry));
      }
    }
    lisp_object arity = Ffunc_arity(function);
    // The arity is (MIN . MAX), and MAX is a symbol when the function takes any number of
    // arguments. Nothing is trimmed then.
    if (FIXNUMP(XCAR(arity)) && FIXNUMP(XCDR(arity))) {
      intptr_t i = 0, last = -1;
      lisp_object last_cell = Qnil;
      for (lisp_object tail = h; CONSP(tail); tail = XCDR(tail), i++)
        if (!NILP(XCAR(tail))) last = i, last_cell = tail;
      // Cuts after the last non-nil value, provided that its index is at least 1 and that MIN
      // arguments remain. With arity (1 . 4), (a b nil nil) has last = 1 and becomes (a b). With
      // arity (3 . 4) it stays whole, since 1 < 2.
      if (last >= 1 && last >= XFIXNUM(XCAR(arity)) - 1) XSETCDR(last_cell, Qnil);
    }
  }
  return Fcons(function, h);
}

// A Lisp-form interactive spec: its value is the argument list.
static lisp_object call_with_lisp_spec(lisp_object function, lisp_object specs, lisp_object record_flag,
                                       const saved_command_vars &saved, ptrdiff_t count) {
  // An interpreted closure, whose code slot is a list, keeps its lexical environment in the
  // constants slot. The spec is evaluated there so that it sees the variables the closure
  // captured. For other functions the environment stays nil.
  lisp_object fun = indirect_function(function);
  lisp_object env = Qnil;
  if (CLOSUREP(fun)) {
    lisp_object code = AREF(fun, CLOSURE_CODE);
    if (CONSP(code) || NILP(code)) env = AREF(fun, CLOSURE_CONSTANTS);
  }
  // If this counter moves while the spec is evaluated, input was read, and the call is recorded
  // even without RECORD-FLAG.
  uintmax_t events = num_input_events;
  lisp_object values = Feval(specs, env);
  if (!NILP(record_flag) || num_input_events != events)
    add_command_to_history(lisp_spec_history(function, values));
  restore_command_vars(saved);
  specbind(Qcommand_debug_status, Qnil);
  // Fapply spreads VALUES into separate arguments. COUNT was taken by the caller before it made
  // its own bindings, so unwinding to it drops those as well.
  lisp_object args[] = {Qfuncall_interactively, function, values};
  return unbind_to(count, Fapply(3, args));
}

// Does the spec text from P to END hold a character that reads from the user?
static bool reads_from_user(const char *p, const char *end) {
  // Looks at every byte, prompt text included, and so leans towards true: "r\np" gives false, but
  // "d" or a prompt after `p' gives true.
  for (; p < end; p++)
    if (*p != 'r' && *p != 'p' && *p != 'P' && *p != '\n') return true;
  return false;
}

// The window W of the event with parameters at NEXT_EVENT, for `@'.
static void select_event_window(lisp_object keys, ptrdiff_t next_event, ptrdiff_t key_count) {
  // An event is expected to look like (SYMBOL (WINDOW ...) ...). With no event left, or one of
  // another shape, the selection stays as it is and no error is signalled.
  if (next_event >= key_count) return;
  lisp_object event = AREF(keys, next_event);
  if (!CONSP(event) || !CONSP(XCDR(event))) return;
  lisp_object start = XCAR(XCDR(event));
  if (!CONSP(start) || !WINDOWP(XCAR(start))) return;
  lisp_object w = XCAR(start);
  // A minibuffer window may be selected only while a minibuffer is active and this window is the
  // one in use.
  if (XWINDOW(w)->is_mini_window && (minibuf_level < 1 || !EQ(w, minibuf_window)))
    error("Attempt to select inactive minibuffer window");
  // The hook runs before the selection changes, so its functions still see the old window as
  // selected.
  run_hook(Qmouse_leave_buffer_hook);
  Fselect_window(w, Qnil);
}

// The index of the first event with parameters at or after FROM.
static ptrdiff_t next_parameter_event(lisp_object keys, ptrdiff_t from, ptrdiff_t key_count) {
  while (from < key_count && !CONSP(AREF(keys, from))) from++;
  // When no such event is left the result is KEY_COUNT, which `e' and `@' both take as "no event".
  return from;
}

// Reports the whole character when P starts a valid multibyte sequence, otherwise just the byte.
// It does not return, so read_argument needs no result for this case.
[[noreturn]] static void invalid_letter(const unsigned char *p, const unsigned char *end, bool multibyte) {
  int c = *p;
  if (multibyte && multibyte_length(p, end, true, true) > 0) c = STRING_CHAR(p);
  error("Invalid control letter `%c' (#o%03o, #x%04x) in interactive calling string", c, c, c);
}

// Puts the face on PROMPT itself and returns the same string, so callint_message carries the face
// afterwards too.
static lisp_object prompt_face(lisp_object prompt) {
  Fput_text_property(make_fixnum(0), make_fixnum(SCHARS(prompt)), Qface, Qminibuffer_prompt, prompt);
  return prompt;
}

// The state of one call's argument reading.
struct arg_reader {
  // Both arrays are indexed alike, with arguments from slot 2 on. args holds the values for the
  // command; visargs holds what later prompts show for them, where nil means no separate text was
  // set.
  lisp_object *args, *visargs;
  // 0 marks an argument that counts as read from the user, -1 one that was computed and goes into
  // the history as a value. A positive code is an index into callint_argfuns, and its slot holds a
  // marker until just before the call.
  signed char *varies;
  lisp_object function, keys, prefix;
  // next_event is the index in keys that the next `e' will take; it is valid only below key_count.
  ptrdiff_t key_count, next_event;
  lisp_object up_event;
};

// Read a key sequence for `k' (VECTOR false) or `K', keeping an up-event
// that follows a down-event for a later `U'.
static lisp_object read_key_argument(arg_reader *r, bool vector) {
  // The cursor binding lasts until the unbind_to at the end, so it also covers reading the
  // up-event.
  ptrdiff_t count = specpdl_depth();
  specbind(Qcursor_in_echo_area, Qt);
  lisp_object p = prompt_face(callint_message);
  lisp_object key = vector ? call(Qread_key_sequence_vector, p, Qnil, Qt) : call1(Qread_key_sequence, p);
  ptrdiff_t len = XFIXNUM(Flength(key));
  if (len > 0) {
    // A mouse event is a list whose head is its symbol. The property `event-symbol-elements' lists
    // the base name and then the modifiers: down-mouse-1 has (mouse-1 down), so the search starts
    // after the first element. Without this the release would stay queued and be taken as the next
    // input.
    lisp_object last = Faref(key, make_fixnum(len - 1));
    if (CONSP(last)) last = XCAR(last);
    if (SYMBOLP(last) && !NILP(Fmemq(Qdown, Fcdr(Fget(last, Qevent_symbol_elements)))))
      r->up_event = call3(Qread_event, Qnil, Qnil, Qnil);
  }
  return unbind_to(count, key);
}

static lisp_object read_number_argument() { return call1(Qread_number, callint_message); }

// Read the argument(s) of the line starting at P into slot I (and I + 1 for
// `r'); the number of slots filled.
static int read_argument(arg_reader *r, ptrdiff_t i, const unsigned char *p, const unsigned char *end,
                         bool multibyte) {
  lisp_object *args = r->args, *visargs = r->visargs;
  signed char *varies = r->varies;
  lisp_object prompt = callint_message;
  // Cases that leave varies alone keep the 0 set by the caller, so their argument counts as read
  // from the user and causes a history entry.
  switch (*p) {
    case 'a':
    case 'C': {
      lisp_object pred = *p == 'a' ? Qfboundp : Qcommandp;
      // The typed name is kept as a string for later prompts, while the command gets the symbol
      // interned from it.
      visargs[i] = call(Qcompleting_read, prompt, Vobarray, pred, Qt, Qnil, Qnil, Qnil, Qnil);
      args[i] = Fintern(visargs[i], Qnil);
      break;
    }
    case 'b': {
      lisp_object dflt = Fcurrent_buffer();
      // While the minibuffer window is selected, the current buffer would be a poor default, so
      // another buffer is offered.
      if (EQ(selected_window, minibuf_window)) dflt = Fother_buffer(dflt, Qnil, Qnil);
      args[i] = call(Qread_buffer, prompt, dflt, Qt, Qnil);
      break;
    }
    case 'B':
      // Unlike `b', this passes nil for the require-match argument, so the name of a buffer that
      // does not exist is accepted.
      args[i] = call(Qread_buffer, prompt, Fother_buffer(Fcurrent_buffer(), Qnil, Qnil), Qnil, Qnil);
      break;
    case 'c':
      args[i] = call3(Qread_char, prompt_face(prompt), Qnil, Qnil);
      // Clears the prompt from the echo area once the character has been read.
      message3_nolog(Qnil);
      if (!CHARACTERP(args[i])) error("Non-character input-event");
      visargs[i] = Fchar_to_string(args[i]);
      break;
    case 'd':
      // A marker rather than a number, so the position follows the text if the buffer changes
      // while later arguments are read.
      set_marker_both(point_marker, Qnil, PT, PT_BYTE);
      args[i] = point_marker;
      varies[i] = 1;
      break;
    case 'D':
      args[i] = read_file_name(BVAR(current_buffer, directory), Qlambda, Qnil, Qfile_directory_p);
      break;
    case 'e':
      if (r->next_event >= r->key_count)
        error("%s must be bound to an event with parameters",
              SYMBOLP(r->function) ? SSDATA(SYMBOL_NAME(r->function)) : "command");
      args[i] = AREF(r->keys, r->next_event);
      // With keys [a (mouse-1 ...) b (mouse-2 ...)], successive `e' letters take indexes 1 and 3,
      // and a third one signals an error. With `inhibit_mouse_event_check' set they take 0, 1, 2
      // and 3.
      r->next_event = inhibit_mouse_event_check ? r->next_event + 1
                                                : next_parameter_event(r->keys, r->next_event + 1, r->key_count);
      varies[i] = -1;
      break;
    case 'f':
      args[i] = read_file_name(Qnil, Qlambda, Qnil, Qnil);
      break;
    case 'F':
      args[i] = read_file_name(Qnil, Qnil, Qnil, Qnil);
      break;
    case 'G':
      args[i] = read_file_name(Qnil, Qnil, empty_unibyte_string, Qnil);
      break;
    case 'i':
      // The slot keeps its initial nil; the code stops it from counting as user input.
      varies[i] = -1;
      break;
    case 'k':
    case 'K':
      args[i] = read_key_argument(r, *p == 'K');
      visargs[i] = Fkey_description(args[i], Qnil);
      break;
    case 'm':
      check_mark(false);
      // This is the buffer's own mark marker, not a copy; check_mark has just made sure that it is
      // one.
      args[i] = BVAR(current_buffer, mark);
      varies[i] = 2;
      break;
    case 'M':
      // The last t lets the minibuffer inherit the current input method, which `s' does not ask
      // for.
      args[i] = call(Qread_string, prompt, Qnil, Qnil, Qnil, Qt);
      break;
    case 'N':
      // Only without a prefix argument is a number read; otherwise the prefix supplies it just as
      // for `p'.
      if (NILP(r->prefix)) {
        args[i] = read_number_argument();
        visargs[i] = Fnumber_to_string(args[i]);
        break;
      }
      [[fallthrough]];
    case 'p':
      args[i] = Fprefix_numeric_value(r->prefix);
      // The history records the number itself, because the prefix argument will be gone when the
      // form is evaluated again.
      varies[i] = -1;
      break;
    case 'n':
      args[i] = read_number_argument();
      visargs[i] = Fnumber_to_string(args[i]);
      break;
    case 'P':
      args[i] = r->prefix;
      varies[i] = -1;
      break;
    case 'r': {
      check_mark(true);
      set_marker_both(point_marker, Qnil, PT, PT_BYTE);
      lisp_object mark = BVAR(current_buffer, mark);
      intptr_t m = marker_position(mark);
      // Puts the smaller position first. Point 10 and mark 25 give point, mark; point 25 and mark
      // 10 give mark, point; when they are equal, both slots hold the mark.
      args[i] = PT < m ? point_marker : mark;
      args[i + 1] = PT > m ? point_marker : mark;
      varies[i] = 3;
      varies[i + 1] = 4;
      return 2;
    }
    case 's':
      args[i] = call(Qread_string, prompt, Qnil, Qnil, Qnil, Qnil);
      break;
    case 'S':
      visargs[i] = call(Qread_string, prompt, Qnil, Qnil, Qnil, Qnil);
      args[i] = Fintern(visargs[i], Qnil);
      break;
    case 'U':
      // The saved event is used once: a second `U' yields nil, as does one with no preceding
      // down-event.
      if (!NILP(r->up_event)) {
        args[i] = make_vector(1, r->up_event);
        r->up_event = Qnil;
        visargs[i] = Fkey_description(args[i], Qnil);
      }
      break;
    case 'v':
      args[i] = call2(Qread_variable, prompt, Qnil);
      // The value read need not be a string, so later prompts show the minibuffer text instead.
      // The same holds for the cases below.
      visargs[i] = last_minibuf_string;
      break;
    case 'x':
      args[i] = call1(Qread_minibuffer, prompt);
      visargs[i] = last_minibuf_string;
      break;
    case 'X':
      args[i] = call1(Qeval_minibuffer, prompt);
      visargs[i] = last_minibuf_string;
      break;
    case 'z':
      args[i] = call2(Qread_coding_system, prompt, Qnil);
      visargs[i] = last_minibuf_string;
      break;
    case 'Z':
      // Without a prefix argument nothing is read, and the argument is nil.
      if (NILP(r->prefix)) {
        varies[i] = -1;
        break;
      }
      args[i] = call1(Qread_non_nil_coding_system, prompt);
      visargs[i] = last_minibuf_string;
      break;
    default:
      invalid_letter(p, end, multibyte);
  }
  return 1;
}

// The number of argument slots the lines from P to END need.
static ptrdiff_t count_argument_slots(const char *p, const char *end) {
  // Must split lines just as the reading loop in `call-interactively' does, since the arrays are
  // sized by this count. "r\nsName: \np" needs 2 + 1 + 1 = 4 slots, and empty text needs none.
  ptrdiff_t n = 0;
  while (p < end) {
    n += *p == 'r' ? 2 : 1;
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
    if (!nl) break;
    p = nl + 1;  // a trailing newline starts no line
  }
  return n;
}

// A spec that is not a string goes to call_with_lisp_spec. For a string, the prefix characters act
// first, then each line fills its slots, then the call is recorded, markers become numbers, and
// the command runs. The history entry must come before the markers are converted and before a
// delayed read-only error.
DEFUN("call-interactively", Fcall_interactively, Scall_interactively, 1, 3, 0,
      "Run the command FUNCTION, getting its arguments as its interactive spec says.\n"
      "RECORD-FLAG non-nil records the call in `command-history' even when no\n"
      "argument was read from the user.  KEYS, a vector, is the key sequence that\n"
      "invoked the command; it defaults to the current command's keys.")
(lisp_object function, lisp_object record_flag, lisp_object keys) {
  ptrdiff_t count = specpdl_depth();
  // Taken before any reading, since commands run in the minibuffer overwrite these variables.
  saved_command_vars saved = save_command_vars();

  ptrdiff_t key_count;
  if (NILP(keys))
    keys = current_command_keys(&key_count);
  else {
    CHECK_VECTOR(keys);
    key_count = ASIZE(keys);
  }
  // Read once, before argument reading can run other commands that set it.
  lisp_object prefix = Vcurrent_prefix_arg;
  lisp_object enable = SYMBOLP(function) ? Fget(function, Qenable_recursive_minibuffers) : Qnil;
  lisp_object form = call1(Qinteractive_form, function);
  if (!CONSP(form)) wrong_type_argument(Qcommandp, function);
  // A bare (interactive) gives nil here. That is not a string, so it takes the Lisp-form path,
  // where nil evaluates to an empty argument list.
  lisp_object specs = Fcar(XCDR(form));

  if (!STRINGP(specs)) {
    specbind(Qcurrent_minibuffer_command, Vthis_command);
    return call_with_lisp_spec(function, specs, record_flag, saved, count);
  }

  arg_reader r;
  r.function = function;
  r.keys = keys;
  r.prefix = prefix;
  r.key_count = key_count;
  r.next_event = inhibit_mouse_event_check ? 0 : next_parameter_event(keys, 0, key_count);
  r.up_event = Qnil;

  // The arrays are sized by what follows the prefix characters.
  ptrdiff_t nbytes = SBYTES(specs);
  bool multibyte = STRING_MULTIBYTE(specs);
  const char *spec = SSDATA(specs);
  // The test for a zero byte is needed because strchr also finds the terminator of its set. `+' is
  // not in the set, so it ends the prefix and is met by the loop below.
  ptrdiff_t skip = 0;
  while (skip < nbytes && spec[skip] && std::strchr("*-@^", spec[skip])) skip++;
  ptrdiff_t nargs = 2 + count_argument_slots(spec + skip, spec + nbytes);

  // The arrays and the copy of the spec share one block on the machine
  // stack, or go to memory freed on unwinding when too big for it.
  USE_SAFE_ALLOCA;
  // Two Lisp arrays of nargs slots come first, then nargs code bytes and the spec with its
  // terminator. For "*r\nsName: " nargs is 2 + 3 = 5: 10 objects, then 5 + 10 + 1 = 16 bytes.
  size_t lisp_bytes = 2 * size_t(nargs) * sizeof(lisp_object);
  size_t byte_bytes = size_t(nargs) + size_t(nbytes) + 1;
  if (lisp_bytes + byte_bytes <= MAX_ALLOCA) {
    r.args = static_cast<lisp_object *>(alloca(lisp_bytes + byte_bytes));
    // Slots that a letter leaves alone must read as nil: `i' relies on it, and so does the visargs
    // test after each read.
    for (ptrdiff_t i = 0; i < 2 * nargs; i++) r.args[i] = Qnil;
    r.varies = reinterpret_cast<signed char *>(r.args + 2 * nargs);
  } else {
    r.args = record_heap_lisp_array(2 * nargs);
    r.varies = static_cast<signed char *>(record_heap_scratch(byte_bytes));
  }
  lisp_object *args = r.args, *visargs = r.visargs = r.args + nargs;
  std::memset(r.varies, 0, size_t(nargs));
  // The letters and prompts come from the copy: reading may change the spec.
  char *copy = reinterpret_cast<char *>(r.varies + nargs);
  // The extra byte copies the terminator, so looking at *p is valid even when the spec is empty.
  std::memcpy(copy, spec, size_t(nbytes) + 1);
  const char *end = copy + nbytes;
  const char *letters = copy + skip;

  // Marks the depth after any heap block was recorded, so dropping the bindings used for reading
  // does not free the arrays that are still needed.
  ptrdiff_t bind_count = specpdl_depth();
  specbind(Qcurrent_minibuffer_command, Vthis_command);
  bool record_then_fail = false;
  const char *p = copy;
  for (;; p++) {
    // Tested before the break, because a `+' can only stand at `letters', where the loop would
    // otherwise stop without seeing it.
    if (*p == '+') error("`+' is not used in `interactive' for ordinary commands");
    if (p == letters) break;
    if (*p == '*') {
      // A read-only buffer fails at once unless the call is to be recorded. In that case the error
      // waits until the history entry is made, but only if the rest of the spec needs no input.
      if (NILP(BVAR(current_buffer, read_only))) continue;
      if (NILP(record_flag))
        Fbarf_if_buffer_read_only(Qnil);
      else {
        record_then_fail = true;
        if (reads_from_user(p + 1, end)) Fbarf_if_buffer_read_only(Qnil);  // before anything is read
      }
    } else if (*p == '@')
      select_event_window(keys, r.next_event, key_count);
    else if (*p == '^')
      call0(Qhandle_shift_selection);
  }
  // Bound only while arguments are read; the unbind_to after the loop ends it before the command
  // runs.
  if (!NILP(enable)) specbind(Qenable_recursive_minibuffers, Qt);

  bool arg_from_tty = false;
  // Slots 0 and 1 are kept for `funcall-interactively' and the function, so the first argument
  // goes into slot 2.
  for (ptrdiff_t i = 2; p < end;) {
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
    const char *line_end = nl ? nl : end;
    // The prompt starts after the whole letter, which may be a multibyte character.
    int letter_bytes = multibyte ? multibyte_length(reinterpret_cast<const unsigned char *>(p),
                                                    reinterpret_cast<const unsigned char *>(end), true, true)
                                 : 1;
    const char *text = p + (letter_bytes > 0 ? letter_bytes : 1);
    // On an empty line the assumed one-byte letter is the newline itself, which would put the text
    // past the end of the line.
    if (text > line_end) text = line_end;
    ptrdiff_t text_bytes = line_end - text;
    ptrdiff_t text_chars = multibyte ? multibyte_chars_in_text(reinterpret_cast<const unsigned char *>(text), text_bytes)
                                     : text_bytes;
    // Slot 1 of visargs serves as the format string, directly before the earlier arguments. For
    // the second argument i is 3, so Fformat_message gets 2 items: the prompt and visargs[2]. This
    // is how "Replace %s with: " shows the first answer.
    visargs[1] = make_specified_string(text, text_chars, text_bytes, multibyte);
    callint_message = Fformat_message(i - 1, visargs + 1);

    auto *u = reinterpret_cast<const unsigned char *>(p);
    int filled = read_argument(&r, i, u, reinterpret_cast<const unsigned char *>(end), multibyte);
    for (int k = 0; k < filled; k++, i++) {
      // A string argument serves as its own display text unless the letter has set another.
      if (NILP(visargs[i]) && STRINGP(args[i])) visargs[i] = args[i];
      if (r.varies[i] == 0) arg_from_tty = true;
    }
    if (!nl) break;
    p = nl + 1;
  }
  unbind_to(bind_count, Qnil);
  // A quit typed during reading takes effect here, before the call is recorded or made.
  maybe_quit();

  args[0] = Qfuncall_interactively;
  args[1] = function;
  if (arg_from_tty || !NILP(record_flag)) {
    // Built from the last slot backwards, so the list comes out in order. Positions are recorded
    // as calls, so the spec "r" gives (FUNCTION (region-beginning) (region-end)), and a repeat
    // uses the region of that moment.
    lisp_object forms = Qnil;
    for (ptrdiff_t i = nargs - 1; i >= 2; i--)
      forms = Fcons(r.varies[i] > 0 ? list1(intern(callint_argfuns[r.varies[i]])) : quotify_arg(args[i]), forms);
    add_command_to_history(Fcons(function, forms));
  }
  // Positive codes belong to `d', `m' and `r' alone, whose slots hold markers. Converting them now
  // picks up shifts made while reading and keeps the shared markers out of the command's hands.
  for (ptrdiff_t i = 2; i < nargs; i++)
    if (r.varies[i] > 0) args[i] = Fmarker_position(args[i]);
  // The read-only error put off in the prefix loop is signalled here, once the call is in the
  // history.
  if (record_then_fail) Fbarf_if_buffer_read_only(Qnil);

  restore_command_vars(saved);
  specbind(Qcommand_debug_status, Qnil);
  lisp_object value = Ffuncall(nargs, args);
  SAFE_FREE();
  // Unwinds to the depth at entry, which also ends the binding of `command-debug-status'.
  return unbind_to(count, value);
}

// (4) gives 4, 12 gives 12, `-' gives -1 and nil gives 1. A list whose first element is not a
// fixnum also falls through to 1.
DEFUN("prefix-numeric-value", Fprefix_numeric_value, Sprefix_numeric_value, 1, 1, 0,
      "Turn the raw prefix argument RAW into a number.\n"
      "nil means 1, `-' means -1, a list (N) means N, a number means itself;\n"
      "anything else means 1.")
(lisp_object raw) {
  if (EQ(raw, Qminus)) return make_fixnum(-1);
  if (CONSP(raw) && FIXNUMP(XCAR(raw))) return XCAR(raw);
  if (FIXNUMP(raw)) return raw;
  return make_fixnum(1);
}

// The two static objects must be registered as roots, since the collector would not otherwise know
// that they are in use. Each gets a valid value before it is registered.
void syms_of_callint() {
  point_marker = Fmake_marker();
  staticpro(&point_marker);
  callint_message = Qnil;
  staticpro(&callint_message);

  DEFSYM(Qfuncall_interactively, "funcall-interactively");
  DEFSYM(Qcommand_history, "command-history");
  DEFSYM(Qadd_to_history, "add-to-history");
  DEFSYM(Qinteractive_args, "interactive-args");
  DEFSYM(Qcommand_debug_status, "command-debug-status");
  DEFSYM(Qenable_recursive_minibuffers, "enable-recursive-minibuffers");
  DEFSYM(Qcurrent_minibuffer_command, "current-minibuffer-command");
  DEFSYM(Qmouse_leave_buffer_hook, "mouse-leave-buffer-hook");
  DEFSYM(Qhandle_shift_selection, "handle-shift-selection");
  DEFSYM(Qcursor_in_echo_area, "cursor-in-echo-area");
  DEFSYM(Qminibuffer_prompt, "minibuffer-prompt");
  DEFSYM(Qevent_symbol_elements, "event-symbol-elements");
  DEFSYM(Qdown, "down");
  DEFSYM(Qminus, "-");
  DEFSYM(Qface, "face");
  DEFSYM(Qfboundp, "fboundp");
  DEFSYM(Qcommandp, "commandp");
  DEFSYM(Qfile_directory_p, "file-directory-p");
  DEFSYM(Qread_file_name, "read-file-name");
  DEFSYM(Qread_number, "read-number");
  DEFSYM(Qread_minibuffer, "read-minibuffer");
  DEFSYM(Qeval_minibuffer, "eval-minibuffer");
  DEFSYM(Qread_string, "read-string");
  DEFSYM(Qread_buffer, "read-buffer");
  DEFSYM(Qread_variable, "read-variable");
  DEFSYM(Qread_char, "read-char");
  DEFSYM(Qread_event, "read-event");
  DEFSYM(Qread_key_sequence, "read-key-sequence");
  DEFSYM(Qread_key_sequence_vector, "read-key-sequence-vector");
  DEFSYM(Qread_coding_system, "read-coding-system");
  DEFSYM(Qread_non_nil_coding_system, "read-non-nil-coding-system");
  DEFSYM(Qcompleting_read, "completing-read");

  // This variable and `last-prefix-arg' have a value for each keyboard, so no global default is
  // assigned here as it is for the variables below.
  DEFVAR_KBOARD("prefix-arg", Vprefix_arg,
                "Prefix argument that the next command will receive.\n"
                "A list (N) means \\[universal-argument] was typed, `-' a minus sign, a\n"
                "number the digits typed; nil means none.");
  DEFVAR_KBOARD("last-prefix-arg", Vlast_prefix_arg, "Prefix argument the command before this one received.");
  DEFVAR_LISP("current-prefix-arg", Vcurrent_prefix_arg,
              "Raw prefix argument that the running command received.");
  Vcurrent_prefix_arg = Qnil;
  DEFVAR_LISP("command-history", Vcommand_history,
              "Commands that read arguments from the user, most recent first.\n"
              "Each entry is a form that repeats the call.");
  Vcommand_history = Qnil;
  DEFVAR_LISP("command-debug-status", Vcommand_debug_status,
              "Debugger state for the running command; nil on entry to each command.");
  Vcommand_debug_status = Qnil;
  DEFVAR_LISP("mark-even-if-inactive", Vmark_even_if_inactive,
              "When non-nil, commands may use the mark and the region while the mark is\n"
              "inactive.");
  // With this default, check_mark accepts an inactive mark.
  Vmark_even_if_inactive = Qt;
  DEFVAR_LISP("mouse-leave-buffer-hook", Vmouse_leave_buffer_hook,
              "Hook run when a command's `@' spec is about to select another window.");
  Vmouse_leave_buffer_hook = Qnil;
  DEFVAR_BOOL("inhibit-mouse-event-check", inhibit_mouse_event_check,
              "Non-nil means `e' takes the events in order, with parameters or not.");
  // Off by default, so `e' and `@' skip the plain keys that come before an event with parameters.
  inhibit_mouse_event_check = false;
}
