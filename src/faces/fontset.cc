// Fontsets: the table of fontsets, base and realized fontsets, and the
// lazy search of a realized fontset for the font and face of a character.
// Owns Vfontset_table, Vdefault_fontset and next_fontset_id.
#include "fontset.h"

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "charset.h"
#include "chartab.h"
#include "face.h"
#include "fns.h"
#include "font.h"
#include "frame.h"
#include "xfaces.h"

// Indexed by fontset id, with nil in each unused slot. make_fontset replaces the whole vector when
// it grows, so a copy of the old one held across that call goes stale.
lisp_object Vfontset_table, Vdefault_fontset;
// No slot below this id is free. With ids 0 to 5 taken, dropping 2 sets it to 2; the next
// make_fontset reuses 2 and sets it to 3, and the one after scans past 3, 4 and 5.
int next_fontset_id;

// ---------------------------------------------------------------------------
// Slots.

namespace {

// An rfont-def [FACE FONT-DEF OBJECT SCORE].
enum { RFONT_FACE, RFONT_DEF, RFONT_OBJECT, RFONT_SCORE };

inline lisp_object &slot(lisp_object fs, int i) { return FONTSET_SLOT(fs, i); }
// A realized fontset has its base in FS_BASE; nil there is the only mark of a base fontset.
inline bool base_p(lisp_object fs) { return NILP(slot(fs, FS_BASE)); }

}  // namespace

// A negative or too large id gives nil, just like a freed slot, so callers can pass a face's id
// such as -1 without checking it first.
lisp_object fontset_from_id(int id) {
  if (id < 0 || id >= ASIZE(Vfontset_table)) return Qnil;
  return AREF(Vfontset_table, id);
}

// A nil BASE makes a base fontset and FRAME goes unused; otherwise the fontset is realized for
// FRAME and NAME goes unused.
lisp_object make_fontset(lisp_object frame, lisp_object name, lisp_object base) {
  // The scan has no bounds check: it ends because the table keeps a nil slot at its end.
  int id = next_fontset_id;
  while (!NILP(AREF(Vfontset_table, id))) id++;
  // Enlarge before the last slot is taken: it stays nil.
  if (id + 1 == ASIZE(Vfontset_table)) {
    // With 32 slots and id 31 chosen, the table grows to 64 before the store, which leaves slots
    // 32 and up nil for later scans.
    lisp_object parts[] = {Vfontset_table, make_vector(32, Qnil)};
    Vfontset_table = Fvconcat(2, parts);
  }
  lisp_object fs = Fmake_char_table(Qfontset, Qnil);
  slot(fs, FS_ID) = make_fixnum(id);
  if (NILP(base)) {
    slot(fs, FS_NAME) = name;
  } else {
    slot(fs, FS_FRAME) = frame;
    slot(fs, FS_BASE) = base;
  }
  ASET(Vfontset_table, id, fs);
  next_fontset_id = id + 1;
  return fs;
}

// Only a base fontset falls through to the default one. A realized table holds groups and the
// markers 0 and t, which must not be mixed with font definitions.
lisp_object fontset_ref(lisp_object fontset, int c) {
  lisp_object v = CHAR_TABLE_REF(fontset, c);
  if (NILP(v) && base_p(fontset) && !EQ(fontset, Vdefault_fontset)) v = CHAR_TABLE_REF(Vdefault_fontset, c);
  return v;
}

lisp_object fontset_name(int id) {
  lisp_object fs = fontset_from_id(id);
  return NILP(fs) ? Qnil : slot(fs, FS_NAME);
}

lisp_object fontset_ascii(int id) {
  lisp_object fs = fontset_from_id(id);
  if (NILP(fs)) return Qnil;
  // FS_ASCII is read from the base, as make_fontset does not set it on a realized fontset. One
  // step is enough because make_fontset_for_ascii_face resolves its base first.
  if (!base_p(fs)) fs = slot(fs, FS_BASE);
  return slot(fs, FS_ASCII);
}

// ---------------------------------------------------------------------------
// Realized font groups.

