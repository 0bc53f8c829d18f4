// Case tables: char-tables of purpose `case-table' holding a downcase map
// and, in their extra slots, the upcase, canonicalize and equivalence maps.
// Owns the standard case table and installing a table (deriving what it
// lacks) in a buffer or as the standard one.

#include "alloc.h"
#include "buffer.h"
#include "chartab.h"

lisp_object Vascii_downcase_table, Vascii_upcase_table, Vascii_canon_table, Vascii_eqv_table;

constexpr int CASE_TABLE_EXTRA_SLOTS = 3;  // up, canon, eqv
enum { UP_SLOT, CANON_SLOT, EQV_SLOT };

// Extra slot N of a char-table known to have at least N + 1 of them.
static lisp_object case_extra(lisp_object table, int n) { return XCHAR_TABLE(table)->extras[n]; }

static bool has_case_slots(lisp_object table) {
  return CHAR_TABLE_EXTRA_SLOTS(XCHAR_TABLE(table)) >= CASE_TABLE_EXTRA_SLOTS;
}

DEFUN("case-table-p", Fcase_table_p, Scase_table_p, 1, 1, 0,
      "Return t if OBJECT is a case table: a char-table of purpose `case-table'\n"
      "whose extra slots hold an upcase table (or nil), and either no canonicalize\n"
      "and equivalence tables or a canonicalize table with an equivalence table\n"
      "or nil.")
(lisp_object object) {
  if (!CHAR_TABLE_P(object) || !EQ(XCHAR_TABLE(object)->purpose, Qcase_table) || !has_case_slots(object))
    return Qnil;
  lisp_object up = case_extra(object, UP_SLOT), canon = case_extra(object, CANON_SLOT),
              eqv = case_extra(object, EQV_SLOT);
  // Installing writes the equivalence table into the canonicalize table's
  // third extra slot, so that table must have one.
  bool canon_ok = CHAR_TABLE_P(canon) && has_case_slots(canon) && (NILP(eqv) || CHAR_TABLE_P(eqv));
  return (NILP(up) || CHAR_TABLE_P(up)) && ((NILP(canon) && NILP(eqv)) || canon_ok) ? Qt : Qnil;
}

static void check_case_table(lisp_object object) {
  if (NILP(Fcase_table_p(object))) wrong_type_argument(Qcase_table_p, object);
}

DEFUN("current-case-table", Fcurrent_case_table, Scurrent_case_table, 0, 0, 0,
      "Return the case table in use in the current buffer.")
() { return BVAR(current_buffer, downcase_table); }

DEFUN("standard-case-table", Fstandard_case_table, Sstandard_case_table, 0, 0, 0,
      "Return the case table that new buffers get.")
() { return Vascii_downcase_table; }

// --- Deriving the missing tables ------------------------------------------------------------

// The first and last character of a run handed to a traversal callback.
static void run_bounds(lisp_object key, int *from, int *to) {
  if (FIXNUMP(key)) {
    *from = *to = int(XFIXNUM(key));
  } else {
    *from = int(XFIXNUM(XCAR(key)));
    *to = int(XFIXNUM(XCDR(key)));
  }
}

static bool case_value_p(lisp_object value) { return FIXNUMP(value) && XFIXNUM(value) >= 0; }

static void identity_run(lisp_object perm, lisp_object key, lisp_object value) {
  if (!case_value_p(value)) return;
  int from, to;
  run_bounds(key, &from, &to);
  for (int c = from; c <= to; c++) CHAR_TABLE_SET(perm, c, make_fixnum(c));
}

// Links every character mapped to VALUE into VALUE's cycle.  VALUE goes
// through aref and aset, which check that it is a character.
static void shuffle_run(lisp_object perm, lisp_object key, lisp_object value) {
  if (!case_value_p(value)) return;
  int from, to;
  run_bounds(key, &from, &to);
  for (int c = from; c <= to; c++) {
    lisp_object old = Faref(perm, value);
    Faset(perm, value, make_fixnum(c));
    CHAR_TABLE_SET(perm, c, old);
  }
}

// A new table of purpose `case-table' in which the characters SOURCE maps
// to one value form one cycle.
static lisp_object permutation_of(lisp_object source) {
  lisp_object perm = Fmake_char_table(Qcase_table, Qnil);
  map_char_table(identity_run, Qnil, source, perm);
  map_char_table(shuffle_run, Qnil, source, perm);
  return perm;
}

// ARG is [DOWN UP CANON]: a run of DOWN with value E gets DOWN[UP[E]] in CANON.
static void canon_run(lisp_object arg, lisp_object key, lisp_object value) {
  if (!case_value_p(value)) return;
  lisp_object down = AREF(arg, 0), up = AREF(arg, 1), canon = AREF(arg, 2);
  lisp_object representative = Faref(down, Faref(up, value));
  int from, to;
  run_bounds(key, &from, &to);
  char_table_set_range(canon, from, to, representative);
}

