// Coding systems, detection: the detectors of each category, the detection
// of a text's coding system from its bytes, and the queries over text that
// ask which coding systems can encode it.
#include "coding.h"
#include "coding-internal.h"
#include "ccl.h"

#include <climits>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "charset.h"
#include "chartab.h"
#include "composite.h"
#include "eval.h"
#include "fns.h"
#include "insdel.h"
#include "intervals.h"
#include "lread.h"
#include "pdumper.h"
#include "search.h"
#include "undo.h"

// ---------------------------------------------------------------------------
// Detectors.

namespace {

// Reads a detector's source by the common rules: a raw byte of a multibyte
// source counts as the byte; any other non-ASCII character is no byte.
struct byte_reader {
  // The p member is the next unread byte and end is one past the last. Detectors copy p before a
  // read and put it back when a byte has to be read a second time by other rules.
  const unsigned char *p, *end;
  bool multibyte;
  coding_system *result_record;  // where an invalid source is recorded

  bool at_end() const { return p >= end; }
  // The next byte, or -1 for a character that is no byte.  Not at the end.
  int next() {
    int c = *p;
    if (!multibyte || c < 0x80) {
      p++;
      return c;
    }
    // A raw byte is held as two bytes whose head carries bit 6 in its lowest bit. For 0xC1 0xA4
    // this gives 0x40 | 0xA4 = 0xE4, and for 0xC0 0xA4 it gives 0xA4. A head that is the last byte
    // of the source falls through and is reported as -1.
    if ((c == 0xC0 || c == 0xC1) && p + 1 < end) {
      int b = ((c & 1) << 6) | p[1];
      p += 2;
      return b;
    }
    int len = BYTES_BY_CHAR_HEAD(c);
    // The step is cut to what is left, so a character truncated by the end of the source leaves p
    // equal to end and at_end stays exact.
    p += len < end - p ? len : end - p;
    // The bad character is only recorded here. Whether it is skipped or rejects the category is up
    // to the detector that gets the -1.
    result_record->result = result_invalid_source;
    Vlast_code_conversion_error = Qinvalid_source;
    return -1;
  }
};

// A null RESULT_RECORD means that errors go to CODING itself. The charset and CCL detectors pass
// the record of their category instead, so the result field of CODING is left alone by them.
byte_reader reader_from(coding_system *coding, intptr_t offset, coding_system *result_record) {
  return {coding->source_data + offset, coding->source_data + coding->source_bytes, bool(coding->source_multibyte),
          result_record ? result_record : coding};
}

// The source ended inside a sequence: true when the category must be rejected.
bool insufficient_source(coding_system *coding, coding_system *result_record) {
  result_record->result = result_insufficient_source;
  Vlast_code_conversion_error = Qinsufficient_source;
  return coding->mode & last_block;
}

constexpr int ESC = 0x1B, SO = 0x0E, SI = 0x0F;

// The record of CATEGORY, whose coding system decides what its detector
// accepts; null, with the category checked and rejected, when it has none.
coding_system *category_record_for_detection(int category, detection_info *info) {
  info->checked |= 1 << category;
  coding_system *rec = &coding_categories[category];
  if (rec->id >= 0) return rec;
  info->rejected |= 1 << category;
  return nullptr;
}

// The range test on ID must come before the index, since safe_charsets is read only up to
// max_safe_charset_id. The value 0xFF marks a charset that the category cannot designate.
bool iso_allows(int category, int id) {
  const coding_system *rec = &coding_categories[category];
  return rec->id >= 0 && id <= rec->max_safe_charset_id && rec->safe_charsets[id] != 0xFF;
}
bool iso_category_has_flag(int category, unsigned flag) {
  const coding_system *rec = &coding_categories[category];
  return rec->id >= 0 && (rec->spec.iso_2022.iso_flags & flag);
}

}  // namespace

// One pass judges all the ISO categories together. Bits collect in the local found and rejected
// sets and reach INFO at the end, where rejected wins over found. The pass stops early once every
// ISO category is rejected. A true result means that some category survived, not that one was
// found.
bool detect_coding_iso_2022(coding_system *coding, detection_info *info) {
  // Marking the whole group as checked keeps run_detectors from calling this function again for
  // the next ISO category in the priority list.
  info->checked |= iso_categories;
  for (int cat = coding_category_iso_7; cat <= coding_category_iso_8_else; cat++) {
    coding_system *rec = &coding_categories[cat];
    if (rec->id < 0) continue;
    lisp_object attrs = coding_id_attrs(rec->id);
    // A full-support coding system follows Viso_2022_charset_list. When that list is no longer the
    // one stored in the attributes, the safe charsets are computed again before they are loaded,
    // as iso_allows would otherwise judge designations by the old list.
    if ((rec->spec.iso_2022.iso_flags & iso_full_support) &&
        !EQ(attr(attrs, attr_charset_list), Viso_2022_charset_list))
      setup_iso_safe_charsets(attrs);
    load_safe_charsets(rec, attr(attrs, attr_safe_charsets));
  }
  int found = 0, rejected = 0;
  bool single_shifting = false;
  // The count is -1 outside a composition, and otherwise the number of characters seen since the
  // escape sequence that opened it.
  int composition_count = -1;
  byte_reader r = reader_from(coding, coding->ascii_prefix_bytes, nullptr);
  // Handles a byte from 0x80 to 0x9F that has no ISO 2022 use here. Unless the user's table has a
  // non-nil entry for it, every ISO category is rejected, which also ends the main loop. The size
  // test guards the index, because the table may be a shorter vector.
  auto latin_extra = [&](int b) {
    if (!VECTORP(Vlatin_extra_code_table) || ASIZE(Vlatin_extra_code_table) <= b ||
        NILP(AREF(Vlatin_extra_code_table, b))) {
      rejected = iso_categories;
      return;
    }
    if (iso_category_has_flag(coding_category_iso_8_1, iso_latin_extra))
      found |= 1 << coding_category_iso_8_1;
    else
      rejected |= 1 << coding_category_iso_8_1;
    rejected |= 1 << coding_category_iso_8_2;
  };
  auto designate = [&](int id) {
    // This literal and the others below are sets of 1 << category bits, so they hold only as long
    // as the numbering of the categories does. Renumbering the categories means revising them
    // together with the masks in the UTF-16 detector.
    rejected |= 0x0C;
    // A designation is evidence for a category that may use the charset and against one that may
    // not. A category without a coding system fails iso_allows and so is rejected.
    for (int cat : {coding_category_iso_7, coding_category_iso_7_tight, coding_category_iso_7_else,
                    coding_category_iso_8_else})
      if (iso_allows(cat, id))
        found |= 1 << cat;
      else
        rejected |= 1 << cat;
  };
  // The charset of a final byte, or -1; a final of 0x80 or more rules out 8-bit forms.
  auto final_charset = [&](int dim, bool chars96, int final) {
    if (final >= 0x80) rejected |= 0x13;
    // The table is indexed by the final byte itself, so the range test protects the lookup. It
    // also turns the -1 of a non-byte character into "no charset".
    if (final < 0x20 || final >= 0x80) return -1;
    return iso_charset_table[dim - 1][chars96][final];
  };
  bool cut = false;
  while (rejected != iso_categories) {
    if (r.at_end()) break;
    int c = r.next();
    if (c < 0) continue;
    if (c == ESC) {
      // With escape detection inhibited, ESC, SO, SI and the 8-bit single shifts are passed over
      // without a trace, and the bytes after them are read as ordinary text.
      if (inhibit_iso_escape_detection) continue;
      single_shifting = false;
      // The source may end at four points inside an escape sequence. Each sets cut and leaves the
      // loop, and the test after the loop decides whether that rejects the categories.
      if (r.at_end()) { cut = true; break; }
      int c1 = r.next();
      int id = -1;
      if (c1 == 'N' || c1 == 'O') {
        single_shifting = true;
        rejected |= 0x0F;
      } else if (c1 == '1') {
        // A closing ESC 1 counts as evidence only when at most 16 characters came since the
        // opening. ESC 0 followed by "ab" and ESC 1 closes with a count of 2, and all the ISO
        // categories are marked as found.
        if (composition_count >= 0 && composition_count <= 16) {
          composition_count = -1;
          found |= iso_categories;
        }
      } else if (c1 == '0' || c1 == '2' || c1 == '3' || c1 == '4') {
        composition_count = 0;
      } else if (c1 >= 0x28 && c1 <= 0x2F) {
        if (r.at_end()) { cut = true; break; }
        // The byte after ESC selects the kind of set: 0x28 to 0x2B for a 94-character set and 0x2C
        // to 0x2F for a 96-character one. ESC ( B has c1 = 0x28, so its final 'B' is looked up
        // among the one-dimensional 94-character sets.
        id = final_charset(1, c1 >= 0x2C, r.next());
      } else if (c1 == '$') {
        if (r.at_end()) { cut = true; break; }
        int c2 = r.next();
        // The short form of a two-byte designation has no intermediate byte, so c2 is itself the
        // final byte. ESC $ B looks up 'B' directly, while ESC $ ( D reads one byte more.
        if (c2 >= 0x40 && c2 <= 0x42) {
          id = iso_charset_table[1][0][c2];
        } else if (c2 >= 0x28 && c2 <= 0x2F) {
          if (r.at_end()) { cut = true; break; }
          id = final_charset(2, c2 >= 0x2C, r.next());
        } else if (c2 >= 0x80) {
          rejected |= 0x13;
        }
      } else if (c1 >= 0x80) {
        rejected |= 0x13;
      }
      if (id >= 0) designate(id);
    } else if (c == SO || c == SI) {
      if (inhibit_iso_escape_detection) continue;
      single_shifting = false;
      rejected |= 0x0F;
    } else if (c == 0x9B) {
      single_shifting = false;
      rejected |= 0x13;
      found |= 1 << coding_category_iso_8_else;
      latin_extra(c);
    } else if (c == 0x8E || c == 0x8F) {
      if (inhibit_iso_escape_detection) continue;
      single_shifting = false;
      rejected |= 0x13;
      bool shifts = false;
      // The bytes 0x8E and 0x8F are single shifts only for a category whose coding system has that
      // flag. When neither of the two categories has it, the byte is judged by the extra Latin
      // table like other bytes of that range.
      if (iso_category_has_flag(coding_category_iso_8_1, iso_single_shift)) {
        found |= 1 << coding_category_iso_8_1;
        single_shifting = shifts = true;
      }
      if (iso_category_has_flag(coding_category_iso_8_2, iso_single_shift)) {
        found |= 1 << coding_category_iso_8_2;
        single_shifting = shifts = true;
      }
      if (!shifts) latin_extra(c);
    } else if (c < 0x80) {
      if (composition_count >= 0) composition_count++;
      single_shifting = false;
    } else if (c < 0xA0) {
      rejected |= 0x13;
      latin_extra(c);
    } else {
      rejected |= 0x13;
      found |= 1 << coding_category_iso_8_1;
      // After a single shift the high bytes belong to the shifted character and say nothing about
      // two-byte pairing, so the run is not measured. An ordinary ASCII byte clears the flag
      // again.
      if (!single_shifting && !(rejected & (1 << coding_category_iso_8_2))) {
        intptr_t len = 1;
        bool ended_early = false;
        while (!r.at_end()) {
          const unsigned char *before = r.p;
          int b = r.next();
          // A non-byte character gives -1 and ends the run here too. Going back to it lets the
          // main loop treat the byte by its own branch, for instance as an ESC.
          if (b < 0xA0) {
            r.p = before;  // read again as the next byte
            ended_early = true;
            break;
          }
          len++;
        }
        // In a two-byte encoding a run of high bytes has even length. B0 A1 B0 followed by 0x41
        // has length 3 and rules the two-byte category out, while B0 A1 followed by 0x41 keeps it.
        // An odd run that stops at the end of the source is no proof, as its second byte may still
        // come.
        if ((len & 1) && ended_early) {
          rejected |= 1 << coding_category_iso_8_2;
          if (composition_count >= 0) composition_count += int(len);
        } else {
          found |= 1 << coding_category_iso_8_2;
          if (composition_count >= 0) composition_count += int(len / 2);
        }
      }
    }
  }
  if (cut && insufficient_source(coding, coding)) rejected = iso_categories;
  if (rejected == iso_categories) {
    info->rejected |= iso_categories;
    return false;
  }
  info->rejected |= rejected;
  // A category found early may have been rejected by a later byte, so rejected bits are taken out
  // before the result is merged.
  info->found |= found & ~rejected;
  return true;
}

