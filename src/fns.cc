// The core list library: lengths and indexing, membership, association and
// deletion, property lists and `get'/`put', equality, ordering and hashing of
// values, hash tables with their tests, and features.

#include "fns.h"

#include <cmath>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "data.h"
#include "eval.h"
#include "intervals.h"

void circular_list(lisp_object tail) { xsignal1(Qcircular_list, tail); }

// --- The string hash ----------------------------------------------------------

uint64_t hash_string(const char *ptr, ptrdiff_t len) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(ptr);
  if (len < 8) {
    uint64_t t = 0;
    ptrdiff_t i = 0;
    if (len - i >= 4) {
      uint32_t w;
      std::memcpy(&w, p + i, 4);
      t = w;
      i += 4;
    }
    if (len - i >= 2) {
      uint16_t w;
      std::memcpy(&w, p + i, 2);
      t = (t << 16) + w;
      i += 2;
    }
    if (len - i >= 1) t = (t << 8) + p[i];
    return sxhash_combine(uint64_t(len), t);
  }
  uint64_t h = uint64_t(len);
  ptrdiff_t step = len / 8 > 8 ? len / 8 : 8;  // about 8 samples however long the string
  for (ptrdiff_t i = 0; len - i >= 8; i += step) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = sxhash_combine(h, w);
  }
  uint64_t last;
  std::memcpy(&last, p + len - 8, 8);
  return sxhash_combine(h, last);
}

// --- Membership and association -----------------------------------------------

DEFUN("memq", Fmemq, Smemq, 2, 2, 0,
      "Return the first tail of LIST whose car is `eq' to ELT, or nil.")
(lisp_object elt, lisp_object list) {
  lisp_object tail = list;
  FOR_EACH_TAIL(tail) {
    if (EQ(XCAR(tail), elt)) return tail;
  }
  CHECK_LIST_END(tail, list);
  return Qnil;
}

DEFUN("assq", Fassq, Sassq, 2, 2, 0,
      "Return the first cons in ALIST whose car is `eq' to KEY, or nil.\n"
      "Elements that are not conses are skipped.")
(lisp_object key, lisp_object alist) {
  lisp_object tail = alist;
  FOR_EACH_TAIL(tail) {
    if (CONSP(XCAR(tail)) && EQ(XCAR(XCAR(tail)), key)) return XCAR(tail);
  }
  CHECK_LIST_END(tail, alist);
  return Qnil;
}

lisp_object assq_no_quit(lisp_object key, lisp_object list) {
  for (; !NILP(list); list = XCDR(list))
    if (CONSP(XCAR(list)) && EQ(XCAR(XCAR(list)), key)) return XCAR(list);
  return Qnil;
}

DEFUN("delq", Fdelq, Sdelq, 2, 2, 0,
      "Remove every element `eq' to ELT from LIST by relinking it, and return\n"
      "the result, which may start later than LIST did.")
(lisp_object elt, lisp_object list) {
  lisp_object prev = Qnil, tail = list;
  FOR_EACH_TAIL(tail) {
    if (EQ(XCAR(tail), elt)) {
      if (NILP(prev))
        list = XCDR(tail);
      else
        XSETCDR(prev, XCDR(tail));
    } else
      prev = tail;
  }
  CHECK_LIST_END(tail, list);
  return list;
}

// --- Property lists -------------------------------------------------------------

// Does KEY match PROP: eq, or PREDICATE (non-nil) says so.
static bool plist_key_matches(lisp_object key, lisp_object prop, lisp_object predicate) {
  if (EQ(key, prop)) return true;
  if (NILP(predicate) || EQ(predicate, Qeq)) return false;
  lisp_object args[] = {predicate, key, prop};
  return !NILP(Ffuncall(3, args));
}

static lisp_object plist_get_1(lisp_object plist, lisp_object prop, lisp_object predicate) {
  tail_walk walk{plist};
  for (lisp_object tail = plist; CONSP(tail) && CONSP(XCDR(tail));) {
    if (plist_key_matches(XCAR(tail), prop, predicate)) return XCAR(XCDR(tail));
    tail = XCDR(XCDR(tail));
    if (walk.step(tail)) break;  // circular: the search just ends
  }
  return Qnil;
}

static lisp_object plist_put_1(lisp_object plist, lisp_object prop, lisp_object val, lisp_object predicate) {
  tail_walk walk{plist};
  lisp_object last_value_cell = Qnil, tail = plist;
  while (CONSP(tail) && CONSP(XCDR(tail))) {
    lisp_object value_cell = XCDR(tail);
    if (plist_key_matches(XCAR(tail), prop, predicate)) {
      XSETCAR(value_cell, val);
      return plist;
    }
    last_value_cell = value_cell;
    tail = XCDR(value_cell);
    if (walk.step(tail)) circular_list(tail);
  }
  if (!NILP(tail)) wrong_type_argument(Qplistp, plist);  // odd count, dotted or not a list
  lisp_object pair = list2(prop, val);
  if (NILP(last_value_cell)) return pair;
  XSETCDR(last_value_cell, pair);
  return plist;
}

static lisp_object plist_member_1(lisp_object plist, lisp_object prop, lisp_object predicate) {
  tail_walk walk{plist};
  lisp_object tail = plist;
  for (;;) {
    if (!CONSP(tail)) break;
    if (plist_key_matches(XCAR(tail), prop, predicate)) return tail;
    lisp_object value_cell = XCDR(tail);
    if (!CONSP(value_cell)) {
      tail = value_cell;  // nil here is a plist ending after a key: no match
      break;
    }
    tail = XCDR(value_cell);
    if (walk.step(tail)) circular_list(tail);
  }
  if (!NILP(tail)) wrong_type_argument(Qplistp, plist);
  return Qnil;
}

lisp_object plist_get(lisp_object plist, lisp_object prop) { return plist_get_1(plist, prop, Qnil); }
lisp_object plist_put(lisp_object plist, lisp_object prop, lisp_object val) {
  return plist_put_1(plist, prop, val, Qnil);
}
lisp_object plist_member(lisp_object plist, lisp_object prop) { return plist_member_1(plist, prop, Qnil); }

DEFUN("plist-get", Fplist_get, Splist_get, 2, 3, 0,
      "Return the value that follows PROP in the property list PLIST, or nil.\n"
      "Keys are compared with PREDICATE, `eq' by default.  A malformed PLIST\n"
      "is searched as far as it goes, without an error.")
(lisp_object plist, lisp_object prop, lisp_object predicate) { return plist_get_1(plist, prop, predicate); }

DEFUN("plist-put", Fplist_put, Splist_put, 3, 4, 0,
      "Set the value of PROP in the property list PLIST to VAL and return the list.\n"
      "A missing PROP is appended with VAL; for a nil PLIST the result is a new\n"
      "list.  Keys are compared with PREDICATE, `eq' by default.")
(lisp_object plist, lisp_object prop, lisp_object val, lisp_object predicate) {
  return plist_put_1(plist, prop, val, predicate);
}

DEFUN("plist-member", Fplist_member, Splist_member, 2, 3, 0,
      "Return the tail of the property list PLIST that starts with the key PROP.\n"
      "Keys are compared with PREDICATE, `eq' by default.  Unlike `plist-get',\n"
      "this tells a missing property from one whose value is nil.")
(lisp_object plist, lisp_object prop, lisp_object predicate) { return plist_member_1(plist, prop, predicate); }

DEFUN("get", Fget, Sget, 2, 2, 0,
      "Return the value of the property PROPNAME of SYMBOL.")
(lisp_object symbol, lisp_object propname) {
  CHECK_SYMBOL(symbol);
  lisp_object overriding = Fassq(symbol, Voverriding_plist_environment);
  lisp_object value = plist_get(CDR_SAFE(overriding), propname);
  if (!NILP(value)) return value;
  return plist_get(XSYMBOL(symbol)->plist, propname);
}

DEFUN("put", Fput, Sput, 3, 3, 0,
      "Give SYMBOL the property PROPNAME with the value VALUE; return VALUE.")
(lisp_object symbol, lisp_object propname, lisp_object value) {
  CHECK_SYMBOL(symbol);
  lisp_symbol *s = XSYMBOL(symbol);
  s->plist = plist_put(s->plist, propname, value);
  return value;
}

// --- Lengths and indexing -------------------------------------------------------

ptrdiff_t list_length(lisp_object list) {
  ptrdiff_t n = 0;
  lisp_object tail = list;
  FOR_EACH_TAIL(tail) n++;
  CHECK_LIST_END(tail, tail);
  return n;
}

