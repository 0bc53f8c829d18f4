// Category tables: char-tables of purpose `category-table' mapping each
// character to its category set, with the categories' docstrings and the
// table of shared sets in their extra slots.  Owns the standard category
// table, the category primitives and the word-boundary rule.

#include "category.h"

#include "alloc.h"
#include "buffer.h"
#include "chartab.h"
#include "fns.h"

// Stores a character's categories as a bool-vector indexed by mnemonic code and held as the
// character's value in a char-table. One extra slot keeps the docstring vector, where a non-nil
// element marks a category as defined; the other keeps a hash table that lets equal sets be one
// object. A category has to be defined in a table before modify-category-entry will add or remove
// it there. Changes go through changed_set, which puts a different set object in place of a stored
// one, since one object may serve many characters. Word-boundary tests read the sets through the
// current buffer's table and let the two rule lists overturn a verdict based on scripts.
enum { DOCSTRING_SLOT, SET_TABLE_SLOT };
constexpr int CATEGORY_TABLE_EXTRA_SLOTS = 2;

// Makes a fresh vector on each call, so a caller may set bits in the result without touching a
// stored set.
static lisp_object empty_category_set() { return Fmake_bool_vector(make_fixnum(CATEGORY_SET_BITS), Qnil); }

// Has to run before a mnemonic is used as a number: the code is a bit index in a set and, less
// FIRST_CATEGORY, an index in the docstring vector.
static void check_category(lisp_object x) { CHECK_TYPE(CATEGORYP(x), Qcategoryp, x); }

DEFUN("make-category-set", Fmake_category_set, Smake_category_set, 1, 1, 0,
      "Return a new category set holding the categories whose mnemonics are\n"
      "the characters of the unibyte string CATEGORIES.")
(lisp_object categories) {
  CHECK_STRING(categories);
  // The loop below takes one byte as one mnemonic, which does not hold for multibyte text.
  if (STRING_MULTIBYTE(categories)) error("Multibyte string in `make-category-set'");
  lisp_object set = empty_category_set();
  for (intptr_t i = 0; i < SBYTES(categories); i++) {
    lisp_object category = make_fixnum(SREF(categories, i));
    // An unacceptable byte signals here, before its bit is touched, and the partly filled set is
    // dropped. A repeated mnemonic just sets the same bit again.
    check_category(category);
    bool_vector_set(set, XFIXNUM(category), true);
  }
  return set;
}

// --- Tables ---------------------------------------------------------------------------------

DEFUN("category-table-p", Fcategory_table_p, Scategory_table_p, 1, 1, 0,
      "Return t if ARG is a category table.")
(lisp_object arg) {
  // A table with fewer extra slots (its purpose's count was lowered) would
  // be read past its end.
  return CHAR_TABLE_P(arg) && EQ(XCHAR_TABLE(arg)->purpose, Qcategory_table) &&
                 CHAR_TABLE_EXTRA_SLOTS(XCHAR_TABLE(arg)) >= CATEGORY_TABLE_EXTRA_SLOTS
             ? Qt
             : Qnil;
}

// TABLE, or the current buffer's table when TABLE is nil.
static lisp_object check_category_table(lisp_object table) {
  // Nil is answered without the type test; set-category-table makes that test before it stores a
  // table in a buffer.
  if (NILP(table)) return BVAR(current_buffer, category_table);
  if (NILP(Fcategory_table_p(table))) wrong_type_argument(Qcategory_table_p, table);
  return table;
}

// The docstring vector of TABLE; a slot nil marks an undefined category.
static lisp_object docstrings(lisp_object table) {
  lisp_object v = XCHAR_TABLE(table)->extras[DOCSTRING_SLOT];
  // Extra slots can be set from Lisp, so the type and length are checked here, before callers
  // index the vector.
  if (!VECTORP(v) || ASIZE(v) < CATEGORY_COUNT) wrong_type_argument(Qvectorp, v);
  return v;
}

// CATEGORY must already have passed check_category, or the index could fall outside the vector.
// With ' ' (32) as the first category, 'a' (97) is found at index 65.
static lisp_object category_docstring(lisp_object table, lisp_object category) {
  return AREF(docstrings(table), XFIXNUM(category) - FIRST_CATEGORY);
}

DEFUN("define-category", Fdefine_category, Sdefine_category, 2, 3, 0,
      "Define CATEGORY, a mnemonic character from ' ' to '~', with DOCSTRING in\n"
      "TABLE (default: the current buffer's category table).  A category can be\n"
      "defined only once.")
