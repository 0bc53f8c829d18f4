// libFuzzer target for qtags: bytes read as one source file through
// readline, #line directives, the regexps and the row's scanner, under the
// language row the first byte chooses; with its high bit set, the first line
// is a user regexp too.  The second byte's bits are the settings the
// scanners read.  `make check' runs it a few seconds; longer:
//   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DRERID_FUZZ=ON
//   cmake --build build/fuzz --target qtags_fuzz
//   build/fuzz/qtags_fuzz -max_total_time=60 -max_len=4096 CORPUS-DIR test/fuzz/qtags_corpus
#define QTAGS_NO_MAIN
#include "qtags.cc"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Regexps in force for every input: one per row, and the multi-line,
// case-folding and empty-match kinds.
regexp *standing_regexps() {
  for (language *lang = lang_names; lang->name; lang++) {
    std::string arg = std::string("{") + lang->name + "}/[a-z_]+\\([0-9]\\)/\\1-\\0/";
    analyze_regex(arg.data());
  }
  char multi[] = "/begin.*end/B/s", fold[] = "/DEF[ \t]+\\([^ \t(]+\\)/\\1/i", empty[] = "/x*/",
       lines[] = "/a\\nb/m";
  for (char *arg : {multi, fold, empty, lines}) analyze_regex(arg);
  return p_head;
}

// No regexp files, and no name template with a backslash: one ending in a
// backslash ends the run, by design.  Few repetition operators: the
// engine's compiler copies a tree for each, which stacked ones multiply.
bool usable_regexp(const std::string &arg) {
  if (arg.empty() || arg[0] == '@') return false;
  if (std::count_if(arg.begin(), arg.end(), [](char ch) { return ch == '*' || ch == '+' || ch == '?'; }) > 4)
    return false;
  std::string copy(arg.c_str() + (arg[0] == '{' && arg.find('}') != arg.npos ? arg.find('}') + 1 : 0));
  if (copy.empty()) return true;
  char *name = scan_separators(copy.data());
  return !name || std::strchr(name + 1, '\\') == nullptr;
}

void forget_files() {
  put_entries(nodehead);
  free_tree(nodehead);
  nodehead = last_node = nullptr;
  last_written_fdp = nullptr;
  while (fdhead) {
    fdesc *fdp = fdhead;
    fdhead = fdp->next;
    free_fdesc(fdp);
  }
  curfdp = nullptr;
}

}  // namespace

// The scanners' settings from the bits of FLAGS.
void set_settings(uint8_t flags) {
  members = flags & 1;
  globals = (flags >> 1) & 1;
  declarations = (flags >> 2) & 1;
  packages_only = (flags >> 3) & 1;
  typedefs = (flags >> 4) & 1;
  class_qualify = (flags >> 5) & 1;
  no_line_directive = (flags >> 6) & 1;
  cplusplus = ignoreindent = (flags >> 7) & 1;  // -C and -I, for the C family
  constantypedefs = typedefs_or_cplusplus = !packages_only;  // -D and its kin, for the C family
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static regexp *standing = [] {
    progname = "qtags_fuzz";
    setenv("TEXTAGS", "::mycmd:sec:", 1);  // TeX's table, empty entries included, is made once
    tagfile = "/dev/null";
    prepare_run();
    tagf = std::fopen("/dev/null", "wb");
    return standing_regexps();
  }();
  if (size < 3) return 0;
  constexpr size_t rows = sizeof lang_names / sizeof lang_names[0];  // the end row stands for "decide by name"
  size_t row = data[0] % (rows + 1);
  language *lang = row < rows - 1 ? &lang_names[row] : row == rows - 1 ? nullptr : &mercury_language;
  const char *name = lang && lang->suffixes[0] ? "in.x" : "in.m";
  set_settings(data[1]);
  std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
  if (data[0] & 0x80) {
    std::string arg = text.substr(0, text.find('\n'));
    if (usable_regexp(arg)) analyze_regex(arg.data());
  }
  FILE *inf = fmemopen(text.data(), text.size(), "rb");
  if (!inf) return 0;
  process_file(inf, name, lang);
  std::fclose(inf);
  forget_files();
  free_regexps_above(standing);
  return 0;
}
