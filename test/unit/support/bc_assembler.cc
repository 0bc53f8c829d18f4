// Test support: the byte-code assembler.  Parses the program text into
// instructions, lays them out, resolves labels and switch tables, and finds
// the maximum stack depth by walking every path.

#include "bc_assembler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "alloc.h"
#include "forms.h"

namespace {

// This never returns, so callers carry on after a check without an else: parse_line uses F
// straight after its null test.
[[noreturn]] void bad_program(const std::string &line, const char *why) {
  std::fprintf(stderr, "bc_assemble: %s: %s\n", why, line.c_str());
  std::abort();
}

// How an operation is written and what it does to the stack.
enum class operand { none, count, label, symbol, constant, table, raw, depth };

// For forms with a fixed effect, flow takes POPS from the depth and adds PUSHES. For call, list-n,
// concat-n, insert-n and discard-n it works out the depth from the count instead.
struct op_form {
  const char *name;
  int code;        // the plain form; for counts and symbols, that of the short group
  operand kind;
  int pops, pushes;
};

// Operations with fixed stack effects, by their names in the opcode table.
const op_form plain_ops[] = {
    {"pophandler", 48, operand::none, 0, 0},     {"nth", 56, operand::none, 2, 1},
    {"symbolp", 57, operand::none, 1, 1},        {"consp", 58, operand::none, 1, 1},
    {"stringp", 59, operand::none, 1, 1},        {"listp", 60, operand::none, 1, 1},
    {"eq", 61, operand::none, 2, 1},             {"memq", 62, operand::none, 2, 1},
    {"not", 63, operand::none, 1, 1},            {"car", 64, operand::none, 1, 1},
    {"cdr", 65, operand::none, 1, 1},            {"cons", 66, operand::none, 2, 1},
    {"list-1", 67, operand::none, 1, 1},         {"list-2", 68, operand::none, 2, 1},
    {"list-3", 69, operand::none, 3, 1},         {"list-4", 70, operand::none, 4, 1},
    {"length", 71, operand::none, 1, 1},         {"aref", 72, operand::none, 2, 1},
    {"aset", 73, operand::none, 3, 1},           {"symbol-value", 74, operand::none, 1, 1},
    {"symbol-function", 75, operand::none, 1, 1}, {"set", 76, operand::none, 2, 1},
    {"fset", 77, operand::none, 2, 1},           {"get", 78, operand::none, 2, 1},
    {"substring", 79, operand::none, 3, 1},      {"concat-2", 80, operand::none, 2, 1},
    {"concat-3", 81, operand::none, 3, 1},       {"concat-4", 82, operand::none, 4, 1},
    {"sub1", 83, operand::none, 1, 1},           {"add1", 84, operand::none, 1, 1},
    {"=", 85, operand::none, 2, 1},              {">", 86, operand::none, 2, 1},
    {"<", 87, operand::none, 2, 1},              {"<=", 88, operand::none, 2, 1},
    {">=", 89, operand::none, 2, 1},             {"minus", 90, operand::none, 2, 1},
    {"negate", 91, operand::none, 1, 1},         {"plus", 92, operand::none, 2, 1},
    {"max", 93, operand::none, 2, 1},            {"min", 94, operand::none, 2, 1},
    {"mult", 95, operand::none, 2, 1},           {"point", 96, operand::none, 0, 1},
    {"save-current-buffer-1", 97, operand::none, 0, 0}, {"goto-char", 98, operand::none, 1, 1},
    {"insert", 99, operand::none, 1, 1},         {"point-max", 100, operand::none, 0, 1},
    {"point-min", 101, operand::none, 0, 1},     {"char-after", 102, operand::none, 1, 1},
    {"following-char", 103, operand::none, 0, 1}, {"preceding-char", 104, operand::none, 0, 1},
    {"current-column", 105, operand::none, 0, 1}, {"indent-to", 106, operand::none, 1, 1},
    {"eolp", 108, operand::none, 0, 1},          {"eobp", 109, operand::none, 0, 1},
    {"bolp", 110, operand::none, 0, 1},          {"bobp", 111, operand::none, 0, 1},
    {"current-buffer", 112, operand::none, 0, 1}, {"set-buffer", 113, operand::none, 1, 1},
    {"save-current-buffer", 114, operand::none, 0, 0}, {"interactive-p", 116, operand::none, 0, 1},
    {"forward-char", 117, operand::none, 1, 1},  {"forward-word", 118, operand::none, 1, 1},
    {"skip-chars-forward", 119, operand::none, 2, 1}, {"skip-chars-backward", 120, operand::none, 2, 1},
    {"forward-line", 121, operand::none, 1, 1},  {"char-syntax", 122, operand::none, 1, 1},
    {"buffer-substring", 123, operand::none, 2, 1}, {"delete-region", 124, operand::none, 2, 1},
    {"narrow-to-region", 125, operand::none, 2, 1}, {"widen", 126, operand::none, 0, 1},
    {"end-of-line", 127, operand::none, 1, 1},   {"return", 135, operand::none, 1, 0},
    {"discard", 136, operand::none, 1, 0},       {"dup", 137, operand::none, 1, 2},
    {"save-excursion", 138, operand::none, 0, 0}, {"save-window-excursion", 139, operand::none, 1, 1},
    {"save-restriction", 140, operand::none, 0, 0}, {"catch", 141, operand::none, 2, 1},
    {"unwind-protect", 142, operand::none, 1, 0}, {"condition-case", 143, operand::none, 3, 1},
    {"temp-output-buffer-setup", 144, operand::none, 1, 1}, {"temp-output-buffer-show", 145, operand::none, 2, 1},
    {"set-marker", 147, operand::none, 3, 1},    {"match-beginning", 148, operand::none, 1, 1},
    {"match-end", 149, operand::none, 1, 1},     {"upcase", 150, operand::none, 1, 1},
    {"downcase", 151, operand::none, 1, 1},      {"string-equal", 152, operand::none, 2, 1},
    {"string-lessp", 153, operand::none, 2, 1},  {"equal", 154, operand::none, 2, 1},
    {"nthcdr", 155, operand::none, 2, 1},        {"elt", 156, operand::none, 2, 1},
    {"member", 157, operand::none, 2, 1},        {"assq", 158, operand::none, 2, 1},
    {"nreverse", 159, operand::none, 1, 1},      {"setcar", 160, operand::none, 2, 1},
    {"setcdr", 161, operand::none, 2, 1},        {"car-safe", 162, operand::none, 1, 1},
    {"cdr-safe", 163, operand::none, 1, 1},      {"nconc", 164, operand::none, 2, 1},
    {"quo", 165, operand::none, 2, 1},           {"rem", 166, operand::none, 2, 1},
    {"numberp", 167, operand::none, 1, 1},       {"integerp", 168, operand::none, 1, 1},
    {"switch", 183, operand::none, 2, 0},
    // Counted and labelled forms: the stack effect is worked out per instruction.
    {"stack-ref", 0, operand::count, 0, 1},      {"call", 32, operand::count, 0, 1},
    {"unbind", 40, operand::count, 0, 0},        {"list-n", 175, operand::count, 0, 1},
    {"concat-n", 176, operand::count, 0, 1},     {"insert-n", 177, operand::count, 0, 1},
    {"stack-set", 178, operand::count, 1, 0},    {"discard-n", 182, operand::count, 0, 0},
    {"varref", 8, operand::symbol, 0, 1},        {"varset", 16, operand::symbol, 1, 0},
    {"varbind", 24, operand::symbol, 1, 0},      {"const", 192, operand::constant, 0, 1},
    {"jumptable", 192, operand::table, 0, 1},    {"goto", 130, operand::label, 0, 0},
    {"goto-if-nil", 131, operand::label, 1, 0},  {"goto-if-not-nil", 132, operand::label, 1, 0},
    {"goto-if-nil-else-pop", 133, operand::label, 1, 0}, {"goto-if-not-nil-else-pop", 134, operand::label, 1, 0},
    {"pushcatch", 50, operand::label, 1, 0},     {"pushconditioncase", 49, operand::label, 1, 0},
    {"byte", 0, operand::raw, 0, 0},             {"depth", 0, operand::depth, 0, 0},
};

// parse_line fills in the form, the line and the operand; OFFSET and SIZE stay 0 until assemble
// lays out the program. LINE is kept for errors found after parsing, such as a missing label.
struct instruction {
  const op_form *form;
  std::string line;
  long n = 0;                 // count, constant index, raw byte or depth
  std::string label;          // jump target
  std::vector<std::pair<lisp_object, std::string>> table;  // jumptable entries
  std::string test;           // jumptable test
  long offset = 0, size = 0;
};

// Cuts the line at the first semicolon outside double quotes. Inside a string a backslash skips
// the next character, so an escaped quote does not end the string and a semicolon after it is
// still text.
std::string strip_comment(const std::string &line) {
  bool in_string = false;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] == '\\' && in_string) {
      i++;
      continue;
    }
    if (line[i] == '"') in_string = !in_string;
    if (line[i] == ';' && !in_string) return line.substr(0, i);
  }
  return line;
}

