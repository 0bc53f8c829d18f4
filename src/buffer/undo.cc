// Undo recording: the entries native code pushes on the current buffer's
// `buffer-undo-list' for insertions, deletions, property changes, point and
// first changes; boundaries between change groups; and the trimming of long
// lists, run from the collector's buffer compaction.

#include "undo.h"

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "data.h"
#include "editfns.h"
#include "eval.h"
#include "fileio.h"

intptr_t point_before_last_command_or_undo;
buffer *buffer_before_last_command_or_undo;

// A cons made ahead by every recording, so that `undo-boundary' normally allocates nothing.
static lisp_object pending_boundary;

static lisp_object &undo_list() { return BVAR(current_buffer, undo_list); }
static bool undo_disabled() { return EQ(undo_list(), Qt); }
static void push_undo(lisp_object entry) { undo_list() = Fcons(entry, undo_list()); }
static bool text_unmodified() { return current_buffer->text->save_modiff >= MODIFF; }

static void prepare_record() {
  if (NILP(pending_boundary)) pending_boundary = Fcons(Qnil, Qnil);
}

void record_first_change() {
  if (undo_disabled()) return;
  buffer *base = current_buffer->base_buffer ? current_buffer->base_buffer : current_buffer;
  push_undo(Fcons(Qt, buffer_visited_file_modtime(base)));
}

// Point before the change group, pushed when a change starts a group away from it.
static void record_point(intptr_t beg) {
  if (undo_inhibit_record_point) return;
  // Read before the first-change entry can make the list look mid-group.
  bool at_boundary = !CONSP(undo_list()) || NILP(XCAR(undo_list()));
  if (text_unmodified()) record_first_change();
  if (at_boundary && current_buffer == buffer_before_last_command_or_undo &&
      point_before_last_command_or_undo != beg)
    push_undo(make_fixnum(point_before_last_command_or_undo));
}

void record_insert(intptr_t beg, intptr_t length) {
  if (undo_disabled()) return;
  prepare_record();
  record_point(beg);
  // Consecutive insertions (typing) extend one entry.
  if (CONSP(undo_list())) {
    lisp_object elt = XCAR(undo_list());
    if (CONSP(elt) && FIXNUMP(XCAR(elt)) && FIXNUMP(XCDR(elt)) && XFIXNUM(XCDR(elt)) == beg) {
      XSETCDR(elt, make_fixnum(beg + length));
      return;
    }
  }
  push_undo(Fcons(make_fixnum(beg), make_fixnum(beg + length)));
}

// Re-inserting the text leaves markers at its start (or its end, for those
// that advance); these entries bring them back to where they were.
static void record_marker_adjustments(intptr_t from, intptr_t to) {
  for (lisp_marker *m = current_buffer->text->markers; m; m = m->next) {
    intptr_t pos = m->charpos;
    if (pos < from || pos > to) continue;
    intptr_t adjustment = ((m->flags & MARKER_INSERTION_TYPE) ? to : from) - pos;
    if (adjustment) push_undo(Fcons(make_lisp_ptr(m, Lisp_Vectorlike), make_fixnum(adjustment)));
  }
}

void record_delete(intptr_t beg, lisp_object string, bool record_markers) {
  if (undo_disabled()) return;
  intptr_t end = beg + SCHARS(string);
  prepare_record();
  record_point(beg);
  if (record_markers) record_marker_adjustments(beg, end);
  // A negative position says point was at the end of the text.
  push_undo(Fcons(string, make_fixnum(PT == end ? -beg : beg)));
}

void record_change(intptr_t beg, intptr_t length) {
  if (undo_disabled()) return;
  record_delete(beg, make_buffer_string(beg, beg + length, true), false);
  record_insert(beg, length);
}

void record_property_change(intptr_t beg, intptr_t length, lisp_object property, lisp_object value,
                            lisp_object buffer_arg) {
  if (EQ(BVAR(XBUFFER(buffer_arg), undo_list), Qt)) return;
  prepare_record();
  if (text_unmodified()) record_first_change();
  lisp_object range = Fcons(make_fixnum(beg), make_fixnum(beg + length));
  push_undo(Fcons(Qnil, Fcons(property, Fcons(value, range))));
}