DEFUN("length", Flength, Slength, 1, 1, 0,
      "Return the length of SEQUENCE: a list, string, vector, bool-vector, record\n"
      "or closure.  A char-table has the length of the character range.")
(lisp_object sequence) {
  if (NILP(sequence)) return make_fixnum(0);
  if (CONSP(sequence)) return make_fixnum(list_length(sequence));
  if (STRINGP(sequence)) return make_fixnum(SCHARS(sequence));
  if (VECTORP(sequence)) return make_fixnum(ASIZE(sequence));
  if (BOOL_VECTOR_P(sequence)) return make_fixnum(bool_vector_size(sequence));
  if (CHAR_TABLE_P(sequence)) return make_fixnum(MAX_CHAR);
  if (RECORDP(sequence) || CLOSUREP(sequence)) return make_fixnum(PVSIZE(sequence));
  wrong_type_argument(Qsequencep, sequence);
}

DEFUN("nthcdr", Fnthcdr, Snthcdr, 2, 2, 0,
      "Take cdr N times on LIST and return the result.\n"
      "A negative N gives LIST; on a circular list the count wraps around the cycle.")
(lisp_object n, lisp_object list) {
  CHECK_INTEGER(n);
  lisp_object tail = list;
  if (FIXNUMP(n) && XFIXNUM(n) <= 127) {
    for (intmax_t k = XFIXNUM(n); k > 0; k--) {
      if (!CONSP(tail)) {
        CHECK_LIST_END(tail, list);
        return Qnil;
      }
      tail = XCDR(tail);
    }
    return tail;
  }
  if (BIGNUMP(n) ? mpz_sgn(XBIGNUM(n)->value) < 0 : XFIXNUM(n) < 0) return list;
  // A bignum count first walks as far as a fixnum can say; a cycle then
  // reduces what is left modulo its length.
  intmax_t left = FIXNUMP(n) ? XFIXNUM(n) : MOST_POSITIVE_FIXNUM;
  bool big = BIGNUMP(n);
  tail_walk walk{tail};
  intmax_t steps = 0;
  while (left > 0) {
    if (!CONSP(tail)) {
      CHECK_LIST_END(tail, list);
      return Qnil;
    }
    tail = XCDR(tail);
    left--;
    steps++;
    if ((steps & 0xffff) == 0) {
      if (!NILP(Vquit_flag)) probably_quit();
    }
    if (walk.step(tail)) {
      // TAIL is on the cycle: measure it and skip whole laps.
      intmax_t cycle = 1;
      for (lisp_object t = XCDR(tail); !BASE_EQ(t, tail); t = XCDR(t)) cycle++;
      if (big) {
        mpz_t rest;
        mpz_init(rest);
        mpz_sub_ui(rest, XBIGNUM(n)->value, static_cast<unsigned long>(steps));
        left = intmax_t(mpz_fdiv_ui(rest, static_cast<unsigned long>(cycle)));
        mpz_clear(rest);
      } else
        left %= cycle;
      for (; left > 0; left--) tail = XCDR(tail);
      return tail;
    }
  }
  return tail;
}

DEFUN("nth", Fnth, Snth, 2, 2, 0,
      "Return the Nth element of LIST, counting from 0; nil past its end.")
(lisp_object n, lisp_object list) {
  lisp_object tail = Fnthcdr(n, list);
  if (NILP(tail)) return Qnil;
  CHECK_LIST(tail);
  return XCAR(tail);
}

// --- Membership by equal --------------------------------------------------------

DEFUN("member", Fmember, Smember, 2, 2, 0,
      "Return the first tail of LIST whose car is `equal' to ELT, or nil.")
(lisp_object elt, lisp_object list) {
  lisp_object tail = list;
  if (eq_comparable_value(elt)) {
    FOR_EACH_TAIL(tail) if (EQ(XCAR(tail), elt)) return tail;
  } else {
    FOR_EACH_TAIL(tail) if (!NILP(Fequal(elt, XCAR(tail)))) return tail;
  }
  CHECK_LIST_END(tail, list);
  return Qnil;
}

// --- Equality -------------------------------------------------------------------

// The pair memory of `equal' beyond depth 10: true when O1 is already being
// compared with O2, else O2 is recorded for O1.
static bool equal_pair_seen(lisp_object o1, lisp_object o2, lisp_object *memo) {
  if (NILP(*memo)) *memo = make_hash_table(&hashtest_eq, 0, Weak_None, false);
  lisp_hash_table *h = XHASH_TABLE(*memo);
  uint32_t hash;
  ptrdiff_t i = hash_lookup_get_hash(h, o1, &hash);
  if (i < 0) {
    hash_put(h, o1, list1(o2), hash);
    return false;
  }
  lisp_object seen = HASH_VALUE(h, i);
  for (lisp_object tail = seen; CONSP(tail); tail = XCDR(tail))
    if (EQ(XCAR(tail), o2)) return true;
  set_hash_value_slot(h, i, Fcons(o2, seen));
  return false;
}

// Start or end of an overlay; -1 when it belongs to no buffer.
static intptr_t overlay_position(lisp_object overlay, bool end) {
  if (!XOVERLAY(overlay)->buf) return -1;
  // Overlays join buffers only through the buffer's overlay tree, whose
  // itree_node_begin/itree_node_end push pending offsets down first.
  (void)end;
  rerid_abort(__FILE__, __LINE__, "overlay positions need the buffer's overlay tree");
}

// The Lisp slots of two vectorlike objects with identical headers, from FIRST on.
static bool slots_equal(lisp_object o1, lisp_object o2, ptrdiff_t first, ptrdiff_t n, equal_kind kind, int depth,
                        lisp_object *memo) {
  for (ptrdiff_t i = first; i < n; i++)
    if (!internal_equal(AREF(o1, i), AREF(o2, i), kind, depth + 1, memo)) return false;
  return true;
}

bool internal_equal(lisp_object o1, lisp_object o2, equal_kind kind, int depth, lisp_object *memo) {
  for (;; depth++) {  // a list's tail and an overlay's plist go round again one level deeper
    if (depth > 10) {
      if (depth > 200) error("Stack overflow in equal");
      if ((CONSP(o1) || VECTORLIKEP(o1)) && equal_pair_seen(o1, o2, memo)) return true;
    }
    o1 = strip_symbol(o1);
    o2 = strip_symbol(o2);
    if (BASE_EQ(o1, o2)) return true;
    if (XTYPE(o1) != XTYPE(o2)) return false;
    switch (XTYPE(o1)) {
      case Lisp_Float:
        return same_float(o1, o2);
      case Lisp_String:
        if (SCHARS(o1) != SCHARS(o2) || SBYTES(o1) != SBYTES(o2) || std::memcmp(SDATA(o1), SDATA(o2), SBYTES(o1)))
          return false;
        return kind != EQUAL_INCLUDING_PROPERTIES || compare_string_intervals(o1, o2);
      case Lisp_Cons: {
        tail_walk walk{o1};
        while (CONSP(o1)) {
          if (!CONSP(o2)) return false;
          if (kind == EQUAL_NO_QUIT ? !equal_no_quit(XCAR(o1), XCAR(o2))
                                    : !internal_equal(XCAR(o1), XCAR(o2), kind, depth + 1, memo))
            return false;
          o1 = XCDR(o1);
          o2 = XCDR(o2);
          if (EQ(o1, o2)) return true;
          if (kind != EQUAL_NO_QUIT && walk.step_checked(o1)) circular_list(o1);
        }
        continue;
      }
      case Lisp_Vectorlike: {
        intptr_t size = XVECTORLIKE(o1)->size;
        if (size != XVECTORLIKE(o2)->size) return false;  // type and size at once
        if (!(size & PSEUDOVECTOR_FLAG)) return slots_equal(o1, o2, 0, size, kind, depth, memo);
        switch (PSEUDOVECTOR_TYPE(XVECTORLIKE(o1))) {
          case PVEC_BIGNUM:
            return mpz_cmp(bignum_val(o1), bignum_val(o2)) == 0;
          case PVEC_MARKER: {
            const lisp_marker *m1 = XMARKER(o1), *m2 = XMARKER(o2);
            return m1->buf == m2->buf && (!m1->buf || m1->bytepos == m2->bytepos);
          }
          case PVEC_OVERLAY:
            if (XOVERLAY(o1)->buf != XOVERLAY(o2)->buf || overlay_position(o1, false) != overlay_position(o2, false) ||
                overlay_position(o1, true) != overlay_position(o2, true))
              return false;
            o1 = XOVERLAY(o1)->plist;
            o2 = XOVERLAY(o2)->plist;
            continue;
          case PVEC_BOOL_VECTOR:
            return bool_vector_size(o1) == bool_vector_size(o2) &&
                   !std::memcmp(bool_vector_uchar_data(o1), bool_vector_uchar_data(o2),
                                (bool_vector_size(o1) + 7) / 8);
          case PVEC_SYMBOL_WITH_POS:
            return XSYMBOL_WITH_POS(o1)->sym == XSYMBOL_WITH_POS(o2)->sym &&
                   XSYMBOL_WITH_POS(o1)->pos == XSYMBOL_WITH_POS(o2)->pos;
          case PVEC_SUB_CHAR_TABLE:
            // The first slot holds depth and first character, not a Lisp value.
            return AREF(o1, 0) == AREF(o2, 0) && slots_equal(o1, o2, 1, PVSIZE(o1), kind, depth, memo);
          default:
            if (PSEUDOVECTOR_TYPE(XVECTORLIKE(o1)) < PVEC_CLOSURE) return false;  // equal only to itself
            return slots_equal(o1, o2, 0, PVSIZE(o1), kind, depth, memo);
        }
      }
      default:
        return false;  // different symbols or fixnums
    }
  }
}