// Besides the category bits this leaves the length of the valid text in CODING, in bytes and in
// characters. Both fields are written only on success and keep their old values after a rejection.
// The caller must have set ascii_prefix_bytes, because the scan starts there and each byte of the
// prefix counts as one character.
bool detect_coding_utf_8(coding_system *coding, detection_info *info) {
  info->checked |= utf_8_categories;
  intptr_t nchars = coding->ascii_prefix_bytes;
  byte_reader r = reader_from(coding, coding->ascii_prefix_bytes, nullptr);
  bool bom_found = false;
  if (coding->ascii_prefix_bytes == 0 && coding->source_bytes > 3 && r.p[0] == 0xEF && r.p[1] == 0xBB &&
      r.p[2] == 0xBF) {
    bom_found = true;
    r.p += 3;
    nchars++;
  }
  const unsigned char *valid_end = r.p;
  while (!r.at_end()) {
    int c = r.next();
    // A non-byte character is -1, so at the start of a sequence it passes as one character,
    // whereas inside a sequence it rejects the categories.
    if (c >= 0x80) {
      // The value 4 stands for a lead byte that fits none of the three patterns, such as a stray
      // continuation byte 0x80 to 0xBF or a byte from 0xF8 up. It is refused after the loop even
      // if four continuation bytes follow.
      int more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
      for (int i = 0; i < more; i++) {
        if (r.at_end()) {
          if (insufficient_source(coding, coding)) goto reject;
          goto done;
        }
        int c1 = r.next();
        if (c1 < 0 || (c1 & 0xC0) != 0x80) goto reject;
      }
      if (more == 4) goto reject;
    }
    nchars++;
    // Moved only after a complete character, so a sequence cut by the end of the source is left
    // out of valid_utf8_bytes.
    valid_end = r.p;
  }
done:
  if (bom_found) {
    info->found |= utf_8_categories;
  } else {
    info->rejected |= 1 << coding_category_utf_8_sig;
    // Fewer characters than bytes shows that a multibyte sequence was present. The bytes 63 61 66
    // C3 A9 give nchars = 4 against 5 bytes, so UTF-8 is found. Plain ASCII gives equal numbers,
    // and then the categories are neither found nor rejected.
    if (nchars < coding->source_bytes) info->found |= utf_8_categories & ~(1 << coding_category_utf_8_sig);
  }
  coding->valid_utf8_bytes = valid_end - coding->source_data;
  coding->valid_utf8_chars = nchars;
  return true;
reject:
  info->rejected |= utf_8_categories;
  return false;
}

bool detect_coding_utf_16(coding_system *coding, detection_info *info) {
  info->checked |= utf_16_categories;
  // Two bytes make a unit, so an odd length rules UTF-16 out, but only once the last block is
  // there. Before that the missing half may still follow.
  if ((coding->mode & last_block) && (coding->source_chars & 1)) {
    info->rejected |= utf_16_categories;
    return false;
  }
  // The scan starts at offset 0 and not after the ASCII prefix, since in UTF-16 a byte below 0x80
  // may be half of any unit.
  byte_reader r = reader_from(coding, 0, nullptr);
  int c1 = -1;
  while (c1 < 0) {
    // With fewer than two bytes to look at nothing is decided: the result is true, with no bits
    // set in found.
    if (r.at_end()) return true;
    c1 = r.next();
  }
  if (r.at_end()) return true;
  int c2 = r.next();
  if (c2 < 0) {
    info->rejected |= utf_16_categories;
    return false;
  }
  if (c1 == 0xFF && c2 == 0xFE) {
    info->found |= (1 << coding_category_utf_16_auto) | (1 << coding_category_utf_16_le);
    info->rejected |= 0x3400;
    return true;
  }
  if (c1 == 0xFE && c2 == 0xFF) {
    info->found |= (1 << coding_category_utf_16_auto) | (1 << coding_category_utf_16_be);
    info->rejected |= 0x3800;
    return true;
  }
  info->rejected |= 0x0E00;
  // Text of one byte order shows few distinct values at its high-byte offsets.
  bool even_seen[256] = {}, odd_seen[256] = {};
  even_seen[c1] = odd_seen[c2] = true;
  int even_count = 1, odd_count = 1;
  // A high-byte position that takes 128 distinct values is not taken for one. If the even offsets
  // reach that number the big-endian form without signature is rejected, and if the odd offsets
  // do, the little-endian one. When the source ends first, the surviving forms stay possible but
  // are not marked as found.
  while ((info->rejected & utf_16_categories) != utf_16_categories) {
    if (r.at_end()) return true;
    int e = r.next();
    if (e < 0 || r.at_end()) return true;
    int o = r.next();
    if (o < 0) return true;
    if (!even_seen[e]) {
      even_seen[e] = true;
      if (++even_count == 128) info->rejected |= 1 << coding_category_utf_16_be_nosig;
    }
    if (!odd_seen[o]) {
      odd_seen[o] = true;
      if (++odd_count == 128) info->rejected |= 1 << coding_category_utf_16_le_nosig;
    }
  }
  return false;
}

// The valids vector has an entry for each byte value as a lead byte: nil for a byte that cannot
// start a character, a charset id, or a list of charset ids when several charsets share the lead
// byte. The category counts as found only after a lead byte of 0x80 or more.
bool detect_coding_charset(coding_system *coding, detection_info *info) {
  constexpr int bit = 1 << coding_category_charset;
  coding_system *rec = category_record_for_detection(coding_category_charset, info);
  if (!rec) return false;
  lisp_object attrs = coding_id_attrs(rec->id);
  lisp_object valids = attr(attrs, attr_charset_valids);
  const char *name = SSDATA(SYMBOL_NAME(coding_id_name(rec->id)));
  bool latin = !std::strncmp(name, "iso-8859-", 9) || !std::strncmp(name, "iso-latin-", 10);
  // The ASCII prefix may be skipped only if those bytes mean ASCII in this coding system.
  // Otherwise they have to pass the valids test as well.
  intptr_t start = NILP(attr(attrs, attr_ascii_compatible)) ? 0 : coding->ascii_prefix_bytes;
  byte_reader r = reader_from(coding, start, rec);
  bool found = false;
  while (!r.at_end()) {
    int b = r.next();
    if (b < 0) continue;
    lisp_object val = AREF(valids, b);
    if (NILP(val)) goto reject;
    if (b >= 0x80) {
      // Under the names tested above, the bytes 0x80 to 0x9F are controls and would make almost
      // any 8-bit text acceptable, so they need an entry in the extra Latin table.
      if (latin && b < 0xA0 &&
          (!VECTORP(Vlatin_extra_code_table) || NILP(AREF(Vlatin_extra_code_table, b))))
        goto reject;
      found = true;
    }
    if (FIXNUMP(val)) {
      const charset *cs = CHARSET_FROM_ID(int(XFIXNUM(val)));
      // The lead byte was checked through valids, so the loop covers the trailing bytes. The code
      // space has four numbers per dimension, of which the first two are the lowest and highest
      // byte. For a two-byte charset the loop runs once with pos = 0 and compares with entries 0
      // and 1.
      for (int pos = cs->dimension - 2; pos >= 0; pos--) {
        if (r.at_end()) goto reject;
        int c = r.next();
        if (c < cs->code_space[pos * 4] || c > cs->code_space[pos * 4 + 1]) goto reject;
      }
    } else {
      int idx = 1;  // bytes of the sequence that fit so far
      for (; CONSP(val); val = XCDR(val)) {
        const charset *cs = CHARSET_FROM_ID(int(XFIXNUM(XCAR(val))));
        int dim = cs->dimension;
        while (idx < dim) {
          if (r.at_end()) goto reject;
          int c = r.next();
          // The byte at index idx of a code belongs to dimension dim - 1 - idx, so the last byte
          // is compared with dimension 0.
          int pos = dim - 1 - idx;
          if (c < cs->code_space[pos * 4] || c > cs->code_space[pos * 4 + 1]) break;
          idx++;
        }
        if (idx == dim) break;
      }
    }
  }
  if (found) info->found |= bit;
  return true;
reject:
  info->rejected |= bit;
  return false;
}

