// The buffer record, its text record, the three buffer-shaped tables that
// describe per-buffer variables (defaults, local-flag indices, symbols) and
// the current buffer.  Per-buffer variable slots are addressed by byte offset.
#pragma once

#include "character.h"
#include "object.h"
#include "thread.h"

struct interval;
struct itree_node;
struct itree_tree;
struct region_cache;

// The characters of a buffer: one block with a gap at the last edit.
struct buffer_text {
  unsigned char *beg;
  intptr_t gpt, z, gpt_byte, z_byte, gap_size;
  intptr_t modiff, chars_modiff, save_modiff, overlay_modiff, compact;
  intptr_t beg_unchanged, end_unchanged, unchanged_modified, overlay_unchanged_modified;
  interval *intervals;
  lisp_marker *markers;
  bool inhibit_shrinking : 1;
  bool redisplay : 1;
};
static_assert(sizeof(buffer_text) == 18 * 8);

constexpr int BUFFER_LISP_SLOTS = 75;
constexpr int BUFFER_OTHER_WORDS = 47;
constexpr int MAX_PER_BUFFER_VARS = 50;

// Lisp slots end in an underscore; use BVAR to reach them.
struct buffer {
  vectorlike_header header;
  lisp_object name_, last_name_, file_name_, directory_, backed_up_, saved_size_, auto_save_file_name_, read_only_,
      mark_, local_var_alist_, major_mode_, local_minor_modes_, mode_name_, mode_line_format_, header_line_format_,
      tab_line_format_, keymap_, local_abbrev_table_, syntax_table_, category_table_, tab_width_, fill_column_,
      left_margin_, auto_fill_function_, downcase_table_, upcase_table_, canon_table_, eqv_table_,
      truncate_lines_, word_wrap_, ctl_arrow_, bidi_display_reordering_, bidi_paragraph_direction_,
      bidi_paragraph_separate_re_, bidi_paragraph_start_re_, selective_display_, selective_display_ellipses_,
      overwrite_mode_, abbrev_mode_, display_table_, mark_active_, enable_multibyte_characters_,
      file_coding_system_, file_format_, auto_save_file_format_, cache_long_scans_, width_table_, pt_marker_,
      begv_marker_, zv_marker_, point_before_scroll_, file_truename_, invisibility_spec_,
      last_selected_window_, display_count_, left_margin_width_, right_margin_width_, left_fringe_width_,
      right_fringe_width_, fringes_outside_margins_, scroll_bar_width_, scroll_bar_height_,
      vertical_scroll_bar_, horizontal_scroll_bar_, indicate_empty_lines_, indicate_buffer_boundaries_,
      fringe_indicator_alist_, fringe_cursor_alist_, display_time_, scroll_up_aggressively_,
      scroll_down_aggressively_, cursor_type_, line_spacing_, text_conversion_style_,
      cursor_in_non_selected_windows_;

  buffer_text own_text;
  buffer_text *text;  // own_text, or the base buffer's in an indirect buffer
  intptr_t pt, pt_byte, begv, begv_byte, zv, zv_byte;
  buffer *base_buffer;
  int32_t indirections;
  int32_t window_count;
  unsigned char local_flags[MAX_PER_BUFFER_VARS];
  intptr_t modtime_sec, modtime_nsec;
  intptr_t modtime_size;
  intptr_t auto_save_modified;
  intptr_t display_error_modiff;
  intptr_t auto_save_failure_time;
  intptr_t last_window_start;
  region_cache *newline_cache, *width_run_cache, *bidi_paragraph_cache;
  bool prevent_redisplay_optimizations : 1;
  bool clip_changed : 1;
  bool inhibit_buffer_hooks : 1;
  bool long_line_optimizations : 1;
  itree_tree *overlays;
  lisp_object undo_list_;  // a Lisp value outside the Lisp slots; traced separately
};
static_assert(offsetof(buffer, own_text) == sizeof(vectorlike_header) + BUFFER_LISP_SLOTS * 8);
static_assert(sizeof(buffer) == sizeof(vectorlike_header) + (BUFFER_LISP_SLOTS + BUFFER_OTHER_WORDS) * 8);

