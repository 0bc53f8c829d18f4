// libFuzzer target for `display' property specifications: the bytes grow a
// buffer text, then specifications (strings with their own properties,
// spaces with widths, heights and alignments in every unit, raising,
// heights, space widths, minimum widths, slices, margins, fringes, images,
// `when' and `disable-eval', vectors and lists of them, and junk) put on
// stretches of it as text properties, overlay properties, overlay strings
// and line and wrap prefixes, with truncation, word wrap, bidi reordering,
// margins and horizontal scroll as the bytes say.  The text is laid out row
// by row on a 30-column text-terminal window, and moved over as commands
// and queries do (positions of points, vertical motion, columns, pixel
// sizes).  Every layout ends, the matrices stay consistent, rows fit the
// window, and no error reaches the caller.  `make check' runs it for a few
// seconds (`make fuzz-run'); by hand:
//   build-fuzz/display_prop_fuzz -rss_limit_mb=2048 -timeout=20 "$(mktemp -d)" test/fuzz/display_prop_corpus
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "element_trace.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "frame_world.h"
#include "fuzz_support.h"
#include "globals.h"
#include "iterator.h"
#include "key_input.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"
#include "tty_frames.h"
#include "window.h"
#include "xdisp.h"

namespace {

// The program takes the alarm signal for its timers: -timeout cannot fire.
fuzz_watchdog *watchdog;

// The frame and its window are made once in LLVMFuzzerInitialize and reused by every input, so
// settings changed for one input last until something sets them again.
tty_frames *frames;
frame *f;
window *w;
bool have_bidi;
display_iterator it;
// Vectors of ready-made Lisp forms from which input bytes choose; LLVMFuzzerInitialize protects
// them from collection and fills them.
lisp_object values, conditions, junk, fringe_bitmaps, motions;

// Sixteen pieces, so the low four bits of a byte choose one. Besides ASCII there are an accented
// letter, a wide ideograph, a combining accent, a Hebrew and an Arabic letter for reordering, and
// a control character. None is a null byte, which would cut the text short when it is passed as a
// C string.
const char *const chars[] = {"a", "b", "c", " ", " ", "\n", "\t", "x", "\xc3\xa9", "\xe4\xb8\x80", "\xcc\x81",
                             "\xd7\x90", "\xd8\xa8", "1", "\x01", "-"};

// The first byte taken gives the number of pieces, from 0 to MAX - 1; bytes in the result can be
// more, as a piece has up to three.
std::string text_bytes(fuzz_bytes &in, unsigned max) {
  std::string s;
  for (unsigned n = in.take() % max; n > 0; n--) s += chars[in.take() % std::size(chars)];
  return s;
}

// Wraps K round the vector's size, so VECTOR must not be empty.
lisp_object pick(lisp_object vector, unsigned k) { return AREF(vector, ptrdiff_t(k % ASIZE(vector))); }

lisp_object spec(fuzz_bytes &in, int depth);

// A string that may itself carry a nested specification over its whole length, or a bold first
// character. An empty string gets neither, having no character to hold a property.
lisp_object a_string(fuzz_bytes &in, int depth) {
  std::string s = text_bytes(in, 8);
  lisp_object str = make_string(s.data(), ptrdiff_t(s.size()));
  unsigned own = in.take() % 4;
  if (SCHARS(str) > 0 && own == 1)
    Fput_text_property(make_fixnum(0), make_fixnum(SCHARS(str)), Qdisplay, spec(in, depth + 1), str);
  else if (SCHARS(str) > 0 && own == 2)
    Fput_text_property(make_fixnum(0), make_fixnum(1), Qface, intern("bold"), str);
  return str;
}

// Builds one to three key and value pairs, each put in front of the last. Keys may repeat or
// contradict each other, and a value need not suit its key.
lisp_object space(fuzz_bytes &in) {
  const char *keys[] = {":width", ":relative-width", ":align-to", ":height", ":relative-height"};
  lisp_object props = Qnil;
  for (unsigned n = 1 + in.take() % 3; n > 0; n--)
    props = Fcons(intern(keys[in.take() % std::size(keys)]), Fcons(pick(values, in.take()), props));
  return Fcons(intern("space"), props);
}

// Grows one specification, recursing with DEPTH + 1 for nested ones. Beyond depth 4 it makes only
// strings, which stops lists from branching further, though such a string may still carry another
// string as its own `display' property. Strings and lists have two cases each and so come up twice
// as often as the others.
lisp_object spec(fuzz_bytes &in, int depth) {
  if (depth > 4) return a_string(in, depth);
  switch (in.take() % 17) {
    case 0:
    case 1: return a_string(in, depth);
    case 2: return space(in);
    case 3: return list2(intern("raise"), pick(values, in.take()));
    case 4: return list2(intern("height"), pick(values, in.take()));
    case 5: return list2(intern("space-width"), pick(values, in.take()));
    case 6: return list2(intern("min-width"), list1(pick(values, in.take())));
    case 7: {
      lisp_object v[4];
      for (lisp_object &x : v) x = pick(values, in.take());
      return Fcons(intern("slice"), Flist(4, v));
    }
    case 8: {
      // Mixes the two real margins with nil and with a symbol that names no margin.
      const char *where[] = {"left-margin", "right-margin", "nil", "top"};
      return list2(list2(intern("margin"), intern(where[in.take() % 4])), a_string(in, depth));
    }
    case 9: {
      lisp_object side = intern(in.take() & 1 ? "left-fringe" : "right-fringe");
      return in.take() & 1 ? list2(side, pick(fringe_bitmaps, in.take()))
                           : list3(side, pick(fringe_bitmaps, in.take()), intern("fringe"));
    }
    // The bitmap's data, one pixel, is inline, so no file is needed.
    case 10: return fuzz_read_form("(image :type pbm :data \"P1 1 1 1\")");
    // The condition is Lisp that redisplay evaluates; some choices signal an error or change the
    // buffer in the middle of the layout.
    case 11: return Fcons(intern("when"), Fcons(pick(conditions, in.take()), spec(in, depth + 1)));
    case 12: return list2(intern("disable-eval"), spec(in, depth + 1));
    case 13:
    case 14: {
      unsigned n = 1 + in.take() % 3;
      lisp_object v[3];
      for (unsigned i = 0; i < n; i++) v[i] = spec(in, depth + 1);
      return in.take() & 1 ? Fvector(n, v) : Flist(n, v);
    }
    case 15: return list2(intern("space"), list2(QCalign_to, pick(values, in.take())));
    default: return pick(junk, in.take());
  }
}

void check(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "display_prop_fuzz: %s\n", what);
  std::abort();
}

