// Test support: a window world with frames on text terminals of the fixture
// types, the baud rate in force put back after each test (costs depend on it).
#pragma once

#include <cstdint>

#include "frame_world.h"
#include "globals.h"
#include "tty_frames.h"

class tty_frames_test : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    frames = new tty_frames;
    saved_baud = baud_rate;
  }
  void TearDown() override {
    delete frames;
    frames = nullptr;
    baud_rate = saved_baud;
    window_world_test::TearDown();
  }
  tty_frames *frames = nullptr;
  intmax_t saved_baud = 0;
};
