// The reader and its symbol tables: obarrays and interning with read-time
// shorthands, the initial obarray and the registration of built-ins; the
// input streams, the tokens and the syntax of printed objects.

#include "lread.h"

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "alloc.h"
#include "pdumper.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "data.h"
#include "editfns.h"
#include "eval.h"
#include "fileio.h"
#include "print.h"
#include "rerid.h"
#include "fns.h"
#include "intervals.h"
#include "keyboard.h"
#include "minibuf.h"
#include "floatfns.h"
#include "timefns.h"
#include "timespec.h"
#include "message.h"
#include "textconv.h"
#include "xdisp.h"

// Turns text into symbols, objects and evaluated programs. readchar delivers characters from
// strings, buffers, markers, files or functions; read0 feeds them to read_syntax, which opens
// entries on rdstack or yields objects that pass_object_up hands to the entries waiting there, so
// nesting costs no machine stack. Names are looked up by oblookup, whose fixnum answer for a
// missing name is the bucket that interning needs next. load finds a file with openp, makes it the
// global infile and runs readevalloop on it. Reads can nest, so the shared positions, label tables
// and stack depth are restored by unwind entries.
lisp_object initial_obarray;
static ptrdiff_t oblookup_last_bucket_number;  // bucket of the last lookup; unintern relies on it

// An unbound purify-flag counts as nil, so that names can be interned before the variable has a
// value.
static bool purifying() {
  lisp_object flag = find_symbol_value(Qpurify_flag);
  return !NILP(flag) && !BASE_EQ(flag, Qunbound);
}

// --- Buckets ---------------------------------------------------------------------

static lisp_object *alloc_buckets(unsigned bits) {
  ptrdiff_t n = ptrdiff_t(1) << bits;
  auto *b = static_cast<lisp_object *>(hash_table_alloc_bytes(n * ptrdiff_t(sizeof(lisp_object))));
  // The fixnum 0 marks an empty bucket. A used bucket holds the first symbol of its chain, whose
  // other symbols hang on the next fields, so code that walks buckets tests BARE_SYMBOL_P first.
  for (ptrdiff_t i = 0; i < n; i++) b[i] = make_fixnum(0);
  return b;
}

// The size to release is computed from size_bits, so this has to run before that field changes.
static void free_buckets(lisp_obarray *o) {
  hash_table_free_bytes(o->buckets, obarray_size(o) * ptrdiff_t(sizeof(lisp_object)));
}

// Fold the 64-bit string hash to 32 bits and spread it multiplicatively; the
// 64-bit shift makes a one-bucket obarray always answer 0.
static ptrdiff_t obarray_index(const lisp_obarray *o, const char *str, ptrdiff_t nbytes) {
  uint64_t h = hash_string(str, nbytes);
  uint32_t folded = uint32_t(h ^ (h >> 32));
  uint32_t spread = folded * 0x9E3779B9u;
  // The top size_bits bits of the spread hash are the index: with 3 bits the shift is 29 and the
  // result lies from 0 to 7. The result depends on size_bits, so an index is worthless once the
  // obarray has grown.
  return ptrdiff_t(uint64_t(spread) >> (32 - o->size_bits));
}

// BITS is the logarithm of the bucket count: 0 gives one bucket and 15 gives 32768.
lisp_object make_obarray(unsigned bits) {
  auto *o = reinterpret_cast<lisp_obarray *>(allocate_pseudovector(2, 0, 2, PVEC_OBARRAY));
  o->buckets = alloc_buckets(bits);
  o->size_bits = bits;
  o->count = 0;
  return make_lisp_ptr(o, Lisp_Vectorlike);
}

lisp_object check_obarray_slow(lisp_object obj) {
  if (VECTORP(obj) && ASIZE(obj) > 0) {
    lisp_object slot = AREF(obj, 0);
    if (OBARRAYP(slot)) return slot;
    // A vector whose first slot is 0 serves as an obarray too. Its first use stores a real obarray
    // in that slot, and later uses find the same one there, so symbols interned through the vector
    // are found again.
    if (BASE_EQ(slot, make_fixnum(0))) {
      slot = make_obarray(0);
      ASET(obj, 0, slot);
      return slot;
    }
  }
  // Leave a usable obarray behind before complaining about the current one.
  if (BASE_EQ(obj, Vobarray)) Vobarray = initial_obarray;
  wrong_type_argument(Qobarrayp, obj);
}

static lisp_obarray *checked_real_obarray(lisp_object obj) {
  CHECK_TYPE(OBARRAYP(obj), Qobarrayp, obj);
  return XOBARRAY(obj);
}

// --- Lookup ------------------------------------------------------------------------

lisp_object oblookup(lisp_object obarray, const char *ptr, ptrdiff_t nchars, ptrdiff_t nbytes) {
  lisp_obarray *o = XOBARRAY(obarray);
  ptrdiff_t idx = obarray_index(o, ptr, nbytes);
  oblookup_last_bucket_number = idx;
  lisp_object head = o->buckets[idx];
  if (BARE_SYMBOL_P(head)) {
    for (lisp_symbol *s = XBARE_SYMBOL(head); s; s = s->next) {
      lisp_object name = s->name;
      // Equal bytes are not enough: the character counts must agree as well. A two-byte string of
      // two characters and a string of one character encoded in the same two bytes are different
      // names.
      if (SBYTES(name) == nbytes && SCHARS(name) == nchars && std::memcmp(SDATA(name), ptr, nbytes) == 0)
        return make_lisp_symbol(s);
    }
  }
  return make_fixnum(idx);
}

// The first pair whose prefix fits decides, and the expanded name alone is then looked up.
// *LONGHAND is a heap block that the caller must free after taking the name from it, or null when
// no shorthand applied.
lisp_object oblookup_considering_shorthand(lisp_object obarray, const char *in, ptrdiff_t size, ptrdiff_t size_byte,
                                           char **longhand, ptrdiff_t *longhand_chars,
                                           ptrdiff_t *longhand_bytes) {
  *longhand = nullptr;
  lisp_object tail = Vread_symbol_shorthands;
  FOR_EACH_TAIL_SAFE(tail) {
    lisp_object pair = XCAR(tail);
    // Entries that are not a pair of strings are passed over, since Lisp code can put anything
    // into the variable.
    if (!CONSP(pair) || !STRINGP(XCAR(pair)) || !STRINGP(XCDR(pair))) continue;
    lisp_object sh = XCAR(pair), lh = XCDR(pair);
    ptrdiff_t sh_bytes = SBYTES(sh), lh_bytes = SBYTES(lh);
    if (sh_bytes > size_byte || std::memcmp(SDATA(sh), in, sh_bytes) != 0) continue;
    ptrdiff_t rest = size_byte - sh_bytes;
    // With the pair ("s-" . "string-") the name "s-trim" keeps rest = 4 bytes after the prefix,
    // and the 7 bytes of the longhand make "string-trim", 11 bytes and a NUL.
    char *buf = static_cast<char *>(xmalloc(lh_bytes + rest + 1));
    std::memcpy(buf, SDATA(lh), lh_bytes);
    std::memcpy(buf + lh_bytes, in + sh_bytes, rest);
    buf[lh_bytes + rest] = 0;
    *longhand = buf;
    *longhand_chars = SCHARS(lh) + size - SCHARS(sh);
    *longhand_bytes = lh_bytes + rest;
    return oblookup(obarray, buf, *longhand_chars, *longhand_bytes);
  }
  return oblookup(obarray, in, size, size_byte);
}

// --- Interning ---------------------------------------------------------------------

// Double the bucket array; every chain is rebuilt from its head, in bucket order.
static void grow_obarray(lisp_obarray *o) {
  unsigned new_bits = o->size_bits + 1;
  // The limit is tested before anything is replaced, so the error leaves the bucket array as it
  // was. obarray_index shifts by 32 - size_bits, which the limit keeps above zero.
  if (new_bits > 31) error("Obarray too big");
  lisp_object *old = o->buckets;
  // The old size is taken before size_bits changes, and size_bits is set before the loop because
  // obarray_index computes the new places from it.
  ptrdiff_t old_size = obarray_size(o);
  o->buckets = alloc_buckets(new_bits);
  o->size_bits = new_bits;
  for (ptrdiff_t i = 0; i < old_size; i++) {
    if (!BARE_SYMBOL_P(old[i])) continue;
    lisp_symbol *next;
    for (lisp_symbol *s = XBARE_SYMBOL(old[i]); s; s = next) {
      // The next link is saved first, because moving the symbol to its new chain overwrites it two
      // lines below.
      next = s->next;
      ptrdiff_t idx = obarray_index(o, SSDATA(s->name), SBYTES(s->name));
      s->next = BARE_SYMBOL_P(o->buckets[idx]) ? XBARE_SYMBOL(o->buckets[idx]) : nullptr;
      o->buckets[idx] = make_lisp_symbol(s);
    }
  }
  hash_table_free_bytes(old, old_size * ptrdiff_t(sizeof(lisp_object)));
}

// Links SYM into the bucket INDEX without looking for a symbol of the same name. INDEX must be
// what oblookup answered for this name in this obarray, or the symbol lands in a chain where it
// will not be found.
lisp_object intern_sym(lisp_object sym, lisp_object obarray, lisp_object index) {
  lisp_symbol *s = XBARE_SYMBOL(sym);
  lisp_obarray *o = XOBARRAY(obarray);
  if (BASE_EQ(obarray, initial_obarray)) {
    set_sym_interned(s, SYMBOL_INTERNED_IN_INITIAL_OBARRAY);
    // A keyword of the initial obarray gets itself as its value and is write-protected. The same
    // name interned in another obarray is an ordinary symbol.
    if (symbol_is_keyword(s)) {
      set_sym_trapped_write(s, SYMBOL_NOWRITE);
      set_sym_redirect(s, SYMBOL_PLAINVAL);
      set_sym_declared_special(s, true);
      s->val.value = sym;
    }
  } else {
    set_sym_interned(s, SYMBOL_INTERNED);
  }
  ptrdiff_t idx = XFIXNUM(index);
  s->next = BARE_SYMBOL_P(o->buckets[idx]) ? XBARE_SYMBOL(o->buckets[idx]) : nullptr;
  o->buckets[idx] = sym;
  o->count++;
  // Growth starts once there are more symbols than buckets, which keeps the chains short on
  // average. The new symbol is linked before this, so the rebuild moves it along with the others.
  if (o->count > uint64_t(obarray_size(o))) grow_obarray(o);
  return sym;
}

lisp_object intern_driver(lisp_object string, lisp_object obarray, lisp_object index) {
  Fset(Qobarray_cache, Qnil);  // tell Lisp caches that a symbol appeared
  return intern_sym(Fmake_symbol(string), obarray, index);
}

// LEN stands for both the characters and the bytes of the name, which makes this right for ASCII
// names; intern_c_multibyte takes the two counts apart.
lisp_object intern_1(const char *str, ptrdiff_t len) {
  lisp_object obarray = check_obarray(Vobarray);
  lisp_object tem = oblookup(obarray, str, len, len);
  return BARE_SYMBOL_P(tem) ? tem : intern_driver(make_unibyte_string(str, len), obarray, tem);
}

// Differs from intern_1 in the name string it creates: while purify-flag is set, the name is built
// by make_pure_c_string.
lisp_object intern_c_string_1(const char *str, ptrdiff_t len) {
  lisp_object obarray = check_obarray(Vobarray);
  lisp_object tem = oblookup(obarray, str, len, len);
  if (BARE_SYMBOL_P(tem)) return tem;
  lisp_object name = purifying() ? make_pure_c_string(str, len) : make_string(str, len);
  return intern_driver(name, obarray, tem);
}

lisp_object intern_c_multibyte(const char *str, ptrdiff_t nchars, ptrdiff_t nbytes) {
  lisp_object obarray = check_obarray(Vobarray);
  lisp_object tem = oblookup(obarray, str, nchars, nbytes);
  return BARE_SYMBOL_P(tem) ? tem : intern_driver(make_multibyte_string(str, nchars, nbytes), obarray, tem);
}

void map_obarray(lisp_object obarray, void (*fn)(lisp_object, lisp_object), lisp_object arg) {
  lisp_obarray *o = checked_real_obarray(obarray);
  for (ptrdiff_t i = 0; i < obarray_size(o); i++) {  // FN may grow the obarray
    if (!BARE_SYMBOL_P(o->buckets[i])) continue;
    for (lisp_symbol *s = XBARE_SYMBOL(o->buckets[i]); s; s = s->next) fn(make_lisp_symbol(s), arg);
  }
}

// --- Lisp primitives ------------------------------------------------------------------

// Look STRING up considering shorthands; see oblookup_considering_shorthand.
static lisp_object lookup_string(lisp_object obarray, lisp_object string, char **longhand, ptrdiff_t *lh_chars,
                                 ptrdiff_t *lh_bytes) {
  return oblookup_considering_shorthand(obarray, SSDATA(string), SCHARS(string), SBYTES(string), longhand, lh_chars,
                                        lh_bytes);
}

// The symbol STRING names in OBARRAY considering shorthands, or a fixnum.
static lisp_object find_string(lisp_object obarray, lisp_object string) {
  char *longhand;
  ptrdiff_t lh_chars, lh_bytes;
  lisp_object tem = lookup_string(obarray, string, &longhand, &lh_chars, &lh_bytes);
  xfree(longhand);
  return tem;
}

DEFUN("obarray-make", Fobarray_make, Sobarray_make, 0, 1, 0,
      "Return a new empty obarray.\n"
      "SIZE, a natural number, is a hint for the number of symbols it will hold.")
(lisp_object size) {
  unsigned bits = 3;
  if (!NILP(size)) {
    CHECK_FIXNAT(size);
    intmax_t n = XFIXNUM(size);
    // Counts the bits needed to write SIZE: 8 takes 4 bits and gives 16 buckets, 0 takes none and
    // gives one bucket. Without a SIZE there are 2^3 buckets.
    bits = 0;
    while (n >> bits) bits++;  // significant bits of SIZE
    if (bits > 31) xsignal1(Qargs_out_of_range, size);
  }
  return make_obarray(bits);
}

DEFUN("obarrayp", Fobarrayp, Sobarrayp, 1, 1, 0, "Return t if OBJECT is an obarray.")
(lisp_object object) { return OBARRAYP(object) ? Qt : Qnil; }

DEFUN("obarray-clear", Fobarray_clear, Sobarray_clear, 1, 1, 0, "Empty OBARRAY of all its symbols.")
(lisp_object obarray) {
  lisp_obarray *o = checked_real_obarray(obarray);
  // The new buckets are allocated before the old ones are released, so an allocation that fails
  // leaves the obarray whole. free_buckets still needs the former size_bits, which is why the
  // fields change after it.
  lisp_object *fresh = alloc_buckets(3);
  free_buckets(o);
  o->buckets = fresh;
  o->size_bits = 3;
  o->count = 0;
  return Qnil;
}

DEFUN("intern", Fintern, Sintern, 1, 2, 0,
      "Return the symbol named STRING in OBARRAY, making it when missing.\n"
      "OBARRAY defaults to the value of `obarray'.")
(lisp_object string, lisp_object obarray) {
  obarray = check_obarray(NILP(obarray) ? Vobarray : obarray);
  CHECK_STRING(string);
  char *longhand;
  ptrdiff_t lh_chars, lh_bytes;
  lisp_object tem = lookup_string(obarray, string, &longhand, &lh_chars, &lh_bytes);
  // A fixnum means that the name is missing, and it is kept in tem as the bucket for
  // intern_driver. The expanded name, when there is one, has to be released on both ways out.
  if (!FIXNUMP(tem)) {
    xfree(longhand);
    return tem;
  }
  lisp_object name;
  if (longhand) {
    // The Lisp string takes its bytes from the heap block, so the block can be freed right after.
    name = make_multibyte_string(longhand, lh_chars, lh_bytes);
    xfree(longhand);
  } else {
    name = purifying() ? purecopy(string) : string;
  }
  return intern_driver(name, obarray, tem);
}

DEFUN("intern-soft", Fintern_soft, Sintern_soft, 1, 2, 0,
      "Return the symbol named NAME in OBARRAY, or nil if there is none.\n"
      "NAME may also be a symbol: then the result is NAME itself when that very\n"
      "symbol is interned in OBARRAY.  OBARRAY defaults to the value of `obarray'.")
(lisp_object name, lisp_object obarray) {
  obarray = check_obarray(NILP(obarray) ? Vobarray : obarray);
  // A symbol is looked up under its own name with no shorthand applied, and it counts as found
  // when the obarray holds that very object. Comparing through strip_symbol lets a symbol with
  // position match its bare symbol, and NAME comes back as it was given.
  if (SYMBOLP(name)) {
    lisp_object string = SYMBOL_NAME(name);
    lisp_object tem = oblookup(obarray, SSDATA(string), SCHARS(string), SBYTES(string));
    return BASE_EQ(tem, strip_symbol(name)) ? name : Qnil;
  }
  CHECK_STRING(name);
  lisp_object tem = find_string(obarray, name);
  return FIXNUMP(tem) ? Qnil : tem;
}

DEFUN("unintern", Funintern, Sunintern, 1, 2, 0,
      "Remove the symbol named NAME from OBARRAY; return t if one was removed.\n"
      "NAME may be a string or a symbol; a symbol is removed only when it is the\n"
      "one interned under its name.  OBARRAY defaults to the value of `obarray'.")
(lisp_object name, lisp_object obarray) {
  obarray = check_obarray(NILP(obarray) ? Vobarray : obarray);
  lisp_object string;
  if (SYMBOLP(name))
    string = SYMBOL_NAME(name);
  else {
    CHECK_STRING(name);
    string = name;
  }
  lisp_object tem = find_string(obarray, string);
  if (FIXNUMP(tem)) return Qnil;
  // Another symbol of the same name may be interned here; it must not be removed on behalf of
  // NAME.
  if (SYMBOLP(name) && !BASE_EQ(tem, strip_symbol(name))) return Qnil;

  lisp_symbol *s = XBARE_SYMBOL(tem);
  set_sym_interned(s, SYMBOL_UNINTERNED);
  lisp_obarray *o = XOBARRAY(obarray);
  // The bucket is the one noted by the lookup inside find_string. A further lookup between that
  // call and this line would replace the number and unlink from the wrong chain.
  lisp_object *bucket = &o->buckets[oblookup_last_bucket_number];
  if (BASE_EQ(*bucket, tem)) {
    *bucket = s->next ? make_lisp_symbol(s->next) : make_fixnum(0);
  } else {
    // The lookup has just found the symbol in this chain, and it is not the head, so the walk
    // reaches its predecessor without testing for the end.
    lisp_symbol *prev = XBARE_SYMBOL(*bucket);
    while (prev->next != s) prev = prev->next;
    prev->next = s->next;
  }
  o->count--;
  return Qt;
}

// Call FUNCTION on SYM: one step of mapatoms.
static void mapatoms_1(lisp_object sym, lisp_object function) {
  lisp_object args[] = {function, sym};
  Ffuncall(2, args);
}

DEFUN("mapatoms", Fmapatoms, Smapatoms, 1, 2, 0,
      "Call FUNCTION with each symbol of OBARRAY in turn.\n"
      "OBARRAY defaults to the value of `obarray'.")
(lisp_object function, lisp_object obarray) {
  obarray = check_obarray(NILP(obarray) ? Vobarray : obarray);
  map_obarray(obarray, mapatoms_1, function);
  return Qnil;
}

DEFUN("internal--obarray-buckets", Finternal__obarray_buckets, Sinternal__obarray_buckets, 1, 1, 0,
      "Return the symbols of OBARRAY as a list of buckets, each a list in chain order.")
(lisp_object obarray) {
  lisp_obarray *o = XOBARRAY(check_obarray(obarray));
  lisp_object result = Qnil;
  // Buckets are visited from the last to the first, because consing each one onto the front puts
  // the result back in index order. Within a bucket, cells are appended at last to keep the chain
  // order.
  for (ptrdiff_t i = obarray_size(o) - 1; i >= 0; i--) {
    lisp_object chain = Qnil, last = Qnil;
    if (BARE_SYMBOL_P(o->buckets[i]))
      for (lisp_symbol *s = XBARE_SYMBOL(o->buckets[i]); s; s = s->next) {
        lisp_object cell = list1(make_lisp_symbol(s));
        if (NILP(last))
          chain = cell;
        else
          XSETCDR(last, cell);
        last = cell;
      }
    result = Fcons(chain, result);
  }
  return result;
}

// =====================================================================================
// The reader: input streams, tokens (numbers, escapes, strings, character
// literals) and the syntax of printed objects, read without recursion.

// Modifier bits above a character code (shift and control are in character.h).
constexpr int CHAR_ALT = 0x0400000;
constexpr int CHAR_SUPER = 0x0800000;
constexpr int CHAR_HYPER = 0x1000000;
constexpr int CHAR_META = 0x8000000;
constexpr int NO_BREAK_SPACE = 160;

// Characters taken by readchar less those given back, counted from the start value that
// read_internal_start_1 sets. A try at the end of input counts as well, and unreadchar with -1
// takes it back. The positions of symbols come from this number.
ptrdiff_t readchar_offset;
// The place in a string stream, once in characters and once in bytes. Both must move together,
// since the limit is checked in characters and the text is fetched by bytes.
ptrdiff_t read_from_string_index, read_from_string_index_byte, read_from_string_limit;
// One character given back to the file being loaded, or -1. It is read before the bytes in the
// lookahead of infile, so it must be the last one given back.
int unread_char = -1;
// The file being loaded, or null. Loads nest: load_open_stream hands the outer value to the unwind
// entry, and close_infile_unwind puts it back.
struct infile *infile;

