// Drives make_tag, the scanners' entry, for the cases in make_tag_test.py:
// each line of standard input is NAME, NAMELEN, LINE and LINELEN separated
// by tabs, with \t \n \r \f \0 \\ escapes and "-" for no name; the tags are
// written in the qtags format on standard output, one per input line.
#define QTAGS_NO_MAIN
#include "qtags.cc"

#include <string>
#include <vector>

namespace {

std::string unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    switch (s[++i]) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'f': out += '\f'; break;
      case '0': out += '\0'; break;
      default: out += s[i];
    }
  }
  return out;
}

std::vector<std::string> split(const char *line) {
  std::vector<std::string> fields(1);
  for (; *line; line++)
    if (*line == '\t')
      fields.emplace_back();
    else
      fields.back() += *line;
  return fields;
}

}  // namespace

int main(int, char **argv) {
  progname = argv[0];
  tagfile = "-";
  prepare_run();
  tagf = stdout;
  curfdp = make_fdesc("a.c", lang_named("c"));
  linebuffer in;
  linebuffer_init(&in);
  intmax_t lno = 0;
  while (readline_internal(&in, stdin, "-", false) > 0) {
    std::vector<std::string> f = split(in.buffer);
    if (f.size() != 4) fatal("want 4 fields: %s", in.buffer);
    std::string name = unescape(f[0]), text = unescape(f[2]);
    make_tag(f[0] == "-" ? nullptr : name.c_str(), std::stol(f[1]), true, text.data(), std::stol(f[3]), ++lno, 0);
  }
  linebuffer_free(&in);
  put_entries(nodehead);
  return 0;
}
