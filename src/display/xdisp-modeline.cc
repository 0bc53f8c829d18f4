// Mode, header and tab lines laid out from their formats in the context of
// their window, frame titles, and `format-mode-line' for Lisp.
#include <cstring>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "dispnew.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "keyboard.h"
#include "minibuf.h"
#include "rerid.h"
#include "fns.h"
#include "search.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

// Turns format constructs into glyph rows, frame names or Lisp strings by running
// display_mode_element with mode_line_target naming where the text goes. For the lines of windows,
// redisplay_mode_lines walks a window tree, makes each leaf's buffer and point current and calls
// display_mode_lines, which selects the window for a while and lays out each wanted line with
// display_mode_line. Selection, current buffer, keyboard and formatting state are global, so they
// are recorded on the specpdl stack before they change and put back by unbind_to. Plain text
// collects in the shared mode_line_noprop_buf, so each user notes its start offset and takes its
// bytes before anything else is formatted.
void restore_frame_selected_window(lisp_object window) {
  if (!WINDOW_LIVE_P(window)) return;
  lisp_object frame = XWINDOW(window)->frame;
  XFRAME(frame)->selected_window = window;
  if (EQ(frame, selected_frame)) selected_window = window;
}

// The format of line WHICH of W: its window parameter, else its buffer's variable.
static lisp_object line_format(window *w, lisp_object which) {
  // A nil parameter reads as absent, so it cannot hide the buffer's format here. Whether the line
  // exists at all is decided by display_mode_lines before it asks.
  lisp_object format = window_parameter(w, which);
  return NILP(format) ? buffer_local_value(which, w->contents) : format;
}

// Returns how many lines were laid out, 0 to 3. Formats can run Lisp that asks for the selected
// window, so W and its frame count as selected while they run, and the caller's selection comes
// back at the end even if the Lisp code exits early.
int display_mode_lines(window *w) {
  lisp_object window = make_lisp_window(w), new_frame = w->frame;
  ptrdiff_t depth = specpdl_depth();
  int n = 0;
  // Records are undone newest first: the frame gets its own selected window back, which may also
  // set the global one, and then this record has the last word on the global selection.
  record_unwind_protect(restore_selected_window, selected_window);
  record_unwind_protect(restore_frame_selected_window, XFRAME(new_frame)->selected_window);

  bool wants_mode_line = window_wants_mode_line(w);
  int mode_face = mode_line_face_id(w);  // decided by the selection on entry
  if (wants_mode_line) {
    // Worked out before the selection changes below, so a help function runs with the selection
    // the caller had. A value that is neither function nor string gives no help.
    lisp_object help = buffer_local_value(Qmode_line_default_help_echo, w->contents);
    w->mode_line_help_text = FUNCTIONP(help) ? dsafe_call1(help, window) : STRINGP(help) ? help : Qnil;
  }
  // The three are set together so that the selected window is also the selected window of the
  // selected frame, as Lisp code in the formats expects.
  selected_frame = new_frame;
  selected_window = window;
  XFRAME(new_frame)->selected_window = window;
  line_number_displayed = false;
  w->mode_line_column = -1;

  if (wants_mode_line) {
    display_mode_line(w, mode_face, line_format(w, Qmode_line_format));
    ++n;
  }
  if (window_wants_tab_line(w)) {
    display_mode_line(w, TAB_LINE_FACE_ID, line_format(w, Qtab_line_format));
    ++n;
  }
  if (window_wants_header_line(w)) {
    display_mode_line(w, HEADER_LINE_FACE_ID, line_format(w, Qheader_line_format));
    ++n;
  }
  unbind_to(depth, Qnil);
  if (n > 0) w->needs_screen_update = true;
  return n;
}

// Show STRING from character FROM to TO on IT's row.
static void display_substring(display_iterator *it, lisp_object string, ptrdiff_t from, ptrdiff_t to) {
  // An empty range draws nothing. display_compacted relies on this when the text is empty or ends
  // in a run of spaces.
  if (to <= from) return;
  lisp_object part = Fsubstring(string, make_fixnum(from), make_fixnum(to));
  display_string(nullptr, part, Qnil, 0, 0, it, 0, 0, 0, STRING_MULTIBYTE(string));
}

// The mode line's text with each run of spaces shown as its first space.
static bool space_at_p(lisp_object string, ptrdiff_t i) {
  return SREF(string, string_char_to_byte(string, i)) == ' ';
}

