// The basic faces of a frame, and the face ids the layout engine asks for:
// named, remapped and derived faces, merges, characters, and buffer and
// string positions.  Every request merges onto a base face's attributes and
// goes through lookup_face, so equal requests share one realized face.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "eval.h"
#include "fns.h"
#include "font.h"
#include "fontset.h"
#include "frame.h"
#include "image.h"
#include "intervals.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"
#include "xterm-display.h"

namespace {

// Shared by realize_basic_faces, which walks the ids from DEFAULT_FACE_ID + 1 up to
// BASIC_FACE_ID_SENTINEL, and by lookup_basic_face. A new basic id below the sentinel therefore
// needs a case here, or the first realization of a frame's faces aborts.
lisp_object basic_face_name(int id) {
  switch (id) {
    case DEFAULT_FACE_ID: return Qdefault;
    case MODE_LINE_ACTIVE_FACE_ID: return Qmode_line_active;
    case MODE_LINE_INACTIVE_FACE_ID: return Qmode_line_inactive;
    case TOOL_BAR_FACE_ID: return Qtool_bar;
    case FRINGE_FACE_ID: return Qfringe;
    case HEADER_LINE_FACE_ID: return Qheader_line;
    case SCROLL_BAR_FACE_ID: return Qscroll_bar;
    case BORDER_FACE_ID: return Qborder;
    case CURSOR_FACE_ID: return Qcursor;
    case MOUSE_FACE_ID: return Qmouse;
    case MENU_FACE_ID: return Qmenu;
    case VERTICAL_BORDER_FACE_ID: return Qvertical_border;
    case WINDOW_DIVIDER_FACE_ID: return Qwindow_divider;
    case WINDOW_DIVIDER_FIRST_PIXEL_FACE_ID: return Qwindow_divider_first_pixel;
    case WINDOW_DIVIDER_LAST_PIXEL_FACE_ID: return Qwindow_divider_last_pixel;
    case INTERNAL_BORDER_FACE_ID: return Qinternal_border;
    case CHILD_FRAME_BORDER_FACE_ID: return Qchild_frame_border;
    case TAB_BAR_FACE_ID: return Qtab_bar;
    case TAB_LINE_FACE_ID: return Qtab_line;
    default: rerid_abort(__FILE__, __LINE__, "a basic face id out of range");
  }
}

// `reset' in FROM means the value of BASE.
void replace_resets(lisp_object *from, const lisp_object *base) {
  // Starts at slot 1, so slot 0 of FROM is left as it is. BASE must itself be free of `reset',
  // since its value is copied without a second look.
  for (int i = 1; i < LFACE_VECTOR_SIZE; i++)
    if (EQ(from[i], Qreset)) from[i] = base[i];
}

// Copies the whole vector, slot 0 included. Both arrays must hold LFACE_VECTOR_SIZE elements and
// must not overlap.
void copy_attrs(lisp_object *to, const lisp_object *from) { std::memcpy(to, from, LFACE_VECTOR_SIZE * sizeof *to); }

// Fill slot I of the default face from the colour parameter PARAM, or the
// terminal's own colour NAME; false on a window-system frame without one.
bool default_color(frame *f, lisp_object lface, int i, lisp_object param, const char *name) {
  // A colour already in the face wins over the frame parameter. update_face_from_frame_parameter
  // relies on the other half of this: it stores `unspecified' for a value that is no string, and
  // the slot is then filled again here.
  if (!EQ(AREF(lface, i), Qunspecified)) return true;
  lisp_object color = get_frame_param(f, param);
  if (STRINGP(color))
    ASET(lface, i, color);
  else if (FRAME_WINDOW_P(f))
    return false;
  else if (FRAME_TERMCAP_P(f) || f->output_method == output_initial)
    ASET(lface, i, build_string(name));
  else
    rerid_abort(__FILE__, __LINE__, "a default face for a frame of an unknown output method");
  return true;
}

void set_if_unspecified(lisp_object lface, int i, lisp_object value) {
  if (EQ(AREF(lface, i), Qunspecified)) ASET(lface, i, value);
}

// Make F's `default' Lisp face fully specified and realize it as face 0.
bool realize_default_face(frame *f) {
  lisp_object frame = make_lisp_frame(f);
  lisp_object lface = lface_from_face_name_no_resolve(f, Qdefault, false);
  // The face may not exist yet on a new frame. It has to be made first, because the code below
  // writes straight into its vector.
  if (NILP(lface)) lface = Finternal_make_lisp_face(Qdefault, frame);
  if (FRAME_WINDOW_P(f)) {
    // The frame's own font, all of it once the face has taken it before.
    if (font *fnt = FRAME_FONT(f)) {
      // The flag is passed before it is set below, so the first realization with a font passes
      // false and later ones pass true.
      set_lface_from_font(f, lface, make_lisp_ptr(fnt, Lisp_Vectorlike), f->default_face_done_p);
      int fontset = FRAME_FONTSET(f);
      ASET(lface, LFACE_FONTSET_INDEX, fontset >= 0 ? fontset_name(fontset) : Qnil);
      f->default_face_done_p = true;
    } else {
      // With no frame font yet, only the fontset gets a value here. The other font attributes keep
      // whatever the face already holds.
      set_if_unspecified(lface, LFACE_FONTSET_INDEX, Qnil);
    }
  } else {
    // A text terminal has one font, so family, foundry, width and height are overwritten at every
    // realization. Weight and slant are filled only when unspecified, so a bold or italic default
    // face keeps its setting.
    lisp_object dflt = build_string("default");
    ASET(lface, LFACE_FAMILY_INDEX, dflt);
    ASET(lface, LFACE_FOUNDRY_INDEX, dflt);
    ASET(lface, LFACE_SWIDTH_INDEX, Qnormal);
    ASET(lface, LFACE_HEIGHT_INDEX, make_fixnum(1));
    set_if_unspecified(lface, LFACE_WEIGHT_INDEX, Qnormal);
    set_if_unspecified(lface, LFACE_SLANT_INDEX, Qnormal);
    set_if_unspecified(lface, LFACE_FONTSET_INDEX, Qnil);
  }
  for (int i : {LFACE_EXTEND_INDEX, LFACE_UNDERLINE_INDEX, LFACE_OVERLINE_INDEX, LFACE_STRIKE_THROUGH_INDEX,
                LFACE_BOX_INDEX, LFACE_INVERSE_INDEX})
    set_if_unspecified(lface, i, Qnil);
  // A missing colour returns before the face cache is touched, so the default face realized
  // earlier stays in use.
  if (!default_color(f, lface, LFACE_FOREGROUND_INDEX, Qforeground_color, "unspecified-fg")) return false;
  if (!default_color(f, lface, LFACE_BACKGROUND_INDEX, Qbackground_color, "unspecified-bg")) return false;
  set_if_unspecified(lface, LFACE_STIPPLE_INDEX, Qnil);
  // The vector may change under Lisp while the face is realized: realize a copy.
  lisp_object attrs[LFACE_VECTOR_SIZE];
  for (int i = 0; i < LFACE_VECTOR_SIZE; i++) attrs[i] = AREF(lface, i);
  // The old default face stays aside while the new one is realized, so that
  // a window-system default face with no font gives the frame back its old one.
  face_cache *c = f->face_cache_;
  face *old = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  // The old face must leave the cache before realize_face runs: that frees slot 0 for the new
  // face, which the assertion below depends on. It is only taken out, not freed, so it can still
  // be put back.
  if (old) uncache_face(c, old);
  ptrdiff_t count = specpdl_depth();
  // Between uncaching the old face and caching the new one the frame has no default face, so
  // redisplay is held off until the new one is in place.
  specbind(Qinhibit_redisplay, Qt);
  face *fresh = realize_face(c, attrs, -1);
  unbind_to(count, Qnil);
  eassert(fresh->id == DEFAULT_FACE_ID);
  // The way back when no font was found: the new face leaves the cache before it is freed, and the
  // old one returns under the hash it had. Without an old face the fontless one stays cached as
  // face 0, and the last line of the function reports the failure.
  if (FRAME_WINDOW_P(f) && !fresh->font && old) {
    uncache_face(c, fresh);
    free_realized_face(f, fresh);
    cache_face(c, old, old->hash);
    return false;
  }
  // The old face is freed only now that the new one is accepted. What is on the screen was drawn
  // with the freed face, so the frame is marked garbaged and due for redisplay.
  if (old) {
    free_realized_face(f, old);
    f->garbaged = true;
    frame_garbaged = true;
    fset_redisplay(f);
  }
  // The frame follows the font the face actually got.
  if (FRAME_WINDOW_P(f) && fresh->font && fresh->font != FRAME_FONT(f) && FONT_OBJECT_P(attrs[LFACE_FONT_INDEX]))
    gui_set_font(f, attrs[LFACE_FONT_INDEX], get_frame_param(f, Qfont));
  // A text frame succeeds without a font; a window-system frame needs one.
  return !FRAME_WINDOW_P(f) || fresh->font;
}

}  // namespace

