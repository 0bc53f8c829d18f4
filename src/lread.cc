// Obarrays and interning: lookup by name with read-time shorthands, growth,
// removal, the initial obarray of the built-in symbols, and the registration
// of primitives and built-in variables.

#include "lread.h"

#include <initializer_list>

#include "alloc.h"
#include "data.h"
#include "eval.h"
#include "fns.h"

// Symbols live in chained hash tables keyed by name, and the same tables serve the reader, the C
// start-up code and the Lisp primitives. A lookup through oblookup gives either the symbol or a
// fixnum, the bucket where the name belongs; intern_sym takes that fixnum to link a new symbol, so
// the obarray must not be resized between the two steps. The lookup also leaves its bucket in a
// static that unintern reads straight afterwards. init_obarray_once has to run first, because
// defsubr and defvar intern through `obarray' and then hang a primitive or a forwarded C variable
// on the symbol they get.
lisp_object initial_obarray;
static ptrdiff_t oblookup_last_bucket_number;  // bucket of the last lookup; unintern relies on it

// An unbound purify-flag counts as off, so names can be interned before anything has given the
// variable a value.
static bool purifying() {
  lisp_object flag = find_symbol_value(Qpurify_flag);
  return !NILP(flag) && !BASE_EQ(flag, Qunbound);
}

// --- Buckets ---------------------------------------------------------------------

static lisp_object *alloc_buckets(unsigned bits) {
  ptrdiff_t n = ptrdiff_t(1) << bits;
  auto *b = static_cast<lisp_object *>(hash_table_alloc_bytes(n * ptrdiff_t(sizeof(lisp_object))));
  // Fixnum 0 marks an empty bucket. Code that walks a bucket tests it with BARE_SYMBOL_P, so a
  // bucket must hold either a symbol or a non-symbol such as this, not a null word.
  for (ptrdiff_t i = 0; i < n; i++) b[i] = make_fixnum(0);
  return b;
}

// The byte count comes from the current size_bits, so call this before size_bits is changed.
static void free_buckets(lisp_obarray *o) {
  hash_table_free_bytes(o->buckets, obarray_size(o) * ptrdiff_t(sizeof(lisp_object)));
}

// Fold the 64-bit string hash to 32 bits and spread it multiplicatively; the
// 64-bit shift makes a one-bucket obarray always answer 0.
static ptrdiff_t obarray_index(const lisp_obarray *o, const char *str, ptrdiff_t nbytes) {
  uint64_t h = hash_string(str, nbytes);
  uint32_t folded = uint32_t(h ^ (h >> 32));
  uint32_t spread = folded * 0x9E3779B9u;
  return ptrdiff_t(uint64_t(spread) >> (32 - o->size_bits));
}

lisp_object make_obarray(unsigned bits) {
  auto *o = reinterpret_cast<lisp_obarray *>(allocate_pseudovector(2, 0, 2, PVEC_OBARRAY));
  o->buckets = alloc_buckets(bits);
  o->size_bits = bits;
  o->count = 0;
  return make_lisp_ptr(o, Lisp_Vectorlike);
}

// An old-style vector keeps its real obarray in slot 0. For [0 0 0] a one-bucket obarray is made
// and stored there, so the next call with the same vector finds the same symbols; it grows as
// symbols arrive. A vector whose slot 0 holds anything else is refused like any other object.
lisp_object check_obarray_slow(lisp_object obj) {
  if (VECTORP(obj) && ASIZE(obj) > 0) {
    lisp_object slot = AREF(obj, 0);
    if (OBARRAYP(slot)) return slot;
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

// Unlike check_obarray this takes no old-style vector; it signals wrong-type-argument for one.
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
      // Both counts must agree as well as the bytes. Two bytes that form one multibyte character
      // and the same two bytes as a unibyte string of two characters are different names, though
      // they hash to the same bucket.
      if (SBYTES(name) == nbytes && SCHARS(name) == nchars && std::memcmp(SDATA(name), ptr, nbytes) == 0)
        return make_lisp_symbol(s);
    }
  }
  // The index holds for the present bucket count only; once the obarray grows, the name has to be
  // looked up again.
  return make_fixnum(idx);
}

