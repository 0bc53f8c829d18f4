// Build-time generator: collects the built-in symbols (DEFSYM), primitives
// (DEFUN) and built-in variables (DEFVAR_*) that the sources declare, and
// writes the symbol table, the `globals' record, the primitive declarations,
// the registration of every primitive and the documentation-string file.
// An output is replaced only when its content changes, so that editing one
// body recompiles one file.  A hand-written `defsubr' call in a source is an
// error: the generated registration is the only list of primitives.
//
// usage: make-globals OUTDIR SOURCE...

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct variable {
  std::string lisp_name, c_name, kind, doc;
};
struct primitive {
  std::string lisp_name, c_name, s_name, params, doc;
};

std::map<std::string, std::string> symbols;  // C name -> Lisp name
std::vector<variable> variables;
std::vector<primitive> primitives;
bool failed = false;

void fail(const std::string &file, const std::string &msg) {
  std::cerr << file << ": " << msg << "\n";
  failed = true;
}

// Decode one C string literal starting at s[i] == '"'; i ends past it.
std::string read_literal(const std::string &s, size_t &i) {
  std::string out;
  ++i;
  while (i < s.size() && s[i] != '"') {
    char c = s[i++];
    if (c != '\\') {
      out += c;
      continue;
    }
    char e = s[i++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      case 'f': out += '\f'; break;
      case 'e': out += '\033'; break;
      case 'x': {
        int v = 0;
        while (i < s.size() && std::isxdigit((unsigned char)s[i]))
          v = v * 16 + (std::isdigit((unsigned char)s[i]) ? s[i] - '0' : (std::tolower(s[i]) - 'a' + 10)), ++i;
        out += (char)v;
        break;
      }
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        int v = e - '0';
        for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; k++) v = v * 8 + (s[i++] - '0');
        out += (char)v;
        break;
      }
      default: out += e;
    }
  }
  ++i;
  return out;
}

void skip_space_and_comments(const std::string &s, size_t &i) {
  for (;;) {
    while (i < s.size() && std::isspace((unsigned char)s[i])) ++i;
    if (s.compare(i, 2, "//") == 0) {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (s.compare(i, 2, "/*") == 0) {
      size_t e = s.find("*/", i + 2);
      i = e == std::string::npos ? s.size() : e + 2;
    } else {
      return;
    }
  }
}

// One macro argument: either a sequence of adjacent string literals (decoded
// and joined, flagged as literal) or raw text up to the next top-level comma.
struct arg {
  std::string text;
  bool literal = false;
};

bool read_args(const std::string &s, size_t &i, std::vector<arg> &args) {
  skip_space_and_comments(s, i);
  if (i >= s.size() || s[i] != '(') return false;
  ++i;
  for (;;) {
    skip_space_and_comments(s, i);
    arg a;
    if (i < s.size() && s[i] == '"') {
      a.literal = true;
      while (i < s.size() && s[i] == '"') {
        a.text += read_literal(s, i);
        skip_space_and_comments(s, i);
      }
    } else {
      int depth = 0;
      while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
          size_t j = i;
          read_literal(s, i);
          a.text += s.substr(j, i - j);
          continue;
        }
        if (c == '\'') {
          size_t j = i++;
          if (s[i] == '\\') ++i;
          while (i < s.size() && s[i] != '\'') ++i;
          ++i;
          a.text += s.substr(j, i - j);
          continue;
        }
        if (s.compare(i, 2, "/*") == 0 || s.compare(i, 2, "//") == 0) {
          skip_space_and_comments(s, i);
          a.text += ' ';
          continue;
        }
        if (c == '(' || c == '[' || c == '{') depth++;
        if (depth == 0 && (c == ',' || c == ')')) break;
        if (c == ')' || c == ']' || c == '}') depth--;
        a.text += c;
        ++i;
      }
      while (!a.text.empty() && std::isspace((unsigned char)a.text.back())) a.text.pop_back();
    }
    args.push_back(a);
    skip_space_and_comments(s, i);
    if (i >= s.size()) return false;
    if (s[i] == ')') {
      ++i;
      return true;
    }
    if (s[i] != ',') return false;
    ++i;
  }
}

