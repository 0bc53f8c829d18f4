// Buffers: the static tables of per-buffer variables (defaults, local-flag
// indices, symbols), making and finding buffers, the current buffer and the
// switch between buffers, and reading a variable's value in a given buffer.

#include "buffer.h"

#include "alloc.h"
#include "category.h"
#include "chartab.h"
#include "data.h"
#include "editfns.h"
#include "eval.h"
#include "frame.h"
#include "insdel.h"
#include "intervals.h"
#include "itree.h"
#include "fns.h"
#include "lread.h"
#include "process.h"
#include "pdumper.h"
#include "print.h"
#include "region-cache.h"
#include "syntax.h"
#include "sysdep.h"
#include "thread.h"
#include "filelock.h"
#include "undo.h"
#include "window.h"
#include "xdisp.h"
#include "rerid.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

// Keeps the records of editor buffers and carries out the operations that concern a whole buffer:
// creating, switching, killing, converting and swapping, with overlays and per-buffer variables
// besides. init_buffer_once gives the variable slots a local-flag class, and the resetting and
// listing code reads that class to tell a buffer's own value from a copy of the default.
// Vbuffer_alist ties the parts together, since lookups by name and walks over buffers go through
// it. An indirect buffer borrows its base's text but has its own positions and overlay tree, so
// text changes are passed to the tree of each sharing buffer. Lisp called along the way may kill
// buffers or change lists, so liveness is tested again and some lists are copied first.
alignas(8) buffer buffer_defaults;
// Holds a fixnum in its slots instead of a value: the local-flag class of the variable at the same
// offset in a real buffer. Because the offsets agree, a slot loop can get from an offset to the
// class without a name, and the table has to be filled before such a loop runs.
alignas(8) buffer buffer_local_flags;
// Holds at a variable's offset the symbol whose value lives there in a buffer, so
// Fbuffer_local_variables can get from a slot back to a name. defvar_per_buffer fills it in as
// variables are defined.
alignas(8) buffer buffer_local_symbols;
// One past the highest index in use. init_buffer_once ends with 44, so the indices 1 to 43 belong
// to variables and 0 is left for slots that are not variables.
int last_per_buffer_idx;
// Nonzero at the index of a variable whose local value survives a change of major mode. It is
// consulted just in mode 0 of reset_buffer_local_variables; init_buffer_once sets it for
// truncate_lines and file_coding_system.
unsigned char buffer_permanent_local_flags[MAX_PER_BUFFER_VARS];
// A list of (NAME . BUFFER) pairs. The name in a pair has to match the buffer's name slot, because
// Fget_buffer compares the pair and not the slot. Order carries meaning: record_buffer moves a
// buffer to the front, burying moves it to the end, and new buffers join at the end.
lisp_object Vbuffer_alist;
// A vector of alternating entries, a hook list and then its overlay, filled up to
// last_overlay_modification_hooks_used. It outlives the call that fills it, so the report after a
// change runs the functions that were found before the change.
lisp_object last_overlay_modification_hooks;
static lisp_object QSFundamental;  // "Fundamental", the mode name of every new buffer

constexpr int FIRST_SLOT = PER_BUFFER_VAR_OFFSET(name);
constexpr int LAST_SLOT = PER_BUFFER_VAR_OFFSET(cursor_in_non_selected_windows);
// Steps through the record by the size of one lisp_object, which works because the slots from name
// to cursor_in_non_selected_windows lie next to one another. undo_list is outside this range, so
// code that needs it handles it separately.
#define FOR_EACH_PER_BUFFER_SLOT(offset) \
  for (int offset = FIRST_SLOT; offset <= LAST_SLOT; offset += int(sizeof(lisp_object)))

bool valid_per_buffer_idx(int idx) { return 0 <= idx && idx < last_per_buffer_idx; }

// Compares the address with the bounds of the static record, the end being exclusive. *offset is
// written just on success, so the result has to be tested before the offset is read.
bool offset_in_buffer_defaults(const void *cell, int *offset) {
  const char *p = static_cast<const char *>(cell), *base = reinterpret_cast<const char *>(&buffer_defaults);
  if (p < base || p >= base + sizeof(buffer)) return false;
  *offset = int(p - base);
  return true;
}

// Ties a Lisp name to one slot of the record. The address lies in buffer_defaults, and its
// distance from the start is the offset used in real buffers too. Class 0 means that a slot is no
// variable, so such a slot ends the program; the classes from init_buffer_once therefore have to
// exist before the first definition.
void defvar_per_buffer(lisp_fwd *fwd, const char *name, lisp_object *address, lisp_object predicate) {
  int offset;
  if (!offset_in_buffer_defaults(address, &offset)) rerid_abort(__FILE__, __LINE__, "per-buffer slot outside the record");
  if (PER_BUFFER_IDX(offset) == 0) rerid_abort(__FILE__, __LINE__, "per-buffer variable without a local-flag class");
  lisp_object sym = intern_c_string(name);
  fwd->kind = FWD_BUFFER_OBJ;
  fwd->offset = offset;
  fwd->u.predicate = predicate;
  lisp_symbol *s = XBARE_SYMBOL(sym);
  set_sym_declared_special(s, true);
  set_sym_redirect(s, SYMBOL_FORWARDED);
  // The pointer itself is stored and not a copy, so the descriptor has to stay allocated for as
  // long as the symbol forwards through it.
  s->val.fwd = fwd;
  per_buffer_value(&buffer_local_symbols, offset) = sym;
}

// --- Resetting -------------------------------------------------------------------------

void reset_buffer(buffer *b) {
  // This function covers the visited file, auto-save and display state. The name, text, positions,
  // undo list and mark are left as they are, and the callers set those themselves.
  BVAR(b, file_name) = Qnil;
  BVAR(b, file_truename) = Qnil;
  // A new buffer starts in the directory of the buffer that is current when it is made. With no
  // current buffer, as in early start-up, the slot becomes nil.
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
  // Drops the pointer and frees nothing, so a buffer that still owns an overlay tree must not be
  // passed in. The callers here pass new or static records.
  b->overlays = nullptr;
  BVAR(b, mark_active) = Qnil;
  BVAR(b, point_before_scroll) = Qnil;
  BVAR(b, file_format) = Qnil;
  BVAR(b, auto_save_file_format) = Qt;
  BVAR(b, last_selected_window) = Qnil;
  BVAR(b, display_count) = make_fixnum(0);
  BVAR(b, display_time) = Qnil;
  // The multibyte flag is in the always-local class, which the slot loop of
  // reset_buffer_local_variables leaves alone. Without this line the slot would keep whatever the
  // record held before.
  BVAR(b, enable_multibyte_characters) = BVAR(&buffer_defaults, enable_multibyte_characters);
  BVAR(b, cursor_type) = BVAR(&buffer_defaults, cursor_type);
  BVAR(b, line_spacing) = BVAR(&buffer_defaults, line_spacing);
  b->display_error_modiff = 0;
}

// The functions of a permanent hook's VALUE that survive the loss of the
// locals: t and symbols marked permanent-local-hook.  A value that is not a
// list (a single function) is kept as it is.
static lisp_object permanent_hook_functions(lisp_object value) {
  if (!CONSP(value)) return value;
  // For example, (t foo bar) becomes (t bar) when bar carries the permanent-local-hook property
  // and foo does not. The result is a fresh list; consing reverses the order and the last step
  // restores it.
  lisp_object kept = Qnil;
  for (lisp_object tail = value; CONSP(tail); tail = XCDR(tail)) {
    lisp_object elt = XCAR(tail);
    if (EQ(elt, Qt) || (SYMBOLP(elt) && !NILP(Fget(elt, Qpermanent_local_hook)))) kept = Fcons(elt, kept);
  }
  return Fnreverse(kept);
}

// The Lisp-level locals of B: all of them go unless MODE is 0, which keeps
// the permanent ones (a permanent hook only its permanent functions).
static void reset_lisp_locals(buffer *b, int mode) {
  // last is the newest alist cell that was kept, nil while there is none. A dropped cell is cut
  // out by pointing last, or the head of the alist, past it, so last must not advance when a cell
  // goes.
  lisp_object buf = make_lisp_buffer(b), last = Qnil;
  for (lisp_object tail = BVAR(b, local_var_alist); CONSP(tail); tail = XCDR(tail)) {
    lisp_object binding = XCAR(tail), sym = XCAR(binding);
    lisp_object prop = Fget(sym, Qpermanent_local);
    lisp_symbol *s = XBARE_SYMBOL(sym);
    // Watchers are told before the binding is cut out of the alist, so during their call it is
    // still in place.
    if (sym_trapped_write(s) == SYMBOL_TRAPPED_WRITE) notify_variable_watchers(sym, Qnil, Qmakunbound, buf);
    // If the symbol's cache is loaded with this buffer's binding, the global one is loaded in its
    // place first. Otherwise the symbol could go on reading and writing a cell that is no longer
    // in the alist.
    if (sym_redirect(s) == SYMBOL_LOCALIZED && BASE_EQ(s->val.blv->where, buf)) swap_in_global_binding(s);
    if (NILP(prop) || mode != 0) {
      if (NILP(last))
        BVAR(b, local_var_alist) = XCDR(tail);
      else
        XSETCDR(last, XCDR(tail));
      continue;
    }
    if (EQ(prop, Qpermanent_local_hook)) {
      lisp_object kept = permanent_hook_functions(XCDR(binding));
      // A hook that is kept may still lose functions, so its watchers get a second call, with the
      // trimmed value, before that value is stored.
      if (sym_trapped_write(s) == SYMBOL_TRAPPED_WRITE) notify_variable_watchers(sym, kept, Qmakunbound, buf);
      XSETCDR(binding, kept);
    }
    last = tail;
  }
}

// MODE 0 keeps the permanent locals, 1 drops the whole alist at once, and other values drop the
// bindings one by one. Mode 1 neither calls watchers nor swaps a loaded binding out of a symbol's
// cache. The loop at the end passes over always-local slots, which is why major_mode, mode_name
// and invisibility_spec are set by hand.
void reset_buffer_local_variables(buffer *b, int mode) {
  BVAR(b, major_mode) = Qfundamental_mode;
  BVAR(b, keymap) = Qnil;
  BVAR(b, mode_name) = QSFundamental;
  reset_buffer_case_tables(b);
  BVAR(b, invisibility_spec) = Qt;
  if (mode == 1)
    BVAR(b, local_var_alist) = Qnil;
  else
    reset_lisp_locals(b, mode);
  auto kept = [mode](int idx) { return mode == 0 && buffer_permanent_local_flags[idx]; };
  // A clear flag says that the buffer follows the default, and the loop below then copies the
  // default in, because readers take the value straight from the buffer's slot. With tab_width 4
  // here and 8 by default, mode 0 clears the flag and stores 8, while truncate_lines keeps both
  // its flag and its value.
  for (int i = 0; i < last_per_buffer_idx; i++)
    if (!kept(i)) b->local_flags[i] = 0;
  FOR_EACH_PER_BUFFER_SLOT(offset) {
    int idx = PER_BUFFER_IDX(offset);
    if (idx > 0 && !kept(idx)) per_buffer_value(b, offset) = per_buffer_value(&buffer_defaults, offset);
  }
}

// --- Finding and making buffers --------------------------------------------------------------

// Buffer names compare by their text.
static bool same_name(lisp_object a, lisp_object b) {
  // Both counts are compared, not the bytes alone: a multibyte name of one character in two bytes
  // and a unibyte name of the same two bytes have equal bytes but are different names.
  return SCHARS(a) == SCHARS(b) && SBYTES(a) == SBYTES(b) && std::memcmp(SDATA(a), SDATA(b), SBYTES(a)) == 0;
}

// Both branches signal an error, so code that follows a call on a failed lookup can rely on having
// a buffer.
void nsberror(lisp_object spec) {
  if (STRINGP(spec)) error("No buffer named %s", SSDATA(spec));
  error("Invalid buffer argument");
}

// A buffer argument comes back even if it was killed, so callers that need a live one test for
// that themselves. For a string the first match in list order wins, and a killed buffer cannot
// match because killing takes it off the list.
DEFUN("get-buffer", Fget_buffer, Sget_buffer, 1, 1, 0,
      "Return the buffer named BUFFER-OR-NAME, or nil if there is none.\n"
      "A buffer is returned as it is.")
(lisp_object buffer_or_name) {
  if (BUFFERP(buffer_or_name)) return buffer_or_name;
  CHECK_STRING(buffer_or_name);
  for (lisp_object tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail))
    if (same_name(XCAR(XCAR(tail)), buffer_or_name)) return XCDR(XCAR(tail));
  return Qnil;
}

// Names are kept as copies without text properties.
static lisp_object plain_name(lisp_object name) {
  // The copy also keeps a later change of the caller's string from altering the buffer's name and
  // its list entry.
  return STRING_MULTIBYTE(name) ? make_multibyte_string(SSDATA(name), SCHARS(name), SBYTES(name))
                                : make_unibyte_string(SSDATA(name), SBYTES(name));
}

// Names starting with a space mark buffers the user is not shown.
static bool internal_name_p(lisp_object name) { return SCHARS(name) > 0 && SREF(name, 0) == ' '; }

// Put the one-element list CELL, holding (NAME . BUFFER), at the end of the buffer list.
static void append_to_buffer_list(lisp_object cell) {
  // A cell that comes from unlink_from_buffer_list still points at the cells that used to follow
  // it. Clearing the tail first keeps the list from becoming circular when that cell is put behind
  // them.
  XSETCDR(cell, Qnil);
  if (NILP(Vbuffer_alist)) {
    Vbuffer_alist = cell;
    return;
  }
  lisp_object last = Vbuffer_alist;
  while (CONSP(XCDR(last))) last = XCDR(last);
  XSETCDR(last, cell);
}

// Take BUFFER's cell out of the buffer list and return it; nil when it is not there.
static lisp_object unlink_from_buffer_list(lisp_object buffer_arg) {
  // The returned cell keeps its old tail. record_buffer and append_to_buffer_list both overwrite
  // that tail, so moving a buffer reuses the cell and its pair and allocates nothing for the main
  // list.
  lisp_object prev = Qnil;
  for (lisp_object tail = Vbuffer_alist; CONSP(tail); prev = tail, tail = XCDR(tail)) {
    if (!EQ(XCDR(XCAR(tail)), buffer_arg)) continue;
    if (NILP(prev))
      Vbuffer_alist = XCDR(tail);
    else
      XSETCDR(prev, XCDR(tail));
    return tail;
  }
  return Qnil;
}

void run_buffer_list_update_hook(buffer *b) {
  // Nothing happens while Vrun_hooks is nil, nor for a buffer that was created with its hooks
  // inhibited.
  if (!NILP(Vrun_hooks) && !b->inhibit_buffer_hooks) run_hook(Qbuffer_list_update_hook);
}

static void init_buffer_text(buffer_text *t) {
  constexpr ptrdiff_t gap = 20;
  // Positions count from 1, so an empty text has Z 1 and its gap begins at index 0 of the block.
  // With a gap of 20 the block takes 21 bytes: index 0 holds the zero at the start of the gap and
  // index 20 the zero behind the text. text_fault checks for both.
  t->beg = static_cast<unsigned char *>(xmalloc(gap + 1));  // the gap and the final anchor byte
  t->gpt = t->z = t->gpt_byte = t->z_byte = 1;
  t->gap_size = gap;
  // Equal counters mean an unmodified text, as Fbuffer_modified_p compares save_modiff with
  // modiff. compact starts level with modiff too, so compact_buffer has nothing to do before the
  // first change.
  t->modiff = t->chars_modiff = t->save_modiff = t->overlay_modiff = t->compact = 1;
  t->unchanged_modified = t->overlay_unchanged_modified = 1;
  t->beg_unchanged = t->end_unchanged = 0;
  t->intervals = nullptr;
  t->markers = nullptr;
  t->inhibit_shrinking = false;
  t->redisplay = false;
  t->beg[0] = 0;
  t->beg[gap] = 0;
}

DEFUN("get-buffer-create", Fget_buffer_create, Sget_buffer_create, 1, 2, 0,
      "Return the buffer named BUFFER-OR-NAME, making it when there is none.\n"
      "A new buffer with non-nil INHIBIT-BUFFER-HOOKS never runs the buffer hooks.")
(lisp_object buffer_or_name, lisp_object inhibit_buffer_hooks) {
  // This lookup is also the type check. Once it has returned nil the argument is known to be a
  // string, so its length can be read and its text copied.
  lisp_object found = Fget_buffer(buffer_or_name);
  if (!NILP(found)) return found;
  if (SCHARS(buffer_or_name) == 0) error("Empty string for buffer name is not allowed");

  lisp_object obj = allocate_buffer_object();
  buffer *b = XBUFFER(obj);
  b->text = &b->own_text;
  b->base_buffer = nullptr;
  b->indirections = 0;
  b->window_count = 0;
  std::memset(b->local_flags, 0, sizeof b->local_flags);
  init_buffer_text(b->text);
  // Point and both ends of the accessible part sit at position 1, which is also Z of the empty
  // text, so the order begv, pt, zv, Z holds from the start.
  b->pt = b->pt_byte = b->begv = b->begv_byte = b->zv = b->zv_byte = 1;
  b->newline_cache = b->width_run_cache = b->bidi_paragraph_cache = nullptr;
  BVAR(b, width_table) = Qnil;
  b->prevent_redisplay_optimizations = true;
  // Nil position markers mean that pt, begv and zv in the record are the authority.
  // make_position_markers creates the markers once the text is shared with an indirect buffer.
  BVAR(b, pt_marker) = BVAR(b, begv_marker) = BVAR(b, zv_marker) = Qnil;

  lisp_object name = plain_name(buffer_or_name);
  BVAR(b, name) = BVAR(b, last_name) = name;
  b->inhibit_buffer_hooks = !NILP(inhibit_buffer_hooks);
  BVAR(b, undo_list) = internal_name_p(name) ? Qt : Qnil;  // internal buffers keep no undo

  reset_buffer(b);
  // Mode 1 suits a new record: it sets the alist to nil without reading what the slot held.
  reset_buffer_local_variables(b, 1);
  BVAR(b, mark) = Fmake_marker();

  // The buffer joins the list when its record is complete, so Lisp run by the hook already finds a
  // usable buffer under the new name.
  append_to_buffer_list(list1(Fcons(name, obj)));
  run_buffer_list_update_hook(b);
  return obj;
}

