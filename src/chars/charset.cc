// Coded character sets.  Owns the charset records and their table, the name
// registry with each charset's attribute vector, the ISO-2022 and legacy-id
// tables, the priority order, the map-file reader and the tables loaded from
// maps, the conversions between code points and characters, and the charset
// primitives.

#include "charset.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "coding.h"
#include "eval.h"
#include "fileio.h"
#include "fns.h"
#include "lread.h"
#include "pdumper.h"

// Start-up definitions fill this static block, and grow_charset_table moves the records to the
// heap once it is full. The block must never be passed to xfree, which is why growth compares the
// pointer with it first.
static charset charset_table_init[CHARSET_TABLE_INIT_SIZE];
charset *charset_table = charset_table_init;
int charset_table_size = CHARSET_TABLE_INIT_SIZE;
// Ids run from 0 to one below this count, and a new definition takes the count itself as its id.
// Loops over the table stop here, since the records behind it are unset.
int charset_table_used;

// Maps a symbol to an attribute vector. An alias maps to the very vector of the charset it names,
// so the vector's id and name slots lead back to the original.
lisp_object Vcharset_hash_table;
// The first three are lists of ids as fixnums, not of names. Vcharset_non_preferred_head is no
// list of its own but a cell inside Vcharset_ordered_list, and char_charset recognises it by
// identity.
lisp_object Viso_2022_charset_list, Volvex_vomb_charset_list, Vcharset_ordered_list, Vcharset_non_preferred_head;
// Goes up whenever the ordered list changes, by a new definition or by set-charset-priority, so a
// result computed from the order can be told to be stale by comparing ticks.
int charset_ordered_list_tick;

// Ids filled in by syms_of_charset. charset_unibyte alone follows the priority order afterwards,
// through update_derived_lists.
int charset_ascii, charset_iso_8859_1, charset_unicode, charset_rerid, charset_eight_bit, charset_unibyte;
// These stay -1 until a charset is defined with the matching ISO designation.
int charset_jisx0201_roman, charset_jisx0208_1978, charset_jisx0208, charset_ksc5601;

// Indexed by dimension minus one, then 1 for a 96-set and 0 otherwise, then the final byte. An
// element is a charset id, or -1 where nothing is registered.
int iso_charset_table[3][2][128];
// Charset id by legacy id, or -1 for an unassigned one.
int rerid_vomb_charset[256];
// Raised each time prepare_tables readies a destination, the work area included. A setup load does
// not touch it.
bool charset_map_loaded;
// Holds the last value encode_char_through_encoder looked up. It is a collector root, registered
// in syms_of_charset.
lisp_object charset_work;

// The records live outside the Lisp heap, so the collector reaches the attribute vectors through
// this function alone for a charset whose vector is held nowhere else. It is installed as a mark
// hook at start-up and after a dump is loaded.
void mark_charset() {
  for (int i = 0; i < charset_table_used; i++) mark_object(charset_table[i].attributes);
}

lisp_object charset_symbol_attributes(lisp_object symbol) {
  lisp_hash_table *h = XHASH_TABLE(Vcharset_hash_table);
  ptrdiff_t i = hash_lookup(h, symbol);
  return i < 0 ? Qnil : HASH_VALUE(h, i);
}

// An object that is not a symbol and a symbol that names no charset end in the same wrong-type
// error, so callers may rely on getting a valid id.
int check_charset_get_id(lisp_object x) {
  lisp_object attrs = SYMBOLP(x) ? charset_symbol_attributes(x) : Qnil;
  if (NILP(attrs)) wrong_type_argument(Qcharsetp, x);
  return int(XFIXNUM(AREF(attrs, charset_id)));
}

// The pointer goes into charset_table and dangles once a definition makes the table grow. Keep the
// id instead across anything that may define a charset.
charset *check_charset_get_charset(lisp_object x) { return CHARSET_FROM_ID(check_charset_get_id(x)); }

// ---------------------------------------------------------------------------
// The work area that serves one charset while loading maps into Lisp
// objects is inhibited.

namespace {

// The decoder covers code indices 0 to 0xFFFF. The encoder has one slot for each character up to
// 0x1FFFF, with the next plane folded onto its upper half by work_encoder_slot.
constexpr int WORK_DECODER_SIZE = 0x10000;
constexpr int WORK_ENCODER_SIZE = 0x20000;

// The area serves one charset in one direction at a time, because the two tables share storage.
// current_charset and for_encoder together say what the union holds, and work_holds must confirm
// both before a table is read.
struct charset_work_area {
  int current_charset;  // an id: the table may move when it grows
  bool for_encoder;
  // Bounds of the characters in the map, written when an encoder is loaded and used by
  // map_work_area as the limits of its scan. After a decoder load they mean nothing.
  int min_char, max_char;
  // An encoder slot of 0 means no code, so the character whose index really is 0 needs a place of
  // its own.
  int zero_index_char;  // the character of code index 0, or -1
  union {
    int decoder[WORK_DECODER_SIZE];             // code index -> character, -1 for none
    unsigned short encoder[WORK_ENCODER_SIZE];  // character slot -> code index, 0 for none
  } table;
};

// Null until the first inhibited load allocates it, and null again after clear-charset-maps, which
// Lisp code may call in the middle of an enumeration.
charset_work_area *temp_charset_work;

bool work_holds(const charset *cs, bool for_encoder) {
  return temp_charset_work && temp_charset_work->current_charset == cs->id &&
         temp_charset_work->for_encoder == for_encoder;
}

// The encoder slot of C: characters from 0x20000 share the slots of
// 0x10000..0x1FFFF, so a map may use one of the two planes; -1 beyond.
int work_encoder_slot(int c) {
  // For example 0x4E00 keeps its own slot, 0x20010 shares slot 0x10010, and 0x30000 has none.
  if (c < 0x20000) return c;
  return c < 0x30000 ? c - 0x10000 : -1;
}

// The code index of C in the work encoder, or -1.
int work_encoder_index(int c) {
  // This test must come before the table lookup: the slot of the index-0 character holds 0 and
  // would read as absent. Callers have checked work_holds beforehand.
  if (c == temp_charset_work->zero_index_char) return 0;
  int slot = work_encoder_slot(c);
  int idx = slot < 0 ? 0 : temp_charset_work->table.encoder[slot];
  return idx ? idx : -1;
}

// An index outside the table yields the same -1 as an unmapped one, which agrees with the loader,
// since it drops indices that do not fit.
int work_decoder_char(int idx) {
  return idx >= 0 && idx < WORK_DECODER_SIZE ? temp_charset_work->table.decoder[idx] : -1;
}

// ---------------------------------------------------------------------------
// Map entries, in blocks of 65536 chained in file order.

constexpr int MAP_BLOCK_ENTRIES = 0x10000;

// One run of consecutive codes, both ends included. C is the character of FROM, and the following
// codes take the following characters.
struct charset_map_entry {
  uint32_t from, to;
  int c;
};
struct charset_map_block {
  charset_map_entry entry[MAP_BLOCK_ENTRIES];
  charset_map_block *next;
};
// Allocated zeroed, so an empty chain has null HEAD and TAIL and a zero COUNT. COUNT also tells
// how much of the last block is filled, as the blocks carry no length.
struct charset_map_entries {
  charset_map_block *head, *tail;
  ptrdiff_t count;
  FILE *fp;  // the map file being read, closed on unwinding
};

// Runs as an unwind handler on normal completion and on a Lisp error alike. It frees the blocks
// and closes a file still open, but leaves the structure itself to the xfree handler recorded
// before it.
void free_map_entries(void *p) {
  auto *e = static_cast<charset_map_entries *>(p);
  while (e->head) {
    charset_map_block *next = e->head->next;
    xfree(e->head);
    e->head = next;
  }
  if (e->fp) std::fclose(e->fp);
  e->fp = nullptr;
}

void add_map_entry(charset_map_entries *e, uint32_t from, uint32_t to, int c) {
  // True for the first entry and again each time the current block is full: entry 65535 goes into
  // the last place of the first block, and entry 65536 opens the second.
  if (e->count % MAP_BLOCK_ENTRIES == 0) {
    auto *b = static_cast<charset_map_block *>(xmalloc(sizeof(charset_map_block)));
    b->next = nullptr;
    if (e->tail)
      e->tail->next = b;
    else
      e->head = b;
    e->tail = b;
  }
  e->tail->entry[e->count % MAP_BLOCK_ENTRIES] = {from, to, c};
  e->count++;
}

// Whether an entry read from a map is one to keep.
bool map_entry_acceptable(const charset *cs, uint32_t from, uint32_t to, uintmax_t c) {
  // The character is compared at full width, before the callers narrow it to int, so a large value
  // cannot wrap into range. This checks the first character of a run; load_charset_map checks
  // where the run ends.
  return from >= cs->min_code && to <= cs->max_code && from <= to && c <= uintmax_t(MAX_CHAR);
}

// ---------------------------------------------------------------------------
// Loading entries into the tables of a purpose.

void set_fast_map_range(charset *cs, int from, int to) {
  for (int c = from; c <= to; c++) CHARSET_FAST_MAP_SET(c, cs->fast_map);
}

// Picks the destination and empties it before entries are stored. With loading inhibited that is
// the work area, whichever way the charset is defined. Otherwise it is a fresh decoder vector, a
// cleared stretch of Vchar_unify_table, or a fresh encoder or deunifier char-table.
void prepare_tables(charset *cs, int purpose) {
  if (inhibit_load_charset_map) {
    if (!temp_charset_work) temp_charset_work = static_cast<charset_work_area *>(xmalloc(sizeof(charset_work_area)));
    charset_work_area *w = temp_charset_work;
    if (purpose == charset_load_decoder) {
      // Zero is a valid character, so unmapped decoder places need -1. The encoder below can use 0
      // for none because zero_index_char covers the one exception.
      for (int &d : w->table.decoder) d = -1;
    } else {
      std::memset(w->table.encoder, 0, sizeof w->table.encoder);
      w->zero_index_char = -1;
    }
    // An id and a direction label the new contents. From here on work_holds answers true for this
    // charset, although the entries are stored by the caller afterwards.
    w->current_charset = cs->id;
    w->for_encoder = purpose == charset_load_encoder;
  } else if (purpose == charset_load_decoder) {
    if (cs->method == charset_method_map) {
      // The vector reaches up to the index of the highest code point. Its -1 elements let
      // decode_char return what it finds without a further test.
      ASET(cs->attributes, charset_decoder,
           make_vector(code_point_to_index(cs, cs->max_code) + 1, make_fixnum(-1)));
    } else {
      // Until now these characters carried the charset's name as a mark that its map is unread.
      // Setting them to nil leaves characters the map does not mention as plain non-unified ones,
      // so decode_char will not try to load the map for them again.
      char_table_set_range(Vchar_unify_table, cs->min_char, cs->max_char, Qnil);
    }
  } else {
    ASET(cs->attributes, cs->method == charset_method_map ? charset_encoder : charset_deunifier,
         Fmake_char_table(Qnil, Qnil));
  }
  charset_map_loaded = true;
}

// Serves three purposes over the same walk. Setup derives the character bounds and the fast map
// without storing any mapping; the decoder and encoder purposes fill the tables that
// prepare_tables chose. Entries whose codes have no index, or whose run passes MAX_CHAR, are
// skipped whole.
void load_charset_map(charset *cs, charset_map_entries *entries, int purpose) {
  // An empty map prepares nothing: a table looked for afterwards is still absent, and after a
  // setup load the fast map has no bit set.
  if (entries->count == 0) return;
  bool setup = purpose == charset_load_setup;
  if (!setup) prepare_tables(cs, purpose);
  bool inhibited = !setup && inhibit_load_charset_map;
  bool map_method = cs->method == charset_method_map;
  lisp_object table = Qnil;
  if (!setup && !inhibited) {
    // Fetched after prepare_tables, which has just replaced the attribute slot. The value stays
    // nil for setup and for the work area, and neither uses it.
    table = purpose == charset_load_decoder
                ? (map_method ? CHARSET_ATTR(cs, charset_decoder) : Vchar_unify_table)
                : CHARSET_ATTR(cs, map_method ? charset_encoder : charset_deunifier);
  }
  int min_char = entries->head->entry[0].c, max_char = min_char;
  int nonascii_min_char = MAX_CHAR;
  ptrdiff_t n = 0;
  for (charset_map_block *b = entries->head; b; b = b->next) {
    for (int k = 0; k < MAP_BLOCK_ENTRIES && n < entries->count; k++, n++) {
      const charset_map_entry &e = b->entry[k];
      int from_index = code_point_to_index(cs, e.from);
      int to_index = e.from == e.to ? from_index : code_point_to_index(cs, e.to);
      if (from_index < 0 || to_index < 0) continue;
      int from_c = e.c;
      // The run length is measured in code indices, not code points. With indices 10 to 13 and
      // first character 0x4E00 the last character is 0x4E03, even if the code points skip some
      // byte values between them.
      int to_c = e.c + (to_index - from_index);
      if (to_c > MAX_CHAR) continue;  // the run would leave the character space
      if (to_c > max_char) max_char = to_c;
      if (from_c < min_char) min_char = from_c;
      if (setup) {
        // Keeps a separate lower bound that ignores ASCII. A run lying wholly below 0x80 does not
        // count, while one such as 0x70 to 0x90 crosses the border and sets the bound to 0x80.
        if (cs->ascii_compatible_p) {
          if (from_c >= 0x80) {
            if (from_c < nonascii_min_char) nonascii_min_char = from_c;
          } else if (to_c >= 0x80 && nonascii_min_char > 0x80) {
            nonascii_min_char = 0x80;
          }
        }
        set_fast_map_range(cs, from_c, to_c);
        continue;
      }
      for (int idx = from_index, c = from_c; idx <= to_index; idx++, c++) {
        if (inhibited) {
          charset_work_area *w = temp_charset_work;
          if (purpose == charset_load_decoder) {
            // Indices past the work decoder are dropped, and work_decoder_char answers -1 for them
            // later.
            if (idx < WORK_DECODER_SIZE) w->table.decoder[idx] = c;
          } else if (work_encoder_slot(c) < 0 || idx >= 0x10000) {
            // Beyond the area's tables: skipped.
          } else if (idx == 0) {  // a later entry for the character wins either way
            w->zero_index_char = c;
            // Clearing the slot keeps an index stored by an earlier entry from coming back if
            // another character takes over index 0.
            w->table.encoder[work_encoder_slot(c)] = 0;
          } else {
            w->table.encoder[work_encoder_slot(c)] = (unsigned short)idx;
            // The character has moved to a nonzero index. Without this reset work_encoder_index
            // would still answer 0, since it looks at zero_index_char first.
            if (w->zero_index_char == c) w->zero_index_char = -1;
          }
        } else if (purpose == charset_load_decoder) {
          // A map charset stores by code index in its vector. A unified one stores under its own
          // internal character, code_offset plus the index, and the value is the Unicode
          // character.
          if (map_method)
            ASET(table, idx, make_fixnum(c));
          else
            char_table_set(table, cs->code_offset + idx, make_fixnum(c));
        } else if (NILP(char_table_ref(table, c))) {
          // A map charset with compact codes stores the finished code point, sparing encode_char a
          // conversion. Otherwise the index is stored; for a deunifier it must be the index,
          // because encode_char adds code_offset to it.
          uint32_t v = map_method && cs->compact_codes_p ? index_to_code_point(cs, idx) : uint32_t(idx);
          char_table_set(table, c, make_fixnum(v));
        }
      }
    }
  }
  if (setup) {
    // For an ASCII-compatible charset the lower bound leaves ASCII out, and it stays at MAX_CHAR
    // when the map has nothing from 0x80 up. encode_char itself therefore rejects ASCII characters
    // for such a map charset.
    cs->min_char = cs->ascii_compatible_p ? nonascii_min_char : min_char;
    cs->max_char = max_char;
  } else if (inhibited && purpose == charset_load_encoder) {
    temp_charset_work->min_char = min_char;
    temp_charset_work->max_char = max_char;
  }
}

// ---------------------------------------------------------------------------
// Reading a map file.

// Reads the next number of FP: skips to "0x" (with '#' comments and a '0'
// swallowing the character after it), then takes hexadecimal digits.  False
// at the end of the file; *TERMINATOR gets the character after the digits.
bool read_hex(FILE *fp, uint32_t *value, bool *overflow, int *terminator) {
  int c;
  for (;;) {
    c = std::getc(fp);
    if (c == EOF) return false;
    if (c == '#') {
      while ((c = std::getc(fp)) != EOF && c != '\n') continue;
      if (c == EOF) return false;
    } else if (c == '0') {
      c = std::getc(fp);
      if (c == EOF) return false;
      if (c == 'x') break;
    }
  }
  uint32_t n = 0;
  // Reading "0x4E00 " gives 4, 0x4E, 0x4E0 and 0x4E00, and the blank ends up as the terminator.
  // The terminator is consumed, which is how the caller sees the '-' of a range. End of file after
  // the digits still counts as a number read.
  while ((c = std::getc(fp)) != EOF) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) break;
    // Beyond 0x0FFFFFFF the next multiplication would push the top digit out of 32 bits. The flag
    // is never lowered here, so one flag can cover all the numbers of an entry.
    if (n > 0x0FFFFFFF) *overflow = true;
    n = n * 16 + uint32_t(d);
  }
  *value = n;
  *terminator = c;
  return true;
}

