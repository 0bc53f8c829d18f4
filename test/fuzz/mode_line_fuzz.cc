// libFuzzer target for the mode-line format engine: the bytes grow a format
// (strings with %-constructs and field widths, symbols and their values,
// width lists, conditionals, :eval and :propertize forms, improper and
// circular lists, other objects) and the buffer state its constructs read,
// formatted on a 40-column text-terminal window by `format-mode-line' with
// properties, without and with a face, and laid out as the window's mode
// line.  Every result is a string, the three texts agree, no error reaches
// the caller, and the engine's state and the selection come back as they
// were.  `make check' runs it for a few seconds (`make fuzz-run'); by hand:
//   build-fuzz/mode_line_fuzz -rss_limit_mb=2048 -timeout=20 "$(mktemp -d)" test/fuzz/mode_line_corpus
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "frame_world.h"
#include "fuzz_support.h"
#include "globals.h"
#include "iterator.h"
#include "key_input.h"
#include "keyboard.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"
#include "tty_frames.h"
#include "window.h"
#include "xdisp.h"

namespace {

// The program takes the alarm signal for its timers: -timeout cannot fire.
fuzz_watchdog *watchdog;

// The symbols a format may name; the Nth one's value may name only later ones,
// so that a format is a finite tree however it shares.
constexpr int NSYMS = 4;
lisp_object syms[NSYMS];
lisp_object quoted_forms, prop_lists, others;
frame *f;
window *w;
tty_frames *frames;
lisp_object the_format, results;

const char alphabet[] = "%%%-*+&[]bcCefFiIlmnopPqsz@MZ%0123456789 ab\t\n\x7f";

lisp_object text(fuzz_bytes &in) {
  std::string s;
  for (unsigned n = in.take() % 12; n > 0; n--) {
    unsigned c = in.take();
    if (c < 200)
      s += alphabet[c % (sizeof alphabet - 1)];
    else if (c < 230)
      s += "\xc3\xa9";  // e-acute
    else if (c < 250)
      s += "\xe4\xb8\x80";  // a wide character
    else
      s += '\0';
  }
  return make_string(s.data(), ptrdiff_t(s.size()));
}

lisp_object pick(lisp_object vector, unsigned k) { return AREF(vector, ptrdiff_t(k % ASIZE(vector))); }

lisp_object element(fuzz_bytes &in, int depth, int first_sym);

lisp_object list_of(fuzz_bytes &in, int depth, int first_sym, unsigned n) {
  lisp_object l = Qnil;
  for (; n > 0; n--) l = Fcons(element(in, depth + 1, first_sym), l);
  return l;
}

const intmax_t widths[] = {0, 1, 3, 6, 12, 40, -1, -3, -6, -40, 9999, 10000, 10001, 100444444444444,
                           -100444444444444, INT32_MAX, INT32_MIN, MOST_POSITIVE_FIXNUM, MOST_NEGATIVE_FIXNUM};

lisp_object element(fuzz_bytes &in, int depth, int first_sym) {
  if (depth > 7 || in.p == in.end) return text(in);
  unsigned kind = in.take();
  switch (kind % 13) {
    case 0:
    case 1: return text(in);
    case 2:
      return first_sym < NSYMS ? syms[first_sym + in.take() % (NSYMS - first_sym)] : text(in);
    case 3:
      return Fcons(make_int(widths[in.take() % std::size(widths)]), element(in, depth + 1, first_sym));
    case 4: return list_of(in, depth, first_sym, 1 + in.take() % 4);
    case 5: return list2(QCeval, pick(quoted_forms, in.take()));
    case 6: return list2(QCeval, list2(Qquote, element(in, depth + 1, first_sym)));
    case 7: return Fcons(QCpropertize, Fcons(element(in, depth + 1, first_sym), pick(prop_lists, in.take())));
    case 8: {
      // (SYMBOL THEN . ELSE), ELSE nil, a list, or not a list.
      lisp_object cond = in.take() & 1 ? Qt : intern("mlz-off");
      lisp_object then = element(in, depth + 1, first_sym);
      unsigned e = in.take() % 3;
      lisp_object rest = e == 0 ? Qnil : e == 1 ? list1(element(in, depth + 1, first_sym)) : make_fixnum(7);
      return Fcons(cond, Fcons(then, rest));
    }
    case 9: {
      // A circular list.
      lisp_object l = list_of(in, depth, first_sym, 1 + in.take() % 3), last = l;
      while (CONSP(XCDR(last))) last = XCDR(last);
      Fsetcdr(last, l);
      return l;
    }
    case 10: return Fcons(text(in), text(in));  // an improper tail
    case 11: {
      lisp_object s = text(in);
      if (SCHARS(s) > 0) Fput_text_property(make_fixnum(0), make_fixnum(SCHARS(s)), Qface, intern("italic"), s);
      return s;
    }
    default: return pick(others, in.take());
  }
}

// The buffer state the constructs read.
void set_buffer_state(unsigned flags, unsigned level) {
  Fset_buffer(w->contents);
  Fwiden();
  Fset(intern("buffer-read-only"), flags & 1 ? Qt : Qnil);
  Fset_buffer_modified_p(flags & 2 ? Qt : Qnil);
  Fset(intern("buffer-file-name"), flags & 4 ? build_string("/tmp/mlz-file") : Qnil);
  Fset(intern("mode-name"), flags & 8 ? build_string("Mlz") : make_fixnum(3));
  if (flags & 16) Fnarrow_to_region(make_fixnum(3), make_fixnum(9));
  Fgoto_char(make_fixnum(1 + (flags >> 5)));
  command_loop_level = int(level % 8);
}

void check(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "mode_line_fuzz: %s\n", what);
  std::abort();
}

