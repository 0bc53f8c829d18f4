// The dump loader: every way a file is refused (and that a refusal leaves the
// process as it was), and, in a child process, the load of a small crafted
// dump: relocation, the collector's queries and pdumper-stats.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alloc.h"
#include "child_process.h"
#include "lisp_world.h"
#include "lread.h"
#include "pdumper.h"
#include "rerid.h"

namespace {

// Written by the crafted dump's executable relocations, one cell after the
// other: two remembered variables and one a symbol of the dump forwards to.
struct {
  uint64_t immediate;
  char copy[16];
  lisp_object lisp_value;
} reloc_cells;
uint64_t &reloc_immediate = reloc_cells.immediate;
char (&reloc_copy)[16] = reloc_cells.copy;
lisp_object &reloc_lisp_value = reloc_cells.lisp_value;
constexpr char COPIED[16] = "copied, twice!!";

constexpr dump_off CONS_A = 104, CONS_B = 120, CONS_C = 136, CONS_D = 152, CONS_E = 168;
constexpr dump_off HASH_LIST = 184, SYMBOL = 192, NAME = 240, FWD = 272, DISCARDABLE = 288;
constexpr dump_off COLD = 2 * DUMP_COLD_ALIGNMENT;
constexpr dump_off FLOAT_AT = COLD;
constexpr uint64_t IMMEDIATE = 0x0123456789abcdefULL;

// A dump image built field by field.
struct image {
  std::vector<unsigned char> bytes;
  dump_header &header() { return *reinterpret_cast<dump_header *>(bytes.data()); }
  template <typename T>
  void put(dump_off at, const T &value) {
    if (bytes.size() < size_t(at) + sizeof value) bytes.resize(size_t(at) + sizeof value);
    std::memcpy(&bytes[size_t(at)], &value, sizeof value);
  }
  template <typename T>
  T &entry(const dump_table_locator &t, int i) {
    return reinterpret_cast<T *>(&bytes[size_t(t.offset)])[i];
  }
  dump_reloc &reloc(int i) { return entry<dump_reloc>(header().dump_relocs[0], i); }
  dump_reloc &start(int i) { return entry<dump_reloc>(header().object_starts, i); }
  rerid_reloc &exe(int i) { return entry<rerid_reloc>(header().rerid_relocs, i); }
  // Put the executable relocations back in target order.
  void sort_exe() {
    rerid_reloc *first = &exe(0);
    std::sort(first, first + header().rerid_relocs.nr_entries,
              [](const rerid_reloc &a, const rerid_reloc &b) { return a.target_offset < b.target_offset; });
  }
  // Append the table of ENTRIES at the next 8-byte boundary.
  template <typename T>
  dump_table_locator table(const std::vector<T> &entries) {
    dump_off at = dump_off((bytes.size() + 7) / 8 * 8);
    bytes.resize(size_t(at));
    for (size_t i = 0; i < entries.size(); i++) put(at + dump_off(i * sizeof(T)), entries[i]);
    return {at, dump_off(entries.size())};
  }
};

rerid_reloc rerid_reloc_of(unsigned type, int32_t length, void *target) {
  rerid_reloc r{};
  r.type_and_length = make_rerid_reloc_word(type, length);
  r.target_offset = rerid_offset(target);
  return r;
}

// Five hot conses (A's cdr is B; C, D and E are referenced by nothing in
// the dump), an empty vector as the list of hash tables, an uninterned
// symbol made at run time, forwarded to a native variable, and its empty
// name, a cold float and the name's NUL, bytes for the executable (as a
// large remembered variable's) after the float, an empty discardable
// section, and relocations: the first three executable ones write the
// cells, those after them register the remembered variables.  The
// executable relocations are sorted by target when the image is written
// (sort_exe).
image valid_image(const std::vector<dump_reloc> &extra_relocs = {}) {
  image im;
  im.bytes.assign(size_t(FLOAT_AT), 0);
  dump_header &h = im.header();
  std::memcpy(h.magic, dump_magic, sizeof h.magic);
  for (int i = 0; i < 32; i++) h.fingerprint[i] = fingerprint[i];
  im.put(CONS_A, make_fixnum(1));
  im.put(CONS_A + 8, uint64_t(CONS_B));  // a dump offset until relocated
  im.put(CONS_B, make_fixnum(2));
  im.put(CONS_B + 8, Qnil);
  for (dump_off at : {CONS_C, CONS_D, CONS_E}) {
    im.put(at, make_fixnum(at));
    im.put(at + 8, Qnil);
  }
  im.put(HASH_LIST, vectorlike_header{0});
  lisp_symbol sym{};
  sym.name = XIL(uintptr_t(NAME));  // a dump offset until relocated
  set_sym_redirect(&sym, SYMBOL_FORWARDED);
  sym.val.fwd = reinterpret_cast<const lisp_fwd *>(uintptr_t(FWD));
  sym.function = sym.plist = Qnil;
  im.put(SYMBOL, sym);
  lisp_fwd fwd{};
  fwd.kind = FWD_OBJ;
  fwd.u.objvar = reinterpret_cast<lisp_object *>(intptr_t(rerid_offset(&reloc_lisp_value)));
  im.put(FWD, fwd);
  im.put(NAME, lisp_string{0, STRING_UNIBYTE, nullptr, reinterpret_cast<unsigned char *>(FLOAT_AT + 8)});
  im.put(FLOAT_AT, 2.5);
  im.put(FLOAT_AT + 8, uint64_t(0));
  im.put(FLOAT_AT + 16, COPIED);

  std::vector<dump_reloc> phase0 = {
      make_dump_reloc(unsigned(DUMP_TO_DUMP_LV) + Lisp_Cons, CONS_A + 8),
      make_dump_reloc(unsigned(DUMP_TO_DUMP_LV) + Lisp_String, SYMBOL + dump_off(offsetof(lisp_symbol, name))),
      make_dump_reloc(DUMP_TO_DUMP_PTR_RAW, SYMBOL + dump_off(offsetof(lisp_symbol, val))),
      make_dump_reloc(DUMP_TO_DUMP_PTR_RAW, NAME + dump_off(offsetof(lisp_string, data))),
      make_dump_reloc(DUMP_TO_RERID_PTR_RAW, FWD + dump_off(offsetof(lisp_fwd, u)))};
  phase0.insert(phase0.end(), extra_relocs.begin(), extra_relocs.end());
  std::sort(phase0.begin(), phase0.end(),
            [](dump_reloc a, dump_reloc b) { return dump_reloc_offset_of(a) < dump_reloc_offset_of(b); });
  std::vector<dump_reloc> none;
  std::vector<dump_reloc> starts = {make_dump_reloc(Lisp_Cons, CONS_A),   make_dump_reloc(Lisp_Cons, CONS_B),
                                    make_dump_reloc(Lisp_Cons, CONS_C),   make_dump_reloc(Lisp_Cons, CONS_D),
                                    make_dump_reloc(Lisp_Cons, CONS_E),   make_dump_reloc(Lisp_Vectorlike, HASH_LIST),
                                    make_dump_reloc(Lisp_Symbol, SYMBOL), make_dump_reloc(Lisp_String, NAME),
                                    make_dump_reloc(Lisp_Float, FLOAT_AT)};
  rerid_reloc immediate = rerid_reloc_of(RERID_IMMEDIATE, 8, &reloc_immediate);
  std::memcpy(immediate.u.immediate, &IMMEDIATE, 8);
  rerid_reloc copy = rerid_reloc_of(RERID_COPY_FROM_DUMP, sizeof reloc_copy, reloc_copy);
  copy.u.dump_offset = FLOAT_AT + 16;
  rerid_reloc lv = rerid_reloc_of(RERID_TO_DUMP_LV, Lisp_Cons, &reloc_lisp_value);
  lv.u.dump_offset = CONS_B;
  std::vector<rerid_reloc> exe = {immediate, copy, lv};
  auto int_reloc = [](int *target, int value) {
    rerid_reloc r = rerid_reloc_of(RERID_IMMEDIATE, sizeof value, target);
    std::memcpy(r.u.immediate, &value, sizeof value);
    return r;
  };
  void *remembered[] = {&reloc_immediate, reloc_copy};
  int sizes[] = {sizeof reloc_immediate, sizeof reloc_copy};
  for (int i = 0; i < 2; i++) {
    rerid_reloc mem = rerid_reloc_of(RERID_TO_RERID_PTR_RAW, 0, &remembered_data[i].mem);
    mem.u.rerid_offset = rerid_offset(remembered[i]);
    exe.push_back(mem);
    exe.push_back(int_reloc(&remembered_data[i].sz, sizes[i]));
  }
  exe.push_back(int_reloc(&nr_remembered_data, 2));

  dump_table_locator t0 = im.table(phase0), t1 = im.table(none), t2 = im.table(none);
  dump_table_locator ts = im.table(starts), te = im.table(exe);
  dump_header &hh = im.header();  // the vector may have moved
  hh.dump_relocs[0] = t0;
  hh.dump_relocs[1] = t1;
  hh.dump_relocs[2] = t2;
  hh.object_starts = ts;
  hh.rerid_relocs = te;
  hh.discardable_start = DISCARDABLE;
  hh.cold_start = COLD;
  hh.hash_list = HASH_LIST;
  return im;
}

std::string hex_of(const unsigned char *fp) {
  std::string s;
  char buf[3];
  for (int i = 0; i < 32; i++) {
    std::snprintf(buf, sizeof buf, "%02x", fp[i]);
    s += buf;
  }
  return s;
}

class PdumperLoad : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/pdumper-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Damaged contents are refused by the whole-file check, which a start
    // runs only when asked.
    setenv("RERID_CHECK_DUMP", "1", 1);
  }
  void TearDown() override {
    unsetenv("RERID_CHECK_DUMP");
    ASSERT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
  }
  std::string write(const std::string &name, const std::vector<unsigned char> &bytes) {
    std::string path = dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  // Load PATH, which must fail with EXPECTED and leave the process untouched.
  void expect_refused(const std::string &path, int expected, const char *what) {
    unsigned char flags = gflags;
    EXPECT_EQ(pdumper_load(path.c_str(), "rerid"), expected) << what;
    EXPECT_EQ(dump_public.start, 0u) << what;
    EXPECT_EQ(dump_public.end, 0u) << what;
    EXPECT_EQ(gflags, flags) << what;
    EXPECT_FALSE(gflags & GFLAGS_LOADED_FROM_DUMP) << what;
  }
};

}  // namespace

