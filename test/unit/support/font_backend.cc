/*
 * Font drivers whose answers come from a script in memory and whose calls are counted, with the
 * terminals and frames to use them on. A test resets a back end, adds entities, and registers its
 * driver; the font code then calls the hooks, which read the script and update the counts in the
 * shared backends array. Hooks given a font find their back end through the font's driver pointer,
 * the others through a template index. give_cell_font packages one such back end for tests that
 * just need a usable default face.
 */
#include "font_backend.h"

#include <set>
#include <utility>

#include "alloc.h"
#include "fns.h"
#include "frame.h"
#include "frame_world.h"
#include "lread.h"
#include "terminal.h"
#include "xterm-display.h"

namespace {

// The elements never move, so driver pointers held by fonts and frames stay valid across resets,
// and owner can identify a back end by address.
test_font_backend backends[test_font_backend_count];

// Compares addresses, not contents: a copy of a driver table has no owner and gives null.
test_font_backend *owner(const font_driver *d) {
  for (test_font_backend &b : backends)
    if (&b.driver == d) return &b;
  return nullptr;
}

lisp_object make_test_font(test_font_backend *b, lisp_object entity, int size);

template <int I>
struct hooks {
  static test_font_backend &b() { return backends[I]; }
  static lisp_object get_cache(frame *f) { return frame_font_display_info(f)->font_cache; }
  // Only the four properties below are compared, by identity, and nil in SPEC fits anything; a
  // size or weight in the request does not narrow the answer. Fcons collects the hits backwards
  // and Fnreverse restores script order.
  static lisp_object matching(lisp_object spec) {
    lisp_object out = Qnil;
    for (lisp_object tail = b().entities; CONSP(tail); tail = XCDR(tail)) {
      bool fits = true;
      for (int prop : {FONT_FOUNDRY_INDEX, FONT_FAMILY_INDEX, FONT_ADSTYLE_INDEX, FONT_REGISTRY_INDEX})
        fits &= NILP(AREF(spec, prop)) || EQ(AREF(spec, prop), AREF(XCAR(tail), prop));
      if (fits) out = Fcons(XCAR(tail), out);
    }
    return Fnreverse(out);
  }
  static lisp_object list(frame *, lisp_object spec) {
    b().list_calls++;
    b().last_list = spec;
    b().requests = Fcons(spec, b().requests);
    return matching(spec);
  }
  // Takes the first fitting entity in script order. It does not go through list, so list_calls and
  // requests stay as they were.
  static lisp_object match(frame *, lisp_object spec) {
    b().match_calls++;
    lisp_object all = matching(spec);
    return CONSP(all) ? XCAR(all) : Qnil;
  }
  static lisp_object list_family(frame *) { return b().families; }
  static void free_entity(lisp_object) { b().free_entity_calls++; }
  // The opener of a frame leaves listing the object to its caller.
  static lisp_object open_font(frame *, lisp_object entity, int size) {
    b().open_calls++;
    if (b().open_fails) return Qnil;
    lisp_object obj = make_test_font(&b(), entity, size);
    if (b().degenerate_opens > 0) b().degenerate_opens--, XFONT_OBJECT(obj)->average_width = 0;
    return obj;
  }
  static bool cached_font_ok(frame *, lisp_object, lisp_object) { return b().cached_ok; }
  static lisp_object otf_capability(font *) { return b().capability; }
  static void prepare_face(frame *, face *) { b().prepare_face_calls++; }
  static void done_face(frame *, face *) { b().done_face_calls++; }
  static int start_for_frame(frame *) {
    b().start_calls++;
    return b().start_result;
  }
  static int end_for_frame(frame *) {
    b().end_calls++;
    return 0;
  }
  static void drop_xrender_surfaces(frame *) { b().drop_calls++; }
};

// One function serves every back end, since the font names its driver. The font must come from
// make_test_font, or owner finds nothing.
void close_font(font *fnt) { owner(fnt->driver)->close_calls++; }
// An entity has the ASCII characters; an object answers as scripted; a
// family with a coverage entry has what it lists.
int has_char(lisp_object font, int c) {
  // FONT may be an entity, which has no driver, so the back end is found by its type symbol.
  for (test_font_backend &b : backends)
    if (EQ(b.driver.type, AREF(font, FONT_TYPE_INDEX))) {
      b.has_char_calls++;
      lisp_object cov = Fassq(AREF(font, FONT_FAMILY_INDEX), b.coverage);
      // With an entry (FAMILY 945 . 969) the cdr is (945 . 969): 97 passes as ASCII, 950 is in the
      // range, and 1000 is refused.
      if (CONSP(cov)) return c < 0x80 || (c >= XFIXNUM(XCAR(XCDR(cov))) && c <= XFIXNUM(XCDR(XCDR(cov))));
    }
  if (FONT_OBJECT_P(font)) return owner(XFONT_OBJECT(font)->driver)->has_char_answer;
  return c < 0x80 ? 1 : 0;
}
// ASCII, and what the font's family has by its back end's coverage.
uint32_t encode_char(font *fnt, int c) {
  if (c < 0x80) return uint32_t(c);
  test_font_backend *b = owner(fnt->driver);
  // The family sits in the font object's Lisp slots, so the C pointer is wrapped as a Lisp object
  // again to read it.
  lisp_object family = AREF(make_lisp_ptr(fnt, Lisp_Vectorlike), FONT_FAMILY_INDEX);
  lisp_object cov = b ? Fassq(family, b->coverage) : Qnil;
  if (CONSP(cov) && c >= XFIXNUM(XCAR(XCDR(cov))) && c <= XFIXNUM(XCDR(XCDR(cov)))) return uint32_t(c);
  return FONT_INVALID_CODE;
}
// The glyph codes do not matter, only their number: three glyphs of a 16-pixel font measure 24
// wide, 12 up and 4 down.
void text_extents(font *fnt, const uint32_t *, int n, font_metrics *m) {
  test_font_backend *b = owner(fnt->driver);
  // Checked before the early return, so a record that was not zeroed is noticed even when the back
  // end is set not to measure.
  if (m->lbearing || m->rbearing || m->width || m->ascent || m->descent) b->extents_saw_dirty = true;
  if (b->unmeasured) return;
  *m = {0, int16_t(fnt->average_width * n), int16_t(fnt->average_width * n), int16_t(fnt->ascent), int16_t(fnt->descent)};
}
// The same scripted table is copied out whatever character is asked about, and all 256 slots of
// the caller's array are written.
int variation_glyphs(font *fnt, int, uint32_t variations[256]) {
  test_font_backend *b = owner(fnt->driver);
  for (int i = 0; i < 256; i++) variations[i] = b->variations[i];
  return b->variation_answer;
}
int draw(glyph_string *, int, int, int, int, bool) { return 0; }

lisp_object make_test_font(test_font_backend *b, lisp_object entity, int size) {
  lisp_object obj = font_make_object(0, entity, size);
  ASET(obj, FONT_TYPE_INDEX, b->driver.type);
  font *fnt = XFONT_OBJECT(obj);
  fnt->pixel_size = size;
  // Half the size, but at least 1: size 16 gives 8, and size 1 would otherwise give 0, the width
  // that marks a degenerate font here.
  fnt->average_width = fnt->space_width = size / 2 > 0 ? size / 2 : 1;
  // The descent is what the rounded ascent leaves, so both add up to SIZE: 10 gives 7 and 3.
  fnt->ascent = size * 3 / 4, fnt->descent = size - size * 3 / 4;
  fnt->height = size;
  fnt->driver = &b->driver;
  return obj;
}

template <int I>
font_driver table(lisp_object type) {
  using h = hooks<I>;
  // Zeroed first, so a member not assigned below, variation_glyphs among them, stays null.
  font_driver d{};
  d.type = type;
  d.get_cache = h::get_cache;
  d.list = h::list;
  d.match = h::match;
  d.list_family = h::list_family;
  d.free_entity = h::free_entity;
  d.open_font = h::open_font;
  d.close_font = close_font;
  d.prepare_face = h::prepare_face;
  d.done_face = h::done_face;
  d.has_char = has_char;
  d.encode_char = encode_char;
  d.text_extents = text_extents;
  d.draw = draw;
  d.start_for_frame = h::start_for_frame;
  d.end_for_frame = h::end_for_frame;
  d.drop_xrender_surfaces = h::drop_xrender_surfaces;
  // Installed by give_test_font_extras only: most back ends lack them.
  d.cached_font_ok = nullptr;
  d.otf_capability = nullptr;
  return d;
}

template <int I>
font_driver extras_table(lisp_object type) {
  font_driver d = table<I>(type);
  d.cached_font_ok = hooks<I>::cached_font_ok;
  d.otf_capability = hooks<I>::otf_capability;
  return d;
}

template <int... I>
font_driver table_of(int index, lisp_object type, bool extras, std::integer_sequence<int, I...>) {
  font_driver d{};
  ((index == I ? (void)(d = extras ? extras_table<I>(type) : table<I>(type)) : (void)0), ...);
  return d;
}

}  // namespace