// An entry is two numbers, or three when the first is followed directly by '-'. From
// "0x8140-0x817E 0x3000" come from 0x8140, to 0x817E and character 0x3000. Line ends play no part
// outside comments, and an entry cut short by the end of the file is dropped.
void read_map_file(charset *cs, charset_map_entries *entries) {
  FILE *fp = entries->fp;
  for (;;) {
    uint32_t from, to, c;
    bool overflow = false;
    int term;
    if (!read_hex(fp, &from, &overflow, &term)) return;
    if (term == '-') {
      if (!read_hex(fp, &to, &overflow, &term)) return;
    } else {
      to = from;
    }
    if (!read_hex(fp, &c, &overflow, &term)) return;
    // An unacceptable entry is dropped only after all its numbers have been read, which keeps the
    // reader in step with the next one.
    if (!overflow && map_entry_acceptable(cs, from, to, c)) add_map_entry(entries, from, to, int(c));
  }
}

void load_charset_map_from_file(charset *cs, lisp_object mapfile, int purpose) {
  ptrdiff_t count = specpdl_depth();
  // With the handler list bound to nil, no Lisp file-name handler takes part in opening the map.
  // unbind_to at the end, or a nonlocal exit, restores it.
  specbind(Qfile_name_handler_alist, Qnil);
  lisp_object suffixes = list2(build_string(".map"), build_string(".txt"));
  lisp_object found;
  int fd = openp(Vcharset_map_path, mapfile, suffixes, &found, Qnil, false);
  if (fd < 0) report_file_errno("Loading charset map", mapfile, fd == -1 ? errno : ENOENT);
  charset_map_entries *entries = static_cast<charset_map_entries *>(xzalloc(sizeof(charset_map_entries)));
  // Unwinding runs handlers last in, first out. The structure must be recorded before its
  // contents, so that free_map_entries still finds it allocated.
  record_unwind_protect_ptr(xfree, entries);
  record_unwind_protect_ptr(free_map_entries, entries);
  entries->fp = fdopen(fd, "r");
  if (!entries->fp) {
    // errno is saved because close may change it. The descriptor is closed by hand here because no
    // stream took it over; after a successful fdopen, fclose closes it.
    int err = errno;
    close(fd);
    report_file_errno("Loading charset map", mapfile, err);
  }
  read_map_file(cs, entries);
  std::fclose(entries->fp);
  // Null tells free_map_entries that the file is already closed, so unbind_to does not close it a
  // second time.
  entries->fp = nullptr;
  load_charset_map(cs, entries, purpose);
  unbind_to(count, Qnil);
}

// The vector alternates codes and characters, and a code may be a cons (FROM . TO) for a run. So
// [33 12288 (34 . 36) 12289] maps 33 to 12288, and 34, 35 and 36 to 12289, 12290 and 12291,
// provided the charset admits those codes.
void load_charset_map_from_vector(charset *cs, lisp_object vec, int purpose) {
  CHECK_VECTOR(vec);
  ptrdiff_t len = ASIZE(vec);
  // An odd length is logged, not signalled: the load is abandoned, and no table is prepared.
  if (len % 2 == 1) {
    if (add_to_log_function) add_to_log_function("Failure in loading charset map: %S", vec, Qnil);
    return;
  }
  ptrdiff_t count = specpdl_depth();
  charset_map_entries *entries = static_cast<charset_map_entries *>(xzalloc(sizeof(charset_map_entries)));
  record_unwind_protect_ptr(xfree, entries);
  record_unwind_protect_ptr(free_map_entries, entries);
  for (ptrdiff_t i = 0; i < len; i += 2) {
    lisp_object code = AREF(vec, i), ch = AREF(vec, i + 1);
    uint32_t from, to;
    if (CONSP(code)) {
      from = uint32_t(cons_to_unsigned(XCAR(code), UINT32_MAX));
      to = uint32_t(cons_to_unsigned(XCDR(code), UINT32_MAX));
    } else {
      from = to = uint32_t(cons_to_unsigned(code, UINT32_MAX));
    }
    // The conversions above and this check can signal an error halfway through the vector. The
    // handlers recorded before the loop then free what was collected.
    CHECK_FIXNAT(ch);
    if (map_entry_acceptable(cs, from, to, uintmax_t(XFIXNUM(ch)))) add_map_entry(entries, from, to, int(XFIXNUM(ch)));
  }
  load_charset_map(cs, entries, purpose);
  unbind_to(count, Qnil);
}

}  // namespace

