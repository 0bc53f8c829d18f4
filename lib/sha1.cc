// SHA-1 (FIPS 180-4): the compression function, fully unrolled over a 16-word
// rolling schedule, and the streaming context operations.
#include "sha1.h"

#include "digest-common.h"

using namespace digest;

// Computes SHA-1 digests in one call or by streaming: initialise a context, feed it bytes, then
// finish it. Byte handling and padding go through the shared digest templates, which are given the
// block function here to fold whole 64-byte blocks into five state words. Finishing reads those
// same words out as the digest.
void sha1_init_ctx(sha1_ctx *ctx) {
  ctx->A = 0x67452301;
  ctx->B = 0xefcdab89;
  ctx->C = 0x98badcfe;
  ctx->D = 0x10325476;
  ctx->E = 0xc3d2e1f0;
  ctx->total[0] = ctx->total[1] = 0;
  ctx->buflen = 0;
}

// Only the five state words go out, high byte first, so bytes still waiting in the context's
// buffer do not affect the result.
void *sha1_read_ctx(const sha1_ctx *ctx, void *resbuf) {
  auto *r = static_cast<unsigned char *>(resbuf);
  store_be32(r, ctx->A);
  store_be32(r + 4, ctx->B);
  store_be32(r + 8, ctx->C);
  store_be32(r + 12, ctx->D);
  store_be32(r + 16, ctx->E);
  return resbuf;
}

// Takes each bit from c where b is 1 and from d where b is 0, without needing a complement.
#define CH(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define MAJ(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// Word T of the schedule: the block's own words first, then the rolling expansion.
#define W(t)                                                                  \
  ((t) < 16 ? w[(t) & 15]                                                      \
            : (w[(t) & 15] = std::rotl(w[((t) - 3) & 15] ^ w[((t) - 8) & 15] ^ \
                                           w[((t) - 14) & 15] ^ w[(t) & 15],   \
                                       1)))
// The commas fix the order: e takes its sum while b is still unrotated. From t = 16 on W(t)
// overwrites a schedule slot, so it must be evaluated exactly once per round, in rising t; round
// 16 reads slots 13, 8, 2 and 0 and stores into slot 0.
#define R(a, b, c, d, e, f, k, t) \
  ((e) += std::rotl((a), 5) + f(b, c, d) + (k) + W(t), (b) = std::rotl((b), 30))
// Five rounds bring the variable names back to where they started.
#define R5(f, k, t)                  \
  (R(a, b, c, d, e, f, k, (t)),      \
   R(e, a, b, c, d, f, k, (t) + 1),  \
   R(d, e, a, b, c, f, k, (t) + 2),  \
   R(c, d, e, a, b, f, k, (t) + 3),  \
   R(b, c, d, e, a, f, k, (t) + 4))

void sha1_process_block(const void *buffer, size_t len, sha1_ctx *ctx) {
  auto *p = static_cast<const unsigned char *>(buffer);
  const unsigned char *end = p + len;
  uint32_t a = ctx->A, b = ctx->B, c = ctx->C, d = ctx->D, e = ctx->E;
  add_count(ctx->total, len);
  for (; p < end; p += SHA1_BLOCK_SIZE) {
    uint32_t w[16];
    for (int i = 0; i < 16; i++) w[i] = load_be32(p + 4 * i);
    // The state from before the block is kept because it is added back after the 80 rounds; the
    // sums wrap modulo 2^32.
    uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e;
    R5(CH, 0x5a827999, 0);  R5(CH, 0x5a827999, 5);
    R5(CH, 0x5a827999, 10); R5(CH, 0x5a827999, 15);
    R5(PARITY, 0x6ed9eba1, 20); R5(PARITY, 0x6ed9eba1, 25);
    R5(PARITY, 0x6ed9eba1, 30); R5(PARITY, 0x6ed9eba1, 35);
    R5(MAJ, 0x8f1bbcdc, 40); R5(MAJ, 0x8f1bbcdc, 45);
    R5(MAJ, 0x8f1bbcdc, 50); R5(MAJ, 0x8f1bbcdc, 55);
    R5(PARITY, 0xca62c1d6, 60); R5(PARITY, 0xca62c1d6, 65);
    R5(PARITY, 0xca62c1d6, 70); R5(PARITY, 0xca62c1d6, 75);
    a += a0;
    b += b0;
    c += c0;
    d += d0;
    e += e0;
  }
  ctx->A = a;
  ctx->B = b;
  ctx->C = c;
  ctx->D = d;
  ctx->E = e;
}

void sha1_process_bytes(const void *buffer, size_t len, sha1_ctx *ctx) {
  process_bytes<sha1_ctx, SHA1_BLOCK_SIZE, alignof(uint32_t), sha1_process_block>(buffer, len,
                                                                                    ctx);
}

void *sha1_finish_ctx(sha1_ctx *ctx, void *resbuf) {
  conclude<sha1_ctx, SHA1_BLOCK_SIZE, 8, true, sha1_process_block>(ctx);
  return sha1_read_ctx(ctx, resbuf);
}

void *sha1_buffer(const char *buffer, size_t len, void *resblock) {
  return buffer_digest<sha1_ctx, sha1_init_ctx, sha1_process_bytes, sha1_finish_ctx>(buffer, len,
                                                                         resblock);
}