// Works out a basic face from the Lisp face SYMBOL laid over `default' and puts it in the cache as
// ID. The default face has to be fully specified by then, since SYMBOL's unspecified attributes
// come from it; realize_basic_faces keeps that order. Remapping is left out on purpose: basic ids
// hold the plain faces, and lookup_basic_face applies Vface_remapping_alist when one is asked for.
void realize_named_face(frame *f, lisp_object symbol, int id) {
  lisp_object attrs[LFACE_VECTOR_SIZE], symbol_attrs[LFACE_VECTOR_SIZE];
  get_lface_attributes_no_remap(f, Qdefault, attrs, true);
  if (NILP(lface_from_face_name_no_resolve(f, symbol, false))) Finternal_make_lisp_face(symbol, make_lisp_frame(f));
  get_lface_attributes_no_remap(f, symbol, symbol_attrs, true);
  // Must precede the merge, or `reset' would be merged into the result as if it were a value.
  replace_resets(symbol_attrs, attrs);
  merge_face_vectors(nullptr, f, symbol_attrs, attrs, nullptr);
  realize_face(f->face_cache_, attrs, id);
}

namespace {

// Put one resource line of FORMAT and its three strings into DB, in a
// buffer that grows past 512 bytes as the line needs.
void put_menu_line(XrmDatabase *db, const char *format, const char *a, const char *b, const char *c) {
  char stack[512];
  char *line = stack;
  // snprintf returns the length the whole line needs, without its final NUL. A result of 511 just
  // fits the 512 bytes; 512 means the line was cut, so 513 bytes are allocated and it is formatted
  // again. If that allocation fails the resource is left out.
  int n = std::snprintf(line, sizeof stack, format, a, b, c);
  if (n >= int(sizeof stack)) {
    line = static_cast<char *>(std::malloc(size_t(n) + 1));
    if (!line) return;
    std::snprintf(line, size_t(n) + 1, format, a, b, c);
  }
  XrmPutLineResource(db, line);
  if (line != stack) std::free(line);
}

}  // namespace

