// Char-tables: lookup and store through the four-level trie, runs of equal
// values, traversal, shrinking, copying, the shape check for tables read
// from text, and the Lisp primitives over char-tables.

#include "chartab.h"

#include <algorithm>

#include "alloc.h"
#include "character.h"
#include "charset.h"
#include "eval.h"
#include "fns.h"
#include "search.h"

static_assert(chartab_chars[0] * chartab_size[0] == MAX_CHAR + 1);
static_assert(chartab_chars[1] * chartab_size[1] == chartab_chars[0]);
static_assert(chartab_chars[2] * chartab_size[2] == chartab_chars[1]);
static_assert(chartab_chars[3] * chartab_size[3] == chartab_chars[2]);
static_assert(chartab_size[3] == 128, "the ascii cache is one depth-3 table");

// One level of the trie seen uniformly: the top table is depth 0 from 0.
struct trie_level {
  lisp_object *contents;
  int depth;
  int min_char;
};

static trie_level level_of(lisp_object node) {
  if (CHAR_TABLE_P(node)) return {XCHAR_TABLE(node)->contents, 0, 0};
  lisp_sub_char_table *s = XSUB_CHAR_TABLE(node);
  return {s->contents, s->depth, s->min_char};
}

// The same for storing into NODE's slots.
static trie_level level_for_write(lisp_object node) {
  if (CHAR_TABLE_P(node)) return level_of(node);
  lisp_sub_char_table *s = XSUB_CHAR_TABLE(node);
  return {sub_char_table_slots_for_write(node), s->depth, s->min_char};
}

static int slot_index(const trie_level &l, int c) { return (c - l.min_char) >> chartab_bits[l.depth]; }

static lisp_object make_sub_char_table(int depth, int min_char, lisp_object init) {
  int size = chartab_size[depth];
  auto *s = reinterpret_cast<lisp_sub_char_table *>(
      allocate_pseudovector(1 + size, 1 + size, 1 + size, PVEC_SUB_CHAR_TABLE));
  s->depth = depth;
  s->min_char = min_char;
  for (int i = 0; i < size; i++) s->contents[i] = init;
  s->immediates = 0;
  return make_lisp_ptr(s, Lisp_Vectorlike);
}

static lisp_object allocate_char_table(int extras, lisp_object init) {
  // A table may take a collected one's address: caches keyed by a table's
  // identity and this count must not take it for the old one.
  char_table_changes++;
  int slots = CHAR_TABLE_STANDARD_SLOTS + extras;
  auto *ct = reinterpret_cast<lisp_char_table *>(allocate_pseudovector(slots, slots, slots, PVEC_CHAR_TABLE));
  lisp_object *p = &ct->default_val;
  for (int i = 0; i < slots; i++) p[i] = init;
  return make_lisp_ptr(ct, Lisp_Vectorlike);
}

// --- Unicode property tables: compressed leaves --------------------------------

bool uniprop_table_p(lisp_object table) {
  return CHAR_TABLE_P(table) && EQ(XCHAR_TABLE(table)->purpose, Qchar_code_property_table) &&
         CHAR_TABLE_EXTRA_SLOTS(XCHAR_TABLE(table)) == 5;
}

// A depth-2 slot value of a property table that stands for a whole block.
static bool compressed_leaf_p(lisp_object x) {
  return STRINGP(x) && SBYTES(x) > 0 && (SREF(x, 0) == 1 || SREF(x, 0) == 2);
}

// The next character of the leaf's bytes at *P before END, or -1 at the end
// (or where a sequence would run past it: leaves come from files).
static int leaf_char(const unsigned char **p, const unsigned char *end) {
  if (*p >= end) return -1;
  int len = BYTES_BY_CHAR_HEAD(**p);
  if (end - *p < len) return -1;
  int c = string_char_and_length(*p, &len);
  *p += len;
  return c;
}

lisp_object uniprop_table_uncompress(lisp_object sub, int idx) {
  lisp_sub_char_table *s = XSUB_CHAR_TABLE(sub);
  eassert(s->depth == 2 && compressed_leaf_p(s->contents[idx]));
  lisp_object leaf = make_sub_char_table(3, s->min_char + idx * chartab_chars[2], Qnil);
  lisp_object *slots = sub_char_table_slots_for_write(leaf);
  // Nothing below allocates, so the string's bytes stay where they are.
  lisp_object str = s->contents[idx];
  const unsigned char *p = SDATA(str) + 1, *end = SDATA(str) + SBYTES(str);
  if (SREF(str, 0) == 1) {
    int i = leaf_char(&p, end);
    for (int v; i >= 0 && i < 128 && (v = leaf_char(&p, end)) >= 0; i++)
      slots[i] = v > 0 ? make_fixnum(v) : Qnil;
  } else {
    int i = 0;
    for (int v; i < 128 && (v = leaf_char(&p, end)) >= 0;) {
      int count = 1;
      const unsigned char *after = p;
      int n = leaf_char(&after, end);
      if (n >= 128) {
        count = n - 128;
        p = after;
      }
      for (; count > 0 && i < 128; count--) slots[i++] = make_fixnum(v);  // a run stops at the block's end
    }
  }
  sub_char_table_slots_for_write(sub)[idx] = leaf;
  return leaf;
}

