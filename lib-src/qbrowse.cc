// qbrowse: reads C++ sources and writes the class database the editor's
// browser reads back with its Lisp reader.  A hand-written scanner feeds a
// forgiving recogniser that picks declarations out by their shape, so any
// input yields a result; this file owns the scanner, the recogniser, the
// in-memory tables, the command line and the database format.

#include <getopt.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#ifndef RERID_VERSION
#define RERID_VERSION "unknown"
#endif

// ---------------------------------------------------------------------------
// Tokens

enum : int {
  // Single-character tokens are their own byte value and 0 is the end of input, so named tokens
  // start at 256. The first group ends with RSHIFT at 285 and ASM takes 286, which leaves no gap.
  // token_names is indexed by t - CSTRING and init_scanner loops from ASM to FINAL, so a token
  // added here needs its spelling at the same place in that array.
  CSTRING = 256, CCHAR, CINT, CFLOAT, ELLIPSIS, LSHIFTEQ, RSHIFTEQ, ARROWSTAR,
  IDENT, DIVASGN, INC, ADDASGN, DEC, ARROW, SUBASGN, MULASGN, MODASGN, LOR,
  ORASGN, LAND, ANDASGN, XORASGN, POINTSTAR, DCOLON, EQ, NE, LE, LSHIFT, GE,
  RSHIFT,
  ASM = 286, AUTO, BREAK, CASE, CATCH, CHAR, CLASS, CONST, CONTINUE, DEFAULT,
  DELETE, DO, DOUBLE, ELSE, ENUM, EXTERN, FLOAT, FOR, FRIEND, GOTO, IF, INLINE,
  INT, LONG, NEW, OPERATOR, PRIVATE, PROTECTED, PUBLIC, REGISTER, RETURN, SHORT,
  SIGNED, SIZEOF, STATIC, STRUCT, SWITCH, TEMPLATE, THIS, THROW, TRY, TYPEDEF,
  UNION, UNSIGNED, VIRTUAL, VOID, VOLATILE, WHILE, MUTABLE, BOOL, TRUE, FALSE,
  SIGNATURE, NAMESPACE, EXPLICIT, TYPENAME, CONST_CAST, DYNAMIC_CAST,
  REINTERPRET_CAST, STATIC_CAST, TYPEID, USING, WCHAR, FINAL
};

// Parallel to the token enum. From "asm" on, these strings are also the spellings that
// init_scanner enters as keywords, and operator_name builds member names from them, so they are
// more than diagnostic text.
static const char *const token_names[] = {
  "string constant", "char constant", "int constant", "floating constant", "...",
  "<<=", ">>=", "->*", "identifier", "/=", "++", "+=", "--", "->", "-=", "*=",
  "%=", "||", "|=", "&&", "&=", "^=", ".*", "::", "==", "!=", "<=", "<<", ">=",
  ">>",
  "asm", "auto", "break", "case", "catch", "char", "class", "const", "continue",
  "default", "delete", "do", "double", "else", "enum", "extern", "float", "for",
  "friend", "goto", "if", "inline", "int", "long", "new", "operator", "private",
  "protected", "public", "register", "return", "short", "signed", "sizeof",
  "static", "struct", "switch", "template", "this", "throw", "try", "typedef",
  "union", "unsigned", "virtual", "void", "volatile", "while", "mutable", "bool",
  "true", "false", "signature", "namespace", "explicit", "typename",
  "const_cast", "dynamic_cast", "reinterpret_cast", "static_cast", "typeid",
  "using", "wchar_t", "final",
};

// Member and class flags.
enum : int {
  // The flags of a member or class are written to the database as one decimal number, so these bit
  // values are part of the file format.
  F_VIRTUAL = 0x1, F_INLINE = 0x2, F_CONST = 0x4, F_PURE = 0x8, F_MUTABLE = 0x10,
  F_TEMPLATE = 0x20, F_EXPLICIT = 0x40, F_THROW = 0x80, F_EXTERNC = 0x100,
  F_DEFINE = 0x200
};

// Storage kinds; they choose a member list.
enum { SC_UNKNOWN, SC_MEMBER, SC_STATIC, SC_FRIEND, SC_TYPE };

// Written to the database as numbers. The parser passes visibility around as the tokens PUBLIC,
// PROTECTED and PRIVATE, and add_member_decl does the conversion.
enum { V_PUBLIC, V_PROTECTED, V_PRIVATE };

const int TABLE_SIZE = 1001;
const size_t READ_CHUNK = 100 * 1024;

// ---------------------------------------------------------------------------
// Records

struct sym;

// A member is on two chains at once: the name-sorted list of its class, which the database dump
// follows, and a hash bucket shared by the members of all classes, which find_member follows.
struct member {
  member *next;         // in its sorted list
  member *anext;        // in its member_table bucket
  // Points at the list head inside the owning sym, so this one pointer identifies both the class
  // and the kind of member. find_member relies on that to tell apart equal names in the shared
  // buckets.
  member **list;        // the list it belongs to
  // A function with an empty parameter list, or just (void), also hashes to 0. Functions and
  // variables stay apart because they are kept in different lists, not because of this value.
  unsigned param_hash;  // 0 for non-functions
  int vis;
  int flags;
  // The place of the declaration. A null filename means that the member was declared in the same
  // file as its class; see add_member_decl.
  char *regexp, *filename;
  unsigned pos;
  // The place of the definition. A null def_filename means either that no definition was seen or
  // that it lies in the class's sfilename.
  char *def_regexp, *def_filename;
  unsigned def_pos;
  char *name;
};

// One edge of the inheritance graph. add_subclass makes them in pairs, one on the base's subs and
// one on the subclass's supers.
struct link {
  sym *s;
  link *next;
};

// A class, struct or union, or a namespace.
struct sym {
  int flags;
  sym *next;  // in its class_table bucket, or in the namespace list
  // subs is kept sorted by name, and supers has the newest first. A class whose supers is null is
  // a root of the dumped forest.
  link *subs, *supers;
  member *vars, *fns, *static_vars, *static_fns, *friends, *types;
  char *regexp;
  unsigned pos;
  // filename is the file with the class body, and sfilename is the file of the first member
  // definition seen. Members store their own file name just where it differs from these.
  char *filename, *sfilename;
  sym *namesp;   // enclosing namespace or class
  bool on_path;  // on the current path of a walk down the subclass trees
  char *name;
};

struct alias {
  alias *next;
  sym *namesp;                // where the alias was declared
  // A separately allocated vector, because the alias itself comes from zeroed raw memory and no
  // destructor runs for it. free_tables deletes it before the alias goes.
  std::vector<sym *> *targets;  // the namespaces it names, outermost first
  char *name;
};

struct keyword {
  // Not copied: the names entered by init_scanner are string literals that outlive the table.
  const char *name;
  int tk;
  keyword *next;
};

// ---------------------------------------------------------------------------
// Settings and state

static bool f_append, f_verbose, f_very_verbose;
static bool f_structs = true, f_regexps = true, f_nested_classes = true;
// Both lengths are in source characters, counted before regexp_at adds its escaping backslashes.
static int min_regexp = 5, max_regexp = 50;
// A byte offset into the input. A negative value turns the printing in print_info off.
static long info_position = -1;

static char *inbuffer;
static size_t inbuffer_size;
// Stands just after the current token, since the parser looks one token ahead. Positions and
// regexps are therefore measured to the end of the current token.
static const char *in;  // the scanner's position in inbuffer
static int yyline = 1;
static int tk = -1;  // the current token; -1 before the first
// The text of the last identifier or keyword scanned. The next one overwrites it, and so does a
// "#define" passed on the way to the next token, so a name must be copied before advance() is
// called.
static char *yytext;
static size_t yytext_size;
// The value of the last integer constant. parm_list reads it to recognise the "= 0" of a pure
// virtual function.
static unsigned long yyival;
// Points into inbuffer instead of holding a copy, so it is good just until the next file is read.
static const char *string_start;  // just after the opening quote
static size_t string_len;

// Records keep this pointer itself, so process_file sets it to a copy that lives as long as the
// tables do.
static const char *filename = "command line";  // for records and diagnostics

static keyword *keyword_table[TABLE_SIZE];
static sym *class_table[TABLE_SIZE];
static member *member_table[TABLE_SIZE];
static alias *namespace_alias_table[TABLE_SIZE];
static sym *all_namespaces;
// Null at file level. add_sym uses it as the scope of a class when no enclosing class is given.
static sym *current_namespace;
// Holds the values to restore, not the namespaces entered. Entering one from file level therefore
// pushes a null pointer.
static std::vector<sym *> namespace_stack;
static sym *global_symbols;

// Set by parm_list and read by read_signature, which ends a constructor's regexp here.
static const char *parm_end;

// Blocks (namespaces, extern "C", class bodies) are recognised recursively;
// deeper ones are skipped whole, so no input can exhaust the machine stack.
const int MAX_NESTING = 1000;
static int nesting;
  // just after the last parameter list's ')'

// The --position-info state: what was recorded last, and how.
static int info_where;
static sym *info_cls;
static member *info_member;

// Every allocation is kept here, so that a run (or a fuzzing input) can
// release all of it at once.  Never destroyed, so that what it holds stays
// reachable to the end.
static std::vector<void *> &allocations = *new std::vector<void *>;

