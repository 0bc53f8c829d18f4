// Coding systems, the codecs: raw text, UTF-8 and UTF-16, the charset-list,
// Shift-JIS and Big5 forms, the legacy internal form, and ISO-2022.
#include "coding.h"
#include "coding-internal.h"
#include "ccl.h"

#include <algorithm>
#include <climits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "charset.h"
#include "chartab.h"
#include "composite.h"
#include "eval.h"
#include "fns.h"
#include "insdel.h"
#include "intervals.h"
#include "lread.h"
#include "pdumper.h"
#include "undo.h"

// ---------------------------------------------------------------------------
// The raw-text, UTF-8 and UTF-16 codecs.

void decode_coding_raw_text(coding_system *coding) {
  coding->direct_source = 1;
  coding->consumed_chars = coding->source_chars;
  coding->consumed_bytes = coding->source_bytes;
  coding->result = result_success;
  // A CR at the end waits for the next block, which may start with its LF.
  if (coding->source_bytes > 0 && coding->source_data[coding->source_bytes - 1] == '\r' &&
      !(coding->mode & last_block) && eol_dos_p(coding)) {
    coding->consumed_chars--;
    coding->consumed_bytes--;
    record_conversion_result(coding, result_insufficient_source);
  }
}

namespace {

// Room for NEED more bytes at *DST, asking for the entries left plus NEED.
inline void ensure_room(coding_system *coding, unsigned char *&dst, unsigned char *&dst_end, intptr_t need,
                        intptr_t entries_left) {
  if (dst_end - dst >= need) return;
  // The characters of later blocks count too: growth is for the rest of the work.
  dst = alloc_destination(coding, entries_left + (coding->source_chars - coding->consumed_chars) + need, dst);
  dst_end = coding->destination_data + coding->destination_bytes;
}

void finish_encoding(coding_system *coding, unsigned char *dst, intptr_t produced_chars) {
  coding->produced_chars += produced_chars;
  coding->produced_bytes = dst - coding->destination_data;
  coding->result = result_success;
}

// C into a unibyte destination: ASCII and raw bytes as their byte, any
// other character as its internal form; the bytes written.
inline int put_char_unibyte(unsigned char *&dst, int c) {
  if (c < 0x80 || CHAR_BYTE8_P(c)) {
    *dst++ = CHAR_TO_BYTE8(c);
    return 1;
  }
  int len = CHAR_STRING(c, dst);
  dst += len;
  return len;
}

// C into a multibyte destination: ASCII and raw bytes as themselves, any
// other character as the bytes of its internal form, each a raw byte; the
// characters written.
inline int put_char_as_bytes(unsigned char *&dst, int c) {
  if (c < 0x80 || CHAR_BYTE8_P(c)) {
    dst += CHAR_STRING(c, dst);
    return 1;
  }
  unsigned char str[MAX_MULTIBYTE_LENGTH];
  int len = CHAR_STRING(c, str);
  for (int i = 0; i < len; i++) dst = emit_byte(dst, str[i], true);
  return len;
}

}  // namespace

bool encode_coding_raw_text(coding_system *coding) {
  bool src_multi = coding->source_multibyte, dst_multi = coding->destination_multibyte;
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  unsigned char *dst = coding->destination_data + coding->produced_bytes;
  unsigned char *dst_end = coding->destination_data + coding->destination_bytes;
  intptr_t produced = 0;
  if (!dst_multi && !src_multi) {
    intptr_t n = buf_end - buf;
    if (dst_end - dst < n) {
      dst = alloc_destination(coding, 2 * n, dst);
      dst_end = coding->destination_data + coding->destination_bytes;
    }
  }
  for (; buf < buf_end; buf++) {
    int c = *buf;
    if (c < 0) {  // an annotation
      buf += -c - 1;
      continue;
    }
    if (!dst_multi) {
      if (src_multi) {
        ensure_room(coding, dst, dst_end, MAX_MULTIBYTE_LENGTH, buf_end - buf);
        produced += put_char_unibyte(dst, c);
      } else {
        *dst++ = c & 0xFF;
        produced++;
      }
    } else {
      ensure_room(coding, dst, dst_end, 2 * MAX_MULTIBYTE_LENGTH, buf_end - buf);
      if (!src_multi) {
        dst = emit_byte(dst, c & 0xFF, true);
        produced++;
      } else {
        produced += put_char_as_bytes(dst, c);
      }
    }
  }
  finish_encoding(coding, dst, produced);
  return false;
}

// A decoder's block ends: the source is read up to SRC_BASE, the characters
// produced end at BUF, and a unit cut by the block's end waits for more.
static void end_decoding_block(coding_system *coding, const unsigned char *src_base, const int *buf,
                               bool insufficient) {
  coding->consumed_chars += src_base - (coding->source_data + coding->consumed_bytes);
  coding->consumed_bytes = src_base - coding->source_data;
  coding->charbuf_used = int(buf - coding->charbuf);
  if (insufficient) record_conversion_result(coding, result_insufficient_source);
}

void decode_coding_utf_8(coding_system *coding) {
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  const unsigned char *src_base = src;
  int *buf = coding->charbuf + coding->charbuf_used;
  int *buf_end = coding->charbuf + coding->charbuf_size;
  bool eol_dos = eol_dos_p(coding);
  bool fast_ascii = coding->source_multibyte && !eol_dos;
  bool insufficient = false;

  if (coding->spec.utf_8_bom != 1) {
    int c1 = read_byte(coding, src, end), c2 = no_byte, c3 = no_byte;
    if (c1 >= 0xE0 && c1 <= 0xEF) {
      c2 = read_byte(coding, src, end);
      if (continuation_p(c2)) c3 = read_byte(coding, src, end);
    }
    bool undecided = c1 == no_byte || (c1 >= 0xE0 && c1 <= 0xEF && (c2 == no_byte || (continuation_p(c2) && c3 == no_byte)));
    if (undecided) {
      if (c1 != no_byte) record_conversion_result(coding, result_insufficient_source);
      return;  // nothing consumed: the next call looks again
    }
    if (!(c1 == 0xEF && c2 == 0xBB && c3 == 0xBF)) src = src_base;
    coding->spec.utf_8_bom = 1;
  }

  // Where the text last stopped being a copy of itself: after that many
  // clean bytes the driver's copy takes over again.
  const unsigned char *clean = src;
  for (;;) {
    src_base = src;
    if (buf >= buf_end) break;
    if (coding->copy_runs && src - clean >= 256) break;
    if (fast_ascii) {
      // Runs of ASCII copied as they are, keeping room for the general step.
      while (end - src >= 6 && buf_end - buf >= 6 && *src < 0x80) *buf++ = *src++;
      src_base = src;
      if (buf >= buf_end) break;
    }
    int c1 = read_byte(coding, src, end);
    if (c1 == no_byte) break;
    if (c1 < 0) {
      *buf++ = -c1;
      continue;
    }
    if (c1 < 0x80) {
      if (eol_dos && c1 == '\r' && src >= end) {
        insufficient = true;
        break;
      }
      *buf++ = c1;
      continue;
    }
    int c = -1, c2, c3, c4, c5;
    c2 = read_byte(coding, src, end);
    if (c2 == no_byte) goto short_unit;
    if (!continuation_p(c2)) goto invalid;
    if (c1 >= 0xC0 && c1 <= 0xDF) {
      c = ((c1 & 0x1F) << 6) | (c2 & 0x3F);
      if (c < 0x80) goto invalid;
    } else {
      c3 = read_byte(coding, src, end);
      if (c3 == no_byte) goto short_unit;
      if (!continuation_p(c3)) goto invalid;
      if (c1 >= 0xE0 && c1 <= 0xEF) {
        c = ((c1 & 0x0F) << 12) | ((c2 & 0x3F) << 6) | (c3 & 0x3F);
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) goto invalid;
      } else {
        c4 = read_byte(coding, src, end);
        if (c4 == no_byte) goto short_unit;
        if (!continuation_p(c4)) goto invalid;
        if (c1 >= 0xF0 && c1 <= 0xF7) {
          c = ((c1 & 0x07) << 18) | ((c2 & 0x3F) << 12) | ((c3 & 0x3F) << 6) | (c4 & 0x3F);
          if (c < 0x10000) goto invalid;
        } else {
          c5 = read_byte(coding, src, end);
          if (c5 == no_byte) goto short_unit;
          if (!continuation_p(c5)) goto invalid;
          if (c1 < 0xF8 || c1 > 0xFB) goto invalid;
          clean = src;
          c = ((c1 & 0x03) << 24) | ((c2 & 0x3F) << 18) | ((c3 & 0x3F) << 12) | ((c4 & 0x3F) << 6) | (c5 & 0x3F);
          // The raw-byte codes above are no characters of the five-byte form.
          if (c < 0x200000 || c > MAX_5_BYTE_CHAR) goto invalid;
        }
      }
    }
    *buf++ = c;
    continue;
  invalid:
    src = src_base;
    c1 = read_byte(coding, src, end);
    clean = src;
    *buf++ = c1 < 0 ? -c1 : c1 < 0x80 ? c1 : BYTE8_TO_CHAR(c1);
    continue;
  short_unit:
    insufficient = true;
    break;
  }
  end_decoding_block(coding, src_base, buf, insufficient);
}

