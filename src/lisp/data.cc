// Primitive data operations: type predicates and accessors, the machinery of
// variables (plain, alias, buffer-local and forwarded value cells, write
// traps and watchers) and the function cell, property list and
// symbol-with-position primitives.

#include "data.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "eval.h"
#include "message.h"
#include "fns.h"
#include "lread.h"
#include "print.h"

// Implements the evaluator's variable cells and the basic primitives over Lisp objects. A variable
// access first follows aliases to a base symbol and then branches on its redirect: a plain value,
// a buffer-local record (blv) or a forwarding record that points at native storage. A blv keeps
// one buffer's binding loaded at a time, so `where` has to be matched against the wanted buffer
// before `valcell` means anything. Writes consult the symbol's trap state before they store, which
// is how constants are refused and watchers are called. Function cells, type tests, array
// elements, bool-vectors and command metadata follow, and syms_of_data registers the symbols they
// signal and return.
void wrong_type_argument(lisp_object predicate, lisp_object value) {
  xsignal2(Qwrong_type_argument, predicate, value);
}
void args_out_of_range(lisp_object a1, lisp_object a2) { xsignal2(Qargs_out_of_range, a1, a2); }
void args_out_of_range_3(lisp_object a1, lisp_object a2, lisp_object a3) {
  xsignal3(Qargs_out_of_range, a1, a2, a3);
}

// Callers may dereference the result at once, because the type check signals before XSYMBOL is
// applied. Aliases are not followed here; the variable primitives pass the result to
// indirect_variable for that.
static lisp_symbol *checked_symbol(lisp_object x) {
  CHECK_SYMBOL(x);
  return XSYMBOL(x);
}

// --- Native integers and numbers ------------------------------------------------------

// NUMBER as `number-to-string' writes it, into BUF of SIZE bytes.
static void format_number(lisp_object number, char *buf, size_t size) {
  // Serves the bounds quoted in the range message of check_per_buffer_value. What is neither
  // fixnum nor float is handed on as a bignum, so the caller must pass a number.
  if (FIXNUMP(number)) {
    std::snprintf(buf, size, "%jd", XFIXNUM(number));
  } else if (FLOATP(number)) {
    double d = XFLOAT_DATA(number);
    for (int prec = 1; prec <= 17; prec++) {  // the shortest text that reads back
      // Seventeen significant digits are enough to read any IEEE double back exactly, so a finite
      // value leaves the loop with faithful text. 0.1 stops at precision 1 with "0.1", while the
      // sum 0.1 + 0.2 runs on to 17 digits. A NaN compares unequal to itself and simply uses up
      // the loop.
      std::snprintf(buf, size, "%.*g", prec, d);
      if (std::strtod(buf, nullptr) == d) break;
    }
    // Keeps a whole float from looking like an integer: 5.0 is printed as "5" and becomes "5.0".
    // The set ".en" spots a decimal point, an exponent as in "1e+20", and the letter n of "inf"
    // and "nan", which must not get a suffix.
    if (!std::strpbrk(buf, ".en")) std::strncat(buf, ".0", size - std::strlen(buf) - 1);
  } else {
    bignum_to_c_string(buf, ptrdiff_t(size), number, 10);
  }
}

// --- Forwarded values ---------------------------------------------------------------

lisp_object do_symval_forwarding(const lisp_fwd *fwd) {
  // The result is read afresh from native storage at each call. The per-buffer and per-keyboard
  // kinds depend on which buffer is current and which keyboard the hook names at that moment.
  // Integers go through make_int since an intmax_t can lie outside the fixnum range of -2^61 to
  // 2^61 - 1. A new kind needs a case here and in store_symval_forwarding.
  switch (fwd->kind) {
    case FWD_INT: return make_int(*fwd->u.intvar);
    case FWD_BOOL: return *fwd->u.boolvar ? Qt : Qnil;
    case FWD_OBJ: return *fwd->u.objvar;
    case FWD_BUFFER_OBJ: return per_buffer_value(current_buffer, fwd->offset);
    case FWD_KBOARD_OBJ: return kboard_slot(kbd_hooks.kboard_for_bindings(), fwd->offset);
  }
  rerid_unreachable();
}

// Copy VALUE into the slot at OFFSET of every live buffer without its own value.
static void propagate_default(int offset, int idx, lisp_object value) {
  // Each buffer carries its own copy of a per-buffer default, so that a read looks at one slot and
  // never at buffer_defaults. The price is this walk after a default changes. Callers pass an IDX
  // above 0, one that has a local flag to test.
  for (lisp_object tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail)) {
    buffer *b = XBUFFER(XCDR(XCAR(tail)));
    if (!buffer_local_flag(b, idx)) per_buffer_value(b, offset) = value;
  }
}

// Works in two passes over CHOICES, one to measure and one to fill, and then signals. The choices
// (a b c) give "One of a, b or c should be specified". The first pass also checks that each
// element is a symbol, before any memory is allocated that a signal would leak.
void wrong_choice(lisp_object choices, lisp_object value) {
  ptrdiff_t len = 0;
  for (lisp_object tail = choices; CONSP(tail); tail = XCDR(tail)) {
    CHECK_SYMBOL(XCAR(tail));
    // The 4 is the length of " or ", the longer of the two separators. The sizes of head and
    // tail_text each include a terminating zero, which leaves room for the one at the end of the
    // message.
    len += SBYTES(SYMBOL_NAME(XCAR(tail))) + 4;
  }
  static const char head[] = "One of ", tail_text[] = " should be specified";
  char *buf = static_cast<char *>(xmalloc(len + sizeof head + sizeof tail_text));
  char *p = stpcpy(buf, head);
  for (lisp_object tail = choices; CONSP(tail); tail = XCDR(tail)) {
    lisp_object name = SYMBOL_NAME(XCAR(tail));
    p = static_cast<char *>(std::memcpy(p, SDATA(name), SBYTES(name))) + SBYTES(name);
    lisp_object rest = XCDR(tail);
    // Looks two elements ahead: a comma is written while at least two names are still to come, "
    // or " before the last one, and nothing after it.
    if (CONSP(rest)) p = stpcpy(p, CONSP(XCDR(rest)) ? ", " : " or ");
  }
  std::strcpy(p, tail_text);
  lisp_object message = build_string(buf);
  // The buffer has to be released before the signal, which leaves this function without returning.
  xfree(buf);
  xsignal2(Qerror, message, value);
}

// Refuse a value the per-buffer variable's PREDICATE does not accept; nil always passes.
static void check_per_buffer_value(lisp_object predicate, lisp_object newval) {
  // PREDICATE is a symbol whose properties choose the test: a `choice` list is searched for the
  // value, a `range` pair (LO . HI) bounds it inclusively, and otherwise the symbol's function is
  // called. The first of these that is present decides alone.
  if (NILP(newval) || NILP(predicate)) return;
  lisp_object choices = Fget(predicate, Qchoice);
  if (!NILP(choices)) {
    if (NILP(Fmemq(newval, choices))) wrong_choice(choices, newval);
    return;
  }
  lisp_object range = Fget(predicate, Qrange);
  if (CONSP(range)) {
    lisp_object lo = XCAR(range), hi = XCDR(range);
    // Something that is not a number is refused with the same message as a number out of bounds,
    // and it must be caught first because arithcompare expects numbers. With the range (0.0 . 1.0)
    // a value of 2 gives "Value should be from 0.0 to 1.0".
    if (!NUMBERP(newval) || NILP(arithcompare(lo, newval, ARITH_LESS_OR_EQUAL)) ||
        NILP(arithcompare(newval, hi, ARITH_LESS_OR_EQUAL))) {
      char lo_text[64], hi_text[64], text[160];
      format_number(lo, lo_text, sizeof lo_text);
      format_number(hi, hi_text, sizeof hi_text);
      std::snprintf(text, sizeof text, "Value should be from %s to %s", lo_text, hi_text);
      xsignal2(Qerror, build_string(text), newval);
    }
    return;
  }
  // A predicate that resolves to nothing this test counts as callable, such as an undefined
  // function, a special form or a definition still waiting to be autoloaded, is not consulted, and
  // the value is accepted.
  lisp_object fn = indirect_function(predicate);
  bool callable = (SUBRP(fn) && !SUBR_SPECIAL_FORM_P(fn)) || CLOSUREP(fn) ||
                  (CONSP(fn) && (EQ(XCAR(fn), Qlambda) || EQ(XCAR(fn), Qclosure)));
  if (callable && NILP(call(predicate, newval))) wrong_type_argument(predicate, newval);
}

void store_symval_forwarding(const lisp_fwd *fwd, lisp_object newval, buffer *buf) {
  // Counterpart of do_symval_forwarding: converts NEWVAL to the native type and stores it. BUF
  // matters to per-buffer slots alone, where null stands for the current buffer. The integer and
  // per-buffer kinds can signal, and then the slot keeps its old value for a wrong type or a
  // refused predicate.
  switch (fwd->kind) {
    case FWD_INT:
      if (FIXNUMP(newval))
        *fwd->u.intvar = XFIXNUM(newval);
      else if (BIGNUMP(newval)) {
        // A native 64-bit cell holds more than a fixnum does, so some bignums are still
        // acceptable: 2^62 is beyond the fixnums yet fits, while 2^64 does not and signals
        // overflow-error.
        if (!mpz_to_intmax(XBIGNUM(newval)->value, fwd->u.intvar)) xsignal1(Qoverflow_error, newval);
      } else
        wrong_type_argument(Qintegerp, newval);
      return;
    case FWD_BOOL: *fwd->u.boolvar = !NILP(newval); return;
    case FWD_OBJ: {
      *fwd->u.objvar = newval;
      int offset;
      // A forwarded Lisp variable may point straight into buffer_defaults. Storing there changes a
      // default, so the copies in buffers without their own value must be renewed too, or they
      // would go on showing the old one.
      if (offset_in_buffer_defaults(fwd->u.objvar, &offset)) {  // a per-buffer default
        int idx = PER_BUFFER_IDX(offset);
        if (idx > 0) propagate_default(offset, idx, newval);
      }
      return;
    }
    case FWD_BUFFER_OBJ:
      // The check comes before the assignment because it may signal or run Lisp code; a refused
      // value must not reach the slot.
      check_per_buffer_value(fwd->u.predicate, newval);
      per_buffer_value(buf ? buf : current_buffer, fwd->offset) = newval;
      return;
    case FWD_KBOARD_OBJ: kboard_slot(kbd_hooks.kboard_for_bindings(), fwd->offset) = newval; return;
  }
  rerid_unreachable();
}

// --- Buffer-local bindings --------------------------------------------------------------

static bool blv_found(const lisp_buffer_local_value *blv) { return blv->flags & BLV_FOUND; }
// Changes one bit and leaves the rest of the flags alone, above all BLV_LOCAL_IF_SET, which has to
// survive each change of the loaded binding.
static void set_blv_found(lisp_buffer_local_value *blv, bool v) {
  blv->flags = v ? (blv->flags | BLV_FOUND) : (blv->flags & ~BLV_FOUND);
}
// Compares cells by identity, not by value: valcell is either defcell itself or the cons found in
// a buffer's local_var_alist. A buffer whose own value happens to equal the default still counts
// as having its own cell loaded.
static bool blv_default_loaded(const lisp_buffer_local_value *blv) { return BASE_EQ(blv->valcell, blv->defcell); }

// Builds a record with the default loaded and no buffer named, so the first read in a buffer goes
// through a full load. With FWD the default starts from what the native cell holds now and VALUE
// is ignored. The symbol itself is not touched; make_localized installs the record.
lisp_buffer_local_value *make_blv(lisp_symbol *s, const lisp_fwd *fwd, lisp_object value) {
  auto *blv = static_cast<lisp_buffer_local_value *>(xmalloc(sizeof(lisp_buffer_local_value)));
  lisp_object defval = fwd ? do_symval_forwarding(fwd) : value;
  blv->flags = 0;
  blv->fwd = fwd;
  blv->where = Qnil;
  blv->defcell = Fcons(make_lisp_symbol(s), defval);
  blv->valcell = blv->defcell;
  return blv;
}

// Makes BLV hold the current buffer's binding of S, or the default when the buffer has none. It
// has to run before valcell is read for the current buffer, since switching buffers does not by
// itself update the record.
void swap_in_symval_forwarding(lisp_symbol *s, lisp_buffer_local_value *blv) {
  lisp_object current = make_lisp_buffer(current_buffer);
  if (BASE_EQ(blv->where, current)) return;
  // While a binding is loaded, the native cell is the up-to-date copy of its value. It must be
  // saved into the old valcell before valcell is pointed elsewhere, otherwise a change made by
  // native code would be lost or end up in the wrong buffer's binding.
  if (blv->fwd) XSETCDR(blv->valcell, do_symval_forwarding(blv->fwd));  // keep what native code stored
  lisp_object binding = assq_no_quit(make_lisp_symbol(s), BVAR(current_buffer, local_var_alist));
  blv->where = current;
  set_blv_found(blv, !NILP(binding));
  blv->valcell = NILP(binding) ? blv->defcell : binding;
  // Native code reads its cell directly and knows nothing of bindings, so the newly loaded value
  // has to be copied out to it.
  if (blv->fwd) store_symval_forwarding(blv->fwd, XCDR(blv->valcell), nullptr);
}