// Label tables of the read in progress: number -> placeholder or object, and
// the objects completed under a label that may hold placeholders.
static lisp_object read_objects_map, read_objects_completed;
// Nesting of read_internal_start: an inner read must not reuse the outer's tables.
static int read_nesting;

// --- Errors ------------------------------------------------------------------------

void end_of_file_error() {
  // During a load the error carries the name of the file, which tells the user where the
  // unfinished expression is.
  lisp_object file = symbol_value_or_nil(Qload_true_file_name);
  if (STRINGP(file)) xsignal1(Qend_of_file, file);
  xsignal0(Qend_of_file);
}

// Where reading stopped in B: 1 + the newlines between the accessible start
// and point, and the column of point (tabs to the buffer's tab stops).
static void buffer_line_and_column(buffer *b, lisp_object *line, lisp_object *column) {
  ptrdiff_t pt_byte = BUF_PT_BYTE(b), begv_byte = BUF_BEGV_BYTE(b);
  intmax_t lines = 1, col = 0;
  // A tab width that is no fixnum from 1 to 1000 is replaced by 8, which also keeps the division
  // below away from zero.
  intmax_t tab_width = RANGED_FIXNUMP(1, BVAR(b, tab_width), 1000) ? XFIXNUM(BVAR(b, tab_width)) : 8;
  ptrdiff_t line_start = begv_byte;
  for (ptrdiff_t pos = begv_byte; pos < pt_byte; pos++)
    if (BUF_FETCH_BYTE(b, pos) == '\n') {
      lines++;
      line_start = pos + 1;
    }
  // This loop steps by whole characters, since columns count characters, while the search for
  // newlines above may go byte by byte. A tab moves to the next stop: from column 3 with width 8
  // it gives (0 + 1) * 8 = 8.
  for (ptrdiff_t pos = line_start; pos < pt_byte; pos = BUF_INC_POS(b, pos))
    col = BUF_FETCH_BYTE(b, pos) == '\t' ? (col / tab_width + 1) * tab_width : col + 1;
  *line = make_fixnum(lines);
  *column = make_fixnum(col);
}

// A buffer as the stream adds the line and column where reading stopped to the error; any other
// stream gives the text alone.
void invalid_syntax_lisp(lisp_object s, lisp_object stream) {
  if (BUFFERP(stream)) {
    lisp_object line, column;
    buffer_line_and_column(XBUFFER(stream), &line, &column);
    xsignal3(Qinvalid_read_syntax, s, line, column);
  }
  xsignal1(Qinvalid_read_syntax, s);
}

void invalid_syntax(const char *text, lisp_object stream) { invalid_syntax_lisp(build_string(text), stream); }

// invalid-read-syntax with a message formatted by the C library.
[[noreturn]] __attribute__((format(printf, 2, 3))) static void invalid_syntaxf(lisp_object stream, const char *format,
                                                                               ...) {
  // vsnprintf cuts a longer message to 255 bytes and a NUL, so the text may be shortened but
  // cannot run past the array.
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  invalid_syntax(text, stream);
}

// --- Growable byte buffers -----------------------------------------------------------

// Starts in storage the caller gives (on its machine stack) and moves to the
// heap when it must grow; the heap block is owned by an unwind entry.
struct read_buffer {
  char *data;
  ptrdiff_t size;
  ptrdiff_t len;
  ptrdiff_t unwind_depth;  // the entry owning heap data, or -1 while on the stack
};

static void read_buffer_init(read_buffer *b, char *stack, ptrdiff_t size) {
  b->data = stack;
  b->size = size;
  b->len = 0;
  b->unwind_depth = -1;
}

// Room for N more bytes.
static void read_buffer_reserve(read_buffer *b, ptrdiff_t n) {
  if (b->size - b->len >= n) return;
  ptrdiff_t incr = b->len + n - b->size;
  if (b->unwind_depth < 0) {
    // Leaving the stack storage at least doubles the size: a full 20-byte buffer that needs one
    // more byte gets max(40, 21) = 40. The bytes so far are copied, because the caller's array
    // cannot be resized.
    ptrdiff_t size = std::max(2 * b->size, b->len + n);
    char *heap = static_cast<char *>(xmalloc(size_t(size)));
    std::memcpy(heap, b->data, size_t(b->len));
    // The depth before the push is the index of the entry being added. It is remembered so that
    // later growth can correct that same entry, and the caller's unbind_to releases the block.
    b->unwind_depth = specpdl_depth();
    record_unwind_protect_ptr(xfree, heap);
    b->data = heap;
    b->size = size;
  } else {
    b->data = static_cast<char *>(xpalloc(b->data, &b->size, incr, -1, 1));
    // Growing may move the block. The unwind entry must follow it, or leaving the read would free
    // a stale address.
    set_unwind_protect_ptr(b->unwind_depth, xfree, b->data);
  }
}

static void read_buffer_add(read_buffer *b, const char *bytes, ptrdiff_t n) {
  read_buffer_reserve(b, n);
  // BYTES must not point into B's own data, since the reservation above may have moved that data.
  std::memcpy(b->data + b->len, bytes, size_t(n));
  b->len += n;
}

static void read_buffer_add_byte(read_buffer *b, int byte) {
  char ch = char(byte);
  read_buffer_add(b, &ch, 1);
}

// C in the internal multibyte form.
static void read_buffer_add_char(read_buffer *b, int c) {
  // The length of the encoded character is known once it is written, so there must be room for the
  // longest form beforehand.
  read_buffer_reserve(b, MAX_MULTIBYTE_LENGTH);
  b->len += CHAR_STRING(c, reinterpret_cast<unsigned char *>(b->data + b->len));
}

// invalid-read-syntax with the text of the token read so far.
[[noreturn]] static void invalid_token(read_buffer *tok, lisp_object stream) {
  invalid_syntax_lisp(make_string(tok->data, tok->len), stream);
}

// The buffer's bytes, NUL-terminated (the NUL is not counted).
static char *read_buffer_c_str(read_buffer *b) {
  // The pointer holds until the next addition, which may move the data or overwrite the NUL.
  read_buffer_reserve(b, 1);
  b->data[b->len] = 0;
  return b->data;
}

// --- Input streams -------------------------------------------------------------------

int readbyte_from_file(int c) {
  if (!infile) return -1;
  if (c >= 0) {
    eassert(infile->lookahead < int(sizeof infile->buf));
    infile->buf[infile->lookahead++] = static_cast<unsigned char>(c);
    return 0;
  }
  if (infile->lookahead > 0) return infile->buf[--infile->lookahead];
  FILE *f = infile->stream;
  for (;;) {
    c = std::getc(f);
    // A read broken off by a signal is tried again after maybe_quit has had its chance to leave.
    // The error mark must be cleared first, as ferror would otherwise stay true. Any other error
    // counts as the end of the file.
    if (c != EOF || errno != EINTR || !std::ferror(f)) break;
    maybe_quit();
    std::clearerr(f);
  }
  return c == EOF ? -1 : c;
}

// Closes the stream that is current now and makes PREVIOUS, the file of the outer load or null,
// current again.
void close_infile_unwind(void *previous) {
  std::fclose(infile->stream);
  infile = static_cast<struct infile *>(previous);
}

// One character of the file being loaded, in the internal multibyte form.  A
// sequence that is cut short or not valid internal text gives its first byte
// as a raw-byte character; the bytes after it are read again.
static int readchar_file() {
  if (unread_char >= 0) {
    int c = unread_char;
    unread_char = -1;
    return c;
  }
  int lead = readbyte_from_file(-1);
  if (lead < 0x80) return lead;  // ASCII, or -1 at the end
  // The lead byte tells the length of the sequence: 0xE2, for instance, announces 3 bytes. A byte
  // from 0x80 to 0xBF cannot start a sequence and is answered as a raw byte at once.
  int len = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 5;
  if (len == 1) return BYTE8_TO_CHAR(lead);
  unsigned char seq[MAX_MULTIBYTE_LENGTH];
  seq[0] = static_cast<unsigned char>(lead);
  int n = 1;
  bool ok = true;
  while (n < len) {
    int b = readbyte_from_file(-1);
    if (b < 0) {
      ok = false;
      break;
    }
    // The byte is stored before it is tested, so that a byte which does not belong to the sequence
    // is among those put back below.
    seq[n++] = static_cast<unsigned char>(b);
    if ((b & 0xC0) != 0x80) {
      ok = false;
      break;
    }
  }
  // Fitting lead and trailing bytes do not make a valid character yet, so multibyte_length must
  // agree on the length. Otherwise everything after the lead goes back, last byte first: E2 41
  // gives the raw byte E2 and then the letter A.
  if (ok && multibyte_length(seq, seq + len, true, true) == len) return STRING_CHAR(seq);
  while (n > 1) readbyte_from_file(seq[--n]);
  return BYTE8_TO_CHAR(lead);
}

// Push the character held in unread_char back as its bytes, so that a second
// character can be pushed back above it.
static void unread_file_char_bytes(int c) {
  unsigned char bytes[MAX_MULTIBYTE_LENGTH];
  // A raw-byte character goes back as its single byte and any other as its encoded bytes. They are
  // put back from the last to the first, because the lookahead is a stack.
  int n = CHAR_BYTE8_P(c) ? (bytes[0] = static_cast<unsigned char>(CHAR_TO_BYTE8(c)), 1) : CHAR_STRING(c, bytes);
  while (n > 0 && infile && infile->lookahead < int(sizeof infile->buf)) readbyte_from_file(bytes[--n]);
}

static int readchar_string(lisp_object s, bool *multibyte) {
  if (read_from_string_index >= read_from_string_limit) return -1;
  int c;
  if (STRING_MULTIBYTE(s)) {
    int len;
    // A character of a multibyte string may take several bytes, so the byte index moves by the
    // decoded length while the character index below moves by one.
    c = string_char_and_length(SDATA(s) + read_from_string_index_byte, &len);
    read_from_string_index_byte += len;
    if (multibyte) *multibyte = true;
  } else {
    // A byte of 128 or more of a unibyte string comes out as its plain value, and multibyte stays
    // false. buffer_char_at differs here: it makes a raw-byte character of such a byte.
    c = SREF(s, read_from_string_index_byte++);
  }
  read_from_string_index++;
  return c;
}

// The character of B's text at BYTEPOS (a unibyte buffer's bytes from 0x80
// up are raw bytes), and its length.
static int buffer_char_at(buffer *b, ptrdiff_t bytepos, int *len, bool *multibyte) {
  const unsigned char *p = BUF_BYTE_ADDRESS(b, bytepos);
  if (BUF_MULTIBYTE(b)) {
    if (multibyte) *multibyte = true;
    return string_char_and_length(p, len);
  }
  *len = 1;
  return UNIBYTE_TO_CHAR(*p);
}

// Move the point of B, current or not, to the pair.
static void buffer_set_point(buffer *b, ptrdiff_t charpos, ptrdiff_t bytepos) {
  lisp_object m = BVAR(b, pt_marker);
  // A buffer that is not current and has a pt_marker keeps its point in that marker, so the marker
  // is what has to move.
  if (b != current_buffer && MARKERP(m))
    set_marker_both(m, make_lisp_buffer(b), charpos, bytepos);
  else
    temp_set_point_both(b, charpos, bytepos);
}

static int readchar_buffer(lisp_object stream, bool *multibyte) {
  buffer *b = XBUFFER(stream);
  if (!BUFFER_LIVE_P(b)) return -1;
  ptrdiff_t pt = BUF_PT(b), pt_byte = BUF_PT_BYTE(b);
  // The end of the accessible part is the end of input, so narrowing a buffer limits what is read
  // from it.
  if (pt >= BUF_ZV(b)) return -1;
  int len;
  int c = buffer_char_at(b, pt_byte, &len, multibyte);
  buffer_set_point(b, pt + 1, pt_byte + len);
  return c;
}

static int readchar_marker(lisp_object stream, bool *multibyte) {
  ptrdiff_t bytepos = marker_byte_position(stream);
  lisp_marker *m = XMARKER(stream);
  buffer *b = m->buf;
  if (bytepos >= BUF_ZV_BYTE(b)) return -1;
  int len;
  int c = buffer_char_at(b, bytepos, &len, multibyte);
  // The marker itself is the read position: it moves past each character, and the caller finds it
  // after the text that was read.
  set_marker_both(stream, make_lisp_buffer(b), m->charpos + 1, bytepos + len);
  return c;
}

static int readchar_function(lisp_object stream) {
  lisp_object fn = stream;
  // The stream function is called without arguments for a character, and nil from it means the end
  // of input. unreadchar calls the same function with one argument to give a character back.
  lisp_object tem = Ffuncall(1, &fn);
  if (NILP(tem)) return -1;
  CHECK_FIXNUM(tem);
  // Anything else would not fit the reader's character codes.
  if (XFIXNUM(tem) < 0 || XFIXNUM(tem) > (MAX_CHAR | CHAR_MODIFIER_MASK)) wrong_type_argument(Qcharacterp, tem);
  return int(XFIXNUM(tem));
}

int readchar(lisp_object stream, bool *multibyte) {
  if (multibyte) *multibyte = false;
  // Counted before the stream is looked at, even when the answer will be -1. Giving back -1 lowers
  // the count again, so a peek past the end leaves it correct.
  readchar_offset++;
  if (STRINGP(stream)) return readchar_string(stream, multibyte);
  if (BUFFERP(stream)) return readchar_buffer(stream, multibyte);
  if (MARKERP(stream)) return readchar_marker(stream, multibyte);
  // Tested before the general function case, because this symbol stands for the file in infile and
  // is not called. Its characters are decoded from the multibyte form, hence the flag.
  if (EQ(stream, Qget_file_char)) {
    if (multibyte) *multibyte = true;
    return readchar_file();
  }
  return readchar_function(stream);
}

// C must be the character that readchar returned last. Strings, buffers and markers just step
// their position back and take nothing from C, while a file or a function is handed C itself.
void unreadchar(lisp_object stream, int c) {
  readchar_offset--;
  // The end of input took no character, so there is nothing to move back except the offset.
  if (c == -1) return;
  if (STRINGP(stream)) {
    read_from_string_index--;
    if (STRING_MULTIBYTE(stream)) {
      // Goes back over the trailing bytes to the first byte of the character, in step with the
      // character index that went down by one.
      do read_from_string_index_byte--;
      while (!CHAR_HEAD_P(SREF(stream, read_from_string_index_byte)));
    } else {
      read_from_string_index_byte--;
    }
  } else if (BUFFERP(stream)) {
    buffer *b = XBUFFER(stream);
    ptrdiff_t pt_byte = BUF_PT_BYTE(b);
    buffer_set_point(b, BUF_PT(b) - 1, BUF_DEC_POS(b, pt_byte));
  } else if (MARKERP(stream)) {
    lisp_marker *m = XMARKER(stream);
    set_marker_both(stream, make_lisp_buffer(m->buf), m->charpos - 1, BUF_DEC_POS(m->buf, m->bytepos));
  } else if (EQ(stream, Qget_file_char)) {
    // A second character in a row finds the slot taken. The earlier one moves to the byte
    // lookahead, which is read after the slot, so the order is kept; lisp_file_lexical_cookie
    // gives back two characters this way.
    if (unread_char >= 0) unread_file_char_bytes(unread_char);
    unread_char = c;
  } else {
    lisp_object args[] = {stream, make_fixnum(c)};
    Ffuncall(2, args);
  }
}

// --- Numbers ---------------------------------------------------------------------------

int digit_to_number(int c, int base) {
  int digit;
  if ('0' <= c && c <= '9')
    digit = c - '0';
  else if ('a' <= c && c <= 'z')
    digit = c - 'a' + 10;
  else if ('A' <= c && c <= 'Z')
    digit = c - 'A' + 10;
  else
    return -2;
  return digit < base ? digit : -1;
}

static bool ascii_digit_p(char c) { return '0' <= c && c <= '9'; }

// The integer whose digits in BASE are the NDIGITS bytes at DIGITS, too large
// for 64 bits.  The digits are copied because the parser needs them alone.
static lisp_object bignum_from_digits(const char *digits, ptrdiff_t ndigits, bool negative, int base) {
  char small[128];
  // Two bytes beyond the digits, for the sign and the NUL. Short numbers are copied on the stack,
  // longer ones on the heap.
  size_t need = size_t(ndigits) + 2;
  char *text = need <= sizeof small ? small : static_cast<char *>(xmalloc(need));
  char *p = text;
  // mpz_set_str takes a leading minus but no plus, so a plus is simply not copied.
  if (negative) *p++ = '-';
  std::memcpy(p, digits, size_t(ndigits));
  p[ndigits] = 0;
  mpz_set_str(mpz[0], text, base);
  if (text != small) xfree(text);
  return make_bignum();  // may signal overflow-error; nothing is left to free
}

// Parses the longest number at the start of TEXT, which must end with a NUL, and gives nil when
// there is none. *PLEN tells how many bytes belong to it. A caller that wants the whole text to be
// a number must compare: for "1+" the value is 1 and the length 1 of 2.
lisp_object string_to_number(const char *text, int base, ptrdiff_t *plen) {
  const char *p = text;
  bool negative = *p == '-';
  if (negative || *p == '+') p++;
  const char *digits = p;
  uint64_t value = 0;  // modulo 2^64 once it overflows: a NaN keeps its low bits
  bool overflow = false;
  for (int d; (d = digit_to_number(static_cast<unsigned char>(*p), base)) >= 0; p++) {
    // The loop goes on after an overflow, because the end of the digits is still needed; the flag
    // remembers that value has wrapped and cannot be used as the number.
    overflow |= ckd_mul(&value, value, uint64_t(base));
    overflow |= ckd_add(&value, value, uint64_t(d));
  }
  const char *digits_end = p;
  bool lead = digits_end > digits;

  bool float_syntax = false, special = false;
  double special_value = 0;
  if (base == 10) {
    bool trail = false, exponent = false;
    // The point is consumed even with no digit after it. "1." therefore has length 2 and, as trail
    // stays false, is read as the integer 1.
    if (*p == '.') {
      const char *t = ++p;
      while (ascii_digit_p(*p)) p++;
      trail = p > t;
    }
    if (*p == 'e' || *p == 'E') {
      const char *q = p + 1;
      if (std::strncmp(q, "+INF", 4) == 0) {
        p = q + 4;
        exponent = special = true;
        special_value = HUGE_VAL;
      } else if (std::strncmp(q, "+NaN", 4) == 0) {
        p = q + 4;
        exponent = special = true;
        // The integer digits before the point become the low 51 bits of a quiet NaN, so that NaNs
        // can be told apart in print: 1.0e+NaN carries 1 there and 0.0e+NaN carries 0.
        uint64_t bits = 0x7FF8000000000000 | (value & ((uint64_t(1) << 51) - 1));
        std::memcpy(&special_value, &bits, sizeof bits);
      } else {
        if (*q == '+' || *q == '-') q++;
        // Without a digit after the e, p stays where it was. "1e" then gives the integer 1 with
        // length 1, and the reader, seeing a byte left over, makes a symbol of it.
        if (ascii_digit_p(*q)) {
          while (ascii_digit_p(*q)) q++;
          p = q;
          exponent = true;
        }
      }
    }
    // Digits after the point make a float by themselves, an exponent needs digits in front: "1.5",
    // ".5" and "1e3" are floats, while "1." and ".e3" are not.
    float_syntax = trail || (lead && exponent);
  } else if (*p == '.') {
    p++;
  }
  if (plen) *plen = p - text;

  if (float_syntax) {
    // strtod starts after the sign, and the sign is applied to its result. This gives -0.0 for
    // "-0.0" and works in the same way for infinities and NaNs.
    double v = special ? special_value : std::strtod(digits, nullptr);
    return make_float(negative ? -v : v);
  }
  if (!lead) return Qnil;
  if (overflow) return bignum_from_digits(digits, digits_end - digits, negative, base);
  if (!negative) return make_uint(value);
  // The negative fixnums reach one further than the positive ones, so a value of
  // MOST_POSITIVE_FIXNUM + 1 still fits after negation. Beyond that the number becomes a bignum.
  if (value <= uint64_t(MOST_POSITIVE_FIXNUM) + 1) return make_fixnum(-intmax_t(value));
  return make_neg_biguint(value);
}

// An integer in RADIX after a radix prefix.
static lisp_object read_integer(lisp_object stream, int radix) {
  ptrdiff_t count = specpdl_depth();
  char stack[20];
  read_buffer b;
  read_buffer_init(&b, stack, sizeof stack);
  bool valid = true, any = false;
  int c = readchar(stream, nullptr);
  if (c == '-' || c == '+') {
    read_buffer_add_byte(&b, c);
    c = readchar(stream, nullptr);
  }
  // However many zeros lead, one is stored, so a long run of them does not grow the buffer. The
  // digit test also refuses radix 0, in which not even 0 is a digit.
  if (c == '0') {  // leading zeros count as one digit
    any = true;
    valid = digit_to_number('0', radix) >= 0;
    read_buffer_add_byte(&b, '0');
    while (c == '0') c = readchar(stream, nullptr);
  }
  // Letters and digits that do not suit the radix are consumed as well, so "#b102" is reported as
  // one bad integer instead of being read as #b10 followed by 2.
  while (c >= 0 && c < 128 && digit_to_number(c, 36) >= 0) {
    if (digit_to_number(c, radix) < 0) valid = false;
    read_buffer_add_byte(&b, c);
    any = true;
    c = readchar(stream, nullptr);
  }
  unreadchar(stream, c);
  if (!valid || !any) invalid_syntaxf(stream, "integer, radix %d", radix);
  // The number is made before unbind_to, which may free the buffer holding its digits.
  lisp_object n = string_to_number(read_buffer_c_str(&b), radix, nullptr);
  return unbind_to(count, n);
}

