// The core X font back end: fonts that live on the X server, listed with
// XListFonts, opened with XLoadQueryFont, measured from the server's
// per-character metrics and drawn with Xlib's string calls.  It owns the
// scripts cache of listed fonts and the collector's compaction of the X
// displays' font caches.
#include "xfont.h"

#include <X11/Xatom.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "character.h"
#include "charset.h"
#include "chartab.h"
#include "eval.h"
#include "face.h"
#include "fns.h"
#include "lread.h"
#include "pdumper.h"
#include "search.h"
#include "terminal.h"
#include "xdisp.h"

// Turns font specs into X font name patterns, the server's answers into entities, and an entity
// into a font object that can be measured and drawn. Listing and matching go through
// xfont_list_pattern or a single trial load. xfont_open then hands the loaded XFontStruct to the
// font object, and the encoding, measuring and drawing operations read it from there until
// xfont_close clears it. Names travel to the server as Latin-1 and are decoded again before they
// are parsed. What scripts a font covers is kept in this table, so that fonts alike in their key
// properties need only one trial load.
lisp_object xfont_scripts_cache;

namespace {

// The properties of the last listed font whose scripts were worked out,
// laid out as the keys of xfont_scripts_cache.
lisp_object xfont_scratch_props;

// Counts the terminating NUL, so the longest name these buffers hold is 511 bytes.
constexpr int NAME_BUFFER_SIZE = 512;
// Room for 16384 one-byte items or 8192 two-byte ones; longer strings are put on the heap by
// xfont_draw.
constexpr int STACK_DRAW_BYTES = 16384;

// Valid only for a font made by xfont_open, which sizes the object for a whole xfont_info.
xfont_info *info_of(font *f) { return reinterpret_cast<xfont_info *>(f); }

// Folds ASCII letters alone, whatever the locale; Latin-1 bytes such as 0xC9 compare as they are.
unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// ASCII case-insensitive order of two NUL-terminated names.
int compare_font_names(const void *a, const void *b) {
  // The arguments are pointers to elements of a char* array, as qsort passes them. Bytes are read
  // unsigned so that Latin-1 letters sort after ASCII.
  const unsigned char *p = *static_cast<const unsigned char *const *>(a);
  const unsigned char *q = *static_cast<const unsigned char *const *>(b);
  for (;; p++, q++) {
    unsigned char x = ascii_lower(*p), y = ascii_lower(*q);
    // Stops at the first difference or where both names end together, so a name sorts before its
    // own extensions and equal names give 0.
    if (x != y || !x) return int(x) - int(y);
  }
}

bool names_caseless_equal(const char *a, const char *b) {
  const char *pa = a, *pb = b;
  return compare_font_names(&pa, &pb) == 0;
}

// The value of KEY among the extra properties of SPEC, nil when absent.
lisp_object extra_value(lisp_object spec, lisp_object key) {
  lisp_object pair = assq_no_quit(key, AREF(spec, FONT_EXTRA_INDEX));
  return CONSP(pair) ? XCDR(pair) : Qnil;
}

// Unlike extra_value, this tells a key whose value is nil from a key that is absent.
bool extra_present(lisp_object spec, lisp_object key) { return CONSP(assq_no_quit(key, AREF(spec, FONT_EXTRA_INDEX))); }

// Listing and opening hold a trap and blocked input until every exit; this
// unwind entry ends both.
void uncatch_and_unblock() {
  x_uncatch_errors();
  unblock_input();
}

// The caller must take specpdl_depth before this call and unbind_to that depth on each way out.
// Anything registered later is released first, thus while errors are still trapped and input still
// blocked.
void catch_and_block(Display *dpy) {
  block_input();
  x_catch_errors(dpy);
  record_unwind_protect_void(uncatch_and_unblock);
}

void free_font_names(void *names) { XFreeFontNames(static_cast<char **>(names)); }

// A loaded font with the connection it must be freed on.
struct loaded_font {
  // The unwind entry holds a pointer to this record, which lives on the stack of the function that
  // made it, so the entry must be unwound before that function returns.
  Display *dpy;
  XFontStruct *xfont;
};

void free_loaded_font(void *p) {
  auto *lf = static_cast<loaded_font *>(p);
  if (lf->xfont) XFreeFont(lf->dpy, lf->xfont);
  // A null font means there is nothing to free. xfont_open sets the field to null itself to keep
  // the font past the unwinding.
  lf->xfont = nullptr;
}

// Whether character C encodes to a valid code of CS that XFONT, when given,
// has a glyph for.
bool char_supported(lisp_object c, XFontStruct *xfont, charset *cs) {
  if (!CHARACTERP(c)) return false;
  uint32_t code = ENCODE_CHAR(cs, int(XFIXNUM(c)));
  if (code == cs->invalid_code) return false;
  // X characters are at most two bytes wide, so a code from 0x10000 up cannot be in the font.
  // Without a font the charset alone decides.
  return !xfont || (code < 0x10000 && xfont_get_pcm(xfont, code));
}

// An unlisted script gives Qunbound, which keeps it apart from a script listed with no characters.
lisp_object script_chars(lisp_object script) {
  lisp_object entry = assq_no_quit(script, Vscript_representative_chars);
  return CONSP(entry) ? XCDR(entry) : Qunbound;
}

// The scripts fonts of the properties PROPS support, FONTNAME being one
// listed font of them and ENCODING the charset of its registry.
lisp_object scripts_of_props(Display *dpy, const char *fontname, lisp_object props, charset *encoding) {
  lisp_object adstyle = AREF(props, 2);
  // These two styles settle the scripts by themselves, without a cache lookup or a font load.
  if (EQ(adstyle, Qja)) return list2(Qkana, Qhan);
  if (EQ(adstyle, Qko)) return list1(Qhangul);
  // The default is t because nil is a real answer: a font whose scripts were worked out and found
  // to be none.
  lisp_object scripts = Fgethash(props, xfont_scripts_cache, Qt);
  if (!EQ(scripts, Qt)) return scripts;
  scripts = Qnil;
  ptrdiff_t count = specpdl_depth();
  loaded_font lf = {dpy, XLoadQueryFont(dpy, fontname)};
  record_unwind_protect_ptr(free_loaded_font, &lf);
  // A font without per-character metrics does not say which glyphs it lacks, so testing characters
  // against it would prove nothing; it gets no scripts from this loop.
  if (lf.xfont && lf.xfont->per_char) {
    for (lisp_object tail = Vscript_representative_chars; CONSP(tail); tail = XCDR(tail)) {
      lisp_object entry = XCAR(tail);
      if (CONSP(entry) && SYMBOLP(XCAR(entry)) && xfont_chars_supported(XCDR(entry), lf.xfont, encoding, nullptr))
        scripts = Fcons(XCAR(entry), scripts);
    }
  }
  unbind_to(count, Qnil);
  // A Unicode font is taken to cover Latin even when the representative characters did not show
  // it.
  if (EQ(AREF(props, 3), Qiso10646_1) && NILP(Fmemq(Qlatin, scripts))) scripts = Fcons(Qlatin, scripts);
  // The key is copied because PROPS is the scratch vector, which is overwritten for a later font;
  // storing it directly would change the key inside the table.
  Fputhash(Fcopy_sequence(props), scripts, xfont_scripts_cache);
  return scripts;
}

// The order is the layout of the cache keys, and scripts_of_props reads slot 2 as the style and
// slot 3 as the registry. Size is left out, so the sizes of one font share an entry.
constexpr int scratch_slots[8] = {FONT_FOUNDRY_INDEX, FONT_FAMILY_INDEX, FONT_ADSTYLE_INDEX, FONT_REGISTRY_INDEX,
                                  FONT_WEIGHT_INDEX,  FONT_SLANT_INDEX,  FONT_WIDTH_INDEX,   FONT_SPACING_INDEX};

// Copy ENTITY's properties into the scratch vector; false when they were there already.
bool update_scratch_props(lisp_object entity) {
  bool same = true;
  // Compares with EQ, which suffices for interned symbols and small integers and keeps a run of
  // similar names cheap.
  for (int i = 0; i < 8; i++) same &= EQ(AREF(xfont_scratch_props, i), AREF(entity, scratch_slots[i]));
  if (same) return false;
  for (int i = 0; i < 8; i++) ASET(xfont_scratch_props, i, AREF(entity, scratch_slots[i]));
  return true;
}

// Whether the decoded NAME (LEN bytes) passes `scalable-fonts-allowed' in
// PASS (0 or 1); *SKIPPED notes a scalable font left for the second pass.
bool scalable_allowed(lisp_object entity, const char *name, int len, int pass, bool *skipped) {
  lisp_object allowed = Vscalable_fonts_allowed;
  if (NILP(allowed)) {
    lisp_object size = AREF(entity, FONT_SIZE_INDEX);
    // A missing size counts as 0, and a fraction is cut off, so 0.5 is 0 as well; 0 marks a
    // scalable font.
    intmax_t pixels = FIXNUMP(size) ? XFIXNUM(size) : FLOATP(size) ? intmax_t(XFLOAT_DATA(size)) : 0;
    // With the variable nil, scalable fonts are only held back: the second pass accepts them, and
    // it runs only if the first listed nothing.
    if (pixels == 0 && pass == 0) {
      *skipped = true;
      return false;
    }
    return true;
  }
  // A value that is neither nil nor a list permits each font. In a list, one matching regexp is
  // enough, and a font that matches none is refused in both passes because SKIPPED stays unset.
  if (!CONSP(allowed)) return true;
  for (; CONSP(allowed); allowed = XCDR(allowed))
    if (STRINGP(XCAR(allowed)) && fast_c_string_match_internal(XCAR(allowed), name, len, Vascii_canon_table) >= 0)
      return true;
  return false;
}

// An automatically scaled bitmap font: a resolution but no average width.
bool autoscaled_bitmap_p(lisp_object entity) {
  lisp_object dpi = AREF(entity, FONT_DPI_INDEX), avg = AREF(entity, FONT_AVGWIDTH_INDEX);
  // A name with resolution 75 and average width 0 is dropped, while one with resolution 0 and
  // average width 0 is an ordinary scalable font and stays.
  return FIXNUMP(dpi) && XFIXNUM(dpi) != 0 && FIXNUMP(avg) && XFIXNUM(avg) == 0;
}

// The passes over NAMES (sorted) of xfont_list_pattern.
lisp_object list_sorted_names(Display *dpy, char **names, int n, lisp_object script, lisp_object chars) {
  // ENCODING, REPERTORY and SCRIPTS carry over from name to name. They are worked out again only
  // when the registry or the scratch properties change, which is why sorted input saves work.
  lisp_object list = Qnil, entity = Qnil, scripts = Qnil, last_registry = Qnil;
  charset *encoding = nullptr, *repertory = nullptr;
  bool skipped_scalable = false;
  for (int pass = 0; pass < 2; pass++) {
    for (int i = 0; i < n; i++) {
      // Sorting put names that differ only in case side by side, so comparing with the previous
      // one finds each duplicate.
      if (i > 0 && names_caseless_equal(names[i - 1], names[i])) continue;
      char buf[NAME_BUFFER_SIZE];
      int len = xfont_decode_coding_xlfd(names[i], -1, buf, sizeof buf);
      if (len < 0) continue;
      // An entity is reused until one is accepted; line after line of rejected names thus
      // allocates nothing new here.
      if (NILP(entity)) entity = font_make_entity();
      if (font_parse_xlfd(buf, len, entity) < 0) continue;
      ASET(entity, FONT_TYPE_INDEX, Qx);
      if (autoscaled_bitmap_p(entity)) continue;
      if (!scalable_allowed(entity, buf, len, pass, &skipped_scalable)) continue;
      lisp_object registry = AREF(entity, FONT_REGISTRY_INDEX);
      if (NILP(registry)) continue;
      if (!EQ(registry, last_registry)) {
        last_registry = registry;
        if (font_registry_charsets(registry, &encoding, &repertory) < 0) encoding = nullptr;
      }
      if (!encoding) continue;  // an unknown registry, and every name of it
      // A registry with a known repertory answers the script question from the charset alone.
      // Otherwise the font's own glyphs must be consulted through scripts_of_props.
      if (repertory) {
        if (!NILP(script) && !xfont_chars_supported(chars, nullptr, encoding, repertory)) continue;
      } else {
        // When the properties equal those of the previous such name, SCRIPTS still holds the right
        // answer and even the hash lookup is skipped.
        if (update_scratch_props(entity)) scripts = scripts_of_props(dpy, names[i], xfont_scratch_props, encoding);
        if (!NILP(script) && NILP(Fmemq(script, scripts))) continue;
      }
      list = Fcons(entity, list);
      // The list owns this entity now; clearing the variable makes the next name get a fresh one
      // instead of overwriting it.
      entity = Qnil;
    }
    // A second pass is worth making only when nothing was found and a scalable font was held back.
    // Otherwise it would give the same result or mix scalable fonts with real sizes.
    if (!NILP(list) || !skipped_scalable) break;
    last_registry = Qnil;
  }
  return list;
}

// Put the failures of listing and opening in the font log.
void log_failure(const char *what, lisp_object arg) { font_add_log(what, arg, Qnil); }

// Copy a Lisp string of at most 511 bytes into NAME as Latin-1: its length, or -1.
int encode_lisp_name(lisp_object string, char *name) {
  // A string of 511 bytes still fits, since the copy below takes its NUL along.
  if (SBYTES(string) >= NAME_BUFFER_SIZE) return -1;
  std::memcpy(name, SDATA(string), size_t(SBYTES(string)) + 1);
  return xfont_encode_coding_xlfd(name);
}

int count_dashes(const char *s) {
  int n = 0;
  for (; *s; s++) n += *s == '-';
  return n;
}

// X hands properties over as unsigned longs, though some are signed. Narrowing to 32 bits brings
// the sign back: 0xFFFFFFFE becomes -2. ABSENT is returned when the atom is None or the font lacks
// the property.
int32_t font_property(XFontStruct *xfont, Atom atom, int32_t absent) {
  unsigned long value;
  if (atom == None || !XGetFontProperty(xfont, atom, &value)) return absent;
  return static_cast<int32_t>(value);
}

// The server's own name of XFONT decoded into BUF, when XA_FONT gives one
// with more than MIN_DASHES dashes that fits: its length, else -1.
int server_font_name(Display *dpy, XFontStruct *xfont, int min_dashes, char *buf, int size) {
  unsigned long value;
  if (!XGetFontProperty(xfont, XA_FONT, &value)) return -1;
  char *s = XGetAtomName(dpy, static_cast<Atom>(value));
  if (!s) return -1;
  // The dash count tells a full name from an alias. A full XLFD has 14 dashes and passes a minimum
  // of 12, while "fixed" does not; a minimum of -1 accepts any name that is not empty.
  int len = *s && count_dashes(s) > min_dashes ? xfont_decode_coding_xlfd(s, -1, buf, size) : -1;
  XFree(s);
  return len;
}

// FONT_OBJECT must already have the server's name parsed into it, because the average width is
// looked up there first.
void set_widths(font *fnt, XFontStruct *xfont, lisp_object font_object, charset *encoding) {
  fnt->min_width = xfont->min_bounds.width;
  fnt->max_width = xfont->max_bounds.width;
  // Equal bounds mean a fixed-width font, where one number serves for all the widths.
  if (xfont->min_bounds.width == xfont->max_bounds.width) {
    fnt->space_width = fnt->average_width = xfont->min_bounds.width;
    return;
  }
  XCharStruct *space = xfont_get_pcm(xfont, 32);
  fnt->space_width = space ? space->width : 0;
  lisp_object avg = Ffont_get(font_object, QCavgwidth);
  // The property is in tenths of a pixel: 78 gives 7, and -80 gives 8 once the sign is dropped. A
  // value below 10 gives 0 and falls through to the measurements below.
  int width = FIXNUMP(avg) ? int(XFIXNUM(avg) / 10) : 0;
  if (width < 0) width = -width;
  // Averages the printable ASCII glyphs the font really has, space included. This makes sense only
  // if the encoding maps ASCII to the same codes.
  if (width == 0 && encoding->ascii_compatible_p) {
    int sum = space ? space->width : 0, n = space ? 1 : 0;
    for (uint32_t c = 33; c <= 126; c++)
      if (XCharStruct *pcm = xfont_get_pcm(xfont, c)) sum += pcm->width, n++;
    if (n > 0) width = sum / n;
  }
  // Last resort, the middle of the bounds: widths from 4 to 12 give 8.
  if (width == 0) width = (xfont->min_bounds.width + xfont->max_bounds.width) / 2;
  fnt->average_width = width;
}

void free_native(void *p) { xfree(p); }

// ---------------------------------------------------------------------------
// The collector's compaction of the X displays' font caches.

// Whether an entry (SPEC . ENTITIES) of a per-driver cache list holds
// nothing the collector marked.
bool cache_entry_dead_p(lisp_object entry) {
  if (!CONSP(entry)) return false;
  lisp_object spec = XCAR(entry), entities = XCDR(entry);
  if (!FONT_SPEC_P(spec) || survives_gc_p(spec) || !VECTORP(entities)) return false;
  for (intptr_t i = 0; i < ASIZE(entities); i++) {
    lisp_object entity = AREF(entities, i);
    if (survives_gc_p(entity)) return false;
    if (!FONT_ENTITY_P(entity)) continue;
    for (lisp_object objs = AREF(entity, FONT_OBJLIST_INDEX); CONSP(objs); objs = XCDR(objs)) {
      // A font object whose type is nil does not keep its entry, even when it is itself marked.
      lisp_object obj = XCAR(objs);
      if (FONT_OBJECT_P(obj) && !NILP(AREF(obj, FONT_TYPE_INDEX)) && survives_gc_p(obj)) return false;
    }
  }
  return true;
}

// Unlink the dead entries from each per-driver list (TYPE COUNT ENTRY...) of CACHE.
void compact_font_cache(lisp_object cache) {
  for (lisp_object lists = XCDR(cache); CONSP(lists); lists = XCDR(lists)) {
    lisp_object prev = XCAR(lists);
    if (!CONSP(prev)) continue;
    // The first cell visited holds COUNT, which is not a cons and so is never taken for a dead
    // entry. After an unlinking PREV stays where it is, so that runs of dead entries go too.
    for (lisp_object tail = XCDR(prev); CONSP(tail); tail = XCDR(prev)) {
      if (cache_entry_dead_p(XCAR(tail)))
        XSETCDR(prev, XCDR(tail));
      else
        prev = tail;
    }
  }
}

void compact_font_caches() {
  for (terminal *t = terminal_list; t; t = t->next_terminal) {
    if (t->type != terminal_x_window || !t->display_info) continue;
    lisp_object cache = static_cast<x_display_info *>(t->display_info)->fonts.font_cache;
    if (!inhibit_compacting_font_caches && CONSP(cache)) compact_font_cache(cache);
    // Marking must follow the compaction. Done before, it would make each entry look alive and
    // nothing could be dropped.
    mark_object(cache);
  }
  // Goes over the open displays as well, so a cache is marked even if no terminal in the first
  // loop led to it.
  for (x_display_info *d = x_display_list; d; d = d->next) mark_object(d->fonts.font_cache);
}

// ---------------------------------------------------------------------------
// The driver's operations.

lisp_object xfont_get_cache(frame *f) { return FRAME_DISPLAY_INFO(f)->fonts.font_cache; }

// Tries the spec's own pattern first, then other registries, and the explicit :name last, stopping
// at the first that lists something. Core fonts know nothing of OpenType features or languages, so
// a spec asking for either gets nil.
lisp_object xfont_list(frame *f, lisp_object spec) {
  Display *dpy = FRAME_X_DISPLAY(f);
  if (extra_present(spec, QCotf) || extra_present(spec, QClang)) return Qnil;
  char name[NAME_BUFFER_SIZE];
  int len = font_unparse_xlfd(spec, 0, name, sizeof name);
  if (len < 0 || (len = xfont_encode_coding_xlfd(name)) < 0) return Qnil;
  lisp_object script = extra_value(spec, QCscript);
  lisp_object registry = AREF(spec, FONT_REGISTRY_INDEX);
  lisp_object list = xfont_list_pattern(dpy, name, registry, script);
  if (NILP(list) && NILP(registry)) {
    if (len >= 9 && len <= 254) {
      std::memcpy(name + len - 9, "iso10646-1", sizeof "iso10646-1");
      list = xfont_list_pattern(dpy, name, Qiso10646_1, script);
    }
  } else if (NILP(list)) {
    lisp_object regname = SYMBOL_NAME(registry);
    int reglen = int(SBYTES(regname));
    lisp_object alts = Fassoc(regname, Vface_alternative_font_registry_alist, Qnil);
    // The registry ends the pattern; only then can an alternative take its place.
    bool at_end = len >= reglen;
    // Compares the tail of the pattern with the registry, ignoring ASCII case. The test on the
    // length before it keeps the index from going below 0.
    for (int i = 0; at_end && i < reglen; i++)
      at_end = ascii_lower(static_cast<unsigned char>(name[len - reglen + i])) == ascii_lower(SDATA(regname)[i]);
    for (alts = CONSP(alts) && at_end ? XCDR(alts) : Qnil; CONSP(alts); alts = XCDR(alts)) {
      lisp_object alt = XCAR(alts);
      if (!STRINGP(alt) || (len - reglen) + SBYTES(alt) >= 256) continue;
      // Each alternative is written at the same offset, over the one before it, so the rest of the
      // pattern stays as it was and a failed try leaves nothing behind.
      std::memcpy(name + len - reglen, SDATA(alt), size_t(SBYTES(alt)) + 1);
      if (xfont_encode_coding_xlfd(name + len - reglen) < 0) continue;
      list = xfont_list_pattern(dpy, name, font_intern_prop(SSDATA(alt), SBYTES(alt), true), script);
      if (!NILP(list)) break;
    }
  }
  if (NILP(list)) {
    // The name the user gave may be an alias that no pattern built from properties can match.
    lisp_object fontname = extra_value(spec, QCname);
    if (STRINGP(fontname)) {
      if (encode_lisp_name(fontname, name) < 0) return Qnil;
      list = xfont_list_pattern(dpy, name, registry, script);
    }
  }
  return list;
}

// Lets the server choose: it loads whatever the name or pattern resolves to, reads the font's full
// name and makes an entity from that. The font itself is not kept. Nil when nothing loads or the
// name does not parse.
lisp_object xfont_match(frame *f, lisp_object spec) {
  Display *dpy = FRAME_X_DISPLAY(f);
  char name[NAME_BUFFER_SIZE];
  lisp_object fontname = extra_value(spec, QCname);
  if (STRINGP(fontname)) {
    if (encode_lisp_name(fontname, name) < 0) return Qnil;
  } else if (font_unparse_xlfd(spec, 0, name, sizeof name) < 0 || xfont_encode_coding_xlfd(name) < 0) {
    return Qnil;
  }
  // The server's name is copied out before anything is made of it, so that
  // no Lisp runs while the font is held.
  char full[NAME_BUFFER_SIZE];
  int len = -1;
  ptrdiff_t count = specpdl_depth();
  catch_and_block(dpy);
  if (XFontStruct *xfont = XLoadQueryFont(dpy, name)) {
    len = server_font_name(dpy, xfont, -1, full, sizeof full);
    XFreeFont(dpy, xfont);
  }
  // An X error anywhere in the load or the name lookup discards the name, even if one was copied.
  if (x_had_errors_p(dpy)) x_clear_errors(dpy), len = -1;
  unbind_to(count, Qnil);
  lisp_object entity = Qnil;
  if (len > 0) {
    entity = font_make_entity();
    ASET(entity, FONT_TYPE_INDEX, Qx);
    if (font_parse_xlfd(full, len, entity) < 0) entity = Qnil;
  }
  font_add_log("xfont-match", spec, entity);
  return entity;
}

lisp_object xfont_list_family(frame *f) {
  Display *dpy = FRAME_X_DISPLAY(f);
  ptrdiff_t count = specpdl_depth();
  catch_and_block(dpy);
  int num = 0;
  // The pattern has all fourteen fields, so it asks for well-formed names; at most 32768 are
  // returned.
  char **names = XListFonts(dpy, "-*-*-*-*-*-*-*-*-*-*-*-*-*-*", 0x8000, &num);
  if (x_had_errors_p(dpy)) {
    x_clear_errors(dpy);
    if (names) XFreeFontNames(names);
    names = nullptr;
  }
  if (!names) num = 0;
  if (names) record_unwind_protect_ptr(free_font_names, names);
  lisp_object list = Qnil;
  const char *last = "";
  ptrdiff_t last_len = 0;
  for (int i = 0; i < num; i++) {
    // The family is the second field: "-misc-fixed-medium-r" gives "fixed". Names with fewer
    // fields or an empty family are passed over.
    const char *p0 = std::strchr(names[i], '-');
    if (p0) p0 = std::strchr(p0 + 1, '-');
    if (!p0) continue;
    p0++;
    const char *p1 = std::strchr(p0, '-');
    if (!p1 || p1 == p0) continue;
    ptrdiff_t n = p1 - p0;
    // Neighbouring names often share a family, and this skips them before any decoding or
    // interning. Repeats further apart are caught by the Fmemq below.
    if (n == last_len && std::memcmp(p0, last, size_t(n)) == 0) continue;
    last = p0, last_len = n;
    char buf[NAME_BUFFER_SIZE];
    int len = n < NAME_BUFFER_SIZE ? xfont_decode_coding_xlfd(p0, int(n), buf, sizeof buf) : -1;
    if (len <= 0) continue;
    lisp_object family = font_intern_prop(buf, len, true);
    if (NILP(Fmemq(family, list))) list = Fcons(family, list);  // a family named nil is one too
  }
  // LAST and P0 point into NAMES, so the names may be freed only after the loop.
  unbind_to(count, Qnil);
  return list;
}

// Returns a font object, or nil with the reason in the font log. Server work is done under the
// error trap, and the font object is built only after the trap has ended and the font is known to
// be good.
lisp_object xfont_open(frame *f, lisp_object entity, int pixel_size) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Display *dpy = dpyinfo->display;
  lisp_object registry = AREF(entity, FONT_REGISTRY_INDEX);
  charset *encoding, *repertory;
  if (font_registry_charsets(registry, &encoding, &repertory) < 0) {
    log_failure("  x:unknown registry", registry);
    return Qnil;
  }
  // A bitmap entity's own size wins over the size asked for. A scalable one takes the caller's
  // size, then that of the frame's font, and 14 if there is none.
  lisp_object size = AREF(entity, FONT_SIZE_INDEX);
  if (FIXNUMP(size) && XFIXNUM(size) != 0)
    pixel_size = int(XFIXNUM(size));
  else if (pixel_size == 0)
    pixel_size = FRAME_FONT(f) ? FRAME_FONT(f)->pixel_size : 14;

