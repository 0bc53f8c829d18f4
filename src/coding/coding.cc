// Coding systems: the registry of definitions and aliases, the set-up of
// conversion records from it, the detection categories with their priority
// order and detectors, and the queries over text that ask which coding
// systems can encode it.  Owns the category records and the byte tables
// the ISO-2022 and legacy forms are read with.
#include "coding.h"
#include "ccl.h"

#include <climits>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "charset.h"
#include "chartab.h"
#include "composite.h"
#include "eval.h"
#include "fns.h"
#include "insdel.h"
#include "intervals.h"
#include "lread.h"
#include "pdumper.h"
#include "terminal.h"
#include "undo.h"

lisp_object Vcoding_system_hash_table;
lisp_object Vsjis_coding_system, Vbig5_coding_system;
coding_system coding_categories[coding_category_max];
int coding_priorities[coding_category_max];
coding_system safe_terminal_coding;
int iso_code_class[256];
unsigned char rerid_vomb_bytes[256];

namespace {

// The category symbols, by category.
lisp_object Vcoding_category_table;
// Every safe-charsets string a record may point into.  They are pinned, so
// their bytes never move, and kept here, so that a record set up from an
// attribute vector since replaced never points into freed memory.
lisp_object Vcoding_safe_charsets_kept;
// The name of the work buffer of the conversion drivers.
lisp_object Vcode_conversion_workbuf_name;
// Built in this process (not loaded from a dump).
bool coding_built_here;

}  // namespace



// ---------------------------------------------------------------------------
// The registry.

namespace {
lisp_hash_table *coding_table() { return XHASH_TABLE(Vcoding_system_hash_table); }
lisp_object coding_id_spec(intptr_t id) { return HASH_VALUE(coding_table(), id); }
lisp_object attr(lisp_object attrs, int slot) { return AREF(attrs, slot); }
bool attrs_type_p(lisp_object attrs, lisp_object type) { return EQ(attr(attrs, attr_type), type); }
}  // namespace

intptr_t coding_system_id(lisp_object symbol) { return hash_lookup(coding_table(), symbol); }
lisp_object coding_system_spec(lisp_object symbol) {
  intptr_t id = coding_system_id(symbol);
  return id < 0 ? Qnil : coding_id_spec(id);
}
lisp_object coding_id_name(intptr_t id) { return HASH_KEY(coding_table(), id); }
lisp_object coding_id_attrs(intptr_t id) { return AREF(coding_id_spec(id), 0); }
lisp_object coding_id_eol_type(intptr_t id) { return AREF(coding_id_spec(id), 2); }

namespace {

// The id of X, evaluating its pending definition first when it has none.
intptr_t check_coding_system_get_id(lisp_object x) {
  intptr_t id = coding_system_id(x);
  if (id < 0) {
    Fcheck_coding_system(x);
    id = coding_system_id(x);
    if (id < 0) wrong_type_argument(Qcoding_system_p, x);
  }
  return id;
}
// The spec vector of X, checked the same way.
lisp_object check_coding_system_get_spec(lisp_object x) { return coding_id_spec(check_coding_system_get_id(x)); }

// A pinned unibyte string of N bytes of 0xFF, kept alive for the records.
lisp_object make_kept_safe_charsets(intptr_t n) {
  lisp_object s = make_uninit_string(n);
  std::memset(SDATA(s), 0xFF, size_t(n));
  pin_string(s);
  Vcoding_safe_charsets_kept = Fcons(s, Vcoding_safe_charsets_kept);
  return s;
}

intptr_t max_charset_id(lisp_object ids) {
  intptr_t max = 0;
  for (; CONSP(ids); ids = XCDR(ids))
    if (XFIXNUM(XCAR(ids)) > max) max = XFIXNUM(XCAR(ids));
  return max;
}

// The safe-charsets string of a list of ids: 0 at each id, 0xFF elsewhere.
lisp_object safe_charsets_of(lisp_object ids) {
  if (!CONSP(ids)) return make_kept_safe_charsets(1);
  lisp_object s = make_kept_safe_charsets(max_charset_id(ids) + 1);
  for (; CONSP(ids); ids = XCDR(ids)) SDATA(s)[XFIXNUM(XCAR(ids))] = 0;
  return s;
}

void load_safe_charsets(coding_system *coding, lisp_object s) {
  coding->max_safe_charset_id = int(SCHARS(s) - 1);
  coding->safe_charsets = SDATA(s);
}

// The legacy-form safe set for the current legacy charset list, made once per list.
lisp_object Vrerid_vomb_safe_cache;  // (LIST . STRING)
lisp_object rerid_vomb_full_safe_charsets() {
  if (CONSP(Vrerid_vomb_safe_cache) && EQ(XCAR(Vrerid_vomb_safe_cache), Volvex_vomb_charset_list))
    return XCDR(Vrerid_vomb_safe_cache);
  lisp_object s = safe_charsets_of(Volvex_vomb_charset_list);
  Vrerid_vomb_safe_cache = Fcons(Volvex_vomb_charset_list, s);
  return s;
}

void reset_compose_state(composition_status *status) {
  status->state = 0;
  status->method = 4;
}

// 0 detect, 1 none, 2 with one; the flags a byte-order mark attribute needs.
int setup_bom(lisp_object bom, unsigned *flags) {
  *flags |= require_decoding | require_encoding;
  if (CONSP(bom)) {
    *flags |= require_detection;
    return 0;
  }
  return EQ(bom, Qt) ? 2 : 1;
}

}  // namespace

int encode_inhibit_flag(lisp_object flag) { return NILP(flag) ? -1 : EQ(flag, Qt) ? 1 : 0; }

void setup_coding_system(lisp_object coding_system, struct coding_system *coding) {
  if (NILP(coding_system)) coding_system = Qundecided;
  intptr_t id = check_coding_system_get_id(coding_system);
  coding->id = id;
  lisp_object attrs = coding_id_attrs(id);
  lisp_object eol_type = inhibit_eol_conversion ? Qunix : coding_id_eol_type(id);

  coding->mode = 0;
  unsigned flags = VECTORP(eol_type)      ? require_decoding | require_detection
                   : !EQ(eol_type, Qunix) ? require_decoding | require_encoding
                                          : 0;
  if (!NILP(attr(attrs, attr_post_read))) flags |= require_decoding;
  if (!NILP(attr(attrs, attr_pre_write))) flags |= require_encoding;
  if (!NILP(attr(attrs, attr_for_unibyte))) flags |= for_unibyte;
  load_safe_charsets(coding, attr(attrs, attr_safe_charsets));
  coding->default_char = int(XFIXNUM(attr(attrs, attr_default_char)));
  coding->carryover_bytes = 0;
  coding->raw_destination = 0;
  coding->before_markers = 0;
  coding->detector = nullptr;

  lisp_object type = attr(attrs, attr_type);
  if (EQ(type, Qiso_2022)) {
    unsigned iso = unsigned(XFIXNUM(attr(attrs, attr_iso_flags)));
    auto &s = coding->spec.iso_2022;
    s.invocation[0] = 0;
    s.invocation[1] = iso & iso_seven_bits ? -1 : 1;
    for (int i = 0; i < 4; i++) s.designation[i] = int(XFIXNUM(AREF(attr(attrs, attr_iso_initial), i)));
    s.single_shifting = 0;
    s.at_line_start = 1;
    if (iso & iso_safe) coding->mode |= safe_encoding;
    flags |= require_decoding | require_encoding | require_flushing;
    if (iso & iso_composition) flags |= annotate_composition;
    if (iso & iso_designation) flags |= annotate_composition | annotate_charset;
    if (iso & iso_full_support) {
      setup_iso_safe_charsets(attrs);
      load_safe_charsets(coding, attr(attrs, attr_safe_charsets));
    }
    s.iso_flags = iso;
    s.ctext_segment_len = 0;
    reset_compose_state(&s.compose_state);
    s.in_embedded_utf_8 = 0;
    coding->detector = detect_coding_iso_2022;
    coding->decoder = decode_coding_iso_2022;
    coding->encoder = encode_coding_iso_2022;
  } else if (EQ(type, Qcharset)) {
    flags |= require_decoding | require_encoding;
    coding->detector = detect_coding_charset;
    coding->decoder = decode_coding_charset;
    coding->encoder = encode_coding_charset;
  } else if (EQ(type, Qutf_8)) {
    coding->spec.utf_8_bom = setup_bom(attr(attrs, attr_bom), &flags);
    coding->detector = detect_coding_utf_8;
    coding->decoder = decode_coding_utf_8;
    coding->encoder = encode_coding_utf_8;
  } else if (EQ(type, Qutf_16)) {
    auto &s = coding->spec.utf_16;
    s.bom = setup_bom(attr(attrs, attr_bom), &flags);
    s.endian = EQ(attr(attrs, attr_endian), Qbig) ? 0 : 1;
    s.pending_surrogate = 0;
    coding->detector = detect_coding_utf_16;
    coding->decoder = decode_coding_utf_16;
    coding->encoder = encode_coding_utf_16;
  } else if (EQ(type, Qccl)) {
    flags |= require_decoding | require_encoding | require_flushing;
    coding->detector = detect_coding_ccl;
    coding->decoder = decode_coding_ccl;
    coding->encoder = encode_coding_ccl;
  } else if (EQ(type, Qrerid_vomb)) {
    if (!NILP(attr(attrs, attr_rerid_vomb_full)) && !EQ(attr(attrs, attr_charset_list), Volvex_vomb_charset_list))
      load_safe_charsets(coding, rerid_vomb_full_safe_charsets());
    reset_compose_state(&coding->spec.rerid_vomb.compose_state);
    flags |= require_decoding | require_encoding;
    coding->detector = detect_coding_rerid_vomb;
    coding->decoder = decode_coding_rerid_vomb;
    coding->encoder = encode_coding_rerid_vomb;
  } else if (EQ(type, Qshift_jis)) {
    flags |= require_decoding | require_encoding;
    coding->detector = detect_coding_sjis;
    coding->decoder = decode_coding_sjis;
    coding->encoder = encode_coding_sjis;
  } else if (EQ(type, Qbig5)) {
    flags |= require_decoding | require_encoding;
    coding->detector = detect_coding_big5;
    coding->decoder = decode_coding_big5;
    coding->encoder = encode_coding_big5;
  } else if (EQ(type, Qundecided)) {
    auto &s = coding->spec.undecided;
    s.inhibit_null_byte = encode_inhibit_flag(attr(attrs, attr_inhibit_null_byte_detection));
    s.inhibit_iso_escape = encode_inhibit_flag(attr(attrs, attr_inhibit_iso_escape_detection));
    s.prefer_utf_8 = !NILP(attr(attrs, attr_prefer_utf_8));
    flags |= require_detection;
    coding->decoder = decode_coding_raw_text;
    coding->encoder = encode_coding_raw_text;
  } else {
    coding->decoder = decode_coding_raw_text;
    coding->encoder = encode_coding_raw_text;
    if (!EQ(eol_type, Qunix)) {
      flags |= require_decoding;
      if (!VECTORP(eol_type)) flags |= require_encoding;
    }
  }
  coding->general_flags = flags;
}

bool raw_text_coding_system_p(const coding_system *coding) {
  return coding->decoder == decode_coding_raw_text && coding->encoder == encode_coding_raw_text;
}

lisp_object coding_charset_list(const coding_system *coding) {
  lisp_object attrs = coding_id_attrs(coding->id);
  if (attrs_type_p(attrs, Qiso_2022) && (XFIXNUM(attr(attrs, attr_iso_flags)) & iso_full_support))
    return Viso_2022_charset_list;
  if (attrs_type_p(attrs, Qrerid_vomb)) return Volvex_vomb_charset_list;
  return attr(attrs, attr_charset_list);
}

lisp_object coding_system_charset_list(lisp_object coding_system) {
  struct coding_system c;
  c.id = check_coding_system_get_id(coding_system);
  return coding_charset_list(&c);
}

void setup_iso_safe_charsets(lisp_object attrs) {
  intmax_t flags = XFIXNUM(attr(attrs, attr_iso_flags));
  lisp_object charset_list = attr(attrs, attr_charset_list);
  if ((flags & iso_full_support) && !EQ(charset_list, Viso_2022_charset_list)) {
    charset_list = Viso_2022_charset_list;
    ASET(attrs, attr_charset_list, charset_list);
  } else if (STRINGP(attr(attrs, attr_safe_charsets))) {
    return;
  }
  lisp_object request = attr(attrs, attr_iso_request), usage = attr(attrs, attr_iso_usage);
  intmax_t reg94 = XFIXNUM(XCAR(usage)), reg96 = XFIXNUM(XCDR(usage));
  lisp_object safe = make_kept_safe_charsets(max_charset_id(charset_list) + 1);
  for (lisp_object tail = charset_list; CONSP(tail); tail = XCDR(tail)) {
    lisp_object id = XCAR(tail);
    lisp_object req = Fassq(id, request);
    if (CONSP(req))
      SDATA(safe)[XFIXNUM(id)] = (unsigned char)XFIXNUM(XCDR(req));
    else if (CHARSET_FROM_ID(int(XFIXNUM(id)))->iso_chars_96 ? reg96 < 4 : reg94 < 4)
      SDATA(safe)[XFIXNUM(id)] = (unsigned char)(CHARSET_FROM_ID(int(XFIXNUM(id)))->iso_chars_96 ? reg96 : reg94);
  }
  ASET(attrs, attr_safe_charsets, safe);
}

lisp_object make_subsidiaries(lisp_object base) {
  static const char suffixes[3][6] = {"-unix", "-dos", "-mac"};
  intptr_t len = SBYTES(SYMBOL_NAME(base));
  lisp_object subsidiaries = make_nil_vector(3);
  char small[256];
  for (int i = 0; i < 3; i++) {
    intptr_t n = len + intptr_t(std::strlen(suffixes[i]));
    if (n < intptr_t(sizeof small)) {
      std::memcpy(small, SDATA(SYMBOL_NAME(base)), size_t(len));
      std::memcpy(small + len, suffixes[i], std::strlen(suffixes[i]));
      ASET(subsidiaries, i, intern_1(small, n));
    } else {
      // A long name goes through a Lisp string, which the collector owns.
      lisp_object parts[] = {SYMBOL_NAME(base), build_string(suffixes[i])};
      ASET(subsidiaries, i, Fintern(Fconcat(2, parts), Qnil));
    }
  }
  return subsidiaries;
}

lisp_object raw_text_coding_system(lisp_object coding_system) {
  if (NILP(coding_system)) return Qraw_text;
  lisp_object spec = check_coding_system_get_spec(coding_system);
  lisp_object attrs = AREF(spec, 0);
  if (attrs_type_p(attrs, Qraw_text)) return coding_system;
  lisp_object eol_type = AREF(spec, 2);
  if (VECTORP(eol_type)) return Qraw_text;
  lisp_object raw_eol = coding_id_eol_type(check_coding_system_get_id(Qraw_text));
  if (!VECTORP(raw_eol)) return Qraw_text;
  return AREF(raw_eol, EQ(eol_type, Qunix) ? 0 : EQ(eol_type, Qdos) ? 1 : 2);
}

lisp_object coding_inherit_eol_type(lisp_object coding_system, lisp_object parent) {
  if (NILP(coding_system)) coding_system = Qraw_text;
  lisp_object eol_type = coding_id_eol_type(check_coding_system_get_id(coding_system));
  if (!VECTORP(eol_type)) return coding_system;
  lisp_object parent_eol = Qunix;
  if (!NILP(parent)) {
    parent_eol = coding_id_eol_type(check_coding_system_get_id(parent));
    if (VECTORP(parent_eol)) parent_eol = Qunix;
  }
  if (EQ(parent_eol, Qunix)) return AREF(eol_type, 0);
  if (EQ(parent_eol, Qdos)) return AREF(eol_type, 1);
  if (EQ(parent_eol, Qmac)) return AREF(eol_type, 2);
  return coding_system;
}

// ---------------------------------------------------------------------------
// Definitions.

namespace {

enum coding_arg_index {
  coding_arg_name, coding_arg_mnemonic, coding_arg_coding_type, coding_arg_charset_list,
  coding_arg_ascii_compatible_p, coding_arg_decode_translation_table, coding_arg_encode_translation_table,
  coding_arg_post_read_conversion, coding_arg_pre_write_conversion, coding_arg_default_char,
  coding_arg_for_unibyte, coding_arg_plist, coding_arg_eol_type, coding_arg_max
};

[[noreturn]] void too_few_definition_args(ptrdiff_t nargs) {
  xsignal2(Qwrong_number_of_arguments, Qdefine_coding_system_internal, make_fixnum(nargs));
}

int character_or_string_char(lisp_object val) {
  if (STRINGP(val)) return STRING_CHAR(SDATA(val));
  CHECK_CHARACTER(val);
  return int(XFIXNUM(val));
}

void check_translation_table_arg(lisp_object val) {
  if (!CHAR_TABLE_P(val) && !CONSP(val) && !SYMBOLP(val)) wrong_type_argument(Qchar_table_p, val);
}

const char *symbol_name_or_blank(lisp_object x) { return SYMBOLP(x) ? SSDATA(SYMBOL_NAME(x)) : ""; }

// The charset-list argument of a definition, as ids.
lisp_object resolve_charset_list(lisp_object charset_list, lisp_object coding_type) {
  if (SYMBOLP(charset_list) && !NILP(charset_list)) {
    if (EQ(charset_list, Qiso_2022) && EQ(coding_type, Qiso_2022))
      charset_list = Viso_2022_charset_list;
    else if (EQ(charset_list, Qrerid_vomb) && EQ(coding_type, Qrerid_vomb))
      charset_list = Volvex_vomb_charset_list;
    else
      error("Invalid charset-list");
    for (lisp_object tail = charset_list; CONSP(tail); tail = XCDR(tail))
      if (!FIXNUMP(XCAR(tail)) || XFIXNUM(XCAR(tail)) < 0 || XFIXNUM(XCAR(tail)) > 2147483646)
        error("Invalid charset-list");
    return charset_list;
  }
  if (!CONSP(charset_list)) return charset_list;
  charset_list = Fcopy_sequence(charset_list);
  for (lisp_object tail = charset_list; CONSP(tail); tail = XCDR(tail)) {
    lisp_object name = XCAR(tail);
    charset *cs = check_charset_get_charset(name);
    if ((EQ(coding_type, Qiso_2022) && cs->iso_final < 0) || (EQ(coding_type, Qrerid_vomb) && cs->rerid_vomb_id < 0))
      error("Can't handle charset `%s'", SSDATA(SYMBOL_NAME(name)));
    XSETCAR(tail, make_fixnum(cs->id));
  }
  return charset_list;
}

// A byte-order-mark argument: nil, t, or a cons of two coding systems.
void check_bom_arg(lisp_object bom) {
  if (NILP(bom) || EQ(bom, Qt)) return;
  CHECK_CONS(bom);
  Fcheck_coding_system(XCAR(bom));
  Fcheck_coding_system(XCDR(bom));
}

// Slot 16 of a `charset' coding system: the charsets each leading byte may begin.
lisp_object charset_valids(lisp_object ids) {
  lisp_object valids = make_nil_vector(256);
  for (lisp_object tail = ids; CONSP(tail); tail = XCDR(tail)) {
    charset *cs = CHARSET_FROM_ID(int(XFIXNUM(XCAR(tail))));
    int dim = cs->dimension;
    lisp_object id = XCAR(tail);
    int lo = cs->code_space[(dim - 1) * 4], hi = cs->code_space[(dim - 1) * 4 + 1];
    for (int b = lo; b <= hi; b++) {
      lisp_object slot = AREF(valids, b);
      if (NILP(slot)) {
        ASET(valids, b, id);
      } else if (FIXNUMP(slot)) {
        int other_dim = CHARSET_FROM_ID(int(XFIXNUM(slot)))->dimension;
        ASET(valids, b, dim < other_dim ? list2(id, slot) : list2(slot, id));
      } else {
        lisp_object prev = Qnil, t = slot;
        while (CONSP(t) && CHARSET_FROM_ID(int(XFIXNUM(XCAR(t))))->dimension <= dim) prev = t, t = XCDR(t);
        if (NILP(prev))
          ASET(valids, b, Fcons(id, slot));
        else
          XSETCDR(prev, Fcons(id, t));
      }
    }
  }
  return valids;
}

}  // namespace

lisp_object ccl_valid_bytes(lisp_object valids) {
  lisp_object s = make_uninit_string(256);
  std::memset(SDATA(s), 0, 256);
  for (lisp_object tail = valids; CONSP(tail); tail = XCDR(tail)) {
    lisp_object v = XCAR(tail);
    if (FIXNUMP(v)) {
      if (XFIXNUM(v) < 0 || XFIXNUM(v) > 255) args_out_of_range_3(v, make_fixnum(0), make_fixnum(255));
      SDATA(s)[XFIXNUM(v)] = 1;
    } else {
      CHECK_CONS(v);
      intmax_t from = check_integer_range(XCAR(v), 0, 255);
      intmax_t to = check_integer_range(XCDR(v), from, 255);
      for (intmax_t b = from; b <= to; b++) SDATA(s)[b] = 1;
    }
  }
  return s;
}

namespace {

lisp_object spec_vector(lisp_object attrs, lisp_object aliases, lisp_object eol_type) {
  lisp_object v = make_nil_vector(3);
  ASET(v, 0, attrs);
  ASET(v, 1, aliases);
  ASET(v, 2, eol_type);
  return v;
}

// Registers NAME with SPEC and lists it for completion.
void register_coding_name(lisp_object name, lisp_object spec) {
  Fputhash(name, spec, Vcoding_system_hash_table);
  Vcoding_system_list = Fcons(name, Vcoding_system_list);
  lisp_object name_string = SYMBOL_NAME(name);
  if (NILP(Fassoc(name_string, Vcoding_system_alist, Qnil)))
    Vcoding_system_alist = Fcons(list1(name_string), Vcoding_system_alist);
}

int dimension_of(lisp_object id) { return CHARSET_FROM_ID(int(XFIXNUM(id)))->dimension; }
bool ascii_compatible_id(lisp_object id) { return CHARSET_FROM_ID(int(XFIXNUM(id)))->ascii_compatible_p; }

// The charset checks of the shift-jis and big5 types.
void check_sjis_big5_charsets(lisp_object ids, bool sjis) {
  intptr_t n = list_length(ids);
  if (sjis ? n != 3 && n != 4 : n != 2)
    error(sjis ? "There should be three or four charsets" : "There should be just two charsets");
  int i = 0;
  for (lisp_object tail = ids; CONSP(tail); tail = XCDR(tail), i++) {
    bool one = sjis ? i < 2 : i < 1;
    if (dimension_of(XCAR(tail)) != (one ? 1 : 2))
      error(one ? "Dimension of charset %s is not one" : "Dimension of charset %s is not two",
            SSDATA(SYMBOL_NAME(CHARSET_NAME(CHARSET_FROM_ID(int(XFIXNUM(XCAR(tail))))))));
  }
}

// The ISO-2022 arguments 13-16 into ATTRS; returns the category.
int define_iso_2022(lisp_object *args, lisp_object attrs, lisp_object charset_list_arg) {
  lisp_object initial = args[13];
  CHECK_VECTOR(initial);
  // A shorter vector would be read past its end.
  if (ASIZE(initial) < 4) args_out_of_range(initial, make_fixnum(3));
  initial = Fcopy_sequence(initial);
  for (int i = 0; i < 4; i++) {
    lisp_object v = AREF(initial, i);
    if (NILP(v)) {
      ASET(initial, i, make_fixnum(-1));
    } else {
      charset *cs = check_charset_get_charset(v);
      ASET(initial, i, make_fixnum(cs->id));
      if (i == 0 && cs->ascii_compatible_p) ASET(attrs, attr_ascii_compatible, Qt);
    }
  }
  lisp_object usage = args[14];
  CHECK_CONS(usage);
  CHECK_FIXNUM(XCAR(usage));
  CHECK_FIXNUM(XCDR(usage));
  lisp_object request = Fcopy_sequence(args[15]);
  for (lisp_object tail = request; CONSP(tail); tail = XCDR(tail)) {
    lisp_object elt = XCAR(tail);
    CHECK_CONS(elt);
    int id = check_charset_get_id(XCAR(elt));
    check_integer_range(XCDR(elt), 0, 3);
    XSETCAR(tail, Fcons(make_fixnum(id), XCDR(elt)));
  }
  CHECK_FIXNAT(args[16]);
  intmax_t flags = XFIXNUM(args[16]);
  bool full = EQ(charset_list_arg, Qiso_2022);
  if (full) flags |= iso_full_support;
  flags &= 0xFFFFFFFF;
  ASET(attrs, attr_iso_initial, initial);
  ASET(attrs, attr_iso_usage, usage);
  ASET(attrs, attr_iso_request, request);
  ASET(attrs, attr_iso_flags, make_fixnum(flags));
  setup_iso_safe_charsets(attrs);

  int category;
  intmax_t g1 = XFIXNUM(AREF(initial, 1));
  if (flags & iso_seven_bits)
    category = flags & (iso_locking_shift | iso_single_shift) ? coding_category_iso_7_else
               : full                                        ? coding_category_iso_7
                                                             : coding_category_iso_7_tight;
  else if ((flags & iso_locking_shift) || full || g1 < 0)
    category = coding_category_iso_8_else;
  else
    category = CHARSET_FROM_ID(int(g1))->dimension == 1 ? coding_category_iso_8_1 : coding_category_iso_8_2;
  if (category != coding_category_iso_8_1 && category != coding_category_iso_8_2)
    ASET(attrs, attr_ascii_compatible, Qnil);
  return category;
}

// Checks the type-specific arguments into ATTRS; returns the category.
int define_by_type(ptrdiff_t nargs, lisp_object *args, lisp_object attrs, lisp_object type) {
  lisp_object ids = attr(attrs, attr_charset_list);
  auto need = [nargs](ptrdiff_t n) {
    if (nargs < n) too_few_definition_args(nargs);
  };
  if (EQ(type, Qcharset)) {
    for (lisp_object tail = ids; CONSP(tail); tail = XCDR(tail))
      if (ascii_compatible_id(XCAR(tail))) ASET(attrs, attr_ascii_compatible, Qt);
    ASET(attrs, attr_charset_valids, charset_valids(ids));
    return coding_category_charset;
  }
  if (EQ(type, Qccl)) {
    need(16);
    lisp_object valids = ccl_valid_bytes(args[15]);
    for (int i = 13; i <= 14; i++) {
      if (!ccl_program_p(args[i])) wrong_type_argument(Qcclp, args[i]);
      if (VECTORP(args[i])) args[i] = Fcopy_sequence(args[i]);
    }
    ASET(attrs, attr_ccl_decoder, args[13]);
    ASET(attrs, attr_ccl_encoder, args[14]);
    ASET(attrs, attr_ccl_valids, valids);
    return coding_category_ccl;
  }
  if (EQ(type, Qutf_16)) {
    need(15);
    lisp_object bom = args[13], endian = args[14];
    check_bom_arg(bom);
    if (NILP(endian)) endian = Qbig;
    if (!EQ(endian, Qbig) && !EQ(endian, Qlittle)) error("Invalid endian: %s", symbol_name_or_blank(endian));
    ASET(attrs, attr_bom, bom);
    ASET(attrs, attr_endian, endian);
    ASET(attrs, attr_ascii_compatible, Qnil);
    bool big = EQ(endian, Qbig);
    return CONSP(bom) ? coding_category_utf_16_auto
           : NILP(bom) ? (big ? coding_category_utf_16_be_nosig : coding_category_utf_16_le_nosig)
                       : (big ? coding_category_utf_16_be : coding_category_utf_16_le);
  }
  if (EQ(type, Qiso_2022)) {
    need(17);
    return define_iso_2022(args, attrs, args[coding_arg_charset_list]);
  }
  if (EQ(type, Qrerid_vomb)) {
    if (EQ(args[coding_arg_charset_list], Qrerid_vomb)) ASET(attrs, attr_rerid_vomb_full, Qt);
    ASET(attrs, attr_ascii_compatible, Qt);
    return coding_category_rerid_vomb;
  }
  if (EQ(type, Qshift_jis) || EQ(type, Qbig5)) {
    bool sjis = EQ(type, Qshift_jis);
    check_sjis_big5_charsets(ids, sjis);
    if (ascii_compatible_id(XCAR(ids))) ASET(attrs, attr_ascii_compatible, Qt);
    return sjis ? coding_category_sjis : coding_category_big5;
  }
  if (EQ(type, Qraw_text)) {
    ASET(attrs, attr_ascii_compatible, Qt);
    return coding_category_raw_text;
  }
  if (EQ(type, Qutf_8)) {
    need(14);
    lisp_object bom = args[13];
    check_bom_arg(bom);
    ASET(attrs, attr_bom, bom);
    if (NILP(bom)) ASET(attrs, attr_ascii_compatible, Qt);
    return NILP(bom) ? coding_category_utf_8_nosig : CONSP(bom) ? coding_category_utf_8_auto : coding_category_utf_8_sig;
  }
  if (EQ(type, Qundecided)) {
    need(16);
    ASET(attrs, attr_inhibit_null_byte_detection, args[13]);
    ASET(attrs, attr_inhibit_iso_escape_detection, args[14]);
    ASET(attrs, attr_prefer_utf_8, args[15]);
    return coding_category_undecided;
  }
  error("Invalid coding system type: %s", SSDATA(SYMBOL_NAME(type)));
}

}  // namespace

DEFUN("define-coding-system-internal", Fdefine_coding_system_internal, Sdefine_coding_system_internal, 13, MANY, 0,
      "Define a coding system from the argument vector the Lisp library builds:\n"
      "NAME MNEMONIC CODING-TYPE CHARSET-LIST ASCII-COMPATIBLE-P\n"
      "DECODE-TRANSLATION-TABLE ENCODE-TRANSLATION-TABLE POST-READ-CONVERSION\n"
      "PRE-WRITE-CONVERSION DEFAULT-CHAR FOR-UNIBYTE PLIST EOL-TYPE, then the\n"
      "arguments of the coding type.")
