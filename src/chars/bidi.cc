// Bidirectional reordering: classes from the Unicode property tables, reading
// elements of buffer or string text, paragraph boundaries and direction, the
// resolution of levels in one forward scan, and the visual walk over the
// level cache.  Owns the `bidi_it' record's initialisation and the cache.
#include "bidi.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "data.h"
#include "eval.h"
#include "region-cache.h"
#include "search.h"
#include "xdisp.h"

static lisp_object bidi_type_table, bidi_mirror_table, bidi_brackets_table;
static bool short_steps = true;
static lisp_object paragraph_start_re, paragraph_separate_re;
static bool bidi_initialized;
static int64_t nsearch_for_strong;

static lisp_object load_table(lisp_object prop) {
  lisp_object t = uniprop_table(prop);
  if (!CHAR_TABLE_P(t)) rerid_abort(__FILE__, __LINE__, "missing bidi property table");
  return t;
}

// ASCII characters are looked up straight in the table's ASCII sub-table;
// an unset slot falls back to the general lookup (default value, parents).
static lisp_object table_value(lisp_object table, int c) {
  eassert(c >= 0 && c <= MAX_CHAR);
  if (c < 128) {
    lisp_object ascii = XCHAR_TABLE(table)->ascii;
    if (SUB_CHAR_TABLE_P(ascii)) {
      lisp_object v = XSUB_CHAR_TABLE(ascii)->contents[c];
      if (!NILP(v) && !SUB_CHAR_TABLE_P(v)) {
        uniprop_decoder decode = uniprop_get_decoder(table);
        return decode ? decode(table, v) : v;
      }
    }
  }
  return get_unicode_property(table, c);
}

// The class of CH in the table, 0 when the table holds no valid class.
static int table_class(int ch) {
  lisp_object v = table_value(bidi_type_table, ch);
  intptr_t t = FIXNUMP(v) ? XFIXNUM(v) : 0;
  return t <= 0 || t > NEUTRAL_ON ? 0 : int(t);
}

// The classes of the basic plane as the table gives them, filled a block of
// 128 characters at a time and dropped when any char-table changes or the
// table is another one.  Nearly every character of a line is looked up here,
// most of them twice.  The bracket types of neutral characters are kept the
// same way, as the context of every neutral asks for its own.
namespace {
constexpr int CLASS_BLOCK_BITS = 7, MEMO_CHARS = 0x10000;
struct class_memo {
  lisp_object table;
  uintmax_t changes;
  uint32_t generation = 1;
  uint32_t block_generation[MEMO_CHARS >> CLASS_BLOCK_BITS];
  int8_t classes[MEMO_CHARS];  // 0: no valid value, left to the general lookup to report
};
class_memo bidi_class_memo, bidi_bracket_memo;
}  // namespace

static int table_bracket(int ch) {
  lisp_object v = table_value(bidi_brackets_table, ch);
  intptr_t b = FIXNUMP(v) ? XFIXNUM(v) : 1;
  return b == 2 || b == 3 ? int(b) : 1;
}

[[gnu::noinline]] static void fill_memo_block(class_memo &m, lisp_object table, int (*lookup)(int), int block) {
  if (!EQ(m.table, table) || m.changes != char_table_changes) {
    m.table = table;
    m.changes = char_table_changes;
    m.generation++;
  }
  int base = block << CLASS_BLOCK_BITS;
  for (int k = 0; k < 1 << CLASS_BLOCK_BITS; k++) m.classes[base + k] = int8_t(lookup(base + k));
  m.block_generation[block] = m.generation;
}

// The tables themselves are replaced only by bidi_initialize, which drops
// every block, so a lookup need not compare them.
[[gnu::always_inline]] static inline int memo_value(class_memo &m, lisp_object table, int (*lookup)(int), int ch) {
  int block = ch >> CLASS_BLOCK_BITS;
  if (m.block_generation[block] != m.generation || m.changes != char_table_changes)
    fill_memo_block(m, table, lookup, block);
  eassert(EQ(m.table, table));
  return m.classes[ch];
}

[[gnu::always_inline]] static inline int memo_class(int ch) {
  return memo_value(bidi_class_memo, bidi_type_table, table_class, ch);
}

// Inlined into the walk, which asks for a class at nearly every step.
[[gnu::always_inline]] static inline bidi_type get_type(int ch, int override) {
  if (ch == -1) return NEUTRAL_B;
  if (ch < 0 || ch > MAX_CHAR) rerid_abort(__FILE__, __LINE__, "bidi_get_type: bad character");
  int t = ch < MEMO_CHARS ? memo_class(ch) : 0;
  if (t == 0) t = table_class(ch);
  if (t == 0) rerid_abort(__FILE__, __LINE__, "bidi_get_type: bad class");
  auto type = bidi_type(t);
  if (type == WEAK_BN || type == NEUTRAL_B || (type >= LRE && type <= PDI)) return type;
  return override == 1 ? STRONG_L : override == 2 ? STRONG_R : type;
}

bidi_type bidi_get_type(int ch, int override) { return get_type(ch, override); }

void bidi_initialize() {
  bidi_type_table = load_table(Qbidi_class);
  bidi_mirror_table = load_table(Qmirroring);
  bidi_brackets_table = load_table(Qbracket_type);
  paragraph_start_re = build_string("^\\(\f\\|[ \t]*\\)$");
  paragraph_separate_re = build_string("^[ \t\f]*$");
  bidi_class_memo.generation++;
  bidi_bracket_memo.generation++;
  bidi_initialized = true;
}

bidi_category bidi_get_category(bidi_type type) {
  switch (type) {
    case BIDI_UNKNOWN: return UNKNOWN_BC;
    case STRONG_L: case STRONG_R: case STRONG_AL: return STRONG;
    case WEAK_EN: case WEAK_AN: case WEAK_BN: case WEAK_ES: case WEAK_ET: case WEAK_CS: case WEAK_NSM:
      return WEAK;
    case NEUTRAL_B: case NEUTRAL_S: case NEUTRAL_WS: case NEUTRAL_ON: return NEUTRAL;
    case LRE: case LRO: case RLE: case RLO: case PDF: case LRI: case RLI: case FSI: case PDI:
      return EXPLICIT_BC;
  }
  rerid_abort(__FILE__, __LINE__, "bidi_get_category: bad type");
}

bool bidi_explicit_dir_char(int ch) {
  if (!bidi_initialized) rerid_abort(__FILE__, __LINE__, "bidi tables not initialised");
  if (ch < 0) return false;
  bidi_type t = get_type(ch, 0);
  return t >= LRE && t <= PDF;
}

bool bidi_isolate_fmt_char(bidi_type type) { return type >= LRI && type <= PDI; }

// The class of an embedding, override or PDF, as the explicit step left it.
static bool explicit_class_p(bidi_type c) { return c >= LRE && c <= PDF; }

int bidi_mirror_char(int ch) {
  if (ch == -1) return -1;
  if (ch < 0 || ch > MAX_CHAR) rerid_abort(__FILE__, __LINE__, "bidi_mirror_char: bad character");
  lisp_object v = table_value(bidi_mirror_table, ch);
  if (!FIXNUMP(v)) return ch;
  intptr_t m = XFIXNUM(v);
  if (m < 0 || m > MAX_CHAR) rerid_abort(__FILE__, __LINE__, "bidi_mirror_char: bad mirror");
  return m == 0 ? ch : int(m);
}

int bidi_paired_bracket_type(int ch) {
  if (ch == -1 || !NILP(Vbidi_inhibit_bpa)) return 1;
  if (ch < 0 || ch > MAX_CHAR) rerid_abort(__FILE__, __LINE__, "bidi_paired_bracket_type: bad character");
  return ch < MEMO_CHARS ? memo_value(bidi_bracket_memo, bidi_brackets_table, table_bracket, ch) : table_bracket(ch);
}

void bidi_set_sos_type(bidi_it *it, int level_before, int level_after) {
  int higher = level_before > level_after ? level_before : level_after;
  it->sos_type = (higher & 1) ? STRONG_R : STRONG_L;
  it->prev_char.type = BIDI_UNKNOWN;
  it->last_strong_char.type = it->last_strong_char.char_class = BIDI_UNKNOWN;
  it->neutral_run_successor.type = it->neutral_run_successor.char_class = BIDI_UNKNOWN;
  it->neutral_run_predecessor.charpos = it->charpos;
  it->neutral_run_predecessor.type = it->sos_type;
}

// --- Reading text ---

static bool buffer_text_p(const bidi_string_source *s) { return !s->byte_string && !STRINGP(s->lisp_string); }

static int64_t text_end(const bidi_string_source *s) { return buffer_text_p(s) ? ZV : s->length; }

static const unsigned char *string_bytes(const bidi_string_source *s) {
  return s->byte_string ? s->byte_string : SDATA(s->lisp_string);
}

// The character at BYTEPOS of a raw byte string, or of the current buffer.
static int bidi_char_at_pos(int64_t bytepos, const unsigned char *s, bool unibyte) {
  if (s) {
    if (unibyte) return UNIBYTE_TO_CHAR(s[bytepos]);
    return STRING_CHAR(s + bytepos);
  }
  return FETCH_CHAR(bytepos);
}

// Bytes of the string characters from START to END.
static int64_t bidi_count_bytes(const unsigned char *s, int64_t beg, int64_t begbyte, int64_t end, bool unibyte) {
  if (unibyte) return end - beg;
  int64_t pos = beg, bytepos = begbyte;
  while (pos < end) {
    eassert(CHAR_HEAD_P(s[bytepos]));
    bytepos += BYTES_BY_CHAR_HEAD(s[bytepos]);
    pos++;
  }
  return bytepos - begbyte;
}

static void charge_search(int64_t from, int64_t found, window *w) {
  if (max_redisplay_ticks > 0 && found > from) update_redisplay_ticks(int((found - from) / 100 + 1), w);
}

static int64_t next_display_pos(const bidi_string_source *s, int64_t pos, window *w, bool frame_window_p,
                                int *kind, int64_t endpos) {
  int64_t found = compute_display_string_pos(s, pos, w, frame_window_p, kind);
  if (found < 0 || found > endpos) {
    found = endpos;
    *kind = 0;
  }
  charge_search(pos, found, w);
  return found;
}

// string_char_and_length with the one- and two-byte forms, which cover the
// scripts the walk mostly meets, read inline.
[[gnu::always_inline]] static inline int text_char_and_length(const unsigned char *p, int *len) {
  int c = p[0];
  if (c < 0x80) {
    *len = 1;
    return c;
  }
  if (c >= 0xC2 && c < 0xE0) {
    *len = 2;
    return ((c & 0x1F) << 6) | (p[1] & 0x3F);
  }
  return string_char_and_length(p, len);
}

// The character at BYTEPOS, before the end and covered by no display
// property, and its byte count in *NBYTES; BUFFER tells whether STRING is
// the buffer's text.
[[gnu::always_inline]] static inline int plain_char_in(bool buffer, int64_t bytepos, const bidi_string_source *string,
                                                      int64_t *nbytes) {
  int len;
  if (buffer) {
    const unsigned char *p = BYTE_POS_ADDR(bytepos);
    if (!BUF_MULTIBYTE(current_buffer)) {
      *nbytes = 1;
      return *p;
    }
    int ch = text_char_and_length(p, &len);
    *nbytes = len;
    return ch;
  }
  if (string->unibyte) {
    *nbytes = 1;
    return bidi_char_at_pos(bytepos, string_bytes(string), true);
  }
  int ch = text_char_and_length(string_bytes(string) + bytepos, &len);
  *nbytes = len;
  return ch;
}

[[gnu::always_inline]] static inline int plain_char_at(int64_t bytepos, const bidi_string_source *string, int64_t *nbytes) {
  return plain_char_in(buffer_text_p(string), bytepos, string, nbytes);
}