// Cuts the text after the first space of each run and resumes after the run. For "a", three
// spaces, "b": at i = 2 it shows characters 0 to 1, skips to 4, and the last call shows "b",
// giving "a b". Working on pieces of the string instead of a new one keeps the text properties of
// what is shown.
static void display_compacted(display_iterator *it, lisp_object string) {
  ptrdiff_t len = SCHARS(string), start = 0;
  for (ptrdiff_t i = 1; i < len; i++) {
    if (!space_at_p(string, i) || !space_at_p(string, i - 1)) continue;
    display_substring(it, string, start, i);
    while (i < len && space_at_p(string, i)) i++;
    start = i;
  }
  display_substring(it, string, start, len);
}

// Lays out one line of W and returns its height in pixels, or 0 when there is no row for it.
// FACE_ID also tells which line it is, so a caller must pass the tab-line or header-line face for
// those two; anything else is treated as a mode line.
int display_mode_line(window *w, int face_id, lisp_object format) {
  display_iterator it;
  ptrdiff_t depth = specpdl_depth();
  init_iterator(&it, w, -1, -1, nullptr, face_id);
  glyph_row *row = it.glyph_row;
  if (!row) return 0;
  row->enabled = false;
  prepare_desired_row(w, row, true);
  row->mode_line = true;
  if (face_id == TAB_LINE_FACE_ID) {
    row->tab_line = true;
    w->desired_matrix->has_tab_line = true;
  } else if (face_id == HEADER_LINE_FACE_ID) {
    w->desired_matrix->has_header_line = true;
  }
  // Fixes the base direction, so right-to-left text in the format cannot turn the whole line
  // around.
  it.paragraph_embedding = L2R;

  // Recorded before mode_line_target or any keyboard state changes, so the unbind_to below undoes
  // all of it, also when Lisp code in the format exits early. Match data is saved for the same
  // reason: the format may run searches.
  record_unwind_protect(unwind_format_mode_line, format_mode_line_unwind_data(nullptr, nullptr, Qnil, false));
  if (kboard *kb = FRAME_KBOARD(it.frame)) {
    push_kboard(kb);
    record_unwind_protect_void(pop_kboard);
  }
  record_unwind_save_match_data();
  if (NILP(Vmode_line_compact) || face_id == HEADER_LINE_FACE_ID || face_id == TAB_LINE_FACE_ID) {
    mode_line_target = mode_line_into_row;
    display_mode_element(&it, 0, 0, 0, format, Qnil, false);
  } else {
    // Compacting needs the finished text, so it is made as a string first. The nil window argument
    // stands for the selected window, which is W because display_mode_lines has selected it.
    lisp_object text = Fformat_mode_line(format, Qnil, Qnil, Qnil);
    // With `long', text that fits is left as it is: in a window 80 columns wide, 78 characters are
    // shown unchanged and 95 are compacted. Any other non-nil value compacts whatever the length.
    if (EQ(Vmode_line_compact, Qlong) && w->total_cols >= SCHARS(text))
      display_string(nullptr, text, Qnil, 0, 0, &it, 0, 0, 0, STRING_MULTIBYTE(text));
    else
      display_compacted(&it, text);
  }
  unbind_to(depth, Qnil);

  // Blanks in the line's face up to the window edge.
  display_string(" ", Qnil, Qnil, 0, 0, &it, 10000, -1, -1, 0);
  compute_line_metrics(&it);
  row->full_width = true;
  row->continued = false;
  row->truncated_left = false;
  row->truncated_right = false;
  extend_face_to_end_of_line(&it);

  face *fc = FACE_FROM_ID_OR_NULL(it.frame, face_id);
  int used = row->area_used[area_text];
  // The right box line belongs on the last glyph in the row, which is known only now that the
  // filler is in place; an empty row has no glyph to carry it.
  if (fc && fc->box != FACE_NO_BOX && used > 0) {
    glyph *last = row->areas[area_text] + used - 1;
    last->box_right_edge = true;
    int overhang = it.current_x - it.last_visible_x;
    if (fc->box_vertical_width > 0 && fc->box_vertical_width - overhang > 0 && overhang > 0)
      last->pixel_width = int16_t(last->pixel_width + fc->box_vertical_width - overhang);
  }
  return row->height;
}

