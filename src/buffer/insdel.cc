// Changes to buffer text: gap motion and growth, the modification counters
// and unchanged bounds, insertion at point (native text, characters, strings,
// text already in the gap) and deletion of a range, with markers and point.

#include "insdel.h"

#include <algorithm>
#include <bit>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "composite.h"
#include "data.h"
#include "eval.h"
#include "intervals.h"
#include "pdumper.h"
#include "region-cache.h"
#include "search.h"
#include "undo.h"
#include "xdisp.h"

// Gap motion copies at most this much between two quit checks.
constexpr intptr_t GAP_MOTION_STEP = 32000;

void modiff_incr(intptr_t *counter, intptr_t len) {
  *counter += len == 0 ? 1 : std::bit_width(uintptr_t(len));
}

void buffer_overflow() { error("Maximum buffer size exceeded"); }

void compute_unchanged(intptr_t start, intptr_t end) {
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

static int injected_quit_steps;  // steps of gap motion until an injected quit request

void gap_motion_inject_quit(int steps) { injected_quit_steps = steps; }

static void count_gap_step() {
  if (injected_quit_steps > 0 && --injected_quit_steps == 0) Vquit_flag = Qt;
}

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
  maybe_quit();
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
    count_gap_step();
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
    count_gap_step();
  }
  if (left > 0) {
    charpos = GPT + chars_in_bytes(start, moved);
    bytepos = GPT_BYTE + moved;
  }
  finish_gap_motion(charpos, bytepos);
}