// Requires a map charset or a unified one, and aborts otherwise. Loading may run Lisp allocation
// and thus the collector, so callers must not keep raw addresses of string data across it.
void load_charset(charset *cs, int purpose) {
  // Repeated use of one charset in one direction reads its map once, while switching between two
  // charsets under inhibited loading rereads a map at each switch.
  if (inhibit_load_charset_map && work_holds(cs, purpose == charset_load_encoder)) return;
  lisp_object map;
  if (cs->method == charset_method_map)
    map = CHARSET_ATTR(cs, charset_map);
  else if (cs->unified_p)
    map = CHARSET_ATTR(cs, charset_unify_map);
  else
    rerid_abort(__FILE__, __LINE__, "load_charset: a charset without a map");
  if (STRINGP(map))
    load_charset_map_from_file(cs, map, purpose);
  else
    load_charset_map_from_vector(cs, map, purpose);
}

// ---------------------------------------------------------------------------
// Conversion.

// The table in SLOT of CS's attributes (the decoder vector, or an encoder or
// deunifier char-table), its map loaded for PURPOSE first when it is absent;
// nil when loading made none (inhibited loading fills the work area instead).
static lisp_object loaded_table(charset *cs, int slot, int purpose) {
  auto present = [&] {
    lisp_object t = CHARSET_ATTR(cs, slot);
    return slot == charset_decoder ? VECTORP(t) : CHAR_TABLE_P(t);
  };
  // The slot is tested again after loading and not assumed to be filled, because an empty map or
  // inhibited loading leaves it as it was.
  if (!present()) load_charset(cs, purpose);
  return present() ? CHARSET_ATTR(cs, slot) : Qnil;
}

// Returns -1 when CODE stands for no character. Subsets and supersets hand the code on to their
// parents; the other methods turn it into a code index, which a map looks up and an offset charset
// adds to code_offset.
int decode_char(charset *cs, uint32_t code) {
  if (code < cs->min_code || code > cs->max_code) return -1;
  if (cs->method == charset_method_subset) {
    lisp_object subset = CHARSET_ATTR(cs, charset_subset);
    charset *parent = CHARSET_FROM_ID(int(XFIXNUM(AREF(subset, 0))));
    // The subset vector holds parent id, lowest and highest parent code, and offset. With offset
    // 0x80 and parent codes 0x21 to 0x7E, code 0xA1 becomes 0x21 and passes. The arithmetic is
    // modulo 2 to the 32nd, so a negative offset works as well.
    uint32_t c2 = code - uint32_t(XFIXNUM(AREF(subset, 3)));
    if (c2 < uint32_t(XFIXNUM(AREF(subset, 1))) || c2 > uint32_t(XFIXNUM(AREF(subset, 2)))) return -1;
    return DECODE_CHAR(parent, c2);
  }
  if (cs->method == charset_method_superset) {
    // Parents are tried in the order of the definition, and the first one that knows the code
    // decides.
    for (lisp_object tail = CHARSET_ATTR(cs, charset_superset); CONSP(tail); tail = XCDR(tail)) {
      charset *parent = CHARSET_FROM_ID(int(XFIXNUM(XCAR(XCAR(tail)))));
      int c = DECODE_CHAR(parent, code - uint32_t(XFIXNUM(XCDR(XCAR(tail)))));
      if (c >= 0) return c;
    }
    return -1;
  }
  int idx = code_point_to_index(cs, code);
  if (idx < 0) return -1;
  if (cs->method == charset_method_map) {
    lisp_object decoder = loaded_table(cs, charset_decoder, charset_load_decoder);
    if (!NILP(decoder)) return int(XFIXNUM(AREF(decoder, idx)));
    return inhibit_load_charset_map && work_holds(cs, false) ? work_decoder_char(idx) : -1;
  }
  int c = idx + cs->code_offset;
  // Characters up to MAX_UNICODE_CHAR already are Unicode and need no mapping.
  if (cs->unified_p && c > MAX_UNICODE_CHAR && c <= MAX_5_BYTE_CHAR) {
    // An entry has three forms: a fixnum is the Unicode character, nil means the character stands
    // for itself, and a charset name means that charset's map has not been loaded into the table
    // yet.
    lisp_object val = CHAR_TABLE_REF(Vchar_unify_table, c);
    if (FIXNUMP(val)) return int(XFIXNUM(val));
    if (NILP(val)) return c;
    charset *owner = check_charset_get_charset(val);
    load_charset(owner, charset_load_decoder);
    if (inhibit_load_charset_map) {
      // Inhibited loading leaves the name in the table and puts the map in the work area instead,
      // indexed from the owner's code_offset. A character the map does not cover is returned
      // unchanged.
      int u = work_holds(owner, false) ? work_decoder_char(c - owner->code_offset) : -1;
      return u > 0 ? u : c;
    }
    // Loading has overwritten the name, so the entry is looked up anew. If it is nil now, the map
    // has no entry for the character and C itself is the answer.
    val = CHAR_TABLE_REF(Vchar_unify_table, c);
    if (FIXNUMP(val)) return int(XFIXNUM(val));
  }
  return c;
}

// Needs the encoder to be loaded already. The stored value is returned as the code point itself,
// which holds for charsets with compact_codes_p; for others the table stores an index.
uint32_t encode_char_through_encoder(charset *cs, int c) {
  charset_work = CHAR_TABLE_REF(CHARSET_ATTR(cs, charset_encoder), c);
  return NILP(charset_work) ? cs->invalid_code : uint32_t(XFIXNUM(charset_work));
}

// The inverse of decode_char. The result is the charset's own invalid_code, not a common constant,
// when it has no code for C, so callers must compare with the field of the same charset.
uint32_t encode_char(charset *cs, int c) {
  if (cs->unified_p) {
    lisp_object deunifier = loaded_table(cs, charset_deunifier, charset_load_encoder);
    if (!NILP(deunifier)) {
      lisp_object v = CHAR_TABLE_REF(deunifier, c);
      // Turns a Unicode character back into the internal one. With code_offset 0x110000 and index
      // 5 the character becomes 0x110005, and the offset arithmetic at the end recovers index 5. A
      // character without an entry goes on unchanged.
      if (FIXNATP(v)) c = cs->code_offset + int(XFIXNUM(v));
    } else if (inhibit_load_charset_map && work_holds(cs, true)) {
      int idx = work_encoder_index(c);
      if (idx >= 0) c = cs->code_offset + idx;
    }
  }
  if (cs->method == charset_method_subset) {
    lisp_object subset = CHARSET_ATTR(cs, charset_subset);
    charset *parent = CHARSET_FROM_ID(int(XFIXNUM(AREF(subset, 0))));
    uint32_t code = ENCODE_CHAR(parent, c);
    // The parent's invalid code has to be recognised before the offset is added, or it would turn
    // into an ordinary-looking code. The range applies to parent codes, as in decode_char.
    if (code == parent->invalid_code || code < uint32_t(XFIXNUM(AREF(subset, 1))) ||
        code > uint32_t(XFIXNUM(AREF(subset, 2))))
      return cs->invalid_code;
    return code + uint32_t(XFIXNUM(AREF(subset, 3)));
  }
  if (cs->method == charset_method_superset) {
    for (lisp_object tail = CHARSET_ATTR(cs, charset_superset); CONSP(tail); tail = XCDR(tail)) {
      charset *parent = CHARSET_FROM_ID(int(XFIXNUM(XCAR(XCAR(tail)))));
      uint32_t code = ENCODE_CHAR(parent, c);
      if (code != parent->invalid_code) return code + uint32_t(XFIXNUM(XCDR(XCAR(tail))));
    }
    return cs->invalid_code;
  }
  // The fast map is a coarse filter: a clear bit rules the character out, a set bit only says it
  // is possible. Testing it with the bounds first turns most foreign characters away before a map
  // has to be loaded.
  if (!CHARSET_FAST_MAP_REF(c, cs->fast_map) || c < cs->min_char || c > cs->max_char) return cs->invalid_code;
  if (cs->method == charset_method_map) {
    lisp_object encoder = loaded_table(cs, charset_encoder, charset_load_encoder);
    if (!NILP(encoder)) {
      lisp_object v = CHAR_TABLE_REF(encoder, c);
      if (NILP(v)) return cs->invalid_code;
      return cs->compact_codes_p ? uint32_t(XFIXNUM(v)) : index_to_code_point(cs, uint32_t(XFIXNUM(v)));
    }
    if (!(inhibit_load_charset_map && work_holds(cs, true))) return cs->invalid_code;
    int idx = work_encoder_index(c);
    return idx < 0 ? cs->invalid_code : index_to_code_point(cs, uint32_t(idx));
  }
  return index_to_code_point(cs, uint32_t(c - cs->code_offset));
}

// Walks the list and returns the first charset with a code for C. With an explicit list the result
// may be null; with the default order there is always a fallback. *CODE_RETURN is written just
// when the walk finds a code, not when a fallback is returned.
charset *char_charset(int c, lisp_object charset_list, uint32_t *code_return) {
  bool explicit_list = !NILP(charset_list);
  if (!explicit_list) charset_list = Vcharset_ordered_list;
  for (; CONSP(charset_list); charset_list = XCDR(charset_list)) {
    // This compares list cells, not ids. Once the walk leaves the charsets the user moved to the
    // front, a Unicode character is answered with the unicode charset without trying the remaining
    // ones.
    if (!explicit_list && c <= MAX_UNICODE_CHAR && EQ(charset_list, Vcharset_non_preferred_head))
      return CHARSET_FROM_ID(charset_unicode);
    charset *cs = CHARSET_FROM_ID(int(XFIXNUM(XCAR(charset_list))));
    uint32_t code = ENCODE_CHAR(cs, c);
    if (code != cs->invalid_code) {
      if (code_return) *code_return = code;
      return cs;
    }
  }
  if (explicit_list) return nullptr;
  if (c <= MAX_UNICODE_CHAR) return CHARSET_FROM_ID(charset_unicode);
  return CHARSET_FROM_ID(c <= MAX_5_BYTE_CHAR ? charset_rerid : charset_eight_bit);
}

// ---------------------------------------------------------------------------
// Enumerating a charset's characters.

