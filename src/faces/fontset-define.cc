// Fontset definitions: finding base fontsets by name, alias or pattern, the
// automatic fontsets made around a frame's font, the Lisp primitives that
// define and query fontsets, and the module's start-up.
#include <cstring>

#include "alloc.h"
#include "character.h"
#include "charset.h"
#include "chartab.h"
#include "eval.h"
#include "fns.h"
#include "font.h"
#include "fontset.h"
#include "frame.h"
#include "lread.h"
#include "pdumper.h"
#include "search.h"
#include "xfaces.h"

// Holds (SPEC . FONTSET) pairs, added by fontset_from_font and dropped by refont_frames_of;
// Vcached_fontset_data is the (PATTERN . REGEXP) of the latest wildcard conversion, or nil before
// the first one.
lisp_object auto_fontset_alist, Vcached_fontset_data;
int num_auto_fontsets;

namespace {

inline lisp_object &slot(lisp_object fs, int i) { return FONTSET_SLOT(fs, i); }
// Table slots can be nil, so that test has to come before the slot is read. A fontset whose
// FS_BASE is nil is a base one; a realized fontset has its base there.
inline bool base_fontset_p(lisp_object fs) { return !NILP(fs) && NILP(slot(fs, FS_BASE)); }

}  // namespace

// ---------------------------------------------------------------------------
// Names and patterns.

lisp_object fontset_pattern_regexp(lisp_object pattern) {
  const char *p = SSDATA(pattern);
  ptrdiff_t n = SBYTES(pattern);
  // A pattern without wildcards yields nil, which tells callers to compare the name literally
  // instead of running a regexp.
  if (!memchr(p, '*', n) && !memchr(p, '?', n)) return Qnil;
  if (CONSP(Vcached_fontset_data) && !NILP(Fstring_equal(XCAR(Vcached_fontset_data), pattern)))
    return XCDR(Vcached_fontset_data);
  // A full XLFD has 14 dashes. With that many, every field is present and a star stays inside its
  // own field; with fewer, a star may span several. So "*-fontset-foo", with 2 dashes, becomes
  // "^.*-fontset-foo$", while a star in a complete name becomes "[^-]*".
  int dashes = 0;
  for (ptrdiff_t i = 0; i < n; i++) dashes += p[i] == '-';
  // At most 5 bytes per pattern byte plus the anchors.
  char *buf = static_cast<char *>(alloca(n * 5 + 3));
  char *q = buf;
  *q++ = '^';
  for (ptrdiff_t i = 0; i < n; i++) {
    char ch = p[i];
    if (ch == '*') {
      const char *rep = dashes < 14 ? ".*" : "[^-]*";
      size_t len = strlen(rep);
      memcpy(q, rep, len), q += len;
    } else if (ch == '?') {
      *q++ = '.';
    } else {
      // Star and question mark were handled above, so this set holds the other characters that
      // need quoting. A dot in "10.5" becomes "\.", which keeps it from matching an arbitrary
      // character.
      if (strchr("[.\\+^$", ch)) *q++ = '\\';
      *q++ = ch;
    }
  }
  *q++ = '$';
  lisp_object regexp = make_unibyte_string(buf, q - buf);
  // The key is a copy, so a later change to the caller's string cannot make the cache answer for
  // the wrong pattern.
  Vcached_fontset_data = Fcons(Fcopy_sequence(pattern), regexp);
  return regexp;
}

// Returns the ID of the lowest-numbered base fontset that matches, or -1. MODE 0 tries aliases and
// then wildcards, 1 takes NAME as a regular expression, and 2 tries aliases and then the literal
// name.
int fs_query_fontset(lisp_object name, int mode) {
  name = Fdowncase(name);
  if (mode != 1) {
    // The alist maps fontset names to aliases, so an alias is sought among the values first and a
    // full name among the keys afterwards. Either hit replaces NAME by the full name, and MODE
    // stays as it was, so that name is then compared literally even if it contains asterisks.
    lisp_object hit = Frassoc(name, Vfontset_alias_alist);
    if (NILP(hit)) hit = Fassoc(name, Vfontset_alias_alist, Qnil);
    if (CONSP(hit)) {
      name = XCAR(hit);
    } else if (mode == 0) {
      lisp_object regexp = fontset_pattern_regexp(name);
      // From here on NAME holds a regexp, so the mode has to change with it; otherwise the loop
      // below would compare the regexp text literally.
      if (STRINGP(regexp)) name = regexp, mode = 1;
    }
  }
  for (ptrdiff_t id = 0; id < ASIZE(Vfontset_table); id++) {
    lisp_object fs = AREF(Vfontset_table, id);
    if (!base_fontset_p(fs)) continue;
    lisp_object this_name = slot(fs, FS_NAME);
    if (mode == 1 ? fast_string_match_internal(name, this_name, Vascii_canon_table) >= 0
                  : EQ(Fcompare_strings(name, Qnil, Qnil, this_name, Qnil, Qnil, Qt), Qt))
      return int(id);
  }
  return -1;
}

