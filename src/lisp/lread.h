// The reader and its symbol tables: obarrays, interning with read-time
// shorthands, the initial obarray and the registration of built-ins; the
// input streams, the number parser and the reader proper.
#pragma once

#include <cstdio>

#include "object.h"

// A hash table of symbols keyed by name; chains run through lisp_symbol::next.
struct lisp_obarray {
  vectorlike_header header;
  lisp_object *buckets;  // 2^size_bits entries: fixnum 0 (empty) or the chain's first symbol
  uint32_t size_bits;
  uint32_t count;
};
static_assert(sizeof(lisp_obarray) == 24);

inline lisp_obarray *XOBARRAY(lisp_object o) { return reinterpret_cast<lisp_obarray *>(XVECTORLIKE(o)); }
inline ptrdiff_t obarray_size(const lisp_obarray *o) { return ptrdiff_t(1) << o->size_bits; }

// The obarray made at start-up, holding the built-in symbols and keywords.
extern lisp_object initial_obarray;

// True for a symbol whose name starts with a colon and that lives in the initial obarray.
inline bool symbol_is_keyword(const lisp_symbol *s) {
  return sym_interned(s) == SYMBOL_INTERNED_IN_INITIAL_OBARRAY && SBYTES(s->name) > 0 && SREF(s->name, 0) == ':';
}

// A new empty obarray of 2^BITS buckets.
lisp_object make_obarray(unsigned bits);
// OBJ when it is an obarray, else the obarray of an old-style vector (made when
// its slot 0 is 0); anything else signals wrong-type-argument (obarrayp OBJ).
lisp_object check_obarray_slow(lisp_object obj);
inline lisp_object check_obarray(lisp_object obj) { return OBARRAYP(obj) ? obj : check_obarray_slow(obj); }
// The symbol named by NBYTES bytes (NCHARS characters) at PTR, or the fixnum
// of the bucket where it would go.
lisp_object oblookup(lisp_object obarray, const char *ptr, ptrdiff_t nchars, ptrdiff_t nbytes);
// As oblookup after applying read-symbol-shorthands; when a shorthand applied,
// *LONGHAND gets an xmalloc'd rewritten name (the caller frees it), else null.
lisp_object oblookup_considering_shorthand(lisp_object obarray, const char *in, ptrdiff_t size, ptrdiff_t size_byte,
                                           char **longhand, ptrdiff_t *longhand_chars,
                                           ptrdiff_t *longhand_bytes);
// Link SYM into OBARRAY at bucket INDEX (from oblookup); may signal "Obarray too big".
lisp_object intern_sym(lisp_object sym, lisp_object obarray, lisp_object index);
// A new symbol named STRING, interned at INDEX.
lisp_object intern_driver(lisp_object string, lisp_object obarray, lisp_object index);
// The symbol of that name in the current obarray, created when missing.
lisp_object intern_1(const char *str, ptrdiff_t len);
// intern_1 for a name in static storage; a new name is pure while purifying.
lisp_object intern_c_string_1(const char *str, ptrdiff_t len);
lisp_object intern_c_multibyte(const char *str, ptrdiff_t nchars, ptrdiff_t nbytes);
inline lisp_object intern(const char *str) { return intern_1(str, ptrdiff_t(std::strlen(str))); }
inline lisp_object intern_c_string(const char *str) { return intern_c_string_1(str, ptrdiff_t(std::strlen(str))); }
// Call FN(symbol, ARG) for every symbol of OBARRAY, bucket by bucket.
void map_obarray(lisp_object obarray, void (*fn)(lisp_object, lisp_object), lisp_object arg);

// --- Input streams -------------------------------------------------------------
// A stream is a buffer, a marker, a string (between the indexes below), the
// symbol get-file-char (the file being loaded) or a function.

// Characters read minus characters pushed back since the read began.
extern ptrdiff_t readchar_offset;
// The string being read: character index, byte index and character limit.
extern ptrdiff_t read_from_string_index, read_from_string_index_byte, read_from_string_limit;
// One character pushed back on the file stream, or -1.
extern int unread_char;

// The file being loaded, with the bytes pushed back onto it (last pushed first).
struct infile {
  FILE *stream;
  signed char lookahead;
  unsigned char buf[5];  // room for one pushed-back character of any length
};
// The record of the file being loaded (it lives in the loader's frame), or null.
extern struct infile *infile;

