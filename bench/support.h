// Helpers the native benchmarks share: wall-clock spans and loading a
// generated Unicode property table.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "chartab.h"
#include "lisp_world.h"

inline double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The property table PROP made from the generated FILE; exits when there is none.
inline lisp_object load_table(const char *prop, const char *file) {
  lisp_object t = generated_property_table(prop, file);
  if (!CHAR_TABLE_P(t)) {
    std::fprintf(stderr, "cannot load %s\n", file);
    std::exit(1);
  }
  return t;
}