bool encode_coding_utf_8(coding_system *coding) {
  bool multibyte = coding->destination_multibyte;
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  unsigned char *dst = coding->destination_data + coding->produced_bytes;
  unsigned char *dst_end = coding->destination_data + coding->destination_bytes;
  intptr_t produced = 0;
  int room = multibyte ? 2 * MAX_MULTIBYTE_LENGTH : MAX_MULTIBYTE_LENGTH;
  if (coding->spec.utf_8_bom != 1) {
    ensure_room(coding, dst, dst_end, 6, buf_end - buf);
    for (int b : {0xEF, 0xBB, 0xBF}) dst = emit_byte(dst, b, multibyte);
    produced += 3;
    coding->spec.utf_8_bom = 1;
  }
  for (; buf < buf_end; buf++) {
    int c = *buf;
    if (c < 0) {
      buf += -c - 1;
      continue;
    }
    ensure_room(coding, dst, dst_end, room, buf_end - buf);
    if (c < 0x80) {
      *dst++ = c;
      produced++;
    } else {
      produced += multibyte ? put_char_as_bytes(dst, c) : put_char_unibyte(dst, c);
    }
  }
  finish_encoding(coding, dst, produced);
  return false;
}

namespace {

// How many ASCII bytes begin the 16 at P.
inline int ascii_prefix(const unsigned char *p) {
#ifdef __SSE2__
  unsigned high = unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
  return high ? __builtin_ctz(high) : 16;
#else
  int n = 0;
  while (n < 16 && p[n] < 0x80) n++;
  return n;
#endif
}

// The 16 bytes at P as 16 units of UTF-16 at DST, big-endian when BIG.
inline void widen_ascii(const unsigned char *p, unsigned char *dst, bool big) {
#ifdef __SSE2__
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), zero = _mm_setzero_si128();
  __m128i lo = big ? _mm_unpacklo_epi8(zero, v) : _mm_unpacklo_epi8(v, zero);
  __m128i hi = big ? _mm_unpackhi_epi8(zero, v) : _mm_unpackhi_epi8(v, zero);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16), hi);
#else
  for (int i = 0; i < 16; i++) dst[2 * i + big] = p[i], dst[2 * i + !big] = 0;
#endif
}

// The next character for an encoder: read from the multibyte source when
// DIRECT, else from charbuf past its annotations; -1 at the end.
inline int next_encoder_char(bool direct, const unsigned char *&src, const unsigned char *src_end, const int *&buf,
                             const int *buf_end) {
  if (direct) {
    if (src >= src_end) return -1;
    int len = 1;
    int c = *src < 0x80 ? *src : string_char_and_length(src, &len);
    src += len;
    return c;
  }
  for (;;) {
    if (buf >= buf_end) return -1;
    int c = *buf++;
    if (c >= 0) return c;
    buf += -c - 1;
  }
}

}  // namespace

void decode_coding_utf_16(coding_system *coding) {
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  const unsigned char *src_base = src;
  int *buf = coding->charbuf + coding->charbuf_used;
  int *buf_end = coding->charbuf + coding->charbuf_size;
  auto &s = coding->spec.utf_16;
  bool eol_dos = eol_dos_p(coding);
  bool insufficient = false, exhausted = false;
  // The two bytes of a unit as characters, in their order in the source.
  auto unit_bytes = [&](int u) {
    int hi = u >> 8, lo = u & 0xFF;
    *buf++ = s.endian == 0 ? hi : lo;
    *buf++ = s.endian == 0 ? lo : hi;
  };

  if (s.bom == 2) {
    int c1 = read_byte(coding, src, end);
    int c2 = c1 == no_byte ? no_byte : read_byte(coding, src, end);
    if (c2 == no_byte) {
      if (c1 != no_byte) record_conversion_result(coding, result_insufficient_source);
      return;
    }
    int u = (c1 << 8) | c2;
    if (!((s.endian == 0 && u == 0xFEFF) || (s.endian == 1 && u == 0xFFFE))) src = src_base;
    s.bom = 1;
  } else if (s.bom == 0) {
    s.bom = 1;
  }

  bool unibyte = !coding->source_multibyte;
  for (;;) {
    if (unibyte && !s.pending_surrogate) {
      // Units that are characters by themselves, as the general step takes them.
      bool big = s.endian == 0;
      for (int n = int(std::min<intptr_t>(buf_end - buf - 3, (end - src) / 2)); n > 0; n--, src += 2) {
        uint16_t u;
        std::memcpy(&u, src, 2);
        if (big) u = __builtin_bswap16(u);
        if ((u >= 0xD800 && u <= 0xDFFF) || (u == '\r' && eol_dos)) break;
        *buf++ = u;
      }
    }
    src_base = src;
    if (buf_end - buf < 3) break;
    int c1 = read_byte(coding, src, end);
    if (c1 == no_byte) {
      exhausted = true;
      break;
    }
    if (c1 < 0) {
      *buf++ = -c1;
      continue;
    }
    int c2 = read_byte(coding, src, end);
    if (c2 == no_byte) {
      insufficient = exhausted = true;
      break;
    }
    if (c2 < 0) {
      *buf++ = c1 < 0x80 ? c1 : BYTE8_TO_CHAR(c1);
      *buf++ = -c2;
      continue;
    }
    int u = s.endian == 0 ? (c1 << 8) | c2 : (c2 << 8) | c1;
    if (u == '\r' && eol_dos && end - src < 2) {
      insufficient = exhausted = true;
      break;
    }
    bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
    if (s.pending_surrogate) {
      if (low) {
        *buf++ = 0x10000 + (((s.pending_surrogate - 0xD800) << 10) | (u - 0xDC00));
        s.pending_surrogate = 0;
        continue;
      }
      unit_bytes(s.pending_surrogate);
      s.pending_surrogate = 0;
    }
    if (high)
      s.pending_surrogate = u;
    else
      *buf++ = u;
  }
  // A high surrogate ending the text has no partner to wait for.
  if (exhausted && s.pending_surrogate && (coding->mode & last_block)) {
    unit_bytes(s.pending_surrogate);
    s.pending_surrogate = 0;
  }
  end_decoding_block(coding, src_base, buf, insufficient);
}

bool encode_coding_utf_16(coding_system *coding) {
  bool multibyte = coding->destination_multibyte;
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  unsigned char *dst = coding->destination_data + coding->produced_bytes;
  unsigned char *dst_end = coding->destination_data + coding->destination_bytes;
  auto &s = coding->spec.utf_16;
  intptr_t produced = 0;
  auto unit = [&](int u) {
    int first = s.endian == 0 ? u >> 8 : u & 0xFF, second = s.endian == 0 ? u & 0xFF : u >> 8;
    dst = emit_byte(dst, first, multibyte);
    dst = emit_byte(dst, second, multibyte);
    produced += 2;
  };
  // Set by the driver: the characters come straight from the multibyte
  // source, read here, with no annotations between them.
  bool direct = coding->direct_source;
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *src_end = coding->source_data + coding->source_bytes;
  intptr_t left = direct ? coding->source_chars - coding->consumed_chars : buf_end - buf;
  if (s.bom != 1) {
    ensure_room(coding, dst, dst_end, 8, left);
    unit(0xFEFF);
    s.bom = 1;
  }
  // A unibyte destination takes the room for the whole of the rest at
  // once: no form yields more than twice its bytes (a raw byte's is two
  // bytes and becomes the default character), and widening stores 32 bytes.
  bool fast = direct && !multibyte, big = s.endian == 0;
  if (fast) ensure_room(coding, dst, dst_end, 2 * (src_end - src) + 40, 0);
  for (;;) {
    if (fast) {
      while (src_end - src >= 16) {
        // The ASCII that leads the next 16 bytes, widened together.
        int ascii = ascii_prefix(src);
        if (ascii > 0) {
          widen_ascii(src, dst, big);
          dst += 2 * ascii;
          src += ascii;
          produced += 2 * ascii;
          if (ascii == 16) continue;
        }
        // Then one character: forms of two and three bytes, but the raw
        // bytes' (led by C0 or C1), without a branch on their length, as
        // mixed text would mispredict it; the rest take the general step.
        unsigned lead = src[0], s1 = src[1], s2 = src[2];
        if (lead >= 0xF0 || (lead & 0xFE) == 0xC0) {
          if (lead > 0xF4) break;
          // A character of four bytes, a surrogate pair when it is Unicode's.
          unsigned c = (lead & 0x07) << 18 | (s1 & 0x3F) << 12 | (s2 & 0x3F) << 6 | (src[3] & 0x3F);
          if (lead < 0xF0 || c > 0x10FFFF) break;
          uint16_t w[2] = {uint16_t(0xD800 + ((c - 0x10000) >> 10)), uint16_t(0xDC00 + (c & 0x3FF))};
          if (big) w[0] = __builtin_bswap16(w[0]), w[1] = __builtin_bswap16(w[1]);
          std::memcpy(dst, w, 4);
          dst += 4;
          src += 4;
          produced += 4;
          continue;
        }
        unsigned three = 0u - (lead >= 0xE0);
        unsigned c2 = (lead & 0x1F) << 6 | (s1 & 0x3F), c3 = (lead & 0x0F) << 12 | (s1 & 0x3F) << 6 | (s2 & 0x3F);
        unsigned c = (c2 & ~three) | (c3 & three);
        uint16_t w = uint16_t(big ? __builtin_bswap16(uint16_t(c)) : c);
        std::memcpy(dst, &w, 2);
        dst += 2;
        src += 2 + (three & 1);
        produced += 2;
      }
    }
    int c = next_encoder_char(direct, src, src_end, buf, buf_end);
    if (c < 0) break;
    ensure_room(coding, dst, dst_end, 8, direct ? src_end - src : buf_end - buf);
    if (c > 0x10FFFF) c = coding->default_char;
    if (c > 0xFFFF) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + (c & 0x3FF));
    } else {
      unit(c);
    }
  }
  if (direct) {
    coding->consumed_bytes = coding->source_bytes;
    coding->consumed_chars = coding->source_chars;
  }
  finish_encoding(coding, dst, produced);
  return false;
}
// ---------------------------------------------------------------------------
// The charset-list, Shift-JIS and Big5 codecs: bytes straight onto the code
// points of the coding system's charsets, without shift states.

