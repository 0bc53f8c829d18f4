// Benchmark: typing (single-character insertions at a point that moves now
// and then, undo on, no hooks) and clustered edits (insertions and deletions
// each within 4 KB of the previous one) in a large buffer, next to the
// yardstick of the same run: a std::string doing the same edits.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "insdel.h"
#include "rerid.h"

namespace {

using clock_type = std::chrono::steady_clock;
double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

struct edit {
  intptr_t pos;  // 0-based
  int len;       // > 0: insert that many characters, < 0: delete
};

// Edits starting in a text of SIZE, each within WINDOW of the previous
// position; MAX_LEN bounds each edit.  Typing is window 0 and length 1, with
// a jump every JUMP_EVERY edits.
std::vector<edit> make_edits(size_t n, intptr_t size, intptr_t window, int max_len, int jump_every,
                             std::mt19937_64 &rng) {
  std::vector<edit> v(n);
  intptr_t pos = size / 2;
  for (size_t i = 0; i < n; i++) {
    if (window > 0 || (jump_every && i % size_t(jump_every) == 0))
      pos += intptr_t(rng() % uint64_t(2 * (window ? window : 200) + 1)) - (window ? window : 200);
    pos = std::max<intptr_t>(0, std::min(pos, size));
    int len = max_len == 1 ? 1 : 1 + int(rng() % uint64_t(max_len));
    bool del = max_len > 1 && rng() % 2 && pos + len <= size;
    v[i] = {pos, del ? -len : len};
    size += del ? -len : len;
    if (!del) pos += len;  // typing goes on after what was typed
  }
  return v;
}

double run_string(std::string &s, const std::vector<edit> &edits) {
  auto t0 = clock_type::now();
  for (const edit &e : edits)
    if (e.len > 0)
      s.insert(size_t(e.pos), size_t(e.len), 'y');
    else
      s.erase(size_t(e.pos), size_t(-e.len));
  return ms_since(t0);
}

double run_buffer(const std::vector<edit> &edits, bool boundaries) {
  static const char ys[16] = {'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y'};
  auto t0 = clock_type::now();
  size_t i = 0;
  for (const edit &e : edits) {
    intptr_t p = BEG + e.pos;
    if (e.len > 0) {
      if (PT != p) temp_set_point_both(current_buffer, p, p);
      insert(ys, e.len);
    } else {
      del_range(p, p - e.len);
    }
    if (boundaries && ++i % 20 == 0) Fundo_boundary();
  }
  return ms_since(t0);
}

std::string whole_text() {
  std::string s;
  s.reserve(size_t(Z_BYTE - BEG_BYTE));
  for (intptr_t b = BEG_BYTE; b < Z_BYTE; b++) s += char(FETCH_BYTE(b));
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  size_t megabytes = argc > 1 ? size_t(std::atol(argv[1])) : 10;
  size_t typed = argc > 2 ? size_t(std::atol(argv[2])) : 1000000;
  size_t clustered = argc > 3 ? size_t(std::atol(argv[3])) : 100000;
  init_lisp_undumped();
  std::mt19937_64 rng(7);
  std::string initial(megabytes << 20, 'x');

  // Typing into a small buffer with undo on.
  Fset_buffer(Fget_buffer_create(build_string("typing"), Qnil));
  BVAR(current_buffer, undo_list) = Qnil;
  std::string typing_base(4096, 'x');
  insert(typing_base.data(), intptr_t(typing_base.size()));
  std::vector<edit> typing = make_edits(typed, intptr_t(typing_base.size()), 0, 1, 64, rng);
  double type_buf = run_buffer(typing, true);
  double type_str = run_string(typing_base, typing);
  bool type_same = whole_text() == typing_base;

  // Clustered edits in the large buffer.
  Fset_buffer(Fget_buffer_create(build_string("clustered"), Qnil));
  BVAR(current_buffer, undo_list) = Qt;
  insert(initial.data(), intptr_t(initial.size()));
  std::vector<edit> edits = make_edits(clustered, intptr_t(initial.size()), 4096, 8, 0, rng);
  double clus_buf = run_buffer(edits, false);
  double clus_str = run_string(initial, edits);
  bool clus_same = whole_text() == initial;

  std::printf("== edit: %zu typed characters; %zu clustered edits in a %zu MB buffer\n", typed, clustered, megabytes);
  std::printf("%-22s %12s %14s %8s %s\n", "workload", "rerid ms", "std::string ms", "ratio", "same text");
  std::printf("%-22s %12.1f %14.1f %8.4f %s\n", "typing (undo on)", type_buf, type_str, type_buf / type_str,
              type_same ? "yes" : "NO");
  std::printf("%-22s %12.1f %14.1f %8.4f %s\n", "clustered edits", clus_buf, clus_str, clus_buf / clus_str,
              clus_same ? "yes" : "NO");
  return type_same && clus_same ? 0 : 1;
}
