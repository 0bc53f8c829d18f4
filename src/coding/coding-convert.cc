// Coding systems, the conversion drivers: running a set-up record's codec
// over a source into a destination, the conversion of buffers, strings and
// file names, and UTF-8 strings without a coding record.
#include "coding.h"
#include "coding-internal.h"
#include "ccl.h"

#include <climits>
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
// Conversion drivers: a set-up record with a source and a destination runs
// its codec block by block through `charbuf'.

namespace {

constexpr intptr_t charbuf_max = 16384;
// The pending entries of an open composition and a decoder's reserve.
constexpr int composition_carry_room = int(sizeof(composition_status::pending) / sizeof(int)) + 16;

}  // namespace

void record_conversion_result(coding_system *coding, coding_result_code result) {
  coding->result = result;
  if (result == result_insufficient_source)
    Vlast_code_conversion_error = Qinsufficient_source;
  else if (result == result_invalid_source)
    Vlast_code_conversion_error = Qinvalid_source;
  else if (result == result_interrupted)
    Vlast_code_conversion_error = Qinterrupted;
}

// Whether the decoder must keep a CR with the unit after it.
bool eol_dos_p(const coding_system *coding) {
  return !inhibit_eol_conversion && EQ(coding_id_eol_type(coding->id), Qdos);
}

int read_multibyte_source_byte(coding_system *coding, const unsigned char *&p, const unsigned char *end, int c) {
  if (c < 0xC2 && p < end) return ((c & 1) << 6) | *p++;
  int len;
  c = string_char_and_length(p - 1, &len);
  p += len - 1;
  record_conversion_result(coding, result_invalid_source);
  return -c;
}

void coding_set_destination(coding_system *coding) {
  if (!BUFFERP(coding->destination_object)) return;
  buffer *b = XBUFFER(coding->destination_object);
  unsigned char *gap_end = BUF_BEG_ADDR(b) + BUF_GPT_BYTE(b) - BEG_BYTE + BUF_GAP_SIZE(b);
  // The destination lies before the gap or at its start.
  coding->destination_data = BUF_BEG_ADDR(b) + coding->destination_pos_byte - BEG_BYTE;
  if (BUFFERP(coding->source_object) && coding->source_pos < 0)
    coding->destination_bytes =
        gap_end - (coding->source_bytes - coding->consumed_bytes) - coding->destination_data;
  else
    coding->destination_bytes = gap_end - coding->destination_data;
}

intptr_t coding_change_destination(coding_system *coding) {
  uintptr_t old = uintptr_t(coding->destination_data);
  coding_set_destination(coding);
  return intptr_t(uintptr_t(coding->destination_data) - old);
}

unsigned char *alloc_destination(coding_system *coding, intptr_t nbytes, unsigned char *dst) {
  intptr_t offset = dst - coding->destination_data;
  if (nbytes < 0) memory_full(SIZE_MAX);
  if (BUFFERP(coding->destination_object)) {
    // The unconsumed source at the gap's end is counted as text for the
    // growth, so that it stays at the end of the larger gap.
    intptr_t tail = BUFFERP(coding->source_object) && coding->source_pos < 0
                        ? coding->source_bytes - coding->consumed_bytes
                        : 0;
    GAP_SIZE -= tail;
    Z += tail;
    Z_BYTE += tail;
    ZV += tail;
    ZV_BYTE += tail;
    make_gap(nbytes);
    GAP_SIZE += tail;
    Z -= tail;
    Z_BYTE -= tail;
    ZV -= tail;
    ZV_BYTE -= tail;
    coding_set_source(coding);
    coding_set_destination(coding);
  } else {
    intptr_t size;
    if (nbytes < coding->destination_bytes / 2) nbytes = coding->destination_bytes / 2;  // geometric growth
    if (__builtin_add_overflow(coding->destination_bytes, nbytes, &size) || size > PTRDIFF_MAX / 2)
      string_overflow();
    if (coding->string_destination) {
      // The block keeps its prefix and a byte for the string's NUL.
      intptr_t prefix = string_block_prefix();
      auto *block = static_cast<unsigned char *>(xrealloc(coding->destination_data - prefix, size_t(prefix + size + 1)));
      coding->destination_data = block + prefix;
    } else {
      coding->destination_data = static_cast<unsigned char *>(xrealloc(coding->destination_data, size_t(size)));
    }
    coding->destination_bytes = size;
  }
  return coding->destination_data + offset;
}

namespace {

// The translation of C by TABLE: a character, a vector, a list of
// (FROM . TO) pairs, or nil.
lisp_object translation_of(lisp_object table, int c) {
  if (CHAR_TABLE_P(table)) {
    lisp_object v = CHAR_TABLE_REF(table, c);
    return CHARACTERP(v) || VECTORP(v) || CONSP(v) ? v : Qnil;
  }
  lisp_object result = Qnil;
  for (; CONSP(table); table = XCDR(table)) {
    if (!CHAR_TABLE_P(XCAR(table))) continue;
    lisp_object v = CHAR_TABLE_REF(XCAR(table), c);
    if (CHARACTERP(v)) {
      c = int(XFIXNUM(v));
      result = v;
    } else if (VECTORP(v) || CONSP(v)) {
      return v;
    }
  }
  return result;
}

int vector_char(lisp_object v, intptr_t i) {
  lisp_object e = AREF(v, i);
  return CHARACTERP(e) ? int(XFIXNUM(e)) : 0xFFFD;
}

}  // namespace

lisp_object get_translation(lisp_object val, const int *buf, const int *buf_end, int *nchars) {
  *nchars = 1;
  if (CHARACTERP(val) || VECTORP(val)) return val;
  for (; CONSP(val); val = XCDR(val)) {
    lisp_object pair = XCAR(val);
    if (!CONSP(pair) || !VECTORP(XCAR(pair))) continue;
    lisp_object from = XCAR(pair);
    intptr_t len = ASIZE(from);
    if (len == 0) continue;  // matches nothing: it would cover no element
    intptr_t i = 0;
    for (; i < len; i++) {
      if (buf + i >= buf_end) return Qt;
      if (buf[i] != vector_char(from, i)) break;
    }
    if (i == len) {
      *nchars = int(len);
      return XCDR(pair);
    }
  }
  return Qnil;
}

// The charset runs of a string destination (character positions, the
// charset id as a fixnum value), merged where one goes on from the last.
struct decoded_runs {
  text_run *runs;
  ptrdiff_t n, size;
};

namespace {

void add_string_run(decoded_runs *r, intptr_t start, intptr_t end, int charset_id) {
  lisp_object id = make_fixnum(charset_id);
  if (r->n > 0 && r->runs[r->n - 1].end == start && EQ(r->runs[r->n - 1].value, id)) {
    r->runs[r->n - 1].end = end;
    return;
  }
  if (r->n == r->size) r->runs = static_cast<text_run *>(xpalloc(r->runs, &r->size, 1, -1, sizeof *r->runs));
  r->runs[r->n++] = {start, end, id};
}

// The charset run the annotation at BUF ends, at the character position
// POS of a string destination.
void note_string_run(decoded_runs *r, const int *buf, intptr_t pos) {
  if (-buf[0] >= 4 && buf[1] == 3 && buf[3] >= 0 && buf[3] < charset_table_used && buf[2] > 0)
    add_string_run(r, pos - buf[2], pos, buf[3]);
}

// The charset runs among the annotations of charbuf, from the character
// position POS of the string destination.
void collect_string_runs(coding_system *coding, intptr_t pos) {
  decoded_runs *r = coding->string_runs;
  for (const int *buf = coding->charbuf, *end = buf + coding->charbuf_used; buf < end;) {
    int c = *buf;
    if (c >= 0) {
      pos++;
      buf++;
      continue;
    }
    note_string_run(r, buf, pos);
    buf += -c;
  }
}

// Where produce_chars must stop writing.
unsigned char *destination_end(coding_system *coding) {
  if (EQ(coding->source_object, coding->destination_object) && BUFFERP(coding->source_object)) {
    coding_set_source(coding);
    return const_cast<unsigned char *>(coding->source_data) + coding->consumed_bytes;
  }
  return coding->destination_data + coding->destination_bytes;
}

bool decoding_in_place(const coding_system *coding) {
  return BUFFERP(coding->source_object) && EQ(coding->source_object, coding->destination_object) &&
         coding->source_pos < 0;
}

// Characters of charbuf through TABLE into the destination; the number of
// elements left for the next call.
int produce_from_charbuf(coding_system *coding, lisp_object table, bool last_block, intptr_t *chars) {
  bool multibyte = coding->destination_multibyte;
  unsigned char *dst = coding->destination_data + coding->produced_bytes;
  unsigned char *dst_end = destination_end(coding);
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  intptr_t produced = 0;
  if (NILP(table) && multibyte) {
    // Without translation every element is one character.
    while (buf < buf_end) {
      if (dst_end - dst < MAX_MULTIBYTE_LENGTH) {
        dst = alloc_destination(coding, 5 * (buf_end - buf) + 16, dst);
        dst_end = destination_end(coding);
      }
      int c = *buf;
      if (c < 0) {
        if (coding->string_destination) note_string_run(coding->string_runs, buf, coding->produced_chars + produced);
        buf += -c;
        continue;
      }
      buf++;
      dst += put_internal_char(dst, c);
      produced++;
    }
  }
  while (buf < buf_end) {
    int c = *buf;
    if (c < 0) {  // an annotation
      buf += -c;
      continue;
    }
    int covered = 1;
    lisp_object seq = Qnil;  // a vector of characters replacing c
    if (!NILP(table)) {
      lisp_object val = translation_of(table, c);
      if (!NILP(val)) {
        lisp_object t = CONSP(val) ? get_translation(val, buf, buf_end, &covered) : val;
        if (EQ(t, Qt)) {
          if (!last_block) break;  // the next block decides
          covered = 1;
        } else if (CHARACTERP(t)) {
          c = int(XFIXNUM(t));
        } else if (VECTORP(t)) {
          seq = t;
        } else {
          covered = 1;
        }
      }
    }
    intptr_t n = VECTORP(seq) ? ASIZE(seq) : 1;
    if (dst_end - dst < 5 * n) {
      intptr_t want;
      if (__builtin_mul_overflow(n, intptr_t(5), &want) || __builtin_add_overflow(want, buf_end - buf, &want))
        memory_full(SIZE_MAX);
      dst = alloc_destination(coding, want, dst);
      dst_end = destination_end(coding);
    }
    for (intptr_t i = 0; i < n; i++) {
      int ch = VECTORP(seq) ? vector_char(seq, i) : c;
      if (!multibyte && CHAR_BYTE8_P(ch))
        *dst++ = CHAR_TO_BYTE8(ch);
      else if (!multibyte)
        *dst++ = ch & 0xFF;
      else
        dst += CHAR_STRING(ch, dst);
      produced++;
    }
    buf += covered;
  }
  intptr_t bytes = dst - (coding->destination_data + coding->produced_bytes);
  coding->produced_bytes += bytes;
  *chars = produced;
  return int(buf_end - buf);
}

// The source bytes themselves into the destination (the raw-text decoder).
void produce_direct(coding_system *coding, intptr_t *chars) {
  bool in_place = decoding_in_place(coding);
  coding_set_source(coding);
  const unsigned char *src = coding->source_data, *src_end = src + coding->consumed_bytes;
  unsigned char *dst = coding->destination_data + coding->produced_bytes;
  unsigned char *dst_end = coding->destination_data + coding->destination_bytes;
  intptr_t produced = 0;
  // Growth in place keeps the bytes from the read position at the gap's end.
  auto grow = [&](intptr_t want) {
    intptr_t read = src - coding->source_data, saved = coding->consumed_bytes;
    coding->consumed_bytes = read;
    dst = alloc_destination(coding, want, dst);
    coding->consumed_bytes = saved;
    src = coding->source_data + read;
    src_end = coding->source_data + saved;
    dst_end = coding->destination_data + coding->destination_bytes;
  };
  if (coding->source_multibyte && !coding->destination_multibyte) {
    while (src < src_end) {
      int c = *src;
      int len = BYTES_BY_CHAR_HEAD(c);
      if (c >= 0x80) {
        if (c < 0xC2) {
          c = ((c & 1) << 6) | src[1];
        } else {
          c = string_char_and_length(src, &len);
          record_conversion_result(coding, result_invalid_source);
          c = -c & 0xFF;
        }
      }
      src += len;
      if (in_place) dst_end = const_cast<unsigned char *>(src);
      if (dst >= dst_end) grow(src_end - src + 1);
      *dst++ = c;
      produced++;
    }
  } else if (!coding->source_multibyte && coding->destination_multibyte) {
    while (src < src_end) {
      // A run of ASCII bytes is one byte per character either way: moved
      // whole.  In place the output never passes the read position.
      const unsigned char *run = src;
      for (uint64_t w; src_end - run >= 8; run += 8) {
        std::memcpy(&w, run, 8);
        if (w & 0x8080808080808080u) break;
      }
      while (run < src_end && *run < 0x80) run++;
      if (intptr_t k = run - src; k > 0) {
        if (!in_place && dst_end - dst < k) grow(src_end - src + 2);
        std::memmove(dst, src, size_t(k));
        dst += k;
        src = run;
        produced += k;
        if (src == src_end) break;
      }
      int c = *src++;
      if (in_place) dst_end = const_cast<unsigned char *>(src);
      if (dst_end - dst < 2) grow(in_place ? (src_end - src) / 2 + 2 : src_end - src + 2);
      dst = emit_byte(dst, c, true);
      produced++;
    }
  } else {
    intptr_t n = src_end - src;
    if (!in_place && n > dst_end - dst) {
      grow(n - (dst_end - dst));
    }
    std::memmove(dst, src, size_t(n));
    dst += n;
    produced = coding->destination_multibyte ? coding->consumed_chars : n;
  }
  coding->produced_bytes = dst - coding->destination_data;
  *chars = produced;
}

}  // namespace

