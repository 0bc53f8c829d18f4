// SHA-512 and SHA-384 message digests (FIPS 180-4): one streaming context for
// both and one-shot buffer digests. The context owns no memory.
#ifndef RERID_LIB_SHA512_H
#define RERID_LIB_SHA512_H

#include <cstddef>
#include <cstdint>

enum { SHA512_DIGEST_SIZE = 64, SHA384_DIGEST_SIZE = 48, SHA512_BLOCK_SIZE = 128 };

struct sha512_ctx {
  uint64_t state[8];
  uint64_t total[2];  // bytes processed, low word first
  size_t buflen;      // bytes waiting in buffer, always below one block between calls
  alignas(uint64_t) unsigned char buffer[2 * SHA512_BLOCK_SIZE];
};

// Set the initial state of SHA-512 or SHA-384 and zero counts.
void sha512_init_ctx(sha512_ctx *ctx);
void sha384_init_ctx(sha512_ctx *ctx);
// Hashes LEN bytes, a multiple of 128, straight from BUFFER (aligned for 64-bit words).
void sha512_process_block(const void *buffer, size_t len, sha512_ctx *ctx);
// Hashes any number of bytes from any address, buffering the incomplete block.
void sha512_process_bytes(const void *buffer, size_t len, sha512_ctx *ctx);
// Pad, write the 64-byte (SHA-384: 48-byte) digest to RESBUF and return it;
// CTX must be initialised again.
void *sha512_finish_ctx(sha512_ctx *ctx, void *resbuf);
void *sha384_finish_ctx(sha512_ctx *ctx, void *resbuf);
// Write the current state as a digest, without padding; return RESBUF.
void *sha512_read_ctx(const sha512_ctx *ctx, void *resbuf);
void *sha384_read_ctx(const sha512_ctx *ctx, void *resbuf);
// One-shot digests of LEN bytes at BUFFER into RESBLOCK; return RESBLOCK.
void *sha512_buffer(const char *buffer, size_t len, void *resblock);
void *sha384_buffer(const char *buffer, size_t len, void *resblock);

#endif