// --- Escapes ------------------------------------------------------------------------------

static bool hex_digit_value(int c, int *value) {
  if (c < 0 || c >= 128) return false;
  int d = digit_to_number(c, 16);
  if (d < 0) return false;
  *value = d;
  return true;
}

// \N{NAME}: the code point of a Unicode name, or of U+HEX.
static int read_char_name(lisp_object stream) {
  if (readchar(stream, nullptr) != '{') invalid_syntax("Expected opening brace after \\N", stream);
  constexpr int max_name = 200;
  char name[max_name + 1];
  int len = 0;
  bool in_space = false;
  for (;;) {
    int c = readchar(stream, nullptr);
    if (c < 0) end_of_file_error();
    if (c == '}') break;
    if (c > 127) invalid_syntaxf(stream, "Invalid character U+%04X in character name", unsigned(c));
    bool space = c == ' ' || ('\t' <= c && c <= '\r');
    // Whitespace is tested before the length limit, so a name broken over indented lines does not
    // use up the limit with its blanks.
    if (space && in_space) continue;  // a run of whitespace is one space
    in_space = space;
    if (len == max_name) invalid_syntax("Character name too long", stream);
    name[len++] = space ? ' ' : char(c);
  }
  if (len == 0) invalid_syntax("Empty character name", stream);
  name[len] = 0;

  lisp_object code;
  if (len >= 2 && name[0] == 'U' && name[1] == '+') {
    ptrdiff_t used;
    // The digits have to reach the end of the name, which the used count shows. A sign is refused
    // by hand, since string_to_number would accept the one in U+-41.
    code = string_to_number(name + 2, 16, &used);
    if (used != len - 2 || name[2] == '-' || name[2] == '+') code = Qnil;
  } else {
    lisp_object args[] = {Qchar_from_name, make_unibyte_string(name, len), Qt};
    code = Ffuncall(3, args);
  }
  // A code of nil, from a name that is unknown or badly formed, fails the first range test.
  // Surrogates, U+D800 to U+DFFF, are no characters and are refused too.
  if (!RANGED_FIXNUMP(0, code, MAX_UNICODE_CHAR) || RANGED_FIXNUMP(0xD800, code, 0xDFFF))
    invalid_syntaxf(stream, "\\N{%s}", name);
  return int(XFIXNUM(code));
}

// Exactly NDIGITS hex digits after \u or \U.
static int read_unicode_escape(lisp_object stream, int kind, int ndigits) {
  uint32_t value = 0;  // 8 digits fit
  for (int i = 0; i < ndigits; i++) {
    int c = readchar(stream, nullptr), d;
    if (c < 0) error("Malformed Unicode escape: \\%c%x", kind, unsigned(value));
    if (!hex_digit_value(c, &d)) error("Non-hex character used for Unicode escape: %c (%d)", c, c);
    value = (value << 4) | uint32_t(d);
  }
  if (value > uint32_t(MAX_UNICODE_CHAR)) error("Non-Unicode character: 0x%x", unsigned(value));
  return int(value);
}

// \xHEX...: a value with one or two digits from 128 up is a raw byte; the
// modifier bits of a longer one become modifiers.
static int read_hex_escape(lisp_object stream, int *modifiers) {
  unsigned value = 0;
  int ndigits = 0;
  for (;;) {
    int c = readchar(stream, nullptr), d;
    if (!hex_digit_value(c, &d)) {
      // The character after the digits belongs to the surrounding text and goes back, even when it
      // is the end of input.
      unreadchar(stream, c);
      break;
    }
    value = (value << 4) + unsigned(d);
    ndigits++;
    // Tested after each digit and not at the end, so that a long run of digits cannot wrap the
    // unsigned value back into range.
    if (value > unsigned(MAX_CHAR | CHAR_MODIFIER_MASK)) error("Hex character out of range: \\x%x...", value);
  }
  if (ndigits == 0) error("Invalid escape char syntax: \\x not followed by hex digit");
  // The number of digits decides: "\x80" is the raw byte 128, while "\x080", with three digits, is
  // the character of code 128.
  if (ndigits <= 2 && value >= 0x80) return BYTE8_TO_CHAR(int(value));
  *modifiers |= int(value) & CHAR_MODIFIER_MASK;
  return int(value) & ~CHAR_MODIFIER_MASK;
}

// Up to three octal digits, the first being FIRST.
static int read_octal_escape(lisp_object stream, int first) {
  int value = first - '0';
  for (int i = 1; i < 3; i++) {
    int c = readchar(stream, nullptr);
    if (c < '0' || c > '7') {
      unreadchar(stream, c);
      break;
    }
    value = value * 8 + (c - '0');
  }
  // Values from 128 to 255 are raw bytes: "\101" gives 65, the letter A, and "\300" the raw byte
  // 192. Three digits can go past a byte, and "\400" is the character 256.
  return 0x80 <= value && value <= 0xFF ? BYTE8_TO_CHAR(value) : value;
}

// The character of the escape that starts with C after a backslash, with its
// modifier bits.  Modifier prefixes loop rather than recurse.
static int read_char_escape(lisp_object stream, int c) {
  constexpr int caret = -1;  // \^ counts as a control prefix that wants no dash
  int modifiers = 0, ncontrol = 0, chr;
  for (;;) {
    int modifier = 0;
    switch (c) {
      case -1:
        end_of_file_error();
      case 'a': chr = 7; break;
      case 'b': chr = 8; break;
      case 'd': chr = 127; break;
      case 'e': chr = 27; break;
      case 'f': chr = 12; break;
      case 'n': chr = 10; break;
      case 'r': chr = 13; break;
      case 't': chr = 9; break;
      case 'v': chr = 11; break;
      case '\n':
        error("Invalid escape char syntax: \\<newline>");
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
        chr = read_octal_escape(stream, c);
        break;
      case 'x':
        chr = read_hex_escape(stream, &modifiers);
        break;
      case 'u':
        chr = read_unicode_escape(stream, 'u', 4);
        break;
      case 'U':
        chr = read_unicode_escape(stream, 'U', 8);
        break;
      case 'N':
        chr = read_char_name(stream);
        break;
      case 'M': modifier = CHAR_META; break;
      case 'S': modifier = CHAR_SHIFT; break;
      case 'H': modifier = CHAR_HYPER; break;
      case 'A': modifier = CHAR_ALT; break;
      case 's': modifier = CHAR_SUPER; break;
      case 'C': modifier = CHAR_CTL; break;
      case '^': modifier = caret; break;
      default:
        chr = c;
        break;
    }
    if (modifier == 0) break;
    if (modifier != caret) {  // a letter prefix wants its dash
      int dash = readchar(stream, nullptr);
      if (dash != '-') {
        // \s is a space unless a dash makes it the super prefix. The character read in search of
        // the dash is not part of the escape and goes back.
        if (c == 's') {
          unreadchar(stream, dash);
          chr = ' ';
          break;
        }
        error("Invalid escape char syntax: \\%c not followed by -", c);
      }
    }
    if (modifier == CHAR_CTL || modifier == caret)
      ncontrol++;
    else
      modifiers |= modifier;
    c = readchar(stream, nullptr);
    // Another escape may follow a prefix, as in \M-\C-x: c becomes the character after the new
    // backslash and the loop treats it like the first. The modifiers gathered so far are kept.
    if (c == '\\') {
      c = readchar(stream, nullptr);
      continue;
    }
    if (c < 0) end_of_file_error();
    chr = c;
    break;
  }
  // Applied once per control prefix: 'a' becomes 1 and '?' becomes 127. A character with no
  // control code, such as '%', keeps its code and gets the control bit; so does the 1 left by the
  // first round of \C-\C-a.
  for (; ncontrol > 0; ncontrol--) {
    if (('@' <= chr && chr <= '_') || ('a' <= chr && chr <= 'z'))
      chr &= 0x1F;
    else if (chr == '?')
      chr = 127;
    else
      modifiers |= CHAR_CTL;
  }
  return chr | modifiers;
}

// --- Strings and character literals ------------------------------------------------------

// The string whose opening double quote has been read.
static lisp_object read_string_literal(lisp_object stream) {
  ptrdiff_t count = specpdl_depth();
  char stack[1024];
  read_buffer b;
  read_buffer_init(&b, stack, sizeof stack);
  ptrdiff_t nchars = 0;
  bool force_multibyte = false, force_singlebyte = false;
  for (;;) {
    int ch = readchar(stream, nullptr);
    if (ch < 0) end_of_file_error();
    if (ch == '"') break;
    if (ch == '\\') {
      ch = readchar(stream, nullptr);
      // A backslash before a newline or a space adds nothing to the string, which lets a long
      // string be broken over lines.
      if (ch == '\n' || ch == ' ') continue;
      // Taken here and not by read_char_escape, so that "\s-a" is a space, a dash and an a, and
      // not the letter a with the super modifier.
      if (ch == 's') {
        ch = ' ';
      } else {
        ch = read_char_escape(stream, ch);
        int modifiers = ch & CHAR_MODIFIER_MASK;
        ch &= ~CHAR_MODIFIER_MASK;
        if (modifiers) {
          if (ASCII_CHAR_P(ch)) {  // only ASCII can take these modifiers into the text
            // Control-space comes from read_char_escape as a space with the control bit, since it
            // has no entry among the control codes there. In a string it stands for the character
            // 0.
            if (modifiers == CHAR_CTL && ch == ' ') {
              ch = 0;
              modifiers = 0;
            }
            // Shift on a letter can be shown in text as the capital. On any other character the
            // bit stays and ends in the error below.
            if (modifiers & CHAR_SHIFT && (('a' <= ch && ch <= 'z') || ('A' <= ch && ch <= 'Z'))) {
              modifiers &= ~CHAR_SHIFT;
              if ('a' <= ch && ch <= 'z') ch -= 'a' - 'A';
            }
            if (modifiers & CHAR_META) {
              modifiers &= ~CHAR_META;
              // Meta becomes the high bit of a byte: "\M-a" gives 97 + 128 = 225 as a raw byte,
              // which counts toward a unibyte string.
              ch = BYTE8_TO_CHAR(ch + 0x80);
            }
          }
          if (modifiers) invalid_syntax("Invalid modifier in string", stream);
        }
      }
    }
    // Raw bytes ask for a unibyte string and other non-ASCII characters for a multibyte one. ASCII
    // goes with either and sets no flag.
    if (CHAR_BYTE8_P(ch))
      force_singlebyte = true;
    else if (!ASCII_CHAR_P(ch))
      force_multibyte = true;
    read_buffer_add_char(&b, ch);
    nchars++;
  }
  lisp_object s;
  // Raw bytes take more than one byte in the collected form, so they are turned back into single
  // bytes in place. With both kinds present the string must be multibyte, as a unibyte one could
  // not hold the other characters.
  if (force_singlebyte && !force_multibyte) {
    ptrdiff_t n = str_as_unibyte(reinterpret_cast<unsigned char *>(b.data), b.len);
    s = make_unibyte_string(b.data, n);
  } else if (force_multibyte || b.len != nchars) {
    s = make_multibyte_string(b.data, nchars, b.len);
  } else {
    s = make_unibyte_string(b.data, b.len);
  }
  return unbind_to(count, s);
}

// Characters after which a character literal may end.
static bool char_literal_end_p(int c) {
  // The first test covers control characters, the space and the -1 of the end of input. It also
  // keeps 0 away from strchr, which would find the NUL that ends its string.
  return c <= 32 || (c < 128 && std::strchr("\"';()[]#?`,.", c));
}

// The character literal after `?'.
static lisp_object read_char_literal(lisp_object stream) {
  int ch = readchar(stream, nullptr);
  if (ch < 0) end_of_file_error();
  if (ch == ' ' || ch == '\t') return make_fixnum(ch);
  // These characters are accepted without a backslash but recorded, each once, in a list that load
  // binds afresh for every file. The test for 0 is needed because strchr would match the final
  // NUL.
  if (ch < 128 && ch != 0 && std::strchr("()[]\";", ch)) {
    lisp_object list = Vlread__unescaped_character_literals;
    CHECK_LIST(list);
    if (NILP(Fmemq(make_fixnum(ch), list))) Vlread__unescaped_character_literals = Fcons(make_fixnum(ch), list);
  }
  if (ch == '\\') ch = read_char_escape(stream, readchar(stream, nullptr));
  int modifiers = ch & CHAR_MODIFIER_MASK;
  ch &= ~CHAR_MODIFIER_MASK;
  // A raw byte is returned as its byte value, so ?\200 is 128. The modifiers are taken off before
  // and put back after, because the test applies to the bare character.
  if (CHAR_BYTE8_P(ch)) ch = CHAR_TO_BYTE8(ch);
  ch |= modifiers;
  int next = readchar(stream, nullptr);
  unreadchar(stream, next);
  // Something must separate the literal from what follows: "?a)" is fine, while "?ab" is an error
  // and not the character a followed by b. The character looked at goes back first.
  if (!char_literal_end_p(next)) invalid_syntax("?", stream);
  return make_fixnum(ch);
}

// Read up to and including the end of the line: '\n', or -1 at the end.
static int skip_line(lisp_object stream) {
  int c;
  do c = readchar(stream, nullptr);
  while (c >= 0 && c != '\n');
  return c;
}

// --- The lexical-binding cookie ----------------------------------------------------

// Text collected from the cookie line, at most 99 characters kept.
struct cookie_text {
  char data[100];
  int len;
};

static void cookie_add(cookie_text *t, int c) {
  // Text beyond 99 bytes is dropped and the last byte stays free for the NUL. A character outside
  // ASCII is stored as one byte that appears in no name looked for here.
  if (t->len < int(sizeof t->data) - 1) t->data[t->len++] = c < 128 ? char(c) : '\x7f';
}

static void cookie_trim(cookie_text *t) {
  while (t->len > 0 && (t->data[t->len - 1] == ' ' || t->data[t->len - 1] == '\t')) t->len--;
  t->data[t->len] = 0;
}

// Whether the characters seen so far end with "-*-"; WINDOW holds the last three.
static bool closing_marker(int window[3], int c) {
  window[0] = window[1];
  window[1] = window[2];
  window[2] = c;
  return window[0] == '-' && window[1] == '*' && window[2] == '-';
}

// Answers 0 without a cookie, 1 for the value nil and 2 for any other value. A stream whose first
// character is neither a semicolon nor the start of a #! line is left where it was; otherwise the
// first line, or the line after #!, is consumed as far as it was needed.
int lisp_file_lexical_cookie(lisp_object stream) {
  int ch = readchar(stream, nullptr);
  if (ch == '#') {
    ch = readchar(stream, nullptr);
    if (ch != '!') {
      // Two characters go back, the later one first, so that a file starting with "#(" or the like
      // is read from its beginning.
      unreadchar(stream, ch);
      unreadchar(stream, '#');
      return 0;
    }
    ch = skip_line(stream);
    if (ch == '\n') ch = readchar(stream, nullptr);
  }
  if (ch != ';') {
    unreadchar(stream, ch);
    return 0;
  }

  int result = 0;
  // Find the opening -*-; a character other than * after a - starts over.
  int state = 0;
  for (;;) {
    ch = readchar(stream, nullptr);
    if (ch == '\n' || ch < 0) return 0;
    if (state == 0)
      state = ch == '-' ? 1 : 0;
    else if (state == 1)
      state = ch == '*' ? 2 : 0;
    else if (ch == '-')
      break;
    else
      state = 0;
  }

  // Each turn takes one NAME: VALUE pair, with a semicolon between pairs. Names other than
  // lexical-binding are read and dropped.
  for (;;) {
    cookie_text name = {{0}, 0}, value = {{0}, 0};
    int window[3] = {0, 0, 0};
    do ch = readchar(stream, nullptr);
    while (ch == ' ' || ch == '\t');
    for (;; ch = readchar(stream, nullptr)) {
      if (ch == '\n' || ch < 0) return 0;
      if (ch == ':') break;
      // The marker in place of a colon ends the cookie: "-*- lisp -*-" has no pair and leaves the
      // result 0.
      if (closing_marker(window, ch)) goto done;
      cookie_add(&name, ch);
    }
    cookie_trim(&name);
    do ch = readchar(stream, nullptr);
    while (ch == ' ' || ch == '\t');
    bool closed = false;
    window[0] = window[1] = window[2] = 0;
    for (;; ch = readchar(stream, nullptr)) {
      if (ch == ';' || ch == '\n' || ch < 0) break;
      cookie_add(&value, ch);
      if (closing_marker(window, ch)) {
        closed = true;
        // The value is collected before the marker is recognized, so its three characters have to
        // be taken off again: "t -*-" becomes "t " and, trimmed, "t".
        value.len = value.len >= 3 ? value.len - 3 : 0;
        break;
      }
    }
    cookie_trim(&value);
    if (std::strcmp(name.data, "lexical-binding") == 0) {
      result = std::strcmp(value.data, "nil") == 0 ? 1 : 2;
      // The newline has been consumed already. Skipping to the end of a line now would swallow the
      // first line of code.
      if (ch == '\n' || ch < 0) return result;
      break;
    }
    if (ch == '\n' || ch < 0) return 0;
    if (closed) break;
  }
done:
  if (ch != '\n' && ch >= 0) skip_line(stream);
  return result;
}

// --- Label tables ---------------------------------------------------------------------

static lisp_object make_eq_table() { return make_hash_table(&hashtest_eq, 0, Weak_None, false); }

// A table for a read starting now: an outermost read reuses an empty one.
static lisp_object fresh_label_table(bool nested, lisp_object old) {
  // An inner read must have tables of its own, since its #1= would otherwise replace the label 1
  // of the read around it. For an outermost read an empty table is as good as a new one.
  if (!nested && HASH_TABLE_P(old) && XHASH_TABLE(old)->count == 0) return old;
  return make_eq_table();
}
// Tells a table that holds labels or objects, and would keep them alive, from one that the next
// read can take over.
static bool used_label_table(lisp_object table) { return HASH_TABLE_P(table) && XHASH_TABLE(table)->count > 0; }

// The object of KEY in the eq TABLE, or Qunbound.
static lisp_object eq_table_get(lisp_object table, lisp_object key) { return Fgethash(key, table, Qunbound); }

static lisp_object label_lookup(lisp_object n) { return eq_table_get(read_objects_map, n); }
static void label_record(lisp_object n, lisp_object obj) { Fputhash(n, obj, read_objects_map); }
static void completed_add(lisp_object obj) { Fputhash(obj, Qnil, read_objects_completed); }

// Whether OBJ is a key of the hash table COMPLETED (t: every object is).
static bool completed_p(lisp_object completed, lisp_object obj) {
  // t is the caller's way of saying that any object may be met twice.
  if (EQ(completed, Qt)) return true;
  return HASH_TABLE_P(completed) && hash_lookup(XHASH_TABLE(completed), obj) >= 0;
}

// --- Substituting labelled objects for their placeholders ---------------------------

// Objects that can hold no placeholder.
static bool substitution_leaf_p(lisp_object x) {
  // Numbers and symbols contain no other objects. A string does when it has text properties, whose
  // property lists can hold a placeholder.
  return BARE_SYMBOL_P(x) || SYMBOL_WITH_POS_P(x) || NUMBERP(x) || (STRINGP(x) && !string_intervals(x));
}

// The walk's state: the objects still to enter, kept in native memory that an
// unwind entry frees (nothing collects during the walk).
struct subst_walk {
  lisp_object object, placeholder, completed;
  lisp_object seen;    // eq table of the entered objects that may be reached again
  lisp_object tables;  // char-tables entered, checked once the walk is over
  lisp_object rekeys;  // (TABLE . VALUE) of entries whose key is the placeholder
  lisp_object *todo;
  ptrdiff_t ntodo, size, unwind_depth;
};

static void subst_push(subst_walk *w, lisp_object x) {
  if (w->ntodo == w->size) {
    w->todo = static_cast<lisp_object *>(xpalloc(w->todo, &w->size, 1, -1, sizeof *w->todo));
    // The array may have moved, and the unwind entry has to free the present block and not the
    // earlier one.
    set_unwind_protect_ptr(w->unwind_depth, xfree, w->todo);
  }
  w->todo[w->ntodo++] = x;
}

// A slot that gets the object is not followed: the object is the root of the walk and is entered
// already. Slots with leaves are skipped here so that they take no room in the list of work.
static void subst_slot(subst_walk *w, lisp_object *slot) {
  if (BASE_EQ(*slot, w->placeholder))
    *slot = w->object;
  else if (!substitution_leaf_p(*slot))
    subst_push(w, *slot);
}

static void subst_slots(subst_walk *w, lisp_object *slots, ptrdiff_t n) {
  // Pushing from the end means that the first slot is taken up first.
  for (ptrdiff_t i = n - 1; i >= 0; i--) subst_slot(w, &slots[i]);
}

