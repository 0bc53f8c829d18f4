// Opening a text terminal: the device, its terminfo capabilities, colours,
// size and flags, and the failures on the way, fatal at start-up and Lisp
// errors afterwards.  Owns the process-wide colours of the last opening.

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "alloc.h"
#include "keyboard.h"
#include "process.h"
#include "rerid.h"
#include "sysdep.h"
#include "term.h"
#include "terminal.h"
#include "terminfo.h"

// The colours of the most recent opening; any tty's colour mode goes back to them.
static char *default_orig_pair, *default_set_foreground, *default_set_background;
static int default_max_colors, default_no_color_video;

// Each pointer is nulled as it is freed, so a second call is harmless. Until the next save,
// restoring from here gives a tty null strings and zero counts.
void clear_default_colours() {
  for (char **s : {&default_orig_pair, &default_set_foreground, &default_set_background}) std::free(*s), *s = nullptr;
  default_max_colors = default_no_color_video = 0;
}

// Null stays null, since strdup must not be given one; the result is the caller's to free.
static char *copy(const char *s) { return s ? strdup(s) : nullptr; }

// The field takes ownership of VALUE, which must be null or a separate heap string: the old one is
// freed first, so two fields may never share a pointer.
static void replace(char **field, char *value) {
  std::free(*field);
  *field = value;
}

// Delete TERMINAL if given, then end the program with LONG_FORMAT when
// MUST_SUCCEED, else signal an error with SHORT_FORMAT.
[[noreturn]] static void maybe_fatal(bool must_succeed, terminal *t, const char *short_format,
                                     const char *long_format, ...) {
  va_list ap;
  va_start(ap, long_format);
  // The terminal goes before the message is formatted, so the variable arguments must not point
  // into it; callers pass numbers or their own strings.
  if (t) delete_tty(t);
  if (must_succeed) vfatal(long_format, ap);
  verror(short_format, ap);
}

static const char not_defined_long[] =
    "Terminal type %s is not defined.\n"
    "If that is not the actual type of terminal you have,\n"
    "use the Bourne shell command 'TERM=...; export TERM' (C-shell:\n"
    "'setenv TERM ...') to specify the correct type.  It may be necessary\n"
    "to do 'unset TERMINFO' (C-shell: 'unsetenv TERMINFO') as well.";
static const char not_powerful_long[] =
    "Terminal type \"%s\" is not powerful enough to run Rerid.\n"
    "It lacks the ability to position the cursor.\n"
    "If that is not the actual type of terminal you have,\n"
    "use the Bourne shell command 'TERM=...; export TERM' (C-shell:\n"
    "'setenv TERM ...') to specify the correct type.  It may be necessary\n"
    "to do 'unset TERMINFO' (C-shell: 'unsetenv TERMINFO') as well.";