// ---------------------------------------------------------------------------
// Diagnostics and allocation

static void yyerror(const char *format, const char *arg = nullptr) {
  fprintf(stderr, "%s:%d: ", filename, yyline);
  fprintf(stderr, format, arg);
  fputc('\n', stderr);
}

// Also installed by main as the new handler, so a failed allocation inside a std container ends
// the program in the same way as one in xmalloc.
[[noreturn]] static void out_of_memory() {
  yyerror("out of memory");
  exit(1);
}

static void *xmalloc(size_t n) {
  // malloc(0) may return null, which would be mistaken for a lack of memory, so at least one byte
  // is requested.
  void *p = malloc(n ? n : 1);
  if (!p) out_of_memory();
  allocations.push_back(p);
  return p;
}

// For the two growing buffers, which are released on their own.
static void *xrealloc(void *old, size_t n) {
  void *p = realloc(old, n);
  if (!p) out_of_memory();
  return p;
}

static char *xstrdup(const char *s) {
  size_t n = strlen(s) + 1;
  return static_cast<char *>(memcpy(xmalloc(n), s, n));
}

// Records start out as all zero bytes: null pointers, no flags, zero positions. No constructor or
// destructor runs, so T must hold nothing that needs one.
template <class T> static T *xnew() {
  return static_cast<T *>(memset(xmalloc(sizeof(T)), 0, sizeof(T)));
}

// Shifts the sum left and xors in the next byte. For "ab", 97 becomes 194, and 194 ^ 98 gives 160.
// parm_list mixes tokens in the same way, so these values serve for names and signatures alike.
static unsigned name_hash(const char *s) {
  unsigned h = 0;
  for (; *s; s++) h = (h << 1) ^ static_cast<unsigned char>(*s);
  return h;
}

static unsigned bucket(const char *s) { return name_hash(s) % TABLE_SIZE; }

static bool streq(const char *a, const char *b) { return strcmp(a, b) == 0; }

// ---------------------------------------------------------------------------
// Scanner

static bool is_ident(int c) { return isascii(c) && (isalnum(c) || c == '_'); }
static bool is_digit(int c) { return c >= '0' && c <= '9'; }
static bool is_octal(int c) { return c >= '0' && c <= '7'; }
static bool is_hex(int c) { return isascii(c) && isxdigit(c); }

// Bytes passed over between tokens without a word.
static bool is_skipped(int c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || (c >= 1 && c <= 8) ||
         (c >= 13 && c <= 31) || c == '$' || c == '@' || c == '`' || c >= 127;
}

const char *token_string(int t) {
  if (t == 0) return "EOF";
  if (t >= CSTRING && t <= FINAL) return token_names[t - CSTRING];
  if (t > 0 && t < 255) {
    // One small string per character, so a returned pointer keeps its text when another token is
    // spelled. The second byte stays 0 from static initialisation.
    static char one[256][2];
    one[t][0] = char(t);
    return one[t];
  }
  return "???";
}

static void insert_keyword(const char *name, int t) {
  keyword *k = xnew<keyword>();
  unsigned b = bucket(name);
  k->name = name;
  k->tk = t;
  k->next = keyword_table[b];
  keyword_table[b] = k;
}

static void init_scanner() {
  // SIGNATURE has a token number and a spelling but is not entered, so the word "signature" in a
  // source scans as an ordinary identifier.
  for (int t = ASM; t <= FINAL; t++)
    if (t != SIGNATURE) insert_keyword(token_names[t - CSTRING], t);
  // The word forms yield the same tokens as the symbols. "operator and" is therefore recorded as
  // "operator &&" and matches a definition written either way.
  static const struct { const char *name; int t; } alternatives[] = {
    {"and", LAND}, {"and_eq", ANDASGN}, {"bitand", '&'}, {"bitor", '|'},
    {"compl", '~'}, {"not", '!'}, {"not_eq", NE}, {"or", LOR},
    {"or_eq", ORASGN}, {"xor", '^'}, {"xor_eq", XORASGN},
  };
  for (auto &a : alternatives) insert_keyword(a.name, a.t);
  yytext_size = 256;
  yytext = static_cast<char *>(xrealloc(nullptr, yytext_size));
  yytext[0] = 0;
}

// Any word that is not in the table is an IDENT; the caller finds its spelling in yytext.
static int lookup_keyword(const char *s) {
  for (keyword *k = keyword_table[bucket(s)]; k; k = k->next)
    if (streq(k->name, s)) return k->tk;
  return IDENT;
}

// The offset just after the current token, counted in bytes from the start of the file.
static unsigned position() { return unsigned(in - inbuffer); }

// A block comment, IN just after its opening "/*"; end of input ends it.
static void skip_block_comment() {
  for (;;) {
    char c = *in;
    if (!c) return;
    in++;
    // Newlines are counted wherever text is passed over, here and in the literals and directives,
    // because yyline is what diagnostics report.
    if (c == '\n') yyline++;
    else if (c == '*' && *in == '/') {
      in++;
      return;
    } else if (c == '\\' && *in) {
      if (*in == '\n') yyline++;
      in++;
    }
  }
}

// A string or character literal, IN just after its opening QUOTE.
static int scan_literal(char quote) {
  const char *what = quote == '"' ? "string" : "character";
  string_start = in;
  const char *end;
  for (;;) {
    char c = *in;
    // Taken before the character is consumed, so that at the closing quote END excludes it from
    // string_len.
    end = in;
    if (!c) break;  // the literal ends with the input
    in++;
    if (c == quote) break;
    // The character after a backslash is consumed with it, which keeps an escaped quote from
    // ending the literal.
    if (c == '\\') {
      c = *in;
      if (!c) {
        std::string m = std::string("EOF in ") + what + " constant";
        yyerror("%s", m.c_str());
        break;
      }
      in++;
      // Up to three octal digits are passed after "\0", and below up to two hex digits after "\x".
      // The value is not needed, just the place where the literal ends.
      if (c == '0') {
        for (int i = 0; i < 3 && is_octal(*in); i++) in++;
      } else if (c == 'x') {
        for (int i = 0; i < 2 && is_hex(*in); i++) in++;
      } else if (c == '\n') {
        yyline++;
      }
    } else if (c == '\n') {
      std::string m = std::string("newline in ") + what + " constant";
      yyerror("%s", m.c_str());
      yyline++;
    }
  }
  string_len = size_t(end - string_start);
  return quote == '"' ? CSTRING : CCHAR;
}

// A raw string, IN just after R".
static int scan_raw_string() {
  const char *delim = in;
  while (*in && *in != '(' && *in != '"') {
    if (*in == '\n') yyline++;
    in++;
  }
  if (!*in) {
    yyerror("unterminated c++11 rstring");
    return CSTRING;
  }
  if (*in == '"') {
    in++;
    yyerror("malformed c++11 rstring");
    return CSTRING;
  }
  // The delimiter is whatever stands between the quote and the parenthesis. R"x(a)b)x" has the
  // delimiter "x", so the first ')' does not match and the contents are a)b.
  size_t dlen = size_t(in - delim);
  in++;
  string_start = in;
  for (;;) {
    char c = *in;
    if (!c) {
      yyerror("unterminated c++11 rstring");
      string_len = size_t(in - string_start);
      return CSTRING;
    }
    in++;
    // strncmp stops at the NUL that ends the buffer. When it reports a match, DLEN real characters
    // follow, so reading in[dlen] stays inside the buffer.
    if (c == '\n') yyline++;
    else if (c == ')' && strncmp(in, delim, dlen) == 0 && in[dlen] == '"') {
      // IN is already past the ')', so one is taken off to leave the parenthesis out of the
      // contents.
      string_len = size_t(in - 1 - string_start);
      in += dlen + 1;
      return CSTRING;
    }
  }
}

// FIRST has already been consumed and chooses the form: '.' a fraction, "0x" hex, another leading
// 0 octal, else decimal. "0x1F" gives 31 and "017" gives 15. A value too large wraps around, as
// unsigned arithmetic does.
static int scan_number(char first) {
  int result = CINT;
  yyival = 0;
  if (first == '.') {
    result = CFLOAT;
  } else if (first == '0' && (*in == 'x' || *in == 'X')) {
    in++;
    for (; is_hex(*in); in++)
      yyival = yyival * 16 + unsigned(isdigit(*in) ? *in - '0' : tolower(*in) - 'a' + 10);
  } else if (first == '0') {
    for (; is_octal(*in); in++) yyival = yyival * 8 + unsigned(*in - '0');
  } else {
    yyival = unsigned(first - '0');
    for (; is_digit(*in); in++) yyival = yyival * 10 + unsigned(*in - '0');
  }
  // An integer followed by a point turns into a CFLOAT. parm_list tests for CINT as well as the
  // value, so "= 0.5" is not taken for a pure virtual mark although yyival is 0 there.
  if (result == CINT && *in == '.') {
    in++;
    result = CFLOAT;
  }
  if (result == CFLOAT) {
    while (is_digit(*in)) in++;
    if (*in == 'e' || *in == 'E') {
      in++;
      if (*in == '+' || *in == '-') in++;
      while (is_digit(*in)) in++;
    }
  }
  while (isascii(*in) && isalpha(*in)) in++;  // suffixes
  return result;
}

