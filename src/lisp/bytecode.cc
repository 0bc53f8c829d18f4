// The byte-code interpreter: runs compiled closures and `byte-code' with
// threaded dispatch, keeping every frame on the thread's own byte-code stack
// so that calls between compiled functions neither recurse natively nor
// allocate.  Each code object is verified once before its first run, so
// that no operand, jump or stack reference can leave its code, constants or
// frame.  Owns the thread record's byte-code stack state.

#include "bytecode.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "data.h"
#include "editfns.h"
#include "eval.h"
#include "fns.h"
#include "print.h"
#include "window.h"

// A frame header; the frame's operand slots lie just below it and the next
// frame's just above.  The dummy bottom frame has a null saved_fp.
struct bc_frame {
  bc_frame *saved_fp;
  lisp_object *saved_top;          // caller's top, null when entered from outside
  const unsigned char *saved_pc;   // caller's next instruction, likewise
  lisp_object fun;                 // keeps the code and constants alive
  lisp_object next_stack[];
};
static_assert(sizeof(bc_frame) == 4 * sizeof(lisp_object));

constexpr ptrdiff_t BC_STACK_SIZE = 4 * 1024 * 1024;

// ===========================================================================
// The opcode table.

enum : int {
  Bstack_ref = 0,  // 1-5 short, 6 one-byte, 7 two-byte operand
  Bvarref = 8,
  Bvarset = 16,
  Bvarbind = 24,
  Bcall = 32,
  Bunbind = 40,
  Bpophandler = 48,
  Bpushconditioncase = 49,
  Bpushcatch = 50,
  Bnth = 56,
  Bsymbolp = 57,
  Bconsp = 58,
  Bstringp = 59,
  Blistp = 60,
  Beq = 61,
  Bmemq = 62,
  Bnot = 63,
  Bcar = 64,
  Bcdr = 65,
  Bcons = 66,
  Blist1 = 67,
  Blist2 = 68,
  Blist3 = 69,
  Blist4 = 70,
  Blength = 71,
  Baref = 72,
  Baset = 73,
  Bsymbol_value = 74,
  Bsymbol_function = 75,
  Bset = 76,
  Bfset = 77,
  Bget = 78,
  Bsubstring = 79,
  Bconcat2 = 80,
  Bconcat3 = 81,
  Bconcat4 = 82,
  Bsub1 = 83,
  Badd1 = 84,
  Beqlsign = 85,
  Bgtr = 86,
  Blss = 87,
  Bleq = 88,
  Bgeq = 89,
  Bdiff = 90,
  Bnegate = 91,
  Bplus = 92,
  Bmax = 93,
  Bmin = 94,
  Bmult = 95,
  Bpoint = 96,
  Bsave_current_buffer_old = 97,
  Bgoto_char = 98,
  Binsert = 99,
  Bpoint_max = 100,
  Bpoint_min = 101,
  Bchar_after = 102,
  Bfollowing_char = 103,
  Bpreceding_char = 104,
  Bcurrent_column = 105,
  Bindent_to = 106,
  Beolp = 108,
  Beobp = 109,
  Bbolp = 110,
  Bbobp = 111,
  Bcurrent_buffer = 112,
  Bset_buffer = 113,
  Bsave_current_buffer = 114,
  Binteractive_p = 116,
  Bforward_char = 117,
  Bforward_word = 118,
  Bskip_chars_forward = 119,
  Bskip_chars_backward = 120,
  Bforward_line = 121,
  Bchar_syntax = 122,
  Bbuffer_substring = 123,
  Bdelete_region = 124,
  Bnarrow_to_region = 125,
  Bwiden = 126,
  Bend_of_line = 127,
  Bconstant2 = 129,
  Bgoto = 130,
  Bgotoifnil = 131,
  Bgotoifnonnil = 132,
  Bgotoifnilelsepop = 133,
  Bgotoifnonnilelsepop = 134,
  Breturn = 135,
  Bdiscard = 136,
  Bdup = 137,
  Bsave_excursion = 138,
  Bsave_window_excursion = 139,
  Bsave_restriction = 140,
  Bcatch = 141,
  Bunwind_protect = 142,
  Bcondition_case = 143,
  Btemp_output_buffer_setup = 144,
  Btemp_output_buffer_show = 145,
  Bset_marker = 147,
  Bmatch_beginning = 148,
  Bmatch_end = 149,
  Bupcase = 150,
  Bdowncase = 151,
  Bstringeqlsign = 152,
  Bstringlss = 153,
  Bequal = 154,
  Bnthcdr = 155,
  Belt = 156,
  Bmember = 157,
  Bassq = 158,
  Bnreverse = 159,
  Bsetcar = 160,
  Bsetcdr = 161,
  Bcar_safe = 162,
  Bcdr_safe = 163,
  Bnconc = 164,
  Bquo = 165,
  Brem = 166,
  Bnumberp = 167,
  Bintegerp = 168,
  BlistN = 175,
  BconcatN = 176,
  BinsertN = 177,
  Bstack_set = 178,
  Bstack_set2 = 179,
  BdiscardN = 182,
  Bswitch = 183,
  Bconstant = 192,
};

// What the verifier needs of each opcode: its operand size and its effect on
// the operand stack (pops, then pushes) and on the binding stack.
enum class op_kind : uint8_t {
  invalid,  // unused code: running it signals, nothing follows it
  plain,    // fixed effect, falls through
  stack_ref,
  varref,  // operand or short form: a constant index
  varset,
  varbind,
  call,
  unbind,
  pophandler,
  pushhandler,  // two-byte target
  jump,
  jump_if,           // pops, then jumps or falls through
  jump_if_else_pop,  // keeps the value when it jumps
  ret,
  constant,
  list_n,  // one-byte count of operands replaced by one result
  stack_set,
  discard_n,
  switch_,
};

struct op_info {
  op_kind kind;
  int8_t operand_bytes;  // 0, 1 or 2
  int8_t pops, pushes, binds;
  uint8_t short_base;  // short forms: the operand is the code minus this
};

