// Columns and indentation: the width of the current buffer's text in columns
// (tabs, control bytes, display tables, wide characters, invisible text,
// `display' spaces, compositions), the one-entry column cache, indentation,
// the motion estimate that lays text out on screen lines of a width, and
// motion by screen lines as the layout engine places them.

#include "indent.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "alloc.h"
#include "bidi.h"
#include "buffer.h"
#include "category.h"
#include "character.h"
#include "chartab.h"
#include "composite.h"
#include "data.h"
#include "editfns.h"
#include "eval.h"
#include "floatfns.h"
#include "fns.h"
#include "frame.h"
#include "insdel.h"
#include "intervals.h"
#include "iterator.h"
#include "region-cache.h"
#include "search.h"
#include "window.h"
#include "rerid.h"
#include "xdisp.h"

// A char-table made for another purpose, or with another number of extra slots, is turned down
// here, so buffer_display_table treats such a value as if there were no table.
static bool display_table_p(lisp_object obj) {
  return CHAR_TABLE_P(obj) && EQ(XCHAR_TABLE(obj)->purpose, Qdisplay_table) &&
         CHAR_TABLE_EXTRA_SLOTS(XCHAR_TABLE(obj)) == 6;
}

lisp_object buffer_display_table() {
  if (!current_buffer) return Qnil;
  lisp_object own = BVAR(current_buffer, display_table);
  // An unusable value in the buffer's own variable is passed over instead of signalled, so the
  // standard table still gets its turn.
  if (!NILP(own) && display_table_p(own)) return own;
  // The display code defines the variable; until it is bound there is none.
  lisp_symbol *s = XSYMBOL(Qstandard_display_table);
  // A plain symbol's value cell can be read directly; any other kind of binding has to go through
  // find_symbol_value.
  lisp_object standard = sym_redirect(s) == SYMBOL_PLAINVAL ? s->val.value : find_symbol_value(Qstandard_display_table);
  return !NILP(standard) && display_table_p(standard) ? standard : Qnil;
}

lisp_object disp_char_vector(lisp_object dp, int c) { return CHAR_TABLE_REF(dp, c); }

// The result is at least 1 whatever the variable holds, because next_tab_stop and the tab
// arithmetic in compute_motion divide by it. A value such as 0, 2000 or a string gives 8.
int sane_tab_width() {
  lisp_object w = current_buffer ? BVAR(current_buffer, tab_width) : Qnil;
  return RANGED_FIXNUMP(1, w, 1000) ? int(XFIXNUM(w)) : 8;
}

// The display-table vector for C, or nil.
static lisp_object dp_vector(lisp_object dp, int c) {
  if (NILP(dp)) return Qnil;
  // An entry that is not a vector counts as no entry, and the caller then falls back on the
  // character's default width.
  lisp_object v = disp_char_vector(dp, c);
  return VECTORP(v) ? v : Qnil;
}

// A glyph's character; anything that is not a glyph shows as a space.
static int glyph_or_space(lisp_object glyph) {
  int g = glyph_char(glyph);
  return g < 0 ? ' ' : g;
}

// The stop is strictly beyond COL: with a width of 8, columns 0 and 7 both give 8, and column 8
// gives 16. A tab thus takes at least one column.
static intptr_t next_tab_stop(intptr_t col, int tab_width) { return (col / tab_width + 1) * tab_width; }

// Columns of a byte shown by itself: ^X with `ctl-arrow', else \ooo.
static int plain_byte_width(int c, bool ctl_arrow) {
  // Callers must deal with tab and newline first, since both would be measured here as control
  // bytes. With `ctl-arrow' byte 1 takes 2 columns and without it 4; byte 200 takes 4 either way.
  if (c >= 32 && c < 127) return 1;
  return ctl_arrow && c < 128 ? 2 : 4;
}

// --- Column cache -----------------------------------------------------------------------------

intptr_t last_known_column, last_known_column_point, last_known_column_modified;

// Buffer positions start at 1, so a cached point of 0 can match no real point and the next
// current_column has to compute.
void invalidate_current_column() { last_known_column_point = 0; }

// The column is filed under point and the modification count alone. The buffer, the tab width and
// the display table are not part of the key, so a change in one of those calls for
// invalidate_current_column.
static void set_column_cache(intptr_t col) {
  last_known_column = col;
  last_known_column_point = PT;
  last_known_column_modified = MODIFF;
}

// Start of the line holding point, with its byte position.
static intptr_t line_start_of_point(intptr_t *bytepos) {
  // The backward search is bounded by BEGV. When narrowing starts in the middle of a line, columns
  // are therefore counted from the start of the accessible portion.
  return find_newline(PT, PT_BYTE, BEGV, BEGV_BYTE, -1, nullptr, bytepos, true);
}

// --- Width table ------------------------------------------------------------------------------

int character_width(int c, lisp_object dp) {
  // The result is a width that holds wherever the character stands, and 0 means that there is
  // none: a tab depends on its column and a control byte on `ctl-arrow'. compute_motion builds its
  // cached runs from the characters whose value is 1.
  lisp_object v = dp_vector(dp, c);
  if (!NILP(v)) return int(ASIZE(v));
  return c >= 32 && c < 127 ? 1 : 0;
}

// WIDTHTAB must already be a vector of 256 entries, which compute_motion makes sure of with
// VECTORP before it calls. One differing entry is enough to make the runs recorded under that
// table unusable.
bool disptab_matches_widthtab(lisp_object dp, lisp_object widthtab) {
  for (int i = 0; i < 256; i++)
    if (!EQ(AREF(widthtab, i), make_fixnum(character_width(i, dp)))) return false;
  return true;
}

// An existing vector is overwritten in place. Both callers in this file pair the call with a new
// region cache, because runs found under the old widths say nothing about the new ones.
void recompute_width_table(buffer *b, lisp_object dp) {
  if (!VECTORP(BVAR(b, width_table))) BVAR(b, width_table) = Fmake_vector(make_fixnum(256), make_fixnum(0));
  lisp_object table = BVAR(b, width_table);
  for (int i = 0; i < 256; i++) ASET(table, i, make_fixnum(character_width(i, dp)));
}

// --- Invisible text ---------------------------------------------------------------------------

// 0 visible, 1 invisible, 2 invisible with an ellipsis, under the buffer's spec.
static int invisibility(lisp_object value) {
  lisp_object spec = BVAR(current_buffer, invisibility_spec);
  // With a spec of t, any non-nil `invisible' value hides the text, and no ellipsis is possible; a
  // list spec is left to invisible_prop to match.
  if (EQ(spec, Qt)) return NILP(value) ? 0 : 1;
  return invisible_prop(value, spec);
}

// Returns POS when the text there is visible, else the end of the hidden stretch, which is then
// also *NEXT_BOUNDARY. Callers loop while their position equals the boundary, so adjoining hidden
// stretches are passed one after another and the loop ends at visible text.
intptr_t skip_invisible(intptr_t pos, intptr_t *next_boundary, intptr_t to, lisp_object window) {
  lisp_object position = make_fixnum(pos), buffer = make_lisp_buffer(current_buffer);
  intptr_t overlay_limit = next_overlay_change(pos);
  lisp_object p = Fnext_property_change(position, buffer, make_fixnum(ZV));
  intptr_t proplimit = FIXNUMP(p) ? XFIXNUM(p) : ZV;
  if (overlay_limit < proplimit) proplimit = overlay_limit;
  // The nearest change of whatever property is good enough when it is over 100 characters away or
  // not before TO. Otherwise the search is repeated for `invisible' alone: from 500, with a face
  // change at 520, no overlays near and TO at 2000, the boundary becomes 600 instead of 520, which
  // saves the caller needless stops.
  if (proplimit > pos + 100 || proplimit >= to) {
    *next_boundary = proplimit;
  } else {
    // Look a little further for the one property that matters here.
    intptr_t limit = std::min(pos + 100, to);
    p = Fnext_single_property_change(position, Qinvisible, buffer, make_fixnum(limit));
    intptr_t next = FIXNUMP(p) ? XFIXNUM(p) : limit;
    *next_boundary = std::min(next, overlay_limit);
  }
  // The window is passed as the object only while it shows this buffer, so that overlays
  // restricted to that window are taken into account; otherwise the buffer itself is asked.
  bool own_window = WINDOWP(window) && EQ(XWINDOW(window)->contents, buffer);
  int inv = invisibility(Fget_char_property(position, Qinvisible, own_window ? window : buffer));
  // Without a window, text that an ellipsis replaces is not skipped and goes on being counted as
  // text; with one, both kinds of hidden text are skipped. The column scans pass nil and
  // compute_motion passes its window.
  if (NILP(window) ? inv == 1 : inv != 0) return *next_boundary;
  return pos;
}

