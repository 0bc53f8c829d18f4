// Bidirectional reordering: the iterator record the display code embeds, the
// bidi classes, character reading, a paragraph's direction, level resolution
// and the walk in visual order with its cache of states.
#pragma once

#include <cstddef>
#include <cstdint>

#include "object.h"

struct window;

// Numbers are the values stored in the `bidi-class' property table.
enum bidi_type : int {
  BIDI_UNKNOWN = 0,
  STRONG_L, STRONG_R, WEAK_EN, WEAK_AN, WEAK_BN, NEUTRAL_B, STRONG_AL,
  LRE, LRO, RLE, RLO, PDF, LRI, RLI, FSI, PDI,
  WEAK_ES, WEAK_ET, WEAK_CS, WEAK_NSM, NEUTRAL_S, NEUTRAL_WS, NEUTRAL_ON
};

enum bidi_category { UNKNOWN_BC = 0, NEUTRAL = 1, WEAK = 2, STRONG = 3, EXPLICIT_BC = 4 };

enum bidi_dir { NEUTRAL_DIR = 0, L2R = 1, R2L = 2 };

struct bidi_char_info {
  int64_t charpos;
  bidi_type type;
  bidi_type char_class;
};

struct bidi_level_entry {
  int64_t saved_successor_pos;
  unsigned saved_successor_type : 3;
  unsigned saved_last_strong_type : 3;
  unsigned saved_predecessor_type : 3;
  unsigned level : 8;
  unsigned is_isolate : 1;
  unsigned override : 2;
  unsigned isolate_sos_r : 1;
};

struct bidi_string_source {
  lisp_object lisp_string;
  const unsigned char *byte_string;
  int64_t length;
  int64_t buffer_position;
  unsigned from_display_string : 1;
  unsigned unibyte : 1;
};

constexpr int BIDI_MAXDEPTH = 125;

struct bidi_it {
  int64_t bytepos;
  int64_t charpos;
  int32_t ch;
  int64_t nchars;
  int64_t nbytes;
  bidi_type resolved_type;
  bidi_type weak_type;
  bidi_type char_class;
  int8_t level;
  int8_t isolate_depth;
  int64_t overflow_embeddings;
  int64_t overflow_isolates;
  bidi_char_info prev_char;
  bidi_char_info last_strong_char;
  bidi_char_info neutral_run_successor;
  bidi_char_info neutral_run_predecessor;
  bidi_char_info ws_run_successor;
  int64_t bracket_pair_end;
  bidi_type bracket_resolved_type;
  int64_t next_number_pos;
  bidi_type next_number_type;
  bidi_type sos_type;
  int32_t scan_direction;
  int64_t display_string_pos;
  int32_t display_string_kind;
  int32_t stack_top;
  bidi_level_entry level_stack[BIDI_MAXDEPTH + 3];
  // Nothing below is ever overwritten by restoring a saved state.
  bidi_string_source string_source;
  window *display_window;
  bidi_dir paragraph_direction;
  int64_t paragraph_separator_end;
  unsigned at_first_element : 1;
  unsigned at_new_paragraph : 1;
  unsigned on_window_frame : 1;
};

// Loads the three property tables and makes the default paragraph regexps;
// aborts when a table is missing.  Called on first use.
void bidi_initialize();
// Prepares IT for a new iteration at CHARPOS/BYTEPOS (a negative one leaves
// that field alone).
void bidi_init_it(int64_t charpos, int64_t bytepos, bool frame_window_p, bidi_it *it);
// Sets IT's paragraph direction (DIR 1 or 2, or 0: from the text) and resets
// the per-paragraph state.  NO_DEFAULT_P: a paragraph of buffer text with no
// strong character takes the direction of an earlier one.
void bidi_paragraph_init(bidi_dir dir, bidi_it *it, bool no_default_p);
// Start-of-sequence type from the levels on either side of a run boundary.
void bidi_set_sos_type(bidi_it *it, int level_before, int level_after);

