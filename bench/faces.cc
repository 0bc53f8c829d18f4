// Benchmark: the faces of every face run of a 1 MB buffer with a `face'
// change every 10 characters and 1,000 overlays, next to the yardstick of
// the same run: a walk over the same stops that only reads the property,
// finds its next change and collects the overlays there.  Also the cost of
// realizing 1,000 distinct text-terminal faces.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "frame_world.h"
#include "insdel.h"
#include "lisp_world.h"
#include "lread.h"
#include "term.h"
#include "terminal.h"
#include "window.h"
#include "xfaces.h"

namespace {

using clock_type = std::chrono::steady_clock;
double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// Both walks search at most this far past a stop, so neither pays for a longer search than the
// other.
constexpr intptr_t LOOKAHEAD = 1000;

// Face ids summed so that the walk cannot be dropped.
double walk_faces(window *w, long *stops, long *sum) {
  auto t0 = clock_type::now();
  *stops = *sum = 0;
  // The callee sets end and the walk jumps there, so it finishes only if end lies beyond pos. BEGV
  // and ZV belong to the current buffer, which therefore has to be the one W shows.
  for (intptr_t pos = BEGV, end; pos < ZV; pos = end, ++*stops)
    *sum += face_at_buffer_position(w, pos, &end, pos + LOOKAHEAD, false, -1, 0);
  return ms_since(t0);
}

// BUF has to be the current buffer too: the property calls take it as an argument, while BEGV, ZV
// and overlays_at are given no buffer.
double walk_changes(lisp_object buf, long *stops) {
  lisp_object stack_vec[40];
  auto t0 = clock_type::now();
  *stops = 0;
  for (intptr_t pos = BEGV, end; pos < ZV; pos = end, ++*stops) {
    lisp_object position = make_fixnum(pos);
    // The value is dropped because only the cost of reading it is wanted.
    Fget_text_property(position, Qface, buf);
    lisp_object next = Fnext_single_property_change(position, Qface, buf, make_fixnum(std::min(pos + LOOKAHEAD, ZV)));
    // A result that is no fixnum means no change was found, and the stop then runs to the end of
    // the buffer.
    end = FIXNUMP(next) ? XFIXNUM(next) : ZV;
    lisp_object *vec = stack_vec;
    ptrdiff_t len = 40;
    intptr_t next_overlay;
    ptrdiff_t n = overlays_at(pos, false, &vec, &len, &next_overlay);
    if (next_overlay < end) end = next_overlay;
    // A stop ends at the nearest of the property change, the next overlay's start and the end of
    // an overlay found here. With these at 21, 18 and 15, end goes from 21 to 18 to 15. The count
    // can exceed the vector's length, hence the bound on i.
    for (ptrdiff_t i = 0; i < std::min(n, len); i++) end = std::min(end, overlay_end(vec[i]));
  }
  return ms_since(t0);
}

}  // namespace

