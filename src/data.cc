// Primitive data operations: type predicates and accessors, and the
// machinery of variables.

#include "data.h"

#include "alloc.h"

// Raises the common argument errors and gives variables their reads, writes and watcher calls.
// Reads and writes first follow aliases to a base symbol, then work on its value cell or on the C
// variable it forwards to; other kinds of variable abort. A write to a watched variable runs the
// watchers before the value is stored, and syms_of_data defines symbols these paths use.
void wrong_type_argument(lisp_object predicate, lisp_object value) {
  xsignal2(Qwrong_type_argument, predicate, value);
}
void args_out_of_range(lisp_object a1, lisp_object a2) { xsignal2(Qargs_out_of_range, a1, a2); }
void args_out_of_range_3(lisp_object a1, lisp_object a2, lisp_object a3) {
  xsignal3(Qargs_out_of_range, a1, a2, a3);
}

// ---- Temporary: replaced by the variable machinery ------------------------
// Plain and forwarded (int, bool, obj) variables only, so that dynamic
// binding and its watchers work before the full machinery lands; localized,
// per-buffer and per-keyboard variables cannot exist yet and abort here.
#include "eval.h"

namespace {

// Follows the alias chain to the symbol that holds the value. The chain must have no cycle, as the
// loop ends only at a symbol that is not an alias.
lisp_symbol *temp_base_variable(lisp_object symbol) {
  CHECK_SYMBOL(symbol);
  lisp_symbol *s = XSYMBOL(symbol);
  while (sym_redirect(s) == SYMBOL_VARALIAS) s = s->val.alias;
  return s;
}

[[noreturn]] void temp_unsupported() {
  rerid_abort(__FILE__, __LINE__, "localized, per-buffer or per-keyboard variable before the variable machinery");
}

lisp_object temp_forwarded_value(const lisp_fwd *fwd) {
  switch (fwd->kind) {
    case FWD_INT: return make_fixnum(*fwd->u.intvar);
    case FWD_BOOL: return *fwd->u.boolvar ? Qt : Qnil;
    case FWD_OBJ: return *fwd->u.objvar;
    default: temp_unsupported();
  }
}

void temp_store_forwarded(const lisp_fwd *fwd, lisp_object value) {
  switch (fwd->kind) {
    case FWD_INT:
      // The check comes before the store, so a value that is not a fixnum never reaches the C
      // integer.
      CHECK_TYPE(FIXNUMP(value), Qintegerp, value);
      *fwd->u.intvar = XFIXNUM(value);
      break;
    // Only truth survives here: storing 5 sets the flag, and a later read gives t, not 5.
    case FWD_BOOL: *fwd->u.boolvar = !NILP(value); break;
    case FWD_OBJ: *fwd->u.objvar = value; break;
    default: temp_unsupported();
  }
}

void temp_restore_watched(lisp_object symbol) { set_sym_trapped_write(XSYMBOL(symbol), SYMBOL_TRAPPED_WRITE); }

}  // namespace

lisp_object find_symbol_value(lisp_object symbol) {
  lisp_symbol *s = temp_base_variable(symbol);
  switch (sym_redirect(s)) {
    case SYMBOL_PLAINVAL: return s->val.value;
    case SYMBOL_FORWARDED: return temp_forwarded_value(s->val.fwd);
    default: temp_unsupported();
  }
}

// Plain and forwarded variables have one value for all buffers, so the default is the current
// value.
lisp_object default_value(lisp_object symbol) { return find_symbol_value(symbol); }

