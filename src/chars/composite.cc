// Static compositions: owns the `composition' property's value forms, the
// registry (composition_table and composition_hash_table), the validity
// test, the repair of compositions after edits, and the two primitives that
// put compositions on text.  Automatic ones are in composite-auto.cc and
// composite-gstring.cc.

#include "composite.h"

#include <cmath>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "data.h"
#include "eval.h"
#include "fns.h"
#include "intervals.h"
#include "pdumper.h"

composition **composition_table;
ptrdiff_t composition_table_size, n_compositions;
lisp_object composition_hash_table;

// --- Value forms -------------------------------------------------------------------

// The modification function: the cdr of ((LENGTH . COMPONENTS) . FUNC), the
// last cdr of (ID LENGTH KEY . FUNC).
static lisp_object composition_modification_func(lisp_object prop) {
  if (CONSP(XCAR(prop))) return XCDR(prop);
  lisp_object rest = XCDR(prop);
  return CONSP(rest) && CONSP(XCDR(rest)) ? XCDR(XCDR(rest)) : Qnil;
}

bool composition_valid_p(ptrdiff_t start, ptrdiff_t end, lisp_object prop) {
  if (!CONSP(prop)) return false;
  lisp_object head = XCAR(prop), length;
  if (CONSP(head)) {
    lisp_object components = XCDR(head);
    if (!(NILP(components) || STRINGP(components) || VECTORP(components) || CHARACTERP(components) ||
          CONSP(components)))
      return false;
    length = XCAR(head);
  } else if (FIXNUMP(head)) {
    if (XFIXNUM(head) < 0 || XFIXNUM(head) >= n_compositions || !CONSP(XCDR(prop))) return false;
    length = XCAR(XCDR(prop));
  } else
    return false;
  return FIXNUMP(length) && end - start == XFIXNUM(length);
}

// --- Registration ------------------------------------------------------------------------

namespace {

// Width of one component character as registration counts it.
int component_width(lisp_object c) {
  if (!CHARACTERP(c)) return 1;  // a vector component stands for one glyph
  int ch = int(XFIXNUM(c));
  if (ch == '\t' || (ch >= 0x20 && ch <= 0x7E)) return 1;
  if (ch == '\n') return 0;
  if (ch < 0x80) return NILP(BVAR(current_buffer, ctl_arrow)) ? 4 : 2;
  return char_table_width(ch);
}

// A vector of the elements of the proper list LIST, or nil for a dotted or circular one.
lisp_object list_key(lisp_object list) {
  intmax_t n = 0;
  for (lisp_object tail = list; !NILP(tail); tail = XCDR(tail), n++)
    if (!CONSP(tail) || n > VECTOR_MAX_SLOTS) return Qnil;
  lisp_object key = make_nil_vector(n);
  for (ptrdiff_t i = 0; i < n; i++, list = XCDR(list)) ASET(key, i, XCAR(list));
  return key;
}

// The NCHARS characters from BYTEPOS of STRING (nil: the current buffer).
lisp_object text_key(ptrdiff_t bytepos, ptrdiff_t nchars, lisp_object string) {
  lisp_object key = make_nil_vector(nchars);
  for (ptrdiff_t i = 0; i < nchars; i++) {
    int c, len = 1;
    if (STRINGP(string))
      c = STRING_MULTIBYTE(string) ? string_char_and_length(SDATA(string) + bytepos, &len) : SREF(string, bytepos);
    else {
      c = FETCH_CHAR(bytepos);
      len = int(BUF_INC_POS(current_buffer, bytepos) - bytepos);
    }
    ASET(key, i, make_fixnum(c));
    bytepos += len;
  }
  return key;
}

// Whether KEY can be composed by rules: C0 R1 C1 ... of integers, or two or
// more glyph vectors.
bool rule_key_valid_p(lisp_object key) {
  ptrdiff_t n = ASIZE(key);
  if (n >= 2 && VECTORP(AREF(key, 0))) {
    for (ptrdiff_t i = 1; i < n; i++)
      if (!VECTORP(AREF(key, i))) return false;
    return true;
  }
  if (n % 2 == 0) return false;
  for (ptrdiff_t i = 0; i < n; i++)
    if (!INTEGERP(AREF(key, i))) return false;
  return true;
}

// Columns of a key composed by rules: each rule names a point on the glyphs so
// far and one on the new glyph; only their horizontal positions matter here.
int rule_column_width(lisp_object key) {
  if (!FIXNUMP(AREF(key, 0))) return 1;  // glyph vectors: one unit
  double left = 0, right = component_width(AREF(key, 0));
  for (ptrdiff_t i = 1; i + 1 < ASIZE(key); i += 2) {
    lisp_object rule = AREF(key, i);
    int code = FIXNUMP(rule) ? int(XFIXNUM(rule) & 0xFF) : 0;
    int gref = code >= 156 ? 11 : code / 12, nref = code % 12;
    double w = component_width(AREF(key, i + 1));
    double x = left + (gref % 3) * (right - left) / 2 - (nref % 3) * w / 2;
    left = std::min(left, x);
    right = std::max(right, x + w);
  }
  return int(std::ceil(right - left));
}

int widest_component(lisp_object key) {
  int width = 0;
  for (ptrdiff_t i = 0; i < ASIZE(key); i++) width = std::max(width, component_width(AREF(key, i)));
  return width;
}

void ensure_table_room() {
  if (n_compositions < composition_table_size) return;
  ptrdiff_t grow = std::max<ptrdiff_t>(1, composition_table_size / 2);
  composition_table = static_cast<composition **>(
      xrealloc(composition_table, size_t(composition_table_size + grow) * sizeof *composition_table));
  composition_table_size += grow;
}

}  // namespace