int bidi_fetch_char(int64_t charpos, int64_t bytepos, int64_t *disp_pos, int *disp_prop,
                    const bidi_string_source *string, window *w, bool frame_window_p,
                    int64_t *nbytes, int64_t *nchars) {
  int64_t endpos = text_end(string);
  if (charpos >= endpos) {
    *nbytes = *nchars = 1;
    *disp_pos = endpos;
    *disp_prop = 0;
    return -1;
  }
  if (charpos > *disp_pos) *disp_pos = next_display_pos(string, charpos, w, frame_window_p, disp_prop, endpos);
  int ch;
  if (charpos == *disp_pos && *disp_prop) {
    int64_t end = compute_display_string_end(*disp_pos, string);
    if (end < 0) {
      *disp_prop = 0;
    } else {
      if (end <= charpos) rerid_abort(__FILE__, __LINE__, "display property ends before it starts");
      *nchars = end - charpos;
      if (buffer_text_p(string))
        *nbytes = CHAR_TO_BYTE(end) - bytepos;
      else
        *nbytes = bidi_count_bytes(string_bytes(string), charpos, bytepos, end, string->unibyte);
      ch = *disp_prop == 2 ? 0x2029 : 0xFFFC;
      goto done;
    }
  }
  eassert(charpos <= *disp_pos || *disp_prop == 0);
  ch = plain_char_at(bytepos, string, nbytes);
  *nchars = 1;
done:
  // Look for the next display property at once, so the caller knows where it is.
  int64_t after = charpos + *nchars;
  if (after <= endpos && after > *disp_pos && *disp_prop)
    *disp_pos = next_display_pos(string, after, w, frame_window_p, disp_prop, endpos);
  return ch;
}

// bidi_fetch_char, with a plain character before the end and the next
// display property read inline: there it reads the character and nothing
// else, since the position after it is not past that property.
[[gnu::always_inline]] static inline int fetch_char(int64_t charpos, int64_t bytepos, int64_t *disp_pos,
                                                   int *disp_prop, const bidi_string_source *string, window *w,
                                                   bool frame_window_p, int64_t *nbytes, int64_t *nchars) {
  if (charpos < *disp_pos && charpos < text_end(string)) {
    *nchars = 1;
    return plain_char_at(bytepos, string, nbytes);
  }
  return bidi_fetch_char(charpos, bytepos, disp_pos, disp_prop, string, w, frame_window_p, nbytes, nchars);
}

int bidi_fetch_char_skip_isolates(int64_t charpos, int64_t bytepos, int64_t *disp_pos, int *disp_prop,
                                  const bidi_string_source *string, window *w, bool frame_window_p,
                                  int64_t *nbytes, int64_t *nchars) {
  int ch = fetch_char(charpos, bytepos, disp_pos, disp_prop, string, w, frame_window_p, nbytes, nchars);
  bidi_type t = get_type(ch, 0);
  if (t != LRI && t != RLI && t != FSI) return ch;
  int64_t pos = charpos + *nchars, bpos = bytepos + *nbytes, total_chars = *nchars, total_bytes = *nbytes;
  int depth = 1;
  while (true) {
    int64_t nb, nc;
    ch = fetch_char(pos, bpos, disp_pos, disp_prop, string, w, frame_window_p, &nb, &nc);
    t = get_type(ch, 0);
    total_chars += nc;
    total_bytes += nb;
    if (t == LRI || t == RLI || t == FSI) depth++;
    else if (t == PDI && --depth == 0) break;
    if (t == NEUTRAL_B) break;  // -1, the end of the text, is a B too
    pos += nc;
    bpos += nb;
  }
  *nchars = total_chars;
  *nbytes = total_bytes;
  return ch;
}

// --- Paragraphs ---

static lisp_object buffer_regexp(lisp_object local, lisp_object fallback) {
  return STRINGP(local) ? local : fallback;
}

// The default patterns match only a line of blanks and form feeds: whether
// the line at CHARPOS/BYTEPOS starts with anything else, as most lines do,
// so that neither can match there.
static bool line_of_text_p(int64_t charpos, int64_t bytepos) {
  if (charpos >= ZV) return false;
  int c = FETCH_BYTE(bytepos);
  return c != ' ' && c != '\t' && c != '\f' && c != '\n';
}

int64_t bidi_at_paragraph_end(int64_t charpos, int64_t bytepos) {
  lisp_object sep = buffer_regexp(BVAR(current_buffer, bidi_paragraph_separate_re), paragraph_separate_re);
  lisp_object start = buffer_regexp(BVAR(current_buffer, bidi_paragraph_start_re), paragraph_start_re);
  if (EQ(sep, paragraph_separate_re) && EQ(start, paragraph_start_re) && line_of_text_p(charpos, bytepos)) return -2;
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_quit, Qt);
  int64_t val = fast_looking_at(sep, charpos, bytepos, ZV, ZV_BYTE, Qnil);
  if (val < 0) val = fast_looking_at(start, charpos, bytepos, ZV, ZV_BYTE, Qnil) >= 0 ? -1 : -2;
  unbind_to(count, Qnil);
  return val;
}

// The paragraph region cache of the buffer's base buffer, or null when
// `cache-long-scans' is off (a stale one is then freed).
static region_cache *paragraph_cache(buffer **owner) {
  buffer *b = current_buffer->base_buffer ? current_buffer->base_buffer : current_buffer;
  *owner = b;
  if (NILP(BVAR(current_buffer, cache_long_scans))) {
    if (b->bidi_paragraph_cache) {
      free_region_cache(b->bidi_paragraph_cache);
      b->bidi_paragraph_cache = nullptr;
    }
    return nullptr;
  }
  if (!b->bidi_paragraph_cache) b->bidi_paragraph_cache = new_region_cache();
  return b->bidi_paragraph_cache;
}

constexpr int MAX_PARAGRAPH_SEARCH = 7500;

int64_t bidi_find_paragraph_start(int64_t pos, int64_t pos_byte) {
  lisp_object re = buffer_regexp(BVAR(current_buffer, bidi_paragraph_start_re), paragraph_start_re);
  int64_t limit = ZV, limit_byte = ZV_BYTE;
  buffer *owner;
  region_cache *cache = paragraph_cache(&owner);
  int64_t start_pos = pos;
  int n = 0;
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_quit, Qt);
  while (pos_byte > BEGV_BYTE && n++ < MAX_PARAGRAPH_SEARCH) {
    if (!(EQ(re, paragraph_start_re) && line_of_text_p(pos, pos_byte)) &&
        fast_looking_at(re, pos, pos_byte, limit, limit_byte, Qnil) >= 0)
      break;
    pos--;  // back over the newline that ends the previous line
    intptr_t next;
    if (cache && region_cache_backward(owner, cache, pos, &next)) {
      pos = next;  // a known stretch: its start is the paragraph start
      pos_byte = CHAR_TO_BYTE(pos);
      break;
    }
    intptr_t b;
    pos = find_newline_no_quit(pos, CHAR_TO_BYTE(pos), -1, &b);
    pos_byte = b;
  }
  unbind_to(count, Qnil);
  if (n >= MAX_PARAGRAPH_SEARCH) {
    pos = BEGV;
    pos_byte = BEGV_BYTE;
  }
  if (cache && pos < start_pos) know_region_cache(owner, cache, pos, start_pos);
  return pos_byte < BEGV_BYTE ? BEGV_BYTE : pos_byte > ZV_BYTE ? ZV_BYTE : pos_byte;
}

int64_t bidi_nsearch_for_strong() { return nsearch_for_strong; }

void bidi_set_short_steps(bool on) { short_steps = on; }

constexpr int64_t MAX_STRONG_CHAR_SEARCH = 100000;

// The first strong class from POS (after the current element for FSI), skipping
// nested isolates; PDI for an FSI with no strong character before its PDI, B
// at the end of the text or (buffer text) at the end of the paragraph.
static bidi_type find_first_strong_char(int64_t pos, int64_t bytepos, int64_t end, int64_t *disp_pos,
                                        int *disp_prop, const bidi_string_source *string, window *w,
                                        bool string_p, bool frame_window_p, bool isolate_p, int64_t *nchars_seen) {
  int64_t nchars = 0, nbytes = 0, seen = 0;
  bidi_type type = BIDI_UNKNOWN;
  if (isolate_p) {
    int64_t nc, nb;
    fetch_char(pos, bytepos, disp_pos, disp_prop, string, w, frame_window_p, &nb, &nc);
    pos += nc;
    bytepos += nb;
  }
  while (true) {
    if (pos >= end) {
      type = NEUTRAL_B;
      break;
    }
    int ch = bidi_fetch_char_skip_isolates(pos, bytepos, disp_pos, disp_prop, string, w, frame_window_p,
                                           &nbytes, &nchars);
    type = get_type(ch, 0);
    seen += nchars;
    pos += nchars;
    bytepos += nbytes;
    if (type == STRONG_L || type == STRONG_R || type == STRONG_AL) break;
    if (isolate_p && type == PDI) break;
    if (seen >= MAX_STRONG_CHAR_SEARCH) break;
    if (type == NEUTRAL_B && (ch == -1 || (!string_p && bidi_at_paragraph_end(pos, bytepos) >= -1))) break;
    if (pos >= end) {
      type = NEUTRAL_B;
      break;
    }
  }
  nsearch_for_strong += seen;
  *nchars_seen = seen;
  return type;
}

static bidi_dir direction_of(bidi_type t) {
  return t == STRONG_R || t == STRONG_AL ? R2L : t == STRONG_L ? L2R : NEUTRAL_DIR;
}

// The level state a paragraph starts with; sos from SOS_LEVEL and the base.
static void reset_levels(bidi_it *it, int sos_level) {
  int base = it->level_stack[0].level;
  it->level = int8_t(base);
  it->scan_direction = 1;
  it->stack_top = 0;
  it->level_stack[0].override = 0;
  it->level_stack[0].is_isolate = 0;
  it->level_stack[0].isolate_sos_r = 0;
  it->overflow_embeddings = it->overflow_isolates = 0;
  it->isolate_depth = 0;
  it->next_number_pos = 0;
  it->next_number_type = BIDI_UNKNOWN;
  it->ws_run_successor.charpos = -1;
  it->ws_run_successor.type = BIDI_UNKNOWN;
  it->bracket_pair_end = -1;
  bidi_set_sos_type(it, sos_level, base);
}

static void bidi_cache_reset();

// The levels cached so far were resolved against the old base level; left in
// the segment, the walk would take them for runs of the new paragraph (at the
// end of the text an edge search for such a run never ends).
static void reset_paragraph_state(bidi_it *it) {
  int base = it->paragraph_direction == R2L ? 1 : 0;
  it->level_stack[0].level = unsigned(base);
  reset_levels(it, base);
  bidi_cache_reset();
}

void bidi_paragraph_init(bidi_dir dir, bidi_it *it, bool no_default_p) {
  if (!bidi_initialized) bidi_initialize();
  bool string_p = !buffer_text_p(&it->string_source);
  int64_t begbyte = string_p ? 0 : BEGV_BYTE, end = string_p ? it->string_source.length : ZV;
  nsearch_for_strong = 0;
  int64_t examined = 0;
  if (it->bytepos == begbyte && it->charpos == end) {
    dir = L2R;  // empty text
  } else if (it->charpos >= end || it->bytepos < begbyte) {
    rerid_abort(__FILE__, __LINE__, "bidi_paragraph_init: position outside the text");
  }
  if (dir == L2R || dir == R2L) {
    it->paragraph_direction = dir;
    it->at_new_paragraph = 0;
  } else if (dir != NEUTRAL_DIR) {
    rerid_abort(__FILE__, __LINE__, "bidi_paragraph_init: bad direction");
  } else {
    // Still inside the separator that ended the previous paragraph.  An
    // element reaching past the separator's end (text under a display
    // property over its last newline) is the last one of it: what follows
    // belongs to the next paragraph, which must be set up before it is read.
    int64_t element_end = it->charpos + (it->nchars > 0 ? it->nchars : 1);
    if (!it->at_first_element && element_end <= it->paragraph_separator_end) return;
    int64_t pos = it->charpos, bytepos = it->bytepos;
    const unsigned char *s = string_p ? string_bytes(&it->string_source) : nullptr;
    if (bytepos > begbyte && bidi_char_at_pos(bytepos, s, it->string_source.unibyte) == '\n') {
      bytepos += string_p ? (it->string_source.unibyte ? 1 : BYTES_BY_CHAR_HEAD(s[bytepos])) : 1;
      pos++;
    }
    if (!string_p) {
      bytepos = bidi_find_paragraph_start(pos, bytepos);
      pos = BYTE_TO_CHAR(bytepos);
    } else {
      pos = bytepos = 0;
    }
    it->paragraph_separator_end = -1;
    it->at_new_paragraph = 0;
    int64_t disp_pos = -1, seen = 0;
    int disp_prop = 0;
    bidi_dir found = pos < end ? direction_of(find_first_strong_char(pos, bytepos, end, &disp_pos, &disp_prop,
                                                                    &it->string_source, it->display_window,
                                                                    string_p, it->on_window_frame, false, &seen))
                               : NEUTRAL_DIR;
    examined += seen;
    if (found == NEUTRAL_DIR && !string_p && no_default_p) {
      // Take the direction of the nearest earlier paragraph that has one.
      while (found == NEUTRAL_DIR && bytepos > BEGV_BYTE) {
        int64_t p = pos - 1, pb = CHAR_TO_BYTE(p);
        int64_t start = bidi_find_paragraph_start(p, pb);
        while (start >= bytepos && p > BEGV) {
          p--;
          pb = CHAR_TO_BYTE(p);
          start = bidi_find_paragraph_start(p, pb);
        }
        if (start >= bytepos) break;
        bytepos = start;
        pos = BYTE_TO_CHAR(bytepos);
        disp_pos = -1;
        found = direction_of(find_first_strong_char(pos, bytepos, end, &disp_pos, &disp_prop, &it->string_source,
                                                    it->display_window, false, it->on_window_frame, false, &seen));
        examined += seen;
      }
    }
    it->paragraph_direction = found == NEUTRAL_DIR ? L2R : found;
  }
  reset_paragraph_state(it);
  if (max_redisplay_ticks > 0 && examined > 0) update_redisplay_ticks(int(examined / 50), it->display_window);
}