// Resolves a Lisp argument to a base fontset: t is the default one, nil is that of the frame, and
// a string is looked up. *FRAME_INOUT is replaced by the decoded frame even when NAME is a string,
// so callers can go on to compare it with eq. Signals an error for an unknown name.
lisp_object check_fontset_name(lisp_object name, lisp_object *frame_inout) {
  frame *f = decode_live_frame(*frame_inout);
  *frame_inout = make_lisp_frame(f);
  if (EQ(name, Qt)) return Vdefault_fontset;
  if (NILP(name)) {
    if (!FRAME_WINDOW_P(f)) error("Can't use fontsets in non-GUI frames");
    // A frame whose fontset is not set yet uses the default one.
    int id = FRAME_FONTSET(f);
    return id >= 0 ? AREF(Vfontset_table, id) : Vdefault_fontset;
  }
  CHECK_STRING(name);
  // The literal lookup comes first so that an existing name with asterisks in it, such as the
  // default fontset's, finds itself instead of acting as a pattern.
  int id = fs_query_fontset(name, 2);
  if (id < 0) id = fs_query_fontset(name, 0);
  if (id < 0) error("Fontset `%s' does not exist", SSDATA(name));
  return AREF(Vfontset_table, id);
}

// Walks the IDs upwards and pushes each hit, so higher IDs come first in the result. The names are
// copies, which leaves the table's own strings out of the caller's reach. Unlike fs_query_fontset,
// it matches PATTERN with its case as given and ignores aliases.
lisp_object list_fontsets(frame *f, lisp_object pattern, int size) {
  (void)f, (void)size;
  lisp_object regexp = fontset_pattern_regexp(pattern);
  lisp_object result = Qnil;
  for (ptrdiff_t id = 0; id < ASIZE(Vfontset_table); id++) {
    lisp_object fs = AREF(Vfontset_table, id);
    if (!base_fontset_p(fs)) continue;
    lisp_object name = slot(fs, FS_NAME);
    bool hit = STRINGP(regexp) ? fast_string_match_internal(regexp, name, Qnil) >= 0
                               : SBYTES(name) == SBYTES(pattern) && !memcmp(SSDATA(name), SSDATA(pattern), SBYTES(name));
    if (hit) result = Fcons(Fcopy_sequence(name), result);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Adding font-defs.

namespace {

// A group is a vector of font-defs in the order they are tried. A nil FONT_DEF gives [nil], an
// explicit "no font", which differs from a nil group, where nothing has been set; Ffontset_font
// relies on that difference.
lisp_object one_def(lisp_object font_def) { return make_vector(1, font_def); }

// GROUP with FONT_DEF appended (ADD `append') or prepended.
lisp_object added(lisp_object group, lisp_object font_def, lisp_object add) {
  if (NILP(group)) return one_def(font_def);
  lisp_object parts[2] = {group, one_def(font_def)};
  // Any ADD other than `append' puts the new definition first. Fvconcat builds a new vector, so
  // other ranges that share the old group keep it unchanged.
  if (!EQ(add, Qappend)) parts[0] = parts[1], parts[1] = group;
  return Fvconcat(2, parts);
}

}  // namespace

// Extends the groups already set instead of replacing them. RANGE is cut into runs that share one
// value, and each run gets its own extended group. With group A on 200-249 and nothing on 250-300,
// appending D to 200-300 stores [A D] on the first run and [D] on the second.
void fontset_add(lisp_object fontset, lisp_object range, lisp_object font_def, lisp_object add) {
  if (NILP(range)) {
    slot(fontset, FS_FALLBACK) = added(slot(fontset, FS_FALLBACK), font_def, add);
    return;
  }
  int from = int(XFIXNUM(XCAR(range))), to = int(XFIXNUM(XCDR(range)));
  while (from <= to) {
    int run_from = from, run_to = to;
    lisp_object v = char_table_ref_and_range(fontset, from, &run_from, &run_to);
    // The run is clamped to TO so that characters past the requested range keep their groups.
    if (run_to > to) run_to = to;
    char_table_set_range(fontset, from, run_to, added(v, font_def, add));
    from = run_to + 1;
  }
}

namespace {

// Stores FONT_DEF for RANGE (nil: the fallback) as ADD says.
void add_range(lisp_object fontset, lisp_object range, lisp_object font_def, lisp_object add) {
  // A nil ADD means replace, so the old group need not be read and the whole range can be stored
  // in one step.
  if (!NILP(add)) return fontset_add(fontset, range, font_def, add);
  if (NILP(range))
    slot(fontset, FS_FALLBACK) = one_def(font_def);
  else
    char_table_set_range(fontset, int(XFIXNUM(XCAR(range))), int(XFIXNUM(XCDR(range))), one_def(font_def));
}

// State of one charset walk: the script ranges still to merge, sorted.
struct charset_walk {
  lisp_object fontset, font_def, add;
  // Consumed from the front as the walk advances; whatever remains after the last run is stored by
  // Fset_fontset_font.
  lisp_object ranges;  // list of (FROM . TO)
  bool ascii_changes;
};

// The walk in progress: map_charset_chars passes only a Lisp argument.
charset_walk *current_walk;

// Stores one charset run after merging it with the script ranges, for a symbol that names both a
// script and a charset. Without the merge, characters in both would receive the definition twice
// when ADD is non-nil.
void add_charset_run(lisp_object, lisp_object run) {
  charset_walk *w = current_walk;
  intmax_t from = XFIXNUM(XCAR(run)), to = XFIXNUM(XCDR(run));
  // When ASCII must stay as it is, a run wholly below 128 is dropped and one that crosses the
  // boundary starts at 128.
  if (from < 128 && !w->ascii_changes) {
    if (to < 128) return;
    from = 128;
  }
  // For example, with script ranges 200-210, 230-260 and 290-320 and a run of 250-300, the first
  // range is stored alone, the second widens the run to 230-300, and the third is trimmed to
  // 301-320 and left for later. The run is then stored as 230-300.
  while (CONSP(w->ranges)) {
    lisp_object r = XCAR(w->ranges);
    intmax_t rf = XFIXNUM(XCAR(r)), rt = XFIXNUM(XCDR(r));
    if (rt < from) {
      add_range(w->fontset, r, w->font_def, w->add);  // wholly before the run
    } else if (rf < from) {
      from = rf;  // overlaps its start: widens the run
      if (rt > to) to = rt;
    } else if (rt <= to) {
      // absorbed
    } else if (rf <= to) {
      w->ranges = Fcons(Fcons(make_fixnum(to + 1), XCDR(r)), XCDR(w->ranges));  // overlaps its end
      break;
    } else {
      break;
    }
    w->ranges = XCDR(w->ranges);
  }
  add_range(w->fontset, Fcons(make_fixnum(from), make_fixnum(to)), w->font_def, w->add);
}

// CELL is (SCRIPT . RANGES-SO-FAR).
void collect_script_range(lisp_object cell, lisp_object key, lisp_object value) {
  if (!EQ(value, XCAR(cell))) return;
  // A key is either one character or a (FROM . TO) pair. The pair is copied, so the collected list
  // has its own bounds whatever the table walk does with KEY afterwards.
  lisp_object range = CONSP(key) ? Fcons(XCAR(key), XCDR(key)) : Fcons(key, key);
  XSETCDR(cell, Fcons(range, XCDR(cell)));
}

// The ranges of SCRIPT in char-script-table, ascending.
lisp_object script_ranges(lisp_object script) {
  lisp_object cell = Fcons(script, Qnil);
  map_char_table(collect_script_range, Qnil, Vchar_script_table, cell);
  // The callback pushes each range behind the script symbol in CELL, so the list comes out in
  // reverse and is turned round here. add_charset_run needs it ascending.
  return Fnreverse(XCDR(cell));
}

bool script_known(lisp_object symbol) {
  lisp_object scripts = Fchar_table_extra_slot(Vchar_script_table, make_fixnum(0));
  return !NILP(Fmemq(symbol, scripts));
}

// The name (unbounded XLFD) of SPEC as a unibyte string.
lisp_object spec_xlfd(lisp_object spec) {
  // The unparser returns malloc'd memory, so the text is copied into a Lisp string before it is
  // freed. A null result becomes nil, and callers have to expect that.
  char *name = font_dynamic_unparse_xlfd(spec, 0);
  if (!name) return Qnil;
  lisp_object s = build_unibyte_string(name);
  xfree(name);
  return s;
}

// The string FAMILY-REGISTRY naming SPEC's encoding.
lisp_object family_registry_name(lisp_object spec) {
  lisp_object fam = AREF(spec, FONT_FAMILY_INDEX), reg = AREF(spec, FONT_REGISTRY_INDEX);
  lisp_object fs = SYMBOLP(fam) && !NILP(fam) ? SYMBOL_NAME(fam) : empty_unibyte_string;
  lisp_object rs = SYMBOLP(reg) && !NILP(reg) ? Fdowncase(SYMBOL_NAME(reg)) : empty_unibyte_string;
  // The dash is present even when a part is empty: family "foo" with registry "ISO8859-1" gives
  // "foo-iso8859-1", and no family gives "-iso8859-1". This is the form passed to
  // find_font_encoding.
  return concat2(concat2(fs, build_string("-")), rs);
}

}  // namespace

// The window-system frames whose fontset is FONTSET take its new ASCII
// font SPEC as their font.
static void refont_frames_of(lisp_object fontset, lisp_object spec) {
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) {
    struct frame *f = XFRAME(frame);
    int id = FRAME_WINDOW_P(f) ? FRAME_FONTSET(f) : -1;
    if (id < 0 || !EQ(AREF(Vfontset_table, id), fontset)) continue;
    // With a realized default face the font is chosen to fit that face's attributes; before one
    // exists, SPEC is opened by itself. A frame for which no font opens keeps its present font.
    face *dflt = f->face_cache_ ? FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID) : nullptr;
    lisp_object font_object = dflt ? font_load_for_lface(f, dflt->lface, spec) : font_open_by_spec(f, spec);
    if (NILP(font_object)) continue;
    // The fontset no longer stands for the font it was made from, so its pair is removed.
    // Otherwise fontset_from_font would return it for the old font.
    auto_fontset_alist = Fdelq(Frassq(fontset, auto_fontset_alist), auto_fontset_alist);
    gui_set_frame_parameters_1(f, list1(Fcons(Qfont, Fcons(slot(fontset, FS_NAME), font_object))), true);
  }
}