(lisp_object category, lisp_object docstring, lisp_object table) {
  check_category(category);
  CHECK_STRING(docstring);
  table = check_category_table(table);
  // The docstring is known to be a string, so even an empty one is non-nil and counts as a
  // definition.
  if (!NILP(category_docstring(table, category)))
    error("Category `%c' is already defined", int(XFIXNUM(category)));
  if (!NILP(Vpurify_flag)) docstring = Fpurecopy(docstring);
  ASET(docstrings(table), XFIXNUM(category) - FIRST_CATEGORY, docstring);
  return Qnil;
}

DEFUN("category-docstring", Fcategory_docstring, Scategory_docstring, 1, 2, 0,
      "Return the docstring of CATEGORY in TABLE (default: the current buffer's\n"
      "category table), or nil when it is not defined there.")
(lisp_object category, lisp_object table) {
  check_category(category);
  return category_docstring(check_category_table(table), category);
}

DEFUN("get-unused-category", Fget_unused_category, Sget_unused_category, 0, 1, 0,
      "Return the first category from ' ' upward not defined in TABLE (default:\n"
      "the current buffer's category table), or nil when all are defined.")
(lisp_object table) {
  // The vector is fetched and checked once, then scanned; the index of the first nil element is
  // turned back into a character by adding FIRST_CATEGORY.
  lisp_object docs = docstrings(check_category_table(table));
  for (int i = 0; i < CATEGORY_COUNT; i++)
    if (NILP(AREF(docs, i))) return make_fixnum(FIRST_CATEGORY + i);
  return Qnil;
}

DEFUN("category-table", Fcategory_table, Scategory_table, 0, 0, 0,
      "Return the category table of the current buffer.")
() { return BVAR(current_buffer, category_table); }

DEFUN("standard-category-table", Fstandard_category_table, Sstandard_category_table, 0, 0, 0,
      "Return the category table that new buffers get.")
() { return BVAR(&buffer_defaults, category_table); }

// Gives the run KEY of TABLE its own copy of VALUE.
static void copy_run_value(lisp_object table, lisp_object key, lisp_object value) {
  lisp_object copy = Fcopy_sequence(value);
  // The traversal passes a plain character for a run of one and a (FROM . TO) cons, both ends
  // included, for a longer run.
  if (FIXNUMP(key))
    char_table_set(table, int(XFIXNUM(key)), copy);
  else
    char_table_set_range(table, int(XFIXNUM(XCAR(key))), int(XFIXNUM(XCDR(key))), copy);
}

DEFUN("copy-category-table", Fcopy_category_table, Scopy_category_table, 0, 1, 0,
      "Return a copy of the category table TABLE (default: the standard one)\n"
      "whose sets and docstring vector are its own.")
(lisp_object table) {
  // Nil means the standard table here, whereas check_category_table would take it as the current
  // buffer's.
  table = NILP(table) ? Fstandard_category_table() : check_category_table(table);
  lisp_object copy = copy_char_table(table);
  lisp_char_table *ct = XCHAR_TABLE(copy);
  // The default value is a field of its own and is copied separately from the runs that the
  // traversal below handles.
  if (!NILP(ct->default_val)) ct->default_val = Fcopy_sequence(ct->default_val);
  ct->extras[DOCSTRING_SLOT] = Fcopy_sequence(docstrings(table));
  map_char_table(copy_run_value, Qnil, copy, copy);
  return copy;
}

DEFUN("make-category-table", Fmake_category_table, Smake_category_table, 0, 0, 0,
      "Return a new category table in which no category is defined and every\n"
      "character has the empty set.")
() {
  lisp_object table = Fmake_char_table(Qcategory_table, Qnil);
  XCHAR_TABLE(table)->default_val = empty_category_set();
  // One set per top-level block, so that a later change of one block copies
  // a set no other block shares.
  for (int i = 0; i < chartab_size[0]; i++)
    char_table_set_range(table, i * chartab_chars[0], (i + 1) * chartab_chars[0] - 1, empty_category_set());
  // Nil elements mean that no category is defined yet. The vector itself must exist, because
  // docstrings() signals an error without it.
  XCHAR_TABLE(table)->extras[DOCSTRING_SLOT] = make_vector(CATEGORY_COUNT, Qnil);
  return table;
}

DEFUN("set-category-table", Fset_category_table, Sset_category_table, 1, 1, 0,
      "Make TABLE the category table of the current buffer and return it.")
(lisp_object table) {
  // Tested directly rather than with check_category_table, which would accept nil as the current
  // table; here nil is an error.
  if (NILP(Fcategory_table_p(table))) wrong_type_argument(Qcategory_table_p, table);
  BVAR(current_buffer, category_table) = table;
  // Marks the value as this buffer's own, so that the buffer no longer counts as following the
  // default table.
  set_buffer_local_flag(current_buffer, PER_BUFFER_IDX(PER_BUFFER_VAR_OFFSET(category_table)), true);
  return table;
}

