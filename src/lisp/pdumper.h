// The portable dump: the file format the writer and the loader share, the
// loaded image as the rest of the program sees it (its address range, the
// collector's queries on dumped objects), and the registration of what the
// modules must have restored or re-run in a process started from a dump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// The loaded image.

struct dump_public_range {
  uintptr_t start, end;  // both zero until a dump is loaded
};
inline dump_public_range dump_public;

// True when P lies inside the loaded dump image.
inline bool pdumper_object_p(const void *p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return dump_public.start <= a && a < dump_public.end;
}

// ---------------------------------------------------------------------------
// The file format.  Integers are in the writing machine's byte order: a dump
// is only ever read by the executable that wrote it.

// A dump offset, or an executable offset from the executable basis.
using dump_off = int32_t;

// Where a table lies in the file: its first entry and the entry count.
struct dump_table_locator {
  dump_off offset;
  dump_off nr_entries;
};
static_assert(sizeof(dump_table_locator) == 8);

struct dump_header {
  char magic[16];
  unsigned char fingerprint[32];
  dump_table_locator dump_relocs[3];  // phase 0 (early), 1 (late), 2 (very late)
  dump_table_locator object_starts;
  dump_table_locator rerid_relocs;
  dump_off discardable_start;  // not rounded
  dump_off cold_start;         // a multiple of DUMP_COLD_ALIGNMENT
  dump_off hash_list;          // the vector of dumped hash tables, or 0
};
static_assert(sizeof(dump_header) == 100);

// "DUMPEDKRUOLVEX" and two NULs.  The writer puts "!" in place of the first
// byte until the dump is complete.
extern const char dump_magic[16];
constexpr char DUMP_MAGIC_FAILED = '!';

constexpr int DUMP_ALIGNMENT = 8;
constexpr int DUMP_COLD_ALIGNMENT = 65536;

// A dump relocation: one 32-bit word, kind in bits 0-4, the offset of the
// word to relocate divided by 4 in bits 5-31.
using dump_reloc = uint32_t;
enum dump_reloc_type : unsigned {
  DUMP_TO_RERID_PTR_RAW = 0,
  DUMP_TO_DUMP_PTR_RAW = 1,
  // 2 and 3 are reserved and never written.
  DUMP_BIGNUM_DATA = 4,
  DUMP_TO_DUMP_LV = 5,    // + Lisp tag: 5 to 12
  DUMP_TO_RERID_LV = 13,  // + Lisp tag: 13 to 20
};
constexpr int DUMP_RELOC_TYPE_BITS = 5;
constexpr int DUMP_RELOC_ALIGNMENT_BITS = 2;
constexpr int64_t DUMP_RELOC_OFFSET_LIMIT = int64_t(1) << (32 - DUMP_RELOC_TYPE_BITS + DUMP_RELOC_ALIGNMENT_BITS);

inline unsigned dump_reloc_type_of(dump_reloc r) { return r & ((1u << DUMP_RELOC_TYPE_BITS) - 1); }
inline dump_off dump_reloc_offset_of(dump_reloc r) {
  return dump_off((r >> DUMP_RELOC_TYPE_BITS) << DUMP_RELOC_ALIGNMENT_BITS);
}
// The offset must be a multiple of 4 below DUMP_RELOC_OFFSET_LIMIT.
inline dump_reloc make_dump_reloc(unsigned type, dump_off offset) {
  return (uint32_t(offset) >> DUMP_RELOC_ALIGNMENT_BITS << DUMP_RELOC_TYPE_BITS) | type;
}