constexpr std::array<op_info, 256> make_op_table() {
  std::array<op_info, 256> t{};
  auto set = [&t](int op, op_kind kind, int operand_bytes, int pops = 0, int pushes = 0, int binds = 0, int base = 0) {
    t[op] = {kind, int8_t(operand_bytes), int8_t(pops), int8_t(pushes), int8_t(binds), uint8_t(base)};
  };
  // The six short forms of a group, then its one- and two-byte forms.
  auto group = [&set](int base, op_kind kind) {
    for (int i = 0; i < 6; i++) set(base + i, kind, 0, 0, 0, 0, base);
    set(base + 6, kind, 1);
    set(base + 7, kind, 2);
  };
  for (int i = 1; i <= 5; i++) set(i, op_kind::stack_ref, 0, 0, 0, 0, 0);
  set(6, op_kind::stack_ref, 1);
  set(7, op_kind::stack_ref, 2);
  group(Bvarref, op_kind::varref);
  group(Bvarset, op_kind::varset);
  group(Bvarbind, op_kind::varbind);
  group(Bcall, op_kind::call);
  group(Bunbind, op_kind::unbind);
  set(Bpophandler, op_kind::pophandler, 0);
  set(Bpushconditioncase, op_kind::pushhandler, 2);
  set(Bpushcatch, op_kind::pushhandler, 2);
  auto plain = [&set](int op, int pops, int pushes, int binds = 0) { set(op, op_kind::plain, 0, pops, pushes, binds); };
  plain(Bnth, 2, 1);
  for (int op = Bsymbolp; op <= Blistp; op++) plain(op, 1, 1);
  plain(Beq, 2, 1);
  plain(Bmemq, 2, 1);
  plain(Bnot, 1, 1);
  plain(Bcar, 1, 1);
  plain(Bcdr, 1, 1);
  plain(Bcons, 2, 1);
  for (int n = 1; n <= 4; n++) plain(Blist1 + n - 1, n, 1);
  plain(Blength, 1, 1);
  plain(Baref, 2, 1);
  plain(Baset, 3, 1);
  plain(Bsymbol_value, 1, 1);
  plain(Bsymbol_function, 1, 1);
  for (int op : {Bset, Bfset, Bget}) plain(op, 2, 1);
  plain(Bsubstring, 3, 1);
  for (int n = 2; n <= 4; n++) plain(Bconcat2 + n - 2, n, 1);
  plain(Bsub1, 1, 1);
  plain(Badd1, 1, 1);
  for (int op = Beqlsign; op <= Bdiff; op++) plain(op, 2, 1);
  plain(Bnegate, 1, 1);
  for (int op = Bplus; op <= Bmult; op++) plain(op, 2, 1);
  plain(Bpoint, 0, 1);
  plain(Bsave_current_buffer_old, 0, 0, 1);
  plain(Bgoto_char, 1, 1);
  plain(Binsert, 1, 1);
  for (int op = Bpoint_max; op <= Bpreceding_char; op++) plain(op, op == Bchar_after, 1);
  plain(Bcurrent_column, 0, 1);
  plain(Bindent_to, 1, 1);
  for (int op = Beolp; op <= Bcurrent_buffer; op++) plain(op, 0, 1);
  plain(Bset_buffer, 1, 1);
  plain(Bsave_current_buffer, 0, 0, 1);
  plain(Binteractive_p, 0, 1);
  plain(Bforward_char, 1, 1);
  plain(Bforward_word, 1, 1);
  plain(Bskip_chars_forward, 2, 1);
  plain(Bskip_chars_backward, 2, 1);
  plain(Bforward_line, 1, 1);
  plain(Bchar_syntax, 1, 1);
  for (int op = Bbuffer_substring; op <= Bnarrow_to_region; op++) plain(op, 2, 1);
  plain(Bwiden, 0, 1);
  plain(Bend_of_line, 1, 1);
  set(Bconstant2, op_kind::constant, 2);
  set(Bgoto, op_kind::jump, 2);
  set(Bgotoifnil, op_kind::jump_if, 2);
  set(Bgotoifnonnil, op_kind::jump_if, 2);
  set(Bgotoifnilelsepop, op_kind::jump_if_else_pop, 2);
  set(Bgotoifnonnilelsepop, op_kind::jump_if_else_pop, 2);
  set(Breturn, op_kind::ret, 0);
  plain(Bdiscard, 1, 0);
  plain(Bdup, 1, 2);
  plain(Bsave_excursion, 0, 0, 1);
  plain(Bsave_window_excursion, 1, 1);
  plain(Bsave_restriction, 0, 0, 1);
  plain(Bcatch, 2, 1);
  plain(Bunwind_protect, 1, 0, 1);
  plain(Bcondition_case, 3, 1);
  plain(Btemp_output_buffer_setup, 1, 1, 1);
  plain(Btemp_output_buffer_show, 2, 1, -1);
  plain(Bset_marker, 3, 1);
  for (int op = Bmatch_beginning; op <= Bdowncase; op++) plain(op, 1, 1);
  for (int op = Bstringeqlsign; op <= Bassq; op++) plain(op, 2, 1);
  plain(Bnreverse, 1, 1);
  plain(Bsetcar, 2, 1);
  plain(Bsetcdr, 2, 1);
  plain(Bcar_safe, 1, 1);
  plain(Bcdr_safe, 1, 1);
  for (int op : {Bnconc, Bquo, Brem}) plain(op, 2, 1);
  plain(Bnumberp, 1, 1);
  plain(Bintegerp, 1, 1);
  for (int op = BlistN; op <= BinsertN; op++) set(op, op_kind::list_n, 1);
  set(Bstack_set, op_kind::stack_set, 1);
  set(Bstack_set2, op_kind::stack_set, 2);
  set(BdiscardN, op_kind::discard_n, 1);
  set(Bswitch, op_kind::switch_, 0);
  for (int op = Bconstant; op < 256; op++) set(op, op_kind::constant, 0, 0, 0, 0, Bconstant);
  return t;
}

constexpr std::array<op_info, 256> op_table = make_op_table();

// ===========================================================================
// Verification.  A code object is checked once before its first run by a
// walk over every path from its entry: each reachable instruction must be
// whole, with its constant index in range and its jump targets at
// instruction starts; its operand-stack depth (never beyond the declared
// maximum) and the counts of bindings and handlers pushed must agree on
// every path into it.  A return needs those bindings and handlers gone.
// Unused opcodes are accepted: running one signals, nothing follows it.
//
// The verdict is cached with the code string, in a weak table (code ->
// the constants count, depth and arity it was verified for, and the
// verdict), so that it lives as long as the code and serves every closure
// made from one prototype.  A small direct-mapped cache keyed by closure
// answers the calls in front of the table; the collector empties it
// whenever it marks, so that no entry outlives its closure's address.  Code
// strings are read-only once pinned, so what was verified stays what runs.
//
// A switch's targets come from a hash table, which the program may change
// at run time, so code with a switch keeps the map of the state at every
// instruction start, and each switch jump is checked against it.

namespace {

// State of a reached instruction start: operand depth, bindings, handlers.
constexpr uint64_t ST_START = uint64_t(1) << 62;
constexpr uint64_t ST_REACHED = uint64_t(1) << 63;
constexpr intmax_t ST_MAX_BINDS = 0xffff, ST_MAX_HANDLERS = 0x3fff;
constexpr uint64_t pack_state(intmax_t s, intmax_t b, intmax_t h) {
  return ST_START | ST_REACHED | uint64_t(h) << 48 | uint64_t(b) << 32 | uint64_t(s);
}

// Slots of a verdict record, the value of a code string in the weak table:
// what the code was verified with besides its bytes, and the verdict.
enum { VR_NCONSTANTS, VR_DEPTH, VR_ARITY, VR_STATES, VR_SIZE };

struct verdict_entry {
  lisp_object fun;
  lisp_object code, constants, depth, arity;  // the slots verified
  lisp_object states;                         // the state map, or nil without a switch
};

constexpr int VERDICT_CACHE_BITS = 8;
verdict_entry verdict_cache[1 << VERDICT_CACHE_BITS];
lisp_object verdict_table;

[[noreturn]] void invalid_byte_code() { error("Invalid byte-code object"); }

// The arity word a closure's frames are set up with: nil for an old-style
// argument list, which the caller binds.
inline lisp_object arity_key(lisp_object fun) {
  lisp_object a = AREF(fun, CLOSURE_ARGLIST);
  return FIXNUMP(a) ? a : Qnil;
}

inline verdict_entry *cache_slot(lisp_object fun) {
  return &verdict_cache[(XLI(fun) * UINT64_C(0x9E3779B97F4A7C15)) >> (64 - VERDICT_CACHE_BITS)];
}

inline bool entry_holds(const verdict_entry *e, lisp_object fun) {
  return e->fun == fun && e->code == AREF(fun, CLOSURE_CODE) && e->constants == AREF(fun, CLOSURE_CONSTANTS) &&
         e->depth == AREF(fun, CLOSURE_STACK_DEPTH) && e->arity == arity_key(fun);
}

bool record_holds(lisp_object rec, lisp_object constants, lisp_object depth, lisp_object arity) {
  return XFIXNUM(AREF(rec, VR_NCONSTANTS)) == ASIZE(constants) && AREF(rec, VR_DEPTH) == depth &&
         AREF(rec, VR_ARITY) == arity;
}

// The walk over the code; ST has a word per code byte, WORK room for an
// offset per byte.  False at the first fault.
struct code_walk {
  const unsigned char *bytes;
  ptrdiff_t len;
  lisp_object constants;
  intmax_t maxdepth;
  uint64_t *st;
  int32_t *work;
  ptrdiff_t nwork = 0;

