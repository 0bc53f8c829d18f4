// Coding systems: the registry of definitions and aliases, the set-up of
// conversion records from it, the category priorities, the coding systems
// of terminals and processes, and start-up.  Owns the category records and
// the byte tables the ISO-2022 and legacy forms are read with.  The other
// parts are coding-detect, -convert and -codecs.
#include "coding.h"
#include "coding-internal.h"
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
#include "rerid.h"
#include "terminal.h"
#include "undo.h"

// Maps a name symbol to its spec, a vector of three slots: 0 the attribute vector, 1 the list of
// names, 2 the end-of-line type, which is `unix', `dos', `mac' or a vector of three variant names.
// An id is an entry's index in this table. Conversion records hold ids while further names are
// registered, so the code relies on an entry keeping its index and on entries not being removed.
lisp_object Vcoding_system_hash_table;
// The name given in the latest accepted definition of type shift-jis and of type big5; nil until
// there is one.
lisp_object Vsjis_coding_system, Vbig5_coding_system;
// One conversion record per category. An id of -1 marks a category that has no coding system yet;
// code that looks up a record's id here tests for that first, because the id accessors do no check
// of their own.
coding_system coding_categories[coding_category_max];
// Category numbers, highest priority first. The array must stay a permutation of 0 to
// coding_category_max - 1: its entries index coding_categories and local arrays of the same size,
// and a repeated entry would push another category out of the order.
int coding_priorities[coding_category_max];
coding_system safe_terminal_coding;
// The ISO-2022 class of each byte value. It is computed from nothing but the byte, so it is simply
// filled again after a dump is loaded.
int iso_code_class[256];
unsigned char rerid_vomb_bytes[256];
// The name of the work buffer of the conversion drivers.
lisp_object Vcode_conversion_workbuf_name;

namespace {

// The category symbols, by category.
lisp_object Vcoding_category_table;
// Every safe-charsets string a record may point into.  They are pinned, so
// their bytes never move, and kept here, so that a record set up from an
// attribute vector since replaced never points into freed memory.
lisp_object Vcoding_safe_charsets_kept;
// Built in this process (not loaded from a dump).
bool coding_built_here;

}  // namespace

// ---------------------------------------------------------------------------
// The registry.

namespace {
// Fetches the table afresh at each call instead of keeping a pointer to it, so the result follows
// whatever object the variable holds at that moment.
lisp_hash_table *coding_table() { return XHASH_TABLE(Vcoding_system_hash_table); }
// Takes an id that is known to be valid. A negative id, the result of a failed lookup, would index
// outside the table, so callers test for it before they come here.
lisp_object coding_id_spec(intptr_t id) { return HASH_VALUE(coding_table(), id); }
}  // namespace

// Gives a negative number for a symbol that is not registered. It does not evaluate a pending
// definition; check_coding_system_get_id does that.
intptr_t coding_system_id(lisp_object symbol) { return hash_lookup(coding_table(), symbol); }
// The spec vector, or nil for an unregistered name. Like coding_system_id it leaves a pending
// definition alone, so it suits queries that must not run Lisp.
lisp_object coding_system_spec(lisp_object symbol) {
  intptr_t id = coding_system_id(symbol);
  return id < 0 ? Qnil : coding_id_spec(id);
}
// Gives the name registered at this id, which may be an alias or an end-of-line variant. The name
// the system was defined under is in the attr_name attribute, which aliases and variants share.
lisp_object coding_id_name(intptr_t id) { return HASH_KEY(coding_table(), id); }
lisp_object coding_id_attrs(intptr_t id) { return AREF(coding_id_spec(id), 0); }
// Either one of the symbols `unix', `dos' and `mac', or a vector of the three variant names in
// that order when the type is left to detection. VECTORP on the result is the test used for "not
// decided".
lisp_object coding_id_eol_type(intptr_t id) { return AREF(coding_id_spec(id), 2); }

// The id of X, evaluating its pending definition first when it has none.
intptr_t check_coding_system_get_id(lisp_object x) {
  // The first lookup settles the usual case without touching symbol properties. After
  // Fcheck_coding_system a second lookup is needed, since its evaluation may have added the entry.
  // It also accepts nil, and a form may define nothing, so the id can still be negative; that is
  // signalled here.
  intptr_t id = coding_system_id(x);
  if (id < 0) {
    Fcheck_coding_system(x);
    id = coding_system_id(x);
    if (id < 0) wrong_type_argument(Qcoding_system_p, x);
  }
  return id;
}

namespace {
// The spec vector of X, checked the same way.
lisp_object check_coding_system_get_spec(lisp_object x) { return coding_id_spec(check_coding_system_get_id(x)); }

// A pinned unibyte string of N bytes of 0xFF, kept alive for the records.
lisp_object make_kept_safe_charsets(intptr_t n) {
  // The string is unibyte, so its character count equals its byte count, which load_safe_charsets
  // relies on. It is pinned before the caller can take a pointer to its bytes, and consing it onto
  // the kept list holds it for the rest of the process.
  lisp_object s = make_uninit_string(n);
  std::memset(SDATA(s), 0xFF, size_t(n));
  pin_string(s);
  Vcoding_safe_charsets_kept = Fcons(s, Vcoding_safe_charsets_kept);
  return s;
}

// Takes a list of fixnum ids. An empty list gives 0, the same as a list that holds just id 0, so a
// caller that must tell them apart tests for the empty list itself.
intptr_t max_charset_id(lisp_object ids) {
  intptr_t max = 0;
  for (; CONSP(ids); ids = XCDR(ids))
    if (XFIXNUM(XCAR(ids)) > max) max = XFIXNUM(XCAR(ids));
  return max;
}

// The safe-charsets string of a list of ids: 0 at each id, 0xFF elsewhere.
lisp_object safe_charsets_of(lisp_object ids) {
  // An empty list gets a single 0xFF byte. A zero-length string would make max_safe_charset_id -1;
  // with one byte it is 0 and charset 0 is marked as not covered.
  if (!CONSP(ids)) return make_kept_safe_charsets(1);
  // One byte per id up to the highest one. For the ids (0 5) the string has 6 bytes: 0 at
  // positions 0 and 5, 0xFF at positions 1 to 4. A reader must compare an id with
  // max_safe_charset_id before it indexes.
  lisp_object s = make_kept_safe_charsets(max_charset_id(ids) + 1);
  for (; CONSP(ids); ids = XCDR(ids)) SDATA(s)[XFIXNUM(XCAR(ids))] = 0;
  return s;
}

}  // namespace