// Turns the `menu' Lisp face into X resources for popup menus and the menu bar. Only attributes
// the face really has are written, so an unspecified colour leaves the database entry alone.
// Called from realize_basic_faces once the basic faces exist, since the font test needs the
// realized menu face.
void x_update_menu_appearance(frame *f) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  if (!d->resource_db) return;
  lisp_object lface = lface_from_face_name(f, Qmenu, true);
  const char *myname = STRINGP(Vx_resource_name) ? SSDATA(Vx_resource_name) : "";
  lisp_object fg = AREF(lface, LFACE_FOREGROUND_INDEX), bg = AREF(lface, LFACE_BACKGROUND_INDEX);
  lisp_object font = AREF(lface, LFACE_FONT_INDEX), xlfd = Qnil;
  face *menu = FACE_FROM_ID_OR_NULL(f, MENU_FACE_ID);
  bool font_asked = false;
  // One specified font attribute is enough to write a font resource. If the menu face sets none of
  // these six, its font is merely the default face's, and the menus keep their own.
  for (int i : {LFACE_FAMILY_INDEX, LFACE_WEIGHT_INDEX, LFACE_SLANT_INDEX, LFACE_HEIGHT_INDEX, LFACE_SWIDTH_INDEX,
                LFACE_FOUNDRY_INDEX})
    font_asked |= !EQ(AREF(lface, i), Qunspecified);
  // The name is made before anything is written: it may run Lisp.
  if (menu && menu->font && FONTP(font) && font_asked) xlfd = Ffont_xlfd_name(font, Qnil, Qnil);
  bool changed = false;
  if (STRINGP(fg)) {
    // put_menu_line passes three strings, so each format has three %s. With the name "emacs" and
    // the colour "red" this line gives "emacs.menu.popup*foreground: red" and the next gives
    // "emacs.pane.menubar*foreground: red", its third string being empty.
    put_menu_line(&d->resource_db, "%s.%s*foreground: %s", myname, "menu.popup", SSDATA(fg));
    put_menu_line(&d->resource_db, "%s.pane.menubar*foreground: %s%s", myname, SSDATA(fg), "");
    changed = true;
  }
  if (STRINGP(bg)) {
    put_menu_line(&d->resource_db, "%s.%s*background: %s", myname, "menu.popup", SSDATA(bg));
    put_menu_line(&d->resource_db, "%s.pane.menubar*background: %s%s", myname, SSDATA(bg), "");
    changed = true;
  }
  if (STRINGP(xlfd)) {
    const char *base = SSDATA(xlfd);
    char *set = xic_create_fontsetname(base, false);
    put_menu_line(&d->resource_db, "%s.pane.menubar*font%s: %s", myname, "Set", set);
    char line[64];
    // Builds a format, not a resource line: %% becomes a single %, so the result is
    // "%s.%s*fontSet: %s", which the next call fills in.
    std::snprintf(line, sizeof line, "%%s.%%s*font%s: %%s", "Set");
    put_menu_line(&d->resource_db, line, myname, "menu.popup", set);
    // The fontset name belongs to this function. It can be freed here because both resource lines
    // have already been formatted from it.
    xfree(set);
    changed = true;
  }
  // Toolkit widgets read their resources when they are created, so an existing menu bar would keep
  // the old look. It is freed only when something was written.
  if (changed) free_frame_menubar(f);
}