namespace {

// The realized group of C (-1: the fallback) in realized FONTSET, made from
// the base on first need.
lisp_object realized_group(lisp_object fontset, int c) {
  // The table doubles as a cache: besides a group it may hold 0 or t, left by an earlier failed
  // search, and these are returned as they are.
  lisp_object v = c < 0 ? slot(fontset, FS_FALLBACK) : CHAR_TABLE_REF(fontset, c);
  if (!NILP(v)) return v;
  lisp_object base = slot(fontset, FS_BASE);
  int from = 0, to = MAX_CHAR;
  // FROM and TO are narrowed to the range around C that shares its value in the base, so that one
  // group can serve the whole range.
  lisp_object b = c < 0 ? slot(base, FS_FALLBACK) : char_table_ref_and_range(base, c, &from, &to);
  if (NILP(b)) {
    // The 0 spares later characters of the range the lookup in the base.
    if (c >= 0) char_table_set_range(fontset, from, to, make_fixnum(0));
    return make_fixnum(0);
  }
  if (!VECTORP(b)) return b;
  lisp_object copy = Fcopy_sequence(b);
  for (ptrdiff_t i = 0; i < ASIZE(copy); i++) {
    lisp_object def = AREF(copy, i);
    // A nil element stays nil in the copy; fontset_find_font takes it as the point to stop at.
    if (NILP(def)) continue;
    lisp_object r = make_vector(4, Qnil);
    ASET(r, RFONT_DEF, def);
    // The index in the base is the starting score, so definitions with equal penalties stay in the
    // base's order.
    ASET(r, RFONT_SCORE, make_fixnum(i));
    ASET(copy, i, r);
  }
  // The car is the charset tick of the last reordering; -1 means none yet. The whole range shares
  // this cons, so a vector put in its cdr later is seen by all its characters.
  lisp_object group = Fcons(make_fixnum(-1), copy);
  if (c < 0)
    slot(fontset, FS_FALLBACK) = group;
  else
    char_table_set_range(fontset, from, to, group);
  return group;
}

bool lang_is_current(lisp_object lang) {
  lisp_object cur = Vcurrent_iso639_language;
  // The current language may be one symbol or a list of them.
  if (SYMBOLP(cur)) return EQ(lang, cur);
  return !NILP(Fmemq(lang, cur));
}

lisp_object spec_extra(lisp_object spec, lisp_object key) {
  lisp_object cell = Fassq(key, AREF(spec, FONT_EXTRA_INDEX));
  return CONSP(cell) ? XCDR(cell) : Qnil;
}

}  // namespace

// Nil sorts before any rfont-def, which is why reorder_group keeps a trailing nil out of the sort.
int fontset_compare_rfontdef(lisp_object a, lisp_object b) {
  if (NILP(a)) return NILP(b) ? 0 : -1;
  if (NILP(b)) return 1;
  intmax_t sa = XFIXNUM(AREF(a, RFONT_SCORE)), sb = XFIXNUM(AREF(b, RFONT_SCORE));
  return sa < sb ? -1 : sa > sb ? 1 : 0;
}

