// JSON text to Lisp values and back, working directly on UTF-8 bytes: the
// parser reads a string's or buffer's internal bytes (a buffer as the two
// segments around its gap), the serializer writes one growing byte buffer.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "composite.h"
#include "data.h"
#include "eval.h"
#include "fns.h"
#include "insdel.h"
#include "json.h"
#include "lread.h"
#include "dtoastr.h"

namespace {

// Converts between Lisp values and JSON text in both directions. Serializing walks a value
// recursively from json_out_something and appends bytes to the buffer in a json_out; parsing walks
// bytes recursively from json_parse_value, with text collected in a json_parser's byte workspace
// and unfinished containers on its object workspace. Both state structs live on the entry point's
// stack and are registered with the unwind stack, so an error at any depth frees their heap memory
// and the collector can find the values they hold. Options are read into a json_configuration
// before the walk starts.
enum json_object_type { json_object_hashtable, json_object_alist, json_object_plist };
enum json_array_type { json_array_array, json_array_list };

// The defaults apply when the caller passes no keyword. The serializer uses only the null and
// false objects; the two type choices matter to the parser alone.
struct json_configuration {
  json_object_type object_type = json_object_hashtable;
  json_array_type array_type = json_array_array;
  lisp_object null_object = QCnull;
  lisp_object false_object = QCfalse;
};

// Fill CONF from the keyword/value pairs ARGS, last pair first so that the
// first occurrence of a keyword wins.
void json_parse_args(ptrdiff_t nargs, lisp_object *args, json_configuration *conf, bool parse_value) {
  // An odd count means a keyword without a value, and the whole argument list is reported as not
  // being a plist. The loop below relies on the even count when it reads args[i - 2].
  if (nargs % 2 != 0) wrong_type_argument(Qplistp, Flist(nargs, args));
  // With :null-object a :null-object b, the pass at i = 4 stores b and the pass at i = 2
  // overwrites it with a.
  for (ptrdiff_t i = nargs; i > 0; i -= 2) {
    lisp_object key = args[i - 2], value = args[i - 1];
    // Serializing calls this with parse_value false, so :object-type and :array-type fall through
    // to the final branch and are rejected there as unknown keywords.
    if (parse_value && EQ(key, QCobject_type)) {
      if (EQ(value, Qhash_table))
        conf->object_type = json_object_hashtable;
      else if (EQ(value, Qalist))
        conf->object_type = json_object_alist;
      else if (EQ(value, Qplist))
        conf->object_type = json_object_plist;
      else
        wrong_choice(list3(Qhash_table, Qalist, Qplist), value);
    } else if (parse_value && EQ(key, QCarray_type)) {
      if (EQ(value, Qarray))
        conf->array_type = json_array_array;
      else if (EQ(value, Qlist))
        conf->array_type = json_array_list;
      else
        wrong_choice(list2(Qarray, Qlist), value);
    } else if (EQ(key, QCnull_object))
      conf->null_object = value;
    else if (EQ(key, QCfalse_object))
      conf->false_object = value;
    else if (parse_value)
      wrong_choice(list4(QCobject_type, QCarray_type, QCnull_object, QCfalse_object), key);
    else
      wrong_choice(list2(QCnull_object, QCfalse_object), key);
  }
}

// --- Serializing ------------------------------------------------------------------------

// An open-addressing set of the symbols already written as keys of one object.
struct symset {
  // The slot count is a power of two so that probing can wrap with a mask. The array is heap
  // memory owned by the json_out, freed by pop_symset or, after an error, by cleanup_json_out.
  lisp_object *entries;  // 2^bits slots, Qunbound when empty
  int bits;
  ptrdiff_t count;
};

// State of one serialization. The bytes from buf up to len are finished output and size is the
// allocated room. The struct must stay in place while its unwind entry exists, because that entry
// holds a pointer to it.
struct json_out {
  char *buf;
  ptrdiff_t size, len;
  ptrdiff_t chars_delta;  // continuation bytes written: characters = len - chars_delta
  // Nesting levels still available, counted down on entering a container and back up on leaving
  // it.
  int maxdepth;
  symset *sets;  // the key sets of the objects being written, innermost last
  // nsets is the number of live sets and sets_room the allocated number. Slots past nsets hold
  // nothing that may be freed or marked.
  int nsets, sets_room;
  json_configuration conf;
};

// Containers nested 50 deep are accepted and the 51st level signals an error, which also ends the
// recursion for a value that contains itself.
constexpr int JSON_OUT_MAX_DEPTH = 50;

// Runs when the specpdl is unwound, after success as well as after an error. Sets still counted in
// nsets are those of objects an error interrupted; after a normal finish the count is already
// zero.
void cleanup_json_out(void *arg) {
  json_out *jo = static_cast<json_out *>(arg);
  for (int i = 0; i < jo->nsets; i++) xfree(jo->sets[i].entries);
  xfree(jo->sets);
  xfree(jo->buf);
  jo->buf = nullptr;
  jo->sets = nullptr;
  jo->nsets = 0;
}

// The key sets hold symbols the collector must see (uninterned keys included).
void mark_json_out(void *arg) {
  json_out *jo = static_cast<json_out *>(arg);
  for (int i = 0; i < jo->nsets; i++)
    for (ptrdiff_t j = 0; j < (ptrdiff_t(1) << jo->sets[i].bits); j++)
      if (!BASE_EQ(jo->sets[i].entries[j], Qunbound)) mark_object(jo->sets[i].entries[j]);
}

// Ensure NEED free bytes after len. Doubling keeps the total copying proportional to the output:
// with size 512, len 500 and need 600, 1024 leaves only 524 bytes, so the size becomes 2048. The
// buffer may move, so a pointer into it must not be kept across this call.
void json_make_room(json_out *jo, ptrdiff_t need) {
  if (jo->size - jo->len >= need) return;
  ptrdiff_t size = jo->size < 512 ? 512 : jo->size;
  while (size - jo->len < need) size *= 2;
  jo->buf = static_cast<char *>(xrealloc(jo->buf, size_t(size)));
  jo->size = size;
}

void json_out_str(json_out *jo, const char *s, ptrdiff_t n) {
  json_make_room(jo, n);
  std::memcpy(jo->buf + jo->len, s, size_t(n));
  jo->len += n;
}
void json_out_byte(json_out *jo, char c) {
  json_make_room(jo, 1);
  jo->buf[jo->len++] = c;
}
void json_out_cstr(json_out *jo, const char *s) { json_out_str(jo, s, ptrdiff_t(std::strlen(s))); }

// The shift keeps the top BITS bits of the 32-bit product, so the result is a valid index below
// 2^BITS. BITS must be from 1 to 32, as a shift by 32 would be undefined; sets start at 4.
inline uint32_t symset_hash(lisp_object sym, int bits) {
  uintptr_t w = XLI(sym);
  // Symbols are hashed by the bits of their object word, not by name, which matches the identity
  // comparison in symset_add.
  return uint32_t((uint32_t((w >> 2) ^ (w >> 34)) * 2654435769u)) >> (32 - bits);
}

// Open an empty key set for an object about to be written. Each nested object gets its own, so the
// same key may appear in an outer and an inner object.
void push_symset(json_out *jo) {
  if (jo->nsets == jo->sets_room) {
    jo->sets_room = jo->sets_room ? jo->sets_room * 2 : 4;
    jo->sets = static_cast<symset *>(xrealloc(jo->sets, sizeof(symset) * size_t(jo->sets_room)));
  }
  // Taken after the array may have moved. A reference like this must not be held while a nested
  // object is written, since that can reallocate sets.
  symset &s = jo->sets[jo->nsets];
  s.bits = 4;
  s.count = 0;
  s.entries = static_cast<lisp_object *>(xmalloc(sizeof(lisp_object) << s.bits));
  for (int i = 0; i < (1 << s.bits); i++) s.entries[i] = Qunbound;
  // Counted only once the entries are allocated and filled, so cleanup and marking never meet a
  // half-built set.
  jo->nsets++;
}

// The slot in the sets array stays allocated for the next object at this depth; only the entries
// are released.
void pop_symset(json_out *jo) {
  jo->nsets--;
  xfree(jo->sets[jo->nsets].entries);
}

// Add SYM to the innermost key set; false when it was there already.
bool symset_add(json_out *jo, lisp_object sym) {
  symset &s = jo->sets[jo->nsets - 1];
  ptrdiff_t mask = (ptrdiff_t(1) << s.bits) - 1;
  // Linear probing from the hash slot, wrapping at the end. It terminates because the table is
  // never more than half full on entry, so an empty slot exists.
  for (ptrdiff_t i = symset_hash(sym, s.bits);; i = (i + 1) & mask) {
    if (BASE_EQ(s.entries[i], sym)) return false;
    if (BASE_EQ(s.entries[i], Qunbound)) {
      s.entries[i] = sym;
      break;
    }
  }
  // In the initial 16 slots, the ninth key brings count to 9, above 8, and the table grows to 32
  // slots.
  if (++s.count > (mask + 1) / 2) {  // half full: double
    // The hash supplies at most 32 bits, so a larger table could not be indexed by it.
    if (s.bits >= 32) memory_full(SIZE_MAX);
    int bits = s.bits + 1;
    lisp_object *old = s.entries;
    ptrdiff_t oldn = mask + 1, n = oldn * 2;
    // The old array stays in s.entries until the new one has been allocated, so a failing
    // allocation leaves the set intact for cleanup_json_out.
    s.entries = static_cast<lisp_object *>(xmalloc(sizeof(lisp_object) * size_t(n)));
    for (ptrdiff_t i = 0; i < n; i++) s.entries[i] = Qunbound;
    s.bits = bits;
    for (ptrdiff_t j = 0; j < oldn; j++) {
      if (BASE_EQ(old[j], Qunbound)) continue;
      // Old positions are useless under the new size, so each symbol is hashed again with the new
      // bit count. The keys are known to be distinct, so looking for an empty slot is enough.
      ptrdiff_t i = symset_hash(old[j], bits);
      while (!BASE_EQ(s.entries[i], Qunbound)) i = (i + 1) & (n - 1);
      s.entries[i] = old[j];
    }
    xfree(old);
  }
  return true;
}

[[noreturn]] void json_not_a_value(lisp_object obj) { wrong_type_argument(Qjson_value_p, obj); }

// The bytes of STR between quotes with JSON escapes; multibyte characters
// must be Unicode scalar values.
void json_out_string(json_out *jo, lisp_object str, ptrdiff_t skip) {
  static const char hexchars[] = "0123456789ABCDEF";
  ptrdiff_t len = SBYTES(str);
  // Room for both quotes and the unescaped text in one step. Escapes lengthen the text, so the
  // writes below still check for room themselves.
  json_make_room(jo, len + 2);
  json_out_byte(jo, '"');
  // SKIP drops leading bytes of the string; the plist writer passes 1 to leave out a keyword's
  // colon.
  const unsigned char *p = SDATA(str) + skip, *end = SDATA(str) + len;
  bool multibyte = STRING_MULTIBYTE(str);
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      p++;
      if (c >= 32 && c != '"' && c != '\\') {
        json_out_byte(jo, char(c));
        continue;
      }
      char esc[7] = {'\\', 0, 0, 0, 0, 0, 0};
      int n = 2;
      switch (c) {
        case '"': esc[1] = '"'; break;
        case '\\': esc[1] = '\\'; break;
        case '\b': esc[1] = 'b'; break;
        case '\t': esc[1] = 't'; break;
        case '\n': esc[1] = 'n'; break;
        case '\f': esc[1] = 'f'; break;
        case '\r': esc[1] = 'r'; break;
        default:
          std::memcpy(esc + 1, "u00", 3);
          esc[4] = hexchars[c >> 4];
          esc[5] = hexchars[c & 15];
          n = 6;
      }
      json_out_str(jo, esc, n);
      continue;
    }
    // A multibyte sequence: well formed and a scalar value, else not JSON.
    if (!multibyte || c < 0xc2) json_not_a_value(str);
    // The lead byte alone gives the length: below 0xe0 two bytes, below 0xf0 three, otherwise
    // four.
    int n = c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    if (end - p < n) json_not_a_value(str);
    if (n == 3) {
      int cp = ((c & 0x0f) << 12) | ((p[1] & 0x3f) << 6) | (p[2] & 0x3f);
      // Surrogate code points can be encoded in three bytes by the same bit pattern but are not
      // Unicode scalar values, so the string is refused.
      if (cp >= 0xd800 && cp <= 0xdfff) json_not_a_value(str);
    } else if (n == 4) {
      if (c > 0xf7) json_not_a_value(str);
      int cp = ((c & 0x07) << 18) | ((p[1] & 0x3f) << 12) | ((p[2] & 0x3f) << 6) | (p[3] & 0x3f);
      if (cp > 0x10ffff) json_not_a_value(str);
    }
    json_out_str(jo, reinterpret_cast<const char *>(p), n);
    // Each sequence adds n bytes but one character. json-insert subtracts this sum from len to
    // learn how many characters it inserted.
    jo->chars_delta += n - 1;
    p += n;
  }
  json_out_byte(jo, '"');
}

