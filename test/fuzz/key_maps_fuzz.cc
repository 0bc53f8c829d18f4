// libFuzzer target for the translation of typed bytes into events: a text
// terminal of the fixture type tmux-256color (its function keys in its
// keyboard's `input-decode-map'), then bindings the bytes choose in that
// map, `local-function-key-map', `key-translation-map' and the global map
// (function keys, strings, vectors, translation functions good and bad,
// prefixes), then the rest of the bytes read as key sequences from a
// keyboard macro until it ends.  Every sequence holds characters and
// symbols only, within the longest sequence; no error but the reader's own
// reaches the loop; the macro is read forward, never past its end.  `make
// check' runs it for a few seconds (`make fuzz-run'); by hand:
//   build-fuzz/key_maps_fuzz -timeout=20 "$(mktemp -d)" test/fuzz/key_maps_corpus
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "alloc.h"
#include "character.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "frame_world.h"
#include "fuzz_support.h"
#include "globals.h"
#include "key_input.h"
#include "keyboard.h"
#include "keymap.h"
#include "lisp_world.h"
#include "lread.h"
#include "macros.h"
#include "rerid.h"
#include "tty_frames.h"

namespace {

// The program takes the alarm signal for its timers: -timeout cannot fire.
fuzz_watchdog *watchdog;

tty_frames *frames;
kboard *kb;
// The maps as the terminal and the fixture left them, copied afresh for
// each input; the definitions and key events bindings choose from.
lisp_object base_decode, base_fkey, base_global, definitions, symbol_events;
lisp_object macro, bind_args;

// Bytes that make up escape sequences, and keys bound to them.
const uint8_t key_bytes[] = {27, '[', 'O', 'A', 'B', 'C', 'D', '1', '2', '3', '5', ';', '~', 'P', 'a', 'b',
                             'x', 24,  6,   8,   127, 3,  'M', '0', 0x80, 0x9b, 0xe9, 'q', 'H', 'F', 13, 9};

lisp_object key_event(unsigned k) {
  if (k % 16 == 15) return AREF(symbol_events, ptrdiff_t((k / 16) % ASIZE(symbol_events)));
  lisp_object c = make_fixnum(key_bytes[k % std::size(key_bytes)]);
  return k & 0x80 ? make_fixnum(XFIXNUM(c) | meta_modifier) : c;
}

lisp_object bind() {
  Fdefine_key(XCAR(bind_args), XCAR(XCDR(bind_args)), XCAR(XCDR(XCDR(bind_args))), Qnil);
  return Qnil;
}

lisp_object ignore_error(lisp_object) { return Qnil; }

void check(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "key_maps_fuzz: %s\n", what);
  std::abort();
}

// An error from the reader itself: a translation function's bad answer or
// a sequence grown too long.  Anything else reaching here is a fault.
lisp_object reader_error(lisp_object err) {
  lisp_object text = Fprin1_to_string(err, Qnil, Qnil);
  std::string s(SSDATA(text), size_t(SBYTES(text)));
  if (s.find("invalid key sequence") == std::string::npos && s.find("Key sequence too long") == std::string::npos &&
      s.find("mlk-error") == std::string::npos) {
    std::fprintf(stderr, "key_maps_fuzz: an unexpected error: %s\n", s.c_str());
    std::abort();
  }
  return Qt;
}

int sequence_length;
lisp_object keybuf[KEY_SEQUENCE_MAX];

lisp_object read_one() {
  sequence_length = read_key_sequence(keybuf, Qnil, false, false, false, false, false);
  return Qnil;
}

