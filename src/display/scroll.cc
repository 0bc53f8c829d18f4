// The line-scrolling cost model of text terminals.  Owns the frames' four
// line insert/delete cost vectors and the planner that decides which screen
// lines to insert, delete or keep when a run of lines changed, carries the
// plan out through the terminal dispatchers and moves the current rows.

#include "scroll.h"

#include <alloca.h>

#include <algorithm>
#include <cstring>

#include "alloc.h"
#include "dispnew.h"
#include "eval.h"
#include "frame.h"
#include "term.h"
#include "terminal.h"

// Scratch memory on the stack while the running TOTAL stays within the
// alloca limit, else on the heap released by an unwind entry.
#define SCROLL_SCRATCH(total, size) \
  ((total) += (size), (total) <= MAX_ALLOCA ? alloca(size) : record_heap_scratch(size))

void line_ins_del(frame *f, int ov1, int pf1, int ovn, int pfn, int *ov, int *mf) {
  int lines = f->total_lines;
  long long overhead = 10LL * ov1, next = 10LL * ovn;  // in tenths
  for (int k = lines - 1; k >= 0; k--) {
    mf[k] = int(next / 10);
    next += pfn;
    ov[k] = int((overhead + next) / 10);
    overhead += pf1;
  }
}

void ins_del_costs(frame *f, const char *one_line_string, const char *multi_string, const char *setup_string,
                   const char *cleanup_string, int *costvec, int *ncostvec, int coefficient) {
  if (multi_string)  // one operation does all the lines
    line_ins_del(f, coefficient * string_cost(multi_string), coefficient * per_line_cost(multi_string), 0, 0,
                 costvec, ncostvec);
  else if (one_line_string)
    line_ins_del(f, string_cost(setup_string) + string_cost(cleanup_string), 0, string_cost(one_line_string),
                 per_line_cost(one_line_string), costvec, ncostvec);
  else
    line_ins_del(f, 9999, 0, 9999, 0, costvec, ncostvec);
}

void do_line_insertion_deletion_costs(frame *f, const char *ins_line_string, const char *multi_ins_string,
                                      const char *del_line_string, const char *multi_del_string,
                                      const char *setup_string, const char *cleanup_string, int coefficient) {
  size_t size = size_t(std::max(f->total_lines, 1)) * sizeof(int);
  for (int **v : {&f->insert_line_cost, &f->insert_n_lines_cost, &f->delete_line_cost, &f->delete_n_lines_cost})
    *v = static_cast<int *>(xrealloc(*v, size));
  ins_del_costs(f, ins_line_string, multi_ins_string, setup_string, cleanup_string, f->insert_line_cost,
                f->insert_n_lines_cost, coefficient);
  ins_del_costs(f, del_line_string, multi_del_string, setup_string, cleanup_string, f->delete_line_cost,
                f->delete_n_lines_cost, coefficient);
}

int scrolling_max_lines_saved(int start, int end, const unsigned *oldhash, const unsigned *newhash,
                              const int *cost) {
  if (start >= end) return 0;
  struct {
    unsigned hash;
    int count;
  } lines[512] = {};
  long long sum = 0;
  for (int i = start; i < end; i++) sum += cost[i];
  long long threshold = sum / (end - start) / 4;
  // Short and blank lines are cheap to redraw: only the others are worth saving.
  for (int i = start; i < end; i++)
    if (cost[i] > threshold) {
      auto &b = lines[newhash[i] & 511];
      b.hash = newhash[i];
      b.count++;
    }
  int matches = 0;
  for (int i = start; i < end; i++) {
    auto &b = lines[oldhash[i] & 511];
    if (oldhash[i] == b.hash) {
      matches++;
      if (--b.count == 0) b.hash = 0;  // each new line is reused at most once
    }
  }
  return matches;
}

// ---- The insert/delete method --------------------------------------------------------------