  char name[NAME_BUFFER_SIZE];
  int len = font_unparse_xlfd(entity, pixel_size, name, sizeof name);
  if (len <= 0 || xfont_encode_coding_xlfd(name) < 0) {
    log_failure("  x:unparse failed", entity);
    return Qnil;
  }
  char full[NAME_BUFFER_SIZE];
  int full_len = -1;
  ptrdiff_t count = specpdl_depth();
  catch_and_block(dpy);
  loaded_font lf = {dpy, XLoadQueryFont(dpy, name)};
  record_unwind_protect_ptr(free_loaded_font, &lf);
  bool failed = x_had_errors_p(dpy);
  if (failed) {
    x_clear_errors(dpy);
  } else if (!lf.xfont) {
    // The server may refuse the listed resolution: any resolution will do.
    lisp_object any_dpi = copy_font_spec(entity);
    ASET(any_dpi, FONT_DPI_INDEX, Qnil);
    len = font_unparse_xlfd(any_dpi, pixel_size, name, sizeof name);
    if (len <= 0 || xfont_encode_coding_xlfd(name) < 0) {
      log_failure("  x:unparse failed", any_dpi);
      unbind_to(count, Qnil);
      return Qnil;
    }
    lf.xfont = XLoadQueryFont(dpy, name);
    failed = x_had_errors_p(dpy);
    if (failed) x_clear_errors(dpy);
  }
  if (failed || !lf.xfont) {
    unbind_to(count, Qnil);
    lisp_object tried = make_unibyte_string(name, ptrdiff_t(std::strlen(name)));
    log_failure("  x:open failed", tried);
    return Qnil;
  }
  // Here only a full name will do, since it is parsed into the font object below. Failure is not
  // fatal: the requested name is used instead.
  full_len = server_font_name(dpy, lf.xfont, 12, full, sizeof full);
  if (x_had_errors_p(dpy)) x_clear_errors(dpy), full_len = -1;
  XFontStruct *xfont = lf.xfont;
  lf.xfont = nullptr;  // the font-object owns it from here on
  unbind_to(count, Qnil);