std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Holds one program from parsing to the finished object. Every line must be parsed before layout,
// because jumps may lead forward. Jumps can be encoded only after layout, and flow runs only after
// the labels have been checked, since labels.at throws on a missing one.
struct assembler {
  std::vector<instruction> code;
  std::map<std::string, size_t> labels;  // label -> index of the instruction it precedes
  std::vector<lisp_object> constants;
  std::vector<lisp_object> objects;
  // -1 means that no depth line was seen; 0 is a valid declaration.
  long declared_depth = -1;

  // Slots are numbered in order of first use, and the identical object gets its first slot back.
  // Objects that are merely equal, such as two separate strings with the same text, take two
  // slots.
  long constant_index(lisp_object obj) {
    for (size_t i = 0; i < constants.size(); i++)
      if (constants[i] == obj) return long(i);
    constants.push_back(obj);
    return long(constants.size() - 1);
  }

  lisp_object read_constant(const std::string &text, const std::string &line) {
    if (text.size() > 1 && text[0] == '$') {
      size_t k = std::strtoul(text.c_str() + 1, nullptr, 10);
      if (k >= objects.size()) bad_program(line, "no such object");
      return objects[k];
    }
    return form(text.c_str());
  }

  // Blank lines, labels and depth lines return early, so they take no instruction index and no
  // bytes.
  void parse_line(const std::string &raw) {
    std::string line = trim(strip_comment(raw));
    if (line.empty()) return;
    if (line.back() == ':') {
      // The label belongs to the next instruction to be added, whose byte offset is not known yet,
      // so the index is stored. Two labels in a row share one index; a label defined twice keeps
      // the later place.
      labels[line.substr(0, line.size() - 1)] = code.size();
      return;
    }
    size_t space = line.find_first_of(" \t");
    std::string name = line.substr(0, space), arg = space == std::string::npos ? "" : trim(line.substr(space));
    const op_form *f = nullptr;
    for (const op_form &o : plain_ops)
      if (name == o.name) f = &o;
    if (!f) bad_program(line, "unknown operation");
    instruction in{f, line};
    switch (f->kind) {
      case operand::none:
        if (!arg.empty()) bad_program(line, "unexpected operand");
        break;
      case operand::count:
      case operand::raw:
      case operand::depth: {
        char *end;
        // Base 0 reads 0x80 as 128 and 010 as 8. Text left over, as in 3x, is refused; an empty
        // operand needs its own test, since strtol gives 0 for it with nothing left over.
        in.n = std::strtol(arg.c_str(), &end, 0);
        if (arg.empty() || *end) bad_program(line, "count expected");
        if (f->kind == operand::depth) {
          declared_depth = in.n;
          return;
        }
        break;
      }
      case operand::label:
        if (arg.empty()) bad_program(line, "label expected");
        in.label = arg;
        break;
      case operand::symbol:
      case operand::constant:
        in.n = constant_index(read_constant(arg, line));
        break;
      case operand::table: {
        // TEST KEY LABEL KEY LABEL ...: keys are single tokens.
        std::vector<std::string> words;
        for (size_t i = 0; i < arg.size();) {
          size_t j = arg.find_first_of(" \t", i);
          if (j == std::string::npos) j = arg.size();
          if (j > i) words.push_back(arg.substr(i, j - i));
          i = j + 1;
        }
        // TEST and its pairs make an odd number of words: eq a L1 b L2 is five. TEST alone passes
        // and gives an empty table.
        if (words.empty() || words.size() % 2 == 0) bad_program(line, "TEST KEY LABEL ... expected");
        in.test = words[0];
        for (size_t i = 1; i < words.size(); i += 2) in.table.push_back({read_constant(words[i], line), words[i + 1]});
        // The index must be known now: it settles whether the push takes one byte or three, and so
        // the very offsets the table will hold.
        in.n = long(constants.size());
        constants.push_back(Qnil);  // the table, made once the labels have offsets
        break;
      }
    }
    code.push_back(in);
  }