DEFUN("buffer-live-p", Fbuffer_live_p, Sbuffer_live_p, 1, 1, 0, "Return t if OBJECT is a buffer that is still alive.")
(lisp_object object) { return BUFFERP(object) && BUFFER_LIVE_P(XBUFFER(object)) ? Qt : Qnil; }

DEFUN("buffer-name", Fbuffer_name, Sbuffer_name, 0, 1, 0,
      "Return the name of BUFFER (default: the current buffer), or nil if it was killed.")
(lisp_object buffer_arg) {
  if (NILP(buffer_arg)) return BVAR(current_buffer, name);
  CHECK_BUFFER(buffer_arg);
  return BVAR(XBUFFER(buffer_arg), name);
}


// BUFFER, nil meaning the current buffer; it must be a buffer.
static buffer *decode_buffer(lisp_object buffer_arg) {
  // Unlike Fget_buffer this takes no name. A killed buffer is accepted, since its slots can still
  // be read.
  if (NILP(buffer_arg)) return current_buffer;
  CHECK_BUFFER(buffer_arg);
  return XBUFFER(buffer_arg);
}

DEFUN("buffer-last-name", Fbuffer_last_name, Sbuffer_last_name, 0, 1, 0,
      "Return the name BUFFER had before its last rename, or when it was killed.")
(lisp_object buffer_arg) { return BVAR(decode_buffer(buffer_arg), last_name); }

DEFUN("buffer-file-name", Fbuffer_file_name, Sbuffer_file_name, 0, 1, 0,
      "Return the file name BUFFER visits, or nil when it visits none.")
(lisp_object buffer_arg) { return BVAR(decode_buffer(buffer_arg), file_name); }

DEFUN("buffer-base-buffer", Fbuffer_base_buffer, Sbuffer_base_buffer, 0, 1, 0,
      "Return the base buffer of the indirect buffer BUFFER, or nil if it is not indirect.")
(lisp_object buffer_arg) {
  buffer *base = decode_buffer(buffer_arg)->base_buffer;
  return base ? make_lisp_buffer(base) : Qnil;
}

DEFUN("buffer-list", Fbuffer_list, Sbuffer_list, 0, 1, 0,
      "Return a list of all live buffers, most recently selected first.\n"
      "With FRAME, that frame's own buffers come first and its buried ones last.")
(lisp_object frame) {
  lisp_object list = Qnil;
  // The list is built afresh, so the Fdelq and nconc2 calls below may change it without touching
  // Vbuffer_alist.
  for (lisp_object tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail)) list = Fcons(XCDR(XCAR(tail)), list);
  list = Fnreverse(list);
  if (!FRAMEP(frame)) return list;
  // The frame's own buffers first, then the rest, then its buried ones, least recently buried first.
  lisp_object own = XFRAME(frame)->buffer_list, buried = XFRAME(frame)->buried_buffer_list;
  for (lisp_object tail = own; CONSP(tail); tail = XCDR(tail)) list = Fdelq(XCAR(tail), list);
  for (lisp_object tail = buried; CONSP(tail); tail = XCDR(tail)) list = Fdelq(XCAR(tail), list);
  // own is copied because nconc2 writes to the end of its first argument and would otherwise tie
  // the frame's list to the result. With buffers (A B C D), own (C A) and buried (D), the outcome
  // is (C A B D).
  return nconc2(Fcopy_sequence(own), nconc2(list, Freverse(buried)));
}

// The first live buffer in list order whose FIELD (a buffer-local slot
// holding a string or nil) is string-equal to NAME.
static lisp_object buffer_with_name_in(int offset, lisp_object name) {
  for (lisp_object tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail)) {
    // The slot is reached by its offset, so one function serves both the file name and the true
    // name. Buffers that visit no file have nil there and are passed over by the string test.
    lisp_object buf = XCDR(XCAR(tail)), value = per_buffer_value(XBUFFER(buf), offset);
    if (STRINGP(value) && !NILP(Fstring_equal(value, name))) return buf;
  }
  return Qnil;
}

DEFUN("get-file-buffer", Fget_file_buffer, Sget_file_buffer, 1, 1, 0,
      "Return the buffer visiting file FILENAME (a string), or nil.")
(lisp_object filename) {
  CHECK_STRING(filename);
  // The name is made absolute first because the stored names are compared as whole strings; a
  // relative name would not match a stored absolute one.
  filename = Fexpand_file_name(filename, Qnil);
  lisp_object handler = Ffind_file_name_handler(filename, Qget_file_buffer);
  // A handler for the file name takes over the whole search, and an answer from it that is not a
  // buffer counts as none.
  if (!NILP(handler)) {
    lisp_object found = call2(handler, Qget_file_buffer, filename);
    return BUFFERP(found) ? found : Qnil;
  }
  return buffer_with_name_in(PER_BUFFER_VAR_OFFSET(file_name), filename);
}

DEFUN("get-truename-buffer", Fget_truename_buffer, Sget_truename_buffer, 1, 1, 0,
      "Return the buffer whose `buffer-file-truename' is FILENAME, or nil.")
(lisp_object filename) { return buffer_with_name_in(PER_BUFFER_VAR_OFFSET(file_truename), filename); }

DEFUN("find-buffer", Ffind_buffer, Sfind_buffer, 2, 2, 0,
      "Return the first buffer whose value of VARIABLE is `equal' to VALUE, or nil.")
(lisp_object variable, lisp_object value) {
  for (lisp_object tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail)) {
    lisp_object buf = XCDR(XCAR(tail));
    // Fbuffer_local_value signals for a variable that is void in the buffer at hand, so the search
    // ends with an error there and does not go on to the next buffer.
    if (!NILP(Fequal(Fbuffer_local_value(variable, buf), value))) return buf;
  }
  return Qnil;
}

// NAME is free when no live buffer has it or it is string-equal to IGNORE.
static bool name_free_p(lisp_object name, lisp_object ignore) {
  // IGNORE lets a rename treat the buffer's present name as available, although that buffer itself
  // holds it.
  return (!NILP(ignore) && !NILP(Fstring_equal(name, ignore))) || NILP(Fget_buffer(name));
}

DEFUN("generate-new-buffer-name", Fgenerate_new_buffer_name, Sgenerate_new_buffer_name, 1, 2, 0,
      "Return a string that names no live buffer, made from NAME.\n"
      "NAME itself if it is free, else NAME<2>, NAME<3>, ...  A name in use that\n"
      "starts with a space first gets a random suffix.  A candidate equal to\n"
      "IGNORE counts as free.")
(lisp_object name, lisp_object ignore) {
  CHECK_STRING(name);
  if (name_free_p(name, ignore)) return name;
  lisp_object base = name;
  // An internal name in use, say " work", first becomes something like " work-48213". If that is
  // taken as well it serves as the base for the numbers, which gives " work-48213<2>".
  if (internal_name_p(name)) {
    char suffix[sizeof "-999999"];
    // The array holds the seven characters of "-999999" and the closing zero, enough for a
    // remainder below 1000000.
    std::snprintf(suffix, sizeof suffix, "-%d", int(get_random() % 1000000));
    lisp_object candidate = concat2(name, build_string(suffix));
    if (NILP(Fget_buffer(candidate))) return candidate;
    base = candidate;
  }
  // The loop ends because the buffer list is finite. With foo and foo<2> in use, the first free
  // candidate is foo<3>.
  for (ptrdiff_t n = 2;; n++) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "<%td>", n);
    lisp_object candidate = concat2(base, build_string(suffix));
    if (name_free_p(candidate, ignore)) return candidate;
  }
}


DEFUN("rename-buffer", Frename_buffer, Srename_buffer, 1, 2,
      "(list (read-string \"Rename buffer (to new name): \" nil 'buffer-name-history (buffer-name))"
      " current-prefix-arg)",
      "Give the current buffer the name NEWNAME and return the name it ends up with.\n"
      "With UNIQUE non-nil a name in use is made unique; otherwise it is an error.")
(lisp_object newname, lisp_object unique) {
  CHECK_STRING(newname);
  if (SCHARS(newname) == 0) error("Empty string is invalid as a buffer name");
  // requested keeps the name as the caller gave it. newname may be replaced by a unique one below,
  // while the call at the end passes on the original.
  lisp_object requested = newname, holder = Fget_buffer(newname);
  if (!NILP(holder)) {
    if (NILP(unique)) {
      // Renaming a buffer to the name it already has succeeds quietly: last_name stays as it was
      // and no hook runs.
      if (XBUFFER(holder) == current_buffer) return BVAR(current_buffer, name);
      error("Buffer name `%s' is in use", SSDATA(newname));
    }
    // The present name is passed as the one to ignore. If the buffer is foo<2> and asks for foo
    // while another buffer holds foo, the candidate foo<2> counts as free and the buffer keeps its
    // name.
    newname = Fgenerate_new_buffer_name(newname, BVAR(current_buffer, name));
  }
  newname = plain_name(newname);
  buffer *b = current_buffer;
  lisp_object buf = make_lisp_buffer(b);
  BVAR(b, last_name) = BVAR(b, name);
  BVAR(b, name) = newname;
  bset_update_mode_line(b);
  // Lookups by name read the pair in Vbuffer_alist, so the pair has to change together with the
  // name slot. The search is by buffer, because the pair still carries the old name.
  XSETCAR(Frassq(buf, Vbuffer_alist), newname);
  if (NILP(BVAR(b, file_name)) && !NILP(BVAR(b, auto_save_file_name))) call0(Qrename_auto_save_file);
  run_buffer_list_update_hook(b);
  call2(Quniquify__rename_buffer_advice, requested, unique);
  // The slot is read again because the calls above run Lisp, which may have renamed the buffer
  // once more.
  return BVAR(b, name);
}

// An object that is not a buffer gets the answer no, so callers can pass list entries unchecked.
// The type test has to come first, since the later ones read the buffer record.
bool candidate_buffer(lisp_object object, lisp_object buffer_arg) {
  return BUFFERP(object) && !EQ(object, buffer_arg) && BUFFER_LIVE_P(XBUFFER(object)) &&
         !internal_name_p(BVAR(XBUFFER(object), name));
}

static lisp_object minibuf_window_buffer() { return WINDOWP(minibuf_window) ? XWINDOW(minibuf_window)->contents : Qnil; }

// Takes the wanted buffer into the window walk and the answer back out, because the callback
// receives one untyped pointer.
struct shown_search {
  lisp_object buffer;
  bool found;
};

static bool window_does_not_show(window *w, void *data) {
  auto *search = static_cast<shown_search *>(data);
  if (EQ(w->contents, search->buffer)) search->found = true;
  return !search->found;  // false stops the walk
}

// Some live window of a visible frame shows BUFFER.
static bool buffer_visible_p(lisp_object buffer_arg) {
  // One record serves the whole loop over the frames, which returns at the first hit. Frames that
  // are not visible are passed over, so a buffer shown just there counts as not shown.
  shown_search search = {buffer_arg, false};
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame)
  if (FRAME_VISIBLE_P(XFRAME(frame))) {
    foreach_window(XFRAME(frame), window_does_not_show, &search);
    if (search.found) return true;
  }
  return false;
}




static lisp_object scratch_buffer_safely() {
  // An error in the Lisp function does not reach the caller, who gets nil instead. The one-element
  // array holds the function itself, which is called without arguments.
  lisp_object function = Qget_scratch_buffer_create;
  return safe_funcall(1, &function);
}

// One loop makes two passes, over the frame's own list and then the global one, so a buffer recent
// on this frame wins over one recent elsewhere. The first candidate that is on display is
// remembered in fallback and is used when neither list offers a hidden one.
DEFUN("other-buffer", Fother_buffer, Sother_buffer, 0, 3, 0,
      "Return the most recently selected buffer other than BUFFER, preferring one no\n"
      "window shows (any one with VISIBLE-OK); buffers whose names start with a space\n"
      "are never chosen.  Without any, the *scratch* buffer.")
(lisp_object buffer_arg, lisp_object visible_ok, lisp_object frame) {
  // Before the initial frame exists only the global list counts.
  struct frame *f = NILP(frame) && !FRAMEP(selected_frame) ? nullptr : decode_live_frame(frame);
  lisp_object pred = f ? f->buffer_predicate : Qnil, fallback = Qnil;
  lisp_object lists[] = {f ? f->buffer_list : Qnil, Vbuffer_alist};
  for (lisp_object list : lists)
    for (lisp_object tail = list; CONSP(tail); tail = XCDR(tail)) {
      // The frame's list holds bare buffers while Vbuffer_alist holds (NAME . BUFFER) pairs; this
      // picks the buffer out of either shape.
      lisp_object buf = CONSP(XCAR(tail)) ? XCDR(XCAR(tail)) : XCAR(tail);
      // The frame's predicate is asked after candidate_buffer, so Lisp is not called for dead or
      // internal buffers or for the one to be avoided.
      if (!candidate_buffer(buf, buffer_arg) || (!NILP(pred) && NILP(call1(pred, buf)))) continue;
      if (!NILP(visible_ok) || !buffer_visible_p(buf)) return buf;
      if (NILP(fallback)) fallback = buf;
    }
  return NILP(fallback) ? scratch_buffer_safely() : fallback;
}

// Consults neither a frame's predicate nor the windows and takes the first candidate in list
// order. If the Lisp function for the scratch buffer yields nil, the buffer is made here, so the
// result does not depend on that function working.
lisp_object other_buffer_safely(lisp_object buffer_arg) {
  for (lisp_object tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail))
    if (candidate_buffer(XCDR(XCAR(tail)), buffer_arg)) return XCDR(XCAR(tail));
  lisp_object buf = scratch_buffer_safely();
  if (NILP(buf)) {
    buf = Fget_buffer_create(build_string("*scratch*"), Qnil);
    Fset_buffer_major_mode(buf);
  }
  return buf;
}

void record_buffer(lisp_object buffer_arg) {
  CHECK_BUFFER(buffer_arg);
  lisp_object saved_inhibit_quit = Vinhibit_quit;
  // Quitting is held off while the cell is out of the list. An interruption between unlinking and
  // relinking would lose the buffer from Vbuffer_alist.
  Vinhibit_quit = Qt;
  lisp_object cell = unlink_from_buffer_list(buffer_arg);
  // A buffer that is not on the main list, such as a killed one, yields nil here and leaves that
  // list as it is.
  if (CONSP(cell)) {
    XSETCDR(cell, Vbuffer_alist);
    Vbuffer_alist = cell;
  }
  if (FRAMEP(selected_frame)) {
    frame *f = XFRAME(selected_frame);
    f->buffer_list = Fcons(buffer_arg, Fdelq(buffer_arg, f->buffer_list));
    // Selecting a buffer takes it off the buried list, so that Fbuffer_list does not meet it in
    // both lists of the frame.
    f->buried_buffer_list = Fdelq(buffer_arg, f->buried_buffer_list);
  }
  Vinhibit_quit = saved_inhibit_quit;
  run_buffer_list_update_hook(XBUFFER(buffer_arg));
}

DEFUN("bury-buffer-internal", Fbury_buffer_internal, Sbury_buffer_internal, 1, 1, 0,
      "Put BUFFER last in the buffer list.")
(lisp_object buffer_arg) {
  CHECK_BUFFER(buffer_arg);
  lisp_object saved_inhibit_quit = Vinhibit_quit;
  Vinhibit_quit = Qt;
  lisp_object cell = unlink_from_buffer_list(buffer_arg);
  if (CONSP(cell)) append_to_buffer_list(cell);
  if (FRAMEP(selected_frame)) {
    frame *f = XFRAME(selected_frame);
    f->buffer_list = Fdelq(buffer_arg, f->buffer_list);
    // The latest buried buffer leads this list, and Fbuffer_list reverses the list so that this
    // buffer ends up last. Deleting it before the cons keeps it from appearing twice.
    f->buried_buffer_list = Fcons(buffer_arg, Fdelq(buffer_arg, f->buried_buffer_list));
  }
  Vinhibit_quit = saved_inhibit_quit;
  run_buffer_list_update_hook(XBUFFER(buffer_arg));
  return Qnil;
}

DEFUN("set-buffer-major-mode", Fset_buffer_major_mode, Sset_buffer_major_mode, 1, 1, 0,
      "Run the default major mode function in BUFFER.")
(lisp_object buffer_arg) {
  CHECK_BUFFER(buffer_arg);
  buffer *b = XBUFFER(buffer_arg);
  if (!BUFFER_LIVE_P(b)) error("Attempt to set major mode for a dead buffer");
  lisp_object function;
  // *scratch* takes its mode from initial-major-mode and other buffers take the default major
  // mode. A nil default means the mode of the current buffer, unless that mode has a mode-class
  // property; then nothing is run.
  if (std::strcmp(SSDATA(BVAR(b, name)), "*scratch*") == 0) {
    function = find_symbol_value(Qinitial_major_mode);
    if (BASE_EQ(function, Qunbound)) function = Qnil;
  } else {
    function = BVAR(&buffer_defaults, major_mode);
    if (NILP(function)) {
      lisp_object mode = BVAR(current_buffer, major_mode);
      if (!NILP(Fget(mode, Qmode_class))) return Qnil;
      function = mode;
    }
  }
  if (NILP(function)) return Qnil;
  ptrdiff_t depth = specpdl_depth();
  // The mode function runs with the target buffer current. The unwind entry brings the caller's
  // buffer back after an error too, and does nothing if the mode function has killed that buffer.
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  Fset_buffer(buffer_arg);
  call0(function);
  return unbind_to(depth, Qnil);
}

// --- Indirect buffers --------------------------------------------------------------------

// Point, narrowing start and end markers of B at its own positions, the end
// one advancing over insertions.
static void make_position_markers(buffer *b) {
  BVAR(b, pt_marker) = build_marker(b, BUF_PT(b), BUF_PT_BYTE(b));
  BVAR(b, begv_marker) = build_marker(b, BUF_BEGV(b), BUF_BEGV_BYTE(b));
  BVAR(b, zv_marker) = build_marker(b, BUF_ZV(b), BUF_ZV_BYTE(b));
  // Text inserted at the end of the accessible part then remains inside it. The other two markers
  // stay in front of text inserted at their place.
  XMARKER(BVAR(b, zv_marker))->flags |= MARKER_INSERTION_TYPE;
}

