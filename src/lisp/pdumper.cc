// The portable dump: the writer (dump-rerid-portable) lays the reachable
// heap out in a file of hot, discardable and cold sections with relocation
// tables, its words already relocated for a preferred address; the loader
// maps such a file at start-up (relocating it only when it lands elsewhere)
// and runs the modules' dump hooks.  The collector keeps the marks of
// dumped objects in the loader's bitmaps.
#include "pdumper.h"

#include <alloca.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "charset.h"
#include "chartab.h"
#include "data.h"
#include "eval.h"
#include "fileio.h"
#include "fns.h"
#include "intervals.h"
#include "itree.h"
#include "lread.h"
#include "object.h"
#include "rerid.h"
#include "sysdep.h"
#include "thread.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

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

// The running image's bounds, from the linker and the C library's start-up
// code: all of it, the end of its code, and the start of its writable data.
extern "C" char __executable_start[], etext[], __data_start[], _end[];

namespace {
// One bit per 8-byte unit of the hot section, least significant first.
struct dump_bitset {
  uint32_t *bits;
  ptrdiff_t words;
};

struct dump_private_state {
  dump_header header;
  dump_bitset marks, previous_marks;
  bool collected;  // previous_marks holds a collection's marks
  double load_seconds;
  char *file_name;  // as given; made absolute by pdumper_record_wd
  dev_t device;     // the file mapped, which a later dump must not truncate
  ino_t inode;
};
dump_private_state dump_private;

// The value pdumper_hashes points at while the dump hooks run.
lisp_object loaded_hash_list;

// What pdumper_load has taken so far and must give back on failure.
struct load_state {
  int fd = -1;
  void *reservation = nullptr;
  size_t size = 0;
  char *file_name = nullptr;
  uint32_t *bitmaps = nullptr;
  size_t bitmap_bytes = 0;
  ~load_state() {
    if (fd >= 0) close(fd);
    if (reservation) munmap(reservation, size);
    std::free(file_name);
    if (bitmaps) munmap(bitmaps, bitmap_bytes);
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

// Where the table T of ENTRY_SIZE-byte entries ends, rounded up to where
// the next table begins.
int64_t table_end(const dump_table_locator &t, int64_t entry_size) {
  int64_t end = int64_t(t.offset) + int64_t(t.nr_entries) * entry_size;
  return (end + DUMP_ALIGNMENT - 1) / DUMP_ALIGNMENT * DUMP_ALIGNMENT;
}

// The header's locators agree with a file of SIZE bytes: the sections in
// order, the tables in the cold section one after the other up to the end
// of the file (so a damaged count cannot drop entries unnoticed), the
// hash-table list in the hot section.  What the tables hold is checked
// once they are mapped.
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
  const dump_table_locator *next[] = {&h.dump_relocs[1], &h.dump_relocs[2], &h.object_starts, &h.rerid_relocs};
  const dump_table_locator *previous = &h.dump_relocs[0];
  for (const dump_table_locator *t : next) {
    if (t->offset != table_end(*previous, sizeof(dump_reloc))) return false;
    previous = t;
  }
  if (h.rerid_relocs.offset + int64_t(h.rerid_relocs.nr_entries) * int64_t(sizeof(rerid_reloc)) != size) return false;
  return h.hash_list == 0 || (h.hash_list % DUMP_ALIGNMENT == 0 && h.hash_list >= header_end &&
                              int64_t(h.hash_list) + int64_t(sizeof(vectorlike_header)) <= h.discardable_start);
}

uintptr_t dump_base() { return dump_public.start; }

template <typename T>
const T *dump_table(const dump_table_locator &t) {
  return reinterpret_cast<const T *>(dump_base() + uintptr_t(t.offset));
}

// Where the relocated words of a dump image point.  With OFFSETS they hold
// the dump and executable offsets the relocation kinds describe; otherwise
// the values they have in a dump at BASE with the executable basis BASIS.
struct reloc_form {
  bool offsets;
  uintptr_t base, basis;
  bool operator==(const reloc_form &) const = default;
};
constexpr reloc_form OFFSET_FORM = {true, 0, 0};

// The built-in symbols' distance from the executable basis, the same
// wherever the executable lies.
uintptr_t lispsym_distance() { return uintptr_t(lispsym) - rerid_basis(); }

// The Lisp word of the object of TAG at address A, with the built-in
// symbols where BASIS puts them, and the address back from the word.
uint64_t lisp_word_at(uintptr_t a, unsigned tag, uintptr_t basis) {
  return tag == Lisp_Symbol ? a - basis - lispsym_distance() : a + tag;
}
uintptr_t lisp_address_of(uint64_t w, unsigned tag, uintptr_t basis) {
  return tag == Lisp_Symbol ? w + basis + lispsym_distance() : w - tag;
}

// The Lisp value of the object of TAG at address A in this process.
uintptr_t lisp_word_for(uintptr_t a, unsigned tag) { return lisp_word_at(a, tag, rerid_basis()); }

// The offset (into the dump, or into the executable for the kinds that
// point there) that the word W of a relocation of KIND holds in form F, and
// the word that holds TARGET in F.  KIND is a pointer or Lisp kind.
int64_t reloc_target(unsigned kind, uint64_t w, const reloc_form &f) {
  if (f.offsets) return int64_t(w);
  if (kind == DUMP_TO_RERID_PTR_RAW) return int64_t(w - f.basis);
  if (kind == DUMP_TO_DUMP_PTR_RAW) return int64_t(w - f.base);
  if (kind < DUMP_TO_RERID_LV) return int64_t(lisp_address_of(w, kind - DUMP_TO_DUMP_LV, f.basis) - f.base);
  return int64_t(lisp_address_of(w, kind - DUMP_TO_RERID_LV, f.basis) - f.basis);
}
uint64_t reloc_word(unsigned kind, int64_t target, const reloc_form &f) {
  if (f.offsets) return uint64_t(target);
  if (kind == DUMP_TO_RERID_PTR_RAW) return f.basis + uint64_t(target);
  if (kind == DUMP_TO_DUMP_PTR_RAW) return f.base + uint64_t(target);
  if (kind < DUMP_TO_RERID_LV) return lisp_word_at(f.base + uintptr_t(target), kind - DUMP_TO_DUMP_LV, f.basis);
  return lisp_word_at(f.basis + uintptr_t(target), kind - DUMP_TO_RERID_LV, f.basis);
}

// Do COUNT limbs (a signed count) at dump offset LIMBS lie in a file of SIZE bytes?
bool limbs_within(int64_t limbs, int64_t count, int64_t size) {
  int64_t n = count < 0 ? -count : count;
  return limbs >= int64_t(sizeof(dump_header)) && limbs % DUMP_ALIGNMENT == 0 && n <= size &&
         limbs + n * int64_t(sizeof(mp_limb_t)) <= size;
}

// A bignum's integer field at FIELD of the image at IMAGE (SIZE bytes),
// from form FROM to form TO.  In the offset form it holds the limbs' dump
// offset and signed count (two 32-bit numbers), otherwise a read-only GMP
// integer over the limbs.  False when the limbs lie outside the image.
bool rebase_bignum(unsigned char *image, int64_t size, unsigned char *field, const reloc_form &from,
                   const reloc_form &to) {
  int64_t limbs;
  mp_size_t count;
  if (from.offsets) {
    int32_t pair[2];
    std::memcpy(pair, field, sizeof pair);
    limbs = pair[0];
    count = pair[1];
    if (!limbs_within(limbs, count, size)) return false;
    if (!to.offsets) {  // sized by the limbs themselves, as mpz_roinit_n sizes it
      mpz_t over_image;
      mpz_roinit_n(over_image, reinterpret_cast<const mp_limb_t *>(image + limbs), count);
      count = mpz_sgn(over_image) < 0 ? -mp_size_t(mpz_size(over_image)) : mp_size_t(mpz_size(over_image));
    }
  } else {
    mpz_t v;
    std::memcpy(static_cast<void *>(v), field, sizeof v);
    limbs = int64_t(uintptr_t(mpz_limbs_read(v)) - from.base);
    count = mpz_sgn(v) < 0 ? -mp_size_t(mpz_size(v)) : mp_size_t(mpz_size(v));
    if (!limbs_within(limbs, count, size)) return false;
  }
  if (to.offsets) {
    int32_t pair[2] = {int32_t(limbs), int32_t(count)};
    std::memset(field, 0, sizeof(mpz_t));
    std::memcpy(field, pair, sizeof pair);
  } else {
    mpz_t v = MPZ_ROINIT_N(reinterpret_cast<mp_limb_t *>(to.base + uintptr_t(limbs)), int(count));
    std::memcpy(field, static_cast<const void *>(v), sizeof v);
  }
  return true;
}

// Turn the word the dump relocation R names in the image at IMAGE (SIZE
// bytes, cold section from COLD) from form FROM into form TO.  False, with
// nothing changed, for a kind that does not exist or a word outside the
// hot and discardable sections.
bool rebase_dump_word(unsigned char *image, int64_t size, int64_t cold, dump_reloc r, const reloc_form &from,
                      const reloc_form &to) {
  unsigned kind = dump_reloc_type_of(r);
  int64_t where = dump_reloc_offset_of(r);
  int64_t width = kind == DUMP_BIGNUM_DATA ? int64_t(sizeof(lisp_bignum)) : 8;
  if (where < int64_t(sizeof(dump_header)) || where + width > cold) return false;
  if (kind == DUMP_BIGNUM_DATA)
    return rebase_bignum(image, size, image + where + offsetof(lisp_bignum, value), from, to);
  if (kind != DUMP_TO_RERID_PTR_RAW && kind != DUMP_TO_DUMP_PTR_RAW &&
      !(kind >= DUMP_TO_DUMP_LV && kind < DUMP_TO_RERID_LV + 8))
    return false;
  uint64_t w;
  std::memcpy(&w, image + where, sizeof w);  // relocated words are only 4-aligned
  w = reloc_word(kind, reloc_target(kind, w, from), to);
  std::memcpy(image + where, &w, sizeof w);
  return true;
}

// Every phase-0 word of the image of SIZE bytes at IMAGE (header H) from
// form FROM into form TO; false at the first entry that cannot be.
bool rebase_phase0(unsigned char *image, int64_t size, const dump_header &h, const reloc_form &from,
                   const reloc_form &to) {
  const dump_reloc *r = reinterpret_cast<const dump_reloc *>(image + h.dump_relocs[0].offset);
  for (dump_off i = 0; i < h.dump_relocs[0].nr_entries; i++)
    if (!rebase_dump_word(image, size, h.cold_start, r[i], from, to)) return false;
  return true;
}

// The form of this process for a dump mapped at BASE.
reloc_form here_form(uintptr_t base) { return {false, base, rerid_basis()}; }

// The basis a prelinked file's words assume.  A program linked at a fixed
// address has the same basis in every run, so its dumps hold it; in a
// position-independent one they hold executable offsets, as in the offset
// form, and are relocated by the basis at every start.
uintptr_t nominal_basis() {
  static int fixed = -1;
  if (fixed < 0)
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
          *static_cast<int *>(data) = info->dlpi_addr == 0;  // the first object is the program
          return 1;
        },
        &fixed);
  return fixed ? rerid_basis() : 0;
}

// The form a file's words are in, from its base word.
reloc_form file_form(uint32_t base_word) {
  return base_word ? reloc_form{false, uintptr_t(base_word) << 16, nominal_basis()} : OFFSET_FORM;
}

// Relocate the word R names in this process's dump of SIZE bytes mapped at
// BASE (cold section from COLD), which holds an offset.
void apply_dump_reloc(uintptr_t base, int64_t size, int64_t cold, dump_reloc r) {
  if (!rebase_dump_word(reinterpret_cast<unsigned char *>(base), size, cold, r, OFFSET_FORM, here_form(base)))
    fatal("unrecognized relocation type %d at %d", int(dump_reloc_type_of(r)), int(dump_reloc_offset_of(r)));
}

void apply_dump_relocs(int phase) {
  const dump_table_locator &t = dump_private.header.dump_relocs[phase];
  const dump_reloc *r = dump_table<dump_reloc>(t);
  int64_t size = int64_t(dump_public.end - dump_public.start);
  for (dump_off i = 0; i < t.nr_entries; i++) apply_dump_reloc(dump_base(), size, dump_private.header.cold_start, r[i]);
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
    default: fatal("unrecognized relocation type %d", int(kind));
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

// Map the sections of a file of SIZE bytes over one reservation, at WANT
// when that is given and free, else where the system puts it; null on
// failure.
void *map_sections(int fd, const dump_header &h, size_t size, uintptr_t want) {
  void *block = MAP_FAILED;
  if (want)
    block = mmap(reinterpret_cast<void *>(want), size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                 -1, 0);
  if (block == MAP_FAILED) block = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  const size_t bounds[4] = {0, hot_section_end(h), size_t(h.cold_start), size};
  for (int i = 0; i < 3; i++) {
    if (bounds[i + 1] <= bounds[i]) continue;
    void *at = static_cast<char *>(block) + bounds[i];
    size_t length = bounds[i + 1] - bounds[i];
    // Pages come in as the checks read them: populating the hot section
    // up front copied every page at once and measured slower.
    if (mmap(at, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, off_t(bounds[i])) != at) {
      munmap(block, size);
      return nullptr;
    }
  }
  return block;
}

// ---------------------------------------------------------------------------
// Checking a mapped file before the process sees any of it.  The file
// comes from outside: every table entry, and every value a relocation
// turns into an address, must lie where its kind says, or the file is
// refused whole.

// Does [P, P + N) lie inside [LO, HI)?
bool within(uintptr_t p, uint64_t n, const void *lo, const void *hi) {
  return p >= uintptr_t(lo) && p <= uintptr_t(hi) && n <= uintptr_t(hi) - p;
}

template <typename T>
bool overlaps(uintptr_t p, uint64_t n, const T &object) {
  uintptr_t o = uintptr_t(&object);
  return p < o + sizeof object && o < p + n;
}

// The address at executable offset W, a sign-extended 32-bit number; 0
// when W is not one.
uintptr_t rerid_address(uint64_t w) {
  return int64_t(w) == int64_t(dump_off(w)) ? rerid_basis() + uintptr_t(int64_t(w)) : 0;
}

bool in_image(uintptr_t a) { return within(a, 1, __executable_start, _end); }
bool in_code(uintptr_t a) { return within(a, 1, __executable_start, etext); }
// Room for N bytes of a variable of the executable at A.
bool in_data(uintptr_t a, uint64_t n) { return within(a, n, __data_start, _end); }

// The executable's table of where its functions start, kept in its unwind
// information (every function built here has an entry): a binary-search
// table of {start, entry} pairs of 32-bit offsets from the table's header,
// sorted by start.  Null when the table is missing or laid out otherwise.
struct function_table {
  const unsigned char *header;
  const int32_t *pairs;
  uint32_t count;
};

int find_function_table(dl_phdr_info *info, size_t, void *data) {
  const ElfW(Phdr) *frame = nullptr;
  bool executable = false;
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_GNU_EH_FRAME) frame = &ph;
    if (ph.p_type == PT_LOAD &&
        within(uintptr_t(__executable_start), 1, reinterpret_cast<void *>(info->dlpi_addr + ph.p_vaddr),
               reinterpret_cast<void *>(info->dlpi_addr + ph.p_vaddr + ph.p_memsz)))
      executable = true;
  }
  if (!executable) return 0;
  if (frame)
    *static_cast<const unsigned char **>(data) =
        reinterpret_cast<const unsigned char *>(info->dlpi_addr + frame->p_vaddr);
  return 1;
}

function_table executable_function_table() {
  constexpr unsigned char version = 1, udata4 = 0x03, sdata4 = 0x0b, datarel = 0x30;
  const unsigned char *h = nullptr;
  dl_iterate_phdr(find_function_table, &h);
  // Version, the encodings of the frame pointer, of the count and of the table.
  if (!h || h[0] != version || (h[1] & 0x0f) != sdata4 || h[2] != udata4 || h[3] != (datarel | sdata4)) return {};
  uint32_t count;
  std::memcpy(&count, h + 8, sizeof count);
  return {h, reinterpret_cast<const int32_t *>(h + 12), count};
}

// Is A where a function of the executable begins?  Without the table,
// anywhere in its code will do.
bool function_start_p(uintptr_t a) {
  static const function_table t = executable_function_table();
  if (!t.header) return in_code(a);
  int64_t target = int64_t(a) - int64_t(uintptr_t(t.header));
  uint32_t lo = 0, hi = t.count;  // the first pair not below TARGET lies in [lo, hi]
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (t.pairs[2 * mid] < target)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < t.count && t.pairs[2 * lo] == target;
}

// Is the record of the executable at A a primitive's?  Its type is there
// from the start.  A damaged dump may name any word of the executable's
// data: mapped memory, though perhaps between two of the sanitizer's objects.
[[gnu::no_sanitize_address]] bool subr_record_p(uintptr_t a) {
  return a % DUMP_ALIGNMENT == 0 && in_data(a, sizeof(lisp_subr)) &&
         (reinterpret_cast<const vectorlike_header *>(a)->size & PVEC_TYPE_MASK) == intptr_t(PVEC_SUBR)
                                                                                        << PSEUDOVECTOR_AREA_BITS;
}

// A Lisp object of TAG inside the executable: a built-in symbol, or a
// record (a primitive's, the main thread's) in its data.
bool rerid_object_ok(uintptr_t a, unsigned tag) {
  if (tag == Lisp_Symbol)
    return within(a, sizeof(lisp_symbol), lispsym, lispsym + NUM_BUILTIN_SYMBOLS) &&
           (a - uintptr_t(lispsym)) % sizeof(lisp_symbol) == 0;
  if (tag != Lisp_Vectorlike || a % DUMP_ALIGNMENT != 0 || !in_data(a, sizeof(vectorlike_header))) return false;
  return a == uintptr_t(&main_thread) || subr_record_p(a);
}

bool lisp_variable_p(uintptr_t a) { return a % alignof(lisp_object) == 0 && in_data(a, sizeof(lisp_object)); }
bool variable_p(uintptr_t a) { return in_data(a, 1); }

// The loader's registration tables and the collector's roots, restored by
// executable relocations.  Each count indexes its table once restored: it
// must stay within the table, and every entry below it must be restored
// too, with a pointer of the kind the table holds.
struct registration_table {
  const int *count;
  int max;
  const void *entries;  // each entry begins with the pointer restored
  size_t stride;
  bool (*pointer_ok)(uintptr_t);
};
constexpr registration_table registration_tables[] = {
    {&nr_dump_hooks, DUMP_HOOKS_MAX, dump_hooks, sizeof *dump_hooks, function_start_p},
    {&nr_dump_late_hooks, DUMP_HOOKS_MAX, dump_late_hooks, sizeof *dump_late_hooks, function_start_p},
    {&nr_remembered_data, REMEMBERED_DATA_MAX, remembered_data, sizeof *remembered_data, variable_p},
    {&staticidx, NSTATICS, staticvec, sizeof *staticvec, lisp_variable_p}};