static void read_capabilities(tty *t) {
  tty_caps &k = t->caps;
  cm &c = t->Wcm;
  k.al = term_getstr("al");
  k.AL = term_getstr("AL");
  k.bl = term_getstr("bl");
  c.backtab = term_getstr("bt");
  k.cd = term_getstr("cd");
  k.ce = term_getstr("ce");
  k.cl = term_getstr("cl");
  c.habs = term_getstr("ch");
  c.abs = term_getstr("cm");
  c.cr = term_getstr("cr");
  k.cs = term_getstr("cs");
  k.cS = term_getstr("cS");
  c.vabs = term_getstr("cv");
  k.dc = term_getstr("dc");
  k.DC = term_getstr("DC");
  k.dl = term_getstr("dl");
  k.DL = term_getstr("DL");
  k.dm = term_getstr("dm");
  k.ed = term_getstr("ed");
  k.ei = term_getstr("ei");
  c.home = term_getstr("ho");
  k.ic = term_getstr("ic");
  k.IC = term_getstr("IC");
  k.im = term_getstr("im");
  k.ip = term_getstr("ip");
  k.ke = term_getstr("ke");
  k.ks = term_getstr("ks");
  c.ll = term_getstr("ll");
  c.right = term_getstr("nd");
  c.down = term_getstr("do");
  // Older descriptions may name the line-down string differently, so the second name is asked only
  // when the first is absent.
  if (!c.down) c.down = term_getstr("nl");
  // The flag says that a plain backspace moves left. The literal is duplicated so that this field
  // holds a heap string like its neighbours.
  c.left = term_getflag("bs") ? strdup("\b") : term_getstr("le");
  if (!c.left) c.left = term_getstr("bc");
  k.pc = term_getstr("pc");
  k.rp = term_getstr("rp");
  k.se = term_getstr("se");
  k.sf = term_getstr("sf");
  k.so = term_getstr("so");
  k.sr = term_getstr("sr");
  c.tab = term_getstr("ta");
  k.te = term_getstr("te");
  k.ti = term_getstr("ti");
  c.up = term_getstr("up");
  k.vb = term_getstr("vb");
  k.ve = term_getstr("ve");
  k.vs = term_getstr("vs");
  k.vi = term_getstr("vi");
  k.wi = term_getstr("wi");
  k.us = term_getstr("us");
  k.ue = term_getstr("ue");
  k.md = term_getstr("md");
  k.ZH = term_getstr("ZH");
  k.mh = term_getstr("mh");
  k.mr = term_getstr("mr");
  k.as = term_getstr("as");
  k.ae = term_getstr("ae");
  k.me = term_getstr("me");
  k.smxx = term_tigetstr("smxx");
  c.multi_up = term_getstr("UP");
  c.multi_down = term_getstr("DO");
  c.multi_left = term_getstr("LE");
  c.multi_right = term_getstr("RI");
}

// The tty gets its own copies, because its fields are freed and replaced independently of the
// saved defaults.
void restore_default_colours(tty *t) {
  replace(&t->orig_pair, copy(default_orig_pair));
  replace(&t->set_foreground, copy(default_set_foreground));
  replace(&t->set_background, copy(default_set_background));
  t->max_colors = default_max_colors;
  t->no_color_video = default_no_color_video;
}

// Case is ignored but the whole word must match: "TrueColor" counts, while "24bit" or an unset
// variable does not.
static bool colorterm_truecolor() {
  const char *v = std::getenv("COLORTERM");
  return v && strcasecmp(v, "truecolor") == 0;
}

static void read_colours(tty *t) {
  t->orig_pair = term_getstr("op");
  // The colour fields keep the zeroes of the tty's allocation here, so the maximum stays 0.
  if (!t->orig_pair) return;  // without a way back to the default pair, no colours
  t->set_foreground = term_getstr("AF");
  t->set_background = term_getstr("AB");
  // Both strings are replaced even if a background was found, so that foreground and background
  // come from the same pair of capabilities.
  if (!t->set_foreground) {
    replace(&t->set_foreground, term_getstr("Sf"));
    replace(&t->set_background, term_getstr("Sb"));
  }
  t->max_colors = term_getnum("Co");
  // The 24-bit strings are used only as a pair; if just one exists it is freed below. When both
  // do, the tty takes them over.
  char *fg24 = term_tigetstr("setf24"), *bg24 = term_tigetstr("setb24");
  if (fg24 && bg24) {
    replace(&t->set_foreground, fg24);
    replace(&t->set_background, bg24);
    t->max_colors = 16777216;
  } else {
    std::free(fg24);
    std::free(bg24);
    // Here the strings already read stay in place and only the count rises to 2^24. The test is
    // for a positive value because tigetflag answers -1, not 0, for a name that is not a boolean
    // capability.
    if (term_tigetflag("RGB") > 0) {
      t->max_colors = 16777216;
    } else if (term_tigetflag("Tc") > 0 || colorterm_truecolor()) {
      // Indices below 8 use the basic colour codes; others are split into red, green and blue.
      replace(&t->set_foreground,
              strdup("\033[%?%p1%{8}%<%t3%p1%d%e38;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%d%;m"));
      // For example, index 4 gives ESC[44m, while 3368601 (0x336699) splits into 51, 102 and 153
      // and gives ESC[48;2;51;102;153m.
      replace(&t->set_background,
              strdup("\033[%?%p1%{8}%<%t4%p1%d%e48;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%d%;m"));
      t->max_colors = 16777216;
    }
  }
  int nc = term_getnum("NC");
  if (nc != -1) t->no_color_video = nc;
}

