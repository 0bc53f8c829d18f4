// Test support: builds the Lisp world once per test binary, and loads the
// generated property tables.
#pragma once

// Whether this is the build that collects at every safe point: tests that
// would take too long there run shorter.
#ifdef RERID_GC_STRESS
constexpr bool gc_stress = true;
#else
constexpr bool gc_stress = false;
#endif

#include <initializer_list>

#include "object.h"

void ensure_lisp_world();
// Load the shipped Lisp FILES (from the source tree's lisp/), each once per test binary.
void load_shipped_lisp(std::initializer_list<const char *> files);
// The Unicode property table of PROP made afresh by FILE, one of the build
// tree's generated property files; nil when that gives no table.
lisp_object generated_property_table(const char *prop, const char *file);
// Puts in `char-width-table' a copy of it with the widths start-up Lisp
// gives the characters tests use (U+4E00 and U+4E2D wide, U+301 none);
// returns the table it replaced, for the test to put back.
lisp_object use_test_width_table();