// Slot IDX of NODE, a compressed leaf of TABLE's first expanded.
static lisp_object slot_value(lisp_object table, const trie_level &l, lisp_object node, int idx) {
  lisp_object v = l.contents[idx];
  if (l.depth == 2 && compressed_leaf_p(v) && uniprop_table_p(table)) v = uniprop_table_uncompress(node, idx);
  return v;
}

// The sub-table of depth DEPTH in *SLOT, made first (every slot holding the
// block's old value) when the slot holds a plain value.
static lisp_object sub_table_for_slot(lisp_object *slot, int depth, int min_char) {
  if (!SUB_CHAR_TABLE_P(*slot)) *slot = make_sub_char_table(depth, min_char, *slot);
  return *slot;
}

// A sub-char-table stored as a value would be taken for part of the trie.
static void check_storable(lisp_object value) {
  if (SUB_CHAR_TABLE_P(value)) error("A sub-char-table cannot be a value of a char-table");
}

lisp_object char_table_ascii(lisp_object table) {
  lisp_object v = XCHAR_TABLE(table)->contents[0];
  if (!SUB_CHAR_TABLE_P(v)) return v;
  v = XSUB_CHAR_TABLE(v)->contents[0];
  if (!SUB_CHAR_TABLE_P(v)) return v;
  return slot_value(table, level_of(v), v, 0);
}

// --- Lookup and store ---------------------------------------------------------

// The raw leaf of C in TABLE: no default, no parent.  Each level's slot is
// indexed straight from C's bits: a sub-table always sits where it covers C.
static lisp_object leaf_ref(lisp_object table, int c) {
  lisp_object v = XCHAR_TABLE(table)->contents[c >> chartab_bits[0]];
  if (!SUB_CHAR_TABLE_P(v)) return v;
  v = XSUB_CHAR_TABLE(v)->contents[(c >> chartab_bits[1]) & (chartab_size[1] - 1)];
  if (!SUB_CHAR_TABLE_P(v)) return v;
  lisp_object depth2 = v;
  int idx = (c >> chartab_bits[2]) & (chartab_size[2] - 1);
  v = XSUB_CHAR_TABLE(depth2)->contents[idx];
  if (!SUB_CHAR_TABLE_P(v)) {
    if (!STRINGP(v)) return v;
    v = slot_value(table, level_of(depth2), depth2, idx);  // perhaps a compressed leaf
    if (!SUB_CHAR_TABLE_P(v)) return v;
  }
  return XSUB_CHAR_TABLE(v)->contents[c & (chartab_size[3] - 1)];
}

lisp_object char_table_ref(lisp_object table, int c) {
  eassert(0 <= c && c <= MAX_CHAR);
  for (;;) {
    const lisp_char_table *ct = XCHAR_TABLE(table);
    lisp_object v;
    if (c < 128) {
      v = ct->ascii;
      if (SUB_CHAR_TABLE_P(v)) v = XSUB_CHAR_TABLE(v)->contents[c];
    } else {
      v = leaf_ref(table, c);
    }
    if (NILP(v)) v = ct->default_val;
    if (!NILP(v) || !CHAR_TABLE_P(ct->parent)) return v;
    table = ct->parent;
  }
}

uintmax_t char_table_changes;

void char_table_set(lisp_object table, int c, lisp_object value) {
  eassert(0 <= c && c <= MAX_CHAR);
  char_table_changes++;
  check_storable(value);
  lisp_char_table *ct = XCHAR_TABLE(table);
  if (c < 128 && SUB_CHAR_TABLE_P(ct->ascii)) {
    // The cached depth-3 table is the one reachable from contents[0].
    sub_char_table_slots_for_write(ct->ascii)[c] = value;
    return;
  }
  lisp_object node = table;
  for (;;) {
    trie_level l = level_for_write(node);
    int i = slot_index(l, c);
    if (l.depth == 3) {
      l.contents[i] = value;
      break;
    }
    slot_value(table, l, node, i);  // a compressed leaf becomes its depth-3 table
    node = sub_table_for_slot(&l.contents[i], l.depth + 1, l.min_char + i * chartab_chars[l.depth]);
  }
  if (c < 128) ct->ascii = char_table_ascii(table);
}