  // Counts the 8-byte words after the vector header, rounded up: 20 bytes give 3 words. Rounding
  // down would leave the last fields outside the object.
  constexpr int words = int((sizeof(xfont_info) - sizeof(vectorlike_header) + 7) / 8);
  lisp_object font_object = font_make_object(words, entity, pixel_size);
  font *fnt = XFONT_OBJECT(font_object);
  xfont_info *info = info_of(fnt);
  info->xfont = xfont;
  info->display = dpy;
  // The serial goes with the pointer because a display opened later could have the same address;
  // xfont_close checks both.
  info->x_display_id = uint32_t(dpyinfo->serial);
  fnt->driver = &xfont_driver;
  ASET(font_object, FONT_TYPE_INDEX, Qx);

  lisp_object fullname = Qnil;
  if (full_len > 0) {
    fullname = Fdowncase(make_string(full, full_len));
    // Downcasing can change the byte length, so it is measured again before the copy. A name too
    // long for the buffer is still recorded, only not parsed.
    if (SBYTES(fullname) < NAME_BUFFER_SIZE) {
      std::memcpy(full, SDATA(fullname), size_t(SBYTES(fullname)));
      font_parse_xlfd(full, SBYTES(fullname), font_object);
    }
    ASET(font_object, FONT_NAME_INDEX, fullname);
  } else {
    char decoded[NAME_BUFFER_SIZE];
    int n = xfont_decode_coding_xlfd(name, -1, decoded, sizeof decoded);
    ASET(font_object, FONT_NAME_INDEX, n >= 0 ? make_string(decoded, n) : make_unibyte_string(name, len));
  }
  ASET(font_object, FONT_FULLNAME_INDEX, fullname);