namespace {

// The argument order differs: a C function receives ARG first, a Lisp function receives the range
// first.
void emit_range(void (*c_function)(lisp_object, lisp_object), lisp_object function, lisp_object arg,
                lisp_object range) {
  if (c_function)
    c_function(arg, range);
  else
    call2(function, range, arg);
}

// Scans characters from the lowest to the highest in the map and joins neighbours whose index lies
// in the wanted range into runs. One cons is reused for all the runs, so a callback that wants to
// keep a range must copy it.
void map_work_area(void (*c_function)(lisp_object, lisp_object), lisp_object function, lisp_object arg,
                   charset *cs, uint32_t from, uint32_t to) {
  int from_idx = code_point_to_index(cs, from), to_idx = code_point_to_index(cs, to);
  lisp_object range = Fcons(Qnil, Qnil);
  // Copied out because the callback may release the work area, and the limit is still needed
  // afterwards.
  int max_char = temp_charset_work->max_char;
  // If the map reaches 0x20000, the upper slots belong to that plane, and reading 0x10000 to
  // 0x1FFFF would report its characters a second time under wrong numbers. The scan then stops at
  // 0xFFFF and resumes at 0x20000.
  int stop = max_char >= 0x20000 ? 0xFFFF : max_char;
  auto close_run = [&](int last) {
    // A nil car marks that no run is open, so closing twice does nothing.
    if (NILP(XCAR(range))) return;
    XSETCDR(range, make_fixnum(last));
    emit_range(c_function, function, arg, range);
    XSETCAR(range, Qnil);
  };
  for (int c = temp_charset_work->min_char;; c++) {
    if (!temp_charset_work) return;  // FUNCTION cleared the maps
    if (c > stop) {
      if (stop == max_char) break;
      close_run(stop);  // the area holds nothing for 0x10000..0x1FFFF in this plane
      if (!temp_charset_work) return;
      c = 0x20000;
      stop = max_char;
    }
    int idx = work_encoder_index(c);
    if (idx >= 0 && idx >= from_idx && idx <= to_idx) {
      if (NILP(XCAR(range))) XSETCAR(range, make_fixnum(c));
    } else {
      close_run(c - 1);
    }
  }
  close_run(max_char);
}

// Enumerates the encoder (or deunifier) in SLOT of CS, loading it when
// absent, or the work area that inhibited loading filled instead.
void map_encoder(void (*c_function)(lisp_object, lisp_object), lisp_object function, lisp_object arg, charset *cs,
                 int slot, bool partial, uint32_t from, uint32_t to) {
  // The code range needs checking only for a partial enumeration; a null charset passed below
  // tells the table walk to take everything.
  lisp_object table = loaded_table(cs, slot, charset_load_encoder);
  if (!NILP(table))
    map_char_table_for_charset(c_function, function, table, arg, partial ? cs : nullptr, from, to);
  else if (work_holds(cs, true))
    map_work_area(c_function, function, arg, cs, from, to);
}

}  // namespace

// Calls the function with runs of characters for the codes FROM to TO, which the caller has
// already limited to the charset's range. Runs follow the tables or the parents, so with several
// parents the same character can be reported more than once.
void map_charset_chars(void (*c_function)(lisp_object, lisp_object), lisp_object function, lisp_object arg,
                       charset *cs, uint32_t from, uint32_t to) {
  bool partial = from > cs->min_code || to < cs->max_code;
  if (cs->method == charset_method_offset) {
    int from_idx = code_point_to_index(cs, from), to_idx = code_point_to_index(cs, to);
    int from_c = from_idx + cs->code_offset, to_c = to_idx + cs->code_offset;
    // A unified charset reports the Unicode characters of its map first and then its own internal
    // range as well, since text may contain either form.
    if (cs->unified_p) map_encoder(c_function, function, arg, cs, charset_deunifier, partial, from, to);
    emit_range(c_function, function, arg, Fcons(make_fixnum(from_c), make_fixnum(to_c)));
  } else if (cs->method == charset_method_map) {
    map_encoder(c_function, function, arg, cs, charset_encoder, partial, from, to);
  } else if (cs->method == charset_method_subset) {
    lisp_object subset = CHARSET_ATTR(cs, charset_subset);
    charset *parent = CHARSET_FROM_ID(int(XFIXNUM(AREF(subset, 0))));
    intmax_t offset = XFIXNUM(AREF(subset, 3));
    // Signed wide arithmetic keeps a code below the offset from wrapping. Codes 0xA1 to 0xFE with
    // offset 0x80 become parent codes 0x21 to 0x7E, then are cut to the subset's limits; an empty
    // result is skipped.
    intmax_t lo = std::max<intmax_t>(intmax_t(from) - offset, XFIXNUM(AREF(subset, 1)));
    intmax_t hi = std::min<intmax_t>(intmax_t(to) - offset, XFIXNUM(AREF(subset, 2)));
    if (lo <= hi) map_charset_chars(c_function, function, arg, parent, uint32_t(lo), uint32_t(hi));
  } else {
    for (lisp_object tail = CHARSET_ATTR(cs, charset_superset); CONSP(tail); tail = XCDR(tail)) {
      charset *parent = CHARSET_FROM_ID(int(XFIXNUM(XCAR(XCAR(tail)))));
      intmax_t offset = XFIXNUM(XCDR(XCAR(tail)));
      // Differences that would fall below zero become 0, and the parent's own limits are applied
      // next. A parent lying wholly outside the wanted codes normally ends with lo above hi and is
      // passed over.
      uint32_t lo = offset < intmax_t(from) ? uint32_t(from - offset) : 0;
      uint32_t hi = offset < intmax_t(to) ? uint32_t(to - offset) : 0;
      lo = std::max(lo, parent->min_code);
      hi = std::min(hi, parent->max_code);
      if (lo <= hi) map_charset_chars(c_function, function, arg, parent, lo, hi);
    }
  }
}

DEFUN("map-charset-chars", Fmap_charset_chars, Smap_charset_chars, 2, 5, 0,
      "Call FUNCTION on each run of characters of CHARSET, with the run as a\n"
      "cons (FIRST . LAST) and ARG.  FROM-CODE and TO-CODE, when given, narrow\n"
      "the code points whose characters are enumerated.")
(lisp_object function, lisp_object charset_name, lisp_object arg, lisp_object from_code, lisp_object to_code) {
  charset *cs = check_charset_get_charset(charset_name);
  uint32_t from = NILP(from_code) ? cs->min_code : uint32_t(cons_to_unsigned(from_code, UINT32_MAX));
  uint32_t to = NILP(to_code) ? cs->max_code : uint32_t(cons_to_unsigned(to_code, UINT32_MAX));
  // Limits outside the charset are narrowed silently, not reported as errors.
  if (from < cs->min_code) from = cs->min_code;
  if (to > cs->max_code) to = cs->max_code;
  map_charset_chars(nullptr, function, arg, cs, from, to);
  return Qnil;
}

// ---------------------------------------------------------------------------
// Definition.

namespace {

void set_fast_map_offset(charset *cs) {
  // Below 0x10000 the map is filled in steps of 128 characters, above in steps of 0x1000. Starting
  // on a multiple of the step matters, since one call marks the whole block containing C.
  int c = cs->min_char & ~127;
  for (; c < 0x10000 && c <= cs->max_char; c += 128) CHARSET_FAST_MAP_SET(c, cs->fast_map);
  // Realigns to the coarser blocks. For characters 0x10F80 to 0x11000, stepping from 0x10F80 would
  // jump to 0x11F80 and miss the block at 0x11000; from 0x10000 both blocks are marked.
  for (c &= ~0xFFF; c <= cs->max_char; c += 0x1000) CHARSET_FAST_MAP_SET(c, cs->fast_map);
}

// Inserts ID into the ordered list: before the first supplementary charset,
// or at the end when it is supplementary itself.
void enter_ordered_list(int id, bool supplementary) {
  lisp_object cell = list1(make_fixnum(id));
  if (supplementary || NILP(Vcharset_ordered_list)) {
    Vcharset_ordered_list = nconc2(Vcharset_ordered_list, cell);
  } else if (CHARSET_FROM_ID(int(XFIXNUM(XCAR(Vcharset_ordered_list))))->supplementary_p) {
    // The list starts with a supplementary charset, so the new cell becomes the head. The loop
    // further down looks one cell ahead and could not insert before the first.
    XSETCDR(cell, Vcharset_ordered_list);
    Vcharset_ordered_list = cell;
  } else {
    lisp_object tail = Vcharset_ordered_list;
    while (CONSP(XCDR(tail)) && !CHARSET_FROM_ID(int(XFIXNUM(XCAR(XCDR(tail)))))->supplementary_p) tail = XCDR(tail);
    XSETCDR(cell, XCDR(tail));
    XSETCDR(tail, cell);
  }
  charset_ordered_list_tick++;
}

// Grows by half plus one, so 100 records become 151. All records move, and any charset pointer
// obtained earlier is void afterwards. The new tail is zeroed.
int grow_charset_table() {
  ptrdiff_t size = std::min<ptrdiff_t>(ptrdiff_t(charset_table_size) + charset_table_size / 2 + 1, INT_MAX);
  // At the INT_MAX cap the size no longer increases, and going on would hand out an id without a
  // record behind it.
  if (size <= charset_table_size) memory_full(SIZE_MAX);
  charset *fresh = static_cast<charset *>(xnmalloc(size, sizeof(charset)));
  std::memcpy(fresh, charset_table, sizeof(charset) * size_t(charset_table_used));
  std::memset(static_cast<void *>(fresh + charset_table_used), 0, sizeof(charset) * size_t(size - charset_table_used));
  if (charset_table != charset_table_init) xfree(charset_table);
  charset_table = fresh;
  return charset_table_size = int(size);
}

}  // namespace

DEFUN("define-charset-internal", Fdefine_charset_internal, Sdefine_charset_internal, 17, MANY, 0,
      "Define a charset from its 17 attributes, given in order.\n"
      "(NAME DIMENSION CODE-SPACE MIN-CODE MAX-CODE ISO-FINAL ISO-REVISION\n"
      "LEGACY-ID ASCII-COMPATIBLE SUPPLEMENTARY INVALID-CODE CODE-OFFSET MAP SUBSET\n"
      "SUPERSET UNIFY-MAP PLIST).")