// A clone takes every slot of BASE but the name; markers into BASE become
// markers of TO at the same place.
static void clone_slots(buffer *base, buffer *to) {
  FOR_EACH_PER_BUFFER_SLOT(offset) {
    // Names are the keys of Vbuffer_alist and have to differ, so the clone keeps the one it was
    // given.
    if (offset == PER_BUFFER_VAR_OFFSET(name)) continue;
    lisp_object value = per_buffer_value(base, offset);
    // A marker shared with the base would make both buffers move the same object, so a new one is
    // built at the same character and byte position with the same insertion type. Markers into
    // other buffers are taken over as they are.
    if (MARKERP(value) && XMARKER(value)->buf == base) {
      const lisp_marker *m = XMARKER(value);
      lisp_object copy = build_marker(to, m->charpos, m->bytepos);
      XMARKER(copy)->flags |= m->flags & MARKER_INSERTION_TYPE;
      value = copy;
    }
    per_buffer_value(to, offset) = value;
  }
  std::memcpy(to->local_flags, base->local_flags, sizeof to->local_flags);
  if (base->overlays) {
    itree_iterator it;
    // The range ends one past Z so that an empty overlay sitting at Z is visited as well. The
    // property lists are copied, so putting a property on one overlay leaves its twin alone.
    itree_iterator_start(&it, base->overlays, BEG, BUF_Z(base) + 1, ITREE_ASCENDING);
    while (itree_node *n = itree_iterator_next(&it)) {
      lisp_object copy = build_overlay(n->front_advance, n->rear_advance, Fcopy_sequence(XOVERLAY(n->data)->plist));
      add_buffer_overlay(to, copy, n->begin, n->end);
    }
  }
  lisp_object locals = Qnil, base_obj = make_lisp_buffer(base);
  for (lisp_object tail = BVAR(base, local_var_alist); CONSP(tail); tail = XCDR(tail)) {
    lisp_object sym = XCAR(XCAR(tail));
    // Fresh pairs keep the two buffers from writing into the same binding. The value comes through
    // buffer_local_value because a variable with a native cell may hold a newer value there than
    // in the alist.
    locals = Fcons(Fcons(sym, buffer_local_value(sym, base_obj)), locals);
  }
  BVAR(to, local_var_alist) = Fnreverse(locals);
  // These lines have to follow the slot copy, which has just filled the same slots from the base.
  // The clone visits no file and has no auto-save file of its own.
  BVAR(to, file_name) = BVAR(to, file_truename) = BVAR(to, backed_up) = Qnil;
  BVAR(to, local_minor_modes) = BVAR(to, auto_save_file_name) = Qnil;
  BVAR(to, display_count) = make_fixnum(0);
  // The cloned markers are the authority while TO is not current.
  record_buffer_markers(to);
}

// The Lisp side of a clone, run in it: what must not be shared, then the hook.
static void finish_clone(lisp_object clone, lisp_object named_base) {
  ptrdiff_t depth = specpdl_depth();
  // The functions below act on the current buffer, so the clone is made current for them. The
  // caller's buffer returns at unbind_to, or on an error in the hook.
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  Fset_buffer(clone);
  Fset(Qbuffer_save_without_query, Qnil);
  Fset(Qbuffer_file_number, Qnil);
  if (!NILP(Flocal_variable_p(Qbuffer_stale_function, named_base))) Fkill_local_variable(Qbuffer_stale_function);
  run_hook(Qclone_indirect_buffer_hook);
  unbind_to(depth, Qnil);
}

DEFUN("make-indirect-buffer", Fmake_indirect_buffer, Smake_indirect_buffer, 2, 4,
      "bMake indirect buffer (to buffer): \nBName of indirect buffer: ",
      "Make an indirect buffer named NAME sharing the text of BASE-BUFFER.\n"
      "With CLONE it also takes the base's state: variables, marks and overlays.\n"
      "A non-nil INHIBIT-BUFFER-HOOKS means it never runs the buffer hooks.")
(lisp_object base_buffer, lisp_object name, lisp_object clone, lisp_object inhibit_buffer_hooks) {
  CHECK_STRING(name);
  if (!NILP(Fget_buffer(name))) error("Buffer name `%s' is in use", SSDATA(name));
  lisp_object named_base = Fget_buffer(base_buffer);
  if (NILP(named_base)) error("No such buffer: `%s'", SSDATA(base_buffer));
  if (!BUFFER_LIVE_P(XBUFFER(named_base))) error("Base buffer has been killed");
  if (SCHARS(name) == 0) error("Empty string for buffer name is not allowed");

  // An indirect buffer given as the argument is replaced by its own base. A chain of bases is
  // therefore at most one step long, and base is the real owner of the text.
  buffer *base = XBUFFER(named_base)->base_buffer ? XBUFFER(named_base)->base_buffer : XBUFFER(named_base);
  lisp_object obj = allocate_buffer_object();
  buffer *b = XBUFFER(obj);
  b->base_buffer = base;
  b->text = base->text;
  // -1 marks an indirect buffer, while a base counts its indirect buffers from 0 up.
  // for_each_sharing_buffer takes 0 to mean that the text has a single user, so the base's count
  // has to be raised here and lowered again in free_buffer_storage.
  b->indirections = -1;
  base->indirections++;
  b->window_count = -1;
  std::memset(b->local_flags, 0, sizeof b->local_flags);
  b->pt = BUF_PT(base), b->pt_byte = BUF_PT_BYTE(base);
  b->begv = BUF_BEGV(base), b->begv_byte = BUF_BEGV_BYTE(base);
  b->zv = BUF_ZV(base), b->zv_byte = BUF_ZV_BYTE(base);
  b->inhibit_buffer_hooks = !NILP(inhibit_buffer_hooks);
  b->newline_cache = b->width_run_cache = b->bidi_paragraph_cache = nullptr;
  BVAR(b, width_table) = Qnil;

  name = plain_name(name);
  BVAR(b, name) = BVAR(b, last_name) = name;
  BVAR(b, undo_list) = BVAR(base, undo_list);
  reset_buffer(b);
  reset_buffer_local_variables(b, 1);
  append_to_buffer_list(list1(Fcons(name, obj)));
  BVAR(b, mark) = Fmake_marker();
  // This comes after reset_buffer, which sets the slot from the default. The flag decides how the
  // shared bytes are read, so it has to agree with the base's.
  BVAR(b, enable_multibyte_characters) = BVAR(base, enable_multibyte_characters);

  // From now on the text is shared: positions of a buffer not current live in markers.
  if (NILP(BVAR(base, pt_marker))) make_position_markers(base);
  if (NILP(clone)) {
    make_position_markers(b);
  } else {
    clone_slots(base, b);
    finish_clone(obj, named_base);
  }
  run_buffer_list_update_hook(b);
  return obj;
}

// --- Killing ---------------------------------------------------------------------------------

// True when the editor talks to a person, who may be asked about saving.
static bool interactive_session() {
  // A batch run and a running keyboard macro both count as unattended, and then the question about
  // saving is left out.
  return !noninteractive && NILP(Vexecuting_kbd_macro);
}

static bool modified_file_buffer_p(const buffer *b) {
  // The counters belong to the text record, so changes made through another buffer with the same
  // text count here too.
  return !NILP(BVAR(b, file_name)) && b->text->save_modiff < b->text->modiff;
}

// An auto-save file of B to offer for deletion: one made since the last
// save, existing, and not the visited file itself.
static bool auto_save_file_to_delete_p(buffer *b) {
  lisp_object file = BVAR(b, auto_save_file_name);
  // Both options have to be on. save_modiff below auto_save_modified means that an auto-save is
  // newer than the last save. The last condition covers auto-saving into the visited file, where a
  // deletion would remove the user's own file.
  return kill_buffer_delete_auto_save_files && delete_auto_save_files &&
         b->text->save_modiff < b->auto_save_modified && STRINGP(file) && !NILP(Ffile_exists_p(file)) &&
         (!STRINGP(BVAR(b, file_name)) || NILP(Fstring_equal(file, BVAR(b, file_name))));
}

// The Lisp half of killing, run in B with the caller's buffer and point
// saved: the query functions, the offer to save, `kill-buffer-hook'.
// 0: refused; 1: go on; 2: B died meanwhile.
static int run_kill_buffer_hooks(buffer *b) {
  lisp_object buf = make_lisp_buffer(b);
  ptrdiff_t depth = specpdl_depth();
  record_unwind_protect_excursion();
  set_buffer_internal_1(b);
  if (!b->inhibit_buffer_hooks) {
    lisp_object hook = Qkill_buffer_query_functions;
    // The comma expression unwinds first, which restores the caller's buffer and point, and then
    // yields the code to return.
    if (NILP(Frun_hook_with_args_until_failure(1, &hook))) return unbind_to(depth, Qnil), 0;
  }
  bool modified = modified_file_buffer_p(b);
  if (modified && interactive_session()) {
    if (NILP(call1(Qkill_buffer__possibly_save, buf))) return unbind_to(depth, Qnil), 0;
    // Answering the question may have saved the file, so the modified state is taken again before
    // the auto-save file comes up.
    modified = modified_file_buffer_p(b);
  }
  if (modified && auto_save_file_to_delete_p(b) && !NILP(do_yes_or_no_p(build_string("Delete auto-save file? "))))
    call0(Qdelete_auto_save_file_if_necessary);
  if (!BUFFER_LIVE_P(b)) return unbind_to(depth, Qnil), 2;
  if (!b->inhibit_buffer_hooks) run_hook(Qkill_buffer_hook);
  unbind_to(depth, Qnil);
  // kill-buffer-hook may have killed the buffer itself, so the answer is taken from its state
  // after the hook.
  return BUFFER_LIVE_P(b) ? 1 : 2;
}

// Kill the indirect buffers of the base buffer B; signals when one survives.
static void kill_indirect_buffers(buffer *b) {
  // The walk goes over a copy of the list because killing takes cells out of the original and the
  // hooks may change it further. A buffer that has died before its turn is refused by Fkill_buffer
  // and then passes the test below.
  for (lisp_object tail = Fcopy_sequence(Vbuffer_alist); CONSP(tail); tail = XCDR(tail)) {
    lisp_object other = XCDR(XCAR(tail));
    if (XBUFFER(other)->base_buffer != b) continue;
    Fkill_buffer(other);
    if (BUFFER_LIVE_P(XBUFFER(other)))
      error("Unable to kill buffer whose indirect buffer `%s' cannot be killed", SSDATA(BVAR(XBUFFER(other), name)));
  }
}

// Markers of B point nowhere; a base buffer's text loses its chain and intervals.
static void detach_buffer_markers(buffer *b) {
  if (b->base_buffer) {
    // pm points at the link that leads to the marker, so a marker can be cut out without a search
    // for its predecessor. The shared chain also carries markers of the base and of other indirect
    // buffers, and those have to stay linked.
    for (lisp_marker **pm = &b->text->markers; *pm;) {
      lisp_marker *m = *pm;
      if (m->buf != b) {
        pm = &m->next;
        continue;
      }
      *pm = m->next;
      m->buf = nullptr;
      m->next = nullptr;
    }
    // The shared tree outlives this buffer: its base owns it now.
    if (interval *root = b->text->intervals)
      if (EQ(interval_object(root), make_lisp_buffer(b))) set_interval_object(root, make_lisp_buffer(b->base_buffer));
    return;
  }
  // A base buffer comes here after its indirect buffers are gone, so the whole chain can be taken
  // apart. The next link is read before it is cleared.
  for (lisp_marker *m = b->text->markers; m;) {
    lisp_marker *next = m->next;
    m->buf = nullptr;
    m->next = nullptr;
    m = next;
  }
  b->text->markers = nullptr;
  b->text->intervals = nullptr;
}

// An indirect buffer gives back its share of the base's count and leaves the text to the base. The
// caches belong to either kind of buffer; clearing the pointers keeps them from being freed twice.
static void free_buffer_storage(buffer *b) {
  if (b->base_buffer) {
    b->base_buffer->indirections--;
  } else {
    xfree(b->own_text.beg);  // text inside the dump image is left alone
    b->own_text.beg = nullptr;
  }
  for (region_cache **c : {&b->newline_cache, &b->width_run_cache, &b->bidi_paragraph_cache}) {
    if (*c) free_region_cache(*c);
    *c = nullptr;
  }
  BVAR(b, width_table) = Qnil;
}

// The order runs from what can still be refused to what cannot be undone: first the Lisp
// functions, then the windows and the current buffer, and after that the list entry, markers,
// overlays and storage. Lisp can run at several of the early steps, so liveness is asked again
// along the way; a buffer found dead there was killed by that Lisp, and the answer is t.
DEFUN("kill-buffer", Fkill_buffer, Skill_buffer, 0, 1, "bKill buffer: ",
      "Kill BUFFER-OR-NAME (default the current buffer); return t when it was killed.\n"
      "The functions of `kill-buffer-query-functions' may refuse; `kill-buffer-hook'\n"
      "runs in the buffer first.  Killing a base buffer kills its indirect buffers.")
(lisp_object buffer_or_name) {
  lisp_object buf = NILP(buffer_or_name) ? Fcurrent_buffer() : Fget_buffer(buffer_or_name);
  if (NILP(buf)) nsberror(buffer_or_name);
  buffer *b = XBUFFER(buf);
  if (!BUFFER_LIVE_P(b) || thread_check_current_buffer(b)) return Qnil;

  switch (run_kill_buffer_hooks(b)) {
    case 0: return Qnil;
    case 2: return Qt;
  }
  if (EQ(buf, minibuf_window_buffer())) return Qnil;
  // Indirect buffers use this buffer's text and have to go before it. One that survives raises an
  // error, so a base is not taken down while its text is still in use.
  if (b->indirections > 0) {
    kill_indirect_buffers(b);
    if (!BUFFER_LIVE_P(b)) return Qt;
  }
  replace_buffer_in_windows(buf);
  if (!BUFFER_LIVE_P(b)) return Qt;
  // A dead buffer must not stay current. If no other buffer takes its place, the kill is given up
  // while the buffer is still whole.
  if (b == current_buffer) {
    Fset_buffer(Fother_buffer(buf, Qnil, Qnil));
    if (b == current_buffer) return Qnil;
  }
  // Whether the minibuffer window's buffer must stay current is asked here once it exists.
  unlock_buffer(b);
  kill_buffer_processes(buf);
  if (!BUFFER_LIVE_P(b)) return Qt;
  frames_discard_buffer(buf);
  clear_charpos_cache(b);

  // With quitting held off, the unlinking and the last pass over the windows happen as a unit, so
  // a quit cannot leave a window showing a buffer that is off the list.
  lisp_object saved_inhibit_quit = Vinhibit_quit;
  Vinhibit_quit = Qt;
  BVAR(b, undo_list) = Qnil;
  unlink_from_buffer_list(buf);
  replace_buffer_in_windows_safely(buf);
  Vinhibit_quit = saved_inhibit_quit;

  // Markers and overlays are detached while the text record is still intact: deleting overlays
  // reads Z through modify_overlay, and a marker left attached would refer to text that is about
  // to be freed.
  detach_buffer_markers(b);
  delete_all_overlays(b);
  if (b->overlays) itree_destroy(b->overlays);
  b->overlays = nullptr;
  reset_buffer_local_variables(b, 1);
  BVAR(b, last_name) = BVAR(b, name);
  // A nil name is what makes later liveness tests fail. last_name has just taken the name, so
  // Fbuffer_last_name can still report it.
  BVAR(b, name) = Qnil;
  // The record may be reused for a new buffer, which must not inherit this.
  if (buffer_before_last_command_or_undo == b) buffer_before_last_command_or_undo = nullptr;
  free_buffer_storage(b);
  run_buffer_list_update_hook(b);
  return Qt;
}

// --- Collection ------------------------------------------------------------------------------

void compact_buffer(buffer *b) {
  buffer_text *t = b->text;
  // An indirect buffer is skipped because its text belongs to the base. compact holds the value of
  // modiff at the last run, so a text that has not changed since then is skipped as well.
  if (!BUFFER_LIVE_P(b) || b->base_buffer || t->compact == t->modiff) return;
  if (!EQ(BVAR(b, undo_list), Qt)) truncate_undo_list(b);
  if (!t->inhibit_shrinking) {
    // The wanted gap is a tenth of the text, kept between 20 and 2000 bytes: 100 bytes of text
    // give 20, 5000 give 500 and 50000 give 2000.
    intptr_t wanted = t->z_byte / 10;
    wanted = wanted < 20 ? 20 : wanted > 2000 ? 2000 : wanted;
    // The gap code ignores the request: a gap never shrinks.
    if (t->gap_size > wanted) make_gap_1(b, -(t->gap_size - wanted));
  }
  t->compact = t->modiff;
}

// --- The current buffer ------------------------------------------------------------------------

DEFUN("current-buffer", Fcurrent_buffer, Scurrent_buffer, 0, 0, 0, "Return the current buffer.")
() { return make_lisp_buffer(current_buffer); }

// Read every localized variable with a native cell that B binds, so that the
// cells hold the values of the buffer now current.
static void reload_forwarded_locals(buffer *b) {
  // find_symbol_value is called for its effect and not for its result: looking a variable up loads
  // the current buffer's binding into the native cell. Native code reads that cell directly and
  // would otherwise see the value of the buffer that was current before.
  for (lisp_object tail = BVAR(b, local_var_alist); CONSP(tail); tail = XCDR(tail)) {
    lisp_object var = XCAR(XCAR(tail));
    lisp_symbol *s = XBARE_SYMBOL(var);
    if (sym_redirect(s) == SYMBOL_LOCALIZED && s->val.blv->fwd) find_symbol_value(var);
  }
}

void record_buffer_markers(buffer *b) {
  // Without position markers the fields of the record are the authority and there is nothing to
  // save. One test is enough for the three, since make_position_markers creates them together.
  if (!MARKERP(BVAR(b, pt_marker))) return;
  lisp_object buf = make_lisp_buffer(b);
  set_marker_both(BVAR(b, pt_marker), buf, b->pt, b->pt_byte);
  set_marker_both(BVAR(b, begv_marker), buf, b->begv, b->begv_byte);
  set_marker_both(BVAR(b, zv_marker), buf, b->zv, b->zv_byte);
}

void fetch_buffer_markers(buffer *b) {
  if (!MARKERP(BVAR(b, pt_marker))) return;
  const lisp_marker *pt = XMARKER(BVAR(b, pt_marker)), *begv = XMARKER(BVAR(b, begv_marker)),
                    *zv = XMARKER(BVAR(b, zv_marker));
  // Character and byte positions are taken from the same marker as a pair. Mixing an old byte
  // position with a new character position would make the text functions read at the wrong place.
  temp_set_point_both(b, pt->charpos, pt->bytepos);
  b->begv = begv->charpos;
  b->begv_byte = begv->bytepos;
  b->zv = zv->charpos;
  b->zv_byte = zv->bytepos;
}