namespace {

// The run of characters of one charset a decoder marks with an annotation.
struct charset_run {
  int id;         // the run charset; ASCII when no run is open
  int start = 0;  // offset where the run began
  int offset = 0; // characters produced by this call

  charset_run() : id(charset_ascii) {}

  void enter(int cs_id, int *&buf, coding_system *coding) {
    if (cs_id == charset_ascii || cs_id == id) return;
    close(buf, coding);
    id = cs_id;
    start = offset;
  }
  void close(int *&buf, coding_system *coding) {
    if (id != charset_ascii) {
      buf[0] = -4;
      buf[1] = 3;
      buf[2] = offset - start;
      buf[3] = id;
      buf += 4;
      coding->has_annotations = 1;
    }
    id = charset_ascii;
  }
};

// The Nth charset id of a charset list, or -1.
int nth_charset_id(lisp_object list, int n) {
  for (; CONSP(list); list = XCDR(list), n--)
    if (n == 0) return int(XFIXNUM(XCAR(list)));
  return -1;
}

// What a unit of these decoders came to.
struct charset_unit {
  enum { invalid, short_source, code, character } kind = invalid;
  charset *cs = nullptr;
  uint32_t code_point = 0;
  int c = -1;
};

// What each byte that is a whole unit by itself decodes to, learnt as the
// bytes are met: the character (the byte's own when it is invalid), and the
// charset whose run it enters (-1: none, it is invalid or ASCII); -2 while
// the byte has not been decoded yet or needs more bytes.
struct one_byte_memo {
  int c[256];
  int run_id[256];

  one_byte_memo() { std::fill(std::begin(run_id), std::end(run_id), -2); }
};

}  // namespace

// The characters of the codes of up to four charsets (-1: none, -2: not
// known yet), in pages of 256 codes made as they are met.
struct code_memo {
  int ids[4];
  int *pages[4][256];
  // Two-byte units of a unibyte source by their bytes, for decoders whose
  // unit is the bytes' own function: the character (-2: not known) in a
  // page per first byte, and the charset whose run that byte enters.
  int *pairs[256];
  int pair_run[256];
};

namespace {

// The character of CODE in CS, through the driver call's memo when the
// source is long enough to want one; RESEAT after a map load.
template <class Reseat>
int decode_code(coding_system *coding, charset *cs, uint32_t code, Reseat &reseat) {
  auto decode = [&] {
    charset_map_loaded = false;
    int c = DECODE_CHAR(cs, code);
    if (charset_map_loaded) reseat();
    return c;
  };
  if (code > 0xFFFF || coding->source_bytes < 4096) return decode();
  code_memo *memo = coding->code_memo;
  if (!memo) {
    // Released with the driver call's charbuf.
    memo = coding->code_memo = static_cast<code_memo *>(record_xmalloc(sizeof(code_memo)));
    std::memset(memo, 0, sizeof *memo);
    std::fill(std::begin(memo->ids), std::end(memo->ids), -1);
  }
  int slot = 0;
  while (slot < 4 && memo->ids[slot] != cs->id && memo->ids[slot] >= 0) slot++;
  if (slot == 4) return decode();
  memo->ids[slot] = cs->id;
  int *&page = memo->pages[slot][code >> 8];
  if (!page) {
    page = static_cast<int *>(record_xmalloc(256 * sizeof(int)));
    std::fill(page, page + 256, -2);
  }
  int &c = page[code & 0xFF];
  if (c == -2) c = decode();
  return c;
}

// The valid unit U of the LEN bytes at P remembered for the fast loop.
void learn_unit(coding_system *coding, one_byte_memo *memo, const unsigned char *p, intptr_t len,
                const charset_unit &u) {
  if (len == 1) {
    memo->run_id[p[0]] = u.cs->id == charset_ascii ? -1 : u.cs->id;
    memo->c[p[0]] = u.c;
    return;
  }
  code_memo *cm = coding->code_memo;
  if (len != 2 || !cm) return;
  int *&page = cm->pairs[p[0]];
  if (!page) {
    page = static_cast<int *>(record_xmalloc(256 * sizeof(int)));
    std::fill(page, page + 256, -2);
  }
  cm->pair_run[p[0]] = u.cs->id;
  page[p[1]] = u.c;
}

// The common loop of the three decoders.  UNIT (B, SRC, END, RESEAT) reads
// the bytes after the first byte B and tells what they are: a code, which
// enters its run before it is converted, or a character the unit converted
// itself (calling RESEAT after a map load), which enters its run after.
// The bytes of a unibyte source that MEMO knows take the same steps in a
// tighter loop.
// LEARN: a valid unit of a unibyte source is a function of its bytes alone,
// remembered in MEMO (one byte) and the call's code memo (two bytes) once
// the general step has decoded it.
template <bool learn = false, class Unit>
void decode_charset_units(coding_system *coding, Unit unit, one_byte_memo *memo = nullptr) {
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  const unsigned char *src_base = src;
  int *buf = coding->charbuf + coding->charbuf_used;
  int *buf_end = coding->charbuf + coding->charbuf_size;
  bool eol_dos = eol_dos_p(coding);
  bool insufficient = false;
  charset_run run;
  // The source again after a map was loaded (a collection may have moved it).
  auto reseat = [&] {
    intptr_t at = src - coding->source_data, base = src_base - coding->source_data;
    coding_set_source(coding);
    src = coding->source_data + at;
    src_base = coding->source_data + base;
    end = coding->source_data + coding->source_bytes;
  };
  if (coding->source_multibyte) memo = nullptr;
  for (;;) {
    if (memo) {
      // A CR that may begin a CR LF, and bytes not yet met, take the general step.
      code_memo *cm = learn ? coding->code_memo : nullptr;
      for (int b; buf_end - buf > charset_codec_reserve && src < end; src++, run.offset++) {
        b = *src;
        int id = memo->run_id[b];
        if (!learn && (id == -2 || (b == '\r' && eol_dos))) break;
        if (learn && id == -2) {
          // A pair the general step has met takes its place without it.
          const int *page = cm ? cm->pairs[b] : nullptr;
          int c = page && end - src >= 2 ? page[src[1]] : -2;
          if (c < 0) break;
          run.enter(cm->pair_run[b], buf, coding);
          *buf++ = c;
          src++;
          continue;
        }
        if (learn && b == '\r' && eol_dos) break;
        if (id >= 0 && id != run.id) run.enter(id, buf, coding);
        *buf++ = memo->c[b];
      }
    }
    src_base = src;
    if (buf_end - buf <= charset_codec_reserve) break;
    int b = read_byte(coding, src, end);
    if (b == no_byte) break;
    if (b < 0) {
      *buf++ = -b;
      run.offset++;
      continue;
    }
    if (b == '\r' && eol_dos && src >= end) {
      insufficient = true;
      break;
    }
    charset_unit u = unit(b, src, end, reseat);
    if (u.kind == charset_unit::short_source) {
      insufficient = true;
      break;
    }
    if (u.kind == charset_unit::code) {
      run.enter(u.cs->id, buf, coding);
      u.c = decode_code(coding, u.cs, u.code_point, reseat);
      if (u.c >= 0) u.kind = charset_unit::character;
      if (learn && memo && u.c >= 0) learn_unit(coding, memo, src_base, src - src_base, u);
    } else if (u.kind == charset_unit::character) {
      run.enter(u.cs->id, buf, coding);
    }
    if (u.kind != charset_unit::character) {
      src = src_base;
      b = read_byte(coding, src, end);
      u.c = b < 0 ? -b : b < 0x80 ? b : BYTE8_TO_CHAR(b);
    }
    *buf++ = u.c;
    run.offset++;
  }
  run.close(buf, coding);
  end_decoding_block(coding, src_base, buf, insufficient);
}

// A second byte of a Shift-JIS pair, or -1 when it is none; -2 when the source ends.
int sjis_second_byte(coding_system *coding, const unsigned char *&src, const unsigned char *end) {
  int t = read_byte(coding, src, end);
  if (t == no_byte) return -2;
  if (t < 0x40 || t > 0xFC || t == 0x7F) return -1;
  return t;
}

}  // namespace

namespace {

// Whether every charset of the valids ENTRY of a byte is one-byte, so that
// the byte alone always decodes to the same character.
bool one_byte_entry_p(lisp_object entry) {
  if (FIXNUMP(entry)) return CHARSET_FROM_ID(int(XFIXNUM(entry)))->dimension == 1;
  for (; CONSP(entry); entry = XCDR(entry))
    if (CHARSET_FROM_ID(int(XFIXNUM(XCAR(entry))))->dimension != 1) return false;
  return true;
}

}  // namespace

bool one_byte_coding_p(coding_system *coding) {
  lisp_object valids = attr(coding_id_attrs(coding->id), attr_charset_valids);
  for (int b = 0; b < 256; b++)
    if (lisp_object entry = AREF(valids, b); !NILP(entry) && !one_byte_entry_p(entry)) return false;
  return true;
}

