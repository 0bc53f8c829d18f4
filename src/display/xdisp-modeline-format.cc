// The mode-line format engine: one interpreter of the mode-line language
// writing glyphs into a row, bytes for titles and plain results, or
// propertized strings; the %-constructs; the save record that lets uses nest.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "coding.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "globals.h"
#include "indent.h"
#include "iterator.h"
#include "keyboard.h"
#include "term.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"

// Chooses where output goes: a glyph row, the byte buffer (for plain results and titles) or the
// list of propertized strings. Every output helper switches on it, with the row as the default
// case. It is global because :eval can start another use midway, so each use stores the old value
// in its save record and gets it back on unwinding.
int mode_line_target;
// Start, write position and end of one growable byte buffer shared by nested uses. It is not
// zero-terminated here. A nested use appends after the outer one's bytes and unwinding moves the
// write position back, so code that must remember a place keeps an offset, never a pointer.
char *mode_line_noprop_buf, *mode_line_noprop_ptr, *mode_line_noprop_buf_end;
bool line_number_displayed;

static const char lots_of_dashes[] =
    "--------------------------------------------------------------------------------------------------------"
    "------------------------------------";
// 140 dashes plus the terminating zero; the size also serves as the width limit for the %-
// construct, so a change to the literal has to keep both in step.
static_assert(sizeof lots_of_dashes == 141);
// Indexed by the power of 1000 that pint2hrstr divided out. Index 0 is never printed, as numbers
// below 1000 take no suffix.
static const char power_letter[] = {0, 'k', 'M', 'G', 'T', 'P', 'E', 'Z', 'Y', 'R', 'Q'};
static const char invalid_eol_type[] = "(*invalid*)";
// Greatest number of entries propertized_copy leaves in its cache.
constexpr int proptrans_limit = 51;
// Depth counts tail steps as well as real recursion, so a chain of symbols naming each other ends
// here too, with "*too-deep*" shown in place of the element.
constexpr int max_depth = 100;
// No field is padded wider than this: an element or construct asking for
// billions of columns would otherwise have the byte buffer or the string
// target build a result of gigabytes.
constexpr int max_field_width = 1000;
// Nor is a format walked beyond this many elements: one whose lists share
// structure (each of a hundred levels naming the next twice) would take time
// exponential in its depth, and redisplay would never end.  Together the two
// bound what one format produces.
constexpr int64_t max_elements = 20000;
// Counts passes through the top of display_mode_element, tail steps included. It restarts with the
// outermost save record, or on a depth 0 call made while no use is open.
static int64_t elements_walked;
// Uses of the engine under way (each opened by its save record, closed by
// its unwinding): a use nested in another's :eval walks on the outermost
// one's count, so that one calling itself that way ends too.
static int uses_open;

// --- The no-properties byte buffer -----------------------------------------------------------

static void ensure_noprop_buf() {
  // Allocation waits for the first use. The capacity starts at 100 and never at zero, which the
  // doubling in store_mode_line_noprop_char relies on.
  if (mode_line_noprop_buf) return;
  mode_line_noprop_buf = static_cast<char *>(xmalloc(100));
  mode_line_noprop_ptr = mode_line_noprop_buf;
  mode_line_noprop_buf_end = mode_line_noprop_buf + 100;
}

ptrdiff_t mode_line_noprop_length() {
  ensure_noprop_buf();
  return mode_line_noprop_ptr - mode_line_noprop_buf;
}

void store_mode_line_noprop_char(char c) {
  ensure_noprop_buf();
  if (mode_line_noprop_ptr == mode_line_noprop_buf_end) {
    // The length is taken before xrealloc because the block may move; all three pointers are then
    // rebuilt from the new start. Doubling keeps the cost of appending a byte constant on average.
    ptrdiff_t len = mode_line_noprop_ptr - mode_line_noprop_buf, size = 2 * len;
    mode_line_noprop_buf = static_cast<char *>(xrealloc(mode_line_noprop_buf, size_t(size)));
    mode_line_noprop_buf_end = mode_line_noprop_buf + size;
    mode_line_noprop_ptr = mode_line_noprop_buf + len;
  }
  *mode_line_noprop_ptr++ = c;
}

// NBYTES bytes of STR up to PRECISION columns (<= 0: all), then spaces up to FIELD_WIDTH.
static int store_noprop_bytes(const char *str, ptrdiff_t nbytes, int field_width, int precision) {
  // Widths are in columns while the copy is in bytes, so c_string_width reports both: the columns
  // go to N, the bytes that fit to USED. For "hello" with precision 3 and field width 5, three
  // bytes are copied, two spaces follow and the result is 5. A field width of zero or less adds no
  // padding.
  ptrdiff_t nchars = 0, used = nbytes;
  ptrdiff_t n = c_string_width(reinterpret_cast<const unsigned char *>(str), nbytes, precision, &nchars, &used);
  if (precision <= 0) used = nbytes;
  for (ptrdiff_t i = 0; i < used; i++) store_mode_line_noprop_char(str[i]);
  for (; field_width > 0 && n < field_width; n++) store_mode_line_noprop_char(' ');
  return int(n);
}

int store_mode_line_noprop(const char *string, int field_width, int precision) {
  return store_noprop_bytes(string, ptrdiff_t(strlen(string)), field_width, precision);
}

// --- The string target ---------------------------------------------------------------------------

// FACE_PROP's face combined with the face format-mode-line asked for.
static lisp_object with_string_face(lisp_object face) {
  // The string's own face comes first in the list, and earlier faces in a face list take
  // precedence, so the requested face only fills in what the string's face leaves open.
  return NILP(face) ? mode_line_string_face : list2(face, mode_line_string_face);
}

