// Coding systems: the conversion record and its set-up, the registry of
// coding systems, detection categories and their priorities, and the
// detectors that choose a coding system for a run of bytes.
#pragma once

#include <cstdint>

#include "object.h"

// Slots of a coding system's attribute vector.
enum coding_attr_index {
  attr_name, attr_docstring, attr_mnemonic, attr_type, attr_charset_list, attr_ascii_compatible,
  attr_decode_table, attr_encode_table, attr_translation_table, attr_post_read, attr_pre_write,
  attr_default_char, attr_for_unibyte, attr_plist, attr_category, attr_safe_charsets, attr_charset_valids,
  attr_ccl_decoder, attr_ccl_encoder, attr_ccl_valids, attr_iso_initial, attr_iso_usage, attr_iso_request,
  attr_iso_flags, attr_bom, attr_endian, attr_rerid_vomb_full, attr_inhibit_null_byte_detection,
  attr_inhibit_iso_escape_detection, attr_prefer_utf_8, attr_count
};

// Detection categories; the index is the bit number in a category set.
enum coding_category {
  coding_category_iso_7,
  coding_category_iso_7_tight,
  coding_category_iso_8_1,
  coding_category_iso_8_2,
  coding_category_iso_7_else,
  coding_category_iso_8_else,
  coding_category_utf_8_auto,
  coding_category_utf_8_nosig,
  coding_category_utf_8_sig,
  coding_category_utf_16_auto,
  coding_category_utf_16_be,
  coding_category_utf_16_le,
  coding_category_utf_16_be_nosig,
  coding_category_utf_16_le_nosig,
  coding_category_charset,
  coding_category_sjis,
  coding_category_big5,
  coding_category_ccl,
  coding_category_rerid_vomb,
  coding_category_raw_text,
  coding_category_undecided,
  coding_category_max
};

constexpr int iso_escape_categories = 0x33;
constexpr int iso_categories = 0x3F;
constexpr int utf_8_categories = 0x1C0;
constexpr int utf_16_categories = 0x3E00;
constexpr int all_detectable_categories = 0x7FFFF;

// general_flags bits.
enum {
  annotate_composition = 0x0001,
  annotate_charset = 0x0002,
  for_unibyte = 0x0100,
  require_flushing = 0x0200,
  require_decoding = 0x0400,
  require_encoding = 0x0800,
  require_detection = 0x1000,
};
// mode bits.
enum {
  last_block = 0x01,
  selective_display = 0x02,
  right_to_left = 0x04,
  safe_encoding = 0x10,
};
// End-of-line kinds, or-ed in eol_seen.
enum { eol_seen_none = 0, eol_seen_lf = 1, eol_seen_cr = 2, eol_seen_crlf = 4 };

enum coding_result_code {
  result_success,
  result_insufficient_source,
  result_insufficient_destination,
  result_invalid_source,
  result_interrupted,
};

// ISO-2022 flag bits of attribute slot 23.
enum {
  iso_long_form = 0x000001,
  iso_reset_at_eol = 0x000002,
  iso_reset_at_control = 0x000004,
  iso_seven_bits = 0x000008,
  iso_locking_shift = 0x000010,
  iso_single_shift = 0x000020,
  iso_designation = 0x000040,
  iso_use_revision = 0x000080,
  iso_direction = 0x000100,
  iso_safe = 0x000800,
  iso_latin_extra = 0x001000,
  iso_composition = 0x002000,
  iso_full_support = 0x100000,
};

struct composition_status {
  int state;   // 0: not composing
  int method;  // 4: no composition
  bool old_form;
  int entry_count;
  int char_count;
  int component_count;
  int pending[69];
};

struct coding_system;

// Categories a detector has run for, found signs of, and ruled out.
struct detection_info {
  int checked, found, rejected;
};

using coding_detector = bool (*)(coding_system *, detection_info *);
using coding_decoder = void (*)(coding_system *);
using coding_encoder = bool (*)(coding_system *);