// Works in three stages: turn FONT-SPEC into a font-def, turn CHARACTERS into ranges, then store
// the one under the other. The arguments are checked before the fontset is touched, so an invalid
// one leaves it unchanged.
DEFUN("set-fontset-font", Fset_fontset_font, Sset_fontset_font, 3, 5, 0,
      "Use FONT-SPEC for CHARACTERS in FONTSET on FRAME.\n"
      "CHARACTERS is a character, a range (FROM . TO), a script or charset symbol, or\n"
      "nil for characters no other entry covers.  FONT-SPEC is a font-spec, a font\n"
      "name, (FAMILY . REGISTRY), or nil for no font.  ADD nil replaces the fonts set\n"
      "for CHARACTERS; `append' adds FONT-SPEC after them, other values before them.")
(lisp_object fontset_arg, lisp_object characters, lisp_object font_spec, lisp_object frame_arg, lisp_object add) {
  lisp_object fontset = check_fontset_name(fontset_arg, &frame_arg);
  lisp_object spec = Qnil, ascii_name = Qnil, font_def = Qnil;
  if (CONSP(font_spec)) {
    lisp_object fam = XCAR(font_spec), reg = XCDR(font_spec);
    if (!NILP(fam)) CHECK_STRING(fam);
    if (!NILP(reg)) CHECK_STRING(reg);
    spec = font_make_spec();
    font_parse_family_registry(fam, reg, spec);
    ascii_name = spec_xlfd(spec);
  } else if (STRINGP(font_spec)) {
    lisp_object args[] = {QCname, font_spec};
    spec = Ffont_spec(2, args);
    ascii_name = font_spec;
  } else if (FONT_SPEC_P(font_spec)) {
    spec = font_spec;
    ascii_name = spec_xlfd(spec);
  } else if (!NILP(font_spec)) {
    xsignal2(Qfont, build_string("Invalid font-spec"), font_spec);
  }
  if (!NILP(spec)) {
    // The encoding entry may be one charset, used for both glyph codes and repertory, or a pair
    // (ENCODING . REPERTORY). Charset symbols are turned into IDs, while a repertory that is nil
    // or not a symbol is kept as it is. No entry at all counts as ascii.
    lisp_object enc = find_font_encoding(family_registry_name(spec));
    lisp_object encoding, repertory;
    if (NILP(enc)) enc = Qascii;
    if (CONSP(enc)) {
      encoding = make_fixnum(check_charset_get_id(XCAR(enc)));
      repertory = XCDR(enc);
      if (SYMBOLP(repertory) && !NILP(repertory)) repertory = make_fixnum(check_charset_get_id(repertory));
    } else {
      encoding = repertory = make_fixnum(check_charset_get_id(enc));
    }
    // The layout is [SPEC ENCODING REPERTORY]. A nil FONT-SPEC skips this block and leaves
    // font_def nil, which is stored as "no font".
    font_def = make_vector(3, Qnil);
    ASET(font_def, 0, spec);
    ASET(font_def, 1, encoding);
    ASET(font_def, 2, repertory);
  }

  lisp_object range_list = Qnil, charset_sym = Qnil;
  bool ascii_changes = false;
  if (CHARACTERP(characters)) {
    if (XFIXNUM(characters) < 128) error("Can't set a font for partial ASCII range");
    range_list = list1(Fcons(characters, characters));
  } else if (CONSP(characters)) {
    CHECK_CHARACTER(XCAR(characters));
    CHECK_CHARACTER(XCDR(characters));
    intmax_t from = XFIXNUM(XCAR(characters)), to = XFIXNUM(XCDR(characters));
    // ASCII is set as a whole or not at all, because the fontset has one ASCII font name and
    // frames take their font from it. So (0 . 127) and (0 . 500) pass, while (65 . 90) and (0 .
    // 100) signal an error.
    if (from < 128) {
      if (from != 0 || to < 127) error("Can't set a font for partial ASCII range");
      ascii_changes = true;
    }
    range_list = list1(Fcons(XCAR(characters), XCDR(characters)));
  } else if (SYMBOLP(characters) && !NILP(characters)) {
    // One symbol may name both a script and a charset. Then both the script's ranges and the
    // charset's characters are set, and the script test must not end the search.
    bool known = script_known(characters);
    if (known) {
      range_list = script_ranges(characters);
      if (EQ(characters, Qlatin)) ascii_changes = true;
    }
    if (!NILP(Fcharsetp(characters))) {
      charset_sym = characters;
      if (check_charset_get_charset(characters)->ascii_compatible_p) ascii_changes = true;
    } else if (!known) {
      error("Invalid script or charset name: %s", SSDATA(SYMBOL_NAME(characters)));
    }
  } else if (!NILP(characters)) {
    error("Invalid second argument for setting a font in a fontset");
  }
  if (ascii_changes) {
    if (NILP(font_spec)) error("Can't set ASCII font to nil");
    // Appending behind a group that character 0 already has leaves its first font in place, so the
    // ASCII name and the frames' fonts stay too. A charset walk then also cuts its own runs at
    // 128.
    if (EQ(add, Qappend) && !NILP(CHAR_TABLE_REF(fontset, 0))) ascii_changes = false;
  }

  if (NILP(characters)) {
    add_range(fontset, Qnil, font_def, add);
  } else if (!NILP(charset_sym)) {
    charset *cs = check_charset_get_charset(charset_sym);
    charset_walk w{fontset, font_def, add, range_list, ascii_changes};
    // The callback finds its state through this pointer to a local, so it must be set before the
    // walk and cleared before W goes out of scope.
    current_walk = &w;
    map_charset_chars(add_charset_run, Qnil, Qnil, cs, cs->min_code, cs->max_code);
    current_walk = nullptr;
    // The callback handles script ranges up to the end of the last run it sees; those beyond it,
    // or all of them if there was no run, are stored here.
    for (lisp_object t = w.ranges; CONSP(t); t = XCDR(t)) add_range(fontset, XCAR(t), font_def, add);
  } else {
    for (lisp_object t = range_list; CONSP(t); t = XCDR(t)) add_range(fontset, XCAR(t), font_def, add);
  }

  if (ascii_changes) {
    // The name is stored before the frames are updated, since refont_frames_of sets a frame
    // parameter that may lead back to this fontset.
    slot(fontset, FS_ASCII) = ascii_name;
    refont_frames_of(fontset, spec);
  }
  // Realized fontsets hold fonts opened from the former definitions, so they are dropped, and
  // later lookups start from the new groups.
  free_realized_fontsets(fontset);
  return Qnil;
}