#define BVAR(buf, field) ((buf)->field##_)

inline bool BUFFER_LIVE_P(const buffer *b) { return !NILP(BVAR(b, name)); }
inline buffer *XBUFFER(lisp_object o) { return reinterpret_cast<buffer *>(XVECTORLIKE(o)); }
inline lisp_object make_lisp_buffer(const buffer *b) { return make_lisp_ptr(b, Lisp_Vectorlike); }

// Byte offset of a Lisp slot (or of undo_list) in the record.
#define PER_BUFFER_VAR_OFFSET(field) int(offsetof(buffer, field##_))
inline lisp_object &per_buffer_value(buffer *b, int offset) {
  return *reinterpret_cast<lisp_object *>(reinterpret_cast<char *>(b) + offset);
}

// The running thread's current buffer; null only during early start-up.
#define current_buffer (current_thread->current_buffer)
// Default values of per-buffer variables; the local-flag index of each slot
// (-1 always local, 0 not a variable, n > 0 index into local_flags); the
// symbol of each variable slot.
extern buffer buffer_defaults, buffer_local_flags, buffer_local_symbols;
extern int last_per_buffer_idx;
extern unsigned char buffer_permanent_local_flags[MAX_PER_BUFFER_VARS];

// The local-flag index of the slot at OFFSET.
inline int PER_BUFFER_IDX(int offset) { return int(XFIXNUM(per_buffer_value(&buffer_local_flags, offset))); }
// True when 0 <= IDX < last_per_buffer_idx.
bool valid_per_buffer_idx(int idx);
inline bool buffer_local_flag(const buffer *b, int idx) { return b->local_flags[idx] != 0; }
inline void set_buffer_local_flag(buffer *b, int idx, bool v) { b->local_flags[idx] = v; }
// True when OFFSET is a slot of buffer_defaults (an `obj' forward that points there).
bool offset_in_buffer_defaults(const void *cell, int *offset);

// Register a per-buffer variable: FWD is filled with the slot ADDRESS of
// buffer_defaults and PREDICATE; aborts when the slot has no local-flag class.
void defvar_per_buffer(lisp_fwd *fwd, const char *name, lisp_object *address, lisp_object predicate);
#define DEFVAR_PER_BUFFER(lname, field, predicate, doc)                               \
  do {                                                                               \
    static lisp_fwd bo_fwd;                                                          \
    defvar_per_buffer(&bo_fwd, lname, &BVAR(&buffer_defaults, field), predicate);     \
  } while (false)

// Make B current unless it already is; B must be live.
void set_buffer_internal_1(buffer *b);
// Make B current, reloading the forwarded buffer-local values of both buffers; returns the old buffer.
buffer *set_buffer_internal_2(buffer *b);
// Make BUFFER (a buffer object) current when it is live; else do nothing.
void set_buffer_if_live(lisp_object buffer);
// Make B current without reloading variables or the undo list, for code that
// runs no Lisp while switched; switch back with it too.
void set_buffer_temp(buffer *b);
// Save point and narrowing of B into its position markers / load them back
// (nothing when B has none).
void record_buffer_markers(buffer *b);
void fetch_buffer_markers(buffer *b);
// set-buffer on BUFFER: an unwind action that signals when BUFFER died meanwhile.
void restore_buffer(lisp_object buffer);
// Signal "No buffer named %s" for a string SPEC, else "Invalid buffer argument".
[[noreturn]] void nsberror(lisp_object spec);
// VARIABLE's value in BUFFER without switching; Qunbound when void there.
lisp_object buffer_local_value(lisp_object variable, lisp_object buffer);
// Give B its fresh non-variable state.
void reset_buffer(buffer *b);
// Reset major mode and per-buffer variables of B; MODE 1 for new or dying buffers.
void reset_buffer_local_variables(buffer *b, int mode);

// --- Positions in a buffer's text ---------------------------------------------------------
// Positions count from BEG (characters) and BEG_BYTE (bytes of the internal
// form); the gap lies before GPT.  The byte at position P is at beg + P - 1,
// plus gap_size when P is at or after the gap.
constexpr intptr_t BEG = 1, BEG_BYTE = 1;
constexpr intptr_t BUF_BYTES_MAX = (intptr_t(1) << 61) - 2;  // text plus gap