static void bidi_cache_shrink();

void bidi_init_it(int64_t charpos, int64_t bytepos, bool frame_window_p, bidi_it *it) {
  if (!bidi_initialized) bidi_initialize();
  if (charpos >= 0) it->charpos = charpos;
  if (bytepos >= 0) it->bytepos = bytepos;
  it->nchars = -1;
  it->overflow_embeddings = it->overflow_isolates = 0;
  it->stack_top = 0;
  it->isolate_depth = 0;
  it->level = it->level_stack[0].level;
  it->at_first_element = 1;
  it->at_new_paragraph = 1;
  it->on_window_frame = frame_window_p;
  it->paragraph_separator_end = -1;
  it->resolved_type = it->weak_type = it->char_class = NEUTRAL_B;
  it->prev_char.type = it->last_strong_char.type = BIDI_UNKNOWN;
  it->neutral_run_successor.type = it->neutral_run_predecessor.type = BIDI_UNKNOWN;
  it->neutral_run_successor.charpos = it->neutral_run_predecessor.charpos = -1;
  it->bracket_pair_end = -1;
  it->sos_type = STRONG_L;
  it->display_string_pos = -1;
  it->display_string_kind = 0;
  bidi_cache_shrink();
}

// --- The level cache ---
// States passed by look-ahead (level -1) and by the visual walk (resolved)
// are kept here so that backward walking and replays need no rescanning.
// Nested iterations (display strings) each get a segment of their own.

constexpr ptrdiff_t BIDI_CACHE_CHUNK = 200;
constexpr ptrdiff_t BIDI_CACHE_MAX_ELTS_PER_SLOT = 50000;
constexpr int IT_STACK_SIZE = 5;

static bidi_it *bidi_cache;
static ptrdiff_t bidi_cache_size;
static ptrdiff_t bidi_cache_idx;
static ptrdiff_t bidi_cache_last_idx = -1;
static ptrdiff_t bidi_cache_start;
static ptrdiff_t bidi_cache_start_stack[IT_STACK_SIZE];
static int bidi_cache_sp;
// Where each outer segment's searches last stood: they resume there, as a
// search from elsewhere can meet another state covering the same position.
static ptrdiff_t bidi_cache_last_idx_stack[IT_STACK_SIZE];
static ptrdiff_t bidi_cache_max_elts = BIDI_CACHE_MAX_ELTS_PER_SLOT;
static ptrdiff_t bidi_cache_total_alloc;

// Only the record up to the live top of the level stack means anything.
// The part always copied has a fixed size, so it is copied in place rather
// than through a call, and the fields read at once afterwards come straight
// from the stores.
static void bidi_copy_it(bidi_it *to, const bidi_it *from) {
  constexpr size_t head = offsetof(bidi_it, level_stack) + sizeof(bidi_level_entry);
  memcpy(static_cast<void *>(to), from, head);
  if (from->stack_top > 0)
    memcpy(static_cast<void *>(&to->level_stack[1]), &from->level_stack[1],
           size_t(from->stack_top) * sizeof(bidi_level_entry));
}

// A scratch copy for looking ahead: the live state and what never changes.
static void bidi_copy_for_lookahead(bidi_it *to, const bidi_it *from) {
  bidi_copy_it(to, from);
  size_t tail = offsetof(bidi_it, string_source);
  memcpy(reinterpret_cast<char *>(to) + tail, reinterpret_cast<const char *>(from) + tail, sizeof(bidi_it) - tail);
}

static void bidi_cache_reset_to(ptrdiff_t n) {
  bidi_cache_idx = bidi_cache_start + n;
  bidi_cache_last_idx = -1;
}

static void bidi_cache_reset() { bidi_cache_reset_to(0); }

static bool covers(const bidi_it *s, int64_t charpos) {
  return charpos >= s->charpos && charpos < s->charpos + s->nchars;
}

// Within the segment's span: the search from the last used state.
static ptrdiff_t bidi_cache_walk(int64_t charpos, int level, int dir);

// The state of the current segment covering CHARPOS (with a level at most
// LEVEL unless that is -1), searched from the last used state.  Positions
// outside the segment, met at most steps while the walk runs ahead of what
// is cached, are told inline.
[[gnu::always_inline]] static inline ptrdiff_t bidi_cache_search(int64_t charpos, int level, int dir) {
  if (bidi_cache_idx <= bidi_cache_start) return -1;
  const bidi_it *last = &bidi_cache[bidi_cache_idx - 1];
  if (charpos >= last->charpos + last->nchars || charpos < bidi_cache[bidi_cache_start].charpos) return -1;
  // The walk's first look, told inline: the last used state itself or the
  // one next to it, which is what the walk nearly always meets.
  ptrdiff_t i = bidi_cache_last_idx;
  if (level == -1 && i >= bidi_cache_start && i < bidi_cache_idx) {
    const bidi_it *s = &bidi_cache[i];
    if (charpos < s->charpos) {
      if (i > bidi_cache_start && covers(s - 1, charpos)) return i - 1;
    } else if (charpos >= s->charpos + s->nchars) {
      if (i + 1 < bidi_cache_idx && covers(s + 1, charpos)) return i + 1;
    } else if (dir != 0) {
      return i;
    }
  }
  return bidi_cache_walk(charpos, level, dir);
}

static ptrdiff_t bidi_cache_walk(int64_t charpos, int level, int dir) {
  ptrdiff_t i = bidi_cache_last_idx >= bidi_cache_start && bidi_cache_last_idx < bidi_cache_idx
                    ? bidi_cache_last_idx
                    : bidi_cache_idx - 1;
  if (charpos < bidi_cache[i].charpos) {
    dir = -1;
    i--;
  } else if (charpos >= bidi_cache[i].charpos + bidi_cache[i].nchars) {
    dir = 1;
    i++;
  } else if (dir == 0) {
    i = bidi_cache_idx - 1;
    dir = -1;
  }
  for (; i >= bidi_cache_start && i < bidi_cache_idx; i += dir < 0 ? -1 : 1)
    if (covers(&bidi_cache[i], charpos) && (level == -1 || bidi_cache[i].level <= level)) return i;
  return -1;
}

static void bidi_cache_ensure_space(ptrdiff_t idx) {
  if (idx < bidi_cache_size) return;
  ptrdiff_t room = bidi_cache_max_elts - bidi_cache_size;
  ptrdiff_t chunk = room < BIDI_CACHE_CHUNK ? room : BIDI_CACHE_CHUNK;
  ptrdiff_t need = idx + 1 > bidi_cache_size + chunk ? idx + 1 : bidi_cache_size + chunk;
  if (chunk <= 0 || need > bidi_cache_max_elts) return;
  bidi_cache = static_cast<bidi_it *>(xpalloc(bidi_cache, &bidi_cache_size, need - bidi_cache_size,
                                              bidi_cache_max_elts, sizeof(bidi_it)));
  eassert(bidi_cache_size >= need && bidi_cache_size <= bidi_cache_max_elts);
}

// Loads state IDX of the current segment into IT, keeping IT's direction.
[[gnu::always_inline]] static inline void bidi_cache_fetch_state(ptrdiff_t idx, bidi_it *it) {
  if (idx < bidi_cache_start || idx >= bidi_cache_idx) rerid_abort(__FILE__, __LINE__, "bidi cache: index outside the segment");
  int dir = it->scan_direction;
  bidi_copy_it(it, &bidi_cache[idx]);
  it->scan_direction = dir;
  // A state cached before its level was resolved still has its explicit level.
  if (it->level == -1) it->level = int8_t(it->level_stack[it->stack_top].level);
  bidi_cache_last_idx = idx;
}

// Makes state IDX of the current segment the last used one without loading
// it, for a caller that loads another state over it at once; only the
// level-stack entries above entry 0 come along, as the later load may leave
// some of them.
static void bidi_cache_pass_state(ptrdiff_t idx, bidi_it *it) {
  const bidi_it *s = &bidi_cache[idx];
  if (s->stack_top > 0)
    memcpy(static_cast<void *>(&it->level_stack[1]), &s->level_stack[1],
           size_t(s->stack_top) * sizeof(bidi_level_entry));
  bidi_cache_last_idx = idx;
}

static bool bidi_cache_store(const bidi_it *it, bool resolved);

// Brings cached state IDX, which covers IT's element, up to what the steps
// since it was stored have worked out, and makes it the last used one.
[[gnu::always_inline]] static inline void bidi_cache_refresh(ptrdiff_t idx, const bidi_it *it, bool resolved) {
  bidi_it *s = &bidi_cache[idx];
  s->resolved_type = it->resolved_type;
  s->weak_type = it->weak_type;
  s->level = resolved ? it->level : int8_t(-1);
  s->overflow_embeddings = it->overflow_embeddings;
  s->neutral_run_successor = it->neutral_run_successor;
  s->ws_run_successor = it->ws_run_successor;
  s->display_string_pos = it->display_string_pos;
  s->display_string_kind = it->display_string_kind;
  s->bracket_pair_end = it->bracket_pair_end;
  s->bracket_resolved_type = it->bracket_resolved_type;
  bidi_cache_last_idx = idx;
}

// Stores IT (its level as -1 unless RESOLVED); true when it is cached afterwards.
[[gnu::always_inline]] static inline bool bidi_cache_iterator_state(const bidi_it *it, bool resolved, bool update_only) {
  if (it->scan_direction < 0) rerid_abort(__FILE__, __LINE__, "bidi cache: storing while scanning backward");
  if (update_only) {
    ptrdiff_t idx = bidi_cache_search(it->charpos, -1, 1);
    if (idx >= 0) bidi_cache_refresh(idx, it, resolved);
    return idx >= 0;
  }
  // The usual store: the element right after the last cached one, with room
  // for it.  Nothing covers it, and it needs neither growth nor a restart.
  if (bidi_cache_idx > bidi_cache_start && bidi_cache_idx < bidi_cache_size && it->nchars > 0) {
    const bidi_it *last = &bidi_cache[bidi_cache_idx - 1];
    if (it->charpos == last->charpos + last->nchars) {
      bidi_copy_it(&bidi_cache[bidi_cache_idx], it);
      if (!resolved) bidi_cache[bidi_cache_idx].level = -1;
      bidi_cache_last_idx = bidi_cache_idx++;
      return true;
    }
  }
  // The next most usual: the state the walk last loaded or stored, stored
  // again once its step is done; the search would find it first.
  ptrdiff_t i = bidi_cache_last_idx;
  if (i >= bidi_cache_start && i < bidi_cache_idx && covers(&bidi_cache[i], it->charpos)) {
    bidi_cache_refresh(i, it, resolved);
    return true;
  }
  return bidi_cache_store(it, resolved);
}