// An executable relocation: what the loader stores at executable basis +
// target_offset.
enum rerid_reloc_type : unsigned {
  RERID_COPY_FROM_DUMP = 0,
  RERID_IMMEDIATE = 1,
  RERID_TO_DUMP_PTR_RAW = 2,
  RERID_TO_RERID_PTR_RAW = 3,
  RERID_TO_DUMP_LV = 4,
  RERID_TO_RERID_LV = 5,
};
constexpr int RERID_RELOC_TYPE_BITS = 3;
constexpr int RERID_RELOC_LENGTH_BITS = 29;
struct rerid_reloc {
  uint32_t type_and_length;  // kind in bits 29-31, a signed 29-bit length in bits 0-28
  dump_off target_offset;
  union {
    dump_off dump_offset;
    dump_off rerid_offset;
    unsigned char immediate[8];
  } u;
};
static_assert(sizeof(rerid_reloc) == 16);

inline unsigned rerid_reloc_type_of(const rerid_reloc &r) { return r.type_and_length >> RERID_RELOC_LENGTH_BITS; }
inline int32_t rerid_reloc_length_of(const rerid_reloc &r) {
  // Sign-extend the low 29 bits.
  return int32_t(r.type_and_length << RERID_RELOC_TYPE_BITS) >> RERID_RELOC_TYPE_BITS;
}
inline uint32_t make_rerid_reloc_word(unsigned type, int32_t length) {
  return (uint32_t(type) << RERID_RELOC_LENGTH_BITS) | (uint32_t(length) & ((1u << RERID_RELOC_LENGTH_BITS) - 1));
}

// The executable basis: executable offsets count from the value cell of
// `purify-flag'.  Addresses inside the running executable (its data and
// code) lie within 2^31 bytes of it.
uintptr_t rerid_basis();
inline dump_off rerid_offset(const void *p) {
  return dump_off(reinterpret_cast<intptr_t>(p) - intptr_t(rerid_basis()));
}
inline void *rerid_ptr(dump_off offset) { return reinterpret_cast<void *>(rerid_basis() + intptr_t(offset)); }

// A dump is written with its relocated words already holding their values
// for a dump mapped at DUMP_PREFERRED_BASE: a start that gets that address
// (in a program linked at a fixed address) uses the file as it stands and
// relocates nothing.  The 32-bit word at DUMP_BASE_WORD, between the header
// and the first object, holds that base divided by 65536; it is 0 in a file
// whose words hold the offsets the relocation kinds describe.
constexpr uintptr_t DUMP_PREFERRED_BASE = uintptr_t(0x3e0000000000);
constexpr dump_off DUMP_BASE_WORD = dump_off(sizeof(dump_header));
// Make the relocated words of the dump image of SIZE bytes at IMAGE, which
// hold offsets, what they are at DUMP_PREFERRED_BASE, and note that base in
// the image.  False (the image half changed) when a relocation lies outside
// the hot and discardable sections or a bignum's limbs outside the image.
bool pdumper_prelink_image(unsigned char *image, size_t size);
// The reverse: the words of such an image back to offsets and its base word
// to 0 (an image already holding offsets is left alone); false as above.
bool pdumper_offset_image(unsigned char *image, size_t size);

// The executable's fingerprint, written into it after linking.
extern volatile unsigned char fingerprint[32];
// LABEL, ": " unless LABEL is empty, the 64 hexadecimal digits and a newline.
void dump_fingerprint(FILE *output, const char *label, const volatile unsigned char *fp);
// The executable's fingerprint as 64 lower-case hexadecimal digits and a NUL.
void fingerprint_hex(char out[65]);

// ---------------------------------------------------------------------------
// Loading.

enum pdumper_load_result {
  PDUMPER_LOAD_SUCCESS = 0,
  PDUMPER_NOT_LOADED = 1,  // the caller's initial state; never returned by the loader
  PDUMPER_LOAD_FILE_NOT_FOUND = 2,
  PDUMPER_LOAD_BAD_FILE_TYPE = 3,
  PDUMPER_LOAD_FAILED_DUMP = 4,
  PDUMPER_LOAD_OOM = 5,
  PDUMPER_LOAD_VERSION_MISMATCH = 6,
  PDUMPER_LOAD_ERROR = 7,  // 7 + errno for any other failure to open the file
};