bool equal_no_quit(lisp_object o1, lisp_object o2) {
  lisp_object memo = Qnil;
  return internal_equal(o1, o2, EQUAL_NO_QUIT, 0, &memo);
}

DEFUN("eql", Feql, Seql, 2, 2, 0,
      "Return t if the two args are `eq', or are floats with the same bit\n"
      "pattern, or are integers of the same value; 0.0 and -0.0 differ.")
(lisp_object obj1, lisp_object obj2) {
  if (FLOATP(obj1)) return FLOATP(obj2) && same_float(obj1, obj2) ? Qt : Qnil;
  if (BIGNUMP(obj1)) return BIGNUMP(obj2) && mpz_cmp(bignum_val(obj1), bignum_val(obj2)) == 0 ? Qt : Qnil;
  return EQ(obj1, obj2) ? Qt : Qnil;
}

DEFUN("equal", Fequal, Sequal, 2, 2, 0,
      "Return t if the two args are structurally alike: numbers by `eql',\n"
      "strings by their characters (text properties ignored), conses, vectors,\n"
      "records and bool-vectors by their contents, markers by buffer and position.")
(lisp_object o1, lisp_object o2) {
  lisp_object memo = Qnil;
  return internal_equal(o1, o2, EQUAL_PLAIN, 0, &memo) ? Qt : Qnil;
}

DEFUN("equal-including-properties", Fequal_including_properties, Sequal_including_properties, 2, 2, 0,
      "Return t if the two args are `equal' and strings among them also\n"
      "carry `equal' text properties.")
(lisp_object o1, lisp_object o2) {
  lisp_object memo = Qnil;
  return internal_equal(o1, o2, EQUAL_INCLUDING_PROPERTIES, 0, &memo) ? Qt : Qnil;
}

// --- Ordering ---------------------------------------------------------------------

template <typename T>
static int three_way(T a, T b) {
  return (a > b) - (a < b);
}

// Unordered doubles (a NaN) compare as 0.
static int compare_doubles(double a, double b) { return three_way(a, b); }

int string_cmp(lisp_object s1, lisp_object s2) {
  ptrdiff_t n1 = SCHARS(s1), n2 = SCHARS(s2), n = n1 < n2 ? n1 : n2;
  const unsigned char *p1 = SDATA(s1), *p2 = SDATA(s2);
  if (n1 == SBYTES(s1) && n2 == SBYTES(s2)) {  // one byte per character in both
    int c = std::memcmp(p1, p2, n);
    return c ? (c < 0 ? -1 : 1) : three_way(n1, n2);
  }
  if (STRING_MULTIBYTE(s1) && STRING_MULTIBYTE(s2)) {
    ptrdiff_t b1 = SBYTES(s1), b2 = SBYTES(s2), nb = b1 < b2 ? b1 : b2, b = 0;
    while (b < nb && p1[b] == p2[b]) b++;
    if (b == nb) return three_way(b1, b2);
    while (b > 0 && !CHAR_HEAD_P(p1[b])) b--;  // decode the characters that differ
    return three_way(STRING_CHAR(p1 + b), STRING_CHAR(p2 + b));
  }
  // One of each: a unibyte byte stands for the character of that code.
  ptrdiff_t i1 = 0, i2 = 0;
  for (ptrdiff_t k = 0; k < n; k++) {
    int c1, c2, len;
    if (STRING_MULTIBYTE(s1)) {
      c1 = string_char_and_length(p1 + i1, &len);
      i1 += len;
    } else
      c1 = p1[i1++];
    if (STRING_MULTIBYTE(s2)) {
      c2 = string_char_and_length(p2 + i2, &len);
      i2 += len;
    } else
      c2 = p2[i2++];
    if (c1 != c2) return c1 < c2 ? -1 : 1;
  }
  return three_way(n1, n2);
}

// Lexicographic order of the bits, nil before t, 64 at a time.
static int bool_vector_cmp(lisp_object a, lisp_object b) {
  intptr_t na = bool_vector_size(a), nb = bool_vector_size(b);
  intptr_t words = bool_vector_words(na < nb ? na : nb);
  const uint64_t *da = XBOOL_VECTOR(a)->data, *db = XBOOL_VECTOR(b)->data;
  for (intptr_t i = 0; i < words; i++)
    if (da[i] != db[i]) {
      uint64_t lowest = (da[i] ^ db[i]) & -(da[i] ^ db[i]);  // the first bit that differs
      return (da[i] & lowest) ? 1 : -1;
    }
  return three_way(na, nb);
}

[[noreturn]] static void type_mismatch(lisp_object a, lisp_object b) { xsignal2(Qtype_mismatch, a, b); }

// value_cmp of two objects of the same pseudovector type (0 for plain vectors).
static int vectorlike_cmp(lisp_object a, lisp_object b, int maxdepth, pvec_type type) {
  switch (type) {
    case PVEC_NORMAL_VECTOR:
    case PVEC_RECORD: {
      ptrdiff_t na = type == PVEC_RECORD ? PVSIZE(a) : ASIZE(a), nb = type == PVEC_RECORD ? PVSIZE(b) : ASIZE(b);
      for (ptrdiff_t i = 0; i < na && i < nb; i++)
        if (int c = value_cmp(AREF(a, i), AREF(b, i), maxdepth - 1)) return c;
      return three_way(na, nb);
    }
    case PVEC_BOOL_VECTOR:
      return bool_vector_cmp(a, b);
    case PVEC_MARKER: {
      const lisp_marker *ma = XMARKER(a), *mb = XMARKER(b);
      if (!ma->buf || !mb->buf) return three_way(ma->buf != nullptr, mb->buf != nullptr);
      if (int c = value_cmp(make_lisp_buffer(ma->buf), make_lisp_buffer(mb->buf), maxdepth - 1)) return c;
      return three_way(ma->charpos, mb->charpos);
    }
    case PVEC_BIGNUM:
      return three_way(mpz_cmp(bignum_val(a), bignum_val(b)), 0);
    default:
      return 0;  // no order: treated as equal
  }
}