DEFUN("new-fontset", Fnew_fontset, Snew_fontset, 2, 2, 0,
      "Make a fontset named NAME, an XLFD whose registry is fontset-ALIAS, from FONTLIST.\n"
      "Each element of FONTLIST is (TARGET . FONTS), added as `set-fontset-font'\n"
      "would with `append'.  A fontset of that name already there is emptied first.\n"
      "Return the name in lower case.")
(lisp_object name, lisp_object fontlist) {
  CHECK_STRING(name);
  name = Fdowncase(name);
  int id = fs_query_fontset(name, 0);
  if (id >= 0) {
    lisp_object fs = AREF(Vfontset_table, id);
    free_realized_fontsets(fs);
    char_table_set_range(fs, 0, MAX_CHAR, Qnil);
  } else {
    lisp_object spec = font_make_spec();
    // The name is parsed to check its form and to get at its registry. The same spec is reused
    // below to build the ASCII font name.
    if (font_parse_xlfd(SSDATA(name), SBYTES(name), spec) < 0) error("Fontset name must be in XLFD format");
    lisp_object reg = AREF(spec, FONT_REGISTRY_INDEX);
    lisp_object reg_name = SYMBOLP(reg) && !NILP(reg) ? SYMBOL_NAME(reg) : empty_unibyte_string;
    // The prefix "fontset-" has 8 bytes, so a length of at least 9 demands one character after it.
    // The whole registry, such as "fontset-foo", becomes the alias.
    if (SBYTES(reg_name) < 9 || strncmp(SSDATA(reg_name), "fontset-", 8) != 0)
      error("Registry field of fontset name must be \"fontset-*\"");
    Vfontset_alias_alist = Fcons(Fcons(name, reg_name), Vfontset_alias_alist);
    lisp_object fs = make_fontset(Qnil, name, Qnil);
    // The fontset's registry names no real font encoding, so it is swapped for iso8859-1 to make a
    // usable pattern for the ASCII font.
    ASET(spec, FONT_REGISTRY_INDEX, intern("iso8859-1"));
    lisp_object ascii = spec_xlfd(spec);
    slot(fs, FS_ASCII) = NILP(ascii) ? Qnil : Fstring_to_unibyte(ascii);
  }
  // Everything is appended, so the order in FONTLIST is the order of trial. In an emptied fontset,
  // the first entry that covers ASCII finds character 0 unset and fixes the ASCII font; later ones
  // leave it alone.
  for (lisp_object t = fontlist; !NILP(t); t = XCDR(t)) {
    if (!CONSP(t)) wrong_type_argument(Qlistp, fontlist);
    lisp_object elt = XCAR(t);
    CHECK_CONS(elt);
    lisp_object target = XCAR(elt), fonts = XCDR(elt);
    // Tells a list of fonts from a single one. ("foo" . "iso10646-1") has a string as its cdr and
    // is one font, while (("foo" . "iso10646-1")) is a list with one element. A nil FONTS takes
    // the other branch and sets "no font".
    if (CONSP(fonts) && (NILP(XCDR(fonts)) || CONSP(XCDR(fonts))))
      for (; CONSP(fonts); fonts = XCDR(fonts)) Fset_fontset_font(name, target, XCAR(fonts), Qnil, Qappend);
    else
      Fset_fontset_font(name, target, fonts, Qnil, Qappend);
  }
  return name;
}