struct coding_system {
  intptr_t id;  // entry index in Vcoding_system_hash_table; -1: none
  // The flag word.
  unsigned general_flags : 14;
  unsigned mode : 5;
  unsigned source_multibyte : 1;
  unsigned destination_multibyte : 1;
  unsigned direct_source : 1;
  unsigned copy_runs : 1;  // UTF-8 decoding: the driver copies runs that decode to themselves
  unsigned raw_destination : 1;
  unsigned string_destination : 1;  // destination_data is string_block_prefix() into its xmalloc block
  unsigned has_annotations : 1;
  unsigned before_markers : 1;
  unsigned eol_seen : 3;
  unsigned result : 3;
  int max_safe_charset_id;
  union {
    struct {
      unsigned iso_flags;
      int invocation[2];
      int designation[4];
      int ctext_segment_len;
      unsigned single_shifting : 1;
      unsigned at_line_start : 1;
      unsigned in_embedded_utf_8 : 1;
      composition_status compose_state;
    } iso_2022;
    struct ccl_spec *ccl;
    struct {
      int bom;
      int endian;
      int pending_surrogate;
    } utf_16;
    int utf_8_bom;
    struct {
      int inhibit_null_byte;
      int inhibit_iso_escape;
      bool prefer_utf_8;
    } undecided;
    struct {
      composition_status compose_state;
    } rerid_vomb;
  } spec;
  const unsigned char *safe_charsets;
  intptr_t ascii_prefix_bytes;
  intptr_t valid_utf8_bytes, valid_utf8_chars;
  intptr_t produced_bytes, produced_chars, consumed_bytes, consumed_chars;
  intptr_t source_pos, source_pos_byte, source_chars, source_bytes;
  lisp_object source_object;
  const unsigned char *source_data;
  intptr_t destination_pos, destination_pos_byte, destination_bytes;
  lisp_object destination_object;
  unsigned char *destination_data;
  int *charbuf;
  int charbuf_size, charbuf_used;
  // Shift-JIS and Big5 decoding: the characters of recent codes, kept from
  // block to block of one driver call (null: none yet).
  struct code_memo *code_memo;
  // The charset runs of a string destination, while string_destination is set.
  struct decoded_runs *string_runs;
  unsigned char carryover[64];
  int carryover_bytes;
  int default_char;
  coding_detector detector;
  coding_decoder decoder;
  coding_encoder encoder;
};

// The registry, an `eq' table from names to spec vectors
// [attributes aliases eol-type].
extern lisp_object Vcoding_system_hash_table;
// Names of the last defined shift-jis and big5 coding systems, or nil.
extern lisp_object Vsjis_coding_system, Vbig5_coding_system;
// One set-up record per detection category, and the categories by priority.
extern coding_system coding_categories[coding_category_max];
extern int coding_priorities[coding_category_max];
// The record for terminal output the terminal coding cannot encode.
extern coding_system safe_terminal_coding;
// ISO-2022 class of each byte value.
extern int iso_code_class[256];
enum iso_code_class_type {
  class_c0, class_shift_out, class_shift_in, class_ss2_7bit, class_escape, class_c1, class_ss2, class_ss3,
  class_csi, class_space_or_del, class_gl_graphic, class_a0_or_ff, class_gr_graphic
};

// Spec vector of the coding system named SYMBOL, or nil.
lisp_object coding_system_spec(lisp_object symbol);
// Entry index of SYMBOL in the registry, or -1.
intptr_t coding_system_id(lisp_object symbol);
// Name, attributes, aliases and end-of-line type of the entry ID.
lisp_object coding_id_name(intptr_t id);
lisp_object coding_id_attrs(intptr_t id);
lisp_object coding_id_eol_type(intptr_t id);

// Fills CODING for CODING_SYSTEM (nil: undecided); signals coding-system-error
// for a non-coding-system, wrong-type-argument coding-system-p when a pending
// definition did not register it.
void setup_coding_system(lisp_object coding_system, struct coding_system *coding);
// nil -> -1, t -> 1, anything else 0.
int encode_inhibit_flag(lisp_object flag);
// Whether CODING's operations are the raw-text ones.
bool raw_text_coding_system_p(const coding_system *coding);
// The charset ids CODING may produce.
lisp_object coding_charset_list(const coding_system *coding);
// The same from a name; signals wrong-type-argument coding-system-p.
lisp_object coding_system_charset_list(lisp_object coding_system);
// Recomputes the ISO-2022 safe-charsets string (slot 15) of ATTRS.
void setup_iso_safe_charsets(lisp_object attrs);
// [NAME-unix NAME-dos NAME-mac].
lisp_object make_subsidiaries(lisp_object base);
// The raw-text coding system with CODING_SYSTEM's end-of-line type.
lisp_object raw_text_coding_system(lisp_object coding_system);
// CODING_SYSTEM, given PARENT's end-of-line type when its own is undecided.
lisp_object coding_inherit_eol_type(lisp_object coding_system, lisp_object parent);
// The coding system of the category of highest priority, or nil when it has none.
lisp_object preferred_coding_system();
// CODING_SYSTEM completed with a coding type and end-of-line type from the defaults.
lisp_object complement_process_encoding_system(lisp_object coding_system);
void reset_coding_after_pdumper_load();