static void subst_interval(interval *i, void *arg) { subst_slot(static_cast<subst_walk *>(arg), &i->plist); }

static void subst_enter(subst_walk *w, lisp_object x) {
  if (CONSP(x)) {
    subst_slot(w, &XCONS(x)->cdr);  // the cdr waits below the car: long lists stay shallow
    subst_slot(w, &XCONS(x)->car);
    return;
  }
  if (STRINGP(x)) {
    // The characters hold nothing to replace; the property list of each interval is the slot to
    // look at.
    traverse_intervals_noorder(string_intervals(x), subst_interval, w);
    return;
  }
  if (BOOL_VECTOR_P(x)) return;
  if (VECTORP(x)) {
    subst_slots(w, XVECTOR(x)->contents, ASIZE(x));
    return;
  }
  if (SUB_CHAR_TABLE_P(x)) {
    lisp_sub_char_table *s = XSUB_CHAR_TABLE(x);
    // The number of slots follows from the depth of the sub-char-table, which does not record it
    // otherwise.
    subst_slots(w, sub_char_table_slots_for_write(x), chartab_size[s->depth]);
    return;
  }
  if (HASH_TABLE_P(x)) {
    lisp_hash_table *h = XHASH_TABLE(x);
    for (ptrdiff_t i = HASH_TABLE_SIZE(h) - 1; i >= 0; i--) {
      lisp_object *kv = &h->key_and_value[2 * i];
      if (hash_unused_entry_key_p(kv[0])) continue;
      // The value is replaced before the entry can be noted in rekeys, so that the pair recorded
      // there already carries the final value.
      subst_slot(w, &kv[1]);
      // The entry moves to the key's own bucket once the walk is over.
      if (BASE_EQ(kv[0], w->placeholder))
        w->rekeys = Fcons(Fcons(x, kv[1]), w->rekeys);
      else if (!substitution_leaf_p(kv[0]))
        subst_push(w, kv[0]);
    }
    return;
  }
  if (CHAR_TABLE_P(x)) w->tables = Fcons(x, w->tables);
  if (RECORDP(x) || CLOSUREP(x) || CHAR_TABLE_P(x)) {
    subst_slots(w, XVECTOR(x)->contents, PVSIZE(x));
    return;
  }
  wrong_type_argument(Qsequencep, x);
}

// Put OBJECT for PLACEHOLDER throughout OBJECT, without recursion.
static void substitute_object_in_subtree(lisp_object object, lisp_object placeholder, lisp_object completed,
                                         lisp_object stream) {
  // Replacing an object by itself has no meaning. The reader catches its own case of this, #1=#1#,
  // in finish_numbered, so this test serves the Lisp primitive.
  if (BASE_EQ(object, placeholder)) error("Unexpected mutation error in reader");
  if (substitution_leaf_p(object)) return;
  ptrdiff_t count = specpdl_depth();
  subst_walk w = {object, placeholder, completed, make_eq_table(), Qnil, Qnil, nullptr, 0, 0, count};
  // The entry is pushed with a null pointer to fix its place at depth count, the number stored in
  // w. subst_push points it at the array as soon as there is one.
  record_unwind_protect_ptr(xfree, nullptr);
  subst_push(&w, object);
  while (w.ntodo > 0) {
    lisp_object x = w.todo[--w.ntodo];
    if (!BASE_EQ(eq_table_get(w.seen, x), Qunbound)) continue;
    // Objects outside completed are not remembered: without a label of their own they are reached
    // along a single way, and a cycle has to pass through a labelled object. This keeps the table
    // small for large data.
    if (completed_p(completed, x)) Fputhash(x, Qt, w.seen);
    subst_enter(&w, x);
  }
  // The work list is released before the tables are repaired, and none of the steps below needs
  // it.
  unbind_to(count, Qnil);
  for (lisp_object tail = w.rekeys; CONSP(tail); tail = XCDR(tail)) {
    lisp_hash_table *h = XHASH_TABLE(XCAR(XCAR(tail)));
    // The entry filed under the placeholder goes first, then the value is stored under the real
    // key. When the table has that key already, its value is replaced and no second entry is made.
    hash_remove_from_table(h, placeholder);
    uint32_t hash;
    ptrdiff_t i = hash_lookup_get_hash(h, object, &hash);
    if (i >= 0)
      set_hash_value_slot(h, i, XCDR(XCAR(tail)));
    else
      hash_put(h, object, XCDR(XCAR(tail)), hash);
  }
  // Sub-char-tables may have arrived where a placeholder stood: a char-table
  // that was sound when read must still be, and its ASCII cache follow it.
  for (lisp_object tail = w.tables; CONSP(tail); tail = XCDR(tail)) {
    lisp_object table = XCAR(tail);
    XCHAR_TABLE(table)->ascii = char_table_ascii(table);
    if (!char_table_valid_p(table)) invalid_syntax("Invalid char-table", stream);
  }
}

// --- The read stack ----------------------------------------------------------------------

enum class read_entry : uint8_t {
  list_start = 0,
  list = 1,
  list_dot = 2,
  vector = 3,
  record = 4,
  char_table = 5,
  sub_char_table = 6,
  byte_code = 7,
  string_props = 8,
  special = 9,
  numbered = 10,
};

struct read_stack_entry {
  read_entry kind;
  lisp_object w1, w2;  // see read_push
};

// One stack for all reads, nested ones included: each read works above the depth it found and must
// not touch what lies below. The entries up to sp are what mark_lread shows to the garbage
// collector.
static struct {
  read_stack_entry *stack;
  ptrdiff_t size;
  ptrdiff_t sp;
} rdstack;

// Kinds list and list_dot: head and last cons.  Vector-like kinds: the
// elements in reverse order and the saved symbol-position flag.  special:
// the symbol to wrap the next object in.  numbered: the label and its placeholder.
static void read_push(read_entry kind, lisp_object w1, lisp_object w2) {
  // The stack may move when it grows, so a pointer into it does not survive a push.
  if (rdstack.sp == rdstack.size)
    rdstack.stack =
        static_cast<read_stack_entry *>(xpalloc(rdstack.stack, &rdstack.size, 1, -1, sizeof *rdstack.stack));
  rdstack.stack[rdstack.sp++] = {kind, w1, w2};
}

// Open a vector-like object; its elements are read without symbol positions.
static void open_vectorlike(read_entry kind, bool *locate_syms) {
  // The present flag is kept in w2 and comes back when the object is closed. Inside a vector that
  // lies within another, the saved flag is nil, so positions resume after the outermost one.
  read_push(kind, Qnil, *locate_syms ? Qt : Qnil);
  *locate_syms = false;
}

// Good until the next push. The stack must not be empty, which callers make sure of by comparing
// sp with their base.
static read_stack_entry *read_top() { return &rdstack.stack[rdstack.sp - 1]; }
// Run when a read is left, normally or by an error: entries the read had opened are forgotten,
// those of the reads around it stay.
static void read_stack_reset(intmax_t sp) { rdstack.sp = ptrdiff_t(sp); }

// The objects under construction are referred to from native memory, where the collector would not
// find them by itself. Without this a collection in the middle of a read could free half-built
// lists.
void mark_lread(void (*mark)(lisp_object)) {
  for (ptrdiff_t i = 0; i < rdstack.sp; i++) {
    read_stack_entry *e = &rdstack.stack[i];
    switch (e->kind) {
      case read_entry::list_start:
        break;
      case read_entry::list:
      case read_entry::list_dot:
      case read_entry::numbered:
        mark(e->w1);
        mark(e->w2);
        break;
      // In these kinds w2 is nil or the saved flag, t or nil, so w1 is the field that can hold
      // something new.
      default:
        mark(e->w1);
        break;
    }
  }
}

// --- Finishing vector-like objects --------------------------------------------------------

// The elements collected in reverse order, as a vector; the list's conses go
// back to the allocator at once.
static lisp_object elements_to_vector(lisp_object elems) {
  ptrdiff_t n = 0;
  for (lisp_object tail = elems; CONSP(tail); tail = XCDR(tail)) n++;
  lisp_object v = allocate_vector(n);
  for (ptrdiff_t i = n - 1; i >= 0; i--) {
    lisp_cons *c = XCONS(elems);
    ASET(v, i, c->car);
    // The rest of the list is fetched before the cons is given back, as its fields must not be
    // read after that.
    elems = c->cdr;
    free_cons(c);
  }
  return v;
}

// #s(hash-table PROP VALUE ...): a table made from the properties test,
// weakness, purecopy and data.
static lisp_object finish_hash_table(lisp_object v) {
  lisp_object plist = Qnil;
  // Slot 0 holds the symbol hash-table; the properties start at slot 1 and are rebuilt as a list
  // for plist_get.
  for (ptrdiff_t i = ASIZE(v) - 1; i >= 1; i--) plist = Fcons(AREF(v, i), plist);
  // Room for the three optional properties and the size, each taking a keyword and a value. A
  // further property needs a larger array.
  lisp_object args[8];
  int nargs = 0;
  const lisp_object keys[][2] = {{Qtest, QCtest}, {Qweakness, QCweakness}, {Qpurecopy, QCpurecopy}};
  for (auto &k : keys) {
    lisp_object value = plist_get(plist, k[0]);
    // A property that is missing or nil is not passed on, which leaves its default to
    // make-hash-table.
    if (!NILP(value)) {
      args[nargs++] = k[1];
      args[nargs++] = value;
    }
  }
  lisp_object data = plist_get(plist, Qdata);
  if (!NILP(data) && !CONSP(data)) error("Hash table data is not a list");
  intmax_t len = 0;
  lisp_object tail = data;
  FOR_EACH_TAIL(tail) len++;
  CHECK_LIST_END(tail, data);
  // The data alternates keys and values, so its length must be even: six elements make a table
  // sized for three entries. The check also lets the loop below take two cells at a time.
  if (len % 2) error("Hash table data length is odd");
  args[nargs++] = QCsize;
  args[nargs++] = make_fixnum(len / 2);
  lisp_object table = Fmake_hash_table(nargs, args);
  for (; CONSP(data); data = XCDR(XCDR(data))) Fputhash(XCAR(data), XCAR(XCDR(data)), table);
  return table;
}

static lisp_object finish_record(lisp_object elems, lisp_object stream) {
  // "#s()" has no type in slot 0, and the test below would read past an empty vector.
  if (NILP(elems)) invalid_syntax("#s", stream);
  lisp_object v = elements_to_vector(elems);
  ptrdiff_t n = ASIZE(v);
  if (EQ(AREF(v, 0), Qhash_table)) return finish_hash_table(v);
  lisp_object record = allocate_record(n);
  std::memcpy(XVECTOR(record)->contents, XVECTOR(v)->contents, size_t(n) * sizeof(lisp_object));
  return record;
}

static lisp_object finish_char_table(lisp_object elems, lisp_object stream) {
  lisp_object v = elements_to_vector(elems);
  ptrdiff_t n = ASIZE(v);
  if (n < CHAR_TABLE_STANDARD_SLOTS || n > CHAR_TABLE_STANDARD_SLOTS + CHAR_TABLE_MAX_EXTRA_SLOTS)
    invalid_syntax("Invalid size char-table", stream);
  // A sub-table in the wrong place would send lookups outside its slots.
  if (!char_table_vector_valid_p(v)) invalid_syntax("Invalid char-table", stream);
  // The vector becomes the char-table by a change of its header, with no copy made. The slots have
  // been checked before this, since from here on lookups would trust them.
  XVECTOR(v)->header.size = pseudovector_header(PVEC_CHAR_TABLE, int(n), 0);
  XCHAR_TABLE(v)->ascii = char_table_ascii(v);
  return v;
}

static lisp_object finish_sub_char_table(lisp_object elems) {
  lisp_object v = elements_to_vector(elems);
  ptrdiff_t n = ASIZE(v);
  // The first two elements are the depth and the lowest character, and the slots follow them.
  if (n < 2) error("Invalid size of sub-char-table");
  lisp_object depth = AREF(v, 0), min_char = AREF(v, 1);
  // Checked before it serves as an index into chartab_size, which in turn says how many slots
  // there must be.
  if (!RANGED_FIXNUMP(1, depth, 3)) error("Invalid depth in sub-char-table");
  int size = chartab_size[XFIXNUM(depth)];
  if (n - 2 != size) error("Invalid size in sub-char-table");
  if (!RANGED_FIXNUMP(0, min_char, MAX_CHAR)) error("Invalid minimum character in sub-char-table");
  auto *s = reinterpret_cast<lisp_sub_char_table *>(
      allocate_pseudovector(1 + size, 1 + size, 1 + size, PVEC_SUB_CHAR_TABLE));
  s->depth = int32_t(XFIXNUM(depth));
  s->min_char = int32_t(XFIXNUM(min_char));
  s->immediates = 0;  // its slots may still hold #N# placeholders
  // Depth and lowest character are plain integers in the object and not slots, so element 2 of the
  // vector goes to slot 0.
  std::memcpy(s->contents, XVECTOR(v)->contents + 2, size_t(size) * sizeof(lisp_object));
  return make_lisp_ptr(s, Lisp_Vectorlike);
}

static lisp_object finish_string_props(lisp_object elems, lisp_object stream) {
  lisp_object v = elements_to_vector(elems);
  ptrdiff_t n = ASIZE(v);
  if (n == 0 || !STRINGP(AREF(v, 0))) invalid_syntax("#", stream);
  // After the string come triples of start, end and property list: #("ab" 0 2 (face bold)) has 4
  // elements, and 4 - 1 is divisible by 3.
  if ((n - 1) % 3 != 0) invalid_syntax("Invalid string property list", stream);
  lisp_object s = AREF(v, 0);
  for (ptrdiff_t i = 1; i < n; i += 3) Fset_text_properties(AREF(v, i), AREF(v, i + 1), AREF(v, i + 2), s);
  return s;
}

// #N followed by r, = or #, the first digit being FIRST; Qunbound when #N=
// pushed its entry and the labelled object is still to be read.
static lisp_object read_hash_number(lisp_object stream, int first, read_buffer *tok) {
  intmax_t n = first - '0';
  int c;
  for (;;) {
    c = readchar(stream, nullptr);
    if (c < '0' || c > '9') break;
    // Digits are copied to the token as well as counted, so that an error can show the text as it
    // was written.
    read_buffer_add_byte(tok, c);
    if (ckd_mul(&n, n, intmax_t(10)) || ckd_add(&n, n, intmax_t(c - '0')))
      invalid_token(tok, stream);
  }
  if (c >= 0) read_buffer_add_char(tok, c);
  if (c == 'r' || c == 'R') {
    // Digits and letters together reach base 36. "#16rFF" has n = 16 here and reads as 255.
    if (n > 36) invalid_syntaxf(stream, "integer, radix %ld", long(n));
    return read_integer(stream, int(n));
  }
  // With read-circle nil, or a number too large for a fixnum, the label syntax is refused with the
  // token as the message.
  if ((c == '=' || c == '#') && n <= MOST_POSITIVE_FIXNUM && !NILP(Vread_circle)) {
    lisp_object label = make_fixnum(n);
    if (c == '=') {
      // A fresh cons is the same object as nothing else, so it can be recognized wherever it ends
      // up. For a labelled list it even becomes the list itself, in finish_numbered.
      lisp_object placeholder = Fcons(Qnil, Qnil);
      label_record(label, placeholder);
      read_push(read_entry::numbered, label, placeholder);
      return Qunbound;
    }
    // Inside the labelled object this finds the placeholder, and after it the finished object. A
    // label that was not defined before falls through to the error.
    lisp_object obj = label_lookup(label);
    if (!BASE_EQ(obj, Qunbound)) return obj;
  }
  invalid_token(tok, stream);
}

// --- Documentation strings kept while loading ----------------------------------------

// The last two strings skipped by #@ in the file being loaded, while
// load-force-doc-strings is set.
struct saved_string {
  char *data;
  ptrdiff_t size;      // bytes allocated
  ptrdiff_t length;    // bytes held
  long position;       // file position of the first byte
};
static saved_string saved_strings[2];

void free_saved_strings() {
  for (saved_string &s : saved_strings) {
    xfree(s.data);
    // The fields are cleared as well, so that a later load starts without a block and no pointer
    // to freed memory stays behind.
    s = {nullptr, 0, 0, 0};
  }
}

static bool file_stream_p(lisp_object stream) { return EQ(stream, Qget_file_char) && infile; }

// Keep the next N bytes of the file in the first saved string.  Only the
// bytes the file still has are allocated for, whatever N claims.
static void save_skipped_string(ptrdiff_t n) {
  // The newer string moves to slot 1 and the one before it is overwritten. A string thus remains
  // available until two more have been skipped.
  std::swap(saved_strings[0], saved_strings[1]);
  saved_string *s = &saved_strings[0];
  FILE *f = infile->stream;
  long here = std::ftell(f);
  ptrdiff_t want = n;
  if (here >= 0 && std::fseek(f, 0, SEEK_END) == 0) {
    long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    // The lookahead bytes were read from the file but not used yet, so they count as still
    // available. With 50 bytes left in the file and 2 in the lookahead, at most 52 are allocated
    // for.
    if (end >= here && end - here + infile->lookahead < want) want = end - here + infile->lookahead;
  }
  if (s->size < want) {
    // Freed and allocated again instead of resized, because the old bytes are not wanted. The
    // fields are cleared in between, so a failing allocation leaves no stale pointer.
    xfree(s->data);
    *s = {nullptr, 0, 0, 0};
    s->data = static_cast<char *>(xmalloc(size_t(want) + 100));
    s->size = want + 100;
  }
  // ftell is ahead of the reader by the bytes in the lookahead, which are the first ones stored
  // below.
  s->position = here - infile->lookahead;
  ptrdiff_t got = 0;
  while (got < want && infile->lookahead > 0) s->data[got++] = char(infile->buf[--infile->lookahead]);
  got += ptrdiff_t(std::fread(s->data + got, 1, size_t(want - got), f));
  s->length = got;
}

// The string at file position POS, from a saved string when one holds it:
// bytes up to the terminating 31, with the escapes 1 1, 1 0 and 1 _ standing
// for 1, 0 and 31.
static lisp_object get_lazy_string(lisp_object val) {
  intmax_t pos = XFIXNUM(XCDR(val));
  // The position may be written with a minus sign; its magnitude is the place in the file.
  if (pos < 0) pos = -pos;
  for (saved_string &s : saved_strings) {
    if (!(s.position <= pos && pos < s.position + s.length)) continue;
    const char *from = s.data + (pos - s.position), *end = s.data + s.length;
    ptrdiff_t n = 0;
    // The length is counted first, as the string is allocated at its exact size. Both loops must
    // skip escapes in the same way: the pair 1 0 counts as one byte here and gives one byte below.
    for (const char *p = from; p < end && *p != 31; p++, n++)
      if (*p == 1 && p + 1 < end) p++;
    lisp_object str = make_uninit_string(n);
    char *to = SSDATA(str);
    for (const char *p = from; p < end && *p != 31; p++) {
      char c = *p;
      if (c == 1 && p + 1 < end) {
        c = *++p;
        c = c == '0' ? 0 : c == '_' ? 31 : c;
      }
      *to++ = c;
    }
    return str;
  }
  return val;  // the documentation file is read by the documentation module
}

// (FILE . POS) of the file being loaded, to be replaced by a lazy string.
static bool lazy_string_ref_p(lisp_object obj) {
  if (NILP(symbol_value_or_nil(Qload_force_doc_strings)) || !CONSP(obj) || !FIXNUMP(XCDR(obj))) return false;
  lisp_object file = symbol_value_or_nil(Qload_file_name);
  // #$ yields the value of load-file-name itself, so comparing by identity tells a reference such
  // as (#$ . 123) from a cons that merely has an equal string in front.
  return !NILP(file) && EQ(XCAR(obj), file);
}

// --- #@N: skipping text ------------------------------------------------------------------

static void skip_dyn_bytes(lisp_object stream, ptrdiff_t n) {
  if (file_stream_p(stream)) {
    if (!NILP(symbol_value_or_nil(Qload_force_doc_strings))) {
      save_skipped_string(n);
      return;
    }
    // The lookahead comes before the position of the file, so it is used up first: to skip 10
    // bytes with 3 in the lookahead, 3 are dropped and the file moves 7.
    ptrdiff_t from_buf = n < infile->lookahead ? n : infile->lookahead;
    infile->lookahead -= from_buf;
    std::fseek(infile->stream, long(n - from_buf), SEEK_CUR);
    return;
  }
  // Other streams hold the text in the program's encoding, whose lengths
  // differ; every skipped block ends with 31.
  int c;
  do c = readchar(stream, nullptr);
  while (c >= 0 && c != 31);
}

static void skip_dyn_eof(lisp_object stream) {
  if (file_stream_p(stream)) {
    std::fseek(infile->stream, 0, SEEK_END);
    // Input can wait in three places: the file, the lookahead and the character given back. Each
    // has to be emptied, or reading would go on with what is left.
    infile->lookahead = 0;
    unread_char = -1;
    return;
  }
  while (readchar(stream, nullptr) >= 0) {
  }
}

// --- Byte-code objects -----------------------------------------------------------------

