// The minibuffer: the buffers of each depth, the state each active depth
// saves, the batch and interactive readers, and the queries frames and
// windows make of them.
#pragma once

#include "object.h"

extern lisp_object Vminibuffer_list;  // element N is the minibuffer of depth N
extern intmax_t minibuf_level;        // active minibuffers
extern lisp_object minibuf_prompt;    // the innermost prompt, nil when none
extern intptr_t minibuf_prompt_width; // column reached after the prompt
extern lisp_object last_minibuf_string;

// The minibuffer buffer of DEPTH, made (" *Minibuf-N*") or emptied of
// overlays and reset for reuse; records the command-loop level of DEPTH.
lisp_object get_minibuffer(intmax_t depth);
// The element of the minibuffer list at DEPTH, nil when the list is shorter.
lisp_object nth_minibuffer(intmax_t depth);
// BUFFER is the element of the minibuffer list at DEPTH.
bool is_minibuffer(intmax_t depth, lisp_object buffer);
// The depth 1..minibuf_level at which BUFFER (nil: current) is active, 0 when none.
intmax_t this_minibuffer_depth(lisp_object buffer);
// BUFFER is an active minibuffer (never the one of depth 0).
bool live_minibuffer_p(lisp_object buffer);
// Put BUFFER in the mode of DEPTH: `minibuffer-mode' above 0, else inactive.
void set_minibuffer_mode(lisp_object buffer, intmax_t depth);
// At every start: the depth-0 minibuffer, made if need be, in its inactive mode.
void set_initial_minibuffer_mode();
// Make NEW_FRAME's mini-window the one in use, moving the active
// minibuffers onto it where `minibuffer-follows-selected-frame' (or the
// deletion of OLD_FRAME, or its being the initial frame) asks.
void move_minibuffers_onto_frame(lisp_object old_frame, lisp_object new_frame, bool for_deletion);
// Move SOURCE's stack of minibuffers into DEST's, deepest shown; SOURCE
// is left showing the depth-0 minibuffer.  May call Lisp.
void zip_minibuffer_stacks(lisp_object dest, lisp_object source);
// One expression read from STRING (DEFAULT, or its first string, when
// STRING is empty); text after it other than blanks signals invalid-read-syntax.
lisp_object string_to_object(lisp_object string, lisp_object defalt);
// Give standard input back the modes a hidden batch read switched off;
// nothing when none is under way.  For the shut-down path.
void restore_minibuf_hidden_echo();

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