  fnt->pixel_size = pixel_size;
  fnt->encoding_charset = encoding->id;
  // With -1, xfont_encode_char looks at the font's metrics instead of a charset to see whether a
  // glyph exists.
  fnt->repertory_charset = repertory ? repertory->id : -1;
  fnt->ascent = xfont->ascent;
  fnt->descent = xfont->descent;
  fnt->height = xfont->ascent + xfont->descent;
  // Must come after the name was parsed into the font object above, which is where the average
  // width comes from.
  set_widths(fnt, xfont, font_object, encoding);

  block_input();
  fnt->underline_thickness = font_property(xfont, XA_UNDERLINE_THICKNESS, 0);
  // The default is -1 rather than 0, because 0 is a position a font can really have.
  fnt->underline_position = font_property(xfont, XA_UNDERLINE_POSITION, -1);
  fnt->baseline_offset = font_property(xfont, dpyinfo->atom_vomb_baseline_offset, 0);
  fnt->relative_compose = font_property(xfont, dpyinfo->atom_vomb_relative_compose, 0);
  fnt->default_ascent = font_property(xfont, dpyinfo->atom_vomb_default_ascent, 0);
  unblock_input();

  lisp_object shown = NILP(fullname) ? AREF(font_object, FONT_NAME_INDEX) : fullname;
  fnt->vertical_centering = STRINGP(Vvertical_centering_font_regexp) &&
                            fast_string_match_internal(Vvertical_centering_font_regexp, shown, Vascii_canon_table) >= 0;
  return font_object;
}