// The next character of STREAM, or -1 at its end; *MULTIBYTE (when given)
// tells whether it came from multibyte text or a file.  A function stream
// must return a fixnum character code or nil: anything else signals
// wrong-type-argument (fixnump or characterp).
int readchar(lisp_object stream, bool *multibyte);
// Push C back onto STREAM (nothing happens to the stream for -1).
void unreadchar(lisp_object stream, int c);
// With C negative the next byte of the file (pushed-back bytes first), or -1
// at its end; with C a byte, push it back.  An interrupted read is retried.
int readbyte_from_file(int c);
// Unwind action of a load: close infile's stream and make PREVIOUS the infile.
void close_infile_unwind(void *previous);
// Scan STREAM's first line for a lexical-binding setting: 0 none, 1 nil, 2 other.
int lisp_file_lexical_cookie(lisp_object stream);

// --- Numbers ------------------------------------------------------------------------
// The number that TEXT (NUL-terminated) starts with in BASE (2 to 36; floats
// only in base 10), or nil; *PLEN (when given) gets the bytes it used.  Only
// an integer too large for integer-width signals (overflow-error).
lisp_object string_to_number(const char *text, int base, ptrdiff_t *plen);
// The value of the digit or letter C when below BASE; -1 for a digit or
// letter not below it, -2 for any other character.
int digit_to_number(int c, int base);

// --- The reader ------------------------------------------------------------------------
// The next object of STREAM; LOCATE_SYMS makes its symbols symbols with
// position.  Signals invalid-read-syntax, end-of-file and the errors of the
// syntax; the read stack is left as the caller had it.
lisp_object read0(lisp_object stream, bool locate_syms);
// read0 on a fresh read: label tables, stream offset and (for a string)
// START..END checked as for `substring'.  Restores what an outer read had.
lisp_object read_internal_start(lisp_object stream, lisp_object start, lisp_object end, bool locate_syms);
// Signal invalid-read-syntax with TEXT (and line and column for a buffer STREAM).
[[noreturn]] void invalid_syntax(const char *text, lisp_object stream);
[[noreturn]] void invalid_syntax_lisp(lisp_object text, lisp_object stream);
// Signal end-of-file, with (FILE) while a file is loaded.
[[noreturn]] void end_of_file_error();
// Call MARK on every Lisp value the read stack holds (for the collector).
void mark_lread(void (*mark)(lisp_object));
// Release the documentation strings kept from the file being loaded.
void free_saved_strings();

void init_obarray_once();
void syms_of_lread();

// --- Loading -------------------------------------------------------------------
// Search PATH (nil: FILE as it is) for FILE with each of SUFFIXES; *FOUND gets
// the name found or nil.  A descriptor open for reading, -2 (found behind a
// handler or tested by PREDICATE), 1 (PREDICATE a natural number, access
// passed) or -1 with errno set.  NEWER keeps the newest suffix in a directory.
int openp(lisp_object path, lisp_object file, lisp_object suffixes, lisp_object *found, lisp_object predicate,
          bool newer);
// Read and evaluate every form of STREAM, recording SOURCENAME in load-history.
void readevalloop(lisp_object stream, struct infile *infile0, lisp_object sourcename, bool printflag,
                  lisp_object unibyte, lisp_object readfun, lisp_object start, lisp_object end);
// Record current-load-list under FILENAME in load-history; ENTIRE replaces its entry.
void build_load_history(lisp_object filename, bool entire);
// Per-start: load-path from OLVEXLOADPATH or the default, and the load state reset.
void init_lread();
// "Warning: USE 'DIR': " and the current errno's text on standard error.
void dir_warning(const char *use, lisp_object dirname);

// The next keyboard event for read-char, read-event and read-char-exclusive:
// switch-frame events wait (NO_SWITCH_FRAME); with ASCII_REQUIRED a
// non-character signals (ERROR_NONASCII, staying queued) or is skipped;
// INPUT_METHOD passes characters through the input method; nil once SECONDS
// (a number) have passed.
lisp_object read_filtered_event(bool no_switch_frame, bool ascii_required, bool error_nonascii, bool input_method,
                                lisp_object seconds);
