// Cursor motion priced from remembered addressing costs: every move sends
// the bytes, and is priced at the cost, that counting each string afresh
// gives, on terminals with plain and padded addressing, several at once.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dispnew.h"
#include "frame.h"
#include "frame_world.h"
#include "term.h"
#include "terminal.h"
#include "tty_frames_test.h"
#include "tty_world.h"

namespace {

constexpr int COLS = 30, LINES = 12;

struct move_result {
  int cost;
  std::string bytes;
  bool operator==(const move_result &) const = default;
};

class CursorMotion : public tty_frames_test {
 protected:
  tty *open_tty(const char *type) {
    frame *f = frames->open(type, COLS, LINES);
    return f ? frame_tty(f) : nullptr;
  }
  // Costs for the baud rate now in force, from the cursor at the origin.
  static void recost(tty *t) {
    calculate_costs(XFRAME(t->top_frame));
    cmgoto(t, 0, 0);
  }
  // Move T to (ROW, COL), counting every string afresh when FRESH.
  static move_result go(tty *t, int row, int col, bool fresh) {
    if (fresh) cmcostinit(t);
    int cost = cmgoto_cost(t, row, col);
    tty_capture capture(t);
    cmgoto(t, row, col);
    return {cost, capture.take()};
  }
};

// Every cell from every cell of a few rows, and the far corners.
std::vector<std::pair<int, int>> tour() {
  std::vector<std::pair<int, int>> cells;
  for (int r : {0, 1, 5, LINES - 1})
    for (int c = 0; c < COLS; c += 3) cells.push_back({r, c});
  std::vector<std::pair<int, int>> moves;
  for (auto from : cells)
    for (auto to : cells) moves.push_back(from), moves.push_back(to);
  moves.push_back({LINES - 1, COLS - 1});
  moves.push_back({0, COLS - 1});
  moves.push_back({LINES - 1, 0});
  return moves;
}

TEST_F(CursorMotion, RememberedCostsMoveAsCountingAfreshWould) {
  std::vector<std::pair<int, int>> moves = tour();
  for (const char *type : {"tmux-256color", "tmux-delays", "tmux-256color-noscroll"}) {
    tty *kept = open_tty(type), *other = open_tty("tmux-plain"), *fresh = open_tty(type);
    ASSERT_TRUE(kept && other && fresh);
    // The same ttys at another speed: what was remembered at the first
    // (padding counted in) must not price moves at the second.
    for (intmax_t baud : {intmax_t(38400), intmax_t(300), intmax_t(38400)}) {
      SCOPED_TRACE(std::string(type) + " at " + std::to_string(baud));
      baud_rate = baud;
      for (tty *t : {kept, other, fresh}) recost(t);
      // Twice over, the second time from what the first remembered; another
      // tty moving in between keeps its own.
      std::vector<move_result> remembered, counted;
      for (int round = 0; round < 2; round++)
        for (size_t k = 0; k < moves.size(); k++) {
          remembered.push_back(go(kept, moves[k].first, moves[k].second, false));
          go(other, moves[moves.size() - 1 - k].first, moves[k].second, false);
        }
      for (int round = 0; round < 2; round++)
        for (auto [row, col] : moves) counted.push_back(go(fresh, row, col, true));
      ASSERT_EQ(remembered.size(), counted.size());
      int addressed = 0;
      for (size_t k = 0; k < counted.size(); k++) {
        SCOPED_TRACE("move " + std::to_string(k));
        EXPECT_EQ(remembered[k].cost, counted[k].cost);
        EXPECT_EQ(remembered[k].bytes, counted[k].bytes);
        addressed += counted[k].bytes.find('H') != std::string::npos;
      }
      EXPECT_GT(addressed, 0);  // the tour takes the addressing strings too
    }
  }
}

}  // namespace
