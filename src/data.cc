// Primitive data operations: type predicates and accessors, and the
// machinery of variables.

#include "data.h"

#include "alloc.h"

void wrong_type_argument(lisp_object predicate, lisp_object value) {
  xsignal2(Qwrong_type_argument, predicate, value);
}
void args_out_of_range(lisp_object a1, lisp_object a2) { xsignal2(Qargs_out_of_range, a1, a2); }
void args_out_of_range_3(lisp_object a1, lisp_object a2, lisp_object a3) {
  xsignal3(Qargs_out_of_range, a1, a2, a3);
}

void syms_of_data() {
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