// Fill MATRIX for a terminal without a scroll region: a line moves only by
// deleting lines above it or inserting them, each at its own cost.
static void calculate_scrolling(frame *f, matrix_elt *matrix, int window_size, int lines_below,
                                const int *draw_cost, const unsigned *old_hash, const unsigned *new_hash,
                                int free_at_end, int extra_cost) {
  int n = window_size, stride = n + 1;
  // Indexed 1..N by new line (insertions) or old line (deletions).
  int base = f->total_lines - 1 - lines_below - n;
  const int *first_insert = f->insert_line_cost + base, *next_insert = f->insert_n_lines_cost + base;
  const int *first_delete = f->delete_line_cost + base, *next_delete = f->delete_n_lines_cost + base;

  matrix[0] = {0, scroll_impossible_cost, scroll_impossible_cost, 0, 0, 0};
  int cost = first_insert[1] - next_insert[1];
  for (int i = 1; i <= n; i++) {
    cost += draw_cost[i] + next_insert[i] + extra_cost;
    matrix[i * stride] = {scroll_impossible_cost, cost, scroll_impossible_cost, i, 0, 0};
  }
  cost = first_delete[1] - next_delete[1];
  for (int j = 1; j <= n; j++) {
    cost += next_delete[j];
    matrix[j] = {scroll_impossible_cost, scroll_impossible_cost, cost, 0, j, 0};
  }

  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) {
      matrix_elt *p = matrix + i * stride + j;
      const matrix_elt *diag = p - stride - 1, *above = p - stride, *left = p - 1;

      int best = std::min({diag->write_cost, diag->insert_cost, diag->delete_cost});
      p->write_cost = best + (old_hash[j] != new_hash[i] ? draw_cost[i] : 0);

      // Past FREE_AT_END the screen is blank: opening lines there costs nothing more.
      int a, b;
      if (i == free_at_end) {
        a = above->write_cost, b = above->insert_cost;
      } else {
        if (above->insert_count > i) rerid_abort(__FILE__, __LINE__, "an insertion run longer than its lines");
        a = above->write_cost + first_insert[i];
        b = above->insert_cost + next_insert[i - above->insert_count];
      }
      p->insert_cost = std::min(a, b) + draw_cost[i] + extra_cost;
      p->insert_count = a < b ? 1 : above->insert_count + 1;
      if (p->insert_count > i) rerid_abort(__FILE__, __LINE__, "an insertion run longer than its lines");

      if (i == free_at_end) {
        a = left->write_cost, b = left->delete_cost;
      } else {
        a = left->write_cost + first_delete[i];
        b = left->delete_cost + next_delete[i];
      }
      p->delete_cost = std::min(a, b);
      p->delete_count = a < b ? 1 : left->delete_count + 1;
      p->write_count = 0;
    }
}

// Which frame rows the line operations of a plan leave blank on a text
// terminal, each operation followed as the driver and the terminal do it
// (one whose lines would all go past the window is not sent).  Rows opened
// blank and then filled from a row given up are written without a clear
// after their text.
struct opened_rows {
  char *blank;
  int rows;
  void op(frame *f, int vpos, int count) {
    ins_del_lines(f, vpos, count);
    if (!FRAME_TERMCAP_P(f)) return;
    tty *t = frame_tty(f);
    int k = std::abs(count), window = t->scroll_window_lines;
    if (count == 0 || vpos < 0 || (t->can_scroll_region && vpos + k >= window) || vpos + k >= f->total_lines) return;
    int end = std::min(t->can_scroll_region ? window : f->total_lines, rows);  // where lines move to
    if (vpos >= end) return;
    k = std::min(k, end - vpos);
    if (count > 0) {
      std::memmove(blank + vpos + k, blank + vpos, size_t(end - vpos - k));
      std::memset(blank + vpos, 1, size_t(k));
    } else {
      std::memmove(blank + vpos, blank + vpos + k, size_t(end - vpos - k));
      std::memset(blank + end - k, 1, size_t(k));
    }
  }
  // After the rows have danced: note the new rows in [TOP, TOP+N) left
  // blank and filled from a row given up (nothing was kept there).
  void note(frame *f, int top, int n, const int *copy_from, const char *retained_p) const {
    if (!FRAME_TERMCAP_P(f)) return;
    for (int r = 0; r < n; r++)
      if (top + r < rows && blank[top + r] && !retained_p[copy_from[r]]) note_opened_lines(f, top + r, top + r + 1);
  }
};