// Pushes the text and any padding onto mode_line_string_list, newest piece first, so the list is
// in reverse order until someone reverses it. Text comes from STRING when it is non-null,
// otherwise from LISP_STRING. The result counts characters, padding included; empty text pushes
// nothing, but padding can still be pushed.
int store_mode_line_string(const char *string, lisp_object lisp_string, bool copy_string, int field_width,
                           int precision, lisp_object props) {
  ptrdiff_t len;
  if (string) {
    len = ptrdiff_t(strlen(string));
    if (precision > 0 && len > precision) len = precision;
    lisp_string = make_string(string, len);
    len = SCHARS(lisp_string);
    if (NILP(props)) {
      props = mode_line_string_face_prop;
    } else if (!NILP(mode_line_string_face)) {
      // Fplist_put may change the list in place, so the face is merged into a copy and the
      // caller's property list stays as it was.
      props = Fcopy_sequence(props);
      props = Fplist_put(props, Qface, with_string_face(Fplist_get(props, Qface, Qnil)), Qnil);
    }
    if (!NILP(props)) Fadd_text_properties(make_fixnum(0), make_fixnum(len), props, lisp_string);
  } else {
    len = SCHARS(lisp_string);
    if (precision > 0 && len > precision) {
      len = precision;
      lisp_string = Fsubstring(lisp_string, make_fixnum(0), make_fixnum(len));
      // Fsubstring has just made a new string, so a second copy before adding properties would be
      // wasted.
      copy_string = false;
    }
    if (!NILP(mode_line_string_face)) {
      if (NILP(props)) props = Ftext_properties_at(make_fixnum(0), lisp_string);
      // PROPS is cut down to the face alone here. The text keeps its other properties because
      // Fadd_text_properties only adds, but the padding below, which gets just PROPS, carries only
      // the face.
      props = list2(Qface, with_string_face(Fplist_get(props, Qface, Qnil)));
      if (copy_string) lisp_string = Fcopy_sequence(lisp_string);
    }
    if (!NILP(props)) Fadd_text_properties(make_fixnum(0), make_fixnum(len), props, lisp_string);
  }
  if (len > 0) mode_line_string_list = Fcons(lisp_string, mode_line_string_list);
  if (field_width > len) {
    ptrdiff_t pad = field_width - len;
    lisp_object spaces = Fmake_string(make_fixnum(pad), make_fixnum(' '), Qnil);
    // Padding takes the same properties as the text, so that a face background runs on to the full
    // field width.
    if (!NILP(props)) Fadd_text_properties(make_fixnum(0), make_fixnum(pad), props, spaces);
    mode_line_string_list = Fcons(spaces, mode_line_string_list);
    len += pad;
  }
  return int(len);
}

// --- Numbers ----------------------------------------------------------------------------------------

char *pint2str(char *buf, int width, intmax_t number, ptrdiff_t size) {
  if (number < 0) number = 0;
  if (width < 0) width = 0;
  snprintf(buf, size_t(size), "%*jd", width, number);
  return buf;
}

// PART as a percentage of WHOLE, rounded up and held to 99 so that a partial view never reads as
// 100. For 1 of 3, (3 - 1 + 100) / 3 gives 34; for 10 of 10, 100.9 is cut to 99. Working in double
// keeps 100 * PART from overflowing. WHOLE must be positive.
int percent99(intmax_t part, intmax_t whole) {
  double r = (double(whole) - 1 + 100.0 * double(part)) / double(whole);
  return r < 99 ? int(r) : 99;
}

// D as a human-readable size right-aligned in WIDTH columns, into BUF of SIZE bytes.
static void pint2hrstr(char *buf, ptrdiff_t size, int width, intmax_t d) {
  if (d < 1000) {
    pint2str(buf, width, d, size);
    return;
  }
  int exponent = 0, remainder = 0, tenths = -1;
  // Each pass keeps only the last remainder, the three digits just below the unit finally shown;
  // lower digits do not affect rounding. 1536 ends with d 1, remainder 536 and exponent 1.
  while (d >= 1000) {
    remainder = int(d % 1000);
    d /= 1000;
    exponent++;
  }
  // A single leading digit gets one decimal: 1536 gives "1.5k". Rounding can carry: 1960 has
  // tenths 9 and 60 left over, so it becomes "2.0k", while 9960 carries to 10 and drops the
  // decimal, giving "10k".
  if (d <= 9) {
    tenths = remainder / 100;
    if (remainder % 100 >= 50) {
      if (tenths < 9) {
        tenths++;
      } else {
        d++;
        tenths = d == 10 ? -1 : 0;
      }
    }
  } else if (remainder >= 500) {
    if (d < 999) {
      d++;
    } else {
      // Rounding 999 up would give four digits, so the value moves to the next unit instead:
      // 999500 becomes "1.0M", not "1000k".
      d = 1;
      exponent++;
      tenths = 0;
    }
  }
  char number[32];
  if (tenths >= 0)
    snprintf(number, sizeof number, "%jd.%d", d, tenths);
  else
    snprintf(number, sizeof number, "%jd", d);
  char suffix = exponent < int(sizeof power_letter) ? power_letter[exponent] : '?';
  snprintf(buf, size_t(size), "%*s%c", width, number, suffix);
}

// --- Coding-system mnemonics ------------------------------------------------------------------

// Append the LEN bytes at P to BUF, never past END (which stays free for the terminating zero).
static char *put_bytes(char *buf, char *end, const char *p, ptrdiff_t len) {
  if (len > end - buf) len = end - buf;
  if (len > 0) memcpy(buf, p, size_t(len));
  return buf + len;
}

