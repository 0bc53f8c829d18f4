// Changes to buffer text: gap motion and growth, the modification counters
// and unchanged bounds, insertion of native text at point and deletion of a
// range.  The change protocol (hooks, undo, read-only checks) is not here yet.

#include "insdel.h"

#include <bit>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "eval.h"

// Gap motion copies at most this much between two quit checks.
constexpr intptr_t GAP_MOTION_STEP = 32000;

void modiff_incr(intptr_t *counter, intptr_t len) {
  *counter += len == 0 ? 1 : std::bit_width(uintptr_t(len));
}

void buffer_overflow() { error("Maximum buffer size exceeded"); }

void enlarge_buffer_text(buffer *b, intptr_t delta) {
  buffer_text *t = b->text;
  t->beg = static_cast<unsigned char *>(xrealloc(t->beg, size_t(t->z_byte + t->gap_size + delta)));
}

// The text between START and END changed or the gap moved between them.
static void compute_unchanged(intptr_t start, intptr_t end) {
  buffer_text *t = current_buffer->text;
  if (t->unchanged_modified == t->modiff && t->overlay_unchanged_modified == t->overlay_modiff) {
    t->beg_unchanged = start - BEG;
    t->end_unchanged = Z - end;
  } else {
    if (Z - end < t->end_unchanged) t->end_unchanged = Z - end;
    if (start - BEG < t->beg_unchanged) t->beg_unchanged = start - BEG;
  }
}

static bool quit_requested() { return !NILP(Vquit_flag) && NILP(Vinhibit_quit); }

// A chunk of at most GAP_MOTION_STEP of the LEFT bytes after P (before P when
// moving backwards), extended
// in multibyte text so that the byte after it starts a character: the gap
// never stops inside a character when a quit interrupts the motion.
static intptr_t gap_chunk(const unsigned char *p, intptr_t left, bool forward) {
  intptr_t n = left < GAP_MOTION_STEP ? left : GAP_MOTION_STEP;
  if (BUF_MULTIBYTE(current_buffer)) {
    if (forward)
      while (n < left && !CHAR_HEAD_P(p[n])) n++;
    else
      while (n < left && !CHAR_HEAD_P(*(p - n))) n++;
  }
  return n;
}

static intptr_t chars_in_bytes(const unsigned char *p, intptr_t nbytes) {
  return BUF_MULTIBYTE(current_buffer) ? multibyte_chars_in_text(p, nbytes) : nbytes;
}

static void finish_gap_motion(intptr_t charpos, intptr_t bytepos) {
  GPT = charpos;
  GPT_BYTE = bytepos;
  if (GAP_SIZE > 0) *GPT_ADDR() = 0;
  if (!NILP(Vquit_flag)) probably_quit();
}

void gap_left(intptr_t charpos, intptr_t bytepos, bool newgap) {
  if (!newgap) compute_unchanged(charpos, GPT);
  // Bytes BYTEPOS..GPT_BYTE move up to end at the gap's end, last chunk first.
  unsigned char *from = GPT_ADDR(), *to = GAP_END_ADDR();
  intptr_t left = GPT_BYTE - bytepos, moved = 0;
  while (left > 0) {
    if (quit_requested()) break;
    intptr_t n = gap_chunk(from, left, false);
    from -= n;
    to -= n;
    std::memmove(to, from, size_t(n));
    left -= n;
    moved += n;
  }
  if (left > 0) {  // interrupted: the moved bytes now follow the gap
    bytepos = GPT_BYTE - moved;
    charpos = GPT - chars_in_bytes(to, moved);
  }
  finish_gap_motion(charpos, bytepos);
}

void gap_right(intptr_t charpos, intptr_t bytepos) {
  compute_unchanged(charpos, GPT);
  // Bytes after the gap move down into it, first chunk first.
  unsigned char *from = GAP_END_ADDR(), *to = GPT_ADDR(), *start = to;
  intptr_t left = bytepos - GPT_BYTE, moved = 0;
  while (left > 0) {
    if (quit_requested()) break;
    intptr_t n = gap_chunk(from, left, true);
    std::memmove(to, from, size_t(n));
    from += n;
    to += n;
    left -= n;
    moved += n;
  }
  if (left > 0) {
    charpos = GPT + chars_in_bytes(start, moved);
    bytepos = GPT_BYTE + moved;
  }
  finish_gap_motion(charpos, bytepos);
}

void move_gap_both(intptr_t charpos, intptr_t bytepos) {
  if (bytepos < GPT_BYTE)
    gap_left(charpos, bytepos, false);
  else if (bytepos > GPT_BYTE)
    gap_right(charpos, bytepos);
}

void make_gap(intptr_t nbytes_added) {
  if (nbytes_added < 0) return;  // the gap never shrinks
  intptr_t want = nbytes_added > (Z - BEG) / 64 ? nbytes_added : (Z - BEG) / 64;
  intptr_t room = BUF_BYTES_MAX - (Z_BYTE - BEG_BYTE + GAP_SIZE);
  if (room < want) buffer_overflow();
  intptr_t grow = room < want + 2000 ? room : want + 2000;
  enlarge_buffer_text(current_buffer, grow);

  lisp_object saved_inhibit_quit = Vinhibit_quit;
  Vinhibit_quit = Qt;  // the two-gap state below must not be interrupted
  // The new bytes form a second gap after the text; moving it left to the
  // end of the old gap shifts the text after the old gap to the block's end.
  intptr_t real_gpt = GPT, real_gpt_byte = GPT_BYTE, old_gap_size = GAP_SIZE;
  GPT = Z + old_gap_size;
  GPT_BYTE = Z_BYTE + old_gap_size;
  GAP_SIZE = grow;
  gap_left(real_gpt + old_gap_size, real_gpt_byte + old_gap_size, true);
  GAP_SIZE += old_gap_size;
  GPT = real_gpt;
  GPT_BYTE = real_gpt_byte;
  *(BEG_ADDR() + (Z_BYTE - BEG_BYTE) + GAP_SIZE) = 0;
  Vinhibit_quit = saved_inhibit_quit;
}

