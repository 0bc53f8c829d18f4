// Helpers of the benchmarks that time repeated runs: the best of several
// wall-clock times of a native function or of a shell command.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using bench_clock = std::chrono::steady_clock;

inline double seconds_since(bench_clock::time_point t) {
  return std::chrono::duration<double>(bench_clock::now() - t).count();
}

// Best of RUNS wall-clock times of F; its last result in *RESULT.
template <typename F, typename R> double best_of(int runs, F f, R *result) {
  double best = 1e30;
  for (int i = 0; i < runs; i++) {
    auto t = bench_clock::now();
    *result = f();
    double s = seconds_since(t);
    if (s < best) best = s;
  }
  return best;
}

// Best of RUNS wall-clock times of the shell command CMD; its output in *OUT.
inline double best_command(const std::string &cmd, int runs, std::string *out) {
  double best = 1e30;
  for (int i = 0; i < runs; i++) {
    auto t = bench_clock::now();
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) std::exit(1);
    char buf[256];
    out->clear();
    while (std::fgets(buf, sizeof buf, p)) *out += buf;
    pclose(p);
    double s = seconds_since(t);
    if (s < best) best = s;
  }
  return best;
}