// A light switch: positions are saved and fetched, but undo lists are not passed on and the native
// cells of local variables keep the old buffer's values. Code that depends on those variables
// needs set_buffer_internal_1 instead.
void set_buffer_temp(buffer *b) {
  if (current_buffer == b) return;
  buffer *old = current_buffer;
  current_buffer = b;
  if (old) record_buffer_markers(old);
  fetch_buffer_markers(b);
}

buffer *set_buffer_internal_2(buffer *b) {
  buffer *old = current_buffer;
  current_buffer = b;
  // The remembered column belongs to the point of the old buffer; -1 says that none is known.
  last_known_column_point = -1;
  // Buffers that share a text also share one undo history, which is kept up to date by copying:
  // out to the base when an indirect buffer is left, in from the base when one is entered. Copying
  // out has to come first, or a switch between two indirect buffers of one base would fetch a
  // stale list.
  if (old && old->base_buffer) BVAR(old->base_buffer, undo_list) = BVAR(old, undo_list);
  if (old) record_buffer_markers(old);
  if (b->base_buffer) BVAR(b, undo_list) = BVAR(b->base_buffer, undo_list);
  // The new buffer's text may have been changed through a sharing buffer since it was last
  // current. Its markers moved with the text while its stored positions did not, so these are
  // refreshed before other code reads them.
  fetch_buffer_markers(b);
  reload_forwarded_locals(b);
  // The old buffer may bind variables that the new one does not. Looking those up too puts the
  // value valid in the new buffer into their native cells.
  if (old && old != b) reload_forwarded_locals(old);
  return old;
}

// Asking for the buffer that is already current does nothing, so its positions are not written out
// and read back.
void set_buffer_internal_1(buffer *b) {
  if (current_buffer != b) set_buffer_internal_2(b);
}

// Serves as an unwind function, where the buffer to return to may have been killed in the
// meantime. In that case the current buffer simply stays.
void set_buffer_if_live(lisp_object buffer_arg) {
  if (BUFFER_LIVE_P(XBUFFER(buffer_arg))) set_buffer_internal_1(XBUFFER(buffer_arg));
}

// Signals an error for a killed buffer, unlike set_buffer_if_live, which passes over it.
void restore_buffer(lisp_object buffer_arg) { Fset_buffer(buffer_arg); }

DEFUN("set-buffer", Fset_buffer, Sset_buffer, 1, 1, 0,
      "Make BUFFER-OR-NAME the current buffer and return it.")
(lisp_object buffer_or_name) {
  lisp_object buf = Fget_buffer(buffer_or_name);
  if (NILP(buf)) nsberror(buffer_or_name);
  // Fget_buffer hands a killed buffer object back unchanged, so the test for life has to be made
  // here.
  if (!BUFFER_LIVE_P(XBUFFER(buf))) error("Selecting deleted buffer");
  set_buffer_internal_1(XBUFFER(buf));
  return buf;
}

// --- Text storage and its consistency ----------------------------------------------------

void enlarge_buffer_text(buffer *b, intptr_t delta) {
  buffer_text *t = b->text;
  // z_byte counts from 1, so z_byte + gap_size covers the text, the gap and the final zero byte.
  // For a new buffer that is 1 + 20 = 21, the size init_buffer_text allocated. The counters are
  // not touched here, and pointers into the old block are invalid afterwards.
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
  // The tests on the counters come first because the table size and the walk rely on them; a Z
  // below BEG, for example, would give a meaningless size. The result is nullptr or a message for
  // the first disagreement found.
  const buffer_text *t = b->text;
  if (!t->beg) return "no text block";
  if (!(BEG <= t->gpt && t->gpt <= t->z && BEG_BYTE <= t->gpt_byte && t->gpt_byte <= t->z_byte))
    return "gap outside the text";
  if (t->gap_size < 0) return "negative gap size";
  if (t->z - BEG > t->z_byte - BEG_BYTE || t->gpt - BEG > t->gpt_byte - BEG_BYTE)
    return "more characters than bytes";
  if (!BUF_MULTIBYTE(b) && (t->z != t->z_byte || t->gpt != t->gpt_byte)) return "unibyte text with multibyte counts";
  if (t->gap_size > 0 && !t->inhibit_shrinking && t->beg[t->gpt_byte - BEG_BYTE] != 0) return "gap anchor not 0";
  if (t->beg[t->z_byte - BEG_BYTE + t->gap_size] != 0) return "byte after the text not 0";
  // The table has one entry for each character and one for Z. For the text a, é, b, with é stored
  // in two bytes, it becomes 1, 2, 4, 5.
  byte_of.assign(size_t(t->z - BEG + 1), -1);
  intptr_t charpos = BEG, bytepos = BEG_BYTE;
  while (bytepos < t->z_byte) {
    // The walk compares the two positions of the gap when it arrives there by bytes. A gap inside
    // a multibyte character is met by the length check below, which stops reading at the gap.
    if (bytepos == t->gpt_byte && charpos != t->gpt) return "gap character and byte positions disagree";
    if (charpos >= t->z) return "more characters than Z counts";
    byte_of[size_t(charpos - BEG)] = bytepos;
    intptr_t len = 1;
    if (BUF_MULTIBYTE(b)) {
      // The part of the text on this side of the gap bounds the sequence.
      const unsigned char *p = BUF_BYTE_ADDRESS(b, bytepos);
      const unsigned char *end = bytepos < t->gpt_byte ? t->beg + t->gpt_byte - BEG_BYTE
                                                       : t->beg + t->z_byte - BEG_BYTE + t->gap_size;
      len = multibyte_length(p, end, true, true);
      if (len == 0) return "invalid multibyte sequence";
    }
    bytepos += len;
    charpos++;
  }
  if (bytepos != t->z_byte || charpos != t->z) return "Z and Z_BYTE disagree with the text";
  // The loop ends before Z, so a gap counted as lying at the very end needs a test of its own.
  if (t->gpt == t->z && t->gpt_byte != t->z_byte) return "gap character and byte positions disagree";
  byte_of[size_t(t->z - BEG)] = t->z_byte;
  return nullptr;
}

static bool pair_agrees(const std::vector<intptr_t> &byte_of, intptr_t charpos, intptr_t bytepos) {
  // The range is tested before the table is read, so a position outside the text gives false and
  // not a read past the vector.
  return BEG <= charpos && size_t(charpos - BEG) < byte_of.size() && byte_of[size_t(charpos - BEG)] == bytepos;
}

