// The line-scrolling planner: its cost vectors, its estimate, and plans
// checked twice over on small runs: carried out on a model of the screen
// they must leave every kept row where the current matrix says it is, and
// no path through the cost model, found by trying them all, is cheaper;
// and the shortcuts past the planner change no byte a terminal is sent.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dispnew.h"
#include "frame.h"
#include "frame_world.h"
#include "screen_script.h"
#include "scroll.h"
#include "term.h"
#include "terminal.h"
#include "tty_frames_test.h"
#include "tty_world.h"

namespace {

constexpr int INF = scroll_impossible_cost;

TEST(ScrollEstimate, CountsReusableExpensiveLinesOnce) {
  struct estimate_case {
    const char *what;
    std::vector<unsigned> oldhash, newhash;
    std::vector<int> cost;
    int start, end, saved;
  } cases[] = {
      {"shifted by one", {2, 3, 4, 5}, {1, 2, 3, 4}, {10, 10, 10, 10}, 0, 4, 3},
      {"an empty range", {1, 2}, {1, 2}, {10, 10}, 1, 1, 0},
      {"only the range", {1, 2, 3}, {1, 2, 3}, {10, 10, 10}, 1, 3, 2},
      // A new line is used up once for each time it appears.
      {"repeated lines", {1, 1, 1}, {1, 1, 2}, {10, 10, 10}, 0, 3, 2},
      // At most a quarter of the average cost: cheap to redraw, not counted.
      {"cheap lines ignored", {8, 8, 9, 7}, {7, 8, 9, 8}, {40, 0, 40, 0}, 0, 4, 2},
      // Hashes sharing a bucket: the later one takes it.
      {"a shared bucket", {1, 513}, {1, 513}, {10, 10}, 0, 2, 1},
  };
  for (const estimate_case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(scrolling_max_lines_saved(c.start, c.end, c.oldhash.data(), c.newhash.data(), c.cost.data()), c.saved);
  }
}

TEST(ScrollShortcut, TakenOnlyWhenNoNewLineIsAnOldOne) {
  struct shortcut_case {
    const char *what;
    std::vector<unsigned> oldhash, newhash;
    std::vector<int> cost, oldcost;
    bool taken;
  } cases[] = {
      {"all new lines", {1, 2, 3, 4}, {5, 6, 7, 8}, {10, 10, 10, 10}, {9, 9, 9, 9}, true},
      {"one line kept in place", {1, 2, 3, 4}, {5, 2, 7, 8}, {10, 10, 10, 10}, {9, 9, 9, 9}, false},
      {"the last old line first", {1, 2, 3, 4}, {4, 6, 7, 8}, {10, 10, 10, 10}, {9, 9, 9, 9}, false},
      {"the first old line last", {1, 2, 3, 4}, {5, 6, 7, 1}, {10, 10, 10, 10}, {9, 9, 9, 9}, false},
      // Equal in the filter's bits, different hashes.
      {"filter collisions", {1, 2, 3}, {1 + 1024, 2 + 4096, 3 + 65536}, {10, 10, 10}, {9, 9, 9}, true},
      {"a collision and a match", {1, 2, 3}, {1 + 1024, 3, 9}, {10, 10, 10}, {9, 9, 9}, false},
      {"repeated new lines", {1, 1, 1}, {2, 2, 2}, {10, 10, 10}, {9, 9, 9}, true},
      // Blank lines, free to draw old and new, are no reason to plan.
      {"blank lines both sides", {1, 7, 3, 7}, {7, 5, 7, 8}, {0, 10, 0, 10}, {9, 0, 9, 0}, true},
      {"a free new line, a costly old one", {1, 7, 3}, {7, 5, 6}, {0, 10, 10}, {9, 9, 9}, false},
      {"a costly new line, a free old one", {1, 7, 3}, {7, 5, 6}, {10, 10, 10}, {9, 0, 9}, false},
      {"blank pairs and one costly match", {7, 7, 3}, {7, 3, 7}, {0, 10, 0}, {0, 0, 9}, false},
      {"drawing impossible", {1, 2, 3}, {4, 5, 6}, {INF, 10, 10}, {9, 9, 9}, false},
      {"drawing just possible", {1, 2, 3}, {4, 5, 6}, {INF - 21, 10, 10}, {9, 9, 9}, true},
  };
  for (const shortcut_case &c : cases) {
    SCOPED_TRACE(c.what);
    int n = int(c.oldhash.size());
    // Indexed from 1, as the planner's arrays are.
    auto from_one = [](auto v) {
      v.insert(v.begin(), 0);
      return v;
    };
    std::vector<unsigned> oh = from_one(c.oldhash), nh = from_one(c.newhash);
    std::vector<int> cost = from_one(c.cost), oldcost = from_one(c.oldcost);
    EXPECT_EQ(scrolling_moves_nothing_p(n, cost.data(), oldcost.data(), oh.data(), nh.data()), c.taken);
  }
}

class Scroll : public tty_frames_test {
 protected:
  void TearDown() override {
    scrolling_shortcuts_p = true;
    frame_matrix_frame = nullptr;
    tty_frames_test::TearDown();
  }
};

TEST_F(Scroll, LineCostsFromFixedAndPerLineParts) {
  frame *f = frames->open("tmux-256color", 20, 4);
  ASSERT_TRUE(f);
  // Tenths: the first line 3 + 0.5 per line below, each line 2 + 0.7 per line below.
  int ov[4], mf[4];
  line_ins_del(f, 3, 5, 2, 7, ov, mf);
  int expect_ov[4] = {9, 8, 6, 5}, expect_mf[4] = {4, 3, 2, 2};
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(ov[k], expect_ov[k]) << k;
    EXPECT_EQ(mf[k], expect_mf[k]) << k;
  }
  // Without any string, scrolling can never beat drawing.
  ins_del_costs(f, nullptr, nullptr, nullptr, nullptr, ov, mf, 1);
  for (int k = 0; k < 4; k++) EXPECT_EQ(ov[k] * 10 + mf[k], 19998 * 10 + 9999);
  // A multi-line string does all the lines in one operation.
  ins_del_costs(f, "\033M", "\033[%p1%dL", nullptr, nullptr, ov, mf, 2);
  for (int k = 0; k < 4; k++) EXPECT_EQ(ov[k] * 10 + mf[k], 16 * 10 + 0);
  ins_del_costs(f, "\033M", nullptr, "abc", "de", ov, mf, 2);
  for (int k = 0; k < 4; k++) EXPECT_EQ(ov[k] * 10 + mf[k], 7 * 10 + 2);
}