// Map and relocate the dump in DUMP_FILENAME; EXECUTABLE is the path of the
// running program.  Nothing is changed unless the result is success.  What
// is not a regular file, and a file whose tables or objects do not hold
// together (a damaged one), is not a dump file.
int pdumper_load(const char *dump_filename, const char *executable);
// The text main reports for a result code.
const char *dump_error_to_string(int result);
// True when NAME is the file the loaded dump was mapped from.
bool pdumper_loaded_file_p(const char *name);
// Make the recorded dump file name absolute against DIR (nothing when DIR
// is null or the name is already absolute).
void pdumper_record_wd(const char *dir);

// The collector's queries on dumped objects.  The mark bitmaps cover the
// hot section only; cold objects (floats, bool-vectors) hold no references
// and are never marked.
// A collection asks them of every dumped object it reaches, so they inline.
struct dump_mark_state {
  uintptr_t marked_end;  // the end of what the marks cover (the discardable section's start)
  uintptr_t cold_start;  // the address where the cold section begins
  uint32_t *bits;        // this collection's marks, one bit per 8-byte unit
};
inline dump_mark_state dump_marking;
inline bool pdumper_cold_object_p(const void *p) { return reinterpret_cast<uintptr_t>(p) >= dump_marking.cold_start; }
inline ptrdiff_t dump_mark_index(const void *p) {
  return ptrdiff_t((reinterpret_cast<uintptr_t>(p) - dump_public.start) / DUMP_ALIGNMENT);
}
// P is a hot object's start, below dump_marking.marked_end.
inline bool pdumper_marked_p(const void *p) {
  ptrdiff_t i = dump_mark_index(p);
  return (dump_marking.bits[i / 32] >> (i % 32)) & 1;
}
inline void pdumper_set_marked(const void *p) {
  ptrdiff_t i = dump_mark_index(p);
  dump_marking.bits[i / 32] |= uint32_t(1) << (i % 32);
}
// The Lisp tag of the dumped object starting exactly at P, or -1; an object
// the last collection found dead has none.
int pdumper_find_object_type(const void *p);
void pdumper_clear_marks();

// ---------------------------------------------------------------------------
// Registration: what a module must have done again, or restored, in a
// process started from a dump.  Registration happens only in a run that
// builds the Lisp world itself; the tables come back through the dump.

using pdumper_hook = void (*)();
// Run HOOK now and again after a dump is loaded (the late kind after the
// late relocations).
void pdumper_do_now_and_after_load(pdumper_hook hook);
void pdumper_do_now_and_after_late_load(pdumper_hook hook);
// Save the SIZE bytes of the native scalar at ADDRESS in the dump and put
// them back at load.  The bytes must hold no pointer.
void pdumper_remember_scalar(void *address, int size);
// The native variable at ADDRESS holds a raw pointer to a Lisp object of
// TAG (or null); the dump keeps it pointing at that object.
void pdumper_remember_lv_ptr_raw(void *address, int tag);

constexpr int DUMP_HOOKS_MAX = 64;
constexpr int REMEMBERED_DATA_MAX = 64;
struct remembered_data_entry {
  void *mem;
  int sz;  // > 0 scalar bytes; <= 0 a raw pointer to an object of tag -sz
};
extern pdumper_hook dump_hooks[DUMP_HOOKS_MAX];
extern int nr_dump_hooks;
extern pdumper_hook dump_late_hooks[DUMP_HOOKS_MAX];
extern int nr_dump_late_hooks;
extern remembered_data_entry remembered_data[REMEMBERED_DATA_MAX];
extern int nr_remembered_data;

struct lisp_object;
// The vector of hash tables the loaded dump holds, thawed by a dump hook.
extern const lisp_object *pdumper_hashes;

// Test hook: the next dump's write to its file stops after NBYTES bytes
// and fails as a full disk would.
void pdumper_inject_short_write(ptrdiff_t nbytes);

void init_pdumper_once();
void syms_of_pdumper();
