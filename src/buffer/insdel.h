// Buffer text changes: moving and growing the gap, the modification
// counters, the calls of the change protocol, insertion at point and
// deletion.  All of it works on the current buffer's text.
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
// The current buffer's unchanged bounds shrink to leave START..END out (a
// change there, or gap motion across it).
void compute_unchanged(intptr_t start, intptr_t end);
// For tests: a quit is requested after STEPS more copy steps of gap motion (0: never).
void gap_motion_inject_quit(int steps);

// --- The change protocol ---------------------------------------------------------------
// The before-change step for a change of START..END of the current buffer:
// read-only checks (signals buffer-read-only or text-read-only), undo
// notice, file lock, region saving, change hooks (whose errors propagate);
// *PRESERVE (when given) is a position that hooks may move.
void prepare_to_modify_buffer(intptr_t start, intptr_t end, intptr_t *preserve);
// prepare_to_modify_buffer leaving the region caches alone.
void prepare_to_modify_buffer_1(intptr_t start, intptr_t end, intptr_t *preserve);
// Tell B's region caches (its base buffer's) that START..END changes.
void invalidate_buffer_caches(buffer *b, intptr_t start, intptr_t end);
// The after-change step for CHARPOS where LENDEL characters went and LENINS
// came: after-change functions, overlay and property hooks, or a combined entry.
void signal_after_change(intptr_t charpos, intptr_t lendel, intptr_t lenins);
// Before characters of START..END are changed in place (same length): the
// before-change step, unchanged bounds, first-change undo entry, counters.
// The caller runs signal_after_change when done.
void modify_text(intptr_t start, intptr_t end);

// --- Insertion at point of the current buffer; point ends after the text ----------------
// Insert NBYTES bytes of STRING (NCHARS characters, in the buffer's form);
// PREPARE runs the before-change step; the after-change step is the caller's.
void insert_1_both(const char *string, intptr_t nchars, intptr_t nbytes, bool inherit, bool prepare,
                   bool before_markers);
// NBYTES bytes in the buffer's form with the full change protocol; nothing
// for NBYTES <= 0.  The variants inherit sticky properties and/or move every
// marker at point after the text.
void insert(const char *string, intptr_t nbytes);
void insert_and_inherit(const char *string, intptr_t nbytes);
void insert_before_markers(const char *string, intptr_t nbytes);
void insert_before_markers_and_inherit(const char *string, intptr_t nbytes);
void insert_string(const char *s);  // a NUL-terminated string, as insert
// The bytes of character C in the current buffer's form (its internal form in
// a multibyte buffer, else its byte) written to STR; returns their count.
int char_to_buffer_form(int c, unsigned char *str);
void insert_char(int c);  // C in the buffer's form, as insert
// LENGTH characters (LENGTH_BYTE bytes) of STRING from POS/POS_BYTE, converted
// to the buffer's form, with the full protocol; nothing for an empty string.
// The text keeps the string's properties; with INHERIT its neighbours' sticky
// properties fill in where it has none.
void insert_from_string(lisp_object string, intptr_t pos, intptr_t pos_byte, intptr_t length, intptr_t length_byte,
                        bool inherit);
void insert_from_string_before_markers(lisp_object string, intptr_t pos, intptr_t pos_byte, intptr_t length,
                                       intptr_t length_byte, bool inherit);
// NCHARS characters of SOURCE (the current buffer too) from FROM with their
// properties, converted to this buffer's form; full protocol, whose
// after-change step runs even for NCHARS 0.
void insert_from_buffer(buffer *source, intptr_t from, intptr_t nchars, bool inherit);
// NBYTES bytes (NCHARS characters) already written at the gap start, or with
// TEXT_AT_GAP_TAIL at its end, become text at the gap: counts, markers and
// point follow; no change hooks.
void insert_from_gap(intptr_t nchars, intptr_t nbytes, bool text_at_gap_tail, bool before_markers);
// insert_from_gap's counts only: the gap, Z, ZV and GPT, not markers or point.
void insert_from_gap_1(intptr_t nchars, intptr_t nbytes, bool text_at_gap_tail);
// The bytes FROM_BYTE..TO_BYTE, already counted as text of TO - FROM characters
// but with nothing else done for them, are really NEWLEN characters: recount
// them and do the bookkeeping of their insertion (markers, point, counters).
void adjust_after_insert(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte, intptr_t newlen);

// --- Deletion from the current buffer ----------------------------------------------------------
// Delete FROM..TO (both pairs given, within the text) without the change
// steps.  With RET_STRING the deleted text is returned as a string, else nil.
lisp_object del_range_2(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte, bool ret_string);
// FROM..TO clipped to the accessible portion, with the after-change step and
// (PREPARE) the before-change step; the deleted text with RET_STRING, else
// nil; nil and no change for an empty range.
lisp_object del_range_1(intptr_t from, intptr_t to, bool prepare, bool ret_string);
void del_range(intptr_t from, intptr_t to);  // del_range_1 with PREPARE, no text
// A range given as both pairs (each clipped separately), or in bytes (on
// character boundaries, always with the before-change step).
void del_range_both(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte, bool prepare);
void del_range_byte(intptr_t from_byte, intptr_t to_byte);
// del_range catching every signal and throw: true when one interrupted it.
bool safe_del_range(intptr_t from, intptr_t to);
// Replace FROM..TO (clipped after the before-change step, which PREPARE runs)
// by NEW_TEXT with its properties, as one change for undo, point and markers:
// with MARKERS markers inside go to FROM, else only byte positions follow
// (for callers that keep character counts).  ADJUST_MATCH_DATA shifts the
// match data; INHIBIT_MOD_HOOKS skips the after-change step.  Nothing for an
// empty range and empty text.
void replace_range(intptr_t from, intptr_t to, lisp_object new_text, bool prepare, bool inherit, bool markers,
                   bool adjust_match_data, bool inhibit_mod_hooks);
// FROM..TO replaced by INSBYTES bytes (INSCHARS characters) in the buffer's
// form; no hooks, undo, properties or composition update (the caller ran
// modify_text).  A one-character swap of equal byte length moves no marker.
void replace_range_2(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte, const char *ins,
                     intptr_t inschars, intptr_t insbytes, bool markers);

// The current buffer's text START..END (both pairs given) as a new string in
// the buffer's form, without properties; runs no Lisp.
lisp_object text_substring(intptr_t start, intptr_t start_byte, intptr_t end, intptr_t end_byte);

void syms_of_insdel();