(ptrdiff_t nargs, lisp_object *args) {
  if (nargs < coding_arg_max) too_few_definition_args(nargs);
  lisp_object attrs = make_nil_vector(attr_count);
  lisp_object name = args[coding_arg_name];
  CHECK_SYMBOL(name);
  ASET(attrs, attr_name, name);
  ASET(attrs, attr_mnemonic, make_fixnum(character_or_string_char(args[coding_arg_mnemonic])));
  lisp_object type = args[coding_arg_coding_type];
  CHECK_SYMBOL(type);
  ASET(attrs, attr_type, type);

  lisp_object ids = resolve_charset_list(args[coding_arg_charset_list], type);
  ASET(attrs, attr_charset_list, ids);
  ASET(attrs, attr_safe_charsets, safe_charsets_of(ids));

  ASET(attrs, attr_ascii_compatible, args[coding_arg_ascii_compatible_p]);
  check_translation_table_arg(args[coding_arg_decode_translation_table]);
  check_translation_table_arg(args[coding_arg_encode_translation_table]);
  ASET(attrs, attr_decode_table, args[coding_arg_decode_translation_table]);
  ASET(attrs, attr_encode_table, args[coding_arg_encode_translation_table]);
  CHECK_SYMBOL(args[coding_arg_post_read_conversion]);
  CHECK_SYMBOL(args[coding_arg_pre_write_conversion]);
  ASET(attrs, attr_post_read, args[coding_arg_post_read_conversion]);
  ASET(attrs, attr_pre_write, args[coding_arg_pre_write_conversion]);
  lisp_object default_char = args[coding_arg_default_char];
  if (NILP(default_char))
    default_char = make_fixnum(' ');
  else
    CHECK_CHARACTER(default_char);
  ASET(attrs, attr_default_char, default_char);
  ASET(attrs, attr_for_unibyte, NILP(args[coding_arg_for_unibyte]) ? Qnil : Qt);
  CHECK_LIST(args[coding_arg_plist]);

  int category = define_by_type(nargs, args, attrs, type);
  ASET(attrs, attr_category, make_fixnum(category));
  ASET(attrs, attr_plist,
       Fcons(QCascii_compatible_p, Fcons(attr(attrs, attr_ascii_compatible),
                                         Fcons(QCcategory, Fcons(AREF(Vcoding_category_table, category),
                                                                 args[coding_arg_plist])))));

  // The end-of-line type is the last check: nothing is registered, and no
  // global names the coding system, before it passes.
  lisp_object eol_type = args[coding_arg_eol_type];
  if (!NILP(eol_type) && !EQ(eol_type, Qunix) && !EQ(eol_type, Qdos) && !EQ(eol_type, Qmac))
    error("Invalid eol-type");
  if (EQ(type, Qshift_jis)) Vsjis_coding_system = name;
  if (EQ(type, Qbig5)) Vbig5_coding_system = name;
  if (NILP(eol_type)) {
    eol_type = make_subsidiaries(name);
    const lisp_object kinds[] = {Qunix, Qdos, Qmac};
    for (int i = 0; i < 3; i++) {
      lisp_object sub = AREF(eol_type, i);
      register_coding_name(sub, spec_vector(attrs, list1(sub), kinds[i]));
    }
  }
  register_coding_name(name, spec_vector(attrs, list1(name), eol_type));

  coding_system *rec = &coding_categories[category];
  if (rec->id < 0 || EQ(name, coding_id_name(rec->id))) setup_coding_system(name, rec);
  return Qnil;
}

DEFUN("define-coding-system-alias", Fdefine_coding_system_alias, Sdefine_coding_system_alias, 2, 2, 0,
      "Make ALIAS another name of CODING-SYSTEM, with its end-of-line variants.")
(lisp_object alias, lisp_object coding_system) {
  CHECK_SYMBOL(alias);
  lisp_object spec = check_coding_system_get_spec(coding_system);
  lisp_object aliases = AREF(spec, 1);
  while (CONSP(XCDR(aliases))) aliases = XCDR(aliases);
  XSETCDR(aliases, list1(alias));
  lisp_object eol_type = AREF(spec, 2);
  if (VECTORP(eol_type)) {
    lisp_object subsidiaries = make_subsidiaries(alias);
    for (int i = 0; i < 3; i++) Fdefine_coding_system_alias(AREF(subsidiaries, i), AREF(eol_type, i));
  }
  register_coding_name(alias, spec);
  return Qnil;
}

DEFUN("coding-system-put", Fcoding_system_put, Scoding_system_put, 3, 3, 0,
      "Set the property PROP of CODING-SYSTEM to VAL, for all its names.")
(lisp_object coding_system, lisp_object prop, lisp_object val) {
  lisp_object attrs = AREF(check_coding_system_get_spec(coding_system), 0);
  if (EQ(prop, QCmnemonic)) {
    ASET(attrs, attr_mnemonic, make_fixnum(character_or_string_char(val)));
  } else if (EQ(prop, QCdefault_char)) {
    if (NILP(val))
      val = make_fixnum(' ');
    else
      CHECK_CHARACTER(val);
    ASET(attrs, attr_default_char, val);
  } else if (EQ(prop, QCdecode_translation_table) || EQ(prop, QCencode_translation_table)) {
    check_translation_table_arg(val);
    ASET(attrs, EQ(prop, QCdecode_translation_table) ? attr_decode_table : attr_encode_table, val);
  } else if (EQ(prop, QCpost_read_conversion) || EQ(prop, QCpre_write_conversion)) {
    CHECK_SYMBOL(val);
    ASET(attrs, EQ(prop, QCpost_read_conversion) ? attr_post_read : attr_pre_write, val);
  } else if (EQ(prop, QCascii_compatible_p)) {
    ASET(attrs, attr_ascii_compatible, val);
  }
  ASET(attrs, attr_plist, Fplist_put(attr(attrs, attr_plist), prop, val, Qnil));
  return val;
}

DEFUN("coding-system-p", Fcoding_system_p, Scoding_system_p, 1, 1, 0,
      "Return t when OBJECT is nil, a coding system, or a symbol whose coding\n"
      "system is still to be defined by its `coding-system-define-form'.")
(lisp_object object) {
  if (NILP(object) || coding_system_id(object) >= 0) return Qt;
  if (!SYMBOLP(object)) return Qnil;
  return NILP(Fget(object, Qcoding_system_define_form)) ? Qnil : Qt;
}

DEFUN("check-coding-system", Fcheck_coding_system, Scheck_coding_system, 1, 1, 0,
      "Return CODING-SYSTEM when it is a coding system, after evaluating its\n"
      "pending definition; otherwise signal `coding-system-error'.")
(lisp_object coding_system) {
  if (SYMBOLP(coding_system)) {
    lisp_object form = Fget(coding_system, Qcoding_system_define_form);
    if (!NILP(form)) {
      Fput(coding_system, Qcoding_system_define_form, Qnil);
      safe_eval(form);
    }
  }
  if (!NILP(Fcoding_system_p(coding_system))) return coding_system;
  xsignal1(Qcoding_system_error, coding_system);
}

namespace {
// The spec vector of a query's argument: nil means no-conversion.
lisp_object query_spec(lisp_object coding_system) {
  return check_coding_system_get_spec(NILP(coding_system) ? Qno_conversion : coding_system);
}
}  // namespace

DEFUN("coding-system-base", Fcoding_system_base, Scoding_system_base, 1, 1, 0,
      "The base coding system of CODING-SYSTEM, without end-of-line variant or alias.")
(lisp_object coding_system) {
  return AREF(AREF(query_spec(coding_system), 0), attr_name);
}

DEFUN("coding-system-plist", Fcoding_system_plist, Scoding_system_plist, 1, 1, 0,
      "The property list of CODING-SYSTEM.")
(lisp_object coding_system) {
  return AREF(AREF(query_spec(coding_system), 0), attr_plist);
}

DEFUN("coding-system-aliases", Fcoding_system_aliases, Scoding_system_aliases, 1, 1, 0,
      "The names of CODING-SYSTEM: the one it was defined under, then its aliases.")
(lisp_object coding_system) {
  return AREF(query_spec(coding_system), 1);
}

DEFUN("coding-system-eol-type", Fcoding_system_eol_type, Scoding_system_eol_type, 1, 1, 0,
      "The end-of-line type of CODING-SYSTEM: 0 unix, 1 dos, 2 mac, or, when\n"
      "it is to be detected, the vector of its three variants; nil for a\n"
      "symbol that is not a coding system.")
(lisp_object coding_system) {
  if (NILP(coding_system)) coding_system = Qno_conversion;
  lisp_object spec = coding_system_spec(coding_system);
  if (NILP(spec)) return Qnil;
  lisp_object eol_type = AREF(spec, 2);
  if (VECTORP(eol_type)) return Fcopy_sequence(eol_type);
  return make_fixnum(EQ(eol_type, Qunix) ? 0 : EQ(eol_type, Qdos) ? 1 : 2);
}

DEFUN("read-non-nil-coding-system", Fread_non_nil_coding_system, Sread_non_nil_coding_system, 1, 1, 0,
      "Read a coding system in the minibuffer, prompting with PROMPT, until one is given.")
(lisp_object prompt) {
  lisp_object val;
  do {
    lisp_object args[] = {Qcompleting_read, prompt, Vcoding_system_alist, Qnil, Qt, Qnil, Qcoding_system_history};
    val = Ffuncall(7, args);
    CHECK_STRING(val);
  } while (SCHARS(val) == 0);
  return Fintern(val, Qnil);
}

DEFUN("read-coding-system", Fread_coding_system, Sread_coding_system, 1, 2, 0,
      "Read a coding system in the minibuffer, prompting with PROMPT; an empty\n"
      "answer gives nil, or DEFAULT-CODING-SYSTEM when that is given.")
(lisp_object prompt, lisp_object default_coding_system) {
  if (SYMBOLP(default_coding_system)) default_coding_system = SYMBOL_NAME(default_coding_system);
  ptrdiff_t count = specpdl_depth();
  specbind(Qcompletion_ignore_case, Qt);
  lisp_object args[] = {Qcompleting_read, prompt, Vcoding_system_alist, Qnil, Qt, Qnil, Qcoding_system_history,
                        default_coding_system};
  lisp_object val = unbind_to(count, Ffuncall(8, args));
  CHECK_STRING(val);
  return SCHARS(val) == 0 ? Qnil : Fintern(val, Qnil);
}

// ---------------------------------------------------------------------------
// Priorities, terminals and processes.

namespace {
lisp_object category_symbol_list(const int *order) {
  lisp_object list = Qnil;
  for (int i = coding_category_max - 1; i >= 0; i--) list = Fcons(AREF(Vcoding_category_table, order[i]), list);
  return list;
}
}  // namespace

DEFUN("set-coding-system-priority", Fset_coding_system_priority, Sset_coding_system_priority, 0, MANY, 0,
      "Give the categories of the CODING-SYSTEMS the highest priorities, in\n"
      "the order given, and make each the coding system of its category.")
(ptrdiff_t nargs, lisp_object *args) {
  bool named[coding_category_max] = {};
  int order[coding_category_max];
  int j = 0;
  for (ptrdiff_t i = 0; i < nargs; i++) {
    lisp_object attrs = coding_id_attrs(check_coding_system_get_id(args[i]));
    int category = int(XFIXNUM(attr(attrs, attr_category)));
    if (named[category]) continue;
    named[category] = true;
    order[j++] = category;
    coding_system *rec = &coding_categories[category];
    if (rec->id >= 0 && !EQ(args[i], coding_id_name(rec->id))) setup_coding_system(args[i], rec);
    Fset(AREF(Vcoding_category_table, category), args[i]);
  }
  for (int i = 0; i < coding_category_max; i++)
    if (!named[coding_priorities[i]]) order[j++] = coding_priorities[i];
  std::memcpy(coding_priorities, order, sizeof order);
  Vcoding_category_list = category_symbol_list(coding_priorities);
  return Qnil;
}

DEFUN("coding-system-priority-list", Fcoding_system_priority_list, Scoding_system_priority_list, 0, 1, 0,
      "The base coding systems of the categories, highest priority first; with\n"
      "HIGHESTP non-nil only the first.")
(lisp_object highestp) {
  lisp_object list = Qnil;
  for (int i = 0; i < coding_category_max; i++) {
    intptr_t id = coding_categories[coding_priorities[i]].id;
    if (id < 0) continue;
    lisp_object base = attr(coding_id_attrs(id), attr_name);
    if (!NILP(highestp)) return base;
    list = Fcons(base, list);
  }
  return NILP(highestp) ? Fnreverse(list) : Qnil;
}

DEFUN("set-terminal-coding-system-internal", Fset_terminal_coding_system_internal,
      Sset_terminal_coding_system_internal, 1, 2, 0,
      "Use CODING-SYSTEM for output to TERMINAL.")
(lisp_object coding_system, lisp_object terminal) {
  struct terminal *t = decode_live_terminal(terminal);
  CHECK_SYMBOL(coding_system);
  struct coding_system *c = t->terminal_coding;
  setup_coding_system(Fcheck_coding_system(coding_system), c);
  c->mode |= safe_encoding;
  c->general_flags &= ~annotate_composition;
  c->source_multibyte = 1;
  c->destination_multibyte = 0;
  t->charset_list = c->general_flags & require_encoding ? coding_charset_list(c) : list1(make_fixnum(charset_ascii));
  return Qnil;
}

DEFUN("set-safe-terminal-coding-system-internal", Fset_safe_terminal_coding_system_internal,
      Sset_safe_terminal_coding_system_internal, 1, 1, 0,
      "Use CODING-SYSTEM for terminal output of what the terminal coding system cannot encode.")
(lisp_object coding_system) {
  CHECK_SYMBOL(coding_system);
  setup_coding_system(Fcheck_coding_system(coding_system), &safe_terminal_coding);
  safe_terminal_coding.general_flags &= ~annotate_composition;
  safe_terminal_coding.source_multibyte = 1;
  safe_terminal_coding.destination_multibyte = 0;
  return Qnil;
}

DEFUN("set-keyboard-coding-system-internal", Fset_keyboard_coding_system_internal,
      Sset_keyboard_coding_system_internal, 1, 2, 0,
      "Use CODING-SYSTEM (nil: no-conversion) for keyboard input from TERMINAL.")
(lisp_object coding_system, lisp_object terminal) {
  struct terminal *t = decode_live_terminal(terminal);
  CHECK_SYMBOL(coding_system);
  setup_coding_system(NILP(coding_system) ? Qno_conversion : Fcheck_coding_system(coding_system),
                      t->keyboard_coding);
  t->keyboard_coding->general_flags &= ~annotate_composition;
  return Qnil;
}

DEFUN("terminal-coding-system", Fterminal_coding_system, Sterminal_coding_system, 0, 1, 0,
      "The coding system of output to TERMINAL, or nil when it is `undecided'.")
(lisp_object terminal) {
  const coding_system *c = decode_live_terminal(terminal)->terminal_coding;
  lisp_object name = coding_id_name(c->id);
  return EQ(name, Qundecided) ? Qnil : name;
}

DEFUN("keyboard-coding-system", Fkeyboard_coding_system, Skeyboard_coding_system, 0, 1, 0,
      "The coding system of keyboard input from TERMINAL.")
(lisp_object terminal) {
  return coding_id_name(decode_live_terminal(terminal)->keyboard_coding->id);
}

lisp_object preferred_coding_system() {
  intptr_t id = coding_categories[coding_priorities[0]].id;
  return id < 0 ? Qnil : coding_id_name(id);
}

lisp_object complement_process_encoding_system(lisp_object coding_system) {
  lisp_object candidates[] = {coding_system, CONSP(Vdefault_process_coding_system)
                                                 ? XCDR(Vdefault_process_coding_system)
                                                 : Qnil,
                              preferred_coding_system()};
  lisp_object coding_base = Qnil, eol_base = Qnil;
  for (lisp_object cs : candidates) {
    intptr_t id = coding_system_id(cs);
    if (id < 0) continue;
    if (NILP(coding_base) && !attrs_type_p(coding_id_attrs(id), Qundecided))
      coding_base = attr(coding_id_attrs(id), attr_name);
    if (NILP(eol_base) && !VECTORP(coding_id_eol_type(id))) eol_base = cs;
    if (!NILP(coding_base) && !NILP(eol_base)) break;
  }
  if (EQ(eol_base, coding_system) && !NILP(coding_base) && coding_system_id(coding_system) >= 0 &&
      !attrs_type_p(coding_id_attrs(coding_system_id(coding_system)), Qundecided))
    return coding_system;
  // A nil parent stands for the unix end-of-line type.
  return coding_inherit_eol_type(NILP(coding_base) ? Qraw_text : coding_base, eol_base);
}

// ---------------------------------------------------------------------------
// Detectors.

namespace {

// Reads a detector's source by the common rules: a raw byte of a multibyte
// source counts as the byte; any other non-ASCII character is no byte.
struct byte_reader {
  const unsigned char *p, *end;
  bool multibyte;
  coding_system *result_record;  // where an invalid source is recorded

  bool at_end() const { return p >= end; }
  // The next byte, or -1 for a character that is no byte.  Not at the end.
  int next() {
    int c = *p;
    if (!multibyte || c < 0x80) {
      p++;
      return c;
    }
    if ((c == 0xC0 || c == 0xC1) && p + 1 < end) {
      int b = ((c & 1) << 6) | p[1];
      p += 2;
      return b;
    }
    int len = BYTES_BY_CHAR_HEAD(c);
    p += len < end - p ? len : end - p;
    result_record->result = result_invalid_source;
    Vlast_code_conversion_error = Qinvalid_source;
    return -1;
  }
};

byte_reader reader_from(coding_system *coding, intptr_t offset, coding_system *result_record) {
  return {coding->source_data + offset, coding->source_data + coding->source_bytes, bool(coding->source_multibyte),
          result_record ? result_record : coding};
}

// The source ended inside a sequence: true when the category must be rejected.
bool insufficient_source(coding_system *coding, coding_system *result_record) {
  result_record->result = result_insufficient_source;
  Vlast_code_conversion_error = Qinsufficient_source;
  return coding->mode & last_block;
}

constexpr int ESC = 0x1B, SO = 0x0E, SI = 0x0F;

// The record of CATEGORY, whose coding system decides what its detector
// accepts; null, with the category checked and rejected, when it has none.
coding_system *category_record_for_detection(int category, detection_info *info) {
  info->checked |= 1 << category;
  coding_system *rec = &coding_categories[category];
  if (rec->id >= 0) return rec;
  info->rejected |= 1 << category;
  return nullptr;
}

bool iso_allows(int category, int id) {
  const coding_system *rec = &coding_categories[category];
  return rec->id >= 0 && id <= rec->max_safe_charset_id && rec->safe_charsets[id] != 0xFF;
}
bool iso_category_has_flag(int category, unsigned flag) {
  const coding_system *rec = &coding_categories[category];
  return rec->id >= 0 && (rec->spec.iso_2022.iso_flags & flag);
}

}  // namespace

bool detect_coding_iso_2022(coding_system *coding, detection_info *info) {
  info->checked |= iso_categories;
  for (int cat = coding_category_iso_7; cat <= coding_category_iso_8_else; cat++) {
    coding_system *rec = &coding_categories[cat];
    if (rec->id < 0) continue;
    lisp_object attrs = coding_id_attrs(rec->id);
    if ((rec->spec.iso_2022.iso_flags & iso_full_support) &&
        !EQ(attr(attrs, attr_charset_list), Viso_2022_charset_list))
      setup_iso_safe_charsets(attrs);
    load_safe_charsets(rec, attr(attrs, attr_safe_charsets));
  }
  int found = 0, rejected = 0;
  bool single_shifting = false;
  int composition_count = -1;
  byte_reader r = reader_from(coding, coding->ascii_prefix_bytes, nullptr);
  auto latin_extra = [&](int b) {
    if (!VECTORP(Vlatin_extra_code_table) || ASIZE(Vlatin_extra_code_table) <= b ||
        NILP(AREF(Vlatin_extra_code_table, b))) {
      rejected = iso_categories;
      return;
    }
    if (iso_category_has_flag(coding_category_iso_8_1, iso_latin_extra))
      found |= 1 << coding_category_iso_8_1;
    else
      rejected |= 1 << coding_category_iso_8_1;
    rejected |= 1 << coding_category_iso_8_2;
  };
  auto designate = [&](int id) {
    rejected |= 0x0C;
    for (int cat : {coding_category_iso_7, coding_category_iso_7_tight, coding_category_iso_7_else,
                    coding_category_iso_8_else})
      if (iso_allows(cat, id))
        found |= 1 << cat;
      else
        rejected |= 1 << cat;
  };
  // The charset of a final byte, or -1; a final of 0x80 or more rules out 8-bit forms.
  auto final_charset = [&](int dim, bool chars96, int final) {
    if (final >= 0x80) rejected |= 0x13;
    if (final < 0x20 || final >= 0x80) return -1;
    return iso_charset_table[dim - 1][chars96][final];
  };
  bool cut = false;
  while (rejected != iso_categories) {
    if (r.at_end()) break;
    int c = r.next();
    if (c < 0) continue;
    if (c == ESC) {
      if (inhibit_iso_escape_detection) continue;
      single_shifting = false;
      if (r.at_end()) { cut = true; break; }
      int c1 = r.next();
      int id = -1;
      if (c1 == 'N' || c1 == 'O') {
        single_shifting = true;
        rejected |= 0x0F;
      } else if (c1 == '1') {
        if (composition_count >= 0 && composition_count <= 16) {
          composition_count = -1;
          found |= iso_categories;
        }
      } else if (c1 == '0' || c1 == '2' || c1 == '3' || c1 == '4') {
        composition_count = 0;
      } else if (c1 >= 0x28 && c1 <= 0x2F) {
        if (r.at_end()) { cut = true; break; }
        id = final_charset(1, c1 >= 0x2C, r.next());
      } else if (c1 == '$') {
        if (r.at_end()) { cut = true; break; }
        int c2 = r.next();
        if (c2 >= 0x40 && c2 <= 0x42) {
          id = iso_charset_table[1][0][c2];
        } else if (c2 >= 0x28 && c2 <= 0x2F) {
          if (r.at_end()) { cut = true; break; }
          id = final_charset(2, c2 >= 0x2C, r.next());
        } else if (c2 >= 0x80) {
          rejected |= 0x13;
        }
      } else if (c1 >= 0x80) {
        rejected |= 0x13;
      }
      if (id >= 0) designate(id);
    } else if (c == SO || c == SI) {
      if (inhibit_iso_escape_detection) continue;
      single_shifting = false;
      rejected |= 0x0F;
    } else if (c == 0x9B) {
      single_shifting = false;
      rejected |= 0x13;
      found |= 1 << coding_category_iso_8_else;
      latin_extra(c);
    } else if (c == 0x8E || c == 0x8F) {
      if (inhibit_iso_escape_detection) continue;
      single_shifting = false;
      rejected |= 0x13;
      bool shifts = false;
      if (iso_category_has_flag(coding_category_iso_8_1, iso_single_shift)) {
        found |= 1 << coding_category_iso_8_1;
        single_shifting = shifts = true;
      }
      if (iso_category_has_flag(coding_category_iso_8_2, iso_single_shift)) {
        found |= 1 << coding_category_iso_8_2;
        single_shifting = shifts = true;
      }
      if (!shifts) latin_extra(c);
    } else if (c < 0x80) {
      if (composition_count >= 0) composition_count++;
      single_shifting = false;
    } else if (c < 0xA0) {
      rejected |= 0x13;
      latin_extra(c);
    } else {
      rejected |= 0x13;
      found |= 1 << coding_category_iso_8_1;
      if (!single_shifting && !(rejected & (1 << coding_category_iso_8_2))) {
        intptr_t len = 1;
        bool ended_early = false;
        while (!r.at_end()) {
          const unsigned char *before = r.p;
          int b = r.next();
          if (b < 0xA0) {
            r.p = before;  // read again as the next byte
            ended_early = true;
            break;
          }
          len++;
        }
        if ((len & 1) && ended_early) {
          rejected |= 1 << coding_category_iso_8_2;
          if (composition_count >= 0) composition_count += int(len);
        } else {
          found |= 1 << coding_category_iso_8_2;
          if (composition_count >= 0) composition_count += int(len / 2);
        }
      }
    }
  }
  if (cut && insufficient_source(coding, coding)) rejected = iso_categories;
  if (rejected == iso_categories) {
    info->rejected |= iso_categories;
    return false;
  }
  info->rejected |= rejected;
  info->found |= found & ~rejected;
  return true;
}

bool detect_coding_utf_8(coding_system *coding, detection_info *info) {
  info->checked |= utf_8_categories;
  intptr_t nchars = coding->ascii_prefix_bytes;
  byte_reader r = reader_from(coding, coding->ascii_prefix_bytes, nullptr);
  bool bom_found = false;
  if (coding->ascii_prefix_bytes == 0 && coding->source_bytes > 3 && r.p[0] == 0xEF && r.p[1] == 0xBB &&
      r.p[2] == 0xBF) {
    bom_found = true;
    r.p += 3;
    nchars++;
  }
  const unsigned char *valid_end = r.p;
  while (!r.at_end()) {
    int c = r.next();
    if (c >= 0x80) {
      int more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
      for (int i = 0; i < more; i++) {
        if (r.at_end()) {
          if (insufficient_source(coding, coding)) goto reject;
          goto done;
        }
        int c1 = r.next();
        if (c1 < 0 || (c1 & 0xC0) != 0x80) goto reject;
      }
      if (more == 4) goto reject;
    }
    nchars++;
    valid_end = r.p;
  }
done:
  if (bom_found) {
    info->found |= utf_8_categories;
  } else {
    info->rejected |= 1 << coding_category_utf_8_sig;
    if (nchars < coding->source_bytes) info->found |= utf_8_categories & ~(1 << coding_category_utf_8_sig);
  }
  coding->valid_utf8_bytes = valid_end - coding->source_data;
  coding->valid_utf8_chars = nchars;
  return true;
reject:
  info->rejected |= utf_8_categories;
  return false;
}

bool detect_coding_utf_16(coding_system *coding, detection_info *info) {
  info->checked |= utf_16_categories;
  if ((coding->mode & last_block) && (coding->source_chars & 1)) {
    info->rejected |= utf_16_categories;
    return false;
  }
  byte_reader r = reader_from(coding, 0, nullptr);
  int c1 = -1;
  while (c1 < 0) {
    if (r.at_end()) return true;
    c1 = r.next();
  }
  if (r.at_end()) return true;
  int c2 = r.next();
  if (c2 < 0) {
    info->rejected |= utf_16_categories;
    return false;
  }
  if (c1 == 0xFF && c2 == 0xFE) {
    info->found |= (1 << coding_category_utf_16_auto) | (1 << coding_category_utf_16_le);
    info->rejected |= 0x3400;
    return true;
  }
  if (c1 == 0xFE && c2 == 0xFF) {
    info->found |= (1 << coding_category_utf_16_auto) | (1 << coding_category_utf_16_be);
    info->rejected |= 0x3800;
    return true;
  }
  info->rejected |= 0x0E00;
  // Text of one byte order shows few distinct values at its high-byte offsets.
  bool even_seen[256] = {}, odd_seen[256] = {};
  even_seen[c1] = odd_seen[c2] = true;
  int even_count = 1, odd_count = 1;
  while ((info->rejected & utf_16_categories) != utf_16_categories) {
    if (r.at_end()) return true;
    int e = r.next();
    if (e < 0 || r.at_end()) return true;
    int o = r.next();
    if (o < 0) return true;
    if (!even_seen[e]) {
      even_seen[e] = true;
      if (++even_count == 128) info->rejected |= 1 << coding_category_utf_16_be_nosig;
    }
    if (!odd_seen[o]) {
      odd_seen[o] = true;
      if (++odd_count == 128) info->rejected |= 1 << coding_category_utf_16_le_nosig;
    }
  }
  return false;
}

bool detect_coding_charset(coding_system *coding, detection_info *info) {
  constexpr int bit = 1 << coding_category_charset;
  coding_system *rec = category_record_for_detection(coding_category_charset, info);
  if (!rec) return false;
  lisp_object attrs = coding_id_attrs(rec->id);
  lisp_object valids = attr(attrs, attr_charset_valids);
  const char *name = SSDATA(SYMBOL_NAME(coding_id_name(rec->id)));
  bool latin = !std::strncmp(name, "iso-8859-", 9) || !std::strncmp(name, "iso-latin-", 10);
  intptr_t start = NILP(attr(attrs, attr_ascii_compatible)) ? 0 : coding->ascii_prefix_bytes;
  byte_reader r = reader_from(coding, start, rec);
  bool found = false;
  while (!r.at_end()) {
    int b = r.next();
    if (b < 0) continue;
    lisp_object val = AREF(valids, b);
    if (NILP(val)) goto reject;
    if (b >= 0x80) {
      if (latin && b < 0xA0 &&
          (!VECTORP(Vlatin_extra_code_table) || NILP(AREF(Vlatin_extra_code_table, b))))
        goto reject;
      found = true;
    }
    if (FIXNUMP(val)) {
      const charset *cs = CHARSET_FROM_ID(int(XFIXNUM(val)));
      for (int pos = cs->dimension - 2; pos >= 0; pos--) {
        if (r.at_end()) goto reject;
        int c = r.next();
        if (c < cs->code_space[pos * 4] || c > cs->code_space[pos * 4 + 1]) goto reject;
      }
    } else {
      int idx = 1;  // bytes of the sequence that fit so far
      for (; CONSP(val); val = XCDR(val)) {
        const charset *cs = CHARSET_FROM_ID(int(XFIXNUM(XCAR(val))));
        int dim = cs->dimension;
        while (idx < dim) {
          if (r.at_end()) goto reject;
          int c = r.next();
          int pos = dim - 1 - idx;
          if (c < cs->code_space[pos * 4] || c > cs->code_space[pos * 4 + 1]) break;
          idx++;
        }
        if (idx == dim) break;
      }
    }
  }
  if (found) info->found |= bit;
  return true;
reject:
  info->rejected |= bit;
  return false;
}

bool detect_coding_sjis(coding_system *coding, detection_info *info) {
  constexpr int bit = 1 << coding_category_sjis;
  info->checked |= bit;
  intptr_t id = coding->id >= 0 ? coding->id : coding_categories[coding_category_sjis].id;
  int max_first = id >= 0 && list_length(attr(coding_id_attrs(id), attr_charset_list)) > 3 ? 0xFC : 0xEF;
  byte_reader r = reader_from(coding, coding->ascii_prefix_bytes, nullptr);
  bool found = false;
  while (!r.at_end()) {
    int c = r.next();
    if (c < 0x80) continue;
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= max_first)) {
      if (r.at_end()) {
        if (insufficient_source(coding, coding)) goto reject;
        break;
      }
      int c2 = r.next();
      if (c2 < 0x40 || c2 == 0x7F || c2 > 0xFC) goto reject;
      found = true;
    } else if (c >= 0xA0 && c <= 0xDF) {
      found = true;
    } else {
      goto reject;
    }
  }
  if (found) info->found |= bit;
  return true;
reject:
  info->rejected |= bit;
  return false;
}

bool detect_coding_big5(coding_system *coding, detection_info *info) {
  constexpr int bit = 1 << coding_category_big5;
  info->checked |= bit;
  byte_reader r = reader_from(coding, coding->ascii_prefix_bytes, nullptr);
  bool found = false;
  while (!r.at_end()) {
    int c = r.next();
    if (c < 0x80) continue;
    if (c <= 0xA0) goto reject;
    if (r.at_end()) {
      if (insufficient_source(coding, coding)) goto reject;
      break;
    }
    int c2 = r.next();
    if (c2 < 0x40 || (c2 >= 0x7F && c2 <= 0xA0)) return false;
    found = true;
  }
  if (found) info->found |= bit;
  return true;
reject:
  info->rejected |= bit;
  return false;
}

bool detect_coding_ccl(coding_system *coding, detection_info *info) {
  constexpr int bit = 1 << coding_category_ccl;
  coding_system *rec = category_record_for_detection(coding_category_ccl, info);
  if (!rec) return false;
  lisp_object attrs = coding_id_attrs(rec->id);
  const unsigned char *valids = SDATA(attr(attrs, attr_ccl_valids));
  intptr_t start = NILP(attr(attrs, attr_ascii_compatible)) ? 0 : coding->ascii_prefix_bytes;
  byte_reader r = reader_from(coding, start, rec);
  bool found = false;
  while (!r.at_end()) {
    int c = r.next();
    if (c < 0 || !valids[c]) {
      info->rejected |= bit;
      return false;
    }
    if (valids[c] > 1) found = true;
  }
  if (found) info->found |= bit;
  return true;
}

