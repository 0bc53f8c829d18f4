// The core Lisp library: lists and other sequences (lengths, indexing,
// membership, association, deletion, joining, mapping), strings and their
// index translation, property lists, equality, ordering and hashing of
// values, hash tables, features and `require', and a few system queries.

#include "fns.h"

#include <langinfo.h>

#include <cmath>
#include <cstdlib>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "coding.h"
#include "composite.h"
#include "data.h"
#include "eval.h"
#include "filevercmp.h"
#include "intervals.h"
#include "message.h"
#include "rerid.h"
#include "sysdep.h"

// Signals `circular-list' with TAIL as its data. The walks below that test step_checked come here
// as soon as a cycle is reported, so a circular argument ends in a signal and not in an endless
// loop. Control does not come back, which is why callers have no return after the call.
void circular_list(lisp_object tail) { xsignal1(Qcircular_list, tail); }

// --- The string hash ----------------------------------------------------------

uint64_t hash_string(const char *ptr, ptrdiff_t len) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(ptr);
  // A string shorter than 8 bytes goes whole into one 64-bit word, in pieces of 4, 2 and 1 bytes.
  // Seven bytes fill 56 bits, so no shift drops anything. The pieces are copied with memcpy
  // because P may be unaligned, and they are read in the machine's byte order, so the codes differ
  // between machines of different endianness.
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
    // The length is mixed in because the packed word alone is ambiguous: the empty string and a
    // string of one zero byte both give t = 0 and are told apart by 0 and 1 here.
    return sxhash_combine(uint64_t(len), t);
  }
  uint64_t h = uint64_t(len);
  // Below 72 bytes the step is 8 and the samples touch, so the whole string counts. At 100 bytes
  // the step is 12 and the samples start at 0, 12, ... 84, which is eight of them; the bytes
  // between samples are not looked at.
  ptrdiff_t step = len / 8 > 8 ? len / 8 : 8;  // about 8 samples however long the string
  for (ptrdiff_t i = 0; len - i >= 8; i += step) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = sxhash_combine(h, w);
  }
  // The last 8 bytes count in their own right, overlapping a sample where need be: 20 bytes give
  // samples at 0 and 8 and then this one at 12. Long strings that differ only between samples
  // share a code, so equal codes do not prove equal strings and a table still has to compare the
  // keys.
  uint64_t last;
  std::memcpy(&last, p + len - 8, 8);
  return sxhash_combine(h, last);
}

// --- Membership and association -----------------------------------------------

DEFUN("memq", Fmemq, Smemq, 2, 2, 0,
      "Return the first tail of LIST whose car is `eq' to ELT, or nil.")
(lisp_object elt, lisp_object list) {
  // The walk moves a copy, so that LIST still names the whole argument when the end of the walk
  // has to be reported.
  lisp_object tail = list;
  FOR_EACH_TAIL(tail) {
    if (EQ(XCAR(tail), elt)) return tail;
  }
  // Reached only when nothing matched. A dotted list is therefore an error only if the search ran
  // to its end; a match found earlier is returned without looking at what follows it. The other
  // list searches here follow the same pattern.
  CHECK_LIST_END(tail, list);
  return Qnil;
}

DEFUN("assq", Fassq, Sassq, 2, 2, 0,
      "Return the first cons in ALIST whose car is `eq' to KEY, or nil.\n"
      "Elements that are not conses are skipped.")
(lisp_object key, lisp_object alist) {
  lisp_object tail = alist;
  FOR_EACH_TAIL(tail) {
    // The CONSP test has to come first, since XCAR of a non-cons element would read a word that is
    // not a car.
    if (CONSP(XCAR(tail)) && EQ(XCAR(XCAR(tail)), key)) return XCAR(tail);
  }
  CHECK_LIST_END(tail, alist);
  return Qnil;
}

// Like `assq' but without quitting, cycle detection or type checks on the spine. LIST must be a
// proper list: the loop stops at nil alone, so a dotted tail would be taken for a cons and a cycle
// without KEY would never end. Elements that are not conses are still skipped.
lisp_object assq_no_quit(lisp_object key, lisp_object list) {
  for (; !NILP(list); list = XCDR(list))
    if (CONSP(XCAR(list)) && EQ(XCAR(XCAR(list)), key)) return XCAR(list);
  return Qnil;
}

DEFUN("delq", Fdelq, Sdelq, 2, 2, 0,
      "Remove every element `eq' to ELT from LIST by relinking it, and return\n"
      "the result, which may start later than LIST did.")
(lisp_object elt, lisp_object list) {
  // PREV is the last cons kept, nil while none has been. Removing `a' from (a a b a) first moves
  // LIST to (a b a) and then to (b a), keeps b as PREV, and at the final a sets b's cdr to nil,
  // giving (b). Callers must use the returned list, because a variable that still holds the old
  // head keeps the removed conses.
  lisp_object prev = Qnil, tail = list;
  FOR_EACH_TAIL(tail) {
    if (EQ(XCAR(tail), elt)) {
      // With nothing kept yet there is no cons to relink, so the head itself moves on. A removed
      // cons keeps its own cdr, which is what lets the walk continue from it.
      if (NILP(prev))
        list = XCDR(tail);
      else
        Fsetcdr(prev, XCDR(tail));
    } else
      prev = tail;
  }
  CHECK_LIST_END(tail, list);
  return list;
}

// --- Property lists -------------------------------------------------------------

// Does KEY match PROP: eq, or PREDICATE (non-nil) says so.
static bool plist_key_matches(lisp_object key, lisp_object prop, lisp_object predicate) {
  // `eq' is tried first whatever the predicate, so a predicate is not called for identical keys
  // and cannot deny such a match. A nil predicate, or the symbol `eq' itself, then ends the test
  // without a funcall.
  if (EQ(key, prop)) return true;
  if (NILP(predicate) || EQ(predicate, Qeq)) return false;
  // The predicate gets the key found in the list first and the property sought second; one that is
  // not symmetric depends on this order.
  lisp_object args[] = {predicate, key, prop};
  return !NILP(Ffuncall(3, args));
}

// plist-get, plist-put and plist-member with PREDICATE comparing keys (nil: eq).
static lisp_object plist_get_1(lisp_object plist, lisp_object prop, lisp_object predicate) {
  tail_walk walk{plist};
  // Both the key cell and its value cell must be conses. A last key without a value is thus not
  // looked at, and a dotted end or a value that is not a list just ends the search with nil.
  for (lisp_object tail = plist; CONSP(tail) && CONSP(XCDR(tail));) {
    if (plist_key_matches(XCAR(tail), prop, predicate)) return XCAR(XCDR(tail));
    tail = XCDR(XCDR(tail));
    if (walk.step(tail)) break;  // circular: the search just ends
  }
  return Qnil;
}

// Shared by the native plist_put and the Lisp primitive. A key that is found has its value cell
// overwritten and the same list comes back; otherwise a new pair goes after the last value cell.
// Since a nil PLIST has no cell to hang the pair on, the result is then a new list, and callers
// must store what is returned.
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
    if (walk.step_checked(tail)) circular_list(tail);
  }
  // The shape is checked before anything is allocated or linked, so a malformed list is reported
  // unchanged. For (a 1 b) the loop stops at the cell of b, which is not nil, and the error is
  // raised.
  if (!NILP(tail)) wrong_type_argument(Qplistp, plist);  // odd count, dotted or not a list
  lisp_object pair = list2(prop, val);
  if (NILP(last_value_cell)) return pair;
  // For (a 1 b 2) and a new key c with value 3, LAST_VALUE_CELL is the cons holding 2; its cdr
  // becomes (c 3) and the list reads (a 1 b 2 c 3).
  XSETCDR(last_value_cell, pair);
  return plist;
}

static lisp_object plist_member_1(lisp_object plist, lisp_object prop, lisp_object predicate) {
  tail_walk walk{plist};
  lisp_object tail = plist;
  for (;;) {
    if (!CONSP(tail)) break;
    // The key is compared before its value cell is examined, so a key at the very end with no
    // value is still found: searching (a 1 b) for b gives (b). Searching it for c runs off the end
    // and gives nil, while (a 1 . 5) signals `plistp'.
    if (plist_key_matches(XCAR(tail), prop, predicate)) return tail;
    lisp_object value_cell = XCDR(tail);
    if (!CONSP(value_cell)) {
      tail = value_cell;  // nil here is a plist ending after a key: no match
      break;
    }
    tail = XCDR(value_cell);
    if (walk.step_checked(tail)) circular_list(tail);
  }
  if (!NILP(tail)) wrong_type_argument(Qplistp, plist);
  return Qnil;
}

// The native entry points compare keys by `eq' alone, so they call no Lisp predicate.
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
  // A nil found in the overriding plist counts as absent and the search falls through to the
  // symbol's own list. An override can therefore replace a property but cannot hide one by giving
  // it nil. A symbol without an entry makes the assq result nil, for which CDR_SAFE gives an empty
  // plist.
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
  // The result is stored back because the first property of a symbol creates its list. Only the
  // symbol's own plist changes: while an overriding plist holds a non-nil value for the same
  // property, `get' goes on returning that one.
  s->plist = plist_put(s->plist, propname, value);
  return value;
}

// --- Lengths and indexing -------------------------------------------------------

ptrdiff_t list_length(lisp_object list) {
  ptrdiff_t n = 0;
  lisp_object tail = list;
  FOR_EACH_TAIL(tail) n++;
  // The object that ended the walk is passed as the culprit too, so for a dotted list the error
  // names its last cdr and not the whole list.
  CHECK_LIST_END(tail, tail);
  return n;
}

DEFUN("length", Flength, Slength, 1, 1, 0,
      "Return the length of SEQUENCE: a list, string, vector, bool-vector, record\n"
      "or closure.  A char-table has the length of the character range.")
(lisp_object sequence) {
  // nil is tested before the conses because it is the empty list although its type is a symbol. A
  // char-table answers with a constant, not with the number of its slots. Anything that falls
  // through all the tests is reported as not being a sequence.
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
      "Return the tail of LIST that follows its first N elements.\n"
      "A negative N gives LIST; on a circular list the count wraps around the cycle.")
(lisp_object n, lisp_object list) {
  CHECK_INTEGER(n);
  lisp_object tail = list;
  // Small counts take a plain loop: at most 127 steps end soon even on a cycle, so the cost of
  // cycle detection is saved. The test also lets zero and negative fixnums through, for which the
  // loop does nothing and LIST comes back as it is.
  if (FIXNUMP(n) && XFIXNUM(n) <= 127) {
    for (intmax_t k = XFIXNUM(n); k > 0; k--) {
      // The check comes before each step, not after the last one. So for (a . 5) a count of 1
      // returns 5, while a count of 2 finds 5 where a cons is needed and signals; for a proper
      // list running out gives nil.
      if (!CONSP(tail)) {
        CHECK_LIST_END(tail, list);
        return Qnil;
      }
      tail = XCDR(tail);
    }
    return tail;
  }
  // A negative fixnum has already been answered by the short path, so in practice this line
  // catches negative bignums. They must not reach the loop below, where every bignum is treated as
  // a large positive count.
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
      maybe_quit();
    }
    // Once the walk reports a cycle, whole laps can be left out. With N = 1000, a cycle of 3 and
    // the report after 5 steps, 995 steps remain; 995 mod 3 is 2, so two more steps reach the
    // answer.
    if (walk.step(tail)) {
      // TAIL is on the cycle: measure it and skip whole laps.
      intmax_t cycle = 1;
      // TAIL lies on the cycle here, so going round until it turns up again counts the conses of
      // one lap. The count starts at 1 for TAIL itself.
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
  // Past the end nthcdr gives nil and so does this. A non-nil atom can also come back, as for
  // element 1 of (a . 5), and is refused by the list check before its car would be read.
  if (NILP(tail)) return Qnil;
  CHECK_LIST(tail);
  return XCAR(tail);
}

// --- Membership by equal --------------------------------------------------------

DEFUN("member", Fmember, Smember, 2, 2, 0,
      "Return the first tail of LIST whose car is `equal' to ELT, or nil.")
(lisp_object elt, lisp_object list) {
  lisp_object tail = list;
  // When ELT is of a kind for which `equal' amounts to `eq', the walk compares words and saves a
  // call of Fequal for each element.
  if (eq_comparable_value(elt)) {
    FOR_EACH_TAIL(tail) if (EQ(XCAR(tail), elt)) return tail;
  } else {
    FOR_EACH_TAIL(tail) if (!NILP(Fequal(elt, XCAR(tail)))) return tail;
  }
  CHECK_LIST_END(tail, list);
  return Qnil;
}

// --- Bounded lengths and safe walks ------------------------------------------------

DEFUN("safe-length", Fsafe_length, Ssafe_length, 1, 1, 0,
      "Return the number of conses of LIST that can be walked: a dotted list\n"
      "stops at its last cons, a circular one once the cycle is seen.  Never signals.")
(lisp_object list) {
  intptr_t len = 0;
  // The safe walk moves the parameter itself and ends quietly at a dotted tail or on a cycle, so
  // nothing is left to check afterwards.
  FOR_EACH_TAIL_SAFE(list) len++;
  return make_fixnum(len);
}

DEFUN("proper-list-p", Fproper_list_p, Sproper_list_p, 1, 1, 0,
      "Return the length of OBJECT if it is a proper list, else nil.\n"
      "Dotted and circular lists and non-lists are not proper; nil is, of length 0.")
(lisp_object object) {
  intptr_t len = 0;
  tail_walk walk{object};
  lisp_object tail = object;
  while (CONSP(tail)) {
    // The mask makes the quit check run once in 65536 conses, which keeps a very long list
    // interruptible at little cost.
    if ((++len & 0xffff) == 0) maybe_quit();
    tail = XCDR(tail);
    if (walk.step(tail)) return Qnil;
  }
  // The loop ends at the first object that is not a cons. It is nil for a proper list and for nil
  // itself, where LEN is still 0; any other atom means a dotted list or no list at all.
  return NILP(tail) ? make_fixnum(len) : Qnil;
}

// Conses of LIST counted until BOUND are found.  A small bound limits the
// walk even on a cycle; a larger one needs the checked walk.
static intmax_t list_length_up_to(lisp_object list, intmax_t bound) {
  intmax_t n = 0;
  lisp_object tail = list;
  // A result equal to BOUND means at least that many conses. Whatever the walk ends on is accepted
  // without an error, so a dotted list counts its conses here, and a zero or negative bound gives
  // 0.
  if (bound < 65535) {
    for (; n < bound && CONSP(tail); tail = XCDR(tail)) n++;
    return n;
  }
  for (tail_walk walk{tail}; n < bound && CONSP(tail);) {
    n++;
    tail = XCDR(tail);
    if (walk.step_checked(tail)) circular_list(tail);
  }
  return n;
}

enum class length_relation { less, greater, equal };

// Compares a length with LENGTH without measuring a long list in full. Everything but a cons goes
// through Flength, which answers at once from a stored size; a list is counted by
// list_length_up_to just far enough to decide the question.
static lisp_object length_compare(lisp_object sequence, lisp_object length, length_relation rel) {
  CHECK_FIXNUM(length);
  intmax_t len = XFIXNUM(length);
  // No length is negative, so `length=' can answer before it looks at SEQUENCE. This also keeps
  // BOUND at 1 or more for the equality test below.
  if (rel == length_relation::equal && len < 0) return Qnil;
  if (!CONSP(sequence)) {
    intmax_t n = XFIXNUM(Flength(sequence));
    bool r = rel == length_relation::less ? n < len : rel == length_relation::greater ? n > len : n == len;
    return r ? Qt : Qnil;
  }
  // To tell "more than LEN" or "exactly LEN" one cons beyond LEN has to be seen. For a list of 3
  // and LENGTH 2 the bound is 3 and n is 3: `length>' holds as 3 >= 3, and `length=' fails as 3
  // differs from 2. LEN + 1 cannot overflow, because a fixnum has fewer bits than intmax_t.
  intmax_t bound = rel == length_relation::less ? len : len + 1;
  intmax_t n = list_length_up_to(sequence, bound);
  bool r = rel == length_relation::less ? n < bound : rel == length_relation::greater ? n >= bound : n == bound - 1;
  return r ? Qt : Qnil;
}

DEFUN("length<", Flength_less, Slength_less, 2, 2, 0,
      "Return t if SEQUENCE has fewer than LENGTH elements.\n"
      "A list is walked no further than LENGTH conses.")
(lisp_object sequence, lisp_object length) { return length_compare(sequence, length, length_relation::less); }

DEFUN("length>", Flength_greater, Slength_greater, 2, 2, 0,
      "Return t if SEQUENCE has more than LENGTH elements.\n"
      "A list is walked no further than LENGTH + 1 conses.")
(lisp_object sequence, lisp_object length) { return length_compare(sequence, length, length_relation::greater); }

DEFUN("length=", Flength_equal, Slength_equal, 2, 2, 0,
      "Return t if SEQUENCE has exactly LENGTH elements.\n"
      "A list is walked no further than LENGTH + 1 conses.")
(lisp_object sequence, lisp_object length) { return length_compare(sequence, length, length_relation::equal); }

DEFUN("elt", Felt, Selt, 2, 2, 0,
      "Return element N of SEQUENCE, counting from 0: `nth' for a list,\n"
      "`aref' for a string, vector, char-table or bool-vector.")
(lisp_object sequence, lisp_object n) {
  if (CONSP(sequence) || NILP(sequence)) return Fnth(n, sequence);
  // Records and closures are turned away here although `length' accepts them. The check has to
  // precede Faref so that the error is about a sequence.
  if (!STRINGP(sequence) && !VECTORP(sequence) && !CHAR_TABLE_P(sequence) && !BOOL_VECTOR_P(sequence))
    wrong_type_argument(Qsequencep, sequence);
  return Faref(sequence, n);
}

// The count N of take and ntake: 0 for N <= 0, the largest fixnum for a
// positive bignum.
static intmax_t take_count(lisp_object n) {
  // Counts of zero and below collapse to 0, which both callers answer with nil before they look at
  // the list. A positive bignum becomes the largest fixnum, more conses than a list can have.
  if (FIXNUMP(n)) return XFIXNUM(n) > 0 ? XFIXNUM(n) : 0;
  CHECK_INTEGER(n);
  return mpz_sgn(bignum_val(n)) > 0 ? MOST_POSITIVE_FIXNUM : 0;
}

DEFUN("take", Ftake, Stake, 2, 2, 0,
      "Return a new list of the first N elements of LIST, or all of them if it\n"
      "has fewer.  N <= 0 gives nil.")
(lisp_object n, lisp_object list) {
  intmax_t m = take_count(n);
  if (m == 0) return Qnil;
  CHECK_LIST(list);
  list_builder result;
  // M counts down to the elements still wanted. A list that ends early leaves M above 0, and what
  // it ended on then decides between a short result and an error.
  for (; m > 0 && CONSP(list); m--, list = XCDR(list)) {
    result.add(XCAR(list));
    if ((m & 0xffff) == 0) maybe_quit();  // a huge N on a cycle
  }
  // With M at 0 the rest of LIST is not examined, so (take 1 '(a . 5)) gives (a). Only when
  // elements are still wanted does a dotted end signal.
  if (m > 0 && !NILP(list)) wrong_type_argument(Qlistp, list);
  return result.head;
}

DEFUN("ntake", Fntake, Sntake, 2, 2, 0,
      "Cut LIST after its first N elements, modifying it, and return it.\n"
      "A LIST of N or fewer elements is returned unchanged; N <= 0 gives nil.")
(lisp_object n, lisp_object list) {
  intmax_t m = take_count(n);
  if (m == 0) return Qnil;
  CHECK_LIST(list);
  lisp_object tail = list;
  // M - 1 steps lead to the last cons to keep. For N = 2 and (a b c) one step reaches the cons of
  // b, whose cdr is then cleared, leaving (a b).
  for (; m > 1 && CONSP(tail); m--) {
    tail = XCDR(tail);
    if ((m & 0xffff) == 0) maybe_quit();  // a huge N on a cycle
  }
  if (CONSP(tail)) {
    // A list of exactly N elements already ends here, so nothing is written to it.
    if (!NILP(XCDR(tail))) Fsetcdr(tail, Qnil);
  } else if (!NILP(tail))
    wrong_type_argument(Qlistp, list);
  return list;
}

// --- More membership and association ----------------------------------------------

DEFUN("memql", Fmemql, Smemql, 2, 2, 0,
      "Return the first tail of LIST whose car is `eql' to ELT, or nil.")
(lisp_object elt, lisp_object list) {
  // `eql' differs from `eq' just for floats and bignums, which are separate objects even when
  // their values agree; everything else is left to memq.
  if (!FLOATP(elt) && !BIGNUMP(elt)) return Fmemq(elt, list);
  lisp_object tail = list;
  FOR_EACH_TAIL(tail) {
    lisp_object x = XCAR(tail);
    if (FLOATP(elt) ? FLOATP(x) && same_float(elt, x) : BIGNUMP(x) && mpz_cmp(bignum_val(elt), bignum_val(x)) == 0)
      return tail;
  }
  CHECK_LIST_END(tail, list);
  return Qnil;
}

DEFUN("assoc", Fassoc, Sassoc, 2, 3, 0,
      "Return the first cons in ALIST whose car is `equal' to KEY, or nil.\n"
      "With TESTFN, the first for which (TESTFN CAR KEY) is non-nil.\n"
      "Elements that are not conses are skipped.")
(lisp_object key, lisp_object alist, lisp_object testfn) {
  // Without TESTFN a key that `equal' would compare by identity is handed to assq, which makes no
  // calls per element.
  if (NILP(testfn) && eq_comparable_value(key)) return Fassq(key, alist);
  lisp_object tail = alist;
  FOR_EACH_TAIL(tail) {
    lisp_object elt = XCAR(tail);
    if (!CONSP(elt)) continue;
    bool match;
    if (NILP(testfn))
      match = EQ(XCAR(elt), key) || !NILP(Fequal(XCAR(elt), key));
    else {
      // The test gets the element's car before KEY, the order promised to callers whose TESTFN is
      // not symmetric.
      lisp_object args[] = {testfn, XCAR(elt), key};
      match = !NILP(Ffuncall(3, args));
    }
    if (match) return elt;
  }
  CHECK_LIST_END(tail, alist);
  return Qnil;
}

DEFUN("rassq", Frassq, Srassq, 2, 2, 0,
      "Return the first cons in ALIST whose cdr is `eq' to KEY, or nil.")
(lisp_object key, lisp_object alist) {
  lisp_object tail = alist;
  FOR_EACH_TAIL(tail) {
    if (CONSP(XCAR(tail)) && EQ(XCDR(XCAR(tail)), key)) return XCAR(tail);
  }
  CHECK_LIST_END(tail, alist);
  return Qnil;
}

DEFUN("rassoc", Frassoc, Srassoc, 2, 2, 0,
      "Return the first cons in ALIST whose cdr is `equal' to KEY, or nil.")
(lisp_object key, lisp_object alist) {
  if (eq_comparable_value(key)) return Frassq(key, alist);
  lisp_object tail = alist;
  FOR_EACH_TAIL(tail) {
    lisp_object elt = XCAR(tail);
    if (CONSP(elt) && (EQ(XCDR(elt), key) || !NILP(Fequal(XCDR(elt), key)))) return elt;
  }
  CHECK_LIST_END(tail, alist);
  return Qnil;
}