intptr_t produce_chars(coding_system *coding, lisp_object translation_table, bool last_block) {
  intptr_t chars = 0, bytes_before = coding->produced_bytes;
  int left = 0;
  if (!coding->direct_source)
    left = produce_from_charbuf(coding, translation_table, last_block, &chars);
  else
    produce_direct(coding, &chars);
  coding->produced_chars += chars;
  intptr_t bytes = coding->produced_bytes - bytes_before;
  if (BUFFERP(coding->destination_object) && bytes > 0)
    insert_from_gap(chars, bytes, false, coding->before_markers);
  return left;
}

namespace {

// Charset runs for the current buffer DST, put a batch at a time; a batch
// the bulk step declines gets one put-text-property per run.
struct charset_run_batch {
  lisp_object dst;
  text_run runs[256];
  int n = 0;

  void add(intptr_t start, intptr_t end, lisp_object name) {
    if (n == int(std::size(runs))) flush();
    runs[n++] = {start, end, name};
  }
  void flush() {
    if (n > 0 && !put_text_property_runs(Qcharset, runs, n))
      for (int r = 0; r < n; r++)
        Fput_text_property(make_fixnum(runs[r].start), make_fixnum(runs[r].end), Qcharset, runs[r].value, dst);
    n = 0;
  }
};

// Compositions and charset properties for the annotations in charbuf,
// from the character position POS of the destination buffer.
void produce_annotations(coding_system *coding, intptr_t pos) {
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  lisp_object dst = coding->destination_object;
  bool batched = BUFFERP(dst) && XBUFFER(dst) == current_buffer;
  charset_run_batch batch{dst};
  while (buf < buf_end) {
    int c = *buf;
    if (c >= 0) {
      pos++;
      buf++;
      continue;
    }
    int len = -c;
    if (len >= 5 && buf[1] == 1) {
      int nchars = buf[2], method = buf[4];
      lisp_object components = Qnil;
      if (method != 0) {
        int k = len - 5;
        bool rule = false;
        int n = 0;
        for (int i = 0; i < k && buf[5 + i] != -1; i++) {
          if (buf[5 + i] == -2) {
            rule = true;
            i++;
          }
          n++;
        }
        if (rule) {
          components = make_nil_vector(n);
          int j = 0;
          for (int i = 0; i < k && buf[5 + i] != -1 && j < n; i++) {
            if (buf[5 + i] == -2 && i + 1 < k)
              ASET(components, j++, make_fixnum(buf[5 + ++i] % 256));
            else
              ASET(components, j++, make_fixnum(buf[5 + i]));
          }
        } else {
          unsigned char text[64 * MAX_MULTIBYTE_LENGTH];
          int m = n < 64 ? n : 64, bytes = 0;
          for (int i = 0; i < m; i++) bytes += CHAR_STRING(buf[5 + i], text + bytes);
          components = make_multibyte_string(reinterpret_cast<const char *>(text), m, bytes);
        }
      }
      batch.flush();  // the runs before it go first, as one call each would
      compose_text(pos, pos + nchars, components, Qnil, dst);
    } else if (len >= 4 && buf[1] == 3) {
      int nchars = buf[2], id = buf[3];
      if (id >= 0 && id < charset_table_used) {
        if (batched)
          batch.add(pos - nchars, pos, CHARSET_NAME(CHARSET_FROM_ID(id)));
        else
          Fput_text_property(make_fixnum(pos - nchars), make_fixnum(pos), Qcharset,
                             CHARSET_NAME(CHARSET_FROM_ID(id)), dst);
      }
    }
    buf += len > 0 ? len : 1;
  }
  batch.flush();
}

// Line ends of the text just decoded, by the end-of-line type.
void decode_eol(coding_system *coding) {
  if (inhibit_eol_conversion) return;
  lisp_object eol_type = coding_id_eol_type(coding->id);
  if (EQ(eol_type, Qunix)) return;
  bool to_buffer = BUFFERP(coding->destination_object);
  unsigned char *start = to_buffer ? BEG_ADDR() + coding->destination_pos_byte - BEG_BYTE
                                   : coding->destination_data;
  // A buffer's new text lies just before its gap, in one piece.
  if (to_buffer && coding->destination_pos_byte + coding->produced_bytes != GPT_BYTE)
    move_gap_both(coding->destination_pos + coding->produced_chars,
                  coding->destination_pos_byte + coding->produced_bytes);
  if (to_buffer) start = BEG_ADDR() + coding->destination_pos_byte - BEG_BYTE;
  unsigned char *end = start + coding->produced_bytes;
  if (VECTORP(eol_type)) {
    int seen = 0;
    for (unsigned char *p = start; p < end; p++) {
      if (*p == '\n') {
        seen |= eol_seen_lf;
      } else if (*p == '\r') {
        if (p + 1 < end && p[1] == '\n') {
          seen |= eol_seen_crlf;
          p++;
        } else {
          seen |= eol_seen_cr;
        }
      }
    }
    if (seen == (eol_seen_cr | eol_seen_crlf))
      seen = eol_seen_crlf;
    else if (seen != eol_seen_lf && seen != eol_seen_cr && seen != eol_seen_crlf && seen != 0)
      seen = eol_seen_lf;
    if (seen == 0) return;
    eol_type = adjust_coding_eol_type(coding, seen);
  }
  if (EQ(eol_type, Qmac)) {
    for (unsigned char *p = start; p < end; p++)
      if (*p == '\r') *p = '\n';
  } else if (EQ(eol_type, Qdos) && to_buffer) {
    bool multibyte = BUF_MULTIBYTE(current_buffer);
    intptr_t pos = coding->destination_pos, pos_byte = coding->destination_pos_byte;
    intptr_t end_byte = pos_byte + coding->produced_bytes, deleted = 0;
    while (pos_byte < end_byte) {
      int b = FETCH_BYTE(pos_byte);
      if (b == '\r' && pos_byte + 1 < end_byte && FETCH_BYTE(pos_byte + 1) == '\n') {
        del_range_2(pos, pos_byte, pos + 1, pos_byte + 1, false);
        end_byte--;
        deleted++;
      }
      pos_byte += multibyte ? BYTES_BY_CHAR_HEAD(b) : 1;
      pos++;
    }
    coding->produced_bytes -= deleted;
    coding->produced_chars -= deleted;
  }
}

void restore_undo_list(lisp_object arg) {
  lisp_object b = XCDR(arg);
  if (BUFFERP(b) && BUFFER_LIVE_P(XBUFFER(b))) BVAR(XBUFFER(b), undo_list) = XCAR(arg);
}

// The charbuf of one driver call, on the stack up to 16 KiB.
#define ALLOC_CHARBUF(coding, n)                                                       \
  do {                                                                                 \
    intptr_t size_ = (n) < charbuf_max - 16 ? (n) + 16 : charbuf_max;                  \
    size_t bytes_ = size_t(size_) * sizeof(int);                                       \
    (coding)->charbuf = static_cast<int *>(bytes_ <= MAX_ALLOCA ? alloca(bytes_) : record_xmalloc(bytes_)); \
    (coding)->charbuf_size = int(size_);                                               \
  } while (false)

// The unconsumed tail at the end of the text, as characters.
void produce_tail(coding_system *coding) {
  coding->direct_source = 0;
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  while (src < end) {
    int n = 0;
    while (src < end && n < coding->charbuf_size) {
      int c = *src++;
      if (coding->source_multibyte && (c == 0xC0 || c == 0xC1) && src < end)
        c = BYTE8_TO_CHAR(((c & 1) << 6) | *src++);
      else if (c >= 0x80)
        c = BYTE8_TO_CHAR(c);
      coding->charbuf[n++] = c;
    }
    coding->charbuf_used = n;
    intptr_t read = src - coding->source_data;
    coding->consumed_bytes = read;
    produce_chars(coding, Qnil, true);
    coding_set_source(coding);
    src = coding->source_data + read;
    end = coding->source_data + coding->source_bytes;
  }
}

// The end of the longest run from P of whole UTF-8 sequences of one to four
// bytes that the UTF-8 decoder takes as characters (no overlong forms, no
// surrogates): the internal form of those characters is the same bytes.
// *CHARS is the characters in the run.
const unsigned char *utf_8_same_run(const unsigned char *p, const unsigned char *end, intptr_t *chars) {
  intptr_t n = 0;
  while (p < end) {
    for (uint64_t w; end - p >= 8; p += 8, n += 8) {
      std::memcpy(&w, p, 8);
      if (w & 0x8080808080808080u) break;
    }
    if (p == end) break;
    int c = *p;
    if (c < 0x80) {
      p++;
      n++;
      continue;
    }
    int len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF7 ? 4 : 0;
    if (len == 0 || end - p < len || !continuation_p(p[1])) break;
    if (len == 3) {
      int v = (c & 0x0F) << 12 | (p[1] & 0x3F) << 6;
      if (!continuation_p(p[2]) || v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) break;
    } else if (len == 4) {
      int v = (c & 0x07) << 18 | (p[1] & 0x3F) << 12;
      if (!continuation_p(p[2]) || !continuation_p(p[3]) || v < 0x10000) break;
    }
    p += len;
    n++;
  }
  *chars = n;
  return p;
}

// The run of the source that decodes to itself copied to the destination
// whole, so that only what differs goes through the decoder.
void copy_utf_8_run(coding_system *coding) {
  coding_set_source(coding);
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  intptr_t chars;
  const unsigned char *stop = utf_8_same_run(src, end, &chars);
  // A CR at the end waits for the decoder, which looks for the LF after it.
  if (stop == end && stop > src && stop[-1] == '\r' && eol_dos_p(coding)) stop--, chars--;
  intptr_t n = stop - src;
  if (n == 0) return;
  unsigned char *dst = coding->destination_data + coding->produced_bytes;
  if (destination_end(coding) - dst < n) {
    dst = alloc_destination(coding, n, dst);
    src = coding->source_data + coding->consumed_bytes;
  }
  std::memcpy(dst, src, size_t(n));
  coding->consumed_bytes += n;
  coding->consumed_chars += n;
  coding->produced_bytes += n;
  coding->produced_chars += chars;
  if (BUFFERP(coding->destination_object)) insert_from_gap(chars, n, false, coding->before_markers);
}

// The units of a unibyte UTF-16 source from the read position that are
// characters by themselves written to the destination directly, so that
// only surrogates and line ends that may change go through the decoder.
void copy_utf_16_run(coding_system *coding) {
  coding_set_source(coding);
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  intptr_t units = (end - src) / 2;
  if (units == 0) return;
  unsigned char *dst = coding->destination_data + coding->produced_bytes;
  intptr_t room = 3 * units + MAX_MULTIBYTE_LENGTH;  // put_internal_char stores four bytes
  if (destination_end(coding) - dst < room) {
    dst = alloc_destination(coding, room - (destination_end(coding) - dst), dst);
    src = coding->source_data + coding->consumed_bytes;
  }
  unsigned char *dst_start = dst;
  bool big = coding->spec.utf_16.endian == 0, dos = eol_dos_p(coding);
  // The whole units; a CR waits for the unit after it only as the last of them.
  const unsigned char *stop = src + 2 * units;
  if (dos && stop[big ? -1 : -2] == '\r' && stop[big ? -2 : -1] == 0) stop -= 2;
  // Four ASCII units at a time: their high bytes and top bits are clear.
  const uint64_t mask = big ? 0x80FF80FF80FF80FFu : 0xFF80FF80FF80FF80u;
  const int low = big ? 8 : 0;  // where each unit's low byte is in the word
  const unsigned char *p = src;
  intptr_t pairs = 0;
  while (stop - p >= 2) {
    for (uint64_t w; stop - p >= 8; p += 8, dst += 4) {
      std::memcpy(&w, p, 8);
      if (w & mask) break;
      uint32_t four = uint32_t(w >> low & 0xFF) | uint32_t(w >> (low + 16) & 0xFF) << 8 |
                      uint32_t(w >> (low + 32) & 0xFF) << 16 | uint32_t(w >> (low + 48) & 0xFF) << 24;
      std::memcpy(dst, &four, 4);
    }
    if (stop - p < 2) break;
    uint16_t u;
    std::memcpy(&u, p, 2);
    if (big) u = __builtin_bswap16(u);
    int c = u;
    if (u >= 0xD800 && u <= 0xDFFF) {
      // A pair is one character; a lone half is the decoder's to take apart.
      uint16_t v;
      if (u >= 0xDC00 || stop - p < 4) break;
      std::memcpy(&v, p + 2, 2);
      if (big) v = __builtin_bswap16(v);
      if (v < 0xDC00 || v > 0xDFFF) break;
      c = 0x10000 + ((u - 0xD800) << 10 | (v - 0xDC00));
      p += 2;
      pairs++;
    }
    dst += put_internal_char(dst, c);
    p += 2;
  }
  intptr_t read = p - src, chars = read / 2 - pairs, written = dst - dst_start;
  if (read == 0) return;
  coding->consumed_bytes += read;
  coding->consumed_chars += read;
  coding->produced_bytes += written;
  coding->produced_chars += chars;
  if (BUFFERP(coding->destination_object)) insert_from_gap(chars, written, false, coding->before_markers);
}

// What each byte of a one-byte charset coding comes to, learnt as the
// bytes are met: the internal form of its character (LEN -1: not looked up
// yet) and the charset whose run it enters.
struct one_byte_forms {
  unsigned char bytes[256][MAX_MULTIBYTE_LENGTH];
  int len[256], id[256];
};

// The bytes of a unibyte source in a one-byte charset coding written to the
// string destination directly, with the charset runs the decoder would
// make: a run goes on over ASCII and invalid bytes, and ends with the
// decoder's block, whose ends are found by counting its charbuf's slots
// (a character each, four an annotation) from the start of the text.
void copy_one_byte_run(coding_system *coding, one_byte_forms *f) {
  eassert(coding->consumed_bytes == 0);
  int block_room = coding->charbuf_size - charset_codec_reserve, slots = 0;
  intptr_t run_start = 0;
  int run_id = -1;
  auto close_run = [&](intptr_t at) {
    if (run_id >= 0) add_string_run(coding->string_runs, run_start, at, run_id);
    run_id = -1;
  };
  for (;;) {
    coding_set_source(coding);
    const unsigned char *src = coding->source_data + coding->consumed_bytes;
    const unsigned char *limit = coding->source_data + coding->source_bytes;
    // A CR waits for the byte after it only as the last byte.
    if (limit > src && limit[-1] == '\r' && eol_dos_p(coding)) limit--;
    intptr_t left = limit - src;
    if (left == 0) break;
    // As many bytes as the destination has room for, each stored whole.
    unsigned char *dst = coding->destination_data + coding->produced_bytes;
    intptr_t want = std::min<intptr_t>(left, 4096);
    if ((destination_end(coding) - dst) / MAX_MULTIBYTE_LENGTH - 1 < want) {
      dst = alloc_destination(coding, MAX_MULTIBYTE_LENGTH * (want + 1), dst);
      src = coding->source_data + coding->consumed_bytes;
    }
    const unsigned char *stop = src + std::min(left, (destination_end(coding) - dst) / MAX_MULTIBYTE_LENGTH - 1);
    unsigned char *dst_start = dst;
    intptr_t at = coding->produced_chars - (src - coding->source_data);  // the character of byte 0
    const unsigned char *p = src;
    for (; p < stop; p++) {
      int b = *p, len = f->len[b];
      if (len < 0) break;
      if (slots >= block_room) {  // the decoder's block would end here
        close_run(at + (p - coding->source_data));
        slots = 0;
      }
      if (int id = f->id[b]; id >= 0 && id != run_id) {
        if (run_id >= 0) slots += 4;
        close_run(at + (p - coding->source_data));
        run_id = id;
        run_start = at + (p - coding->source_data);
      }
      slots++;
      std::memcpy(dst, f->bytes[b], MAX_MULTIBYTE_LENGTH);
      dst += len;
    }
    intptr_t read = p - src;
    coding->consumed_bytes += read;
    coding->consumed_chars += read;
    coding->produced_bytes += dst - dst_start;
    coding->produced_chars += read;
    if (p == stop) continue;  // on with more room
    // A byte not met before: looked up (a map may load, and the source
    // move), then the run goes on.
    int b = *p, c, id;
    one_byte_unit(coding, b, &c, &id);
    f->len[b] = CHAR_STRING(c, f->bytes[b]);
    f->id[b] = id;
  }
  close_run(coding->produced_chars);
}

}  // namespace