// Every other store: a refresh, growth, a restart or a full cache.
static bool bidi_cache_store(const bidi_it *it, bool resolved) {
  ptrdiff_t idx = bidi_cache_search(it->charpos, -1, 1);
  if (idx < 0) {
    idx = bidi_cache_idx;
    bidi_cache_ensure_space(idx);
    if (idx >= bidi_cache_size) {
      if (idx > bidi_cache_start) bidi_cache_last_idx = -1;
      return false;
    }
    if (idx > bidi_cache_start) {
      const bidi_it *last = &bidi_cache[idx - 1];
      if (it->charpos > last->charpos + last->nchars || it->charpos < bidi_cache[bidi_cache_start].charpos) {
        bidi_cache_reset();  // not adjacent: the run starts again here
        idx = bidi_cache_start;
      }
    }
    if (it->nchars <= 0) rerid_abort(__FILE__, __LINE__, "bidi cache: element of no size");
    bidi_copy_it(&bidi_cache[idx], it);
    if (!resolved) bidi_cache[idx].level = -1;
  } else {
    bidi_cache_refresh(idx, it, resolved);
  }
  bidi_cache_last_idx = idx;
  if (idx >= bidi_cache_idx) bidi_cache_idx = idx + 1;
  return true;
}

// Walking in DIR from the last used state (DIR 0: backward from the last
// state), the first resolved state below LEVEL, or with BEFORE the resolved
// state walked just before it; -1 when the walk leaves the segment first or,
// walking forward for the lower state, meets a state not yet resolved.
static ptrdiff_t bidi_cache_find_level_change(int level, int dir, bool before) {
  if (bidi_cache_idx <= bidi_cache_start) return -1;
  ptrdiff_t i, prev;
  if (dir == 0 || bidi_cache_last_idx < bidi_cache_start || bidi_cache_last_idx >= bidi_cache_idx) {
    i = bidi_cache_idx - 1;
    prev = -1;
    if (dir == 0) dir = -1;
  } else {
    prev = bidi_cache_last_idx;
    i = prev + dir;
  }
  for (; i >= bidi_cache_start && i < bidi_cache_idx; i += dir) {
    int l = bidi_cache[i].level;
    // Ahead, a state passed by look-ahead has no level yet, so a resolved
    // one beyond it (the B a bracket search stops at) says nothing about
    // where the run ends.
    if (l == -1 && dir > 0 && !before) return -1;
    if (l == -1) continue;
    if (l < level) return before ? prev : i;
    prev = i;
  }
  return -1;
}

// The level of the cached state next to the last used one in IT's direction.
static int bidi_peek_at_next_level(const bidi_it *it) {
  if (bidi_cache_idx <= bidi_cache_start) rerid_abort(__FILE__, __LINE__, "bidi cache: peeking into an empty segment");
  if (bidi_cache_last_idx == -1 || (bidi_cache_last_idx >= bidi_cache_idx - 1 && it->scan_direction >= 0))
    return bidi_cache[bidi_cache_idx - 1].level;
  ptrdiff_t i = bidi_cache_last_idx + (it->scan_direction < 0 ? -1 : 1);
  eassert(i >= 0 && i < bidi_cache_idx);
  return bidi_cache[i].level;
}

// Empties the current segment; outside nested iterations also gives back
// what a long line made the array grow to.
static void bidi_cache_shrink() {
  bidi_cache_reset();
  if (bidi_cache_sp == 0) {
    if (bidi_cache_size > BIDI_CACHE_CHUNK) {
      bidi_cache = static_cast<bidi_it *>(xrealloc(bidi_cache, BIDI_CACHE_CHUNK * sizeof(bidi_it)));
      bidi_cache_size = BIDI_CACHE_CHUNK;
    }
    bidi_cache_max_elts = BIDI_CACHE_MAX_ELTS_PER_SLOT;
  }
}

int64_t bidi_level_start(int level) {
  ptrdiff_t i = bidi_cache_find_level_change(level, -1, true);
  return i >= 0 ? bidi_cache[i].charpos : -1;
}

void bidi_push_it(bidi_it *it) {
  if (bidi_cache_sp >= IT_STACK_SIZE) rerid_abort(__FILE__, __LINE__, "bidi cache: too many nested segments");
  bidi_cache_max_elts += BIDI_CACHE_MAX_ELTS_PER_SLOT;
  bidi_cache_ensure_space(bidi_cache_idx);
  if (bidi_cache_idx >= bidi_cache_size) rerid_abort(__FILE__, __LINE__, "bidi cache: no room to save a state");
  memcpy(static_cast<void *>(&bidi_cache[bidi_cache_idx++]), it, sizeof *it);
  bidi_cache_last_idx_stack[bidi_cache_sp] = bidi_cache_last_idx;
  bidi_cache_start_stack[bidi_cache_sp++] = bidi_cache_start;
  bidi_cache_start = bidi_cache_idx;
  bidi_cache_last_idx = -1;
}

void bidi_pop_it(bidi_it *it) {
  if (bidi_cache_sp == 0 || bidi_cache_start == 0) rerid_abort(__FILE__, __LINE__, "bidi cache: no segment to pop");
  memcpy(static_cast<void *>(it), &bidi_cache[bidi_cache_start - 1], sizeof *it);
  bidi_cache_idx = bidi_cache_start - 1;
  bidi_cache_start = bidi_cache_start_stack[--bidi_cache_sp];
  bidi_cache_last_idx = bidi_cache_last_idx_stack[bidi_cache_sp];
  bidi_cache_max_elts -= BIDI_CACHE_MAX_ELTS_PER_SLOT;
  eassert(bidi_cache_max_elts >= BIDI_CACHE_MAX_ELTS_PER_SLOT);
}

// A snapshot: N, the N states, the segment starts and their last used
// indices, their depth, then the segment start, the last used index and the
// limit.
static size_t snapshot_size(ptrdiff_t n) {
  return sizeof(int64_t) + size_t(n) * sizeof(bidi_it) + 2 * IT_STACK_SIZE * sizeof(int64_t) + sizeof(int32_t) +
         3 * sizeof(int64_t);
}

void *bidi_shelve_cache() {
  if (bidi_cache_idx == 0) return nullptr;
  size_t total = snapshot_size(bidi_cache_idx);
  auto *block = static_cast<unsigned char *>(xmalloc(total));
  unsigned char *p = block;
  auto put = [&p](const void *v, size_t n) {
    memcpy(p, v, n);
    p += n;
  };
  int64_t n = bidi_cache_idx;
  put(&n, sizeof n);
  put(bidi_cache, size_t(n) * sizeof(bidi_it));
  for (const ptrdiff_t *stack : {bidi_cache_start_stack, bidi_cache_last_idx_stack})
    for (int i = 0; i < IT_STACK_SIZE; i++) {
      int64_t v = stack[i];
      put(&v, sizeof v);
    }
  int32_t sp = bidi_cache_sp;
  put(&sp, sizeof sp);
  for (ptrdiff_t v0 : {bidi_cache_start, bidi_cache_last_idx, bidi_cache_max_elts}) {
    int64_t v = v0;
    put(&v, sizeof v);
  }
  eassert(size_t(p - block) == total);
  bidi_cache_total_alloc += ptrdiff_t(total);
  return block;
}

void bidi_unshelve_cache(void *data, bool just_free) {
  if (!data) {
    if (!just_free) {
      bidi_cache_sp = 0;
      bidi_cache_start = 0;
      bidi_cache_max_elts = BIDI_CACHE_MAX_ELTS_PER_SLOT;
      bidi_cache_reset();
    }
    return;
  }
  const unsigned char *p = static_cast<unsigned char *>(data);
  auto get = [&p](void *v, size_t n) {
    memcpy(v, p, n);
    p += n;
  };
  int64_t n;
  get(&n, sizeof n);
  size_t total = snapshot_size(n);
  if (!just_free) {
    const unsigned char *states = p;
    p += size_t(n) * sizeof(bidi_it);
    int64_t v;
    for (ptrdiff_t *stack : {bidi_cache_start_stack, bidi_cache_last_idx_stack})
      for (int i = 0; i < IT_STACK_SIZE; i++) {
        get(&v, sizeof v);
        stack[i] = v;
      }
    int32_t sp;
    get(&sp, sizeof sp);
    bidi_cache_sp = sp;
    for (ptrdiff_t *g : {&bidi_cache_start, &bidi_cache_last_idx, &bidi_cache_max_elts}) {
      get(&v, sizeof v);
      *g = v;
    }
    bidi_cache_ensure_space(n - 1);
    if (n > bidi_cache_size) rerid_abort(__FILE__, __LINE__, "bidi cache: snapshot larger than its limit");
    memcpy(static_cast<void *>(bidi_cache), states, size_t(n) * sizeof(bidi_it));
    bidi_cache_idx = n;
  }
  bidi_cache_total_alloc -= ptrdiff_t(total);
  eassert(bidi_cache_total_alloc >= 0);
  xfree(data);
}

bidi_cache_info bidi_cache_status() {
  return {bidi_cache_size, bidi_cache_idx, bidi_cache_start, bidi_cache_sp, bidi_cache_max_elts,
          bidi_cache_total_alloc};
}

static int decimal_digits(int64_t v) {
  int n = 1;
  for (v = v < 0 ? -v : v; v >= 10; v /= 10) n++;
  return n;
}

void bidi_dump_cached_states() {
  if (bidi_cache_idx == 0) {
    fputs("The cache is empty.\n", stderr);
    return;
  }
  int width = decimal_digits(bidi_cache[bidi_cache_idx - 1].charpos) + 1;
  fprintf(stderr, "Total of  %td state%s in cache:\n", bidi_cache_idx, bidi_cache_idx == 1 ? "" : "s");
  fputs("ch  ", stderr);
  for (ptrdiff_t i = 0; i < bidi_cache_idx; i++) fprintf(stderr, "%*c", width, bidi_cache[i].ch);
  fputs("\nlvl ", stderr);
  for (ptrdiff_t i = 0; i < bidi_cache_idx; i++) fprintf(stderr, "%*d", width, bidi_cache[i].level);
  fputs("\npos ", stderr);
  for (ptrdiff_t i = 0; i < bidi_cache_idx; i++) fprintf(stderr, "%*td", width, ptrdiff_t(bidi_cache[i].charpos));
  putc('\n', stderr);
}

// --- Explicit levels ---

static bool strong_type_p(bidi_type t) { return t == STRONG_L || t == STRONG_R || t == STRONG_AL; }

static void bidi_push_embedding_level(bidi_it *it, int level, int override, bool isolate) {
  int old_level = it->level_stack[it->stack_top].level;
  eassert(level <= BIDI_MAXDEPTH && it->stack_top < BIDI_MAXDEPTH + 2);
  bidi_level_entry *e = &it->level_stack[++it->stack_top];
  e->level = unsigned(level);
  e->override = unsigned(override);
  e->is_isolate = isolate;
  if (isolate) {
    e->saved_successor_pos = it->neutral_run_successor.charpos;
    e->saved_successor_type = unsigned(it->neutral_run_successor.type) & 7;
    e->saved_last_strong_type = unsigned(it->last_strong_char.type) & 7;
    e->saved_predecessor_type = unsigned(it->neutral_run_predecessor.type) & 7;
    e->isolate_sos_r = it->sos_type == STRONG_R;
  }
  bidi_set_sos_type(it, old_level, level);
}

static int bidi_pop_embedding_level(bidi_it *it) {
  if (it->stack_top == 0) return it->level_stack[0].level;
  const bidi_level_entry *e = &it->level_stack[it->stack_top];
  if (e->is_isolate) {
    it->neutral_run_successor.charpos = e->saved_successor_pos;
    it->neutral_run_successor.type = bidi_type(e->saved_successor_type);
    it->last_strong_char.type = bidi_type(e->saved_last_strong_type);
    it->neutral_run_predecessor.type = bidi_type(e->saved_predecessor_type);
    it->sos_type = e->isolate_sos_r ? STRONG_R : STRONG_L;
    it->prev_char.type = it->prev_char.char_class = BIDI_UNKNOWN;
    it->stack_top--;
  } else {
    int popped = e->level;
    it->stack_top--;
    bidi_set_sos_type(it, popped, it->level_stack[it->stack_top].level);
  }
  return it->level_stack[it->stack_top].level;
}

static int next_even(int level) { return (level + 2) & ~1; }
static int next_odd(int level) { return (level + 1) | 1; }

// Records the character being left as context for the rules that follow it.
[[gnu::always_inline]] static inline void record_context(bidi_it *it) {
  if (it->weak_type == WEAK_BN) {
  } else if (it->resolved_type == WEAK_BN) {
    if (strong_type_p(it->weak_type)) it->last_strong_char = {it->charpos, it->weak_type, it->char_class};
  } else if (it->weak_type == NEUTRAL_ON) {
    bool strong_closer = bidi_paired_bracket_type(it->ch) == 3 && strong_type_p(it->resolved_type);
    it->prev_char = {it->charpos, strong_closer ? it->resolved_type : it->weak_type, it->char_class};
  } else {
    bidi_char_info c = {it->charpos, it->weak_type, it->char_class};
    it->prev_char = c;
    if (strong_type_p(c.type)) it->last_strong_char = c;
  }
  bidi_type r = it->resolved_type;
  if (r == STRONG_L || r == STRONG_R || r == WEAK_EN || r == WEAK_AN)
    it->neutral_run_predecessor = {it->charpos, r, it->char_class};
}