  // The operand of the instruction at PC: its inline bytes or short form.
  intmax_t operand(ptrdiff_t pc) const {
    const op_info &in = op_table[bytes[pc]];
    if (in.operand_bytes == 1) return bytes[pc + 1];
    if (in.operand_bytes == 2) return bytes[pc + 1] | bytes[pc + 2] << 8;
    return bytes[pc] - in.short_base;
  }

  // Every byte decodes into whole instructions; constant indices in range.
  bool decode(bool *has_switch) {
    ptrdiff_t nconsts = ASIZE(constants);
    for (ptrdiff_t pc = 0; pc < len;) {
      const op_info &in = op_table[bytes[pc]];
      ptrdiff_t size = 1 + in.operand_bytes;
      if (size > len - pc) return false;
      st[pc] = ST_START;
      bool indexes = in.kind == op_kind::varref || in.kind == op_kind::varset || in.kind == op_kind::varbind ||
                     in.kind == op_kind::constant;
      if (indexes && operand(pc) >= nconsts) return false;
      if (in.kind == op_kind::switch_) *has_switch = true;
      pc += size;
    }
    return true;
  }

  // Enter the instruction at TARGET with the state (S, B, H).
  bool reach(intmax_t target, intmax_t s, intmax_t b, intmax_t h) {
    if (target < 0 || target >= len || !(st[target] & ST_START)) return false;
    if (s < 0 || s > maxdepth || s > INT32_MAX || b < 0 || b > ST_MAX_BINDS || h < 0 || h > ST_MAX_HANDLERS)
      return false;
    uint64_t state = pack_state(s, b, h);
    if (st[target] & ST_REACHED) return st[target] == state;
    st[target] = state;
    work[nwork++] = int32_t(target);
    return true;
  }

  // The jump table a switch at PC pops, when the instruction before it
  // pushes it as a constant: what the compiler emits.
  lisp_object static_jump_table(ptrdiff_t pc) const {
    intmax_t k = -1;
    if (pc >= 1 && (st[pc - 1] & ST_START) && bytes[pc - 1] >= Bconstant)
      k = bytes[pc - 1] - Bconstant;
    else if (pc >= 3 && (st[pc - 3] & ST_START) && bytes[pc - 3] == Bconstant2)
      k = bytes[pc - 2] | bytes[pc - 1] << 8;
    lisp_object table = k >= 0 ? AREF(constants, k) : Qnil;
    return HASH_TABLE_P(table) ? table : Qnil;
  }

  bool switch_targets(ptrdiff_t pc, intmax_t s, intmax_t b, intmax_t h) {
    lisp_object table = static_jump_table(pc);
    if (NILP(table)) return true;  // each jump is checked when it is taken
    lisp_hash_table *ht = XHASH_TABLE(table);
    for (ptrdiff_t i = 0; i < HASH_TABLE_SIZE(ht); i++) {
      if (hash_unused_entry_key_p(HASH_KEY(ht, i))) continue;
      lisp_object target = HASH_VALUE(ht, i);
      if (!FIXNUMP(target) || !reach(XFIXNUM(target), s, b, h)) return false;
    }
    return true;
  }

  bool step(ptrdiff_t pc) {
    uint64_t v = st[pc];
    intmax_t s = intmax_t(v & 0xffffffff), b = intmax_t(v >> 32 & 0xffff), h = intmax_t(v >> 48 & 0x3fff);
    const op_info &in = op_table[bytes[pc]];
    ptrdiff_t next = pc + 1 + in.operand_bytes;
    intmax_t n = in.kind == op_kind::plain || in.kind == op_kind::invalid ? 0 : operand(pc);
    switch (in.kind) {
      case op_kind::invalid:
        return true;
      case op_kind::plain:
        return s >= in.pops && b + in.binds >= 0 && reach(next, s - in.pops + in.pushes, b + in.binds, h);
      case op_kind::stack_ref:
        return s > n && reach(next, s + 1, b, h);
      case op_kind::varref:
      case op_kind::constant:
        return reach(next, s + 1, b, h);
      case op_kind::varset:
        return s >= 1 && reach(next, s - 1, b, h);
      case op_kind::varbind:
        return s >= 1 && reach(next, s - 1, b + 1, h);
      case op_kind::call:
        return s > n && reach(next, s - n, b, h);
      case op_kind::unbind:
        return b >= n && reach(next, s, b - n, h);
      case op_kind::pophandler:
        return h >= 1 && reach(next, s, b, h - 1);
      case op_kind::pushhandler:
        // The handler lands with the popped slot refilled by its value.
        return s >= 1 && reach(next, s - 1, b, h + 1) && reach(n, s, b, h);
      case op_kind::jump:
        return reach(n, s, b, h);
      case op_kind::jump_if:
        return s >= 1 && reach(next, s - 1, b, h) && reach(n, s - 1, b, h);
      case op_kind::jump_if_else_pop:
        return s >= 1 && reach(next, s - 1, b, h) && reach(n, s, b, h);
      case op_kind::ret:
        return s >= 1 && b == 0 && h == 0;
      case op_kind::list_n:
        return s >= n && reach(next, s - n + 1, b, h);
      case op_kind::stack_set:
        return s > n && reach(next, s - 1, b, h);
      case op_kind::discard_n: {
        intmax_t drop = n & 127;
        return s >= drop + (n >> 7) && reach(next, s - drop, b, h);
      }
      case op_kind::switch_:
        return s >= 2 && reach(next, s - 2, b, h) && switch_targets(pc, s - 2, b, h);
    }
    return false;
  }