// For callers that must not fail on a malformed list: a dotted tail or a cycle just ends the
// search with nil. Compare assq_no_quit, which needs a proper list.
lisp_object assq_no_signal(lisp_object key, lisp_object list) {
  FOR_EACH_TAIL_SAFE(list) {
    if (CONSP(XCAR(list)) && EQ(XCAR(XCAR(list)), key)) return XCAR(list);
  }
  return Qnil;
}

// Compares keys with equal_no_quit, so neither the walk nor the comparison can be interrupted. A
// dotted tail ends it, but there is no cycle detection: the caller must pass a list that ends.
lisp_object assoc_no_quit(lisp_object key, lisp_object list) {
  for (; CONSP(list); list = XCDR(list)) {
    lisp_object elt = XCAR(list);
    if (CONSP(elt) && (EQ(XCAR(elt), key) || equal_no_quit(XCAR(elt), key))) return elt;
  }
  return Qnil;
}

// --- Deletion, reversal and copying -----------------------------------------------

// The kept characters of STRING: those not equal to C.  SEQ itself when none goes.
static lisp_object string_without_char(lisp_object string, int c) {
  ptrdiff_t nbytes = SBYTES(string), nchars = SCHARS(string);
  const unsigned char *p = SDATA(string);
  USE_SAFE_ALLOCA;
  // The kept text cannot be longer than the whole, so NBYTES is room enough and the loop needs no
  // bounds test.
  auto *kept = static_cast<unsigned char *>(SAFE_ALLOCA(nbytes));
  ptrdiff_t kept_bytes = 0, kept_chars = 0;
  bool multibyte = STRING_MULTIBYTE(string);
  for (ptrdiff_t i = 0; i < nbytes;) {
    // A unibyte string is read byte by byte and each byte's own value is compared with C; a
    // multibyte one is decoded, and LEN takes the character's byte length so that it is copied
    // whole.
    int len = 1, ch = multibyte ? string_char_and_length(p + i, &len) : p[i];
    if (ch != c) {
      std::memcpy(kept + kept_bytes, p + i, size_t(len));
      kept_bytes += len;
      kept_chars++;
    }
    i += len;
  }
  // Comparing counts tells whether anything went. The original object is then returned, so the
  // result may be shared with the argument.
  lisp_object result = kept_chars == nchars ? string
                       : multibyte ? make_multibyte_string(reinterpret_cast<char *>(kept), kept_chars, kept_bytes)
                                   : make_unibyte_string(reinterpret_cast<char *>(kept), kept_bytes);
  SAFE_FREE();
  return result;
}

DEFUN("delete", Fdelete, Sdelete, 2, 2, 0,
      "Remove the elements `equal' to ELT from SEQ.\n"
      "A list is changed in place (the result may start later); a vector or\n"
      "string gives a new one without them, or SEQ itself when nothing is removed.\n"
      "From a string only a character ELT removes anything.")
(lisp_object elt, lisp_object seq) {
  if (NILP(seq)) return Qnil;
  if (CONSP(seq)) {
    lisp_object prev = Qnil, tail = seq;
    FOR_EACH_TAIL(tail) {
      if (!NILP(Fequal(elt, XCAR(tail)))) {
        // The same relinking as in delq, with PREV nil until the first element is kept. `equal' is
        // called with ELT first.
        if (NILP(prev))
          seq = XCDR(tail);
        else
          Fsetcdr(prev, XCDR(tail));
      } else
        prev = tail;
    }
    CHECK_LIST_END(tail, seq);
    return seq;
  }
  if (VECTORP(seq)) {
    ptrdiff_t n = ASIZE(seq), m = 0;
    USE_SAFE_ALLOCA;
    lisp_object *kept;
    SAFE_ALLOCA_LISP(kept, n);
    // Each element is tested once and the kept ones are gathered first, because the length of the
    // result is not known until the end. SEQ itself is not modified.
    for (ptrdiff_t i = 0; i < n; i++)
      if (NILP(Fequal(elt, AREF(seq, i)))) kept[m++] = AREF(seq, i);
    if (m != n) seq = Fvector(m, kept);
    SAFE_FREE();
    return seq;
  }
  if (STRINGP(seq)) return CHARACTERP(elt) ? string_without_char(seq, int(XFIXNUM(elt))) : seq;
  wrong_type_argument(Qsequencep, seq);
}

// A new bool-vector of the bits of BV in reverse order.
static lisp_object reversed_bool_vector(lisp_object bv) {
  intptr_t n = bool_vector_size(bv);
  lisp_object r = make_uninit_bool_vector(n);
  for (intptr_t i = 0; i < n; i++) bool_vector_set(r, n - 1 - i, bool_vector_bitref(bv, i));
  return r;
}

// A new string of the characters of STRING in reverse order.
static lisp_object reversed_string(lisp_object string) {
  ptrdiff_t nchars = SCHARS(string), nbytes = SBYTES(string);
  const unsigned char *from = SDATA(string);
  // Equal counts mean one byte per character, which holds for unibyte strings and for multibyte
  // ones that are all ASCII. The result of this branch is unibyte in both cases.
  if (nchars == nbytes) {  // one byte per character: reverse the bytes
    lisp_object r = make_uninit_string(nchars);
    for (ptrdiff_t i = 0; i < nbytes; i++) SDATA(r)[nbytes - 1 - i] = from[i];
    return r;
  }
  lisp_object r = make_uninit_multibyte_string(nchars, nbytes);
  // TO starts behind the last byte and moves down by the length of each character, so characters
  // change places while the bytes inside each stay in order: the bytes 61 C3 A9 become C3 A9 61.
  unsigned char *to = SDATA(r) + nbytes;
  for (ptrdiff_t i = 0; i < nbytes;) {
    int len = BYTES_BY_CHAR_HEAD(from[i]);
    to -= len;
    std::memcpy(to, from + i, size_t(len));
    i += len;
  }
  return r;
}

DEFUN("reverse", Freverse, Sreverse, 1, 1, 0,
      "Return a new sequence of the elements of SEQ in reverse order.\n"
      "SEQ may be a list, vector, bool-vector or string; text properties are not copied.")
(lisp_object seq) {
  if (NILP(seq)) return Qnil;
  if (CONSP(seq)) {
    lisp_object result = Qnil, tail = seq;
    // Consing at the front reverses by itself: the first element ends up last.
    FOR_EACH_TAIL(tail) result = Fcons(XCAR(tail), result);
    CHECK_LIST_END(tail, tail);
    return result;
  }
  if (VECTORP(seq)) {
    ptrdiff_t n = ASIZE(seq);
    lisp_object r = make_nil_vector(n);
    for (ptrdiff_t i = 0; i < n; i++) ASET(r, n - 1 - i, AREF(seq, i));
    return r;
  }
  if (BOOL_VECTOR_P(seq)) return reversed_bool_vector(seq);
  if (STRINGP(seq)) return reversed_string(seq);
  wrong_type_argument(Qsequencep, seq);
}

DEFUN("nreverse", Fnreverse, Snreverse, 1, 1, 0,
      "Reverse SEQ in place and return it: a list by relinking its conses, a\n"
      "vector or bool-vector by moving its elements.  A string gives a new\n"
      "reversed string, as `reverse' does.")
(lisp_object seq) {
  if (NILP(seq)) return Qnil;
  if (STRINGP(seq)) return Freverse(seq);
  if (CONSP(seq)) {
    // PREV is the part already reversed and TAIL the part still to do. NEXT must be fetched before
    // the cdr is overwritten, or the rest of the list would be lost. If an error is signalled, the
    // conses already passed stay relinked.
    lisp_object prev = Qnil, tail = seq;
    while (CONSP(tail)) {
      lisp_object next = XCDR(tail);
      if (BASE_EQ(next, seq)) circular_list(seq);  // reversing a cycle always comes back to the head
      Fsetcdr(tail, prev);
      prev = tail;
      tail = next;
    }
    CHECK_LIST_END(tail, seq);
    return prev;
  }
  if (VECTORP(seq)) {
    reverse_slice(XVECTOR(seq)->contents, XVECTOR(seq)->contents + ASIZE(seq));
    return seq;
  }
  if (BOOL_VECTOR_P(seq)) {
    // The two ends are swapped moving inwards. One bit has to be held in B, since the first store
    // destroys it; the middle bit of an odd length stays where it is.
    for (intptr_t i = 0, j = bool_vector_size(seq) - 1; i < j; i++, j--) {
      bool b = bool_vector_bitref(seq, i);
      bool_vector_set(seq, i, bool_vector_bitref(seq, j));
      bool_vector_set(seq, j, b);
    }
    return seq;
  }
  wrong_type_argument(Qarrayp, seq);
}

// A new string with the bytes, multibyteness and text properties of STRING.
static lisp_object copy_string(lisp_object string) {
  lisp_object copy = make_specified_string(SSDATA(string), SCHARS(string), SBYTES(string), STRING_MULTIBYTE(string));
  // Text properties live in an interval tree that refers back to its string. The tree is copied
  // and given the new string as its object before it is attached, so the two strings do not share
  // nodes.
  if (interval *tree = copy_intervals(string_intervals(string), 0, SCHARS(string))) {
    set_interval_object(tree, copy);
    set_string_intervals(copy, tree);
  }
  return copy;
}

DEFUN("copy-sequence", Fcopy_sequence, Scopy_sequence, 1, 1, 0,
      "Return a copy of the list, string, vector, bool-vector, record or char-table ARG.\n"
      "The elements are shared; a string's text properties are copied.")
(lisp_object arg) {
  if (NILP(arg)) return Qnil;
  if (CONSP(arg)) {
    list_builder copy;
    lisp_object tail = arg;
    FOR_EACH_TAIL(tail) copy.add(XCAR(tail));
    CHECK_LIST_END(tail, tail);
    return copy.head;
  }
  if (STRINGP(arg)) return copy_string(arg);
  if (VECTORP(arg)) return Fvector(ASIZE(arg), XVECTOR(arg)->contents);
  if (BOOL_VECTOR_P(arg)) {
    lisp_object copy = make_uninit_bool_vector(bool_vector_size(arg));
    // Whole 64-bit words are copied, including the unused bits of the last one, so the new vector
    // needs no initialisation before. Code that compares or hashes bool-vectors by words relies on
    // those bits being the same for the same contents.
    std::memcpy(bool_vector_uchar_data(copy), bool_vector_uchar_data(arg),
                size_t(bool_vector_words(bool_vector_size(arg))) * 8);
    return copy;
  }
  if (RECORDP(arg)) {
    int n = PVSIZE(arg);
    lisp_object copy = allocate_record(n);
    for (int i = 0; i < n; i++) ASET(copy, i, AREF(arg, i));
    return copy;
  }
  if (CHAR_TABLE_P(arg)) return copy_char_table(arg);
  wrong_type_argument(Qsequencep, arg);
}

DEFUN("copy-alist", Fcopy_alist, Scopy_alist, 1, 1, 0,
      "Return a copy of ALIST in which each element that is a cons is a new\n"
      "cons with the same car and cdr.")
(lisp_object alist) {
  CHECK_LIST(alist);
  // The spine is copied first, and what Fcopy_sequence returns is a proper list, so the loop after
  // it needs no checks. Only then are the cons elements of the new spine replaced; those of the
  // caller's alist stay as they were.
  alist = Fcopy_sequence(alist);
  for (lisp_object tail = alist; CONSP(tail); tail = XCDR(tail))
    if (CONSP(XCAR(tail))) XSETCAR(tail, Fcons(XCAR(XCAR(tail)), XCDR(XCAR(tail))));
  return alist;
}

// --- Joining ------------------------------------------------------------------------

DEFUN("nconc", Fnconc, Snconc, 0, MANY, 0,
      "Join the LISTS destructively: each one's last cdr is set to the next\n"
      "non-nil argument.  The last argument may be any object and is not changed.")
(ptrdiff_t nargs, lisp_object *args) {
  lisp_object val = Qnil;
  for (ptrdiff_t i = 0; i < nargs; i++) {
    lisp_object tem = args[i];
    // Empty arguments are passed over. If all before the last are nil, VAL is still nil when the
    // last is reached and the last argument itself is returned.
    if (NILP(tem)) continue;
    if (NILP(val)) val = tem;
    if (i + 1 == nargs) break;
    CHECK_CONS(tem);
    lisp_object last = tem;
    FOR_EACH_TAIL(tem) last = tem;  // a dotted tail is overwritten
    tem = args[i + 1];
    Fsetcdr(last, tem);
    // A nil next argument would break the chain, so its slot is given the end of the list so far.
    // For (a), nil, (b) the slot of nil gets the cons of a; the next round starts from there and
    // links (b) to it, giving (a b). The argument array is changed on the way.
    if (NILP(tem)) args[i + 1] = last;  // a later list is attached here
  }
  return val;
}

lisp_object nconc2(lisp_object a, lisp_object b) {
  lisp_object args[] = {a, b};
  return Fnconc(2, args);
}

// Call VISIT on each element of SEQ, an element source of append and vconcat:
// nil, a list (checked walk), a string's characters, a vector's or closure's
// slots, a bool-vector's bits as t or nil.  Anything else: sequencep.
template <typename F>
static void for_each_element(lisp_object seq, F visit) {
  if (NILP(seq)) return;
  if (CONSP(seq)) {
    lisp_object tail = seq;
    FOR_EACH_TAIL(tail) visit(XCAR(tail));
    CHECK_LIST_END(tail, tail);
  } else if (STRINGP(seq)) {
    // The data address is taken once for the whole string, so VISIT must not run Lisp code that
    // could change or move it. The visitors below collect, store or copy; mapcar1, which does call
    // Lisp, finds each character anew instead.
    const unsigned char *p = SDATA(seq);
    if (!STRING_MULTIBYTE(seq))
      for (ptrdiff_t i = 0; i < SBYTES(seq); i++) visit(make_fixnum(p[i]));
    else
      for (ptrdiff_t i = 0; i < SBYTES(seq);) {
        int len;
        int c = string_char_and_length(p + i, &len);
        visit(make_fixnum(c));
        i += len;
      }
  } else if (VECTORP(seq) || CLOSUREP(seq)) {
    // A closure is read slot by slot like a vector, but its slot count comes from the pseudovector
    // header.
    ptrdiff_t n = VECTORP(seq) ? ASIZE(seq) : PVSIZE(seq);
    for (ptrdiff_t i = 0; i < n; i++) visit(AREF(seq, i));
  } else if (BOOL_VECTOR_P(seq)) {
    for (intptr_t i = 0; i < bool_vector_size(seq); i++) visit(bool_vector_bitref(seq, i) ? Qt : Qnil);
  } else
    wrong_type_argument(Qsequencep, seq);
}

DEFUN("append", Fappend, Sappend, 0, MANY, 0,
      "Return a new list of the elements of all the arguments but the last,\n"
      "ending in the last argument itself, which may be any object.\n"
      "The others may be lists, strings, vectors, bool-vectors or closures.")
(ptrdiff_t nargs, lisp_object *args) {
  if (nargs == 0) return Qnil;
  list_builder result;
  for (ptrdiff_t i = 0; i < nargs - 1; i++) for_each_element(args[i], [&](lisp_object x) { result.add(x); });
  // No element was collected, so the last argument is returned as it is. With a single argument
  // this means that no copy is made.
  if (NILP(result.tail)) return args[nargs - 1];
  // The last argument becomes the tail without being copied or checked, so the result shares it
  // and is dotted when it is an atom.
  XSETCDR(result.tail, args[nargs - 1]);
  return result.head;
}

DEFUN("vconcat", Fvconcat, Svconcat, 0, MANY, 0,
      "Return a new vector of the elements of all the arguments, which may be\n"
      "lists, strings, vectors, bool-vectors or closures.")
(ptrdiff_t nargs, lisp_object *args) {
  intmax_t total = 0;
  // The sizes are added up first so that the vector can be allocated once, and filling it then
  // makes the same walk again. No Lisp function is called in between, so the counts still hold
  // when elements are stored through K.
  for (ptrdiff_t i = 0; i < nargs; i++) {
    lisp_object seq = args[i];
    intmax_t n = CONSP(seq)            ? list_length(seq)
                 : NILP(seq)           ? 0
                 : STRINGP(seq)        ? SCHARS(seq)
                 : VECTORP(seq)        ? ASIZE(seq)
                 : CLOSUREP(seq)       ? PVSIZE(seq)
                 : BOOL_VECTOR_P(seq) ? bool_vector_size(seq)
                                       : (wrong_type_argument(Qsequencep, seq), 0);
    // The limit is tested after each addition, so the sum cannot wrap round on its way to an
    // acceptable value.
    if (ckd_add(&total, total, n) || total > VECTOR_MAX_SLOTS) memory_full(SIZE_MAX);
  }
  lisp_object result = make_nil_vector(total);
  ptrdiff_t k = 0;
  for (ptrdiff_t i = 0; i < nargs; i++) for_each_element(args[i], [&](lisp_object x) { ASET(result, k++, x); });
  return result;
}

// The character elements of a list or vector argument of concat, checked.
template <typename F>
static void for_each_char(lisp_object seq, F visit) {
  // The check runs on every element before VISIT sees it. In concat a bad element is therefore
  // found in the counting pass, before the result string exists.
  for_each_element(seq, [&](lisp_object c) {
    CHECK_CHARACTER(c);
    visit(int(XFIXNUM(c)));
  });
}

// Where a string argument with text properties went in the result.
struct textprop_rec {
  ptrdiff_t argnum, from;
};

DEFUN("concat", Fconcat, Sconcat, 0, MANY, 0,
      "Return a new string of the characters of all the arguments, which may\n"
      "be strings, or lists and vectors of characters.  The text properties of\n"
      "string arguments are copied.")
(ptrdiff_t nargs, lisp_object *args) {
  // Sizes and kind.
  intmax_t nchars = 0, nbytes = 0, unibyte_high_bytes = 0;
  bool multibyte = false, some_unibyte = false;
  ptrdiff_t with_props = 0;
  for (ptrdiff_t i = 0; i < nargs; i++) {
    lisp_object arg = args[i];
    if (STRINGP(arg)) {
      intmax_t b = SBYTES(arg);
      // One multibyte string argument makes the whole result multibyte, even if its text is all
      // ASCII.
      if (STRING_MULTIBYTE(arg))
        multibyte = true;
      else {
        some_unibyte = true;
        // In a multibyte result a unibyte byte from 0x80 up takes two bytes. Whether the result
        // will be multibyte is not known yet, so these bytes are counted apart and added after the
        // loop.
        for (intmax_t k = 0; k < b; k++) unibyte_high_bytes += SREF(arg, k) >= 0x80;
      }
      if (ckd_add(&nbytes, nbytes, b) || ckd_add(&nchars, nchars, intmax_t(SCHARS(arg)))) string_overflow();
      if (string_intervals(arg)) with_props++;
    } else if (NILP(arg) || CONSP(arg) || VECTORP(arg)) {
      for_each_char(arg, [&](int c) {
        // ASCII characters and raw bytes fit a unibyte string; any other character forces a
        // multibyte one. The integer 255 is the character of that code and not a raw byte, so it
        // forces one too.
        if (!ASCII_CHAR_P(c) && !CHAR_BYTE8_P(c)) multibyte = true;
        nbytes += CHAR_BYTES(c);
        nchars++;
      });
    } else
      wrong_type_argument(Qsequencep, arg);
  }
  // The first pass counted one byte for each unibyte byte. Joining a two-byte character and the
  // unibyte byte 0x80 first gives 3 bytes, plus 1 high byte gives 4, for 2 characters.
  if (multibyte && some_unibyte) nbytes += unibyte_high_bytes;
  // In a unibyte result each character takes one byte, also a raw byte from a list, which
  // CHAR_BYTES counted with its longer multibyte length.
  if (!multibyte) nbytes = nchars;
  if (nbytes > STRING_BYTES_BOUND) string_overflow();
  if (nchars > STRING_BYTES_BOUND) memory_full(SIZE_MAX);

  // Copy.
  lisp_object result = multibyte ? make_uninit_multibyte_string(nchars, nbytes) : make_uninit_string(nchars);
  USE_SAFE_ALLOCA;
  auto *props = static_cast<textprop_rec *>(SAFE_ALLOCA(size_t(with_props) * sizeof(textprop_rec)));
  ptrdiff_t nprops = 0, to_char = 0;
  unsigned char *to = SDATA(result);
  for (ptrdiff_t i = 0; i < nargs; i++) {
    lisp_object arg = args[i];
    if (STRINGP(arg)) {
      if (string_intervals(arg)) props[nprops++] = {i, to_char};
      // Text already in the form of the result is copied as it stands. The other case can only be
      // a unibyte string going into a multibyte result, whose high bytes are expanded by
      // str_to_multibyte.
      if (STRING_MULTIBYTE(arg) == multibyte) {
        std::memcpy(to, SDATA(arg), size_t(SBYTES(arg)));
        to += SBYTES(arg);
      } else
        to += str_to_multibyte(to, SDATA(arg), SBYTES(arg));
      to_char += SCHARS(arg);
    } else
      for_each_char(arg, [&](int c) {
        if (multibyte)
          to += CHAR_STRING(c, to);
        else
          *to++ = static_cast<unsigned char>(c);
        to_char++;
      });
  }
  // Both passes must agree on the byte count. If a kind of argument is added, its size in the
  // first pass and its copying here have to change together.
  eassert(to == SDATA(result) + nbytes);

  // Text properties, in argument order.
  ptrdiff_t last_to_end = -1;
  for (ptrdiff_t k = 0; k < nprops; k++) {
    lisp_object arg = args[props[k].argnum];
    lisp_object list = text_property_list(arg, make_fixnum(0), make_fixnum(SCHARS(arg)), Qnil);
    // When a string's properties begin exactly where those of the previous one ended, its
    // `composition' values are replaced by copies, so that the two neighbours do not hold the same
    // object and run together. LAST_TO_END starts at -1, which no position equals.
    if (props[k].from == last_to_end) make_composition_value_copy(list);
    add_text_properties_from_list(result, list, make_fixnum(props[k].from));
    last_to_end = props[k].from + SCHARS(arg);
  }
  SAFE_FREE();
  return result;
}

lisp_object concat2(lisp_object a, lisp_object b) {
  lisp_object args[] = {a, b};
  return Fconcat(2, args);
}

lisp_object concat3(lisp_object a, lisp_object b, lisp_object c) {
  lisp_object args[] = {a, b, c};
  return Fconcat(3, args);
}

// --- Mapping ------------------------------------------------------------------------

