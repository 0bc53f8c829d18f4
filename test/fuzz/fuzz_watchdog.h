// A watchdog for fuzz targets whose program takes the alarm signal for its
// own timers, which leaves libFuzzer's -timeout deaf: an input still running
// after the given seconds aborts, and libFuzzer keeps it as a crash.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

class fuzz_watchdog {
 public:
  explicit fuzz_watchdog(int seconds) : limit_(seconds) {
    std::thread([this] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        long started = started_.load();
        if (started && now() - started > limit_) {
          std::fprintf(stderr, "fuzz_watchdog: an input ran more than %d seconds\n", limit_);
          std::abort();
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
  std::atomic<long> started_{0};
};