// Store VALUE for FROM..TO in the slots of NODE: whole blocks in place,
// partly covered ones through the sub-table below.
static void set_range_below(lisp_object table, lisp_object node, int from, int to, lisp_object value) {
  trie_level l = level_for_write(node);
  int n = chartab_chars[l.depth];
  for (int i = slot_index(l, std::max(from, l.min_char)); i < chartab_size[l.depth]; i++) {
    int b = l.min_char + i * n;
    if (b > to) break;
    if (b >= from && b + n - 1 <= to) {
      l.contents[i] = value;  // discards any sub-table or compressed leaf there
    } else {
      slot_value(table, l, node, i);
      set_range_below(table, sub_table_for_slot(&l.contents[i], l.depth + 1, b), from, to, value);
    }
  }
}

void char_table_set_range(lisp_object table, int from, int to, lisp_object value) {
  char_table_changes++;
  eassert(0 <= from && from <= MAX_CHAR && 0 <= to && to <= MAX_CHAR);
  if (from == to) {
    char_table_set(table, from, value);
    return;
  }
  check_storable(value);
  if (from > to) return;
  set_range_below(table, table, from, to, value);
  if (from < 128) XCHAR_TABLE(table)->ascii = char_table_ascii(table);
}

// --- Runs of equal values -----------------------------------------------------

static lisp_object run_below(lisp_object table, lisp_object node, int c, int *from, int *to, lisp_object defalt);

// The value of C in slot IDX of NODE (nil read as DEFALT), narrowing the run inside it.
static lisp_object run_in_slot(lisp_object table, const trie_level &l, lisp_object node, int idx, int c, int *from,
                               int *to, lisp_object defalt) {
  lisp_object x = slot_value(table, l, node, idx);
  if (SUB_CHAR_TABLE_P(x)) return run_below(table, x, c, from, to, defalt);
  return NILP(x) ? defalt : x;
}

// The value of C below NODE; extends the comparison to neighbouring slots of
// NODE while the run may reach them, each probed at the character next to it.
static lisp_object run_below(lisp_object table, lisp_object node, int c, int *from, int *to, lisp_object defalt) {
  trie_level l = level_of(node);
  int n = chartab_chars[l.depth];
  int idx = slot_index(l, c);
  lisp_object val = run_in_slot(table, l, node, idx, c, from, to, defalt);
  for (int i = idx; i > 0 && *from < l.min_char + i * n;) {
    i--;
    int last = l.min_char + (i + 1) * n - 1;
    if (!EQ(run_in_slot(table, l, node, i, last, from, to, defalt), val)) {
      *from = last + 1;
      break;
    }
  }
  for (int i = idx; i + 1 < chartab_size[l.depth] && l.min_char + (i + 1) * n <= *to;) {
    i++;
    int first = l.min_char + i * n;
    if (!EQ(run_in_slot(table, l, node, i, first, from, to, defalt), val)) {
      *to = first - 1;
      break;
    }
  }
  return val;
}

lisp_object char_table_ref_and_range(lisp_object table, int c, int *from, int *to) {
  eassert(0 <= c && c <= MAX_CHAR);
  if (*from < 0) *from = 0;
  if (*to < 0) *to = MAX_CHAR;
  return run_below(table, table, c, from, to, XCHAR_TABLE(table)->default_val);
}

// --- Traversal ----------------------------------------------------------------

struct run_walk {
  void (*c_function)(lisp_object, lisp_object, lisp_object);
  lisp_object function, arg;
  uniprop_decoder decoder;  // what a Lisp function sees of each value; null: the value itself
  lisp_object table;        // the table whose decoder that is
  lisp_object range;  // the one cons handed out, rewritten before each call
  lisp_object val;    // value of the pending run; nil: no run pending
  int from;           // first character of the pending run
};

static void emit_run(run_walk *w, int to) {
  XSETCAR(w->range, make_fixnum(w->from));
  XSETCDR(w->range, make_fixnum(to));
  lisp_object key = w->from == to ? make_fixnum(to) : w->range;
  if (w->c_function)
    w->c_function(w->arg, key, w->val);
  else
    call2(w->function, key, w->decoder ? w->decoder(w->table, w->val) : w->val);
}

// Characters from C on have value V (nil: none).
static void run_continues(run_walk *w, lisp_object v, int c) {
  if (EQ(v, w->val)) return;
  if (!NILP(w->val)) emit_run(w, c - 1);
  w->val = v;
  w->from = c;
}