(ptrdiff_t nargs, lisp_object *args) {
  // The order here is the calling convention: it must match the docstring and the numbered slots
  // filled by define_charset_internal.
  enum { a_name, a_dimension, a_code_space, a_min_code, a_max_code, a_iso_final, a_iso_revision, a_vomb_id,
         a_ascii_compatible, a_supplementary, a_invalid_code, a_code_offset, a_map, a_subset, a_superset,
         a_unify_map, a_plist, a_count };
  if (nargs != a_count) xsignal2(Qwrong_number_of_arguments, Qdefine_charset_internal, make_fixnum(nargs));
  lisp_object attrs = make_nil_vector(charset_attr_max);
  lisp_object name = args[a_name];
  CHECK_SYMBOL(name);
  ASET(attrs, charset_name, name);

  // The record is built in a local and copied into the table after all checks. An error on the way
  // leaves the registry, the lists and an existing charset of that name untouched.
  charset cs = {};
  lisp_object code_space = args[a_code_space];
  CHECK_ARRAY(code_space, Qarrayp);
  int dimension = 1, nchars = 1;
  for (int n = 0; n < 4; n++) {
    int lo = int(check_integer_range(Faref(code_space, make_fixnum(2 * n)), 0, 255));
    int hi = int(check_integer_range(Faref(code_space, make_fixnum(2 * n + 1)), lo, 255));
    // Four numbers for each byte place, the least significant place first: lowest byte, highest
    // byte, how many, and the product of the counts so far. A 94 by 94 set starts 33, 126, 94, 94,
    // then 33, 126, 94, 8836. Places not used are 0, 0, 1.
    cs.code_space[4 * n] = lo;
    cs.code_space[4 * n + 1] = hi;
    cs.code_space[4 * n + 2] = hi - lo + 1;
    if (hi > 0) dimension = n + 1;
    // No product is kept for the fourth place. Four places of 256 values would give 2 to the 32nd,
    // more than an int holds.
    if (n < 3) cs.code_space[4 * n + 3] = nchars *= cs.code_space[4 * n + 2];
  }
  if (!NILP(args[a_dimension])) dimension = int(check_integer_range(args[a_dimension], 1, 4));
  cs.dimension = dimension;
  const int *s = cs.code_space;
  // Code points follow each other without gaps when every place below the top one takes all 256
  // values. A 94 by 94 set fails this, since 0x217E is followed by 0x2221.
  cs.code_linear_p =
      dimension == 1 || (s[2] == 256 && (dimension == 2 || (s[6] == 256 && (dimension == 3 || s[10] == 256))));
  if (!cs.code_linear_p) {
    // Bit N of a byte's mask says the byte is allowed in place N, so checking a code takes one
    // lookup per byte. In the 94 by 94 set 0x21 has bits 0 and 1, and 0 has bits 2 and 3 for the
    // unused places.
    cs.code_space_mask = static_cast<unsigned char *>(xzalloc(256));
    for (int n = 0; n < 4; n++)
      for (int b = s[4 * n]; b <= s[4 * n + 1]; b++) cs.code_space_mask[b] |= 1 << n;
  }
  cs.iso_chars_96 = s[2] == 96;
  // The corner codes of the space, 0x2121 and 0x7E7E for the 94 by 94 set. The two optional
  // arguments below can only narrow this range.
  cs.min_code = uint32_t(s[0]) | uint32_t(s[4]) << 8 | uint32_t(s[8]) << 16 | uint32_t(s[12]) << 24;
  cs.max_code = uint32_t(s[1]) | uint32_t(s[5]) << 8 | uint32_t(s[9]) << 16 | uint32_t(s[13]) << 24;
  cs.char_index_offset = 0;

  if (!NILP(args[a_min_code])) {
    uint32_t code = uint32_t(cons_to_unsigned(args[a_min_code], UINT32_MAX));
    if (code < cs.min_code || code > cs.max_code)
      args_out_of_range_3(make_fixnum(cs.min_code), make_fixnum(cs.max_code), args[a_min_code]);
    // Computed while the offset is still 0 and min_code is unchanged, this is the index of the new
    // lowest code within the whole space. Changing min_code first would alter the base of the
    // calculation.
    cs.char_index_offset = uint32_t(code_point_to_index(&cs, code));
    cs.min_code = code;
  }
  if (!NILP(args[a_max_code])) {
    uint32_t code = uint32_t(cons_to_unsigned(args[a_max_code], UINT32_MAX));
    if (code < cs.min_code || code > cs.max_code)
      args_out_of_range_3(make_fixnum(cs.min_code), make_fixnum(cs.max_code), args[a_max_code]);
    cs.max_code = code;
  }
  cs.compact_codes_p = cs.max_code < 0x10000;
  if (!NILP(args[a_invalid_code]))
    cs.invalid_code = uint32_t(cons_to_unsigned(args[a_invalid_code], UINT32_MAX));
  else if (cs.min_code > 0)
    cs.invalid_code = 0;
  else if (cs.max_code < UINT32_MAX)
    cs.invalid_code = cs.max_code + 1;
  else
    error("Attribute :invalid-code must be specified");

  if (NILP(args[a_iso_final])) {
    cs.iso_final = -1;
  } else {
    CHECK_FIXNUM(args[a_iso_final]);
    // The value becomes a column of iso_charset_table, which has 128 of them.
    if (XFIXNUM(args[a_iso_final]) < '0' || XFIXNUM(args[a_iso_final]) > 127)
      error("Invalid iso-final-char: %ld", long(XFIXNUM(args[a_iso_final])));
    cs.iso_final = int(XFIXNUM(args[a_iso_final]));
  }
  cs.iso_revision = NILP(args[a_iso_revision]) ? -1 : int(check_integer_range(args[a_iso_revision], -1, 63));
  if (NILP(args[a_vomb_id])) {
    cs.rerid_vomb_id = -1;
  } else {
    CHECK_FIXNAT(args[a_vomb_id]);
    intmax_t id = XFIXNUM(args[a_vomb_id]);
    if (id != 0 && (id < 0x81 || id > 0xFF)) error("Invalid rerid-vomb-id: %ld", long(id));
    cs.rerid_vomb_id = int(id);
  }
  cs.ascii_compatible_p = !NILP(args[a_ascii_compatible]);
  cs.supplementary_p = !NILP(args[a_supplementary]);
  cs.unified_p = false;

  // The first non-nil attribute among code offset, map, subset and superset decides the method;
  // later ones are then ignored.
  if (!NILP(args[a_code_offset])) {
    CHECK_CHARACTER(args[a_code_offset]);
    int offset = int(XFIXNUM(args[a_code_offset]));
    cs.method = charset_method_offset;
    cs.code_offset = offset;
    int i = code_point_to_index(&cs, cs.max_code);
    // Written as a subtraction so that the test itself cannot overflow, which adding the index to
    // the offset first might.
    if (MAX_CHAR - offset < i) error("Unsupported max char: %d", i + offset);
    cs.max_char = i + offset;
    cs.min_char = code_point_to_index(&cs, cs.min_code) + offset;
    set_fast_map_offset(&cs);
    // An offset of 0 with characters past 0x7F makes the charset ASCII compatible whatever the
    // argument said.
    if (offset == 0 && cs.max_char >= 0x80) cs.ascii_compatible_p = true;
  } else if (!NILP(args[a_map])) {
    ASET(attrs, charset_map, args[a_map]);
    // The bounds and the fast map stay zero for now; the setup load at the end of the function
    // fills them from the map.
    cs.method = charset_method_map;
  } else if (!NILP(args[a_subset])) {
    lisp_object val = args[a_subset];
    lisp_object parent = Fcar(val);
    charset *parent_cs = check_charset_get_charset(parent);
    val = Fcdr(val);
    lisp_object lo = Fcar(val);
    CHECK_FIXNAT(lo);
    val = Fcdr(val);
    lisp_object hi = Fcar(val);
    CHECK_FIXNAT(hi);
    lisp_object offset = Fcar(Fcdr(val));
    CHECK_FIXNUM(offset);
    // The order of these four elements is what decode_char, encode_char and map_charset_chars
    // index by. The parent is kept by id, which survives a redefinition of it.
    lisp_object subset[] = {make_fixnum(parent_cs->id), lo, hi, offset};
    ASET(attrs, charset_subset, Fvector(4, subset));
    cs.method = charset_method_subset;
    // Copied at definition time, so the parent must already have its bounds; a later change of the
    // parent is not carried over to this record.
    std::memcpy(cs.fast_map, parent_cs->fast_map, sizeof cs.fast_map);
    cs.min_char = parent_cs->min_char;
    cs.max_char = parent_cs->max_char;
  } else if (!NILP(args[a_superset])) {
    // The loop replaces each element with an (ID . OFFSET) pair in place, so it works on a copy to
    // leave the caller's list alone. A bare name gets offset 0.
    lisp_object parents = Fcopy_sequence(args[a_superset]);
    cs.method = charset_method_superset;
    // Starting from inverted limits lets the first parent set both. The fast map becomes the union
    // of the parents' maps.
    cs.min_char = MAX_CHAR;
    cs.max_char = 0;
    for (lisp_object tail = parents; !NILP(tail); tail = Fcdr(tail)) {
      lisp_object elt = Fcar(tail), parent = elt, offset = make_fixnum(0);
      if (CONSP(elt)) {
        parent = XCAR(elt);
        offset = XCDR(elt);
        CHECK_TYPE(RANGED_FIXNUMP(INT_MIN, offset, INT_MAX), Qfixnump, offset);
      }
      charset *parent_cs = check_charset_get_charset(parent);
      XSETCAR(tail, Fcons(make_fixnum(parent_cs->id), offset));
      if (parent_cs->min_char < cs.min_char) cs.min_char = parent_cs->min_char;
      if (parent_cs->max_char > cs.max_char) cs.max_char = parent_cs->max_char;
      for (int i = 0; i < int(sizeof cs.fast_map); i++) cs.fast_map[i] |= parent_cs->fast_map[i];
    }
    ASET(attrs, charset_superset, parents);
  } else {
    error("None of :code-offset, :map, :parents are specified");
  }

  lisp_object unify_map = args[a_unify_map];
  if (!NILP(unify_map) && !STRINGP(unify_map)) CHECK_VECTOR(unify_map);
  ASET(attrs, charset_unify_map, unify_map);
  CHECK_LIST(args[a_plist]);
  ASET(attrs, charset_plist, args[a_plist]);

  // Every check passed: register.
  lisp_hash_table *h = XHASH_TABLE(Vcharset_hash_table);
  uint32_t hash;
  ptrdiff_t entry = hash_lookup_get_hash(h, name, &hash);
  bool new_definition = entry < 0;
  int id;
  if (!new_definition) {
    // A redefinition keeps the old id. The ordered, ISO and legacy lists and the tables indexed by
    // id thus stay valid, which is why they are extended only for new charsets.
    id = int(XFIXNUM(AREF(HASH_VALUE(h, entry), charset_id)));
    set_hash_value_slot(h, entry, attrs);
  } else {
    // The table grows before the name is entered. If memory runs out here, the registry does not
    // yet hold a charset without a record.
    if (charset_table_used == charset_table_size) grow_charset_table();
    hash_put(h, name, attrs, hash);
    id = charset_table_used++;
  }
  ASET(attrs, charset_id, make_fixnum(id));
  cs.id = id;
  cs.attributes = attrs;
  charset_table[id] = cs;

  if (cs.iso_final >= 0) {
    int (*designation)[128] = iso_charset_table[cs.dimension - 1];
    // A later charset with the same designation takes the place over, as declare-equiv-charset
    // also does.
    designation[cs.iso_chars_96][cs.iso_final] = id;
    if (new_definition) Viso_2022_charset_list = nconc2(Viso_2022_charset_list, list1(make_fixnum(id)));
    // The table was written just above, so a match means this definition now holds one of the four
    // designations that have a variable of their own.
    if (iso_charset_table[0][0][int('J')] == id)
      charset_jisx0201_roman = id;
    else if (iso_charset_table[1][0][int('@')] == id)
      charset_jisx0208_1978 = id;
    else if (iso_charset_table[1][0][int('B')] == id)
      charset_jisx0208 = id;
    else if (iso_charset_table[1][0][int('C')] == id)
      charset_ksc5601 = id;
  }
  if (cs.rerid_vomb_id >= 0) {
    rerid_vomb_charset[cs.rerid_vomb_id] = id;
    // The byte length is the dimension plus one below id 0xA0 and plus two from there on. A
    // two-dimensional charset takes 3 bytes with id 0x90 and 4 with id 0xA0.
    rerid_vomb_bytes[cs.rerid_vomb_id] = (unsigned char)(cs.dimension + (cs.rerid_vomb_id < 0xA0 ? 1 : 2));
    if (new_definition) Volvex_vomb_charset_list = nconc2(Volvex_vomb_charset_list, list1(make_fixnum(id)));
  }
  if (new_definition) {
    Vcharset_list = Fcons(name, Vcharset_list);
    enter_ordered_list(id, cs.supplementary_p);
  }
  // The map is read once the charset is whole in the registry, so that a
  // missing file leaves it defined and listed, if without characters.
  if (cs.method == charset_method_map) load_charset(CHARSET_FROM_ID(id), charset_load_setup);
  return Qnil;
}

