// The reader, obarrays, interning and the registration of built-ins.

#include "lread.h"

#include "alloc.h"

void init_obarray_once() {
  for (int i = 0; i < NUM_BUILTIN_SYMBOLS; i++) {
    lisp_object sym = builtin_lisp_symbol(i);
    init_symbol(sym, make_pure_c_string(defsym_name[i], std::strlen(defsym_name[i])));
  }
  XBARE_SYMBOL(Qnil)->val.value = Qnil;
  XBARE_SYMBOL(Qt)->val.value = Qt;
}

static lisp_symbol *builtin_named(const char *name) {
  for (int i = 0; i < NUM_BUILTIN_SYMBOLS; i++)
    if (std::strcmp(defsym_name[i], name) == 0) return XBARE_SYMBOL(builtin_lisp_symbol(i));
  return nullptr;
}

void defsubr(lisp_subr *sname) {
  sname->header.size |= PSEUDOVECTOR_FLAG;
  if (lisp_symbol *s = builtin_named(sname->symbol_name)) s->function = make_lisp_ptr(sname, Lisp_Vectorlike);
}
static void defvar(const lisp_fwd *fwd, const char *name) {
  if (lisp_symbol *s = builtin_named(name)) {
    set_sym_redirect(s, SYMBOL_FORWARDED);
    set_sym_declared_special(s, true);
    s->val.fwd = fwd;
  }
}
void defvar_int(const lisp_fwd *fwd, const char *name) { defvar(fwd, name); }
void defvar_bool(const lisp_fwd *fwd, const char *name) { defvar(fwd, name); }
void defvar_lisp(const lisp_fwd *fwd, const char *name) {
  staticpro(fwd->u.objvar);
  defvar(fwd, name);
}
void defvar_lisp_nopro(const lisp_fwd *fwd, const char *name) { defvar(fwd, name); }
void defvar_kboard(const lisp_fwd *fwd, const char *name) { defvar(fwd, name); }

void syms_of_lread() {}
