// Shared machinery of the message digests: byte-order loads and stores, the
// two-word byte count, the buffering and padding every algorithm uses, and the
// SHA-2 compression. Internal to lib/; callers include md5.h, sha1.h, sha256.h or sha512.h.
#ifndef RERID_LIB_DIGEST_COMMON_H
#define RERID_LIB_DIGEST_COMMON_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace digest {

inline uint32_t load_le32(const unsigned char *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return std::endian::native == std::endian::little ? v : __builtin_bswap32(v);
}
inline uint32_t load_be32(const unsigned char *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return std::endian::native == std::endian::big ? v : __builtin_bswap32(v);
}
inline uint64_t load_be64(const unsigned char *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return std::endian::native == std::endian::big ? v : __builtin_bswap64(v);
}
inline void store_le32(unsigned char *p, uint32_t v) {
  if (std::endian::native != std::endian::little) v = __builtin_bswap32(v);
  memcpy(p, &v, 4);
}
inline void store_be32(unsigned char *p, uint32_t v) {
  if (std::endian::native != std::endian::big) v = __builtin_bswap32(v);
  memcpy(p, &v, 4);
}
inline void store_be64(unsigned char *p, uint64_t v) {
  if (std::endian::native != std::endian::big) v = __builtin_bswap64(v);
  memcpy(p, &v, 8);
}

// Adds LEN bytes to a count kept as two words, low word first.
template <class W>
inline void add_count(W total[2], size_t len) {
  constexpr int bits = 8 * sizeof(W);
  W low = W(len);
  total[0] += low;
  W carry = total[0] < low;
  if constexpr (bits < 8 * sizeof(size_t))
    total[1] += W(len >> bits) + carry;
  else
    total[1] += carry;
}

// The byte count of TOTAL as a bit count, high word and low word.
template <class W>
inline void bit_count(const W total[2], W *high, W *low) {
  constexpr int bits = 8 * sizeof(W);
  *high = (total[1] << 3) | (total[0] >> (bits - 3));
  *low = total[0] << 3;
}

// The streaming step shared by all algorithms: CTX has `buflen` and a buffer of
// two blocks of B bytes; BLOCK hashes whole blocks of data aligned for A bytes.
template <class Ctx, size_t B, size_t A, void (*Block)(const void *, size_t, Ctx *)>
void process_bytes(const void *data, size_t len, Ctx *ctx) {
  auto *in = static_cast<const unsigned char *>(data);
  if (ctx->buflen != 0) {
    size_t left = ctx->buflen;
    size_t add = len < 2 * B - left ? len : 2 * B - left;
    memcpy(ctx->buffer + left, in, add);
    ctx->buflen += add;
    if (ctx->buflen > B) {
      size_t whole = ctx->buflen & ~(B - 1);
      Block(ctx->buffer, whole, ctx);
      ctx->buflen -= whole;
      memmove(ctx->buffer, ctx->buffer + whole, ctx->buflen);  // fewer than B bytes
    }
    in += add;
    len -= add;
  }
  if (len >= B) {
    if (reinterpret_cast<uintptr_t>(in) % A == 0) {
      size_t whole = len & ~(B - 1);
      Block(in, whole, ctx);  // aligned input is hashed where it lies
      in += whole;
      len -= whole;
    } else {
      for (; len >= B; in += B, len -= B) {
        memcpy(ctx->buffer, in, B);
        Block(ctx->buffer, B, ctx);
      }
    }
  }
  if (len > 0) {
    size_t left = ctx->buflen;
    memcpy(ctx->buffer + left, in, len);
    left += len;
    if (left >= B) {
      Block(ctx->buffer, B, ctx);
      left -= B;
      memmove(ctx->buffer, ctx->buffer + B, left);
    }
    ctx->buflen = left;
  }
}

// Pads the waiting bytes as the standards require and hashes the final block or
// blocks. L is the size of the length field (8 or 16 bytes); BIG selects the
// byte order of the length.
template <class Ctx, size_t B, size_t L, bool Big,
          void (*Block)(const void *, size_t, Ctx *)>