// ---- Plans on small runs -----------------------------------------------------------------------------

struct line_op {
  bool window;  // a terminal window of SIZE, else N lines at VPOS
  int size, vpos, n;
};
std::vector<line_op> recorded;
void record_window(frame *, int size) { recorded.push_back({true, size, 0, 0}); }
void record_lines(frame *, int vpos, int n) { recorded.push_back({false, 0, vpos, n}); }

// One small run: old and new line contents (equal numbers are equal lines)
// with their drawing costs, inside a frame of TOP + N + BOTTOM lines.
struct run {
  int top, bottom;
  std::vector<unsigned> oldl, newl;  // N each
  std::vector<int> newcost, oldcost;
  int free_at_end;  // 1-based new line, or N + 1 for none
  int n() const { return int(oldl.size()); }
};

// The plan scrolling_1 made: the line operations, and for each new line of
// the run the old line now under it (-1: none kept).
struct plan {
  std::vector<line_op> ops;
  std::vector<int> from;  // the old row each new row keeps, -1 none, -2 not an old row
  std::vector<bool> blank;  // rows the plan notes as left blank on the terminal
};

plan make_plan(frame *f, const run &r) {
  int n = r.n();
  std::vector<int> draw(n + 1), old_draw(n + 1);
  std::vector<unsigned> oh(n + 1), nh(n + 1);
  for (int i = 1; i <= n; i++) {
    draw[i] = r.newcost[i - 1], old_draw[i] = r.oldcost[i - 1];
    oh[i] = r.oldl[i - 1], nh[i] = r.newl[i - 1];
  }
  glyph_matrix *m = f->current_matrix;
  std::vector<glyph *> identity(n);
  for (int i = 0; i < n; i++) {
    glyph_row *row = matrix_row(m, r.top + i);
    row->enabled = true;
    row->area_used[area_text] = 1;  // a kept row keeps it; a row noted blank is cleared
    identity[i] = row->areas[0];
  }
  terminal *t = f->terminal_;
  terminal_hook saved_lines = t->ins_del_lines_hook, saved_window = t->set_terminal_window_hook;
  t->ins_del_lines_hook = reinterpret_cast<terminal_hook>(record_lines);
  t->set_terminal_window_hook = reinterpret_cast<terminal_hook>(record_window);
  recorded.clear();
  scrolling_1(f, n, r.top, r.bottom, draw.data(), old_draw.data(), oh.data(), nh.data(), r.free_at_end);
  t->ins_del_lines_hook = saved_lines;
  t->set_terminal_window_hook = saved_window;
  plan p{recorded, std::vector<int>(n, -1), std::vector<bool>(n, false)};
  for (int i = 0; i < n; i++) {
    glyph_row *row = matrix_row(m, r.top + i);
    if (!row->enabled) continue;
    if (row->area_used[area_text] == 0) {
      p.blank[i] = true;
      continue;
    }
    auto it = std::find(identity.begin(), identity.end(), row->areas[0]);
    p.from[i] = it == identity.end() ? -2 : int(it - identity.begin());
  }
  return p;
}