// Returns the ID of the automatic fontset for FONT_OBJECT, making it on first use. The key is a
// spec copied from the font, size included, so one family at two sizes gets two fontsets; it is
// compared by content because each call builds a new copy.
int fontset_from_font(lisp_object font_object) {
  lisp_object spec = copy_font_spec(font_object);
  for (lisp_object t = auto_fontset_alist; CONSP(t); t = XCDR(t))
    if (!NILP(Fequal(XCAR(XCAR(t)), spec))) return int(XFIXNUM(slot(XCDR(XCAR(t)), FS_ID)));
  char alias_buf[40];
  if (num_auto_fontsets == 0)
    strcpy(alias_buf, "fontset-startup");
  else
    snprintf(alias_buf, sizeof alias_buf, "fontset-auto%d", num_auto_fontsets);
  num_auto_fontsets++;
  lisp_object alias = build_unibyte_string(alias_buf);
  lisp_object named = copy_font_spec(font_object);
  // The alias goes into the registry field, so the fontset's name is the font's own XLFD with, for
  // example, "fontset-auto1" at its end.
  ASET(named, FONT_REGISTRY_INDEX, intern(alias_buf));
  lisp_object name = spec_xlfd(named);
  lisp_object fs = make_fontset(Qnil, name, Qnil);
  Vfontset_alias_alist = Fcons(Fcons(name, alias), Vfontset_alias_alist);
  // The font's own name becomes a second alias, so a query for that font finds this fontset. It is
  // lowered because fs_query_fontset lowers what it looks up.
  Vfontset_alias_alist = Fcons(Fcons(name, Fdowncase(font_get_name(font_object))), Vfontset_alias_alist);
  auto_fontset_alist = Fcons(Fcons(spec, fs), auto_fontset_alist);
  lisp_object reg = AREF(font_object, FONT_REGISTRY_INDEX);
  lisp_object reg_only = font_make_spec();
  ASET(reg_only, FONT_REGISTRY_INDEX, reg);
  // The registry decides which characters the font is set for: the repertory when the entry is a
  // pair, otherwise the entry itself. If that is no charset, as with a nil registry or a
  // char-table, the latin script is used.
  lisp_object target = NILP(reg) ? Qnil : find_font_encoding(SYMBOL_NAME(reg));
  if (CONSP(target)) target = XCDR(target);
  if (NILP(Fcharsetp(target))) target = Qlatin;
  Fset_fontset_font(name, target, reg_only, Qnil, Qnil);
  Fset_fontset_font(name, Qnil, reg_only, Qnil, Qnil);
  // This has to follow the two calls above: setting an ASCII-compatible charset or latin stores
  // the registry-only pattern in this slot, and the font's full name must replace it.
  slot(fs, FS_ASCII) = font_get_name(font_object);
  return int(XFIXNUM(slot(fs, FS_ID)));
}

