// Lisp faces: the 20-slot attribute vector of each face per frame and for
// new frames, face ids and aliases, the validation of attribute values and
// the frame parameters that follow the default faces.  Owns the defaults
// table's id map and the face change flags.
#include "xfaces.h"

#include <climits>
#include <initializer_list>
#include <cstring>
#include <initializer_list>

#include "alloc.h"
#include "data.h"
#include "eval.h"
#include "fns.h"
#include "font.h"
#include "fontset.h"
#include "frame.h"
#include "lread.h"
#include "rerid.h"
#include "term.h"
#include "window.h"
#include "xdisp.h"

// Keeps Lisp face definitions as attribute vectors, one set per frame and one for new frames, and
// checks what Lisp writes into them. Names go through resolve_face_name to one of the two tables;
// the setter validates a value, stores it, then passes it on to the font, the menu flag or a frame
// parameter. Merging copies the defaults into a frame's vector and, for `default', realizes the
// face at once. The change flags tell redisplay what is out of date. The last part compares
// attributes with the default face to tell whether a display can show them apart.
bool face_change;
// Set when `menu' changes in the defaults; make_face_cache copies it into each cache made
// afterwards.
bool menu_face_changed_default;

// A keyword's position is its slot number, so the order must agree with the LFACE_ indices.
// Position 0 is the vector's tag and no attribute, which lets attribute_slot use 0 for an unknown
// keyword.
const lisp_object face_attr_sym[LFACE_VECTOR_SIZE] = {
    Qface,       QCfamily,     QCfoundry,   QCwidth,    QCheight,          QCweight,  QCslant,
    QCunderline, QCinverse_video, QCforeground, QCbackground, QCstipple,   QCoverline, QCstrike_through,
    QCbox,       QCfont,       QCinherit,   QCfontset,  QCdistant_foreground, QCextend,
};