void one_byte_unit(coding_system *coding, int b, int *c, int *id) {
  lisp_object entry = AREF(attr(coding_id_attrs(coding->id), attr_charset_valids), b);
  // The first charset of the entry that has the byte, as the decoder tries them.
  for (lisp_object ids = entry; !NILP(ids); ids = CONSP(ids) ? XCDR(ids) : Qnil) {
    charset *cs = CHARSET_FROM_ID(int(XFIXNUM(CONSP(ids) ? XCAR(ids) : ids)));
    int ch = DECODE_CHAR(cs, uint32_t(b));
    if (ch < 0) continue;
    *c = ch;
    *id = cs->id == charset_ascii ? -1 : cs->id;
    return;
  }
  *c = b < 0x80 ? b : BYTE8_TO_CHAR(b);  // invalid: the byte itself, in no run of its own
  *id = -1;
}

void decode_coding_charset(coding_system *coding) {
  lisp_object valids = attr(coding_id_attrs(coding->id), attr_charset_valids);
  // A unit of one byte decodes alike every time: remembered for the block,
  // so that a one-byte coding decodes each byte value once a block.
  one_byte_memo memo;
  decode_charset_units(
      coding,
      [&](int b, const unsigned char *&src, const unsigned char *&end, auto &reseat) {
    charset_unit u;
    bool one_byte = false;
    auto remember = [&] {
      if (one_byte) {
        bool enters = u.kind == charset_unit::character && u.cs->id != charset_ascii;
        memo.run_id[b] = enters ? u.cs->id : -1;
        memo.c[b] = u.kind == charset_unit::character ? u.c : b < 0x80 ? b : BYTE8_TO_CHAR(b);
      }
      return u;
    };
    lisp_object entry = AREF(valids, b);
    one_byte = NILP(entry) || one_byte_entry_p(entry);
    if (NILP(entry)) return remember();
    uint32_t code = uint32_t(b);
    int have = 1;
    // The bytes of CS's code, those read for an earlier charset included;
    // a character that is no byte ends the unit as invalid.
    auto complete = [&](charset *cs) {
      while (have < cs->dimension) {
        int t = read_byte(coding, src, end);
        if (t == no_byte) u.kind = charset_unit::short_source;
        if (t < 0) return false;
        code = code << 8 | uint32_t(t);
        have++;
      }
      return true;
    };
    // The charset of id ID decodes the unit: true when it does, or when the
    // unit ends as invalid.
    auto decodes = [&](lisp_object id) {
      charset *cs = CHARSET_FROM_ID(int(XFIXNUM(id)));
      if (!complete(cs)) return true;
      charset_map_loaded = false;
      int c = DECODE_CHAR(cs, code);
      if (charset_map_loaded) reseat();
      if (c < 0) return false;
      u.kind = charset_unit::character;
      u.cs = cs;
      u.c = c;
      return true;
    };
    if (FIXNUMP(entry)) {
      decodes(entry);
      return remember();
    }
    for (lisp_object ids = entry; CONSP(ids); ids = XCDR(ids))
      if (decodes(XCAR(ids))) return remember();
    return remember();
      },
      &memo);
}

void decode_coding_sjis(coding_system *coding) {
  lisp_object list = attr(coding_id_attrs(coding->id), attr_charset_list);
  int roman = nth_charset_id(list, 0), kana = nth_charset_id(list, 1), kanji = nth_charset_id(list, 2),
      kanji2 = nth_charset_id(list, 3);
  one_byte_memo memo;
  decode_charset_units<true>(coding, [&](int b, const unsigned char *&src, const unsigned char *&end, auto &) {
    charset_unit u;
    auto set = [&](int id, uint32_t code) {
      u.kind = charset_unit::code;
      u.cs = CHARSET_FROM_ID(id);
      u.code_point = code;
    };
    if (b < 0x80) {
      set(roman, uint32_t(b));
    } else if (b >= 0xA1 && b <= 0xDF) {
      set(kana, uint32_t(b & 0x7F));
    } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF)) {
      int t = sjis_second_byte(coding, src, end);
      if (t == -2) u.kind = charset_unit::short_source;
      if (t < 0) return u;
      int j1, j2;
      if (t >= 0x9F) {
        j1 = b < 0xE0 ? 2 * b - 0xE0 : 2 * b - 0x160;
        j2 = t - 0x7E;
      } else {
        j1 = b < 0xE0 ? 2 * b - 0xE1 : 2 * b - 0x161;
        j2 = t < 0x7F ? t - 0x1F : t - 0x20;
      }
      set(kanji, uint32_t(j1 << 8 | j2));
    } else if (b >= 0xF0 && b <= 0xFC && kanji2 >= 0) {
      int t = sjis_second_byte(coding, src, end);
      if (t == -2) u.kind = charset_unit::short_source;
      if (t < 0) return u;
      int j1, j2;
      if (t >= 0x9F) {
        static const int rows[4] = {0x28, 0x24, 0x2C, 0x2E};
        j1 = b <= 0xF3 ? rows[b - 0xF0] : 2 * b - 0x17A;
        j2 = t - 0x7E;
      } else {
        j1 = b <= 0xF2 ? 2 * b - 0x1BF : b <= 0xF4 ? 2 * b - 0x1B9 : 2 * b - 0x17B;
        j2 = t < 0x7F ? t - 0x1F : t - 0x20;
      }
      set(kanji2, uint32_t(j1 << 8 | j2));
    }
    return u;
  }, &memo);
}

void decode_coding_big5(coding_system *coding) {
  lisp_object list = attr(coding_id_attrs(coding->id), attr_charset_list);
  int roman = nth_charset_id(list, 0), big5 = nth_charset_id(list, 1);
  one_byte_memo memo;
  decode_charset_units<true>(coding, [&](int b, const unsigned char *&src, const unsigned char *&end, auto &) {
    charset_unit u;
    if (b < 0x80) {
      u.kind = charset_unit::code;
      u.cs = CHARSET_FROM_ID(roman);
      u.code_point = uint32_t(b);
    } else if (b >= 0xA1 && b <= 0xFE) {
      int t = read_byte(coding, src, end);
      if (t == no_byte) u.kind = charset_unit::short_source;
      if (t < 0x40 || (t > 0x7E && t < 0xA1) || t > 0xFE) return u;
      u.kind = charset_unit::code;
      u.cs = CHARSET_FROM_ID(big5);
      u.code_point = uint32_t(b << 8 | t);
    }
    return u;
  }, &memo);
}

namespace {

// The destination of an encoder call and the bytes it writes, each one
// produced character.
struct encoder_out {
  coding_system *coding;
  bool multibyte;
  unsigned char *dst, *dst_end;
  intptr_t produced = 0;