void do_scrolling(frame *f, glyph_matrix *current_matrix, matrix_elt *matrix, int window_size,
                  int unchanged_at_top) {
  USE_SAFE_ALLOCA;
  struct queued_insertion {
    int count, pos;
  };
  int n = window_size, stride = n + 1;
  size_t total = size_t(stride) * stride * sizeof(matrix_elt);
  int queue_room = std::max(current_matrix->row_count, 1);
  auto *queue = static_cast<queued_insertion *>(SCROLL_SCRATCH(total, queue_room * sizeof(queued_insertion)));
  auto *copy_from = static_cast<int *>(SCROLL_SCRATCH(total, n * sizeof(int)));
  auto *retained_p = static_cast<char *>(SCROLL_SCRATCH(total, size_t(n)));
  std::memset(retained_p, 0, size_t(n));
  queued_insertion *next = queue;
  int frame_rows = current_matrix->row_count;
  opened_rows opened = {static_cast<char *>(SCROLL_SCRATCH(total, size_t(std::max(frame_rows, 1)))), frame_rows};
  std::memset(opened.blank, 0, size_t(std::max(frame_rows, 1)));
  bool terminal_window_p = false;
  auto set_window_once = [&] {
    if (!terminal_window_p) set_terminal_window(f, window_size + unchanged_at_top);
    terminal_window_p = true;
  };

  int i = n, j = n;
  while (i > 0 || j > 0) {
    const matrix_elt *p = matrix + i * stride + j;
    // On an edge only the one move along it exists, whatever the costs say.
    bool insert = j == 0 || (i > 0 && p->insert_cost < p->write_cost && p->insert_cost < p->delete_cost);
    if (insert) {
      if (next - queue >= queue_room) rerid_abort(__FILE__, __LINE__, "more insertions than rows");
      *next++ = {p->insert_count, i + unchanged_at_top - p->insert_count};
      i -= p->insert_count;
    } else if (i == 0 || p->delete_cost < p->write_cost) {
      j -= p->delete_count;
      set_window_once();
      opened.op(f, j + unchanged_at_top, -p->delete_count);
    } else {
      --i, --j;
      copy_from[i] = j;
      retained_p[j] = 1;
    }
  }

  if (next > queue) {
    set_window_once();
    int k = 0;  // the next old row not kept, lowest first
    do {
      --next;
      opened.op(f, next->pos, next->count);
      for (int m = 0; m < next->count; m++) {
        while (k < n && retained_p[k]) k++;
        if (k >= n) rerid_abort(__FILE__, __LINE__, "more rows opened than given up");
        copy_from[next->pos - unchanged_at_top + m] = k++;
      }
    } while (next > queue);
  }

  mirrored_line_dance(current_matrix, unchanged_at_top, window_size, copy_from, retained_p);
  opened.note(f, unchanged_at_top, window_size, copy_from, retained_p);
  if (terminal_window_p) set_terminal_window(f, 0);
  SAFE_FREE();
}

// ---- The direct method ------------------------------------------------------------------------