test_font_backend *reset_test_font_backend(int index, const char *type) {
  static bool protected_once;
  if (!protected_once) {
    protected_once = true;
    // Registers the Lisp fields of all back ends with the collector at the first reset. The
    // addresses are fixed, so once is enough, however often the contents are replaced.
    for (test_font_backend &b : backends) {
      staticpro(&b.entities);
      staticpro(&b.families);
      staticpro(&b.last_list);
      staticpro(&b.capability);
      staticpro(&b.requests);
      staticpro(&b.coverage);
    }
  }
  test_font_backend &b = backends[index];
  b = test_font_backend{};
  // The list walks and Fassq need proper lists, so an empty script is set to nil explicitly.
  b.entities = b.families = b.last_list = b.capability = b.requests = b.coverage = Qnil;
  b.has_char_answer = -1;
  b.driver = table_of(index, intern(type), false, std::make_integer_sequence<int, test_font_backend_count>{});
  return &b;
}

lisp_object add_test_entity(test_font_backend *b, const char *family, int size, int weight) {
  lisp_object e = font_make_entity();
  ASET(e, FONT_TYPE_INDEX, b->driver.type);
  ASET(e, FONT_FAMILY_INDEX, intern(family));
  ASET(e, FONT_REGISTRY_INDEX, intern("iso8859-1"));
  ASET(e, FONT_SIZE_INDEX, make_fixnum(size));
  if (weight >= 0) ASET(e, FONT_WEIGHT_INDEX, make_fixnum(weight));
  // Appending keeps script order, which decides the entity match returns.
  b->entities = nconc2(b->entities, list1(e));
  return e;
}

