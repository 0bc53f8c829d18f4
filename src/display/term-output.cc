// The output hooks of text terminals: cursor motion, clearing, the scroll
// region, inserting and deleting lines and characters, and writing glyphs
// encoded in the terminal's coding.  Owns the process-wide encoding buffers.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "character.h"
#include "charset.h"
#include "coding.h"
#include "composite.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "term.h"
#include "terminal.h"
#include "terminfo.h"
#include "window.h"

unsigned char *encode_terminal_src, *encode_terminal_dst;
ptrdiff_t encode_terminal_src_size, encode_terminal_dst_size;

// F's tty; an output hook called for any other frame is a fault of its caller.
static tty *output_tty(frame *f) {
  tty *t = FRAME_TERMCAP_P(f) ? frame_tty(f) : nullptr;
  if (!t) rerid_abort(__FILE__, __LINE__, "a text-terminal output hook on another frame");
  return t;
}

// After N columns of output: past the margin the terminal either wrapped
// (automatic margins) or stayed on the last column.
static void cmplus(tty *t, int n) {
  cm &c = t->Wcm;
  c.cur_col += n;
  if (c.cur_col >= c.cols && !c.magic_wrap) {
    if (c.auto_wrap)
      c.cur_col = 0, c.cur_row++;
    else
      c.cur_col--;
  }
}

// ---- Cursor motion and clearing ------------------------------------------------------------

void tty_raw_cursor_to(frame *f, int row, int col) {
  tty *t = output_tty(f);
  if (t->Wcm.cur_row == row && t->Wcm.cur_col == col) return;
  if (!t->move_standout_mode) tty_background_highlight(t);
  if (!t->move_insert_mode) tty_turn_off_insert(t);
  cmgoto(t, row, col);
}

void tty_cursor_to(frame *f, int vpos, int hpos) {
  // Before the first update the costs do not exist; moves from resetting modes are dropped.
  if (!output_tty(f)->costs_ready) return;
  tty_raw_cursor_to(f, vpos, hpos);
}

void tty_clear_frame(frame *f) {
  tty *t = output_tty(f);
  if (t->caps.cl) {
    tty_background_highlight(t);
    tty_send(t, t->caps.cl);
    t->Wcm.cur_row = t->Wcm.cur_col = 0;
  } else {
    cursor_to(f, 0, 0);
    clear_to_end(f);
  }
}

void tty_clear_to_end(frame *f) {
  tty *t = output_tty(f);
  if (t->caps.cd) {
    tty_background_highlight(t);
    tty_send(t, t->caps.cd);
    return;
  }
  for (int row = std::max(t->Wcm.cur_row, 0); row < f->total_lines; row++) {
    cursor_to(f, row, 0);
    clear_end_of_line(f, f->total_cols);
  }
}

void tty_clear_end_of_line(frame *f, int first_unused_hpos) {
  tty *t = output_tty(f);
  cm &c = t->Wcm;
  if (!t->costs_ready || c.cur_col >= first_unused_hpos) return;
  tty_background_highlight(t);
  if (t->caps.ce) {
    tty_send_once(t, t->caps.ce);
    return;
  }
  tty_turn_off_insert(t);
  // A blank in the bottom-right cell would scroll the screen.
  if (c.auto_wrap && c.cur_row + 1 == c.rows && first_unused_hpos == c.cols) first_unused_hpos--;
  int n = first_unused_hpos - c.cur_col;
  for (int i = 0; i < n; i++) tty_write_bytes(t, " ", 1);
  if (n > 0) cmplus(t, n);
}

// ---- The scroll region and line insertion ----------------------------------------------------

// The string setting F's scroll region to START..STOP-1 (freed by the caller), or null.
static char *region_string(frame *f, int start, int stop) {
  tty_caps &k = output_tty(f)->caps;
  int lines = f->total_lines;
  if (k.cs) return tparam(k.cs, nullptr, 0, start, stop - 1, 0, 0);
  if (k.cS) return tparam(k.cS, nullptr, 0, lines, start, lines - stop, lines);
  if (k.wi) return tparam(k.wi, nullptr, 0, start, 0, stop, f->total_cols);
  return nullptr;
}