static lisp_object canon_of(lisp_object down, lisp_object up) {
  lisp_object canon = Fmake_char_table(Qcase_table, Qnil);
  lisp_object arg = make_vector(3, Qnil);
  ASET(arg, 0, down);
  ASET(arg, 1, up);
  ASET(arg, 2, canon);
  map_char_table(canon_run, Qnil, down, arg);
  return canon;
}

// Installs TABLE in the current buffer, or as the standard case table when
// STANDARD.  Everything missing is derived into new tables first, so an
// error (a value that is not a character) leaves TABLE as it was.
static lisp_object set_case_table(lisp_object table, bool standard) {
  check_case_table(table);
  lisp_object up = case_extra(table, UP_SLOT), canon = case_extra(table, CANON_SLOT),
              eqv = case_extra(table, EQV_SLOT);
  if (NILP(up)) up = permutation_of(table);
  if (NILP(canon)) canon = canon_of(table, up);
  if (NILP(eqv)) eqv = permutation_of(canon);
  // A table made for a purpose whose extra-slot count was lowered lacks slot 2.
  Fset_char_table_extra_slot(canon, make_fixnum(EQV_SLOT), eqv);
  lisp_char_table *ct = XCHAR_TABLE(table);
  ct->extras[UP_SLOT] = up;
  ct->extras[CANON_SLOT] = canon;
  ct->extras[EQV_SLOT] = eqv;

  if (standard) {
    Vascii_downcase_table = table;
    Vascii_upcase_table = up;
    Vascii_canon_table = canon;
    Vascii_eqv_table = eqv;
  } else {
    buffer *b = current_buffer;
    BVAR(b, downcase_table) = table;
    BVAR(b, upcase_table) = up;
    BVAR(b, canon_table) = canon;
    BVAR(b, eqv_table) = eqv;
  }
  return table;
}

DEFUN("set-case-table", Fset_case_table, Sset_case_table, 1, 1, 0,
      "Make TABLE the case table of the current buffer and return it.\n"
      "The upcase, canonicalize and equivalence tables it lacks are derived\n"
      "from it and kept in its extra slots.")
(lisp_object table) { return set_case_table(table, false); }

DEFUN("set-standard-case-table", Fset_standard_case_table, Sset_standard_case_table, 1, 1, 0,
      "Make TABLE the standard case table, the one new buffers start with;\n"
      "return it.  Missing tables are derived as by `set-case-table'.")
(lisp_object table) { return set_case_table(table, true); }

void reset_buffer_case_tables(buffer *b) {
  lisp_object down = Vascii_downcase_table;
  eassert(CHAR_TABLE_P(down));
  if (!CHAR_TABLE_P(case_extra(down, UP_SLOT)) || !CHAR_TABLE_P(case_extra(down, CANON_SLOT)) ||
      !CHAR_TABLE_P(case_extra(down, EQV_SLOT)))
    Fset_standard_case_table(down);
  BVAR(b, downcase_table) = down;
  BVAR(b, upcase_table) = case_extra(down, UP_SLOT);
  BVAR(b, canon_table) = case_extra(down, CANON_SLOT);
  BVAR(b, eqv_table) = case_extra(down, EQV_SLOT);
}

// --- Start-up -------------------------------------------------------------------------------

// A new case table mapping each of 0..127 by MAP.
static lisp_object ascii_case_table(int (*map)(int c)) {
  lisp_object table = Fmake_char_table(Qcase_table, Qnil);
  for (int c = 0; c < 128; c++) CHAR_TABLE_SET(table, c, make_fixnum(map(c)));
  return table;
}
static bool upper(int c) { return 'A' <= c && c <= 'Z'; }
static bool lower(int c) { return 'a' <= c && c <= 'z'; }
static int to_lower(int c) { return upper(c) ? c + ('a' - 'A') : c; }
static int to_upper(int c) { return lower(c) ? c - ('a' - 'A') : c; }
static int swap_case(int c) { return upper(c) ? to_lower(c) : to_upper(c); }

void init_casetab_once() {
  // Registered here rather than with the symbols: start-up makes buffers,
  // which read these tables, before the modules register.
  staticpro(&Vascii_downcase_table);
  staticpro(&Vascii_upcase_table);
  staticpro(&Vascii_canon_table);
  staticpro(&Vascii_eqv_table);
  Fput(Qcase_table, Qchar_table_extra_slots, make_fixnum(CASE_TABLE_EXTRA_SLOTS));
  lisp_object down = ascii_case_table(to_lower);
  Vascii_downcase_table = down;
  lisp_char_table *ct = XCHAR_TABLE(down);
  ct->extras[CANON_SLOT] = copy_char_table(down);
  ct->extras[UP_SLOT] = ascii_case_table(to_upper);
  ct->extras[EQV_SLOT] = ascii_case_table(swap_case);
  set_case_table(down, true);
}

void syms_of_casetab() {
  DEFSYM(Qcase_table_p, "case-table-p");
  DEFSYM(Qcase_table, "case-table");
}