constexpr int NR_REGISTRATION_TABLES = std::size(registration_tables);

// What the executable relocations restore of each registration table.
struct registration_state {
  int count = 0;
  uint64_t restored[(NSTATICS + 63) / 64] = {};
};
constexpr int STATICVEC_TABLE = 3;
static_assert(registration_tables[STATICVEC_TABLE].entries == staticvec);

// How many bytes of the executable an executable relocation writes (its
// length is checked as not negative).
uint64_t rerid_reloc_width(const rerid_reloc &r) {
  unsigned kind = rerid_reloc_type_of(r);
  return kind == RERID_COPY_FROM_DUMP || kind == RERID_IMMEDIATE ? uint64_t(uint32_t(rerid_reloc_length_of(r))) : 8;
}

// A Lisp value stored as it is, with no relocation: a fixnum or a built-in
// symbol.
bool self_representing_word_p(uint64_t w) {
  switch (w & GCTYPEMASK) {
    case Lisp_Int0:
    case Lisp_Int1: return true;
    case Lisp_Symbol: return w < sizeof lispsym && w % sizeof(lisp_symbol) == 0;
    default: return false;
  }
}

struct dump_checker;

// A place of the executable an executable relocation may write: a variable
// whose bounds the loader knows, and the kinds (a bit each) that fill it.
struct write_cell {
  uintptr_t address;
  uint64_t width;
  uint32_t kinds;
  bool must_be_written = false;  // a forwarded variable: the dump restores every one
  bool written = false;
};
constexpr uint32_t kind_bit(unsigned kind) { return uint32_t(1) << kind; }
// What stores a Lisp value: one of a dumped object or of a record of the
// executable, or one stored as it is.
constexpr uint32_t LISP_VALUE_KINDS = kind_bit(RERID_TO_DUMP_LV) | kind_bit(RERID_TO_RERID_LV) | kind_bit(RERID_IMMEDIATE);

// The phase-0 relocations, met in ascending order of offset by a walk over
// the objects; each is checked and applied once the walk has passed it.
struct reloc_cursor {
  const dump_checker *checker;
  uintptr_t mapping;
  const dump_reloc *r, *end;
  int64_t previous_end = 0;  // of the bytes the last relocation changed
  bool bad = false;          // a relocation passed was not valid
  // The record being checked, [record_start, record_end): no relocation
  // passed may run into it from before, and when the walk asks for every
  // field of it that may hold a relocated word (all_asked), none it did not
  // ask for may lie inside it.  A damaged offset could otherwise turn a
  // count or a header into an address after the checks had read it.
  int64_t record_start = 0, record_end = 0;
  bool all_asked = false;
  const dump_reloc *asked = nullptr;
  // The kind of the relocation of the word at OFFSET, or -1.  OFFSET never
  // decreases from one call to the next.
  int kind_at(int64_t offset) {
    if (r != end && dump_reloc_offset_of(*r) < offset) pass(offset);
    if (r == end || dump_reloc_offset_of(*r) != offset) return -1;
    asked = r;
    return int(dump_reloc_type_of(*r));
  }
  // Check and apply the relocations still below the record, then take
  // [START, END) as the record, every field asked for when ALL_ASKED.
  void enter(int64_t start, int64_t end_of_record, bool every_field_asked) {
    pass(start);
    record_start = start, record_end = end_of_record, all_asked = every_field_asked;
  }
  // The record's own relocations, checked against its bounds.
  void leave() {
    pass(record_end);
    record_start = record_end = 0, all_asked = false;
  }
  // Check and apply the relocations below OFFSET.
  void pass(int64_t offset);
};

struct dump_checker {
  const unsigned char *base;  // the mapped file
  int64_t size;
  const dump_header &h;
  // A nibble per 8-byte unit: 1 + the Lisp tag of the object starting
  // there, or 0.
  uint8_t *tags;

  int tag_at(uint64_t offset) const {
    if (offset % DUMP_ALIGNMENT != 0 || offset >= uint64_t(size)) return -1;
    uint64_t unit = offset / DUMP_ALIGNMENT;
    return ((tags[unit / 2] >> (unit % 2 * 4)) & 0xf) - 1;
  }
  // The tags of a large dump's objects do not stay in the cache: the
  // relocation walk asks for the tag of the object the word at WHERE (not
  // yet checked) refers to ahead of need.
  void prefetch_target_tag(int64_t where) const {
    if (where < 0 || where + 8 > h.cold_start) return;
    uint64_t w = word_at(where);
    if (w < uint64_t(size)) __builtin_prefetch(&tags[w / DUMP_ALIGNMENT / 2]);
  }
  bool pseudovector_at(uint64_t offset, pvec_type type) const {
    return tag_at(offset) == int(Lisp_Vectorlike) &&
           PSEUDOVECTOR_TYPEP(reinterpret_cast<const vectorlike_header *>(base + offset), type);
  }
  uint64_t word_at(int64_t offset) const {
    uint64_t w;
    std::memcpy(&w, base + offset, sizeof w);  // relocated words are only 4-aligned
    return w;
  }
  template <typename T>
  const T *table(const dump_table_locator &t) const {
    return reinterpret_cast<const T *>(base + t.offset);
  }

  bool object_starts_ok();
  bool lisp_slot_ok(reloc_cursor &c, int64_t offset) const;
  bool raw_pointer_ok(reloc_cursor &c, int64_t offset) const;
  bool symbol_pointer_ok(reloc_cursor &c, int64_t offset, bool null_ok) const;
  bool string_ok(reloc_cursor &c, int64_t offset) const;
  bool symbol_ok(reloc_cursor &c, int64_t offset) const;
  bool trailing_slots_ok(reloc_cursor &c, int64_t offset, size_t pointer, size_t record, int64_t n,
                         int64_t limit) const;
  bool vectorlike_ok(reloc_cursor &c, int64_t offset, int64_t limit) const;
  bool subr_image_ok(reloc_cursor &c, int64_t offset) const;
  bool copied_images_ok(reloc_cursor &c) const;
  bool check_objects_and_relocate(uintptr_t mapping) const;
  int64_t dump_reloc_end(dump_reloc r) const;
  bool dump_relocs_ok(int phase) const;
  bool rerid_reloc_ok(const rerid_reloc &r, registration_state *state) const;
  bool rerid_relocs_ok() const;
  void add_forwarded_cell(int64_t fwd, std::vector<write_cell> *cells) const;
  void add_symbol_cells(int64_t offset, std::vector<write_cell> *cells) const;
  bool rerid_targets_ok() const;
  int phase0_kind_at(int64_t offset) const;
  bool hash_table_ok(uint64_t offset) const;
  bool hash_list_ok() const;
};

// Object starts ascend strictly, at aligned offsets of the hot section or
// (floats and bool-vectors only) of the cold one, each with room for its
// record.
bool dump_checker::object_starts_ok() {
  const dump_reloc *starts = table<dump_reloc>(h.object_starts);
  int64_t previous = -1;
  for (dump_off i = 0; i < h.object_starts.nr_entries; i++) {
    unsigned tag = dump_reloc_type_of(starts[i]);
    int64_t offset = dump_reloc_offset_of(starts[i]);
    int64_t room = tag == Lisp_Symbol                            ? sizeof(lisp_symbol)
                   : tag == Lisp_Cons                            ? sizeof(lisp_cons)
                   : tag == Lisp_String                          ? sizeof(lisp_string)
                   : tag == Lisp_Vectorlike || tag == Lisp_Float ? 8
                                                                 : 0;
    bool cold = offset >= h.cold_start;
    if (room == 0 || offset <= previous || offset % DUMP_ALIGNMENT != 0 || offset < int64_t(sizeof(dump_header)) ||
        offset + room > (cold ? size : int64_t(h.discardable_start)) ||
        (cold && tag != Lisp_Float && tag != Lisp_Vectorlike))
      return false;
    uint64_t unit = uint64_t(offset) / DUMP_ALIGNMENT;
    tags[unit / 2] |= uint8_t((tag + 1) << (unit % 2 * 4));
    previous = offset;
  }
  return true;
}

// A Lisp slot is relocated to an object, or holds a fixnum or a built-in
// symbol, the only values stored as they are.
[[gnu::always_inline]] inline bool dump_checker::lisp_slot_ok(reloc_cursor &c, int64_t offset) const {
  int kind = c.kind_at(offset);
  if (kind >= 0) return kind >= int(DUMP_TO_DUMP_LV) && kind < int(DUMP_TO_RERID_LV) + 8;
  return self_representing_word_p(word_at(offset));
}

// A native pointer is relocated into the dump or the executable, or null.
bool dump_checker::raw_pointer_ok(reloc_cursor &c, int64_t offset) const {
  int kind = c.kind_at(offset);
  return kind == DUMP_TO_DUMP_PTR_RAW || kind == DUMP_TO_RERID_PTR_RAW || (kind < 0 && word_at(offset) == 0);
}

// A string's counts agree, and its bytes and their NUL lie in the file (or,
// for a constant, in the executable).
bool dump_checker::string_ok(reloc_cursor &c, int64_t offset) const {
  lisp_string str;
  std::memcpy(&str, base + offset, sizeof str);
  bool multibyte = str.size_byte >= 0;
  if (str.size < 0 || str.size > size ||
      (multibyte ? str.size_byte < str.size || str.size_byte > size : str.size_byte < STRING_UNIBYTE_PINNED))
    return false;
  int64_t nbytes = multibyte ? str.size_byte : str.size;
  if (!raw_pointer_ok(c, offset + int64_t(offsetof(lisp_string, intervals)))) return false;
  int64_t data_at = offset + int64_t(offsetof(lisp_string, data));
  int kind = c.kind_at(data_at);
  uint64_t w = word_at(data_at);
  if (kind == DUMP_TO_DUMP_PTR_RAW) return w + uint64_t(nbytes) < uint64_t(size);
  if (kind == DUMP_TO_RERID_PTR_RAW) return within(rerid_address(w), uint64_t(nbytes), __executable_start, _end);
  return kind < 0 && w == 0;
}

// A native pointer to a symbol, dumped or built in (null when NULL_OK): the
// collector follows it and the chain of its `next' pointers.
bool dump_checker::symbol_pointer_ok(reloc_cursor &c, int64_t offset, bool null_ok) const {
  int kind = c.kind_at(offset);
  uint64_t w = word_at(offset);
  if (kind == DUMP_TO_DUMP_PTR_RAW) return tag_at(w) == int(Lisp_Symbol);
  if (kind == DUMP_TO_RERID_PTR_RAW) return rerid_object_ok(rerid_address(w), Lisp_Symbol);
  return null_ok && kind < 0 && w == 0;
}

// A symbol: a dumped string as its name, its value cell as its redirection
// says (a Lisp value, or a pointer to the aliased symbol or to a buffer-local
// or forwarding record of a known kind in the hot section).
bool dump_checker::symbol_ok(reloc_cursor &c, int64_t offset) const {
  lisp_symbol sym;
  std::memcpy(&sym, base + offset, sizeof sym);
  auto slot = [offset](size_t field) { return offset + int64_t(field); };
  if (c.kind_at(slot(offsetof(lisp_symbol, name))) != int(unsigned(DUMP_TO_DUMP_LV) + Lisp_String)) return false;
  int64_t val = slot(offsetof(lisp_symbol, val));
  bool value_ok;
  if (sym_redirect(&sym) == SYMBOL_PLAINVAL) {
    value_ok = lisp_slot_ok(c, val);
  } else {
    int kind = c.kind_at(val);
    uint64_t w = word_at(val);
    uint64_t hot_end = uint64_t(h.discardable_start);
    switch (sym_redirect(&sym)) {
      case SYMBOL_VARALIAS:
        value_ok = symbol_pointer_ok(c, val, false);
        break;
      case SYMBOL_LOCALIZED:
        value_ok = kind == DUMP_TO_DUMP_PTR_RAW && w + sizeof(lisp_buffer_local_value) <= hot_end;
        break;
      default: {
        int32_t fwd_kind;
        value_ok = kind == DUMP_TO_DUMP_PTR_RAW && w + sizeof fwd_kind <= hot_end;
        if (value_ok) std::memcpy(&fwd_kind, base + w, sizeof fwd_kind);
        value_ok = value_ok && fwd_kind >= FWD_INT && fwd_kind <= FWD_KBOARD_OBJ;
        break;
      }
    }
  }
  return value_ok && lisp_slot_ok(c, slot(offsetof(lisp_symbol, function))) &&
         lisp_slot_ok(c, slot(offsetof(lisp_symbol, plist))) &&
         symbol_pointer_ok(c, slot(offsetof(lisp_symbol, next)), true);
}

// The N Lisp slots a record of RECORD bytes at OFFSET keeps right after
// itself (an obarray's buckets, a hash table's pairs), its field at POINTER
// pointing to them (null when there are none), all before LIMIT.
bool dump_checker::trailing_slots_ok(reloc_cursor &c, int64_t offset, size_t pointer, size_t record, int64_t n,
                                     int64_t limit) const {
  int64_t at = offset + int64_t(pointer), first = offset + int64_t(record);
  if (n == 0) return c.kind_at(at) < 0 && word_at(at) == 0;
  if (c.kind_at(at) != DUMP_TO_DUMP_PTR_RAW || word_at(at) != uint64_t(first) || n > (limit - first) / 8) return false;
  c.record_end = first + 8 * n;  // the slots belong to the record
  for (int64_t i = 0; i < n; i++)
    if (!lisp_slot_ok(c, first + 8 * i)) return false;
  return true;
}

// A vectorlike object of a kind the writer dumps, ending before LIMIT, with
// its Lisp slots valid.
bool dump_checker::vectorlike_ok(reloc_cursor &c, int64_t offset, int64_t limit) const {
  const auto *h = reinterpret_cast<const vectorlike_header *>(base + offset);
  intptr_t header = h->size;
  if (header & ARRAY_MARK_FLAG) return false;
  int64_t first = 0, nlisp;
  if (!(header & PSEUDOVECTOR_FLAG)) {
    if (header > (limit - offset) / 8) return false;
    nlisp = header;
  } else {
    switch (PSEUDOVECTOR_TYPE(h)) {
      case PVEC_BOOL_VECTOR: {
        if (offset + int64_t(sizeof(lisp_bool_vector)) > limit) return false;
        intptr_t bits = reinterpret_cast<const lisp_bool_vector *>(h)->size;
        if (bits < 0 || bits > 8 * (limit - offset)) return false;
        break;
      }
      case PVEC_SUB_CHAR_TABLE: first = 1; break;  // depth and minimum character come first
      case PVEC_NORMAL_VECTOR:
      case PVEC_BIGNUM:
      case PVEC_MARKER:
      case PVEC_OVERLAY:
      case PVEC_FINALIZER:
      case PVEC_BUFFER:
      case PVEC_HASH_TABLE:
      case PVEC_OBARRAY:
      case PVEC_CLOSURE:
      case PVEC_CHAR_TABLE:
      case PVEC_RECORD:
      case PVEC_FONT:
      case PVEC_FRAME:
      case PVEC_WINDOW:
      case PVEC_TERMINAL: break;
      default: return false;  // never dumped
    }
    nlisp = header & PSEUDOVECTOR_SIZE_MASK;
  }
  if (vectorlike_nbytes(h) > limit - offset) return false;
  // Records whose fields are all Lisp slots, or pointers asked for below:
  // no other word of theirs is relocated.
  bool all_asked = !(header & PSEUDOVECTOR_FLAG);
  if (header & PSEUDOVECTOR_FLAG) switch (PSEUDOVECTOR_TYPE(h)) {
      case PVEC_BUFFER:
      case PVEC_MARKER:
      case PVEC_OVERLAY:
      case PVEC_FINALIZER:
      case PVEC_BIGNUM:
      case PVEC_BOOL_VECTOR: break;
      default: all_asked = true; break;
    }
  c.enter(offset, offset + vectorlike_nbytes(h), all_asked);
  if (PSEUDOVECTOR_TYPEP(h, PVEC_BOOL_VECTOR)) return true;
  for (int64_t i = first; i < nlisp; i++)
    if (!lisp_slot_ok(c, offset + 8 * (i + 1))) return false;
  if (PSEUDOVECTOR_TYPEP(h, PVEC_BUFFER)) {
    // What the dump leaves for the loaded process to build afresh.
    for (size_t field : {offsetof(buffer, newline_cache), offsetof(buffer, width_run_cache),
                         offsetof(buffer, bidi_paragraph_cache), offsetof(buffer, overlays)}) {
      int64_t at = offset + int64_t(field);
      if (c.kind_at(at) >= 0 || word_at(at) != 0) return false;
    }
  }
  if (PSEUDOVECTOR_TYPEP(h, PVEC_OBARRAY)) {
    if (offset + int64_t(sizeof(lisp_obarray)) > limit) return false;
    uint32_t bits = reinterpret_cast<const lisp_obarray *>(h)->size_bits;
    return bits < 31 && trailing_slots_ok(c, offset, offsetof(lisp_obarray, buckets), sizeof(lisp_obarray),
                                          int64_t(1) << bits, limit);
  }
  if (PSEUDOVECTOR_TYPEP(h, PVEC_HASH_TABLE)) {
    if (offset + int64_t(sizeof(lisp_hash_table)) > limit) return false;
    int32_t count = reinterpret_cast<const lisp_hash_table *>(h)->count;
    return count >= 0 && trailing_slots_ok(c, offset, offsetof(lisp_hash_table, key_and_value), sizeof(lisp_hash_table),
                                           2 * int64_t(count), limit);
  }
  return true;
}

// A primitive's image: its header, and a function where its function starts.
bool dump_checker::subr_image_ok(reloc_cursor &c, int64_t offset) const {
  int64_t function = offset + int64_t(offsetof(lisp_subr, function));
  // An arity no primitive has would call the function with the wrong arguments.
  int16_t arity[2];
  std::memcpy(arity, base + offset + offsetof(lisp_subr, min_args), sizeof arity);
  bool arity_ok = arity[0] >= 0 &&
                  (arity[1] == MANY || arity[1] == UNEVALLED || (arity[0] <= arity[1] && arity[1] <= 8));
  return intptr_t(word_at(offset)) == pseudovector_header(PVEC_SUBR, 0, 0) && arity_ok &&
         c.kind_at(function) == DUMP_TO_RERID_PTR_RAW && function_start_p(rerid_address(word_at(function)));
}