// Must be paired with json_out_unnest on normal exit. An error skips the pairing, which does no
// harm because the json_out is then abandoned.
void json_out_nest(json_out *jo) {
  if (--jo->maxdepth < 0) error("Maximum JSON serialization depth exceeded");
}
void json_out_unnest(json_out *jo) { jo->maxdepth++; }

void json_out_float(json_out *jo, lisp_object obj) {
  double d = XFLOAT_DATA(obj);
  // JSON has no notation for infinities or NaN, so they signal an error with the float as data.
  if (!std::isfinite(d)) xsignal2(Qerror, build_string("JSON does not allow Inf or NaN"), obj);
  char buf[64];
  // Produces the shortest text that reads back as the same double, so 0.1 is written as 0.1 and
  // not with seventeen digits.
  int n = dtoastr(buf, sizeof buf, 0, 0, d);
  // Written as a float reads back: with a fraction or an exponent.
  if (!std::strpbrk(buf, ".e")) {
    // For 3.0 the text is "3", which would parse back as an integer, so it becomes "3.0". Text
    // such as "1e+20" already has an exponent and is left alone.
    buf[n++] = '.';
    buf[n++] = '0';
    buf[n] = 0;
  }
  json_out_str(jo, buf, n);
}

void json_out_something(json_out *jo, lisp_object obj);