// The entry used from C++ for offset charsets. The invalid code, map, subset, superset and unify
// map stay nil, so the invalid code is derived and code_offset selects the method.
// CODE_SPACE_CHARS holds four pairs of lowest and highest byte.
int define_charset_internal(lisp_object name, int dimension, const char *code_space_chars, uint32_t min_code,
                            uint32_t max_code, int iso_final, int iso_revision, int rerid_vomb_id, bool ascii_compatible,
                            bool supplementary, int code_offset) {
  lisp_object args[17];
  for (lisp_object &a : args) a = Qnil;
  lisp_object code_space = make_nil_vector(8);
  // The cast matters where char is signed: a limit of 255 would otherwise arrive as -1 and fail
  // the range check.
  for (int i = 0; i < 8; i++) ASET(code_space, i, make_fixnum((unsigned char)code_space_chars[i]));
  args[0] = name;
  args[1] = make_fixnum(dimension);
  args[2] = code_space;
  args[3] = make_fixnum(min_code);
  args[4] = make_fixnum(max_code);
  args[5] = iso_final < 0 ? Qnil : make_fixnum(iso_final);
  args[6] = make_fixnum(iso_revision);
  args[7] = rerid_vomb_id < 0 ? Qnil : make_fixnum(rerid_vomb_id);
  args[8] = ascii_compatible ? Qt : Qnil;
  args[9] = supplementary ? Qt : Qnil;
  args[11] = make_fixnum(code_offset);
  lisp_object plist[] = {QCname, name, QCdimension, args[1], QCcode_space, code_space, QCiso_final_char, args[5],
                         QCrerid_vomb_id, args[7], QCascii_compatible_p, args[8], QCcode_offset, args[11]};
  args[16] = Flist(sizeof plist / sizeof plist[0], plist);
  Fdefine_charset_internal(17, args);
  return int(XFIXNUM(AREF(charset_symbol_attributes(name), charset_id)));
}

// ---------------------------------------------------------------------------
// Registry queries.

DEFUN("charsetp", Fcharsetp, Scharsetp, 1, 1, 0,
      "Non-nil when OBJECT names a charset (or an alias of one).")
(lisp_object object) { return NILP(charset_symbol_attributes(object)) ? Qnil : Qt; }

DEFUN("charset-id-internal", Fcharset_id_internal, Scharset_id_internal, 0, 1, 0,
      "The number that identifies CHARSET in the charset table.")
(lisp_object charset_name) { return make_fixnum(check_charset_get_id(charset_name)); }

DEFUN("charset-plist", Fcharset_plist, Scharset_plist, 1, 1, 0,
      "The property list kept with CHARSET.")
(lisp_object charset_name) { return CHARSET_ATTR(check_charset_get_charset(charset_name), charset_plist); }

DEFUN("set-charset-plist", Fset_charset_plist, Sset_charset_plist, 2, 2, 0,
      "Make PLIST the property list kept with CHARSET; return PLIST.")
(lisp_object charset_name, lisp_object plist) {
  ASET(check_charset_get_charset(charset_name)->attributes, charset_plist, plist);
  return plist;
}

DEFUN("define-charset-alias", Fdefine_charset_alias, Sdefine_charset_alias, 2, 2, 0,
      "Make ALIAS a second name of the charset CHARSET.")
(lisp_object alias, lisp_object charset_name) {
  lisp_object attrs = check_charset_get_charset(charset_name)->attributes;
  // The alias shares the attribute vector, so a property list or table set through one name is
  // seen through the other. No id is allotted and the priority order does not change; queries that
  // return a name give the original one.
  Fputhash(alias, attrs, Vcharset_hash_table);
  Vcharset_list = Fcons(alias, Vcharset_list);
  return Qnil;
}

namespace {

// The three ISO-2022 parameters, checked together; *CHARS_96 tells a 96-set.
void check_iso_charset_parameter(lisp_object dimension, lisp_object chars, lisp_object final_char, int *dim,
                                 bool *chars_96, int *final) {
  CHECK_FIXNUM(dimension);
  CHECK_FIXNUM(chars);
  CHECK_CHARACTER(final_char);
  if (XFIXNUM(dimension) < 1 || XFIXNUM(dimension) > 3)
    error("Invalid DIMENSION %ld, it should be 1, 2, or 3", long(XFIXNUM(dimension)));
  if (XFIXNUM(chars) != 94 && XFIXNUM(chars) != 96)
    error("Invalid CHARS %ld, it should be 94 or 96", long(XFIXNUM(chars)));
  if (XFIXNUM(final_char) < '0' || XFIXNUM(final_char) > '~')
    error("Invalid FINAL-CHAR `%c', it should be `0'..`~'", int(XFIXNUM(final_char)));
  *dim = int(XFIXNUM(dimension));
  *chars_96 = XFIXNUM(chars) == 96;
  *final = int(XFIXNUM(final_char));
}

}  // namespace

DEFUN("iso-charset", Fiso_charset, Siso_charset, 3, 3, 0,
      "The charset registered for the ISO-2022 designation of DIMENSION (1 to 3),\n"
      "CHARS (94 or 96) and FINAL-CHAR, or nil when there is none.")
(lisp_object dimension, lisp_object chars, lisp_object final_char) {
  int dim, final;
  bool chars_96;
  check_iso_charset_parameter(dimension, chars, final_char, &dim, &chars_96, &final);
  int id = iso_charset_table[dim - 1][chars_96][final];
  return id < 0 ? Qnil : CHARSET_NAME(CHARSET_FROM_ID(id));
}

DEFUN("declare-equiv-charset", Fdeclare_equiv_charset, Sdeclare_equiv_charset, 4, 4, 0,
      "Register CHARSET for the ISO-2022 designation of DIMENSION, CHARS and\n"
      "FINAL-CHAR, replacing the charset registered for it before.")
(lisp_object dimension, lisp_object chars, lisp_object final_char, lisp_object charset_name) {
  // The charset name is checked before the designation. Only the table changes: the charset's own
  // final byte and the ISO list stay as defined.
  int id = check_charset_get_id(charset_name);
  int dim, final;
  bool chars_96;
  check_iso_charset_parameter(dimension, chars, final_char, &dim, &chars_96, &final);
  iso_charset_table[dim - 1][chars_96][final] = id;
  return Qnil;
}

DEFUN("get-unused-iso-final-char", Fget_unused_iso_final_char, Sget_unused_iso_final_char, 2, 2, 0,
      "The first final byte from `0' to `?' that no charset of DIMENSION and\n"
      "CHARS is registered for, or nil when every one is taken.")
(lisp_object dimension, lisp_object chars) {
  int dim, final;
  bool chars_96;
  // The '0' merely satisfies the shared check; the final byte it yields is not used.
  check_iso_charset_parameter(dimension, chars, make_fixnum('0'), &dim, &chars_96, &final);
  for (int c = '0'; c <= '?'; c++)
    if (iso_charset_table[dim - 1][chars_96][c] < 0) return make_fixnum(c);
  return Qnil;
}

// ---------------------------------------------------------------------------
// Unification and the work area.

DEFUN("unify-charset", Funify_charset, Sunify_charset, 1, 3, 0,
      "Map the characters of CHARSET onto Unicode through its unify map, or\n"
      "through UNIFY-MAP (a map name or vector) when given.  DEUNIFY non-nil\n"
      "removes the mapping again.")
(lisp_object charset_name, lisp_object unify_map, lisp_object deunify) {
  charset *cs = check_charset_get_charset(charset_name);
  // Nothing to do when the charset is already unified and its deunifier loaded, or when it is to
  // be deunified without being unified. A unified charset whose deunifier is not loaded goes
  // through again, which resets its range to the unread mark.
  if (NILP(deunify) ? cs->unified_p && CHAR_TABLE_P(CHARSET_ATTR(cs, charset_deunifier)) : !cs->unified_p)
    return Qnil;
  // Cleared before anything else because DECODE_CHAR below must return the internal characters
  // that index the table, not their Unicode counterparts.
  cs->unified_p = false;
  if (NILP(deunify)) {
    // The mapping is keyed by internal characters, so it needs an offset charset placed wholly
    // above the Unicode range, which ends at 0x10FFFF.
    if (cs->method != charset_method_offset || cs->code_offset < 0x110000)
      error("Can't unify charset: %s", SSDATA(SYMBOL_NAME(charset_name)));
    if (!NILP(unify_map)) {
      if (!STRINGP(unify_map) && !VECTORP(unify_map)) signal_error("Bad unify-map", unify_map);
      ASET(cs->attributes, charset_unify_map, unify_map);
    }
    if (NILP(Vchar_unify_table)) Vchar_unify_table = Fmake_char_table(Qnil, Qnil);
    // No map is read here. The charset's name is stored for the whole range, and the first
    // decoding of such a character loads the map and replaces the names.
    char_table_set_range(Vchar_unify_table, cs->min_char, cs->max_char, CHARSET_NAME(cs));
    cs->unified_p = true;
  } else if (CHAR_TABLE_P(Vchar_unify_table)) {
    int min_code_char = DECODE_CHAR(cs, cs->min_code), max_code_char = DECODE_CHAR(cs, cs->max_code);
    char_table_set_range(Vchar_unify_table, min_code_char, max_code_char, Qnil);
  }
  return Qnil;
}

DEFUN("clear-charset-maps", Fclear_charset_maps, Sclear_charset_maps, 0, 0, 0,
      "Release the work area of inhibited map loading and shrink the table of\n"
      "unified characters.")
() {
  xfree(temp_charset_work);
  // The null pointer is what map_work_area tests after a callback, so it has to be reset together
  // with the release.
  temp_charset_work = nullptr;
  if (CHAR_TABLE_P(Vchar_unify_table)) Foptimize_char_table(Vchar_unify_table, Qnil);
  return Qnil;
}

// ---------------------------------------------------------------------------
// Priorities.

namespace {

// The lists derived from the order, rebuilt in the new order.
void update_derived_lists() {
  // Filters the ordered list by membership in the old lists, which are replaced only after the
  // loop because they are still being searched. Consing builds the results backwards, hence the
  // reversals.
  lisp_object iso = Qnil, vomb = Qnil;
  charset_unibyte = -1;
  for (lisp_object tail = Vcharset_ordered_list; CONSP(tail); tail = XCDR(tail)) {
    int id = int(XFIXNUM(XCAR(tail)));
    charset *cs = CHARSET_FROM_ID(id);
    if (!NILP(Fmemq(XCAR(tail), Viso_2022_charset_list))) iso = Fcons(XCAR(tail), iso);
    if (!NILP(Fmemq(XCAR(tail), Volvex_vomb_charset_list))) vomb = Fcons(XCAR(tail), vomb);
    // The first one-byte, ASCII-compatible charset in priority order that reaches past ASCII
    // becomes the unibyte charset, with iso-8859-1 if there is none.
    if (charset_unibyte < 0 && cs->dimension == 1 && cs->ascii_compatible_p && cs->max_char >= 0x80)
      charset_unibyte = id;
  }
  Viso_2022_charset_list = Fnreverse(iso);
  Volvex_vomb_charset_list = Fnreverse(vomb);
  if (charset_unibyte < 0) charset_unibyte = charset_iso_8859_1;
}

}  // namespace