bool detect_coding_rerid_vomb(coding_system *coding, detection_info *info) {
  constexpr int bit = 1 << coding_category_rerid_vomb;
  info->checked |= bit;
  byte_reader r = reader_from(coding, coding->ascii_prefix_bytes, nullptr);
  bool found = false;
  while (!r.at_end()) {
    int c = r.next();
    if (c < 0) continue;
    while (c == 0x80) {
      // A legacy composition: its run of bytes 0xA0 and above, with the byte ending it.
      int len = 0;
      do {
        if (r.at_end()) {
          if (insufficient_source(coding, coding)) goto reject;
          goto done;
        }
        c = r.next();
        len++;
      } while (c >= 0xA0);
      if (len <= 4) goto reject;
      found = true;
    }
    if (c < 0) continue;
    if (c < 0x80) {
      if (c == ESC || c == SO || c == SI) goto reject;
      continue;
    }
    int len = rerid_vomb_bytes[c];
    if (len == 0) goto reject;
    for (int i = 1; i < len; i++) {
      if (r.at_end()) {
        if (insufficient_source(coding, coding)) goto reject;
        goto done;
      }
      const unsigned char *before = r.p;
      int b = r.next();
      if (b < 0xA0) {
        r.p = before;
        goto reject;
      }
    }
    found = true;
  }
done:
  if (found) info->found |= bit;
  return true;
reject:
  info->rejected |= bit;
  return false;
}

// ---------------------------------------------------------------------------
// Detection.

namespace {

// Finds the source bytes of CODING again: they may have moved.
void coding_set_source(coding_system *coding) {
  lisp_object obj = coding->source_object;
  if (BUFFERP(obj)) {
    buffer *b = XBUFFER(obj);
    if (coding->source_pos < 0)
      coding->source_data = BUF_BEG_ADDR(b) + BUF_GPT_BYTE(b) - BEG_BYTE + BUF_GAP_SIZE(b) + coding->source_pos_byte;
    else
      coding->source_data = BUF_BYTE_ADDRESS(b, coding->source_pos_byte);
  } else if (STRINGP(obj)) {
    coding->source_data = SDATA(obj) + coding->source_pos_byte;
  }
}

bool eol_undecided_p(const coding_system *coding) { return VECTORP(coding_id_eol_type(coding->id)); }

}  // namespace

intptr_t check_ascii(coding_system *coding) {
  coding_set_source(coding);
  const unsigned char *src = coding->source_data, *end = src + coding->source_bytes;
  int eol_seen = 0;
  if (!inhibit_eol_conversion && eol_undecided_p(coding)) {
    while (src < end && *src < 0x80) {
      int c = *src++;
      if (c == '\r') {
        if (src < end && *src == '\n') {
          eol_seen |= eol_seen_crlf;
          src++;
        } else {
          eol_seen |= eol_seen_cr;
        }
      } else if (c == '\n') {
        eol_seen |= eol_seen_lf;
      }
    }
  } else {
    for (; src < end && *src < 0x80; src++)
      if (*src == '\n') eol_seen |= eol_seen_lf;
  }
  coding->ascii_prefix_bytes = src - coding->source_data;
  coding->eol_seen |= eol_seen;
  return coding->ascii_prefix_bytes;
}

intptr_t check_utf_8(coding_system *coding) {
  if (coding->ascii_prefix_bytes < 0)
    check_ascii(coding);
  else
    coding_set_source(coding);
  const unsigned char *src = coding->source_data + coding->ascii_prefix_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  intptr_t nchars = coding->ascii_prefix_bytes;
  int eol_seen = 0;
  auto note_eol = [&](int c) {
    if (c == '\r')
      eol_seen |= eol_seen_cr;
    else if (c == '\n')
      eol_seen |= eol_seen_lf;
  };
  // The last byte is held back so that CR can look at the byte after it.
  while (end - src > 1) {
    int c = *src;
    if (c < 0x80) {
      if (c == '\r' && src[1] == '\n') {
        eol_seen |= eol_seen_crlf;
        src += 2;
        nchars += 2;
        continue;
      }
      note_eol(c);
      src++;
      nchars++;
      continue;
    }
    int more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF7 ? 3 : 0;
    if (!more || end - src - 1 <= more) return -1;
    int value = c & (0x3F >> more);
    for (int i = 1; i <= more; i++) {
      if ((src[i] & 0xC0) != 0x80) return -1;
      value = (value << 6) | (src[i] & 0x3F);
    }
    if (more == 2 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) return -1;
    if (more == 3 && (value < 0x10000 || value > 0x10FFFF)) return -1;
    src += more + 1;
    nchars++;
  }
  if (src < end) {
    if (*src >= 0x80) return -1;
    note_eol(*src);
    nchars++;
  }
  coding->eol_seen |= eol_seen;
  return nchars;
}

int detect_eol(const unsigned char *source, intptr_t src_bytes, int category) {
  const unsigned char *src = source, *end = source + src_bytes;
  int eol_seen = eol_seen_none, total = 0;
  bool wide = (1 << category) & utf_16_categories;
  int msb = 0, lsb = 1;  // offsets of a unit's high and low bytes
  if (wide && (category == coding_category_utf_16_le || category == coding_category_utf_16_le_nosig))
    msb = 1, lsb = 0;
  int step = wide ? 2 : 1;
  while (total < 3 && end - src >= step) {
    int c = wide ? (src[msb] ? -1 : src[lsb]) : *src;
    src += step;
    if (c != '\n' && c != '\r') continue;
    int kind = eol_seen_lf;
    if (c == '\r') {
      kind = eol_seen_cr;
      if (end - src >= step && (wide ? src[msb] == 0 && src[lsb] == '\n' : *src == '\n')) {
        kind = eol_seen_crlf;
        src += step;
      }
    }
    total++;
    if (eol_seen == eol_seen_none) {
      eol_seen = kind;
    } else if (eol_seen != kind) {
      // Stray CRs in CR LF text still make it CR LF text.
      if ((eol_seen | kind) == (eol_seen_cr | eol_seen_crlf)) {
        eol_seen = eol_seen_crlf;
      } else {
        eol_seen = eol_seen_lf;
        break;
      }
    }
  }
  return eol_seen;
}

lisp_object adjust_coding_eol_type(coding_system *coding, int eol_seen) {
  lisp_object eol_type = coding_id_eol_type(coding->id);
  if (!VECTORP(eol_type)) return eol_type;
  int variant = eol_seen & eol_seen_lf ? 0 : eol_seen & eol_seen_crlf ? 1 : eol_seen & eol_seen_cr ? 2 : -1;
  if (variant < 0) return eol_type;
  coding->id = coding_system_id(AREF(eol_type, variant));
  return variant == 0 ? Qunix : variant == 1 ? Qdos : Qmac;
}

namespace {

constexpr int all_category_bits = (1 << coding_category_max) - 1;
constexpr int detection_priorities = coding_category_raw_text;  // entries detection looks at

struct prescan_result {
  bool eight_bit_found, null_found;
};

// The byte scan of undecided detection: stops once the outcome is decided.
prescan_result undecided_prescan(coding_system *coding, detection_info *info, bool inhibit_null,
                                 bool inhibit_escape, bool eol_bookkeeping) {
  prescan_result r = {false, false};
  const unsigned char *src = coding->source_data, *end = src + coding->source_bytes;
  eol_bookkeeping = eol_bookkeeping && !disable_ascii_optimization && !inhibit_eol_conversion;
  int eol_seen = 0;
  while (src < end) {
    int c = *src++;
    if (c & 0x80) {
      r.eight_bit_found = true;
      if (r.null_found) break;
    } else if (c < 0x20) {
      if ((c == ESC || c == SO || c == SI) && !inhibit_escape && !info->checked) {
        if (detect_coding_iso_2022(coding, info)) {
          // An escape sequence designated something: the ISO categories decide.
          if (!(info->rejected & (1 << coding_category_iso_7_else))) coding->ascii_prefix_bytes = coding->source_bytes;
          info->rejected |= all_category_bits & ~iso_escape_categories;
          break;
        }
      } else if (c == 0 && !inhibit_null) {
        r.null_found = true;
        if (r.eight_bit_found) break;
      } else if (eol_bookkeeping) {
        if (c == '\r') {
          if (src < end && *src == '\n') {
            eol_seen |= eol_seen_crlf;
            src++;
            if (!r.eight_bit_found) coding->ascii_prefix_bytes++;
          } else {
            eol_seen |= eol_seen_cr;
          }
        } else if (c == '\n') {
          eol_seen |= eol_seen_lf;
        }
      }
    }
    if (!r.eight_bit_found) coding->ascii_prefix_bytes++;
  }
  coding->eol_seen |= eol_seen;
  return r;
}

// The category of the ASCII-only case: the first found one by priority, or -1.
int first_found_category(const detection_info &info) {
  for (int i = 0; i < detection_priorities; i++)
    if (info.found & (1 << coding_priorities[i])) return coding_priorities[i];
  return -1;
}
int first_unrejected_category(const detection_info &info) {
  for (int i = 0; i < detection_priorities; i++)
    if (!(info.rejected & (1 << coding_priorities[i]))) return coding_priorities[i];
  return -1;
}

// Narrows detection after the pre-scan: a NUL byte leaves only UTF-16, a
// valid UTF-8 text with prefer-utf-8 only UTF-8.
void narrow_after_prescan(coding_system *coding, detection_info *info, bool null_found, bool prefer_utf_8) {
  if (null_found) {
    info->checked |= all_category_bits & ~utf_16_categories;
    info->rejected |= all_category_bits & ~utf_16_categories;
  } else if (prefer_utf_8 && detect_coding_utf_8(coding, info)) {
    info->checked |= all_category_bits & ~utf_8_categories;
    info->rejected |= all_category_bits & ~utf_8_categories;
  }
}

// Runs the detectors by priority; the first category chosen, or -1.
// CHOOSE_CHECKED: a category already checked may be chosen when found;
// CHOOSE_RUN: one whose detector ran may be chosen when found.
int run_detectors(coding_system *coding, detection_info *info, bool choose_checked, bool choose_run) {
  for (int i = 0; i < detection_priorities; i++) {
    int cat = coding_priorities[i];
    coding_system *rec = &coding_categories[cat];
    coding->id = rec->id;
    if (rec->id < 0) {
      info->rejected |= 1 << cat;
      continue;
    }
    if (cat >= coding_category_raw_text) continue;
    if (info->checked & (1 << cat)) {
      if (choose_checked && (info->found & (1 << cat))) return cat;
      continue;
    }
    if (rec->detector(coding, info) && choose_run && (info->found & (1 << cat))) return cat;
  }
  return -1;
}

lisp_object category_coding_name(int cat) {
  intptr_t id = coding_categories[cat].id;
  return id < 0 ? Qnil : coding_id_name(id);
}

lisp_object bom_attr(intptr_t id) { return attr(coding_id_attrs(id), attr_bom); }

}  // namespace

void detect_coding(coding_system *coding) {
  unsigned saved_mode = coding->mode;
  coding->produced_bytes = coding->produced_chars = coding->consumed_bytes = coding->consumed_chars = 0;
  coding_set_source(coding);
  coding->eol_seen = 0;
  intptr_t id_before = coding->id;
  lisp_object eol_type = coding_id_eol_type(coding->id);
  lisp_object attrs = coding_id_attrs(coding->id);
  int category = int(XFIXNUM(attr(attrs, attr_category)));
  lisp_object found_cs = Qnil;

  if (attrs_type_p(attrs, Qundecided)) {
    bool inhibit_null = coding->spec.undecided.inhibit_null_byte + (inhibit_null_byte_detection ? 1 : 0) > 0;
    bool inhibit_escape = coding->spec.undecided.inhibit_iso_escape + (inhibit_iso_escape_detection ? 1 : 0) > 0;
    bool prefer_utf_8 = coding->spec.undecided.prefer_utf_8;
    detection_info info = {0, 0, 0};
    coding->ascii_prefix_bytes = 0;
    prescan_result scan = undecided_prescan(coding, &info, inhibit_null, inhibit_escape, true);
    if (scan.null_found || scan.eight_bit_found || coding->ascii_prefix_bytes < coding->source_bytes || info.found) {
      int chosen;
      if (coding->ascii_prefix_bytes == coding->source_bytes) {
        chosen = first_found_category(info);
      } else {
        narrow_after_prescan(coding, &info, scan.null_found, prefer_utf_8);
        chosen = run_detectors(coding, &info, true, true);
      }
      if (chosen >= 0) {
        intptr_t id = coding_categories[chosen].id;
        found_cs = coding_id_name(id);
        lisp_object bom = bom_attr(id);
        if (chosen == coding_category_utf_8_auto && CONSP(bom))
          found_cs = info.found & (1 << coding_category_utf_8_sig) ? XCAR(bom) : XCDR(bom);
        else if (chosen == coding_category_utf_16_auto && CONSP(bom))
          found_cs = info.found & (1 << coding_category_utf_16_le)   ? XCAR(bom)
                     : info.found & (1 << coding_category_utf_16_be) ? XCDR(bom)
                                                                     : Qnil;
      } else if (scan.null_found) {
        found_cs = Qno_conversion;
      } else if ((info.rejected & all_detectable_categories) == all_detectable_categories) {
        found_cs = Qraw_text;
      } else if (info.rejected) {
        int cat = first_unrejected_category(info);
        if (cat >= 0) found_cs = category_coding_name(cat);
      }
    }
  } else if (category == coding_category_utf_8_auto) {
    lisp_object bom = attr(attrs, attr_bom);
    detection_info info = {0, 0, 0};
    if (check_ascii(coding) == coding->source_bytes) {
      if (CONSP(bom)) found_cs = XCDR(bom);
    } else if (CONSP(bom) && detect_coding_utf_8(coding, &info)) {
      found_cs = info.found & (1 << coding_category_utf_8_sig) ? XCAR(bom) : XCDR(bom);
    }
  } else if (category == coding_category_utf_16_auto) {
    lisp_object bom = attr(attrs, attr_bom);
    detection_info info = {0, 0, 0};
    coding->ascii_prefix_bytes = 0;
    if (CONSP(bom) && detect_coding_utf_16(coding, &info))
      found_cs = info.found & (1 << coding_category_utf_16_le)   ? XCAR(bom)
                 : info.found & (1 << coding_category_utf_16_be) ? XCDR(bom)
                                                                 : Qnil;
  }

  if (NILP(found_cs)) {
    // The detectors ran with other ids; a record left undecided keeps its own.
    coding->id = id_before;
  } else {
    setup_coding_system(found_cs, coding);
    if (!VECTORP(eol_type))
      adjust_coding_eol_type(coding, EQ(eol_type, Qunix)  ? eol_seen_lf
                                     : EQ(eol_type, Qdos) ? eol_seen_crlf
                                                          : eol_seen_cr);
  }
  coding->mode = saved_mode;
}

lisp_object detect_coding_system(const unsigned char *src, intptr_t src_chars, intptr_t src_bytes, bool highest,
                                 bool multibytep, lisp_object coding_system) {
  if (NILP(coding_system)) coding_system = Qundecided;
  struct coding_system coding;
  setup_coding_system(coding_system, &coding);
  intptr_t cs_id = coding.id;
  lisp_object attrs = coding_id_attrs(cs_id);
  lisp_object eol_type = coding_id_eol_type(cs_id);
  coding.source_object = Qnil;
  coding.source_data = src;
  coding.source_chars = src_chars;
  coding.source_bytes = src_bytes;
  coding.source_multibyte = multibytep;
  coding.consumed_bytes = 0;
  coding.mode |= last_block;
  coding.ascii_prefix_bytes = 0;
  coding.eol_seen = 0;
  coding.result = result_success;
  int category = int(XFIXNUM(attr(attrs, attr_category)));
  detection_info info = {0, 0, 0};
  bool null_found = false;
  lisp_object ids = Qnil;  // candidate coding-system ids, best first

  if (category == coding_category_undecided) {
    bool inhibit_null = coding.spec.undecided.inhibit_null_byte + (inhibit_null_byte_detection ? 1 : 0) > 0;
    bool inhibit_escape = coding.spec.undecided.inhibit_iso_escape + (inhibit_iso_escape_detection ? 1 : 0) > 0;
    prescan_result scan = undecided_prescan(&coding, &info, inhibit_null, inhibit_escape, false);
    null_found = scan.null_found;
    int chosen = -1;
    if (coding.ascii_prefix_bytes == src_bytes) {
      if (highest) chosen = first_found_category(info);
    } else {
      narrow_after_prescan(&coding, &info, null_found, coding.spec.undecided.prefer_utf_8);
      chosen = run_detectors(&coding, &info, highest, highest);
      if (chosen == coding_category_utf_16_auto)
        chosen = info.found & (1 << coding_category_utf_16_le) ? coding_category_utf_16_le : coding_category_utf_16_be;
    }
    if (null_found || (info.rejected & all_detectable_categories) == all_detectable_categories) {
      info.found = 1 << coding_category_raw_text;
      ids = list1(make_fixnum(coding_system_id(Qno_conversion)));
    } else if (!info.rejected && !info.found) {
      info.found = all_detectable_categories;
      intptr_t id = coding_categories[coding_category_undecided].id;
      if (id >= 0) ids = list1(make_fixnum(id));
    } else if (highest && info.found && chosen >= 0) {
      info.found = 1 << chosen;
      intptr_t id = coding_categories[chosen].id;
      if (id >= 0) ids = list1(make_fixnum(id));
    } else if (highest) {
      int cat = first_unrejected_category(info);
      if (cat >= 0 && coding_categories[cat].id >= 0) {
        info.found = 1 << cat;
        ids = list1(make_fixnum(coding_categories[cat].id));
      }
    } else {
      int neither = 0;
      for (int i = 0; i < detection_priorities; i++) {
        int cat = coding_priorities[i];
        if ((info.rejected | info.found) & (1 << cat)) continue;
        neither |= 1 << cat;
        if (NILP(ids) && coding_categories[cat].id >= 0) ids = list1(make_fixnum(coding_categories[cat].id));
      }
      for (int i = detection_priorities - 1; i >= 0; i--) {
        int cat = coding_priorities[i];
        if ((info.found & (1 << cat)) && coding_categories[cat].id >= 0)
          ids = Fcons(make_fixnum(coding_categories[cat].id), ids);
      }
      info.found |= neither;
    }
  } else if (category == coding_category_utf_8_auto) {
    if (detect_coding_utf_8(&coding, &info)) {
      int cat = info.found & (1 << coding_category_utf_8_sig) ? coding_category_utf_8_sig : coding_category_utf_8_nosig;
      if (coding_categories[cat].id >= 0) ids = list1(make_fixnum(coding_categories[cat].id));
    }
  } else if (category == coding_category_utf_16_auto) {
    if (detect_coding_utf_16(&coding, &info)) {
      int cat = info.found & (1 << coding_category_utf_16_le)             ? coding_category_utf_16_le
                : info.found & (1 << coding_category_utf_16_be)           ? coding_category_utf_16_be
                : info.rejected & (1 << coding_category_utf_16_le_nosig) ? coding_category_utf_16_be_nosig
                                                                          : coding_category_utf_16_le_nosig;
      if (coding_categories[cat].id >= 0) ids = list1(make_fixnum(coding_categories[cat].id));
    }
  } else {
    info.found = 1 << category;
    ids = list1(make_fixnum(cs_id));
  }

  // The end-of-line kinds: one for byte text and one per UTF-16 byte order.
  int normal_eol = 0, be_eol = 0, le_eol = 0;
  if (!VECTORP(eol_type)) {
    normal_eol = be_eol = le_eol = EQ(eol_type, Qunix) ? eol_seen_lf : EQ(eol_type, Qdos) ? eol_seen_crlf : eol_seen_cr;
  } else {
    if (info.found & ~utf_16_categories)
      normal_eol = null_found ? eol_seen_lf : detect_eol(src, src_bytes, coding_category_raw_text);
    if (info.found & ((1 << coding_category_utf_16_be) | (1 << coding_category_utf_16_be_nosig)))
      be_eol = detect_eol(src, src_bytes, coding_category_utf_16_be);
    if (info.found & ((1 << coding_category_utf_16_le) | (1 << coding_category_utf_16_le_nosig)))
      le_eol = detect_eol(src, src_bytes, coding_category_utf_16_le);
  }
  for (lisp_object tail = ids; CONSP(tail); tail = XCDR(tail)) {
    intptr_t id = XFIXNUM(XCAR(tail));
    lisp_object own_eol = coding_id_eol_type(id);
    lisp_object name = coding_id_name(id);
    if (VECTORP(own_eol)) {
      int cat = int(XFIXNUM(attr(coding_id_attrs(id), attr_category)));
      int kind = cat == coding_category_utf_16_be || cat == coding_category_utf_16_be_nosig   ? be_eol
                 : cat == coding_category_utf_16_le || cat == coding_category_utf_16_le_nosig ? le_eol
                                                                                                : normal_eol;
      if (kind & eol_seen_lf)
        name = AREF(own_eol, 0);
      else if (kind & eol_seen_crlf)
        name = AREF(own_eol, 1);
      else if (kind & eol_seen_cr)
        name = AREF(own_eol, 2);
    }
    XSETCAR(tail, name);
  }
  return highest ? CAR_SAFE(ids) : ids;
}

DEFUN("detect-coding-region", Fdetect_coding_region, Sdetect_coding_region, 2, 3, 0,
      "The coding systems that may have encoded the text from START to END,\n"
      "best first; with HIGHEST non-nil only the best.")
(lisp_object start, lisp_object end, lisp_object highest) {
  validate_region(&start, &end);
  intptr_t from = XFIXNUM(start), to = XFIXNUM(end);
  intptr_t from_byte = CHAR_TO_BYTE(from), to_byte = CHAR_TO_BYTE(to);
  if (from < GPT && to >= GPT) move_gap_both(to, to_byte);
  return detect_coding_system(BYTE_POS_ADDR(from_byte), to - from, to_byte - from_byte, !NILP(highest),
                              BUF_MULTIBYTE(current_buffer), Qnil);
}

DEFUN("detect-coding-string", Fdetect_coding_string, Sdetect_coding_string, 1, 2, 0,
      "The coding systems that may have encoded STRING, best first; with\n"
      "HIGHEST non-nil only the best.")
(lisp_object string, lisp_object highest) {
  CHECK_STRING(string);
  return detect_coding_system(SDATA(string), SCHARS(string), SBYTES(string), !NILP(highest),
                              STRING_MULTIBYTE(string), Qnil);
}

// ---------------------------------------------------------------------------
// Queries over text.

lisp_object get_translation_table(lisp_object attrs, bool encodep, int *longest) {
  if (NILP(Venable_character_translation)) {
    if (longest) *longest = 0;
    return Qnil;
  }
  lisp_object table = attr(attrs, encodep ? attr_encode_table : attr_decode_table);
  lisp_object standard =
      encodep ? Vstandard_translation_table_for_encode : Vstandard_translation_table_for_decode;
  if (NILP(table)) {
    table = standard;
  } else {
    if (SYMBOLP(table)) {
      table = Fget(table, Qtranslation_table);
    } else if (CONSP(table)) {
      table = Fcopy_sequence(table);
      for (lisp_object tail = table; CONSP(tail); tail = XCDR(tail))
        if (SYMBOLP(XCAR(tail))) XSETCAR(tail, Fget(XCAR(tail), Qtranslation_table));
    }
    if (CHAR_TABLE_P(standard)) {
      if (CONSP(table)) {
        lisp_object last = table;
        while (CONSP(XCDR(last))) last = XCDR(last);
        XSETCDR(last, list1(standard));
      } else {
        table = list2(table, standard);
      }
    }
  }
  if (longest) {
    intmax_t n = 1;
    auto consider = [&n](lisp_object t) {
      if (!CHAR_TABLE_P(t) || CHAR_TABLE_EXTRA_SLOTS(XCHAR_TABLE(t)) <= 1) return;
      lisp_object v = XCHAR_TABLE(t)->extras[1];
      if (FIXNATP(v) && XFIXNUM(v) > n) n = XFIXNUM(v);
    };
    if (CONSP(table))
      for (lisp_object tail = table; CONSP(tail); tail = XCDR(tail)) consider(XCAR(tail));
    else
      consider(table);
    *longest = int(n > 4096 ? 4096 : n);
  }
  return table;
}

bool char_encodable_p(int c, lisp_object attrs) {
  lisp_object translation = attr(attrs, attr_translation_table);
  if (!NILP(translation)) c = translate_char(translation, c);
  for (lisp_object tail = attr(attrs, attr_charset_list); CONSP(tail); tail = XCDR(tail)) {
    charset *cs = CHARSET_FROM_ID(int(XFIXNUM(XCAR(tail))));
    if (c < 0x80 && cs->ascii_compatible_p) return true;
    if (cs->unified_p || cs->method == charset_method_subset || cs->method == charset_method_superset) {
      if (encode_char(cs, c) != cs->invalid_code) return true;
      continue;
    }
    if (!CHARSET_FAST_MAP_REF(c, cs->fast_map)) continue;
    if (cs->method == charset_method_offset) {
      if (c >= cs->min_char && c <= cs->max_char) return true;
    } else if (cs->method == charset_method_map && cs->compact_codes_p &&
               CHAR_TABLE_P(CHARSET_ATTR(cs, charset_encoder))) {
      if (!NILP(CHAR_TABLE_REF(CHARSET_ATTR(cs, charset_encoder), c))) return true;
    } else if (encode_char(cs, c) != cs->invalid_code) {
      return true;
    }
  }
  return false;
}

namespace {

// The text of a region query: a string, or the current buffer's bytes from
// FROM_BYTE, kept free of the gap.  Its address is taken again after a
// charset map was loaded, since loading may move text.
struct query_text {
  lisp_object string;  // nil for the buffer
  intptr_t from, from_byte, nbytes;
  const unsigned char *base() const { return STRINGP(string) ? SDATA(string) : BYTE_POS_ADDR(from_byte); }
};

// Sets *TEXT for START END; false when the text needs no check (unibyte or ASCII only).
bool region_query_text(lisp_object start, lisp_object end, query_text *text) {
  if (STRINGP(start)) {
    *text = {start, 0, 0, SBYTES(start)};
    return STRING_MULTIBYTE(start) && SCHARS(start) != SBYTES(start);
  }
  intptr_t from = fix_position(start), to = fix_position(end);
  if (!(BEG <= from && from <= to && to <= Z)) args_out_of_range(start, end);
  if (!BUF_MULTIBYTE(current_buffer)) return false;
  intptr_t from_byte = CHAR_TO_BYTE(from), to_byte = CHAR_TO_BYTE(to);
  if (to - from == to_byte - from_byte) return false;
  if (from < GPT && GPT < to) {
    if (GPT - from < to - GPT)
      move_gap_both(from, from_byte);
    else
      move_gap_both(to, to_byte);
  }
  *text = {Qnil, from, from_byte, to_byte - from_byte};
  return true;
}

// Calls VISIT (character, position) for each non-ASCII character of TEXT,
// skipping the ASCII head and tail by bytes.
template <typename Visit>
void walk_non_ascii(const query_text &text, Visit visit) {
  const unsigned char *p = text.base();
  intptr_t head = 0, tail = text.nbytes;
  while (head < tail && p[head] < 0x80) head++;
  while (tail > head && p[tail - 1] < 0x80) tail--;
  intptr_t pos = text.from + head;
  for (intptr_t i = head; i < tail;) {
    int len;
    int c = string_char_and_length(text.base() + i, &len);
    if (c >= 0x80) {
      charset_map_loaded = false;
      visit(c, pos);
    }
    i += len;
    pos++;
  }
}

}  // namespace

DEFUN("find-coding-systems-region-internal", Ffind_coding_systems_region_internal,
      Sfind_coding_systems_region_internal, 2, 3, 0,
      "The base coding systems that can encode the text from START to END (or\n"
      "the string START), excluding those in EXCLUDE, then `raw-text' and\n"
      "`no-conversion'; t when the text needs no encoding.")
(lisp_object start, lisp_object end, lisp_object exclude) {
  query_text text;
  if (!region_query_text(start, end, &text)) return Qt;
  lisp_object candidates = Qnil;
  for (lisp_object tail = Vcoding_system_list; CONSP(tail); tail = XCDR(tail)) {
    lisp_object name = XCAR(tail);
    if (!NILP(Fmemq(name, exclude))) continue;
    lisp_object spec = coding_system_spec(name);
    if (NILP(spec)) continue;
    lisp_object attrs = AREF(spec, 0);
    if (!EQ(attr(attrs, attr_name), name)) continue;
    ASET(attrs, attr_translation_table, get_translation_table(attrs, true, nullptr));
    candidates = Fcons(attrs, candidates);
  }
  lisp_object seen = Fmake_char_table(Qnil, Qnil);
  walk_non_ascii(text, [&](int c, intptr_t) {
    if (!NILP(CHAR_TABLE_REF(seen, c))) return;
    CHAR_TABLE_SET(seen, c, Qt);
    lisp_object prev = Qnil;
    for (lisp_object tail = candidates; CONSP(tail); tail = XCDR(tail)) {
      if (char_encodable_p(c, XCAR(tail))) {
        prev = tail;
      } else if (NILP(prev)) {
        candidates = XCDR(tail);
      } else {
        XSETCDR(prev, XCDR(tail));
      }
    }
  });
  lisp_object names = list2(Qraw_text, Qno_conversion);
  for (lisp_object tail = candidates; CONSP(tail); tail = XCDR(tail))
    names = Fcons(attr(XCAR(tail), attr_name), names);
  return names;
}

DEFUN("check-coding-systems-region", Fcheck_coding_systems_region, Scheck_coding_systems_region, 3, 3, 0,
      "For each coding system of CODING-SYSTEM-LIST that cannot encode the text\n"
      "from START to END (or the string START), an element (CODING-SYSTEM POS...)\n"
      "of the positions it fails at; nil when all of them can.")
(lisp_object start, lisp_object end, lisp_object coding_system_list) {
  query_text text;
  if (!region_query_text(start, end, &text)) return Qnil;
  lisp_object entries = Qnil;  // (CODING-SYSTEM ATTRS . POSITIONS) in reverse order
  for (lisp_object tail = coding_system_list; CONSP(tail); tail = XCDR(tail)) {
    lisp_object spec = coding_system_spec(XCAR(tail));
    if (NILP(spec)) xsignal1(Qcoding_system_error, XCAR(tail));
    lisp_object attrs = AREF(spec, 0);
    ASET(attrs, attr_translation_table, get_translation_table(attrs, true, nullptr));
    entries = Fcons(Fcons(XCAR(tail), Fcons(attrs, Qnil)), entries);
  }
  walk_non_ascii(text, [&](int c, intptr_t pos) {
    for (lisp_object tail = entries; CONSP(tail); tail = XCDR(tail)) {
      lisp_object entry = XCDR(XCAR(tail));
      if (!char_encodable_p(c, XCAR(entry))) XSETCDR(entry, Fcons(make_fixnum(pos), XCDR(entry)));
    }
  });
  lisp_object result = Qnil;
  for (lisp_object tail = entries; CONSP(tail); tail = XCDR(tail)) {
    lisp_object positions = XCDR(XCDR(XCAR(tail)));
    if (!NILP(positions)) result = Fcons(Fcons(XCAR(XCAR(tail)), Fnreverse(positions)), result);
  }
  return result;
}

DEFUN("unencodable-char-position", Funencodable_char_position, Sunencodable_char_position, 3, 5, 0,
      "The position of the first character from START to END that CODING-SYSTEM\n"
      "cannot encode, or nil; with COUNT, a list of at most COUNT positions (0:\n"
      "all).  STRING, when given, is searched instead of the buffer.")