// Unloads whatever binding is cached and loads the default. Callers use it around changes to a
// buffer's local_var_alist, when the cached cell or the cached answer "no binding here" would go
// stale. The nil in `where` matches no buffer, so the next read searches again.
void swap_in_global_binding(lisp_symbol *s) {
  lisp_buffer_local_value *blv = s->val.blv;
  if (blv->fwd) XSETCDR(blv->valcell, do_symval_forwarding(blv->fwd));
  blv->valcell = blv->defcell;
  if (blv->fwd) store_symval_forwarding(blv->fwd, XCDR(blv->defcell), nullptr);
  blv->where = Qnil;
  set_blv_found(blv, false);
}

// --- Reading and writing values -----------------------------------------------------------

lisp_object symbol_value_or_nil(lisp_object symbol) {
  // Void and nil look the same to the caller here; code that must tell them apart uses
  // find_symbol_value.
  lisp_object v = find_symbol_value(symbol);
  return BASE_EQ(v, Qunbound) ? Qnil : v;
}

// Returns the marker Qunbound for a void variable instead of signalling, so each caller must test
// for it or pass the value through unless_void. Although it reads, it can change the blv by
// loading the current buffer's binding.
lisp_object find_symbol_value(lisp_object symbol) {
  lisp_symbol *s = indirect_variable(checked_symbol(symbol));
  switch (sym_redirect(s)) {
    case SYMBOL_PLAINVAL: return s->val.value;
    case SYMBOL_LOCALIZED: {
      lisp_buffer_local_value *blv = s->val.blv;
      swap_in_symval_forwarding(s, blv);
      // For a forwarded variable the native cell is asked rather than valcell, because native code
      // may have stored into it since the binding was loaded.
      return blv->fwd ? do_symval_forwarding(blv->fwd) : XCDR(blv->valcell);
    }
    case SYMBOL_FORWARDED: return do_symval_forwarding(s->val.fwd);
    case SYMBOL_VARALIAS: break;
  }
  rerid_unreachable();
}

// Check the write trap of SYMBOL (as given); true when the write is to be skipped.
static bool trapped_write_skips(lisp_object symbol, lisp_object newval, lisp_object where, bind_flag bindflag,
                                bool notify) {
  // Looks at the trap of the symbol as the caller named it, not at its base. That works for
  // aliases because harmonize_variable_watchers copies the base's state onto them.
  lisp_symbol *s = XSYMBOL(symbol);
  switch (sym_trapped_write(s)) {
    case SYMBOL_NOWRITE:
      // A keyword may be "set" to itself.
      if (symbol_is_keyword(s) && EQ(newval, s->val.value)) return true;
      // Does not return, so control cannot fall into the case below.
      xsignal1(Qsetting_constant, symbol);
    case SYMBOL_TRAPPED_WRITE:
      // A thread switch takes bindings out and puts them back without the program changing a
      // variable, so watchers are not told of it.
      if (notify && bindflag != SET_INTERNAL_THREAD_SWITCH) {
        lisp_object op = bindflag == SET_INTERNAL_BIND     ? Qlet
                         : bindflag == SET_INTERNAL_UNBIND ? Qunlet
                         : BASE_EQ(newval, Qunbound)       ? Qmakunbound
                                                           : Qset;
        // A watcher never sees the internal void marker: the new value is given as nil. For a
        // plain set the operation then reads makunbound, which tells it apart from storing nil.
        notify_variable_watchers(symbol, BASE_EQ(newval, Qunbound) ? Qnil : newval, op, where);
      }
      return false;
    case SYMBOL_UNTRAPPED_WRITE: return false;
  }
  rerid_unreachable();
}

// The common path of set, let, unlet and makunbound. WHERE names the buffer whose binding is
// meant, nil standing for the current one; NEWVAL may be Qunbound to make the variable void;
// BINDFLAG tells a real set, which may create a buffer-local binding, from binding work, which may
// not.
void set_internal(lisp_object symbol, lisp_object newval, lisp_object where, bind_flag bindflag) {
  CHECK_SYMBOL(symbol);
  if (trapped_write_skips(symbol, newval, where, bindflag, true)) return;
  // Aliases are followed after the watchers have run, because a watcher is arbitrary Lisp code and
  // may have changed what the symbol leads to.
  lisp_symbol *s = indirect_variable(XSYMBOL(symbol));
  switch (sym_redirect(s)) {
    case SYMBOL_PLAINVAL: s->val.value = newval; return;
    case SYMBOL_LOCALIZED: {
      lisp_buffer_local_value *blv = s->val.blv;
      if (NILP(where)) where = make_lisp_buffer(current_buffer);
      // A matching `where` is not enough when the default is loaded: a set may now have to create
      // a local binding, so the alist is consulted again. When the buffer's own cell is already
      // loaded the search is skipped.
      if (!BASE_EQ(blv->where, where) || blv_default_loaded(blv)) {
        // Load WHERE's binding, creating one for a variable local when set.
        if (blv->fwd) XSETCDR(blv->valcell, do_symval_forwarding(blv->fwd));
        lisp_object base = make_lisp_symbol(s);
        lisp_object binding = assq_no_quit(base, BVAR(XBUFFER(where), local_var_alist));
        blv->where = where;
        set_blv_found(blv, true);
        if (NILP(binding)) {
          // The write goes to the default cell when this is a binding operation, when the variable
          // does not become local on being set, or when a let of the default is in force and must
          // take the new value. Otherwise the buffer gets a cell of its own.
          if (bindflag != SET_INTERNAL_SET || !(blv->flags & BLV_LOCAL_IF_SET) || let_shadows_buffer_binding_p(base)) {
            set_blv_found(blv, false);
            binding = blv->defcell;
          } else {
            // Take an automatically local variable with default 1, set to 5 in a buffer without
            // its own value. A cell (VAR . 1) is put on that buffer's alist and becomes valcell,
            // and the store below makes it (VAR . 5). The default cell is a different cons and
            // still holds 1.
            binding = Fcons(base, XCDR(blv->defcell));
            BVAR(XBUFFER(where), local_var_alist) = Fcons(binding, BVAR(XBUFFER(where), local_var_alist));
          }
        }
        blv->valcell = binding;
      }
      XSETCDR(blv->valcell, newval);
      // The cell and the native storage both need the value: the cell for when the binding is
      // loaded again later, the native storage for code that reads it directly.
      if (blv->fwd) {
        if (BASE_EQ(newval, Qunbound))
          blv->fwd = nullptr;  // void: the variable stops tracking its native cell
        else
          store_symval_forwarding(blv->fwd, newval, BUFFERP(where) ? XBUFFER(where) : current_buffer);
      }
      return;
    }
    case SYMBOL_FORWARDED: {
      buffer *buf = BUFFERP(where) ? XBUFFER(where) : current_buffer;
      const lisp_fwd *fwd = s->val.fwd;
      // Stays above 0 only for a real set of a per-buffer slot that has a local flag not yet
      // raised in this buffer. After the store it therefore means "mark the slot local".
      int idx = 0;
      if (fwd->kind == FWD_BUFFER_OBJ) {
        idx = PER_BUFFER_IDX(fwd->offset);
        if (bindflag != SET_INTERNAL_SET || idx <= 0 || buffer_local_flag(buf, idx))
          idx = 0;
        else if (let_shadows_buffer_binding_p(symbol)) {
          // A let of the default is in force, so the set belongs to the default and is propagated
          // to the buffers without their own value. Clearing idx then keeps this buffer from being
          // marked local.
          set_default_internal(symbol, newval, SET_INTERNAL_SET, nullptr);
          idx = 0;
        }
      }
      if (BASE_EQ(newval, Qunbound)) {  // detached from the native cell for good
        if (idx > 0) set_buffer_local_flag(buf, idx, true);
        // With the redirect now plain, later reads and writes use the symbol's own value. This is
        // also what lets boundp answer t for a forwarded variable without looking.
        set_sym_redirect(s, SYMBOL_PLAINVAL);
        s->val.value = Qunbound;
        return;
      }
      store_symval_forwarding(fwd, newval, buf);
      // Only a value the slot accepted makes it local: a refused one must not
      // leave the buffer "local" with its old value, hidden from set-default.
      if (idx > 0) set_buffer_local_flag(buf, idx, true);
      return;
    }
    case SYMBOL_VARALIAS: break;
  }
  rerid_unreachable();
}

// Writes the default whichever binding is loaded. KB picks the keyboard for per-keyboard
// variables, null standing for the one that bindings use now.
void set_default_internal(lisp_object symbol, lisp_object value, bind_flag bindflag, kboard *kb) {
  CHECK_SYMBOL(symbol);
  lisp_symbol *given = XSYMBOL(symbol);
  // A plain variable is notified by the set_internal call below.
  bool notify = sym_redirect(given) != SYMBOL_PLAINVAL;
  // Called without notification, so it serves here to refuse constants and to skip a keyword set
  // to itself. The watchers are called separately below, under the operation set-default.
  if (trapped_write_skips(symbol, value, Qnil, bindflag, false)) return;
  if (notify && sym_trapped_write(given) == SYMBOL_TRAPPED_WRITE && bindflag != SET_INTERNAL_THREAD_SWITCH)
    notify_variable_watchers(symbol, value, Qset_default, Qnil);
  lisp_symbol *s = indirect_variable(given);
  switch (sym_redirect(s)) {
    case SYMBOL_PLAINVAL: set_internal(symbol, value, Qnil, bindflag); return;
    case SYMBOL_LOCALIZED: {
      lisp_buffer_local_value *blv = s->val.blv;
      XSETCDR(blv->defcell, value);
      // The native cell mirrors the loaded binding. When a buffer's own value is loaded, the new
      // default must stay out of the native cell and is picked up from defcell at the next swap.
      if (blv->fwd && blv_default_loaded(blv)) store_symval_forwarding(blv->fwd, value, nullptr);
      return;
    }
    case SYMBOL_FORWARDED: {
      const lisp_fwd *fwd = s->val.fwd;
      if (fwd->kind == FWD_BUFFER_OBJ) {
        // Direct stores: set-default does not consult the predicate.
        per_buffer_value(&buffer_defaults, fwd->offset) = value;
        // Indexes above 0 have a local flag, so buffers may be sharing the default and their
        // copies must follow. Other slots have no such sharing to keep up.
        int idx = PER_BUFFER_IDX(fwd->offset);
        if (idx > 0) propagate_default(fwd->offset, idx, value);
      } else if (fwd->kind == FWD_KBOARD_OBJ) {
        kboard_slot(kb ? kb : kbd_hooks.kboard_for_bindings(), fwd->offset) = value;
      } else {
        // Integer, boolean and object cells have a single value for the whole session, so setting
        // the default is an ordinary set.
        set_internal(symbol, value, Qnil, bindflag);
      }
      return;
    }
    case SYMBOL_VARALIAS: break;
  }
  rerid_unreachable();
}

// Reads the default without disturbing the loaded binding. Like find_symbol_value it returns
// Qunbound for a void default and leaves the error to the caller.
lisp_object default_value(lisp_object symbol) {
  lisp_symbol *s = indirect_variable(checked_symbol(symbol));
  switch (sym_redirect(s)) {
    case SYMBOL_PLAINVAL: return s->val.value;
    case SYMBOL_LOCALIZED: {
      lisp_buffer_local_value *blv = s->val.blv;
      // While the default is loaded native code may have changed it, so the native cell is newer
      // than defcell. With another binding loaded, the native cell belongs to that one and defcell
      // is the right source.
      if (blv->fwd && blv_default_loaded(blv)) return do_symval_forwarding(blv->fwd);
      return XCDR(blv->defcell);
    }
    case SYMBOL_FORWARDED: {
      const lisp_fwd *fwd = s->val.fwd;
      // Slots with any index but 0, including -1, keep their default in buffer_defaults. For index
      // 0 the value is read as usual, from the current buffer.
      if (fwd->kind == FWD_BUFFER_OBJ && PER_BUFFER_IDX(fwd->offset) != 0)
        return per_buffer_value(&buffer_defaults, fwd->offset);
      return do_symval_forwarding(fwd);
    }
    case SYMBOL_VARALIAS: break;
  }
  rerid_unreachable();
}

