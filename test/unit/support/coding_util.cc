/*
 * Drives the coding-system code on plain C++ data, so that tests can compare characters and bytes
 * directly. A record from setup goes through decode_native, which points it at the source, decodes
 * and copies out the result; decode_whole does this once, decode_in_blocks repeatedly on the same
 * record. The encoding side turns a Lisp string into bytes, and iconv_bytes gives an independent
 * result for the same characters.
 */
#include "coding_util.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>

#include "alloc.h"
#include "lread.h"

coding_system setup(const char *name) {
  coding_system c;
  std::memset(&c, 0, sizeof c);
  setup_coding_system(intern(name), &c);
  return c;
}

std::string name_of_id(intptr_t id) { return SSDATA(SYMBOL_NAME(coding_id_name(id))); }

// ADD_FAILURE does not stop the function, so it returns the characters read so far; a length of 0
// would otherwise loop forever.
std::vector<int> chars_of(const unsigned char *p, intptr_t nbytes) {
  std::vector<int> out;
  const unsigned char *end = p + nbytes;
  while (p < end) {
    int len = multibyte_length(p, end, true, true);
    if (len == 0) {
      ADD_FAILURE() << "malformed internal text at byte " << int(*p);
      return out;
    }
    out.push_back(STRING_CHAR(p));
    p += len;
  }
  return out;
}


decoded decode_native(coding_system &c, const bytes &src, bool last, bool src_multibyte) {
  c.source_object = Qnil;
  c.source_data = reinterpret_cast<const unsigned char *>(src.data());
  c.source_bytes = intptr_t(src.size());
  c.source_chars = src_multibyte ? multibyte_chars_in_text(c.source_data, c.source_bytes) : c.source_bytes;
  c.source_pos = c.source_pos_byte = 0;
  c.source_multibyte = src_multibyte;
  c.destination_object = Qnil;
  // The decoder has to enlarge this one-byte buffer, so the text is read and freed through C
  // afterwards, wherever the buffer then lies.
  c.destination_bytes = 1;
  c.destination_data = static_cast<unsigned char *>(xmalloc(1));
  c.destination_multibyte = 1;
  if (last)
    c.mode |= last_block;
  else
    c.mode &= ~last_block;
  decode_coding(&c);
  decoded d{chars_of(c.destination_data, c.produced_bytes), int(c.result),
            bytes(reinterpret_cast<char *>(c.carryover), size_t(c.carryover_bytes)), c.charbuf_size};
  xfree(c.destination_data);
  return d;
}

std::vector<int> decode_whole(const char *name, const bytes &src, bool src_multibyte) {
  coding_system c = setup(name);
  return decode_native(c, src, true, src_multibyte).chars;
}

// With 10 bytes and K = 4 the pieces are 4, 4 and 2 bytes, and only the third is marked last. K
// must be above 0, or POS never advances.
std::vector<int> decode_in_blocks(const char *name, const bytes &src, size_t k) {
  coding_system c = setup(name);
  std::vector<int> got;
  bytes carry;
  for (size_t pos = 0; pos < src.size() || !carry.empty();) {
    size_t n = std::min(k, src.size() - pos);
    bytes block = carry + src.substr(pos, n);
    pos += n;
    decoded d = decode_native(c, block, pos >= src.size());
    got.insert(got.end(), d.chars.begin(), d.chars.end());
    carry = d.carryover;
    // Carryover left by the last block must not start another round.
    if (pos >= src.size()) break;
  }
  return got;
}

lisp_object string_of(const std::vector<int> &chars) {
  std::string s;
  for (int ch : chars) {
    unsigned char buf[MAX_MULTIBYTE_LENGTH];
    s.append(reinterpret_cast<char *>(buf), size_t(CHAR_STRING(ch, buf)));
  }
  return make_multibyte_string(s.data(), intptr_t(chars.size()), intptr_t(s.size()));
}

bytes encode_to_bytes(const char *name, lisp_object string) {
  coding_system c = setup(name);
  c.mode |= last_block;
  encode_coding_object(&c, string, 0, 0, SCHARS(string), SBYTES(string), Qt);
  lisp_object r = c.destination_object;
  EXPECT_TRUE(STRINGP(r) && !STRING_MULTIBYTE(r));
  return bytes(SSDATA(r), size_t(SBYTES(r)));
}

bytes iconv_bytes(const char *to, const std::vector<int> &chars) {
  iconv_t cd = iconv_open(to, "UTF-32LE");
  EXPECT_NE(cd, iconv_t(-1));
  std::vector<char> in;
  // Each character becomes four bytes, lowest first: 0x20AC is stored as AC 20 00 00.
  for (int ch : chars)
    for (int i = 0; i < 4; i++) in.push_back(char((ch >> (8 * i)) & 0xFF));
  std::vector<char> out(in.size() * 2 + 16);
  char *ip = in.data(), *op = out.data();
  size_t il = in.size(), ol = out.size();
  EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1));
  iconv_close(cd);
  return bytes(out.data(), size_t(op - out.data()));
}