(lisp_object start, lisp_object end, lisp_object coding_system, lisp_object count, lisp_object string) {
  struct coding_system coding;
  setup_coding_system(Fcheck_coding_system(coding_system), &coding);
  lisp_object attrs = coding_id_attrs(coding.id);
  if (attrs_type_p(attrs, Qraw_text)) return Qnil;
  bool ascii_compatible = !NILP(attr(attrs, attr_ascii_compatible));
  lisp_object charset_list = attr(attrs, attr_charset_list);
  lisp_object translation = get_translation_table(attrs, true, nullptr);
  intptr_t from, to, from_byte, to_byte;
  if (NILP(string)) {
    validate_region(&start, &end);
    from = XFIXNUM(start), to = XFIXNUM(end);
    if (!BUF_MULTIBYTE(current_buffer)) return Qnil;
    from_byte = CHAR_TO_BYTE(from), to_byte = CHAR_TO_BYTE(to);
  } else {
    CHECK_STRING(string);
    ptrdiff_t ifrom, ito;
    validate_subarray(string, start, end, SCHARS(string), &ifrom, &ito);
    if (!STRING_MULTIBYTE(string)) return Qnil;
    from = ifrom, to = ito;
    from_byte = string_char_to_byte(string, from), to_byte = string_char_to_byte(string, to);
  }
  if (ascii_compatible && to - from == to_byte - from_byte) return Qnil;
  intmax_t n = 1;
  if (!NILP(count)) {
    CHECK_FIXNAT(count);
    n = XFIXNUM(count);
  }
  lisp_object positions = Qnil;
  intptr_t pos = from, pos_byte = from_byte;
  while (pos < to) {
    // The address is taken afresh each time: a charset map load may move text.
    const unsigned char *p = NILP(string) ? BYTE_POS_ADDR(pos_byte) : SDATA(string) + pos_byte;
    int len;
    int c = string_char_and_length(p, &len);
    if (!(c < 0x80 && ascii_compatible)) {
      int tc = NILP(translation) ? c : translate_char(translation, c);
      if (!char_charset(tc, charset_list, nullptr)) {
        positions = Fcons(make_fixnum(pos), positions);
        if (--n == 0) break;
      }
    }
    pos++;
    pos_byte += len;
  }
  return NILP(count) ? CAR_SAFE(positions) : Fnreverse(positions);
}

namespace {

// Without case folding; the match data stay as they are.
bool pattern_matches(lisp_object regexp, lisp_object string) {
  return fast_string_match_internal(regexp, string, Qnil) >= 0;
}

}  // namespace

DEFUN("find-operation-coding-system", Ffind_operation_coding_system, Sfind_operation_coding_system, 1, MANY, 0,
      "The coding systems (DECODING . ENCODING) the alists choose for OPERATION\n"
      "called with ARGUMENTS, or nil.")
(ptrdiff_t nargs, lisp_object *args) {
  if (nargs < 2) error("Too few arguments");
  lisp_object operation = args[0];
  lisp_object idx = SYMBOLP(operation) ? Fget(operation, Qtarget_idx) : Qnil;
  if (!FIXNATP(idx)) error("Invalid first argument");
  intmax_t i = XFIXNUM(idx);
  if (nargs < i + 2) error("Too few arguments for operation `%s'", SSDATA(SYMBOL_NAME(operation)));
  lisp_object target = args[i + 1];
  bool file_op = EQ(operation, Qinsert_file_contents) || EQ(operation, Qwrite_region);
  bool network_op = EQ(operation, Qopen_network_stream);
  if (!(STRINGP(target) ||
        (EQ(operation, Qinsert_file_contents) && CONSP(target) && STRINGP(XCAR(target)) && BUFFERP(XCDR(target))) ||
        (network_op && (FIXNUMP(target) || EQ(target, Qt)))))
    error("Invalid argument %ld of operation `%s'", long(i + 1), SSDATA(SYMBOL_NAME(operation)));
  if (CONSP(target)) target = XCAR(target);
  lisp_object alist = file_op      ? Vfile_coding_system_alist
                      : network_op ? Vnetwork_coding_system_alist
                                   : Vprocess_coding_system_alist;
  for (lisp_object tail = alist; CONSP(tail); tail = XCDR(tail)) {
    lisp_object elt = XCAR(tail);
    if (!CONSP(elt)) continue;
    lisp_object pattern = XCAR(elt);
    bool match = STRINGP(target) ? STRINGP(pattern) && pattern_matches(pattern, target)
                                 : FIXNUMP(target) && EQ(pattern, target);
    if (!match) continue;
    lisp_object val = XCDR(elt);
    if (CONSP(val)) return val;
    if (!SYMBOLP(val)) return Qnil;
    if (!NILP(Fcoding_system_p(val))) return Fcons(val, val);
    if (!NILP(Ffboundp(val))) {
      lisp_object call[] = {val, Flist(nargs, args)};
      lisp_object r = Ffuncall(2, call);
      if (CONSP(r)) return r;
      if (SYMBOLP(r) && !NILP(Fcoding_system_p(r))) return Fcons(r, r);
    }
    return Qnil;
  }
  return Qnil;
}

namespace {

// The attributes of the coding system named by VAR (a shift-jis or big5 name).
lisp_object char_coding_attrs(lisp_object name) { return coding_id_attrs(check_coding_system_get_id(name)); }

charset *nth_charset(lisp_object ids, int n) { return CHARSET_FROM_ID(int(XFIXNUM(Fnth(make_fixnum(n), ids)))); }

lisp_object decode_in_charset(charset *cs, uint32_t code, intmax_t original) {
  int c = DECODE_CHAR(cs, code);
  if (c < 0) error("Invalid code: %ld", long(original));
  return make_fixnum(c);
}

}  // namespace

DEFUN("decode-sjis-char", Fdecode_sjis_char, Sdecode_sjis_char, 1, 1, 0,
      "The character of the Shift-JIS code CODE.")
(lisp_object code) {
  CHECK_FIXNAT(code);
  intmax_t ch = XFIXNUM(code);
  lisp_object attrs = char_coding_attrs(Vsjis_coding_system);
  if (ch < 0x80 && !NILP(attr(attrs, attr_ascii_compatible))) return code;
  lisp_object ids = attr(attrs, attr_charset_list);
  if (ch <= 0x7F) return decode_in_charset(nth_charset(ids, 0), uint32_t(ch), ch);
  // One-byte kana are 0xA1-0xDF, as the decoder reads them.
  if (ch >= 0xA1 && ch <= 0xDF) return decode_in_charset(nth_charset(ids, 1), uint32_t(ch - 0x80), ch);
  intmax_t s1 = ch >> 8, s2 = ch & 0xFF;
  if (!((s1 >= 0x81 && s1 <= 0x9F) || (s1 >= 0xE0 && s1 <= 0xEF)) || s2 < 0x40 || s2 == 0x7F || s2 > 0xFC)
    error("Invalid code: %ld", long(ch));
  intmax_t j1, j2;
  if (s2 >= 0x9F) {
    j1 = 2 * s1 - (s1 >= 0xE0 ? 0x160 : 0xE0);
    j2 = s2 - 0x7E;
  } else {
    j1 = 2 * s1 - (s1 >= 0xE0 ? 0x161 : 0xE1);
    j2 = s2 - (s2 >= 0x7F ? 0x20 : 0x1F);
  }
  return decode_in_charset(nth_charset(ids, 2), uint32_t((j1 << 8) | j2), ch);
}

DEFUN("encode-sjis-char", Fencode_sjis_char, Sencode_sjis_char, 1, 1, 0,
      "The Shift-JIS code of the character CH.")
(lisp_object ch) {
  CHECK_CHARACTER(ch);
  int c = int(XFIXNUM(ch));
  lisp_object attrs = char_coding_attrs(Vsjis_coding_system);
  if (c < 0x80 && !NILP(attr(attrs, attr_ascii_compatible))) return ch;
  lisp_object ids = attr(attrs, attr_charset_list);
  uint32_t code;
  charset *cs = char_charset(c, ids, &code);
  if (!cs || code == cs->invalid_code) error("Can't encode by shift_jis encoding: %c", c);
  // A one-byte code is the roman code itself, or a kana code with its high bit.
  if (cs == nth_charset(ids, 0)) return make_fixnum(code);
  if (cs == nth_charset(ids, 1)) return make_fixnum(code | 0x80);
  uint32_t j1 = code >> 8, j2 = code & 0xFF, s1, s2;
  if (j1 & 1) {
    s1 = j1 / 2 + (j1 < 0x5F ? 0x71 : 0xB1);
    s2 = j2 + (j2 >= 0x60 ? 0x20 : 0x1F);
  } else {
    s1 = j1 / 2 + (j1 < 0x5F ? 0x70 : 0xB0);
    s2 = j2 + 0x7E;
  }
  return make_fixnum((s1 << 8) | s2);
}

DEFUN("decode-big5-char", Fdecode_big5_char, Sdecode_big5_char, 1, 1, 0,
      "The character of the Big5 code CODE.")
(lisp_object code) {
  CHECK_FIXNAT(code);
  intmax_t ch = XFIXNUM(code);
  lisp_object attrs = char_coding_attrs(Vbig5_coding_system);
  if (ch < 0x80 && !NILP(attr(attrs, attr_ascii_compatible))) return code;
  lisp_object ids = attr(attrs, attr_charset_list);
  if (ch <= 0x7F) return decode_in_charset(nth_charset(ids, 0), uint32_t(ch), ch);
  intmax_t b1 = ch >> 8, b2 = ch & 0xFF;
  if (b1 < 0xA1 || b1 > 0xFE || !((b2 >= 0x40 && b2 <= 0x7E) || (b2 >= 0xA1 && b2 <= 0xFE)))
    error("Invalid code: %ld", long(ch));
  return decode_in_charset(nth_charset(ids, 1), uint32_t(ch), ch);
}

DEFUN("encode-big5-char", Fencode_big5_char, Sencode_big5_char, 1, 1, 0,
      "The Big5 code of the character CH.")
(lisp_object ch) {
  CHECK_CHARACTER(ch);
  int c = int(XFIXNUM(ch));
  lisp_object attrs = char_coding_attrs(Vbig5_coding_system);
  if (c < 0x80 && !NILP(attr(attrs, attr_ascii_compatible))) return ch;
  uint32_t code;
  charset *cs = char_charset(c, attr(attrs, attr_charset_list), &code);
  if (!cs || code == cs->invalid_code) error("Can't encode by Big5 encoding: %c", c);
  return make_fixnum(code);
}

const unsigned char *get_char_bytes(int c, int *len) {
  struct entry {
    int c = -1;
    int len = 0;
    unsigned char bytes[MAX_MULTIBYTE_LENGTH];
  };
  static entry cache[2];
  static int last;
  for (int i : {last, 1 - last})
    if (cache[i].c == c) {
      last = i;
      *len = cache[i].len;
      return cache[i].bytes;
    }
  last = 1 - last;
  cache[last].c = c;
  cache[last].len = char_string(unsigned(c), cache[last].bytes);
  *len = cache[last].len;
  return cache[last].bytes;
}

// ---------------------------------------------------------------------------
// Conversion drivers: a set-up record with a source and a destination runs
// its codec block by block through `charbuf'.

namespace {

constexpr int no_byte = INT_MIN;  // read_byte: the source is used up
constexpr intptr_t charbuf_max = 16384;
// The pending entries of an open composition and a decoder's reserve.
constexpr int composition_carry_room = int(sizeof(composition_status::pending) / sizeof(int)) + 16;

void record_conversion_result(coding_system *coding, coding_result_code result) {
  coding->result = result;
  if (result == result_insufficient_source)
    Vlast_code_conversion_error = Qinsufficient_source;
  else if (result == result_invalid_source)
    Vlast_code_conversion_error = Qinvalid_source;
  else if (result == result_interrupted)
    Vlast_code_conversion_error = Qinterrupted;
}

// Whether the decoder must keep a CR with the unit after it.
bool eol_dos_p(const coding_system *coding) {
  return !inhibit_eol_conversion && EQ(coding_id_eol_type(coding->id), Qdos);
}

// One byte of the source for a decoder: a raw-byte pair of a multibyte
// source gives its byte, any other character its code negated.
int read_multibyte_source_byte(coding_system *coding, const unsigned char *&p, const unsigned char *end, int c);

[[gnu::always_inline]] inline int read_byte(coding_system *coding, const unsigned char *&p,
                                            const unsigned char *end) {
  if (p >= end) return no_byte;
  int c = *p++;
  if (!coding->source_multibyte || c < 0x80) return c;
  return read_multibyte_source_byte(coding, p, end, c);
}

int read_multibyte_source_byte(coding_system *coding, const unsigned char *&p, const unsigned char *end, int c) {
  if (c < 0xC2 && p < end) return ((c & 1) << 6) | *p++;
  int len;
  c = string_char_and_length(p - 1, &len);
  p += len - 1;
  record_conversion_result(coding, result_invalid_source);
  return -c;
}

// One output byte for an encoder, a raw-byte pair in a multibyte destination.
[[gnu::always_inline]] inline unsigned char *emit_byte(unsigned char *dst, int b, bool multibyte) {
  if (multibyte && b >= 0x80) {
    *dst++ = 0xC0 | ((b >> 6) & 1);
    *dst++ = 0x80 | (b & 0x3F);
  } else {
    *dst++ = b;
  }
  return dst;
}

inline bool continuation_p(int c) { return c >= 0x80 && c < 0xC0; }

}  // namespace

void coding_set_destination(coding_system *coding) {
  if (!BUFFERP(coding->destination_object)) return;
  buffer *b = XBUFFER(coding->destination_object);
  unsigned char *gap_end = BUF_BEG_ADDR(b) + BUF_GPT_BYTE(b) - BEG_BYTE + BUF_GAP_SIZE(b);
  // The destination lies before the gap or at its start.
  coding->destination_data = BUF_BEG_ADDR(b) + coding->destination_pos_byte - BEG_BYTE;
  if (BUFFERP(coding->source_object) && coding->source_pos < 0)
    coding->destination_bytes =
        gap_end - (coding->source_bytes - coding->consumed_bytes) - coding->destination_data;
  else
    coding->destination_bytes = gap_end - coding->destination_data;
}

intptr_t coding_change_destination(coding_system *coding) {
  uintptr_t old = uintptr_t(coding->destination_data);
  coding_set_destination(coding);
  return intptr_t(uintptr_t(coding->destination_data) - old);
}

unsigned char *alloc_destination(coding_system *coding, intptr_t nbytes, unsigned char *dst) {
  intptr_t offset = dst - coding->destination_data;
  if (nbytes < 0) memory_full(SIZE_MAX);
  if (BUFFERP(coding->destination_object)) {
    // The unconsumed source at the gap's end is counted as text for the
    // growth, so that it stays at the end of the larger gap.
    intptr_t tail = BUFFERP(coding->source_object) && coding->source_pos < 0
                        ? coding->source_bytes - coding->consumed_bytes
                        : 0;
    GAP_SIZE -= tail;
    Z += tail;
    Z_BYTE += tail;
    ZV += tail;
    ZV_BYTE += tail;
    make_gap(nbytes);
    GAP_SIZE += tail;
    Z -= tail;
    Z_BYTE -= tail;
    ZV -= tail;
    ZV_BYTE -= tail;
    coding_set_source(coding);
    coding_set_destination(coding);
  } else {
    intptr_t size;
    if (nbytes < coding->destination_bytes / 2) nbytes = coding->destination_bytes / 2;  // geometric growth
    if (__builtin_add_overflow(coding->destination_bytes, nbytes, &size) || size > PTRDIFF_MAX / 2)
      string_overflow();
    coding->destination_data = static_cast<unsigned char *>(xrealloc(coding->destination_data, size_t(size)));
    coding->destination_bytes = size;
  }
  return coding->destination_data + offset;
}

namespace {

// The translation of C by TABLE: a character, a vector, a list of
// (FROM . TO) pairs, or nil.
lisp_object translation_of(lisp_object table, int c) {
  if (CHAR_TABLE_P(table)) {
    lisp_object v = CHAR_TABLE_REF(table, c);
    return CHARACTERP(v) || VECTORP(v) || CONSP(v) ? v : Qnil;
  }
  lisp_object result = Qnil;
  for (; CONSP(table); table = XCDR(table)) {
    if (!CHAR_TABLE_P(XCAR(table))) continue;
    lisp_object v = CHAR_TABLE_REF(XCAR(table), c);
    if (CHARACTERP(v)) {
      c = int(XFIXNUM(v));
      result = v;
    } else if (VECTORP(v) || CONSP(v)) {
      return v;
    }
  }
  return result;
}

int vector_char(lisp_object v, intptr_t i) {
  lisp_object e = AREF(v, i);
  return CHARACTERP(e) ? int(XFIXNUM(e)) : 0xFFFD;
}

}  // namespace

lisp_object get_translation(lisp_object val, const int *buf, const int *buf_end, int *nchars) {
  *nchars = 1;
  if (CHARACTERP(val) || VECTORP(val)) return val;
  for (; CONSP(val); val = XCDR(val)) {
    lisp_object pair = XCAR(val);
    if (!CONSP(pair) || !VECTORP(XCAR(pair))) continue;
    lisp_object from = XCAR(pair);
    intptr_t len = ASIZE(from);
    if (len == 0) continue;  // matches nothing: it would cover no element
    intptr_t i = 0;
    for (; i < len; i++) {
      if (buf + i >= buf_end) return Qt;
      if (buf[i] != vector_char(from, i)) break;
    }
    if (i == len) {
      *nchars = int(len);
      return XCDR(pair);
    }
  }
  return Qnil;
}

namespace {

// Where produce_chars must stop writing.
unsigned char *destination_end(coding_system *coding) {
  if (EQ(coding->source_object, coding->destination_object) && BUFFERP(coding->source_object)) {
    coding_set_source(coding);
    return const_cast<unsigned char *>(coding->source_data) + coding->consumed_bytes;
  }
  return coding->destination_data + coding->destination_bytes;
}

bool decoding_in_place(const coding_system *coding) {
  return BUFFERP(coding->source_object) && EQ(coding->source_object, coding->destination_object) &&
         coding->source_pos < 0;
}

// Characters of charbuf through TABLE into the destination; the number of
// elements left for the next call.
int produce_from_charbuf(coding_system *coding, lisp_object table, bool last_block, intptr_t *chars) {
  bool multibyte = coding->destination_multibyte;
  unsigned char *dst = coding->destination_data + coding->produced_bytes;
  unsigned char *dst_end = destination_end(coding);
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  intptr_t produced = 0;
  if (NILP(table) && multibyte) {
    // Without translation every element is one character.
    while (buf < buf_end) {
      if (dst_end - dst < MAX_MULTIBYTE_LENGTH) {
        dst = alloc_destination(coding, 5 * (buf_end - buf) + 16, dst);
        dst_end = destination_end(coding);
      }
      int c = *buf;
      if (c < 0) {
        buf += -c;
        continue;
      }
      buf++;
      if (c < 0x80)
        *dst++ = c;
      else
        dst += CHAR_STRING(c, dst);
      produced++;
    }
  }
  while (buf < buf_end) {
    int c = *buf;
    if (c < 0) {  // an annotation
      buf += -c;
      continue;
    }
    int covered = 1;
    lisp_object seq = Qnil;  // a vector of characters replacing c
    if (!NILP(table)) {
      lisp_object val = translation_of(table, c);
      if (!NILP(val)) {
        lisp_object t = CONSP(val) ? get_translation(val, buf, buf_end, &covered) : val;
        if (EQ(t, Qt)) {
          if (!last_block) break;  // the next block decides
          covered = 1;
        } else if (CHARACTERP(t)) {
          c = int(XFIXNUM(t));
        } else if (VECTORP(t)) {
          seq = t;
        } else {
          covered = 1;
        }
      }
    }
    intptr_t n = VECTORP(seq) ? ASIZE(seq) : 1;
    if (dst_end - dst < 5 * n) {
      intptr_t want;
      if (__builtin_mul_overflow(n, intptr_t(5), &want) || __builtin_add_overflow(want, buf_end - buf, &want))
        memory_full(SIZE_MAX);
      dst = alloc_destination(coding, want, dst);
      dst_end = destination_end(coding);
    }
    for (intptr_t i = 0; i < n; i++) {
      int ch = VECTORP(seq) ? vector_char(seq, i) : c;
      if (!multibyte && CHAR_BYTE8_P(ch))
        *dst++ = CHAR_TO_BYTE8(ch);
      else if (!multibyte)
        *dst++ = ch & 0xFF;
      else
        dst += CHAR_STRING(ch, dst);
      produced++;
    }
    buf += covered;
  }
  intptr_t bytes = dst - (coding->destination_data + coding->produced_bytes);
  coding->produced_bytes += bytes;
  *chars = produced;
  return int(buf_end - buf);
}

// The source bytes themselves into the destination (the raw-text decoder).
void produce_direct(coding_system *coding, intptr_t *chars) {
  bool in_place = decoding_in_place(coding);
  coding_set_source(coding);
  const unsigned char *src = coding->source_data, *src_end = src + coding->consumed_bytes;
  unsigned char *dst = coding->destination_data + coding->produced_bytes;
  unsigned char *dst_end = coding->destination_data + coding->destination_bytes;
  intptr_t produced = 0;
  // Growth in place keeps the bytes from the read position at the gap's end.
  auto grow = [&](intptr_t want) {
    intptr_t read = src - coding->source_data, saved = coding->consumed_bytes;
    coding->consumed_bytes = read;
    dst = alloc_destination(coding, want, dst);
    coding->consumed_bytes = saved;
    src = coding->source_data + read;
    src_end = coding->source_data + saved;
    dst_end = coding->destination_data + coding->destination_bytes;
  };
  if (coding->source_multibyte && !coding->destination_multibyte) {
    while (src < src_end) {
      int c = *src;
      int len = BYTES_BY_CHAR_HEAD(c);
      if (c >= 0x80) {
        if (c < 0xC2) {
          c = ((c & 1) << 6) | src[1];
        } else {
          c = string_char_and_length(src, &len);
          record_conversion_result(coding, result_invalid_source);
          c = -c & 0xFF;
        }
      }
      src += len;
      if (in_place) dst_end = const_cast<unsigned char *>(src);
      if (dst >= dst_end) grow(src_end - src + 1);
      *dst++ = c;
      produced++;
    }
  } else if (!coding->source_multibyte && coding->destination_multibyte) {
    while (src < src_end) {
      // A run of ASCII bytes is one byte per character either way: moved
      // whole.  In place the output never passes the read position.
      const unsigned char *run = src;
      for (uint64_t w; src_end - run >= 8; run += 8) {
        std::memcpy(&w, run, 8);
        if (w & 0x8080808080808080u) break;
      }
      while (run < src_end && *run < 0x80) run++;
      if (intptr_t k = run - src; k > 0) {
        if (!in_place && dst_end - dst < k) grow(src_end - src + 2);
        std::memmove(dst, src, size_t(k));
        dst += k;
        src = run;
        produced += k;
        if (src == src_end) break;
      }
      int c = *src++;
      if (in_place) dst_end = const_cast<unsigned char *>(src);
      if (dst_end - dst < 2) grow(in_place ? (src_end - src) / 2 + 2 : src_end - src + 2);
      dst = emit_byte(dst, c, true);
      produced++;
    }
  } else {
    intptr_t n = src_end - src;
    if (!in_place && n > dst_end - dst) {
      grow(n - (dst_end - dst));
    }
    std::memmove(dst, src, size_t(n));
    dst += n;
    produced = coding->destination_multibyte ? coding->consumed_chars : n;
  }
  coding->produced_bytes = dst - coding->destination_data;
  *chars = produced;
}

}  // namespace

intptr_t produce_chars(coding_system *coding, lisp_object translation_table, bool last_block) {
  intptr_t chars = 0, bytes_before = coding->produced_bytes;
  int left = 0;
  if (!coding->direct_source)
    left = produce_from_charbuf(coding, translation_table, last_block, &chars);
  else
    produce_direct(coding, &chars);
  coding->produced_chars += chars;
  intptr_t bytes = coding->produced_bytes - bytes_before;
  if (BUFFERP(coding->destination_object) && bytes > 0)
    insert_from_gap(chars, bytes, false, coding->before_markers);
  return left;
}

namespace {

// Charset runs for the current buffer DST, put a batch at a time; a batch
// the bulk step declines gets one put-text-property per run.
struct charset_run_batch {
  lisp_object dst;
  text_run runs[256];
  int n = 0;

  void add(intptr_t start, intptr_t end, lisp_object name) {
    if (n == int(std::size(runs))) flush();
    runs[n++] = {start, end, name};
  }
  void flush() {
    if (n > 0 && !put_text_property_runs(Qcharset, runs, n))
      for (int r = 0; r < n; r++)
        Fput_text_property(make_fixnum(runs[r].start), make_fixnum(runs[r].end), Qcharset, runs[r].value, dst);
    n = 0;
  }
};

// Compositions and charset properties for the annotations in charbuf,
// from the character position POS of the destination buffer.
void produce_annotations(coding_system *coding, intptr_t pos) {
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  lisp_object dst = coding->destination_object;
  bool batched = BUFFERP(dst) && XBUFFER(dst) == current_buffer;
  charset_run_batch batch{dst};
  while (buf < buf_end) {
    int c = *buf;
    if (c >= 0) {
      pos++;
      buf++;
      continue;
    }
    int len = -c;
    if (len >= 5 && buf[1] == 1) {
      int nchars = buf[2], method = buf[4];
      lisp_object components = Qnil;
      if (method != 0) {
        int k = len - 5;
        bool rule = false;
        int n = 0;
        for (int i = 0; i < k && buf[5 + i] != -1; i++) {
          if (buf[5 + i] == -2) {
            rule = true;
            i++;
          }
          n++;
        }
        if (rule) {
          components = make_nil_vector(n);
          int j = 0;
          for (int i = 0; i < k && buf[5 + i] != -1 && j < n; i++) {
            if (buf[5 + i] == -2 && i + 1 < k)
              ASET(components, j++, make_fixnum(buf[5 + ++i] % 256));
            else
              ASET(components, j++, make_fixnum(buf[5 + i]));
          }
        } else {
          unsigned char text[64 * MAX_MULTIBYTE_LENGTH];
          int m = n < 64 ? n : 64, bytes = 0;
          for (int i = 0; i < m; i++) bytes += CHAR_STRING(buf[5 + i], text + bytes);
          components = make_multibyte_string(reinterpret_cast<const char *>(text), m, bytes);
        }
      }
      batch.flush();  // the runs before it go first, as one call each would
      compose_text(pos, pos + nchars, components, Qnil, dst);
    } else if (len >= 4 && buf[1] == 3) {
      int nchars = buf[2], id = buf[3];
      if (id >= 0 && id < charset_table_used) {
        if (batched)
          batch.add(pos - nchars, pos, CHARSET_NAME(CHARSET_FROM_ID(id)));
        else
          Fput_text_property(make_fixnum(pos - nchars), make_fixnum(pos), Qcharset,
                             CHARSET_NAME(CHARSET_FROM_ID(id)), dst);
      }
    }
    buf += len > 0 ? len : 1;
  }
  batch.flush();
}

// Line ends of the text just decoded, by the end-of-line type.
void decode_eol(coding_system *coding) {
  if (inhibit_eol_conversion) return;
  lisp_object eol_type = coding_id_eol_type(coding->id);
  if (EQ(eol_type, Qunix)) return;
  bool to_buffer = BUFFERP(coding->destination_object);
  unsigned char *start = to_buffer ? BEG_ADDR() + coding->destination_pos_byte - BEG_BYTE
                                   : coding->destination_data;
  // A buffer's new text lies just before its gap, in one piece.
  if (to_buffer && coding->destination_pos_byte + coding->produced_bytes != GPT_BYTE)
    move_gap_both(coding->destination_pos + coding->produced_chars,
                  coding->destination_pos_byte + coding->produced_bytes);
  if (to_buffer) start = BEG_ADDR() + coding->destination_pos_byte - BEG_BYTE;
  unsigned char *end = start + coding->produced_bytes;
  if (VECTORP(eol_type)) {
    int seen = 0;
    for (unsigned char *p = start; p < end; p++) {
      if (*p == '\n') {
        seen |= eol_seen_lf;
      } else if (*p == '\r') {
        if (p + 1 < end && p[1] == '\n') {
          seen |= eol_seen_crlf;
          p++;
        } else {
          seen |= eol_seen_cr;
        }
      }
    }
    if (seen == (eol_seen_cr | eol_seen_crlf))
      seen = eol_seen_crlf;
    else if (seen != eol_seen_lf && seen != eol_seen_cr && seen != eol_seen_crlf && seen != 0)
      seen = eol_seen_lf;
    if (seen == 0) return;
    eol_type = adjust_coding_eol_type(coding, seen);
  }
  if (EQ(eol_type, Qmac)) {
    for (unsigned char *p = start; p < end; p++)
      if (*p == '\r') *p = '\n';
  } else if (EQ(eol_type, Qdos) && to_buffer) {
    bool multibyte = BUF_MULTIBYTE(current_buffer);
    intptr_t pos = coding->destination_pos, pos_byte = coding->destination_pos_byte;
    intptr_t end_byte = pos_byte + coding->produced_bytes, deleted = 0;
    while (pos_byte < end_byte) {
      int b = FETCH_BYTE(pos_byte);
      if (b == '\r' && pos_byte + 1 < end_byte && FETCH_BYTE(pos_byte + 1) == '\n') {
        del_range_2(pos, pos_byte, pos + 1, pos_byte + 1, false);
        end_byte--;
        deleted++;
      }
      pos_byte += multibyte ? BYTES_BY_CHAR_HEAD(b) : 1;
      pos++;
    }
    coding->produced_bytes -= deleted;
    coding->produced_chars -= deleted;
  }
}

void restore_undo_list(lisp_object arg) {
  lisp_object b = XCDR(arg);
  if (BUFFERP(b) && BUFFER_LIVE_P(XBUFFER(b))) BVAR(XBUFFER(b), undo_list) = XCAR(arg);
}

// The charbuf of one driver call, on the stack up to 16 KiB.
#define ALLOC_CHARBUF(coding, n)                                                       \
  do {                                                                                 \
    intptr_t size_ = (n) < charbuf_max - 16 ? (n) + 16 : charbuf_max;                  \
    size_t bytes_ = size_t(size_) * sizeof(int);                                       \
    (coding)->charbuf = static_cast<int *>(bytes_ <= MAX_ALLOCA ? alloca(bytes_) : record_xmalloc(bytes_)); \
    (coding)->charbuf_size = int(size_);                                               \
  } while (false)

// The unconsumed tail at the end of the text, as characters.
void produce_tail(coding_system *coding) {
  coding->direct_source = 0;
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  while (src < end) {
    int n = 0;
    while (src < end && n < coding->charbuf_size) {
      int c = *src++;
      if (coding->source_multibyte && (c == 0xC0 || c == 0xC1) && src < end)
        c = BYTE8_TO_CHAR(((c & 1) << 6) | *src++);
      else if (c >= 0x80)
        c = BYTE8_TO_CHAR(c);
      coding->charbuf[n++] = c;
    }
    coding->charbuf_used = n;
    intptr_t read = src - coding->source_data;
    coding->consumed_bytes = read;
    produce_chars(coding, Qnil, true);
    coding_set_source(coding);
    src = coding->source_data + read;
    end = coding->source_data + coding->source_bytes;
  }
}

}  // namespace

void coding_restore_undo_list(lisp_object arg) { restore_undo_list(arg); }

