// The portable dump: the writer (dump-rerid-portable) lays the reachable
// heap out in a file of hot, discardable and cold sections with relocation
// tables; the loader maps such a file at start-up, relocates it and runs the
// modules' dump hooks.  The collector keeps the marks of dumped objects in
// the loader's bitmaps.
#include "pdumper.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "alloc.h"
#include "fileio.h"
#include "fns.h"
#include "object.h"
#include "rerid.h"
#include "sysdep.h"

const char dump_magic[16] = {'D', 'U', 'M', 'P', 'E', 'D', 'K', 'R', 'U', 'O', 'L', 'V', 'E', 'X', 0, 0};

uintptr_t rerid_basis() { return reinterpret_cast<uintptr_t>(&globals.f_Vpurify_flag); }

void dump_fingerprint(FILE *output, const char *label, const volatile unsigned char *fp) {
  unsigned char bytes[32];
  for (int i = 0; i < 32; i++) bytes[i] = fp[i];
  char hex[64];
  hexbuf_digest(hex, bytes, 32);
  std::fprintf(output, "%s%s%.*s\n", label, *label ? ": " : "", 64, hex);
}

// ===========================================================================
// Registration.  The tables are filled in a run that builds the Lisp world
// and come back in a loaded process through the dump's executable
// relocations.

pdumper_hook dump_hooks[DUMP_HOOKS_MAX];
int nr_dump_hooks;
pdumper_hook dump_late_hooks[DUMP_HOOKS_MAX];
int nr_dump_late_hooks;
remembered_data_entry remembered_data[REMEMBERED_DATA_MAX];
int nr_remembered_data;

void pdumper_do_now_and_after_load(pdumper_hook hook) {
  if (nr_dump_hooks == DUMP_HOOKS_MAX) fatal("out of dump hooks: make dump_hooks[] bigger");
  dump_hooks[nr_dump_hooks++] = hook;
  hook();
}

void pdumper_do_now_and_after_late_load(pdumper_hook hook) {
  if (nr_dump_late_hooks == DUMP_HOOKS_MAX) fatal("out of dump hooks: make dump_late_hooks[] bigger");
  dump_late_hooks[nr_dump_late_hooks++] = hook;
  hook();
}

static void remember(void *address, int size) {
  if (nr_remembered_data == REMEMBERED_DATA_MAX)
    fatal("out of remembered data slots: make remembered_data[] bigger");
  remembered_data[nr_remembered_data++] = {address, size};
}

void pdumper_remember_scalar(void *address, int size) {
  if (size > 0) remember(address, size);
}

void pdumper_remember_lv_ptr_raw(void *address, int tag) { remember(address, -tag); }

// ===========================================================================
// Loading.