// --- Value primitives ----------------------------------------------------------------------

// VAL, which SYMBOL holds; void is an error.
static lisp_object unless_void(lisp_object val, lisp_object symbol) {
  if (BASE_EQ(val, Qunbound)) xsignal1(Qvoid_variable, symbol);
  return val;
}

DEFUN("symbol-value", Fsymbol_value, Ssymbol_value, 1, 1, 0,
      "Return SYMBOL's value in the current buffer; a void SYMBOL is an error.")
(lisp_object symbol) { return unless_void(find_symbol_value(symbol), symbol); }

DEFUN("set", Fset, Sset, 2, 2, 0, "Give SYMBOL the value NEWVAL and return NEWVAL.")
(lisp_object symbol, lisp_object newval) {
  set_internal(symbol, newval, Qnil, SET_INTERNAL_SET);
  return newval;
}

DEFUN("boundp", Fboundp, Sboundp, 1, 1, 0, "Return t if SYMBOL has a value, nil if it is void.")
(lisp_object symbol) {
  lisp_symbol *s = indirect_variable(checked_symbol(symbol));
  lisp_object val;
  switch (sym_redirect(s)) {
    case SYMBOL_PLAINVAL: val = s->val.value; break;
    case SYMBOL_LOCALIZED: {
      lisp_buffer_local_value *blv = s->val.blv;
      // A record that still has its forwarding cannot be void, because set_internal drops the
      // forwarding when it makes the variable void.
      if (blv->fwd) return Qt;
      swap_in_symval_forwarding(s, blv);
      val = XCDR(blv->valcell);
      break;
    }
    // A forwarded variable has a native value by nature; making it void turns its redirect into a
    // plain one, which is handled above.
    case SYMBOL_FORWARDED: return Qt;
    default: rerid_unreachable();
  }
  return BASE_EQ(val, Qunbound) ? Qnil : Qt;
}

DEFUN("makunbound", Fmakunbound, Smakunbound, 1, 1, 0,
      "Make SYMBOL's value void in the current buffer, and return SYMBOL.")
(lisp_object symbol) {
  // Tests the trap of SYMBOL as given, so a constant is refused before anything is changed or any
  // watcher is called.
  if (sym_trapped_write(checked_symbol(symbol)) == SYMBOL_NOWRITE) xsignal1(Qsetting_constant, symbol);
  set_internal(symbol, Qunbound, Qnil, SET_INTERNAL_SET);
  return symbol;
}

DEFUN("default-value", Fdefault_value, Sdefault_value, 1, 1, 0,
      "Return the value SYMBOL has in buffers with no value of their own for it.\n"
      "A void default is an error.")
(lisp_object symbol) { return unless_void(default_value(symbol), symbol); }

DEFUN("default-boundp", Fdefault_boundp, Sdefault_boundp, 1, 1, 0, "Return t if SYMBOL's default value is not void.")
(lisp_object symbol) { return BASE_EQ(default_value(symbol), Qunbound) ? Qnil : Qt; }

DEFUN("set-default", Fset_default, Sset_default, 2, 2, 0,
      "Make VALUE the value of SYMBOL in every buffer without one of its own,\n"
      "and return VALUE.")
(lisp_object symbol, lisp_object value) {
  set_default_internal(symbol, value, SET_INTERNAL_SET, nullptr);
  return value;
}

// The base S of a variable being made local, and what it holds: its blv, or the
// forwarding record or value a new blv starts from.
struct local_candidate {
  // The caller fills in what matches the symbol's redirect: blv for a variable already localized,
  // fwd for a forwarded one, value for a plain one. make_localized relies on blv being null
  // exactly when a record has still to be made.
  lisp_buffer_local_value *blv = nullptr;
  const lisp_fwd *fwd = nullptr;
  lisp_object value = Qnil;
};

[[noreturn]] static void not_buffer_local(lisp_object variable) {
  error("Symbol %s may not be buffer-local", SSDATA(SYMBOL_NAME(variable)));
}

static void make_localized(lisp_symbol *s, local_candidate &c) {
  // An existing record is kept, and with it the default, the flags and the loaded binding;
  // rebuilding it would lose them.
  if (c.blv) return;
  c.blv = make_blv(s, c.fwd, c.value);
  // The redirect says which member of `val` is in use, so the two must change together, with
  // nothing that reads the symbol in between.
  set_sym_redirect(s, SYMBOL_LOCALIZED);
  s->val.blv = c.blv;
}

DEFUN("make-variable-buffer-local", Fmake_variable_buffer_local, Smake_variable_buffer_local, 1, 1,
      "vMake Variable Buffer Local: ",
      "Arrange that setting VARIABLE in a buffer gives that buffer its own value.\n"
      "Its present value becomes the default seen by buffers without their own.")
(lisp_object variable) {
  lisp_symbol *s = indirect_variable(checked_symbol(variable));
  local_candidate c;
  switch (sym_redirect(s)) {
    // A void variable gets the default nil here, whereas make-local-variable below keeps it void.
    case SYMBOL_PLAINVAL: c.value = BASE_EQ(s->val.value, Qunbound) ? Qnil : s->val.value; break;
    case SYMBOL_LOCALIZED: c.blv = s->val.blv; break;
    case SYMBOL_FORWARDED:
      c.fwd = s->val.fwd;
      if (c.fwd->kind == FWD_KBOARD_OBJ) not_buffer_local(variable);
      // These slots already become local when set, through the flag that set_internal raises, so
      // there is nothing to convert.
      if (c.fwd->kind == FWD_BUFFER_OBJ) return variable;
      break;
    default: rerid_unreachable();
  }
  if (sym_trapped_write(XSYMBOL(variable)) == SYMBOL_NOWRITE) xsignal1(Qsetting_constant, variable);
  make_localized(s, c);
  // This flag is what makes a later set create a local binding. make-local-variable does not set
  // it, so there other buffers go on sharing the default.
  c.blv->flags |= BLV_LOCAL_IF_SET;
  return variable;
}

DEFUN("make-local-variable", Fmake_local_variable, Smake_local_variable, 1, 1, "vMake Local Variable: ",
      "Give VARIABLE a value of its own in the current buffer, starting as the\n"
      "default value.  Return the variable that was made local.")
(lisp_object variable) {
  lisp_symbol *s = indirect_variable(checked_symbol(variable));
  local_candidate c;
  switch (sym_redirect(s)) {
    case SYMBOL_PLAINVAL: c.value = s->val.value; break;
    case SYMBOL_LOCALIZED: c.blv = s->val.blv; break;
    case SYMBOL_FORWARDED:
      c.fwd = s->val.fwd;
      if (c.fwd->kind == FWD_KBOARD_OBJ) not_buffer_local(variable);
      break;
    default: rerid_unreachable();
  }
  if (sym_trapped_write(s) == SYMBOL_NOWRITE) xsignal1(Qsetting_constant, variable);
  // A per-buffer slot needs no record or alist entry. Its place in the buffer already holds a copy
  // of the default, so raising the flag is enough to cut it off from later default changes.
  if (c.fwd && c.fwd->kind == FWD_BUFFER_OBJ) {
    int idx = PER_BUFFER_IDX(c.fwd->offset);
    if (idx > 0) set_buffer_local_flag(current_buffer, idx, true);
    return variable;
  }
  make_localized(s, c);
  lisp_object base = make_lisp_symbol(s);
  // The buffer already has its own value, and making the variable local again must not reset it to
  // the default.
  if (!NILP(assq_no_quit(base, BVAR(current_buffer, local_var_alist)))) return base;
  // A let of the default value in this buffer is shadowed from now on.
  if (let_shadows_buffer_binding_p(base))
    message("Making %s buffer-local while locally let-bound!", SSDATA(SYMBOL_NAME(base)));
  lisp_object &alist = BVAR(current_buffer, local_var_alist);
  // The record may have cached that this buffer has no binding, which the next line makes untrue.
  // Unloading forgets that, and it also saves a value native code has stored into defcell before
  // the default is copied from there.
  if (BASE_EQ(c.blv->where, make_lisp_buffer(current_buffer))) swap_in_global_binding(s);
  alist = Fcons(Fcons(base, XCDR(c.blv->defcell)), alist);
  // Native code looks at its cell without going through find_symbol_value, so a forwarded variable
  // has its new binding loaded at once instead of at the next Lisp read.
  if (c.blv->fwd) swap_in_symval_forwarding(s, c.blv);
  return base;
}

DEFUN("kill-local-variable", Fkill_local_variable, Skill_local_variable, 1, 1, "vKill Local Variable: ",
      "Drop the current buffer's own value of VARIABLE; the default shows again.")
(lisp_object variable) {
  lisp_symbol *s = indirect_variable(checked_symbol(variable));
  switch (sym_redirect(s)) {
    case SYMBOL_PLAINVAL: return variable;
    case SYMBOL_FORWARDED: {
      const lisp_fwd *fwd = s->val.fwd;
      if (fwd->kind == FWD_BUFFER_OBJ) {
        int idx = PER_BUFFER_IDX(fwd->offset);
        if (idx > 0) {
          set_buffer_local_flag(current_buffer, idx, false);
          // Clearing the flag would still leave the old local value in the slot, and reads look
          // there, so the default is copied back in. Slots with an index of 0 or below have no
          // flag and are left as they are.
          per_buffer_value(current_buffer, fwd->offset) = per_buffer_value(&buffer_defaults, fwd->offset);
        }
      }
      return variable;
    }
    case SYMBOL_LOCALIZED: break;
    default: rerid_unreachable();
  }
  lisp_object current = make_lisp_buffer(current_buffer);
  // Watchers run before the binding is removed, so they can still read the old value. They are
  // told even if the buffer turns out to have no binding of its own.
  if (sym_trapped_write(s) == SYMBOL_TRAPPED_WRITE) notify_variable_watchers(variable, Qnil, Qmakunbound, current);
  lisp_object base = make_lisp_symbol(s);
  lisp_object &alist = BVAR(current_buffer, local_var_alist);
  alist = Fdelq(Fassq(base, alist), alist);
  // If the cell just removed is the loaded one, the record would keep using a cons that no buffer
  // owns any more. Loading the default also puts the native cell right.
  if (BASE_EQ(s->val.blv->where, current)) swap_in_global_binding(s);
  return base;
}

DEFUN("local-variable-p", Flocal_variable_p, Slocal_variable_p, 1, 2, 0,
      "Return t if VARIABLE has a value of its own in BUFFER (default: the current one).")
(lisp_object variable, lisp_object buffer_arg) {
  buffer *buf = current_buffer;
  if (!NILP(buffer_arg)) {
    CHECK_BUFFER(buffer_arg);
    buf = XBUFFER(buffer_arg);
  }
  lisp_symbol *s = indirect_variable(checked_symbol(variable));
  switch (sym_redirect(s)) {
    case SYMBOL_PLAINVAL: return Qnil;
    case SYMBOL_LOCALIZED: {
      lisp_buffer_local_value *blv = s->val.blv;
      // When the record is loaded for this very buffer, its found flag already has the answer and
      // the alist search is spared.
      if (BASE_EQ(blv->where, make_lisp_buffer(buf))) return blv_found(blv) ? Qt : Qnil;
      return NILP(assq_no_quit(make_lisp_symbol(s), BVAR(buf, local_var_alist))) ? Qnil : Qt;
    }
    case SYMBOL_FORWARDED: {
      const lisp_fwd *fwd = s->val.fwd;
      if (fwd->kind != FWD_BUFFER_OBJ) return Qnil;
      int idx = PER_BUFFER_IDX(fwd->offset);
      // An index of -1 marks a slot that is local in every buffer, 0 one that does not count as
      // local, and a positive index names the flag to look at.
      return idx == -1 || (idx > 0 && buffer_local_flag(buf, idx)) ? Qt : Qnil;
    }
    default: rerid_unreachable();
  }
}

DEFUN("local-variable-if-set-p", Flocal_variable_if_set_p, Slocal_variable_if_set_p, 1, 2, 0,
      "Return t if setting VARIABLE in BUFFER would give BUFFER a value of its own.")
(lisp_object variable, lisp_object buffer_arg) {
  lisp_symbol *s = indirect_variable(checked_symbol(variable));
  switch (sym_redirect(s)) {
    case SYMBOL_PLAINVAL: return Qnil;
    case SYMBOL_LOCALIZED:
      // Without the automatic flag a set still stays in the buffer if the buffer already has its
      // own binding, so the question becomes that of local-variable-p.
      if (s->val.blv->flags & BLV_LOCAL_IF_SET) return Qt;
      return Flocal_variable_p(make_lisp_symbol(s), buffer_arg);
    case SYMBOL_FORWARDED: return s->val.fwd->kind == FWD_BUFFER_OBJ ? Qt : Qnil;
    default: rerid_unreachable();
  }
}

