// Automatic composition: the rules of `composition-function-table' and
// their matching, composing a run through `auto-composition-function', the
// composition iterator's three hooks that the display and the column code
// drive (static compositions included), finding the composition around a
// position, and keeping point out of composed clusters.

#include <algorithm>
#include <cstring>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "composite.h"
#include "data.h"
#include "eval.h"
#include "fns.h"
#include "font.h"
#include "frame.h"
#include "iterator.h"
#include "search.h"
#include "term.h"
#include "window.h"

// A forward search for a composition start looks this far at most, and
// leaves this margin before its bound for compositions reaching back over it.
constexpr ptrdiff_t stop_search_reach = 500, stop_search_margin = 3;

// --- Walking text ------------------------------------------------------------------------------

// The byte position of CHARPOS in STRING (nil: the current buffer).
static ptrdiff_t text_bytepos(ptrdiff_t charpos, lisp_object string) {
  return STRINGP(string) ? string_char_to_byte(string, charpos) : CHAR_TO_BYTE(charpos);
}

// BYTEPOS counts from 0 in a string. In a unibyte string the byte is the character, so it is read
// without decoding.
static int text_char(ptrdiff_t bytepos, lisp_object string) {
  if (!STRINGP(string)) return FETCH_CHAR(bytepos);
  return STRING_MULTIBYTE(string) ? STRING_CHAR(SDATA(string) + bytepos) : SREF(string, bytepos);
}

// The buffer case hands over to the macro for the current buffer, while a string character's
// length is read off its head byte. BYTEPOS must therefore be the start of a character.
static ptrdiff_t next_bytepos(ptrdiff_t bytepos, lisp_object string) {
  if (!STRINGP(string)) return BUF_INC_POS(current_buffer, bytepos);
  return STRING_MULTIBYTE(string) ? bytepos + BYTES_BY_CHAR_HEAD(SREF(string, bytepos)) : bytepos + 1;
}

// The caller makes sure that a character precedes BYTEPOS; for a unibyte string nothing here stops
// the result from becoming -1.
static ptrdiff_t prev_bytepos(ptrdiff_t bytepos, lisp_object string) {
  if (!STRINGP(string)) return BUF_DEC_POS(current_buffer, bytepos);
  if (!STRING_MULTIBYTE(string)) return bytepos - 1;
  // Trailing bytes are stepped over until a head byte is met. For a three-byte character at bytes
  // 4 to 6, a call with 7 visits 6 and 5 and stops at 4.
  do bytepos--;
  while (bytepos > 0 && !CHAR_HEAD_P(SREF(string, bytepos)));
  return bytepos;
}

// First position of the text and the position after its last character: 0 and the length for a
// string, the accessible region for the buffer.
static ptrdiff_t text_begin(lisp_object string) { return STRINGP(string) ? 0 : BEGV; }
static ptrdiff_t text_end(lisp_object string) { return STRINGP(string) ? SCHARS(string) : ZV; }

// --- Rules -------------------------------------------------------------------------------------

// The LOOKBACK of a [PATTERN LOOKBACK FUNCTION] rule; -1 for anything else.
static intmax_t rule_lookback(lisp_object rule) {
  // The range check on the slot makes -1 unambiguous, so callers test for a negative result to
  // skip malformed entries that Lisp code put in the table.
  return VECTORP(rule) && ASIZE(rule) == 3 && FIXNATP(AREF(rule, 1)) ? XFIXNUM(AREF(rule, 1)) : -1;
}

// The rules of C, read with the ASCII shortcut. Lisp can set the variable to something other than
// a char-table, and that counts as having no rules. The result need not be a list, so callers loop
// while CONSP holds.
static lisp_object char_rules(int c) {
  return CHAR_TABLE_P(Vcomposition_function_table) ? CHAR_TABLE_REF(Vcomposition_function_table, c) : Qnil;
}

// Whether C may be part of an automatically composed run. The backward walk and
// find_automatic_composition both end a run at the first character that fails this test.
bool char_composable_p(int c) {
  if (c <= 31) return false;
  // The zero-width non-joiner and joiner and the tag characters are accepted before the category
  // is looked up, so they pass whatever category the table gives them.
  if (c == 0x200C || c == 0x200D || (c >= 0xE0020 && c <= 0xE007F)) return true;
  if (!CHAR_TABLE_P(Vunicode_category_table)) return false;
  return RANGED_FIXNUMP(1, CHAR_TABLE_REF(Vunicode_category_table, c), 23);  // letters to space separators
}

// Whether automatic composition applies to STRING, or to the current buffer when STRING is not a
// string. Unibyte text is excluded whatever the mode says.
bool auto_composition_enabled_p(lisp_object string) {
  bool multibyte =
      STRINGP(string) ? STRING_MULTIBYTE(string) : !NILP(BVAR(current_buffer, enable_multibyte_characters));
  if (!multibyte || NILP(Vauto_composition_mode)) return false;
  if (STRINGP(Vauto_composition_mode)) {
    // A null name matches nothing, so a string mode then leaves composition on.
    const char *name = tty_type_name(Qnil);
    lisp_object mode = Vauto_composition_mode;
    // Lengths are compared before contents, so the whole name must match: a mode of "xterm" does
    // not turn composition off on a terminal of type "xterm-direct".
    if (name && std::strlen(name) == size_t(SBYTES(mode)) && std::memcmp(name, SDATA(mode), size_t(SBYTES(mode))) == 0)
      return false;
  }
  return true;
}

// Where an anchored match of PATTERN at CHARPOS (BYTEPOS) of STRING, bounded
// by LIMIT, ends; CHARPOS itself when it does not match.
static ptrdiff_t match_end(lisp_object pattern, ptrdiff_t charpos, ptrdiff_t bytepos, ptrdiff_t limit,
                           lisp_object string) {
  // LIMIT may lie past the text, so it is cut to the text's end first; with no room left, the
  // answer is "no match".
  limit = std::min(limit, text_end(string));
  if (limit <= charpos) return charpos;
  if (bytepos < 0) bytepos = text_bytepos(charpos, string);
  intptr_t len = fast_looking_at(pattern, charpos, bytepos, limit, -1, string);
  // An empty match is treated like a failed one, so a reported match covers at least one
  // character.
  if (len <= 0) return charpos;
  // The matcher's length is in bytes, so the end is found as a byte position and then converted
  // back to characters.
  return STRINGP(string) ? string_byte_to_char(string, bytepos + len) : BYTE_TO_CHAR(bytepos + len);
}