  bool run(intmax_t s0) {
    if (!reach(0, s0, 0, 0)) return false;
    while (nwork > 0)
      if (!step(work[--nwork])) return false;
    return true;
  }
};

// Verify CODE run with CONSTANTS in frames of DEPTH slots entered with the
// arity word ARITY (nil: no arguments on the stack): nil when it is sound and
// has no switch, its state map (a unibyte string of a word per code byte)
// when it has one, t when it is not sound.
lisp_object verify_code(lisp_object code, lisp_object constants, lisp_object depth, lisp_object arity) {
  ptrdiff_t len = SBYTES(code);
  intmax_t s0 = 0;
  if (FIXNUMP(arity)) {
    intmax_t word = XFIXNUM(arity);
    if (word < 0) return Qt;
    s0 = (word >> 8) + (word >> 7 & 1);
  }
  if (len == 0 || len > INT32_MAX || s0 > XFIXNUM(depth)) return Qt;
  // The interpreter points into the code while it runs.
  if (XSTRING(code)->size_byte == STRING_UNIBYTE) pin_string(code);

  USE_SAFE_ALLOCA;
  code_walk walk{SDATA(code), len, constants, XFIXNUM(depth),
                 static_cast<uint64_t *>(SAFE_ALLOCA(size_t(len) * sizeof(uint64_t))),
                 static_cast<int32_t *>(SAFE_ALLOCA(size_t(len) * sizeof(int32_t)))};
  std::memset(walk.st, 0, size_t(len) * sizeof(uint64_t));
  bool has_switch = false;
  lisp_object result = Qt;
  if (walk.decode(&has_switch) && walk.run(s0)) {
    result = Qnil;
    if (has_switch) {
      result = make_uninit_string(len * intmax_t(sizeof(uint64_t)));
      std::memcpy(SDATA(result), walk.st, size_t(len) * sizeof(uint64_t));
    }
  }
  SAFE_FREE();
  return result;
}

// The cache entry of FUN once its verdict is known; signals for unsound code.
// The verdict is kept with the code string, so that the closures made from
// one prototype share it.
[[gnu::noinline]] const verdict_entry *verify_closure(lisp_object fun, verdict_entry *e) {
  if (PVSIZE(fun) <= CLOSURE_STACK_DEPTH) invalid_byte_code();
  lisp_object code = AREF(fun, CLOSURE_CODE), constants = AREF(fun, CLOSURE_CONSTANTS);
  lisp_object depth = AREF(fun, CLOSURE_STACK_DEPTH), arity = arity_key(fun);
  if (!STRINGP(code) || STRING_MULTIBYTE(code) || !VECTORP(constants) || !FIXNATP(depth)) invalid_byte_code();
  lisp_hash_table *h = XHASH_TABLE(verdict_table);
  uint32_t hash;
  ptrdiff_t i = hash_lookup_get_hash(h, code, &hash);
  lisp_object rec = i >= 0 ? HASH_VALUE(h, i) : Qnil;
  if (NILP(rec) || !record_holds(rec, constants, depth, arity)) {
    lisp_object states = verify_code(code, constants, depth, arity);
    rec = make_vector(VR_SIZE, Qnil);
    ASET(rec, VR_NCONSTANTS, make_fixnum(ASIZE(constants)));
    ASET(rec, VR_DEPTH, depth);
    ASET(rec, VR_ARITY, arity);
    ASET(rec, VR_STATES, states);
    if (i >= 0)
      set_hash_value_slot(h, i, rec);
    else
      hash_put(h, code, rec, hash);
  }
  lisp_object states = AREF(rec, VR_STATES);
  if (EQ(states, Qt)) invalid_byte_code();
  *e = {fun, code, constants, depth, arity, states};
  return e;
}

inline const verdict_entry *verified(lisp_object fun) {
  verdict_entry *e = cache_slot(fun);
  if (entry_holds(e, fun)) [[likely]]
    return e;
  return verify_closure(fun, e);
}

// May a switch at offset FROM of FUN's code jump to TARGET?  Only to an
// instruction start that the verifier reached in the state after the switch.
bool switch_target_valid(lisp_object fun, ptrdiff_t from, lisp_object target) {
  const verdict_entry *e = verified(fun);
  if (!FIXNUMP(target) || XFIXNUM(target) < 0 || XFIXNUM(target) >= SBYTES(e->code) || !STRINGP(e->states))
    return false;
  uint64_t here, there;
  std::memcpy(&here, SDATA(e->states) + from * 8, 8);
  std::memcpy(&there, SDATA(e->states) + XFIXNUM(target) * 8, 8);
  return there == here - 2;  // two operands fewer, the rest the same
}

// ===========================================================================
// Helpers of the instructions.

[[gnu::noinline]] void eval_depth_exceeded(lisp_thread *t) {
  if (max_lisp_eval_depth < 100) max_lisp_eval_depth = 100;
  if (t->eval_depth > max_lisp_eval_depth) xsignal1(Qexcessive_lisp_nesting, make_fixnum(t->eval_depth));
}

// Report a type fault of the primitive NAME with its NARGS operands at
// ARGS on the backtrace, as if the primitive itself had signalled.
[[noreturn, gnu::noinline]] void fast_path_type_error(lisp_object name, lisp_object *args, ptrdiff_t nargs,
                                                      lisp_object predicate, lisp_object value) {
  record_in_backtrace(name, args, nargs);
  wrong_type_argument(predicate, value);
}

[[noreturn, gnu::noinline]] void fast_path_range_error(lisp_object name, lisp_object *args, ptrdiff_t nargs) {
  record_in_backtrace(name, args, nargs);
  args_out_of_range(args[0], args[1]);
}

// Call the function of SYMBOL with the N values at ARGS: the operations
// whose primitives belong to modules that register them later.
lisp_object call_named(lisp_object symbol, ptrdiff_t n, const lisp_object *args) {
  lisp_object v[256];
  eassert(n < 256);
  v[0] = symbol;
  for (ptrdiff_t i = 0; i < n; i++) v[i + 1] = args[i];
  return Ffuncall(n + 1, v);
}

void prog_ignore(lisp_object body) { Fprogn(body); }

// (nth N LIST) and (elt LIST N) inline: walk N cdrs; NAME and ARGS for the
// backtrace of a fault.
inline lisp_object walk_nth(intmax_t n, lisp_object list, lisp_object name, lisp_object *args) {
  for (; n > 0 && CONSP(list); n--) list = XCDR(list);
  if (CONSP(list)) return XCAR(list);
  if (!NILP(list)) fast_path_type_error(name, args, 2, Qlistp, list);
  return Qnil;
}

lisp_object switch_lookup(lisp_object table, lisp_object value) {
  CHECK_HASH_TABLE(table);
  lisp_hash_table *h = XHASH_TABLE(table);
  if (h->count <= 5 && !h->test->cmpfn && !symbols_with_pos_enabled) {
    // Small eq tables from the compiler: a look at each entry beats hashing.
    for (ptrdiff_t i = 0, seen = 0; seen < h->count; i++) {
      lisp_object key = HASH_KEY(h, i);
      if (hash_unused_entry_key_p(key)) continue;
      if (BASE_EQ(key, value)) return HASH_VALUE(h, i);
      seen++;
    }
    return dead_object();
  }
  ptrdiff_t i = hash_lookup(h, value);
  return i >= 0 ? HASH_VALUE(h, i) : dead_object();
}

}  // namespace

void bcall0(lisp_object f) { Ffuncall(1, &f); }

// ===========================================================================
// The interpreter.  The instruction loop runs without _setjmp, so that the
// compiler keeps its registers in machine registers; when the code pushes a
// handler, the loop hands its registers to exec_byte_code, which pushes the
// handler, establishes its landing and runs the loop on.