static lisp_object finish_byte_code(lisp_object elems, lisp_object stream) {
  lisp_object v = elements_to_vector(elems);
  ptrdiff_t n = ASIZE(v);
  // References into a file and code kept as text are resolved while a file is being loaded;
  // otherwise the elements are taken as read.
  if (infile && n >= 2) {
    lisp_object code = AREF(v, CLOSURE_CODE);
    if (CONSP(code) && FIXNUMP(XCDR(code))) ASET(v, CLOSURE_CODE, get_lazy_string(code));
    if (n > CLOSURE_CONSTANTS && NILP(AREF(v, CLOSURE_CONSTANTS)) && STRINGP(AREF(v, CLOSURE_CODE))) {
      // Old files keep code and constants as the printed text of one cons.
      lisp_object text = Fdecode_coding_string(AREF(v, CLOSURE_CODE), Qutf_8_rerid, Qnil, Qnil);
      CHECK_STRING(text);
      // A read inside a read: the stream position and the labels of the outer one are saved and
      // restored by read_internal_start_1.
      lisp_object pair = read_internal_start(text, Qnil, Qnil, false);
      if (!CONSP(pair)) invalid_syntax("Invalid byte-code object", stream);
      ASET(v, CLOSURE_CODE, XCAR(pair));
      ASET(v, CLOSURE_CONSTANTS, XCDR(pair));
    }
  }
  bool valid = false;
  // Two shapes pass: a code string with a constants vector and a stack depth, or a list as the
  // body with a list or nil as its environment. The count is tested first, as the slots after it
  // are fetched without another check.
  if (3 <= n && n <= 6) {
    lisp_object args = AREF(v, CLOSURE_ARGLIST), code = AREF(v, CLOSURE_CODE), consts = AREF(v, CLOSURE_CONSTANTS);
    if (FIXNUMP(args) || NILP(args) || CONSP(args)) {
      if (STRINGP(code) && VECTORP(consts) && n >= 4 && FIXNATP(AREF(v, CLOSURE_STACK_DEPTH))) {
        // The interpreter works on bytes, so a multibyte string is turned into the bytes it stands
        // for. This happens in a copy, because the conversion writes over its input.
        if (STRING_MULTIBYTE(code)) {
          ptrdiff_t nbytes = SBYTES(code);
          lisp_object copy = make_uninit_string(nbytes);
          std::memcpy(SDATA(copy), SDATA(code), size_t(nbytes));
          nbytes = str_as_unibyte(SDATA(copy), nbytes);
          code = make_unibyte_string(SSDATA(copy), nbytes);
          ASET(v, CLOSURE_CODE, code);
        }
        pin_string(code);  // the interpreter keeps pointers into it
        valid = true;
      } else if (CONSP(code) && (NILP(consts) || CONSP(consts))) {
        valid = true;
      }
    }
  }
  if (!valid) invalid_syntax("Invalid byte-code object", stream);
  // The vector is relabelled in place as a closure, after the checks, so that no malformed one
  // comes to exist.
  XVECTOR(v)->header.size = pseudovector_header(PVEC_CLOSURE, int(n), 0);
  return v;
}

// --- #&N"...": bool-vectors ----------------------------------------------------------------

static lisp_object read_bool_vector(lisp_object stream) {
  ptrdiff_t nbits = 0;
  int c;
  while ((c = readchar(stream, nullptr)) >= '0' && c <= '9')
    if (ckd_mul(&nbits, nbits, ptrdiff_t(10)) || ckd_add(&nbits, nbits, ptrdiff_t(c - '0')))
      invalid_syntax("#&", stream);
  if (c != '"') invalid_syntax("#&", stream);
  lisp_object s = read_string_literal(stream);
  // Bits are packed eight to a byte, rounded up: 10 bits need 2 bytes. The division is done this
  // way because adding 7 first could overflow.
  ptrdiff_t nbytes = nbits / 8 + (nbits % 8 != 0);
  // When the bits fill their bytes exactly, one byte more is accepted: 8 bits may come with 1 or 2
  // bytes. The surplus byte is not copied.
  if (STRING_MULTIBYTE(s) || !(SBYTES(s) == nbytes || (nbits % 8 == 0 && SBYTES(s) == nbytes + 1)))
    invalid_syntax("#&...", stream);
  lisp_object bv = make_uninit_bool_vector(nbits);
  unsigned char *data = bool_vector_uchar_data(bv);
  std::memcpy(data, SDATA(s), size_t(nbytes));
  // Bits past the end must be zero whatever the text held. For 10 bits the mask is (1 << 2) - 1 =
  // 3, which keeps two bits of the last byte.
  if (nbits % 8) data[nbytes - 1] &= static_cast<unsigned char>((1u << (nbits % 8)) - 1);
  return bv;
}

// --- Symbols and numbers ---------------------------------------------------------------

// Whether C may continue a symbol.
static bool symbol_char_p(int c) {
  // The end of input, -1, fails the first test. A question mark or a dot does not end a symbol, so
  // "foo?" is one name, while "#" does.
  return c > 32 && c != NO_BREAK_SPACE && (c >= 128 || !std::strchr("\"';#()[]`,", c));
}

// Whether the token consists only of characters no shorthand applies to.
static bool shorthand_exempt_p(const char *p, ptrdiff_t n) {
  // The test for 0 is there because strchr finds the NUL that ends its list. An empty token passes
  // as exempt.
  for (ptrdiff_t i = 0; i < n; i++)
    if (!std::strchr("^*+-/<=>_|", p[i]) || p[i] == 0) return false;
  return true;
}

enum class symbol_kind { plain, uninterned, no_shorthand };

// The symbol or number whose first character C has been read.
static lisp_object read_symbol_or_number(lisp_object stream, int c, bool multibyte, symbol_kind kind,
                                         read_buffer *tok) {
  tok->len = 0;
  ptrdiff_t nchars = 0;
  bool quoted = false;
  // The first character is taken untested, as the caller has classified it. A backslash takes the
  // next character whatever it is, and marks the token so that it will not be read as a number: \1
  // is a symbol.
  do {
    if (c == '\\') {
      c = readchar(stream, nullptr);
      if (c < 0) end_of_file_error();
      quoted = true;
    }
    // From a unibyte source a character is stored as one byte and from a multibyte one in its
    // encoded form, which is why the flag also decides the kind of the name string.
    if (multibyte)
      read_buffer_add_char(tok, c);
    else
      read_buffer_add_byte(tok, CHAR_TO_BYTE8(c & ~CHAR_MODIFIER_MASK));
    nchars++;
    c = readchar(stream, nullptr);
  } while (symbol_char_p(c));
  unreadchar(stream, c);

  char *text = read_buffer_c_str(tok);
  ptrdiff_t nbytes = tok->len;
  // A look at the first character spares most symbols the parse. The test of text[0] keeps strchr
  // from matching the NUL of a name that starts with one.
  if (!quoted && kind == symbol_kind::plain && text[0] && std::strchr("+-.0123456789", text[0])) {
    ptrdiff_t len;
    lisp_object num = string_to_number(text, 10, &len);
    // The number must take up the whole token. "1+" is parsed for one byte of two and stays a
    // symbol, while "1." is parsed whole and gives 1.
    if (!NILP(num) && len == nbytes) return num;
  }
  if (kind == symbol_kind::uninterned) {
    // An uninterned symbol is made anew each time, so reading #:a twice gives two different
    // symbols; a label is the way to refer to the same one.
    lisp_object name = !NILP(Vpurify_flag) ? make_pure_string(text, nchars, nbytes, multibyte)
                                           : make_specified_string(text, nchars, nbytes, multibyte);
    return Fmake_symbol(name);
  }
  lisp_object obarray = check_obarray(Vobarray);
  char *longhand = nullptr;
  ptrdiff_t lh_chars = 0, lh_bytes = 0;
  lisp_object found = kind == symbol_kind::no_shorthand || shorthand_exempt_p(text, nbytes)
                          ? oblookup(obarray, text, nchars, nbytes)
                          : oblookup_considering_shorthand(obarray, text, nchars, nbytes, &longhand, &lh_chars,
                                                           &lh_bytes);
  if (BARE_SYMBOL_P(found)) {
    xfree(longhand);
    return found;
  }
  lisp_object name;
  if (longhand) {
    name = make_multibyte_string(longhand, lh_chars, lh_bytes);
    xfree(longhand);
  } else {
    name = make_specified_string(text, nchars, nbytes, multibyte);
  }
  // found is the bucket that the lookup answered for the expanded name, or for the token when no
  // shorthand applied. The name passed on must be the same one.
  return intern_driver(name, obarray, found);
}

// --- The main loop ---------------------------------------------------------------------

static lisp_object interned_empty_symbol() { return intern_1("", 0); }

// What one step of the reader left: a complete object, or a structure opened
// (or text skipped) with more to read before there is one.
enum class read_step : uint8_t { object, more };

// The entry a closing delimiter ends.  It leaves the stack before its object
// is finished: finishing gives the element list back to the allocator and
// may call Lisp, and a collection then must not mark that list.
static read_stack_entry pop_closed_entry(ptrdiff_t base_sp, const char *delimiter, lisp_object stream) {
  // At its base depth this read has nothing open. The test also keeps a stray delimiter in a
  // nested read from closing an entry of the outer one.
  if (rdstack.sp <= base_sp) invalid_syntax(delimiter, stream);
  return rdstack.stack[--rdstack.sp];
}

// ")": the end of a list, a record or a string with properties.
static lisp_object read_close_paren(lisp_object stream, ptrdiff_t base_sp, bool *locate_syms) {
  read_stack_entry e = pop_closed_entry(base_sp, ")", stream);
  switch (e.kind) {
    case read_entry::list_start: return Qnil;
    // The head cons is the finished list; its last cdr is already nil, because elements were
    // appended as one-element lists.
    case read_entry::list: return e.w1;
    case read_entry::record:
      *locate_syms = !NILP(e.w2);
      return finish_record(e.w1, stream);
    case read_entry::string_props:
      *locate_syms = !NILP(e.w2);
      return finish_string_props(e.w1, stream);
    // Reached by a mismatch such as "[1)" and by "(a . )", whose entry is still waiting for the
    // object after the dot.
    default:
      invalid_syntax(")", stream);
  }
}

// "]": the end of a vector, a char-table, a sub-char-table or a byte-code object.
static lisp_object read_close_bracket(lisp_object stream, ptrdiff_t base_sp, bool *locate_syms) {
  read_stack_entry e = pop_closed_entry(base_sp, "]", stream);
  lisp_object obj;
  switch (e.kind) {
    case read_entry::vector: obj = elements_to_vector(e.w1); break;
    case read_entry::char_table: obj = finish_char_table(e.w1, stream); break;
    case read_entry::sub_char_table: obj = finish_sub_char_table(e.w1); break;
    case read_entry::byte_code: obj = finish_byte_code(e.w1, stream); break;
    default:
      invalid_syntax("]", stream);
  }
  *locate_syms = !NILP(e.w2);
  return obj;
}

// #:NAME (uninterned) or #_NAME (no shorthand); either alone is the empty name.
static lisp_object read_hash_symbol(lisp_object stream, int ch, bool locate_syms, read_buffer *tok) {
  bool multibyte;
  int next = readchar(stream, &multibyte);
  // The character just read has been counted, so its own offset is one less. The position of the
  // symbol is thus that of its name and not of the "#".
  ptrdiff_t start = readchar_offset - 1;
  lisp_object obj;
  if (symbol_char_p(next)) {
    obj = read_symbol_or_number(stream, next, multibyte,
                                ch == ':' ? symbol_kind::uninterned : symbol_kind::no_shorthand, tok);
  } else {
    unreadchar(stream, next);
    obj = ch == ':' ? Fmake_symbol(empty_unibyte_string) : interned_empty_symbol();
  }
  if (locate_syms && !NILP(obj)) obj = build_symbol_with_pos(obj, make_fixnum(start));
  return obj;
}

// #@N skips N bytes of text; #@00 skips the rest of the input, reading nil.
static read_step read_hash_skip(lisp_object stream, lisp_object *obj) {
  ptrdiff_t n = 0, ndigits = 0;
  int d;
  while ((d = readchar(stream, nullptr)) >= '0' && d <= '9') {
    if (ckd_mul(&n, n, ptrdiff_t(10)) || ckd_add(&n, n, ptrdiff_t(d - '0'))) invalid_syntax("#@", stream);
    ndigits++;
  }
  // The two digits matter: "#@00" ends the input, while "#@0" and a bare "#@" skip nothing and let
  // reading go on.
  if (n == 0 && ndigits == 2) {
    unreadchar(stream, d);
    skip_dyn_eof(stream);
    *obj = Qnil;
    return read_step::object;
  }
  if (n >= 1)
    skip_dyn_bytes(stream, n - 1);  // the character after the digits was one of the N
  else
    unreadchar(stream, d);
  return read_step::more;
}

// #^[ opens a char-table, #^^[ a sub-char-table.
static void read_hash_caret(lisp_object stream, bool *locate_syms, read_buffer *tok) {
  int d = readchar(stream, nullptr);
  if (d == '[') return open_vectorlike(read_entry::char_table, locate_syms);
  if (d == '^') {
    read_buffer_add_byte(tok, '^');
    // The sub-char-table opens on "^^[" alone. Any other character here leads to the error, which
    // shows what was read of the token.
    if (readchar(stream, nullptr) == '[') return open_vectorlike(read_entry::sub_char_table, locate_syms);
  } else if (d >= 0) {
    read_buffer_add_char(tok, d);
  }
  invalid_token(tok, stream);
}

// #s( opens a record.
static void read_hash_s(lisp_object stream, bool *locate_syms, read_buffer *tok) {
  int d = readchar(stream, nullptr);
  if (d == '(') return open_vectorlike(read_entry::record, locate_syms);
  if (d >= 0) read_buffer_add_char(tok, d);
  invalid_token(tok, stream);
}

// The syntax that starts with "#".
static read_step read_hash_syntax(lisp_object stream, bool *locate_syms, read_buffer *tok, lisp_object *obj) {
  // The token starts over for each "#", because it serves as the text of the error messages of
  // this syntax.
  tok->len = 0;
  read_buffer_add_byte(tok, '#');
  int ch = readchar(stream, nullptr);
  if (ch < 0) invalid_syntax("#", stream);
  read_buffer_add_char(tok, ch);
  switch (ch) {
    case '!':
      skip_line(stream);
      return read_step::more;
    case '#':
      *obj = interned_empty_symbol();
      return read_step::object;
    // The name of the file being loaded, or nil. Together with a number it forms the reference (#$
    // . POS) that lazy_string_ref_p recognizes.
    case '$':
      *obj = symbol_value_or_nil(Qload_file_name);
      return read_step::object;
    case '&':
      *obj = read_bool_vector(stream);
      return read_step::object;
    case '\'':
      // The entry waits for the next object, whatever its size, and pass_object_up then makes
      // (function OBJECT) of the two.
      read_push(read_entry::special, Qfunction, Qnil);
      return read_step::more;
    case '(':
      open_vectorlike(read_entry::string_props, locate_syms);
      return read_step::more;
    case ':':
    case '_':
      *obj = read_hash_symbol(stream, ch, *locate_syms, tok);
      return read_step::object;
    case '@':
      return read_hash_skip(stream, obj);
    case 'b': case 'B':
      *obj = read_integer(stream, 2);
      return read_step::object;
    case 'o': case 'O':
      *obj = read_integer(stream, 8);
      return read_step::object;
    case 'x': case 'X':
      *obj = read_integer(stream, 16);
      return read_step::object;
    case '[':
      open_vectorlike(read_entry::byte_code, locate_syms);
      return read_step::more;
    case '^':
      read_hash_caret(stream, locate_syms, tok);
      return read_step::more;
    case 's':
      read_hash_s(stream, locate_syms, tok);
      return read_step::more;
    default:
      if ('0' <= ch && ch <= '9') {
        *obj = read_hash_number(stream, ch, tok);
        return BASE_EQ(*obj, Qunbound) ? read_step::more : read_step::object;  // #N= pushed its entry
      }
      invalid_token(tok, stream);
  }
}

// ",X" or ",@X": the next object is wrapped in the comma's symbol.
static void read_comma(lisp_object stream) {
  int ch = readchar(stream, nullptr);
  lisp_object sym = Qcomma;
  if (ch == '@')
    sym = Qcomma_at;
  else
    unreadchar(stream, ch);
  read_push(read_entry::special, sym, Qnil);
}

// A "." alone makes the list being read dotted; otherwise it starts a symbol or number.
static bool read_dot(lisp_object stream, ptrdiff_t base_sp) {
  int next = readchar(stream, nullptr);
  unreadchar(stream, next);
  // The dot stands alone when whitespace, an opening delimiter, a quote of some kind or the end of
  // input follows. In ".5" or ".foo" it belongs to a number or a symbol, which the caller reads.
  if (!(next <= 32 || next == NO_BREAK_SPACE || (next < 128 && std::strchr("\"';([#?`,", next)))) return false;
  // A dot needs at least one element before it. "( . a)" still has a list_start entry and is
  // refused, and so is a dot in a vector.
  if (rdstack.sp > base_sp && read_top()->kind == read_entry::list) {
    read_top()->kind = read_entry::list_dot;
    return true;
  }
  invalid_syntax(".", stream);
}

static lisp_object read_plain_symbol(lisp_object stream, int c, bool multibyte, bool locate_syms,
                                     read_buffer *tok) {
  ptrdiff_t start = readchar_offset - 1;
  lisp_object obj = read_symbol_or_number(stream, c, multibyte, symbol_kind::plain, tok);
  // Numbers come through here too and get no position, and nil stays bare so that tests for it
  // keep working.
  if (locate_syms && BARE_SYMBOL_P(obj) && !NILP(obj)) obj = build_symbol_with_pos(obj, make_fixnum(start));
  return obj;
}

// One step from the character C by its syntax class: an object, or an
// opening or skipped text.
static read_step read_syntax(lisp_object stream, int c, bool multibyte, ptrdiff_t base_sp, bool *locate_syms,
                             read_buffer *tok, lisp_object *obj) {
  switch (c) {
    case '(':
      read_push(read_entry::list_start, Qnil, Qnil);
      return read_step::more;
    case ')':
      *obj = read_close_paren(stream, base_sp, locate_syms);
      return read_step::object;
    case '[':
      open_vectorlike(read_entry::vector, locate_syms);
      return read_step::more;
    case ']':
      *obj = read_close_bracket(stream, base_sp, locate_syms);
      return read_step::object;
    case '#':
      return read_hash_syntax(stream, locate_syms, tok, obj);
    case '?':
      *obj = read_char_literal(stream);
      return read_step::object;
    case '"':
      *obj = read_string_literal(stream);
      return read_step::object;
    case '\'':
      read_push(read_entry::special, Qquote, Qnil);
      return read_step::more;
    case '`':
      read_push(read_entry::special, Qbackquote, Qnil);
      return read_step::more;
    case ',':
      read_comma(stream);
      return read_step::more;
    case ';':
      skip_line(stream);
      return read_step::more;
    // When read_dot says no, the character goes on to the symbol reader below with the one after
    // it still unread.
    case '.':
      if (read_dot(stream, base_sp)) return read_step::more;
      break;
    default:
      if (c <= 32 || c == NO_BREAK_SPACE) return read_step::more;
  }
  *obj = read_plain_symbol(stream, c, multibyte, *locate_syms, tok);
  return read_step::object;
}

// After " . X" only the closing parenthesis may come.
static void read_dotted_end(lisp_object stream) {
  int ch;
  // Blanks and comments may stand between the last object and the parenthesis; a second object is
  // an error.
  for (;;) {
    ch = readchar(stream, nullptr);
    if (ch == ';')
      skip_line(stream);
    else if (ch < 0 || (ch > 32 && ch != NO_BREAK_SPACE))
      break;
  }
  if (ch < 0) end_of_file_error();
  if (ch != ')') invalid_syntax("expected )", stream);
}

// #N=OBJ: the label's placeholder becomes OBJ, or OBJ takes the placeholder's place.
static lisp_object finish_numbered(lisp_object n, lisp_object placeholder, lisp_object obj, lisp_object stream) {
  // A labelled list keeps the identity of its placeholder. For #1=(a . #1#) the list read is a
  // cons of a and the placeholder; copying its car and cdr into the placeholder gives a cons whose
  // cdr is itself, and no search through the object is needed.
  if (CONSP(obj)) {
    if (BASE_EQ(obj, placeholder)) invalid_syntax("nonsensical self-reference", stream);
    // References already point at the placeholder: it becomes the object.
    XSETCAR(placeholder, XCAR(obj));
    XSETCDR(placeholder, XCDR(obj));
    completed_add(placeholder);
    return placeholder;
  }
  if (!substitution_leaf_p(obj)) completed_add(obj);
  // Objects other than conses cannot be copied into the placeholder, so the references inside them
  // are replaced one by one. The label is recorded afterwards, so that later references get the
  // object directly.
  substitute_object_in_subtree(obj, placeholder, read_objects_completed, stream);
  label_record(n, obj);
  return obj;
}

