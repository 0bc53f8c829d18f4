// Test support: builds the Lisp world once per test binary.
#pragma once

#include "object.h"

void ensure_lisp_world();