namespace {

// The registers of one activation, handed between the loop and its driver.
struct bc_activation {
  lisp_object fun;  // the closure to enter with NARGS ARGS; nil to resume at PC
  ptrdiff_t nargs;
  lisp_object *args;
  lisp_object *top;
  const unsigned char *pc;
  unsigned char quitcounter;
  lisp_object value;  // the value returned, or the tag of the handler to push
  handler_type type;
  int32_t dest;
};

// Run the activation until its first frame returns (true, the value in
// RUN->value) or its code pushes a handler (false).  Never inlined: its
// caller's activation record, written here after the caller's _setjmp and
// read after a jump back, must stay in memory (see exec_byte_code).
[[gnu::hot, gnu::noinline]] bool interpret(bc_activation *run) {
  static const void *const targets[256] = {
#define T2(l) &&l, &&l
#define T6(l) &&l, &&l, &&l, &&l, &&l, &&l
#define T8(l) T2(l), T6(l)
#define GROUP(l) T6(l), &&l##1, &&l##2
      // 0-7
      &&op_invalid, T2(op_stack_ref), T2(op_stack_ref), &&op_stack_ref, &&op_stack_ref1, &&op_stack_ref2,
      // 8-47
      GROUP(op_varref), GROUP(op_varset), GROUP(op_varbind), GROUP(op_call), GROUP(op_unbind),
      // 48-55
      &&op_pophandler, &&op_pushconditioncase, &&op_pushcatch, T2(op_invalid), T2(op_invalid), &&op_invalid,
      // 56-63
      &&op_nth, &&op_symbolp, &&op_consp, &&op_stringp, &&op_listp, &&op_eq, &&op_memq, &&op_not,
      // 64-71
      &&op_car, &&op_cdr, &&op_cons, &&op_list1, &&op_list2, &&op_list3, &&op_list4, &&op_length,
      // 72-79
      &&op_aref, &&op_aset, &&op_symbol_value, &&op_symbol_function, &&op_set, &&op_fset, &&op_get,
      &&op_substring,
      // 80-87
      &&op_concat2, &&op_concat3, &&op_concat4, &&op_sub1, &&op_add1, &&op_eqlsign, &&op_gtr, &&op_lss,
      // 88-95
      &&op_leq, &&op_geq, &&op_diff, &&op_negate, &&op_plus, &&op_max, &&op_min, &&op_mult,
      // 96-103
      &&op_point, &&op_save_current_buffer, &&op_goto_char, &&op_insert, &&op_point_max, &&op_point_min,
      &&op_char_after, &&op_following_char,
      // 104-111
      &&op_preceding_char, &&op_current_column, &&op_indent_to, &&op_invalid, &&op_eolp, &&op_eobp, &&op_bolp,
      &&op_bobp,
      // 112-119
      &&op_current_buffer, &&op_set_buffer, &&op_save_current_buffer, &&op_invalid, &&op_interactive_p,
      &&op_forward_char, &&op_forward_word, &&op_skip_chars_forward,
      // 120-127
      &&op_skip_chars_backward, &&op_forward_line, &&op_char_syntax, &&op_buffer_substring, &&op_delete_region,
      &&op_narrow_to_region, &&op_widen, &&op_end_of_line,
      // 128-135
      &&op_invalid, &&op_constant2, &&op_goto, &&op_gotoifnil, &&op_gotoifnonnil, &&op_gotoifnilelsepop,
      &&op_gotoifnonnilelsepop, &&op_return,
      // 136-143
      &&op_discard, &&op_dup, &&op_save_excursion, &&op_save_window_excursion, &&op_save_restriction,
      &&op_catch, &&op_unwind_protect, &&op_condition_case,
      // 144-151
      &&op_temp_output_buffer_setup, &&op_temp_output_buffer_show, &&op_invalid, &&op_set_marker,
      &&op_match_beginning, &&op_match_end, &&op_upcase, &&op_downcase,
      // 152-159
      &&op_stringeqlsign, &&op_stringlss, &&op_equal, &&op_nthcdr, &&op_elt, &&op_member, &&op_assq,
      &&op_nreverse,
      // 160-167
      &&op_setcar, &&op_setcdr, &&op_car_safe, &&op_cdr_safe, &&op_nconc, &&op_quo, &&op_rem, &&op_numberp,
      // 168-175
      &&op_integerp, T6(op_invalid), &&op_listN,
      // 176-183
      &&op_concatN, &&op_insertN, &&op_stack_set, &&op_stack_set2, T2(op_invalid), &&op_discardN, &&op_switch,
      // 184-191
      T8(op_invalid),
      // 192-255
      T8(op_constant), T8(op_constant), T8(op_constant), T8(op_constant), T8(op_constant), T8(op_constant),
      T8(op_constant), T8(op_constant),
#undef GROUP
#undef T8
#undef T6
#undef T2
  };

#define FETCH (*pc++)
#define FETCH2 (pc += 2, pc[-2] | pc[-1] << 8)
#define PUSH(x) (*++top = (x))
#define POP (*top--)
#define TOP (*top)
#define NEXT goto *targets[op = FETCH]

  lisp_thread *const thr = current_thread;
  bc_thread_state *const bc = &thr->bytecode_state;
  lisp_object *top = run->top;
  const unsigned char *pc = run->pc;
  const unsigned char *code_start;
  lisp_object *consts;
  unsigned char quitcounter = run->quitcounter;
  int op;
  lisp_object fun = run->fun;
  ptrdiff_t nargs = run->nargs;
  lisp_object *args = run->args;
  if (NILP(fun)) {
    lisp_object resumed = bc->fp->fun;
    code_start = SDATA(AREF(resumed, CLOSURE_CODE));
    consts = XVECTOR(AREF(resumed, CLOSURE_CONSTANTS))->contents;
    NEXT;
  }

setup_frame : {
  const verdict_entry *v = verified(fun);
  intmax_t maxdepth = XFIXNUM(v->depth);
  bc_frame *caller = bc->fp;
  lisp_object *base = caller->next_stack;
  ptrdiff_t room = (bc->stack_end - reinterpret_cast<char *>(base)) / ptrdiff_t(sizeof(lisp_object)) - 4;
  if (maxdepth > room) error("Bytecode stack overflow");
  bc_frame *frame = reinterpret_cast<bc_frame *>(base + maxdepth);
  frame->saved_fp = caller;
  frame->saved_top = top;
  frame->saved_pc = pc;
  frame->fun = fun;
  bc->fp = frame;
  top = base - 1;
  code_start = SDATA(v->code);
  pc = code_start;
  consts = XVECTOR(v->constants)->contents;

  intmax_t word = FIXNUMP(v->arity) ? XFIXNUM(v->arity) : 0;
  intmax_t mandatory = word & 127, rest = word >> 7 & 1, nonrest = word >> 8;
  if (nargs < mandatory || (!rest && nargs > nonrest)) [[unlikely]]
    xsignal2(Qwrong_number_of_arguments, Fcons(make_fixnum(mandatory), make_fixnum(nonrest)), make_fixnum(nargs));
  ptrdiff_t pushed = nargs < nonrest ? nargs : ptrdiff_t(nonrest);
  for (ptrdiff_t i = 0; i < pushed; i++) PUSH(args[i]);
  if (nonrest < nargs)
    PUSH(Flist(nargs - nonrest, args + nonrest));
  else
    for (intmax_t i = nargs - rest; i < nonrest; i++) PUSH(Qnil);
  NEXT;
}

op_invalid:
  error("Invalid byte opcode: op=%d, ptr=%td", op, pc - 1 - code_start);

op_stack_ref : {
  lisp_object v = top[-op];
  PUSH(v);
  NEXT;
}
op_stack_ref1 : {
  lisp_object v = top[-FETCH];
  PUSH(v);
  NEXT;
}
op_stack_ref2 : {
  lisp_object v = top[-FETCH2];
  PUSH(v);
  NEXT;
}

op_varref:
  op -= Bvarref;
  goto varref;
op_varref1:
  op = FETCH;
  goto varref;
op_varref2:
  op = FETCH2;
varref : {
  lisp_object sym = consts[op];
  if (BARE_SYMBOL_P(sym)) {
    lisp_symbol *s = XBARE_SYMBOL(sym);
    if (sym_redirect(s) == SYMBOL_PLAINVAL && !BASE_EQ(s->val.value, Qunbound)) {
      PUSH(s->val.value);
      NEXT;
    }
  }
  PUSH(Fsymbol_value(sym));
  NEXT;
}

op_varset:
  op -= Bvarset;
  goto varset;
op_varset1:
  op = FETCH;
  goto varset;
op_varset2:
  op = FETCH2;
varset : {
  lisp_object sym = consts[op], val = POP;
  if (BARE_SYMBOL_P(sym)) {
    lisp_symbol *s = XBARE_SYMBOL(sym);
    if (sym_redirect(s) == SYMBOL_PLAINVAL && sym_trapped_write(s) == SYMBOL_UNTRAPPED_WRITE &&
        !BASE_EQ(val, Qunbound)) {
      s->val.value = val;
      NEXT;
    }
  }
  set_internal(sym, val, Qnil, SET_INTERNAL_SET);
  NEXT;
}

op_varbind:
  op -= Bvarbind;
  goto varbind;
op_varbind1:
  op = FETCH;
  goto varbind;
op_varbind2:
  op = FETCH2;
varbind : {
  lisp_object val = POP;
  specbind(consts[op], val);
  NEXT;
}

op_call:
  op -= Bcall;
  goto call;
op_call1:
  op = FETCH;
  goto call;
op_call2:
  op = FETCH2;
call : {
  top -= op;
  maybe_quit();
  if (++thr->eval_depth > max_lisp_eval_depth) eval_depth_exceeded(thr);
  ptrdiff_t frame = record_in_backtrace(top[0], top + 1, op);
  gc_safe_point();
  if (debug_on_next_call) do_debug_on_call(Qlambda, frame);
  lisp_object original_fun = top[0], f = original_fun;
  if (SYMBOLP(f)) f = XSYMBOL(f)->function;
  if (CLOSUREP(f) && FIXNUMP(AREF(f, CLOSURE_ARGLIST))) {
    // A compiled function with a stack arity: a new frame of this activation.
    fun = f;
    nargs = op;
    args = top + 1;
    goto setup_frame;
  }
  lisp_object val = SUBRP(f) ? funcall_subr(XSUBR(f), op, top + 1) : funcall_general(original_fun, op, top + 1);
  thr->eval_depth--;
  if (specpdl_at(frame)->debug_on_exit) val = call_debugger(list2(Qexit, val));
  thr->specpdl_top--;
  TOP = val;
  NEXT;
}

op_return : {
  bc_frame *fp = bc->fp;
  lisp_object val = TOP;
  if (!fp->saved_top) {
    bc->fp = fp->saved_fp;
    run->value = val;
    return true;
  }
  // The end of an inline call: the caller's backtrace entry is the newest.
  thr->eval_depth--;
  if (thr->specpdl_top[-1].debug_on_exit) val = call_debugger(list2(Qexit, val));
  thr->specpdl_top--;
  top = fp->saved_top;
  pc = fp->saved_pc;
  bc->fp = fp->saved_fp;
  lisp_object caller = bc->fp->fun;
  code_start = SDATA(AREF(caller, CLOSURE_CODE));
  consts = XVECTOR(AREF(caller, CLOSURE_CONSTANTS))->contents;
  TOP = val;
  NEXT;
}

op_unbind:
  op -= Bunbind;
  goto unbind;
op_unbind1:
  op = FETCH;
  goto unbind;
op_unbind2:
  op = FETCH2;
unbind:
  unbind_to(specpdl_depth() - op, Qnil);
  NEXT;

op_pophandler:
  pop_handler();
  NEXT;

op_pushconditioncase:
  op = HANDLER_CONDITION_CASE;
  goto pushhandler;
op_pushcatch:
  op = HANDLER_CATCH;
pushhandler:
  run->value = POP;
  run->type = handler_type(op);
  run->dest = FETCH2;
  run->top = top;
  run->pc = pc;
  run->quitcounter = quitcounter;
  run->fun = Qnil;
  return false;

op_goto:
  op = FETCH2;
jump : {
  const unsigned char *target = code_start + op;
  if (target < pc && !++quitcounter) {
    // Every 255th backward jump: a safe point and a quit check.
    quitcounter = 1;
    gc_safe_point();
    maybe_quit();
  }
  pc = target;
  NEXT;
}
op_gotoifnil : {
  op = FETCH2;
  lisp_object v = POP;
  if (NILP(v)) goto jump;
  NEXT;
}
op_gotoifnonnil : {
  op = FETCH2;
  lisp_object v = POP;
  if (!NILP(v)) goto jump;
  NEXT;
}
op_gotoifnilelsepop:
  op = FETCH2;
  if (NILP(TOP)) goto jump;
  top--;
  NEXT;
op_gotoifnonnilelsepop:
  op = FETCH2;
  if (!NILP(TOP)) goto jump;
  top--;
  NEXT;

op_switch : {
  lisp_object table = POP, v = POP;
  lisp_object target = switch_lookup(table, v);
  if (target == dead_object()) NEXT;
  if (!switch_target_valid(bc->fp->fun, pc - 1 - code_start, target)) invalid_byte_code();
  op = int(XFIXNUM(target));
  goto jump;
}

op_constant:
  PUSH(consts[op - Bconstant]);
  NEXT;
op_constant2:
  PUSH(consts[FETCH2]);
  NEXT;

op_discard:
  top--;
  NEXT;
op_dup : {
  lisp_object v = TOP;
  PUSH(v);
  NEXT;
}
op_discardN:
  op = FETCH;
  if (op & 0x80) {
    op &= 0x7f;
    top[-op] = TOP;
  }
  top -= op;
  NEXT;
op_stack_set : {
  lisp_object *slot = top - FETCH;
  *slot = POP;
  NEXT;
}
op_stack_set2 : {
  lisp_object *slot = top - FETCH2;
  *slot = POP;
  NEXT;
}

  // Calls of primitives with the top one or two operands.
#define UNARY(label, primitive) \
  label:                        \
  TOP = primitive(TOP);         \
  NEXT;
#define BINARY(label, primitive) \
  label : {                      \
    lisp_object b_ = POP;        \
    TOP = primitive(TOP, b_);    \
    NEXT;                        \
  }

  // The operations whose primitives other modules register later: N operands
  // replaced by the value of the function named SYMBOL.
#define NAMED(label, symbol, n)     \
  label:                            \
  top -= (n) - 1;                   \
  TOP = call_named(symbol, n, top); \
  NEXT;

  // --- Lists and predicates ---------------------------------------------------

op_nth : {
  lisp_object list = POP, n = TOP;
  TOP = RANGED_FIXNUMP(0, n, 127) ? walk_nth(XFIXNUM(n), list, Qnth, top) : Fnth(n, list);
  NEXT;
}
op_elt : {
  lisp_object n = POP, seq = TOP;
  TOP = CONSP(seq) && RANGED_FIXNUMP(0, n, 127) ? walk_nth(XFIXNUM(n), seq, Qelt, top) : Felt(seq, n);
  NEXT;
}
#define PREDICATE(label, test) \
  label : {                    \
    lisp_object x = TOP;       \
    TOP = (test) ? Qt : Qnil;  \
    NEXT;                      \
  }
  PREDICATE(op_symbolp, SYMBOLP(x))
  PREDICATE(op_consp, CONSP(x))
  PREDICATE(op_stringp, STRINGP(x))
  PREDICATE(op_listp, CONSP(x) || NILP(x))
  PREDICATE(op_numberp, NUMBERP(x))
  PREDICATE(op_integerp, INTEGERP(x))
  PREDICATE(op_not, NILP(x))
#undef PREDICATE
op_eq : {
  lisp_object b = POP;
  TOP = EQ(TOP, b) ? Qt : Qnil;
  NEXT;
}
  BINARY(op_memq, Fmemq)
  BINARY(op_member, Fmember)
  BINARY(op_assq, Fassq)
  BINARY(op_equal, Fequal)
  BINARY(op_nthcdr, Fnthcdr)
op_car : {
  lisp_object v = TOP;
  if (CONSP(v))
    TOP = XCAR(v);
  else if (!NILP(v))
    fast_path_type_error(Qcar, top, 1, Qlistp, v);
  NEXT;
}
op_cdr : {
  lisp_object v = TOP;
  if (CONSP(v))
    TOP = XCDR(v);
  else if (!NILP(v))
    fast_path_type_error(Qcdr, top, 1, Qlistp, v);
  NEXT;
}
  UNARY(op_car_safe, CAR_SAFE)
  UNARY(op_cdr_safe, CDR_SAFE)
op_setcar:
op_setcdr : {
  lisp_object v = POP, cell = TOP;
  if (!CONSP(cell)) fast_path_type_error(op == Bsetcar ? Qsetcar : Qsetcdr, top, 2, Qconsp, cell);
  if (PURE_P(XCONS(cell))) pure_write_error(cell);
  if (op == Bsetcar)
    XSETCAR(cell, v);
  else
    XSETCDR(cell, v);
  TOP = v;
  NEXT;
}
  BINARY(op_cons, Fcons)
  UNARY(op_list1, list1)
op_list2:
op_list3:
op_list4:
  op -= Blist1;  // one fewer than the count
  goto listN;
op_listN:
  op = FETCH - 1;
listN : {
  // OP + 1 operands: zero for (list) makes OP -1, a push.
  top -= op;
  TOP = Flist(op + 1, top);
  NEXT;
}
  UNARY(op_length, Flength)
  UNARY(op_nreverse, Fnreverse)
op_nconc:
  top--;
  TOP = Fnconc(2, top);
  NEXT;

op_aref : {
  lisp_object idx = POP, array = TOP;
  if (!FIXNUMP(idx)) fast_path_type_error(Qaref, top, 2, Qfixnump, idx);
  if (VECTORP(array) || RECORDP(array)) {
    intmax_t size = VECTORP(array) ? ASIZE(array) : PVSIZE(array), i = XFIXNUM(idx);
    if (i < 0 || i >= size) fast_path_range_error(Qaref, top, 2);
    TOP = AREF(array, i);
  } else
    TOP = Faref(array, idx);
  NEXT;
}
op_aset : {
  lisp_object v = POP, idx = POP, array = TOP;
  if (!FIXNUMP(idx)) fast_path_type_error(Qaset, top, 3, Qfixnump, idx);
  if ((VECTORP(array) || RECORDP(array)) && !PURE_P(XVECTOR(array))) {
    intmax_t size = VECTORP(array) ? ASIZE(array) : PVSIZE(array), i = XFIXNUM(idx);
    if (i < 0 || i >= size) fast_path_range_error(Qaset, top, 3);
    ASET(array, i, v);
  } else
    Faset(array, idx, v);
  TOP = v;
  NEXT;
}

  // --- Symbols ----------------------------------------------------------------

  UNARY(op_symbol_value, Fsymbol_value)
  UNARY(op_symbol_function, Fsymbol_function)
  BINARY(op_set, Fset)
  BINARY(op_fset, Ffset)
  BINARY(op_get, Fget)

  // --- Strings ----------------------------------------------------------------

op_substring:
  top -= 2;
  TOP = Fsubstring(top[0], top[1], top[2]);
  NEXT;
op_concat2:
op_concat3:
op_concat4:
  op -= Bconcat2 - 1;  // one fewer than the count
  goto concatN;
op_concatN:
  op = FETCH - 1;
concatN:
  top -= op;
  TOP = Fconcat(op + 1, top);
  NEXT;
  NAMED(op_upcase, Qupcase, 1)
  NAMED(op_downcase, Qdowncase, 1)
  BINARY(op_stringeqlsign, Fstring_equal)
  BINARY(op_stringlss, Fstring_lessp)

  // --- Arithmetic ---------------------------------------------------------------

op_sub1 : {
  lisp_object v = TOP;
  TOP = FIXNUMP(v) && XFIXNUM(v) != MOST_NEGATIVE_FIXNUM ? make_fixnum(XFIXNUM(v) - 1) : Fsub1(v);
  NEXT;
}
op_add1 : {
  lisp_object v = TOP;
  TOP = FIXNUMP(v) && XFIXNUM(v) != MOST_POSITIVE_FIXNUM ? make_fixnum(XFIXNUM(v) + 1) : Fadd1(v);
  NEXT;
}
op_negate : {
  lisp_object v = TOP;
  TOP = FIXNUMP(v) && XFIXNUM(v) != MOST_NEGATIVE_FIXNUM ? make_fixnum(-XFIXNUM(v)) : Fminus(1, top);
  NEXT;
}
  // Exact fixnum results inline; the rest, bignums included, by the primitive.
#define ARITHMETIC(label, checked, primitive)                            \
  label : {                                                              \
    lisp_object b = POP, a = TOP;                                        \
    intmax_t r;                                                          \
    if (FIXNUMP(a) && FIXNUMP(b) && !checked(&r, XFIXNUM(a), XFIXNUM(b)) \
        && !FIXNUM_OVERFLOW_P(r))                                        \
      TOP = make_fixnum(r);                                              \
    else                                                                 \
      TOP = primitive(2, top);                                           \
    NEXT;                                                                \
  }
  ARITHMETIC(op_plus, ckd_add, Fplus)
  ARITHMETIC(op_diff, ckd_sub, Fminus)
  ARITHMETIC(op_mult, ckd_mul, Ftimes)
#undef ARITHMETIC
op_quo : {
  lisp_object b = POP, a = TOP;
  if (FIXNUMP(a) && FIXNUMP(b) && XFIXNUM(b) != 0 && !(XFIXNUM(a) == MOST_NEGATIVE_FIXNUM && XFIXNUM(b) == -1))
    TOP = make_fixnum(XFIXNUM(a) / XFIXNUM(b));
  else
    TOP = Fquo(2, top);
  NEXT;
}
op_rem : {
  lisp_object b = POP, a = TOP;
  TOP = FIXNUMP(a) && FIXNUMP(b) && XFIXNUM(b) != 0 ? make_fixnum(XFIXNUM(a) % XFIXNUM(b)) : Frem(a, b);
  NEXT;
}
op_max : {
  lisp_object b = POP, a = TOP;
  if (FIXNUMP(a) && FIXNUMP(b))
    TOP = XFIXNUM(b) > XFIXNUM(a) ? b : a;
  else
    TOP = Fmax(2, top);
  NEXT;
}
op_min : {
  lisp_object b = POP, a = TOP;
  if (FIXNUMP(a) && FIXNUMP(b))
    TOP = XFIXNUM(b) < XFIXNUM(a) ? b : a;
  else
    TOP = Fmin(2, top);
  NEXT;
}
#define COMPARISON(label, cmp, which)                                    \
  label : {                                                              \
    lisp_object b = POP, a = TOP;                                        \
    if (FIXNUMP(a) && FIXNUMP(b))                                        \
      TOP = XFIXNUM(a) cmp XFIXNUM(b) ? Qt : Qnil;                       \
    else                                                                 \
      TOP = arithcompare(a, b, which);                                   \
    NEXT;                                                                \
  }
  COMPARISON(op_eqlsign, ==, ARITH_EQUAL)
  COMPARISON(op_gtr, >, ARITH_GRTR)
  COMPARISON(op_lss, <, ARITH_LESS)
  COMPARISON(op_leq, <=, ARITH_LESS_OR_EQUAL)
  COMPARISON(op_geq, >=, ARITH_GRTR_OR_EQUAL)
#undef COMPARISON

  // --- Buffers ------------------------------------------------------------------

op_point:
  PUSH(make_fixnum(PT));
  NEXT;
op_point_max:
  PUSH(make_fixnum(ZV));
  NEXT;
op_point_min:
  PUSH(make_fixnum(BEGV));
  NEXT;
  UNARY(op_goto_char, Fgoto_char)
op_insert:
  TOP = Finsert(1, top);
  NEXT;
op_insertN:
  op = FETCH;
  top -= op - 1;  // a result in place of the first of OP operands
  TOP = Finsert(op, top);
  NEXT;
  UNARY(op_char_after, Fchar_after)
op_following_char:
  PUSH(Ffollowing_char());
  NEXT;
op_preceding_char:
  PUSH(Fprevious_char());
  NEXT;
op_eolp:
  PUSH(Feolp());
  NEXT;
op_eobp:
  PUSH(Feobp());
  NEXT;
op_bolp:
  PUSH(Fbolp());
  NEXT;
op_bobp:
  PUSH(Fbobp());
  NEXT;
op_current_buffer:
  PUSH(Fcurrent_buffer());
  NEXT;
  UNARY(op_set_buffer, Fset_buffer)
op_save_current_buffer:
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  NEXT;
  BINARY(op_buffer_substring, Fbuffer_substring)
  BINARY(op_delete_region, Fdelete_region)
  BINARY(op_narrow_to_region, Fnarrow_to_region)
op_widen:
  PUSH(Fwiden());
  NEXT;
op_set_marker:
  top -= 2;
  TOP = Fset_marker(top[0], top[1], top[2]);
  NEXT;

  // Primitives of the modules of columns, motion, syntax and search.
op_current_column:
  PUSH(call_named(Qcurrent_column, 0, nullptr));
  NEXT;
op_indent_to : {
  lisp_object a[] = {TOP, Qnil};
  TOP = call_named(Qindent_to, 2, a);
  NEXT;
}
op_interactive_p:
  PUSH(call_named(Qinteractive_p, 0, nullptr));
  NEXT;
  NAMED(op_forward_char, Qforward_char, 1)
  NAMED(op_forward_word, Qforward_word, 1)
  NAMED(op_forward_line, Qforward_line, 1)
  NAMED(op_end_of_line, Qend_of_line, 1)
  NAMED(op_char_syntax, Qchar_syntax, 1)
  NAMED(op_skip_chars_forward, Qskip_chars_forward, 2)
  NAMED(op_skip_chars_backward, Qskip_chars_backward, 2)
  NAMED(op_match_beginning, Qmatch_beginning, 1)
  NAMED(op_match_end, Qmatch_end, 1)

  // --- Control ------------------------------------------------------------------

op_catch : {
  lisp_object body = POP;
  TOP = internal_catch(TOP, eval_sub, body);
  NEXT;
}
op_condition_case : {
  lisp_object handlers = POP, body = POP;
  TOP = internal_lisp_condition_case(TOP, eval_sub, body, handlers, Fprogn);
  NEXT;
}
op_unwind_protect : {
  lisp_object h = POP;
  record_unwind_protect(FUNCTIONP(h) ? bcall0 : prog_ignore, h);
  NEXT;
}
op_save_window_excursion : {
  ptrdiff_t depth = specpdl_depth();
  record_unwind_protect(restore_window_configuration, Fcurrent_window_configuration(Qnil));
  TOP = Fprogn(TOP);
  unbind_to(depth, Qnil);
  NEXT;
}
op_save_excursion:
  record_unwind_protect_excursion();
  NEXT;
op_save_restriction:
  record_unwind_protect(save_restriction_restore, save_restriction_save());
  NEXT;
op_temp_output_buffer_setup:
  CHECK_STRING(TOP);
  temp_output_buffer_setup(TOP);
  TOP = Vstandard_output;
  NEXT;
op_temp_output_buffer_show: {
  lisp_object value = POP;
  temp_output_buffer_show(TOP);
  TOP = value;
  // The binding of standard-output made by the setup operation.
  unbind_to(specpdl_depth() - 1, Qnil);
  NEXT;
}

#undef NAMED
#undef UNARY
#undef BINARY
#undef FETCH
#undef FETCH2
#undef PUSH
#undef POP
#undef TOP
#undef NEXT
}

}  // namespace