// The parenthesised parameter list that follows a DEFUN, copied as written.
std::string read_params(const std::string &s, size_t &i) {
  skip_space_and_comments(s, i);
  if (i >= s.size() || s[i] != '(') return "";
  size_t start = i;
  int depth = 0;
  while (i < s.size()) {
    if (s[i] == '(') depth++;
    if (s[i] == ')' && --depth == 0) {
      ++i;
      break;
    }
    ++i;
  }
  std::string p = s.substr(start, i - start);
  std::string out;
  for (char c : p) {
    if (c == '\n' || c == '\t') c = ' ';
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

void add_symbol(const std::string &file, const std::string &c, const std::string &lisp) {
  auto it = symbols.find(c);
  if (it != symbols.end() && it->second != lisp)
    fail(file, "symbol " + c + " named both \"" + it->second + "\" and \"" + lisp + "\"");
  symbols[c] = lisp;
}

void scan(const std::string &file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string s = ss.str();
  size_t i = 0;
  bool line_start = true;
  std::string previous_word;  // tells the definition of defsubr from a call
  while (i < s.size()) {
    char c = s[i];
    if (s.compare(i, 2, "//") == 0 || s.compare(i, 2, "/*") == 0) {
      skip_space_and_comments(s, i);
      continue;
    }
    if (c == '\n') {
      line_start = true;
      ++i;
      continue;
    }
    if (c == '#' && line_start) {  // preprocessor lines (macro definitions) are not declarations
      while (i < s.size() && s[i] != '\n') {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        ++i;
      }
      continue;
    }
    if (!std::isspace((unsigned char)c)) line_start = false;
    if (c == '"') {
      read_literal(s, i);
      continue;
    }
    if (c == '\'') {
      ++i;
      if (i < s.size() && s[i] == '\\') ++i;
      while (i < s.size() && s[i] != '\'') ++i;
      ++i;
      continue;
    }
    if (!(std::isalpha((unsigned char)c) || c == '_')) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && (std::isalnum((unsigned char)s[j]) || s[j] == '_')) ++j;
    std::string word = s.substr(i, j - i);
    bool after_void = previous_word == "void";
    previous_word = word;
    i = j;
    std::vector<arg> args;
    if (word == "defsubr" && !after_void) {
      size_t line = 1 + std::count(s.begin(), s.begin() + ptrdiff_t(i), '\n');
      fail(file + ":" + std::to_string(line),
           "hand-written defsubr call; the generated register_primitives registers every DEFUN");
    } else if (word == "DEFSYM") {
      size_t k = i;
      if (!read_args(s, k, args) || args.size() != 2 || !args[1].literal) {
        fail(file, "malformed DEFSYM");
        continue;
      }
      add_symbol(file, args[0].text, args[1].text);
      i = k;
    } else if (word == "DEFUN") {
      size_t k = i;
      if (!read_args(s, k, args) || args.size() != 7 || !args[0].literal) {
        fail(file, "malformed DEFUN near " + (args.empty() ? std::string("?") : args[0].text));
        continue;
      }
      primitive p{args[0].text, args[1].text, args[2].text, read_params(s, k), args[6].text};
      if (p.params.empty()) fail(file, "DEFUN " + p.lisp_name + " lacks a parameter list");
      primitives.push_back(p);
      i = k;
    } else if (word == "DEFVAR_LISP" || word == "DEFVAR_LISP_NOPRO" || word == "DEFVAR_INT" ||
               word == "DEFVAR_BOOL" || word == "DEFVAR_KBOARD" || word == "DEFVAR_PER_BUFFER") {
      size_t k = i;
      if (!read_args(s, k, args) || args.size() < 3 || !args[0].literal) {
        fail(file, "malformed " + word);
        continue;
      }
      variables.push_back({args[0].text, args[1].text, word, args.back().text});
      i = k;
    }
  }
}

bool write_if_changed(const std::string &path, const std::string &content) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::stringstream ss;
    ss << in.rdbuf();
    if (ss.str() == content) return true;
  }
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << content;
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

std::string c_escape(const std::string &t) {
  std::string o;
  for (unsigned char c : t) {
    if (c == '"' || c == '\\') o += '\\', o += (char)c;
    else if (c < 32 || c >= 127) {
      char b[8];
      std::snprintf(b, sizeof b, "\\%03o", c);
      o += b;
    } else
      o += (char)c;
  }
  return o;
}