  // The encoding of an instruction, its operand resolved.
  std::string encode(const instruction &in) const {
    const op_form *f = in.form;
    auto bytes2 = [](int op, long v) { return std::string{char(op), char(v & 0xff), char(v >> 8 & 0xff)}; };
    // Picks the shortest form for the operand. varref, with base 8, gives the byte 11 for index 3,
    // the bytes 14 10 for index 10, and 15 44 1 for index 300, low byte first (44 + 256).
    // stack-ref has a SHORT_MIN of 1, so stack-ref 0 becomes 6 0.
    auto by_size = [&](int base, long v, long short_max, long short_min = 0) {
      if (v >= short_min && v <= short_max) return std::string(1, char(base + v));
      if (v < 256) return std::string{char(base + 6), char(v)};
      return bytes2(base + 7, v);
    };
    switch (f->kind) {
      case operand::none:
        return std::string(1, char(f->code));
      case operand::raw:
        return std::string(1, char(in.n));
      case operand::label:
        // The target's offset is right only after layout, but the length is three bytes whatever
        // the target.
        return bytes2(f->code, code[labels.at(in.label)].offset);
      case operand::symbol:
        return by_size(f->code, in.n, 5);
      case operand::constant:
      case operand::table:
        // Index 63 gives 255, the last value a single byte can hold; index 64 becomes 129 64 0.
        return in.n < 64 ? std::string(1, char(192 + in.n)) : bytes2(129, in.n);
      case operand::count:
        if (f->code == 0) return by_size(0, in.n, 5, 1);
        if (f->code == 32 || f->code == 40) return by_size(f->code, in.n, 5);
        if (f->code == 178 && in.n >= 256) return bytes2(179, in.n);
        return std::string{char(f->code), char(in.n)};
      // parse_line stores no instruction for a depth line, so this case only completes the switch.
      case operand::depth:
        break;
    }
    return "";
  }