// Call FN on the first LENG elements of SEQ, storing the results in VALS
// unless it is null; returns the number of calls, fewer when FN cut a list short.
static ptrdiff_t mapcar1(ptrdiff_t leng, lisp_object *vals, lisp_object fn, lisp_object seq) {
  auto call_on = [&](ptrdiff_t i, lisp_object x) {
    lisp_object args[] = {fn, x};
    lisp_object v = Ffuncall(2, args);
    if (vals) vals[i] = v;
  };
  if (VECTORP(seq) || CLOSUREP(seq)) {
    for (ptrdiff_t i = 0; i < leng; i++) call_on(i, AREF(seq, i));
  } else if (BOOL_VECTOR_P(seq)) {
    for (ptrdiff_t i = 0; i < leng; i++) call_on(i, bool_vector_bitref(seq, i) ? Qt : Qnil);
  } else if (STRINGP(seq)) {
    // FN may change the string: each character is found afresh.
    for (ptrdiff_t i = 0; i < leng; i++) {
      // The byte position is looked up from the character index each time, because a call could
      // have changed the byte lengths of earlier characters. The cached pair of
      // string_char_to_byte makes such step by step access cheap.
      int c = STRING_MULTIBYTE(seq) ? STRING_CHAR(SDATA(seq) + string_char_to_byte(seq, i)) : SREF(seq, i);
      call_on(i, make_fixnum(c));
    }
  } else {
    lisp_object tail = seq;
    for (ptrdiff_t i = 0; i < leng; i++, tail = XCDR(tail)) {
      if (!CONSP(tail)) return i;
      call_on(i, XCAR(tail));
    }
  }
  return leng;
}

// The length of a sequence the mapping functions accept.
static ptrdiff_t mapping_length(lisp_object seq) {
  // `length' would accept a char-table or a record, so they are refused before it is asked;
  // elements of these are not reachable through mapcar1.
  if (CHAR_TABLE_P(seq)) wrong_type_argument(Qlistp, seq);
  if (RECORDP(seq)) wrong_type_argument(Qsequencep, seq);
  return XFIXNUM(Flength(seq));
}

// The results of FUNCTION on the elements of SEQUENCE joined by JOIN.
static lisp_object map_and_join(lisp_object function, lisp_object sequence,
                                lisp_object (*join)(ptrdiff_t, lisp_object *)) {
  ptrdiff_t leng = mapping_length(sequence);
  USE_SAFE_ALLOCA;
  lisp_object *args;
  SAFE_ALLOCA_LISP(args, leng);
  // JOIN is given the number of results and not LENG: when FN shortened the list, the slots behind
  // NMAPPED hold nothing that may be read.
  ptrdiff_t nmapped = mapcar1(leng, args, function, sequence);
  lisp_object result = join(nmapped, args);
  SAFE_FREE();
  return result;
}

DEFUN("mapcar", Fmapcar, Smapcar, 2, 2, 0,
      "Call FUNCTION on each element of SEQUENCE and return the list of the results.\n"
      "SEQUENCE may be a list, vector, bool-vector, string or closure.")
(lisp_object function, lisp_object sequence) { return map_and_join(function, sequence, Flist); }

DEFUN("mapc", Fmapc, Smapc, 2, 2, 0,
      "Call FUNCTION on each element of SEQUENCE for effect; return SEQUENCE.")
(lisp_object function, lisp_object sequence) {
  mapcar1(mapping_length(sequence), nullptr, function, sequence);
  return sequence;
}

DEFUN("mapcan", Fmapcan, Smapcan, 2, 2, 0,
      "Call FUNCTION on each element of SEQUENCE and join the results with `nconc'.")
(lisp_object function, lisp_object sequence) { return map_and_join(function, sequence, Fnconc); }

DEFUN("mapconcat", Fmapconcat, Smapconcat, 2, 3, 0,
      "Call FUNCTION on each element of SEQUENCE and join the results, which\n"
      "must be sequences of characters, into a string with SEPARATOR between\n"
      "them (none when SEPARATOR is nil or empty).")
(lisp_object function, lisp_object sequence, lisp_object separator) {
  ptrdiff_t leng = mapping_length(sequence);
  if (STRINGP(separator) && SCHARS(separator) == 0) separator = Qnil;
  if (leng == 0) return empty_unibyte_string;
  // N results need N - 1 separators between them, so 3 results need room for 5 arguments. A LENG
  // of 0 has returned before, which keeps this at 1 or more.
  ptrdiff_t nargs = NILP(separator) ? leng : 2 * leng - 1;
  USE_SAFE_ALLOCA;
  lisp_object *args;
  SAFE_ALLOCA_LISP(args, nargs);
  ptrdiff_t nmapped;
  if (EQ(function, Qidentity) && (CONSP(sequence) || VECTORP(sequence))) {
    // The elements themselves are joined: no calls.
    nmapped = 0;
    if (VECTORP(sequence))
      for (; nmapped < leng; nmapped++) args[nmapped] = AREF(sequence, nmapped);
    else
      for (lisp_object tail = sequence; nmapped < leng && CONSP(tail); tail = XCDR(tail)) args[nmapped++] = XCAR(tail);
  } else
    nmapped = mapcar1(leng, args, function, sequence);
  if (!NILP(separator) && nmapped > 0) {
    // For x y z the first round moves z from 2 to 4 and puts a separator at 3, the second moves y
    // from 1 to 2 with a separator at 1. Going upwards, y would overwrite z before it had been
    // moved. Slot 0 is right from the start.
    for (ptrdiff_t i = nmapped - 1; i > 0; i--) {  // spread to 0, 2, 4 ... from the top down
      args[2 * i] = args[i];
      args[2 * i - 1] = separator;
    }
    nmapped = 2 * nmapped - 1;
  }
  lisp_object result = Fconcat(nmapped, args);
  SAFE_FREE();
  return result;
}

// --- Filling --------------------------------------------------------------------------

// Signal unless STRING's data may be written.
static void check_string_writable(lisp_object string) {
  intptr_t kind = XSTRING(string)->size_byte;  // byte code is verified as it is, and may be running
  if (PURE_P(XSTRING(string)) || kind == STRING_UNIBYTE_STATIC || kind == STRING_UNIBYTE_PINNED)
    pure_write_error(string);
}

DEFUN("fillarray", Ffillarray, Sfillarray, 2, 2, 0,
      "Store ITEM in every element of ARRAY and return ARRAY.\n"
      "A char-table gets ITEM for every character; a bool-vector all bits set\n"
      "when ITEM is non-nil; a string ITEM, which must be a character, in every\n"
      "position (a multibyte string only when that keeps its byte length).")
(lisp_object array, lisp_object item) {
  if (VECTORP(array)) {
    if (PURE_P(XVECTOR(array))) pure_write_error(array);
    for (ptrdiff_t i = 0; i < ASIZE(array); i++) ASET(array, i, item);
  } else if (CHAR_TABLE_P(array)) {
    lisp_char_table *ct = XCHAR_TABLE(array);
    // Every slot of the top level and the default get ITEM, so sub-tables that were hanging there
    // are dropped from the table and not filled one by one.
    for (lisp_object &slot : ct->contents) slot = item;
    ct->default_val = item;
    // ASCII characters are looked up through this separate value, which is derived from the
    // contents. It has to be computed after the slots have been overwritten, or ASCII would go on
    // showing the old values. The change counter then tells holders of derived data that a
    // char-table has changed.
    ct->ascii = char_table_ascii(array);  // so that lookups of ASCII see ITEM
    char_table_changes++;
  } else if (BOOL_VECTOR_P(array))
    bool_vector_fill(array, item);
  else if (STRINGP(array)) {
    CHECK_CHARACTER(item);
    ptrdiff_t size = SCHARS(array);
    if (size == 0) return array;  // nothing is written, not even to a read-only string
    check_string_writable(array);
    unsigned char *p = SDATA(array);
    int c = int(XFIXNUM(item));
    if (!STRING_MULTIBYTE(array)) {
      // A unibyte string has one byte per character, so just the low 8 bits of ITEM are stored and
      // the length cannot change.
      std::memset(p, c & 0xFF, size_t(size));
      return array;
    }
    unsigned char str[MAX_MULTIBYTE_LENGTH];
    int len = CHAR_STRING(c, str);
    ptrdiff_t nbytes;
    // The characters are overwritten in place, so the new text must take exactly the old number of
    // bytes. Three characters of 2 bytes can be filled with another 2-byte character but not with
    // an ASCII one, since 3 differs from 6. A product that overflows is refused the same way.
    if (ckd_mul(&nbytes, size, ptrdiff_t(len)) || nbytes != SBYTES(array))
      error("Attempt to change byte length of a string");
    if (len == 1)
      std::memset(p, str[0], size_t(nbytes));
    else
      for (ptrdiff_t i = 0; i < nbytes; i += len) std::memcpy(p + i, str, size_t(len));
  } else
    wrong_type_argument(Qarrayp, array);
  return array;
}

// --- Native list helpers ----------------------------------------------------------------

// Join the lists L1 and L2 destructively, taking the head of L1 whenever
// TAKE_FIRST of the two heads is true, else the head of L2.
template <typename P>
static lisp_object merge_lists(lisp_object l1, lisp_object l2, P take_first) {
  lisp_object value = Qnil, tail = Qnil;
  for (;;) {
    // As soon as one list is used up, the rest of the other is attached whole. If nothing has been
    // taken yet, because an argument was nil, the other list is itself the result.
    if (NILP(l1) || NILP(l2)) {
      lisp_object rest = NILP(l1) ? l2 : l1;
      if (NILP(tail)) return rest;
      Fsetcdr(tail, rest);
      return value;
    }
    lisp_object tem;
    // TAKE_FIRST gets the head of L1 first. When it says no for two elements that rank equal, the
    // head of L2 goes first, so a caller that needs a stable order must choose the arguments or
    // the test accordingly.
    if (take_first(Fcar(l1), Fcar(l2))) {
      tem = l1;
      l1 = Fcdr(l1);
    } else {
      tem = l2;
      l2 = Fcdr(l2);
    }
    if (NILP(tail))
      value = tem;
    else
      Fsetcdr(tail, tem);
    // TAIL is the last cons of the merged list. Its cdr still points into its old list until the
    // next round or the final attachment sets it, so the merged list is complete only on return.
    tail = tem;
  }
}

lisp_object merge(lisp_object l1, lisp_object l2, lisp_object pred) {
  return merge_lists(l1, l2, [pred](lisp_object a, lisp_object b) {
    lisp_object args[] = {pred, a, b};
    return !NILP(Ffuncall(3, args));
  });
}

lisp_object merge_c(lisp_object l1, lisp_object l2, bool (*less)(lisp_object, lisp_object)) {
  return merge_lists(l1, l2, less);
}

lisp_object larger_vector(lisp_object vec, ptrdiff_t incr_min, ptrdiff_t nitems_max) {
  constexpr ptrdiff_t VECTOR_LIMIT = (ptrdiff_t(1) << 60) - 1;
  ptrdiff_t old_size = ASIZE(vec);
  ptrdiff_t limit = nitems_max >= 0 && nitems_max < VECTOR_LIMIT ? nitems_max : VECTOR_LIMIT;
  ptrdiff_t half = old_size / 2, room = limit - old_size;
  // The vector grows by half its size, limited by the room left, but at least by INCR_MIN. From 10
  // with INCR_MIN 1 it goes to 15; with a maximum of 12 only 2 are added; asking for at least 3
  // there exceeds the room and signals. A negative NITEMS_MAX means no limit of the caller's.
  ptrdiff_t incr = incr_min > (half < room ? half : room) ? incr_min : (half < room ? half : room);
  if (room < incr) memory_full(SIZE_MAX);
  lisp_object v = make_nil_vector(old_size + incr);
  // The old elements go to the front and the new slots behind them stay nil. VEC is not changed,
  // so the caller has to replace its own references.
  std::memcpy(XVECTOR(v)->contents, XVECTOR(vec)->contents, size_t(old_size) * sizeof(lisp_object));
  return v;
}

// --- Character and byte indexes of strings ------------------------------------------

// The last translation made in a multibyte string: a matching pair of a
// character index and a byte index.
static lisp_object string_char_byte_cache_string;
// The pair belongs to one string, recognised by identity, and both numbers are set together at the
// end of a translation. It describes that string only while its characters keep their byte
// lengths.
static ptrdiff_t string_char_byte_cache_charpos, string_char_byte_cache_bytepos;

void clear_string_char_byte_cache() { string_char_byte_cache_string = Qnil; }

// Translate TARGET, an index of kind FROM, into the other kind, scanning from
// the nearest known pair: the start, the end, or the cached pair of STRING.
static ptrdiff_t string_index_translate(lisp_object string, ptrdiff_t target, bool from_chars) {
  ptrdiff_t nchars = SCHARS(string), nbytes = SBYTES(string);
  // One byte per character makes both indexes the same. Returning here also leaves the cached pair
  // of some other string in place.
  if (nchars == nbytes) return target;
  ptrdiff_t below_char = 0, below_byte = 0, above_char = nchars, above_byte = nbytes;
  if (BASE_EQ(string, string_char_byte_cache_string)) {
    ptrdiff_t cached = from_chars ? string_char_byte_cache_charpos : string_char_byte_cache_bytepos;
    // The cached pair serves as a lower bound when it lies before TARGET and as an upper one
    // otherwise. If it is TARGET itself, the distance from above is 0 and the answer comes without
    // reading a byte.
    if (cached < target) {
      below_char = string_char_byte_cache_charpos;
      below_byte = string_char_byte_cache_bytepos;
    } else {
      above_char = string_char_byte_cache_charpos;
      above_byte = string_char_byte_cache_bytepos;
    }
  }
  const unsigned char *p = SDATA(string);
  ptrdiff_t below = from_chars ? below_char : below_byte, above = from_chars ? above_char : above_byte;
  ptrdiff_t c, b;
  // The scan starts from the nearer bound, measured in the unit of TARGET. Forward, the head byte
  // gives each character's length; backward, bytes are passed until a head byte is found. A byte
  // TARGET must be the start of a character, since the scan moves by whole characters.
  if (target - below < above - target) {
    for (c = below_char, b = below_byte; (from_chars ? c : b) < target; c++) b += BYTES_BY_CHAR_HEAD(p[b]);
  } else {
    for (c = above_char, b = above_byte; (from_chars ? c : b) > target; c--)
      do b--;
      while (!CHAR_HEAD_P(p[b]));
  }
  // The pair found is kept for the next call, so walking through a string in order costs about one
  // character for each translation.
  string_char_byte_cache_string = string;
  string_char_byte_cache_charpos = c;
  string_char_byte_cache_bytepos = b;
  return from_chars ? b : c;
}

ptrdiff_t string_char_to_byte(lisp_object string, ptrdiff_t charpos) {
  return string_index_translate(string, charpos, true);
}

ptrdiff_t string_byte_to_char(lisp_object string, ptrdiff_t bytepos) {
  return string_index_translate(string, bytepos, false);
}

// --- Comparison of strings -----------------------------------------------------------

// A string argument that may also be given as a symbol, whose name is used.
static lisp_object string_or_symbol_name(lisp_object s) {
  if (SYMBOLP(s)) return SYMBOL_NAME(s);
  CHECK_STRING(s);
  return s;
}

DEFUN("string-equal", Fstring_equal, Sstring_equal, 2, 2, 0,
      "Return t if the strings S1 and S2 have the same characters.\n"
      "Text properties are ignored; a symbol stands for its name.")
(lisp_object s1, lisp_object s2) {
  s1 = string_or_symbol_name(s1);
  s2 = string_or_symbol_name(s2);
  // Both counts have to agree before the bytes are compared. A unibyte string has as many bytes as
  // characters, so a multibyte one can only match it when it too has one byte per character, that
  // is when it is all ASCII. High bytes of a unibyte string therefore never equal multibyte text
  // by accident.
  return SCHARS(s1) == SCHARS(s2) && SBYTES(s1) == SBYTES(s2) && !std::memcmp(SDATA(s1), SDATA(s2), SBYTES(s1))
             ? Qt
             : Qnil;
}

DEFUN("string-collate-equalp", Fstring_collate_equalp, Sstring_collate_equalp, 2, 4, 0,
      "Return t if S1 and S2 are `string-equal'.  LOCALE and IGNORE-CASE are\n"
      "accepted and ignored: comparison is by character codes.")
(lisp_object s1, lisp_object s2, lisp_object, lisp_object) { return Fstring_equal(s1, s2); }

DEFUN("string-lessp", Fstring_lessp, Sstring_lessp, 2, 2, 0,
      "Return t if S1 sorts before S2 by character codes; a symbol stands for its name.")
(lisp_object s1, lisp_object s2) {
  return string_cmp(string_or_symbol_name(s1), string_or_symbol_name(s2)) < 0 ? Qt : Qnil;
}

DEFUN("string-collate-lessp", Fstring_collate_lessp, Sstring_collate_lessp, 2, 4, 0,
      "Return t if S1 is `string-lessp' than S2.  LOCALE and IGNORE-CASE are\n"
      "accepted and ignored: comparison is by character codes.")
(lisp_object s1, lisp_object s2, lisp_object, lisp_object) { return Fstring_lessp(s1, s2); }

DEFUN("string-version-lessp", Fstring_version_lessp, Sstring_version_lessp, 2, 2, 0,
      "Return t if S1 sorts before S2 with embedded numbers compared by value,\n"
      "as version numbers in file names are.  A symbol stands for its name.")
(lisp_object s1, lisp_object s2) {
  s1 = string_or_symbol_name(s1);
  s2 = string_or_symbol_name(s2);
  // The byte lengths are passed along, so the comparison does not depend on a terminating zero and
  // names may contain zero bytes.
  return filenvercmp(SSDATA(s1), SBYTES(s1), SSDATA(s2), SBYTES(s2)) < 0 ? Qt : Qnil;
}

// The character at *BYTE of STRING, a unibyte byte 0x80-0xFF read as a raw
// byte; both indexes advance past it.
static int fetch_char_as_multibyte(lisp_object string, ptrdiff_t *index, ptrdiff_t *byte) {
  const unsigned char *p = SDATA(string) + *byte;
  // The unibyte case must convert the byte, because otherwise 0x80 would compare equal to the
  // character of code 0x80 of a multibyte string. LEN stays 1 there.
  int len = 1, c = STRING_MULTIBYTE(string) ? string_char_and_length(p, &len) : UNIBYTE_TO_CHAR(*p);
  ++*index;
  *byte += len;
  return c;
}

DEFUN("compare-strings", Fcompare_strings, Scompare_strings, 6, 7, 0,
      "Compare STR1 from START1 to END1 with STR2 from START2 to END2.\n"
      "nil for a start or end means the beginning or end of the string; an end\n"
      "beyond the string is taken as its end.  With IGNORE-CASE, characters are\n"
      "compared after `upcase'.  Returns t when the parts are equal; otherwise\n"
      "-N when STR1's part sorts first and N when it sorts last, where N - 1\n"
      "characters of them matched.")
(lisp_object str1, lisp_object start1, lisp_object end1, lisp_object str2, lisp_object start2, lisp_object end2,
 lisp_object ignore_case) {
  CHECK_STRING(str1);
  CHECK_STRING(str2);
  // Just a too large end is pulled back to the length. Starts, negative indexes and ends that are
  // not fixnums go as they are to validate_subarray, which signals for the bad ones.
  if (FIXNUMP(end1) && SCHARS(str1) < XFIXNUM(end1)) end1 = make_fixnum(SCHARS(str1));
  if (FIXNUMP(end2) && SCHARS(str2) < XFIXNUM(end2)) end2 = make_fixnum(SCHARS(str2));
  ptrdiff_t from1, to1, from2, to2;
  validate_subarray(str1, start1, end1, SCHARS(str1), &from1, &to1);
  validate_subarray(str2, start2, end2, SCHARS(str2), &from2, &to2);
  ptrdiff_t i1 = from1, i2 = from2;
  ptrdiff_t b1 = string_char_to_byte(str1, i1), b2 = string_char_to_byte(str2, i2);
  while (i1 < to1 && i2 < to2) {
    int c1 = fetch_char_as_multibyte(str1, &i1, &b1), c2 = fetch_char_as_multibyte(str2, &i2, &b2);
    // Equal characters need no case conversion, so `upcase' is called only for pairs that differ.
    if (c1 == c2) continue;
    if (!NILP(ignore_case)) {
      lisp_object up1[] = {Qupcase, make_fixnum(c1)}, up2[] = {Qupcase, make_fixnum(c2)};
      c1 = int(XFIXNUM(Ffuncall(2, up1)));
      c2 = int(XFIXNUM(Ffuncall(2, up2)));
      if (c1 == c2) continue;
    }
    // I1 is already past the characters that differ.
    return make_fixnum(c1 < c2 ? from1 - i1 : i1 - from1);
  }
  // One part is a prefix of the other. Here I1 is not past a differing character, so 1 is added to
  // keep the same meaning: "abc" against "ab" gives 2 + 1 = 3, and "ab" against "abc" gives -3
  // below.
  if (i1 < to1) return make_fixnum(i1 - from1 + 1);
  if (i2 < to2) return make_fixnum(from1 - i1 - 1);
  return Qt;
}

DEFUN("string-distance", Fstring_distance, Sstring_distance, 2, 3, 0,
      "Return the Levenshtein distance between STRING1 and STRING2: the fewest\n"
      "insertions, deletions and substitutions that turn one into the other.\n"
      "With BYTECOMPARE, or when both are unibyte, bytes are compared; otherwise\n"
      "characters.")
(lisp_object string1, lisp_object string2, lisp_object bytecompare) {
  CHECK_STRING(string1);
  CHECK_STRING(string2);
  bool bytes = !NILP(bytecompare) || (!STRING_MULTIBYTE(string1) && !STRING_MULTIBYTE(string2));
  ptrdiff_t len1 = bytes ? SBYTES(string1) : SCHARS(string1), len2 = bytes ? SBYTES(string2) : SCHARS(string2);
  size_t row_size;
  if (ckd_mul(&row_size, size_t(len1) + 1, sizeof(ptrdiff_t))) memory_full(SIZE_MAX);
  USE_SAFE_ALLOCA;
  auto *column = static_cast<ptrdiff_t *>(SAFE_ALLOCA(row_size));
  // One column of the edit matrix is enough. COLUMN[Y] is the distance between the first Y
  // elements of STRING1 and the part of STRING2 done so far; with nothing of STRING2 done that is
  // Y deletions.
  for (ptrdiff_t y = 0; y <= len1; y++) column[y] = y;
  // The element of kind BYTES at *POS of S, a unibyte byte standing for its code.
  auto next = [bytes](lisp_object s, ptrdiff_t *pos) {
    const unsigned char *p = SDATA(s) + *pos;
    int len = 1, c = bytes || !STRING_MULTIBYTE(s) ? *p : string_char_and_length(p, &len);
    *pos += len;
    return c;
  };
  ptrdiff_t pos2 = 0;
  for (ptrdiff_t x = 1; x <= len2; x++) {
    int c2 = next(string2, &pos2);
    // LASTDIAG holds the value diagonally above from the previous column, which the loop below
    // overwrites as it goes down; OLDDIAG saves it one row ahead.
    ptrdiff_t lastdiag = x - 1, pos1 = 0;
    column[0] = x;
    for (ptrdiff_t y = 1; y <= len1; y++) {
      ptrdiff_t olddiag = column[y];
      // The cheapest of a deletion, an insertion and a substitution wins. For "ab" and "b" the
      // column starts as 0 1 2 and becomes 1 1 1: the last entry is the diagonal 1 plus 0, since b
      // equals b, so the distance is 1.
      ptrdiff_t best = (column[y] < column[y - 1] ? column[y] : column[y - 1]) + 1;
      ptrdiff_t subst = lastdiag + (next(string1, &pos1) == c2 ? 0 : 1);
      column[y] = subst < best ? subst : best;
      lastdiag = olddiag;
    }
  }
  ptrdiff_t distance = column[len1];
  SAFE_FREE();
  return make_fixnum(distance);
}

