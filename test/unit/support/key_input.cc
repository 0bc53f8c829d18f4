/*
 * Starts the timer machinery behind a once-only flag, and builds keystroke events that go into the
 * keyboard buffer.
 */
#include "key_input.h"

#include "atimer.h"
#include "keyboard.h"

void ensure_atimer() {
  static bool started = false;
  if (started) return;
  init_atimer();
  started = true;
}

void store_ascii_key(int c, lisp_object frame_or_window) {
  input_event e;
  clear_input_event(&e);
  e.kind = ascii_keystroke;
  e.code = uint32_t(c);
  e.frame_or_window = frame_or_window;
  e.device = Qt;
  kbd_buffer_store_event(&e);
}
