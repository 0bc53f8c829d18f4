// Benchmark: decoding and encoding ASCII, mixed valid UTF-8 and UTF-16LE
// through file reading (decode_coding_gap), decode-coding-string and
// encode-coding-string, then text over the repertoires of EUC-JP,
// Shift_JIS, ISO-2022-JP, Big5 and ISO-8859-1 through the shipped coding
// systems, beside glibc's iconv(3) on the same bytes in the same run.
// Prints MB/s of input and the ratio to iconv.
#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "charset.h"
#include "coding.h"
#include "insdel.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"
#include "support.h"

namespace {

// ASCII lines, or lines mixing ASCII, Latin, Greek, CJK and emoji.
std::string make_text(size_t size, bool ascii) {
  static const char *const pieces[] = {"plain words and spaces ", "caf\xC3\xA9 na\xC3\xAFve ", "\xCE\xB1\xCE\xB2\xCE\xB3 ",
                                       "\xE6\xBC\xA2\xE5\xAD\x97 ", "\xF0\x9F\x98\x80 ", "\n"};
  std::string s;
  s.reserve(size + 64);
  uint64_t x = 0x9E3779B97F4A7C15u;
  while (s.size() < size) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    s += ascii ? (x % 9 ? "ascii text only " : "\n") : pieces[x % 6];
  }
  return s;
}

std::string iconv_convert(const char *to, const char *from, const std::string &in, double *secs) {
  iconv_t cd = iconv_open(to, from);
  std::string out(in.size() * 2 + 16, '\0');
  char *ip = const_cast<char *>(in.data()), *op = out.data();
  size_t il = in.size(), ol = out.size();
  auto a = std::chrono::steady_clock::now();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  auto b = std::chrono::steady_clock::now();
  iconv_close(cd);
  if (r == size_t(-1)) {
    std::perror("iconv");
    std::exit(1);
  }
  *secs = seconds(a, b);
  out.resize(out.size() - ol);
  return out;
}

double gap_decode(const char *coding, const std::string &bytes) {
  lisp_object b = Fget_buffer_create(build_string(" *bench-codecs*"), Qt);
  set_buffer_internal_1(XBUFFER(b));
  BVAR(current_buffer, undo_list) = Qt;
  if (Z > BEG) del_range_2(BEG, BEG_BYTE, Z, Z_BYTE, false);
  make_gap(intptr_t(bytes.size()) + 1);
  std::memcpy(GAP_END_ADDR() - bytes.size(), bytes.data(), bytes.size());
  coding_system c;
  std::memset(&c, 0, sizeof c);
  setup_coding_system(intern(coding), &c);
  auto a = std::chrono::steady_clock::now();
  decode_coding_gap(&c, intptr_t(bytes.size()));
  auto t = std::chrono::steady_clock::now();
  return seconds(a, t);
}

template <typename F>
double timed(F f) {
  auto a = std::chrono::steady_clock::now();
  f();
  return seconds(a, std::chrono::steady_clock::now());
}

void row(const char *what, size_t bytes, double ours, double theirs) {
  double mb = double(bytes) / 1e6;
  std::printf("   %-28s %8.0f MB/s   iconv %8.0f MB/s   ratio %5.2f\n", what, mb / ours, mb / theirs, ours / theirs);
}

// Every character of the charsets NAMES (KEEP deciding, when given).
std::vector<int> repertoire(std::initializer_list<const char *> names, bool (*keep)(int) = nullptr) {
  std::vector<int> out;
  for (const char *name : names) {
    charset *cs = check_charset_get_charset(intern(name));
    for (uint32_t code = cs->min_code; code <= cs->max_code; code++) {
      if (code_point_to_index(cs, code) < 0) continue;
      int c = decode_char(cs, code);
      if (c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0) && (!keep || keep(c))) out.push_back(c);
    }
  }
  return out;
}

// About SIZE bytes of UTF-8: random characters of CHARS in lines of 40.
std::string text_over(const std::vector<int> &chars, size_t size) {
  std::string s;
  s.reserve(size + 64);
  uint64_t x = 0x2545F4914F6CDD1Du;
  for (int col = 0; s.size() < size; col++) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    int c = col % 40 == 39 ? '\n' : chars[x % chars.size()];
    unsigned char buf[MAX_MULTIBYTE_LENGTH];
    s.append(reinterpret_cast<char *>(buf), size_t(CHAR_STRING(c, buf)));
  }
  return s;
}

bool sjis_ascii(int c) { return c != 0x5C && c != 0x7E; }  // JIS X 0201 Roman to iconv