// --- Forward scan -----------------------------------------------------------------------------

// Width of a `display' space (its property form) or string at POS (-1: none);
// *STRETCH gets where the property's text ends.
static intptr_t display_width(intptr_t pos, intptr_t col, intptr_t *stretch) {
  lisp_object overlay;
  lisp_object val = get_char_property_and_overlay(make_fixnum(pos), Qdisplay, Qnil, &overlay);
  intptr_t width = -1;
  bool relative = false;
  if (STRINGP(val)) {
    width = XFIXNUM(Fstring_width(val, Qnil, Qnil));
  } else if (CONSP(val) && EQ(XCAR(val), Qspace)) {
    lisp_object plist = XCDR(val), v;
    constexpr intmax_t limit = INT32_MAX;
    // The first non-nil one of :width, :relative-width and :align-to decides. If its value is out
    // of range or of an unsupported form, the others are not tried and the width stays -1, so the
    // text itself is measured.
    if (!NILP(v = plist_get(plist, QCwidth))) {
      if (RANGED_FIXNUMP(0, v, limit)) width = XFIXNUM(v);
    } else if (!NILP(v = plist_get(plist, QCrelative_width))) {
      relative = true;
      if (RANGED_FIXNUMP(0, v, limit))
        width = XFIXNUM(v);
      else if (FLOATP(v) && XFLOAT_DATA(v) >= 0 && XFLOAT_DATA(v) <= limit)
        width = intptr_t(std::lround(XFLOAT_DATA(v)));
    } else if (!NILP(v = plist_get(plist, QCalign_to))) {
      // The target must not lie left of COL, and TOP keeps the sum within fixnum range. At column
      // 10, `:align-to 24' gives a width of 14; at column 30 it gives -1 and the property is
      // ignored.
      intmax_t top = std::min(intmax_t(col) + limit, MOST_POSITIVE_FIXNUM);
      if (FIXNUMP(v) && XFIXNUM(v) >= col && XFIXNUM(v) <= top)
        width = XFIXNUM(v) - col;
      else if (FLOATP(v) && XFLOAT_DATA(v) >= double(col) && XFLOAT_DATA(v) <= double(top))
        width = intptr_t(std::lround(XFLOAT_DATA(v))) - col;
    }
  }
  if (width < 0) return -1;
  // A relative width is a factor on the width of the character it covers, so 3 on a two-column
  // character makes 6. In a unibyte buffer the number stands as it is.
  if (relative && !NILP(BVAR(current_buffer, enable_multibyte_characters)))
    width *= char_width(FETCH_CHAR(CHAR_TO_BYTE(pos)), buffer_display_table());
  // The stretch ends where the source of the property ends: at the overlay's end if an overlay
  // supplied it, else at the next change of the `display' text property.
  if (OVERLAYP(overlay)) {
    *stretch = overlay_end(overlay);
  } else {
    lisp_object end = Fnext_single_property_change(make_fixnum(pos), Qdisplay, Qnil, make_fixnum(ZV));
    *stretch = FIXNUMP(end) ? XFIXNUM(end) : ZV;
  }
  return width;
}

// Compositions met by the column scans, static and automatic, a cluster at
// a time, through the same iterator hooks as the display.
struct column_compositions {
  composition_it it;
  window *w;
  intptr_t resume;  // where the active composition's next cluster starts

  // Automatic compositions are shaped for the frame of WIN, by default the
  // window showing the buffer (the selected one when none does).
  void start(intptr_t pos, intptr_t pos_byte, window *win = nullptr) {
    it = composition_it{};
    // The id must be made negative by hand, since the zero left by the initializer would be read
    // in cluster_at as an active composition.
    it.id = -1;
    if (!win) {
      lisp_object shown = Fget_buffer_window(make_lisp_buffer(current_buffer), Qnil);
      win = XWINDOW(WINDOW_LIVE_P(shown) ? shown : selected_window);
    }
    w = win;
    composition_compute_stop_pos(&it, pos, pos_byte, ZV, Qnil, true);
  }
  // The cluster starting at POS, if any: its characters, bytes and columns.
  // The scan may have jumped (invisible text, `display' properties) since
  // the last call; the iterator is then set anew at POS.  May run Lisp.
  bool cluster_at(intptr_t pos, intptr_t pos_byte, intptr_t *nchars, intptr_t *nbytes, intptr_t *width) {
    // Two states are out of step with POS: an active composition whose next cluster starts
    // elsewhere, and an idle iterator whose stop position was already passed. Without the reset,
    // clusters would be reported for text the scan has left.
    if ((it.id >= 0 && pos != resume) || (it.id < 0 && it.stop_pos < pos))
      composition_compute_stop_pos(&it, pos, pos_byte, ZV, Qnil, true);
    // While no composition is active, one can begin only at the stop position. For other positions
    // this returns without touching the output arguments, and the caller measures the character by
    // itself.
    if (it.id < 0 && (it.stop_pos != pos || !composition_reseat_it(&it, pos, pos_byte, ZV, w, -1, nullptr, Qnil)))
      return false;
    composition_update_it(&it, pos, pos_byte, Qnil);
    *nchars = it.cluster_nchars, *nbytes = it.cluster_nbytes, *width = it.cluster_width;
    resume = pos + it.cluster_nchars;
    // A composition may have several clusters. While some are left, the iterator stays on it and
    // starts the next call at the following cluster; after the last one it looks for the next
    // place a composition could start.
    if (it.cluster_to < it.glyph_count)
      it.cluster_from = it.cluster_to;
    else  // past its last cluster
      composition_compute_stop_pos(&it, resume, pos_byte + it.cluster_nbytes, ZV, Qnil, true);
    return true;
  }
};

// Columns of the well-formed multibyte character CH shown with DP.
static intptr_t multibyte_char_width(int ch, lisp_object dp, bool ctl_arrow) {
  lisp_object v = dp_vector(dp, ch);
  // The cap keeps one character with a huge display vector from adding more than 1000 columns.
  if (!NILP(v)) return std::min(ASIZE(v), ptrdiff_t(1000));
  if (ASCII_CHAR_P(ch)) return ch == '\t' ? sane_tab_width() : ch == '\n' ? 0 : plain_byte_width(ch, ctl_arrow);
  return char_table_width(ch);
}

// Bytes of the character at BYTEPOS, 0 when they do not form the sequence its
// first byte announces.
static int wellformed_length(intptr_t bytepos) {
  // The buffer is zeroed because the copy stops at the end of the text. A sequence cut off there
  // leaves zero bytes, which cannot be continuation bytes, so it is reported as malformed instead
  // of being read past the end.
  unsigned char bytes[MAX_MULTIBYTE_LENGTH] = {};
  int lead = BYTES_BY_CHAR_HEAD(FETCH_BYTE(bytepos));
  for (int i = 0; i < lead && bytepos + i < Z_BYTE; i++) bytes[i] = FETCH_BYTE(bytepos + i);
  int len = multibyte_length(bytes, bytes + lead, true, true);
  return len == lead ? len : 0;
}

// Lines are truncated in the window that shows the current buffer.
static bool lines_truncated() {
  if (!NILP(BVAR(current_buffer, truncate_lines))) return true;
  if (NILP(Vtruncate_partial_width_windows)) return false;
  lisp_object win = Fget_buffer_window(make_lisp_buffer(current_buffer), Qnil);
  if (!WINDOW_LIVE_P(win)) return false;
  window *w = XWINDOW(win);
  // A window as wide as its frame is not a partial-width one and does not count. For the others, a
  // non-integer setting always truncates, and an integer does so below that width: with 50, a body
  // of 40 columns is truncated and one of 80 is not.
  if (w->total_cols >= XFRAME(w->frame)->total_cols) return false;
  return !FIXNUMP(Vtruncate_partial_width_windows) ||
         window_body_width(w, window_body_in_canonical_chars) < XFIXNUM(Vtruncate_partial_width_windows);
}