DEFUN("variable-binding-locus", Fvariable_binding_locus, Svariable_binding_locus, 1, 1, 0,
      "Return the buffer whose binding of VARIABLE is in effect, or nil for the\n"
      "global binding.")
(lisp_object variable) {
  // The type check in this call also covers the bare XSYMBOL on the next line.
  find_symbol_value(variable);  // loads the current buffer's binding
  lisp_symbol *s = indirect_variable(XSYMBOL(variable));
  switch (sym_redirect(s)) {
    case SYMBOL_PLAINVAL: return Qnil;
    case SYMBOL_FORWARDED:
      // A per-keyboard binding belongs to the selected frame's terminal; there
      // are no terminals yet, so it has no locus to report.
      if (s->val.fwd->kind != FWD_BUFFER_OBJ) return Qnil;
      break;
    case SYMBOL_LOCALIZED: break;
    default: rerid_unreachable();
  }
  if (!NILP(Flocal_variable_p(variable, Qnil))) return make_lisp_buffer(current_buffer);
  if (sym_redirect(s) == SYMBOL_LOCALIZED && blv_found(s->val.blv)) return s->val.blv->where;
  return Qnil;
}

DEFUN("indirect-variable", Findirect_variable, Sindirect_variable, 1, 1, 0,
      "Follow the aliases of the variable OBJECT and return the variable they\n"
      "end at.  An OBJECT that is not a symbol is returned as it is.")
(lisp_object object) {
  if (!SYMBOLP(object)) return object;
  return make_lisp_symbol(indirect_variable(XSYMBOL(object)));
}

// --- Watchers -------------------------------------------------------------------------------

void set_symbol_trapped_write(lisp_object symbol, symbol_trapped_write state) {
  lisp_symbol *s = XSYMBOL(symbol);
  // A constant keeps its trap: neither adding nor removing a watcher may turn it into a writable
  // variable.
  if (sym_trapped_write(s) == SYMBOL_NOWRITE) xsignal1(Qtrapping_constant, symbol);
  set_sym_trapped_write(s, state);
}

// Registered as an unwind action by notify_variable_watchers. It sets the state directly, without
// the constant check, so that it does not signal while the stack is being unwound.
void restore_symbol_trapped_write(lisp_object symbol) { set_sym_trapped_write(XSYMBOL(symbol), SYMBOL_TRAPPED_WRITE); }

// Callback for map_obarray, which offers each symbol as ALIAS. Those whose alias chain ends at
// BASE take over its trap state; BASE itself and unrelated symbols are passed over.
void harmonize_variable_watchers(lisp_object alias, lisp_object base) {
  if (!EQ(base, alias) && EQ(base, Findirect_variable(alias)))
    set_symbol_trapped_write(alias, sym_trapped_write(XSYMBOL(base)));
}

DEFUN("add-variable-watcher", Fadd_variable_watcher, Sadd_variable_watcher, 2, 2, 0,
      "Call WATCH-FUNCTION before every change of SYMBOL's value.\n"
      "It receives the variable, the new value (nil when made void), the\n"
      "operation (set, let, unlet, makunbound or defvaralias) and the buffer\n"
      "whose binding changes, or nil for the global binding.")
(lisp_object symbol, lisp_object watch_function) {
  symbol = Findirect_variable(symbol);
  // The check comes after the alias step because indirect-variable hands back anything that is not
  // a symbol unchanged.
  CHECK_SYMBOL(symbol);
  set_symbol_trapped_write(symbol, SYMBOL_TRAPPED_WRITE);
  // The base has to carry its new state before this walk, since the aliases copy it from there.
  // Without the walk, a write through an alias would skip the watchers.
  map_obarray(initial_obarray, harmonize_variable_watchers, symbol);
  lisp_object watchers = Fget(symbol, Qwatchers);
  // Adding the same function twice leaves one entry, so it is called once per change and one
  // removal is enough.
  if (NILP(Fmemq(watch_function, watchers))) Fput(symbol, Qwatchers, Fcons(watch_function, watchers));
  return Qnil;
}

DEFUN("remove-variable-watcher", Fremove_variable_watcher, Sremove_variable_watcher, 2, 2, 0,
      "Stop calling WATCH-FUNCTION for changes of SYMBOL.")
(lisp_object symbol, lisp_object watch_function) {
  symbol = Findirect_variable(symbol);
  CHECK_SYMBOL(symbol);
  lisp_object watchers = Fdelq(watch_function, Fget(symbol, Qwatchers));
  // Once the last watcher is gone the trap is lifted from the variable and its aliases, and writes
  // no longer pay for a notification.
  if (NILP(watchers)) {
    set_symbol_trapped_write(symbol, SYMBOL_UNTRAPPED_WRITE);
    map_obarray(initial_obarray, harmonize_variable_watchers, symbol);
  }
  Fput(symbol, Qwatchers, watchers);
  return Qnil;
}

DEFUN("get-variable-watchers", Fget_variable_watchers, Sget_variable_watchers, 1, 1, 0,
      "Return the functions that watch SYMBOL's value.")
(lisp_object symbol) {
  // The trap state answers for most symbols without touching the property list; with a trap, the
  // list is taken from the base, where the watchers are stored.
  if (sym_trapped_write(checked_symbol(symbol)) != SYMBOL_TRAPPED_WRITE) return Qnil;
  return Fget(Findirect_variable(symbol), Qwatchers);
}

void notify_variable_watchers(lisp_object symbol, lisp_object newval, lisp_object operation, lisp_object where) {
  symbol = Findirect_variable(symbol);
  // While the watchers run the variable is writable, so that a watcher may set
  // it without being called again; every exit makes it watched again.
  ptrdiff_t depth = specpdl_depth();
  // The restoring action is registered before the trap is lifted, so there is no moment at which
  // an exit could leave the variable unwatched.
  record_unwind_protect(restore_symbol_trapped_write, symbol);
  set_symbol_trapped_write(symbol, SYMBOL_UNTRAPPED_WRITE);
  // With no buffer given, a set or a let that would land in a buffer-local binding is reported
  // with the current buffer. For set-default and makunbound a nil is passed on as it came.
  if (NILP(where) && !EQ(operation, Qset_default) && !EQ(operation, Qmakunbound) &&
      !NILP(Flocal_variable_if_set_p(symbol, make_lisp_buffer(current_buffer))))
    where = make_lisp_buffer(current_buffer);
  // The distinction was needed for the test above; watchers are told of a plain `set` with a nil
  // buffer.
  if (EQ(operation, Qset_default)) operation = Qset;
  lisp_object watchers = Fget(symbol, Qwatchers);
  // The functions run one after another before the new value is stored. An error in one of them
  // leaves through the unwind action, so the remaining functions are not called and the caller's
  // store does not take place.
  FOR_EACH_TAIL(watchers) call(XCAR(watchers), symbol, newval, operation, where);
  unbind_to(depth, Qnil);
}

// --- Function cells -----------------------------------------------------------------------

lisp_object indirect_function(lisp_object object) {
  // Each step takes off a position before reading the function cell. A chain that reaches nil ends
  // there with nil, meaning undefined. The loop has no cycle test of its own and relies on fset
  // refusing a definition that would close a circle.
  while (SYMBOLP(object)) {
    lisp_object bare = strip_symbol(object);
    if (NILP(bare)) return Qnil;
    object = XBARE_SYMBOL(bare)->function;
  }
  return object;
}

DEFUN("symbol-function", Fsymbol_function, Ssymbol_function, 1, 1, 0,
      "Return the function definition of SYMBOL; nil when it has none.")
(lisp_object symbol) { return checked_symbol(symbol)->function; }

DEFUN("fboundp", Ffboundp, Sfboundp, 1, 1, 0, "Return t if SYMBOL has a function definition.")
(lisp_object symbol) { return NILP(checked_symbol(symbol)->function) ? Qnil : Qt; }

DEFUN("fmakunbound", Ffmakunbound, Sfmakunbound, 1, 1, 0,
      "Remove SYMBOL's function definition, and return SYMBOL.")
(lisp_object symbol) {
  lisp_symbol *s = checked_symbol(symbol);
  lisp_object bare = strip_symbol(symbol);
  // nil and t count as constants for their function cells too, compared after any position is
  // removed.
  if (NILP(bare) || BASE_EQ(bare, Qt)) xsignal1(Qsetting_constant, symbol);
  s->function = Qnil;
  return symbol;
}

DEFUN("fset", Ffset, Sfset, 2, 2, 0, "Make DEFINITION the function definition of SYMBOL; return DEFINITION.")
(lisp_object symbol, lisp_object definition) {
  lisp_symbol *s = checked_symbol(symbol);
  lisp_object bare = strip_symbol(symbol);
  // nil must stay without a function, since indirect_function takes it as the end of a chain.
  // Storing nil there changes nothing and is let through.
  if (NILP(bare) && !NILP(definition)) xsignal1(Qsetting_constant, symbol);
  // Follows the chain DEFINITION starts and refuses it if it comes back to SYMBOL. With a defined
  // as b, (fset 'b 'a) visits a, then b, and signals; the cell has not been written yet, so the
  // old definition stays.
  for (lisp_object f = definition; SYMBOLP(f) && !NILP(strip_symbol(f)); f = XSYMBOL(f)->function)
    if (BASE_EQ(strip_symbol(f), bare)) xsignal1(Qcyclic_function_indirection, symbol);
  s->function = definition;
  return definition;
}

// The file whose loading is running: the last element of current-load-list
// when it is a string.
static lisp_object loading_file() {
  // The list grows at the front while a file loads, so the file name sits in its last cell:
  // ((defun . f) "x.el") gives "x.el". An empty or unbound list, or a last element that is not a
  // string, gives nil.
  lisp_object list = find_symbol_value(Qcurrent_load_list);
  lisp_object last = Qnil, tail = list;
  FOR_EACH_TAIL_SAFE(tail) last = tail;
  return CONSP(last) && STRINGP(XCAR(last)) ? XCAR(last) : Qnil;
}

// Record in SYMBOL's function-history that OLD was replaced by FILE.
static void record_function_history(lisp_object symbol, lisp_object old) {
  // The history is a flat list of pairs, newest first: a file, then the definition that file
  // replaced. A change made outside any load is filed under nil.
  lisp_object file = loading_file();
  lisp_object past = Fget(symbol, Qfunction_history);
  lisp_object tem = plist_member(past, file);
  if (!NILP(tem) && BASE_EQ(tem, past)) return;  // the last change came from FILE too
  if (!NILP(tem)) {
    // Drop FILE's older entry so that the pair before it takes over the
    // definition FILE had recorded.
    lisp_object before = past;
    while (!BASE_EQ(XCDR(XCDR(before)), tem)) before = XCDR(XCDR(before));
    // Suppose A, B and C defined the function in turn, giving (C defB B defA), and B now defines
    // it again. Its old pair is cut out and C's pair takes its value, leaving (C defA); the store
    // below makes that (B defC C defA).
    XSETCDR(before, XCDR(tem));
  }
  Fput(symbol, Qfunction_history, Fcons(file, Fcons(old, past)));
}

// SYMBOL must already be known to be a symbol, as its cell is read without a check. The order
// matters: the old definition is read and recorded before the new one is stored.
lisp_object defalias(lisp_object symbol, lisp_object definition) {
  // No start-up mode prepares a dump yet, so every definition is recorded.
  if (initialized) {
    lisp_object loads = find_symbol_value(Qcurrent_load_list);
    // Puts (defun . SYMBOL) at the front of the load list, so the file name at its end stays last
    // for loading_file.
    if (!BASE_EQ(loads, Qunbound)) Fset(Qcurrent_load_list, Fcons(Fcons(Qdefun, symbol), loads));
  }
  lisp_object old = XSYMBOL(symbol)->function;
  if (!NILP(old)) {
    // A failing autoload puts back what its file redefined.
    if (!NILP(Vautoload_queue)) Vautoload_queue = Fcons(symbol, Vautoload_queue);
    record_function_history(symbol, old);
  }
  lisp_object hook = Fget(symbol, Qdefalias_fset_function);
  if (!NILP(hook)) {
    // The hook replaces the store altogether: unless it calls fset or the like, the function cell
    // keeps its old contents.
    call(hook, symbol, definition);
  } else {
    Ffset(symbol, definition);
  }
  return symbol;
}

// A keymap without autoloading: (keymap ...) or a symbol whose function is one.
static bool keymap_p(lisp_object object) {
  lisp_object map = SYMBOLP(object) ? indirect_function(object) : object;
  return CONSP(map) && EQ(XCAR(map), Qkeymap);
}