// --- Search, size and slicing ----------------------------------------------------------

bool string_ascii_p(lisp_object string) {
  // A multibyte string knows both of its counts, and they agree exactly when each character takes
  // one byte, so no scan is needed. A unibyte one has equal counts anyway and must be searched for
  // high bytes.
  if (STRING_MULTIBYTE(string)) return SCHARS(string) == SBYTES(string);
  for (ptrdiff_t i = 0; i < SBYTES(string); i++)
    if (SREF(string, i) >= 0x80) return false;
  return true;
}

DEFUN("string-search", Fstring_search, Sstring_search, 2, 3, 0,
      "Return the index in HAYSTACK of the first occurrence of NEEDLE at or after\n"
      "START-POS (default 0), or nil.  Characters are compared exactly: a raw\n"
      "byte never matches the character of the same code.")
(lisp_object needle, lisp_object haystack, lisp_object start_pos) {
  CHECK_STRING(needle);
  CHECK_STRING(haystack);
  ptrdiff_t start = 0, start_byte = 0;
  if (!NILP(start_pos)) {
    CHECK_FIXNUM(start_pos);
    if (XFIXNUM(start_pos) < 0 || XFIXNUM(start_pos) > SCHARS(haystack)) xsignal1(Qargs_out_of_range, start_pos);
    start = XFIXNUM(start_pos);
    start_byte = string_char_to_byte(haystack, start);
  }
  // The needle must fit behind START. An empty needle passes even at the very end of HAYSTACK and
  // is found at START itself.
  if (SCHARS(needle) > SCHARS(haystack) - start) return Qnil;

  // NEEDLE is converted to HAYSTACK's form, never the other way round.
  bool hay_ascii = SCHARS(haystack) == SBYTES(haystack);
  lisp_object pattern = needle;
  if (STRING_MULTIBYTE(haystack)) {
    // A haystack of one byte per character holds ASCII only, so a needle with longer characters
    // cannot occur in it. A unibyte needle with high bytes in such a haystack needs no conversion,
    // as the search finds no high byte there.
    if (STRING_MULTIBYTE(needle) && hay_ascii && SCHARS(needle) != SBYTES(needle)) return Qnil;
    // High bytes of a unibyte needle take two bytes in a multibyte haystack, so the needle is
    // expanded to the same form before bytes are compared.
    if (!STRING_MULTIBYTE(needle) && !hay_ascii && !string_ascii_p(needle)) pattern = string_to_multibyte(needle);
  } else if (STRING_MULTIBYTE(needle) && !string_ascii_p(needle)) {
    ptrdiff_t i = 0, b = 0;
    while (i < SCHARS(needle)) {
      int c = fetch_char_as_multibyte(needle, &i, &b);
      if (!ASCII_CHAR_P(c) && !CHAR_BYTE8_P(c)) return Qnil;  // a character no unibyte text holds
    }
    // The loop has shown that only ASCII and raw bytes are left, which Fstring_to_unibyte
    // requires; for any other character it would signal an error where nil is the right answer.
    pattern = Fstring_to_unibyte(needle);
  }
  const char *hay = SSDATA(haystack);
  // Once both texts have the same form a byte search is exact: the needle starts with the head
  // byte of a character, and no byte inside a character looks like one. A match thus begins at a
  // character and its offset can be turned into a character index.
  const void *found = memmem(hay + start_byte, size_t(SBYTES(haystack) - start_byte), SDATA(pattern),
                             size_t(SBYTES(pattern)));
  if (!found) return Qnil;
  return make_fixnum(string_byte_to_char(haystack, static_cast<const char *>(found) - hay));
}

DEFUN("string-bytes", Fstring_bytes, Sstring_bytes, 1, 1, 0,
      "Return the number of bytes of STRING's text.")
(lisp_object string) {
  CHECK_STRING(string);
  return make_fixnum(SBYTES(string));
}

void validate_subarray(lisp_object array, lisp_object from, lisp_object to, ptrdiff_t size, ptrdiff_t *ifrom,
                       ptrdiff_t *ito) {
  intmax_t f, t;
  if (FIXNUMP(from)) {
    f = XFIXNUM(from);
    // A negative index counts from the end: with size 5, -3 and nil give 2 and 5. An index of -6
    // becomes -1 and fails the range test, which reports the values as the caller gave them.
    if (f < 0) f += size;
  } else if (NILP(from))
    f = 0;
  else
    wrong_type_argument(Qintegerp, from);
  if (FIXNUMP(to)) {
    t = XFIXNUM(to);
    if (t < 0) t += size;
  } else if (NILP(to))
    t = size;
  else
    wrong_type_argument(Qintegerp, to);
  // An empty range is allowed anywhere from 0 to SIZE. The outputs are written after this test
  // alone, so callers can use them unchecked.
  if (!(0 <= f && f <= t && t <= size)) args_out_of_range_3(array, from, to);
  *ifrom = f;
  *ito = t;
}

// The characters FROM..TO of STRING (byte indexes FROM_BYTE..TO_BYTE) as a new
// string, with their text properties when PROPS.
static lisp_object string_slice(lisp_object string, ptrdiff_t from, ptrdiff_t from_byte, ptrdiff_t to,
                                ptrdiff_t to_byte, bool props) {
  lisp_object res = make_specified_string(SSDATA(string) + from_byte, to - from, to_byte - from_byte,
                                          STRING_MULTIBYTE(string));
  // The property copy counts characters in both strings: those at FROM..TO of STRING arrive from 0
  // on in the new one.
  if (props) copy_text_properties(make_fixnum(from), make_fixnum(to), string, make_fixnum(0), res, Qnil);
  return res;
}

DEFUN("substring", Fsubstring, Ssubstring, 1, 3, 0,
      "Return a new string of the characters of STRING from FROM to TO, with\n"
      "their text properties; or, for a vector, a new vector of those elements.\n"
      "nil means the start or the end; a negative index counts from the end.")
(lisp_object string, lisp_object from, lisp_object to) {
  ptrdiff_t size = STRINGP(string) ? SCHARS(string) : VECTORP(string) ? ASIZE(string) : 0;
  if (!STRINGP(string) && !VECTORP(string)) wrong_type_argument(Qarrayp, string);
  ptrdiff_t ifrom, ito;
  validate_subarray(string, from, to, size, &ifrom, &ito);
  if (VECTORP(string)) return Fvector(ito - ifrom, XVECTOR(string)->contents + ifrom);
  ptrdiff_t from_byte = string_char_to_byte(string, ifrom);
  // For a slice up to the end the byte index is known, which saves a translation and leaves the
  // cached pair at FROM.
  ptrdiff_t to_byte = ito == size ? SBYTES(string) : string_char_to_byte(string, ito);
  return string_slice(string, ifrom, from_byte, ito, to_byte, true);
}

DEFUN("substring-no-properties", Fsubstring_no_properties, Ssubstring_no_properties, 1, 3, 0,
      "Return a new string of the characters of STRING from FROM to TO, without\n"
      "text properties.  Indexes are as for `substring'.")
(lisp_object string, lisp_object from, lisp_object to) {
  CHECK_STRING(string);
  ptrdiff_t ifrom, ito;
  validate_subarray(string, from, to, SCHARS(string), &ifrom, &ito);
  return string_slice(string, ifrom, string_char_to_byte(string, ifrom), ito, string_char_to_byte(string, ito),
                      false);
}

// For callers that already know the byte positions. The character range is checked, but FROM_BYTE
// and TO_BYTE are believed and must belong to the same characters. For a vector they are ignored.
lisp_object substring_both(lisp_object array, ptrdiff_t from, ptrdiff_t from_byte, ptrdiff_t to, ptrdiff_t to_byte) {
  if (!STRINGP(array) && !VECTORP(array)) wrong_type_argument(Qarrayp, array);
  ptrdiff_t size = STRINGP(array) ? SCHARS(array) : ASIZE(array);
  if (!(0 <= from && from <= to && to <= size)) args_out_of_range_3(array, make_fixnum(from), make_fixnum(to));
  if (VECTORP(array)) return Fvector(to - from, XVECTOR(array)->contents + from);
  return string_slice(array, from, from_byte, to, to_byte, true);
}

// --- Unibyte and multibyte -----------------------------------------------------------------

lisp_object string_to_multibyte(lisp_object string) {
  if (STRING_MULTIBYTE(string)) return string;
  // NCHARS is also the byte count here, since STRING is unibyte at this point. The counting pass
  // gives the size in which each byte from 0x80 up takes two bytes, and the conversion then fills
  // exactly that.
  ptrdiff_t nchars = SCHARS(string), nbytes = count_size_as_multibyte(SDATA(string), nchars);
  lisp_object result = make_uninit_multibyte_string(nchars, nbytes);
  str_to_multibyte(SDATA(result), SDATA(string), nchars);
  return result;
}

lisp_object string_make_unibyte(lisp_object string) {
  if (!STRING_MULTIBYTE(string)) return string;
  ptrdiff_t nchars = SCHARS(string);
  // One byte is made for each character, so the number of characters is the size of the result.
  // Unlike Fstring_to_unibyte this reports no error for characters that do not fit.
  lisp_object result = make_uninit_string(nchars);
  copy_text(SDATA(string), SDATA(result), SBYTES(string), true, false);
  return result;
}

DEFUN("string-to-multibyte", Fstring_to_multibyte, Sstring_to_multibyte, 1, 1, 0,
      "Return a multibyte string of the characters of STRING: its bytes\n"
      "0x80-0xFF become raw-byte characters.  A multibyte STRING is returned itself.")
(lisp_object string) {
  CHECK_STRING(string);
  return string_to_multibyte(string);
}

DEFUN("string-to-unibyte", Fstring_to_unibyte, Sstring_to_unibyte, 1, 1, 0,
      "Return a unibyte string of the characters of STRING, which must all be\n"
      "ASCII or raw bytes.  A unibyte STRING is returned itself.")
(lisp_object string) {
  CHECK_STRING(string);
  if (!STRING_MULTIBYTE(string)) return string;
  ptrdiff_t nchars = SCHARS(string);
  lisp_object result = make_uninit_string(nchars);
  const unsigned char *p = SDATA(string);
  for (ptrdiff_t i = 0; i < nchars; i++) {
    if (*p < 0x80)
      SDATA(result)[i] = *p++;
    else if (CHAR_BYTE8_HEAD_P(*p)) {
      // A raw byte is stored as two bytes: bit 6 is the lowest bit of the first and bits 0 to 5
      // are in the second. C1 A9 gives 0x80 | 0x40 | 0x29 = 0xE9.
      SDATA(result)[i] = static_cast<unsigned char>(0x80 | ((p[0] & 1) << 6) | (p[1] & 0x3F));
      p += 2;
    } else
      error("Cannot convert character at index %td to unibyte", i);
  }
  return result;
}

DEFUN("string-as-unibyte", Fstring_as_unibyte, Sstring_as_unibyte, 1, 1, 0,
      "Return a unibyte string of the internal bytes of the multibyte STRING,\n"
      "each raw-byte character becoming its byte.  A unibyte STRING is returned itself.")
(lisp_object string) {
  CHECK_STRING(string);
  if (!STRING_MULTIBYTE(string)) return string;
  ptrdiff_t nbytes = SBYTES(string);
  USE_SAFE_ALLOCA;
  // str_as_unibyte works in place and may shorten the text, so it gets a copy and STRING keeps its
  // contents. The length it returns replaces the old one.
  auto *buf = static_cast<unsigned char *>(SAFE_ALLOCA(nbytes));
  std::memcpy(buf, SDATA(string), size_t(nbytes));
  nbytes = str_as_unibyte(buf, nbytes);
  lisp_object result = make_unibyte_string(reinterpret_cast<char *>(buf), nbytes);
  SAFE_FREE();
  return result;
}

DEFUN("string-as-multibyte", Fstring_as_multibyte, Sstring_as_multibyte, 1, 1, 0,
      "Return a multibyte string of the bytes of the unibyte STRING read as\n"
      "internal text: valid sequences are kept, other bytes 0x80-0xFF become\n"
      "raw-byte characters.  A multibyte STRING is returned itself.")
(lisp_object string) {
  CHECK_STRING(string);
  if (STRING_MULTIBYTE(string)) return string;
  ptrdiff_t nchars, nbytes, old_bytes = SBYTES(string);
  // The counts are worked out first, since NBYTES is larger than OLD_BYTES when some bytes do not
  // form valid sequences and have to grow to two.
  parse_str_as_multibyte(SDATA(string), old_bytes, &nchars, &nbytes);
  lisp_object result = make_uninit_multibyte_string(nchars, nbytes);
  std::memcpy(SDATA(result), SDATA(string), size_t(old_bytes));
  // The result is allocated at its final size with the original bytes at its front, and the
  // expansion happens inside it. Equal sizes mean there was no stray byte and the plain copy is
  // already right.
  if (nbytes != old_bytes) str_as_multibyte(SDATA(result), nbytes, old_bytes, nullptr);
  return result;
}

DEFUN("string-make-multibyte", Fstring_make_multibyte, Sstring_make_multibyte, 1, 1, 0,
      "Return a multibyte form of the unibyte STRING, its bytes 0x80-0xFF as\n"
      "raw-byte characters.  An all-ASCII or multibyte STRING is returned itself.")
(lisp_object string) {
  CHECK_STRING(string);
  // The all-ASCII case returns STRING itself, which stays unibyte; only text with high bytes gives
  // a new multibyte string.
  return string_ascii_p(string) ? string : string_to_multibyte(string);
}

DEFUN("string-make-unibyte", Fstring_make_unibyte, Sstring_make_unibyte, 1, 1, 0,
      "Return a unibyte string of the low 8 bits of each character of the\n"
      "multibyte STRING.  A unibyte STRING is returned itself.")
(lisp_object string) {
  CHECK_STRING(string);
  return string_make_unibyte(string);
}

DEFUN("clear-string", Fclear_string, Sclear_string, 1, 1, 0,
      "Set every byte of STRING to 0, making it a unibyte string of as many\n"
      "characters as it had bytes, and return nil.")
(lisp_object string) {
  CHECK_STRING(string);
  ptrdiff_t nbytes = SBYTES(string);
  // An empty string returns before the test for read-only data, so clearing one is not an error.
  if (nbytes == 0) return Qnil;  // nothing is written, not even to a read-only string
  check_string_writable(string);
  lisp_string *s = XSTRING(string);
  std::memset(s->data, 0, size_t(nbytes));
  if (STRING_MULTIBYTE(string)) {
    // After clearing, each former byte is a character of its own. If that changes the number of
    // characters, the intervals no longer fit and are dropped; for all-ASCII text the count stays
    // and so do the properties.
    if (s->size != nbytes) s->intervals = nullptr;  // the properties covered other characters
    s->size = nbytes;
    s->size_byte = STRING_UNIBYTE;
  }
  // The cached index pair may describe this very string as it was, with characters of several
  // bytes.
  clear_string_char_byte_cache();
  return Qnil;
}

// --- Equality -------------------------------------------------------------------

// The pair memory of `equal' beyond depth 10: true when O1 is already being
// compared with O2, else O2 is recorded for O1.
static bool equal_pair_seen(lisp_object o1, lisp_object o2, lisp_object *memo) {
  // The table is made at the first need, so comparisons that stay shallow allocate nothing. It
  // lasts for one top-level comparison, whose caller holds MEMO.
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
  return end ? overlay_end(overlay) : overlay_start(overlay);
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
    // Shallow objects skip the memo. Beyond depth 10 pairs are remembered, and beyond 200 the
    // recursion is given up with an error before it can use up the C stack.
    if (depth > 10) {
      if (depth > 200) error("Stack overflow in equal");
      if ((CONSP(o1) || VECTORLIKEP(o1)) && equal_pair_seen(o1, o2, memo)) return true;
    }
    // Symbols with positions are reduced first, so that the identity test and the type test both
    // see the bare symbol. The two tests that follow settle most comparisons without the switch.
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
          // In the no-quit kind each car starts again at depth 0 with its own memo, and the cycle
          // check below is left out. Its arguments must therefore be free of cycles.
          if (kind == EQUAL_NO_QUIT ? !equal_no_quit(XCAR(o1), XCAR(o2))
                                    : !internal_equal(XCAR(o1), XCAR(o2), kind, depth + 1, memo))
            return false;
          o1 = XCDR(o1);
          o2 = XCDR(o2);
          // Lists that share a tail are done here, without walking the common part.
          if (EQ(o1, o2)) return true;
          if (kind != EQUAL_NO_QUIT && walk.step_checked(o1)) circular_list(o1);
        }
        // At least one list has ended. Going round again compares what is left: two nils are
        // identical, while a nil against a cons, or two dotted ends, is decided by the ordinary
        // rules.
        continue;
      }
      case Lisp_Vectorlike: {
        intptr_t size = XVECTORLIKE(o1)->size;
        // For a pseudovector the header also carries the type, so after this test the cases below
        // may read O2 as the same type as O1.
        if (size != XVECTORLIKE(o2)->size) return false;  // type and size at once
        if (!(size & PSEUDOVECTOR_FLAG)) return slots_equal(o1, o2, 0, size, kind, depth, memo);
        switch (PSEUDOVECTOR_TYPE(XVECTORLIKE(o1))) {
          case PVEC_BIGNUM:
            return mpz_cmp(bignum_val(o1), bignum_val(o2)) == 0;
          case PVEC_MARKER: {
            const lisp_marker *m1 = XMARKER(o1), *m2 = XMARKER(o2);
            // Two markers that point nowhere are equal whatever position they still hold.
            return m1->buf == m2->buf && (!m1->buf || m1->bytepos == m2->bytepos);
          }
          case PVEC_OVERLAY:
            if (XOVERLAY(o1)->buf != XOVERLAY(o2)->buf || overlay_position(o1, false) != overlay_position(o2, false) ||
                overlay_position(o1, true) != overlay_position(o2, true))
              return false;
            // Overlays with the same buffer and ends are as equal as their property lists, which
            // take another round of the loop instead of a recursive call.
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
            // The first slot holds depth, the collector's flag and first
            // character, not a Lisp value; the flag is no part of the contents.
            return XSUB_CHAR_TABLE(o1)->depth == XSUB_CHAR_TABLE(o2)->depth &&
                   XSUB_CHAR_TABLE(o1)->min_char == XSUB_CHAR_TABLE(o2)->min_char && slots_equal(o1, o2, 1, PVSIZE(o1), kind, depth, memo);
          default:
            // The order of the type codes matters: types before PVEC_CLOSURE are compared by
            // identity, which has already failed, and the types from there on are compared slot by
            // slot. sxhash_vectorlike draws the same line, and the two must stay in step.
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
  // Each top-level call starts with an empty memo of its own, so nothing remembered outlives the
  // comparison.
  lisp_object memo = Qnil;
  return internal_equal(o1, o2, EQUAL_NO_QUIT, 0, &memo);
}

DEFUN("eql", Feql, Seql, 2, 2, 0,
      "Return t if the two args are `eq', or are floats with the same bit\n"
      "pattern, or are integers of the same value; 0.0 and -0.0 differ.")
(lisp_object obj1, lisp_object obj2) {
  // EQ would say no to separate objects of the same value, so floats and bignums are taken first.
  // Floats go by bit pattern, so a NaN is `eql' to one with the same bits.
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
  // Gives 1, 0 or -1. When neither comparison holds, as with a NaN, the result is 0 and not an
  // order.
  return (a > b) - (a < b);
}

// Unordered doubles (a NaN) compare as 0.
static int compare_doubles(double a, double b) { return three_way(a, b); }

int string_cmp(lisp_object s1, lisp_object s2) {
  ptrdiff_t n1 = SCHARS(s1), n2 = SCHARS(s2), n = n1 < n2 ? n1 : n2;
  const unsigned char *p1 = SDATA(s1), *p2 = SDATA(s2);
  // One byte per character in both covers unibyte and ASCII text, where byte order is character
  // order. If the common part agrees, the shorter string sorts first.
  if (n1 == SBYTES(s1) && n2 == SBYTES(s2)) {  // one byte per character in both
    int c = std::memcmp(p1, p2, n);
    return c ? (c < 0 ? -1 : 1) : three_way(n1, n2);
  }
  if (STRING_MULTIBYTE(s1) && STRING_MULTIBYTE(s2)) {
    ptrdiff_t b1 = SBYTES(s1), b2 = SBYTES(s2), nb = b1 < b2 ? b1 : b2, b = 0;
    while (b < nb && p1[b] == p2[b]) b++;
    // No difference in the common bytes means that one string is a prefix of the other, and the
    // one with fewer bytes sorts first.
    if (b == nb) return three_way(b1, b2);
    while (b > 0 && !CHAR_HEAD_P(p1[b])) b--;  // decode the characters that differ
    // The first differing byte may lie inside a character, so both are decoded from the head byte.
    // The head is at the same offset in both, as all bytes before the difference agree. Codes are
    // compared and not bytes.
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
  // The words that hold bits of the shorter vector are compared. This needs the bits past a
  // vector's end to be zero, since the last of these words may reach beyond the shorter one.
  intptr_t words = bool_vector_words(na < nb ? na : nb);
  const uint64_t *da = XBOOL_VECTOR(a)->data, *db = XBOOL_VECTOR(b)->data;
  for (intptr_t i = 0; i < words; i++)
    if (da[i] != db[i]) {
      // X & -X keeps the lowest set bit. For the words 0110 and 0010 the difference is 0100; the
      // bit is set in A, so A holds t where B holds nil and sorts later.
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
      // The first unequal pair of elements decides; if there is none, the shorter object sorts
      // first. Each nested comparison uses up one level of MAXDEPTH.
      ptrdiff_t na = type == PVEC_RECORD ? PVSIZE(a) : ASIZE(a), nb = type == PVEC_RECORD ? PVSIZE(b) : ASIZE(b);
      for (ptrdiff_t i = 0; i < na && i < nb; i++)
        if (int c = value_cmp(AREF(a, i), AREF(b, i), maxdepth - 1)) return c;
      return three_way(na, nb);
    }
    case PVEC_BOOL_VECTOR:
      return bool_vector_cmp(a, b);
    case PVEC_MARKER: {
      const lisp_marker *ma = XMARKER(a), *mb = XMARKER(b);
      // A marker without a buffer sorts before one with a buffer, and two without are equal. Past
      // this line both buffers exist and can be compared by name.
      if (!ma->buf || !mb->buf) return three_way(ma->buf != nullptr, mb->buf != nullptr);
      if (int c = value_cmp(make_lisp_buffer(ma->buf), make_lisp_buffer(mb->buf), maxdepth - 1)) return c;
      return three_way(ma->charpos, mb->charpos);
    }
    case PVEC_BIGNUM:
      // mpz_cmp may return any positive or negative number, so it is reduced to -1, 0 or 1;
      // callers here return and negate such values.
      return three_way(mpz_cmp(bignum_val(a), bignum_val(b)), 0);
    default:
      return 0;  // no order: treated as equal
  }
}

int value_cmp(lisp_object a, lisp_object b, int maxdepth) {
  // MAXDEPTH falls with each level of nesting. Fvaluelt starts it at 200, so deeply nested or
  // self-containing values end in an error rather than in a C stack overflow.
  if (maxdepth < 0) error("Maximum depth exceeded in comparison");
  for (;;) {  // each `continue' compares a new pair from the top
    if (BASE_EQ(a, b)) return 0;
    switch (XTYPE(a)) {
      case Lisp_Int0:
      case Lisp_Int1:
        if (FIXNUMP(b)) return XFIXNUM(a) < XFIXNUM(b) ? -1 : 1;
        if (FLOATP(b)) return compare_doubles(double(XFIXNUM(a)), XFLOAT_DATA(b));
        // A bignum lies outside the fixnum range, so its sign alone decides: every fixnum is below
        // a positive one and above a negative one.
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
        // nil stands for the empty list here and so sorts before any list. The opposite case, a
        // cons against nil, is answered with 1 in the branch for conses.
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
          // When A runs out, the two tails are compared from the top: (1 2) against (1 2 3)
          // becomes nil against (3) and gives -1. If both end together the tails are identical and
          // give 0.
          if (!CONSP(a)) {
            tails = true;
            break;
          }
          if (walk.step_checked(b)) circular_list(b);
        }
        if (tails) continue;
        // B ended while A still has a cons. If B ended in an atom other than nil, a cons meets a
        // value of another kind and the mismatch is signalled.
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
            // A killed buffer has no name, so the comparison is between having one and not having
            // one; two killed buffers are equal.
            if (NILP(na) || NILP(nb)) return three_way(!NILP(na), !NILP(nb));
            a = na;
            b = nb;
            continue;
          }
        }
        // The fixnum and float branches know how to meet a bignum, so the operands change places
        // and the answer its sign.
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
  // The tag is mixed in beside the shifted word, because the shift alone drops bits of it.
  // fixnum_key_hash repeats this formula, so a change here has to be made there as well.
  return (XLI(obj) >> 2) ^ XTYPE(obj);
}

