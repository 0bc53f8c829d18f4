// Benchmark: character/byte position conversion in a 10 MB multibyte buffer
// (ASCII mixed with 2-, 3- and 4-byte characters) in three patterns (each
// near the previous, random, alternating between two distant places) with 0,
// 100 and 10^4 markers, next to the yardstick of the same run: a native walk
// of the same bytes from the start of the text.  Prints ns per conversion and ratios.
#include <algorithm>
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
double ns_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::nano>(clock_type::now() - start).count();
}

volatile intptr_t sink;  // keeps results alive

// About 10 MB: 70% ASCII, 10% each of 2-, 3- and 4-byte characters.
std::string make_text(size_t bytes) {
  static const char *const wide[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"};
  std::mt19937 rng(12345);
  std::string s;
  s.reserve(bytes + 4);
  while (s.size() < bytes) {
    unsigned r = rng() % 10;
    if (r < 7)
      s += char(r == 0 ? ' ' : 'a' + rng() % 26);
    else
      s += wide[r - 7];
  }
  return s;
}

// The yardstick: count characters by their head bytes from the start of the
// text up to TARGET (in characters, or in bytes when BY_BYTE).  The gap is at
// Z, so the text is one block of plain memory.
__attribute__((noinline)) intptr_t scan_from_start(buffer *b, intptr_t target, bool by_byte) {
  const unsigned char *start = BUF_BEG_ADDR(b), *p = start;
  intptr_t c = BEG;
  if (by_byte) {
    const unsigned char *end = start + (target - BEG_BYTE);
    for (; p < end; c++) p += BYTES_BY_CHAR_HEAD(*p);
    return c;
  }
  for (; c < target; c++) p += BYTES_BY_CHAR_HEAD(*p);
  return BEG_BYTE + (p - start);
}

enum pattern { NEAR, RANDOM, ALTERNATING };
const char *const pattern_names[] = {"near", "random", "alternating"};

// COUNT character positions in the pattern.
std::vector<intptr_t> make_targets(pattern p, intptr_t z, size_t count, unsigned seed) {
  std::mt19937_64 rng(seed);
  auto in = [&](intptr_t lo, intptr_t hi) { return lo + intptr_t(rng() % uint64_t(hi - lo + 1)); };
  std::vector<intptr_t> t;
  intptr_t at = in(BEG, z), a = z / 4, b = 3 * z / 4;
  for (size_t i = 0; i < count; i++) {
    if (p == NEAR)
      at = std::clamp(at + in(-100, 100), BEG, z);
    else if (p == RANDOM)
      at = in(BEG, z);
    else
      at = std::clamp((i % 2 ? b : a) + in(-100, 100), BEG, z);
    t.push_back(at);
  }
  return t;
}

// Byte positions of sorted character positions, by one walk of the text.
std::vector<intptr_t> byte_positions(buffer *b, const std::vector<intptr_t> &chars) {
  std::vector<std::pair<intptr_t, size_t>> order;
  for (size_t i = 0; i < chars.size(); i++) order.push_back({chars[i], i});
  std::sort(order.begin(), order.end());
  std::vector<intptr_t> bytes(chars.size());
  intptr_t c = BEG, byte = BEG_BYTE;
  for (auto [target, i] : order) {
    for (; c < target; c++) byte += BYTES_BY_CHAR_HEAD(BUF_FETCH_BYTE(b, byte));
    bytes[i] = byte;
  }
  return bytes;
}

lisp_object marker_list;

// Drop the markers of earlier runs and long scans, and the cache; then make N
// markers spread evenly over the text.
void set_markers(buffer *b, int n) {
  marker_list = Qnil;
  garbage_collect();
  clear_charpos_cache(b);
  for (int i = 0; i < n; i++) {
    intptr_t pos = BEG + (BUF_Z(b) - BEG) * (i + 1) / (n + 1);
    marker_list = Fcons(Fset_marker(Fmake_marker(), make_fixnum(pos), Qnil), marker_list);
  }
  clear_charpos_cache(b);
}

// Conversions of TARGETS in order, for at most about a second; *DONE is how many.
double ns_per_conversion(buffer *b, const std::vector<intptr_t> &targets, bool by_byte, size_t *done) {
  auto start = clock_type::now();
  intptr_t sum = 0;
  size_t i = 0;
  while (i < targets.size()) {
    intptr_t t = targets[i++];
    sum += by_byte ? buf_bytepos_to_charpos(b, t) : buf_charpos_to_bytepos(b, t);
    if (i % 16 == 0 && ns_since(start) > 1e9) break;
  }
  double ns = ns_since(start);
  sink = sum;
  *done = i;
  return ns / double(i);
}

double scan_ns_per_conversion(buffer *b, const std::vector<intptr_t> &targets, bool by_byte, size_t count) {
  count = std::min(count, targets.size());
  auto start = clock_type::now();
  intptr_t sum = 0;
  for (size_t i = 0; i < count; i++) sum += scan_from_start(b, targets[i], by_byte);
  double ns = ns_since(start);
  sink = sum;
  return ns / double(count);
}

}  // namespace