// The screen after the plan's operations, as a terminal performs them (with
// the driver's rule that lines pushed past the window are not sent): line
// ids, 0 for a blank.
std::vector<int> replay(frame *f, const run &r, const std::vector<line_op> &ops) {
  tty *t = frame_tty(f);
  int h = f->total_lines;
  std::vector<int> screen(h);
  for (int k = 0; k < h; k++) screen[k] = 1000 + k;  // the unchanged lines
  for (int i = 0; i < r.n(); i++) screen[r.top + i] = int(r.oldl[i]);
  int window = h;
  for (const line_op &op : ops) {
    if (op.window) {
      window = op.size ? op.size : h;
      continue;
    }
    int k = std::abs(op.n);
    int region = t->can_scroll_region ? window : h;  // without a region lines move to the screen's end
    if (t->can_scroll_region && op.vpos + k >= window) continue;
    if (op.vpos + k >= h) continue;
    if (op.n > 0) {
      screen.insert(screen.begin() + op.vpos, k, 0);
      screen.erase(screen.begin() + region, screen.begin() + region + k);
    } else {
      screen.erase(screen.begin() + op.vpos, screen.begin() + op.vpos + k);
      screen.insert(screen.begin() + region - k, k, 0);
    }
  }
  return screen;
}

// Every path through the cost model from (0, 0) to (N, N), priced as the
// planner prices it: moves W (new line i from old line j), I (insert new
// line i), D (delete old line j), each priced from the state before it.
struct pricing {
  frame *f;
  const run &r;
  bool direct;
  int extra, scroll_overhead;
  int base;

  pricing(frame *f_, const run &r_) : f(f_), r(r_) {
    tty *t = frame_tty(f);
    direct = t->can_scroll_region;
    extra = 1;  // a line operation's time is in its padding, whatever the speed
    scroll_overhead = t->scroll_region_cost + extra;
    base = f->total_lines - 1 - r.bottom - r.n();
  }
  // The insert/delete method's vectors by new line i (1-based); the direct
  // method's by distance d above the bottom line.
  int fi(int i) const { return f->insert_line_cost[base + i]; }
  int ni(int i) const { return f->insert_n_lines_cost[base + i]; }
  int fd(int i) const { return f->delete_line_cost[base + i]; }
  int nd(int i) const { return f->delete_n_lines_cost[base + i]; }
  int dfi(int d) const { return f->insert_line_cost[f->total_lines - 1 - d]; }
  int dni(int d) const { return f->insert_n_lines_cost[f->total_lines - 1 - d]; }
  int dfd(int d) const { return f->delete_line_cost[f->total_lines - 1 - d]; }
  int dnd(int d) const { return f->delete_n_lines_cost[f->total_lines - 1 - d]; }
  bool differ(int i, int j) const { return r.oldl[j - 1] != r.newl[i - 1]; }
  int draw(int i) const { return r.newcost[i - 1]; }
  int old_draw(int j) const { return r.oldcost[j - 1]; }

