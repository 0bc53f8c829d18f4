// Searching: newline scanning (through the buffer's newline cache when
// `cache-long-scans' asks for one), the compiled-pattern cache and the
// pattern matches other modules make, and the per-thread match data.
#pragma once

#include "object.h"
#include "thread.h"  // the match data record, which each thread holds

// From START toward END for COUNT newlines (COUNT > 0 forward, else
// backward); END 0 means the accessible edge in that direction, a byte
// position -1 is computed from its character position.  Returns the position
// after the COUNT-th newline found, or END when there are fewer; *COUNTED gets
// the newlines found (with COUNT's sign), *BYTEPOS the result's byte position.
// With ALLOW_QUIT a pending quit is acted on after each newline.
intptr_t find_newline(intptr_t start, intptr_t start_byte, intptr_t end, intptr_t end_byte, intptr_t count,
                      intptr_t *counted, intptr_t *bytepos, bool allow_quit);
// The forward half of find_newline without the cache; COUNT <= 0 or START ==
// END gives START with *COUNTED 0.
intptr_t find_newline1(intptr_t start, intptr_t start_byte, intptr_t end, intptr_t end_byte, intptr_t count,
                       intptr_t *counted, intptr_t *bytepos, bool allow_quit);
// find_newline and point set directly (no hooks) to its result.
void scan_newline(intptr_t start, intptr_t start_byte, intptr_t limit, intptr_t limit_byte, intptr_t count,
                  bool allow_quit);
// From point: COUNT <= 0 looks back for 1 - COUNT newlines, COUNT > 0 forward
// for COUNT; stores the position found; returns the newlines found.
intptr_t scan_newline_from_point(intptr_t count, intptr_t *charpos, intptr_t *bytepos);
// find_newline from FROM to the accessible edge, never quitting.
intptr_t find_newline_no_quit(intptr_t from, intptr_t frombyte, intptr_t count, intptr_t *bytepos);
// From FROM toward TO for COUNT newlines: the position of the last one itself
// when all were found, else TO.
intptr_t find_before_next_newline(intptr_t from, intptr_t to, intptr_t count, intptr_t *bytepos);

// Newline search over N contiguous bytes at P, in blocks rather than a call
// per newline.  The newlines among them:
intptr_t count_newline_bytes(const unsigned char *p, intptr_t n);
// The COUNT-th newline (COUNT >= 1) from P forward, or from P + N back: its
// address, or null when there are fewer; *SEEN gets the newlines found.
const unsigned char *nth_newline_forward(const unsigned char *p, intptr_t n, intptr_t count, intptr_t *seen);
const unsigned char *nth_newline_backward(const unsigned char *p, intptr_t n, intptr_t count, intptr_t *seen);

// Pattern matches that leave the match data alone.  Each returns the byte
// index (or length) of the match, -1 when there is none, -2 when the matcher
// overflowed.  REGEXP is searched in STRING from its start.
ptrdiff_t fast_string_match_internal(lisp_object regexp, lisp_object string, lisp_object translate);
// The same over LEN bytes of plain (unibyte) text.
ptrdiff_t fast_c_string_match_internal(lisp_object regexp, const char *bytes, ptrdiff_t len, lisp_object translate);
// An anchored match at POS of STRING, or of the current buffer when STRING is
// not a string, ending before LIMIT; a negative byte position is computed.
// Returns the match's length in bytes.
intptr_t fast_looking_at(lisp_object regexp, intptr_t pos, intptr_t pos_byte, intptr_t limit, intptr_t limit_byte,
                         lisp_object string);

// Search the current buffer N times (forward for N > 0) from POS toward LIM
// for STRING, a regexp when REGEXP_P; the position reached, or <= 0 when it
// ran out (the negated number of matches missing).
intptr_t search_buffer(lisp_object string, intptr_t pos, intptr_t pos_byte, intptr_t lim, intptr_t lim_byte,
                       intptr_t n, bool regexp_p, lisp_object translate, lisp_object inverse_translate, bool posix);

// The compiled-pattern cache: the collector trims idle code areas; a change
// of a syntax table frees the idle patterns compiled against one.
void shrink_regexp_cache();
void clear_regexp_cache();
// What the cache holds, for consistency checks: each entry's pattern (nil
// when free) and state, most recently used first.  Returns the entry count.
struct regexp_cache_view {
  lisp_object pattern, translate, space_regexp;
  bool posix, in_use;
  ptrdiff_t code_allocated, code_used;
};
int regexp_cache_entries(regexp_cache_view *out, int room);

// Match data of the running thread.
void set_search_regs(intptr_t beg_byte, intptr_t nbytes);  // one buffer match, group 0
void save_search_regs();     // before the first search of asynchronous code
void restore_search_regs();  // after asynchronous code ran
// After OLDSTART..OLDEND was replaced by text ending at NEWEND.
void update_search_regs(intptr_t oldstart, intptr_t oldend, intptr_t newend);
// Push an unwind entry that puts back the match data as they are now.
void record_unwind_save_match_data();
// Free a thread's match-data arrays (when its record goes).
void free_thread_search_regs(struct lisp_thread *t);

// True while a process filter or sentinel runs (the process module's):
// searches then save the match data first.
extern bool running_asynch_code;

void syms_of_search();
