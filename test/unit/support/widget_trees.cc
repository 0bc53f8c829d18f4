// Test support: caller-side widget_value trees.

#include "widget_trees.h"

// Writing i + 1 < size() keeps an empty list from wrapping below zero. The last value's next is
// left as it was.
static void link(std::vector<widget_value *> &values) {
  for (size_t i = 0; i + 1 < values.size(); i++) values[i]->next = values[i + 1];
}

// A deque that grows at its end leaves its elements where they are, so pointers handed out earlier
// stay good; the nodes rely on the same.
const char *widget_trees::keep(const char *s) { return s ? strings.emplace_back(s).c_str() : nullptr; }

widget_value *widget_trees::item(const char *name, std::vector<widget_value *> kids, const char *value,
                                 intptr_t call_data) {
  widget_value &v = nodes.emplace_back();
  v.lisp_name = v.lisp_key = v.help = Qnil;
  v.name = keep(name);
  v.value = const_cast<char *>(keep(value));
  v.enabled = true;
  v.call_data = call_data;
  link(kids);
  v.contents = kids.empty() ? nullptr : kids[0];
  return &v;
}

widget_value *widget_trees::list(std::vector<widget_value *> values) {
  link(values);
  return values.empty() ? nullptr : values[0];
}

// For "File/Recent/b" the names start at 0, 5 and 12, each looked up in the contents of the one
// before. With duplicate names in a list the last one wins.
widget_value *value_at(widget_value *top, const std::string &path) {
  widget_value *list = top;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    widget_value *found = nullptr;
    // The address 1 ends a list just as null does and must not be followed.
    for (widget_value *v = list; v && v != reinterpret_cast<widget_value *>(1); v = v->next)
      if (v->name && name == v->name) found = v;
    if (!found || slash == std::string::npos) return found;
    list = found->contents;
    start = slash + 1;
  }
}
