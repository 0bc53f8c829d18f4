// MD5 message digest (RFC 1321): a streaming context and a one-shot buffer
// digest. The context lives wherever the caller puts it and owns no memory.
#ifndef RERID_LIB_MD5_H
#define RERID_LIB_MD5_H

#include <cstddef>
#include <cstdint>

enum { MD5_DIGEST_SIZE = 16, MD5_BLOCK_SIZE = 64 };

struct md5_ctx {
  uint32_t A, B, C, D;
  uint32_t total[2];  // bytes processed, low word first
  uint32_t buflen;    // bytes waiting in buffer, always below one block between calls
  alignas(uint32_t) unsigned char buffer[2 * MD5_BLOCK_SIZE];
};

// Sets the initial state and zero counts.
void md5_init_ctx(md5_ctx *ctx);
// Hashes LEN bytes, a multiple of 64, straight from BUFFER (aligned for 32-bit words).
void md5_process_block(const void *buffer, size_t len, md5_ctx *ctx);
// Hashes any number of bytes from any address, buffering the incomplete block.
void md5_process_bytes(const void *buffer, size_t len, md5_ctx *ctx);
// Pads, writes the 16-byte digest to RESBUF and returns it; CTX must be initialised again.
void *md5_finish_ctx(md5_ctx *ctx, void *resbuf);
// Writes the current state as a digest, without padding; returns RESBUF.
void *md5_read_ctx(const md5_ctx *ctx, void *resbuf);
// One-shot digest of LEN bytes at BUFFER into RESBLOCK (16 bytes); returns RESBLOCK.
void *md5_buffer(const char *buffer, size_t len, void *resblock);

#endif