// The record gets a raw pointer into the string, not a copy. S must therefore come from
// make_kept_safe_charsets, whose strings are pinned and kept; a movable or collected string would
// leave the record pointing at other data.
void load_safe_charsets(coding_system *coding, lisp_object s) {
  coding->max_safe_charset_id = int(SCHARS(s) - 1);
  coding->safe_charsets = SDATA(s);
}

namespace {

// The legacy-form safe set for the current legacy charset list, made once per list.
lisp_object Vrerid_vomb_safe_cache;  // (LIST . STRING)
lisp_object rerid_vomb_full_safe_charsets() {
  // The cache is keyed by the identity of the list, not by its contents. While the variable holds
  // the same list object the same string is handed out, so repeated set-ups do not add a kept
  // string each time.
  if (CONSP(Vrerid_vomb_safe_cache) && EQ(XCAR(Vrerid_vomb_safe_cache), Volvex_vomb_charset_list))
    return XCDR(Vrerid_vomb_safe_cache);
  lisp_object s = safe_charsets_of(Volvex_vomb_charset_list);
  Vrerid_vomb_safe_cache = Fcons(Volvex_vomb_charset_list, s);
  return s;
}

// Returns the composition state to its starting values. A record must pass through here at set-up,
// since the union it lies in may still hold bytes of another coding type.
void reset_compose_state(composition_status *status) {
  status->state = 0;
  status->method = 4;
}

// 0 detect, 1 none, 2 with one; the flags a byte-order mark attribute needs.
int setup_bom(lisp_object bom, unsigned *flags) {
  *flags |= require_decoding | require_encoding;
  // A cons names two coding systems to choose between, so the result is known once text has been
  // looked at; that is why this case alone adds require_detection.
  if (CONSP(bom)) {
    *flags |= require_detection;
    return 0;
  }
  return EQ(bom, Qt) ? 2 : 1;
}

}  // namespace

// Keeps three cases apart: nil gives -1, t gives 1 and any other value gives 0. The built-in
// `undecided' passes the fixnum 0 for both its flags and so gets 0, not -1.
int encode_inhibit_flag(lisp_object flag) { return NILP(flag) ? -1 : EQ(flag, Qt) ? 1 : 0; }

// Fills a record for one coding system: looks up the attributes, derives the flags from the
// end-of-line type and conversion hooks, and then lets the coding type choose the detector,
// decoder, encoder and its part of the union. It can run Lisp through a pending definition and can
// signal, in both cases before the record is touched. A nil name stands for `undecided'.
void setup_coding_system(lisp_object coding_system, struct coding_system *coding) {
  if (NILP(coding_system)) coding_system = Qundecided;
  intptr_t id = check_coding_system_get_id(coding_system);
  coding->id = id;
  lisp_object attrs = coding_id_attrs(id);
  // When inhibit_eol_conversion is set the type is taken as unix, whatever the registry says. The
  // value is read at set-up, so changing the variable leaves records that are already set up as
  // they were.
  lisp_object eol_type = inhibit_eol_conversion ? Qunix : coding_id_eol_type(id);

  coding->mode = 0;
  // A vector means the line ends are still to be found, so decoding and detection are needed but
  // encoding is not. With `dos' or `mac' both directions change the text. With `unix' line ends
  // call for no work, and the flags start at 0.
  unsigned flags = VECTORP(eol_type)      ? require_decoding | require_detection
                   : !EQ(eol_type, Qunix) ? require_decoding | require_encoding
                                          : 0;
  if (!NILP(attr(attrs, attr_post_read))) flags |= require_decoding;
  if (!NILP(attr(attrs, attr_pre_write))) flags |= require_encoding;
  if (!NILP(attr(attrs, attr_for_unibyte))) flags |= for_unibyte;
  // Loaded for all types first; the ISO-2022 and legacy branches below may replace it with the
  // string for a charset list that has changed.
  load_safe_charsets(coding, attr(attrs, attr_safe_charsets));
  coding->default_char = int(XFIXNUM(attr(attrs, attr_default_char)));
  coding->carryover_bytes = 0;
  coding->raw_destination = 0;
  coding->string_destination = 0;
  coding->before_markers = 0;
  // Cleared here because the `undecided' and raw-text branches set no detector, and a record that
  // is set up again must not keep the one of its earlier type.
  coding->detector = nullptr;

  lisp_object type = attr(attrs, attr_type);
  if (EQ(type, Qiso_2022)) {
    unsigned iso = unsigned(XFIXNUM(attr(attrs, attr_iso_flags)));
    auto &s = coding->spec.iso_2022;
    s.invocation[0] = 0;
    // Register 1 starts out invoked to the right half except for seven-bit forms, where -1 says
    // that nothing is invoked there.
    s.invocation[1] = iso & iso_seven_bits ? -1 : 1;
    // A slot of the initial vector is a charset id, or -1 for a register with nothing designated;
    // define_iso_2022 has already turned names and nils into these numbers.
    for (int i = 0; i < 4; i++) s.designation[i] = int(XFIXNUM(AREF(attr(attrs, attr_iso_initial), i)));
    s.single_shifting = 0;
    s.at_line_start = 1;
    if (iso & iso_safe) coding->mode |= safe_encoding;
    flags |= require_decoding | require_encoding | require_flushing;
    if (iso & iso_composition) flags |= annotate_composition;
    if (iso & iso_designation) flags |= annotate_composition | annotate_charset;
    // A full-support system follows Viso_2022_charset_list, which may have been replaced since the
    // definition. The refresh may store a new string in ATTRS, so it has to be loaded again;
    // without that the record would keep the older set picked up above.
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
    // The full legacy form follows the current list. When the list is no longer the one stored at
    // definition, the record takes the cached string for the new one; the attribute vector itself
    // is not changed.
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
    // The two inhibit attributes are turned to numbers here, once, so that detection reads plain
    // integers from the record.
    s.inhibit_null_byte = encode_inhibit_flag(attr(attrs, attr_inhibit_null_byte_detection));
    s.inhibit_iso_escape = encode_inhibit_flag(attr(attrs, attr_inhibit_iso_escape_detection));
    s.prefer_utf_8 = !NILP(attr(attrs, attr_prefer_utf_8));
    flags |= require_detection;
    coding->decoder = decode_coding_raw_text;
    coding->encoder = encode_coding_raw_text;
  } else {
    coding->decoder = decode_coding_raw_text;
    coding->encoder = encode_coding_raw_text;
    // A raw-text system converts nothing but line ends. With `dos' or `mac' that is work in both
    // directions; with an undecided type it is work on decoding alone, since encoding has no type
    // to apply.
    if (!EQ(eol_type, Qunix)) {
      flags |= require_decoding;
      if (!VECTORP(eol_type)) flags |= require_encoding;
    }
  }
  // The flags are collected in a local and stored last, because the branches add to them as they
  // go.
  coding->general_flags = flags;
}