// Appends the mnemonic of CODING_SYSTEM and, if EOL_FLAG, that of its end-of-line type, then
// returns the new end of the text. It writes no terminating zero, so calls can be chained, as %z
// does, and the caller ends the string once.
char *decode_mode_spec_coding(lisp_object coding_system, char *buf, char *end, bool eol_flag) {
  bool multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  lisp_object spec = coding_system_spec(coding_system);
  lisp_object eoltype = Qnil;
  if (!VECTORP(spec)) {
    buf = put_bytes(buf, end, multibyte ? "-" : " ", 1);
    eoltype = Veol_mnemonic_undecided;
  } else {
    lisp_object attrs = AREF(spec, 0), mnemonic = AREF(attrs, attr_mnemonic);
    if (multibyte && CHARACTERP(mnemonic)) {
      unsigned char str[MAX_MULTIBYTE_LENGTH];
      buf = put_bytes(buf, end, reinterpret_cast<char *>(str), CHAR_STRING(int(XFIXNUM(mnemonic)), str));
    } else {
      buf = put_bytes(buf, end, " ", 1);
    }
    lisp_object type = AREF(spec, 2);
    // An end-of-line type that is nil or a vector is one not yet settled, a vector listing the
    // candidate variants; both show the undecided mnemonic. A settled type other than unix or dos
    // falls through to mac.
    eoltype = NILP(type) || VECTORP(type) ? Veol_mnemonic_undecided
              : EQ(type, Qunix)           ? Veol_mnemonic_unix
              : EQ(type, Qdos)            ? Veol_mnemonic_dos
                                          : Veol_mnemonic_mac;
  }
  if (eol_flag) {
    if (STRINGP(eoltype)) {
      buf = put_bytes(buf, end, SSDATA(eoltype), SBYTES(eoltype));
    } else if (CHARACTERP(eoltype)) {
      unsigned char str[MAX_MULTIBYTE_LENGTH];
      buf = put_bytes(buf, end, reinterpret_cast<char *>(str), CHAR_STRING(int(XFIXNUM(eoltype)), str));
    } else {
      buf = put_bytes(buf, end, invalid_eol_type, sizeof invalid_eol_type - 1);
    }
  }
  return buf;
}

static lisp_object coding_name(const coding_system *coding) {
  // A coding system that is null or has a negative id has no name to look up, and nil stands for
  // it.
  return coding && coding->id >= 0 ? coding_id_name(coding->id) : Qnil;
}

// --- %l ---------------------------------------------------------------------------------------

// "??" right-aligned in WIDTH columns.
static const char *line_no_value(char *buf, ptrdiff_t size, int width) {
  snprintf(buf, size_t(size), "%*s", width > 2 ? width : 2, "??");
  return buf;
}

// Tells whether W's cached pair of line and position still holds for B. Lines are counted from the
// start of the accessible part, so a new narrowing spoils the pair. With the text changed, it
// survives only if it lies within the unchanged prefix: a base at 501 holds when 600 characters
// are unchanged (1 + 600 >= 501) but not when 400 are.
bool line_number_base_valid_p(window *w, buffer *b) {
  if (w->line_number_base <= 0 || w->line_number_base_pos <= 0) return false;
  buffer_text *t = b->text;
  if (b->clip_changed || w->line_number_base_begv != BUF_BEGV(b)) return false;
  if (t->modiff == w->line_number_base_modiff) return true;
  // The unchanged prefix covers every change since unchanged_modified; it
  // says nothing about changes older than that, which the base may not have
  // seen when it was last known good before them.
  return t->unchanged_modified <= w->line_number_base_modiff && t->modiff > t->unchanged_modified &&
         BEG + t->beg_unchanged >= w->line_number_base_pos;
}

// Remember (LINE, POS) as W's base for B.
static void set_line_number_base(window *w, buffer *b, intptr_t line, intptr_t pos) {
  w->line_number_base = line;
  w->line_number_base_pos = pos;
  w->line_number_base_modiff = b->text->modiff;
  w->line_number_base_begv = BUF_BEGV(b);
}

// Stamping a base that passed with the current modification count lets it be judged later against
// newer changes alone; with an old stamp the prefix test would refuse it once unchanged_modified
// moved past. A position of -1, the mark for giving up, is left alone.
void check_line_number_base(window *w, buffer *b) {
  if (w->line_number_base_pos <= 0 || w->line_number_base <= 0) return;
  if (line_number_base_valid_p(w, b))
    w->line_number_base_modiff = b->text->modiff;
  else
    w->line_number_base = 0;
}