int main(int argc, char **argv) {
  long megabytes = argc > 1 ? std::atol(argv[1]) : 1;
  ensure_lisp_world();
  load_shipped_lisp({"base", "faces", "tty"});
  load_window_lisp();
  terminal *t = test_terminal(terminal_termcap, "bench-tty");
  // The hook field has one general function type, so the pointer must be cast back to the
  // function's real type before it is called.
  t->defined_color_hook = reinterpret_cast<terminal_hook>(tty_defined_color);
  // Static, so that the fields not set here start as zero and the terminal's pointer to the record
  // stays valid.
  static struct tty record;
  record.max_colors = 256;
  record.terminal = t;
  t->display_info = &record;
  lisp_object frame_obj = live_frame(true, t);
  frame *f = XFRAME(frame_obj);
  f->foreground_pixel = FACE_TTY_DEFAULT_FG_COLOR;
  f->background_pixel = FACE_TTY_DEFAULT_BG_COLOR;
  Vtty_defined_color_alist = call1(intern("tty-color-alist"), frame_obj);
  init_frame_faces(f);

  lisp_object buf = Fget_buffer_create(build_string("*faces*"), Qnil);
  // The buffer is made current for insert and the walks, and shown in the root window because
  // walk_faces asks for faces by window.
  Fset_buffer(buf);
  Fset_window_buffer(f->root_window, buf, Qnil);
  static char line[101];
  for (int i = 0; i < 99; i++) line[i] = char('a' + i % 26);
  line[99] = '\n';
  // 10486 lines of 100 bytes make 1,048,600 bytes, just over 1 MB.
  for (long i = 0; i < megabytes * 10486; i++) insert(line, 100);
  const char *colors[] = {"red", "green", "blue", "yellow", "cyan", "magenta", "white", "black"};
  lisp_object faces[8];
  for (int i = 0; i < 8; i++) {
    faces[i] = list2(QCforeground, build_string(colors[i]));
    staticpro(&faces[i]);
  }
  // Runs start at BEG and take the eight faces in turn: position 1 gets index 0, 11 gets 1, and 81
  // gets 0 again. Neighbouring runs always differ, so each boundary is a real change.
  for (intptr_t p = BEG; p < Z; p += 10)
    Fput_text_property(make_fixnum(p), make_fixnum(std::min(p + 10, Z)), Qface, faces[(p / 10) % 8], Qnil);
  // The fixed seed gives the same overlays in every run of the program, which keeps results
  // comparable.
  std::mt19937_64 rng(82);
  for (int i = 0; i < 1000; i++) {
    // The start is below Z and the length is 1 to 2000, so even after the end is cut to Z no
    // overlay is empty.
    intptr_t beg = BEG + intptr_t(rng() % uint64_t(Z - BEG)), len = 1 + intptr_t(rng() % 2000);
    lisp_object o = Fmake_overlay(make_fixnum(beg), make_fixnum(std::min(beg + len, Z)), Qnil, Qnil, Qnil);
    Foverlay_put(o, Qface, list2(QCunderline, Qt));
    if (i % 3 == 0) Foverlay_put(o, intern("priority"), make_fixnum(i % 7));
  }

  long face_stops, change_stops, sum;
  walk_faces(XWINDOW(f->root_window), &face_stops, &sum);  // realizes the faces the walk meets
  double best_faces = 1e30, best_changes = 1e30;
  // The walks take turns, so a change in the machine's load touches both, and the best time of
  // each is kept.
  for (int run = 0; run < 3; run++) {
    best_faces = std::min(best_faces, walk_faces(XWINDOW(f->root_window), &face_stops, &sum));
    best_changes = std::min(best_changes, walk_changes(buf, &change_stops));
  }
  std::printf("== faces of buffer positions: %ld MB, a face every 10 characters, 1000 overlays (best of 3)\n",
              megabytes);
  std::printf("face_at_buffer_position   %8.1f ms  %ld stops (id sum %ld)\n", best_faces, face_stops, sum);
  std::printf("properties and overlays   %8.1f ms  %ld stops\n", best_changes, change_stops);
  std::printf("ratio (faces / yardstick) %8.2f\n", best_faces / best_changes);

  // Distinct faces: one foreground each, realized through the colour tables.
  lisp_object attrs[LFACE_VECTOR_SIZE];
  const lisp_object *dflt = realized_face_attributes(f, DEFAULT_FACE_ID);
  auto t0 = clock_type::now();
  for (int i = 0; i < 1000; i++) {
    for (int j = 0; j < LFACE_VECTOR_SIZE; j++) attrs[j] = dflt[j];
    char name[16];
    // The colours repeat after 256 steps: i = 1 gives #070d01, but i = 256 gives #000000 just as i
    // = 0 does. The height set below is what keeps all 1,000 attribute sets apart.
    std::snprintf(name, sizeof name, "#%02x%02x%02x", (i * 7) & 255, (i * 13) & 255, i & 255);
    attrs[LFACE_FOREGROUND_INDEX] = build_string(name);
    attrs[LFACE_HEIGHT_INDEX] = make_fixnum(1000 + i);  // distinct even where colours meet
    lookup_face(f, attrs);
  }
  double realize_ms = ms_since(t0);
  // The same number serves twice: milliseconds for 1,000 faces equal microseconds for one, so 12
  // ms in total is 12 us a face.
  std::printf("realizing 1000 text-terminal faces: %.1f ms, %.1f us a face\n", realize_ms, realize_ms);
  return 0;
}