  // The successors of instruction I with the stack depth D before it.
  void flow(size_t i, long d, std::vector<long> &depth, std::vector<size_t> &work) const {
    // The first arrival at J sets its depth and queues it; a later one must bring the same depth
    // or the program is rejected. An index past the end is ignored, so a path may run off the last
    // instruction.
    auto reach = [&](size_t j, long dj) {
      if (j >= code.size()) return;
      if (depth[j] < 0) {
        depth[j] = dj;
        work.push_back(j);
      } else if (depth[j] != dj)
        bad_program(code[j].line, "two depths meet here");
    };
    const instruction &in = code[i];
    const op_form *f = in.form;
    long after = d - f->pops + f->pushes;
    // Here the count decides. From depth 5, call 2 takes two arguments and the function and pushes
    // a result, leaving 3; list-n 3 turns three values into one, also leaving 3; discard-n 130
    // leaves 3 too, as only its low seven bits (2) count. The other counted forms keep the effect
    // given in the table.
    if (f->kind == operand::count) {
      long n = in.n;
      if (f->code == 32)
        after = d - n;
      else if (f->code == 182)
        after = d - (n & 127);
      else if (f->code >= 175 && f->code <= 177)
        after = d - n + 1;
    }
    std::string name = f->name;
    if (f->kind == operand::label) {
      size_t target = labels.at(in.label);
      bool handler = name == "pushcatch" || name == "pushconditioncase";
      bool keeps = name.find("else-pop") != std::string::npos;
      // A handler starts with the popped operand replaced by the caught value, hence D again. An
      // else-pop jump keeps the tested value when taken and drops it otherwise: from depth 3 the
      // target sees 3 and the next instruction 2.
      reach(target, handler ? d : keeps ? d : after);
      if (name != "goto") reach(i + 1, after);
      return;
    }
    // The targets are read from the instruction written just before, so a jumptable must stand
    // directly in front of its switch for them to be walked. The next instruction is reached as
    // well, for a key that the table lacks.
    if (name == "switch" && i > 0 && code[i - 1].form->kind == operand::table)
      for (const auto &entry : code[i - 1].table) reach(labels.at(entry.second), after);
    // Nothing runs on after a return, and the effect of a raw byte is unknown, so both end the
    // path.
    if (name == "return" || f->kind == operand::raw) return;
    reach(i + 1, after);
  }