// Finds point's line in two legs: from a cached base near the window start to that start, then
// from there to point. This spares counting from the beginning of the buffer on each redisplay.
// The base belongs to the pair of W and the buffer it shows, so it is read and written only when
// SHOWS_B holds.
static const char *decode_line_number(window *w, char *buf, ptrdiff_t size, int width) {
  buffer *b = current_buffer;
  if (mode_line_target == mode_line_into_title) return "";
  intptr_t startpos = marker_position(w->start_marker), startpos_byte = marker_byte_position(w->start_marker);
  intptr_t height = w->total_lines;
  bool shows_b = BUFFERP(w->contents) && XBUFFER(w->contents) == b;
  // W's start marker means nothing for a buffer W does not show or outside the accessible part, so
  // counting then begins at the start of that part.
  if (!shows_b || startpos < BUF_BEGV(b) || startpos > BUF_ZV(b)) {
    startpos = BUF_BEGV(b);
    startpos_byte = BUF_BEGV_BYTE(b);
  }
  // An earlier call found the lines around the window start too long to scan within its limit;
  // answering at once avoids repeating that scan.
  if (w->line_number_base_pos == -1) return line_no_value(buf, size, width);
  if (FIXNUMP(Vline_number_display_limit) && BUF_ZV(b) - BUF_BEGV(b) > XFIXNUM(Vline_number_display_limit))
    return line_no_value(buf, size, width);

  intptr_t line, linepos, linepos_byte;
  if (shows_b) check_line_number_base(w, b);
  if (shows_b && w->line_number_base > 0 && w->line_number_base_pos > 0 && w->line_number_base_pos <= startpos &&
      w->line_number_base_pos >= BUF_BEGV(b)) {
    line = w->line_number_base;
    linepos = w->line_number_base_pos;
    linepos_byte = buf_charpos_to_bytepos(b, linepos);
  } else {
    line = 1;
    linepos = BUF_BEGV(b);
    linepos_byte = BUF_BEGV_BYTE(b);
  }
  ptrdiff_t junk;
  // The position STARTPOS doubles as the line count limit. There cannot be more newlines before it
  // than characters, so the scan is ended by the byte limit and not by the count.
  intptr_t nlines = display_count_lines(linepos_byte, startpos_byte, startpos, &junk);
  intptr_t topline = nlines + line;

  if (startpos == BUF_BEGV(b)) {
    if (shows_b) set_line_number_base(w, b, topline, BUF_BEGV(b));
  } else if (nlines < height + 25 || nlines > height * 3 + 50 || linepos == BUF_BEGV(b)) {
    // Move the base when it is too near, too far or still the start of the text, aiming about two
    // window heights back. With 40 lines, that means fewer than 65 or more than 170 lines away,
    // and the new base is sought 110 lines back. The gap between the bounds lets small scrolls
    // reuse the base.
    intptr_t limit = BUF_BEGV(b), limit_byte = BUF_BEGV_BYTE(b);
    intptr_t lines = height * 2 + 30, width_limit = line_number_display_limit_width, distance;
    if (width_limit < 0) width_limit = 0;
    // The width limit is a user setting and may be huge. On overflow the distance becomes the
    // largest value, so the backward scan is bounded by the start of the accessible text alone.
    if (__builtin_mul_overflow(lines, width_limit, &distance)) distance = INTPTR_MAX;
    bool limited = startpos - distance > limit;
    if (limited) {
      limit = startpos - distance;
      limit_byte = CHAR_TO_BYTE(limit);
    }
    ptrdiff_t position;
    nlines = display_count_lines(startpos_byte, limit_byte, -lines, &position);
    // The scan used up its allowance without finding enough newlines, so the lines are longer on
    // average than the width limit allows. Reaching the real start of the text is no failure,
    // hence the test of LIMITED.
    if (position == limit_byte && limited) {
      if (shows_b) {
        w->line_number_base_pos = -1;
        w->line_number_base = 0;
      }
      return line_no_value(buf, size, width);
    }
    if (shows_b) set_line_number_base(w, b, topline - nlines, BYTE_TO_CHAR(position));
  }
  // Point before the window start counts backwards.
  nlines = PT >= startpos ? display_count_lines(startpos_byte, PT_BYTE, PT - startpos, &junk)
                          : -display_count_lines(startpos_byte, PT_BYTE, PT - startpos - 1, &junk);
  line_number_displayed = true;
  return pint2str(buf, width, topline + nlines, size);
}

// --- The construct table ------------------------------------------------------------------

// The text of construct C for window W and the current buffer, with FIELD_WIDTH
// its requested width; *STRING gets the Lisp string the text came from, if any.
static const char *decode_mode_spec(window *w, int c, int field_width, lisp_object *string) {
  // Text built here goes into one buffer owned by the frame, so a result stays good only until the
  // next construct on that frame is decoded. When *STRING is set, the result points into that Lisp
  // string instead.
  frame *f = XFRAME(w->frame);
  buffer *b = current_buffer;
  lisp_object obj = Qnil;
  *string = Qnil;
  intptr_t cols = f->text_cols > 0 ? f->text_cols : 0;
  ptrdiff_t size = 4 * cols + 1;
  if (!f->mode_spec_buffer) f->mode_spec_buffer = static_cast<char *>(xmalloc(size_t(size)));
  char *buf = f->mode_spec_buffer;
  if (field_width > 4 * cols) field_width = int(4 * cols);
  bool modified = BUF_MODIFF(b) > b->text->save_modiff, read_only = !NILP(BVAR(b, read_only));

  switch (c) {
    case '*':
      // %* and %+ differ only for a buffer both read-only and modified: %* shows "%" and %+ shows
      // "*".
      return read_only ? "%" : modified ? "*" : "-";
    case '+':
      return modified ? "*" : read_only ? "%" : "-";
    case '&':
      return modified ? "*" : "-";
    case '%':
      return "%";
    case '[':
    case ']': {
      // Beyond five levels the depth is abbreviated, which keeps deep recursive edits from filling
      // the line.
      if (command_loop_level > 5) return c == '[' ? "[[[... " : " ...]]]";
      intmax_t i = 0;
      for (; i < command_loop_level && i < size - 1; i++) buf[i] = char(c);
      buf[i] = 0;
      return buf;
    }
    case '-': {
      // There is no edge to fill up to in these targets, so a short fixed run stands for the
      // dashes.
      if (mode_line_target == mode_line_into_noprop || mode_line_target == mode_line_into_string) return "--";
      if (field_width > 0 && field_width <= int(sizeof lots_of_dashes)) return lots_of_dashes;
      ptrdiff_t n = size > 1 ? size - 2 : 0;
      memset(buf, '-', size_t(n));
      buf[n] = 0;
      return buf;
    }
    case 'b':
      obj = BVAR(b, name);
      break;
    case 'c':
    case 'C': {
      if (mode_line_target == mode_line_into_title) return "";
      intptr_t col = current_column();
      // Remembers the column last shown in W. It is the zero-based column even for %C, which
      // prints one more.
      w->mode_line_column = col;
      return pint2str(buf, field_width, col + (c == 'C'), size);
    }
    case 'e':
      return "";
    case 'F': {
      lisp_object title = Fframe_parameter(w->frame, Qtitle);
      if (STRINGP(title)) return SSDATA(title);
      if ((f->explicit_name || !FRAME_WINDOW_P(f)) && STRINGP(f->name)) return SSDATA(f->name);
      return "Rerid";
    }
    case 'f':
      obj = BVAR(b, file_name);
      if (!STRINGP(obj)) return "";
      break;
    case 'i':
      return pint2str(buf, field_width, BUF_ZV(b) - BUF_BEGV(b), size);
    case 'I':
      pint2hrstr(buf, size, field_width, BUF_ZV(b) - BUF_BEGV(b));
      return buf;
    case 'l':
      return decode_line_number(w, buf, size, field_width);
    case 'm':
      obj = BVAR(b, mode_name);
      if (!STRINGP(obj)) return "";
      break;
    case 'n':
      return BUF_BEGV(b) > BEG || BUF_ZV(b) < BUF_Z(b) ? " Narrow" : "";
    case 'o':
    case 'p':
    case 'P':
    case 'q': {
      // window_end_pos is a distance from the end of the buffer, hence the subtraction. Take
      // accessible text from 1 to 1001 with the window showing 251 to 501: %p gives "25%", %P
      // "50%", %q "25-50%". %o divides 250 before the window by the 750 outside it and gives
      // "34%".
      intptr_t toppos = marker_position(w->start_marker), botpos = BUF_Z(b) - w->window_end_pos;
      intptr_t begv = BUF_BEGV(b), zv = BUF_ZV(b);
      bool start_visible = toppos <= begv, end_visible = botpos >= zv;
      if (c == 'q') {
        if (start_visible && end_visible) return "All   ";
        int top = start_visible ? 0 : percent99(toppos - begv, zv - begv);
        int bottom = end_visible ? 100 : percent99(botpos - begv, zv - begv);
        if (top == bottom)
          snprintf(buf, size_t(size), "%d%%", top);
        else
          snprintf(buf, size_t(size), "%d-%d%%", top, bottom);
        return buf;
      }
      if (end_visible) return start_visible ? "All" : "Bottom";
      if (c == 'P') {
        snprintf(buf, size_t(size), start_visible ? "Top%2d%%" : "%2d%%", percent99(botpos - begv, zv - begv));
        return buf;
      }
      if (start_visible) return "Top";
      intptr_t whole = c == 'o' ? (toppos - begv) + (zv - botpos) : zv - begv;
      snprintf(buf, size_t(size), "%2d%%", percent99(toppos - begv, whole));
      return buf;
    }
    case 's': {
      lisp_object process = Fget_buffer_process(Fcurrent_buffer());
      if (NILP(process)) return "no process";
      obj = Fsymbol_name(Fprocess_status(process));
      break;
    }
    case '@': {
      lisp_object dir = BVAR(b, directory);
      if (!STRINGP(dir)) return "-";
      ptrdiff_t count = inhibit_garbage_collection();
      lisp_object remote = dsafe_call1(Qfile_remote_p, dir);
      unbind_to(count, Qnil);
      return NILP(remote) ? "-" : "@";
    }
    case 'z':
    case 'Z': {
      // END stops one byte short of the buffer's size, leaving room for the zero written after the
      // last mnemonic. On a text terminal the keyboard and terminal codings come before the
      // buffer's own, and only the last may show an end-of-line type.
      char *p = buf, *end = buf + size - 1;
      bool eol_flag = c == 'Z';
      if (!FRAME_WINDOW_P(f) && f->terminal_) {
        p = decode_mode_spec_coding(coding_name(f->terminal_->keyboard_coding), p, end, false);
        p = decode_mode_spec_coding(coding_name(f->terminal_->terminal_coding), p, end, false);
      }
      p = decode_mode_spec_coding(BVAR(b, file_coding_system), p, end, eol_flag);
      *p = 0;
      return buf;
    }
    default:
      return "";
  }
  *string = obj;
  return SSDATA(obj);
}