namespace {

// Reorders GROUP's rfont-defs by charset priority and language against FACE's ASCII font.
void reorder_group(lisp_object group, face *fc) {
  lisp_object vec = XCDR(group);
  ptrdiff_t n = ASIZE(vec);
  // A trailing nil must stay last, or the search would stop before trying the elements it now
  // follows.
  if (n > 0 && NILP(AREF(vec, n - 1))) n--;
  lisp_object ascii_font = fc->ascii_face->font ? make_lisp_ptr(fc->ascii_face->font, Lisp_Vectorlike) : Qnil;
  bool changed = false;
  for (ptrdiff_t i = 0; i < n; i++) {
    lisp_object r = AREF(vec, i);
    if (NILP(r)) continue;
    lisp_object def = AREF(r, RFONT_DEF), spec = AREF(def, 0);
    // Keeping only the low byte drops the penalties of the previous reordering, so they do not add
    // up from one tick to the next.
    intmax_t score = XFIXNUM(AREF(r, RFONT_SCORE)) & 0xFF;
    // A spec with an OpenType requirement, or one that matches the ASCII font, takes no penalty
    // and so moves ahead of those that do.
    if (NILP(spec_extra(spec, QCotf)) && !(FONTP(ascii_font) && font_match_p(spec, ascii_font))) {
      lisp_object encoding = AREF(def, 1);
      if (FIXNUMP(encoding)) {
        // Each charset ranked before this one costs 256, which outweighs any index in the low
        // byte. An element at index 2 whose charset is third in the list scores 2 + 512 = 514. A
        // charset not found before the non-preferred part pays for every charset passed.
        for (lisp_object t = Vcharset_ordered_list; CONSP(t) && !EQ(t, Vcharset_non_preferred_head);
             t = XCDR(t)) {
          if (EQ(XCAR(t), encoding)) break;
          // The bound keeps the score within a signed 32-bit int: 2147483391 + 256 = 2147483647.
          if (score < 2147483392) score += 256;
        }
      } else {
        lisp_object lang = spec_extra(spec, QClang);
        if (!NILP(lang) && !lang_is_current(lang)) score += 256;
      }
    }
    if (score != XFIXNUM(AREF(r, RFONT_SCORE))) changed = true;
    ASET(r, RFONT_SCORE, make_fixnum(score));
  }
  if (changed) {
    // Insertion sort: groups are short and equal scores keep their order.
    for (ptrdiff_t i = 1; i < n; i++) {
      lisp_object x = AREF(vec, i);
      ptrdiff_t j = i;
      for (; j > 0 && fontset_compare_rfontdef(AREF(vec, j - 1), x) > 0; j--) ASET(vec, j, AREF(vec, j - 1));
      ASET(vec, j, x);
    }
  }
  // Recording the tick lets fontset_find_font skip this work until the charset priorities change.
  XSETCAR(group, make_fixnum(charset_ordered_list_tick));
}

bool same_def(lisp_object r, lisp_object def) { return !NILP(r) && EQ(AREF(r, RFONT_DEF), def); }

// Opens the font of R for FACE when it has none yet; false when it cannot be.
bool open_rfont(frame *f, lisp_object r, face *fc) {
  if (!NILP(AREF(r, RFONT_OBJECT))) return true;
  lisp_object spec = AREF(AREF(r, RFONT_DEF), 0);
  // The -1 stands for no particular character, so the font opened here may lack the one being
  // sought; the caller checks that afterwards.
  lisp_object entity = font_find_for_lface(f, fc->lface, spec, -1);
  lisp_object obj = NILP(entity) ? Qnil : font_open_for_lface(f, entity, fc->lface, spec);
  if (NILP(obj)) {
    // A negative face marks the rfont-def as unusable, and later searches pass over it without
    // trying to open it again.
    ASET(r, RFONT_FACE, make_fixnum(-1));
    return false;
  }
  ASET(r, RFONT_OBJECT, obj);
  return true;
}

// Searches realized FONTSET's group for C (FALLBACK: its fallback group):
// an rfont-def, nil, 0 or t.
lisp_object fontset_find_font(lisp_object fontset, int c, face *fc, int charset_id, bool fallback) {
  lisp_object group = realized_group(fontset, fallback ? -1 : c);
  if (!CONSP(group)) return group;
  lisp_object vec = XCDR(group);
  ptrdiff_t n = ASIZE(vec);
  if (n == 0) return Qnil;
  frame *f = XFRAME(slot(fontset, FS_FRAME));
  ptrdiff_t found = -1;
  if (n > 1) {
    // A group of one needs neither ordering nor a preferred element.
    if (XFIXNUM(XCAR(group)) != charset_ordered_list_tick) reorder_group(group, fc);
    if (charset_id >= 0)
      for (ptrdiff_t i = 0; i < n; i++) {
        lisp_object r = AREF(vec, i);
        if (NILP(r)) break;
        if (EQ(AREF(AREF(r, RFONT_DEF), 2), make_fixnum(charset_id))) {
          found = i;
          break;
        }
      }
  }
  // Elements made from one definition lie side by side, and trying the first of them covers the
  // run. With found at 3 and the same definition at 4, the range 3 to 5 (end excluded) is skipped,
  // so the order is 3 with 4, then 0, 1, 2, 5.
  ptrdiff_t skip_from = -1, skip_to = -1;
  if (found > 0) {
    skip_from = found;
    skip_to = found + 1;
    lisp_object def = AREF(AREF(vec, found), RFONT_DEF);
    while (skip_to < n && same_def(AREF(vec, skip_to), def)) skip_to++;
  }
  lisp_object answer = Qnil;
  ptrdiff_t answer_at = -1;
  // The preferred element first (k = -1), then the others in order.
  for (ptrdiff_t k = found > 0 ? -1 : 0; k < n && answer_at < 0; k++) {
    ptrdiff_t i = k < 0 ? found : k;
    if (k >= 0 && i >= skip_from && i < skip_to) {
      // The loop's own increment then lands on skip_to.
      k = skip_to - 1;
      continue;
    }
    lisp_object r = AREF(vec, i);
    if (NILP(r)) {
      if (k < 0) continue;
      // A nil element ends the search with t, which tells fontset_font not to go on to this
      // fontset's fallback group.
      return Qt;
    }
    if (FIXNUMP(AREF(r, RFONT_FACE)) && XFIXNUM(AREF(r, RFONT_FACE)) < 0) continue;
    if (NILP(AREF(r, RFONT_OBJECT))) {
      if (!fc) return Qnil;
      if (!open_rfont(f, r, fc)) continue;
    }
    if (font_has_char(f, AREF(r, RFONT_OBJECT), c) > 0) {
      answer = r, answer_at = i;
      break;
    }
    // The font lacks C, but its definition may match other fonts. Those already opened for it are
    // checked first, then one is looked up for C itself. The loop runs on after a hit, keeping the
    // first, and leaves END just past the run.
    lisp_object def = AREF(r, RFONT_DEF);
    ptrdiff_t end = i + 1;
    for (; end < n && same_def(AREF(vec, end), def); end++) {
      lisp_object o = AREF(AREF(vec, end), RFONT_OBJECT);
      if (answer_at < 0 && !NILP(o) && font_has_char(f, o, c) > 0) answer = AREF(vec, end), answer_at = end;
    }
    if (answer_at >= 0) break;
    lisp_object spec = AREF(def, 0);
    lisp_object entity = font_find_for_lface(f, fc->lface, spec, c);
    if (NILP(entity)) {
      // The rest of the run has the same definition and was checked above, so it is passed over.
      if (k >= 0) k = end - 1;
      continue;
    }
    lisp_object obj = font_open_for_lface(f, entity, fc->lface, Qnil);
    if (NILP(obj)) continue;
    lisp_object r2 = make_vector(4, Qnil);
    ASET(r2, RFONT_DEF, def);
    ASET(r2, RFONT_OBJECT, obj);
    ASET(r2, RFONT_SCORE, make_fixnum(0));
    // The new element goes right after its run, which keeps equal definitions adjacent as the
    // skipping above needs. With n = 4 and a run at 1 and 2, END is 3: the new element lands at 3
    // and the old 3 moves to 4.
    lisp_object longer = make_vector(n + 1, Qnil);
    for (ptrdiff_t j = 0, o = 0; j < n; j++) {
      ASET(longer, o++, AREF(vec, j));
      if (j == end - 1) ASET(longer, o++, r2);
    }
    XSETCDR(group, longer);
    return r2;
  }
  if (answer_at < 0) {
    // Only C is marked, so the other characters of its range keep their group.
    if (!fallback) char_table_set(fontset, c, make_fixnum(0));
    return Qnil;
  }
  // The fallback group serves many characters, so the last hit moves to the front to be tried
  // first next time. Other groups keep their priority order.
  if (fallback && answer_at > 0) {
    for (ptrdiff_t j = answer_at; j > 0; j--) ASET(vec, j, AREF(vec, j - 1));
    ASET(vec, 0, answer);
  }
  return answer;
}

void log_step(const char *text, int c) {
  if (!EQ(Vfont_log, Qt)) font_deferred_log(text, make_fixnum(c), Qnil);
}

}  // namespace