// Realizes the default face and then the named basic faces, creating the cache if needed. Returns
// false when the default face fails; the named faces are then not attempted, since each is merged
// onto the default. Input stays blocked throughout, and the single exit keeps block_input and
// unblock_input paired.
bool realize_basic_faces(frame *f) {
  if (!f->face_cache_) f->face_cache_ = make_face_cache(f);
  block_input();
  bool ok = realize_default_face(f);
  if (ok) {
    for (int id = DEFAULT_FACE_ID + 1; id < BASIC_FACE_ID_SENTINEL; id++) realize_named_face(f, basic_face_name(id), id);
    face_cache *c = f->face_cache_;
    // The mark is cleared only after a success, so a menu change seen during a failed attempt is
    // handled by the next one that works.
    if (c->menu_face_changed) {
      c->menu_face_changed = false;
      if (FRAME_WINDOW_P(f)) x_update_menu_appearance(f);
    }
  }
  unblock_input();
  return ok;
}

void init_frame_faces(frame *f) {
  if (!f->face_cache_) f->face_cache_ = make_face_cache(f);
  // A frame made again keeps the cache it counts as a user of.
  if (FRAME_WINDOW_P(f) && !f->image_cache_) {
    // The null test around this keeps the count right: a frame adds itself as a user only when it
    // takes the cache, not each time its faces are set up.
    f->image_cache_ = share_image_cache(f);
    f->image_cache_->refcount++;
  }
  // Fonts and colour parameters come from outside: their lack is an error.
  if (!realize_basic_faces(f)) error("Cannot realize default face");
}

void recompute_basic_faces(frame *f, bool in_redisplay) {
  face_cache *c = f->face_cache_;
  if (!c) return;
  // Read before the cache is cleared, because clearing can lower the count. It tells whether the
  // frame had faces beyond the basic ones, whose ids may no longer hold once the cache is rebuilt;
  // face_change is set for them at the end.
  bool non_basic = c->by_id_used > BASIC_FACE_ID_SENTINEL;
  clear_face_cache(false);
  if (!realize_basic_faces(f)) {
    // Redisplay must not signal: the frame keeps the basic faces it had.
    if (in_redisplay)
      add_to_log("Cannot realize default face");
    else
      error("Cannot realize default face");
  }
  if (non_basic) f->face_change = true;
}

// ---------------------------------------------------------------------------
// Named, basic and derived faces.

// The face of SYMBOL's attributes merged over BASE's, its `reset' values
// taken from BASE; -1 when SYMBOL is no face.
static int lookup_face_over(window *w, frame *f, lisp_object symbol, face *base, bool signal_p) {
  lisp_object symbol_attrs[LFACE_VECTOR_SIZE], attrs[LFACE_VECTOR_SIZE];
  if (!get_lface_attributes(w, f, symbol, symbol_attrs, signal_p, nullptr)) return -1;
  copy_attrs(attrs, base->lface);
  // `reset' takes the value of the base given, not of the default face: over a base with a red
  // foreground, a symbol whose foreground is `reset' comes out red.
  replace_resets(symbol_attrs, attrs);
  merge_face_vectors(w, f, symbol_attrs, attrs, nullptr);
  return lookup_face(f, attrs);
}

// Looks SYMBOL up over the default face, realizing the basic faces first if the frame has none.
// Returns -1 when they cannot be realized or when SYMBOL is no face, so callers must test the
// result before using it as an id.
int lookup_named_face(window *w, frame *f, lisp_object symbol, bool signal_p) {
  face *dflt = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  if (!dflt) {
    if (!realize_basic_faces(f)) return -1;
    dflt = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  }
  return lookup_face_over(w, f, symbol, dflt, signal_p);
}

