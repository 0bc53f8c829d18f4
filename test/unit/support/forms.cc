// Test support: a tiny reader of forms written as text.

#include "forms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc.h"
#include "eval.h"
#include "lread.h"

namespace {

// Never returns, so the cases in read that call it do not fall through to the next one.
[[noreturn]] void malformed(const char *text, const char *why) {
  std::fprintf(stderr, "forms: %s in: %s\n", why, text);
  std::abort();
}

// A recursive reader with one cursor, p. Each method that reads a form starts with p on its first
// character and leaves it just past the last, so the caller can go straight on.
struct reader {
  const char *text, *p;

  void skip_blanks() {
    for (;;) {
      while (*p == ' ' || *p == '\t' || *p == '\n') p++;
      if (*p != ';') return;
      while (*p && *p != '\n') p++;
    }
  }

  // The end of the text counts as a delimiter, which stops atom there.
  static bool delimiter(char c) { return !c || std::strchr(" \t\n()[]\";'", c); }

  // Tries integer, then float, then symbol, and a number must use up the whole token: 12 is an
  // integer, 1e3 a float, and 1+ a symbol.
  lisp_object atom() {
    const char *start = p;
    while (!delimiter(*p)) p++;
    std::string token(start, p);
    char *end;
    long long n = std::strtoll(token.c_str(), &end, 10);
    if (!token.empty() && *end == 0 && token != "-" && token != "+") return make_fixnum(n);
    double d = std::strtod(token.c_str(), &end);
    // strtod also accepts inf, nan and 0x10; asking for a dot or an e keeps these as symbols.
    if (!token.empty() && *end == 0 && token.find_first_of(".e") != std::string::npos && token != ".")
      return make_float(d);
    return symbol_named(token.c_str());
  }

  lisp_object string() {
    std::string s;
    for (p++; *p != '"'; p++) {
      if (!*p) malformed(text, "unterminated string");
      // The character after a backslash is taken as it stands: \" gives a quote, and \n the letter
      // n, not a newline.
      if (*p == '\\') p++;
      s += *p;
    }
    p++;
    return make_string(s.data(), ptrdiff_t(s.size()));
  }

  lisp_object sequence(char close) {
    lisp_object head = Qnil, last = Qnil;
    for (p++;;) {
      skip_blanks();
      if (*p == close) {
        p++;
        return head;
      }
      if (!*p) malformed(text, "unterminated list");
      // A dot makes a pair only when a delimiter follows, so (a . b) is a pair while (a .5) has a
      // float as its second element. In a vector it is read as an ordinary atom.
      if (close == ')' && *p == '.' && delimiter(p[1])) {
        p++;
        // last is nil until an element has been read, so there is no cell yet whose cdr could be
        // set.
        if (NILP(last)) malformed(text, "dot first in a list");
        XSETCDR(last, read());
        skip_blanks();
        if (*p != ')') malformed(text, "more than one form after a dot");
        p++;
        return head;
      }
      lisp_object cell = Fcons(read(), Qnil);
      if (NILP(last))
        head = cell;
      else
        XSETCDR(last, cell);
      last = cell;
    }
  }

  lisp_object read() {
    skip_blanks();
    switch (*p) {
      case 0: malformed(text, "end of text");
      case ')':
      case ']': malformed(text, "unexpected close");
      case '(': return sequence(')');
      case '[': {
        // Read as a list first, because the vector's length must be known before it is made.
        lisp_object items = sequence(']');
        ptrdiff_t n = 0;
        for (lisp_object t = items; CONSP(t); t = XCDR(t)) n++;
        lisp_object v = make_vector(n, Qnil);
        for (ptrdiff_t i = 0; i < n; i++, items = XCDR(items)) ASET(v, i, XCAR(items));
        return v;
      }
      case '"': return string();
      case '\'':
        p++;
        return Fcons(Qquote, Fcons(read(), Qnil));
      case '#':
        if (p[1] == '\'') {
          p += 2;
          return Fcons(Qfunction, Fcons(read(), Qnil));
        }
        malformed(text, "unknown # syntax");
      default: return atom();
    }
  }
};

}  // namespace

lisp_object symbol_named(const char *name) { return intern(name); }

lisp_object form(const char *text) {
  reader r{text, text};
  lisp_object f = r.read();
  // Trailing blanks and comments are accepted; anything else after the form aborts.
  r.skip_blanks();
  if (*r.p) malformed(text, "more than one form");
  return f;
}

lisp_object eval_text(const char *text, bool lexical) { return Feval(form(text), lexical ? Qt : Qnil); }