static void save_default_colours(const tty *t) {
  // Frees the strings of the previous opening before the pointers are overwritten.
  clear_default_colours();
  default_orig_pair = copy(t->orig_pair);
  default_set_foreground = copy(t->set_foreground);
  default_set_background = copy(t->set_background);
  default_max_colors = t->max_colors;
  default_no_color_video = t->no_color_video;
}

static void read_flags(tty *t) {
  t->Wcm.magic_wrap = term_getflag("xn");
  t->Wcm.auto_wrap = term_getflag("xn") || term_getflag("am");
  t->memory_below = term_getflag("db");
  t->tilde_glitch = term_getflag("hz");
  t->insert_null_glitch = term_getflag("in");
  t->has_meta_key = term_getflag("km") || term_getflag("MT");
  t->move_insert_mode = term_getflag("mi");
  t->move_standout_mode = term_getflag("ms");
  t->transparent_underline = term_getflag("ul");
  t->teleray_glitch = term_getflag("xt");
  t->set_underline_style = term_tigetstr("Smulx");
  // The parameter is the style number, so 3 gives ESC[4:3m. This stands in only when the terminal
  // has no string of its own.
  if (!t->set_underline_style && term_tigetflag("Su") > 0) t->set_underline_style = strdup("\033[4:%p1%dm");
  // Underline colour is offered only along with styles. The colour is split as above: 0xFF8000
  // gives ESC[58:2::255:128:0m.
  if (t->set_underline_style)
    t->set_underline_color = strdup("\033[58:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%dm");
}

// Standout that leaves a mark on the screen is not used; underlining may stand in for it.
static void choose_standout(tty *t) {
  tty_caps &k = t->caps;
  // Any count that is present, even 0, rules standout out; a negative one means the capability is
  // absent. Start and end strings are dropped together.
  if (k.so && term_getnum("sg") >= 0) replace(&k.so, nullptr), replace(&k.se, nullptr);
  if (k.us && term_getnum("ug") >= 0) replace(&k.us, nullptr), replace(&k.ue, nullptr);
  if (!k.so) {
    replace(&k.so, copy(k.us));
    replace(&k.se, copy(k.ue));
  }
  // Standout that cannot be ended would spill over later text, so the string ending all attributes
  // is tried, and without it standout is given up.
  if (!k.se) {
    k.se = term_getstr("me");
    if (!k.se) replace(&k.so, nullptr);
  }
  // Comes last so that a standout borrowed from underlining is dropped too. The motion strings
  // must go before Wcm_init and cmcostinit look at them.
  if (t->teleray_glitch) {
    for (char **s : {&t->Wcm.tab, &t->Wcm.cr, &t->Wcm.down, &k.so}) replace(s, nullptr);
  }
}