inline intptr_t BUF_GPT(const buffer *b) { return b->text->gpt; }
inline intptr_t BUF_GPT_BYTE(const buffer *b) { return b->text->gpt_byte; }
inline intptr_t BUF_Z(const buffer *b) { return b->text->z; }
inline intptr_t BUF_Z_BYTE(const buffer *b) { return b->text->z_byte; }
inline intptr_t BUF_GAP_SIZE(const buffer *b) { return b->text->gap_size; }
inline unsigned char *BUF_BEG_ADDR(const buffer *b) { return b->text->beg; }
inline unsigned char *BUF_BYTE_ADDRESS(const buffer *b, intptr_t bytepos) {
  return b->text->beg + bytepos - BEG_BYTE + (bytepos >= b->text->gpt_byte ? b->text->gap_size : 0);
}
inline bool BUF_MULTIBYTE(const buffer *b) { return !NILP(BVAR(b, enable_multibyte_characters)); }

// The same for the current buffer, with its point and accessible portion.
#define PT (current_buffer->pt)
#define PT_BYTE (current_buffer->pt_byte)
#define BEGV (current_buffer->begv)
#define BEGV_BYTE (current_buffer->begv_byte)
#define ZV (current_buffer->zv)
#define ZV_BYTE (current_buffer->zv_byte)
#define GPT (current_buffer->text->gpt)
#define GPT_BYTE (current_buffer->text->gpt_byte)
#define Z (current_buffer->text->z)
#define Z_BYTE (current_buffer->text->z_byte)
#define GAP_SIZE (current_buffer->text->gap_size)
#define MODIFF (current_buffer->text->modiff)
#define CHARS_MODIFF (current_buffer->text->chars_modiff)
inline unsigned char *BEG_ADDR() { return current_buffer->text->beg; }
inline unsigned char *GPT_ADDR() { return current_buffer->text->beg + GPT_BYTE - BEG_BYTE; }
inline unsigned char *GAP_END_ADDR() { return GPT_ADDR() + GAP_SIZE; }
inline unsigned char *BYTE_POS_ADDR(intptr_t bytepos) { return BUF_BYTE_ADDRESS(current_buffer, bytepos); }
inline unsigned char FETCH_BYTE(intptr_t bytepos) { return *BYTE_POS_ADDR(bytepos); }

// Reading B's text at a byte position, across the gap.  A character never
// straddles the gap, so its bytes are contiguous.
inline unsigned char BUF_FETCH_BYTE(const buffer *b, intptr_t bytepos) { return *BUF_BYTE_ADDRESS(b, bytepos); }
inline int BUF_FETCH_MULTIBYTE_CHAR(const buffer *b, intptr_t bytepos) {
  return STRING_CHAR(BUF_BYTE_ADDRESS(b, bytepos));
}
// The character there: decoded in multibyte text, the byte itself in unibyte text.
inline int BUF_FETCH_CHAR(const buffer *b, intptr_t bytepos) {
  return BUF_MULTIBYTE(b) ? BUF_FETCH_MULTIBYTE_CHAR(b, bytepos) : BUF_FETCH_BYTE(b, bytepos);
}
inline int FETCH_CHAR(intptr_t bytepos) { return BUF_FETCH_CHAR(current_buffer, bytepos); }
inline int FETCH_MULTIBYTE_CHAR(intptr_t bytepos) { return BUF_FETCH_MULTIBYTE_CHAR(current_buffer, bytepos); }
// The byte position of the character after / before the one at BYTEPOS.
inline intptr_t BUF_INC_POS(const buffer *b, intptr_t bytepos) {
  return bytepos + (BUF_MULTIBYTE(b) ? BYTES_BY_CHAR_HEAD(BUF_FETCH_BYTE(b, bytepos)) : 1);
}
inline intptr_t BUF_DEC_POS(const buffer *b, intptr_t bytepos) {
  bytepos--;
  if (BUF_MULTIBYTE(b))
    while (bytepos > BEG_BYTE && !CHAR_HEAD_P(BUF_FETCH_BYTE(b, bytepos))) bytepos--;
  return bytepos;
}