// Write a non-empty list as an object. The first element decides the form: a cons means an alist,
// anything else a plist, so ((a . 1)) and (:a 1) both give {"a":1}. An alist element that is not a
// cons then signals an error.
void json_out_object_cons(json_out *jo, lisp_object obj) {
  json_out_nest(jo);
  push_symset(jo);
  json_out_byte(jo, '{');
  bool is_alist = CONSP(XCAR(obj));
  bool first = true;
  lisp_object tail = obj;
  FOR_EACH_TAIL(tail) {
    lisp_object key, value;
    if (is_alist) {
      lisp_object pair = XCAR(tail);
      CHECK_CONS(pair);
      key = XCAR(pair);
      value = XCDR(pair);
    } else {
      key = XCAR(tail);
      // A plist entry takes two cells. TAIL is moved to the value's cell here and the loop macro
      // steps past it; a key without a value fails the CHECK_CONS.
      tail = XCDR(tail);
      CHECK_CONS(tail);
      value = XCAR(tail);
    }
    // Reduces a symbol carrying a source position to the bare symbol, since the key set compares
    // by identity.
    key = strip_symbol(key);
    if (!BARE_SYMBOL_P(key)) wrong_type_argument(Qsymbolp, key);
    // The first occurrence of a key wins, as in alist and plist lookup. A later duplicate is
    // dropped together with its value, which is not even examined for being valid JSON.
    if (symset_add(jo, key)) {
      if (!first) json_out_byte(jo, ',');
      first = false;
      lisp_object name = SYMBOL_NAME(key);
      // A plist key :foo is written as foo. The length test keeps the lone symbol : from becoming
      // an empty key, and alist keys keep their colon.
      ptrdiff_t skip = !is_alist && SBYTES(name) > 1 && SREF(name, 0) == ':' ? 1 : 0;
      json_out_string(jo, name, skip);
      json_out_byte(jo, ':');
      json_out_something(jo, value);
    }
  }
  // A list ending in something other than nil is rejected only now, after its members have been
  // written. The partial output is discarded by the unwind.
  CHECK_LIST_END(tail, obj);
  json_out_byte(jo, '}');
  pop_symset(jo);
  json_out_unnest(jo);
}

void json_out_object_hash(json_out *jo, lisp_object obj) {
  json_out_nest(jo);
  json_out_byte(jo, '{');
  lisp_hash_table *h = XHASH_TABLE(obj);
  bool first = true;
  for (ptrdiff_t i = 0; i < HASH_TABLE_SIZE(h); i++) {
    lisp_object key = HASH_KEY(h, i);
    // The table's storage contains unused slots as well as entries, so the comma depends on FIRST
    // and not on the index.
    if (hash_unused_entry_key_p(key)) continue;
    if (!first) json_out_byte(jo, ',');
    first = false;
    // Unlike lists, hash tables must have string keys; a symbol key signals an error here.
    CHECK_STRING(key);
    json_out_string(jo, key, 0);
    json_out_byte(jo, ':');
    json_out_something(jo, HASH_VALUE(h, i));
  }
  json_out_byte(jo, '}');
  json_out_unnest(jo);
}

void json_out_array(json_out *jo, lisp_object obj) {
  json_out_nest(jo);
  json_out_byte(jo, '[');
  ptrdiff_t n = ASIZE(obj);
  for (ptrdiff_t i = 0; i < n; i++) {
    if (i > 0) json_out_byte(jo, ',');
    json_out_something(jo, AREF(obj, i));
  }
  json_out_byte(jo, ']');
  json_out_unnest(jo);
}

void json_out_something(json_out *jo, lisp_object obj) {
  // The configured objects are compared before anything else, so they can override the usual
  // meaning of a value. With :null-object nil, nil is written as null; without such a setting it
  // reaches the NILP test and is written as {}, since nil is the empty alist or plist.
  if (EQ(obj, jo->conf.null_object))
    json_out_cstr(jo, "null");
  else if (EQ(obj, jo->conf.false_object))
    json_out_cstr(jo, "false");
  else if (EQ(obj, Qt))
    json_out_cstr(jo, "true");
  else if (NILP(obj))
    json_out_cstr(jo, "{}");
  else if (FIXNUMP(obj)) {
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "%jd", intmax_t(XFIXNUM(obj)));
    json_out_str(jo, buf, n);
  } else if (BIGNUMP(obj)) {
    ptrdiff_t size = bignum_bufsize(obj, 10);
    // The digits are written straight into the output buffer, so the full conversion size must be
    // reserved first. Afterwards len moves on by the returned length.
    json_make_room(jo, size);
    jo->len += bignum_to_c_string(jo->buf + jo->len, size, obj, 10);
  } else if (FLOATP(obj))
    json_out_float(jo, obj);
  else if (STRINGP(obj))
    json_out_string(jo, obj, 0);
  else if (CONSP(obj))
    json_out_object_cons(jo, obj);
  else if (HASH_TABLE_P(obj))
    json_out_object_hash(jo, obj);
  else if (VECTORP(obj))
    json_out_array(jo, obj);
  else
    json_not_a_value(obj);
}

// Serialize OBJECT into *JO under an unwind entry that frees it.
void json_serialize(json_out *jo, lisp_object object, ptrdiff_t nargs, lisp_object *args) {
  *jo = json_out{};
  jo->maxdepth = JSON_OUT_MAX_DEPTH;
  // Registered after the struct has been reset and before anything allocates or signals, so even a
  // bad keyword argument unwinds through a valid json_out.
  record_unwind_protect_ptr_mark(cleanup_json_out, jo, mark_json_out);
  json_parse_args(nargs, args, &jo->conf, false);
  json_out_something(jo, object);
}

