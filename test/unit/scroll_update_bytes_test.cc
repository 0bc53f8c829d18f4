// The planner's shortcuts change nothing a terminal is sent: the same
// updates run on two like frames, one planning every run in full, must
// write the same bytes and leave the same screens.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dispnew.h"
#include "frame.h"
#include "frame_world.h"
#include "scroll.h"
#include "screen_script.h"
#include "term.h"
#include "terminal.h"
#include "tty_frames.h"
#include "tty_world.h"

namespace {

constexpr int COLS = 40, LINES = 14;

class ScrollUpdateBytes : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    frames = new tty_frames;
    saved_baud = baud_rate;
  }
  void TearDown() override {
    scrolling_shortcuts_p = true;
    frame_matrix_frame = nullptr;
    delete frames;
    baud_rate = saved_baud;
    window_world_test::TearDown();
  }
  // The bytes F's terminal gets bringing it to S, planned in full or not.
  static std::string update_to(frame *f, const screen &s, bool shortcuts) {
    scrolling_shortcuts_p = shortcuts;
    tty_capture capture(frame_tty(f));
    set_desired_screen(f, s);
    update_frame(f, true, false);
    scrolling_shortcuts_p = true;
    return capture.take();
  }
  tty_frames *frames = nullptr;
  intmax_t saved_baud = 0;
};

// The screen of a window showing FILE from line TOP: its text lines, a
// mode line naming TOP in another face, and a blank echo area.
screen view(const screen &file, int top) {
  screen s;
  for (int r = 0; r < LINES - 2; r++) s.push_back(file[size_t(top + r) % file.size()]);
  screen_line mode(COLS, screen_cell{'-', 1, false});
  std::string where = " line " + std::to_string(top + 1) + " ";
  for (size_t i = 0; i < where.size(); i++) mode[i + 3].ch = uint32_t(where[i]);
  s.push_back(mode);
  s.push_back(screen_line(COLS));
  return s;
}

TEST_F(ScrollUpdateBytes, ShortcutsWriteWhatTheFullPlanWrites) {
  std::mt19937 rng(4141);
  screen file = text_screen(300, COLS, rng, 2, false);
  screen repeated = view(file, 0), blank = blank_screen(LINES, COLS), mixed = view(file, 40);
  for (int r = 0; r < LINES - 2; r++) repeated[size_t(r)] = file[7];
  for (int r = 3; r < LINES - 2; r += 2) mixed[size_t(r)] = file[7];
  int page = LINES - 2 - 2;  // a screen, keeping two lines of context
  struct step {
    const char *what;
    screen to;
  } steps[] = {
      {"a screen down", view(file, page)},
      {"another screen down", view(file, 2 * page)},
      {"a jump far on", view(file, 200)},
      {"a line down", view(file, 201)},
      {"three lines down", view(file, 204)},
      {"a line up", view(file, 203)},
      {"a screen up", view(file, 203 - page)},
      {"a jump back to the start", view(file, 0)},
      {"every text row one line", repeated},
      {"those rows again, one changed", [&] { screen s = repeated; s[4] = file[9]; return s; }()},
      {"a blank screen", blank},
      {"text after the blank screen", view(file, 100)},
      {"rows repeated among new ones", mixed},
      {"the mode line only", [&] { screen s = mixed; s[LINES - 2][10].ch = '*'; return s; }()},
      {"a jump to lines seen before", view(file, 41)},
  };
  for (const char *type : {"tmux-256color", "tmux-256color-noscroll", "tmux-256color-regiononly",
                           "tmux-256color-noinsdel"}) {
    for (intmax_t baud : {intmax_t(38400), intmax_t(1200)}) {
      SCOPED_TRACE(std::string(type) + " at " + std::to_string(baud));
      frame *full = frames->open(type, COLS, LINES), *quick = frames->open(type, COLS, LINES);
      ASSERT_TRUE(full && quick);
      baud_rate = baud;
      calculate_costs(full);
      calculate_costs(quick);
      screen start = view(file, 0);
      EXPECT_EQ(update_to(full, start, false), update_to(quick, start, true));
      for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        std::string planned = update_to(full, s.to, false), shortened = update_to(quick, s.to, true);
        EXPECT_FALSE(planned.empty());
        EXPECT_EQ(planned, shortened);
        EXPECT_EQ(screen_text(current_screen(full)), screen_text(s.to));
        EXPECT_EQ(screen_text(current_screen(quick)), screen_text(s.to));
      }
    }
  }
}

}  // namespace