// Scan from the start of the line holding point to *ENDPOS (default point),
// the goal column *GOALCOL or the line's end, whichever is first; the position
// and column reached replace *ENDPOS and *GOALCOL, and the place where the last
// character started goes to *PREVPOS, *PREVBPOS, *PREVCOL.  Any may be null.
static void scan_for_column(intptr_t *endpos, intptr_t *goalcol, intptr_t *prevpos, intptr_t *prevbpos,
                            intptr_t *prevcol) {
  intptr_t goal = goalcol ? *goalcol : MOST_POSITIVE_FIXNUM;
  intptr_t end = endpos ? *endpos : PT;
  intptr_t scan_byte, scan = line_start_of_point(&scan_byte);
  intptr_t col = 0, prev_col = 0, prev_pos = scan, prev_byte = scan_byte;
  // Starting the boundary at the scan position forces an invisibility check before the first
  // character is counted.
  intptr_t next_boundary = scan;

  // In a truncated, very long line the column is estimated as one per character, which avoids
  // reading the line from its start. The price is that tabs, wide characters and hidden text are
  // not taken into account.
  if (current_buffer->long_line_optimizations && lines_truncated()) {
    intptr_t line_end = find_newline(scan, scan_byte, 0, -1, 1, nullptr, nullptr, false);
    intptr_t last = line_end > BEGV && line_end <= ZV && FETCH_BYTE(CHAR_TO_BYTE(line_end) - 1) == '\n' && line_end > scan
                        ? line_end - 1
                        : line_end;
    // The comparison is made on the distance because GOAL can be MOST_POSITIVE_FIXNUM, where SCAN
    // + GOAL might overflow.
    intptr_t pos = goal > end - scan ? end : scan + goal;
    if (pos > last) pos = last;
    // Only places far into the line are estimated; nearer ones go through the exact scan below.
    // With a line start of 1001 and a goal of 50000 inside the line, and a threshold below that,
    // position 51001 is reported as column 50000 and the previous character as 51000 at column
    // 49999.
    if (pos - scan > large_hscroll_threshold) {
      col = pos - scan;
      prev_pos = pos - 1, prev_col = col - 1, prev_byte = CHAR_TO_BYTE(prev_pos);
      scan = pos, scan_byte = CHAR_TO_BYTE(pos);
      goto done;
    }
  }

  {
    bool ctl_arrow = !NILP(BVAR(current_buffer, ctl_arrow));
    bool multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
    // With `selective-display' t, a carriage return hides the rest of the line, so the visible
    // line ends there just as at a newline.
    bool cr_ends = EQ(BVAR(current_buffer, selective_display), Qt);
    int tab_width = sane_tab_width();
    lisp_object dp = buffer_display_table();
    column_compositions compositions;
    compositions.start(scan, scan_byte);
    for (;;) {
      while (scan == next_boundary) {
        intptr_t old = scan;
        scan = skip_invisible(scan, &next_boundary, end, Qnil);
        if (scan != old) scan_byte = CHAR_TO_BYTE(scan);
        if (scan >= end) goto done;
      }
      if (scan >= end) break;
      // Stop after skipping, so the cursor lands on a visible character.
      if (col >= goal) break;
      // The state before the step is kept so that the caller can find the character that crossed
      // the goal. Fmove_to_column needs it to split a tab.
      prev_col = col, prev_pos = scan, prev_byte = scan_byte;

      intptr_t stretch = scan, w = display_width(scan, col, &stretch);
      if (w >= 0) {
        col += w;
        if (stretch > scan) {
          scan = std::min(stretch, ZV), scan_byte = CHAR_TO_BYTE(scan);
          continue;
        }
      }
      intptr_t nchars, nbytes;
      if (compositions.cluster_at(scan, scan_byte, &nchars, &nbytes, &w)) {
        // A cluster that END falls inside is stepped over without adding its columns, so point in
        // the middle of a cluster has the column where the cluster starts. With three characters
        // at 10 and END at 11, the scan moves to 13 and the column stays.
        if (scan + nchars <= end) col += w;
        scan += nchars, scan_byte += nbytes;
        continue;
      }

      int c = FETCH_BYTE(scan_byte);
      // Display vectors for multibyte characters are looked up in multibyte_char_width below; this
      // branch handles single bytes.
      if (!(multibyte && c >= 0x80)) {
        lisp_object v = dp_vector(dp, c);
        if (!NILP(v)) {
          for (ptrdiff_t i = 0; i < ASIZE(v); i++) {
            int g = glyph_or_space(AREF(v, i));
            // A newline among the glyphs ends the line as a real one does, though the glyphs
            // before it have been counted by then.
            if (g == '\n' || (g == '\r' && cr_ends)) goto done;
            col = g == '\t' ? next_tab_stop(col, tab_width) : col + 1;
          }
          scan++, scan_byte++;
          continue;
        }
      }
      if (c == '\n' || (c == '\r' && cr_ends)) break;
      if (c == '\t') {
        col = next_tab_stop(col, tab_width);
        scan++, scan_byte++;
      } else if (multibyte && c >= 0x80) {
        int len = wellformed_length(scan_byte);
        if (len == 0) {
          // A broken sequence is one character shown as octal bytes of four columns: three
          // announced bytes make 12 columns.
          len = BYTES_BY_CHAR_HEAD(c);
          col += 4 * len;
        } else {
          col += multibyte_char_width(FETCH_MULTIBYTE_CHAR(scan_byte), dp, ctl_arrow);
        }
        scan++, scan_byte += len;
      } else {
        col += plain_byte_width(c, ctl_arrow);
        scan++, scan_byte++;
      }
    }
  }
done:
  // The cache files the column under point even if the scan stopped elsewhere. Fmove_to_column,
  // which does scan elsewhere, moves point and then fills the cache again.
  set_column_cache(col);
  if (goalcol) *goalcol = col;
  if (endpos) *endpos = scan;
  if (prevpos) *prevpos = prev_pos;
  if (prevbpos) *prevbpos = prev_byte;
  if (prevcol) *prevcol = prev_col;
}

// --- current_column ---------------------------------------------------------------------------

// Column of point read backward from point over the plain bytes of its line.
static intptr_t backward_column(intptr_t line_start_byte) {
  // This works a byte at a time and knows nothing of overlays, text properties or multibyte
  // characters, so current_column must have ruled them out. Reading backward, the column where a
  // segment starts is unknown, but a segment that follows a tab starts at a tab stop, so its width
  // alone is enough.
  lisp_object dp = buffer_display_table();
  bool ctl_arrow = !NILP(BVAR(current_buffer, ctl_arrow));
  bool cr_ends = EQ(BVAR(current_buffer, selective_display), Qt);
  int tab_width = sane_tab_width();
  intptr_t col = 0, post_tab = 0;
  bool tab_seen = false;
  for (intptr_t b = PT_BYTE; b > line_start_byte;) {
    int c = FETCH_BYTE(--b);
    lisp_object v = dp_vector(dp, c);
    ptrdiff_t n = NILP(v) ? 1 : ASIZE(v);
    for (ptrdiff_t i = n - 1; i >= 0; i--) {
      int g = NILP(v) ? c : glyph_or_space(AREF(v, i));
      if (g >= 32 && g < 127) {
        col++;
      } else if (g == '\n' || (g == '\r' && cr_ends)) {
        goto done;
      } else if (g == '\t') {
        // A tab closes the segment to its right, whose width is now known.
        if (tab_seen) col = next_tab_stop(col, tab_width);
        post_tab += col;
        col = 0;
        tab_seen = true;
      } else {
        col += !NILP(v) ? 1 : plain_byte_width(g, ctl_arrow);
      }
    }
  }
done:
  // What is left in COL is the text before the line's first tab. It starts at column 0 and is
  // rounded up by that tab, then the width of all that follows is added.
  if (tab_seen) col = next_tab_stop(col, tab_width) + post_tab;
  return col;
}

// Three ways lead to the column, cheapest first: the cache, a count of characters in very long
// lines, and a real scan, forward or backward depending on what the buffer holds.
intptr_t current_column() {
  if (PT == last_known_column_point && MODIFF == last_known_column_modified) return last_known_column;
  intptr_t start_byte, start = line_start_of_point(&start_byte);
  // Past the threshold the distance from the line start stands in for the column. This estimate is
  // returned without being cached.
  if (current_buffer->long_line_optimizations && FIXNUMP(Vlong_line_threshold) &&
      PT - start > XFIXNUM(Vlong_line_threshold))
    return PT - start;
  // The backward scan needs plain text with one byte per character. Intervals or overlays could
  // hide or stretch text, and Z differing from Z_BYTE means that multibyte characters are present;
  // such buffers take the forward scan.
  if (current_buffer->text->intervals || buffer_has_overlays(current_buffer) || Z != Z_BYTE) {
    // A goal that large is not reached in practice, so the forward scan is stopped by point or by
    // the end of the line.
    intptr_t col = MOST_POSITIVE_FIXNUM;
    scan_for_column(nullptr, &col, nullptr, nullptr, nullptr);
    return col;
  }
  intptr_t col = backward_column(start_byte);
  set_column_cache(col);
  return col;
}

