// Test support: builds the Lisp world once per test binary, and loads the
// generated property tables.
#pragma once

#include "object.h"

void ensure_lisp_world();
// The Unicode property table of PROP made afresh by FILE, one of the build
// tree's generated property files; nil when that gives no table.
lisp_object generated_property_table(const char *prop, const char *file);