// Fill MATRIX for a terminal with a scroll region: a block of lines moves
// by one region scroll, however far.
static void calculate_direct_scrolling(frame *f, matrix_elt *matrix, int window_size, const int *draw_cost,
                                       const int *old_draw_cost, const unsigned *old_hash,
                                       const unsigned *new_hash, int extra_cost) {
  int n = window_size, stride = n + 1;
  // Indexed by minus the distance from the bottom line: [-d] is d lines above it.
  int last = f->total_lines - 1;
  const int *first_insert = f->insert_line_cost + last, *next_insert = f->insert_n_lines_cost + last;
  const int *first_delete = f->delete_line_cost + last, *next_delete = f->delete_n_lines_cost + last;
  tty *t = frame_tty(f);
  int scroll_overhead = t->scroll_region_cost + extra_cost;

  matrix[0] = {0, scroll_impossible_cost, scroll_impossible_cost, 0, 0, 0};
  int cost = 0;
  for (int i = 1; i <= n; i++) {
    cost += draw_cost[i];
    matrix[i * stride] = {scroll_impossible_cost, cost, scroll_impossible_cost, i, 0, 0};
  }
  for (int j = 1; j <= n; j++) matrix[j] = {scroll_impossible_cost, scroll_impossible_cost, 0, 0, j, 0};

  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++) {
      matrix_elt *p = matrix + i * stride + j;
      const matrix_elt *diag = p - stride - 1, *above = p - stride, *left = p - 1;
      bool differ = old_hash[j] != new_hash[i];

      // Writing new line I from old line J: start a new moved block (X)
      // or extend the one that moves with the line before (Y).
      int x = std::min(diag->insert_cost, diag->delete_cost), y = diag->write_cost;
      if (i == j) {
        if (y < x)
          x = y, p->write_count = diag->write_count + 1;
        else
          p->write_count = 1;
        if (differ) x += draw_cost[i];
      } else {
        if (i > j) {
          int d = i - j;
          x += scroll_overhead + first_insert[-d] + (d - 1) * (next_insert[-d] + extra_cost);
          y += first_insert[-j] - first_insert[1 - j] + (d - 1) * (next_insert[-j] - next_insert[1 - j]);
        } else {
          int d = j - i;
          x += scroll_overhead + first_delete[-d] + (d - 1) * (next_delete[-d] + extra_cost);
          y += first_delete[-i] - first_delete[1 - i] + (d - 1) * (next_delete[-i] - next_delete[1 - i]);
        }
        if (y < x)
          x = y, p->write_count = diag->write_count + 1;
        else
          p->write_count = 1;
        if (differ) x += draw_cost[i] + old_draw_cost[j];
      }
      p->write_cost = x;

      int c = above->write_cost;
      if (i > j && above->delete_cost < c) c = above->delete_cost;
      if (above->insert_cost <= c)
        c = above->insert_cost, p->insert_count = above->insert_count + 1;
      else
        p->insert_count = 1;
      p->insert_cost = c + draw_cost[i];

      c = left->write_cost;
      if (i < j && left->insert_cost < c) c = left->insert_cost;
      if (left->delete_cost <= c)
        c = left->delete_cost, p->delete_count = left->delete_count + 1;
      else
        p->delete_count = 1;
      p->delete_cost = c;
    }
}

void do_direct_scrolling(frame *f, glyph_matrix *current_matrix, matrix_elt *matrix, int window_size,
                         int unchanged_at_top) {
  USE_SAFE_ALLOCA;
  // A line operation (COUNT lines at POS with the window at WINDOW), or with
  // COUNT 0 the new rows POS..WINDOW-1 to fill from rows given up.
  struct queued_op {
    int count, pos, window;
  };
  int n = window_size, stride = n + 1;
  size_t total = size_t(stride) * stride * sizeof(matrix_elt);
  auto *queue = static_cast<queued_op *>(SCROLL_SCRATCH(total, n * sizeof(queued_op)));
  auto *copy_from = static_cast<int *>(SCROLL_SCRATCH(total, n * sizeof(int)));
  auto *retained_p = static_cast<char *>(SCROLL_SCRATCH(total, size_t(n)));
  std::memset(retained_p, 0, size_t(n));
  queued_op *next = queue;
  int frame_rows = current_matrix->row_count;
  opened_rows opened = {static_cast<char *>(SCROLL_SCRATCH(total, size_t(std::max(frame_rows, 1)))), frame_rows};
  std::memset(opened.blank, 0, size_t(std::max(frame_rows, 1)));
  bool terminal_window_p = false, write_follows_p = true;
  auto push = [&](queued_op op) {
    if (next - queue >= n) rerid_abort(__FILE__, __LINE__, "more line operations than lines");
    *next++ = op;
  };

  int i = n, j = n;
  while (i > 0 || j > 0) {
    const matrix_elt *p = matrix + i * stride + j;
    // On an edge only the one move along it exists, whatever the costs say.
    if (j == 0 || (i > 0 && p->insert_cost < p->write_cost && p->insert_cost < p->delete_cost &&
                   (write_follows_p || i < j))) {
      push({0, i - p->insert_count, i});
      i -= p->insert_count;
      write_follows_p = false;
    } else if (i == 0 || (p->delete_cost < p->write_cost && (write_follows_p || i > j))) {
      j -= p->delete_count;
      write_follows_p = false;
    } else {
      int moved = p->write_count;
      if (moved <= 0) rerid_abort(__FILE__, __LINE__, "a write of no lines");
      if (i > j) {
        set_terminal_window(f, i + unchanged_at_top);
        terminal_window_p = true;
        opened.op(f, j - moved + unchanged_at_top, i - j);
      } else if (i < j) {
        push({i - j, i - moved + unchanged_at_top, j + unchanged_at_top});
      }
      for (; moved > 0; moved--) {
        --i, --j;
        copy_from[i] = j;
        retained_p[j] = 1;
      }
      write_follows_p = true;
    }
  }

  int k = 0;  // the next old row not kept, lowest first
  while (next > queue) {
    --next;
    if (next->count) {
      set_terminal_window(f, next->window);
      terminal_window_p = true;
      opened.op(f, next->pos, next->count);
    } else {
      for (int r = next->window - 1; r >= next->pos; r--) {
        while (k < n && retained_p[k]) k++;
        if (k >= n) rerid_abort(__FILE__, __LINE__, "more rows filled than given up");
        copy_from[r] = k++;
      }
    }
  }

  mirrored_line_dance(current_matrix, unchanged_at_top, window_size, copy_from, retained_p);
  opened.note(f, unchanged_at_top, window_size, copy_from, retained_p);
  if (terminal_window_p) set_terminal_window(f, 0);
  SAFE_FREE();
}