// Point and the accessible portion of any buffer.  While a buffer that
// shares its text is not current they live in its position markers.
inline intptr_t buffer_position(const buffer *b, lisp_object marker, intptr_t field, bool byte) {
  if (b == current_buffer || !MARKERP(marker)) return field;
  return byte ? XMARKER(marker)->bytepos : XMARKER(marker)->charpos;
}
inline intptr_t BUF_PT(const buffer *b) { return buffer_position(b, BVAR(b, pt_marker), b->pt, false); }
inline intptr_t BUF_PT_BYTE(const buffer *b) { return buffer_position(b, BVAR(b, pt_marker), b->pt_byte, true); }
inline intptr_t BUF_BEGV(const buffer *b) { return buffer_position(b, BVAR(b, begv_marker), b->begv, false); }
inline intptr_t BUF_BEGV_BYTE(const buffer *b) {
  return buffer_position(b, BVAR(b, begv_marker), b->begv_byte, true);
}
inline intptr_t BUF_ZV(const buffer *b) { return buffer_position(b, BVAR(b, zv_marker), b->zv, false); }
inline intptr_t BUF_ZV_BYTE(const buffer *b) { return buffer_position(b, BVAR(b, zv_marker), b->zv_byte, true); }
inline intptr_t BUF_MODIFF(const buffer *b) { return b->text->modiff; }

// Grow the storage of B's text block by DELTA bytes at its end; a block in
// the loaded dump image is copied to private memory instead.
void enlarge_buffer_text(buffer *b, intptr_t delta);
// Null when B's text, point, accessible portion and markers are consistent
// (gap inside the text, character and byte counts agreeing, valid multibyte
// text, anchor bytes, every marker of the chain inside the text and on a
// character boundary), else the first fault found.  Never signals.
const char *buffer_text_fault(buffer *b);

// --- Positions and point ------------------------------------------------------------------
// A character position from a fixnum or a marker (its position; signals when it
// points nowhere); a bignum is clamped to the fixnum range; else
// wrong-type-argument integer-or-marker-p.
intptr_t fix_position(lisp_object pos);
// *START and *END become ordered fixnums inside the accessible portion; else
// args-out-of-range (current buffer, START, END) as given.
void validate_region(lisp_object *start, lisp_object *end);
// The first character boundary at or after byte position BYTE_POS of the current buffer.
intptr_t advance_to_char_boundary(intptr_t byte_pos);
// Convert the current buffer's overlay positions after its text changed form:
// byte positions to characters (MULTIBYTE), or characters to bytes.
void set_overlays_multibyte(bool multibyte);
// Set point of the current buffer directly, without motion hooks (the byte
// position derived when not given).
void temp_set_point_both(buffer *b, intptr_t charpos, intptr_t bytepos);
void temp_set_point(buffer *b, intptr_t charpos);
// Move point of the current buffer to CHARPOS (within the accessible portion),
// out of intangible runs and running the point-left/point-entered hooks unless
// `inhibit-point-motion-hooks' (intervals.cc).  May run Lisp.
void set_point(intptr_t charpos);
void set_point_both(intptr_t charpos, intptr_t bytepos);
// Point to MARKER's position clipped to the accessible portion; error when it points nowhere.
void set_point_from_marker(lisp_object marker);
// Move point to POSITION unless one intangible run lies between; returns POSITION (clipped).
intptr_t move_if_not_intangible(intptr_t position);
// The keymap of TYPE (`keymap' or `local-map') at POSITION of B, looking past
// narrowing; nil or, for `local-map', B's local keymap when there is none.
lisp_object get_local_map(intptr_t position, buffer *b, lisp_object type);

