// Realized faces: the per-frame face cache that owns them, hashed lookup of
// fully specified attribute arrays, realization for text terminals and the
// initial frame, and the freeing of faces when definitions change.
#include <cstring>

#include "alloc.h"
#include "dispnew.h"
#include "eval.h"
#include "font.h"
#include "frame.h"
#include "rerid.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

static_assert(FACE_ATTRIBUTE_COUNT == LFACE_VECTOR_SIZE, "a realized face copies the whole attribute array");

bool tty_suppress_bold_inverse_default_colors_p;
static int clear_font_table_count;

namespace {

// The numeric part of a style attribute (a style symbol), or -1.
int style_numeric(font_property_index prop, lisp_object value) {
  if (!SYMBOLP(value)) return -1;
  int v = font_style_to_value(prop, value, false);
  return v < 0 ? -1 : v >> 8;
}

// Case-insensitive string hash: (hash * 2) ^ byte, upper-case ASCII folded.
uint64_t hash_string_case_insensitive(lisp_object s) {
  uint64_t hash = 0;
  if (!STRINGP(s)) return hash;
  const unsigned char *p = SDATA(s);
  for (ptrdiff_t i = 0; i < SBYTES(s); i++) {
    unsigned c = p[i];
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    hash = (hash << 1) ^ c;
  }
  return hash;
}

uint64_t raw_word(lisp_object v) { return uint64_t(XLI(v)); }

// Step 4 of realization: a text-terminal face, built in *FC.
void realize_tty_face(frame *f, const lisp_object *attrs, face *fc) {
  fc->tty_bold = style_numeric(FONT_WEIGHT_INDEX, attrs[LFACE_WEIGHT_INDEX]) > 100;
  fc->tty_italic = style_numeric(FONT_SLANT_INDEX, attrs[LFACE_SLANT_INDEX]) != 100;
  fc->tty_reverse = !NILP(attrs[LFACE_INVERSE_INDEX]);
  fc->tty_strike_through = !NILP(attrs[LFACE_STRIKE_THROUGH_INDEX]);

  lisp_object underline = attrs[LFACE_UNDERLINE_INDEX];
  if (NILP(underline)) {
    fc->underline = FACE_NO_UNDERLINE;
    fc->underline_color = 0;
  } else if (EQ(underline, Qt)) {
    fc->underline = FACE_UNDERLINE_SINGLE;
    fc->underline_color = 0;
  } else if (STRINGP(underline)) {
    fc->underline = FACE_UNDERLINE_SINGLE;
    map_tty_color(f, fc, underline, LFACE_UNDERLINE_INDEX);
  } else if (CONSP(underline)) {
    fc->underline = FACE_UNDERLINE_SINGLE;
    fc->underline_color = 0;
    // Key and value pairs, while a value follows its key.
    for (lisp_object tail = underline; CONSP(tail) && CONSP(XCDR(tail)); tail = XCDR(XCDR(tail))) {
      lisp_object key = XCAR(tail), value = XCAR(XCDR(tail));
      if (EQ(key, QCcolor)) {
        if (EQ(value, Qforeground_color))
          fc->underline_color = 0;
        else if (STRINGP(value))
          map_tty_color(f, fc, value, LFACE_UNDERLINE_INDEX);
      } else if (EQ(key, QCstyle)) {
        fc->underline = EQ(value, Qdouble_line) ? FACE_UNDERLINE_DOUBLE_LINE
                        : EQ(value, Qwave)      ? FACE_UNDERLINE_WAVE
                        : EQ(value, Qdots)      ? FACE_UNDERLINE_DOTS
                        : EQ(value, Qdashes)    ? FACE_UNDERLINE_DASHES
                                                : FACE_UNDERLINE_SINGLE;
      }
    }
  }

  map_tty_color(f, fc, attrs[LFACE_FOREGROUND_INDEX], LFACE_FOREGROUND_INDEX);
  map_tty_color(f, fc, attrs[LFACE_BACKGROUND_INDEX], LFACE_BACKGROUND_INDEX);
  if (fc->tty_reverse) {
    uint64_t fg = fc->foreground;
    fc->foreground = fc->background;
    fc->background = fg;
  }
  // Bold on inverse default colours shows as a bright background on some terminals.
  if (tty_suppress_bold_inverse_default_colors_p && fc->tty_bold &&
      fc->background == FACE_TTY_DEFAULT_FG_COLOR && fc->foreground == FACE_TTY_DEFAULT_BG_COLOR)
    fc->tty_bold = false;
}

}  // namespace