bool scrolling_shortcuts_p = true;

// A filter of hashes: most lines are ruled out without a scan, and a hit is
// confirmed against the lines themselves.
namespace {
struct hash_filter {
  uint64_t bits[16] = {};
  void add(unsigned h) { bits[(h >> 6) & 15] |= uint64_t(1) << (h & 63); }
  bool may_hold(unsigned h) const { return bits[(h >> 6) & 15] & (uint64_t(1) << (h & 63)); }
};
}  // namespace

bool scrolling_moves_nothing_p(int n, const int *draw_cost, const int *old_draw_cost, const unsigned *old_hash,
                               const unsigned *new_hash) {
  // The matrices' edges are impossible: drawing must cost less, or a path
  // along an edge could undercut the writes in place.
  long long drawing = 0;
  for (int i = 1; i <= n; i++) drawing += draw_cost[i];
  if (drawing >= scroll_impossible_cost) return false;
  // A pair of equal lines that both cost nothing to draw prices every move
  // as a pair of different lines would, so only the others count.
  hash_filter any_old, costly_old;
  for (int j = 1; j <= n; j++) {
    any_old.add(old_hash[j]);
    if (old_draw_cost[j]) costly_old.add(old_hash[j]);
  }
  for (int i = 1; i <= n; i++) {
    unsigned h = new_hash[i];
    bool free_new = draw_cost[i] == 0;
    if (!(free_new ? costly_old : any_old).may_hold(h)) continue;
    for (int j = 1; j <= n; j++)
      if (old_hash[j] == h && !(free_new && old_draw_cost[j] == 0)) return false;
  }
  return true;
}

// The cost, in the direct planner's terms, of starting a block of lines
// moved by D lines: down (an insertion, D > 0) or up (a deletion, D < 0).
static long long block_move_cost(frame *f, int d, int extra_cost) {
  int last = f->total_lines - 1, k = d > 0 ? d : -d;
  const int *first = d > 0 ? f->insert_line_cost : f->delete_line_cost;
  const int *next = d > 0 ? f->insert_n_lines_cost : f->delete_n_lines_cost;
  return (long long)frame_tty(f)->scroll_region_cost + extra_cost + first[last - k] +
         (long long)(k - 1) * (next[last - k] + extra_cost);
}