// Tries the fontset's own group, the default fontset's group, the own fallback, then the default
// fallback, and returns the first rfont-def found, or nil. In the tables 0 means the group has
// nothing for C but the fallback may, and t means the fallback is not to be tried either.
lisp_object fontset_font(lisp_object fontset, int c, face *fc, int charset_id) {
  lisp_object base = slot(fontset, FS_BASE);
  // False when the fontset is itself realized from the default one, as the default steps would
  // only repeat the first search.
  bool own_default = !EQ(base, Vdefault_fontset);
  log_step("current fontset: font for", c);
  lisp_object own = fontset_find_font(fontset, c, fc, charset_id, false);
  if (VECTORP(own)) return own;
  // Also covers an empty group, for which fontset_find_font returns nil without marking C.
  if (NILP(own)) char_table_set(fontset, c, make_fixnum(0));
  lisp_object def_fs = Qnil, in_default = Qnil;
  if (own_default) {
    def_fs = slot(fontset, FS_DEFAULT);
    if (NILP(def_fs)) {
      // Each realized fontset gets its own realized default on first need. Keeping it in
      // FS_DEFAULT lets free_face_fontset release its id too.
      def_fs = make_fontset(slot(fontset, FS_FRAME), Qnil, Vdefault_fontset);
      slot(fontset, FS_DEFAULT) = def_fs;
    }
    log_step("default fontset: font for", c);
    in_default = fontset_find_font(def_fs, c, fc, charset_id, false);
    if (VECTORP(in_default)) return in_default;
    if (NILP(in_default)) char_table_set(def_fs, c, make_fixnum(0));
  }
  if (!EQ(own, Qt)) {
    log_step("current fallback: font for", c);
    lisp_object r = fontset_find_font(fontset, c, fc, charset_id, true);
    if (VECTORP(r)) return r;
    // From now on a search for C skips both this fontset's group and its fallback.
    char_table_set(fontset, c, Qt);
  }
  if (own_default && !EQ(in_default, Qt)) {
    log_step("default fallback: font for", c);
    lisp_object r = fontset_find_font(def_fs, c, fc, charset_id, true);
    if (VECTORP(r)) return r;
    char_table_set(def_fs, c, Qt);
  }
  return Qnil;
}