// Detection.  detect_coding re-sets-up CODING with the coding system found.
void detect_coding(coding_system *coding);
// The best coding system (HIGHEST) or the list of candidates for the bytes
// SRC (SRC_BYTES bytes, SRC_CHARS characters); CODING_SYSTEM nil: undecided.
lisp_object detect_coding_system(const unsigned char *src, intptr_t src_chars, intptr_t src_bytes, bool highest,
                                 bool multibytep, lisp_object coding_system);
intptr_t check_ascii(coding_system *coding);
intptr_t check_utf_8(coding_system *coding);
int detect_eol(const unsigned char *source, intptr_t src_bytes, int category);
// The end-of-line type now in force after EOL_SEEN was seen; may change CODING->id.
lisp_object adjust_coding_eol_type(coding_system *coding, int eol_seen);

bool detect_coding_iso_2022(coding_system *, detection_info *);
bool detect_coding_utf_8(coding_system *, detection_info *);
bool detect_coding_utf_16(coding_system *, detection_info *);
bool detect_coding_charset(coding_system *, detection_info *);
bool detect_coding_sjis(coding_system *, detection_info *);
bool detect_coding_big5(coding_system *, detection_info *);
bool detect_coding_ccl(coding_system *, detection_info *);
bool detect_coding_rerid_vomb(coding_system *, detection_info *);

// The codecs, by coding type.
void decode_coding_raw_text(coding_system *);
bool encode_coding_raw_text(coding_system *);
void decode_coding_iso_2022(coding_system *);
bool encode_coding_iso_2022(coding_system *);
void decode_coding_charset(coding_system *);
bool encode_coding_charset(coding_system *);
void decode_coding_utf_8(coding_system *);
bool encode_coding_utf_8(coding_system *);
void decode_coding_utf_16(coding_system *);
bool encode_coding_utf_16(coding_system *);
void decode_coding_ccl(coding_system *);
bool encode_coding_ccl(coding_system *);
void decode_coding_rerid_vomb(coding_system *);
bool encode_coding_rerid_vomb(coding_system *);
void decode_coding_sjis(coding_system *);
bool encode_coding_sjis(coding_system *);
void decode_coding_big5(coding_system *);
bool encode_coding_big5(coding_system *);

// The valid-bytes string (1 per accepted byte) of a CCL valid-byte list;
// signals args-out-of-range or wrong-type-argument consp for a bad element.
lisp_object ccl_valid_bytes(lisp_object valids);

// Queries over text.
// ATTRS' translation table for encoding or decoding; *LONGEST, when given,
// the longest lookup it needs.
lisp_object get_translation_table(lisp_object attrs, bool encodep, int *longest);
bool char_encodable_p(int c, lisp_object attrs);
// The internal form of C (cached) and its length in *LEN.
const unsigned char *get_char_bytes(int c, int *len);

