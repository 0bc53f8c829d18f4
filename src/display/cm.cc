// Cursor-motion optimisation: each tty's believed cursor position and the
// cost of every way to move it, and the move by the cheapest route.  Owns the
// two output callbacks handed to tputs and the tty they write to.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "dispnew.h"
#include "frame.h"
#include "term.h"
#include "terminfo.h"

tty *current_tty;
int cm_cost;

int evalcost(int c) {
  cm_cost++;
  return c;
}

int cmputc(int c) {
  tty *t = current_tty;
  if (t->termscript) std::putc(c & 0x7f, t->termscript);
  std::putc(c & 0x7f, t->output);
  return c;
}

// Bumped whenever a tty's strings or costs may change, which retires every
// remembered addressing cost.
static unsigned cost_generation = 1;

void Wcm_clear(tty *t) {
  cost_generation++;
  std::memset(static_cast<void *>(&t->Wcm), 0, sizeof t->Wcm);
  UP = nullptr;
  BC = nullptr;
}

int Wcm_init(tty *t) {
  const cm &c = t->Wcm;
  if (c.abs) return 0;
  if (c.up && c.down && c.left && c.right) return c.rows <= 0 || c.cols <= 0 ? -2 : 0;
  return -1;
}

// The characters S costs, padding included; a missing string is impossible.
static int string_motion_cost(const char *s) {
  if (!s) return cm_impossible;
  cm_cost = 0;
  term_tputs(s, 1, evalcost);
  return cm_cost;
}

static int addressing_cost(const char *s) {
  char *p = term_tgoto(s, 0, 0);
  int c = string_motion_cost(p);
  std::free(p);
  return c;
}

void cmcostinit(tty *t) {
  cost_generation++;
  cm &c = t->Wcm;
  c.cost_up = string_motion_cost(c.up);
  c.cost_down = string_motion_cost(c.down);
  c.cost_left = string_motion_cost(c.left);
  c.cost_right = string_motion_cost(c.right);
  c.cost_home = string_motion_cost(c.home);
  c.cost_cr = string_motion_cost(c.cr);
  c.cost_ll = string_motion_cost(c.ll);
  c.cost_tab = c.tab_width ? string_motion_cost(c.tab) : cm_impossible;
  c.cost_abs = addressing_cost(c.abs);
  c.cost_habs = addressing_cost(c.habs);
  c.cost_vabs = addressing_cost(c.vabs);
}

// Sums and products saturate at impossible, so an impossible step never
// passes for a cheap one.
static int add_cost(int a, int b) {
  return a >= cm_impossible || b >= cm_impossible ? cm_impossible : std::min(a + b, int(cm_impossible));
}
static int steps_cost(int each, int n) {
  if (n == 0) return 0;
  if (each >= cm_impossible) return cm_impossible;
  long long c = (long long)each * n;
  return c >= cm_impossible ? cm_impossible : int(c);
}
// A missing string is impossible whatever its recorded cost says.
static int usable(const char *s, int cost) { return s ? cost : cm_impossible; }

static void send_times(tty *t, const char *s, int n) {
  if (s && n > 0) tty_before_output(t, std::strlen(s) * size_t(n));
  current_tty = t;
  for (; n > 0; n--) term_tputs(s, 1, cmputc);
}

// The cost of the relative motion from (SROW, SCOL) to (DROW, DCOL), sent
// when EMIT and possible (an impossible one sends nothing).
static int calccost(tty *t, int srow, int scol, int drow, int dcol, bool emit) {
  const cm &c = t->Wcm;
  if (c.cur_col == c.cols) return cm_impossible;  // the phantom column: a step would wrap first
  const char *vstep = nullptr;
  int vcount = 0, vcost = 0;
  if (drow != srow) {
    bool up = drow < srow;
    vstep = up ? c.up : c.down;
    vcount = up ? srow - drow : drow - srow;
    vcost = steps_cost(usable(vstep, up ? c.cost_up : c.cost_down), vcount);
    if (vcost >= cm_impossible) return cm_impossible;
  }
  int tabs = 0;
  const char *hstep = nullptr;
  int hcount = 0, hcost = 0;
  int d = dcol - scol;
  int right = usable(c.right, c.cost_right), left = usable(c.left, c.cost_left);
  if (d < 0) {
    hstep = c.left, hcount = -d;
    hcost = steps_cost(left, hcount);
  } else if (d > 0) {
    hstep = c.right, hcount = d;
    hcost = steps_cost(right, d);
    int tab = usable(c.tab, c.cost_tab);
    if (tab < cm_impossible && c.use_tabs && c.tab_width > 0) {
      int w = c.tab_width;
      int n = (scol % w + d) / w;
      int stop = (scol / w + n) * w;  // where N tabs land, at or before DCOL
      int short_cost = n == 0 ? cm_impossible : add_cost(steps_cost(right, dcol - stop), steps_cost(tab, n));
      int long_cost = cm_impossible;  // one tab more, then back
      if (stop + w < c.cols) long_cost = add_cost(steps_cost(left, stop + w - dcol), steps_cost(tab, n + 1));
      bool past = long_cost < short_cost;  // a tie keeps the fewer tabs
      int best = past ? long_cost : short_cost;
      if (best < cm_impossible && best < hcost) {  // a tie with plain steps keeps the steps
        tabs = past ? n + 1 : n;
        hstep = past ? c.left : c.right;
        hcount = past ? stop + w - dcol : dcol - stop;
        hcost = best;
      }
    }
  }
  int total = add_cost(vcost, hcost);
  if (total >= cm_impossible || !emit) return total;
  send_times(t, vstep, vcount);
  send_times(t, c.tab, tabs);
  send_times(t, hstep, hcount);
  return total;
}