void tty_set_scroll_region(frame *f, int start, int stop) {
  tty *t = output_tty(f);
  if (start == t->region_start && stop == (t->region_stop ? t->region_stop : f->total_lines)) return;
  char *s = region_string(f, start, stop);
  if (!s) return;
  tty_send(t, s);
  std::free(s);
  t->region_start = start, t->region_stop = stop;
  // Setting the region homes the cursor on many terminals.
  t->Wcm.cur_row = t->Wcm.cur_col = -1;
}

void tty_set_terminal_window(frame *f, int size) {
  tty *t = output_tty(f);
  t->scroll_window_lines = size ? size : f->total_lines;
  // A window is set by the line operation that needs it, which may want it
  // to begin at its line; the whole screen is given back at once.
  if (t->can_scroll_region && !size) tty_set_scroll_region(f, 0, t->scroll_window_lines);
}

// Cheaper of sending MULTI with N and SINGLE N times; null when neither exists.
static char *line_op_string(const char *multi, const char *single, int n, bool *repeat) {
  char *m = multi ? tparam(multi, nullptr, 0, n, 0, 0, 0) : nullptr;
  *repeat = single && (!m || (n == 1 && string_cost(single) <= string_cost(m)));
  if (*repeat) {
    std::free(m);
    return nullptr;
  }
  return m;
}

// What inserting (or deleting) COUNT lines costs with the line strings.
static int line_op_cost(tty *t, bool inserting, int count) {
  tty_caps &k = t->caps;
  const char *single = inserting ? k.al : k.dl;
  bool repeat = false;
  char *s = line_op_string(inserting ? k.AL : k.DL, single, count, &repeat);
  int cost = repeat ? count * string_cost(single) : s ? string_cost(s) : cm_impossible;
  std::free(s);
  return cost;
}

bool tty_line_pair_cheaper(frame *f, int from, int end, int n) {
  tty *t = output_tty(f);
  tty_caps &k = t->caps;
  if (!t->can_scroll_region || !(k.AL || k.al) || !(k.DL || k.dl) || t->memory_below || !n) return false;
  char *set = region_string(f, 0, end), *reset = region_string(f, 0, f->total_lines);
  int region = set && reset ? string_cost(set) + string_cost(reset) : cm_impossible;
  std::free(set);
  std::free(reset);
  // The pair's second operation and the move to it from the first one.
  int first = n > 0 ? end - n : from + n, second = n > 0 ? from : end + n;
  cm &c = t->Wcm;
  int saved_row = c.cur_row, saved_col = c.cur_col;
  c.cur_row = first, c.cur_col = 0;
  int move = cmgoto_cost(t, second, 0);
  c.cur_row = saved_row, c.cur_col = saved_col;
  int count = n > 0 ? n : -n;
  return move < cm_impossible && line_op_cost(t, n < 0, count) + move < region;
}

