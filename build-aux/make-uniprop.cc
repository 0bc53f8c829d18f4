// Writes the Unicode property tables as Lisp files, one per property, from
// the Unicode character database: char-table literals whose 128-character
// blocks are compressed strings where that is smaller, loaded on first use.
// usage: make-uniprop UCD-DIR OUT-DIR

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int NCHARS = 0x110000;
std::string ucd;

[[noreturn]] void die(const std::string &what) {
  std::fprintf(stderr, "make-uniprop: %s\n", what.c_str());
  std::exit(1);
}

std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The data lines of a database file, comments removed, split at ';'.
std::vector<std::vector<std::string>> records(const std::string &name) {
  std::ifstream in(ucd + "/" + name);
  if (!in) die("cannot read " + ucd + "/" + name);
  std::vector<std::vector<std::string>> out;
  for (std::string line; std::getline(in, line);) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (trim(line).empty()) continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, ';');) fields.push_back(trim(f));
    out.push_back(fields);
  }
  return out;
}

int hex(const std::string &s) { return int(std::strtol(s.c_str(), nullptr, 16)); }

// "XXXX" or "XXXX..YYYY".
void range_of(const std::string &s, int *from, int *to) {
  size_t dots = s.find("..");
  *from = hex(s.substr(0, dots));
  *to = dots == std::string::npos ? *from : hex(s.substr(dots + 2));
}

const char *const categories[] = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl",
                                  "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc",
                                  "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};
const char *const bidi_classes[] = {"L",   "R",   "EN",  "AN",  "BN",  "B",   "AL", "LRE",
                                    "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI",
                                    "ES",  "ET",  "CS",  "NSM", "S",   "WS",  "ON"};

template <size_t N>
int code_of(const char *const (&names)[N], const std::string &name) {
  for (size_t i = 0; i < N; i++)
    if (name == names[i]) return int(i) + 1;
  die("unknown value " + name);
}