// Handles WINDOW and the siblings after it, going down into windows that hold other windows. The
// result counts the leaf windows for which at least one line was laid out.
int redisplay_mode_lines(lisp_object window, bool force) {
  int nwindows = 0;
  for (; !NILP(window); window = XWINDOW(window)->next_sibling) {
    struct window *w = XWINDOW(window);
    if (WINDOWP(w->contents)) {
      nwindows += redisplay_mode_lines(w->contents, force);
      continue;
    }
    if (!BUFFERP(w->contents)) continue;
    glyph_matrix *cm = w->current_matrix;
    // The mode-line row is the matrix's last; a window without a mode line
    // (the mini-window among them) has none to be stale.
    bool stale = window_wants_mode_line(w) &&
                 (!cm || !cm->row_array || cm->row_count <= 0 || !matrix_row(cm, cm->row_count - 1)->enabled);
    if (!force && !XFRAME(w->frame)->garbaged && !stale) continue;
    // Formats read the current buffer and its point, so both are saved here and put back in
    // reverse order below. If B is the old buffer, the two restores set the same point, since both
    // were read before any change.
    struct buffer *old = current_buffer, *b = XBUFFER(w->contents);
    intptr_t old_pt = PT, old_pt_byte = PT_BYTE;
    set_buffer_internal_1(b);
    intptr_t b_pt = PT, b_pt_byte = PT_BYTE;
    // The selected window's point is the buffer's own. Any other window keeps its point in a
    // marker, which may lie outside the narrowing: with BEGV 10 and ZV 50, a marker at 70 gives
    // 50.
    if (!EQ(window, selected_window)) {
      intptr_t pt = marker_position(w->point_marker);
      pt = pt < BEGV ? BEGV : pt > ZV ? ZV : pt;
      temp_set_point(b, pt);
    }
    if (w->desired_matrix) clear_glyph_matrix(w->desired_matrix);
    if (display_mode_lines(w)) ++nwindows;
    // The shown buffer keeps its own point too.
    temp_set_point_both(b, b_pt, b_pt_byte);
    set_buffer_internal_1(old);
    temp_set_point_both(old, old_pt, old_pt_byte);
  }
  return nwindows;
}

// --- Frame titles --------------------------------------------------------------------------

using implicit_set_name_fn = void (*)(frame *, lisp_object, lisp_object);

// Whether another frame of F's keyboard is on show.
static bool other_frames_shown_p(frame *f) {
  lisp_object tail, other;
  FOR_EACH_FRAME(tail, other) {
    frame *g = XFRAME(other);
    // An iconified frame counts as shown below, but these kinds of frame never do, nor do frames
    // of another keyboard.
    if (g == f || FRAME_KBOARD(g) != FRAME_KBOARD(f) || FRAME_MINIBUF_ONLY_P(g) || FRAME_PARENT_FRAME_P(g) ||
        g->tooltip)
      continue;
    if (FRAME_VISIBLE_P(g) || g->iconified) return true;
  }
  return false;
}

// The NBYTES bytes at TITLE as internal multibyte text: the same bytes when
// they are valid already (*NCHARS counts them), else a new string.
static lisp_object title_string(const char *title, ptrdiff_t nbytes, ptrdiff_t *nchars, bool *valid) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(title), *end = p + nbytes;
  ptrdiff_t chars = 0, size = 0;
  // The first pass only measures. A raw byte adds 2 to the size for 1 byte read, so the size
  // equals NBYTES exactly when no raw byte occurs: "a" followed by an invalid byte is 2 bytes but
  // measures 3, with 2 characters.
  for (const unsigned char *s = p; s < end; chars++) {
    int len = *s < 0x80 ? 1 : multibyte_length(s, end, true, false);
    size += len ? len : 2;  // a raw byte takes two
    s += len ? len : 1;
  }
  *nchars = chars;
  *valid = size == nbytes;
  if (*valid) return Qnil;
  // The second pass must divide the bytes just as the first did, since it fills exactly the size
  // counted there.
  lisp_object string = make_uninit_multibyte_string(chars, size);
  unsigned char *d = SDATA(string);
  for (const unsigned char *s = p; s < end;) {
    int len = *s < 0x80 ? 1 : multibyte_length(s, end, true, false);
    if (len) {
      memcpy(d, s, size_t(len));
      d += len;
      s += len;
    } else {
      d += CHAR_STRING(BYTE8_TO_CHAR(*s++), d);
    }
  }
  return string;
}