DEFUN("undo-boundary", Fundo_boundary, Sundo_boundary, 0, 0, 0,
      "Declare a boundary between two change groups on the undo list.\n"
      "Nothing is added when the list is empty or already at a boundary.")
() {
  if (undo_disabled()) return Qnil;
  lisp_object list = undo_list();
  if (CONSP(list) && !NILP(XCAR(list))) {
    if (CONSP(pending_boundary)) {
      lisp_object cell = pending_boundary;
      pending_boundary = Qnil;
      XSETCAR(cell, Qnil);
      XSETCDR(cell, list);
      undo_list() = cell;
    } else {
      undo_list() = Fcons(Qnil, list);
    }
  }
  Fset(Qundo_auto__last_boundary_cause, Qexplicit);
  point_before_last_command_or_undo = PT;
  buffer_before_last_command_or_undo = current_buffer;
  return Qnil;
}

// --- Truncation -------------------------------------------------------------------------

// What one list cell costs: the cell, a cons element, a deleted string.
static intmax_t entry_size(lisp_object elt) {
  intmax_t size = 16;
  if (CONSP(elt)) {
    size += 16;
    if (STRINGP(XCAR(elt))) size += 31 + SCHARS(XCAR(elt));
  }
  return size;
}

static bool outer_limit_exceeded(intmax_t size) {
  if (FIXNUMP(Vundo_outer_limit)) return XFIXNUM(Vundo_outer_limit) < size;
  // A bignum is beyond any size unless it is negative.
  return BIGNUMP(Vundo_outer_limit) && mpz_sgn(XBIGNUM(Vundo_outer_limit)->value) < 0;
}

void truncate_undo_list(buffer *b) {
  ptrdiff_t count = inhibit_garbage_collection();
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  // The buffer's own limits apply, and the outer-limit function sees it current.
  set_buffer_internal_1(b);

  lisp_object next = undo_list(), prev = Qnil, cut = Qnil;
  intmax_t size = 0;
  if (CONSP(next) && NILP(XCAR(next))) {
    size += entry_size(Qnil);
    prev = next;
    next = XCDR(next);
  }
  // The most recent group is kept whatever its size.
  for (; CONSP(next) && !NILP(XCAR(next)); prev = next, next = XCDR(next)) size += entry_size(XCAR(next));

  if (outer_limit_exceeded(size) && !NILP(Vundo_outer_limit_function) &&
      !NILP(call1(Vundo_outer_limit_function, make_int(size)))) {
    unbind_to(count, Qnil);
    return;
  }

  if (CONSP(next)) cut = prev;
  for (; CONSP(next); prev = next, next = XCDR(next)) {
    lisp_object elt = XCAR(next);
    if (NILP(elt)) {
      if (size > undo_strong_limit) break;
      cut = prev;
      if (size > undo_limit) break;
    }
    size += entry_size(elt);
  }

  if (CONSP(next)) {
    if (CONSP(cut))
      XSETCDR(cut, Qnil);
    else
      undo_list() = Qnil;
  }
  unbind_to(count, Qnil);
}

void syms_of_undo() {
  DEFSYM(Qundo_auto__last_boundary_cause, "undo-auto--last-boundary-cause");
  DEFSYM(Qexplicit, "explicit");

  pending_boundary = Qnil;
  staticpro(&pending_boundary);

  DEFVAR_INT("undo-limit", undo_limit,
             "Size the undo list is cut back to at garbage collection, dropping the\n"
             "oldest change groups beyond it.");
  undo_limit = 160000;
  DEFVAR_INT("undo-strong-limit", undo_strong_limit,
             "Never keep a change group that takes the undo list beyond this size.");
  undo_strong_limit = 240000;
  DEFVAR_LISP("undo-outer-limit", Vundo_outer_limit,
              "When the most recent change group alone is larger, call `undo-outer-limit-function'.\n"
              "nil means no limit.");
  Vundo_outer_limit = make_fixnum(24000000);
  DEFVAR_LISP("undo-outer-limit-function", Vundo_outer_limit_function,
              "Function called with the size of a change group over `undo-outer-limit'.\n"
              "A non-nil result means it dealt with the undo list.");
  Vundo_outer_limit_function = Qnil;
  DEFVAR_BOOL("undo-inhibit-record-point", undo_inhibit_record_point,
              "Non-nil keeps point positions off the undo list.");
  undo_inhibit_record_point = false;
}