// Look-ahead results stop applying once the iterator reaches where they end.
static void expire_lookahead(bidi_it *it, int64_t end) {
  if (it->charpos >= it->neutral_run_successor.charpos) {
    it->neutral_run_successor.type = BIDI_UNKNOWN;
    if (it->bracket_pair_end == end) it->bracket_pair_end = -1;
  }
  if (it->next_number_pos >= 0 && it->charpos >= it->next_number_pos) {
    it->next_number_pos = 0;
    it->next_number_type = BIDI_UNKNOWN;
  }
  if (it->bracket_pair_end != end) {
    it->bracket_pair_end = -1;
    it->bracket_resolved_type = BIDI_UNKNOWN;
  }
}

// Carries out the push or pop the previous element's class left pending.
static void apply_pending(bidi_it *it, bidi_type prev_class) {
  int level = it->level_stack[it->stack_top].level;
  bool no_overflow = it->overflow_embeddings == 0 && it->overflow_isolates == 0;
  if (prev_class == LRI || prev_class == RLI) {
    int bound = prev_class == LRI ? BIDI_MAXDEPTH - 1 : BIDI_MAXDEPTH;
    if (level < bound && no_overflow) {
      bidi_push_embedding_level(it, prev_class == LRI ? next_even(level) : next_odd(level), 0, true);
      it->isolate_depth++;
    } else {
      it->overflow_isolates++;
    }
  } else if (prev_class == PDF && it->overflow_isolates == 0) {
    if (it->overflow_embeddings > 0)
      it->overflow_embeddings--;
    else if (!it->level_stack[it->stack_top].is_isolate && it->stack_top > 0)
      bidi_pop_embedding_level(it);
  }
}

int bidi_resolve_explicit(bidi_it *it) {
  const bidi_string_source *src = &it->string_source;
  bool string_p = !buffer_text_p(src);
  int64_t end = text_end(src);
  record_context(it);
  expire_lookahead(it, end);
  bidi_type prev_class = it->char_class;
  if (it->at_first_element) {
    it->at_first_element = 0;
    if (!string_p && it->charpos < BEGV) {
      it->charpos = BEGV;
      it->bytepos = BEGV_BYTE;
    } else if (string_p && it->charpos < 0) {
      it->charpos = it->bytepos = 0;
    }
  } else {
    if (it->nchars <= 0 || it->nbytes == 0) rerid_abort(__FILE__, __LINE__, "bidi: element of no size");
    it->charpos += it->nchars;
    it->bytepos += it->nbytes;
    apply_pending(it, prev_class);
  }
  it->ch = fetch_char(it->charpos, it->bytepos, &it->display_string_pos, &it->display_string_kind, src,
                      it->display_window, it->on_window_frame, &it->nbytes, &it->nchars);
  const bidi_level_entry *top = &it->level_stack[it->stack_top];
  it->level = int8_t(top->level);
  bidi_type cls = get_type(it->ch, 0);
  it->char_class = cls;
  it->weak_type = BIDI_UNKNOWN;
  int level = it->level;
  switch (cls) {
    case LRE: case LRO: case RLE: case RLO: {
      bool ltr = cls == LRE || cls == LRO;
      int bound = ltr ? BIDI_MAXDEPTH - 2 : BIDI_MAXDEPTH - 1;
      it->weak_type = cls;
      if (level <= bound && it->overflow_embeddings == 0) {
        if (it->overflow_isolates == 0) {
          int override = cls == LRO ? 1 : cls == RLO ? 2 : 0;
          bidi_push_embedding_level(it, ltr ? next_even(level) : next_odd(level), override, false);
          it->level = int8_t(it->level_stack[it->stack_top].level);
        }
      } else if (it->overflow_isolates == 0) {
        it->overflow_embeddings++;
      }
      it->resolved_type = WEAK_BN;
      break;
    }
    case PDF:
      it->weak_type = PDF;
      it->resolved_type = WEAK_BN;
      break;
    case FSI: case LRI: case RLI: {
      if (cls == FSI) {
        int64_t disp_pos = it->display_string_pos, seen;
        int disp_prop = it->display_string_kind;
        bidi_type t = find_first_strong_char(it->charpos, it->bytepos, end, &disp_pos, &disp_prop, src,
                                             it->display_window, string_p, it->on_window_frame, true, &seen);
        cls = t == STRONG_R || t == STRONG_AL ? RLI : LRI;
        it->char_class = cls;
      }
      it->resolved_type = cls;
      it->weak_type = top->override == 1 ? STRONG_L : top->override == 2 ? STRONG_R : cls;
      break;
    }
    case PDI:
      if (it->overflow_isolates > 0) {
        it->overflow_isolates--;
      } else if (it->isolate_depth > 0) {
        it->overflow_embeddings = 0;
        while (!it->level_stack[it->stack_top].is_isolate) bidi_pop_embedding_level(it);
        bidi_pop_embedding_level(it);
        it->isolate_depth--;
      }
      it->level = int8_t(it->level_stack[it->stack_top].level);
      top = &it->level_stack[it->stack_top];
      it->weak_type = top->override == 1 ? STRONG_L : top->override == 2 ? STRONG_R : PDI;
      it->resolved_type = PDI;
      break;
    default:
      it->resolved_type = cls;
      if (cls == NEUTRAL_B) {
        it->overflow_embeddings = it->overflow_isolates = 0;
        it->stack_top = 0;
        it->isolate_depth = 0;
        it->level = int8_t(it->level_stack[0].level);
        it->weak_type = NEUTRAL_B;
      }
  }
  eassert(it->level >= 0 && it->level <= BIDI_MAXDEPTH);
  return it->level;
}

// --- Weak types ---

static int top_override(const bidi_it *it) { return it->level_stack[it->stack_top].override; }

// The type of the element after IT's current one, read with the override;
// BN and explicit controls are looked past on a copy while the level holds
// and STOP_ET extends that to ET.  *POS gets the position where it stopped.
static bidi_type peek_next_type(const bidi_it *it, bool also_et, int64_t *pos) {
  bidi_it copy;
  bidi_copy_for_lookahead(&copy, it);
  int level = it->level;
  bidi_resolve_explicit(&copy);
  bidi_type t = get_type(copy.ch, top_override(&copy));
  bool skippable = t == WEAK_BN || explicit_class_p(copy.char_class) || (also_et && t == WEAK_ET);
  while (skippable && copy.level == level && copy.ch != -1) {
    bidi_resolve_explicit(&copy);
    t = copy.resolved_type == WEAK_BN ? WEAK_BN : get_type(copy.ch, top_override(&copy));
    skippable = t == WEAK_BN || (also_et && t == WEAK_ET);
  }
  *pos = copy.charpos;
  // What lies past the end of the level run does not join a number to it.
  if (copy.level != level && t != NEUTRAL_B) return NEUTRAL_ON;
  return t;
}

// Whether peek_next_type at IT would read the next element alone, before
// any display property and with no search for a strong character: then
// it has no effect outside its copy.
static bool quiet_peek(const bidi_it *it) {
  const bidi_string_source *src = &it->string_source;
  int64_t next = it->charpos + it->nchars;
  if (next >= text_end(src)) return true;
  if (next >= it->display_string_pos) return false;
  int64_t nb;
  bidi_type t = get_type(plain_char_at(it->bytepos + it->nbytes, src, &nb), 0);
  return t != WEAK_BN && t != FSI && !explicit_class_p(t);
}

static bool no_strong_left_p(const bidi_it *it) {
  return it->last_strong_char.type == STRONG_L || (it->last_strong_char.type == BIDI_UNKNOWN && it->sos_type == STRONG_L);
}

// The level the explicit step gave IT's element (its `level' may hold the
// resolved one by now).
static int explicit_level(const bidi_it *it) { return it->level_stack[it->stack_top].level; }

// The weak rules for IT's element, just read by the explicit step, which
// took the level from PREV_LEVEL to NEW_LEVEL.
static bidi_type weak_rules(bidi_it *it, int prev_level, int new_level) {
  bidi_type type = it->resolved_type;
  int override = top_override(it);
  if (type == NEUTRAL_B) bidi_set_sos_type(it, prev_level, new_level);
  if (type == WEAK_BN || type == STRONG_AL || type == NEUTRAL_S || type == NEUTRAL_WS) it->weak_type = type;
  if (override && type != WEAK_BN && type != NEUTRAL_B) {
    type = override == 1 ? STRONG_L : STRONG_R;
  } else {
    bidi_type prev = it->prev_char.type;
    bool al_context = it->last_strong_char.type == STRONG_AL;
    if (type == WEAK_NSM) {
      if (prev == NEUTRAL_B || prev == BIDI_UNKNOWN) {
        eassert(it->sos_type == STRONG_L || it->sos_type == STRONG_R);
        type = it->sos_type;
      } else {
        type = bidi_isolate_fmt_char(prev) ? NEUTRAL_ON : prev;
      }
      // A mark on an Arabic letter is itself AL for the numbers after it; a
      // mark on a bracket takes the bracket's direction but is no strong
      // character for them.
      if (type == STRONG_AL) it->weak_type = STRONG_AL;
      else if (it->prev_char.char_class == NEUTRAL_ON && strong_type_p(type)) it->weak_type = NEUTRAL_ON;
    }
    if (type == WEAK_EN && al_context) type = WEAK_AN;
    else if (type == STRONG_AL) type = STRONG_R;
    else if (type == WEAK_ES || type == WEAK_CS) {
      bool after_en = prev == WEAK_EN && it->prev_char.char_class == WEAK_EN;
      bool after_an = type == WEAK_CS && prev == WEAK_AN;
      int64_t pos;
      // Only a number before the separator lets the one after it matter.
      bidi_type next = !after_en && !after_an && quiet_peek(it) ? NEUTRAL_ON : peek_next_type(it, false, &pos);
      if (after_en && next == WEAK_EN)
        type = al_context ? NEUTRAL_ON : WEAK_EN;
      else if (type == WEAK_CS && prev == WEAK_AN && (next == WEAK_AN || (next == WEAK_EN && al_context)))
        type = WEAK_AN;
      else
        type = NEUTRAL_ON;
    } else if (type == WEAK_ET || type == WEAK_BN) {
      if (prev == WEAK_EN) {
        type = WEAK_EN;
      } else if (it->next_number_pos > it->charpos && it->next_number_type != WEAK_BN) {
        if (it->next_number_type == WEAK_EN) type = WEAK_EN;
      } else if (type == WEAK_BN && !explicit_class_p(it->char_class) && it->level == 0 && no_strong_left_p(it) &&
                 it->neutral_run_predecessor.type != WEAK_AN) {
        // After an Arabic number the neutrals around the BN may be R, so it
        // must not become a strong L that decides them.
        type = STRONG_L;
      } else if (it->next_number_pos != -1) {
        int64_t pos;
        bidi_type next = peek_next_type(it, true, &pos);
        if (type == WEAK_BN && pos == it->charpos + it->nchars && next == WEAK_BN) pos = it->charpos;
        it->next_number_pos = pos;
        it->next_number_type = next;
        if (next == WEAK_EN) {
          if (al_context) it->next_number_type = WEAK_AN;
          else type = type == WEAK_BN ? NEUTRAL_ON : WEAK_EN;
        } else if (next == NEUTRAL_B) {
          it->next_number_pos = -1;
        }
      }
    }
    // W6: separators and terminators not made numbers are neutral.
    if (type == WEAK_ES || type == WEAK_ET || type == WEAK_CS) type = NEUTRAL_ON;
    else if (type == WEAK_BN && (prev == WEAK_ES || prev == WEAK_ET || prev == WEAK_CS)) type = NEUTRAL_ON;
  }
  if (it->weak_type == BIDI_UNKNOWN) it->weak_type = type;
  if (type == WEAK_EN && no_strong_left_p(it)) type = STRONG_L;  // W7
  it->resolved_type = type;
  return type;
}

bidi_type bidi_resolve_weak(bidi_it *it) {
  int prev_level = it->level;
  int new_level = bidi_resolve_explicit(it);
  return weak_rules(it, prev_level, new_level);
}