void decode_coding(coding_system *coding) {
  ptrdiff_t count = specpdl_depth();
  lisp_object dst = coding->destination_object;
  if (BUFFERP(dst)) {
    set_buffer_internal_1(XBUFFER(dst));
    coding->destination_multibyte = BUF_MULTIBYTE(current_buffer);
    if (GPT != PT) move_gap_both(PT, PT_BYTE);
    if (MODIFF <= current_buffer->text->save_modiff) record_first_change();
    record_unwind_protect(restore_undo_list, Fcons(BVAR(current_buffer, undo_list), dst));
    BVAR(current_buffer, undo_list) = Qt;
  }
  coding->consumed_bytes = coding->consumed_chars = coding->produced_bytes = coding->produced_chars = 0;
  coding->direct_source = 0;
  coding->result = result_success;
  // An open composition carried from the last block comes back whole, however
  // small this block is.
  bool carries_composition = coding->decoder == decode_coding_iso_2022 || coding->decoder == decode_coding_rerid_vomb;
  ALLOC_CHARBUF(coding, coding->source_bytes + (carries_composition ? composition_carry_room : 0));
  if (coding->decoder == decode_coding_ccl)
    coding->spec.ccl = record_ccl_spec(AREF(coding_id_attrs(coding->id), attr_ccl_decoder));
  lisp_object table = get_translation_table(coding_id_attrs(coding->id), false, nullptr);

  int left = 0;
  for (;;) {
    intptr_t pos = coding->destination_pos + coding->produced_chars;
    intptr_t consumed_before = coding->consumed_bytes, produced_before = coding->produced_bytes;
    coding_set_source(coding);
    coding->has_annotations = 0;
    coding->charbuf_used = left;
    coding->decoder(coding);
    coding_set_destination(coding);
    int used = coding->charbuf_used;
    left = int(produce_chars(coding, table, false));
    if (coding->has_annotations && !NILP(coding->destination_object)) {
      coding->charbuf_used = used - left;
      produce_annotations(coding, pos);
    }
    if (left > 0) std::memmove(coding->charbuf, coding->charbuf + used - left, size_t(left) * sizeof(int));
    bool again = coding->result == result_insufficient_destination ||
                 (coding->consumed_bytes < coding->source_bytes &&
                  (coding->result == result_success || coding->result == result_invalid_source));
    // A call that moved nothing would move nothing again.
    if (!again || (coding->consumed_bytes == consumed_before && coding->produced_bytes == produced_before &&
                   used == left))
      break;
  }
  if (left > 0) {
    coding_set_destination(coding);
    coding->charbuf_used = left;
    produce_chars(coding, table, true);
  }
  coding->carryover_bytes = 0;
  if (coding->consumed_bytes < coding->source_bytes) {
    coding_set_source(coding);
    coding_set_destination(coding);
    if (coding->mode & last_block) {
      produce_tail(coding);
    } else {
      intptr_t n = coding->source_bytes - coding->consumed_bytes;
      if (n > intptr_t(sizeof coding->carryover)) n = sizeof coding->carryover;
      std::memcpy(coding->carryover, coding->source_data + coding->consumed_bytes, size_t(n));
      coding->carryover_bytes = int(n);
    }
    coding->consumed_bytes = coding->source_bytes;
  }
  decode_eol(coding);
  unbind_to(count, Qnil);
  coding->charbuf = nullptr;
  if (BUFFERP(dst) && coding->produced_chars > 0) record_insert(coding->destination_pos, coding->produced_chars);
}

namespace {

// Characters of the source into charbuf for the encoder.
void consume_chars(coding_system *coding, lisp_object table, int max_lookup) {
  int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_size - 6;
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *src_end = coding->source_data + coding->source_bytes;
  intptr_t pos = coding->source_pos + coding->consumed_chars;
  intptr_t end_pos = coding->source_pos + coding->source_chars;
  bool multibyte = coding->source_multibyte;
  bool bytewise = coding->encoder == encode_coding_raw_text || coding->encoder == encode_coding_ccl;
  lisp_object eol_type = inhibit_eol_conversion ? Qunix : coding_id_eol_type(coding->id);
  if (VECTORP(eol_type)) eol_type = Qunix;
  bool dos = EQ(eol_type, Qdos), mac = EQ(eol_type, Qmac);
  coding->general_flags &= ~annotate_composition;
  bool annotate = !NILP(coding->source_object) && (coding->general_flags & annotate_charset);
  intptr_t stop_charset = annotate ? pos : end_pos;

  // The next character at P (P moves past it), and the source positions it takes.
  auto next_char = [&](const unsigned char *&p, int *positions) {
    int c = *p;
    if (multibyte) {
      int len;
      c = string_char_and_length(p, &len);
      p += len;
      *positions = 1;
    } else if (bytewise || c < 0x80) {
      p++;
      *positions = 1;
    } else {
      int len = multibyte_length(p, src_end, true, false);
      if (len > 1) {
        c = string_char_and_length(p, &len);
        p += len;
        *positions = len;
      } else {
        p++;
        c = BYTE8_TO_CHAR(c);
        *positions = 1;
      }
    }
    return c;
  };

  int lookahead[256];
  if (max_lookup > 256) max_lookup = 256;
  if (multibyte && NILP(table) && !annotate && !dos && !mac && !(coding->mode & selective_display)) {
    // Nothing to watch for: characters as they come.
    while (buf < buf_end && pos < end_pos) {
      int len;
      *buf++ = *src < 0x80 ? (len = 1, *src) : string_char_and_length(src, &len);
      src += len;
      pos++;
    }
  }
  while (buf < buf_end && pos < end_pos) {
    if (pos == stop_charset) {
      lisp_object prop = Fget_text_property(make_fixnum(pos), Qcharset, coding->source_object);
      lisp_object cs = NILP(prop) ? Qnil : Fgethash(prop, Vcharset_hash_table, Qnil);
      buf[0] = -4;
      buf[1] = 3;
      buf[2] = 0;
      buf[3] = VECTORP(cs) ? int(XFIXNUM(AREF(cs, 0))) : -1;
      buf += 4;
      coding->has_annotations = 1;
      lisp_object next = Fnext_single_property_change(make_fixnum(pos), Qcharset, coding->source_object,
                                                      make_fixnum(end_pos));
      stop_charset = FIXNUMP(next) ? XFIXNUM(next) : end_pos;
      if (stop_charset <= pos) stop_charset = end_pos;
      coding_set_source(coding);
      src = coding->source_data + (src - coding->source_data);
      if (buf >= buf_end) break;
    }
    const unsigned char *p = src;
    int positions;
    int c = next_char(p, &positions);
    if (c == '\r' && (coding->mode & selective_display)) c = '\n';
    if (c == '\n' && (dos || mac)) {
      if (dos) *buf++ = '\r';
      else c = '\r';
    }
    int covered = 1;
    lisp_object seq = Qnil;
    if (!NILP(table)) {
      lisp_object val = translation_of(table, c);
      if (CHARACTERP(val)) {
        c = int(XFIXNUM(val));
      } else if (!NILP(val)) {
        int n = 0;
        lookahead[n++] = c;
        for (const unsigned char *q = p; n < max_lookup && q < src_end;) {
          int ignored_positions;
          lookahead[n++] = next_char(q, &ignored_positions);
        }
        lisp_object t = CONSP(val) ? get_translation(val, lookahead, lookahead + n, &covered) : val;
        if (CHARACTERP(t)) {
          c = int(XFIXNUM(t));
        } else if (VECTORP(t)) {
          if (ASIZE(t) > buf_end - buf) break;  // the next call has the room
          seq = t;
        } else {
          covered = 1;
        }
      }
    }
    if (VECTORP(seq))
      for (intptr_t i = 0; i < ASIZE(seq); i++) *buf++ = vector_char(seq, i);
    else
      *buf++ = c;
    src = p;
    pos += positions;
    for (int i = 1; i < covered && src < src_end; i++) {
      next_char(src, &positions);
      pos += positions;
    }
  }
  coding->consumed_chars = pos - coding->source_pos;
  coding->consumed_bytes = src - coding->source_data;
  coding->charbuf_used = int(buf - coding->charbuf);
  coding->direct_source = 0;
}

}  // namespace

void encode_coding(coding_system *coding) {
  ptrdiff_t count = specpdl_depth();
  int max_lookup = 0;
  lisp_object table = coding->encoder == encode_coding_raw_text
                          ? Qnil
                          : get_translation_table(coding_id_attrs(coding->id), true, &max_lookup);
  if (BUFFERP(coding->destination_object)) {
    set_buffer_internal_1(XBUFFER(coding->destination_object));
    coding->destination_multibyte = BUF_MULTIBYTE(current_buffer);
  }
  coding->consumed_bytes = coding->consumed_chars = coding->produced_bytes = coding->produced_chars = 0;
  coding->result = result_success;
  ALLOC_CHARBUF(coding, coding->source_chars);
  if (coding->encoder == encode_coding_ccl)
    coding->spec.ccl = record_ccl_spec(AREF(coding_id_attrs(coding->id), attr_ccl_encoder));
  do {
    coding_set_source(coding);
    consume_chars(coding, table, max_lookup);
    coding_set_destination(coding);
    unsigned mode = coding->mode;
    if (coding->consumed_chars < coding->source_chars) coding->mode &= ~last_block;
    coding->encoder(coding);
    coding->mode = mode;
  } while (coding->consumed_chars < coding->source_chars);
  if (BUFFERP(coding->destination_object) && coding->produced_bytes > 0)
    insert_from_gap(coding->produced_chars, coding->produced_bytes, false, coding->before_markers);
  unbind_to(count, Qnil);
  coding->charbuf = nullptr;
}

int finish_composition(int *charbuf, composition_status *cmp) {
  int *start = charbuf - cmp->entry_count;
  int method = cmp->method;
  int added = cmp->char_count;
  // The header becomes the escape sequence that opened the composition.
  start[0] = 0x1B;
  start[1] = method == 0 ? '0' : method == 1 ? '2' : method == 2 ? '3' : '4';
  start[2] = -2;
  start[3] = 0;
  start[4] = -1;
  if (method != 0) {
    for (int *p = start + 5; p < charbuf; p++) {
      if (*p == -2 && p + 1 < charbuf) {
        int r = p[1];
        int g = (r % 256) / 12, n = (r % 256) % 12;
        if (r > 255) {
          p[0] = 0x71 + g;
          p[1] = 0x20 + n;
          added += 2;
        } else {
          int g1 = g == 10 ? 4 : g, n1 = n == 10 ? 4 : n;
          p[0] = 0x20 + 9 * g1 + n1;
          p[1] = -1;
          added += 1;
        }
        p++;
      } else if (*p == -1) {
        *p = 0x1B;
        if (p + 1 < charbuf) {
          p[1] = '0';
          p++;
        }
        added += 2;
      }
    }
  }
  cmp->state = 0;
  return added;
}

int rerid_vomb_finish_composition(int *charbuf, composition_status *cmp) {
  int *start = charbuf - cmp->entry_count;
  int added = 0;
  if (cmp->old_form && cmp->char_count > 0) {
    start[2] = cmp->char_count;
    if (cmp->method == 1 && cmp->state == 1) {
      charbuf[-2] = BYTE8_TO_CHAR(charbuf[-1] + 0xA0);
      charbuf[-1] = -1;
      added = 1;
    }
  } else {
    int bytes = start[3], chars = start[2];
    start[0] = BYTE8_TO_CHAR(0x80);
    if (cmp->method == 1) {
      start[1] = BYTE8_TO_CHAR(0xFF);
      start[2] = -3;
      start[3] = 0;
      added = 1;
    } else {
      start[1] = BYTE8_TO_CHAR(0xF2 + cmp->method);
      start[2] = BYTE8_TO_CHAR(bytes + 0xA0);
      start[3] = BYTE8_TO_CHAR(chars + 0xA0);
      start[4] = -1;
      added = 4;
    }
  }
  cmp->state = 0;
  return added;
}
// ---------------------------------------------------------------------------
// The raw-text, UTF-8 and UTF-16 codecs.

void decode_coding_raw_text(coding_system *coding) {
  coding->direct_source = 1;
  coding->consumed_chars = coding->source_chars;
  coding->consumed_bytes = coding->source_bytes;
  coding->result = result_success;
  // A CR at the end waits for the next block, which may start with its LF.
  if (coding->source_bytes > 0 && coding->source_data[coding->source_bytes - 1] == '\r' &&
      !(coding->mode & last_block) && eol_dos_p(coding)) {
    coding->consumed_chars--;
    coding->consumed_bytes--;
    record_conversion_result(coding, result_insufficient_source);
  }
}

namespace {

// Room for NEED more bytes at *DST, asking for the entries left plus NEED.
inline void ensure_room(coding_system *coding, unsigned char *&dst, unsigned char *&dst_end, intptr_t need,
                        intptr_t entries_left) {
  if (dst_end - dst >= need) return;
  // The characters of later blocks count too: growth is for the rest of the work.
  dst = alloc_destination(coding, entries_left + (coding->source_chars - coding->consumed_chars) + need, dst);
  dst_end = coding->destination_data + coding->destination_bytes;
}

void finish_encoding(coding_system *coding, unsigned char *dst, intptr_t produced_chars) {
  coding->produced_chars += produced_chars;
  coding->produced_bytes = dst - coding->destination_data;
  coding->result = result_success;
}

// C into a unibyte destination: ASCII and raw bytes as their byte, any
// other character as its internal form; the bytes written.
inline int put_char_unibyte(unsigned char *&dst, int c) {
  if (c < 0x80 || CHAR_BYTE8_P(c)) {
    *dst++ = CHAR_TO_BYTE8(c);
    return 1;
  }
  int len = CHAR_STRING(c, dst);
  dst += len;
  return len;
}

// C into a multibyte destination: ASCII and raw bytes as themselves, any
// other character as the bytes of its internal form, each a raw byte; the
// characters written.
inline int put_char_as_bytes(unsigned char *&dst, int c) {
  if (c < 0x80 || CHAR_BYTE8_P(c)) {
    dst += CHAR_STRING(c, dst);
    return 1;
  }
  unsigned char str[MAX_MULTIBYTE_LENGTH];
  int len = CHAR_STRING(c, str);
  for (int i = 0; i < len; i++) dst = emit_byte(dst, str[i], true);
  return len;
}

}  // namespace

bool encode_coding_raw_text(coding_system *coding) {
  bool src_multi = coding->source_multibyte, dst_multi = coding->destination_multibyte;
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  unsigned char *dst = coding->destination_data + coding->produced_bytes;
  unsigned char *dst_end = coding->destination_data + coding->destination_bytes;
  intptr_t produced = 0;
  if (!dst_multi && !src_multi) {
    intptr_t n = buf_end - buf;
    if (dst_end - dst < n) {
      dst = alloc_destination(coding, 2 * n, dst);
      dst_end = coding->destination_data + coding->destination_bytes;
    }
  }
  for (; buf < buf_end; buf++) {
    int c = *buf;
    if (c < 0) {  // an annotation
      buf += -c - 1;
      continue;
    }
    if (!dst_multi) {
      if (src_multi) {
        ensure_room(coding, dst, dst_end, MAX_MULTIBYTE_LENGTH, buf_end - buf);
        produced += put_char_unibyte(dst, c);
      } else {
        *dst++ = c & 0xFF;
        produced++;
      }
    } else {
      ensure_room(coding, dst, dst_end, 2 * MAX_MULTIBYTE_LENGTH, buf_end - buf);
      if (!src_multi) {
        dst = emit_byte(dst, c & 0xFF, true);
        produced++;
      } else {
        produced += put_char_as_bytes(dst, c);
      }
    }
  }
  finish_encoding(coding, dst, produced);
  return false;
}

// A decoder's block ends: the source is read up to SRC_BASE, the characters
// produced end at BUF, and a unit cut by the block's end waits for more.
static void end_decoding_block(coding_system *coding, const unsigned char *src_base, const int *buf,
                               bool insufficient) {
  coding->consumed_chars += src_base - (coding->source_data + coding->consumed_bytes);
  coding->consumed_bytes = src_base - coding->source_data;
  coding->charbuf_used = int(buf - coding->charbuf);
  if (insufficient) record_conversion_result(coding, result_insufficient_source);
}

void decode_coding_utf_8(coding_system *coding) {
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  const unsigned char *src_base = src;
  int *buf = coding->charbuf + coding->charbuf_used;
  int *buf_end = coding->charbuf + coding->charbuf_size;
  bool eol_dos = eol_dos_p(coding);
  bool fast_ascii = coding->source_multibyte && !eol_dos;
  bool insufficient = false;

  if (coding->spec.utf_8_bom != 1) {
    int c1 = read_byte(coding, src, end), c2 = no_byte, c3 = no_byte;
    if (c1 >= 0xE0 && c1 <= 0xEF) {
      c2 = read_byte(coding, src, end);
      if (continuation_p(c2)) c3 = read_byte(coding, src, end);
    }
    bool undecided = c1 == no_byte || (c1 >= 0xE0 && c1 <= 0xEF && (c2 == no_byte || (continuation_p(c2) && c3 == no_byte)));
    if (undecided) {
      if (c1 != no_byte) record_conversion_result(coding, result_insufficient_source);
      return;  // nothing consumed: the next call looks again
    }
    if (!(c1 == 0xEF && c2 == 0xBB && c3 == 0xBF)) src = src_base;
    coding->spec.utf_8_bom = 1;
  }

  for (;;) {
    src_base = src;
    if (buf >= buf_end) break;
    if (fast_ascii) {
      // Runs of ASCII copied as they are, keeping room for the general step.
      while (end - src >= 6 && buf_end - buf >= 6 && *src < 0x80) *buf++ = *src++;
      src_base = src;
      if (buf >= buf_end) break;
    }
    int c1 = read_byte(coding, src, end);
    if (c1 == no_byte) break;
    if (c1 < 0) {
      *buf++ = -c1;
      continue;
    }
    if (c1 < 0x80) {
      if (eol_dos && c1 == '\r' && src >= end) {
        insufficient = true;
        break;
      }
      *buf++ = c1;
      continue;
    }
    int c = -1, c2, c3, c4, c5;
    c2 = read_byte(coding, src, end);
    if (c2 == no_byte) goto short_unit;
    if (!continuation_p(c2)) goto invalid;
    if (c1 >= 0xC0 && c1 <= 0xDF) {
      c = ((c1 & 0x1F) << 6) | (c2 & 0x3F);
      if (c < 0x80) goto invalid;
    } else {
      c3 = read_byte(coding, src, end);
      if (c3 == no_byte) goto short_unit;
      if (!continuation_p(c3)) goto invalid;
      if (c1 >= 0xE0 && c1 <= 0xEF) {
        c = ((c1 & 0x0F) << 12) | ((c2 & 0x3F) << 6) | (c3 & 0x3F);
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) goto invalid;
      } else {
        c4 = read_byte(coding, src, end);
        if (c4 == no_byte) goto short_unit;
        if (!continuation_p(c4)) goto invalid;
        if (c1 >= 0xF0 && c1 <= 0xF7) {
          c = ((c1 & 0x07) << 18) | ((c2 & 0x3F) << 12) | ((c3 & 0x3F) << 6) | (c4 & 0x3F);
          if (c < 0x10000) goto invalid;
        } else {
          c5 = read_byte(coding, src, end);
          if (c5 == no_byte) goto short_unit;
          if (!continuation_p(c5)) goto invalid;
          if (c1 < 0xF8 || c1 > 0xFB) goto invalid;
          c = ((c1 & 0x03) << 24) | ((c2 & 0x3F) << 18) | ((c3 & 0x3F) << 12) | ((c4 & 0x3F) << 6) | (c5 & 0x3F);
          // The raw-byte codes above are no characters of the five-byte form.
          if (c < 0x200000 || c > MAX_5_BYTE_CHAR) goto invalid;
        }
      }
    }
    *buf++ = c;
    continue;
  invalid:
    src = src_base;
    c1 = read_byte(coding, src, end);
    *buf++ = c1 < 0 ? -c1 : c1 < 0x80 ? c1 : BYTE8_TO_CHAR(c1);
    continue;
  short_unit:
    insufficient = true;
    break;
  }
  end_decoding_block(coding, src_base, buf, insufficient);
}

bool encode_coding_utf_8(coding_system *coding) {
  bool multibyte = coding->destination_multibyte;
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  unsigned char *dst = coding->destination_data + coding->produced_bytes;
  unsigned char *dst_end = coding->destination_data + coding->destination_bytes;
  intptr_t produced = 0;
  int room = multibyte ? 2 * MAX_MULTIBYTE_LENGTH : MAX_MULTIBYTE_LENGTH;
  if (coding->spec.utf_8_bom != 1) {
    ensure_room(coding, dst, dst_end, 6, buf_end - buf);
    for (int b : {0xEF, 0xBB, 0xBF}) dst = emit_byte(dst, b, multibyte);
    produced += 3;
    coding->spec.utf_8_bom = 1;
  }
  for (; buf < buf_end; buf++) {
    int c = *buf;
    if (c < 0) {
      buf += -c - 1;
      continue;
    }
    ensure_room(coding, dst, dst_end, room, buf_end - buf);
    if (c < 0x80) {
      *dst++ = c;
      produced++;
    } else {
      produced += multibyte ? put_char_as_bytes(dst, c) : put_char_unibyte(dst, c);
    }
  }
  finish_encoding(coding, dst, produced);
  return false;
}

void decode_coding_utf_16(coding_system *coding) {
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  const unsigned char *src_base = src;
  int *buf = coding->charbuf + coding->charbuf_used;
  int *buf_end = coding->charbuf + coding->charbuf_size;
  auto &s = coding->spec.utf_16;
  bool eol_dos = eol_dos_p(coding);
  bool insufficient = false, exhausted = false;
  // The two bytes of a unit as characters, in their order in the source.
  auto unit_bytes = [&](int u) {
    int hi = u >> 8, lo = u & 0xFF;
    *buf++ = s.endian == 0 ? hi : lo;
    *buf++ = s.endian == 0 ? lo : hi;
  };

  if (s.bom == 2) {
    int c1 = read_byte(coding, src, end);
    int c2 = c1 == no_byte ? no_byte : read_byte(coding, src, end);
    if (c2 == no_byte) {
      if (c1 != no_byte) record_conversion_result(coding, result_insufficient_source);
      return;
    }
    int u = (c1 << 8) | c2;
    if (!((s.endian == 0 && u == 0xFEFF) || (s.endian == 1 && u == 0xFFFE))) src = src_base;
    s.bom = 1;
  } else if (s.bom == 0) {
    s.bom = 1;
  }

  for (;;) {
    src_base = src;
    if (buf_end - buf < 3) break;
    int c1 = read_byte(coding, src, end);
    if (c1 == no_byte) {
      exhausted = true;
      break;
    }
    if (c1 < 0) {
      *buf++ = -c1;
      continue;
    }
    int c2 = read_byte(coding, src, end);
    if (c2 == no_byte) {
      insufficient = exhausted = true;
      break;
    }
    if (c2 < 0) {
      *buf++ = c1 < 0x80 ? c1 : BYTE8_TO_CHAR(c1);
      *buf++ = -c2;
      continue;
    }
    int u = s.endian == 0 ? (c1 << 8) | c2 : (c2 << 8) | c1;
    if (u == '\r' && eol_dos && end - src < 2) {
      insufficient = exhausted = true;
      break;
    }
    bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
    if (s.pending_surrogate) {
      if (low) {
        *buf++ = 0x10000 + (((s.pending_surrogate - 0xD800) << 10) | (u - 0xDC00));
        s.pending_surrogate = 0;
        continue;
      }
      unit_bytes(s.pending_surrogate);
      s.pending_surrogate = 0;
    }
    if (high)
      s.pending_surrogate = u;
    else
      *buf++ = u;
  }
  // A high surrogate ending the text has no partner to wait for.
  if (exhausted && s.pending_surrogate && (coding->mode & last_block)) {
    unit_bytes(s.pending_surrogate);
    s.pending_surrogate = 0;
  }
  end_decoding_block(coding, src_base, buf, insufficient);
}

bool encode_coding_utf_16(coding_system *coding) {
  bool multibyte = coding->destination_multibyte;
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  unsigned char *dst = coding->destination_data + coding->produced_bytes;
  unsigned char *dst_end = coding->destination_data + coding->destination_bytes;
  auto &s = coding->spec.utf_16;
  intptr_t produced = 0;
  auto unit = [&](int u) {
    int first = s.endian == 0 ? u >> 8 : u & 0xFF, second = s.endian == 0 ? u & 0xFF : u >> 8;
    dst = emit_byte(dst, first, multibyte);
    dst = emit_byte(dst, second, multibyte);
    produced += 2;
  };
  if (s.bom != 1) {
    ensure_room(coding, dst, dst_end, 8, buf_end - buf);
    unit(0xFEFF);
    s.bom = 1;
  }
  for (; buf < buf_end; buf++) {
    int c = *buf;
    if (c < 0) {
      buf += -c - 1;
      continue;
    }
    ensure_room(coding, dst, dst_end, 8, buf_end - buf);
    if (c > 0x10FFFF) c = coding->default_char;
    if (c > 0xFFFF) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + (c & 0x3FF));
    } else {
      unit(c);
    }
  }
  finish_encoding(coding, dst, produced);
  return false;
}
// ---------------------------------------------------------------------------
// The charset-list, Shift-JIS and Big5 codecs: bytes straight onto the code
// points of the coding system's charsets, without shift states.

namespace {

// Room a decoder of these types keeps free in charbuf: two charset annotations.
constexpr int charset_codec_reserve = 10;

// The run of characters of one charset a decoder marks with an annotation.
struct charset_run {
  int id;         // the run charset; ASCII when no run is open
  int start = 0;  // offset where the run began
  int offset = 0; // characters produced by this call

  charset_run() : id(charset_ascii) {}

  void enter(int cs_id, int *&buf, coding_system *coding) {
    if (cs_id == charset_ascii || cs_id == id) return;
    close(buf, coding);
    id = cs_id;
    start = offset;
  }
  void close(int *&buf, coding_system *coding) {
    if (id != charset_ascii) {
      buf[0] = -4;
      buf[1] = 3;
      buf[2] = offset - start;
      buf[3] = id;
      buf += 4;
      coding->has_annotations = 1;
    }
    id = charset_ascii;
  }
};

// The Nth charset id of a charset list, or -1.
int nth_charset_id(lisp_object list, int n) {
  for (; CONSP(list); list = XCDR(list), n--)
    if (n == 0) return int(XFIXNUM(XCAR(list)));
  return -1;
}

// What a unit of these decoders came to.
struct charset_unit {
  enum { invalid, short_source, code, character } kind = invalid;
  charset *cs = nullptr;
  uint32_t code_point = 0;
  int c = -1;
};

// The common loop of the three decoders.  UNIT (B, SRC, END, RESEAT) reads
// the bytes after the first byte B and tells what they are: a code, which
// enters its run before it is converted, or a character the unit converted
// itself (calling RESEAT after a map load), which enters its run after.
template <class Unit>
void decode_charset_units(coding_system *coding, Unit unit) {
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  const unsigned char *src_base = src;
  int *buf = coding->charbuf + coding->charbuf_used;
  int *buf_end = coding->charbuf + coding->charbuf_size;
  bool eol_dos = eol_dos_p(coding);
  bool insufficient = false;
  charset_run run;
  // The source again after a map was loaded (a collection may have moved it).
  auto reseat = [&] {
    intptr_t at = src - coding->source_data, base = src_base - coding->source_data;
    coding_set_source(coding);
    src = coding->source_data + at;
    src_base = coding->source_data + base;
    end = coding->source_data + coding->source_bytes;
  };
  for (;;) {
    src_base = src;
    if (buf_end - buf <= charset_codec_reserve) break;
    int b = read_byte(coding, src, end);
    if (b == no_byte) break;
    if (b < 0) {
      *buf++ = -b;
      run.offset++;
      continue;
    }
    if (b == '\r' && eol_dos && src >= end) {
      insufficient = true;
      break;
    }
    charset_unit u = unit(b, src, end, reseat);
    if (u.kind == charset_unit::short_source) {
      insufficient = true;
      break;
    }
    if (u.kind == charset_unit::code) {
      run.enter(u.cs->id, buf, coding);
      charset_map_loaded = false;
      u.c = DECODE_CHAR(u.cs, u.code_point);
      if (charset_map_loaded) reseat();
      if (u.c >= 0) u.kind = charset_unit::character;
    } else if (u.kind == charset_unit::character) {
      run.enter(u.cs->id, buf, coding);
    }
    if (u.kind != charset_unit::character) {
      src = src_base;
      b = read_byte(coding, src, end);
      u.c = b < 0 ? -b : b < 0x80 ? b : BYTE8_TO_CHAR(b);
    }
    *buf++ = u.c;
    run.offset++;
  }
  run.close(buf, coding);
  end_decoding_block(coding, src_base, buf, insufficient);
}

// A second byte of a Shift-JIS pair, or -1 when it is none; -2 when the source ends.
int sjis_second_byte(coding_system *coding, const unsigned char *&src, const unsigned char *end) {
  int t = read_byte(coding, src, end);
  if (t == no_byte) return -2;
  if (t < 0x40 || t > 0xFC || t == 0x7F) return -1;
  return t;
}

}  // namespace

void decode_coding_charset(coding_system *coding) {
  lisp_object valids = attr(coding_id_attrs(coding->id), attr_charset_valids);
  decode_charset_units(coding, [&](int b, const unsigned char *&src, const unsigned char *&end, auto &reseat) {
    charset_unit u;
    lisp_object entry = AREF(valids, b);
    if (NILP(entry)) return u;
    uint32_t code = uint32_t(b);
    int have = 1;
    // The bytes of CS's code, those read for an earlier charset included;
    // a character that is no byte ends the unit as invalid.
    auto complete = [&](charset *cs) {
      while (have < cs->dimension) {
        int t = read_byte(coding, src, end);
        if (t == no_byte) u.kind = charset_unit::short_source;
        if (t < 0) return false;
        code = code << 8 | uint32_t(t);
        have++;
      }
      return true;
    };
    // The charset of id ID decodes the unit: true when it does, or when the
    // unit ends as invalid.
    auto decodes = [&](lisp_object id) {
      charset *cs = CHARSET_FROM_ID(int(XFIXNUM(id)));
      if (!complete(cs)) return true;
      charset_map_loaded = false;
      int c = DECODE_CHAR(cs, code);
      if (charset_map_loaded) reseat();
      if (c < 0) return false;
      u.kind = charset_unit::character;
      u.cs = cs;
      u.c = c;
      return true;
    };
    if (FIXNUMP(entry)) {
      decodes(entry);
      return u;
    }
    for (lisp_object ids = entry; CONSP(ids); ids = XCDR(ids))
      if (decodes(XCAR(ids))) return u;
    return u;
  });
}