bool event_ok(lisp_object e) {
  if (SYMBOLP(e)) return true;
  if (!FIXNUMP(e)) return false;
  intmax_t c = XFIXNUM(e);
  return c >= 0 && (c & ~intmax_t(CHAR_MODIFIER_MASK)) <= MAX_CHAR;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  watchdog = new fuzz_watchdog(20);
  ensure_lisp_world();
  load_window_lisp();
  load_shipped_lisp({"macroexp", "timers"});  // read_char starts idle time through it
  ensure_atimer();
  frames = new tty_frames;
  frame *f = frames->open("tmux-256color", 40, 10);
  if (!f) {
    std::fprintf(stderr, "key_maps_fuzz: no text terminal\n");
    std::exit(2);
  }
  Fselect_frame(make_lisp_frame(f), Qt);
  kb = FRAME_KBOARD(f);
  current_kboard = kb;
  if (NILP(Fkeymapp(KVAR(kb, Vinput_decode_map))) || NILP(Flookup_key(KVAR(kb, Vinput_decode_map), build_string("\033OA"), Qnil))) {
    std::fprintf(stderr, "key_maps_fuzz: the terminal's function keys are missing\n");
    std::exit(2);
  }
  for (lisp_object *p : {&base_decode, &base_fkey, &base_global, &definitions, &symbol_events, &macro, &bind_args})
    staticpro(p);
  base_decode = KVAR(kb, Vinput_decode_map);
  base_fkey = Fmake_sparse_keymap(Qnil);
  Fdefine_key(base_fkey, fuzz_read_form("[27 79 80]"), fuzz_read_form("[f1]"), Qnil);
  base_global = Fmake_sparse_keymap(Qnil);
  const char *global[] = {"(define-key mlk-map \"a\" 'self)",  "(define-key mlk-map [f1] 'one)",
                          "(define-key mlk-map \"\\C-x\\C-f\" 'find)", "(define-key mlk-map [up] 'up)",
                          "(define-key mlk-map \"q\" 'undefined)", "(define-key mlk-map [f5] 'five)",
                          "(define-key mlk-map \"\\e[\" 'escape-bracket)"};
  Fset(intern("mlk-map"), base_global);
  for (const char *form : global) Feval(fuzz_read_form(form), Qt);
  const char *functions[] = {"(defun mlk-f5 (_prompt) [f5])", "(defun mlk-bad (_prompt) 42)",
                             "(defun mlk-text (_prompt) \"xy\")", "(defun mlk-none (_prompt) nil)",
                             "(defun mlk-same (_prompt) current-key-remap-sequence)",
                             "(defun mlk-fail (_prompt) (signal (quote error) (list \"mlk-error\")))",
                             "(defun mlk-long (_prompt) (make-vector 40 ?a))"};
  for (const char *form : functions) Feval(fuzz_read_form(form), Qt);
  definitions = fuzz_read_form(
      "[[f5] [up] [down] [f1] \"ab\" \"\\e[\" [24 6] [97 f5] mlk-f5 mlk-bad mlk-text mlk-none mlk-same mlk-fail "
      "mlk-long self nil undefined [] \"\" [meta-a] [?\\M-x]]");
  symbol_events = fuzz_read_form("[f1 up down f5 home kp-enter S-left]");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  watchdog->start();
  fuzz_bytes in{data, data + size};
  current_kboard = kb;
  KVAR(kb, Vinput_decode_map) = Fcopy_keymap(base_decode);
  KVAR(kb, Vlocal_function_key_map) = Fcopy_keymap(base_fkey);
  Vkey_translation_map = Fmake_sparse_keymap(Qnil);
  Fuse_global_map(Fcopy_keymap(base_global));
  for (unsigned n = in.take() % 7; n > 0; n--) {
    unsigned which = in.take() % 4;
    lisp_object map = which == 0   ? KVAR(kb, Vinput_decode_map)
                      : which == 1 ? KVAR(kb, Vlocal_function_key_map)
                      : which == 2 ? Vkey_translation_map
                                   : Fcurrent_global_map();
    unsigned length = 1 + in.take() % 4;
    lisp_object key = Fmake_vector(make_fixnum(length), Qnil);
    for (unsigned i = 0; i < length; i++) ASET(key, i, key_event(in.take()));
    lisp_object def = AREF(definitions, ptrdiff_t(in.take() % ASIZE(definitions)));
    bind_args = list3(map, key, def);
    // A key whose prefix is bound to no keymap cannot be defined: skipped.
    internal_condition_case(bind, Qerror, ignore_error);
  }
  size_t typed = size_t(in.end - in.p);
  macro = Fmake_vector(make_fixnum(ptrdiff_t(typed)), Qnil);
  for (size_t i = 0; i < typed; i++) ASET(macro, ptrdiff_t(i), key_event(in.take()));
  Vexecuting_kbd_macro = macro;
  executing_kbd_macro_index = 0;
  Vunread_command_events = Qnil;
  intmax_t read_before = 0;
  for (size_t rounds = 0; !at_end_of_macro_p(); rounds++) {
    check(rounds <= typed, "a key sequence was read without reading a key");
    sequence_length = -1;
    if (!NILP(internal_condition_case(read_one, Qerror, reader_error))) continue;
    check(sequence_length >= 0 && sequence_length <= KEY_SEQUENCE_MAX, "a sequence of impossible length");
    for (int i = 0; i < sequence_length; i++) check(event_ok(keybuf[i]), "an event that is neither key nor symbol");
    check(executing_kbd_macro_index >= read_before && executing_kbd_macro_index <= intmax_t(typed),
          "the macro was read backward or past its end");
    read_before = executing_kbd_macro_index;
  }
  Vexecuting_kbd_macro = Qnil;
  executing_kbd_macro_index = 0;
  Vunread_command_events = Qnil;
  macro = bind_args = Qnil;
  static unsigned inputs;
  if (++inputs % 64 == 0) garbage_collect();
  watchdog->stop();
  return 0;
}