// --- Paired brackets ---

constexpr int MAX_BPA_STACK = 977;
constexpr unsigned FLAG_EMBEDDING_INSIDE = 1, FLAG_OPPOSITE_INSIDE = 2;

struct bpa_entry {
  int close_bracket_char;
  int32_t open_bracket_idx;
  unsigned flags : 2;
};

static int canonical_bracket(int ch) { return ch == 0x2329 ? 0x3008 : ch == 0x232A ? 0x3009 : ch; }

static bool bracket_p(const bidi_it *it, int kind) {
  return it->weak_type == NEUTRAL_ON && bidi_paired_bracket_type(it->ch) == kind;
}

static bidi_type embedding_direction(int level) { return (level & 1) ? STRONG_R : STRONG_L; }

// Whether the step that brought IT's level stack from OLD_TOP to its top
// entered an isolate (an isolate and an embedding may open in one step).
static bool entered_isolate(const bidi_it *it, int old_top) {
  int pushed = it->stack_top - old_top;
  return (pushed >= 1 && it->level_stack[it->stack_top].is_isolate) ||
         (pushed == 2 && it->level_stack[it->stack_top - 1].is_isolate);
}

// From the opening bracket at IT, pairs the brackets of its stretch and
// marks the cached opening brackets with their pair's end and the strong
// direction found inside; true when IT's own bracket has a pair.
static bool bidi_find_bracket_pairs(bidi_it *it) {
  eassert(it->scan_direction > 0 && bracket_p(it, 2));
  bidi_it saved;
  bidi_copy_it(&saved, it);
  ptrdiff_t saved_idx = bidi_cache_idx;
  int level = it->level, maxlevel = level;
  bidi_type e = embedding_direction(level);
  int64_t end = text_end(&it->string_source);
  bpa_entry stack[MAX_BPA_STACK];
  int sp = -1;
  bool seen_l = false, seen_r = false, success = false;
  int64_t first_pos = it->charpos, stop_pos = -1;
  ptrdiff_t first_idx = -1;
  int steps = 0;
  auto give_up = [&]() {
    bidi_cache_reset_to(saved_idx - bidi_cache_start);
    bidi_copy_it(it, &saved);
    return false;
  };
  while (true) {
    if (bracket_p(it, 2)) it->bracket_pair_end = first_pos;
    if (!bidi_cache_iterator_state(it, it->resolved_type == NEUTRAL_B, false)) return give_up();
    if (first_idx < 0) first_idx = bidi_cache_last_idx;
    if (it->resolved_type == NEUTRAL_B || it->level < level) {
      stop_pos = it->charpos;
      break;
    }
    if (bracket_p(it, 2)) {
      if (sp < MAX_BPA_STACK - 1 && bidi_cache_last_idx <= INT32_MAX)
        stack[++sp] = {canonical_bracket(bidi_mirror_char(canonical_bracket(it->ch))), int32_t(bidi_cache_last_idx), 0};
    } else if (bracket_p(it, 3)) {
      int ch = canonical_bracket(it->ch), k = sp;
      while (k >= 0 && stack[k].close_bracket_char != ch) k--;
      if (k >= 0) {
        bidi_it *open = &bidi_cache[stack[k].open_bracket_idx];
        unsigned f = stack[k].flags;
        open->bracket_resolved_type = (f & FLAG_EMBEDDING_INSIDE) ? e
                                      : (f & FLAG_OPPOSITE_INSIDE) ? (e == STRONG_L ? STRONG_R : STRONG_L)
                                                                   : BIDI_UNKNOWN;
        open->bracket_pair_end = it->charpos;
        sp = k - 1;
        if (sp < 0) {
          success = true;
          stop_pos = it->charpos;
          break;
        }
      }
    } else if (bidi_get_category(it->weak_type) != NEUTRAL && it->weak_type != WEAK_BN &&
               !bidi_isolate_fmt_char(it->weak_type)) {
      bidi_type r = it->resolved_type;
      if (r == STRONG_L || r == STRONG_R || r == WEAK_EN || r == WEAK_AN) {
        bidi_type dir = r == STRONG_L ? STRONG_L : STRONG_R;
        (dir == STRONG_L ? seen_l : seen_r) = true;
        unsigned flag = dir == e ? FLAG_EMBEDDING_INSIDE : FLAG_OPPOSITE_INSIDE;
        for (int k = 0; k <= sp; k++) stack[k].flags |= flag;
      }
    }
    int old_level = it->level, old_top = it->stack_top;
    bidi_resolve_weak(it);
    steps++;
    if (it->level > old_level && it->resolved_type != NEUTRAL_B) {
      if (!entered_isolate(it, old_top)) {
        stop_pos = it->charpos;
        if (!bidi_cache_iterator_state(it, false, false)) return give_up();
        break;
      }
      // The isolate counts as one neutral: cache its content unexamined.
      while (it->level > old_level && it->resolved_type != NEUTRAL_B) {
        if (it->level > maxlevel) maxlevel = it->level;
        if (!bidi_cache_iterator_state(it, false, false)) return give_up();
        bidi_resolve_weak(it);
        steps++;
      }
    }
    if (it->ch == -1) {
      stop_pos = end;
      break;
    }
  }
  bidi_cache_fetch_state(first_idx, it);
  if (max_redisplay_ticks > 0) update_redisplay_ticks(steps / 20 + 1, it->display_window);
  int base = it->level_stack[0].level;
  if (maxlevel == base && (seen_l || seen_r) && (seen_l ? STRONG_L : STRONG_R) == e && !(seen_l && seen_r)) {
    // One direction only, and it is the base one: every bracket here takes it.
    it->bracket_pair_end = end;
    it->bracket_resolved_type = e;
    bidi_cache_reset_to(first_idx - bidi_cache_start);
    it->neutral_run_successor = {stop_pos, e, e};
    return false;
  }
  return success || it->bracket_pair_end > it->charpos;
}

// N0 for the opening bracket at IT, whose pair is known; the cached closing
// bracket takes the same type.
static bidi_type resolve_bracket_pair(bidi_it *it, bidi_type before) {
  bidi_type e = embedding_direction(it->level), t = it->bracket_resolved_type, type = NEUTRAL_ON;
  if (t == e) {
    type = e;
  } else if (t == STRONG_L || t == STRONG_R) {
    if (before == BIDI_UNKNOWN) before = e;
    if (before == STRONG_L) type = t == STRONG_L ? STRONG_L : e;
    else type = t == STRONG_R ? STRONG_R : e;
  }
  ptrdiff_t close = bidi_cache_search(it->bracket_pair_end, -1, 1);
  if (close < 0) rerid_abort(__FILE__, __LINE__, "bidi: the closing bracket is not cached");
  bidi_cache[close].resolved_type = type;
  it->resolved_type = type;
  return type;
}

static bool resolved_strong_or_number(bidi_type t) {
  return t == STRONG_L || t == STRONG_R || t == WEAK_EN || t == WEAK_AN;
}

// What comes before the element after IT, for the neutrals and brackets
// that follow.
static bidi_char_info next_predecessor(const bidi_it *it) {
  return resolved_strong_or_number(it->resolved_type) && !it->at_first_element
             ? bidi_char_info{it->charpos, it->resolved_type, it->char_class}
             : it->neutral_run_predecessor;
}

// Loads the cached state IDX of the element after IT and returns its type;
// at IT's level it carries on the run's context (PRED and IT's successor)
// rather than what the look-ahead that cached it knew.
static bidi_type load_cached_next(bidi_it *it, ptrdiff_t idx, const bidi_char_info &pred) {
  int prev_level = explicit_level(it);
  bool succ_known = it->neutral_run_successor.type != BIDI_UNKNOWN && it->charpos < it->neutral_run_successor.charpos;
  bidi_char_info succ = it->neutral_run_successor;
  bidi_cache_fetch_state(idx, it);
  eassert(it->resolved_type != BIDI_UNKNOWN);
  if (explicit_level(it) == prev_level) {
    it->neutral_run_predecessor = pred;
    if (succ_known) it->neutral_run_successor = succ;
  }
  return it->resolved_type;
}

static bidi_type bracket_rules(bidi_it *it, const bidi_char_info &pred, bidi_type type);

bidi_type bidi_resolve_brackets(bidi_it *it) {
  bidi_char_info pred = next_predecessor(it);
  int64_t end = text_end(&it->string_source);
  bidi_type type;
  ptrdiff_t cached = it->at_first_element ? -1 : bidi_cache_search(it->charpos + it->nchars, -1, it->scan_direction);
  if (cached >= 0) {
    type = load_cached_next(it, cached, pred);
    if (it->bracket_pair_end == end) return type;
    if (type == NEUTRAL_ON && bracket_p(it, 2)) {
      if (it->bracket_pair_end > it->charpos) return resolve_bracket_pair(it, pred.type);
      if (it->bracket_pair_end == -1 && bidi_find_bracket_pairs(it)) return resolve_bracket_pair(it, pred.type);
    }
    return it->resolved_type;
  }
  return bracket_rules(it, pred, bidi_resolve_weak(it));
}

// N0 for IT's element, of TYPE after the weak step and not cached; PRED
// came before it.
static bidi_type bracket_rules(bidi_it *it, const bidi_char_info &pred, bidi_type type) {
  if (type != NEUTRAL_ON) return type;
  if (it->bracket_pair_end == text_end(&it->string_source)) {
    if (bracket_p(it, 3) && it->charpos == it->neutral_run_successor.charpos) {
      type = it->bracket_resolved_type;
      it->resolved_type = type;
    }
    return type;
  }
  if (bracket_p(it, 2) && bidi_find_bracket_pairs(it)) return resolve_bracket_pair(it, pred.type);
  return it->resolved_type;
}

// --- Neutrals and implicit levels ---

static bool neutral_type_p(bidi_type t) {
  return t == NEUTRAL_S || t == NEUTRAL_WS || t == NEUTRAL_ON || t == WEAK_BN || bidi_isolate_fmt_char(t);
}

static bidi_type strong_direction(bidi_type t) { return t == WEAK_EN || t == WEAK_AN ? STRONG_R : t; }

bidi_type bidi_resolve_neutral_1(bidi_type before, bidi_type after, int level) {
  before = strong_direction(before);
  after = strong_direction(after);
  if (before == after && (before == STRONG_L || before == STRONG_R)) return before;  // N1
  return (level & 1) ? STRONG_R : STRONG_L;                                             // N2
}

// The element after IT when a forward step reads it as a plain character
// that no cached state covers, under no override and with no push or pop
// pending: its class, with the character and its byte count in *CH and *NB
// and the end of the text in *END.  BIDI_UNKNOWN when the step is not of
// that kind.
[[gnu::always_inline]] static inline bidi_type plain_next_class(const bidi_it *it, int *ch, int64_t *nb,
                                                               int64_t *end) {
  const bidi_level_entry *top = &it->level_stack[it->stack_top];
  bidi_type prev = it->char_class;
  if (top->override != 0 || prev == LRI || prev == RLI || prev == FSI || prev == PDF || it->nchars <= 0 ||
      it->nbytes <= 0)
    return BIDI_UNKNOWN;
  const bidi_string_source *src = &it->string_source;
  int64_t next = it->charpos + it->nchars;
  bool buffer = buffer_text_p(src);
  *end = buffer ? ZV : src->length;
  if (next >= it->display_string_pos || next >= *end) return BIDI_UNKNOWN;
  if (bidi_cache_idx > bidi_cache_start) {
    const bidi_it *last = &bidi_cache[bidi_cache_idx - 1];
    if (next < last->charpos + last->nchars && next >= bidi_cache[bidi_cache_start].charpos) return BIDI_UNKNOWN;
  }
  *ch = plain_char_in(buffer, it->bytepos + it->nbytes, src, nb);
  return get_type(*ch, 0);
}

// What the explicit step does moving IT onto that plain character CH of
// class T in text ending at END, with the type the weak step leaves it.
[[gnu::always_inline]] static inline void move_onto_plain(bidi_it *it, int ch, int64_t nb, bidi_type t, int64_t end) {
  record_context(it);
  expire_lookahead(it, end);
  it->charpos += it->nchars;
  it->bytepos += it->nbytes;
  it->ch = ch;
  it->nchars = 1;
  it->nbytes = nb;
  it->char_class = t;
  it->weak_type = t;
}

// Whether the explicit step does no more for a plain character of class T
// than move onto it: no control, no paragraph separator.
static bool plain_explicit_p(bidi_type t) {
  return t != BIDI_UNKNOWN && t != NEUTRAL_B && !(t >= LRE && t <= PDI);
}