// --- Markers (marker.cc) ------------------------------------------------------------------
// Conversions between positions of B's text (BEG..Z, BEG_BYTE..Z_BYTE; a byte
// position on a character boundary).  They start from the nearest known pair
// (point, gap, restriction, cache, markers) and leave a marker after a long scan.
intptr_t buf_charpos_to_bytepos(buffer *b, intptr_t charpos);
intptr_t buf_bytepos_to_charpos(buffer *b, intptr_t bytepos);
// Take B's marker chain off its text (returned) so that conversions neither
// read nor add markers while they are recomputed; put it back after.  Aborts
// when a marker was chained meanwhile.
lisp_marker *take_marker_chain(buffer *b);
void restore_marker_chain(buffer *b, lisp_marker *chain);
inline intptr_t CHAR_TO_BYTE(intptr_t charpos) { return buf_charpos_to_bytepos(current_buffer, charpos); }
inline intptr_t BYTE_TO_CHAR(intptr_t bytepos) { return buf_bytepos_to_charpos(current_buffer, bytepos); }
// Forget the conversion cache when it belongs to B.
void clear_charpos_cache(buffer *b);
// MARKER's character / byte position; error "Marker does not point anywhere" when detached.
intptr_t marker_position(lisp_object marker);
intptr_t marker_byte_position(lisp_object marker);
// Push M, whose buffer is set, on the front of its text's marker chain.
void chain_marker(lisp_marker *m);
// Detach M and take it off its chain; nothing for a detached marker.
void unchain_marker(lisp_marker *m);
void detach_marker(lisp_object marker);
// Set MARKER like set-marker, POSITION clipped to BUFFER's accessible portion.
lisp_object set_marker_restricted(lisp_object marker, lisp_object position, lisp_object buffer);
// Point MARKER at the pair in BUFFER (nil: the current one; killed: detach), unclipped.
lisp_object set_marker_both(lisp_object marker, lisp_object buffer, intptr_t charpos, intptr_t bytepos);
// The same with the pair clipped to the accessible portion, each half separately.
lisp_object set_marker_restricted_both(lisp_object marker, lisp_object buffer, intptr_t charpos, intptr_t bytepos);
// Move the current buffer's markers after a change already made in its text.
// Insertion of FROM..TO at FROM: markers at FROM stay before the new text
// unless they advance on insertion or BEFORE_MARKERS; later ones shift.
void adjust_markers_for_insert(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte,
                               bool before_markers);
// Deletion of FROM..TO: markers inside go to FROM, later ones shift back.
void adjust_markers_for_delete(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte);
// OLD_CHARS/OLD_BYTES at FROM replaced by NEW_CHARS/NEW_BYTES: markers at or
// after the old end shift (the old end becomes the new end); markers strictly
// inside go to FROM; a marker at FROM of a non-empty old text stays there.
void adjust_markers_for_replace(intptr_t from, intptr_t from_byte, intptr_t old_chars, intptr_t old_bytes,
                                intptr_t new_chars, intptr_t new_bytes);
// Characters kept their count but not their byte lengths after FROM_BYTE: the
// markers after FROM_BYTE, and up to TO_BYTE unless TO_Z, get byte positions
// recomputed from their character positions; the conversion cache is cleared.
void adjust_markers_bytepos(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte, bool to_z);
void syms_of_marker();

extern lisp_object Vbuffer_alist;  // (NAME . BUFFER) of every live buffer, most recent first
extern lisp_object last_overlay_modification_hooks;  // 10 slots, for the overlay change hooks
extern intptr_t last_known_column_point;  // -1 after every full buffer switch

// --- Life of buffers -------------------------------------------------------------------------
// Make BUFFER the most recently selected one; runs `buffer-list-update-hook'.
void record_buffer(lisp_object buffer);
// A live buffer other than BUFFER whose name does not start with a space,
// running no Lisp predicate; *scratch* (made when needed) at worst.
lisp_object other_buffer_safely(lisp_object buffer);
// OBJECT is a live buffer other than BUFFER whose name does not start with a space.
bool candidate_buffer(lisp_object object, lisp_object buffer);
// Run `buffer-list-update-hook' unless start-up is not done or B inhibits hooks.
void run_buffer_list_update_hook(buffer *b);
// Run by each collection on every live buffer changed since the last one:
// trims its undo list (may signal what `undo-outer-limit-function' signals).
void compact_buffer(buffer *b);

