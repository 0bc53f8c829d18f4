// SHA-256 and SHA-224 (FIPS 180-4): the shared compression function, fully
// unrolled, their initial values and the streaming context operations.
#include "sha256.h"

#include "digest-common.h"

using namespace digest;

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

static void init_state(sha256_ctx *ctx, const uint32_t (&h)[8]) {
  for (int i = 0; i < 8; i++) ctx->state[i] = h[i];
  ctx->total[0] = ctx->total[1] = 0;
  ctx->buflen = 0;
}

void sha256_init_ctx(sha256_ctx *ctx) {
  static const uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  init_state(ctx, h);
}

void sha224_init_ctx(sha256_ctx *ctx) {
  static const uint32_t h[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
  init_state(ctx, h);
}

static void *read_words(const sha256_ctx *ctx, int nwords, void *resbuf) {
  auto *r = static_cast<unsigned char *>(resbuf);
  for (int i = 0; i < nwords; i++) store_be32(r + 4 * i, ctx->state[i]);
  return resbuf;
}

void *sha256_read_ctx(const sha256_ctx *ctx, void *resbuf) { return read_words(ctx, 8, resbuf); }
void *sha224_read_ctx(const sha256_ctx *ctx, void *resbuf) { return read_words(ctx, 7, resbuf); }

#define ROTR(x, n) std::rotr((x), (n))
#define S0(x) (ROTR(x, 2) ^ ROTR(x, 13) ^ ROTR(x, 22))
#define S1(x) (ROTR(x, 6) ^ ROTR(x, 11) ^ ROTR(x, 25))
#define s0(x) (ROTR(x, 7) ^ ROTR(x, 18) ^ ((x) >> 3))
#define s1(x) (ROTR(x, 17) ^ ROTR(x, 19) ^ ((x) >> 10))
#define CH(e, f, g) ((g) ^ ((e) & ((f) ^ (g))))
#define MAJ(a, b, c) (((a) & (b)) | ((c) & ((a) | (b))))
// Word T of the schedule over a rolling window of 16 words.
#define W(t)                                                               \
  ((t) < 16 ? w[(t) & 15]                                                  \
            : (w[(t) & 15] += s1(w[((t) - 2) & 15]) + w[((t) - 7) & 15] + \
                              s0(w[((t) - 15) & 15])))
#define R(a, b, c, d, e, f, g, h, t)                                 \
  do {                                                               \
    uint32_t t1 = (h) + S1(e) + CH(e, f, g) + K[(t)] + W(t);         \
    (d) += t1;                                                       \
    (h) = t1 + S0(a) + MAJ(a, b, c);                                 \
  } while (0)
// Eight rounds bring the variable names back to where they started.
#define R8(t)                               \
  do {                                      \
    R(a, b, c, d, e, f, g, h, (t));         \
    R(h, a, b, c, d, e, f, g, (t) + 1);     \
    R(g, h, a, b, c, d, e, f, (t) + 2);     \
    R(f, g, h, a, b, c, d, e, (t) + 3);     \
    R(e, f, g, h, a, b, c, d, (t) + 4);     \
    R(d, e, f, g, h, a, b, c, (t) + 5);     \
    R(c, d, e, f, g, h, a, b, (t) + 6);     \
    R(b, c, d, e, f, g, h, a, (t) + 7);     \
  } while (0)

void sha256_process_block(const void *buffer, size_t len, sha256_ctx *ctx) {
  auto *p = static_cast<const unsigned char *>(buffer);
  const unsigned char *end = p + len;
  uint32_t *st = ctx->state;
  add_count(ctx->total, len);
  for (; p < end; p += SHA256_BLOCK_SIZE) {
    uint32_t w[16];
    for (int i = 0; i < 16; i++) w[i] = load_be32(p + 4 * i);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6],
             h = st[7];
    R8(0);  R8(8);  R8(16); R8(24);
    R8(32); R8(40); R8(48); R8(56);
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
    st[4] += e;
    st[5] += f;
    st[6] += g;
    st[7] += h;
  }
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
  sha256_ctx ctx;
  sha256_init_ctx(&ctx);
  sha256_process_bytes(buffer, len, &ctx);
  return sha256_finish_ctx(&ctx, resblock);
}

void *sha224_buffer(const char *buffer, size_t len, void *resblock) {
  sha256_ctx ctx;
  sha224_init_ctx(&ctx);
  sha256_process_bytes(buffer, len, &ctx);
  return sha224_finish_ctx(&ctx, resblock);
}
