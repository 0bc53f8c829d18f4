/*
 * Uses a private tmux server as a real terminal: a frame is opened on the pane's tty, and what
 * tmux captures is parsed into text and attributes per column, then compared with a scripted
 * screen. A pane must exist before open_pane_frame can use its device, and close_pane_frame ends
 * the use of the frame. The faces are static and shared by the frames opened here. make_pane_faces
 * sets how they are drawn and pane_face_look says how they should appear, so the two must change
 * together.
 */
#include "tmux_terminal.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "alloc.h"
#include "forms.h"
#include "lisp_test_util.h"
#include "coding.h"
#include "dispnew.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "frame_world.h"
#include "lread.h"
#include "term.h"
#include "terminal.h"
#include "window.h"
#include "xfaces.h"

static int server_count;

tmux_pane::tmux_pane(int cols_, int rows_) : cols(cols_), rows(rows_) {
  server = "rerid-update-" + std::to_string(getpid()) + "-" + std::to_string(server_count++);
  run_result r = run_command("tmux -L " + server + " -f /dev/null new-session -d -x " + std::to_string(cols) +
                             " -y " + std::to_string(rows) + " 'sleep 100000' 2>&1");
  // Without a server the constructor stops here, before tty_path is set.
  if (r.status != 0) return;
  // A status line would take a row of its own, so it goes off before the window is set to the
  // exact size.
  tmux("set-option -g status off");
  tmux("resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  std::string path = tmux("display-message -p '#{pane_tty}'");
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  tty_path = path;
}

tmux_pane::~tmux_pane() { run_command("tmux -L " + server + " kill-server 2>/dev/null"); }

std::string tmux_pane::tmux(const std::string &args) const {
  return run_command("tmux -L " + server + " " + args + " 2>/dev/null").out;
}

// The colour of an SGR colour parameter list from index I (38 or 48 led it).
static int extended_colour(const std::vector<int> &p, size_t &i) {
  if (i + 2 < p.size() && p[i + 1] == 5) {
    i += 2;
    return p[i];
  }
  if (i + 1 < p.size() && p[i + 1] == 2) i += 4;  // direct colour: not used by the tests
  return -2;
}

static void apply_sgr(shown_attrs &a, const std::string &params) {
  std::vector<int> p;
  std::string cur;
  // The added ';' closes the last parameter. An empty one counts as 0, so a bare "ESC [ m" resets
  // everything.
  for (char ch : params + ";") {
    if (ch == ';' || ch == ':') {
      p.push_back(cur.empty() ? 0 : std::atoi(cur.c_str()));
      cur.clear();
    } else {
      cur += ch;
    }
  }
  // Codes apply in order, so in "0;1" the reset comes before the bold. Bright colours follow the
  // first eight: 91 gives 9.
  for (size_t i = 0; i < p.size(); i++) {
    int v = p[i];
    if (v == 0) a = {};
    else if (v == 1) a.bold = true;
    else if (v == 22) a.bold = false;
    else if (v == 4) a.underline = true;
    else if (v == 24) a.underline = false;
    else if (v == 7) a.reverse = true;
    else if (v == 27) a.reverse = false;
    else if (v >= 30 && v <= 37) a.fg = v - 30;
    else if (v == 38) a.fg = extended_colour(p, i);
    else if (v == 39) a.fg = -1;
    else if (v >= 40 && v <= 47) a.bg = v - 40;
    else if (v == 48) a.bg = extended_colour(p, i);
    else if (v == 49) a.bg = -1;
    else if (v >= 90 && v <= 97) a.fg = v - 90 + 8;
    else if (v >= 100 && v <= 107) a.bg = v - 100 + 8;
  }
}

static int utf8_char(const std::string &s, size_t &i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
  int code = n == 0 ? c : n == 1 ? c & 0x1F : n == 2 ? c & 0x0F : c & 0x07;
  for (int k = 0; k < n && i < s.size(); k++) code = (code << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return code;
}

shown_screen tmux_pane::capture() const {
  // These are two separate commands, so output arriving in between can make text and attributes
  // disagree; wait_for simply captures again.
  return parse_capture(tmux("capture-pane -p"), tmux("capture-pane -p -e -N"), cols, rows);
}

shown_screen parse_capture(const std::string &plain, const std::string &e, int cols, int rows) {
  shown_screen out;
  out.text = plain;
  // Kept across lines, as an attribute holds until a later sequence changes it, even past a
  // newline.
  shown_attrs a;
  std::vector<shown_attrs> line;
  for (size_t i = 0; i < e.size();) {
    if (e[i] == '\n') {
      line.resize(size_t(cols));
      out.attrs.push_back(line);
      line.clear();
      i++;
    } else if (e[i] == '\033') {
      size_t j = i + 1;
      if (j < e.size() && e[j] == '[') {
        size_t k = j + 1;
        while (k < e.size() && !(e[k] >= '@' && e[k] <= '~')) k++;
        if (k < e.size() && e[k] == 'm') apply_sgr(a, e.substr(j + 1, k - j - 1));
        // In an unfinished sequence K is at the end of the input, and this ends the loop.
        i = k + 1;
      } else if (j < e.size() && e[j] == ']') {  // an OSC string, up to its terminator
        size_t k = e.find('\a', j);
        size_t st = e.find("\033\\", j);
        i = std::min(k == std::string::npos ? e.size() : k + 1, st == std::string::npos ? e.size() : st + 2);
      } else {
        i = j + 1;
      }
    } else {
      int c = utf8_char(e, i);
      // A coarse width rule that covers wide_char. The attributes are stored once per column, so a
      // wide character's padding cell has an entry to compare with as well.
      int width = c >= 0x1100 && c < 0xA000 ? 2 : 1;
      for (int k = 0; k < width; k++) line.push_back(a);
    }
  }
  if (!line.empty()) line.resize(size_t(cols)), out.attrs.push_back(line);
  // Adds default rows or drops extra ones, so that attrs can be indexed by any row and column of
  // the pane.
  out.attrs.resize(size_t(rows), std::vector<shown_attrs>(size_t(cols)));
  // The first ROWS lines without their trailing blanks, as screen_text gives them.
  std::string text, l;
  int lines = 0;
  for (size_t i = 0; i < out.text.size() && lines < rows; i++) {
    if (out.text[i] != '\n') {
      l += out.text[i];
      continue;
    }
    while (!l.empty() && l.back() == ' ') l.pop_back();
    text += l + "\n";
    l.clear();
    lines++;
  }
  // Fills up to ROWS lines, since screen_text also writes a newline for each blank row and the two
  // strings are compared whole.
  for (; lines < rows; lines++) text += "\n";
  out.text = text;
  return out;
}

// Gives the output about three seconds, 150 pauses of 20 ms, to arrive. The result is the last
// difference seen, or "" as soon as the pane matches.
std::string tmux_pane::wait_for(const screen &want) const {
  std::string diff = pane_difference(capture(), want);
  for (int i = 0; i < 150 && !diff.empty(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    diff = pane_difference(capture(), want);
  }
  return diff;
}

pane_frame open_pane_frame(const tmux_pane &pane, const char *type, int cols, int rows) {
  return open_device_frame(pane.device().c_str(), type, cols, rows);
}

pane_frame open_device_frame(const char *device, const char *type, int cols, int rows) {
  pane_frame p;
  // The fixture types first, then the system's.
  setenv("TERMINFO", RERID_TERMINFO_FIXTURES, 1);
  p.term = init_tty(device, type, false);
  unsetenv("TERMINFO");
  // The coding system is defined only when nothing has done so yet, and before the terminal is
  // told to use it.
  if (NILP(Fcoding_system_p(intern("utf-8"))))
    eval_text("(define-coding-system-internal 'utf-8 117 'utf-8 '(unicode) nil nil nil nil nil nil nil nil nil nil)",
              true);
  Fset_terminal_coding_system_internal(intern("utf-8"), make_lisp_terminal(p.term));
  lisp_object frame = live_frame(true, p.term);
  Fselect_frame(frame, Qt);
  p.f = XFRAME(frame);
  create_tty_output(p.f);
  p.f->after_make_frame = true;
  change_frame_size(p.f, cols, rows, false, false, true);
  // A frame made at that size is not resized, and so has no frame matrices yet.
  if (!p.f->current_matrix) adjust_frame_glyphs(p.f);
  calculate_costs(p.f);
  make_pane_faces(p.f);
  // The screen starts cleared, so every row is known.
  clear_frame(p.f);
  std::fflush(frame_tty(p.f)->output);
  for (int r = 0; r < rows; r++) {
    glyph_row *row = matrix_row(p.f->current_matrix, r);
    // Enabled with no glyphs means a line known to be blank; current_screen would show a disabled
    // one as '?'.
    row->enabled = true;
    row->area_used[area_text] = 0;
  }
  fake_current_matrices(XWINDOW(p.f->root_window));
  return p;
}

// The faces live outside the frame's own cache, which deleting the frame would free.
static face pane_faces[pane_face_count];
static face *pane_face_ids[pane_face_count];
static face_cache pane_cache;

void make_pane_faces(frame *f) {
  for (int i = 0; i < pane_face_count; i++) {
    face &fc = pane_faces[i];
    // Each call starts from clean faces, so opening another frame sets the shared ones to the same
    // values again.
    fc = face{};
    for (lisp_object &a : fc.lface) a = Qunspecified;
    fc.id = i;
    fc.ascii_face = &fc;
    fc.foreground = FACE_TTY_DEFAULT_FG_COLOR;
    fc.background = FACE_TTY_DEFAULT_BG_COLOR;
    pane_face_ids[i] = &fc;
  }
  // Face 0 and any above 4 keep the terminal's default look, which is the default case of
  // pane_face_look.
  pane_faces[1].foreground = 1;
  pane_faces[2].tty_bold = true, pane_faces[2].background = 4;
  pane_faces[3].underline = FACE_UNDERLINE_SINGLE, pane_faces[3].foreground = 2;
  // Reverse video as realization gives it: the default colours swapped.
  pane_faces[4].tty_reverse = true;
  pane_faces[4].foreground = FACE_TTY_DEFAULT_BG_COLOR, pane_faces[4].background = FACE_TTY_DEFAULT_FG_COLOR;
  pane_cache = face_cache{};
  pane_cache.by_id = pane_face_ids;
  pane_cache.by_id_used = pane_face_count;
  // The frame only borrows this static cache; close_pane_frame takes the pointer away before the
  // terminal is deleted.
  f->face_cache_ = &pane_cache;
}

// Face 4 expects reverse alone with both colours at their defaults, although its face has them
// swapped: on the terminal the swap shows as the reverse attribute.
shown_attrs pane_face_look(int face) {
  shown_attrs a;
  switch (face) {
    case 1: a.fg = 1; break;
    case 2: a.bold = true, a.bg = 4; break;
    case 3: a.underline = true, a.fg = 2; break;
    case 4: a.reverse = true; break;
    default: break;
  }
  return a;
}

std::string pane_difference(const shown_screen &shown, const screen &s) {
  std::string want = screen_text(s);
  // Text comes first: once it is equal, the row counts agree too, as both strings have one newline
  // per row. The columns of S must not exceed those the capture was parsed with.
  if (shown.text != want) return "the pane shows\n" + shown.text + "instead of\n" + want;
  for (size_t r = 0; r < s.size(); r++)
    for (size_t c = 0; c < s[r].size(); c++) {
      const screen_cell &cell = s[r][c];
      shown_attrs want_look = pane_face_look(cell.face);
      const shown_attrs &got = shown.attrs[r][c];
      // A blank shows no foreground, underline or boldness.
      bool blank = cell.ch == ' ';
      // A space in face 3 therefore matches a plain blank, while one in face 2 must still show
      // background 4.
      bool same = blank ? got.bg == want_look.bg && got.reverse == want_look.reverse : got == want_look;
      if (!same)
        return "row " + std::to_string(r) + " column " + std::to_string(c) + " face " + std::to_string(cell.face) +
               " shows fg " + std::to_string(got.fg) + " bg " + std::to_string(got.bg) + (got.bold ? " bold" : "") +
               (got.underline ? " underline" : "") + (got.reverse ? " reverse" : "");
    }
  return "";
}

void close_pane_frame(pane_frame &p) {
  if (!p.term) return;
  if (p.f) p.f->face_cache_ = nullptr;
  delete_tty(p.term);
  // With the terminal pointer cleared, a second call returns at once.
  p = {};
}
