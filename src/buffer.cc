// Buffers: the static tables of per-buffer variables (defaults, local-flag
// indices, symbols), making and finding buffers, the current buffer and the
// switch between buffers, and reading a variable's value in a given buffer.

#include "buffer.h"

#include "alloc.h"
#include "category.h"
#include "chartab.h"
#include "data.h"
#include "fns.h"
#include "lread.h"
#include "pdumper.h"
#include "rerid.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

// Keeps the per-buffer variables, the list of named buffers and the current buffer, and checks
// that a buffer's text and positions agree. Three static records shaped like a buffer share one
// slot offset per variable: its default value, its local-flag class and its symbol.
// init_buffer_once fills the classes and defaults and makes the first buffer; it must run before
// syms_of_buffer, whose definitions abort on a slot without a class. Selecting a buffer goes
// through set_buffer_internal_2, which carries over the undo list, the position markers and the
// natively stored local variables.
alignas(8) buffer buffer_defaults;
// Each slot holds a fixnum class instead of a value: -1 for always local, 0 for no variable, and
// above 0 an index into a buffer's local_flags.
alignas(8) buffer buffer_local_flags;
// Each slot holds the symbol of the variable stored at that offset, entered by defvar_per_buffer.
alignas(8) buffer buffer_local_symbols;
// One more than the highest index given out, so 44 once init_buffer_once has assigned 1 to 43.
int last_per_buffer_idx;
// Indexed by local-flag class, not by slot offset.
unsigned char buffer_permanent_local_flags[MAX_PER_BUFFER_VARS];
// A list of (NAME . BUFFER) pairs in order of creation, as Fget_buffer_create appends at the end.
lisp_object Vbuffer_alist;
static lisp_object QSFundamental;  // "Fundamental", the mode name of every new buffer

constexpr int FIRST_SLOT = PER_BUFFER_VAR_OFFSET(name);
constexpr int LAST_SLOT = PER_BUFFER_VAR_OFFSET(cursor_in_non_selected_windows);
// Steps through the record one Lisp word at a time, both end slots included, so the slots between
// name and cursor_in_non_selected_windows must be contiguous Lisp objects.
#define FOR_EACH_PER_BUFFER_SLOT(offset) \
  for (int offset = FIRST_SLOT; offset <= LAST_SLOT; offset += int(sizeof(lisp_object)))

// Rejects the always-local class -1 as well as indices never given out.
bool valid_per_buffer_idx(int idx) { return 0 <= idx && idx < last_per_buffer_idx; }

// Tells whether CELL lies inside buffer_defaults. *OFFSET is written only on success, so a caller
// must test the result before reading it.
bool offset_in_buffer_defaults(const void *cell, int *offset) {
  const char *p = static_cast<const char *>(cell), *base = reinterpret_cast<const char *>(&buffer_defaults);
  if (p < base || p >= base + sizeof(buffer)) return false;
  *offset = int(p - base);
  return true;
}

// Binds the Lisp variable NAME to a slot of the buffer record. ADDRESS is the slot inside
// buffer_defaults; its offset is stored in FWD, so the same forwarder serves any buffer. FWD is
// kept by pointer in the symbol and must live as long as the symbol does.
void defvar_per_buffer(lisp_fwd *fwd, const char *name, lisp_object *address, lisp_object predicate) {
  int offset;
  if (!offset_in_buffer_defaults(address, &offset)) rerid_abort(__FILE__, __LINE__, "per-buffer slot outside the record");
  // Class 0 means that init_buffer_once gave the slot no class. Such a variable would be left out
  // when reset_buffer_local_variables copies defaults, so a forgotten entry stops start-up here.
  if (PER_BUFFER_IDX(offset) == 0) rerid_abort(__FILE__, __LINE__, "per-buffer variable without a local-flag class");
  lisp_object sym = intern_c_string(name);
  fwd->kind = FWD_BUFFER_OBJ;
  fwd->offset = offset;
  fwd->u.predicate = predicate;
  lisp_symbol *s = XBARE_SYMBOL(sym);
  set_sym_declared_special(s, true);
  set_sym_redirect(s, SYMBOL_FORWARDED);
  s->val.fwd = fwd;
  per_buffer_value(&buffer_local_symbols, offset) = sym;
}

// --- Resetting -------------------------------------------------------------------------

void reset_buffer(buffer *b) {
  BVAR(b, file_name) = Qnil;
  BVAR(b, file_truename) = Qnil;
  // A new buffer inherits the directory of the buffer current at the time. The test is needed
  // during init_buffer_once, where records are reset before any buffer is current.
  BVAR(b, directory) = current_buffer ? BVAR(current_buffer, directory) : Qnil;
  b->modtime_sec = 0;
  b->modtime_nsec = -2;  // no time recorded
  b->modtime_size = -1;
  BVAR(b, saved_size) = make_fixnum(0);
  b->last_window_start = 1;
  b->prevent_redisplay_optimizations = true;
  b->clip_changed = false;
  b->long_line_optimizations = false;
  BVAR(b, backed_up) = Qnil;
  BVAR(b, local_minor_modes) = Qnil;
  b->auto_save_modified = 0;
  b->auto_save_failure_time = 0;
  BVAR(b, auto_save_file_name) = Qnil;
  BVAR(b, read_only) = Qnil;
  // Only the pointer is cleared; no overlay is freed or detached here.
  b->overlays = nullptr;
  BVAR(b, mark_active) = Qnil;
  BVAR(b, point_before_scroll) = Qnil;
  BVAR(b, file_format) = Qnil;
  BVAR(b, auto_save_file_format) = Qt;
  BVAR(b, last_selected_window) = Qnil;
  BVAR(b, display_count) = make_fixnum(0);
  BVAR(b, display_time) = Qnil;
  // This variable has class -1, and reset_buffer_local_variables copies defaults only for classes
  // above 0, so the default has to be copied here.
  BVAR(b, enable_multibyte_characters) = BVAR(&buffer_defaults, enable_multibyte_characters);
  BVAR(b, cursor_type) = BVAR(&buffer_defaults, cursor_type);
  BVAR(b, line_spacing) = BVAR(&buffer_defaults, line_spacing);
  b->display_error_modiff = 0;
}