// May be called again: the cleared pointer makes the second call return at once, and makes
// xfont_encode_char and xfont_text_extents treat the font as having no glyphs.
void xfont_close(font *f) {
  xfont_info *info = info_of(f);
  if (!info->xfont) return;
  // A display that went away took the server's font with it.
  x_display_info *d = x_display_info_for_display(info->display);
  // Frees only on the very connection that loaded the font; with another serial the font id would
  // belong to someone else.
  if (d && uint32_t(d->serial) == info->x_display_id) {
    block_input();
    XFreeFont(info->display, info->xfont);
    unblock_input();
  }
  info->xfont = nullptr;
}

// Puts the font into the face's own graphics context once, which lets xfont_draw skip that request
// for strings drawn with that context.
void xfont_prepare_face(frame *f, face *fc) {
  if (!fc->gc || !fc->font || !info_of(fc->font)->xfont) return;
  block_input();
  XSetFont(FRAME_X_DISPLAY(f), static_cast<GC>(fc->gc), info_of(fc->font)->xfont->fid);
  unblock_input();
}

// Answers from the registry without opening the font: 1 for yes, 0 for no, -1 when only the opened
// font can tell.
int xfont_has_char(lisp_object fnt, int c) {
  lisp_object registry = AREF(fnt, FONT_REGISTRY_INDEX);
  charset *encoding, *repertory;
  if (EQ(registry, Qiso10646_1)) {
    encoding = CHARSET_FROM_ID(charset_unicode);
    lisp_object adstyle = AREF(fnt, FONT_ADSTYLE_INDEX);
    // A Unicode font made for Japanese or Korean rarely covers all of Unicode, so the national
    // charset stands in as its repertory, provided that charset is defined.
    repertory = EQ(adstyle, Qja) && charset_jisx0208 >= 0   ? CHARSET_FROM_ID(charset_jisx0208)
                : EQ(adstyle, Qko) && charset_ksc5601 >= 0 ? CHARSET_FROM_ID(charset_ksc5601)
                                                           : nullptr;
  } else if (font_registry_charsets(registry, &encoding, &repertory) < 0) {
    return 0;
  }
  if (ASCII_CHAR_P(c) && encoding->ascii_compatible_p) return 1;
  if (!repertory) return -1;
  return ENCODE_CHAR(repertory, c) != repertory->invalid_code ? 1 : 0;
}

