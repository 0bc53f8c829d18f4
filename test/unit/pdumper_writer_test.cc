// The dump writer as a caller sees it: the file it leaves (header, sections,
// tables, object images, the relocations that make them whole again), its
// summary on standard error, and its refusals, after which no file claims
// to be a complete dump.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "charset.h"
#include "fns.h"
#include "font.h"
#include "intervals.h"
#include "forms.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "pdumper.h"
#include "process.h"
#include "rerid.h"
#include "thread.h"

namespace {

// A file that can't be opened gives an empty vector rather than an error, so a missing dump shows
// up in the callers as a size or offset check that fails.
std::vector<unsigned char> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps two failures apart: -1 means the file doesn't exist, 0 means it was made and then left
// empty. The refusal tests depend on that difference.
off_t file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

template <typename T>
T load(const std::vector<unsigned char> &d, size_t offset) {
  // Copying through memcpy allows a value of T to be read at an offset of any alignment. The
  // offset isn't checked against the size, so the caller must know that the whole value lies
  // inside the bytes.
  T v;
  std::memcpy(&v, d.data() + offset, sizeof v);
  return v;
}

// A dump file taken apart.
struct dump_file {
  std::vector<unsigned char> bytes;
  dump_header header;
  // The object starts share the packed form of the dump relocations: an offset plus a small
  // number, which is a relocation kind in one table and a Lisp tag in the other.
  std::vector<dump_reloc> relocs[3], starts;
  std::vector<rerid_reloc> rerid_relocs;
  // Offsets of the first relocation table only, kept as a set so that the check on every cons
  // field needn't scan the table each time.
  std::set<dump_off> reloc_offsets;
  // As written: its words hold their values at the preferred base.  The
  // tests below read them back as offsets.
  std::vector<unsigned char> as_written;
  uint32_t base_word = 0;
  bool offsets_ok = false;

  // Both byte vectors are filled before the body runs, so as_written keeps the file's own content
  // while bytes is turned into offsets below. A file too short for a header and one more word
  // leaves the tables empty and offsets_ok false.
  explicit dump_file(const std::string &path) : bytes(read_file(path)), as_written(bytes) {
    if (bytes.size() < sizeof header + 8) return;
    std::memcpy(&header, bytes.data(), sizeof header);
    // The header and the base word are taken from the file's own content, before the next call
    // rewrites the words of the image in place.
    base_word = load<uint32_t>(bytes, DUMP_BASE_WORD);
    offsets_ok = pdumper_offset_image(bytes.data(), bytes.size());
    auto table = [&](const dump_table_locator &loc, auto *out, size_t entry) {
      // A locator that is negative or runs past the end leaves its vector empty, and the tests
      // notice by comparing the vector's size with nr_entries. Widening to size_t before
      // multiplying keeps a large count from overflowing the narrower offset type.
      if (loc.offset < 0 || loc.nr_entries < 0 || size_t(loc.offset) + size_t(loc.nr_entries) * entry > bytes.size())
        return;
      for (dump_off i = 0; i < loc.nr_entries; i++)
        out->push_back(load<typename std::remove_pointer_t<decltype(out)>::value_type>(bytes, loc.offset + i * entry));
    };
    for (int p = 0; p < 3; p++) table(header.dump_relocs[p], &relocs[p], sizeof(dump_reloc));
    table(header.object_starts, &starts, sizeof(dump_reloc));
    table(header.rerid_relocs, &rerid_relocs, sizeof(rerid_reloc));
    for (dump_reloc r : relocs[0]) reloc_offsets.insert(dump_reloc_offset_of(r));
  }
  int64_t word(dump_off offset) const { return load<int64_t>(bytes, offset); }
  // The first entry for the offset decides. That is enough because the table is strictly
  // ascending, which the first test checks, so an offset occurs at most once.
  bool has_reloc(dump_off offset, unsigned kind) const {
    for (dump_reloc r : relocs[0])
      if (dump_reloc_offset_of(r) == offset) return dump_reloc_type_of(r) == kind;
    return false;
  }
  // Object starts of TAG.
  std::vector<dump_off> objects(unsigned tag) const {
    std::vector<dump_off> out;
    for (dump_reloc s : starts)
      if (dump_reloc_type_of(s) == tag) out.push_back(dump_reloc_offset_of(s));
    return out;
  }
  bool contains(const std::string &text) const {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
  }
};

// A word that needs no relocation: a fixnum or a built-in symbol.
bool self_representing(int64_t w) {
  // Binary 10 in the low two bits marks a fixnum: for the word 6, 6 & 3 is 2. A built-in symbol is
  // its byte distance from the start of lispsym, so symbol number 3 is 3 * sizeof(lisp_symbol).
  // The unsigned comparison turns a negative word into a huge one, which then fails the range
  // check.
  return (w & 3) == 2 || ((w & 7) == 0 && uint64_t(w) < uint64_t(NUM_BUILTIN_SYMBOLS) * sizeof(lisp_symbol));
}

class PdumperWriterTest : public ::testing::Test {
 protected:
  std::string dir;