ptrdiff_t get_composition_id([[maybe_unused]] ptrdiff_t charpos, ptrdiff_t bytepos, ptrdiff_t nchars, lisp_object prop,
                             lisp_object string) {
  if (nchars == 0 || !CONSP(prop)) return -1;
  lisp_object head = XCAR(prop);
  if (FIXNUMP(head)) return XFIXNUM(head) >= 0 && XFIXNUM(head) < n_compositions ? XFIXNUM(head) : -1;
  if (!CONSP(head) || !FIXNUMP(XCAR(head)) || XFIXNUM(XCAR(head)) != nchars) return -1;

  lisp_object components = XCDR(head), func = XCDR(prop), key;
  composition_method method;
  if (NILP(components)) {
    key = text_key(bytepos, nchars, string);
    method = COMPOSITION_RELATIVE;
  } else if (CHARACTERP(components)) {
    key = make_vector(1, components);
    method = COMPOSITION_WITH_ALTCHARS;
  } else if (STRINGP(components)) {
    key = Fvconcat(1, &components);
    method = COMPOSITION_WITH_ALTCHARS;
  } else if (CONSP(components)) {
    key = list_key(components);
    if (NILP(key)) return -1;
    method = COMPOSITION_WITH_RULE_ALTCHARS;
  } else if (VECTORP(components)) {
    key = components;
    method = COMPOSITION_WITH_RULE_ALTCHARS;
  } else
    return -1;

  lisp_hash_table *h = XHASH_TABLE(composition_hash_table);
  uint32_t hash;
  ptrdiff_t found = hash_lookup_get_hash(h, key, &hash);
  if (found >= 0) {
    XSETCAR(prop, HASH_VALUE(h, found));
    XSETCDR(prop, Fcons(make_fixnum(nchars), Fcons(HASH_KEY(h, found), func)));
    return XFIXNUM(HASH_VALUE(h, found));
  }

  if (method == COMPOSITION_WITH_RULE_ALTCHARS && !rule_key_valid_p(key)) return -1;
  intmax_t glyphs = method == COMPOSITION_RELATIVE            ? nchars
                    : method == COMPOSITION_WITH_ALTCHARS      ? ASIZE(key)
                                                               : (ASIZE(key) + 1) / 2;
  // Checked before anything is registered, so that no id is left without a record.
  if (glyphs > MAX_COMPOSITION_GLYPHS) memory_full(SIZE_MAX);
  ensure_table_room();

  ptrdiff_t id = n_compositions;
  XSETCAR(prop, make_fixnum(id));
  XSETCDR(prop, Fcons(make_fixnum(nchars), Fcons(key, func)));
  hash_put(h, key, make_fixnum(id), hash);

  auto *cmp = static_cast<composition *>(xzalloc(sizeof(composition)));
  cmp->glyph_count = int32_t(glyphs);
  cmp->method = method;
  cmp->components_key = key;
  cmp->font = nullptr;
  cmp->glyph_offsets = static_cast<int16_t *>(xzalloc(size_t(std::max<intmax_t>(glyphs, 1)) * 2 * sizeof(int16_t)));
  cmp->column_width = method == COMPOSITION_WITH_RULE_ALTCHARS ? rule_column_width(key) : widest_component(key);
  composition_table[id] = cmp;
  n_compositions++;
  return id;
}

// --- Finding runs ------------------------------------------------------------------------