DEFUN("query-fontset", Fquery_fontset, Squery_fontset, 1, 2, 0,
      "Return the name of the fontset PATTERN names, or nil.\n"
      "PATTERN may be a name, an alias or a wildcard pattern; with REGEXPP a regular\n"
      "expression.")
(lisp_object pattern, lisp_object regexpp) {
  check_window_system(nullptr);
  CHECK_STRING(pattern);
  if (SCHARS(pattern) == 0) return Qnil;
  int id = fs_query_fontset(pattern, NILP(regexpp) ? 0 : 1);
  return id < 0 ? Qnil : slot(AREF(Vfontset_table, id), FS_NAME);
}

DEFUN("fontset-list", Ffontset_list, Sfontset_list, 0, 0, 0, "Return the names of all fontsets, newest first.")
() {
  lisp_object list = Qnil;
  for (ptrdiff_t id = 0; id < ASIZE(Vfontset_table); id++) {
    lisp_object fs = AREF(Vfontset_table, id);
    if (base_fontset_p(fs)) list = Fcons(slot(fs, FS_NAME), list);
  }
  return list;
}

namespace {

// (FAMILY . REGISTRY) of font-def DEF's spec, names as strings or nil.
lisp_object family_registry_pair(lisp_object def) {
  lisp_object spec = AREF(def, 0);
  lisp_object fam = AREF(spec, FONT_FAMILY_INDEX), reg = AREF(spec, FONT_REGISTRY_INDEX);
  return Fcons(NILP(fam) ? Qnil : SYMBOL_NAME(fam), NILP(reg) ? Qnil : SYMBOL_NAME(reg));
}

bool def_covers(lisp_object def, int c) {
  lisp_object enc = AREF(def, 1);
  if (FIXNUMP(enc)) return CHAR_CHARSET_P(c, CHARSET_FROM_ID(int(XFIXNUM(enc))));
  if (CHAR_TABLE_P(enc)) return !NILP(CHAR_TABLE_REF(enc, c));
  return true;
}

}  // namespace

