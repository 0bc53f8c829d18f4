// Benchmark: `replace-buffer-contents' next to `diff --minimal' on the same two
// texts written to files, in one run.  Lines of lower-case letters; the
// sparse case changes 100 scattered lines, the dense case every other line
// (the cost budget then bounds the diff, which need not be minimal).
// usage: bench-replace-buffer-contents DIR [MEGABYTES] [DENSE-MEGABYTES]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "insdel.h"
#include "rerid.h"

namespace {

using clock_type = std::chrono::steady_clock;
double seconds_since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

// Fixed non-zero seed, so each run builds the same texts. Zero must not be used: xorshift maps
// zero to itself, and every draw would then be 0.
uint64_t rng = 88;
uint64_t next() { return rng ^= rng << 13, rng ^= rng >> 7, rng ^= rng << 17; }

// Draws lines of 1 to 120 letters until they hold at least BYTES bytes once joined, going over by
// at most 120. Zero gives no lines.
std::vector<std::string> make_lines(size_t bytes) {
  std::vector<std::string> lines;
  size_t total = 0;
  while (total < bytes) {
    std::string l(1 + next() % 120, ' ');
    for (char &c : l) c = char('a' + next() % 26);
    // The extra 1 is the newline that joined() appends, so the total matches the size of the
    // joined text.
    total += l.size() + 1;
    lines.push_back(std::move(l));
  }
  return lines;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + '\n';
  return s;
}

bool write_file(const std::string &name, const std::string &text) {
  FILE *f = std::fopen(name.c_str(), "wb");
  // The result of fclose counts too, since buffered bytes may fail to reach the disk only then.
  return f && std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fclose(f) == 0;
}

// Leaves the buffer current, which del_range, insert and the caller's use of Z rely on. The dense
// case asks for the same names again, so old text is deleted first.
lisp_object buffer_with(const char *name, const std::string &text) {
  lisp_object b = Fget_buffer_create(build_string(name), Qnil);
  Fset_buffer(b);
  del_range(BEG, Z);
  insert(text.data(), intptr_t(text.size()));
  return b;
}

int run_case(const char *label, const std::string &dir, const std::string &a, const std::string &b) {
  std::string fa = dir + "/a.txt", fb = dir + "/b.txt";
  if (!write_file(fa, a) || !write_file(fb, b)) return 1;
  auto t = clock_type::now();
  // Only a failure to start the child is an error here; diff exits with 1 when the files differ,
  // as they do in this benchmark. The span includes starting the shell and reading both files.
  if (std::system(("diff --minimal '" + fa + "' '" + fb + "' > /dev/null").c_str()) == -1) return 1;
  double diff_s = seconds_since(t);
  lisp_object source = buffer_with(" rbc-source", b);
  // The target has to be made last: the replacement edits the current buffer, and SOURCE is only
  // its argument.
  buffer_with(" rbc-target", a);
  t = clock_type::now();
  lisp_object result = Freplace_buffer_contents(source, Qnil, Qnil);
  double rbc_s = seconds_since(t);
  // Compares lengths, not contents. Positions count characters, which equal bytes here because the
  // text is ASCII.
  if (Z - BEG != intptr_t(b.size())) return 1;
  std::printf("%-12s %8zu KB %12.3f %12.3f %8.2f %s\n", label, a.size() >> 10, diff_s, rbc_s, rbc_s / diff_s,
              NILP(result) ? "nil" : "t");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-replace-buffer-contents DIR [MEGABYTES] [DENSE-MEGABYTES]\n");
    return 2;
  }
  std::string dir = argv[1];
  size_t mb = argc > 2 ? size_t(std::atol(argv[2])) : 10;
  size_t dense_mb = argc > 3 ? size_t(std::atol(argv[3])) : mb;
  init_lisp_undumped();
  std::printf("%-12s %11s %12s %12s %8s %s\n", "case", "size", "diff s", "replace s", "x diff", "value");

  std::vector<std::string> lines = make_lines(mb << 20), changed = lines;
  // A line may be drawn twice and then gets the suffix twice, so 100 is the upper limit of changed
  // lines.
  for (int i = 0; i < 100; i++) changed[next() % changed.size()] += "changed";
  if (run_case("sparse", dir, joined(lines), joined(changed))) return 1;

  lines = make_lines(dense_mb << 20);
  changed = lines;
  // Indexes 0, 2, 4 and so on get a prefix, so no two neighbouring lines are both changed.
  for (size_t i = 0; i < changed.size(); i += 2) changed[i] = "x" + changed[i];
  return run_case("dense", dir, joined(lines), joined(changed));
}
