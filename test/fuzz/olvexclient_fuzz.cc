// libFuzzer target for olvexclient's reply handling: arbitrary bytes arrive
// as server replies cut into receives of a size the first byte chooses, and
// as quoted text to unquote.  `make check' runs it a few seconds; longer:
//   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DRERID_FUZZ=ON
//   cmake --build build/fuzz --target olvexclient_fuzz
//   build/fuzz/olvexclient_fuzz -close_fd_mask=3 -max_total_time=60 CORPUS-DIR test/fuzz/olvexclient_corpus
// (the mask silences what the replies print; the fuzzer still reports).
#define OLVEXCLIENT_NO_MAIN
#include "../../lib-src/olvexclient.cc"

#include <cstdint>
#include <string>

static void no_stop() {}
static void no_resend(int) {}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  reply_hooks = {no_stop, no_resend};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  unquote_argument(text.data());

  const char *bytes = reinterpret_cast<const char *>(data);
  size_t step = size ? data[0] % 97 + 1 : 1;
  reply_reader reader;
  for (size_t i = 0; i < size; i += step) reader.feed(-1, bytes + i, size - i < step ? size - i : step);
  reader.finish(-1);

  exit_status = 0;
  line_start = true;
  rerid_pid = 0;
  nowait = tty = false;
  return 0;
}