DEFUN("fontset-font", Ffontset_font, Sfontset_font, 2, 3, 0,
      "Return (FAMILY . REGISTRY) of the font fontset NAME sets for character CH.\n"
      "With ALL, the list of every such pair in the order they are tried.")
(lisp_object name, lisp_object ch, lisp_object all) {
  lisp_object frame = selected_frame;
  lisp_object fontset = check_fontset_name(name, &frame);
  CHECK_CHARACTER(ch);
  int c = int(XFIXNUM(ch));
  lisp_object found = Qnil;
  // The fontset's own group and fallback are searched before those of the default fontset, which
  // is listed once when it is itself the one asked for.
  lisp_object sets[2] = {fontset, Vdefault_fontset};
  int nsets = EQ(fontset, Vdefault_fontset) ? 1 : 2;
  for (int s = 0; s < nsets; s++) {
    lisp_object groups[2] = {CHAR_TABLE_REF(sets[s], c), slot(sets[s], FS_FALLBACK)};
    for (lisp_object group : groups) {
      if (!VECTORP(group)) continue;
      for (ptrdiff_t i = 0; i < ASIZE(group); i++) {
        lisp_object def = AREF(group, i);
        // An explicit "no font" ends the search, so later groups and the default fontset are not
        // consulted. Without ALL the answer is nil; with ALL it is the pairs collected so far.
        if (NILP(def)) return NILP(all) ? Qnil : Fnreverse(found);
        if (!def_covers(def, c)) continue;
        if (NILP(all)) return family_registry_pair(def);
        found = Fcons(family_registry_pair(def), found);
      }
    }
  }
  return Fnreverse(found);
}

namespace {

// Adds the names of the opened fonts of realized GROUP to the entries of
// ALIST ((SPEC NAME...) ...) whose spec is theirs, each name once.
void add_opened_names(lisp_object alist, lisp_object group) {
  if (!CONSP(group) || !VECTORP(XCDR(group))) return;
  lisp_object vec = XCDR(group);
  for (ptrdiff_t i = 0; i < ASIZE(vec); i++) {
    lisp_object r = AREF(vec, i);
    if (NILP(r) || !FONT_OBJECT_P(AREF(r, 2))) continue;
    // A realized entry holds its font-def in slot 1 and the opened font in slot 2. The spec is
    // found by identity, which works because the alist keys are the very spec objects taken from
    // the base group.
    lisp_object entry = Fassq(AREF(AREF(r, 1), 0), alist);
    lisp_object name = font_get_name(AREF(r, 2));
    if (CONSP(entry) && NILP(Fmember(name, XCDR(entry)))) XSETCDR(entry, nconc2(XCDR(entry), list1(name)));
  }
}

// The alist for base GROUP, filled from the realized fontsets REALIZED
// (a list) through GET, which gives a realized fontset's group.
lisp_object info_alist(lisp_object group, lisp_object realized, lisp_object (*get)(lisp_object fs, int c), int c) {
  lisp_object alist = Qnil;
  for (ptrdiff_t i = 0; i < ASIZE(group); i++)
    if (!NILP(AREF(group, i))) alist = Fcons(list1(AREF(AREF(group, i), 0)), alist);
  alist = Fnreverse(alist);
  for (lisp_object t = realized; CONSP(t); t = XCDR(t)) add_opened_names(alist, get(XCAR(t), c));
  // Specs are replaced by their names only after all realized groups have been read, since
  // add_opened_names looks the entries up by spec object.
  for (lisp_object t = alist; CONSP(t); t = XCDR(t)) XSETCAR(XCAR(t), spec_xlfd(XCAR(XCAR(t))));
  return alist;
}

// A negative C stands for the fallback group, which lets info_alist use one accessor for both
// kinds.
lisp_object realized_char_group(lisp_object fs, int c) { return c < 0 ? slot(fs, FS_FALLBACK) : CHAR_TABLE_REF(fs, c); }

// A `fontset-info' table of base fontset BASE read through REALIZED.
lisp_object info_table(lisp_object base, lisp_object realized) {
  lisp_object table = Fmake_char_table(Qfontset_info, Qnil);
  // Steps through runs of equal value instead of single characters. The first character of a run
  // also selects the group read from each realized fontset.
  for (int c = 0; c <= MAX_5_BYTE_CHAR;) {
    int from = c, to = MAX_5_BYTE_CHAR;
    lisp_object group = char_table_ref_and_range(base, c, &from, &to);
    if (to > MAX_5_BYTE_CHAR) to = MAX_5_BYTE_CHAR;
    if (VECTORP(group)) char_table_set_range(table, c, to, info_alist(group, realized, realized_char_group, c));
    c = to + 1;
  }
  lisp_object fallback = slot(base, FS_FALLBACK);
  // As the table's default value, the fallback list is what a lookup gives for characters that no
  // group covers.
  if (VECTORP(fallback)) XCHAR_TABLE(table)->default_val = info_alist(fallback, realized, realized_char_group, -1);
  return table;
}

}  // namespace

