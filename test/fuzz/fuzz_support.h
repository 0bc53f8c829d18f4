// What the fuzz targets that build Lisp data from their bytes share: a
// reader of the bytes, a form read from text, and a watchdog for targets
// whose program takes the alarm signal for its own timers, which leaves
// libFuzzer's -timeout deaf: an input still running after the given seconds
// is aborted in the thread that runs it (so that the report shows where it
// was), and libFuzzer keeps it as a crash.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <thread>

#include "alloc.h"
#include "lread.h"

// The input, a byte at a time; zeros once it is used up.
struct fuzz_bytes {
  const uint8_t *p, *end;
  unsigned take() { return p < end ? *p++ : 0; }
  unsigned long take32() {
    unsigned long v = 0;
    for (int i = 0; i < 4; i++) v = v << 8 | take();
    return v;
  }
};

// The first form of TEXT, read.
inline lisp_object fuzz_read_form(const char *text) {
  return XCAR(Fread_from_string(build_string(text), Qnil, Qnil));
}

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