// --- Indentation ------------------------------------------------------------------------------

intptr_t position_indentation(intptr_t pos_byte) {
  int tab_width = sane_tab_width();
  bool multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  intptr_t col = 0, pos = BYTE_TO_CHAR(pos_byte), next_boundary = pos;
  for (;;) {
    while (pos == next_boundary) {
      intptr_t old = pos;
      pos = skip_invisible(pos, &next_boundary, ZV, Qnil);
      if (pos >= ZV) return col;
      if (pos != old) pos_byte = CHAR_TO_BYTE(pos);
    }
    if (pos_byte >= ZV_BYTE) return col;
    int c = FETCH_BYTE(pos_byte);
    int len = 1;
    if (c == ' ') {
      col++;
    } else if (c == '\t') {
      col = next_tab_stop(col, tab_width);
    } else if (c >= 0x80 && !multibyte) {
      if (c != 160) return col;
      col++;
    } else if (c >= 0x80) {
      int ch = string_char_and_length(BYTE_POS_ADDR(pos_byte), &len);
      // In multibyte text, the space category decides what is a blank, and each such character
      // adds one column here whatever its display width.
      if (!CATEGORY_MEMBER(' ', char_category_set(ch))) return col;
      col++;
    } else {
      return col;
    }
    pos++, pos_byte += len;
  }
}

// POS must be a line start. An empty line takes the indentation of the nearest non-empty line
// above it, so empty lines inside a hidden block are hidden along with it: after a line indented
// by 4, an empty line also counts as 4.
bool indented_beyond_p(intptr_t pos, intptr_t pos_byte, intptr_t column) {
  while (pos > BEGV && FETCH_BYTE(pos_byte) == '\n') {
    // The character before a line start is a one-byte newline, so both positions can go back by
    // one together. The search then finds the start of the line which that newline ends.
    pos--, pos_byte--;
    pos = find_newline(pos, pos_byte, 0, -1, -1, nullptr, &pos_byte, false);
  }
  return position_indentation(pos_byte) >= column;
}

// Insert N copies of the ASCII character C at point, inheriting properties.
static void insert_repeated(char c, intptr_t n) {
  char chunk[256];
  std::memset(chunk, c, sizeof chunk);
  // Long runs go in by pieces of at most 256 characters, and a count of zero or less inserts
  // nothing.
  while (n > 0) {
    intptr_t k = std::min(n, intptr_t(sizeof chunk));
    insert_and_inherit(chunk, k);
    n -= k;
  }
}

DEFUN("current-column", Fcurrent_column, Scurrent_column, 0, 0, 0,
      "Return the column point is in, counting from 0 at the start of the line.\n"
      "Tabs, control characters, display tables, wide characters, invisible text\n"
      "and `display' spaces count as they are shown.")
() {
  return make_fixnum(current_column());
}

DEFUN("current-indentation", Fcurrent_indentation, Scurrent_indentation, 0, 0, 0,
      "Return the column of the first character of the current line that is\n"
      "not a space or a tab.")
() {
  intptr_t start_byte;
  line_start_of_point(&start_byte);
  return make_fixnum(position_indentation(start_byte));
}

DEFUN("indent-to", Findent_to, Sindent_to, 1, 2, "NIndent to column: ",
      "Insert tabs and spaces at point until it reaches COLUMN, and at least\n"
      "MINIMUM columns of them when MINIMUM is given.  Tabs are used only\n"
      "while `indent-tabs-mode' is non-nil.  Return the column reached.")
(lisp_object column, lisp_object minimum) {
  CHECK_FIXNUM(column);
  intptr_t min = 0;
  if (!NILP(minimum)) CHECK_FIXNUM(minimum), min = XFIXNUM(minimum);
  intptr_t from = current_column();
  // MINIMUM can push the target beyond COLUMN: at column 10, a COLUMN of 8 with a MINIMUM of 2
  // gives 12. With no MINIMUM and point already past COLUMN, the target is the present column and
  // the text stays unchanged.
  intptr_t target = std::max(intptr_t(XFIXNUM(column)), from + min);
  if (target == from) return make_fixnum(target);
  if (indent_tabs_mode) {
    int tab_width = sane_tab_width();
    // This counts the tab stops between the two columns. From 5 to 20 with a width of 8 there are
    // two, so two tabs reach 16 and four spaces follow; from 9 to 14 there is none and only spaces
    // are used.
    intptr_t tabs = target / tab_width - from / tab_width;
    if (tabs != 0) {
      insert_repeated('\t', tabs);
      from = target / tab_width * tab_width;
    }
  }
  insert_repeated(' ', target - from);
  // Inserting moved point and changed the modification count, so the cached entry is stale; the
  // column is known here and need not be scanned for.
  set_column_cache(target);
  return make_fixnum(target);
}

DEFUN("move-to-column", Fmove_to_column, Smove_to_column, 1, 2, "NMove to column: ",
      "Put point at COLUMN of the current line, or as close as the line allows.\n"
      "With FORCE non-nil a tab that spans COLUMN is split into spaces so that\n"
      "point lands exactly there; with FORCE t a short line is padded too.\n"
      "Return the column reached.")
(lisp_object column, lisp_object force) {
  CHECK_FIXNAT(column);
  intptr_t goal = XFIXNUM(column);
  intptr_t pos = ZV, col = goal, prev_pos, prev_byte, prev_col;
  scan_for_column(&pos, &col, &prev_pos, &prev_byte, &prev_col);
  set_point(pos);
  // The column can exceed the goal only when the last thing passed spans several columns. Of these
  // only a tab is split; after a wide character point stays behind it and the larger column is
  // returned.
  if (!NILP(force) && col > goal) {
    if (FETCH_CHAR(prev_byte) == '\t' && prev_col < goal && prev_byte < PT_BYTE) {
      set_point_both(prev_pos, prev_byte);
      // The tab is replaced in two parts around point. For a tab from column 2 to 8 and a goal of
      // 5, three spaces go in before it, the tab is deleted, and the gap from 5 to 8 is filled
      // again so that the text after it keeps its column.
      insert_repeated(' ', goal - prev_col);
      del_range(PT, PT + 1);
      intptr_t goal_pt = PT, goal_byte = PT_BYTE;
      Findent_to(make_fixnum(col), Qnil);
      // Findent_to leaves point after the padding, so point is put back where the goal column is.
      set_point_both(goal_pt, goal_byte);
      col = goal;
    }
  }
  // Padding a short line takes a FORCE of exactly t; another non-nil value allows tab splitting
  // but leaves short lines alone.
  if (col < goal && EQ(force, Qt)) Findent_to(make_fixnum(col = goal), Qnil);
  set_column_cache(col);
  return make_fixnum(col);
}

// --- Motion estimate --------------------------------------------------------------------------

static motion_position val_compute_motion, val_vmotion;

// `selective-display' as a number: its fixnum, -1 for another non-nil value.
static intptr_t selective_value() {
  lisp_object s = BVAR(current_buffer, selective_display);
  return FIXNUMP(s) ? XFIXNUM(s) : NILP(s) ? 0 : -1;
}

// Decide whether the width-run cache is used, making or freeing it as the
// buffer wants; returns the cache in use, or null.
static region_cache *width_run_cache_on_off(buffer **owner) {
  // An indirect buffer shares its text with its base buffer, so the cache hangs on the base, while
  // each buffer keeps a width table of its own.
  buffer *b = current_buffer, *base = b->base_buffer ? b->base_buffer : b;
  auto wants = [](buffer *x) {
    // The cache equates a character with a byte, hence the restriction to unibyte buffers.
    return !NILP(BVAR(x, cache_long_scans)) && NILP(BVAR(x, enable_multibyte_characters));
  };
  *owner = base;
  if (!wants(b)) {
    // An indirect buffer that does not want the cache must not free it while the base buffer still
    // does. In the same way, it does not create one below unless the base wants it too.
    if (!(b->base_buffer && wants(base)) && base->width_run_cache) {
      free_region_cache(base->width_run_cache);
      base->width_run_cache = nullptr;
      BVAR(b, width_table) = Qnil;
    }
    return nullptr;
  }
  if (!base->width_run_cache && (!b->base_buffer || wants(base))) {
    base->width_run_cache = new_region_cache();
    recompute_width_table(b, buffer_display_table());
  }
  return base->width_run_cache;
}