// --- Composing a run ---------------------------------------------------------------------------

// Whether GSTRING, as a composing function gave it, can stand for the text
// from CHARPOS of STRING: it has the layout, its header holds the text's
// characters, and every glyph's fields are numbers that stay inside the
// header, so that nothing reading it later goes astray.
static bool gstring_for_text_p(lisp_object gstring, ptrdiff_t charpos, lisp_object string) {
  // The layout is checked first because the header and glyph accessors below rely on it.
  if (!composition_gstring_p(gstring)) return false;
  ptrdiff_t nchars = LGSTRING_CHAR_LEN(gstring);
  // The range is tested before any text is read. Subtracting from the text's end lets the header
  // length be compared with what is left of the text after CHARPOS.
  if (charpos < text_begin(string) || nchars > text_end(string) - charpos) return false;
  ptrdiff_t byte = text_bytepos(charpos, string);
  // A composing function may have edited the text or returned a glyph string for other characters,
  // so the header is compared with the text character by character.
  for (ptrdiff_t i = 0; i < nchars; i++, byte = next_bytepos(byte, string))
    if (XFIXNUM(LGSTRING_CHAR(gstring, i)) != text_char(byte, string)) return false;
  for (ptrdiff_t i = 0; i < LGSTRING_GLYPH_LEN(gstring); i++) {
    lisp_object glyph = LGSTRING_GLYPH(gstring, i);
    // A nil glyph ends the used part of the glyph vector; what follows it is not examined.
    if (NILP(glyph)) break;
    // FROM and TO index the header, so with 3 characters both must lie in 0..2. TO may still be
    // smaller than FROM, which automatic_update and composition_adjust_point allow for.
    for (int slot : {LGLYPH_IX_FROM, LGLYPH_IX_TO})
      if (!RANGED_FIXNUMP(0, AREF(glyph, slot), nchars - 1)) return false;
    for (int slot = LGLYPH_IX_CODE; slot <= LGLYPH_IX_DESCENT; slot++)
      if (!FIXNUMP(AREF(glyph, slot))) return false;
    lisp_object adj = AREF(glyph, LGLYPH_IX_ADJUSTMENT);
    // An adjustment that is not a vector passes; a vector must hold exactly three fixnums.
    if (VECTORP(adj) && !(ASIZE(adj) == 3 && FIXNUMP(AREF(adj, 0)) && FIXNUMP(AREF(adj, 1)) && FIXNUMP(AREF(adj, 2))))
      return false;
  }
  return true;
}

// Composes the run at CHARPOS by RULE, giving a glyph string or nil. Call it through
// autocmp_chars, which undoes the unwind entry pushed here and restores the match data. The result
// comes from Lisp in part, so callers check it with gstring_for_text_p before use.
static lisp_object compose_run(lisp_object rule, ptrdiff_t charpos, ptrdiff_t bytepos, ptrdiff_t limit, window *w,
                               face *fc, lisp_object string, lisp_object direction, int ch) {
  lisp_object pattern = AREF(rule, 0);
  // This end stands for a rule with a nil pattern, which composes one character; a regexp replaces
  // it with the end of its match.
  ptrdiff_t to = charpos + 1;
  if (!NILP(pattern)) {
    if (!STRINGP(pattern)) return Qnil;
    to = match_end(pattern, charpos, bytepos, limit, string);
    if (to <= charpos) return Qnil;
  }
  lisp_object font_object = w->frame;  // a text terminal shapes by its frame
  if (FRAME_WINDOW_P(XFRAME(w->frame))) {
    ptrdiff_t matched = to;
    // font_range gets TO by address and may shorten the run to what one font can show.
    font_object = font_range(charpos, bytepos, &to, w, fc, string, ch);
    if (!FONT_OBJECT_P(font_object) || to <= charpos) return Qnil;
    // A shortened run must still satisfy the pattern. If the pattern matched 10 to 15 but the font
    // reaches only 13, a pattern that needs four characters fails here and the text stays
    // uncomposed.
    if (to < matched && !NILP(pattern) && match_end(pattern, charpos, bytepos, to, string) <= charpos) return Qnil;
  }
  lisp_object gstring = Fcomposition_get_gstring(make_fixnum(charpos), make_fixnum(to), font_object, string);
  // A glyph string with an id is already in the cache, so Lisp is not called again. This comes
  // before the test of `auto-composition-function', so cached runs compose even while that
  // variable is nil.
  if (!NILP(LGSTRING_ID(gstring))) return gstring;  // shaped before
  if (NILP(Vauto_composition_function)) return Qnil;
  if (!STRINGP(string)) record_unwind_protect_excursion();  // the function may move point
  lisp_object args[] = {Vauto_composition_function, AREF(rule, 2), make_fixnum(charpos), make_fixnum(to),
                        font_object, string, direction};
  // Seven counts the function itself and its six arguments.
  return safe_funcall(7, args);
}

// Composes by RULE with the match data, and point for buffer text, restored afterwards. A negative
// BYTEPOS is computed from CHARPOS. Without a window there is no frame or font to shape for, so
// the result is nil.
lisp_object autocmp_chars(lisp_object rule, ptrdiff_t charpos, ptrdiff_t bytepos, ptrdiff_t limit, window *w,
                          face *fc, lisp_object string, lisp_object direction, int ch) {
  if (!w) return Qnil;
  if (bytepos < 0) bytepos = text_bytepos(charpos, string);
  // The depth is taken before the first unwind entry, so that unbind_to below also runs the one
  // compose_run may add. compose_run finishes as an argument before the unwinding starts.
  ptrdiff_t count = specpdl_depth();
  record_unwind_save_match_data();
  return unbind_to(count, compose_run(rule, charpos, bytepos, limit, w, fc, string, direction, ch));
}