int value_cmp(lisp_object a, lisp_object b, int maxdepth) {
  if (maxdepth < 0) error("Maximum depth exceeded in comparison");
  for (;;) {  // each `continue' compares a new pair from the top
    if (BASE_EQ(a, b)) return 0;
    switch (XTYPE(a)) {
      case Lisp_Int0:
      case Lisp_Int1:
        if (FIXNUMP(b)) return XFIXNUM(a) < XFIXNUM(b) ? -1 : 1;
        if (FLOATP(b)) return compare_doubles(double(XFIXNUM(a)), XFLOAT_DATA(b));
        if (BIGNUMP(b)) return -mpz_sgn(bignum_val(b));
        break;
      case Lisp_Float:
        if (FLOATP(b)) return compare_doubles(XFLOAT_DATA(a), XFLOAT_DATA(b));
        if (FIXNUMP(b)) return compare_doubles(XFLOAT_DATA(a), double(XFIXNUM(b)));
        if (BIGNUMP(b))
          return std::isnan(XFLOAT_DATA(a)) ? 0 : -three_way(mpz_cmp_d(bignum_val(b), XFLOAT_DATA(a)), 0);
        break;
      case Lisp_Symbol:
        if (BARE_SYMBOL_P(b)) return string_cmp(SYMBOL_NAME(a), SYMBOL_NAME(b));
        if (NILP(a) && CONSP(b)) return -1;  // nil is the empty list
        if (symbols_with_pos_enabled && SYMBOL_WITH_POS_P(b)) return string_cmp(SYMBOL_NAME(a), SYMBOL_NAME(b));
        break;
      case Lisp_String:
        if (STRINGP(b)) return string_cmp(a, b);
        break;
      case Lisp_Cons: {
        tail_walk walk{b};
        bool tails = false;
        while (CONSP(b)) {
          if (int c = value_cmp(XCAR(a), XCAR(b), maxdepth - 1)) return c;
          a = XCDR(a);
          b = XCDR(b);
          if (!CONSP(a)) {
            tails = true;
            break;
          }
          if (walk.step_checked(b)) circular_list(b);
        }
        if (tails) continue;
        if (NILP(b)) return 1;  // A is longer
        break;
      }
      case Lisp_Vectorlike:
        if (VECTORLIKEP(b)) {
          pvec_type ta = PSEUDOVECTOR_TYPE(XVECTORLIKE(a));
          if (ta == PSEUDOVECTOR_TYPE(XVECTORLIKE(b))) {
            if (ta == PVEC_SYMBOL_WITH_POS) {
              a = XSYMBOL_WITH_POS(a)->sym;
              b = XSYMBOL_WITH_POS(b)->sym;
              continue;
            }
            if (ta != PVEC_BUFFER) return vectorlike_cmp(a, b, maxdepth, ta);
            // Buffers by name; a killed buffer has none and sorts first.
            lisp_object na = BVAR(XBUFFER(a), name), nb = BVAR(XBUFFER(b), name);
            if (NILP(na) || NILP(nb)) return three_way(!NILP(na), !NILP(nb));
            a = na;
            b = nb;
            continue;
          }
        }
        if (BIGNUMP(a) && (FIXNUMP(b) || FLOATP(b))) return -value_cmp(b, a, maxdepth);
        if (symbols_with_pos_enabled && SYMBOL_WITH_POS_P(a)) {
          a = XSYMBOL_WITH_POS(a)->sym;
          continue;
        }
        break;
      default:
        break;
    }
    type_mismatch(a, b);
  }
}

DEFUN("value<", Fvaluelt, Svaluelt, 2, 2, 0,
      "Return t if A sorts strictly before B: numbers by value, strings and\n"
      "symbols by name, lists, vectors, records and bool-vectors element by\n"
      "element, markers by buffer and position, buffers by name.  Values of\n"
      "kinds without a mutual order signal `type-mismatch'.")
(lisp_object a, lisp_object b) { return value_cmp(a, b, 200) < 0 ? Qt : Qnil; }

// --- Hashing ----------------------------------------------------------------------

uint64_t sxhash_eq(lisp_object obj) {
  obj = strip_symbol(obj);
  return (XLI(obj) >> 2) ^ XTYPE(obj);
}

uint64_t sxhash_eql(lisp_object obj) { return FLOATP(obj) || BIGNUMP(obj) ? sxhash(obj) : sxhash_eq(obj); }

uint64_t sxhash(lisp_object obj) { return sxhash_obj(obj, 0); }

// The header word and the first seven Lisp slots of a vector-like object.
static uint64_t sxhash_slots(lisp_object obj, ptrdiff_t nslots, int depth) {
  uint64_t h = uint64_t(XVECTORLIKE(obj)->size & ~ARRAY_MARK_FLAG);
  for (ptrdiff_t i = 0; i < nslots && i < 7; i++) h = sxhash_combine(h, sxhash_obj(AREF(obj, i), depth + 1));
  return h;
}

static uint64_t sxhash_vectorlike(lisp_object obj, int depth) {
  if (VECTORP(obj)) return sxhash_slots(obj, ASIZE(obj), depth);
  switch (PSEUDOVECTOR_TYPE(XVECTORLIKE(obj))) {
    case PVEC_BIGNUM: {
      mpz_srcptr v = bignum_val(obj);
      uint64_t h = mpz_sgn(v) < 0;
      for (size_t i = 0; i < mpz_size(v); i++) h = sxhash_combine(h, mpz_getlimbn(v, i));
      return h;
    }
    case PVEC_MARKER: {
      const lisp_marker *m = XMARKER(obj);
      return sxhash_combine(reinterpret_cast<uintptr_t>(m->buf), m->buf ? uint64_t(m->bytepos) : 0);
    }
    case PVEC_BOOL_VECTOR: {
      intptr_t words = bool_vector_words(bool_vector_size(obj));
      uint64_t h = uint64_t(bool_vector_size(obj));
      for (intptr_t i = 0; i < words && i < 7; i++) h = sxhash_combine(h, XBOOL_VECTOR(obj)->data[i]);
      return h;
    }
    case PVEC_OVERLAY: {
      uint64_t h = sxhash_combine(uint64_t(overlay_position(obj, false)), uint64_t(overlay_position(obj, true)));
      return sxhash_combine(h, sxhash_obj(XOVERLAY(obj)->plist, depth));
    }
    case PVEC_SUB_CHAR_TABLE:
      return 42;
    case PVEC_SYMBOL_WITH_POS:
      if (symbols_with_pos_enabled) return XLI(XSYMBOL_WITH_POS(obj)->sym) >> 2;
      return XLI(obj) >> 2;
    default:
      if (PSEUDOVECTOR_TYPE(XVECTORLIKE(obj)) < PVEC_CLOSURE) return XLI(obj) >> 2;  // by identity
      return sxhash_slots(obj, PVSIZE(obj), depth);
  }
}

uint64_t sxhash_obj(lisp_object obj, int depth) {
  if (depth > 3) return 0;
  switch (XTYPE(obj)) {
    case Lisp_String:
      return hash_string(SSDATA(obj), SBYTES(obj));
    case Lisp_Float: {
      uint64_t bits;
      std::memcpy(&bits, &XFLOAT(obj)->value, 8);
      return bits;
    }
    case Lisp_Cons: {
      uint64_t h = 0;
      for (int i = 0; CONSP(obj) && i < 7; obj = XCDR(obj), i++)
        h = sxhash_combine(h, sxhash_obj(XCAR(obj), depth + 1));
      if (!NILP(obj)) h = sxhash_combine(h, sxhash_obj(obj, depth + 1));
      return h;
    }
    case Lisp_Vectorlike:
      return sxhash_vectorlike(obj, depth);
    default:  // symbols and fixnums
      return XLI(obj) >> 2;
  }
}

static void hash_interval(interval *i, void *arg) {
  uint64_t *h = static_cast<uint64_t *>(arg);
  *h = sxhash_combine(sxhash_combine(sxhash_combine(*h, uint64_t(i->position)), uint64_t(INTERVAL_LENGTH(i))),
                      sxhash_obj(i->plist, 0));
}

DEFUN("sxhash-eq", Fsxhash_eq, Ssxhash_eq, 1, 1, 0,
      "Return an integer hash code for OBJ suitable for `eq': objects that\n"
      "are `eq' have the same code.")
(lisp_object obj) { return reduce_hash_to_fixnum(sxhash_eq(obj)); }

DEFUN("sxhash-eql", Fsxhash_eql, Ssxhash_eql, 1, 1, 0,
      "Return an integer hash code for OBJ suitable for `eql'.")
(lisp_object obj) { return reduce_hash_to_fixnum(sxhash_eql(obj)); }

DEFUN("sxhash-equal", Fsxhash_equal, Ssxhash_equal, 1, 1, 0,
      "Return an integer hash code for OBJ suitable for `equal'.  Only the\n"
      "first levels and elements of a structure are looked at.")
(lisp_object obj) { return reduce_hash_to_fixnum(sxhash(obj)); }

DEFUN("sxhash-equal-including-properties", Fsxhash_equal_including_properties,
      Ssxhash_equal_including_properties, 1, 1, 0,
      "Return an integer hash code for OBJ suitable for\n"
      "`equal-including-properties': a string's text properties count too.")
(lisp_object obj) {
  uint64_t h = sxhash(obj);
  if (STRINGP(obj)) traverse_intervals(string_intervals(obj), 0, hash_interval, &h);
  return reduce_hash_to_fixnum(h);
}

// --- Hash tables: tests -----------------------------------------------------------

static uint32_t hashfn_eq(lisp_object key, lisp_hash_table *) { return reduce_hash_to_32(sxhash_eq(key)); }
static uint32_t hashfn_eql(lisp_object key, lisp_hash_table *) { return reduce_hash_to_32(sxhash_eql(key)); }
static uint32_t hashfn_equal(lisp_object key, lisp_hash_table *) { return reduce_hash_to_32(sxhash(key)); }
static lisp_object cmpfn_eql(lisp_object k1, lisp_object k2, lisp_hash_table *) { return Feql(k1, k2); }
static lisp_object cmpfn_equal(lisp_object k1, lisp_object k2, lisp_hash_table *) { return Fequal(k1, k2); }