// The columns of W's text area that the mark of a continued or truncated
// line takes at the line's START_SIDE or end, as layout leaves them: one
// where no fringe is there to hold it (with reordering, a missing left
// fringe costs a column at the end too, right-to-left lines ending there).
static int edge_mark_columns(window *w, bool start_side) {
  frame *f = XFRAME(w->frame);
  if (!FRAME_WINDOW_P(f)) return 1;
  if (f->no_special_glyphs) return 0;
  if (window_fringe_width(w, start_side) == 0) return 1;
  bool reordered = !redisplay__inhibit_bidi && !NILP(BVAR(current_buffer, bidi_display_reordering)) &&
                   !NILP(BVAR(current_buffer, enable_multibyte_characters));
  return !start_side && reordered && window_fringe_width(w, true) == 0 ? 1 : 0;
}

// Walks the text from FROM, tracking the screen place of each step, and stops at TO, at the target
// place or at ZV, whichever comes first. The state before the last step is kept, since an
// overshoot may show only after a character has been counted. A negative WIDTH means the window's
// own, less the column for the continuation mark.
motion_position *compute_motion(intptr_t from, intptr_t frombyte, intptr_t fromvpos, intptr_t fromhpos,
                                bool did_motion, intptr_t to, intptr_t tovpos, intptr_t tohpos, intptr_t width,
                                intptr_t hscroll, intptr_t tab_offset, window *w) {
  lisp_object window = make_lisp_window(w);
  frame *f = XFRAME(w->frame);
  int tab_width = sane_tab_width();
  bool ctl_arrow = !NILP(BVAR(current_buffer, ctl_arrow));
  bool multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  lisp_object dp = window_display_table(w);
  intptr_t selective = selective_value();
  intptr_t selective_rlen = 0;
  if (selective && !NILP(dp)) {
    // The length of this vector is the number of columns that the mark for hidden lines takes;
    // without a vector the mark adds nothing.
    lisp_object invis = XCHAR_TABLE(dp)->extras[4];
    if (VECTORP(invis)) selective_rlen = ASIZE(invis);
  }
  int continuation_glyph_width = edge_mark_columns(w, false), left_mark_width = edge_mark_columns(w, true);
  if (width < 0) width = window_body_width(w, window_body_in_canonical_chars) - continuation_glyph_width;

  // Runs of one-column characters are known to the cache; others are counted.
  buffer *cache_owner;
  region_cache *cache = width_run_cache_on_off(&cache_owner);
  lisp_object widthtab = BVAR(current_buffer, width_table);
  // The width table describes the buffer's display table. If the window uses a different one, the
  // recorded runs may be wrong for it, so the cache is left aside for this call.
  if (cache && (!EQ(dp, buffer_display_table()) || !VECTORP(widthtab))) cache = nullptr;
  // The display table has changed since the runs were recorded, so the cache and the table are
  // renewed together.
  if (cache && !disptab_matches_widthtab(dp, widthtab)) {
    free_region_cache(cache);
    cache = cache_owner->width_run_cache = new_region_cache();
    recompute_width_table(current_buffer, dp);
  }

  intptr_t pos = from, pos_byte = frombyte, hpos = fromhpos, vpos = fromvpos;
  intptr_t prev_pos = from, prev_pos_byte = frombyte, prev_hpos = 0, prev_vpos = vpos;
  // TAB_OFFSET holds the columns used by earlier screen lines of the same text line. CONTIN_HPOS
  // is where the character that broke the line began, and WIDE_COLUMN_END is where the last wide
  // character ended, 0 after other characters.
  intptr_t prev_tab_offset = tab_offset, contin_hpos = 0, wide_column_end = 0;
  intptr_t next_boundary = from;
  intptr_t run_start = from, run_end = from, run_width = 0, next_run = from;
  intptr_t steps = 0;
  column_compositions compositions;
  compositions.start(from, frombyte, w);

  auto quit_check = [&] {
    // A scan over a large text can take long, so a quit is allowed now and then, but not so often
    // that the check costs time.
    if (++steps % 65536 == 0) maybe_quit();
  };
  auto back_off = [&] {
    pos = prev_pos, pos_byte = prev_pos_byte, hpos = prev_hpos, vpos = prev_vpos, tab_offset = prev_tab_offset;
  };
  auto target_reached = [&] { return vpos > tovpos || (vpos == tovpos && hpos >= tohpos); };
  // The break came because the next character did not fit on the line.
  auto screen_back_off = [&] {
    // Stepping back then puts the result in front of that character, at column 0 of the new screen
    // line, instead of after it.
    if (contin_hpos && prev_hpos == 0 && hpos > tohpos && (contin_hpos == width || wide_column_end > width))
      back_off();
  };
  auto record_run = [&] {
    // Only one-column runs are recorded, because the lookup below advances by one column per
    // character.
    if (cache && run_width == 1 && run_end > run_start) know_region_cache(cache_owner, cache, run_start, run_end);
  };

  for (;;) {
    quit_check();
    while (pos == next_boundary) {
      quit_check();
      if (target_reached()) {
        screen_back_off();
        break;
      }
      // DID_MOTION says that an earlier call already counted the overlay strings at FROM, as
      // happens when vmotion first measures the column of its start. The flag holds for that first
      // position alone.
      if (!did_motion) {
        unsigned char *ovstr;
        ptrdiff_t n = overlay_strings(pos, window, &ovstr);
        hpos += multibyte ? strwidth(reinterpret_cast<char *>(ovstr), n) : n;
      }
      did_motion = false;
      // At TO the boundary is not moved on, so the loop has to be left here or it would not end.
      if (pos >= to) break;
      intptr_t newpos = skip_invisible(pos, &next_boundary, to, window);
      if (newpos >= to) {
        pos = std::min(to, newpos), pos_byte = CHAR_TO_BYTE(pos);
        goto after_loop;
      }
      if (newpos != pos) pos = newpos, pos_byte = CHAR_TO_BYTE(pos);
    }

    // The right margin: truncate the rest of the line, or continue it.
    if (hpos > width) {
      // WIDTH leaves out the column of the continuation mark; it is added back because the
      // partial-width settings speak of the whole window. Horizontal scrolling implies truncation
      // by itself.
      intptr_t total = width + continuation_glyph_width;
      bool truncate = hscroll != 0 || !NILP(BVAR(current_buffer, truncate_lines)) ||
                      (!NILP(Vtruncate_partial_width_windows) && total < f->total_cols &&
                       (!FIXNUMP(Vtruncate_partial_width_windows) || total < XFIXNUM(Vtruncate_partial_width_windows)));
      if (truncate) {
        if (pos <= to) {
          pos = find_before_next_newline(pos, to, 1, &pos_byte);
          hpos = width;
          prev_hpos = width, prev_vpos = vpos, prev_tab_offset = tab_offset;
          // The jump to the newline may have passed the boundary, and a boundary behind the
          // position would not be met again. Placing it just after the newline makes the next line
          // start with a fresh check.
          if (pos >= next_boundary) next_boundary = pos + 1;
        }
      } else {
        prev_tab_offset = tab_offset;
        // A wide character that did not fit moves whole to the next line.
        intptr_t shift = wide_column_end > width ? prev_hpos : width;
        hpos -= shift, tab_offset += shift;
        vpos++;
        contin_hpos = prev_hpos;
        prev_hpos = 0, prev_vpos = vpos;
      }
    }

    if (pos > to) {
      back_off();
      // Broken inside a multi-column character such as a tab or ^X.
      if (contin_hpos && prev_hpos == 0 && contin_hpos < width && !wide_column_end) hpos = contin_hpos, vpos--;
      break;
    }
    if (target_reached()) {
      screen_back_off();
      break;
    }
    if (pos >= ZV) break;

    prev_hpos = hpos, prev_vpos = vpos, prev_pos = pos, prev_pos_byte = pos_byte;
    wide_column_end = 0;

    if (cache && pos >= next_run) {
      intptr_t known_end;
      if (region_cache_forward(cache_owner, cache, pos, &known_end)) {
        intptr_t len = std::min(known_end, to) - pos;
        // The jump over a known run is cut at TO, at the target column and at the right margin, so
        // that the checks at the top of the loop see these places exactly. At column 70 with a
        // width of 79, a run of 40 characters advances by 9.
        if (vpos == tovpos && hpos + len > tohpos) len = std::max(tohpos - hpos, intptr_t(0));
        if (hpos + len > width) len = std::max(width - hpos, intptr_t(0));
        hpos += len;
        if (len > 0) prev_hpos = hpos - 1;
        pos += len, pos_byte += len;
        next_run = pos + 1;
        if (len > 0) continue;
      } else {
        next_run = known_end + 1;
      }
    }

    intptr_t nchars, nbytes, cwidth;
    if (compositions.cluster_at(pos, pos_byte, &nchars, &nbytes, &cwidth)) {
      hpos += cwidth;
      pos += nchars, pos_byte += nbytes;
      continue;
    }

    int c = FETCH_BYTE(pos_byte);
    pos++, pos_byte++;
    if (cache) {
      intptr_t wc = XFIXNUM(AREF(widthtab, c));
      // A run grows while characters adjoin and have the same width. Anything else closes it,
      // recording it if it qualifies, and starts a new run at this character.
      if (pos - 1 == run_end && wc == run_width) {
        run_end = pos;
      } else {
        record_run();
        run_width = wc, run_start = pos - 1, run_end = pos;
      }
    }

    // For a multibyte character this byte is just the first of several, so its display vector is
    // looked up later from the whole character.
    lisp_object v = multibyte && c >= 0x80 ? Qnil : dp_vector(dp, c);
    ptrdiff_t n = NILP(v) ? 1 : ASIZE(v);
    for (ptrdiff_t i = 0; i < n; i++) {
      int g = NILP(v) ? c : glyph_or_space(AREF(v, i));
      if (g >= 32 && g < 127) {
        hpos++;
      } else if (g == '\t') {
        // The remainder is the distance past the last tab stop in the text line, not the screen
        // line. At column 10 of a first line with a width of 8 it is 2, and the tab ends at 16; at
        // column 1 after 79 continued columns it is 0, and the tab takes 8.
        intptr_t tem = (hpos + tab_offset + hscroll - (hscroll > 0)) % tab_width;
        // In C++ the remainder takes the sign of the left operand, so a start column left of the
        // window's edge can make it negative.
        if (tem < 0) tem += tab_width;
        hpos += tab_width - tem;
      } else if (g == '\n') {
        // POS is already past the newline, so this tests the line that follows. If that line is
        // hidden, no new screen line starts here.
        if (selective > 0 && indented_beyond_p(pos, pos_byte, selective)) {
          if (pos < to) {
            // Skip the hidden lines at once; the newline that ends them is
            // read next, so it starts the next screen line.
            bool past_newline = false;
            do {
              quit_check();
              pos = find_before_next_newline(pos, to, 1, &pos_byte);
              past_newline = pos < to;
              if (past_newline) pos++, pos_byte++;
            } while (pos < to && indented_beyond_p(pos, pos_byte, selective));
            hpos = std::min(hpos + selective_rlen, width);
            // Stepping back onto the last newline lets the main loop read it again. This time the
            // following line is visible, so the screen line is advanced in the usual way.
            if (past_newline) pos--, pos_byte--;
          }
        } else {
          vpos++;
          // Columns scrolled off at the left are counted as negative: with a scroll of 10 and a
          // one-column mark, a line starts at -9.
          hpos = -hscroll + (hscroll > 0 ? left_mark_width : 0);
          tab_offset = 0;
        }
        contin_hpos = 0;
      } else if (g == '\r' && selective < 0) {
        // With `selective-display' non-nil but not a positive number, a carriage return hides the
        // rest of the line. The scan jumps to the newline, and the boundary is moved up if the
        // jump passed it.
        if (pos < to) pos = find_before_next_newline(pos, to, 1, &pos_byte);
        if (next_boundary < pos) next_boundary = pos;
        hpos = std::min(hpos + selective_rlen, width);
      } else if (multibyte && g >= 0x80 && NILP(v)) {
        int len = wellformed_length(pos_byte - 1);
        intptr_t cw;
        if (len == 0) {
          len = BYTES_BY_CHAR_HEAD(c);
          cw = 4 * len;
        } else {
          cw = multibyte_char_width(STRING_CHAR(BYTE_POS_ADDR(pos_byte - 1)), dp, ctl_arrow);
          if (cw > 1) wide_column_end = hpos + cw;
        }
        // One byte was consumed when C was fetched, so only the remaining bytes of the sequence
        // are added.
        pos_byte += len - 1;
        hpos += cw;
      } else if (!NILP(v)) {
        hpos++;
      } else {
        hpos += plain_byte_width(g, ctl_arrow);
      }
    }
  }
after_loop:
  record_run();
  // The result lives in static storage that the next call overwrites, so callers must read what
  // they need before calling again.
  motion_position &val = val_compute_motion;
  val.bufpos = pos, val.bytepos = pos_byte, val.hpos = hpos, val.vpos = vpos;
  // A zero PREV_HPOS together with a recorded break means that the last step began at the start of
  // a continuation line. PREVHPOS then reports the column on the line before.
  val.contin = contin_hpos && prev_hpos == 0;
  val.prevhpos = val.contin ? contin_hpos : prev_hpos;
  return &val;
}