void tty_ins_del_lines(frame *f, int vpos, int n) {
  tty *t = output_tty(f);
  tty_caps &k = t->caps;
  bool inserting = n > 0;
  const char *multi = inserting ? k.AL : k.DL, *single = inserting ? k.al : k.dl, *scroll = inserting ? k.sr : k.sf;
  int count = inserting ? n : -n;
  int window = t->scroll_window_lines;
  // Lines that would go past the window are blank ones a matching operation flushes.
  if (t->can_scroll_region && vpos + count >= window) return;
  if (!t->memory_below && vpos + count >= f->total_lines) return;

  if (multi || single) {
    // The operation acts down to the region's end: it must be the window's.
    int region_stop = t->region_stop ? t->region_stop : f->total_lines;
    if (t->can_scroll_region && (t->region_start > vpos || region_stop != window))
      tty_set_scroll_region(f, 0, window);
    bool repeat = false;
    char *s = line_op_string(multi, single, count, &repeat);
    tty_raw_cursor_to(f, vpos, 0);
    tty_background_highlight(t);
    if (repeat) {
      for (int i = 0; i < count; i++) tty_send(t, single);
      if (t->teleray_glitch) t->Wcm.cur_col = 0;
    } else {
      tty_send(t, s);
      std::free(s);
    }
  } else if (scroll) {
    tty_set_scroll_region(f, vpos, window);
    tty_raw_cursor_to(f, inserting ? vpos : window - 1, 0);
    tty_background_highlight(t);
    current_tty = t;
    for (int i = 0; i < count; i++) term_tputs(scroll, window - vpos, cmputc);
    // Within a terminal window the region is left for the next operation
    // or for the window's end to put back.
    if (window == f->total_lines) tty_set_scroll_region(f, 0, window);
  }

  // Lines scrolled up from below the screen must come in blank.
  if (!t->can_scroll_region && t->memory_below && !inserting) {
    cursor_to(f, f->total_lines + n, 0);
    clear_to_end(f);
  }
}

// ---- Glyph output -------------------------------------------------------------------------------

// The coding to write F's glyphs in: the terminal's when it encodes at all,
// else the one for what it cannot show.
static coding_system *output_coding(frame *f) {
  coding_system *c = f->terminal_->terminal_coding;
  return c && (c->general_flags & require_encoding) ? c : &safe_terminal_coding;
}

// Encode the N glyphs at G in CODING and write the bytes with input held
// off, so that no input handling runs in the middle of them.
static void write_encoded(tty *t, glyph *g, int n, coding_system *coding) {
  const unsigned char *bytes = encode_terminal_code(g, n, coding);
  if (!bytes || coding->produced_bytes <= 0) return;
  block_input();
  tty_write_bytes(t, reinterpret_cast<const char *>(bytes), size_t(coding->produced_bytes));
  unblock_input();
}

// Whether G may be sent by the repeat capability: a printable ASCII
// character, which every coding used here writes as its own byte.
static bool repeatable(const glyph *g) {
  return g->kind == char_glyph && !g->padding && g->code.ch >= ' ' && g->code.ch <= '~';
}

// The repeat capability expanded for N copies of glyph G (freed by the
// caller), or null when writing them is no dearer.
static char *repeat_string(tty *t, const glyph *g, int n) {
  constexpr int shortest = 5;  // below this the characters themselves are cheaper on any terminal
  if (!t->caps.rp || n < shortest || !repeatable(g)) return nullptr;
  char *s = tparam(t->caps.rp, nullptr, 0, int(g->code.ch), n, 0, 0);
  if (s && string_cost_one_line(s) < n) return s;
  std::free(s);
  return nullptr;
}

// Write the N glyphs at G, all in one face, ending the coding's block when
// LAST; a long run of one character goes as one repeat.  The coding's block
// is ended before a repeat, so that its state is the initial one when the
// repeated byte goes out.
static void write_face_run(tty *t, glyph *g, int n, coding_system *coding, bool last) {
  int start = 0;
  if (t->caps.rp && !VECTORP(Vglyph_table)) {
    for (int i = 0; i < n;) {
      int j = i + 1;
      while (j < n && g[j].code.val == g[i].code.val && g[j].kind == g[i].kind && g[j].padding == g[i].padding) j++;
      if (char *s = repeat_string(t, g + i, j - i)) {
        if (i > start) {
          coding->mode |= last_block;
          write_encoded(t, g + start, i - start, coding);
          coding->mode &= ~unsigned(last_block);
        }
        tty_send_once(t, s);
        std::free(s);
        start = j;
      }
      i = j;
    }
  }
  if (last) coding->mode |= last_block;
  if (n > start) write_encoded(t, g + start, n - start, coding);
}