// --- Parsing ------------------------------------------------------------------------------

constexpr int JSON_PARSER_MAX_DEPTH = 10000;
// Both workspaces start as arrays inside the parser, so small inputs need no heap allocation for
// them.
constexpr ptrdiff_t JSON_OBJECT_WORKSPACE_INLINE = 64;
constexpr ptrdiff_t JSON_BYTE_WORKSPACE_INLINE = 512;

// State of one parse. Input is the range from input_current to input_end, followed by the
// secondary segment if there is one. The workspace pointers may point into the struct itself, so a
// parser must not be copied or moved after json_parser_init.
struct json_parser {
  const unsigned char *first_input_begin, *input_current, *input_end;
  const unsigned char *secondary_input_begin, *secondary_input_end;
  ptrdiff_t additional_bytes_count;  // bytes of the first segment once switched
  // Position for error reports: lines count from 1, columns are characters consumed on the current
  // line, and point_of_current_line is the number of characters before that line.
  intmax_t current_line, current_column, point_of_current_line;
  ptrdiff_t chars;  // characters consumed
  int available_depth;
  json_configuration conf;
  lisp_object *object_workspace;
  // The object workspace is a stack shared by all open containers. Each one remembers the index
  // where its own items begin and cuts the stack back to it when finished.
  ptrdiff_t object_workspace_size, object_workspace_current;
  lisp_object internal_object_workspace[JSON_OBJECT_WORKSPACE_INLINE];
  unsigned char *byte_workspace;
  ptrdiff_t byte_workspace_size, byte_workspace_current;
  unsigned char internal_byte_workspace[JSON_BYTE_WORKSPACE_INLINE];
};

// A null secondary_end means there is no second segment. Must run before json_parser_done is
// registered, since that function decides what to free by comparing the workspace pointers.
void json_parser_init(json_parser *p, json_configuration conf, const unsigned char *begin, const unsigned char *end,
                      const unsigned char *secondary_begin, const unsigned char *secondary_end) {
  p->first_input_begin = p->input_current = begin;
  p->input_end = end;
  p->secondary_input_begin = secondary_begin;
  p->secondary_input_end = secondary_end;
  p->additional_bytes_count = 0;
  p->current_line = 1;
  p->current_column = 0;
  p->point_of_current_line = 0;
  p->chars = 0;
  p->available_depth = JSON_PARSER_MAX_DEPTH;
  p->conf = conf;
  p->object_workspace = p->internal_object_workspace;
  p->object_workspace_size = JSON_OBJECT_WORKSPACE_INLINE;
  p->object_workspace_current = 0;
  p->byte_workspace = p->internal_byte_workspace;
  p->byte_workspace_size = JSON_BYTE_WORKSPACE_INLINE;
  p->byte_workspace_current = 0;
}

void json_parser_done(void *arg) {
  json_parser *p = static_cast<json_parser *>(arg);
  // Only a workspace that has outgrown the inline array is heap memory; freeing the inline one
  // would corrupt the heap.
  if (p->object_workspace != p->internal_object_workspace) xfree(p->object_workspace);
  if (p->byte_workspace != p->internal_byte_workspace) xfree(p->byte_workspace);
  p->object_workspace = p->internal_object_workspace;
  p->byte_workspace = p->internal_byte_workspace;
}

// The members and elements on the workspace are reachable only from here.
void mark_json_parser(void *arg) {
  json_parser *p = static_cast<json_parser *>(arg);
  for (ptrdiff_t i = 0; i < p->object_workspace_current; i++) mark_object(p->object_workspace[i]);
}

[[noreturn]] void json_signal_error(json_parser *p, lisp_object error) {
  xsignal3(error, make_int(p->current_line), make_int(p->current_column),
           make_int(p->point_of_current_line + p->current_column));
}

// Ensure room for N more objects. The workspace may move, so callers keep indices into it, not
// pointers.
void json_make_object_workspace_for(json_parser *p, ptrdiff_t n) {
  if (p->object_workspace_size - p->object_workspace_current >= n) return;
  ptrdiff_t size = p->object_workspace_size;
  while (size - p->object_workspace_current < n) {
    // Checked before doubling, so that neither the new size nor its byte count can overflow.
    if (size > PTRDIFF_MAX / 2 / ptrdiff_t(sizeof(lisp_object))) json_signal_error(p, Qjson_out_of_memory);
    size *= 2;
  }
  // A fresh block is allocated and filled by hand because the current one may be the inline array,
  // which cannot be passed to xrealloc. The old block is freed only after the copy.
  lisp_object *ws = static_cast<lisp_object *>(xmalloc(size_t(size) * sizeof(lisp_object)));
  std::memcpy(ws, p->object_workspace, size_t(p->object_workspace_current) * sizeof(lisp_object));
  if (p->object_workspace != p->internal_object_workspace) xfree(p->object_workspace);
  p->object_workspace = ws;
  p->object_workspace_size = size;
}

void json_push_object(json_parser *p, lisp_object v) {
  json_make_object_workspace_for(p, 1);
  p->object_workspace[p->object_workspace_current++] = v;
}

void json_byte_workspace_put(json_parser *p, unsigned char c) {
  if (p->byte_workspace_current == p->byte_workspace_size) {
    if (p->byte_workspace_size > PTRDIFF_MAX / 2) json_signal_error(p, Qjson_out_of_memory);
    ptrdiff_t size = p->byte_workspace_size * 2;
    unsigned char *ws = static_cast<unsigned char *>(xmalloc(size_t(size)));
    std::memcpy(ws, p->byte_workspace, size_t(p->byte_workspace_current));
    if (p->byte_workspace != p->internal_byte_workspace) xfree(p->byte_workspace);
    p->byte_workspace = ws;
    p->byte_workspace_size = size;
  }
  p->byte_workspace[p->byte_workspace_current++] = c;
}

// Switch to the secondary segment when the current one is used up.
inline bool json_input_at_eof(json_parser *p) {
  if (p->input_current < p->input_end) return false;
  if (!p->secondary_input_end) return true;
  // Remembers the length of the finished segment; json-parse-buffer adds it to the offset in the
  // second one to find how many bytes were consumed.
  p->additional_bytes_count = p->input_end - p->first_input_begin;
  p->first_input_begin = p->input_current = p->secondary_input_begin;
  p->input_end = p->secondary_input_end;
  // Clearing these makes the next exhausted segment the real end of input. The new segment is then
  // tested at once, since it could be empty.
  p->secondary_input_begin = p->secondary_input_end = nullptr;
  return p->input_current >= p->input_end;
}