// The images the executable relocations copy from the discardable section
// over built-in symbols and primitives' records, which have no object
// starts: whole symbols and records, in ascending order, each valid as one.
bool dump_checker::copied_images_ok(reloc_cursor &c) const {
  const rerid_reloc *r = table<rerid_reloc>(h.rerid_relocs);
  int64_t previous_end = h.discardable_start;
  for (dump_off i = 0; i < h.rerid_relocs.nr_entries; i++) {
    int64_t from = r[i].u.dump_offset, length = rerid_reloc_length_of(r[i]);
    // A remembered variable's bytes, from the cold section, hold no pointer.
    if (rerid_reloc_type_of(r[i]) != RERID_COPY_FROM_DUMP || from >= h.cold_start) continue;
    if (from < previous_end || from + length > h.cold_start) return false;
    uintptr_t target = rerid_address(uint64_t(int64_t(r[i].target_offset)));
    for (int64_t done = 0; done < length;) {
      uintptr_t t = target + uintptr_t(done);
      if (within(t, sizeof(lisp_symbol), lispsym, lispsym + NUM_BUILTIN_SYMBOLS) &&
          (t - uintptr_t(lispsym)) % sizeof(lisp_symbol) == 0 && done + int64_t(sizeof(lisp_symbol)) <= length) {
        c.enter(from + done, from + done + int64_t(sizeof(lisp_symbol)), true);
        bool ok = symbol_ok(c, from + done);
        c.leave();
        if (!ok) return false;
        done += sizeof(lisp_symbol);
      } else if (subr_record_p(t) && done + int64_t(sizeof(lisp_subr)) <= length) {
        // Its name and specs are pointers into the executable, not asked for.
        c.enter(from + done, from + done + int64_t(sizeof(lisp_subr)), false);
        bool ok = subr_image_ok(c, from + done);
        c.leave();
        if (!ok) return false;
        done += sizeof(lisp_subr);
      } else {
        return false;
      }
    }
    previous_end = from + length;
  }
  return true;
}

// Every object whose start the table gives has the layout of its kind
// (values stored unrelocated included), and ends before the next begins.
// In the same pass the phase-0 relocations are checked and applied to the
// private mapping at MAPPING, each once every read of its word is done: a
// refusal discards the mapping, so nothing of it reaches the process.
bool dump_checker::check_objects_and_relocate(uintptr_t mapping) const {
  const dump_reloc *starts = table<dump_reloc>(h.object_starts);
  const dump_reloc *relocs = table<dump_reloc>(h.dump_relocs[0]);
  reloc_cursor c{this, mapping, relocs, relocs + h.dump_relocs[0].nr_entries};
  bool images_done = false;  // they lie between the hot objects and the cold
  for (dump_off i = 0; i < h.object_starts.nr_entries; i++) {
    int64_t offset = dump_reloc_offset_of(starts[i]);
    if (!images_done && offset >= h.discardable_start) {
      images_done = true;
      if (!copied_images_ok(c)) return false;
    }
    bool cold = offset >= h.cold_start;
    int64_t limit = cold ? size : int64_t(h.discardable_start);
    if (i + 1 < h.object_starts.nr_entries) limit = std::min(limit, int64_t(dump_reloc_offset_of(starts[i + 1])));
    bool ok;
    unsigned tag = dump_reloc_type_of(starts[i]);
    int64_t room = tag == Lisp_Symbol ? sizeof(lisp_symbol)
                   : tag == Lisp_Cons ? sizeof(lisp_cons)
                   : tag == Lisp_String ? sizeof(lisp_string)
                                        : sizeof(lisp_float);
    // Every field of these that may hold a relocated word is asked for;
    // a vectorlike object's bounds and kind are its check's to say.
    if (tag != Lisp_Vectorlike) c.enter(offset, offset + room, true);
    switch (tag) {
      case Lisp_Symbol: ok = offset + room <= limit && symbol_ok(c, offset); break;
      case Lisp_Cons: ok = offset + room <= limit && lisp_slot_ok(c, offset) && lisp_slot_ok(c, offset + 8); break;
      case Lisp_String: ok = offset + room <= limit && string_ok(c, offset); break;
      case Lisp_Vectorlike: ok = vectorlike_ok(c, offset, limit); break;
      default: ok = offset + room <= limit; break;
    }
    c.leave();
    if (!ok || c.bad) return false;
  }
  if (!images_done && !copied_images_ok(c)) return false;
  c.kind_at(INT64_MAX);  // the relocations after the last object
  return !c.bad;
}

// Where the bytes a dump relocation changes end, or -1 when it is not
// valid: they lie below the cold section, and what the word holds becomes
// an address of the kind the relocation says.
int64_t dump_checker::dump_reloc_end(dump_reloc r) const {
  unsigned kind = dump_reloc_type_of(r);
  int64_t where = dump_reloc_offset_of(r);
  int64_t end = where + (kind == DUMP_BIGNUM_DATA ? int64_t(sizeof(lisp_bignum)) : 8);
  if (where < int64_t(sizeof(dump_header)) || end > h.cold_start) return -1;
  uint64_t w = word_at(where);
  bool ok;
  if (kind == DUMP_TO_RERID_PTR_RAW) {
    ok = in_image(rerid_address(w));
  } else if (kind == DUMP_TO_DUMP_PTR_RAW) {
    ok = w < uint64_t(size);
  } else if (kind == DUMP_BIGNUM_DATA) {
    int32_t field[2];  // limbs' dump offset, signed limb count
    std::memcpy(field, base + where + offsetof(lisp_bignum, value), sizeof field);
    int64_t limbs = field[0], n = field[1] < 0 ? -int64_t(field[1]) : field[1];
    ok = pseudovector_at(uint64_t(where), PVEC_BIGNUM) && limbs % DUMP_ALIGNMENT == 0 &&
         limbs >= int64_t(sizeof(dump_header)) && limbs + n * int64_t(sizeof(mp_limb_t)) <= size;
  } else if (kind >= DUMP_TO_DUMP_LV && kind < DUMP_TO_DUMP_LV + 8) {
    ok = tag_at(w) == int(kind - DUMP_TO_DUMP_LV);
  } else {
    ok = kind >= DUMP_TO_RERID_LV && kind < DUMP_TO_RERID_LV + 8 &&
         rerid_object_ok(rerid_address(w), kind - DUMP_TO_RERID_LV);
  }
  return ok ? end : -1;
}

// Every entry valid, and none overlapping the one before: relocating a
// word twice would turn an address into nonsense.
bool dump_checker::dump_relocs_ok(int phase) const {
  const dump_table_locator &t = h.dump_relocs[phase];
  const dump_reloc *r = table<dump_reloc>(t);
  int64_t previous_end = 0;
  for (dump_off i = 0; i < t.nr_entries; i++) {
    if (dump_reloc_offset_of(r[i]) < previous_end) return false;
    previous_end = dump_reloc_end(r[i]);
    if (previous_end < 0) return false;
  }
  return true;
}

void reloc_cursor::pass(int64_t offset) {
  constexpr int ahead = 16;
  for (; r != end && dump_reloc_offset_of(*r) < offset; r++) {
    if (bad) continue;
    if (end - r > ahead) checker->prefetch_target_tag(dump_reloc_offset_of(r[ahead]));
    int64_t where = dump_reloc_offset_of(*r);
    int64_t reloc_end = where < previous_end ? -1 : checker->dump_reloc_end(*r);
    bool inside = where >= record_start && where < record_end;
    if ((!inside && where < record_start && reloc_end > record_start) || (inside && reloc_end > record_end) ||
        (inside && all_asked && r != asked))
      reloc_end = -1;
    if (reloc_end < 0)
      bad = true;
    else
      apply_dump_reloc(mapping, checker->size, checker->h.cold_start, *r);
    previous_end = reloc_end;
  }
}

// An executable relocation writes only the executable's data, never the
// loader's own state, and keeps the registration tables whole (noted in
// STATE); what it stores points where its kind says.
bool dump_checker::rerid_reloc_ok(const rerid_reloc &r, registration_state *state) const {
  unsigned kind = rerid_reloc_type_of(r);
  int64_t length = rerid_reloc_length_of(r);
  uintptr_t target = rerid_address(uint64_t(int64_t(r.target_offset)));
  uint64_t width = rerid_reloc_width(r);
  if (kind > RERID_TO_RERID_LV || length < 0 || (kind == RERID_IMMEDIATE && (length < 1 || length > 8)) ||
      !in_data(target, width) || overlaps(target, width, dump_public) || overlaps(target, width, dump_private))
    return false;
  uintptr_t a = rerid_address(uint64_t(int64_t(r.u.rerid_offset)));
  for (int i = 0; i < NR_REGISTRATION_TABLES; i++) {
    const registration_table &t = registration_tables[i];
    if (overlaps(target, width, *t.count)) {
      int32_t value;
      std::memcpy(&value, r.u.immediate, sizeof value);
      if (kind != RERID_IMMEDIATE || target != uintptr_t(t.count) || width != sizeof value || value < 0 ||
          value > t.max)
        return false;
      state[i].count = value;
    }
    uintptr_t first = uintptr_t(t.entries);
    if (target < first || target >= first + t.max * t.stride || (target - first) % t.stride != 0) continue;
    if (kind != RERID_TO_RERID_PTR_RAW || !t.pointer_ok(a)) return false;
    size_t entry = (target - first) / t.stride;
    state[i].restored[entry / 64] |= uint64_t(1) << (entry % 64);
  }
  int64_t d = r.u.dump_offset;
  switch (kind) {
    case RERID_COPY_FROM_DUMP: return d >= h.discardable_start && d + length <= size;  // images or cold bytes
    case RERID_IMMEDIATE: return true;
    case RERID_TO_DUMP_PTR_RAW: return d >= 0 && d < size;
    case RERID_TO_RERID_PTR_RAW: return in_image(a);
    case RERID_TO_DUMP_LV: return d >= 0 && tag_at(uint64_t(d)) == length;
    default: return rerid_object_ok(a, unsigned(length));
  }
}

// Sorted addresses of the collector's roots in the executable.
struct root_set {
  const uintptr_t *sorted;
  int n;
  // Does [P, P + WIDTH) hold part of a root?
  bool overlaps(uintptr_t p, uint64_t width) const {
    for (const buffer *b : {&buffer_defaults, &buffer_local_symbols}) {
      uintptr_t slots = uintptr_t(b) + sizeof(vectorlike_header);
      if (p < slots + BUFFER_LISP_SLOTS * sizeof(lisp_object) && slots < p + width) return true;
    }
    const uintptr_t *r =
        std::lower_bound(sorted, sorted + n, p > sizeof(lisp_object) ? p - sizeof(lisp_object) + 1 : 0);
    return r != sorted + n && *r < p + width;
  }
};

// What an executable relocation stores into a root is a Lisp value: one
// of a dumped object or of a record of the executable, or one stored as it
// is that needs no relocation.
bool root_store_ok(const rerid_reloc &r) {
  switch (rerid_reloc_type_of(r)) {
    case RERID_TO_DUMP_LV:
    case RERID_TO_RERID_LV: return true;
    case RERID_IMMEDIATE: {
      uint64_t w;
      std::memcpy(&w, r.u.immediate, sizeof w);
      return rerid_reloc_length_of(r) == int32_t(sizeof w) && self_representing_word_p(w);
    }
    default: return false;
  }
}

// Every executable relocation valid, every registration table restored up
// to its count, and only Lisp values stored into the collector's roots.
// The writer sorts them by target, one per cell: a target out of that order
// was moved by damage, onto memory the loader cannot vouch for.
bool dump_checker::rerid_relocs_ok() const {
  registration_state state[NR_REGISTRATION_TABLES];
  const rerid_reloc *r = table<rerid_reloc>(h.rerid_relocs);
  for (dump_off i = 0; i < h.rerid_relocs.nr_entries; i++) {
    if (!rerid_reloc_ok(r[i], state)) return false;
    if (i > 0 && int64_t(r[i - 1].target_offset) + int64_t(rerid_reloc_width(r[i - 1])) > int64_t(r[i].target_offset))
      return false;
  }
  // Exactly the entries below each count are restored.
  for (const registration_state &t : state)
    for (int w = 0; w < (NSTATICS + 63) / 64; w++) {
      int below = std::clamp(t.count - 64 * w, 0, 64);
      if (t.restored[w] != (below == 64 ? ~uint64_t(0) : (uint64_t(1) << below) - 1)) return false;
    }
  // The roots, from the entries that restore them.
  uintptr_t roots[NSTATICS];
  int nroots = 0;
  for (dump_off i = 0; i < h.rerid_relocs.nr_entries; i++) {
    uintptr_t target = rerid_address(uint64_t(int64_t(r[i].target_offset)));
    if (rerid_reloc_type_of(r[i]) == RERID_TO_RERID_PTR_RAW && overlaps(target, 1, staticvec) &&
        nroots < state[STATICVEC_TABLE].count)
      roots[nroots++] = rerid_address(uint64_t(int64_t(r[i].u.rerid_offset)));
  }
  std::sort(roots, roots + nroots);
  root_set set{roots, nroots};
  // Every root but the interpreter's environment, which the writer leaves
  // out, is written by a relocation.  A root moved by damage onto a word
  // nothing writes would have the collector mark whatever the executable
  // keeps there.
  uintptr_t left_out = uintptr_t(&Vinternal_interpreter_environment);
  int next = 0;
  for (dump_off i = 0; i < h.rerid_relocs.nr_entries; i++) {
    uintptr_t target = rerid_address(uint64_t(int64_t(r[i].target_offset)));
    uint64_t width = rerid_reloc_width(r[i]);
    if (set.overlaps(target, width) && (!root_store_ok(r[i]) || target % alignof(lisp_object) != 0)) return false;
    // The targets are sorted: a root below this one that no earlier
    // relocation reached is written by none.
    for (; next < nroots && roots[next] < target + width; next++)
      if (roots[next] < target && roots[next] != left_out) return false;
  }
  for (; next < nroots; next++)
    if (roots[next] != left_out) return false;
  return true;
}

// The native variable the forwarding record at FWD (an offset, as the file
// has it) stands for, with the width its kind gives.  A record that is not
// one adds nothing: the symbols' check refuses it.
void dump_checker::add_forwarded_cell(int64_t fwd, std::vector<write_cell> *cells) const {
  if (fwd % DUMP_ALIGNMENT != 0 || fwd < int64_t(sizeof(dump_header)) ||
      fwd + int64_t(sizeof(lisp_fwd)) > h.discardable_start)
    return;
  int32_t kind;
  std::memcpy(&kind, base + fwd, sizeof kind);
  uintptr_t a = rerid_address(word_at(fwd + int64_t(offsetof(lisp_fwd, u))));
  switch (kind) {
    case FWD_INT: cells->push_back({a, sizeof(intmax_t), kind_bit(RERID_IMMEDIATE), true}); break;
    case FWD_BOOL: cells->push_back({a, sizeof(bool), kind_bit(RERID_IMMEDIATE), true}); break;
    case FWD_OBJ: cells->push_back({a, sizeof(lisp_object), LISP_VALUE_KINDS, true}); break;
    default: break;
  }
}

// The variable a forwarded symbol at OFFSET, or a localized one forwarded
// through its binding record, keeps its value in.
void dump_checker::add_symbol_cells(int64_t offset, std::vector<write_cell> *cells) const {
  lisp_symbol sym;
  std::memcpy(&sym, base + offset, sizeof sym);
  int64_t val = int64_t(word_at(offset + int64_t(offsetof(lisp_symbol, val))));
  if (sym_redirect(&sym) == SYMBOL_FORWARDED) {
    add_forwarded_cell(val, cells);
  } else if (sym_redirect(&sym) == SYMBOL_LOCALIZED && val % DUMP_ALIGNMENT == 0 && val > 0 &&
             val + int64_t(sizeof(lisp_buffer_local_value)) <= h.discardable_start) {
    int64_t fwd = int64_t(word_at(val + int64_t(offsetof(lisp_buffer_local_value, fwd))));
    if (fwd) add_forwarded_cell(fwd, cells);
  }
}