lisp_object exec_byte_code(lisp_object fun, intmax_t args_template, ptrdiff_t nargs, lisp_object *args) {
  eassert(CLOSUREP(fun));
  eassert(args_template == (FIXNUMP(AREF(fun, CLOSURE_ARGLIST)) ? XFIXNUM(AREF(fun, CLOSURE_ARGLIST)) : 0));
  (void)args_template;  // the verified arity word of FUN says the same
  lisp_thread *const thr = current_thread;
  // Written after _setjmp (by interpret and by the landing) and read after
  // the jump: RUN lives in memory, as its address goes to a function that is
  // never inlined, so the jump cannot restore a stale copy of it.
  bc_activation run = {fun, nargs, args, nullptr, nullptr, 1, Qnil, HANDLER_CATCH, 0};
  while (!interpret(&run)) {
    handler *c = push_handler(run.value, run.type);
    c->bytecode_dest = run.dest;
    c->bytecode_top = run.top;
    if (_setjmp(c->jump_buffer)) {
      // A throw or signal landed: the non-local exit has restored the frame
      // pointer to the frame that pushed the handler.
      c = thr->handlers;
      thr->handlers = c->next;
      lisp_object landing = thr->bytecode_state.fp->fun;
      run.top = c->bytecode_top + 1;
      *run.top = c->value;
      run.pc = SDATA(AREF(landing, CLOSURE_CODE)) + c->bytecode_dest;
      // The quit counter goes on from its value at the push, so that a loop
      // that lands here every round still reaches a safe point.
      run.fun = Qnil;
    }
  }
  return run.value;
}

