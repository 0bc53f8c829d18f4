// Test support: whole editing sessions of the built program, each in a
// window of a private tmux server, typed to with send-keys and read back
// with capture-pane, with the exit status and terminal modes recorded.
#pragma once

#include <string>

#include "pty_session.h"  // read_file

void write_file(const std::string &path, const std::string &bytes);
// Row N of a captured screen, "" past its end.
std::string row_of(const std::string &screen, int n);
bool is_symlink(const std::string &path);
bool have_tmux();

// A directory of the test's own, removed with the object.
struct scratch_dir {
  std::string path;
  scratch_dir();
  ~scratch_dir();
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// Sessions in the windows of a private tmux server, 80 x 24, with TERM set
// to the type given and a UTF-8 locale.  Each window runs a shell command
// in DIR that records the terminal modes before and after rerid, rerid's
// standard error and its exit status.
class session_server {
 public:
  session_server(const std::string &term, const std::string &dir);
  ~session_server();
  // Start `rerid -Q -nw ARGS' in window NAME; false when tmux could not.
  bool start(const std::string &name, const std::string &args) { return start_with(name, "-Q -nw " + args); }
  // Start rerid with exactly OPTIONS, after the shell assignments ENV
  // (say "HOME=/x"), running PROGRAM in place of the built one when given.
  bool start_with(const std::string &name, const std::string &options, const std::string &env = "",
                  const std::string &program = "");
  std::string screen(const std::string &name);
  // The screen with its attributes and trailing blanks, as capture-pane -e -N writes it.
  std::string screen_escaped(const std::string &name);
  // The cursor as "X,Y", from the top left of the pane.
  std::string cursor(const std::string &name);
  // Wait until window NAME shows TEXT, at most 30 seconds (a build that
  // collects at every safe point is slow).
  bool wait_for(const std::string &name, const std::string &text);
  // Wait until the cursor of window NAME is at WANT ("X,Y"), at most 30 seconds:
  // the text of an update can show before its cursor motion.
  bool cursor_at(const std::string &name, const std::string &want);
  // Type KEYS, in tmux's key names, to window NAME.
  void keys(const std::string &name, const std::string &keys);
  // Wait for rerid in window NAME to end; its exit status, or -1.
  int status(const std::string &name);
  bool modes_restored(const std::string &name);
  // What rerid in window NAME wrote on its standard error (once it ended).
  std::string errors(const std::string &name);

 private:
  // A server of its own each: one just killed may still hold its name.
  static inline int count_ = 0;
  std::string tmux_, term_, dir_;
  bool started_ = false;
};
