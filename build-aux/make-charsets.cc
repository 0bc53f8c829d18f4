// Writes the charset map files the editor reads at run time, converted from
// the system's gzip-compressed character maps (one "<Uxxxx> /xHH..." line per
// character between CHARMAP and END CHARMAP).
//
// usage: make-charsets CHARMAP-DIR OUTPUT-DIR
//
// An output may gather the characters of several maps.  Each output lists "0xCODE 0xCHAR" or "0xFROM-0xTO 0xCHAR" lines, a range
// standing for consecutive codes of one row mapped to consecutive characters.
// A file is rewritten only when its content changes.

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// How the byte sequences of a source map become code points.
enum class form {
  single,     // one byte: the code point is the byte
  single_low, // one byte below 0x80
  euc_g2,     // 0x8E then one byte of 0xA1..0xFE: that byte
  euc_g1,     // two bytes of 0xA1..0xFE: minus 0x8080
  euc_g3,     // 0x8F then two bytes of 0xA1..0xFE: the two bytes minus 0x8080
  double_raw  // two bytes as they are
};

struct output_map {
  const char *name;     // file name without ".map"
  const char *charmap;  // source map without ".gz"
  form how;
};

const output_map maps[] = {
    {"JISX0208", "EUC-JP", form::euc_g1},     {"JISX0212", "EUC-JP", form::euc_g3},
    {"JISX0201", "JIS_X0201", form::single_low}, {"JISX0201", "EUC-JP", form::euc_g2},  {"KSC5601", "EUC-KR", form::euc_g1},
    {"GB2312", "GB2312", form::euc_g1},       {"BIG5", "BIG5", form::double_raw},
    {"ISO-8859-2", "ISO-8859-2", form::single}, {"ISO-8859-3", "ISO-8859-3", form::single},
    {"ISO-8859-4", "ISO-8859-4", form::single}, {"ISO-8859-5", "ISO-8859-5", form::single},
    {"ISO-8859-6", "ISO-8859-6", form::single}, {"ISO-8859-7", "ISO-8859-7", form::single},
    {"ISO-8859-8", "ISO-8859-8", form::single}, {"ISO-8859-9", "ISO-8859-9", form::single},
    {"ISO-8859-10", "ISO-8859-10", form::single}, {"ISO-8859-11", "ISO-8859-11", form::single},
    {"ISO-8859-13", "ISO-8859-13", form::single}, {"ISO-8859-14", "ISO-8859-14", form::single},
    {"ISO-8859-15", "ISO-8859-15", form::single}, {"ISO-8859-16", "ISO-8859-16", form::single},
    {"KOI8-R", "KOI8-R", form::single},       {"CP1250", "CP1250", form::single},
    {"CP1251", "CP1251", form::single},       {"CP1252", "CP1252", form::single},
    {"CP1253", "CP1253", form::single},       {"CP1254", "CP1254", form::single},
    {"CP1255", "CP1255", form::single},       {"CP1256", "CP1256", form::single},
    {"CP1257", "CP1257", form::single},       {"CP1258", "CP1258", form::single},
};

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "make-charsets: %s\n", what.c_str());
  std::exit(1);
}

std::string read_gzip(const std::string &path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) fail("cannot open " + path + " (apt-get install locales)");
  std::string text;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  int err;
  const char *msg = gzerror(f, &err);
  if (n < 0 || (err != Z_OK && err != Z_STREAM_END)) fail(path + ": " + msg);
  gzclose(f);
  return text;
}

// Parses "<Uxxxx> /xHH/xHH ..." into the character and the bytes; false for
// lines of any other shape (sequences of several characters included).
bool parse_line(const std::string &line, unsigned *ch, std::vector<unsigned> *bytes) {
  if (line.size() < 3 || line.compare(0, 2, "<U") != 0) return false;
  size_t close = line.find('>');
  if (close == std::string::npos || (close + 1 < line.size() && line[close + 1] == '<')) return false;
  *ch = unsigned(std::stoul(line.substr(2, close - 2), nullptr, 16));
  size_t pos = line.find_first_not_of(" \t", close + 1);
  bytes->clear();
  while (pos != std::string::npos && pos + 3 < line.size() + 1 && line.compare(pos, 2, "/x") == 0) {
    bytes->push_back(unsigned(std::stoul(line.substr(pos + 2, 2), nullptr, 16)));
    pos += 4;
  }
  return !bytes->empty();
}

bool gr(unsigned b) { return b >= 0xA1 && b <= 0xFE; }