// Maps a basic id to the id to display under Vface_remapping_alist. Without an entry for the face
// the id comes back unchanged and nothing is looked up; a remapping that cannot be resolved also
// falls back to it. FACE_ID must be a basic id, since basic_face_name aborts on others once the
// alist is non-nil.
int lookup_basic_face(window *w, frame *f, int face_id) {
  if (NILP(Vface_remapping_alist)) return face_id;
  lisp_object name = basic_face_name(face_id);
  if (NILP(assq_no_signal(name, Vface_remapping_alist))) return face_id;
  int remapped = lookup_named_face(w, f, name, false);
  return remapped < 0 ? face_id : remapped;
}

// The base must already be realized: a missing one aborts here, whereas merge_faces checks for it
// first and returns the base id.
int lookup_derived_face(window *w, frame *f, lisp_object symbol, int face_id, bool signal_p) {
  face *base = FACE_FROM_ID_OR_NULL(f, face_id);
  if (!base) rerid_abort(__FILE__, __LINE__, "a face derived from one not realized");
  return lookup_face_over(w, f, symbol, base, signal_p);
}

// Merges a face onto BASE_FACE_ID, chosen in one of three ways. When FACE_NAME is t, FACE_ID is a
// Lisp face id and is turned into a name; when it is another non-nil value, that face is merged
// and FACE_ID is ignored; when it is nil, FACE_ID is a realized face whose attributes are merged.
// If the face cannot be found or merged, BASE_FACE_ID is returned unchanged.
int merge_faces(window *w, lisp_object face_name, int face_id, int base_face_id) {
  frame *f = XFRAME(w->frame);
  face *base = FACE_FROM_ID_OR_NULL(f, base_face_id);
  if (!base) return base_face_id;
  if (EQ(face_name, Qt)) {
    lisp_object name = lface_id_to_name(face_id);
    if (NILP(name)) return base_face_id;
    int id = lookup_derived_face(w, f, name, base_face_id, false);
    return id < 0 ? base_face_id : id;
  }
  lisp_object attrs[LFACE_VECTOR_SIZE];
  copy_attrs(attrs, base->lface);
  if (!NILP(face_name)) {
    if (!merge_named_face(w, f, face_name, attrs, nullptr, 0)) return base_face_id;
  } else {
    face *fc = FACE_FROM_ID_OR_NULL(f, face_id);
    if (!fc) return base_face_id;
    if (face_id == DEFAULT_FACE_ID) {
      merge_face_vectors(w, f, fc->lface, attrs, nullptr);
    } else {
      face *dflt = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
      lisp_object from[LFACE_VECTOR_SIZE];
      copy_attrs(from, fc->lface);
      // Here `reset' takes the default face's value, not the base's as in lookup_face_over. It is
      // replaced in a copy, because the vector of a cached face must not change under its hash.
      if (dflt) replace_resets(from, dflt->lface);
      merge_face_vectors(w, f, from, attrs, nullptr);
    }
  }
  return lookup_face(f, attrs);
}

namespace {

// ID's attributes with :height H and no size in their :font, looked up.
int face_of_height(frame *f, const face *fc, intmax_t h) {
  lisp_object attrs[LFACE_VECTOR_SIZE];
  copy_attrs(attrs, fc->lface);
  attrs[LFACE_HEIGHT_INDEX] = make_fixnum(h);
  // A size left in the font spec could compete with the new height, so it is cleared and the
  // height alone decides.
  font_clear_prop(attrs, FONT_SIZE_INDEX);
  return lookup_face(f, attrs);
}

}  // namespace

// Steps through font sizes from face ID: positive STEPS shrink, negative ones grow. With height
// 120 and one step down it tries 115, then 110, and so on, until a font lower than the starting
// one turns up. Every try starts from the original face's attributes, so only the height differs.
// Text terminals and faces without an integer height get ID back.
int smaller_face(frame *f, int id, int steps) {
  if (FRAME_TERMCAP_P(f) || steps == 0) return id;
  face *fc = FACE_FROM_ID_OR_NULL(f, id);
  if (!fc || !FIXNUMP(fc->lface[LFACE_HEIGHT_INDEX])) return id;
  // Half a point a try; a step counts only when the font really changes
  // size, and the search gives up after ten points of fonts of one size.
  const int delta = steps > 0 ? -5 : 5;
  bool shrinking = steps > 0;
  int remaining = steps > 0 ? steps : -steps;
  intmax_t pt = XFIXNUM(fc->lface[LFACE_HEIGHT_INDEX]), last_pt = pt;
  int last_height = fc->font ? fc->font->height : 0;
  int new_id = id;
  // The distance is measured from the last height that counted, so each successful step renews the
  // allowance of twenty tries of 5. If no font changes, the search from 120 ends at 20 and the
  // last face tried is returned, not ID. The test on pt + delta keeps the height above zero.
  while (remaining > 0 && pt + delta > 0 && std::abs(last_pt - pt) < 100) {
    pt += delta;
    new_id = face_of_height(f, fc, pt);
    face *nf = FACE_FROM_ID_OR_NULL(f, new_id);
    if (nf && nf->font && (shrinking ? nf->font->height < last_height : nf->font->height > last_height)) {
      remaining--;
      last_height = nf->font->height;
      last_pt = pt;
    }
  }
  return new_id;
}