// The bracket step onto IT's next element, a plain character CH of class T
// in text ending at END, for which plain_explicit_p holds (see
// plain_next_class): no cached state covers it, so the step runs the weak
// rules and N0 on it.
static bidi_type plain_bracket_step(bidi_it *it, int ch, int64_t nb, bidi_type t, int64_t end) {
  bidi_char_info pred = next_predecessor(it);
  int prev_level = it->level;
  move_onto_plain(it, ch, nb, t, end);
  it->weak_type = BIDI_UNKNOWN;
  it->resolved_type = t;
  it->level = int8_t(explicit_level(it));
  return bracket_rules(it, pred, weak_rules(it, prev_level, it->level));
}

// Plain strong characters and Arabic digits: no rule looks at their context.
static bool context_free_p(bidi_type t) { return t == STRONG_L || t == STRONG_R || t == STRONG_AL || t == WEAK_AN; }

// A space, a tab or a neutral that is no bracket: the explicit, weak and
// bracket steps leave it its class at its explicit level, and only the
// neutral rules decide it.
static bool plain_neutral_p(bidi_type t, int ch) {
  return t == NEUTRAL_WS || t == NEUTRAL_S || (t == NEUTRAL_ON && bidi_paired_bracket_type(ch) == 1);
}

// The bracket step onto a plain character of class T (see move_onto_plain)
// for which plain_neutral_p or context_free_p holds: it keeps its own type
// (AL read as R) at the explicit level.  Returns that type.
[[gnu::always_inline]] static inline bidi_type step_onto_own_type(bidi_it *it, int ch, int64_t nb, bidi_type t,
                                                                 int64_t end) {
  move_onto_plain(it, ch, nb, t, end);
  it->resolved_type = t == STRONG_AL ? STRONG_R : t;
  it->level = int8_t(explicit_level(it));
  return it->resolved_type;
}

// IT moved onto a plain character of class T for which context_free_p holds:
// its level by I1 and I2.
[[gnu::always_inline]] static inline void raise_context_free(bidi_it *it, bidi_type t) {
  int level = it->level;
  it->level = int8_t(level + (t == WEAK_AN ? 2 - (level & 1) : (level & 1) ? t == STRONG_L : t != STRONG_L));
}

// One forward step onto a plain strong character or Arabic digit (see
// plain_next_class): the explicit, weak, bracket and neutral steps leave it
// its own type, and storing its resolved level would only find no state to
// update.  Such characters make up most of every run, whichever its
// direction.  False, having changed nothing, when the step is not of that
// kind.
[[gnu::always_inline]] static inline bool step_onto_strong(bidi_it *it) {
  int ch;
  int64_t nb, end;
  bidi_type t = plain_next_class(it, &ch, &nb, &end);
  if (!context_free_p(t)) return false;
  step_onto_own_type(it, ch, nb, t, end);
  raise_context_free(it, t);
  return true;
}

// Caches a state passed by look-ahead, unless its level is known already.
[[gnu::always_inline]] static inline bool cache_lookahead(const bidi_it *it) {
  ptrdiff_t i = bidi_cache_search(it->charpos, -1, 1);
  if (i >= 0 && bidi_cache[i].level != -1) return true;
  return bidi_cache_iterator_state(it, false, false);
}

// The look-ahead below when IT's neutral, at its explicit level and right
// after the last cached state, is followed by a plain strong character or
// Arabic digit past the cache, as between words: both states are appended
// (unresolved) straight into the cache, with no scratch copy of IT and no
// searches, and *NEXT gets the successor.  False, having changed nothing,
// when the look-ahead is not of that kind.
[[gnu::always_inline]] static inline bool neutral_then_strong(const bidi_it *it, bidi_char_info *next) {
  ptrdiff_t n = bidi_cache_idx;
  if (it->scan_direction <= 0 || n <= bidi_cache_start || n + 1 >= bidi_cache_size || it->nchars <= 0 ||
      it->level != explicit_level(it))
    return false;
  const bidi_it *last = &bidi_cache[n - 1];
  if (it->charpos != last->charpos + last->nchars) return false;
  int ch;
  int64_t nb, end;
  bidi_type t = plain_next_class(it, &ch, &nb, &end);
  if (!context_free_p(t)) return false;
  bidi_it *here = &bidi_cache[n], *after = &bidi_cache[n + 1];
  bidi_copy_it(here, it);
  here->level = -1;
  bidi_copy_it(after, it);
  bidi_type type = step_onto_own_type(after, ch, nb, t, end);
  *next = {after->charpos, strong_direction(type), after->char_class};
  after->level = -1;
  bidi_cache_last_idx = n + 1;
  bidi_cache_idx = n + 2;
  return true;
}

// The type that ends the neutral run IT is in: the first non-neutral element
// at IT's level after it (numbers counting as R), or eos when the level
// changes or the paragraph ends first.  Nested isolates are passed whole.
// The walk is on a copy, so IT itself does not move; the states it passes
// are cached for the steps that follow.
static bidi_char_info find_neutral_successor(const bidi_it *it, bool *level_changed) {
  bidi_char_info next;
  if (short_steps && neutral_then_strong(it, &next)) {
    *level_changed = false;
    return next;
  }
  bidi_it copy;
  bidi_copy_for_lookahead(&copy, it);
  int depth = it->isolate_depth;
  bool caching = cache_lookahead(&copy);
  while (true) {
    // A plain character the bracket step would only read (see
    // plain_next_class) is read here without it, at the explicit level.
    int ch = 0;
    int64_t nb = 0, end = 0;
    bidi_type t = short_steps ? plain_next_class(&copy, &ch, &nb, &end) : BIDI_UNKNOWN;
    if (plain_neutral_p(t, ch) || context_free_p(t)) {
      t = step_onto_own_type(&copy, ch, nb, t, end);
    } else if (plain_explicit_p(t)) {
      t = plain_bracket_step(&copy, ch, nb, t, end);
    } else {
      t = bidi_resolve_brackets(&copy);
    }
    if (caching && copy.ch != -1) caching = cache_lookahead(&copy);
    if (copy.isolate_depth > depth) continue;  // inside an isolate opened after IT
    if (t == NEUTRAL_B) break;
    // A neutral at another level lies past the end of the level run.
    if (copy.level != it->level && t != WEAK_BN && !explicit_class_p(copy.char_class)) break;
    if (neutral_type_p(t)) continue;
    *level_changed = copy.level != it->level;
    if (!*level_changed) {
      if (!(t == STRONG_L || t == STRONG_R || t == WEAK_EN || t == WEAK_AN))
        rerid_abort(__FILE__, __LINE__, "bidi: unexpected type after a neutral run");
      return {copy.charpos, strong_direction(t), copy.char_class};
    }
    break;
  }
  if (copy.ch == -1 || copy.resolved_type == NEUTRAL_B) *level_changed = true;
  return {copy.charpos, copy.neutral_run_predecessor.type, copy.char_class};
}

// N1/N2 for IT's element, of TYPE after the bracket step.
static bidi_type resolve_neutral_type(bidi_it *it, bidi_type type) {
  if (!neutral_type_p(type)) return type;
  const bidi_char_info &succ = it->neutral_run_successor;
  bidi_type pred = it->neutral_run_predecessor.type;
  if (succ.type != BIDI_UNKNOWN &&
      (it->charpos < succ.charpos || (it->charpos == succ.charpos && type == PDI))) {
    type = bidi_resolve_neutral_1(pred, succ.type, it->level);
  } else if (type != WEAK_BN && !explicit_class_p(it->char_class) && !bidi_isolate_fmt_char(type) &&
             ((it->level == 1 && it->paragraph_direction == R2L &&
               (pred == STRONG_R || pred == WEAK_EN || pred == WEAK_AN)) ||
              (it->level == 0 && pred == STRONG_L))) {
    type = it->level == 1 ? STRONG_R : STRONG_L;  // one-direction text needs no look-ahead
  } else {
    bool level_changed = false;
    bidi_char_info found = find_neutral_successor(it, &level_changed);
    it->neutral_run_successor = found;
    bool control = type == WEAK_BN || bidi_isolate_fmt_char(type);
    if (!(control && level_changed && found.charpos == it->charpos + it->nchars))
      type = bidi_resolve_neutral_1(pred, found.type, it->level);
  }
  it->resolved_type = type;
  return type;
}

bidi_type bidi_resolve_neutral(bidi_it *it) { return resolve_neutral_type(it, bidi_resolve_brackets(it)); }

// L1: where the run of whitespace and controls from IT ends, and what ends it.
static void find_ws_run_successor(bidi_it *it) {
  const bidi_string_source *src = &it->string_source;
  int64_t pos = it->charpos + it->nchars, bytepos = it->bytepos + it->nbytes;
  int64_t disp_pos = it->display_string_pos;
  int disp_prop = it->display_string_kind;
  while (true) {
    int64_t nb, nc;
    int ch = fetch_char(pos, bytepos, &disp_pos, &disp_prop, src, it->display_window, it->on_window_frame, &nb,
                        &nc);
    bidi_type t = get_type(ch, 0);
    if (!(t == WEAK_BN || t == NEUTRAL_WS || bidi_isolate_fmt_char(t) || (t >= LRE && t <= PDF))) {
      it->ws_run_successor = {pos, t, t};
      return;
    }
    pos += nc;
    bytepos += nb;
  }
}

int bidi_level_of_next_char(bidi_it *it) {
  if (it->scan_direction > 0 && it->ch == -1 && !it->at_first_element) return it->level;
  bidi_type type = BIDI_UNKNOWN;
  if (!it->at_first_element) {
    int64_t next = it->scan_direction > 0 ? it->charpos + it->nchars : it->charpos - 1;
    ptrdiff_t cached = bidi_cache_search(next, -1, it->scan_direction);
    if (cached >= 0 && bidi_cache[cached].level != -1) {
      bidi_cache_fetch_state(cached, it);
      return it->level;
    }
    if (it->scan_direction < 0) rerid_abort(__FILE__, __LINE__, "bidi: walking backward off the cache");
    if (short_steps && cached < 0) {
      int ch;
      int64_t nb, end;
      bidi_type t = plain_next_class(it, &ch, &nb, &end);
      if (context_free_p(t)) {
        step_onto_own_type(it, ch, nb, t, end);
        raise_context_free(it, t);
        return it->level;
      }
      if (plain_neutral_p(t, ch))
        type = resolve_neutral_type(it, step_onto_own_type(it, ch, nb, t, end));
      else if (plain_explicit_p(t))
        type = resolve_neutral_type(it, plain_bracket_step(it, ch, nb, t, end));
    }
    // Passed by a look-ahead as a strong type or a number: the bracket and
    // neutral steps would load it and keep that type.
    if (short_steps && cached >= 0 && resolved_strong_or_number(bidi_cache[cached].resolved_type))
      type = load_cached_next(it, cached, next_predecessor(it));
  }
  if (type == BIDI_UNKNOWN) type = bidi_resolve_neutral(it);
  int base = it->level_stack[0].level;
  if (type == NEUTRAL_B) return it->level;
  bidi_type cls = it->char_class;
  bool ws_like = cls == NEUTRAL_WS || bidi_isolate_fmt_char(cls) || (cls >= LRE && cls <= PDF) || cls == WEAK_BN;
  if ((cls == NEUTRAL_WS || bidi_isolate_fmt_char(cls) || (cls == WEAK_BN && it->level != base)) &&
      it->ws_run_successor.charpos < it->charpos)
    find_ws_run_successor(it);
  int level;
  if (cls == NEUTRAL_S || cls == NEUTRAL_B || it->ch == '\n' || it->ch == -1 ||
      (ws_like && it->ws_run_successor.charpos >= it->charpos &&
       (it->ws_run_successor.type == NEUTRAL_S || it->ws_run_successor.type == NEUTRAL_B))) {
    level = base;
  } else {
    level = it->level_stack[it->stack_top].level;
    if (!(level & 1)) level += type == STRONG_R ? 1 : (type == WEAK_EN || type == WEAK_AN) ? 2 : 0;  // I1
    else if (type == STRONG_L || type == WEAK_EN || type == WEAK_AN) level += 1;                 // I2
  }
  it->level = int8_t(level);
  bidi_cache_iterator_state(it, true, true);
  return level;
}

// --- Visual order ---

