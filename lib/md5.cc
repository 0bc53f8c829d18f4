// MD5 (RFC 1321): the compression function, fully unrolled, and the streaming
// context operations built on the shared digest machinery.
#include "md5.h"

#include "digest-common.h"

using namespace digest;

// The buffer is left unset: with buflen at 0, none of its bytes is read before process_bytes or
// conclude has written it.
void md5_init_ctx(md5_ctx *ctx) {
  ctx->A = 0x67452301;
  ctx->B = 0xefcdab89;
  ctx->C = 0x98badcfe;
  ctx->D = 0x10325476;
  ctx->total[0] = ctx->total[1] = 0;
  ctx->buflen = 0;
}

// Storing each word low byte first gives the same digest on hosts of either byte order: the
// initial A, 0x67452301, comes out as 01 23 45 67. Bytes still waiting in the buffer are not
// reflected.
void *md5_read_ctx(const md5_ctx *ctx, void *resbuf) {
  auto *r = static_cast<unsigned char *>(resbuf);
  store_le32(r, ctx->A);
  store_le32(r + 4, ctx->B);
  store_le32(r + 8, ctx->C);
  store_le32(r + 12, ctx->D);
  return resbuf;
}

// The four auxiliary functions, in forms that need no complement where possible.
#define F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
// The same selection as F with the roles moved round: each set bit of D takes the bit of B, each
// clear one that of C.
#define G(b, c, d) ((c) ^ ((d) & ((b) ^ (c))))
#define H(b, c, d) ((b) ^ (c) ^ (d))
#define I(b, c, d) ((c) ^ ((b) | ~(d)))
// A is evaluated and assigned more than once, so it must be a plain variable. The sums rely on
// uint32_t wrapping modulo 2^32.
#define STEP(f, a, b, c, d, x, s, t) \
  ((a) += f(b, c, d) + (x) + (t), (a) = std::rotl((a), (s)) + (b))
#define FF(a, b, c, d, x, s, t) STEP(F, a, b, c, d, x, s, t)
#define GG(a, b, c, d, x, s, t) STEP(G, a, b, c, d, x, s, t)
#define HH(a, b, c, d, x, s, t) STEP(H, a, b, c, d, x, s, t)
#define II(a, b, c, d, x, s, t) STEP(I, a, b, c, d, x, s, t)