// --- The interpreter ------------------------------------------------------------------------

static lisp_object safe_set_text_properties(ptrdiff_t nargs, lisp_object *args) {
  (void)nargs;
  return Fset_text_properties(args[0], args[1], args[2], args[3]);
}

// A copy of STRING carrying exactly PROPS, from the cache when it has one.
static lisp_object propertized_copy(lisp_object string, lisp_object props) {
  // The cache maps a string to the properties its copy carries. Lookup compares by text, so an
  // entry can match with different properties; it is then dropped and replaced. Returning the same
  // copy for equal input spares making a new string on each redisplay.
  lisp_object entry = Fassoc(string, mode_line_proptrans_alist, Qnil);
  if (!NILP(entry) && !NILP(Fequal(props, XCDR(entry)))) {
    if (!EQ(XCAR(mode_line_proptrans_alist), entry)) {
      lisp_object prev = mode_line_proptrans_alist;
      // Unlink the entry and put it at the front, so that the least recently used entries gather
      // at the tail, where the limit cuts. The loop needs no end test, since Fassoc found the
      // entry in this list and it is not the first.
      while (!EQ(XCAR(XCDR(prev)), entry)) {
        maybe_quit();
        prev = XCDR(prev);
      }
      XSETCDR(prev, XCDR(XCDR(prev)));
      mode_line_proptrans_alist = Fcons(entry, mode_line_proptrans_alist);
    }
    return XCAR(entry);
  }
  if (!NILP(entry)) mode_line_proptrans_alist = Fdelq(entry, mode_line_proptrans_alist);
  string = Fcopy_sequence(string);
  lisp_object args[] = {make_fixnum(0), make_fixnum(SCHARS(string)), props, string};
  // The properties come from a user's format and may be malformed. An error raised while setting
  // them is caught here, so it does not abort redisplay, and the copy is cached either way.
  internal_condition_case_n(safe_set_text_properties, 4, args, Qt, [](lisp_object, ptrdiff_t, lisp_object *) {
    return Qnil;
  });
  mode_line_proptrans_alist = Fcons(Fcons(string, props), mode_line_proptrans_alist);
  // Fnthcdr 50 reaches the 51st cell; clearing its tail drops anything older.
  lisp_object tail = Fnthcdr(make_fixnum(proptrans_limit - 1), mode_line_proptrans_alist);
  if (CONSP(tail)) XSETCDR(tail, Qnil);
  return string;
}

// Whether the NBYTES bytes at P are to be shown as multibyte text.
static bool construct_multibyte_p(const char *p, ptrdiff_t nbytes, lisp_object string) {
  // Text from a Lisp string follows that string. Otherwise the bytes must all form valid sequences
  // with at least one beyond ASCII; plain ASCII and any invalid byte give false.
  if (STRINGP(string)) return STRING_MULTIBYTE(string);
  const unsigned char *s = reinterpret_cast<const unsigned char *>(p), *end = s + nbytes;
  bool non_ascii = false;
  while (s < end) {
    if (*s < 0x80) {
      s++;
      continue;
    }
    int len = multibyte_length(s, end, true, false);
    if (len == 0) return false;
    non_ascii = true;
    s += len;
  }
  return non_ascii;
}

