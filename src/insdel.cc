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

void syms_of_insdel() {
  DEFVAR_BOOL("inhibit-modification-hooks", inhibit_modification_hooks,
              "Non-nil means the change hooks are not run while text changes.");
  inhibit_modification_hooks = false;
}
