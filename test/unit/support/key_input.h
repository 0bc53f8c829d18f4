// Test support: keys typed into the input ring, and the timer signal the
// keyboard reader polls by.
#pragma once

#include "object.h"

// Start the timer-signal machinery, once per test binary.
void ensure_atimer();
// Queue the ASCII key C as typed on FRAME_OR_WINDOW (nil: no frame).
void store_ascii_key(int c, lisp_object frame_or_window);