DEFUN("defalias", Fdefalias, Sdefalias, 2, 3, 0,
      "Make DEFINITION the function definition of SYMBOL, noting the file that\n"
      "does it.  A non-nil DOCSTRING becomes SYMBOL's function documentation.  A\n"
      "`defalias-fset-function' property of SYMBOL, when set, does the storing.")
(lisp_object symbol, lisp_object definition, lisp_object docstring) {
  CHECK_SYMBOL(symbol);
  lisp_object flag = find_symbol_value(Qpurify_flag);
  // Keymaps are kept out of pure storage because they are changed later as keys are bound, and a
  // write to a pure cons is refused by setcar and setcdr.
  if (!NILP(flag) && !BASE_EQ(flag, Qunbound) && !keymap_p(definition)) definition = purecopy(definition);
  defalias(symbol, definition);
  if (!NILP(docstring)) Fput(symbol, Qfunction_documentation, docstring);
  return symbol;
}

DEFUN("indirect-function", Findirect_function, Sindirect_function, 1, 2, 0,
      "Follow OBJECT through the symbols whose function cells name one another,\n"
      "and return the definition reached at the end.  NOERROR is ignored.")
(lisp_object object, lisp_object) { return indirect_function(object); }

// --- Property list and name ------------------------------------------------------------------

DEFUN("symbol-plist", Fsymbol_plist, Ssymbol_plist, 1, 1, 0, "Return the property list of SYMBOL.")
(lisp_object symbol) { return checked_symbol(symbol)->plist; }

DEFUN("setplist", Fsetplist, Ssetplist, 2, 2, 0, "Make NEWPLIST the property list of SYMBOL; return NEWPLIST.")
(lisp_object symbol, lisp_object newplist) {
  // Any object is accepted and stored as it is; its shape is not checked here.
  checked_symbol(symbol)->plist = newplist;
  return newplist;
}

DEFUN("symbol-name", Fsymbol_name, Ssymbol_name, 1, 1, 0, "Return the name of SYMBOL as a string.")
(lisp_object symbol) { return checked_symbol(symbol)->name; }

// --- Symbols with position -----------------------------------------------------------------

DEFUN("bare-symbol", Fbare_symbol, Sbare_symbol, 1, 1, 0,
      "Return the symbol of SYM, which is a symbol or a symbol with position.")
(lisp_object sym) {
  if (BARE_SYMBOL_P(sym)) return sym;
  if (SYMBOL_WITH_POS_P(sym)) return XSYMBOL_WITH_POS(sym)->sym;
  wrong_type_argument(list2(Qsymbolp, Qsymbol_with_pos_p), sym);
}

DEFUN("bare-symbol-p", Fbare_symbol_p, Sbare_symbol_p, 1, 1, 0, "Return t if OBJECT is a symbol without position.")
(lisp_object object) { return BARE_SYMBOL_P(object) ? Qt : Qnil; }

DEFUN("symbol-with-pos-p", Fsymbol_with_pos_p, Ssymbol_with_pos_p, 1, 1, 0,
      "Return t if OBJECT is a symbol with position.")
(lisp_object object) { return SYMBOL_WITH_POS_P(object) ? Qt : Qnil; }

DEFUN("symbol-with-pos-pos", Fsymbol_with_pos_pos, Ssymbol_with_pos_pos, 1, 1, 0,
      "Return the position of LS, a symbol with position.")
(lisp_object ls) {
  CHECK_TYPE(SYMBOL_WITH_POS_P(ls), Qsymbol_with_pos_p, ls);
  return XSYMBOL_WITH_POS(ls)->pos;
}

DEFUN("remove-pos-from-symbol", Fremove_pos_from_symbol, Sremove_pos_from_symbol, 1, 1, 0,
      "Return the symbol of X when it is a symbol with position, else X itself.")
(lisp_object x) { return SYMBOL_WITH_POS_P(x) ? XSYMBOL_WITH_POS(x)->sym : x; }

DEFUN("position-symbol", Fposition_symbol, Sposition_symbol, 2, 2, 0,
      "Return a new symbol with position for SYMBOL at POS.\n"
      "POS is a fixnum or a symbol with position whose position is used.")
(lisp_object symbol, lisp_object pos) {
  // Taking the bare symbol first means that a symbol which already has a position gets the new one
  // instead of being wrapped twice.
  lisp_object bare = Fbare_symbol(symbol);
  lisp_object position;
  if (FIXNUMP(pos))
    position = pos;
  else if (SYMBOL_WITH_POS_P(pos))
    position = XSYMBOL_WITH_POS(pos)->pos;
  else
    wrong_type_argument(Qfixnum_or_symbol_with_pos_p, pos);
  return build_symbol_with_pos(bare, position);
}

// --- Signalling helpers ----------------------------------------------------------------------

void wrong_length_argument(lisp_object a1, lisp_object a2, lisp_object a3) {
  // The arguments must be known to be bool-vectors. The error carries their lengths rather than
  // the vectors, with a third one when A3 is not nil.
  lisp_object n1 = make_fixnum(bool_vector_size(a1)), n2 = make_fixnum(bool_vector_size(a2));
  if (NILP(a3)) xsignal2(Qwrong_length_argument, n1, n2);
  xsignal3(Qwrong_length_argument, n1, n2, make_fixnum(bool_vector_size(a3)));
}

void pure_write_error(lisp_object obj) { xsignal2(Qerror, build_string("Attempt to modify read-only object"), obj); }

// --- Type predicates -------------------------------------------------------------------------

static lisp_object truth(bool b) { return b ? Qt : Qnil; }

DEFUN("eq", Feq, Seq, 2, 2, 0, "Return t if both arguments are one and the same Lisp object.")
(lisp_object obj1, lisp_object obj2) { return truth(EQ(obj1, obj2)); }

DEFUN("null", Fnull, Snull, 1, 1, 0, "Return t if OBJECT is nil.")
(lisp_object object) { return truth(NILP(object)); }

DEFUN("consp", Fconsp, Sconsp, 1, 1, 0, "Return t if OBJECT is a cons cell.")
(lisp_object object) { return truth(CONSP(object)); }

DEFUN("atom", Fatom, Satom, 1, 1, 0, "Return t if OBJECT is not a cons cell.")
(lisp_object object) { return truth(!CONSP(object)); }

DEFUN("listp", Flistp, Slistp, 1, 1, 0, "Return t if OBJECT is a list, that is, a cons cell or nil.")
(lisp_object object) { return truth(CONSP(object) || NILP(object)); }

DEFUN("nlistp", Fnlistp, Snlistp, 1, 1, 0, "Return t if OBJECT is not a list.")
(lisp_object object) { return truth(!CONSP(object) && !NILP(object)); }

DEFUN("symbolp", Fsymbolp, Ssymbolp, 1, 1, 0,
      "Return t if OBJECT is a symbol (a symbol with position too, while they are enabled).")
(lisp_object object) { return truth(SYMBOLP(object)); }

DEFUN("keywordp", Fkeywordp, Skeywordp, 1, 1, 0,
      "Return t if OBJECT is a keyword: a symbol of the initial obarray whose name starts with a colon.")
(lisp_object object) { return truth(SYMBOLP(object) && symbol_is_keyword(XSYMBOL(object))); }

DEFUN("stringp", Fstringp, Sstringp, 1, 1, 0, "Return t if OBJECT is a string.")
(lisp_object object) { return truth(STRINGP(object)); }

DEFUN("multibyte-string-p", Fmultibyte_string_p, Smultibyte_string_p, 1, 1, 0,
      "Return t if OBJECT is a multibyte string.")
(lisp_object object) { return truth(STRINGP(object) && STRING_MULTIBYTE(object)); }

DEFUN("char-or-string-p", Fchar_or_string_p, Schar_or_string_p, 1, 1, 0,
      "Return t if OBJECT is a character or a string.")
(lisp_object object) { return truth(CHARACTERP(object) || STRINGP(object)); }

DEFUN("integerp", Fintegerp, Sintegerp, 1, 1, 0, "Return t if OBJECT is an integer.")
(lisp_object object) { return truth(INTEGERP(object)); }

DEFUN("natnump", Fnatnump, Snatnump, 1, 1, 0, "Return t if OBJECT is a non-negative integer.")
(lisp_object object) {
  // For a bignum the sign alone decides. Floats and markers fail both tests, so 1.0 is not a
  // natural number here.
  return truth(FIXNUMP(object) ? XFIXNUM(object) >= 0 : BIGNUMP(object) && mpz_sgn(bignum_val(object)) >= 0);
}

DEFUN("floatp", Ffloatp, Sfloatp, 1, 1, 0, "Return t if OBJECT is a floating-point number.")
(lisp_object object) { return truth(FLOATP(object)); }

DEFUN("numberp", Fnumberp, Snumberp, 1, 1, 0, "Return t if OBJECT is a number.")
(lisp_object object) { return truth(NUMBERP(object)); }

DEFUN("integer-or-marker-p", Finteger_or_marker_p, Sinteger_or_marker_p, 1, 1, 0,
      "Return t if OBJECT is an integer or a marker.")
(lisp_object object) { return truth(INTEGERP(object) || MARKERP(object)); }

DEFUN("number-or-marker-p", Fnumber_or_marker_p, Snumber_or_marker_p, 1, 1, 0,
      "Return t if OBJECT is a number or a marker.")
(lisp_object object) { return truth(NUMBERP(object) || MARKERP(object)); }

DEFUN("vectorp", Fvectorp, Svectorp, 1, 1, 0, "Return t if OBJECT is a vector.")
(lisp_object object) { return truth(VECTORP(object)); }

DEFUN("recordp", Frecordp, Srecordp, 1, 1, 0, "Return t if OBJECT is a record.")
(lisp_object object) { return truth(RECORDP(object)); }

DEFUN("char-table-p", Fchar_table_p, Schar_table_p, 1, 1, 0, "Return t if OBJECT is a char-table.")
(lisp_object object) { return truth(CHAR_TABLE_P(object)); }

DEFUN("bool-vector-p", Fbool_vector_p, Sbool_vector_p, 1, 1, 0, "Return t if OBJECT is a bool-vector.")
(lisp_object object) { return truth(BOOL_VECTOR_P(object)); }

DEFUN("vector-or-char-table-p", Fvector_or_char_table_p, Svector_or_char_table_p, 1, 1, 0,
      "Return t if OBJECT is a vector or a char-table.")
(lisp_object object) { return truth(VECTORP(object) || CHAR_TABLE_P(object)); }

DEFUN("arrayp", Farrayp, Sarrayp, 1, 1, 0,
      "Return t if OBJECT is an array: a vector, string, char-table or bool-vector.")
(lisp_object object) { return truth(ARRAYP(object)); }

DEFUN("sequencep", Fsequencep, Ssequencep, 1, 1, 0, "Return t if OBJECT is a list or an array.")
(lisp_object object) { return truth(CONSP(object) || NILP(object) || ARRAYP(object)); }

DEFUN("bufferp", Fbufferp, Sbufferp, 1, 1, 0, "Return t if OBJECT is a buffer.")
(lisp_object object) { return truth(BUFFERP(object)); }

DEFUN("markerp", Fmarkerp, Smarkerp, 1, 1, 0, "Return t if OBJECT is a marker.")
(lisp_object object) { return truth(MARKERP(object)); }

DEFUN("user-ptrp", Fuser_ptrp, Suser_ptrp, 1, 1, 0, "Return t if OBJECT is a module user pointer.")
(lisp_object object) { return truth(USER_PTRP(object)); }

DEFUN("threadp", Fthreadp, Sthreadp, 1, 1, 0, "Return t if OBJECT is a thread.")
(lisp_object object) { return truth(THREADP(object)); }

DEFUN("mutexp", Fmutexp, Smutexp, 1, 1, 0, "Return t if OBJECT is a mutex.")
(lisp_object object) { return truth(PSEUDOVECTORP(object, PVEC_MUTEX)); }

DEFUN("condition-variable-p", Fcondition_variable_p, Scondition_variable_p, 1, 1, 0,
      "Return t if OBJECT is a condition variable.")
(lisp_object object) { return truth(PSEUDOVECTORP(object, PVEC_CONDVAR)); }

DEFUN("module-function-p", Fmodule_function_p, Smodule_function_p, 1, 1, 0,
      "Return t if OBJECT is a function of a dynamic module.")
(lisp_object object) { return truth(PSEUDOVECTORP(object, PVEC_MODULE_FUNCTION)); }

DEFUN("subrp", Fsubrp, Ssubrp, 1, 1, 0, "Return t if OBJECT is a primitive.")
(lisp_object object) { return truth(SUBRP(object)); }