void move_gap_both(intptr_t charpos, intptr_t bytepos) {
  // A quit stops the motion part-way and signals; should the debugger return
  // instead, the move resumes, so that callers always find the gap in place.
  while (bytepos != GPT_BYTE) {
    if (bytepos < GPT_BYTE)
      gap_left(charpos, bytepos, false);
    else
      gap_right(charpos, bytepos);
  }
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

// Compositions live in text properties: text without any has none to repair.
static void repair_compositions(intptr_t from, intptr_t to, int check_mask) {
  if (current_buffer->text->intervals) update_compositions(from, to, check_mask);
}

// --- The change protocol -------------------------------------------------------------------
// Every change calls the before-change and the after-change step once each.

// A change hook that signals is left nil, in the buffer it ran in, so that a
// broken hook cannot make every later edit fail.
static void reset_hook_on_error(lisp_object cell) {
  struct buffer *b = XBUFFER(XCDR(cell));
  if (!BUFFER_LIVE_P(b)) return;
  struct buffer *old = current_buffer;
  set_buffer_internal_1(b);
  Fset(XCAR(cell), Qnil);
  set_buffer_internal_1(old);
}

// The temporary markers of the start and end of the change being prepared:
// each before-change function gets their positions as earlier ones left them.
static lisp_object hook_start_marker = Qnil, hook_end_marker = Qnil;

static void restore_hook_markers(lisp_object outer) {
  hook_start_marker = XCAR(outer), hook_end_marker = XCDR(outer);
}

static lisp_object call_change_function(ptrdiff_t nargs, lisp_object *args) {
  if (!NILP(hook_start_marker) && nargs == 3) {
    args[1] = make_fixnum(marker_position(hook_start_marker));
    args[2] = make_fixnum(marker_position(hook_end_marker));
  }
  Ffuncall(nargs, args);
  return Qnil;
}

static void run_change_hook(lisp_object hook, lisp_object arg1, lisp_object arg2, lisp_object arg3, int nargs) {
  ptrdiff_t depth = specpdl_depth();
  record_unwind_protect(reset_hook_on_error, Fcons(hook, make_lisp_buffer(current_buffer)));
  lisp_object args[4] = {hook, arg1, arg2, arg3};
  run_hook_with_args(nargs + 1, args, call_change_function);
  clear_unwind_protect(depth);
  unbind_to(depth, Qnil);
}

static void drop_marker(lisp_object m) { unchain_marker(XMARKER(m)); }

// A marker at POS that is unchained when the current binding level unwinds,
// normally or by an error.
static lisp_object temp_marker(intptr_t pos) {
  lisp_object m = set_marker_restricted_both(Fmake_marker(), Qnil, pos, CHAR_TO_BYTE(pos));
  record_unwind_protect(drop_marker, m);
  return m;
}

// Calls FN with ARG when FN is defined; an absent neighbour does nothing.
static void call_if_defined(lisp_object fn, lisp_object arg) {
  if (!NILP(Ffboundp(fn))) call1(fn, arg);
}

static bool text_unmodified(const buffer *b) { return b->text->save_modiff >= b->text->modiff; }

// The first change of an unmodified visited file's text takes its lock.
static void lock_before_first_change() {
  buffer *b = current_buffer->base_buffer ? current_buffer->base_buffer : current_buffer;
  if (!NILP(BVAR(b, file_truename)) && !NILP(BVAR(b, file_name)) && text_unmodified(b))
    call_if_defined(Qlock_file, BVAR(b, file_truename));
}

// An active region about to change is kept for the selection first.
static void save_region_selection() {
  lisp_object mark = BVAR(current_buffer, mark);
  if (NILP(BVAR(current_buffer, mark_active)) || !MARKERP(mark) || !XMARKER(mark)->buf ||
      !NILP(Vsaved_region_selection))
    return;
  bool wanted = EQ(Vselect_active_regions, Qonly)
                    ? CONSP(Vtransient_mark_mode) && EQ(XCAR(Vtransient_mark_mode), Qonly)
                    : !NILP(Vselect_active_regions) && !NILP(Vtransient_mark_mode);
  if (!wanted) return;
  lisp_object extract = find_symbol_value(Qregion_extract_function);
  if (!BASE_EQ(extract, Qunbound) && !NILP(extract)) Vsaved_region_selection = call1(extract, Qnil);
}

void prepare_to_modify_buffer_1(intptr_t start, intptr_t end, intptr_t *preserve) {
  if (!NILP(BVAR(current_buffer, read_only))) Fbarf_if_buffer_read_only(make_fixnum(start));
  if (pdumper_object_p(BEG_ADDR())) enlarge_buffer_text(current_buffer, 0);
  // A bare world (before the Lisp is loaded) has no such function yet.
  if (!EQ(BVAR(current_buffer, undo_list), Qt) && !NILP(Ffboundp(Qundo_auto__undoable_change)))
    call0(Qundo_auto__undoable_change);
  bset_redisplay(current_buffer);
  if (current_buffer->text->intervals) {
    if (preserve) {
      ptrdiff_t depth = specpdl_depth();
      lisp_object m = temp_marker(*preserve);
      verify_interval_modification(current_buffer, start, end);
      *preserve = marker_position(m);
      unbind_to(depth, Qnil);
    } else {
      verify_interval_modification(current_buffer, start, end);
    }
  }
  if (inhibit_modification_hooks) return;
  lock_before_first_change();
  save_region_selection();
  bool first_change = text_unmodified(current_buffer) && !NILP(Vfirst_change_hook);
  if (!first_change && NILP(Vbefore_change_functions) && !buffer_has_overlays(current_buffer)) {
    Vdeactivate_mark = Qt;  // no hook to run: no binding, no markers
    return;
  }

  ptrdiff_t depth = specpdl_depth();
  specbind(Qinhibit_modification_hooks, Qt);
  lisp_object start_m = Qnil, end_m = Qnil, preserve_m = Qnil;
  auto make_markers = [&] {
    if (NILP(start_m)) start_m = temp_marker(start), end_m = temp_marker(end);
    if (preserve && NILP(preserve_m)) preserve_m = temp_marker(*preserve);
  };
  auto cur_start = [&] { return NILP(start_m) ? make_fixnum(start) : make_fixnum(marker_position(start_m)); };
  auto cur_end = [&] { return NILP(end_m) ? make_fixnum(end) : make_fixnum(marker_position(end_m)); };

  if (first_change) {
    make_markers();
    run_hook(Qfirst_change_hook);
  }
  if (!NILP(Vbefore_change_functions)) {
    make_markers();
    record_unwind_protect(restore_hook_markers, Fcons(hook_start_marker, hook_end_marker));
    hook_start_marker = start_m, hook_end_marker = end_m;
    run_change_hook(Qbefore_change_functions, cur_start(), cur_end(), Qnil, 2);
  }
  if (buffer_has_overlays(current_buffer)) {
    if (preserve && NILP(preserve_m)) preserve_m = temp_marker(*preserve);
    lisp_object s = cur_start(), e = cur_end();
    report_overlay_modification(s, e, false, s, e, Qnil);
  }
  if (!NILP(preserve_m)) *preserve = marker_position(preserve_m);
  unbind_to(depth, Qnil);
  Vdeactivate_mark = Qt;
}

void prepare_to_modify_buffer(intptr_t start, intptr_t end, intptr_t *preserve) {
  prepare_to_modify_buffer_1(start, end, preserve);
  invalidate_buffer_caches(current_buffer, start, end);
}

// The start of the stretch whose bidi paragraphs a change at START..END can
// alter: a change inside a line can join it to the previous paragraph, an
// insertion after a newline can start one there.
static intptr_t bidi_invalidation_start(buffer *b, intptr_t start, intptr_t end) {
  buffer *old = current_buffer;
  set_buffer_temp(b);
  intptr_t start_byte = CHAR_TO_BYTE(start);
  bool after_newline = FETCH_BYTE(start_byte - 1) == '\n';
  if (start < end ? !after_newline : after_newline) start = find_newline_no_quit(start, start_byte, -1, &start_byte);
  set_buffer_temp(old);
  return start > BEG ? start - 1 : start;
}

void invalidate_buffer_caches(buffer *b, intptr_t start, intptr_t end) {
  if (b->base_buffer) b = b->base_buffer;
  if (b->bidi_paragraph_cache) {
    if (start > BEG) start = bidi_invalidation_start(b, start, end);
    invalidate_region_cache(b, b->bidi_paragraph_cache, start - BEG, BUF_Z(b) - end);
  }
  if (b->newline_cache) invalidate_region_cache(b, b->newline_cache, start - BEG, BUF_Z(b) - end);
  if (b->width_run_cache) invalidate_region_cache(b, b->width_run_cache, start - BEG, BUF_Z(b) - end);
}

void modify_text(intptr_t start, intptr_t end) {
  prepare_to_modify_buffer(start, end, nullptr);
  compute_unchanged(start - 1, end);
  if (text_unmodified(current_buffer)) record_first_change();
  modiff_incr(&MODIFF, end - start);
  CHARS_MODIFF = MODIFF;
  BVAR(current_buffer, point_before_scroll) = Qnil;
}

// Pending combined after-change entries (BEG-UNCHANGED END-UNCHANGED CHANGE)
// and the buffer they belong to.
static lisp_object combine_after_change_list, combine_after_change_buffer;

static bool combinable_change() {
  if (NILP(Vcombine_after_change_calls) || buffer_has_overlays(current_buffer)) return false;
  if (NILP(Vbefore_change_functions)) return true;
  lisp_object b = Vbefore_change_functions;
  return CONSP(b) && EQ(XCAR(b), Qt) && CONSP(XCDR(b)) && EQ(XCAR(XCDR(b)), Qsyntax_ppss_flush_cache) &&
         NILP(XCDR(XCDR(b))) && NILP(Fdefault_value(Qbefore_change_functions));
}

static void restore_combine_after_change_calls(lisp_object value) { Vcombine_after_change_calls = value; }

// Deliver another buffer's pending changes now.  Combining stays off meanwhile,
// or they would be queued again and mixed with this buffer's entries.
static void flush_other_buffer_changes() {
  ptrdiff_t depth = specpdl_depth();
  record_unwind_protect(restore_combine_after_change_calls, Vcombine_after_change_calls);
  Vcombine_after_change_calls = Qnil;
  Fcombine_after_change_execute();
  unbind_to(depth, Qnil);
}

void signal_after_change(intptr_t charpos, intptr_t lendel, intptr_t lenins) {
  if (inhibit_modification_hooks) return;
  if (combinable_change()) {
    if (!NILP(combine_after_change_list) && current_buffer != XBUFFER(combine_after_change_buffer))
      flush_other_buffer_changes();
    // The unchanged tail counts the characters after the change as they are now.
    lisp_object entry = list3(make_fixnum(charpos - BEG), make_fixnum(Z - (charpos + lenins)),
                              make_fixnum(lenins - lendel));
    combine_after_change_list = Fcons(entry, combine_after_change_list);
    combine_after_change_buffer = make_lisp_buffer(current_buffer);
    return;
  }
  lisp_object behind = interval_insert_behind_hooks, in_front = interval_insert_in_front_hooks;
  if (!NILP(combine_after_change_list)) Fcombine_after_change_execute();
  bool insertion_hooks = lendel == 0 && (!NILP(behind) || !NILP(in_front));
  if (NILP(Vafter_change_functions) && !buffer_has_overlays(current_buffer) && !insertion_hooks) return;

  ptrdiff_t depth = specpdl_depth();
  specbind(Qinhibit_modification_hooks, Qt);
  if (!NILP(Vafter_change_functions))
    run_change_hook(Qafter_change_functions, make_fixnum(charpos), make_fixnum(charpos + lenins),
                    make_fixnum(lendel), 3);
  interval_insert_behind_hooks = behind;
  interval_insert_in_front_hooks = in_front;
  if (buffer_has_overlays(current_buffer))
    report_overlay_modification(make_fixnum(charpos), make_fixnum(charpos + lenins), true, make_fixnum(charpos),
                                make_fixnum(charpos + lenins), make_fixnum(lendel));
  if (lendel == 0) report_interval_modification(make_fixnum(charpos), make_fixnum(charpos + lenins));
  unbind_to(depth, Qnil);
}

DEFUN("combine-after-change-execute", Fcombine_after_change_execute, Scombine_after_change_execute, 0, 0, 0,
      "Run the pending combined after-change notification, if any.")
() {
  if (NILP(combine_after_change_list)) return Qnil;
  if (!BUFFERP(combine_after_change_buffer) || !BUFFER_LIVE_P(XBUFFER(combine_after_change_buffer))) {
    combine_after_change_list = Qnil;
    return Qnil;
  }
  ptrdiff_t depth = specpdl_depth();
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  set_buffer_internal_1(XBUFFER(combine_after_change_buffer));
  intptr_t beg_unchanged = Z - BEG, end_unchanged = Z - BEG, change = 0;
  for (lisp_object tail = combine_after_change_list; CONSP(tail); tail = XCDR(tail)) {
    lisp_object e = XCAR(tail);
    if (!CONSP(e) || !FIXNUMP(XCAR(e))) continue;
    lisp_object r = XCDR(e);
    if (!CONSP(r) || !FIXNUMP(XCAR(r)) || !CONSP(XCDR(r)) || !FIXNUMP(XCAR(XCDR(r)))) continue;
    beg_unchanged = std::min(beg_unchanged, intptr_t(XFIXNUM(XCAR(e))));
    end_unchanged = std::min(end_unchanged, intptr_t(XFIXNUM(XCAR(r))));
    change += XFIXNUM(XCAR(XCDR(r)));
  }
  intptr_t begpos = BEG + beg_unchanged, endpos = Z - end_unchanged;
  combine_after_change_list = Qnil;
  record_unwind_protect(restore_combine_after_change_calls, Vcombine_after_change_calls);
  signal_after_change(begpos, endpos - begpos - change, endpos - begpos);
  repair_compositions(begpos, endpos, CHECK_ALL);
  return unbind_to(depth, Qnil);
}

// --- Text out of the buffer ---------------------------------------------------------------

lisp_object text_substring(intptr_t start, intptr_t start_byte, intptr_t end, intptr_t end_byte) {
  eassert(BEG <= start && start <= end && end <= Z);
  intptr_t nbytes = end_byte - start_byte;
  lisp_object s = BUF_MULTIBYTE(current_buffer) ? make_uninit_multibyte_string(end - start, nbytes)
                                                : make_uninit_string(nbytes);
  // At most two pieces, before and after the gap.
  intptr_t before = start_byte < GPT_BYTE && GPT_BYTE < end_byte ? GPT_BYTE - start_byte : nbytes;
  std::memcpy(SDATA(s), BYTE_POS_ADDR(start_byte), size_t(before));
  if (before < nbytes) std::memcpy(SDATA(s) + before, GAP_END_ADDR(), size_t(nbytes - before));
  return s;
}

// --- Insertion ------------------------------------------------------------------------------

// Account for NCHARS/NBYTES just written at the gap start as text before the gap.
static void gap_to_text(intptr_t nchars, intptr_t nbytes) {
  insert_from_gap_1(nchars, nbytes, false);
  buffer_text *t = current_buffer->text;
  if (Z - GPT < t->end_unchanged) t->end_unchanged = Z - GPT;
}

// Gap at point with room for NBYTES more bytes.
static void prepare_gap_at_point(intptr_t nbytes) {
  if (PT != GPT) move_gap_both(PT, PT_BYTE);
  if (GAP_SIZE < nbytes) make_gap(nbytes - GAP_SIZE);
}

static void count_change(intptr_t nchars) {
  modiff_incr(&MODIFF, nchars);
  CHARS_MODIFF = MODIFF;
}

// The bookkeeping after NCHARS/NBYTES were copied to the gap at point; the
// new text inherits its neighbours' sticky properties.  Point is the caller's.
static void finish_insertion(intptr_t nchars, intptr_t nbytes, bool before_markers) {
  record_insert(PT, nchars);
  count_change(nchars);
  gap_to_text(nchars, nbytes);
  adjust_markers_for_insert(PT, PT_BYTE, PT + nchars, PT_BYTE + nbytes, before_markers);
  offset_intervals(current_buffer, PT, nchars);
}

static void advance_point(intptr_t nchars, intptr_t nbytes) {
  PT += nchars;
  PT_BYTE += nbytes;
}

void insert_1_both(const char *string, intptr_t nchars, intptr_t nbytes, bool inherit, bool prepare,
                   bool before_markers) {
  if (nchars == 0) return;
  if (!BUF_MULTIBYTE(current_buffer)) nchars = nbytes;
  if (prepare) prepare_to_modify_buffer(PT, PT, nullptr);
  prepare_gap_at_point(nbytes);
  std::memcpy(GPT_ADDR(), string, size_t(nbytes));
  finish_insertion(nchars, nbytes, before_markers);
  if (!inherit && current_buffer->text->intervals)  // no change protocol for this
    set_text_properties(make_fixnum(PT), make_fixnum(PT + nchars), Qnil, make_lisp_buffer(current_buffer), Qnil);
  advance_point(nchars, nbytes);
}

// The full protocol around insert_1_both.
static void insert_with_protocol(const char *string, intptr_t nbytes, bool inherit, bool before_markers) {
  if (nbytes <= 0) return;
  intptr_t opoint = PT;
  insert_1_both(string, chars_in_bytes(reinterpret_cast<const unsigned char *>(string), nbytes), nbytes, inherit,
                true, before_markers);
  signal_after_change(opoint, 0, PT - opoint);
  repair_compositions(opoint, PT, CHECK_BORDER);
}

void insert(const char *string, intptr_t nbytes) { insert_with_protocol(string, nbytes, false, false); }
void insert_and_inherit(const char *string, intptr_t nbytes) { insert_with_protocol(string, nbytes, true, false); }
void insert_before_markers(const char *string, intptr_t nbytes) {
  insert_with_protocol(string, nbytes, false, true);
}
void insert_before_markers_and_inherit(const char *string, intptr_t nbytes) {
  insert_with_protocol(string, nbytes, true, true);
}
void insert_string(const char *s) { insert(s, intptr_t(std::strlen(s))); }

int char_to_buffer_form(int c, unsigned char *str) {
  if (BUF_MULTIBYTE(current_buffer)) return CHAR_STRING(c, str);
  str[0] = static_cast<unsigned char>(CHAR_TO_BYTE8(c));
  return 1;
}

void insert_char(int c) {
  unsigned char str[MAX_MULTIBYTE_LENGTH];
  int len = char_to_buffer_form(c, str);
  insert(reinterpret_cast<char *>(str), len);
}

// Insert NCHARS characters of STRING from POS with their properties, after the before-change step only.
static void insert_from_string_1(lisp_object string, intptr_t pos, intptr_t pos_byte, intptr_t nchars,
                                 intptr_t nbytes, bool inherit, bool before_markers) {
  bool multibyte = BUF_MULTIBYTE(current_buffer);
  const unsigned char *from = SDATA(string) + pos_byte;
  intptr_t out_bytes = !multibyte                 ? nchars
                       : STRING_MULTIBYTE(string) ? nbytes
                                                  : count_size_as_multibyte(from, nbytes);
  prepare_to_modify_buffer(PT, PT, nullptr);
  prepare_gap_at_point(out_bytes);
  from = SDATA(string) + pos_byte;  // nothing moves strings, but read it after any Lisp ran
  copy_text(from, GPT_ADDR(), nbytes, STRING_MULTIBYTE(string), multibyte);
  finish_insertion(nchars, out_bytes, before_markers);
  interval *intervals = string_intervals(string);
  if (nbytes < SBYTES(string)) intervals = copy_intervals(intervals, pos, nchars);
  graft_intervals_into_buffer(intervals, PT, nchars, make_lisp_buffer(current_buffer), inherit);
  advance_point(nchars, out_bytes);
}

static void insert_string_with_protocol(lisp_object string, intptr_t pos, intptr_t pos_byte, intptr_t length,
                                        intptr_t length_byte, bool inherit, bool before_markers) {
  if (SCHARS(string) == 0) return;
  intptr_t opoint = PT;
  insert_from_string_1(string, pos, pos_byte, length, length_byte, inherit, before_markers);
  signal_after_change(opoint, 0, PT - opoint);
  repair_compositions(opoint, PT, CHECK_BORDER);
}

void insert_from_string(lisp_object string, intptr_t pos, intptr_t pos_byte, intptr_t length, intptr_t length_byte,
                        bool inherit) {
  insert_string_with_protocol(string, pos, pos_byte, length, length_byte, inherit, false);
}

void insert_from_string_before_markers(lisp_object string, intptr_t pos, intptr_t pos_byte, intptr_t length,
                                       intptr_t length_byte, bool inherit) {
  insert_string_with_protocol(string, pos, pos_byte, length, length_byte, inherit, true);
}

// The bytes FROM_BYTE..TO_BYTE of B as at most two contiguous pieces, before
// and after its gap; returns their count.
struct text_piece {
  const unsigned char *addr;
  intptr_t nbytes;
};
static int text_pieces(const buffer *b, intptr_t from_byte, intptr_t to_byte, text_piece out[2]) {
  int n = 0;
  intptr_t gpt = BUF_GPT_BYTE(b);
  if (from_byte < gpt) out[n++] = {BUF_BYTE_ADDRESS(b, from_byte), std::min(to_byte, gpt) - from_byte};
  if (to_byte > gpt) {
    intptr_t start = std::max(from_byte, gpt);
    out[n++] = {BUF_BYTE_ADDRESS(b, start), to_byte - start};
  }
  return n;
}

// insert_from_buffer from its before-change step through the text and properties.
static void insert_from_buffer_1(buffer *source, intptr_t from, intptr_t nchars, bool inherit) {
  prepare_to_modify_buffer(PT, PT, nullptr);
  // Hooks may have shortened the source or killed it.
  if (!BUFFER_LIVE_P(source)) error("Selecting deleted buffer");
  nchars = std::min(nchars, BUF_Z(source) - from);
  if (nchars <= 0) return;
  bool multibyte = BUF_MULTIBYTE(current_buffer), source_multibyte = BUF_MULTIBYTE(source);
  intptr_t from_byte = buf_charpos_to_bytepos(source, from);
  intptr_t to_byte = buf_charpos_to_bytepos(source, from + nchars);
  text_piece pieces[2];
  int npieces = text_pieces(source, from_byte, to_byte, pieces);
  intptr_t out_bytes = to_byte - from_byte;
  if (!multibyte)
    out_bytes = nchars;
  else if (!source_multibyte)
    for (int i = 0; i < npieces; i++) out_bytes += count_size_as_multibyte(pieces[i].addr, pieces[i].nbytes) - pieces[i].nbytes;
  prepare_gap_at_point(out_bytes);

  // The source's properties are taken before this text changes: inserting a
  // buffer into itself stretches its tree over the new text.
  bool same_text = source->text == current_buffer->text;
  interval *tree = source->text->intervals;
  if (tree && (same_text || nchars < BUF_Z(source) - BEG)) tree = copy_intervals(tree, from, nchars);

  npieces = text_pieces(source, from_byte, to_byte, pieces);  // its gap may have moved
  unsigned char *to = GPT_ADDR();
  for (int i = 0; i < npieces; i++) to += copy_text(pieces[i].addr, to, pieces[i].nbytes, source_multibyte, multibyte);
  finish_insertion(nchars, out_bytes, false);
  graft_intervals_into_buffer(tree, PT, nchars, make_lisp_buffer(current_buffer), inherit);
  advance_point(nchars, out_bytes);
}

void insert_from_buffer(buffer *source, intptr_t from, intptr_t nchars, bool inherit) {
  intptr_t opoint = PT;
  if (nchars > 0) insert_from_buffer_1(source, from, nchars, inherit);
  signal_after_change(opoint, 0, PT - opoint);
  repair_compositions(opoint, PT, CHECK_BORDER);
}

void insert_from_gap_1(intptr_t nchars, intptr_t nbytes, bool text_at_gap_tail) {
  if (!BUF_MULTIBYTE(current_buffer)) nchars = nbytes;
  GAP_SIZE -= nbytes;
  if (!text_at_gap_tail) {
    GPT += nchars;
    GPT_BYTE += nbytes;
  }
  ZV += nchars;
  Z += nchars;
  ZV_BYTE += nbytes;
  Z_BYTE += nbytes;
  if (GAP_SIZE > 0) *GPT_ADDR() = 0;
}

void insert_from_gap(intptr_t nchars, intptr_t nbytes, bool text_at_gap_tail, bool before_markers) {
  intptr_t ins = GPT, ins_byte = GPT_BYTE;
  invalidate_buffer_caches(current_buffer, ins, ins);
  if (!BUF_MULTIBYTE(current_buffer)) nchars = nbytes;
  record_insert(GPT, nchars);
  count_change(nchars);
  insert_from_gap_1(nchars, nbytes, text_at_gap_tail);
  adjust_markers_for_insert(ins, ins_byte, ins + nchars, ins_byte + nbytes, before_markers);
  if (current_buffer->text->intervals) {  // the new text gets no properties
    offset_intervals(current_buffer, ins, nchars);
    graft_intervals_into_buffer(nullptr, ins, nchars, make_lisp_buffer(current_buffer), false);
  }
  if (ins < PT) {
    PT += nchars;
    PT_BYTE += nbytes;
  }
}

void adjust_after_insert(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte, intptr_t newlen) {
  intptr_t len = to - from, len_byte = to_byte - from_byte;
  move_gap_both(to, to_byte);
  // Take the stretch out of the counts, then put its bytes back as NEWLEN characters.
  GAP_SIZE += len_byte;
  GPT -= len;
  ZV -= len;
  Z -= len;
  GPT_BYTE -= len_byte;
  ZV_BYTE -= len_byte;
  Z_BYTE -= len_byte;
  insert_from_gap_1(newlen, len_byte, false);
  adjust_markers_for_insert(from, from_byte, from + newlen, to_byte, false);
  record_insert(from, newlen);
  offset_intervals(current_buffer, from, newlen);
  if (from < PT) {
    PT += newlen;
    PT_BYTE += len_byte;
  }
  buffer_text *t = current_buffer->text;
  if (Z - GPT < t->end_unchanged) t->end_unchanged = Z - GPT;
  count_change(newlen);
}

// --- Deletion ---------------------------------------------------------------------------------

// The gap moves to touch both parts of FROM..TO.
static void gap_next_to(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte) {
  if (from > GPT) move_gap_both(from, from_byte);
  if (to < GPT) move_gap_both(to, to_byte);
}

// FROM..TO, next to the gap, becomes part of it.
static void range_to_gap(intptr_t from, intptr_t from_byte, intptr_t nchars, intptr_t nbytes) {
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
}

// FROM..TO as a string with its properties.
static lisp_object range_with_properties(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte) {
  lisp_object s = text_substring(from, from_byte, to, to_byte);
  copy_intervals_to_string(s, make_lisp_buffer(current_buffer), from, to - from);
  return s;
}

static bool undo_enabled() { return !EQ(BVAR(current_buffer, undo_list), Qt); }

lisp_object del_range_2(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte, bool ret_string) {
  intptr_t nchars = to - from, nbytes = to_byte - from_byte;
  eassert(BEG <= from && from <= to && to <= Z);
  gap_next_to(from, from_byte, to, to_byte);

  // Undo needs the deleted text too, unless the undo list is t.
  bool record = undo_enabled();
  lisp_object deletion = ret_string || record ? range_with_properties(from, from_byte, to, to_byte) : Qnil;
  if (record) record_delete(from, deletion, true);
  adjust_markers_for_delete(from, from_byte, to, to_byte);
  count_change(nchars);
  if (from < PT) {
    PT -= (PT < to ? PT : to) - from;
    PT_BYTE -= (PT_BYTE < to_byte ? PT_BYTE : to_byte) - from_byte;
  }
  offset_intervals(current_buffer, from, -nchars);
  range_to_gap(from, from_byte, nchars, nbytes);
  return deletion;
}

// Markers after OLD_CHARS/OLD_BYTES at FROM became NEW_CHARS/NEW_BYTES: moved
// as for a replacement, or (the caller keeps character counts) only their
// byte positions recomputed.
static void adjust_markers_after_replace(intptr_t from, intptr_t from_byte, intptr_t old_chars, intptr_t old_bytes,
                                         intptr_t new_chars, intptr_t new_bytes, bool markers) {
  if (markers)
    adjust_markers_for_replace(from, from_byte, old_chars, old_bytes, new_chars, new_bytes);
  else
    adjust_markers_bytepos(from, from_byte, from + new_chars, from_byte + new_bytes, true);
}

void replace_range(intptr_t from, intptr_t to, lisp_object new_text, bool prepare, bool inherit, bool markers,
                   bool adjust_match_data, bool inhibit_mod_hooks) {
  intptr_t inschars = SCHARS(new_text), insbytes = SBYTES(new_text);
  if (prepare) {
    intptr_t range_length = to - from;
    prepare_to_modify_buffer(from, to, &from);
    to = from + range_length;
  }
  from = std::max(from, BEGV);
  to = std::max(from, std::min(to, ZV));
  intptr_t from_byte = CHAR_TO_BYTE(from), to_byte = CHAR_TO_BYTE(to);
  intptr_t nchars_del = to - from, nbytes_del = to_byte - from_byte;
  if (nbytes_del <= 0 && insbytes == 0) return;

  bool multibyte = BUF_MULTIBYTE(current_buffer);
  intptr_t out_bytes = !multibyte                   ? inschars
                       : STRING_MULTIBYTE(new_text) ? insbytes
                                                    : count_size_as_multibyte(SDATA(new_text), insbytes);
  gap_next_to(from, from_byte, to, to_byte);
  lisp_object deletion = undo_enabled() ? range_with_properties(from, from_byte, to, to_byte) : Qnil;
  range_to_gap(from, from_byte, nchars_del, nbytes_del);
  if (GAP_SIZE < out_bytes) make_gap(out_bytes - GAP_SIZE);
  copy_text(SDATA(new_text), GPT_ADDR(), insbytes, STRING_MULTIBYTE(new_text), multibyte);
  // The insertion entry goes first: undo puts the old text back before it
  // takes the new out, so markers on either side stay apart.
  if (!NILP(deletion)) {
    record_insert(from + SCHARS(deletion), inschars);
    record_delete(from, deletion, false);
  }
  insert_from_gap_1(inschars, out_bytes, false);
  adjust_markers_after_replace(from, from_byte, nchars_del, nbytes_del, inschars, out_bytes, markers);
  offset_intervals(current_buffer, from, inschars - nchars_del);
  graft_intervals_into_buffer(string_intervals(new_text), from, inschars, make_lisp_buffer(current_buffer), inherit);
  if (from < PT) {
    PT += from + inschars - std::min(PT, to);
    PT_BYTE += from_byte + out_bytes - std::min(PT_BYTE, to_byte);
  }
  count_change(nchars_del + inschars);
  if (adjust_match_data) update_search_regs(from, to, from + inschars);
  if (inhibit_mod_hooks) return;
  signal_after_change(from, nchars_del, GPT - from);
  repair_compositions(from, GPT, CHECK_BORDER);
}

void replace_range_2(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte, const char *ins,
                     intptr_t inschars, intptr_t insbytes, bool markers) {
  intptr_t nchars_del = to - from, nbytes_del = to_byte - from_byte;
  if (nbytes_del <= 0 && insbytes == 0) return;
  gap_next_to(from, from_byte, to, to_byte);
  range_to_gap(from, from_byte, nchars_del, nbytes_del);
  if (GAP_SIZE < insbytes) make_gap(insbytes - GAP_SIZE);
  std::memcpy(GPT_ADDR(), ins, size_t(insbytes));
  insert_from_gap_1(inschars, insbytes, false);
  bool same_shape = nchars_del == inschars && nbytes_del == insbytes;
  if (!(same_shape && inschars == 1))
    adjust_markers_after_replace(from, from_byte, nchars_del, nbytes_del, inschars, insbytes, markers);
  offset_intervals(current_buffer, from, inschars - nchars_del);
  if (from < PT && !same_shape) {
    if (PT < to) {
      PT = from;
      PT_BYTE = from_byte;
    } else {
      PT += inschars - nchars_del;
      PT_BYTE += insbytes - nbytes_del;
    }
  }
  count_change(nchars_del + inschars);
}

// After-change step of a deletion at FROM of LEN characters.
static void finish_deletion(intptr_t from, intptr_t len) {
  signal_after_change(from, len, 0);
  repair_compositions(from, from, CHECK_HEAD);
}

lisp_object del_range_1(intptr_t from, intptr_t to, bool prepare, bool ret_string) {
  if (from < BEGV) from = BEGV;
  if (to > ZV) to = ZV;
  if (to <= from) return Qnil;
  if (prepare) {
    // Hooks may move FROM; the same number of characters goes.
    intptr_t range_length = to - from;
    prepare_to_modify_buffer(from, to, &from);
    to = from + range_length < ZV ? from + range_length : ZV;
    if (to <= from) return Qnil;
  }
  intptr_t from_byte = CHAR_TO_BYTE(from), to_byte = CHAR_TO_BYTE(to);
  lisp_object deletion = del_range_2(from, from_byte, to, to_byte, ret_string);
  finish_deletion(from, to - from);
  return deletion;
}

void del_range(intptr_t from, intptr_t to) { del_range_1(from, to, true, false); }

struct range_pair {
  intptr_t from, to;
};
static lisp_object del_range_body(void *arg) {
  auto *r = static_cast<range_pair *>(arg);
  del_range(r->from, r->to);
  return Qnil;
}
static lisp_object del_range_interrupted(nonlocal_exit, lisp_object) { return Qt; }

bool safe_del_range(intptr_t from, intptr_t to) {
  range_pair r = {from, to};
  return !NILP(internal_catch_all(del_range_body, &r, del_range_interrupted));
}

// The before-change step of a deletion given in both coordinates; FROM may move.
static bool prepare_deletion(intptr_t *from, intptr_t *from_byte, intptr_t *to, intptr_t *to_byte) {
  intptr_t old_from = *from, range_length = *to - *from;
  prepare_to_modify_buffer(*from, *to, from);
  if (*from != old_from) *from_byte = CHAR_TO_BYTE(*from);
  intptr_t new_to = *from + range_length;
  if (new_to > ZV) {
    *to = ZV;
    *to_byte = ZV_BYTE;
  } else if (new_to != *to) {
    *to = new_to;
    *to_byte = CHAR_TO_BYTE(new_to);
  }
  return *from < *to;
}

void del_range_both(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte, bool prepare) {
  if (from_byte < BEGV_BYTE) from_byte = BEGV_BYTE;
  if (to_byte > ZV_BYTE) to_byte = ZV_BYTE;
  if (to_byte <= from_byte) return;
  if (from < BEGV) from = BEGV;
  if (to > ZV) to = ZV;
  if (prepare && !prepare_deletion(&from, &from_byte, &to, &to_byte)) return;
  del_range_2(from, from_byte, to, to_byte, false);
  finish_deletion(from, to - from);
}

void del_range_byte(intptr_t from_byte, intptr_t to_byte) {
  if (from_byte < BEGV_BYTE) from_byte = BEGV_BYTE;
  if (to_byte > ZV_BYTE) to_byte = ZV_BYTE;
  if (to_byte <= from_byte) return;
  intptr_t from = BYTE_TO_CHAR(from_byte), to = BYTE_TO_CHAR(to_byte);
  if (!prepare_deletion(&from, &from_byte, &to, &to_byte)) return;
  del_range_2(from, from_byte, to, to_byte, false);
  finish_deletion(from, to - from);
}

void syms_of_insdel() {
  DEFVAR_BOOL("inhibit-modification-hooks", inhibit_modification_hooks,
              "Non-nil means the change hooks are not run while text changes.");
  inhibit_modification_hooks = false;
  DEFVAR_LISP("combine-after-change-calls", Vcombine_after_change_calls,
              "Non-nil means after-change calls of plain changes are combined into one.");
  Vcombine_after_change_calls = Qnil;
  DEFSYM(Qundo_auto__undoable_change, "undo-auto--undoable-change");
  DEFSYM(Qsyntax_ppss_flush_cache, "syntax-ppss-flush-cache");
  DEFSYM(Qbefore_change_functions, "before-change-functions");
  DEFSYM(Qafter_change_functions, "after-change-functions");
  DEFSYM(Qfirst_change_hook, "first-change-hook");
  DEFSYM(Qlock_file, "lock-file");
  DEFSYM(Qonly, "only");
  DEFSYM(Qregion_extract_function, "region-extract-function");
  staticpro(&combine_after_change_list);
  staticpro(&combine_after_change_buffer);
  staticpro(&hook_start_marker);
  staticpro(&hook_end_marker);
  combine_after_change_list = combine_after_change_buffer = Qnil;
}