void decode_coding_sjis(coding_system *coding) {
  lisp_object list = attr(coding_id_attrs(coding->id), attr_charset_list);
  int roman = nth_charset_id(list, 0), kana = nth_charset_id(list, 1), kanji = nth_charset_id(list, 2),
      kanji2 = nth_charset_id(list, 3);
  decode_charset_units(coding, [&](int b, const unsigned char *&src, const unsigned char *&end, auto &) {
    charset_unit u;
    auto set = [&](int id, uint32_t code) {
      u.kind = charset_unit::code;
      u.cs = CHARSET_FROM_ID(id);
      u.code_point = code;
    };
    if (b < 0x80) {
      set(roman, uint32_t(b));
    } else if (b >= 0xA1 && b <= 0xDF) {
      set(kana, uint32_t(b & 0x7F));
    } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF)) {
      int t = sjis_second_byte(coding, src, end);
      if (t == -2) u.kind = charset_unit::short_source;
      if (t < 0) return u;
      int j1, j2;
      if (t >= 0x9F) {
        j1 = b < 0xE0 ? 2 * b - 0xE0 : 2 * b - 0x160;
        j2 = t - 0x7E;
      } else {
        j1 = b < 0xE0 ? 2 * b - 0xE1 : 2 * b - 0x161;
        j2 = t < 0x7F ? t - 0x1F : t - 0x20;
      }
      set(kanji, uint32_t(j1 << 8 | j2));
    } else if (b >= 0xF0 && b <= 0xFC && kanji2 >= 0) {
      int t = sjis_second_byte(coding, src, end);
      if (t == -2) u.kind = charset_unit::short_source;
      if (t < 0) return u;
      int j1, j2;
      if (t >= 0x9F) {
        static const int rows[4] = {0x28, 0x24, 0x2C, 0x2E};
        j1 = b <= 0xF3 ? rows[b - 0xF0] : 2 * b - 0x17A;
        j2 = t - 0x7E;
      } else {
        j1 = b <= 0xF2 ? 2 * b - 0x1BF : b <= 0xF4 ? 2 * b - 0x1B9 : 2 * b - 0x17B;
        j2 = t < 0x7F ? t - 0x1F : t - 0x20;
      }
      set(kanji2, uint32_t(j1 << 8 | j2));
    }
    return u;
  });
}

void decode_coding_big5(coding_system *coding) {
  lisp_object list = attr(coding_id_attrs(coding->id), attr_charset_list);
  int roman = nth_charset_id(list, 0), big5 = nth_charset_id(list, 1);
  decode_charset_units(coding, [&](int b, const unsigned char *&src, const unsigned char *&end, auto &) {
    charset_unit u;
    if (b < 0x80) {
      u.kind = charset_unit::code;
      u.cs = CHARSET_FROM_ID(roman);
      u.code_point = uint32_t(b);
    } else if (b >= 0xA1 && b <= 0xFE) {
      int t = read_byte(coding, src, end);
      if (t == no_byte) u.kind = charset_unit::short_source;
      if (t < 0x40 || (t > 0x7E && t < 0xA1) || t > 0xFE) return u;
      u.kind = charset_unit::code;
      u.cs = CHARSET_FROM_ID(big5);
      u.code_point = uint32_t(b << 8 | t);
    }
    return u;
  });
}

namespace {

// The destination of an encoder call and the bytes it writes, each one
// produced character.
struct encoder_out {
  coding_system *coding;
  bool multibyte;
  unsigned char *dst, *dst_end;
  intptr_t produced = 0;

  explicit encoder_out(coding_system *c)
      : coding(c), multibyte(c->destination_multibyte), dst(c->destination_data + c->produced_bytes),
        dst_end(c->destination_data + c->destination_bytes) {}
  void put(int b) {
    dst = emit_byte(dst, b & 0xFF, multibyte);
    produced++;
  }
  void room(intptr_t need, intptr_t entries_left) { ensure_room(coding, dst, dst_end, need, entries_left); }
  void finish() { finish_encoding(coding, dst, produced); }
};

// The charset an encoder writes C in: FIRST when it encodes C, else the
// first of LIST that does, or null; a map load may move the destination.
charset *encoder_charset(coding_system *coding, int c, lisp_object list, charset *first, uint32_t *code,
                         unsigned char *&dst, unsigned char *&dst_end) {
  charset_map_loaded = false;
  charset *cs;
  if (first && (*code = ENCODE_CHAR(first, c)) != first->invalid_code)
    cs = first;
  else
    cs = char_charset(c, list, code);
  if (charset_map_loaded) {
    dst += coding_change_destination(coding);
    dst_end = coding->destination_data + coding->destination_bytes;
  }
  return cs;
}

// The preferred charset after the annotation at BUF: a charset annotation
// names it (when LIST has it); any other annotation leaves CURRENT.
charset *annotation_charset(const int *buf, lisp_object list, charset *current) {
  if (-buf[0] < 4 || buf[1] != 3) return current;
  return buf[3] >= 0 && !NILP(Fmemq(make_fixnum(buf[3]), list)) ? CHARSET_FROM_ID(buf[3]) : nullptr;
}

// The common loop of the three encoders: BYTES writes the code of C in the
// charset CS found for it (null: none, not even for default_char).
template <class Bytes>
void encode_charset_units(coding_system *coding, int room, Bytes bytes) {
  lisp_object attrs = coding_id_attrs(coding->id);
  lisp_object list = attr(attrs, attr_charset_list);
  bool ascii_compatible = !NILP(attr(attrs, attr_ascii_compatible));
  encoder_out out(coding);
  bool multibyte = out.multibyte;
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  if (multibyte) room *= 2;
  auto put = [&](int b) { out.put(b); };
  auto find = [&](int c, uint32_t *code) { return encoder_charset(coding, c, list, nullptr, code, out.dst, out.dst_end); };
  for (; buf < buf_end; buf++) {
    int c = *buf;
    if (c < 0) {
      buf += -c - 1;
      continue;
    }
    out.room(room, buf_end - buf);
    if (ascii_compatible && c < 0x80) {
      put(c);
      continue;
    }
    if (CHAR_BYTE8_P(c)) {
      put(CHAR_TO_BYTE8(c));
      continue;
    }
    uint32_t code = 0;
    charset *cs = find(c, &code);
    if (!cs) {
      if (coding->mode & safe_encoding) {
        put('?');
        continue;
      }
      cs = find(coding->default_char, &code);
      // A default character the list cannot encode either is written as ?.
      if (!cs) {
        put('?');
        continue;
      }
    }
    bytes(cs, code, put);
  }
  out.finish();
}

}  // namespace

bool encode_coding_charset(coding_system *coding) {
  encode_charset_units(coding, 5, [](charset *cs, uint32_t code, auto &put) {
    for (int i = cs->dimension - 1; i >= 0; i--) put(int(code >> (8 * i)));
  });
  return false;
}

bool encode_coding_sjis(coding_system *coding) {
  lisp_object list = attr(coding_id_attrs(coding->id), attr_charset_list);
  int kana = nth_charset_id(list, 1), kanji = nth_charset_id(list, 2), kanji2 = nth_charset_id(list, 3);
  encode_charset_units(coding, 4, [&](charset *cs, uint32_t code, auto &put) {
    int j1 = int(code >> 8), j2 = int(code & 0xFF);
    auto second = [&] {
      if (j1 & 1) put(j2 >= 0x60 ? j2 + 0x20 : j2 + 0x1F);
      else put(j2 + 0x7E);
    };
    if (cs->id == kanji) {
      if (j1 & 1) put((j1 >> 1) + (j1 < 0x5F ? 0x71 : 0xB1));
      else put((j1 >> 1) + (j1 < 0x5F ? 0x70 : 0xB0));
      second();
    } else if (cs->id == kana) {
      put(int(code | 0x80));
    } else if (cs->id == kanji2 &&
               (j1 == 0x21 || (j1 >= 0x23 && j1 <= 0x25) || j1 == 0x28 || (j1 >= 0x2C && j1 <= 0x2F) || j1 >= 0x6E)) {
      if (j1 & 1) put(j1 <= 0x25 ? (j1 - 0x21) / 2 + 0xF0 : j1 <= 0x2F ? (j1 - 0x2D) / 2 + 0xF3 : (j1 - 0x6F) / 2 + 0xF5);
      else put(j1 == 0x28 ? 0xF0 : j1 == 0x24 ? 0xF1 : j1 == 0x2C ? 0xF2 : j1 == 0x2E ? 0xF3 : (j1 - 0x6E) / 2 + 0xF4);
      second();
    } else {
      put(int(code & 0x7F));
    }
  });
  return false;
}

bool encode_coding_big5(coding_system *coding) {
  int big5 = nth_charset_id(attr(coding_id_attrs(coding->id), attr_charset_list), 1);
  encode_charset_units(coding, 4, [&](charset *cs, uint32_t code, auto &put) {
    if (cs->id == big5) {
      put(int(code >> 8));
      put(int(code & 0xFF));
    } else {
      put(int(code & 0x7F));
    }
  });
  return false;
}
// ---------------------------------------------------------------------------
// The legacy internal form: a leading byte naming a charset (or, for the
// private charsets, a prefix and an id byte), position bytes with the high
// bit set, and compositions written inline.

namespace {

// Room the legacy decoder keeps free: three composition headers and one more character.
constexpr int rerid_vomb_reserve = 16;
constexpr int pending_capacity = int(sizeof(composition_status::pending) / sizeof(int));

// What one legacy unit read as a character came to.
struct vomb_unit {
  enum { invalid, short_source, ordinary, old_component, old_rule } kind = invalid;
  int c = -1;
  int cs = -1;  // charset id of an ordinary character or component
};

}  // namespace

void decode_coding_rerid_vomb(coding_system *coding) {
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  const unsigned char *src_base = src;
  int *buf = coding->charbuf + coding->charbuf_used;
  int *buf_end = coding->charbuf + coding->charbuf_size;
  composition_status *cmp = &coding->spec.rerid_vomb.compose_state;
  bool eol_dos = eol_dos_p(coding);
  bool insufficient = false;
  charset_run run;

  if (cmp->state != 0) {
    std::memcpy(buf, cmp->pending, size_t(cmp->entry_count) * sizeof(int));
    buf += cmp->entry_count;
    coding->has_annotations = 1;
  }
  // A composition cut short turns back into plain entries.
  auto abandon = [&] {
    if (cmp->state != 0) run.offset += rerid_vomb_finish_composition(buf, cmp);
  };
  auto close_composition = [&] {
    int *start = buf - cmp->entry_count;
    if (cmp->old_form)
      start[2] = cmp->char_count;
    else if (cmp->method > 0)
      start[0] = start[2] - cmp->entry_count;
    cmp->state = 0;
  };
  auto append = [&](int e) {
    *buf++ = e;
    cmp->entry_count++;
  };
  auto header = [&](bool old_form, int method, int state, int n, int b) {
    cmp->old_form = old_form;
    cmp->method = method;
    cmp->state = state;
    cmp->entry_count = 0;
    cmp->char_count = n;
    cmp->component_count = b - 4;
    for (int e : {-5, 1, n, b, method}) append(e);
    coding->has_annotations = 1;
  };
  auto produce = [&](int c) {
    *buf++ = c;
    run.offset++;
  };
  // The character of the legacy form starting with B (at least 0x80).
  auto read_char = [&](int b) {
    vomb_unit u;
    bool component = false;
    if (b >= 0xA0) {
      if (cmp->state == 0 || !cmp->old_form) return u;
      if (cmp->state != 1) {
        u.kind = vomb_unit::old_rule;
        u.c = b;
        return u;
      }
      if (b == 0xA0) {
        int x = read_byte(coding, src, end);
        if (x == no_byte) u.kind = vomb_unit::short_source;
        if (x < 0x80) return u;
        u.kind = vomb_unit::old_component;
        u.c = x - 0x80;
        u.cs = charset_ascii;
        return u;
      }
      b -= 0x20;
      component = true;
    }
    int len = rerid_vomb_bytes[b];
    if (len > 4) return u;  // no dimension of three or more has a legacy form
    if (len == 1) {
      u.c = BYTE8_TO_CHAR(b);
      u.cs = charset_eight_bit;
    } else {
      int id = b, positions = len == 2 || len == 3 ? len - 1 : 2;
      if ((len == 3 && (b == 0x9A || b == 0x9B)) || len == 4) {
        id = read_byte(coding, src, end);
        if (id == no_byte) u.kind = vomb_unit::short_source;
        if (id < 0xA0) return u;
        positions = len - 2;
      }
      int cs_id = rerid_vomb_charset[id];
      uint32_t code = 0;
      for (int i = 0; i < positions; i++) {
        int p = read_byte(coding, src, end);
        if (p == no_byte) u.kind = vomb_unit::short_source;
        if (p < 0xA0) return u;
        code = code << 8 | uint32_t(p & 0x7F);
      }
      if (cs_id < 0) return u;
      charset_map_loaded = false;
      u.c = DECODE_CHAR(CHARSET_FROM_ID(cs_id), code);
      if (charset_map_loaded) {
        intptr_t at = src - coding->source_data, base = src_base - coding->source_data;
        coding_set_source(coding);
        src = coding->source_data + at;
        src_base = coding->source_data + base;
        end = coding->source_data + coding->source_bytes;
      }
      if (u.c < 0) return u;
      u.cs = cs_id;
    }
    u.kind = component ? vomb_unit::old_component : vomb_unit::ordinary;
    return u;
  };

  for (;;) {
    src_base = src;
    if (buf_end - buf <= rerid_vomb_reserve) break;
    int b = read_byte(coding, src, end);
    if (b == no_byte) break;
    vomb_unit u;
    if (b < 0 || b == 0x80) {
      abandon();
      if (b < 0) {
        produce(-b);
        continue;
      }
      int x = read_byte(coding, src, end);
      if (x == no_byte) {
        insufficient = true;
        break;
      }
      if (x >= 0xF2 && x <= 0xF5) {
        int bb = read_byte(coding, src, end), nn = bb == no_byte ? no_byte : read_byte(coding, src, end);
        if (nn == no_byte) {
          insufficient = true;
          break;
        }
        int method = x - 0xF2, nbytes = bb - 0xA0, n = nn - 0xA0;
        if (bb < 0 || nn < 0 || nbytes < 3 || (method == 0 && nbytes != 4) || n < 1 || n > 15) goto invalid;
        header(false, method, method == 0 ? 1 : 3, n, nbytes);
      } else if (x >= 0xA0 && x <= 0xBF) {
        src--;  // the first component
        header(true, 0, 1, 0, 4);
        buf[-2] = 0;
      } else if (x == 0xFF) {
        header(true, 1, 1, 0, 4);
        buf[-2] = 0;
      } else {
        goto invalid;
      }
      continue;
    }
    if (b < 0x80) {
      if (b == '\r' && eol_dos && src >= end) {
        insufficient = true;
        break;
      }
      if (cmp->state != 0 && cmp->old_form) abandon();
      if (cmp->state == 3 || cmp->state == 4) cmp->component_count--;
      u.kind = vomb_unit::ordinary;
      u.c = b;
      u.cs = charset_ascii;
    } else {
      u = read_char(b);
      if (u.kind == vomb_unit::short_source) {
        insufficient = true;
        break;
      }
      if (u.kind == vomb_unit::invalid) goto invalid;
      if (cmp->state == 3 || cmp->state == 4) cmp->component_count -= int(src - src_base);
    }
    switch (cmp->state) {
      case 0:
        if (u.kind != vomb_unit::ordinary) goto invalid;
        if (u.cs != run.id) {
          run.close(buf, coding);
          run.id = u.cs;
          run.start = run.offset;
        }
        produce(u.c);
        break;
      case 1:
        if (cmp->old_form) {
          if (u.kind == vomb_unit::ordinary) {
            abandon();
            produce(u.c);
            break;
          }
          if (u.kind != vomb_unit::old_component) goto invalid;
          append(u.c);
          run.offset++;
          if (++cmp->char_count == 16)
            close_composition();
          else if (cmp->method == 1)
            cmp->state = 2;
        } else {
          append(u.c);
          run.offset++;
          if (--cmp->char_count == 0) close_composition();
        }
        break;
      case 2: {
        if (u.kind == vomb_unit::ordinary) {
          abandon();
          produce(u.c);
          break;
        }
        int r = u.c - 0xA0;
        if (u.kind != vomb_unit::old_rule || r < 0 || r >= 81) goto invalid;
        int g = r / 9, n = r % 9;
        if (g == 4) g = 10;
        if (n == 4) n = 10;
        append(-2);
        append(12 * g + n);
        cmp->state = 1;
        break;
      }
      case 3:
        append(u.c);
        run.offset++;
        if (cmp->component_count == 0)
          cmp->state = 1;
        else if (cmp->component_count > 0 && cmp->method == 3)
          cmp->state = 4;
        else if (cmp->component_count < 0)
          abandon();
        break;
      case 4: {
        int g = u.c - 0x20;
        int t = read_byte(coding, src, end);
        if (t == no_byte) {
          insufficient = true;
          goto done;
        }
        int n = t - 0x20;
        if (u.cs != charset_ascii || g < 0 || g >= 81 || t < 0 || n < 0 || n >= 81) goto invalid;
        append(-2);
        append(12 * g + n);
        if (--cmp->component_count > 0)
          cmp->state = 3;
        else
          abandon();
        break;
      }
    }
    continue;
  invalid:
    abandon();
    src = src_base;
    b = read_byte(coding, src, end);
    produce(b < 0 ? -b : b < 0x80 ? b : BYTE8_TO_CHAR(b));
  }
done:
  if (cmp->state != 0) {
    // A composition longer than what pending carries is finished here.
    if ((coding->mode & last_block) || cmp->entry_count > pending_capacity) {
      abandon();
    } else {
      buf -= cmp->entry_count;
      std::memcpy(cmp->pending, buf, size_t(cmp->entry_count) * sizeof(int));
    }
  }
  run.close(buf, coding);
  end_decoding_block(coding, src_base, buf, insufficient);
}

bool encode_coding_rerid_vomb(coding_system *coding) {
  lisp_object attrs = coding_id_attrs(coding->id);
  lisp_object list = Volvex_vomb_charset_list;
  if (!EQ(attr(attrs, attr_charset_list), list)) ASET(attrs, attr_charset_list, list);
  encoder_out out(coding);
  bool multibyte = out.multibyte;
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  charset *preferred = nullptr;
  auto put = [&](int b) { out.put(b); };
  auto find = [&](int c, uint32_t *code) { return encoder_charset(coding, c, list, preferred, code, out.dst, out.dst_end); };
  for (; buf < buf_end; buf++) {
    int c = *buf;
    out.room(multibyte ? 16 : 8, buf_end - buf);
    if (c < 0) {
      preferred = annotation_charset(buf, list, preferred);
      buf += -c - 1;
      continue;
    }
    if (c < 0x80 || CHAR_BYTE8_P(c)) {
      put(CHAR_TO_BYTE8(c));
      continue;
    }
    uint32_t code = 0;
    charset *cs = find(c, &code);
    if (!cs) {
      c = coding->default_char;
      if (c < 0x80) {
        put(c);
        continue;
      }
      cs = find(c, &code);
      // A default character the list cannot encode either is written as ?.
      if (!cs) {
        put('?');
        continue;
      }
    }
    int id = cs->rerid_vomb_id;
    if (id >= 0xA0) put(id <= 0xDF ? 0x9A : id <= 0xEF ? 0x9B : id <= 0xF4 ? 0x9C : 0x9D);
    put(id);
    if (cs->dimension == 1) {
      put(int(code | 0x80));
    } else {
      code |= 0x8080;
      put(int(code >> 8));
      put(int(code));
    }
  }
  out.finish();
  return false;
}
// ---------------------------------------------------------------------------
// The ISO-2022 decoder: designations to four registers, locking and single
// shifts, compositions, direction marks, compound-text extended segments
// and embedded UTF-8.

namespace {

constexpr unsigned iso_use_roman = 0x008000, iso_use_oldjis = 0x010000, iso_level_4 = 0x020000;
// Room the ISO-2022 decoder keeps free: two annotations and a final charset annotation.
constexpr int iso_2022_reserve = 15;

}  // namespace

void decode_coding_iso_2022(coding_system *coding) {
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  const unsigned char *src_base = src;
  int *buf = coding->charbuf + coding->charbuf_used;
  int *buf_end = coding->charbuf + coding->charbuf_size;
  auto &s = coding->spec.iso_2022;
  composition_status *cmp = &s.compose_state;
  unsigned flags = s.iso_flags;
  bool eol_dos = eol_dos_p(coding);
  bool insufficient = false;
  charset_run run;

  // Charsets defined since set-up are honoured.
  lisp_object attrs = coding_id_attrs(coding->id);
  setup_iso_safe_charsets(attrs);
  load_safe_charsets(coding, attr(attrs, attr_safe_charsets));

  if (cmp->state != 0) {
    std::memcpy(buf, cmp->pending, size_t(cmp->entry_count) * sizeof(int));
    buf += cmp->entry_count;
    coding->has_annotations = 1;
  }
  auto invoked = [&](int side) {
    int r = s.invocation[side];
    return r < 0 ? -1 : s.designation[r] < 0 ? -1 : s.designation[r];
  };
  auto produce = [&](int c) {
    *buf++ = c;
    run.offset++;
  };
  auto produce_byte = [&](int b) { produce(b < 0 ? -b : b < 0x80 ? b : BYTE8_TO_CHAR(b)); };
  auto append = [&](int e) {
    *buf++ = e;
    cmp->entry_count++;
  };
  auto finish = [&] {
    if (cmp->state != 0) run.offset += finish_composition(buf, cmp);
  };
  // Designates to register REG the set of dimension DIM, 96 characters or
  // not, with final byte F; false when the sequence is invalid.
  auto designate = [&](int reg, int dim, bool chars96, int f) {
    if (f < 0x30 || f > 0x7F) {
      s.designation[reg] = -2;
      return false;
    }
    int id = iso_charset_table[dim - 1][chars96][f];
    if (id < 0 || id > coding->max_safe_charset_id || coding->safe_charsets[id] == 0xFF) {
      s.designation[reg] = -2;
      return false;
    }
    if (id == charset_jisx0201_roman && (flags & iso_use_roman)) id = charset_ascii;
    if (id == charset_jisx0208_1978 && (flags & iso_use_oldjis)) id = charset_jisx0208;
    bool rejected_before = s.designation[reg] == -2;
    s.designation[reg] = id;
    // The closing designation of a refused stretch stays in the text with it.
    return !(rejected_before && id == charset_ascii);
  };
  // Whether B may follow a single shift.
  auto single_shift_byte = [&](int b) {
    if (b < 0x20 || (b >= 0x80 && b < 0xA0)) return false;
    if (flags & iso_seven_bits) return true;
    return (flags & iso_level_4) ? b < 0x80 : b >= 0xA0;
  };
  // The next byte of a character of C1's half.
  auto same_half = [](int c1, int b) { return b >= 0x20 && !(b >= 0x80 && b < 0xA0) && (b & 0x80) == (c1 & 0x80); };

  for (;;) {
    src_base = src;
    if (buf_end - buf <= iso_2022_reserve) break;
    int c1 = read_byte(coding, src, end), cs_id = -1, esc = -1;
    if (c1 == no_byte) break;
    if (c1 < 0) goto invalid;
    if (s.ctext_segment_len > 0) {
      produce_byte(c1);
      s.ctext_segment_len--;
      continue;
    }
    if (s.in_embedded_utf_8) {
      if (c1 == 0x1B) {
        // Its end is told by the two bytes after; wait for them.
        if (end - src < 2) {
          insufficient = true;
          break;
        }
        produce(0x1B);
        if (src[0] == '%' && src[1] == 0x40) {
          src += 2;
          produce('%');
          produce(0x40);
          s.in_embedded_utf_8 = 0;
        }
        continue;
      }
      produce_byte(c1);
      continue;
    }
    if ((cmp->state == 2 || cmp->state == 4) && c1 != 0x1B) {
      int r = c1 - 0x20, rule;
      if (r < 0) goto invalid;
      if (r <= 80) {
        int g = r / 9, n = r % 9;
        rule = 12 * (g == 4 ? 10 : g) + (n == 4 ? 10 : n);
      } else {
        int b = read_byte(coding, src, end);
        if (b == no_byte) goto short_source;
        if (c1 - 0x71 < 0 || c1 - 0x71 > 11 || b - 0x20 < 0 || b - 0x20 > 11) goto invalid;
        rule = 12 * (c1 - 0x71) + (b - 0x20) + 0x100;
      }
      append(-2);
      append(rule);
      cmp->state--;
      continue;
    }
    switch (iso_code_class[c1]) {
      case class_space_or_del: {
        int g = invoked(0);
        cs_id = g >= 0 && CHARSET_FROM_ID(g)->iso_chars_96 ? g : charset_ascii;
        break;
      }
      case class_gl_graphic: {
        int g = invoked(0);
        cs_id = g >= 0 ? g : charset_ascii;
        break;
      }
      case class_a0_or_ff: {
        int g = invoked(1);
        if (g < 0 || !CHARSET_FROM_ID(g)->iso_chars_96 || (flags & iso_seven_bits)) goto invalid;
        cs_id = g;
        break;
      }
      case class_gr_graphic:
        cs_id = invoked(1);
        if (cs_id < 0) goto invalid;
        break;
      case class_c0:
        if (eol_dos && c1 == '\r' && src >= end) goto short_source;
        finish();
        cs_id = charset_ascii;
        break;
      case class_c1: goto invalid;
      case class_shift_out:
        if (!(flags & iso_locking_shift) || s.designation[1] < 0) goto invalid;
        s.invocation[0] = 1;
        continue;
      case class_shift_in:
        if (!(flags & iso_locking_shift)) goto invalid;
        s.invocation[0] = 0;
        continue;
      case class_ss2_7bit:
        if (!(flags & iso_seven_bits)) goto invalid;
        [[fallthrough]];
      case class_ss2:
        if (!(flags & iso_single_shift)) goto invalid;
        esc = 'N';
        break;
      case class_ss3:
        if (!(flags & iso_single_shift)) goto invalid;
        esc = 'O';
        break;
      case class_csi: esc = '['; break;
      default:  // class_escape
        esc = read_byte(coding, src, end);
        if (esc == no_byte) goto short_source;
        break;
    }
    if (esc != -1) {
      // Every read of a sequence may find the source ended.
#define ISO_READ(var)                       \
  int var = read_byte(coding, src, end);    \
  if (var == no_byte) goto short_source
      if (esc == '&') {
        ISO_READ(f);
        if (f < 0x40 || f > 0x7E) goto invalid;
        ISO_READ(e);
        if (e != 0x1B) goto invalid;
        ISO_READ(next);
        esc = next;
      }
      switch (esc) {
        case '(': case ')': case '*': case '+':
        case ',': case '-': case '.': case '/': {
          if (!(flags & iso_designation)) goto invalid;
          ISO_READ(f);
          bool chars96 = esc >= ',';
          if (!designate(esc - (chars96 ? ',' : '('), 1, chars96, f)) goto invalid;
          continue;
        }
        case '$': {
          if (!(flags & iso_designation)) goto invalid;
          ISO_READ(b);
          bool ok;
          if (b >= 0x40 && b <= 0x42) {
            ok = designate(0, 2, false, b);
          } else if (b >= '(' && b <= '/') {
            ISO_READ(f);
            bool chars96 = b >= ',';
            ok = designate(b - (chars96 ? ',' : '('), 2, chars96, f);
          } else {
            goto invalid;
          }
          if (!ok) goto invalid;
          continue;
        }
        case 'n': case 'o': {
          int reg = esc == 'n' ? 2 : 3;
          if (!(flags & iso_locking_shift) || s.designation[reg] < 0) goto invalid;
          s.invocation[0] = reg;
          continue;
        }
        case 'N': case 'O': {
          int reg = esc == 'N' ? 2 : 3;
          if (!(flags & iso_single_shift) || s.designation[reg] < 0) goto invalid;
          ISO_READ(b);
          if (!single_shift_byte(b)) goto invalid;
          c1 = b;
          cs_id = s.designation[reg];
          break;
        }
        case '0': case '2': case '3': case '4': {
          if (!(coding->general_flags & annotate_composition)) goto invalid;
          if (run.id != charset_ascii) run.close(buf, coding);
          if (esc == '0' && ((cmp->state == 3 && cmp->method == 2) || (cmp->state == 4 && cmp->method == 3))) {
            append(-1);
            append(-1);
            cmp->state = 1;
            continue;
          }
          finish();
          cmp->method = esc == '0' ? 0 : esc - '1';
          cmp->state = esc == '0' || esc == '2' ? 1 : 3;
          cmp->entry_count = 0;
          for (int e : {-5, 1, 0, 0, cmp->method}) append(e);
          cmp->char_count = cmp->component_count = 0;
          coding->has_annotations = 1;
          continue;
        }
        case '1': {
          if (cmp->state == 0) goto invalid;
          if (cmp->char_count == 0 || (cmp->state == 1) == (cmp->method == 1)) {
            finish();
            goto invalid;
          }
          int *start = buf - cmp->entry_count;
          if (cmp->method == 2) start[0] -= cmp->component_count + 2;
          if (cmp->method == 3) start[0] -= 3 * cmp->component_count;
          start[2] = cmp->char_count;
          run.offset += cmp->char_count;
          cmp->state = 0;
          continue;
        }
        case '[': {
          if (!(flags & iso_direction)) goto invalid;
          ISO_READ(b);
          bool rtl = false;
          if (b != ']') {
            ISO_READ(close);
            if (close != ']' || b < '0' || b > '2') goto invalid;
            rtl = b == '2';
          }
          if (rtl)
            coding->mode |= right_to_left;
          else
            coding->mode &= ~right_to_left;
          continue;
        }
        case '%': {
          ISO_READ(b);
          if (b == '/') {
            ISO_READ(d);
            ISO_READ(m);
            ISO_READ(l);
            if (d < 0x30 || d > 0x34 || m < 0x80 || l < 0x80) goto invalid;
            if (buf_end - buf < 6) goto unconsumed;
            for (int c : {0x1B, int('%'), int('/'), d}) produce(c);
            produce(BYTE8_TO_CHAR(m));
            produce(BYTE8_TO_CHAR(l));
            s.ctext_segment_len = (m - 0x80) * 128 + (l - 0x80);
            continue;
          }
          if (b != 'G') goto invalid;
          if (buf_end - buf < 3) goto unconsumed;
          for (int c : {0x1B, int('%'), int('G')}) produce(c);
          s.in_embedded_utf_8 = 1;
          continue;
        }
        default: goto invalid;
      }
#undef ISO_READ
    }
    {
      charset *cs = CHARSET_FROM_ID(cs_id);
      if (cmp->state == 0) run.enter(cs_id, buf, coding);
      uint32_t code = uint32_t(c1);
      for (int i = 1; i < cs->dimension && i < 3; i++) {
        int b = read_byte(coding, src, end);
        if (b == no_byte) goto short_source;
        if (!same_half(c1, b)) goto invalid;
        code = code << 8 | uint32_t(b);
      }
      code &= 0x7F7F7F;
      charset_map_loaded = false;
      int c = DECODE_CHAR(cs, code);
      if (charset_map_loaded) {
        intptr_t at = src - coding->source_data, base = src_base - coding->source_data;
        coding_set_source(coding);
        src = coding->source_data + at;
        src_base = coding->source_data + base;
        end = coding->source_data + coding->source_bytes;
      }
      if (c < 0) {
        finish();
        const unsigned char *unit_end = src;
        src = src_base;
        while (src < unit_end) produce_byte(read_byte(coding, src, end));
      } else if (cmp->state == 0) {
        produce(c);
      } else if ((cmp->state == 1 ? cmp->char_count : cmp->component_count) >= 16) {
        finish();
        produce(c);
      } else {
        append(c);
        if (cmp->state == 1)
          cmp->char_count++;
        else
          cmp->component_count++;
        if (cmp->method == 1 || (cmp->method == 3 && cmp->state == 3)) cmp->state++;
      }
      continue;
    }
  invalid:
    finish();
    src = src_base;
    produce_byte(read_byte(coding, src, end));
    s.invocation[0] = 0;
    s.designation[0] = charset_ascii;
    continue;
  short_source:
    insufficient = true;
  unconsumed:
    break;
  }
  src = src_base;
  if (cmp->state != 0) {
    if ((coding->mode & last_block) || cmp->entry_count > int(sizeof cmp->pending / sizeof(int))) {
      finish();
    } else {
      buf -= cmp->entry_count;
      std::memcpy(cmp->pending, buf, size_t(cmp->entry_count) * sizeof(int));
    }
  }
  if (cmp->state == 0) run.close(buf, coding);
  end_decoding_block(coding, src_base, buf, insufficient);
}