// Output the run of ELT's bytes from BYTE_START to BYTE_END: N columns so far of PRECISION.
static int output_run(display_iterator *it, lisp_object elt, ptrdiff_t byte_start, ptrdiff_t byte_end, int n,
                      int precision) {
  ptrdiff_t nchars = 0, nbytes = 0, run = byte_end - byte_start;
  int prec = int(c_string_width(SDATA(elt) + byte_start, run, precision - n, &nchars, &nbytes));
  // No precision means the whole run, so the character count comes from the byte positions and not
  // from the width measurement. The callers' loop stops once N reaches a positive PRECISION, so a
  // difference of zero or less can only mean no limit.
  if (precision - n <= 0) nchars = string_byte_to_char(elt, byte_end) - string_byte_to_char(elt, byte_start);
  ptrdiff_t charpos = string_byte_to_char(elt, byte_start);
  switch (mode_line_target) {
    case mode_line_into_noprop:
    case mode_line_into_title:
      return store_noprop_bytes(SSDATA(elt) + byte_start, precision - n > 0 ? nbytes : run, 0, prec);
    case mode_line_into_string:
      return store_mode_line_string(nullptr, Fsubstring(elt, make_fixnum(charpos), make_fixnum(charpos + nchars)),
                                    false, 0, 0, Qnil);
    default:
      return display_string(nullptr, elt, Qnil, 0, charpos, it, 0, int(nchars), 0, STRING_MULTIBYTE(elt));
  }
}

// Output construct C at byte PERCENT of ELT with width FIELD and precision PREC;
// *PROPS takes the format's properties there for the string target.
static int output_construct(display_iterator *it, lisp_object elt, ptrdiff_t percent, int c, int field, int prec,
                            lisp_object *props) {
  lisp_object string;
  const char *spec = decode_mode_spec(it->window, c, field, &string);
  ptrdiff_t charpos = string_byte_to_char(elt, percent);
  switch (mode_line_target) {
    case mode_line_into_noprop:
    case mode_line_into_title:
      return store_mode_line_noprop(spec, field, prec);
    case mode_line_into_string: {
      ptrdiff_t len = ptrdiff_t(strlen(spec));
      bool multibyte = construct_multibyte_p(spec, len, string);
      lisp_object text = multibyte ? make_string(spec, len) : make_unibyte_string(spec, len);
      *props = Ftext_properties_at(make_fixnum(charpos), elt);
      return store_mode_line_string(nullptr, text, false, field, prec, *props);
    }
    default: {
      glyph_row *row = it->glyph_row;
      // display_string appends to the row, so the count taken beforehand marks where this
      // construct's glyphs begin.
      int before = row ? row->area_used[area_text] : 0;
      bool multibyte = construct_multibyte_p(spec, ptrdiff_t(strlen(spec)), string);
      int written = STRINGP(string) ? display_string(nullptr, string, elt, charpos, 0, it, field, prec, 0, multibyte)
                                    : display_string(spec, Qnil, elt, charpos, 0, it, field, prec, 0, multibyte);
      if (row)
        for (glyph *g = row->areas[area_text] + before, *end = row->areas[area_text] + row->area_used[area_text];
             g < end; g++) {
          // Credit each new glyph to the "%" in the format instead of to the construct's own text,
          // so a lookup from a glyph finds the properties given in the format.
          g->source = elt;
          g->position = charpos;
        }
      return written;
    }
  }
}

// A %-less string: ELT (from a symbol's value when LITERAL) output under PRECISION.
static int display_mode_string(display_iterator *it, int depth, int field_width, int precision, lisp_object elt,
                               lisp_object props, bool risky, bool literal) {
  if (SCHARS(elt) > 0 && (!NILP(props) || risky)) {
    lisp_object oprops = Ftext_properties_at(make_fixnum(0), elt);
    // PROPS from an enclosing :propertize are laid over the string's own properties and win where
    // both set one. In a risky element the string's own properties are dropped and just PROPS
    // remain, so text from an unmarked variable cannot bring in its own keymaps or display specs.
    if (NILP(Fequal(props, oprops)) || risky) {
      if (!NILP(oprops) && !risky) {
        oprops = Fcopy_sequence(oprops);
        for (lisp_object tem = props; CONSP(tem) && CONSP(XCDR(tem)); tem = XCDR(XCDR(tem)))
          oprops = Fplist_put(oprops, XCAR(tem), XCAR(XCDR(tem)), Qnil);
        props = oprops;
      }
      elt = propertized_copy(elt, props);
    }
  }
  // A string that is a symbol's value is shown as it stands, with "%" an ordinary character.
  if (literal) {
    int prec = precision - 0;
    switch (mode_line_target) {
      case mode_line_into_noprop:
      case mode_line_into_title:
        return store_noprop_bytes(SSDATA(elt), SBYTES(elt), -1, prec);
      case mode_line_into_string:
        return store_mode_line_string(nullptr, elt, true, 0, prec, Qnil);
      default:
        return display_string(nullptr, elt, Qnil, 0, 0, it, 0, prec, 0, STRING_MULTIBYTE(elt));
    }
  }
  int n = 0;
  ptrdiff_t offset = 0, nbytes = SBYTES(elt);
  // Alternates between runs of plain text and constructs until the text, the precision or, for a
  // row, the visible width is used up. A zero byte also ends the string.
  while ((precision <= 0 || n < precision) && offset < nbytes && SREF(elt, offset) != 0 &&
         (mode_line_target != mode_line_into_row || it->current_x < it->last_visible_x)) {
    ptrdiff_t last_offset = offset;
    while (offset < nbytes && SREF(elt, offset) != 0 && SREF(elt, offset) != '%') offset++;
    if (offset > last_offset) {
      n += output_run(it, elt, last_offset, offset, n, precision);
      continue;
    }
    // A %-construct.
    ptrdiff_t percent = offset++;
    int spec_width = 0;
    while (offset < nbytes && SREF(elt, offset) >= '0' && SREF(elt, offset) <= '9') {
      // Digits stop accumulating at 100000000, so the value stays at most 999999999 and cannot
      // overflow an int; later digits are still skipped as part of the construct.
      if (spec_width < 100000000) spec_width = spec_width * 10 + (SREF(elt, offset) - '0');
      offset++;
    }
    if (spec_width > max_field_width) spec_width = max_field_width;
    // A construct may not pad past what is left of the element's own field: with field width 20
    // and 15 columns written, "%12b" pads only to 5.
    if (field_width - n > 0 && spec_width > field_width - n) spec_width = field_width - n;
    int spec_prec = precision - n;
    // Zero stands for a "%" that ends the string; the loop then stops and the lone sign shows
    // nothing.
    int c = offset < nbytes ? SREF(elt, offset++) : 0;
    // A character of several bytes after the "%" is one construct, of none
    // of the letters: the scan goes on after all of its bytes, not inside it.
    if (c >= 0x80 && STRING_MULTIBYTE(elt))
      offset = std::min(nbytes, offset - 1 + BYTES_BY_CHAR_HEAD(static_cast<unsigned char>(c)));
    if (c == 'M')
      n += display_mode_element(it, depth, spec_width, spec_prec, Vglobal_mode_string, props, risky);
    else if (c != 0)
      n += output_construct(it, elt, percent, c, spec_width, spec_prec, &props);
    else
      break;
  }
  (void)field_width;
  return n;
}