// Write LEN glyphs at the cursor in runs of one face: their own, or
// FACE_OVERRIDE when that is not negative.
static void write_glyph_runs(frame *f, glyph *string, int len, int face_override) {
  tty *t = output_tty(f);
  cm &c = t->Wcm;
  tty_turn_off_insert(t);
  if (!t->hide_on_overflow) tty_hide_cursor(t);
  // The bottom-right cell of a wrapping terminal is never written: the
  // terminal would scroll the whole screen.
  if (c.auto_wrap && c.cur_row + 1 == f->total_lines && c.cur_col + len == f->total_cols) len--;
  if (len <= 0) return;
  cmplus(t, len);
  coding_system *coding = output_coding(f);
  coding->mode &= ~unsigned(last_block);
  while (len > 0) {
    unsigned face_id = face_override >= 0 ? unsigned(face_override) : string->face_id;
    int n = 1;
    while (n < len && (face_override >= 0 || string[n].face_id == face_id)) n++;
    tty_highlight_if_desired(t);
    turn_on_face(f, int(face_id));
    write_face_run(t, string, n, coding, n == len);
    len -= n;
    string += n;
    turn_off_face(f, int(face_id));
    tty_turn_off_highlight(t);
  }
  cmcheckmagic(t);
}

void tty_write_glyphs(frame *f, glyph *string, int len) { write_glyph_runs(f, string, len, -1); }

void tty_draw_row_with_mouse_face(window *w, glyph_row *row, int start, int end, int draw) {
  frame *f = XFRAME(w->frame);
  tty *t = output_tty(f);
  int n = std::min(end, int(row->area_used[area_text])) - start;
  int border = FRAME_INTERNAL_BORDER_WIDTH(f);
  lisp_object window = make_lisp_window(w);
  bool bar = EQ(window, f->tab_bar_window) || EQ(window, f->tool_bar_window);
  int vpos = row->y + w->pixel_top + (bar ? 0 : border);
  int hpos = row->area_used[area_left_margin] + start + w->pixel_left + border;
  int saved_row = t->Wcm.cur_row, saved_col = t->Wcm.cur_col;
  cursor_to(f, vpos, hpos);
  if (draw == 3)
    write_glyph_runs(f, row->areas[area_text] + start, n, t->mouse_highlight.face_id);
  else if (draw == 0 && n > 0)
    write_glyphs(f, row->areas[area_text] + start, n);
  cursor_to(f, saved_row, saved_col);
}

void tty_insert_glyphs(frame *f, glyph *start, int len) {
  tty *t = output_tty(f);
  tty_caps &k = t->caps;
  if (k.IC) {
    tty_send_expanded(t, k.IC, true, len);
    if (start) write_glyphs(f, start, len);
    return;
  }
  tty_turn_on_insert(t);
  cmplus(t, len);
  coding_system *coding = output_coding(f);
  coding->mode &= ~unsigned(last_block);
  while (len > 0) {
    tty_send_once(t, k.ic);
    glyph *g = start;
    if (g) {
      tty_highlight_if_desired(t);
      turn_on_face(f, int(g->face_id));
      // A wide character goes in whole: one insertion per column.
      start++;
      while (len > 1 && start->padding) {
        tty_send_once(t, k.ic);
        start++;
        len--;
      }
      if (len <= 1) coding->mode |= last_block;
      // Its padding glyphs go along, so an unencodable one still fills its columns.
      write_encoded(t, g, int(start - g), coding);
    } else {
      tty_write_bytes(t, " ", 1);
    }
    tty_send_once(t, k.ip);
    if (g) {
      turn_off_face(f, int(g->face_id));
      tty_turn_off_highlight(t);
    }
    len--;
  }
  cmcheckmagic(t);
}

void tty_delete_glyphs(frame *f, int n) {
  tty *t = output_tty(f);
  tty_caps &k = t->caps;
  if (t->delete_mode_is_insert_mode) {
    tty_turn_on_insert(t);
  } else {
    tty_turn_off_insert(t);
    tty_send(t, k.dm);
  }
  if (k.DC)
    tty_send_expanded(t, k.DC, true, n);
  else
    for (int i = 0; i < n; i++) tty_send_once(t, k.dc);
  if (!t->delete_mode_is_insert_mode) tty_send(t, k.ed);
}