// LEN must be a whole number of blocks, since the loop reads 64 bytes for as long as P is below
// the end.
void md5_process_block(const void *buffer, size_t len, md5_ctx *ctx) {
  auto *p = static_cast<const unsigned char *>(buffer);
  const unsigned char *end = p + len;
  uint32_t a = ctx->A, b = ctx->B, c = ctx->C, d = ctx->D;
  // Counting happens here, not in process_bytes; conclude adds only the waiting bytes. For a
  // 100-byte message this adds 64 and conclude 36, giving a length of 800 bits.
  add_count(ctx->total, len);
  for (; p < end; p += MD5_BLOCK_SIZE) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) x[i] = load_le32(p + 4 * i);
    uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
    // The arguments rotate by one place per step instead of the values being moved, so each result
    // serves as the next step's B.
    FF(a, b, c, d, x[0], 7, 0xd76aa478);   FF(d, a, b, c, x[1], 12, 0xe8c7b756);
    FF(c, d, a, b, x[2], 17, 0x242070db);  FF(b, c, d, a, x[3], 22, 0xc1bdceee);
    FF(a, b, c, d, x[4], 7, 0xf57c0faf);   FF(d, a, b, c, x[5], 12, 0x4787c62a);
    FF(c, d, a, b, x[6], 17, 0xa8304613);  FF(b, c, d, a, x[7], 22, 0xfd469501);
    FF(a, b, c, d, x[8], 7, 0x698098d8);   FF(d, a, b, c, x[9], 12, 0x8b44f7af);
    FF(c, d, a, b, x[10], 17, 0xffff5bb1); FF(b, c, d, a, x[11], 22, 0x895cd7be);
    FF(a, b, c, d, x[12], 7, 0x6b901122);  FF(d, a, b, c, x[13], 12, 0xfd987193);
    FF(c, d, a, b, x[14], 17, 0xa679438e); FF(b, c, d, a, x[15], 22, 0x49b40821);
    // Word order now steps by 5 from 1, modulo 16: 1, 6, 11, 0.
    GG(a, b, c, d, x[1], 5, 0xf61e2562);   GG(d, a, b, c, x[6], 9, 0xc040b340);
    GG(c, d, a, b, x[11], 14, 0x265e5a51); GG(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    GG(a, b, c, d, x[5], 5, 0xd62f105d);   GG(d, a, b, c, x[10], 9, 0x02441453);
    GG(c, d, a, b, x[15], 14, 0xd8a1e681); GG(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    GG(a, b, c, d, x[9], 5, 0x21e1cde6);   GG(d, a, b, c, x[14], 9, 0xc33707d6);
    GG(c, d, a, b, x[3], 14, 0xf4d50d87);  GG(b, c, d, a, x[8], 20, 0x455a14ed);
    GG(a, b, c, d, x[13], 5, 0xa9e3e905);  GG(d, a, b, c, x[2], 9, 0xfcefa3f8);
    GG(c, d, a, b, x[7], 14, 0x676f02d9);  GG(b, c, d, a, x[12], 20, 0x8d2a4c8a);
    // Steps by 3 from 5: 5, 8, 11, 14, 1.
    HH(a, b, c, d, x[5], 4, 0xfffa3942);   HH(d, a, b, c, x[8], 11, 0x8771f681);
    HH(c, d, a, b, x[11], 16, 0x6d9d6122); HH(b, c, d, a, x[14], 23, 0xfde5380c);
    HH(a, b, c, d, x[1], 4, 0xa4beea44);   HH(d, a, b, c, x[4], 11, 0x4bdecfa9);
    HH(c, d, a, b, x[7], 16, 0xf6bb4b60);  HH(b, c, d, a, x[10], 23, 0xbebfbc70);
    HH(a, b, c, d, x[13], 4, 0x289b7ec6);  HH(d, a, b, c, x[0], 11, 0xeaa127fa);
    HH(c, d, a, b, x[3], 16, 0xd4ef3085);  HH(b, c, d, a, x[6], 23, 0x04881d05);
    HH(a, b, c, d, x[9], 4, 0xd9d4d039);   HH(d, a, b, c, x[12], 11, 0xe6db99e5);
    HH(c, d, a, b, x[15], 16, 0x1fa27cf8); HH(b, c, d, a, x[2], 23, 0xc4ac5665);
    // Steps by 7 from 0: 0, 7, 14, 5.
    II(a, b, c, d, x[0], 6, 0xf4292244);   II(d, a, b, c, x[7], 10, 0x432aff97);
    II(c, d, a, b, x[14], 15, 0xab9423a7); II(b, c, d, a, x[5], 21, 0xfc93a039);
    II(a, b, c, d, x[12], 6, 0x655b59c3);  II(d, a, b, c, x[3], 10, 0x8f0ccc92);
    II(c, d, a, b, x[10], 15, 0xffeff47d); II(b, c, d, a, x[1], 21, 0x85845dd1);
    II(a, b, c, d, x[8], 6, 0x6fa87e4f);   II(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    II(c, d, a, b, x[6], 15, 0xa3014314);  II(b, c, d, a, x[13], 21, 0x4e0811a1);
    II(a, b, c, d, x[4], 6, 0xf7537e82);   II(d, a, b, c, x[11], 10, 0xbd3af235);
    II(c, d, a, b, x[2], 15, 0x2ad7d2bb);  II(b, c, d, a, x[9], 21, 0xeb86d391);
    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  ctx->A = a;
  ctx->B = b;
  ctx->C = c;
  ctx->D = d;
}

void md5_process_bytes(const void *buffer, size_t len, md5_ctx *ctx) {
  process_bytes<md5_ctx, MD5_BLOCK_SIZE, alignof(uint32_t), md5_process_block>(buffer, len, ctx);
}

void *md5_finish_ctx(md5_ctx *ctx, void *resbuf) {
  // Up to 55 waiting bytes fit one final block with the 0x80 byte and the 8-byte length; 56 need a
  // second. The length is stored low word first. Hashing the padding also raises the total, but
  // only after the length was written.
  conclude<md5_ctx, MD5_BLOCK_SIZE, 8, false, md5_process_block>(ctx);
  return md5_read_ctx(ctx, resbuf);
}

void *md5_buffer(const char *buffer, size_t len, void *resblock) {
  return buffer_digest<md5_ctx, md5_init_ctx, md5_process_bytes, md5_finish_ctx>(buffer, len,
                                                                         resblock);
}