static void send_once(tty *t, const char *s) {
  tty_before_output(t, std::strlen(s));
  current_tty = t;
  term_tputs(s, 1, cmputc);
}

// Instantiating an addressing string and counting it is most of what
// planning a motion costs, and its result depends only on the string and
// the two numbers: each count is kept, for the tty it was made for, until
// the costs are computed again.
namespace {
constexpr int16_t cost_unknown = -1, no_instance = -2;
struct addressing_costs {
  const tty *owner;
  unsigned generation;
  const char *s;
  int range;      // A and B below it are kept
  int16_t *cost;  // at A * RANGE + B
};
addressing_costs addressing_cache[8];
unsigned cache_victim;

int count_instance(const char *s, int a, int b) {
  char *p = term_tgoto(s, a, b);
  int cost = p ? string_motion_cost(p) : no_instance;
  std::free(p);
  return cost;
}

addressing_costs *costs_of(const tty *t, const char *s) {
  for (addressing_costs &e : addressing_cache)
    if (e.owner == t && e.s == s && e.generation == cost_generation) return &e;
  addressing_costs &e = addressing_cache[cache_victim++ % 8];
  int range = std::min(std::max(t->Wcm.rows, t->Wcm.cols) + 2, 512);  // beyond, counted each time
  std::free(e.cost);
  e = {t, cost_generation, s, range, static_cast<int16_t *>(std::malloc(size_t(range) * range * sizeof(int16_t)))};
  if (!e.cost) return e.owner = nullptr, nullptr;
  std::fill_n(e.cost, size_t(range) * range, cost_unknown);
  return &e;
}
}  // namespace

// The characters addressing string S of T instantiated with (A, B) costs, or
// no_instance when it cannot be instantiated.
static int instance_cost(const tty *t, const char *s, int a, int b) {
  if (!s) return no_instance;
  addressing_costs *e = costs_of(t, s);
  if (!e || a < 0 || b < 0 || a >= e->range || b >= e->range) return count_instance(s, a, b);
  int16_t &kept = e->cost[size_t(a) * e->range + b];
  if (kept != cost_unknown) return kept;
  int cost = count_instance(s, a, b);
  if (cost < INT16_MAX) kept = int16_t(cost);
  return cost;
}

// The exact characters addressing string S instantiated with (A, B) costs.
static int addressed_cost(const tty *t, const char *s, int a, int b) {
  int cost = instance_cost(t, s, a, b);
  return cost == no_instance ? cm_impossible : cost;
}