void give_test_font_extras(test_font_backend *b) {
  for (int i = 0; i < test_font_backend_count; i++) {
    // The index is recovered from the address, since B does not store it. Only three members are
    // then changed, in place, so a driver already registered gains them too.
    if (&backends[i] != b) continue;
    font_driver with = table_of(i, b->driver.type, true, std::make_integer_sequence<int, test_font_backend_count>{});
    b->driver.cached_font_ok = with.cached_font_ok;
    b->driver.otf_capability = with.otf_capability;
    b->driver.variation_glyphs = variation_glyphs;
  }
}

// Goes around the open_font hook: open_fails and degenerate_opens have no effect, though the call
// is counted. It also puts the object on the entity's list, which the hook leaves to its caller.
lisp_object open_test_font(test_font_backend *b, lisp_object entity, int size) {
  b->open_calls++;
  lisp_object obj = make_test_font(b, entity, size);
  ASET(entity, FONT_OBJLIST_INDEX, Fcons(obj, AREF(entity, FONT_OBJLIST_INDEX)));
  return obj;
}

// RECORD must live as long as the process, because its cache field stays registered with the
// collector. Using it again empties the cache.
terminal *font_test_terminal(x_display_info *record, const char *name) {
  terminal *t = test_terminal(terminal_x_window, name);
  font_display_info *info = &record->fonts;
  // No open display marks this cache: the record is protected here, once.
  static std::set<font_display_info *> protected_infos;
  if (protected_infos.insert(info).second) staticpro(&info->font_cache);
  *info = font_display_info{};
  // An empty cache is the list (nil), not nil itself.
  info->font_cache = Fcons(Qnil, Qnil);
  record->mouse_highlight = mouse_highlight_info{};
  t->display_info = record;
  return t;
}

frame *font_test_frame(terminal *t) { return XFRAME(live_frame(true, t)); }

static test_font_backend *cells;

test_font_backend *cell_font_backend() { return cells; }

void give_cell_font(frame *f, terminal *t) {
  static x_display_info record;
  static bool protected_once;
  if (!protected_once) {
    protected_once = true;
    staticpro(&record.fonts.font_cache);
    record.fonts.font_cache = Fcons(Qnil, Qnil);
  }
  // A record the test has already put on the terminal is kept; the static one only fills a gap.
  if (!t->display_info) t->display_info = &record;
  if (!cells) {
    // Takes the last slot, so a test that resets index 3 itself also changes the back end cells
    // points to.
    cells = reset_test_font_backend(test_font_backend_count - 1, "cells");
    add_test_entity(cells, "fixed", 16);
  }
  // Registration has to come before font_update_drivers, which works on the drivers the frame
  // already has.
  register_font_driver(&cells->driver, f);
  font_update_drivers(f, Qt);
  // Opened now, so that the display's first font does not flag the frame's
  // fonts as changed in the middle of the caller's redisplay.
  font_open_entity(f, XCAR(cells->entities), 16);
  f->fonts_changed = false;
}