TEST(DumpErrorToString, Texts) {
  struct {
    int code;
    std::string text;
  } cases[] = {
      {0, "success"},
      {1, "not loaded"},
      {2, "could not open file"},
      {3, "not a dump file"},
      {4, "dump file is result of failed dump attempt"},
      {5, "out of memory"},
      {6, "not built for this Rerid executable"},
      {7, "generic error"},
      {7 + EACCES, std::strerror(EACCES)},
      {7 + ELOOP, std::strerror(ELOOP)},
  };
  for (auto &c : cases) EXPECT_EQ(dump_error_to_string(c.code), c.text) << c.code;
}

TEST_F(PdumperLoad, FilesThatCannotBeOpened) {
  write("plain", {1, 2, 3});
  expect_refused(dir + "/missing.pdmp", PDUMPER_LOAD_FILE_NOT_FOUND, "missing");
  expect_refused(dir + "/plain/x.pdmp", PDUMPER_LOAD_FILE_NOT_FOUND, "through a non-directory");
  ASSERT_EQ(symlink("loop", (dir + "/loop").c_str()), 0);
  expect_refused(dir + "/loop", PDUMPER_LOAD_ERROR + ELOOP, "symbolic-link loop");
  if (geteuid() != 0) {  // permissions do not stop root
    std::string path = write("unreadable", valid_image().bytes);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    expect_refused(path, PDUMPER_LOAD_ERROR + EACCES, "unreadable");
  }
}