// Every executable relocation writes exactly one variable whose bounds the
// loader knows, with a kind that may fill it: the registration tables and
// their counts, the collector's roots, the native variables of forwarded
// symbols, the remembered variables as the relocations restore their
// table, and the few pointers into the dump.  A target or a length moved by
// damage, which would write across two variables or into the middle of
// one, finds no cell.  The images of built-in symbols and primitives are
// checked whole by copied_images_ok.
bool dump_checker::rerid_targets_ok() const {
  std::vector<write_cell> cells;
  for (const registration_table &t : registration_tables) {
    cells.push_back({uintptr_t(t.count), sizeof *t.count, kind_bit(RERID_IMMEDIATE)});
    for (int i = 0; i < t.max; i++)
      cells.push_back({uintptr_t(t.entries) + i * t.stride, sizeof(void *), kind_bit(RERID_TO_RERID_PTR_RAW)});
  }
  for (int i = 0; i < REMEMBERED_DATA_MAX; i++)
    cells.push_back({uintptr_t(&remembered_data[i].sz), sizeof(int), kind_bit(RERID_IMMEDIATE)});
  for (const buffer *b : {&buffer_defaults, &buffer_local_symbols}) {
    uintptr_t slots = uintptr_t(b) + sizeof(vectorlike_header);
    for (int i = 0; i < BUFFER_LISP_SLOTS; i++)
      cells.push_back({slots + i * sizeof(lisp_object), sizeof(lisp_object), LISP_VALUE_KINDS});
  }
  for (const void *p : {static_cast<const void *>(&charset_table), static_cast<const void *>(&finalizers.next),
                        static_cast<const void *>(&finalizers.prev), static_cast<const void *>(&doomed_finalizers.next),
                        static_cast<const void *>(&doomed_finalizers.prev)})
    cells.push_back({uintptr_t(p), sizeof(void *), kind_bit(RERID_TO_DUMP_PTR_RAW)});

  // What the relocations put in the root and remembered-data tables.
  const rerid_reloc *r = table<rerid_reloc>(h.rerid_relocs);
  uintptr_t remembered_mem[REMEMBERED_DATA_MAX] = {};
  int remembered_size[REMEMBERED_DATA_MAX] = {};
  for (dump_off i = 0; i < h.rerid_relocs.nr_entries; i++) {
    uintptr_t target = rerid_address(uint64_t(int64_t(r[i].target_offset)));
    uintptr_t operand = rerid_address(uint64_t(int64_t(r[i].u.rerid_offset)));
    if (target >= uintptr_t(staticvec) && target < uintptr_t(staticvec + NSTATICS) &&
        rerid_reloc_type_of(r[i]) == RERID_TO_RERID_PTR_RAW)
      cells.push_back({operand, sizeof(lisp_object), LISP_VALUE_KINDS});
    for (int k = 0; k < REMEMBERED_DATA_MAX; k++) {
      if (target == uintptr_t(&remembered_data[k].mem)) remembered_mem[k] = operand;
      if (target == uintptr_t(&remembered_data[k].sz)) std::memcpy(&remembered_size[k], r[i].u.immediate, sizeof(int));
    }
  }
  for (int k = 0; k < REMEMBERED_DATA_MAX; k++) {
    int sz = remembered_size[k];
    if (!remembered_mem[k]) continue;
    if (sz > 8)
      cells.push_back({remembered_mem[k], uint64_t(sz), kind_bit(RERID_COPY_FROM_DUMP)});
    else if (sz > 0)
      cells.push_back({remembered_mem[k], uint64_t(sz), kind_bit(RERID_IMMEDIATE)});
    else
      cells.push_back({remembered_mem[k], sizeof(void *),
                       kind_bit(RERID_IMMEDIATE) | kind_bit(RERID_TO_RERID_PTR_RAW) | kind_bit(RERID_TO_DUMP_PTR_RAW)});
  }

  // The forwarded variables, of the dumped symbols and of the built-in ones
  // whose images the relocations copy.
  const dump_reloc *starts = table<dump_reloc>(h.object_starts);
  for (dump_off i = 0; i < h.object_starts.nr_entries; i++)
    if (dump_reloc_type_of(starts[i]) == Lisp_Symbol &&
        int64_t(dump_reloc_offset_of(starts[i])) + int64_t(sizeof(lisp_symbol)) <= h.discardable_start)
      add_symbol_cells(dump_reloc_offset_of(starts[i]), &cells);
  for (dump_off i = 0; i < h.rerid_relocs.nr_entries; i++) {
    int64_t from = r[i].u.dump_offset, length = rerid_reloc_length_of(r[i]);
    uintptr_t target = rerid_address(uint64_t(int64_t(r[i].target_offset)));
    if (rerid_reloc_type_of(r[i]) != RERID_COPY_FROM_DUMP || from >= h.cold_start || from < h.discardable_start ||
        length < 0 || from + length > h.cold_start)
      continue;
    for (int64_t done = 0; done + int64_t(sizeof(lisp_symbol)) <= length; done += sizeof(lisp_symbol)) {
      uintptr_t t = target + uintptr_t(done);
      if (!within(t, sizeof(lisp_symbol), lispsym, lispsym + NUM_BUILTIN_SYMBOLS)) break;
      add_symbol_cells(from + done, &cells);
    }
  }

  std::sort(cells.begin(), cells.end(), [](const write_cell &a, const write_cell &b) { return a.address < b.address; });
  for (dump_off i = 0; i < h.rerid_relocs.nr_entries; i++) {
    unsigned kind = rerid_reloc_type_of(r[i]);
    if (kind == RERID_COPY_FROM_DUMP && r[i].u.dump_offset < h.cold_start) continue;  // an image
    uintptr_t target = rerid_address(uint64_t(int64_t(r[i].target_offset)));
    uint64_t width = rerid_reloc_width(r[i]);
    auto c = std::lower_bound(cells.begin(), cells.end(), target,
                              [](const write_cell &cell, uintptr_t a) { return cell.address < a; });
    bool fits = false;
    for (; c != cells.end() && c->address == target; ++c)
      if (c->width == width && (c->kinds & kind_bit(kind)) && in_data(target, width)) fits = c->written = true;
    if (!fits) return false;
  }
  // A forwarding record moved by damage onto another variable would have
  // assignments write there: its variable is one the relocations restore.
  // The interpreter's environment is the one root the writer leaves out.
  for (const write_cell &c : cells)
    if (c.must_be_written && !c.written && c.address != uintptr_t(&Vinternal_interpreter_environment)) return false;
  return true;
}

// The kind of the phase-0 relocation of the word at OFFSET, or -1.
int dump_checker::phase0_kind_at(int64_t offset) const {
  const dump_table_locator &t = h.dump_relocs[0];
  const dump_reloc *first = table<dump_reloc>(t), *last = first + t.nr_entries;
  const dump_reloc *r =
      std::lower_bound(first, last, offset, [](dump_reloc e, int64_t o) { return dump_reloc_offset_of(e) < o; });
  return r != last && dump_reloc_offset_of(*r) == offset ? int(dump_reloc_type_of(*r)) : -1;
}

// A frozen hash table the loader's hook thaws: a known test and weakness
// (its pairs are checked with the other objects).
bool dump_checker::hash_table_ok(uint64_t offset) const {
  if (!pseudovector_at(offset, PVEC_HASH_TABLE) || offset + sizeof(lisp_hash_table) > uint64_t(h.discardable_start))
    return false;
  lisp_hash_table t;
  std::memcpy(&t, base + offset, sizeof t);
  return hash_frozen_test(&t) <= 2 && hash_weakness(&t) <= Weak_Key_And_Value;
}

// The list of hash tables is a plain vector whose every slot is relocated
// to a dumped hash table.
bool dump_checker::hash_list_ok() const {
  if (h.hash_list == 0) return true;
  if (tag_at(uint64_t(h.hash_list)) != int(Lisp_Vectorlike)) return false;
  intptr_t header = intptr_t(word_at(h.hash_list));
  if (header & (PSEUDOVECTOR_FLAG | ARRAY_MARK_FLAG)) return false;
  int64_t first = h.hash_list + int64_t(sizeof(vectorlike_header));
  if (header > (h.discardable_start - first) / int64_t(sizeof(lisp_object))) return false;
  for (int64_t i = 0; i < header; i++) {
    int64_t slot = first + i * int64_t(sizeof(lisp_object));
    if (phase0_kind_at(slot) != int(unsigned(DUMP_TO_DUMP_LV) + Lisp_Vectorlike) || !hash_table_ok(word_at(slot)))
      return false;
  }
  // Every dumped table is listed: one left out would be used unthawed.
  const dump_reloc *starts = table<dump_reloc>(h.object_starts);
  int64_t tables = 0;
  for (dump_off i = 0; i < h.object_starts.nr_entries; i++) {
    int64_t offset = dump_reloc_offset_of(starts[i]);
    if (dump_reloc_type_of(starts[i]) == Lisp_Vectorlike && offset < h.discardable_start &&
        pseudovector_at(uint64_t(offset), PVEC_HASH_TABLE))
      tables++;
  }
  return tables == header;
}

// Check the file mapped at BASE, of SIZE bytes, whose header (already
// checked against the size) is H, and apply its phase-0 relocations.  The
// result is success, a file that is no dump, or an allocation failure.
int check_dump_contents(void *base, int64_t size, const dump_header &h) {
  uint64_t units = uint64_t(size) / DUMP_ALIGNMENT;
  auto *tags = static_cast<uint8_t *>(std::calloc(units / 2 + 1, 1));
  if (!tags) return PDUMPER_LOAD_ERROR;
  dump_checker c{static_cast<const unsigned char *>(base), size, h, tags};
  // What reads words as the file has them comes before the relocating pass.
  bool ok = c.object_starts_ok() && c.dump_relocs_ok(1) && c.dump_relocs_ok(2) && c.hash_list_ok() &&
            c.rerid_relocs_ok() && c.rerid_targets_ok() && c.check_objects_and_relocate(uintptr_t(base));
  std::free(tags);
  return ok ? PDUMPER_LOAD_SUCCESS : PDUMPER_LOAD_BAD_FILE_TYPE;
}

// Walking every object of the file costs a start more than all the rest of
// loading: it runs when RERID_CHECK_DUMP is set in the environment (as the
// tests of damaged dumps set it); otherwise the phase-0 relocations are
// applied as they stand.
bool whole_dump_check_wanted() {
  const char *v = std::getenv("RERID_CHECK_DUMP");
  return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace

const lisp_object *pdumper_hashes = &zero_vector;

bool pdumper_prelink_image(unsigned char *image, size_t size) {
  dump_header h;
  std::memcpy(&h, image, sizeof h);
  uint32_t base_word = uint32_t(DUMP_PREFERRED_BASE >> 16);
  if (!rebase_phase0(image, int64_t(size), h, OFFSET_FORM, file_form(base_word))) return false;
  std::memcpy(image + DUMP_BASE_WORD, &base_word, sizeof base_word);
  return true;
}

bool pdumper_offset_image(unsigned char *image, size_t size) {
  dump_header h;
  std::memcpy(&h, image, sizeof h);
  uint32_t base_word;
  std::memcpy(&base_word, image + DUMP_BASE_WORD, sizeof base_word);
  if (base_word == 0) return true;
  if (!rebase_phase0(image, int64_t(size), h, file_form(base_word), OFFSET_FORM)) return false;
  base_word = 0;
  std::memcpy(image + DUMP_BASE_WORD, &base_word, sizeof base_word);
  return true;
}

// The tables end the file and are read while loading, the object starts
// again only by rare lookups: their pages go back to the file.  Nothing
// writes them, so a later read finds them there again.
static void release_tables(const dump_header &h, size_t size) {
  int64_t first = int64_t(size);
  for (const dump_table_locator &t : {h.dump_relocs[0], h.dump_relocs[1], h.dump_relocs[2], h.object_starts,
                                      h.rerid_relocs})
    if (t.nr_entries > 0) first = std::min(first, int64_t(t.offset));
  uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  uintptr_t start = (dump_base() + uintptr_t(first) + page - 1) & ~(page - 1), end = dump_base() + size;
  if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
}

int pdumper_load(const char *dump_filename, const char *) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  load_state st;
  // Without blocking: a FIFO or a device would hold start-up in open.
  st.fd = rerid_open_noquit(dump_filename, O_RDONLY | O_NONBLOCK);
  if (st.fd < 0) return errno == ENOENT || errno == ENOTDIR ? PDUMPER_LOAD_FILE_NOT_FOUND : PDUMPER_LOAD_ERROR + errno;
  struct stat status;
  if (fstat(st.fd, &status) != 0) return PDUMPER_LOAD_FILE_NOT_FOUND;
  // Only a regular file can be mapped whole; offsets are 32-bit, so a
  // longer file cannot be a dump.
  if (!S_ISREG(status.st_mode) || status.st_size < off_t(sizeof(dump_header)) || status.st_size > INT32_MAX)
    return PDUMPER_LOAD_BAD_FILE_TYPE;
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
  uint32_t base_word;
  if (pread(st.fd, &base_word, sizeof base_word, DUMP_BASE_WORD) != ssize_t(sizeof base_word))
    return PDUMPER_LOAD_BAD_FILE_TYPE;
  // The same executable wrote the file: its base word is this one's or 0.
  if (base_word != 0 && base_word != uint32_t(DUMP_PREFERRED_BASE >> 16)) return PDUMPER_LOAD_BAD_FILE_TYPE;
  reloc_form form = file_form(base_word);
  st.reservation = map_sections(st.fd, header, st.size, form.base);
  if (!st.reservation) return PDUMPER_LOAD_OOM;
  auto *image = static_cast<unsigned char *>(st.reservation);
  reloc_form here = here_form(uintptr_t(image));
  if (!whole_dump_check_wanted()) {
    // At the address it was made for, the file is used as it stands.
    if (form != here && !rebase_phase0(image, int64_t(st.size), header, form, here)) return PDUMPER_LOAD_BAD_FILE_TYPE;
  } else {
    // The checker reads the words as offsets and relocates as it goes.
    if (!form.offsets && !rebase_phase0(image, int64_t(st.size), header, form, OFFSET_FORM))
      return PDUMPER_LOAD_BAD_FILE_TYPE;
    if (int result = check_dump_contents(st.reservation, int64_t(st.size), header)) return result;
  }
  ptrdiff_t words = ((ptrdiff_t(header.discardable_start) + 7) / 8 + 31) / 32;
  // Zero pages of their own, which only the first collection touches:
  // until then every hot object start counts as live without a bitmap
  // saying so.
  st.bitmap_bytes = size_t(2 * words) * sizeof(uint32_t);
  void *bitmaps = mmap(nullptr, st.bitmap_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bitmaps == MAP_FAILED) return PDUMPER_LOAD_ERROR;
  st.bitmaps = static_cast<uint32_t *>(bitmaps);
  close(st.fd);  // the mappings stay
  st.fd = -1;

  // The point of no return.
  gflags |= GFLAGS_LOADED_FROM_DUMP;
  dump_private.header = header;
  dump_private.marks = {st.bitmaps, words};
  dump_private.previous_marks = {st.bitmaps + words, words};
  dump_private.collected = false;
  st.bitmaps = nullptr;
  dump_public.start = uintptr_t(st.reservation);
  dump_public.end = dump_public.start + st.size;
  dump_marking = {dump_public.start + uintptr_t(header.discardable_start), dump_public.start + uintptr_t(header.cold_start),
                  dump_private.marks.bits};
  st.reservation = nullptr;  // mapped for the life of the process
#ifdef __SANITIZE_ADDRESS__
  // Dumped objects point at native memory (thawed hash tables, buffer text):
  // the leak checker must scan the mapping as it scans the heap.
  __lsan_register_root_region(reinterpret_cast<void *>(dump_public.start), st.size);
#endif
  // The hooks below may signal: load_state owns nothing from here on.
  dump_private.file_name = st.file_name;
  st.file_name = nullptr;

  // Phase 0 is in place: as written, or relocated above.
  const rerid_reloc *rr = dump_table<rerid_reloc>(header.rerid_relocs);
  for (dump_off i = 0; i < header.rerid_relocs.nr_entries; i++) apply_rerid_reloc(rr[i]);

  size_t hot_end = hot_section_end(header);
  if (size_t(header.cold_start) > hot_end) {
    // Only a source for the copies just made: give the pages back.
    void *discardable = reinterpret_cast<void *>(dump_base() + hot_end);
    madvise(discardable, size_t(header.cold_start) - hot_end, MADV_DONTNEED);
    mprotect(discardable, size_t(header.cold_start) - hot_end, PROT_NONE);
  }

  loaded_hash_list = header.hash_list ? make_lisp_ptr(reinterpret_cast<void *>(dump_base() + uintptr_t(header.hash_list)),
                                                    Lisp_Vectorlike)
                                    : zero_vector;
  pdumper_hashes = &loaded_hash_list;
  for (int i = 0; i < nr_dump_hooks; i++) dump_hooks[i]();
  apply_dump_relocs(1);
  apply_dump_relocs(2);
  for (int i = 0; i < nr_dump_late_hooks; i++) dump_late_hooks[i]();
  initialized = true;
  release_tables(header, st.size);

  dump_private.device = status.st_dev;
  dump_private.inode = status.st_ino;
  dump_private.load_seconds = seconds_since(start);
  return PDUMPER_LOAD_SUCCESS;
}

