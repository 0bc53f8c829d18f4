// The buffer record, its text record, the three buffer-shaped tables that
// describe per-buffer variables (defaults, local-flag indices, symbols) and
// the current buffer.  Per-buffer variable slots are addressed by byte offset.
#pragma once

#include "object.h"
#include "thread.h"

struct interval;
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

// Grow the storage of B's text block by DELTA bytes at its end.
void enlarge_buffer_text(buffer *b, intptr_t delta);

extern lisp_object Vbuffer_alist;  // (NAME . BUFFER) of every live buffer, most recent first

void init_buffer_once();
void syms_of_buffer();