face_cache *make_face_cache(frame *f) {
  auto *c = static_cast<face_cache *>(xzalloc(sizeof(face_cache)));
  c->buckets = static_cast<face **>(xzalloc(FACE_CACHE_BUCKETS_SIZE * sizeof(face *)));
  c->by_id_size = FACE_CACHE_INITIAL_IDS;
  c->by_id = static_cast<face **>(xzalloc(size_t(c->by_id_size) * sizeof(face *)));
  c->f = f;
  c->menu_face_changed = menu_face_changed_default;
  return c;
}

face *make_realized_face(const lisp_object *attrs) {
  auto *fc = static_cast<face *>(xzalloc(sizeof(face)));
  std::memcpy(fc->lface, attrs, sizeof fc->lface);
  fc->ascii_face = fc;
  return fc;
}

uint64_t lface_hash(const lisp_object *v) {
  return hash_string_case_insensitive(v[LFACE_FAMILY_INDEX]) ^ hash_string_case_insensitive(v[LFACE_FOUNDRY_INDEX]) ^
         hash_string_case_insensitive(v[LFACE_FOREGROUND_INDEX]) ^
         hash_string_case_insensitive(v[LFACE_BACKGROUND_INDEX]) ^
         ((raw_word(v[LFACE_WEIGHT_INDEX]) ^ raw_word(v[LFACE_SLANT_INDEX]) ^ raw_word(v[LFACE_SWIDTH_INDEX]) ^
           raw_word(v[LFACE_HEIGHT_INDEX])) >>
          2);
}

void cache_face(face_cache *c, face *fc, uint64_t hash) {
  fc->hash = hash;
  int i = int(hash % FACE_CACHE_BUCKETS_SIZE);
  if (FACE_ASCII_P(fc)) {
    fc->prev = nullptr;
    fc->next = c->buckets[i];
    if (fc->next) fc->next->prev = fc;
    c->buckets[i] = fc;
  } else {
    face *last = c->buckets[i];
    while (last && last->next) last = last->next;
    fc->next = nullptr;
    fc->prev = last;
    if (last)
      last->next = fc;
    else
      c->buckets[i] = fc;
  }
  int id = 0;
  while (id < c->by_id_used && c->by_id[id]) id++;
  if (id == c->by_id_used) {
    if (c->by_id_used == c->by_id_size) {
      ptrdiff_t size = c->by_id_size;
      c->by_id = static_cast<face **>(xpalloc(c->by_id, &size, 1, MAX_FACE_ID, sizeof *c->by_id));
      c->by_id_size = int32_t(size);
    }
    c->by_id_used++;
  }
  fc->id = id;
  c->by_id[id] = fc;
}

void uncache_face(face_cache *c, face *fc) {
  int i = int(fc->hash % FACE_CACHE_BUCKETS_SIZE);
  if (fc->prev)
    fc->prev->next = fc->next;
  else
    c->buckets[i] = fc->next;
  if (fc->next) fc->next->prev = fc->prev;
  c->by_id[fc->id] = nullptr;
  if (fc->id == c->by_id_used - 1) c->by_id_used--;
}