// Never returns. Errors in evaluated specifications have to be caught inside the display code, so
// one that arrives here is a finding.
lisp_object escaped_error(lisp_object err) {
  std::fprintf(stderr, "display_prop_fuzz: an error reached the caller: %s\n",
               SSDATA(Fprin1_to_string(err, Qnil, Qnil)));
  std::abort();
}

// W's rows laid out from its start: true when the text's end was reached.
bool lay_out() {
  clear_glyph_matrix(w->desired_matrix);
  w->cursor.vpos = -1;
  start_display(&it, w, {BEGV, BEGV_BYTE});
  glyph_row *first = it.glyph_row;
  // Bounds the rows, so that a layout which makes no progress returns false and is reported by
  // lay_out_and_move.
  for (int k = 0; k < 2000; k++) {
    // Each line is written over the same first row, with the vertical position set back to 0. The
    // text can therefore need more rows than the window's matrix has.
    first->enabled = false;
    it.glyph_row = first;
    it.vpos = 0;
    it.current_y = 0;
    display_line(&it, -1);
    // Counts the glyphs of both margins and the text area together, so margins of 3 and 2 leave 25
    // of the 30 columns for text.
    int width = first->area_used[area_left_margin] + first->area_used[area_text] + first->area_used[area_right_margin];
    check(width <= f->total_cols, "a row wider than the frame");
    if (first->ends_at_end_of_text) return true;
  }
  return false;
}