  struct state {
    char kind;  // 'W', 'I' or 'D'
    long long cost;
    int count;
  };
  // The state after MOVE into (i, j) from PREV.
  state step(state prev, char move, int i, int j) const {
    auto of = [&](char k) { return prev.kind == k ? prev.cost : INF; };
    if (move == 'I' && j == 0) {  // the left edge
      long long c = direct ? 0 : fi(1) - ni(1);
      for (int k = 1; k <= i; k++) c += direct ? draw(k) : draw(k) + ni(k) + extra;
      return {'I', c, i};
    }
    if (move == 'D' && i == 0) {  // the top edge
      long long c = 0;
      if (!direct) {
        c = fd(1) - nd(1);
        for (int k = 1; k <= j; k++) c += nd(k);
      }
      return {'D', c, j};
    }
    if (!direct) {
      if (move == 'W') return {'W', std::min({of('W'), of('I'), of('D')}) + (differ(i, j) ? draw(i) : 0), 0};
      bool free = i == r.free_at_end;
      if (move == 'I') {
        long long a = of('W') + (free ? 0 : fi(i));
        long long b = prev.kind != 'I' ? INF : prev.cost + (free ? 0 : ni(i - prev.count));
        return {'I', std::min(a, b) + draw(i) + extra, a < b ? 1 : prev.count + 1};
      }
      long long a = of('W') + (free ? 0 : fd(i)), b = of('D') + (free ? 0 : nd(i));
      return {'D', std::min(a, b), a < b ? 1 : prev.count + 1};
    }
    if (move == 'W') {
      long long x = std::min(of('I'), of('D')), y = of('W');
      if (i > j) {
        int d = i - j;
        x += scroll_overhead + dfi(d) + (d - 1) * (dni(d) + extra);
        y += dfi(j) - dfi(j - 1) + (d - 1) * (dni(j) - dni(j - 1));
      } else if (i < j) {
        int d = j - i;
        x += scroll_overhead + dfd(d) + (d - 1) * (dnd(d) + extra);
        y += dfd(i) - dfd(i - 1) + (d - 1) * (dnd(i) - dnd(i - 1));
      }
      long long c = std::min(x, y);
      if (differ(i, j)) c += i == j ? draw(i) : draw(i) + old_draw(j);
      return {'W', c, 0};
    }
    if (move == 'I') {
      long long c = of('W');
      if (i > j) c = std::min(c, of('D'));
      if (of('I') <= c) c = of('I');
      return {'I', c + draw(i), 0};
    }
    long long c = of('W');
    if (i < j) c = std::min(c, of('I'));
    if (of('D') <= c) c = of('D');
    return {'D', c, 0};
  }

  // The cheapest path, and the cheapest whose W moves are exactly KEPT
  // (kept[i] = the old line new line i is written from, -1 none).
  void search(const std::vector<int> &kept, long long *best, long long *best_kept) const {
    *best = *best_kept = INT64_MAX;
    std::vector<int> from(r.n(), -1);
    std::function<void(int, int, state)> walk = [&](int i, int j, state s) {
      if (s.cost >= INF) return;
      if (i == r.n() && j == r.n()) {
        *best = std::min(*best, s.cost);
        if (from == kept) *best_kept = std::min(*best_kept, s.cost);
        return;
      }
      if (i < r.n() && j < r.n()) {
        from[i] = j;
        walk(i + 1, j + 1, step(s, 'W', i + 1, j + 1));
        from[i] = -1;
      }
      if (i < r.n()) walk(i + 1, j, step(s, 'I', i + 1, j));
      if (j < r.n()) walk(i, j + 1, step(s, 'D', i, j + 1));
    };
    walk(0, 0, {'W', 0, 0});
  }
};