// The next byte, or -1 at the end, without consuming it.
inline int json_peek(json_parser *p) { return json_input_at_eof(p) ? -1 : *p->input_current; }

// Consume one byte; a continuation byte is part of the character before it.
inline int json_get_byte(json_parser *p) {
  if (json_input_at_eof(p)) json_signal_error(p, Qjson_end_of_file);
  int c = *p->input_current++;
  // Column and character count advance on lead bytes only, so a two-byte character counts once.
  if ((c & 0xc0) != 0x80) p->current_column++, p->chars++;
  return c;
}

void json_skip_whitespace(json_parser *p) {
  for (;;) {
    int c = json_peek(p);
    if (!(c == ' ' || c == '\t' || c == '\r' || c == '\n')) return;
    json_get_byte(p);
    if (c == '\n') {
      p->current_line++;
      // The newline has already been counted in current_column, so the sum includes it before the
      // column restarts at 0.
      p->point_of_current_line += p->current_column;
      p->current_column = 0;
    }
  }
}

int json_skip_whitespace_and_get(json_parser *p) {
  json_skip_whitespace(p);
  return json_get_byte(p);
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits after "\u".
int json_parse_unicode(json_parser *p) {
  int v = 0;
  for (int i = 0; i < 4; i++) {
    // End of input within the digits is reported by json_get_byte as end of file, any other
    // non-digit as a bad escape. Both cases of letters are accepted.
    int d = hex_value(json_get_byte(p));
    if (d < 0) json_signal_error(p, Qjson_escape_sequence_error);
    v = v * 16 + d;
  }
  return v;
}

// Append CP encoded as UTF-8 and add its bytes beyond the first to CONTINUATION, which the caller
// subtracts to obtain a character count.
void json_put_utf8(json_parser *p, int cp, ptrdiff_t *continuation) {
  unsigned char buf[MAX_MULTIBYTE_LENGTH];
  int n = CHAR_STRING(cp, buf);
  for (int i = 0; i < n; i++) json_byte_workspace_put(p, buf[i]);
  *continuation += n - 1;
}

// One continuation byte of a UTF-8 sequence, its payload bits.
int json_continuation(json_parser *p) {
  int c = json_get_byte(p);
  if ((c & 0xc0) != 0x80) json_signal_error(p, Qjson_utf8_decode_error);
  json_byte_workspace_put(p, static_cast<unsigned char>(c));
  return c & 0x3f;
}

// The string after its opening quote into the byte workspace (after any
// bytes already there); returns its character count.
ptrdiff_t json_parse_string_bytes(json_parser *p) {
  ptrdiff_t start = p->byte_workspace_current, continuation = 0;
  for (;;) {
    // Plain characters four at a time while they last.
    while (p->input_end - p->input_current >= 4) {
      const unsigned char *q = p->input_current;
      auto plain = [](unsigned char c) { return c >= 32 && c < 128 && c != '"' && c != '\\'; };
      // Any quote, backslash, control or non-ASCII byte in the group leaves it to the bytewise
      // code below, which also handles the last few bytes before a segment's end.
      if (!(plain(q[0]) && plain(q[1]) && plain(q[2]) && plain(q[3]))) break;
      for (int i = 0; i < 4; i++) json_byte_workspace_put(p, q[i]);
      // This path bypasses json_get_byte, so it must keep the position counters itself. Four ASCII
      // bytes are four characters, and a newline cannot be among them.
      p->input_current += 4;
      p->current_column += 4;
      p->chars += 4;
    }
    // Reading byte by byte through json_get_byte lets a character or an escape continue across the
    // gap.
    int c = json_get_byte(p);
    if (c == '"') break;
    if (c >= 32 && c < 128 && c != '\\') {
      json_byte_workspace_put(p, static_cast<unsigned char>(c));
    } else if (c >= 128) {
      // Bytes 0x80 to 0xbf cannot start a character, and 0xc0 and 0xc1 could only start overlong
      // forms of ASCII.
      if (c < 0xc2) json_signal_error(p, Qjson_utf8_decode_error);
      json_byte_workspace_put(p, static_cast<unsigned char>(c));
      if (c < 0xe0) {
        json_continuation(p);
        continuation += 1;
      } else if (c < 0xf0) {
        // Payload bits are gathered in separate statements because each json_continuation call
        // consumes input and stores a byte, so the calls must happen in order.
        int cp = ((c & 0x0f) << 12) | (json_continuation(p) << 6);
        cp |= json_continuation(p);
        // A value below 0x800 would fit in two bytes and is thus overlong; surrogates are not
        // characters in UTF-8.
        if (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff)) json_signal_error(p, Qjson_utf8_decode_error);
        continuation += 2;
      } else {
        if (c > 0xf7) json_signal_error(p, Qjson_utf8_decode_error);
        int cp = ((c & 0x07) << 18) | (json_continuation(p) << 12);
        cp |= json_continuation(p) << 6;
        cp |= json_continuation(p);
        if (cp < 0x10000 || cp > 0x10ffff) json_signal_error(p, Qjson_utf8_decode_error);
        continuation += 3;
      }
    } else if (c == '\\') {
      int e = json_get_byte(p);
      switch (e) {
        case '"': case '/': case '\\': json_byte_workspace_put(p, static_cast<unsigned char>(e)); break;
        case 'b': json_byte_workspace_put(p, '\b'); break;
        case 'f': json_byte_workspace_put(p, '\f'); break;
        case 'n': json_byte_workspace_put(p, '\n'); break;
        case 'r': json_byte_workspace_put(p, '\r'); break;
        case 't': json_byte_workspace_put(p, '\t'); break;
        case 'u': {
          int cp = json_parse_unicode(p);
          // A low surrogate is valid only as the second half of a pair, which is consumed below
          // along with its high half.
          if (cp >= 0xdc00 && cp <= 0xdfff) json_signal_error(p, Qjson_invalid_surrogate_error);
          if (cp >= 0xd800 && cp <= 0xdbff) {
            if (json_get_byte(p) != '\\' || json_get_byte(p) != 'u')
              json_signal_error(p, Qjson_invalid_surrogate_error);
            int low = json_parse_unicode(p);
            if (!(low >= 0xdc00 && low <= 0xdfff)) json_signal_error(p, Qjson_invalid_surrogate_error);
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
          }
          json_put_utf8(p, cp, &continuation);
          break;
        }
        default: json_signal_error(p, Qjson_escape_sequence_error);
      }
    } else
      json_signal_error(p, Qjson_parse_error);
  }
  // Bytes added minus continuation bytes gives characters: a string holding only U+00E9 adds two
  // bytes, one of them a continuation, and yields 1.
  return p->byte_workspace_current - start - continuation;
}