static uint32_t hashfn_user_defined(lisp_object key, lisp_hash_table *h) {
  lisp_object args[] = {h->test->user_hash_function, key};
  lisp_object hash = hash_table_user_defined_call(2, args, h);
  return reduce_hash_to_32(FIXNUMP(hash) ? XLI(hash) >> 2 : sxhash(hash));
}

static lisp_object cmpfn_user_defined(lisp_object k1, lisp_object k2, lisp_hash_table *h) {
  lisp_object args[] = {h->test->user_cmp_function, k1, k2};
  return hash_table_user_defined_call(3, args, h);
}

const hash_table_test hashtest_eq = {hashfn_eq, nullptr, Qnil, Qnil, Qeq};
const hash_table_test hashtest_eql = {hashfn_eql, cmpfn_eql, Qnil, Qnil, Qeql};
const hash_table_test hashtest_equal = {hashfn_equal, cmpfn_equal, Qnil, Qnil, Qequal};

// A test made by define-hash-table-test; never freed, since tables keep pointing at it.
struct hash_table_user_test {
  hash_table_test test;
  hash_table_user_test *next;
};
static hash_table_user_test *hash_table_user_tests;

void mark_fns(void (*mark)(lisp_object)) {
  for (hash_table_user_test *ut = hash_table_user_tests; ut; ut = ut->next) {
    mark(ut->test.name);
    mark(ut->test.user_cmp_function);
    mark(ut->test.user_hash_function);
  }
}

[[noreturn]] static void signal_hash_error(const char *message, lisp_object value) {
  xsignal2(Qerror, build_string(message), value);
}

// The test record for the definition NAME has now, shared by every table
// made under that same definition.
static const hash_table_test *get_hash_table_user_test(lisp_object name) {
  lisp_object prop = Fget(name, Qhash_table_test);
  if (!CONSP(prop) || !CONSP(XCDR(prop))) signal_hash_error("Invalid hash table test", name);
  lisp_object cmp = XCAR(prop), hash = XCAR(XCDR(prop));
  for (hash_table_user_test *ut = hash_table_user_tests; ut; ut = ut->next)
    if (EQ(ut->test.name, name) && EQ(ut->test.user_cmp_function, cmp) && EQ(ut->test.user_hash_function, hash))
      return &ut->test;
  auto *ut = static_cast<hash_table_user_test *>(xmalloc(sizeof(hash_table_user_test)));
  ut->test = {hashfn_user_defined, cmpfn_user_defined, hash, cmp, strip_symbol(name)};
  ut->next = hash_table_user_tests;
  hash_table_user_tests = ut;
  return &ut->test;
}

// --- Hash tables: storage -----------------------------------------------------------

// The index of every table of size 0; never written or freed.
static const int32_t empty_hash_index_vector[1] = {-1};

int compute_hash_index_bits(intmax_t size) {
  if (size >= intmax_t(1) << 30) error("Hash table too large");
  int bits = 0;
  while (size >> bits) bits++;
  return bits;
}

static ptrdiff_t hash_bucket(const lisp_hash_table *h, uint32_t hash) {
  return h->index_bits ? ptrdiff_t(uint32_t(hash * 0x9E3779B9u) >> (32 - h->index_bits)) : 0;
}

// The four arrays of a table of SIZE entries and 2^BITS buckets, the index all
// -1 and the rest uninitialised.
struct table_arrays {
  lisp_object *key_and_value;
  uint32_t *hash;
  int32_t *next;
  int32_t *index;
};

static ptrdiff_t index_bytes(int bits) { return ptrdiff_t(sizeof(int32_t)) << bits; }

static void free_table_arrays(ptrdiff_t size, int bits, const table_arrays &a) {
  if (a.key_and_value) hash_table_free_bytes(a.key_and_value, 2 * size * ptrdiff_t(sizeof(lisp_object)));
  if (a.hash) hash_table_free_bytes(a.hash, size * ptrdiff_t(sizeof(uint32_t)));
  if (a.next) hash_table_free_bytes(a.next, size * ptrdiff_t(sizeof(int32_t)));
  if (a.index && a.index != empty_hash_index_vector) hash_table_free_bytes(a.index, index_bytes(bits));
}

void free_hash_table_arrays(lisp_hash_table *h) {
  if (h->table_size > 0) free_table_arrays(h->table_size, h->index_bits, {h->key_and_value, h->hash, h->next, h->index});
}

struct pending_arrays {
  ptrdiff_t size;
  int bits;
  table_arrays a;
};
static void free_pending_arrays(void *p) {
  auto *pa = static_cast<pending_arrays *>(p);
  free_table_arrays(pa->size, pa->bits, pa->a);
}

// On memory exhaustion the arrays already obtained go back before the signal leaves.
static table_arrays allocate_table_arrays(ptrdiff_t size, int bits) {
  pending_arrays pa = {size, bits, {}};
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_ptr(free_pending_arrays, &pa);
  pa.a.key_and_value = static_cast<lisp_object *>(hash_table_alloc_bytes(2 * size * ptrdiff_t(sizeof(lisp_object))));
  pa.a.hash = static_cast<uint32_t *>(hash_table_alloc_bytes(size * ptrdiff_t(sizeof(uint32_t))));
  pa.a.next = static_cast<int32_t *>(hash_table_alloc_bytes(size * ptrdiff_t(sizeof(int32_t))));
  pa.a.index = static_cast<int32_t *>(hash_table_alloc_bytes(index_bytes(bits)));
  table_arrays a = pa.a;
  pa.a = {};
  unbind_to(count, Qnil);
  for (ptrdiff_t b = 0; b < (ptrdiff_t(1) << bits); b++) a.index[b] = -1;
  return a;
}

static void set_empty_layout(lisp_hash_table *h) {
  h->key_and_value = nullptr;
  h->hash = nullptr;
  h->next = nullptr;
  h->index = const_cast<int32_t *>(empty_hash_index_vector);
  h->index_bits = 0;
  h->next_free = -1;
}

// The free list FROM -> FROM + 1 -> ... -> TO - 1 -> -1.
static void chain_free_entries(int32_t *next, ptrdiff_t from, ptrdiff_t to) {
  for (ptrdiff_t i = from; i < to; i++) next[i] = int32_t(i + 1 < to ? i + 1 : -1);
}

// Push entry I onto the front of the chain of its stored hash.
static void link_into_bucket(lisp_hash_table *h, ptrdiff_t i) {
  ptrdiff_t b = hash_bucket(h, h->hash[i]);
  h->next[i] = h->index[b];
  h->index[b] = int32_t(i);
}

// A new mutable table record of size 0; arrays are installed afterwards, so
// that the record is sound whenever an allocation fails.
static lisp_hash_table *allocate_hash_table(const hash_table_test *test, hash_table_weakness weak, bool purecopy) {
  auto *h = ALLOCATE_PSEUDOVECTOR(lisp_hash_table, index, PVEC_HASH_TABLE);
  h->test = test;
  h->count = 0;
  h->table_size = 0;
  h->next_weak = nullptr;
  h->flags = uint8_t(weak << HASH_WEAKNESS_SHIFT) | (purecopy ? HASH_PURECOPY_FLAG : 0) | HASH_MUTABLE_FLAG;
  set_empty_layout(h);
  return h;
}

// Install arrays A for SIZE > 0 entries and 2^BITS buckets.
static void install_table_arrays(lisp_hash_table *h, ptrdiff_t size, int bits, const table_arrays &a) {
  h->key_and_value = a.key_and_value;
  h->hash = a.hash;
  h->next = a.next;
  h->index = a.index;
  h->index_bits = uint8_t(bits);
  h->table_size = int32_t(size);
}

lisp_object make_hash_table(const hash_table_test *test, intmax_t size, hash_table_weakness weak, bool purecopy) {
  eassert(size >= 0);
  int bits = compute_hash_index_bits(size);
  lisp_hash_table *h = allocate_hash_table(test, weak, purecopy);
  if (size == 0) return make_lisp_hash_table(h);
  table_arrays a = allocate_table_arrays(size, bits);
  for (ptrdiff_t i = 0; i < 2 * size; i++) a.key_and_value[i] = HASH_UNUSED_ENTRY_KEY;
  chain_free_entries(a.next, 0, size);
  install_table_arrays(h, size, bits, a);
  h->next_free = 0;
  return make_lisp_hash_table(h);
}

