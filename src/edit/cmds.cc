// The commands of the most frequent keys: motion by characters and lines,
// the ends of a line, character deletion, and inserting the typed character
// with overwrite mode, abbrev expansion, auto-fill and its hook around it.

#include <cstdio>
#include <cstring>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "indent.h"
#include "insdel.h"
#include "search.h"
#include "syntax.h"
#include "cmds.h"
#include "rerid.h"

static bool word_syntax_p(int c) { return syntax_property(c, false) == SYNTAX_WORD; }

// N as a count: nil is 1, else a fixnum.
static intptr_t count_argument(lisp_object n) {
  if (NILP(n)) return 1;
  CHECK_FIXNUM(n);
  return XFIXNUM(n);
}

// Point moves N characters (backward unless FORWARD), stopping at the
// accessible edges with the matching signal.
static lisp_object move_point(lisp_object n, bool forward) {
  intptr_t count = count_argument(n);
  intptr_t pos = forward ? PT + count : PT - count;
  if (pos < BEGV) {
    set_point(BEGV);
    xsignal0(Qbeginning_of_buffer);
  }
  if (pos > ZV) {
    set_point(ZV);
    xsignal0(Qend_of_buffer);
  }
  set_point(pos);
  return Qnil;
}

DEFUN("forward-char", Fforward_char, Sforward_char, 0, 1, "^p",
      "Move point N characters ahead, or back when N is negative; nil means 1.\n"
      "Reaching an edge of the accessible text leaves point there and signals.")
(lisp_object n) {
  return move_point(n, true);
}

DEFUN("backward-char", Fbackward_char, Sbackward_char, 0, 1, "^p",
      "Move point N characters back, or ahead when N is negative; nil means 1.\n"
      "Reaching an edge of the accessible text leaves point there and signals.")
(lisp_object n) {
  return move_point(n, false);
}

DEFUN("forward-line", Fforward_line, Sforward_line, 0, 1, "^p",
      "Move to the start of the line N lines down (up when N is negative).\n"
      "N nil means 1; 0 means the start of the current line.  Return the count of\n"
      "lines left to move: positive at the end of the text, negative at its start.")
(lisp_object n) {
  constexpr intptr_t most = MOST_POSITIVE_FIXNUM - 1;
  intptr_t count;
  bool excessive = false;
  if (NILP(n)) {
    count = 1;
  } else {
    CHECK_INTEGER(n);
    if (FIXNUMP(n) && XFIXNUM(n) >= -most && XFIXNUM(n) <= most) {
      count = XFIXNUM(n);
    } else {
      excessive = true;
      count = NILP(Fnatnump(n)) ? -most : most;
    }
  }
  intptr_t opoint = PT, pos, pos_byte;
  intptr_t counted = scan_newline_from_point(count, &pos, &pos_byte);
  set_point_both(pos, pos_byte);
  intptr_t shortage = count - (count <= 0) - counted;
  if (shortage != 0) {
    if (count <= 0)
      shortage++;  // reaching the accessible start counts as reaching a line start
    else if (BEGV < ZV && PT != opoint && FETCH_BYTE(PT_BYTE - 1) != '\n')
      shortage--;  // an unterminated last line counts as a line moved
  }
  if (!excessive) return make_fixnum(shortage);
  lisp_object args[2] = {n, make_int(shortage - count)};
  return Fplus(2, args);
}

DEFUN("beginning-of-line", Fbeginning_of_line, Sbeginning_of_line, 0, 1, "^p",
      "Put point at the start of the current line, after going N - 1 lines down\n"
      "first when N is given.  Point does not leave its field.")
(lisp_object n) {
  set_point(fix_position(Fline_beginning_position(make_fixnum(count_argument(n)))));
  return Qnil;
}

DEFUN("end-of-line", Fend_of_line, Send_of_line, 0, 1, "^p",
      "Put point at the end of the current line, after going N - 1 lines down\n"
      "first when N is given.  Point does not leave its field.")
(lisp_object n) {
  intptr_t count = count_argument(n);
  for (;;) {
    intptr_t newpos = fix_position(Fline_end_position(make_fixnum(count)));
    set_point(newpos);
    // Point may have been carried past NEWPOS out of intangible text.
    if (PT <= newpos) break;
    if (FETCH_BYTE(PT_BYTE - 1) == '\n') {
      set_point_both(PT - 1, PT_BYTE - 1);
      break;
    }
    if (PT >= ZV || FETCH_BYTE(PT_BYTE) == '\n') break;
    count = 1;
  }
  return Qnil;
}

