// Test support: a buffer text of numbered lines of one width, so that a
// line's start is known without searching.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// N lines "line00".."lineNN", each 7 characters with its newline.
inline std::string numbered_lines(int n) {
  std::string text;
  char line[16];
  for (int k = 0; k < n; k++) std::snprintf(line, sizeof line, "line%02d\n", k), text += line;
  return text;
}
// Where line K of numbered_lines starts.
inline int64_t line_start(int k) { return 1 + 7 * int64_t(k); }
// LINE N times over.
inline std::string repeated(const std::string &line, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += line;
  return out;
}