// ---- Encoding ------------------------------------------------------------------------------------

// Room for NEED more bytes after the USED bytes of the source buffer.
static void src_room(ptrdiff_t used, ptrdiff_t need) {
  if (encode_terminal_src_size - used >= need) return;
  encode_terminal_src = static_cast<unsigned char *>(
      xpalloc(encode_terminal_src, &encode_terminal_src_size, used + need - encode_terminal_src_size, -1, 1));
}

// Append character C (or "?" when the charsets cannot encode it and it is no
// raw byte) to the source buffer at *USED.
static void append_char(int c, ptrdiff_t *used) {
  src_room(*used, MAX_MULTIBYTE_LENGTH);
  *used += CHAR_STRING(c, encode_terminal_src + *used);
}

static bool encodable(int c, lisp_object charsets) { return char_charset(c, charsets, nullptr) != nullptr; }

// The characters a static composition shows, without its layout.
static void append_static_composition(const composition *cmp, lisp_object charsets, ptrdiff_t *used,
                                      ptrdiff_t *nchars) {
  lisp_object key = cmp->components_key;
  int step = cmp->method == COMPOSITION_WITH_RULE_ALTCHARS ? 2 : 1;  // rules sit between the characters
  int prev = -1;
  for (ptrdiff_t i = 0; i < cmp->glyph_count && i * step < ASIZE(key); i++) {
    lisp_object elt = AREF(key, i * step);
    int c = FIXNUMP(elt) ? int(XFIXNUM(elt)) : '?';
    int before = prev;
    prev = c;
    if (c == '\t') continue;  // a tab only pads the layout
    if (!encodable(c, charsets)) {
      c = '?';
    } else if (before == '\t' && char_width(c, Qnil) == 0) {
      append_char(' ', used);  // a combining mark after the padding needs a base to sit on
      ++*nchars;
    }
    append_char(c, used);
    ++*nchars;
  }
}

// The characters of the glyphs an automatic composition's glyph shows, "?"
// for those the charsets cannot encode.
static void append_gstring_cluster(const glyph *g, lisp_object charsets, ptrdiff_t *used, ptrdiff_t *nchars) {
  lisp_object gstring = composition_gstring_from_id(g->code.cmp.id);
  if (NILP(gstring)) return;
  ptrdiff_t first = std::max(g->slice.cmp.first, 0),
            last = std::min<ptrdiff_t>(g->slice.cmp.last, LGSTRING_GLYPH_LEN(gstring) - 1);
  src_room(*used, std::max<ptrdiff_t>(last - first + 1, 0) * MAX_MULTIBYTE_LENGTH);
  for (ptrdiff_t i = first; i <= last; i++) {
    lisp_object glyph = LGSTRING_GLYPH(gstring, i);
    if (!VECTORP(glyph) || ASIZE(glyph) != LGLYPH_SIZE) break;
    lisp_object ch = AREF(glyph, LGLYPH_IX_CHAR);
    int c = CHARACTERP(ch) && encodable(int(XFIXNUM(ch)), charsets) ? int(XFIXNUM(ch)) : '?';
    append_char(c, used);
    ++*nchars;
  }
}

// Whether every ASCII character is encodable in the list CHARSETS (of
// charset ids).  The charsets are asked once for each list, and the answer
// kept while the list holds the same ids: a terminal keeps its coding.
static bool ascii_encodable_whole(lisp_object charsets) {
  if (NILP(charsets) || !NILP(Fmemq(make_fixnum(charset_ascii), charsets))) return true;
  constexpr int room = 8;
  static lisp_object known[room];
  static int known_count = -1;  // none kept yet
  static bool known_whole;
  int n = 0;
  bool same = known_count >= 0, fits = true;
  for (lisp_object l = charsets; CONSP(l); l = XCDR(l), n++) {
    if (n == room) {
      fits = same = false;
      break;
    }
    same = same && n < known_count && EQ(known[n], XCAR(l));
  }
  if (same && n == known_count) return known_whole;
  bool whole = true;
  for (int c = 0; c < 0x80 && whole; c++) whole = encodable(c, charsets);
  if (fits) {
    n = 0;
    for (lisp_object l = charsets; CONSP(l); l = XCDR(l)) known[n++] = XCAR(l);
    known_count = n;
    known_whole = whole;
  }
  return whole;
}