// Returns B to the fundamental mode with no local bindings. Always-local slots such as the file
// name have class -1 and are left alone by the loop, apart from the few assigned by name here.
void reset_buffer_local_variables(buffer *b, int mode) {
  // Only the reset of new buffers exists so far; kill-all-local-variables
  // (modes 0 and 2) keeps permanent locals and notifies watchers.
  eassert(mode == 1);
  (void)mode;
  BVAR(b, major_mode) = Qfundamental_mode;
  BVAR(b, keymap) = Qnil;
  BVAR(b, mode_name) = QSFundamental;
  reset_buffer_case_tables(b);
  BVAR(b, invisibility_spec) = Qt;
  BVAR(b, local_var_alist) = Qnil;
  // A zero flag marks the variable as not local in this buffer. Index 0 belongs to no variable,
  // and clearing it does no harm.
  for (int i = 0; i < last_per_buffer_idx; i++) b->local_flags[i] = 0;
  FOR_EACH_PER_BUFFER_SLOT(offset) {
    // The default is copied into the buffer's own slot, so a variable that is not local can be
    // read from the buffer record without consulting buffer_defaults.
    if (PER_BUFFER_IDX(offset) > 0) per_buffer_value(b, offset) = per_buffer_value(&buffer_defaults, offset);
  }
}

// --- Finding and making buffers --------------------------------------------------------------

// Buffer names compare by their text.
static bool same_name(lisp_object a, lisp_object b) {
  // Both counts are compared, so a 1-character multibyte name of 2 bytes differs from a
  // 2-character unibyte name with the same bytes. The equal byte counts also keep memcmp inside
  // both strings. Case matters.
  return SCHARS(a) == SCHARS(b) && SBYTES(a) == SBYTES(b) && std::memcmp(SDATA(a), SDATA(b), SBYTES(a)) == 0;
}

// Ends in an error on either path. A string is reported as an unknown name, any other object as an
// invalid argument.
void nsberror(lisp_object spec) {
  if (STRINGP(spec)) error("No buffer named %s", SSDATA(spec));
  error("Invalid buffer argument");
}

// A buffer object comes back without a look at the list, even when it has been killed, so callers
// that need a live buffer must test for that, as Fset_buffer does.
DEFUN("get-buffer", Fget_buffer, Sget_buffer, 1, 1, 0,
      "Return the buffer named BUFFER-OR-NAME, or nil if there is none.\n"
      "A buffer is returned as it is.")
(lisp_object buffer_or_name) {
  if (BUFFERP(buffer_or_name)) return buffer_or_name;
  CHECK_STRING(buffer_or_name);
  // A linear search that compares names by content, so the argument need not be the string object
  // stored in the list.
  for (lisp_object tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail))
    if (same_name(XCAR(XCAR(tail)), buffer_or_name)) return XCDR(XCAR(tail));
  return Qnil;
}

// Sets up empty text that is all gap. Positions count from 1, so the gap start and the end are
// both 1, in characters and in bytes.
static void init_buffer_text(buffer_text *t) {
  constexpr ptrdiff_t gap = 20;
  t->beg = static_cast<unsigned char *>(xmalloc(gap + 1));  // the gap and the final anchor byte
  t->gpt = t->z = t->gpt_byte = t->z_byte = 1;
  t->gap_size = gap;
  // The counters start equal, so the text counts as unmodified since its last save.
  t->modiff = t->chars_modiff = t->save_modiff = t->overlay_modiff = t->compact = 1;
  t->unchanged_modified = t->overlay_unchanged_modified = 1;
  t->beg_unchanged = t->end_unchanged = 0;
  t->intervals = nullptr;
  t->markers = nullptr;
  t->inhibit_shrinking = false;
  t->redisplay = false;
  // The first byte of the gap and the byte after the text must be 0; text_fault checks both. With
  // a gap of 20 they are bytes 0 and 20 of a 21-byte block.
  t->beg[0] = 0;
  t->beg[gap] = 0;
}

DEFUN("get-buffer-create", Fget_buffer_create, Sget_buffer_create, 1, 2, 0,
      "Return the buffer named BUFFER-OR-NAME, making it when there is none.\n"
      "A new buffer with non-nil INHIBIT-BUFFER-HOOKS never runs the buffer hooks.")
(lisp_object buffer_or_name, lisp_object inhibit_buffer_hooks) {
  // This call also checks the argument type: past the next line the argument is known to be a
  // string that names no buffer.
  lisp_object found = Fget_buffer(buffer_or_name);
  if (!NILP(found)) return found;
  // An empty name must be refused before the undo setting below looks at the name's first byte.
  if (SCHARS(buffer_or_name) == 0) error("Empty string for buffer name is not allowed");

  lisp_object obj = allocate_buffer_object();
  buffer *b = XBUFFER(obj);
  // The buffer starts as owner of its text. The code reaches text through this pointer, because a
  // buffer with a base buffer can share the text of another record.
  b->text = &b->own_text;
  b->base_buffer = nullptr;
  b->indirections = 0;
  b->window_count = 0;
  std::memset(b->local_flags, 0, sizeof b->local_flags);
  init_buffer_text(b->text);
  b->pt = b->pt_byte = b->begv = b->begv_byte = b->zv = b->zv_byte = 1;
  b->newline_cache = b->width_run_cache = b->bidi_paragraph_cache = nullptr;
  BVAR(b, width_table) = Qnil;
  b->prevent_redisplay_optimizations = true;
  // The three are nil together or markers together: record_buffer_markers and fetch_buffer_markers
  // test only the first before they use all of them. While they are nil, the positions live in the
  // record alone.
  BVAR(b, pt_marker) = BVAR(b, begv_marker) = BVAR(b, zv_marker) = Qnil;

  // The name is a copy without text properties.
  lisp_object name = STRING_MULTIBYTE(buffer_or_name)
                         ? make_multibyte_string(SSDATA(buffer_or_name), SCHARS(buffer_or_name), SBYTES(buffer_or_name))
                         : make_unibyte_string(SSDATA(buffer_or_name), SBYTES(buffer_or_name));
  // Both slots and the key in Vbuffer_alist are the same string object.
  BVAR(b, name) = BVAR(b, last_name) = name;
  b->inhibit_buffer_hooks = !NILP(inhibit_buffer_hooks);
  // The slot has class -1, so the resets below don't overwrite it. A buffer named " temp" gets t,
  // one named "temp" gets nil.
  BVAR(b, undo_list) = SREF(name, 0) == ' ' ? Qt : Qnil;  // internal buffers keep no undo

  // reset_buffer fills slots the second call doesn't touch, such as the directory, so a new record
  // needs both.
  reset_buffer(b);
  reset_buffer_local_variables(b, 1);
  BVAR(b, mark) = Fmake_marker();

  // The pair is linked in last, when the record is complete, so a lookup can't find a half-built
  // buffer.
  lisp_object entry = list1(Fcons(name, obj));
  if (NILP(Vbuffer_alist)) {
    Vbuffer_alist = entry;
  } else {
    // Appending takes time in proportion to the number of buffers, but keeps the list in order of
    // creation.
    lisp_object last = Vbuffer_alist;
    while (CONSP(XCDR(last))) last = XCDR(last);
    XSETCDR(last, entry);
  }
  return obj;
}

