// SHA-256 and SHA-224 message digests (FIPS 180-4): one streaming context for
// both and one-shot buffer digests. The context owns no memory.
#ifndef RERID_LIB_SHA256_H
#define RERID_LIB_SHA256_H

#include <cstddef>
#include <cstdint>

enum { SHA256_DIGEST_SIZE = 32, SHA224_DIGEST_SIZE = 28, SHA256_BLOCK_SIZE = 64 };

struct sha256_ctx {
  uint32_t state[8];
  uint32_t total[2];  // bytes processed, low word first
  size_t buflen;      // bytes waiting in buffer, always below one block between calls
  alignas(uint32_t) unsigned char buffer[2 * SHA256_BLOCK_SIZE];
};

// Set the initial state of SHA-256 or SHA-224 and zero counts.
void sha256_init_ctx(sha256_ctx *ctx);
void sha224_init_ctx(sha256_ctx *ctx);
// Hashes LEN bytes, a multiple of 64, straight from BUFFER (aligned for 32-bit words).
void sha256_process_block(const void *buffer, size_t len, sha256_ctx *ctx);
// Hashes any number of bytes from any address, buffering the incomplete block.
void sha256_process_bytes(const void *buffer, size_t len, sha256_ctx *ctx);
// Pad, write the 32-byte (SHA-224: 28-byte) digest to RESBUF and return it;
// CTX must be initialised again.
void *sha256_finish_ctx(sha256_ctx *ctx, void *resbuf);
void *sha224_finish_ctx(sha256_ctx *ctx, void *resbuf);
// Write the current state as a digest, without padding; return RESBUF.
void *sha256_read_ctx(const sha256_ctx *ctx, void *resbuf);
void *sha224_read_ctx(const sha256_ctx *ctx, void *resbuf);
// One-shot digests of LEN bytes at BUFFER into RESBLOCK; return RESBLOCK.
void *sha256_buffer(const char *buffer, size_t len, void *resblock);
void *sha224_buffer(const char *buffer, size_t len, void *resblock);

#endif