std::string describe(const run &r) {
  std::string s = "top " + std::to_string(r.top) + " bottom " + std::to_string(r.bottom) + " old";
  for (unsigned l : r.oldl) s += " " + std::to_string(l);
  s += " new";
  for (unsigned l : r.newl) s += " " + std::to_string(l);
  s += " free at " + std::to_string(r.free_at_end);
  return s;
}

std::string describe(const std::vector<line_op> &ops) {
  std::string s;
  for (const line_op &op : ops)
    s += op.window ? " window " + std::to_string(op.size) : " lines " + std::to_string(op.vpos) + " " + std::to_string(op.n);
  return s;
}

// Check the plan for R on F: sound on the screen, and (when PRICED) as
// cheap as any path.
void check_plan(frame *f, const run &r, bool priced = true) {
  SCOPED_TRACE(describe(r));
  plan p = make_plan(f, r);
  std::vector<int> screen = replay(f, r, p.ops);
  for (int k = 0; k < r.top; k++) EXPECT_EQ(screen[k], 1000 + k) << "top line " << k;
  for (int k = r.top + r.n(); k < f->total_lines; k++) EXPECT_EQ(screen[k], 1000 + k) << "bottom line " << k;
  for (int i = 0; i < r.n(); i++) {
    ASSERT_NE(p.from[i], -2) << "row " << i << " is none of the old rows";
    if (p.blank[i]) {
      EXPECT_EQ(screen[r.top + i], 0) << "row " << i << " noted blank after" << describe(p.ops);
    }
    if (p.from[i] >= 0) {
      EXPECT_EQ(screen[r.top + i], int(r.oldl[p.from[i]])) << "kept row " << i;
    }
  }
  if (!priced) return;
  long long best, mine;
  pricing(f, r).search(p.from, &best, &mine);
  EXPECT_LE(mine, best) << "a path beats the plan";
  EXPECT_LT(mine, INT64_MAX) << "the plan is no path of the model";
  // No window is left set.
  if (!p.ops.empty()) {
    bool window_set = std::any_of(p.ops.begin(), p.ops.end(), [](const line_op &o) { return o.window; });
    if (window_set) {
      EXPECT_TRUE(p.ops.back().window);
      EXPECT_EQ(p.ops.back().size, 0);
    }
  }
}

run random_run(std::mt19937 &rng, int n, bool with_free_end) {
  run r;
  r.top = int(rng() % 2), r.bottom = int(rng() % 2);
  r.bottom = std::max(r.bottom, 3 - r.top - n);  // a terminal has at least 3 lines
  std::vector<unsigned> pool;
  for (int i = 0; i < n; i++) r.oldl.push_back(1 + rng() % (n + 1));
  // New lines: mostly old ones moved, some new.
  for (int i = 0; i < n; i++) r.newl.push_back(rng() % 3 ? r.oldl[rng() % n] : 20 + rng() % 5);
  if (rng() % 2) {  // a shifted block, the common case
    int by = 1 + int(rng() % 2);
    for (int i = 0; i < n; i++) r.newl[i] = i >= by ? r.oldl[i - by] : 30 + unsigned(i);
  }
  for (int i = 0; i < n; i++) {
    r.newcost.push_back(r.newl[i] >= 30 ? 0 : 5 + int(rng() % 40));
    r.oldcost.push_back(5 + int(rng() % 40));
  }
  r.free_at_end = with_free_end ? 1 + int(rng() % (n + 1)) : n + 1;
  return r;
}

TEST_F(Scroll, NoPathBeatsThePlanAndThePlanIsSound) {
  struct method_case {
    const char *type;
    intmax_t baud;
  } cases[] = {{"tmux-256color-noscroll", 9600}, {"tmux-256color-noscroll", 0},
               {"tmux-256color", 9600},          {"tmux-256color", 38400},
               {"tmux-256color-regiononly", 2400}, {"tmux-256color-noinsdel", 9600}};
  std::mt19937 rng(1109);
  for (const method_case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " at " + std::to_string(c.baud));
    bool free_ends = std::string(c.type).find("noscroll") != std::string::npos;
    std::vector<frame *> by_height(9, nullptr);  // one frame for each height
    for (int n = 2; n <= 5; n++) {
      for (int k = 0; k < 40; k++) {
        run r = random_run(rng, n, free_ends);
        frame *&f = by_height[size_t(r.top + n + r.bottom)];
        if (!f) {
          f = frames->open(c.type, 12, r.top + n + r.bottom);
          ASSERT_TRUE(f);
          baud_rate = c.baud;  // opening read the device's speed
          calculate_costs(f);
        }
        check_plan(f, r);
      }
    }
  }
}