// ---------------------------------------------------------------------------
// The face and font for a character.

namespace {

// Returns the id of the charset text property at POS, mapped through Vfont_encoding_charset_alist,
// or -1 for no preference, which a negative POS also gives.
int preferred_charset(ptrdiff_t pos, lisp_object object) {
  if (pos < 0) return -1;
  lisp_object cs = Fget_text_property(make_fixnum(pos), Qcharset, object);
  if (NILP(cs) || NILP(Fcharsetp(cs))) return -1;
  lisp_object alt = Fassq(cs, Vfont_encoding_charset_alist);
  if (CONSP(alt) && !NILP(Fcharsetp(XCDR(alt)))) cs = XCDR(alt);
  return check_charset_get_id(cs);
}

// FC's realized fontset, or nil when its id names none (a text frame's
// face may hold any id).
lisp_object realized_fontset(face *fc) {
  lisp_object fs = fontset_from_id(fc->fontset);
  return NILP(fs) || base_p(fs) ? Qnil : fs;
}

lisp_object face_font_object(face *fc) { return fc->font ? make_lisp_ptr(fc->font, Lisp_Vectorlike) : Qnil; }

}  // namespace

int face_for_char(frame *f, face *fc, int c, ptrdiff_t pos, lisp_object object) {
  if (ASCII_CHAR_P(c) || CHAR_BYTE8_P(c)) return fc->ascii_face->id;
  if (use_default_font_for_symbols && c > 0 && CHAR_TABLE_P(Vchar_script_table) &&
      EQ(CHAR_TABLE_REF(Vchar_script_table, c), Qsymbol)) {
    face *ascii = fc->ascii_face;
    if (ascii->font && font_has_char(f, face_font_object(ascii), c) > 0) return ascii->id;
  }
  if (fc->fontset < 0 && !fc->font) return fc->id;
  lisp_object fontset = realized_fontset(fc);
  if (NILP(fontset)) return fc->id;
  int charset_id = preferred_charset(pos, object);
  lisp_object r = fontset_font(fontset, c, fc, charset_id);
  if (VECTORP(r)) {
    // A nil face means none has been made for this font yet, as with an element newly added by the
    // search.
    if (FIXNUMP(AREF(r, RFONT_FACE)) && XFIXNUM(AREF(r, RFONT_FACE)) >= 0) return int(XFIXNUM(AREF(r, RFONT_FACE)));
    int id = face_for_font(f, AREF(r, RFONT_OBJECT), fc);
    ASET(r, RFONT_FACE, make_fixnum(id));
    return id;
  }
  // One face per fontset serves all characters without a font, so it is made once and kept.
  if (FIXNUMP(slot(fontset, FS_NOFONT_FACE))) return int(XFIXNUM(slot(fontset, FS_NOFONT_FACE)));
  int id = face_for_font(f, Qnil, fc);
  slot(fontset, FS_NOFONT_FACE) = make_fixnum(id);
  return id;
}