// --- Sets -----------------------------------------------------------------------------------

lisp_object char_category_set(int c) { return CHAR_TABLE_REF(BVAR(current_buffer, category_table), c); }

DEFUN("char-category-set", Fchar_category_set, Schar_category_set, 1, 1, 0,
      "Return the category set of CHAR in the current buffer's category table.")
(lisp_object ch) {
  CHECK_CHARACTER(ch);
  // Returns the stored object, not a copy. It may be the set of many other characters, so a caller
  // must not alter it in place.
  return char_category_set(int(XFIXNUM(ch)));
}

DEFUN("category-set-mnemonics", Fcategory_set_mnemonics, Scategory_set_mnemonics, 1, 1, 0,
      "Return a string of the mnemonics of the categories in CATEGORY-SET, in\n"
      "ascending order.")
(lisp_object category_set) {
  CHECK_TYPE(CATEGORYSETP(category_set), Qcategorysetp, category_set);
  // Each category is written at most once, so CATEGORY_COUNT bytes are enough. No terminator is
  // needed because the length is passed on. A set made from "ba" comes back as "ab".
  char mnemonics[CATEGORY_COUNT];
  int n = 0;
  for (int c = FIRST_CATEGORY; c <= LAST_CATEGORY; c++)
    if (CATEGORY_MEMBER(c, category_set)) mnemonics[n++] = char(c);
  return make_unibyte_string(mnemonics, n);
}

// SET with CATEGORY's bit made PRESENT, as the one object TABLE shares for
// every set equal to it; SET itself when the bit already is.  A stored value
// that is not a category set counts as the empty set.
static lisp_object changed_set(lisp_object table, lisp_object set, int category, bool present) {
  if (!CATEGORYSETP(set)) {
    // Removing from a value that counts as empty changes nothing; handing back the same object
    // tells the caller to skip the write.
    if (!present) return set;
    set = empty_category_set();
  } else if (CATEGORY_MEMBER(category, set) == present) {
    return set;
  } else {
    // The stored object may belong to other runs and may be a key of the hash table, where a
    // changed content would no longer fit its hash. The bit is therefore flipped in a copy.
    set = Fcopy_sequence(set);
  }
  bool_vector_set(set, category, present);
  lisp_object *shared = &XCHAR_TABLE(table)->extras[SET_TABLE_SLOT];
  // Made on the first real change to the table. Keys are compared by content, and the entries are
  // not weak, so a set stays listed even when no character uses it any more.
  if (NILP(*shared)) *shared = make_hash_table(&hashtest_equal, 0, Weak_None, false);
  lisp_hash_table *h = XHASH_TABLE(*shared);
  uint32_t hash;
  ptrdiff_t i = hash_lookup_get_hash(h, set, &hash);
  // An equal set is already listed, so the new copy is dropped in favour of that one.
  if (i >= 0) return HASH_KEY(h, i);
  hash_put(h, set, Qnil, hash);
  return set;
}

DEFUN("modify-category-entry", Fmodify_category_entry, Smodify_category_entry, 2, 4, 0,
      "Add CATEGORY to the category set of CHARACTER in TABLE (default: the\n"
      "current buffer's category table), or remove it when RESET is non-nil.\n"
      "CHARACTER is a character or a cons (FROM . TO) of characters.  The\n"
      "category must be defined in TABLE.")
(lisp_object character, lisp_object category, lisp_object table, lisp_object reset) {
  int start, end;
  if (FIXNUMP(character)) {
    CHECK_CHARACTER(character);
    start = end = int(XFIXNUM(character));
  } else {
    CHECK_CONS(character);
    CHECK_CHARACTER(XCAR(character));
    CHECK_CHARACTER(XCDR(character));
    start = int(XFIXNUM(XCAR(character)));
    end = int(XFIXNUM(XCDR(character)));
  }
  check_category(category);
  table = check_category_table(table);
  // Applies to removal as well as to adding.
  if (NILP(category_docstring(table, category))) error("Undefined category: %c", int(XFIXNUM(category)));
  lisp_object shared = XCHAR_TABLE(table)->extras[SET_TABLE_SLOT];
  // changed_set uses this slot as a hash table without a check, so a bad value must be caught
  // before the first run is modified. Nil is fine, as the table is then made on demand.
  if (!NILP(shared) && !HASH_TABLE_P(shared)) wrong_type_argument(Qhash_table_p, shared);

  int c = int(XFIXNUM(category));
  bool present = NILP(reset);
  // Goes run by run, since different stretches may hold different sets. For 97..122 where 97..109
  // share one set and 110..122 another, the first pass writes 97..109 and the second starts at
  // 110. When FROM is greater than TO the loop does not run and nothing changes.
  while (start <= end) {
    int from = start, to = end;
    lisp_object set = char_table_ref_and_range(table, start, &from, &to);
    lisp_object changed = changed_set(table, set, c, present);
    // Identity is enough as a test, because changed_set returns the very same object when the bit
    // already has the wanted state.
    if (!EQ(changed, set)) char_table_set_range(table, start, to, changed);
    start = to + 1;
  }
  return Qnil;
}