// Feed LO..HI (inside NODE's range) of char-table TABLE to the walk, nil
// leaves read as TABLE's default and then through its parent.
static void walk_below(run_walk *w, lisp_object table, lisp_object node, int lo, int hi) {
  trie_level l = level_of(node);
  int n = chartab_chars[l.depth];
  for (int i = slot_index(l, std::max(lo, l.min_char)); i < chartab_size[l.depth]; i++) {
    int first = l.min_char + i * n;
    if (first > hi) break;
    lisp_object x = slot_value(table, l, node, i);
    int start = std::max(first, lo), end = std::min(first + n - 1, hi);
    if (SUB_CHAR_TABLE_P(x)) {
      walk_below(w, table, x, start, end);
      continue;
    }
    if (NILP(x)) x = XCHAR_TABLE(table)->default_val;
    lisp_object parent = XCHAR_TABLE(table)->parent;
    if (NILP(x) && CHAR_TABLE_P(parent))
      walk_below(w, parent, parent, start, end);
    else
      run_continues(w, x, start);
  }
}

void map_char_table(void (*c_function)(lisp_object, lisp_object, lisp_object), lisp_object function,
                    lisp_object table, lisp_object arg) {
  run_walk w{c_function, function, arg, uniprop_get_decoder(table), table,
             Fcons(make_fixnum(0), make_fixnum(MAX_CHAR)), Qnil, 0};
  walk_below(&w, table, table, 0, MAX_CHAR);
  if (!NILP(w.val)) emit_run(&w, MAX_CHAR);
}

// --- Shrinking and copying ----------------------------------------------------

// Whether A counts as equal to B under optimize-char-table's TEST.
static bool test_equal(lisp_object test, lisp_object a, lisp_object b) {
  if (NILP(test)) return !NILP(Fequal(a, b));
  if (EQ(test, Qeq)) return EQ(a, b);
  return !NILP(call2(test, a, b));
}

// SUB with its sub-tables shrunk, or its single value when it is uniform.
static lisp_object optimize_sub_char_table(lisp_object table, lisp_object sub, lisp_object test) {
  lisp_sub_char_table *s = XSUB_CHAR_TABLE(sub);
  int size = chartab_size[s->depth];
  for (int i = 0; i < size; i++) {
    lisp_object x = slot_value(table, level_of(sub), sub, i);
    if (SUB_CHAR_TABLE_P(x)) sub_char_table_slots_for_write(sub)[i] = optimize_sub_char_table(table, x, test);
  }
  lisp_object first = s->contents[0];
  if (SUB_CHAR_TABLE_P(first)) return sub;
  // A remaining sub-table never equals a value, and is never shown to TEST.
  for (int i = 1; i < size; i++)
    if (SUB_CHAR_TABLE_P(s->contents[i]) || !test_equal(test, s->contents[i], first)) return sub;
  return first;
}

static lisp_object copy_sub_char_table(lisp_object sub) {
  lisp_sub_char_table *s = XSUB_CHAR_TABLE(sub);
  lisp_object copy = make_sub_char_table(s->depth, s->min_char, Qnil);
  lisp_sub_char_table *c = XSUB_CHAR_TABLE(copy);
  for (int i = 0; i < chartab_size[s->depth]; i++)
    c->contents[i] = SUB_CHAR_TABLE_P(s->contents[i]) ? copy_sub_char_table(s->contents[i]) : s->contents[i];
  return copy;
}

lisp_object copy_char_table(lisp_object table) {
  int extras = CHAR_TABLE_EXTRA_SLOTS(XCHAR_TABLE(table));
  lisp_object copy = allocate_char_table(extras, Qnil);
  const lisp_char_table *from = XCHAR_TABLE(table);
  lisp_char_table *to = XCHAR_TABLE(copy);
  to->default_val = from->default_val;
  to->parent = from->parent;
  to->purpose = from->purpose;
  for (int i = 0; i < chartab_size[0]; i++)
    to->contents[i] = SUB_CHAR_TABLE_P(from->contents[i]) ? copy_sub_char_table(from->contents[i]) : from->contents[i];
  to->ascii = char_table_ascii(copy);
  for (int i = 0; i < extras; i++) to->extras[i] = from->extras[i];
  return copy;
}

// --- Shape check for tables read from text ------------------------------------

static bool slots_shape_ok(const lisp_object *contents, int depth, int min_char);

static bool sub_table_shape_ok(lisp_object x, int depth, int min_char) {
  if (!SUB_CHAR_TABLE_P(x) || PVSIZE(x) != 1 + chartab_size[depth]) return false;
  const lisp_sub_char_table *s = XSUB_CHAR_TABLE(x);
  return s->depth == depth && s->min_char == min_char && slots_shape_ok(s->contents, depth, min_char);
}