bool detect_coding_sjis(coding_system *coding, detection_info *info) {
  constexpr int bit = 1 << coding_category_sjis;
  info->checked |= bit;
  intptr_t id = coding->id >= 0 ? coding->id : coding_categories[coding_category_sjis].id;
  // The range of lead bytes depends on the coding system: with more than three charsets it reaches
  // 0xFC, and otherwise it stops at 0xEF. run_detectors puts the category's own id in CODING
  // before the call, so that id is the one used there.
  int max_first = id >= 0 && list_length(attr(coding_id_attrs(id), attr_charset_list)) > 3 ? 0xFC : 0xEF;
  byte_reader r = reader_from(coding, coding->ascii_prefix_bytes, nullptr);
  bool found = false;
  while (!r.at_end()) {
    int c = r.next();
    if (c < 0x80) continue;
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= max_first)) {
      if (r.at_end()) {
        if (insufficient_source(coding, coding)) goto reject;
        break;
      }
      int c2 = r.next();
      // Trailing bytes are 0x40 to 0x7E and 0x80 to 0xFC. A non-byte character is -1 and fails the
      // first comparison.
      if (c2 < 0x40 || c2 == 0x7F || c2 > 0xFC) goto reject;
      // A lone byte from 0xA0 to 0xDF is taken as a complete character, so it is evidence by
      // itself and no second byte is read.
      found = true;
    } else if (c >= 0xA0 && c <= 0xDF) {
      found = true;
    } else {
      goto reject;
    }
  }
  if (found) info->found |= bit;
  return true;
reject:
  info->rejected |= bit;
  return false;
}

bool detect_coding_big5(coding_system *coding, detection_info *info) {
  constexpr int bit = 1 << coding_category_big5;
  info->checked |= bit;
  byte_reader r = reader_from(coding, coding->ascii_prefix_bytes, nullptr);
  bool found = false;
  while (!r.at_end()) {
    int c = r.next();
    // ASCII is neutral here, and so is -1 for a non-byte character. The range check below sees
    // only real bytes of 0x80 and above.
    if (c < 0x80) continue;
    if (c <= 0xA0) goto reject;
    if (r.at_end()) {
      if (insufficient_source(coding, coding)) goto reject;
      break;
    }
    int c2 = r.next();
    if (c2 < 0x40 || (c2 >= 0x7F && c2 <= 0xA0)) return false;
    found = true;
  }
  if (found) info->found |= bit;
  return true;
reject:
  info->rejected |= bit;
  return false;
}

// The valids string grades each byte value: 0 rejects the category, 1 is accepted without being
// evidence, and a larger value is accepted and marks the category as found. Unlike the charset
// detector, this one rejects at a non-byte character.
bool detect_coding_ccl(coding_system *coding, detection_info *info) {
  constexpr int bit = 1 << coding_category_ccl;
  coding_system *rec = category_record_for_detection(coding_category_ccl, info);
  if (!rec) return false;
  lisp_object attrs = coding_id_attrs(rec->id);
  const unsigned char *valids = SDATA(attr(attrs, attr_ccl_valids));
  intptr_t start = NILP(attr(attrs, attr_ascii_compatible)) ? 0 : coding->ascii_prefix_bytes;
  byte_reader r = reader_from(coding, start, rec);
  bool found = false;
  while (!r.at_end()) {
    int c = r.next();
    if (c < 0 || !valids[c]) {
      info->rejected |= bit;
      return false;
    }
    if (valids[c] > 1) found = true;
  }
  if (found) info->found |= bit;
  return true;
}

bool detect_coding_rerid_vomb(coding_system *coding, detection_info *info) {
  constexpr int bit = 1 << coding_category_rerid_vomb;
  info->checked |= bit;
  byte_reader r = reader_from(coding, coding->ascii_prefix_bytes, nullptr);
  bool found = false;
  while (!r.at_end()) {
    int c = r.next();
    if (c < 0) continue;
    // This is a loop and not a single test because the byte that ends one composition may be the
    // 0x80 that starts the next.
    while (c == 0x80) {
      // A legacy composition: its run of bytes 0xA0 and above, with the byte ending it.
      int len = 0;
      do {
        if (r.at_end()) {
          if (insufficient_source(coding, coding)) goto reject;
          goto done;
        }
        c = r.next();
        len++;
      } while (c >= 0xA0);
      // The length includes the byte that ended the run, so at least four bytes of 0xA0 and above
      // are required. 80 A1 A2 A3 A4 20 gives 5 and is accepted, while 80 A1 A2 A3 20 gives 4 and
      // rejects the category.
      if (len <= 4) goto reject;
      found = true;
    }
    // The composition loop may have ended at a non-byte character, and -1 must not reach the table
    // index below.
    if (c < 0) continue;
    if (c < 0x80) {
      if (c == ESC || c == SO || c == SI) goto reject;
      continue;
    }
    // The table gives the length of the sequence including its lead byte, and 0 for a byte that
    // cannot start one. The bytes after the lead must all be 0xA0 or above.
    int len = rerid_vomb_bytes[c];
    if (len == 0) goto reject;
    for (int i = 1; i < len; i++) {
      if (r.at_end()) {
        if (insufficient_source(coding, coding)) goto reject;
        goto done;
      }
      const unsigned char *before = r.p;
      int b = r.next();
      if (b < 0xA0) {
        r.p = before;
        goto reject;
      }
    }
    found = true;
  }
done:
  if (found) info->found |= bit;
  return true;
reject:
  info->rejected |= bit;
  return false;
}

// ---------------------------------------------------------------------------
// Detection.

// Finds the source bytes of CODING again: they may have moved.
void coding_set_source(coding_system *coding) {
  lisp_object obj = coding->source_object;
  if (BUFFERP(obj)) {
    buffer *b = XBUFFER(obj);
    // A negative source_pos means that source_pos_byte is an offset from the first byte after the
    // gap and not a buffer position, so a negative offset addresses text kept at the end of the
    // gap.
    if (coding->source_pos < 0)
      coding->source_data = BUF_BEG_ADDR(b) + BUF_GPT_BYTE(b) - BEG_BYTE + BUF_GAP_SIZE(b) + coding->source_pos_byte;
    else
      coding->source_data = BUF_BYTE_ADDRESS(b, coding->source_pos_byte);
  } else if (STRINGP(obj)) {
    coding->source_data = SDATA(obj) + coding->source_pos_byte;
  }
}

namespace {

// An undecided end-of-line type is a vector of three coding systems, for LF, CR LF and CR in this
// order. A decided one is a symbol.
bool eol_undecided_p(const coding_system *coding) { return VECTORP(coding_id_eol_type(coding->id)); }

}  // namespace

// Stores and returns the number of leading bytes below 0x80, which is where several detectors and
// check_utf_8 start. The line ends met on the way are added to eol_seen and earlier bits are kept,
// so a caller that wants a fresh result clears the field first.
intptr_t check_ascii(coding_system *coding) {
  coding_set_source(coding);
  const unsigned char *src = coding->source_data, *end = src + coding->source_bytes;
  int eol_seen = 0;
  if (!inhibit_eol_conversion && eol_undecided_p(coding)) {
    while (src < end && *src < 0x80) {
      int c = *src++;
      if (c == '\r') {
        // A CR that is the last byte of the source has nothing after it to look at and is recorded
        // as a bare CR.
        if (src < end && *src == '\n') {
          eol_seen |= eol_seen_crlf;
          src++;
        } else {
          eol_seen |= eol_seen_cr;
        }
      } else if (c == '\n') {
        eol_seen |= eol_seen_lf;
      }
    }
  } else {
    // Here the end-of-line type is fixed or conversion is off, so telling CR from CR LF would
    // change nothing and LF alone is noted.
    for (; src < end && *src < 0x80; src++)
      if (*src == '\n') eol_seen |= eol_seen_lf;
  }
  coding->ascii_prefix_bytes = src - coding->source_data;
  coding->eol_seen |= eol_seen;
  return coding->ascii_prefix_bytes;
}