// The repertory only says whether the character is there; the code returned is that of the
// encoding charset, which is what the server expects.
uint32_t xfont_encode_char(font *f, int c) {
  XFontStruct *xfont = info_of(f)->xfont;
  if (!xfont || f->encoding_charset < 0) return FONT_INVALID_CODE;
  charset *encoding = CHARSET_FROM_ID(f->encoding_charset);
  uint32_t code = ENCODE_CHAR(encoding, c);
  if (code == encoding->invalid_code) return FONT_INVALID_CODE;
  if (f->repertory_charset >= 0) {
    charset *repertory = CHARSET_FROM_ID(f->repertory_charset);
    return ENCODE_CHAR(repertory, c) != repertory->invalid_code ? code : FONT_INVALID_CODE;
  }
  return code < 0x10000 && xfont_get_pcm(xfont, code) ? code : FONT_INVALID_CODE;
}

// Codes without a glyph add neither width nor ink. Two glyphs of width 8, left bearing 1 and right
// bearing 7 give a width of 16, a left bearing of 1 and a right bearing of 8 + 7 = 15.
void xfont_text_extents(font *f, const uint32_t *code, int nglyphs, font_metrics *metrics) {
  XFontStruct *xfont = info_of(f)->xfont;
  int width = 0;
  bool first = true;
  for (int i = 0; i < nglyphs; i++) {
    XCharStruct *pcm = xfont && code[i] < 0x10000 ? xfont_get_pcm(xfont, code[i]) : nullptr;
    if (!pcm) continue;
    if (first) {
      metrics->lbearing = pcm->lbearing;
      metrics->rbearing = pcm->rbearing;
      metrics->ascent = pcm->ascent;
      metrics->descent = pcm->descent;
      first = false;
    } else {
      // WIDTH is the pen position before this glyph, so it must be advanced only after the
      // bearings have been compared.
      if (metrics->lbearing > width + pcm->lbearing) metrics->lbearing = int16_t(width + pcm->lbearing);
      if (metrics->rbearing < width + pcm->rbearing) metrics->rbearing = int16_t(width + pcm->rbearing);
      if (metrics->ascent < pcm->ascent) metrics->ascent = pcm->ascent;
      if (metrics->descent < pcm->descent) metrics->descent = pcm->descent;
    }
    width += pcm->width;
  }
  metrics->width = int16_t(width);
}

// Fill the rectangle behind S's text with its background through XRender;
// false when the display or frame cannot.
bool fill_background_with_xrender(glyph_string *s, int x, int y) {
  frame *f = s->f;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  // Without alpha bits the ordinary image-string calls will do, and a server with XRender older
  // than 0.2 is turned down.
  if (!dpyinfo->alpha_bits || !dpyinfo->xrender_supported ||
      (dpyinfo->xrender_major == 0 && dpyinfo->xrender_minor < 2))
    return false;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  block_input();
  x_xr_ensure_picture(f);
  bool done = out->picture != None;
  if (done) {
    GC gc = static_cast<GC>(s->gc);
    XRenderColor color;
    x_xr_apply_ext_clip(f, gc);
    x_xrender_color_from_gc_background(f, gc, &color, s->hl != DRAW_CURSOR);
    // PictOpSrc replaces what is there, alpha included, instead of blending with it. Y is the
    // baseline, hence the ascent is taken off to reach the top.
    XRenderFillRectangle(dpyinfo->display, PictOpSrc, out->picture, &color, x, y - s->font->ascent,
                         unsigned(s->width), unsigned(s->font->height));
    // Undoes the clip set above, which would otherwise stay on the picture and cut off later
    // drawing.
    x_xr_reset_ext_clip(f);
    x_mark_frame_dirty(f);
  }
  unblock_input();
  return done;
}

