// The output costs of text terminals: what sending a capability costs, the
// character insert/delete vector the line update reads, the repeat cost and
// the line costs of the scrolling planner, all counted without output.

#include <algorithm>

#include "alloc.h"
#include "dispnew.h"
#include "frame.h"
#include "scroll.h"
#include "term.h"
#include "terminfo.h"

int *char_ins_del_vector;
int max_frame_cols;

// Characters tputs emits for S padded for LINES affected lines.
static int emitted(const char *s, int lines) {
  if (!s) return 0;
  cm_cost = 0;
  term_tputs(s, lines, evalcost);
  return cm_cost;
}

int string_cost(const char *s) { return emitted(s, 0); }
int string_cost_one_line(const char *s) { return emitted(s, 1); }
int per_line_cost(const char *s) { return emitted(s, 10) - emitted(s, 0); }

// Fill the insert (SIGN 1) or delete (SIGN -1) half of the vector for W columns.
static void fill_char_costs(int w, int sign, int startup, int each) {
  for (int n = 1; n <= w; n++) char_ins_del_vector[w + sign * n] = startup + n * each;
}

void calculate_costs(frame *f) {
  f->cost_baud_rate = int32_t(baud_rate);
  tty *t = FRAME_TERMCAP_P(f) ? frame_tty(f) : nullptr;
  if (!t) return;
  tty_caps &k = t->caps;

  t->scroll_region_cost = string_cost(k.cs ? k.cs : k.cS);
  t->costs_ready = true;

  max_frame_cols = std::max(max_frame_cols, int(f->total_cols));
  size_t entries = 2 * size_t(max_frame_cols) + 1;
  char_ins_del_vector = static_cast<int *>(xrealloc(char_ins_del_vector, entries * sizeof(int)));
  std::fill_n(char_ins_del_vector, entries, 0);

  const char *region = k.cs ? k.cs : k.cS;
  if (region && !k.al && !k.dl)
    do_line_insertion_deletion_costs(f, k.sr, k.AL, k.sf, k.DL, region, region, 1);
  else
    do_line_insertion_deletion_costs(f, k.al, k.AL, k.dl, k.DL, nullptr, nullptr, 1);

  int w = f->total_cols;
  // Insert mode is entered once for many insertions, so only part of its cost counts.
  if (k.IC)
    fill_char_costs(w, 1, string_cost_one_line(k.IC), 0);
  else if (k.ic || k.ip || (k.im && k.ei))
    fill_char_costs(w, 1, (string_cost(k.im) + string_cost(k.ei)) * 30 / 100,
                    string_cost_one_line(k.ic) + string_cost_one_line(k.ip));
  else
    fill_char_costs(w, 1, 9999, 0);
  if (k.DC) {
    fill_char_costs(w, -1, string_cost_one_line(k.DC), 0);
  } else if (k.dc) {
    int startup = string_cost(k.dm) + string_cost(k.ed);
    if (t->delete_mode_is_insert_mode) startup /= 2;
    fill_char_costs(w, -1, startup, string_cost_one_line(k.dc));
  } else {
    fill_char_costs(w, -1, 9999, 0);
  }

  // Repeating is not worth it once its padding outweighs the characters.
  if (k.rp && (baud_rate <= 0 || per_line_cost(k.rp) < 9000 / baud_rate))
    t->repeat_cost = string_cost(k.rp);
  else
    t->repeat_cost = 2 * w;

  cmcostinit(t);
}