// Pad the element's output from N to FIELD_WIDTH columns.
static int pad_element(display_iterator *it, int n, int field_width) {
  // Returns just the columns added, which the caller adds to its own count. An empty string with a
  // field width makes each target produce plain spaces.
  if (field_width <= 0 || n >= field_width) return 0;
  switch (mode_line_target) {
    case mode_line_into_noprop:
    case mode_line_into_title:
      return store_mode_line_noprop("", field_width - n, 0);
    case mode_line_into_string:
      return store_mode_line_string("", Qnil, false, field_width - n, 0, Qnil);
    default:
      return display_string("", Qnil, Qnil, 0, 0, it, field_width - n, 0, 0, 0);
  }
}

// Lisp integers are wider than int. The range is symmetric, so negating a clamped value cannot
// overflow.
static int clamp_int(intmax_t v) { return v > INT32_MAX ? INT32_MAX : v < -INT32_MAX ? -INT32_MAX : int(v); }

// Interprets ELT by its type and returns the columns written, padding included. Symbols,
// conditionals and width lists replace ELT and jump back, while list members and :eval or
// :propertize bodies recurse. PRECISION of zero or less means unlimited. RISKY, once set by a
// symbol, holds for everything reached through its value.
int display_mode_element(display_iterator *it, int depth, int field_width, int precision, lisp_object elt,
                         lisp_object props, bool risky) {
  int n = 0;
  bool literal = false;
  if (depth == 0 && uses_open == 0) elements_walked = 0;
tail_recurse:
  if (++elements_walked > max_elements) goto done;
  if (depth > max_depth) elt = build_string("*too-deep*");
  depth++;
  if (STRINGP(elt)) {
    n += display_mode_string(it, depth, field_width, precision, elt, props, risky, literal);
  } else if (SYMBOLP(elt)) {
    // A variable not marked risky-local-variable may have been set by a file, so its value may not
    // run :eval or apply :propertize; both are skipped further down.
    if (NILP(Fget(elt, Qrisky_local_variable))) risky = true;
    if (!NILP(Fboundp(elt))) {
      lisp_object value = find_symbol_value(elt);
      if (STRINGP(value)) literal = true;
      // Symbols such as nil, t and keywords evaluate to themselves and show nothing; following
      // them would only loop until the depth limit.
      if (!EQ(value, elt)) {
        elt = value;
        goto tail_recurse;
      }
    }
  } else if (CONSP(elt)) {
    lisp_object car = XCAR(elt);
    if (EQ(car, QCeval)) {
      if (risky || !CONSP(XCDR(elt))) goto done;
      lisp_object value = dsafe_eval(XCAR(XCDR(elt)));
      // The evaluated code can delete the very frame being drawn; going on would use its window
      // and row after that.
      if (!FRAME_LIVE_P(it->frame)) signal_error(":eval deleted the frame being displayed", elt);
      n += display_mode_element(it, depth, field_width - n, precision - n, value, props, false);
    } else if (EQ(car, QCpropertize)) {
      if (risky || !CONSP(XCDR(elt))) goto done;
      n += display_mode_element(it, depth, field_width - n, precision - n, XCAR(XCDR(elt)), XCDR(XCDR(elt)), false);
    } else if (SYMBOLP(car)) {
      lisp_object tem = XCDR(elt);
      if (!CONSP(tem)) goto invalid;
      // A void symbol counts as nil and picks the else branch. A missing else shows nothing, while
      // a tail that is not a list is reported as invalid.
      bool chosen = !NILP(Fboundp(car)) && !NILP(find_symbol_value(car));
      if (chosen) {
        elt = XCAR(tem);
        goto tail_recurse;
      }
      tem = XCDR(tem);
      if (NILP(tem)) goto done;
      if (!CONSP(tem)) goto invalid;
      elt = XCAR(tem);
      goto tail_recurse;
    } else if (FIXNUMP(car)) {
      int lim = std::min(clamp_int(XFIXNUM(car)), max_field_width);
      elt = XCDR(elt);
      // A negative number truncates and can only tighten: -10 under a precision of 4 leaves 4, and
      // under no precision sets 10. A positive number pads and can only widen the field, up to the
      // precision if there is one.
      if (lim < 0) {
        if (precision <= 0 || -lim < precision) precision = -lim;
      } else if (lim > 0) {
        if (precision > 0 && lim > precision) lim = precision;
        if (lim > field_width) field_width = lim;
      }
      goto tail_recurse;
    } else if (STRINGP(car) || CONSP(car)) {
      lisp_object halftail = elt;
      // Only the last member gets the remaining field width, so padding lands at the end of the
      // whole list. HALFTAIL moves one cell for every two of ELT; in a circular list ELT
      // eventually meets it and the loop ends.
      for (int len = 0; (precision <= 0 || n < precision) && CONSP(elt);) {
        lisp_object next = XCDR(elt);
        n += display_mode_element(it, depth, CONSP(next) ? 0 : field_width - n, precision - n, XCAR(elt), props,
                                  risky);
        elt = next;
        if ((++len & 1) == 0) halftail = XCDR(halftail);
        if (EQ(halftail, elt)) break;
      }
    }
  } else {
  invalid:
    elt = build_string("*invalid*");
    goto tail_recurse;
  }
done:
  n += pad_element(it, n, field_width);
  return n;
}