TEST_F(PdumperLoad, FilesThatAreNoDump) {
  std::vector<unsigned char> valid = valid_image().bytes;
  expect_refused(write("short", std::vector<unsigned char>(valid.begin(), valid.begin() + 99)),
                 PDUMPER_LOAD_BAD_FILE_TYPE, "99 bytes");
  std::vector<unsigned char> unfinished = valid;
  unfinished[0] = '!';
  expect_refused(write("unfinished", unfinished), PDUMPER_LOAD_FAILED_DUMP, "unfinished dump");
  std::vector<unsigned char> other = unfinished;
  other[5] = 'X';
  expect_refused(write("other", other), PDUMPER_LOAD_BAD_FILE_TYPE, "! and another magic");
  std::vector<unsigned char> text(200, 'a');
  expect_refused(write("text", text), PDUMPER_LOAD_BAD_FILE_TYPE, "text");
}

TEST_F(PdumperLoad, AnotherBuildsDump) {
  image im = valid_image();
  im.header().fingerprint[7] ^= 1;
  unsigned char found[32], desired[32];
  std::memcpy(found, im.header().fingerprint, 32);
  for (int i = 0; i < 32; i++) desired[i] = fingerprint[i];
  std::string path = write("other-build", im.bytes);
  testing::internal::CaptureStderr();
  expect_refused(path, PDUMPER_LOAD_VERSION_MISMATCH, "fingerprint");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "desired fingerprint: " + hex_of(desired) + "\nfound fingerprint: " + hex_of(found) + "\n");
}