// --- Stop positions ----------------------------------------------------------------------------

// A valid `composition' run starting in [CHARPOS, ENDPOS) of STRING: its start, else -1.
static ptrdiff_t next_static_composition(ptrdiff_t charpos, ptrdiff_t endpos, lisp_object string) {
  // Runs that began before CHARPOS or are not valid are stepped over by moving on to their end.
  // With CHARPOS 10, a run 8..12 is skipped and the search goes on at 12.
  ptrdiff_t start, end;
  lisp_object prop;
  for (ptrdiff_t pos = charpos; pos < endpos && find_composition(pos, endpos, &start, &end, &prop, string);
       pos = end) {
    if (start >= endpos) break;
    if (start >= charpos && composition_valid_p(start, end, prop)) return start;
    if (end <= pos) break;  // no progress: give up rather than loop
  }
  return -1;
}

// ASCII characters other than newline without rules, for the table and the
// count of char-table changes they were read under: the forward search
// steps over them a byte at a time.
static struct {
  // The table is compared by identity and the count by value, so both replacing the table and
  // changing an entry make the bits stale.
  lisp_object table;
  uintmax_t changes;
  // One bit per ASCII code: code C is bit C & 63 of word C >> 6, so `A' (65) is bit 1 of word 1.
  uint64_t plain[2];
} ascii_without_rules = {Qnil, ~uintmax_t(0), {0, 0}};

// Returns the two-word set, rebuilding it when it is stale. A change to an unrelated char-table
// also forces a rebuild, which costs 128 lookups.
static const uint64_t *plain_ascii_bytes() {
  if (!BASE_EQ(ascii_without_rules.table, Vcomposition_function_table) ||
      ascii_without_rules.changes != char_table_changes) {
    ascii_without_rules.table = Vcomposition_function_table;
    ascii_without_rules.changes = char_table_changes;
    ascii_without_rules.plain[0] = ascii_without_rules.plain[1] = 0;
    // Newline is left out so that the byte loop stops on it and the caller can end its search
    // there. A value that is not a cons holds no rules, so its character counts as plain.
    for (int c = 0; c < 128; c++)
      if (c != '\n' && !CONSP(char_rules(c))) ascii_without_rules.plain[c >> 6] |= uint64_t(1) << (c & 63);
  }
  return ascii_without_rules.plain;
}

// The first character from CHARPOS before ENDPOS with a rule reaching back no
// further than CHARPOS makes the stop; a newline ends the search.
static void automatic_stop_forward(composition_it *cmp_it, ptrdiff_t charpos, ptrdiff_t bytepos, ptrdiff_t endpos,
                                   lisp_object string) {
  ptrdiff_t start = charpos;
  if (bytepos < 0) bytepos = text_bytepos(charpos, string);
  // The set is used for buffer text alone; strings are walked character by character.
  const uint64_t *plain = STRINGP(string) ? nullptr : plain_ascii_bytes();
  for (; charpos < endpos; charpos++, bytepos = next_bytepos(bytepos, string)) {
    if (plain) {
      // An ASCII character takes one byte, so both positions advance together. The bound is tested
      // before the byte is fetched, so nothing at ENDPOS is read.
      for (int b; charpos < endpos && (b = FETCH_BYTE(bytepos)) < 128 && (plain[b >> 6] >> (b & 63) & 1);)
        charpos++, bytepos++;
      // The skip may have used up the range, and the character at ENDPOS must not be examined.
      if (charpos >= endpos) break;
    }
    int c = text_char(bytepos, string);
    // This also overrides a static composition found farther on. Trigger -2 means nothing is
    // known, so composition_reseat_it searches afresh from the position after the newline.
    if (c == '\n') {
      cmp_it->trigger_char = -2;
      cmp_it->stop_pos = charpos + 1;
      return;
    }
    // Malformed rules are counted too, because automatic_reseat finds the rule again by stepping
    // this many conses.
    ptrdiff_t ridx = 0;
    for (lisp_object tail = char_rules(c); CONSP(tail); tail = XCDR(tail), ridx++) {
      intmax_t back = rule_lookback(XCAR(tail));
      // A composition must not start before the search did. From 100, a character at 102 with
      // LOOKBACK 3 would start at 99 and is passed over; with LOOKBACK 2 it gives a stop at 100.
      if (back >= 0 && charpos - back >= start) {
        cmp_it->rule_index = ridx;
        cmp_it->lookback = back;
        cmp_it->stop_pos = charpos - back;
        cmp_it->trigger_char = c;
        return;
      }
    }
  }
  if (cmp_it->trigger_char == -1) return;  // the static composition is the stop
  // Nothing here; a character past the bound may still reach back before it.
  if (!(STRINGP(string) && endpos == SCHARS(string))) cmp_it->stop_pos = std::max(start, endpos - stop_search_margin);
}