const char *buffer_text_fault(buffer *b) {
  std::vector<intptr_t> byte_of;
  if (const char *fault = text_fault(b, byte_of)) return fault;
  intptr_t begv = BUF_BEGV(b), pt = BUF_PT(b), zv = BUF_ZV(b);
  // This order is tested before the byte positions, and the rest of the editor relies on it: BEG,
  // start of the accessible part, point, its end, Z.
  if (!(BEG <= begv && begv <= pt && pt <= zv && zv <= BUF_Z(b))) return "point or narrowing outside the text";
  if (!pair_agrees(byte_of, begv, BUF_BEGV_BYTE(b)) || !pair_agrees(byte_of, pt, BUF_PT_BYTE(b)) ||
      !pair_agrees(byte_of, zv, BUF_ZV_BYTE(b)))
    return "point or narrowing byte position disagrees";
  // Walk the chain with a second cursor at half speed to catch a cycle.
  const lisp_marker *slow = b->text->markers;
  // step moves the slow cursor on in every second round. On a circular chain the fast cursor comes
  // round and meets the slow one, so the walk ends; on a straight chain it stays ahead until the
  // null link.
  bool step = false;
  for (const lisp_marker *m = b->text->markers; m; m = m->next) {
    // The chain is shared, so a marker may name another buffer as long as that buffer uses the
    // same text.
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
  // An integer too big for a fixnum is pinned to the limit on its side: 2 to the 70th becomes the
  // largest fixnum, and a range test such as the one in validate_region then turns it down.
  if (BIGNUMP(pos)) return mpz_sgn(XBIGNUM(pos)->value) < 0 ? MOST_NEGATIVE_FIXNUM : MOST_POSITIVE_FIXNUM;
  wrong_type_argument(Qinteger_or_marker_p, pos);
}

void validate_region(lisp_object *start, lisp_object *end) {
  intptr_t s = fix_position(*start), e = fix_position(*end);
  // The pair (20, 5) becomes the region 5 to 20. The arguments are overwritten just after the
  // range test, so an error still shows the values the caller passed.
  if (e < s) std::swap(s, e);
  if (s < BEGV || e > ZV) args_out_of_range_3(Fcurrent_buffer(), *start, *end);
  *start = make_fixnum(s);
  *end = make_fixnum(e);
}

// Stores the pair unchecked. The caller answers for both numbers naming the same place in the
// text.
void temp_set_point_both(buffer *b, intptr_t charpos, intptr_t bytepos) {
  b->pt = charpos;
  b->pt_byte = bytepos;
}

void temp_set_point(buffer *b, intptr_t charpos) { temp_set_point_both(b, charpos, buf_charpos_to_bytepos(b, charpos)); }


// --- Values in other buffers -----------------------------------------------------------------

lisp_object buffer_local_value(lisp_object variable, lisp_object buffer_arg) {
  CHECK_SYMBOL(variable);
  CHECK_BUFFER(buffer_arg);
  buffer *buf = XBUFFER(buffer_arg);
  // Aliases are followed first, which is why the alias case at the end cannot be reached. base is
  // the symbol under which bindings are stored, so the alist is searched for it and not for the
  // name passed in.
  lisp_symbol *s = indirect_variable(XSYMBOL(variable));
  lisp_object base = make_lisp_symbol(s);
  switch (sym_redirect(s)) {
    case SYMBOL_PLAINVAL: return s->val.value;
    case SYMBOL_LOCALIZED: {
      lisp_object binding = assq_no_quit(base, BVAR(buf, local_var_alist));
      // A buffer without a binding in its alist follows the default value.
      if (NILP(binding)) return default_value(base);
      lisp_buffer_local_value *blv = s->val.blv;
      // Native code can change its variable without the alist being told. The loaded cons is
      // therefore brought up to date first; if it is this buffer's binding, the line below returns
      // the new value.
      if (blv->fwd) XSETCDR(blv->valcell, do_symval_forwarding(blv->fwd));  // the cell may hold BUFFER's value
      return XCDR(binding);
    }
    case SYMBOL_FORWARDED: {
      const lisp_fwd *fwd = s->val.fwd;
      // The slot is read whether or not the local flag is set, because a slot whose flag is clear
      // holds a copy of the default.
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
  // The unbound marker is internal and must not reach Lisp as a value, so it is turned into an
  // error here. buffer_local_value itself hands it back to native callers.
  if (BASE_EQ(value, Qunbound)) xsignal1(Qvoid_variable, variable);
  return value;
}

DEFUN("buffer-local-variables", Fbuffer_local_variables, Sbuffer_local_variables, 0, 1, 0,
      "Return an alist of (VARIABLE . VALUE) of BUFFER's local variables.\n"
      "A variable void in BUFFER appears as the bare symbol.")
(lisp_object buffer_arg) {
  buffer *b = decode_buffer(buffer_arg);
  auto entry = [](lisp_object sym, lisp_object value) {
    return BASE_EQ(value, Qunbound) ? sym : Fcons(sym, value);
  };
  lisp_object result = Qnil;
  for (lisp_object tail = BVAR(b, local_var_alist); CONSP(tail); tail = XCDR(tail)) {
    lisp_object sym = XCAR(XCAR(tail));
    // In the current buffer the newest value may be in a native cell and not yet in the alist, so
    // the variable is looked up in the ordinary way.
    lisp_object value = b == current_buffer ? find_symbol_value(sym) : XCDR(XCAR(tail));
    result = Fcons(entry(sym, value), result);
  }
  auto push_slot = [&](int offset) {
    int idx = PER_BUFFER_IDX(offset);
    lisp_object sym = per_buffer_value(&buffer_local_symbols, offset);
    // Class -1 is local everywhere, and class n just where the buffer's flag n is set. The symbol
    // test leaves out slots for which no variable name was recorded.
    if ((idx == -1 || (idx > 0 && buffer_local_flag(b, idx))) && SYMBOLP(sym) && !NILP(sym))
      result = Fcons(entry(sym, per_buffer_value(b, offset)), result);
  };
  FOR_EACH_PER_BUFFER_SLOT(offset) push_slot(offset);
  push_slot(PER_BUFFER_VAR_OFFSET(undo_list));
  return result;
}

DEFUN("kill-all-local-variables", Fkill_all_local_variables, Skill_all_local_variables, 0, 1, 0,
      "Drop all of the current buffer's local variables but the permanent ones, after\n"
      "running `change-major-mode-hook'.  With KILL-PERMANENT the permanent ones go too.")
(lisp_object kill_permanent) {
  // The hook runs while the locals still exist, so its functions can use them. For the permanent
  // ones mode 2 is used and not 1, so the bindings go one by one, watchers are told and loaded
  // bindings are swapped out.
  run_hook(Qchange_major_mode_hook);
  reset_buffer_local_variables(current_buffer, NILP(kill_permanent) ? 0 : 2);
  bset_update_mode_line(current_buffer);
  return Qnil;
}

// --- Start-up ----------------------------------------------------------------------------------

static void set_slot_class(int offset, int idx) { per_buffer_value(&buffer_local_flags, offset) = make_fixnum(idx); }

static void init_static_record_words(buffer *b) {
  b->header.size = pseudovector_header(PVEC_BUFFER, BUFFER_LISP_SLOTS, BUFFER_OTHER_WORDS);
  // The pointer leads into the record itself, whose address may differ between runs, so it is set
  // anew after a load.
  b->text = &b->own_text;
}

// A loaded dump restores the Lisp slots of the two static records (they are
// roots) but not the words around them.
// The per-buffer index table comes back from the dump as raw bytes; damaged,
// it would index past the flag arrays, so it ends the start-up instead.
static void check_per_buffer_indices() {
  // Classes have to lie from -1 up to just below the count: with a count of 44, the class 43
  // passes and 44 does not. The findings are gathered in ok, so one message covers the whole
  // table.
  bool ok = 0 < last_per_buffer_idx && last_per_buffer_idx <= MAX_PER_BUFFER_VARS;
  FOR_EACH_PER_BUFFER_SLOT(offset) {
    lisp_object idx = per_buffer_value(&buffer_local_flags, offset);
    ok = ok && FIXNUMP(idx) && -1 <= XFIXNUM(idx) && XFIXNUM(idx) < last_per_buffer_idx;
  }
  if (!ok) fatal("the table of per-buffer variables is damaged");
}

static void init_static_records_for_pdumper() {
  init_static_record_words(&buffer_defaults);
  init_static_record_words(&buffer_local_symbols);
}

// Goes through the ordinary reset functions, which read the slot classes, so those have to be set
// before. The record joins no buffer list and gets no text block; its own_text just gives the text
// pointer a target.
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

void init_buffer() {
  // Takes the *scratch* buffer already on the list, if there is one, or makes it, so the code
  // below has a current buffer to work on.
  Fset_buffer(Fget_buffer_create(build_string("*scratch*"), Qnil));
  if (NILP(BVAR(&buffer_defaults, enable_multibyte_characters))) Fset_buffer_multibyte(Qnil);
  if (rerid_wd) {
    ptrdiff_t len = ptrdiff_t(std::strlen(rerid_wd));
    lisp_object dir = make_unibyte_string(rerid_wd, len);
    // The directory slot gets a name with a final slash: /tmp becomes /tmp/, and an empty name
    // becomes /.
    if (len == 0 || rerid_wd[len - 1] != '/') dir = concat2(dir, build_unibyte_string("/"));
    // A directory whose name happens to match a file name handler would be treated as special. The
    // prefix /: marks it as an ordinary local name; the root directory is left as it is.
    if (!NILP(Ffind_file_name_handler(dir, Qt)) && std::strcmp(SSDATA(dir), "/") != 0)
      dir = concat2(build_unibyte_string("/:"), dir);
    BVAR(current_buffer, directory) = dir;
  } else {
    std::fprintf(stderr, "Error getting directory: %s\n", std::strerror(errno));
    BVAR(current_buffer, directory) = Qnil;
  }
}

// --- Overlays ------------------------------------------------------------------------------
// Property lists on stretches of a buffer, kept in the buffer's overlay tree
// so that they move with the text.  The tree's node belongs to the overlay.


static bool window_object_p(lisp_object o) { return PSEUDOVECTORP(o, PVEC_WINDOW); }

// Whether OVERLAY's `window' property restricts it to a window other than WINDOW.
static bool shown_only_elsewhere(lisp_object overlay, lisp_object window) {
  lisp_object w = Foverlay_get(overlay, Qwindow);
  // A property that is missing or holds something other than a window restricts nothing, so the
  // overlay then counts for each window.
  return window_object_p(w) && !EQ(w, window);
}

static void check_overlay(lisp_object x) { CHECK_TYPE(OVERLAYP(x), Qoverlayp, x); }

// Gives -1 for an overlay without a buffer. Positions start at 1, so this cannot be mistaken for a
// place in the text.
intptr_t overlay_start(lisp_object overlay) {
  lisp_overlay *o = XOVERLAY(overlay);
  return o->buf ? itree_node_begin(o->buf->overlays, o->node) : -1;
}

intptr_t overlay_end(lisp_object overlay) {
  lisp_overlay *o = XOVERLAY(overlay);
  return o->buf ? itree_node_end(o->buf->overlays, o->node) : -1;
}

// A tree can exist and still be empty, as after delete_all_overlays, so the pointer alone does not
// answer the question.
bool buffer_has_overlays(const buffer *b) { return b->overlays && itree_size(b->overlays) > 0; }

void modify_overlay(buffer *b, intptr_t start, intptr_t end) {
  if (start > end) std::swap(start, end);
  buffer_text *t = b->text;
  // beg and tail count the characters before and after the changed stretch. With Z at 101, a
  // change from 5 to 10 leaves 4 in front and 91 behind.
  intptr_t beg = start - 1, tail = BUF_Z(b) - end;
  // If nothing has changed since the unchanged marks were taken, the old numbers are out of date
  // and are replaced. Otherwise the smaller count wins on both sides, so the stretch between them
  // covers the earlier changes and this one.
  if (t->unchanged_modified == t->modiff && t->overlay_unchanged_modified == t->overlay_modiff) {
    t->beg_unchanged = beg;
    t->end_unchanged = tail;
  } else {
    if (tail < t->end_unchanged) t->end_unchanged = tail;
    if (beg < t->beg_unchanged) t->beg_unchanged = beg;
  }
  bset_redisplay(b);
  t->overlay_modiff++;
}

// The buffer field and the place in the tree are set together, and drop_overlay clears them
// together. Other functions take a non-null field as proof that the node is in that buffer's tree,
// so an overlay must not come here while it is still in another one.
void add_buffer_overlay(buffer *b, lisp_object overlay, intptr_t begin, intptr_t end) {
  if (!b->overlays) b->overlays = itree_create();
  XOVERLAY(overlay)->buf = b;
  itree_insert(b->overlays, XOVERLAY(overlay)->node, begin, end);
}

void drop_overlay(lisp_object overlay) {
  lisp_overlay *o = XOVERLAY(overlay);
  if (!o->buf) return;
  // The stretch is marked before the removal, because the bounds cannot be asked of the tree once
  // the node has left it. An overlay without a buffer returned above, so deleting twice does no
  // harm.
  modify_overlay(o->buf, overlay_start(overlay), overlay_end(overlay));
  itree_remove(o->buf->overlays, o->node);
  o->buf = nullptr;
}

void delete_all_overlays(buffer *b) {
  if (!b->overlays) return;
  itree_iterator it;
  // Post-order: a node is cut loose only after its children were handed out.
  itree_iterator_start(&it, b->overlays, INTPTR_MIN, INTPTR_MAX, ITREE_POST_ORDER);
  while (itree_node *n = itree_iterator_next(&it)) {
    modify_overlay(b, n->begin, n->end);
    // The overlay object lives on as a deleted one, which move-overlay can put into a buffer
    // again.
    XOVERLAY(n->data)->buf = nullptr;
    // The iteration already stepped past N, and its parent is handed out after it.
    n->parent = n->left = n->right = nullptr;
  }
  itree_clear(b->overlays);
}

// Start and end of a new place for an overlay in B: ordered, start within 1..Z, end within start..Z.
static void clip_overlay_region(buffer *b, lisp_object beg, lisp_object end, intptr_t *pb, intptr_t *pe) {
  // A marker into another buffer is an error, since its position says nothing about this text. One
  // that points nowhere gets past this test and is left to fix_position.
  for (lisp_object m : {beg, end})
    if (MARKERP(m) && XMARKER(m)->buf && XMARKER(m)->buf != b) signal_error("Marker points into wrong buffer", m);
  intptr_t s = fix_position(beg), e = fix_position(end);
  // The order is put right before clipping: with Z at 30, the bounds 50 and -3 first become -3 and
  // 50 and then 1 and 30.
  if (s > e) std::swap(s, e);
  intptr_t z = BUF_Z(b);
  s = s < 1 ? 1 : s > z ? z : s;
  e = e < s ? s : e > z ? z : e;
  *pb = s, *pe = e;
}

DEFUN("overlayp", Foverlayp, Soverlayp, 1, 1, 0, "Return t if OBJECT is an overlay.")
(lisp_object object) { return OVERLAYP(object) ? Qt : Qnil; }

DEFUN("make-overlay", Fmake_overlay, Smake_overlay, 2, 5, 0,
      "Make and return an overlay over BEG to END (positions or markers) in BUFFER\n"
      "(default: the current buffer).  With FRONT-ADVANCE non-nil, text inserted at\n"
      "the start stays outside; with REAR-ADVANCE non-nil, text inserted at the end\n"
      "goes inside.")
(lisp_object beg, lisp_object end, lisp_object buffer_arg, lisp_object front_advance, lisp_object rear_advance) {
  if (NILP(buffer_arg))
    buffer_arg = make_lisp_buffer(current_buffer);
  else
    CHECK_BUFFER(buffer_arg);
  buffer *b = XBUFFER(buffer_arg);
  if (!BUFFER_LIVE_P(b)) error("Attempt to create overlay in a dead buffer");
  intptr_t s, e;
  clip_overlay_region(b, beg, end, &s, &e);
  // The object is built after the bounds were accepted, so a bad position leaves nothing behind.
  // Redisplay is not asked for here, as an overlay without properties looks like none;
  // Foverlay_put does that when a property arrives.
  lisp_object overlay = build_overlay(!NILP(front_advance), !NILP(rear_advance), Qnil);
  add_buffer_overlay(b, overlay, s, e);
  return overlay;
}

DEFUN("move-overlay", Fmove_overlay, Smove_overlay, 3, 4, 0,
      "Give OVERLAY the bounds BEG and END in BUFFER and return it.  BUFFER nil\n"
      "keeps the overlay's buffer, or takes the current one for a deleted overlay.")
(lisp_object overlay, lisp_object beg, lisp_object end, lisp_object buffer_arg) {
  check_overlay(overlay);
  lisp_overlay *o = XOVERLAY(overlay);
  if (NILP(buffer_arg)) buffer_arg = make_lisp_buffer(o->buf ? o->buf : current_buffer);
  CHECK_BUFFER(buffer_arg);
  buffer *b = XBUFFER(buffer_arg);
  if (!BUFFER_LIVE_P(b)) error("Attempt to move overlay to a dead buffer");
  ptrdiff_t count = specpdl_depth();
  // A quit after the overlay has left one tree and before it has entered the next would lose its
  // place.
  specbind(Qinhibit_quit, Qt);
  intptr_t n_beg, n_end;
  clip_overlay_region(b, beg, end, &n_beg, &n_end);
  buffer *ob = o->buf;
  // The old bounds are read before the node moves, because the stretch to redraw depends on both
  // places. Going from 5-10 to 5-14 marks just 10 to 14; if both ends move, the stretch runs from
  // the smaller start to the larger end.
  intptr_t o_beg = overlay_start(overlay), o_end = overlay_end(overlay);
  if (ob == b) {
    itree_node_set_region(b->overlays, o->node, n_beg, n_end);
    // Redisplay what the overlay left or newly covers.
    if (o_beg == n_beg)
      modify_overlay(b, o_end, n_end);
    else if (o_end == n_end)
      modify_overlay(b, o_beg, n_beg);
    else
      modify_overlay(b, std::min(o_beg, n_beg), std::max(o_end, n_end));
  } else {
    // Both places need redrawing: drop_overlay marks the old one in its buffer, and the last line
    // marks the new one. For a deleted overlay the drop does nothing.
    drop_overlay(overlay);
    add_buffer_overlay(b, overlay, n_beg, n_end);
    modify_overlay(b, n_beg, n_end);
  }
  // An overlay that has become empty and has the evaporate property is taken out at once. The
  // object is still returned, now without a buffer.
  if (n_beg == n_end && !NILP(Foverlay_get(overlay, Qevaporate))) drop_overlay(overlay);
  return unbind_to(count, overlay);
}

DEFUN("delete-overlay", Fdelete_overlay, Sdelete_overlay, 1, 1, 0,
      "Take OVERLAY out of its buffer and return nil; `move-overlay' can put it\n"
      "back.")
(lisp_object overlay) {
  check_overlay(overlay);
  // Kept in a local because drop_overlay clears the field, while the buffer is needed again after
  // it.
  buffer *b = XOVERLAY(overlay)->buf;
  if (!b) return Qnil;
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_quit, Qt);
  drop_overlay(overlay);
  // Overlay strings change what a line shows without any text change.
  if (!windows_or_buffers_changed &&
      (!NILP(Foverlay_get(overlay, Qbefore_string)) || !NILP(Foverlay_get(overlay, Qafter_string))))
    b->prevent_redisplay_optimizations = true;
  return unbind_to(count, Qnil);
}

DEFUN("delete-all-overlays", Fdelete_all_overlays, Sdelete_all_overlays, 0, 1, 0,
      "Delete every overlay of BUFFER (default: the current buffer).")
(lisp_object buffer_arg) {
  if (NILP(buffer_arg)) buffer_arg = make_lisp_buffer(current_buffer);
  CHECK_BUFFER(buffer_arg);
  delete_all_overlays(XBUFFER(buffer_arg));
  return Qnil;
}

DEFUN("overlay-start", Foverlay_start, Soverlay_start, 1, 1, 0,
      "Return the position at which OVERLAY starts, or nil when it is deleted.")
(lisp_object overlay) {
  check_overlay(overlay);
  return XOVERLAY(overlay)->buf ? make_fixnum(overlay_start(overlay)) : Qnil;
}

DEFUN("overlay-end", Foverlay_end, Soverlay_end, 1, 1, 0,
      "Return the position at which OVERLAY ends, or nil when it is deleted.")
(lisp_object overlay) {
  check_overlay(overlay);
  return XOVERLAY(overlay)->buf ? make_fixnum(overlay_end(overlay)) : Qnil;
}

DEFUN("overlay-buffer", Foverlay_buffer, Soverlay_buffer, 1, 1, 0,
      "Return the buffer of OVERLAY, or nil when it is deleted.")
(lisp_object overlay) {
  check_overlay(overlay);
  buffer *b = XOVERLAY(overlay)->buf;
  return b ? make_lisp_buffer(b) : Qnil;
}

DEFUN("overlay-properties", Foverlay_properties, Soverlay_properties, 1, 1, 0,
      "Return a fresh copy of OVERLAY's property list.")
(lisp_object overlay) {
  check_overlay(overlay);
  return Fcopy_sequence(XOVERLAY(overlay)->plist);
}

DEFUN("overlay-get", Foverlay_get, Soverlay_get, 2, 2, 0, "Return the value of OVERLAY's property PROP.")
(lisp_object overlay, lisp_object prop) {
  check_overlay(overlay);
  return lookup_char_property(XOVERLAY(overlay)->plist, prop, false);
}

DEFUN("overlay-put", Foverlay_put, Soverlay_put, 3, 3, 0,
      "Give OVERLAY's property PROP the value VALUE; return VALUE.")
(lisp_object overlay, lisp_object prop, lisp_object value) {
  check_overlay(overlay);
  lisp_overlay *o = XOVERLAY(overlay);
  bool changed = false, found = false;
  // Properties and values alternate, so the walk takes two cells at a time and stops at an
  // incomplete pair. A value is replaced in place and compared by identity, so storing the same
  // object again asks for no redisplay.
  for (lisp_object tail = o->plist; CONSP(tail) && CONSP(XCDR(tail)); tail = XCDR(XCDR(tail)))
    if (EQ(XCAR(tail), prop)) {
      changed = !EQ(XCAR(XCDR(tail)), value);
      XSETCAR(XCDR(tail), value);
      found = true;
      break;
    }
  if (!found) {
    // A new property with the value nil reads the same as a missing one, so it is stored without
    // counting as a change.
    changed = !NILP(value);
    o->plist = Fcons(prop, Fcons(value, o->plist));
  }
  if (o->buf) {
    intptr_t s = overlay_start(overlay), e = overlay_end(overlay);
    if (changed) modify_overlay(o->buf, s, e);
    // Setting evaporate on an overlay that is already empty deletes it now, instead of leaving
    // that to a later move or text deletion.
    if (EQ(prop, Qevaporate) && !NILP(value) && s == e) Fdelete_overlay(overlay);
  }
  return value;
}

// --- Finding overlays ---

// A growable native array of overlays, freed by its users.
static void store_overlay(lisp_object **vec, ptrdiff_t *len, ptrdiff_t idx, bool extend, lisp_object overlay) {
  // With extend the array grows from n to 2n + 1 slots, so 10 becomes 21 and then 43. Without it,
  // an overlay that does not fit is not stored while the caller's count goes on, which shows how
  // much room was needed.
  if (extend && idx == *len) {
    // With objects of eight bytes this limit keeps the size of the array in bytes below 2 to the
    // 63rd. An array that cannot grow any more ends in memory_full.
    constexpr ptrdiff_t max_slots = (ptrdiff_t(1) << 60) - 1;
    ptrdiff_t grown = *len < max_slots / 2 ? *len * 2 + 1 : max_slots;
    if (grown <= *len) memory_full(SIZE_MAX);
    *vec = static_cast<lisp_object *>(xrealloc(*vec, size_t(grown) * sizeof(lisp_object)));
    *len = grown;
  }
  if (idx < *len) (*vec)[idx] = overlay;
}

// Collects overlays of the current buffer in the order of their starts and returns how many
// matched, which can be more than the array holds when extend is false. *next_ptr receives the
// nearest overlay start at or after end, or ZV; where overlays end plays no part in it.
ptrdiff_t overlays_in(intptr_t beg, intptr_t end, bool extend, lisp_object **vec_ptr, ptrdiff_t *len_ptr,
                      bool empty, bool trailing, intptr_t *next_ptr) {
  buffer *b = current_buffer;
  intptr_t next = ZV, search_end = ZV;
  // At the end of the accessible text the search is widened by one position, so that an overlay
  // lying right at ZV is visited.
  if (end >= ZV && (empty || trailing)) search_end = ZV + 1;
  ptrdiff_t idx = 0;
  if (b->overlays) {
    itree_iterator it;
    itree_iterator_start(&it, b->overlays, beg, search_end, ITREE_ASCENDING);
    while (itree_node *n = itree_iterator_next(&it)) {
      bool is_empty = n->begin == n->end;
      // Starts come in ascending order, so the first one past end finishes the walk. For the range
      // 5 to 6 that overlays_at(5) uses, an overlay 3-7 is stored, one starting at 6 ends the walk
      // with next 6, and one starting at 9 ends it with next 9.
      if (n->begin > end) {
        if (n->begin < next) next = n->begin;
        break;
      }
      if (n->begin == end) {
        next = end;
        // An overlay starting exactly at end shares no character with a non-empty range. With
        // empty set it counts if it is empty itself and either end has reached ZV or the range is
        // empty too. Without empty, an empty range still takes a non-empty overlay that starts
        // there.
        if (empty) {
          if (end < ZV && beg < end) break;
          if (!is_empty) continue;
        } else {
          if (beg < end) break;
          if (is_empty) continue;
        }
      } else if (!empty && is_empty) {
        continue;
      }
      store_overlay(vec_ptr, len_ptr, idx, extend, n->data);
      idx++;
    }
  }
  if (next_ptr) *next_ptr = next ? next : ZV;
  return idx;
}

ptrdiff_t overlays_at(intptr_t pos, bool extend, lisp_object **vec_ptr, ptrdiff_t *len_ptr, intptr_t *next_ptr) {
  // One character is the range from pos to pos + 1, so the overlays found are those that cover it,
  // and empty ones are left out.
  return overlays_in(pos, pos + 1, extend, vec_ptr, len_ptr, false, true, next_ptr);
}

void make_sortvec_item(sortvec_item *item, lisp_object overlay) {
  item->overlay = overlay;
  item->beg = overlay_start(overlay);
  item->end = overlay_end(overlay);
  lisp_object p = Foverlay_get(overlay, Qpriority);
  // A priority may be a number or a pair of primary and secondary priority: (3 . 7) gives 3 and 7,
  // and a plain 3 gives 3 and 0. Parts that are not fixnums count as 0.
  item->priority = item->spriority = 0;
  if (FIXNUMP(p)) {
    item->priority = XFIXNUM(p);
  } else if (CONSP(p)) {
    if (FIXNUMP(XCAR(p))) item->priority = XFIXNUM(XCAR(p));
    if (FIXNUMP(XCDR(p))) item->spriority = XFIXNUM(XCDR(p));
  }
}

int compare_overlays(const sortvec_item *s1, const sortvec_item *s2) {
  // A negative result ranks s1 lower. With equal priorities, 5-20 ranks below 10-15, because the
  // later start is the more specific one. 5-12 also ranks below 10-20, unless its secondary
  // priority is higher, which turns that pair round.
  if (s1->priority != s2->priority) return s1->priority < s2->priority ? -1 : 1;
  if (s1->beg != s2->beg) {
    // The earlier one comes first, unless it is nested-after by ending
    // earlier with a higher secondary priority.
    if (s1->beg < s2->beg) return s1->end < s2->end && s1->spriority > s2->spriority ? 1 : -1;
    return s2->end < s1->end && s2->spriority > s1->spriority ? -1 : 1;
  }
  // For equal starts the longer overlay ranks lower, so the shorter one inside it wins.
  if (s1->end != s2->end) return s2->end < s1->end ? -1 : 1;
  if (s1->spriority != s2->spriority) return s1->spriority < s2->spriority ? -1 : 1;
  if (EQ(s1->overlay, s2->overlay)) return 0;
  // Overlays alike in the other respects are ordered by their object words. Swapping the arguments
  // thus swaps the sign, and 0 is left for an overlay compared with itself.
  return XLI(s1->overlay) < XLI(s2->overlay) ? -1 : 1;
}

// Finds the highest-ranking overlay in range that has a non-nil PROP. keep is the caller's test of
// position and is applied before the property lookups. *value is written just when an overlay is
// found, so it may be read only together with a non-nil result.
lisp_object top_overlay(buffer *b, intptr_t beg, intptr_t end, lisp_object prop,
                        bool (*keep)(const itree_node *, intptr_t), intptr_t pos, lisp_object *value,
                        lisp_object window) {
  lisp_object best = Qnil;
  if (!b->overlays) return best;
  sortvec_item best_item, item;
  itree_iterator it;
  itree_iterator_start(&it, b->overlays, beg, end, ITREE_ASCENDING);
  while (itree_node *n = itree_iterator_next(&it)) {
    if (!keep(n, pos)) continue;
    if (!NILP(window) && shown_only_elsewhere(n->data, window)) continue;
    lisp_object v = Foverlay_get(n->data, prop);
    if (NILP(v)) continue;
    make_sortvec_item(&item, n->data);
    if (NILP(best) || compare_overlays(&best_item, &item) < 0) {  // only a strictly higher one replaces
      best = n->data;
      best_item = item;
      *value = v;
    }
  }
  return best;
}

// A merge sort: the order is not guaranteed transitive, so nothing may rely on it being one.
static void sort_items(sortvec_item *v, sortvec_item *tmp, ptrdiff_t n) {
  if (n < 2) return;
  // tmp needs room for n items. Both halves can use the same space because the first has been
  // merged back into v before the second begins.
  ptrdiff_t h = n / 2;
  sort_items(v, tmp, h);
  sort_items(v + h, tmp, n - h);
  // The right-hand item goes first just when it compares strictly lower, so ties keep their order.
  // The indices move forward in each step, so the merge ends whatever the comparison answers.
  ptrdiff_t i = 0, j = h, k = 0;
  while (i < h && j < n) tmp[k++] = compare_overlays(&v[j], &v[i]) < 0 ? v[j++] : v[i++];
  while (i < h) tmp[k++] = v[i++];
  while (j < n) tmp[k++] = v[j++];
  std::memcpy(v, tmp, size_t(n) * sizeof *v);
}

// Sorts in place by rising rank and returns the new count, which is smaller if deleted overlays or
// overlays bound to another window were left out. Entries past that count are leftovers and must
// not be read.
ptrdiff_t sort_overlays(lisp_object *overlay_vec, ptrdiff_t noverlays, lisp_object window) {
  USE_SAFE_ALLOCA;
  auto *items = static_cast<sortvec_item *>(SAFE_ALLOCA(size_t(noverlays) * sizeof(sortvec_item)));
  auto *scratch = static_cast<sortvec_item *>(SAFE_ALLOCA(size_t(noverlays) * sizeof(sortvec_item)));
  ptrdiff_t j = 0;
  for (ptrdiff_t i = 0; i < noverlays; i++) {
    lisp_object ov = overlay_vec[i];
    if (!OVERLAYP(ov) || !XOVERLAY(ov)->buf || overlay_start(ov) <= 0 || overlay_end(ov) <= 0) continue;
    if (!NILP(window) && shown_only_elsewhere(ov, window)) continue;
    make_sortvec_item(&items[j++], ov);
  }
  sort_items(items, scratch, j);
  for (ptrdiff_t i = 0; i < j; i++) overlay_vec[i] = items[i].overlay;
  SAFE_FREE();
  return j;
}

// The overlays in VEC[0..N) as a list, in that order or reversed; frees VEC.
static lisp_object overlay_list(lisp_object *vec, ptrdiff_t n, bool reversed) {
  lisp_object result = Qnil;
  // Consing builds a list from its end, so walking a, b, c forward gives (c b a). With reversed
  // set, the rising order from sort_overlays therefore becomes a list by decreasing priority.
  for (ptrdiff_t i = 0; i < n; i++) result = Fcons(vec[reversed ? i : n - 1 - i], result);
  xfree(vec);
  return result;
}

DEFUN("overlays-at", Foverlays_at, Soverlays_at, 1, 2, 0,
      "Return the overlays covering the character at POS.  SORTED non-nil orders\n"
      "them by decreasing priority; a window as SORTED also leaves out overlays\n"
      "whose `window' property names another window.")
(lisp_object pos, lisp_object sorted) {
  // The argument is checked before the shortcut below, so a wrong type is an error even in a
  // buffer without overlays.
  intptr_t p = fix_position(pos);
  if (!buffer_has_overlays(current_buffer)) return Qnil;
  ptrdiff_t len = 10;
  auto *vec = static_cast<lisp_object *>(xmalloc(size_t(len) * sizeof(lisp_object)));
  ptrdiff_t n = overlays_at(p, true, &vec, &len, nullptr);
  if (NILP(sorted)) return overlay_list(vec, n, false);
  // Any non-nil SORTED asks for sorting, but just a window object also filters; for other values
  // nil is passed, which switches the window test off.
  n = sort_overlays(vec, n, window_object_p(sorted) ? sorted : Qnil);
  return overlay_list(vec, n, true);
}

DEFUN("overlays-in", Foverlays_in, Soverlays_in, 2, 2, 0,
      "Return the overlays sharing a character with BEG to END.  Empty overlays\n"
      "count when they sit at BEG, inside, or at END when END is the end of the\n"
      "accessible text.")
(lisp_object beg, lisp_object end) {
  intptr_t b = fix_position(beg), e = fix_position(end);
  if (!buffer_has_overlays(current_buffer)) return Qnil;
  ptrdiff_t len = 10;
  auto *vec = static_cast<lisp_object *>(xmalloc(size_t(len) * sizeof(lisp_object)));
  ptrdiff_t n = overlays_in(b, e, true, &vec, &len, true, false, nullptr);
  return overlay_list(vec, n, false);
}

intptr_t next_overlay_change(intptr_t pos) {
  intptr_t next = ZV;
  if (!current_buffer->overlays) return next;
  itree_iterator it;
  itree_iterator_start(&it, current_buffer->overlays, pos, next, ITREE_ASCENDING);
  while (itree_node *n = itree_iterator_next(&it)) {
    if (n->begin > pos) {  // the first start after POS is an answer, sooner ends came before it
      if (n->begin < next) next = n->begin;
      break;
    }
    // An end after POS lowers the best answer, and the search range shrinks to match. For POS 5
    // with overlays 3-12 and 8-20, the first gives 12, then the start at 8 is met and the result
    // is 8.
    if (pos < n->end && n->end < next) {
      next = n->end;
      itree_iterator_narrow(&it, pos, next);
    }
  }
  return next;
}

intptr_t previous_overlay_change(intptr_t pos) {
  intptr_t prev = BEGV;
  if (!current_buffer->overlays) return prev;
  itree_iterator it;
  itree_iterator_start(&it, current_buffer->overlays, prev, pos, ITREE_DESCENDING);
  while (itree_node *n = itree_iterator_next(&it)) {
    // The nearest boundary before POS is the overlay's end if it ended already, else its start.
    // Narrowing then drops overlays that end before the best answer so far: for POS 10 with 3-6
    // and 8-20, the start at 8 comes first and 3-6 no longer matters.
    if (n->end < pos)
      prev = n->end;
    else if (n->begin > prev)
      prev = n->begin;
    itree_iterator_narrow(&it, prev, pos);
  }
  return prev;
}

DEFUN("next-overlay-change", Fnext_overlay_change, Snext_overlay_change, 1, 1, 0,
      "Return the first overlay start or end after POS, or (point-max) if none.")
(lisp_object pos) {
  intptr_t p = fix_position(pos);
  if (!buffer_has_overlays(current_buffer)) return make_fixnum(ZV);
  return make_fixnum(next_overlay_change(p));
}

DEFUN("previous-overlay-change", Fprevious_overlay_change, Sprevious_overlay_change, 1, 1, 0,
      "Return the last overlay start or end before POS, or (point-min) if none.")
(lisp_object pos) {
  intptr_t p = fix_position(pos);
  if (!buffer_has_overlays(current_buffer)) return make_fixnum(BEGV);
  return make_fixnum(previous_overlay_change(p));
}

DEFUN("overlay-lists", Foverlay_lists, Soverlay_lists, 0, 0, 0,
      "Return (OVERLAYS . nil), OVERLAYS being all overlays of the current buffer\n"
      "sorted by their starts.")
() {
  // The walk goes from the last start to the first, and consing at the front turns that into
  // ascending order.
  lisp_object list = Qnil;
  if (current_buffer->overlays) {
    itree_iterator it;
    // Up to Z + 1, so that an empty overlay at Z is listed too.
    itree_iterator_start(&it, current_buffer->overlays, BEG, Z + 1, ITREE_DESCENDING);
    while (itree_node *n = itree_iterator_next(&it)) list = Fcons(n->data, list);
  }
  return Fcons(list, Qnil);
}

DEFUN("overlay-recenter", Foverlay_recenter, Soverlay_recenter, 1, 1, 0,
      "Check POS and return nil: overlays are kept in a tree, so nothing moves.")
(lisp_object pos) {
  fix_position(pos);
  return Qnil;
}

bool overlay_touches_p(intptr_t pos) {
  if (!current_buffer->overlays) return false;
  itree_iterator it;
  // The range reaches one position to either side so that overlays which just end or just start at
  // POS are visited. The exact test follows in the loop.
  itree_iterator_start(&it, current_buffer->overlays, pos - 1, pos + 1, ITREE_ASCENDING);
  while (itree_node *n = itree_iterator_next(&it))
    if (n->begin == pos || n->end == pos) return true;
  return false;
}

bool mouse_face_overlay_overlaps(lisp_object overlay) {
  // Overlays that merely touch do not overlap: 5-10 and 10-15 fail the strict comparisons below.
  // Empty overlays and the overlay itself do not count either.
  intptr_t os = overlay_start(overlay), oe = overlay_end(overlay);
  if (!current_buffer->overlays || NILP(Foverlay_get(overlay, Qmouse_face))) return false;
  itree_iterator it;
  itree_iterator_start(&it, current_buffer->overlays, os, std::min(oe, intptr_t(ZV)) + 1, ITREE_ASCENDING);
  while (itree_node *n = itree_iterator_next(&it))
    if (!EQ(n->data, overlay) && n->begin < n->end && n->begin < oe && n->end > os) return true;
  return false;
}

bool disable_line_numbers_overlay_at_eob() {
  if (!current_buffer->overlays) return false;
  itree_iterator it;
  // Empty at ZV, or spanning it up to and including its end.
  itree_iterator_start(&it, current_buffer->overlays, ZV - 1, ZV + 1, ITREE_ASCENDING);
  while (itree_node *n = itree_iterator_next(&it))
    if (n->begin <= ZV && ZV <= n->end && !NILP(Foverlay_get(n->data, Qdisplay_line_numbers_disable))) return true;
  return false;
}

// --- Overlay strings ---

struct sortstr {
  // string2 holds the after-string of an empty overlay whose before-string is in string, so the
  // two stay together when records are sorted. In other records it is nil.
  lisp_object string, string2;
  // size is the length of the overlay in the text and not of its string; it decides how the
  // strings are nested.
  intptr_t size, priority;
};

struct sortstrlist {
  // Of buf, size records are allocated and used are filled. Both lists of this type are kept
  // between calls, so a new call resets used and bytes and goes on with the same array.
  sortstr *buf;
  ptrdiff_t size, used;
  intptr_t bytes;
};

static sortstrlist overlay_heads, overlay_tails;
// Grown on demand and reused, so the text that overlay_strings hands out is good just until the
// next call.
static unsigned char *overlay_str_buf;
static ptrdiff_t overlay_str_len;

// Bytes STR takes in the current buffer's representation.
static intptr_t bytes_in_buffer(lisp_object str) {
  // In a unibyte buffer a character takes one byte. In a multibyte buffer a unibyte string can
  // grow, because its bytes above 0x7F take two bytes there.
  if (NILP(BVAR(current_buffer, enable_multibyte_characters))) return SCHARS(str);
  if (STRING_MULTIBYTE(str)) return SBYTES(str);
  return count_size_as_multibyte(SDATA(str), SBYTES(str));
}

static void add_bytes(sortstrlist *l, lisp_object str) {
  // The running total is used as an allocation size later, so an overflow must end here instead of
  // giving a small number.
  if (ckd_add(&l->bytes, l->bytes, bytes_in_buffer(str))) memory_full(SIZE_MAX);
}

static void record_overlay_string(sortstrlist *l, lisp_object str, lisp_object str2, lisp_object pri,
                                  intptr_t size) {
  if (l->used == l->size) {
    // The room goes from 0 to 5 and doubles from there: 10, 20, 40.
    l->size += l->size < 5 ? 5 : l->size;
    l->buf = static_cast<sortstr *>(xrealloc(l->buf, size_t(l->size) * sizeof(sortstr)));
  }
  l->buf[l->used++] = {str, str2, size, FIXNUMP(pri) ? XFIXNUM(pri) : 0};
  add_bytes(l, str);
  if (STRINGP(str2)) add_bytes(l, str2);
}

// Larger overlays first; equal sizes by lower priority first.
static bool cmp_for_strings(const sortstr &a, const sortstr &b) {
  if (a.size != b.size) return a.size > b.size;
  return a.priority < b.priority;
}

static unsigned char *copy_overlay_string(unsigned char *p, lisp_object str) {
  bool multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  // copy_text gives the number of bytes written, so the result is where the next string goes.
  // These steps have to add up to what bytes_in_buffer counted for the same strings.
  return p + copy_text(SDATA(str), p, SBYTES(str), STRING_MULTIBYTE(str), multibyte);
}

ptrdiff_t overlay_strings(intptr_t pos, lisp_object window, unsigned char **pstr) {
  overlay_heads.used = overlay_heads.bytes = 0;
  overlay_tails.used = overlay_tails.bytes = 0;
  if (current_buffer->overlays) {
    itree_iterator it;
    itree_iterator_start(&it, current_buffer->overlays, pos - 1, pos + 1, ITREE_DESCENDING);
    while (itree_node *n = itree_iterator_next(&it)) {
      // The widened range also brings overlays that merely cover POS without a boundary there, and
      // those have no string to show at this place.
      if (n->begin != pos && n->end != pos) continue;
      lisp_object ov = n->data;
      if (shown_only_elsewhere(ov, window)) continue;
      lisp_object before = Foverlay_get(ov, Qbefore_string), after = Foverlay_get(ov, Qafter_string);
      lisp_object pri = Foverlay_get(ov, Qpriority);
      // An empty overlay both starts and ends at POS. With a before-string it joins the heads and
      // takes its after-string along; with an after-string alone it joins the tails.
      if (n->begin == pos && STRINGP(before))
        record_overlay_string(&overlay_heads, before, n->begin == n->end ? after : Qnil, pri, n->end - n->begin);
      else if (n->end == pos && STRINGP(after))
        record_overlay_string(&overlay_tails, after, Qnil, pri, n->end - n->begin);
    }
  }
  // A stable sort of native records: no Lisp runs here.
  std::stable_sort(overlay_heads.buf, overlay_heads.buf + overlay_heads.used, cmp_for_strings);
  std::stable_sort(overlay_tails.buf, overlay_tails.buf + overlay_tails.used, cmp_for_strings);
  intptr_t total;
  if (ckd_add(&total, overlay_heads.bytes, overlay_tails.bytes)) memory_full(SIZE_MAX);
  if (total == 0) return 0;
  if (total > overlay_str_len) {
    overlay_str_buf = static_cast<unsigned char *>(xrealloc(overlay_str_buf, size_t(total)));
    overlay_str_len = total;
  }
  unsigned char *p = overlay_str_buf;
  // Strings of overlays ending here come first, then those of overlays starting here, with the
  // larger overlay on the outside. Tails of sizes 8 and 3 are written as 3, then 8; heads of sizes
  // 4 and 9 as 9, then 4. At equal size the higher priority ends up closer to the overlay's text.
  for (ptrdiff_t i = overlay_tails.used; i-- > 0;) p = copy_overlay_string(p, overlay_tails.buf[i].string);
  for (ptrdiff_t i = 0; i < overlay_heads.used; i++) {
    p = copy_overlay_string(p, overlay_heads.buf[i].string);
    if (STRINGP(overlay_heads.buf[i].string2)) p = copy_overlay_string(p, overlay_heads.buf[i].string2);
  }
  // The buffer was sized from the counted total. A different end means that it was overrun or
  // partly left unset, so the program stops.
  if (p != overlay_str_buf + total) rerid_abort(__FILE__, __LINE__, "overlay strings' length miscounted");
  if (pstr) *pstr = overlay_str_buf;
  return total;
}

// --- Following text changes ---

// Call F on the tree of every buffer sharing the current buffer's text.
template <typename F>
static void for_each_sharing_buffer(F f) {
  buffer *b = current_buffer;
  // The count is 0 for a text with a single user, positive for a base and -1 for an indirect
  // buffer. The buffer list is walked just when the text is shared.
  if (b->indirections == 0) {
    f(b);
    return;
  }
  buffer *base = b->base_buffer ? b->base_buffer : b;
  f(base);
  for (lisp_object tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail)) {
    buffer *other = XBUFFER(XCDR(XCAR(tail)));
    if (other->base_buffer == base) f(other);
  }
}

void adjust_overlays_for_insert(intptr_t pos, intptr_t length, bool before_markers) {
  // Sharing buffers have trees of their own, and one that was left out would keep its overlays at
  // the positions from before the insertion.
  for_each_sharing_buffer([&](buffer *b) { itree_insert_gap(b->overlays, pos, length, before_markers); });
}

void adjust_overlays_for_delete(intptr_t pos, intptr_t length) {
  for_each_sharing_buffer([&](buffer *b) {
    if (!b->overlays) return;
    itree_delete_gap(b->overlays, pos, length);
    lisp_object doomed = Qnil;  // deleted after the walk, which must not see the tree change
    itree_iterator it;
    // An overlay whose text was wholly deleted is now empty at POS, and the empty range finds it
    // there. It is removed if it has the evaporate property.
    itree_iterator_start(&it, b->overlays, pos, pos, ITREE_ASCENDING);
    while (itree_node *n = itree_iterator_next(&it))
      if (n->begin == pos && n->end == pos && !NILP(Foverlay_get(n->data, Qevaporate)))
        doomed = Fcons(n->data, doomed);
    for (; CONSP(doomed); doomed = XCDR(doomed)) Fdelete_overlay(XCAR(doomed));
  });
}

// --- Overlay modification hooks ---

static ptrdiff_t last_overlay_modification_hooks_used;

static void add_overlay_mod_hooklist(lisp_object hooks, lisp_object overlay) {
  ptrdiff_t size = ASIZE(last_overlay_modification_hooks);
  // Entries come in pairs, so room for two is made sure of before the first is stored. Otherwise a
  // hook list could end up without its overlay.
  if (size - last_overlay_modification_hooks_used <= 1)
    last_overlay_modification_hooks = larger_vector(last_overlay_modification_hooks, 2, -1);
  ASET(last_overlay_modification_hooks, last_overlay_modification_hooks_used++, hooks);
  ASET(last_overlay_modification_hooks, last_overlay_modification_hooks_used++, overlay);
}

// Serves both reports of one change. With after false the hooks are collected and run; with after
// true nothing is collected and the same list runs again, because the overlays may have moved or
// become empty through the change.
void report_overlay_modification(lisp_object start, lisp_object end, bool after, lisp_object hook_beg,
                                 lisp_object hook_end, lisp_object hook_len) {
  if (!after) {
    last_overlay_modification_hooks_used = 0;
    if (!current_buffer->overlays) return;
    intptr_t s = XFIXNUM(start), e = XFIXNUM(end);
    // An insertion has an empty region, so the search is widened by one on both sides to reach
    // overlays that merely touch the place.
    bool insertion = s == e;
    itree_iterator it;
    itree_iterator_start(&it, current_buffer->overlays, insertion ? s - 1 : s, insertion ? e + 1 : e,
                         ITREE_ASCENDING);
    while (itree_node *n = itree_iterator_next(&it)) {
      lisp_object ov = n->data;
      intptr_t os = n->begin, oe = n->end;
      if (insertion && (s == os || e == os)) {
        lisp_object h = Foverlay_get(ov, Qinsert_in_front_hooks);
        if (!NILP(h)) add_overlay_mod_hooklist(h, ov);
      }
      if (insertion && (s == oe || e == oe)) {
        lisp_object h = Foverlay_get(ov, Qinsert_behind_hooks);
        if (!NILP(h)) add_overlay_mod_hooklist(h, ov);
      }
      // The strict comparisons leave out overlays that merely touch the region. For an insertion
      // at 10, the overlay 10-15 was met by the in-front test, 5-10 by the behind test, and 5-15
      // is met here.
      if (os < e && s < oe) {
        lisp_object h = Foverlay_get(ov, Qmodification_hooks);
        if (!NILP(h)) add_overlay_mod_hooklist(h, ov);
      }
    }
  }
  // Run a copy: the hooks may delete overlays, edit the buffer or start a
  // nested change, which refills the shared list.
  ptrdiff_t n = last_overlay_modification_hooks_used;
  USE_SAFE_ALLOCA;
  lisp_object *copy;
  SAFE_ALLOCA_LISP(copy, n);  // marked when on the heap: the hooks may collect
  for (ptrdiff_t i = 0; i < n; i++) copy[i] = AREF(last_overlay_modification_hooks, i);
  for (ptrdiff_t i = 0; i < n; i += 2) {
    lisp_object hooks = copy[i], ov = copy[i + 1];
    // A function that ran earlier may have deleted this overlay or moved it to another buffer, and
    // then its own hooks are passed over.
    if (XOVERLAY(ov)->buf != current_buffer) continue;
    for (; CONSP(hooks); hooks = XCDR(hooks)) {
      lisp_object args[] = {XCAR(hooks), ov, after ? Qt : Qnil, hook_beg, hook_end, hook_len};
      // A nil length is left off the call, so the functions get five arguments in that case and
      // six otherwise.
      Ffuncall(NILP(hook_len) ? 5 : 6, args);
    }
  }
  SAFE_FREE();
}

void init_buffer_once() {
  QSFundamental = build_string("Fundamental");
  staticpro(&QSFundamental);
  staticpro(&Vbuffer_alist);

  // Local-flag classes: -1 always local, 0 not a variable, n an index.
  std::memset(buffer_permanent_local_flags, 0, sizeof buffer_permanent_local_flags);
  // Slots start in class 0. One that is missing from the lists below then counts as no variable
  // and makes defvar_per_buffer abort if a name is defined for it.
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
  // These variables follow the default until a buffer sets them, so each needs a flag of its own.
  // The position in this array gives the index, which ties the permanent flags and the final count
  // to the order.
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
  // Index 0 is taken for slots that are not variables. mode_line_format gets 1, truncate_lines 8
  // and file_coding_system 22; the thirteen display slots take 23 to 35 and the last group 36 to
  // 43, which leaves idx at 44.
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
  eassert(idx == 44);
  last_per_buffer_idx = idx;
  buffer_permanent_local_flags[PER_BUFFER_IDX(PER_BUFFER_VAR_OFFSET(truncate_lines))] = 1;
  buffer_permanent_local_flags[PER_BUFFER_IDX(PER_BUFFER_VAR_OFFSET(file_coding_system))] = 1;

  // The reset functions called here read the class table and last_per_buffer_idx, so both have to
  // be complete by now.
  init_static_record(&buffer_defaults, " *buffer-defaults*");
  init_static_record(&buffer_local_symbols, " *buffer-local-symbols*");
  pdumper_do_now_and_after_load(init_static_records_for_pdumper);
  // These tables hold plain numbers and no references to heap objects, so their raw bytes are
  // enough to restore them.
  pdumper_remember_scalar(&buffer_local_flags, sizeof buffer_local_flags);
  pdumper_remember_scalar(buffer_permanent_local_flags, sizeof buffer_permanent_local_flags);
  pdumper_remember_scalar(&last_per_buffer_idx, sizeof last_per_buffer_idx);
  pdumper_do_now_and_after_load(check_per_buffer_indices);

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
  init_syntax_once();    // the standard syntax table
  // The record is static memory, so its slots are registered as roots one by one to keep their
  // values alive. undo_list lies outside the slot range and gets its own line.
  FOR_EACH_PER_BUFFER_SLOT(offset) staticpro(&per_buffer_value(d, offset));
  staticpro(&BVAR(d, undo_list));

  Vbuffer_alist = Qnil;
  current_buffer = nullptr;
  Fput(Qkill_buffer_hook, Qpermanent_local, Qt);

  // The printer's work buffer is in no buffer list.
  staticpro(&Vprin1_to_string_buffer);
  Vprin1_to_string_buffer = Fget_buffer_create(build_string(" prin1"), Qt);
  // Emptying the list takes the printer's buffer out of it again, so the list proper begins with
  // *scratch*. The buffer stays alive through the root registered above.
  Vbuffer_alist = Qnil;

  set_buffer_internal_1(XBUFFER(Fget_buffer_create(build_string("*scratch*"), Qnil)));
  inhibit_modification_hooks = false;
}

DEFUN("barf-if-buffer-read-only", Fbarf_if_buffer_read_only, Sbarf_if_buffer_read_only, 0, 1, 0,
      "Signal `buffer-read-only' when the current buffer may not be changed, unless\n"
      "the character at POSITION (default: point) has an `inhibit-read-only' property.")
(lisp_object position) {
  if (NILP(position))
    position = make_fixnum(PT);
  else
    CHECK_FIXNUM(position);
  // One of three things permits the change: the buffer is not read-only, inhibit-read-only is
  // non-nil, or the character has the property. The text property is looked up last, so a writable
  // buffer costs no lookup.
  if (!NILP(BVAR(current_buffer, read_only)) && NILP(Vinhibit_read_only) &&
      NILP(Fget_text_property(position, Qinhibit_read_only, Qnil)))
    xsignal1(Qbuffer_read_only, Fcurrent_buffer());
  return Qnil;
}

// --- Buffer-wide text operations ---------------------------------------------------------------

intptr_t advance_to_char_boundary(intptr_t byte_pos) {
  if (byte_pos == BEG_BYTE || CHAR_HEAD_P(FETCH_BYTE(byte_pos))) return byte_pos;
  // Steps back to the head of the character and then past its end. If a three-byte character
  // starts at byte 5, byte 6 leads to head 5 and the answer 8. The maximum keeps the result from
  // falling behind the starting byte when the character at the head ends earlier.
  intptr_t head = byte_pos - 1;
  while (head > BEG_BYTE && !CHAR_HEAD_P(FETCH_BYTE(head))) head--;
  return std::max(byte_pos, head + BYTES_BY_CHAR_HEAD(FETCH_BYTE(head)));
}

void set_overlays_multibyte(bool multibyte) {
  itree_tree *tree = current_buffer->overlays;
  // Equal character and byte counts mean one byte per character, so the overlay positions are the
  // same in both forms and nothing has to move.
  if (!tree || itree_size(tree) == 0 || Z == Z_BYTE) return;
  // Every node is collected before any moves: moving reorders the tree.
  ptrdiff_t count = specpdl_depth();
  intptr_t n = itree_size(tree);
  // Up to 2048 nodes fit on the stack. A bigger tree takes a heap block, which is registered for
  // release by the unbind_to at the end and is freed after an error too.
  itree_node *stack_nodes[2048];
  itree_node **nodes = stack_nodes;
  if (n > 2048) {
    nodes = static_cast<itree_node **>(xmalloc(size_t(n) * sizeof *nodes));
    record_unwind_protect_ptr(xfree, nodes);
  }
  itree_iterator it;
  itree_iterator_start(&it, tree, PTRDIFF_MIN, PTRDIFF_MAX, ITREE_ASCENDING);
  intptr_t k = 0;
  for (itree_node *node; k < n && (node = itree_iterator_next(&it));) nodes[k++] = node;
  for (intptr_t i = 0; i < k; i++) {
    intptr_t begin = itree_node_begin(tree, nodes[i]), end = itree_node_end(tree, nodes[i]);
    if (multibyte) {
      // Positions were bytes; those inside a character go to its end.
      while (begin < Z_BYTE && !CHAR_HEAD_P(FETCH_BYTE(begin))) begin++;
      while (end < Z_BYTE && !CHAR_HEAD_P(FETCH_BYTE(end))) end++;
      begin = buf_bytepos_to_charpos(current_buffer, begin);
      end = buf_bytepos_to_charpos(current_buffer, end);
    } else {
      begin = buf_charpos_to_bytepos(current_buffer, begin);
      end = buf_charpos_to_bytepos(current_buffer, end);
    }
    itree_node_set_region(tree, nodes[i], begin, end);
  }
  unbind_to(count, Qnil);
}

// Characters of the current (multibyte) text before byte position BYTEPOS.
static intptr_t chars_before_byte(intptr_t bytepos) {
  // The text lies in two pieces around the gap, so a place behind it is counted from GPT. GPT
  // itself has to be right before that, which is why text_to_multibyte sets GPT before it computes
  // Z.
  if (bytepos <= GPT_BYTE) return BEG + chars_in_text(BEG_ADDR(), bytepos - BEG_BYTE);
  return GPT + chars_in_text(GAP_END_ADDR(), bytepos - GPT_BYTE);
}

// The unibyte conversion: raw-byte pairs back to their byte, the rest kept
// as its byte sequence.  Positions are bytes from here on.
static void text_to_unibyte() {
  // These two conversions come first, while the counts still describe multibyte text: finding the
  // byte position of an overlay bound needs them.
  set_intervals_multibyte(false);
  set_overlays_multibyte(false);
  BVAR(current_buffer, enable_multibyte_characters) = Qnil;
  Z = Z_BYTE;
  BEGV = BEGV_BYTE;
  ZV = ZV_BYTE;
  GPT = GPT_BYTE;
  temp_set_point_both(current_buffer, PT_BYTE, PT_BYTE);
  // Markers carry their byte position already, and from now on that is their character position as
  // well.
  for (lisp_marker *m = current_buffer->text->markers; m; m = m->next) m->charpos = m->bytepos;
  for (intptr_t pos = BEG; pos < Z;) {
    unsigned char c = FETCH_BYTE(pos);
    if (c < 0x80) {
      pos++;
    } else if (CHAR_BYTE8_HEAD_P(c)) {
      // The raw byte 0xE9 is stored as the pair C1 A9. Its value is read first, then one byte of
      // the pair is deleted and the other overwritten with E9. The address is worked out again
      // after the deletion, which can move the gap.
      int byte = CHAR_TO_BYTE8(STRING_CHAR(BYTE_POS_ADDR(pos)));
      del_range_2(pos, pos, pos + 1, pos + 1, false);
      *BYTE_POS_ADDR(pos) = static_cast<unsigned char>(byte);
      pos++;
    } else {
      // Other characters keep their bytes, and each byte becomes a character: é, stored as C3 A9,
      // turns into two.
      pos += BYTES_BY_CHAR_HEAD(c);
    }
  }
}

// The multibyte conversion; with STRICT (flag t) valid sequences become
// characters, otherwise every byte above 0x7F becomes a raw byte.
static void text_to_multibyte(bool strict) {
  if (strict && GPT > BEG && GPT < Z && !CHAR_HEAD_P(*GAP_END_ADDR())) {
    // A sequence split by the gap is joined before the walk reads it.
    intptr_t head = GPT_BYTE - 1;
    while (head > BEG_BYTE && !CHAR_HEAD_P(FETCH_BYTE(head))) head--;
    // A byte below 0xC0 does not begin a sequence, so in that case nothing is joined and the gap
    // stays where it is.
    if (FETCH_BYTE(head) >= 0xC0) move_gap_both(head, head);
  }
  intptr_t saved_pt = PT_BYTE;
  for (intptr_t pos = BEG_BYTE; pos < Z_BYTE;) {
    unsigned char *p = BYTE_POS_ADDR(pos);
    if (*p < 0x80) {
      pos++;
      continue;
    }
    intptr_t segment_end = pos < GPT_BYTE ? GPT_BYTE : Z_BYTE;
    // The check may read up to the gap or the end of the text but not across the gap. A lead byte
    // of the raw-byte form is not accepted as the start of a valid sequence, so it becomes a raw
    // byte itself.
    int len = strict && !CHAR_BYTE8_HEAD_P(*p) ? multibyte_length(p, p + (segment_end - pos), true, false) : 0;
    if (len > 0) {
      pos += len;
      continue;
    }
    unsigned char form[MAX_MULTIBYTE_LENGTH];
    // The byte 0xE9 becomes C1 A9: the first replaces the byte in place and the second is inserted
    // right after it. The replacement has to come first, since the insertion may move the text and
    // leave p pointing elsewhere.
    CHAR_STRING(BYTE8_TO_CHAR(*p), form);
    *p = form[0];
    temp_set_point_both(current_buffer, pos + 1, pos + 1);
    insert_1_both(reinterpret_cast<char *>(form + 1), 1, 1, true, false, false);
    // A conversion adds one byte, so a saved position behind it moves on by one. It is tracked by
    // hand because point itself is used for inserting.
    if (saved_pt > pos) saved_pt++;
    pos += 2;
  }
  BVAR(current_buffer, enable_multibyte_characters) = Qt;

  eassert(GPT_BYTE == BEG_BYTE || GPT_BYTE == Z_BYTE || CHAR_HEAD_P(*GAP_END_ADDR()));
  GPT = chars_before_byte(GPT_BYTE);
  Z = chars_before_byte(Z_BYTE);
  current_buffer->begv = BEG, current_buffer->begv_byte = BEG_BYTE;  // never narrowed here
  current_buffer->zv = Z, current_buffer->zv_byte = Z_BYTE;
  // Point may have been between bytes that now form one character; it then moves to the end of
  // that character. Marker positions are treated the same way below.
  saved_pt = advance_to_char_boundary(saved_pt);
  temp_set_point_both(current_buffer, chars_before_byte(saved_pt), saved_pt);

  // Conversion must neither read nor add markers while they are recomputed.
  lisp_marker *chain = take_marker_chain(current_buffer);
  for (lisp_marker *m = chain; m; m = m->next) {
    m->bytepos = advance_to_char_boundary(m->bytepos);
    m->charpos = buf_bytepos_to_charpos(current_buffer, m->bytepos);
  }
  restore_marker_chain(current_buffer, chain);

  // Finding character positions for the overlays needs the finished counts, so these calls come
  // last here, while text_to_unibyte makes them first.
  set_intervals_multibyte(true);
  set_overlays_multibyte(true);
}

static bool shown_in_a_window(const buffer *b) {
  // An indirect buffer has -1 as its own count, so the base's count answers for it.
  return b->window_count > 0 || (b->base_buffer && b->base_buffer->window_count > 0);
}

DEFUN("set-buffer-multibyte", Fset_buffer_multibyte, Sset_buffer_multibyte, 1, 1, 0,
      "Set the multibyte flag of the current buffer to FLAG and convert its text.\n"
      "With FLAG nil the buffer holds bytes; raw-byte characters become their bytes.\n"
      "With FLAG t valid byte sequences become characters and other bytes raw bytes;\n"
      "any other non-nil FLAG makes every byte above 127 a raw byte.  Returns FLAG.")
(lisp_object flag) {
  buffer *b = current_buffer;
  bool narrowed = BEGV != BEG || ZV != Z;
  // Noted now because the conversion edits the text with ordinary insertions and deletions, which
  // can raise the modification count. Near the end the mark is taken away again if the text was
  // unmodified before.
  bool was_modified = !NILP(Fbuffer_modified_p(Qnil));
  if (b->base_buffer) error("Cannot do `set-buffer-multibyte' on an indirect buffer");
  if (NILP(flag) == NILP(BVAR(b, enable_multibyte_characters))) return flag;
  if (narrowed) error("Changing multibyteness in a narrowed buffer");

  lisp_object old_undo = BVAR(b, undo_list);
  BVAR(b, undo_list) = Qt;  // the conversion itself is one entry, pushed below
  // Cached positions were worked out for the old form of the text and would be wrong after the
  // conversion.
  clear_charpos_cache(b);
  invalidate_buffer_caches(b, BEGV, ZV);
  if (NILP(flag))
    text_to_unibyte();
  else
    text_to_multibyte(EQ(flag, Qt));
  // The undo entry calls this same function with the opposite flag: t after a change to unibyte,
  // nil after one to multibyte. If undo is off, it stays off and nothing is recorded.
  BVAR(b, undo_list) = EQ(old_undo, Qt)
                           ? Qt
                           : Fcons(list3(Qapply, Qset_buffer_multibyte, NILP(flag) ? Qt : Qnil), old_undo);

  b->prevent_redisplay_optimizations = true;
  if (shown_in_a_window(b)) windows_or_buffers_changed = 10;
  for (lisp_object tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail)) {
    buffer *o = XBUFFER(XCDR(XCAR(tail)));
    // Indirect buffers read the same bytes, so their flag has to change along with the base's.
    if (o->base_buffer == b && BUFFER_LIVE_P(o)) {
      BVAR(o, enable_multibyte_characters) = BVAR(b, enable_multibyte_characters);
      o->prevent_redisplay_optimizations = true;
    }
  }
  if (!was_modified && !NILP(Fbuffer_modified_p(Qnil))) Fset_buffer_modified_p(Qnil);
  for (lisp_object tail = Vprocess_alist; CONSP(tail); tail = XCDR(tail)) {
    lisp_object proc = XCDR(XCAR(tail));
    if (EQ(XPROCESS(proc)->buffer, Fcurrent_buffer())) setup_process_coding_systems(proc);
  }
  return flag;
}