// Grow a full table: 0 -> 6, by 4 up to 64 entries, by 2 beyond.
static void grow_hash_table(lisp_hash_table *h) {
  ptrdiff_t old_size = h->table_size;
  ptrdiff_t base = old_size > 6 ? old_size : 6;
  ptrdiff_t new_size = old_size == 0 ? 6 : old_size <= 64 ? 4 * base : 2 * old_size;
  int bits = compute_hash_index_bits(new_size);
  table_arrays a = allocate_table_arrays(new_size, bits);
  chain_free_entries(a.next, old_size, new_size);
  if (old_size) {
    std::memcpy(a.key_and_value, h->key_and_value, 2 * old_size * sizeof(lisp_object));
    std::memcpy(a.hash, h->hash, old_size * sizeof(uint32_t));
  }
  for (ptrdiff_t i = 2 * old_size; i < 2 * new_size; i++) a.key_and_value[i] = HASH_UNUSED_ENTRY_KEY;
  free_table_arrays(old_size, h->index_bits, {h->key_and_value, h->hash, h->next, h->index});
  install_table_arrays(h, new_size, bits, a);
  h->next_free = int32_t(old_size);
  for (ptrdiff_t i = 0; i < old_size; i++) link_into_bucket(h, i);  // all in use: the table was full
}

// Is the stored KEY of entry I the searched KEY with code HASH?
static bool hash_entry_matches(lisp_hash_table *h, ptrdiff_t i, lisp_object key, uint32_t hash) {
  lisp_object stored = HASH_KEY(h, i);
  return EQ(key, stored) || (h->test->cmpfn && hash == h->hash[i] && !NILP(h->test->cmpfn(key, stored, h)));
}

ptrdiff_t hash_lookup_with_hash(lisp_hash_table *h, lisp_object key, uint32_t hash) {
  for (ptrdiff_t i = h->index[hash_bucket(h, hash)]; i >= 0; i = h->next[i])
    if (hash_entry_matches(h, i, key, hash)) return i;
  return -1;
}

ptrdiff_t hash_lookup_get_hash(lisp_hash_table *h, lisp_object key, uint32_t *hash) {
  *hash = h->test->hashfn(key, h);
  return hash_lookup_with_hash(h, key, *hash);
}

ptrdiff_t hash_lookup(lisp_hash_table *h, lisp_object key) {
  uint32_t hash;
  return hash_lookup_get_hash(h, key, &hash);
}

ptrdiff_t hash_put(lisp_hash_table *h, lisp_object key, lisp_object value, uint32_t hash) {
  eassert(!hash_unused_entry_key_p(key));
  if (h->next_free < 0) grow_hash_table(h);
  ptrdiff_t i = h->next_free;
  h->next_free = h->next[i];
  h->key_and_value[2 * i] = key;
  h->key_and_value[2 * i + 1] = value;
  h->hash[i] = hash;
  link_into_bucket(h, i);
  h->count++;
  return i;
}

// Unlink entry I from bucket B, PREV being its predecessor (-1 when first),
// and put it on the free list.
static void free_hash_entry(lisp_hash_table *h, ptrdiff_t b, ptrdiff_t prev, ptrdiff_t i) {
  if (prev < 0)
    h->index[b] = h->next[i];
  else
    h->next[prev] = h->next[i];
  h->key_and_value[2 * i] = HASH_UNUSED_ENTRY_KEY;
  h->key_and_value[2 * i + 1] = Qnil;
  h->next[i] = h->next_free;
  h->next_free = int32_t(i);
  h->count--;
}

void hash_remove_from_table(lisp_hash_table *h, lisp_object key) {
  uint32_t hash = h->test->hashfn(key, h);
  ptrdiff_t b = hash_bucket(h, hash);
  for (ptrdiff_t prev = -1, i = h->index[b]; i >= 0; prev = i, i = h->next[i])
    if (hash_entry_matches(h, i, key, hash)) {
      free_hash_entry(h, b, prev, i);
      return;
    }
}

void hash_table_thaw(lisp_object table) {
  lisp_hash_table *h = XHASH_TABLE(table);
  switch (hash_frozen_test(h)) {
    case 0: h->test = &hashtest_eql; break;
    case 1: h->test = &hashtest_eq; break;
    case 2: h->test = &hashtest_equal; break;
    default: rerid_abort(__FILE__, __LINE__, "invalid frozen hash table test");
  }
  ptrdiff_t size = h->count;
  h->table_size = int32_t(size);
  h->next_free = -1;
  if (size == 0) {
    set_empty_layout(h);
    return;
  }
  int bits = compute_hash_index_bits(size);
  h->index_bits = uint8_t(bits);
  h->hash = static_cast<uint32_t *>(hash_table_alloc_bytes(size * ptrdiff_t(sizeof(uint32_t))));
  h->next = static_cast<int32_t *>(hash_table_alloc_bytes(size * ptrdiff_t(sizeof(int32_t))));
  h->index = static_cast<int32_t *>(hash_table_alloc_bytes(index_bytes(bits)));
  for (ptrdiff_t b = 0; b < (ptrdiff_t(1) << bits); b++) h->index[b] = -1;
  for (ptrdiff_t i = 0; i < size; i++) {
    h->hash[i] = h->test->hashfn(HASH_KEY(h, i), h);
    link_into_bucket(h, i);
  }
}

bool sweep_weak_table(lisp_hash_table *h, bool remove, bool (*survives)(lisp_object), void (*mark)(lisp_object)) {
  bool marked = false;
  hash_table_weakness weak = hash_weakness(h);
  for (ptrdiff_t b = 0; b < hash_table_index_size(h); b++) {
    for (ptrdiff_t prev = -1, i = h->index[b], next; i >= 0; i = next) {
      next = h->next[i];
      bool key_lives = survives(HASH_KEY(h, i)), value_lives = survives(HASH_VALUE(h, i));
      bool keep = weak == Weak_Key            ? key_lives
                  : weak == Weak_Value        ? value_lives
                  : weak == Weak_Key_Or_Value ? key_lives || value_lives
                  : weak == Weak_Key_And_Value ? key_lives && value_lives
                                               : true;
      if (!keep) {
        if (remove) {
          free_hash_entry(h, b, prev, i);
          continue;  // PREV stays the predecessor of NEXT
        }
      } else if (!remove) {
        if (!key_lives) mark(HASH_KEY(h, i));
        if (!value_lives) mark(HASH_VALUE(h, i));
        marked |= !key_lives || !value_lives;
      }
      prev = i;
    }
  }
  return marked;
}

lisp_object hash_table_weakness_symbol(hash_table_weakness weak) {
  switch (weak) {
    case Weak_None: return Qnil;
    case Weak_Key: return Qkey;
    case Weak_Value: return Qvalue;
    case Weak_Key_Or_Value: return Qkey_or_value;
    case Weak_Key_And_Value: return Qkey_and_value;
  }
  rerid_abort(__FILE__, __LINE__, "invalid hash table weakness");
}

// --- Hash tables: user tests and mutability --------------------------------------------------

static void restore_mutability(void *h) { set_hash_mutable(static_cast<lisp_hash_table *>(h), true); }

lisp_object hash_table_user_defined_call(ptrdiff_t nargs, lisp_object *args, lisp_hash_table *h) {
  if (!hash_mutable(h)) return Ffuncall(nargs, args);
  ptrdiff_t count = inhibit_garbage_collection();
  record_unwind_protect_ptr(restore_mutability, h);
  set_hash_mutable(h, false);
  return unbind_to(count, Ffuncall(nargs, args));
}

static lisp_hash_table *check_hash_table(lisp_object obj) {
  CHECK_HASH_TABLE(obj);
  return XHASH_TABLE(obj);
}

static lisp_hash_table *check_mutable_hash_table(lisp_object obj) {
  lisp_hash_table *h = check_hash_table(obj);
  if (!hash_mutable(h)) signal_hash_error("hash table test modifies table", obj);
  return h;
}

// --- Hash tables: primitives -------------------------------------------------------------

// The value after the first unused occurrence of KEY in ARGS, both marked
// used; Qunbound when there is none.
static lisp_object get_key_arg(lisp_object key, ptrdiff_t nargs, lisp_object *args, bool *used) {
  for (ptrdiff_t i = 1; i < nargs; i++)
    if (!used[i - 1] && EQ(args[i - 1], key)) {
      used[i - 1] = used[i] = true;
      return args[i];
    }
  return Qunbound;
}