// Puts IT on the edge of the run of levels at or above LEVEL: behind it
// (END_FLAG, always cached) or ahead, resolving and caching as it goes.
static void bidi_find_other_level_edge(bidi_it *it, int level, bool end_flag) {
  if (end_flag) {
    ptrdiff_t idx = bidi_cache_find_level_change(level, -it->scan_direction, true);
    if (idx < 0) rerid_abort(__FILE__, __LINE__, "bidi: the run's edge behind is not cached");
    bidi_cache_fetch_state(idx, it);
    return;
  }
  ptrdiff_t idx = bidi_cache_find_level_change(level, it->scan_direction, false);
  if (idx >= 0) {
    bidi_cache_fetch_state(idx, it);
    return;
  }
  int64_t walked = 0;
  bidi_cache_iterator_state(it, true, false);
  int new_level;
  do {
    // A plain strong character past the cache: the general step would come
    // to the same short step after finding nothing cached, and nothing
    // cached covers it.
    bool past_cache = short_steps && it->ch != -1 && !it->at_first_element && it->scan_direction > 0 && step_onto_strong(it);
    if (!past_cache) bidi_level_of_next_char(it);
    new_level = it->level;
    walked++;
    // A state the step took from the cache or refreshed there is stored
    // as it stands already.
    bool stored = !past_cache && bidi_cache_last_idx >= bidi_cache_start && bidi_cache_last_idx < bidi_cache_idx &&
                  covers(&bidi_cache[bidi_cache_last_idx], it->charpos) &&
                  bidi_cache[bidi_cache_last_idx].level == it->level;
    if (!stored && !bidi_cache_iterator_state(it, true, false)) {
      // Full: end the run at the last state that could be kept.
      bidi_cache_fetch_state(bidi_cache_idx - 1, it);
      it->level = int8_t(level - 1);
      bidi_cache_iterator_state(it, true, true);
      break;
    }
  } while (new_level >= level);
  if (max_redisplay_ticks > 0) update_redisplay_ticks(int(walked / 50 + 1), it->display_window);
}

static void start_new_paragraph(bidi_it *it) {
  reset_levels(it, it->paragraph_direction == R2L ? 1 : 0);
  bidi_cache_reset();
}

// The last strong type record_context leaves when IT's element is left.
static bidi_type last_strong_after(const bidi_it *it) {
  return strong_type_p(it->weak_type) ? it->weak_type : it->last_strong_char.type;
}

// One forward step, with the walk at the base level and nothing cached or
// pending, onto a strong character of the paragraph's direction, onto a
// European digit of a left-to-right paragraph whose last strong type is L
// (it becomes L, and no rule looks past it), or onto whitespace that follows
// such a character (or a number, right to left).  Each keeps the base level
// and takes the paragraph's direction without looking ahead or at the cache,
// and the general step would cache the state only to drop it again.  False,
// having changed nothing, when the step is not of that kind.
[[gnu::always_inline]] static inline bool step_in_base_direction(bidi_it *it) {
  int base = it->level_stack[0].level;
  if (it->at_first_element || it->scan_direction <= 0 || bidi_cache_idx != bidi_cache_start || base > 1 ||
      it->level != base || it->stack_top != 0 || it->level_stack[0].override != 0 ||
      it->overflow_embeddings != 0 || it->overflow_isolates != 0 || it->ch == -1 ||
      it->nchars <= 0 || it->nbytes <= 0)
    return false;
  // A push or pop left pending by the element being left would change the level.
  bidi_type prev = it->char_class;
  if (prev == LRI || prev == RLI || prev == FSI || prev == PDF) return false;
  // Before the next display property (or the end, where that position is
  // clipped) the element is a plain character, and reading it changes
  // nothing about the display property.
  int64_t next = it->charpos + it->nchars, next_byte = it->bytepos + it->nbytes;
  // (At the end the element would be the paragraph's end, which takes the
  // general step.)
  bool buffer = buffer_text_p(&it->string_source);
  int64_t end = buffer ? ZV : it->string_source.length;
  if (next >= it->display_string_pos || next >= end) return false;
  int64_t nb, nc = 1;
  int ch = plain_char_in(buffer, next_byte, &it->string_source, &nb);
  bidi_type t = get_type(ch, 0), e = base == 0 ? STRONG_L : STRONG_R;
  bool strong = base == 0 ? t == STRONG_L : t == STRONG_R || t == STRONG_AL;
  if (!strong && t == WEAK_EN && base == 0) {
    bidi_type last = last_strong_after(it);
    strong = last == STRONG_L || (last == BIDI_UNKNOWN && it->sos_type == STRONG_L);  // W2 keeps it EN, W7 makes it L
    if (!strong) return false;
  } else if (!strong) {
    if (t != NEUTRAL_WS) return false;
    // The neutral step's shortcut, with the predecessor the element being
    // left makes.
    bidi_type r = it->resolved_type;
    bidi_type pred = r == STRONG_L || r == STRONG_R || r == WEAK_EN || r == WEAK_AN ? r : it->neutral_run_predecessor.type;
    bool after_own = base == 0 ? pred == STRONG_L
                               : it->paragraph_direction == R2L && (pred == STRONG_R || pred == WEAK_EN || pred == WEAK_AN);
    // (A known end of the run gives the same: N1 or N2 both give E here.)
    if (!after_own) return false;
  }
  if (bidi_cache_start >= bidi_cache_size) {
    bidi_cache_ensure_space(bidi_cache_start);
    if (bidi_cache_start >= bidi_cache_size) return false;  // the general step keeps the cache as it is
  }
  // What the explicit, weak and neutral steps do for it.
  record_context(it);
  expire_lookahead(it, end);
  it->charpos = next;
  it->bytepos = next_byte;
  it->ch = ch;
  it->nchars = nc;
  it->nbytes = nb;
  it->level = int8_t(base);
  it->char_class = t;
  it->weak_type = t;
  it->resolved_type = e;
  if (!strong && it->ws_run_successor.charpos < it->charpos) find_ws_run_successor(it);
  bidi_cache_last_idx = -1;
  return true;
}

// The resolved cached state bidi_level_of_next_char would load as IT's
// next element, or -1.
static ptrdiff_t cached_next(const bidi_it *it) {
  if (it->at_first_element || (it->scan_direction > 0 && it->ch == -1)) return -1;
  int64_t next = it->scan_direction > 0 ? it->charpos + it->nchars : it->charpos - 1;
  ptrdiff_t i = bidi_cache_search(next, -1, it->scan_direction);
  return i >= 0 && bidi_cache[i].level != -1 ? i : -1;
}

// One backward step inside a run being shown reversed: the previous
// element's state is the cached one just before the last used state, at
// the same level, and the general step would only load it.  False, having
// changed nothing, when the step is not of that kind.
[[gnu::always_inline]] static inline bool step_back_in_run(bidi_it *it) {
  ptrdiff_t i = bidi_cache_last_idx;
  if (it->scan_direction >= 0 || it->at_first_element || i <= bidi_cache_start || i >= bidi_cache_idx) return false;
  int64_t prev = it->charpos - 1;
  const bidi_it *s = &bidi_cache[i - 1];
  // The search for PREV would start at the last used state and meet S first.
  if (prev >= bidi_cache[i].charpos || !covers(s, prev) || s->level != it->level || s->level == -1) return false;
  bidi_cache_fetch_state(i - 1, it);
  return true;
}

// The step that resolves and caches: everything but the short steps.  Kept
// out of line so that a short step pays for none of its frame.
[[gnu::noinline]] static void move_to_visually_next_1(bidi_it *it);

void bidi_move_to_visually_next(bidi_it *it) {
  // Two loads, not one of both: the step before has just stored each alone.
  if (it->charpos < 0 || it->bytepos < 0) rerid_abort(__FILE__, __LINE__, "bidi: negative position");
  if (it->scan_direction == 0) it->scan_direction = 1;
  if (!it->at_first_element && (it->ch == '\n' || it->ch == -1)) start_new_paragraph(it);
  if (short_steps && (step_in_base_direction(it) || step_back_in_run(it))) return;
  move_to_visually_next_1(it);
}

static void move_to_visually_next_1(bidi_it *it) {
  if (bidi_cache_idx == bidi_cache_start) {
    if (it->at_first_element) {
      // A base-level newline just before the start stops backward walks.
      bidi_it first;
      bidi_copy_it(&first, it);
      first.charpos--;
      first.bytepos--;
      first.ch = '\n';
      first.nchars = first.nbytes = 1;
      bidi_cache_iterator_state(&first, true, false);
    } else {
      bidi_cache_iterator_state(it, true, false);
    }
  }
  int old_level = it->level;
  int new_level;
  ptrdiff_t cached = cached_next(it);
  if (cached >= 0 && bidi_cache[cached].level < old_level) {
    // The walk turns back to the edge of the run behind, which is loaded
    // over this state at once.
    bidi_cache_pass_state(cached, it);
    new_level = bidi_cache[cached].level;
  } else if (cached >= 0) {
    bidi_cache_fetch_state(cached, it);
    new_level = it->level;
  } else {
    new_level = bidi_level_of_next_char(it);
  }
  if (new_level != old_level) {
    bool up = new_level > old_level;
    int edge = up ? old_level + 1 : old_level, target = up ? old_level + 1 : old_level - 1;
    while (true) {
      bidi_find_other_level_edge(it, edge, !up);
      it->scan_direction = -it->scan_direction;
      if (bidi_peek_at_next_level(it) == target) break;
      if (up) {
        target = ++edge;
      } else {
        target = edge - 2;
        edge--;
      }
      eassert(edge >= 0 && edge <= BIDI_MAXDEPTH + 1);
    }
    bidi_level_of_next_char(it);
  }
  if (it->scan_direction < 0) return;
  const bidi_string_source *src = &it->string_source;
  if (it->ch == '\n' || it->ch == -1) {
    if (buffer_text_p(src)) {
      if (it->bytepos < ZV_BYTE) {
        int64_t sep = bidi_at_paragraph_end(it->charpos + it->nchars, it->bytepos + it->nbytes);
        if (sep >= 0) {
          it->at_new_paragraph = 1;
          it->paragraph_separator_end = sep == 0 ? it->charpos : it->charpos + it->nchars + sep;
        }
      }
    } else {
      it->paragraph_separator_end = src->length;
    }
  }
  if (bidi_cache_idx > bidi_cache_start) {
    const bidi_it *last = &bidi_cache[bidi_cache_idx - 1];
    bool full = bidi_cache_idx >= bidi_cache_max_elts;
    if (it->level == it->level_stack[0].level &&
        (it->charpos >= last->charpos + last->nchars || (full && last->charpos == it->charpos)))
      bidi_cache_reset();  // everything cached has been delivered
    else
      bidi_cache_iterator_state(it, true, false);
  }
}

// --- Overridden directionality ---

static bool overridden_p(bidi_type type, bidi_type cls, int level, int base) {
  if (type == STRONG_R && cls == STRONG_L) return true;
  if (type == STRONG_L && (cls == STRONG_R || cls == STRONG_AL)) return true;
  if ((cls == STRONG_L || cls == WEAK_EN) && level > 2 * base) return true;
  if (type != STRONG_L && (cls == STRONG_R || cls == STRONG_AL) && level > 1) return true;
  return (bidi_get_category(cls) == WEAK || cls == NEUTRAL_ON) && level > base + 1;
}

int64_t bidi_find_first_overridden(bidi_it *it) {
  int base = it->paragraph_direction == R2L ? 1 : 0;
  int64_t end = text_end(&it->string_source);
  while (true) {
    bidi_type type = bidi_resolve_weak(it);
    if (it->ch == -1 || it->ch == '\n') return end;
    if (overridden_p(type, it->char_class, it->level, base)) return it->charpos;
  }
}

void syms_of_bidi() {
  DEFSYM(Qbidi_class, "bidi-class");
  DEFSYM(Qmirroring, "mirroring");
  DEFSYM(Qbracket_type, "bracket-type");
  DEFSYM(Qinhibit_quit, "inhibit-quit");
  DEFSYM(Qbidi_inhibit_bpa, "bidi-inhibit-bpa");
  DEFVAR_LISP("bidi-inhibit-bpa", Vbidi_inhibit_bpa,
              "Non-nil means bidirectional reordering pairs no brackets.");
  Vbidi_inhibit_bpa = Qnil;
  staticpro(&bidi_type_table);
  staticpro(&bidi_mirror_table);
  staticpro(&bidi_brackets_table);
  staticpro(&paragraph_start_re);
  staticpro(&paragraph_separate_re);
}