template <typename T>
static void swap_field(T &a, T &b) {
  std::swap(a, b);
}

// Markers of either text that belong to the other buffer follow the text.
static void retarget_markers(buffer_text *t, buffer *from, buffer *to) {
  // Called after the swap, when the text already belongs to TO. The markers that still name FROM
  // are those that came over with it.
  for (lisp_marker *m = t->markers; m; m = m->next)
    if (m->buf == from) m->buf = to;
}

static void retarget_overlays(buffer *b) {
  if (!b->overlays) return;
  itree_iterator it;
  // The nodes came over with the tree, while the back pointer in each overlay still names the
  // buffer it came from.
  itree_iterator_start(&it, b->overlays, PTRDIFF_MIN, PTRDIFF_MAX, ITREE_ASCENDING);
  while (itree_node *node = itree_iterator_next(&it)) XOVERLAY(node->data)->buf = b;
}

// Windows showing a swapped buffer get their markers back in that buffer.
static void reset_windows_after_swap(buffer *cur, buffer *other) {
  lisp_object first = Fselected_window(), w = first;
  // Fnext_window goes round in a circle, so the loop ends on returning to the selected window.
  // Testing at the end makes sure that this window is handled too.
  do {
    window *win = XWINDOW(w);
    if (BUFFERP(win->contents)) {
      buffer *b = XBUFFER(win->contents);
      if (b == cur || b == other) {
        intptr_t begv = BUF_BEGV(b), begv_byte = BUF_BEGV_BYTE(b);
        // These markers went away with the swapped text, so they are set anew in the buffer the
        // window shows: both point markers at the start of the accessible part, the window start
        // at the buffer's last recorded one.
        if (MARKERP(win->point_marker)) set_marker_both(win->point_marker, win->contents, begv, begv_byte);
        if (MARKERP(win->old_point_marker)) set_marker_both(win->old_point_marker, win->contents, begv, begv_byte);
        if (MARKERP(win->start_marker))
          set_marker_restricted(win->start_marker, make_fixnum(b->last_window_start), win->contents);
      }
    }
    w = Fnext_window(w, Qt, Qt);
  } while (!EQ(w, first));
}

