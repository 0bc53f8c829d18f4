// Test support: whole editing sessions in the windows of a private tmux server.
#include "tmux_session.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "lisp_test_util.h"

void write_file(const std::string &path, const std::string &bytes) {
  // The stream is a temporary, so the file is flushed and closed when this statement ends, and
  // other processes can read it at once.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string row_of(const std::string &screen, int n) {
  std::istringstream in(screen);
  std::string line;
  for (int i = 0; std::getline(in, line); i++)
    if (i == n) return line;
  return "";
}

bool is_symlink(const std::string &path) {
  char target[256];
  // readlink fails on anything but a symbolic link. A target cut off at 256 bytes still counts,
  // and so does a link that points nowhere.
  return readlink(path.c_str(), target, sizeof target) >= 0;
}

bool have_tmux() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

scratch_dir::scratch_dir() {
  // mkdtemp fills in the X's in place, so TMPL must be a writable array. On failure the path stays
  // empty and the destructor removes nothing.
  char tmpl[] = "/tmp/rerid-session-XXXXXX";
  path = mkdtemp(tmpl) ? tmpl : "";
}

scratch_dir::~scratch_dir() {
  if (!path.empty()) (void)!std::system(("rm -rf " + path).c_str());
}

// No server runs until the first start_with. The prefix ends in a space, so a subcommand can be
// appended directly.
session_server::session_server(const std::string &term, const std::string &dir)
    : tmux_("tmux -u -L rerid-session-" + std::to_string(getpid()) + "-" + std::to_string(count_++) +
            " -f /dev/null "),
      term_(term),
      dir_(dir) {}

session_server::~session_server() { (void)!std::system((tmux_ + "kill-server 2>/dev/null").c_str()); }

bool session_server::start_with(const std::string &name, const std::string &options, const std::string &env,
                                const std::string &program) {
  // A status left by an earlier session in DIR would end the wait at once.
  for (const char *kind : {".status", ".before", ".after", ".stderr"}) unlink((dir_ + "/" + name + kind).c_str());
  // tmux gives the pane's command its own TERM: the type asked for is set
  // on the command line itself.
  std::string run = "cd " + dir_ + " && stty -a > " + name + ".before && TERM=" + term_ + " " + env + " " +
                    (program.empty() ? rerid_path() : program) + " " + options + " 2> " + name +
                    ".stderr; echo $? > " + name + ".status; stty -a > " + name + ".after; sleep 600";
  // The first session creates the 80x24 session "s", later ones add windows to it. RUN stands in
  // single quotes, which leaves $? to the window's shell, so OPTIONS and ENV must not contain a
  // single quote. The closing sleep keeps the window open, so its last screen can still be
  // captured after the program ends.
  std::string cmd = tmux_ + (started_ ? "new-window -d -t s -n " + name : "new-session -d -x 80 -y 24 -s s -n " + name) +
                    " -e TERM=" + term_ + " -e LC_ALL=C.UTF-8 '" + run + "'";
  bool ok = std::system(cmd.c_str()) == 0;
  // After a failed first start the flag stays false, and the next call tries to create the session
  // again.
  started_ = started_ || ok;
  return ok;
}

std::string session_server::screen(const std::string &name) {
  return run_command(tmux_ + "capture-pane -p -t s:" + name, true).out;
}

std::string session_server::screen_escaped(const std::string &name) {
  return run_command(tmux_ + "capture-pane -p -e -N -t s:" + name, true).out;
}

std::string session_server::cursor(const std::string &name) {
  std::string out = run_command(tmux_ + "display -p -t s:" + name + " '#{cursor_x},#{cursor_y}'", true).out;
  return out.substr(0, out.find('\n'));
}

bool session_server::wait_for(const std::string &name, const std::string &text) {
  // 1500 pauses of 20 ms make the 30 seconds; the time the captures take comes on top.
  for (int i = 0; i < 1500; i++, usleep(20000))
    if (screen(name).find(text) != std::string::npos) return true;
  return false;
}

bool session_server::cursor_at(const std::string &name, const std::string &want) {
  for (int i = 0; i < 1500; i++, usleep(20000))
    if (cursor(name) == want) return true;
  return false;
}

// KEYS goes through the shell as it is, so the caller quotes spaces and special characters.
void session_server::keys(const std::string &name, const std::string &keys) {
  (void)!std::system((tmux_ + "send-keys -t s:" + name + " " + keys).c_str());
  usleep(100000);
}

int session_server::status(const std::string &name) {
  std::string file = dir_ + "/" + name + ".status";
  // The shell creates the file before echo writes to it, so the wait is for content, not for
  // existence.
  for (int i = 0; i < 1500 && read_file(file).empty(); i++) usleep(20000);
  usleep(100000);  // and for the shell's stty after it
  std::string s = read_file(file);
  return s.empty() ? -1 : std::atoi(s.c_str());
}

bool session_server::modes_restored(const std::string &name) {
  std::string before = read_file(dir_ + "/" + name + ".before");
  return !before.empty() && before == read_file(dir_ + "/" + name + ".after");
}

std::string session_server::errors(const std::string &name) { return read_file(dir_ + "/" + name + ".stderr"); }
