// libFuzzer target for qbrowse's scanner and recogniser: arbitrary bytes are
// recognised as one input file, with the first byte choosing the settings,
// and every table is released afterwards.  `make check' runs it a few seconds; longer:
//   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DRERID_FUZZ=ON
//   cmake --build build/fuzz --target qbrowse_fuzz
//   build/fuzz/qbrowse_fuzz -max_total_time=60 -max_len=4096 -close_fd_mask=2 CORPUS-DIR test/fuzz/qbrowse_corpus
// (-close_fd_mask=2 silences the diagnostics the inputs give.)
// The command-line half of the program is not used here.
#pragma clang diagnostic ignored "-Wunused-function"
#define QBROWSE_NO_MAIN
#include "../../lib-src/qbrowse.cc"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  f_structs = !(data[0] & 1);
  f_nested_classes = !(data[0] & 2);
  f_regexps = !(data[0] & 4);
  min_regexp = data[0] >> 4;
  max_regexp = (data[0] >> 3) & 1 ? 3 : 50;
  filename = "fuzz";
  init_tables();
  if (inbuffer_size < size) {
    inbuffer_size = size;
    inbuffer = static_cast<char *>(xrealloc(inbuffer, inbuffer_size));
  }
  memcpy(inbuffer, data + 1, size - 1);
  inbuffer[size - 1] = 0;
  recognise_buffer();
  free_tables();
  return 0;
}