// Every sub-table among the slots of a DEPTH table starting at MIN_CHAR sits
// exactly where it claims to; a depth-3 table holds none.
static bool slots_shape_ok(const lisp_object *contents, int depth, int min_char) {
  for (int i = 0; i < chartab_size[depth]; i++) {
    lisp_object x = contents[i];
    if (!SUB_CHAR_TABLE_P(x)) continue;
    if (depth == 3 || !sub_table_shape_ok(x, depth + 1, min_char + i * chartab_chars[depth])) return false;
  }
  return true;
}

// Index among the Lisp slots of the field at byte OFFSET of a char-table.
static constexpr int slot_of(size_t offset) { return int((offset - sizeof(vectorlike_header)) / sizeof(lisp_object)); }

// The check on the N Lisp slots of a table, in the order of lisp_char_table.
static bool char_table_slots_valid_p(const lisp_object *slots, intptr_t n) {
  if (n < CHAR_TABLE_STANDARD_SLOTS || n > CHAR_TABLE_STANDARD_SLOTS + CHAR_TABLE_MAX_EXTRA_SLOTS) return false;
  lisp_object parent = slots[slot_of(offsetof(lisp_char_table, parent))];
  lisp_object ascii = slots[slot_of(offsetof(lisp_char_table, ascii))];
  if (!NILP(parent) && !CHAR_TABLE_P(parent)) return false;
  if (SUB_CHAR_TABLE_P(ascii) && !sub_table_shape_ok(ascii, 3, 0)) return false;
  return slots_shape_ok(slots + slot_of(offsetof(lisp_char_table, contents)), 0, 0);
}

bool char_table_vector_valid_p(lisp_object vector) {
  return VECTORP(vector) && char_table_slots_valid_p(XVECTOR(vector)->contents, ASIZE(vector));
}

bool char_table_valid_p(lisp_object table) {
  return CHAR_TABLE_P(table) && char_table_slots_valid_p(XVECTOR(table)->contents, PVSIZE(table));
}

// --- Unicode property tables: values and loading ------------------------------

enum { UNIPROP_DECODER = 1, UNIPROP_ENCODER = 2, UNIPROP_VALUES = 4 };

static lisp_object uniprop_extra(lisp_object table, int n) { return XCHAR_TABLE(table)->extras[n]; }

lisp_object uniprop_decode_value_run_length(lisp_object table, lisp_object value) {
  lisp_object values = uniprop_extra(table, UNIPROP_VALUES);
  if (!VECTORP(values)) return value;
  if (NILP(value)) return ASIZE(values) > 0 ? AREF(values, 0) : value;  // nil is index 0
  if (FIXNUMP(value) && XFIXNUM(value) >= 0 && XFIXNUM(value) < ASIZE(values)) return AREF(values, XFIXNUM(value));
  return value;
}

uniprop_decoder uniprop_get_decoder(lisp_object table) {
  if (!uniprop_table_p(table)) return nullptr;
  lisp_object d = uniprop_extra(table, UNIPROP_DECODER);
  return EQ(d, make_fixnum(0)) ? uniprop_decode_value_run_length : nullptr;
}

// The index of VALUE (by eq) in TABLE's value vector, or -1.
static ptrdiff_t uniprop_value_index(lisp_object table, lisp_object value) {
  lisp_object values = uniprop_extra(table, UNIPROP_VALUES);
  if (!VECTORP(values)) return -1;
  for (ptrdiff_t i = 0; i < ASIZE(values); i++)
    if (EQ(AREF(values, i), value)) return i;
  return -1;
}

static lisp_object uniprop_encode_value_character(lisp_object, lisp_object value) {
  if (!NILP(value) && !CHARACTERP(value)) wrong_type_argument(Qintegerp, value);
  return value;
}

static lisp_object uniprop_encode_value_run_length(lisp_object table, lisp_object value) {
  ptrdiff_t i = uniprop_value_index(table, value);
  if (i < 0) wrong_type_argument(build_string("Unicode property value"), value);
  return make_fixnum(i);
}

static lisp_object uniprop_encode_value_numeric(lisp_object table, lisp_object value) {
  CHECK_FIXNUM(value);
  ptrdiff_t i = uniprop_value_index(table, value);
  if (i >= 0) return make_fixnum(i);
  // The vector grows by a copy, so a value vector shared elsewhere is left alone.
  lisp_object old = uniprop_extra(table, UNIPROP_VALUES);
  ptrdiff_t n = VECTORP(old) ? ASIZE(old) : 0;
  lisp_object values = make_vector(n + 1, value);
  for (ptrdiff_t k = 0; k < n; k++) ASET(values, k, AREF(old, k));
  XCHAR_TABLE(table)->extras[UNIPROP_VALUES] = values;
  return make_fixnum(n);
}

static lisp_object (*const uniprop_encoder[])(lisp_object, lisp_object) = {
    uniprop_encode_value_character, uniprop_encode_value_run_length, uniprop_encode_value_numeric};