TEST_F(PdumperLoad, DamagedLocators) {
  const size_t size = valid_image().bytes.size();
  const dump_off end = dump_off(size);
  struct {
    const char *what;
    std::function<void(dump_header &)> damage;
  } cases[] = {
      {"discardable start inside the header", [](dump_header &h) { h.discardable_start = 99; }},
      {"negative discardable start", [](dump_header &h) { h.discardable_start = -8; }},
      {"discardable start after the cold start", [](dump_header &h) { h.discardable_start = h.cold_start + 8; }},
      {"cold start beyond the file", [](dump_header &h) { h.cold_start = 3 * DUMP_COLD_ALIGNMENT; }},
      {"cold start not aligned", [](dump_header &h) { h.cold_start -= 8; }},
      {"relocations in the hot section", [](dump_header &h) { h.dump_relocs[0].offset = CONS_A; }},
      {"relocation table past the end", [end](dump_header &h) { h.dump_relocs[1] = {end - 8, 3}; }},
      {"relocation table unaligned", [](dump_header &h) { h.dump_relocs[0].offset += 4; }},
      {"negative entry count", [](dump_header &h) { h.dump_relocs[2].nr_entries = -1; }},
      {"huge entry count", [](dump_header &h) { h.object_starts.nr_entries = INT32_MAX; }},
      {"object starts past the end", [](dump_header &h) { h.object_starts.nr_entries += 100; }},
      {"executable relocations one entry too many", [](dump_header &h) { h.rerid_relocs.nr_entries++; }},
      {"executable relocations before the file", [](dump_header &h) { h.rerid_relocs.offset = -16; }},
      {"hash list inside the header", [](dump_header &h) { h.hash_list = 8; }},
      {"hash list unaligned", [](dump_header &h) { h.hash_list = CONS_A + 4; }},
      {"hash list in the cold section", [](dump_header &h) { h.hash_list = FLOAT_AT; }},
      {"hash list at the discardable start", [](dump_header &h) { h.hash_list = h.discardable_start; }},
  };
  // The header is checked at every start, the whole file or not.
  for (bool whole : {true, false}) {
    if (!whole) unsetenv("RERID_CHECK_DUMP");
    for (auto &c : cases) {
      image im = valid_image();
      ASSERT_EQ(im.bytes.size(), size);
      c.damage(im.header());
      expect_refused(write("damaged", im.bytes), PDUMPER_LOAD_BAD_FILE_TYPE, c.what);
    }
  }
}

// An executable relocation restoring the count of dump hooks as N.
static rerid_reloc hook_count(int32_t n) {
  rerid_reloc r = rerid_reloc_of(RERID_IMMEDIATE, sizeof n, &nr_dump_hooks);
  std::memcpy(r.u.immediate, &n, sizeof n);
  return r;
}

// The first two executable relocations of IM made to register ROOT as the
// collector's only static root.
static void register_one_root(image &im, void *root) {
  im.exe(0) = rerid_reloc_of(RERID_TO_RERID_PTR_RAW, 0, &staticvec[0]);
  im.exe(0).u.rerid_offset = rerid_offset(root);
  im.exe(1) = rerid_reloc_of(RERID_IMMEDIATE, 4, &staticidx);
  int32_t one = 1;
  std::memcpy(im.exe(1).u.immediate, &one, sizeof one);
}