DEFUN("delete-char", Fdelete_char, Sdelete_char, 1, 2, "p\nP",
      "Remove N characters after point, or before it when N is negative.\n"
      "KILLFLAG non-nil saves the text for yanking.  Running into an edge of the\n"
      "accessible text signals and deletes nothing.")
(lisp_object n, lisp_object killflag) {
  CHECK_FIXNUM(n);
  intptr_t count = XFIXNUM(n);
  if (count >= -1 && count <= 1) call0(Qundo_auto_amalgamate);
  if (!NILP(killflag)) {
    call1(Qkill_forward_chars, n);
    return Qnil;
  }
  intptr_t pos = PT + count;
  if (count < 0) {
    if (pos < BEGV) xsignal0(Qbeginning_of_buffer);
    del_range(pos, PT);
  } else {
    if (pos > ZV) xsignal0(Qend_of_buffer);
    del_range(PT, pos);
  }
  return Qnil;
}

// --- Self-insertion ---------------------------------------------------------------------------

// Insert N copies of the LEN bytes at STR in one piece, inheriting properties.
static void insert_copies(const unsigned char *str, int len, intptr_t n) {
  constexpr intptr_t stack_bytes = 16384;
  char small[stack_bytes];
  char *buf = small;
  ptrdiff_t depth = specpdl_depth();
  if (stack_bytes / len < n) {
    buf = static_cast<char *>(xmalloc(size_t(n) * size_t(len)));
    record_unwind_protect_ptr(xfree, buf);
  }
  for (intptr_t i = 0; i < n; i++) std::memcpy(buf + i * len, str, size_t(len));
  insert_and_inherit(buf, n * len);
  unbind_to(depth, Qnil);
}

// The overwritten text from point: the characters to delete and the spaces
// that keep what follows in its column.
static void overwrite_extent(int c, intptr_t n, intptr_t *to_delete, intptr_t *spaces) {
  if (EQ(BVAR(current_buffer, overwrite_mode), Qoverwrite_mode_binary)) {
    *to_delete = n;
    return;
  }
  if (c == '\n' || FETCH_CHAR(PT_BYTE) == '\n') return;
  intptr_t width = XFIXNUM(Fchar_width(make_fixnum(c)));
  if (width == 0) return;
  intptr_t column = current_column();
  if ((MOST_POSITIVE_FIXNUM - column) / width < n) return;
  intptr_t pos = PT, pos_byte = PT_BYTE;
  intptr_t target = column + n * width;
  intptr_t reached = XFIXNUM(Fmove_to_column(make_fixnum(target), Qnil));
  *to_delete = PT - pos;
  if (reached > target) {
    // A tab that reaches past the target stays and absorbs the insertion.
    if (FETCH_BYTE(PT_BYTE - 1) == '\t')
      --*to_delete;
    else
      *spaces = reached - target;
  }
  set_point_both(pos, pos_byte);
}

// Expands an abbrev before point when C ends a word; 1 when the expansion's
// hook asks that C not be inserted, 2 when it changed the buffer, else 0.
static int maybe_expand_abbrev(int c) {
  if (NILP(BVAR(current_buffer, abbrev_mode)) || !NILP(BVAR(current_buffer, read_only)) || PT <= BEGV ||
      word_syntax_p(c))
    return 0;
  int before;
  if (!NILP(BVAR(current_buffer, enable_multibyte_characters))) {
    before = FETCH_MULTIBYTE_CHAR(BUF_DEC_POS(current_buffer, PT_BYTE));
  } else {
    before = FETCH_BYTE(PT_BYTE - 1);
    if (before >= 0x80) before += 0x3FFF00;
  }
  if (!word_syntax_p(before)) return 0;
  intptr_t modiff = MODIFF;
  lisp_object sym = call0(Qexpand_abbrev);
  if (SYMBOLP(sym) && !NILP(sym)) {
    lisp_object hook = XSYMBOL(sym)->function;
    if (SYMBOLP(hook) && !NILP(hook) && !NILP(Fget(hook, Qno_self_insert))) return 1;
  }
  return MODIFF != modiff ? 2 : 0;
}