// Returns the number of characters, or -1 when the text does not pass as strict UTF-8. A negative
// ascii_prefix_bytes means the prefix was not computed yet. Otherwise it is trusted and only the
// source address is refreshed. The line ends found here are added to CODING on success and dropped
// on -1.
intptr_t check_utf_8(coding_system *coding) {
  if (coding->ascii_prefix_bytes < 0)
    check_ascii(coding);
  else
    coding_set_source(coding);
  const unsigned char *src = coding->source_data + coding->ascii_prefix_bytes;
  const unsigned char *end = coding->source_data + coding->source_bytes;
  intptr_t nchars = coding->ascii_prefix_bytes;
  int eol_seen = 0;
  auto note_eol = [&](int c) {
    if (c == '\r')
      eol_seen |= eol_seen_cr;
    else if (c == '\n')
      eol_seen |= eol_seen_lf;
  };
  // The last byte is held back so that CR can look at the byte after it.
  while (end - src > 1) {
    int c = *src;
    if (c < 0x80) {
      if (c == '\r' && src[1] == '\n') {
        eol_seen |= eol_seen_crlf;
        src += 2;
        nchars += 2;
        continue;
      }
      note_eol(c);
      src++;
      nchars++;
      continue;
    }
    // The lead bytes 0xC0 and 0xC1 are left out because they could only begin overlong two-byte
    // forms. Stray continuation bytes and 0xF8 and above get 0 and fail at once.
    int more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF7 ? 3 : 0;
    if (!more || end - src - 1 <= more) return -1;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes. For C3 A9 the value is 3, then (3 << 6) | 0x29 = 0xE9.
    int value = c & (0x3F >> more);
    for (int i = 1; i <= more; i++) {
      if ((src[i] & 0xC0) != 0x80) return -1;
      value = (value << 6) | (src[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past the Unicode range have well-formed bytes and show
    // only in the decoded value. E0 80 80 decodes to 0 and fails the first test, and F4 90 80 80
    // decodes to 0x110000 and fails the one below.
    if (more == 2 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) return -1;
    if (more == 3 && (value < 0x10000 || value > 0x10FFFF)) return -1;
    src += more + 1;
    nchars++;
  }
  if (src < end) {
    // One held-back byte is left, so it can only be a complete character if it is ASCII.
    if (*src >= 0x80) return -1;
    note_eol(*src);
    nchars++;
  }
  coding->eol_seen |= eol_seen;
  return nchars;
}

// Judges by the first three line ends at most, and returns eol_seen_none when there are none.
// SRC_BYTES may be odd for a UTF-16 category, in which case the last byte is ignored. A category
// other than the little-endian ones is read with the high byte first.
int detect_eol(const unsigned char *source, intptr_t src_bytes, int category) {
  const unsigned char *src = source, *end = source + src_bytes;
  int eol_seen = eol_seen_none, total = 0;
  bool wide = (1 << category) & utf_16_categories;
  int msb = 0, lsb = 1;  // offsets of a unit's high and low bytes
  if (wide && (category == coding_category_utf_16_le || category == coding_category_utf_16_le_nosig))
    msb = 1, lsb = 0;
  int step = wide ? 2 : 1;
  while (total < 3 && end - src >= step) {
    // A unit whose high byte is not zero becomes -1, so a character such as U+0A0A is not mistaken
    // for a line feed.
    int c = wide ? (src[msb] ? -1 : src[lsb]) : *src;
    src += step;
    if (c != '\n' && c != '\r') continue;
    int kind = eol_seen_lf;
    if (c == '\r') {
      kind = eol_seen_cr;
      if (end - src >= step && (wide ? src[msb] == 0 && src[lsb] == '\n' : *src == '\n')) {
        kind = eol_seen_crlf;
        src += step;
      }
    }
    total++;
    if (eol_seen == eol_seen_none) {
      eol_seen = kind;
    } else if (eol_seen != kind) {
      // Stray CRs in CR LF text still make it CR LF text.
      if ((eol_seen | kind) == (eol_seen_cr | eol_seen_crlf)) {
        eol_seen = eol_seen_crlf;
      } else {
        // Any other mixture falls back to LF, which leaves the CR bytes in the text, and the
        // search ends because further line ends could not change that. LF followed later by CR LF
        // gives LF.
        eol_seen = eol_seen_lf;
        break;
      }
    }
  }
  return eol_seen;
}

// Swaps the id of CODING for its LF, CR LF or CR variant and returns the matching symbol. A type
// that is already decided, or an EOL_SEEN without any bit, changes nothing and returns the current
// type. LF is tested first, so a set holding both LF and CR LF selects the LF variant.
lisp_object adjust_coding_eol_type(coding_system *coding, int eol_seen) {
  lisp_object eol_type = coding_id_eol_type(coding->id);
  if (!VECTORP(eol_type)) return eol_type;
  int variant = eol_seen & eol_seen_lf ? 0 : eol_seen & eol_seen_crlf ? 1 : eol_seen & eol_seen_cr ? 2 : -1;
  if (variant < 0) return eol_type;
  coding->id = coding_system_id(AREF(eol_type, variant));
  return variant == 0 ? Qunix : variant == 1 ? Qdos : Qmac;
}

namespace {

// Category sets are ints with bit 1 << category, so this covers each category number below
// coding_category_max.
constexpr int all_category_bits = (1 << coding_category_max) - 1;
constexpr int detection_priorities = coding_category_raw_text;  // entries detection looks at

struct prescan_result {
  bool eight_bit_found, null_found;
};

// The byte scan of undecided detection: stops once the outcome is decided.
prescan_result undecided_prescan(coding_system *coding, detection_info *info, bool inhibit_null,
                                 bool inhibit_escape, bool eol_bookkeeping) {
  prescan_result r = {false, false};
  const unsigned char *src = coding->source_data, *end = src + coding->source_bytes;
  eol_bookkeeping = eol_bookkeeping && !disable_ascii_optimization && !inhibit_eol_conversion;
  int eol_seen = 0;
  while (src < end) {
    int c = *src++;
    if (c & 0x80) {
      r.eight_bit_found = true;
      if (r.null_found) break;
    } else if (c < 0x20) {
      // The ISO detector starts at ascii_prefix_bytes, which has not yet been moved past this
      // byte, so in ASCII text it sees the escape first. It sets info->checked, hence it runs at
      // most once per scan even when it rejects everything. In that case the scan goes on and the
      // escape counts as a plain byte.
      if ((c == ESC || c == SO || c == SI) && !inhibit_escape && !info->checked) {
        if (detect_coding_iso_2022(coding, info)) {
          // An escape sequence designated something: the ISO categories decide.
          if (!(info->rejected & (1 << coding_category_iso_7_else))) coding->ascii_prefix_bytes = coding->source_bytes;
          // Removing the other categories leaves the choice to those that use escape sequences.
          // With the prefix set to the full length the callers pick among the found categories and
          // do not run the detectors.
          info->rejected |= all_category_bits & ~iso_escape_categories;
          break;
        }
      } else if (c == 0 && !inhibit_null) {
        r.null_found = true;
        // With both a NUL and an 8-bit byte seen, nothing further can change the two flags, and
        // the prefix stopped growing at the first 8-bit byte.
        if (r.eight_bit_found) break;
      } else if (eol_bookkeeping) {
        if (c == '\r') {
          if (src < end && *src == '\n') {
            eol_seen |= eol_seen_crlf;
            src++;
            // The CR is counted here and the LF at the bottom of the loop, so the prefix grows by
            // 2 for the pair that was read.
            if (!r.eight_bit_found) coding->ascii_prefix_bytes++;
          } else {
            eol_seen |= eol_seen_cr;
          }
        } else if (c == '\n') {
          eol_seen |= eol_seen_lf;
        }
      }
    }
    if (!r.eight_bit_found) coding->ascii_prefix_bytes++;
  }
  coding->eol_seen |= eol_seen;
  return r;
}

// The category of the ASCII-only case: the first found one by priority, or -1.
// A category with no coding system (an image without the dump) is not found.
int first_found_category(const detection_info &info) {
  for (int i = 0; i < detection_priorities; i++) {
    int cat = coding_priorities[i];
    if ((info.found & (1 << cat)) && coding_categories[cat].id >= 0) return cat;
  }
  return -1;
}
// Meant for the case where no category was found but some were rejected. The result may be a
// category without a coding system, so callers look at its id or get nil for its name.
int first_unrejected_category(const detection_info &info) {
  for (int i = 0; i < detection_priorities; i++)
    if (!(info.rejected & (1 << coding_priorities[i]))) return coding_priorities[i];
  return -1;
}

// Narrows detection after the pre-scan: a NUL byte leaves only UTF-16, a
// valid UTF-8 text with prefer-utf-8 only UTF-8.
void narrow_after_prescan(coding_system *coding, detection_info *info, bool null_found, bool prefer_utf_8) {
  if (null_found) {
    info->checked |= all_category_bits & ~utf_16_categories;
    info->rejected |= all_category_bits & ~utf_16_categories;
  } else if (prefer_utf_8 && detect_coding_utf_8(coding, info)) {
    info->checked |= all_category_bits & ~utf_8_categories;
    info->rejected |= all_category_bits & ~utf_8_categories;
  }
}

// Runs the detectors by priority; the first category chosen, or -1.
// CHOOSE_CHECKED: a category already checked may be chosen when found;
// CHOOSE_RUN: one whose detector ran may be chosen when found.
int run_detectors(coding_system *coding, detection_info *info, bool choose_checked, bool choose_run) {
  for (int i = 0; i < detection_priorities; i++) {
    int cat = coding_priorities[i];
    coding_system *rec = &coding_categories[cat];
    // Detectors such as the Shift-JIS one read the id of CODING, so it has to be that of the
    // category under test. It is left at the last one tried, and the caller must restore it or set
    // CODING up again.
    coding->id = rec->id;
    if (rec->id < 0) {
      info->rejected |= 1 << cat;
      continue;
    }
    if (cat >= coding_category_raw_text) continue;
    // One detector may check a whole group, so a category can be settled before its turn. Taking
    // it here and not earlier keeps the priority order.
    if (info->checked & (1 << cat)) {
      if (choose_checked && (info->found & (1 << cat))) return cat;
      continue;
    }
    if (rec->detector(coding, info) && choose_run && (info->found & (1 << cat))) return cat;
  }
  return -1;
}

lisp_object category_coding_name(int cat) {
  intptr_t id = coding_categories[cat].id;
  return id < 0 ? Qnil : coding_id_name(id);
}

lisp_object bom_attr(intptr_t id) { return attr(coding_id_attrs(id), attr_bom); }

}  // namespace

// Replaces an undecided, UTF-8 or UTF-16 coding system that depends on detection by a concrete
// one, and leaves other coding systems as they are. When nothing can be concluded, for example for
// plain ASCII under an undecided system, the id is the one from before and a later call can try
// again.
void detect_coding(coding_system *coding) {
  // The mode on entry is put back at the end, so setting up the detected coding system does not
  // change the mode bits of the caller.
  unsigned saved_mode = coding->mode;
  coding->produced_bytes = coding->produced_chars = coding->consumed_bytes = coding->consumed_chars = 0;
  coding_set_source(coding);
  coding->eol_seen = 0;
  intptr_t id_before = coding->id;
  lisp_object eol_type = coding_id_eol_type(coding->id);
  lisp_object attrs = coding_id_attrs(coding->id);
  int category = int(XFIXNUM(attr(attrs, attr_category)));
  lisp_object found_cs = Qnil;

  if (attrs_type_p(attrs, Qundecided)) {
    // The setting of the coding system is added to the global one, so -1 cancels a global true (-1
    // + 1 = 0) and 1 inhibits whatever the global value is.
    bool inhibit_null = coding->spec.undecided.inhibit_null_byte + (inhibit_null_byte_detection ? 1 : 0) > 0;
    bool inhibit_escape = coding->spec.undecided.inhibit_iso_escape + (inhibit_iso_escape_detection ? 1 : 0) > 0;
    bool prefer_utf_8 = coding->spec.undecided.prefer_utf_8;
    detection_info info = {0, 0, 0};
    coding->ascii_prefix_bytes = 0;
    prescan_result scan = undecided_prescan(coding, &info, inhibit_null, inhibit_escape, true);
    // False only when the whole text is plain ASCII without NUL and no escape sequence was
    // claimed. Then found_cs stays nil and the system stays undecided.
    if (scan.null_found || scan.eight_bit_found || coding->ascii_prefix_bytes < coding->source_bytes || info.found) {
      int chosen;
      if (coding->ascii_prefix_bytes == coding->source_bytes) {
        // This path also serves text of low bytes containing a NUL. Nothing is found there, so
        // chosen is -1 and the NUL test further down selects no-conversion.
        chosen = first_found_category(info);
      } else {
        narrow_after_prescan(coding, &info, scan.null_found, prefer_utf_8);
        chosen = run_detectors(coding, &info, true, true);
      }
      if (chosen >= 0) {
        intptr_t id = coding_categories[chosen].id;
        found_cs = coding_id_name(id);
        lisp_object bom = bom_attr(id);
        // The pair in the BOM attribute holds the UTF-8 system with signature first and the one
        // without it second. For UTF-16 below, the first is little-endian and the second
        // big-endian.
        if (chosen == coding_category_utf_8_auto && CONSP(bom))
          found_cs = info.found & (1 << coding_category_utf_8_sig) ? XCAR(bom) : XCDR(bom);
        else if (chosen == coding_category_utf_16_auto && CONSP(bom))
          found_cs = info.found & (1 << coding_category_utf_16_le)   ? XCAR(bom)
                     : info.found & (1 << coding_category_utf_16_be) ? XCDR(bom)
                                                                     : Qnil;
      } else if (scan.null_found) {
        found_cs = Qno_conversion;
      } else if ((info.rejected & all_detectable_categories) == all_detectable_categories) {
        found_cs = Qraw_text;
      } else if (info.rejected) {
        int cat = first_unrejected_category(info);
        if (cat >= 0) found_cs = category_coding_name(cat);
      }
    }
  } else if (category == coding_category_utf_8_auto) {
    lisp_object bom = attr(attrs, attr_bom);
    detection_info info = {0, 0, 0};
    // The call also sets ascii_prefix_bytes, from which the UTF-8 detector starts. Text that is
    // ASCII throughout, or empty, has no signature and takes the second coding system of the pair.
    if (check_ascii(coding) == coding->source_bytes) {
      if (CONSP(bom)) found_cs = XCDR(bom);
    } else if (CONSP(bom) && detect_coding_utf_8(coding, &info)) {
      found_cs = info.found & (1 << coding_category_utf_8_sig) ? XCAR(bom) : XCDR(bom);
    }
  } else if (category == coding_category_utf_16_auto) {
    lisp_object bom = attr(attrs, attr_bom);
    detection_info info = {0, 0, 0};
    coding->ascii_prefix_bytes = 0;
    if (CONSP(bom) && detect_coding_utf_16(coding, &info))
      found_cs = info.found & (1 << coding_category_utf_16_le)   ? XCAR(bom)
                 : info.found & (1 << coding_category_utf_16_be) ? XCDR(bom)
                                                                 : Qnil;
  }

  if (NILP(found_cs)) {
    // The detectors ran with other ids; a record left undecided keeps its own.
    coding->id = id_before;
  } else {
    setup_coding_system(found_cs, coding);
    // A line-end convention fixed before detection outlives it: if the original type was Qdos, the
    // detected system is switched to its CR LF variant.
    if (!VECTORP(eol_type))
      adjust_coding_eol_type(coding, EQ(eol_type, Qunix)  ? eol_seen_lf
                                     : EQ(eol_type, Qdos) ? eol_seen_crlf
                                                          : eol_seen_cr);
  }
  coding->mode = saved_mode;
}

// Builds a list of coding-system ids and replaces each by a name at the end, once the line ends
// are known. INFO.found is adjusted along the way, because it decides which kinds of line end are
// looked for. SRC must not move during the call, as it is used again for the line ends.
lisp_object detect_coding_system(const unsigned char *src, intptr_t src_chars, intptr_t src_bytes, bool highest,
                                 bool multibytep, lisp_object coding_system) {
  if (NILP(coding_system)) coding_system = Qundecided;
  struct coding_system coding;
  setup_coding_system(coding_system, &coding);
  intptr_t cs_id = coding.id;
  lisp_object attrs = coding_id_attrs(cs_id);
  lisp_object eol_type = coding_id_eol_type(cs_id);
  coding.source_object = Qnil;
  coding.source_data = src;
  coding.source_chars = src_chars;
  coding.source_bytes = src_bytes;
  coding.source_multibyte = multibytep;
  coding.consumed_bytes = 0;
  // The whole text is at hand, so a sequence cut off by its end counts against the category.
  coding.mode |= last_block;
  coding.ascii_prefix_bytes = 0;
  coding.eol_seen = 0;
  coding.result = result_success;
  int category = int(XFIXNUM(attr(attrs, attr_category)));
  detection_info info = {0, 0, 0};
  bool null_found = false;
  lisp_object ids = Qnil;  // candidate coding-system ids, best first

  if (category == coding_category_undecided) {
    bool inhibit_null = coding.spec.undecided.inhibit_null_byte + (inhibit_null_byte_detection ? 1 : 0) > 0;
    bool inhibit_escape = coding.spec.undecided.inhibit_iso_escape + (inhibit_iso_escape_detection ? 1 : 0) > 0;
    prescan_result scan = undecided_prescan(&coding, &info, inhibit_null, inhibit_escape, false);
    null_found = scan.null_found;
    int chosen = -1;
    if (coding.ascii_prefix_bytes == src_bytes) {
      if (highest) chosen = first_found_category(info);
    } else {
      narrow_after_prescan(&coding, &info, null_found, coding.spec.undecided.prefer_utf_8);
      // When one answer is wanted the first match by priority ends the search. For the full list
      // both flags are false, and the detectors go on to fill in the bits of all categories.
      chosen = run_detectors(&coding, &info, highest, highest);
      if (chosen == coding_category_utf_16_auto)
        chosen = info.found & (1 << coding_category_utf_16_le) ? coding_category_utf_16_le : coding_category_utf_16_be;
    }
    // A NUL byte decides for no-conversion at this point even if a UTF-16 category matched above.
    // The raw-text bit put in found makes the line-end code below treat the source as bytes.
    if (null_found || (info.rejected & all_detectable_categories) == all_detectable_categories) {
      info.found = 1 << coding_category_raw_text;
      ids = list1(make_fixnum(coding_system_id(Qno_conversion)));
    } else if (!info.rejected && !info.found) {
      info.found = all_detectable_categories;
      intptr_t id = coding_categories[coding_category_undecided].id;
      if (id >= 0) ids = list1(make_fixnum(id));
    } else if (highest && info.found && chosen >= 0) {
      info.found = 1 << chosen;
      intptr_t id = coding_categories[chosen].id;
      if (id >= 0) ids = list1(make_fixnum(id));
    } else if (highest) {
      int cat = first_unrejected_category(info);
      if (cat >= 0 && coding_categories[cat].id >= 0) {
        info.found = 1 << cat;
        ids = list1(make_fixnum(coding_categories[cat].id));
      }
    } else {
      // Categories that were neither found nor rejected stay possible, but the list gets just the
      // best of them, at its end. If the second and third by priority are found and the first is
      // neither, ids goes from (first) to (third first) to (second third first).
      int neither = 0;
      for (int i = 0; i < detection_priorities; i++) {
        int cat = coding_priorities[i];
        if ((info.rejected | info.found) & (1 << cat)) continue;
        neither |= 1 << cat;
        if (NILP(ids) && coding_categories[cat].id >= 0) ids = list1(make_fixnum(coding_categories[cat].id));
      }
      // Going from the lowest priority to the highest while adding at the front leaves the found
      // categories in priority order.
      for (int i = detection_priorities - 1; i >= 0; i--) {
        int cat = coding_priorities[i];
        if ((info.found & (1 << cat)) && coding_categories[cat].id >= 0)
          ids = Fcons(make_fixnum(coding_categories[cat].id), ids);
      }
      info.found |= neither;
    }
  } else if (category == coding_category_utf_8_auto) {
    if (detect_coding_utf_8(&coding, &info)) {
      int cat = info.found & (1 << coding_category_utf_8_sig) ? coding_category_utf_8_sig : coding_category_utf_8_nosig;
      if (coding_categories[cat].id >= 0) ids = list1(make_fixnum(coding_categories[cat].id));
    }
  } else if (category == coding_category_utf_16_auto) {
    if (detect_coding_utf_16(&coding, &info)) {
      // A signature decides first. Without one the big-endian form is chosen if the distribution
      // of byte values ruled little-endian out, and little-endian otherwise.
      int cat = info.found & (1 << coding_category_utf_16_le)             ? coding_category_utf_16_le
                : info.found & (1 << coding_category_utf_16_be)           ? coding_category_utf_16_be
                : info.rejected & (1 << coding_category_utf_16_le_nosig) ? coding_category_utf_16_be_nosig
                                                                          : coding_category_utf_16_le_nosig;
      if (coding_categories[cat].id >= 0) ids = list1(make_fixnum(coding_categories[cat].id));
    }
  } else {
    // A concrete coding system was asked for, so the only thing left to detect is its line ends.
    info.found = 1 << category;
    ids = list1(make_fixnum(cs_id));
  }

  // The end-of-line kinds: one for byte text and one per UTF-16 byte order.
  int normal_eol = 0, be_eol = 0, le_eol = 0;
  // A fixed convention in the coding system given applies to every candidate, and the text is not
  // searched for line ends.
  if (!VECTORP(eol_type)) {
    normal_eol = be_eol = le_eol = EQ(eol_type, Qunix) ? eol_seen_lf : EQ(eol_type, Qdos) ? eol_seen_crlf : eol_seen_cr;
  } else {
    if (info.found & ~utf_16_categories)
      normal_eol = null_found ? eol_seen_lf : detect_eol(src, src_bytes, coding_category_raw_text);
    if (info.found & ((1 << coding_category_utf_16_be) | (1 << coding_category_utf_16_be_nosig)))
      be_eol = detect_eol(src, src_bytes, coding_category_utf_16_be);
    if (info.found & ((1 << coding_category_utf_16_le) | (1 << coding_category_utf_16_le_nosig)))
      le_eol = detect_eol(src, src_bytes, coding_category_utf_16_le);
  }
  for (lisp_object tail = ids; CONSP(tail); tail = XCDR(tail)) {
    intptr_t id = XFIXNUM(XCAR(tail));
    lisp_object own_eol = coding_id_eol_type(id);
    lisp_object name = coding_id_name(id);
    if (VECTORP(own_eol)) {
      int cat = int(XFIXNUM(attr(coding_id_attrs(id), attr_category)));
      int kind = cat == coding_category_utf_16_be || cat == coding_category_utf_16_be_nosig   ? be_eol
                 : cat == coding_category_utf_16_le || cat == coding_category_utf_16_le_nosig ? le_eol
                                                                                                : normal_eol;
      // The variants are taken in the same order as in adjust_coding_eol_type. When no line end
      // was found, kind is 0 and the name without a line-end variant is kept.
      if (kind & eol_seen_lf)
        name = AREF(own_eol, 0);
      else if (kind & eol_seen_crlf)
        name = AREF(own_eol, 1);
      else if (kind & eol_seen_cr)
        name = AREF(own_eol, 2);
    }
    XSETCAR(tail, name);
  }
  return highest ? CAR_SAFE(ids) : ids;
}

DEFUN("detect-coding-region", Fdetect_coding_region, Sdetect_coding_region, 2, 3, 0,
      "The coding systems that may have encoded the text from START to END,\n"
      "best first; with HIGHEST non-nil only the best.")
(lisp_object start, lisp_object end, lisp_object highest) {
  validate_region(&start, &end);
  intptr_t from = XFIXNUM(start), to = XFIXNUM(end);
  intptr_t from_byte = CHAR_TO_BYTE(from), to_byte = CHAR_TO_BYTE(to);
  // The detectors read one contiguous run of bytes, so a gap inside the region is moved to its
  // end. The address must be taken after this move.
  if (from < GPT && to >= GPT) move_gap_both(to, to_byte);
  return detect_coding_system(BYTE_POS_ADDR(from_byte), to - from, to_byte - from_byte, !NILP(highest),
                              BUF_MULTIBYTE(current_buffer), Qnil);
}

DEFUN("detect-coding-string", Fdetect_coding_string, Sdetect_coding_string, 1, 2, 0,
      "The coding systems that may have encoded STRING, best first; with\n"
      "HIGHEST non-nil only the best.")
(lisp_object string, lisp_object highest) {
  CHECK_STRING(string);
  return detect_coding_system(SDATA(string), SCHARS(string), SBYTES(string), !NILP(highest),
                              STRING_MULTIBYTE(string), Qnil);
}

// ---------------------------------------------------------------------------
// Queries over text.

lisp_object get_translation_table(lisp_object attrs, bool encodep, int *longest) {
  if (NILP(Venable_character_translation)) {
    if (longest) *longest = 0;
    return Qnil;
  }
  lisp_object table = attr(attrs, encodep ? attr_encode_table : attr_decode_table);
  lisp_object standard =
      encodep ? Vstandard_translation_table_for_encode : Vstandard_translation_table_for_decode;
  if (NILP(table)) {
    table = standard;
  } else {
    if (SYMBOLP(table)) {
      table = Fget(table, Qtranslation_table);
    } else if (CONSP(table)) {
      // Symbols in the list are replaced in place by their tables, and the standard table is
      // linked to its end. The copy keeps both changes out of the attributes of the coding system.
      table = Fcopy_sequence(table);
      for (lisp_object tail = table; CONSP(tail); tail = XCDR(tail))
        if (SYMBOLP(XCAR(tail))) XSETCAR(tail, Fget(XCAR(tail), Qtranslation_table));
    }
    if (CHAR_TABLE_P(standard)) {
      if (CONSP(table)) {
        lisp_object last = table;
        while (CONSP(XCDR(last))) last = XCDR(last);
        XSETCDR(last, list1(standard));
      } else {
        table = list2(table, standard);
      }
    }
  }
  if (longest) {
    intmax_t n = 1;
    auto consider = [&n](lisp_object t) {
      // The length is kept in the second extra slot, so a table with fewer than two slots has none
      // and must not be read there.
      if (!CHAR_TABLE_P(t) || CHAR_TABLE_EXTRA_SLOTS(XCHAR_TABLE(t)) <= 1) return;
      lisp_object v = XCHAR_TABLE(t)->extras[1];
      if (FIXNATP(v) && XFIXNUM(v) > n) n = XFIXNUM(v);
    };
    if (CONSP(table))
      for (lisp_object tail = table; CONSP(tail); tail = XCDR(tail)) consider(XCAR(tail));
    else
      consider(table);
    *longest = int(n > 4096 ? 4096 : n);
  }
  return table;
}

// The callers must have stored the result of get_translation_table in ATTRS first, as the
// translation is read from there and applied before any charset is tried. One charset able to
// represent the character is enough.
bool char_encodable_p(int c, lisp_object attrs) {
  lisp_object translation = attr(attrs, attr_translation_table);
  if (!NILP(translation)) c = translate_char(translation, c);
  for (lisp_object tail = attr(attrs, attr_charset_list); CONSP(tail); tail = XCDR(tail)) {
    charset *cs = CHARSET_FROM_ID(int(XFIXNUM(XCAR(tail))));
    if (c < 0x80 && cs->ascii_compatible_p) return true;
    if (cs->unified_p || cs->method == charset_method_subset || cs->method == charset_method_superset) {
      if (encode_char(cs, c) != cs->invalid_code) return true;
      continue;
    }
    // The fast map is only a filter: a miss rules the charset out cheaply, and a hit still needs
    // the test that fits the charset's method. The charsets handled above go to encode_char
    // without consulting it.
    if (!CHARSET_FAST_MAP_REF(c, cs->fast_map)) continue;
    if (cs->method == charset_method_offset) {
      if (c >= cs->min_char && c <= cs->max_char) return true;
    } else if (cs->method == charset_method_map && cs->compact_codes_p &&
               CHAR_TABLE_P(CHARSET_ATTR(cs, charset_encoder))) {
      if (!NILP(CHAR_TABLE_REF(CHARSET_ATTR(cs, charset_encoder), c))) return true;
    } else if (encode_char(cs, c) != cs->invalid_code) {
      return true;
    }
  }
  return false;
}

namespace {

// The text of a region query: a string, or the current buffer's bytes from
// FROM_BYTE, kept free of the gap.  Its address is taken again after a
// charset map was loaded, since loading may move text.
struct query_text {
  lisp_object string;  // nil for the buffer
  intptr_t from, from_byte, nbytes;
  const unsigned char *base() const { return STRINGP(string) ? SDATA(string) : BYTE_POS_ADDR(from_byte); }
};

// Sets *TEXT for START END; false when the text needs no check (unibyte or ASCII only).
bool region_query_text(lisp_object start, lisp_object end, query_text *text) {
  if (STRINGP(start)) {
    *text = {start, 0, 0, SBYTES(start)};
    // In a multibyte string the two sizes are equal exactly when each character takes one byte,
    // that is, when the text is ASCII. END is ignored for a string.
    return STRING_MULTIBYTE(start) && SCHARS(start) != SBYTES(start);
  }
  intptr_t from = fix_position(start), to = fix_position(end);
  if (!(BEG <= from && from <= to && to <= Z)) args_out_of_range(start, end);
  if (!BUF_MULTIBYTE(current_buffer)) return false;
  intptr_t from_byte = CHAR_TO_BYTE(from), to_byte = CHAR_TO_BYTE(to);
  if (to - from == to_byte - from_byte) return false;
  // A gap at either edge does not split the region. One inside is moved to the nearer edge, so
  // that less text has to be copied.
  if (from < GPT && GPT < to) {
    if (GPT - from < to - GPT)
      move_gap_both(from, from_byte);
    else
      move_gap_both(to, to_byte);
  }
  *text = {Qnil, from, from_byte, to_byte - from_byte};
  return true;
}

// Calls VISIT (character, position) for each non-ASCII character of TEXT,
// skipping the ASCII head and tail by bytes.
template <typename Visit>
void walk_non_ascii(const query_text &text, Visit visit) {
  // This pointer serves only the two scans below, before the first visit. Trimming the tail stops
  // after a complete character, because all bytes of a multibyte character are 0x80 or above.
  const unsigned char *p = text.base();
  intptr_t head = 0, tail = text.nbytes;
  while (head < tail && p[head] < 0x80) head++;
  while (tail > head && p[tail - 1] < 0x80) tail--;
  // Each skipped head byte is one character, so byte and character offsets agree up to here. They
  // part in the loop, where i moves by the length and pos by one.
  intptr_t pos = text.from + head;
  for (intptr_t i = head; i < tail;) {
    int len;
    int c = string_char_and_length(text.base() + i, &len);
    if (c >= 0x80) {
      charset_map_loaded = false;
      visit(c, pos);
    }
    i += len;
    pos++;
  }
}

}  // namespace

// Starts with all base coding systems as candidates and drops those that fail at some character of
// the text. The list is built reversed from Vcoding_system_list and reversed again when the names
// are collected, so the result keeps the order of that list.
DEFUN("find-coding-systems-region-internal", Ffind_coding_systems_region_internal,
      Sfind_coding_systems_region_internal, 2, 3, 0,
      "The base coding systems that can encode the text from START to END (or\n"
      "the string START), excluding those in EXCLUDE, then `raw-text' and\n"
      "`no-conversion'; t when the text needs no encoding.")
(lisp_object start, lisp_object end, lisp_object exclude) {
  query_text text;
  if (!region_query_text(start, end, &text)) return Qt;
  lisp_object candidates = Qnil;
  for (lisp_object tail = Vcoding_system_list; CONSP(tail); tail = XCDR(tail)) {
    lisp_object name = XCAR(tail);
    if (!NILP(Fmemq(name, exclude))) continue;
    lisp_object spec = coding_system_spec(name);
    if (NILP(spec)) continue;
    lisp_object attrs = AREF(spec, 0);
    // Aliases and line-end variants share the attributes of their base system, whose name differs
    // from theirs. This test lets each set of attributes in under its base name.
    if (!EQ(attr(attrs, attr_name), name)) continue;
    ASET(attrs, attr_translation_table, get_translation_table(attrs, true, nullptr));
    candidates = Fcons(attrs, candidates);
  }
  // Remembers the characters already tested. A repeated character cannot remove further
  // candidates, so the cost depends on the number of distinct characters.
  lisp_object seen = Fmake_char_table(Qnil, Qnil);
  walk_non_ascii(text, [&](int c, intptr_t) {
    if (!NILP(CHAR_TABLE_REF(seen, c))) return;
    CHAR_TABLE_SET(seen, c, Qt);
    // The prev cell is the last one kept. A failing cell is unlinked through it, or by moving the
    // head of the list when none was kept yet. The unlinked cell keeps its own tail, so the loop
    // can step on from it.
    lisp_object prev = Qnil;
    for (lisp_object tail = candidates; CONSP(tail); tail = XCDR(tail)) {
      if (char_encodable_p(c, XCAR(tail))) {
        prev = tail;
      } else if (NILP(prev)) {
        candidates = XCDR(tail);
      } else {
        XSETCDR(prev, XCDR(tail));
      }
    }
  });
  lisp_object names = list2(Qraw_text, Qno_conversion);
  for (lisp_object tail = candidates; CONSP(tail); tail = XCDR(tail))
    names = Fcons(attr(XCAR(tail), attr_name), names);
  return names;
}

DEFUN("check-coding-systems-region", Fcheck_coding_systems_region, Scheck_coding_systems_region, 3, 3, 0,
      "For each coding system of CODING-SYSTEM-LIST that cannot encode the text\n"
      "from START to END (or the string START), an element (CODING-SYSTEM POS...)\n"
      "of the positions it fails at; nil when all of them can.")
(lisp_object start, lisp_object end, lisp_object coding_system_list) {
  query_text text;
  // Text that needs no encoding ends the call before the coding-system names are looked at, so an
  // unknown name signals an error only for text with non-ASCII characters.
  if (!region_query_text(start, end, &text)) return Qnil;
  lisp_object entries = Qnil;  // (CODING-SYSTEM ATTRS . POSITIONS) in reverse order
  for (lisp_object tail = coding_system_list; CONSP(tail); tail = XCDR(tail)) {
    lisp_object spec = coding_system_spec(XCAR(tail));
    if (NILP(spec)) xsignal1(Qcoding_system_error, XCAR(tail));
    lisp_object attrs = AREF(spec, 0);
    ASET(attrs, attr_translation_table, get_translation_table(attrs, true, nullptr));
    entries = Fcons(Fcons(XCAR(tail), Fcons(attrs, Qnil)), entries);
  }
  // Unlike the search for usable systems, this one visits repeated characters again, as each
  // occurrence has a position to report. Positions count from 0 in a string and are buffer
  // positions otherwise. They are pushed in reverse and put in order at the end.
  walk_non_ascii(text, [&](int c, intptr_t pos) {
    for (lisp_object tail = entries; CONSP(tail); tail = XCDR(tail)) {
      lisp_object entry = XCDR(XCAR(tail));
      if (!char_encodable_p(c, XCAR(entry))) XSETCDR(entry, Fcons(make_fixnum(pos), XCDR(entry)));
    }
  });
  lisp_object result = Qnil;
  for (lisp_object tail = entries; CONSP(tail); tail = XCDR(tail)) {
    lisp_object positions = XCDR(XCDR(XCAR(tail)));
    if (!NILP(positions)) result = Fcons(Fcons(XCAR(XCAR(tail)), Fnreverse(positions)), result);
  }
  return result;
}

DEFUN("unencodable-char-position", Funencodable_char_position, Sunencodable_char_position, 3, 5, 0,
      "The position of the first character from START to END that CODING-SYSTEM\n"
      "cannot encode, or nil; with COUNT, a list of at most COUNT positions (0:\n"
      "all).  STRING, when given, is searched instead of the buffer.")
(lisp_object start, lisp_object end, lisp_object coding_system, lisp_object count, lisp_object string) {
  struct coding_system coding;
  setup_coding_system(Fcheck_coding_system(coding_system), &coding);
  lisp_object attrs = coding_id_attrs(coding.id);
  if (attrs_type_p(attrs, Qraw_text)) return Qnil;
  bool ascii_compatible = !NILP(attr(attrs, attr_ascii_compatible));
  lisp_object charset_list = attr(attrs, attr_charset_list);
  lisp_object translation = get_translation_table(attrs, true, nullptr);
  intptr_t from, to, from_byte, to_byte;
  if (NILP(string)) {
    validate_region(&start, &end);
    from = XFIXNUM(start), to = XFIXNUM(end);
    if (!BUF_MULTIBYTE(current_buffer)) return Qnil;
    from_byte = CHAR_TO_BYTE(from), to_byte = CHAR_TO_BYTE(to);
  } else {
    CHECK_STRING(string);
    ptrdiff_t ifrom, ito;
    validate_subarray(string, start, end, SCHARS(string), &ifrom, &ito);
    if (!STRING_MULTIBYTE(string)) return Qnil;
    from = ifrom, to = ito;
    from_byte = string_char_to_byte(string, from), to_byte = string_char_to_byte(string, to);
  }
  // Equal numbers of characters and bytes mean ASCII text, which an ASCII-compatible system can
  // encode. Other systems must still be asked about each ASCII character.
  if (ascii_compatible && to - from == to_byte - from_byte) return Qnil;
  // Without COUNT the search stops at the first failure. A COUNT of 0 makes the first decrement
  // give -1, so the test for 0 does not succeed and all positions are collected.
  intmax_t n = 1;
  if (!NILP(count)) {
    CHECK_FIXNAT(count);
    n = XFIXNUM(count);
  }
  lisp_object positions = Qnil;
  intptr_t pos = from, pos_byte = from_byte;
  while (pos < to) {
    // The address is taken afresh each time: a charset map load may move text.
    const unsigned char *p = NILP(string) ? BYTE_POS_ADDR(pos_byte) : SDATA(string) + pos_byte;
    int len;
    int c = string_char_and_length(p, &len);
    if (!(c < 0x80 && ascii_compatible)) {
      int tc = NILP(translation) ? c : translate_char(translation, c);
      if (!char_charset(tc, charset_list, nullptr)) {
        positions = Fcons(make_fixnum(pos), positions);
        if (--n == 0) break;
      }
    }
    pos++;
    pos_byte += len;
  }
  return NILP(count) ? CAR_SAFE(positions) : Fnreverse(positions);
}

namespace {

// Without case folding; the match data stay as they are.
bool pattern_matches(lisp_object regexp, lisp_object string) {
  return fast_string_match_internal(regexp, string, Qnil) >= 0;
}

}  // namespace

// The first alist entry that matches decides. If its value yields no coding system the result is
// nil, and later entries are not tried.
DEFUN("find-operation-coding-system", Ffind_operation_coding_system, Sfind_operation_coding_system, 1, MANY, 0,
      "The coding systems (DECODING . ENCODING) the alists choose for OPERATION\n"
      "called with ARGUMENTS, or nil.")
(ptrdiff_t nargs, lisp_object *args) {
  if (nargs < 2) error("Too few arguments");
  lisp_object operation = args[0];
  lisp_object idx = SYMBOLP(operation) ? Fget(operation, Qtarget_idx) : Qnil;
  if (!FIXNATP(idx)) error("Invalid first argument");
  // The index counts the arguments after the operation, so the target is args[i + 1]. An operation
  // with index 0 takes its target from args[1] and needs at least two arguments here.
  intmax_t i = XFIXNUM(idx);
  if (nargs < i + 2) error("Too few arguments for operation `%s'", SSDATA(SYMBOL_NAME(operation)));
  lisp_object target = args[i + 1];
  bool file_op = EQ(operation, Qinsert_file_contents) || EQ(operation, Qwrite_region);
  bool network_op = EQ(operation, Qopen_network_stream);
  if (!(STRINGP(target) ||
        (EQ(operation, Qinsert_file_contents) && CONSP(target) && STRINGP(XCAR(target)) && BUFFERP(XCDR(target))) ||
        (network_op && (FIXNUMP(target) || EQ(target, Qt)))))
    error("Invalid argument %ld of operation `%s'", long(i + 1), SSDATA(SYMBOL_NAME(operation)));
  if (CONSP(target)) target = XCAR(target);
  lisp_object alist = file_op      ? Vfile_coding_system_alist
                      : network_op ? Vnetwork_coding_system_alist
                                   : Vprocess_coding_system_alist;
  for (lisp_object tail = alist; CONSP(tail); tail = XCDR(tail)) {
    lisp_object elt = XCAR(tail);
    if (!CONSP(elt)) continue;
    lisp_object pattern = XCAR(elt);
    // A string target is matched as a regexp and a number by identity. A target of t passes the
    // check above but matches no entry, so the result is nil.
    bool match = STRINGP(target) ? STRINGP(pattern) && pattern_matches(pattern, target)
                                 : FIXNUMP(target) && EQ(pattern, target);
    if (!match) continue;
    lisp_object val = XCDR(elt);
    if (CONSP(val)) return val;
    if (!SYMBOLP(val)) return Qnil;
    // A symbol that names a coding system is used for both directions, even if it is also a
    // function. A function is called with the list of all arguments and may return either a pair
    // or one coding system.
    if (!NILP(Fcoding_system_p(val))) return Fcons(val, val);
    if (!NILP(Ffboundp(val))) {
      lisp_object call[] = {val, Flist(nargs, args)};
      lisp_object r = Ffuncall(2, call);
      if (CONSP(r)) return r;
      if (SYMBOLP(r) && !NILP(Fcoding_system_p(r))) return Fcons(r, r);
    }
    return Qnil;
  }
  return Qnil;
}

namespace {

// The attributes of the coding system named by VAR (a shift-jis or big5 name).
lisp_object char_coding_attrs(lisp_object name) { return coding_id_attrs(check_coding_system_get_id(name)); }

charset *nth_charset(lisp_object ids, int n) { return CHARSET_FROM_ID(int(XFIXNUM(Fnth(make_fixnum(n), ids)))); }

// CODE is the value already converted to the charset's own numbering. ORIGINAL is what the user
// passed, and it is the one the error message shows.
lisp_object decode_in_charset(charset *cs, uint32_t code, intmax_t original) {
  int c = DECODE_CHAR(cs, code);
  if (c < 0) error("Invalid code: %ld", long(original));
  return make_fixnum(c);
}

}  // namespace

// The charset list of the coding system is used by position: first the one-byte ASCII-range
// charset, then kana, then the two-byte charset. The two-byte code is turned into the 7-bit row
// and cell form that the third one expects.
DEFUN("decode-sjis-char", Fdecode_sjis_char, Sdecode_sjis_char, 1, 1, 0,
      "The character of the Shift-JIS code CODE.")
(lisp_object code) {
  CHECK_FIXNAT(code);
  intmax_t ch = XFIXNUM(code);
  lisp_object attrs = char_coding_attrs(Vsjis_coding_system);
  if (ch < 0x80 && !NILP(attr(attrs, attr_ascii_compatible))) return code;
  lisp_object ids = attr(attrs, attr_charset_list);
  if (ch <= 0x7F) return decode_in_charset(nth_charset(ids, 0), uint32_t(ch), ch);
  // One-byte kana are 0xA1-0xDF, as the decoder reads them.
  if (ch >= 0xA1 && ch <= 0xDF) return decode_in_charset(nth_charset(ids, 1), uint32_t(ch - 0x80), ch);
  // A code above 0xFFFF leaves s1 greater than 0xEF, so the range test below rejects it too.
  intmax_t s1 = ch >> 8, s2 = ch & 0xFF;
  if (!((s1 >= 0x81 && s1 <= 0x9F) || (s1 >= 0xE0 && s1 <= 0xEF)) || s2 < 0x40 || s2 == 0x7F || s2 > 0xFC)
    error("Invalid code: %ld", long(ch));
  intmax_t j1, j2;
  // A lead byte covers two rows, and the trailing byte tells which. 0x889F has s2 = 0x9F, so j1 =
  // 0x110 - 0xE0 = 0x30 and j2 = 0x21, giving 0x3021. 0x8341 takes the other branch and gives j1 =
  // 0x106 - 0xE1 = 0x25 and j2 = 0x22. The larger offsets from 0xE0 on close the hole that 0xA0 to
  // 0xDF leaves among the lead bytes.
  if (s2 >= 0x9F) {
    j1 = 2 * s1 - (s1 >= 0xE0 ? 0x160 : 0xE0);
    j2 = s2 - 0x7E;
  } else {
    j1 = 2 * s1 - (s1 >= 0xE0 ? 0x161 : 0xE1);
    // The byte 0x7F is not used for trailing bytes, so those after it are shifted by one more:
    // 0x7E gives 0x5F and 0x80 gives 0x60.
    j2 = s2 - (s2 >= 0x7F ? 0x20 : 0x1F);
  }
  return decode_in_charset(nth_charset(ids, 2), uint32_t((j1 << 8) | j2), ch);
}

DEFUN("encode-sjis-char", Fencode_sjis_char, Sencode_sjis_char, 1, 1, 0,
      "The Shift-JIS code of the character CH.")
(lisp_object ch) {
  CHECK_CHARACTER(ch);
  int c = int(XFIXNUM(ch));
  lisp_object attrs = char_coding_attrs(Vsjis_coding_system);
  if (c < 0x80 && !NILP(attr(attrs, attr_ascii_compatible))) return ch;
  lisp_object ids = attr(attrs, attr_charset_list);
  uint32_t code;
  charset *cs = char_charset(c, ids, &code);
  if (!cs || code == cs->invalid_code) error("Can't encode by shift_jis encoding: %c", c);
  // A one-byte code is the roman code itself, or a kana code with its high bit.
  if (cs == nth_charset(ids, 0)) return make_fixnum(code);
  if (cs == nth_charset(ids, 1)) return make_fixnum(code | 0x80);
  uint32_t j1 = code >> 8, j2 = code & 0xFF, s1, s2;
  // Reverses the arithmetic of decode-sjis-char, with odd rows in the lower half of the trailing
  // bytes. 0x3021 is even and gives 0x18 + 0x70 = 0x88 and 0x21 + 0x7E = 0x9F. Rows from 0x5F on
  // get lead bytes from 0xE0, past the range of the one-byte kana.
  if (j1 & 1) {
    s1 = j1 / 2 + (j1 < 0x5F ? 0x71 : 0xB1);
    s2 = j2 + (j2 >= 0x60 ? 0x20 : 0x1F);
  } else {
    s1 = j1 / 2 + (j1 < 0x5F ? 0x70 : 0xB0);
    s2 = j2 + 0x7E;
  }
  return make_fixnum((s1 << 8) | s2);
}

DEFUN("decode-big5-char", Fdecode_big5_char, Sdecode_big5_char, 1, 1, 0,
      "The character of the Big5 code CODE.")
(lisp_object code) {
  CHECK_FIXNAT(code);
  intmax_t ch = XFIXNUM(code);
  lisp_object attrs = char_coding_attrs(Vbig5_coding_system);
  if (ch < 0x80 && !NILP(attr(attrs, attr_ascii_compatible))) return code;
  lisp_object ids = attr(attrs, attr_charset_list);
  if (ch <= 0x7F) return decode_in_charset(nth_charset(ids, 0), uint32_t(ch), ch);
  intmax_t b1 = ch >> 8, b2 = ch & 0xFF;
  // Trailing bytes come in two ranges, 0x40 to 0x7E and 0xA1 to 0xFE, so 0xA440 passes and 0xA480
  // does not. The lead-byte test also refuses codes above 0xFFFF.
  if (b1 < 0xA1 || b1 > 0xFE || !((b2 >= 0x40 && b2 <= 0x7E) || (b2 >= 0xA1 && b2 <= 0xFE)))
    error("Invalid code: %ld", long(ch));
  // The second charset uses Big5 codes directly, so unlike Shift-JIS no conversion is needed here
  // or in encode-big5-char.
  return decode_in_charset(nth_charset(ids, 1), uint32_t(ch), ch);
}

DEFUN("encode-big5-char", Fencode_big5_char, Sencode_big5_char, 1, 1, 0,
      "The Big5 code of the character CH.")
(lisp_object ch) {
  CHECK_CHARACTER(ch);
  int c = int(XFIXNUM(ch));
  lisp_object attrs = char_coding_attrs(Vbig5_coding_system);
  if (c < 0x80 && !NILP(attr(attrs, attr_ascii_compatible))) return ch;
  uint32_t code;
  charset *cs = char_charset(c, attr(attrs, attr_charset_list), &code);
  if (!cs || code == cs->invalid_code) error("Can't encode by Big5 encoding: %c", c);
  return make_fixnum(code);
}

// Returns the multibyte form of C from a static cache of two entries. The bytes are not
// terminated, so *LEN is needed. The result outlives the next call, whatever its character, but
// the one after that may overwrite it.
const unsigned char *get_char_bytes(int c, int *len) {
  struct entry {
    int c = -1;
    int len = 0;
    unsigned char bytes[MAX_MULTIBYTE_LENGTH];
  };
  static entry cache[2];
  static int last;
  // The entry used last is tried first, and a hit makes its entry the last used. A miss therefore
  // replaces the older entry and leaves the bytes returned by the previous call intact.
  for (int i : {last, 1 - last})
    if (cache[i].c == c) {
      last = i;
      *len = cache[i].len;
      return cache[i].bytes;
    }
  last = 1 - last;
  cache[last].c = c;
  cache[last].len = char_string(unsigned(c), cache[last].bytes);
  *len = cache[last].len;
  return cache[last].bytes;
}