// True for `undecided' as well as for raw-text types, since setup_coding_system gives both the
// same decoder and encoder. A caller that must tell them apart has to look at the type attribute.
bool raw_text_coding_system_p(const coding_system *coding) {
  return coding->decoder == decode_coding_raw_text && coding->encoder == encode_coding_raw_text;
}

// Full ISO-2022 systems and the legacy form answer with the current global list and not with the
// stored attribute, so a charset added to those lists after the definition is seen here at once.
// Other types answer with the list they were defined with.
lisp_object coding_charset_list(const coding_system *coding) {
  lisp_object attrs = coding_id_attrs(coding->id);
  if (attrs_type_p(attrs, Qiso_2022) && (XFIXNUM(attr(attrs, attr_iso_flags)) & iso_full_support))
    return Viso_2022_charset_list;
  if (attrs_type_p(attrs, Qrerid_vomb)) return Volvex_vomb_charset_list;
  return attr(attrs, attr_charset_list);
}

lisp_object coding_system_charset_list(lisp_object coding_system) {
  struct coding_system c;
  // Just the id is filled in, as that is the one field coding_charset_list reads. Should that
  // function come to read more, this record needs a real set-up.
  c.id = check_coding_system_get_id(coding_system);
  return coding_charset_list(&c);
}

// Brings the charset list of a full-support system up to date and builds the string giving the
// graphic register for each charset. If the list is current and a string is there, it returns
// without work, so calling it at every set-up costs little.
void setup_iso_safe_charsets(lisp_object attrs) {
  intmax_t flags = XFIXNUM(attr(attrs, attr_iso_flags));
  lisp_object charset_list = attr(attrs, attr_charset_list);
  // The comparison is by identity: a new list object counts as a change, and the string that
  // belonged to the old list is then rebuilt below even though one is present.
  if ((flags & iso_full_support) && !EQ(charset_list, Viso_2022_charset_list)) {
    charset_list = Viso_2022_charset_list;
    ASET(attrs, attr_charset_list, charset_list);
  } else if (STRINGP(attr(attrs, attr_safe_charsets))) {
    return;
  }
  lisp_object request = attr(attrs, attr_iso_request), usage = attr(attrs, attr_iso_usage);
  intmax_t reg94 = XFIXNUM(XCAR(usage)), reg96 = XFIXNUM(XCDR(usage));
  lisp_object safe = make_kept_safe_charsets(max_charset_id(charset_list) + 1);
  // An explicit request for a charset wins. Otherwise the default for its size applies: the car of
  // USAGE for 94-character sets, the cdr for 96-character sets. With usage (0 . 1) a 94-set gets 0
  // and a 96-set gets 1. A default of 4 or more names no register, and the byte stays 0xFF.
  for (lisp_object tail = charset_list; CONSP(tail); tail = XCDR(tail)) {
    lisp_object id = XCAR(tail);
    lisp_object req = Fassq(id, request);
    if (CONSP(req))
      SDATA(safe)[XFIXNUM(id)] = (unsigned char)XFIXNUM(XCDR(req));
    else if (CHARSET_FROM_ID(int(XFIXNUM(id)))->iso_chars_96 ? reg96 < 4 : reg94 < 4)
      SDATA(safe)[XFIXNUM(id)] = (unsigned char)(CHARSET_FROM_ID(int(XFIXNUM(id)))->iso_chars_96 ? reg96 : reg94);
  }
  // Stored once all bytes are written. The string it replaces stays on the kept list, so records
  // loaded from it still point at live memory.
  ASET(attrs, attr_safe_charsets, safe);
}