// The shortcut's claim, checked against the full planner: with no new line
// among the old ones, the full plan sends nothing and keeps every row.
TEST_F(Scroll, WithNoReusableLineTheFullPlanMovesNothing) {
  std::mt19937 rng(2718);
  for (const char *type : {"tmux-256color-noscroll", "tmux-256color", "tmux-256color-regiononly",
                           "tmux-256color-noinsdel"}) {
    SCOPED_TRACE(type);
    bool free_ends = std::string(type).find("noscroll") != std::string::npos;
    std::vector<frame *> by_height(12, nullptr);
    for (int n = 2; n <= 8; n++)
      for (int k = 0; k < 30; k++) {
        run r = random_run(rng, n, free_ends);
        // New lines repeat among themselves only, but for blank lines (id 0,
        // free to draw) on both sides.
        for (int i = 0; i < n; i++) {
          bool blank = rng() % 4 == 0;
          r.newl[i] = blank ? 0 : 100 + unsigned(rng() % 4);
          r.newcost[i] = blank ? 0 : int(rng() % 3) == 0 ? 0 : 1 + int(rng() % 80);
          if (rng() % 4 == 0) r.oldl[i] = 0, r.oldcost[i] = 0;
        }
        frame *&f = by_height[size_t(r.top + n + r.bottom)];
        if (!f) {
          f = frames->open(type, 12, r.top + n + r.bottom);
          ASSERT_TRUE(f);
          baud_rate = k % 2 ? 9600 : 38400;
          calculate_costs(f);
        }
        std::vector<unsigned> oh(1, 0), nh(1, 0);
        std::vector<int> cost(1, 0), oldcost(1, 0);
        oh.insert(oh.end(), r.oldl.begin(), r.oldl.end());
        nh.insert(nh.end(), r.newl.begin(), r.newl.end());
        cost.insert(cost.end(), r.newcost.begin(), r.newcost.end());
        oldcost.insert(oldcost.end(), r.oldcost.begin(), r.oldcost.end());
        ASSERT_TRUE(scrolling_moves_nothing_p(n, cost.data(), oldcost.data(), oh.data(), nh.data()));
        scrolling_shortcuts_p = false;
        plan full = make_plan(f, r);
        scrolling_shortcuts_p = true;
        plan quick = make_plan(f, r);
        std::vector<int> identity(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) identity[size_t(i)] = i;
        EXPECT_TRUE(full.ops.empty());
        EXPECT_EQ(full.from, identity);
        EXPECT_TRUE(quick.ops.empty());
        EXPECT_EQ(quick.from, identity);
      }
  }
}

// The arrays of a run, indexed from 1 as the planner's are.
struct run_arrays {
  std::vector<unsigned> oh{0}, nh{0};
  std::vector<int> cost{0}, oldcost{0};
  explicit run_arrays(const run &r) {
    oh.insert(oh.end(), r.oldl.begin(), r.oldl.end());
    nh.insert(nh.end(), r.newl.begin(), r.newl.end());
    cost.insert(cost.end(), r.newcost.begin(), r.newcost.end());
    oldcost.insert(oldcost.end(), r.oldcost.begin(), r.oldcost.end());
  }
};