  // Walks the code from instruction 0 with a work list. Depths are taken before each instruction,
  // so what one pushes is counted at its successor. Code that no path reaches stays at -1 and adds
  // nothing, and a loop ends the walk because an instruction that has its depth is not queued
  // again.
  long max_depth(long initial) const {
    std::vector<long> depth(code.size(), -1);
    std::vector<size_t> work;
    long deepest = initial;
    if (!code.empty()) {
      depth[0] = initial;
      work.push_back(0);
    }
    while (!work.empty()) {
      size_t i = work.back();
      work.pop_back();
      if (depth[i] > deepest) deepest = depth[i];
      flow(i, depth[i], depth, work);
    }
    return deepest;
  }
};

}  // namespace

// MANDATORY sits in the low seven bits, the rest flag in bit 7 and NONREST from bit 8 up: one
// mandatory argument, two in all and a rest list give 1 + 128 + 512 = 641. MANDATORY must stay
// below 128 or it runs into the flag.
lisp_object bc_arity(int mandatory, int nonrest, bool rest) {
  return make_fixnum(mandatory | (rest ? 128 : 0) | nonrest << 8);
}

// Two passes: the first gives each instruction its size and offset, the second writes the bytes,
// since a forward jump needs the offset of an instruction not yet placed. INITIAL is the stack
// depth on entry.
static bc_program assemble(const char *text, std::initializer_list<lisp_object> objects, long initial) {
  assembler a;
  a.objects.assign(objects.begin(), objects.end());
  for (const char *p = text; *p;) {
    const char *e = std::strchr(p, '\n');
    if (!e) e = p + std::strlen(p);
    a.parse_line(std::string(p, e));
    p = *e ? e + 1 : e;
  }
  long offset = 0;
  for (instruction &in : a.code) {
    in.offset = offset;
    // Jumps get their fixed size without encode, as their targets may have no offset yet. Checking
    // the label here reports it with its line before labels.at can throw.
    if (in.form->kind == operand::label) {
      if (!a.labels.count(in.label)) bad_program(in.line, "no such label");
      in.size = 3;
    } else
      in.size = long(a.encode(in).size());
    offset += in.size;
  }
  std::string bytes;
  for (const instruction &in : a.code) bytes += a.encode(in);
  for (const instruction &in : a.code) {
    if (in.form->kind != operand::table) continue;
    lisp_object args[] = {QCtest, symbol_named(in.test.c_str())};
    lisp_object table = Fmake_hash_table(2, args);
    for (const auto &entry : in.table) {
      if (!a.labels.count(entry.second)) bad_program(in.line, "no such label");
      Fputhash(entry.first, make_fixnum(a.code[a.labels.at(entry.second)].offset), table);
    }
    // Replaces the nil that parse_line put in the slot, which must happen before the vector is
    // filled below.
    a.constants[size_t(in.n)] = table;
  }
  lisp_object constants = make_vector(ptrdiff_t(a.constants.size()), Qnil);
  for (size_t i = 0; i < a.constants.size(); i++) ASET(constants, ptrdiff_t(i), a.constants[i]);
  // A declared depth skips the walk, and with it the check that paths meeting at one instruction
  // agree on the depth.
  long depth = a.declared_depth >= 0 ? a.declared_depth : a.max_depth(initial);
  // The length is passed because the code can hold zero bytes, such as the high byte of a jump to
  // an offset below 256.
  return {make_unibyte_string(bytes.data(), ptrdiff_t(bytes.size())), constants, depth};
}

bc_program bc_assemble(const char *text, std::initializer_list<lisp_object> objects) {
  return assemble(text, objects, 0);
}

lisp_object bc_function(lisp_object arglist, const char *text, std::initializer_list<lisp_object> objects) {
  long initial = 0;
  // The arguments are already on the stack when the code starts: 641 gives 2 positional slots plus
  // 1 for the rest list, so 3. An arglist that is not a fixnum starts at 0.
  if (FIXNUMP(arglist)) initial = long(XFIXNUM(arglist) >> 8) + long(XFIXNUM(arglist) >> 7 & 1);
  bc_program p = assemble(text, objects, initial);
  lisp_object args[] = {arglist, p.code, p.constants, make_fixnum(p.depth)};
  return Fmake_byte_code(4, args);
}