namespace {
// One bit per 8-byte unit of the hot section, least significant first.
struct dump_bitset {
  uint32_t *bits;
  ptrdiff_t words;
};

struct dump_private_state {
  dump_header header;
  dump_bitset marks, previous_marks;
  double load_seconds;
  char *file_name;  // as given; made absolute by pdumper_record_wd
};
dump_private_state dump_private;

// The value pdumper_hashes points at while the dump hooks run.
lisp_object dump_hash_list;

// What pdumper_load has taken so far and must give back on failure.
struct load_state {
  int fd = -1;
  void *reservation = nullptr;
  size_t size = 0;
  char *file_name = nullptr;
  uint32_t *bitmaps = nullptr;
  ~load_state() {
    if (fd >= 0) close(fd);
    if (reservation) munmap(reservation, size);
    std::free(file_name);
    std::free(bitmaps);
  }
};

// Read N bytes at the current position; false at end of file or on error.
bool read_fully(int fd, void *buf, size_t n) {
  constexpr size_t max_read = 2147221504;  // the most one read is asked for
  auto *p = static_cast<char *>(buf);
  while (n > 0) {
    ssize_t got = read(fd, p, n < max_read ? n : max_read);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

// Is the table of NR entries of ENTRY_SIZE bytes at OFFSET aligned and
// inside [LO, HI)?
bool table_within(const dump_table_locator &t, int64_t entry_size, int64_t lo, int64_t hi) {
  return t.offset % DUMP_ALIGNMENT == 0 && t.nr_entries >= 0 && t.offset >= lo &&
         int64_t(t.offset) + int64_t(t.nr_entries) * entry_size <= hi;
}

// The header's locators agree with a file of SIZE bytes: the sections in
// order, the tables in the cold section, the hash-table list in the hot
// one.  The relocations the tables hold are trusted only past this and the
// fingerprint check.
bool header_consistent(const dump_header &h, int64_t size) {
  constexpr int64_t header_end = sizeof(dump_header);
  if (!(header_end <= h.discardable_start && h.discardable_start <= h.cold_start &&
        h.cold_start <= size && h.cold_start % DUMP_COLD_ALIGNMENT == 0))
    return false;
  for (const dump_table_locator &t : h.dump_relocs)
    if (!table_within(t, sizeof(dump_reloc), h.cold_start, size)) return false;
  if (!table_within(h.object_starts, sizeof(dump_reloc), h.cold_start, size) ||
      !table_within(h.rerid_relocs, sizeof(rerid_reloc), h.cold_start, size))
    return false;
  return h.hash_list == 0 || (h.hash_list % DUMP_ALIGNMENT == 0 && h.hash_list >= header_end &&
                              int64_t(h.hash_list) + int64_t(sizeof(vectorlike_header)) <= h.discardable_start);
}

uintptr_t dump_base() { return dump_public.start; }

template <typename T>
const T *dump_table(const dump_table_locator &t) {
  return reinterpret_cast<const T *>(dump_base() + uintptr_t(t.offset));
}

// The Lisp value of the object of TAG at address A.
uintptr_t lisp_word_for(uintptr_t a, unsigned tag) {
  return tag == Lisp_Symbol ? a - uintptr_t(lispsym) : a + tag;
}

void apply_dump_reloc(dump_reloc r) {
  unsigned kind = dump_reloc_type_of(r);
  uintptr_t where = dump_base() + uintptr_t(dump_reloc_offset_of(r));
  uint64_t w;
  std::memcpy(&w, reinterpret_cast<void *>(where), sizeof w);  // relocated words are only 4-aligned
  if (kind == DUMP_TO_RERID_PTR_RAW) {
    w = rerid_basis() + w;  // a sign-extended executable offset
  } else if (kind == DUMP_TO_DUMP_PTR_RAW) {
    w = dump_base() + w;
  } else if (kind == DUMP_BIGNUM_DATA) {
    auto *b = reinterpret_cast<lisp_bignum *>(where);
    int32_t field[2];  // limbs' dump offset, signed limb count
    std::memcpy(field, &b->value, sizeof field);
    mpz_roinit_n(b->value, reinterpret_cast<const mp_limb_t *>(dump_base() + uintptr_t(field[0])), field[1]);
    return;
  } else if (kind >= DUMP_TO_DUMP_LV && kind < DUMP_TO_DUMP_LV + 8) {
    w = lisp_word_for(dump_base() + w, kind - DUMP_TO_DUMP_LV);
  } else if (kind >= DUMP_TO_RERID_LV && kind < DUMP_TO_RERID_LV + 8) {
    w = lisp_word_for(rerid_basis() + w, kind - DUMP_TO_RERID_LV);
  } else {
    fatal("unrecognied relocation type %d", int(kind));
  }
  std::memcpy(reinterpret_cast<void *>(where), &w, sizeof w);
}

void apply_dump_relocs(int phase) {
  const dump_table_locator &t = dump_private.header.dump_relocs[phase];
  const dump_reloc *r = dump_table<dump_reloc>(t);
  for (dump_off i = 0; i < t.nr_entries; i++) apply_dump_reloc(r[i]);
}

void apply_rerid_reloc(const rerid_reloc &r) {
  unsigned kind = rerid_reloc_type_of(r);
  int32_t length = rerid_reloc_length_of(r);
  void *target = rerid_ptr(r.target_offset);
  uintptr_t value;
  switch (kind) {
    case RERID_COPY_FROM_DUMP:
      std::memcpy(target, reinterpret_cast<void *>(dump_base() + uintptr_t(r.u.dump_offset)), size_t(length));
      return;
    case RERID_IMMEDIATE:
      std::memcpy(target, r.u.immediate, size_t(length));
      return;
    case RERID_TO_DUMP_PTR_RAW: value = dump_base() + uintptr_t(r.u.dump_offset); break;
    case RERID_TO_RERID_PTR_RAW: value = uintptr_t(rerid_ptr(r.u.rerid_offset)); break;
    case RERID_TO_DUMP_LV: value = lisp_word_for(dump_base() + uintptr_t(r.u.dump_offset), unsigned(length)); break;
    case RERID_TO_RERID_LV: value = lisp_word_for(uintptr_t(rerid_ptr(r.u.rerid_offset)), unsigned(length)); break;
    default: fatal("unrecognied relocation type %d", int(kind));
  }
  std::memcpy(target, &value, sizeof value);
}

// The executable's fingerprint, read once through its volatile (patched after linking).
void copy_fingerprint(unsigned char out[32]) {
  for (int i = 0; i < 32; i++) out[i] = fingerprint[i];
}

double seconds_since(const timespec &start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

// The hot section runs to the discardable start rounded up to whole
// mappable units; the discardable section is what remains below the cold.
size_t hot_section_end(const dump_header &h) {
  return (size_t(h.discardable_start) + DUMP_COLD_ALIGNMENT - 1) / DUMP_COLD_ALIGNMENT * DUMP_COLD_ALIGNMENT;
}

// Map the sections of a file of SIZE bytes over one reservation; null on failure.
void *map_sections(int fd, const dump_header &h, size_t size) {
  void *block = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  const size_t bounds[4] = {0, hot_section_end(h), size_t(h.cold_start), size};
  for (int i = 0; i < 3; i++) {
    if (bounds[i + 1] <= bounds[i]) continue;
    void *at = static_cast<char *>(block) + bounds[i];
    size_t length = bounds[i + 1] - bounds[i];
    if (mmap(at, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, off_t(bounds[i])) != at) {
      munmap(block, size);
      return nullptr;
    }
  }
  return block;
}
}  // namespace

const lisp_object *pdumper_hashes = &zero_vector;

int pdumper_load(const char *dump_filename, const char *) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  load_state st;
  st.fd = rerid_open_noquit(dump_filename, O_RDONLY);
  if (st.fd < 0) return errno == ENOENT || errno == ENOTDIR ? PDUMPER_LOAD_FILE_NOT_FOUND : PDUMPER_LOAD_ERROR + errno;
  struct stat status;
  if (fstat(st.fd, &status) != 0) return PDUMPER_LOAD_FILE_NOT_FOUND;
  // Offsets are 32-bit: a longer file cannot be a dump.
  if (status.st_size < off_t(sizeof(dump_header)) || status.st_size > INT32_MAX) return PDUMPER_LOAD_BAD_FILE_TYPE;
  dump_header header;
  if (!read_fully(st.fd, &header, sizeof header)) return PDUMPER_LOAD_BAD_FILE_TYPE;
  if (std::memcmp(header.magic, dump_magic, sizeof dump_magic) != 0) {
    bool unfinished = header.magic[0] == DUMP_MAGIC_FAILED &&
                      std::memcmp(header.magic + 1, dump_magic + 1, sizeof dump_magic - 1) == 0;
    return unfinished ? PDUMPER_LOAD_FAILED_DUMP : PDUMPER_LOAD_BAD_FILE_TYPE;
  }
  unsigned char exe_fingerprint[32];
  copy_fingerprint(exe_fingerprint);
  if (std::memcmp(header.fingerprint, exe_fingerprint, 32) != 0) {
    dump_fingerprint(stderr, "desired fingerprint", fingerprint);
    dump_fingerprint(stderr, "found fingerprint", header.fingerprint);
    return PDUMPER_LOAD_VERSION_MISMATCH;
  }
  if (!header_consistent(header, status.st_size)) return PDUMPER_LOAD_BAD_FILE_TYPE;
  st.file_name = strdup(dump_filename);
  if (!st.file_name) return PDUMPER_LOAD_OOM;

  st.size = size_t(status.st_size);
  st.reservation = map_sections(st.fd, header, st.size);
  if (!st.reservation) return PDUMPER_LOAD_OOM;
  ptrdiff_t words = ((ptrdiff_t(header.discardable_start) + 7) / 8 + 31) / 32;
  st.bitmaps = static_cast<uint32_t *>(std::calloc(size_t(2 * words), sizeof(uint32_t)));
  if (!st.bitmaps) return PDUMPER_LOAD_ERROR;
  // Before the first collection every hot object counts as live.
  std::memset(st.bitmaps + words, 0xff, size_t(words) * sizeof(uint32_t));
  close(st.fd);  // the mappings stay
  st.fd = -1;

  // The point of no return.
  gflags |= GFLAGS_LOADED_FROM_DUMP;
  dump_private.header = header;
  dump_private.marks = {st.bitmaps, words};
  dump_private.previous_marks = {st.bitmaps + words, words};
  st.bitmaps = nullptr;
  dump_public.start = uintptr_t(st.reservation);
  dump_public.end = dump_public.start + st.size;
  st.reservation = nullptr;  // mapped for the life of the process

  apply_dump_relocs(0);
  const rerid_reloc *rr = dump_table<rerid_reloc>(header.rerid_relocs);
  for (dump_off i = 0; i < header.rerid_relocs.nr_entries; i++) apply_rerid_reloc(rr[i]);

  size_t hot_end = hot_section_end(header);
  if (size_t(header.cold_start) > hot_end) {
    // Only a source for the copies just made: give the pages back.
    void *discardable = reinterpret_cast<void *>(dump_base() + hot_end);
    madvise(discardable, size_t(header.cold_start) - hot_end, MADV_DONTNEED);
    mprotect(discardable, size_t(header.cold_start) - hot_end, PROT_NONE);
  }

  dump_hash_list = header.hash_list ? make_lisp_ptr(reinterpret_cast<void *>(dump_base() + uintptr_t(header.hash_list)),
                                                    Lisp_Vectorlike)
                                    : zero_vector;
  pdumper_hashes = &dump_hash_list;
  for (int i = 0; i < nr_dump_hooks; i++) dump_hooks[i]();
  apply_dump_relocs(1);
  apply_dump_relocs(2);
  for (int i = 0; i < nr_dump_late_hooks; i++) dump_late_hooks[i]();
  initialized = true;

  dump_private.load_seconds = seconds_since(start);
  dump_private.file_name = st.file_name;
  st.file_name = nullptr;
  return PDUMPER_LOAD_SUCCESS;
}

const char *dump_error_to_string(int result) {
  switch (result) {
    case PDUMPER_LOAD_SUCCESS: return "success";
    case PDUMPER_NOT_LOADED: return "not loaded";
    case PDUMPER_LOAD_FILE_NOT_FOUND: return "could not open file";
    case PDUMPER_LOAD_BAD_FILE_TYPE: return "not a dump file";
    case PDUMPER_LOAD_FAILED_DUMP: return "dump file is result of failed dump attempt";
    case PDUMPER_LOAD_OOM: return "out of memory";
    case PDUMPER_LOAD_VERSION_MISMATCH: return "not built for this Rerid executable";
    case PDUMPER_LOAD_ERROR: return "generic error";
    default: return result > PDUMPER_LOAD_ERROR ? std::strerror(result - PDUMPER_LOAD_ERROR) : "generic error";
  }
}

void pdumper_record_wd(const char *dir) {
  char *name = dump_private.file_name;
  if (!dir || !name || name[0] == '/') return;
  char *joined = static_cast<char *>(xmalloc(std::strlen(dir) + std::strlen(name) + 2));
  splice_dir_file(joined, dir, name);
  dump_private.file_name = joined;
  std::free(name);
}

// The collector's queries.  Callers pass only addresses inside the dump.

static dump_off dump_offset_of(const void *p) { return dump_off(uintptr_t(p) - dump_public.start); }

bool pdumper_cold_object_p(const void *p) { return dump_offset_of(p) >= dump_private.header.cold_start; }

static bool bit_set_p(const dump_bitset &b, dump_off offset) {
  ptrdiff_t i = offset / DUMP_ALIGNMENT;
  return (b.bits[i / 32] >> (i % 32)) & 1;
}

int pdumper_find_object_type(const void *p) {
  if (!pdumper_object_p(p)) return -1;
  dump_off offset = dump_offset_of(p);
  if (offset % DUMP_ALIGNMENT != 0) return -1;
  // An object the last collection found dead must not come back to life.
  if (offset < dump_private.header.discardable_start && !bit_set_p(dump_private.previous_marks, offset)) return -1;
  const dump_table_locator &t = dump_private.header.object_starts;
  const dump_reloc *starts = dump_table<dump_reloc>(t);
  dump_off lo = 0, hi = t.nr_entries;  // the first entry not below OFFSET lies in [lo, hi]
  while (lo < hi) {
    dump_off mid = lo + (hi - lo) / 2;
    if (dump_reloc_offset_of(starts[mid]) < offset)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == t.nr_entries || dump_reloc_offset_of(starts[lo]) != offset) return -1;
  return int(dump_reloc_type_of(starts[lo]));
}

bool pdumper_marked_p(const void *p) {
  dump_off offset = dump_offset_of(p);
  eassert(offset % DUMP_ALIGNMENT == 0 && offset < dump_private.header.discardable_start);
  return bit_set_p(dump_private.marks, offset);
}

void pdumper_set_marked(const void *p) {
  dump_off offset = dump_offset_of(p);
  eassert(offset % DUMP_ALIGNMENT == 0 && offset < dump_private.header.discardable_start);
  ptrdiff_t i = offset / DUMP_ALIGNMENT;
  dump_private.marks.bits[i / 32] |= uint32_t(1) << (i % 32);
}

void pdumper_clear_marks() {
  if (!dump_private.marks.bits) return;
  std::swap(dump_private.marks, dump_private.previous_marks);
  std::memset(dump_private.marks.bits, 0, size_t(dump_private.marks.words) * sizeof(uint32_t));
}

void fingerprint_hex(char out[65]) {
  unsigned char bytes[32];
  copy_fingerprint(bytes);
  hexbuf_digest(out, bytes, 32);
  out[64] = 0;
}

static void thaw_hash_tables() {
  lisp_object v = *pdumper_hashes;
  for (ptrdiff_t i = 0; i < ASIZE(v); i++) hash_table_thaw(AREF(v, i));
}

void init_pdumper_once() { pdumper_do_now_and_after_load(thaw_hash_tables); }

DEFUN("pdumper-stats", Fpdumper_stats, Spdumper_stats, 0, 0, 0,
      "Return statistics about portable dumping used by this session.\n"
      "If this session was started from a portable dump file, return an alist\n"
      "of the form ((dumped-with-pdumper . t) (load-time . SECONDS)\n"
      "(dump-file-name . FILE)); otherwise return nil.")
() {
  if (!(gflags & GFLAGS_LOADED_FROM_DUMP)) return Qnil;
  const char *name = dump_private.file_name;
  lisp_object file = Fexpand_file_name(decode_file_name_bytes(name, ptrdiff_t(std::strlen(name))), Qnil);
  return list3(Fcons(Qdumped_with_pdumper, Qt), Fcons(Qload_time, make_float(dump_private.load_seconds)),
               Fcons(Qdump_file_name, file));
}

// ===========================================================================
// Writing.

// ===========================================================================
// Lisp interface.

void syms_of_pdumper() {
  defsubr(&Spdumper_stats);
  DEFSYM(Qdumped_with_pdumper, "dumped-with-pdumper");
  DEFSYM(Qload_time, "load-time");
  DEFSYM(Qdump_file_name, "dump-file-name");
  DEFVAR_LISP("pdumper-fingerprint", Vpdumper_fingerprint,
              "The fingerprint of this Rerid binary.\n"
              "It is a string that is supposed to be unique to each build of Rerid.");
  char hex[65];
  fingerprint_hex(hex);
  Vpdumper_fingerprint = make_unibyte_string(hex, 64);
}