// The bytes a text of the documentation file cannot hold literally: 0x1F
// starts a record, so it and NUL are written as 0x01 and a letter, and 0x01
// itself is doubled.
std::string doc_escape(const std::string &t) {
  std::string o;
  for (char c : t) {
    if (c == '\x01')
      o += "\x01\x01";
    else if (c == '\0')
      o += "\x01" "0";
    else if (c == '\x1f')
      o += "\x01_";
    else
      o += c;
  }
  return o;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::cerr << "usage: make-globals OUTDIR SOURCE...\n";
    return 2;
  }
  std::string outdir = argv[1];
  std::vector<std::string> files(argv + 2, argv + argc);
  std::sort(files.begin(), files.end());
  for (auto &f : files) scan(f);

  // The first five symbols are fixed: the tagging scheme puts nil, t and the
  // unbound marker at 0, 48 and 96.
  const std::vector<std::pair<std::string, std::string>> fixed = {
      {"Qnil", "nil"}, {"Qt", "t"}, {"Qunbound", "unbound"}, {"Qerror", "error"}, {"Qlambda", "lambda"}};
  for (auto &[c, l] : fixed) add_symbol("<fixed>", c, l);
  std::vector<std::pair<std::string, std::string>> order(fixed);
  for (auto &[c, l] : symbols) {
    bool is_fixed = false;
    for (auto &f : fixed) is_fixed |= f.first == c;
    if (!is_fixed) order.push_back({c, l});
  }
  std::set<std::string> seen_var;
  for (auto &v : variables)
    if (!seen_var.insert(v.c_name).second) fail("<all>", "variable " + v.c_name + " defined twice");
  std::set<std::string> seen_fn;
  for (auto &p : primitives)
    if (!seen_fn.insert(p.c_name).second) fail("<all>", "primitive " + p.c_name + " defined twice");
  if (failed) return 1;

  std::ostringstream h;
  h << "// Generated from the sources by build-aux/make-globals; do not edit.\n#pragma once\n\n";
  h << "enum builtin_symbol_index {\n";
  for (auto &[c, l] : order) h << "  i_" << c << ",\n";
  h << "  NUM_BUILTIN_SYMBOLS\n};\n\n";
  for (auto &[c, l] : order)
    h << "inline constexpr lisp_object " << c << " = builtin_lisp_symbol(i_" << c << ");\n";
  h << "\nstruct rerid_globals {\n";
  for (auto &v : variables) {
    if (v.kind == "DEFVAR_LISP" || v.kind == "DEFVAR_LISP_NOPRO")
      h << "  lisp_object f_" << v.c_name << ";\n";
    else if (v.kind == "DEFVAR_INT")
      h << "  intmax_t f_" << v.c_name << ";\n";
    else if (v.kind == "DEFVAR_BOOL")
      h << "  bool f_" << v.c_name << ";\n";
  }
  h << "  char f__unused;\n};\nextern rerid_globals globals;\n\n";
  for (auto &v : variables)
    if (v.kind == "DEFVAR_LISP" || v.kind == "DEFVAR_LISP_NOPRO" || v.kind == "DEFVAR_INT" || v.kind == "DEFVAR_BOOL")
      h << "#define " << v.c_name << " globals.f_" << v.c_name << "\n";
  h << "\n// Primitives, and their registration (the start-up of a process without a dump).\n";
  h << "void register_primitives();\n";
  for (auto &p : primitives)
    h << "lisp_object " << p.c_name << " " << p.params << ";\nextern lisp_subr " << p.s_name << ";\n";

  // The registration of every primitive, in the order of the sources.
  std::ostringstream reg;
  reg << "// Generated from the sources by build-aux/make-globals; do not edit.\n#include \"object.h\"\n\n";
  reg << "void register_primitives() {\n";
  for (auto &p : primitives) reg << "  defsubr(&" << p.s_name << ");\n";
  reg << "}\n";

  std::ostringstream syms;
  syms << "// Generated from the sources by build-aux/make-globals; do not edit.\n";
  syms << "const char *const defsym_name[NUM_BUILTIN_SYMBOLS] = {\n";
  for (auto &[c, l] : order) syms << "  \"" << c_escape(l) << "\",\n";
  syms << "};\n";

  // Documentation-string file: one record per documented item, 0x1F, the
  // kind letter, the name and a newline, then the text up to the next record.
  std::ostringstream doc;
  for (auto &p : primitives) doc << '\x1f' << 'F' << p.lisp_name << '\n' << doc_escape(p.doc);
  for (auto &v : variables) doc << '\x1f' << 'V' << v.lisp_name << '\n' << doc_escape(v.doc);

  bool ok = write_if_changed(outdir + "/globals.h", h.str()) &&
            write_if_changed(outdir + "/symbols.inc", syms.str()) &&
            write_if_changed(outdir + "/primitives.cc", reg.str()) &&
            write_if_changed(outdir + "/DOC", doc.str());
  if (!ok) {
    std::cerr << "make-globals: cannot write into " << outdir << "\n";
    return 1;
  }
  return 0;
}