namespace {

// Ids are handed out in order of definition and never reused; the table
// maps them back to face symbols (a Lisp vector, so the collector sees it).
constexpr ptrdiff_t lface_id_max = 1048575;
// The id the next new face will get. Ids below it have been handed out, and lface_id_to_name
// refuses those from it upwards.
ptrdiff_t next_lface_id;
lisp_object lface_id_table;

// Replaces the table by one at least a slot larger: 0 becomes 16, then 24, then 36. The old table
// stays in the variable until the copy is finished, so it remains reachable while the new vector
// is allocated.
void grow_lface_id_table() {
  ptrdiff_t size = ASIZE(lface_id_table);
  if (size >= lface_id_max) memory_full(SIZE_MAX);
  ptrdiff_t n = size + (size >> 1);
  if (n < size + 1) n = size + 1;
  if (n < 16) n = 16;
  if (n > lface_id_max) n = lface_id_max;
  lisp_object grown = make_vector(n, Qnil);
  for (ptrdiff_t i = 0; i < size; i++) ASET(grown, i, AREF(lface_id_table, i));
  lface_id_table = grown;
}

// The three values that most attributes take without further checks.
bool special_value_p(lisp_object v) { return EQ(v, Qunspecified) || EQ(v, QCignore_defface) || EQ(v, Qreset); }
// Differs from special_value_p in leaving out `reset', which does say something about the
// attribute.
bool unspecified_p(lisp_object v) { return EQ(v, Qunspecified) || EQ(v, QCignore_defface); }

// Tests size and tag, so code that gets past this can index the slots without further checks.
bool lface_p(lisp_object x) { return VECTORP(x) && ASIZE(x) == LFACE_VECTOR_SIZE && EQ(AREF(x, 0), Qface); }

// A direct pointer into the Lisp vector, for copying and comparing whole faces. It writes through
// to the definition, so checks must come first.
lisp_object *lface_slots(lisp_object lface) { return XVECTOR(lface)->contents; }

void reset_lface(lisp_object lface) {
  // Slot 0 is left alone: overwriting the tag would make lface_p reject the vector.
  for (int i = 1; i < LFACE_VECTOR_SIZE; i++) ASET(lface, i, Qunspecified);
}

lisp_object make_lface() {
  lisp_object lface = make_vector(LFACE_VECTOR_SIZE, Qunspecified);
  ASET(lface, 0, Qface);
  return lface;
}

// A true `face-no-inherit' property tells the callers not to announce changes to this face.
bool no_inherit_p(lisp_object face) { return !NILP(Fget(face, Qface_no_inherit)); }

void note_frame_face_change(frame *f) {
  f->face_change = true;
  fset_redisplay(f);
}

// The face vector of FACE for FRAME as the getters take FRAME: t the
// defaults, nil the selected frame, else a live frame; signals "Invalid face".
lisp_object lface_for_getter(lisp_object face, lisp_object frame) {
  // The null frame stands for the defaults table in the lookup functions.
  if (EQ(frame, Qt)) return lface_from_face_name(nullptr, face, true);
  return lface_from_face_name(decode_live_frame(frame), face, true);
}

// The slot of attribute keyword KEYWORD (:reverse-video reads slot 8), or 0.
int attribute_slot(lisp_object keyword) {
  // An alias for :inverse-video that has no entry of its own in the table.
  if (EQ(keyword, QCreverse_video)) return LFACE_INVERSE_INDEX;
  for (int i = 1; i < LFACE_VECTOR_SIZE; i++)
    if (EQ(keyword, face_attr_sym[i])) return i;
  return 0;
}

// The font property that depends on attribute slot I, or -1.
int font_prop_of_slot(int i) {
  // These are the attributes a font also describes. The setter uses the answer twice: to clear the
  // matching property of the stored font, and to see whether a change to `default' affects the
  // frame's font.
  switch (i) {
    case LFACE_FAMILY_INDEX: return FONT_FAMILY_INDEX;
    case LFACE_FOUNDRY_INDEX: return FONT_FOUNDRY_INDEX;
    case LFACE_SWIDTH_INDEX: return FONT_WIDTH_INDEX;
    case LFACE_HEIGHT_INDEX: return FONT_SIZE_INDEX;
    case LFACE_WEIGHT_INDEX: return FONT_WEIGHT_INDEX;
    case LFACE_SLANT_INDEX: return FONT_SLANT_INDEX;
    default: return -1;
  }
}

bool nonempty_string_p(lisp_object v) { return STRINGP(v) && SCHARS(v) > 0; }

bool underline_valid_p(lisp_object value) {
  if (NILP(value) || EQ(value, Qt)) return true;
  if (STRINGP(value)) return SCHARS(value) > 0;
  if (!CONSP(value)) return false;
  // Key-value pairs from the head; a nil key or the list's end stops the walk.
  for (lisp_object list = value; !NILP(CAR_SAFE(list));) {
    lisp_object key = CAR_SAFE(list);
    list = CDR_SAFE(list);
    lisp_object val = CAR_SAFE(list);
    list = CDR_SAFE(list);
    // Only :position may be nil; (:color) without a value and (:color nil) are both refused.
    if (NILP(val)) {
      if (!EQ(key, QCposition)) return false;
    } else if (EQ(key, QCcolor)) {
      if (!EQ(val, Qforeground_color) && !nonempty_string_p(val)) return false;
    } else if (EQ(key, QCstyle)) {
      // An unknown key with a non-nil value passes every branch and is accepted, unlike in
      // box_valid_p.
      if (!EQ(val, Qline) && !EQ(val, Qdouble_line) && !EQ(val, Qwave) && !EQ(val, Qdots) && !EQ(val, Qdashes))
        return false;
    }
  }
  return true;
}

bool nonzero_fixnum_p(lisp_object v) { return FIXNUMP(v) && XFIXNUM(v) != 0; }

bool box_valid_p(lisp_object value) {
  if (NILP(value) || nonzero_fixnum_p(value) || nonempty_string_p(value)) return true;
  if (!CONSP(value)) return false;
  // A bare pair of integers gives the vertical and horizontal widths directly, as realize_gui_box
  // reads it. It has to be tested before the walk, which would take the first number for a key.
  if (FIXNUMP(XCAR(value)) && FIXNUMP(XCDR(value))) return true;
  lisp_object tail = value;
  while (CONSP(tail)) {
    lisp_object key = XCAR(tail);
    tail = XCDR(tail);
    if (!CONSP(tail)) return false;  // a key without its value
    lisp_object v = XCAR(tail);
    tail = XCDR(tail);
    if (EQ(key, QCline_width)) {
      // Either one width or a (VERTICAL . HORIZONTAL) pair; negative numbers are allowed but zero
      // is not.
      if (!nonzero_fixnum_p(v) && !(CONSP(v) && nonzero_fixnum_p(XCAR(v)) && nonzero_fixnum_p(XCDR(v)))) return false;
    } else if (EQ(key, QCcolor)) {
      if (!NILP(v) && !nonempty_string_p(v)) return false;
    } else if (EQ(key, QCstyle)) {
      if (!NILP(v) && !EQ(v, Qpressed_button) && !EQ(v, Qreleased_button) && !EQ(v, Qflat_button)) return false;
    } else {
      // An unknown key refuses the whole box.
      return false;
    }
  }
  // The list must end in nil, so a dotted tail is refused.
  return NILP(tail);
}

bool inherit_valid_p(lisp_object value) {
  // A single symbol is enough, nil and `unspecified' included, which is why the setter needs no
  // special case for those values.
  if (SYMBOLP(value)) return true;
  // A list of symbols ending in nil; the trailer, at half speed, catches a cycle.
  lisp_object tail = value, trailer = value;
  // In a circular list of two cells the tail stands on the second cell at n = 1, on the first at n
  // = 2, and on the second again at n = 3; by then the trailer has reached the second cell too,
  // and the list is refused.
  for (int n = 1; CONSP(tail); n++) {
    if (!SYMBOLP(XCAR(tail))) return false;
    tail = XCDR(tail);
    if (n % 2 == 0) trailer = XCDR(trailer);
    if (CONSP(tail) && EQ(tail, trailer)) return false;
  }
  return NILP(tail);
}

// Every slot but :font, :inherit and :distant-foreground is given.
bool lface_fully_specified_p(lisp_object lface) {
  for (int i = 1; i < LFACE_VECTOR_SIZE; i++)
    if (i != LFACE_FONT_INDEX && i != LFACE_INHERIT_INDEX && i != LFACE_DISTANT_FOREGROUND_INDEX &&
        unspecified_p(AREF(lface, i)))
      return false;
  // A slot holding :ignore-defface counts as not given, as unspecified_p covers both values.
  return true;
}

// WORD must be lower case, since only the bytes of S are folded. The length test comes first, so
// the loop stays inside both strings.
bool ascii_caseless_is(lisp_object s, const char *word) {
  ptrdiff_t n = ptrdiff_t(std::strlen(word));
  if (SBYTES(s) != n) return false;
  for (ptrdiff_t i = 0; i < n; i++) {
    unsigned char c = SDATA(s)[i];
    if (c >= 'A' && c <= 'Z') c = (unsigned char)(c - 'A' + 'a');
    if (c != (unsigned char)word[i]) return false;
  }
  return true;
}

// An X resource's boolean word: on/true t, off/false nil, unspecified; any
// other signals when SIGNAL_P, else gives the fixnum 0.
lisp_object face_boolean_x_resource_value(lisp_object value, bool signal_p) {
  if (ascii_caseless_is(value, "on") || ascii_caseless_is(value, "true")) return Qt;
  if (ascii_caseless_is(value, "off") || ascii_caseless_is(value, "false")) return Qnil;
  if (ascii_caseless_is(value, "unspecified")) return Qunspecified;
  if (signal_p) signal_error("Invalid face attribute value from X resource", value);
  // The fixnum cannot be mistaken for a result, because the real ones are symbols; the caller
  // tells them apart with SYMBOLP.
  return make_fixnum(0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Names, ids and vectors.

lisp_object resolve_face_name(lisp_object face_name, bool signal_p) {
  // A string is interned, so names that Lisp gives as text reach the same tables.
  if (STRINGP(face_name)) face_name = Fintern(face_name, Qnil);
  // Nil and objects that are no symbols come back as they are; the table lookup then finds no face
  // for them.
  if (NILP(face_name) || !SYMBOLP(face_name)) return face_name;
  // Two pointers: the leader steps twice a round, the trailer once.
  lisp_object leader = face_name, trailer = face_name;
  for (;;) {
    for (int step = 0; step < 2; step++) {
      lisp_object next = Fget(leader, Qface_alias);
      // The chain ends at the first symbol without a usable alias, and that symbol is the answer.
      if (NILP(next) || !SYMBOLP(next)) return leader;
      leader = next;
    }
    trailer = Fget(trailer, Qface_alias);
    // With a aliased to b and b to a, the first round leaves the leader on a and the trailer on b;
    // after the second both stand on a. The walk then ends with a signal or, for callers that want
    // none, with `default'.
    if (EQ(leader, trailer)) {
      if (signal_p) xsignal1(Qcircular_list, face_name);
      return Qdefault;
    }
  }
}

// The two tables differ in shape: a frame's table maps a face to its vector, while the defaults
// map it to (ID . VECTOR), hence the cdr. NAME must already be free of aliases. The result is the
// stored vector itself, so writing to it changes the face.
lisp_object lface_from_face_name_no_resolve(frame *f, lisp_object name, bool signal_p) {
  lisp_object lface;
  if (f)
    lface = Fgethash(name, f->face_table, Qnil);
  else
    lface = Fcdr(Fgethash(name, Vface_new_frame_defaults, Qnil));
  // What Lisp stored there by hand and is no face vector counts as no face.
  if (!lface_p(lface)) lface = Qnil;
  if (signal_p && NILP(lface)) signal_error("Invalid face", name);
  return lface;
}

lisp_object lface_from_face_name(frame *f, lisp_object name, bool signal_p) {
  // SIGNAL_P covers both a circular alias and a missing face.
  return lface_from_face_name_no_resolve(f, resolve_face_name(name, signal_p), signal_p);
}

bool get_lface_attributes_no_remap(frame *f, lisp_object name, lisp_object *attrs, bool signal_p) {
  lisp_object lface = lface_from_face_name_no_resolve(f, name, signal_p);
  if (NILP(lface)) return false;
  // ATTRS must have room for LFACE_VECTOR_SIZE values. They are a snapshot: later changes to the
  // face's slots do not show in it.
  std::memcpy(attrs, lface_slots(lface), LFACE_VECTOR_SIZE * sizeof *attrs);
  return true;
}

lisp_object lface_id_to_name(ptrdiff_t id) {
  // Both bounds are tested, so an id that was never handed out gives nil instead of reading
  // outside the table.
  return id >= 0 && id < next_lface_id && id < ASIZE(lface_id_table) ? AREF(lface_id_table, id) : Qnil;
}

bool face_attr_equal_p(lisp_object a, lisp_object b) {
  if (XTYPE(a) != XTYPE(b)) return false;
  if (EQ(a, b)) return true;
  // Symbols and fixnums that are not the same object cannot be equal, which avoids the general
  // comparison below.
  if (SYMBOLP(a) || FIXNUMP(a)) return false;
  // Strings are compared by bytes, case included, so "Red" and "red" count as different
  // attributes.
  if (STRINGP(a)) return SBYTES(a) == SBYTES(b) && std::memcmp(SDATA(a), SDATA(b), size_t(SBYTES(a))) == 0;
  return !NILP(Fequal(a, b));
}

bool lface_equal_p(const lisp_object *a, const lisp_object *b) {
  // Starts at 1, as slot 0 holds no attribute.
  for (int i = 1; i < LFACE_VECTOR_SIZE; i++)
    if (!face_attr_equal_p(a[i], b[i])) return false;
  return true;
}

bool bitmap_spec_p(lisp_object object) {
  if (STRINGP(object)) return true;
  if (!CONSP(object)) return false;
  lisp_object width = XCAR(object), rest = XCDR(object);
  lisp_object height = CAR_SAFE(rest), data = CAR_SAFE(CDR_SAFE(rest));
  if (!FIXNUMP(width) || !FIXNUMP(height) || !STRINGP(data)) return false;
  intmax_t w = XFIXNUM(width), h = XFIXNUM(height);
  // Ruling out a width below 1 also keeps the division below from dividing by zero.
  if (w < 1 || w > INT_MAX || h < 1 || h > INT_MAX) return false;
  intmax_t bytes_per_row = (w + 7) / 8;
  // A width of 9 bits needs (9 + 7) / 8 = 2 bytes a row, so 6 bytes of data allow a height of up
  // to 3. Dividing the size, instead of multiplying height by row length, avoids overflow.
  return h <= SBYTES(data) / bytes_per_row;
}

// ---------------------------------------------------------------------------
// Primitives.

DEFUN("internal-make-lisp-face", Finternal_make_lisp_face, Sinternal_make_lisp_face, 1, 2, 0,
      "Turn the symbol FACE into a Lisp face whose attributes are all unspecified.\n"
      "With FRAME, make or reset FACE's vector on that frame; else for new frames.\n"
      "Return the vector made or reset.")
(lisp_object face, lisp_object frame) {
  CHECK_SYMBOL(face);
  struct frame *f = nullptr;
  if (!NILP(frame)) {
    CHECK_LIVE_FRAME(frame);
    f = XFRAME(frame);
  }
  // FACE is taken as it stands, with no alias followed, so the definition lands on this very
  // symbol.
  lisp_object global = lface_from_face_name_no_resolve(nullptr, face, false);
  // A face new to the defaults gets its id and an empty default definition even when only a frame
  // was asked for, so each face made here has an entry in both places.
  if (NILP(global)) {
    // The table is enlarged before the id is taken, so running out of memory does not use one up.
    if (next_lface_id >= ASIZE(lface_id_table)) grow_lface_id_table();
    ptrdiff_t id = next_lface_id++;
    ASET(lface_id_table, id, face);
    Fput(face, Qface, make_fixnum(id));
    global = make_lface();
    Fputhash(face, Fcons(make_fixnum(id), global), Vface_new_frame_defaults);
  } else if (!f) {
    // Reached only without a frame: making a face on one frame leaves an existing default
    // definition alone.
    reset_lface(global);
  }
  lisp_object lface = global;
  if (f) {
    lface = lface_from_face_name_no_resolve(f, face, false);
    if (NILP(lface)) {
      lface = make_lface();
      Fputhash(face, lface, f->face_table);
    } else {
      // The vector is cleared in place, so code that already holds it sees the reset.
      reset_lface(lface);
    }
  }
  // A change on one frame marks that frame, while a change in the defaults marks faces and windows
  // everywhere.
  if (!no_inherit_p(face)) {
    if (f) {
      note_frame_face_change(f);
    } else {
      face_change = true;
      windows_or_buffers_changed = 54;
    }
  }
  return lface;
}

DEFUN("internal-lisp-face-p", Finternal_lisp_face_p, Sinternal_lisp_face_p, 1, 2, 0,
      "Return FACE's vector on FRAME (nil: for new frames) when FACE is a Lisp face, else nil.")
(lisp_object face, lisp_object frame) {
  face = resolve_face_name(face, true);
  // Nil means the defaults here, whereas for the attribute getters it means the selected frame.
  if (NILP(frame)) return lface_from_face_name_no_resolve(nullptr, face, false);
  CHECK_LIVE_FRAME(frame);
  return lface_from_face_name_no_resolve(XFRAME(frame), face, false);
}

DEFUN("internal-copy-lisp-face", Finternal_copy_lisp_face, Sinternal_copy_lisp_face, 4, 4, 0,
      "Give face TO the attributes of face FROM and return TO.\n"
      "FRAME t copies the definitions for new frames; otherwise FROM on FRAME\n"
      "is copied to TO on NEW-FRAME (nil: FRAME).")
(lisp_object from, lisp_object to, lisp_object frame, lisp_object new_frame) {
  CHECK_SYMBOL(from);
  CHECK_SYMBOL(to);
  if (EQ(frame, Qt)) {
    // FROM is looked up through its aliases and must exist; TO is made under its own name. Looking
    // FROM up first means that a missing face signals before TO is touched.
    lisp_object lface = lface_from_face_name(nullptr, from, true);
    lisp_object copy = Finternal_make_lisp_face(to, Qnil);
    // Copies the slots, not the objects in them: both faces then share the same strings and lists.
    std::memcpy(lface_slots(copy), lface_slots(lface), LFACE_VECTOR_SIZE * sizeof(lisp_object));
    if (!no_inherit_p(to)) {
      face_change = true;
      windows_or_buffers_changed = 55;
    }
    return to;
  }
  // Filled in before the checks, so a nil NEW-FRAME is checked as FRAME itself.
  if (NILP(new_frame)) new_frame = frame;
  CHECK_LIVE_FRAME(frame);
  CHECK_LIVE_FRAME(new_frame);
  lisp_object lface = lface_from_face_name(XFRAME(frame), from, true);
  lisp_object copy = Finternal_make_lisp_face(to, new_frame);
  std::memcpy(lface_slots(copy), lface_slots(lface), LFACE_VECTOR_SIZE * sizeof(lisp_object));
  // Making TO has marked the frame already; this repeats it now that the attributes are in place.
  if (!no_inherit_p(to)) note_frame_face_change(XFRAME(new_frame));
  return to;
}

// Writes the properties of an opened font into the matching slots of LFACE. With FORCE they
// replace what is there; without it only unspecified slots are filled. FONT_OBJECT must be an
// opened font, since its pixel size is read.
void set_lface_from_font(struct frame *f, lisp_object lface, lisp_object font_object, bool force) {
  auto put = [&](int slot, lisp_object v) {
    if (force || EQ(AREF(lface, slot), Qunspecified)) ASET(lface, slot, v);
  };
  struct {
    int index, slot;
  } names[] = {{FONT_FAMILY_INDEX, LFACE_FAMILY_INDEX}, {FONT_FOUNDRY_INDEX, LFACE_FOUNDRY_INDEX}};
  for (const auto &n : names) {
    lisp_object sym = AREF(font_object, n.index);
    // A property the font does not name is skipped, so the face keeps its old family or foundry.
    if (SYMBOLP(sym) && !NILP(sym)) put(n.slot, SYMBOL_NAME(sym));
  }
  // Without a known resolution no point size can be told.
  double resy = FRAME_RES_Y(f);
  // The height is in tenths of a point, with 72.27 points to the inch: 16 pixels at 96 dpi give 16
  // * 10 * 72.27 / 96 = 120.45, and adding 0.5 before cutting the fraction gives 120.
  if (resy > 0) put(LFACE_HEIGHT_INDEX, make_fixnum(intmax_t(XFONT_OBJECT(font_object)->pixel_size * 10 * 72.27 / resy + 0.5)));
  struct {
    font_property_index prop;
    int slot;
  } styles[] = {{FONT_WEIGHT_INDEX, LFACE_WEIGHT_INDEX},
                {FONT_SLANT_INDEX, LFACE_SLANT_INDEX},
                {FONT_WIDTH_INDEX, LFACE_SWIDTH_INDEX}};
  for (const auto &st : styles) {
    lisp_object v = font_style_symbolic(font_object, st.prop, true);
    // A font that does not tell a style counts as `normal', so the slot ends up with a usable
    // symbol.
    put(st.slot, NILP(v) ? Qnormal : v);
  }
  // Stored whether or not FORCE is set, so the vector and the font it was filled from agree.
  ASET(lface, LFACE_FONT_INDEX, font_object);
}

namespace {

// The slot and the value to store for ATTR := VALUE of FACE on FRAME (t or a
// live frame F): signals on a refused value, turns the replacements of :box,
// nil colours, :bold and :italic, and says through *STORE whether the vector
// takes the value at all (:font and :fontset only on window-system frames).
int validate_attribute(lisp_object face, lisp_object *attr, lisp_object *value, lisp_object frame, struct frame *f,
                       bool *store) {
  // Checks run on this copy; *VALUE is written only where something else is to be stored. SPECIAL
  // is worked out once, from the value as it was given.
  lisp_object v = *value;
  bool special = special_value_p(v);
  lisp_object a = *attr;
  if (EQ(a, QCfamily) || EQ(a, QCfoundry)) {
    if (!special) {
      CHECK_STRING(v);
      if (SCHARS(v) == 0) signal_error(EQ(a, QCfamily) ? "Invalid face family" : "Invalid face foundry", v);
    }
    return EQ(a, QCfamily) ? LFACE_FAMILY_INDEX : LFACE_FOUNDRY_INDEX;
  }
  if (EQ(a, QCheight)) {
    if (!special) {
      // The default face has nothing to be relative to, so its height must be a positive integer.
      // Other faces may use relative heights.
      if (EQ(face, Qdefault)) {
        if (!FIXNUMP(v) || XFIXNUM(v) <= 0) signal_error("Default face height not absolute and positive", v);
      } else {
        // A relative height is tried out on a sample height of 10 and refused unless a positive
        // integer comes out.
        lisp_object test = merge_face_heights(v, make_fixnum(10), Qnil);
        if (!FIXNUMP(test) || XFIXNUM(test) <= 0)
          signal_error("Face height does not produce a positive integer", v);
      }
    }
    return LFACE_HEIGHT_INDEX;
  }
  // The three style attributes share one check: the value must be a symbol the font code knows.
  static const struct {
    lisp_object key;
    font_property_index prop;
    int slot;
    const char *message;
  } styles[] = {{QCweight, FONT_WEIGHT_INDEX, LFACE_WEIGHT_INDEX, "Invalid face weight"},
                {QCslant, FONT_SLANT_INDEX, LFACE_SLANT_INDEX, "Invalid face slant"},
                {QCwidth, FONT_WIDTH_INDEX, LFACE_SWIDTH_INDEX, "Invalid face width"}};
  for (const auto &s : styles)
    if (EQ(a, s.key)) {
      if (!special) {
        CHECK_SYMBOL(v);
        if (font_style_to_value(s.prop, v, false) < 0) signal_error(s.message, v);
      }
      return s.slot;
    }
  if (EQ(a, QCunderline)) {
    if (!special && !underline_valid_p(v)) signal_error("Invalid face underline", v);
    return LFACE_UNDERLINE_INDEX;
  }
  if (EQ(a, QCoverline) || EQ(a, QCstrike_through)) {
    bool overline = EQ(a, QCoverline);
    // Of the symbols only t and nil pass, because a colour has to be given as a string.
    if (!special && ((SYMBOLP(v) && !EQ(v, Qt) && !NILP(v)) || (STRINGP(v) && SCHARS(v) == 0)))
      signal_error(overline ? "Invalid face overline" : "Invalid face strike-through", v);
    return overline ? LFACE_OVERLINE_INDEX : LFACE_STRIKE_THROUGH_INDEX;
  }
  if (EQ(a, QCbox)) {
    // Rewritten before the check, so that t passes as a box one pixel wide.
    if (EQ(v, Qt)) *value = v = make_fixnum(1);
    if (!special && !box_valid_p(v)) signal_error("Invalid face box", v);
    return LFACE_BOX_INDEX;
  }
  if (EQ(a, QCinverse_video) || EQ(a, QCreverse_video) || EQ(a, QCextend)) {
    bool extend = EQ(a, QCextend);
    if (!special) {
      CHECK_SYMBOL(v);
      if (!EQ(v, Qt) && !NILP(v))
        signal_error(extend ? "Invalid extend face attribute value" : "Invalid inverse-video face attribute value", v);
    }
    return extend ? LFACE_EXTEND_INDEX : LFACE_INVERSE_INDEX;
  }
  static const struct {
    lisp_object key;
    int slot;
    const char *message;
  } colors[] = {{QCforeground, LFACE_FOREGROUND_INDEX, "Empty foreground color value"},
                {QCbackground, LFACE_BACKGROUND_INDEX, "Empty background color value"},
                {QCdistant_foreground, LFACE_DISTANT_FOREGROUND_INDEX, "Empty distant-foreground color value"}};
  for (const auto &c : colors)
    if (EQ(a, c.key)) {
      // A nil colour is logged and stored as unspecified, not signalled as an error.
      if (NILP(v)) {
        add_to_log("Warning: setting attribute `%s' of face `%s': nil value is invalid, use `unspecified' instead.",
                   a, face);
        *value = Qunspecified;
      } else if (!special) {
        CHECK_STRING(v);
        if (SCHARS(v) == 0) signal_error(c.message, v);
      }
      return c.slot;
    }
  if (EQ(a, QCstipple)) {
    if (!special && !NILP(v) && !bitmap_spec_p(v)) signal_error("Invalid stipple attribute", v);
    return LFACE_STIPPLE_INDEX;
  }
  if (EQ(a, QCfont)) {
    // F is null when FRAME is t, so that case must be ruled out before F is looked at. On a text
    // terminal the value is dropped without being checked.
    if (!EQ(frame, Qt) && !FRAME_WINDOW_P(f)) {
      *store = false;
    } else if (!special) {
      if (STRINGP(v)) {
        lisp_object name = v;
        // A fontset stands for its ASCII font, while it has one.
        int fontset = fs_query_fontset(name, 0);
        // A fontset name is replaced by its ASCII font's name, so the face opens one definite
        // font.
        lisp_object ascii = fontset >= 0 ? fontset_ascii(fontset) : Qnil;
        if (STRINGP(ascii)) name = ascii;
        v = font_spec_from_name(name);
        if (!FONTP(v)) signal_error("Invalid font name", name);
      } else if (!FONTP(v)) {
        signal_error("Invalid font or font-spec", v);
      }
      *value = v;
      // The font is opened on the frame, the selected one for the defaults.
      *store = FRAME_WINDOW_P(EQ(frame, Qt) ? XFRAME(selected_frame) : f);
    }
    return LFACE_FONT_INDEX;
  }
  if (EQ(a, QCfontset)) {
    // The same order of tests as for :font, as F may be null here too.
    if (!EQ(frame, Qt) && !FRAME_WINDOW_P(f)) {
      *store = false;
    } else if (!EQ(v, Qreset)) {
      CHECK_STRING(v);
      // By name, not through query-fontset, which wants a display open.
      int id = SCHARS(v) ? fs_query_fontset(v, 0) : -1;
      // The name stored is the one the fontset itself gives, which may differ from the pattern the
      // caller wrote.
      lisp_object name = fontset_name(id);
      if (NILP(name)) signal_error("Invalid fontset name", v);
      *value = name;
    }
    return LFACE_FONTSET_INDEX;
  }
  if (EQ(a, QCinherit)) {
    if (!inherit_valid_p(v)) signal_error("Invalid face inheritance", v);
    return LFACE_INHERIT_INDEX;
  }
  if (EQ(a, QCbold) || EQ(a, QCitalic)) {
    bool bold = EQ(a, QCbold);
    // These two are shorthands for :weight and :slant: a :bold of nil is stored as weight `normal'
    // and t as `bold'. The attribute is rewritten along with the value, so the caller sees the
    // real one.
    if (!EQ(v, Qreset)) *value = NILP(v) ? Qnormal : bold ? Qbold : Qitalic;
    *attr = bold ? QCweight : QCslant;
    return bold ? LFACE_WEIGHT_INDEX : LFACE_SLANT_INDEX;
  }
  // Reached when no branch above knew the keyword.
  signal_error("Invalid face attribute name", a);
}

// The frame parameter that attribute ATTR of FACE follows, or nil.
lisp_object parameter_of_face_attribute(lisp_object face, lisp_object attr) {
  // Scroll bar colours follow both attributes, while border, cursor and mouse follow the
  // background only: the background of `cursor' becomes the frame's cursor colour.
  bool fg = EQ(attr, QCforeground), bg = EQ(attr, QCbackground);
  if (EQ(face, Qdefault)) return fg ? Qforeground_color : bg ? Qbackground_color : Qnil;
  if (EQ(face, Qscroll_bar)) return fg ? Qscroll_bar_foreground : bg ? Qscroll_bar_background : Qnil;
  if (!bg) return Qnil;
  if (EQ(face, Qborder)) return Qborder_color;
  if (EQ(face, Qcursor)) return Qcursor_color;
  if (EQ(face, Qmouse)) return Qmouse_color;
  return Qnil;
}

}  // namespace

DEFUN("internal-set-lisp-face-attribute", Finternal_set_lisp_face_attribute, Sinternal_set_lisp_face_attribute, 3,
      4, 0,
      "Give FACE's attribute ATTR the value VALUE on FRAME and return FACE.\n"
      "FRAME t sets it for new frames, nil on the selected frame, 0 for new\n"
      "frames and on every frame.")
(lisp_object face, lisp_object attr, lisp_object value, lisp_object frame) {
  CHECK_SYMBOL(face);
  CHECK_SYMBOL(attr);
  // Aliases are followed here, so setting an attribute of an alias changes the face it stands for.
  face = resolve_face_name(face, true);

  // The defaults are set first, then each frame in turn. An error in the value is thus signalled
  // by the first call, before any frame has changed.
  if (FIXNUMP(frame) && XFIXNUM(frame) == 0) {
    Finternal_set_lisp_face_attribute(face, attr, value, Qt);
    lisp_object tail, fr;
    FOR_EACH_FRAME(tail, fr) Finternal_set_lisp_face_attribute(face, attr, value, fr);
    return face;
  }

  lisp_object lface;
  struct frame *f = nullptr;
  if (EQ(frame, Qt)) {
    // A face must already be defined for new frames to be changed there, but on a live frame a
    // missing vector is made below.
    lface = lface_from_face_name_no_resolve(nullptr, face, true);
    // In the defaults, unspecified makes the default win over a later definition.
    if (EQ(value, Qunspecified)) value = QCignore_defface;
  } else {
    if (NILP(frame)) frame = selected_frame;
    CHECK_LIVE_FRAME(frame);
    f = XFRAME(frame);
    lface = lface_from_face_name_no_resolve(f, face, false);
    if (NILP(lface)) lface = Finternal_make_lisp_face(face, frame);
  }

  bool store = true;
  // May change ATTR and VALUE as well as check them, so the code below must use the updated ones.
  int slot = validate_attribute(face, &attr, &value, frame, f, &store);
  struct frame *font_frame = nullptr;
  if (store && slot == LFACE_FONT_INDEX && !special_value_p(value)) {
    // The defaults belong to no frame, so a font for them is opened on the selected one.
    font_frame = f ? f : XFRAME(selected_frame);
    if (!FONT_OBJECT_P(value)) {
      // The loader works on a copy of the spec, which keeps the object passed in by Lisp apart
      // from it.
      lisp_object font_object = font_load_for_lface(font_frame, lface_slots(lface), copy_font_spec(value));
      if (NILP(font_object)) signal_error("Font not available", value);
      value = font_object;
    }
  }
  lisp_object old_value = Qnil;
  // A font attribute meant for a text terminal is accepted without error but leaves the vector as
  // it was.
  if (store) {
    old_value = AREF(lface, slot);
    ASET(lface, slot, value);
    int prop = font_prop_of_slot(slot);
    // A font kept in the vector still describes the old value of this attribute, so the matching
    // property is cleared to let the new one count.
    if (prop >= 0) font_clear_prop(lface_slots(lface), font_property_index(prop));
  }
  if (font_frame) {
    // The opened font decides family, foundry, height, weight, slant and width, replacing earlier
    // values of those slots.
    set_lface_from_font(font_frame, lface, value, true);
    font_frame->face_change = true;
  }

  // An equal value does not mark the frame, which avoids needless redrawing.
  if (f && !no_inherit_p(face) && NILP(Fequal(old_value, value))) note_frame_face_change(f);

  // What follows passes the value on to the frame, so it is skipped for a value that is
  // unspecified or unchanged.
  if (unspecified_p(value) || !NILP(Fequal(old_value, value))) return face;

  // A font-related change to `default' also changes the frame's own font. This waits until the
  // vector is complete, because a font cannot be chosen well from a half-filled one.
  if (EQ(face, Qdefault) && f && (font_prop_of_slot(slot) >= 0 || slot == LFACE_FONT_INDEX) &&
      lface_fully_specified_p(lface)) {
    lisp_object font = AREF(lface, LFACE_FONT_INDEX);
    if (FRAME_WINDOW_P(f) && !unspecified_p(font)) {
      // After a change of weight, say, the slot may hold no opened font; one is loaded from the
      // current attributes. If none is found, the attribute stays set and the frame keeps its
      // font.
      if (!FONT_OBJECT_P(font)) {
        font = font_load_for_lface(f, lface_slots(lface), copy_font_spec(font));
        if (NILP(font)) return face;
        ASET(lface, LFACE_FONT_INDEX, font);
      }
      f->default_face_done_p = false;
      gui_set_frame_parameters_1(f, list2(Fcons(Qfont, font), Fcons(Qfont_parameter, Qnil)), true);
    }
    return face;
  }
  if (EQ(face, Qmenu)) {
    if (f) {
      // The flag lives in the face cache, so a frame without one is given an empty cache first.
      if (!f->face_cache_) f->face_cache_ = make_face_cache(f);
      f->face_cache_->menu_face_changed = true;
    } else {
      menu_face_changed_default = true;
    }
    return face;
  }
  lisp_object param = parameter_of_face_attribute(face, attr);
  if (!NILP(param)) {
    // A change to the defaults goes into the alist for future frames, a change on a frame into
    // that frame's parameters.
    if (!f)
      store_in_alist(&Vdefault_frame_alist, param, value);
    else
      Fmodify_frame_parameters(frame, list1(Fcons(param, value)));
  }
  return face;
}

DEFUN("internal-set-lisp-face-attribute-from-resource", Finternal_set_lisp_face_attribute_from_resource,
      Sinternal_set_lisp_face_attribute_from_resource, 3, 4, 0,
      "Set attribute ATTR of FACE on FRAME from VALUE, the string of an X resource.")
(lisp_object face, lisp_object attr, lisp_object value, lisp_object frame) {
  CHECK_SYMBOL(face);
  CHECK_SYMBOL(attr);
  CHECK_STRING(value);
  // Tested first, so the word works for any attribute, numeric ones included.
  if (ascii_caseless_is(value, "unspecified")) {
    value = Qunspecified;
  } else if (EQ(attr, QCheight)) {
    // "120" becomes 120. Relative heights cannot come from a resource, as anything but a positive
    // integer is refused.
    value = Fstring_to_number(value, Qnil);
    if (!FIXNUMP(value) || XFIXNUM(value) <= 0) signal_error("Invalid face height from X resource", value);
  } else if (EQ(attr, QCbold) || EQ(attr, QCitalic) || EQ(attr, QCreverse_video) || EQ(attr, QCinverse_video) ||
             EQ(attr, QCextend)) {
    value = face_boolean_x_resource_value(value, true);
  } else if (EQ(attr, QCweight) || EQ(attr, QCslant) || EQ(attr, QCwidth)) {
    value = Fintern(value, Qnil);
  } else if (EQ(attr, QCunderline) || EQ(attr, QCoverline) || EQ(attr, QCstrike_through)) {
    // Other words stay strings: they name colours.
    lisp_object boolean = face_boolean_x_resource_value(value, false);
    // A fixnum back means that the word was no boolean, so the string is kept and checked later as
    // a colour.
    if (SYMBOLP(boolean)) value = boolean;
  } else if (EQ(attr, QCbox) || EQ(attr, QCinherit)) {
    // The text is read as Lisp, which allows lists; only the first object in it counts.
    value = Fcar(Fread_from_string(value, Qnil, Qnil));
  }
  // Only the text is converted here. Whether the value suits the attribute is left to the setter,
  // which also does the storing.
  return Finternal_set_lisp_face_attribute(face, attr, value, frame);
}

DEFUN("internal-get-lisp-face-attribute", Finternal_get_lisp_face_attribute, Sinternal_get_lisp_face_attribute, 2,
      3, 0,
      "Return the value of attribute KEYWORD of face SYMBOL on FRAME.\n"
      "FRAME t reads the definition for new frames, nil the selected frame's.")
(lisp_object symbol, lisp_object keyword, lisp_object frame) {
  CHECK_SYMBOL(symbol);
  CHECK_SYMBOL(keyword);
  lisp_object lface = lface_for_getter(symbol, frame);
  int slot = attribute_slot(keyword);
  // :bold and :italic can be set but not read, as they have no slot of their own.
  if (slot == 0) signal_error("Invalid face attribute name", keyword);
  lisp_object value = AREF(lface, slot);
  // The internal marker is hidden from Lisp, which sees the attribute as plain `unspecified'.
  return EQ(value, QCignore_defface) ? Qunspecified : value;
}

DEFUN("internal-lisp-face-attribute-values", Finternal_lisp_face_attribute_values,
      Sinternal_lisp_face_attribute_values, 1, 1, 0,
      "Return the list of fixed values attribute ATTR may take, or nil when it takes others.")
(lisp_object attr) {
  CHECK_SYMBOL(attr);
  // Some of these also take other values, such as colour strings; the list holds the two fixed
  // ones.
  if (EQ(attr, QCunderline) || EQ(attr, QCoverline) || EQ(attr, QCstrike_through) || EQ(attr, QCinverse_video) ||
      EQ(attr, QCreverse_video) || EQ(attr, QCextend))
    return list2(Qt, Qnil);
  return Qnil;
}

DEFUN("internal-lisp-face-equal-p", Finternal_lisp_face_equal_p, Sinternal_lisp_face_equal_p, 2, 3, 0,
      "Return t when faces FACE1 and FACE2 have equal attributes on FRAME.\n"
      "FRAME t compares the definitions for new frames, nil the selected frame's.")
(lisp_object face1, lisp_object face2, lisp_object frame) {
  // Both names are resolved and looked up before comparing, so a missing face signals instead of
  // giving nil.
  lisp_object lface1 = lface_for_getter(face1, frame);
  lisp_object lface2 = lface_for_getter(face2, frame);
  return lface_equal_p(lface_slots(lface1), lface_slots(lface2)) ? Qt : Qnil;
}

DEFUN("internal-lisp-face-empty-p", Finternal_lisp_face_empty_p, Sinternal_lisp_face_empty_p, 1, 2, 0,
      "Return t when every attribute of FACE on FRAME is unspecified.\n"
      "FRAME t reads the definition for new frames, nil the selected frame's.")
(lisp_object face, lisp_object frame) {
  lisp_object lface = lface_for_getter(face, frame);
  for (int i = 1; i < LFACE_VECTOR_SIZE; i++)
    if (!EQ(AREF(lface, i), Qunspecified)) return Qnil;
  return Qt;
}

// The frame's merged `default' vector becomes its realized default face at
// once, and the defaults' colours its colour parameters.
static void merge_in_default_face(frame *f, lisp_object global, lisp_object local) {
  face *dflt = FACE_FROM_ID_OR_NULL(f, 0);
  // Without a realized default face there is nothing to merge onto yet.
  if (!dflt) return;
  lisp_object attrs[LFACE_VECTOR_SIZE], lvec[LFACE_VECTOR_SIZE];
  // The attributes are copied out because realize_face frees this face before it reads them. DFLT
  // must not be used after that call.
  std::memcpy(attrs, dflt->lface, sizeof attrs);
  for (int i = 0; i < LFACE_VECTOR_SIZE; i++) lvec[i] = AREF(local, i);
  ptrdiff_t count = specpdl_depth();
  // Keeps redisplay out while the default face is between its old and new state; unbind_to lifts
  // this again.
  specbind(Qinhibit_redisplay, Qt);
  merge_face_vectors(nullptr, f, lvec, attrs, nullptr);
  // Writes the merged result back, so the frame's definition holds the same attributes its
  // realized face was made from.
  for (int i = 1; i < LFACE_VECTOR_SIZE; i++) ASET(local, i, attrs[i]);
  // Replaces the face at id 0. Its slot has just been emptied and is the lowest free one, so the
  // new face gets id 0 again.
  face *fresh = realize_face(f->face_cache_, attrs, 0);
  unbind_to(count, Qnil);
  lisp_object frame = make_lisp_frame(f);
  // A font given for new frames becomes the frame's font too.
  bool font_given = false;
  for (int i : {LFACE_FAMILY_INDEX, LFACE_FOUNDRY_INDEX, LFACE_HEIGHT_INDEX, LFACE_WEIGHT_INDEX, LFACE_SLANT_INDEX,
                LFACE_SWIDTH_INDEX, LFACE_FONT_INDEX})
    font_given |= !unspecified_p(AREF(global, i));
  // FRESH has no font on a text terminal, where this step is skipped.
  if (font_given && fresh && fresh->font) {
    lisp_object font = list1(Fcons(Qfont, fresh->font->props[FONT_NAME_INDEX]));
    if (FRAME_WINDOW_P(f))
      gui_set_frame_parameters_1(f, font, true);
    else
      Fmodify_frame_parameters(frame, font);
  }
  // The colours are taken from the defaults, so a parameter changes only if the new-frame
  // definition names that colour.
  lisp_object fg = AREF(global, LFACE_FOREGROUND_INDEX), bg = AREF(global, LFACE_BACKGROUND_INDEX);
  if (STRINGP(fg)) Fmodify_frame_parameters(frame, list1(Fcons(Qforeground_color, fg)));
  if (STRINGP(bg)) Fmodify_frame_parameters(frame, list1(Fcons(Qbackground_color, bg)));
}

DEFUN("internal-merge-in-global-face", Finternal_merge_in_global_face, Sinternal_merge_in_global_face, 2, 2, 0,
      "Give FACE on FRAME every attribute its definition for new frames specifies.")
(lisp_object face, lisp_object frame) {
  CHECK_LIVE_FRAME(frame);
  struct frame *f = XFRAME(frame);
  lisp_object global = lface_from_face_name(nullptr, face, true);
  // The defaults must know the face, but the frame need not: it gets an empty vector before the
  // merge.
  lisp_object local = lface_from_face_name(f, face, false);
  if (NILP(local)) local = Finternal_make_lisp_face(face, frame);
  for (int i = 1; i < LFACE_VECTOR_SIZE; i++) {
    lisp_object g = AREF(global, i);
    // The marker clears the frame's slot, whereas plain `unspecified' leaves it alone. Any other
    // value replaces what the frame had.
    if (EQ(g, QCignore_defface))
      ASET(local, i, Qunspecified);
    else if (!EQ(g, Qunspecified))
      ASET(local, i, g);
  }
  if (EQ(face, Qdefault)) merge_in_default_face(f, global, local);
  return Qnil;
}

DEFUN("frame--face-hash-table", Fframe__face_hash_table, Sframe__face_hash_table, 0, 1, 0,
      "Return the hash table of FRAME's faces (nil: the selected frame).")
(lisp_object frame) { return decode_live_frame(frame)->face_table; }

DEFUN("internal-face-x-get-resource", Finternal_face_x_get_resource, Sinternal_face_x_get_resource, 2, 3, 0,
      "Return the value of X resource RESOURCE of class CLASS on FRAME's display, or nil.")
(lisp_object resource, lisp_object class_, lisp_object frame) {
  CHECK_STRING(resource);
  CHECK_STRING(class_);
  // Only a window-system frame has a display with a resource database.
  struct frame *f = decode_live_frame(frame);
  if (!FRAME_WINDOW_P(f)) return Qnil;
  auto *dpyinfo = static_cast<x_display_info *>(f->terminal_->display_info);
  // Input is blocked around the resource lookup, as around other calls that reach the window
  // system.
  block_input();
  lisp_object value = gui_display_get_resource(dpyinfo, resource, class_, Qnil, Qnil);
  unblock_input();
  return value;
}

// ---------------------------------------------------------------------------
// Whether a display can show attributes distinguishably.

namespace {

// Narrower than unspecified_p: only `unspecified' itself counts as not asked for.
bool specified_p(lisp_object v) { return !EQ(v, Qunspecified); }

// Gives the weight number without its low eight bits, or -1 for an unknown weight, so that callers
// can compare it with 100.
int weight_numeric(lisp_object v) {
  if (!SYMBOLP(v)) return -1;
  int n = font_style_to_value(FONT_WEIGHT_INDEX, v, false);
  return n < 0 ? -1 : n >> 8;
}
int slant_numeric(lisp_object v) {
  if (!SYMBOLP(v)) return -1;
  int n = font_style_to_value(FONT_SLANT_INDEX, v, false);
  return n < 0 ? -1 : n >> 8;
}

bool underline_style_known(lisp_object style, bool window_system) {
  // On a window system only these two styles count as supported; a terminal may be asked for the
  // five.
  if (window_system) return EQ(style, Qline) || EQ(style, Qwave);
  return EQ(style, Qline) || EQ(style, Qdouble_line) || EQ(style, Qwave) || EQ(style, Qdots) || EQ(style, Qdashes);
}

// Looks at the first key only, so a list that begins with :color is not treated as styled.
bool styled_underline_p(lisp_object v) { return CONSP(v) && EQ(XCAR(v), QCstyle); }
lisp_object underline_style_of(lisp_object v) { return CONSP(XCDR(v)) ? XCAR(XCDR(v)) : Qnil; }

int64_t distance(const color_record &a, const color_record &b) { return color_distance(&a, &b); }

// ATTRS against the default face DEF on text-terminal frame F.
bool tty_supports_face_attributes_p(frame *f, const lisp_object *attrs, const face *def) {
  const lisp_object *d = def->lface;
  // Collects what the terminal must be able to do; the question is put once, at the end, after
  // each cheaper reason to refuse.
  unsigned caps = 0;
  // A text terminal has no way to show these, so asking for any of them settles the matter.
  for (int i : {LFACE_FAMILY_INDEX, LFACE_FOUNDRY_INDEX, LFACE_STIPPLE_INDEX, LFACE_HEIGHT_INDEX, LFACE_SWIDTH_INDEX,
                LFACE_OVERLINE_INDEX, LFACE_BOX_INDEX})
    if (specified_p(attrs[i])) return false;
  int w = weight_numeric(attrs[LFACE_WEIGHT_INDEX]);
  if (specified_p(attrs[LFACE_WEIGHT_INDEX]) && w >= 0) {
    int dw = weight_numeric(d[LFACE_WEIGHT_INDEX]);
    // A weight in the same class as the default's would look no different, so it is refused. Above
    // 100 the terminal must do bold, below 100 dim; exactly 100 needs nothing, but counts only
    // against a default of another weight.
    if (w > 100) {
      if (dw > 100) return false;
      caps |= TTY_CAP_BOLD;
    } else if (w == 100) {
      if (dw == 100) return false;
    } else {
      if (dw >= 0 && dw < 100) return false;
      caps |= TTY_CAP_DIM;
    }
  }
  int sl = slant_numeric(attrs[LFACE_SLANT_INDEX]);
  if (specified_p(attrs[LFACE_SLANT_INDEX]) && sl >= 0) {
    // An upright slant, or the slant the default has already, gives nothing to tell apart.
    if (sl == 100 || sl == slant_numeric(d[LFACE_SLANT_INDEX])) return false;
    caps |= TTY_CAP_ITALIC;
  }
  lisp_object u = attrs[LFACE_UNDERLINE_INDEX];
  if (specified_p(u)) {
    caps |= TTY_CAP_UNDERLINE;
    if (STRINGP(u)) {
      // Any colour of line will do: nothing more to ask.
    } else if (styled_underline_p(u)) {
      if (!underline_style_known(underline_style_of(u), false)) return false;
    } else if (face_attr_equal_p(u, d[LFACE_UNDERLINE_INDEX])) {
      return false;
    }
  }
  if (specified_p(attrs[LFACE_INVERSE_INDEX])) {
    // Equal to the default means no visible difference.
    if (face_attr_equal_p(attrs[LFACE_INVERSE_INDEX], d[LFACE_INVERSE_INDEX])) return false;
    caps |= TTY_CAP_INVERSE;
  }
  if (specified_p(attrs[LFACE_STRIKE_THROUGH_INDEX])) {
    if (face_attr_equal_p(attrs[LFACE_STRIKE_THROUGH_INDEX], d[LFACE_STRIKE_THROUGH_INDEX])) return false;
    caps |= TTY_CAP_STRIKE_THROUGH;
  }
  // A colour counts when the terminal has one near it and far from the default's.
  color_record tty_color[2] = {}, std_color[2] = {};
  int slots[2] = {LFACE_FOREGROUND_INDEX, LFACE_BACKGROUND_INDEX};
  for (int k = 0; k < 2; k++) {
    lisp_object c = attrs[slots[k]];
    if (!STRINGP(c)) continue;
    if (face_attr_equal_p(c, d[slots[k]])) return false;
    if (!tty_lookup_color(f, c, &tty_color[k], &std_color[k])) return false;
    // Three steps to a colour: it must be found, the terminal's version must lie within 10000 of
    // the real one, and it must be more than 10000 away from what the default shows.
    if (distance(tty_color[k], std_color[k]) > 10000) return false;
    color_record def_tty = {};
    if (STRINGP(d[slots[k]]) && tty_lookup_color(f, d[slots[k]], &def_tty, nullptr) &&
        distance(def_tty, tty_color[k]) <= 10000)
      return false;
  }
  if (STRINGP(attrs[LFACE_FOREGROUND_INDEX]) && STRINGP(attrs[LFACE_BACKGROUND_INDEX])) {
    // Compares the contrast asked for with the contrast the terminal gives. If the true colours
    // are 50000 apart and the terminal's 30000, the difference of 20000 is over the limit and the
    // pair is refused.
    int64_t delta = distance(std_color[0], std_color[1]) - distance(tty_color[0], tty_color[1]);
    if (delta > 10000 || delta < -10000) return false;
  }
  return tty_capable_p(frame_tty(f), caps);
}

// Whether two names of a font property are the same, ignoring case unless
// DRIVER tells case apart.
bool same_font_name(lisp_object a, lisp_object b, const font_driver *driver) {
  if (EQ(a, b)) return true;
  // Nil is a symbol too, so it is ruled out explicitly; otherwise a missing name would be compared
  // as the text "nil".
  if (driver->case_sensitive || !SYMBOLP(a) || !SYMBOLP(b) || NILP(a) || NILP(b)) return false;
  // Fcompare_strings returns t for equal strings and a number otherwise, hence the comparison with
  // t.
  return EQ(Fcompare_strings(SYMBOL_NAME(a), Qnil, Qnil, SYMBOL_NAME(b), Qnil, Qnil, Qt), Qt);
}

// ATTRS against the default face DEF on window-system frame F.
bool gui_supports_face_attributes_p(frame *f, const lisp_object *attrs, face *def) {
  const lisp_object *d = def->lface;
  lisp_object merged[LFACE_VECTOR_SIZE];
  // `reset' stands for the default's own value, so such an attribute compares equal below and is
  // reported as not distinguishable.
  for (int i = 0; i < LFACE_VECTOR_SIZE; i++) merged[i] = i > 0 && EQ(attrs[i], Qreset) ? d[i] : attrs[i];
  for (int i : {LFACE_UNDERLINE_INDEX, LFACE_INVERSE_INDEX, LFACE_EXTEND_INDEX, LFACE_FOREGROUND_INDEX,
                LFACE_DISTANT_FOREGROUND_INDEX, LFACE_BACKGROUND_INDEX, LFACE_STIPPLE_INDEX, LFACE_OVERLINE_INDEX,
                LFACE_STRIKE_THROUGH_INDEX, LFACE_BOX_INDEX})
    if (specified_p(merged[i]) && face_attr_equal_p(merged[i], d[i])) return false;
  bool font_asked = false;
  for (int i : {LFACE_FAMILY_INDEX, LFACE_FOUNDRY_INDEX, LFACE_HEIGHT_INDEX, LFACE_WEIGHT_INDEX, LFACE_SLANT_INDEX,
                LFACE_SWIDTH_INDEX})
    font_asked |= specified_p(merged[i]);
  // Without a font attribute the checks above have nearly settled the answer; only an underline
  // style can still refuse.
  if (!font_asked) {
    lisp_object u = attrs[LFACE_UNDERLINE_INDEX];
    return !styled_underline_p(u) || underline_style_known(underline_style_of(u), true);
  }
  lisp_object full[LFACE_VECTOR_SIZE];
  std::memcpy(full, d, sizeof full);
  merge_face_vectors(nullptr, f, attrs, full, nullptr);
  // Realizes the face the attributes would give and caches it on F like any other, so the font
  // that was really found can be examined.
  face *fc = FACE_FROM_ID_OR_NULL(f, lookup_face(f, full));
  if (!fc) error("Cannot make face");
  // The same font means that the request changed nothing visible.
  if (!fc->font || fc->font == def->font) return false;
  lisp_object a = make_lisp_ptr(fc->font, Lisp_Vectorlike), b = make_lisp_ptr(def->font, Lisp_Vectorlike);
  for (int i = FONT_TYPE_INDEX; i <= FONT_SIZE_INDEX; i++) {
    lisp_object x = AREF(a, i), y = AREF(b, i);
    if (EQ(x, y)) continue;
    // Foundry to registry are names, which may differ in case alone. One real difference in any
    // property is enough to answer yes.
    bool named = i >= FONT_FOUNDRY_INDEX && i <= FONT_REGISTRY_INDEX;
    if (named && same_font_name(x, y, fc->font->driver)) continue;
    return true;
  }
  return false;
}

}  // namespace

DEFUN("display-supports-face-attributes-p", Fdisplay_supports_face_attributes_p,
      Sdisplay_supports_face_attributes_p, 1, 2, 0,
      "Return non-nil when DISPLAY can show the face attributes ATTRIBUTES apart\n"
      "from its default face.  DISPLAY is a frame, a display name, or nil for the\n"
      "selected frame.")
(lisp_object attributes, lisp_object display) {
  // In batch mode or before start-up is complete there is no display to ask.
  if (noninteractive || !initialized) return Qnil;
  lisp_object target = display;
  if (NILP(display)) {
    target = selected_frame;
  } else if (!FRAMEP(display)) {
    // A display name picks the first frame whose `display' parameter equals it. With no match the
    // target stays nil and the error below reports the argument as given.
    target = Qnil;
    lisp_object tail, fr;
    FOR_EACH_FRAME(tail, fr) {
      if (!NILP(Fequal(get_frame_param(XFRAME(fr), Qdisplay), display))) {
        target = fr;
        break;
      }
    }
  }
  if (!FRAMEP(target) || !FRAME_LIVE_P(XFRAME(target))) wrong_type_argument(Qframe_live_p, display);
  frame *f = XFRAME(target);
  lisp_object attrs[LFACE_VECTOR_SIZE];
  // Starts from an empty face, so after the merge only what the caller asked for is specified.
  for (lisp_object &a : attrs) a = Qunspecified;
  merge_face_ref(nullptr, f, attributes, attrs, true, nullptr, 0);
  face *def = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  if (!def) {
    // The comparison needs a default face, so the basic faces are realized on demand; the lookup
    // is repeated because the first one found nothing.
    if (!realize_basic_faces(f)) error("Cannot realize default face");
    def = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
    if (!def) error("Cannot realize default face");
  }
  bool ok = FRAME_TERMCAP_P(f) ? tty_supports_face_attributes_p(f, attrs, def)
                               : gui_supports_face_attributes_p(f, attrs, def);
  return ok ? Qt : Qnil;
}

DEFUN("bitmap-spec-p", Fbitmap_spec_p, Sbitmap_spec_p, 1, 1, 0,
      "Return t when OBJECT is a bitmap file name or a list (WIDTH HEIGHT DATA ...)\n"
      "whose string DATA holds at least HEIGHT rows of WIDTH bits.")
(lisp_object object) { return bitmap_spec_p(object) ? Qt : Qnil; }

// ---------------------------------------------------------------------------
// Start-up.

void init_xfaces() {
  // A dump brings the defaults table back but not the native id count.  The
  // table is Lisp's to change before the dump, so the ids are sized from the
  // largest one it holds, not from its count of entries.
  lisp_object table = Vface_new_frame_defaults;
  // With no faces in the table the ids stay as they are.
  if (!HASH_TABLE_P(table) || XFIXNUM(Fhash_table_count(table)) == 0) return;
  lisp_hash_table *h = XHASH_TABLE(table);
  intmax_t max_id = -1;
  for (ptrdiff_t i = 0; i < HASH_TABLE_SIZE(h); i++) {
    // Free slots of the hash table hold no face and must be skipped in both passes.
    if (hash_unused_entry_key_p(HASH_KEY(h, i))) continue;
    lisp_object id = Fcar(HASH_VALUE(h, i));
    // Entries whose id is no natural number are passed over, here and below, so they cannot be
    // used as an index.
    if (FIXNATP(id) && XFIXNUM(id) > max_id) max_id = XFIXNUM(id);
  }
  if (max_id >= lface_id_max) memory_full(SIZE_MAX);
  // With ids 0, 1 and 7 in the table the next id is 8 and the vector has 8 slots; the slots for 2
  // to 6 stay nil.
  next_lface_id = ptrdiff_t(max_id + 1);
  lface_id_table = make_vector(next_lface_id, Qnil);
  for (ptrdiff_t i = 0; i < HASH_TABLE_SIZE(h); i++) {
    lisp_object key = HASH_KEY(h, i);
    if (hash_unused_entry_key_p(key)) continue;
    lisp_object id = Fcar(HASH_VALUE(h, i));
    if (FIXNATP(id)) ASET(lface_id_table, XFIXNUM(id), key);
  }
}

void syms_of_xfaces() {
  // No comment
  syms_of_xfaces_color();
  syms_of_xfaces_realize();
  syms_of_xfaces_basic();
  DEFSYM(Qface, "face");
  DEFSYM(Qface_alias, "face-alias");
  DEFSYM(Qface_no_inherit, "face-no-inherit");
  DEFSYM(Qbitmap_spec_p, "bitmap-spec-p");
  // These three are the values special_value_p recognises.
  DEFSYM(Qunspecified, "unspecified");
  DEFSYM(QCignore_defface, ":ignore-defface");
  DEFSYM(Qreset, "reset");
  DEFSYM(QCfamily, ":family");
  DEFSYM(QCfoundry, ":foundry");
  DEFSYM(QCwidth, ":width");
  DEFSYM(QCheight, ":height");
  DEFSYM(QCweight, ":weight");
  DEFSYM(QCslant, ":slant");
  DEFSYM(QCunderline, ":underline");
  DEFSYM(QCinverse_video, ":inverse-video");
  DEFSYM(QCreverse_video, ":reverse-video");
  DEFSYM(QCforeground, ":foreground");
  DEFSYM(QCbackground, ":background");
  DEFSYM(QCstipple, ":stipple");
  DEFSYM(QCoverline, ":overline");
  DEFSYM(QCstrike_through, ":strike-through");
  DEFSYM(QCbox, ":box");
  DEFSYM(QCfont, ":font");
  DEFSYM(QCinherit, ":inherit");
  DEFSYM(QCfontset, ":fontset");
  DEFSYM(QCdistant_foreground, ":distant-foreground");
  DEFSYM(QCextend, ":extend");
  DEFSYM(QCbold, ":bold");
  DEFSYM(QCitalic, ":italic");
  DEFSYM(Qnormal, "normal");
  DEFSYM(Qbold, "bold");
  DEFSYM(Qitalic, "italic");
  DEFSYM(QCcolor, ":color");
  DEFSYM(QCstyle, ":style");
  DEFSYM(QCposition, ":position");
  DEFSYM(QCline_width, ":line-width");
  DEFSYM(Qline, "line");
  DEFSYM(Qdouble_line, "double-line");
  DEFSYM(Qwave, "wave");
  DEFSYM(Qdots, "dots");
  DEFSYM(Qdashes, "dashes");
  DEFSYM(Qpressed_button, "pressed-button");
  DEFSYM(Qreleased_button, "released-button");
  DEFSYM(Qflat_button, "flat-button");
  DEFSYM(Qforeground_color, "foreground-color");
  DEFSYM(Qbackground_color, "background-color");
  DEFSYM(Qscroll_bar_foreground, "scroll-bar-foreground");
  DEFSYM(Qscroll_bar_background, "scroll-bar-background");
  DEFSYM(Qborder_color, "border-color");
  DEFSYM(Qcursor_color, "cursor-color");
  DEFSYM(Qmouse_color, "mouse-color");
  DEFSYM(Qdefault, "default");
  DEFSYM(Qscroll_bar, "scroll-bar");
  DEFSYM(Qborder, "border");
  DEFSYM(Qcursor, "cursor");
  DEFSYM(Qmouse, "mouse");
  DEFSYM(Qmenu, "menu");
  DEFSYM(QCfiltered, ":filtered");
  DEFSYM(QCwindow, ":window");

  // The collector is told of the variable, not of its present value, so the larger tables put
  // there later are protected as well.
  staticpro(&lface_id_table);
  // Empty at first; making the first face enlarges it.
  lface_id_table = make_vector(0, Qnil);

  DEFVAR_BOOL("face-filters-always-match", face_filters_always_match,
              "Non-nil means every filtered face reference matches.");
  face_filters_always_match = false;
  DEFVAR_LISP("face--new-frame-defaults", Vface_new_frame_defaults,
              "Hash table of face definitions for new frames: FACE -> (ID . VECTOR).");
  // Keys are compared by identity, which suits symbols, and entries are not weak, so a defined
  // face stays alive.
  Vface_new_frame_defaults = make_hash_table(&hashtest_eq, 33, Weak_None, false);
  DEFVAR_LISP("face-default-stipple", Vface_default_stipple,
              "Bitmap for the background of faces whose background colour cannot be shown.");
  // A bitmap name; realize_gui_face uses it when the background colour is not supported.
  Vface_default_stipple = build_string("gray3");
  DEFVAR_LISP("tty-defined-color-alist", Vtty_defined_color_alist,
              "Alist of the colours defined on text terminals: (NAME INDEX R G B).");
  Vtty_defined_color_alist = Qnil;
  DEFVAR_LISP("scalable-fonts-allowed", Vscalable_fonts_allowed,
              "Which scalable fonts may be used: t all, nil none, or a list of name patterns.");
  Vscalable_fonts_allowed = Qnil;
  DEFVAR_LISP("face-ignored-fonts", Vface_ignored_fonts, "Patterns of font names never used for faces.");
  Vface_ignored_fonts = list1(build_string("Noto Color Emoji"));
  DEFVAR_LISP("face-remapping-alist", Vface_remapping_alist,
              "Faces to show in place of others: elements (FACE . REPLACEMENT...).\n"
              "Each REPLACEMENT is a face reference.");
  Vface_remapping_alist = Qnil;
  DEFVAR_LISP("face-font-rescale-alist", Vface_font_rescale_alist,
              "Alist of (FONT-NAME-REGEXP . FACTOR) scaling the sizes of fonts.");
  Vface_font_rescale_alist = Qnil;
  DEFVAR_INT("face-near-same-color-threshold", face_near_same_color_threshold,
             "Colour distance below which a foreground counts as too near its background.");
  // realize_gui_face uses a face's distant foreground when the distance between its two colours is
  // below this.
  face_near_same_color_threshold = 30000;
  DEFVAR_LISP("face-font-lax-matched-attributes", Vface_font_lax_matched_attributes,
              "Font attributes relaxed when a face's font is loaded: t, nil or a list of keywords.");
  // With t, relax_font_spec clears weight, slant and width in the spec before a font is loaded.
  Vface_font_lax_matched_attributes = Qt;
}