DEFUN("closurep", Fclosurep, Sclosurep, 1, 1, 0, "Return t if OBJECT is a closure, byte code or interpreted.")
(lisp_object object) { return truth(CLOSUREP(object)); }

// The code slot tells the two kinds of closure apart: byte code is kept as a string, an
// interpreted body as a list. interpreted-function-p and cl-type-of look at the same slot.
DEFUN("byte-code-function-p", Fbyte_code_function_p, Sbyte_code_function_p, 1, 1, 0,
      "Return t if OBJECT is a byte-code function.")
(lisp_object object) { return truth(CLOSUREP(object) && STRINGP(AREF(object, CLOSURE_CODE))); }

DEFUN("interpreted-function-p", Finterpreted_function_p, Sinterpreted_function_p, 1, 1, 0,
      "Return t if OBJECT is an interpreted function.")
(lisp_object object) { return truth(CLOSUREP(object) && CONSP(AREF(object, CLOSURE_CODE))); }

DEFUN("native-comp-function-p", Fnative_comp_function_p, Snative_comp_function_p, 1, 1, 0,
      "Return t if OBJECT is a natively compiled function; there are none.")
(lisp_object) { return Qnil; }

// --- Type names ------------------------------------------------------------------------------

DEFUN("cl-type-of", Fcl_type_of, Scl_type_of, 1, 1, 0,
      "Return the most specific type name of OBJECT: null, boolean, fixnum,\n"
      "primitive-function, special-form, interpreted-function ...")
(lisp_object object) {
  // Dispatches on the pointer tag first and, for vector-like objects, on the type in their header.
  // Integers have two tags, and both mean fixnum.
  switch (XTYPE(object)) {
    case Lisp_Int0:
    case Lisp_Int1: return Qfixnum;
    // nil and t have their own, narrower types; other symbols, keywords among them, are plain
    // `symbol`.
    case Lisp_Symbol: return NILP(object) ? Qnull : EQ(object, Qt) ? Qboolean : Qsymbol;
    case Lisp_String: return Qstring;
    case Lisp_Cons: return Qcons;
    case Lisp_Float: return Qfloat;
    case Lisp_Vectorlike: break;
    default: rerid_abort(__FILE__, __LINE__, "object of an impossible tag");
  }
  switch (PSEUDOVECTOR_TYPE(XVECTORLIKE(object))) {
    case PVEC_NORMAL_VECTOR: return Qvector;
    case PVEC_BIGNUM: return Qbignum;
    case PVEC_MARKER: return Qmarker;
    case PVEC_OVERLAY: return Qoverlay;
    case PVEC_FINALIZER: return Qfinalizer;
    case PVEC_SYMBOL_WITH_POS: return Qsymbol_with_pos;
    case PVEC_USER_PTR: return Quser_ptr;
    case PVEC_PROCESS: return Qprocess;
    case PVEC_FRAME: return Qframe;
    case PVEC_WINDOW: return Qwindow;
    case PVEC_BOOL_VECTOR: return Qbool_vector;
    case PVEC_BUFFER: return Qbuffer;
    case PVEC_HASH_TABLE: return Qhash_table;
    case PVEC_OBARRAY: return Qobarray;
    case PVEC_TERMINAL: return Qterminal;
    case PVEC_WINDOW_CONFIGURATION: return Qwindow_configuration;
    case PVEC_SUBR: return SUBR_SPECIAL_FORM_P(object) ? Qspecial_form : Qprimitive_function;
    case PVEC_XWIDGET: return Qxwidget;
    case PVEC_XWIDGET_VIEW: return Qxwidget_view;
    case PVEC_THREAD: return Qthread;
    case PVEC_MUTEX: return Qmutex;
    case PVEC_CONDVAR: return Qcondition_variable;
    case PVEC_MODULE_FUNCTION: return Qmodule_function;
    case PVEC_NATIVE_COMP_UNIT: return Qnative_comp_unit;
    case PVEC_TS_PARSER: return Qtreesit_parser;
    case PVEC_TS_NODE: return Qtreesit_node;
    case PVEC_TS_COMPILED_QUERY: return Qtreesit_compiled_query;
    case PVEC_SQLITE: return Qsqlite;
    case PVEC_CLOSURE: return CONSP(AREF(object, CLOSURE_CODE)) ? Qinterpreted_function : Qbyte_code_function;
    case PVEC_CHAR_TABLE: return Qchar_table;
    case PVEC_SUB_CHAR_TABLE: return Qsub_char_table;
    case PVEC_RECORD: {
      // A record whose type slot is itself a record names its type in slot 1.
      lisp_object type = AREF(object, 0);
      // An instance whose slot 0 is a class record with the name foo in slot 1 gives foo, while a
      // record made with the bare symbol foo in slot 0 gives that symbol. The size test keeps a
      // one-slot type record from being read past its end.
      return RECORDP(type) && PVSIZE(type) > 1 ? AREF(type, 1) : type;
    }
    case PVEC_FONT:
      // The three kinds of font object share one type code and differ in their number of slots, so
      // these numbers must match the sizes the font objects are allocated with.
      switch (PVSIZE(object)) {
        case 13: return Qfont_spec;
        case 14: return Qfont_entity;
        case 17: return Qfont_object;
        default: break;
      }
      break;
    default: break;
  }
  // Reached for kinds that Lisp code is not meant to hold, so it stops the program instead of
  // signalling an error Lisp could catch.
  rerid_abort(__FILE__, __LINE__, "cl-type-of of an internal object");
}

DEFUN("type-of", Ftype_of, Stype_of, 1, 1, 0,
      "Return a symbol naming the type of OBJECT: symbol, integer, subr, cons ...")
(lisp_object object) {
  // Folds the finer names of cl-type-of into the traditional ones: nil and t are symbols, fixnums
  // and bignums are integers, special forms and functions are both subr. Everything else keeps its
  // cl-type-of name.
  if (SYMBOLP(object)) return Qsymbol;
  if (INTEGERP(object)) return Qinteger;
  if (SUBRP(object)) return Qsubr;
  return Fcl_type_of(object);
}

// --- Conses -------------------------------------------------------------------------------------

DEFUN("car", Fcar, Scar, 1, 1, 0, "Return the car of LIST; nil when LIST is nil.")
(lisp_object list) {
  if (CONSP(list)) return XCAR(list);
  if (!NILP(list)) wrong_type_argument(Qlistp, list);
  return Qnil;
}

DEFUN("cdr", Fcdr, Scdr, 1, 1, 0, "Return the cdr of LIST; nil when LIST is nil.")
(lisp_object list) {
  if (CONSP(list)) return XCDR(list);
  if (!NILP(list)) wrong_type_argument(Qlistp, list);
  return Qnil;
}

DEFUN("car-safe", Fcar_safe, Scar_safe, 1, 1, 0, "Return OBJECT's car when OBJECT is a cons, and nil for anything else.")
(lisp_object object) { return CAR_SAFE(object); }

DEFUN("cdr-safe", Fcdr_safe, Scdr_safe, 1, 1, 0, "Return OBJECT's cdr when OBJECT is a cons, and nil for anything else.")
(lisp_object object) { return CDR_SAFE(object); }

// The type is checked first, because the test for pure storage looks at the address of a cons.
static void check_impure_cons(lisp_object cell) {
  CHECK_CONS(cell);
  if (PURE_P(XCONS(cell))) pure_write_error(cell);
}

DEFUN("setcar", Fsetcar, Ssetcar, 2, 2, 0, "Store NEWCAR as the car of the cons CELL; return NEWCAR.")
(lisp_object cell, lisp_object newcar) {
  check_impure_cons(cell);
  XSETCAR(cell, newcar);
  return newcar;
}

DEFUN("setcdr", Fsetcdr, Ssetcdr, 2, 2, 0, "Store NEWCDR as the cdr of the cons CELL; return NEWCDR.")
(lisp_object cell, lisp_object newcdr) {
  check_impure_cons(cell);
  XSETCDR(cell, newcdr);
  return newcdr;
}

// --- Array elements -----------------------------------------------------------------------------

// Lisp slots that aref reads in a vector, record or closure; arrayp for anything else.
static intptr_t vectorlike_slots(lisp_object array) {
  if (VECTORP(array)) return ASIZE(array);
  if (RECORDP(array) || CLOSUREP(array)) return PVSIZE(array);
  wrong_type_argument(Qarrayp, array);
}

DEFUN("aref", Faref, Saref, 2, 2, 0,
      "Return element IDX, counting from 0, of ARRAY: a vector, string,\n"
      "bool-vector, record or closure, or a char-table indexed by character.")
(lisp_object array, lisp_object idx) {
  CHECK_FIXNUM(idx);
  intmax_t i = XFIXNUM(idx);
  if (STRINGP(array)) {
    if (i < 0 || i >= SCHARS(array)) args_out_of_range(array, idx);
    // In a unibyte string the character index is also the byte index. In a multibyte one
    // characters differ in length, so the index has to be converted to a byte offset first.
    if (!STRING_MULTIBYTE(array)) return make_fixnum(SREF(array, i));
    return make_fixnum(STRING_CHAR(SDATA(array) + string_char_to_byte(array, i)));
  }
  if (BOOL_VECTOR_P(array)) {
    if (i < 0 || i >= bool_vector_size(array)) args_out_of_range(array, idx);
    return truth(bool_vector_bitref(array, i));
  }
  if (CHAR_TABLE_P(array)) {
    // A char-table is indexed by character and has no length to compare with; the check also
    // ensures that the index fits the int it is cast to.
    CHECK_CHARACTER(idx);
    return CHAR_TABLE_REF(array, int(i));
  }
  if (i < 0 || i >= vectorlike_slots(array)) args_out_of_range(array, idx);
  return AREF(array, i);
}

// Store character C at character index I of STRING, resizing its data when
// the new character's internal form is longer or shorter.
static void aset_string(lisp_object string, intmax_t i, int c) {
  // The caller has checked the index, the character and that the string may be written. A unibyte
  // string stays unibyte for codes below 256, even when the code is not ASCII; a larger code
  // converts the whole string.
  if (!STRING_MULTIBYTE(string)) {
    if (c < 256) {
      SDATA(string)[i] = static_cast<unsigned char>(c);
      return;
    }
    // Only ASCII bytes read the same as multibyte text.
    for (intptr_t k = 0; k < SBYTES(string); k++)
      if (SREF(string, k) >= 0x80) args_out_of_range(string, make_fixnum(c));
    // Setting the byte count is the whole conversion: each byte is ASCII here, so bytes and
    // characters are equal in number. Putting U+20AC into "abc" sets it to 3, and the resize below
    // then replaces one byte by three, making 5.
    XSTRING(string)->size_byte = SCHARS(string);
  }
  // The offset is computed after the possible conversion, since it depends on how the string is
  // now stored.
  ptrdiff_t at = string_char_to_byte(string, i);
  unsigned char *p = SDATA(string) + at;
  unsigned char text[MAX_MULTIBYTE_LENGTH];
  int old_len = BYTES_BY_CHAR_HEAD(*p), new_len = CHAR_STRING(c, text);
  // The data may have to move to grow, so the returned address replaces the old one. Equal lengths
  // are overwritten in place.
  if (old_len != new_len) p = resize_string_data(string, at, old_len, new_len);
  std::memcpy(p, text, size_t(new_len));
}

DEFUN("aset", Faset, Saset, 3, 3, 0,
      "Store NEWELT at index IDX of ARRAY (a vector, record, char-table, bool-vector\n"
      "or string) and return NEWELT.")
(lisp_object array, lisp_object idx, lisp_object newelt) {
  CHECK_FIXNUM(idx);
  intmax_t i = XFIXNUM(idx);
  // Closures can be read with aref but are not accepted here, so a function object cannot be
  // altered through this primitive and falls through to the arrayp error.
  if (VECTORP(array) || RECORDP(array)) {
    if (PURE_P(XVECTOR(array))) pure_write_error(array);
    intptr_t size = VECTORP(array) ? ASIZE(array) : PVSIZE(array);
    if (i < 0 || i >= size) args_out_of_range(array, idx);
    ASET(array, i, newelt);
  } else if (BOOL_VECTOR_P(array)) {
    if (i < 0 || i >= bool_vector_size(array)) args_out_of_range(array, idx);
    bool_vector_set(array, i, !NILP(newelt));
  } else if (CHAR_TABLE_P(array)) {
    CHECK_CHARACTER(idx);
    CHAR_TABLE_SET(array, int(i), newelt);
  } else if (STRINGP(array)) {
    // Constant string data is never written: it may be read-only memory.
    // Nor is byte code, which may be running and has been verified as it is.
    intptr_t kind = XSTRING(array)->size_byte;
    // Writability is tested before the index, so a constant string reports the read-only error
    // even for an index out of range.
    if (PURE_P(XSTRING(array)) || kind == STRING_UNIBYTE_STATIC || kind == STRING_UNIBYTE_PINNED)
      pure_write_error(array);
    if (i < 0 || i >= SCHARS(array)) args_out_of_range(array, idx);
    CHECK_CHARACTER(newelt);
    aset_string(array, i, int(XFIXNUM(newelt)));
  } else
    wrong_type_argument(Qarrayp, array);
  return newelt;
}

