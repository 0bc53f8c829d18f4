// Editing primitives: point, the mark and the region, the accessible portion,
// narrowing, line positions, inserting at point, taking text out of the
// current buffer, and fields.
#pragma once

#include "object.h"

// The current buffer's text START..END (character positions, START <= END
// inside the text) as a new string; with PROPS its text properties come along
// after the access-fontification functions had their chance at the range.
lisp_object make_buffer_string(intptr_t start, intptr_t end, bool props);
lisp_object make_buffer_string_both(intptr_t start, intptr_t start_byte, intptr_t end, intptr_t end_byte, bool props);
// Run `buffer-access-fontify-functions' with START and END unless it is nil or
// every character there has `buffer-access-fontified-property'.  May run Lisp.
void update_buffer_properties(intptr_t start, intptr_t end);
// Insert one character or string at point as `insert' does.
void insert1(lisp_object arg);

struct specpdl_entry;
// Fill an excursion entry: a marker at point and the selected window.
void save_excursion_save(specpdl_entry *entry);
// Back to MARKER's buffer and position (nothing when the buffer was killed);
// the marker is unchained.
void save_excursion_restore(lisp_object marker, lisp_object window);

// The labeled restrictions: an alist of buffers and their restriction labels.
extern lisp_object labeled_restrictions;
// Drop the current buffer's labels, for code that must see the whole text.
void labeled_restrictions_remove_in_current_buffer();
// Narrow to START..END under LABEL until the caller unbinds, which lifts the
// label and then puts point back.
void labeled_narrow_to_region(lisp_object start, lisp_object end, lisp_object label);
// Give every labeled buffer its user's own bounds until the caller unbinds.
void reset_outermost_restrictions();
// The narrowing and labels of the current buffer, as save-restriction keeps
// them, and their restoring (never signals for a killed buffer).
lisp_object save_restriction_save();
void save_restriction_restore(lisp_object saved);
// The bounds of the field at POS (nil: point) into *BEG and *END (either may
// be null).  With MERGE_AT_BOUNDARY a `boundary' field next to POS belongs to
// the field beyond it; the scans stop at BEG_LIMIT and END_LIMIT (nil: none).
void find_field(lisp_object pos, lisp_object merge_at_boundary, lisp_object beg_limit, intptr_t *beg,
                lisp_object end_limit, intptr_t *end);

// At every start: the user, host and release values.
void init_editfns();
void syms_of_editfns();

// The digits at STR in decimal, saturating at INTMAX_MAX; *END is set after them.
intmax_t str2num(const char *str, const char **end);
// The format engine: a new string from ARGS[0] (a format string, else
// wrong-type-argument) and the NARGS - 1 values after it; MESSAGE translates
// the format's quotes by `text-quoting-style'.  An unchanged format string,
// or the argument of a lone "%s", comes back as it is.  Signals `error' for
// bad directives and missing or mistyped arguments, the string-size error,
// overflow-error for non-finite floats under o, x and X.
lisp_object styled_format(ptrdiff_t nargs, lisp_object *args, bool message);
