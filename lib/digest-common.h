// Shared machinery of the message digests: byte-order loads and stores, the
// two-word byte count, and the buffering and padding that every algorithm uses.
// Internal to lib/; callers include md5.h, sha1.h, sha256.h or sha512.h.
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

}  // namespace digest

#endif