// Damage inside the tables and the objects they describe, each refused
// before anything is relocated.
TEST_F(PdumperLoad, DamagedContents) {
  const dump_off size = dump_off(valid_image().bytes.size());
  void *code = reinterpret_cast<void *>(&dump_error_to_string);
  auto lv = [](unsigned tag) { return unsigned(DUMP_TO_DUMP_LV) + tag; };
  struct {
    const char *what;
    std::function<void(image &)> damage;
  } cases[] = {
      {"relocation inside the header", [&](image &im) { im.reloc(0) = make_dump_reloc(lv(Lisp_Cons), 8); }},
      {"relocation in the cold section", [](image &im) { im.reloc(2) = make_dump_reloc(DUMP_TO_DUMP_PTR_RAW, COLD); }},
      {"reserved relocation kind", [](image &im) { im.reloc(0) = make_dump_reloc(2, CONS_A + 8); }},
      {"unknown relocation kind", [](image &im) { im.reloc(0) = make_dump_reloc(21, CONS_A + 8); }},
      {"relocations out of order", [](image &im) { std::swap(im.reloc(0), im.reloc(1)); }},
      {"a word relocated twice", [](image &im) { im.reloc(1) = im.reloc(0); }},
      {"a word relocated half over another",
       [&](image &im) { im.reloc(0) = make_dump_reloc(lv(Lisp_Cons), CONS_A + 4); }},
      {"reference into the middle of an object", [](image &im) { im.put(CONS_A + 8, uint64_t(CONS_B + 8)); }},
      {"reference to an object of another kind", [](image &im) { im.put(CONS_A + 8, uint64_t(SYMBOL)); }},
      {"reference beyond the file", [](image &im) { im.put(CONS_A + 8, uint64_t(1) << 40); }},
      {"native pointer beyond the file",
       [size](image &im) { im.put(NAME + dump_off(offsetof(lisp_string, data)), uint64_t(size) + 8); }},
      {"object starts out of order", [](image &im) { std::swap(im.start(0), im.start(1)); }},
      {"object start of no Lisp type", [](image &im) { im.start(0) = make_dump_reloc(1, CONS_A); }},
      {"object start not aligned", [](image &im) { im.start(0) = make_dump_reloc(Lisp_Cons, CONS_A + 4); }},
      {"cons in the cold section", [](image &im) { im.start(8) = make_dump_reloc(Lisp_Cons, FLOAT_AT); }},
      {"symbol running into the next object",
       [](image &im) { im.start(6) = make_dump_reloc(Lisp_Symbol, SYMBOL + 8); }},
      {"a pointer stored unrelocated", [](image &im) { im.put(CONS_B + 8, XIL(uintptr_t(CONS_C) | Lisp_Cons)); }},
      {"a symbol beyond the built-in ones", [](image &im) { im.put(CONS_B + 8, XIL(sizeof lispsym)); }},
      {"a symbol word inside a built-in symbol", [](image &im) { im.put(CONS_B, XIL(8)); }},
      {"symbol named by a cons",
       [&](image &im) {
         im.put(SYMBOL + 8, uint64_t(CONS_C));
         im.reloc(1) = make_dump_reloc(lv(Lisp_Cons), SYMBOL + 8);
       }},
      {"string longer than the file", [](image &im) { im.put(NAME, intptr_t(1) << 20); }},
      {"multibyte string of fewer bytes than characters",
       [](image &im) {
         im.put(NAME, lisp_string{2, 1, nullptr, reinterpret_cast<unsigned char *>(FLOAT_AT + 8)});
       }},
      {"vector running into the next object", [](image &im) { im.put(HASH_LIST, vectorlike_header{4}); }},
      {"hash list naming no hash table", [](image &im) { im.put(HASH_LIST, vectorlike_header{1}); }},
      {"phase-0 table a relocation short", [](image &im) { im.header().dump_relocs[0].nr_entries--; }},
      {"executable relocations an entry short", [](image &im) { im.header().rerid_relocs.nr_entries--; }},
      {"executable relocation of kind 6", [](image &im) { im.exe(0).type_and_length = make_rerid_reloc_word(6, 8); }},
      {"immediate of nine bytes",
       [](image &im) { im.exe(0).type_and_length = make_rerid_reloc_word(RERID_IMMEDIATE, 9); }},
      {"write into the executable's code", [code](image &im) { im.exe(0).target_offset = rerid_offset(code); }},
      {"write over the loader's own state", [](image &im) { im.exe(0).target_offset = rerid_offset(&dump_public); }},
      {"copy from beyond the file", [size](image &im) { im.exe(1).u.dump_offset = size - 4; }},
      {"copy from the hot section", [](image &im) { im.exe(1).u.dump_offset = CONS_A; }},
      {"copy from the discardable section over no symbol or primitive",
       [](image &im) { im.exe(1).u.dump_offset = DUMP_COLD_ALIGNMENT; }},
      {"Lisp value of an object of another kind",
       [](image &im) { im.exe(2).type_and_length = make_rerid_reloc_word(RERID_TO_DUMP_LV, Lisp_String); }},
      {"hook count beyond its table", [](image &im) { im.exe(0) = hook_count(DUMP_HOOKS_MAX + 1); }},
      {"hook counted but not restored", [](image &im) { im.exe(0) = hook_count(1); }},
      {"pointer stored into a root with no relocation",
       [](image &im) {
         register_one_root(im, &reloc_lisp_value);
         im.exe(2) = rerid_reloc_of(RERID_IMMEDIATE, 8, &reloc_lisp_value);
         lisp_object pointer = XIL(uintptr_t(CONS_C) | Lisp_Cons);
         std::memcpy(im.exe(2).u.immediate, &pointer, sizeof pointer);
       }},
      {"root that no relocation writes", [](image &im) { register_one_root(im, &reloc_immediate); }},
      {"hook restored but not counted",
       [code](image &im) {
         im.exe(0) = rerid_reloc_of(RERID_TO_RERID_PTR_RAW, 0, &dump_hooks[0]);
         im.exe(0).u.rerid_offset = rerid_offset(code);
       }},
      {"hook that is no function's start",
       [code](image &im) {
         im.exe(0) = rerid_reloc_of(RERID_TO_RERID_PTR_RAW, 0, &dump_hooks[0]);
         im.exe(0).u.rerid_offset = rerid_offset(static_cast<char *>(code) + 1);
         im.exe(1) = hook_count(1);
       }},
      {"executable relocations out of target order", [](image &im) { std::swap(im.exe(0), im.exe(2)); }},
      {"two executable relocations of one cell",
       [](image &im) { im.exe(1).target_offset = rerid_offset(&reloc_immediate) + 4; }},
      // Each write fills exactly one variable whose bounds the loader knows.
      {"a copy moved across two variables", [](image &im) { im.exe(1).target_offset += 8; }},
      {"a copy longer than its variable",
       [](image &im) { im.exe(1).type_and_length = make_rerid_reloc_word(RERID_COPY_FROM_DUMP, 24); }},
      {"an immediate half into its variable",
       [](image &im) {
         im.exe(0).type_and_length = make_rerid_reloc_word(RERID_IMMEDIATE, 4);
         im.exe(0).target_offset += 4;
       }},
      {"a remembered variable narrower than its immediate",
       [](image &im) { std::memcpy(im.exe(4).u.immediate, "\4\0\0\0", 4); }},
      {"a remembered variable moved off its copy", [](image &im) { im.exe(5).u.rerid_offset += 8; }},
      {"a Lisp value into no root or forwarded variable", [](image &im) { im.exe(2).target_offset -= 8; }},
      {"a forwarding record naming another variable",
       [](image &im) { im.put(FWD + dump_off(offsetof(lisp_fwd, u)), int64_t(rerid_offset(&reloc_immediate))); }},
      {"a forwarded variable no relocation restores", [](image &im) { im.exe(2) = hook_count(0); }},
  };
  for (auto &c : cases) {
    image im = valid_image();
    c.damage(im);
    // Each case fails its own check, not the order (but the cases of the order).
    std::string what = c.what;
    if (what != "executable relocations out of target order" && what != "two executable relocations of one cell")
      im.sort_exe();
    reloc_immediate = 0;
    expect_refused(write("damaged", im.bytes), PDUMPER_LOAD_BAD_FILE_TYPE, c.what);
    EXPECT_EQ(reloc_immediate, 0u) << c.what << ": an executable relocation was applied";
  }
}