void coding_restore_undo_list(lisp_object arg) { restore_undo_list(arg); }

void decode_coding(coding_system *coding) {
  ptrdiff_t count = specpdl_depth();
  lisp_object dst = coding->destination_object;
  if (BUFFERP(dst)) {
    set_buffer_internal_1(XBUFFER(dst));
    coding->destination_multibyte = BUF_MULTIBYTE(current_buffer);
    if (GPT != PT) move_gap_both(PT, PT_BYTE);
    if (MODIFF <= current_buffer->text->save_modiff) record_first_change();
    record_unwind_protect(restore_undo_list, Fcons(BVAR(current_buffer, undo_list), dst));
    BVAR(current_buffer, undo_list) = Qt;
  }
  coding->consumed_bytes = coding->consumed_chars = coding->produced_bytes = coding->produced_chars = 0;
  coding->direct_source = 0;
  coding->code_memo = nullptr;
  coding->result = result_success;
  // An open composition carried from the last block comes back whole, however
  // small this block is.
  bool carries_composition = coding->decoder == decode_coding_iso_2022 || coding->decoder == decode_coding_rerid_vomb;
  ALLOC_CHARBUF(coding, coding->source_bytes + (carries_composition ? composition_carry_room : 0));
  if (coding->decoder == decode_coding_ccl)
    coding->spec.ccl = record_ccl_spec(AREF(coding_id_attrs(coding->id), attr_ccl_decoder));
  lisp_object table = get_translation_table(coding_id_attrs(coding->id), false, nullptr);
  coding->copy_runs = coding->decoder == decode_coding_utf_8 && !coding->source_multibyte &&
                      coding->destination_multibyte && NILP(table) && !decoding_in_place(coding);
  bool utf_16_runs = coding->decoder == decode_coding_utf_16 && !coding->source_multibyte &&
                     coding->destination_multibyte && NILP(table) && !decoding_in_place(coding);
  // A long text is worth learning the bytes' forms for.
  one_byte_forms *one_byte = nullptr;
  if (coding->decoder == decode_coding_charset && coding->string_destination && !coding->source_multibyte &&
      coding->destination_multibyte && NILP(table) && coding->source_bytes >= 4096 && one_byte_coding_p(coding)) {
    one_byte = static_cast<one_byte_forms *>(record_xmalloc(sizeof *one_byte));
    std::fill(std::begin(one_byte->len), std::end(one_byte->len), -1);
  }

  int left = 0;
  for (;;) {
    intptr_t consumed_before = coding->consumed_bytes, produced_before = coding->produced_bytes;
    if (coding->copy_runs && left == 0 && coding->spec.utf_8_bom == 1) {
      coding_set_destination(coding);
      copy_utf_8_run(coding);
    }
    if (utf_16_runs && left == 0 && coding->spec.utf_16.bom != 2 && !coding->spec.utf_16.pending_surrogate) {
      coding_set_destination(coding);
      copy_utf_16_run(coding);
    }
    if (one_byte && coding->consumed_bytes == 0) copy_one_byte_run(coding, one_byte);
    intptr_t pos = coding->destination_pos + coding->produced_chars;
    coding_set_source(coding);
    coding->has_annotations = 0;
    coding->charbuf_used = left;
    coding->decoder(coding);
    coding_set_destination(coding);
    int used = coding->charbuf_used;
    left = int(produce_chars(coding, table, false));
    if (coding->has_annotations && (!NILP(coding->destination_object) || coding->string_destination)) {
      coding->charbuf_used = used - left;
      if (!coding->string_destination)
        produce_annotations(coding, pos);
      else if (!NILP(table) || !coding->destination_multibyte)
        collect_string_runs(coding, pos);  // else produce_chars took them
    }
    if (left > 0) std::memmove(coding->charbuf, coding->charbuf + used - left, size_t(left) * sizeof(int));
    bool again = coding->result == result_insufficient_destination ||
                 (coding->consumed_bytes < coding->source_bytes &&
                  (coding->result == result_success || coding->result == result_invalid_source));
    // A call that moved nothing would move nothing again.
    if (!again || (coding->consumed_bytes == consumed_before && coding->produced_bytes == produced_before &&
                   used == left))
      break;
  }
  if (left > 0) {
    coding_set_destination(coding);
    coding->charbuf_used = left;
    produce_chars(coding, table, true);
  }
  coding->carryover_bytes = 0;
  if (coding->consumed_bytes < coding->source_bytes) {
    coding_set_source(coding);
    coding_set_destination(coding);
    if (coding->mode & last_block) {
      produce_tail(coding);
    } else {
      intptr_t n = coding->source_bytes - coding->consumed_bytes;
      if (n > intptr_t(sizeof coding->carryover)) n = sizeof coding->carryover;
      std::memcpy(coding->carryover, coding->source_data + coding->consumed_bytes, size_t(n));
      coding->carryover_bytes = int(n);
    }
    coding->consumed_bytes = coding->source_bytes;
  }
  decode_eol(coding);
  unbind_to(count, Qnil);
  coding->charbuf = nullptr;
  coding->code_memo = nullptr;
  if (BUFFERP(dst) && coding->produced_chars > 0) record_insert(coding->destination_pos, coding->produced_chars);
}