DEFUN("make-hash-table", Fmake_hash_table, Smake_hash_table, 0, MANY, 0,
      "Create and return a new hash table.\n"
      ":test TEST -- `eq', `eql' (the default), `equal' or a name given to\n"
      "`define-hash-table-test'.\n"
      ":size SIZE -- a hint of how many entries it will hold (default 0).\n"
      ":weakness WEAK -- nil, `key', `value', `key-or-value', `key-and-value'\n"
      "or t (the same as `key-and-value'): entries whose key or value is\n"
      "otherwise unreachable may be removed by the collector.\n"
      ":purecopy FLAG -- non-nil lets `purecopy' copy the table.\n"
      ":rehash-size and :rehash-threshold are accepted and ignored.\n"
      "\n"
      "(fn &key TEST SIZE WEAKNESS PURECOPY)")
(ptrdiff_t nargs, lisp_object *args) {
  USE_SAFE_ALLOCA;
  bool *used = static_cast<bool *>(SAFE_ALLOCA(nargs));
  std::memset(used, 0, nargs);

  const hash_table_test *test = &hashtest_eql;
  lisp_object name = get_key_arg(QCtest, nargs, args, used);
  if (!BASE_EQ(name, Qunbound)) {
    name = strip_symbol(name);
    test = EQ(name, Qeq)      ? &hashtest_eq
           : EQ(name, Qeql)   ? &hashtest_eql
           : EQ(name, Qequal) ? &hashtest_equal
                              : get_hash_table_user_test(name);
  }
  lisp_object purecopy = get_key_arg(QCpurecopy, nargs, args, used);
  bool pure = !BASE_EQ(purecopy, Qunbound) && !NILP(purecopy);

  lisp_object size_arg = get_key_arg(QCsize, nargs, args, used);
  intmax_t size = 0;
  if (FIXNATP(size_arg))
    size = XFIXNUM(size_arg);
  else if (!BASE_EQ(size_arg, Qunbound) && !NILP(size_arg))
    signal_hash_error("Invalid hash table size", size_arg);

  lisp_object weak_arg = get_key_arg(QCweakness, nargs, args, used);
  hash_table_weakness weak = Weak_None;
  if (BASE_EQ(weak_arg, Qunbound) || NILP(weak_arg))
    weak = Weak_None;
  else if (EQ(weak_arg, Qkey))
    weak = Weak_Key;
  else if (EQ(weak_arg, Qvalue))
    weak = Weak_Value;
  else if (EQ(weak_arg, Qkey_or_value))
    weak = Weak_Key_Or_Value;
  else if (EQ(weak_arg, Qt) || EQ(weak_arg, Qkey_and_value))
    weak = Weak_Key_And_Value;
  else
    signal_hash_error("Invalid hash table weakness", weak_arg);

  get_key_arg(QCrehash_size, nargs, args, used);
  get_key_arg(QCrehash_threshold, nargs, args, used);
  for (ptrdiff_t i = 0; i < nargs; i++)
    if (!used[i]) signal_hash_error("Invalid argument list", args[i]);
  SAFE_FREE();
  return make_hash_table(test, size, weak, pure);
}

DEFUN("gethash", Fgethash, Sgethash, 2, 3, 0,
      "Return the value of KEY in TABLE, or DFLT when KEY has no entry.")
(lisp_object key, lisp_object table, lisp_object dflt) {
  lisp_hash_table *h = check_hash_table(table);
  ptrdiff_t i = hash_lookup(h, key);
  return i >= 0 ? HASH_VALUE(h, i) : dflt;
}

DEFUN("puthash", Fputhash, Sputhash, 3, 3, 0,
      "Store VALUE under KEY in TABLE, replacing any value KEY had; return VALUE.")
(lisp_object key, lisp_object value, lisp_object table) {
  lisp_hash_table *h = check_mutable_hash_table(table);
  uint32_t hash;
  ptrdiff_t i = hash_lookup_get_hash(h, key, &hash);
  if (i >= 0)
    set_hash_value_slot(h, i, value);
  else
    hash_put(h, key, value, hash);
  return value;
}

DEFUN("remhash", Fremhash, Sremhash, 2, 2, 0,
      "Remove the entry of KEY from TABLE, if there is one; return nil.")
(lisp_object key, lisp_object table) {
  hash_remove_from_table(check_mutable_hash_table(table), key);
  return Qnil;
}

DEFUN("clrhash", Fclrhash, Sclrhash, 1, 1, 0,
      "Remove every entry of TABLE, keeping its capacity; return TABLE.")
(lisp_object table) {
  lisp_hash_table *h = check_mutable_hash_table(table);
  if (h->count > 0) {
    ptrdiff_t size = h->table_size;
    chain_free_entries(h->next, 0, size);
    for (ptrdiff_t i = 0; i < size; i++) {
      h->key_and_value[2 * i] = HASH_UNUSED_ENTRY_KEY;
      h->key_and_value[2 * i + 1] = Qnil;
    }
    for (ptrdiff_t b = 0; b < hash_table_index_size(h); b++) h->index[b] = -1;
    h->next_free = 0;
    h->count = 0;
  }
  return table;
}

DEFUN("maphash", Fmaphash, Smaphash, 2, 2, 0,
      "Call FUNCTION with the key and value of each entry of TABLE; return nil.\n"
      "FUNCTION may change TABLE; entries it adds may or may not be visited.")
(lisp_object function, lisp_object table) {
  lisp_hash_table *h = check_hash_table(table);
  for (ptrdiff_t i = 0; i < h->table_size; i++) {  // size and arrays are read afresh each step
    lisp_object key = HASH_KEY(h, i);
    if (hash_unused_entry_key_p(key)) continue;
    lisp_object args[] = {function, key, HASH_VALUE(h, i)};
    Ffuncall(3, args);
  }
  return Qnil;
}

DEFUN("copy-hash-table", Fcopy_hash_table, Scopy_hash_table, 1, 1, 0,
      "Return a new mutable hash table with the entries of TABLE; keys and\n"
      "values are shared, the table's own storage is not.")
(lisp_object table) {
  lisp_hash_table *h1 = check_hash_table(table);
  lisp_hash_table *h2 = allocate_hash_table(h1->test, hash_weakness(h1), hash_purecopy(h1));
  ptrdiff_t size = h1->table_size;
  if (size > 0) {
    table_arrays a = allocate_table_arrays(size, h1->index_bits);
    std::memcpy(a.key_and_value, h1->key_and_value, 2 * size * sizeof(lisp_object));
    std::memcpy(a.hash, h1->hash, size * sizeof(uint32_t));
    std::memcpy(a.next, h1->next, size * sizeof(int32_t));
    std::memcpy(a.index, h1->index, size_t(index_bytes(h1->index_bits)));
    install_table_arrays(h2, size, h1->index_bits, a);
  }
  h2->count = h1->count;
  h2->next_free = h1->next_free;
  set_hash_frozen_test(h2, hash_frozen_test(h1));
  return make_lisp_hash_table(h2);
}

DEFUN("hash-table-count", Fhash_table_count, Shash_table_count, 1, 1, 0,
      "Return the number of entries in TABLE.")
(lisp_object table) { return make_fixnum(check_hash_table(table)->count); }

DEFUN("hash-table-size", Fhash_table_size, Shash_table_size, 1, 1, 0,
      "Return the number of entries TABLE can hold before it grows.")
(lisp_object table) { return make_fixnum(check_hash_table(table)->table_size); }

DEFUN("hash-table-test", Fhash_table_test, Shash_table_test, 1, 1, 0,
      "Return the name of the test of TABLE.")
(lisp_object table) { return check_hash_table(table)->test->name; }

DEFUN("hash-table-weakness", Fhash_table_weakness, Shash_table_weakness, 1, 1, 0,
      "Return the weakness of TABLE: nil, `key', `value', `key-or-value' or `key-and-value'.")
(lisp_object table) { return hash_table_weakness_symbol(hash_weakness(check_hash_table(table))); }

DEFUN("hash-table-rehash-size", Fhash_table_rehash_size, Shash_table_rehash_size, 1, 1, 0,
      "Return 1.5; kept for old callers, tables grow on their own.")
(lisp_object table) {
  check_hash_table(table);
  return make_float(1.5);
}

DEFUN("hash-table-rehash-threshold", Fhash_table_rehash_threshold, Shash_table_rehash_threshold, 1, 1, 0,
      "Return 0.8125; kept for old callers, tables grow on their own.")
(lisp_object table) {
  check_hash_table(table);
  return make_float(0.8125);
}