// Walking back from CHARPOS over composable characters to ENDPOS + 1, the
// composition ending latest (the longest of those ending there) makes the stop.
static void automatic_stop_backward(composition_it *cmp_it, ptrdiff_t charpos, ptrdiff_t endpos,
                                    lisp_object string) {
  // Matches may not extend past CHARPOS, hence the limit one after it. BEST holds the length less
  // one of the best candidate, -1 while there is none.
  ptrdiff_t limit = std::min(charpos + 1, text_end(string)), best = -1;
  ptrdiff_t pos = charpos, byte = text_bytepos(charpos, string);
  // ENDPOS may be the position before the text begins, which has no byte position, so BYTE is left
  // alone once POS arrives there.
  auto step_back = [&] {
    if (--pos > endpos) byte = prev_bytepos(byte, string);
  };
  for (; pos > endpos; step_back()) {
    int c = text_char(byte, string);
    if (!char_composable_p(c)) break;
    ptrdiff_t ridx = 0;
    for (lisp_object tail = char_rules(c); CONSP(tail); tail = XCDR(tail), ridx++) {
      lisp_object rule = XCAR(tail);
      intmax_t back = rule_lookback(rule);
      // S is where the composition would start and E its last character, inclusive; for a nil
      // pattern the two are the same.
      ptrdiff_t s = pos - back, e = s;
      if (back < 0 || s <= endpos) continue;
      lisp_object pattern = AREF(rule, 0);
      if (!NILP(pattern)) {
        if (!STRINGP(pattern)) continue;
        ptrdiff_t after = match_end(pattern, s, -1, limit, string);
        if (after <= s) continue;
        e = after - 1;
      }
      // The caller set stop_pos to ENDPOS, so the first candidate wins. After that, a later end
      // wins and a tie goes to the longer run: 17..19 beats 15..18, and 16..19 then beats 17..19.
      if (e > cmp_it->stop_pos || (e == cmp_it->stop_pos && e - s > best)) {
        cmp_it->rule_index = ridx;
        cmp_it->stop_pos = e;
        cmp_it->trigger_char = c;
        // Going backward, this is the distance from the last character to the first, not the
        // rule's LOOKBACK; automatic_reseat subtracts it to find the start. For 16..19 it is 3,
        // with 4 characters in the cluster.
        cmp_it->lookback = e - s;
        cmp_it->cluster_nchars = int32_t(e - s + 1);
        best = e - s;
      }
    }
  }
  if (best >= 0) return;
  while (pos > endpos && !char_composable_p(text_char(byte, string))) step_back();
  // No composition was found and the trigger is still -2. The stop is the nearest earlier
  // character that can compose, or ENDPOS, and the search starts again from there.
  cmp_it->stop_pos = pos;
}

// The bound of a backward search with none given: before the text's start,
// or before the small region round CHARPOS in a buffer with long lines.
static ptrdiff_t backward_search_bound(const composition_it *cmp_it, ptrdiff_t charpos, lisp_object string) {
  // The bound is exclusive, so -1 lets the character at index 0 take part, as BEGV - 1 does for
  // the first accessible one.
  if (STRINGP(string)) return -1;
  if (!current_buffer->long_line_optimizations) return BEGV - 1;
  window *w = cmp_it->parent_iterator ? cmp_it->parent_iterator->window : XWINDOW(selected_window);
  return get_small_narrowing_begv(w, charpos) - 1;
}

// Finds the next position where a composition may need handling and records it in CMP_IT. ENDPOS
// above CHARPOS means a forward search; otherwise the search goes backward, and a negative ENDPOS
// means no bound was given. trigger_char tells the kind of stop: -2 none known, -1 a static
// composition, otherwise the character whose rule applies.
void composition_compute_stop_pos(composition_it *cmp_it, ptrdiff_t charpos, ptrdiff_t bytepos, ptrdiff_t endpos,
                                  lisp_object string, bool include_static) {
  bool forward = charpos < endpos;
  if (forward)
    endpos = std::min({endpos, charpos + stop_search_reach, text_end(string)});
  else if (endpos < 0)
    endpos = backward_search_bound(cmp_it, charpos, string);
  // State from an earlier search is cleared first, and the bound becomes the stop that stands if
  // nothing is found.
  cmp_it->id = -1;
  cmp_it->trigger_char = -2;
  cmp_it->reversed = false;
  cmp_it->stop_pos = endpos;
  if (charpos == endpos) return;
  if (include_static && forward) {
    ptrdiff_t start = next_static_composition(charpos, endpos, string);
    if (start >= 0) {
      // Lowering ENDPOS as well makes the automatic search look only before the static
      // composition, so an automatic one is chosen only if it starts earlier.
      cmp_it->stop_pos = endpos = start;
      cmp_it->trigger_char = -1;
    }
  }
  if (!auto_composition_enabled_p(string)) return;
  if (forward)
    automatic_stop_forward(cmp_it, charpos, bytepos, endpos, string);
  else
    automatic_stop_backward(cmp_it, charpos, endpos, string);
}

// --- Reseating and stepping --------------------------------------------------------------------

static bool automatic_reseat(composition_it *cmp_it, ptrdiff_t charpos, ptrdiff_t bytepos, ptrdiff_t endpos,
                             window *w, int bidi_level, face *fc, lisp_object string) {
  // A window is needed to shape text. The rest finds the rule again from the trigger character and
  // index, composes, and stores the cached id and glyph count in CMP_IT.
  if (!w) return false;
  // An odd bidi level runs right to left, an even one left to right; a negative level leaves the
  // direction open.
  lisp_object direction = bidi_level < 0 ? Qnil : (bidi_level & 1) ? QR2L : QL2R;
  lisp_object rules = char_rules(cmp_it->trigger_char);
  // Lisp may have changed the table since the stop was computed, so the list can be shorter than
  // the index.
  for (ptrdiff_t i = 0; i < cmp_it->rule_index && CONSP(rules); i++) rules = XCDR(rules);
  lisp_object gstring = Qnil;
  // In a backward walk CHARPOS is the composition's last character. With CHARPOS 19 and lookback
  // 3, the run composed is 16..19.
  if (charpos >= endpos) {
    cmp_it->reversed = true;
    ptrdiff_t start = charpos - cmp_it->lookback;
    if (start < endpos || !CONSP(rules) || rule_lookback(XCAR(rules)) < 0) return false;
    gstring = autocmp_chars(XCAR(rules), start, -1, charpos + 1, w, fc, string, direction, cmp_it->trigger_char);
    // It must end exactly where the backward walk met it.
    if (!gstring_for_text_p(gstring, start, string) || start + LGSTRING_CHAR_LEN(gstring) - 1 != charpos)
      return false;
  } else {
    for (; CONSP(rules); rules = XCDR(rules)) {
      intmax_t back = rule_lookback(XCAR(rules));
      if (back < 0) continue;
      // The stop was computed for this LOOKBACK, so a rule with another one would belong to a
      // different start. Rules that share it are tried in turn until one yields a usable glyph
      // string.
      if (back != cmp_it->lookback) break;
      gstring = autocmp_chars(XCAR(rules), charpos, bytepos, endpos, w, fc, string, direction, cmp_it->trigger_char);
      if (gstring_for_text_p(gstring, charpos, string)) break;
      gstring = Qnil;
    }
    if (NILP(gstring)) return false;
  }
  // composition_update_it fetches the glyph string by id, so one without an id is put in the cache
  // first.
  if (NILP(LGSTRING_ID(gstring))) gstring = composition_gstring_put_cache(gstring, -1);
  cmp_it->id = XFIXNUM(LGSTRING_ID(gstring));
  cmp_it->glyph_count = int32_t(composition_gstring_glyph_count(gstring));
  // The cluster bounds first span the whole composition: a forward walk takes clusters from
  // cluster_from, a reversed one from cluster_to.
  cmp_it->cluster_from = 0;
  cmp_it->cluster_to = cmp_it->glyph_count;
  return true;
}