bool find_composition(ptrdiff_t pos, ptrdiff_t limit, ptrdiff_t *start, ptrdiff_t *end, lisp_object *prop,
                      lisp_object object) {
  if (get_property_and_range(pos, Qcomposition, prop, start, end, object)) return true;
  if (limit < 0 || limit == pos) return false;
  if (limit > pos) {
    lisp_object next = Fnext_single_property_change(make_fixnum(pos), Qcomposition, object, make_fixnum(limit));
    if (!FIXNUMP(next) || XFIXNUM(next) >= limit) return false;
    pos = XFIXNUM(next);
  } else {
    ptrdiff_t text_start = STRINGP(object) ? 0 : 1;
    if (pos > text_start && get_property_and_range(pos - 1, Qcomposition, prop, start, end, object)) return true;
    lisp_object prev =
        Fprevious_single_property_change(make_fixnum(pos), Qcomposition, object, make_fixnum(limit));
    if (!FIXNUMP(prev) || XFIXNUM(prev) <= limit) return false;
    pos = XFIXNUM(prev) - 1;
  }
  return get_property_and_range(pos, Qcomposition, prop, start, end, object);
}

void compose_text(ptrdiff_t start, ptrdiff_t end, lisp_object components, lisp_object modification_func,
                  lisp_object object) {
  lisp_object prop = Fcons(Fcons(make_fixnum(end - start), components), modification_func);
  Fput_text_property(make_fixnum(start), make_fixnum(end), Qcomposition, prop, object);
}

// --- Maintenance ---------------------------------------------------------------------------

// A valid or broken composition of the current buffer covering POS.
static bool composition_at(ptrdiff_t pos, ptrdiff_t *start, ptrdiff_t *end, lisp_object *prop) {
  return find_composition(pos, -1, start, end, prop, Qnil);
}

void run_composition_function(ptrdiff_t from, ptrdiff_t to, lisp_object prop) {
  lisp_object func = composition_modification_func(prop), p;
  ptrdiff_t start, end;
  // Broken neighbours are handed to the function too, to be repaired with it.
  if (from > BEGV && composition_at(from - 1, &start, &end, &p) && end == from &&
      !composition_valid_p(start, end, p))
    from = start;
  if (to < ZV && composition_at(to, &start, &end, &p) && start == to && !composition_valid_p(start, end, p))
    to = end;
  if (!NILP(Ffboundp(func))) call2(func, make_fixnum(from), make_fixnum(to));
}

// The value of PROP as a new cons, so that FROM..TO becomes a composition of its own.
static void separate_composition(ptrdiff_t from, ptrdiff_t to, lisp_object prop) {
  Fput_text_property(make_fixnum(from), make_fixnum(to), Qcomposition, Fcons(XCAR(prop), XCDR(prop)), Qnil);
}

// The head check's second case: a valid composition starting at FROM has its
// function run; *MAX_POS and *FROM move past it.
static bool head_starts_valid(ptrdiff_t from, ptrdiff_t to, ptrdiff_t *max_pos, ptrdiff_t *next) {
  ptrdiff_t start, end;
  lisp_object prop;
  if (!(from < ZV && composition_at(from, &start, &end, &prop) && start == from &&
        composition_valid_p(start, end, prop)))
    return false;
  run_composition_function(start, end, prop);
  *max_pos = std::max(end, to);
  *next = end;
  return true;
}

void update_compositions(ptrdiff_t from, ptrdiff_t to, int check_mask) {
  if (inhibit_modification_hooks || !(BEGV <= from && from <= to && to <= ZV)) return;
  ptrdiff_t min_pos = from, max_pos = to, start, end;
  lisp_object prop;

  if (check_mask & CHECK_HEAD) {
    bool before = from > BEGV && composition_at(from - 1, &start, &end, &prop);
    if (before && composition_valid_p(start, end, prop)) {  // straddles the change
      min_pos = start;
      if (end > from) separate_composition(from, end, prop);
      run_composition_function(start, end, prop);
      max_pos = std::max(end, to);
      from = end;
    } else if (!head_starts_valid(from, to, &max_pos, &from) && before) {
      // Nothing valid at the head: the change broke the composition before it.
      min_pos = start;
      run_composition_function(start, end, prop);
      max_pos = std::max(end, to);
      from = std::max(from, end);
    }
  }

  if (check_mask & CHECK_INSIDE) {
    while (from < to - 1 && find_composition(from, to, &start, &end, &prop, Qnil) &&
           composition_valid_p(start, end, prop)) {
      run_composition_function(start, end, prop);
      from = end;
    }
  }

  if ((check_mask & CHECK_TAIL) && from < to) {
    if (composition_at(to - 1, &start, &end, &prop) && composition_valid_p(start, end, prop)) {
      if (end > to) {
        separate_composition(start, to, prop);
        max_pos = end;
      }
      run_composition_function(start, end, prop);
    } else if (to < ZV && composition_at(to, &start, &end, &prop) && start == to) {
      // Valid, or the part after an insertion that split it.
      run_composition_function(start, end, prop);
      max_pos = end;
    }
  }

  // The functions may have edited the text: stay inside what is left.
  min_pos = std::max(min_pos, ptrdiff_t(BEGV));
  max_pos = std::min(max_pos, ptrdiff_t(ZV));
  if (min_pos < max_pos) {
    ptrdiff_t count = specpdl_depth();
    specbind(Qinhibit_read_only, Qt);
    specbind(Qinhibit_modification_hooks, Qt);
    specbind(Qinhibit_point_motion_hooks, Qt);
    Fremove_text_properties(make_fixnum(min_pos), make_fixnum(max_pos), list2(Qauto_composed, Qnil), Qnil);
    unbind_to(count, Qnil);
  }
}

