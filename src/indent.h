// Columns and indentation: the display settings of the current buffer that
// every column count reads (its display table and its tab width).
#pragma once

#include "object.h"

// The current buffer's display table: its `buffer-display-table', else
// `standard-display-table', whichever first is a display table (a char-table
// of subtype `display-table' with 6 extra slots); nil when neither is.
lisp_object buffer_display_table();
// The entry of display table DP for character C.
lisp_object disp_char_vector(lisp_object dp, int c);
// The current buffer's `tab-width' when it is a fixnum in 1..1000, else 8.
int sane_tab_width();

void syms_of_indent();