// --- Word boundaries ------------------------------------------------------------------------

// Whether CATEGORY of a rule is nil or a category in exactly the set IN of
// the two, not in OUT.
static bool rule_side_matches(lisp_object category, lisp_object in, lisp_object out) {
  if (NILP(category)) return true;
  // A malformed side makes the rule fail to match instead of signalling an error.
  if (!CATEGORYP(category)) return false;
  int c = int(XFIXNUM(category));
  return CATEGORY_MEMBER(c, in) && !CATEGORY_MEMBER(c, out);
}

// Without a script table every character gets nil, so any two characters count as having the same
// script.
static lisp_object script_of(int c) {
  return CHAR_TABLE_P(Vchar_script_table) ? CHAR_TABLE_REF(Vchar_script_table, c) : Qnil;
}

// Scripts give the first verdict: a boundary if they differ, none if they are the same. The rule
// list for that case is then searched, and the first matching rule reverses the verdict. Thus for
// different scripts a match in Vword_combining_categories returns false.
bool word_boundary_p(int c1, int c2) {
  bool same_script = EQ(script_of(c1), script_of(c2));
  lisp_object rules = same_script ? Vword_separating_categories : Vword_combining_categories;
  bool boundary = !same_script;
  lisp_object set1 = char_category_set(c1), set2 = char_category_set(c2);
  if (!CATEGORYSETP(set1) || !CATEGORYSETP(set2)) return boundary;
  // Stops at anything that is not a cons, so a nil, non-list or dotted value of the variable ends
  // the search quietly.
  for (; CONSP(rules); rules = XCDR(rules)) {
    lisp_object rule = XCAR(rules);
    // The sets are swapped for the second side, so order matters: a rule (A . B) fits an A
    // character followed by a B character, not the reverse. A rule (nil . nil) fits every pair
    // that gets this far.
    if (CONSP(rule) && rule_side_matches(XCAR(rule), set1, set2) && rule_side_matches(XCDR(rule), set2, set1))
      return !boundary;
  }
  return boundary;
}

// --- Start-up -------------------------------------------------------------------------------

void init_category_once() {
  // Must precede the call below, because make-char-table takes the number of extra slots from this
  // property of the purpose symbol.
  Fput(Qcategory_table, Qchar_table_extra_slots, make_fixnum(CATEGORY_TABLE_EXTRA_SLOTS));
  lisp_object table = Fmake_char_table(Qcategory_table, Qnil);
  BVAR(&buffer_defaults, category_table) = table;
  // Characters without a value of their own get this set. One object can serve them all, since
  // changed_set copies before it alters a bit.
  XCHAR_TABLE(table)->default_val = empty_category_set();
  XCHAR_TABLE(table)->extras[DOCSTRING_SLOT] = make_vector(CATEGORY_COUNT, Qnil);
}

void syms_of_category() {
  DEFSYM(Qcategoryp, "categoryp");
  DEFSYM(Qcategorysetp, "categorysetp");
  DEFSYM(Qcategory_table, "category-table");
  DEFSYM(Qcategory_table_p, "category-table-p");

  DEFVAR_LISP("word-combining-categories", Vword_combining_categories,
              "List of (CAT1 . CAT2) pairs: no word boundary lies between characters of\n"
              "different scripts where the first has category CAT1 and not CAT2 and the\n"
              "second has CAT2 and not CAT1.  Either side nil matches any character.");
  // With both lists nil, word_boundary_p decides by script alone.
  Vword_combining_categories = Qnil;

  DEFVAR_LISP("word-separating-categories", Vword_separating_categories,
              "List of (CAT1 . CAT2) pairs: a word boundary lies between characters of\n"
              "the same script where the first has category CAT1 and not CAT2 and the\n"
              "second has CAT2 and not CAT1.  Either side nil matches any character.");
  Vword_separating_categories = Qnil;
}