// The newline ending at POS - 1 is hidden by an `invisible' property read from OBJECT.
static bool invisible_at(intptr_t pos, lisp_object object) {
  return invisibility(Fget_char_property(make_fixnum(pos), Qinvisible, object)) != 0;
}

// Back from the line start PREVLINE over lines hidden by selective display or
// invisible newlines; CHECK_OFFSET picks where the `invisible' test looks.
static intptr_t visible_line_start(intptr_t prevline, intptr_t *bytepos, intptr_t selective, lisp_object object,
                                   int check_offset) {
  // Each round moves to the previous line start and updates the byte position too, because
  // indented_beyond_p reads from it. An offset of -1 tests the newline before the line, and 0
  // tests the line's first character.
  while (prevline > BEGV && ((selective > 0 && indented_beyond_p(prevline, *bytepos, selective)) ||
                             invisible_at(prevline + check_offset, object)))
    prevline = find_newline_no_quit(prevline - 1, *bytepos - 1, -1, bytepos);
  return prevline;
}

motion_position *vmotion(intptr_t from, intptr_t from_byte, intptr_t vtarget, window *w) {
  intptr_t hscroll = w->hscroll;
  // In a scrolled window a line starts left of the edge, so line starts have this negative column,
  // the same that compute_motion uses after a newline.
  intptr_t lmargin = hscroll > 0 ? edge_mark_columns(w, true) - hscroll : 0;
  lisp_object buffer = make_lisp_buffer(current_buffer);
  lisp_object object = EQ(w->contents, buffer) ? make_lisp_window(w) : buffer;
  // Other negative numbers act like -1, the carriage-return kind.
  intptr_t selective = std::max(selective_value(), intptr_t(-1));
  constexpr intptr_t far = 1 << 15;  // never reached
  intptr_t vpos = 0, bytepos;

  if (vtarget <= 0) {
    // At least one round is needed even for a target of 0, because the start of the screen line
    // holding FROM is found only by laying out its text line from the beginning.
    bool first = true;
    while ((first || vpos > vtarget) && from > BEGV) {
      first = false;
      intptr_t prevline = find_newline_no_quit(from - 1, CHAR_TO_BYTE(from - 1), -1, &bytepos);
      prevline = visible_line_start(prevline, &bytepos, selective, object, -1);
      motion_position *m = compute_motion(prevline, bytepos, 0, lmargin, false, from, far, far, -1, hscroll, 0, w);
      // The scan ends at FROM, so its line count is the number of screen lines between the two
      // places. A whole text line is taken at a time and may go too far: with a target of -2 and a
      // line that takes 3, the count is -3 and the code below goes forward again by one.
      vpos -= m->vpos;
      from = prevline, from_byte = bytepos;
    }
    // Either the target was met exactly or the text began first, in which case fewer lines are
    // reported than were asked for.
    if (vpos >= vtarget) {
      val_vmotion = {from, from_byte, lmargin, vpos, 0, 0};
      return &val_vmotion;
    }
  }
  intptr_t from_hpos = lmargin;
  bool did_motion = false;
  // Starting inside a text line, the column of FROM is not known and is measured from the line's
  // visible start. DID_MOTION then keeps the overlay strings at FROM from being counted twice.
  if (from > BEGV && FETCH_BYTE(from_byte - 1) != '\n') {
    intptr_t prevline = find_newline_no_quit(from, from_byte, -1, &bytepos);
    prevline = visible_line_start(prevline, &bytepos, selective, object, 0);
    from_hpos = compute_motion(prevline, bytepos, 0, lmargin, false, from, far, far, -1, hscroll, 0, w)->hpos;
    did_motion = true;
  }
  // The target column lies left of any real one, so the scan stops as soon as the target line is
  // reached.
  return compute_motion(from, from_byte, vpos, from_hpos, did_motion, ZV, vtarget, -far, -1, hscroll, 0, w);
}