// Draw N items of TEXT (bytes or XChar2b pairs) at X, Y, one call for them
// all or, with PADDING, one per item a pixel further right each time.
template <typename Item, typename Plain, typename Image>
void draw_items(frame *f, GC gc, const Item *text, int n, int x, int y, bool with_background, bool padding,
                Plain plain, Image image) {
  Display *dpy = FRAME_X_DISPLAY(f);
  Drawable d = FRAME_X_OUTPUT(f)->draw_desc;
  block_input();
  // With padding, three items at X = 10 are drawn at 10, 11 and 12; without it the loop runs once
  // and passes all N.
  for (int i = 0; i < (padding ? n : 1); i++) {
    x_mark_frame_dirty(f);
    int k = padding ? 1 : n;
    if (with_background)
      image(dpy, d, gc, x + (padding ? i : 0), y, text + (padding ? i : 0), k);
    else
      plain(dpy, d, gc, x + (padding ? i : 0), y, text + (padding ? i : 0), k);
  }
  unblock_input();
}

// Draws the glyphs FROM up to but not including TO and returns how many that is, 0 for an empty
// range.
int xfont_draw(glyph_string *s, int from, int to, int x, int y, bool with_background) {
  frame *f = s->f;
  XFontStruct *xfont = info_of(s->font)->xfont;
  GC gc = static_cast<GC>(s->gc);
  int n = to - from;
  if (n <= 0) return 0;
  // The face's own context already has the font from xfont_prepare_face. Any other context may
  // still have a different font set.
  if (!s->face || s->gc != s->face->gc) {
    block_input();
    XSetFont(FRAME_X_DISPLAY(f), gc, xfont->fid);
    unblock_input();
  }
  // Once XRender has filled the background, the text must be drawn without one, or the
  // image-string call would paint over it with opaque colour.
  if (with_background && fill_background_with_xrender(s, x, y)) with_background = false;
  ptrdiff_t count = specpdl_depth();
  alignas(XChar2b) char stack_buffer[STACK_DRAW_BYTES];
  const uint32_t *codes = s->char2b + from;
  // A font with the single row 0 takes one-byte strings; the others need two-byte characters.
  if (xfont->min_byte1 == 0 && xfont->max_byte1 == 0) {
    char *text = stack_buffer;
    if (n > STACK_DRAW_BYTES) {
      text = static_cast<char *>(xmalloc(size_t(n)));
      // Registered for unwinding, so the buffer is freed by the unbind_to at the end and on a
      // nonlocal exit too.
      record_unwind_protect_ptr(free_native, text);
    }
    for (int i = 0; i < n; i++) text[i] = static_cast<char>(codes[i] & 0xFF);
    draw_items(f, gc, text, n, x, y, with_background, s->padding_p,
               [](Display *d, Drawable w, GC g, int px, int py, const char *t, int k) {
                 XDrawString(d, w, g, px, py, t, k);
               },
               [](Display *d, Drawable w, GC g, int px, int py, const char *t, int k) {
                 XDrawImageString(d, w, g, px, py, t, k);
               });
  } else {
    auto *text = reinterpret_cast<XChar2b *>(stack_buffer);
    if (size_t(n) * sizeof(XChar2b) > sizeof stack_buffer) {
      text = static_cast<XChar2b *>(xmalloc(size_t(n) * sizeof(XChar2b)));
      record_unwind_protect_ptr(free_native, text);
    }
    // X wants the row first whatever the machine's byte order: 0x3042 becomes byte1 0x30 and byte2
    // 0x42.
    for (int i = 0; i < n; i++) {
      text[i].byte1 = static_cast<unsigned char>((codes[i] >> 8) & 0xFF);
      text[i].byte2 = static_cast<unsigned char>(codes[i] & 0xFF);
    }
    draw_items(f, gc, text, n, x, y, with_background, s->padding_p,
               [](Display *d, Drawable w, GC g, int px, int py, const XChar2b *t, int k) {
                 XDrawString16(d, w, g, px, py, t, k);
               },
               [](Display *d, Drawable w, GC g, int px, int py, const XChar2b *t, int k) {
                 XDrawImageString16(d, w, g, px, py, t, k);
               });
  }
  unbind_to(count, Qnil);
  return n;
}

// Font ids mean something only on the connection that loaded them, so a frame on another display
// is answered with -1.
int xfont_check(frame *f, font *fnt) { return FRAME_X_DISPLAY(f) == info_of(fnt)->display ? 0 : -1; }

}  // namespace

// The null members are operations this back end does not provide. The type is the same symbol that
// listing, matching and opening store in their entities and font objects.
const font_driver xfont_driver = {
    .type = Qx,
    .case_sensitive = false,
    .get_cache = xfont_get_cache,
    .list = xfont_list,
    .match = xfont_match,
    .list_family = xfont_list_family,
    .free_entity = nullptr,
    .open_font = xfont_open,
    .close_font = xfont_close,
    .prepare_face = xfont_prepare_face,
    .done_face = nullptr,
    .has_char = xfont_has_char,
    .encode_char = xfont_encode_char,
    .text_extents = xfont_text_extents,
    .draw = xfont_draw,
    .get_bitmap = nullptr,
    .free_bitmap = nullptr,
    .anchor_point = nullptr,
    .otf_capability = nullptr,
    .otf_drive = nullptr,
    .start_for_frame = nullptr,
    .end_for_frame = nullptr,
    .shape = nullptr,
    .check = xfont_check,
    .variation_glyphs = nullptr,
    .filter_properties = nullptr,
    .cached_font_ok = nullptr,
    .combining_capability = nullptr,
    .drop_xrender_surfaces = nullptr,
};

// Metrics of the glyph at CODE, or null when the font has none there. The pointer is into XFONT
// and is good only as long as the font is loaded.
XCharStruct *xfont_get_pcm(XFontStruct *xfont, uint32_t code) {
  uint32_t byte1 = code >> 8, byte2 = code & 0xFF;
  if (byte2 < xfont->min_char_or_byte2 || byte2 > xfont->max_char_or_byte2) return nullptr;
  XCharStruct *pcm;
  if (xfont->per_char) {
    uint32_t cols = xfont->max_char_or_byte2 - xfont->min_char_or_byte2 + 1;
    if (xfont->min_byte1 == 0 && xfont->max_byte1 == 0) {
      if (byte1 != 0) return nullptr;
      pcm = xfont->per_char + (byte2 - xfont->min_char_or_byte2);
    } else {
      if (byte1 < xfont->min_byte1 || byte1 > xfont->max_byte1) return nullptr;
      // The table is stored row by row. With rows from 0x21 and columns 0x21 to 0x7E there are 94
      // columns, and code 0x3021 is at 15 * 94 + 0 = 1410.
      pcm = xfont->per_char + (byte1 - xfont->min_byte1) * cols + (byte2 - xfont->min_char_or_byte2);
    }
  } else {
    // Without a table each glyph has the same metrics, those of the bounds.
    pcm = &xfont->max_bounds;
  }
  // X marks a missing glyph by all-zero metrics. A glyph of zero width that still has ink, such as
  // a combining accent, has different bearings and is kept.
  return pcm->width == 0 && pcm->rbearing == pcm->lbearing ? nullptr : pcm;
}