DEFUN("hash-table-p", Fhash_table_p, Shash_table_p, 1, 1, 0, "Return t if OBJ is a hash table.")
(lisp_object obj) { return HASH_TABLE_P(obj) ? Qt : Qnil; }

DEFUN("define-hash-table-test", Fdefine_hash_table_test, Sdefine_hash_table_test, 3, 3, 0,
      "Define NAME as a hash table test: TEST compares two keys and returns\n"
      "non-nil for the same key, HASH gives a key's hash code (keys that TEST\n"
      "finds the same must get the same code).  Returns (TEST HASH).")
(lisp_object name, lisp_object test, lisp_object hash) {
  return Fput(name, Qhash_table_test, list2(test, hash));
}

// A list built front to back.
struct list_builder {
  lisp_object head = Qnil, tail = Qnil;
  void add(lisp_object x) {
    lisp_object cell = Fcons(x, Qnil);
    if (NILP(tail))
      head = cell;
    else
      XSETCDR(tail, cell);
    tail = cell;
  }
};

DEFUN("internal--hash-table-histogram", Finternal__hash_table_histogram, Sinternal__hash_table_histogram, 1, 1, 0,
      "Return (LENGTH . BUCKETS) for each chain length of TABLE that occurs,\n"
      "by increasing LENGTH; empty buckets are not counted.")
(lisp_object table) {
  lisp_hash_table *h = check_hash_table(table);
  ptrdiff_t size = h->table_size;
  USE_SAFE_ALLOCA;
  auto *freq = static_cast<ptrdiff_t *>(SAFE_ALLOCA(size * sizeof(ptrdiff_t)));
  for (ptrdiff_t i = 0; i < size; i++) freq[i] = 0;
  for (ptrdiff_t b = 0; b < hash_table_index_size(h); b++) {
    ptrdiff_t len = 0;
    for (ptrdiff_t i = h->index[b]; i >= 0; i = h->next[i]) len++;
    if (len > 0) freq[len - 1]++;
  }
  list_builder result;
  for (ptrdiff_t i = 0; i < size; i++)
    if (freq[i]) result.add(Fcons(make_fixnum(i + 1), make_fixnum(freq[i])));
  SAFE_FREE();
  return result.head;
}

DEFUN("internal--hash-table-buckets", Finternal__hash_table_buckets, Sinternal__hash_table_buckets, 1, 1, 0,
      "Return, in bucket order, a list of (KEY . HASH) for the entries of each\n"
      "non-empty bucket of TABLE, in chain order.")
(lisp_object table) {
  lisp_hash_table *h = check_hash_table(table);
  list_builder buckets;
  for (ptrdiff_t b = 0; b < hash_table_index_size(h); b++) {
    if (h->index[b] < 0) continue;
    list_builder chain;
    for (ptrdiff_t i = h->index[b]; i >= 0; i = h->next[i])
      chain.add(Fcons(HASH_KEY(h, i), make_fixnum(h->hash[i])));
    buckets.add(chain.head);
  }
  return buckets.head;
}

DEFUN("internal--hash-table-index-size", Finternal__hash_table_index_size, Sinternal__hash_table_index_size, 1, 1,
      0, "Return the number of buckets of TABLE.")
(lisp_object table) { return make_fixnum(hash_table_index_size(check_hash_table(table))); }

// --- Features ---------------------------------------------------------------------

DEFUN("featurep", Ffeaturep, Sfeaturep, 1, 2, 0,
      "Return t if FEATURE is present, and SUBFEATURE too when it is given.")
(lisp_object feature, lisp_object subfeature) {
  CHECK_SYMBOL(feature);
  lisp_object present = Fmemq(feature, Vfeatures);
  if (!NILP(present) && !NILP(subfeature)) present = Fmember(subfeature, Fget(feature, Qsubfeatures));
  return NILP(present) ? Qnil : Qt;
}

DEFUN("provide", Fprovide, Sprovide, 1, 2, 0,
      "Announce that FEATURE is present, with the list SUBFEATURES.\n"
      "Then run the forms `after-load-alist' holds for FEATURE.")
(lisp_object feature, lisp_object subfeatures) {
  CHECK_SYMBOL(feature);
  CHECK_LIST(subfeatures);
  if (!NILP(Vautoload_queue)) Vautoload_queue = Fcons(Fcons(make_fixnum(0), Vfeatures), Vautoload_queue);
  if (NILP(Fmemq(feature, Vfeatures))) Vfeatures = Fcons(feature, Vfeatures);
  if (!NILP(subfeatures)) Fput(feature, Qsubfeatures, subfeatures);
  if (initialized) {
    lisp_object loads = find_symbol_value(Qcurrent_load_list);
    if (!BASE_EQ(loads, Qunbound)) Fset(Qcurrent_load_list, Fcons(Fcons(Qprovide, feature), loads));
  }
  lisp_object after = find_symbol_value(Qafter_load_alist);
  lisp_object forms = BASE_EQ(after, Qunbound) ? Qnil : Fassq(feature, after);
  if (CONSP(forms))
    for (lisp_object tail = XCDR(forms); CONSP(tail); tail = XCDR(tail)) call0(XCAR(tail));
  return feature;
}

void syms_of_fns() {
  DEFSYM(Qcircular_list, "circular-list");
  DEFSYM(Qplistp, "plistp");
  DEFSYM(Qeq, "eq");
  DEFSYM(Qsequencep, "sequencep");
  DEFSYM(Qsubfeatures, "subfeatures");
  DEFSYM(Qprovide, "provide");
  DEFSYM(Qafter_load_alist, "after-load-alist");
  DEFSYM(Qfeatures, "features");
  DEFSYM(Qrerid, "rerid");

  DEFVAR_LISP("features", Vfeatures,
              "The list of symbols of the features present, newest first.\n"
              "`provide' adds to it and `featurep' looks in it.");
  Vfeatures = list1(Qrerid);
  // Lexically bindable, although built in.
  set_sym_declared_special(XSYMBOL(Qfeatures), false);

  DEFVAR_LISP("overriding-plist-environment", Voverriding_plist_environment,
              "Alist of (SYMBOL . PLIST) whose PLIST `get' consults before SYMBOL's own.");
  Voverriding_plist_environment = Qnil;

  defsubr(&Smemq);
  defsubr(&Sassq);
  defsubr(&Sdelq);
  defsubr(&Splist_get);
  defsubr(&Splist_put);
  defsubr(&Splist_member);
  defsubr(&Sget);
  defsubr(&Sput);
  defsubr(&Slength);
  defsubr(&Snthcdr);
  defsubr(&Snth);
  defsubr(&Smember);
  defsubr(&Sfeaturep);
  defsubr(&Sprovide);

  DEFSYM(Qeql, "eql");
  DEFSYM(Qequal, "equal");
  DEFSYM(Qtype_mismatch, "type-mismatch");
  defsubr(&Seql);
  defsubr(&Sequal);
  defsubr(&Sequal_including_properties);
  defsubr(&Svaluelt);
  defsubr(&Ssxhash_eq);
  defsubr(&Ssxhash_eql);
  defsubr(&Ssxhash_equal);
  defsubr(&Ssxhash_equal_including_properties);

  DEFSYM(Qhash_table_p, "hash-table-p");
  DEFSYM(Qhash_table_test, "hash-table-test");
  DEFSYM(QCtest, ":test");
  DEFSYM(QCsize, ":size");
  DEFSYM(QCweakness, ":weakness");
  DEFSYM(QCpurecopy, ":purecopy");
  DEFSYM(QCrehash_size, ":rehash-size");
  DEFSYM(QCrehash_threshold, ":rehash-threshold");
  DEFSYM(Qkey, "key");
  DEFSYM(Qvalue, "value");
  DEFSYM(Qkey_or_value, "key-or-value");
  DEFSYM(Qkey_and_value, "key-and-value");
  defsubr(&Smake_hash_table);
  defsubr(&Sgethash);
  defsubr(&Sputhash);
  defsubr(&Sremhash);
  defsubr(&Sclrhash);
  defsubr(&Smaphash);
  defsubr(&Scopy_hash_table);
  defsubr(&Shash_table_count);
  defsubr(&Shash_table_size);
  defsubr(&Shash_table_test);
  defsubr(&Shash_table_weakness);
  defsubr(&Shash_table_rehash_size);
  defsubr(&Shash_table_rehash_threshold);
  defsubr(&Shash_table_p);
  defsubr(&Sdefine_hash_table_test);
  defsubr(&Sinternal__hash_table_histogram);
  defsubr(&Sinternal__hash_table_buckets);
  defsubr(&Sinternal__hash_table_index_size);
}