// Whether a composition applies at CHARPOS. On success CMP_IT describes it and
// composition_update_it can be called; on failure CMP_IT holds the next stop, unless CHARPOS
// equals ENDPOS or a fresh search already put the stop elsewhere.
bool composition_reseat_it(composition_it *cmp_it, ptrdiff_t charpos, ptrdiff_t bytepos, ptrdiff_t endpos,
                           window *w, int bidi_level, face *fc, lisp_object string) {
  if (cmp_it->trigger_char == -2) {
    composition_compute_stop_pos(cmp_it, charpos, bytepos, endpos, string, true);
    if (cmp_it->stop_pos != charpos || cmp_it->trigger_char == -2) return false;
  }
  // This follows the search above, which needs to see a negative ENDPOS to choose its own backward
  // bound.
  if (endpos < 0) endpos = text_begin(string);
  if (bytepos < 0) bytepos = text_bytepos(charpos, string);
  if (cmp_it->trigger_char == -1) {
    ptrdiff_t start, end;
    lisp_object prop;
    // A run that merely covers CHARPOS does not count; it must start here. If it cannot be
    // registered, the code falls through to look for the next stop.
    if (find_composition(charpos, -1, &start, &end, &prop, string) && start == charpos) {
      ptrdiff_t id = get_composition_id(charpos, bytepos, end - start, prop, string);
      if (id >= 0) {
        cmp_it->id = id;
        cmp_it->cluster_nchars = int32_t(end - start);
        cmp_it->glyph_count = composition_of(id)->glyph_count;
        cmp_it->cluster_from = 0;
        cmp_it->cluster_to = cmp_it->glyph_count;
        return true;
      }
    }
  } else if (automatic_reseat(cmp_it, charpos, bytepos, endpos, w, bidi_level, fc, string))
    return true;
  // Nothing composes here: the next stop is searched from the next character.
  if (charpos == endpos) return false;
  // The search moves one character past CHARPOS, since starting at CHARPOS again would find the
  // composition that has just failed.
  if (charpos < endpos)
    composition_compute_stop_pos(cmp_it, charpos + 1, -1, endpos, string, true);
  else
    composition_compute_stop_pos(cmp_it, charpos - 1, -1, cmp_it->reversed ? -1 : endpos, string, true);
  cmp_it->id = -1;
  return false;
}

// A field that is not a fixnum reads as 0.
static intmax_t glyph_index(lisp_object glyph, int slot) {
  return FIXNUMP(AREF(glyph, slot)) ? XFIXNUM(AREF(glyph, slot)) : 0;
}

// The cluster of an automatic composition next in the walk's direction.
static int automatic_update(composition_it *cmp_it, ptrdiff_t charpos, lisp_object string) {
  lisp_object gstring = composition_gstring_from_id(cmp_it->id);
  // The id may lead to no glyph string, or to one with fewer glyphs than recorded. The smaller
  // count bounds the glyph indexes used below.
  ptrdiff_t nglyphs = NILP(gstring) ? 0 : std::min<ptrdiff_t>(cmp_it->glyph_count, composition_gstring_glyph_count(gstring));
  ptrdiff_t header_len = NILP(gstring) ? 1 : LGSTRING_CHAR_LEN(gstring);
  cmp_it->cluster_charpos = charpos;
  int c = -1;
  ptrdiff_t from = 0, nchars = header_len;
  // No usable glyphs: the cluster is empty and has width 0, yet it still covers the header's
  // characters, or one character without a glyph string, so the walk can advance. The character
  // returned is then -1.
  if (nglyphs == 0 || cmp_it->cluster_from >= nglyphs || cmp_it->cluster_to > nglyphs) {
    cmp_it->cluster_from = cmp_it->cluster_to = 0;
    cmp_it->cluster_width = 0;
  } else {
    ptrdiff_t first;
    if (!cmp_it->reversed) {
      first = cmp_it->cluster_from;
      // Glyphs with the same FROM form one cluster. If the FROM values are 0, 0, 2, the first
      // cluster is glyphs 0 and 1, and cluster_to becomes 2.
      lisp_object key = AREF(LGSTRING_GLYPH(gstring, first), LGLYPH_IX_FROM);
      ptrdiff_t to = first + 1;
      while (to < nglyphs && EQ(AREF(LGSTRING_GLYPH(gstring, to), LGLYPH_IX_FROM), key)) to++;
      cmp_it->cluster_to = int32_t(to);
    } else {
      lisp_object last = LGSTRING_GLYPH(gstring, cmp_it->cluster_to - 1);
      // In a reversed walk CHARPOS is the cluster's last character. With CHARPOS 30 and a last
      // glyph from 2 to 4, the cluster starts at 28.
      intmax_t span = glyph_index(last, LGLYPH_IX_TO) - glyph_index(last, LGLYPH_IX_FROM);
      cmp_it->cluster_charpos = std::max<ptrdiff_t>(charpos - std::max<intmax_t>(span, 0), text_begin(string));
      lisp_object key = AREF(last, LGLYPH_IX_FROM);
      first = cmp_it->cluster_to - 1;
      while (first > 0 && EQ(AREF(LGSTRING_GLYPH(gstring, first - 1), LGLYPH_IX_FROM), key)) first--;
      cmp_it->cluster_from = int32_t(first);
    }
    lisp_object glyph = LGSTRING_GLYPH(gstring, first);
    // FROM is forced into the header, and the character count below is cut to what remains of it,
    // so the width loop stays within the header's characters.
    from = std::clamp<intmax_t>(glyph_index(glyph, LGLYPH_IX_FROM), 0, header_len - 1);
    intmax_t to = glyph_index(glyph, LGLYPH_IX_TO);
    nchars = to >= from ? std::min<intmax_t>(to - from + 1, header_len - from) : 1;  // to before from: one character
    int width = 0;
    // The column width is the sum of the characters' own widths, not a measure of the glyphs.
    for (ptrdiff_t i = from; i < from + nchars; i++) width += int(char_width(int(XFIXNUM(LGSTRING_CHAR(gstring, i))), Qnil));
    cmp_it->cluster_width = width;
    c = int(XFIXNUM(LGSTRING_CHAR(gstring, from)));
  }
  cmp_it->cluster_nchars = int32_t(nchars);
  // The end is cut to the text's end before it is converted to bytes, since the text may hold
  // fewer characters than the cluster claims.
  ptrdiff_t begin = cmp_it->cluster_charpos, end = std::min(begin + nchars, text_end(string));
  cmp_it->cluster_nbytes = int32_t(text_bytepos(end, string) - text_bytepos(begin, string));
  return c;
}

