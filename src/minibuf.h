// Minibuffers, at their least: the list of minibuffer buffers by depth and
// the queries frames and windows make of it.  Reading from the minibuffer
// comes with the minibuffer module proper.
#pragma once

#include "object.h"

extern lisp_object Vminibuffer_list;  // element N is the minibuffer of depth N
extern intmax_t minibuf_level;        // active minibuffers

// The minibuffer buffer of DEPTH, made (" *Minibuf-N*") or reset for reuse.
lisp_object get_minibuffer(intmax_t depth);
// BUFFER is the element of the minibuffer list at DEPTH.
bool is_minibuffer(intmax_t depth, lisp_object buffer);
// The depth 1..minibuf_level at which BUFFER is active, 0 when none.
intmax_t this_minibuffer_depth(lisp_object buffer);
// Make NEW_FRAME's mini-window the one in use (no minibuffer is active yet).
void move_minibuffers_onto_frame(lisp_object old_frame, lisp_object new_frame, bool for_deletion);

// Signal inhibited-interaction when `inhibit-interaction' is non-nil.
void barf_if_interaction_inhibited();
// --- Completion ---
// Does STRING match every regexp of the list REGEXPS (case folded by the
// current buffer's canonicalize table when IGNORE_CASE)?  Signals
// wrong-type-argument stringp for a non-string, "Stack overflow in regexp
// matcher" when the matcher runs out of room.
bool match_regexps(lisp_object string, lisp_object regexps, bool ignore_case);
// The first element of LIST named KEY (see `assoc-string'), or nil; quits.
lisp_object assoc_string(lisp_object key, lisp_object list, bool case_fold);

void init_minibuf_once();
void syms_of_minibuf();
