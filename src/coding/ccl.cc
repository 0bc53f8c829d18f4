// The conversion register machine (a program vector run over an array of
// integers), the registries of programs and code-conversion maps, and the
// primitives that run programs from Lisp.  Every fetch and every target is
// checked against the running vector: programs come from Lisp and are untrusted.

#include "ccl.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "alloc.h"
#include "bignum.h"
#include "character.h"
#include "charset.h"
#include "chartab.h"
#include "coding.h"
#include "eval.h"
#include "fns.h"
#include "globals.h"

namespace {

// Runs integer-coded programs over arrays of ints and connects that machine to Lisp and to text
// coding. A program is resolved first, its symbolic words replaced by ids; setup_ccl_program then
// resets the run state that ccl_driver loads, steps and writes back when it stops. Because pc,
// registers and call stack live in ccl_program, a caller can drain the output or refill the input
// and call the driver again, as the string primitive and the two coding functions do. Programs and
// maps sit in vectors of entries, and the index of an entry is also a property of the symbol
// naming it.
lisp_object Vccl_program_table;

// Word 0 of a program is its output ratio and word 1 the index where it goes on at the end of
// input, so the first instruction is word 2.
constexpr int CCL_HEADER_SIZE = 2;
// Instructions are limited to signed 28-bit words, while data words such as constants and table
// entries may use the whole int range.
constexpr int WORD_MIN = -(1 << 27), WORD_MAX = (1 << 27) - 1;

// Fails without touching OUT for anything but a fixnum that fits an int, so a word that is still
// symbolic cannot pass for a number.
bool int32_value(lisp_object x, int *out) {
  if (!FIXNUMP(x)) return false;
  intmax_t v = XFIXNUM(x);
  if (v < INT_MIN || v > INT_MAX) return false;
  *out = int(v);
  return true;
}

// ---------------------------------------------------------------------------
// Expression operators.

enum ccl_op_code {
  // These numbers are read out of program words, so they are part of the program format and must
  // not be renumbered. 13 to 15 name no operator, and ccl_operate refuses them in its default
  // case.
  OP_PLUS, OP_MINUS, OP_MUL, OP_DIV, OP_MOD, OP_AND, OP_OR, OP_XOR, OP_LSH, OP_RSH, OP_LSH8, OP_RSH8, OP_DIVMOD,
  OP_LS = 16, OP_GT, OP_EQ, OP_LE, OP_GE, OP_NE, OP_DECODE_SJIS, OP_ENCODE_SJIS
};

// Sums, products and shifts are done on uint32_t and brought back here, because signed overflow is
// undefined: INT_MAX + 1 becomes INT_MIN.
int32_t wrap(uint32_t v) { return int32_t(v); }

// TARGET = L OP M, with the second results some operators leave in *R7.
// False for an invalid operator or operand.
bool ccl_operate(int op, int32_t l, int32_t m, int32_t *target, int32_t *r7) {
  // L and M are copies, so TARGET may be the register an operand came from. An operator with two
  // results stores TARGET before R7; several callers pass register 7 for both, and then the second
  // result is the one that stays.
  uint32_t ul = uint32_t(l), um = uint32_t(m);
  switch (op) {
    case OP_PLUS: *target = wrap(ul + um); return true;
    case OP_MINUS: *target = wrap(ul - um); return true;
    case OP_MUL: *target = wrap(ul * um); return true;
    case OP_DIV:
      // Besides zero, -1 needs its own path: INT_MIN / -1 overflows, whereas the unsigned negation
      // simply gives INT_MIN again.
      if (m == 0) return false;
      *target = m == -1 ? wrap(0u - ul) : l / m;
      return true;
    case OP_MOD:
      if (m == 0) return false;
      *target = m == -1 ? 0 : l % m;
      return true;
    case OP_AND: *target = l & m; return true;
    case OP_OR: *target = l | m; return true;
    case OP_XOR: *target = l ^ m; return true;
    case OP_LSH:
      // Shifting an int by its full width or more is undefined, so counts from 32 up give 0
      // outright.
      if (m < 0) return false;
      *target = m >= 32 ? 0 : wrap(ul << m);
      return true;
    case OP_RSH:
      // Counts above 31 act as 31, which leaves only copies of the sign bit: -5 shifted by 40
      // gives -1, and 5 gives 0.
      if (m < 0) return false;
      *target = l >> (m > 31 ? 31 : m);
      return true;
    case OP_LSH8: *target = wrap((ul << 8) | um); return true;
    case OP_RSH8: *target = l >> 8; *r7 = l & 0xFF; return true;
    case OP_DIVMOD:
      if (m == 0) return false;
      if (m == -1) {
        *target = wrap(0u - ul);
        *r7 = 0;
      } else {
        int32_t q = l / m, r = l % m;
        *target = q;
        *r7 = r;
      }
      return true;
    case OP_LS: *target = l < m; return true;
    case OP_GT: *target = l > m; return true;
    case OP_EQ: *target = l == m; return true;
    case OP_LE: *target = l <= m; return true;
    case OP_GE: *target = l >= m; return true;
    case OP_NE: *target = l != m; return true;
    case OP_DECODE_SJIS: {
      // Turns the Shift_JIS byte pair L, M into the two JIS bytes. For 0x88 0x9F, c1 is 0x110 -
      // 0xE0 = 0x30 and c2 is 0x9F - 0x7E = 0x21. A second byte up to 0x9E belongs to the odd row,
      // hence the extra 1 taken off: 0x89 0x40 gives 0x31 0x21.
      int32_t s1 = l, s2 = m & 0xFF;
      int32_t c1 = 2 * s1 - (s1 <= 0xDF ? 0xE0 : 0x160) - (s2 <= 0x9E ? 1 : 0);
      int32_t c2 = s2 > 0x9E ? s2 - 0x7E : s2 <= 0x7E ? s2 - 0x1F : s2 - 0x20;
      int32_t both = wrap((uint32_t(c1) << 8) | uint32_t(c2));
      *target = both >> 8;
      *r7 = both & 0xFF;
      return true;
    }
    case OP_ENCODE_SJIS: {
      // The reverse of the operator above. 0x30 0x21 has an even first byte, so s1 is 0x18 + 0x70
      // = 0x88 and s2 is 0x21 + 0x7E = 0x9F; 0x31 0x21 is odd and gives 0x89 0x40. The odd case
      // skips 0x7F, which is why 1 is added for second bytes above 95.
      int32_t c1 = l, c2 = m & 0xFF;
      int32_t s1 = c1 / 2 + (c1 < 95 ? (c1 & 1 ? 0x71 : 0x70) : (c1 & 1 ? 0xB1 : 0xB0));
      int32_t s2 = c1 & 1 ? c2 + 0x1F + (c2 > 95 ? 1 : 0) : c2 + 0x7E;
      int32_t both = wrap((uint32_t(s1) << 8) | uint32_t(s2));
      *target = both >> 8;
      *r7 = both & 0xFF;
      return true;
    }
    default: return false;
  }
}

// The self forms: the same operators but the two code conversions.
bool ccl_operate_self(int op, int32_t *reg, int32_t m, int32_t *r7) {
  if (op == OP_DECODE_SJIS || op == OP_ENCODE_SJIS) return false;
  // Negating INT_MIN wraps to INT_MIN, so leaving the register alone already is the result.
  if (op == OP_DIV && m == -1 && *reg == INT_MIN) return true;
  return ccl_operate(op, *reg, m, reg, r7);
}

// ---------------------------------------------------------------------------
// Registries.

lisp_object program_table_entry(ptrdiff_t i) {
  return i >= 0 && i < ASIZE(Vccl_program_table) ? AREF(Vccl_program_table, i) : Qnil;
}

// Replaces the symbolic operands of VEC by their ids: nil when invalid, t when
// some stay unresolved, else a resolved copy.
lisp_object resolve_symbol_ccl_program(lisp_object vec) {
  // The shortest program has the two header words and one instruction.
  if (!VECTORP(vec) || ASIZE(vec) < 3) return Qnil;
  ptrdiff_t n = ASIZE(vec);
  // Ids are stored into a copy, so the vector the caller passed keeps its symbols and can be
  // resolved again later.
  lisp_object copy = Fcopy_sequence(vec);
  bool unresolved = false;
  // A bare symbol is looked up under these properties in this order and the first valid id wins. A
  // pair (SYMBOL . PROPERTY) names its property itself and skips the list.
  static const lisp_object props[] = {Qtranslation_table_id, Qcode_conversion_map_id, Qccl_program_idx};
  auto id_of = [](lisp_object v, lisp_object *out) {
    if (FIXNUMP(v) && XFIXNUM(v) >= 0 && XFIXNUM(v) <= INT_MAX) {
      *out = v;
      return true;
    }
    return false;
  };
  for (ptrdiff_t i = 0; i < n; i++) {
    lisp_object e = AREF(copy, i);
    int ignored;
    // Integer words, instructions and constants alike, are kept as they are; whether they make
    // sense is checked only when the machine reaches them.
    if (int32_value(e, &ignored)) continue;
    lisp_object id = Qnil;
    if (SYMBOLP(e)) {
      bool found = false;
      for (lisp_object p : props)
        if (id_of(Fget(e, p), &id)) {
          found = true;
          break;
        }
      if (found) ASET(copy, i, id); else unresolved = true;
    } else if (CONSP(e) && SYMBOLP(XCAR(e)) && SYMBOLP(XCDR(e))) {
      if (id_of(Fget(XCAR(e), XCDR(e)), &id)) ASET(copy, i, id); else unresolved = true;
    } else {
      // A word that is no int, symbol or pair of symbols can never be resolved, so the whole
      // program is invalid rather than merely unresolved.
      return Qnil;
    }
  }
  // The header is checked after the substitution, and even when other words stay unresolved. An
  // end-of-input index must lie inside the vector: with n = 5 it may be 0 to 4.
  lisp_object ratio = AREF(copy, 0), eof = AREF(copy, 1);
  if (!FIXNUMP(ratio) || XFIXNUM(ratio) < 0) return Qnil;
  if (!FIXNUMP(eof) || XFIXNUM(eof) < 0 || XFIXNUM(eof) >= n) return Qnil;
  return unresolved ? Qt : copy;
}

// The resolved program vector registered under SYMBOL (resolving it now when
// registration could not), its index in *INDEX; nil when there is none.
lisp_object registered_program(lisp_object symbol, intptr_t *index) {
  lisp_object idx = Fget(symbol, Qccl_program_idx);
  // The property is ordinary Lisp data that a program can set, so the index is checked again here
  // before it is used.
  if (!FIXNUMP(idx) || XFIXNUM(idx) < 0 || XFIXNUM(idx) >= ASIZE(Vccl_program_table)) return Qnil;
  lisp_object entry = AREF(Vccl_program_table, XFIXNUM(idx));
  if (!VECTORP(entry) || ASIZE(entry) != 4 || !VECTORP(AREF(entry, 1))) return Qnil;
  // A table entry is [NAME PROGRAM RESOLVED FLAG]. RESOLVED is nil when a symbol in PROGRAM had no
  // id at registration. The resolved copy replaces PROGRAM, so this work is done once; a failure
  // leaves the entry as it was, and the next use tries again.
  if (NILP(AREF(entry, 2))) {
    lisp_object resolved = resolve_symbol_ccl_program(AREF(entry, 1));
    if (!VECTORP(resolved)) return Qnil;
    ASET(entry, 1, resolved);
    ASET(entry, 2, Qt);
  }
  *index = XFIXNUM(idx);
  return AREF(entry, 1);
}

// ---------------------------------------------------------------------------
// Maps.

// Whether MAP covers V, its value in *VALUE.  With START_FORM_ONLY only the
// [START V0 V1 ...] form counts.
bool map_lookup(lisp_object map, int v, bool start_form_only, lisp_object *value) {
  if (!VECTORP(map) || ASIZE(map) < (start_form_only ? 1 : 2)) return false;
  // With [START V0 V1 ...] the index is V - START + 1: in [10 a b c], 11 gives index 2, which is
  // b, and 13 gives index 4, past the end, so it is not covered. The other form is [t VALUE FROM
  // TO] and gives one VALUE for FROM <= V < TO.
  lisp_object head = AREF(map, 0);
  if (FIXNUMP(head)) {
    intmax_t k = intmax_t(v) - XFIXNUM(head) + 1;
    if (intmax_t(v) < XFIXNUM(head) || k >= ASIZE(map)) return false;
    *value = AREF(map, k);
    return true;
  }
  if (start_form_only || !EQ(head, Qt) || ASIZE(map) != 4) return false;
  lisp_object from = AREF(map, 2), to = AREF(map, 3);
  if (!FIXNUMP(from) || !FIXNUMP(to) || v < XFIXNUM(from) || v >= XFIXNUM(to)) return false;
  *value = AREF(map, 1);
  return true;
}

// The map registered at ID, or nil.
lisp_object map_at(int id) {
  // Entries are (SYMBOL . MAP) pairs. A bad id or an empty slot reads as nil, which map_lookup
  // then treats as a map covering nothing.
  lisp_object maps = Vcode_conversion_map_vector;
  if (!VECTORP(maps) || id < 0 || id >= ASIZE(maps)) return Qnil;
  lisp_object entry = AREF(maps, id);
  return CONSP(entry) ? XCDR(entry) : Qnil;
}

// The new value a cons (N . V) gives, when it is one.
bool cons_value(lisp_object e, int *out) {
  // N has to be an int too although its value is not used; a pair with any other first part gives
  // no value.
  int n;
  return CONSP(e) && int32_value(XCAR(e), &n) && int32_value(XCDR(e), out);
}

// ---------------------------------------------------------------------------
// Characters and charsets.

bool valid_charset_id(int id) { return id >= 0 && id < charset_table_used && charset_table[id].id == id; }

// The character of CODE in the charset whose id is ID (0: CODE itself).
int decode_reg(int id, int code) {
  // Id 0 means the code already is the character. An unknown charset gives -1, which CCL_PUT
  // rejects in a run limited to characters.
  if (id == 0) return code;
  if (!valid_charset_id(id)) return -1;
  return DECODE_CHAR(CHARSET_FROM_ID(id), uint32_t(code));
}

// Stores C's charset id and code point in *ID and *CODE when one fits.
void encode_reg(int c, lisp_object charset_list, int *id, int *code) {
  // ID and CODE are registers of the running program. Each early return leaves both as they were,
  // so a character that cannot be encoded changes neither.
  if (c < 0 || c > MAX_CHAR) return;
  uint32_t cp = 0;
  charset *cs = char_charset(c, charset_list, &cp);
  // When no charset of the list has the character, the search is made once more without the list.
  if (!cs && !NILP(charset_list)) cs = char_charset(c, Qnil, &cp);
  if (!cs) return;
  cp = ENCODE_CHAR(cs, c);
  if (cp == cs->invalid_code) return;
  *id = cs->id;
  *code = int(cp);
}

int translate_through(lisp_object table_vector, int id, int c, bool *ok) {
  *ok = false;
  // OK tells whether there is a table entry at ID, not whether C was changed. Without an entry the
  // caller stops the program; with one, an impossible character such as -1 comes back unchanged.
  if (!VECTORP(table_vector) || id < 0 || id >= ASIZE(table_vector)) return c;
  lisp_object entry = AREF(table_vector, id);
  if (!CONSP(entry)) return c;
  *ok = true;
  if (c < 0 || c > MAX_CHAR || !CHAR_TABLE_P(XCDR(entry))) return c;
  return translate_char(XCDR(entry), c);
}

// The hash table of `translation-hash-table-vector' at ID, or nil.
lisp_object hash_table_at(int id) {
  lisp_object v = Vtranslation_hash_table_vector;
  if (!VECTORP(v) || id < 0 || id >= ASIZE(v)) return Qnil;
  lisp_object e = AREF(v, id);
  return CONSP(e) && HASH_TABLE_P(XCDR(e)) ? XCDR(e) : Qnil;
}

// The value of KEY in TABLE, or nullopt-like false.
bool hash_value_of(lisp_object table, lisp_object key, lisp_object *value) {
  lisp_hash_table *h = XHASH_TABLE(table);
  ptrdiff_t i = hash_lookup(h, key);
  if (i < 0) return false;
  *value = HASH_VALUE(h, i);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The machine.

namespace {

// The run's locals, so that the instruction helpers can reach them.
struct ccl_run {
  // WORDS and SIZE are taken from PROGRAM and change together with it in switch_program. A null
  // SRC or DST means the run has no input or no output, and an instruction that needs it is then
  // an error. Registers and the two stacks are not copied here but live in CCL.
  ccl_program *ccl;
  lisp_object program;
  const lisp_object *words;
  int size;
  int pc, eof_pc;
  int *reg;
  const int *src;
  int src_pos, src_n;
  int *dst;
  int dst_pos, dst_room;
  lisp_object charset_list;
};

// Each read of a program word goes through this check, so a wrong offset or a non-integer word
// becomes a bad instruction instead of a read outside the vector.
bool fetch(const ccl_run &r, int i, int *out) {
  if (i < 0 || i >= r.size) return false;
  return int32_value(r.words[i], out);
}

bool fetch_instruction(const ccl_run &r, int i, int *out) {
  return fetch(r, i, out) && *out >= WORD_MIN && *out <= WORD_MAX;
}

// Leaves pc and eof_pc to the caller, who must set both for the new vector before the next fetch.
void switch_program(ccl_run &r, lisp_object program) {
  r.program = program;
  r.words = XVECTOR(program)->contents;
  r.size = int(ASIZE(program));
}

// Element I of the packed string starting at BASE (FIRST its first word).
bool string_element(const ccl_run &r, int base, bool word_form, int i, int *out) {
  // The packed form holds three bytes per word, highest first: element 4 is in word 4 / 3 = 1,
  // shifted by 8 * (2 - 1) = 8, the middle byte. The word form has one character per word in its
  // low 24 bits.
  int w;
  if (word_form) {
    if (!fetch(r, base + i, &w)) return false;
    *out = w & 0xFFFFFF;
    return true;
  }
  if (!fetch(r, base + i / 3, &w)) return false;
  *out = (w >> (8 * (2 - i % 3))) & 0xFF;
  return true;
}

// Rounds up for the packed form: 7 bytes take 3 words.
int packed_words(bool word_form, int length) { return word_form ? length : (length + 2) / 3; }


// The two failures differ in the position reported: step_bad keeps the current instruction,
// step_bad_call goes back to the outermost caller.
enum step_result { step_ok, step_bad, step_bad_call };

// Calls the program registered under SYMBOL, returning to RET.
step_result ccl_call_symbol(ccl_run &r, lisp_object symbol, int ret) {
  ccl_program *ccl = r.ccl;
  intptr_t index;
  // Both failures return before the frame is pushed, so a failed call leaves no half-made frame on
  // the stack.
  if (ccl->call_depth >= CCL_MAX_CALL_DEPTH) return step_bad_call;
  lisp_object callee = registered_program(symbol, &index);
  if (!VECTORP(callee)) return step_bad_call;
  // The frame keeps the end-of-input index as well, since input that ends inside the callee
  // continues at the callee's own index. Registers are not saved: they are how the two programs
  // pass values.
  ccl->stack[ccl->call_depth++] = {r.program, ret, r.eof_pc};
  switch_program(r, callee);
  r.eof_pc = int(XFIXNUM(AREF(callee, 1)));
  r.pc = CCL_HEADER_SIZE;
  return step_ok;
}

// Looks for the first of N maps, from index reg[rb] on, that has a value for reg[ra]. The
// instruction is followed by N and then N map ids. Afterwards reg[rb] is the index of the map that
// matched, or -1 when none did.
step_result iterate_multiple_map(ccl_run &r, int this_pc, int ra, int rb) {
  int *reg = r.reg;
  int n;
  // The sum is made in long because N may be anywhere in the int range. The whole list has to lie
  // inside the program before any of it is read.
  if (!fetch(r, this_pc + 1, &n) || n < 0 || long(this_pc) + 2 + n > r.size) return step_bad;
  int fin = this_pc + 2 + n;
  r.pc = fin;
  if (reg[rb] < 0 || reg[rb] >= n) {
    reg[rb] = -1;
    return step_ok;
  }
  for (int i = reg[rb]; i < n; i++) {
    int id;
    if (!fetch(r, this_pc + 2 + i, &id)) return step_bad;
    lisp_object e;
    // A nil value counts as no match, just like a map that does not cover the value, and the
    // search goes on with the next map.
    if (!map_lookup(map_at(id), reg[ra], false, &e) || NILP(e)) continue;
    int v;
    if (int32_value(e, &v)) {
      reg[rb] = i;
      reg[ra] = v;
    } else if (EQ(e, Qt) || EQ(e, Qlambda)) {
      // t and lambda are symbols as well, so they are tested before the general symbol case;
      // otherwise they would be called as programs. Here both accept the map and keep the value as
      // it is.
      reg[rb] = i;
    } else if (CONSP(e)) {
      // A pair that does not hold two ints is passed over like a missing entry.
      if (!cons_value(e, &v)) continue;
      reg[rb] = i;
      reg[ra] = v;
    } else if (SYMBOLP(e)) {
      reg[rb] = i;
      // The callee returns behind the map list. Whatever it leaves in reg[ra] is the mapped value,
      // and no further map is tried.
      return ccl_call_symbol(r, e, fin);
    } else {
      return step_bad;
    }
    return step_ok;
  }
  reg[rb] = -1;
  return step_ok;
}

// Reports a full stack to the caller. map_multiple either turns that into a bad instruction or has
// made sure of the room beforehand.
bool mapping_push(ccl_program *ccl, int remaining, int value) {
  if (ccl->mapping_sp >= CCL_MAPPING_STACK_SIZE) return false;
  ccl->mapping_stack[ccl->mapping_sp++] = {remaining, value};
  return true;
}

// There is no check for an empty stack: callers pop only what they know was pushed. The base entry
// pushed at the start of map_multiple pays for the pop that closes the outermost set.
void mapping_pop(ccl_program *ccl, int *remaining, int *value) {
  ccl_mapping_entry e = ccl->mapping_stack[--ccl->mapping_sp];
  *remaining = e.remaining;
  *value = e.value;
}

// The mapping stack holds, above its base entry, one (words after the set,
// enclosing start value) per open nested set; positions follow from it.
int current_set_end(const ccl_program *ccl, int n) {
  // Entry 0 is the base and is left out. With n = 6 and one open set that has 2 words after it,
  // the current set ends at position 4.
  int end = n;
  for (int j = 1; j < ccl->mapping_sp; j++) end -= ccl->mapping_stack[j].remaining;
  return end;
}

// Sends the value in reg[ra] through a list of maps in which a word -K opens a nested set of the
// next K words. The first map of a set that gives a value closes the set, and the enclosing set
// goes on with that value. When a map names a program, the state is parked on the mapping stack,
// the program is called, and this same instruction runs again on its return.
step_result map_multiple(ccl_run &r, int this_pc, int ra, int rb) {
  ccl_program *ccl = r.ccl;
  int *reg = r.reg;
  // The guard is the call depth of the program called for a map entry. At that depth or deeper,
  // this instruction would be running inside that call and would overwrite the parked mapping
  // stack, so it is refused.
  if (ccl->map_multiple_guard > 0 && ccl->map_multiple_guard <= ccl->call_depth) {
    ccl->map_multiple_guard = 0;
    ccl->mapping_sp = 0;
    return step_bad;
  }
  // Guard 0 means a first execution, so entries left on the stack are dropped. After a return from
  // a called program the guard is still set and the parked entries are kept.
  if (ccl->map_multiple_guard == 0) ccl->mapping_sp = 0;
  ccl->map_multiple_guard = 0;
  int n;
  if (!fetch(r, this_pc + 1, &n) || n < 0 || long(this_pc) + 2 + n > r.size) return step_bad;
  int fin = this_pc + 2 + n;
  int remaining, position, value;
  bool end_set = false;
  if (ccl->mapping_sp <= 1) {
    // A start index outside the list skips the mapping: the value stays and reg[rb] becomes -1.
    if (reg[rb] < 0 || reg[rb] >= n) {
      reg[rb] = -1;
      ccl->mapping_sp = 0;
      r.pc = fin;
      return step_ok;
    }
    remaining = n - reg[rb];
    position = reg[rb];
    value = reg[ra];
    // The base entry has no words after it. Reaching it again ends the loop below. reg[rb] stays
    // -1 until some map matches.
    ccl->mapping_sp = 0;
    mapping_push(ccl, 0, value);
    reg[rb] = -1;
  } else {
    // Back from a program called for a map entry.
    int initial, saved, left = reg[ra];
    // These pops are the reverse of the two pushes made before the call: first the value handed to
    // the program, then the starting value of the set. The remaining count is the same in both.
    mapping_pop(ccl, &remaining, &initial);
    mapping_pop(ccl, &remaining, &saved);
    // The position was not saved, because it follows from the end of the set: with the set ending
    // at 6 and 2 words remaining, the entry that called the program was at 4.
    position = current_set_end(ccl, n) - remaining;
    reg[ra] = saved;
    // The called program answers through reg[ra]. -1 goes on to the next map with the value from
    // before the call, -2 goes on with the starting value of the set, and -3 keeps the value from
    // before the call and stops the scan of the set. Another answer is the mapped value itself and
    // closes the set as a match.
    if (left == -1 || left == -2) {
      value = left == -1 ? initial : saved;
      position++, remaining--;
    } else if (left == -3) {
      value = initial;
      end_set = true;
    } else {
      value = left;
      position += remaining;
      mapping_pop(ccl, &remaining, &reg[ra]);
    }
  }
  if (!VECTORP(Vcode_conversion_map_vector)) return step_bad;
  for (;;) {
    // Take the words -2 7 8 9 with reg[rb] = 0, and let map 7 turn the value into 50. The word -2
    // pushes 4 - 3 = 1 word after the set and leaves 2 words inside it. Map 7 matches at position
    // 1, so the position jumps to 3, the pop restores 1 remaining word, and map 9 is asked about
    // 50. If it does not cover 50, the result is 50 and reg[rb] is 1.
    while (!end_set && remaining > 0) {
      int w;
      if (!fetch(r, this_pc + 2 + position, &w)) return step_bad;
      if (w < 0) {  // a nested set of the next -w maps
        // INT_MIN has no positive counterpart in an int, so it is capped at INT_MAX. A set longer
        // than the words left is cut to them, with 0 words after it.
        int k = w == INT_MIN ? INT_MAX : -w;
        if (!mapping_push(ccl, remaining - (k < remaining ? k + 1 : remaining), reg[ra])) return step_bad;
        remaining = k < remaining ? k + 1 : remaining;
        // While a set is open, reg[ra] holds the value the set began with; the value being mapped
        // is in the local variable. That is what lets an entry t go back to the start of the set.
        reg[ra] = value;
        position++, remaining--;
        continue;
      }
      lisp_object e;
      if (!map_lookup(map_at(w), value, false, &e) || NILP(e)) {
        position++, remaining--;
        continue;
      }
      // Recorded for each entry that is not nil, even one that only passes to the next map, so
      // reg[rb] ends as the position of the last such entry.
      reg[rb] = position;
      int v;
      if (int32_value(e, &v) || (CONSP(e) && cons_value(e, &v))) {
        value = v;
        position += remaining;
        mapping_pop(ccl, &remaining, &reg[ra]);
      } else if (CONSP(e)) {
        position++, remaining--;
      } else if (EQ(e, Qt)) {
        value = reg[ra];
        position++, remaining--;
      } else if (EQ(e, Qlambda)) {
        // Ends the set with the current value. Remaining is 0, so the scan stops and the code
        // after the loop closes the set.
        position += remaining;
        remaining = 0;
      } else if (SYMBOLP(e)) {
        // Room for both entries is checked at once, so the results of the two pushes can be
        // ignored and the stack never holds half of a parked state.
        if (ccl->mapping_sp + 2 > CCL_MAPPING_STACK_SIZE) return step_bad;
        mapping_push(ccl, remaining, reg[ra]);
        mapping_push(ccl, remaining, value);
        // The callee will run one level deeper, which is the depth the guard names. Returning to
        // this_pc makes the instruction continue through the branch for a called program.
        ccl->map_multiple_guard = ccl->call_depth + 1;
        return ccl_call_symbol(r, e, this_pc);
      } else {
        return step_bad;
      }
    }
    end_set = false;
    if (ccl->mapping_sp <= 1) break;
    // A set that found no value also ends the set enclosing it.
    int saved;
    mapping_pop(ccl, &remaining, &saved);
    // With the words -2 7 8 9, when neither map 7 nor map 8 has a value, position 3 moves on by
    // the 1 word after the set and map 9 is never asked.
    reg[ra] = saved;
    position += remaining;
    mapping_pop(ccl, &remaining, &reg[ra]);
    if (ccl->mapping_sp == 0) break;
  }
  ccl->mapping_sp = 0;
  reg[ra] = value;
  r.pc = fin;
  return step_ok;
}

}  // namespace

// Runs until the program ends, fails, is quit, or lacks input or room, and then returns; CCL tells
// which and where to go on. CONSUMED and PRODUCED count from the start of the arrays of this one
// call, so a caller that calls again has to advance them itself.
void ccl_driver(ccl_program *ccl, const int *source, int *destination, int n, int room, lisp_object charset_list) {
  ccl_run r{};
  r.ccl = ccl;
  switch_program(r, ccl->program);
  r.pc = ccl->pc;
  r.eof_pc = ccl->eof_pc;
  r.reg = ccl->regs;
  r.src = source;
  r.src_n = source ? n : 0;
  // A program whose output ratio is 0 does not write: it gets no destination even when one is
  // passed, and a write instruction in it is an error.
  r.dst = ccl->output_ratio == 0 ? nullptr : destination;
  r.dst_room = r.dst ? room : 0;
  r.charset_list = charset_list;
  ccl->mapping_sp = 0;
  int *reg = ccl->regs;
  int status = ccl_done;
  int this_pc = r.pc;
  int code = 0;

  // Reads into LVALUE; on suspension the run resumes at RESUME.
#define CCL_READ(lvalue, resume)                 \
  do {                                           \
    if (!r.src) goto bad;                        \
    if (r.src_pos < r.src_n) {                   \
      (lvalue) = r.src[r.src_pos++];             \
    } else if (ccl->at_last_block) {             \
      (lvalue) = -1;                             \
      r.pc = r.eof_pc;                           \
      goto next_instruction;                     \
    } else {                                     \
      r.pc = (resume);                           \
      status = ccl_need_source;                  \
      goto suspend;                              \
    }                                            \
  } while (0)
// Stops with pc at the current instruction, which is run again from its beginning once there is
// room. It therefore has to come before the instruction changes a register or writes anything.
#define CCL_NEED_ROOM(count)                     \
  do {                                           \
    if (!r.dst) goto bad;                        \
    if (r.dst_room - r.dst_pos < (count)) {      \
      r.pc = this_pc;                            \
      status = ccl_need_room;                    \
      goto suspend;                              \
    }                                            \
  } while (0)
// Does not look at the room left; CCL_NEED_ROOM for the full count must have been passed before.
#define CCL_PUT(value)                                                              \
  do {                                                                              \
    int v_ = (value);                                                               \
    if (ccl->chars_only && (v_ < 0 || v_ > MAX_CHAR)) goto bad;                     \
    r.dst[r.dst_pos++] = v_;                                                        \
  } while (0)
#define CCL_WRITE(value) \
  do {                   \
    CCL_NEED_ROOM(1);    \
    CCL_PUT(value);      \
  } while (0)
#define CCL_FETCH(i, out) \
  do {                    \
    if (!fetch(r, (i), &(out))) goto bad; \
  } while (0)
// Keeps pc inside the running program. The target is computed in long, so adding a large operand
// cannot overflow, and a jump to the word just past the end is an error too.
#define CCL_JUMP(target)                                  \
  do {                                                    \
    long t_ = long(target);                               \
    if (t_ < 0 || t_ >= r.size) goto bad;                 \
    r.pc = int(t_);                                       \
  } while (0)

  for (;;) {
  next_instruction:
    // quit-flag is set from a signal handler: read it afresh on every turn.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!NILP(Vquit_flag) && NILP(Vinhibit_quit)) {
      status = ccl_quit;
      goto fail;
    }
    this_pc = r.pc;
    if (!fetch_instruction(r, this_pc, &code)) {
      // The word is put into code only so that the message below can show it; a word that is no
      // fixnum is shown as 0.
      code = 0;
      if (this_pc >= 0 && this_pc < r.size && FIXNUMP(r.words[this_pc])) code = int(XFIXNUM(r.words[this_pc]));
      goto bad;
    }
    {
      // The fields overlap: the operand is all the bits from 8 up, sign included, and some
      // instructions use the same bits as register numbers, an array length from bit 11 or an
      // operator from bit 14. The word 0x521 has opcode 1, ra 1 and operand 5, so it sets register
      // 1 to 5.
      int opcode = code & 0x1F;
      int ra = (code >> 5) & 7, rb = (code >> 8) & 7, rc = (code >> 11) & 7;
      int operand = code >> 8;
      int next = this_pc + 1;
      int w2, w3;
      switch (opcode) {
        case 0:  // set_register
          reg[ra] = reg[rb];
          r.pc = next;
          break;
        case 1:  // set_short_constant
          reg[ra] = operand;
          r.pc = next;
          break;
        case 2:  // set_constant
          CCL_FETCH(next, w2);
          reg[ra] = w2;
          CCL_JUMP(this_pc + 2);
          break;
        case 3: {  // set_array
          // The array follows the instruction and is skipped afterwards. An index outside it
          // leaves reg[ra] unchanged and is no error.
          int len = code >> 11;
          if (len < 0) goto bad;
          if (reg[rb] >= 0 && reg[rb] < len) {
            CCL_FETCH(next + reg[rb], w2);
            reg[ra] = w2;
          }
          CCL_JUMP(long(next) + len);
          break;
        }
        case 4:  // jump
          // Offsets count from the word after the instruction: at 10, the operand -3 leads to 8
          // and 0 simply goes on.
          CCL_JUMP(long(next) + operand);
          break;
        case 5:  // jump_if_zero
          CCL_JUMP(reg[ra] == 0 ? long(next) + operand : next);
          break;
        case 6:  // write_register_jump
          CCL_WRITE(reg[ra]);
          CCL_JUMP(long(next) + operand);
          break;
        case 7:  // write_register_read_jump
          CCL_WRITE(reg[ra]);
          // Missing input resumes at the next word and not at this instruction, which would write
          // the register a second time.
          CCL_READ(reg[ra], next);
          CCL_JUMP(long(next) + operand);
          break;
        case 8:  // write_constant_jump
          CCL_FETCH(next, w2);
          CCL_WRITE(w2);
          CCL_JUMP(long(next) + operand);
          break;
        case 9:  // write_constant_read_jump
          CCL_FETCH(next, w2);
          // The layout has no read-only word to resume at: wait for input
          // before writing, so that a resumption writes the constant once.
          if (!r.src) goto bad;
          if (r.src_pos >= r.src_n && !ccl->at_last_block) {
            status = ccl_need_source;
            r.pc = this_pc;
            goto suspend;
          }
          // By now there is input or this is the last block, so the read that follows cannot
          // suspend and its resume position is never used.
          CCL_WRITE(w2);
          CCL_READ(reg[ra], this_pc);
          CCL_JUMP(long(next) + operand);
          break;
        case 10: {  // write_string_jump
          int len, first = 0;
          CCL_FETCH(next, len);
          if (len < 0) goto bad;
          if (len > 0) CCL_FETCH(next + 1, first);
          // Bit 24 of the first word tells the two string forms apart; the bytes of a packed word
          // use only bits 0 to 23.
          bool word_form = first & (1 << 24);
          if (long(next) + 1 + packed_words(word_form, len) > r.size) goto bad;
          // Room for the whole string is asked for before its first element, since a stop halfway
          // would write the beginning twice.
          CCL_NEED_ROOM(len);
          for (int i = 0; i < len; i++) {
            int e;
            if (!string_element(r, next + 1, word_form, i, &e)) goto bad;
            CCL_PUT(e);
          }
          CCL_JUMP(long(next) + operand);
          break;
        }
        case 11: {  // write_array_read_jump
          int len;
          CCL_FETCH(next, len);
          // The word behind the array has to exist as well, because a read without input resumes
          // there.
          if (len < 0 || long(this_pc) + len + 2 >= r.size) goto bad;
          if (reg[ra] >= 0 && reg[ra] < len) {
            CCL_FETCH(this_pc + 2 + reg[ra], w2);
            CCL_WRITE(w2);
          } else if (!r.dst) {
            goto bad;
          }
          CCL_READ(reg[ra], this_pc + len + 2);
          CCL_JUMP(long(next) + operand);
          break;
        }
        case 12:  // read_jump
          CCL_READ(reg[ra], this_pc);
          CCL_JUMP(long(next) + operand);
          break;
        case 13:    // branch
        case 16: {  // read_branch
          if (opcode == 16) CCL_READ(reg[ra], this_pc);
          int count = operand;
          if (count < 0) goto bad;
          // The table has count + 1 offsets, and the last one serves each value outside 0 to count
          // - 1. With count 3, the values -1 and 7 both take the offset at index 3.
          int i = reg[ra] >= 0 && reg[ra] < count ? reg[ra] : count;
          CCL_FETCH(next + i, w2);
          CCL_JUMP(long(next) + w2);
          break;
        }
        case 14:    // read_registers
        case 17: {  // write_registers
          int word = code;
          // One instruction may be a chain of words, each naming a register; the word whose bits
          // from 8 up are all 0 is the last. this_pc follows the chain, so a stop resumes at the
          // word reached and does not repeat the earlier ones.
          for (int at = this_pc;;) {
            int target = (word >> 5) & 7;
            if (opcode == 14) {
              this_pc = at;
              CCL_READ(reg[target], at);
            } else {
              this_pc = at;
              CCL_WRITE(reg[target]);
            }
            if ((word >> 8) == 0) {
              CCL_JUMP(at + 1);
              break;
            }
            at++;
            // Each further word has to carry the same opcode, which is also what makes it a valid
            // place to resume.
            if (!fetch_instruction(r, at, &word) || (word & 0x1F) != opcode) {
              this_pc = at;
              code = word;
              goto bad;
            }
          }
          break;
        }
        case 15:  // write_expression_constant
          CCL_FETCH(next, w2);
          // The operand words leave no field for a target, so the result goes through register 7
          // and its old value is lost.
          if (!ccl_operate(code >> 14, reg[rb], w2, &reg[7], &reg[7])) goto bad;
          CCL_WRITE(reg[7]);
          CCL_JUMP(this_pc + 2);
          break;
        case 18:  // write_expression_register
          if (!ccl_operate(code >> 14, reg[rb], reg[rc], &reg[7], &reg[7])) goto bad;
          CCL_WRITE(reg[7]);
          r.pc = next;
          break;
        case 19: {  // call
          int id = operand, ret = next;
          if (ra != 0) {
            // A nonzero ra field means that the program id is too large for, or simply not in, the
            // operand and stands in the next word, which the return position then skips.
            CCL_FETCH(next, id);
            ret = next + 1;
          }
          lisp_object entry = program_table_entry(id);
          // The program is run as the table holds it, without a new attempt to resolve it: a word
          // that is still a symbol fails when it is fetched. A reserved name has nil here and is
          // refused.
          if (!VECTORP(entry) || ASIZE(entry) < 2 || !VECTORP(AREF(entry, 1))) goto bad_call;
          if (ccl->call_depth >= CCL_MAX_CALL_DEPTH) goto bad_call;
          {
            lisp_object callee = AREF(entry, 1);
            int eof;
            if (ASIZE(callee) < 3 || !FIXNUMP(AREF(callee, 1))) goto bad_call;
            eof = int(XFIXNUM(AREF(callee, 1)));
            ccl->stack[ccl->call_depth++] = {r.program, ret, r.eof_pc};
            switch_program(r, callee);
            r.eof_pc = eof;
            r.pc = CCL_HEADER_SIZE;
          }
          break;
        }
        case 20: {  // write_constant_string
          // With ra 0 the operand is a single character to write, not a length.
          if (ra == 0) {
            CCL_WRITE(operand);
            r.pc = next;
            break;
          }
          int len = operand, first = 0;
          if (len < 0) goto bad;
          if (len > 0) CCL_FETCH(next, first);
          bool word_form = first & (1 << 24);
          int words = packed_words(word_form, len);
          if (long(next) + words > r.size) goto bad;
          CCL_NEED_ROOM(len);
          for (int i = 0; i < len; i++) {
            int e;
            if (!string_element(r, next, word_form, i, &e)) goto bad;
            CCL_PUT(e);
          }
          CCL_JUMP(long(next) + words);
          break;
        }
        case 21: {  // write_array
          int len = operand;
          if (len < 0) goto bad;
          if (reg[ra] >= 0 && reg[ra] < len) {
            CCL_FETCH(next + reg[ra], w2);
            CCL_WRITE(w2);
          }
          CCL_JUMP(long(next) + len);
          break;
        }
        case 22:  // end
          if (ccl->call_depth > 0) {
            // The caller's program is restored before the jump, because CCL_JUMP checks the return
            // position against the size of the running program.
            ccl_call_frame f = ccl->stack[--ccl->call_depth];
            switch_program(r, f.program);
            r.eof_pc = f.eof_pc;
            CCL_JUMP(f.ret_pc);
            break;
          }
          status = ccl_done;
          // Ending the outermost program counts the rest of the input as used, so a caller's loop
          // does not offer it again. pc stays on this instruction.
          r.src_pos = r.src_n;
          goto suspend;
        case 23:  // self_expression_constant
          CCL_FETCH(next, w2);
          if (!ccl_operate_self(code >> 14, &reg[ra], w2, &reg[7])) goto bad;
          CCL_JUMP(this_pc + 2);
          break;
        case 24:  // self_expression_register
          if (!ccl_operate_self(code >> 14, &reg[ra], reg[rb], &reg[7])) goto bad;
          r.pc = next;
          break;
        case 25:  // set_expression_constant
          CCL_FETCH(next, w2);
          if (!ccl_operate(code >> 14, reg[rb], w2, &reg[ra], &reg[7])) goto bad;
          CCL_JUMP(this_pc + 2);
          break;
        case 26:  // set_expression_register
          if (!ccl_operate(code >> 14, reg[rb], reg[rc], &reg[ra], &reg[7])) goto bad;
          r.pc = next;
          break;
        case 27:  // jump_if_expression_constant
        case 28:  // jump_if_expression_register
        case 29:  // read_jump_if_expression_constant
        case 30:  // read_jump_if_expression_register
        {
          if (opcode >= 29) CCL_READ(reg[ra], this_pc);
          CCL_FETCH(next, w2);
          CCL_FETCH(next + 1, w3);
          int m = w3;
          if (opcode == 28 || opcode == 30) {
            // In the register forms this word selects the register to compare with; it is a full
            // data word, so it is not yet limited to 0 to 7.
            if (w3 < 0 || w3 > 7) goto bad;
            m = reg[w3];
          }
          if (!ccl_operate(w2, reg[ra], m, &reg[7], &reg[7])) goto bad;
          // The operand is the way for a false condition; a true one goes on behind the two data
          // words.
          CCL_JUMP(reg[7] == 0 ? long(next) + operand : this_pc + 3);
          break;
        }
        case 31: {  // extended
          int ext = code >> 14;
          switch (ext) {
            case 0: {  // read_char_encoded
              int c;
              // Read into a local, since the character ends up spread over two registers, charset
              // id and code, and must not disturb either of them first.
              CCL_READ(c, this_pc);
              encode_reg(c, r.charset_list, &reg[rb], &reg[ra]);
              r.pc = next;
              break;
            }
            case 1:  // write_char_decoded
              CCL_WRITE(decode_reg(reg[rb], reg[ra]));
              r.pc = next;
              break;
            case 2:    // translate
            case 3: {  // translate_constant_table
              int id = reg[rc];
              if (ext == 3) CCL_FETCH(next, id);
              bool ok;
              int c = translate_through(Vtranslation_table_vector, id, decode_reg(reg[rb], reg[ra]), &ok);
              // A missing table is an error, unlike a table that has no translation for the
              // character.
              if (!ok) goto bad;
              encode_reg(c, r.charset_list, &reg[rb], &reg[ra]);
              CCL_JUMP(ext == 3 ? this_pc + 2 : next);
              break;
            }
            case 19:    // lookup_integer_table
            case 20: {  // lookup_character_table
              int id;
              CCL_FETCH(next, id);
              lisp_object table = hash_table_at(id);
              if (NILP(table)) goto bad;
              lisp_object key = make_fixnum(ext == 19 ? reg[rb] : decode_reg(reg[rb], reg[ra]));
              lisp_object value;
              int v;
              // Register 7 tells the program whether the key was found. A missing key is a normal
              // result, but a value that is no int is an error.
              if (!hash_value_of(table, key, &value)) {
                reg[7] = 0;
              } else if (!int32_value(value, &v)) {
                goto bad;
              } else if (ext == 19) {
                if (v < 0 || v > MAX_CHAR) goto bad;
                reg[rb] = charset_unicode;
                reg[ra] = v;
                reg[7] = 1;
              } else {
                reg[rb] = v;
                reg[7] = 1;
              }
              CCL_JUMP(this_pc + 2);
              break;
            }
            case 18: {  // map_single
              int id;
              CCL_FETCH(next, id);
              lisp_object e;
              int v;
              // Set before the lookup because a call replaces it with the start of the callee. It
              // bypasses CCL_JUMP, which is why the range is checked by hand further down.
              r.pc = this_pc + 2;
              // reg[rb] becomes -1 when the map has nothing for the value, which then stays
              // unchanged, and 0 when an entry was found.
              if (!map_lookup(map_at(id), reg[ra], true, &e) || NILP(e)) {
                reg[rb] = -1;
              } else if (int32_value(e, &v)) {
                reg[rb] = 0;
                reg[ra] = v;
              } else if (EQ(e, Qt)) {
                reg[rb] = 0;
              } else if (CONSP(e)) {
                reg[rb] = 0;
                if (cons_value(e, &v)) reg[ra] = v;
              } else if (SYMBOLP(e)) {
                reg[rb] = 0;
                if (ccl_call_symbol(r, e, this_pc + 2) != step_ok) goto bad_call;
              } else {
                reg[rb] = -1;
              }
              if (r.pc >= r.size) goto bad;
              break;
            }
            case 16:    // iterate_multiple_map
            case 17: {  // map_multiple
              step_result res = ext == 16 ? iterate_multiple_map(r, this_pc, ra, rb) : map_multiple(r, this_pc, ra, rb);
              if (res == step_bad) goto bad;
              if (res == step_bad_call) goto bad_call;
              break;
            }
            default:
              goto bad;
          }
          break;
        }
      }
    }
    // A finished instruction starts the next turn from here; the labels below are entered only by
    // goto or by falling from one into the next.
    continue;

  bad_call:
    // A failed call reports the outermost caller's position.
    if (ccl->call_depth > 0) {
      switch_program(r, ccl->stack[0].program);
      // The return position lies just behind the call instruction in the outermost program, so the
      // number reported belongs to the program the user started.
      r.pc = this_pc = ccl->stack[0].ret_pc;
      r.eof_pc = ccl->stack[0].eof_pc;
      ccl->call_depth = 0;
    }
  bad:
    status = ccl_bad_instruction;
  fail:
    if (r.dst) {
      char msg[128];
      int len;
      if (status == ccl_bad_instruction)
        len = snprintf(msg, sizeof msg, "\nCCL: Invalid command %x (ccl_code = %x) at %d.", code & 0x1F, code,
                       this_pc);
      else if (status == ccl_quit)
        len = ccl->silent_quit ? 0 : snprintf(msg, sizeof msg, "\nCCL: Quitted.");
      else
        len = snprintf(msg, sizeof msg, "\nCCL: Unknown error type (%d)", status);
      // The message goes into the output as plain text, and only as a whole: with less room than
      // its length it is dropped.
      if (len > 0 && r.dst_room - r.dst_pos >= len)
        for (int i = 0; i < len; i++) r.dst[r.dst_pos++] = (unsigned char)msg[i];
    }
    // Input is marked as used so that a caller looping over it does not feed it to a stopped
    // program again.
    if (status == ccl_quit || r.dst) r.src_pos = r.src_n;
    // pc goes back to the instruction that failed, whose index the Lisp primitives put into their
    // errors.
    r.pc = this_pc;
    goto suspend;
  }

suspend:
  // The program is stored along with pc, since the run may have stopped inside a called program,
  // where pc means nothing for the original vector. Registers, frames and the mapping stack are
  // already in CCL.
  ccl->status = status;
  ccl->pc = r.pc;
  ccl->eof_pc = r.eof_pc;
  ccl->program = r.program;
  ccl->program_size = uint32_t(r.size);
  ccl->consumed = r.src_pos;
  ccl->produced = r.dst ? r.dst_pos : 0;
#undef CCL_READ
#undef CCL_NEED_ROOM
#undef CCL_PUT
#undef CCL_WRITE
#undef CCL_FETCH
#undef CCL_JUMP
}

// ---------------------------------------------------------------------------
// Setting up runs.

bool setup_ccl_program(ccl_program *ccl, lisp_object program) {
  // A nil PROGRAM keeps the program already set and only rewinds the state. An invalid one returns
  // before CCL is changed.
  if (!NILP(program)) {
    lisp_object vec;
    intptr_t index = -1;
    if (VECTORP(program)) {
      vec = resolve_symbol_ccl_program(program);
    } else if (SYMBOLP(program)) {
      vec = registered_program(program, &index);
    } else {
      return false;
    }
    if (!VECTORP(vec)) return false;
    ccl->table_index = index;
    ccl->program = vec;
    ccl->program_size = uint32_t(ASIZE(vec));
    ccl->output_ratio = int(XFIXNUM(AREF(vec, 0)));
    ccl->eof_pc = int(XFIXNUM(AREF(vec, 1)));
    // Slot 3 is set to t when a program is registered under the name and cleared when a run is set
    // up from it.
    if (index >= 0) ASET(AREF(Vccl_program_table, index), 3, Qnil);
  }
  ccl->pc = CCL_HEADER_SIZE;
  // The registers and flags are reset here, so callers must store their own starting values after
  // this call, not before it.
  for (int &r : ccl->regs) r = 0;
  ccl->status = ccl_done;
  ccl->call_depth = 0;
  ccl->at_last_block = false;
  ccl->silent_quit = false;
  ccl->chars_only = false;
  ccl->map_multiple_guard = 0;
  ccl->mapping_sp = 0;
  return true;
}

bool ccl_program_p(lisp_object object) {
  // A vector has to be fully resolvable now. For a symbol only the index is tested, so a name
  // reserved with nil passes here while setup_ccl_program refuses it.
  if (VECTORP(object)) return VECTORP(resolve_symbol_ccl_program(object));
  if (!SYMBOLP(object)) return false;
  lisp_object idx = Fget(object, Qccl_program_idx);
  return FIXNUMP(idx) && XFIXNUM(idx) >= 0 && XFIXNUM(idx) < ASIZE(Vccl_program_table);
}

namespace {

// A run state whose collector-visible slots start as nil.
void init_run_state(ccl_program *ccl) {
  // The slots are set to nil explicitly after the clearing, so that neither the setup nor the
  // collector depends on what a zeroed lisp_object means.
  memset(static_cast<void *>(ccl), 0, sizeof *ccl);
  ccl->program = Qnil;
  for (ccl_call_frame &f : ccl->stack) f.program = Qnil;
}

void setup_or_error(ccl_program *ccl, lisp_object program) {
  init_run_state(ccl);
  // nil is refused here because setup_ccl_program takes it as a request to rewind, which would
  // leave no program to run.
  if (NILP(program) || !setup_ccl_program(ccl, program)) error("Invalid CCL program");
}

// A number that an int cannot hold counts as 0 and is not cut down to its low bits: 1 << 40 gives
// 0.
int register_value(lisp_object x) {
  int v;
  if (int32_value(x, &v)) return v;
  if (BIGNUMP(x)) {
    intmax_t b = bignum_to_intmax(x);
    if (b >= INT_MIN && b <= INT_MAX && b != 0) return int(b);
  }
  return 0;
}

// Grows the output of ccl-execute-on-string.
struct out_buffer {
  unsigned char *bytes;
  ptrdiff_t used, size;
};

// Gets the struct and not the bytes, so after out_reserve has moved the buffer, the current one is
// freed.
void free_out_buffer(void *p) { xfree(static_cast<out_buffer *>(p)->bytes); }

void out_reserve(out_buffer *b, ptrdiff_t more) {
  // Keeps at least MORE bytes free behind USED. Growing may move BYTES, so no pointer into the
  // buffer may be held across this call.
  if (b->size - b->used >= more) return;
  b->bytes = static_cast<unsigned char *>(xpalloc(b->bytes, &b->size, more - (b->size - b->used), -1, 1));
}

}  // namespace

DEFUN("ccl-program-p", Fccl_program_p, Sccl_program_p, 1, 1, 0,
      "Return t if OBJECT is a registered CCL program name or a compiled CCL\n"
      "program vector.")
(lisp_object object) {
  return ccl_program_p(object) ? Qt : Qnil;
}

DEFUN("ccl-execute", Fccl_execute, Sccl_execute, 2, 2, 0,
      "Run CCL-PROGRAM (a registered name or a compiled vector) once, starting\n"
      "with the eight registers of the vector REGISTERS (non-integers count as 0).\n"
      "The registers' final values are written back into REGISTERS.")
(lisp_object ccl_prog, lisp_object reg) {
  ccl_program ccl;
  setup_or_error(&ccl, ccl_prog);
  CHECK_VECTOR(reg);
  if (ASIZE(reg) != 8) error("Length of vector REGISTERS is not 8");
  for (int i = 0; i < 8; i++) ccl.regs[i] = register_value(AREF(reg, i));
  // With neither input nor output, a program that reads or writes ends as a bad instruction; only
  // work on registers succeeds.
  ccl_driver(&ccl, nullptr, nullptr, 0, 0, Qnil);
  // A quit stops the machine early, so it is handled first; otherwise it would be reported as an
  // error in the program.
  maybe_quit();
  if (ccl.status != ccl_done) error("Error in CCL program at %dth code", ccl.pc);
  // Reached only after success, so a failed run leaves REGISTERS untouched.
  for (int i = 0; i < 8; i++) ASET(reg, i, make_fixnum(ccl.regs[i]));
  return Qnil;
}

DEFUN("ccl-execute-on-string", Fccl_execute_on_string, Sccl_execute_on_string, 3, 5, 0,
      "Run CCL-PROGRAM (a registered name or a compiled vector) over STRING and\n"
      "return the text it writes, unibyte when UNIBYTE-P is non-nil.  STATUS is\n"
      "a vector [R0 ... R7 IC] of starting registers and resume index (nil: 0\n"
      "and the start); it receives the final ones.  CONTINUE non-nil makes the\n"
      "program wait for more input at the end of STRING, so that a later call\n"
      "can carry on.")
(lisp_object ccl_prog, lisp_object status, lisp_object str, lisp_object contin, lisp_object unibyte_p) {
  ccl_program ccl;
  setup_or_error(&ccl, ccl_prog);
  CHECK_VECTOR(status);
  if (ASIZE(status) != 9) error("Length of vector STATUS is not 9");
  CHECK_STRING(str);
  for (int i = 0; i < 8; i++) {
    // Written into the caller's own vector, so nil registers read 0 there even when the run fails
    // later.
    if (NILP(AREF(status, i))) ASET(status, i, make_fixnum(0));
    ccl.regs[i] = register_value(AREF(status, i));
  }
  lisp_object ic = AREF(status, 8);
  // A resume index of 2 or less, or one past the program, is ignored and the run starts at the
  // first instruction.
  if (FIXNUMP(ic) && XFIXNUM(ic) > CCL_HEADER_SIZE && XFIXNUM(ic) < intmax_t(ccl.program_size))
    ccl.pc = int(XFIXNUM(ic));
  // Multibyte output is made with CHAR_STRING, which needs real characters, so the machine refuses
  // to write anything else in that mode.
  ccl.chars_only = NILP(unibyte_p);

  ptrdiff_t nbytes = SBYTES(str), nchars = SCHARS(str);
  bool multibyte = STRING_MULTIBYTE(str);
  ptrdiff_t ratio = ccl.output_ratio ? ccl.output_ratio : 1;
  ptrdiff_t initial;
  // A first guess at the output size that out_reserve can correct: a ratio of 2 over 100 bytes
  // gives 456. The additions are checked because the ratio comes from the program.
  if (__builtin_mul_overflow(ratio, nbytes, &initial) || __builtin_add_overflow(initial, 256, &initial))
    memory_full(SIZE_MAX);
  ptrdiff_t depth = specpdl_depth();
  out_buffer out{static_cast<unsigned char *>(xmalloc(size_t(initial))), 0, initial};
  // Registered before the loop, so an error raised from here on still frees the buffer.
  record_unwind_protect_ptr(free_out_buffer, &out);

  constexpr int chunk = 1024;
  int source[chunk], destination[chunk];
  ptrdiff_t char_pos = 0, byte_pos = 0, produced = 0;
  // The body runs at least once, so with an empty STRING the program still gets to its
  // end-of-input part and can write there.
  do {
    int n = 0;
    while (n < chunk && char_pos < nchars) {
      const unsigned char *p = SDATA(str) + byte_pos;
      if (multibyte) {
        int len;
        source[n++] = string_char_and_length(p, &len);
        byte_pos += len;
      } else {
        source[n++] = *p;
        byte_pos++;
      }
      char_pos++;
    }
    if (char_pos == nchars && NILP(contin)) ccl.at_last_block = true;
    int offset = 0;
    // Runs again over the same block for as long as the program lacks room. The output array is
    // emptied after each run, and offset skips the input already used.
    do {
      ccl_driver(&ccl, source + offset, destination, n - offset, chunk, Qnil);
      // Reserves the longest encoding for each value before the loop, so CHAR_STRING can write
      // without further checks.
      out_reserve(&out, ptrdiff_t(ccl.produced) * MAX_MULTIBYTE_LENGTH);
      for (int i = 0; i < ccl.produced; i++) {
        if (!NILP(unibyte_p))
          out.bytes[out.used++] = (unsigned char)(destination[i] & 0xFF);
        else
          out.used += CHAR_STRING(destination[i], out.bytes + out.used);
      }
      produced += ccl.produced;
      offset += ccl.consumed;
      // A write larger than the whole output array would ask for room forever.
      if (ccl.status == ccl_need_room && ccl.produced == 0) ccl.status = ccl_bad_instruction;
    } while (ccl.status == ccl_need_room);
  } while (ccl.status == ccl_need_source && char_pos < nchars);

  // The errors come before STATUS is updated with the final registers, so after a failure it has
  // only the zeros put in for nil.
  if (ccl.status == ccl_bad_instruction) error("Error in CCL program at %dth code", ccl.pc);
  if (ccl.status == ccl_quit) error("CCL program interrupted at %dth code", ccl.pc);
  // A run suspended inside a called program cannot be resumed from IC alone.
  if (ccl.call_depth > 0) error("Error in CCL program at %dth code", ccl.pc);
  for (int i = 0; i < 8; i++) ASET(status, i, make_fixnum(ccl.regs[i]));
  ASET(status, 8, make_fixnum(ccl.pc));
  lisp_object result = NILP(unibyte_p) ? make_multibyte_string(reinterpret_cast<char *>(out.bytes), produced, out.used)
                                       : make_unibyte_string(reinterpret_cast<char *>(out.bytes), out.used);
  // Frees the output buffer, so the result string has to be made before this line.
  unbind_to(depth, Qnil);
  return result;
}

DEFUN("register-ccl-program", Fregister_ccl_program, Sregister_ccl_program, 2, 2, 0,
      "Record CCL-PROG, a compiled CCL program vector, under NAME in\n"
      "the CCL program table; nil only reserves NAME.  Return NAME's index there.")
(lisp_object name, lisp_object ccl_prog) {
  CHECK_SYMBOL(name);
  lisp_object resolved = Qnil;
  if (!NILP(ccl_prog)) {
    CHECK_VECTOR(ccl_prog);
    resolved = resolve_symbol_ccl_program(ccl_prog);
    if (NILP(resolved)) error("Error in CCL program");
    // A resolved copy is stored with the flag t. When some symbol has no id yet, the vector given
    // is stored with nil, and registered_program tries again at the first use.
    if (VECTORP(resolved)) {
      ccl_prog = resolved;
      resolved = Qt;
    } else {
      resolved = Qnil;
    }
  }
  ptrdiff_t size = ASIZE(Vccl_program_table), idx;
  for (idx = 0; idx < size; idx++) {
    lisp_object slot = AREF(Vccl_program_table, idx);
    // Entries are filled from the front without gaps, so the first free slot ends the search and
    // is also the place for a new one.
    if (!VECTORP(slot)) break;
    // Registering a known name again keeps its index, since resolved programs contain that number
    // and not the name.
    if (EQ(AREF(slot, 0), name)) {
      ASET(slot, 1, ccl_prog);
      ASET(slot, 2, resolved);
      ASET(slot, 3, Qt);
      return make_fixnum(idx);
    }
  }
  if (idx == size) Vccl_program_table = larger_vector(Vccl_program_table, 1, -1);
  lisp_object elt = make_nil_vector(4);
  ASET(elt, 0, name);
  ASET(elt, 1, ccl_prog);
  ASET(elt, 2, resolved);
  ASET(elt, 3, Qt);
  ASET(Vccl_program_table, idx, elt);
  // Set only after the entry is in place, because this property is how a program symbol is looked
  // up.
  Fput(name, Qccl_program_idx, make_fixnum(idx));
  return make_fixnum(idx);
}

DEFUN("register-code-conversion-map", Fregister_code_conversion_map, Sregister_code_conversion_map, 2, 2, 0,
      "Record the vector MAP as the code conversion map SYMBOL and return its\n"
      "index in `code-conversion-map-vector'.")
(lisp_object symbol, lisp_object map) {
  CHECK_SYMBOL(symbol);
  CHECK_VECTOR(map);
  if (!VECTORP(Vcode_conversion_map_vector)) error("Invalid code-conversion-map-vector");
  ptrdiff_t size = ASIZE(Vcode_conversion_map_vector), i;
  for (i = 0; i < size; i++) {
    lisp_object slot = AREF(Vcode_conversion_map_vector, i);
    if (!CONSP(slot)) break;
    if (EQ(XCAR(slot), symbol)) {
      // The map is replaced inside the existing pair, so programs that hold its index see the new
      // map.
      XSETCDR(slot, map);
      break;
    }
  }
  if (i == size) Vcode_conversion_map_vector = larger_vector(Vcode_conversion_map_vector, 1, -1);
  // True for a slot just added or still free; after a replacement the slot holds a pair and is
  // left alone.
  if (i == size || !CONSP(AREF(Vcode_conversion_map_vector, i)))
    ASET(Vcode_conversion_map_vector, i, Fcons(symbol, map));
  lisp_object index = make_fixnum(i);
  Fput(symbol, Qcode_conversion_map, map);
  // resolve_symbol_ccl_program reads this id when the symbol stands in a program.
  Fput(symbol, Qcode_conversion_map_id, index);
  return index;
}

void syms_of_ccl() {
  // The table is a plain variable without a Lisp name, so it has to be made known to the collector
  // here.
  staticpro(&Vccl_program_table);
  Vccl_program_table = make_nil_vector(32);

  DEFSYM(Qccl_program_idx, "ccl-program-idx");
  DEFSYM(Qcode_conversion_map, "code-conversion-map");
  DEFSYM(Qcode_conversion_map_id, "code-conversion-map-id");
  DEFSYM(Qtranslation_table_id, "translation-table-id");

  DEFVAR_LISP("code-conversion-map-vector", Vcode_conversion_map_vector,
              "Vector of (SYMBOL . MAP) entries, the code conversion maps by index.");
  Vcode_conversion_map_vector = make_nil_vector(16);

  DEFVAR_LISP("font-ccl-encoder-alist", Vfont_ccl_encoder_alist,
              "Alist of (REGEXP . CCL-CODE): the CCL program (or a symbol holding one)\n"
              "that encodes characters for fonts whose names match REGEXP.");
  Vfont_ccl_encoder_alist = Qnil;

  DEFVAR_LISP("translation-hash-table-vector", Vtranslation_hash_table_vector,
              "Vector of (NAME . TABLE) entries: the hash tables the CCL lookup\n"
              "operations translate with, by index.");
  // While this is nil, hash_table_at finds nothing and the lookup instructions are errors.
  Vtranslation_hash_table_vector = Qnil;
}

// ---------------------------------------------------------------------------
// The `ccl' coding type.

namespace {

// Marks only the frames below call_depth. Those above it are left over from finished calls, and
// the mapping stack holds only ints.
void mark_ccl_spec(void *p) {
  ccl_program *ccl = &static_cast<ccl_spec *>(p)->run;
  mark_object(ccl->program);
  for (int i = 0; i < ccl->call_depth; i++) mark_object(ccl->stack[i].program);
}

void free_ccl_spec(void *p) { xfree(p); }

// Translates the state of the machine into the result of the conversion. Lack of room is reported
// in the result alone, without setting the Lisp variable for the last error.
void conversion_result(coding_system *coding, const ccl_program *ccl) {
  switch (ccl->status) {
    case ccl_need_source:
      coding->result = result_insufficient_source;
      Vlast_code_conversion_error = Qinsufficient_source;
      break;
    case ccl_need_room: coding->result = result_insufficient_destination; break;
    case ccl_bad_instruction:
    case ccl_quit:
      coding->result = result_interrupted;
      Vlast_code_conversion_error = Qinterrupted;
      break;
    default: coding->result = result_success;
  }
}

void interrupted(coding_system *coding) {
  coding->result = result_interrupted;
  Vlast_code_conversion_error = Qinterrupted;
}

constexpr int CCL_BLOCK = 1024;

}  // namespace

ccl_spec *record_ccl_spec(lisp_object program) {
  auto *spec = static_cast<ccl_spec *>(xmalloc(sizeof(ccl_spec)));
  // Initialized before it is registered, because from then on the collector may mark it.
  init_run_state(&spec->run);
  record_unwind_protect_ptr_mark(free_ccl_spec, spec, mark_ccl_spec);
  // Even when null is returned, the block belongs to the unwind entry and is freed there. Callers
  // must not free it or keep the pointer past that unwinding.
  return setup_ccl_program(&spec->run, program) && !NILP(program) ? spec : nullptr;
}

// Allocation never collects, so neither the source nor a string destination
// moves while the machine runs; a charset map loaded meanwhile changes nothing.
void decode_coding_ccl(coding_system *coding) {
  if (!coding->spec.ccl) return interrupted(coding);
  ccl_program *ccl = &coding->spec.ccl->run;
  // The output goes into charbuf as characters, so values outside the character range stop the
  // program.
  ccl->chars_only = true;
  lisp_object charset_list = AREF(coding_id_attrs(coding->id), attr_charset_list);
  const unsigned char *src = coding->source_data + coding->consumed_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  int *buf = coding->charbuf + coding->charbuf_used, *buf_end = coding->charbuf + coding->charbuf_size;
  // The machine reports its use in elements, while the source advances in bytes. The extra entry
  // holds the offset behind the last element, for a block that was used up entirely.
  int source[CCL_BLOCK], offsets[CCL_BLOCK + 1];
  intptr_t consumed = 0;
  const unsigned char *p;
  do {
    int n = 0;
    for (p = src; n < CCL_BLOCK && p < end; n++) {
      offsets[n] = int(p - src);
      int len = coding->source_multibyte ? multibyte_length(p, end, true, true) : 1;
      if (len == 0 || !coding->source_multibyte) {
        source[n] = len == 0 ? BYTE8_TO_CHAR(*p) : *p;
        len = 1;
      } else {
        source[n] = STRING_CHAR(p);
        if (CHAR_BYTE8_P(source[n])) source[n] = CHAR_TO_BYTE8(source[n]);
      }
      p += len;
    }
    offsets[n] = int(p - src);
    // Set only when this block reaches the end of the final piece of source; otherwise a read past
    // the block waits for more.
    if (p == end && (coding->mode & last_block)) ccl->at_last_block = true;
    charset_map_loaded = false;
    ccl_driver(ccl, source, buf, n, int(buf_end - buf), charset_list);
    buf += ccl->produced;
    // A multibyte source with elements of 1, 3 and 2 bytes has offsets 0, 1, 4, 6, so 2 elements
    // used move the source by 4 bytes.
    src += offsets[ccl->consumed];
    consumed += ccl->consumed;
    // A write that can never fit would ask for room forever.
    if (ccl->status == ccl_need_room && ccl->produced == 0 && buf == coding->charbuf) ccl->status = ccl_bad_instruction;
  } while (p < end && ccl->status == ccl_need_source);
  conversion_result(coding, ccl);
  // Counts elements here and bytes on the next line; the two agree only for a source of single
  // bytes.
  coding->consumed_chars += consumed;
  coding->consumed_bytes = src - coding->source_data;
  coding->charbuf_used = int(buf - coding->charbuf);
}

bool encode_coding_ccl(coding_system *coding) {
  if (!coding->spec.ccl) {
    interrupted(coding);
    return false;
  }
  ccl_program *ccl = &coding->spec.ccl->run;
  // Each value written is cut to its low 8 bits below, so no character check is wanted.
  ccl->chars_only = false;
  if (coding->consumed_chars == coding->source_chars && (coding->mode & last_block)) ccl->at_last_block = true;
  lisp_object charset_list = AREF(coding_id_attrs(coding->id), attr_charset_list);
  const int *buf = coding->charbuf, *buf_end = buf + coding->charbuf_used;
  unsigned char *dst = coding->destination_data + coding->produced_bytes;
  unsigned char *dst_end = coding->destination_data + coding->destination_bytes;
  bool multi = coding->destination_multibyte;
  int out[CCL_BLOCK];
  intptr_t written = 0;
  // Runs at least once even with an empty charbuf, which lets the program finish its output in the
  // last block.
  do {
    charset_map_loaded = false;
    ccl_driver(ccl, buf, out, int(buf_end - buf), CCL_BLOCK, charset_list);
    // Loading a charset map during the run can move the destination, so dst is shifted by the
    // reported distance and the end is computed anew.
    if (charset_map_loaded) {
      dst += coding_change_destination(coding);
      dst_end = coding->destination_data + coding->destination_bytes;
    }
    intptr_t produced = ccl->produced, left = buf_end - buf;
    intptr_t factor = multi ? 2 : 1;
    // A byte from 0x80 up takes two bytes in a multibyte destination, hence the factor. The new
    // size also leaves space for the input still waiting.
    if (dst_end - dst <= factor * produced) {
      dst = alloc_destination(coding, left + factor * produced, dst);
      dst_end = coding->destination_data + coding->destination_bytes;
    }
    for (intptr_t i = 0; i < produced; i++) {
      int b = out[i] & 0xFF;
      if (multi && b >= 0x80)
        dst += CHAR_STRING(BYTE8_TO_CHAR(b), dst);
      else
        *dst++ = (unsigned char)b;
    }
    written += produced;
    buf += ccl->consumed;
    // Each turn starts with an empty block, so asking for room without having written anything
    // would repeat forever.
    if (ccl->status == ccl_need_room && produced == 0) ccl->status = ccl_bad_instruction;
  } while (buf < buf_end && ccl->status != ccl_bad_instruction && ccl->status != ccl_quit);
  conversion_result(coding, ccl);
  coding->produced_chars += written;
  coding->produced_bytes = dst - coding->destination_data;
  return false;
}