// Fills in the cluster fields of CMP_IT for the composition set up by composition_reseat_it and
// returns a character to stand for the cluster, or -1 if there is none. A static composition is
// one cluster, so its branch takes all glyphs at once.
int composition_update_it(composition_it *cmp_it, ptrdiff_t charpos, ptrdiff_t bytepos, lisp_object string) {
  if (cmp_it->trigger_char != -1) return automatic_update(cmp_it, charpos, string);
  composition *cmp = composition_of(cmp_it->id);
  cmp_it->cluster_charpos = charpos;
  cmp_it->cluster_to = cmp_it->glyph_count;
  int c = -1;
  if (cmp->glyph_count > 0) {
    lisp_object key = cmp->components_key;
    // With rules, the key alternates glyphs and rules, so stepping by two visits the glyphs alone.
    ptrdiff_t step = cmp->method == COMPOSITION_WITH_RULE_ALTCHARS ? 2 : 1;
    c = ' ';  // when every glyph is a tab
    for (ptrdiff_t i = 0; i < ASIZE(key); i += step) {
      lisp_object g = AREF(key, i);
      if (FIXNUMP(g) && XFIXNUM(g) != '\t') {
        c = int(XFIXNUM(g));
        break;
      }
    }
  }
  cmp_it->cluster_width = cmp->column_width;
  if (bytepos < 0) bytepos = text_bytepos(charpos, string);
  // cluster_nchars was set when the composition was reseated, so the byte count comes from the
  // text it covers.
  cmp_it->cluster_nbytes = int32_t(text_bytepos(charpos + cmp_it->cluster_nchars, string) - bytepos);
  return c;
}

// --- Finding a composition around a position ---------------------------------------------------

namespace {

// A character position of the text searched with its byte position.
struct text_place {
  // Both numbers must move together; before() and pass() build a new pair rather than change one
  // half.
  ptrdiff_t charpos, bytepos;
};

// The state of one search by find_automatic_composition. POS is the position asked about, no
// composition may start before BACKLIM, and END is the text's end. The three output pointers are
// written when a pass succeeds.
struct autocmp_search {
  lisp_object string;
  ptrdiff_t pos, limit, backlim, end;
  bool forward;
  window *w;  // found when first needed
  ptrdiff_t *start_out, *end_out;
  lisp_object *gstring_out;

  // The first test keeps the position at the text's end, which has no character, from being read.
  bool composable(text_place p) const { return p.charpos < end && char_composable_p(text_char(p.bytepos, string)); }
  // P must not be at the start of the text; callers compare it with the backward limit first.
  text_place before(text_place p) const { return {p.charpos - 1, prev_bytepos(p.bytepos, string)}; }
  // The start of the run of composable characters ending at P, not before BACKLIM.
  text_place run_start(text_place p) const {
    while (p.charpos > backlim && composable(before(p))) p = before(p);
    return p;
  }
  // Shaping needs a window, so one that shows the current buffer is looked up once and kept. If
  // there is none, the search gives up.
  bool have_window() {
    if (!w) {
      lisp_object shown = Fget_buffer_window(Fcurrent_buffer(), Qnil);
      if (WINDOWP(shown)) w = XWINDOW(shown);
    }
    return w != nullptr;
  }

  // Composes from every rule of the characters from HEAD before PASS_END
  // whose start is allowed; true when a result is the composition sought.
  bool pass(text_place head, ptrdiff_t pass_end) {
    for (text_place p = head; p.charpos < pass_end && p.charpos < end;) {
      int c = text_char(p.bytepos, string);
      // Without a composition the walk moves on by one character.
      ptrdiff_t next = p.charpos + 1;
      for (lisp_object tail = char_rules(c); CONSP(tail); tail = XCDR(tail)) {
        intmax_t back = rule_lookback(XCAR(tail));
        ptrdiff_t s = p.charpos - back;
        // Forward, a composition must start before LIMIT; otherwise it must not start after POS.
        // BACK is tested first, since S means nothing for a malformed rule.
        if (back < 0 || s < backlim || (forward ? s >= limit : s > pos)) continue;
        if (!have_window()) return false;
        lisp_object g = autocmp_chars(XCAR(tail), s, -1, end, w, nullptr, string, Qnil, c);
        end = text_end(string);  // the composing function may have edited the text
        if (!gstring_for_text_p(g, s, string) || LGSTRING_CHAR_LEN(g) == 0) continue;
        ptrdiff_t e = s + LGSTRING_CHAR_LEN(g);
        // Forward, the first composition that ends after POS is taken; otherwise it must contain
        // POS. For POS 12, a result 10..12 ends too soon and 10..13 is accepted.
        if (forward ? e > pos : s <= pos && pos < e) {
          *start_out = s, *end_out = e, *gstring_out = g;
          return true;
        }
        // The composition found is not the one sought, so the walk resumes after it and its
        // characters do not start others. The max guarantees progress when it ends at or before P.
        next = std::max(next, e);
        break;
      }
      // A single step can derive the byte position from the last one; a jump has to compute it,
      // cut to END in case the text has shrunk.
      p = next == p.charpos + 1 ? text_place{next, next_bytepos(p.bytepos, string)}
                                : text_place{next, text_bytepos(std::min(next, end), string)};
    }
    return false;
  }
};

}  // namespace