// --- Overlays (buffer.cc) -------------------------------------------------------------------
// OVERLAY's true start / end, -1 when it belongs to no buffer.
intptr_t overlay_start(lisp_object overlay);
intptr_t overlay_end(lisp_object overlay);
// B has a tree with at least one overlay.
bool buffer_has_overlays(const buffer *b);
// START..END of B displays differently though its text did not change.
void modify_overlay(buffer *b, intptr_t start, intptr_t end);
// Put OVERLAY (in no buffer) into B at BEGIN..END; B's tree is made when needed.
void add_buffer_overlay(buffer *b, lisp_object overlay, intptr_t begin, intptr_t end);
// Take OVERLAY out of its buffer (nothing when it has none).
void drop_overlay(lisp_object overlay);
// Take every overlay out of B and empty its tree.
void delete_all_overlays(buffer *b);
// Overlays of the current buffer overlapping BEG..END into *VEC_PTR (of *LEN_PTR
// slots, grown with xrealloc when EXTEND); EMPTY counts empty overlays, TRAILING
// those at ZV when END reaches it.  Returns how many there are, which may exceed
// *LEN_PTR when not extending; *NEXT_PTR (when given) gets the next overlay start.
ptrdiff_t overlays_in(intptr_t beg, intptr_t end, bool extend, lisp_object **vec_ptr, ptrdiff_t *len_ptr,
                      bool empty, bool trailing, intptr_t *next_ptr);
// The non-empty overlays containing the character at POS, as overlays_in.
ptrdiff_t overlays_at(intptr_t pos, bool extend, lisp_object **vec_ptr, ptrdiff_t *len_ptr, intptr_t *next_ptr);
// One overlay being sorted by precedence.
struct sortvec_item {
  lisp_object overlay;
  intptr_t beg, end, priority, spriority;
};
void make_sortvec_item(sortvec_item *item, lisp_object overlay);
// Negative when S1 has lower precedence; 0 only for the same overlay.
int compare_overlays(const sortvec_item *s1, const sortvec_item *s2);
// Of B's overlays meeting BEG..END for which KEEP (node, POS) holds and PROP
// is non-nil, the one of highest precedence, its value in *VALUE; nil if none.
// A window WINDOW passes over overlays restricted to another window.
lisp_object top_overlay(buffer *b, intptr_t beg, intptr_t end, lisp_object prop,
                        bool (*keep)(const itree_node *, intptr_t), intptr_t pos, lisp_object *value,
                        lisp_object window = Qnil);
// Keep the live overlays of VEC[0..N) not restricted to a window other than
// WINDOW (nil: no filter), sorted by increasing precedence; returns how many.
ptrdiff_t sort_overlays(lisp_object *vec, ptrdiff_t n, lisp_object window);
// The next overlay boundary after POS (ZV at most) / the previous before it (BEGV at least).
intptr_t next_overlay_change(intptr_t pos);
intptr_t previous_overlay_change(intptr_t pos);
// The before- and after-strings shown at POS in WINDOW, concatenated in the
// buffer's representation into a shared buffer stored at *PSTR; returns its length.
ptrdiff_t overlay_strings(intptr_t pos, lisp_object window, unsigned char **pstr);
// Some overlay starts or ends at POS.
bool overlay_touches_p(intptr_t pos);
// OVERLAY has a mouse face and another non-empty overlay intersects it.
bool mouse_face_overlay_overlaps(lisp_object overlay);
// An overlay at ZV asks for no line numbers.
bool disable_line_numbers_overlay_at_eob();
// Shift the overlays of every buffer sharing the current text for LENGTH
// characters inserted / deleted at POS; deletion drops emptied evaporating ones.
void adjust_overlays_for_insert(intptr_t pos, intptr_t length, bool before_markers);
void adjust_overlays_for_delete(intptr_t pos, intptr_t length);
// Before a change of START..END (AFTER false) collect the overlays' hooks and
// run them; after it (AFTER true) run the same list again.  Hooks get
// (OVERLAY AFTER HOOK-BEG HOOK-END [HOOK-LEN]).  May run Lisp.
void report_overlay_modification(lisp_object start, lisp_object end, bool after, lisp_object hook_beg,
                                 lisp_object hook_end, lisp_object hook_len);

void init_buffer_once();
// Every start: *scratch* current, its default-directory the working directory.
void init_buffer();
void syms_of_buffer();
