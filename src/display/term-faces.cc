// Faces on text terminals: the attribute and colour sequences that show a
// realized face and undo it, what a terminal can show, and the colour modes
// a frame's `tty-color-mode' selects.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "data.h"
#include "eval.h"
#include "face.h"
#include "fns.h"
#include "frame.h"
#include "term.h"
#include "terminfo.h"

// The no_color_video bits: attributes a terminal cannot mix with colours.
enum : int {
  NC_UNDERLINE = 2,
  NC_REVERSE = 4,
  NC_ITALIC = 8,
  NC_DIM = 16,
  NC_BOLD = 32,
  NC_STRIKE_THROUGH = 64,
};

static bool may_use_with_colors(const tty *t, int bit) { return t->max_colors <= 0 || !(t->no_color_video & bit); }

static bool colour_number(uint64_t c) {
  return c != FACE_TTY_DEFAULT_COLOR && c != FACE_TTY_DEFAULT_FG_COLOR && c != FACE_TTY_DEFAULT_BG_COLOR;
}

static face *face_of(frame *f, int face_id) {
  face *fc = FACE_FROM_ID_OR_NULL(f, face_id);
  return fc ? fc : FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
}

void turn_on_face(frame *f, int face_id) {
  face *fc = face_of(f, face_id);
  tty *t = frame_tty(f);
  if (!fc || !t) return;
  tty_caps &k = t->caps;
  uint64_t fg = fc->foreground, bg = fc->background;

  // Reverse video shows as swapped default colours; standout gives it.
  // First, since ending standout may end every attribute.
  bool inverse = !NILP(symbol_value_or_nil(Qinverse_video));
  if (may_use_with_colors(t, NC_REVERSE) &&
      (inverse ? fg == FACE_TTY_DEFAULT_FG_COLOR || bg == FACE_TTY_DEFAULT_BG_COLOR
               : fg == FACE_TTY_DEFAULT_BG_COLOR || bg == FACE_TTY_DEFAULT_FG_COLOR)) {
    if (t->in_standout_mode)
      tty_turn_off_highlight(t);
    else
      tty_turn_on_highlight(t);
  }
  if (fc->tty_bold && may_use_with_colors(t, NC_BOLD)) tty_send_once(t, k.md);
  if (fc->tty_italic && may_use_with_colors(t, NC_ITALIC)) tty_send_once(t, k.ZH ? k.ZH : k.mh);
  if (fc->underline && may_use_with_colors(t, NC_UNDERLINE)) {
    if (fc->underline == FACE_UNDERLINE_SINGLE || !t->set_underline_style)
      tty_send_once(t, k.us);
    else
      tty_send_expanded(t, t->set_underline_style, false, int(fc->underline));
  }
  if (fc->tty_strike_through && may_use_with_colors(t, NC_STRIKE_THROUGH)) tty_send_once(t, k.smxx);

  if (t->max_colors > 0) {
    // In standout the terminal swaps the colours, so each goes to the other's string.
    const char *fg_string = t->in_standout_mode ? t->set_background : t->set_foreground;
    const char *bg_string = t->in_standout_mode ? t->set_foreground : t->set_background;
    if (colour_number(fg)) tty_send_expanded(t, fg_string, false, int(fg));
    if (colour_number(bg)) tty_send_expanded(t, bg_string, false, int(bg));
    if (t->set_underline_color && fc->underline_color != 0)
      tty_send_expanded(t, t->set_underline_color, false, int(fc->underline_color));
  }
}

void turn_off_face(frame *f, int face_id) {
  face *fc = face_of(f, face_id);
  tty *t = frame_tty(f);
  if (!fc || !t) return;
  tty_caps &k = t->caps;
  if (k.me) {
    if (fc->tty_bold || fc->tty_italic || fc->tty_reverse || fc->tty_strike_through || fc->underline) {
      tty_send_once(t, k.me);
      // Turning every attribute off ends standout too, whatever string `se' is.
      t->in_standout_mode = false;
    }
  } else if (fc->underline) {
    tty_send_once(t, k.ue);
  }
  // Only colours turn_on_face sent need the original pair back: a face in
  // swapped default colours was shown by standout alone.
  if (t->max_colors > 0 && (colour_number(fc->foreground) || colour_number(fc->background)))
    tty_send_once(t, t->orig_pair);
}

bool tty_capable_p(tty *t, unsigned caps) {
  struct {
    unsigned cap;
    bool present;
    int bit;
  } rules[] = {
      {TTY_CAP_INVERSE, t->caps.so != nullptr, NC_REVERSE},
      {TTY_CAP_UNDERLINE, t->caps.us && t->set_underline_style, NC_UNDERLINE},
      {TTY_CAP_BOLD, t->caps.md != nullptr, NC_BOLD},
      {TTY_CAP_DIM, t->caps.mh != nullptr, NC_DIM},
      {TTY_CAP_ITALIC, t->caps.ZH != nullptr, NC_ITALIC},
      {TTY_CAP_STRIKE_THROUGH, t->caps.smxx != nullptr, NC_STRIKE_THROUGH},
  };
  for (const auto &r : rules)
    if ((caps & r.cap) && (!r.present || !may_use_with_colors(t, r.bit))) return false;
  return true;
}

static void replace_string(char **field, const char *value) {
  std::free(*field);
  *field = value ? strdup(value) : nullptr;
}

// Put T's colours in MODE: negative none, 8 the basic eight, else those read at opening.
static void tty_setup_colors(tty *t, int mode) {
  if (mode <= -1) {
    t->max_colors = t->no_color_video = 0;
    replace_string(&t->orig_pair, nullptr);
    replace_string(&t->set_foreground, nullptr);
    replace_string(&t->set_background, nullptr);
  } else if (mode == 8) {
    replace_string(&t->orig_pair, "\033[0m");
    replace_string(&t->set_foreground, "\033[3%p1%dm");
    replace_string(&t->set_background, "\033[4%p1%dm");
    t->max_colors = 8;
    t->no_color_video = 0;
  } else {
    restore_default_colours(t);
  }
}

void set_tty_color_mode(tty *t, frame *f) {
  lisp_object value = get_frame_param(f, Qtty_color_mode), mode = Qnil;
  if (FIXNUMP(value)) {
    mode = value;
  } else {
    lisp_object entry = Fassq(value, symbol_value_or_nil(Qtty_color_mode_alist));
    if (CONSP(entry)) mode = XCDR(entry);
  }
  // No mode, or one out of range, is the colours read at opening.
  int m = FIXNUMP(mode) && XFIXNUM(mode) >= INT32_MIN && XFIXNUM(mode) <= INT32_MAX ? int(XFIXNUM(mode)) : 0;
  if (m == t->previous_color_mode) return;
  t->previous_color_mode = m;
  tty_setup_colors(t, m);
  // The faces are realized again for the new colours.
  lisp_object fn = Qtty_set_up_initial_frame_faces;
  safe_funcall(1, &fn);
}