void conclude(Ctx *ctx) {
  using W = std::remove_cvref_t<decltype(ctx->total[0])>;
  size_t n = ctx->buflen;
  add_count(ctx->total, n);
  size_t size = n < B - L ? B : 2 * B;
  ctx->buffer[n] = 0x80;
  memset(ctx->buffer + n + 1, 0, size - n - 1);
  W high, low;
  bit_count(ctx->total, &high, &low);
  unsigned char *tail = ctx->buffer + size - L;
  if constexpr (sizeof(W) == 8) {
    store_be64(tail, high);
    store_be64(tail + 8, low);
  } else if constexpr (Big) {
    store_be32(tail, high);
    store_be32(tail + 4, low);
  } else {
    store_le32(tail, low);
    store_le32(tail + 4, high);
  }
  Block(ctx->buffer, size, ctx);
}

// The one-shot digest: init, process and finish on a context of its own.
template <class Ctx, void (*Init)(Ctx *), void (*Process)(const void *, size_t, Ctx *),
          void *(*Finish)(Ctx *, void *)>
void *buffer_digest(const char *buffer, size_t len, void *resblock) {
  Ctx ctx;
  Init(&ctx);
  Process(buffer, len, &ctx);
  return Finish(&ctx, resblock);
}

inline uint32_t load_be(const unsigned char *p, uint32_t) { return load_be32(p); }
inline uint64_t load_be(const unsigned char *p, uint64_t) { return load_be64(p); }
inline void store_be(unsigned char *p, uint32_t v) { store_be32(p, v); }
inline void store_be(unsigned char *p, uint64_t v) { store_be64(p, v); }

// Writes the first NWORDS words of STATE most-significant byte first.
template <class W>
void *store_state_be(const W *state, int nwords, void *resbuf) {
  auto *r = static_cast<unsigned char *>(resbuf);
  for (int i = 0; i < nwords; i++) store_be(r + sizeof(W) * i, state[i]);
  return resbuf;
}

// The SHA-2 compression function over whole blocks, shared by SHA-256 (32-bit
// words, 64 rounds) and SHA-512 (64-bit words, 80 rounds); T supplies the word
// type, the round count, the constants K and the four sigma functions.
template <class T>
void sha2_blocks(typename T::word *st, const unsigned char *p, size_t len) {
  using W = typename T::word;
  constexpr size_t block = 16 * sizeof(W);
// Word T of the schedule over a rolling window of 16 words.
#define SHA2_W(t)                                                                   \
  ((t) < 16 ? w[(t) & 15]                                                           \
            : (w[(t) & 15] += T::s1(w[((t) - 2) & 15]) + w[((t) - 7) & 15] +        \
                              T::s0(w[((t) - 15) & 15])))
#define SHA2_R(a, b, c, d, e, f, g, h, t)                                           \
  do {                                                                              \
    W t1 = (h) + T::S1(e) + ((g) ^ ((e) & ((f) ^ (g)))) + T::K[(t)] + SHA2_W(t);    \
    (d) += t1;                                                                      \
    (h) = t1 + T::S0(a) + (((a) & (b)) | ((c) & ((a) | (b))));                      \
  } while (0)
  for (const unsigned char *end = p + len; p < end; p += block) {
    W w[16];
    for (int i = 0; i < 16; i++) w[i] = load_be(p + sizeof(W) * i, W());
    W a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
    // Eight rounds bring the variable names back to where they started; the
    // loop is unrolled completely so that every index is a constant.
#pragma GCC unroll 10
    for (int t = 0; t < T::rounds; t += 8) {
      SHA2_R(a, b, c, d, e, f, g, h, t);
      SHA2_R(h, a, b, c, d, e, f, g, t + 1);
      SHA2_R(g, h, a, b, c, d, e, f, t + 2);
      SHA2_R(f, g, h, a, b, c, d, e, t + 3);
      SHA2_R(e, f, g, h, a, b, c, d, t + 4);
      SHA2_R(d, e, f, g, h, a, b, c, t + 5);
      SHA2_R(c, d, e, f, g, h, a, b, t + 6);
      SHA2_R(b, c, d, e, f, g, h, a, t + 7);
    }
#undef SHA2_R
#undef SHA2_W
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

// Sets a SHA-2 context to the initial values H with zero counts.
template <class Ctx, class W>
void sha2_init(Ctx *ctx, const W (&h)[8]) {
  for (int i = 0; i < 8; i++) ctx->state[i] = h[i];
  ctx->total[0] = ctx->total[1] = 0;
  ctx->buflen = 0;
}

}  // namespace digest

#endif
