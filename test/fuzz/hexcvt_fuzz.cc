// Feeds arbitrary bytes to hexcvt's decoder, under each grouping.
#define HEXCVT_NO_MAIN
#include "../../lib-src/hexcvt.cc"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::FILE *sink = std::fopen("/dev/null", "w");
  static const unsigned groups[] = {0, 1, 3, 7};
  // The first byte picks the grouping, so at least one more must remain as the stream's contents.
  if (size < 2)
    return 0;
  // Mode "r" never writes the buffer, so casting away const is harmless.
  std::FILE *in = fmemopen(const_cast<uint8_t *>(data + 1), size - 1, "r");
  if (!in)
    return 0;
  // The mask keeps the index within the four entries: byte 6 gives index 2, grouping 3.
  hexcvt_decode(in, sink, "fuzz", groups[data[0] & 3]);
  std::fclose(in);
  return 0;
}