  void SetUp() override {
    ensure_lisp_world();
    // The dumper refuses to run interactively, as the refusal test shows, so batch mode has to be
    // set before any test dumps.
    noninteractive = true;
    // mkdtemp writes the chosen name over the X characters, so the template must be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/pdumper-writer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // The defvar makes the variable special. The let in dump() then binds it dynamically, and the
    // value is reachable through the symbol while the dumper runs.
    value_or_error("(defvar pdumper-test-var nil)");
  }
  void TearDown() override {
    // One test switches batch mode off, and a failed ASSERT could leave it early, so the flag is
    // restored here for whatever runs next.
    noninteractive = true;
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // Dump to FILE with pdumper-test-var bound to the value of VALUE_FORM;
  // the error or "nil", and the text written on standard error.
  std::string dump(const std::string &file, const std::string &value_form = "nil", std::string *err = nullptr,
                   const char *track = "nil") {
    // The let evaluates VALUE_FORM before it binds the variable. A test can therefore store an
    // object with Fset and pass the variable's own name as the form.
    std::string form =
        "(let ((pdumper-test-var " + value_form + ")) (dump-rerid-portable \"" + file + "\" " + track + "))";
    // Capture must be ended on each path or the next one can't begin. This holds for refused dumps
    // as well, because value_or_error hands a Lisp error back as text instead of leaving the
    // function.
    testing::internal::CaptureStderr();
    std::string result = value_or_error(form.c_str());
    std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return result;
  }
};

// The dumped list brings in kinds of object that need their own treatment: a float, a bool vector,
// a bignum, a marker, a finalizer and the main thread. The buffer adds 37 copies of character 90,
// which is Z, as text that can be searched for in the file.
TEST_F(PdumperWriterTest, FileIsACompleteWellFormedDump) {
  ASSERT_EQ(value_or_error("(let ((old (current-buffer))) (set-buffer (get-buffer-create \"pdumper-buf\"))"
                           " (insert (make-string 37 90)) (set-buffer old) nil)"),
            "nil");
  std::string path = dir + "/good.pdmp", err;
  ASSERT_EQ(
      dump(
          path,
          "(list 1.5 (make-bool-vector 70 t) (expt 3 90) (make-marker) (make-finalizer #'(lambda () nil)) main-thread)",
          &err),
      "nil");
  dump_file f(path);
  const dump_header &h = f.header;
  ASSERT_EQ(f.bytes.size(), size_t(file_size(path)));

  EXPECT_EQ(std::memcmp(h.magic, dump_magic, sizeof h.magic), 0);
  for (int i = 0; i < 32; i++) EXPECT_EQ(h.fingerprint[i], fingerprint[i]);
  // These comparisons fix the order of the sections: header, hot, discardable, cold, end of file.
  // An empty section would still pass, since neighbouring bounds may be equal.
  EXPECT_LE(dump_off(sizeof h), h.discardable_start);
  EXPECT_LE(h.discardable_start, h.cold_start);
  EXPECT_LE(size_t(h.cold_start), f.bytes.size());
  EXPECT_EQ(h.cold_start % DUMP_COLD_ALIGNMENT, 0);
  // Zero stands for no list of hash tables. Any other offset must lie past the 100 bytes of header
  // and before the discardable section.
  EXPECT_TRUE(h.hash_list == 0 || (h.hash_list >= 100 && h.hash_list < h.discardable_start));

  // The words are written for the preferred base and come back to offsets
  // (the bignum's field included) and to the file's bytes again unchanged.
  EXPECT_EQ(f.base_word, uint32_t(DUMP_PREFERRED_BASE >> 16));
  ASSERT_TRUE(f.offsets_ok);
  EXPECT_NE(f.bytes, f.as_written);
  // Works on a copy, because the rest of the test still reads the words of f.bytes as offsets.
  std::vector<unsigned char> again = f.bytes;
  ASSERT_TRUE(pdumper_prelink_image(again.data(), again.size()));
  EXPECT_TRUE(again == f.as_written);

  // Tables: in the cold section, aligned, inside the file, strictly ascending.
  for (const dump_table_locator *loc :
       {&h.dump_relocs[0], &h.dump_relocs[1], &h.dump_relocs[2], &h.object_starts, &h.rerid_relocs}) {
    EXPECT_EQ(loc->offset % 8, 0);
    EXPECT_GE(loc->offset, h.cold_start);
  }
  // Equal sizes show that the locators were in range, since the dump_file constructor leaves a
  // table empty when its locator is not.
  EXPECT_EQ(f.relocs[0].size(), size_t(h.dump_relocs[0].nr_entries));
  EXPECT_EQ(f.rerid_relocs.size(), size_t(h.rerid_relocs.nr_entries));
  // The relocations all belong to the first of the three tables, which is why the helpers here
  // look at relocs[0] alone.
  EXPECT_TRUE(f.relocs[1].empty() && f.relocs[2].empty());
  for (auto *table : {&f.relocs[0], &f.starts})
    for (size_t i = 1; i < table->size(); i++)
      ASSERT_LT(dump_reloc_offset_of((*table)[i - 1]), dump_reloc_offset_of((*table)[i]));
  for (size_t i = 1; i < f.rerid_relocs.size(); i++)
    ASSERT_LT(f.rerid_relocs[i - 1].target_offset, f.rerid_relocs[i].target_offset);

  // Dump relocations patch words inside the image, never the cold section.
  for (dump_reloc r : f.relocs[0]) {
    unsigned kind = dump_reloc_type_of(r);
    dump_off at = dump_reloc_offset_of(r);
    EXPECT_TRUE(kind <= 1 || (kind >= 4 && kind <= 20)) << kind;
    EXPECT_GE(at, 100);
    // The whole eight-byte word has to end by cold_start, so the last place a relocation may patch
    // is cold_start - 8.
    EXPECT_LE(at + 8, h.cold_start);
    // These kinds point back into the dump, so their word is an offset in the file. The kinds that
    // point into the executable hold an offset from rerid_basis() instead and can't be held to
    // this range.
    if (kind == DUMP_TO_DUMP_PTR_RAW || (kind >= DUMP_TO_DUMP_LV && kind < DUMP_TO_RERID_LV)) {
      int64_t target = f.word(at);
      EXPECT_TRUE(target >= 100 && size_t(target) < f.bytes.size()) << at;
    }
  }
  // Object starts: valid tags, aligned, in the hot or the cold section.
  for (dump_reloc s : f.starts) {
    unsigned tag = dump_reloc_type_of(s);
    dump_off at = dump_reloc_offset_of(s);
    EXPECT_TRUE(tag == Lisp_Symbol || tag == Lisp_Cons || tag == Lisp_String || tag == Lisp_Vectorlike ||
                tag == Lisp_Float)
        << tag;
    EXPECT_EQ(at % 8, 0);
    // No object starts in the discardable section. What lies there is copied over its home in the
    // executable, so nothing may keep pointing at it.
    EXPECT_TRUE(at < h.discardable_start || at >= h.cold_start) << at;
    if (tag == Lisp_Float) {
      EXPECT_GE(at, h.cold_start);
    }
    // The first word of a vectorlike object also carries the collector's mark bit. An image
    // written with the bit set would look already marked once it is loaded.
    if (tag == Lisp_Vectorlike) {
      EXPECT_FALSE(f.word(at) & ARRAY_MARK_FLAG);
    }
  }
  // A Lisp value relocated into the dump names an object start of its tag.
  std::map<dump_off, unsigned> start_tags;
  for (dump_reloc s : f.starts) start_tags[dump_reloc_offset_of(s)] = dump_reloc_type_of(s);
  for (dump_reloc r : f.relocs[0]) {
    unsigned kind = dump_reloc_type_of(r);
    // Only values that point into the dump have an object start to be matched; raw pointers and
    // references to the executable are passed over.
    if (kind < DUMP_TO_DUMP_LV || kind >= DUMP_TO_RERID_LV) continue;
    auto it = start_tags.find(dump_off(f.word(dump_reloc_offset_of(r))));
    ASSERT_TRUE(it != start_tags.end()) << dump_reloc_offset_of(r);
    // The kind of such a relocation is DUMP_TO_DUMP_LV plus the tag, so the subtraction gives back
    // the tag to compare with the one in the object table.
    EXPECT_EQ(it->second, kind - DUMP_TO_DUMP_LV);
  }
  // Every cons field is a value that needs no relocation or has one.
  for (dump_off c : f.objects(Lisp_Cons))
    for (dump_off field : {c, c + 8})
      ASSERT_TRUE(self_representing(f.word(field)) || f.reloc_offsets.count(field)) << field;
  EXPECT_FALSE(f.objects(Lisp_Float).empty());

  // Executable relocations: every staticpro root but the lexical environment
  // is restored, the charset table pointer points at offset 104, copies come
  // from the discardable section.
  std::set<dump_off> targets;
  // Each relocation names a cell of the executable by its offset. Collecting the targets lets the
  // checks below ask whether a given cell is restored at all, whatever the kind of relocation that
  // does it.
  for (const rerid_reloc &r : f.rerid_relocs) {
    targets.insert(r.target_offset);
    unsigned kind = rerid_reloc_type_of(r);
    EXPECT_LE(kind, 5u);
    if (kind == RERID_COPY_FROM_DUMP) {
      EXPECT_GT(rerid_reloc_length_of(r), 0);
      EXPECT_LE(size_t(r.u.dump_offset) + rerid_reloc_length_of(r), f.bytes.size());
    }
    if (r.target_offset == rerid_offset(&charset_table)) {
      EXPECT_EQ(kind, RERID_TO_DUMP_PTR_RAW);
      EXPECT_EQ(r.u.dump_offset, 104);
    }
  }
  EXPECT_TRUE(targets.count(rerid_offset(&charset_table)));
  EXPECT_TRUE(targets.count(rerid_offset(&lispsym[0])));  // the symbols' images come back
  EXPECT_TRUE(targets.count(rerid_offset(&staticidx)));
  for (int i = 0; i < staticidx; i++)
    if (staticvec[i] != &Vinternal_interpreter_environment) {
      // A registered root with no relocation would keep its start-up value after loading and lose
      // whatever it held at dump time.
      EXPECT_TRUE(targets.count(rerid_offset(staticvec[i]))) << i;
    }

  // The main thread and primitives are reached through the executable.
  std::set<int64_t> rerid_lv_targets;
  for (dump_reloc r : f.relocs[0])
    if (dump_reloc_type_of(r) == unsigned(DUMP_TO_RERID_LV) + Lisp_Vectorlike)
      rerid_lv_targets.insert(f.word(dump_reloc_offset_of(r)));
  // Both objects live in the executable, so a value naming them must hold their offset from its
  // basis. A copy in the image would be a second main thread or a second primitive.
  EXPECT_TRUE(rerid_lv_targets.count(rerid_offset(&main_thread)));
  EXPECT_TRUE(rerid_lv_targets.count(rerid_offset(XSUBR(XSYMBOL(Qcar)->function))));

  // The bignum's integer field locates its limbs in the cold section.
  mpz_t expect;
  // 3 to the power 90 takes 143 bits, so with 64-bit limbs it fills three. The dump is searched
  // for a bignum with exactly these limbs.
  mpz_init(expect);
  mpz_ui_pow_ui(expect, 3, 90);
  int bignums = 0;
  for (dump_reloc r : f.relocs[0]) {
    if (dump_reloc_type_of(r) != DUMP_BIGNUM_DATA) continue;
    dump_off b = dump_reloc_offset_of(r);
    // Until it is relocated, the integer field holds two 32-bit numbers in place of a GMP integer:
    // the file offset of the limbs at b + 8 and their count at b + 12.
    auto limbs = load<int32_t>(f.bytes, b + 8), count = load<int32_t>(f.bytes, b + 12);
    EXPECT_GE(limbs, h.cold_start);
    EXPECT_EQ(limbs % 8, 0);
    // The Lisp world may hold bignums of its own. Those with another limb count are skipped, and
    // those of the same size are told apart by comparing each limb.
    if (count != int32_t(mpz_size(expect))) continue;
    bool same = true;
    for (int32_t i = 0; i < count; i++) same &= uint64_t(f.word(limbs + 8 * i)) == mpz_getlimbn(expect, i);
    // Adds one only when all limbs agree. The total must be exactly 1, so a bignum missing from
    // the file and one written twice both fail.
    bignums += same;
  }
  mpz_clear(expect);
  EXPECT_EQ(bignums, 1);

  // Buffer text lands in the cold section.
  EXPECT_TRUE(f.contains(std::string(37, 'Z')));

  std::smatch m;
  // The header size is fixed in the pattern; the five groups are the byte counts of the three
  // sections and the two relocation counts, compared with the file's real layout below.
  std::regex summary(
      "Dumping fingerprint: [0-9a-f]{64}\nDump complete\nByte counts: header=100 hot=(\\d+) discardable=(\\d+) "
      "cold=(\\d+)\nReloc counts: hot=(\\d+) discardable=(\\d+)\n");
  ASSERT_TRUE(std::regex_search(err, m, summary)) << err;
  EXPECT_EQ(std::stol(m[1]), h.discardable_start - 100);
  // Not an equality: cold_start is a multiple of DUMP_COLD_ALIGNMENT, so the space before it can
  // be larger than the bytes counted as discardable.
  EXPECT_LE(std::stol(m[2]), h.cold_start - h.discardable_start);
  EXPECT_GT(std::stol(m[2]), 0);
  EXPECT_EQ(std::stol(m[3]), long(f.bytes.size()) - h.cold_start);
  EXPECT_EQ(std::stol(m[4]) + std::stol(m[5]), long(f.relocs[0].size()));
}

// The image relocated the way the loader does it, at the address of a copy.
struct relocated_image {
  // The relocated words are addresses inside this very buffer. It must not be resized, objects
  // taken from it must not outlive it, and a copy of the struct would still point into the
  // original's storage.
  std::vector<unsigned char> bytes;
  uintptr_t base() const { return uintptr_t(bytes.data()); }