// START is the first character, which yylex has already stepped over, so IN is moved back to it.
// When no identifier stands there yytext becomes empty, which scan_directive uses to notice a
// missing macro name.
static void scan_identifier(const char *start) {
  in = start;
  size_t n = 0;
  while (is_ident(*in)) {
    // Keeps one byte free for the final NUL. Doubling from 256 means that a 300-character name
    // costs a single reallocation, to 512.
    if (n + 1 >= yytext_size) {
      yytext_size *= 2;
      yytext = static_cast<char *>(xrealloc(yytext, yytext_size));
    }
    yytext[n++] = *in++;
  }
  yytext[n] = 0;
}

// Declared ahead because the scanner itself records macros, before the parser sees any token.
static member *add_member_defn(sym *cls, const char *name, char *regexp, unsigned pos,
                               unsigned hash, bool var, int sc, int flags);
static char *matching_regexp();

// A preprocessor line, IN just after its '#': "#define" names are
// recorded as macros; nothing else of a directive is read.
static void scan_directive() {
  while (*in == ' ' || *in == '\t') in++;
  // The directive word is compared in place and not scanned into yytext. Conditionals are not
  // evaluated, so the parser sees the branches of an "#if" one after the other.
  const char *d = in;
  while (is_ident(*in)) in++;
  if (in - d == 6 && strncmp(d, "define", 6) == 0) {
    while (*in == ' ' || *in == '\t') in++;
    // After this IN is just past the macro name, so the regexp taken next ends with the name.
    // Macros are filed among the friends of the global symbol and marked F_DEFINE.
    scan_identifier(in);
    if (*yytext)
      add_member_defn(global_symbols, yytext, matching_regexp(), position(), 0, true,
                      SC_FRIEND, F_DEFINE);
  }
  for (;;) {
    char c = *in;
    if (!c) return;
    in++;
    if (c == '\n') {
      yyline++;
      return;
    }
    // A backslash takes the next character with it, so an escaped newline continues the directive
    // on the next line.
    if (c == '\\' && *in) {
      if (*in == '\n') yyline++;
      in++;
    } else if (c == '/' && *in == '*') {
      // A block comment may run over several lines without ending the directive, so it is passed
      // whole.
      in++;
      skip_block_comment();
    } else if (c == '/' && *in == '/') {
      while (*in && *in != '\n') in++;
    } else if (c == '"') {
      while (*in && *in != '"') {
        // The test of in[1] keeps a backslash at the very end of the input from carrying IN past
        // the final NUL.
        if (*in == '\\' && in[1]) in++;
        if (*in == '\n') yyline++;
        in++;
      }
      if (*in) in++;
    }
  }
}

// The operator starting with C (already read), by longest match.
static int scan_operator(char c) {
  // Consumes the next character just when it is the wanted one, so a failed test leaves IN in
  // place for the next alternative.
  auto next = [](char want) {
    if (*in != want) return false;
    in++;
    return true;
  };
  switch (c) {
    case '!': return next('=') ? int(NE) : '!';
    case '%': return next('=') ? int(MODASGN) : '%';
    case '&': return next('&') ? int(LAND) : next('=') ? int(ANDASGN) : '&';
    case '*': return next('=') ? int(MULASGN) : '*';
    case '+': return next('+') ? int(INC) : next('=') ? int(ADDASGN) : '+';
    case '-':
      if (next('-')) return DEC;
      if (next('=')) return SUBASGN;
      // Two steps of lookahead: "->" is settled first and then extended to "->*" if a star
      // follows.
      if (next('>')) return next('*') ? int(ARROWSTAR) : ARROW;
      return '-';
    case '.':
      if (next('*')) return POINTSTAR;
      // Two points without a third are reported and still returned as ELLIPSIS, so parsing goes on
      // as if "..." had been written.
      if (*in == '.') {
        in++;
        if (!next('.')) yyerror("invalid token '..' ('...' assumed)");
        return ELLIPSIS;
      }
      return '.';
    case '/': return next('=') ? int(DIVASGN) : '/';
    case ':': return next(':') ? int(DCOLON) : ':';
    case '<':
      if (next('<')) return next('=') ? int(LSHIFTEQ) : LSHIFT;
      return next('=') ? int(LE) : '<';
    case '=': return next('=') ? int(EQ) : '=';
    case '>':
      if (next('>')) return next('=') ? int(RSHIFTEQ) : RSHIFT;
      return next('=') ? int(GE) : '>';
    case '^': return next('=') ? int(XORASGN) : '^';
    case '|': return next('|') ? int(LOR) : next('=') ? int(ORASGN) : '|';
    // Brackets, commas, semicolons and the like stand for themselves. The cast keeps the result
    // positive, apart from the named tokens at 256 and up.
    default: return static_cast<unsigned char>(c);
  }
}

// The order of the tests matters. Comments must be tried before '/' as an operator, R followed by
// a quote before identifiers, and a point followed by a digit before the point operators.
int yylex() {
  for (;;) {
    char c = *in;
    // The input has no separate length, so a NUL byte inside a file ends it there.
    if (!c) return 0;  // IN stays on the NUL: every later call sees the end too
    in++;
    int u = static_cast<unsigned char>(c);
    if (c == '\n') {
      yyline++;
    } else if (is_skipped(u)) {
    } else if (c == '\\') {
      // A backslash outside literals is dropped together with the next character, which joins
      // continued lines.
      if (*in == '\n') yyline++;
      if (*in) in++;
    } else if (c == '/' && *in == '/') {
      while (*in && *in != '\n') in++;
    } else if (c == '/' && *in == '*') {
      in++;
      skip_block_comment();
    } else if (c == '"' || c == '\'') {
      return scan_literal(c);
    } else if (c == 'R' && *in == '"') {
      in++;
      return scan_raw_string();
    } else if (c == '#') {
      scan_directive();
    } else if (is_digit(u) || (c == '.' && is_digit(*in))) {
      return scan_number(c);
    } else if (is_ident(u)) {
      scan_identifier(in - 1);
      return lookup_keyword(yytext);
    } else {
      return scan_operator(c);
    }
  }
}

static void advance() { tk = yylex(); }

// ---------------------------------------------------------------------------
// Skipping

int skip_to(int token) {
  while (tk != token && tk != 0) advance();
  // If TOKEN is already current nothing is consumed. The result is TOKEN or 0, and TOKEN itself is
  // left for the caller.
  return tk;
}

static int skip_to_either(int a, int b) {
  while (tk != a && tk != b && tk != 0) advance();
  return tk;
}

// Reads up to and including the closer matching the current token.  In
// angle brackets ">>" closes two levels, as it does in template arguments.
void skip_matching() {
  // The current token must be an opening bracket; anything else aborts the program, so callers
  // test tk first.
  int open = tk, close;
  switch (open) {
    case '(': close = ')'; break;
    case '<': close = '>'; break;
    case '[': close = ']'; break;
    case '{': close = '}'; break;
    default: abort();
  }
  for (int depth = 1;;) {
    advance();
    if (tk == 0) return;
    // Only the bracket kind that was opened is counted; the other kinds inside pass as ordinary
    // tokens.
    if (tk == open) depth++;
    else if (tk == close) depth--;
    else if (open == '<' && tk == RSHIFT) depth -= 2;
    if (depth <= 0) break;
  }
  // Steps past the closer, so the caller continues with the token after the bracketed part. At the
  // end of input the function has returned above with tk still 0.
  advance();
}

// Recognises the block at the current '{' with FN, or skips it when too deep.
template <class F> static void nested_block(F fn) {
  if (nesting >= MAX_NESTING) {
    skip_matching();
    return;
  }
  nesting++;
  fn();
  nesting--;
}

// Passes an initializer (or what is read like one) up to ',' or ';'.
static void skip_initializer() {
  // Passes the token that led here, such as '=', without looking at it.
  advance();
  // Stopping at '}' keeps an unfinished initializer from running out of the enclosing block.
  // Brackets are skipped whole, so in "a = f(1, 2), b" the comma inside the call does not end it.
  while (tk != ',' && tk != ';' && tk != '}' && tk != 0) {
    if (tk == '(' || tk == '[' || tk == '{') skip_matching();
    else advance();
  }
}

// ---------------------------------------------------------------------------
// Search regexps

// The text before AT, from a line start, escaped for a Lisp string.
static char *regexp_at(const char *at) {
  // With regexps turned off the records hold null, which putstr writes as "()".
  if (!f_regexps) return nullptr;
  const char *s = at;
  while (s > inbuffer && s[-1] != '\n') s--;
  // Too little text on the line would match in too many places, so whole earlier lines are added
  // until the minimum is met or the buffer begins. The result may therefore contain newlines.
  while (at - s < min_regexp && s > inbuffer) {
    s--;
    while (s > inbuffer && s[-1] != '\n') s--;
  }
  // Keeps the end of the text, nearest the name. With the default of 50, 60 characters before AT
  // are cut to the last 48. The clamp to 0 keeps s from being placed beyond AT when the maximum is
  // below 2.
  long keep = max_regexp - 2;
  if (keep < 0) keep = 0;
  if (at - s > keep) s = at - keep;
  std::string r;
  for (; s < at; s++) {
    // Escaped here once, so dump code must pass these strings to putstr with escaped set to true,
    // or the backslashes would be doubled.
    if (*s == '\\' || *s == '"') r += '\\';
    r += *s;
  }
  return xstrdup(r.c_str());
}