// The internal multibyte form of C.
void put_char(std::string &out, int c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// A Lisp string literal of arbitrary bytes: unibyte, escapes of three
// octal digits for everything outside printable ASCII.
std::string lisp_bytes(const std::string &bytes) {
  std::string out = "\"";
  for (unsigned char b : bytes) {
    if (b == '"' || b == '\\') {
      out += '\\';
      out += char(b);
    } else if (b < 32 || b >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", b);
      out += buf;
    } else {
      out += char(b);
    }
  }
  return out + "\"";
}

// Stored values: -1 is nil, anything else a fixnum.
using values = std::vector<int>;

std::string value_text(int v) { return v < 0 ? "nil" : std::to_string(v); }

// Block B of VALS (128 characters, not uniform) as a compressed leaf, in
// whichever form is shorter.  NIL_IS_ZERO: the table's decoder reads nil as
// index 0, so the run-length form may stand for nil too.
std::string leaf(const values &vals, int b, bool nil_is_zero) {
  const int *v = &vals[size_t(b) * 128];
  bool has_nil = false;
  for (int i = 0; i < 128; i++) has_nil |= v[i] < 0;
  int first = 0, last = 127;
  while (v[first] < 0) first++;
  while (v[last] < 0) last--;
  std::string plain(1, '\1');
  put_char(plain, first);
  for (int i = first; i <= last; i++) put_char(plain, v[i] < 0 ? 0 : v[i]);
  if (has_nil && !nil_is_zero) return plain;
  std::string runs(1, '\2');
  for (int i = 0; i < 128;) {
    int value = v[i] < 0 ? 0 : v[i], n = 1;
    while (i + n < 128 && (v[i + n] < 0 ? 0 : v[i + n]) == value) n++;
    put_char(runs, value);
    // A count follows a longer run, and any run before a value that would be taken for one.
    if (n > 1 || (i + n < 128 && v[i + n] >= 128)) put_char(runs, 128 + n);
    i += n;
  }
  return runs.size() < plain.size() ? runs : plain;
}

bool uniform(const values &vals, int from, int n) {
  for (int i = from + 1; i < from + n; i++)
    if (vals[size_t(i)] != vals[size_t(from)]) return false;
  return true;
}

// The slot covering FROM at DEPTH (0 top, 1, 2): a value, a sub-table or a leaf.
std::string slot(const values &vals, int from, int depth, bool nil_is_zero) {
  static const int chars[] = {65536, 4096, 128};
  static const int size[] = {16, 32};
  if (from >= NCHARS) return "nil";
  if (uniform(vals, from, chars[depth])) return value_text(vals[size_t(from)]);
  if (depth == 2) return lisp_bytes(leaf(vals, from / 128, nil_is_zero));
  std::string out = "#^^[" + std::to_string(depth + 1) + " " + std::to_string(from);
  int n = chars[depth + 1];
  for (int i = 0; i < size[depth]; i++) out += (i % 8 ? " " : "\n") + slot(vals, from + i * n, depth + 1, nil_is_zero);
  return out + "]";
}

struct table_spec {
  std::string file, prop;
  std::string decoder = "nil", encoder = "nil", value_vector = "nil";
  // The value of characters no slot gives one (those beyond Unicode).
  std::string dflt = "nil";
};

// The file defining PROP's table: it puts the table in place of the file
// name in `char-code-property-alist'.
void write_table(const std::string &dir, const table_spec &t, const values &vals) {
  bool nil_is_zero = t.decoder == "0";
  std::string out = ";;; " + t.file + " --- the Unicode property `" + t.prop +
                    "' (generated)  -*- lexical-binding: t -*-\n"
                    "(let ((table #^[" + t.dflt + " nil char-code-property-table nil";
  for (int i = 0; i < 64; i++) out += "\n" + slot(vals, i * 65536, 0, nil_is_zero);
  out += "\n" + t.prop + " " + t.decoder + " " + t.encoder + " nil " + t.value_vector + "])\n";
  out += "      (entry (assq '" + t.prop + " char-code-property-alist)))\n"
         "  (if entry (setcdr entry table)\n"
         "    (setq char-code-property-alist (cons (cons '" + t.prop + " table) char-code-property-alist))))\n";
  std::ofstream f(dir + "/" + t.file);
  f << out;
  if (!f) die("cannot write " + dir + "/" + t.file);
}


struct unicode_data {
  values category = values(NCHARS, 30), upper = values(NCHARS, -1), lower = values(NCHARS, -1),
         title = values(NCHARS, -1);
  std::map<int, std::string> names;
};

// Ranges of ideographs named by their code: (PREFIX FROM TO).
std::string ideograph_ranges;

unicode_data read_unicode_data() {
  unicode_data d;
  int range_start = -1;
  for (auto &r : records("UnicodeData.txt")) {
    int c = hex(r[0]);
    const std::string &name = r[1];
    int gc = code_of(categories, r[2]);
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ", First>") == 0) {
      range_start = c;
      continue;
    }
    int from = c;
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ", Last>") == 0) {
      from = range_start;
      const char *prefix = name.rfind("<CJK Ideograph", 0) == 0 ? "CJK UNIFIED IDEOGRAPH-"
                           : name.rfind("<Tangut Ideograph", 0) == 0 ? "TANGUT IDEOGRAPH-"
                                                                    : nullptr;
      if (prefix)
        ideograph_ranges += "\n(\"" + std::string(prefix) + "\" " + std::to_string(from) + " " + std::to_string(c) + ")";
    }
    for (int k = from; k <= c; k++) d.category[size_t(k)] = gc;
    if (from != c) continue;
    if (name[0] != '<') d.names[c] = name;
    if (!r[12].empty()) d.upper[size_t(c)] = hex(r[12]);
    if (!r[13].empty()) d.lower[size_t(c)] = hex(r[13]);
    // An empty title-case field means the upper-case mapping.
    if (r.size() > 14 && !r[14].empty()) d.title[size_t(c)] = hex(r[14]);
    else d.title[size_t(c)] = d.upper[size_t(c)];
  }
  return d;
}

// The "@missing" lines of FILE: the values of code points it does not list,
// later lines overriding earlier ones.
std::vector<std::vector<std::string>> missing_records(const std::string &file) {
  std::ifstream in(ucd + "/" + file);
  std::vector<std::vector<std::string>> out;
  const std::string tag = "# @missing:";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(tag, 0) != 0) continue;
    std::vector<std::string> fields;
    std::stringstream ss(line.substr(tag.size()));
    for (std::string f; std::getline(ss, f, ';');) fields.push_back(trim(f));
    out.push_back(fields);
  }
  return out;
}

