// Test support: the built program run with -Q -nw in a tmux pane of a
// private server, loading the redisplay test keys (and files of the test's
// own), its screen and cursor read back from tmux as a person sees them.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class editor_pane {
 public:
  // COLS x ROWS of terminal TYPE; EXTRA: more arguments, after the keys are
  // loaded.  Without TEST_KEYS the keys are the editor's own.
  editor_pane(int cols, int rows, const std::string &type, const std::string &extra = "", bool test_keys = true);
  ~editor_pane();

  std::string tmux(const std::string &args) const;
  void type(const std::string &text) const;   // literal text
  void keys(const std::string &names) const;  // tmux key names
  // The pane's rows, trailing blanks dropped; the cursor's column and row.
  std::vector<std::string> lines() const;
  std::pair<int, int> cursor() const;
  // Poll until OK holds of what the pane shows, for SECONDS at most (a
  // build that collects at every safe point is slow).
  bool settle(const std::function<bool(const editor_pane &)> &ok, double seconds = 30) const;
  bool shows(int row, const std::string &text) const;
  // The first screen is up: the cursor at the window's start.
  bool started() const;
  bool cursor_at(int x, int y) const;
  // The rows and the cursor, for a failure's message.
  std::string dump() const;
  int rows_;

 private:
  std::string server;
};

// The pane sizes and types the screen tests run on: the full type, one
// without a scroll region and one without line insertion and deletion.
struct pane_kind {
  int cols, rows;
  const char *type;
};
extern const pane_kind pane_kinds[4];