  explicit encoder_out(coding_system *c)
      : coding(c), multibyte(c->destination_multibyte), dst(c->destination_data + c->produced_bytes),
        dst_end(c->destination_data + c->destination_bytes) {}
  void put(int b) {
    dst = emit_byte(dst, b & 0xFF, multibyte);
    produced++;
  }
  void room(intptr_t need, intptr_t entries_left) { ensure_room(coding, dst, dst_end, need, entries_left); }
  void finish() { finish_encoding(coding, dst, produced); }
};

// The charset an encoder writes C in: FIRST when it encodes C, else the
// first of LIST that does, or null; a map load may move the destination.
charset *encoder_charset(coding_system *coding, int c, lisp_object list, charset *first, uint32_t *code,
                         unsigned char *&dst, unsigned char *&dst_end) {
  charset_map_loaded = false;
  charset *cs;
  if (first && (*code = ENCODE_CHAR(first, c)) != first->invalid_code)
    cs = first;
  else
    cs = char_charset(c, list, code);
  if (charset_map_loaded) {
    dst += coding_change_destination(coding);
    dst_end = coding->destination_data + coding->destination_bytes;
  }
  return cs;
}

// The preferred charset after the annotation at BUF: a charset annotation
// names it (when LIST has it); any other annotation leaves CURRENT.
charset *annotation_charset(const int *buf, lisp_object list, charset *current) {
  if (-buf[0] < 4 || buf[1] != 3) return current;
  return buf[3] >= 0 && !NILP(Fmemq(make_fixnum(buf[3]), list)) ? CHARSET_FROM_ID(buf[3]) : nullptr;
}

// The common loop of the three encoders: BYTES writes the code of C in the
// charset CS found for it (null: none, not even for default_char).
template <class Bytes>
void encode_charset_units(coding_system *coding, int room, Bytes bytes) {
  lisp_object attrs = coding_id_attrs(coding->id);
  lisp_object list = attr(attrs, attr_charset_list);
  bool ascii_compatible = !NILP(attr(attrs, attr_ascii_compatible));
  encoder_out out(coding);
  bool multibyte = out.multibyte;
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  if (multibyte) room *= 2;
  // Set by the driver: the characters come straight from the multibyte
  // source, read here, with no annotations between them.
  bool direct = coding->direct_source;
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *src_end = coding->source_data + coding->source_bytes;
  auto put = [&](int b) { out.put(b); };
  auto find = [&](int c, uint32_t *code) {
    intptr_t read = src - coding->source_data;
    charset *cs = encoder_charset(coding, c, list, nullptr, code, out.dst, out.dst_end);
    if (direct && charset_map_loaded) {  // the load may have moved the source
      coding_set_source(coding);
      src = coding->source_data + read;
      src_end = coding->source_data + coding->source_bytes;
    }
    return cs;
  };
  // The bytes of the characters met: searching the list is the costly
  // step, and text repeats its characters.  Those below 0x10000 in pages
  // of 256 made as they are needed; the others direct-mapped, sized by the
  // characters to come.
  intptr_t chars = direct ? coding->source_chars - coding->consumed_chars : buf_end - buf;
  int bits = 6;
  while (bits < 12 && (intptr_t(1) << bits) < chars / 4) bits++;
  struct memo_entry {
    int c;
    unsigned char n;  // how many of BYTES
    unsigned char bytes[4];
  };
  USE_SAFE_ALLOCA;
  auto *memo = static_cast<memo_entry *>(SAFE_ALLOCA(sizeof(memo_entry) << bits));
  for (int i = 0; i < 1 << bits; i++) memo[i].c = -1;
  memo_entry *pages[256] = {};
  // The bytes C is written as, found the general way.
  auto encode = [&](int c, memo_entry &m) {
    m.c = c;
    m.n = 0;
    auto keep = [&](int b) { m.bytes[m.n++] = static_cast<unsigned char>(b); };
    uint32_t code = 0;
    charset *cs = find(c, &code);
    if (!cs && !(coding->mode & safe_encoding)) cs = find(coding->default_char, &code);
    // A default character the list cannot encode either is written as ?.
    if (!cs)
      keep('?');
    else
      bytes(cs, code, keep);
  };
  auto entry = [&](int c) -> memo_entry & {
    memo_entry *m;
    if (c < 0x10000) {
      memo_entry *&page = pages[c >> 8];
      if (!page) {
        page = static_cast<memo_entry *>(record_xmalloc(256 * sizeof(memo_entry)));
        for (int i = 0; i < 256; i++) page[i].c = -1;
      }
      m = &page[c & 0xFF];
    } else {
      m = &memo[(uint32_t(c) * 2654435761u) >> (32 - bits)];
    }
    if (m->c != c) encode(c, *m);
    return *m;
  };
  // The one byte each character below 0x800 is written as, when it is one
  // byte (0x100 added; 0: not known yet, or more bytes), so that text of a
  // one-byte coding read straight from the source takes no branch on its
  // mix of one- and two-byte forms.
  uint16_t *one_byte = nullptr;
  if (direct && !multibyte) {
    one_byte = static_cast<uint16_t *>(SAFE_ALLOCA(0x800 * sizeof(uint16_t)));
    std::memset(one_byte, 0, 0x800 * sizeof(uint16_t));
  }
  for (;;) {
    if (one_byte) {
      unsigned char *dst = out.dst, *dst_end = out.dst_end;
      while (src_end - src >= 2 && dst < dst_end) {
        if (ascii_compatible && src_end - src >= 16 && dst_end - dst >= 16) {
          // ASCII, which is itself in the coding: moved 16 bytes at a time.
          int ascii = ascii_prefix(src);
          std::memcpy(dst, src, 16);
          dst += ascii;
          src += ascii;
          if (ascii == 16 || src_end - src < 2) continue;
        }
        unsigned lead = src[0];
        // A two-byte form led by C0 or C1 is a raw byte, longer forms go
        // above 0x800: both take the general step.
        if (lead >= 0x80 && (lead < 0xC2 || lead > 0xDF)) break;
        unsigned two = 0u - (lead >> 7);
        unsigned ch = (lead & ~two) | ((((lead & 0x1F) << 6) | (src[1] & 0x3F)) & two);
        unsigned b = one_byte[ch];
        if (b == 0) break;
        *dst++ = static_cast<unsigned char>(b);
        src += 1 + (two & 1);
      }
      out.produced += dst - out.dst;
      out.dst = dst;
    }
    int c = next_encoder_char(direct, src, src_end, buf, buf_end);
    if (c < 0) break;
    out.room(room, direct ? src_end - src : buf_end - buf);
    if (ascii_compatible && c < 0x80) {
      if (one_byte) one_byte[c] = uint16_t(0x100 | c);
      put(c);
      continue;
    }
    if (CHAR_BYTE8_P(c)) {
      put(CHAR_TO_BYTE8(c));
      continue;
    }
    memo_entry &m = entry(c);
    if (one_byte && c < 0x800 && m.n == 1) one_byte[c] = uint16_t(0x100 | m.bytes[0]);
    if (multibyte) {
      for (int i = 0; i < m.n; i++) put(m.bytes[i]);
    } else {
      std::memcpy(out.dst, m.bytes, 4);
      out.dst += m.n;
      out.produced += m.n;
    }
  }
  if (direct) {
    coding->consumed_bytes = coding->source_bytes;
    coding->consumed_chars = coding->source_chars;
  }
  out.finish();
  SAFE_FREE();
}

}  // namespace

bool encode_coding_charset(coding_system *coding) {
  encode_charset_units(coding, 5, [](charset *cs, uint32_t code, auto &put) {
    for (int i = cs->dimension - 1; i >= 0; i--) put(int(code >> (8 * i)));
  });
  return false;
}

bool encode_coding_sjis(coding_system *coding) {
  lisp_object list = attr(coding_id_attrs(coding->id), attr_charset_list);
  int kana = nth_charset_id(list, 1), kanji = nth_charset_id(list, 2), kanji2 = nth_charset_id(list, 3);
  encode_charset_units(coding, 4, [&](charset *cs, uint32_t code, auto &put) {
    int j1 = int(code >> 8), j2 = int(code & 0xFF);
    auto second = [&] {
      if (j1 & 1) put(j2 >= 0x60 ? j2 + 0x20 : j2 + 0x1F);
      else put(j2 + 0x7E);
    };
    if (cs->id == kanji) {
      if (j1 & 1) put((j1 >> 1) + (j1 < 0x5F ? 0x71 : 0xB1));
      else put((j1 >> 1) + (j1 < 0x5F ? 0x70 : 0xB0));
      second();
    } else if (cs->id == kana) {
      put(int(code | 0x80));
    } else if (cs->id == kanji2 &&
               (j1 == 0x21 || (j1 >= 0x23 && j1 <= 0x25) || j1 == 0x28 || (j1 >= 0x2C && j1 <= 0x2F) || j1 >= 0x6E)) {
      if (j1 & 1) put(j1 <= 0x25 ? (j1 - 0x21) / 2 + 0xF0 : j1 <= 0x2F ? (j1 - 0x2D) / 2 + 0xF3 : (j1 - 0x6F) / 2 + 0xF5);
      else put(j1 == 0x28 ? 0xF0 : j1 == 0x24 ? 0xF1 : j1 == 0x2C ? 0xF2 : j1 == 0x2E ? 0xF3 : (j1 - 0x6E) / 2 + 0xF4);
      second();
    } else {
      put(int(code & 0x7F));
    }
  });
  return false;
}

bool encode_coding_big5(coding_system *coding) {
  int big5 = nth_charset_id(attr(coding_id_attrs(coding->id), attr_charset_list), 1);
  encode_charset_units(coding, 4, [&](charset *cs, uint32_t code, auto &put) {
    if (cs->id == big5) {
      put(int(code >> 8));
      put(int(code & 0xFF));
    } else {
      put(int(code & 0x7F));
    }
  });
  return false;
}
// ---------------------------------------------------------------------------
// The legacy internal form: a leading byte naming a charset (or, for the
// private charsets, a prefix and an id byte), position bytes with the high
// bit set, and compositions written inline.

namespace {

// Room the legacy decoder keeps free: three composition headers and one more character.
constexpr int rerid_vomb_reserve = 16;
constexpr int pending_capacity = int(sizeof(composition_status::pending) / sizeof(int));

// What one legacy unit read as a character came to.
struct vomb_unit {
  enum { invalid, short_source, ordinary, old_component, old_rule } kind = invalid;
  int c = -1;
  int cs = -1;  // charset id of an ordinary character or component
};

}  // namespace