// The type test comes first, so any object may be passed; one that is not a buffer gives nil
// rather than an error.
DEFUN("buffer-live-p", Fbuffer_live_p, Sbuffer_live_p, 1, 1, 0, "Return t if OBJECT is a buffer that has not been killed.")
(lisp_object object) { return BUFFERP(object) && BUFFER_LIVE_P(XBUFFER(object)) ? Qt : Qnil; }

DEFUN("buffer-name", Fbuffer_name, Sbuffer_name, 0, 1, 0,
      "Return the name of BUFFER (default: the current buffer), or nil if it was killed.")
(lisp_object buffer_arg) {
  if (NILP(buffer_arg)) return BVAR(current_buffer, name);
  CHECK_BUFFER(buffer_arg);
  return BVAR(XBUFFER(buffer_arg), name);
}

// --- The current buffer ------------------------------------------------------------------------

DEFUN("current-buffer", Fcurrent_buffer, Scurrent_buffer, 0, 0, 0, "Return the current buffer.")
() { return make_lisp_buffer(current_buffer); }

// Read every localized variable with a native cell that B binds, so that the
// cells hold the values of the buffer now current.
static void reload_forwarded_locals(buffer *b) {
  for (lisp_object tail = BVAR(b, local_var_alist); CONSP(tail); tail = XCDR(tail)) {
    lisp_object var = XCAR(XCAR(tail));
    lisp_symbol *s = XBARE_SYMBOL(var);
    // Only variables with a native cell are loaded here, because native code reads the cell
    // directly and would otherwise see the previous buffer's value.
    if (sym_redirect(s) == SYMBOL_LOCALIZED && s->val.blv->fwd) find_symbol_value(var);
  }
}

// Copies point and the narrowing from the record into the buffer's markers, when it has them.
// fetch_buffer_markers is the reverse step, done when the buffer becomes current again.
void record_buffer_markers(buffer *b) {
  if (!MARKERP(BVAR(b, pt_marker))) return;
  lisp_object buf = make_lisp_buffer(b);
  set_marker_both(BVAR(b, pt_marker), buf, b->pt, b->pt_byte);
  set_marker_both(BVAR(b, begv_marker), buf, b->begv, b->begv_byte);
  set_marker_both(BVAR(b, zv_marker), buf, b->zv, b->zv_byte);
}

// Reads point and the narrowing back from the markers, which may have moved with edits made while
// another buffer was current. Without markers the positions in the record stand.
void fetch_buffer_markers(buffer *b) {
  if (!MARKERP(BVAR(b, pt_marker))) return;
  const lisp_marker *pt = XMARKER(BVAR(b, pt_marker)), *begv = XMARKER(BVAR(b, begv_marker)),
                    *zv = XMARKER(BVAR(b, zv_marker));
  temp_set_point_both(b, pt->charpos, pt->bytepos);
  b->begv = begv->charpos;
  b->begv_byte = begv->bytepos;
  b->zv = zv->charpos;
  b->zv_byte = zv->bytepos;
}

// A light switch that moves positions only. Undo lists and natively stored locals are not
// exchanged, so native cells may still hold the values of the buffer that was current before.
void set_buffer_temp(buffer *b) {
  if (current_buffer == b) return;
  buffer *old = current_buffer;
  current_buffer = b;
  if (old) record_buffer_markers(old);
  fetch_buffer_markers(b);
}

// The full switch; it returns the previous buffer, which is null during start-up. Unlike
// set_buffer_internal_1 it does its work even when B is already current.
buffer *set_buffer_internal_2(buffer *b) {
  buffer *old = current_buffer;
  // Must come before the reloads at the end, since they load values for whichever buffer is
  // current.
  current_buffer = b;
  // A base buffer holds the undo list for the buffers that share its text. The old buffer's list
  // is stored there before the new one's is fetched, so a switch between two buffers on the same
  // base carries the latest list across.
  if (old && old->base_buffer) BVAR(old->base_buffer, undo_list) = BVAR(old, undo_list);
  if (old) record_buffer_markers(old);
  if (b->base_buffer) BVAR(b, undo_list) = BVAR(b->base_buffer, undo_list);
  fetch_buffer_markers(b);
  reload_forwarded_locals(b);
  // A variable bound in the old buffer but not in B is missing from B's list. Going through the
  // old list too, with B current, replaces such leftover values with the ones that hold in B.
  if (old && old != b) reload_forwarded_locals(old);
  return old;
}

void set_buffer_internal_1(buffer *b) {
  if (current_buffer != b) set_buffer_internal_2(b);
}

// Does nothing for a killed buffer, so code that returns to an earlier buffer needs no test of its
// own. The argument must be a buffer object; its type is not checked.
void set_buffer_if_live(lisp_object buffer_arg) {
  if (BUFFER_LIVE_P(XBUFFER(buffer_arg))) set_buffer_internal_1(XBUFFER(buffer_arg));
}

DEFUN("set-buffer", Fset_buffer, Sset_buffer, 1, 1, 0,
      "Make BUFFER-OR-NAME the current buffer and return it.")
(lisp_object buffer_or_name) {
  lisp_object buf = Fget_buffer(buffer_or_name);
  if (NILP(buf)) nsberror(buffer_or_name);
  // A lookup by name can return nil, but a buffer object is passed through as it is, so a killed
  // one has to be caught here.
  if (!BUFFER_LIVE_P(XBUFFER(buf))) error("Selecting deleted buffer");
  set_buffer_internal_1(XBUFFER(buf));
  return buf;
}

// --- Text storage and its consistency ----------------------------------------------------