int lookup_face(frame *f, lisp_object *attrs) {
  face_cache *c = f->face_cache_;
  eassert(c);
  uint64_t hash = lface_hash(attrs);
  // ASCII faces lead every chain: the walk stops at the first derived one.
  for (face *fc = c->buckets[hash % FACE_CACHE_BUCKETS_SIZE]; fc && FACE_ASCII_P(fc); fc = fc->next)
    if (fc->hash == hash && lface_equal_p(fc->lface, attrs)) return fc->id;
  return realize_face(c, attrs, -1)->id;
}

face *realize_face(face_cache *c, lisp_object *attrs, int former_face_id) {
  frame *f = c->f;
  if (former_face_id >= 0 && former_face_id < c->by_id_used) {
    if (face *former = c->by_id[former_face_id]) {
      uncache_face(c, former);
      free_realized_face(f, former);
    }
    f->garbaged = true;
    frame_garbaged = true;
    fset_redisplay(f);
  }
  face *fc;
  switch (f->output_method) {
    case output_x_window:
      // ---- Stand-in until Fontsets and the fonts of window-system faces: a window-system face has no font, colours or lines yet ----
      fc = make_realized_face(attrs);
      fc->fontset = -1;
      // ---- End of stand-in ----
      break;
    case output_termcap: {
      // Built on the stack, so that an error in the colour Lisp leaks nothing.
      face scratch{};
      std::memcpy(scratch.lface, attrs, sizeof scratch.lface);
      realize_tty_face(f, attrs, &scratch);
      fc = make_realized_face(attrs);
      *fc = scratch;
      fc->ascii_face = fc;
      break;
    }
    case output_initial: fc = make_realized_face(attrs); break;
    default: rerid_abort(__FILE__, __LINE__, "realizing a face on a frame of an unknown output method");
  }
  cache_face(c, fc, lface_hash(attrs));
  return fc;
}

int face_for_font(frame *f, lisp_object font_object, face *base_face) {
  face_cache *c = f->face_cache_;
  face *ascii = base_face->ascii_face;
  font *fnt = NILP(font_object) ? nullptr : XFONT_OBJECT(font_object);
  uint64_t hash = ascii->hash;
  for (face *fc = c->buckets[hash % FACE_CACHE_BUCKETS_SIZE]; fc; fc = fc->next)
    if (!FACE_ASCII_P(fc) && fc->ascii_face == ascii && fc->font == fnt && lface_equal_p(fc->lface, ascii->lface))
      return fc->id;
  // A copy sharing the ASCII face's colours, which stay that face's to free.
  auto *fc = static_cast<face *>(xmalloc(sizeof(face)));
  *fc = *ascii;
  fc->gc = nullptr;
  fc->colors_copied = true;
  fc->font = fnt;
  fc->ascii_face = ascii;
  fc->overstrike = fnt && style_numeric(FONT_WEIGHT_INDEX, ascii->lface[LFACE_WEIGHT_INDEX]) > 100 &&
                   (!FIXNUMP(AREF(font_object, FONT_WEIGHT_INDEX)) || FONT_WEIGHT_NUMERIC(font_object) <= 100);
  cache_face(c, fc, hash);
  return fc->id;
}

const lisp_object *realized_face_attributes(frame *f, int id) {
  face *fc = FACE_FROM_ID_OR_NULL(f, id);
  return fc ? fc->lface : nullptr;
}

void free_realized_face(frame *f, face *fc) {
  if (!fc) return;
  if (FRAME_WINDOW_P(f)) {
    // ---- Stand-in until The Xft font driver and faces on X displays: no fontsets, GCs or X colours to release ----
    // ---- End of stand-in ----
  }
  xfree(fc);
}

void free_realized_faces(face_cache *c) {
  if (!c || c->by_id_used == 0) return;
  frame *f = c->f;
  block_input();
  for (int i = 0; i < c->by_id_used; i++) {
    free_realized_face(f, c->by_id[i]);
    c->by_id[i] = nullptr;
  }
  forget_escape_and_glyphless_faces();
  c->by_id_used = 0;
  std::memset(c->buckets, 0, FACE_CACHE_BUCKETS_SIZE * sizeof *c->buckets);
  // A frame being deleted has no windows left to show stale glyphs.
  if (WINDOWP(f->root_window)) {
    clear_current_matrices(f);
    fset_redisplay(f);
  }
  unblock_input();
}