// A property of ranges: FILE's field 1 mapped through CODE; its "@missing"
// values, else DEFAULT, elsewhere.
template <typename F>
values ranged(const std::string &file, int dflt, F code) {
  values v(NCHARS, dflt);
  for (auto &r : missing_records(file)) {
    int from, to;
    range_of(r[0], &from, &to);
    int x = code(r);
    for (int c = from; c <= to; c++) v[size_t(c)] = x;
  }
  for (auto &r : records(file)) {
    int from, to;
    range_of(r[0], &from, &to);
    int x = code(r);
    for (int c = from; c <= to; c++) v[size_t(c)] = x;
  }
  return v;
}

// A table whose values are Lisp objects kept in its value vector, stored as indexes.
struct indexed {
  values vals = values(NCHARS, -1);
  std::vector<std::string> items{"nil"};  // index 0: no value
  std::map<std::string, int> index;
  int index_of(const std::string &item) {
    auto it = index.find(item);
    if (it != index.end()) return it->second;
    items.push_back(item);
    return index[item] = int(items.size()) - 1;
  }
  void set(int c, const std::string &item) { vals[size_t(c)] = index_of(item); }
  std::string vector() const {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); i++) out += (i ? (i % 8 ? " " : "\n") : "") + items[i];
    return out + "]";
  }
};