lisp_object json_parse_string(json_parser *p) {
  // The byte workspace holds one token at a time. Its contents are turned into a Lisp object
  // before any other token is parsed, so it can simply be restarted.
  p->byte_workspace_current = 0;
  ptrdiff_t nchars = json_parse_string_bytes(p);
  return make_multibyte_string(reinterpret_cast<char *>(p->byte_workspace), nchars, p->byte_workspace_current);
}

// An object key as a symbol: ":" + key for a plist.
lisp_object json_parse_key_symbol(json_parser *p, bool keyword) {
  p->byte_workspace_current = 0;
  if (keyword) json_byte_workspace_put(p, ':');
  // The colon was stored before the string parser took its starting index, so it is not in the
  // returned count and is added here.
  ptrdiff_t nchars = json_parse_string_bytes(p) + (keyword ? 1 : 0);
  return intern_c_multibyte(reinterpret_cast<char *>(p->byte_workspace), nchars, p->byte_workspace_current);
}

inline bool json_digit(int c) { return c >= '0' && c <= '9'; }

// A number whose first byte C has been consumed.
lisp_object json_parse_number(json_parser *p, int c) {
  p->byte_workspace_current = 0;
  bool negative = c == '-';
  if (negative) {
    json_byte_workspace_put(p, '-');
    c = json_get_byte(p);
    if (!json_digit(c)) json_signal_error(p, Qjson_parse_error);
  }
  json_byte_workspace_put(p, static_cast<unsigned char>(c));
  uint64_t value = uint64_t(c - '0');
  bool overflow = false;
  // JSON allows no leading zeros, so after a 0 no further integer digits are taken. In 01 the
  // number ends at 0 and the 1 is left for the caller.
  if (c != '0')
    while (json_digit(json_peek(p))) {
      int d = json_get_byte(p);
      json_byte_workspace_put(p, static_cast<unsigned char>(d));
      // Tests whether value * 10 + d would exceed UINT64_MAX before computing it. Once set, the
      // flag stays set and the wrapped VALUE is not used.
      if (value > (UINT64_MAX - uint64_t(d - '0')) / 10) overflow = true;
      value = value * 10 + uint64_t(d - '0');
    }
  bool is_float = false;
  if (json_peek(p) == '.') {
    is_float = true;
    json_byte_workspace_put(p, static_cast<unsigned char>(json_get_byte(p)));
    // JSON requires a digit after the point and, below, after the exponent with its optional sign,
    // so 1. and 1e+ are errors.
    if (!json_digit(json_peek(p))) json_signal_error(p, Qjson_parse_error);
    while (json_digit(json_peek(p))) json_byte_workspace_put(p, static_cast<unsigned char>(json_get_byte(p)));
  }
  if (json_peek(p) == 'e' || json_peek(p) == 'E') {
    is_float = true;
    json_byte_workspace_put(p, static_cast<unsigned char>(json_get_byte(p)));
    if (json_peek(p) == '+' || json_peek(p) == '-')
      json_byte_workspace_put(p, static_cast<unsigned char>(json_get_byte(p)));
    if (!json_digit(json_peek(p))) json_signal_error(p, Qjson_parse_error);
    while (json_digit(json_peek(p))) json_byte_workspace_put(p, static_cast<unsigned char>(json_get_byte(p)));
  }
  // strtod and string_to_number need a terminated string; LEN leaves the terminator out.
  json_byte_workspace_put(p, 0);
  const char *text = reinterpret_cast<char *>(p->byte_workspace);
  ptrdiff_t len = p->byte_workspace_current - 1;
  if (!is_float) {
    if (!overflow) {
      if (!negative) return make_uint(value);
      if (value <= uint64_t(INTMAX_MAX)) return make_int(-intmax_t(value));
      // The magnitude of INTMAX_MIN is one more than INTMAX_MAX, so it cannot be converted to
      // intmax_t and then negated like the others.
      if (value == uint64_t(INTMAX_MAX) + 1) return make_int(INTMAX_MIN);
    }
    ptrdiff_t used;
    // Integers outside the ranges above are read again from their text, which keeps their exact
    // value.
    lisp_object n = string_to_number(text, 10, &used);
    if (NILP(n) || used != len) json_signal_error(p, Qjson_error);
    return n;
  }
  char *endp;
  errno = 0;
  double d = std::strtod(text, &endp);
  // A literal such as 1e999 overflows to infinity and is refused. One too small to represent, such
  // as 1e-999, is accepted as whatever strtod returns.
  if (std::isinf(d)) json_signal_error(p, Qjson_number_out_of_range_error);
  if (endp != text + len) json_signal_error(p, Qjson_error);
  return make_float(d);
}

// The rest of WORD after its first letter, not followed by a word character.
void json_parse_word(json_parser *p, const char *rest) {
  for (; *rest; rest++) {
    if (json_peek(p) != *rest) json_signal_error(p, Qjson_parse_error);
    json_get_byte(p);
  }
  // Makes nullx and true1 errors instead of a word followed by leftovers. The byte is only peeked
  // at, so a comma or bracket remains for the caller.
  int c = json_peek(p);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || json_digit(c) || c == '-')
    json_signal_error(p, Qjson_parse_error);
}

lisp_object json_parse_value(json_parser *p, int c);

// Take one nesting level, so that deep input signals an error before the recursion can exhaust the
// C stack. The level is given back only on normal completion; after an error the parser is not
// used again.
void json_nest(json_parser *p) {
  if (--p->available_depth < 0) json_signal_error(p, Qjson_object_too_deep);
}

lisp_object json_parse_array(json_parser *p) {
  int c = json_skip_whitespace_and_get(p);
  // Empty arrays return before json_nest and so use no level.
  if (c == ']') return p->conf.array_type == json_array_list ? Qnil : make_vector(0, Qnil);
  json_nest(p);
  // An index, since parsing the elements can move the workspace. Nested arrays and objects push
  // above it and restore the top when done.
  ptrdiff_t first = p->object_workspace_current;
  lisp_object result = Qnil, last = Qnil;
  for (;;) {
    lisp_object v = json_parse_value(p, c);
    if (p->conf.array_type == json_array_list) {
      lisp_object cell = Fcons(v, Qnil);
      // LAST makes appending constant time and keeps the elements in input order without a final
      // reversal.
      if (NILP(last))
        result = cell;
      else
        XSETCDR(last, cell);
      last = cell;
    } else
      json_push_object(p, v);
    c = json_skip_whitespace_and_get(p);
    if (c == ']') break;
    if (c != ',') json_signal_error(p, Qjson_parse_error);
    // After a comma a value must follow: for [1,] the closing bracket is handed to
    // json_parse_value, which rejects it.
    c = json_skip_whitespace_and_get(p);
  }
  p->available_depth++;
  if (p->conf.array_type == json_array_list) return result;
  ptrdiff_t n = p->object_workspace_current - first;
  // The length is known only now, which is why elements were collected on the workspace. They stay
  // there, visible to the collector, until they have been copied.
  result = make_vector(n, Qnil);
  for (ptrdiff_t i = 0; i < n; i++) {
    ASET(result, i, p->object_workspace[first + i]);
    // Lets the user interrupt a very large copy, checked once every 65536 elements.
    if ((i & 0xffff) == 0xffff) maybe_quit();
  }
  p->object_workspace_current = first;
  return result;
}