void enlarge_buffer_text(buffer *b, intptr_t delta) {
  buffer_text *t = b->text;
  // Z_BYTE counts from 1, which already covers the byte after the text: empty text with a gap of
  // 20 gives 1 + 20 = 21 bytes, the size init_buffer_text allocates.
  size_t old_size = size_t(t->z_byte + t->gap_size), new_size = old_size + size_t(delta);
  if (pdumper_object_p(t->beg)) {
    // The dump image is never resized or freed: copy the text out of it.
    auto *fresh = static_cast<unsigned char *>(xmalloc(new_size));
    std::memcpy(fresh, t->beg, old_size);
    t->beg = fresh;
  } else {
    t->beg = static_cast<unsigned char *>(xrealloc(t->beg, new_size));
  }
}

// Checks the text of B with a table of the byte position of every character.
static const char *text_fault(buffer *b, std::vector<intptr_t> &byte_of) {
  const buffer_text *t = b->text;
  if (!t->beg) return "no text block";
  // The order of these tests matters: the bounds checked here and the gap size checked next keep
  // the reads of the block below at sensible offsets.
  if (!(BEG <= t->gpt && t->gpt <= t->z && BEG_BYTE <= t->gpt_byte && t->gpt_byte <= t->z_byte))
    return "gap outside the text";
  if (t->gap_size < 0) return "negative gap size";
  if (t->z - BEG > t->z_byte - BEG_BYTE || t->gpt - BEG > t->gpt_byte - BEG_BYTE)
    return "more characters than bytes";
  // In unibyte text a character is a byte, so both kinds of position must be equal.
  if (!BUF_MULTIBYTE(b) && (t->z != t->z_byte || t->gpt != t->gpt_byte)) return "unibyte text with multibyte counts";
  // With an empty gap this offset holds text or the closing byte, so there is no gap byte to test.
  if (t->gap_size > 0 && !t->inhibit_shrinking && t->beg[t->gpt_byte - BEG_BYTE] != 0) return "gap anchor not 0";
  if (t->beg[t->z_byte - BEG_BYTE + t->gap_size] != 0) return "byte after the text not 0";
  // One more entry than characters, so that the end of the text has a byte position too. Entries
  // still at -1 match no valid position.
  byte_of.assign(size_t(t->z - BEG + 1), -1);
  intptr_t charpos = BEG, bytepos = BEG_BYTE;
  while (bytepos < t->z_byte) {
    // When the walk reaches the gap's byte position, the characters counted so far must add up to
    // its character position.
    if (bytepos == t->gpt_byte && charpos != t->gpt) return "gap character and byte positions disagree";
    // Keeps the write below inside the table when the text holds more characters than Z claims.
    if (charpos >= t->z) return "more characters than Z counts";
    byte_of[size_t(charpos - BEG)] = bytepos;
    intptr_t len = 1;
    if (BUF_MULTIBYTE(b)) {
      // The part of the text on this side of the gap bounds the sequence.
      const unsigned char *p = BUF_BYTE_ADDRESS(b, bytepos);
      // Stopping at the gap makes a character split by it show up as an invalid sequence, instead
      // of being read on into gap bytes.
      const unsigned char *end = bytepos < t->gpt_byte ? t->beg + t->gpt_byte - BEG_BYTE
                                                       : t->beg + t->z_byte - BEG_BYTE + t->gap_size;
      len = multibyte_length(p, end, true, true);
      if (len == 0) return "invalid multibyte sequence";
    }
    bytepos += len;
    charpos++;
  }
  if (bytepos != t->z_byte || charpos != t->z) return "Z and Z_BYTE disagree with the text";
  if (t->gpt == t->z && t->gpt_byte != t->z_byte) return "gap character and byte positions disagree";
  byte_of[size_t(t->z - BEG)] = t->z_byte;
  return nullptr;
}

// The lower bound is tested first, because a negative difference would turn into a huge index in
// the cast. With the table 1, 2, 4, character 3 at byte 4 agrees, while character 2 at byte 3 does
// not.
static bool pair_agrees(const std::vector<intptr_t> &byte_of, intptr_t charpos, intptr_t bytepos) {
  return BEG <= charpos && size_t(charpos - BEG) < byte_of.size() && byte_of[size_t(charpos - BEG)] == bytepos;
}

// Checks text, then point and narrowing, then markers. The order is required: the later steps look
// positions up in the table that text_fault completes only for sound text.
const char *buffer_text_fault(buffer *b) {
  std::vector<intptr_t> byte_of;
  if (const char *fault = text_fault(b, byte_of)) return fault;
  intptr_t begv = BUF_BEGV(b), pt = BUF_PT(b), zv = BUF_ZV(b);
  if (!(BEG <= begv && begv <= pt && pt <= zv && zv <= BUF_Z(b))) return "point or narrowing outside the text";
  if (!pair_agrees(byte_of, begv, BUF_BEGV_BYTE(b)) || !pair_agrees(byte_of, pt, BUF_PT_BYTE(b)) ||
      !pair_agrees(byte_of, zv, BUF_ZV_BYTE(b)))
    return "point or narrowing byte position disagrees";
  // Walk the chain with a second cursor at half speed to catch a cycle.
  const lisp_marker *slow = b->text->markers;
  // Moves the slow cursor on every second marker. In a chain without a cycle it never gets ahead
  // of M, so the next marker can equal it only when the chain leads back; without the test the
  // loop would not end.
  bool step = false;
  for (const lisp_marker *m = b->text->markers; m; m = m->next) {
    // The texts are compared rather than the buffers, since buffers that share a text also share
    // its marker chain.
    if (!m->buf || m->buf->text != b->text) return "marker on the chain of another text";
    if (!pair_agrees(byte_of, m->charpos, m->bytepos)) return "marker position outside the text or disagreeing";
    if (step) slow = slow->next;
    step = !step;
    if (m->next && m->next == slow) return "marker chain is circular";
  }
  return nullptr;
}

// --- Positions and point ---------------------------------------------------------------------

intptr_t fix_position(lisp_object pos) {
  if (FIXNUMP(pos)) return XFIXNUM(pos);
  if (MARKERP(pos)) return marker_position(pos);
  // A bignum does not fit a native position, so only its sign is kept. The extreme fixnum lies
  // outside any buffer, so a later range check still rejects it.
  if (BIGNUMP(pos)) return mpz_sgn(XBIGNUM(pos)->value) < 0 ? MOST_NEGATIVE_FIXNUM : MOST_POSITIVE_FIXNUM;
  wrong_type_argument(Qinteger_or_marker_p, pos);
}

