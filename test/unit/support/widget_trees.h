// Test support: widget_value trees as a caller of the widget library makes
// them, owned by the builder, and the value at a path of names.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "menu.h"

class widget_trees {
 public:
  // A value named NAME (with VALUE as its shown text) over the list KIDS.
  widget_value *item(const char *name, std::vector<widget_value *> kids = {}, const char *value = nullptr,
                     intptr_t call_data = 0);
  // VALUES linked one after another; the first.
  widget_value *list(std::vector<widget_value *> values);

 private:
  const char *keep(const char *s);
  std::deque<widget_value> nodes;
  std::deque<std::string> strings;
};

// The value at PATH ("File/Recent/b", names between slashes) of the list
// TOP and the lists below it, or null.
widget_value *value_at(widget_value *top, const std::string &path);