DEFUN("fontset-info", Ffontset_info, Sfontset_info, 1, 2, 0,
      "Return a char-table of the fonts FONTSET sets and those opened for it on FRAME.\n"
      "Each value is ((FONT-NAME OPENED-NAME...) ...); unless FONTSET is the default\n"
      "fontset, the extra slot holds the same table for the default fontset.")
(lisp_object fontset_arg, lisp_object frame_arg) {
  check_window_system(decode_live_frame(frame_arg));
  lisp_object fontset = check_fontset_name(fontset_arg, &frame_arg);
  lisp_object realized = Qnil, defaults = Qnil;
  for (ptrdiff_t id = 0; id < ASIZE(Vfontset_table); id++) {
    lisp_object fs = AREF(Vfontset_table, id);
    // frame_arg now holds a real frame, put there by check_fontset_name, so eq works even when the
    // caller passed nil.
    if (NILP(fs) || !EQ(slot(fs, FS_BASE), fontset) || !EQ(slot(fs, FS_FRAME), frame_arg)) continue;
    realized = Fcons(fs, realized);
    // A realized fontset may carry its own realized copy of the default fontset; these copies
    // supply the opened names for the second table.
    if (!NILP(slot(fs, FS_DEFAULT))) defaults = Fcons(slot(fs, FS_DEFAULT), defaults);
  }
  lisp_object table = info_table(fontset, Fnreverse(realized));
  if (!EQ(fontset, Vdefault_fontset))
    XCHAR_TABLE(table)->extras[0] = info_table(Vdefault_fontset, Fnreverse(defaults));
  return table;
}

void syms_of_fontset() {
  DEFSYM(Qfontset, "fontset");
  DEFSYM(Qfontset_info, "fontset-info");
  DEFSYM(Qlatin, "latin");
  // Fmake_char_table reads this property to size the extra slots, so it must be set before the
  // default fontset is created below.
  Fput(Qfontset, Qchar_table_extra_slots, make_fixnum(8));
  Fput(Qfontset_info, Qchar_table_extra_slots, make_fixnum(1));
  Vcached_fontset_data = Qnil;
  staticpro(&Vcached_fontset_data);
  Vfontset_table = make_vector(32, Qnil);
  staticpro(&Vfontset_table);
  Vdefault_fontset = Fmake_char_table(Qfontset, Qnil);
  staticpro(&Vdefault_fontset);
  // The default fontset's ID has to equal its index in Vfontset_table, and the counter starts at 1
  // because 0 is taken.
  slot(Vdefault_fontset, FS_ID) = make_fixnum(0);
  slot(Vdefault_fontset, FS_NAME) = make_pure_c_string("-*-*-*-*-*-*-*-*-*-*-*-*-fontset-default", 40);
  ASET(Vfontset_table, 0, Vdefault_fontset);
  next_fontset_id = 1;
  // The counter is a plain C integer, so it is registered with the dumper explicitly to stay in
  // step with the table after a dump is loaded.
  pdumper_remember_scalar(&next_fontset_id, sizeof next_fontset_id);
  auto_fontset_alist = Qnil;
  staticpro(&auto_fontset_alist);

  DEFVAR_LISP("font-encoding-charset-alist", Vfont_encoding_charset_alist,
              "Alist of (CHARSET . CHARSET2): text whose `charset' property is CHARSET\n"
              "prefers the fonts set for CHARSET2.");
  Vfont_encoding_charset_alist = Qnil;
  DEFVAR_LISP("use-default-ascent", Vuse_default_ascent,
              "Char-table of characters drawn with their font's default ascent.");
  Vuse_default_ascent = Qnil;
  DEFVAR_BOOL("use-default-font-for-symbols", use_default_font_for_symbols,
              "Non-nil: symbol characters use the font of the ASCII face when it has them.");
  use_default_font_for_symbols = true;
  DEFVAR_LISP("ignore-relative-composition", Vignore_relative_composition,
              "Char-table of characters never composed relative to their neighbours.");
  Vignore_relative_composition = Qnil;
  DEFVAR_LISP("alternate-fontname-alist", Valternate_fontname_alist,
              "Alist of (FONTNAME ALTERNATE...): names to try when FONTNAME cannot be had.");
  Valternate_fontname_alist = Qnil;
  DEFVAR_LISP("fontset-alias-alist", Vfontset_alias_alist, "Alist of (FONTSET-NAME . ALIAS) of fontsets.");
  // Reads the default fontset's name from its slot, so it must run after that slot is filled. The
  // entry lets "fontset-default" stand for the full name.
  Vfontset_alias_alist =
      list1(Fcons(slot(Vdefault_fontset, FS_NAME), make_pure_c_string("fontset-default", 15)));
  DEFVAR_LISP("vertical-centering-font-regexp", Vvertical_centering_font_regexp,
              "Fonts whose names match this regular expression are centred vertically.");
  Vvertical_centering_font_regexp = Qnil;
  DEFVAR_LISP("otf-script-alist", Votf_script_alist, "Alist of (OTF-SCRIPT-TAG . SCRIPT).");
  Votf_script_alist = Qnil;
}