// Replaces both arguments by fixnums in ascending order, so 9 and 3 come back as 3 and 9. Callers
// can then use the values without looking at types or order again.
void validate_region(lisp_object *start, lisp_object *end) {
  intptr_t s = fix_position(*start), e = fix_position(*end);
  if (e < s) std::swap(s, e);
  // The arguments are overwritten only after this test, so the error shows the values as the
  // caller gave them.
  if (s < BEGV || e > ZV) args_out_of_range_3(Fcurrent_buffer(), *start, *end);
  *start = make_fixnum(s);
  *end = make_fixnum(e);
}

// Stores the pair unchecked. The caller must pass a byte position that belongs to the character
// position, because other code uses either one without comparing them.
void temp_set_point_both(buffer *b, intptr_t charpos, intptr_t bytepos) {
  b->pt = charpos;
  b->pt_byte = bytepos;
}

void temp_set_point(buffer *b, intptr_t charpos) { temp_set_point_both(b, charpos, buf_charpos_to_bytepos(b, charpos)); }

// Intangible text and the point-motion hooks join here with text properties in
// buffers; until then every move is direct.
void set_point_both(intptr_t charpos, intptr_t bytepos) {
  eassert(BEGV <= charpos && charpos <= ZV);
  temp_set_point_both(current_buffer, charpos, bytepos);
}

void set_point(intptr_t charpos) { set_point_both(charpos, CHAR_TO_BYTE(charpos)); }

// Clips to the narrowing instead of signalling: with a narrowing of 5 to 10, a marker at 12 puts
// point at 10.
void set_point_from_marker(lisp_object marker) {
  intptr_t charpos = marker_position(marker), bytepos = marker_byte_position(marker);
  intptr_t clipped = charpos < BEGV ? BEGV : charpos > ZV ? ZV : charpos;
  // A marker of another buffer has no byte position valid here.
  if (clipped != charpos || XMARKER(marker)->buf != current_buffer) bytepos = CHAR_TO_BYTE(clipped);
  set_point_both(clipped, bytepos);
}

// --- Values in other buffers -----------------------------------------------------------------

lisp_object buffer_local_value(lisp_object variable, lisp_object buffer_arg) {
  CHECK_SYMBOL(variable);
  CHECK_BUFFER(buffer_arg);
  buffer *buf = XBUFFER(buffer_arg);
  // Aliases are followed first, so the alias case at the end of the switch is not expected to
  // occur.
  lisp_symbol *s = indirect_variable(XSYMBOL(variable));
  lisp_object base = make_lisp_symbol(s);
  switch (sym_redirect(s)) {
    case SYMBOL_PLAINVAL: return s->val.value;
    case SYMBOL_LOCALIZED: {
      // Without a binding in BUFFER's own list, the default value applies.
      lisp_object binding = assq_no_quit(base, BVAR(buf, local_var_alist));
      if (NILP(binding)) return default_value(base);
      lisp_buffer_local_value *blv = s->val.blv;
      // Native code can have changed the cell since the binding was loaded. The cell is written
      // back to the loaded binding first, so that the read below sees the latest value if that
      // binding is BUFFER's.
      if (blv->fwd) XSETCDR(blv->valcell, do_symval_forwarding(blv->fwd));  // the cell may hold BUFFER's value
      return XCDR(binding);
    }
    case SYMBOL_FORWARDED: {
      const lisp_fwd *fwd = s->val.fwd;
      // The slot of BUFFER's record is right whether or not the variable is local there, since
      // slots that are not local carry a copy of the default.
      if (fwd->kind == FWD_BUFFER_OBJ) return per_buffer_value(buf, fwd->offset);
      return default_value(base);
    }
    case SYMBOL_VARALIAS: break;
  }
  rerid_unreachable();
}

DEFUN("buffer-local-value", Fbuffer_local_value, Sbuffer_local_value, 2, 2, 0,
      "Return the value of VARIABLE in BUFFER; a variable void there is an error.")
(lisp_object variable, lisp_object buffer_arg) {
  lisp_object value = buffer_local_value(variable, buffer_arg);
  // Void is tested by identity, so a variable whose value is nil is returned normally.
  if (BASE_EQ(value, Qunbound)) xsignal1(Qvoid_variable, variable);
  return value;
}

// --- Start-up ----------------------------------------------------------------------------------

static void set_slot_class(int offset, int idx) { per_buffer_value(&buffer_local_flags, offset) = make_fixnum(idx); }

// The static records don't come from allocate_buffer_object, so their header is written here. The
// text pointer is an address inside the record itself and must be set again after a dump is
// loaded.
static void init_static_record_words(buffer *b) {
  b->header.size = pseudovector_header(PVEC_BUFFER, BUFFER_LISP_SLOTS, BUFFER_OTHER_WORDS);
  b->text = &b->own_text;
}

// A loaded dump restores the Lisp slots of the two static records (they are
// roots) but not the words around them.
static void init_static_records_for_pdumper() {
  init_static_record_words(&buffer_defaults);
  init_static_record_words(&buffer_local_symbols);
}

// Gives a static record the state of a new buffer. The slot classes must be set beforehand,
// because the reset consults them to decide which slots to copy.
static void init_static_record(buffer *b, const char *name) {
  init_static_record_words(b);
  reset_buffer(b);
  reset_buffer_local_variables(b, 1);
  b->text = &b->own_text;
  b->own_text.intervals = nullptr;
  b->indirections = 0;
  b->window_count = 0;
  b->overlays = nullptr;
  BVAR(b, name) = build_string(name);
}

// Selects the scratch buffer, making it if necessary, and gives it the start-up directory.
void init_buffer() {
  Fset_buffer(Fget_buffer_create(build_string("*scratch*"), Qnil));
  if (rerid_wd) {
    ptrdiff_t len = ptrdiff_t(std::strlen(rerid_wd));
    lisp_object dir = make_unibyte_string(rerid_wd, len);
    // The length test comes first, so an empty string is not indexed at -1. "/home/a" becomes
    // "/home/a/", and a name that ends in a slash is kept.
    if (len == 0 || rerid_wd[len - 1] != '/') dir = concat2(dir, build_unibyte_string("/"));
    // A real directory whose name happens to match a file-name handler is quoted with "/:", so
    // that it is taken literally. The root directory is exempt.
    if (!NILP(Ffind_file_name_handler(dir, Qt)) && std::strcmp(SSDATA(dir), "/") != 0)
      dir = concat2(build_unibyte_string("/:"), dir);
    BVAR(current_buffer, directory) = dir;
  } else {
    std::fprintf(stderr, "Error getting directory: %s\n", std::strerror(errno));
    BVAR(current_buffer, directory) = Qnil;
  }
}