// Converts in place and returns the new length: the bytes C3 A9 shrink to E9. Writing never
// overtakes reading, as each character takes at least one byte. On -1 NAME may be half converted
// and must not be used.
int xfont_encode_coding_xlfd(char *name) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
  unsigned char *q = reinterpret_cast<unsigned char *>(name);
  while (*p) {
    int n;
    int c = string_char_and_length(p, &n);
    // Latin-1 ends at 0xFF, so a character above it cannot be part of a name sent to the server.
    if (c > 0xFF) return -1;
    *q++ = static_cast<unsigned char>(c);
    p += n;
  }
  *q = '\0';
  return int(q - reinterpret_cast<unsigned char *>(name));
}

// Latin-1 to UTF-8, the reverse of xfont_encode_coding_xlfd: E9 becomes C3 A9. It reads LEN bytes
// or up to a NUL, whichever is first, and a negative LEN means up to the NUL. The result is the
// length written, or -1 when OUT is too small.
int xfont_decode_coding_xlfd(const char *in, int len, char *out, int size) {
  int n = 0;
  for (int i = 0; (len < 0 || i < len) && in[i]; i++) {
    auto b = static_cast<unsigned char>(in[i]);
    int need = b < 0x80 ? 1 : 2;
    if (n + need >= size) return -1;  // the NUL needs a byte too
    if (b < 0x80) {
      out[n++] = static_cast<char>(b);
    } else {
      out[n++] = static_cast<char>(0xC0 | (b >> 6));
      out[n++] = static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  // The loop always leaves a byte free, so this catches only an OUT of no size at all.
  if (n >= size) return -1;
  out[n] = '\0';
  return n;
}

// A list demands all its characters, while a vector is satisfied by one of them. Nil and an empty
// vector give false.
bool xfont_chars_supported(lisp_object chars, XFontStruct *xfont, charset *encoding, charset *repertory) {
  charset *cs = repertory ? repertory : encoding;
  if (CONSP(chars)) {
    for (; CONSP(chars); chars = XCDR(chars))
      if (!char_supported(XCAR(chars), xfont, cs)) return false;
    return true;
  }
  if (VECTORP(chars)) {
    for (intptr_t i = ASIZE(chars); i-- > 0;)
      if (char_supported(AREF(chars, i), xfont, cs)) return true;
  }
  return false;
}

// Entities for the fonts matching PATTERN, a Latin-1 name, limited to those with SCRIPT unless it
// is nil. An unknown registry or script gives nil before the server is asked.
lisp_object xfont_list_pattern(Display *dpy, const char *pattern, lisp_object registry, lisp_object script) {
  charset *encoding = nullptr, *repertory = nullptr;
  lisp_object chars = Qnil;
  if (!NILP(registry) && font_registry_charsets(registry, &encoding, &repertory) < 0) return Qnil;
  if (!NILP(script)) {
    chars = script_chars(script);
    if (BASE_EQ(chars, Qunbound)) return Qnil;
    if (repertory) {
      if (!xfont_chars_supported(chars, nullptr, encoding, repertory)) return Qnil;
      script = Qnil;  // every font of the registry has the script
    }
  }
  ptrdiff_t count = specpdl_depth();
  catch_and_block(dpy);
  int num = 0;
  char **names = nullptr;
  // XListFonts does not say whether it cut the list short, so a full answer is asked for again
  // with twice the limit: 512, 1024 and so on. The check against INT_MAX / 2 ends this before the
  // doubling could overflow.
  for (int limit = 512;; limit *= 2) {
    names = XListFonts(dpy, pattern, limit, &num);
    if (x_had_errors_p(dpy)) {
      // Usually the server ran short of memory: no names.
      x_clear_errors(dpy);
      if (names) XFreeFontNames(names);
      names = nullptr;
      break;
    }
    if (!names || num < limit || limit > INT_MAX / 2) break;
    XFreeFontNames(names);
  }
  lisp_object list = Qnil;
  // Clears what an earlier listing left. Candidates have a registry that is not nil, so the first
  // one must differ and gets its scripts worked out.
  for (int i = 0; i < 8; i++) ASET(xfont_scratch_props, i, Qnil);
  if (names) {
    record_unwind_protect_ptr(free_font_names, names);
    // The pointers are sorted in a copy because XFreeFontNames needs the array just as Xlib
    // returned it.
    auto **sorted = static_cast<char **>(xmalloc(size_t(num) * sizeof(char *)));
    record_unwind_protect_ptr(free_native, sorted);
    std::memcpy(sorted, names, size_t(num) * sizeof(char *));
    std::qsort(sorted, size_t(num), sizeof(char *), compare_font_names);
    list = list_sorted_names(dpy, sorted, num, script, chars);
  }
  // Frees the sorted copy and the names and ends the trap. The entities in LIST were parsed from
  // decoded copies and do not point into the names.
  unbind_to(count, Qnil);
  font_add_log("xfont-list", make_unibyte_string(pattern, ptrdiff_t(std::strlen(pattern))), list);
  return list;
}

// Driver registration and the collector hook hold addresses of the running program, so they are
// set up again each time a dump is loaded.
void syms_of_xfont_for_pdumper() {
  register_font_driver(&xfont_driver, nullptr);
  set_gc_mark_hook(GC_MARK_FONT_CACHES, compact_font_caches);
}

void syms_of_xfont() {
  DEFSYM(Qkana, "kana");
  DEFSYM(Qhan, "han");
  DEFSYM(Qhangul, "hangul");
  staticpro(&xfont_scripts_cache);
  // The equal test compares the contents of the key vectors, which lets the reused scratch vector
  // find an entry stored under a copy.
  xfont_scripts_cache = make_hash_table(&hashtest_equal, 65, Weak_None, false);
  staticpro(&xfont_scratch_props);
  // The length must match scratch_slots, whose entries index this vector.
  xfont_scratch_props = make_vector(8, Qnil);
  pdumper_do_now_and_after_load(syms_of_xfont_for_pdumper);
}