// Hand the object *OBJ to the open entries above BASE_SP: each entry it
// completes passes its own object on.  more when an entry waits for its
// next element; object when the read's outermost object is complete.
static read_step pass_object_up(lisp_object stream, ptrdiff_t base_sp, lisp_object *obj) {
  // Each pass either stores the object in the top entry and stops, or completes that entry and
  // carries on with the new object. In "''a", a first makes (quote a) and then (quote (quote a)).
  while (rdstack.sp > base_sp) {
    read_stack_entry *e = read_top();
    switch (e->kind) {
      case read_entry::list_start:
        e->kind = read_entry::list;
        // The one cons is both head and tail; from now on w1 stays and w2 follows the end, which
        // makes each append a constant step.
        e->w1 = e->w2 = list1(*obj);
        return read_step::more;
      case read_entry::list: {
        lisp_object tail = list1(*obj);
        XSETCDR(e->w2, tail);
        e->w2 = tail;
        return read_step::more;
      }
      case read_entry::list_dot:
        read_dotted_end(stream);
        // Fetched again, because reading up to the parenthesis can call a stream function, and a
        // read inside that function may have moved the stack.
        e = read_top();
        XSETCDR(e->w2, *obj);
        *obj = e->w1;
        // The entry leaves the stack after the parenthesis was read, so that the list stayed
        // visible to the collector until then.
        rdstack.sp--;
        if (lazy_string_ref_p(*obj)) *obj = get_lazy_string(*obj);
        break;
      case read_entry::vector:
      case read_entry::record:
      case read_entry::char_table:
      case read_entry::sub_char_table:
      case read_entry::byte_code:
      case read_entry::string_props:
        // Elements go on the front, which needs no tail pointer, and elements_to_vector reverses
        // them.
        e->w1 = Fcons(*obj, e->w1);
        return read_step::more;
      case read_entry::special: {
        lisp_object sym = e->w1;
        rdstack.sp--;
        *obj = list2(sym, *obj);
        break;
      }
      case read_entry::numbered: {
        lisp_object n = e->w1, placeholder = e->w2;
        rdstack.sp--;
        *obj = finish_numbered(n, placeholder, *obj, stream);
        break;
      }
    }
  }
  return read_step::object;
}

// Reads one object without recursion. The depth found at the start is its base: entries above it
// are its own, and the unwind entry drops them if an error leaves the read early.
lisp_object read0(lisp_object stream, bool locate_syms) {
  ptrdiff_t base_sp = rdstack.sp;
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_intmax(read_stack_reset, base_sp);
  char tok_stack[64];
  read_buffer tok;
  read_buffer_init(&tok, tok_stack, sizeof tok_stack);

  lisp_object obj;
  for (;;) {
    bool multibyte;
    int c = readchar(stream, &multibyte);
    if (c < 0) end_of_file_error();
    // The second call runs when the first yields an object. Skipped text and newly opened
    // structures just go round for the next character.
    if (read_syntax(stream, c, multibyte, base_sp, &locate_syms, &tok, &obj) == read_step::object &&
        pass_object_up(stream, base_sp, &obj) == read_step::object)
      break;
  }
  return unbind_to(count, obj);
}

// --- Entry points -------------------------------------------------------------------------

// What a read saves of the reader state around it, so that a read started
// from inside another one (a character name, a compiled function's code)
// leaves the outer read's stream position and labels as they were.
struct read_context {
  ptrdiff_t offset, index, index_byte, limit;
  lisp_object map, completed;
};

static void restore_read_context(void *arg) {
  auto *ctx = static_cast<read_context *>(arg);
  readchar_offset = ctx->offset;
  read_from_string_index = ctx->index;
  read_from_string_index_byte = ctx->index_byte;
  read_from_string_limit = ctx->limit;
  read_objects_map = ctx->map;
  read_objects_completed = ctx->completed;
  read_nesting--;
}

// read_internal_start, also giving the string index after the text read.
static lisp_object read_internal_start_1(lisp_object stream, lisp_object start, lisp_object end, bool locate_syms,
                                         ptrdiff_t *string_end) {
  ptrdiff_t count = specpdl_depth();
  auto *ctx = static_cast<read_context *>(alloca(sizeof(read_context)));
  *ctx = {readchar_offset,  read_from_string_index, read_from_string_index_byte, read_from_string_limit,
          read_objects_map, read_objects_completed};
  record_unwind_protect_ptr(restore_read_context, ctx);
  // Counted after the unwind entry is in place, whose function lowers the number again, so an
  // error on the way out keeps the count right.
  bool nested = read_nesting++ > 0;

  // In a buffer, offsets start at point, so the positions given to symbols are buffer positions.
  // Other streams count from 0.
  readchar_offset = BUFFERP(stream) ? BUF_PT(XBUFFER(stream)) : 0;
  read_objects_map = fresh_label_table(nested, read_objects_map);
  read_objects_completed = fresh_label_table(nested, read_objects_completed);
  if (STRINGP(stream)) {
    ptrdiff_t from, to;
    validate_subarray(stream, start, end, SCHARS(stream), &from, &to);
    read_from_string_index = from;
    // The start is given in characters, while the text is fetched by bytes, so both indexes are
    // set here.
    read_from_string_index_byte = string_char_to_byte(stream, from);
    read_from_string_limit = to;
  }
  lisp_object obj = read0(stream, locate_syms);
  // Taken before unbind_to, which puts back the index of the read outside.
  if (string_end) *string_end = read_from_string_index;
  // Changing ctx changes what the unwind entry will restore. Tables left empty are handed on for
  // the next read, and used ones are replaced by nil, so that the objects in them can be
  // collected.
  if (!nested) {  // what the unwinding leaves behind: the tables unless used
    ctx->map = used_label_table(read_objects_map) ? Qnil : read_objects_map;
    ctx->completed = used_label_table(read_objects_completed) ? Qnil : read_objects_completed;
  }
  return unbind_to(count, obj);
}

lisp_object read_internal_start(lisp_object stream, lisp_object start, lisp_object end, bool locate_syms) {
  return read_internal_start_1(stream, start, end, locate_syms, nullptr);
}

// --- Lisp primitives ----------------------------------------------------------------------

static lisp_object read_from_stream(lisp_object stream, bool locate_syms) {
  // The order matters: nil is replaced by standard-input, whose value may be t, and t in turn by
  // read-char, which stands for the minibuffer.
  if (NILP(stream)) stream = Vstandard_input;
  if (EQ(stream, Qt)) stream = Qread_char;
  if (EQ(stream, Qread_char)) {
    lisp_object args[] = {Qread_minibuffer, build_string("Lisp expression: ")};
    return Ffuncall(2, args);
  }
  return read_internal_start(stream, Qnil, Qnil, locate_syms);
}

DEFUN("read", Fread, Sread, 0, 1, 0,
      "Read one Lisp object from STREAM and return it.\n"
      "STREAM, by default the value of `standard-input', may be a buffer or a\n"
      "marker, read from its position and moved past the text read; a string,\n"
      "read from its start; a function, called with no argument for the next\n"
      "character and with one to push a character back; or t, meaning the\n"
      "minibuffer, or standard input in batch mode.")
(lisp_object stream) { return read_from_stream(stream, false); }

DEFUN("read-positioning-symbols", Fread_positioning_symbols, Sread_positioning_symbols, 0, 1, 0,
      "Read one Lisp expression as `read' does, making each symbol read a\n"
      "symbol with position: the stream offset of its first character.\n"
      "Symbols inside vectors, records, char-tables, byte-code objects and\n"
      "strings with properties stay bare, and so does nil.")
(lisp_object stream) { return read_from_stream(stream, true); }

DEFUN("read-from-string", Fread_from_string, Sread_from_string, 1, 3, 0,
      "Read one Lisp object from STRING and return (OBJECT . INDEX), INDEX being\n"
      "where reading stopped.  START and END limit the text read; they default\n"
      "to the whole string, and negative values count back from its end.")
(lisp_object string, lisp_object start, lisp_object end) {
  CHECK_STRING(string);
  ptrdiff_t index;
  lisp_object obj = read_internal_start_1(string, start, end, false, &index);
  return Fcons(obj, make_fixnum(index));
}

DEFUN("lread--substitute-object-in-subtree", Flread__substitute_object_in_subtree,
      Slread__substitute_object_in_subtree, 3, 3, 0,
      "Put OBJECT in place of each PLACEHOLDER found inside OBJECT.\n"
      "COMPLETED is a hash table of the objects that may be circular, or t when\n"
      "any object may be.")
(lisp_object object, lisp_object placeholder, lisp_object completed) {
  // No stream is involved, so an error raised in the walk carries no line and column.
  substitute_object_in_subtree(object, placeholder, completed, Qnil);
  return Qnil;
}

// --- Start-up and registration ------------------------------------------------------

void init_obarray_once() {
  // Starts with 2^15 = 32768 buckets, so the built-in symbols are interned without growing the
  // table again and again.
  initial_obarray = make_obarray(15);
  Vobarray = initial_obarray;
  staticpro(&initial_obarray);
  for (int i = 0; i < NUM_BUILTIN_SYMBOLS; i++) {
    lisp_object sym = builtin_lisp_symbol(i);
    ptrdiff_t len = ptrdiff_t(std::strlen(defsym_name[i]));
    // The symbol gets its name before it is interned, because growing the obarray and later
    // lookups both read the name.
    init_symbol(sym, make_pure_c_string(defsym_name[i], len));
    if (i == i_Qunbound) continue;  // the unbound marker is never interned
    lisp_object index = oblookup(initial_obarray, defsym_name[i], len, len);
    // Every built-in name is expected once; a symbol found here would mean two entries with the
    // same name.
    eassert(FIXNUMP(index));
    intern_sym(sym, initial_obarray, index);
  }
  for (lisp_object c : {Qnil, Qt}) {
    lisp_symbol *s = XBARE_SYMBOL(c);
    // nil and t evaluate to themselves and cannot be set. As they are no keywords, intern_sym has
    // not done this for them.
    s->val.value = c;
    set_sym_trapped_write(s, SYMBOL_NOWRITE);
    set_sym_declared_special(s, true);
  }
}

void defsubr(lisp_subr *sname) {
  lisp_object sym = intern_c_string(sname->symbol_name);
  // The subr is a C++ object that no allocator prepared, so the flag that marks its header as a
  // pseudovector is added here, before Lisp gets a pointer to it.
  sname->header.size |= PSEUDOVECTOR_FLAG;
  XBARE_SYMBOL(sym)->function = make_lisp_ptr(sname, Lisp_Vectorlike);
}

static lisp_object defvar(const lisp_fwd *fwd, const char *name) {
  lisp_object sym = intern_c_string(name);
  lisp_symbol *s = XBARE_SYMBOL(sym);
  set_sym_declared_special(s, true);
  set_sym_redirect(s, SYMBOL_FORWARDED);
  // The value lives in the C++ variable that FWD describes and not in the symbol. The pointer is
  // kept, so FWD must exist for as long as the program runs.
  s->val.fwd = fwd;
  return sym;
}

void defvar_int(const lisp_fwd *fwd, const char *name) { defvar(fwd, name); }
void defvar_bool(const lisp_fwd *fwd, const char *name) {
  lisp_object sym = defvar(fwd, name);
  // Listed so that Lisp code can know which variables turn whatever is stored in them into t or
  // nil.
  Vbyte_boolean_vars = Fcons(sym, Vbyte_boolean_vars);
}
void defvar_lisp(const lisp_fwd *fwd, const char *name) {
  // Makes the C++ variable a root for the collector. defvar_lisp_nopro leaves this out, for a
  // variable that is kept alive in another way.
  staticpro(fwd->u.objvar);
  defvar(fwd, name);
}
void defvar_lisp_nopro(const lisp_fwd *fwd, const char *name) { defvar(fwd, name); }
void defvar_kboard(const lisp_fwd *fwd, const char *name) { defvar(fwd, name); }


// --- Finding files along a path ---------------------------------------------------

// Installed and site Lisp directories of this build.
#define PATH_LOADSEARCH "/usr/local/share/rerid/30.2/lisp"
#define PATH_SITELOADSEARCH "/usr/local/share/rerid/30.2/site-lisp:/usr/local/share/rerid/site-lisp"

static int timespec_cmp(struct timespec a, struct timespec b) {
  // Seconds decide first and nanoseconds settle a tie: equal seconds with 5 and 7 nanoseconds give
  // 0 - 1 = -1.
  return a.tv_sec != b.tv_sec ? (a.tv_sec < b.tv_sec ? -1 : 1) : (a.tv_nsec > b.tv_nsec) - (a.tv_nsec < b.tv_nsec);
}

// Files being loaded, innermost first: the guard against runaway recursion.
static lisp_object Vloads_in_progress;

bool complete_filename_p(lisp_object name) { return SBYTES(name) > 0 && SREF(name, 0) == '/'; }

bool suffix_p(lisp_object string, const char *suffix) {
  ptrdiff_t n = ptrdiff_t(std::strlen(suffix)), len = SBYTES(string);
  // Compares bytes, case included, and a string shorter than the suffix does not match.
  return n <= len && std::memcmp(SSDATA(string) + len - n, suffix, size_t(n)) == 0;
}

// A candidate's state once found, for the newer-file comparison.
struct found_file {
  int fd;
  lisp_object name;
  struct timespec mtime;
};

// Unwind action: a candidate still held when the search is left is closed.
static void close_kept_candidate(void *arg) {
  auto *kept = static_cast<found_file *>(arg);
  if (kept->fd >= 0) close(kept->fd);
}

// The search is done: the kept candidate is the result, no longer the unwind entry's.
static int take_kept_candidate(found_file *kept, lisp_object *storeptr, ptrdiff_t count) {
  int fd = kept->fd;
  if (storeptr) *storeptr = kept->name;
  // Marked as given away before the unwinding, which would otherwise close the very descriptor
  // being returned.
  kept->fd = -1;
  unbind_to(count, Qnil);
  return fd;
}

// The result is a descriptor the caller must close; -2 when a handler or a predicate accepted the
// name and nothing was opened; 1 for success with an integer PREDICATE, no descriptor either; or
// -1 with errno set. *STOREPTR is the name found, or nil.
int openp(lisp_object path, lisp_object file, lisp_object suffixes, lisp_object *storeptr, lisp_object predicate,
          bool newer) {
  CHECK_STRING(file);
  for (lisp_object tail = suffixes; CONSP(tail); tail = XCDR(tail)) CHECK_STRING(XCAR(tail));
  if (storeptr) *storeptr = Qnil;
  bool absolute = complete_filename_p(file);
  // A nil PATH means FILE as it stands, tried once.
  lisp_object dirs = NILP(path) ? list1(Qnil) : path;
  lisp_object sufs = NILP(suffixes) ? list1(empty_unibyte_string) : suffixes;
  // A missing file is the least telling reason. A failure of another kind, such as a refused
  // permission or a directory, replaces it, and the candidates tried after that do not bring it
  // back.
  int last_errno = ENOENT;
  // With NEWER the newest candidate so far stays open while the next ones
  // are looked at, and those looks may call Lisp and signal.
  ptrdiff_t count = specpdl_depth();
  found_file kept = {-1, Qnil, {}};
  record_unwind_protect_ptr(close_kept_candidate, &kept);
  lisp_object dtail = dirs;
  FOR_EACH_TAIL_SAFE(dtail) {
    lisp_object dir = XCAR(dtail);
    lisp_object name = NILP(path) ? file : Fexpand_file_name(file, dir);
    // An element of PATH may itself be relative. The name is then completed from the directory of
    // the current buffer, and passed over if even that gives no full name.
    if (!complete_filename_p(name)) {
      name = Fexpand_file_name(name, BVAR(current_buffer, directory));
      if (!complete_filename_p(name)) continue;
    }
    // The prefix "/:" marks a name to be taken literally. The system does not know it, so it is
    // cut off.
    if (SBYTES(name) > 2 && SREF(name, 0) == '/' && SREF(name, 1) == ':')
      name = Fsubstring(name, make_fixnum(2), Qnil);
    lisp_object stail = sufs;
    FOR_EACH_TAIL_SAFE(stail) {
      lisp_object candidate = concat2(name, XCAR(stail));
      lisp_object handler = Ffind_file_name_handler(candidate, Qfile_exists_p);
      // Names with a file-name handler and predicates written in Lisp are decided by calls instead
      // of system calls. An integer PREDICATE passes this by, even when there is a handler.
      if ((!NILP(handler) || (!NILP(predicate) && !EQ(predicate, Qt))) && !FIXNATP(predicate)) {
        bool exists;
        if (NILP(predicate) || EQ(predicate, Qt))
          exists = !NILP(Ffile_readable_p(candidate));
        else {
          lisp_object v = call1(predicate, candidate);
          if (NILP(v))
            exists = false;
          else if (EQ(v, Qdir_ok))
            exists = true;
          else {
            struct stat st;
            // A predicate that says yes without answering dir-ok does not accept directories, so
            // those are filtered out here.
            exists = !(stat(SSDATA(candidate), &st) == 0 && S_ISDIR(st.st_mode));
            if (!exists) last_errno = EISDIR;
          }
        }
        if (exists) {
          if (storeptr) *storeptr = candidate;
          unbind_to(count, Qnil);
          return -2;
        }
        continue;
      }
      const char *pfn = SSDATA(candidate);
      int fd = -1;
      if (FIXNATP(predicate)) {
        // The access mode is passed on as an int, so a larger number is an invalid argument and
        // not a shortened one.
        if (XFIXNUM(predicate) > INT_MAX) {
          last_errno = EINVAL;
          continue;
        }
        // AT_EACCESS asks about the effective user and group, the ones an open would be judged by.
        if (faccessat(AT_FDCWD, pfn, int(XFIXNUM(predicate)), AT_EACCESS) == 0) {
          struct stat st;
          if (stat(pfn, &st) == 0 && S_ISDIR(st.st_mode))
            last_errno = EISDIR;
          else if (stat(pfn, &st) == 0 || errno == ENOENT || errno == ENOTDIR) {
            if (storeptr) *storeptr = candidate;
            unbind_to(count, Qnil);
            return 1;
          } else
            last_errno = errno;
        } else if (errno != ENOENT && errno != ENOTDIR)
          last_errno = errno;
        continue;
      }
      fd = open(pfn, O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) last_errno = errno;
      } else {
        struct stat st;
        // A directory can be opened for reading, so success of open does not yet mean that there
        // is a file to read.
        if (fstat(fd, &st) != 0) {
          last_errno = errno;
          close(fd);
          fd = -1;
        } else if (S_ISDIR(st.st_mode)) {
          last_errno = EISDIR;
          close(fd);
          fd = -1;
        } else if (newer) {
          // A later candidate has to be strictly newer. With equal times the suffix that comes
          // first in the list wins.
          if (kept.fd < 0 || timespec_cmp(st.st_mtim, kept.mtime) > 0) {
            if (kept.fd >= 0) close(kept.fd);
            kept = {fd, candidate, st.st_mtim};
          } else
            close(fd);
          fd = -1;
        } else {
          kept = {fd, candidate, {}};
          return take_kept_candidate(&kept, storeptr, count);
        }
      }
    }
    // The newest of this directory's candidates, whichever way the last one went.
    if (kept.fd >= 0) return take_kept_candidate(&kept, storeptr, count);
    // An absolute name is the same for each element of PATH, so one round is enough.
    if (absolute) break;
  }
  unbind_to(count, Qnil);
  // Set after unbind_to, whose actions may change errno.
  errno = last_errno;
  return -1;
}

DEFUN("locate-file-internal", Flocate_file_internal, Slocate_file_internal, 2, 4, 0,
      "Return the absolute name of FILENAME in the first directory of PATH that\n"
      "has it, or nil.  Each of SUFFIXES is tried on the name.  PREDICATE, in\n"
      "place of `file-readable-p', says whether a file will do; an integer\n"
      "PREDICATE is an access mode for faccessat(2), and file name handlers are\n"
      "then not used.  Directories are passed over unless PREDICATE returns\n"
      "`dir-ok' for them.")
(lisp_object filename, lisp_object path, lisp_object suffixes, lisp_object predicate) {
  lisp_object file;
  int fd = openp(path, filename, suffixes, &file, predicate, false);
  // With a nil PREDICATE the result is an open descriptor, which is of no use here. With an
  // integer one it is the number 1, a sign of success that must not be closed.
  if (NILP(predicate) && fd >= 0) close(fd);
  return file;
}

DEFUN("get-load-suffixes", Fget_load_suffixes, Sget_load_suffixes, 0, 0, 0,
      "Return the suffixes `load' tries when a suffix is required: each of\n"
      "`load-suffixes' joined with each of `load-file-rep-suffixes'.")
() {
  // Pairs are pushed on the front and the list is reversed at the end, so the representation
  // suffixes vary fastest. The suffixes .so, .olc and .ol with the single empty one give the same
  // three in that order.
  lisp_object lst = Qnil;
  lisp_object tail = Vload_suffixes;
  FOR_EACH_TAIL(tail) {
    lisp_object ext = Vload_file_rep_suffixes;
    FOR_EACH_TAIL(ext) lst = Fcons(concat2(XCAR(tail), XCAR(ext)), lst);
  }
  return Fnreverse(lst);
}


void dir_warning(const char *use, lisp_object dirname) {
  // Prints the reason from errno, so the call has to follow the failed system call with nothing
  // between them that could change it.
  std::fprintf(stderr, "Warning: %s '%s': %s\n", use, SSDATA(dirname), std::strerror(errno));
}

static bool accessible_directory_p(lisp_object dir) {
  struct stat st;
  // Search permission is what a load directory needs, hence the test for X_OK; the files in it are
  // tested when they are opened.
  return stat(SSDATA(Fdirectory_file_name(dir)), &st) == 0 && S_ISDIR(st.st_mode) &&
         access(SSDATA(Fdirectory_file_name(dir)), X_OK) == 0;
}