void make_composition_value_copy(lisp_object runs) {
  for (lisp_object run = runs; CONSP(run); run = XCDR(run)) {
    // The plist may be the source text's own: change a copy of it.
    lisp_object slot = Fcdr(Fcdr(XCAR(run)));
    if (!CONSP(slot) || NILP(Fplist_get(XCAR(slot), Qcomposition, Qnil))) continue;
    lisp_object plist = copy_plist(XCAR(slot));
    XSETCAR(slot, plist);
    for (; CONSP(plist) && CONSP(XCDR(plist)); plist = XCDR(XCDR(plist))) {
      lisp_object value = XCAR(XCDR(plist));
      if (EQ(XCAR(plist), Qcomposition) && CONSP(value)) XSETCAR(XCDR(plist), Fcons(XCAR(value), XCDR(value)));
    }
  }
}

void mark_composite() {
  for (ptrdiff_t i = 0; i < n_compositions; i++) mark_object(composition_table[i]->components_key);
}

// --- Primitives ----------------------------------------------------------------------------------

static void check_components(lisp_object components) {
  if (!(NILP(components) || CHARACTERP(components) || CONSP(components) || STRINGP(components)))
    CHECK_VECTOR(components);
}

DEFUN("compose-region-internal", Fcompose_region_internal, Scompose_region_internal, 2, 4, 0,
      "Make the text from START to END of the current buffer one composition.\n"
      "COMPONENTS, if non-nil, is a character, a string, or a list or vector of\n"
      "characters and composition rules that is displayed in place of the text.\n"
      "MODIFICATION-FUNC, if non-nil, is called with the composition's bounds\n"
      "when text around it changes.")
(lisp_object start, lisp_object end, lisp_object components, lisp_object modification_func) {
  validate_region(&start, &end);
  check_components(components);
  compose_text(XFIXNUM(start), XFIXNUM(end), components, modification_func, Qnil);
  return Qnil;
}

DEFUN("compose-string-internal", Fcompose_string_internal, Scompose_string_internal, 3, 5, 0,
      "Make the characters from START to END of STRING one composition and\n"
      "return STRING.  START and END may be nil for the ends, or negative to\n"
      "count from the end.  COMPONENTS and MODIFICATION-FUNC are as for\n"
      "`compose-region-internal'.")
(lisp_object string, lisp_object start, lisp_object end, lisp_object components, lisp_object modification_func) {
  CHECK_STRING(string);
  ptrdiff_t from, to;
  validate_subarray(string, start, end, SCHARS(string), &from, &to);
  check_components(components);
  compose_text(from, to, components, modification_func, string);
  return string;
}

void syms_of_composite() {
  DEFSYM(Qcomposition, "composition");
  DEFSYM(Qauto_composed, "auto-composed");
  DEFSYM(Qinhibit_read_only, "inhibit-read-only");
  DEFSYM(Qinhibit_modification_hooks, "inhibit-modification-hooks");
  DEFSYM(Qinhibit_point_motion_hooks, "inhibit-point-motion-hooks");

  staticpro(&composition_hash_table);
  composition_hash_table = make_hash_table(&hashtest_equal, 311, Weak_None, false);
  // Compositions are rear-nonsticky unless the text says otherwise.
  Vtext_property_default_nonsticky = Fcons(Fcons(Qcomposition, Qt), Vtext_property_default_nonsticky);

  syms_of_composite_gstring();
  syms_of_composite_auto();

  // The registry's records are native and not dumped: a loaded world starts with none.
  pdumper_do_now_and_after_load([] {
    set_gc_mark_hook(GC_MARK_COMPOSITIONS, mark_composite);
    if (n_compositions == 0) Fclrhash(composition_hash_table);
  });
}