namespace {

constexpr unsigned iso_init_at_bol = 0x000200, iso_designate_at_bol = 0x000400;

}  // namespace

bool encode_coding_iso_2022(coding_system *coding) {
  auto &s = coding->spec.iso_2022;
  unsigned flags = s.iso_flags;
  lisp_object attrs = coding_id_attrs(coding->id);
  setup_iso_safe_charsets(attrs);
  load_safe_charsets(coding, attr(attrs, attr_safe_charsets));
  lisp_object eol_type = coding_id_eol_type(coding->id);
  bool mac = !inhibit_eol_conversion && EQ(eol_type, Qmac);
  lisp_object list = attr(attrs, attr_charset_list);
  if (!CONSP(list) && !NILP(list)) list = Viso_2022_charset_list;
  bool ascii_compatible =
      !NILP(attr(attrs, attr_ascii_compatible)) && !(flags & (iso_designation | iso_locking_shift));
  bool bol_pending = (flags & iso_designate_at_bol) && s.at_line_start;
  lisp_object initial = attr(attrs, attr_iso_initial);
  encoder_out out(coding);
  bool multibyte = out.multibyte;
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  charset *preferred = nullptr;

  auto put = [&](int b) { out.put(b); };
  auto requested = [&](int id) {
    return id <= coding->max_safe_charset_id && coding->safe_charsets[id] != 0xFF ? int(coding->safe_charsets[id]) : -1;
  };
  auto designate = [&](charset *cs, int r) {
    if ((flags & iso_use_revision) && cs->iso_revision >= 0) {
      put(0x1B);
      put('&');
      put(0x40 + cs->iso_revision);
    }
    put(0x1B);
    if (cs->dimension == 1) {
      put((cs->iso_chars_96 ? ",-./" : "()*+")[r]);
    } else {
      put('$');
      if (cs->iso_chars_96)
        put(",-./"[r]);
      else if ((flags & iso_long_form) || r != 0 || cs->iso_final < 0x40 || cs->iso_final > 0x42)
        put("()*+"[r]);
    }
    put(cs->iso_final);
    s.designation[r] = cs->id;
  };
  auto reset = [&] {
    if (s.invocation[0] != 0) {
      put(0x0F);
      s.invocation[0] = 0;
    }
    for (int r = 0; r < 4; r++) {
      int id = int(XFIXNUM(AREF(initial, r)));
      if (id >= 0 && s.designation[r] != id) designate(CHARSET_FROM_ID(id), r);
    }
  };
  auto invoke_or_designate = [&](charset *cs) {
    int r = -1;
    for (int i = 0; i < 4 && r < 0; i++)
      if (s.designation[i] == cs->id) r = i;
    if (r < 0) {
      r = requested(cs->id);
      if (r < 0) r = 0;
      designate(cs, r);
    }
    if (s.invocation[0] == r || s.invocation[1] == r) return;
    if (r < 2) {
      put(r == 0 ? 0x0F : 0x0E);
      s.invocation[0] = r;
    } else if (flags & iso_single_shift) {
      if (flags & iso_seven_bits) {
        put(0x1B);
        put(r == 2 ? 'N' : 'O');
      } else {
        put(r == 2 ? 0x8E : 0x8F);
      }
      s.single_shifting = 1;
    } else {
      put(0x1B);
      put(r == 2 ? 'n' : 'o');
      s.invocation[0] = r;
    }
  };
  auto invoked = [&](int side, const charset *cs) {
    int r = s.invocation[side];
    return r >= 0 && s.designation[r] == cs->id;
  };
  // Every byte of the code, most significant first, in the half it is invoked into.
  auto put_char = [&](charset *cs, uint32_t code) {
    if (cs->id == charset_ascii && (flags & iso_use_roman) && charset_jisx0201_roman >= 0)
      cs = CHARSET_FROM_ID(charset_jisx0201_roman);
    else if (cs->id == charset_jisx0208 && (flags & iso_use_oldjis) && charset_jisx0208_1978 >= 0)
      cs = CHARSET_FROM_ID(charset_jisx0208_1978);
    bool gl;
    for (int tries = 0;; tries++) {
      if (s.single_shifting) {
        gl = flags & iso_seven_bits;
        s.single_shifting = 0;
        break;
      }
      if (invoked(0, cs) || tries == 2) {
        gl = true;
        break;
      }
      if (invoked(1, cs)) {
        gl = false;
        break;
      }
      invoke_or_designate(cs);
    }
    for (int i = cs->dimension - 1; i >= 0; i--) {
      int b = int(code >> (8 * i)) & 0xFF;
      put(gl ? b & 0x7F : b | 0x80);
    }
  };
  auto find = [&](int c, charset *first, uint32_t *code) {
    return encoder_charset(coding, c, list, first, code, out.dst, out.dst_end);
  };
  // The charsets the line from P on needs, designated in advance.
  auto designate_line = [&](const int *p) {
    int found[4] = {-1, -1, -1, -1}, nfound = 0;
    for (; p < buf_end && nfound < 4; p++) {
      int c = *p;
      if (c < 0) {
        p += -c - 1;
        continue;
      }
      if (c == '\n') break;
      uint32_t code;
      charset *cs = find(c, nullptr, &code);
      int r = cs ? requested(cs->id) : -1;
      if (r >= 0 && found[r] < 0) {
        found[r] = cs->id;
        nfound++;
      }
    }
    for (int r = 0; r < 4; r++)
      if (found[r] >= 0 && s.designation[r] != found[r]) designate(CHARSET_FROM_ID(found[r]), r);
  };

  for (; buf < buf_end; buf++) {
    out.room(multibyte ? 128 : 64, buf_end - buf);
    if (bol_pending) {
      designate_line(buf);
      bol_pending = false;
    }
    int c = *buf;
    if (c < 0) {
      preferred = annotation_charset(buf, list, preferred);
      buf += -c - 1;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      if (c == '\n' || (c == '\r' && mac)) {
        if (flags & iso_reset_at_eol) reset();
        if (flags & iso_init_at_bol)
          for (int r = 0; r < 4; r++) s.designation[r] = int(XFIXNUM(AREF(initial, r)));
        if (flags & iso_designate_at_bol) bol_pending = true;
      } else if (flags & iso_reset_at_control) {
        reset();
      }
      put(c);
      continue;
    }
    if (c < 0x80 && ascii_compatible) {
      put(c);
      continue;
    }
    if (CHAR_BYTE8_P(c)) {
      put(CHAR_TO_BYTE8(c));
      continue;
    }
    uint32_t code = 0;
    charset *cs = c < 0x80 ? CHARSET_FROM_ID(charset_ascii) : find(c, preferred, &code);
    if (c < 0x80) code = uint32_t(c);
    if (!cs) {
      if (coding->mode & safe_encoding) {
        cs = CHARSET_FROM_ID(charset_ascii);
        code = '?';
      } else {
        cs = find(coding->default_char, nullptr, &code);
        // A default character the list cannot encode either is written as ?.
        if (!cs) {
          put('?');
          continue;
        }
      }
    }
    put_char(cs, code);
  }
  if ((coding->mode & last_block) && (flags & iso_reset_at_eol)) {
    out.room(multibyte ? 128 : 64, 0);
    reset();
  }
  s.at_line_start = bol_pending;
  out.finish();
  return false;
}

// ---------------------------------------------------------------------------
// Converting buffers, strings and file names.

namespace {

// The reused work buffer of post-read and pre-write conversions.
lisp_object Vcode_conversion_reused_workbuf;
bool reused_workbuf_in_use;

// Each marker of the current buffer at FROM (inserting after itself) or at
// TO (not) is to follow the converted text's edge.
void mark_markers_for_adjustment(intptr_t from, intptr_t to) {
  for (lisp_marker *m = current_buffer->text->markers; m; m = m->next) {
    bool insertion = m->flags & MARKER_INSERTION_TYPE;
    if ((m->charpos == from && insertion) || (m->charpos == to && !insertion))
      m->flags |= MARKER_NEED_ADJUSTMENT;
    else
      m->flags &= ~MARKER_NEED_ADJUSTMENT;
  }
}

// Point and the marked markers after FROM..TO of the current buffer became
// the converted text of CODING.
void adjust_after_replace(coding_system *coding, intptr_t from, intptr_t from_byte, intptr_t to,
                          intptr_t to_byte, intptr_t saved_pt, intptr_t saved_pt_byte) {
  bool multibyte = BUF_MULTIBYTE(current_buffer);
  intptr_t chars = multibyte ? coding->produced_chars : coding->produced_bytes;
  if (saved_pt >= 0) {
    if (saved_pt < from)
      temp_set_point_both(current_buffer, saved_pt, saved_pt_byte);
    else if (saved_pt < to)
      temp_set_point_both(current_buffer, from, from_byte);
    else
      temp_set_point_both(current_buffer, saved_pt + (chars - (to - from)),
                          saved_pt_byte + (coding->produced_bytes - (to_byte - from_byte)));
  }
  for (lisp_marker *m = current_buffer->text->markers; m; m = m->next) {
    if (!(m->flags & MARKER_NEED_ADJUSTMENT)) continue;
    m->flags &= ~MARKER_NEED_ADJUSTMENT;
    if (m->flags & MARKER_INSERTION_TYPE) {
      m->charpos = from;
      m->bytepos = from_byte;
    } else {
      m->charpos = from + chars;
      m->bytepos = from_byte + coding->produced_bytes;
    }
  }
}

void erase_work_buffer() {
  current_buffer->begv = BEG;
  current_buffer->begv_byte = BEG_BYTE;
  current_buffer->zv = Z;
  current_buffer->zv_byte = Z_BYTE;
  if (Z > BEG) del_range_2(BEG, BEG_BYTE, Z, Z_BYTE, false);
}

}  // namespace

void code_conversion_restore(lisp_object arg) {
  lisp_object current = XCAR(arg), workbuf = XCDR(arg);
  if (!NILP(workbuf)) {
    if (EQ(workbuf, Vcode_conversion_reused_workbuf))
      reused_workbuf_in_use = false;
    else if (!NILP(Fbuffer_live_p(workbuf)))
      Fkill_buffer(workbuf);
  }
  set_buffer_if_live(current);
}

lisp_object code_conversion_save(bool with_work_buf, bool multibyte) {
  lisp_object workbuf = Qnil;
  if (with_work_buf) {
    if (reused_workbuf_in_use) {
      workbuf = Fget_buffer_create(Fgenerate_new_buffer_name(Vcode_conversion_workbuf_name, Qnil), Qt);
    } else {
      if (NILP(Fbuffer_live_p(Vcode_conversion_reused_workbuf)))
        Vcode_conversion_reused_workbuf = Fget_buffer_create(Vcode_conversion_workbuf_name, Qt);
      workbuf = Vcode_conversion_reused_workbuf;
    }
  }
  record_unwind_protect(code_conversion_restore, Fcons(Fcurrent_buffer(), workbuf));
  if (!NILP(workbuf)) {
    buffer *current = current_buffer;
    set_buffer_internal_1(XBUFFER(workbuf));
    Fset(Fmake_local_variable(Qinhibit_modification_hooks), Qt);
    erase_work_buffer();
    BVAR(current_buffer, undo_list) = Qt;
    BVAR(current_buffer, enable_multibyte_characters) = multibyte ? Qt : Qnil;
    if (EQ(workbuf, Vcode_conversion_reused_workbuf)) reused_workbuf_in_use = true;
    set_buffer_internal_1(current);
  }
  return workbuf;
}

namespace {

// Runs the post-read conversion of CODING over the text just decoded at
// its destination, the current buffer; SAFE logs errors instead.
void run_post_read_conversion(coding_system *coding, lisp_object fn, bool safe) {
  ptrdiff_t count = specpdl_depth();
  intptr_t z = Z, z_byte = Z_BYTE;
  record_unwind_protect(coding_restore_undo_list, Fcons(BVAR(current_buffer, undo_list), Fcurrent_buffer()));
  BVAR(current_buffer, undo_list) = Qt;
  temp_set_point_both(current_buffer, coding->destination_pos, coding->destination_pos_byte);
  lisp_object val;
  if (safe) {
    lisp_object args[] = {fn, make_fixnum(coding->produced_chars)};
    val = safe_funcall(2, args);
  } else {
    val = call1(fn, make_fixnum(coding->produced_chars));
  }
  CHECK_FIXNAT(val);
  coding->produced_chars += Z - z;
  coding->produced_bytes += Z_BYTE - z_byte;
  unbind_to(count, Qnil);
}

// The bytes at the gap's end become text without a codec: ASCII, or clean
// UTF-8 of a coding system without translation or post-read function.
bool decode_gap_fast(coding_system *coding, intptr_t nbytes) {
  lisp_object attrs = coding_id_attrs(coding->id);
  if (disable_ascii_optimization || coding->source_multibyte || NILP(attr(attrs, attr_ascii_compatible)) ||
      !NILP(attr(attrs, attr_post_read)) || !NILP(get_translation_table(attrs, false, nullptr)))
    return false;
  if (coding->ascii_prefix_bytes < 0) check_ascii(coding);
  intptr_t nchars;
  if (coding->ascii_prefix_bytes == nbytes) {
    nchars = nbytes;
  } else if (attrs_type_p(attrs, Qutf_8)) {
    nchars = coding->valid_utf8_bytes == coding->source_bytes ? coding->valid_utf8_chars : check_utf_8(coding);
    if (nchars < 0) return false;
  } else {
    return false;
  }
  coding_set_source(coding);
  unsigned char *src = const_cast<unsigned char *>(coding->source_data);
  if (attrs_type_p(attrs, Qutf_8) && !NILP(attr(attrs, attr_bom)) && coding->ascii_prefix_bytes == 0 &&
      nbytes >= 3 && src[0] == 0xEF && src[1] == 0xBB && src[2] == 0xBF) {
    src += 3;
    nbytes -= 3;
    nchars--;
  }
  lisp_object eol_type = inhibit_eol_conversion ? Qunix : coding_id_eol_type(coding->id);
  if (VECTORP(eol_type) && coding->eol_seen != eol_seen_none) eol_type = adjust_coding_eol_type(coding, coding->eol_seen);
  unsigned char *end = src + nbytes;
  if (EQ(eol_type, Qmac)) {
    for (unsigned char *p = src; p < end; p++)
      if (*p == '\r') *p = '\n';
  } else if (EQ(eol_type, Qdos)) {
    // From the last byte to the first, towards the gap's end.
    unsigned char *to = end;
    for (unsigned char *p = end; p > src;) {
      --p;
      if (*p == '\r' && p + 1 < end && p[1] == '\n') continue;
      *--to = *p;
    }
    intptr_t dropped = to - src;
    nbytes -= dropped;
    nchars -= dropped;
  }
  coding->produced_bytes = nbytes;
  coding->produced_chars = nchars;
  insert_from_gap(nchars, nbytes, true, coding->before_markers);
  return true;
}

}  // namespace

void decode_coding_gap(coding_system *coding, intptr_t nbytes) {
  ptrdiff_t count = specpdl_depth();
  lisp_object buffer = Fcurrent_buffer();
  coding->source_object = coding->destination_object = buffer;
  coding->source_chars = coding->source_bytes = nbytes;
  coding->source_pos = coding->source_pos_byte = -nbytes;
  coding->source_multibyte = 0;
  coding->destination_pos = PT;
  coding->destination_pos_byte = PT_BYTE;
  coding->consumed_bytes = coding->consumed_chars = 0;
  coding->ascii_prefix_bytes = coding->valid_utf8_bytes = coding->valid_utf8_chars = -1;
  coding->eol_seen = eol_seen_none;
  if (coding->general_flags & require_detection) detect_coding(coding);
  if (decode_gap_fast(coding, nbytes)) return;
  code_conversion_save(false, false);
  coding->mode |= last_block;
  current_buffer->text->inhibit_shrinking = 1;
  decode_coding(coding);
  current_buffer->text->inhibit_shrinking = 0;
  lisp_object post = attr(coding_id_attrs(coding->id), attr_post_read);
  if (!NILP(post)) run_post_read_conversion(coding, post, false);
  unbind_to(count, Qnil);
}

void decode_coding_object(coding_system *coding, lisp_object src_object, intptr_t from, intptr_t from_byte,
                          intptr_t to, intptr_t to_byte, lisp_object dst_object) {
  ptrdiff_t count = specpdl_depth();
  lisp_object old_deactivate_mark = Vdeactivate_mark;
  unsigned char *caller_data = nullptr;
  intptr_t caller_bytes = 0;
  intptr_t saved_pt = -1, saved_pt_byte = -1;
  bool in_place = false;
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  if (NILP(dst_object)) {
    caller_data = coding->destination_data;
    caller_bytes = coding->destination_bytes;
  }
  coding->source_object = src_object;
  coding->source_chars = to - from;
  coding->source_bytes = to_byte - from_byte;
  coding->source_multibyte = coding->source_chars < coding->source_bytes;
  coding->consumed_bytes = coding->consumed_chars = 0;
  if (BUFFERP(src_object)) {
    set_buffer_internal_1(XBUFFER(src_object));
    if (GPT != from) move_gap_both(from, from_byte);
    if (EQ(src_object, dst_object)) {
      in_place = true;
      mark_markers_for_adjustment(from, to);
      saved_pt = PT;
      saved_pt_byte = PT_BYTE;
      temp_set_point_both(current_buffer, from, from_byte);
      current_buffer->text->inhibit_shrinking = 1;
      prepare_to_modify_buffer(from, to, nullptr);
      if (GPT != from) move_gap_both(from, from_byte);
      del_range_2(from, from_byte, to, to_byte, false);
      coding->source_pos = from - to;
      coding->source_pos_byte = from_byte - to_byte;
    } else {
      coding->source_pos = from;
      coding->source_pos_byte = from_byte;
    }
  } else {
    coding->source_pos = from;
    coding->source_pos_byte = from_byte;
  }
  coding_set_source(coding);
  if (coding->general_flags & require_detection) {
    coding->ascii_prefix_bytes = coding->valid_utf8_bytes = coding->valid_utf8_chars = -1;
    coding->eol_seen = eol_seen_none;
    detect_coding(coding);
  }
  lisp_object attrs = coding_id_attrs(coding->id);
  lisp_object post = attr(attrs, attr_post_read);
  bool to_work_buffer = EQ(dst_object, Qt) || (NILP(dst_object) && !NILP(post));
  if (to_work_buffer) {
    coding->destination_multibyte = !(coding->general_flags & for_unibyte);
    coding->destination_object = code_conversion_save(true, coding->destination_multibyte);
    coding->destination_pos = BEG;
    coding->destination_pos_byte = BEG_BYTE;
  } else if (BUFFERP(dst_object)) {
    buffer *db = XBUFFER(dst_object);
    if (!EQ(src_object, dst_object)) {
      buffer *old = current_buffer;
      set_buffer_internal_1(db);
      prepare_to_modify_buffer(PT, PT, nullptr);
      set_buffer_internal_1(old);
    }
    code_conversion_save(false, false);
    coding->destination_object = dst_object;
    coding->destination_pos = BUF_PT(db);
    coding->destination_pos_byte = BUF_PT_BYTE(db);
    coding->destination_multibyte = BUF_MULTIBYTE(db);
  } else {
    code_conversion_save(false, false);
    coding->destination_object = Qnil;
    coding->destination_multibyte = 1;
  }

  decode_coding(coding);

  if (BUFFERP(coding->destination_object)) {
    set_buffer_internal_1(XBUFFER(coding->destination_object));
    signal_after_change(coding->destination_pos, in_place ? to - from : 0, coding->produced_chars);
    update_compositions(coding->destination_pos, coding->destination_pos + coding->produced_chars, CHECK_ALL);
    if (!NILP(post)) run_post_read_conversion(coding, post, true);
  }
  if (EQ(dst_object, Qt)) {
    coding->destination_object = Fbuffer_string();
  } else if (NILP(dst_object) && BUFFERP(coding->destination_object)) {
    // The post-read result goes back to the caller's memory.
    if (caller_bytes < coding->produced_bytes) {
      caller_data = static_cast<unsigned char *>(xrealloc(caller_data, size_t(coding->produced_bytes)));
      caller_bytes = coding->produced_bytes;
    }
    if (BEG < GPT && GPT < Z) move_gap_both(BEG, BEG_BYTE);
    std::memcpy(caller_data, BYTE_POS_ADDR(BEG_BYTE), size_t(coding->produced_bytes));
    coding->destination_data = caller_data;
    coding->destination_bytes = caller_bytes;
    coding->destination_object = Qnil;
  }
  if (in_place) {
    set_buffer_internal_1(XBUFFER(src_object));
    current_buffer->text->inhibit_shrinking = 0;
    adjust_after_replace(coding, from, from_byte, to, to_byte, saved_pt, saved_pt_byte);
  }
  Vdeactivate_mark = old_deactivate_mark;
  unbind_to(count, Qnil);
}

namespace {

void free_encoding_destination(void *arg) {
  coding_system *coding = static_cast<coding_system *>(arg);
  xfree(coding->destination_data);
  coding->destination_data = nullptr;
}

}  // namespace

void encode_coding_object(coding_system *coding, lisp_object src_object, intptr_t from, intptr_t from_byte,
                          intptr_t to, intptr_t to_byte, lisp_object dst_object) {
  ptrdiff_t count = specpdl_depth();
  lisp_object old_deactivate_mark = Vdeactivate_mark;
  intptr_t saved_pt = -1, saved_pt_byte = -1;
  bool same = BUFFERP(src_object) && EQ(src_object, dst_object);
  lisp_object kill_after = Qnil;
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  coding->source_object = src_object;
  coding->source_chars = to - from;
  coding->source_bytes = to_byte - from_byte;
  coding->source_multibyte = coding->source_chars < coding->source_bytes;
  if (same) {
    set_buffer_internal_1(XBUFFER(src_object));
    mark_markers_for_adjustment(from, to);
  }
  lisp_object pre = attr(coding_id_attrs(coding->id), attr_pre_write);
  if (!NILP(pre)) {
    lisp_object workbuf = code_conversion_save(true, coding->source_multibyte);
    set_buffer_internal_1(XBUFFER(workbuf));
    if (STRINGP(src_object)) {
      insert_from_string(src_object, from, from_byte, to - from, to_byte - from_byte, false);
    } else if (BUFFERP(src_object)) {
      lisp_object text;
      {
        buffer *wb = current_buffer;
        set_buffer_internal_1(XBUFFER(src_object));
        text = Fbuffer_substring(make_fixnum(from), make_fixnum(to));
        set_buffer_internal_1(wb);
      }
      insert_from_string(text, 0, 0, SCHARS(text), SBYTES(text), false);
    } else {
      insert_1_both(reinterpret_cast<const char *>(coding->source_data) + from_byte, to - from,
                    to_byte - from_byte, false, false, false);
    }
    if (same) {
      set_buffer_internal_1(XBUFFER(src_object));
      saved_pt = PT;
      saved_pt_byte = PT_BYTE;
      del_range_both(from, from_byte, to, to_byte, true);
      set_buffer_internal_1(XBUFFER(workbuf));
    }
    lisp_object args[] = {pre, make_fixnum(BEG), make_fixnum(Z)};
    safe_funcall(3, args);
    lisp_object result = Fcurrent_buffer();
    if (!EQ(result, workbuf)) kill_after = result;
    move_gap_both(BEG, BEG_BYTE);
    coding->source_object = result;
    coding->source_pos = coding->source_pos_byte = BEG;
    coding->source_chars = Z - BEG;
    coding->source_bytes = Z_BYTE - BEG_BYTE;
    coding->source_multibyte = coding->source_chars < coding->source_bytes;
  } else {
    code_conversion_save(false, false);
    if (BUFFERP(src_object)) {
      set_buffer_internal_1(XBUFFER(src_object));
      if (same) {
        saved_pt = PT;
        saved_pt_byte = PT_BYTE;
        intptr_t from0 = from;
        prepare_to_modify_buffer(from, to, &from);
        if (from != from0) {
          to += from - from0;
          if (to > Z) to = Z;
        }
        from_byte = CHAR_TO_BYTE(from);
        to_byte = CHAR_TO_BYTE(to);
        coding->source_object = del_range_2(from, from_byte, to, to_byte, true);
        coding->source_pos = coding->source_pos_byte = 0;
      } else {
        if (GPT > from && GPT < to) move_gap_both(from, from_byte);
        coding->source_pos = from;
        coding->source_pos_byte = from_byte;
      }
    } else {
      coding->source_pos = from;
      coding->source_pos_byte = from_byte;
    }
  }

  ptrdiff_t free_depth = -1;
  if (BUFFERP(dst_object)) {
    if (same) {
      coding->destination_pos = from;
      coding->destination_pos_byte = from_byte;
    } else {
      buffer *old = current_buffer;
      set_buffer_internal_1(XBUFFER(dst_object));
      prepare_to_modify_buffer(PT, PT, nullptr);
      coding->destination_pos = PT;
      coding->destination_pos_byte = PT_BYTE;
      set_buffer_internal_1(old);
    }
    {
      buffer *old = current_buffer;
      set_buffer_internal_1(XBUFFER(dst_object));
      if (GPT != coding->destination_pos) move_gap_both(coding->destination_pos, coding->destination_pos_byte);
      coding->destination_multibyte = BUF_MULTIBYTE(current_buffer);
      set_buffer_internal_1(old);
    }
    coding->destination_object = dst_object;
  } else if (EQ(dst_object, Qt)) {
    intptr_t size = coding->source_chars > 1 ? coding->source_chars : 1;
    coding->destination_data = static_cast<unsigned char *>(xmalloc(size_t(size)));
    coding->destination_bytes = size;
    coding->destination_object = Qnil;
    coding->destination_multibyte = 0;
    free_depth = specpdl_depth();
    record_unwind_protect_ptr(free_encoding_destination, coding);
  } else {
    coding->destination_object = Qnil;
    coding->destination_multibyte = 0;
  }

  coding_set_source(coding);
  encode_coding(coding);

  if (EQ(dst_object, Qt)) {
    if (coding->raw_destination) {
      clear_unwind_protect(free_depth);
      coding->destination_object = Qnil;
    } else {
      coding->destination_object =
          make_unibyte_string(reinterpret_cast<const char *>(coding->destination_data), coding->produced_bytes);
    }
  } else if (BUFFERP(dst_object)) {
    set_buffer_internal_1(XBUFFER(dst_object));
    signal_after_change(coding->destination_pos, same ? to - from : 0, coding->produced_chars);
    update_compositions(coding->destination_pos, coding->destination_pos + coding->produced_chars, CHECK_ALL);
  }
  if (same) {
    set_buffer_internal_1(XBUFFER(src_object));
    adjust_after_replace(coding, from, from_byte, to, to_byte, saved_pt, saved_pt_byte);
  }
  if (!NILP(kill_after) && !NILP(Fbuffer_live_p(kill_after))) Fkill_buffer(kill_after);
  Vdeactivate_mark = old_deactivate_mark;
  unbind_to(count, Qnil);
}

namespace {

lisp_object checked_coding_system(lisp_object coding_system) {
  if (NILP(coding_system)) return Qno_conversion;
  if (coding_system_id(coding_system) < 0) Fcheck_coding_system(coding_system);
  if (coding_system_id(coding_system) < 0) wrong_type_argument(Qcoding_system_p, coding_system);
  return coding_system;
}

}  // namespace

lisp_object code_convert_region(lisp_object start, lisp_object end, lisp_object coding_system,
                                lisp_object dst_object, bool encodep, bool norecord) {
  coding_system = checked_coding_system(coding_system);
  if (NILP(dst_object))
    dst_object = Fcurrent_buffer();
  else if (!EQ(dst_object, Qt) && !BUFFERP(dst_object))
    wrong_type_argument(Qbufferp, dst_object);
  validate_region(&start, &end);
  intptr_t from = XFIXNUM(start), to = XFIXNUM(end);
  intptr_t from_byte = CHAR_TO_BYTE(from), to_byte = CHAR_TO_BYTE(to);
  struct coding_system coding;
  setup_coding_system(coding_system, &coding);
  coding.mode |= last_block;
  if (BUFFERP(dst_object) && !EQ(dst_object, Fcurrent_buffer()))
    invalidate_buffer_caches(XBUFFER(dst_object), BUF_PT(XBUFFER(dst_object)), BUF_PT(XBUFFER(dst_object)));
  lisp_object src = Fcurrent_buffer();
  if (encodep)
    encode_coding_object(&coding, src, from, from_byte, to, to_byte, dst_object);
  else
    decode_coding_object(&coding, src, from, from_byte, to, to_byte, dst_object);
  if (!norecord) Vlast_coding_system_used = coding_id_name(coding.id);
  return BUFFERP(dst_object) ? make_fixnum(coding.produced_chars) : coding.destination_object;
}

namespace {

// Whether STRING is all ASCII.
bool ascii_string_p(lisp_object string) {
  if (STRING_MULTIBYTE(string)) return SCHARS(string) == SBYTES(string);
  const unsigned char *p = SDATA(string), *end = p + SBYTES(string);
  for (; p < end; p++)
    if (*p >= 0x80) return false;
  return true;
}

}  // namespace

lisp_object code_convert_string(lisp_object string, lisp_object coding_system, lisp_object dst_object,
                                bool encodep, bool nocopy, bool norecord) {
  CHECK_STRING(string);
  if (NILP(coding_system)) {
    if (!norecord) Vlast_coding_system_used = Qno_conversion;
    if (NILP(dst_object)) return nocopy ? string : Fcopy_sequence(string);
    coding_system = Qno_conversion;
  } else {
    coding_system = checked_coding_system(coding_system);
    if (NILP(dst_object)) dst_object = Qt;
  }
  if (!EQ(dst_object, Qt) && !BUFFERP(dst_object)) wrong_type_argument(Qbufferp, dst_object);
  struct coding_system coding;
  setup_coding_system(coding_system, &coding);
  coding.mode |= last_block;
  intptr_t chars = SCHARS(string), bytes = SBYTES(string);
  if (EQ(dst_object, Qt)) {
    lisp_object attrs = coding_id_attrs(coding.id);
    if (!NILP(attr(attrs, attr_ascii_compatible)) && ascii_string_p(string)) {
      lisp_object eol_type = coding_id_eol_type(coding.id);
      bool eol_matters = !EQ(eol_type, Qunix) && !inhibit_eol_conversion &&
                         std::memchr(SDATA(string), encodep ? '\n' : '\r', size_t(bytes));
      if (!eol_matters) {
        if (!norecord) Vlast_coding_system_used = coding_system;
        if (nocopy) return string;
        return encodep ? make_unibyte_string(SSDATA(string), bytes)
                       : make_multibyte_string(SSDATA(string), bytes, bytes);
      }
    }
  } else {
    buffer *b = XBUFFER(dst_object);
    invalidate_buffer_caches(b, BUF_PT(b), BUF_PT(b));
  }
  if (encodep)
    encode_coding_object(&coding, string, 0, 0, chars, bytes, dst_object);
  else
    decode_coding_object(&coding, string, 0, 0, chars, bytes, dst_object);
  if (!norecord) Vlast_coding_system_used = coding_id_name(coding.id);
  return BUFFERP(dst_object) ? make_fixnum(coding.produced_chars) : coding.destination_object;
}