std::string script_symbol(std::string s) {
  for (char &ch : s) ch = ch == '_' ? '-' : char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The start-up data of `char-script-table': ranges of one script each.
void write_scripts(const std::string &dir) {
  std::string out = ";;; uni-script.ol --- the script of every character (generated)  -*- lexical-binding: t -*-\n"
                    "(mapc (lambda (r) (set-char-table-range char-script-table (cons (car r) (car (cdr r))) (nth 2 r)))\n'(";
  int n = 0;
  for (auto &r : records("Scripts.txt")) {
    int from, to;
    range_of(r[0], &from, &to);
    out += (n++ % 4 ? " " : "\n") + ("(" + std::to_string(from) + " " + std::to_string(to) + " " + script_symbol(r[1]) + ")");
  }
  out += "))\n";
  std::ofstream f(dir + "/uni-script.ol");
  f << out;
  if (!f) die("cannot write uni-script.ol");
}

// The start-up data of `char-width-table': the wide characters (East Asian
// width W or F) take 2 columns, the non-spacing and enclosing marks and the
// format characters none; ranges of one width each, everything else untouched.
void write_widths(const std::string &dir, const values &category, const indexed &east_asian) {
  auto width_of = [&](size_t c) {
    int g = category[c];
    if (g == code_of(categories, "Mn") || g == code_of(categories, "Me") || g == code_of(categories, "Cf")) return 0;
    int w = east_asian.vals[c];
    return w > 0 && (east_asian.items[size_t(w)] == "W" || east_asian.items[size_t(w)] == "F") ? 2 : -1;
  };
  std::string out = ";;; uni-width.ol --- the wide and zero-width characters (generated)  -*- lexical-binding: t -*-\n"
                    "(mapc (lambda (r) (set-char-table-range char-width-table (cons (car r) (car (cdr r))) (nth 2 r)))\n'(";
  int n = 0;
  for (size_t c = 0; c < NCHARS;) {
    int w = width_of(c);
    size_t end = c + 1;
    while (end < NCHARS && width_of(end) == w) end++;
    if (w >= 0)
      out += (n++ % 4 ? " " : "\n") + ("(" + std::to_string(c) + " " + std::to_string(end - 1) + " " + std::to_string(w) + ")");
    c = end;
  }
  out += "))\n";
  std::ofstream f(dir + "/uni-width.ol");
  f << out;
  if (!f) die("cannot write uni-width.ol");
}

// The table `char-from-name' reads: every name, alias and Hangul syllable
// name to its character, as one hash-table literal (reading it runs no
// Lisp), and the ranges of ideographs named by their code.
void write_name_data(const std::string &dir, const std::map<int, std::string> &names) {
  std::vector<std::pair<std::string, int>> entries;
  for (auto &[c, name] : names) entries.push_back({name, c});
  for (auto &r : records("NameAliases.txt")) entries.push_back({r[1], hex(r[0])});
  std::vector<std::string> parts[3];  // initial, medial and final consonant names
  for (auto &r : records("Jamo.txt")) {
    int c = hex(r[0]);
    parts[c < 0x1161 ? 0 : c < 0x11A8 ? 1 : 2].push_back(r.size() > 1 ? r[1] : "");
  }
  parts[2].insert(parts[2].begin(), "");  // no final consonant
  if (parts[0].size() != 19 || parts[1].size() != 21 || parts[2].size() != 28) die("unexpected Jamo.txt");
  for (int s = 0; s < 19 * 21 * 28; s++)
    entries.push_back({"HANGUL SYLLABLE " + parts[0][size_t(s / 588)] + parts[1][size_t(s % 588 / 28)] +
                           parts[2][size_t(s % 28)],
                       0xAC00 + s});
  std::string out = ";;; uni-name-aux.ol --- character names to characters (generated)  -*- lexical-binding: t -*-\n"
                    "(setq unicode--names #s(hash-table size " + std::to_string(entries.size()) + " test equal data (";
  for (size_t i = 0; i < entries.size(); i++)
    out += (i % 4 ? " " : "\n") + lisp_bytes(entries[i].first) + " " + std::to_string(entries[i].second);
  out += ")))\n(setq unicode--ideograph-ranges '(" + ideograph_ranges + "))\n";
  std::ofstream f(dir + "/uni-name-aux.ol");
  f << out;
  if (!f) die("cannot write uni-name-aux.ol");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) die("usage: make-uniprop UCD-DIR OUT-DIR");
  ucd = argv[1];
  std::string dir = argv[2];
  unicode_data d = read_unicode_data();

  write_table(dir, {"uni-category.ol", "general-category"}, d.category);
  // The defaults of unlisted code points are written with the long names.
  static const std::map<std::string, std::string> long_names = {
      {"Left_To_Right", "L"}, {"Right_To_Left", "R"}, {"Arabic_Letter", "AL"}, {"European_Terminator", "ET"},
      {"Boundary_Neutral", "BN"}};
  // Raw bytes and the rest beyond Unicode read left to right: the engine
  // needs a class for every character.
  write_table(dir, {"uni-bidi.ol", "bidi-class", "nil", "nil", "nil", std::to_string(code_of(bidi_classes, "L"))},
              ranged("extracted/DerivedBidiClass.txt", code_of(bidi_classes, "L"), [](auto &r) {
                auto it = long_names.find(r[1]);
                return code_of(bidi_classes, it == long_names.end() ? r[1] : it->second);
              }));
  values mirror(NCHARS, -1);
  for (auto &r : records("BidiMirroring.txt")) mirror[size_t(hex(r[0]))] = hex(r[1]);
  write_table(dir, {"uni-mirrored.ol", "mirroring", "nil", "0"}, mirror);
  values brackets(NCHARS, 1);
  for (auto &r : records("BidiBrackets.txt")) brackets[size_t(hex(r[0]))] = r[2] == "o" ? 2 : 3;
  write_table(dir, {"uni-brackets.ol", "bracket-type"}, brackets);
  write_table(dir, {"uni-lowercase.ol", "lowercase", "nil", "0"}, d.lower);
  write_table(dir, {"uni-uppercase.ol", "uppercase", "nil", "0"}, d.upper);
  write_table(dir, {"uni-titlecase.ol", "titlecase", "nil", "0"}, d.title);

  // Unconditional special casings: strings of the mapped characters.
  indexed special[3];  // lower, title, upper as the file orders them
  for (auto &r : records("SpecialCasing.txt")) {
    if (r.size() > 4 && !r[4].empty()) continue;  // conditional on language or context
    int c = hex(r[0]);
    for (int k = 0; k < 3; k++) {
      std::string bytes;
      std::stringstream ss(r[size_t(k) + 1]);
      for (std::string h; ss >> h;) put_char(bytes, hex(h));
      special[k].set(c, lisp_bytes(bytes));
    }
  }
  const char *special_names[] = {"special-lowercase", "special-titlecase", "special-uppercase"};
  for (int k = 0; k < 3; k++)
    write_table(dir, {"uni-" + std::string(special_names[k]) + ".ol", special_names[k], "0", "1", special[k].vector()},
                special[k].vals);

  indexed names;
  for (auto &[c, name] : d.names) names.set(c, lisp_bytes(name));
  write_table(dir, {"uni-name.ol", "name", "0", "1", names.vector()}, names.vals);

  indexed widths;
  widths.vals = ranged("EastAsianWidth.txt", -1, [&](auto &r) { return widths.index_of(r[1]); });
  write_table(dir, {"uni-east-asian-width.ol", "east-asian-width", "0", "1", widths.vector()}, widths.vals);

  write_scripts(dir);
  write_widths(dir, d.category, widths);
  write_name_data(dir, d.names);
  return 0;
}