// Two missing strings do not count as equal, so a terminal with neither mode is not taken to share
// one.
static bool same_string(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

terminal *init_tty(const char *name, const char *terminal_type, bool must_succeed) {
  // Checked before the lookup by name, so a null type fails even if the device is already open.
  if (!terminal_type) maybe_fatal(must_succeed, nullptr, "Unknown terminal type", "Unknown terminal type");
  if (!name) name = dev_tty;
  // An open device is returned as it stands; TERMINAL_TYPE is not compared with the type it was
  // opened with.
  if (terminal *open = get_named_terminal(name)) return open;

  // Zero sizes make the next encoding allocate again. The pointers are kept, so the old blocks are
  // resized rather than lost.
  encode_terminal_src_size = encode_terminal_dst_size = 0;
  terminal *term = create_terminal(terminal_termcap, nullptr);
  // Zeroed memory matters: the capability readers leave fields untouched when something is absent.
  auto *t = static_cast<tty *>(xzalloc(sizeof(tty)));
  t->top_frame = Qnil;
  t->mouse_highlight = mouse_highlight_info{};
  t->next = tty_list;
  tty_list = t;
  term->display_info = t;
  t->terminal = term;
  Wcm_clear(t);
  set_tty_hooks(term);

  // O_NOCTTY keeps the opening from making this device the controlling terminal.
  int fd = rerid_open(name, O_RDWR | O_NOCTTY, 0);
  FILE *stream = nullptr;
  const char *failure = fd < 0 ? "Could not open file: %s" : nullptr;
  if (!failure && (!isatty(fd) || !(stream = fdopen(fd, "w+")))) failure = "Not a tty device: %s";
  if (failure) {
    // No stream exists on any failing path, so the descriptor is closed directly.
    if (fd >= 0) rerid_close(fd);
    // The terminal was never named, so it goes without the deletion hooks.
    delete_terminal_internal(term);
    term->display_info = nullptr;
    unlink_tty(t);
    xfree(t);
    // Null is passed because the terminal has already been taken apart above.
    maybe_fatal(must_succeed, nullptr, failure, failure, name);
  }
  t->input = t->output = stream;
  t->name = strdup(name);
  term->name = strdup(name);
  tty_give_up_controlling_terminal(name, fd);
  t->type = strdup(terminal_type);
  add_keyboard_wait_descriptor(fd);
  Wcm_clear(t);

  sigset_t oldset;
  block_tty_out_signal(&oldset);
  // Negative means no database, 0 no such entry. From here on failures pass TERM, so that
  // maybe_fatal deletes the half-opened terminal.
  int status = term_getent(terminal_type);
  unblock_tty_out_signal(&oldset);
  if (status < 0)
    maybe_fatal(must_succeed, term, "Cannot open terminfo database file", "Cannot open terminfo database file");
  if (status == 0)
    maybe_fatal(must_succeed, term, "Terminal type %s is not defined", not_defined_long, terminal_type);

  read_capabilities(t);
  read_colours(t);
  save_default_colours(t);
  read_flags(t);

  kboard *kb = allocate_kboard(Qnil);
  term->kboard_ = kb;
  kb->terminal_count++;
  // Only the initial keyboard is displaced; with another one current, opening a further terminal
  // leaves it alone.
  if (current_kboard == initial_kboard) current_kboard = kb;
  term_get_fkeys(kb);

  cm &c = t->Wcm;
  get_tty_size(fd, &c.cols, &c.rows);
  // The description fills in only a dimension the device did not report. If that is missing too,
  // the value stays below 3 and is refused.
  if (c.cols < 1) c.cols = term_getnum("co");
  if (c.rows < 1) c.rows = term_getnum("li");
  if (c.rows < 3 || c.cols < 3)
    maybe_fatal(must_succeed, term, "Screen size %dx%d is too small", "Screen size %dx%d is too small", c.cols, c.rows);
  c.tab_width = term_getnum("tw");
  if (!t->caps.bl) t->caps.bl = strdup("\a");
  // Must precede choose_standout, which may null the line-down string; the scrolling copy survives
  // that.
  if (!t->caps.sf) t->caps.sf = copy(c.down);
  PC = t->caps.pc ? t->caps.pc[0] : 0;
  if (c.tab_width < 0) c.tab_width = 8;
  choose_standout(t);
  t->scroll_window_lines = c.rows;
  // Needs the size, tab width and final motion strings settled above; -1 means the cursor cannot
  // be positioned with them.
  if (Wcm_init(t) == -1)
    maybe_fatal(must_succeed, term, "Terminal type \"%s\" is not powerful enough to run Rerid", not_powerful_long,
                terminal_type);
  // Motion costs exist from the start, so a move before the first update is sound.
  cmcostinit(t);

  tty_caps &k = t->caps;
  t->delete_mode_is_insert_mode = same_string(k.dm, k.im);
  c.use_tabs = tabs_safe_p(fd) && c.tab_width == 8;
  // Absolute motion is required because setting a region leaves the cursor position unknown
  // (tty_set_scroll_region records -1, -1).
  t->can_scroll_region = c.abs && (k.wi || k.cs || k.cS);
  // Inserting and deleting must both be possible, by line strings or by scrolling a region both
  // ways; having only one of the two operations is not enough.
  t->can_ins_del_lines = ((k.al || k.AL) && (k.dl || k.DL)) || (t->can_scroll_region && k.sf && k.sr);
  t->can_ins_del_chars = (k.ic || k.im || k.ip || k.IC) && (k.dc || k.DC);

  init_baud_rate(fd);
  init_sys_modes(t);
  return term;
}