TEST_F(Scroll, NoMovePaysWhenNoBlockSavesItsCost) {
  frame *f = frames->open("tmux-256color", 20, 8);
  ASSERT_TRUE(f);
  baud_rate = 38400;
  calculate_costs(f);
  // Moving one line costs more than a few characters on this terminal.
  struct pays_case {
    const char *what;
    std::vector<unsigned> oldl, newl;
    std::vector<int> cost;
    bool taken;
  } cases[] = {
      {"cheap lines two down", {1, 2, 3, 4, 5}, {8, 9, 1, 2, 3}, {1, 1, 1, 1, 1}, true},
      {"costly lines two down", {1, 2, 3, 4, 5}, {8, 9, 1, 2, 3}, {30, 30, 30, 30, 30}, false},
      {"cheap lines two up", {1, 2, 3, 4, 5}, {3, 4, 5, 8, 9}, {1, 1, 1, 1, 1}, true},
      {"costly lines two up", {1, 2, 3, 4, 5}, {3, 4, 5, 8, 9}, {30, 30, 30, 30, 30}, false},
      // Each line is cheap, but together they pay for the one move.
      {"many cheap lines one block", {1, 2, 3, 4, 5, 6}, {9, 1, 2, 3, 4, 5}, {5, 5, 5, 5, 5, 5}, false},
      // Lines already in place save nothing, however dear.
      {"dear lines in place", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {90, 90, 90, 90, 90}, true},
      {"a dear free-standing line", {1, 2, 3, 4, 5}, {6, 7, 8, 9, 2}, {1, 1, 1, 1, 90}, false},
      // Free lines save nothing wherever their twins are.
      {"free lines anywhere", {7, 2, 7, 4, 7}, {1, 7, 3, 7, 5}, {9, 0, 9, 0, 9}, true},
      {"drawing impossible", {1, 2, 3}, {4, 5, 6}, {INF, 1, 1}, false},
  };
  for (const pays_case &c : cases) {
    SCOPED_TRACE(c.what);
    run r{0, 0, c.oldl, c.newl, c.cost, c.cost, int(c.oldl.size()) + 1};
    run_arrays a(r);
    EXPECT_EQ(scrolling_no_move_pays_p(f, r.n(), a.cost.data(), a.oh.data(), a.nh.data(), 1), c.taken);
  }
  // A moved block must never cost less for being longer.
  run r{0, 0, {1, 2, 3}, {4, 5, 6}, {1, 1, 1}, {1, 1, 1}, 4};
  run_arrays a(r);
  ASSERT_TRUE(scrolling_no_move_pays_p(f, 3, a.cost.data(), a.oh.data(), a.nh.data(), 1));
  std::swap(f->insert_n_lines_cost[6], f->insert_n_lines_cost[7]);
  f->insert_n_lines_cost[7]++;
  EXPECT_FALSE(scrolling_no_move_pays_p(f, 3, a.cost.data(), a.oh.data(), a.nh.data(), 1));
}

// The claim checked against the full planner: when no moved block can pay,
// the full plan sends nothing and keeps every row.
TEST_F(Scroll, WhenNoMovePaysTheFullPlanMovesNothing) {
  std::mt19937 rng(1618);
  for (const char *type : {"tmux-256color", "tmux-256color-regiononly"}) {
    SCOPED_TRACE(type);
    std::vector<frame *> by_height(14, nullptr);
    int taken = 0, passed = 0;
    for (int n = 2; n <= 10; n++)
      for (int k = 0; k < 40; k++) {
        run r = random_run(rng, n, false);
        // Lines mostly cheap, now and then one dear enough to pay for a move.
        for (int i = 0; i < n; i++) r.newcost[i] = rng() % 8 == 0 ? 20 + int(rng() % 60) : int(rng() % 4);
        frame *&f = by_height[size_t(r.top + n + r.bottom)];
        if (!f) {
          f = frames->open(type, 12, r.top + n + r.bottom);
          ASSERT_TRUE(f);
          baud_rate = 38400;
          calculate_costs(f);
        }
        run_arrays a(r);
        if (!scrolling_no_move_pays_p(f, n, a.cost.data(), a.oh.data(), a.nh.data(), 1)) {
          passed++;
          continue;
        }
        taken++;
        scrolling_shortcuts_p = false;
        plan full = make_plan(f, r);
        scrolling_shortcuts_p = true;
        std::vector<int> identity(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) identity[size_t(i)] = i;
        EXPECT_TRUE(full.ops.empty()) << describe(r);
        EXPECT_EQ(full.from, identity) << describe(r);
        check_plan(f, r);
      }
    // Both answers came up often enough for the check to mean something.
    EXPECT_GT(taken, 50);
    EXPECT_GT(passed, 50);
  }
}