// The first pair whose shorthand is a prefix of the name wins, and later pairs are not tried. With
// ("s-" . "foo-"), "s-trim" becomes "foo-trim": 4 + 6 - 2 = 8 characters. The two length outputs
// are set only when *LONGHAND is, so test that pointer before reading them.
lisp_object oblookup_considering_shorthand(lisp_object obarray, const char *in, ptrdiff_t size, ptrdiff_t size_byte,
                                           char **longhand, ptrdiff_t *longhand_chars,
                                           ptrdiff_t *longhand_bytes) {
  *longhand = nullptr;
  lisp_object tail = Vread_symbol_shorthands;
  FOR_EACH_TAIL_SAFE(tail) {
    lisp_object pair = XCAR(tail);
    // A malformed entry is passed over without an error, so a bad value of the variable does not
    // stop reading.
    if (!CONSP(pair) || !STRINGP(XCAR(pair)) || !STRINGP(XCDR(pair))) continue;
    lisp_object sh = XCAR(pair), lh = XCDR(pair);
    ptrdiff_t sh_bytes = SBYTES(sh), lh_bytes = SBYTES(lh);
    // The length test comes first, so that memcmp does not read past the end of a name shorter
    // than the shorthand.
    if (sh_bytes > size_byte || std::memcmp(SDATA(sh), in, sh_bytes) != 0) continue;
    ptrdiff_t rest = size_byte - sh_bytes;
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
  // Signalled before the old buckets are replaced, so the table stays whole. The symbol whose
  // arrival asked for the growth is already linked and counted by then.
  if (new_bits > 31) error("Obarray too big");
  lisp_object *old = o->buckets;
  ptrdiff_t old_size = obarray_size(o);
  o->buckets = alloc_buckets(new_bits);
  // obarray_index reads size_bits, so the new value must be in place before the symbols are hashed
  // again. The old size was saved above for the walk and for the final free.
  o->size_bits = new_bits;
  for (ptrdiff_t i = 0; i < old_size; i++) {
    if (!BARE_SYMBOL_P(old[i])) continue;
    lisp_symbol *next;
    for (lisp_symbol *s = XBARE_SYMBOL(old[i]); s; s = next) {
      // Relinking overwrites s->next, so the rest of the old chain is remembered first.
      next = s->next;
      ptrdiff_t idx = obarray_index(o, SSDATA(s->name), SBYTES(s->name));
      s->next = BARE_SYMBOL_P(o->buckets[idx]) ? XBARE_SYMBOL(o->buckets[idx]) : nullptr;
      o->buckets[idx] = make_lisp_symbol(s);
    }
  }
  hash_table_free_bytes(old, old_size * ptrdiff_t(sizeof(lisp_object)));
}

// SYM goes in at the head of its chain, so the newest symbol of a bucket is found first. The
// caller must already know from oblookup that the name is missing: no check for duplicates is made
// here.
lisp_object intern_sym(lisp_object sym, lisp_object obarray, lisp_object index) {
  lisp_symbol *s = XBARE_SYMBOL(sym);
  lisp_obarray *o = XOBARRAY(obarray);
  if (BASE_EQ(obarray, initial_obarray)) {
    set_sym_interned(s, SYMBOL_INTERNED_IN_INITIAL_OBARRAY);
    // symbol_is_keyword looks at the interned state set just above, so that order matters. A
    // keyword becomes a constant whose value is itself; a name with a colon in any other obarray
    // gets no such treatment.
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
  // Grows once there are more symbols than buckets: with 8 buckets the ninth symbol makes it 16.
  // This comes last, since INDEX means nothing after the chains are rebuilt.
  if (o->count > uint64_t(obarray_size(o))) grow_obarray(o);
  return sym;
}

lisp_object intern_driver(lisp_object string, lisp_object obarray, lisp_object index) {
  Fset(Qobarray_cache, Qnil);  // tell Lisp caches that a symbol appeared
  return intern_sym(Fmake_symbol(string), obarray, index);
}

// LEN serves as both the character and the byte count, so the name must have one byte per
// character. Shorthands are not applied here; they concern the Lisp-level functions and the
// reader.
lisp_object intern_1(const char *str, ptrdiff_t len) {
  lisp_object obarray = check_obarray(Vobarray);
  lisp_object tem = oblookup(obarray, str, len, len);
  return BARE_SYMBOL_P(tem) ? tem : intern_driver(make_unibyte_string(str, len), obarray, tem);
}

lisp_object intern_c_string_1(const char *str, ptrdiff_t len) {
  lisp_object obarray = check_obarray(Vobarray);
  lisp_object tem = oblookup(obarray, str, len, len);
  if (BARE_SYMBOL_P(tem)) return tem;
  // An existing symbol was returned above with the name it has; the choice between a pure and an
  // ordinary string concerns new symbols only.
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
  // The bucket array and its size are read afresh on each pass, since growth during a call of FN
  // replaces both. Do not cache either across the call.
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
  // Three bits give 8 buckets when no SIZE is given.
  unsigned bits = 3;
  if (!NILP(size)) {
    CHECK_FIXNAT(size);
    intmax_t n = XFIXNUM(size);
    // SIZE 100 has 7 significant bits and gives 128 buckets, 8 gives 16, and 0 gives a single
    // bucket. The limit of 31 bits is the one grow_obarray keeps.
    bits = 0;
    while (n >> bits) bits++;  // significant bits of SIZE
    if (bits > 31) xsignal1(Qargs_out_of_range, size);
  }
  return make_obarray(bits);
}

DEFUN("obarrayp", Fobarrayp, Sobarrayp, 1, 1, 0, "Return t if OBJECT is an obarray.")
(lisp_object object) { return OBARRAYP(object) ? Qt : Qnil; }

DEFUN("obarray-clear", Fobarray_clear, Sobarray_clear, 1, 1, 0, "Remove every symbol from OBARRAY.")
(lisp_object obarray) {
  lisp_obarray *o = checked_real_obarray(obarray);
  lisp_object *fresh = alloc_buckets(3);
  // The old array is freed while size_bits still describes it, and the new one is already at hand
  // to take its place.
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
  // Anything but a fixnum is the symbol found; the rewritten name has then done its work and must
  // be freed on this path too.
  if (!FIXNUMP(tem)) {
    xfree(longhand);
    return tem;
  }
  lisp_object name;
  if (longhand) {
    name = make_multibyte_string(longhand, lh_chars, lh_bytes);
    xfree(longhand);
  } else {
    // Without a shorthand the caller's own string object is handed on as the name, not a copy made
    // here, unless purecopy supplies another.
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
  // A symbol is looked up by its exact name, with no shorthands. Another symbol of the same name
  // in OBARRAY gives nil, since identity is what is asked; the comparison strips NAME, but NAME is
  // returned as it was given.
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
  if (SYMBOLP(name) && !BASE_EQ(tem, strip_symbol(name))) return Qnil;

  lisp_symbol *s = XBARE_SYMBOL(tem);
  set_sym_interned(s, SYMBOL_UNINTERNED);
  lisp_obarray *o = XOBARRAY(obarray);
  // This is the bucket find_string just searched. No other lookup may come between the two, or the
  // wrong chain would be edited.
  lisp_object *bucket = &o->buckets[oblookup_last_bucket_number];
  if (BASE_EQ(*bucket, tem)) {
    *bucket = s->next ? make_lisp_symbol(s->next) : make_fixnum(0);
  } else {
    // S is known to be in this chain and not at its head, so the loop needs no test for the end.
    // With A, B, C and B to remove, it stops at A and links A to C. S keeps its own next pointer,
    // so a walk standing on S can still go on.
    lisp_symbol *prev = XBARE_SYMBOL(*bucket);
    while (prev->next != s) prev = prev->next;
    prev->next = s->next;
  }
  o->count--;
  return Qt;
}

static void mapatoms_1(lisp_object sym, lisp_object function) {
  lisp_object args[] = {function, sym};
  Ffuncall(2, args);
}

DEFUN("mapatoms", Fmapatoms, Smapatoms, 1, 2, 0,
      "Call FUNCTION on every symbol in OBARRAY.\n"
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
  // Going from the last bucket down lets Fcons build the outer list in ascending order. An empty
  // bucket appears as nil, so positions in the list match bucket numbers.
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

// --- Start-up and registration ------------------------------------------------------

void init_obarray_once() {
  // 2^15 is 32768 buckets, so the table first grows at symbol 32769.
  initial_obarray = make_obarray(15);
  Vobarray = initial_obarray;
  staticpro(&initial_obarray);
  for (int i = 0; i < NUM_BUILTIN_SYMBOLS; i++) {
    lisp_object sym = builtin_lisp_symbol(i);
    ptrdiff_t len = ptrdiff_t(std::strlen(defsym_name[i]));
    init_symbol(sym, make_pure_c_string(defsym_name[i], len));
    if (i == i_Qunbound) continue;  // the unbound marker is never interned
    // The built-in symbol objects exist already, so they are linked with intern_sym; intern_driver
    // would make new ones. A name appearing twice in the table would be found here and trip the
    // assertion.
    lisp_object index = oblookup(initial_obarray, defsym_name[i], len, len);
    eassert(FIXNUMP(index));
    intern_sym(sym, initial_obarray, index);
  }
  // nil and t evaluate to themselves and refuse assignment, as keywords do, but intern_sym does
  // not arrange it for names without a colon.
  for (lisp_object c : {Qnil, Qt}) {
    lisp_symbol *s = XBARE_SYMBOL(c);
    s->val.value = c;
    set_sym_trapped_write(s, SYMBOL_NOWRITE);
    set_sym_declared_special(s, true);
  }
}

// The symbol's function cell points at the record itself, not at a copy, so SNAME must last as
// long as the symbol can be called.
void defsubr(lisp_subr *sname) {
  lisp_object sym = intern_c_string(sname->symbol_name);
  sname->header.size |= PSEUDOVECTOR_FLAG;
  XBARE_SYMBOL(sym)->function = make_lisp_ptr(sname, Lisp_Vectorlike);
}

// After this the symbol holds no value of its own: reads and writes go through FWD to the C
// variable. FWD is stored as a pointer and must therefore stay valid.
static lisp_object defvar(const lisp_fwd *fwd, const char *name) {
  lisp_object sym = intern_c_string(name);
  lisp_symbol *s = XBARE_SYMBOL(sym);
  set_sym_declared_special(s, true);
  set_sym_redirect(s, SYMBOL_FORWARDED);
  s->val.fwd = fwd;
  return sym;
}

void defvar_int(const lisp_fwd *fwd, const char *name) { defvar(fwd, name); }
void defvar_bool(const lisp_fwd *fwd, const char *name) {
  lisp_object sym = defvar(fwd, name);
  Vbyte_boolean_vars = Fcons(sym, Vbyte_boolean_vars);
}
void defvar_lisp(const lisp_fwd *fwd, const char *name) {
  // The collector has to know the C variable as a root, since the value is stored there and not in
  // the symbol.
  staticpro(fwd->u.objvar);
  defvar(fwd, name);
}
// Registers no root: the variable's value must be kept alive by some other means.
void defvar_lisp_nopro(const lisp_fwd *fwd, const char *name) { defvar(fwd, name); }
void defvar_kboard(const lisp_fwd *fwd, const char *name) { defvar(fwd, name); }

void syms_of_lread() {
  DEFSYM(Qobarrayp, "obarrayp");
  DEFSYM(Qobarray_cache, "obarray-cache");
  DEFSYM(Qpurify_flag, "purify-flag");

  // No initial value is given here, because init_obarray_once has set the variable already and
  // interning this very name depends on it.
  DEFVAR_LISP("obarray", Vobarray,
              "The obarray in which the reader and `intern' look up and make symbols.");
  DEFVAR_LISP("read-symbol-shorthands", Vread_symbol_shorthands,
              "Alist of (SHORTHAND-PREFIX . LONGHAND-PREFIX) strings.\n"
              "A symbol name read or interned that starts with SHORTHAND-PREFIX stands\n"
              "for the name with LONGHAND-PREFIX in its place.");
  Vread_symbol_shorthands = Qnil;
  DEFVAR_LISP("byte-boolean-vars", Vbyte_boolean_vars,
              "List of the built-in variables whose values are always t or nil.");
  // Starts the list that defvar_bool adds to. A name added before this point would be dropped from
  // it.
  Vbyte_boolean_vars = Qnil;

  defsubr(&Sobarray_make);
  defsubr(&Sobarrayp);
  defsubr(&Sobarray_clear);
  defsubr(&Sintern);
  defsubr(&Sintern_soft);
  defsubr(&Sunintern);
  defsubr(&Smapatoms);
  defsubr(&Sinternal__obarray_buckets);
}