// Insert C N times at point as typed; 0 plain, 1 when change hooks exist or
// an abbrev suppressed C, 2 when the insertion was not a plain one.
static int internal_self_insert(int c, intptr_t n) {
  int hairy = !NILP(Vbefore_change_functions) || !NILP(Vafter_change_functions) ? 1 : 0;
  bool multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  unsigned char str[MAX_MULTIBYTE_LENGTH];
  int len = 1;
  if (multibyte)
    len = CHAR_STRING(c, str);
  else
    str[0] = static_cast<unsigned char>(CHAR_TO_BYTE8(c));

  intptr_t to_delete = 0, spaces = 0;
  if (!NILP(BVAR(current_buffer, overwrite_mode)) && PT < ZV) {
    hairy = 2;
    overwrite_extent(c, n, &to_delete, &spaces);
  }

  int abbrev = maybe_expand_abbrev(c);
  if (abbrev == 1) return 1;
  if (abbrev == 2) hairy = 2;

  if (to_delete > 0) {
    int mc = !multibyte && c >= 0x80 && c < 0x100 ? BYTE8_TO_CHAR(c) : c;
    lisp_object text = Fmake_string(make_fixnum(n), make_fixnum(mc), Qnil);
    if (spaces > 0) text = concat2(text, Fmake_string(make_fixnum(spaces), make_fixnum(' '), Qnil));
    intptr_t start = PT, start_byte = PT_BYTE;
    intptr_t end = to_delete > ZV - PT ? ZV : PT + to_delete;
    replace_range(start, end, text, true, true, true, false, false);
    temp_set_point_both(current_buffer, start, start_byte);
    Fforward_char(make_fixnum(n));
  } else if (n > 1) {
    insert_copies(str, len, n);
  } else if (n == 1) {
    insert_and_inherit(reinterpret_cast<char *>(str), len);
  }

  bool fills = CHAR_TABLE_P(Vauto_fill_chars) ? !NILP(CHAR_TABLE_REF(Vauto_fill_chars, c)) : c == ' ' || c == '\n';
  if (fills && !NILP(BVAR(current_buffer, auto_fill_function))) {
    // A newline is filled from before it, as the line it ends.
    bool back = c == '\n' && PT > BEGV;
    if (back) set_point_both(PT - 1, PT_BYTE - 1);
    lisp_object filled = call0(Qinternal_auto_fill);
    if (back && PT < ZV) set_point(PT + 1);
    if (!NILP(filled)) hairy = 2;
  }
  run_hook(Qpost_self_insert_hook);
  return hairy;
}

DEFUN("self-insert-command", Fself_insert_command, Sself_insert_command, 1, 2,
      "(list (prefix-numeric-value current-prefix-arg) last-command-event)",
      "Insert the character typed, N times; C, when given, is the character.\n"
      "Overwrite mode, abbrev expansion and auto-fill apply, and\n"
      "`post-self-insert-hook' runs afterwards.")
(lisp_object n, lisp_object c) {
  CHECK_FIXNUM(n);
  if (!NILP(c))
    Fset(Qlast_command_event, c);
  else
    c = symbol_value_or_nil(Qlast_command_event);
  if (XFIXNUM(n) < 0) error("Negative repetition argument %ld", long(XFIXNUM(n)));
  if (XFIXNUM(n) < 2) call0(Qundo_auto_amalgamate);
  if (!CHARACTERP(c)) {
    bitch_at_user();
    return Qnil;
  }
  int ch = translate_char(symbol_value_or_nil(Qtranslation_table_for_input), int(XFIXNUM(c)));
  if (internal_self_insert(ch, XFIXNUM(n)) == 2) Fset(Qundo_auto__this_command_amalgamating, Qnil);
  if (FRAMEP(selected_frame)) frame_make_pointer_invisible(XFRAME(selected_frame));
  return Qnil;
}

void syms_of_cmds() {
  DEFSYM(Qundo_auto_amalgamate, "undo-auto-amalgamate");
  DEFSYM(Qundo_auto__this_command_amalgamating, "undo-auto--this-command-amalgamating");
  DEFSYM(Qkill_forward_chars, "kill-forward-chars");
  DEFSYM(Qexpand_abbrev, "expand-abbrev");
  DEFSYM(Qinternal_auto_fill, "internal-auto-fill");
  DEFSYM(Qno_self_insert, "no-self-insert");
  DEFSYM(Qlast_command_event, "last-command-event");
  DEFSYM(Qtranslation_table_for_input, "translation-table-for-input");
  DEFSYM(Qpost_self_insert_hook, "post-self-insert-hook");
  DEFVAR_LISP("post-self-insert-hook", Vpost_self_insert_hook,
              "Functions called, without arguments, once `self-insert-command' has\n"
              "inserted its character.");
  Vpost_self_insert_hook = Qnil;
}