bool pdumper_loaded_file_p(const char *name) {
  struct stat st;
  return dump_public.start && stat(name, &st) == 0 && st.st_dev == dump_private.device &&
         st.st_ino == dump_private.inode;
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

static bool bit_set_p(const dump_bitset &b, dump_off offset) {
  ptrdiff_t i = offset / DUMP_ALIGNMENT;
  return (b.bits[i / 32] >> (i % 32)) & 1;
}

int pdumper_find_object_type(const void *p) {
  if (!pdumper_object_p(p)) return -1;
  dump_off offset = dump_offset_of(p);
  if (offset % DUMP_ALIGNMENT != 0) return -1;
  // An object the last collection found dead must not come back to life.
  if (offset < dump_private.header.discardable_start && dump_private.collected &&
      !bit_set_p(dump_private.previous_marks, offset))
    return -1;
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

void pdumper_clear_marks() {
  if (!dump_private.marks.bits) return;
  std::swap(dump_private.marks, dump_private.previous_marks);
  dump_private.collected = true;
  std::memset(dump_private.marks.bits, 0, size_t(dump_private.marks.words) * sizeof(uint32_t));
  dump_marking.bits = dump_private.marks.bits;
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
      "Return facts about the dump this session started from, as the alist\n"
      "((dumped-with-pdumper . t) (load-time . SECONDS) (dump-file-name . FILE)),\n"
      "or nil when the session did not start from a dump.")
() {
  if (!(gflags & GFLAGS_LOADED_FROM_DUMP)) return Qnil;
  const char *name = dump_private.file_name;
  lisp_object file = Fexpand_file_name(decode_file_name_bytes(name, ptrdiff_t(std::strlen(name))), Qnil);
  return list3(Fcons(Qdumped_with_pdumper, Qt), Fcons(Qload_time, make_float(dump_private.load_seconds)),
               Fcons(Qdump_file_name, file));
}

// ===========================================================================
// Writing.


// The writer lays out one dump in a memory buffer and writes it to the file
// at the end.  Its bookkeeping that names Lisp objects lives in Lisp hash
// tables and lists on the machine stack; the native arrays below also name
// objects, which is safe because collection is inhibited for the whole dump
// and every object they name is also a key of `object_states'.

namespace {

// "No object" where any Lisp object (even `unbound') may be meant: the
// dead-object word, which is never queued.
constexpr lisp_object NO_OBJECT = dead_object();

constexpr int WEIGHT_NONE = 0, WEIGHT_NORMAL = 1000, WEIGHT_STRONG = 1200;

// Object states in `object_states' (a positive state is the dump offset).
constexpr intmax_t STATE_ON_NORMAL_QUEUE = -1, STATE_ON_COLD_QUEUE = -2, STATE_ON_COPIED_QUEUE = -5,
                   STATE_RUNTIME_ONLY = -6, STATE_ON_HASH_QUEUE = -7;

enum cold_op_kind { COLD_OBJECT, COLD_STRING_DATA, COLD_CHARSET_MASK, COLD_BUFFER_TEXT, COLD_BIGNUM_LIMBS };
enum patch_kind { PATCH_LV, PATCH_PTR_RAW, PATCH_DUMP_OFFSET, PATCH_BIGNUM };

struct cold_op {
  cold_op_kind kind;
  lisp_object object;
  int charset_index;
  dump_off record_offset;
};

struct dump_patch {
  patch_kind kind;
  dump_off offset;
  lisp_object object;  // PATCH_LV, PATCH_PTR_RAW, PATCH_BIGNUM
  dump_off target;     // PATCH_DUMP_OFFSET; the addend of PATCH_PTR_RAW
  ptrdiff_t seq;
};

struct dump_reloc_entry {
  unsigned kind;
  dump_off offset;
  ptrdiff_t seq;
};

struct rerid_reloc_entry {
  rerid_reloc reloc;
  lisp_object object;  // RERID_TO_DUMP_LV: the object whose offset goes in the operand
  ptrdiff_t seq;
};

// A growable native array; its memory is released by the dump's unwind entry.
template <typename T>
struct dump_array {
  T *items;
  ptrdiff_t n, cap;
  void push(const T &item) {
    if (n == cap) items = static_cast<T *>(xpalloc(items, &cap, 1, -1, sizeof(T)));
    items[n++] = item;
  }
  void release() {
    xfree(items);
    items = nullptr;
    n = cap = 0;
  }
};

struct dump_flags {
  bool write_contents, record_starts, packed, defer_cold, defer_copied, defer_hash;
};

struct dump_ctx {
  dump_header header;
  unsigned char *output;
  ptrdiff_t output_capacity, output_size;
  lisp_object saved_purify_flag, saved_post_gc_hook, saved_process_environment;
  bool variables_saved, complete;
  int fd;
  lisp_object file_name;
  ptrdiff_t offset;
  dump_off object_offset;
  unsigned char *staging;  // the copy of the object being written
  dump_flags flags;
  dump_off heap_end;
  lisp_object object_states;
  lisp_object referrer_table;  // nil unless tracking referrers
  lisp_object current_referrer;
  // The queue.
  lisp_object zero_weight, one_weight_normal, one_weight_strong, multi_weight;
  lisp_object reference_weights, queue_order;
  intmax_t next_seq;
  lisp_object root_cells, symbol_records, bignum_limbs;
  lisp_object dumped_hash_tables;
  dump_array<lisp_object> copied;
  dump_array<lisp_object> hash_tables;  // met, not yet written
  dump_array<cold_op> cold;
  dump_array<dump_patch> patches;
  dump_array<dump_reloc_entry> dump_relocs[3];
  dump_array<dump_reloc_entry> object_starts;
  dump_array<rerid_reloc_entry> rerid_relocs;
  ptrdiff_t seq;  // order of queueing among relocations and patches
  ptrdiff_t hot_relocation_count, discardable_relocation_count;
  dump_off copied_end;
};

// Lisp hash-table helpers on eq tables.
lisp_object ht_make() { return make_hash_table(&hashtest_eq, 0, Weak_None, false); }
lisp_object ht_get(lisp_object table, lisp_object key, lisp_object absent) { return Fgethash(key, table, absent); }
void ht_put(lisp_object table, lisp_object key, lisp_object value) { Fputhash(key, value, table); }
void ht_remove(lisp_object table, lisp_object key) { Fremhash(key, table); }

bool builtin_symbol_p(lisp_object o) {
  return BARE_SYMBOL_P(o) && XLI(o) < uintptr_t(NUM_BUILTIN_SYMBOLS) * sizeof(lisp_symbol);
}

// Values a slot keeps as they are: fixnums, built-in symbols, and the
// dead-object words that carry a tag but no address.
bool dump_self_representing_p(lisp_object o) {
  return FIXNUMP(o) || builtin_symbol_p(o) || (!BARE_SYMBOL_P(o) && (XLI(o) & ~GCTYPEMASK) == 0);
}

// The home of an object that lives in the executable (a primitive, a
// built-in symbol, the main thread), or null.
const void *dump_rerid_home(lisp_object o) {
  if (builtin_symbol_p(o)) return XBARE_SYMBOL(o);
  if (SUBRP(o)) return XSUBR(o);
  if (THREADP(o) && XTHREAD(o) == &main_thread) return &main_thread;
  return nullptr;
}

lisp_object lisp_object_of(const void *p, unsigned tag) {
  return tag == Lisp_Symbol ? make_lisp_symbol(static_cast<const lisp_symbol *>(p)) : make_lisp_ptr(p, tag);
}

}  // namespace

// The executable offset of P; the format cannot express one beyond 2^31.
static dump_off dump_rerid_offset(const void *p) {
  intptr_t d = reinterpret_cast<intptr_t>(p) - intptr_t(rerid_basis());
  if (d < INT32_MIN || d > INT32_MAX) error("executable offset out of range");
  return dump_off(d);
}

// --- Referrers and errors ---------------------------------------------------------

// Each object's referrers are printed below it once: a referrer met again
// (on a cycle, or by another path) is shown without its own referrers.
static void dump_print_referrers(dump_ctx *ctx, lisp_object object, int level, lisp_object expanded) {
  ht_put(expanded, object, Qt);
  for (lisp_object tail = ht_get(ctx->referrer_table, object, Qnil); CONSP(tail); tail = XCDR(tail)) {
    lisp_object referrer = XCAR(tail);
    lisp_object text = Fprin1_to_string(referrer, Qnil, Qnil);
    std::fprintf(stderr, "%*s%.*s\n", level, "", int(SBYTES(text)), SSDATA(text));
    if (NILP(ht_get(expanded, referrer, Qnil))) dump_print_referrers(ctx, referrer, level + 1, expanded);
  }
}

// Signal the error MESSAGE about OBJECT, first printing who refers to it
// when referrers are tracked.
[[noreturn]] static void dump_fail(dump_ctx *ctx, lisp_object object, const char *message) {
  if (!NILP(ctx->referrer_table)) dump_print_referrers(ctx, object, 0, ht_make());
  error("%s", message);
}

// --- The output buffer ------------------------------------------------------------

static void dump_write(dump_ctx *ctx, const void *buf, ptrdiff_t nbytes) {
  eassert(ctx->flags.write_contents);
  if (ctx->offset + nbytes > INT32_MAX) error("dump too large");  // offsets are 32-bit
  if (ctx->offset + nbytes > ctx->output_capacity) {
    ptrdiff_t cap = ctx->output_capacity;
    while (cap < ctx->offset + nbytes) cap *= 2;
    ctx->output = static_cast<unsigned char *>(xrealloc(ctx->output, cap));
    std::memset(ctx->output + ctx->output_capacity, 0, cap - ctx->output_capacity);
    ctx->output_capacity = cap;
  }
  std::memcpy(ctx->output + ctx->offset, buf, nbytes);
  ctx->offset += nbytes;
  if (ctx->offset > ctx->output_size) ctx->output_size = ctx->offset;
}

static void dump_write_zero(dump_ctx *ctx, ptrdiff_t nbytes) {
  static const unsigned char zeros[256] = {};
  while (nbytes > 0) {
    ptrdiff_t n = nbytes < ptrdiff_t(sizeof zeros) ? nbytes : ptrdiff_t(sizeof zeros);
    dump_write(ctx, zeros, n);
    nbytes -= n;
  }
}

static void dump_align_output(dump_ctx *ctx, ptrdiff_t alignment) {
  if (ctx->offset % alignment) dump_write_zero(ctx, alignment - ctx->offset % alignment);
}

// --- Relocations and patches --------------------------------------------------------

static void dump_reloc_dump(dump_ctx *ctx, unsigned kind, dump_off offset) {
  if (ctx->flags.write_contents) ctx->dump_relocs[0].push({kind, offset, ctx->seq++});
}

static void dump_patch_push(dump_ctx *ctx, patch_kind kind, dump_off offset, lisp_object object, dump_off target) {
  if (ctx->flags.write_contents) ctx->patches.push({kind, offset, object, target, ctx->seq++});
}

// Make the raw pointer at OFFSET point at dump offset TARGET.
static void dump_remember_fixup_ptr_raw(dump_ctx *ctx, dump_off offset, dump_off target) {
  dump_patch_push(ctx, PATCH_DUMP_OFFSET, offset, Qnil, target);
}

// Queue an executable relocation of KIND at TARGET; the entry to complete,
// or null when only walking.
static rerid_reloc *rerid_reloc_push(dump_ctx *ctx, unsigned kind, const void *target, int32_t length,
                                     lisp_object object = Qnil) {
  if (!ctx->flags.write_contents) return nullptr;
  rerid_reloc_entry e{};
  e.reloc.type_and_length = make_rerid_reloc_word(kind, length);
  e.reloc.target_offset = dump_rerid_offset(target);
  e.object = object;
  e.seq = ctx->seq++;
  ctx->rerid_relocs.push(e);
  return &ctx->rerid_relocs.items[ctx->rerid_relocs.n - 1].reloc;
}

static void dump_rerid_reloc_immediate(dump_ctx *ctx, const void *address, const void *bytes, int size) {
  eassert(size >= 1 && size <= 8);
  if (rerid_reloc *r = rerid_reloc_push(ctx, RERID_IMMEDIATE, address, size)) std::memcpy(r->u.immediate, bytes, size);
}

static void dump_rerid_reloc_to_rerid_ptr_raw(dump_ctx *ctx, const void *address, const void *target) {
  if (rerid_reloc *r = rerid_reloc_push(ctx, RERID_TO_RERID_PTR_RAW, address, 0))
    r->u.rerid_offset = dump_rerid_offset(target);
}

static void dump_rerid_reloc_to_dump_ptr_raw(dump_ctx *ctx, const void *address, dump_off offset) {
  if (rerid_reloc *r = rerid_reloc_push(ctx, RERID_TO_DUMP_PTR_RAW, address, 0)) r->u.dump_offset = offset;
}

static void dump_rerid_reloc_copy_from_dump(dump_ctx *ctx, dump_off offset, const void *address, dump_off size) {
  if (size == 0) return;
  if (size < 0 || size >= (1 << (RERID_RELOC_LENGTH_BITS - 1))) error("relocation copy length too large");
  if (rerid_reloc *r = rerid_reloc_push(ctx, RERID_COPY_FROM_DUMP, address, size)) r->u.dump_offset = offset;
}

static void dump_enqueue_object(dump_ctx *ctx, lisp_object object, int weight);

// The native Lisp variable at ADDRESS gets VALUE back at load.
static void dump_rerid_reloc_to_lv(dump_ctx *ctx, const lisp_object *address, lisp_object value) {
  if (dump_self_representing_p(value)) {
    dump_rerid_reloc_immediate(ctx, address, &value, sizeof value);
    return;
  }
  dump_enqueue_object(ctx, value, WEIGHT_NONE);
  if (const void *home = dump_rerid_home(value)) {
    if (rerid_reloc *r = rerid_reloc_push(ctx, RERID_TO_RERID_LV, address, XTYPE(value)))
      r->u.rerid_offset = dump_rerid_offset(home);
  } else {
    rerid_reloc_push(ctx, RERID_TO_DUMP_LV, address, XTYPE(value), value);
  }
}

// --- The queue -------------------------------------------------------------------------

static lisp_object dump_object_state(dump_ctx *ctx, lisp_object object) {
  return ht_get(ctx->object_states, object, Qnil);
}

static void dump_enqueue_object(dump_ctx *ctx, lisp_object object, int weight) {
  if (dump_self_representing_p(object) && !builtin_symbol_p(object)) return;
  lisp_object state = dump_object_state(ctx, object);
  if (!NILP(state) && XFIXNUM(state) != STATE_ON_NORMAL_QUEUE) return;
  if (NILP(state)) ht_put(ctx->object_states, object, make_fixnum(STATE_ON_NORMAL_QUEUE));
  lisp_object weights = ht_get(ctx->reference_weights, object, NO_OBJECT);
  lisp_object pair = Fcons(make_fixnum(ctx->offset), make_fixnum(weight));
  lisp_object *one_weight = weight == WEIGHT_STRONG ? &ctx->one_weight_strong : &ctx->one_weight_normal;
  if (BASE_EQ(weights, NO_OBJECT)) {
    if (weight == WEIGHT_NONE) {
      ctx->zero_weight = Fcons(object, ctx->zero_weight);
      ht_put(ctx->reference_weights, object, Qt);
    } else {
      *one_weight = Fcons(object, *one_weight);
      ht_put(ctx->reference_weights, object, list1(pair));
    }
    ht_put(ctx->queue_order, object, make_fixnum(ctx->next_seq++));
  } else if (weight != WEIGHT_NONE) {
    if (BASE_EQ(weights, Qt)) {
      *one_weight = Fcons(object, *one_weight);
      ht_put(ctx->reference_weights, object, list1(pair));
    } else {
      if (NILP(XCDR(weights))) ctx->multi_weight = Fcons(object, ctx->multi_weight);
      ht_put(ctx->reference_weights, object, Fcons(pair, weights));
    }
  }
  if (!NILP(ctx->referrer_table) && !NILP(ctx->current_referrer)) {
    lisp_object referrers = ht_get(ctx->referrer_table, object, Qnil);
    if (NILP(Fmember(ctx->current_referrer, referrers)))
      ht_put(ctx->referrer_table, object, Fcons(ctx->current_referrer, referrers));
  }
}

// Each reference adds more the nearer it lies to the output just written
// and the heavier it is.
static float dump_calc_score(dump_ctx *ctx, lisp_object weights) {
  if (!CONSP(weights)) return 0;
  float score = 0;
  for (; CONSP(weights); weights = XCDR(weights)) {
    float distance = float(ctx->offset - XFIXNUM(XCAR(XCAR(weights))));
    float weight = float(XFIXNUM(XCDR(XCAR(weights))));
    score += powf(powf(distance, -0.2f), weight / 1000.0f);
  }
  return score;
}

// The sequence number of OBJECT while it waits on the queue, else -1.
static intmax_t dump_queue_seq(dump_ctx *ctx, lisp_object object) {
  lisp_object seq = ht_get(ctx->queue_order, object, Qnil);
  return FIXNUMP(seq) && XFIXNUM(seq) >= 0 ? XFIXNUM(seq) : -1;
}

// Drop the heads of *LIST that are no longer queued; its head, or NO_OBJECT.
static lisp_object dump_live_head(dump_ctx *ctx, lisp_object *list) {
  while (CONSP(*list) && dump_queue_seq(ctx, XCAR(*list)) < 0) *list = XCDR(*list);
  return CONSP(*list) ? XCAR(*list) : NO_OBJECT;
}

static lisp_object dump_queue_dequeue(dump_ctx *ctx) {
  // Candidate A: the best-scoring multi-reference object.
  lisp_object best = NO_OBJECT, prev = Qnil;
  float best_score = -INFINITY;
  for (lisp_object tail = ctx->multi_weight; CONSP(tail); tail = XCDR(tail)) {
    lisp_object object = XCAR(tail);
    if (dump_queue_seq(ctx, object) < 0) {
      if (NILP(prev))
        ctx->multi_weight = XCDR(tail);
      else
        XSETCDR(prev, XCDR(tail));
      continue;
    }
    float score = dump_calc_score(ctx, ht_get(ctx->reference_weights, object, Qt));
    if (score >= best_score) {
      best_score = score;
      best = object;
    }
    prev = tail;
  }
  struct candidate {
    lisp_object object;
    float score;
    intmax_t seq;
    int which;
  } candidates[3];
  candidates[0] = {best, best_score, BASE_EQ(best, NO_OBJECT) ? -1 : dump_queue_seq(ctx, best), 0};
  lisp_object *lists[3] = {&ctx->multi_weight, &ctx->one_weight_normal, &ctx->one_weight_strong};
  for (int i = 1; i < 3; i++) {
    lisp_object head = dump_live_head(ctx, lists[i]);
    bool present = !BASE_EQ(head, NO_OBJECT);
    candidates[i] = {head, present ? dump_calc_score(ctx, ht_get(ctx->reference_weights, head, Qt)) : -INFINITY,
                     present ? dump_queue_seq(ctx, head) : -1, i};
  }
  const candidate *winner = nullptr;
  for (const candidate &c : candidates) {
    if (c.score == -INFINITY) continue;
    if (!winner || c.score > winner->score || (c.score == winner->score && c.seq < winner->seq)) winner = &c;
  }
  lisp_object object;
  if (!winner) {
    object = dump_live_head(ctx, &ctx->zero_weight);
    eassert(!BASE_EQ(object, NO_OBJECT));
    ctx->zero_weight = XCDR(ctx->zero_weight);
  } else {
    object = winner->object;
    if (winner->which == 0)
      ctx->multi_weight = Fdelq(object, ctx->multi_weight);
    else
      *lists[winner->which] = XCDR(*lists[winner->which]);
  }
  ht_remove(ctx->reference_weights, object);
  ht_remove(ctx->queue_order, object);
  return object;
}

static bool dump_queue_empty_p(dump_ctx *ctx) { return XHASH_TABLE(ctx->queue_order)->count == 0; }

// --- Fields -----------------------------------------------------------------------------

// Begin an object whose copy is built in STAGING (SIZE bytes, zeroed here).
static void dump_object_start(dump_ctx *ctx, void *staging, ptrdiff_t size) {
  if (ctx->flags.write_contents && !ctx->flags.packed) dump_align_output(ctx, DUMP_ALIGNMENT);
  ctx->object_offset = dump_off(ctx->offset);
  ctx->staging = static_cast<unsigned char *>(staging);
  if (staging) std::memset(staging, 0, size);
}

static dump_off dump_object_finish(dump_ctx *ctx, const void *staging, ptrdiff_t size) {
  dump_off start = ctx->object_offset;
  if (ctx->flags.write_contents) dump_write(ctx, staging, size);
  return start;
}

static dump_off field_offset(dump_ctx *ctx, const void *out) {
  return ctx->object_offset + dump_off(static_cast<const unsigned char *>(out) - ctx->staging);
}

// The word a Lisp value at dump offset OFFSET is written as.
static lisp_object dump_lv_at(dump_ctx *ctx, dump_off offset, lisp_object value, int weight) {
  if (dump_self_representing_p(value)) return value;
  dump_enqueue_object(ctx, value, weight);
  dump_patch_push(ctx, PATCH_LV, offset, value, 0);
  return XIL(0xdeadf00d);
}

static void dump_field_lv(dump_ctx *ctx, lisp_object *out, lisp_object value, int weight) {
  *out = dump_lv_at(ctx, field_offset(ctx, out), value, weight);
}

// A raw pointer at OUT to the object of TAG at PTR (plus ADDEND bytes).
template <typename T>
static void dump_field_lv_or_rawptr(dump_ctx *ctx, T **out, const void *ptr, unsigned tag, int weight,
                                    dump_off addend = 0) {
  *out = nullptr;
  if (!ptr) return;
  lisp_object object = lisp_object_of(static_cast<const char *>(ptr) - addend, tag);
  dump_enqueue_object(ctx, object, weight);
  dump_patch_push(ctx, PATCH_PTR_RAW, field_offset(ctx, out), object, addend);
}

// A pointer at OUT into the executable.
template <typename T>
static void dump_field_rerid_ptr(dump_ctx *ctx, T *out, const void *ptr) {
  static_assert(sizeof(T) == 8);
  int64_t word = 0;
  if (ptr) {
    word = dump_rerid_offset(ptr);
    dump_reloc_dump(ctx, DUMP_TO_RERID_PTR_RAW, field_offset(ctx, out));
  }
  std::memcpy(out, &word, 8);
}

// --- Per-type writers --------------------------------------------------------------------

static dump_off dump_object(dump_ctx *ctx, lisp_object object);

static dump_off dump_fwd(dump_ctx *ctx, const lisp_fwd *fwd) {
  lisp_fwd out;
  int size = fwd->kind == FWD_KBOARD_OBJ ? 8 : 16;
  dump_object_start(ctx, &out, sizeof out);
  out.kind = fwd->kind;
  switch (fwd->kind) {
    case FWD_INT:
      dump_field_rerid_ptr(ctx, &out.u, fwd->u.intvar);
      dump_rerid_reloc_immediate(ctx, fwd->u.intvar, fwd->u.intvar, sizeof *fwd->u.intvar);
      break;
    case FWD_BOOL:
      dump_field_rerid_ptr(ctx, &out.u, fwd->u.boolvar);
      dump_rerid_reloc_immediate(ctx, fwd->u.boolvar, fwd->u.boolvar, sizeof *fwd->u.boolvar);
      break;
    case FWD_OBJ:
      dump_field_rerid_ptr(ctx, &out.u, fwd->u.objvar);
      if (NILP(ht_get(ctx->root_cells, make_fixnum(dump_rerid_offset(fwd->u.objvar)), Qnil)))
        dump_rerid_reloc_to_lv(ctx, fwd->u.objvar, *fwd->u.objvar);
      break;
    case FWD_BUFFER_OBJ:
      out.offset = fwd->offset;
      dump_field_lv(ctx, &out.u.predicate, fwd->u.predicate, WEIGHT_NORMAL);
      break;
    case FWD_KBOARD_OBJ: out.offset = fwd->offset; break;
  }
  return dump_object_finish(ctx, &out, size);
}

static dump_off dump_blv(dump_ctx *ctx, const lisp_buffer_local_value *blv) {
  lisp_buffer_local_value out;
  dump_object_start(ctx, &out, sizeof out);
  out.flags = blv->flags & (BLV_LOCAL_IF_SET | BLV_FOUND);
  dump_field_lv(ctx, &out.where, blv->where, WEIGHT_NORMAL);
  dump_field_lv(ctx, &out.defcell, blv->defcell, WEIGHT_STRONG);
  dump_field_lv(ctx, &out.valcell, blv->valcell, WEIGHT_STRONG);
  dump_off offset = dump_object_finish(ctx, &out, sizeof out);
  if (blv->fwd) {
    dump_off fwd = dump_fwd(ctx, blv->fwd);
    dump_remember_fixup_ptr_raw(ctx, offset + dump_off(offsetof(lisp_buffer_local_value, fwd)), fwd);
  }
  return offset;
}

// The forwarding or binding record of S.
static dump_off dump_symbol_record(dump_ctx *ctx, const lisp_symbol *s) {
  return sym_redirect(s) == SYMBOL_LOCALIZED ? dump_blv(ctx, s->val.blv) : dump_fwd(ctx, s->val.fwd);
}

static dump_off dump_symbol(dump_ctx *ctx, lisp_object object) {
  const lisp_symbol *s = XBARE_SYMBOL(object);
  lisp_symbol out;
  dump_object_start(ctx, &out, sizeof out);
  out.flags = s->flags & ~SYMF_MARK;
  dump_field_lv(ctx, &out.name, s->name, WEIGHT_STRONG);
  lisp_object record = Qnil;
  switch (sym_redirect(s)) {
    case SYMBOL_PLAINVAL: dump_field_lv(ctx, &out.val.value, s->val.value, WEIGHT_NORMAL); break;
    case SYMBOL_VARALIAS: dump_field_lv_or_rawptr(ctx, &out.val.alias, s->val.alias, Lisp_Symbol, WEIGHT_NORMAL); break;
    case SYMBOL_LOCALIZED:
    case SYMBOL_FORWARDED: record = ht_get(ctx->symbol_records, object, Qnil); break;
  }
  dump_field_lv(ctx, &out.function, s->function, WEIGHT_NORMAL);
  dump_field_lv(ctx, &out.plist, s->plist, WEIGHT_NORMAL);
  dump_field_lv_or_rawptr(ctx, &out.next, s->next, Lisp_Symbol, WEIGHT_STRONG);
  dump_off offset = dump_object_finish(ctx, &out, sizeof out);
  symbol_redirect redirect = sym_redirect(s);
  if (redirect == SYMBOL_LOCALIZED || redirect == SYMBOL_FORWARDED) {
    dump_off rec = FIXNUMP(record) ? dump_off(XFIXNUM(record)) : dump_symbol_record(ctx, s);
    dump_remember_fixup_ptr_raw(ctx, offset + dump_off(offsetof(lisp_symbol, val)), rec);
  }
  return offset;
}

static dump_off dump_cons(dump_ctx *ctx, lisp_object object) {
  lisp_cons out;
  dump_object_start(ctx, &out, sizeof out);
  dump_field_lv(ctx, &out.car, XCAR(object), WEIGHT_STRONG);
  dump_field_lv(ctx, &out.cdr, XCDR(object), WEIGHT_NORMAL);
  return dump_object_finish(ctx, &out, sizeof out);
}

// A text-property tree, parent before children; PARENT is the dumped parent.
static dump_off dump_interval_tree(dump_ctx *ctx, const interval *tree, dump_off parent) {
  interval out;
  dump_object_start(ctx, &out, sizeof out);
  out.total_length = tree->total_length;
  out.position = tree->position;
  out.flags = tree->flags & ~INTERVAL_GC_MARK;
  if (INTERVAL_HAS_OBJECT(tree)) dump_field_lv(ctx, &out.up.obj, tree->up.obj, WEIGHT_STRONG);
  dump_field_lv(ctx, &out.plist, tree->plist, WEIGHT_STRONG);
  dump_off offset = dump_object_finish(ctx, &out, sizeof out);
  if (!INTERVAL_HAS_OBJECT(tree) && tree->up.node)
    dump_remember_fixup_ptr_raw(ctx, offset + dump_off(offsetof(interval, up)), parent);
  if (tree->left)
    dump_remember_fixup_ptr_raw(ctx, offset + dump_off(offsetof(interval, left)),
                                dump_interval_tree(ctx, tree->left, offset));
  if (tree->right)
    dump_remember_fixup_ptr_raw(ctx, offset + dump_off(offsetof(interval, right)),
                                dump_interval_tree(ctx, tree->right, offset));
  return offset;
}

static dump_off dump_string(dump_ctx *ctx, lisp_object object) {
  const lisp_string *s = XSTRING(object);
  lisp_string out;
  dump_object_start(ctx, &out, sizeof out);
  out.size = s->size & ~ARRAY_MARK_FLAG;
  out.size_byte = s->size_byte;
  if (s->size_byte == STRING_UNIBYTE_STATIC)
    dump_field_rerid_ptr(ctx, &out.data, s->data);
  else if (s->data && ctx->flags.write_contents)
    ctx->cold.push({COLD_STRING_DATA, object, 0, 0});
  dump_off offset = dump_object_finish(ctx, &out, sizeof out);
  if (s->intervals)
    dump_remember_fixup_ptr_raw(ctx, offset + dump_off(offsetof(lisp_string, intervals)),
                                dump_interval_tree(ctx, s->intervals, 0));
  return offset;
}

static dump_off dump_float(dump_ctx *ctx, lisp_object object) {
  lisp_float out;
  dump_object_start(ctx, &out, sizeof out);
  out.value = XFLOAT_DATA(object);
  return dump_object_finish(ctx, &out, sizeof out);
}

static intptr_t dump_header_word(const vectorlike_header *h) { return h->size & ~ARRAY_MARK_FLAG; }

// The header, NLISP Lisp slots from the first slot on (starting at slot
// FIRST), and zeros up to the object's size.
static dump_off dump_vector_slots(dump_ctx *ctx, lisp_object object, ptrdiff_t first, ptrdiff_t nlisp,
                                  const void *prefix, int prefix_size) {
  const lisp_vector *v = XVECTOR(object);
  ptrdiff_t nbytes = vectorlike_nbytes(&v->header);
  dump_object_start(ctx, nullptr, 0);
  dump_off offset = ctx->object_offset;
  intptr_t header = dump_header_word(&v->header);
  if (ctx->flags.write_contents) dump_write(ctx, &header, sizeof header);
  if (prefix_size && ctx->flags.write_contents) dump_write(ctx, prefix, prefix_size);
  for (ptrdiff_t i = first; i < nlisp; i++) {
    lisp_object word = dump_lv_at(ctx, offset + dump_off(8 * (i + 1)), v->contents[i], WEIGHT_STRONG);
    if (ctx->flags.write_contents) dump_write(ctx, &word, sizeof word);
  }
  if (ctx->flags.write_contents) dump_write_zero(ctx, nbytes - 8 * (nlisp + 1));
  return offset;
}

static dump_off dump_bool_vector(dump_ctx *ctx, lisp_object object) {
  ptrdiff_t nbytes = vectorlike_nbytes(XVECTORLIKE(object));
  if (nbytes > INT32_MAX) dump_fail(ctx, object, "vector too large");
  dump_object_start(ctx, nullptr, 0);
  dump_off offset = ctx->object_offset;
  intptr_t header = dump_header_word(XVECTORLIKE(object));
  if (ctx->flags.write_contents) {
    dump_write(ctx, &header, sizeof header);
    dump_write(ctx, reinterpret_cast<const char *>(XVECTORLIKE(object)) + 8, nbytes - 8);
  }
  return offset;
}

static dump_off dump_bignum(dump_ctx *ctx, lisp_object object) {
  lisp_bignum out;
  dump_object_start(ctx, &out, sizeof out);
  out.header.size = dump_header_word(&XBIGNUM(object)->header);
  dump_off offset = dump_object_finish(ctx, &out, sizeof out);
  if (ctx->flags.write_contents) {
    dump_reloc_dump(ctx, DUMP_BIGNUM_DATA, offset);
    dump_patch_push(ctx, PATCH_BIGNUM, offset + dump_off(offsetof(lisp_bignum, value)), object, 0);
    ctx->cold.push({COLD_BIGNUM_LIMBS, object, 0, 0});
  }
  return offset;
}

static dump_off dump_marker(dump_ctx *ctx, lisp_object object) {
  const lisp_marker *m = XMARKER(object);
  lisp_marker out;
  dump_object_start(ctx, &out, sizeof out);
  out.header.size = dump_header_word(&m->header);
  out.flags = m->flags;
  if (m->buf) {
    dump_field_lv_or_rawptr(ctx, &out.buf, m->buf, Lisp_Vectorlike, WEIGHT_NORMAL);
    dump_field_lv_or_rawptr(ctx, &out.next, m->next, Lisp_Vectorlike, WEIGHT_STRONG);
    out.charpos = m->charpos;
    out.bytepos = m->bytepos;
  }
  return dump_object_finish(ctx, &out, sizeof out);
}

static dump_off dump_overlay(dump_ctx *ctx, lisp_object object) {
  const lisp_overlay *o = XOVERLAY(object);
  const itree_node *node = o->node;
  // A node linked into a tree would drag the buffer's whole tree along.
  if (o->buf || (node && (node->parent || node->left || node->right)))
    dump_fail(ctx, object, "dumping overlays is not yet implemented");
  lisp_overlay out;
  dump_object_start(ctx, &out, sizeof out);
  out.header.size = dump_header_word(&o->header);
  dump_field_lv(ctx, &out.plist, o->plist, WEIGHT_STRONG);
  dump_off offset = dump_object_finish(ctx, &out, sizeof out);
  if (node) {
    itree_node nout;
    dump_object_start(ctx, &nout, sizeof nout);
    nout.begin = node->begin;
    nout.end = node->end;
    nout.limit = node->limit;
    nout.offset = node->offset;
    nout.otick = node->otick;
    dump_field_lv(ctx, &nout.data, node->data, WEIGHT_STRONG);
    nout.red = node->red;
    nout.rear_advance = node->rear_advance;
    nout.front_advance = node->front_advance;
    dump_remember_fixup_ptr_raw(ctx, offset + dump_off(offsetof(lisp_overlay, node)),
                                dump_object_finish(ctx, &nout, sizeof nout));
  }
  return offset;
}

static bool finalizer_head_p(const lisp_finalizer *f) { return f == &finalizers || f == &doomed_finalizers; }

template <typename T>
static void dump_finalizer_link(dump_ctx *ctx, T **out, const lisp_finalizer *link) {
  if (finalizer_head_p(link))
    dump_field_rerid_ptr(ctx, out, link);
  else
    dump_field_lv_or_rawptr(ctx, out, link, Lisp_Vectorlike, WEIGHT_NORMAL);
}

static dump_off dump_finalizer(dump_ctx *ctx, lisp_object object) {
  const lisp_finalizer *f = XFINALIZER(object);
  lisp_finalizer out;
  dump_object_start(ctx, &out, sizeof out);
  out.header.size = dump_header_word(&f->header);
  dump_field_lv(ctx, &out.function, f->function, WEIGHT_NONE);
  dump_finalizer_link(ctx, &out.prev, f->prev);
  dump_finalizer_link(ctx, &out.next, f->next);
  return dump_object_finish(ctx, &out, sizeof out);
}

static dump_off dump_subr(dump_ctx *ctx, lisp_object object) {
  const lisp_subr *s = XSUBR(object);
  lisp_subr out;
  dump_object_start(ctx, &out, sizeof out);
  out.header.size = dump_header_word(&s->header);
  dump_field_rerid_ptr(ctx, &out.function, reinterpret_cast<const void *>(s->function.a0));
  out.min_args = s->min_args;
  out.max_args = s->max_args;
  dump_field_rerid_ptr(ctx, &out.symbol_name, s->symbol_name);
  dump_field_rerid_ptr(ctx, &out.intspec, s->intspec);
  dump_field_lv(ctx, &out.command_modes, s->command_modes, WEIGHT_NORMAL);
  out.doc = s->doc;
  return dump_object_finish(ctx, &out, sizeof out);
}

static dump_off dump_hash_table(dump_ctx *ctx, lisp_object object) {
  const lisp_hash_table *h = XHASH_TABLE(object);
  unsigned code;
  if (h->test == &hashtest_eql)
    code = 0;
  else if (h->test == &hashtest_eq)
    code = 1;
  else if (h->test == &hashtest_equal)
    code = 2;
  else
    dump_fail(ctx, object, "cannot dump hash tables with user-defined tests");
  lisp_hash_table out;
  dump_object_start(ctx, &out, sizeof out);
  out.header.size = dump_header_word(&h->header);
  out.count = h->count;
  out.flags = h->flags & (uint8_t(7) << HASH_WEAKNESS_SHIFT | HASH_PURECOPY_FLAG | HASH_MUTABLE_FLAG);
  set_hash_frozen_test(&out, code);
  dump_off offset = dump_object_finish(ctx, &out, sizeof out);
  if (h->count > 0) {
    // The live pairs, packed in slot order, right after the record.
    dump_object_start(ctx, nullptr, 0);
    dump_off pairs = ctx->object_offset;
    dump_off at = pairs;
    for (ptrdiff_t i = 0; i < h->table_size; i++) {
      if (hash_unused_entry_key_p(HASH_KEY(h, i))) continue;
      for (lisp_object slot : {HASH_KEY(h, i), HASH_VALUE(h, i)}) {
        lisp_object word = dump_lv_at(ctx, at, slot, WEIGHT_STRONG);
        if (ctx->flags.write_contents) dump_write(ctx, &word, sizeof word);
        at += 8;
      }
    }
    dump_remember_fixup_ptr_raw(ctx, offset + dump_off(offsetof(lisp_hash_table, key_and_value)), pairs);
  }
  if (ctx->flags.write_contents) ctx->dumped_hash_tables = Fcons(object, ctx->dumped_hash_tables);
  return offset;
}

static dump_off dump_obarray(dump_ctx *ctx, lisp_object object) {
  const lisp_obarray *o = XOBARRAY(object);
  lisp_obarray out;
  dump_object_start(ctx, &out, sizeof out);
  out.header.size = dump_header_word(&o->header);
  out.size_bits = o->size_bits;
  out.count = o->count;
  dump_off offset = dump_object_finish(ctx, &out, sizeof out);
  dump_object_start(ctx, nullptr, 0);
  dump_off buckets = ctx->object_offset;
  for (ptrdiff_t i = 0; i < obarray_size(o); i++) {
    lisp_object word = dump_lv_at(ctx, buckets + dump_off(8 * i), o->buckets[i], WEIGHT_STRONG);
    if (ctx->flags.write_contents) dump_write(ctx, &word, sizeof word);
  }
  dump_remember_fixup_ptr_raw(ctx, offset + dump_off(offsetof(lisp_obarray, buckets)), buckets);
  return offset;
}

// Frames, windows, terminals and processes belong to one session: a process started
// from the dump makes its own, so only their headers are kept (nil is the
// zero word, so the Lisp slots read as nil).
static dump_off dump_blank_pseudovector(dump_ctx *ctx, lisp_object object) {
  const vectorlike_header *in = XVECTORLIKE(object);
  ptrdiff_t nbytes = vectorlike_nbytes(in);
  auto *out = static_cast<vectorlike_header *>(alloca(size_t(nbytes)));
  dump_object_start(ctx, out, nbytes);
  out->size = dump_header_word(in);
  return dump_object_finish(ctx, out, nbytes);
}

static dump_off dump_buffer(dump_ctx *ctx, lisp_object object) {
  const buffer *in = XBUFFER(object);
  if (in->overlays && itree_size(in->overlays) > 0) dump_fail(ctx, object, "dumping overlays is not yet implemented");
  buffer *out = static_cast<buffer *>(alloca(sizeof(buffer)));
  dump_object_start(ctx, out, sizeof(buffer));
  out->header.size = dump_header_word(&in->header);
  const lisp_object *slots = &in->name_;
  lisp_object *out_slots = &out->name_;
  for (int i = 0; i < BUFFER_LISP_SLOTS; i++) {
    int slot_offset = int(sizeof(vectorlike_header)) + 8 * i;
    lisp_object value = slots[i];
    if (slot_offset == PER_BUFFER_VAR_OFFSET(last_name) || slot_offset == PER_BUFFER_VAR_OFFSET(local_minor_modes) ||
        slot_offset == PER_BUFFER_VAR_OFFSET(last_selected_window) ||
        slot_offset == PER_BUFFER_VAR_OFFSET(point_before_scroll))
      value = Qnil;
    else if (slot_offset == PER_BUFFER_VAR_OFFSET(display_count))
      value = make_fixnum(0);
    bool marker_slot = slot_offset == PER_BUFFER_VAR_OFFSET(pt_marker) ||
                       slot_offset == PER_BUFFER_VAR_OFFSET(begv_marker) ||
                       slot_offset == PER_BUFFER_VAR_OFFSET(zv_marker) || slot_offset == PER_BUFFER_VAR_OFFSET(mark);
    dump_field_lv(ctx, &out_slots[i], value, marker_slot ? WEIGHT_NORMAL : WEIGHT_STRONG);
  }
  bool base = !in->base_buffer;
  bool with_text = base && BUFFER_LIVE_P(in) && in->own_text.beg;
  if (with_text) {
    const buffer_text *t = &in->own_text;
    buffer_text *o = &out->own_text;
    o->gpt = t->gpt, o->z = t->z, o->gpt_byte = t->gpt_byte, o->z_byte = t->z_byte, o->gap_size = t->gap_size;
    o->modiff = t->modiff, o->chars_modiff = t->chars_modiff, o->save_modiff = t->save_modiff;
    o->overlay_modiff = t->overlay_modiff, o->compact = t->compact;
    o->beg_unchanged = t->beg_unchanged, o->end_unchanged = t->end_unchanged;
    o->unchanged_modified = t->unchanged_modified, o->overlay_unchanged_modified = t->overlay_unchanged_modified;
    o->inhibit_shrinking = t->inhibit_shrinking;
    o->redisplay = t->redisplay;
    dump_field_lv_or_rawptr(ctx, &o->markers, t->markers, Lisp_Vectorlike, WEIGHT_NORMAL);
  }
  constexpr dump_off own_text_offset = dump_off(offsetof(buffer, own_text));
  if (in->text != &in->own_text)
    dump_field_lv_or_rawptr(ctx, &out->text, in->text, Lisp_Vectorlike, WEIGHT_NORMAL, own_text_offset);
  out->pt = in->pt, out->pt_byte = in->pt_byte, out->begv = in->begv, out->begv_byte = in->begv_byte;
  out->zv = in->zv, out->zv_byte = in->zv_byte;
  dump_field_lv_or_rawptr(ctx, &out->base_buffer, in->base_buffer, Lisp_Vectorlike, WEIGHT_NORMAL);
  out->indirections = in->indirections;
  out->window_count = base ? 0 : in->window_count;
  std::memcpy(out->local_flags, in->local_flags, sizeof out->local_flags);
  out->modtime_sec = in->modtime_sec, out->modtime_nsec = in->modtime_nsec, out->modtime_size = in->modtime_size;
  out->auto_save_modified = in->auto_save_modified;
  out->display_error_modiff = in->display_error_modiff;
  out->auto_save_failure_time = in->auto_save_failure_time;
  out->last_window_start = -1;
  out->prevent_redisplay_optimizations = in->prevent_redisplay_optimizations;
  out->inhibit_buffer_hooks = in->inhibit_buffer_hooks;
  out->long_line_optimizations = in->long_line_optimizations;
  dump_field_lv(ctx, &out->undo_list_, in->undo_list_, WEIGHT_STRONG);
  dump_off offset = dump_object_finish(ctx, out, sizeof(buffer));
  if (in->text == &in->own_text)
    dump_remember_fixup_ptr_raw(ctx, offset + dump_off(offsetof(buffer, text)), offset + own_text_offset);
  if (with_text) {
    if (ctx->flags.write_contents) ctx->cold.push({COLD_BUFFER_TEXT, object, 0, 0});
    if (in->own_text.intervals)
      dump_remember_fixup_ptr_raw(ctx, offset + own_text_offset + dump_off(offsetof(buffer_text, intervals)),
                                  dump_interval_tree(ctx, in->own_text.intervals, 0));
  }
  return offset;
}

[[noreturn]] static void dump_unsupported(dump_ctx *ctx, lisp_object object, const char *what) {
  char message[128];
  std::snprintf(message, sizeof message, "unsupported object type in dump: %s", what);
  dump_fail(ctx, object, message);
}

static dump_off dump_vectorlike(dump_ctx *ctx, lisp_object object) {
  const vectorlike_header *h = XVECTORLIKE(object);
  pvec_type type = PSEUDOVECTOR_TYPE(h);
  switch (type) {
    case PVEC_NORMAL_VECTOR: return dump_vector_slots(ctx, object, 0, ASIZE(object), nullptr, 0);
    case PVEC_RECORD:
    case PVEC_CLOSURE:
    case PVEC_CHAR_TABLE: return dump_vector_slots(ctx, object, 0, PVSIZE(object), nullptr, 0);
    case PVEC_SUB_CHAR_TABLE: {
      // Depth and minimum character take the place of the first slot.
      auto *sub = reinterpret_cast<const lisp_sub_char_table *>(h);
      int32_t prefix[2] = {sub->depth, sub->min_char};
      return dump_vector_slots(ctx, object, 1, PVSIZE(object), prefix, sizeof prefix);
    }
    case PVEC_FONT:
      if (PVSIZE(object) != 13 && PVSIZE(object) != 14) dump_unsupported(ctx, object, "font");
      return dump_vector_slots(ctx, object, 0, PVSIZE(object), nullptr, 0);
    case PVEC_BOOL_VECTOR: return dump_bool_vector(ctx, object);
    case PVEC_BIGNUM: return dump_bignum(ctx, object);
    case PVEC_MARKER: return dump_marker(ctx, object);
    case PVEC_OVERLAY: return dump_overlay(ctx, object);
    case PVEC_FINALIZER: return dump_finalizer(ctx, object);
    case PVEC_BUFFER: return dump_buffer(ctx, object);
    case PVEC_HASH_TABLE: return dump_hash_table(ctx, object);
    case PVEC_OBARRAY: return dump_obarray(ctx, object);
    case PVEC_SUBR: return dump_subr(ctx, object);
    case PVEC_FRAME:
    case PVEC_WINDOW:
    case PVEC_TERMINAL:
    case PVEC_PROCESS: return dump_blank_pseudovector(ctx, object);
    case PVEC_THREAD:
      if (XTHREAD(object) == &main_thread) return dump_off(STATE_RUNTIME_ONLY);
      break;
    default: break;
  }
  char what[32];
  std::snprintf(what, sizeof what, "pseudovector type %d", int(type));
  dump_unsupported(ctx, object, what);
}

// Write OBJECT (or queue it for the cold or copied section); its dump
// offset, or the negative state it was given.
static dump_off dump_object(dump_ctx *ctx, lisp_object object) {
  lisp_object state = dump_object_state(ctx, object);
  if (FIXNUMP(state) && XFIXNUM(state) > 0) return dump_off(XFIXNUM(state));
  if (ctx->flags.defer_cold && (FLOATP(object) || BOOL_VECTOR_P(object))) {
    if (!FIXNUMP(state) || XFIXNUM(state) != STATE_ON_COLD_QUEUE) {
      ht_put(ctx->object_states, object, make_fixnum(STATE_ON_COLD_QUEUE));
      ctx->cold.push({COLD_OBJECT, object, 0, 0});
    }
    return dump_off(STATE_ON_COLD_QUEUE);
  }
  if (ctx->flags.defer_hash && HASH_TABLE_P(object)) {
    if (!FIXNUMP(state) || XFIXNUM(state) != STATE_ON_HASH_QUEUE) {
      ht_put(ctx->object_states, object, make_fixnum(STATE_ON_HASH_QUEUE));
      ctx->hash_tables.push(object);
    }
    return dump_off(STATE_ON_HASH_QUEUE);
  }
  if (ctx->flags.defer_copied && dump_rerid_home(object)) {
    if (FIXNUMP(state) && XFIXNUM(state) == STATE_ON_COPIED_QUEUE) return dump_off(STATE_ON_COPIED_QUEUE);
    // Walk it once so that what it refers to is queued.
    ht_put(ctx->object_states, object, make_fixnum(STATE_ON_COPIED_QUEUE));
    dump_flags saved = ctx->flags;
    ctx->flags.write_contents = false;
    lisp_object saved_referrer = ctx->current_referrer;
    if (!NILP(ctx->referrer_table)) ctx->current_referrer = object;
    if (BARE_SYMBOL_P(object))
      dump_symbol(ctx, object);
    else if (SUBRP(object))
      dump_subr(ctx, object);
    ctx->current_referrer = saved_referrer;
    ctx->flags = saved;
    ctx->copied.push(object);
    return dump_off(STATE_ON_COPIED_QUEUE);
  }
  lisp_object saved_referrer = ctx->current_referrer;
  if (!NILP(ctx->referrer_table)) ctx->current_referrer = object;
  dump_off result;
  switch (XTYPE(object)) {
    case Lisp_Symbol: result = dump_symbol(ctx, object); break;
    case Lisp_Cons: result = dump_cons(ctx, object); break;
    case Lisp_String: result = dump_string(ctx, object); break;
    case Lisp_Float: result = dump_float(ctx, object); break;
    case Lisp_Vectorlike: result = dump_vectorlike(ctx, object); break;
    default: rerid_unreachable();
  }
  ctx->current_referrer = saved_referrer;
  if (result == STATE_RUNTIME_ONLY) {
    ht_put(ctx->object_states, object, make_fixnum(STATE_RUNTIME_ONLY));
  } else if (ctx->flags.write_contents) {
    ht_put(ctx->object_states, object, make_fixnum(result));
    if (ctx->flags.record_starts) ctx->object_starts.push({unsigned(XTYPE(object)), result, ctx->seq++});
  }
  return result;
}

// --- The dump, step by step ------------------------------------------------------------

static lisp_object dump_root_referrer(const char *what, const void *address) {
  char text[128];
  std::snprintf(text, sizeof text, "%s @ %p", what, address);
  return build_string(text);
}

static void dump_visit_root(const lisp_object *root, int kind, void *data) {
  auto *ctx = static_cast<dump_ctx *>(data);
  bool tracking = !NILP(ctx->referrer_table);
  if (kind == 3) {
    ctx->current_referrer = tracking ? build_string("built-in symbol list") : Qnil;
    dump_enqueue_object(ctx, *root, WEIGHT_NONE);
    return;
  }
  if (kind == 0) ht_put(ctx->root_cells, make_fixnum(dump_rerid_offset(root)), Qt);
  if (root == &Vinternal_interpreter_environment) return;
  ctx->current_referrer = tracking ? dump_root_referrer("rerid root", root) : Qnil;
  dump_rerid_reloc_to_lv(ctx, root, *root);
}

static void dump_charset_table(dump_ctx *ctx) {
  ctx->current_referrer = NILP(ctx->referrer_table) ? Qnil : build_string("charset_table");
  dump_align_output(ctx, DUMP_ALIGNMENT);
  dump_off table = dump_off(ctx->offset);
  ctx->flags.packed = true;
  for (int i = 0; i < charset_table_size; i++) {
    charset out;
    dump_object_start(ctx, &out, sizeof out);
    if (i < charset_table_used) {
      std::memcpy(&out, &charset_table[i], sizeof out);
      out.code_space_mask = nullptr;
      dump_field_lv(ctx, &out.attributes, charset_table[i].attributes, WEIGHT_NORMAL);
      if (charset_table[i].code_space_mask) ctx->cold.push({COLD_CHARSET_MASK, Qnil, i, ctx->object_offset});
    }
    dump_object_finish(ctx, &out, sizeof out);
  }
  ctx->flags.packed = false;
  dump_rerid_reloc_to_dump_ptr_raw(ctx, &charset_table, table);
}

static void dump_finalizer_list_heads(dump_ctx *ctx) {
  ctx->current_referrer = NILP(ctx->referrer_table) ? Qnil : build_string("finalizers");
  for (lisp_finalizer *head : {&finalizers, &doomed_finalizers}) {
    for (lisp_finalizer **link : {&head->next, &head->prev}) {
      if (*link == head || !*link) continue;
      dump_off offset = dump_object(ctx, make_lisp_ptr(*link, Lisp_Vectorlike));
      dump_rerid_reloc_to_dump_ptr_raw(ctx, link, offset);
    }
  }
}

static lisp_object remembered_object(const remembered_data_entry &e) {
  void *p = *static_cast<void **>(e.mem);
  return p ? lisp_object_of(p, unsigned(-e.sz)) : Qnil;
}

static void dump_remembered_pointers_hot(dump_ctx *ctx) {
  for (int i = 0; i < nr_remembered_data; i++) {
    if (remembered_data[i].sz > 0 || !*static_cast<void **>(remembered_data[i].mem)) continue;
    ctx->current_referrer = NILP(ctx->referrer_table) ? Qnil : dump_root_referrer("user data", remembered_data[i].mem);
    dump_enqueue_object(ctx, remembered_object(remembered_data[i]), WEIGHT_NONE);
  }
}

static void dump_immediate_int(dump_ctx *ctx, const int *address) {
  dump_rerid_reloc_immediate(ctx, address, address, sizeof *address);
}

// The loader's registration tables, as they stand now.
static void dump_registration_tables(dump_ctx *ctx) {
  for (int i = 0; i < nr_dump_hooks; i++)
    dump_rerid_reloc_to_rerid_ptr_raw(ctx, &dump_hooks[i], reinterpret_cast<const void *>(dump_hooks[i]));
  dump_immediate_int(ctx, &nr_dump_hooks);
  for (int i = 0; i < nr_dump_late_hooks; i++)
    dump_rerid_reloc_to_rerid_ptr_raw(ctx, &dump_late_hooks[i], reinterpret_cast<const void *>(dump_late_hooks[i]));
  dump_immediate_int(ctx, &nr_dump_late_hooks);
  for (int i = 0; i < nr_remembered_data; i++) {
    dump_rerid_reloc_to_rerid_ptr_raw(ctx, &remembered_data[i].mem, remembered_data[i].mem);
    dump_immediate_int(ctx, &remembered_data[i].sz);
  }
  dump_immediate_int(ctx, &nr_remembered_data);
  for (int i = 0; i < staticidx; i++) dump_rerid_reloc_to_rerid_ptr_raw(ctx, &staticvec[i], staticvec[i]);
  dump_immediate_int(ctx, &staticidx);
}

static void dump_drain_normal_queue(dump_ctx *ctx) {
  while (!dump_queue_empty_p(ctx)) dump_object(ctx, dump_queue_dequeue(ctx));
}

static bool dump_copied_before(lisp_object a, lisp_object b) {
  return uintptr_t(dump_rerid_home(a)) < uintptr_t(dump_rerid_home(b));
}

static void dump_sort_copied(dump_ctx *ctx) {
  std::sort(ctx->copied.items, ctx->copied.items + ctx->copied.n, dump_copied_before);
}

// The forwarding and binding records of the built-in symbols, in the hot
// section so that they outlive the discarded symbol images.  Writing them
// may queue more objects, whose draining may copy more symbols.
static void dump_symbol_records(dump_ctx *ctx) {
  ptrdiff_t done = 0;
  do {
    dump_sort_copied(ctx);
    ptrdiff_t n = ctx->copied.n;
    for (ptrdiff_t i = 0; i < n; i++) {
      lisp_object object = ctx->copied.items[i];
      if (!BARE_SYMBOL_P(object)) continue;
      const lisp_symbol *s = XBARE_SYMBOL(object);
      symbol_redirect r = sym_redirect(s);
      if ((r != SYMBOL_LOCALIZED && r != SYMBOL_FORWARDED) || !NILP(ht_get(ctx->symbol_records, object, Qnil)))
        continue;
      ctx->current_referrer = NILP(ctx->referrer_table) ? Qnil : object;
      ht_put(ctx->symbol_records, object, make_fixnum(dump_symbol_record(ctx, s)));
    }
    done = n;
    dump_drain_normal_queue(ctx);
  } while (ctx->copied.n != done);
}

// The hash tables met so far, one after another: loading rebuilds every
// one of them, and so writes into the pages they lie in.  What they refer
// to is drained after them, which may meet more tables; false when there
// were none.
static bool dump_deferred_hash_tables(dump_ctx *ctx) {
  if (ctx->hash_tables.n == 0) return false;
  while (ctx->hash_tables.n > 0) {
    ctx->flags.defer_hash = false;
    for (ptrdiff_t i = 0; i < ctx->hash_tables.n; i++) dump_object(ctx, ctx->hash_tables.items[i]);
    ctx->hash_tables.n = 0;
    ctx->flags.defer_hash = true;
    dump_drain_normal_queue(ctx);
  }
  return true;
}

static void dump_hash_list(dump_ctx *ctx) {
  if (NILP(ctx->dumped_hash_tables)) return;
  ptrdiff_t n = XFIXNUM(Flength(ctx->dumped_hash_tables));
  lisp_object v = make_nil_vector(n);
  ptrdiff_t i = 0;
  for (lisp_object tail = ctx->dumped_hash_tables; CONSP(tail); tail = XCDR(tail)) ASET(v, i++, XCAR(tail));
  ctx->header.hash_list = dump_object(ctx, v);
}

static void dump_copied_objects(dump_ctx *ctx) {
  ctx->flags.record_starts = false;
  ctx->flags.defer_copied = false;
  for (ptrdiff_t i = 0; i < ctx->copied.n; i++) {
    lisp_object object = ctx->copied.items[i];
    dump_off offset = dump_object(ctx, object);
    if (offset <= 0) continue;
    dump_rerid_reloc_copy_from_dump(ctx, offset, dump_rerid_home(object),
                                    BARE_SYMBOL_P(object) ? sizeof(lisp_symbol) : sizeof(lisp_subr));
  }
  ctx->copied_end = dump_off(ctx->offset);
  ctx->flags.record_starts = true;
}

static dump_off dump_recorded_offset(dump_ctx *ctx, lisp_object object, const char *message) {
  lisp_object state = dump_object_state(ctx, object);
  if (!FIXNUMP(state) || XFIXNUM(state) <= 0) dump_fail(ctx, object, message);
  return dump_off(XFIXNUM(state));
}

static void dump_cold_op(dump_ctx *ctx, const cold_op &op) {
  switch (op.kind) {
    case COLD_OBJECT: dump_object(ctx, op.object); break;
    case COLD_STRING_DATA: {
      const lisp_string *s = XSTRING(op.object);
      intptr_t nbytes = (s->size_byte >= 0 ? s->size_byte : s->size & ~ARRAY_MARK_FLAG) + 1;
      if (nbytes > INT32_MAX) dump_fail(ctx, op.object, "string too large");
      dump_off data = dump_off(ctx->offset);
      dump_write(ctx, s->data, nbytes - 1);
      dump_write_zero(ctx, 1);
      dump_remember_fixup_ptr_raw(
          ctx, dump_recorded_offset(ctx, op.object, "fixup object not dumped") + dump_off(offsetof(lisp_string, data)),
          data);
      break;
    }
    case COLD_CHARSET_MASK: {
      dump_off mask = dump_off(ctx->offset);
      dump_write(ctx, charset_table[op.charset_index].code_space_mask, 256);
      dump_remember_fixup_ptr_raw(ctx, op.record_offset + dump_off(offsetof(charset, code_space_mask)), mask);
      break;
    }
    case COLD_BUFFER_TEXT: {
      buffer *b = XBUFFER(op.object);
      buffer_text *t = &b->own_text;
      intptr_t nbytes = t->z_byte - BEG_BYTE + t->gap_size + 1;
      if (nbytes > INT32_MAX) dump_fail(ctx, op.object, "buffer too large");
      std::memset(t->beg + t->gpt_byte - BEG_BYTE, 0, t->gap_size);  // no stale bytes in the file
      dump_off text = dump_off(ctx->offset);
      dump_write(ctx, t->beg, nbytes);
      dump_remember_fixup_ptr_raw(ctx,
                                  dump_recorded_offset(ctx, op.object, "fixup object not dumped") +
                                      dump_off(offsetof(buffer, own_text) + offsetof(buffer_text, beg)),
                                  text);
      break;
    }
    case COLD_BIGNUM_LIMBS: {
      const mpz_t &z = XBIGNUM(op.object)->value;
      dump_align_output(ctx, 8);
      dump_off limbs = dump_off(ctx->offset);
      size_t n = mpz_size(z);
      for (size_t i = 0; i < n; i++) {
        mp_limb_t limb = mpz_getlimbn(z, mp_size_t(i));
        dump_write(ctx, &limb, sizeof limb);
      }
      intmax_t count = mpz_sgn(z) < 0 ? -intmax_t(n) : intmax_t(n);
      ht_put(ctx->bignum_limbs, op.object, Fcons(make_fixnum(limbs), make_fixnum(count)));
      break;
    }
  }
}

static void dump_cold_data(dump_ctx *ctx) {
  ctx->flags.defer_cold = false;
  for (ptrdiff_t i = 0; i < ctx->cold.n; i++) dump_cold_op(ctx, ctx->cold.items[i]);
}

static void dump_remembered_data_cold(dump_ctx *ctx) {
  for (int i = 0; i < nr_remembered_data; i++) {
    const remembered_data_entry &e = remembered_data[i];
    if (e.sz > 8) {
      dump_off at = dump_off(ctx->offset);
      dump_write(ctx, e.mem, e.sz);
      dump_rerid_reloc_copy_from_dump(ctx, at, e.mem, e.sz);
    } else if (e.sz > 0) {
      dump_rerid_reloc_immediate(ctx, e.mem, e.mem, e.sz);
    } else {
      lisp_object object = remembered_object(e);
      if (NILP(object) && !*static_cast<void **>(e.mem)) {
        static const unsigned char zeros[8] = {};
        dump_rerid_reloc_immediate(ctx, e.mem, zeros, 8);
      } else if (const void *home = dump_rerid_home(object)) {
        dump_rerid_reloc_to_rerid_ptr_raw(ctx, e.mem, home);
      } else {
        dump_rerid_reloc_to_dump_ptr_raw(ctx, e.mem,
                                         dump_recorded_offset(ctx, object, "raw-pointer object not dumped?!"));
      }
    }
  }
}

static void dump_write_word_at(dump_ctx *ctx, dump_off offset, int64_t word) {
  ctx->offset = offset;
  dump_write(ctx, &word, sizeof word);
}

static void dump_apply_patch(dump_ctx *ctx, const dump_patch &p) {
  switch (p.kind) {
    case PATCH_LV:
    case PATCH_PTR_RAW: {
      bool lv = p.kind == PATCH_LV;
      unsigned tag = XTYPE(p.object);
      if (lv && builtin_symbol_p(p.object)) {
        dump_write_word_at(ctx, p.offset, int64_t(XLI(p.object)));
      } else if (const void *home = dump_rerid_home(p.object)) {
        dump_write_word_at(ctx, p.offset, dump_rerid_offset(home));
        dump_reloc_dump(ctx, lv ? DUMP_TO_RERID_LV + tag : DUMP_TO_RERID_PTR_RAW, p.offset);
      } else {
        dump_off target = dump_recorded_offset(ctx, p.object, "fixup object not dumped");
        dump_write_word_at(ctx, p.offset, lv ? target : target + p.target);
        dump_reloc_dump(ctx, lv ? DUMP_TO_DUMP_LV + tag : DUMP_TO_DUMP_PTR_RAW, p.offset);
      }
      break;
    }
    case PATCH_DUMP_OFFSET:
      dump_write_word_at(ctx, p.offset, p.target);
      dump_reloc_dump(ctx, DUMP_TO_DUMP_PTR_RAW, p.offset);
      break;
    case PATCH_BIGNUM: {
      lisp_object limbs = ht_get(ctx->bignum_limbs, p.object, Qnil);
      if (!CONSP(limbs)) dump_fail(ctx, p.object, "bignum not dumped");
      int32_t field[2] = {int32_t(XFIXNUM(XCAR(limbs))), int32_t(XFIXNUM(XCDR(limbs)))};
      ctx->offset = p.offset;
      dump_write(ctx, field, sizeof field);
      break;
    }
  }
}

// Patches and relocations by offset, in queue order at one offset.
template <typename T>
static void dump_sort_by_offset(dump_array<T> *a) {
  std::sort(a->items, a->items + a->n,
            [](const T &x, const T &y) { return x.offset != y.offset ? x.offset < y.offset : x.seq < y.seq; });
}

static void dump_apply_patches(dump_ctx *ctx) {
  dump_sort_by_offset(&ctx->patches);
  for (ptrdiff_t i = 0; i < ctx->patches.n; i++) dump_apply_patch(ctx, ctx->patches.items[i]);
  ctx->offset = ctx->heap_end;
}

static void dump_emit_reloc_table(dump_ctx *ctx, dump_array<dump_reloc_entry> *list, dump_table_locator *locator,
                                  bool count) {
  dump_sort_by_offset(list);
  dump_align_output(ctx, DUMP_ALIGNMENT);
  locator->offset = dump_off(ctx->offset);
  locator->nr_entries = dump_off(list->n);
  for (ptrdiff_t i = 0; i < list->n; i++) {
    const dump_reloc_entry &e = list->items[i];
    if (e.offset < 0 || e.offset % 4 || e.offset >= DUMP_RELOC_OFFSET_LIMIT) error("dump relocation out of range");
    dump_reloc word = make_dump_reloc(e.kind, e.offset);
    dump_write(ctx, &word, sizeof word);
    if (count)
      (e.offset < ctx->header.discardable_start ? ctx->hot_relocation_count : ctx->discardable_relocation_count)++;
  }
}

static void dump_emit_rerid_relocs(dump_ctx *ctx) {
  dump_array<rerid_reloc_entry> *list = &ctx->rerid_relocs;
  std::sort(list->items, list->items + list->n, [](const rerid_reloc_entry &a, const rerid_reloc_entry &b) {
    return a.reloc.target_offset != b.reloc.target_offset ? a.reloc.target_offset < b.reloc.target_offset
                                                          : a.seq < b.seq;
  });
  dump_align_output(ctx, DUMP_ALIGNMENT);
  ctx->header.rerid_relocs.offset = dump_off(ctx->offset);
  ptrdiff_t count = 0;
  rerid_reloc pending{};
  bool have_pending = false;
  for (ptrdiff_t i = 0; i < list->n; i++) {
    rerid_reloc r = list->items[i].reloc;
    // A later relocation of the same cell supersedes an earlier one.
    if (i + 1 < list->n && list->items[i + 1].reloc.target_offset == r.target_offset) continue;
    if (rerid_reloc_type_of(r) == RERID_TO_DUMP_LV) {
      lisp_object object = list->items[i].object;
      lisp_object state = dump_object_state(ctx, object);
      if (!FIXNUMP(state) || XFIXNUM(state) <= 0) {
        lisp_object text = Fprin1_to_string(object, Qnil, Qnil);
        if (!NILP(ctx->referrer_table)) dump_print_referrers(ctx, object, 0, ht_make());
        error("relocation target was not dumped: %s", SSDATA(text));
      }
      r.u.dump_offset = dump_off(XFIXNUM(state));
    }
    if (rerid_reloc_type_of(r) == RERID_COPY_FROM_DUMP) {
      int32_t length = rerid_reloc_length_of(r);
      if (have_pending && rerid_reloc_type_of(pending) == RERID_COPY_FROM_DUMP) {
        int64_t plen = rerid_reloc_length_of(pending);
        if (pending.target_offset + plen == r.target_offset && pending.u.dump_offset + plen == r.u.dump_offset &&
            plen + length < (1 << (RERID_RELOC_LENGTH_BITS - 1))) {
          pending.type_and_length = make_rerid_reloc_word(RERID_COPY_FROM_DUMP, int32_t(plen + length));
          continue;
        }
      }
    }
    if (have_pending) {
      dump_write(ctx, &pending, sizeof pending);
      count++;
    }
    pending = r;
    have_pending = true;
  }
  if (have_pending) {
    dump_write(ctx, &pending, sizeof pending);
    count++;
  }
  ctx->header.rerid_relocs.nr_entries = dump_off(count);
}

static void dump_emit_tables(dump_ctx *ctx) {
  for (int phase = 0; phase < 3; phase++)
    dump_emit_reloc_table(ctx, &ctx->dump_relocs[phase], &ctx->header.dump_relocs[phase], true);
  dump_emit_reloc_table(ctx, &ctx->object_starts, &ctx->header.object_starts, false);
  dump_emit_rerid_relocs(ctx);
}

// Test hook: when non-negative, the file write stops after this many bytes.
static ptrdiff_t injected_write_limit = -1;
void pdumper_inject_short_write(ptrdiff_t nbytes) { injected_write_limit = nbytes; }

static bool dump_write_file(dump_ctx *ctx) {
  ptrdiff_t limit = injected_write_limit;
  injected_write_limit = -1;
  // A page at a time: the page cache keeps what one write brings as one
  // unit, and a start that touches one page of such a unit in the mapping
  // is given all of it.  Small units keep a start's resident set to the
  // pages it uses.
  ptrdiff_t page = ptrdiff_t(sysconf(_SC_PAGESIZE));
  for (ptrdiff_t done = 0; done < ctx->output_size;) {
    ptrdiff_t want = ctx->output_size - done;
    if (want > page) want = page;
    if (limit >= 0 && done + want > limit) {
      want = limit - done;
      if (want <= 0) {
        errno = ENOSPC;
        return false;
      }
    }
    ssize_t n = write(ctx->fd, ctx->output + done, size_t(want));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += n;
  }
  // Stamp the dump complete only once every byte is in the file.
  char stamp = dump_magic[0];
  return pwrite(ctx->fd, &stamp, 1, 0) == 1;
}

static void dump_unwind_cleanup(void *data) {
  auto *ctx = static_cast<dump_ctx *>(data);
  if (ctx->fd >= 0) {
    if (!ctx->complete) (void)ftruncate(ctx->fd, 0);  // a cut-short dump leaves an empty file
    close(ctx->fd);
    ctx->fd = -1;
  }
  if (ctx->variables_saved) {
    Vpurify_flag = ctx->saved_purify_flag;
    Vpost_gc_hook = ctx->saved_post_gc_hook;
    set_default_internal(Qprocess_environment, ctx->saved_process_environment, SET_INTERNAL_SET, nullptr);
  }
  xfree(ctx->output);
  ctx->output = nullptr;
  ctx->copied.release();
  ctx->hash_tables.release();
  ctx->cold.release();
  ctx->patches.release();
  for (auto &list : ctx->dump_relocs) list.release();
  ctx->object_starts.release();
  ctx->rerid_relocs.release();
}

DEFUN("dump-rerid-portable", Fdump_rerid_portable, Sdump_rerid_portable, 1, 2, 0,
      "Write the present state of the editor into the dump file FILENAME.\n"
      "TRACK-REFERRERS non-nil keeps extra records that help find how an object\n"
      "of a type that cannot be dumped was reached.")
(lisp_object filename, lisp_object track_referrers) {
  if (!noninteractive)
    error(
        "Dumping Rerid currently works only in batch mode.  "
        "If you'd like it to work interactively, please consider contributing a patch to Rerid.");
  if (current_thread != &main_thread) error("This function can be called only in the main thread");
  if (all_threads != &main_thread || main_thread.next)
    error("No other Lisp threads can be running when this function is called");

  check_pure_size();
  // Finalizers may make more garbage: collect until none runs.
  for (intmax_t before = -1; before != number_finalizers_run;) {
    before = number_finalizers_run;
    garbage_collect();
  }

  ptrdiff_t count = specpdl_depth();
  specbind(Qcommand_line_processed, Qnil);
  // What a start from the dump defines comes from no file, whatever load made the dump.
  specbind(Qcurrent_load_list, Qnil);
  CHECK_STRING(filename);
  filename = Fexpand_file_name(filename, Qnil);

  dump_ctx ctx_buf{};
  dump_ctx *ctx = &ctx_buf;
  ctx->fd = -1;
  ctx->file_name = filename;
  ctx->flags = {true, true, false, true, true, true};
  ctx->object_states = ht_make();
  ctx->reference_weights = ht_make();
  ctx->queue_order = ht_make();
  ctx->referrer_table = NILP(track_referrers) ? Qnil : ht_make();
  ctx->root_cells = ht_make();
  ctx->symbol_records = ht_make();
  ctx->bignum_limbs = ht_make();
  ctx->current_referrer = ctx->zero_weight = ctx->one_weight_normal = ctx->one_weight_strong = Qnil;
  ctx->multi_weight = ctx->dumped_hash_tables = Qnil;
  ctx->next_seq = 1;
  record_unwind_protect_ptr(dump_unwind_cleanup, ctx);
  inhibit_garbage_collection();
  // No signal-driven timer may change the heap while it is copied.
  block_input();
  record_unwind_protect_void(unblock_input);

  ctx->saved_purify_flag = Vpurify_flag;
  ctx->saved_post_gc_hook = Vpost_gc_hook;
  ctx->saved_process_environment = default_value(Qprocess_environment);
  ctx->variables_saved = true;
  Vpurify_flag = Qnil;
  Vpost_gc_hook = Qnil;
  set_default_internal(Qprocess_environment, Qnil, SET_INTERNAL_SET, nullptr);

  // Truncating the file this process is mapped from would take the pages of
  // its own image away; a new file in its place leaves the mapping intact.
  if (pdumper_loaded_file_p(SSDATA(filename))) unlink(SSDATA(filename));
  ctx->fd = open(SSDATA(filename), O_RDWR | O_TRUNC | O_CREAT | O_CLOEXEC, 0666);
  if (ctx->fd < 0) report_file_error("Opening dump output", filename);

  std::memcpy(ctx->header.magic, dump_magic, sizeof dump_magic);
  ctx->header.magic[0] = DUMP_MAGIC_FAILED;
  copy_fingerprint(ctx->header.fingerprint);
  dump_fingerprint(stderr, "Dumping fingerprint", fingerprint);
  ctx->output_capacity = 8 * 1024 * 1024;
  ctx->output = static_cast<unsigned char *>(xzalloc(ctx->output_capacity));
  dump_write(ctx, &ctx->header, sizeof ctx->header);

  visit_static_gc_roots(dump_visit_root, ctx);
  dump_charset_table(ctx);
  dump_finalizer_list_heads(ctx);
  dump_remembered_pointers_hot(ctx);
  ctx->current_referrer = Qnil;
  dump_registration_tables(ctx);

  dump_drain_normal_queue(ctx);
  do dump_symbol_records(ctx);
  while (dump_deferred_hash_tables(ctx));
  ctx->flags.defer_hash = false;
  dump_hash_list(ctx);
  eassert(dump_queue_empty_p(ctx));

  ctx->header.discardable_start = dump_off(ctx->offset);
  dump_copied_objects(ctx);
  dump_align_output(ctx, DUMP_COLD_ALIGNMENT);
  ctx->header.cold_start = dump_off(ctx->offset);
  dump_cold_data(ctx);
  dump_remembered_data_cold(ctx);
  ctx->heap_end = dump_off(ctx->offset);
  dump_apply_patches(ctx);
  dump_emit_tables(ctx);

  std::memcpy(ctx->output, &ctx->header, sizeof ctx->header);
  if (!pdumper_prelink_image(ctx->output, size_t(ctx->output_size))) error("dump relocation out of range");
  if (!dump_write_file(ctx)) report_file_error("Could not write to dump file", filename);
  ctx->complete = true;

  std::fprintf(stderr,
               "Dump complete\nByte counts: header=%d hot=%d discardable=%d cold=%d\nReloc counts: hot=%d "
               "discardable=%d\n",
               int(sizeof(dump_header)), int(ctx->header.discardable_start - sizeof(dump_header)),
               int(ctx->copied_end - ctx->header.discardable_start), int(ctx->output_size - ctx->header.cold_start),
               int(ctx->hot_relocation_count), int(ctx->discardable_relocation_count));
  return unbind_to(count, Qnil);
}

// Both sort predicates compare the way the writer orders its lists.
DEFUN("dump-rerid-portable--sort-predicate", Fdump_rerid_portable__sort_predicate, Sdump_rerid_portable__sort_predicate,
      2, 2, 0, "Return t when the offset (second element) of list A is below that of B.")
(lisp_object a, lisp_object b) {
  lisp_object oa = CAR_SAFE(CDR_SAFE(a)), ob = CAR_SAFE(CDR_SAFE(b));
  CHECK_FIXNUM(oa);
  CHECK_FIXNUM(ob);
  return XFIXNUM(oa) < XFIXNUM(ob) ? Qt : Qnil;
}

DEFUN("dump-rerid-portable--sort-predicate-copied", Fdump_rerid_portable__sort_predicate_copied,
      Sdump_rerid_portable__sort_predicate_copied, 2, 2, 0,
      "Return t when object A lies below object B in the executable.")
(lisp_object a, lisp_object b) {
  a = strip_symbol(a);
  b = strip_symbol(b);
  if (!dump_rerid_home(a)) wrong_type_argument(Qsymbolp, a);
  if (!dump_rerid_home(b)) wrong_type_argument(Qsymbolp, b);
  return dump_copied_before(a, b) ? Qt : Qnil;
}

// ===========================================================================
// Lisp interface.

void syms_of_pdumper() {
  DEFSYM(Qcommand_line_processed, "command-line-processed");
  DEFSYM(Qprocess_environment, "process-environment");
  DEFSYM(Qdumped_with_pdumper, "dumped-with-pdumper");
  DEFSYM(Qload_time, "load-time");
  DEFSYM(Qdump_file_name, "dump-file-name");
  DEFVAR_LISP("pdumper-fingerprint", Vpdumper_fingerprint,
              "A string that identifies this build of the editor; a dump file fits only\n"
              "the build whose fingerprint it carries.");
  char hex[65];
  fingerprint_hex(hex);
  Vpdumper_fingerprint = make_unibyte_string(hex, 64);
}