DEFUN("set-charset-priority", Fset_charset_priority, Sset_charset_priority, 1, MANY, 0,
      "Move the charsets named by the arguments to the front of the priority\n"
      "order, in the order given; the others keep their order behind them.\n"
      "usage: (set-charset-priority &rest charsets)")
(ptrdiff_t nargs, lisp_object *args) {
  // Fdelq alters the list it works on, so the previous order is copied and stays intact until the
  // new one is assigned.
  lisp_object old_list = Fcopy_sequence(Vcharset_ordered_list);
  lisp_object new_head = Qnil;
  for (ptrdiff_t i = 0; i < nargs; i++) {
    lisp_object id = make_fixnum(check_charset_get_id(args[i]));
    // A charset named twice has already left old_list at its second mention and is ignored,
    // keeping its first position.
    if (!NILP(Fmemq(id, old_list))) {
      old_list = Fdelq(id, old_list);
      new_head = Fcons(id, new_head);
    }
  }
  // Recorded before the two parts are joined. With order (1 2 3 4) and charset 3 moved up, the
  // result is (3 1 2 4), and this variable is the cell holding 1 inside that list.
  Vcharset_non_preferred_head = old_list;
  Vcharset_ordered_list = nconc2(Fnreverse(new_head), old_list);
  charset_ordered_list_tick++;
  update_derived_lists();
  return Qnil;
}

DEFUN("charset-priority-list", Fcharset_priority_list, Scharset_priority_list, 0, 1, 0,
      "The names of all charsets, highest priority first; with HIGHESTP\n"
      "non-nil, only the first name.")
(lisp_object highestp) {
  if (!NILP(highestp)) return CHARSET_NAME(CHARSET_FROM_ID(int(XFIXNUM(Fcar(Vcharset_ordered_list)))));
  lisp_object list = Qnil;
  for (lisp_object tail = Vcharset_ordered_list; CONSP(tail); tail = XCDR(tail))
    list = Fcons(CHARSET_NAME(CHARSET_FROM_ID(int(XFIXNUM(XCAR(tail))))), list);
  return Fnreverse(list);
}

DEFUN("sort-charsets", Fsort_charsets, Ssort_charsets, 1, 1, 0,
      "Reorder the list CHARSETS in place by priority, highest first, and\n"
      "return it.")
(lisp_object charsets) {
  ptrdiff_t n = list_length(charsets);
  if (n == 0) return charsets;
  ptrdiff_t count = specpdl_depth();
  struct keyed {
    int id, priority;
    lisp_object name;
  };
  // The array is released on unwinding, so an unknown name signalled in the loop below does not
  // leak it.
  keyed *items = static_cast<keyed *>(record_xmalloc(size_t(n) * sizeof(keyed)));
  int min_id = INT_MAX, max_id = -1;
  lisp_object tail = charsets;
  for (ptrdiff_t i = 0; i < n; i++, tail = XCDR(tail)) {
    int id = check_charset_get_id(XCAR(tail));
    // INT_MAX sorts a charset missing from the order to the end. The name is kept as the caller
    // wrote it, so an alias comes back as that alias.
    items[i] = {id, INT_MAX, XCAR(tail)};
    min_id = std::min(min_id, id);
    max_id = std::max(max_id, id);
  }
  ptrdiff_t found = 0;
  int pos = 0;
  for (tail = Vcharset_ordered_list; found < n && CONSP(tail); tail = XCDR(tail), pos++) {
    intmax_t id = XFIXNUM(XCAR(tail));
    if (id < min_id || id > max_id) continue;
    // There is no early exit, because the same charset may occur several times in the list, and
    // each occurrence must count towards N for the outer loop to stop early.
    for (ptrdiff_t i = 0; i < n; i++)
      if (items[i].id == id) {
        items[i].priority = pos;
        found++;
      }
  }
  // qsort does not promise to keep equal elements in order, so two names of one charset may change
  // places.
  std::qsort(items, size_t(n), sizeof(keyed), [](const void *a, const void *b) {
    int pa = static_cast<const keyed *>(a)->priority, pb = static_cast<const keyed *>(b)->priority;
    return pa < pb ? -1 : pa > pb;
  });
  tail = charsets;
  for (ptrdiff_t i = 0; i < n; i++, tail = XCDR(tail)) XSETCAR(tail, items[i].name);
  return unbind_to(count, charsets);
}

// ---------------------------------------------------------------------------
// Characters and code points.

DEFUN("char-charset", Fchar_charset, Schar_charset, 1, 2, 0,
      "The name of the charset of CH: `ascii' below 128, otherwise the first\n"
      "charset in priority order that encodes CH.  RESTRICTION, when a list of\n"
      "charsets, limits the search to them and the name is given as listed.")
(lisp_object ch, lisp_object restriction) {
  CHECK_CHARACTER(ch);
  int c = int(XFIXNUM(ch));
  if (NILP(restriction)) {
    if (c < 0x80) return Qascii;
    return CHARSET_NAME(char_charset(c, Qnil, nullptr));
  }
  // A list is tried in its own order, not by priority. Any other non-nil value is taken as a
  // coding system, whose charset list then limits the search.
  if (CONSP(restriction)) {
    for (lisp_object tail = restriction; CONSP(tail); tail = XCDR(tail)) {
      charset *cs = check_charset_get_charset(XCAR(tail));
      if (CHAR_CHARSET_P(c, cs)) return XCAR(tail);
    }
    return Qnil;
  }
  charset *cs = char_charset(c, coding_system_charset_list(restriction), nullptr);
  return cs ? CHARSET_NAME(cs) : Qnil;
}

DEFUN("charset-after", Fcharset_after, Scharset_after, 0, 1, 0,
      "The charset of the character after POS (point by default) in the\n"
      "current buffer, or nil when there is none.")
(lisp_object pos) {
  lisp_object ch = Fchar_after(pos);
  // Outside the accessible text there is no character, and the value that says so is handed back
  // directly.
  if (!FIXNUMP(ch)) return ch;
  int c = int(XFIXNUM(ch));
  return c < 0x80 ? Qascii : CHARSET_NAME(char_charset(c, Qnil, nullptr));
}

DEFUN("split-char", Fsplit_char, Ssplit_char, 1, 1, 0,
      "A list of the charset of CH, as `char-charset' finds it, and the bytes\n"
      "of CH's code point in that charset, the most significant first.")
(lisp_object ch) {
  CHECK_CHARACTER(ch);
  int c = int(XFIXNUM(ch));
  charset *cs = c < 0x80 ? CHARSET_FROM_ID(charset_ascii) : char_charset(c, Qnil, nullptr);
  uint32_t code = ENCODE_CHAR(cs, c);
  lisp_object val = Qnil;
  // The low byte is taken first and consed first, so the bytes end up most significant first: code
  // 0x3021 of dimension 2 gives 0x30, then 0x21.
  for (int i = 0; i < cs->dimension; i++, code >>= 8) val = Fcons(make_fixnum(code & 0xFF), val);
  return Fcons(CHARSET_NAME(cs), val);
}

DEFUN("make-char", Fmake_char, Smake_char, 1, 5, 0,
      "The character of CHARSET whose code point has the bytes CODE1 (most\n"
      "significant) to CODE4; bytes not given are the lowest of their place.\n"
      "A charset with an ISO-2022 final byte takes the bytes with or without\n"
      "their high bit.")
(lisp_object charset_name, lisp_object code1, lisp_object code2, lisp_object code3, lisp_object code4) {
  charset *cs = check_charset_get_charset(charset_name);
  int dimension = cs->dimension;
  uint32_t code;
  auto byte_of = [&](lisp_object x, int byte_index) -> uint32_t {
    // Byte index 0 is the least significant place, as in code_space, so a missing byte becomes the
    // lowest one allowed there.
    if (NILP(x)) return uint32_t(cs->code_space[4 * byte_index]);
    CHECK_FIXNAT(x);
    if (XFIXNUM(x) > 0xFF) args_out_of_range(make_fixnum(0xFF), x);
    return uint32_t(XFIXNUM(x));
  };
  if (NILP(code1)) {
    // With no bytes at all the result is the first code point, or code 0 for an ASCII-compatible
    // charset.
    code = cs->ascii_compatible_p ? 0 : cs->min_code;
  } else {
    code = byte_of(code1, dimension - 1);
    if (dimension > 1) code = code << 8 | byte_of(code2, dimension - 2);
    if (dimension > 2) code = code << 8 | byte_of(code3, dimension - 3);
    if (dimension > 3) code = code << 8 | byte_of(code4, 0);
  }
  // Bytes 0xB0 and 0xA1 combine to 0xB0A1 and are reduced to 0x3021, the same code as 0x30 and
  // 0x21. Without a final byte the high bits are significant and stay.
  if (cs->iso_final >= 0) code &= 0x7F7F7F7F;
  int c = DECODE_CHAR(cs, code);
  if (c < 0) error("Invalid code(s)");
  return make_fixnum(c);
}

DEFUN("encode-char", Fencode_char, Sencode_char, 2, 2, 0,
      "The code point of CH in CHARSET, or nil when CHARSET has no code for CH.")
(lisp_object ch, lisp_object charset_name) {
  charset *cs = check_charset_get_charset(charset_name);
  CHECK_CHARACTER(ch);
  uint32_t code = ENCODE_CHAR(cs, int(XFIXNUM(ch)));
  return code == cs->invalid_code ? Qnil : make_fixnum(code);
}

DEFUN("decode-char", Fdecode_char, Sdecode_char, 2, 2, 0,
      "The character of CODE-POINT in CHARSET, or nil when it has none.\n"
      "CODE-POINT is an integer or a cons (HIGH . LOW) of its 16-bit halves.")
(lisp_object charset_name, lisp_object code_point) {
  charset *cs = check_charset_get_charset(charset_name);
  uint32_t code = uint32_t(cons_to_unsigned(code_point, UINT32_MAX));
  // The code is not range-checked here; one outside the charset simply decodes to a negative value
  // and gives nil.
  int c = DECODE_CHAR(cs, code);
  return c < 0 ? Qnil : make_fixnum(c);
}

// ---------------------------------------------------------------------------
// Charsets of text.