// Gives face ID the height H directly, without the search in smaller_face. A height that is not
// positive, a text terminal or an unrealized face returns ID unchanged.
int face_with_height(frame *f, int id, int h) {
  if (h <= 0 || FRAME_TERMCAP_P(f)) return id;
  face *fc = FACE_FROM_ID_OR_NULL(f, id);
  return fc ? face_of_height(f, fc, h) : id;
}

int compute_char_face(frame *f, int ch, lisp_object prop) {
  face *dflt = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  if (!dflt) {
    if (!realize_basic_faces(f)) return DEFAULT_FACE_ID;
    dflt = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  }
  if (NILP(prop)) {
    // In a unibyte buffer the character code is dropped and 0 is passed, so the answer does not
    // depend on CH.
    if (NILP(BVAR(current_buffer, enable_multibyte_characters))) ch = 0;
    return face_for_char(f, dflt, ch, -1, Qnil);
  }
  lisp_object attrs[LFACE_VECTOR_SIZE];
  copy_attrs(attrs, dflt->lface);
  // With a property the answer is the property merged over the default face, and CH plays no part.
  // No window is passed, so the merge is not tied to one.
  merge_face_ref(nullptr, f, prop, attrs, true, nullptr, 0);
  return lookup_face(f, attrs);
}

// ---------------------------------------------------------------------------
// Faces of buffer and string positions.

namespace {

// The property value at POS of W's buffer and, lowering *ENDPOS (which
// starts at ZV), its next change before LIMIT.
lisp_object position_property(window *w, intptr_t pos, intptr_t limit, lisp_object propname, intptr_t *endpos) {
  lisp_object position = make_fixnum(pos);
  lisp_object prop = Fget_text_property(position, propname, w->contents);
  *endpos = ZV;
  // The search stops at the smaller of LIMIT and ZV: with LIMIT 500 and ZV 300 it goes no further
  // than 300. ZV belongs to the current buffer while the text comes from W's contents, so W's
  // buffer must be current.
  lisp_object end = Fnext_single_property_change(position, propname, w->contents, make_fixnum(std::min(limit, ZV)));
  if (FIXNUMP(end)) *endpos = XFIXNUM(end);
  return prop;
}

// The base face of a position: the remapped default face, realized again
// when the faces were freed.
face *position_base_face(window *w, frame *f, int base_face_id) {
  // A base id that is not negative is used as given; a negative one asks for the default face, and
  // the remapping lookup is skipped when the alist is empty.
  int id = base_face_id >= 0 ? base_face_id
           : NILP(Vface_remapping_alist) ? DEFAULT_FACE_ID
                                         : lookup_basic_face(w, f, DEFAULT_FACE_ID);
  face *fc = FACE_FROM_ID_OR_NULL(f, id);
  // The id can outlive its face when the cache is cleared. Faces are rebuilt only if there is no
  // cache or it is empty, through recompute_basic_faces with its redisplay flag so that a failure
  // is logged, not signalled. The result is then the default face, even if another base was asked
  // for.
  if (!fc) {
    if (!f->face_cache_)
      realize_basic_faces(f);  // a frame asked before it was given faces
    else if (f->face_cache_->by_id_used == 0)
      recompute_basic_faces(f, true);
    fc = FACE_FROM_ID_OR_NULL(f, lookup_basic_face(w, f, DEFAULT_FACE_ID));
  }
  return fc;
}

// The first call to overlays_at gets this many slots on the stack; face_at_buffer_position asks
// for more only when a position has more overlays.
constexpr ptrdiff_t OVERLAYS_ON_STACK = 40;

}  // namespace