// ===========================================================================
// The byte-code stack.

void init_bc_thread(bc_thread_state *state) {
  state->stack = static_cast<char *>(xmalloc(BC_STACK_SIZE));
  state->stack_end = state->stack + BC_STACK_SIZE;
  state->fp = reinterpret_cast<bc_frame *>(state->stack);
  std::memset(state->fp, 0, sizeof(bc_frame));
}

void reset_bc_thread(bc_thread_state *state) {
  if (state->stack) state->fp = reinterpret_cast<bc_frame *>(state->stack);
}

void free_bc_thread(bc_thread_state *state) {
  xfree(state->stack);
  state->stack = state->stack_end = nullptr;
  state->fp = nullptr;
}

void mark_bytecode(lisp_thread *thread) {
  // Addresses of closures that die in this collection may be reused after it.
  std::memset(static_cast<void *>(verdict_cache), 0, sizeof verdict_cache);
  bc_thread_state *bc = &thread->bytecode_state;
  if (!bc->stack) return;
  lisp_object *top = nullptr;  // the innermost frame's live top is in a register
  for (bc_frame *fp = bc->fp; fp->saved_fp; fp = fp->saved_fp) {
    mark_object(fp->fun);
    lisp_object *base = fp->saved_fp->next_stack, *end = reinterpret_cast<lisp_object *>(fp);
    if (top) {
      mark_objects(base, top + 1 - base);
      mark_memory(top + 1, end);
    } else
      mark_memory(base, end);
    // The top of the frame below, unless this frame began an activation.
    top = fp->saved_top;
  }
}