// Finds the automatic composition at POS or, when LIMIT lies beyond POS, the first one towards
// LIMIT. Negative LIMIT means POS alone, negative BACKLIM lets the function choose how far back to
// look. START, END and GSTRING are set only when it returns true.
bool find_automatic_composition(ptrdiff_t pos, ptrdiff_t limit, ptrdiff_t backlim, ptrdiff_t *start,
                                ptrdiff_t *end, lisp_object *gstring, lisp_object string) {
  bool no_limit = limit < 0;
  if (no_limit) limit = pos;
  autocmp_search s{string, pos, limit, backlim, text_end(string), limit > pos, nullptr, start, end, gstring};
  if (pos < text_begin(string) || pos > s.end) return false;
  text_place at{pos, text_bytepos(pos, string)};
  if (s.backlim < 0) {
    if (STRINGP(string)) {
      s.backlim = 0;
    } else {
      // Buffer text is searched back no further than the preceding newline.
      s.backlim = find_newline_no_quit(pos, at.bytepos, -1, nullptr);
      // In a buffer with very long lines even one line may be too much to scan, so the bound is
      // raised to the small region around the window's point.
      if (current_buffer->long_line_optimizations) {
        if (!s.have_window()) return false;
        s.backlim = std::max<ptrdiff_t>(s.backlim, get_small_narrowing_begv(s.w, XFIXNUM(window_point(s.w))));
      }
    }
  }
  // Characters a little past the target are examined too, because their rules can reach back. For
  // POS 50 without a forward LIMIT, characters 50 to 53 are tried, and one at 53 with LOOKBACK 3
  // starts at 50.
  ptrdiff_t fore_limit = s.forward ? std::min(limit + 3, s.end) : std::min(pos + 4, s.end);

  text_place head = at;
  ptrdiff_t pass_end = fore_limit;
  if (s.composable(at)) {
    // Composing starts at the head of the run, since earlier characters decide how the later ones
    // are grouped.
    head = s.run_start(at);
  } else if (s.forward) {
    if (pos >= fore_limit) return false;
  } else if (no_limit) {
    // Only POS was asked about, and a character that cannot compose belongs to no composition.
    return false;
  } else {
    pass_end = pos;  // nothing at POS: straight to the runs before it
  }
  for (;;) {
    if (s.pass(head, pass_end)) return true;
    // Forward, a single pass covers the whole range up to the limit, so failure is final.
    if (s.forward) return false;
    // Back over the characters before HEAD that cannot compose, then the run before them.
    text_place p = head;
    for (;;) {
      if (p.charpos <= limit || p.charpos <= s.backlim) return false;
      if (s.composable(s.before(p))) break;
      p = s.before(p);
    }
    // The next pass ends where the skipped characters began, so text already tried is not composed
    // again.
    pass_end = p.charpos;
    head = s.run_start(p);
  }
}

// --- Point -------------------------------------------------------------------------------------

ptrdiff_t composition_adjust_point(ptrdiff_t last_pt, ptrdiff_t new_pt) {
  // Returns where point should go when it moved from LAST_PT to NEW_PT, so that it does not land
  // inside a composed cluster. The ends of the accessible text are kept as they are.
  if (new_pt == BEGV || new_pt == ZV) return new_pt;
  ptrdiff_t start, end;
  lisp_object prop;
  if (find_composition(new_pt, -1, &start, &end, &prop, Qnil) && composition_valid_p(start, end, prop)) {
    // Point that was already inside this composition may move within it.
    if (new_pt == start || (start < last_pt && last_pt < end)) return new_pt;
    // Point leaves on the side it was heading for: with a composition 10..14, moving from 8 to 12
    // gives 14, and moving from 20 to 12 gives 10.
    return new_pt < last_pt ? start : end;
  }
  lisp_object gstring;
  if (!auto_composition_enabled_p(Qnil) || !find_automatic_composition(new_pt, -1, -1, &start, &end, &gstring, Qnil) ||
      start == new_pt)
    return new_pt;
  for (ptrdiff_t i = 0; i < composition_gstring_glyph_count(gstring); i++) {
    lisp_object glyph = LGSTRING_GLYPH(gstring, i);
    // The search accepted this glyph string through gstring_for_text_p, so FROM and TO are known
    // to be fixnums here.
    ptrdiff_t from = start + XFIXNUM(AREF(glyph, LGLYPH_IX_FROM));
    ptrdiff_t last = start + std::max(XFIXNUM(AREF(glyph, LGLYPH_IX_TO)), XFIXNUM(AREF(glyph, LGLYPH_IX_FROM)));
    if (new_pt == from) return new_pt;
    // The first glyph reaching NEW_PT gives the cluster. With START 100 and glyphs 0..1 and 2..4,
    // a move from 99 to 103 goes to 105, and one from 110 goes to 102.
    if (last >= new_pt) return new_pt < last_pt ? from : last + 1;
  }
  return new_pt;
}

// --- Primitives --------------------------------------------------------------------------------

DEFUN("find-composition-internal", Ffind_composition_internal, Sfind_composition_internal, 4, 4, 0,
      "Return the composition at POS of STRING (nil: the current buffer), or\n"
      "the nearest one towards LIMIT.  An automatic composition gives\n"
      "\(START END GSTRING); a `composition' property (START END VALID-P), or with\n"
      "DETAIL-P (START END COMPONENTS RELATIVE-P MOD-FUNC WIDTH).  nil when there\n"
      "is none.")