lisp_object lay_out_and_move(lisp_object) {
  check(lay_out(), "the layout never reached the end of the text");
  const char *problem = check_glyph_matrices(f);
  if (problem) {
    std::fprintf(stderr, "display_prop_fuzz: %s\n", problem);
    std::abort();
  }
  for (ptrdiff_t i = 0; i < ASIZE(motions); i++) Feval(AREF(motions, i), Qt);
  return Qnil;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  watchdog = new fuzz_watchdog(20);
  ensure_lisp_world();
  load_window_lisp();
  load_shipped_lisp({"faces", "fringe"});
  noninteractive = true;  // the scratch row, as a batch start-up sets it up
  init_xdisp();
  ensure_atimer();
  have_bidi = load_bidi_tables();
  frames = new tty_frames;
  f = frames->open("tmux-256color", 30, 12);
  if (!f) {
    std::fprintf(stderr, "display_prop_fuzz: no text terminal\n");
    // A failed set-up exits instead of aborting, which keeps it apart from the findings of check
    // and escaped_error.
    std::exit(2);
  }
  Fselect_frame(make_lisp_frame(f), Qt);
  w = XWINDOW(f->selected_window);
  use_test_width_table();
  Feval(fuzz_read_form("(face-set-after-frame-default (selected-frame))"), Qt);
  // The variables are registered before the first form is read, so a collection during a later
  // read keeps the vectors already made.
  for (lisp_object *p : {&values, &conditions, &junk, &fringe_bitmaps, &motions}) staticpro(p);
  values = fuzz_read_form(
      "[0 1 2 3 10 -1 -5 0.5 2.0 -0.3 1e10 -1e10 0.0e+NaN 1.0e+INF 1000 most-positive-fixnum (10) (-3) (0.5)"
      " (2 . in) (3 . mm) (+ 1 2) (- 5) (+ left 3) (- right 2) left center right text left-margin right-margin"
      " left-fringe right-fringe scroll-bar (image :type pbm :data \"P1 1 1 1\") (\"x\") nil t 536870911"
      " (+ (+ (+ 1))) (- center (1 . width)) (+ 2 . 3) identity (lambda (x) x) (0 . height) (2 . width)]");
  conditions = fuzz_read_form(
      "[t nil (= position 3) (error \"dpz\") (eq object (current-buffer)) (> buffer-position 2)"
      " (progn (put-text-property 1 2 'display \"z\") t) (setq truncate-lines t)]");
  junk = fuzz_read_form("[3 nil t foo (foo) \"\" [] (space) (raise) (height) (when) (margin) (slice 1) ((margin))]");
  fringe_bitmaps = fuzz_read_form("[no-such-bitmap left-arrow right-arrow nil 3 question-mark]");
  // The first form includes the end of the text: with five characters, 6 - 1 + 1 gives six
  // positions, 1 to 6.
  motions = fuzz_read_form(
      "[(dotimes (i (- (point-max) (point-min) -1)) (posn-at-point (+ (point-min) i)))"
      " (progn (goto-char (point-min)) (vertical-motion 20))"
      " (progn (goto-char (point-max)) (vertical-motion -20))"
      " (progn (goto-char (point-min)) (vertical-motion '(5 . 3)))"
      " (window-text-pixel-size nil (point-min) (point-max))"
      " (pos-visible-in-window-p (point-max))"
      " (progn (goto-char (point-min)) (move-to-column 15) (current-column))"
      " (progn (goto-char (point-max)) (current-column))]");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  watchdog->start();
  fuzz_bytes in{data, data + size};
  // One bit per setting. For example, 43 (32 + 8 + 2 + 1) means truncation, word wrap, a left
  // margin of 3 and a scroll of 4, with no right margin and no reordering.
  unsigned flags = in.take();
  std::string s = text_bytes(in, 40);
  window_showing(s.c_str());
  Fset(intern("truncate-lines"), flags & 1 ? Qt : Qnil);
  Fset(intern("word-wrap"), flags & 2 ? Qt : Qnil);
  redisplay__inhibit_bidi = !(have_bidi && (flags & 4));
  Fset_window_margins(selected_window, make_fixnum(flags & 8 ? 3 : 0), make_fixnum(flags & 16 ? 2 : 0));
  Fset_window_hscroll(selected_window, make_fixnum(flags & 32 ? 4 : 0));
  int64_t chars = ZV - BEGV;
  // Up to seven stretches; the test on chars keeps an empty text from dividing by zero below.
  for (unsigned n = in.take() % 8; n > 0 && chars > 0; n--) {
    unsigned how = in.take() % 6;
    // A stretch has one to four characters and is clamped to the text. With ten characters, bytes
    // 9 and 3 give 10 to 14, cut back to 11.
    int64_t from = BEGV + int64_t(in.take()) % chars, to = from + 1 + int64_t(in.take() % 4);
    if (to > ZV) to = ZV;
    // The value is drawn before the switch, so its bytes are used up even when the stretch only
    // becomes invisible.
    lisp_object start = make_fixnum(from), end = make_fixnum(to), value = spec(in, 0);
    switch (how) {
      case 0:
      case 1: Fput_text_property(start, end, Qdisplay, value, Qnil); break;
      case 2: Foverlay_put(Fmake_overlay(start, end, Qnil, Qnil, Qnil), Qdisplay, value); break;
      case 3: {
        lisp_object str = build_string("S");
        Fput_text_property(make_fixnum(0), make_fixnum(1), Qdisplay, value, str);
        Foverlay_put(Fmake_overlay(start, end, Qnil, Qnil, Qnil), in.take() & 1 ? Qbefore_string : Qafter_string,
                     str);
        break;
      }
      case 4:
        Fput_text_property(start, end, in.take() & 1 ? Qline_prefix : Qwrap_prefix, value, Qnil);
        break;
      default: Fput_text_property(start, end, Qinvisible, Qt, Qnil); break;
    }
  }
  // Comes after the margins are set, so that the matrices have room for them when lay_out clears
  // and fills the desired one.
  adjust_frame_glyphs(f);
  // To see what a finding laid out: DISPLAY_PROP_FUZZ_SHOW=1 build-fuzz/display_prop_fuzz FILE
  if (std::getenv("DISPLAY_PROP_FUZZ_SHOW")) {
    // Printed before the layout runs, so the text and overlays are seen even when the layout
    // aborts.
    lisp_object shown = Fprin1_to_string(
        Feval(fuzz_read_form("(list (buffer-string) (mapcar (lambda (o) (list (overlay-start o) (overlay-end o)"
                        " (overlay-properties o))) (overlays-in 1 (point-max))))"),
              Qt),
        Qnil, Qnil);
    std::fprintf(stderr, "flags %u: ", flags);
    std::fwrite(SSDATA(shown), 1, size_t(SBYTES(shown)), stderr);
    std::fputc('\n', stderr);
  }
  internal_condition_case_1(lay_out_and_move, Qnil, Qt, escaped_error);
  // Margins and reordering are turned off here because the next input calls window_showing before
  // it sets its own.
  Fset_window_margins(selected_window, make_fixnum(0), make_fixnum(0));
  redisplay__inhibit_bidi = true;
  static unsigned inputs;
  if (++inputs % 64 == 0) garbage_collect();
  watchdog->stop();
  return 0;
}