namespace {
// The last three address one coordinate and step along the other: the row
// (after a carriage return when that is cheaper) or the column.
enum relative_method { direct, home, last_line, carriage_return, row_address, cr_row_address, column_address, address };

// How cmgoto reaches (ROW, COL) from the recorded position, which is known:
// the cheapest relative method and its cost, or the absolute string to
// instantiate when addressing is no dearer.
struct motion_plan {
  relative_method best;
  int cost;
  const char *absolute;
  bool column_only;  // ABSOLUTE takes (row, col), not (col, row)
};

motion_plan plan_motion(tty *t, int row, int col) {
  const cm &c = t->Wcm;
  motion_plan p = {direct, calccost(t, c.cur_row, c.cur_col, row, col, false), nullptr, false};
  int prefix = usable(c.home, c.cost_home);
  if (prefix < cm_impossible) {
    int home_cost = add_cost(prefix, calccost(t, 0, 0, row, col, false));
    if (home_cost < p.cost) p.best = home, p.cost = home_cost;  // a tie keeps direct motion
  }
  prefix = usable(c.ll, c.cost_ll);
  if (prefix < cm_impossible) {
    int ll_cost = add_cost(prefix, calccost(t, c.rows - 1, 0, row, col, false));
    if (ll_cost < p.cost) p.best = last_line, p.cost = ll_cost;
  }
  prefix = usable(c.cr, c.cost_cr);
  if (prefix < cm_impossible) {
    int from = c.auto_lf ? c.cur_row + 1 : c.cur_row;
    int cr_cost = from >= c.rows ? cm_impossible : add_cost(prefix, calccost(t, from, 0, row, col, false));
    if (cr_cost < p.cost) p.best = carriage_return, p.cost = cr_cost;
  }

  // One coordinate addressed, the other stepped: on a terminal whose full
  // address is long, a line's start or a far column is reached for less.
  auto consider = [&p](relative_method m, int cost) {
    if (cost < p.cost) p.best = m, p.cost = cost;
  };
  if (row != c.cur_row && usable(c.vabs, c.cost_vabs) < cm_impossible) {
    int addr = addressed_cost(t, c.vabs, col, row);
    consider(row_address, add_cost(addr, calccost(t, row, c.cur_col, row, col, false)));
    if (usable(c.cr, c.cost_cr) < cm_impossible && !c.auto_lf)
      consider(cr_row_address, add_cost(add_cost(c.cost_cr, addr), calccost(t, row, 0, row, col, false)));
  }
  if (col != c.cur_col && usable(c.habs, c.cost_habs) < cm_impossible)
    consider(column_address, add_cost(addressed_cost(t, c.habs, row, col), calccost(t, c.cur_row, col, row, col, false)));

  const char *absolute = c.abs;
  int estimate = usable(c.abs, c.cost_abs);
  bool column_only = false;
  if (row == c.cur_row && usable(c.habs, c.cost_habs) < cm_impossible)
    absolute = c.habs, estimate = c.cost_habs, column_only = true;
  else if (col == c.cur_col && usable(c.vabs, c.cost_vabs) < cm_impossible)
    absolute = c.vabs, estimate = c.cost_vabs;

  if (p.cost >= estimate) {
    int exact = column_only ? instance_cost(t, absolute, row, col) : instance_cost(t, absolute, col, row);
    if (exact != no_instance && p.cost >= exact) {  // a tie goes to addressing
      p.best = address, p.absolute = absolute, p.column_only = column_only;
      p.cost = exact;
    }
  }
  return p;
}
}  // namespace

int cmgoto_cost(tty *t, int row, int col) {
  const cm &c = t->Wcm;
  if (c.cur_row == row && c.cur_col == col) return 0;
  if (c.cur_row < 0 || c.cur_col < 0) return cm_impossible;
  return plan_motion(t, row, col).cost;
}

static void send_addressed(tty *t, const char *s, int a, int b) {
  char *p = term_tgoto(s, a, b);
  if (p) send_once(t, p);
  std::free(p);
}

void cmgoto(tty *t, int row, int col) {
  cm &c = t->Wcm;
  if (c.cur_row == row && c.cur_col == col) return;
  if (c.cur_row < 0 || c.cur_col < 0) {
    // Never instantiate a missing capability: without addressing, home
    // makes the position known and relative motion goes on from there.
    if (char *s = term_tgoto(c.abs, col, row)) {
      send_once(t, s);
      std::free(s);
      c.cur_row = row, c.cur_col = col;
      return;
    }
    if (!c.home) {
      t->impossible_motions++;
      return;
    }
    send_once(t, c.home);
    c.cur_row = c.cur_col = 0;
    if (row == 0 && col == 0) return;
  }

  motion_plan p = plan_motion(t, row, col);
  if (p.best == address) {
    if (p.column_only)
      send_addressed(t, p.absolute, row, col);
    else
      send_addressed(t, p.absolute, col, row);
    c.cur_row = row, c.cur_col = col;
    return;
  }
  if (p.cost >= cm_impossible) {
    // Write nothing rather than land later output in wrong cells.
    c.cur_row = c.cur_col = -1;
    t->impossible_motions++;
    return;
  }
  switch (p.best) {
    case last_line: send_once(t, c.ll), c.cur_row = c.rows - 1, c.cur_col = 0; break;
    case carriage_return:
      send_once(t, c.cr);
      c.cur_col = 0;
      if (c.auto_lf) c.cur_row++;
      break;
    case home: send_once(t, c.home), c.cur_row = c.cur_col = 0; break;
    case cr_row_address: send_once(t, c.cr), c.cur_col = 0; [[fallthrough]];
    case row_address: send_addressed(t, c.vabs, col, row), c.cur_row = row; break;
    case column_address: send_addressed(t, c.habs, row, col), c.cur_col = col; break;
    case direct:
    case address: break;
  }
  calccost(t, c.cur_row, c.cur_col, row, col, true);
  c.cur_row = row, c.cur_col = col;
}

void cmcheckmagic(tty *t) {
  cm &c = t->Wcm;
  if (FRAMEP(t->top_frame) && frame_size_change_delayed(XFRAME(t->top_frame))) return;
  if (c.cur_col != c.cols) return;
  if (!c.magic_wrap || c.cur_row + 1 >= c.rows)
    rerid_abort(__FILE__, __LINE__, "the phantom column without a line below");
  for (FILE *f : {t->termscript, t->output})
    if (f) std::fputs("\r\n", f);
  c.cur_col = 0;
  c.cur_row++;
}
