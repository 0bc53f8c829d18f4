// A watchdog for fuzz targets whose program takes the alarm signal for its
// own timers, which leaves libFuzzer's -timeout deaf: an input still running
// after the given seconds is aborted in the thread that runs it (so that
// the report shows where it was), and libFuzzer keeps it as a crash.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

class fuzz_watchdog {
 public:
  // Made in the thread that runs the inputs.
  explicit fuzz_watchdog(int seconds) : limit_(seconds), runner_(pthread_self()) {
    std::thread([this] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        long started = started_.load();
        if (started && now() - started > limit_) {
          std::fprintf(stderr, "fuzz_watchdog: an input ran more than %d seconds\n", limit_);
          pthread_kill(runner_, SIGABRT);
          std::this_thread::sleep_for(std::chrono::seconds(60));
          std::abort();  // the runner blocks the signal
        }
      }
    }).detach();
  }
  void start() { started_ = now(); }
  void stop() { started_ = 0; }

 private:
  static long now() {
    return long(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
                    .count());
  }
  const int limit_;
  const pthread_t runner_;
  std::atomic<long> started_{0};
};