// --- Bool-vector operations --------------------------------------------------------------------

enum bool_vector_op { bool_vector_exclusive_or, bool_vector_union, bool_vector_intersection, bool_vector_set_difference,
                      bool_vector_subsetp };

// Shared body of the five operations. DEST nil asks for a new vector. The subset test produces no
// vector and ends before DEST is looked at for storing.
static lisp_object bool_vector_binop_driver(lisp_object a, lisp_object b, lisp_object dest, bool_vector_op op) {
  CHECK_BOOL_VECTOR(a);
  CHECK_BOOL_VECTOR(b);
  intptr_t nbits = bool_vector_size(a);
  // The loops below run over the word count of A for each vector, so the lengths must agree before
  // any data is touched.
  if (bool_vector_size(b) != nbits) wrong_length_argument(a, b, dest);
  if (!NILP(dest)) {
    CHECK_BOOL_VECTOR(dest);
    if (bool_vector_size(dest) != nbits) wrong_length_argument(a, b, dest);
  }
  intptr_t nwords = bool_vector_words(nbits);
  const uint64_t *ad = XBOOL_VECTOR(a)->data, *bd = XBOOL_VECTOR(b)->data;
  auto word = [&](intptr_t i) -> uint64_t {
    switch (op) {
      case bool_vector_exclusive_or: return ad[i] ^ bd[i];
      case bool_vector_union: return ad[i] | bd[i];
      case bool_vector_intersection: return ad[i] & bd[i];
      // Stands for the set difference; the subset test has its own loop and does not come here.
      default: return ad[i] & ~bd[i];
    }
  };
  if (op == bool_vector_subsetp) {
    // A is a subset of B when no bit of A is missing from B. With A = 0101 and B = 0111, A & ~B is
    // 0 and the answer is t; with A = 1001 it is 1000 and the first such word ends the loop with
    // nil.
    for (intptr_t i = 0; i < nwords; i++)
      if (ad[i] & ~bd[i]) return Qnil;
    return Qt;
  }
  if (NILP(dest)) {
    dest = make_uninit_bool_vector(nbits);
    uint64_t *dd = XBOOL_VECTOR(dest)->data;
    // No masking of the last word is needed: where the unused bits are zero in both operands, each
    // of these operations gives zero as well.
    for (intptr_t i = 0; i < nwords; i++) dd[i] = word(i);
    return dest;
  }
  // Nil tells the caller that DEST already held the result.
  uint64_t *dd = XBOOL_VECTOR(dest)->data;
  // Skips the words that already match, so an unchanged DEST is not written at all. DEST may be A
  // or B itself, because word i depends on index i alone and is computed before that word is
  // stored.
  intptr_t i = 0;
  while (i < nwords && dd[i] == word(i)) i++;
  if (i == nwords) return Qnil;
  for (; i < nwords; i++) dd[i] = word(i);
  return dest;
}

DEFUN("bool-vector-exclusive-or", Fbool_vector_exclusive_or, Sbool_vector_exclusive_or, 2, 3, 0,
      "Return A xor B element by element, into C when given (nil if C was unchanged).")
(lisp_object a, lisp_object b, lisp_object c) { return bool_vector_binop_driver(a, b, c, bool_vector_exclusive_or); }

DEFUN("bool-vector-union", Fbool_vector_union, Sbool_vector_union, 2, 3, 0,
      "Return A or B element by element, into C when given (nil if C was unchanged).")
(lisp_object a, lisp_object b, lisp_object c) { return bool_vector_binop_driver(a, b, c, bool_vector_union); }

DEFUN("bool-vector-intersection", Fbool_vector_intersection, Sbool_vector_intersection, 2, 3, 0,
      "Return A and B element by element, into C when given (nil if C was unchanged).")
(lisp_object a, lisp_object b, lisp_object c) { return bool_vector_binop_driver(a, b, c, bool_vector_intersection); }

DEFUN("bool-vector-set-difference", Fbool_vector_set_difference, Sbool_vector_set_difference, 2, 3, 0,
      "Return A and not B element by element, into C when given (nil if C was unchanged).")
(lisp_object a, lisp_object b, lisp_object c) {
  return bool_vector_binop_driver(a, b, c, bool_vector_set_difference);
}

DEFUN("bool-vector-subsetp", Fbool_vector_subsetp, Sbool_vector_subsetp, 2, 2, 0,
      "Return t if every true element of A is true in B.")
(lisp_object a, lisp_object b) { return bool_vector_binop_driver(a, b, Qnil, bool_vector_subsetp); }

// The bits of the last word that lie inside a vector of NBITS bits.
static uint64_t last_word_mask(intptr_t nbits) {
  // With 64-bit words, 70 bits leave 6 in the last word and give the mask 111111 in binary. For
  // 128 bits the remainder is 0, which means a full last word; the general formula would give an
  // empty mask there, hence the separate case.
  int used = int(nbits % BITS_PER_BITS_WORD);
  return used ? (uint64_t(1) << used) - 1 : ~uint64_t(0);
}

DEFUN("bool-vector-not", Fbool_vector_not, Sbool_vector_not, 1, 2, 0,
      "Return the complement of A, stored into B when given.")
(lisp_object a, lisp_object b) {
  CHECK_BOOL_VECTOR(a);
  intptr_t nbits = bool_vector_size(a);
  if (NILP(b))
    b = make_uninit_bool_vector(nbits);
  else {
    CHECK_BOOL_VECTOR(b);
    if (bool_vector_size(b) != nbits) wrong_length_argument(a, b, Qnil);
  }
  intptr_t nwords = bool_vector_words(nbits);
  const uint64_t *ad = XBOOL_VECTOR(a)->data;
  uint64_t *bd = XBOOL_VECTOR(b)->data;
  // This inverts the unused bits of the last word too, turning them into ones, which is why the
  // mask has to follow. B may be A itself, as each word is read before it is written.
  for (intptr_t i = 0; i < nwords; i++) bd[i] = ~ad[i];
  if (nwords) bd[nwords - 1] &= last_word_mask(nbits);  // unused bits stay zero
  return b;
}

DEFUN("bool-vector-count-population", Fbool_vector_count_population, Sbool_vector_count_population, 1, 1, 0,
      "Return the number of true elements of A.")
(lisp_object a) {
  CHECK_BOOL_VECTOR(a);
  intmax_t count = 0;
  const uint64_t *ad = XBOOL_VECTOR(a)->data;
  // Counts whole words, which is right as long as the bits beyond the vector's length are zero, a
  // rule that bool-vector-not restores after inverting.
  for (intptr_t i = 0, n = bool_vector_words(bool_vector_size(a)); i < n; i++) count += __builtin_popcountll(ad[i]);
  return make_fixnum(count);
}

DEFUN("bool-vector-count-consecutive", Fbool_vector_count_consecutive, Sbool_vector_count_consecutive, 3, 3, 0,
      "Return the length of the run of elements of A equal to B that starts at index I.")
(lisp_object a, lisp_object b, lisp_object i) {
  CHECK_BOOL_VECTOR(a);
  CHECK_FIXNAT(i);
  intptr_t nbits = bool_vector_size(a), start = XFIXNUM(i);
  // An index equal to the length is allowed and gives a run of 0, so a caller can step from run to
  // run until it reaches the end.
  if (start > nbits) args_out_of_range(a, i);
  if (start == nbits) return make_fixnum(0);
  // Elements equal to B become zero bits, so each run ends at a set bit.
  uint64_t twiddle = NILP(b) ? 0 : ~uint64_t(0);
  const uint64_t *ad = XBOOL_VECTOR(a)->data;
  intptr_t w = start / BITS_PER_BITS_WORD, nwords = bool_vector_words(nbits);
  int offset = int(start % BITS_PER_BITS_WORD);
  // The shift drops the elements before the start and fills in zeros at the top, which look like
  // matching elements. A set bit that remains is thus a true end of the run.
  uint64_t m = (ad[w] ^ twiddle) >> offset;
  intptr_t count;
  if (m)
    count = __builtin_ctzll(m);
  else {
    // No end was found in the first word, so everything from the offset up matches and the search
    // goes on by whole words. The zero test above is also needed because __builtin_ctzll is
    // undefined for 0.
    count = BITS_PER_BITS_WORD - offset;
    for (w++; w < nwords; w++) {
      m = ad[w] ^ twiddle;
      if (m) {
        count += __builtin_ctzll(m);
        break;
      }
      count += BITS_PER_BITS_WORD;
    }
  }
  // Unused bits can look like part of the run, so the count is limited to what is left of the
  // vector. With 5 elements of which the first 3 are true, B nil and start 3, the shifted word is
  // 0, the count becomes 64 - 3 = 61, and the result is 2.
  return make_fixnum(count < nbits - start ? count : nbits - start);
}

// --- Primitives and commands ---------------------------------------------------------------

static lisp_subr *checked_subr(lisp_object subr) {
  CHECK_TYPE(SUBRP(subr), Qsubrp, subr);
  return XSUBR(subr);
}

DEFUN("subr-arity", Fsubr_arity, Ssubr_arity, 1, 1, 0,
      "Return (MIN . MAX) for the primitive SUBR; MAX is many or unevalled\n"
      "for any number of arguments or a special form.")
(lisp_object subr) {
  lisp_subr *s = checked_subr(subr);
  // MANY and UNEVALLED are markers stored in the max_args field, so they must be translated to
  // symbols before the number is taken at face value.
  lisp_object max = s->max_args == MANY ? Qmany : s->max_args == UNEVALLED ? Qunevalled : make_fixnum(s->max_args);
  return Fcons(make_fixnum(s->min_args), max);
}

DEFUN("subr-name", Fsubr_name, Ssubr_name, 1, 1, 0, "Return the name of the primitive SUBR as a new string.")
(lisp_object subr) { return build_string(checked_subr(subr)->symbol_name); }

DEFUN("subr-type", Fsubr_type, Ssubr_type, 1, 1, 0, "Return the type of the native code of SUBR: always nil.")
(lisp_object subr) {
  checked_subr(subr);
  return Qnil;
}

DEFUN("subr-native-lambda-list", Fsubr_native_lambda_list, Ssubr_native_lambda_list, 1, 1, 0,
      "Return the lambda list of a natively compiled SUBR: always t.")
(lisp_object subr) {
  checked_subr(subr);
  return Qt;
}

// Is DOC a documentation reference: a fixnum, a string or (STRING . FIXNUM)?
bool valid_docstring_p(lisp_object doc) {
  return FIXNUMP(doc) || STRINGP(doc) || (CONSP(doc) && STRINGP(XCAR(doc)) && FIXNUMP(XCDR(doc)));
}

// An open closure: exactly 5 slots, with something other than documentation in slot 4.
static bool oclosure_p(lisp_object fun) {
  // Having exactly CLOSURE_INTERACTIVE slots means that the documentation slot is the last one and
  // there is no interactive slot. Slot 4 then holds something other than a docstring, which marks
  // the type.
  if (!CLOSUREP(fun) || PVSIZE(fun) != CLOSURE_INTERACTIVE) return false;
  lisp_object doc = AREF(fun, CLOSURE_DOC_STRING);
  return !NILP(doc) && !valid_docstring_p(doc);
}

DEFUN("interactive-form", Finteractive_form, Sinteractive_form, 1, 1, 0,
      "Return the (interactive SPEC) form of the command CMD, or nil if it has none.")