void make_gap_1(buffer *b, intptr_t nbytes_added) {
  buffer *old = current_buffer;
  current_buffer = b;
  make_gap(nbytes_added);
  current_buffer = old;
}

// Markers of the text at the insertion point stay before the new text unless
// they advance on insertion or BEFORE_MARKERS asks; later ones shift.
static void adjust_markers_for_insert(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte,
                                      bool before_markers) {
  for (lisp_marker *m = current_buffer->text->markers; m; m = m->next) {
    if (m->bytepos == from_byte) {
      if (before_markers || (m->flags & MARKER_INSERTION_TYPE)) {
        m->charpos = to;
        m->bytepos = to_byte;
      }
    } else if (m->bytepos > from_byte) {
      m->charpos += to - from;
      m->bytepos += to_byte - from_byte;
    }
  }
}

// Markers inside a deleted range go to its start; later ones shift back.
static void adjust_markers_for_delete(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte) {
  for (lisp_marker *m = current_buffer->text->markers; m; m = m->next) {
    if (m->charpos > to) {
      m->charpos -= to - from;
      m->bytepos -= to_byte - from_byte;
    } else if (m->charpos > from) {
      m->charpos = from;
      m->bytepos = from_byte;
    }
  }
}

void insert_1_both(const char *string, intptr_t nchars, intptr_t nbytes, bool inherit, bool prepare,
                   bool before_markers) {
  (void)inherit;  // inserted text gets no properties: buffer text cannot carry any yet
  (void)prepare;  // the before-change protocol comes with the change hooks
  if (nchars == 0) return;
  if (!BUF_MULTIBYTE(current_buffer)) nchars = nbytes;
  eassert(!current_buffer->text->intervals);
  if (PT != GPT) move_gap_both(PT, PT_BYTE);
  if (GAP_SIZE < nbytes) make_gap(nbytes - GAP_SIZE);

  modiff_incr(&MODIFF, nchars);
  CHARS_MODIFF = MODIFF;
  std::memcpy(GPT_ADDR(), string, size_t(nbytes));
  GAP_SIZE -= nbytes;
  GPT += nchars;
  ZV += nchars;
  Z += nchars;
  GPT_BYTE += nbytes;
  ZV_BYTE += nbytes;
  Z_BYTE += nbytes;
  if (GAP_SIZE > 0) *GPT_ADDR() = 0;
  buffer_text *t = current_buffer->text;
  if (Z - GPT < t->end_unchanged) t->end_unchanged = Z - GPT;
  adjust_markers_for_insert(PT, PT_BYTE, PT + nchars, PT_BYTE + nbytes, before_markers);
  PT += nchars;
  PT_BYTE += nbytes;
}

lisp_object del_range_2(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte, bool ret_string) {
  intptr_t nchars = to - from, nbytes = to_byte - from_byte;
  eassert(BEG <= from && from <= to && to <= Z);
  if (from > GPT) gap_right(from, from_byte);
  if (to < GPT) gap_left(to, to_byte, false);

  lisp_object deletion = Qnil;
  if (ret_string) {
    // The range lies on both sides of the gap, possibly empty on one.
    intptr_t before = GPT_BYTE - from_byte;
    bool multibyte = BUF_MULTIBYTE(current_buffer);
    lisp_object s = multibyte ? make_uninit_multibyte_string(nchars, nbytes) : make_uninit_string(nbytes);
    std::memcpy(SDATA(s), BYTE_POS_ADDR(from_byte), size_t(before));
    std::memcpy(SDATA(s) + before, GAP_END_ADDR(), size_t(nbytes - before));
    deletion = s;
  }
  adjust_markers_for_delete(from, from_byte, to, to_byte);
  modiff_incr(&MODIFF, nchars);
  CHARS_MODIFF = MODIFF;
  if (from < PT) {
    PT -= (PT < to ? PT : to) - from;
    PT_BYTE -= (PT_BYTE < to_byte ? PT_BYTE : to_byte) - from_byte;
  }
  GAP_SIZE += nbytes;
  ZV_BYTE -= nbytes;
  Z_BYTE -= nbytes;
  ZV -= nchars;
  Z -= nchars;
  GPT = from;
  GPT_BYTE = from_byte;
  buffer_text *t = current_buffer->text;
  if (GAP_SIZE > 0 && !t->inhibit_shrinking) *GPT_ADDR() = 0;
  if (GPT - BEG < t->beg_unchanged) t->beg_unchanged = GPT - BEG;
  if (Z - GPT < t->end_unchanged) t->end_unchanged = Z - GPT;
  return deletion;
}

void syms_of_insdel() {
  DEFVAR_BOOL("inhibit-modification-hooks", inhibit_modification_hooks,
              "Non-nil means the change hooks are not run while text changes.");
  inhibit_modification_hooks = false;
}