DEFUN("buffer-swap-text", Fbuffer_swap_text, Sbuffer_swap_text, 1, 1, 0,
      "Swap the text of the current buffer with that of BUFFER.\n"
      "Point, the restriction, markers, overlays and undo go with the text.")
(lisp_object buffer_obj) {
  CHECK_BUFFER(buffer_obj);
  buffer *cur = current_buffer, *other = XBUFFER(buffer_obj);
  if (!BUFFER_LIVE_P(other)) error("Cannot swap a dead buffer's text");
  if (cur->base_buffer || other->base_buffer) error("Cannot swap indirect buffers's text");
  // An indirect buffer holds a pointer to its base's text record and would suddenly see the other
  // text, so a base that still has indirect buffers is refused.
  for (lisp_object tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail)) {
    buffer *b = XBUFFER(XCDR(XCAR(tail)));
    if (b->base_buffer == cur || b->base_buffer == other) error("One of the buffers to swap has indirect buffers");
  }
  if (cur == other) return Qnil;

  // The text records are exchanged by value. The text pointers must go on naming the buffer's own
  // record, and the two lines below make sure of that.
  std::swap(cur->own_text, other->own_text);
  cur->text = &cur->own_text;
  other->text = &other->own_text;
  swap_field(cur->pt, other->pt);
  swap_field(cur->pt_byte, other->pt_byte);
  swap_field(cur->begv, other->begv);
  swap_field(cur->begv_byte, other->begv_byte);
  swap_field(cur->zv, other->zv);
  swap_field(cur->zv_byte, other->zv_byte);
  swap_field(cur->indirections, other->indirections);
  swap_field(cur->newline_cache, other->newline_cache);
  swap_field(cur->width_run_cache, other->width_run_cache);
  swap_field(cur->bidi_paragraph_cache, other->bidi_paragraph_cache);
  bool llo = cur->long_line_optimizations;
  cur->long_line_optimizations = other->long_line_optimizations;
  other->long_line_optimizations = llo;
  swap_field(BVAR(cur, undo_list), BVAR(other, undo_list));
  swap_field(BVAR(cur, mark), BVAR(other, mark));
  swap_field(BVAR(cur, mark_active), BVAR(other, mark_active));
  swap_field(BVAR(cur, enable_multibyte_characters), BVAR(other, enable_multibyte_characters));
  swap_field(BVAR(cur, bidi_display_reordering), BVAR(other, bidi_display_reordering));
  swap_field(BVAR(cur, bidi_paragraph_direction), BVAR(other, bidi_paragraph_direction));
  swap_field(BVAR(cur, bidi_paragraph_separate_re), BVAR(other, bidi_paragraph_separate_re));
  swap_field(BVAR(cur, bidi_paragraph_start_re), BVAR(other, bidi_paragraph_start_re));
  swap_field(BVAR(cur, pt_marker), BVAR(other, pt_marker));
  swap_field(BVAR(cur, begv_marker), BVAR(other, begv_marker));
  swap_field(BVAR(cur, zv_marker), BVAR(other, zv_marker));
  swap_field(cur->overlays, other->overlays);
  // Redisplay must not rely on what it knew about either buffer, so its shortcuts are switched off
  // and the change counters raised for both.
  for (buffer *b : {cur, other}) {
    b->clip_changed = b->prevent_redisplay_optimizations = true;
    BVAR(b, point_before_scroll) = Qnil;
    buffer_text *t = b->text;
    t->modiff++, t->chars_modiff++, t->overlay_modiff++;
    t->beg_unchanged = t->end_unchanged = t->gpt;
  }
  retarget_overlays(cur);
  retarget_overlays(other);
  retarget_markers(cur->text, other, cur);
  retarget_markers(other->text, cur, other);
  reset_windows_after_swap(cur, other);
  // The root of an interval tree names its buffer as well and has to follow the text.
  for (buffer *b : {cur, other})
    if (b->text->intervals) set_interval_object(b->text->intervals, make_lisp_buffer(b));
  return Qnil;
}