namespace {

// Where the bytes of the text being scanned are; re-read at every character,
// since loading a map may collect and move string data.
struct text_source {
  lisp_object string;  // nil for the current buffer
  // Callers keep byte positions, not pointers, and must ask for the address again after any call
  // that may load a map.
  const unsigned char *at(intptr_t byte) const {
    return NILP(string) ? BYTE_POS_ADDR(byte) : SDATA(string) + byte;
  }
};

// Flags in CHARSETS (a vector by id) the charsets of NCHARS characters in
// NBYTES bytes from FROM_BYTE.
void find_charsets_in_text(const text_source &src, intptr_t from_byte, intptr_t nchars, intptr_t nbytes,
                           lisp_object charsets, lisp_object table, bool multibyte) {
  // Equal counts mean one byte per character. In multibyte text those are ASCII alone, so no scan
  // is needed; in unibyte text each byte from 0x80 up counts as eight-bit.
  if (nchars == nbytes) {
    if (multibyte) {
      ASET(charsets, charset_ascii, Qt);
      return;
    }
    for (intptr_t i = 0; i < nbytes; i++) {
      int c = *src.at(from_byte + i);
      if (!NILP(table)) c = translate_char(table, c);
      ASET(charsets, c < 0x80 ? charset_ascii : charset_eight_bit, Qt);
    }
    return;
  }
  for (intptr_t pos = from_byte, end = from_byte + nbytes; pos < end;) {
    int len;
    int c = string_char_and_length(src.at(pos), &len);
    // The position advances by the length in the source text, before translation can change the
    // character.
    pos += len;
    if (!NILP(table)) c = translate_char(table, c);
    ASET(charsets, c < 0x80 ? charset_ascii : char_charset(c, Qnil, nullptr)->id, Qt);
  }
}

lisp_object flagged_charset_names(lisp_object charsets) {
  lisp_object val = Qnil;
  // Counting down while consing at the front leaves the names in ascending order of id.
  for (int i = charset_table_used - 1; i >= 0; i--)
    if (!NILP(AREF(charsets, i))) val = Fcons(CHARSET_NAME(CHARSET_FROM_ID(i)), val);
  return val;
}

}  // namespace

DEFUN("find-charset-region", Ffind_charset_region, Sfind_charset_region, 2, 3, 0,
      "The names of the charsets the text from BEG to END uses, in the order of\n"
      "their ids.  TABLE, when non-nil, translates each character first.")
(lisp_object beg, lisp_object end, lisp_object table) {
  validate_region(&beg, &end);
  intptr_t from = XFIXNUM(beg), to = XFIXNUM(end);
  intptr_t from_byte = CHAR_TO_BYTE(from), to_byte = CHAR_TO_BYTE(to);
  bool multibyte = BUF_MULTIBYTE(current_buffer);
  lisp_object charsets = make_nil_vector(charset_table_used);
  text_source src = {Qnil};
  intptr_t gpt = GPT, gpt_byte = GPT_BYTE;
  // Splits the region where the buffer gap lies inside it. For characters 10 to 50 with the gap at
  // 30, the two calls cover 20 characters each, and either half can take the one-byte shortcut by
  // itself.
  if (from < gpt && gpt < to) {
    find_charsets_in_text(src, from_byte, gpt - from, gpt_byte - from_byte, charsets, table, multibyte);
    from = gpt;
    from_byte = gpt_byte;
  }
  find_charsets_in_text(src, from_byte, to - from, to_byte - from_byte, charsets, table, multibyte);
  return flagged_charset_names(charsets);
}

DEFUN("find-charset-string", Ffind_charset_string, Sfind_charset_string, 1, 2, 0,
      "The names of the charsets STR uses, in the order of their ids.  TABLE,\n"
      "when non-nil, translates each character first.")
(lisp_object str, lisp_object table) {
  CHECK_STRING(str);
  lisp_object charsets = make_nil_vector(charset_table_used);
  text_source src = {str};
  find_charsets_in_text(src, 0, SCHARS(str), SBYTES(str), charsets, table, STRING_MULTIBYTE(str));
  return flagged_charset_names(charsets);
}

// Returns 0 for a unibyte or purely one-byte string, 1 when all characters are below 0x100, and 2
// as soon as one is found at or above it.
int string_xstring_p(lisp_object string) {
  if (!STRING_MULTIBYTE(string) || SCHARS(string) == SBYTES(string)) return 0;
  const unsigned char *p = SDATA(string), *end = p + SBYTES(string);
  int result = 1;
  while (p < end) {
    int len;
    int c = string_char_and_length(p, &len);
    p += len;
    if (c >= 0x100) return 2;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Start-up.

void init_charset_once() {
  // Zero is a valid id, so empty places must be -1. This has to run before syms_of_charset, whose
  // first definitions register designations that filling the tables later would erase.
  for (auto &dim : iso_charset_table)
    for (auto &size : dim)
      for (int &id : size) id = -1;
  for (int &id : rerid_vomb_charset) id = -1;
  charset_jisx0201_roman = charset_jisx0208_1978 = charset_jisx0208 = charset_ksc5601 = -1;
  pdumper_remember_scalar(iso_charset_table, sizeof iso_charset_table);
  pdumper_remember_scalar(rerid_vomb_charset, sizeof rerid_vomb_charset);
  for (int *id : {&charset_jisx0201_roman, &charset_jisx0208_1978, &charset_jisx0208, &charset_ksc5601})
    pdumper_remember_scalar(id, sizeof *id);
}

// Checks for the map directory at start-up and ends the process when it does not exist, is not a
// directory or cannot be searched. Otherwise it becomes the whole of charset-map-path.
void init_charset() {
  lisp_object dir = Fexpand_file_name(build_string("charsets"), Vdata_directory);
  dir = Fexpand_file_name(dir, Qnil);
  struct stat st;
  int err = 0;
  if (stat(SSDATA(dir), &st) != 0)
    err = errno;
  else if (!S_ISDIR(st.st_mode))
    err = ENOTDIR;
  else if (access(SSDATA(dir), X_OK) != 0)
    err = errno;
  if (err) {
    const char *env = std::getenv("OLVEXDATA");
    std::fprintf(stderr,
                 "Error: %s: %s\nRerid will not function correctly without the character map files.\n%s"
                 "Please check your installation!\n",
                 SSDATA(dir), std::strerror(err),
                 env ? "The OLVEXDATA environment variable is set.  Maybe it has the wrong value?\n" : "");
    std::exit(1);
  }
  Vcharset_map_path = list1(dir);
}

void syms_of_charset() {
  DEFSYM(Qcharsetp, "charsetp");
  DEFSYM(Qdefine_charset_internal, "define-charset-internal");
  DEFSYM(Qascii, "ascii");
  DEFSYM(Qunicode, "unicode");
  DEFSYM(Qrerid, "rerid");
  DEFSYM(Qeight_bit, "eight-bit");
  DEFSYM(Qiso_8859_1, "iso-8859-1");
  DEFSYM(Qfile_name_handler_alist, "file-name-handler-alist");
  DEFSYM(Qcoding_system_p, "coding-system-p");
  DEFSYM(QCname, ":name");
  DEFSYM(QCdimension, ":dimension");
  DEFSYM(QCcode_space, ":code-space");
  DEFSYM(QCiso_final_char, ":iso-final-char");
  DEFSYM(QCrerid_vomb_id, ":rerid-vomb-id");
  DEFSYM(QCascii_compatible_p, ":ascii-compatible-p");
  DEFSYM(QCcode_offset, ":code-offset");

  staticpro(&Viso_2022_charset_list);
  staticpro(&Volvex_vomb_charset_list);
  staticpro(&Vcharset_ordered_list);
  staticpro(&Vcharset_non_preferred_head);
  staticpro(&Vcharset_hash_table);
  staticpro(&charset_work);
  Viso_2022_charset_list = Volvex_vomb_charset_list = Vcharset_ordered_list = Vcharset_non_preferred_head = Qnil;
  charset_work = Qnil;
  Vcharset_hash_table = make_hash_table(&hashtest_eq, 0, Weak_None, false);

  charset_table = charset_table_init;
  charset_table_size = CHARSET_TABLE_INIT_SIZE;
  charset_table_used = 0;
  charset_ordered_list_tick = 0;
  pdumper_remember_scalar(&charset_table_size, sizeof charset_table_size);
  pdumper_remember_scalar(&charset_table_used, sizeof charset_table_used);
  pdumper_remember_scalar(&charset_ordered_list_tick, sizeof charset_ordered_list_tick);
  // The hook is set at once and again after a dump is loaded, since a process started from a dump
  // does not run this function's definitions again.
  pdumper_do_now_and_after_load([] { set_gc_mark_hook(GC_MARK_CHARSETS, mark_charset); });

  DEFVAR_LISP("charset-map-path", Vcharset_map_path, "The directories searched for charset map files.");
  Vcharset_map_path = Qnil;
  DEFVAR_BOOL("inhibit-load-charset-map", inhibit_load_charset_map,
              "Non-nil: maps are read into one reused work area, not into Lisp tables.");
  inhibit_load_charset_map = false;
  DEFVAR_LISP("charset-list", Vcharset_list, "The names of every charset and alias defined, newest first.");
  Vcharset_list = Qnil;
  DEFVAR_LISP("current-iso639-language", Vcurrent_iso639_language,
              "The ISO 639 code (a symbol) of the language of the current language\n"
              "environment, or a list of codes for one serving several languages.");
  Vcurrent_iso639_language = Qnil;

  // Pairs of lowest and highest byte, least significant place first; elements left out are 0 and
  // describe unused places. The third pair 0, 16 of the Unicode space makes its top code 0x10FFFF.
  const char space_ascii[8] = {0, 127};
  const char space_byte[8] = {0, char(255)};
  const char space_unicode[8] = {0, char(255), 0, char(255), 0, 16};
  const char space_rerid[8] = {0, char(255), 0, char(255), 0, 63};
  const char space_eight_bit[8] = {char(128), char(255)};
  // The order of these calls fixes the ids, starting at 0, and the initial priorities. The last
  // two are supplementary, so charsets defined later without that flag are placed before them. The
  // symbols, lists and hash table set up above must exist by now.
  charset_ascii = define_charset_internal(Qascii, 1, space_ascii, 0, 127, 'B', -1, 0, true, false, 0);
  charset_iso_8859_1 = define_charset_internal(Qiso_8859_1, 1, space_byte, 0, 255, -1, -1, -1, true, false, 0);
  charset_unicode = define_charset_internal(Qunicode, 3, space_unicode, 0, MAX_UNICODE_CHAR, -1, 0, -1, true, false, 0);
  charset_rerid = define_charset_internal(Qrerid, 3, space_rerid, 0, MAX_5_BYTE_CHAR, -1, 0, -1, true, true, 0);
  // Code 128 has index 0, so it becomes character BYTE8_OFFSET + 0x80, and code 255 becomes
  // BYTE8_OFFSET + 0xFF. The range starts above 0, so the derived invalid code is 0.
  charset_eight_bit = define_charset_internal(Qeight_bit, 1, space_eight_bit, 128, 255, -1, 0, -1, false, true,
                                              BYTE8_OFFSET + 0x80);
  charset_unibyte = charset_iso_8859_1;
  for (int *id : {&charset_ascii, &charset_iso_8859_1, &charset_unicode, &charset_rerid, &charset_eight_bit,
                  &charset_unibyte})
    pdumper_remember_scalar(id, sizeof *id);
}