// Floats and bignums are `eql' by value and must be hashed by contents; for everything else `eql'
// is `eq' and the address or the immediate value will do.
uint64_t sxhash_eql(lisp_object obj) { return FLOATP(obj) || BIGNUMP(obj) ? sxhash(obj) : sxhash_eq(obj); }

uint64_t sxhash(lisp_object obj) { return sxhash_obj(obj, 0); }

// The header word and the first seven Lisp slots of a vector-like object.
static uint64_t sxhash_slots(lisp_object obj, ptrdiff_t nslots, int depth) {
  // The collector's mark bit is cleared, so that the code of an object does not depend on whether
  // it is marked at the time.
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
      // The sign and all the limbs take part, so equal values in separate objects get the same
      // code. This matches the mpz_cmp test of `eql' and `equal'.
      for (size_t i = 0; i < mpz_size(v); i++) h = sxhash_combine(h, mpz_getlimbn(v, i));
      return h;
    }
    case PVEC_MARKER: {
      const lisp_marker *m = XMARKER(obj);
      // A marker without a buffer hashes with position 0, since `equal' ignores the position of
      // such markers.
      return sxhash_combine(reinterpret_cast<uintptr_t>(m->buf), m->buf ? uint64_t(m->bytepos) : 0);
    }
    case PVEC_BOOL_VECTOR: {
      intptr_t words = bool_vector_words(bool_vector_size(obj));
      uint64_t h = uint64_t(bool_vector_size(obj));
      // At most 448 bits are looked at, 7 words of 64. Longer vectors that agree so far and have
      // the same length share a code.
      for (intptr_t i = 0; i < words && i < 7; i++) h = sxhash_combine(h, XBOOL_VECTOR(obj)->data[i]);
      return h;
    }
    case PVEC_OVERLAY: {
      uint64_t h = sxhash_combine(uint64_t(overlay_position(obj, false)), uint64_t(overlay_position(obj, true)));
      return sxhash_combine(h, sxhash_obj(XOVERLAY(obj)->plist, depth));
    }
    case PVEC_SUB_CHAR_TABLE:
      // All sub-tables share one code. That satisfies the rule that equal objects hash alike, at
      // the price of collisions, and keeps away from the first slot, which is no Lisp value.
      return 42;
    case PVEC_SYMBOL_WITH_POS:
      // While positions are enabled such a symbol equals its bare symbol, so it must give the code
      // the default branch of sxhash_obj gives the bare one. Otherwise the object itself is
      // hashed.
      if (symbols_with_pos_enabled) return XLI(XSYMBOL_WITH_POS(obj)->sym) >> 2;
      return XLI(obj) >> 2;
    default:
      if (PSEUDOVECTOR_TYPE(XVECTORLIKE(obj)) < PVEC_CLOSURE) return XLI(obj) >> 2;  // by identity
      return sxhash_slots(obj, PVSIZE(obj), depth);
  }
}

uint64_t sxhash_obj(lisp_object obj, int depth) {
  // Below depth 3 all objects look alike. This bounds the work and ends on circular structures;
  // objects that differ only deeper down collide and are left to the comparison.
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
      // After 7 elements the rest of the list is itself a cons and is hashed one level deeper,
      // again 7 at a time, until the depth limit. The contents of the first 21 elements count,
      // those of later ones do not. A dotted end comes in here too.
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
  // Properties are added just for a string given directly. Strings inside other objects count by
  // their text, which is still right: objects that are equal with properties have equal text and
  // so equal codes.
  if (STRINGP(obj)) traverse_intervals(string_intervals(obj), 0, hash_interval, &h);
  return reduce_hash_to_fixnum(h);
}

// --- Hash tables: tests -----------------------------------------------------------

static uint32_t hashfn_eq(lisp_object key, lisp_hash_table *) { return reduce_hash_to_32(sxhash_eq(key)); }
// These adapters put the hash and comparison functions into the shape the table tests need. The
// stored code has 32 bits, so the 64-bit code is reduced in the same way by all of them.
static uint32_t hashfn_eql(lisp_object key, lisp_hash_table *) { return reduce_hash_to_32(sxhash_eql(key)); }
static uint32_t hashfn_equal(lisp_object key, lisp_hash_table *) { return reduce_hash_to_32(sxhash(key)); }
static lisp_object cmpfn_eql(lisp_object k1, lisp_object k2, lisp_hash_table *) { return Feql(k1, k2); }
static lisp_object cmpfn_equal(lisp_object k1, lisp_object k2, lisp_hash_table *) { return Fequal(k1, k2); }

static uint32_t hashfn_user_defined(lisp_object key, lisp_hash_table *h) {
  // The call goes through hash_table_user_defined_call, so the user's function cannot change the
  // table it is hashing for. A fixnum it returns is used as the code; any other value is hashed
  // itself, so that every return value leads to some code.
  lisp_object args[] = {h->test->user_hash_function, key};
  lisp_object hash = hash_table_user_defined_call(2, args, h);
  return reduce_hash_to_32(FIXNUMP(hash) ? XLI(hash) >> 2 : sxhash(hash));
}

static lisp_object cmpfn_user_defined(lisp_object k1, lisp_object k2, lisp_hash_table *h) {
  lisp_object args[] = {h->test->user_cmp_function, k1, k2};
  return hash_table_user_defined_call(3, args, h);
}

// A null comparison function tells hash_entry_matches that EQ has said all there is to say. The
// built-in tests are recognised by the addresses of these three objects, so tables must point at
// them and not at copies.
const hash_table_test hashtest_eq = {hashfn_eq, nullptr, Qnil, Qnil, Qeq};
const hash_table_test hashtest_eql = {hashfn_eql, cmpfn_eql, Qnil, Qnil, Qeql};
const hash_table_test hashtest_equal = {hashfn_equal, cmpfn_equal, Qnil, Qnil, Qequal};

// A test made by define-hash-table-test; never freed, since tables keep pointing at it.
struct hash_table_user_test {
  // The test is embedded, and tables keep a pointer to it inside this record.
  hash_table_test test;
  hash_table_user_test *next;
};
static hash_table_user_test *hash_table_user_tests;

void mark_fns(void (*mark)(lisp_object)) {
  // The records are allocated with xmalloc, where the collector does not look by itself, so their
  // Lisp values have to be marked from here or the functions of a live table could be reclaimed.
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
  // The property is the list (TEST HASH) that define-hash-table-test stores. Note that the record
  // takes the two the other way round, hash function first.
  lisp_object prop = Fget(name, Qhash_table_test);
  if (!CONSP(prop) || !CONSP(XCDR(prop))) signal_hash_error("Invalid hash table test", name);
  lisp_object cmp = XCAR(prop), hash = XCAR(XCDR(prop));
  // Name and both functions must match. After a test has been redefined the search fails and a new
  // record is made, so tables created before go on with the functions they were made with.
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
  // The smallest number of bits with 2^BITS above SIZE: 0 gives 0, 6 gives 3, and 8 gives 4. There
  // are thus always more buckets than entries. The limit keeps the result at 30 or less, so the
  // shift in hash_bucket stays positive and entry numbers fit in int32_t.
  if (size >= intmax_t(1) << 30) error("Hash table too large");
  int bits = 0;
  while (size >> bits) bits++;
  return bits;
}

static ptrdiff_t hash_bucket(const lisp_hash_table *h, uint32_t hash) {
  // Shifted as 64 bits, so that 0 index bits give bucket 0 without a branch.
  return ptrdiff_t(uint64_t(uint32_t(hash * 0x9E3779B9u)) >> (32 - h->index_bits));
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
  // Null members are passed over, because this also cleans up after an allocation that failed half
  // way. SIZE and BITS must be those the arrays were allocated with, since the byte counts are
  // handed back. The shared index of empty tables is not heap memory and is left alone.
  if (a.key_and_value) hash_table_free_bytes(a.key_and_value, 2 * size * ptrdiff_t(sizeof(lisp_object)));
  if (a.hash) hash_table_free_bytes(a.hash, size * ptrdiff_t(sizeof(uint32_t)));
  if (a.next) hash_table_free_bytes(a.next, size * ptrdiff_t(sizeof(int32_t)));
  if (a.index && a.index != empty_hash_index_vector) hash_table_free_bytes(a.index, index_bytes(bits));
}

void free_hash_table_arrays(lisp_hash_table *h) {
  // A table of size 0 owns no arrays, just the shared index.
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
  // The cleanup is registered before the first allocation and reads PA when it runs, so it frees
  // exactly what had been obtained by then.
  record_unwind_protect_ptr(free_pending_arrays, &pa);
  pa.a.key_and_value = static_cast<lisp_object *>(hash_table_alloc_bytes(2 * size * ptrdiff_t(sizeof(lisp_object))));
  pa.a.hash = static_cast<uint32_t *>(hash_table_alloc_bytes(size * ptrdiff_t(sizeof(uint32_t))));
  pa.a.next = static_cast<int32_t *>(hash_table_alloc_bytes(size * ptrdiff_t(sizeof(int32_t))));
  pa.a.index = static_cast<int32_t *>(hash_table_alloc_bytes(index_bytes(bits)));
  table_arrays a = pa.a;
  // Ownership has moved to A. PA must be emptied before the unbinding runs the cleanup, or the
  // arrays would be freed although they are about to be returned.
  pa.a = {};
  unbind_to(count, Qnil);
  for (ptrdiff_t b = 0; b < (ptrdiff_t(1) << bits); b++) a.index[b] = -1;
  return a;
}

static void set_empty_layout(lisp_hash_table *h) {
  // Pointing at the shared index makes lookups work on an empty table without a special case: 0
  // bits give bucket 0, which holds -1. A next_free of -1 makes the first insertion grow the
  // table, so the shared index is not written to.
  h->key_and_value = nullptr;
  h->hash = nullptr;
  h->next = nullptr;
  h->index = const_cast<int32_t *>(empty_hash_index_vector);
  h->index_bits = 0;
  h->next_free = -1;
}

// The free list FROM -> FROM + 1 -> ... -> TO - 1 -> -1.
static void chain_free_entries(int32_t *next, ptrdiff_t from, ptrdiff_t to) {
  // For FROM 2 and TO 5 this sets next[2] = 3, next[3] = 4 and next[4] = -1. An empty range writes
  // nothing.
  for (ptrdiff_t i = from; i < to; i++) next[i] = int32_t(i + 1 < to ? i + 1 : -1);
}

// Push entry I onto the front of the chain of its stored hash.
static void link_into_bucket(lisp_hash_table *h, ptrdiff_t i) {
  ptrdiff_t b = hash_bucket(h, h->hash[i]);
  // hash[i] must be set before. The old first entry becomes the second, so the newest entry is the
  // first one a lookup sees.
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
  // Weakness, the purecopy wish and mutability share one byte of flags. New tables start out
  // mutable; the flag is cleared only for the time a user's test function runs, see
  // hash_table_user_defined_call.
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
  // The size was checked when BITS was computed, so an impossible size is refused before anything
  // is allocated. Here the requested size is used exactly, not rounded up.
  table_arrays a = allocate_table_arrays(size, bits);
  // Free entries must carry the unused mark as their key, because maphash goes through the entries
  // by number and tells free ones by that mark alone.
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
  // Sizes run 0, 6, 24, 96, 192 and so on; a table made with 1 entry goes to 24 as well, since the
  // base is at least 6.
  ptrdiff_t new_size = old_size == 0 ? 6 : old_size <= 64 ? 4 * base : 2 * old_size;
  int bits = compute_hash_index_bits(new_size);
  // Nothing in H has been touched up to here, so if memory runs out the table stays as it was.
  table_arrays a = allocate_table_arrays(new_size, bits);
  chain_free_entries(a.next, old_size, new_size);
  if (old_size) {
    std::memcpy(a.key_and_value, h->key_and_value, 2 * old_size * sizeof(lisp_object));
    // The stored codes are copied along, so growing calls no hash function, which for a
    // user-defined test would mean running Lisp.
    std::memcpy(a.hash, h->hash, old_size * sizeof(uint32_t));
  }
  for (ptrdiff_t i = 2 * old_size; i < 2 * new_size; i++) a.key_and_value[i] = HASH_UNUSED_ENTRY_KEY;
  free_table_arrays(old_size, h->index_bits, {h->key_and_value, h->hash, h->next, h->index});
  install_table_arrays(h, new_size, bits, a);
  // The new entries form the free list, starting at the first one behind the old. Old entries keep
  // their numbers, so an index a caller holds, and the progress of maphash, stay valid; only the
  // chains are built anew.
  h->next_free = int32_t(old_size);
  for (ptrdiff_t i = 0; i < old_size; i++) link_into_bucket(h, i);  // all in use: the table was full
}

// Is the stored KEY of entry I the searched KEY with code HASH?
static bool hash_entry_matches(lisp_hash_table *h, ptrdiff_t i, lisp_object key, uint32_t hash) {
  lisp_object stored = HASH_KEY(h, i);
  // Identity is tried first and is enough for every test. The stored code is compared before the
  // function is called, so the costly comparison is made mostly for keys that really match. The
  // function gets the searched key first and the stored one second.
  return EQ(key, stored) || (h->test->cmpfn && hash == h->hash[i] && !NILP(h->test->cmpfn(key, stored, h)));
}

ptrdiff_t hash_lookup_with_hash(lisp_hash_table *h, lisp_object key, uint32_t hash) {
  for (ptrdiff_t i = h->index[hash_bucket(h, hash)]; i >= 0; i = h->next[i])
    if (hash_entry_matches(h, i, key, hash)) return i;
  return -1;
}

// Under a built-in test a fixnum matches itself alone, so its code is taken
// here without the test's function and its chain walk compares words only,
// reading no stored code: the same entry as the general path, fewer loads.
// Only user-defined tests have hashfn_user_defined.
static bool fixnum_fast_path_p(const lisp_hash_table *h, lisp_object key) {
  return FIXNUMP(key) && h->test->hashfn != hashfn_user_defined;
}

static uint32_t fixnum_key_hash(const lisp_hash_table *h, lisp_object key) {
  // sxhash_obj's code of a fixnum; eq and eql mix its tag in, as sxhash_eq does.
  uint64_t code = uint64_t(XLI(key) >> 2);
  return reduce_hash_to_32(h->test == &hashtest_equal ? code : code ^ XTYPE(key));
}

// The entry of a fixnum KEY that passed fixnum_fast_path_p, HASH its code.
// Inlined into gethash: a call less is a lookup more in flight.
[[gnu::always_inline]] static inline ptrdiff_t fixnum_key_entry(const lisp_hash_table *h, lisp_object key,
                                                                uint32_t hash) {
  for (ptrdiff_t i = h->index[hash_bucket(h, hash)]; i >= 0;) {
    // The link is read with the key, so that a miss on the one overlaps
    // the miss on the other when the chain goes on.
    ptrdiff_t next = h->next[i];
    if (HASH_KEY(h, i) == key) return i;
    i = next;
  }
  return -1;
}

// Also returns the code of KEY, and does so when nothing is found too, so that a caller can go on
// to hash_put without hashing the key a second time.
ptrdiff_t hash_lookup_get_hash(lisp_hash_table *h, lisp_object key, uint32_t *hash) {
  if (fixnum_fast_path_p(h, key)) {
    *hash = fixnum_key_hash(h, key);
    return fixnum_key_entry(h, key, *hash);
  }
  *hash = h->test->hashfn(key, h);
  return hash_lookup_with_hash(h, key, *hash);
}

ptrdiff_t hash_lookup(lisp_hash_table *h, lisp_object key) {
  uint32_t hash;
  return hash_lookup_get_hash(h, key, &hash);
}

ptrdiff_t hash_put(lisp_hash_table *h, lisp_object key, lisp_object value, uint32_t hash) {
  // KEY must not be in the table yet and HASH must be its code under the table's test. Neither is
  // checked: a second entry for the same key would hide the first one.
  eassert(!hash_unused_entry_key_p(key));
  // An empty free list means that the table is full. Growing must come before the entry is taken,
  // as it replaces all four arrays.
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
  // Marking the key unused makes maphash pass over the entry, and clearing the value stops the
  // table from keeping it alive. next[i] can be reused for the free list only after the chain has
  // been closed above.
  h->key_and_value[2 * i] = HASH_UNUSED_ENTRY_KEY;
  h->key_and_value[2 * i + 1] = Qnil;
  h->next[i] = h->next_free;
  h->next_free = int32_t(i);
  h->count--;
}

void hash_remove_from_table(lisp_hash_table *h, lisp_object key) {
  uint32_t hash = h->test->hashfn(key, h);
  ptrdiff_t b = hash_bucket(h, hash);
  // PREV follows one step behind, because the chains are linked one way and the predecessor has to
  // be relinked. At most one entry can match, so the walk ends after removing it.
  for (ptrdiff_t prev = -1, i = h->index[b]; i >= 0; prev = i, i = h->next[i])
    if (hash_entry_matches(h, i, key, hash)) {
      free_hash_entry(h, b, prev, i);
      return;
    }
}

void hash_table_thaw(lisp_object table) {
  lisp_hash_table *h = XHASH_TABLE(table);
  // A frozen table names its test by a small number, as a pointer could not be kept: 0 is eql, 1
  // eq and 2 equal. Other numbers stop the program, so a table with a user-defined test cannot be
  // thawed.
  switch (hash_frozen_test(h)) {
    case 0: h->test = &hashtest_eql; break;
    case 1: h->test = &hashtest_eq; break;
    case 2: h->test = &hashtest_equal; break;
    default: rerid_abort(__FILE__, __LINE__, "invalid frozen hash table test");
  }
  ptrdiff_t size = h->count;
  // The entries fill the key and value array without gaps, so the size becomes the count. The
  // table is then full, and the next insertion grows it.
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
    // The codes are computed afresh and the chains rebuilt from the keys, which are already in
    // place. Entries are linked in order, so later ones come first in a chain.
    h->hash[i] = h->test->hashfn(HASH_KEY(h, i), h);
    link_into_bucket(h, i);
  }
}