lisp_object get_unicode_property(lisp_object table, int c) {
  lisp_object value = CHAR_TABLE_REF(table, c);
  uniprop_decoder decoder = uniprop_get_decoder(table);
  return decoder ? decoder(table, value) : value;
}

// Loads FILE with no error for a missing file, no message and the name as given.
static lisp_object load_property_file(lisp_object file) {
  ptrdiff_t count = specpdl_depth();
  record_unwind_save_match_data();
  return unbind_to(count, Fload(file, Qt, Qt, Qt, Qt));
}

lisp_object uniprop_table(lisp_object prop) {
  lisp_object entry = Fassq(prop, Vchar_code_property_alist);
  if (!CONSP(entry)) return Qnil;
  if (STRINGP(XCDR(entry))) {
    lisp_object file = concat2(build_string("international/"), XCDR(entry));
    if (NILP(load_property_file(file))) return Qnil;
    entry = Fassq(prop, Vchar_code_property_alist);
    if (!CONSP(entry)) return Qnil;
  }
  lisp_object table = XCDR(entry);
  if (!uniprop_table_p(table)) return Qnil;
  lisp_object d = uniprop_extra(table, UNIPROP_DECODER);
  if (!NILP(d) && !EQ(d, make_fixnum(0))) return Qnil;
  XCHAR_TABLE(table)->ascii = char_table_ascii(table);
  return table;
}

static void check_uniprop_table(lisp_object table) {
  CHECK_CHAR_TABLE(table);
  if (!uniprop_table_p(table)) error("Invalid Unicode property table");
}

DEFUN("unicode-property-table-internal", Funicode_property_table_internal, Sunicode_property_table_internal, 1, 1,
      0,
      "Return the char-table of the Unicode property PROP.\n"
      "When the table cannot be had, return what `char-code-property-alist'\n"
      "holds for PROP: the name of the file that failed to make it, or nil.")
(lisp_object prop) {
  lisp_object table = uniprop_table(prop);
  if (CHAR_TABLE_P(table)) return table;
  lisp_object entry = Fassq(prop, Vchar_code_property_alist);
  return CONSP(entry) ? XCDR(entry) : Qnil;
}

DEFUN("get-unicode-property-internal", Fget_unicode_property_internal, Sget_unicode_property_internal, 2, 2, 0,
      "Return the value of CHAR in the Unicode property table CHAR-TABLE.")
(lisp_object char_table, lisp_object ch) {
  check_uniprop_table(char_table);
  CHECK_CHARACTER(ch);
  return get_unicode_property(char_table, int(XFIXNUM(ch)));
}

DEFUN("put-unicode-property-internal", Fput_unicode_property_internal, Sput_unicode_property_internal, 3, 3, 0,
      "Give CHAR the value VALUE in the Unicode property table CHAR-TABLE.\n"
      "VALUE is first encoded as the table stores its values.")
(lisp_object char_table, lisp_object ch, lisp_object value) {
  check_uniprop_table(char_table);
  CHECK_CHARACTER(ch);
  lisp_object e = uniprop_extra(char_table, UNIPROP_ENCODER);
  if (RANGED_FIXNUMP(0, e, 2)) value = uniprop_encoder[XFIXNUM(e)](char_table, value);
  CHAR_TABLE_SET(char_table, int(XFIXNUM(ch)), value);
  return Qnil;
}

// --- Lisp primitives ----------------------------------------------------------

// The purpose's `char-table-extra-slots' property (a plain property-list walk).
static lisp_object extra_slots_property(lisp_object purpose) {
  for (lisp_object tail = XSYMBOL(purpose)->plist; CONSP(tail) && CONSP(XCDR(tail)); tail = XCDR(XCDR(tail)))
    if (EQ(XCAR(tail), Qchar_table_extra_slots)) return XCAR(XCDR(tail));
  return Qnil;
}

DEFUN("make-char-table", Fmake_char_table, Smake_char_table, 1, 2, 0,
      "Make a char-table of subtype PURPOSE, a symbol, with every entry INIT.\n"
      "The default value and any extra slots start as INIT too.  The number of\n"
      "extra slots is PURPOSE's `char-table-extra-slots' property: nil for none,\n"
      "else an integer from 0 to 10.")
(lisp_object purpose, lisp_object init) {
  CHECK_SYMBOL(purpose);
  lisp_object n = extra_slots_property(purpose);
  int extras = 0;
  if (!NILP(n)) {
    CHECK_FIXNAT(n);
    if (XFIXNUM(n) > CHAR_TABLE_MAX_EXTRA_SLOTS) args_out_of_range(n, Qnil);
    extras = int(XFIXNUM(n));
  }
  check_storable(init);
  lisp_object table = allocate_char_table(extras, init);
  XCHAR_TABLE(table)->parent = Qnil;
  XCHAR_TABLE(table)->purpose = purpose;
  return table;
}