lisp_object format_all() {
  lisp_object fn = intern("format-mode-line");
  lisp_object with = call2(fn, the_format, Qnil), without = call2(fn, the_format, make_fixnum(0)),
              faced = call2(fn, the_format, intern("header-line"));
  results = list3(with, without, faced);
  return Qnil;
}

bool one_column_text_p(lisp_object s) {
  for (ptrdiff_t i = 0; i < SCHARS(s); i++) {
    int c = XFIXNUM(Faref(s, make_fixnum(i)));
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c != 0xe9)) return false;
  }
  return true;
}

lisp_object escaped_error(lisp_object err) {
  std::fprintf(stderr, "mode_line_fuzz: an error reached the caller: %s\n",
               SSDATA(Fprin1_to_string(err, Qnil, Qnil)));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  watchdog = new fuzz_watchdog(20);
  ensure_lisp_world();
  load_window_lisp();
  load_shipped_lisp({"faces", "buffers", "files"});
  noninteractive = true;  // the scratch row, as a batch start-up sets it up
  init_xdisp();
  ensure_atimer();
  frames = new tty_frames;
  f = frames->open("tmux-256color", 40, 10);
  if (!f) {
    std::fprintf(stderr, "mode_line_fuzz: no text terminal\n");
    std::exit(2);
  }
  Fselect_frame(make_lisp_frame(f), Qt);
  w = XWINDOW(f->selected_window);
  Fset_window_buffer(f->selected_window, Fget_buffer_create(build_string("mlz"), Qnil), Qnil);
  Fset_buffer(w->contents);
  lisp_object lines = build_string("one\ntwo\nthree\nfour\n");
  Finsert(1, &lines);
  Feval(fuzz_read_form("(face-set-after-frame-default (selected-frame))"), Qt);
  noninteractive = false;  // formatting answers "" in batch runs
  adjust_frame_glyphs(f);
  for (int i = 0; i < NSYMS; i++) {
    syms[i] = intern(("mlz-" + std::string(1, char('a' + i))).c_str());
    staticpro(&syms[i]);
  }
  Fset(intern("mlz-off"), Qnil);
  quoted_forms = Fvector(0, nullptr);
  const char *forms[] = {"\"ev%b\"", "nil", "42", "(error \"mlz\")", "'(:propertize \"p\" face bold)",
                         "(make-string 3 ?z)", "(format-mode-line \"%b%l\" 0)", "(format-mode-line '(5 \"n\"))",
                         "'mlz-d", "(propertize \"q\" 'face 'italic)", "(progn (set-buffer \"*scratch*\") \"%b\")",
                         "(list \"%p\" 3 \"%c\")"};
  lisp_object v[std::size(forms)];
  for (size_t i = 0; i < std::size(forms); i++) v[i] = fuzz_read_form(forms[i]);
  quoted_forms = Fvector(ptrdiff_t(std::size(forms)), v);
  prop_lists = fuzz_read_form("[nil (face bold) (face (:weight bold) help-echo \"h\") (display \"d\") (face) (invisible t)]");
  others = fuzz_read_form("[nil t 3.5 [1 2] \"%\" \"%5\" mlz-off mlz-self 12]");
  Fset(intern("mlz-self"), intern("mlz-self"));
  for (lisp_object *p : {&quoted_forms, &prop_lists, &others, &the_format, &results}) staticpro(p);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  watchdog->start();
  fuzz_bytes in{data, data + size};
  unsigned flags = in.take(), level = in.take();
  // Values of the later symbols first, so that each names only its successors.
  for (int i = NSYMS - 1; i >= 0; i--) {
    Fset(syms[i], element(in, 2, i + 1));
    Fput(syms[i], Qrisky_local_variable, in.take() & 1 ? Qt : Qnil);
  }
  the_format = element(in, 0, 0);
  // To see what a finding formatted: MODE_LINE_FUZZ_SHOW=1 build-fuzz/mode_line_fuzz FILE
  if (std::getenv("MODE_LINE_FUZZ_SHOW")) {
    lisp_object values = Qnil;
    for (int i = NSYMS - 1; i >= 0; i--) values = Fcons(Fcons(syms[i], find_symbol_value(syms[i])), values);
    std::fprintf(stderr, "format: %s\nsymbols: %s\nflags %u, level %u\n", SSDATA(Fprin1_to_string(the_format, Qnil, Qnil)),
                 SSDATA(Fprin1_to_string(values, Qnil, Qnil)), flags, level);
  }
  set_buffer_state(flags, level);
  lisp_object buffer = Fcurrent_buffer(), window = selected_window;
  internal_condition_case(format_all, Qt, escaped_error);
  check(mode_line_target == mode_line_into_row, "the target was not put back");
  check(EQ(Fcurrent_buffer(), buffer), "the current buffer was not put back");
  check(EQ(selected_window, window), "the selected window was not put back");
  lisp_object with = XCAR(results), without = XCAR(XCDR(results)), faced = XCAR(XCDR(XCDR(results)));
  check(STRINGP(with) && STRINGP(without) && STRINGP(faced), "a result is not a string");
  // Without properties, padding counts columns; with them, characters: the
  // texts agree when every character is one column wide.
  if (one_column_text_p(with) && one_column_text_p(without)) {
    check(!NILP(Fstring_equal(Fsubstring_no_properties(with, Qnil, Qnil), without)),
          "the texts with and without properties differ");
    check(!NILP(Fstring_equal(Fsubstring_no_properties(faced, Qnil, Qnil), without)),
          "the text with a face differs");
  }
  check(NILP(Fnext_property_change(make_fixnum(0), without, Qnil)) && NILP(Ftext_properties_at(make_fixnum(0), without)),
        "a result without properties has some");
  // The display target: a row no wider than the window.
  clear_glyph_matrix(w->desired_matrix);
  internal_condition_case_1(
      [](lisp_object format) {
        display_mode_line(w, MODE_LINE_ACTIVE_FACE_ID, format);
        return Qnil;
      },
      the_format, Qt, escaped_error);
  Fset_buffer(w->contents);  // redisplay makes it current again after an :eval's set-buffer
  glyph_row *row = matrix_row(w->desired_matrix, w->desired_matrix->row_count - 1);
  check(row->area_used[area_text] <= f->total_cols, "the mode line's row is wider than the frame");
  check(mode_line_target == mode_line_into_row, "the target was not put back after the row");
  command_loop_level = 0;
  the_format = results = Qnil;
  static unsigned inputs;
  if (++inputs % 64 == 0) garbage_collect();
  watchdog->stop();
  return 0;
}