// Called by the collector in two ways. Without REMOVE it marks the unmarked half of entries that
// are to stay and returns whether it marked anything, so the caller can repeat until nothing new
// turns up. With REMOVE it drops the entries that are not to stay. The same rule decides both, so
// an entry whose halves were marked is not dropped afterwards.
bool sweep_weak_table(lisp_hash_table *h, bool remove, bool (*survives)(lisp_object), void (*mark)(lisp_object)) {
  bool marked = false;
  hash_table_weakness weak = hash_weakness(h);
  for (ptrdiff_t b = 0; b < hash_table_index_size(h); b++) {
    for (ptrdiff_t prev = -1, i = h->index[b], next; i >= 0; i = next) {
      // The successor is read first, since free_hash_entry reuses next[i] for the free list.
      next = h->next[i];
      bool key_lives = survives(HASH_KEY(h, i)), value_lives = survives(HASH_VALUE(h, i));
      // In a table weak in its keys, an entry with a live key and an unmarked value is kept, and
      // its value gets marked. If the key is not live either, the entry waits: another table may
      // still mark the key in a later round.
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
  // The flag is already cleared when one of the user's functions is called from within another on
  // the same table. The outer call then restores it, so the inner one must not register a second
  // restoration.
  if (!hash_mutable(h)) return Ffuncall(nargs, args);
  // Collection is held off during the call, because it could remove weak entries from the chain
  // that a lookup is walking. The restoration is an unwind entry, so the table becomes mutable
  // again when the function exits by a signal or throw as well.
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
  // Reached when a user's test or hash function tries to change the table it is called for.
  // Reading the table stays allowed, as that goes through check_hash_table.
  if (!hash_mutable(h)) signal_hash_error("hash table test modifies table", obj);
  return h;
}

// --- Hash tables: primitives -------------------------------------------------------------

// The value after the first unused occurrence of KEY in ARGS, both marked
// used; Qunbound when there is none.
static lisp_object get_key_arg(lisp_object key, ptrdiff_t nargs, lisp_object *args, bool *used) {
  // A keyword needs an argument after it, so the search covers pairs I - 1 and I. Marking both
  // keeps a value from being taken for a keyword: in (:purecopy :size :size 5) the first :size is
  // used up as a value and the second one is found with 5.
  for (ptrdiff_t i = 1; i < nargs; i++)
    if (!used[i - 1] && EQ(args[i - 1], key)) {
      used[i - 1] = used[i] = true;
      return args[i];
    }
  return Qunbound;
}

DEFUN("make-hash-table", Fmake_hash_table, Smake_hash_table, 0, MANY, 0,
      "Return a new empty hash table, set up by these keyword arguments:\n"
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
    // A position on the symbol is removed first, so the name compares and is stored as the plain
    // symbol.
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
  // Natural fixnums alone are sizes. A missing :size and an explicit nil both leave 0, which
  // allocates no arrays until the first insertion.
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

  // Called just to mark these keywords and their values as used; the values are dropped.
  get_key_arg(QCrehash_size, nargs, args, used);
  get_key_arg(QCrehash_threshold, nargs, args, used);
  // Anything not claimed by now is an error: an unknown keyword, one without a value at the end,
  // or the second use of the same keyword, since get_key_arg marks the first alone.
  for (ptrdiff_t i = 0; i < nargs; i++)
    if (!used[i]) signal_hash_error("Invalid argument list", args[i]);
  SAFE_FREE();
  return make_hash_table(test, size, weak, pure);
}

// Out of line, so that the fixnum path of gethash needs no stack frame.
[[gnu::noinline]] static lisp_object gethash_general(lisp_hash_table *h, lisp_object key, lisp_object dflt) {
  ptrdiff_t i = hash_lookup(h, key);
  return i >= 0 ? HASH_VALUE(h, i) : dflt;
}

DEFUN("gethash", Fgethash, Sgethash, 2, 3, 0,
      "Return the value of KEY in TABLE, or DFLT when KEY has no entry.")
(lisp_object key, lisp_object table, lisp_object dflt) {
  lisp_hash_table *h = check_hash_table(table);
  if (!fixnum_fast_path_p(h, key)) return gethash_general(h, key, dflt);
  ptrdiff_t i = fixnum_key_entry(h, key, fixnum_key_hash(h, key));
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
    // All entries go back to the free list in ascending order and the arrays are kept. The stored
    // codes need no clearing, as they are read only for entries reachable through the index.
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
  // Entry numbers survive growth, so a table that grows during a call is simply walked further. An
  // entry removed during the walk carries the unused mark and is skipped.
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
    // Copying all four arrays with the same number of index bits keeps every chain and the free
    // list valid, since they hold entry numbers and not addresses. No key is hashed again and no
    // test function is called.
    table_arrays a = allocate_table_arrays(size, h1->index_bits);
    std::memcpy(a.key_and_value, h1->key_and_value, 2 * size * sizeof(lisp_object));
    std::memcpy(a.hash, h1->hash, size * sizeof(uint32_t));
    std::memcpy(a.next, h1->next, size * sizeof(int32_t));
    std::memcpy(a.index, h1->index, size_t(index_bytes(h1->index_bits)));
    install_table_arrays(h2, size, h1->index_bits, a);
  }
  // The count and the head of the free list belong to the copied layout and must be taken over
  // with it. For an empty table they are 0 and -1, which is what the new record holds anyway.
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
  // The check is made for its error alone, so that a non-table still signals.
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
  // The order (TEST HASH) is what get_hash_table_user_test reads back. The symbol's property is
  // all that changes, so tables made under an earlier definition keep working with it.
  return Fput(name, Qhash_table_test, list2(test, hash));
}

DEFUN("internal--hash-table-histogram", Finternal__hash_table_histogram, Sinternal__hash_table_histogram, 1, 1, 0,
      "Return (LENGTH . BUCKETS) for each chain length of TABLE that occurs,\n"
      "by increasing LENGTH; empty buckets are not counted.")
(lisp_object table) {
  lisp_hash_table *h = check_hash_table(table);
  ptrdiff_t size = h->table_size;
  USE_SAFE_ALLOCA;
  // No chain can be longer than the number of entries, so LEN - 1 is a valid index. Three chains
  // of one entry and one of two give ((1 . 3) (2 . 1)).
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
  // The subfeature is looked for only when FEATURE itself is present, with `equal', so it may be a
  // list or a string as well as a symbol.
  if (!NILP(present) && !NILP(subfeature)) present = Fmember(subfeature, Fget(feature, Qsubfeatures));
  return NILP(present) ? Qnil : Qt;
}

DEFUN("provide", Fprovide, Sprovide, 1, 2, 0,
      "Announce that FEATURE is present, with the list SUBFEATURES.\n"
      "Then run the forms `after-load-alist' holds for FEATURE.")
(lisp_object feature, lisp_object subfeatures) {
  CHECK_SYMBOL(feature);
  CHECK_LIST(subfeatures);
  // While an autoload is being recorded, the old feature list is saved under the key 0 before it
  // changes, so that it can be put back if the load fails.
  if (!NILP(Vautoload_queue)) Vautoload_queue = Fcons(Fcons(make_fixnum(0), Vfeatures), Vautoload_queue);
  if (NILP(Fmemq(feature, Vfeatures))) Vfeatures = Fcons(feature, Vfeatures);
  if (!NILP(subfeatures)) Fput(feature, Qsubfeatures, subfeatures);
  // The load history is kept only in a running system. The variable may still be unbound, and then
  // there is no list to add to.
  if (initialized) {
    lisp_object loads = find_symbol_value(Qcurrent_load_list);
    if (!BASE_EQ(loads, Qunbound)) Fset(Qcurrent_load_list, Fcons(Fcons(Qprovide, feature), loads));
  }
  lisp_object after = find_symbol_value(Qafter_load_alist);
  lisp_object forms = BASE_EQ(after, Qunbound) ? Qnil : Fassq(feature, after);
  // The feature was added before these run, so a form that requires it again finds it present. The
  // elements are called as functions without arguments.
  if (CONSP(forms))
    for (lisp_object tail = XCDR(forms); CONSP(tail); tail = XCDR(tail)) call0(XCAR(tail));
  return feature;
}

// --- require ---------------------------------------------------------------------

// The features whose `require' is in progress, innermost first.
static lisp_object require_nesting_list;

// Puts back the list that was current when the `require' began; registered there, so that an error
// or throw during the load cannot leave the feature marked as in progress.
static void require_unwind(lisp_object old) { require_nesting_list = old; }

// The value of a variable of the loader, nil while the loader does not exist.
static lisp_object loader_variable(lisp_object symbol) {
  lisp_object v = find_symbol_value(symbol);
  return BASE_EQ(v, Qunbound) ? Qnil : v;
}

DEFUN("require", Frequire, Srequire, 1, 3, 0,
      "Load the file of FEATURE unless FEATURE is present already, and return FEATURE.\n"
      "The file is FILENAME, or else FEATURE's name with a Lisp suffix, searched\n"
      "along `load-path'; it must `provide' FEATURE.  With NOERROR, a file that\n"
      "cannot be loaded makes the result nil instead of an error.")
(lisp_object feature, lisp_object filename, lisp_object noerror) {
  CHECK_SYMBOL(feature);
  feature = strip_symbol(feature);

  // Record the requirement of the file being loaded, even when FEATURE is present.
  if (initialized) {
    lisp_object loads = loader_variable(Qcurrent_load_list), last = Qnil;
    // The walk leaves the oldest element in LAST. It is a string when the list belongs to a file
    // being loaded, which is the second way to recognise that a requirement should be recorded.
    for (lisp_object tail = loads; CONSP(tail); tail = XCDR(tail)) last = XCAR(tail);
    if (!NILP(loader_variable(Qload_in_progress)) || STRINGP(last)) {
      lisp_object entry = Fcons(Qrequire, feature);
      // Each requirement is recorded once, however often the file asks for it. `equal' is needed
      // because ENTRY is a fresh cons.
      if (NILP(Fmember(entry, loads))) Fset(Qcurrent_load_list, Fcons(entry, loads));
    }
  }
  if (!NILP(Fmemq(feature, Vfeatures))) return feature;

  // The name is read at each use: the load below may move string data.
  if (will_dump_p() && !(gflags & GFLAGS_DUMPING_BOOTSTRAP)) {
    gflags &= ~GFLAGS_DUMPING;  // so that reporting this error does not come back here
    error("(require %s) while preparing to dump", SSDATA(SYMBOL_NAME(feature)));
  }
  intmax_t nesting = 0;
  // A feature may be required again while it is loading, as happens with files that need each
  // other, but with four requests for it already in progress the next one is an error. FEATURE is
  // pushed only after this test.
  for (lisp_object tail = require_nesting_list; CONSP(tail); tail = XCDR(tail))
    if (!NILP(Fequal(feature, XCAR(tail)))) nesting++;
  if (nesting > 3) error("Recursive `require' for feature `%s'", SSDATA(SYMBOL_NAME(feature)));

  ptrdiff_t count = specpdl_depth();
  record_unwind_protect(require_unwind, require_nesting_list);
  require_nesting_list = Fcons(feature, require_nesting_list);
  // Without FILENAME the symbol's name is used and a Lisp suffix is demanded, so a file with the
  // bare name does not count. A given FILENAME is taken as it is.
  lisp_object loaded = load_with_autoload_queue(NILP(filename) ? SYMBOL_NAME(feature) : filename, noerror, Qt, Qnil,
                                                NILP(filename) ? Qt : Qnil);
  if (NILP(loaded)) return unbind_to(count, Qnil);
  // Loading alone is not enough. The list is looked at again, since the file has to have called
  // `provide' for this very symbol.
  if (NILP(Fmemq(feature, Vfeatures))) {
    lisp_object file = CAR_SAFE(CAR_SAFE(loader_variable(Qload_history)));
    const char *name = SSDATA(SYMBOL_NAME(feature));
    if (STRINGP(file)) error("Loading file %s failed to provide feature `%s'", SSDATA(file), name);
    error("Required feature `%s' was not provided", name);
  }
  return unbind_to(count, feature);
}

// --- Widget property lists -----------------------------------------------------------

DEFUN("widget-put", Fwidget_put, Swidget_put, 3, 3, 0,
      "Give WIDGET the property PROPERTY with VALUE in its property list; return VALUE.")
(lisp_object widget, lisp_object property, lisp_object value) {
  // A widget is a cons with its type in the car and its properties in the cdr. The result of
  // plist_put is stored back because the first property creates the list.
  CHECK_CONS(widget);
  Fsetcdr(widget, plist_put(XCDR(widget), property, value));
  return value;
}

DEFUN("widget-get", Fwidget_get, Swidget_get, 2, 2, 0,
      "Return the value of PROPERTY of WIDGET, looking in the `widget-type'\n"
      "of its type when WIDGET itself lacks it, and so on up the types.")
(lisp_object widget, lisp_object property) {
  for (;;) {
    if (NILP(widget)) return Qnil;
    CHECK_CONS(widget);
    // plist_member and not plist_get: a property set to nil in the widget itself must stop the
    // search instead of letting the type's value through.
    lisp_object tail = plist_member(XCDR(widget), property);
    if (CONSP(tail)) return Fcar(XCDR(tail));
    lisp_object type = XCAR(widget);
    if (NILP(type)) return Qnil;
    // The type symbol's `widget-type' property is again a widget, with its own type in the car, so
    // the loop climbs from type to type until the property is found or there is no type left.
    widget = Fget(type, Qwidget_type);
  }
}

DEFUN("widget-apply", Fwidget_apply, Swidget_apply, 2, MANY, 0,
      "Call the value of PROPERTY of WIDGET with WIDGET and ARGS.\n"
      "\n"
      "(fn WIDGET PROPERTY &rest ARGS)")
(ptrdiff_t nargs, lisp_object *args) {
  // (FUNCTION WIDGET ARGS...) in a copy, so that backtraces still show the call as made.
  USE_SAFE_ALLOCA;
  lisp_object *call;
  SAFE_ALLOCA_LISP(call, nargs);
  call[0] = Fwidget_get(args[0], args[1]);
  call[1] = args[0];
  // The count stays the same, since the function takes the place of WIDGET and WIDGET that of
  // PROPERTY: (w :notify x) becomes (f w x). Both leading slots are filled, so NARGS - 2 arguments
  // remain to be copied; the primitive's minimum of two keeps this from being negative.
  std::memcpy(call + 2, args + 2, size_t(nargs - 2) * sizeof(lisp_object));
  lisp_object result = Ffuncall(nargs, call);
  SAFE_FREE();
  return result;
}

// --- Questions -----------------------------------------------------------------------

DEFUN("yes-or-no-p", Fyes_or_no_p, Syes_or_no_p, 1, 1, 0,
      "Ask the user a yes-or-no question with PROMPT and return t for yes.\n"
      "The answer is read in the minibuffer and must be \"yes\" or \"no\"; anything\n"
      "else is refused and the question asked again.  After a mouse command a\n"
      "dialog box may ask instead (see `use-dialog-box'); with\n"
      "`use-short-answers' the question is a `y-or-n-p' one.")
(lisp_object prompt) {
  CHECK_STRING(prompt);
  lisp_object last_input = loader_variable(Qlast_input_event);
  lisp_object last_nonmenu = loader_variable(Qlast_nonmenu_event);
  // A dialog is used when the last command came from a mouse or menu, where events are conses, and
  // the user allows dialogs. The question goes out through the symbol `x-popup-dialog', whose
  // answer for Yes is t and for No nil, since list1 makes a pair with a nil cdr.
  if (!NILP(last_input) &&
      (CONSP(last_nonmenu) || (NILP(last_nonmenu) && CONSP(last_input)) ||
       !NILP(loader_variable(Qfrom__tty_menu_p))) &&
      use_dialog_box) {
    redisplay_preserve_echo_area(4);
    lisp_object menu = list3(prompt, Fcons(build_string("Yes"), Qt), list1(build_string("No")));
    lisp_object args[] = {Qx_popup_dialog, Qt, menu};
    return Ffuncall(3, args);
  }
  if (use_short_answers) {
    lisp_object args[] = {Qy_or_n_p, prompt};
    return Ffuncall(2, args);
  }

  // The prompt is measured up to its first zero byte. The last byte looked at is then never zero,
  // which strchr would count as found because it matches the terminator too. A space is added only
  // when the prompt does not end in white space.
  ptrdiff_t len = strnlen(SSDATA(prompt), size_t(SBYTES(prompt)));
  if (len > 0 && !std::strchr(" \t\n\v\f\r", SREF(prompt, len - 1))) prompt = concat2(prompt, build_string(" "));
  prompt = concat2(prompt, Vyes_or_no_prompt);

  ptrdiff_t count = specpdl_depth();
  specbind(Qenable_recursive_minibuffers, Qt);
  // Binding the variable to its own value lets commands run in the minibuffer change it without
  // the change reaching the caller.
  specbind(Qreal_this_command, loader_variable(Qreal_this_command));
  for (;;) {
    lisp_object read[] = {Qread_from_minibuffer, prompt, Qnil, Qnil, Qnil, Qyes_or_no_p_history, Qnil, Qnil};
    lisp_object down[] = {Qdowncase, Ffuncall(8, read)};
    // The answer is lowered first, so "YES" is accepted as well. Both exits from the loop undo the
    // bindings; a quit does so by unwinding.
    lisp_object ans = Ffuncall(2, down);
    CHECK_STRING(ans);
    // The length is tested before the bytes are, so answers that merely begin with the word do not
    // pass.
    if (SCHARS(ans) == 3 && !std::memcmp(SDATA(ans), "yes", 3)) return unbind_to(count, Qt);
    if (SCHARS(ans) == 2 && !std::memcmp(SDATA(ans), "no", 2)) return unbind_to(count, Qnil);
    lisp_object ding[] = {Qding, Qnil}, discard[] = {Qdiscard_input},
                message[] = {Qmessage, build_string("Please answer yes or no.")}, sleep[] = {Qsleep_for, make_fixnum(2)};
    Ffuncall(2, ding);
    Ffuncall(1, discard);
    Ffuncall(2, message);
    Ffuncall(2, sleep);
  }
}

lisp_object do_yes_or_no_p(lisp_object prompt) {
  // Called through the symbol and not directly, so that a Lisp redefinition of the function takes
  // effect for questions asked by native code.
  lisp_object args[] = {Qyes_or_no_p, prompt};
  return Ffuncall(2, args);
}

// --- System and buffer queries -------------------------------------------------------------

DEFUN("load-average", Fload_average, Sload_average, 0, 1, 0,
      "Return the system's load averages over the last 1, 5 and 15 minutes.\n"
      "They are integers, 100 times the averages, unless USE-FLOATS is non-nil.\n"
      "The list is shorter when the system reports fewer of them.")
(lisp_object use_floats) {
  double load_ave[3];
  int loads = getloadavg(load_ave, 3);
  if (loads < 0) error("load-average not implemented for this operating system");
  lisp_object result = Qnil;
  // The list is built from the last average to the first, so the one for 1 minute ends up in
  // front. An average of 1.5 gives 150 as an integer.
  while (loads-- > 0)
    result = Fcons(NILP(use_floats) ? make_int(intmax_t(100.0 * load_ave[loads])) : make_float(load_ave[loads]),
                   result);
  return result;
}

// Text of the C library's locale, decoded by `locale-coding-system'.
static lisp_object decode_locale_string(const char *s) {
  lisp_object bytes = build_unibyte_string(s);
  return NILP(Vlocale_coding_system) ? bytes : code_convert_string_norecord(bytes, Vlocale_coding_system, false);
}

DEFUN("locale-info", Flocale_info, Slocale_info, 1, 1, 0,
      "Return information about the current locale for ITEM: `codeset' gives\n"
      "the name of its character set, `days' a vector of the weekday names\n"
      "from Sunday, `months' a vector of the month names.  Other ITEMs give nil.")
(lisp_object item) {
  if (EQ(item, Qcodeset)) return build_string(nl_langinfo(CODESET));
  bool days = EQ(item, Qdays);
  if (!days && !EQ(item, Qmonths)) return Qnil;
  // The names depend on the C library's time locale, which has to follow the Lisp setting before
  // they are asked for.
  synchronize_system_time_locale();
  int n = days ? 7 : 12;
  lisp_object v = make_nil_vector(n);
  for (int i = 0; i < n; i++) ASET(v, i, decode_locale_string(nl_langinfo(nl_item((days ? DAY_1 : MON_1) + i))));
  return v;
}

DEFUN("line-number-at-pos", Fline_number_at_pos, Sline_number_at_pos, 0, 2, 0,
      "Return the number of the line that POSITION (default point) is on.\n"
      "Lines count from 1 at the start of the accessible portion, or of the\n"
      "whole buffer when ABSOLUTE is non-nil.  A marker into another buffer\n"
      "gives its position.")
(lisp_object position, lisp_object absolute) {
  if (!BUFFER_LIVE_P(current_buffer)) error("Attempt to count lines in a dead buffer");
  intptr_t pos_byte;
  if (NILP(position))
    pos_byte = PT_BYTE;
  else if (MARKERP(position) && XMARKER(position)->buf == current_buffer)
    pos_byte = XMARKER(position)->bytepos;
  else {
    intptr_t pos;
    if (MARKERP(position))
      pos = marker_position(position);
    else {
      CHECK_FIXNUM(position);
      pos = XFIXNUM(position);
    }
    if (pos < BEG || pos > Z) args_out_of_range_3(make_int(pos), make_fixnum(1), make_fixnum(Z));
    pos_byte = CHAR_TO_BYTE(pos);
  }
  intptr_t start_byte = BEG_BYTE;
  if (NILP(absolute)) {
    start_byte = BEGV_BYTE;
    // Outside the accessible portion the position is moved to its nearer end, so a narrowed buffer
    // answers with its first or last line. With ABSOLUTE the position stays and the count starts
    // at the beginning of the buffer.
    pos_byte = pos_byte < BEGV_BYTE ? BEGV_BYTE : pos_byte > ZV_BYTE ? ZV_BYTE : pos_byte;
  }
  if (pos_byte <= 0 || pos_byte > Z_BYTE)
    args_out_of_range_3(make_int(BYTE_TO_CHAR(pos_byte)), make_fixnum(1), make_fixnum(Z));
  // The number of newlines before the position, plus one.
  return make_int(1 + count_lines(start_byte, pos_byte));
}

DEFUN("buffer-line-statistics", Fbuffer_line_statistics, Sbuffer_line_statistics, 0, 1, 0,
      "Return (LINES LONGEST MEAN) for the whole text of BUFFER-OR-NAME (default\n"
      "the current buffer): the number of lines, the length in bytes of the\n"
      "longest and the mean length, a float.")
(lisp_object buffer_or_name) {
  buffer *b = current_buffer;
  if (!NILP(buffer_or_name)) {
    lisp_object buf = Fget_buffer(buffer_or_name);
    if (NILP(buf)) nsberror(buffer_or_name);
    b = XBUFFER(buf);
  }
  if (!BUFFER_LIVE_P(b)) error("Attempt to count lines in a dead buffer");
  intmax_t lines = 0, longest = 0, this_line = 0;
  double mean = 0;
  auto end_line = [&] {
    lines++;
    if (this_line > longest) longest = this_line;
    // The mean is kept up to date without a sum. For lines of 4, 0 and 5 bytes it runs 4, then 4 +
    // (0 - 4) / 2 = 2, then 2 + (5 - 2) / 3 = 3.
    mean += (double(this_line) - mean) / double(lines);
    this_line = 0;
  };
  // The text before the gap and the text after it; a line split by the gap
  // is counted once, with the bytes of both pieces.
  const unsigned char *pieces[2][2] = {
      {BUF_BEG_ADDR(b), BUF_BEG_ADDR(b) + (BUF_GPT_BYTE(b) - BEG_BYTE)},
      {BUF_BEG_ADDR(b) + (BUF_GPT_BYTE(b) - BEG_BYTE) + BUF_GAP_SIZE(b),
       BUF_BEG_ADDR(b) + (BUF_Z_BYTE(b) - BEG_BYTE) + BUF_GAP_SIZE(b)},
  };
  for (auto &piece : pieces)
    for (const unsigned char *p = piece[0], *end = piece[1]; p < end;) {
      auto *nl = static_cast<const unsigned char *>(std::memchr(p, '\n', size_t(end - p)));
      if (!nl) {
        // No newline is left in this piece. The bytes are carried over in THIS_LINE, either to the
        // text after the gap or to the test after the loop.
        this_line += end - p;
        break;
      }
      this_line += nl - p;
      end_line();
      p = nl + 1;
    }
  // Text after the last newline counts as a line, but an empty rest does not. An empty buffer
  // gives (0 0 0.0).
  if (this_line > 0) end_line();
  return list3(make_int(lines), make_int(longest), make_float(mean));
}

static void collect_interval(interval *i, void *arg) {
  // The property list is copied, so a caller that changes the result does not change the
  // properties of the object.
  static_cast<list_builder *>(arg)->add(
      list3(make_fixnum(i->position), make_fixnum(i->position + INTERVAL_LENGTH(i)), copy_plist(i->plist)));
}

DEFUN("object-intervals", Fobject_intervals, Sobject_intervals, 1, 1, 0,
      "Return a list of (BEG END PLIST) for each text-property interval of\n"
      "OBJECT, a string or buffer, in order; positions count from 0.")
(lisp_object object) {
  interval *tree;
  if (STRINGP(object))
    tree = string_intervals(object);
  else if (BUFFERP(object))
    tree = XBUFFER(object)->text->intervals;
  else
    wrong_type_argument(Qbuffer_or_string_p, object);
  list_builder result;
  // ARG is the address of the local builder, which is only used during the traversal. An object
  // without intervals gives nil.
  if (tree) traverse_intervals(tree, 0, collect_interval, &result);
  return result.head;
}

// --- Random numbers and odds and ends ------------------------------------------------------

DEFUN("random", Frandom, Srandom, 0, 1, 0,
      "Return a random integer.\n"
      "With a positive integer LIMIT, one from 0 to LIMIT - 1, each equally likely.\n"
      "With LIMIT t, the generator is first seeded from the system's entropy; with\n"
      "a string, from its bytes, so that the same string gives the same numbers.\n"
      "Otherwise any fixnum.")
(lisp_object limit) {
  if (EQ(limit, Qt))
    init_random();
  else if (STRINGP(limit))
    seed_random(SSDATA(limit), SBYTES(limit));
  if (FIXNUMP(limit) && XFIXNUM(limit) > 0) {
    // Draws in the incomplete last block of multiples of LIMIT are refused.
    uintmax_t lim = XFIXNUM(limit), r;
    constexpr uintmax_t range = uintmax_t(1) << FIXNUM_BITS;
    do r = get_random();
    while (r - r % lim > range - lim);
    return make_fixnum(intmax_t(r % lim));
  }
  // A positive bignum needs more bits than one draw has. Zero and negative integers of either kind
  // fall to the next line and are refused; after t, a string or nil the last line answers.
  if (BIGNUMP(limit) && mpz_sgn(bignum_val(limit)) > 0) return get_random_bignum(limit);
  if (INTEGERP(limit)) xsignal1(Qargs_out_of_range, limit);
  // Shifting left and back as a signed number copies bit 61 into the top bits, so the value fits a
  // fixnum.
  return make_fixnum(intmax_t(get_random() << 2) >> 2);  // all 62 bits, so possibly negative
}

DEFUN("identity", Fidentity, Sidentity, 1, 1, 0, "Return ARG unchanged.")
(lisp_object arg) { return arg; }

ptrdiff_t next_almost_prime(ptrdiff_t n) {
  // Finds the next odd number from N on that 3, 5 and 7 do not divide, which is enough to spread
  // things well: 8 gives 11, but 121 passes as well although it is 11 times 11. The numbers 3, 5
  // and 7 themselves are passed over, so N = 3 gives 11 too.
  for (n |= 1;; n += 2)
    if (n % 3 != 0 && n % 5 != 0 && n % 7 != 0) return n;
}

// Run once at start-up. The symbols must exist before the variables below refer to them, and Lisp
// variables held in C statics get their first value here, next to the call that protects them.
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
  // The list starts with the program's own feature, so `featurep' finds it before any file has
  // been loaded.
  Vfeatures = list1(Qrerid);
  // Lexically bindable, although built in.
  set_sym_declared_special(XSYMBOL(Qfeatures), false);

  DEFVAR_LISP("overriding-plist-environment", Voverriding_plist_environment,
              "Alist of (SYMBOL . PLIST) whose PLIST `get' consults before SYMBOL's own.");
  Voverriding_plist_environment = Qnil;


  DEFSYM(Qlistp, "listp");
  DEFSYM(Qarrayp, "arrayp");
  DEFSYM(Qidentity, "identity");
  DEFSYM(Qcomposition, "composition");

  DEFSYM(Qupcase, "upcase");
  string_char_byte_cache_string = Qnil;
  // The cache recognises its string by identity, so the string must stay alive: otherwise a new
  // string at the same address would be given the old one's indexes.
  staticpro(&string_char_byte_cache_string);

  DEFSYM(Qrequire, "require");
  DEFSYM(Qload_in_progress, "load-in-progress");
  DEFSYM(Qload_history, "load-history");
  DEFSYM(Qcurrent_load_list, "current-load-list");
  require_nesting_list = Qnil;
  // The list holds features of loads in progress and is reachable from nowhere else but this
  // variable and the saved unwind values.
  staticpro(&require_nesting_list);

  DEFSYM(Qwidget_type, "widget-type");

  DEFSYM(Qyes_or_no_p, "yes-or-no-p");
  DEFSYM(Qyes_or_no_p_history, "yes-or-no-p-history");
  DEFSYM(Qy_or_n_p, "y-or-n-p");
  DEFSYM(Qx_popup_dialog, "x-popup-dialog");
  DEFSYM(Qlast_input_event, "last-input-event");
  DEFSYM(Qlast_nonmenu_event, "last-nonmenu-event");
  DEFSYM(Qfrom__tty_menu_p, "from--tty-menu-p");
  DEFSYM(Qenable_recursive_minibuffers, "enable-recursive-minibuffers");
  DEFSYM(Qreal_this_command, "real-this-command");
  DEFSYM(Qread_from_minibuffer, "read-from-minibuffer");
  DEFSYM(Qdowncase, "downcase");
  DEFSYM(Qding, "ding");
  DEFSYM(Qdiscard_input, "discard-input");
  DEFSYM(Qmessage, "message");
  DEFSYM(Qsleep_for, "sleep-for");
  DEFVAR_BOOL("use-dialog-box", use_dialog_box,
              "Non-nil lets `yes-or-no-p' and similar questions use a dialog box\n"
              "when they were invoked by a mouse command.");
  use_dialog_box = true;
  DEFVAR_BOOL("use-file-dialog", use_file_dialog,
              "Non-nil lets file names be read with a file dialog after a mouse command,\n"
              "when `use-dialog-box' also allows dialogs.");
  use_file_dialog = true;
  DEFVAR_BOOL("use-short-answers", use_short_answers,
              "Non-nil makes `yes-or-no-p' ask a `y-or-n-p' question instead.");
  use_short_answers = false;
  DEFVAR_LISP("yes-or-no-prompt", Vyes_or_no_prompt, "The text `yes-or-no-p' adds to its prompt.");
  Vyes_or_no_prompt = build_unibyte_string("(yes or no) ");
  Fset(Qyes_or_no_p_history, Qnil);

  DEFSYM(Qcodeset, "codeset");
  DEFSYM(Qdays, "days");
  DEFSYM(Qmonths, "months");
  DEFSYM(Qbuffer_or_string_p, "buffer-or-string-p");

  DEFSYM(Qeql, "eql");
  DEFSYM(Qequal, "equal");
  DEFSYM(Qtype_mismatch, "type-mismatch");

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
}

