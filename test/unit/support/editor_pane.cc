// Test support: the editor in a tmux pane of a private server.
#include "editor_pane.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "child_process.h"
#include "lisp_test_util.h"
#include "tty_world.h"

// Joined with the process id in the server name, so that panes alive at once, in one test binary
// or several, each get a server of their own.
static int pane_count;

const pane_kind pane_kinds[4] = {{80, 24, "tmux-256color"},
                                 {200, 60, "tmux-256color"},
                                 {80, 24, "tmux-256color-noscroll"},
                                 {80, 24, "tmux-256color-noinsdel"}};

// Starts the editor as the command of a detached tmux session and returns without waiting for its
// first screen; call started() before reading rows.
editor_pane::editor_pane(int cols, int rows, const std::string &type, const std::string &extra, bool test_keys)
    : rows_(rows) {
  server = "rerid-redisplay-" + std::to_string(getpid()) + "-" + std::to_string(pane_count++);
  use_fixture_terminfo();  // the pane's program finds the fixture types
  std::string src = RERID_SOURCE_DIR;
  std::string cmd = "TERM=" + type + " " + rerid_path() + " -Q -nw -l " + src + "/test/lisp/fixtures/window-helpers.ol " +
                    (test_keys ? "-l " + src + "/test/fixtures/redisplay-keys.ol " : "") + extra;
  run_command("tmux -L " + server + " -f /dev/null new-session -d -x " + std::to_string(cols) + " -y " +
              std::to_string(rows) + " \"" + cmd + "\" 2>&1");
  // The status line would take a row from the pane. It goes off first, and the resize then gives
  // the pane the full ROWS.
  tmux("set-option -g status off");
  tmux("resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

editor_pane::~editor_pane() { run_command("tmux -L " + server + " kill-server 2>/dev/null"); }

std::string editor_pane::tmux(const std::string &args) const {
  return run_command("tmux -L " + server + " " + args + " 2>/dev/null").out;
}
// TEXT goes to the shell in single quotes, so it must contain none itself. With -l tmux sends it
// as characters: "Enter" is five letters here but a key in keys().
void editor_pane::type(const std::string &text) const { tmux("send-keys -l '" + text + "'"); }
void editor_pane::keys(const std::string &names) const { tmux("send-keys " + names); }

std::vector<std::string> editor_pane::lines() const {
  std::vector<std::string> out;
  std::string all = tmux("capture-pane -p"), line;
  for (char c : all) {
    if (c == '\n') {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Keeps the result at rows_ entries even if tmux printed fewer, or nothing, so that an index
  // below rows_ stays in range.
  out.resize(size_t(rows_));
  return out;
}

std::pair<int, int> editor_pane::cursor() const {
  std::string s = tmux("display -p '#{cursor_x} #{cursor_y}'");
  // Stays -1 when tmux prints no numbers, which matches no real position.
  int x = -1, y = -1;
  std::sscanf(s.c_str(), "%d %d", &x, &y);
  return {x, y};
}

bool editor_pane::settle(const std::function<bool(const editor_pane &)> &ok, double seconds) const {
  // Fifty tries a second: the default 30 seconds allow 1500. Time spent in OK itself comes on top,
  // so the wait can run longer than SECONDS. One last try follows the final sleep.
  for (int i = 0; i < seconds * 50; i++) {
    if (ok(*this)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ok(*this);
}

bool editor_pane::shows(int row, const std::string &text) const {
  return settle([&](const editor_pane &p) { return p.lines()[size_t(row)] == text; });
}

bool editor_pane::started() const {
  return settle([](const editor_pane &p) { return p.cursor() == std::make_pair(0, 1); }, 120);
}

bool editor_pane::cursor_at(int x, int y) const {
  return settle([&](const editor_pane &p) { return p.cursor() == std::make_pair(x, y); });
}

std::string editor_pane::dump() const {
  std::string s;
  for (auto &l : lines()) s += "|" + l + "\n";
  auto c = cursor();
  return s + "cursor " + std::to_string(c.first) + "," + std::to_string(c.second);
}