(lisp_object pos, lisp_object limit, lisp_object string, lisp_object detail_p) {
  if (!NILP(string)) CHECK_STRING(string);
  // TO stays -1 when LIMIT is nil, which both searches take as "at POS only".
  ptrdiff_t from = fix_position(pos), to = -1;
  if (!NILP(limit)) to = std::min<ptrdiff_t>(fix_position(limit), STRINGP(string) ? SCHARS(string) : ZV);
  if (STRINGP(string)) {
    if (from < 0 || from > SCHARS(string)) args_out_of_range(string, pos);
  } else {
    if (from < BEGV || from > ZV) args_out_of_range(Fcurrent_buffer(), pos);
  }
  bool automatic = auto_composition_enabled_p(string);
  ptrdiff_t start, end, astart, aend;
  lisp_object prop, gstring;
  if (!find_composition(from, to, &start, &end, &prop, string)) {
    if (automatic && find_automatic_composition(from, to, -1, &start, &end, &gstring, string))
      return list3(make_fixnum(start), make_fixnum(end), gstring);
    return Qnil;
  }
  // An automatic composition nearer than the run found wins.
  if ((end <= from || start > from) && automatic &&
      find_automatic_composition(from, to, -1, &astart, &aend, &gstring, string) &&
      (from < aend ? astart < start : aend > end))
    return list3(make_fixnum(astart), make_fixnum(aend), gstring);
  // A run whose property does not fit its text is still reported, with nil as VALID-P.
  if (!composition_valid_p(start, end, prop)) return list3(make_fixnum(start), make_fixnum(end), Qnil);
  if (NILP(detail_p)) return list3(make_fixnum(start), make_fixnum(end), Qt);
  // The id is obtained before PROP is taken apart below, since the parts read there belong to its
  // registered form.
  ptrdiff_t id = get_composition_id(start, text_bytepos(start, string), end - start, prop, string);
  if (id < 0) return list2(make_fixnum(start), make_fixnum(end));
  composition *cmp = composition_of(id);
  lisp_object rest = XCDR(XCDR(prop));  // (KEY . MODIFICATION-FUNC) of the registered form
  // The components are copied so that Lisp code changing the result does not alter the key held by
  // the registered composition. RELATIVE-P is nil just for the method that places glyphs by rules.
  lisp_object args[] = {make_fixnum(start),
                        make_fixnum(end),
                        Fcopy_sequence(cmp->components_key),
                        cmp->method == COMPOSITION_WITH_RULE_ALTCHARS ? Qnil : Qt,
                        CONSP(rest) ? XCDR(rest) : Qnil,
                        make_fixnum(cmp->column_width)};
  return Flist(6, args);
}

DEFUN("composition-sort-rules", Fcomposition_sort_rules, Scomposition_sort_rules, 1, 1, 0,
      "Return a new list of the composition rules of RULES, largest LOOKBACK first.\n"
      "Each rule is a vector [PATTERN LOOKBACK FUNCTION].")
(lisp_object rules) {
  CHECK_LIST(rules);
  ptrdiff_t n = XFIXNUM(Flength(rules));
  // Lists of zero or one rule are returned as they are, without a copy and without checking the
  // rule.
  if (n < 2) return rules;
  lisp_object sorted = make_nil_vector(n);
  ptrdiff_t i = 0;
  for (lisp_object tail = rules; CONSP(tail); tail = XCDR(tail), i++) {
    // Every rule is checked before the sort, so the comparison below reads valid LOOKBACK values.
    if (rule_lookback(XCAR(tail)) < 0) error("Invalid composition rule in RULES argument");
    ASET(sorted, i, XCAR(tail));
  }
  lisp_object *v = XVECTOR(sorted)->contents;
  // Rules with equal LOOKBACK keep their order, which matters because they are tried in order:
  // LOOKBACK values 1, 3, 1 become 3, 1, 1 with the two ones as they stood.
  std::stable_sort(v, v + n, [](lisp_object a, lisp_object b) { return rule_lookback(a) > rule_lookback(b); });
  // The list is built from the last element back, so it comes out in sorted order without a
  // reversal.
  lisp_object result = Qnil;
  while (n > 0) result = Fcons(v[--n], result);
  return result;
}

void syms_of_composite_auto() {
  DEFSYM(QR2L, "R2L");
  DEFSYM(QL2R, "L2R");
  DEFSYM(Qcompose_chars_after, "compose-chars-after");
  // The cache compares the table by identity, so the collector must keep it alive; otherwise a new
  // table at the same address could pass for the old one.
  staticpro(&ascii_without_rules.table);

  DEFVAR_LISP("composition-function-table", Vcomposition_function_table,
              "Char-table giving for a character the list of rules that compose the\n"
              "text around it automatically.  A rule is [PATTERN LOOKBACK FUNCTION]:\n"
              "the composed run starts LOOKBACK characters before the character and\n"
              "matches the regexp PATTERN there (nil: the one character), and FUNCTION\n"
              "is handed to `auto-composition-function' to shape it.  Rules are tried\n"
              "in order; keep them sorted by decreasing LOOKBACK.");
  // The new table is empty, so nothing composes automatically until Lisp code adds rules.
  Vcomposition_function_table = Fmake_char_table(Qnil, Qnil);

  DEFVAR_LISP("auto-composition-mode", Vauto_composition_mode,
              "Non-nil means text is composed automatically by `composition-function-table'.\n"
              "A string turns it off on text terminals of that terminal type.");
  Vauto_composition_mode = Qt;

  DEFVAR_LISP("auto-composition-function", Vauto_composition_function,
              "Function that composes a run of text: called with the rule's FUNCTION,\n"
              "FROM, TO, the font-object (or the frame on a text terminal), the STRING\n"
              "or nil for the buffer, and the direction `L2R', `R2L' or nil.  It returns\n"
              "a glyph string, or nil to leave the text alone.");
  // While this is nil, compose_run returns nil for a run that is not in the cache yet.
  Vauto_composition_function = Qnil;

  DEFVAR_LISP("compose-chars-after-function", Vcompose_chars_after_function,
              "Function that composes the characters after a position, for Lisp code.");
  Vcompose_chars_after_function = Qcompose_chars_after;

  DEFVAR_LISP("auto-composition-emoji-eligible-codepoints", Vauto_composition_emoji_eligible_codepoints,
              "Code points that start an emoji sequence; they are shown with the emoji font.");
  Vauto_composition_emoji_eligible_codepoints = Qnil;
}