static void load_path_check(lisp_object lpath) {
  for (lisp_object tail = lpath; CONSP(tail); tail = XCDR(tail)) {
    lisp_object dir = XCAR(tail);
    if (STRINGP(dir) && !accessible_directory_p(dir)) dir_warning("Lisp directory", dir);
  }
}

// The Lisp directory of the tree this program was built from; when no
// installation directory was found it stands in for one, so that an
// uninstalled build finds its own lisp/ directory.
static lisp_object build_tree_lisp() { return build_unibyte_string(RERID_SOURCE_DIR "/lisp"); }
// That directory and the build tree's lisp/, where generated Lisp lies.
static lisp_object tree_lisp_dirs() {
  return decode_env_path(nullptr, RERID_SOURCE_DIR "/lisp:" RERID_BUILD_DIR "/lisp", false);
}

lisp_object load_path_default() {
  // The editor being built must read the Lisp files of its own tree, whatever an installed one has
  // put in the standard place.
  if (will_dump_p()) return tree_lisp_dirs();
  lisp_object lpath = decode_env_path(nullptr, PATH_LOADSEARCH, false);
  lisp_object install = Vinstallation_directory;
  if (NILP(install)) {
    lisp_object tree = build_tree_lisp();
    // Without an installation directory, the source tree is used if it still exists and is not on
    // the standard path already.
    if (accessible_directory_p(tree) && NILP(Fmember(tree, lpath))) lpath = tree_lisp_dirs();
    return lpath;
  }
  lisp_object lisp_dir = Fexpand_file_name(build_unibyte_string("lisp"), install);
  // The build tree found as the installation: its lisp/ holds only the
  // generated files, the rest lying in the source tree's.
  if (!NILP(Fstring_equal(lisp_dir, build_unibyte_string(RERID_BUILD_DIR "/lisp")))) return tree_lisp_dirs();
  if (accessible_directory_p(lisp_dir)) {
    // The lisp directory of the installation replaces the standard path, since files from two
    // installations must not be mixed.
    if (NILP(Fmember(lisp_dir, lpath))) lpath = list1(lisp_dir);
  } else
    lpath = nconc2(lpath, tree_lisp_dirs());
  if (!no_site_lisp) {
    lisp_object site = Fexpand_file_name(build_unibyte_string("site-lisp"), install);
    if (accessible_directory_p(site) && NILP(Fmember(site, lpath))) lpath = Fcons(site, lpath);
  }
  return lpath;
}

static lisp_object with_site_dirs(lisp_object lpath) {
  // Site directories go in front, so that a file there is found before one of the same name that
  // came with the editor.
  if (no_site_lisp || will_dump_p()) return lpath;
  return nconc2(decode_env_path(nullptr, PATH_SITELOADSEARCH, false), lpath);
}

void init_lread() {
  const char *env = std::getenv("OLVEXLOADPATH");
  if (will_dump_p() || !env) {
    Vload_path = load_path_default();
    load_path_check(Vload_path);
    Vload_path = with_site_dirs(Vload_path);
  } else {
    // An empty element in the variable is read as nil, which the code below replaces.
    Vload_path = decode_env_path("OLVEXLOADPATH", "", true);
    load_path_check(Vload_path);
    if (!NILP(Fmemq(Qnil, Vload_path))) {
      lisp_object deflist = load_path_default();
      load_path_check(deflist);
      deflist = with_site_dirs(deflist);
      // Each empty element stands for the whole default list.
      lisp_object result = Qnil;
      // For the value "a::b" the path is (a nil b) and the result is a, the default directories,
      // then b. It is gathered in reverse and turned round at the end.
      for (lisp_object tail = Vload_path; CONSP(tail); tail = XCDR(tail))
        if (NILP(XCAR(tail)))
          for (lisp_object d = deflist; CONSP(d); d = XCDR(d)) result = Fcons(XCAR(d), result);
        else
          result = Fcons(XCAR(tail), result);
      Vload_path = Fnreverse(result);
    }
  }
  Vvalues = Qnil;
  load_in_progress = false;
  Vload_file_name = Qnil;
  Vload_true_file_name = Qnil;
  Vstandard_input = Qt;
  Vloads_in_progress = Qnil;
}

// --- Loading ----------------------------------------------------------------------

// Messages of a load go to standard error; the echo area and the message log
// take them once the display exists.
static void load_message(const char *format, lisp_object file, const char *tail) {
  std::fprintf(stderr, format, SSDATA(file));
  std::fputs(tail, stderr);
  std::fputc('\n', stderr);
}

// 0 not compiled (or not a regular file), 1 empty, else the compiler's version byte.
// A line after the first newline must start with three semicolons, one
// character and "in Rerid version" (ASCII case ignored).
int safe_to_load_version(lisp_object file, int fd) {
  struct stat st;
  // A device or a pipe could not be set back to its start after the header was read, so such a
  // file is not examined.
  if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) return 0;
  char buf[512];
  ssize_t nbytes;
  do nbytes = read(fd, buf, sizeof buf);
  while (nbytes < 0 && errno == EINTR);
  // Stays 1 when nothing could be read, which callers treat as an empty file. With contents it
  // drops to 0 until a banner is found.
  int version = 1;
  if (nbytes > 0) {
    char *nl = static_cast<char *>(std::memchr(buf, '\n', size_t(nbytes)));
    static const char banner[] = "in rerid version";
    version = 0;
    // Any line from the first newline on may carry the banner.
    const char *end = buf + nbytes;
    for (const char *line = nl ? nl + 1 : end; line < end && version == 0;) {
      // Three semicolons, one character of any kind and the 16 letters of the banner need 20
      // bytes, so a shorter line is refused before it is compared.
      bool ok = end - line >= 4 + ptrdiff_t(sizeof banner - 1) && std::memcmp(line, ";;;", 3) == 0;
      for (size_t i = 0; ok && i < sizeof banner - 1; i++)
        ok = char(std::tolower(static_cast<unsigned char>(line[4 + i]))) == banner[i];
      // The version is the fifth byte of the file. A first line that ends before it has no
      // version, and 1 is given instead.
      if (ok) version = nl - buf <= 4 ? 1 : static_cast<unsigned char>(buf[4]);
      const char *next = static_cast<const char *>(std::memchr(line, '\n', size_t(end - line)));
      line = next ? next + 1 : end;
    }
  }
  // The reader will use the same descriptor and must start at the first byte, so the position is
  // set back.
  if (lseek(fd, 0, SEEK_SET) < 0) report_file_error("Seeking to start of file", file);
  return version;
}

void build_load_history(lisp_object filename, bool entire) {
  bool foundit = false;
  lisp_object prev = Qnil;
  lisp_object tail = Vload_history;
  FOR_EACH_TAIL(tail) {
    lisp_object entry = XCAR(tail);
    if (CONSP(entry) && !NILP(Fequal(XCAR(entry), filename))) {
      foundit = true;
      // A complete load replaces what was known about the file, so the old entry is cut out. A
      // partial one, such as a region, adds to it what it does not list yet.
      if (entire) {
        if (NILP(prev))
          Vload_history = XCDR(tail);
        else
          Fsetcdr(prev, XCDR(tail));
      } else {
        for (lisp_object items = Vcurrent_load_list; CONSP(items); items = XCDR(items)) {
          lisp_object item = XCAR(items);
          // The current list ends with the file name, which the entry has in front, so the
          // membership test also keeps the name from being added a second time.
          if (NILP(Fmember(item, entry))) Fsetcdr(entry, Fcons(item, XCDR(entry)));
        }
        prev = tail;
      }
    } else
      prev = tail;
  }
  if (entire || !foundit) {
    Vload_history = Fcons(Fnreverse(Vcurrent_load_list), Vload_history);
    // The reversal has reused the conses of the list, which now belong to the history. The
    // variable is set to t so that nothing is pushed on them by mistake.
    Vcurrent_load_list = Qt;
  }
}

static void restore_loads_in_progress(lisp_object old) { Vloads_in_progress = old; }

static lisp_object readevalloop_eager_expand_eval(lisp_object val, lisp_object macroexpand) {
  // Expanded one step first to see whether the form is a progn. Its subforms are then expanded and
  // evaluated one after the other, so that a macro defined by the first is known when the second
  // is expanded. Any other form is expanded in full and evaluated.
  val = call2(macroexpand, val, Qnil);
  if (CONSP(val) && EQ(XCAR(val), Qprogn)) {
    lisp_object subforms = XCDR(val);
    val = Qnil;
    FOR_EACH_TAIL(subforms) val = readevalloop_eager_expand_eval(XCAR(subforms), macroexpand);
  } else
    val = eval_sub(call2(macroexpand, val, Qt));
  return val;
}

static bool blank_char_p(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == NO_BREAK_SPACE;
}

// Read and evaluate every form of STREAM.  For a buffer STREAM with END
// given, reading stops at the first form that starts at or after END.
void readevalloop(lisp_object readcharfun, struct infile *infile0, lisp_object sourcename, bool printflag,
                  lisp_object unibyte, lisp_object readfun, lisp_object start, lisp_object end) {
  ptrdiff_t count = specpdl_depth();
  if (!NILP(sourcename)) CHECK_STRING(sourcename);
  lisp_object macroexpand = Qinternal_macroexpand_for_load;
  // Compiled files contain no macro calls to expand, and early in the build the expander is not
  // defined yet. In both cases forms are evaluated as they are read.
  if (!(!NILP(Ffboundp(macroexpand)) && !(STRINGP(sourcename) && suffix_p(sourcename, ".olc"))))
    macroexpand = Qnil;
  buffer *b = BUFFERP(readcharfun) ? XBUFFER(readcharfun) : nullptr;
  specbind(Qstandard_input, readcharfun);
  specbind(Qload_convert_to_unibyte, NILP(unibyte) ? Qnil : Qt);
  // The interpreter takes a non-nil environment as lexical binding: the list (t) is an empty
  // lexical environment, and nil means dynamic binding.
  lisp_object lexical = find_symbol_value(Qlexical_binding);
  specbind(Qinternal_interpreter_environment,
           NILP(lexical) || BASE_EQ(lexical, Qunbound) ? Qnil : list1(Qt));
  specbind(Qmacroexp__dynvars, Vmacroexp__dynvars);
  if (!will_dump_p() && STRINGP(sourcename) && complete_filename_p(sourcename))
    sourcename = Fexpand_file_name(sourcename, Qnil);
  // The list starts with the file name. Definitions are pushed in front of it, and the reversal in
  // build_load_history brings the name to the front.
  specbind(Qcurrent_load_list, list1(sourcename));
  bool whole_buffer = false;
  if (b) {
    if (!BUFFER_LIVE_P(b)) error("Reading from killed buffer");
    if (!NILP(start)) {
      set_buffer_internal_1(b);
      Fgoto_char(start);
    }
    // Found out before the loop, because reading moves point and the forms may change the
    // narrowing.
    whole_buffer = BUF_PT(b) == BEG && BUF_ZV(b) == BUF_Z(b) && BUF_BEGV(b) == BEG;
  }
  for (;;) {
    // Evaluating a form can kill the buffer it came from, so this is asked again before each one.
    if (b && !BUFFER_LIVE_P(b)) error("Reading from killed buffer");
    int c;
    // Blanks and comments are skipped here and not left to the reader, which would signal an
    // end-of-file error where the text simply ends after the last form.
    do {
      c = readchar(readcharfun, nullptr);
      if (c == ';')
        while ((c = readchar(readcharfun, nullptr)) != '\n' && c != -1) continue;
    } while (c >= 0 && blank_char_p(c));
    if (c < 0) break;
    unreadchar(readcharfun, c);
    // END may be a marker, so its position is looked up anew for each form. Point is at the first
    // character of the next form, since that was just given back.
    if (b && !NILP(end) && BUF_PT(b) >= fix_position(end)) break;
    lisp_object val;
    // A function given by the caller comes first, then load-read-function when it is something
    // other than read, and the reader itself otherwise, called directly without going through
    // Lisp.
    if (!NILP(readfun))
      val = call1(readfun, readcharfun);
    else if (!NILP(Vload_read_function) && !EQ(Vload_read_function, Qread))
      val = call1(Vload_read_function, readcharfun);
    else
      val = read_internal_start(readcharfun, Qnil, Qnil, false);
    val = NILP(macroexpand) ? eval_sub(val) : readevalloop_eager_expand_eval(val, macroexpand);
    if (printflag) {
      Vvalues = Fcons(val, Vvalues);
      if (EQ(Vstandard_output, Qt))
        Fprin1(val, Qnil, Qnil);
      else
        Fprint(val, Qnil);
    }
  }
  // A file, or a buffer read from end to end, replaces its entry in the history; part of a buffer
  // adds to it.
  build_load_history(sourcename, infile0 || whole_buffer);
  unbind_to(count, Qnil);
}

// Unwind action: back to the buffer of the marker SAVED, with point at it.
static void restore_buffer_and_point(lisp_object saved) {
  buffer *b = XMARKER(saved)->buf;
  // The buffer may have been killed by the code that ran, and then there is nothing to go back to.
  if (!b || !BUFFER_LIVE_P(b)) return;
  set_buffer_internal_1(b);
  set_point(marker_position(saved));
}

static void record_unwind_current_buffer_and_point() {
  // A marker is saved and not a number, so that the place moves with text inserted or deleted
  // before it.
  record_unwind_protect(restore_buffer_and_point, build_marker(current_buffer, PT, PT_BYTE));
}

// --- The steps of load: find, decide, read ----------------------------------------

// Search load-path for FILE with the suffixes the flags allow: a descriptor,
// -2 for a name behind a file-name handler, or -1 with errno set when nothing
// was found.  *FOUND is the name found.
static int load_find(lisp_object file, lisp_object nosuffix, lisp_object must_suffix, lisp_object *found) {
  if (SCHARS(file) == 0) {
    errno = ENOENT;
    return -1;
  }
  // A suffix or a directory in FILE says where to look already.
  if (!NILP(must_suffix) && (suffix_p(file, ".ol") || suffix_p(file, ".olc") || suffix_p(file, ".so") ||
                             !NILP(Ffile_name_directory(file))))
    must_suffix = Qnil;
  lisp_object suffixes = Qnil;
  if (NILP(nosuffix)) {
    suffixes = Fget_load_suffixes();
    // Without MUST-SUFFIX the name is also tried as given: the combined suffixes come first and
    // the representation suffixes, by default one empty string, after them. "foo" is thus looked
    // for as foo.so, foo.olc, foo.ol and then foo.
    if (NILP(must_suffix)) {
      lisp_object parts[] = {suffixes, Vload_file_rep_suffixes};
      suffixes = Fappend(2, parts);
    }
  }
  return openp(Vload_path, file, suffixes, found, Qnil, load_prefer_newer);
}

// More than three loads of one file in progress means runaway recursion.
static void load_guard_recursion(lisp_object found) {
  int load_count = 0;
  for (lisp_object tail = Vloads_in_progress; CONSP(tail); tail = XCDR(tail))
    if (!NILP(Fequal(found, XCAR(tail))) && ++load_count > 3)
      signal_error("Recursive load", Fcons(found, Vloads_in_progress));
  // The old list is saved before FOUND is added, so leaving the load by any way takes exactly this
  // file off again.
  record_unwind_protect(restore_loads_in_progress, Vloads_in_progress);
  Vloads_in_progress = Fcons(found, Vloads_in_progress);
}

// Whether the file open on FD (-2: none) is loaded as compiled, by its name
// and its header.  A .olc name without the compiler's header is refused.
static bool load_decide_compiled(lisp_object file, lisp_object found, int fd) {
  if (suffix_p(found, ".olc")) {
    // The header can be read from an open file alone, so a compiled file reached through a handler
    // is an error here.
    if (fd == -2) {
      errno = EINVAL;
      report_file_error("Opening stdio stream", file);
    }
    if (safe_to_load_version(file, fd) == 0) error("File `%s' was not compiled in Rerid", SDATA(found));
    return true;
  }
  // Under another name a file counts as compiled when its header gives a version above 1. An empty
  // file, 1, is treated as source.
  return fd >= 0 && safe_to_load_version(file, fd) > 1;
}

// Whether the source beside the compiled file FOUND is newer, saying so
// when NOMESSAGE hides the "Loading" message that would.
static bool load_source_newer(lisp_object found, lisp_object nomessage) {
  struct stat s1, s2;
  // Cutting the last letter gives the name of the source: foo.olc becomes foo.ol. A source that
  // does not exist fails stat and counts as not newer.
  lisp_object source = Fsubstring(found, make_fixnum(0), make_fixnum(SCHARS(found) - 1));
  if (!(stat(SSDATA(found), &s1) == 0 && stat(SSDATA(source), &s2) == 0 &&
        timespec_cmp(s2.st_mtim, s1.st_mtim) > 0))
    return false;
  if (!NILP(nomessage) && !force_load_messages && (s1.st_mtim.tv_sec != 0 || s1.st_mtim.tv_nsec != 0))
    load_message("Source file `%s' newer than byte-compiled file; using older file", source, "");
  return true;
}

// Make the descriptor FD, whose unwind entry is at FD_INDEX, the stream
// INPUT that the reader reads; the entry then closes the stream.
static void load_open_stream(lisp_object file, int fd, ptrdiff_t fd_index, struct infile *input) {
  FILE *stream = fdopen(fd, "r");
  if (!stream) report_file_error("Opening stdio stream", file);
  *input = {stream, 0, {}};
  // The stream owns the descriptor now, so the entry must close the stream and no longer the
  // descriptor. Its argument is the outer infile, taken before the next line replaces it, and so
  // restored when this load ends.
  set_unwind_protect_ptr(fd_index, close_infile_unwind, infile);
  infile = input;
  // A character given back to the outer file must not appear at the start of this one.
  unread_char = -1;
}

// Read and evaluate the stream INPUT with the bindings of a load; then unwind
// everything bound since COUNT, which closes the file.
static void load_read(lisp_object found, lisp_object hist_file_name, struct infile *input, ptrdiff_t count) {
  specbind(Qload_file_name, hist_file_name);
  specbind(Qload_true_file_name, found);
  specbind(Qinhibit_file_name_operation, Qnil);
  specbind(Qload_in_progress, Qt);
  // load has bound lexical-binding to nil, so the change made here lasts for this file and is
  // undone with the other bindings.
  if (lisp_file_lexical_cookie(Qget_file_char) == 2) Fset(Qlexical_binding, Qt);
  // Version 1 (an empty file) has no forms whatever stream reads it.
  readevalloop(Qget_file_char, input, hist_file_name, false, Qnil, Qnil, Qnil, Qnil);
  unbind_to(count, Qnil);
}

DEFUN("load", Fload, Sload, 1, 5, 0,
      "Load the Lisp file FILE, evaluating its forms, and return t.\n"
      "The directories of `load-path' are searched for FILE with each suffix\n"
      "of `load-suffixes' (.olc, then .ol) and then as given; environment\n"
      "variables in FILE are first expanded by `substitute-in-file-name'.\n"
      "NOERROR non-nil: a missing file gives nil instead of an error.\n"
      "NOMESSAGE non-nil: no loading messages, unless `force-load-messages'.\n"
      "NOSUFFIX non-nil: FILE is tried only as given.\n"
      "MUST-SUFFIX non-nil: only names ending in .olc or .ol will do.")
(lisp_object file, lisp_object noerror, lisp_object nomessage, lisp_object nosuffix, lisp_object must_suffix) {
  ptrdiff_t count = specpdl_depth();
  CHECK_STRING(file);
  lisp_object handler = Ffind_file_name_handler(file, Qload);
  if (!NILP(handler)) return call(handler, Qload, file, noerror, nomessage, nosuffix, must_suffix);

  if (!NILP(noerror)) {
    // With NOERROR, a bad name counts as a missing file, so an error in the expansion of variables
    // becomes nil.
    file = internal_condition_case_1(Fsubstitute_in_file_name, file, Qt, [](lisp_object) { return Qnil; });
    if (NILP(file)) return Qnil;
  } else
    file = Fsubstitute_in_file_name(file);

  // Find.
  lisp_object found = Qnil;
  int fd = load_find(file, nosuffix, must_suffix, &found);
  if (fd == -1) {
    if (NILP(noerror)) report_file_error("Cannot open load file", file);
    return Qnil;
  }
  // The value t asks for the name of the next file loaded to be recorded as the init file.
  if (EQ(Vuser_init_file, Qt)) Vuser_init_file = found;
  if (fd == -2) {
    handler = Ffind_file_name_handler(found, EQ(Fequal(found, file), Qt) ? Qload : Qt);
    if (!NILP(handler)) return call(handler, Qload, found, noerror, nomessage, Qt);
  }
  // The place of the entry that closes the descriptor. It is needed later, when the file is closed
  // early or the stream takes the descriptor over.
  ptrdiff_t fd_index = specpdl_depth();
  if (fd >= 0) record_unwind_protect_int(close_file_unwind, fd);
  bool is_module = suffix_p(found, ".so");
  load_guard_recursion(found);
  // Bound to nil, so that a file without a cookie uses dynamic binding whatever the current buffer
  // has.
  specbind(Qlexical_binding, Qnil);
  lisp_object hist_file_name =
      !NILP(Vpurify_flag) ? concat2(Ffile_name_directory(file), Ffile_name_nondirectory(found)) : found;
  specbind(Qlread__unescaped_character_literals, Qnil);

  // Decide.
  bool compiled = load_decide_compiled(file, found, fd);
  if (!compiled && !is_module && !NILP(Vload_source_file_function)) {
    // The function gets a name and opens the file itself. The descriptor is closed here and its
    // entry cleared, since closing it again could hit a descriptor that was opened in the
    // meantime.
    if (fd >= 0) {
      close(fd);
      clear_unwind_protect(fd_index);
    }
    lisp_object val = call(Vload_source_file_function, found, hist_file_name, NILP(noerror) ? Qnil : Qt,
                           (NILP(nomessage) || force_load_messages) ? Qnil : Qt);
    return unbind_to(count, val);
  }
  // With load-prefer-newer the search has compared the times already, so the question arises for
  // the other setting alone.
  bool newer = compiled && !load_prefer_newer && load_source_newer(found, nomessage);
  if (fd < 0 && !is_module) {
    errno = EINVAL;
    report_file_error("Opening stdio stream", file);
  }
  if (is_module) error("Cannot load module %s: dynamic modules are not supported", SDATA(found));

  // Read.
  struct infile input;
  // input lives on this stack frame and is reachable through infile, so it has to stay until
  // load_read has unwound and closed it.
  load_open_stream(file, fd, fd_index, &input);
  if (!NILP(Vpurify_flag)) Vpreloaded_file_list = Fcons(file, Vpreloaded_file_list);
  const char *message = newer      ? "Loading %s (compiled; note, source file is newer)..."
                        : !compiled ? "Loading %s (source)..."
                                    : "Loading %s...";
  bool quiet = !NILP(nomessage) && !force_load_messages;
  if (!quiet) load_message(message, file, "");
  load_read(found, hist_file_name, &input, count);

  // By now the bindings of the load are undone and the file is closed, so code run after loading
  // sees the state from before it.
  if (!NILP(Ffboundp(Qdo_after_load_evaluation))) call1(Qdo_after_load_evaluation, hist_file_name);
  // The saved strings answer positions in the file just read and would be wrong for the next one.
  free_saved_strings();
  if (!noninteractive && !quiet) load_message(message, file, "done");
  return Qt;
}

