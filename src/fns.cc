// The core list library: membership, association and deletion by eq,
// property lists and `get'/`put', and the string hash.

#include "fns.h"

#include "alloc.h"
#include "data.h"
#include "eval.h"

void circular_list(lisp_object tail) { xsignal1(Qcircular_list, tail); }

// --- The string hash ----------------------------------------------------------

static uint64_t combine_hash(uint64_t h, uint64_t x) { return ((h << 4) | (h >> 60)) + x; }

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
    return combine_hash(uint64_t(len), t);
  }
  uint64_t h = uint64_t(len);
  ptrdiff_t step = len / 8 > 8 ? len / 8 : 8;  // about 8 samples however long the string
  for (ptrdiff_t i = 0; len - i >= 8; i += step) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = combine_hash(h, w);
  }
  uint64_t last;
  std::memcpy(&last, p + len - 8, 8);
  return combine_hash(h, last);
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

void syms_of_fns() {
  DEFSYM(Qcircular_list, "circular-list");
  DEFSYM(Qplistp, "plistp");
  DEFSYM(Qeq, "eq");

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
}