// Whether the cost vectors grow, or stay, with the distance from the
// bottom over the lines a run of N can reach, so that extending a moved
// block never costs less than nothing.
static bool line_costs_grow_upwards(frame *f, int n) {
  int last = f->total_lines - 1;
  for (const int *v : {f->insert_line_cost, f->insert_n_lines_cost, f->delete_line_cost, f->delete_n_lines_cost})
    for (int k = last - n + 2; k <= last; k++)
      if (v[k - 1] < v[k]) return false;
  return true;
}

bool scrolling_no_move_pays_p(frame *f, int n, const int *draw_cost, const unsigned *old_hash,
                              const unsigned *new_hash, int extra_cost) {
  long long drawing = 0;
  for (int i = 1; i <= n; i++) drawing += draw_cost[i];
  if (drawing >= scroll_impossible_cost || !line_costs_grow_upwards(f, n)) return false;
  USE_SAFE_ALLOCA;
  // saved[d + n]: what reusing, at distance d, the old lines equal to new
  // ones could save at most; a new line equal to the old one in its place,
  // or free to draw, saves nothing.
  size_t total = 0;
  auto *saved = static_cast<long long *>(SCROLL_SCRATCH(total, (2 * size_t(n) + 1) * sizeof(long long)));
  std::memset(saved, 0, (2 * size_t(n) + 1) * sizeof(long long));
  hash_filter old_lines;
  for (int j = 1; j <= n; j++) old_lines.add(old_hash[j]);
  bool pays = false;
  for (int i = 1; i <= n && !pays; i++) {
    unsigned h = new_hash[i];
    if (draw_cost[i] == 0 || h == old_hash[i] || !old_lines.may_hold(h)) continue;
    for (int j = 1; j <= n && !pays; j++)
      if (j != i && old_hash[j] == h) {
        long long &s = saved[i - j + n];
        s += draw_cost[i];
        pays = s >= block_move_cost(f, i - j, extra_cost);
      }
  }
  SAFE_FREE();
  return !pays;
}

void scrolling_1(frame *f, int window_size, int unchanged_at_top, int unchanged_at_bottom, const int *draw_cost,
                 const int *old_draw_cost, const unsigned *old_hash, const unsigned *new_hash, int free_at_end) {
  tty *t = FRAME_TERMCAP_P(f) ? frame_tty(f) : nullptr;
  if (!t) rerid_abort(__FILE__, __LINE__, "line scrolling on a frame that is no text terminal");
  // With no old line reusable, every path through either matrix draws each
  // new line at its full cost plus moves that cost nothing less (the cost
  // vectors grow with the distance from the bottom), so the writes in place,
  // which pay exactly that, win every comparison of the walk, ties
  // included: the plan moves nothing and keeps every row.
  if (scrolling_shortcuts_p && scrolling_moves_nothing_p(window_size, draw_cost, old_draw_cost, old_hash, new_hash)) return;
  // The time a line operation takes the terminal is in the padding its
  // strings ask for, which their costs count already: one character more
  // per operation only keeps a plan from moving lines for nothing.
  int extra_cost = 1;
  // With a scroll region, a plan moves lines only where a moved block
  // saves more than its move costs; when none can, it writes in place.
  if (scrolling_shortcuts_p && t->can_scroll_region &&
      scrolling_no_move_pays_p(f, window_size, draw_cost, old_hash, new_hash, extra_cost))
    return;
  USE_SAFE_ALLOCA;
  int stride = window_size + 1;
  size_t total = 0;
  auto *matrix = static_cast<matrix_elt *>(SCROLL_SCRATCH(total, size_t(stride) * stride * sizeof(matrix_elt)));
  if (t->can_scroll_region) {
    calculate_direct_scrolling(f, matrix, window_size, draw_cost, old_draw_cost, old_hash, new_hash, extra_cost);
    do_direct_scrolling(f, f->current_matrix, matrix, window_size, unchanged_at_top);
  } else {
    calculate_scrolling(f, matrix, window_size, unchanged_at_bottom, draw_cost, old_hash, new_hash, free_at_end,
                        extra_cost);
    do_scrolling(f, f->current_matrix, matrix, window_size, unchanged_at_top);
  }
  SAFE_FREE();
}