// --- Conversion --------------------------------------------------------------------------
// The drivers.  The caller fills CODING's source, destination and mode (see
// coding_system); decode_coding leaves the unconsumed tail in `carryover'
// (without last_block) or turns it into raw bytes; both set the counters
// and `result'.  They signal only what Lisp code run for annotations does.
void decode_coding(coding_system *coding);
void encode_coding(coding_system *coding);
// The source and destination addresses again after buffer text may have moved;
// coding_change_destination returns how far the destination moved.
void coding_set_destination(coding_system *coding);
intptr_t coding_change_destination(coding_system *coding);
// Grows the destination by NBYTES, keeping a source in the same gap at its
// end; returns DST at the same offset.  Signals memory-full or string-overflow.
unsigned char *alloc_destination(coding_system *coding, intptr_t nbytes, unsigned char *dst);
// Writes charbuf (or the source itself) through TRANSLATION_TABLE into the
// destination; the number of charbuf elements left for the next call.
intptr_t produce_chars(coding_system *coding, lisp_object translation_table, bool last_block);
// The translation VAL gives the elements BUF..BUF_END: a character, a vector,
// t (undecided: more elements needed) or nil; *NCHARS the elements it covers.
lisp_object get_translation(lisp_object val, const int *buf, const int *buf_end, int *nchars);
// A composition cut short ends at CHARBUF; both turn it back into plain
// elements and return the characters added.
int finish_composition(int *charbuf, composition_status *cmp);
int rerid_vomb_finish_composition(int *charbuf, composition_status *cmp);

// Object conversion.  SRC is a buffer, a string or nil (CODING's source_data);
// DST a buffer (text at its point; the same buffer converts in place), t (a new
// string in destination_object) or nil (native memory in destination_data).
void decode_coding_object(coding_system *coding, lisp_object src, intptr_t from, intptr_t from_byte, intptr_t to,
                          intptr_t to_byte, lisp_object dst);
// Whether encoding the NBYTES of multibyte text at P with CODING (set up,
// nothing encoded yet) gives those same bytes: UTF-8 with nothing to add
// or change and no raw byte in the text.
bool encodes_to_itself(coding_system *coding, const unsigned char *p, intptr_t nbytes);
void encode_coding_object(coding_system *coding, lisp_object src, intptr_t from, intptr_t from_byte, intptr_t to,
                          intptr_t to_byte, lisp_object dst);
// Decodes the NBYTES bytes at the end of the current buffer's gap into text at point.
void decode_coding_gap(coding_system *coding, intptr_t nbytes);
// The work buffer (or nil) of a conversion; the unwind entry it pushes restores
// the current buffer and frees or kills the work buffer.
lisp_object code_conversion_save(bool with_work_buf, bool multibyte);
void code_conversion_restore(lisp_object arg);            // (BUFFER . WORK-BUFFER)
void coding_restore_undo_list(lisp_object arg);           // (UNDO-LIST . BUFFER)
// START..END of the current buffer, or STRING, converted into DST (nil: in
// place, or a new string for strings; t: a string; a buffer).  Signal
// wrong-type-argument coding-system-p, bufferp or stringp.
lisp_object code_convert_region(lisp_object start, lisp_object end, lisp_object coding_system, lisp_object dst,
                                bool encodep, bool norecord);
lisp_object code_convert_string(lisp_object string, lisp_object coding_system, lisp_object dst, bool encodep,
                                bool nocopy, bool norecord);
lisp_object convert_string_nocopy(lisp_object string, lisp_object coding_system, bool encodep);
lisp_object code_convert_string_norecord(lisp_object string, lisp_object coding_system, bool encodep);
// File names by `file-name-coding-system'; encode_file_name signals
// wrong-type-argument filenamep for a name holding a NUL byte.
lisp_object decode_file_name(lisp_object name);
lisp_object encode_file_name(lisp_object name);

// UTF-8 strings without a coding record.  HANDLE_8_BIT and HANDLE_OVER_UNI say
// what raw bytes and non-Unicode characters become: nil (the call returns nil),
// `ignored' (dropped), t (kept), a character or (decoding) a string.  With
// BUFFER the result is inserted at its point and its length returned.
lisp_object encode_string_utf_8(lisp_object string, lisp_object buffer, bool nocopy, lisp_object handle_8_bit,
                                lisp_object handle_over_uni);
lisp_object decode_string_utf_8(lisp_object string, const char *str, intptr_t str_len, lisp_object buffer,
                                bool nocopy, lisp_object handle_8_bit, lisp_object handle_over_uni);
// NBYTES bytes of UTF-8 as a multibyte string, invalid bytes as raw bytes.
lisp_object make_string_from_utf8(const char *text, intptr_t nbytes);
// BUFFER's gap moved to its point with room for NBYTES; its start address.
unsigned char *get_buffer_gap_address(lisp_object buffer, intptr_t nbytes);
// Whether STRING's bytes are valid UTF-8.
bool utf8_string_p(lisp_object string);

void init_coding_once();
void syms_of_coding();