// The code point of BYTES in the output's form, or -1 when it has none.
long code_of(form how, const std::vector<unsigned> &b) {
  switch (how) {
    case form::single:
      return b.size() == 1 ? long(b[0]) : -1;
    case form::single_low:
      return b.size() == 1 && b[0] < 0x80 ? long(b[0]) : -1;
    case form::euc_g2:
      return b.size() == 2 && b[0] == 0x8E && gr(b[1]) ? long(b[1]) : -1;
    case form::euc_g1:
      return b.size() == 2 && gr(b[0]) && gr(b[1]) ? long(((b[0] << 8) | b[1]) - 0x8080) : -1;
    case form::euc_g3:
      return b.size() == 3 && b[0] == 0x8F && gr(b[1]) && gr(b[2]) ? long(((b[1] << 8) | b[2]) - 0x8080) : -1;
    case form::double_raw:
      return b.size() == 2 ? long((b[0] << 8) | b[1]) : -1;
  }
  return -1;
}

// The "0xCODE 0xCHAR" lines of ENTRIES, runs folded into ranges.
std::string map_lines(const std::map<long, unsigned> &entries) {
  std::string out;
  char buf[64];
  for (auto it = entries.begin(); it != entries.end();) {
    auto last = it;
    // A run continues while codes and characters both step by one inside a row.
    for (auto next = std::next(it); next != entries.end() && next->first == last->first + 1 &&
                                    (next->first & 0xFF) != 0 && next->second == last->second + 1;
         ++next)
      last = next;
    if (last == it)
      std::snprintf(buf, sizeof buf, "0x%02lX 0x%04X\n", it->first, it->second);
    else
      std::snprintf(buf, sizeof buf, "0x%02lX-0x%02lX 0x%04X\n", it->first, last->first, it->second);
    out += buf;
    it = std::next(last);
  }
  return out;
}

// By code point; a code listed twice keeps its first character.  Codes the
// source marks irreversible decode only: they come after the others, since
// encoding takes the first code listed for a character.
struct map_entries {
  std::map<long, unsigned> reversible, irreversible;
};

// Adds the characters SOURCE gives M's output to OUT.
void convert(const output_map &m, const std::string &source, map_entries *out) {
  std::map<long, unsigned> &entries = out->reversible, &irreversible = out->irreversible;
  size_t before = entries.size() + irreversible.size();
  std::istringstream in(source);
  std::string line;
  bool inside = false;
  std::vector<unsigned> bytes;
  const std::string decode_only = "%IRREVERSIBLE%";
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "CHARMAP") inside = true;
    else if (line == "END CHARMAP") inside = false;
    bool reversible = line.compare(0, decode_only.size(), decode_only) != 0;
    if (!reversible) line.erase(0, decode_only.size());
    unsigned ch;
    if (!inside || !parse_line(line, &ch, &bytes)) continue;
    long code = code_of(m.how, bytes);
    if (code < 0 || entries.count(code) || irreversible.count(code)) continue;
    (reversible ? entries : irreversible).emplace(code, ch);
  }
  if (entries.size() + irreversible.size() == before)
    fail(std::string(m.charmap) + " gives no characters for " + m.name);
}

std::string map_text(const std::string &name, const std::string &charmaps, const map_entries &e) {
  std::string out = "# " + name + ": generated from the system character maps " + charmaps +
                    ".\n# CODE-POINT CHARACTER, or FROM-TO and the character of FROM.\n";
  out += map_lines(e.reversible);
  if (!e.irreversible.empty()) out += "# Decoding only.\n" + map_lines(e.irreversible);
  return out;
}

void write_if_changed(const std::string &path, const std::string &content) {
  std::ifstream old(path, std::ios::binary);
  if (old) {
    std::ostringstream seen;
    seen << old.rdbuf();
    if (seen.str() == content) return;
  }
  std::string tmp = path + ".tmp";
  std::ofstream out(tmp, std::ios::binary);
  out << content;
  out.close();
  if (!out || std::rename(tmp.c_str(), path.c_str()) != 0) fail("cannot write " + path);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) fail("usage: make-charsets CHARMAP-DIR OUTPUT-DIR");
  std::map<std::string, std::string> sources;
  std::map<std::string, map_entries> outputs;
  std::map<std::string, std::string> origins;  // the charmaps of each output, for its heading
  for (const output_map &m : maps) {
    auto [it, fresh] = sources.try_emplace(m.charmap);
    if (fresh) it->second = read_gzip(std::string(argv[1]) + "/" + m.charmap + ".gz");
    convert(m, it->second, &outputs[m.name]);
    std::string &origin = origins[m.name];
    origin += (origin.empty() ? "" : " and ") + std::string(m.charmap);
  }
  for (const auto &[name, entries] : outputs)
    write_if_changed(std::string(argv[2]) + "/" + name + ".map", map_text(name, origins[name], entries));
  return 0;
}