(lisp_object cmd) {
  if (NILP(indirect_function(cmd))) return Qnil;
  lisp_object fun = cmd;
  // The symbols are followed one at a time instead of by indirect_function because an
  // `interactive-form` property on any symbol along the way takes precedence over the definition.
  while (SYMBOLP(fun)) {
    lisp_object form = Fget(fun, Qinteractive_form);
    if (!NILP(form)) return form;
    fun = XSYMBOL(fun)->function;
  }
  if (SUBRP(fun)) {
    const char *spec = XSUBR(fun)->intspec;
    if (!spec) return Qnil;
    // A primitive's spec is kept as C text. One that starts with a parenthesis is a Lisp
    // expression and is read into an object, the car of what read-from-string returns; any other,
    // such as "r", is used as the string itself.
    if (spec[0] == '(') return list2(Qinteractive, Fcar(call(Qread_from_string, build_string(spec))));
    return list2(Qinteractive, build_string(spec));
  }
  if (CLOSUREP(fun)) {
    if (PVSIZE(fun) > CLOSURE_INTERACTIVE) {
      lisp_object spec = AREF(fun, CLOSURE_INTERACTIVE);
      // The slot holds either the spec itself or a vector of the spec and the modes; command-modes
      // takes element 1 of the same vector.
      return list2(Qinteractive, VECTORP(spec) ? AREF(spec, 0) : spec);
    }
    // The generic function is called only once Lisp code has defined it, so asking about such a
    // closure before then gives nil and not an error.
    if (oclosure_p(fun) && !NILP(Ffboundp(Qoclosure_interactive_form)))
      return call(Qoclosure_interactive_form, fun);
    return Qnil;
  }
  if (CONSP(fun)) {
    // The real definition has to be loaded to learn its spec, after which the question is put
    // again to what was loaded.
    if (EQ(XCAR(fun), Qautoload)) return Finteractive_form(Fautoload_do_load(fun, cmd, Qnil));
    if (EQ(XCAR(fun), Qlambda)) {
      // The body of (lambda ARGS . BODY) starts after two cells, so an argument list is not
      // mistaken for the interactive form.
      lisp_object form = Fassq(Qinteractive, Fcdr(XCDR(fun)));
      // (interactive SPEC . MODES) gives only its spec.
      if (CONSP(form) && CONSP(XCDR(form)) && !NILP(XCDR(XCDR(form))))
        return list2(Qinteractive, XCAR(XCDR(form)));
      return form;
    }
  }
  return Qnil;
}

DEFUN("command-modes", Fcommand_modes, Scommand_modes, 1, 1, 0,
      "Return the modes COMMAND is meant for, or nil.")
(lisp_object command) {
  if (NILP(indirect_function(command))) return Qnil;
  lisp_object fun = command;
  // Walks the symbols like interactive-form does, so a `command-modes` property on an alias wins
  // over the modes in the definition.
  while (SYMBOLP(fun)) {
    lisp_object modes = Fget(fun, Qcommand_modes);
    if (!NILP(modes)) return modes;
    fun = XSYMBOL(fun)->function;
  }
  if (SUBRP(fun)) return XSUBR(fun)->command_modes;
  if (CLOSUREP(fun)) {
    if (PVSIZE(fun) > CLOSURE_INTERACTIVE && VECTORP(AREF(fun, CLOSURE_INTERACTIVE)))
      return AREF(AREF(fun, CLOSURE_INTERACTIVE), 1);
    return Qnil;
  }
  if (CONSP(fun)) {
    if (EQ(XCAR(fun), Qautoload)) {
      // Element 3 of (autoload FILE DOC INTERACTIVE TYPE) is the interactive field. A list there
      // names the modes, while a plain t says no more than that it is a command. The file is not
      // loaded for this.
      lisp_object modes = Fnth(make_fixnum(3), fun);
      return CONSP(modes) ? modes : Qnil;
    }
    if (EQ(XCAR(fun), Qlambda)) {
      lisp_object form = Fassq(Qinteractive, Fcdr(XCDR(fun)));
      // In (interactive SPEC . MODES) the modes are what follows the first two cells; a form
      // without a spec has none.
      return CONSP(form) && CONSP(XCDR(form)) ? XCDR(XCDR(form)) : Qnil;
    }
  }
  return Qnil;
}

DEFUN("byteorder", Fbyteorder, Sbyteorder, 0, 0, 0,
      "Return the byte order of the machine: ?B for big-endian, ?l for little-endian.")
() {
  return make_fixnum(__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 'B' : 'l');
}

DEFUN("number-to-string", Fnumber_to_string, Snumber_to_string, 1, 1, 0,
      "Return NUMBER, an integer or a float, written in decimal as a string.")
(lisp_object number) {
  char buf[FLOAT_TO_STRING_BUFSIZE];
  if (FLOATP(number)) {
    int len = float_to_string(buf, XFLOAT_DATA(number));
    return make_unibyte_string(buf, len);
  }
  if (BIGNUMP(number)) return bignum_to_string(number, 10);
  // Whatever is neither float nor bignum has to be a fixnum, so this check is what refuses
  // arguments that are not numbers.
  CHECK_FIXNUM(number);
  // The digits are written backwards from the end of the buffer, so the text starts at the
  // returned pointer and its length is the distance to the buffer's end.
  char *start = fixnum_to_string(XFIXNUM(number), buf, buf + sizeof buf);
  return make_unibyte_string(start, buf + sizeof buf - start);
}

DEFUN("string-to-number", Fstring_to_number, Sstring_to_number, 1, 2, 0,
      "Return the number written at the start of STRING, or 0 if there is none.\n"
      "Leading spaces and tabs, and anything after the number, are ignored.\n"
      "BASE, from 2 to 16 (default 10), is the radix; with a BASE other than 10\n"
      "only an integer is read.")
(lisp_object string, lisp_object base) {
  CHECK_STRING(string);
  int b = 10;
  if (!NILP(base)) {
    CHECK_FIXNUM(base);
    if (!(XFIXNUM(base) >= 2 && XFIXNUM(base) <= 16)) xsignal1(Qargs_out_of_range, base);
    b = int(XFIXNUM(base));
  }
  const char *p = SSDATA(string);
  while (*p == ' ' || *p == '\t') p++;
  lisp_object val = string_to_number(p, b, nullptr);
  // No number at the start is not an error: "abc" gives 0, just as "0" does, while "  12abc" gives
  // 12.
  return NILP(val) ? make_fixnum(0) : val;
}

// Runs at start-up and must come before code that signals or returns these symbols. Each variable
// is linked to its native cell before that cell gets its value.
void syms_of_data() {
  DEFSYM(Qwrong_type_argument, "wrong-type-argument");
  DEFSYM(Qargs_out_of_range, "args-out-of-range");
  DEFSYM(Qsetting_constant, "setting-constant");
  DEFSYM(Qtrapping_constant, "trapping-constant");
  DEFSYM(Qvoid_variable, "void-variable");
  DEFSYM(Qvoid_function, "void-function");
  DEFSYM(Qinvalid_function, "invalid-function");
  DEFSYM(Qwrong_number_of_arguments, "wrong-number-of-arguments");
  DEFSYM(Qcyclic_function_indirection, "cyclic-function-indirection");
  DEFSYM(Qoverflow_error, "overflow-error");
  DEFSYM(Qconsp, "consp");
  DEFSYM(Qlistp, "listp");
  DEFSYM(Qstringp, "stringp");
  DEFSYM(Qsymbolp, "symbolp");
  DEFSYM(Qfixnump, "fixnump");
  DEFSYM(Qwholenump, "wholenump");
  DEFSYM(Qintegerp, "integerp");
  DEFSYM(Qnumberp, "numberp");
  DEFSYM(Qvectorp, "vectorp");
  DEFSYM(Qcharacterp, "characterp");
  DEFSYM(Qmarkerp, "markerp");
  DEFSYM(Qbool_vector_p, "bool-vector-p");
  DEFSYM(Qchar_table_p, "char-table-p");
  DEFSYM(Qbufferp, "bufferp");
  DEFSYM(Qhash_table_p, "hash-table-p");
  DEFSYM(Qsymbol_with_pos_p, "symbol-with-pos-p");
  DEFSYM(Qfixnum_or_symbol_with_pos_p, "fixnum-or-symbol-with-pos-p");
  DEFSYM(Qwatchers, "watchers");
  DEFSYM(Qset, "set");
  DEFSYM(Qlet, "let");
  DEFSYM(Qunlet, "unlet");
  DEFSYM(Qmakunbound, "makunbound");
  DEFSYM(Qset_default, "set-default");
  DEFSYM(Qchoice, "choice");
  DEFSYM(Qrange, "range");
  DEFSYM(Qclosure, "closure");
  DEFSYM(Qkeymap, "keymap");
  DEFSYM(Qdefun, "defun");
  DEFSYM(Qcurrent_load_list, "current-load-list");
  DEFSYM(Qpurify_flag, "purify-flag");
  DEFSYM(Qfunction_history, "function-history");
  DEFSYM(Qdefalias_fset_function, "defalias-fset-function");
  DEFSYM(Qfunction_documentation, "function-documentation");

  // Type names.
  DEFSYM(Qfixnum, "fixnum");
  DEFSYM(Qnull, "null");
  DEFSYM(Qboolean, "boolean");
  DEFSYM(Qsymbol, "symbol");
  DEFSYM(Qstring, "string");
  DEFSYM(Qcons, "cons");
  DEFSYM(Qfloat, "float");
  DEFSYM(Qvector, "vector");
  DEFSYM(Qbignum, "bignum");
  DEFSYM(Qmarker, "marker");
  DEFSYM(Qoverlay, "overlay");
  DEFSYM(Qfinalizer, "finalizer");
  DEFSYM(Qsymbol_with_pos, "symbol-with-pos");
  DEFSYM(Quser_ptr, "user-ptr");
  DEFSYM(Qprocess, "process");
  DEFSYM(Qframe, "frame");
  DEFSYM(Qwindow, "window");
  DEFSYM(Qbool_vector, "bool-vector");
  DEFSYM(Qbuffer, "buffer");
  DEFSYM(Qhash_table, "hash-table");
  DEFSYM(Qobarray, "obarray");
  DEFSYM(Qterminal, "terminal");
  DEFSYM(Qwindow_configuration, "window-configuration");
  DEFSYM(Qspecial_form, "special-form");
  DEFSYM(Qprimitive_function, "primitive-function");
  DEFSYM(Qxwidget, "xwidget");
  DEFSYM(Qxwidget_view, "xwidget-view");
  DEFSYM(Qthread, "thread");
  DEFSYM(Qmutex, "mutex");
  DEFSYM(Qcondition_variable, "condition-variable");
  DEFSYM(Qmodule_function, "module-function");
  DEFSYM(Qnative_comp_unit, "native-comp-unit");
  DEFSYM(Qtreesit_parser, "treesit-parser");
  DEFSYM(Qtreesit_node, "treesit-node");
  DEFSYM(Qtreesit_compiled_query, "treesit-compiled-query");
  DEFSYM(Qsqlite, "sqlite");
  DEFSYM(Qinterpreted_function, "interpreted-function");
  DEFSYM(Qbyte_code_function, "byte-code-function");
  DEFSYM(Qchar_table, "char-table");
  DEFSYM(Qsub_char_table, "sub-char-table");
  DEFSYM(Qfont_spec, "font-spec");
  DEFSYM(Qfont_entity, "font-entity");
  DEFSYM(Qfont_object, "font-object");
  DEFSYM(Qinteger, "integer");
  DEFSYM(Qsubr, "subr");
  // Predicates and markers of the other primitives.
  DEFSYM(Qarrayp, "arrayp");
  DEFSYM(Qsubrp, "subrp");
  DEFSYM(Qsequencep, "sequencep");
  DEFSYM(Qwrong_length_argument, "wrong-length-argument");
  DEFSYM(Qmany, "many");
  DEFSYM(Qunevalled, "unevalled");
  DEFSYM(Qinteractive, "interactive");
  DEFSYM(Qinteractive_form, "interactive-form");
  DEFSYM(Qcommand_modes, "command-modes");
  DEFSYM(Qautoload, "autoload");
  DEFSYM(Qread_from_string, "read-from-string");
  DEFSYM(Qoclosure_interactive_form, "oclosure-interactive-form");
  DEFSYM(Qmost_positive_fixnum, "most-positive-fixnum");
  DEFSYM(Qmost_negative_fixnum, "most-negative-fixnum");

  DEFVAR_LISP("most-positive-fixnum", Vmost_positive_fixnum,
              "The largest integer that is a fixnum: 2^61 - 1.");
  Vmost_positive_fixnum = make_fixnum(MOST_POSITIVE_FIXNUM);
  // The value is stored through the native variable first and the symbol is then marked constant,
  // so that a later set from Lisp signals setting-constant. XSYMBOL needs the symbol, hence the
  // DEFSYM above.
  set_sym_trapped_write(XSYMBOL(Qmost_positive_fixnum), SYMBOL_NOWRITE);
  DEFVAR_LISP("most-negative-fixnum", Vmost_negative_fixnum,
              "The smallest integer that is a fixnum: -2^61.");
  Vmost_negative_fixnum = make_fixnum(MOST_NEGATIVE_FIXNUM);
  set_sym_trapped_write(XSYMBOL(Qmost_negative_fixnum), SYMBOL_NOWRITE);

  DEFVAR_BOOL("symbols-with-pos-enabled", symbols_with_pos_enabled,
              "Non-nil when \"symbols with position\" can be used as symbols.");
  // Starts off, so a symbol with position is not taken for an ordinary symbol until Lisp code
  // turns this on.
  symbols_with_pos_enabled = false;

}
