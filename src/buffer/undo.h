// Recording changes of the current buffer on its undo list, and the
// collector's trimming of long lists.
#pragma once

#include "object.h"

struct buffer;

// Point and the current buffer before the running command (set by the
// command loop) or as the last `undo-boundary' left them.
extern intptr_t point_before_last_command_or_undo;
extern buffer *buffer_before_last_command_or_undo;

// Each records in the current buffer and does nothing when its list is t.
// Insertion of LENGTH characters at BEG; extends an insertion entry that ends at BEG.
void record_insert(intptr_t beg, intptr_t length);
// Deletion of STRING (the text that was at BEG); with RECORD_MARKERS the
// markers inside it get adjustment entries first.  Call before deleting.
void record_delete(intptr_t beg, lisp_object string, bool record_markers);
// In-place change of LENGTH characters at BEG, before it is made.
void record_change(intptr_t beg, intptr_t length);
// (t . TIME): the first change since the buffer was read or saved.
void record_first_change();
// PROPERTY had VALUE on BEG..BEG+LENGTH of BUFFER, which is current.
void record_property_change(intptr_t beg, intptr_t length, lisp_object property, lisp_object value,
                            lisp_object buffer);
// Trim B's list to `undo-limit' and `undo-strong-limit'; may call
// `undo-outer-limit-function' and signal what it signals.
void truncate_undo_list(buffer *b);

lisp_object Fundo_boundary();
void syms_of_undo();