// =====================================================================================
// --- Base64 and message digests --------------------------------------------------------
// Encoding and decoding of strings and regions in the standard and URL-safe
// alphabets, and the digest primitives over strings, regions and random bytes.
// Text is hashed as its coding system encodes it.

#include <sys/random.h>

#include <cerrno>
#ifdef __x86_64__
#include <cpuid.h>
#include <tmmintrin.h>
#endif

#include "editfns.h"
#include "fileio.h"
#include "insdel.h"
#include "md5.h"
#include "sha1.h"
#include "sha256.h"
#include "sha512.h"

namespace {

constexpr int BASE64_LINE_GROUPS = 19;  // 76 characters a line

// The first index is 1 for the URL-safe alphabet, so a bool picks the row. The rows differ only in
// the characters for 62 and 63. The tables below are derived from this one at compile time, so a
// change here reaches them all.
constexpr char base64_value_to_char[2][64] = {
    {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V',
     'W', 'X', 'Y', 'Z', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r',
     's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '/'},
    {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V',
     'W', 'X', 'Y', 'Z', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r',
     's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '-', '_'}};

// -1 whitespace (skipped), 0 invalid, else 1 + the 6-bit value.
struct base64_decode_table {
  signed char row[2][256];
  // The rows start as zeros, which is why 0 means invalid and values are stored with 1 added: A is
  // 1, not 0. The padding sign is not entered and so reads as invalid; the decoder looks for it by
  // its character.
  constexpr base64_decode_table() : row{} {
    for (int r = 0; r < 2; r++) {
      for (int i = 0; i < 64; i++) row[r][static_cast<unsigned char>(base64_value_to_char[r][i])] = static_cast<signed char>(i + 1);
      row[r][int('\t')] = row[r][int('\n')] = row[r][int('\f')] = row[r][int('\r')] = row[r][int(' ')] = -1;
    }
  }
};
constexpr base64_decode_table base64_char_to_value;

// Each 12-bit value as its two characters, so that a 3-byte group takes two
// lookups.
struct base64_pair_table {
  char pair[2][4096][2];
  constexpr base64_pair_table() : pair{} {
    for (int r = 0; r < 2; r++)
      for (int v = 0; v < 4096; v++) {
        // For the bytes 4D 61 6E the upper 12 bits are 4D6, which split into 19 and 22 and give
        // TW; the lower 16E splits into 5 and 46 and gives Fu.
        pair[r][v][0] = base64_value_to_char[r][v >> 6];
        pair[r][v][1] = base64_value_to_char[r][v & 63];
      }
  }
};
constexpr base64_pair_table base64_pairs;

// The 6-bit value of each character of the alphabet, 0xFF for every other byte.
struct base64_quad_table {
  unsigned char value[2][256];
  constexpr base64_quad_table() : value{} {
    for (int r = 0; r < 2; r++) {
      // The mark for other bytes has its top bit set and no 6-bit value has, so a whole group can
      // be tested by joining its four values with OR. White space counts as other here.
      for (int i = 0; i < 256; i++) value[r][i] = 0xFF;
      for (int i = 0; i < 64; i++) value[r][static_cast<unsigned char>(base64_value_to_char[r][i])] = static_cast<unsigned char>(i);
    }
  }
};
constexpr base64_quad_table base64_quads;

#ifdef __x86_64__
// Groups of 12 bytes from FROM as 16 characters at TO while N > 0 (each
// load reads 16 bytes: the caller keeps 4 more in the input), with the
// byte shuffle of SSSE3; the groups done.
[[gnu::target("ssse3")]] ptrdiff_t base64_encode_ssse3(const unsigned char *from, char *to, ptrdiff_t n,
                                                      bool base64url) {
  // Each 3 bytes a, b, c of a group to the 32-bit lane b a c b, so that
  // every 6-bit value lies in one 16-bit half, moved into place by multiplying.
  const __m128i order = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  // What each range of values adds to reach its character: the index is 0
  // for 0-51, 1-12 for 52-63, 13 for 0-25.
  const __m128i shift = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                      '0' - 52, '0' - 52, '0' - 52, '0' - 52, char((base64url ? '-' : '+') - 62),
                                      char((base64url ? '_' : '/') - 63), 'A', 0, 0);
  for (ptrdiff_t i = 0; i < n; i++, from += 12, to += 16) {
    __m128i in = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from)), order);
    // A multiplication shifts each 16-bit half by its own amount. Taking the high part after
    // multiplying by 0x40 and 0x400 moves the first value of a group right by 10 and the third by
    // 6; the low part with 0x10 and 0x100 moves the second left by 4 and the fourth by 8. Every
    // value ends up in a byte of its own.
    __m128i hi = _mm_mulhi_epu16(_mm_and_si128(in, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
    __m128i lo = _mm_mullo_epi16(_mm_and_si128(in, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
    __m128i values = _mm_or_si128(hi, lo);
    // Subtracting 51 with saturation leaves 0 for 0-51, 1 to 10 for the digits, 11 for 62 and 12
    // for 63. Values below 26 had 0 and get 13 by the next line, so capitals and small letters
    // find different offsets.
    __m128i index = _mm_subs_epu8(values, _mm_set1_epi8(51));
    index = _mm_or_si128(index, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
    __m128i chars = _mm_add_epi8(_mm_shuffle_epi8(shift, index), values);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), chars);
  }
  return n;
}

// Asked at the first encoding, not at start-up: probing the processor's
// whole feature set at every start costs more than most runs encode.
static bool base64_ssse3() {
  static const bool has = [] {
    unsigned a, b, c, d;
    // The lambda runs once and its answer is kept in HAS. If the processor does not know this
    // cpuid leaf, the call returns 0 and the answer is false.
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3);
  }();
  return has;
}
#endif

// The length of the encoding of N bytes: 4 characters a group of 3, a
// short last group padded or not, a newline between lines of 19 groups.
ptrdiff_t base64_encoded_length(ptrdiff_t n, bool line_break, bool pad) {
  // For 58 bytes there are 19 full groups and 1 byte over, so 20 groups: 76 characters plus 4
  // padded, plus 1 newline, is 81. Without padding the last group has 2 characters and the total
  // is 79. No newline follows the last line.
  ptrdiff_t full = n / 3, rem = n % 3, groups = full + (rem != 0);
  ptrdiff_t chars = 4 * full + (rem == 0 ? 0 : pad ? 4 : rem + 1);
  return chars + (line_break && groups > 0 ? (groups - 1) / BASE64_LINE_GROUPS : 0);
}

// Encode LENGTH bytes, every one a byte (no multibyte form): line after
// line of whole groups, then the short last group.
ptrdiff_t base64_encode_bytes(const unsigned char *from, char *to, ptrdiff_t length, bool line_break, bool pad,
                              bool base64url) {
  const char (*pairs)[2] = base64_pairs.pair[base64url];
  char *e = to;
  const unsigned char *end = from + length;
  ptrdiff_t full = length / 3;
  for (ptrdiff_t left = full; left > 0;) {
    // Without line breaks a single round does everything. Otherwise each round does one line of at
    // most 57 bytes, which become 76 characters.
    ptrdiff_t n = line_break ? std::min<ptrdiff_t>(left, BASE64_LINE_GROUPS) : left;
    if (e != to) *e++ = '\n';  // between lines only
    const unsigned char *line_end = from + 3 * n;
#ifdef __x86_64__
    if (base64_ssse3()) {
      // Each vector load reads 16 bytes but uses 12, hence the 4 bytes kept back from the end of
      // the input. On a last line of 57 bytes min(57, 53) / 12 gives 4 blocks, and the loops below
      // do the 9 bytes that remain. Near the end the quotient is 0 or less and nothing is done.
      ptrdiff_t blocks = std::min(line_end - from, end - from - 4) / 12;
      if (blocks > 0) {
        base64_encode_ssse3(from, e, blocks, base64url);
        from += 12 * blocks;
        e += 16 * blocks;
      }
    }
#endif
    // Two groups from one eight-byte load while the load stays inside the input.
    for (; line_end - from >= 6 && end - from >= 8; from += 6, e += 8) {
      uint64_t w;
      std::memcpy(&w, from, 8);
      // The swap puts the first input byte on top, so the first two groups are bits 63-40 and
      // 39-16 of the word; the two bytes below are read but not used. This relies on the machine
      // being little-endian.
      w = __builtin_bswap64(w);
      uint32_t a = uint32_t(w >> 40), b = uint32_t(w >> 16) & 0xFFFFFF;
      std::memcpy(e, pairs[a >> 12], 2);
      std::memcpy(e + 2, pairs[a & 0xFFF], 2);
      std::memcpy(e + 4, pairs[b >> 12], 2);
      std::memcpy(e + 6, pairs[b & 0xFFF], 2);
    }
    for (; from < line_end; from += 3, e += 4) {
      uint32_t v = uint32_t(from[0]) << 16 | uint32_t(from[1]) << 8 | from[2];
      std::memcpy(e, pairs[v >> 12], 2);
      std::memcpy(e + 2, pairs[v & 0xFFF], 2);
    }
    left -= n;
  }
  ptrdiff_t rem = length - 3 * full;
  if (rem == 0) return e - to;
  // The short group makes a line of its own when the full groups have exactly filled the lines
  // before it. The same case is counted by (groups - 1) / 19 in base64_encoded_length, and the two
  // must agree.
  if (line_break && full > 0 && full % BASE64_LINE_GROUPS == 0) *e++ = '\n';  // it begins a line
  const char *b64 = base64_value_to_char[base64url];
  // One byte over gives two characters, its upper 6 bits and its lower 2 followed by zeros; two
  // bytes over give three. Padding fills the group up to four.
  int c = from[0];
  *e++ = b64[c >> 2];
  if (rem == 1) {
    *e++ = b64[(c & 3) << 4];
    if (pad) *e++ = '=', *e++ = '=';
  } else {
    int d = from[1];
    *e++ = b64[((c & 3) << 4) | (d >> 4)];
    *e++ = b64[(d & 0x0f) << 2];
    if (pad) *e++ = '=';
  }
  return e - to;
}

// The next input byte of a region or string in multibyte mode, or -1 for a
// character that is neither ASCII nor a raw byte.
int base64_next_byte(const unsigned char *from, ptrdiff_t &i, bool multibyte) {
  if (!multibyte) return from[i++];
  int len;
  int c = string_char_and_length(from + i, &len);
  i += len;
  if (ASCII_CHAR_P(c)) return c;
  if (CHAR_BYTE8_P(c)) return CHAR_TO_BYTE8(c);
  return -1;
}

// Plain bytes go to the fast encoder. The loop here decodes characters one at a time and gives the
// same output, but it has to stop with -1 when a character stands for no single byte. LENGTH
// counts the bytes of the internal form, so the end is tested after each character and not
// calculated.
ptrdiff_t base64_encode_1(const unsigned char *from, char *to, ptrdiff_t length, bool line_break, bool pad,
                          bool base64url, bool multibyte) {
  if (!multibyte) return base64_encode_bytes(from, to, length, line_break, pad, base64url);
  const char *b64 = base64_value_to_char[base64url];
  char *e = to;
  ptrdiff_t i = 0;
  int counter = 0;
  while (i < length) {
    int c = base64_next_byte(from, i, multibyte);
    if (c < 0) return -1;
    if (line_break) {
      // COUNTER is the number of groups on the current line. The newline is written when a further
      // group begins, so none follows the last line.
      if (counter < BASE64_LINE_GROUPS)
        counter++;
      else {
        *e++ = '\n';
        counter = 1;
      }
    }
    *e++ = b64[c >> 2];
    int value = (c & 3) << 4;
    if (i == length) {
      *e++ = b64[value];
      if (pad) *e++ = '=', *e++ = '=';
      break;
    }
    c = base64_next_byte(from, i, multibyte);
    if (c < 0) return -1;
    *e++ = b64[value | (c >> 4)];
    value = (c & 0x0f) << 2;
    if (i == length) {
      *e++ = b64[value];
      if (pad) *e++ = '=';
      break;
    }
    c = base64_next_byte(from, i, multibyte);
    if (c < 0) return -1;
    *e++ = b64[value | (c >> 6)];
    *e++ = b64[c & 0x3f];
  }
  return e - to;
}

// Output one decoded byte: as a two-byte raw-byte character in multibyte mode.
inline void base64_put(unsigned char *&e, int byte, bool multibyte) {
  // A raw byte takes two bytes of output but is one character, which is why the decoder counts
  // characters apart from bytes.
  if (multibyte && byte >= 0x80)
    e += CHAR_STRING(BYTE8_TO_CHAR(byte), e);
  else
    *e++ = static_cast<unsigned char>(byte);
}

// Returns the number of bytes written, or -1 for bad input, and the number of characters through
// NCHARS_RETURN, which is set on success only. Each round of the main loop handles one group of
// four, checking every character; in between, fast_groups takes runs of plain groups.
ptrdiff_t base64_decode_1(const unsigned char *from, unsigned char *to, ptrdiff_t length, bool base64url,
                          bool multibyte, bool ignore_invalid, ptrdiff_t *nchars_return) {
  const signed char *b64 = base64_char_to_value.row[base64url];
  const unsigned char *end = from + length;
  unsigned char *e = to;
  ptrdiff_t nchars = 0;
  // The next byte worth looking at with its code, or false at the end.
  auto next = [&](unsigned char &c, int &v, bool skip_invalid) {
    for (;;) {
      if (from == end) return false;
      c = *from++;
      v = b64[c];
      // White space is skipped in all modes. With SKIP_INVALID other characters outside the
      // alphabet are skipped too, the padding sign among them, so in that mode padding is not
      // examined.
      if (v < 0 || (v == 0 && skip_invalid)) continue;
      return true;
    }
  };
  // Bytes out as bytes: whole groups of four alphabet characters, and the
  // newlines between them, need none of the checks below.
  auto fast_groups = [&] {
    const unsigned char *value = base64_quads.value[base64url];
    for (;;) {
      while (from < end && *from == '\n') from++;
      if (end - from < 4) return;
      unsigned a = value[from[0]], b = value[from[1]], c = value[from[2]], d = value[from[3]];
      // One character that is not of the alphabet sends the group to the careful loop, with FROM
      // still at its start. That covers padding, other white space and errors.
      if ((a | b | c | d) & 0x80) return;
      uint32_t group = a << 18 | b << 12 | c << 6 | d;
      e[0] = static_cast<unsigned char>(group >> 16);
      e[1] = static_cast<unsigned char>(group >> 8);
      e[2] = static_cast<unsigned char>(group);
      e += 3, from += 4, nchars += 3;
    }
  };
  unsigned char c;
  int v;
  // Unpadded input may end after two or three characters of a group in the URL-safe alphabet or
  // when invalid characters are ignored; otherwise the padding has to be there.
  bool end_ok = base64url || ignore_invalid;
  for (;;) {
    // Tried again at each group boundary, so after a line end or an odd group the fast path takes
    // over once more. It writes plain bytes and is therefore left out in multibyte mode.
    if (!multibyte) fast_groups();
    if (!next(c, v, ignore_invalid)) break;
    if (v == 0) return -1;
    unsigned long value = static_cast<unsigned long>(v - 1) << 18;

    // A single character carries 6 bits and cannot make a byte, so an end here is an error in
    // every mode.
    if (!next(c, v, ignore_invalid) || v == 0) return -1;
    value |= static_cast<unsigned long>(v - 1) << 12;
    // Two characters complete the first byte: for QQ== both values are 16, which gives 0x410000,
    // and the upper byte is 0x41, the letter A.
    base64_put(e, int(value >> 16), multibyte), nchars++;

    if (!next(c, v, ignore_invalid)) {
      if (end_ok) break;
      return -1;
    }
    if (c == '=') {
      if (!next(c, v, false) || c != '=') return -1;
      // After padding the loop goes on with a new group instead of stopping, so several encodings
      // written one after the other decode as one text.
      continue;
    }
    if (v == 0) return -1;
    value |= static_cast<unsigned long>(v - 1) << 6;
    base64_put(e, int((value >> 8) & 0xff), multibyte), nchars++;

    if (!next(c, v, ignore_invalid)) {
      if (end_ok) break;
      return -1;
    }
    if (c == '=') continue;
    if (v == 0) return -1;
    value |= static_cast<unsigned long>(v - 1);
    base64_put(e, int(value & 0xff), multibyte), nchars++;
  }
  *nchars_return = nchars;
  return e - to;
}

// Room for the encoding of N bytes, line breaks included.
ptrdiff_t base64_encoded_room(ptrdiff_t n) {
  // An estimate that is a little too large: for 58 bytes 58 + 19 = 77 characters, 1 for the break
  // and 8 to spare make 86, where 81 are needed. It covers padding and breaks whether or not they
  // are asked for.
  ptrdiff_t chars = n + n / 3;
  return chars + (chars + 1) / 76 + 8;
}

lisp_object base64_encode_string_1(lisp_object string, bool line_break, bool pad, bool base64url) {
  CHECK_STRING(string);
  ptrdiff_t length = SBYTES(string);
  if (SCHARS(string) == length) {
    // Every character is one byte: the result's length is known, and the
    // encoding goes straight into it.
    ptrdiff_t n = base64_encoded_length(length, line_break, pad);
    lisp_object result = make_uninit_string(n);
    // The string was allocated for exactly N characters. The encoder and base64_encoded_length
    // compute the length separately, so a mismatch is treated as an internal error.
    if (base64_encode_bytes(SDATA(string), SSDATA(result), length, line_break, pad, base64url) != n)
      rerid_abort(__FILE__, __LINE__, "base64 output has the wrong length");
    return result;
  }
  USE_SAFE_ALLOCA;
  // LENGTH counts internal bytes, and raw bytes take two of them, so the room is more than the
  // encoded data needs. The encoder may find a character that is not a byte half way, so it writes
  // to a temporary buffer and the string is made afterwards.
  ptrdiff_t allength = base64_encoded_room(length);
  char *encoded = static_cast<char *>(SAFE_ALLOCA(allength));
  ptrdiff_t encoded_length =
      base64_encode_1(SDATA(string), encoded, length, line_break, pad, base64url, STRING_MULTIBYTE(string));
  if (encoded_length > allength) rerid_abort(__FILE__, __LINE__, "base64 output overran its buffer");
  if (encoded_length < 0) {
    SAFE_FREE();
    error("Multibyte character in data for base64 encoding");
  }
  lisp_object result = make_unibyte_string(encoded, encoded_length);
  SAFE_FREE();
  return result;
}

// Point after replacing BEG..END by NEW_LENGTH characters: moved with the
// text when it was at or after END, to BEG when it was inside.
intptr_t point_after_replacement(intptr_t old_pos, intptr_t beg, intptr_t end, intptr_t new_length) {
  // With 10..20 replaced by 13 characters, a point at 25 moves to 28, one at 15 goes to 10 and one
  // at 5 stays.
  if (old_pos >= end) return old_pos + new_length - (end - beg);
  if (old_pos > beg) return beg;
  return old_pos;
}

lisp_object base64_encode_region_1(lisp_object beg, lisp_object end, bool line_break, bool pad, bool base64url) {
  USE_SAFE_ALLOCA;
  intptr_t old_pos = PT;
  validate_region(&beg, &end);
  intptr_t ibeg = CHAR_TO_BYTE(XFIXNUM(beg)), iend = CHAR_TO_BYTE(XFIXNUM(end));
  // The gap goes to BEG, so that the region lies in one piece behind it and can be read through a
  // single pointer.
  move_gap_both(XFIXNUM(beg), ibeg);
  ptrdiff_t length = iend - ibeg;
  ptrdiff_t allength = base64_encoded_room(length);
  char *encoded = static_cast<char *>(SAFE_ALLOCA(allength));
  // The character by character encoder is needed only if some character of the region takes more
  // than one byte, which shows in the byte length being greater than the character count.
  bool multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters)) && length != XFIXNUM(end) - XFIXNUM(beg);
  ptrdiff_t encoded_length = base64_encode_1(BYTE_POS_ADDR(ibeg), encoded, length, line_break, pad, base64url, multibyte);
  if (encoded_length > allength) rerid_abort(__FILE__, __LINE__, "base64 output overran its buffer");
  if (encoded_length < 0) {
    SAFE_FREE();
    error("Multibyte character in data for base64 encoding");
  }
  // Insert before deleting so that markers inside the region end up before the new text.
  set_point(XFIXNUM(beg));
  insert(encoded, encoded_length);
  SAFE_FREE();
  // The insertion pushed the old text back by ENCODED_LENGTH bytes, so both ends of the deletion
  // are shifted by that much.
  del_range_byte(ibeg + encoded_length, iend + encoded_length);
  set_point(point_after_replacement(old_pos, XFIXNUM(beg), XFIXNUM(end), encoded_length));
  return make_fixnum(encoded_length);
}