int main(int argc, char **argv) {
  size_t megabytes = argc > 1 ? size_t(std::atol(argv[1])) : 10;
  init_lisp_undumped();
  staticpro(&marker_list);
  Fset_buffer(Fget_buffer_create(build_string("charpos"), Qnil));
  buffer *b = current_buffer;
  std::string text = make_text(megabytes << 20);
  insert(text.data(), intptr_t(text.size()));
  text.clear();
  text.shrink_to_fit();
  PT = BEG;  // point at the start, the gap at the end
  PT_BYTE = BEG_BYTE;
  std::printf("== charpos: %zu MB, %ld characters, %ld bytes; point at BEG, gap at Z\n", megabytes,
              long(Z - BEG), long(Z_BYTE - BEG_BYTE));

  if (GPT != Z) return 1;  // the yardstick reads the text as one block
  const size_t counts[] = {400000, 20000, 40000};  // conversions per pattern, at most
  const int marker_counts[] = {0, 100, 10000};
  double cost[3][3][2];  // pattern, markers, direction
  double scan[3][2];
  std::printf("%-12s %8s %10s %12s %12s %14s %10s\n", "pattern", "markers", "direction", "conversions", "ns/conv",
              "scan ns/conv", "speed-up");
  for (int p = 0; p < 3; p++) {
    std::vector<intptr_t> chars = make_targets(pattern(p), Z, counts[p], 7 + unsigned(p));
    std::vector<intptr_t> bytes = byte_positions(b, chars);
    for (int dir = 0; dir < 2; dir++)
      scan[p][dir] = scan_ns_per_conversion(b, dir ? bytes : chars, dir, 100);
    for (int m = 0; m < 3; m++) {
      for (int dir = 0; dir < 2; dir++) {
        set_markers(b, marker_counts[m]);
        size_t done;
        cost[p][m][dir] = ns_per_conversion(b, dir ? bytes : chars, dir, &done);
        std::printf("%-12s %8d %10s %12zu %12.1f %14.0f %9.0fx\n", pattern_names[p], marker_counts[m],
                    dir ? "byte->char" : "char->byte", done, cost[p][m][dir], scan[p][dir],
                    scan[p][dir] / cost[p][m][dir]);
      }
    }
  }
  std::printf("near conversions against the scan (goal >= 100x): char->byte %.0fx, byte->char %.0fx (no markers)\n",
              scan[NEAR][0] / cost[NEAR][0][0], scan[NEAR][1] / cost[NEAR][0][1]);
  for (int p = 0; p < 3; p++)
    std::printf("10^4 markers against none, %-11s (goal <= 2): char->byte %.2f, byte->char %.2f\n",
                pattern_names[p], cost[p][2][0] / cost[p][0][0], cost[p][2][1] / cost[p][0][1]);
  for (int p = 0; p < 3; p++)
    std::printf("no markers, %-11s: byte->char against char->byte (goal <= 1): %.2f\n", pattern_names[p],
                cost[p][0][1] / cost[p][0][0]);
  // For bench/goals (one measurement each: least and median alike): the
  // near conversion as a fraction of the scan, so that lower is better.
  auto ratio = [](const char *name, double r) { std::printf("bench-ratio %s %.3f %.3f\n", name, r, r); };
  ratio("charpos-near-char-to-byte-vs-scan", cost[NEAR][0][0] / scan[NEAR][0]);
  ratio("charpos-near-byte-to-char-vs-scan", cost[NEAR][0][1] / scan[NEAR][1]);
  for (int p = 0; p < 3; p++) {
    std::string base = std::string("charpos-") + pattern_names[p];
    for (char &c : base)
      if (c == ' ') c = '-';
    ratio((base + "-markers-vs-none-char-to-byte").c_str(), cost[p][2][0] / cost[p][0][0]);
    ratio((base + "-markers-vs-none-byte-to-char").c_str(), cost[p][2][1] / cost[p][0][1]);
    ratio((base + "-byte-to-char-vs-char-to-byte").c_str(), cost[p][0][1] / cost[p][0][0]);
  }
  std::printf("random pattern: %.0f / %.0f / %.0f ns per char->byte conversion with 0 / 100 / 10^4 markers\n",
              cost[RANDOM][0][0], cost[RANDOM][1][0], cost[RANDOM][2][0]);
  return 0;
}