void set_internal(lisp_object symbol, lisp_object newval, lisp_object where, bind_flag bindflag) {
  CHECK_SYMBOL(symbol);
  lisp_symbol *given = XSYMBOL(symbol);
  // The write mode is taken from the symbol as given, before aliases are followed.
  switch (sym_trapped_write(given)) {
    case SYMBOL_UNTRAPPED_WRITE: break;
    case SYMBOL_NOWRITE:
      // A constant whose name starts with a colon may be set to the value it already has; any
      // other write to a constant signals.
      if (SREF(given->name, 0) == ':' && EQ(newval, find_symbol_value(symbol))) return;
      xsignal1(Qsetting_constant, symbol);
    case SYMBOL_TRAPPED_WRITE:
      if (bindflag != SET_INTERNAL_THREAD_SWITCH) {
        // The binding flag is tested first, so a let that leaves the variable void is reported as
        // let, not makunbound.
        lisp_object op = bindflag == SET_INTERNAL_BIND     ? Qlet
                         : bindflag == SET_INTERNAL_UNBIND ? Qunlet
                         : BASE_EQ(newval, Qunbound)       ? Qmakunbound
                                                           : Qset;
        notify_variable_watchers(symbol, BASE_EQ(newval, Qunbound) ? Qnil : newval, op, where);
      }
      break;
    default: rerid_abort(__FILE__, __LINE__, "impossible trapped_write");
  }
  // Resolved after the watchers have run, so the store sees any change they made, and NEWVAL
  // replaces a value they set on the same variable.
  lisp_symbol *s = temp_base_variable(symbol);
  switch (sym_redirect(s)) {
    case SYMBOL_PLAINVAL: s->val.value = newval; break;
    case SYMBOL_FORWARDED:
      // A C variable cannot hold the void marker, so the symbol drops its forwarding; later writes
      // go to its own cell and leave the C variable alone.
      if (BASE_EQ(newval, Qunbound)) {
        set_sym_redirect(s, SYMBOL_PLAINVAL);
        s->val.value = Qunbound;
      } else
        temp_store_forwarded(s->val.fwd, newval);
      break;
    default: temp_unsupported();
  }
}

void set_default_internal(lisp_object symbol, lisp_object value, bind_flag bindflag, kboard *) {
  set_internal(symbol, value, Qnil, bindflag);
}

void notify_variable_watchers(lisp_object symbol, lisp_object newval, lisp_object operation, lisp_object where) {
  lisp_object base = make_lisp_symbol(temp_base_variable(symbol));
  ptrdiff_t depth = specpdl_depth();
  // Recorded before the flag is cleared, so trapping comes back even if a watcher exits by a
  // signal.
  record_unwind_protect(temp_restore_watched, base);
  set_sym_trapped_write(XSYMBOL(base), SYMBOL_UNTRAPPED_WRITE);  // a watcher may set it again
  if (EQ(operation, Qset_default)) operation = Qset;
  lisp_object watchers = Qnil;
  // Steps over key and value pairs: with (a 1 watchers (f g)), the second step finds (f g), and f
  // then g are called.
  for (lisp_object tail = XSYMBOL(base)->plist; CONSP(tail) && CONSP(XCDR(tail)); tail = XCDR(XCDR(tail)))
    if (EQ(XCAR(tail), Qwatchers)) watchers = XCAR(XCDR(tail));
  for (; CONSP(watchers); watchers = XCDR(watchers)) {
    lisp_object args[] = {XCAR(watchers), base, newval, operation, where};
    Ffuncall(5, args);
  }
  unbind_to(depth, Qnil);
}

lisp_object Flocal_variable_p(lisp_object variable, lisp_object) {
  lisp_symbol *s = temp_base_variable(variable);
  if (sym_redirect(s) == SYMBOL_LOCALIZED || (sym_redirect(s) == SYMBOL_FORWARDED && s->val.fwd->kind == FWD_BUFFER_OBJ))
    temp_unsupported();
  return Qnil;
}

lisp_object buffer_local_value(lisp_object, lisp_object) { temp_unsupported(); }

kboard *kboard_for_bindings() { temp_unsupported(); }
// ---- End of temporary block ------------------------------------------------

void syms_of_data() {
  // The first two are the error conditions signalled above; the rest name predicates, such as the
  // Qintegerp passed when an integer store is refused.
  DEFSYM(Qwrong_type_argument, "wrong-type-argument");
  DEFSYM(Qargs_out_of_range, "args-out-of-range");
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

  DEFVAR_BOOL("symbols-with-pos-enabled", symbols_with_pos_enabled,
              "Non-nil when \"symbols with position\" can be used as symbols.");
  symbols_with_pos_enabled = false;
}