void decode_coding_rerid_vomb(coding_system *coding) {
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  const unsigned char *src_base = src;
  int *buf = coding->charbuf + coding->charbuf_used;
  int *buf_end = coding->charbuf + coding->charbuf_size;
  composition_status *cmp = &coding->spec.rerid_vomb.compose_state;
  bool eol_dos = eol_dos_p(coding);
  bool insufficient = false;
  charset_run run;

  if (cmp->state != 0) {
    std::memcpy(buf, cmp->pending, size_t(cmp->entry_count) * sizeof(int));
    buf += cmp->entry_count;
    coding->has_annotations = 1;
  }
  // A composition cut short turns back into plain entries.
  auto abandon = [&] {
    if (cmp->state != 0) run.offset += rerid_vomb_finish_composition(buf, cmp);
  };
  auto close_composition = [&] {
    int *start = buf - cmp->entry_count;
    if (cmp->old_form)
      start[2] = cmp->char_count;
    else if (cmp->method > 0)
      start[0] = start[2] - cmp->entry_count;
    cmp->state = 0;
  };
  auto append = [&](int e) {
    *buf++ = e;
    cmp->entry_count++;
  };
  auto header = [&](bool old_form, int method, int state, int n, int b) {
    cmp->old_form = old_form;
    cmp->method = method;
    cmp->state = state;
    cmp->entry_count = 0;
    cmp->char_count = n;
    cmp->component_count = b - 4;
    for (int e : {-5, 1, n, b, method}) append(e);
    coding->has_annotations = 1;
  };
  auto produce = [&](int c) {
    *buf++ = c;
    run.offset++;
  };
  // The character of the legacy form starting with B (at least 0x80).
  auto read_char = [&](int b) {
    vomb_unit u;
    bool component = false;
    if (b >= 0xA0) {
      if (cmp->state == 0 || !cmp->old_form) return u;
      if (cmp->state != 1) {
        u.kind = vomb_unit::old_rule;
        u.c = b;
        return u;
      }
      if (b == 0xA0) {
        int x = read_byte(coding, src, end);
        if (x == no_byte) u.kind = vomb_unit::short_source;
        if (x < 0x80) return u;
        u.kind = vomb_unit::old_component;
        u.c = x - 0x80;
        u.cs = charset_ascii;
        return u;
      }
      b -= 0x20;
      component = true;
    }
    int len = rerid_vomb_bytes[b];
    if (len > 4) return u;  // no dimension of three or more has a legacy form
    if (len == 1) {
      u.c = BYTE8_TO_CHAR(b);
      u.cs = charset_eight_bit;
    } else {
      int id = b, positions = len == 2 || len == 3 ? len - 1 : 2;
      if ((len == 3 && (b == 0x9A || b == 0x9B)) || len == 4) {
        id = read_byte(coding, src, end);
        if (id == no_byte) u.kind = vomb_unit::short_source;
        if (id < 0xA0) return u;
        positions = len - 2;
      }
      int cs_id = rerid_vomb_charset[id];
      uint32_t code = 0;
      for (int i = 0; i < positions; i++) {
        int p = read_byte(coding, src, end);
        if (p == no_byte) u.kind = vomb_unit::short_source;
        if (p < 0xA0) return u;
        code = code << 8 | uint32_t(p & 0x7F);
      }
      if (cs_id < 0) return u;
      charset_map_loaded = false;
      u.c = DECODE_CHAR(CHARSET_FROM_ID(cs_id), code);
      if (charset_map_loaded) {
        intptr_t at = src - coding->source_data, base = src_base - coding->source_data;
        coding_set_source(coding);
        src = coding->source_data + at;
        src_base = coding->source_data + base;
        end = coding->source_data + coding->source_bytes;
      }
      if (u.c < 0) return u;
      u.cs = cs_id;
    }
    u.kind = component ? vomb_unit::old_component : vomb_unit::ordinary;
    return u;
  };

  for (;;) {
    src_base = src;
    if (buf_end - buf <= rerid_vomb_reserve) break;
    int b = read_byte(coding, src, end);
    if (b == no_byte) break;
    vomb_unit u;
    if (b < 0 || b == 0x80) {
      abandon();
      if (b < 0) {
        produce(-b);
        continue;
      }
      int x = read_byte(coding, src, end);
      if (x == no_byte) {
        insufficient = true;
        break;
      }
      if (x >= 0xF2 && x <= 0xF5) {
        int bb = read_byte(coding, src, end), nn = bb == no_byte ? no_byte : read_byte(coding, src, end);
        if (nn == no_byte) {
          insufficient = true;
          break;
        }
        int method = x - 0xF2, nbytes = bb - 0xA0, n = nn - 0xA0;
        if (bb < 0 || nn < 0 || nbytes < 3 || (method == 0 && nbytes != 4) || n < 1 || n > 15) goto invalid;
        header(false, method, method == 0 ? 1 : 3, n, nbytes);
      } else if (x >= 0xA0 && x <= 0xBF) {
        src--;  // the first component
        header(true, 0, 1, 0, 4);
        buf[-2] = 0;
      } else if (x == 0xFF) {
        header(true, 1, 1, 0, 4);
        buf[-2] = 0;
      } else {
        goto invalid;
      }
      continue;
    }
    if (b < 0x80) {
      if (b == '\r' && eol_dos && src >= end) {
        insufficient = true;
        break;
      }
      if (cmp->state != 0 && cmp->old_form) abandon();
      if (cmp->state == 3 || cmp->state == 4) cmp->component_count--;
      u.kind = vomb_unit::ordinary;
      u.c = b;
      u.cs = charset_ascii;
    } else {
      u = read_char(b);
      if (u.kind == vomb_unit::short_source) {
        insufficient = true;
        break;
      }
      if (u.kind == vomb_unit::invalid) goto invalid;
      if (cmp->state == 3 || cmp->state == 4) cmp->component_count -= int(src - src_base);
    }
    switch (cmp->state) {
      case 0:
        if (u.kind != vomb_unit::ordinary) goto invalid;
        if (u.cs != run.id) {
          run.close(buf, coding);
          run.id = u.cs;
          run.start = run.offset;
        }
        produce(u.c);
        break;
      case 1:
        if (cmp->old_form) {
          if (u.kind == vomb_unit::ordinary) {
            abandon();
            produce(u.c);
            break;
          }
          if (u.kind != vomb_unit::old_component) goto invalid;
          append(u.c);
          run.offset++;
          if (++cmp->char_count == 16)
            close_composition();
          else if (cmp->method == 1)
            cmp->state = 2;
        } else {
          append(u.c);
          run.offset++;
          if (--cmp->char_count == 0) close_composition();
        }
        break;
      case 2: {
        if (u.kind == vomb_unit::ordinary) {
          abandon();
          produce(u.c);
          break;
        }
        int r = u.c - 0xA0;
        if (u.kind != vomb_unit::old_rule || r < 0 || r >= 81) goto invalid;
        int g = r / 9, n = r % 9;
        if (g == 4) g = 10;
        if (n == 4) n = 10;
        append(-2);
        append(12 * g + n);
        cmp->state = 1;
        break;
      }
      case 3:
        append(u.c);
        run.offset++;
        if (cmp->component_count == 0)
          cmp->state = 1;
        else if (cmp->component_count > 0 && cmp->method == 3)
          cmp->state = 4;
        else if (cmp->component_count < 0)
          abandon();
        break;
      case 4: {
        int g = u.c - 0x20;
        int t = read_byte(coding, src, end);
        if (t == no_byte) {
          insufficient = true;
          goto done;
        }
        int n = t - 0x20;
        if (u.cs != charset_ascii || g < 0 || g >= 81 || t < 0 || n < 0 || n >= 81) goto invalid;
        append(-2);
        append(12 * g + n);
        if (--cmp->component_count > 0)
          cmp->state = 3;
        else
          abandon();
        break;
      }
    }
    continue;
  invalid:
    abandon();
    src = src_base;
    b = read_byte(coding, src, end);
    produce(b < 0 ? -b : b < 0x80 ? b : BYTE8_TO_CHAR(b));
  }
done:
  if (cmp->state != 0) {
    // A composition longer than what pending carries is finished here.
    if ((coding->mode & last_block) || cmp->entry_count > pending_capacity) {
      abandon();
    } else {
      buf -= cmp->entry_count;
      std::memcpy(cmp->pending, buf, size_t(cmp->entry_count) * sizeof(int));
    }
  }
  run.close(buf, coding);
  end_decoding_block(coding, src_base, buf, insufficient);
}

bool encode_coding_rerid_vomb(coding_system *coding) {
  lisp_object attrs = coding_id_attrs(coding->id);
  lisp_object list = Volvex_vomb_charset_list;
  if (!EQ(attr(attrs, attr_charset_list), list)) ASET(attrs, attr_charset_list, list);
  encoder_out out(coding);
  bool multibyte = out.multibyte;
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  charset *preferred = nullptr;
  auto put = [&](int b) { out.put(b); };
  auto find = [&](int c, uint32_t *code) { return encoder_charset(coding, c, list, preferred, code, out.dst, out.dst_end); };
  for (; buf < buf_end; buf++) {
    int c = *buf;
    out.room(multibyte ? 16 : 8, buf_end - buf);
    if (c < 0) {
      preferred = annotation_charset(buf, list, preferred);
      buf += -c - 1;
      continue;
    }
    if (c < 0x80 || CHAR_BYTE8_P(c)) {
      put(CHAR_TO_BYTE8(c));
      continue;
    }
    uint32_t code = 0;
    charset *cs = find(c, &code);
    if (!cs) {
      c = coding->default_char;
      if (c < 0x80) {
        put(c);
        continue;
      }
      cs = find(c, &code);
      // A default character the list cannot encode either is written as ?.
      if (!cs) {
        put('?');
        continue;
      }
    }
    int id = cs->rerid_vomb_id;
    if (id >= 0xA0) put(id <= 0xDF ? 0x9A : id <= 0xEF ? 0x9B : id <= 0xF4 ? 0x9C : 0x9D);
    put(id);
    if (cs->dimension == 1) {
      put(int(code | 0x80));
    } else {
      code |= 0x8080;
      put(int(code >> 8));
      put(int(code));
    }
  }
  out.finish();
  return false;
}
// ---------------------------------------------------------------------------
// The ISO-2022 decoder: designations to four registers, locking and single
// shifts, compositions, direction marks, compound-text extended segments
// and embedded UTF-8.

namespace {

constexpr unsigned iso_use_roman = 0x008000, iso_use_oldjis = 0x010000, iso_level_4 = 0x020000;
// Room the ISO-2022 decoder keeps free: two annotations and a final charset annotation.
constexpr int iso_2022_reserve = 15;

}  // namespace