  // Each word still holds an offset when its relocation is applied and an address afterwards. A
  // relocation must therefore be applied once only, which the strictly ascending table guarantees.
  explicit relocated_image(const dump_file &f) : bytes(f.bytes) {
    for (dump_reloc r : f.relocs[0]) {
      unsigned kind = dump_reloc_type_of(r);
      unsigned char *at = bytes.data() + dump_reloc_offset_of(r);
      int64_t w;
      std::memcpy(&w, at, 8);
      uintptr_t a;
      if (kind == DUMP_TO_RERID_PTR_RAW)
        a = rerid_basis() + w;
      else if (kind == DUMP_TO_DUMP_PTR_RAW)
        a = base() + w;
      else if (kind == DUMP_BIGNUM_DATA) {
        // The offset and count are copied out first because the GMP integer is built over the same
        // bytes. mpz_roinit_n makes a read-only integer that borrows the limbs where they lie, so
        // it allocates nothing and must never be cleared.
        int32_t field[2];
        std::memcpy(field, at + 8, sizeof field);
        auto *z = reinterpret_cast<mpz_t *>(at + 8);
        mpz_roinit_n(*z, reinterpret_cast<const mp_limb_t *>(bytes.data() + field[0]), field[1]);
        continue;
      } else {
        // The two families of Lisp value kinds are both numbered as a base plus the tag, with the
        // bases a multiple of eight apart, so one remainder gives the tag for either.
        unsigned tag = (kind - DUMP_TO_DUMP_LV) % 8;
        uintptr_t target = (kind < DUMP_TO_RERID_LV ? base() : rerid_basis()) + w;
        // A symbol is represented by its distance from lispsym with no tag bits, while other
        // objects are their address plus the tag. For a symbol inside the image the unsigned
        // subtraction may wrap, and adding lispsym back undoes it.
        a = tag == Lisp_Symbol ? target - uintptr_t(lispsym) : target + tag;
      }
      std::memcpy(at, &a, 8);
    }
  }
  // The value an executable relocation gives the cell at TARGET.
  lisp_object root_value(const dump_file &f, const void *target) const {
    for (const rerid_reloc &r : f.rerid_relocs)
      if (r.target_offset == rerid_offset(target)) {
        if (rerid_reloc_type_of(r) == RERID_TO_DUMP_LV)
          return make_lisp_ptr(bytes.data() + r.u.dump_offset, unsigned(rerid_reloc_length_of(r)));
        if (rerid_reloc_type_of(r) == RERID_IMMEDIATE) return load<lisp_object>(r.u.immediate, 0);
      }
    // Reached when no relocation names the cell or when its kind gives no Lisp value. The type
    // checks in the tests then fail on the dead object instead of following a wild pointer.
    return dead_object();
  }
  // The bytes a copy-from-dump relocation puts over SIZE bytes at TARGET, or null.
  const unsigned char *copied(const dump_file &f, const void *target, size_t size) const {
    // One relocation may cover more than the target, so containment is tested and the distance
    // into the range is added. With a range of 300 bytes at 1000, a target of 100 bytes at 1100
    // ends at 1200, which is within 1300, and the result is 100 bytes past dump_offset.
    dump_off home = rerid_offset(target);
    for (const rerid_reloc &r : f.rerid_relocs)
      if (rerid_reloc_type_of(r) == RERID_COPY_FROM_DUMP && r.target_offset <= home &&
          home + dump_off(size) <= r.target_offset + rerid_reloc_length_of(r))
        return bytes.data() + r.u.dump_offset + (home - r.target_offset);
    return nullptr;
  }
  template <typename T>
  static T load(const unsigned char *p, size_t off) {
    T v;
    std::memcpy(&v, p + off, sizeof v);
    return v;
  }
};

lisp_object writer_test_root;

// The root the dump is looked at through, protected from the collector once.
void set_writer_test_root(lisp_object value) {
  // Registering the cell twice would put it in the root table twice. Being registered is also what
  // makes the dump carry a relocation for it, which root_value() then looks up.
  static bool registered = false;
  if (!registered) staticpro(&writer_test_root);
  registered = true;
  writer_test_root = value;
}

TEST_F(PdumperWriterTest, RelocatedImageHoldsTheRootsValues) {
  set_writer_test_root(eval_text(
      "(let ((s (make-symbol \"pdt-loner\"))) (set s 'its-value)"
      " (list 1 \"two\" 3.5 (vector 4 'car s) (expt 2 100) (make-bool-vector 9 t)))",
      true));
  std::string path = dir + "/roots.pdmp";
  ASSERT_EQ(dump(path), "nil");
  // The live list is let go before the image is examined, since the expectations below are
  // constants and don't need it.
  writer_test_root = Qnil;
  dump_file f(path);
  relocated_image image(f);
  lisp_object v = image.root_value(f, &writer_test_root);
  ASSERT_TRUE(CONSP(v));
  EXPECT_GE(uintptr_t(XCONS(v)), image.base());
  EXPECT_EQ(XCAR(v), make_fixnum(1));
  lisp_object two = XCAR(XCDR(v));
  ASSERT_TRUE(STRINGP(two));
  EXPECT_EQ(SCHARS(two), 3);
  // Four bytes are compared for three characters, so the terminating NUL must have been written
  // too.
  EXPECT_EQ(std::string(SSDATA(two), 4), std::string("two", 4));
  EXPECT_GE(uintptr_t(SDATA(two)), image.base() + f.header.cold_start);
  lisp_object rest = XCDR(XCDR(v));
  ASSERT_TRUE(FLOATP(XCAR(rest)));
  EXPECT_EQ(XFLOAT_DATA(XCAR(rest)), 3.5);
  lisp_object vec = XCAR(XCDR(rest));
  ASSERT_TRUE(VECTORP(vec));
  ASSERT_EQ(ASIZE(vec), 3);
  EXPECT_EQ(AREF(vec, 0), make_fixnum(4));
  // A built-in symbol is the same word in the image and in this process, so it can be compared
  // directly. The uninterned symbol after it has its own record in the dump and is recognised by
  // name.
  EXPECT_EQ(AREF(vec, 1), Qcar);
  lisp_object loner = AREF(vec, 2);
  ASSERT_TRUE(BARE_SYMBOL_P(loner));
  EXPECT_EQ(std::string(SSDATA(XBARE_SYMBOL(loner)->name)), "pdt-loner");
  lisp_object value = XBARE_SYMBOL(loner)->val.value;  // the dumped copy of an interned symbol
  ASSERT_TRUE(BARE_SYMBOL_P(value));
  EXPECT_GE(uintptr_t(XBARE_SYMBOL(value)), image.base());
  EXPECT_EQ(std::string(SSDATA(XBARE_SYMBOL(value)->name)), "its-value");
  lisp_object big = XCAR(XCDR(XCDR(rest)));
  ASSERT_TRUE(BIGNUMP(big));
  // 2 to the power 100 is a single one followed by 100 zeros: 101 bits long with its lowest set
  // bit at index 100. The two checks together admit no other positive number.
  EXPECT_EQ(mpz_sizeinbase(XBIGNUM(big)->value, 2), 101u);
  EXPECT_EQ(mpz_scan1(XBIGNUM(big)->value, 0), 100u);
  lisp_object bits = XCAR(XCDR(XCDR(XCDR(rest))));
  ASSERT_TRUE(BOOL_VECTOR_P(bits));
  EXPECT_EQ(bool_vector_size(bits), 9);
  // Index 8 is the last of nine bits and the first one in the second byte, so an image cut off
  // after one byte would fail here.
  EXPECT_TRUE(bool_vector_bitref(bits, 8));
  EXPECT_GE(uintptr_t(XVECTORLIKE(bits)), image.base() + f.header.cold_start);

  // A built-in symbol's image is copied over its home in the executable.
  auto copied_image = [&](lisp_object sym) {
    // The result is null unless some relocation covers the whole symbol record, so the callers
    // assert on it before they look inside.
    return reinterpret_cast<const lisp_symbol *>(image.copied(f, XBARE_SYMBOL(sym), sizeof(lisp_symbol)));
  };
  const lisp_symbol *car_image = copied_image(Qcar);
  ASSERT_NE(car_image, nullptr);
  EXPECT_GE(car_image, reinterpret_cast<const lisp_symbol *>(image.base() + f.header.discardable_start));
  EXPECT_EQ(car_image->function, XBARE_SYMBOL(Qcar)->function);  // the primitive, back at its address
  EXPECT_EQ(std::string(SSDATA(car_image->name)), "car");
  // A forwarded variable's record stays in the hot section and names the native cell.
  const lisp_symbol *flag_image = copied_image(Qpurify_flag);
  ASSERT_NE(flag_image, nullptr);
  ASSERT_EQ(sym_redirect(flag_image), SYMBOL_FORWARDED);
  EXPECT_LT(uintptr_t(flag_image->val.fwd), image.base() + f.header.discardable_start);
  EXPECT_EQ(flag_image->val.fwd->kind, FWD_OBJ);
  EXPECT_EQ(flag_image->val.fwd->u.objvar, &Vpurify_flag);
  // The flags match the live symbol's except for the mark bit, which must be clear in an image.
  EXPECT_EQ(car_image->flags, XBARE_SYMBOL(Qcar)->flags & ~SYMF_MARK);
}

// A tree's nodes in text order as (POSITION LENGTH PLIST) lists.
lisp_object tree_nodes(interval *tree) {
  // The callback captures nothing so that it can be passed as a plain function pointer; the list
  // travels through the void pointer instead. Nodes are pushed on the front, which leaves them in
  // reverse until the final Fnreverse.
  lisp_object nodes = Qnil;
  traverse_intervals(
      tree, BEG,
      [](interval *i, void *out) {
        auto *list = static_cast<lisp_object *>(out);
        *list = Fcons(list3(make_fixnum(i->position), make_fixnum(INTERVAL_LENGTH(i)), i->plist), *list);
      },
      &nodes);
  return Fnreverse(nodes);
}

TEST_F(PdumperWriterTest, BufferPropertyTreeIsWrittenWhole) {
  // Several levels: the image needs parent links and the owner, not just a root.
  set_writer_test_root(eval_text(
      "(let ((old (current-buffer)) (b (get-buffer-create \"pdumper-props\")))"
      " (set-buffer b) (insert \"abcdefghijklmnop\")"
      " (put-text-property 2 6 'face 1) (put-text-property 4 12 'face 2)"
      " (put-text-property 9 10 'face 3) (put-text-property 13 16 'face 4)"
      " (set-buffer old) b)",
      true));
  buffer *live = XBUFFER(writer_test_root);
  ASSERT_STREQ(interval_tree_fault(live->text->intervals, false), nullptr);
  lisp_object expected = tree_nodes(live->text->intervals);
  // The sixteen letters fall into eight runs: 1-2 plain, 2-4 face 1, 4-9 face 2, 9-10 face 3,
  // 10-12 face 2, 12-13 plain, 13-16 face 4 and 16-17 plain. Six nodes or more need at least three
  // levels in a binary tree, so there are parent links below the root to be checked.
  ASSERT_GE(list_length(expected), 6);
  std::string path = dir + "/props.pdmp";
  ASSERT_EQ(dump(path), "nil");
  dump_file f(path);
  relocated_image image(f);
  lisp_object b = image.root_value(f, &writer_test_root);
  ASSERT_TRUE(BUFFERP(b));
  EXPECT_GE(uintptr_t(XBUFFER(b)), image.base());
  interval *root = XBUFFER(b)->text->intervals;
  ASSERT_NE(root, nullptr);
  EXPECT_GE(uintptr_t(root), image.base());
  EXPECT_TRUE(EQ(interval_object(root), b));  // the owner is the dumped buffer
  // A null result means no fault was found. The same check passed on the live tree before the
  // dump, so a fault here would come from writing or relocating it.
  EXPECT_STREQ(interval_tree_fault(root, false), nullptr);
  EXPECT_TRUE(!NILP(Fequal(tree_nodes(root), expected))) << repr(tree_nodes(root)) << " vs " << repr(expected);
  Fkill_buffer(writer_test_root);
  writer_test_root = Qnil;
}

TEST_F(PdumperWriterTest, FontEntityAndSortBitsAreWritten) {
  lisp_object entity = font_make_entity();
  const char *xlfd = "-misc-fixed-bold-r-normal--13-120-75-75-c-70-iso10646-1";
  ASSERT_EQ(font_parse_xlfd(xlfd, std::strlen(xlfd), entity), 0);
  ASSERT_TRUE(STRINGP(AREF(entity, FONT_FAMILY_INDEX)) || SYMBOLP(AREF(entity, FONT_FAMILY_INDEX)));
  set_writer_test_root(entity);
  // Taken before the dump, as the text the image's entity must print as.
  std::string printed = repr(entity);
  std::string path = dir + "/font.pdmp";
  ASSERT_EQ(dump(path), "nil");
  dump_file f(path);
  relocated_image image(f);
  lisp_object e = image.root_value(f, &writer_test_root);
  ASSERT_TRUE(FONT_ENTITY_P(e));
  EXPECT_GE(uintptr_t(XVECTORLIKE(e)), image.base());
  EXPECT_EQ(repr(e), printed);
  // Equal printing might hide a slot whose type has changed, so each slot is also checked for
  // being a fixnum in both entities or in neither.
  for (int i = 0; i < FONT_ENTITY_MAX; i++) EXPECT_EQ(FIXNUMP(AREF(e, i)), FIXNUMP(AREF(entity, i))) << i;
  EXPECT_EQ(AREF(e, FONT_WEIGHT_INDEX), AREF(entity, FONT_WEIGHT_INDEX));  // packed style values are fixnums

  // The sort order's shifts come back with the dump, not from a rerun initialiser.
  const unsigned char *bits = image.copied(f, sort_shift_bits, sizeof sort_shift_bits);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(std::memcmp(bits, sort_shift_bits, sizeof sort_shift_bits), 0);
  writer_test_root = Qnil;
}

TEST_F(PdumperWriterTest, AProcessIsWrittenBlank) {
  // The descriptors and the child belong to this run: the image keeps only the type.
  lisp_object proc = make_process(build_string("pdumper-process"));
  lisp_process *live = XPROCESS(proc);
  // The fields are given values other than zero and nil first, so that a blank image can only be
  // the writer's doing and not a copy of a process that was blank already.
  live->pid = 4242;
  live->infd = live->outfd = 7;
  live->bytes_read = 99;
  live->alive = true;
  live->plist = list1(Qt);
  set_writer_test_root(proc);
  std::string path = dir + "/process.pdmp";
  ASSERT_EQ(dump(path), "nil");
  dump_file f(path);
  relocated_image image(f);
  lisp_object p = image.root_value(f, &writer_test_root);
  ASSERT_TRUE(PROCESSP(p));
  const lisp_process *d = XPROCESS(p);
  // Walks the record as a run of adjacent Lisp slots from tty_name to thread. A Lisp field placed
  // outside that range would go unchecked.
  for (const lisp_object *slot = &d->tty_name; slot <= &d->thread; slot++) EXPECT_TRUE(NILP(*slot));
  const char *native = reinterpret_cast<const char *>(&d->pid);
  const char *end = reinterpret_cast<const char *>(d + 1);
  // Counts zero bytes from pid to the end of the record, so padding between the native fields has
  // to be zero as well.
  EXPECT_EQ(std::count(native, end, 0), end - native);
  // The invented process is taken off the list again, so that later code doesn't find its made-up
  // pid and descriptors.
  Vprocess_alist = Fdelq(Frassq(proc, Vprocess_alist), Vprocess_alist);
  writer_test_root = Qnil;
}

TEST_F(PdumperWriterTest, HashTablesAreWrittenFrozen) {
  std::string path = dir + "/hash.pdmp";
  ASSERT_EQ(dump(path,
                 "(let ((h (make-hash-table :test 'equal))) (puthash 1000 0 h) (puthash 1001 1 h) (puthash 1002 2 h)"
                 " (puthash 1003 3 h) (puthash 1004 4 h) (puthash 1005 5 h) (puthash 1006 6 h)"
                 " (remhash 1003 h) (list h (make-hash-table :test 'eq)))"),
            "nil");
  dump_file f(path);
  ASSERT_NE(f.header.hash_list, 0);
  // The list of tables is itself a vector in the image: its first word holds the length under the
  // mask and the entries follow, so entry 0 is at hash_list + 8.
  intptr_t n = f.word(f.header.hash_list) & VECTOR_SIZE_MASK;
  bool found_full = false, found_empty = false;
  for (intptr_t i = 0; i < n; i++) {
    dump_off slot = f.header.hash_list + 8 * dump_off(i + 1);
    ASSERT_TRUE(f.has_reloc(slot, unsigned(DUMP_TO_DUMP_LV) + Lisp_Vectorlike));
    auto h = load<lisp_hash_table>(f.bytes, size_t(f.word(slot)));
    // The index, hash and next arrays are left out of the file along with the test pointer, as
    // they are rebuilt on loading. Only a small code for the test remains: here 1 goes with eq and
    // 2 with equal, and the next test sees 0 for eql.
    EXPECT_TRUE(!h.index && !h.hash && !h.next && !h.test && h.table_size == 0 && h.index_bits == 0);
    if (h.count == 0) {
      EXPECT_EQ(h.key_and_value, nullptr);
      // The world has tables of its own, so both branches look for a match by count and test code
      // and merely note that one was seen.
      if (hash_frozen_test(&h) == 1) found_empty = true;
    } else if (h.count == 6 && hash_frozen_test(&h) == 2) {
      // The live pairs in slot order, right after the record.
      dump_off pairs = dump_off(f.word(dump_off(f.word(slot)) + 24));
      EXPECT_EQ(pairs, dump_off(f.word(slot)) + 72);
      // Key 1003 was removed, so twelve words are expected: 1000, 0, 1001, 1, 1002, 2, then 1004,
      // 4 and on to 1006, 6, with no gap for the missing pair.
      std::vector<int64_t> expect;
      for (int k : {0, 1, 2, 4, 5, 6})
        expect.push_back(int64_t(XLI(make_fixnum(1000 + k)))), expect.push_back(int64_t(XLI(make_fixnum(k))));
      for (size_t k = 0; k < expect.size(); k++) EXPECT_EQ(f.word(pairs + dump_off(8 * k)), expect[k]);
      found_full = true;
    }
  }
  EXPECT_TRUE(found_full);
  EXPECT_TRUE(found_empty);
}

// Loading rebuilds every hash table in place: however the tables are
// reached, they lie side by side, so that their rebuilding writes few pages.
TEST_F(PdumperWriterTest, HashTablesLieSideBySide) {
  std::string path = dir + "/tables.pdmp";
  // Tables of 13, 14 and 15 entries, with much else between them in the value.
  ASSERT_EQ(dump(path,
                 "(let ((tables nil))"
                 "  (dolist (n '(13 14 15))"
                 "    (let ((h (make-hash-table :test 'eql)))"
                 "      (dotimes (i n) (puthash (+ 7000 i) i h))"
                 "      (push (list (make-vector 3000 (make-string 5 120)) h (make-vector 3000 n)) tables)))"
                 "  tables)"),
            "nil");
  dump_file f(path);
  ASSERT_NE(f.header.hash_list, 0);
  intptr_t n = f.word(f.header.hash_list) & VECTOR_SIZE_MASK;
  std::vector<std::pair<dump_off, dump_off>> ours;  // offset and bytes of record and pairs
  for (intptr_t i = 0; i < n; i++) {
    auto offset = dump_off(f.word(f.header.hash_list + 8 * dump_off(i + 1)));
    auto h = load<lisp_hash_table>(f.bytes, size_t(offset));
    // The sizes, the test and the first key 7000 together pick the three tables made here from
    // among those of the Lisp world.
    if (h.count < 13 || h.count > 15 || hash_frozen_test(&h) != 0) continue;
    dump_off pairs = dump_off(f.word(offset + 24));
    if (f.word(pairs) != int64_t(XLI(make_fixnum(7000)))) continue;
    // Each pair takes 16 bytes after the 72 of the record, so a table of 13 entries covers 72 +
    // 208 = 280 bytes.
    ours.push_back({offset, dump_off(72 + 16 * h.count)});
  }
  ASSERT_EQ(ours.size(), 3u);
  // The list's order need not be that of the file, so the tables are sorted by offset before
  // neighbours are compared. Up to 8 bytes are allowed between them, whereas one of the
  // 3000-element vectors alone would put some 24000 there.
  std::sort(ours.begin(), ours.end());
  for (size_t i = 1; i < ours.size(); i++)
    EXPECT_LE(ours[i].first - (ours[i - 1].first + ours[i - 1].second), 8) << "table " << i;
}

TEST_F(PdumperWriterTest, StaticStringDataStaysInTheExecutable) {
  // The array is static so that its address lies in the executable and can be written as an offset
  // from the basis; a local array would be on the stack.
  static const char text[] = "pdumper-static-text-ab";
  static const char copied[] = "pdumper-heap-text-cd";
  lisp_object pair = Fcons(make_pure_c_string(text, sizeof text - 1), build_string(copied));
  Fset(intern_c_string("pdumper-test-var"), pair);
  std::string path = dir + "/static.pdmp";
  ASSERT_EQ(dump(path, "pdumper-test-var"), "nil");
  Fset(intern_c_string("pdumper-test-var"), Qnil);
  dump_file f(path);
  EXPECT_FALSE(f.contains(text));
  EXPECT_TRUE(f.contains(std::string(copied, sizeof copied)));  // with its NUL, in the cold section
  bool found = false;
  for (dump_off s : f.objects(Lisp_String)) {
    auto str = load<lisp_string>(f.bytes, s);
    if (str.size_byte != STRING_UNIBYTE_STATIC || str.size != intptr_t(sizeof text - 1)) continue;
    // The data pointer is the word 24 bytes into the string record. Comparing it with the offset
    // of the array proves that this string is the one made above and not another static string of
    // equal length.
    if (f.word(s + 24) != rerid_offset(text)) continue;
    EXPECT_TRUE(f.has_reloc(s + 24, DUMP_TO_RERID_PTR_RAW));
    found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(PdumperWriterTest, RefusalsLeaveAnEmptyFile) {
  struct refusal {
    const char *value_form, *error;
  } cases[] = {
      {"(progn (define-hash-table-test 'pdumper-test-eq #'eq #'sxhash-eq) (make-hash-table :test 'pdumper-test-eq))",
       "error (error \"cannot dump hash tables with user-defined tests\")"},
      {"(list (make-mutex))", "error (error \"unsupported object type in dump: pseudovector type 23\")"},
      {"(vector (make-condition-variable (make-mutex)))",
       "error (error \"unsupported object type in dump: pseudovector type 24\")"},
  };
  for (const refusal &c : cases) {
    std::string path = dir + "/refused.pdmp";
    EXPECT_EQ(dump(path, c.value_form), c.error) << c.value_form;
    // Zero rather than -1: the output had been opened by the time the object was refused, and its
    // content is cut back to nothing.
    EXPECT_EQ(file_size(path), 0) << c.value_form;
  }
  // A user pointer reachable from a variable.
  Fset(intern_c_string("pdumper-test-var"), list1(make_user_ptr(nullptr, nullptr)));
  std::string path = dir + "/user-ptr.pdmp";
  EXPECT_EQ(dump(path, "pdumper-test-var"), "error (error \"unsupported object type in dump: pseudovector type 8\")");
  Fset(intern_c_string("pdumper-test-var"), Qnil);
  EXPECT_EQ(file_size(path), 0);

  // A buffer with an overlay is refused; once its overlays are gone it dumps.
  EXPECT_EQ(value_or_error("(let ((b (get-buffer-create \"pdumper-test-overlays\")))"
                           " (setq pdumper-test-var (make-overlay 1 1 b)) (overlay-start pdumper-test-var))"),
            "1");
  path = dir + "/overlays.pdmp";
  const char *buffer_form = "(get-buffer \"pdumper-test-overlays\")";
  EXPECT_EQ(dump(path, buffer_form), "error (error \"dumping overlays is not yet implemented\")");
  EXPECT_EQ(file_size(path), 0);
  EXPECT_EQ(value_or_error("(progn (delete-overlay pdumper-test-var) (setq pdumper-test-var nil))"), "nil");
  // Only the start of the result is examined: rfind with position 0 matches at the front or not at
  // all. The same buffer now dumps, which shows that the overlay alone caused the refusal.
  EXPECT_EQ(dump(path, buffer_form).rfind("error", 0), std::string::npos);
  EXPECT_GT(file_size(path), 0);
  EXPECT_EQ(value_or_error("(kill-buffer \"pdumper-test-overlays\")"), "t");

  EXPECT_EQ(value_or_error("(dump-rerid-portable 1)"), "error (wrong-type-argument stringp 1)");
  EXPECT_TRUE(signals_matching([] { Fdump_rerid_portable(build_string("/nonexistent-dir/x.pdmp"), Qnil); },
                               "^\\(file-missing \"Opening dump output\""));

  // Refused before any file is made: another thread calls, or another thread lives.
  path = dir + "/threads.pdmp";
  // The error is caught inside the new thread and returned as its value, which thread-join passes
  // on to the caller.
  std::string from_thread =
      "(thread-join (make-thread #'(lambda () (condition-case e (dump-rerid-portable \"" + path + "\") (error e)))))";
  EXPECT_EQ(value_or_error(from_thread.c_str()), "(error \"This function can be called only in the main thread\")");
  // The main thread holds the mutex and yields, so the other thread is alive and blocked on it
  // while the dump is tried. The prog1 keeps the dump's result while the mutex is released and the
  // thread joined, so no thread is left to disturb later tests.
  std::string beside_thread =
      "(let* ((m (make-mutex)) (th (progn (mutex-lock m) (make-thread #'(lambda () "
      "(mutex-lock m) (mutex-unlock m)))))) (thread-yield) (prog1 (condition-case e "
      "(dump-rerid-portable \"" +
      path + "\") (error e)) (mutex-unlock m) (thread-join th)))";
  EXPECT_EQ(value_or_error(beside_thread.c_str()),
            "(error \"No other Lisp threads can be running when this function is called\")");
  // Neither refusal created the file, in contrast to the refused objects above, which leave an
  // empty one.
  EXPECT_EQ(file_size(path), -1);

  noninteractive = false;
  path = dir + "/interactive.pdmp";
  EXPECT_EQ(dump(path),
            "error (error \"Dumping Rerid currently works only in batch mode.  If you'd like it to work "
            "interactively, please consider contributing a patch to Rerid.\")");
  EXPECT_EQ(file_size(path), -1);
}

TEST_F(PdumperWriterTest, ReferrersOfARefusedObjectArePrinted) {
  lisp_object var = intern_c_string("pdumper-test-var");
  Fset(var, list1(make_user_ptr(nullptr, nullptr)));
  std::string err;
  EXPECT_EQ(dump(dir + "/tracked.pdmp", "pdumper-test-var", &err, "t"),
            "error (error \"unsupported object type in dump: pseudovector type 8\")");
  // Clearing the variable lets go of the user pointer, which would otherwise make a later dump in
  // this process fail too.
  Fset(var, Qnil);
  // The pointer's cons, then one level deeper the variable that holds it.
  EXPECT_TRUE(std::regex_search(err, std::regex("(^|\n)\\(#<user-ptr[^\n]*\\)\n pdumper-test-var\n"))) << err;
}

TEST_F(PdumperWriterTest, FailedWritesLeaveNoCompleteLookingFile) {
  // On Linux, /dev/full opens normally and fails each write for lack of space, so the error comes
  // from writing and not from opening.
  EXPECT_TRUE(signals_matching([] { Fdump_rerid_portable(build_string("/dev/full"), Qnil); },
                               "^\\(file-error \"Could not write to dump file\""));
  // A short write into an ordinary file: truncated, not left claiming completeness.
  std::string path = dir + "/short.pdmp";
  // Makes a write in the next dump fall short. The dump after it uses the same path and succeeds,
  // so the injected failure applies once only.
  pdumper_inject_short_write(4096);
  std::string result = dump(path);
  EXPECT_NE(result.find("Could not write to dump file"), std::string::npos) << result;
  EXPECT_EQ(file_size(path), 0);
  // The next dump writes normally again.
  EXPECT_EQ(dump(path), "nil");
  // The first byte of the magic is D only in a finished dump, so this marks the file as complete.
  EXPECT_EQ(dump_file(path).header.magic[0], 'D');
}

// The first predicate orders by the second element of each list and the other puts nil before t.
// Equal elements must give nil, since a sort needs a strict order.
TEST_F(PdumperWriterTest, SortPredicates) {
  struct lisp_case {
    const char *form, *expected;
  } cases[] = {
      {"(dump-rerid-portable--sort-predicate '(a 1 x) '(b 2 y))", "t"},
      {"(dump-rerid-portable--sort-predicate '(a 2) '(b 2))", "nil"},
      {"(dump-rerid-portable--sort-predicate '(a 3) '(b 2))", "nil"},
      {"(dump-rerid-portable--sort-predicate-copied nil t)", "t"},
      {"(dump-rerid-portable--sort-predicate-copied t nil)", "nil"},
  };
  for (const lisp_case &c : cases) EXPECT_EQ(value_or_error(c.form), c.expected) << c.form;
}

}  // namespace