// Hex digits of the LENGTH digest bytes at the start of BUFFER, written from
// the back so that the digest and its expansion may share BUFFER.
}  // namespace

char *hexbuf_digest(char *buffer, const void *digest, int length) {
  const unsigned char *p = static_cast<const unsigned char *>(digest);
  for (int i = length - 1; i >= 0; i--) {
    static const char hexdigit[] = "0123456789abcdef";
    int x = p[i];
    buffer[2 * i] = hexdigit[x >> 4];
    buffer[2 * i + 1] = hexdigit[x & 0xf];
  }
  return buffer;
}

namespace {

// A multibyte text's bytes as hashed: raw-byte characters become their byte,
// everything else stays in its internal (UTF-8) form.
lisp_object encode_for_hashing(lisp_object string) {
  if (!STRING_MULTIBYTE(string)) return string;
  ptrdiff_t nbytes = SBYTES(string);
  // The result cannot be longer than the input, as a raw byte shrinks from two bytes to one and
  // all else keeps its length. If anything shrank, a string of the right size is made from the
  // first J bytes.
  lisp_object out = make_uninit_string(nbytes);
  const unsigned char *p = SDATA(string);
  unsigned char *q = SDATA(out);
  ptrdiff_t j = 0;
  for (ptrdiff_t i = 0; i < nbytes;) {
    if (CHAR_BYTE8_HEAD_P(p[i])) {
      int len;
      q[j++] = static_cast<unsigned char>(CHAR_TO_BYTE8(string_char_and_length(p + i, &len)));
      i += len;
    } else
      q[j++] = p[i++];
  }
  return j == nbytes ? out : make_unibyte_string(reinterpret_cast<const char *>(q), j);
}

// CODING_SYSTEM when it is one; else raw text under NOERROR, or coding-system-error.
lisp_object check_hash_coding_system(lisp_object coding_system, bool noerror) {
  if (EQ(coding_system, Qraw_text) || !NILP(Fcoding_system_p(coding_system))) return coding_system;
  if (noerror) return Qraw_text;
  xsignal1(Qcoding_system_error, coding_system);
}

// The bytes STRING hashes as when encoded by CODING_SYSTEM; RECORD sets
// `last-coding-system-used'.  Without any coding system the internal bytes.
lisp_object encode_string_for_hashing(lisp_object string, lisp_object coding_system, bool record) {
  // A unibyte string is already a sequence of bytes and is hashed as it stands, whatever coding
  // system was named.
  if (!STRING_MULTIBYTE(string)) return string;
  // Raw text gives the internal bytes with raw bytes as themselves.
  if (NILP(coding_system) || EQ(coding_system, Qraw_text)) return encode_for_hashing(string);
  return code_convert_string(string, coding_system, Qt, true, false, !record);
}

// The coding system writing the current buffer's START..END would use.
lisp_object buffer_hash_coding_system(lisp_object start, lisp_object end, bool noerror) {
  // A coding system bound for writing overrules everything else. Next comes the buffer's own local
  // setting, and without one the system that writing the visited file would choose, then the
  // buffer's default value.
  if (!NILP(Vcoding_system_for_write)) return check_hash_coding_system(Vcoding_system_for_write, noerror);
  lisp_object coding_system = BVAR(current_buffer, file_coding_system);
  if (NILP(coding_system) || NILP(Flocal_variable_p(Qbuffer_file_coding_system, Qnil))) {
    coding_system = Qnil;
    lisp_object file = BVAR(current_buffer, file_name);
    if (STRINGP(file)) {
      lisp_object args[] = {Qwrite_region, start, end, file};
      lisp_object val = Ffind_operation_coding_system(4, args);
      if (CONSP(val) && !NILP(XCDR(val))) coding_system = XCDR(val);
    }
    if (NILP(coding_system)) coding_system = BVAR(current_buffer, file_coding_system);
    // A unibyte buffer with no coding system of its own holds bytes and is hashed as raw text,
    // without asking the selection function.
    if (NILP(BVAR(current_buffer, enable_multibyte_characters))) return Qraw_text;
  }
  // The selection function may replace the choice by one that can encode the text. It is called
  // with the region's bounds in the current buffer, so the caller has to have made the right
  // buffer current.
  if (SYMBOLP(Vselect_safe_coding_system_function) && !NILP(Vselect_safe_coding_system_function) &&
      !NILP(Ffboundp(Vselect_safe_coding_system_function))) {
    lisp_object args[] = {Vselect_safe_coding_system_function, start, end, coding_system, Qnil};
    coding_system = Ffuncall(5, args);
  }
  return check_hash_coding_system(coding_system, noerror);
}

// START..END of a sequence of SIZE characters as for `substring': nil is the
// end, negative counts from the end; else args-out-of-range (ARRAY START END).
void resolve_subrange(lisp_object array, lisp_object start, lisp_object end, intptr_t size, intptr_t *ifrom,
                      intptr_t *ito) {
  intmax_t f, t;
  if (FIXNUMP(start)) {
    f = XFIXNUM(start);
    if (f < 0) f += size;
  } else if (NILP(start))
    f = 0;
  else
    wrong_type_argument(Qintegerp, start);
  if (FIXNUMP(end)) {
    t = XFIXNUM(end);
    if (t < 0) t += size;
  } else if (NILP(end))
    t = size;
  else
    wrong_type_argument(Qintegerp, end);
  if (!(0 <= f && f <= t && t <= size)) args_out_of_range_3(array, start, end);
  *ifrom = f;
  *ito = t;
}

void restore_buffer_if_live(lisp_object buffer) { set_buffer_if_live(buffer); }

void fill_random(unsigned char *p, ptrdiff_t n) {
  while (n > 0) {
    // getrandom may deliver fewer bytes than asked for, or be interrupted by a signal before any;
    // the loop continues until all N are there. Other failures signal, so the buffer is not used
    // half filled.
    ssize_t got = getrandom(p, size_t(n), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      report_file_error("Getting random data", Qnil);
    }
    p += got;
    n -= got;
  }
}

// The bytes of SPEC = (OBJECT START END CODING-SYSTEM NOERROR) to hash;
// *STRING keeps the Lisp string they live in reachable.
const char *extract_data_from_object(lisp_object spec, intptr_t *start_byte, intptr_t *end_byte,
                                     lisp_object *string) {
  // The list is taken apart with the safe accessors after its first element, so a shorter SPEC
  // leaves the remaining parts nil.
  lisp_object object = XCAR(spec);
  spec = XCDR(spec);
  lisp_object start = CAR_SAFE(spec);
  spec = CDR_SAFE(spec);
  lisp_object end = CAR_SAFE(spec);
  spec = CDR_SAFE(spec);
  lisp_object coding_system = CAR_SAFE(spec);
  spec = CDR_SAFE(spec);
  bool noerror = !NILP(CAR_SAFE(spec));

  if (STRINGP(object)) {
    if (NILP(coding_system)) coding_system = STRING_MULTIBYTE(object) ? preferred_coding_system() : Qraw_text;
    coding_system = check_hash_coding_system(coding_system, noerror);
    lisp_object s = encode_string_for_hashing(object, coding_system, false);
    // The bounds are applied to the encoded string, so START and END count its bytes and not the
    // characters of the original text.
    intptr_t from, to;
    resolve_subrange(s, start, end, SCHARS(s), &from, &to);
    *string = s;
    *start_byte = from;
    *end_byte = to;
    return SSDATA(s);
  }
  if (BUFFERP(object)) {
    ptrdiff_t count = specpdl_depth();
    // The buffer is made current for the lookups below, since positions, narrowing and coding
    // variables are those of the current buffer. The unwind entry brings the caller's buffer back
    // on an error too.
    record_unwind_protect(restore_buffer_if_live, Fcurrent_buffer());
    buffer *bp = XBUFFER(object);
    if (!BUFFER_LIVE_P(bp)) error("Selecting deleted buffer");
    set_buffer_internal_1(bp);
    intptr_t b = NILP(start) ? BEGV : fix_position(start);
    intptr_t e = NILP(end) ? ZV : fix_position(end);
    // Reversed bounds are accepted for a buffer and put in order, whereas for a string they are an
    // error.
    if (b > e) std::swap(b, e);
    if (!(BEGV <= b && e <= ZV)) args_out_of_range(start, end);
    // The coding system has to be settled while the buffer is still current. The text is copied
    // out next, and after that the old buffer can be restored before encoding.
    coding_system = NILP(coding_system) ? buffer_hash_coding_system(make_fixnum(b), make_fixnum(e), noerror)
                                        : check_hash_coding_system(coding_system, noerror);
    lisp_object text = make_buffer_string(b, e, false);
    unbind_to(count, Qnil);
    lisp_object s = encode_string_for_hashing(text, coding_system, true);
    *string = s;
    *start_byte = 0;
    *end_byte = SBYTES(s);
    return SSDATA(s);
  }
  if (EQ(object, Qiv_auto)) {
    // For `iv-auto' START is the number of random bytes wanted. The bytes are fresh on each call,
    // so the digest differs each time.
    if (!FIXNUMP(start) || XFIXNUM(start) < 0)
      error("Without a length, `iv-auto' can't be used; see OLisp manual");
    lisp_object s = make_uninit_string(XFIXNUM(start));
    fill_random(SDATA(s), XFIXNUM(start));
    *string = s;
    *start_byte = 0;
    *end_byte = XFIXNUM(start);
    return SSDATA(s);
  }
  xsignal2(Qerror, build_string("Invalid object argument"), NILP(object) ? build_string("nil") : object);
}

lisp_object secure_hash(lisp_object algorithm, lisp_object object, lisp_object start, lisp_object end,
                        lisp_object coding_system, lisp_object noerror, lisp_object binary) {
  CHECK_SYMBOL(algorithm);
  algorithm = strip_symbol(algorithm);
  lisp_object spec = list5(object, start, end, coding_system, noerror);
  intptr_t start_byte = 0, end_byte = 0;
  lisp_object holder = Qnil;
  const char *input = extract_data_from_object(spec, &start_byte, &end_byte, &holder);
  if (!input) error("secure_hash: failed to extract data from object, aborting!");

  void *(*hash_func)(const char *, size_t, void *);
  int digest_size;
  // Function and digest size are chosen together and must match, since the size decides how much
  // is allocated for the function to write. An unknown algorithm is reported only after the data
  // has been extracted.
  if (EQ(algorithm, Qmd5))
    hash_func = md5_buffer, digest_size = MD5_DIGEST_SIZE;
  else if (EQ(algorithm, Qsha1))
    hash_func = sha1_buffer, digest_size = SHA1_DIGEST_SIZE;
  else if (EQ(algorithm, Qsha224))
    hash_func = sha224_buffer, digest_size = SHA224_DIGEST_SIZE;
  else if (EQ(algorithm, Qsha256))
    hash_func = sha256_buffer, digest_size = SHA256_DIGEST_SIZE;
  else if (EQ(algorithm, Qsha384))
    hash_func = sha384_buffer, digest_size = SHA384_DIGEST_SIZE;
  else if (EQ(algorithm, Qsha512))
    hash_func = sha512_buffer, digest_size = SHA512_DIGEST_SIZE;
  else
    error("Invalid algorithm arg: %s", SSDATA(SYMBOL_NAME(algorithm)));

  // Twice the digest size is allocated, so that the raw digest can be written to the front and
  // expanded to hexadecimal in the same string. The binary form is a copy of the front half.
  lisp_object digest = make_uninit_string(digest_size * 2);
  // Re-read the address: the string's data may move only at a collection, and none happens here.
  hash_func(SSDATA(holder) + start_byte, size_t(end_byte - start_byte), SDATA(digest));
  if (!NILP(binary)) return make_unibyte_string(SSDATA(digest), digest_size);
  hexbuf_digest(SSDATA(digest), SDATA(digest), digest_size);
  return digest;
}

}  // namespace

DEFUN("base64-encode-string", Fbase64_encode_string, Sbase64_encode_string, 1, 2, 0,
      "Base64-encode STRING and return the result; lines of 76 characters unless NO-LINE-BREAK.")
(lisp_object string, lisp_object no_line_break) {
  return base64_encode_string_1(string, NILP(no_line_break), true, false);
}

DEFUN("base64url-encode-string", Fbase64url_encode_string, Sbase64url_encode_string, 1, 2, 0,
      "Base64url-encode STRING and return the result; no padding when NO-PAD is non-nil.")
(lisp_object string, lisp_object no_pad) {
  return base64_encode_string_1(string, false, NILP(no_pad), true);
}

DEFUN("base64-encode-region", Fbase64_encode_region, Sbase64_encode_region, 2, 3, "r",
      "Base64-encode the region between BEG and END; return the length of the encoded text.")
(lisp_object beg, lisp_object end, lisp_object no_line_break) {
  return base64_encode_region_1(beg, end, NILP(no_line_break), true, false);
}

DEFUN("base64url-encode-region", Fbase64url_encode_region, Sbase64url_encode_region, 2, 3, "r",
      "Base64url-encode the region between BEG and END; return the length of the encoded text.")
(lisp_object beg, lisp_object end, lisp_object no_pad) {
  return base64_encode_region_1(beg, end, false, NILP(no_pad), true);
}

DEFUN("base64-decode-string", Fbase64_decode_string, Sbase64_decode_string, 1, 3, 0,
      "Base64-decode STRING and return the result as a unibyte string.\n"
      "BASE64URL selects the URL-safe alphabet; IGNORE-INVALID skips characters outside it.")
(lisp_object string, lisp_object base64url, lisp_object ignore_invalid) {
  USE_SAFE_ALLOCA;
  CHECK_STRING(string);
  ptrdiff_t length = SBYTES(string);
  // Four characters decode to at most three bytes, so the length of the input is more than enough.
  // The extra byte keeps the request above zero for an empty string.
  unsigned char *decoded = static_cast<unsigned char *>(SAFE_ALLOCA(length + 1));
  ptrdiff_t nchars;
  ptrdiff_t decoded_length =
      base64_decode_1(SDATA(string), decoded, length, !NILP(base64url), false, !NILP(ignore_invalid), &nchars);
  if (decoded_length > length) rerid_abort(__FILE__, __LINE__, "base64 output overran its buffer");
  if (decoded_length < 0) {
    SAFE_FREE();
    error("Invalid base64 data");
  }
  lisp_object result = make_unibyte_string(reinterpret_cast<char *>(decoded), decoded_length);
  SAFE_FREE();
  return result;
}

DEFUN("base64-decode-region", Fbase64_decode_region, Sbase64_decode_region, 2, 4, "r",
      "Base64-decode the region between BEG and END; return the number of characters inserted.")
(lisp_object beg, lisp_object end, lisp_object base64url, lisp_object ignore_invalid) {
  USE_SAFE_ALLOCA;
  intptr_t old_pos = PT;
  validate_region(&beg, &end);
  intptr_t ibeg = CHAR_TO_BYTE(XFIXNUM(beg)), iend = CHAR_TO_BYTE(XFIXNUM(end));
  bool multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  ptrdiff_t length = iend - ibeg;
  // In a multibyte buffer each decoded byte from 0x80 up takes two bytes, so twice the input
  // length is a sure bound.
  ptrdiff_t allength = multibyte ? length * 2 : length;
  unsigned char *decoded = static_cast<unsigned char *>(SAFE_ALLOCA(allength + 1));
  move_gap_both(XFIXNUM(beg), ibeg);
  ptrdiff_t inserted_chars;
  ptrdiff_t decoded_length = base64_decode_1(BYTE_POS_ADDR(ibeg), decoded, length, !NILP(base64url), multibyte,
                                             !NILP(ignore_invalid), &inserted_chars);
  if (decoded_length > allength) rerid_abort(__FILE__, __LINE__, "base64 output overran its buffer");
  if (decoded_length < 0) {
    // Nothing in the buffer has changed at this point but the place of the gap, so bad input
    // leaves the text as it was.
    SAFE_FREE();
    error("Invalid base64 data");
  }
  // Insert before deleting so that markers inside the region end up before the new text.
  temp_set_point_both(current_buffer, XFIXNUM(beg), ibeg);
  insert_1_both(reinterpret_cast<char *>(decoded), inserted_chars, decoded_length, false, true, false);
  signal_after_change(XFIXNUM(beg), 0, inserted_chars);
  SAFE_FREE();
  // The insertion has left point behind the new text, where the old region now starts. Its end has
  // moved by the inserted characters and, counted in bytes, by the decoded length; the two differ
  // when raw bytes were inserted.
  del_range_both(PT, PT_BYTE, XFIXNUM(end) + inserted_chars, iend + decoded_length, true);
  intptr_t pos = point_after_replacement(old_pos, XFIXNUM(beg), XFIXNUM(end), inserted_chars);
  // The adjusted position is held at or below the end of the accessible portion.
  set_point(std::min(pos, intptr_t(ZV)));
  return make_fixnum(inserted_chars);
}

DEFUN("secure-hash-algorithms", Fsecure_hash_algorithms, Ssecure_hash_algorithms, 0, 0, 0,
      "Return a list of the algorithms `secure-hash' supports.")
() {
  return Fcons(Qmd5, list5(Qsha1, Qsha224, Qsha256, Qsha384, Qsha512));
}

DEFUN("secure-hash", Fsecure_hash, Ssecure_hash, 2, 5, 0,
      "Return the digest by ALGORITHM of OBJECT (a string, a buffer or `iv-auto') between START and END.\n"
      "With BINARY non-nil the raw digest bytes, else their lowercase hexadecimal form.")
(lisp_object algorithm, lisp_object object, lisp_object start, lisp_object end, lisp_object binary) {
  return secure_hash(algorithm, object, start, end, Qnil, Qnil, binary);
}

DEFUN("md5", Fmd5, Smd5, 1, 5, 0,
      "Return the MD5 message digest of OBJECT, a buffer or string, as hexadecimal digits.\n"
      "CODING-SYSTEM encodes the text first; with NOERROR an unknown one means raw text.")
(lisp_object object, lisp_object start, lisp_object end, lisp_object coding_system, lisp_object noerror) {
  return secure_hash(Qmd5, object, start, end, coding_system, noerror, Qnil);
}

DEFUN("buffer-hash", Fbuffer_hash, Sbuffer_hash, 0, 1, 0,
      "Return the SHA-1 of the whole text of BUFFER-OR-NAME (default the current buffer), properties ignored.")
(lisp_object buffer_or_name) {
  buffer *b;
  if (NILP(buffer_or_name))
    b = current_buffer;
  else {
    lisp_object buf = Fget_buffer(buffer_or_name);
    if (NILP(buf)) nsberror(buffer_or_name);
    b = XBUFFER(buf);
  }
  // A killed buffer has no text to read, so it is refused before its addresses are used.
  if (!BUFFER_LIVE_P(b)) error("Selecting deleted buffer");
  sha1_ctx ctx;
  sha1_init_ctx(&ctx);
  // The text before the gap, then the text after it.
  sha1_process_bytes(BUF_BEG_ADDR(b), size_t(BUF_GPT_BYTE(b) - BEG_BYTE), &ctx);
  // The test leaves out the second piece when the gap is at the end of the text. The whole text is
  // hashed in its internal form, regardless of narrowing and without any coding system, so the
  // result can differ from `sha1' of the same text encoded.
  if (BUF_GPT_BYTE(b) < BUF_Z_BYTE(b))
    sha1_process_bytes(BUF_BYTE_ADDRESS(b, BUF_GPT_BYTE(b)), size_t(BUF_Z_BYTE(b) - BUF_GPT_BYTE(b)), &ctx);
  lisp_object digest = make_uninit_string(SHA1_DIGEST_SIZE * 2);
  // The string has twice the size of the digest, so the 20 raw bytes at its front can be expanded
  // in place to 40 digits.
  sha1_finish_ctx(&ctx, SDATA(digest));
  hexbuf_digest(SSDATA(digest), SDATA(digest), SHA1_DIGEST_SIZE);
  return digest;
}

// Run once at start-up, before the digest primitives are called: they compare their arguments with
// these symbols by identity.
void syms_of_fns_digest() {
  DEFSYM(Qmd5, "md5");
  DEFSYM(Qsha1, "sha1");
  DEFSYM(Qsha224, "sha224");
  DEFSYM(Qsha256, "sha256");
  DEFSYM(Qsha384, "sha384");
  DEFSYM(Qsha512, "sha512");
  DEFSYM(Qiv_auto, "iv-auto");
  DEFSYM(Qraw_text, "raw-text");
  DEFSYM(Qutf_8, "utf-8");
  DEFSYM(Qutf_8_unix, "utf-8-unix");
  DEFSYM(Qbinary, "binary");
  DEFSYM(Qno_conversion, "no-conversion");
  DEFSYM(Qcoding_system_error, "coding-system-error");
  DEFSYM(Qbuffer_file_coding_system, "buffer-file-coding-system");

}
// --- End of base64 and message digests -------------------------------------------------
// =====================================================================================
