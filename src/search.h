// Newline scanning of the current buffer, through the buffer's newline cache
// when `cache-long-scans' asks for one.
#pragma once

#include "object.h"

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

void syms_of_search();