// A fixnum pair (CAR . CDR) from a cons.
static void check_fixnum_pair(lisp_object pair) {
  CHECK_CONS(pair);
  CHECK_FIXNUM(XCAR(pair));
  CHECK_FIXNUM(XCDR(pair));
}

static intptr_t accessible_position(lisp_object pos) {
  intptr_t p = fix_position(pos);
  if (p < BEGV || p > ZV) args_out_of_range_3(pos, make_fixnum(BEGV), make_fixnum(ZV));
  return p;
}

DEFUN("compute-motion", Fcompute_motion, Scompute_motion, 7, 7, 0,
      "Work out where the text from FROM to TO would appear on the screen.\n"
      "FROM's screen position is START-COORDS, a cons (HPOS . VPOS).  The scan stops\n"
      "at TO or at STOP-COORDS (nil: the window's bottom right), whichever comes\n"
      "first.  WIDTH is the text width in columns (nil: the window's).  OFFSETS is\n"
      "nil or (HSCROLL . TAB-OFFSET).  WINDOW's display table, overlays and frame\n"
      "apply (nil: the selected window).\n"
      "The value is (POS HPOS VPOS PREVHPOS CONTIN).")
(lisp_object from, lisp_object frompos, lisp_object to, lisp_object topos, lisp_object width,
 lisp_object offsets, lisp_object window) {
  intptr_t from_pos = accessible_position(from), to_pos = accessible_position(to);
  check_fixnum_pair(frompos);
  if (!NILP(topos)) check_fixnum_pair(topos);
  if (!NILP(width)) CHECK_FIXNUM(width);
  intptr_t hscroll = 0, tab_offset = 0;
  if (!NILP(offsets)) {
    check_fixnum_pair(offsets);
    hscroll = XFIXNUM(XCAR(offsets)), tab_offset = XFIXNUM(XCDR(offsets));
    // The scroll and tab offsets must not be negative, and the tab offset is bounded to 32 bits;
    // otherwise the pair is signalled as out of range.
    if (hscroll < 0 || tab_offset < 0 || tab_offset > INT32_MAX) args_out_of_range(XCAR(offsets), XCDR(offsets));
  }
  struct window *w = decode_live_window(window);
  intptr_t tovpos, tohpos;
  if (NILP(topos)) {
    tovpos = window_body_height(w, window_body_in_canonical_chars);
    tohpos = window_body_width(w, window_body_in_canonical_chars) - edge_mark_columns(w, false);
  } else {
    tohpos = XFIXNUM(XCAR(topos)), tovpos = XFIXNUM(XCDR(topos));
  }
  // The Lisp pairs are (HPOS . VPOS), while compute_motion takes the line before the column, so
  // the cdr is passed first.
  motion_position *m = compute_motion(from_pos, CHAR_TO_BYTE(from_pos), XFIXNUM(XCDR(frompos)),
                                      XFIXNUM(XCAR(frompos)), false, to_pos, tovpos, tohpos,
                                      NILP(width) ? -1 : XFIXNUM(width), hscroll, tab_offset, w);
  return list5(make_fixnum(m->bufpos), make_fixnum(m->hpos), make_fixnum(m->vpos), make_fixnum(m->prevhpos),
               m->contin ? Qt : Qnil);
}

// --- Motion by screen lines ---

// Put back the buffer and point marker of a window that showed the current
// buffer only for a `vertical-motion': SAVED is (WINDOW BUFFER POINT POINT-BYTE).
static void restore_window_buffer(lisp_object saved) {
  window *w = XWINDOW(XCAR(saved));
  saved = XCDR(saved);
  wset_buffer(w, XCAR(saved));
  saved = XCDR(saved);
  // A nil point means that the marker pointed nowhere when it was saved, and there is no position
  // to restore. The buffer has to be put back first, because the marker is set in the window's
  // contents.
  if (FIXNUMP(XCAR(saved)))
    set_marker_both(w->point_marker, w->contents, XFIXNUM(XCAR(saved)), XFIXNUM(XCAR(XCDR(saved))));
}

static void restore_bidi_cache(void *snapshot) { bidi_unshelve_cache(snapshot, false); }

// COLUMN (a number) in pixels of frame F's columns, rounded; args-out-of-range
// with WINDOW and COLUMN beyond the 32-bit range.
static int column_pixels(lisp_object column, lisp_object window, frame *f) {
  CHECK_NUMBER(column);
  double x = extract_float(column) * f->column_width + 0.5;
  // The test is written as a negation so that a NaN, which fails both comparisons, is signalled
  // too and is not converted to int.
  if (!(x >= INT32_MIN && x <= INT32_MAX)) args_out_of_range(window, column);
  return int(x);
}

static bool string_has_newline_after(lisp_object string, int64_t charpos) {
  int64_t from = string_char_to_byte(string, std::max<int64_t>(charpos, 0));
  return from < SBYTES(string) && memchr(SDATA(string) + from, '\n', SBYTES(string) - from) != nullptr;
}

// How many screen lines the iterator may run past point's line on its way there.
static int expected_overshoot(const display_iterator *it, bool *display_string_at_point) {
  *display_string_at_point = false;
  if (it->composition.id >= 0) return 0;
  if (it->source == source_string) {
    int64_t newlines = 0;
    for (int64_t i = 0; i < SBYTES(it->string); i++) newlines += SREF(it->string, i) == '\n';
    *display_string_at_point = it->from_display_prop_p && BUFFERP(it->object) && it->area == area_text;
    // A string without newlines gives -1, meaning undecided; move_by_screen_lines may turn it into
    // 1 once it sees where the iterator has landed.
    return newlines > 0 ? int(std::min<int64_t>(newlines, INT32_MAX)) : -1;
  }
  if ((it->source == source_image && it->image_id >= 0) || it->source == source_stretch) return 0;
  return 1;
}

// Move IT on its line to pixel X; inside an overlay string that goes on
// past a newline, follow it to the line where its text is.
static void move_to_goal_x(display_iterator *it, int x, int lines) {
  move_it_in_display_line(it, ZV, x, move_op_x);
  // The search for text past a newline is not done when moving up.
  if (lines < 0 || it->area != area_text) return;
  while (it->source == source_string && !it->from_display_prop_p && STRINGP(it->string) &&
         string_has_newline_after(it->string, it->current.string_pos.charpos)) {
    display_pos before = it->current;
    move_it_by_lines(it, 1);
    move_it_in_display_line(it, ZV, x, move_op_x);
    if (it->current.pos.charpos == before.pos.charpos &&
        it->current.string_pos.charpos == before.string_pos.charpos)
      break;  // no progress: the string ends the buffer's text
  }
}

