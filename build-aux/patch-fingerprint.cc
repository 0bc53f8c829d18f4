// Build-time tool: writes the SHA-256 digest of a linked executable over the
// placeholder of its `fingerprint' array, which must occur exactly once.
//
// usage: patch-fingerprint EXECUTABLE

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "fingerprint.h"
#include "sha256.h"

// Loads the whole executable into memory, looks for the 32 placeholder bytes at every offset and
// writes the digest over the single match. The digest is taken from the image with the placeholder
// still in it, so hashing the patched file gives a different value. Nothing is written unless
// exactly one match was found.
static const unsigned char placeholder[32] = {FINGERPRINT_PLACEHOLDER_BYTES};

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s EXECUTABLE\n", argv[0]);
    return 2;
  }
  const char *file = argv[1];
  std::vector<unsigned char> bytes;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], file);
      return 1;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  size_t found = 0, count = 0;
  // Adding on the left keeps a file shorter than 32 bytes out of the loop; an unsigned subtraction
  // from bytes.size() would wrap.
  for (size_t i = 0; i + sizeof placeholder <= bytes.size(); i++)
    if (bytes[i] == placeholder[0] && std::memcmp(&bytes[i], placeholder, sizeof placeholder) == 0) {
      found = i;
      count++;
    }
  if (count != 1) {
    std::fprintf(stderr, "%s: %s holds the fingerprint placeholder %zu times, not once\n", argv[0], file, count);
    return 1;
  }
  unsigned char digest[SHA256_DIGEST_SIZE];
  sha256_buffer(reinterpret_cast<const char *>(bytes.data()), bytes.size(), digest);
  // Opening with both in and out keeps the existing contents; out alone would truncate the
  // executable.
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(std::streamoff(found));
  out.write(reinterpret_cast<const char *>(digest), sizeof digest);
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], file);
    return 1;
  }
  return 0;
}