// Finds the face at POS from the text property and the overlays, merged over the base face, and
// stores in *ENDPTR the position up to which the answer is known to hold. That end is the nearest
// of the property change, the next overlay and the ends of the overlays examined.
int face_at_buffer_position(window *w, intptr_t pos, intptr_t *endptr, intptr_t limit, bool mouse,
                            int base_face_id, int attr_filter) {
  frame *f = XFRAME(w->frame);
  lisp_object propname = mouse ? Qmouse_face : Qface;
  intptr_t endpos;
  lisp_object prop = position_property(w, pos, limit, propname, &endpos);

  lisp_object stack_vec[OVERLAYS_ON_STACK];
  lisp_object *overlay_vec = stack_vec;
  ptrdiff_t len = OVERLAYS_ON_STACK;
  intptr_t next_overlay;
  ptrdiff_t noverlays = overlays_at(pos, false, &overlay_vec, &len, &next_overlay);
  USE_SAFE_ALLOCA;
  // overlays_at returns the full count even when the vector is too short. With 55 overlays the
  // first call returns 55, more than 40, so a vector of 55 is allocated and the second call fills
  // it.
  if (noverlays > len) {
    SAFE_ALLOCA_LISP(overlay_vec, noverlays);
    len = noverlays;
    noverlays = overlays_at(pos, false, &overlay_vec, &len, &next_overlay);
  }
  if (next_overlay < endpos) endpos = next_overlay;
  *endptr = endpos;

  face *base = position_base_face(w, f, base_face_id);
  // With neither property nor overlays the base face is the answer, and no attributes need copying
  // or hashing. *endptr is already set at this point, and SAFE_FREE is needed on this exit as
  // well.
  if (NILP(prop) && noverlays == 0) {
    SAFE_FREE();
    return base->id;
  }
  lisp_object attrs[LFACE_VECTOR_SIZE];
  copy_attrs(attrs, base->lface);
  // The text property goes in before the overlays, so an overlay's attributes override it.
  if (!NILP(prop)) merge_face_ref(w, f, prop, attrs, true, nullptr, attr_filter);
  // The count returned replaces the old one, and the loops below must use it. The overlays come
  // back in rising priority, so merging from first to last lets the highest win.
  noverlays = sort_overlays(overlay_vec, noverlays, make_lisp_window(w));
  if (!mouse) {
    for (ptrdiff_t i = 0; i < noverlays; i++) {
      lisp_object value = Foverlay_get(overlay_vec[i], propname);
      if (!NILP(value)) merge_face_ref(w, f, value, attrs, true, nullptr, attr_filter);
      // Counts even for an overlay without the property, so the end may come earlier than needed
      // but not later.
      endpos = std::min(endpos, overlay_end(overlay_vec[i]));
    }
  } else {
    // The highest overlay with a mouse face replaces every other one.
    for (ptrdiff_t i = noverlays - 1; i >= 0; i--) {
      lisp_object value = Foverlay_get(overlay_vec[i], propname);
      endpos = std::min(endpos, overlay_end(overlay_vec[i]));
      if (!NILP(value)) {
        // Starts again from the base, which drops the text property's mouse face merged above.
        // Only this overlay's value remains, and lower overlays are not consulted.
        copy_attrs(attrs, base->lface);
        merge_face_ref(w, f, value, attrs, true, nullptr, attr_filter);
        break;
      }
    }
  }
  *endptr = endpos;
  SAFE_FREE();
  return lookup_face(f, attrs);
}

// Like face_at_buffer_position, but looks only at the text property at POS: overlays are neither
// merged nor counted in *ENDPTR, and the OVERLAY argument is unused.
int face_for_overlay_string(window *w, intptr_t pos, intptr_t *endptr, intptr_t limit, bool mouse,
                            lisp_object overlay, int attr_filter) {
  (void)overlay;
  frame *f = XFRAME(w->frame);
  lisp_object prop = position_property(w, pos, limit, mouse ? Qmouse_face : Qface, endptr);
  // With no property and no remapping, the default id is the answer without looking at the cache.
  // *endptr has already been set by position_property.
  if (NILP(prop) && NILP(Vface_remapping_alist)) return DEFAULT_FACE_ID;
  face *base = position_base_face(w, f, -1);
  lisp_object attrs[LFACE_VECTOR_SIZE];
  copy_attrs(attrs, base->lface);
  if (!NILP(prop)) merge_face_ref(w, f, prop, attrs, true, nullptr, attr_filter);
  return lookup_face(f, attrs);
}

