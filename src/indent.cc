// Columns and indentation.  For now this holds only the display settings of
// the current buffer that width computations read.

#include "indent.h"

#include "buffer.h"
#include "chartab.h"
#include "data.h"

static bool display_table_p(lisp_object obj) {
  return CHAR_TABLE_P(obj) && EQ(XCHAR_TABLE(obj)->purpose, Qdisplay_table) &&
         CHAR_TABLE_EXTRA_SLOTS(XCHAR_TABLE(obj)) == 6;
}

lisp_object buffer_display_table() {
  if (!current_buffer) return Qnil;
  lisp_object own = BVAR(current_buffer, display_table);
  if (!NILP(own) && display_table_p(own)) return own;
  // The display code defines the variable; until it is bound there is none.
  lisp_symbol *s = XSYMBOL(Qstandard_display_table);
  lisp_object standard = sym_redirect(s) == SYMBOL_PLAINVAL ? s->val.value : find_symbol_value(Qstandard_display_table);
  return !NILP(standard) && display_table_p(standard) ? standard : Qnil;
}

lisp_object disp_char_vector(lisp_object dp, int c) { return CHAR_TABLE_REF(dp, c); }

int sane_tab_width() {
  lisp_object w = current_buffer ? BVAR(current_buffer, tab_width) : Qnil;
  return RANGED_FIXNUMP(1, w, 1000) ? int(XFIXNUM(w)) : 8;
}

void syms_of_indent() {
  DEFSYM(Qdisplay_table, "display-table");
  DEFSYM(Qstandard_display_table, "standard-display-table");
}
