// SHA-256 and SHA-224 (FIPS 180-4): their round functions, constants and initial
// values over the shared SHA-2 compression, and the streaming context operations.
#include "sha256.h"

#include "digest-common.h"

using namespace digest;

// Computes SHA-256 and SHA-224 digests, one-shot or streamed through one context type. Both
// variants run the same 64 rounds with this table, one constant per round, and differ only in the
// starting state and in how many state words are written out. Data passes through the shared
// digest templates to the block function, which hands it to the SHA-2 compression with the round
// functions defined here.
static const uint32_t K[64] = {
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
  0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
  0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
  0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
  0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
  0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
  0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
  0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

void sha256_init_ctx(sha256_ctx *ctx) {
  static const uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  sha2_init(ctx, h);
}

// Must be paired with sha224_finish_ctx: after sha256_init_ctx that call would give the first 28
// bytes of a SHA-256 digest, not a SHA-224 one.
void sha224_init_ctx(sha256_ctx *ctx) {
  static const uint32_t h[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
  sha2_init(ctx, h);
}

void *sha256_read_ctx(const sha256_ctx *ctx, void *resbuf) {
  return store_state_be(ctx->state, 8, resbuf);
}
// Seven of the eight state words go out, 7 * 4 = 28 bytes; the last one is dropped.
void *sha224_read_ctx(const sha256_ctx *ctx, void *resbuf) {
  return store_state_be(ctx->state, 7, resbuf);
}

namespace {
struct sha256_rounds {
  using word = uint32_t;
  static constexpr int rounds = 64;
  // The :: is needed because the member's own name already hides the table inside its initialiser.
  static constexpr const uint32_t *K = ::K;
  static uint32_t S0(uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
  static uint32_t S1(uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
  // The last term is a shift, not a rotation, so low bits fall off: x = 1 gives 0x02000000 ^
  // 0x00004000 ^ 0 = 0x02004000.
  static uint32_t s0(uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
  static uint32_t s1(uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
};
}  // namespace

void sha256_process_block(const void *buffer, size_t len, sha256_ctx *ctx) {
  add_count(ctx->total, len);
  sha2_blocks<sha256_rounds>(ctx->state, static_cast<const unsigned char *>(buffer), len);
}

void sha256_process_bytes(const void *buffer, size_t len, sha256_ctx *ctx) {
  process_bytes<sha256_ctx, SHA256_BLOCK_SIZE, alignof(uint32_t), sha256_process_block>(
      buffer, len, ctx);
}

// Padding shared by both finish operations.
static void sha256_conclude_ctx(sha256_ctx *ctx) {
  conclude<sha256_ctx, SHA256_BLOCK_SIZE, 8, true, sha256_process_block>(ctx);
}

void *sha256_finish_ctx(sha256_ctx *ctx, void *resbuf) {
  sha256_conclude_ctx(ctx);
  return sha256_read_ctx(ctx, resbuf);
}

void *sha224_finish_ctx(sha256_ctx *ctx, void *resbuf) {
  sha256_conclude_ctx(ctx);
  return sha224_read_ctx(ctx, resbuf);
}

void *sha256_buffer(const char *buffer, size_t len, void *resblock) {
  return buffer_digest<sha256_ctx, sha256_init_ctx, sha256_process_bytes, sha256_finish_ctx>(
      buffer, len, resblock);
}

// Only the first and last steps are specific to SHA-224; the bytes are absorbed by the SHA-256
// function.
void *sha224_buffer(const char *buffer, size_t len, void *resblock) {
  return buffer_digest<sha256_ctx, sha224_init_ctx, sha256_process_bytes, sha224_finish_ctx>(
      buffer, len, resblock);
}