static char *matching_regexp() { return regexp_at(in); }

// ---------------------------------------------------------------------------
// Classes, namespaces and members

sym *add_sym(const char *name, sym *nested_in) {
  // Finds the class or creates an empty record for it. A class named first as a base or a
  // qualifier thus gets a record with no position, which class_definition fills in when it meets
  // the body.
  sym *scope = nested_in ? nested_in : current_namespace;
  unsigned b = bucket(name);
  for (sym *s = class_table[b]; s; s = s->next)
    if (streq(s->name, name)) {
      if (!s->namesp && !scope) return s;
      // Compares the name of the immediate scope, not its identity or the chain above it. Classes
      // of equal name in equally named scopes share one record, also across files.
      if (s->namesp && scope && streq(s->namesp->name, scope->name)) return s;
    }
  sym *s = xnew<sym>();
  s->name = xstrdup(name);
  s->namesp = scope;
  s->next = class_table[b];
  class_table[b] = s;
  if (f_very_verbose) printf("\t%s\n", name);
  return s;
}

static member **member_list(sym *cls, bool var, int sc) {
  switch (sc) {
    case SC_FRIEND: return &cls->friends;
    case SC_TYPE: return &cls->types;
    case SC_STATIC: return var ? &cls->static_vars : &cls->static_fns;
    // SC_UNKNOWN lands here too, so a global function without "static" is filed in fns.
    default: return var ? &cls->vars : &cls->fns;
  }
}

// The hash must match as well as the name, so overloads are separate members. For variables and
// types both hashes are 0.
member *find_member(sym *cls, const char *name, bool var, int sc, unsigned hash) {
  member **list = member_list(cls, var, sc);
  for (member *m = member_table[bucket(name)]; m; m = m->anext)
    if (m->list == list && m->param_hash == hash && streq(m->name, name)) return m;
  return nullptr;
}

member *add_member(sym *cls, const char *name, bool var, int sc, unsigned hash) {
  member *m = xnew<member>();
  m->name = xstrdup(name);
  m->param_hash = hash;
  m->list = member_list(cls, var, sc);
  // Sorted insertion by name. The comparison is strict, so a new overload goes in front of those
  // already there. Nothing checks for duplicates; callers try find_member first.
  member **p = m->list;
  while (*p && strcmp((*p)->name, name) < 0) p = &(*p)->next;
  m->next = *p;
  *p = m;
  unsigned b = bucket(name);
  m->anext = member_table[b];
  member_table[b] = m;
  return m;
}

member *add_member_decl(sym *cls, const char *name, char *regexp, unsigned pos, unsigned hash,
                        bool var, int sc, int access, int flags) {
  member *m = find_member(cls, name, var, sc, hash);
  if (!m) m = add_member(cls, name, var, sc, hash);
  // The name is stored just when it differs from the file of the class. Records of the global
  // symbol, which has no class body, carry the file name themselves.
  if (!cls->filename || !streq(cls->filename, filename)) m->filename = const_cast<char *>(filename);
  m->regexp = regexp;
  m->pos = pos;
  // A repeated declaration overwrites place and flags, so the latest one stands. add_member_defn
  // instead adds its flags to those already present.
  m->flags = flags;
  // ACCESS is a token, not a V_ value, and anything other than PROTECTED and PRIVATE counts as
  // public.
  m->vis = access == PROTECTED ? V_PROTECTED : access == PRIVATE ? V_PRIVATE : V_PUBLIC;
  info_where = 2;
  info_cls = cls;
  info_member = m;
  return m;
}

static member *add_member_defn(sym *cls, const char *name, char *regexp, unsigned pos,
                               unsigned hash, bool var, int sc, int flags) {
  member *m;
  // Outside the class, "A::x" does not show whether x is static. The instance list is tried first,
  // then the static one, and a member seen in neither is added as an instance member.
  if (sc == SC_UNKNOWN) {
    m = find_member(cls, name, var, SC_MEMBER, hash);
    if (!m) m = find_member(cls, name, var, SC_STATIC, hash);
    if (!m) m = add_member(cls, name, var, SC_MEMBER, hash);
  } else {
    m = find_member(cls, name, var, sc, hash);
    if (!m) m = add_member(cls, name, var, sc, hash);
  }
  // The file of the first definition becomes the class's sfilename. It is set before the
  // comparison, so that first member needs no file name of its own.
  if (!cls->sfilename) cls->sfilename = const_cast<char *>(filename);
  if (!streq(filename, cls->sfilename)) m->def_filename = const_cast<char *>(filename);
  m->def_regexp = regexp;
  m->def_pos = pos;
  m->flags |= flags;
  info_where = 1;
  info_cls = cls;
  info_member = m;
  return m;
}

void add_global_decl(const char *name, char *regexp, unsigned pos, unsigned hash, bool var,
                     int sc, int flags) {
  // Keeps the first declaration of a global function, where add_member_decl alone would replace
  // its place with that of each later prototype.
  if (!find_member(global_symbols, name, var, sc, hash))
    add_member_decl(global_symbols, name, regexp, pos, hash, var, sc, PUBLIC, flags);
}

// Namespaces are kept in their own list and not in class_table, so dump_roots does not write them
// as classes. They show up in the database as the scope text of their classes.
static sym *make_namespace(const char *name, sym *context) {
  sym *ns = xnew<sym>();
  ns->name = xstrdup(name);
  ns->namesp = context;
  ns->next = all_namespaces;
  all_namespaces = ns;
  return ns;
}

static sym *check_namespace(const char *name, sym *context) {
  // The context is compared as a pointer, so namespaces of the same name in different parents are
  // distinct.
  for (sym *ns = all_namespaces; ns; ns = ns->next)
    if (ns->namesp == context && streq(ns->name, name)) return ns;
  return nullptr;
}

static sym *find_or_make_namespace(const char *name, sym *context) {
  sym *ns = check_namespace(name, context);
  return ns ? ns : make_namespace(name, context);
}

static void push_namespace(sym *ns) {
  namespace_stack.push_back(current_namespace);
  current_namespace = ns;
}

void enter_namespace(const char *name) {
  push_namespace(find_or_make_namespace(name, current_namespace));
}

void leave_namespace() {
  // An unmatched call leaves the current namespace as it is.
  if (namespace_stack.empty()) return;
  current_namespace = namespace_stack.back();
  namespace_stack.pop_back();
}

static alias *find_alias(const char *name, sym *context) {
  for (alias *a = namespace_alias_table[bucket(name)]; a; a = a->next)
    if (a->namesp == context && streq(a->name, name)) return a;
  return nullptr;
}

static void register_namespace_alias(const char *name, std::vector<sym *> &targets) {
  // The first alias of that name in the current namespace stays; a later one is ignored.
  if (find_alias(name, current_namespace)) return;
  alias *a = xnew<alias>();
  unsigned b = bucket(name);
  a->name = xstrdup(name);
  a->namesp = current_namespace;
  a->targets = new std::vector<sym *>(targets);
  a->next = namespace_alias_table[b];
  namespace_alias_table[b] = a;
}

std::string sym_scope(sym *s) {
  std::vector<sym *> chain;
  // Gathers the enclosing scopes from the inside out and writes them in reverse. Class C inside
  // template B inside namespace N gives "N::B<>"; the name of s itself is not included. A scope
  // exists before what it encloses, so the chain cannot loop.
  for (sym *p = s->namesp; p; p = p->namesp) chain.push_back(p);
  std::string r;
  r.reserve(1024);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!r.empty()) r += "::";
    r += (*it)->name;
    if ((*it)->flags & F_TEMPLATE) r += "<>";
  }
  return r;
}

void print_info() {
  // Called after each recorded declaration. A line is printed as long as the scanner has not
  // passed the requested offset, so the last line printed for a file belongs to the nearest
  // declaration before it.
  if (info_position >= 0 && long(position()) <= info_position && info_cls && info_member)
    printf("(\"%s\" \"%s\" \"%s\" %d)\n", info_cls->name, sym_scope(info_cls).c_str(),
           info_member->name, info_where);
}

// A walk down the subclass trees keeps its path on a stack of its own, so
// that a long chain of classes cannot exhaust the machine stack.  The walk
// does not descend into a class already on its path: classes merge by name
// across files, and cyclic inheritance would never end.
struct path_step {
  sym *s;
  link *next;  // the next subclass to visit
};

static void step_into(std::vector<path_step> &path, sym *s) {
  s->on_path = true;
  path.push_back({s, s->subs});
}

// The next subclass of the deepest class on PATH to visit, or null when
// that class is done (it is then taken off the path).
static sym *next_step(std::vector<path_step> &path) {
  path_step &top = path.back();
  while (top.next && top.next->s->on_path) top.next = top.next->next;
  if (!top.next) {
    // Clearing the mark lets the class be visited again along another branch. When B and C derive
    // from A, and D from both, D is reached once under each.
    top.s->on_path = false;
    path.pop_back();
    return nullptr;
  }
  sym *sub = top.next->s;
  top.next = top.next->next;
  return sub;
}