int face_at_string_position(window *w, lisp_object string, ptrdiff_t pos, intptr_t bufpos, ptrdiff_t *endptr,
                            int base_face_id, bool mouse, int attr_filter) {
  (void)bufpos;
  frame *f = XFRAME(w->frame);
  lisp_object propname = mouse ? Qmouse_face : Qface;
  lisp_object position = make_fixnum(pos);
  lisp_object prop = Fget_text_property(position, propname, string);
  lisp_object end = Fnext_single_property_change(position, propname, string, make_fixnum(SCHARS(string)));
  // ENDPTR may be null here, unlike in the two buffer functions. When the search gives no number
  // the end is stored as -1, so callers must test for it before using it as a position.
  if (endptr) *endptr = FIXNUMP(end) ? XFIXNUM(end) : -1;
  // A base id whose face is gone falls back to the default face, remapped if the alist says so.
  face *base = FACE_FROM_ID_OR_NULL(f, base_face_id);
  if (!base) base = position_base_face(w, f, -1);
  lisp_object attrs[LFACE_VECTOR_SIZE];
  copy_attrs(attrs, base->lface);
  if (NILP(prop)) {
    // A unibyte string shows in the ASCII face of its base.
    if (!STRING_MULTIBYTE(string) && FRAME_WINDOW_P(f) && !FACE_ASCII_P(base)) return lookup_face(f, attrs);
    return base->id;
  }
  merge_face_ref(w, f, prop, attrs, true, nullptr, attr_filter);
  return lookup_face(f, attrs);
}

// Carries a colour parameter of the frame over into the matching Lisp face. The foreground and
// background belong to `default', and the basic faces are realized at once; the border, cursor and
// mouse colours go to their own faces. Other parameters are ignored.
void update_face_from_frame_parameter(frame *f, lisp_object param, lisp_object new_value) {
  // A frame being made gets its faces once its parameters are all in.
  if (XFIXNUM(Fhash_table_count(f->face_table)) == 0) return;
  lisp_object value = STRINGP(new_value) ? new_value : Qunspecified;
  lisp_object face_name, lface;
  if (EQ(param, Qforeground_color) || EQ(param, Qbackground_color)) {
    face_name = Qdefault;
    bool fg = EQ(param, Qforeground_color);
    // Runs Lisp, which may change the faces, so the face vector is fetched only afterwards.
    if (!fg) call1(Qframe_set_background_mode, make_lisp_frame(f));
    lface = lface_from_face_name(f, face_name, true);
    ASET(lface, fg ? LFACE_FOREGROUND_INDEX : LFACE_BACKGROUND_INDEX, value);
    // Needed at once because the other basic faces are merged onto the default. If the value
    // stored above was `unspecified', default_color fills the slot during this call.
    realize_basic_faces(f);
  } else {
    if (EQ(param, Qborder_color))
      face_name = Qborder;
    else if (EQ(param, Qcursor_color))
      face_name = Qcursor;
    else if (EQ(param, Qmouse_color))
      face_name = Qmouse;
    else
      return;
    lface = lface_from_face_name(f, face_name, true);
    // These three faces keep their one colour in the background slot, whichever parameter it came
    // from. Nothing is realized on this path; the change is only marked below.
    ASET(lface, LFACE_BACKGROUND_INDEX, value);
  }
  // A face whose symbol has a non-nil `face-no-inherit' property does not mark the frame's faces
  // as changed or ask for redisplay.
  if (NILP(Fget(face_name, Qface_no_inherit))) {
    f->face_change = true;
    fset_redisplay(f);
  }
}

// Defines the symbols for this code's basic face names, the mouse-face property, the redisplay
// switch and the Lisp function called on a background change. A basic face added to
// basic_face_name needs its symbol defined too.
void syms_of_xfaces_basic() {
  DEFSYM(Qframe_set_background_mode, "frame-set-background-mode");
  DEFSYM(Qmode_line_active, "mode-line-active");
  DEFSYM(Qmode_line_inactive, "mode-line-inactive");
  DEFSYM(Qtool_bar, "tool-bar");
  DEFSYM(Qfringe, "fringe");
  DEFSYM(Qheader_line, "header-line");
  DEFSYM(Qvertical_border, "vertical-border");
  DEFSYM(Qwindow_divider, "window-divider");
  DEFSYM(Qwindow_divider_first_pixel, "window-divider-first-pixel");
  DEFSYM(Qwindow_divider_last_pixel, "window-divider-last-pixel");
  DEFSYM(Qinternal_border, "internal-border");
  DEFSYM(Qchild_frame_border, "child-frame-border");
  DEFSYM(Qtab_bar, "tab-bar");
  DEFSYM(Qtab_line, "tab-line");
  DEFSYM(Qmouse_face, "mouse-face");
  DEFSYM(Qinhibit_redisplay, "inhibit-redisplay");
}