DEFUN("erase-buffer", Ferase_buffer, Serase_buffer, 0, 0, "*",
      "Widen the current buffer and delete all its text.")
() {
  // Labeled restrictions limit how far Fwiden can open the buffer, so they are removed before it
  // is called.
  labeled_restrictions_remove_in_current_buffer();
  Fwiden();
  del_range(BEG, Z);
  current_buffer->last_window_start = 1;
  BVAR(current_buffer, saved_size) = make_fixnum(0);
  return Qnil;
}

DEFUN("buffer-modified-p", Fbuffer_modified_p, Sbuffer_modified_p, 0, 1, 0,
      "Return non-nil if BUFFER was changed since it was last read or saved:\n"
      "`autosaved' when the change is auto-saved, else t.")
(lisp_object buffer_obj) {
  buffer *b = decode_buffer(buffer_obj);
  // With save_modiff at 7, a modiff of 7 means unmodified and 9 means modified; if
  // auto_save_modified is 9 too, the answer is autosaved. That last counter is read from the base,
  // which keeps it for the shared text.
  if (b->text->save_modiff >= b->text->modiff) return Qnil;
  return b->text->modiff == (b->base_buffer ? b->base_buffer : b)->auto_save_modified ? Qautosaved : Qt;
}

DEFUN("restore-buffer-modified-p", Frestore_buffer_modified_p, Srestore_buffer_modified_p, 1, 1, 0,
      "Mark the current buffer as modified or not by FLAG, without a mode-line update.\n"
      "FLAG `autosaved' also marks the change as auto-saved.")
(lisp_object flag) {
  buffer *b = current_buffer->base_buffer ? current_buffer->base_buffer : current_buffer;
  buffer_text *t = current_buffer->text;
  // The lock changes just when the state really flips, and just for a buffer with a visited file:
  // marking an unmodified text locks the file, clearing a modified one unlocks it. Ffboundp covers
  // a session in which the Lisp functions are not defined yet.
  if (!inhibit_modification_hooks && !NILP(BVAR(b, file_truename)) && !NILP(BVAR(b, file_name))) {
    bool unmodified = t->save_modiff >= t->modiff;
    lisp_object fn = !NILP(flag) && unmodified ? Qlock_file : NILP(flag) && !unmodified ? Qunlock_file : Qnil;
    if (!NILP(fn) && !NILP(Ffboundp(fn))) call1(fn, BVAR(b, file_truename));
  }
  if (NILP(flag)) {
    t->save_modiff = t->modiff;
  } else {
    // To look modified, modiff has to exceed save_modiff. With both at 7, save_modiff stays 7 and
    // modiff becomes 8; a text already modified keeps its counters. The auto-save mark below is
    // taken after this step, so it matches the new modiff.
    if (t->save_modiff >= t->modiff) t->save_modiff = t->modiff++;
    if (EQ(flag, Qautosaved)) b->auto_save_modified = t->modiff;
  }
  return flag;
}

DEFUN("set-buffer-modified-p", Fset_buffer_modified_p, Sset_buffer_modified_p, 1, 1, 0,
      "Mark the current buffer as modified or not by FLAG and update its mode line.")
(lisp_object flag) {
  Frestore_buffer_modified_p(flag);
  Fforce_mode_line_update(Qnil);
  return flag;
}

DEFUN("buffer-modified-tick", Fbuffer_modified_tick, Sbuffer_modified_tick, 0, 1, 0,
      "Return BUFFER's tick counter, advanced by each change of its text or properties.")
(lisp_object buffer_obj) {
  // The counter sits in the text record, so a base and its indirect buffers report the same tick.
  return make_fixnum(decode_buffer(buffer_obj)->text->modiff);
}

DEFUN("buffer-chars-modified-tick", Fbuffer_chars_modified_tick, Sbuffer_chars_modified_tick, 0, 1, 0,
      "Return BUFFER's character-change tick counter, advanced by changes of its characters.")
(lisp_object buffer_obj) {
  return make_fixnum(decode_buffer(buffer_obj)->text->chars_modiff);
}

DEFUN("internal--set-buffer-modified-tick", Finternal__set_buffer_modified_tick,
      Sinternal__set_buffer_modified_tick, 1, 2, 0, "Set BUFFER's tick counter to TICK.")
(lisp_object tick, lisp_object buffer_obj) {
  CHECK_FIXNUM(tick);
  decode_buffer(buffer_obj)->text->modiff = XFIXNUM(tick);
  return Qnil;
}

DEFUN("force-mode-line-update", Fforce_mode_line_update, Sforce_mode_line_update, 0, 1, 0,
      "Ask for the current buffer's mode line to be redrawn; with ALL, every mode line.")
(lisp_object all) {
  if (!NILP(all)) {
    update_mode_lines = 10;
    current_buffer->prevent_redisplay_optimizations = true;
  } else if (shown_in_a_window(current_buffer)) {
    bset_update_mode_line(current_buffer);
    current_buffer->prevent_redisplay_optimizations = true;
  }
  return all;
}

DEFUN("buffer-enable-undo", Fbuffer_enable_undo, Sbuffer_enable_undo, 0, 1, "",
      "Turn on undo recording in BUFFER (a buffer or its name; default the current one).")
(lisp_object buffer_obj) {
  lisp_object b = NILP(buffer_obj) ? Fcurrent_buffer() : Fget_buffer(buffer_obj);
  if (NILP(b)) nsberror(buffer_obj);
  // Just the value t, which means off, is replaced by an empty list. Records that exist already
  // are kept.
  if (EQ(BVAR(XBUFFER(b), undo_list), Qt)) BVAR(XBUFFER(b), undo_list) = Qnil;
  return Qnil;
}

void syms_of_buffer() {
  DEFSYM(Qoverlayp, "overlayp");
  DEFSYM(Qevaporate, "evaporate");
  DEFSYM(Qbefore_string, "before-string");
  DEFSYM(Qafter_string, "after-string");
  DEFSYM(Qpriority, "priority");
  DEFSYM(Qmouse_face, "mouse-face");
  DEFSYM(Qdisplay_line_numbers_disable, "display-line-numbers-disable");
  DEFSYM(Qintangible, "intangible");
  DEFSYM(Qinvisible, "invisible");
  DEFSYM(Qpoint_left, "point-left");
  DEFSYM(Qpoint_entered, "point-entered");
  DEFSYM(Qlocal_map, "local-map");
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

  // These symbols serve below as predicates in the place of a type test: they carry the permitted
  // values as a choice list or a numeric range on their property lists.
  Fput(Qoverwrite_mode, Qchoice, list3(Qnil, Qoverwrite_mode_textual, Qoverwrite_mode_binary));
  Fput(Qvertical_scroll_bar, Qchoice, list4(Qnil, Qt, Qleft, Qright));
  Fput(Qfraction, Qrange, Fcons(make_float(0.0), make_float(1.0)));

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
  DEFVAR_PER_BUFFER("tab-width", tab_width, Qintegerp, "Columns from one tab stop to the next.");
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
  DEFVAR_PER_BUFFER("buffer-saved-size", saved_size, Qintegerp, "The buffer's size at the time it was last read or saved.");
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
  staticpro(&BVAR(&buffer_local_symbols, undo_list));  // outside the record's Lisp slots, which are roots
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
  // Lisp may read this variable but not set it. The flag has to change together with the stored
  // bytes, which is the work of Fset_buffer_multibyte.
  set_sym_trapped_write(XBARE_SYMBOL(intern_c_string("enable-multibyte-characters")), SYMBOL_NOWRITE);

  DEFSYM(Qprotected_field, "protected-field");
  define_error(Qprotected_field, "Attempt to modify a protected field", Qerror);
  DEFSYM(Qpermanent_local_hook, "permanent-local-hook");
  DEFSYM(Qget_file_buffer, "get-file-buffer");
  DEFSYM(Qbuffer_list_update_hook, "buffer-list-update-hook");
  DEFSYM(Qkill_buffer_query_functions, "kill-buffer-query-functions");
  DEFSYM(Qkill_buffer__possibly_save, "kill-buffer--possibly-save");
  DEFSYM(Qdelete_auto_save_file_if_necessary, "delete-auto-save-file-if-necessary");
  DEFSYM(Qrename_auto_save_file, "rename-auto-save-file");
  DEFSYM(Quniquify__rename_buffer_advice, "uniquify--rename-buffer-advice");
  DEFSYM(Qget_scratch_buffer_create, "get-scratch-buffer-create");
  DEFSYM(Qchange_major_mode_hook, "change-major-mode-hook");
  DEFSYM(Qclone_indirect_buffer_hook, "clone-indirect-buffer-hook");
  DEFSYM(Qbuffer_save_without_query, "buffer-save-without-query");
  DEFSYM(Qbuffer_file_number, "buffer-file-number");
  DEFSYM(Qbuffer_stale_function, "buffer-stale-function");
  DEFSYM(Qinitial_major_mode, "initial-major-mode");
  DEFSYM(Qmode_class, "mode-class");
  DEFSYM(Qframe_live_p, "frame-live-p");
  DEFSYM(Qerase_buffer, "erase-buffer");
  DEFSYM(Qautosaved, "autosaved");
  DEFSYM(Qset_buffer_multibyte, "set-buffer-multibyte");
  DEFSYM(Qlock_file, "lock-file");
  DEFSYM(Qunlock_file, "unlock-file");
  DEFSYM(Qapply, "apply");
  DEFSYM(Qdisabled, "disabled");
  // A disabled command asks the user before it runs when it is called interactively; calls from
  // Lisp code are not affected.
  Fput(Qerase_buffer, Qdisabled, Qt);

  DEFVAR_LISP("before-change-functions", Vbefore_change_functions,
              "Functions called with the bounds of a region before it changes.");
  Vbefore_change_functions = Qnil;
  DEFVAR_LISP("after-change-functions", Vafter_change_functions,
              "Functions called with the bounds and old length of a region after it changed.");
  Vafter_change_functions = Qnil;
  DEFVAR_LISP("first-change-hook", Vfirst_change_hook, "Functions run before an unmodified buffer is first changed.");
  Vfirst_change_hook = Qnil;
  DEFVAR_LISP("transient-mark-mode", Vtransient_mark_mode, "Non-nil when the region is highlighted while the mark is active.");
  Vtransient_mark_mode = Qnil;
  DEFVAR_LISP("inhibit-read-only", Vinhibit_read_only,
              "Non-nil means read-only buffers and text may be changed; a list names the\n"
              "`read-only' property values that are ignored.");
  Vinhibit_read_only = Qnil;
  DEFVAR_LISP("kill-buffer-query-functions", Vkill_buffer_query_functions,
              "Functions called in a buffer about to be killed; one returning nil refuses.");
  Vkill_buffer_query_functions = Qnil;
  DEFVAR_LISP("change-major-mode-hook", Vchange_major_mode_hook,
              "Functions run before a major mode kills the buffer's local variables.");
  Vchange_major_mode_hook = Qnil;
  DEFVAR_LISP("buffer-list-update-hook", Vbuffer_list_update_hook,
              "Functions run when the buffer list changes.");
  Vbuffer_list_update_hook = Qnil;
  DEFVAR_BOOL("kill-buffer-delete-auto-save-files", kill_buffer_delete_auto_save_files,
              "Non-nil means killing a buffer offers to delete its auto-save file.");
  kill_buffer_delete_auto_save_files = false;
  DEFVAR_BOOL("delete-auto-save-files", delete_auto_save_files,
              "Non-nil means auto-save files are deleted when their buffer is saved.");
  delete_auto_save_files = true;
  DEFVAR_LISP("case-fold-search", Vcase_fold_search, "Non-nil means searches ignore case.");
  Vcase_fold_search = Qt;
  // From here on, setting the variable makes it local to the buffer at hand, and the t stored
  // above serves as the default.
  Fmake_variable_buffer_local(Qcase_fold_search);
  DEFVAR_LISP("clone-indirect-buffer-hook", Vclone_indirect_buffer_hook,
              "Functions run in a clone made by `make-indirect-buffer'.");
  Vclone_indirect_buffer_hook = Qnil;
  DEFVAR_LISP("long-line-threshold", Vlong_line_threshold,
              "Line length from which the display takes its long-line shortcuts; nil for never.");
  Vlong_line_threshold = make_fixnum(50000);
  DEFVAR_INT("long-line-optimizations-region-size", long_line_optimizations_region_size,
             "Size of the region the display narrows to in very long lines.");
  long_line_optimizations_region_size = 500000;
  DEFVAR_INT("long-line-optimizations-bol-search-limit", long_line_optimizations_bol_search_limit,
             "How far the display searches for a line start in very long lines.");
  long_line_optimizations_bol_search_limit = 128;
  DEFVAR_INT("large-hscroll-threshold", large_hscroll_threshold,
             "Horizontal scroll from which the display takes its long-line shortcuts.");
  large_hscroll_threshold = 10000;

  // Ten entries hold five pairs of hook list and overlay. add_overlay_mod_hooklist enlarges the
  // vector when a further pair does not fit.
  last_overlay_modification_hooks = make_nil_vector(10);
  staticpro(&last_overlay_modification_hooks);

}
