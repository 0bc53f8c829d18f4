// Benchmark: base64-encode-string and base64-decode-string of the bytes of
// FILE next to coreutils' base64 encoding and decoding the same file in the
// same run.  rerid's figure is the primitive's call alone; base64's is its
// whole process, reading FILE and writing to /dev/null.  Prints the best of
// RUNS milliseconds of each and the ratios.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc.h"
#include "fns.h"
#include "rerid.h"

namespace {

template <typename F>
double best_ms(int runs, F body) {
  double best = 1e300;
  for (int i = 0; i < runs; i++) {
    auto start = std::chrono::steady_clock::now();
    body();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms < best) best = ms;
  }
  return best;
}

std::string read_file(const char *name) {
  std::string bytes;
  FILE *f = std::fopen(name, "rb");
  if (!f) {
    std::perror(name);
    std::exit(1);
  }
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

void run_or_die(const std::string &command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

lisp_object data, encoded, decoded;  // roots while Lisp runs

void report(const char *what, double rerid_ms, double yardstick_ms) {
  std::printf("%-8s rerid %8.1f ms   coreutils base64 %8.1f ms   rerid/base64 %5.2f\n", what, rerid_ms,
              yardstick_ms, rerid_ms / yardstick_ms);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE ENCODED-FILE [RUNS]\n", argv[0]);
    return 2;
  }
  const char *file = argv[1], *encoded_file = argv[2];
  int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  init_lisp_undumped();
  for (lisp_object *root : {&data, &encoded, &decoded}) staticpro(root);
  std::string bytes = read_file(file);
  data = make_unibyte_string(bytes.data(), ptrdiff_t(bytes.size()));
  run_or_die(std::string("base64 ") + file + " > " + encoded_file);

  double encode_ms = best_ms(runs, [] { encoded = Fbase64_encode_string(data, Qnil); });
  double base64_encode_ms = best_ms(runs, [&] { run_or_die(std::string("base64 ") + file + " > /dev/null"); });
  // The two encodings agree but for base64's final newline.
  std::string expected = read_file(encoded_file);
  if (expected.size() != size_t(SBYTES(encoded)) + 1 ||
      std::memcmp(expected.data(), SDATA(encoded), size_t(SBYTES(encoded))) != 0) {
    std::fprintf(stderr, "the encodings differ\n");
    return 1;
  }
  double decode_ms = best_ms(runs, [] { decoded = Fbase64_decode_string(encoded, Qnil, Qnil); });
  double base64_decode_ms =
      best_ms(runs, [&] { run_or_die(std::string("base64 -d ") + encoded_file + " > /dev/null"); });
  if (SBYTES(decoded) != ptrdiff_t(bytes.size()) || std::memcmp(SDATA(decoded), bytes.data(), bytes.size()) != 0) {
    std::fprintf(stderr, "decoding does not give the data back\n");
    return 1;
  }
  // Without line breaks, beside `base64 -w0'.
  std::string flat_file = std::string(encoded_file) + ".flat";
  run_or_die(std::string("base64 -w0 ") + file + " > " + flat_file);
  double flat_ms = best_ms(runs, [] { encoded = Fbase64_encode_string(data, Qt); });
  double base64_flat_ms = best_ms(runs, [&] { run_or_die(std::string("base64 -w0 ") + file + " > /dev/null"); });
  std::string flat = read_file(flat_file.c_str());
  std::remove(flat_file.c_str());
  if (flat.size() != size_t(SBYTES(encoded)) || std::memcmp(flat.data(), SDATA(encoded), flat.size()) != 0) {
    std::fprintf(stderr, "the encodings without line breaks differ\n");
    return 1;
  }
  std::printf("%zu bytes, best of %d runs\n", bytes.size(), runs);
  report("encode", encode_ms, base64_encode_ms);
  report("-w0", flat_ms, base64_flat_ms);
  report("decode", decode_ms, base64_decode_ms);
  return 0;
}
