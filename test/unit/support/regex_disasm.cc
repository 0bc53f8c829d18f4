// Test support: a disassembler for the regular-expression byte code, so that
// tests can state the code a pattern compiles to.
#include "regex_disasm.h"

#include <cstdio>

#include "regex-rerid.h"

// Walks the code one instruction at a time and prints a line for each, starting with its byte
// offset. Each case must step over exactly its operands, or all later lines are misread.
std::string disassemble_pattern(const compiled_pattern *bufp) {
  // Indexed by opcode, so the names have to keep the order of the opcode values.
  static const char *const names[] = {
      "nop", "accept", "exactn", "any_but_newline", "in_set", "not_in_set", "open_group", "close_group",
      "backref", "line_start", "line_end", "text_start", "text_end", "jump", "fail_jump", "fail_jump_keep_pos",
      "fail_jump_loop", "fail_jump_lazy_loop", "fail_jump_smart", "repeat_at_least", "jump_counted",
      "set_counter", "word_start", "word_end", "word_boundary", "not_word_boundary", "symbol_start",
      "symbol_end", "has_syntax", "lacks_syntax", "at_point", "has_category", "lacks_category"};
  std::string out;
  const unsigned char *code = bufp->code, *p = code, *pend = code + bufp->code_used;
  char buf[64];
  while (p < pend) {
    int op = *p;
    // An opcode past the last name prints as "?" and is taken to have no operands.
    snprintf(buf, sizeof buf, "%d %s", int(p - code), op <= lacks_category ? names[op] : "?");
    out += buf;
    p++;
    switch (op) {
      case exactn:
        // A length byte comes before the characters: at offset 0, "ab" takes 1 + 1 + 2 bytes and
        // the next line starts at 4.
        out += " \"" + std::string(reinterpret_cast<const char *>(p + 1), p[0]) + "\"";
        p += 1 + p[0];
        break;
      case in_set:
      case not_in_set: {
        // The low seven bits give the bitmap's length in bytes; the high bit says that a range
        // table follows it.
        int len = p[0] & 0x7f;
        snprintf(buf, sizeof buf, " len=%d", len);
        out += buf;
        const unsigned char *q = p + 1 + len;
        if (p[0] & 0x80) {
          int n = q[2] | q[3] << 8;
          snprintf(buf, sizeof buf, " classes=%#x ranges=%d", q[0] | q[1] << 8, n);
          out += buf;
          // Two bytes of class bits, two of count, low byte first, then six per range: two ranges
          // skip 16 bytes.
          q += 4 + 6 * n;
        }
        p = q;
        break;
      }
      case open_group: case close_group: case backref: case has_syntax: case lacks_syntax: case has_category:
      case lacks_category:
        snprintf(buf, sizeof buf, " %d", *p++);
        out += buf;
        break;
      case jump: case fail_jump: case fail_jump_keep_pos: case fail_jump_loop: case fail_jump_lazy_loop:
      case fail_jump_smart:
        // Targets are printed as offsets from the start of the code, so they match the numbers
        // that begin the lines.
        snprintf(buf, sizeof buf, " @%d", int(extract_address(p) - code));
        out += buf;
        p += 2;
        break;
      case repeat_at_least: case jump_counted: case set_counter:
        // The address takes the first two bytes and the count the next two.
        snprintf(buf, sizeof buf, " @%d %d", int(extract_address(p) - code), extract_number(p + 2));
        out += buf;
        p += 4;
        break;
      default: break;
    }
    out += "\n";
  }
  return out;
}