// Formats the title of a frame and hands it to the terminal if it differs from the present name.
// Frames that are neither on a window system, nor minibuffer-only, nor explicitly named are left
// alone, and so are tooltips.
void gui_consider_frame_title(lisp_object frame) {
  struct frame *f = XFRAME(frame);
  if (!(FRAME_WINDOW_P(f) || FRAME_MINIBUF_ONLY_P(f) || f->explicit_name) || f->tooltip) return;
  if (!WINDOW_LIVE_P(f->selected_window)) return;
  // Set before the formatting, because title formats can test this variable.
  multiple_frames = other_frames_shown_p(f);

  ptrdiff_t depth = specpdl_depth();
  // Lisp code in the format must not start a redisplay from inside this one.
  specbind(Qinhibit_redisplay, Qt);
  record_unwind_protect(unwind_format_mode_line,
                        format_mode_line_unwind_data(f, current_buffer, selected_window, false));
  window *w = XWINDOW(f->selected_window);
  Fselect_window(f->selected_window, Qt);
  set_buffer_internal_1(XBUFFER(w->contents));
  // An icon title format of t means that the frame title format serves for icons too.
  lisp_object format = f->iconified && !EQ(Vicon_title_format, Qt) ? Vicon_title_format : Vframe_title_format;

  mode_line_target = mode_line_into_title;
  // The buffer may already hold text of a formatting in progress, so the title is what gets added
  // from this offset on.
  ptrdiff_t title_start = mode_line_noprop_length();
  display_iterator it;
  init_iterator(&it, w, -1, -1, nullptr, DEFAULT_FACE_ID);
  display_mode_element(&it, 0, -1, -1, format, Qnil, false);
  ptrdiff_t len = mode_line_noprop_length() - title_start;
  unbind_to(depth, Qnil);
  // The unwinding keeps the bytes; the next use writes over them.
  const char *title = mode_line_noprop_buf + title_start;

  ptrdiff_t nchars;
  bool valid;
  lisp_object converted = title_string(title, len, &nchars, &valid);
  const char *bytes = valid ? title : SSDATA(converted);
  ptrdiff_t nbytes = valid ? len : SBYTES(converted);
  // An unchanged title ends here, so the terminal is not asked to set the same name at each
  // redisplay.
  if (STRINGP(f->name) && SBYTES(f->name) == nbytes && memcmp(SDATA(f->name), bytes, size_t(nbytes)) == 0) return;
  auto hook = f->terminal_ ? reinterpret_cast<implicit_set_name_fn>(f->terminal_->implicit_set_name_hook) : nullptr;
  if (!hook) return;
  // Copied out of the shared buffer before the hook runs, since a formatting started from there
  // would write over the bytes.
  lisp_object name = valid ? make_multibyte_string(title, nchars, len) : converted;
  hook(f, name, Qnil);
}

// --- format-mode-line ----------------------------------------------------------------------

// The basic face FACE asks for in WINDOW.
static int format_face_id(lisp_object face, lisp_object window) {
  if (NILP(face) || EQ(face, Qdefault)) return DEFAULT_FACE_ID;
  if (EQ(face, Qt)) return EQ(window, selected_window) ? MODE_LINE_ACTIVE_FACE_ID : MODE_LINE_INACTIVE_FACE_ID;
  if (EQ(face, Qmode_line_active)) return MODE_LINE_ACTIVE_FACE_ID;
  if (EQ(face, Qmode_line_inactive)) return MODE_LINE_INACTIVE_FACE_ID;
  if (EQ(face, Qheader_line)) return HEADER_LINE_FACE_ID;
  if (EQ(face, Qtab_line)) return TAB_LINE_FACE_ID;
  if (EQ(face, Qtab_bar)) return TAB_BAR_FACE_ID;
  if (EQ(face, Qtool_bar)) return TOOL_BAR_FACE_ID;
  // A face without a basic id is measured with the default face here, but Fformat_mode_line still
  // puts its name on the resulting string.
  return DEFAULT_FACE_ID;
}

DEFUN("format-mode-line", Fformat_mode_line, Sformat_mode_line, 1, 4, 0,
      "Return the text FORMAT gives as a mode-line construct.\n"
      "FACE nil or `default' formats with the default face; t with the mode-line\n"
      "face of WINDOW (active when it is selected); a face name formats with that\n"
      "face and puts it on the result after the faces of the text itself; an\n"
      "integer gives a result without text properties.\n"
      "WINDOW (default: the selected window) and BUFFER (default: WINDOW's\n"
      "buffer) are the context the constructs read.  In batch runs the result\n"
      "is always the empty string.")