// Move IT, started at point in W, NLINES screen lines with optional pixel
// columns; the number of lines moved.
static int move_by_screen_lines(display_iterator *it, int nlines, bool have_point_x, int point_x,
                                int goal_x) {
  // The iterator may begin beyond point, when point is in text that is hidden or replaced on
  // display. This position is compared later to tell whether the walk to point ran past it.
  int64_t it_start = it->current.pos.charpos;
  bool string_at_point;
  int overshoot = expected_overshoot(it, &string_at_point);
  if (have_point_x) {
    it->hpos = it->current_x = point_x;
  } else {
    // Without a given column the layout is redone from the start of the visible line, so that the
    // pixel and column counts at point are right. A given POINT-COLUMN saves this walk.
    reseat_at_previous_visible_line_start(it);
    it->current_x = it->hpos = 0;
  }
  if (it->current.pos.charpos != PT) {
    bool before = string_at_point && PT > BEGV && FETCH_BYTE(it->current.pos.bytepos) != '\n';
    move_it_to(it, before ? PT - 1 : PT, -1, -1, -1, move_op_pos);
  }
  int start_vpos = 0;
  bool handled = false;
  if (it->current.pos.charpos > it_start) {
    if (overshoot == -1 && it->source == source_buffer && it->ch == '\n')
      overshoot = 1;
    else if (overshoot == 1 && it->vpos == 0 && it->current_x < it->last_visible_x)
      overshoot = 0;
    else if (string_at_point && it->vpos > 0)
      overshoot = it->vpos;
    else if (it->line_wrap == wrap_truncate && it->current_x >= it->last_visible_x && overshoot == 0 && it->vpos > 0)
      overshoot = 1;
    // The walk went past where it should have stopped, so the surplus lines are taken back before
    // the requested motion is counted.
    if (overshoot > 0) move_it_by_lines(it, -overshoot);
    handled = true;
  } else if (it->current.pos.charpos == PT - 1 && PT > BEGV && FETCH_BYTE(PT_BYTE - 1) == '\n' && nlines <= 0) {
    // The iterator stopped on the newline just before point, one line too high. Asking for one
    // line more and starting the count at -1 makes up for it, so the value returned still counts
    // from point's line.
    nlines++;
    start_vpos = -1;
    handled = true;
  }
  if (nlines <= 0) {
    it->vpos = start_vpos, it->current_y = 0;
    // With a count of 0 this goes to the start of the screen line. That is left out when the
    // caller's column is not beyond the goal, since the goal can then be reached by moving
    // forward.
    if ((nlines < 0 && it->current.pos.charpos > BEGV) || (nlines == 0 && !(have_point_x && point_x <= goal_x)))
      move_it_by_lines(it, nlines);
  } else if (handled) {
    it->vpos = start_vpos, it->current_y = 0;
    move_it_by_lines(it, nlines);
  } else if (it->current.pos.charpos < ZV) {
    bool rtl_moved = it->bidi_p && it->bidi_it.scan_direction == -1 && it->vpos != 0;
    it->vpos = 0, it->current_y = 0;
    if (it->current.pos.charpos < it_start || (rtl_moved && it->current.pos.charpos > it_start))
      move_it_by_lines(it, 1);
    while (it->current.pos.charpos == it_start) {  // point's character may take several lines
      int vpos = it->vpos;
      move_it_by_lines(it, 1);
      if (it->vpos == vpos) break;
    }
    if (nlines > 1) move_it_by_lines(it, nlines - 1);
  } else {
    it->vpos = 0, it->current_y = 0;
    move_it_by_lines(it, nlines);
    // At the end of the text the iterator may not have moved at all, and then no lines are
    // reported.
    if (it->current.pos.charpos == PT) it->vpos = 0;
  }
  if (goal_x >= 0) move_to_goal_x(it, goal_x + it->first_visible_x, nlines);
  return it->vpos;
}

DEFUN("vertical-motion", Fvertical_motion, Svertical_motion, 1, 3, 0,
      "Move point COUNT screen lines down (up when negative) in WINDOW, as shown.\n"
      "COUNT may be (COLUMN . LINES): then also move to COLUMN of the line reached.\n"
      "POINT-COLUMN, a number, says at which column point is now.  Returns the\n"
      "number of lines moved, fewer when the text ends first.")
(lisp_object count, lisp_object window, lisp_object point_column) {
  lisp_object goal_column = Qnil;
  if (CONSP(count)) {
    goal_column = XCAR(count);
    CHECK_NUMBER(goal_column);
    count = XCDR(count);
  }
  CHECK_FIXNUM(count);
  struct window *w = decode_live_window(window);
  window = make_lisp_window(w);
  intptr_t depth = specpdl_depth();
  // The layout reads the text through the window, so a window showing another buffer is switched
  // to the current one for the time being. The unwind entry is recorded before the switch, so an
  // error puts the window back too.
  if (XBUFFER(w->contents) != current_buffer) {
    lisp_object m = w->point_marker;
    lisp_object pt = XMARKER(m)->buf ? make_fixnum(marker_position(m)) : Qnil;
    lisp_object pt_byte = XMARKER(m)->buf ? make_fixnum(marker_byte_position(m)) : Qnil;
    record_unwind_protect(restore_window_buffer, list4(window, w->contents, pt, pt_byte));
    wset_buffer(w, Fcurrent_buffer());
    set_marker_both(w->point_marker, Qnil, PT, PT_BYTE);
  }
  intmax_t nlines = XFIXNUM(count);
  if (noninteractive) {
    // A batch session lays nothing out, so the column-based estimate is used. COLUMN and
    // POINT-COLUMN have no effect there.
    motion_position *m = vmotion(PT, PT_BYTE, nlines, w);
    set_point_both(m->bufpos, m->bytepos);
    return unbind_to(depth, make_fixnum(m->vpos));
  }
  frame *f = XFRAME(w->frame);
  bool have_point_x = !NILP(point_column);
  int point_x = have_point_x ? column_pixels(point_column, window, f) : 0;
  int lnum_width = NILP(Vdisplay_line_numbers) ? 0 : line_number_display_width(w);
  // Line numbers take up the left of the text area, so the goal is shifted right by their width;
  // -1 means that no column was asked for.
  int goal_x = NILP(goal_column) ? -1 : column_pixels(goal_column, window, f) + lnum_width * f->column_width;
  // The reordering cache is shared, and this layout would overwrite what a layout in progress
  // keeps there. It is set aside now and brought back by the unwinding.
  record_unwind_protect_ptr(restore_bidi_cache, bidi_shelve_cache());
  record_unwind_protect_void(unwind_display_working_on_window);
  display_working_on_window_p = true;
  display_iterator it;
  start_display(&it, w, {PT, PT_BYTE});
  it.line_number_width = lnum_width;
  it.line_number_pixel_width = lnum_width * f->column_width;
  // The lower bound is INT32_MIN + 1 so that the count can still be negated as an int.
  int n = int(std::clamp<intmax_t>(nlines, INT32_MIN + 1, INT32_MAX));
  int moved = move_by_screen_lines(&it, n, have_point_x, point_x, goal_x);
  set_point_both(it.current.pos.charpos, it.current.pos.bytepos);
  return unbind_to(depth, make_fixnum(moved));
}

// The width is learned by laying out one line from the window's start and reading what the
// iterator recorded. Both results are 0 when line numbers are off.
void line_number_display_width(window *w, int *width, int *pixel_width) {
  *width = *pixel_width = 0;
  if (NILP(Vdisplay_line_numbers)) return;
  ptrdiff_t count = specpdl_depth();
  record_window_walk(w);
  text_pos start = {marker_position(w->start_marker), marker_byte_position(w->start_marker)};
  // The start marker is no use if it belongs to another buffer or lies past the end of the text;
  // the window's point is taken instead.
  if (XMARKER(w->start_marker)->buf != current_buffer || start.charpos > Z) {
    intptr_t pt = XFIXNUM(window_point(w));
    start = {pt, CHAR_TO_BYTE(pt)};
  }
  // A start outside the narrowing cannot be laid out, so the buffer is widened for the
  // measurement. The labels are dropped first, as they would keep Fwiden from showing the whole
  // text, and the unwinding brings back both.
  if (start.charpos < BEGV || start.charpos > ZV) {
    record_unwind_protect(save_restriction_restore, save_restriction_save());
    labeled_restrictions_remove_in_current_buffer();
    Fwiden();
  }
  display_iterator it;
  start_display(&it, w, start);
  it.first_visible_x = 0;  // horizontal scrolling must not hide the numbers being measured
  move_it_by_lines(&it, 1);
  *width = it.line_number_width;
  *pixel_width = it.line_number_pixel_width;
  unbind_to(count, Qnil);
}

int line_number_display_width(window *w) {
  int width, pixel_width;
  line_number_display_width(w, &width, &pixel_width);
  return width;
}

DEFUN("line-number-display-width", Fline_number_display_width, Sline_number_display_width, 0, 1, 0,
      "Return the width of the selected window's line-number column.\n"
      "In columns when UNIT is nil, in pixels when it is non-nil, and as a\n"
      "float number of the frame's columns when it is the symbol `columns'.")
(lisp_object unit) {
  int width, pixel_width;
  line_number_display_width(XWINDOW(selected_window), &width, &pixel_width);
  // The division is done in floating point, so a width that is not a whole number of columns keeps
  // its fraction: 36 pixels with 8-pixel columns give 4.5.
  if (EQ(unit, Qcolumns)) return make_float(double(pixel_width) / XFRAME(selected_frame)->column_width);
  if (!NILP(unit)) return make_fixnum(pixel_width);
  return make_fixnum(width);
}

void syms_of_indent() {
  DEFSYM(Qdisplay_table, "display-table");
  DEFSYM(Qstandard_display_table, "standard-display-table");
  DEFSYM(Qspace, "space");
  DEFSYM(Qcolumns, "columns");
  DEFSYM(QCwidth, ":width");
  DEFSYM(QCrelative_width, ":relative-width");
  DEFSYM(QCalign_to, ":align-to");
  DEFVAR_BOOL("indent-tabs-mode", indent_tabs_mode, "When non-nil, indenting may use tab characters as well as spaces.");
  indent_tabs_mode = true;
}