// Spreads the virtual flag from ROOT down its subclass trees.
void mark_virtual(sym *root) {
  std::vector<path_step> path;
  step_into(path, root);
  while (!path.empty()) {
    sym *cls = path.back().s;
    sym *sub = next_step(path);
    if (!sub) continue;
    // Works on one pair at a time, a class and its direct subclass. The subclass is marked before
    // it is stepped into, so a flag it receives here is passed on to its own subclasses in turn.
    for (member *m = cls->fns; m; m = m->next)
      if (m->flags & F_VIRTUAL)
        for (member *n = sub->fns; n; n = n->next)
          if (n->param_hash == m->param_hash && streq(n->name, m->name)) n->flags |= F_VIRTUAL;
    step_into(path, sub);
  }
}

// ---------------------------------------------------------------------------
// Recogniser

static std::string take_name() { return std::string(yytext); }

// A parameter list, the token after its '(' current; returns its hash.
unsigned parm_list(int *flags) {
  // Hashes types and leaves parameter names out, so a declaration and its definition agree.
  // "(int)" gives 308, the value of INT, and "(int *p)" gives (308 << 1) ^ 42 = 578, just as "(int
  // *)" does.
  unsigned h = 0;
  bool type_seen = false;
  while (tk != ')' && tk != 0) {
    switch (tk) {
      case '&': case '*': case '[': case ']':
        h = (h << 1) ^ unsigned(tk);
        break;
      case ELLIPSIS: case CHAR: case CLASS: case CONST: case DOUBLE: case ENUM: case FLOAT:
      case INT: case LONG: case SHORT: case SIGNED: case STRUCT: case UNION: case UNSIGNED:
      case VOLATILE: case BOOL: case WCHAR:
        h = (h << 1) ^ unsigned(tk);
        type_seen = true;
        break;
      // A lone "void" adds nothing, so f(void) and f() have the same hash 0. Finding that out
      // takes the next token, hence the continue that avoids a second advance.
      case VOID:
        advance();
        if (tk != ')') h = (h << 1) ^ unsigned(VOID);
        type_seen = true;
        continue;
      case '(':
        skip_matching();
        continue;
      case IDENT:
        // The first identifier of a parameter is its type if no type word came before it; a later
        // one is the parameter's name and is passed over.
        if (!type_seen) {
          sym *scope = nullptr;
          std::string last;
          for (;;) {
            last = take_name();
            advance();
            // Template arguments are skipped, so they do not enter the hash.
            if (tk == '<') skip_matching();
            if (tk != DCOLON) break;
            // The qualifiers of a type are recorded as classes, each within the one before. Just
            // the last name is hashed, so "A::T" and "T" agree between a class and its definitions
            // elsewhere.
            scope = add_sym(last.c_str(), scope);
            advance();
            if (tk != IDENT) break;
          }
          h = (h << 1) ^ name_hash(last.c_str());
          type_seen = true;
          continue;
        }
        break;
      case ',':
        // The next parameter starts afresh, so its first identifier can be a type again.
        type_seen = false;
        break;
    }
    advance();
  }
  // Must be taken while the ')' is still current; the advance below would move IN beyond the next
  // token.
  parm_end = in;
  if (tk == ')') {
    advance();
    // const, throw and "= 0" are tested in the order in which a declarator has them. const is part
    // of the hash, so f() const gives 293 where f() gives 0.
    if (tk == CONST) {
      *flags |= F_CONST;
      h = (h << 1) ^ unsigned(CONST);
      advance();
    }
    if (tk == THROW) {
      advance();
      if (tk == '(') skip_matching();
      *flags |= F_THROW;
    }
    if (tk == '=') {
      advance();
      if (tk == CINT && yyival == 0) {
        *flags |= F_PURE;
        advance();
      }
    }
  }
  return h;
}

// The name after "operator", the current token; leaves the token after it current.
std::string operator_name(int *sc) {
  advance();
  if (tk == NEW || tk == DELETE) {
    std::string s = token_string(tk);
    advance();
    if (tk == '[') {
      s += '[';
      advance();
      if (tk == ']') {
        s += ']';
        advance();
      }
    }
    // Allocation operators are static members even without the keyword, so the caller's storage
    // kind is changed here, except for a friend.
    if (*sc != SC_FRIEND) *sc = SC_STATIC;
    return s;
  }
  std::string s = "operator";
  for (int n = 0; tk != ';' && tk != 0; n++) {
    // The '(' of the parameter list ends the name, but at n == 0 it belongs to operator() itself.
    // "operator()(int)" yields "operator ()" and leaves the second '(' current.
    if (tk == '(' && n > 0) break;
    std::string spelling = tk == IDENT ? take_name() : token_string(tk);
    if (spelling[0] != ')' && spelling[0] != ']') s += ' ';
    s += spelling;
    advance();
    unsigned char c0 = static_cast<unsigned char>(spelling[0]);
    // Words and opening brackets may be followed by more of the name; any other symbol completes
    // it. "operator unsigned int" thus takes both words, while "operator ==" stops after its
    // symbol.
    if (!(isalpha(c0) || c0 == '(' || c0 == '[')) break;
  }
  return s;
}

// The regexp, position and hash of a parameter list, '(' current.  A
// constructor's regexp ends after the list, any other's after the '('.
struct signature {
  char *regexp;
  unsigned pos;
  unsigned hash;
};

// The order matters, since matching_regexp and position both read IN. Without a constructor the
// regexp is taken while '(' is current, so "void f(int a)" gives "void f(". PARM_END is valid once
// parm_list has run.
static signature read_signature(bool ctor, int *flags) {
  signature g;
  g.regexp = ctor ? nullptr : matching_regexp();
  advance();
  g.pos = position();
  g.hash = parm_list(flags);
  if (ctor) g.regexp = regexp_at(parm_end);
  return g;
}

// Passes the rest of a function declarator up to ';' (consumed) or '{'
// (left current); true at a body.
static bool at_function_body() {
  // What lies between, such as a constructor's member initializers, is passed unread.
  if (skip_to_either(';', '{') == '{') return true;
  if (tk == ';') advance();
  return false;
}

// Reads a "class", "struct" or "union" head up to ':', ';', '{' or the
// end; the last identifier is the name (empty when there is none).
static std::string class_head() {
  std::string name;
  advance();
  while (tk != ':' && tk != ';' && tk != '{' && tk != 0) {
    // Each identifier replaces the one before, so a macro in front of the name is dropped: "class
    // EXPORT Foo" gives Foo. "final" is a token of its own and cannot replace the name, and "::"
    // is one token that does not end the head as ':' does.
    if (tk == IDENT) name = take_name();
    advance();
  }
  return name;
}

static void add_subclass(sym *base, sym *sub) {
  link **p = &base->subs;
  // The same class may be read more than once, for instance from a header named twice. The edge is
  // searched for first, so neither list gets a duplicate.
  for (link *l = base->subs; l; l = l->next)
    if (l->s == sub) return;
  while (*p && strcmp((*p)->s->name, sub->name) < 0) p = &(*p)->next;
  link *l = xnew<link>();
  l->s = sub;
  l->next = *p;
  *p = l;
  link *up = xnew<link>();
  up->s = base;
  up->next = sub->supers;
  sub->supers = up;
}

// The base clause, ':' current; ends at '{', ';' or the end.
static void base_clause(sym *cls) {
  advance();
  while (tk != '{' && tk != 0) {
    switch (tk) {
      case ',': case PUBLIC: case PROTECTED: case PRIVATE: case VIRTUAL:
        advance();
        break;
      case DCOLON:
      case IDENT: {
        if (tk == DCOLON) advance();
        sym *base = nullptr;
        // "A::B" is looked up step by step, B within A, and the last class found is the base.
        while (tk == IDENT) {
          base = add_sym(yytext, base);
          advance();
          if (tk == '<') {
            skip_matching();
            base->flags |= F_TEMPLATE;
          }
          if (tk != DCOLON) break;
          advance();
        }
        // CLS is null for a class that is not recorded; its bases are still read so that the
        // parser arrives at the body. A class is never made a base of itself.
        if (cls && base && base != cls) add_subclass(base, cls);
        break;
      }
      default:
        // Anything unexpected gives up on the rest of the clause. A '{' ends the loop, and ';'
        // means that no body follows.
        if (skip_to_either(';', '{') == ';') return;
    }
  }
}

static void class_definition(sym *containing, const std::string &name, int kw, int flags,
                             bool nested);
int globals(int start_flags);