(lisp_object format, lisp_object face, lisp_object window, lisp_object buffer) {
  struct window *w = decode_any_window(window);
  window = make_lisp_window(w);
  if (NILP(buffer)) buffer = w->contents;
  CHECK_BUFFER(buffer);
  if (!BUFFER_LIVE_P(XBUFFER(buffer))) error("Attempt to format a mode line for a dead buffer");
  if (NILP(format) || noninteractive) return empty_unibyte_string;

  bool no_props = FIXNUMP(face);
  if (no_props) face = Qnil;
  // Must come before WINDOW is selected below. Afterwards WINDOW would count as selected in any
  // case, and a face of t would give the active face even for an inactive window.
  int face_id = format_face_id(face, window);
  frame *f = XFRAME(w->frame);

  ptrdiff_t depth = specpdl_depth();
  record_unwind_protect(unwind_format_mode_line, format_mode_line_unwind_data(f, current_buffer, selected_window, true));
  mode_line_proptrans_alist = Qnil;
  if (WINDOW_LIVE_P(window)) Fselect_window(window, Qt);
  // Comes after the selection, which may itself switch buffers, so that BUFFER is the one the
  // constructs read.
  set_buffer_internal_1(XBUFFER(buffer));
  display_iterator it;
  // A dead window has no text area to measure (and no matrices): set up as
  // for one of its lines, which never looks at its buffer.
  init_iterator(&it, w, -1, -1, nullptr, WINDOW_LIVE_P(window) ? face_id : MODE_LINE_INACTIVE_FACE_ID);
  if (BUFFERP(w->contents) && XBUFFER(w->contents) == current_buffer) check_line_number_base(w, current_buffer);

  lisp_object str;
  // A second, inner depth: the keyboard goes back as soon as the formatting ends, while the rest
  // of the state stays until the result has been built from it.
  ptrdiff_t kb_depth = specpdl_depth();
  if (kboard *kb = FRAME_KBOARD(f)) {
    push_kboard(kb);
    record_unwind_protect_void(pop_kboard);
  }
  if (no_props) {
    mode_line_target = mode_line_into_noprop;
    ptrdiff_t start = mode_line_noprop_length();
    display_mode_element(&it, 0, 0, 0, format, Qnil, false);
    unbind_to(kb_depth, Qnil);
    str = make_string(mode_line_noprop_buf + start, mode_line_noprop_length() - start);
  } else {
    mode_line_target = mode_line_into_string;
    mode_line_string_list = Qnil;
    mode_line_string_face = face;
    mode_line_string_face_prop = NILP(face) ? Qnil : list2(Qface, face);
    display_mode_element(&it, 0, 0, 0, format, Qnil, false);
    unbind_to(kb_depth, Qnil);
    // Pieces are pushed on the front of the list as they come, so "a", "b", "c" are held as c, b,
    // a and have to be turned round before they are joined. No pieces give the empty string.
    lisp_object pieces = Fnreverse(mode_line_string_list);
    ptrdiff_t n = list_length(pieces);
    lisp_object *args = n ? static_cast<lisp_object *>(alloca(sizeof(lisp_object) * size_t(n))) : nullptr;
    for (ptrdiff_t i = 0; i < n; i++, pieces = XCDR(pieces)) args[i] = XCAR(pieces);
    str = n ? Fconcat(n, args) : empty_unibyte_string;
  }
  return unbind_to(depth, str);
}

void syms_of_xdisp_modeline() {
  DEFSYM(QCeval, ":eval");
  DEFSYM(QCpropertize, ":propertize");
  DEFSYM(Qfile_remote_p, "file-remote-p");
  DEFSYM(Qtitle, "title");
  DEFSYM(Qlong, "long");
  DEFSYM(Qrelative, "relative");
  DEFSYM(Qvisual, "visual");
  DEFSYM(Qline_number, "line-number");
  DEFSYM(Qline_number_current_line, "line-number-current-line");
  DEFSYM(Qline_number_major_tick, "line-number-major-tick");
  DEFSYM(Qline_number_minor_tick, "line-number-minor-tick");
  DEFSYM(Qmode_line_default_help_echo, "mode-line-default-help-echo");
  DEFVAR_LISP("mode-line-default-help-echo", Vmode_line_default_help_echo,
              "Help text for the mode line: a string, or a function called with the window.");
  // While this is nil, display_mode_lines stores no help for the window, and the mouse code has no
  // fallback text to offer over its mode line.
  Vmode_line_default_help_echo = Qnil;
}
