// SHA-1 message digest (FIPS 180-4): a streaming context and a one-shot buffer
// digest. The context lives wherever the caller puts it and owns no memory.
#ifndef RERID_LIB_SHA1_H
#define RERID_LIB_SHA1_H

#include <cstddef>
#include <cstdint>

enum { SHA1_DIGEST_SIZE = 20, SHA1_BLOCK_SIZE = 64 };

struct sha1_ctx {
  uint32_t A, B, C, D, E;
  uint32_t total[2];  // bytes processed, low word first
  uint32_t buflen;    // bytes waiting in buffer, always below one block between calls
  alignas(uint32_t) unsigned char buffer[2 * SHA1_BLOCK_SIZE];
};

// Sets the initial state and zero counts.
void sha1_init_ctx(sha1_ctx *ctx);
// Hashes LEN bytes, a multiple of 64, straight from BUFFER (aligned for 32-bit words).
void sha1_process_block(const void *buffer, size_t len, sha1_ctx *ctx);
// Hashes any number of bytes from any address, buffering the incomplete block.
void sha1_process_bytes(const void *buffer, size_t len, sha1_ctx *ctx);
// Pads, writes the 20-byte digest to RESBUF and returns it; CTX must be initialised again.
void *sha1_finish_ctx(sha1_ctx *ctx, void *resbuf);
// Writes the current state as a digest, without padding; returns RESBUF.
void *sha1_read_ctx(const sha1_ctx *ctx, void *resbuf);
// One-shot digest of LEN bytes at BUFFER into RESBLOCK (20 bytes); returns RESBLOCK.
void *sha1_buffer(const char *buffer, size_t len, void *resblock);

#endif
