// The font-driver registry: the global list of back ends, each frame's list
// and its switching, the per-frame driver data, the thin dispatchers the
// face and display code call, and the sweep's closing of dead fonts.
#include <cstring>

#include "alloc.h"
#include "eval.h"
#include "fns.h"
#include "font.h"
#include "frame.h"
#include "face.h"
#include "pdumper.h"
#include "terminal.h"
#include "xterm-display.h"

// Back ends registered without a frame. The same node type serves each frame's own list, but the
// nodes are separate, so a node's on flag concerns only the list it sits in.
struct font_driver_list *font_driver_list;
int num_font_drivers;

namespace {

font_display_info *terminal_font_display_info(terminal *t) {
  if (!t || t->type != terminal_x_window || !t->display_info) return nullptr;
  // The record is embedded in the display's own structure, so frames on the same terminal share
  // one set of font statistics.
  return &static_cast<x_display_info *>(t->display_info)->fonts;
}

// The sweep's clean-up of a dead font vector: only an opened one has a
// driver, and one whose type slot is nil was closed already.
void close_dead_font(vectorlike_header *h) {
  // Specs, entities and opened fonts share PVEC_FONT and differ in slot count, so the hook sees
  // all three. The cast below is valid only for the opened kind.
  if ((h->size & PSEUDOVECTOR_SIZE_MASK) != FONT_OBJECT_MAX) return;
  font *fnt = reinterpret_cast<font *>(h);
  if (fnt->driver && !NILP(fnt->props[FONT_TYPE_INDEX])) fnt->driver->close_font(fnt);
}

void set_font_gc_hooks() {
  set_pseudovector_gc_hooks(PVEC_FONT, nullptr, close_dead_font);
}

// Returning the address of the head pointer lets register_font_driver append to an empty list
// exactly as it does to a longer one.
struct font_driver_list **driver_list_head(frame *f) { return f ? &f->font_driver_list : &font_driver_list; }

// Switches node L on for F when its start hook allows it; true when it is on.
bool switch_on(frame *f, struct font_driver_list *l) {
  // A missing hook counts as consent and a nonzero result as refusal. On refusal neither the cache
  // nor the flag is touched, so the node simply stays off.
  if (l->driver->start_for_frame && l->driver->start_for_frame(f) != 0) return false;
  font_prepare_cache(f, l->driver);
  l->on = true;
  return true;
}

// Undoes switch_on in reverse: the back end's end hook runs while its font cache on F still
// exists.
void switch_off(frame *f, struct font_driver_list *l) {
  if (l->driver->end_for_frame) l->driver->end_for_frame(f);
  font_release_cache(f, l->driver);
  l->on = false;
}

// The types of F's list whose superseding type, if any, is not on the list.
lisp_object default_driver_types(frame *f) {
  // All types are collected first, so that a superseding type is found wherever it stands in the
  // list. With types a, b, c and a superseded by c, the result is (b c); without c on the list, a
  // stays.
  lisp_object all = Qnil;
  for (struct font_driver_list *l = f->font_driver_list; l; l = l->next) all = Fcons(l->driver->type, all);
  lisp_object result = Qnil;
  for (struct font_driver_list *l = f->font_driver_list; l; l = l->next) {
    lisp_object by = Fget(l->driver->type, Qfont_driver_superseded_by);
    if (NILP(by) || NILP(Fmemq(by, all))) result = Fcons(l->driver->type, result);
  }
  return Fnreverse(result);
}

// A pointer aligned to 4 loses no bits when shifted right by 2, so it fits a fixnum without
// allocation: 0x1000 is kept as 0x400 and unwrap_pointer shifts it back. Other pointers need a
// misc-ptr object. The two functions must change together.
lisp_object wrap_pointer(const void *data) {
  uintptr_t bits = reinterpret_cast<uintptr_t>(data);
  return bits % 4 == 0 ? make_fixnum(intptr_t(bits >> 2)) : make_misc_ptr(data);
}

void *unwrap_pointer(lisp_object v) {
  if (FIXNUMP(v)) return reinterpret_cast<void *>(uintptr_t(XFIXNUM(v)) << 2);
  return const_cast<void *>(XMISC_PTR(v)->pointer);
}

// Only the fixnum 0 and symbols with one of the exact spellings below count as false. Other
// values, strings included, count as true.
bool false_value_p(lisp_object v) {
  if (FIXNUMP(v)) return XFIXNUM(v) == 0;
  if (!SYMBOLP(v)) return false;
  static const char *const falses[] = {"false", "False", "FALSE", "FcFalse", "off", "OFF", "Off"};
  const char *name = SSDATA(SYMBOL_NAME(v));
  for (const char *word : falses)
    if (std::strcmp(name, word) == 0) return true;
  return false;
}

// The pairs of ALIST whose key's name is NAME go into FONT, converted by AS_BOOLEAN.
void put_named_pairs(lisp_object font, lisp_object alist, const char *name, bool as_boolean) {
  for (lisp_object tail = alist; CONSP(tail); tail = XCDR(tail)) {
    lisp_object pair = XCAR(tail);
    // Malformed elements and keys that are not symbols are skipped without an error. The scan does
    // not stop at a match, so repeated keys are each put in turn.
    if (!CONSP(pair) || !SYMBOLP(XCAR(pair)) || std::strcmp(SSDATA(SYMBOL_NAME(XCAR(pair))), name) != 0) continue;
    lisp_object val = XCDR(pair);
    if (as_boolean) val = false_value_p(val) ? Qnil : Qt;
    Ffont_put(font, XCAR(pair), val);
  }
}

// Null stands for no face, a face without a font, or a font without a driver, which gives the
// callers a single test.
const font_driver *face_font_driver(face *fc) { return fc && fc->font ? fc->font->driver : nullptr; }

}  // namespace