TEST_F(Scroll, LinesShiftedDownByOneInsertOneLineAtTheTop) {
  for (const char *type : {"tmux-256color-noscroll", "tmux-256color"}) {
    SCOPED_TRACE(type);
    run r{1, 1, {1, 2, 3, 4, 5}, {9, 1, 2, 3, 4}, {30, 30, 30, 30, 30}, {30, 30, 30, 30, 30}, 6};
    frame *f = frames->open(type, 40, 7);
    ASSERT_TRUE(f);
    baud_rate = 9600;
    calculate_costs(f);
    check_plan(f, r);
    plan p = make_plan(f, r);
    std::vector<int> from = {-1, 0, 1, 2, 3};
    EXPECT_EQ(p.from, from);
    int inserted = 0;
    for (const line_op &op : p.ops)
      if (!op.window && op.n > 0) {
        EXPECT_EQ(op.vpos, 1);
        inserted += op.n;
      }
    EXPECT_EQ(inserted, 1);
  }
}

TEST_F(Scroll, OpeningLinesWhereTheScreenIsFreeCostsOnlyTheirDrawing) {
  // Old 1 2 3 4, new 1 5 2 3: line 5 opened at new line 2, line 4 dropped.
  // Opening a line costs 500, dropping one nothing, so the plan opens the
  // line only where the screen from it on is free.
  frame *f = frames->open("tmux-256color-noscroll", 20, 4);
  ASSERT_TRUE(f);
  baud_rate = 0;
  calculate_costs(f);
  for (int k = 0; k < 4; k++) {
    f->insert_line_cost[k] = f->insert_n_lines_cost[k] = 500;
    f->delete_line_cost[k] = f->delete_n_lines_cost[k] = 0;
  }
  run free_end{0, 0, {1, 2, 3, 4}, {1, 5, 2, 3}, {10, 10, 10, 10}, {10, 10, 10, 10}, 2};
  check_plan(f, free_end);
  plan p = make_plan(f, free_end);
  EXPECT_EQ(p.from, (std::vector<int>{0, -1, 1, 2}));
  run paid = free_end;
  paid.free_at_end = 5;
  check_plan(f, paid);
  p = make_plan(f, paid);
  EXPECT_TRUE(p.ops.empty());
  EXPECT_EQ(p.from, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(Scroll, LinesThatCannotBeDrawnStillGetASoundPlan) {
  // The update marks a line it cannot draw with the impossible cost; at
  // the matrix's edge the walk must still take the one move there is.
  for (const char *type : {"tmux-256color-noscroll", "tmux-256color"}) {
    SCOPED_TRACE(type);
    frame *f = frames->open(type, 20, 3);
    ASSERT_TRUE(f);
    for (run r : {run{0, 0, {1, 2, 3}, {9, 1, 2}, {INF, 10, 10}, {10, 10, 10}, 4},
                  run{0, 0, {1, 2, 3}, {2, 3, 9}, {10, 10, INF}, {10, 10, 10}, 4},
                  run{0, 0, {1, 2, 3}, {7, 8, 9}, {INF, INF, INF}, {10, 10, 10}, 4}})
      check_plan(f, r, false);
  }
}

// ---- Whole updates, with and without the shortcuts ----------------------------------------------

constexpr int COLS = 40, LINES = 14;

// The bytes F's terminal gets bringing it to S, planned in full or not.
std::string update_to(frame *f, const screen &s, bool shortcuts) {
  scrolling_shortcuts_p = shortcuts;
  tty_capture capture(frame_tty(f));
  set_desired_screen(f, s);
  update_frame(f, true, false);
  scrolling_shortcuts_p = true;
  return capture.take();
}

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

TEST_F(Scroll, ShortcutsWriteWhatTheFullPlanWrites) {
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