namespace {

// Characters of the source into charbuf for the encoder.
void consume_chars(coding_system *coding, lisp_object table, int max_lookup) {
  int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_size - 6;
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *src_end = coding->source_data + coding->source_bytes;
  intptr_t pos = coding->source_pos + coding->consumed_chars;
  intptr_t end_pos = coding->source_pos + coding->source_chars;
  bool multibyte = coding->source_multibyte;
  bool bytewise = coding->encoder == encode_coding_raw_text || coding->encoder == encode_coding_ccl;
  lisp_object eol_type = inhibit_eol_conversion ? Qunix : coding_id_eol_type(coding->id);
  if (VECTORP(eol_type)) eol_type = Qunix;
  bool dos = EQ(eol_type, Qdos), mac = EQ(eol_type, Qmac);
  coding->general_flags &= ~annotate_composition;
  bool annotate = !NILP(coding->source_object) && (coding->general_flags & annotate_charset);
  intptr_t stop_charset = annotate ? pos : end_pos;

  // The next character at P (P moves past it), and the source positions it takes.
  auto next_char = [&](const unsigned char *&p, int *positions) {
    int c = *p;
    if (multibyte) {
      int len;
      c = string_char_and_length(p, &len);
      p += len;
      *positions = 1;
    } else if (bytewise || c < 0x80) {
      p++;
      *positions = 1;
    } else {
      int len = multibyte_length(p, src_end, true, false);
      if (len > 1) {
        c = string_char_and_length(p, &len);
        p += len;
        *positions = len;
      } else {
        p++;
        c = BYTE8_TO_CHAR(c);
        *positions = 1;
      }
    }
    return c;
  };

  int lookahead[256];
  if (max_lookup > 256) max_lookup = 256;
  if (multibyte && NILP(table) && !annotate && !dos && !mac && !(coding->mode & selective_display)) {
    // Nothing to watch for: characters as they come.
    while (buf < buf_end && pos < end_pos) {
      int len;
      *buf++ = *src < 0x80 ? (len = 1, *src) : string_char_and_length(src, &len);
      src += len;
      pos++;
    }
  }
  while (buf < buf_end && pos < end_pos) {
    if (pos == stop_charset) {
      lisp_object prop = Fget_text_property(make_fixnum(pos), Qcharset, coding->source_object);
      lisp_object cs = NILP(prop) ? Qnil : Fgethash(prop, Vcharset_hash_table, Qnil);
      buf[0] = -4;
      buf[1] = 3;
      buf[2] = 0;
      buf[3] = VECTORP(cs) ? int(XFIXNUM(AREF(cs, 0))) : -1;
      buf += 4;
      coding->has_annotations = 1;
      lisp_object next = Fnext_single_property_change(make_fixnum(pos), Qcharset, coding->source_object,
                                                      make_fixnum(end_pos));
      stop_charset = FIXNUMP(next) ? XFIXNUM(next) : end_pos;
      if (stop_charset <= pos) stop_charset = end_pos;
      coding_set_source(coding);
      src = coding->source_data + (src - coding->source_data);
      if (buf >= buf_end) break;
    }
    const unsigned char *p = src;
    int positions;
    int c = next_char(p, &positions);
    if (c == '\r' && (coding->mode & selective_display)) c = '\n';
    if (c == '\n' && (dos || mac)) {
      if (dos) *buf++ = '\r';
      else c = '\r';
    }
    int covered = 1;
    lisp_object seq = Qnil;
    if (!NILP(table)) {
      lisp_object val = translation_of(table, c);
      if (CHARACTERP(val)) {
        c = int(XFIXNUM(val));
      } else if (!NILP(val)) {
        int n = 0;
        lookahead[n++] = c;
        for (const unsigned char *q = p; n < max_lookup && q < src_end;) {
          int ignored_positions;
          lookahead[n++] = next_char(q, &ignored_positions);
        }
        lisp_object t = CONSP(val) ? get_translation(val, lookahead, lookahead + n, &covered) : val;
        if (CHARACTERP(t)) {
          c = int(XFIXNUM(t));
        } else if (VECTORP(t)) {
          if (ASIZE(t) > buf_end - buf) break;  // the next call has the room
          seq = t;
        } else {
          covered = 1;
        }
      }
    }
    if (VECTORP(seq))
      for (intptr_t i = 0; i < ASIZE(seq); i++) *buf++ = vector_char(seq, i);
    else
      *buf++ = c;
    src = p;
    pos += positions;
    for (int i = 1; i < covered && src < src_end; i++) {
      next_char(src, &positions);
      pos += positions;
    }
  }
  coding->consumed_chars = pos - coding->source_pos;
  coding->consumed_bytes = src - coding->source_data;
  coding->charbuf_used = int(buf - coding->charbuf);
  coding->direct_source = 0;
}

// The rest of a multibyte source into a unibyte destination as UTF-8: the
// internal form is UTF-8 but for raw bytes, whose two-byte form becomes the
// byte itself.
void copy_utf_8_encoding(coding_system *coding) {
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  unsigned char *dst = coding->destination_data + coding->produced_bytes;
  intptr_t room = coding->destination_bytes - coding->produced_bytes;
  if (room < end - src) dst = alloc_destination(coding, (end - src) - room, dst);
  const unsigned char *run = src;
  while (src < end) {
    for (uint64_t w; end - src >= 8; src += 8) {
      std::memcpy(&w, src, 8);
      if (w & 0x8080808080808080u) break;
    }
    if (src == end) break;
    int c = *src;
    if ((c & 0xFE) != 0xC0) {
      src++;
      continue;
    }
    std::memcpy(dst, run, size_t(src - run));
    dst += src - run;
    *dst++ = CHAR_TO_BYTE8(STRING_CHAR(src));
    src += 2;
    run = src;
  }
  std::memcpy(dst, run, size_t(end - run));
  dst += end - run;
  coding->produced_chars += (dst - coding->destination_data) - coding->produced_bytes;
  coding->produced_bytes = dst - coding->destination_data;
  coding->consumed_bytes = coding->source_bytes;
  coding->consumed_chars = coding->source_chars;
  coding->result = result_success;
}

// Whether the encoder of CODING sees the characters unchanged: no
// translation TABLE, end-of-line or selective-display change.
bool plain_characters_p(coding_system *coding, lisp_object table) {
  if (!NILP(table) || (coding->mode & selective_display)) return false;
  lisp_object eol_type = inhibit_eol_conversion ? Qunix : coding_id_eol_type(coding->id);
  return VECTORP(eol_type) || EQ(eol_type, Qunix);
}

bool utf_8_plain_p(coding_system *coding, lisp_object table) {
  return coding->encoder == encode_coding_utf_8 && plain_characters_p(coding, table);
}

// Whether encode_coding may copy the source as UTF-8 into a byte string.
bool utf_8_copy_p(coding_system *coding, lisp_object table) {
  return coding->source_multibyte && !coding->destination_multibyte && NILP(coding->destination_object) &&
         utf_8_plain_p(coding, table);
}

// Whether the encoder may read CODING's source itself: one that can (the
// charset-based and UTF-16 ones), a multibyte source, and nothing
// consume_chars would change or annotate.
bool direct_encoding_p(coding_system *coding, lisp_object table) {
  return (coding->encoder == encode_coding_charset || coding->encoder == encode_coding_sjis ||
          coding->encoder == encode_coding_big5 || coding->encoder == encode_coding_utf_16) &&
         coding->source_multibyte && !(coding->general_flags & annotate_charset) && plain_characters_p(coding, table);
}

}  // namespace