lisp_object json_parse_object(json_parser *p) {
  int c = json_skip_whitespace_and_get(p);
  json_object_type type = p->conf.object_type;
  // An empty object is an empty hash table, or nil for both list forms.
  if (c == '}') return type == json_object_hashtable ? make_hash_table(&hashtest_equal, 0, Weak_None, false) : Qnil;
  json_nest(p);
  if (c != '"') json_signal_error(p, Qjson_parse_error);
  ptrdiff_t first = p->object_workspace_current;
  lisp_object result = Qnil, last = Qnil;
  for (;;) {
    lisp_object key =
        type == json_object_hashtable ? json_parse_string(p) : json_parse_key_symbol(p, type == json_object_plist);
    // The key is pushed before its value is parsed, so the collector can find it meanwhile and the
    // workspace alternates key, value.
    if (type == json_object_hashtable) json_push_object(p, key);
    if (json_skip_whitespace_and_get(p) != ':') json_signal_error(p, Qjson_parse_error);
    lisp_object value = json_parse_value(p, json_skip_whitespace_and_get(p));
    if (type == json_object_hashtable)
      json_push_object(p, value);
    else {
      // An alist entry adds one cell holding a pair, a plist entry two cells, key then value.
      // Duplicate keys are all kept, in input order.
      lisp_object cells = type == json_object_alist ? Fcons(Fcons(key, value), Qnil) : list2(key, value);
      if (NILP(last))
        result = cells;
      else
        XSETCDR(last, cells);
      // LAST must be the final cell of the list: for a plist that is the value's cell, the second
      // of the two just added.
      last = type == json_object_alist ? cells : XCDR(cells);
    }
    c = json_skip_whitespace_and_get(p);
    if (c == '}') break;
    // The comma must be followed by the quote of another key, so {"a":1,} is an error. The quote
    // is consumed here, as the key parser expects.
    if (c != ',' || json_skip_whitespace_and_get(p) != '"') json_signal_error(p, Qjson_parse_error);
  }
  p->available_depth++;
  if (type != json_object_hashtable) return result;
  // Two workspace slots per member. The count includes duplicates, so the table may be created
  // slightly larger than needed.
  ptrdiff_t n = (p->object_workspace_current - first) / 2;
  result = make_hash_table(&hashtest_equal, n, Weak_None, false);
  lisp_hash_table *h = XHASH_TABLE(result);
  for (ptrdiff_t i = 0; i < n; i++) {
    lisp_object k = p->object_workspace[first + 2 * i], v = p->object_workspace[first + 2 * i + 1];
    uint32_t hash;
    // The lookup also yields the hash, which hash_put reuses so that a new key is not hashed
    // twice.
    ptrdiff_t e = hash_lookup_get_hash(h, k, &hash);
    if (e >= 0)
      set_hash_value_slot(h, e, v);  // a later duplicate wins
    else
      hash_put(h, k, v, hash);
  }
  p->object_workspace_current = first;
  return result;
}

// The value starting with the byte C, already consumed.
lisp_object json_parse_value(json_parser *p, int c) {
  switch (c) {
    case '{': return json_parse_object(p);
    case '[': return json_parse_array(p);
    case '"': return json_parse_string(p);
    case 't': json_parse_word(p, "rue"); return Qt;
    // The configured null object is returned as it is, so with :null-object nil a JSON null
    // becomes nil.
    case 'n': json_parse_word(p, "ull"); return p->conf.null_object;
    case 'f': json_parse_word(p, "alse"); return p->conf.false_object;
    default:
      if (c == '-' || json_digit(c)) return json_parse_number(p, c);
      json_signal_error(p, Qjson_parse_error);
  }
}

}  // namespace

DEFUN("json-serialize", Fjson_serialize, Sjson_serialize, 1, MANY, 0,
      "Return the JSON text of OBJECT as a unibyte string of UTF-8 bytes.\n"
      "ARGS are :null-object and :false-object with the values standing for null and false.")
(ptrdiff_t nargs, lisp_object *args) {
  ptrdiff_t count = specpdl_depth();
  json_out jo;
  json_serialize(&jo, args[0], nargs - 1, args + 1);
  // The Lisp string is built before unbind_to runs, and with it cleanup_json_out, which frees
  // jo.buf.
  return unbind_to(count, make_unibyte_string(jo.buf, jo.len));
}

DEFUN("json-insert", Fjson_insert, Sjson_insert, 1, MANY, 0,
      "Insert the JSON text of OBJECT at point; ARGS as for `json-serialize'.")
(ptrdiff_t nargs, lisp_object *args) {
  ptrdiff_t count = specpdl_depth();
  json_out jo;
  // Serialization finishes before the buffer is touched, so an object that cannot be written
  // leaves the buffer unchanged.
  json_serialize(&jo, args[0], nargs - 1, args + 1);
  prepare_to_modify_buffer(PT, PT, nullptr);
  // Moving or enlarging the gap can change its address, so GPT_ADDR is read only after both. The
  // copied bytes are not buffer text until insert_from_gap_1 accounts for them.
  move_gap_both(PT, PT_BYTE);
  if (GAP_SIZE < jo.len) make_gap(jo.len - GAP_SIZE);
  std::memcpy(GPT_ADDR(), jo.buf, size_t(jo.len));
  intptr_t nbytes = jo.len;
  // In a unibyte buffer every byte is one character. In a multibyte one, 10 bytes containing 3
  // continuation bytes are 7 characters.
  intptr_t nchars = BUF_MULTIBYTE(current_buffer) ? jo.len - jo.chars_delta : jo.len;
  // The text is now in the gap and both lengths are in locals, so the output buffer can be
  // released before the buffer bookkeeping.
  unbind_to(count, Qnil);
  // Saved because the calls that follow take the insertion position, and point is set from these
  // values at the end.
  intptr_t pt = PT, pt_byte = PT_BYTE;
  insert_from_gap_1(nchars, nbytes, false);
  adjust_after_insert(pt, pt_byte, pt + nchars, pt_byte + nbytes, nchars);
  signal_after_change(pt, 0, nchars);
  update_compositions(pt, pt, CHECK_BORDER);
  set_point_both(pt + nchars, pt_byte + nbytes);
  return Qnil;
}