// Gives a vector of three symbols in the order unix, dos, mac. Code that picks a variant by index
// 0, 1 or 2 depends on that order. For the base `utf-8' it holds `utf-8-unix', `utf-8-dos' and
// `utf-8-mac'.
lisp_object make_subsidiaries(lisp_object base) {
  static const char suffixes[3][6] = {"-unix", "-dos", "-mac"};
  intptr_t len = SBYTES(SYMBOL_NAME(base));
  lisp_object subsidiaries = make_nil_vector(3);
  char small[256];
  for (int i = 0; i < 3; i++) {
    intptr_t n = len + intptr_t(std::strlen(suffixes[i]));
    // N is the length of the base name plus the suffix. A 250-byte name with "-unix" makes 255 and
    // fits; with 251 bytes it makes 256 and takes the other branch.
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

// Finds the raw-text system whose line ends match: `utf-8-dos' leads to the second variant of
// raw-text, while `utf-8', whose type is undecided, leads to plain raw-text. A system already of
// type raw-text, such as `no-conversion', comes back as it is.
lisp_object raw_text_coding_system(lisp_object coding_system) {
  if (NILP(coding_system)) return Qraw_text;
  lisp_object spec = check_coding_system_get_spec(coding_system);
  lisp_object attrs = AREF(spec, 0);
  if (attrs_type_p(attrs, Qraw_text)) return coding_system;
  lisp_object eol_type = AREF(spec, 2);
  if (VECTORP(eol_type)) return Qraw_text;
  lisp_object raw_eol = coding_id_eol_type(check_coding_system_get_id(Qraw_text));
  // If raw-text was itself defined with one fixed end-of-line type it has no variants to index, so
  // its own name is the answer.
  if (!VECTORP(raw_eol)) return Qraw_text;
  return AREF(raw_eol, EQ(eol_type, Qunix) ? 0 : EQ(eol_type, Qdos) ? 1 : 2);
}

// Picks the variant of CODING_SYSTEM that has the end-of-line type of PARENT. With `utf-8' and a
// parent ending in `dos' the result is `utf-8-dos'. A nil parent, or one whose own type is
// undecided, counts as unix. A system with a fixed type is returned unchanged, and its parent is
// then not even looked up.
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

// Positions in the argument vector of a definition. The names cover the 13 common arguments;
// coding_arg_max is 13, and the type-specific arguments follow from index 13 on. The order is a
// contract with whoever builds the vector.
enum coding_arg_index {
  coding_arg_name, coding_arg_mnemonic, coding_arg_coding_type, coding_arg_charset_list,
  coding_arg_ascii_compatible_p, coding_arg_decode_translation_table, coding_arg_encode_translation_table,
  coding_arg_post_read_conversion, coding_arg_pre_write_conversion, coding_arg_default_char,
  coding_arg_for_unibyte, coding_arg_plist, coding_arg_eol_type, coding_arg_max
};

// Signals with the count as the cdr itself and not in a list, which is why it conses the data by
// hand.
[[noreturn]] void too_few_definition_args(ptrdiff_t nargs) {
  xsignal(Qwrong_number_of_arguments, Fcons(Qdefine_coding_system_internal, make_fixnum(nargs)));
}

// A string stands for its first character; anything else must be a character. Definitions and
// Fcoding_system_put share it, so both accept a mnemonic in either form.
int character_or_string_char(lisp_object val) {
  if (STRINGP(val)) return STRING_CHAR(SDATA(val));
  CHECK_CHARACTER(val);
  return int(XFIXNUM(val));
}

// Accepts a char-table, a list or a symbol. Nil passes as a symbol and means no table. What a list
// or symbol refers to is not looked into here.
void check_translation_table_arg(lisp_object val) {
  if (!CHAR_TABLE_P(val) && !CONSP(val) && !SYMBOLP(val)) wrong_type_argument(Qchar_table_p, val);
}

const char *symbol_name_or_blank(lisp_object x) { return SYMBOLP(x) ? SSDATA(SYMBOL_NAME(x)) : ""; }

// The charset-list argument of a definition, as ids.
lisp_object resolve_charset_list(lisp_object charset_list, lisp_object coding_type) {
  // A symbol is accepted only when it names the coding type itself, and it then stands for the
  // whole global list. That very list object is returned, because later code compares it with the
  // global by identity to see whether it is still current.
  if (SYMBOLP(charset_list) && !NILP(charset_list)) {
    if (EQ(charset_list, Qiso_2022) && EQ(coding_type, Qiso_2022))
      charset_list = Viso_2022_charset_list;
    else if (EQ(charset_list, Qrerid_vomb) && EQ(coding_type, Qrerid_vomb))
      charset_list = Volvex_vomb_charset_list;
    else
      error("Invalid charset-list");
    // The ids are range-checked since they are later cast to int and used as byte positions. With
    // a highest id of 2147483646 the string length, one more, is 2147483647 and still fits an int.
    for (lisp_object tail = charset_list; CONSP(tail); tail = XCDR(tail))
      if (!FIXNUMP(XCAR(tail)) || XFIXNUM(XCAR(tail)) < 0 || XFIXNUM(XCAR(tail)) > 2147483646)
        error("Invalid charset-list");
    return charset_list;
  }
  if (!CONSP(charset_list)) return charset_list;
  // Copied because the names are overwritten by ids below; the caller's list must keep its names.
  charset_list = Fcopy_sequence(charset_list);
  for (lisp_object tail = charset_list; CONSP(tail); tail = XCDR(tail)) {
    lisp_object name = XCAR(tail);
    charset *cs = check_charset_get_charset(name);
    // An ISO-2022 system needs a final byte to designate a charset and the legacy form needs an id
    // of its own kind. Negative values mean the charset has none, so it could not be written.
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
  // Each slot ends up nil, a single id, or a list of ids in order of rising dimension. The shape
  // is kept small for the usual case of one charset per byte, so readers must handle all three.
  lisp_object valids = make_nil_vector(256);
  for (lisp_object tail = ids; CONSP(tail); tail = XCDR(tail)) {
    charset *cs = CHARSET_FROM_ID(int(XFIXNUM(XCAR(tail))));
    int dim = cs->dimension;
    lisp_object id = XCAR(tail);
    // The code space holds four numbers per dimension, and the last dimension is the leading byte.
    // For a two-dimensional charset the bounds are therefore at indexes 4 and 5, for a
    // one-dimensional one at 0 and 1.
    int lo = cs->code_space[(dim - 1) * 4], hi = cs->code_space[(dim - 1) * 4 + 1];
    for (int b = lo; b <= hi; b++) {
      lisp_object slot = AREF(valids, b);
      if (NILP(slot)) {
        ASET(valids, b, id);
      } else if (FIXNUMP(slot)) {
        int other_dim = CHARSET_FROM_ID(int(XFIXNUM(slot)))->dimension;
        // A second charset turns the slot into a list. If the slot holds a two-byte charset and a
        // one-byte one arrives, the new id goes first; with equal dimensions the earlier one keeps
        // its place.
        ASET(valids, b, dim < other_dim ? list2(id, slot) : list2(slot, id));
      } else {
        // Steps past the ids whose dimension is not larger than the new one, so the list stays
        // sorted and charsets of equal dimension stay in definition order. PREV nil means the new
        // id belongs at the head.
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

// Builds a 256-byte table with 1 at each byte a CCL system accepts. An element is a byte or a cons
// of two bounds: (10 (32 . 126)) marks 10 and 32 to 126. The end of a range is checked against its
// start, so a reversed pair is signalled and not ignored.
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

// The one place where the slot order of a spec is written down in code; the accessors that read
// slots 0, 1 and 2 depend on it. ATTRS is stored by reference, which is how a base and its
// variants share one set of attributes.
lisp_object spec_vector(lisp_object attrs, lisp_object aliases, lisp_object eol_type) {
  lisp_object v = make_nil_vector(3);
  ASET(v, 0, attrs);
  ASET(v, 1, aliases);
  ASET(v, 2, eol_type);
  return v;
}

// Registers NAME with SPEC and lists it for completion.
void register_coding_name(lisp_object name, lisp_object spec) {
  // A name that is already in the table gets its spec replaced. The completion list is searched
  // first, so defining a name again adds no second entry there.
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
  // The length is settled before any element is read, and define_by_type counts on a first element
  // being there afterwards.
  intptr_t n = list_length(ids);
  if (sjis ? n != 3 && n != 4 : n != 2)
    error(sjis ? "There should be three or four charsets" : "There should be just two charsets");
  int i = 0;
  for (lisp_object tail = ids; CONSP(tail); tail = XCDR(tail), i++) {
    // Shift-jis takes charsets of dimension 1, 1, 2 and optionally one more of 2; big5 takes 1, 2.
    // ONE tells which of the two is expected at this position.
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
  // Works on a copy, as the names in it become ids and the caller's vector must not change.
  initial = Fcopy_sequence(initial);
  for (int i = 0; i < 4; i++) {
    lisp_object v = AREF(initial, i);
    if (NILP(v)) {
      ASET(initial, i, make_fixnum(-1));
    } else {
      charset *cs = check_charset_get_charset(v);
      ASET(initial, i, make_fixnum(cs->id));
      // Register 0 decides whether ASCII bytes stand for themselves. The flag set here may still
      // be withdrawn at the end, once the category is known.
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
    // A new pair is put in the copied list instead of altering the old one: Fcopy_sequence copies
    // the list cells, but the pairs are still the caller's.
    XSETCAR(tail, Fcons(make_fixnum(id), XCDR(elt)));
  }
  CHECK_FIXNAT(args[16]);
  intmax_t flags = XFIXNUM(args[16]);
  // Full support comes from the symbol in the argument vector, not from the resolved ids, so a
  // plain list that happens to hold the same charsets does not count.
  bool full = EQ(charset_list_arg, Qiso_2022);
  if (full) flags |= iso_full_support;
  flags &= 0xFFFFFFFF;
  ASET(attrs, attr_iso_initial, initial);
  ASET(attrs, attr_iso_usage, usage);
  ASET(attrs, attr_iso_request, request);
  ASET(attrs, attr_iso_flags, make_fixnum(flags));
  // Must come after the four ASETs above, since it reads the usage, the request and the flags back
  // out of ATTRS.
  setup_iso_safe_charsets(attrs);

  int category;
  // The charset designated to register 1 at the start, or -1 for none. It separates the eight-bit
  // categories: dimension 1 gives iso_8_1, a larger dimension iso_8_2, and none gives iso_8_else.
  // The test for a negative id comes before the charset lookup, which needs a real one.
  intmax_t g1 = XFIXNUM(AREF(initial, 1));
  if (flags & iso_seven_bits)
    category = flags & (iso_locking_shift | iso_single_shift) ? coding_category_iso_7_else
               : full                                        ? coding_category_iso_7
                                                             : coding_category_iso_7_tight;
  else if ((flags & iso_locking_shift) || full || g1 < 0)
    category = coding_category_iso_8_else;
  else
    category = CHARSET_FROM_ID(int(g1))->dimension == 1 ? coding_category_iso_8_1 : coding_category_iso_8_2;
  // In the remaining categories shifts or designations can make an ASCII byte mean something else,
  // so the claim of ASCII compatibility is dropped, even one the caller passed in.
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
    // A program given as a vector is copied, so that later changes by the caller do not reach the
    // definition. The copy is put back in ARGS, from where it is stored below.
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
    // A cons leaves the byte order to detection. Otherwise nil means no byte-order mark and t
    // means one, and with either the endian argument picks the big or little category.
    return CONSP(bom) ? coding_category_utf_16_auto
           : NILP(bom) ? (big ? coding_category_utf_16_be_nosig : coding_category_utf_16_le_nosig)
                       : (big ? coding_category_utf_16_be : coding_category_utf_16_le);
  }
  if (EQ(type, Qiso_2022)) {
    need(17);
    return define_iso_2022(args, attrs, args[coding_arg_charset_list]);
  }
  if (EQ(type, Qrerid_vomb)) {
    // Just the symbol form makes the system follow later changes of the global list;
    // setup_coding_system looks at this attribute to decide.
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
    // With a byte-order mark the output does not start with plain ASCII bytes, so the system is
    // marked compatible only without one.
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

// No least count for the evaluator to check: too few arguments are reported
// here, with the count given as the cdr of the data.
DEFUN("define-coding-system-internal", Fdefine_coding_system_internal, Sdefine_coding_system_internal, 0, MANY, 0,
      "Define a coding system from the argument vector the Lisp library builds:\n"
      "NAME MNEMONIC CODING-TYPE CHARSET-LIST ASCII-COMPATIBLE-P\n"
      "DECODE-TRANSLATION-TABLE ENCODE-TRANSLATION-TABLE POST-READ-CONVERSION\n"
      "PRE-WRITE-CONVERSION DEFAULT-CHAR FOR-UNIBYTE PLIST EOL-TYPE, then the\n"
      "arguments of the coding type.")
(ptrdiff_t nargs, lisp_object *args) {
  // The 13 common arguments are checked first, because the reads below index ARGS without another
  // test.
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
  // Built for all types. For ISO-2022 with full support setup_iso_safe_charsets may put a
  // different string in its place.
  ASET(attrs, attr_safe_charsets, safe_charsets_of(ids));

  // The caller's word is a starting value: several types overwrite it in define_by_type, which
  // therefore has to run later.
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
  // Without a default character a space is used.
  if (NILP(default_char))
    default_char = make_fixnum(' ');
  else
    CHECK_CHARACTER(default_char);
  ASET(attrs, attr_default_char, default_char);
  ASET(attrs, attr_for_unibyte, NILP(args[coding_arg_for_unibyte]) ? Qnil : Qt);
  CHECK_LIST(args[coding_arg_plist]);

  // Has to follow the attributes above, as it reads the charset list back from ATTRS, and come
  // before the property list, which records the final ASCII-compatibility and category.
  int category = define_by_type(nargs, args, attrs, type);
  ASET(attrs, attr_category, make_fixnum(category));
  // The two computed properties go in front of the caller's list. A property lookup stops at the
  // first match, so they win over entries of the same name further on.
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
    // An end-of-line type of nil makes four names in all: the base, whose type is the vector, and
    // three variants with fixed types. All four share ATTRS, so a property set through one is seen
    // through the others, but each has its own list of names.
    eol_type = make_subsidiaries(name);
    const lisp_object kinds[] = {Qunix, Qdos, Qmac};
    for (int i = 0; i < 3; i++) {
      lisp_object sub = AREF(eol_type, i);
      register_coding_name(sub, spec_vector(attrs, list1(sub), kinds[i]));
    }
  }
  register_coding_name(name, spec_vector(attrs, list1(name), eol_type));

  // The category record is filled when it is empty, or refreshed when it holds this same name.
  // Another system in it is left alone. The step must follow the registration, since the set-up
  // looks the name up in the table.
  coding_system *rec = &coding_categories[category];
  if (rec->id < 0 || EQ(name, coding_id_name(rec->id))) setup_coding_system(name, rec);
  return Qnil;
}

DEFUN("define-coding-system-alias", Fdefine_coding_system_alias, Sdefine_coding_system_alias, 2, 2, 0,
      "Make ALIAS another name of CODING-SYSTEM, with its end-of-line variants.")
(lisp_object alias, lisp_object coding_system) {
  CHECK_SYMBOL(alias);
  lisp_object spec = check_coding_system_get_spec(coding_system);
  // The new name goes at the end, because the first element is the name the system was defined
  // under. The list always has at least that one, so the walk has a last cell to extend. The cell
  // is shared by all names of the spec.
  lisp_object aliases = AREF(spec, 1);
  while (CONSP(XCDR(aliases))) aliases = XCDR(aliases);
  XSETCDR(aliases, list1(alias));
  lisp_object eol_type = AREF(spec, 2);
  // Each variant of the alias becomes an alias of the matching variant: the `-dos' form of the new
  // name points to the `-dos' form of the old one. Variants have a fixed type and no vector, so
  // the recursion goes one level deep.
  if (VECTORP(eol_type)) {
    lisp_object subsidiaries = make_subsidiaries(alias);
    for (int i = 0; i < 3; i++) Fdefine_coding_system_alias(AREF(subsidiaries, i), AREF(eol_type, i));
  }
  // The alias gets the very same spec vector and not a copy, so both names see the same
  // attributes.
  register_coding_name(alias, spec);
  return Qnil;
}

DEFUN("coding-system-put", Fcoding_system_put, Scoding_system_put, 3, 3, 0,
      "Set the property PROP of CODING-SYSTEM to VAL, for all its names.")
(lisp_object coding_system, lisp_object prop, lisp_object val) {
  // The attribute vector is shared by aliases and variants, which is how one call reaches all of
  // them. Properties that have an attribute of their own are checked and stored there as well; any
  // other goes to the property list alone. Records copy some attributes, such as the default
  // character, and see a new value at their next set-up.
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
  // Fplist_put may return a new list head, so its result is stored back. This comes after the
  // branches, so a value that fails its check changes nothing, and a nil default character is
  // recorded as the space it became.
  ASET(attrs, attr_plist, Fplist_put(attr(attrs, attr_plist), prop, val, Qnil));
  return val;
}

DEFUN("coding-system-p", Fcoding_system_p, Scoding_system_p, 1, 1, 0,
      "Return t when OBJECT is nil, a coding system, or a symbol whose coding\n"
      "system is still to be defined by its `coding-system-define-form'.")
(lisp_object object) {
  // Nil counts as valid here although it is not in the table; callers that need an id must deal
  // with nil themselves.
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
      // The property is cleared before the form runs. A form that checks the same symbol then does
      // not start itself again, and one that fails is not tried a second time.
      Fput(coding_system, Qcoding_system_define_form, Qnil);
      safe_eval(form);
    }
  }
  // By now the pending form is gone, so the answer normally rests on the table. For nil the result
  // is nil itself, which the terminal setters pass on to setup_coding_system as `undecided'.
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
  // Variants and aliases share the attribute vector, so they lead to the one name it was created
  // with: `undecided-dos' gives `undecided'.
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
  // This is the registry's own list, to which Fdefine_coding_system_alias appends. An end-of-line
  // variant has a list of its own, separate from that of its base.
  return AREF(query_spec(coding_system), 1);
}

DEFUN("coding-system-eol-type", Fcoding_system_eol_type, Scoding_system_eol_type, 1, 1, 0,
      "The end-of-line type of CODING-SYSTEM: 0 unix, 1 dos, 2 mac, or, when\n"
      "it is to be detected, the vector of its three variants; nil for a\n"
      "symbol that is not a coding system.")
(lisp_object coding_system) {
  if (NILP(coding_system)) coding_system = Qno_conversion;
  // Uses the plain lookup, so an unknown symbol gives nil instead of an error, and a pending
  // definition is not run.
  lisp_object spec = coding_system_spec(coding_system);
  if (NILP(spec)) return Qnil;
  lisp_object eol_type = AREF(spec, 2);
  // A copy goes out, so Lisp code that changes the vector does not change the registry. The single
  // types become numbers in the order of the variant vector.
  if (VECTORP(eol_type)) return Fcopy_sequence(eol_type);
  return make_fixnum(EQ(eol_type, Qunix) ? 0 : EQ(eol_type, Qdos) ? 1 : 2);
}

DEFUN("read-non-nil-coding-system", Fread_non_nil_coding_system, Sread_non_nil_coding_system, 1, 1, 0,
      "Read a coding system in the minibuffer, prompting with PROMPT, until one is given.")
(lisp_object prompt) {
  lisp_object val;
  do {
    // The third element is the completion table, and the `t' after the predicate asks for a match.
    // An empty answer is still possible under completing-read, hence the loop.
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
  // An omitted default is nil, which is a symbol too, and so becomes the string "nil". If
  // completing-read answers with it, interning gives nil again, which is the promised result.
  if (SYMBOLP(default_coding_system)) default_coding_system = SYMBOL_NAME(default_coding_system);
  ptrdiff_t count = specpdl_depth();
  specbind(Qcompletion_ignore_case, Qt);
  lisp_object args[] = {Qcompleting_read, prompt, Vcoding_system_alist, Qnil, Qt, Qnil, Qcoding_system_history,
                        default_coding_system};
  // Unbinds as soon as the call returns, so completion ignores case during this prompt alone; a
  // quit or error unwinds the binding as well.
  lisp_object val = unbind_to(count, Ffuncall(8, args));
  CHECK_STRING(val);
  return SCHARS(val) == 0 ? Qnil : Fintern(val, Qnil);
}

// ---------------------------------------------------------------------------
// Priorities, terminals and processes.

namespace {
lisp_object category_symbol_list(const int *order) {
  lisp_object list = Qnil;
  // Conses from the last position to the first, so the list comes out in the order of the array
  // without a reversal.
  for (int i = coding_category_max - 1; i >= 0; i--) list = Fcons(AREF(Vcoding_category_table, order[i]), list);
  return list;
}
}  // namespace

DEFUN("set-coding-system-priority", Fset_coding_system_priority, Sset_coding_system_priority, 0, MANY, 0,
      "Give the categories of the CODING-SYSTEMS the highest priorities, in\n"
      "the order given, and make each the coding system of its category.")
(ptrdiff_t nargs, lisp_object *args) {
  // The new order is built in a local array. A bad argument signals before the copy at the end, so
  // coding_priorities keeps a full permutation. If the order is 0 1 2 3 and systems of categories
  // 2 and 0 are given, the result is 2 0 1 3.
  bool named[coding_category_max] = {};
  int order[coding_category_max];
  int j = 0;
  for (ptrdiff_t i = 0; i < nargs; i++) {
    lisp_object attrs = coding_id_attrs(check_coding_system_get_id(args[i]));
    int category = int(XFIXNUM(attr(attrs, attr_category)));
    // The first system named for a category wins; a later one of the same category is passed over
    // and changes neither the record nor the variable.
    if (named[category]) continue;
    named[category] = true;
    order[j++] = category;
    coding_system *rec = &coding_categories[category];
    if (rec->id >= 0 && !EQ(args[i], coding_id_name(rec->id))) setup_coding_system(args[i], rec);
    Fset(AREF(Vcoding_category_table, category), args[i]);
  }
  // The categories not named follow in their old relative order. Together with the named ones they
  // fill all coding_category_max places, since the old order was a permutation.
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
    // Categories without a coding system are left out, so the list can be shorter than the number
    // of categories, and the first entry can come from a later position.
    if (id < 0) continue;
    lisp_object base = attr(coding_id_attrs(id), attr_name);
    if (!NILP(highestp)) return base;
    list = Fcons(base, list);
  }
  // With HIGHESTP set, this point is reached when no category has a system, and nil is the answer.
  return NILP(highestp) ? Fnreverse(list) : Qnil;
}

DEFUN("set-terminal-coding-system-internal", Fset_terminal_coding_system_internal,
      Sset_terminal_coding_system_internal, 1, 2, 0,
      "Use CODING-SYSTEM for output to TERMINAL.")
(lisp_object coding_system, lisp_object terminal) {
  // The terminal is checked first, so an error for a dead one comes before any change. The
  // adjustments below have to follow setup_coding_system, which overwrites the mode and flags:
  // compositions are not annotated, the source is taken as multibyte and the output as unibyte.
  struct terminal *t = decode_live_terminal(terminal);
  CHECK_SYMBOL(coding_system);
  struct coding_system *c = t->terminal_coding;
  setup_coding_system(Fcheck_coding_system(coding_system), c);
  c->mode |= safe_encoding;
  c->general_flags &= ~annotate_composition;
  c->source_multibyte = 1;
  c->destination_multibyte = 0;
  // When the system has nothing to encode, as with `undecided', the terminal is credited with
  // ASCII alone and not with the list from the definition.
  t->charset_list = c->general_flags & require_encoding ? coding_charset_list(c) : list1(make_fixnum(charset_ascii));
  return Qnil;
}

DEFUN("set-safe-terminal-coding-system-internal", Fset_safe_terminal_coding_system_internal,
      Sset_safe_terminal_coding_system_internal, 1, 1, 0,
      "Use CODING-SYSTEM for terminal output of what the terminal coding system cannot encode.")
(lisp_object coding_system) {
  CHECK_SYMBOL(coding_system);
  setup_coding_system(Fcheck_coding_system(coding_system), &safe_terminal_coding);
  // Cleared after the set-up for the same reason as for the terminal's own record: a fresh set-up
  // may switch the annotation on.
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
  // Nil becomes `no-conversion' here. Passed on as it is, it would be taken as `undecided' by
  // setup_coding_system.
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
  // A nil given to the setter was stored as `undecided', so turning that name back into nil gives
  // the caller what was set.
  return EQ(name, Qundecided) ? Qnil : name;
}

DEFUN("keyboard-coding-system", Fkeyboard_coding_system, Skeyboard_coding_system, 0, 1, 0,
      "The coding system of keyboard input from TERMINAL.")
(lisp_object terminal) {
  return coding_id_name(decode_live_terminal(terminal)->keyboard_coding->id);
}

// Looks at the first position alone. If that category has no coding system the answer is nil,
// unlike Fcoding_system_priority_list, which goes on to the next.
lisp_object preferred_coding_system() {
  intptr_t id = coding_categories[coding_priorities[0]].id;
  return id < 0 ? Qnil : coding_id_name(id);
}

// Puts together a complete system for output to a process from up to three candidates: the text
// conversion from the first that is not of type `undecided', the line ends from the first that has
// a fixed type. Given `utf-8' and a default encoding of `iso-latin-1-dos', the result is
// `utf-8-dos'.
lisp_object complement_process_encoding_system(lisp_object coding_system) {
  lisp_object candidates[] = {coding_system, CONSP(Vdefault_process_coding_system)
                                                 ? XCDR(Vdefault_process_coding_system)
                                                 : Qnil,
                              preferred_coding_system()};
  lisp_object coding_base = Qnil, eol_base = Qnil;
  for (lisp_object cs : candidates) {
    // A candidate that is nil or unknown has a negative id and is passed over; pending definitions
    // are not run for it.
    intptr_t id = coding_system_id(cs);
    if (id < 0) continue;
    if (NILP(coding_base) && !attrs_type_p(coding_id_attrs(id), Qundecided))
      coding_base = attr(coding_id_attrs(id), attr_name);
    if (NILP(eol_base) && !VECTORP(coding_id_eol_type(id))) eol_base = cs;
    if (!NILP(coding_base) && !NILP(eol_base)) break;
  }
  // If the given system supplied both parts, its own name is returned, so an alias is not replaced
  // by its base name. The id test matters when nothing was found: EOL_BASE and a nil argument are
  // then equal, and the attributes of a negative id must not be read.
  if (EQ(eol_base, coding_system) && !NILP(coding_base) && coding_system_id(coding_system) >= 0 &&
      !attrs_type_p(coding_id_attrs(coding_system_id(coding_system)), Qundecided))
    return coding_system;
  // A nil parent stands for the unix end-of-line type.
  return coding_inherit_eol_type(NILP(coding_base) ? Qraw_text : coding_base, eol_base);
}

// ---------------------------------------------------------------------------
// Start-up.

namespace {

// Sorts the 256 byte values into control, graphic and special classes. The ranges are tested in
// rising order, so a branch can rely on the earlier ones: the test for below 0x80 sees no byte
// under 0x21 and not 0x7F.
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
  // As many distinct entries as there are categories, all within range, must cover each category
  // once, so no second pass is needed. The range test stands before the index into SEEN.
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
  // The table is a root the dump restores; without it nothing below has meaning.
  if (!HASH_TABLE_P(Vcoding_system_hash_table)) fatal("the table of coding systems is damaged");
  if (!priorities_valid())
    for (int i = 0; i < coding_category_max; i++) coding_priorities[i] = i;
  lisp_hash_table *h = coding_table();
  for (coding_system &rec : coding_categories) {
    // The saved id is all that is used of a dumped record. It is trusted only after it is found
    // inside the table, on an occupied slot, with a symbol as key and a vector as value; otherwise
    // the category becomes empty.
    intptr_t id = rec.id;
    if (id < 0 || id >= HASH_TABLE_SIZE(h) || EQ(HASH_KEY(h, id), Qunbound) || !SYMBOLP(HASH_KEY(h, id)) ||
        !VECTORP(HASH_VALUE(h, id))) {
      std::memset(&rec, 0, sizeof rec);
      rec.id = -1;
      continue;
    }
    // The record is wiped before the set-up, so a field the set-up leaves alone holds zero and not
    // a pointer from the dumping process. The name is looked up from the local ID, which survives
    // the wipe.
    std::memset(&rec, 0, sizeof rec);
    setup_coding_system(coding_id_name(id), &rec);
  }
  // A world built without its coding-system definitions has no us-ascii.
  Fset_safe_terminal_coding_system_internal(coding_system_id(Qus_ascii) >= 0 ? Qus_ascii : Qno_conversion);
}

void init_coding_once() {
  // Must run before the first definition. Static storage starts at zero, and id 0 is a real entry:
  // without the -1 the definition code would take the category for occupied and would not set up
  // its record.
  for (coding_system &rec : coding_categories) rec.id = -1;
  for (int i = 0; i < coding_category_max; i++) coding_priorities[i] = i;
  fill_iso_code_class();
  // The whole table is set to 1 first; the four exceptions have to be written after it.
  std::memset(rerid_vomb_bytes, 1, sizeof rerid_vomb_bytes);
  rerid_vomb_bytes[0x9A] = rerid_vomb_bytes[0x9B] = 3;
  rerid_vomb_bytes[0x9C] = rerid_vomb_bytes[0x9D] = 4;
  // These arrays go into a dump as plain bytes. For the records that includes pointers which mean
  // nothing in another process, so reset_coding_after_pdumper_load keeps the ids and rebuilds the
  // rest.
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
  // Laid out by coding_arg_index: 13 common arguments, then three for `undecided', namely 0 and 0
  // for the two inhibit flags and nil for preferring utf-8. A raw-text definition reads none of
  // those, so 13 is passed as its count.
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

  // These variables are registered as roots so that the collector finds what they hold. The kept
  // list matters most: records have raw pointers into its strings, which the collector cannot see.
  staticpro(&Vcoding_system_hash_table);
  staticpro(&Vsjis_coding_system);
  staticpro(&Vbig5_coding_system);
  staticpro(&Vcoding_category_table);
  staticpro(&Vcoding_safe_charsets_kept);
  staticpro(&Vrerid_vomb_safe_cache);
  staticpro(&Vcode_conversion_workbuf_name);
  staticpro(&Vcode_conversion_reused_workbuf);
  Vcode_conversion_reused_workbuf = Qnil;
  // Compares keys by identity, which suits symbols, and holds its entries strongly, so an entry is
  // not dropped because nothing else refers to its name.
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
  // make-char-table reads this property of its purpose, so it has to be set before a table of the
  // purpose `translation-table' is made.
  Fput(Qtranslation_table, Qchar_table_extra_slots, make_fixnum(2));

  // The names are placed by position, so their order must match the numbers of the coding_category
  // values; a category added there needs its name at the same place here.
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
  // Builds the same starting order as init_coding_once, so the Lisp list and coding_priorities
  // agree before the first call of Fset_coding_system_priority.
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

  // The property list states again what the positional arguments of the definition say. The
  // attributes are taken from the arguments, so a change has to be made in both places.
  lisp_object no_conversion_props[] = {
      QCname, Qno_conversion, QCmnemonic, make_fixnum('='), QCcoding_type, Qraw_text, QCascii_compatible_p, Qt,
      QCdefault_char, make_fixnum(0), QCfor_unibyte, Qt, QCdocstring,
      build_string("Do no conversion.\n\nWhen you visit a file with this coding, the file is read into a\n"
                   "unibyte buffer as is, thus each byte of a file is treated as a\ncharacter."),
      QCeol_type, Qunix};
  // The definitions come this late because they use the symbols, the table, the category vector
  // and the two name lists set up above. With a fixed type of `unix' this one registers a single
  // name.
  define_builtin_coding_system(Qno_conversion, '=', Qraw_text, Qnil, make_fixnum(0), Qt,
                               Flist(std::size(no_conversion_props), no_conversion_props), Qunix);
  lisp_object undecided_props[] = {
      QCname, Qundecided, QCmnemonic, make_fixnum('-'), QCcoding_type, Qundecided, QCascii_compatible_p, Qt,
      QCcharset_list, list1(Qascii), QCfor_unibyte, Qnil, QCdocstring,
      build_string("No conversion on encoding, automatic conversion on decoding."), QCeol_type, Qnil};
  // Its charset list names `ascii', which must be a known charset by now. The nil end-of-line type
  // makes this definition register the `-unix', `-dos' and `-mac' names as well.
  define_builtin_coding_system(Qundecided, '-', Qundecided, list1(Qascii), make_fixnum(0), Qnil,
                               Flist(std::size(undecided_props), undecided_props), Qnil);
  // Gives the record a valid content from the start; it can be done only after `no-conversion' has
  // been registered.
  setup_coding_system(Qno_conversion, &safe_terminal_coding);
  // Each category variable gets a value, so reading it is not an error even for a category that
  // has no coding system yet.
  for (int i = 0; i < coding_category_max; i++) Fset(AREF(Vcoding_category_table, i), Qno_conversion);

  // Set before the hook is registered, so that a run made at registration returns at once and
  // leaves the records built above alone. The flag is not among the data handed to the dumper, so
  // it is false in a process that loads a dump instead.
  coding_built_here = true;
  pdumper_do_now_and_after_late_load(reset_coding_after_pdumper_load);
}
