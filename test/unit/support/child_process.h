// Test support: a child program whose standard output and error are read
// back through one pipe, its wait status kept whole (a death by a signal
// included), and signals sent to it once it has said it is ready.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct child_process {
  pid_t pid = -1;
  int out = -1;      // read end of the child's standard output and error
  std::string text;  // what has been read so far
};

// Start ARGV (ARGV[0] a path) with SETUP run in the child before the exec
// (signal dispositions, descriptors).  Standard input is /dev/null.
child_process start_child(const std::vector<std::string> &argv, const std::function<void()> &setup = {});
// Read until TEXT has appeared in the output (true) or the output ends (false).
bool read_until(child_process &c, const std::string &text);
// Read to the end and reap the child; its raw wait status.
int finish_child(child_process &c);
// fork() once every output stream is flushed: a child that flushes or exits
// would otherwise write the parent's pending output again, wherever its own
// descriptors then lead.  Every test that forks goes through this.
pid_t fork_flushed();
// Run BODY in a forked child whose standard output and error go to one
// pipe and which dumps no core; it exits 0 when BODY returns.  What it
// wrote and its raw wait status.
struct child_result {
  std::string out;
  int status;
};
child_result run_in_child(const std::function<void()> &body);
// The built program's path.
std::string rerid_path();
