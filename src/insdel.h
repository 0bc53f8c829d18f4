// Buffer text changes: moving and growing the gap, the modification
// counters, inserting native text at point and deleting a range.  All of it
// works on the current buffer's text.
#pragma once

#include "object.h"

struct buffer;

// Advance the modification counter *COUNTER for a change of LEN characters:
// by the bit length of LEN, and by 1 for LEN 0.
void modiff_incr(intptr_t *counter, intptr_t len);

// Move the gap to CHARPOS/BYTEPOS (a matching pair).  A quit request stops
// the move part-way, at a character boundary, and then signals quit.
void move_gap_both(intptr_t charpos, intptr_t bytepos);
// Towards the start; with NEWGAP the unchanged bounds are left alone.
void gap_left(intptr_t charpos, intptr_t bytepos, bool newgap);
void gap_right(intptr_t charpos, intptr_t bytepos);
// Make the gap at least NBYTES_ADDED bytes larger (nothing for a negative
// count); signals "Maximum buffer size exceeded" before changing anything.
void make_gap(intptr_t nbytes_added);
// make_gap on B, which need not be current; no buffer switch protocol runs.
void make_gap_1(buffer *b, intptr_t nbytes_added);
[[noreturn]] void buffer_overflow();

// Insert NBYTES bytes of STRING (NCHARS characters, in the buffer's form)
// at point and leave point after them.  The change hooks are not run.
void insert_1_both(const char *string, intptr_t nchars, intptr_t nbytes, bool inherit, bool prepare,
                   bool before_markers);
// Delete FROM..TO (both pairs given, within the text), without the change
// hooks.  With RET_STRING the deleted text is returned as a string, else nil.
lisp_object del_range_2(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte, bool ret_string);

void syms_of_insdel();