bool encodes_to_itself(coding_system *coding, const unsigned char *p, intptr_t nbytes) {
  lisp_object attrs = coding_id_attrs(coding->id);
  int max_lookup;
  if (coding->spec.utf_8_bom != 1 || !NILP(attr(attrs, attr_pre_write)) ||
      !utf_8_plain_p(coding, get_translation_table(attrs, true, &max_lookup)))
    return false;
  // A raw byte's two-byte form, led by C0 or C1, is the only thing encoding changes.
  const unsigned char *end = p + nbytes;
  for (uint64_t w; end - p >= 8; p += 8) {
    std::memcpy(&w, p, 8);
    uint64_t x = (w & 0xFEFEFEFEFEFEFEFEu) ^ 0xC0C0C0C0C0C0C0C0u;  // a zero byte where a lead is C0/C1
    if ((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) return false;
  }
  for (; p < end; p++)
    if ((*p & 0xFE) == 0xC0) return false;
  return true;
}

void encode_coding(coding_system *coding) {
  ptrdiff_t count = specpdl_depth();
  int max_lookup = 0;
  lisp_object table = coding->encoder == encode_coding_raw_text
                          ? Qnil
                          : get_translation_table(coding_id_attrs(coding->id), true, &max_lookup);
  if (BUFFERP(coding->destination_object)) {
    set_buffer_internal_1(XBUFFER(coding->destination_object));
    coding->destination_multibyte = BUF_MULTIBYTE(current_buffer);
  }
  coding->consumed_bytes = coding->consumed_chars = coding->produced_bytes = coding->produced_chars = 0;
  coding->result = result_success;
  ALLOC_CHARBUF(coding, coding->source_chars);
  if (coding->encoder == encode_coding_ccl)
    coding->spec.ccl = record_ccl_spec(AREF(coding_id_attrs(coding->id), attr_ccl_encoder));
  bool copy = utf_8_copy_p(coding, table);
  do {
    coding_set_source(coding);
    if (copy && coding->spec.utf_8_bom == 1) {
      copy_utf_8_encoding(coding);
      break;
    }
    if (direct_encoding_p(coding, table)) {
      // The encoder reads the characters itself, in one call.
      coding_set_destination(coding);
      coding->direct_source = 1;
      coding->encoder(coding);
      coding->direct_source = 0;
      break;
    }
    consume_chars(coding, table, max_lookup);
    coding_set_destination(coding);
    unsigned mode = coding->mode;
    if (coding->consumed_chars < coding->source_chars) coding->mode &= ~last_block;
    coding->encoder(coding);
    coding->mode = mode;
  } while (coding->consumed_chars < coding->source_chars);
  if (BUFFERP(coding->destination_object) && coding->produced_bytes > 0)
    insert_from_gap(coding->produced_chars, coding->produced_bytes, false, coding->before_markers);
  unbind_to(count, Qnil);
  coding->charbuf = nullptr;
}

int finish_composition(int *charbuf, composition_status *cmp) {
  int *start = charbuf - cmp->entry_count;
  int method = cmp->method;
  int added = cmp->char_count;
  // The header becomes the escape sequence that opened the composition.
  start[0] = 0x1B;
  start[1] = method == 0 ? '0' : method == 1 ? '2' : method == 2 ? '3' : '4';
  start[2] = -2;
  start[3] = 0;
  start[4] = -1;
  if (method != 0) {
    for (int *p = start + 5; p < charbuf; p++) {
      if (*p == -2 && p + 1 < charbuf) {
        int r = p[1];
        int g = (r % 256) / 12, n = (r % 256) % 12;
        if (r > 255) {
          p[0] = 0x71 + g;
          p[1] = 0x20 + n;
          added += 2;
        } else {
          int g1 = g == 10 ? 4 : g, n1 = n == 10 ? 4 : n;
          p[0] = 0x20 + 9 * g1 + n1;
          p[1] = -1;
          added += 1;
        }
        p++;
      } else if (*p == -1) {
        *p = 0x1B;
        if (p + 1 < charbuf) {
          p[1] = '0';
          p++;
        }
        added += 2;
      }
    }
  }
  cmp->state = 0;
  return added;
}

int rerid_vomb_finish_composition(int *charbuf, composition_status *cmp) {
  int *start = charbuf - cmp->entry_count;
  int added = 0;
  if (cmp->old_form && cmp->char_count > 0) {
    start[2] = cmp->char_count;
    if (cmp->method == 1 && cmp->state == 1) {
      charbuf[-2] = BYTE8_TO_CHAR(charbuf[-1] + 0xA0);
      charbuf[-1] = -1;
      added = 1;
    }
  } else {
    int bytes = start[3], chars = start[2];
    start[0] = BYTE8_TO_CHAR(0x80);
    if (cmp->method == 1) {
      start[1] = BYTE8_TO_CHAR(0xFF);
      start[2] = -3;
      start[3] = 0;
      added = 1;
    } else {
      start[1] = BYTE8_TO_CHAR(0xF2 + cmp->method);
      start[2] = BYTE8_TO_CHAR(bytes + 0xA0);
      start[3] = BYTE8_TO_CHAR(chars + 0xA0);
      start[4] = -1;
      added = 4;
    }
  }
  cmp->state = 0;
  return added;
}

// ---------------------------------------------------------------------------
// Converting buffers, strings and file names.

// The reused work buffer of post-read and pre-write conversions.
lisp_object Vcode_conversion_reused_workbuf;

namespace {
bool reused_workbuf_in_use;

// Each marker of the current buffer at FROM (inserting after itself) or at
// TO (not) is to follow the converted text's edge.
void mark_markers_for_adjustment(intptr_t from, intptr_t to) {
  for (lisp_marker *m = current_buffer->text->markers; m; m = m->next) {
    bool insertion = m->flags & MARKER_INSERTION_TYPE;
    if ((m->charpos == from && insertion) || (m->charpos == to && !insertion))
      m->flags |= MARKER_NEED_ADJUSTMENT;
    else
      m->flags &= ~MARKER_NEED_ADJUSTMENT;
  }
}

// Point and the marked markers after FROM..TO of the current buffer became
// the converted text of CODING.
void adjust_after_replace(coding_system *coding, intptr_t from, intptr_t from_byte, intptr_t to,
                          intptr_t to_byte, intptr_t saved_pt, intptr_t saved_pt_byte) {
  bool multibyte = BUF_MULTIBYTE(current_buffer);
  intptr_t chars = multibyte ? coding->produced_chars : coding->produced_bytes;
  if (saved_pt >= 0) {
    if (saved_pt < from)
      temp_set_point_both(current_buffer, saved_pt, saved_pt_byte);
    else if (saved_pt < to)
      temp_set_point_both(current_buffer, from, from_byte);
    else
      temp_set_point_both(current_buffer, saved_pt + (chars - (to - from)),
                          saved_pt_byte + (coding->produced_bytes - (to_byte - from_byte)));
  }
  for (lisp_marker *m = current_buffer->text->markers; m; m = m->next) {
    if (!(m->flags & MARKER_NEED_ADJUSTMENT)) continue;
    m->flags &= ~MARKER_NEED_ADJUSTMENT;
    if (m->flags & MARKER_INSERTION_TYPE) {
      m->charpos = from;
      m->bytepos = from_byte;
    } else {
      m->charpos = from + chars;
      m->bytepos = from_byte + coding->produced_bytes;
    }
  }
}

void erase_work_buffer() {
  current_buffer->begv = BEG;
  current_buffer->begv_byte = BEG_BYTE;
  current_buffer->zv = Z;
  current_buffer->zv_byte = Z_BYTE;
  if (Z > BEG) del_range_2(BEG, BEG_BYTE, Z, Z_BYTE, false);
}

}  // namespace

void code_conversion_restore(lisp_object arg) {
  lisp_object current = XCAR(arg), workbuf = XCDR(arg);
  if (!NILP(workbuf)) {
    if (EQ(workbuf, Vcode_conversion_reused_workbuf))
      reused_workbuf_in_use = false;
    else if (!NILP(Fbuffer_live_p(workbuf)))
      Fkill_buffer(workbuf);
  }
  set_buffer_if_live(current);
}

lisp_object code_conversion_save(bool with_work_buf, bool multibyte) {
  lisp_object workbuf = Qnil;
  if (with_work_buf) {
    if (reused_workbuf_in_use) {
      workbuf = Fget_buffer_create(Fgenerate_new_buffer_name(Vcode_conversion_workbuf_name, Qnil), Qt);
    } else {
      if (NILP(Fbuffer_live_p(Vcode_conversion_reused_workbuf)))
        Vcode_conversion_reused_workbuf = Fget_buffer_create(Vcode_conversion_workbuf_name, Qt);
      workbuf = Vcode_conversion_reused_workbuf;
    }
  }
  record_unwind_protect(code_conversion_restore, Fcons(Fcurrent_buffer(), workbuf));
  if (!NILP(workbuf)) {
    buffer *current = current_buffer;
    set_buffer_internal_1(XBUFFER(workbuf));
    Fset(Fmake_local_variable(Qinhibit_modification_hooks), Qt);
    erase_work_buffer();
    BVAR(current_buffer, undo_list) = Qt;
    BVAR(current_buffer, enable_multibyte_characters) = multibyte ? Qt : Qnil;
    if (EQ(workbuf, Vcode_conversion_reused_workbuf)) reused_workbuf_in_use = true;
    set_buffer_internal_1(current);
  }
  return workbuf;
}

namespace {

// Runs the post-read conversion of CODING over the text just decoded at
// its destination, the current buffer; SAFE logs errors instead.
void run_post_read_conversion(coding_system *coding, lisp_object fn, bool safe) {
  ptrdiff_t count = specpdl_depth();
  intptr_t z = Z, z_byte = Z_BYTE;
  record_unwind_protect(coding_restore_undo_list, Fcons(BVAR(current_buffer, undo_list), Fcurrent_buffer()));
  BVAR(current_buffer, undo_list) = Qt;
  temp_set_point_both(current_buffer, coding->destination_pos, coding->destination_pos_byte);
  lisp_object val;
  if (safe) {
    lisp_object args[] = {fn, make_fixnum(coding->produced_chars)};
    val = safe_funcall(2, args);
  } else {
    val = call1(fn, make_fixnum(coding->produced_chars));
  }
  CHECK_FIXNAT(val);
  coding->produced_chars += Z - z;
  coding->produced_bytes += Z_BYTE - z_byte;
  unbind_to(count, Qnil);
}

// The bytes at the gap's end become text without a codec: ASCII, or clean
// UTF-8 of a coding system without translation or post-read function.
bool decode_gap_fast(coding_system *coding, intptr_t nbytes) {
  lisp_object attrs = coding_id_attrs(coding->id);
  if (disable_ascii_optimization || coding->source_multibyte || NILP(attr(attrs, attr_ascii_compatible)) ||
      !NILP(attr(attrs, attr_post_read)) || !NILP(get_translation_table(attrs, false, nullptr)))
    return false;
  if (coding->ascii_prefix_bytes < 0) check_ascii(coding);
  intptr_t nchars;
  if (coding->ascii_prefix_bytes == nbytes) {
    nchars = nbytes;
  } else if (attrs_type_p(attrs, Qutf_8)) {
    nchars = coding->valid_utf8_bytes == coding->source_bytes ? coding->valid_utf8_chars : check_utf_8(coding);
    if (nchars < 0) return false;
  } else {
    return false;
  }
  coding_set_source(coding);
  unsigned char *src = const_cast<unsigned char *>(coding->source_data);
  if (attrs_type_p(attrs, Qutf_8) && !NILP(attr(attrs, attr_bom)) && coding->ascii_prefix_bytes == 0 &&
      nbytes >= 3 && src[0] == 0xEF && src[1] == 0xBB && src[2] == 0xBF) {
    src += 3;
    nbytes -= 3;
    nchars--;
  }
  lisp_object eol_type = inhibit_eol_conversion ? Qunix : coding_id_eol_type(coding->id);
  if (VECTORP(eol_type) && coding->eol_seen != eol_seen_none) eol_type = adjust_coding_eol_type(coding, coding->eol_seen);
  unsigned char *end = src + nbytes;
  if (EQ(eol_type, Qmac)) {
    for (unsigned char *p = src; p < end; p++)
      if (*p == '\r') *p = '\n';
  } else if (EQ(eol_type, Qdos)) {
    // From the last byte to the first, towards the gap's end.
    unsigned char *to = end;
    for (unsigned char *p = end; p > src;) {
      --p;
      if (*p == '\r' && p + 1 < end && p[1] == '\n') continue;
      *--to = *p;
    }
    intptr_t dropped = to - src;
    nbytes -= dropped;
    nchars -= dropped;
  }
  coding->produced_bytes = nbytes;
  coding->produced_chars = nchars;
  insert_from_gap(nchars, nbytes, true, coding->before_markers);
  return true;
}

}  // namespace

void decode_coding_gap(coding_system *coding, intptr_t nbytes) {
  ptrdiff_t count = specpdl_depth();
  lisp_object buffer = Fcurrent_buffer();
  coding->source_object = coding->destination_object = buffer;
  coding->source_chars = coding->source_bytes = nbytes;
  coding->source_pos = coding->source_pos_byte = -nbytes;
  coding->source_multibyte = 0;
  coding->destination_pos = PT;
  coding->destination_pos_byte = PT_BYTE;
  coding->consumed_bytes = coding->consumed_chars = 0;
  coding->ascii_prefix_bytes = coding->valid_utf8_bytes = coding->valid_utf8_chars = -1;
  coding->eol_seen = eol_seen_none;
  if (coding->general_flags & require_detection) detect_coding(coding);
  if (decode_gap_fast(coding, nbytes)) return;
  code_conversion_save(false, false);
  coding->mode |= last_block;
  current_buffer->text->inhibit_shrinking = 1;
  decode_coding(coding);
  current_buffer->text->inhibit_shrinking = 0;
  lisp_object post = attr(coding_id_attrs(coding->id), attr_post_read);
  if (!NILP(post)) run_post_read_conversion(coding, post, false);
  unbind_to(count, Qnil);
}

namespace {

constexpr int max_string_runs = 256;  // the most put_string_property_runs takes at once

// Whether CODING's decoder gives text and charset runs alone, never the
// compositions that only a buffer destination records.
bool decodes_to_string_p(const coding_system *coding) {
  return coding->decoder != decode_coding_iso_2022 && coding->decoder != decode_coding_rerid_vomb;
}

void free_string_destination(void *arg) {
  auto *coding = static_cast<coding_system *>(arg);
  if (coding->string_destination && coding->destination_data)
    xfree(coding->destination_data - string_block_prefix());
  if (coding->string_destination && coding->string_runs) {
    xfree(coding->string_runs->runs);
    coding->string_runs->runs = nullptr;
  }
  coding->destination_data = nullptr;
  coding->string_destination = 0;
}

// Decoding of a string into a block that becomes the result's data, sized
// for the common case so that it seldom grows; pages never written cost
// nothing, and the block is shrunk to the text at the end.
void start_string_destination(coding_system *coding, decoded_runs *runs) {
  intptr_t size = coding->source_bytes;
  if (coding->decoder != decode_coding_utf_8 && __builtin_mul_overflow(size, intptr_t(2), &size))
    memory_full(SIZE_MAX);
  size += 16;
  intptr_t prefix = string_block_prefix();
  *runs = {nullptr, 0, 0};
  coding->string_runs = runs;
  coding->destination_object = Qnil;
  coding->destination_pos = coding->destination_pos_byte = 0;
  coding->destination_multibyte = !(coding->general_flags & for_unibyte);
  coding->destination_data = static_cast<unsigned char *>(xmalloc(size_t(prefix + size + 1))) + prefix;
  coding->destination_bytes = size;
  coding->string_destination = 1;
  record_unwind_protect_ptr(free_string_destination, coding);
}

// CR LF pairs of DOS line ends become LF, as a buffer destination's are
// deleted: the text of the string destination closes up, and the runs
// with it.  A CR is one byte whichever the form, and never inside another
// character's bytes.
void squeeze_crlf(coding_system *coding) {
  unsigned char *text = coding->destination_data, *end = text + coding->produced_bytes, *to = text;
  decoded_runs *r = coding->string_runs;
  bool multibyte = coding->destination_multibyte;
  // The run bounds in order are start, end, start, end...; K is the next to
  // move back by the CRs dropped before it.
  ptrdiff_t k = 0, bounds = 2 * r->n, chars = 0, dropped = 0;
  auto bound = [&](ptrdiff_t j) -> ptrdiff_t & { return j % 2 ? r->runs[j / 2].end : r->runs[j / 2].start; };
  for (const unsigned char *p = text; p < end; p++) {
    if (!multibyte || (*p & 0xC0) != 0x80) {
      for (; k < bounds && bound(k) == chars; k++) bound(k) -= dropped;
      chars++;
    }
    if (*p == '\r' && p + 1 < end && p[1] == '\n')
      dropped++;
    else
      *to++ = *p;
  }
  for (; k < bounds; k++) bound(k) -= dropped;
  coding->produced_chars -= dropped;
  coding->produced_bytes = to - text;
  // A run of nothing but a CR is gone.
  ptrdiff_t kept = 0;
  for (ptrdiff_t j = 0; j < r->n; j++)
    if (r->runs[j].start < r->runs[j].end) r->runs[kept++] = r->runs[j];
  r->n = kept;
}

// The charset runs on the result string S, a batch at a time.
void put_string_runs(coding_system *coding, lisp_object s) {
  decoded_runs *r = coding->string_runs;
  for (ptrdiff_t j = 0; j < r->n; j++) r->runs[j].value = CHARSET_NAME(CHARSET_FROM_ID(int(XFIXNUM(r->runs[j].value))));
  for (ptrdiff_t j = 0; j < r->n; j += max_string_runs) {
    int n = int(std::min(r->n - j, ptrdiff_t(max_string_runs)));
    if (!put_string_property_runs(s, Qcharset, r->runs + j, n))
      for (int i = 0; i < n; i++)
        Fput_text_property(make_fixnum(r->runs[j + i].start), make_fixnum(r->runs[j + i].end), Qcharset,
                           r->runs[j + i].value, s);
  }
}

// The decoded text as the result string.
void finish_string_destination(coding_system *coding) {
  if (!inhibit_eol_conversion && EQ(coding_id_eol_type(coding->id), Qdos)) squeeze_crlf(coding);
  unsigned char *text = coding->destination_data;
  lisp_object s = make_string_from_block(text - string_block_prefix(), coding->produced_chars,
                                         coding->produced_bytes, coding->destination_multibyte);
  coding->destination_data = nullptr;
  coding->destination_object = s;
  put_string_runs(coding, s);
  xfree(coding->string_runs->runs);
  coding->string_runs->runs = nullptr;
  coding->string_destination = 0;
}

}  // namespace

void decode_coding_object(coding_system *coding, lisp_object src_object, intptr_t from, intptr_t from_byte,
                          intptr_t to, intptr_t to_byte, lisp_object dst_object) {
  ptrdiff_t count = specpdl_depth();
  lisp_object old_deactivate_mark = Vdeactivate_mark;
  unsigned char *caller_data = nullptr;
  intptr_t caller_bytes = 0;
  intptr_t saved_pt = -1, saved_pt_byte = -1;
  bool in_place = false;
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  if (NILP(dst_object)) {
    caller_data = coding->destination_data;
    caller_bytes = coding->destination_bytes;
  }
  coding->source_object = src_object;
  coding->source_chars = to - from;
  coding->source_bytes = to_byte - from_byte;
  coding->source_multibyte = coding->source_chars < coding->source_bytes;
  coding->consumed_bytes = coding->consumed_chars = 0;
  if (BUFFERP(src_object)) {
    set_buffer_internal_1(XBUFFER(src_object));
    if (GPT != from) move_gap_both(from, from_byte);
    if (EQ(src_object, dst_object)) {
      in_place = true;
      mark_markers_for_adjustment(from, to);
      saved_pt = PT;
      saved_pt_byte = PT_BYTE;
      temp_set_point_both(current_buffer, from, from_byte);
      current_buffer->text->inhibit_shrinking = 1;
      prepare_to_modify_buffer(from, to, nullptr);
      if (GPT != from) move_gap_both(from, from_byte);
      del_range_2(from, from_byte, to, to_byte, false);
      coding->source_pos = from - to;
      coding->source_pos_byte = from_byte - to_byte;
    } else {
      coding->source_pos = from;
      coding->source_pos_byte = from_byte;
    }
  } else {
    coding->source_pos = from;
    coding->source_pos_byte = from_byte;
  }
  coding_set_source(coding);
  if (coding->general_flags & require_detection) {
    coding->ascii_prefix_bytes = coding->valid_utf8_bytes = coding->valid_utf8_chars = -1;
    coding->eol_seen = eol_seen_none;
    detect_coding(coding);
  }
  lisp_object attrs = coding_id_attrs(coding->id);
  lisp_object post = attr(attrs, attr_post_read);
  bool to_string = EQ(dst_object, Qt) && NILP(post) && decodes_to_string_p(coding);
  decoded_runs runs;
  bool to_work_buffer = !to_string && (EQ(dst_object, Qt) || (NILP(dst_object) && !NILP(post)));
  if (to_string) {
    code_conversion_save(false, false);
    start_string_destination(coding, &runs);
  } else if (to_work_buffer) {
    coding->destination_multibyte = !(coding->general_flags & for_unibyte);
    coding->destination_object = code_conversion_save(true, coding->destination_multibyte);
    coding->destination_pos = BEG;
    coding->destination_pos_byte = BEG_BYTE;
  } else if (BUFFERP(dst_object)) {
    buffer *db = XBUFFER(dst_object);
    if (!EQ(src_object, dst_object)) {
      buffer *old = current_buffer;
      set_buffer_internal_1(db);
      prepare_to_modify_buffer(PT, PT, nullptr);
      set_buffer_internal_1(old);
    }
    code_conversion_save(false, false);
    coding->destination_object = dst_object;
    coding->destination_pos = BUF_PT(db);
    coding->destination_pos_byte = BUF_PT_BYTE(db);
    coding->destination_multibyte = BUF_MULTIBYTE(db);
  } else {
    code_conversion_save(false, false);
    coding->destination_object = Qnil;
    coding->destination_multibyte = 1;
  }

  decode_coding(coding);

  if (BUFFERP(coding->destination_object)) {
    set_buffer_internal_1(XBUFFER(coding->destination_object));
    signal_after_change(coding->destination_pos, in_place ? to - from : 0, coding->produced_chars);
    update_compositions(coding->destination_pos, coding->destination_pos + coding->produced_chars, CHECK_ALL);
    if (!NILP(post)) run_post_read_conversion(coding, post, true);
  }
  if (to_string) {
    finish_string_destination(coding);
  } else if (EQ(dst_object, Qt)) {
    coding->destination_object = Fbuffer_string();
  } else if (NILP(dst_object) && BUFFERP(coding->destination_object)) {
    // The post-read result goes back to the caller's memory.
    if (caller_bytes < coding->produced_bytes) {
      caller_data = static_cast<unsigned char *>(xrealloc(caller_data, size_t(coding->produced_bytes)));
      caller_bytes = coding->produced_bytes;
    }
    if (BEG < GPT && GPT < Z) move_gap_both(BEG, BEG_BYTE);
    std::memcpy(caller_data, BYTE_POS_ADDR(BEG_BYTE), size_t(coding->produced_bytes));
    coding->destination_data = caller_data;
    coding->destination_bytes = caller_bytes;
    coding->destination_object = Qnil;
  }
  if (in_place) {
    set_buffer_internal_1(XBUFFER(src_object));
    current_buffer->text->inhibit_shrinking = 0;
    adjust_after_replace(coding, from, from_byte, to, to_byte, saved_pt, saved_pt_byte);
  }
  Vdeactivate_mark = old_deactivate_mark;
  unbind_to(count, Qnil);
}

namespace {

void free_encoding_destination(void *arg) {
  coding_system *coding = static_cast<coding_system *>(arg);
  xfree(coding->destination_data);
  coding->destination_data = nullptr;
}

}  // namespace

void encode_coding_object(coding_system *coding, lisp_object src_object, intptr_t from, intptr_t from_byte,
                          intptr_t to, intptr_t to_byte, lisp_object dst_object) {
  ptrdiff_t count = specpdl_depth();
  lisp_object old_deactivate_mark = Vdeactivate_mark;
  intptr_t saved_pt = -1, saved_pt_byte = -1;
  bool same = BUFFERP(src_object) && EQ(src_object, dst_object);
  lisp_object kill_after = Qnil;
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  coding->source_object = src_object;
  coding->source_chars = to - from;
  coding->source_bytes = to_byte - from_byte;
  coding->source_multibyte = coding->source_chars < coding->source_bytes;
  if (same) {
    set_buffer_internal_1(XBUFFER(src_object));
    mark_markers_for_adjustment(from, to);
  }
  lisp_object pre = attr(coding_id_attrs(coding->id), attr_pre_write);
  if (!NILP(pre)) {
    lisp_object workbuf = code_conversion_save(true, coding->source_multibyte);
    set_buffer_internal_1(XBUFFER(workbuf));
    if (STRINGP(src_object)) {
      insert_from_string(src_object, from, from_byte, to - from, to_byte - from_byte, false);
    } else if (BUFFERP(src_object)) {
      lisp_object text;
      {
        buffer *wb = current_buffer;
        set_buffer_internal_1(XBUFFER(src_object));
        text = Fbuffer_substring(make_fixnum(from), make_fixnum(to));
        set_buffer_internal_1(wb);
      }
      insert_from_string(text, 0, 0, SCHARS(text), SBYTES(text), false);
    } else {
      insert_1_both(reinterpret_cast<const char *>(coding->source_data) + from_byte, to - from,
                    to_byte - from_byte, false, false, false);
    }
    if (same) {
      set_buffer_internal_1(XBUFFER(src_object));
      saved_pt = PT;
      saved_pt_byte = PT_BYTE;
      del_range_both(from, from_byte, to, to_byte, true);
      set_buffer_internal_1(XBUFFER(workbuf));
    }
    lisp_object args[] = {pre, make_fixnum(BEG), make_fixnum(Z)};
    safe_funcall(3, args);
    lisp_object result = Fcurrent_buffer();
    if (!EQ(result, workbuf)) kill_after = result;
    move_gap_both(BEG, BEG_BYTE);
    coding->source_object = result;
    coding->source_pos = coding->source_pos_byte = BEG;
    coding->source_chars = Z - BEG;
    coding->source_bytes = Z_BYTE - BEG_BYTE;
    coding->source_multibyte = coding->source_chars < coding->source_bytes;
  } else {
    code_conversion_save(false, false);
    if (BUFFERP(src_object)) {
      set_buffer_internal_1(XBUFFER(src_object));
      if (same) {
        saved_pt = PT;
        saved_pt_byte = PT_BYTE;
        intptr_t from0 = from;
        prepare_to_modify_buffer(from, to, &from);
        if (from != from0) {
          to += from - from0;
          if (to > Z) to = Z;
        }
        from_byte = CHAR_TO_BYTE(from);
        to_byte = CHAR_TO_BYTE(to);
        coding->source_object = del_range_2(from, from_byte, to, to_byte, true);
        coding->source_pos = coding->source_pos_byte = 0;
      } else {
        if (GPT > from && GPT < to) move_gap_both(from, from_byte);
        coding->source_pos = from;
        coding->source_pos_byte = from_byte;
      }
    } else {
      coding->source_pos = from;
      coding->source_pos_byte = from_byte;
    }
  }

  ptrdiff_t free_depth = -1;
  if (BUFFERP(dst_object)) {
    if (same) {
      coding->destination_pos = from;
      coding->destination_pos_byte = from_byte;
    } else {
      buffer *old = current_buffer;
      set_buffer_internal_1(XBUFFER(dst_object));
      prepare_to_modify_buffer(PT, PT, nullptr);
      coding->destination_pos = PT;
      coding->destination_pos_byte = PT_BYTE;
      set_buffer_internal_1(old);
    }
    {
      buffer *old = current_buffer;
      set_buffer_internal_1(XBUFFER(dst_object));
      if (GPT != coding->destination_pos) move_gap_both(coding->destination_pos, coding->destination_pos_byte);
      coding->destination_multibyte = BUF_MULTIBYTE(current_buffer);
      set_buffer_internal_1(old);
    }
    coding->destination_object = dst_object;
  } else if (EQ(dst_object, Qt)) {
    intptr_t size = coding->source_chars > 1 ? coding->source_chars : 1;
    coding->destination_data = static_cast<unsigned char *>(xmalloc(size_t(size)));
    coding->destination_bytes = size;
    coding->destination_object = Qnil;
    coding->destination_multibyte = 0;
    free_depth = specpdl_depth();
    record_unwind_protect_ptr(free_encoding_destination, coding);
  } else {
    coding->destination_object = Qnil;
    coding->destination_multibyte = 0;
  }

  coding_set_source(coding);
  encode_coding(coding);

  if (EQ(dst_object, Qt)) {
    if (coding->raw_destination) {
      clear_unwind_protect(free_depth);
      coding->destination_object = Qnil;
    } else {
      coding->destination_object =
          make_unibyte_string(reinterpret_cast<const char *>(coding->destination_data), coding->produced_bytes);
    }
  } else if (BUFFERP(dst_object)) {
    set_buffer_internal_1(XBUFFER(dst_object));
    signal_after_change(coding->destination_pos, same ? to - from : 0, coding->produced_chars);
    update_compositions(coding->destination_pos, coding->destination_pos + coding->produced_chars, CHECK_ALL);
  }
  if (same) {
    set_buffer_internal_1(XBUFFER(src_object));
    adjust_after_replace(coding, from, from_byte, to, to_byte, saved_pt, saved_pt_byte);
  }
  if (!NILP(kill_after) && !NILP(Fbuffer_live_p(kill_after))) Fkill_buffer(kill_after);
  Vdeactivate_mark = old_deactivate_mark;
  unbind_to(count, Qnil);
}

namespace {

lisp_object checked_coding_system(lisp_object coding_system) {
  if (NILP(coding_system)) return Qno_conversion;
  if (coding_system_id(coding_system) < 0) Fcheck_coding_system(coding_system);
  if (coding_system_id(coding_system) < 0) wrong_type_argument(Qcoding_system_p, coding_system);
  return coding_system;
}

}  // namespace

lisp_object code_convert_region(lisp_object start, lisp_object end, lisp_object coding_system,
                                lisp_object dst_object, bool encodep, bool norecord) {
  coding_system = checked_coding_system(coding_system);
  if (NILP(dst_object))
    dst_object = Fcurrent_buffer();
  else if (!EQ(dst_object, Qt) && !BUFFERP(dst_object))
    wrong_type_argument(Qbufferp, dst_object);
  validate_region(&start, &end);
  intptr_t from = XFIXNUM(start), to = XFIXNUM(end);
  intptr_t from_byte = CHAR_TO_BYTE(from), to_byte = CHAR_TO_BYTE(to);
  struct coding_system coding;
  setup_coding_system(coding_system, &coding);
  coding.mode |= last_block;
  if (BUFFERP(dst_object) && !EQ(dst_object, Fcurrent_buffer()))
    invalidate_buffer_caches(XBUFFER(dst_object), BUF_PT(XBUFFER(dst_object)), BUF_PT(XBUFFER(dst_object)));
  lisp_object src = Fcurrent_buffer();
  if (encodep)
    encode_coding_object(&coding, src, from, from_byte, to, to_byte, dst_object);
  else
    decode_coding_object(&coding, src, from, from_byte, to, to_byte, dst_object);
  if (!norecord) Vlast_coding_system_used = coding_id_name(coding.id);
  return BUFFERP(dst_object) ? make_fixnum(coding.produced_chars) : coding.destination_object;
}

namespace {

// Whether STRING is all ASCII.
bool ascii_string_p(lisp_object string) {
  if (STRING_MULTIBYTE(string)) return SCHARS(string) == SBYTES(string);
  const unsigned char *p = SDATA(string), *end = p + SBYTES(string);
  for (; p < end; p++)
    if (*p >= 0x80) return false;
  return true;
}

}  // namespace

lisp_object code_convert_string(lisp_object string, lisp_object coding_system, lisp_object dst_object,
                                bool encodep, bool nocopy, bool norecord) {
  CHECK_STRING(string);
  if (NILP(coding_system)) {
    if (!norecord) Vlast_coding_system_used = Qno_conversion;
    if (NILP(dst_object)) return nocopy ? string : Fcopy_sequence(string);
    coding_system = Qno_conversion;
  } else {
    coding_system = checked_coding_system(coding_system);
    if (NILP(dst_object)) dst_object = Qt;
  }
  if (!EQ(dst_object, Qt) && !BUFFERP(dst_object)) wrong_type_argument(Qbufferp, dst_object);
  struct coding_system coding;
  setup_coding_system(coding_system, &coding);
  coding.mode |= last_block;
  intptr_t chars = SCHARS(string), bytes = SBYTES(string);
  if (EQ(dst_object, Qt)) {
    lisp_object attrs = coding_id_attrs(coding.id);
    if (!NILP(attr(attrs, attr_ascii_compatible)) && ascii_string_p(string)) {
      lisp_object eol_type = coding_id_eol_type(coding.id);
      bool eol_matters = !EQ(eol_type, Qunix) && !inhibit_eol_conversion &&
                         std::memchr(SDATA(string), encodep ? '\n' : '\r', size_t(bytes));
      if (!eol_matters) {
        if (!norecord) Vlast_coding_system_used = coding_system;
        if (nocopy) return string;
        return encodep ? make_unibyte_string(SSDATA(string), bytes)
                       : make_multibyte_string(SSDATA(string), bytes, bytes);
      }
    }
  } else {
    buffer *b = XBUFFER(dst_object);
    invalidate_buffer_caches(b, BUF_PT(b), BUF_PT(b));
  }
  if (encodep)
    encode_coding_object(&coding, string, 0, 0, chars, bytes, dst_object);
  else
    decode_coding_object(&coding, string, 0, 0, chars, bytes, dst_object);
  if (!norecord) Vlast_coding_system_used = coding_id_name(coding.id);
  return BUFFERP(dst_object) ? make_fixnum(coding.produced_chars) : coding.destination_object;
}

lisp_object convert_string_nocopy(lisp_object string, lisp_object coding_system, bool encodep) {
  return code_convert_string(string, coding_system, Qt, encodep, true, true);
}

lisp_object code_convert_string_norecord(lisp_object string, lisp_object coding_system, bool encodep) {
  return code_convert_string(string, coding_system, Qt, encodep, false, true);
}

namespace {

lisp_object file_name_coding_system() {
  return !NILP(Vfile_name_coding_system) ? Vfile_name_coding_system : Vdefault_file_name_coding_system;
}

}  // namespace

lisp_object decode_file_name(lisp_object name) {
  lisp_object coding_system = file_name_coding_system();
  if (NILP(coding_system)) return name;
  return convert_string_nocopy(name, coding_system, false);
}

lisp_object encode_file_name(lisp_object name) {
  lisp_object encoded = name;
  if (STRING_MULTIBYTE(name)) {
    lisp_object coding_system = file_name_coding_system();
    if (!NILP(coding_system)) encoded = convert_string_nocopy(name, coding_system, true);
  }
  // Every path is checked: a NUL would end the name the system sees early.
  if (std::memchr(SDATA(encoded), 0, size_t(SBYTES(encoded)))) wrong_type_argument(Qfilenamep, encoded);
  return encoded;
}

DEFUN("decode-coding-region", Fdecode_coding_region, Sdecode_coding_region, 3, 4, "r\nzCoding system: ",
      "Decode the text from START to END by CODING-SYSTEM.\n"
      "The decoded text replaces the region unless DESTINATION says otherwise:\n"
      "a buffer gets it at its point, t asks for it as a string.  Returns the\n"
      "number of characters produced, or the string.")
(lisp_object start, lisp_object end, lisp_object coding_system, lisp_object destination) {
  return code_convert_region(start, end, coding_system, destination, false, false);
}

DEFUN("encode-coding-region", Fencode_coding_region, Sencode_coding_region, 3, 4, "r\nzCoding system: ",
      "Encode the text from START to END by CODING-SYSTEM.\n"
      "The bytes replace the region unless DESTINATION says otherwise: a buffer\n"
      "gets them at its point, t asks for them as a unibyte string.  Returns the\n"
      "number of characters produced, or the string.")
(lisp_object start, lisp_object end, lisp_object coding_system, lisp_object destination) {
  return code_convert_region(start, end, coding_system, destination, true, false);
}

DEFUN("decode-coding-string", Fdecode_coding_string, Sdecode_coding_string, 2, 4, 0,
      "Decode STRING by CODING-SYSTEM and return the text.\n"
      "With NOCOPY, STRING itself may be returned when nothing changes.  With\n"
      "BUFFER, the text is inserted at its point and the number of characters\n"
      "inserted is returned.")
(lisp_object string, lisp_object coding_system, lisp_object nocopy, lisp_object buffer) {
  return code_convert_string(string, coding_system, buffer, false, !NILP(nocopy), false);
}

DEFUN("encode-coding-string", Fencode_coding_string, Sencode_coding_string, 2, 4, 0,
      "Encode STRING by CODING-SYSTEM and return the bytes as a unibyte string.\n"
      "With NOCOPY, STRING itself may be returned when nothing changes.  With\n"
      "BUFFER, the bytes are inserted at its point and their number is returned.")
(lisp_object string, lisp_object coding_system, lisp_object nocopy, lisp_object buffer) {
  return code_convert_string(string, coding_system, buffer, true, !NILP(nocopy), false);
}
// ---------------------------------------------------------------------------
// UTF-8 strings without a coding record.

unsigned char *get_buffer_gap_address(lisp_object buf, intptr_t nbytes) {
  buffer *b = XBUFFER(buf), *old = current_buffer;
  current_buffer = b;  // for the gap functions only: no switch protocol runs
  if (GPT != PT) move_gap_both(PT, PT_BYTE);
  if (GAP_SIZE < nbytes) make_gap(nbytes - GAP_SIZE);
  current_buffer = old;
  return BUF_BEG_ADDR(b) + BUF_GPT_BYTE(b) - BEG_BYTE;
}

namespace {

// A handling value as bytes: its internal form into OUT (room for
// MAX_MULTIBYTE_LENGTH when a character); the byte count, or -1 when it is
// no replacement.  *CHARS gets the characters it stands for.
intptr_t replacement_bytes(lisp_object handling, bool allow_string, const unsigned char **out,
                           unsigned char *scratch, intptr_t *chars) {
  if (CHARACTERP(handling)) {
    *chars = 1;
    *out = scratch;
    return CHAR_STRING(int(XFIXNUM(handling)), scratch);
  }
  if (allow_string && STRINGP(handling) && (STRING_MULTIBYTE(handling) || SCHARS(handling) == SBYTES(handling) ||
                                            ascii_string_p(handling))) {
    *chars = SCHARS(handling);
    *out = SDATA(handling);
    return SBYTES(handling);
  }
  return -1;
}

// Inserts NCHARS characters (NBYTES bytes) written at BUFFER's gap.
void insert_into_gap_of(lisp_object buf, intptr_t nchars, intptr_t nbytes) {
  buffer *old = current_buffer;
  current_buffer = XBUFFER(buf);
  insert_from_gap(nchars, nbytes, false, false);
  current_buffer = old;
}

}  // namespace

lisp_object encode_string_utf_8(lisp_object string, lisp_object buffer, bool nocopy, lisp_object handle_8_bit,
                                lisp_object handle_over_uni) {
  intptr_t chars = SCHARS(string), bytes = SBYTES(string);
  if (!NILP(buffer) || !nocopy || chars != bytes) {
    const unsigned char *p = SDATA(string), *end = p + bytes;
    intptr_t left_chars = chars, n8 = 0, over4 = 0, over5 = 0;
    // First pass: what has to change.
    while (p < end && end - p != left_chars) {
      int len = BYTES_BY_CHAR_HEAD(*p);
      if (*p == 0xC0 || *p == 0xC1) {
        if (NILP(handle_8_bit)) return Qnil;
        n8++;
      } else if (len >= 4 && (len == 5 || STRING_CHAR(p) > 0x10FFFF)) {
        if (NILP(handle_over_uni)) return Qnil;
        if (!EQ(handle_over_uni, Qt)) (len == 5 ? over5 : over4)++;
      }
      p += len;
      left_chars--;
    }
    unsigned char scratch8[MAX_MULTIBYTE_LENGTH], scratch_over[MAX_MULTIBYTE_LENGTH];
    const unsigned char *rep8 = nullptr, *rep_over = nullptr;
    intptr_t rep8_len = 0, rep_over_len = 0, ignored_chars;
    intptr_t size = bytes;
    if (n8) {
      if (EQ(handle_8_bit, Qignored))
        rep8_len = 0;
      else if (EQ(handle_8_bit, Qt))
        rep8_len = 1;
      else if ((rep8_len = replacement_bytes(handle_8_bit, false, &rep8, scratch8, &ignored_chars)) < 0)
        return Qnil;
      size += n8 * (rep8_len - 2);
    }
    if (over4 + over5) {
      if (EQ(handle_over_uni, Qignored))
        rep_over_len = 0;
      else if ((rep_over_len = replacement_bytes(handle_over_uni, false, &rep_over, scratch_over, &ignored_chars)) < 0)
        return Qnil;
      size += over4 * (rep_over_len - 4) + over5 * (rep_over_len - 5);
    }
    if (n8 + over4 + over5 == 0 && NILP(buffer) && nocopy) return string;
    unsigned char *dst;
    lisp_object result = Qnil;
    if (NILP(buffer)) {
      result = make_uninit_string(size);
      dst = SDATA(result);
    } else {
      dst = get_buffer_gap_address(buffer, size);
    }
    // Second pass: unchanged runs in blocks, each changing sequence by its handling.
    p = SDATA(string);
    end = p + bytes;
    const unsigned char *run = p;
    while (p < end) {
      int len = BYTES_BY_CHAR_HEAD(*p);
      bool eight = *p == 0xC0 || *p == 0xC1;
      bool over = !eight && len >= 4 && !EQ(handle_over_uni, Qt) && (len == 5 || STRING_CHAR(p) > 0x10FFFF);
      if (!eight && !over) {
        p += len;
        continue;
      }
      std::memcpy(dst, run, size_t(p - run));
      dst += p - run;
      if (eight && EQ(handle_8_bit, Qt)) {
        *dst++ = CHAR_TO_BYTE8(STRING_CHAR(p));
      } else if (eight) {
        if (rep8_len) std::memcpy(dst, rep8, size_t(rep8_len));  // an empty replacement may have no data
        dst += rep8_len;
      } else {
        if (rep_over_len) std::memcpy(dst, rep_over, size_t(rep_over_len));
        dst += rep_over_len;
      }
      p += len;
      run = p;
    }
    std::memcpy(dst, run, size_t(end - run));
    if (NILP(buffer)) return result;
    insert_into_gap_of(buffer, size, size);
    return make_fixnum(size);
  }
  return string;
}

namespace {

// Classes of a UTF-8 sequence as decode_string_utf_8 sees it.
enum utf8_class { utf8_same, utf8_eight_bit, utf8_over_unicode };

// The class and length of the sequence at P; a lead that starts no valid
// sequence is one eight-bit byte, the next byte starting afresh.
utf8_class classify_utf_8(const unsigned char *p, const unsigned char *end, int *len) {
  if (*p < 0x80) {
    *len = 1;
    return utf8_same;
  }
  int n = multibyte_length(p, end, true, false);
  if (n == 0) {
    *len = 1;
    return utf8_eight_bit;
  }
  *len = n;
  if (n == 5 || (n == 4 && STRING_CHAR(p) > 0x10FFFF)) return utf8_over_unicode;
  return utf8_same;
}

}  // namespace

lisp_object decode_string_utf_8(lisp_object string, const char *str, intptr_t str_len, lisp_object buffer,
                                bool nocopy, lisp_object handle_8_bit, lisp_object handle_over_uni) {
  const unsigned char *start = STRINGP(string) ? SDATA(string) : reinterpret_cast<const unsigned char *>(str);
  intptr_t bytes = STRINGP(string) ? SBYTES(string) : str_len;
  const unsigned char *p = start, *end = start + bytes;
  intptr_t chars = 0, n8 = 0, n_over = 0, over_bytes = 0;
  while (p < end) {
    const unsigned char *run = p;
    while (p < end && *p < 0x80) p++;
    chars += p - run;
    if (p == end) break;
    int len;
    utf8_class cls = classify_utf_8(p, end, &len);
    if (cls == utf8_eight_bit) {
      if (NILP(handle_8_bit)) return Qnil;
      n8++;
    } else if (cls == utf8_over_unicode) {
      if (NILP(handle_over_uni)) return Qnil;
      n_over++;
      over_bytes += len;
    }
    chars++;
    p += len;
  }
  intptr_t size = bytes, nchars = chars;
  unsigned char s8[MAX_MULTIBYTE_LENGTH], s_over[MAX_MULTIBYTE_LENGTH];
  const unsigned char *rep8 = nullptr, *rep_over = nullptr;
  intptr_t rep8_len = 0, rep8_chars = 0, rep_over_len = 0, rep_over_chars = 0;
  bool keep8 = EQ(handle_8_bit, Qt), keep_over = EQ(handle_over_uni, Qt);
  if (n8) {
    if (keep8) {
      rep8_len = 2;
      rep8_chars = 1;
    } else if (!EQ(handle_8_bit, Qignored) &&
               (rep8_len = replacement_bytes(handle_8_bit, true, &rep8, s8, &rep8_chars)) < 0) {
      return Qnil;
    }
    size += n8 * (rep8_len - 1);
    nchars += n8 * (rep8_chars - 1);
  }
  if (n_over && !keep_over) {
    if (!EQ(handle_over_uni, Qignored) &&
        (rep_over_len = replacement_bytes(handle_over_uni, true, &rep_over, s_over, &rep_over_chars)) < 0)
      return Qnil;
    size += n_over * rep_over_len - over_bytes;
    nchars += n_over * (rep_over_chars - 1);
  }
  bool unchanged = n8 == 0 && (n_over == 0 || keep_over);
  if (unchanged && nocopy && STRINGP(string) && NILP(buffer)) return string;
  unsigned char *dst;
  lisp_object result = Qnil;
  if (NILP(buffer)) {
    result = make_uninit_multibyte_string(nchars, size);
    dst = SDATA(result);
  } else {
    dst = get_buffer_gap_address(buffer, size);
  }
  p = start;
  end = start + bytes;
  const unsigned char *run = p;
  while (p < end) {
    if (*p < 0x80) {
      p++;
      continue;
    }
    int len;
    utf8_class cls = classify_utf_8(p, end, &len);
    if (cls == utf8_same || (cls == utf8_over_unicode && keep_over)) {
      p += len;
      continue;
    }
    std::memcpy(dst, run, size_t(p - run));
    dst += p - run;
    if (cls == utf8_eight_bit && keep8) {
      *dst++ = 0xC0 | ((*p >> 6) & 1);
      *dst++ = 0x80 | (*p & 0x3F);
    } else {
      const unsigned char *rep = cls == utf8_eight_bit ? rep8 : rep_over;
      intptr_t rep_len = cls == utf8_eight_bit ? rep8_len : rep_over_len;
      if (rep_len) std::memcpy(dst, rep, size_t(rep_len));
      dst += rep_len;
    }
    p += len;
    run = p;
  }
  std::memcpy(dst, run, size_t(end - run));
  if (NILP(buffer)) return result;
  insert_into_gap_of(buffer, nchars, size);
  return make_fixnum(nchars);
}

lisp_object make_string_from_utf8(const char *text, intptr_t nbytes) {
  return decode_string_utf_8(Qnil, text, nbytes, Qnil, false, Qt, Qt);
}

bool utf8_string_p(lisp_object string) {
  // The pre-scan of detection holds the last byte back and so refuses a
  // text that ends in a multi-byte sequence: the string is walked whole here.
  const unsigned char *p = SDATA(string), *end = p + SBYTES(string);
  while (p < end) {
    int len;
    if (classify_utf_8(p, end, &len) != utf8_same) return false;
    if (len == 3) {
      int c = STRING_CHAR(p);
      if (c >= 0xD800 && c <= 0xDFFF) return false;
    }
    p += len;
  }
  return true;
}
