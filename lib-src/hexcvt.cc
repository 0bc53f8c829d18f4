// hexcvt: turns files into the hex dump the editor's hex mode edits, and
// edited dumps back into bytes.  Reads the named files (or standard input)
// and writes standard output; messages go to standard error.

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *progname = "hexcvt";

[[noreturn]] void write_error() {
  std::fprintf(stderr, "%s: write error\n", progname);
  std::exit(1);
}

const char hexdigits[] = "0123456789abcdef";

// The printable text-column character of byte B.
inline char text_char(unsigned char b, bool iso) {
  return (b >= 32 && b <= 126) || (iso && b >= 160) ? char(b) : '.';
}

// Writes the address as at least eight lower-case hex digits.
char *put_address(char *p, uintmax_t addr) {
  char tmp[2 * sizeof addr];
  int n = 0;
  do {
    tmp[n++] = hexdigits[addr & 15];
    addr >>= 4;
  } while (addr != 0);
  while (n < 8)
    tmp[n++] = '0';
  while (n > 0)
    *p++ = tmp[--n];
  return p;
}

}  // namespace

// Writes the dump of IN to OUT, a space after byte I of a line when
// (I & GROUP) == GROUP.  A read error shows in ferror (IN).
void hexcvt_encode(std::FILE *in, std::FILE *out, unsigned group, bool iso) {
  unsigned char buf[16];
  uintmax_t addr = 0;
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, in);
    if (n == 0)
      break;
    // Address, 16 positions of 2 digits and a possible group space, a
    // space, 16 text characters, a newline.
    char line[2 * sizeof addr + 2 + 16 * 3 + 1 + 16 + 1];
    char *p = put_address(line, addr);
    *p++ = ':';
    *p++ = ' ';
    for (unsigned i = 0; i < 16; i++) {
      if (i < n) {
        *p++ = hexdigits[buf[i] >> 4];
        *p++ = hexdigits[buf[i] & 15];
      } else {
        *p++ = ' ';
        *p++ = ' ';
      }
      if ((i & group) == group)
        *p++ = ' ';
    }
    *p++ = ' ';
    for (size_t i = 0; i < n; i++)
      *p++ = text_char(buf[i], iso);
    *p++ = '\n';
    if (fwrite_unlocked(line, 1, size_t(p - line), out) != size_t(p - line))
      write_error();
    addr += 16;
    if (n < sizeof buf)
      break;  // the end of the data: no further read for this file
  }
}

namespace {

inline int hex_value(int c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

// Turns the dump lines of IN (called NAME in messages) back into bytes on
// OUT.  Returns false when a line held a character that is no hex digit
// where one was due; each such line is reported and the rest still read.
bool hexcvt_decode(std::FILE *in, std::FILE *out, const char *name, unsigned group) {
  bool clean = true;
  uintmax_t newlines = 0;  // newlines consumed so far: the current line is one more
  for (;;) {
    int c;
    // The address and its colon, whatever their length.
    do {
      c = getc_unlocked(in);
      if (c == EOF)
        return clean;
      if (c == '\n')
        newlines++;
    } while (c != ' ');

    int last = ' ';
    for (unsigned i = 0; i < 16; i++) {
      int hi = getc_unlocked(in);
      if (hi == EOF)
        return clean;
      last = hi;
      if (hi == ' ')
        break;  // the end of this line's hex part
      if (hex_value(hi) >= 0) {
        int lo = getc_unlocked(in);
        if (lo == EOF)
          return clean;  // a half byte at the end is dropped
        last = lo;
        if (hex_value(lo) >= 0) {
          if (putc_unlocked(hex_value(hi) * 16 + hex_value(lo), out) == EOF)
            write_error();
          if ((i & group) == group) {
            int sep = getc_unlocked(in);
            if (sep == EOF)
              return clean;
            last = sep;
            if (sep == '\n')
              break;  // the line ends early: the next one is not skipped
          }
          continue;
        }
      }
      std::fprintf(stderr, "%s: %s: invalid hex digit on line %ju\n", progname, name,
                   newlines + 1);
      clean = false;
      break;
    }
    if (last != '\n') {
      // The text column, up to and including the newline.
      do {
        c = getc_unlocked(in);
        if (c == EOF)
          return clean;
      } while (c != '\n');
    }
    newlines++;
  }
}

#ifndef HEXCVT_NO_MAIN
int main(int argc, char **argv) {
  if (argc > 0 && argv[0][0])
    progname = argv[0];
  bool decode = false, iso = false;
  unsigned group = 1;
  int i = 1;
  for (; i < argc; i++) {
    const char *a = argv[i];
    if (a[0] != '-' || std::strcmp(a, "-") == 0)
      break;  // the first file
    if (std::strcmp(a, "--") == 0) {
      i++;
      break;
    }
    if (!std::strcmp(a, "-de") || !std::strcmp(a, "-un"))
      decode = true;
    else if (!std::strcmp(a, "-hex"))
      ;  // the only form there is
    else if (!std::strcmp(a, "-iso"))
      iso = true;
    else if (!std::strcmp(a, "-group-by-8-bits"))
      group = 0;
    else if (!std::strcmp(a, "-group-by-16-bits"))
      group = 1;
    else if (!std::strcmp(a, "-group-by-32-bits"))
      group = 3;
    else if (!std::strcmp(a, "-group-by-64-bits"))
      group = 7;
    else {
      std::fprintf(stderr, "%s: invalid switch: \"%s\".\n", progname, a);
      std::fprintf(stderr, "usage: %s [-de] [-iso]\n", progname);
      return 1;
    }
  }

  static char outbuf[1 << 16];
  std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
  int status = 0;
  bool use_stdin = i >= argc;
  for (; use_stdin || i < argc; i++) {
    const char *name = use_stdin ? "-" : argv[i];
    std::FILE *in = stdin;
    if (std::strcmp(name, "-") != 0) {
      in = std::fopen(name, decode ? "r" : "rb");
      if (!in) {
        std::perror(name);
        status = 1;
        continue;
      }
      static char inbuf[1 << 16];
      std::setvbuf(in, inbuf, _IOFBF, sizeof inbuf);
    }
    if (!decode)
      hexcvt_encode(in, stdout, group, iso);
    else if (!hexcvt_decode(in, stdout, name, group))
      status = 1;
    if (std::ferror(in) || (in != stdin && std::fclose(in) != 0)) {
      std::fprintf(stderr, "%s: read error\n", progname);
      status = 1;
    }
    if (use_stdin)
      break;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::fclose(stdout) != 0)
    write_error();
  return status;
}
#endif
