// The thin layer over the terminfo library: the pad character and motion
// strings the library reads, and copies of everything it returns, since its
// own storage changes with the next entry looked up.

#include "terminfo.h"

#include <ncursesw/term.h>  // by its folder: our own term.h shadows the bare name
#include <ncursesw/termcap.h>

#include <cstdlib>
#include <cstring>

#include "object.h"

// The library reads these as its own: defined here, they are the ones it
// uses.  Weak, so that where the library's archive is linked in, its own
// definitions are the single copy that both use.
[[gnu::weak]] char PC;
[[gnu::weak]] char *UP;
[[gnu::weak]] char *BC;

// Whether the entry last looked up has xon/xoff flow control: such a
// terminal holds output back itself, so the delays its strings ask for
// (all but the mandatory ones, marked with a slash) are left out.
static bool drop_delays;

static char *copy(const char *s) {
  if (!s) return nullptr;
  char *c = strdup(s);
  if (!drop_delays || !c) return c;
  char *to = c;
  for (const char *from = c; *from;) {
    const char *close = from[0] == '$' && from[1] == '<' ? std::strchr(from, '>') : nullptr;
    if (close && !std::memchr(from, '/', size_t(close - from))) {
      from = close + 1;
      continue;
    }
    *to++ = *from++;
  }
  *to = 0;
  return c;
}

int term_getent(const char *type) {
  int found = tgetent(nullptr, type);
  drop_delays = found > 0 && tgetflag("xo") > 0;
  return found;
}

char *term_getstr(const char *cap) {
  // A null area leaves the string in the library's storage, so nothing overflows.
  return copy(tgetstr(cap, nullptr));
}

bool term_getflag(const char *cap) { return tgetflag(cap) > 0; }

int term_getnum(const char *cap) { return tgetnum(cap); }

char *term_tigetstr(const char *name) {
  char *s = tigetstr(name);
  return s == reinterpret_cast<char *>(-1) ? nullptr : copy(s);
}

int term_tigetflag(const char *name) { return tigetflag(name); }

char *term_tgoto(const char *s, int col, int row) { return s ? copy(tgoto(s, col, row)) : nullptr; }

void term_tputs(const char *s, int affcnt, int (*outc)(int)) {
  if (s) tputs(s, affcnt, outc);
}

char *tparam(const char *string, char *outstring, int len, int arg1, int arg2, int arg3, int arg4) {
  if (outstring || len != 0) rerid_abort(__FILE__, __LINE__, "tparam given a buffer");
  return copy(tparm(string, long(arg1), long(arg2), long(arg3), long(arg4), 0L, 0L, 0L, 0L, 0L));
}
