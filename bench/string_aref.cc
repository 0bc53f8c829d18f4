// Benchmark: reading a multibyte string character by character with aref,
// at two lengths ten times apart (linear time gives a ratio near 10, a scan
// from the start at every access near 100), beside a native decoding walk
// over the same bytes.  Prints ns per character and the ratios.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "alloc.h"
#include "character.h"
#include "rerid.h"

namespace {

double seconds_for(intmax_t n, bool native) {
  lisp_object s = Fmake_string(make_fixnum(n), make_fixnum(945), Qnil);
  auto start = std::chrono::steady_clock::now();
  intmax_t sum = 0;
  if (native) {
    const unsigned char *p = SDATA(s);
    for (intmax_t i = 0; i < n; i++) {
      int len;
      sum += string_char_and_length(p, &len);
      p += len;
    }
  } else {
    for (intmax_t i = 0; i < n; i++) sum += XFIXNUM(Faref(s, make_fixnum(i)));
  }
  auto end = std::chrono::steady_clock::now();
  if (sum != 945 * n) std::abort();
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main(int argc, char **argv) {
  intmax_t n = argc > 1 ? std::atol(argv[1]) : 200000;
  init_lisp_undumped();
  seconds_for(1000, false);
  double small = seconds_for(n / 10, false), large = seconds_for(n, false);
  double native = seconds_for(n, true);
  std::printf("== aref along a %jd-character multibyte string\n", n);
  std::printf("   aref %.2f ns a character; native walk %.2f ns; aref/native %.1f\n", large * 1e9 / double(n),
              native * 1e9 / double(n), large / native);
  std::printf("   %jd characters took %.1fx the time of %jd (linear: about 10)\n", n, large / small, n / 10);
  return 0;
}
