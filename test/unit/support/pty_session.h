// Test support: the built program run as a person runs it, on a
// pseudo-terminal of its own that is its controlling terminal, with every
// byte it writes there kept, its window size changeable and its standard
// error optionally sent to a file instead.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct pty_options {
  std::vector<std::string> args;      // after the program's name
  std::vector<std::string> env;       // NAME=VALUE to set, or NAME alone to unset
  int rows = 24, cols = 80;
  std::string stderr_file;            // empty: standard error is the terminal
  bool stdin_null = false;            // standard input /dev/null instead of the terminal
};

struct pty_session {
  pid_t pid = -1;
  int master = -1;
  std::string screen_bytes;  // everything the terminal was sent so far
};

// Start the built program as OPTIONS say; pid -1 when no terminal could be had.
pty_session start_on_pty(const pty_options &options);
// Read until TEXT has been sent to the terminal (true), or SECONDS passed or
// the program closed it (false).
bool pty_read_until(pty_session &s, const std::string &text, double seconds);
// Type BYTES on the terminal.
void pty_type(pty_session &s, const std::string &bytes);
// Read until the program has said nothing for half a second.
void pty_read_until_quiet(pty_session &s);
// What the program sends its terminal for KEY: up to WANT (empty: the
// first bytes) within a minute, and then until it is quiet.
std::string pty_output_for(pty_session &s, const std::string &key, const std::string &want = "");
// Give the terminal a new size, which sends the program SIGWINCH.
void pty_resize(pty_session &s, int rows, int cols);
// Read to the end and reap the program, killing it after SECONDS; its exit
// status, or -1 when it did not exit normally.
int pty_finish(pty_session &s, double seconds);
// Poll FILE until it holds TEXT (true) or SECONDS passed; *CONTENTS gets
// what it last held.
bool file_gets(const std::string &file, const std::string &text, double seconds, std::string *contents);
std::string read_file(const std::string &file);