// A relocation lies in a field of its record that may hold a relocated
// word: one moved by damage onto a count, a header or a record's flags, or
// across the start of the next object, whose word would make a valid
// address, is refused all the same.
TEST_F(PdumperLoad, RelocationsOutsideTheirRecordsFields) {
  struct {
    const char *what;
    dump_off at;
  } cases[] = {
      {"onto a string's character count", NAME},
      {"onto a string's byte count", NAME + dump_off(offsetof(lisp_string, size_byte))},
      {"onto the header of the hash-table list", HASH_LIST},
      {"onto a symbol's flags", SYMBOL},
      {"across the start of a cons", CONS_B - 4},
  };
  for (auto &c : cases) {
    image im = valid_image({make_dump_reloc(DUMP_TO_DUMP_PTR_RAW, c.at)});
    im.sort_exe();
    expect_refused(write("damaged", im.bytes), PDUMPER_LOAD_BAD_FILE_TYPE, c.what);
  }
}

// Checks in the child end it with a status naming the line that failed.
#define CHILD_CHECK(cond)                                                \
  do {                                                                   \
    if (!(cond)) {                                                       \
      std::fprintf(stderr, "line %d: failed: %s\n", __LINE__, #cond);    \
      _exit(1);                                                          \
    }                                                                    \
  } while (0)

static void *dump_at(dump_off offset) { return reinterpret_cast<void *>(dump_public.start + uintptr_t(offset)); }

// The hooks the child registers, in the order they ran.
static std::string hooks_run;

// How the crafted dump is loaded: written with its words holding offsets or
// their values at the preferred base, with that address free or taken, and
// with or without the whole-file check.
struct load_road {
  const char *what;
  bool prelinked, base_taken, whole_check;
};

static void load_and_check(const std::string &dir, const load_road &road) {
  // A real start gets its hook tables from the dump; this one brings none,
  // so the world's own hooks (which rebuild what this process already has)
  // are left out and two of the test's own stand in.
  nr_dump_hooks = nr_dump_late_hooks = 0;
  pdumper_do_now_and_after_late_load([] { hooks_run += "late "; });
  pdumper_do_now_and_after_load([] {
    // While the hooks run, the dump's list of hash tables is the one to thaw.
    bool dumped_list = *pdumper_hashes == make_lisp_ptr(dump_at(HASH_LIST), Lisp_Vectorlike);
    hooks_run += dumped_list ? "early " : "early-without-the-list ";
  });
  hooks_run.clear();
  image im = valid_image();
  im.sort_exe();
  size_t size = im.bytes.size();
  if (road.prelinked) CHILD_CHECK(pdumper_prelink_image(im.bytes.data(), size));
  if (road.base_taken)
    CHILD_CHECK(mmap(reinterpret_cast<void *>(DUMP_PREFERRED_BASE), 4096, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) == reinterpret_cast<void *>(DUMP_PREFERRED_BASE));
  if (!road.whole_check) unsetenv("RERID_CHECK_DUMP");
  CHILD_CHECK(chdir(dir.c_str()) == 0);
  FILE *f = std::fopen("dump.pdmp", "wb");
  std::fwrite(im.bytes.data(), 1, size, f);
  std::fclose(f);
  CHILD_CHECK(pdumper_load("dump.pdmp", "rerid") == PDUMPER_LOAD_SUCCESS);
  CHILD_CHECK(dump_public.start != 0 && dump_public.end - dump_public.start == size);
  CHILD_CHECK((dump_public.start == DUMP_PREFERRED_BASE) == (road.prelinked && !road.base_taken));
  CHILD_CHECK(gflags & GFLAGS_LOADED_FROM_DUMP);
  CHILD_CHECK(hooks_run == "early late ");

  // Relocations: a Lisp slot inside the dump and three executable targets.
  lisp_object a = make_lisp_ptr(dump_at(CONS_A), Lisp_Cons);
  CHILD_CHECK(XCDR(a) == make_lisp_ptr(dump_at(CONS_B), Lisp_Cons));
  CHILD_CHECK(XFIXNUM(XCAR(XCDR(a))) == 2);
  CHILD_CHECK(reloc_immediate == IMMEDIATE);
  CHILD_CHECK(std::memcmp(reloc_copy, COPIED, sizeof COPIED) == 0);
  CHILD_CHECK(reloc_lisp_value == XCDR(a));

  // Object types before any collection: every hot object start counts.
  CHILD_CHECK(pdumper_find_object_type(dump_at(CONS_A)) == Lisp_Cons);
  CHILD_CHECK(pdumper_find_object_type(dump_at(CONS_A + 4)) == -1);
  CHILD_CHECK(pdumper_find_object_type(dump_at(CONS_A + 8)) == -1);
  CHILD_CHECK(pdumper_find_object_type(dump_at(FLOAT_AT)) == Lisp_Float);
  CHILD_CHECK(pdumper_find_object_type(dump_at(FLOAT_AT + 8)) == -1);
  CHILD_CHECK(pdumper_cold_object_p(dump_at(FLOAT_AT)));
  CHILD_CHECK(!pdumper_cold_object_p(dump_at(CONS_B)));

  // A collection marks what the root reaches (B), what stack words hold as
  // Lisp values (D, and the symbol, whose value is its distance from the
  // built-in symbols), but neither C, which nothing references, nor E,
  // whose stack word points 4 bytes in; the cold float stays findable.
  staticpro(&reloc_lisp_value);
  volatile uintptr_t stack_words[3] = {XLI(make_lisp_ptr(dump_at(CONS_D), Lisp_Cons)),
                                       uintptr_t(dump_at(CONS_E)) + 4,
                                       XLI(make_lisp_symbol(static_cast<lisp_symbol *>(dump_at(SYMBOL))))};
  garbage_collect();
  CHILD_CHECK(stack_words[0] && stack_words[1] && stack_words[2]);
  CHILD_CHECK(pdumper_find_object_type(dump_at(SYMBOL)) == Lisp_Symbol);
  CHILD_CHECK(pdumper_find_object_type(dump_at(CONS_B)) == Lisp_Cons);
  CHILD_CHECK(pdumper_find_object_type(dump_at(CONS_D)) == Lisp_Cons);
  CHILD_CHECK(pdumper_find_object_type(dump_at(CONS_C)) == -1);
  CHILD_CHECK(pdumper_find_object_type(dump_at(CONS_E)) == -1);
  CHILD_CHECK(pdumper_find_object_type(dump_at(FLOAT_AT)) == Lisp_Float);
  CHILD_CHECK(XFLOAT_DATA(make_lisp_ptr(dump_at(FLOAT_AT), Lisp_Float)) == 2.5);

  // Mark bits: set, seen, and handed on as the previous marks.
  CHILD_CHECK(!pdumper_marked_p(dump_at(CONS_A)));
  pdumper_set_marked(dump_at(CONS_A));
  CHILD_CHECK(pdumper_marked_p(dump_at(CONS_A)) && !pdumper_marked_p(dump_at(CONS_B)));
  pdumper_clear_marks();
  CHILD_CHECK(!pdumper_marked_p(dump_at(CONS_A)));
  CHILD_CHECK(pdumper_find_object_type(dump_at(CONS_A)) == Lisp_Cons);
  CHILD_CHECK(pdumper_find_object_type(dump_at(CONS_B)) == -1);

  // pdumper-stats, and the recorded name made absolute once only.
  lisp_object stats = Fpdumper_stats();
  CHILD_CHECK(EQ(Fcdr(Fassq(intern("dumped-with-pdumper"), stats)), Qt));
  lisp_object load_time = Fcdr(Fassq(intern("load-time"), stats));
  CHILD_CHECK(FLOATP(load_time) && XFLOAT_DATA(load_time) >= 0);
  pdumper_record_wd(nullptr);
  pdumper_record_wd(dir.c_str());
  pdumper_record_wd("/elsewhere");
  lisp_object name = Fcdr(Fassq(intern("dump-file-name"), Fpdumper_stats()));
  CHILD_CHECK(STRINGP(name) && SSDATA(name) == dir + "/dump.pdmp");
  _exit(0);
}

TEST_F(PdumperLoad, CraftedDumpInAChild) {
  ensure_lisp_world();
  EXPECT_TRUE(NILP(Fpdumper_stats()));
  const load_road roads[] = {
      {"offsets, checked", false, false, true},
      {"offsets", false, false, false},
      {"at the preferred base, checked", true, false, true},
      {"at the preferred base", true, false, false},
      {"preferred base taken, checked", true, true, true},
      {"preferred base taken", true, true, false},
  };
  for (const load_road &road : roads) {
    pid_t pid = fork_flushed();
    ASSERT_GE(pid, 0);
    if (pid == 0) load_and_check(dir, road);
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << road.what << ": child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << road.what;
  }
  EXPECT_EQ(dump_public.start, 0u);
}

// With no address space left for the mapping the load fails cleanly.
TEST_F(PdumperLoad, NoRoomForTheMapping) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's own mappings need the address space";
#endif
  std::string path = write("dump.pdmp", valid_image().bytes);
  pid_t pid = fork_flushed();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    long pages = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    CHILD_CHECK(statm && std::fscanf(statm, "%ld", &pages) == 1);
    std::fclose(statm);
    char *name = strdup(path.c_str());  // the loader's copy of the name must still fit
    std::free(name);
    rlimit limit = {rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)), RLIM_INFINITY};
    CHILD_CHECK(setrlimit(RLIMIT_AS, &limit) == 0);
    CHILD_CHECK(pdumper_load(path.c_str(), "rerid") == PDUMPER_LOAD_OOM);
    CHILD_CHECK(dump_public.start == 0 && !(gflags & GFLAGS_LOADED_FROM_DUMP));
    _exit(0);
  }
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PdumperFingerprint, VariableIsTheExecutablesDigest) {
  ensure_lisp_world();
  lisp_object v = Vpdumper_fingerprint;
  ASSERT_TRUE(STRINGP(v));
  EXPECT_FALSE(STRING_MULTIBYTE(v));
  unsigned char fp[32];
  for (int i = 0; i < 32; i++) fp[i] = fingerprint[i];
  EXPECT_EQ(std::string(SSDATA(v), SBYTES(v)), hex_of(fp));
  // The build patched the placeholder: its first bytes are gone.
  EXPECT_FALSE(fp[0] == 0x3f && fp[1] == 0x23 && fp[2] == 0xbc && fp[3] == 0x3d);
}