// The class of CH (-1 is B) under OVERRIDE (0 none, 1 L, 2 R).
bidi_type bidi_get_type(int ch, int override);
bidi_category bidi_get_category(bidi_type type);
bool bidi_explicit_dir_char(int ch);
bool bidi_isolate_fmt_char(bidi_type type);
// The mirror image of CH, or CH itself; -1 gives -1.
int bidi_mirror_char(int ch);
// 1 none, 2 opening, 3 closing; always 1 under `bidi-inhibit-bpa'.
int bidi_paired_bracket_type(int ch);

// Reads the element at CHARPOS/BYTEPOS of the text STRING (buffer text when
// it has no string): a character, U+FFFC/U+2029 for a run covered by a display
// property, -1 at the end.  Sets *NBYTES and *NCHARS to what it covers.
int bidi_fetch_char(int64_t charpos, int64_t bytepos, int64_t *disp_pos, int *disp_prop,
                    const bidi_string_source *string, window *w, bool frame_window_p,
                    int64_t *nbytes, int64_t *nchars);
// Like bidi_fetch_char, but an isolate initiator and all up to its PDI (or a
// B, or the end) are one element; returns the character it stopped at.
int bidi_fetch_char_skip_isolates(int64_t charpos, int64_t bytepos, int64_t *disp_pos, int *disp_prop,
                                  const bidi_string_source *string, window *w, bool frame_window_p,
                                  int64_t *nbytes, int64_t *nchars);
// Buffer text only: length of the paragraph separator at CHARPOS/BYTEPOS,
// -1 when a paragraph starts there, -2 when neither.
int64_t bidi_at_paragraph_end(int64_t charpos, int64_t bytepos);
// Buffer text only, at a line start: byte position of the paragraph start
// at or before BYTEPOS (BEGV after 7,500 line starts).
int64_t bidi_find_paragraph_start(int64_t charpos, int64_t bytepos);
// Advances IT by one element and applies the explicit embedding and
// isolate rules; returns the element's explicit level.
int bidi_resolve_explicit(bidi_it *it);
// The explicit step, then the weak-type rules; returns the element's type.
bidi_type bidi_resolve_weak(bidi_it *it);
// The bracket-pair step, then the neutral rules; returns the element's type.
bidi_type bidi_resolve_neutral(bidi_it *it);
// N1/N2 for one neutral between BEFORE and AFTER at LEVEL: L or R.
bidi_type bidi_resolve_neutral_1(bidi_type before, bidi_type after, int level);
// Advances IT by one element in logical order and returns its resolved level.
int bidi_level_of_next_char(bidi_it *it);
// The weak step, then paired brackets (N0); returns the element's type.
bidi_type bidi_resolve_brackets(bidi_it *it);
// Walking forward from IT to the end of its line, the position of the first
// character whose directionality an embedding or override changes; the end
// of the text when there is none.
int64_t bidi_find_first_overridden(bidi_it *it);
// Advances IT to the next element in visual order.
void bidi_move_to_visually_next(bidi_it *it);
// Where the run of levels at or above LEVEL around the last used cached
// state begins; -1 when that is not cached.
int64_t bidi_level_start(int level);
// Around iterating a string nested in the text: a new cache segment, and the
// exact state and cache of the outer iteration back afterwards.
void bidi_push_it(bidi_it *it);
void bidi_pop_it(bidi_it *it);
// A copy of the whole cache (null when it is empty) for a temporary
// iteration; unshelving restores it and frees the copy (JUST_FREE: only
// frees).  Unshelving null empties the cache.
void *bidi_shelve_cache();
void bidi_unshelve_cache(void *snapshot, bool just_free);
// Prints the cached states to the standard error stream.
void bidi_dump_cached_states();
struct bidi_cache_info {
  ptrdiff_t size, used, start, open_segments, max_elts, shelved_bytes;
};
bidi_cache_info bidi_cache_status();
// Characters examined by the last search for a strong character.
int64_t bidi_nsearch_for_strong();
// For tests: with ON false every step takes the general path, which the
// short steps must agree with field for field.
void bidi_set_short_steps(bool on);

void syms_of_bidi();