DEFUN("json-parse-string", Fjson_parse_string, Sjson_parse_string, 1, MANY, 0,
      "Parse the JSON text of STRING and return its Lisp value.\n"
      "ARGS are :object-type (hash-table, alist or plist), :array-type (array or list),\n"
      ":null-object and :false-object.")
(ptrdiff_t nargs, lisp_object *args) {
  ptrdiff_t count = specpdl_depth();
  lisp_object string = args[0];
  CHECK_STRING(string);
  json_configuration conf;
  json_parse_args(nargs - 1, args + 1, &conf, true);
  json_parser p;
  const unsigned char *begin = SDATA(string);
  json_parser_init(&p, conf, begin, begin + SBYTES(string), nullptr, nullptr);
  // Must follow json_parser_init, which makes the workspace pointers valid for the release and
  // mark functions.
  record_unwind_protect_ptr_mark(json_parser_done, &p, mark_json_parser);
  lisp_object result = json_parse_value(&p, json_skip_whitespace_and_get(&p));
  json_skip_whitespace(&p);
  // Only whitespace may follow the value, so "1 2" is an error here, whereas json-parse-buffer
  // stops after the first value.
  if (json_peek(&p) >= 0) json_signal_error(&p, Qjson_trailing_content);
  return unbind_to(count, result);
}

DEFUN("json-parse-buffer", Fjson_parse_buffer, Sjson_parse_buffer, 0, MANY, 0,
      "Parse the JSON value at point of the current buffer, move point after it and return it.\n"
      "ARGS as for `json-parse-string'.")
(ptrdiff_t nargs, lisp_object *args) {
  ptrdiff_t count = specpdl_depth();
  json_configuration conf;
  json_parse_args(nargs, args, &conf, true);
  json_parser p;
  // From point to the end of the whole text, in two segments when the gap lies between.
  const unsigned char *begin = BYTE_POS_ADDR(PT_BYTE);
  // Two segments are needed only if text lies on both sides of the gap after point. Otherwise the
  // text from point to the end is contiguous and starts at BEGIN.
  if (GPT_BYTE > PT_BYTE && GPT_BYTE < Z_BYTE)
    json_parser_init(&p, conf, begin, GPT_ADDR(), GAP_END_ADDR(), GAP_END_ADDR() + (Z_BYTE - GPT_BYTE));
  else
    json_parser_init(&p, conf, begin, begin + (Z_BYTE - PT_BYTE), nullptr, nullptr);
  record_unwind_protect_ptr_mark(json_parser_done, &p, mark_json_parser);
  lisp_object result = json_parse_value(&p, json_skip_whitespace_and_get(&p));
  // If the parser crossed the gap after 100 bytes and stands 20 bytes into the second segment,
  // this is 120. Without a crossing the first term is 0.
  intptr_t consumed = p.additional_bytes_count + (p.input_current - p.first_input_begin);
  intptr_t byte = PT_BYTE + consumed;
  // In a unibyte buffer character and byte positions coincide, while p.chars leaves out bytes that
  // look like continuations, so the byte position is used.
  intptr_t charpos = BUF_MULTIBYTE(current_buffer) ? PT + p.chars : byte;
  // Reached only on success; an error leaves point where it was. Whitespace after the value is not
  // skipped, so repeated calls read successive values.
  set_point_both(charpos, byte);
  return unbind_to(count, result);
}

void syms_of_json() {
  DEFSYM(QCnull, ":null");
  DEFSYM(QCfalse, ":false");
  DEFSYM(QCobject_type, ":object-type");
  DEFSYM(QCarray_type, ":array-type");
  DEFSYM(QCnull_object, ":null-object");
  DEFSYM(QCfalse_object, ":false-object");
  DEFSYM(Qhash_table, "hash-table");
  DEFSYM(Qalist, "alist");
  DEFSYM(Qplist, "plist");
  DEFSYM(Qarray, "array");
  DEFSYM(Qlist, "list");
  DEFSYM(Qplistp, "plistp");
  DEFSYM(Qjson_value_p, "json-value-p");
  DEFSYM(Qpure, "pure");
  DEFSYM(Qside_effect_free, "side-effect-free");

  DEFSYM(Qjson_error, "json-error");
  DEFSYM(Qjson_out_of_memory, "json-out-of-memory");
  DEFSYM(Qjson_parse_error, "json-parse-error");
  DEFSYM(Qjson_end_of_file, "json-end-of-file");
  DEFSYM(Qjson_trailing_content, "json-trailing-content");
  DEFSYM(Qjson_object_too_deep, "json-object-too-deep");
  DEFSYM(Qjson_utf8_decode_error, "json-utf8-decode-error");
  DEFSYM(Qjson_invalid_surrogate_error, "json-invalid-surrogate-error");
  DEFSYM(Qjson_number_out_of_range_error, "json-number-out-of-range-error");
  DEFSYM(Qjson_escape_sequence_error, "json-escape-sequence-error");
  // The last argument is the parent condition. A handler for json-parse-error also catches end of
  // file, trailing content and bad escapes, while encoding, surrogate, range and depth errors are
  // caught only by their own names or json-error.
  define_error(Qjson_error, "generic JSON error", Qerror);
  define_error(Qjson_out_of_memory, "not enough memory for creating JSON object", Qjson_error);
  define_error(Qjson_parse_error, "could not parse JSON stream", Qjson_error);
  define_error(Qjson_end_of_file, "end of JSON stream", Qjson_parse_error);
  define_error(Qjson_trailing_content, "trailing content after JSON stream", Qjson_parse_error);
  define_error(Qjson_object_too_deep, "object cyclic or Lisp evaluation too deep", Qjson_error);
  define_error(Qjson_utf8_decode_error, "invalid utf-8 encoding", Qjson_error);
  define_error(Qjson_invalid_surrogate_error, "invalid surrogate pair", Qjson_error);
  define_error(Qjson_number_out_of_range_error, "number out of range", Qjson_error);
  define_error(Qjson_escape_sequence_error, "invalid escape sequence", Qjson_parse_error);

  // These properties tell the byte compiler that a call may be evaluated early or dropped if its
  // value is unused. The buffer functions lack them because they move point or change text.
  Fput(intern_c_string("json-serialize"), Qpure, Qt);
  Fput(intern_c_string("json-serialize"), Qside_effect_free, Qt);
  Fput(intern_c_string("json-parse-string"), Qpure, Qt);
  Fput(intern_c_string("json-parse-string"), Qside_effect_free, Qt);

}