unsigned char *encode_terminal_code(glyph *src, int n, coding_system *coding) {
  lisp_object table = VECTORP(Vglyph_table) ? Vglyph_table : Qnil;
  ptrdiff_t used = 0, nchars = 0;
  src_room(0, ptrdiff_t(n) * MAX_MULTIBYTE_LENGTH);
  lisp_object charsets = coding_charset_list(coding);
  // Text is mostly ASCII: when the charsets hold ASCII whole, no character
  // of it needs looking up.
  bool ascii_whole = ascii_encodable_whole(charsets);
  for (int i = 0; i < n; i++) {
    glyph *g = src + i;
    if (g->kind == composition_glyph) {
      if (g->code.cmp.automatic) {
        append_gstring_cluster(g, charsets, &used, &nchars);
      } else if (ptrdiff_t(g->code.cmp.id) < n_compositions) {
        append_static_composition(composition_of(g->code.cmp.id), charsets, &used, &nchars);
      }
    } else if (g->padding) {
      // The character before it covers this column.
    } else {
      int c = int(g->code.ch);
      lisp_object entry = Qnil;
      if (c <= 255 && g->face_id == 0 && !NILP(table) && c < ASIZE(table)) entry = AREF(table, c);
      if (STRINGP(entry)) {
        lisp_object s = string_to_multibyte(entry);
        src_room(used, SBYTES(s));
        std::memcpy(encode_terminal_src + used, SDATA(s), size_t(SBYTES(s)));
        used += SBYTES(s);
        nchars += SCHARS(s);
      } else if ((c < 0x80 && ascii_whole) || CHAR_BYTE8_P(c) || encodable(c, charsets)) {
        append_char(c, &used);
        nchars++;
      } else {
        // One "?" for each column the character would have taken.
        append_char('?', &used);
        nchars++;
        for (; i + 1 < n && src[i + 1].padding; i++) {
          append_char('?', &used);
          nchars++;
        }
      }
    }
  }
  if (nchars == 0) {
    coding->produced_bytes = 0;
    return nullptr;
  }
  if (encode_terminal_dst_size == 0) {
    encode_terminal_dst = static_cast<unsigned char *>(xrealloc(encode_terminal_dst, size_t(encode_terminal_src_size)));
    encode_terminal_dst_size = encode_terminal_src_size;
  }
  coding->source_data = encode_terminal_src;
  coding->destination_data = encode_terminal_dst;
  coding->destination_bytes = encode_terminal_dst_size;
  encode_coding_object(coding, Qnil, 0, 0, nchars, used, Qnil);
  // The encoder may have grown the buffer.
  encode_terminal_dst = coding->destination_data;
  encode_terminal_dst_size = coding->destination_bytes;
  return encode_terminal_dst;
}

// ---- The end of an update, and the bell ----------------------------------------------------------

void tty_update_end(frame *f) {
  tty *t = output_tty(f);
  if (!WINDOWP(selected_window) || !XWINDOW(selected_window)->cursor_blinked_off) tty_show_cursor(t);
  tty_turn_off_insert(t);
  tty_background_highlight(t);
  if (t->output) std::fflush(t->output);
}

void tty_ring_bell(frame *f) {
  tty *t = output_tty(f);
  if (!t->output) return;
  bool visible = !NILP(symbol_value_or_nil(Qvisible_bell)) && t->caps.vb;
  tty_send(t, visible ? t->caps.vb : t->caps.bl);
  std::fflush(t->output);
}