DEFUN("char-table-subtype", Fchar_table_subtype, Schar_table_subtype, 1, 1, 0,
      "Return the subtype symbol of CHAR-TABLE.")
(lisp_object char_table) {
  CHECK_CHAR_TABLE(char_table);
  return XCHAR_TABLE(char_table)->purpose;
}

DEFUN("char-table-parent", Fchar_table_parent, Schar_table_parent, 1, 1, 0,
      "Return CHAR-TABLE's parent: nil or the char-table consulted for the\n"
      "characters whose entry and default are both nil.")
(lisp_object char_table) {
  CHECK_CHAR_TABLE(char_table);
  return XCHAR_TABLE(char_table)->parent;
}

DEFUN("set-char-table-parent", Fset_char_table_parent, Sset_char_table_parent, 2, 2, 0,
      "Make PARENT, nil or a char-table, the parent of CHAR-TABLE; return PARENT.\n"
      "A table cannot become its own ancestor.")
(lisp_object char_table, lisp_object parent) {
  CHECK_CHAR_TABLE(char_table);
  if (!NILP(parent)) {
    CHECK_CHAR_TABLE(parent);
    for (lisp_object t = parent; CHAR_TABLE_P(t); t = XCHAR_TABLE(t)->parent)
      if (EQ(t, char_table)) error("Attempt to make a chartable be its own parent");
  }
  XCHAR_TABLE(char_table)->parent = parent;
  char_table_changes++;
  return parent;
}

// The extra slot N of CHAR_TABLE, after the checks both accessors share.
static lisp_object *extra_slot(lisp_object char_table, lisp_object n) {
  CHECK_CHAR_TABLE(char_table);
  CHECK_FIXNUM(n);
  lisp_char_table *ct = XCHAR_TABLE(char_table);
  if (XFIXNUM(n) < 0 || XFIXNUM(n) >= CHAR_TABLE_EXTRA_SLOTS(ct)) args_out_of_range(char_table, n);
  return &ct->extras[XFIXNUM(n)];
}

DEFUN("char-table-extra-slot", Fchar_table_extra_slot, Schar_table_extra_slot, 2, 2, 0,
      "Return extra slot N of CHAR-TABLE.")
(lisp_object char_table, lisp_object n) { return *extra_slot(char_table, n); }

DEFUN("set-char-table-extra-slot", Fset_char_table_extra_slot, Sset_char_table_extra_slot, 3, 3, 0,
      "Store VALUE in extra slot N of CHAR-TABLE and return VALUE.")
(lisp_object char_table, lisp_object n, lisp_object value) {
  lisp_object *slot = extra_slot(char_table, n);
  char_table_changes++;  // a property table's values and decoder live here
  return *slot = value;
}

// The two ends of a (FROM . TO) range, both checked before anything changes.
static void range_ends(lisp_object range, int *from, int *to) {
  CHECK_CHARACTER(XCAR(range));
  CHECK_CHARACTER(XCDR(range));
  *from = int(XFIXNUM(XCAR(range)));
  *to = int(XFIXNUM(XCDR(range)));
}

DEFUN("char-table-range", Fchar_table_range, Schar_table_range, 2, 2, 0,
      "Return CHAR-TABLE's value for RANGE.\n"
      "RANGE nil gives the default value; a character gives its value, falling\n"
      "back on the default and the parents; a cons (FROM . TO) gives the value of\n"
      "FROM with the default applied but without consulting parents.")
(lisp_object char_table, lisp_object range) {
  CHECK_CHAR_TABLE(char_table);
  if (NILP(range)) return XCHAR_TABLE(char_table)->default_val;
  if (CHARACTERP(range)) return CHAR_TABLE_REF(char_table, int(XFIXNUM(range)));
  if (CONSP(range)) {
    int from, to;
    range_ends(range, &from, &to);
    return char_table_ref_and_range(char_table, from, &from, &to);
  }
  error("Invalid RANGE argument to `char-table-range'");
}

DEFUN("set-char-table-range", Fset_char_table_range, Sset_char_table_range, 3, 3, 0,
      "Give the characters RANGE of CHAR-TABLE the value VALUE; return VALUE.\n"
      "RANGE t sets every character (not the default), nil sets the default,\n"
      "a character sets that character, and a cons (FROM . TO) the characters\n"
      "from FROM to TO inclusive.")