// --- Saving and restoring the engine's state ---------------------------------------------

lisp_object format_mode_line_unwind_data(frame *target_frame, buffer *obuf, lisp_object owin, bool save_proptrans) {
  // Returns the record that unwind_format_mode_line must later be given. Each call needs exactly
  // one matching unwind, or USES_OPEN stays raised and the element count is no longer restarted.
  if (uses_open++ == 0) elements_walked = 0;
  lisp_object vector = Vmode_line_unwind_vector;
  // Take the spare vector and leave nil behind, so that a nested use allocates its own instead of
  // overwriting this one. Unwinding puts the vector back for reuse.
  Vmode_line_unwind_vector = Qnil;
  if (NILP(vector)) vector = make_nil_vector(12);
  ASET(vector, 0, make_fixnum(mode_line_target));
  // An offset, because the buffer may move when it grows before the record is used.
  ASET(vector, 1, make_fixnum(mode_line_noprop_length()));
  ASET(vector, 2, mode_line_string_list);
  // Here t means that the cache is not to be restored; nil cannot serve, as it is a valid empty
  // cache.
  ASET(vector, 3, save_proptrans ? mode_line_proptrans_alist : Qt);
  ASET(vector, 4, mode_line_string_face);
  ASET(vector, 5, mode_line_string_face_prop);
  ASET(vector, 6, obuf ? make_lisp_buffer(obuf) : Qnil);
  ASET(vector, 7, owin);
  // A reused vector still holds values from its last use, and the slots below are filled only
  // under conditions.
  for (int i = 8; i < 12; i++) ASET(vector, i, Qnil);
  if (target_frame && WINDOWP(target_frame->selected_window)) {
    ASET(vector, 8, target_frame->selected_window);
    if (FRAME_TERMCAP_P(target_frame) && target_frame->terminal_)
      ASET(vector, 9, tty_top_frame(target_frame->terminal_));
    lisp_object shown = XWINDOW(target_frame->selected_window)->contents;
    if (BUFFERP(shown)) {
      struct buffer *b = XBUFFER(shown);
      ASET(vector, 10, shown);
      // A marker rather than a number, so that the saved point follows insertions and deletions
      // made while the format is processed.
      ASET(vector, 11, set_marker_both(Fmake_marker(), shown, BUF_PT(b), BUF_PT_BYTE(b)));
    }
  }
  return vector;
}

void unwind_format_mode_line(lisp_object vector) {
  if (uses_open > 0) uses_open--;
  lisp_object old_window = AREF(vector, 7), target_frame_window = AREF(vector, 8), old_top_frame = AREF(vector, 9);
  mode_line_target = int(XFIXNUM(AREF(vector, 0)));
  ensure_noprop_buf();
  // Drops the bytes the finished use appended, so its result must be taken from the buffer before
  // unwinding.
  mode_line_noprop_ptr = mode_line_noprop_buf + XFIXNUM(AREF(vector, 1));
  mode_line_string_list = AREF(vector, 2);
  if (!EQ(AREF(vector, 3), Qt)) mode_line_proptrans_alist = AREF(vector, 3);
  mode_line_string_face = AREF(vector, 4);
  mode_line_string_face_prop = AREF(vector, 5);

  if (WINDOW_LIVE_P(old_window)) {
    if (WINDOW_LIVE_P(target_frame_window)) {
      lisp_object target_frame = XWINDOW(target_frame_window)->frame;
      // When the use crossed frames, the target frame first gets back its own selected window,
      // then a text terminal its former top frame, and the original window is selected last so
      // that it is the one left current.
      if (!EQ(target_frame, XWINDOW(old_window)->frame)) Fselect_window(target_frame_window, Qt);
      if (FRAMEP(old_top_frame) && !EQ(old_top_frame, target_frame) && FRAME_LIVE_P(XFRAME(old_top_frame)))
        Fselect_frame(old_top_frame, Qt);
    }
    Fselect_window(old_window, Qt);
    lisp_object shown = AREF(vector, 10), marker = AREF(vector, 11);
    if (WINDOW_LIVE_P(target_frame_window) && BUFFERP(shown) && BUFFER_LIVE_P(XBUFFER(shown)) &&
        MARKERP(marker) && XMARKER(marker)->buf) {
      // Point is put back after the selections, since selecting windows can move it. The detour
      // through the shown buffer returns to whichever buffer was current.
      struct buffer *old = current_buffer;
      set_buffer_internal_1(XBUFFER(shown));
      temp_set_point_both(current_buffer, marker_position(marker), marker_byte_position(marker));
      set_buffer_internal_1(old);
    }
    // Detach the marker at once; otherwise the buffer would go on adjusting it on each edit until
    // garbage collection.
    if (MARKERP(marker)) Fset_marker(marker, Qnil, Qnil);
    ASET(vector, 11, Qnil);
  }
  if (BUFFERP(AREF(vector, 6))) {
    // Comes after the window selections because selecting a window makes its buffer current. The
    // slot is cleared so that the spare vector does not keep a killed buffer from being collected.
    set_buffer_if_live(AREF(vector, 6));
    ASET(vector, 6, Qnil);
  }
  Vmode_line_unwind_vector = vector;
}
