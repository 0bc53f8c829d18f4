// Message formatting: doprnt and its growing-buffer wrappers.  Output never
// overruns the buffer, multibyte characters are never split, %s and %c pad by
// display columns, and the format's quotes follow text-quoting-style.

#include "doprnt.h"

#include <cstdio>

#include "alloc.h"
#include "character.h"
#include "eval.h"

namespace {

// Room a numeric conversion needs beyond its width or precision: the longest
// %f of a double plus sign, point and exponent.
constexpr int SIZE_BOUND_EXTRA = 358;
constexpr ptrdiff_t STACK_SCRATCH = 408;

// Number of bytes of the character whose lead byte is C, by its top bits.
int multibyte_length_by_head(unsigned char c) {
  return !(c & 0x20) ? 2 : !(c & 0x10) ? 3 : !(c & 0x08) ? 4 : 5;
}
bool char_head_p(unsigned char c) { return (c & 0xC0) != 0x80; }

}  // namespace

const char *parse_format_integer(const char *text, int *value) {
  int n = 0;
  bool overflow = false;
  for (; '0' <= *text && *text <= '9'; text++) overflow |= ckd_mul(&n, n, 10) || ckd_add(&n, n, *text - '0');
  if (overflow) error("Format width or precision too large");
  *value = n;
  return text;
}

ptrdiff_t doprnt(char *buffer, ptrdiff_t bufsize, const char *format, const char *format_end, va_list ap) {
  const quoting_style quoting = text_quoting_style();
  USE_SAFE_ALLOCA;

  // The number scratch buffer.  A heap replacement is owned by an unwind
  // entry, so a signal in mid-format does not leak it.
  char stack_scratch[STACK_SCRATCH];
  char *scratch = stack_scratch;
  ptrdiff_t scratch_size = STACK_SCRATCH;
  ptrdiff_t scratch_entry = -1;

  if (format_end) {
    ptrdiff_t len = format_end - format;
    char *copy = static_cast<char *>(SAFE_ALLOCA(len + 1));
    std::memcpy(copy, format, len);
    copy[len] = 0;
    format = copy;
  }

  char *bufptr = buffer;
  ptrdiff_t room = bufsize - 1;  // one byte stays for the NUL
  const char *fmt = format;

  while (*fmt && room > 0) {
    const char *piece;  // the text to emit and its size in bytes and columns
    ptrdiff_t piece_bytes, piece_width = 0, min_width = 0;
    char piece_buf[5];
    const char *const directive = fmt;

    if (*fmt == '%') {
      fmt++;
      bool minus = false, plus = false, space = false, zero = false;
      for (;; fmt++) {
        if (*fmt == '-' && !minus)
          minus = true;
        else if (*fmt == '+' && !plus)
          plus = true;
        else if (*fmt == ' ' && !space)
          space = true;
        else if (*fmt == '0' && !zero)
          zero = true;
        else
          break;
      }
      int width = 0, precision = -1;
      if ('1' <= *fmt && *fmt <= '9') fmt = parse_format_integer(fmt, &width);
      if (*fmt == '.') fmt = parse_format_integer(fmt + 1, &precision);
      char size = 0;
      if (*fmt == 'l' || *fmt == 't') size = *fmt++;
      char conversion = *fmt;
      if (conversion) fmt++;

      // Only numbers are formatted in the scratch buffer: a wide %s must not
      // ask for gigabytes of it.
      bool numeric = std::strchr("doxefg", conversion) && conversion;
      ptrdiff_t needed = ptrdiff_t(width > precision ? width : precision) + SIZE_BOUND_EXTRA;
      if (numeric && needed > scratch_size) {
        char *bigger = static_cast<char *>(xmalloc(needed));
        if (scratch_entry < 0) {
          scratch_entry = specpdl_depth();
          record_unwind_protect_ptr(xfree, bigger);
        } else {
          set_unwind_protect_ptr(scratch_entry, xfree, bigger);
          xfree(scratch);
        }
        scratch = bigger;
        scratch_size = needed;
      }

      char printf_format[16], *pf = printf_format;
      *pf++ = '%';
      if (minus) *pf++ = '-';
      if (plus) *pf++ = '+';
      if (space) *pf++ = ' ';
      if (zero) *pf++ = '0';
      *pf++ = '*';
      *pf++ = '.';
      *pf++ = '*';
      if (size && conversion != 'e' && conversion != 'f' && conversion != 'g') *pf++ = size;
      *pf++ = conversion;
      *pf = 0;

      auto number = [&](auto value) {
        piece_bytes = std::sprintf(scratch, printf_format, width, precision, value);
        piece = scratch;
      };
      static_assert(sizeof(long) == sizeof(ptrdiff_t), "l and t read the same 64-bit argument");
      switch (conversion) {
        case 'd':
          if (size)
            number(va_arg(ap, long));
          else
            number(va_arg(ap, int));
          break;
        case 'o':
        case 'x':
          if (size == 'l')
            number(va_arg(ap, unsigned long));
          else if (size == 't')
            number(va_arg(ap, ptrdiff_t));
          else
            number(va_arg(ap, unsigned));
          break;
        case 'e':
        case 'f':
        case 'g':
          number(va_arg(ap, double));
          break;
        case 's':
        case 'S': {
          piece = va_arg(ap, const char *);
          piece_bytes = ptrdiff_t(strnlen(piece, size_t(STRING_BYTES_BOUND) + 1));
          if (piece_bytes > STRING_BYTES_BOUND) error("String for %%s or %%S format is too long");
          piece_width = strwidth(piece, piece_bytes);
          min_width = minus ? -width : width;
          break;
        }
        case 'c': {
          unsigned c = unsigned(va_arg(ap, int));
          auto *u = reinterpret_cast<unsigned char *>(piece_buf);
          if (c < 0x80) {
            u[0] = c;
            piece_bytes = 1;
          } else if (c < 0x800) {
            u[0] = 0xC0 | (c >> 6);
            u[1] = 0x80 | (c & 0x3F);
            piece_bytes = 2;
          } else if (c < 0x10000) {
            u[0] = 0xE0 | (c >> 12);
            u[1] = 0x80 | ((c >> 6) & 0x3F);
            u[2] = 0x80 | (c & 0x3F);
            piece_bytes = 3;
          } else
            piece_bytes = char_string(c, u);
          piece = piece_buf;
          piece_width = strwidth(piece, piece_bytes);
          min_width = minus ? -width : width;
          break;
        }
        case '%':
          piece = "%";
          piece_bytes = 1;
          break;
        default:
          error("Invalid format operation %s", directive);
      }
      if (piece == scratch) piece_width = piece_bytes;

      if (min_width > 0)
        for (; min_width > piece_width && room > 0; min_width--, room--) *bufptr++ = ' ';
      if (piece_bytes > room) {
        // Keep only whole characters: back up to the head of the character
        // that crosses the end, keeping it if it ends exactly there.
        ptrdiff_t keep = room;
        while (keep > 0) {
          keep--;
          auto head = static_cast<unsigned char>(piece[keep]);
          if (char_head_p(head)) {
            if (head < 0x80 || multibyte_length_by_head(head) <= room - keep) keep = room;
            break;
          }
        }
        std::memcpy(bufptr, piece, keep);
        std::memset(bufptr + keep, 0, room - keep);
        bufptr += room;  // report the buffer as full: the caller sees a cut
        room = 0;
        break;
      }
      std::memcpy(bufptr, piece, piece_bytes);
      bufptr += piece_bytes;
      room -= piece_bytes;
      if (min_width < 0)
        for (; -min_width > piece_width && room > 0; min_width++, room--) *bufptr++ = ' ';
      continue;
    }

    // Literal text: quotes per style, multibyte characters kept whole.
    unsigned char c = static_cast<unsigned char>(*fmt);
    if (c == '`' && quoting == CURVE_QUOTING_STYLE) {
      piece = "\xE2\x80\x98";
      piece_bytes = 3;
      fmt++;
    } else if (c == '\'' && quoting == CURVE_QUOTING_STYLE) {
      piece = "\xE2\x80\x99";
      piece_bytes = 3;
      fmt++;
    } else if (c == '`' && quoting == STRAIGHT_QUOTING_STYLE) {
      piece = "'";
      piece_bytes = 1;
      fmt++;
    } else {
      piece = fmt;
      piece_bytes = 1;
      if ((c & 0xC0) == 0xC0) {
        int n = multibyte_length_by_head(c);
        while (piece_bytes < n && fmt[piece_bytes]) piece_bytes++;
      }
      fmt += piece_bytes;
    }
    if (piece_bytes > room) {
      std::memset(bufptr, 0, room);
      bufptr += room;
      room = 0;
      break;
    }
    std::memcpy(bufptr, piece, piece_bytes);
    bufptr += piece_bytes;
    room -= piece_bytes;
  }

  SAFE_FREE();  // frees the heap scratch and the format copy
  *bufptr = 0;
  return bufptr - buffer;
}