// Null for frames that are not on a window system, so callers must test the result before using
// it.
font_display_info *frame_font_display_info(frame *f) {
  return FRAME_WINDOW_P(f) ? terminal_font_display_info(f->terminal_) : nullptr;
}

void register_font_driver(const font_driver *driver, frame *f) {
  // Only a frame's list demands a draw operation; a back end without one can still be registered
  // globally.
  if (f && !driver->draw) error("Unusable font driver for a frame: %s", SDATA(SYMBOL_NAME(driver->type)));
  struct font_driver_list **tail = driver_list_head(f);
  // The walk both looks for a duplicate type and leaves tail at the final null link. Errors are
  // signalled before the node is allocated, so they leave nothing behind, and appending keeps
  // registration order.
  for (; *tail; tail = &(*tail)->next)
    if (EQ((*tail)->driver->type, driver->type))
      error("Duplicated font driver: %s", SDATA(SYMBOL_NAME(driver->type)));
  auto *node = static_cast<struct font_driver_list *>(xmalloc(sizeof(struct font_driver_list)));
  node->on = false;
  node->driver = driver;
  node->next = nullptr;
  *tail = node;
  if (!f) num_font_drivers++;
}

void free_font_driver_list(frame *f) {
  while (struct font_driver_list *l = f->font_driver_list) {
    // The head moves on before its node is freed, since l->next cannot be read afterwards. The
    // driver tables are not owned by the list and are left alone.
    f->font_driver_list = l->next;
    xfree(l);
  }
}

// NEW_DRIVERS is a list of types, t for the defaults, or nil for none. Nodes are switched first,
// then relinked in the requested order, and the types that ended up on are returned.
lisp_object font_update_drivers(frame *f, lisp_object new_drivers) {
  lisp_object defaults = default_driver_types(f);
  if (EQ(new_drivers, Qt)) new_drivers = defaults;
  for (struct font_driver_list *l = f->font_driver_list; l; l = l->next) {
    bool wanted = !NILP(Fmemq(l->driver->type, new_drivers));
    // Nodes already in the wanted state are skipped, so start and end hooks do not run again for
    // them.
    if (wanted == l->on) continue;
    if (wanted)
      switch_on(f, l);
    else
      switch_off(f, l);
  }
  // With nothing requested, every node is off by now, and returning here also bypasses the
  // fallback to the defaults below.
  if (NILP(new_drivers)) return Qnil;

  // Requested types first, each node once, then whatever is off in list order.
  struct font_driver_list *head = nullptr, **tail = &head;
  // Unlinks a node from the frame's list and appends it to the new one. The node must still be on
  // the frame's list, because the search has no end test.
  auto take = [&](struct font_driver_list *node) {
    struct font_driver_list **p = &f->font_driver_list;
    while (*p != node) p = &(*p)->next;
    *p = node->next;
    node->next = nullptr;
    *tail = node;
    tail = &node->next;
  };
  // With a, b and c on the list and (c a) requested and started, the new order is c, a, b. A type
  // requested twice finds no node the second time, and one whose start hook refused is passed over
  // here.
  for (lisp_object types = new_drivers; CONSP(types); types = XCDR(types)) {
    for (struct font_driver_list *l = f->font_driver_list; l; l = l->next)
      if (l->on && EQ(l->driver->type, XCAR(types))) {
        take(l);
        break;
      }
  }
  *tail = f->font_driver_list;  // only off nodes are left, in list order
  f->font_driver_list = head;

  // Nodes that are on come first, so an off head means no requested back end started. The defaults
  // are then tried, so that the frame is not left without a font back end if one of them can
  // start.
  if (head && !head->on)
    for (struct font_driver_list *l = head; l; l = l->next)
      if (!l->on && !NILP(Fmemq(l->driver->type, defaults))) switch_on(f, l);

  lisp_object active = Qnil;
  for (struct font_driver_list *l = f->font_driver_list; l; l = l->next)
    if (l->on) active = Fcons(l->driver->type, active);
  return Fnreverse(active);
}