// Runs in dependent steps: slot classes first, then the static records whose reset reads them,
// then the defaults, and last the first buffer, which copies those defaults.
void init_buffer_once() {
  // Must be built before the records are reset, since the reset stores it as their mode name.
  QSFundamental = build_string("Fundamental");
  staticpro(&QSFundamental);
  staticpro(&Vbuffer_alist);

  // Local-flag classes: -1 always local, 0 not a variable, n an index.
  std::memset(buffer_permanent_local_flags, 0, sizeof buffer_permanent_local_flags);
  // Clearing every class first leaves a slot missing from the lists below at 0, which
  // defvar_per_buffer detects.
  FOR_EACH_PER_BUFFER_SLOT(offset) set_slot_class(offset, 0);
#define ALWAYS_LOCAL(field) set_slot_class(PER_BUFFER_VAR_OFFSET(field), -1)
  ALWAYS_LOCAL(file_name);
  ALWAYS_LOCAL(directory);
  ALWAYS_LOCAL(backed_up);
  ALWAYS_LOCAL(saved_size);
  ALWAYS_LOCAL(auto_save_file_name);
  ALWAYS_LOCAL(read_only);
  ALWAYS_LOCAL(major_mode);
  ALWAYS_LOCAL(local_minor_modes);
  ALWAYS_LOCAL(mode_name);
  ALWAYS_LOCAL(mark_active);
  ALWAYS_LOCAL(enable_multibyte_characters);
  ALWAYS_LOCAL(file_format);
  ALWAYS_LOCAL(auto_save_file_format);
  ALWAYS_LOCAL(point_before_scroll);
  ALWAYS_LOCAL(file_truename);
  ALWAYS_LOCAL(invisibility_spec);
  ALWAYS_LOCAL(display_count);
  ALWAYS_LOCAL(display_time);
  ALWAYS_LOCAL(undo_list);
#undef ALWAYS_LOCAL
  // Indices follow the order of this list, so mode_line_format gets 1 and file_coding_system 22.
  // The thirteen display slots take 23 to 35 and the last group 36 to 43.
  const int indexed[] = {
      PER_BUFFER_VAR_OFFSET(mode_line_format), PER_BUFFER_VAR_OFFSET(abbrev_mode),
      PER_BUFFER_VAR_OFFSET(overwrite_mode), PER_BUFFER_VAR_OFFSET(auto_fill_function),
      PER_BUFFER_VAR_OFFSET(selective_display), PER_BUFFER_VAR_OFFSET(selective_display_ellipses),
      PER_BUFFER_VAR_OFFSET(tab_width), PER_BUFFER_VAR_OFFSET(truncate_lines),
      PER_BUFFER_VAR_OFFSET(word_wrap), PER_BUFFER_VAR_OFFSET(ctl_arrow),
      PER_BUFFER_VAR_OFFSET(fill_column), PER_BUFFER_VAR_OFFSET(left_margin),
      PER_BUFFER_VAR_OFFSET(local_abbrev_table), PER_BUFFER_VAR_OFFSET(display_table),
      PER_BUFFER_VAR_OFFSET(syntax_table), PER_BUFFER_VAR_OFFSET(cache_long_scans),
      PER_BUFFER_VAR_OFFSET(category_table), PER_BUFFER_VAR_OFFSET(bidi_display_reordering),
      PER_BUFFER_VAR_OFFSET(bidi_paragraph_direction), PER_BUFFER_VAR_OFFSET(bidi_paragraph_separate_re),
      PER_BUFFER_VAR_OFFSET(bidi_paragraph_start_re), PER_BUFFER_VAR_OFFSET(file_coding_system),
  };
  int idx = 1;
  for (int offset : indexed) set_slot_class(offset, idx++);
  // The thirteen display slots from left-margin-width to fringe-cursor-alist, in slot order.
  for (int offset = PER_BUFFER_VAR_OFFSET(left_margin_width); offset <= PER_BUFFER_VAR_OFFSET(fringe_cursor_alist);
       offset += int(sizeof(lisp_object)))
    set_slot_class(offset, idx++);
  for (int offset : {PER_BUFFER_VAR_OFFSET(scroll_up_aggressively), PER_BUFFER_VAR_OFFSET(scroll_down_aggressively),
                     PER_BUFFER_VAR_OFFSET(header_line_format), PER_BUFFER_VAR_OFFSET(tab_line_format),
                     PER_BUFFER_VAR_OFFSET(cursor_type), PER_BUFFER_VAR_OFFSET(line_spacing),
                     PER_BUFFER_VAR_OFFSET(text_conversion_style),
                     PER_BUFFER_VAR_OFFSET(cursor_in_non_selected_windows)})
    set_slot_class(offset, idx++);
  // Catches a slot added to or dropped from the lists without this count being updated. The
  // counter ends one above the last index, 43.
  eassert(idx == 44);
  last_per_buffer_idx = idx;
  // Reads the index back from the class table, here 8, so it stays right if the list above is
  // reordered.
  buffer_permanent_local_flags[PER_BUFFER_IDX(PER_BUFFER_VAR_OFFSET(truncate_lines))] = 1;
  buffer_permanent_local_flags[PER_BUFFER_IDX(PER_BUFFER_VAR_OFFSET(file_coding_system))] = 1;

  init_static_record(&buffer_defaults, " *buffer-defaults*");
  init_static_record(&buffer_local_symbols, " *buffer-local-symbols*");
  // The header and text pointer aren't restored with the Lisp slots, so this runs again after a
  // dump is loaded.
  pdumper_do_now_and_after_load(init_static_records_for_pdumper);
  // The class slots hold fixnums, which contain no addresses, so the record can be saved as plain
  // bytes.
  pdumper_remember_scalar(&buffer_local_flags, sizeof buffer_local_flags);
  pdumper_remember_scalar(buffer_permanent_local_flags, sizeof buffer_permanent_local_flags);
  pdumper_remember_scalar(&last_per_buffer_idx, sizeof last_per_buffer_idx);

  // The defaults are set after the static records are initialised and before the first buffer is
  // made, so that buffer starts with a tab width of 8 and a fill column of 70.
  buffer *d = &buffer_defaults;
  BVAR(d, mode_line_format) = build_string("%-");
  BVAR(d, tab_width) = make_fixnum(8);
  BVAR(d, fill_column) = make_fixnum(70);
  BVAR(d, left_margin) = make_fixnum(0);
  BVAR(d, left_margin_width) = BVAR(d, right_margin_width) = make_fixnum(0);
  BVAR(d, display_count) = make_fixnum(0);
  for (lisp_object *slot : {&BVAR(d, ctl_arrow), &BVAR(d, selective_display_ellipses), &BVAR(d, bidi_display_reordering),
                            &BVAR(d, cache_long_scans), &BVAR(d, enable_multibyte_characters), &BVAR(d, cursor_type),
                            &BVAR(d, cursor_in_non_selected_windows), &BVAR(d, vertical_scroll_bar),
                            &BVAR(d, horizontal_scroll_bar), &BVAR(d, auto_save_file_format)})
    *slot = Qt;
  BVAR(d, undo_list) = Qnil;
  BVAR(d, major_mode) = Qfundamental_mode;
  init_category_once();  // the standard category table
  // buffer_defaults is a static record rather than an allocated object, so its slots are
  // registered as roots one at a time.
  FOR_EACH_PER_BUFFER_SLOT(offset) staticpro(&per_buffer_value(d, offset));
  staticpro(&BVAR(d, undo_list));

  Vbuffer_alist = Qnil;
  // With no current buffer, the creation below starts with a nil directory, and the switch has no
  // old buffer to save.
  current_buffer = nullptr;
  Fput(Qkill_buffer_hook, Qpermanent_local, Qt);
  set_buffer_internal_1(XBUFFER(Fget_buffer_create(build_string("*scratch*"), Qnil)));
}