// One member declaration of CLS (none when the class is not recorded).
static void class_member(sym *cls, int vis) {
  // Collects flags, storage kind and the latest identifier until a '(' shows a function or ';' or
  // '{' ends the declaration. In "Foo *bar;" bar replaces Foo as the name.
  std::string id;
  int sc = SC_MEMBER, flags = 0;
  while (tk != ';' && tk != '{' && tk != '}' && tk != 0) {
    switch (tk) {
      case VIRTUAL: flags |= F_VIRTUAL; break;
      case INLINE: flags |= F_INLINE; break;
      case MUTABLE: flags |= F_MUTABLE; break;
      case EXPLICIT: flags |= F_EXPLICIT; break;
      case TEMPLATE:
        flags |= F_TEMPLATE;
        advance();
        if (tk == '<') skip_matching();
        continue;
      case STATIC: sc = SC_STATIC; break;
      case TYPEDEF: case ENUM: sc = SC_TYPE; break;
      case FRIEND: sc = SC_FRIEND; break;
      case '~':
        advance();
        if (tk == IDENT) id = "~" + take_name();
        else continue;
        break;
      case IDENT: id = take_name(); break;
      // operator_name and the other cases that use continue have already moved to the next token;
      // the advance at the end of the loop would skip one.
      case OPERATOR: id = operator_name(&sc); continue;
      case '[': skip_matching(); continue;
      case CLASS: case STRUCT: case UNION: {
        int kw = tk;
        std::string name = class_head();
        if (tk == '{' || tk == ':') {
          // An unnamed class is recorded under its keyword, such as "struct". The loop then goes
          // on after the body, so in "struct { int a; } x;" x becomes a member of the enclosing
          // class.
          if (name.empty()) class_definition(nullptr, token_string(kw), kw, flags, true);
          else class_definition(cls, name, kw, flags, true);
        } else {
          skip_to(';');
        }
        continue;
      }
      case '(':
        if (!id.empty() && cls) {
          // read_signature also adds const, throw and pure to flags, so it has to run before the
          // member is recorded.
          signature g = read_signature(id == cls->name, &flags);
          add_member_decl(cls, id.c_str(), g.regexp, g.pos, g.hash, false, sc, vis, flags);
          // A body inside the class makes this the definition as well, at the same place. The body
          // itself is skipped, so nothing in it is recorded.
          if (at_function_body()) {
            add_member_defn(cls, id.c_str(), g.regexp, g.pos, g.hash, false, sc, flags);
            skip_matching();
          }
          print_info();
          return;
        }
        skip_matching();
        continue;
    }
    advance();
  }
  if (tk == ';') {
    // A friend without a parameter list names a class, not a variable, so no member is added for
    // it.
    if (!id.empty() && cls && sc != SC_FRIEND)
      add_member_decl(cls, id.c_str(), matching_regexp(), position(), 0, true, sc, vis, flags);
    advance();
    print_info();
  } else if (tk == '{') {
    // An enum with a body, such as "enum Color {", is declared and defined at once. Its
    // enumerators are skipped with the body.
    if (sc == SC_TYPE && !id.empty() && cls) {
      char *regexp = matching_regexp();
      unsigned pos = position();
      add_member_decl(cls, id.c_str(), regexp, pos, 0, true, SC_TYPE, vis, 0);
      add_member_defn(cls, id.c_str(), regexp, pos, 0, true, SC_TYPE, 0);
    }
    skip_matching();
    print_info();
  }
}

// A conversion operator starts its declaration with the keyword itself.
static bool member_start(int t) {
  switch (t) {
    case '~': case IDENT: case OPERATOR: case CHAR: case CLASS: case CONST: case DOUBLE: case ENUM:
    case FLOAT: case FRIEND: case INLINE: case INT: case LONG: case SHORT: case SIGNED:
    case STATIC: case STRUCT: case TEMPLATE: case TYPEDEF: case UNION: case UNSIGNED:
    case VIRTUAL: case VOID: case VOLATILE: case MUTABLE: case BOOL: case EXPLICIT: case WCHAR:
      return true;
    default:
      return false;
  }
}

// A class body, '{' current, up to and including its '}'; VIS is the
// default visibility.
static void class_body(sym *cls, int vis) {
  advance();
  while (tk != '}' && tk != 0) {
    if (tk == PUBLIC || tk == PROTECTED || tk == PRIVATE) {
      int access = tk;
      advance();
      if (tk == ':') {
        // VIS is a local copy that applies from here to the next specifier, and nested classes
        // start with their own default.
        vis = access;
        advance();
      } else {
        while (tk == ',' || tk == IDENT || tk == PUBLIC || tk == PROTECTED || tk == PRIVATE)
          advance();
      }
    } else if (tk == TYPENAME || tk == USING) {
      // Leaves the ';' current; the next turn of the loop passes it as a token that starts no
      // member.
      skip_to(';');
    } else if (member_start(tk)) {
      class_member(cls, vis);
    } else {
      advance();
    }
  }
  if (tk == '}') advance();
}

// A class head ending at '{' or ':' (current); records the class, its bases
// and its body.
static void class_definition(sym *containing, const std::string &name, int kw, int flags,
                             bool nested) {
  sym *cls = nullptr;
  // With -s structs and unions are not recorded, and with -n nested classes are not. CLS then
  // stays null, which base_clause and class_member accept.
  if ((kw == CLASS || f_structs) && (!nested || f_nested_classes)) {
    cls = add_sym(name.c_str(), containing);
    // Position and regexp are taken before the base clause is read, so they point at the head of
    // the class. The assignments replace what an earlier sighting or a mere mention left in the
    // record.
    cls->pos = position();
    cls->regexp = matching_regexp();
    cls->filename = const_cast<char *>(filename);
    cls->flags = flags;
  }
  if (tk == ':') base_clause(cls);
  if (tk != '{') return;
  // A struct left out by -s is skipped whole. A class left out by -n still has its body read, with
  // a null class, and nothing from it is recorded.
  if (kw != CLASS && !f_structs) skip_matching();
  else nested_block([&] { class_body(cls, kw == CLASS ? PRIVATE : PUBLIC); });
  // For a nested class the ';' is left to the loop in class_member, which may first find a
  // variable declared with the class.
  if (!nested && tk == ';') advance();
}

// A possibly qualified name, an identifier current.  Namespaces among the
// qualifiers are entered only while the name is read.
static std::string qualified_name(sym **qualifier) {
  // For "N::A::f" with N a known namespace, N is entered, A is found or added inside it, and f is
  // returned with A as the qualifier. ENTERED counts the pushes so that the same number can be
  // undone.
  int entered = 0;
  sym *cls = nullptr;
  std::string name;
  for (;;) {
    name = take_name();
    advance();
    if (tk == '<') skip_matching();
    if (tk != DCOLON) break;
    if (alias *a = find_alias(name.c_str(), current_namespace)) {
      // An alias may stand for a nested namespace, so each level is pushed in turn, outermost
      // first.
      for (sym *ns : *a->targets) push_namespace(ns), entered++;
    } else if (sym *ns = check_namespace(name.c_str(), current_namespace)) {
      push_namespace(ns), entered++;
    } else {
      cls = add_sym(name.c_str(), cls);
    }
    // In "A::~A" or "A::operator" no identifier follows the "::". The name is then empty and the
    // next token is left for declaration(), which keeps the qualifier and reads the rest.
    name.clear();
    advance();
    if (tk != IDENT) break;
  }
  while (entered--) leave_namespace();
  *qualifier = cls;
  return name;
}

// Ends one declarator of a global declaration at ',', ';' or '{'.
static void add_declarator(sym **cls, std::string *id, int flags, int sc) {
  if (tk == ',' || tk == ';') {
    if (!id->empty()) {
      char *regexp = matching_regexp();
      // A variable qualified by a class, as in "int A::count;", is the definition of a member
      // whose storage is found by lookup.
      if (*cls) add_member_defn(*cls, id->c_str(), regexp, position(), 0, true, SC_UNKNOWN, flags);
      else add_member_defn(global_symbols, id->c_str(), regexp, position(), 0, true, sc, flags);
    }
    advance();
    print_info();
  } else if (tk == '{') {
    if (sc == SC_TYPE && !id->empty())
      add_member_defn(global_symbols, id->c_str(), matching_regexp(), position(), 0, true,
                      SC_TYPE, flags);
    skip_matching();
    if (tk == ';') advance();
    print_info();
  }
  // The next declarator after a comma starts without a name or a class but keeps the flags and
  // storage of the whole declaration.
  id->clear();
  *cls = nullptr;
}

// A function definition's body gives the definition of the friends of that
// name and parameter hash.
static void define_friends(const std::string &id, const signature &g, int flags) {
  // Visits all classes. The global symbol is left out, because its friends list holds the macros.
  for (sym *b : class_table)
    for (sym *c = b; c; c = c->next)
      if (c != global_symbols && find_member(c, id.c_str(), false, SC_FRIEND, g.hash))
        add_member_defn(c, id.c_str(), g.regexp, g.pos, g.hash, false, SC_FRIEND, flags);
}