void font_put_frame_data(frame *f, lisp_object key, const void *data) {
  lisp_object pair = Fassq(key, f->font_data);
  if (!data) {
    // A null pointer removes the entry instead of storing it, so font_get_frame_data returning
    // null means that the key has no data.
    if (CONSP(pair)) f->font_data = Fdelq(pair, f->font_data);
    return;
  }
  // An existing pair is changed in place, which keeps at most one entry for each key.
  lisp_object wrapped = wrap_pointer(data);
  if (CONSP(pair))
    XSETCDR(pair, wrapped);
  else
    f->font_data = Fcons(Fcons(key, wrapped), f->font_data);
}

void *font_get_frame_data(frame *f, lisp_object key) {
  lisp_object pair = Fassq(key, f->font_data);
  return CONSP(pair) ? unwrap_pointer(XCDR(pair)) : nullptr;
}

// Both name arrays must end with a null pointer, which is what stops the loops.
void font_filter_properties(lisp_object font, lisp_object alist, const char *const boolean_names[],
                            const char *const other_names[]) {
  for (int i = 0; boolean_names[i]; i++) put_named_pairs(font, alist, boolean_names[i], true);
  for (int i = 0; other_names[i]; i++) put_named_pairs(font, alist, other_names[i], false);
}

void font_prepare_for_face(frame *f, face *fc) {
  const font_driver *d = face_font_driver(fc);
  if (d && d->prepare_face) d->prepare_face(f, fc);
}

void font_done_for_face(frame *f, face *fc) {
  const font_driver *d = face_font_driver(fc);
  if (d && d->done_face) d->done_face(f, fc);
}

// No check for a missing driver is made here: the font must be open and have one.
uint32_t font_encode_char(lisp_object font_object, int c) {
  font *fnt = XFONT_OBJECT(font_object);
  return fnt->driver->encode_char(fnt, c);
}

void font_drop_xrender_surfaces(frame *f) {
  for (struct font_driver_list *l = f->font_driver_list; l; l = l->next)
    if (l->on && l->driver->drop_xrender_surfaces) l->driver->drop_xrender_surfaces(f);
}

// Works from the global list because no frame is given, so a back end takes part whether or not
// some frame has it switched on.
void font_filter_properties_all(lisp_object font, lisp_object alist) {
  for (struct font_driver_list *l = font_driver_list; l; l = l->next)
    if (l->driver->filter_properties) l->driver->filter_properties(font, alist);
}

lisp_object font_otf_capability(lisp_object font_object) {
  font *fnt = XFONT_OBJECT(font_object);
  if (fnt->driver && fnt->driver->otf_capability) return fnt->driver->otf_capability(fnt);
  // A pair of nils keeps the result a cons, so callers can take its car and cdr without a test.
  return Fcons(Qnil, Qnil);
}

lisp_object font_combining_capability(lisp_object font_object) {
  font *fnt = XFONT_OBJECT(font_object);
  if (fnt->driver && fnt->driver->combining_capability) return fnt->driver->combining_capability(fnt);
  return Qnil;
}

void syms_of_font_driver() {
  DEFSYM(Qfont_driver_superseded_by, "font-driver-superseded-by");
  // The hooks are function pointers held in process memory, which a loaded dump does not bring
  // back, so they are set both now and after each load.
  pdumper_do_now_and_after_load(set_font_gc_hooks);
}