ptrdiff_t esprintf(char *buffer, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  ptrdiff_t n = doprnt(buffer, PTRDIFF_MAX, format, nullptr, ap);
  va_end(ap);
  return n;
}

ptrdiff_t evxprintf(char **buf_ref, ptrdiff_t *bufsize_ref, char *nonheap_buffer, ptrdiff_t bufsize_max,
                    const char *format, va_list ap) {
  for (;;) {
    va_list ap_copy;
    va_copy(ap_copy, ap);
    ptrdiff_t n = doprnt(*buf_ref, *bufsize_ref, format, nullptr, ap_copy);
    va_end(ap_copy);
    if (n < *bufsize_ref - 1) return n;
    // Grow from the current size: xpalloc counts from zero for a null block,
    // which would hand back the same small size forever.
    char *old = *buf_ref != nonheap_buffer ? *buf_ref : static_cast<char *>(xmalloc(1));
    *buf_ref = nonheap_buffer;  // never left pointing at a block being replaced
    if (0 <= bufsize_max && bufsize_max <= *bufsize_ref) {
      xfree(old);
      memory_full(SIZE_MAX);
    }
    *buf_ref = static_cast<char *>(xpalloc(old, bufsize_ref, 1, bufsize_max, 1));
  }
}

ptrdiff_t exprintf(char **buf_ref, ptrdiff_t *bufsize_ref, char *nonheap_buffer, ptrdiff_t bufsize_max,
                   const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  ptrdiff_t n = evxprintf(buf_ref, bufsize_ref, nonheap_buffer, bufsize_max, format, ap);
  va_end(ap);
  return n;
}