// The charset-based codecs: decode and encode of each beside iconv.
void charset_codecs(size_t size, const char *only) {
  Vload_path = list1(build_string(RERID_SOURCE_DIR "/lisp"));
  Vcharset_map_path = list1(build_string(RERID_BUILD_DIR "/etc/charsets"));
  for (const char *file : {"macroexp", "base", "charsets", "codings"}) Fload(build_string(file), Qnil, Qt, Qnil, Qnil);
  const struct {
    const char *name, *coding, *iconv_name;
    std::vector<int> chars;
  } codecs[] = {
      {"EUC-JP", "euc-jp-unix", "EUC-JP", repertoire({"ascii", "jisx0201-katakana", "jisx0208", "jisx0212"})},
      {"Shift_JIS", "shift_jis-unix", "SHIFT_JIS", repertoire({"ascii", "jisx0201-katakana", "jisx0208"}, sjis_ascii)},
      {"ISO-2022-JP", "iso-2022-jp-unix", "ISO-2022-JP", repertoire({"ascii", "jisx0208"})},
      {"Big5", "big5-unix", "BIG5", repertoire({"ascii", "big5"})},
      {"ISO-8859-1", "iso-latin-1-unix", "ISO-8859-1", repertoire({"iso-8859-1"})},
  };
  for (auto &in : codecs) {
    if (only && !std::strstr(in.name, only)) continue;
    double yard_enc, yard_dec;
    // Sized by the encoded bytes: about SIZE of them.
    std::string probe = iconv_convert(in.iconv_name, "UTF-8", text_over(in.chars, 1000000), &yard_enc);
    std::string utf8 = text_over(in.chars, size_t(double(size) * 1e6 / double(probe.size())));
    std::string bytes = iconv_convert(in.iconv_name, "UTF-8", utf8, &yard_enc);
    iconv_convert("UTF-8", in.iconv_name, bytes, &yard_dec);
    std::printf("== %s, %.0f MB\n", in.name, double(bytes.size()) / 1e6);
    lisp_object cs = intern(in.coding), text = Qnil, back = Qnil;
    // The charset maps load on first use: not part of the rate.
    Fencode_coding_string(Fdecode_coding_string(make_unibyte_string(probe.data(), intptr_t(probe.size())), cs, Qnil,
                                                Qnil),
                          cs, Qnil, Qnil);
    lisp_object raw = make_unibyte_string(bytes.data(), intptr_t(bytes.size()));
    double dec = timed([&] { text = Fdecode_coding_string(raw, cs, Qnil, Qnil); });
    row("decode-coding-string", bytes.size(), dec, yard_dec);
    double enc = timed([&] { back = Fencode_coding_string(text, cs, Qnil, Qnil); });
    row("encode-coding-string", bytes.size(), enc, yard_enc);
    // Decoding gives the text iconv encoded; ISO-2022-JP may choose other
    // escapes than iconv, the rest give back iconv's bytes.
    if (SBYTES(text) != intptr_t(utf8.size()) || std::memcmp(SDATA(text), utf8.data(), utf8.size()) != 0)
      std::printf("   (our text differs from iconv's)\n");
    if (SBYTES(back) != intptr_t(bytes.size()) || std::memcmp(SDATA(back), bytes.data(), bytes.size()) != 0)
      std::printf("   (our bytes differ from iconv's)\n");
  }
}

}  // namespace

int main(int argc, char **argv) {
  size_t size = size_t(argc > 1 ? std::atol(argv[1]) : 100) * 1000000;
  const char *only = argc > 2 ? argv[2] : nullptr;  // the inputs whose name has this in it
  init_lisp_undumped();
  for (const char *form :
       {"(define-coding-system-internal 'bench-u8 117 'utf-8 '(unicode) nil nil nil nil nil nil nil nil 'unix nil)",
        "(define-coding-system-internal 'bench-u16le 117 'utf-16 '(unicode) nil nil nil nil nil 65533 nil nil 'unix"
        " nil 'little)"})
    Feval(Fcar(Fread_from_string(build_string(form), Qnil, Qnil)), Qnil);
  const struct {
    const char *name, *coding, *iconv_name;
    bool ascii, wide;
  } inputs[] = {{"ASCII", "bench-u8", "UTF-8", true, false},
                {"mixed UTF-8", "bench-u8", "UTF-8", false, false},
                {"UTF-16LE", "bench-u16le", "UTF-16LE", false, true}};
  for (auto &in : inputs) {
    if (only && !std::strstr(in.name, only)) continue;
    std::string utf8 = make_text(size, in.ascii), bytes = utf8;
    double t;
    if (in.wide) bytes = iconv_convert("UTF-16LE", "UTF-8", utf8, &t);
    std::printf("== %s, %.0f MB\n", in.name, double(bytes.size()) / 1e6);
    double yard_dec, yard_enc;
    iconv_convert(in.wide ? "UTF-8" : "UTF-16LE", in.iconv_name, bytes, &yard_dec);
    iconv_convert(in.wide ? "UTF-16LE" : "UTF-8", in.wide ? "UTF-8" : "UTF-16LE",
                  in.wide ? utf8 : iconv_convert("UTF-16LE", "UTF-8", utf8, &t), &yard_enc);
    row("decode_coding_gap", bytes.size(), gap_decode(in.coding, bytes), yard_dec);
    lisp_object raw = make_unibyte_string(bytes.data(), intptr_t(bytes.size()));
    lisp_object cs = intern(in.coding), text = Qnil, back = Qnil;
    double dec = timed([&] { text = Fdecode_coding_string(raw, cs, Qnil, Qnil); });
    row("decode-coding-string", bytes.size(), dec, yard_dec);
    double enc = timed([&] { back = Fencode_coding_string(text, cs, Qnil, Qnil); });
    row("encode-coding-string", bytes.size(), enc, yard_enc);
    // The text is valid: decoding gives iconv's UTF-8 (the internal form) and encoding the bytes back.
    if (SBYTES(text) != intptr_t(utf8.size()) || std::memcmp(SDATA(text), utf8.data(), utf8.size()) != 0 ||
        SBYTES(back) != intptr_t(bytes.size()) || std::memcmp(SDATA(back), bytes.data(), bytes.size()) != 0)
      std::printf("   (our text or bytes differ from iconv's)\n");
  }
  charset_codecs(size, only);
  return 0;
}