// One top-level declaration; a ';' that starts it is left alone.
static void declaration(int flags) {
  int sc = SC_UNKNOWN;
  std::string id;
  sym *cls = nullptr;
  // Lets the ';' case see whether anything has been read. A ';' that comes first is not consumed,
  // and globals then reports it and steps over it.
  const char *start = in;
  while (tk != 0 && tk != '}') {
    switch (tk) {
      case STATIC: sc = SC_STATIC; break;
      case TYPEDEF: case ENUM: sc = SC_TYPE; break;
      case INLINE: flags |= F_INLINE; break;
      case OPERATOR: id = operator_name(&sc); continue;
      case '~':
        advance();
        if (tk == IDENT) id = "~" + take_name();
        else continue;
        break;
      case IDENT: id = qualified_name(&cls); continue;
      case STRUCT: case UNION: case CLASS:
        // A name before a class keyword, such as a macro, is no part of the class. Returning with
        // the keyword current lets globals read the class definition.
        if (!id.empty()) return;
        // Passes an elaborated type up to the end of its declarator, as in "static struct s x;".
        skip_initializer();
        continue;
      case '=': skip_initializer(); continue;
      case '[': skip_matching(); continue;
      case ',': add_declarator(&cls, &id, flags, sc); continue;
      case '(':
        if (!id.empty() && cls) {
          signature g = read_signature(id == cls->name, &flags);
          add_member_defn(cls, id.c_str(), g.regexp, g.pos, g.hash, false, SC_UNKNOWN, flags);
          if (at_function_body()) skip_matching();
          print_info();
          return;
        }
        if (!id.empty()) {
          signature g = read_signature(false, &flags);
          // Also reached by a definition, so a function without an earlier prototype gets its own
          // head as the declaration.
          add_global_decl(id.c_str(), g.regexp, g.pos, g.hash, false, sc, flags);
          // A macro call in front of a class looks like a function. The class keyword is left for
          // globals instead of being skipped in the search for a body.
          if (tk == CLASS || tk == STRUCT || tk == UNION) return;
          if (at_function_body()) {
            // Friends come first, so that the position info, which remembers the last record made,
            // ends on the function itself.
            define_friends(id, g, flags);
            add_member_defn(global_symbols, id.c_str(), g.regexp, g.pos, g.hash, false, sc, flags);
            skip_matching();
          }
          print_info();
          return;
        }
        // A parenthesis with no name before it, as in a pointer to function, is passed whole.
        skip_matching();
        continue;
      case ';':
        if (in == start) return;
        [[fallthrough]];
      case '{':
        add_declarator(&cls, &id, flags, sc);
        return;
    }
    advance();
  }
}

static void namespace_declaration() {
  advance();
  if (tk != IDENT) return;
  std::string name = take_name();
  advance();
  if (tk == '=') {
    std::vector<sym *> targets;
    sym *context = nullptr;
    advance();
    while (tk == IDENT || tk == DCOLON) {
      if (tk == IDENT) {
        // "namespace X = A::B;" gives the targets A and A::B. Missing namespaces are created, so
        // the alias may come before the namespaces are seen.
        context = find_or_make_namespace(yytext, context);
        targets.push_back(context);
      }
      advance();
    }
    if (!targets.empty()) register_namespace_alias(name.c_str(), targets);
    if (skip_to(';') == ';') advance();
  } else if (tk == '{') {
    nested_block([&] {
      enter_namespace(name.c_str());
      advance();
      globals(0);
      leave_namespace();
      if (tk == '}') advance();
    });
  }
}

// Top-level declarations until the end (1) or an unmatched '}' (0).
int globals(int start_flags) {
  // Flags from "template" and extern "C" gather over several turns of the loop and go to the next
  // class or declaration, after which they fall back to START_FLAGS.
  int flags = start_flags;
  if (tk < 0) advance();
  for (;;) {
    const char *before = in;
    int before_tk = tk;
    switch (tk) {
      case 0: return 1;
      case '}': return 0;
      case CLASS: case STRUCT: case UNION: {
        int kw = tk;
        std::string name = class_head();
        if (!name.empty() && (tk == '{' || tk == ':')) {
          class_definition(nullptr, name, kw, flags, false);
        } else if (skip_to(';') == ';') {
          advance();
        }
        flags = start_flags;
        break;
      }
      case EXTERN:
        advance();
        // The length is tested first, so "C++" and an empty string are not taken for "C".
        if (tk == CSTRING && string_len == 1 && *string_start == 'C') {
          advance();
          if (tk == '{') {
            nested_block([] {
              // The nested call returns at the '}' that closes the block, or at the end of input,
              // and the '}' is passed here. Its START_FLAGS mark each declaration in the block.
              advance();
              globals(F_EXTERNC);
              if (tk == '}') advance();
            });
          } else {
            flags |= F_EXTERNC;
          }
        }
        break;
      case TEMPLATE:
        flags |= F_TEMPLATE;
        advance();
        if (tk == '<') skip_matching();
        break;
      case NAMESPACE:
        namespace_declaration();
        break;
      default:
        declaration(flags);
        flags = start_flags;
        break;
    }
    // Both are compared because at the end of input IN stays still while tk changes to 0, which is
    // progress too.
    if (in == before && tk == before_tk) {
      yyerror("parse error");
      advance();  // meeting the same token again would never end
    }
  }
}

// ---------------------------------------------------------------------------
// Database

// A string field; regexps arrive escaped, every other text is escaped here.
void putstr(const char *s, FILE *fp, bool escaped = false) {
  // A missing value becomes the empty list, which the Lisp reader reads as nil.
  if (!s) {
    fputs("() ", fp);
    return;
  }
  fputc('"', fp);
  for (; *s; s++) {
    if (!escaped && (*s == '"' || *s == '\\')) fputc('\\', fp);
    fputc(*s, fp);
  }
  fputs("\" ", fp);
}

void dump_members(FILE *fp, member *m) {
  fputc('(', fp);
  // The reader finds fields by their place in the vector, so their order and number are fixed and
  // absent values still need a "()".
  for (; m; m = m->next) {
    fputs("[qbrowse-ms ", fp);
    putstr(m->name, fp);
    fputs("() ", fp);
    fprintf(fp, "%u ", unsigned(m->flags));
    putstr(m->filename, fp);
    putstr(m->regexp, fp, true);
    fprintf(fp, "%u ", m->pos);
    fprintf(fp, "%u ", unsigned(m->vis));
    fputc(' ', fp);
    putstr(m->def_filename, fp);
    putstr(m->def_regexp, fp, true);
    fprintf(fp, "%u", m->def_pos);
    fputs("]\n", fp);
  }
  fputs(")\n", fp);
}

static void dump_sym(FILE *fp, sym *s) {
  fputs("[qbrowse-cs ", fp);
  putstr(s->name, fp);
  std::string scope = sym_scope(s);
  putstr(s->namesp ? scope.c_str() : nullptr, fp);
  // No blank is needed after the number: the next field opens with a quote or a parenthesis, which
  // ends a number for the Lisp reader.
  fprintf(fp, "%d", s->flags);
  putstr(s->filename, fp);
  putstr(s->regexp, fp, true);
  fprintf(fp, "%u", s->pos);
  putstr(s->sfilename, fp);
  fputs("]\n", fp);
  if (f_verbose) {
    putchar('+');
    fflush(stdout);
  }
}

static void dump_tree_end(FILE *fp, sym *s) {
  // Closes the list of subclass trees. The six member lists follow in a fixed order, and an empty
  // one is still written as "()" so that later ones keep their place.
  fputc(')', fp);
  dump_members(fp, s->vars);
  dump_members(fp, s->fns);
  dump_members(fp, s->static_vars);
  dump_members(fp, s->static_fns);
  dump_members(fp, s->friends);
  dump_members(fp, s->types);
  fputs("()()\n", fp);
}

// The tree body from the class record on, subclass trees inside it.
static void dump_tree_body(FILE *fp, sym *root) {
  // Writes a nested structure without recursion. A subclass opens its vector and its own subclass
  // list when stepped into, and dump_tree_end completes both when next_step finds nothing more
  // below it.
  std::vector<path_step> path;
  dump_sym(fp, root);
  fputc('(', fp);
  step_into(path, root);
  while (!path.empty()) {
    // Read before next_step, which takes the class off the path when it is done.
    sym *cls = path.back().s;
    if (sym *sub = next_step(path)) {
      fputs("[qbrowse-ts ", fp);
      dump_sym(fp, sub);
      fputc('(', fp);
      step_into(path, sub);
    } else {
      dump_tree_end(fp, cls);
      // Closes the vector of a subclass. When the path is empty the root has been finished, and
      // dump_tree writes that last bracket.
      if (!path.empty()) fputc(']', fp);
    }
  }
}

void dump_tree(FILE *fp, sym *root) {
  fputs("[qbrowse-ts ", fp);
  dump_tree_body(fp, root);
  fputc(']', fp);
}

static void dump_header(FILE *fp) {
  fputs("[qbrowse-hs ", fp);
  putstr("qbrowse 5.0", fp);
  fputc('"', fp);
  if (!f_structs) fputs(" -s", fp);
  if (f_regexps) fputs(" -x", fp);
  fputc('"', fp);
  fputs(" () ()]", fp);
}

// Every class without bases, bucket by bucket, newest first.
static void dump_roots(FILE *fp) {
  // All flags are spread before anything is written. A class with two roots above it is written
  // under both, and a virtual function inherited from the second must already be marked when the
  // first tree is dumped.
  for (sym *b : class_table)
    for (sym *s = b; s; s = s->next)
      if (!s->supers) mark_virtual(s);
  for (sym *b : class_table)
    for (sym *s = b; s; s = s->next)
      if (!s->supers) dump_tree(fp, s);
}

// ---------------------------------------------------------------------------
// Input

void init_tables() {
  // One byte more than a full read, for the NUL that the scanner stops at.
  inbuffer_size = READ_CHUNK + 1;
  inbuffer = static_cast<char *>(xrealloc(nullptr, inbuffer_size));
  inbuffer[0] = 0;
  in = inbuffer;
  yyline = 1;
  init_scanner();
  // Must be made while no namespace is current, so that it has no scope. The stars keep any class
  // in a source from having the same name.
  global_symbols = add_sym("*Globals*", nullptr);
}