DEFUN("eval-buffer", Feval_buffer, Seval_buffer, 0, 5, "",
      "Evaluate the accessible text of BUFFER as Lisp code, keeping point.\n"
      "BUFFER is a buffer or its name, nil for the current one.  PRINTFLAG nil\n"
      "discards what the code prints; otherwise it is the stream for it.\n"
      "FILENAME is the name recorded in `load-history'.  UNIBYTE non-nil sets\n"
      "`load-convert-to-unibyte' meanwhile.  DO-ALLOW-PRINT non-nil lets output\n"
      "functions print, in the echo area, even when PRINTFLAG is nil.\n"
      "The buffer's own lexical-binding cookie, not the variable, chooses lexical\n"
      "binding; without a cookie the code uses dynamic binding.")
(lisp_object buffer, lisp_object printflag, lisp_object filename, lisp_object unibyte,
 lisp_object do_allow_print) {
  ptrdiff_t count = specpdl_depth();
  lisp_object buf = NILP(buffer) ? Fcurrent_buffer() : Fget_buffer(buffer);
  if (NILP(buf)) error("No such buffer");
  if (NILP(filename)) filename = BVAR(XBUFFER(buf), file_name);
  specbind(Qeval_buffer_list, Fcons(buf, Veval_buffer_list));
  // symbolp serves as an output function that takes each character and does nothing with it, so
  // printing is silent unless PRINTFLAG or DO-ALLOW-PRINT is given.
  specbind(Qstandard_output, !NILP(printflag) || !NILP(do_allow_print) ? printflag : Qsymbolp);
  record_unwind_current_buffer_and_point();
  set_buffer_internal_1(XBUFFER(buf));
  // The whole buffer is read, whatever labels narrow it.
  labeled_restrictions_remove_in_current_buffer();
  set_point(BEGV);
  // Looking for the cookie moves point past the first line, which is why point is set to the start
  // again before the forms are read.
  specbind(Qlexical_binding, lisp_file_lexical_cookie(buf) == 2 ? Qt : Qnil);
  set_point(BEGV);
  // No file is passed, so the history entry is replaced if the whole buffer is read and extended
  // otherwise.
  readevalloop(buf, nullptr, filename, !NILP(printflag), unibyte, Qnil, Qnil, Qnil);
  return unbind_to(count, Qnil);
}

DEFUN("eval-region", Feval_region, Seval_region, 2, 4, "r",
      "Evaluate the text from START to END of the current buffer as Lisp code,\n"
      "keeping point.  PRINTFLAG is as for `eval-buffer'.  READ-FUNCTION, when\n"
      "non-nil, reads each form instead of `read', given the input stream.")
(lisp_object start, lisp_object end, lisp_object printflag, lisp_object read_function) {
  ptrdiff_t count = specpdl_depth();
  lisp_object cbuf = Fcurrent_buffer();
  specbind(Qstandard_output, NILP(printflag) ? Qsymbolp : printflag);
  specbind(Qeval_buffer_list, Fcons(cbuf, Veval_buffer_list));
  record_unwind_current_buffer_and_point();
  // END as a marker, so that text inserted by the region's forms moves it.
  lisp_object end_marker = build_marker(current_buffer, fix_position(end), CHAR_TO_BYTE(fix_position(end)));
  // START is passed on, and readevalloop moves point there itself. The unwind entry recorded above
  // brings point back afterwards.
  readevalloop(cbuf, nullptr, BVAR(current_buffer, file_name), !NILP(printflag), Qnil, read_function, start,
               end_marker);
  return unbind_to(count, Qnil);
}

// --- Reading single events from the keyboard ----------------------------------------------

// The next event of read_char, filtered: switch-frame events (NO_SWITCH_FRAME)
// wait until after it; with ASCII_REQUIRED a symbol with an ASCII equivalent
// becomes that character, and another non-character event is an error
// (ERROR_NONASCII, the event staying queued) or skipped.  Nil when SECONDS
// (a number) pass first.
lisp_object read_filtered_event(bool no_switch_frame, bool ascii_required, bool error_nonascii, bool input_method,
                                lisp_object seconds) {
  if (display_hourglass) cancel_hourglass();
  ptrdiff_t count = specpdl_depth();
  if (ascii_required && !disable_inhibit_text_conversion) {
    // A single character is wanted as typed, so conversion of the text is switched off meanwhile;
    // the unwind entry turns it on again even after an error.
    disable_text_conversion();
    record_unwind_protect_void(resume_text_conversion);
  }
  struct timespec end_time{}, *deadline = nullptr;
  if (NUMBERP(seconds)) {
    // The limit is a point in time fixed once, so events that are skipped in the loop do not
    // lengthen the wait.
    end_time = timespec_add(current_timespec(), dtotimespec(extract_float(seconds)));
    deadline = &end_time;
  }
  lisp_object delayed_switch_frame = Qnil, val;
  for (;;) {
    do val = read_char(0, Qnil, input_method ? Qnil : Qt, nullptr, deadline);
    while (EQ(val, make_fixnum(-2)) || BUFFERP(val));
    if (no_switch_frame && CONSP(val) && SYMBOLP(XCAR(val)) &&
        EQ(Fget(XCAR(val), Qevent_kind), Qswitch_frame)) {
      // Just the last of several such events is kept; it says which frame is selected in the end.
      delayed_switch_frame = val;
      continue;
    }
    // nil after a deadline means that time ran out. It is a symbol too, so it has to be let
    // through before symbols are examined.
    if (ascii_required && !(deadline && NILP(val))) {
      if (SYMBOLP(val)) {
        lisp_object elements = Fget(val, Qevent_symbol_element_mask);  // (BASE MODIFIERS)
        if (CONSP(elements) && CONSP(XCDR(elements)) && FIXNUMP(XCAR(XCDR(elements)))) {
          lisp_object ascii = Fget(XCAR(elements), Qascii_character);
          // The code of the base key is joined with the modifier bits: a key whose ascii-character
          // is 13, pressed with meta, gives 13 with the meta bit set.
          if (FIXNUMP(ascii)) val = make_fixnum(XFIXNUM(ascii) | XFIXNUM(XCAR(XCDR(elements))));
        }
      }
      if (!FIXNUMP(val)) {
        if (error_nonascii) {
          // The event is put back before the error, so that the command loop can still act on it.
          Vunread_command_events = list1(val);
          error("Non-character input-event");
        }
        continue;
      }
    }
    break;
  }
  // Handed back after the wanted event has been read, so the switch of frames is handled next and
  // not lost.
  if (!NILP(delayed_switch_frame)) unread_switch_frame = delayed_switch_frame;
  return unbind_to(count, val);
}

// What the three readers do first: refuse when interaction is inhibited, show PROMPT.
static void start_reading_event(lisp_object prompt) {
  // Checked before the prompt is shown, as a refused read should leave nothing on the screen.
  barf_if_interaction_inhibited();
  if (!NILP(prompt)) {
    cancel_echoing();
    message_with_string("%s", prompt, false);
  }
}

static lisp_object read_char_result(lisp_object val) {
  // nil means that the time ran out and is passed on, because there is no number to resolve.
  return NILP(val) ? Qnil : make_fixnum(char_resolve_modifier_mask(XFIXNUM(val)));
}

DEFUN("read-char", Fread_char, Sread_char, 0, 3, 0,
      "Return the next character of command input (keyboard or macro), a number.\n"
      "Modifiers are merged into the code where an ASCII character can show them.\n"
      "An event that is no character signals an error and stays queued.\n"
      "PROMPT, when non-nil, is shown while waiting.  INHERIT-INPUT-METHOD\n"
      "non-nil passes the character through the active input method.\n"
      "SECONDS, a number, gives up after that long and returns nil.")
(lisp_object prompt, lisp_object inherit_input_method, lisp_object seconds) {
  start_reading_event(prompt);
  return read_char_result(read_filtered_event(true, true, true, !NILP(inherit_input_method), seconds));
}

DEFUN("read-event", Fread_event, Sread_event, 0, 3, 0,
      "Return the next event of command input, of any kind.\n"
      "PROMPT, INHERIT-INPUT-METHOD and SECONDS are as for `read-char'.")
(lisp_object prompt, lisp_object inherit_input_method, lisp_object seconds) {
  start_reading_event(prompt);
  return read_filtered_event(false, false, false, !NILP(inherit_input_method), seconds);
}

DEFUN("read-char-exclusive", Fread_char_exclusive, Sread_char_exclusive, 0, 3, 0,
      "Like `read-char', but drop events that are no characters instead of\n"
      "signaling.  PROMPT, INHERIT-INPUT-METHOD and SECONDS are as for `read-char'.")
(lisp_object prompt, lisp_object inherit_input_method, lisp_object seconds) {
  start_reading_event(prompt);
  return read_char_result(read_filtered_event(true, true, false, !NILP(inherit_input_method), seconds));
}

void syms_of_lread() {
  DEFSYM(Qascii_character, "ascii-character");
  // The hook is an address in the program and cannot come from a dump, so it is installed now and
  // again after each load of one.
  pdumper_do_now_and_after_load([] { set_gc_mark_hook(GC_MARK_READER, [] { mark_lread(mark_object); }); });
  DEFSYM(Qobarrayp, "obarrayp");
  DEFSYM(Qobarray_cache, "obarray-cache");
  DEFSYM(Qpurify_flag, "purify-flag");

  DEFVAR_LISP("obarray", Vobarray,
              "The obarray in which the reader and `intern' look up and make symbols.");
  DEFVAR_LISP("read-symbol-shorthands", Vread_symbol_shorthands,
              "Alist of (SHORTHAND-PREFIX . LONGHAND-PREFIX) strings.\n"
              "A symbol name read or interned that starts with SHORTHAND-PREFIX stands\n"
              "for the name with LONGHAND-PREFIX in its place.");
  Vread_symbol_shorthands = Qnil;
  DEFVAR_LISP("byte-boolean-vars", Vbyte_boolean_vars,
              "List of the built-in variables whose values are always t or nil.");
  Vbyte_boolean_vars = Qnil;

  DEFSYM(Qquote, "quote");
  DEFSYM(Qfunction, "function");
  DEFSYM(Qbackquote, "`");
  DEFSYM(Qcomma, ",");
  DEFSYM(Qcomma_at, ",@");
  DEFSYM(Qget_file_char, "get-file-char");
  DEFSYM(Qread_char, "read-char");
  DEFSYM(Qread_minibuffer, "read-minibuffer");
  DEFSYM(Qchar_from_name, "char-from-name");
  DEFSYM(Qdecode_coding_string, "decode-coding-string");
  DEFSYM(Qutf_8_rerid, "utf-8-rerid");
  DEFSYM(Qload_file_name, "load-file-name");
  DEFSYM(Qload_true_file_name, "load-true-file-name");
  DEFSYM(Qload_force_doc_strings, "load-force-doc-strings");
  DEFSYM(Qhash_table, "hash-table");
  DEFSYM(Qtest, "test");
  DEFSYM(Qweakness, "weakness");
  DEFSYM(Qpurecopy, "purecopy");
  DEFSYM(Qdata, "data");
  DEFSYM(QCtest, ":test");
  DEFSYM(QCweakness, ":weakness");
  DEFSYM(QCpurecopy, ":purecopy");
  DEFSYM(QCsize, ":size");
  DEFSYM(Qsequencep, "sequencep");
  DEFSYM(Qfixnump, "fixnump");
  DEFSYM(Qcharacterp, "characterp");
  DEFSYM(Qintegerp, "integerp");
  DEFSYM(Qvalues, "values");

  DEFVAR_LISP("standard-input", Vstandard_input,
              "The stream `read' takes input from by default; see `read' for the kinds.");
  Vstandard_input = Qt;
  DEFVAR_LISP("read-circle", Vread_circle,
              "Non-nil means the reader accepts #N= labels and #N# references to them.");
  Vread_circle = Qt;
  DEFVAR_LISP("values", Vvalues,
              "The values of the expressions read, evaluated and printed so far, newest first.");
  Vvalues = Qnil;
  set_sym_declared_special(XBARE_SYMBOL(Qvalues), false);  // may be bound lexically
  DEFVAR_LISP("lread--unescaped-character-literals", Vlread__unescaped_character_literals,
              "List of deprecated unescaped character literals encountered by `read'.");
  Vlread__unescaped_character_literals = Qnil;

  // The tables are reached from C++ variables alone, so they are registered as roots before the
  // first ones are made.
  staticpro(&read_objects_map);
  staticpro(&read_objects_completed);
  read_objects_map = make_eq_table();
  read_objects_completed = make_eq_table();


  staticpro(&Vloads_in_progress);
  Vloads_in_progress = Qnil;

  DEFSYM(Qload, "load");
  DEFSYM(Qfile_exists_p, "file-exists-p");
  DEFSYM(Qdir_ok, "dir-ok");
  DEFSYM(Qread, "read");
  DEFSYM(Qprogn, "progn");
  DEFSYM(Qsymbolp, "symbolp");
  DEFSYM(Qstandard_input, "standard-input");
  DEFSYM(Qstandard_output, "standard-output");
  DEFSYM(Qlexical_binding, "lexical-binding");
  DEFSYM(Qload_in_progress, "load-in-progress");
  DEFSYM(Qcurrent_load_list, "current-load-list");
  DEFSYM(Qeval_buffer_list, "eval-buffer-list");
  DEFSYM(Qload_convert_to_unibyte, "load-convert-to-unibyte");
  DEFSYM(Qmacroexp__dynvars, "macroexp--dynvars");
  DEFSYM(Qinternal_macroexpand_for_load, "internal-macroexpand-for-load");
  DEFSYM(Qinternal_interpreter_environment, "internal-interpreter-environment");
  DEFSYM(Qinhibit_file_name_operation, "inhibit-file-name-operation");
  DEFSYM(Qlread__unescaped_character_literals, "lread--unescaped-character-literals");
  DEFSYM(Qdo_after_load_evaluation, "do-after-load-evaluation");

  DEFVAR_LISP("load-path", Vload_path,
              "The directories `load' searches, in order.  Each is a directory name,\n"
              "or nil for `default-directory'.  It is set from the environment variable\n"
              "OLVEXLOADPATH at startup.");
  Vload_path = Qnil;
  DEFVAR_LISP("load-suffixes", Vload_suffixes,
              "The suffixes `load' puts on a file name: those of compiled and of source\n"
              "Lisp files and of dynamic modules.");
  // The order is the order of the search: a module first, then the compiled file, then the source.
  // load-prefer-newer overrides it within a directory.
  Vload_suffixes = list3(make_pure_c_string(".so", 3), make_pure_c_string(".olc", 4), make_pure_c_string(".ol", 3));
  DEFVAR_LISP("module-file-suffix", Vmodule_file_suffix, "The suffix of a loadable module file; nil when modules are not supported.");
  Vmodule_file_suffix = make_pure_c_string(".so", 3);
  DEFVAR_LISP("dynamic-library-suffixes", Vdynamic_library_suffixes,
              "The suffixes of loadable dynamic library files.");
  Vdynamic_library_suffixes = list2(make_pure_c_string(".so", 3), make_pure_c_string("", 0));
  DEFVAR_LISP("load-file-rep-suffixes", Vload_file_rep_suffixes,
              "Suffixes of other representations of the same file, which\n"
              "`get-load-suffixes' joins to each of `load-suffixes'.");
  Vload_file_rep_suffixes = list1(make_pure_c_string("", 0));
  DEFVAR_LISP("source-directory", Vsource_directory,
              "The directory of the sources this editor was built from.");
  Vsource_directory = Fexpand_file_name(build_string("../"), build_string(RERID_SOURCE_DIR "/lisp/"));
  DEFVAR_BOOL("load-in-progress", load_in_progress, "Non-nil while `load' is running.");
  DEFVAR_LISP("after-load-alist", Vafter_load_alist, "Alist of the functions to call once a given file or feature is loaded.");
  Vafter_load_alist = Qnil;
  DEFVAR_LISP("load-history", Vload_history,
              "Alist of what each loaded file defined.\n"
              "Each element is (FILE-NAME ENTRIES...), ENTRIES being the symbols and\n"
              "features FILE-NAME defined.");
  Vload_history = Qnil;
  DEFVAR_LISP("load-file-name", Vload_file_name, "The full name of the file `load' is now loading, or nil.");
  Vload_file_name = Qnil;
  DEFVAR_LISP("load-true-file-name", Vload_true_file_name, "The full true name of the file `load' is now loading, or nil.");
  Vload_true_file_name = Qnil;
  DEFVAR_LISP("user-init-file", Vuser_init_file, "The full name of the user's init file, or nil when none was loaded.");
  Vuser_init_file = Qnil;
  DEFVAR_LISP("current-load-list", Vcurrent_load_list,
              "What the file being loaded has defined so far; kept by `load' for itself.");
  Vcurrent_load_list = Qnil;
  DEFVAR_LISP("load-read-function", Vload_read_function,
              "The function `load' and `eval-region' call to read each expression.");
  Vload_read_function = Qread;
  DEFVAR_LISP("load-source-file-function", Vload_source_file_function,
              "The function `load' calls to load a Lisp source file.");
  Vload_source_file_function = Qnil;
  DEFVAR_BOOL("load-force-doc-strings", load_force_doc_strings,
              "Non-nil makes `load' read doc strings at once instead of when asked for.");
  DEFVAR_BOOL("load-convert-to-unibyte", load_convert_to_unibyte,
              "Non-nil makes `read' turn the strings it reads into unibyte ones where it can.");
  DEFVAR_LISP("preloaded-file-list", Vpreloaded_file_list, "The files loaded before the editor was dumped.");
  Vpreloaded_file_list = Qnil;
  DEFVAR_BOOL("load-dangerous-libraries", load_dangerous_libraries, "Non-nil lets `load' take compiled files it would consider unsafe.");
  DEFVAR_BOOL("force-load-messages", force_load_messages, "Non-nil makes `load' show its messages even when asked not to.");
  DEFVAR_LISP("bytecomp-version-regexp", Vbytecomp_version_regexp,
              "Regexp matching the header of a compiled Lisp file that is safe to load.");
  // The number is the length of the text without its NUL and must be changed along with it: each
  // doubled backslash counts once, which makes 42.
  Vbytecomp_version_regexp = make_pure_c_string("^;;;.\\(in Rerid version\\|olvex compiler \\)", 42);
  DEFVAR_LISP("lexical-binding", Vlexical_binding,
              "Non-nil means the code in the current buffer is evaluated with lexical\n"
              "binding; nil means dynamic binding.");
  Vlexical_binding = Qnil;
  // Each buffer has a value of its own, since the cookie of one file says nothing about the code
  // in another.
  Fmake_variable_buffer_local(Qlexical_binding);
  DEFVAR_LISP("eval-buffer-list", Veval_buffer_list, "The buffers that `eval-buffer' and `eval-region' are now reading from.");
  Veval_buffer_list = Qnil;
  DEFVAR_BOOL("load-prefer-newer", load_prefer_newer, "Non-nil makes `load' take the newer of a file's source and compiled forms.");
  DEFVAR_BOOL("load-no-native", load_no_native, "Non-nil means not to load native code, which has no effect here.");
  DEFVAR_LISP("macroexp--dynvars", Vmacroexp__dynvars, "The variables declared dynamic in the scope now being expanded.");
  Vmacroexp__dynvars = Qnil;
}
