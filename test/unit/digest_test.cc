// Message digests: the published test vectors, the padding boundaries, and
// streaming in odd pieces from unaligned addresses against the one-shot digest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "md5.h"
#include "sha1.h"
#include "sha256.h"
#include "sha512.h"

namespace {

// Writes two lower-case digits per byte, high half first, so 0xa5 becomes "a5"; the expected
// strings in the tables use the same form.
std::string hex(const unsigned char *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Feeds DATA in pieces of the sizes in CHUNKS (cycled) through a context.
template <class Ctx, void (*Init)(Ctx *), void (*Process)(const void *, size_t, Ctx *),
          void *(*Finish)(Ctx *, void *), size_t N>
std::string stream(const unsigned char *data, size_t len, const std::vector<size_t> &chunks) {
  Ctx ctx;
  Init(&ctx);
  // The last piece is shortened to what remains: 256 bytes with CHUNKS {200, 1} go in as 200, 1
  // and 55. CHUNKS must not be empty and needs a size above zero, or the loop would not advance.
  // With LEN 0 nothing is fed and the context is finished straight after its initialization.
  for (size_t done = 0, i = 0; done < len; i++) {
    size_t n = std::min(chunks[i % chunks.size()], len - done);
    Process(data + done, n, &ctx);
    done += n;
  }
  // The array has exactly N bytes, so N must be the digest size that Finish writes. Finish is also
  // expected to return the pointer it was given.
  unsigned char out[N];
  EXPECT_EQ(Finish(&ctx, out), out);
  return hex(out, N);
}

// One row per digest, pairing the one-shot function with an instance of the stream template. The
// template's context type is hidden behind a plain function pointer, so the tests can loop over
// all the digests alike.
struct algorithm {
  const char *name;
  size_t size;
  void *(*buffer)(const char *, size_t, void *);
  std::string (*stream)(const unsigned char *, size_t, const std::vector<size_t> &);
};

// SHA-224 and SHA-384 run on the contexts and process functions of SHA-256 and SHA-512. They
// differ in the init and finish functions and in the digest size, so a row that mixes these up
// still compiles.
const algorithm algorithms[] = {
  {"md5", MD5_DIGEST_SIZE, md5_buffer,
   stream<md5_ctx, md5_init_ctx, md5_process_bytes, md5_finish_ctx, MD5_DIGEST_SIZE>},
  {"sha1", SHA1_DIGEST_SIZE, sha1_buffer,
   stream<sha1_ctx, sha1_init_ctx, sha1_process_bytes, sha1_finish_ctx, SHA1_DIGEST_SIZE>},
  {"sha224", SHA224_DIGEST_SIZE, sha224_buffer,
   stream<sha256_ctx, sha224_init_ctx, sha256_process_bytes, sha224_finish_ctx,
          SHA224_DIGEST_SIZE>},
  {"sha256", SHA256_DIGEST_SIZE, sha256_buffer,
   stream<sha256_ctx, sha256_init_ctx, sha256_process_bytes, sha256_finish_ctx,
          SHA256_DIGEST_SIZE>},
  {"sha384", SHA384_DIGEST_SIZE, sha384_buffer,
   stream<sha512_ctx, sha384_init_ctx, sha512_process_bytes, sha384_finish_ctx,
          SHA384_DIGEST_SIZE>},
  {"sha512", SHA512_DIGEST_SIZE, sha512_buffer,
   stream<sha512_ctx, sha512_init_ctx, sha512_process_bytes, sha512_finish_ctx,
          SHA512_DIGEST_SIZE>},
};

// The comparison is by contents, since NAME is a std::string. A name missing from the table aborts
// the whole test program, so a new algorithm needs its row above before a test can name it.
const algorithm &find(const std::string &name) {
  for (const auto &a : algorithms)
    if (name == a.name) return a;
  abort();
}

std::string one_shot(const algorithm &a, const std::string &msg) {
  // 64 bytes hold the longest digest here, SHA-512; only the first a.size bytes are filled and
  // turned into hex.
  unsigned char out[64];
  EXPECT_EQ(a.buffer(msg.data(), msg.size(), out), out);
  return hex(out, a.size);
}

// 56 bytes, or 448 bits. In a 64-byte block that leaves 8 bytes, too few for the 0x80 padding byte
// and the 8-byte length, so the padding spills into a second block.
const std::string m448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, or 896 bits: the same situation for the 128-byte blocks of SHA-384 and SHA-512, whose
// length field takes 16 bytes.
const std::string m896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmno"
    "pqrsmnopqrstnopqrstu";

TEST(Digest, PublishedVectors) {
  const std::string million(1000000, 'a');
  std::string digits80;
  for (int i = 0; i < 8; i++) digits80 += "1234567890";
  struct {
    const char *algo;
    // A reference avoids copying the million-byte message for each digest. The literals become
    // temporary strings, which live as long as the array because it is initialized directly with
    // braces.
    const std::string &msg;
    const char *hex;
  } cases[] = {
    {"md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"md5", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"md5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"md5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"md5", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"md5", digits80,
     "57edf4a22be3c955ac49da2e2107b67a"},
    {"md5", million, "7707d6ae4e027c70eea2a935c2296f21"},
    {"sha1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"sha1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"sha1", m448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"sha1", m896, "a49b2446a02c645bf419f995b67091253a04a259"},
    {"sha1", million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"sha224", "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
    {"sha224", "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {"sha224", m448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
    {"sha224", million, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
    {"sha256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"sha256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"sha256", m448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"sha256", m896, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"sha256", million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"sha384", "", "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fb"
                   "d51ad2f14898b95b"},
    {"sha384", "abc", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7"
                      "cc2358baeca134c825a7"},
    {"sha384", m448, "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc"
                     "4e6f5fe95b1fe3c8452b"},
    {"sha384", m896, "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e"
                     "2db966c3e9fa91746039"},
    {"sha384", million, "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc"
                        "38ecc4ebae97ddd87f3d8985"},
    {"sha512", "", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0"
                   "ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {"sha512", "abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274f"
                      "c1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"sha512", m448, "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b"
                     "07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"},
    {"sha512", m896, "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900"
                     "f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
    {"sha512", million, "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244"
                        "877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  for (const auto &c : cases) {
    const algorithm &a = find(c.algo);
    SCOPED_TRACE(std::string(c.algo) + " of " + std::to_string(c.msg.size()) + " bytes");
    EXPECT_EQ(one_shot(a, c.msg), c.hex);
    auto *data = reinterpret_cast<const unsigned char *>(c.msg.data());
    // Feeding single bytes makes each block build up inside the context, while the one-shot call
    // above sees the message whole. Both must give the published value.
    EXPECT_EQ(a.stream(data, c.msg.size(), {1}), c.hex);
  }
}

// Lengths around the point where the length field no longer fits in the final block.
TEST(Digest, PaddingBoundaries) {
  struct {
    const char *algo;
    // With 64-byte blocks, 55 is the longest message that fits in one block: 55 + 1 + 8 = 64. At
    // 56 the length moves to a second block, at 63 only the 0x80 byte still fits, and at 64 the
    // padding is a block of its own. For SHA-384 and SHA-512 the same steps fall at 111 (111 + 1 +
    // 16 = 128), 112, 127 and 128.
    size_t n;
    const char *hex;
  } cases[] = {
    {"md5", 55, "ef1772b6dff9a122358552954ad0df65"},
    {"md5", 56, "3b0c8ac703f828b04c6c197006d17218"},
    {"md5", 63, "b06521f39153d618550606be297466d5"},
    {"md5", 64, "014842d480b571495a4a0363793f7367"},
    {"sha1", 55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
    {"sha1", 56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
    {"sha1", 63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
    {"sha1", 64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
    {"sha224", 55, "fb0bd626a70c28541dfa781bb5cc4d7d7f56622a58f01a0b1ddd646f"},
    {"sha224", 56, "d40854fc9caf172067136f2e29e1380b14626bf6f0dd06779f820dcd"},
    {"sha224", 63, "1d4e051f4d6fed2a63fd2421e65834cec00d64456553de3496ae8b1d"},
    {"sha224", 64, "a88cd5cde6d6fe9136a4e58b49167461ea95d388ca2bdb7afdc3cbf4"},
    {"sha256", 55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"sha256", 56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {"sha256", 63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {"sha256", 64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {"sha384", 111, "3c37955051cb5c3026f94d551d5b5e2ac38d572ae4e07172085fed81f8466b8f90dc23a8ffcd"
                    "ea0b8d8e58e8fdacc80a"},
    {"sha384", 112, "187d4e07cb306103c69967bf544d0dfbe9042577599c73c330abc0cb64c61236d5ed565ee191"
                    "19d8c31779a38f791fcd"},
    {"sha384", 127, "9bd06b1763c2cf7aef40e795dc65bc96d59c41b537f3ad72ebdefd485476b5717c1aeb37c327"
                    "fe9c1831b12b9efd08ae"},
    {"sha384", 128, "edb12730a366098b3b2beac75a3bef1b0969b15c48e2163c23d96994f8d1bef760c7e27f3c46"
                    "4d3829f56c0d53808b0b"},
    {"sha512", 111, "fa9121c7b32b9e01733d034cfc78cbf67f926c7ed83e82200ef86818196921760b4beff48404"
                    "df811b953828274461673c68d04e297b0eb7b2b4d60fc6b566a2"},
    {"sha512", 112, "c01d080efd492776a1c43bd23dd99d0a2e626d481e16782e75d54c2503b5dc32bd05f0f1ba33"
                    "e568b88fd2d970929b719ecbb152f58f130a407c8830604b70ca"},
    {"sha512", 127, "828613968b501dc00a97e08c73b118aa8876c26b8aac93df128502ab360f91bab50a51e08876"
                    "9a5c1eff4782ace147dce3642554199876374291f5d921629502"},
    {"sha512", 128, "b73d1929aa615934e61a871596b3f3b33359f42b8175602e89f7e06e5f658a243667807ed300"
                    "314b95cacdd579f3e33abdfbe351909519a846d465c59582f321"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.algo) + " of " + std::to_string(c.n) + " bytes");
    EXPECT_EQ(one_shot(find(c.algo), std::string(c.n, 'a')), c.hex);
  }
}

// However the input is divided and wherever it lies, the digest is the same.
TEST(Digest, StreamingEqualsOneShot) {
  // A fixed seed gives the same bytes in every run, so a failing combination can be repeated.
  std::mt19937 rng(12345);
  // The furthest byte read is at offset 6 plus length 2999, that is 3005, which the 16 spare bytes
  // cover. Larger lengths or offsets below need more room here.
  std::vector<unsigned char> storage(3000 + 16);
  for (auto &b : storage) b = static_cast<unsigned char>(rng());
  // The single sizes lie on and beside the 64- and 128-byte block sizes. The mixed list starts
  // with 3 and then 250, so the second piece has to complete a partly filled block, pass over
  // whole ones and leave a remainder: 253 bytes are three 64-byte blocks and 61 more.
  const std::vector<std::vector<size_t>> splits = {
    {1}, {63}, {64}, {65}, {127}, {128}, {129}, {3, 250, 7, 1, 64}, {200, 1}};
  for (const auto &a : algorithms) {
    for (size_t len : {0, 1, 55, 56, 111, 112, 255, 256, 257, 1000, 2999}) {
      // The offsets are 0, 3 and 6: one aligned, one odd, and one even but not a multiple of 4.
      for (size_t offset = 0; offset < 9; offset += 3) {
        const unsigned char *data = storage.data() + offset;
        // The copy lies at an address of its own, so the expected digest does not depend on the
        // offset being tried, while the streaming call reads the storage in place.
        std::string msg(reinterpret_cast<const char *>(data), len);
        std::string want = one_shot(a, msg);
        for (const auto &split : splits) {
          // The first piece is enough to identify the split, because no two lists start with the
          // same size; a new list should keep that true.
          SCOPED_TRACE(std::string(a.name) + " len " + std::to_string(len) + " offset " +
                       std::to_string(offset) + " first piece " + std::to_string(split[0]));
          EXPECT_EQ(a.stream(data, len, split), want);
        }
      }
    }
  }
}

// A context read mid-stream shows the bare state; the block function hashes
// several whole blocks in one call and counts them all.
TEST(Digest, BlockFunctionAndRead) {
  // The block function is handed aligned data here; unaligned input is tried through the process
  // functions in the streaming test.
  alignas(8) unsigned char blocks[256];
  // Multiplying by 7 modulo 256 gives each byte value exactly once (i = 37 gives 259, stored as
  // 3), so the four blocks all differ and a skipped or repeated block changes the state.
  for (int i = 0; i < 256; i++) blocks[i] = static_cast<unsigned char>(i * 7);
  sha256_ctx whole, piecewise;
  sha256_init_ctx(&whole);
  sha256_init_ctx(&piecewise);
  // The block function takes whole blocks only, so the length has to be a multiple of 64; here it
  // is four blocks.
  sha256_process_block(blocks, 256, &whole);
  for (int i = 0; i < 4; i++) sha256_process_block(blocks + 64 * i, 64, &piecewise);
  unsigned char r1[32], r2[32];
  // Reading must leave the context as it was, since the same one is finished at the end of the
  // test. The hex strings are copies, so r1 can be used again below.
  EXPECT_EQ(hex(static_cast<unsigned char *>(sha256_read_ctx(&whole, r1)), 32),
            hex(static_cast<unsigned char *>(sha256_read_ctx(&piecewise, r2)), 32));
  // The block function has to keep this count itself: finishing writes the message length into the
  // padding, and a wrong count would spoil the digest even with a correct state.
  EXPECT_EQ(whole.total[0], 256u);
  sha256_ctx fresh;
  sha256_init_ctx(&fresh);
  // With nothing processed, the state is the standard's initial values. SHA-256 writes each word
  // with its high byte first, so 0x6a09e667 appears as "6a09e667".
  EXPECT_EQ(hex(static_cast<unsigned char *>(sha256_read_ctx(&fresh, r1)), 32),
            "6a09e667bb67ae853c6ef372a54ff53a510e527f9b05688c1f83d9ab5be0cd19");
  md5_ctx m;
  md5_init_ctx(&m);
  // MD5 writes the low byte first, so its first initial word, 0x67452301, appears as "01234567".
  EXPECT_EQ(hex(static_cast<unsigned char *>(md5_read_ctx(&m, r1)), 16),
            "0123456789abcdeffedcba9876543210");
  unsigned char full[32];
  // The data went in through the block function alone, so no partial block is pending and the
  // padding forms a fifth block. Agreement with the one-shot digest shows that both the state and
  // the byte count were right.
  EXPECT_EQ(hex(static_cast<unsigned char *>(sha256_finish_ctx(&whole, full)), 32),
            one_shot(find("sha256"), std::string(reinterpret_cast<char *>(blocks), 256)));
}

}  // namespace