// Releases every table and record, for a fresh start.
void free_tables() {
  // The target vectors go first, because the loop below frees the aliases that point to them.
  for (alias *b : namespace_alias_table)
    for (alias *a = b; a; a = a->next) delete a->targets;
  for (void *p : allocations) free(p);
  allocations.clear();
  memset(keyword_table, 0, sizeof keyword_table);
  memset(class_table, 0, sizeof class_table);
  memset(member_table, 0, sizeof member_table);
  memset(namespace_alias_table, 0, sizeof namespace_alias_table);
  all_namespaces = current_namespace = global_symbols = nullptr;
  namespace_stack.clear();
  info_where = 0;
  info_cls = nullptr;
  info_member = nullptr;
  // The two growing buffers are not among the allocations, so they are freed separately.
  free(inbuffer);
  free(yytext);
  inbuffer = yytext = nullptr;
}

// Recognises the text now in inbuffer.
void recognise_buffer() {
  in = inbuffer;
  yyline = 1;
  // Forces the first call of globals to read a token. The text must end with a NUL, and the class
  // tables are kept from one file to the next.
  tk = -1;
  while (globals(0) == 0) advance();  // an unmatched '}' is passed over
}

static std::vector<std::string> search_path;

static void add_search_path(const char *list) {
  const char *p = list;
  if (*p == ':') {
    search_path.push_back("");
    while (*p == ':') p++;
  }
  while (*p) {
    // Splits at the colons, and a run of them counts as one separator.
    const char *e = strchr(p, ':');
    if (!e) e = p + strlen(p);
    search_path.emplace_back(p, e);
    p = e;
    while (*p == ':') p++;
  }
}

static FILE *open_input(const char *name) {
  // The directories are tried in the order given, and the name as it stands comes last.
  for (const std::string &dir : search_path) {
    std::string path = dir + "/" + name;
    if (FILE *fp = fopen(path.c_str(), "r")) return fp;
  }
  return fopen(name, "r");
}

void process_file(const char *name) {
  // Copied because the caller's string may be temporary, while records go on pointing at the name.
  // It is set before opening so that a failure is reported under this file's name.
  filename = xstrdup(name);
  FILE *fp = open_input(name);
  if (!fp) {
    yyerror("cannot open");
    return;
  }
  if (f_very_verbose) printf("%s\n", name);
  else if (f_verbose) putchar('.');
  fflush(stdout);
  size_t nread = 0;
  for (;;) {
    // The loop leaves on a short read, so there is room for the NUL below. After a first full read
    // of 102400 bytes one byte is left, and the buffer grows to 204801. It is reused for later
    // files and does not shrink.
    if (inbuffer_size - nread < READ_CHUNK) {
      inbuffer_size = nread + READ_CHUNK + 1;
      inbuffer = static_cast<char *>(xrealloc(inbuffer, inbuffer_size));
    }
    size_t n = fread(inbuffer + nread, 1, READ_CHUNK, fp);
    nread += n;
    if (n < READ_CHUNK) break;
  }
  inbuffer[nread] = 0;
  fclose(fp);
  recognise_buffer();
}

// The next line without its newline or final carriage return; null at the
// end of input when no text is left.
const char *read_line(FILE *fp) {
  // Shared by all calls, so a returned line is good until the next call; process_list makes a
  // copy.
  static std::vector<char> buffer(100);
  size_t n = 0;
  int c;
  while ((c = getc(fp)) != EOF && c != '\n') {
    // Keeps room for the final NUL, growing from 100 to 200 and so on.
    if (n + 1 >= buffer.size()) buffer.resize(buffer.size() * 2);
    buffer[n++] = char(c);
  }
  // Text without a final newline is still returned; the call after it gives null.
  if (c == EOF && n == 0) return nullptr;
  if (n > 0 && buffer[n - 1] == '\r') n--;
  buffer[n] = 0;
  return buffer.data();
}

static void process_list(FILE *fp) {
  while (const char *line = read_line(fp)) process_file(std::string(line).c_str());
}

// ---------------------------------------------------------------------------
// Command line

[[noreturn]] static void usage() {
  fputs("Usage: qbrowse [options] {files}\n"
        "\n"
        "  -a, --append                  append output to existing file\n"
        "  -f, --files=FILES             read input file names from FILE\n"
        "  -I, --search-path=LIST        set search path for input files\n"
        "  -m, --min-regexp-length=N     set minimum regexp length to N\n"
        "  -M, --max-regexp-length=N     set maximum regexp length to N\n"
        "  -n, --no-nested-classes       exclude nested classes\n"
        "  -o, --output-file=FILE        set output file name to FILE\n"
        "  -p, --position-info           print info about position in file\n"
        "  -s, --no-structs-or-unions    don't record structs or unions\n"
        "  -v, --verbose                 be verbose\n"
        "  -V, --very-verbose            be very verbose\n"
        "  -x, --no-regexps\t\tdon't record regular expressions\n"
        "      --help                    display this help\n"
        "      --version\t\t\tdisplay version info\n"
        "\n",
        stdout);
  exit(0);
}

[[noreturn]] static void version() {
  printf("qbrowse (rerid) %s\n"
         "Copyright (C) the rerid developers.\n"
         "This program comes with NO WARRANTY, to the extent permitted by law.\n",
         RERID_VERSION);
  exit(0);
}

[[noreturn]] static void fatal(const char *format, const char *arg) {
  yyerror(format, arg);
  exit(1);
}

// Opens the database for writing or appending; null means standard output.
static FILE *open_output(const char *out) {
  if (!*out) return stdout;
  if (f_append) {
    // Mode "a" would create a missing file, so its existence is tested by opening it for reading
    // first. An empty file is reported but still appended to.
    FILE *fp = fopen(out, "r");
    if (!fp) fatal("file '%s' must exist for --append", out);
    if (fseek(fp, 0, SEEK_END) != 0) fatal("error seeking in file '%s'", out);
    long size = ftell(fp);
    if (size < 0) fatal("error getting size of file '%s'", out);
    if (size == 0) yyerror("file '%s' is empty", out);
    fclose(fp);
  }
  FILE *fp = fopen(out, f_append ? "a" : "w");
  if (!fp) fatal("cannot open output file '%s'", out);
  return fp;
}

#ifndef QBROWSE_NO_MAIN
int main(int argc, char **argv) {
  // Above any character code, so these cannot be mistaken for a short option.
  enum { OPT_HELP = 1000, OPT_VERSION };
  static const struct option options[] = {
    {"append", no_argument, nullptr, 'a'},
    {"files", required_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, OPT_HELP},
    {"min-regexp-length", required_argument, nullptr, 'm'},
    {"max-regexp-length", required_argument, nullptr, 'M'},
    {"no-nested-classes", no_argument, nullptr, 'n'},
    {"no-regexps", no_argument, nullptr, 'x'},
    {"no-structs-or-unions", no_argument, nullptr, 's'},
    {"output-file", required_argument, nullptr, 'o'},
    {"position-info", required_argument, nullptr, 'p'},
    {"search-path", required_argument, nullptr, 'I'},
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"very-verbose", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
  };
  std::set_new_handler(out_of_memory);
  filename = "command line";
  yyline = 1;
  const char *out = "BROWSE";
  // The names point into argv, so they stay good after the option loop, when the lists are read.
  std::vector<const char *> lists;
  int opt;
  while ((opt = getopt_long(argc, argv, "af:I:m:M:no:p:svVx", options, nullptr)) != -1) {
    switch (opt) {
      case 'a': f_append = true; break;
      case 'f': lists.push_back(optarg); break;
      case 'I': add_search_path(optarg); break;
      case 'm': min_regexp = atoi(optarg); break;
      case 'M': max_regexp = atoi(optarg); break;
      case 'n': f_nested_classes = false; break;
      case 'o': out = optarg; break;
      case 'p': info_position = atol(optarg); break;
      case 's': f_structs = false; break;
      case 'V': f_very_verbose = true; [[fallthrough]];
      case 'v': f_verbose = true; break;
      case 'x': f_regexps = false; break;
      case OPT_HELP: usage();
      case OPT_VERSION: version();
      default: break;  // the option parser has reported it
    }
  }
  init_tables();
  // Opened before any source is read, so an output file that cannot be opened ends the run at
  // once.
  FILE *fp = open_output(out);
  for (int i = optind; i < argc; i++) process_file(argv[i]);
  for (const char *list : lists) {
    FILE *lf = fopen(list, "r");
    if (!lf) {
      yyerror("cannot open input file '%s'", list);
      continue;
    }
    process_list(lf);
    fclose(lf);
  }
  // Names are read from standard input just when neither files nor lists were given.
  if (optind == argc && lists.empty()) process_list(stdin);
  // The file being appended to is expected to have its header already, so just the trees are
  // added.
  if (!f_append) dump_header(fp);
  dump_roots(fp);
  if (f_verbose) putchar('\n');
  // ferror must be asked before fclose ends the stream. Buffered data may fail to reach the disk
  // as late as the flush or close, so that result is checked too.
  bool failed = ferror(fp) != 0;
  if (fp == stdout ? fflush(fp) != 0 : fclose(fp) != 0) failed = true;
  if (failed) fatal("error writing output file '%s'", *out ? out : "standard output");
  return 0;
}
#endif