void free_all_realized_faces(lisp_object frame) {
  if (!NILP(frame)) {
    free_realized_faces(XFRAME(frame)->face_cache_);
    return;
  }
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) free_realized_faces(XFRAME(fr)->face_cache_);
  windows_or_buffers_changed = 58;
}

void free_frame_faces(frame *f) {
  face_cache *c = f->face_cache_;
  if (c) {
    free_realized_faces(c);
    xfree(c->buckets);
    xfree(c->by_id);
    xfree(c);
    f->face_cache_ = nullptr;
  }
  // ---- Stand-in until Image specifications, pixmaps, the image cache and PBM images: no frame has an image cache ----
  // ---- End of stand-in ----
}

void clear_face_cache(bool thorough) {
  if (thorough || ++clear_font_table_count == 100) {
    clear_font_table_count = 0;
    // ---- Stand-in until The Xft font driver and faces on X displays: no X display has fonts open to unload ----
    // ---- End of stand-in ----
    return;
  }
  // ---- Stand-in until The Xft font driver and faces on X displays: no window-system frame has GCs to drop ----
  // ---- End of stand-in ----
}

void mark_face_cache(face_cache *c) {
  if (!c) return;
  for (int i = 0; i < c->by_id_used; i++) {
    face *fc = c->by_id[i];
    if (!fc) continue;
    if (fc->font) mark_object(make_lisp_ptr(fc->font, Lisp_Vectorlike));
    mark_objects(fc->lface, FACE_ATTRIBUTE_COUNT);
  }
}

const char *face_cache_fault(const face_cache *c) {
  if (c->by_id_used < 0 || c->by_id_used > c->by_id_size) return "by_id_used outside by_id";
  int in_chains = 0;
  for (int b = 0; b < FACE_CACHE_BUCKETS_SIZE; b++) {
    bool derived_seen = false;
    const face *prev = nullptr;
    for (const face *fc = c->buckets[b]; fc; prev = fc, fc = fc->next) {
      if (fc->prev != prev) return "a broken back link in a chain";
      if (int(fc->hash % FACE_CACHE_BUCKETS_SIZE) != b) return "a face in the chain of another hash";
      if (fc->id < 0 || fc->id >= c->by_id_used || c->by_id[fc->id] != fc) return "a chained face not at its id";
      if (!FACE_ASCII_P(fc))
        derived_seen = true;
      else if (derived_seen)
        return "an ASCII face after a derived face";
      if (++in_chains > c->by_id_used) return "a cycle in a chain";
    }
  }
  int with_ids = 0;
  for (int i = 0; i < c->by_id_used; i++)
    if (c->by_id[i]) {
      if (c->by_id[i]->id != i) return "a face at another id than its own";
      with_ids++;
    }
  if (with_ids != in_chains) return "a face at an id but in no chain";
  return nullptr;
}

// ---------------------------------------------------------------------------
// Primitives.

DEFUN("clear-face-cache", Fclear_face_cache, Sclear_face_cache, 0, 1, 0,
      "Clear the face caches of all frames; THOROUGHLY non-nil also unloads fonts.")
(lisp_object thoroughly) {
  clear_face_cache(!NILP(thoroughly));
  face_change = true;
  windows_or_buffers_changed = 53;
  return Qnil;
}

DEFUN("tty-suppress-bold-inverse-default-colors", Ftty_suppress_bold_inverse_default_colors,
      Stty_suppress_bold_inverse_default_colors, 1, 1, 0,
      "SUPPRESS non-nil means bold inverse text in the terminal's default colours is not bold.")
(lisp_object suppress) {
  tty_suppress_bold_inverse_default_colors_p = !NILP(suppress);
  face_change = true;
  return suppress;
}

void syms_of_xfaces_realize() {}