(lisp_object char_table, lisp_object range, lisp_object value) {
  CHECK_CHAR_TABLE(char_table);
  lisp_char_table *ct = XCHAR_TABLE(char_table);
  char_table_changes++;
  if (EQ(range, Qt)) {
    check_storable(value);
    ct->ascii = value;
    for (lisp_object &slot : ct->contents) slot = value;
  } else if (NILP(range)) {
    ct->default_val = value;
  } else if (CHARACTERP(range)) {
    char_table_set(char_table, int(XFIXNUM(range)), value);
  } else if (CONSP(range)) {
    int from, to;
    range_ends(range, &from, &to);
    char_table_set_range(char_table, from, to, value);
  } else {
    error("Invalid RANGE argument to `set-char-table-range'");
  }
  return value;
}

namespace {

struct charset_walk {
  void (*c_function)(lisp_object, lisp_object);
  lisp_object function, arg, range;
  int charset_id;  // -1 for none; an id, since a Lisp FUNCTION may define charsets and move the table
  uint32_t from, to;
};

void charset_walk_emit(charset_walk *w, int last) {
  if (NILP(XCAR(w->range))) return;
  XSETCDR(w->range, make_fixnum(last));
  if (w->c_function)
    w->c_function(w->arg, w->range);
  else
    call2(w->function, w->range, w->arg);
  XSETCAR(w->range, Qnil);
}

void charset_walk_sub(charset_walk *w, lisp_object table) {
  lisp_sub_char_table *sub = XSUB_CHAR_TABLE(table);
  int depth = sub->depth, min_char = sub->min_char;
  for (int i = 0; i < chartab_size[depth]; i++) {
    int c = min_char + i * chartab_chars[depth];
    lisp_object val = sub->contents[i];
    if (depth < 3) {
      if (SUB_CHAR_TABLE_P(val))
        charset_walk_sub(w, val);
      else
        charset_walk_emit(w, c - 1);
      continue;
    }
    bool in = !NILP(val);
    if (in && w->charset_id >= 0) {
      uint32_t code = ENCODE_CHAR(CHARSET_FROM_ID(w->charset_id), c);
      in = code >= w->from && code <= w->to;
    }
    if (!in)
      charset_walk_emit(w, c - 1);
    else if (NILP(XCAR(w->range)))
      XSETCAR(w->range, make_fixnum(c));
  }
}

}  // namespace

void map_char_table_for_charset(void (*c_function)(lisp_object, lisp_object), lisp_object function,
                                lisp_object table, lisp_object arg, charset *cs, uint32_t from, uint32_t to) {
  charset_walk w = {c_function, function, arg, Fcons(Qnil, Qnil), cs ? cs->id : -1, from, to};
  for (int i = 0; i < chartab_size[0]; i++) {
    lisp_object val = XCHAR_TABLE(table)->contents[i];
    if (SUB_CHAR_TABLE_P(val))
      charset_walk_sub(&w, val);
    else
      charset_walk_emit(&w, i * chartab_chars[0] - 1);
  }
  charset_walk_emit(&w, MAX_CHAR);
}

DEFUN("map-char-table", Fmap_char_table, Smap_char_table, 2, 2, 0,
      "Call FUNCTION with KEY and VALUE for each run of characters of CHAR-TABLE\n"
      "sharing one non-nil value, in ascending order.  KEY is the character of a\n"
      "one-character run, else a cons (FROM . TO) that is reused between calls,\n"
      "so FUNCTION must copy it to keep it.")
(lisp_object function, lisp_object char_table) {
  CHECK_CHAR_TABLE(char_table);
  map_char_table(nullptr, function, char_table, char_table);
  return Qnil;
}

DEFUN("optimize-char-table", Foptimize_char_table, Soptimize_char_table, 1, 2, 0,
      "Shrink CHAR-TABLE by folding each uniform block into a single entry.\n"
      "TEST decides whether two entries are the same: nil means `equal', `eq'\n"
      "means identity, anything else is a function of two arguments.")
(lisp_object char_table, lisp_object test) {
  CHECK_CHAR_TABLE(char_table);
  lisp_char_table *ct = XCHAR_TABLE(char_table);
  for (lisp_object &slot : ct->contents)
    if (SUB_CHAR_TABLE_P(slot)) slot = optimize_sub_char_table(char_table, slot, test);
  ct->ascii = char_table_ascii(char_table);
  return Qnil;
}

void syms_of_chartab() {
  DEFSYM(Qchar_table_extra_slots, "char-table-extra-slots");
  DEFSYM(Qeq, "eq");
  DEFSYM(Qchar_code_property_table, "char-code-property-table");


  DEFVAR_LISP("char-code-property-alist", Vchar_code_property_alist,
              "Alist of (PROPERTY . TABLE): the char-table of each character property,\n"
              "or the name of the file that defines it until it is loaded.");
  Vchar_code_property_alist = Qnil;
}