// Follows the same search as face_for_char but makes no face; nil means no font was found.
lisp_object font_for_char(face *fc, int c, ptrdiff_t pos, lisp_object object) {
  if (ASCII_CHAR_P(c)) return face_font_object(fc->ascii_face);
  lisp_object fontset = realized_fontset(fc);
  if (NILP(fontset)) return Qnil;
  lisp_object r = fontset_font(fontset, c, fc, preferred_charset(pos, object));
  return VECTORP(r) ? AREF(r, RFONT_OBJECT) : Qnil;
}

// ---------------------------------------------------------------------------
// Lifecycle.

int make_fontset_for_ascii_face(frame *f, int base_fontset_id, face *fc) {
  (void)fc;
  lisp_object base = Vdefault_fontset;
  if (base_fontset_id >= 0) {
    base = fontset_from_id(base_fontset_id);
    if (NILP(base)) base = Vdefault_fontset;
    // Given a realized fontset, its base is used instead, so FS_BASE never points at another
    // realized fontset.
    if (!base_p(base)) base = slot(base, FS_BASE);
  }
  lisp_object fs = make_fontset(make_lisp_frame(f), Qnil, base);
  return int(XFIXNUM(slot(fs, FS_ID)));
}

namespace {
void drop_fontset_id(int id) {
  ASET(Vfontset_table, id, Qnil);
  // Lowering the mark is what lets make_fontset find the freed slot, as it scans only upward.
  if (id < next_fontset_id) next_fontset_id = id;
}
}  // namespace

void free_face_fontset(frame *f, face *fc) {
  (void)f;
  lisp_object fs = fontset_from_id(fc->fontset);
  if (NILP(fs)) return;
  eassert(!base_p(fs));
  drop_fontset_id(fc->fontset);
  lisp_object def = slot(fs, FS_DEFAULT);
  // The realized default belongs to this fontset alone, so its id is given up along with it.
  if (!NILP(def)) drop_fontset_id(int(XFIXNUM(slot(def, FS_ID))));
  // With -1 here, a second call finds no fontset and returns early.
  fc->fontset = -1;
}

void free_realized_fontsets(lisp_object base) {
  for (ptrdiff_t id = 0; id < ASIZE(Vfontset_table); id++) {
    lisp_object fs = AREF(Vfontset_table, id);
    if (NILP(fs) || !EQ(slot(fs, FS_BASE), base)) continue;
    // The frame is read before the face cache is cleared, since clearing can release the fontset.
    lisp_object frame = slot(fs, FS_FRAME);
    Fclear_face_cache(Qt);
    if (FRAMEP(frame) && FRAME_LIVE_P(XFRAME(frame))) recompute_basic_faces(XFRAME(frame));
    // One match is enough: the cache clearing is not limited to this fontset's frame.
    return;
  }
}