void decode_coding_iso_2022(coding_system *coding) {
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  const unsigned char *src_base = src;
  int *buf = coding->charbuf + coding->charbuf_used;
  int *buf_end = coding->charbuf + coding->charbuf_size;
  auto &s = coding->spec.iso_2022;
  composition_status *cmp = &s.compose_state;
  unsigned flags = s.iso_flags;
  bool eol_dos = eol_dos_p(coding);
  bool insufficient = false;
  charset_run run;

  // Charsets defined since set-up are honoured.
  lisp_object attrs = coding_id_attrs(coding->id);
  setup_iso_safe_charsets(attrs);
  load_safe_charsets(coding, attr(attrs, attr_safe_charsets));

  if (cmp->state != 0) {
    std::memcpy(buf, cmp->pending, size_t(cmp->entry_count) * sizeof(int));
    buf += cmp->entry_count;
    coding->has_annotations = 1;
  }
  auto invoked = [&](int side) {
    int r = s.invocation[side];
    return r < 0 ? -1 : s.designation[r] < 0 ? -1 : s.designation[r];
  };
  auto produce = [&](int c) {
    *buf++ = c;
    run.offset++;
  };
  auto produce_byte = [&](int b) { produce(b < 0 ? -b : b < 0x80 ? b : BYTE8_TO_CHAR(b)); };
  auto append = [&](int e) {
    *buf++ = e;
    cmp->entry_count++;
  };
  auto finish = [&] {
    if (cmp->state != 0) run.offset += finish_composition(buf, cmp);
  };
  // Designates to register REG the set of dimension DIM, 96 characters or
  // not, with final byte F; false when the sequence is invalid.
  auto designate = [&](int reg, int dim, bool chars96, int f) {
    if (f < 0x30 || f > 0x7F) {
      s.designation[reg] = -2;
      return false;
    }
    int id = iso_charset_table[dim - 1][chars96][f];
    if (id < 0 || id > coding->max_safe_charset_id || coding->safe_charsets[id] == 0xFF) {
      s.designation[reg] = -2;
      return false;
    }
    if (id == charset_jisx0201_roman && (flags & iso_use_roman)) id = charset_ascii;
    if (id == charset_jisx0208_1978 && (flags & iso_use_oldjis)) id = charset_jisx0208;
    bool rejected_before = s.designation[reg] == -2;
    s.designation[reg] = id;
    // The closing designation of a refused stretch stays in the text with it.
    return !(rejected_before && id == charset_ascii);
  };
  // Whether B may follow a single shift.
  auto single_shift_byte = [&](int b) {
    if (b < 0x20 || (b >= 0x80 && b < 0xA0)) return false;
    if (flags & iso_seven_bits) return true;
    return (flags & iso_level_4) ? b < 0x80 : b >= 0xA0;
  };
  // The next byte of a character of C1's half.
  auto same_half = [](int c1, int b) { return b >= 0x20 && !(b >= 0x80 && b < 0xA0) && (b & 0x80) == (c1 & 0x80); };

  for (;;) {
    src_base = src;
    if (buf_end - buf <= iso_2022_reserve) break;
    int c1 = read_byte(coding, src, end), cs_id = -1, esc = -1;
    if (c1 == no_byte) break;
    if (c1 < 0) goto invalid;
    if (s.ctext_segment_len > 0) {
      produce_byte(c1);
      s.ctext_segment_len--;
      continue;
    }
    if (s.in_embedded_utf_8) {
      if (c1 == 0x1B) {
        // Its end is told by the two bytes after; wait for them.
        if (end - src < 2) {
          insufficient = true;
          break;
        }
        produce(0x1B);
        if (src[0] == '%' && src[1] == 0x40) {
          src += 2;
          produce('%');
          produce(0x40);
          s.in_embedded_utf_8 = 0;
        }
        continue;
      }
      produce_byte(c1);
      continue;
    }
    if ((cmp->state == 2 || cmp->state == 4) && c1 != 0x1B) {
      int r = c1 - 0x20, rule;
      if (r < 0) goto invalid;
      if (r <= 80) {
        int g = r / 9, n = r % 9;
        rule = 12 * (g == 4 ? 10 : g) + (n == 4 ? 10 : n);
      } else {
        int b = read_byte(coding, src, end);
        if (b == no_byte) goto short_source;
        if (c1 - 0x71 < 0 || c1 - 0x71 > 11 || b - 0x20 < 0 || b - 0x20 > 11) goto invalid;
        rule = 12 * (c1 - 0x71) + (b - 0x20) + 0x100;
      }
      append(-2);
      append(rule);
      cmp->state--;
      continue;
    }
    switch (iso_code_class[c1]) {
      case class_space_or_del: {
        int g = invoked(0);
        cs_id = g >= 0 && CHARSET_FROM_ID(g)->iso_chars_96 ? g : charset_ascii;
        break;
      }
      case class_gl_graphic: {
        int g = invoked(0);
        cs_id = g >= 0 ? g : charset_ascii;
        break;
      }
      case class_a0_or_ff: {
        int g = invoked(1);
        if (g < 0 || !CHARSET_FROM_ID(g)->iso_chars_96 || (flags & iso_seven_bits)) goto invalid;
        cs_id = g;
        break;
      }
      case class_gr_graphic:
        cs_id = invoked(1);
        if (cs_id < 0) goto invalid;
        break;
      case class_c0:
        if (eol_dos && c1 == '\r' && src >= end) goto short_source;
        finish();
        cs_id = charset_ascii;
        break;
      case class_c1: goto invalid;
      case class_shift_out:
        if (!(flags & iso_locking_shift) || s.designation[1] < 0) goto invalid;
        s.invocation[0] = 1;
        continue;
      case class_shift_in:
        if (!(flags & iso_locking_shift)) goto invalid;
        s.invocation[0] = 0;
        continue;
      case class_ss2_7bit:
        if (!(flags & iso_seven_bits)) goto invalid;
        [[fallthrough]];
      case class_ss2:
        if (!(flags & iso_single_shift)) goto invalid;
        esc = 'N';
        break;
      case class_ss3:
        if (!(flags & iso_single_shift)) goto invalid;
        esc = 'O';
        break;
      case class_csi: esc = '['; break;
      default:  // class_escape
        esc = read_byte(coding, src, end);
        if (esc == no_byte) goto short_source;
        break;
    }
    if (esc != -1) {
      // Every read of a sequence may find the source ended.
#define ISO_READ(var)                       \
  int var = read_byte(coding, src, end);    \
  if (var == no_byte) goto short_source
      if (esc == '&') {
        ISO_READ(f);
        if (f < 0x40 || f > 0x7E) goto invalid;
        ISO_READ(e);
        if (e != 0x1B) goto invalid;
        ISO_READ(next);
        esc = next;
      }
      switch (esc) {
        case '(': case ')': case '*': case '+':
        case ',': case '-': case '.': case '/': {
          if (!(flags & iso_designation)) goto invalid;
          ISO_READ(f);
          bool chars96 = esc >= ',';
          if (!designate(esc - (chars96 ? ',' : '('), 1, chars96, f)) goto invalid;
          continue;
        }
        case '$': {
          if (!(flags & iso_designation)) goto invalid;
          ISO_READ(b);
          bool ok;
          if (b >= 0x40 && b <= 0x42) {
            ok = designate(0, 2, false, b);
          } else if (b >= '(' && b <= '/') {
            ISO_READ(f);
            bool chars96 = b >= ',';
            ok = designate(b - (chars96 ? ',' : '('), 2, chars96, f);
          } else {
            goto invalid;
          }
          if (!ok) goto invalid;
          continue;
        }
        case 'n': case 'o': {
          int reg = esc == 'n' ? 2 : 3;
          if (!(flags & iso_locking_shift) || s.designation[reg] < 0) goto invalid;
          s.invocation[0] = reg;
          continue;
        }
        case 'N': case 'O': {
          int reg = esc == 'N' ? 2 : 3;
          if (!(flags & iso_single_shift) || s.designation[reg] < 0) goto invalid;
          ISO_READ(b);
          if (!single_shift_byte(b)) goto invalid;
          c1 = b;
          cs_id = s.designation[reg];
          break;
        }
        case '0': case '2': case '3': case '4': {
          if (!(coding->general_flags & annotate_composition)) goto invalid;
          if (run.id != charset_ascii) run.close(buf, coding);
          if (esc == '0' && ((cmp->state == 3 && cmp->method == 2) || (cmp->state == 4 && cmp->method == 3))) {
            append(-1);
            append(-1);
            cmp->state = 1;
            continue;
          }
          finish();
          cmp->method = esc == '0' ? 0 : esc - '1';
          cmp->state = esc == '0' || esc == '2' ? 1 : 3;
          cmp->entry_count = 0;
          for (int e : {-5, 1, 0, 0, cmp->method}) append(e);
          cmp->char_count = cmp->component_count = 0;
          coding->has_annotations = 1;
          continue;
        }
        case '1': {
          if (cmp->state == 0) goto invalid;
          if (cmp->char_count == 0 || (cmp->state == 1) == (cmp->method == 1)) {
            finish();
            goto invalid;
          }
          int *start = buf - cmp->entry_count;
          if (cmp->method == 2) start[0] -= cmp->component_count + 2;
          if (cmp->method == 3) start[0] -= 3 * cmp->component_count;
          start[2] = cmp->char_count;
          run.offset += cmp->char_count;
          cmp->state = 0;
          continue;
        }
        case '[': {
          if (!(flags & iso_direction)) goto invalid;
          ISO_READ(b);
          bool rtl = false;
          if (b != ']') {
            ISO_READ(close);
            if (close != ']' || b < '0' || b > '2') goto invalid;
            rtl = b == '2';
          }
          if (rtl)
            coding->mode |= right_to_left;
          else
            coding->mode &= ~right_to_left;
          continue;
        }
        case '%': {
          ISO_READ(b);
          if (b == '/') {
            ISO_READ(d);
            ISO_READ(m);
            ISO_READ(l);
            if (d < 0x30 || d > 0x34 || m < 0x80 || l < 0x80) goto invalid;
            if (buf_end - buf < 6) goto unconsumed;
            for (int c : {0x1B, int('%'), int('/'), d}) produce(c);
            produce(BYTE8_TO_CHAR(m));
            produce(BYTE8_TO_CHAR(l));
            s.ctext_segment_len = (m - 0x80) * 128 + (l - 0x80);
            continue;
          }
          if (b != 'G') goto invalid;
          if (buf_end - buf < 3) goto unconsumed;
          for (int c : {0x1B, int('%'), int('G')}) produce(c);
          s.in_embedded_utf_8 = 1;
          continue;
        }
        default: goto invalid;
      }
#undef ISO_READ
    }
    {
      charset *cs = CHARSET_FROM_ID(cs_id);
      if (cmp->state == 0) run.enter(cs_id, buf, coding);
      uint32_t code = uint32_t(c1);
      for (int i = 1; i < cs->dimension && i < 3; i++) {
        int b = read_byte(coding, src, end);
        if (b == no_byte) goto short_source;
        if (!same_half(c1, b)) goto invalid;
        code = code << 8 | uint32_t(b);
      }
      code &= 0x7F7F7F;
      charset_map_loaded = false;
      int c = DECODE_CHAR(cs, code);
      if (charset_map_loaded) {
        intptr_t at = src - coding->source_data, base = src_base - coding->source_data;
        coding_set_source(coding);
        src = coding->source_data + at;
        src_base = coding->source_data + base;
        end = coding->source_data + coding->source_bytes;
      }
      if (c < 0) {
        finish();
        const unsigned char *unit_end = src;
        src = src_base;
        while (src < unit_end) produce_byte(read_byte(coding, src, end));
      } else if (cmp->state == 0) {
        produce(c);
      } else if ((cmp->state == 1 ? cmp->char_count : cmp->component_count) >= 16) {
        finish();
        produce(c);
      } else {
        append(c);
        if (cmp->state == 1)
          cmp->char_count++;
        else
          cmp->component_count++;
        if (cmp->method == 1 || (cmp->method == 3 && cmp->state == 3)) cmp->state++;
      }
      continue;
    }
  invalid:
    finish();
    src = src_base;
    produce_byte(read_byte(coding, src, end));
    s.invocation[0] = 0;
    s.designation[0] = charset_ascii;
    continue;
  short_source:
    insufficient = true;
  unconsumed:
    break;
  }
  src = src_base;
  if (cmp->state != 0) {
    if ((coding->mode & last_block) || cmp->entry_count > int(sizeof cmp->pending / sizeof(int))) {
      finish();
    } else {
      buf -= cmp->entry_count;
      std::memcpy(cmp->pending, buf, size_t(cmp->entry_count) * sizeof(int));
    }
  }
  if (cmp->state == 0) run.close(buf, coding);
  end_decoding_block(coding, src_base, buf, insufficient);
}