lisp_object get_byte_code_arity(lisp_object arity) {
  intmax_t word = XFIXNUM(arity), min = word & 127, max = word >> 8;
  return Fcons(make_fixnum(min), (word & 128) ? Qmany : make_fixnum(max));
}

// ===========================================================================
// Primitives.

DEFUN("byte-code", Fbyte_code, Sbyte_code, 3, 3, 0,
      "Execute the byte code BYTESTR with the constants VECTOR and a stack of\n"
      "MAXDEPTH slots, and return the value it returns.")
(lisp_object bytestr, lisp_object vector, lisp_object maxdepth) {
  if (!(STRINGP(bytestr) && VECTORP(vector) && FIXNATP(maxdepth))) error("Invalid byte-code");
  if (STRING_MULTIBYTE(bytestr)) bytestr = Fstring_as_unibyte(bytestr);
  lisp_object args[] = {Qnil, bytestr, vector, maxdepth};
  return exec_byte_code(Fmake_byte_code(4, args), 0, 0, nullptr);
}

DEFUN("internal-stack-stats", Finternal_stack_stats, Sinternal_stack_stats, 0, 0, 0,
      "Write the number of byte-code stack frames and runs to standard error.")
() {
  int frames = 0, runs = 0;
  for (bc_frame *fp = current_thread->bytecode_state.fp; fp; fp = fp->saved_fp) {
    frames++;
    if (!fp->saved_top) runs++;
  }
  std::fprintf(stderr, "%d stack frames, %d runs\n", frames, runs);
  return Qnil;
}

void init_bytecode() { mark_bytecode_function = mark_bytecode; }

void syms_of_bytecode() {
  DEFSYM(Qbyte_code, "byte-code");
  DEFSYM(Qcar, "car");
  DEFSYM(Qcdr, "cdr");
  DEFSYM(Qnth, "nth");
  DEFSYM(Qelt, "elt");
  DEFSYM(Qaref, "aref");
  DEFSYM(Qaset, "aset");
  DEFSYM(Qsetcar, "setcar");
  DEFSYM(Qsetcdr, "setcdr");
  DEFSYM(Qexit, "exit");
  DEFSYM(Qupcase, "upcase");
  DEFSYM(Qdowncase, "downcase");
  DEFSYM(Qcurrent_column, "current-column");
  DEFSYM(Qindent_to, "indent-to");
  DEFSYM(Qinteractive_p, "interactive-p");
  DEFSYM(Qforward_char, "forward-char");
  DEFSYM(Qforward_word, "forward-word");
  DEFSYM(Qforward_line, "forward-line");
  DEFSYM(Qend_of_line, "end-of-line");
  DEFSYM(Qchar_syntax, "char-syntax");
  DEFSYM(Qskip_chars_forward, "skip-chars-forward");
  DEFSYM(Qskip_chars_backward, "skip-chars-backward");
  DEFSYM(Qmatch_beginning, "match-beginning");
  DEFSYM(Qmatch_end, "match-end");

  verdict_table = make_hash_table(&hashtest_eq, 0, Weak_Key, false);
  staticpro(&verdict_table);

}