void syms_of_buffer() {
  DEFSYM(Qfundamental_mode, "fundamental-mode");
  DEFSYM(Qkill_buffer_hook, "kill-buffer-hook");
  DEFSYM(Qpermanent_local, "permanent-local");
  DEFSYM(Qoverwrite_mode, "overwrite-mode");
  DEFSYM(Qoverwrite_mode_textual, "overwrite-mode-textual");
  DEFSYM(Qoverwrite_mode_binary, "overwrite-mode-binary");
  DEFSYM(Qvertical_scroll_bar, "vertical-scroll-bar");
  DEFSYM(Qleft, "left");
  DEFSYM(Qright, "right");
  DEFSYM(Qfraction, "fraction");

  // These symbols also serve as predicates in the definitions below. Their properties list the
  // accepted values, or for fraction the bounds 0.0 and 1.0.
  Fput(Qoverwrite_mode, Qchoice, list3(Qnil, Qoverwrite_mode_textual, Qoverwrite_mode_binary));
  Fput(Qvertical_scroll_bar, Qchoice, list4(Qnil, Qt, Qleft, Qright));
  Fput(Qfraction, Qrange, Fcons(make_float(0.0), make_float(1.0)));

  // Each definition ties a Lisp name to a record slot that already has a class. The Lisp name can
  // differ from the field: "default-directory" is stored in directory, for example.
  DEFVAR_PER_BUFFER("tab-line-format", tab_line_format, Qnil, "Format of the tab line shown above the window.");
  DEFVAR_PER_BUFFER("header-line-format", header_line_format, Qnil, "Format of the header line shown at the top of the window.");
  DEFVAR_PER_BUFFER("mode-line-format", mode_line_format, Qnil, "Format of the mode line of windows showing this buffer.");
  DEFVAR_PER_BUFFER("major-mode", major_mode, Qsymbolp, "Symbol of the buffer's major mode.");
  DEFVAR_PER_BUFFER("local-minor-modes", local_minor_modes, Qnil, "Minor modes enabled in this buffer.");
  DEFVAR_PER_BUFFER("mode-name", mode_name, Qnil, "Pretty name of the major mode, for the mode line.");
  DEFVAR_PER_BUFFER("local-abbrev-table", local_abbrev_table, Qnil, "Abbrev table of this buffer.");
  DEFVAR_PER_BUFFER("abbrev-mode", abbrev_mode, Qnil, "Non-nil when abbrevs are expanded in this buffer.");
  DEFVAR_PER_BUFFER("fill-column", fill_column, Qintegerp, "Column beyond which lines are broken when filling.");
  DEFVAR_PER_BUFFER("left-margin", left_margin, Qintegerp, "Column at which filled lines start.");
  DEFVAR_PER_BUFFER("tab-width", tab_width, Qintegerp, "Distance between tab stops, in columns.");
  DEFVAR_PER_BUFFER("ctl-arrow", ctl_arrow, Qnil, "Non-nil to show control characters as ^X.");
  DEFVAR_PER_BUFFER("enable-multibyte-characters", enable_multibyte_characters, Qnil,
                    "Non-nil when the buffer's text is multibyte.  Changed only by `set-buffer-multibyte'.");
  DEFVAR_PER_BUFFER("buffer-file-coding-system", file_coding_system, Qnil,
                    "Coding system used to save this buffer to its file.");
  DEFVAR_PER_BUFFER("bidi-display-reordering", bidi_display_reordering, Qnil,
                    "Non-nil to reorder bidirectional text for display.");
  DEFVAR_PER_BUFFER("bidi-paragraph-start-re", bidi_paragraph_start_re, Qnil,
                    "Regexp matching the start of a paragraph for bidirectional display.");
  DEFVAR_PER_BUFFER("bidi-paragraph-separate-re", bidi_paragraph_separate_re, Qnil,
                    "Regexp matching paragraph separators for bidirectional display.");
  DEFVAR_PER_BUFFER("bidi-paragraph-direction", bidi_paragraph_direction, Qnil,
                    "Forced paragraph direction: left-to-right, right-to-left or nil.");
  DEFVAR_PER_BUFFER("truncate-lines", truncate_lines, Qnil, "Non-nil to truncate long lines instead of continuing them.");
  DEFVAR_PER_BUFFER("word-wrap", word_wrap, Qnil, "Non-nil to continue long lines at word boundaries.");
  DEFVAR_PER_BUFFER("default-directory", directory, Qstringp, "Directory against which relative file names are expanded.");
  DEFVAR_PER_BUFFER("auto-fill-function", auto_fill_function, Qnil, "Function that breaks lines while typing, or nil.");
  DEFVAR_PER_BUFFER("buffer-file-name", file_name, Qstringp, "Name of the file this buffer visits, or nil.");
  DEFVAR_PER_BUFFER("buffer-file-truename", file_truename, Qstringp, "Canonical name of the visited file, or nil.");
  DEFVAR_PER_BUFFER("buffer-auto-save-file-name", auto_save_file_name, Qstringp,
                    "Name of the file this buffer is auto-saved in, or nil.");
  DEFVAR_PER_BUFFER("buffer-read-only", read_only, Qnil, "Non-nil when this buffer may not be changed.");
  DEFVAR_PER_BUFFER("buffer-backed-up", backed_up, Qnil, "Non-nil once a backup of the visited file was made.");
  DEFVAR_PER_BUFFER("buffer-saved-size", saved_size, Qintegerp, "Length of the buffer when it was last read or saved.");
  DEFVAR_PER_BUFFER("selective-display", selective_display, Qnil, "Non-nil to hide lines or indented text.");
  DEFVAR_PER_BUFFER("selective-display-ellipses", selective_display_ellipses, Qnil,
                    "Non-nil to show an ellipsis for text hidden by `selective-display'.");
  DEFVAR_PER_BUFFER("overwrite-mode", overwrite_mode, Qoverwrite_mode,
                    "Non-nil when typed characters replace the text.");
  DEFVAR_PER_BUFFER("buffer-display-table", display_table, Qnil, "Display table of this buffer, or nil.");
  DEFVAR_PER_BUFFER("left-margin-width", left_margin_width, Qintegerp, "Width of the left display margin.");
  DEFVAR_PER_BUFFER("right-margin-width", right_margin_width, Qintegerp, "Width of the right display margin.");
  DEFVAR_PER_BUFFER("left-fringe-width", left_fringe_width, Qintegerp, "Width of the left fringe, nil for the frame's.");
  DEFVAR_PER_BUFFER("right-fringe-width", right_fringe_width, Qintegerp, "Width of the right fringe, nil for the frame's.");
  DEFVAR_PER_BUFFER("fringes-outside-margins", fringes_outside_margins, Qnil,
                    "Non-nil to put the fringes outside the display margins.");
  DEFVAR_PER_BUFFER("scroll-bar-width", scroll_bar_width, Qintegerp, "Width of the vertical scroll bar, nil for the frame's.");
  DEFVAR_PER_BUFFER("scroll-bar-height", scroll_bar_height, Qintegerp,
                    "Height of the horizontal scroll bar, nil for the frame's.");
  DEFVAR_PER_BUFFER("vertical-scroll-bar", vertical_scroll_bar, Qvertical_scroll_bar,
                    "Side of the vertical scroll bar: left, right, t (the frame's) or nil.");
  DEFVAR_PER_BUFFER("horizontal-scroll-bar", horizontal_scroll_bar, Qnil, "Non-nil to show a horizontal scroll bar.");
  DEFVAR_PER_BUFFER("indicate-empty-lines", indicate_empty_lines, Qnil, "Non-nil to mark empty lines in the fringe.");
  DEFVAR_PER_BUFFER("indicate-buffer-boundaries", indicate_buffer_boundaries, Qnil,
                    "Where to show the buffer's boundaries in the fringes.");
  DEFVAR_PER_BUFFER("fringe-indicator-alist", fringe_indicator_alist, Qnil, "Fringe bitmaps used for indicators.");
  DEFVAR_PER_BUFFER("fringe-cursor-alist", fringe_cursor_alist, Qnil, "Fringe bitmaps used for the cursor.");
  DEFVAR_PER_BUFFER("scroll-up-aggressively", scroll_up_aggressively, Qfraction,
                    "Fraction of the window to scroll when point leaves it at the bottom.");
  DEFVAR_PER_BUFFER("scroll-down-aggressively", scroll_down_aggressively, Qfraction,
                    "Fraction of the window to scroll when point leaves it at the top.");
  DEFVAR_PER_BUFFER("buffer-undo-list", undo_list, Qnil, "Undo records of this buffer; t when undo is off.");
  DEFVAR_PER_BUFFER("mark-active", mark_active, Qnil, "Non-nil when the mark is active.");
  DEFVAR_PER_BUFFER("cache-long-scans", cache_long_scans, Qnil, "Non-nil to cache the results of long scans.");
  DEFVAR_PER_BUFFER("point-before-scroll", point_before_scroll, Qnil, "Point before the last run of scroll commands.");
  DEFVAR_PER_BUFFER("buffer-file-format", file_format, Qnil, "Formats the visited file's text is in.");
  DEFVAR_PER_BUFFER("buffer-auto-save-file-format", auto_save_file_format, Qnil,
                    "Formats used for auto-saving; t for those of `buffer-file-format'.");
  DEFVAR_PER_BUFFER("buffer-invisibility-spec", invisibility_spec, Qnil, "Which `invisible' properties hide text.");
  DEFVAR_PER_BUFFER("buffer-display-count", display_count, Qintegerp, "How often the buffer was shown in a window.");
  DEFVAR_PER_BUFFER("buffer-display-time", display_time, Qnil, "When the buffer was last shown in a window.");
  DEFVAR_PER_BUFFER("cursor-type", cursor_type, Qnil, "Shape of the cursor in this buffer's windows.");
  DEFVAR_PER_BUFFER("line-spacing", line_spacing, Qnumberp, "Extra space between lines, in pixels or as a fraction.");
  DEFVAR_PER_BUFFER("cursor-in-non-selected-windows", cursor_in_non_selected_windows, Qnil,
                    "Cursor shown in windows that are not selected.");
  DEFVAR_PER_BUFFER("text-conversion-style", text_conversion_style, Qnil,
                    "How input methods may change this buffer's text.");
  // Marks the variable as not writable from Lisp. Changing the flag alone would leave the text's
  // character and byte counts out of step with it.
  set_sym_trapped_write(XBARE_SYMBOL(intern_c_string("enable-multibyte-characters")), SYMBOL_NOWRITE);

}