namespace {

constexpr unsigned iso_init_at_bol = 0x000200, iso_designate_at_bol = 0x000400;

}  // namespace

bool encode_coding_iso_2022(coding_system *coding) {
  auto &s = coding->spec.iso_2022;
  unsigned flags = s.iso_flags;
  lisp_object attrs = coding_id_attrs(coding->id);
  setup_iso_safe_charsets(attrs);
  load_safe_charsets(coding, attr(attrs, attr_safe_charsets));
  lisp_object eol_type = coding_id_eol_type(coding->id);
  bool mac = !inhibit_eol_conversion && EQ(eol_type, Qmac);
  lisp_object list = attr(attrs, attr_charset_list);
  if (!CONSP(list) && !NILP(list)) list = Viso_2022_charset_list;
  bool ascii_compatible =
      !NILP(attr(attrs, attr_ascii_compatible)) && !(flags & (iso_designation | iso_locking_shift));
  bool bol_pending = (flags & iso_designate_at_bol) && s.at_line_start;
  lisp_object initial = attr(attrs, attr_iso_initial);
  encoder_out out(coding);
  bool multibyte = out.multibyte;
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  charset *preferred = nullptr;

  auto put = [&](int b) { out.put(b); };
  // The register CS asks for, or -1.  A 96-character set may not go to G0,
  // so one asking for G0 (the default of every listed charset) gets G1 where
  // G1 can be invoked: in GR, or in GL by a locking shift.
  bool g1_usable = !(flags & iso_seven_bits) || (flags & iso_locking_shift);
  auto requested = [&](const charset *cs) {
    int id = cs->id;
    int r = id <= coding->max_safe_charset_id && coding->safe_charsets[id] != 0xFF ? int(coding->safe_charsets[id]) : -1;
    return r == 0 && cs->iso_chars_96 && g1_usable ? 1 : r;
  };
  auto designate = [&](charset *cs, int r) {
    if ((flags & iso_use_revision) && cs->iso_revision >= 0) {
      put(0x1B);
      put('&');
      put(0x40 + cs->iso_revision);
    }
    put(0x1B);
    if (cs->dimension == 1) {
      put((cs->iso_chars_96 ? ",-./" : "()*+")[r]);
    } else {
      put('$');
      if (cs->iso_chars_96)
        put(",-./"[r]);
      else if ((flags & iso_long_form) || r != 0 || cs->iso_final < 0x40 || cs->iso_final > 0x42)
        put("()*+"[r]);
    }
    put(cs->iso_final);
    s.designation[r] = cs->id;
  };
  auto reset = [&] {
    if (s.invocation[0] != 0) {
      put(0x0F);
      s.invocation[0] = 0;
    }
    for (int r = 0; r < 4; r++) {
      int id = int(XFIXNUM(AREF(initial, r)));
      if (id >= 0 && s.designation[r] != id) designate(CHARSET_FROM_ID(id), r);
    }
  };
  auto invoke_or_designate = [&](charset *cs) {
    int r = -1;
    for (int i = 0; i < 4 && r < 0; i++)
      if (s.designation[i] == cs->id) r = i;
    if (r < 0) {
      r = requested(cs);
      if (r < 0) r = cs->iso_chars_96 && g1_usable ? 1 : 0;
      designate(cs, r);
    }
    if (s.invocation[0] == r || s.invocation[1] == r) return;
    if (r < 2) {
      put(r == 0 ? 0x0F : 0x0E);
      s.invocation[0] = r;
    } else if (flags & iso_single_shift) {
      if (flags & iso_seven_bits) {
        put(0x1B);
        put(r == 2 ? 'N' : 'O');
      } else {
        put(r == 2 ? 0x8E : 0x8F);
      }
      s.single_shifting = 1;
    } else {
      put(0x1B);
      put(r == 2 ? 'n' : 'o');
      s.invocation[0] = r;
    }
  };
  auto invoked = [&](int side, const charset *cs) {
    int r = s.invocation[side];
    return r >= 0 && s.designation[r] == cs->id;
  };
  // Every byte of the code, most significant first, in the half it is invoked into.
  auto put_char = [&](charset *cs, uint32_t code) {
    if (cs->id == charset_ascii && (flags & iso_use_roman) && charset_jisx0201_roman >= 0)
      cs = CHARSET_FROM_ID(charset_jisx0201_roman);
    else if (cs->id == charset_jisx0208 && (flags & iso_use_oldjis) && charset_jisx0208_1978 >= 0)
      cs = CHARSET_FROM_ID(charset_jisx0208_1978);
    bool gl;
    for (int tries = 0;; tries++) {
      if (s.single_shifting) {
        gl = flags & iso_seven_bits;
        s.single_shifting = 0;
        break;
      }
      if (invoked(0, cs) || tries == 2) {
        gl = true;
        break;
      }
      if (invoked(1, cs)) {
        gl = false;
        break;
      }
      invoke_or_designate(cs);
    }
    for (int i = cs->dimension - 1; i >= 0; i--) {
      int b = int(code >> (8 * i)) & 0xFF;
      put(gl ? b & 0x7F : b | 0x80);
    }
  };
  auto find = [&](int c, charset *first, uint32_t *code) {
    return encoder_charset(coding, c, list, first, code, out.dst, out.dst_end);
  };
  // The charsets the line from P on needs, designated in advance.
  auto designate_line = [&](const int *p) {
    int found[4] = {-1, -1, -1, -1}, nfound = 0;
    for (; p < buf_end && nfound < 4; p++) {
      int c = *p;
      if (c < 0) {
        p += -c - 1;
        continue;
      }
      if (c == '\n') break;
      uint32_t code;
      charset *cs = find(c, nullptr, &code);
      int r = cs ? requested(cs) : -1;
      if (r >= 0 && found[r] < 0) {
        found[r] = cs->id;
        nfound++;
      }
    }
    for (int r = 0; r < 4; r++)
      if (found[r] >= 0 && s.designation[r] != found[r]) designate(CHARSET_FROM_ID(found[r]), r);
  };

  for (; buf < buf_end; buf++) {
    out.room(multibyte ? 128 : 64, buf_end - buf);
    if (bol_pending) {
      designate_line(buf);
      bol_pending = false;
    }
    int c = *buf;
    if (c < 0) {
      preferred = annotation_charset(buf, list, preferred);
      buf += -c - 1;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      if (c == '\n' || (c == '\r' && mac)) {
        if (flags & iso_reset_at_eol) reset();
        if (flags & iso_init_at_bol)
          for (int r = 0; r < 4; r++) s.designation[r] = int(XFIXNUM(AREF(initial, r)));
        if (flags & iso_designate_at_bol) bol_pending = true;
      } else if (flags & iso_reset_at_control) {
        reset();
      }
      put(c);
      continue;
    }
    if (c < 0x80 && ascii_compatible) {
      put(c);
      continue;
    }
    if (CHAR_BYTE8_P(c)) {
      put(CHAR_TO_BYTE8(c));
      continue;
    }
    uint32_t code = 0;
    charset *cs = c < 0x80 ? CHARSET_FROM_ID(charset_ascii) : find(c, preferred, &code);
    if (c < 0x80) code = uint32_t(c);
    if (!cs) {
      if (coding->mode & safe_encoding) {
        cs = CHARSET_FROM_ID(charset_ascii);
        code = '?';
      } else {
        cs = find(coding->default_char, nullptr, &code);
        // A default character the list cannot encode either is written as ?.
        if (!cs) {
          put('?');
          continue;
        }
      }
    }
    put_char(cs, code);
  }
  if ((coding->mode & last_block) && (flags & iso_reset_at_eol)) {
    out.room(multibyte ? 128 : 64, 0);
    reset();
  }
  s.at_line_start = bol_pending;
  out.finish();
  return false;
}