lisp_object convert_string_nocopy(lisp_object string, lisp_object coding_system, bool encodep) {
  return code_convert_string(string, coding_system, Qt, encodep, true, true);
}

lisp_object code_convert_string_norecord(lisp_object string, lisp_object coding_system, bool encodep) {
  return code_convert_string(string, coding_system, Qt, encodep, false, true);
}

namespace {

lisp_object file_name_coding_system() {
  return !NILP(Vfile_name_coding_system) ? Vfile_name_coding_system : Vdefault_file_name_coding_system;
}

}  // namespace

lisp_object decode_file_name(lisp_object name) {
  lisp_object coding_system = file_name_coding_system();
  if (NILP(coding_system)) return name;
  return convert_string_nocopy(name, coding_system, false);
}

lisp_object encode_file_name(lisp_object name) {
  lisp_object encoded = name;
  if (STRING_MULTIBYTE(name)) {
    lisp_object coding_system = file_name_coding_system();
    if (!NILP(coding_system)) encoded = convert_string_nocopy(name, coding_system, true);
  }
  // Every path is checked: a NUL would end the name the system sees early.
  if (std::memchr(SDATA(encoded), 0, size_t(SBYTES(encoded)))) wrong_type_argument(Qfilenamep, encoded);
  return encoded;
}

DEFUN("decode-coding-region", Fdecode_coding_region, Sdecode_coding_region, 3, 4, "r\nzCoding system: ",
      "Decode the text from START to END by CODING-SYSTEM.\n"
      "The decoded text replaces the region unless DESTINATION says otherwise:\n"
      "a buffer gets it at its point, t asks for it as a string.  Returns the\n"
      "number of characters produced, or the string.")
(lisp_object start, lisp_object end, lisp_object coding_system, lisp_object destination) {
  return code_convert_region(start, end, coding_system, destination, false, false);
}

DEFUN("encode-coding-region", Fencode_coding_region, Sencode_coding_region, 3, 4, "r\nzCoding system: ",
      "Encode the text from START to END by CODING-SYSTEM.\n"
      "The bytes replace the region unless DESTINATION says otherwise: a buffer\n"
      "gets them at its point, t asks for them as a unibyte string.  Returns the\n"
      "number of characters produced, or the string.")
(lisp_object start, lisp_object end, lisp_object coding_system, lisp_object destination) {
  return code_convert_region(start, end, coding_system, destination, true, false);
}

DEFUN("decode-coding-string", Fdecode_coding_string, Sdecode_coding_string, 2, 4, 0,
      "Decode STRING by CODING-SYSTEM and return the text.\n"
      "With NOCOPY, STRING itself may be returned when nothing changes.  With\n"
      "BUFFER, the text is inserted at its point and the number of characters\n"
      "inserted is returned.")
(lisp_object string, lisp_object coding_system, lisp_object nocopy, lisp_object buffer) {
  return code_convert_string(string, coding_system, buffer, false, !NILP(nocopy), false);
}

DEFUN("encode-coding-string", Fencode_coding_string, Sencode_coding_string, 2, 4, 0,
      "Encode STRING by CODING-SYSTEM and return the bytes as a unibyte string.\n"
      "With NOCOPY, STRING itself may be returned when nothing changes.  With\n"
      "BUFFER, the bytes are inserted at its point and their number is returned.")
(lisp_object string, lisp_object coding_system, lisp_object nocopy, lisp_object buffer) {
  return code_convert_string(string, coding_system, buffer, true, !NILP(nocopy), false);
}
// ---------------------------------------------------------------------------
// UTF-8 strings without a coding record.

unsigned char *get_buffer_gap_address(lisp_object buf, intptr_t nbytes) {
  buffer *b = XBUFFER(buf), *old = current_buffer;
  current_buffer = b;  // for the gap functions only: no switch protocol runs
  if (GPT != PT) move_gap_both(PT, PT_BYTE);
  if (GAP_SIZE < nbytes) make_gap(nbytes - GAP_SIZE);
  current_buffer = old;
  return BUF_BEG_ADDR(b) + BUF_GPT_BYTE(b) - BEG_BYTE;
}

namespace {

// A handling value as bytes: its internal form into OUT (room for
// MAX_MULTIBYTE_LENGTH when a character); the byte count, or -1 when it is
// no replacement.  *CHARS gets the characters it stands for.
intptr_t replacement_bytes(lisp_object handling, bool allow_string, const unsigned char **out,
                           unsigned char *scratch, intptr_t *chars) {
  if (CHARACTERP(handling)) {
    *chars = 1;
    *out = scratch;
    return CHAR_STRING(int(XFIXNUM(handling)), scratch);
  }
  if (allow_string && STRINGP(handling) && (STRING_MULTIBYTE(handling) || SCHARS(handling) == SBYTES(handling) ||
                                            ascii_string_p(handling))) {
    *chars = SCHARS(handling);
    *out = SDATA(handling);
    return SBYTES(handling);
  }
  return -1;
}

// Inserts NCHARS characters (NBYTES bytes) written at BUFFER's gap.
void insert_into_gap_of(lisp_object buf, intptr_t nchars, intptr_t nbytes) {
  buffer *old = current_buffer;
  current_buffer = XBUFFER(buf);
  insert_from_gap(nchars, nbytes, false, false);
  current_buffer = old;
}

}  // namespace

lisp_object encode_string_utf_8(lisp_object string, lisp_object buffer, bool nocopy, lisp_object handle_8_bit,
                                lisp_object handle_over_uni) {
  intptr_t chars = SCHARS(string), bytes = SBYTES(string);
  if (!NILP(buffer) || !nocopy || chars != bytes) {
    const unsigned char *p = SDATA(string), *end = p + bytes;
    intptr_t left_chars = chars, n8 = 0, over4 = 0, over5 = 0;
    // First pass: what has to change.
    while (p < end && end - p != left_chars) {
      int len = BYTES_BY_CHAR_HEAD(*p);
      if (*p == 0xC0 || *p == 0xC1) {
        if (NILP(handle_8_bit)) return Qnil;
        n8++;
      } else if (len >= 4 && (len == 5 || STRING_CHAR(p) > 0x10FFFF)) {
        if (NILP(handle_over_uni)) return Qnil;
        if (!EQ(handle_over_uni, Qt)) (len == 5 ? over5 : over4)++;
      }
      p += len;
      left_chars--;
    }
    unsigned char scratch8[MAX_MULTIBYTE_LENGTH], scratch_over[MAX_MULTIBYTE_LENGTH];
    const unsigned char *rep8 = nullptr, *rep_over = nullptr;
    intptr_t rep8_len = 0, rep_over_len = 0, ignored_chars;
    intptr_t size = bytes;
    if (n8) {
      if (EQ(handle_8_bit, Qignored))
        rep8_len = 0;
      else if (EQ(handle_8_bit, Qt))
        rep8_len = 1;
      else if ((rep8_len = replacement_bytes(handle_8_bit, false, &rep8, scratch8, &ignored_chars)) < 0)
        return Qnil;
      size += n8 * (rep8_len - 2);
    }
    if (over4 + over5) {
      if (EQ(handle_over_uni, Qignored))
        rep_over_len = 0;
      else if ((rep_over_len = replacement_bytes(handle_over_uni, false, &rep_over, scratch_over, &ignored_chars)) < 0)
        return Qnil;
      size += over4 * (rep_over_len - 4) + over5 * (rep_over_len - 5);
    }
    if (n8 + over4 + over5 == 0 && NILP(buffer) && nocopy) return string;
    unsigned char *dst;
    lisp_object result = Qnil;
    if (NILP(buffer)) {
      result = make_uninit_string(size);
      dst = SDATA(result);
    } else {
      dst = get_buffer_gap_address(buffer, size);
    }
    // Second pass: unchanged runs in blocks, each changing sequence by its handling.
    p = SDATA(string);
    end = p + bytes;
    const unsigned char *run = p;
    while (p < end) {
      int len = BYTES_BY_CHAR_HEAD(*p);
      bool eight = *p == 0xC0 || *p == 0xC1;
      bool over = !eight && len >= 4 && !EQ(handle_over_uni, Qt) && (len == 5 || STRING_CHAR(p) > 0x10FFFF);
      if (!eight && !over) {
        p += len;
        continue;
      }
      std::memcpy(dst, run, size_t(p - run));
      dst += p - run;
      if (eight && EQ(handle_8_bit, Qt)) {
        *dst++ = CHAR_TO_BYTE8(STRING_CHAR(p));
      } else if (eight) {
        if (rep8_len) std::memcpy(dst, rep8, size_t(rep8_len));  // an empty replacement may have no data
        dst += rep8_len;
      } else {
        if (rep_over_len) std::memcpy(dst, rep_over, size_t(rep_over_len));
        dst += rep_over_len;
      }
      p += len;
      run = p;
    }
    std::memcpy(dst, run, size_t(end - run));
    if (NILP(buffer)) return result;
    insert_into_gap_of(buffer, size, size);
    return make_fixnum(size);
  }
  return string;
}

namespace {

// Classes of a UTF-8 sequence as decode_string_utf_8 sees it.
enum utf8_class { utf8_same, utf8_eight_bit, utf8_over_unicode };

// The class and length of the sequence at P; a lead that starts no valid
// sequence is one eight-bit byte, the next byte starting afresh.
utf8_class classify_utf_8(const unsigned char *p, const unsigned char *end, int *len) {
  if (*p < 0x80) {
    *len = 1;
    return utf8_same;
  }
  int n = multibyte_length(p, end, true, false);
  if (n == 0) {
    *len = 1;
    return utf8_eight_bit;
  }
  *len = n;
  if (n == 5 || (n == 4 && STRING_CHAR(p) > 0x10FFFF)) return utf8_over_unicode;
  return utf8_same;
}

}  // namespace

lisp_object decode_string_utf_8(lisp_object string, const char *str, intptr_t str_len, lisp_object buffer,
                                bool nocopy, lisp_object handle_8_bit, lisp_object handle_over_uni) {
  const unsigned char *start = STRINGP(string) ? SDATA(string) : reinterpret_cast<const unsigned char *>(str);
  intptr_t bytes = STRINGP(string) ? SBYTES(string) : str_len;
  const unsigned char *p = start, *end = start + bytes;
  intptr_t chars = 0, n8 = 0, n_over = 0, over_bytes = 0;
  while (p < end) {
    const unsigned char *run = p;
    while (p < end && *p < 0x80) p++;
    chars += p - run;
    if (p == end) break;
    int len;
    utf8_class cls = classify_utf_8(p, end, &len);
    if (cls == utf8_eight_bit) {
      if (NILP(handle_8_bit)) return Qnil;
      n8++;
    } else if (cls == utf8_over_unicode) {
      if (NILP(handle_over_uni)) return Qnil;
      n_over++;
      over_bytes += len;
    }
    chars++;
    p += len;
  }
  intptr_t size = bytes, nchars = chars;
  unsigned char s8[MAX_MULTIBYTE_LENGTH], s_over[MAX_MULTIBYTE_LENGTH];
  const unsigned char *rep8 = nullptr, *rep_over = nullptr;
  intptr_t rep8_len = 0, rep8_chars = 0, rep_over_len = 0, rep_over_chars = 0;
  bool keep8 = EQ(handle_8_bit, Qt), keep_over = EQ(handle_over_uni, Qt);
  if (n8) {
    if (keep8) {
      rep8_len = 2;
      rep8_chars = 1;
    } else if (!EQ(handle_8_bit, Qignored) &&
               (rep8_len = replacement_bytes(handle_8_bit, true, &rep8, s8, &rep8_chars)) < 0) {
      return Qnil;
    }
    size += n8 * (rep8_len - 1);
    nchars += n8 * (rep8_chars - 1);
  }
  if (n_over && !keep_over) {
    if (!EQ(handle_over_uni, Qignored) &&
        (rep_over_len = replacement_bytes(handle_over_uni, true, &rep_over, s_over, &rep_over_chars)) < 0)
      return Qnil;
    size += n_over * rep_over_len - over_bytes;
    nchars += n_over * (rep_over_chars - 1);
  }
  bool unchanged = n8 == 0 && (n_over == 0 || keep_over);
  if (unchanged && nocopy && STRINGP(string) && NILP(buffer)) return string;
  unsigned char *dst;
  lisp_object result = Qnil;
  if (NILP(buffer)) {
    result = make_uninit_multibyte_string(nchars, size);
    dst = SDATA(result);
  } else {
    dst = get_buffer_gap_address(buffer, size);
  }
  p = start;
  end = start + bytes;
  const unsigned char *run = p;
  while (p < end) {
    if (*p < 0x80) {
      p++;
      continue;
    }
    int len;
    utf8_class cls = classify_utf_8(p, end, &len);
    if (cls == utf8_same || (cls == utf8_over_unicode && keep_over)) {
      p += len;
      continue;
    }
    std::memcpy(dst, run, size_t(p - run));
    dst += p - run;
    if (cls == utf8_eight_bit && keep8) {
      *dst++ = 0xC0 | ((*p >> 6) & 1);
      *dst++ = 0x80 | (*p & 0x3F);
    } else {
      const unsigned char *rep = cls == utf8_eight_bit ? rep8 : rep_over;
      intptr_t rep_len = cls == utf8_eight_bit ? rep8_len : rep_over_len;
      if (rep_len) std::memcpy(dst, rep, size_t(rep_len));
      dst += rep_len;
    }
    p += len;
    run = p;
  }
  std::memcpy(dst, run, size_t(end - run));
  if (NILP(buffer)) return result;
  insert_into_gap_of(buffer, nchars, size);
  return make_fixnum(nchars);
}

lisp_object make_string_from_utf8(const char *text, intptr_t nbytes) {
  return decode_string_utf_8(Qnil, text, nbytes, Qnil, false, Qt, Qt);
}

bool utf8_string_p(lisp_object string) {
  // The pre-scan of detection holds the last byte back and so refuses a
  // text that ends in a multi-byte sequence: the string is walked whole here.
  const unsigned char *p = SDATA(string), *end = p + SBYTES(string);
  while (p < end) {
    int len;
    if (classify_utf_8(p, end, &len) != utf8_same) return false;
    if (len == 3) {
      int c = STRING_CHAR(p);
      if (c >= 0xD800 && c <= 0xDFFF) return false;
    }
    p += len;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Start-up.

namespace {

void fill_iso_code_class() {
  for (int b = 0; b < 256; b++) {
    int cls;
    if (b < 0x20)
      cls = b == 0x0E ? class_shift_out : b == 0x0F ? class_shift_in : b == 0x19 ? class_ss2_7bit
            : b == 0x1B ? class_escape : class_c0;
    else if (b == 0x20 || b == 0x7F)
      cls = class_space_or_del;
    else if (b < 0x80)
      cls = class_gl_graphic;
    else if (b < 0xA0)
      cls = b == 0x8E ? class_ss2 : b == 0x8F ? class_ss3 : b == 0x9B ? class_csi : class_c1;
    else if (b == 0xA0 || b == 0xFF)
      cls = class_a0_or_ff;
    else
      cls = class_gr_graphic;
    iso_code_class[b] = cls;
  }
}

// Whether the dumped bytes of the priority order are a permutation.
bool priorities_valid() {
  bool seen[coding_category_max] = {};
  for (int p : coding_priorities) {
    if (p < 0 || p >= coding_category_max || seen[p]) return false;
    seen[p] = true;
  }
  return true;
}

}  // namespace

void reset_coding_after_pdumper_load() {
  // The records of a dump hold pointers of the process that wrote it.
  if (coding_built_here) return;
  // The dumped bytes are checked before use: a damaged dump must not send
  // detection outside its tables.
  fill_iso_code_class();
  if (!priorities_valid())
    for (int i = 0; i < coding_category_max; i++) coding_priorities[i] = i;
  lisp_hash_table *h = coding_table();
  for (coding_system &rec : coding_categories) {
    intptr_t id = rec.id;
    if (id < 0 || id >= HASH_TABLE_SIZE(h) || EQ(HASH_KEY(h, id), Qunbound) || !SYMBOLP(HASH_KEY(h, id)) ||
        !VECTORP(HASH_VALUE(h, id))) {
      std::memset(&rec, 0, sizeof rec);
      rec.id = -1;
      continue;
    }
    std::memset(&rec, 0, sizeof rec);
    setup_coding_system(coding_id_name(id), &rec);
  }
  // A world built without its coding-system definitions has no us-ascii.
  Fset_safe_terminal_coding_system_internal(coding_system_id(Qus_ascii) >= 0 ? Qus_ascii : Qno_conversion);
}

void init_coding_once() {
  for (coding_system &rec : coding_categories) rec.id = -1;
  for (int i = 0; i < coding_category_max; i++) coding_priorities[i] = i;
  fill_iso_code_class();
  std::memset(rerid_vomb_bytes, 1, sizeof rerid_vomb_bytes);
  rerid_vomb_bytes[0x9A] = rerid_vomb_bytes[0x9B] = 3;
  rerid_vomb_bytes[0x9C] = rerid_vomb_bytes[0x9D] = 4;
  pdumper_remember_scalar(coding_categories, sizeof coding_categories);
  pdumper_remember_scalar(coding_priorities, sizeof coding_priorities);
  pdumper_remember_scalar(iso_code_class, sizeof iso_code_class);
  pdumper_remember_scalar(rerid_vomb_bytes, sizeof rerid_vomb_bytes);
}

namespace {

// One of the two coding systems defined before any Lisp runs.
void define_builtin_coding_system(lisp_object name, int mnemonic, lisp_object type, lisp_object charsets,
                                  lisp_object default_char, lisp_object for_unibyte, lisp_object plist,
                                  lisp_object eol_type) {
  lisp_object args[16] = {name, make_fixnum(mnemonic), type, charsets, Qt, Qnil, Qnil, Qnil,
                          Qnil, default_char, for_unibyte, plist, eol_type, make_fixnum(0), make_fixnum(0), Qnil};
  Fdefine_coding_system_internal(EQ(type, Qundecided) ? 16 : 13, args);
}

}  // namespace

void syms_of_coding() {
  DEFSYM(Qcoding_system_p, "coding-system-p");
  DEFSYM(Qcoding_system_error, "coding-system-error");
  DEFSYM(Qcoding_system_define_form, "coding-system-define-form");
  DEFSYM(Qcoding_system_history, "coding-system-history");
  DEFSYM(Qdefine_coding_system_internal, "define-coding-system-internal");
  DEFSYM(Qcompleting_read, "completing-read");
  DEFSYM(Qcompletion_ignore_case, "completion-ignore-case");
  DEFSYM(Qterminal_live_p, "terminal-live-p");
  DEFSYM(Qcclp, "cclp");
  DEFSYM(Qtarget_idx, "target-idx");
  DEFSYM(Qtranslation_table, "translation-table");
  DEFSYM(Qchar_table_extra_slots, "char-table-extra-slots");
  DEFSYM(Qinsufficient_source, "insufficient-source");
  DEFSYM(Qinvalid_source, "invalid-source");
  DEFSYM(Qignored, "ignored");
  DEFSYM(Qinterrupted, "interrupted");
  DEFSYM(Qstring_match, "string-match");
  DEFSYM(Qcase_fold_search, "case-fold-search");
  DEFSYM(Qinsert_file_contents, "insert-file-contents");
  DEFSYM(Qwrite_region, "write-region");
  DEFSYM(Qcall_process, "call-process");
  DEFSYM(Qcall_process_region, "call-process-region");
  DEFSYM(Qstart_process, "start-process");
  DEFSYM(Qopen_network_stream, "open-network-stream");
  // Coding types and end-of-line types.
  DEFSYM(Qiso_2022, "iso-2022");
  DEFSYM(Qcharset, "charset");
  DEFSYM(Qutf_8, "utf-8");
  DEFSYM(Qutf_16, "utf-16");
  DEFSYM(Qccl, "ccl");
  DEFSYM(Qrerid_vomb, "rerid-vomb");
  DEFSYM(Qshift_jis, "shift-jis");
  DEFSYM(Qbig5, "big5");
  DEFSYM(Qraw_text, "raw-text");
  DEFSYM(Qundecided, "undecided");
  DEFSYM(Qno_conversion, "no-conversion");
  DEFSYM(Qus_ascii, "us-ascii");
  DEFSYM(Qunix, "unix");
  DEFSYM(Qdos, "dos");
  DEFSYM(Qmac, "mac");
  DEFSYM(Qbig, "big");
  DEFSYM(Qlittle, "little");
  // Properties of coding systems.
  DEFSYM(QCmnemonic, ":mnemonic");
  DEFSYM(QCdefault_char, ":default-char");
  DEFSYM(QCdecode_translation_table, ":decode-translation-table");
  DEFSYM(QCencode_translation_table, ":encode-translation-table");
  DEFSYM(QCpost_read_conversion, ":post-read-conversion");
  DEFSYM(QCpre_write_conversion, ":pre-write-conversion");
  DEFSYM(QCascii_compatible_p, ":ascii-compatible-p");
  DEFSYM(QCcategory, ":category");
  DEFSYM(QCname, ":name");
  DEFSYM(QCcoding_type, ":coding-type");
  DEFSYM(QCcharset_list, ":charset-list");
  DEFSYM(QCfor_unibyte, ":for-unibyte");
  DEFSYM(QCdocstring, ":docstring");
  DEFSYM(QCeol_type, ":eol-type");

  staticpro(&Vcoding_system_hash_table);
  staticpro(&Vsjis_coding_system);
  staticpro(&Vbig5_coding_system);
  staticpro(&Vcoding_category_table);
  staticpro(&Vcoding_safe_charsets_kept);
  staticpro(&Vrerid_vomb_safe_cache);
  staticpro(&Vcode_conversion_workbuf_name);
  staticpro(&Vcode_conversion_reused_workbuf);
  Vcode_conversion_reused_workbuf = Qnil;
  Vcoding_system_hash_table = make_hash_table(&hashtest_eq, 0, Weak_None, false);
  Vsjis_coding_system = Vbig5_coding_system = Qnil;
  Vcoding_safe_charsets_kept = Vrerid_vomb_safe_cache = Qnil;
  Vcode_conversion_workbuf_name = build_string(" *code-conversion-work*");

  DEFVAR_LISP("coding-system-history", Vcoding_system_history, "History of coding systems read in the minibuffer.");
  Vcoding_system_history = Qnil;
  const struct {
    lisp_object op;
    int idx;
  } targets[] = {{Qinsert_file_contents, 0}, {Qwrite_region, 2}, {Qcall_process, 0},
                 {Qcall_process_region, 2}, {Qstart_process, 2}, {Qopen_network_stream, 3}};
  for (auto &t : targets) Fput(t.op, Qtarget_idx, make_fixnum(t.idx));
  define_error(Qcoding_system_error, "Invalid coding system", Qerror);
  Fput(Qtranslation_table, Qchar_table_extra_slots, make_fixnum(2));

  static const char *const category_names[coding_category_max] = {
      "coding-category-iso-7",       "coding-category-iso-7-tight",     "coding-category-iso-8-1",
      "coding-category-iso-8-2",     "coding-category-iso-7-else",      "coding-category-iso-8-else",
      "coding-category-utf-8-auto",  "coding-category-utf-8",           "coding-category-utf-8-sig",
      "coding-category-utf-16-auto", "coding-category-utf-16-be",       "coding-category-utf-16-le",
      "coding-category-utf-16-be-nosig", "coding-category-utf-16-le-nosig", "coding-category-charset",
      "coding-category-sjis",        "coding-category-big5",            "coding-category-ccl",
      "coding-category-rerid-vomb",  "coding-category-raw-text",        "coding-category-undecided"};
  Vcoding_category_table = make_nil_vector(coding_category_max);
  for (int i = 0; i < coding_category_max; i++) ASET(Vcoding_category_table, i, intern_c_string(category_names[i]));

  DEFVAR_LISP("coding-system-list", Vcoding_system_list, "Every coding-system name, newest first.");
  Vcoding_system_list = Qnil;
  DEFVAR_LISP("coding-system-alist", Vcoding_system_alist,
              "One element (NAME) per coding-system name, for completion.");
  Vcoding_system_alist = Qnil;
  DEFVAR_LISP("coding-category-list", Vcoding_category_list,
              "The detection categories, highest priority first.");
  int identity[coding_category_max];
  for (int i = 0; i < coding_category_max; i++) identity[i] = i;
  Vcoding_category_list = category_symbol_list(identity);
  DEFVAR_LISP("coding-system-for-read", Vcoding_system_for_read,
              "When non-nil, the coding system reading uses, overriding every other choice.");
  Vcoding_system_for_read = Qnil;
  DEFVAR_LISP("coding-system-for-write", Vcoding_system_for_write,
              "When non-nil, the coding system writing uses, overriding every other choice.");
  Vcoding_system_for_write = Qnil;
  DEFVAR_LISP("last-coding-system-used", Vlast_coding_system_used, "The coding system of the last conversion.");
  Vlast_coding_system_used = Qnil;
  DEFVAR_LISP("last-code-conversion-error", Vlast_code_conversion_error,
              "What went wrong in the last conversion: `insufficient-source',\n"
              "`invalid-source', `interrupted', or nil.");
  Vlast_code_conversion_error = Qnil;
  DEFVAR_BOOL("inhibit-eol-conversion", inhibit_eol_conversion,
              "Non-nil: end-of-line conversion is never done; every text is unix.");
  inhibit_eol_conversion = false;
  DEFVAR_BOOL("inherit-process-coding-system", inherit_process_coding_system,
              "Non-nil: a process's buffer takes the coding system of its output.");
  inherit_process_coding_system = false;
  DEFVAR_LISP("file-coding-system-alist", Vfile_coding_system_alist,
              "Elements (REGEXP . VALUE): the coding systems for file names matching REGEXP.");
  Vfile_coding_system_alist = Qnil;
  DEFVAR_LISP("process-coding-system-alist", Vprocess_coding_system_alist,
              "Elements (REGEXP . VALUE): the coding systems for programs matching REGEXP.");
  Vprocess_coding_system_alist = Qnil;
  DEFVAR_LISP("network-coding-system-alist", Vnetwork_coding_system_alist,
              "Elements (PATTERN . VALUE): the coding systems for network services\n"
              "matching PATTERN, a regexp for host names or a port number.");
  Vnetwork_coding_system_alist = Qnil;
  DEFVAR_LISP("file-name-coding-system", Vfile_name_coding_system,
              "The coding system of file names; nil means `default-file-name-coding-system'.");
  Vfile_name_coding_system = Qnil;
  DEFVAR_LISP("default-file-name-coding-system", Vdefault_file_name_coding_system,
              "The coding system of file names when `file-name-coding-system' is nil.");
  Vdefault_file_name_coding_system = Qnil;
  DEFVAR_LISP("locale-coding-system", Vlocale_coding_system,
              "The coding system of the text of the C library's locale.");
  Vlocale_coding_system = Qnil;
  DEFVAR_LISP("eol-mnemonic-unix", Veol_mnemonic_unix, "Mode-line mnemonic of unix end-of-lines.");
  Veol_mnemonic_unix = build_string(":");
  DEFVAR_LISP("eol-mnemonic-dos", Veol_mnemonic_dos, "Mode-line mnemonic of dos end-of-lines.");
  Veol_mnemonic_dos = build_string("\\");
  DEFVAR_LISP("eol-mnemonic-mac", Veol_mnemonic_mac, "Mode-line mnemonic of mac end-of-lines.");
  Veol_mnemonic_mac = build_string("/");
  DEFVAR_LISP("eol-mnemonic-undecided", Veol_mnemonic_undecided,
              "Mode-line mnemonic of end-of-lines not decided yet.");
  Veol_mnemonic_undecided = build_string(":");
  DEFVAR_LISP("enable-character-translation", Venable_character_translation,
              "nil turns off every translation table of the coding systems.");
  Venable_character_translation = Qt;
  DEFVAR_LISP("standard-translation-table-for-decode", Vstandard_translation_table_for_decode,
              "Translation table added to every decoding.");
  Vstandard_translation_table_for_decode = Qnil;
  DEFVAR_LISP("standard-translation-table-for-encode", Vstandard_translation_table_for_encode,
              "Translation table added to every encoding.");
  Vstandard_translation_table_for_encode = Qnil;
  DEFVAR_LISP("charset-revision-table", Vcharset_revision_table, "Alist of charsets and their revision numbers.");
  Vcharset_revision_table = Qnil;
  DEFVAR_LISP("default-process-coding-system", Vdefault_process_coding_system,
              "(DECODING . ENCODING): the coding systems of subprocesses by default.");
  Vdefault_process_coding_system = Qnil;
  DEFVAR_LISP("latin-extra-code-table", Vlatin_extra_code_table,
              "A 256-element vector: non-nil at each code 0x80-0x9F that Latin\n"
              "coding systems accept.");
  Vlatin_extra_code_table = make_nil_vector(256);
  DEFVAR_LISP("select-safe-coding-system-function", Vselect_safe_coding_system_function,
              "Function that chooses a coding system able to encode the text to be written.");
  Vselect_safe_coding_system_function = Qnil;
  DEFVAR_BOOL("coding-system-require-warning", coding_system_require_warning,
              "Non-nil: the coding system of written text is to be checked.");
  coding_system_require_warning = false;
  DEFVAR_BOOL("inhibit-iso-escape-detection", inhibit_iso_escape_detection,
              "Non-nil: ISO-2022 escape sequences do not choose a coding system.");
  inhibit_iso_escape_detection = false;
  DEFVAR_BOOL("inhibit-null-byte-detection", inhibit_null_byte_detection,
              "Non-nil: a NUL byte does not make text binary.");
  inhibit_null_byte_detection = false;
  DEFVAR_BOOL("disable-ascii-optimization", disable_ascii_optimization,
              "Non-nil: the ASCII fast paths of conversion are not taken.");
  disable_ascii_optimization = false;
  DEFVAR_LISP("translation-table-for-input", Vtranslation_table_for_input,
              "Char table translating self-inserting input characters.");
  Vtranslation_table_for_input = Qnil;

  lisp_object no_conversion_props[] = {
      QCname, Qno_conversion, QCmnemonic, make_fixnum('='), QCcoding_type, Qraw_text, QCascii_compatible_p, Qt,
      QCdefault_char, make_fixnum(0), QCfor_unibyte, Qt, QCdocstring,
      build_string("Do no conversion.\n\nWhen you visit a file with this coding, the file is read into a\n"
                   "unibyte buffer as is, thus each byte of a file is treated as a\ncharacter."),
      QCeol_type, Qunix};
  define_builtin_coding_system(Qno_conversion, '=', Qraw_text, Qnil, make_fixnum(0), Qt,
                               Flist(std::size(no_conversion_props), no_conversion_props), Qunix);
  lisp_object undecided_props[] = {
      QCname, Qundecided, QCmnemonic, make_fixnum('-'), QCcoding_type, Qundecided, QCascii_compatible_p, Qt,
      QCcharset_list, list1(Qascii), QCfor_unibyte, Qnil, QCdocstring,
      build_string("No conversion on encoding, automatic conversion on decoding."), QCeol_type, Qnil};
  define_builtin_coding_system(Qundecided, '-', Qundecided, list1(Qascii), make_fixnum(0), Qnil,
                               Flist(std::size(undecided_props), undecided_props), Qnil);
  setup_coding_system(Qno_conversion, &safe_terminal_coding);
  for (int i = 0; i < coding_category_max; i++) Fset(AREF(Vcoding_category_table, i), Qno_conversion);

  coding_built_here = true;
  pdumper_do_now_and_after_late_load(reset_coding_after_pdumper_load);
}
