// Overlay strings: the before- and after-strings of the overlays at a
// buffer position, collected in display order and delivered to the
// iterator one chunk of 16 at a time.
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "fns.h"
#include "globals.h"
#include "itree.h"
#include "iterator.h"
#include "window.h"

// The entry list lives on the stack up to this many bytes.
constexpr size_t overlay_entries_stack_budget = 16 * 1024;
constexpr int overlay_entries_initial = 20;

int compare_overlay_entries(const void *e1, const void *e2) {
  const overlay_entry *a = static_cast<const overlay_entry *>(e1), *b = static_cast<const overlay_entry *>(e2);
  if (a->after_string_p != b->after_string_p) {
    // One overlay's strings enclose its text; strings closing one overlay precede those opening another.
    if (EQ(a->overlay, b->overlay)) return a->after_string_p ? 1 : -1;
    return a->after_string_p ? -1 : 1;
  }
  if (a->priority != b->priority) {
    // The highest priority stands nearest to the text.
    bool lower = a->priority < b->priority;
    return a->after_string_p ? (lower ? 1 : -1) : (lower ? -1 : 1);
  }
  return 0;
}

static int64_t overlay_priority(lisp_object overlay) {
  lisp_object p = Foverlay_get(overlay, Qpriority);
  return FIXNUMP(p) ? XFIXNUM(p) : 0;
}

static bool overlay_invisible_p(lisp_object overlay) {
  lisp_object value = Foverlay_get(overlay, Qinvisible), spec = BVAR(current_buffer, invisibility_spec);
  return EQ(spec, Qt) ? !NILP(value) : invisible_prop(value, spec) != 0;
}

// The growing entry list: its doubled arrays are carved from POOL on the
// stack while they fit, then allocated and freed by an unwind entry.
struct entry_list {
  overlay_entry *entries;
  ptrdiff_t size, used;
  unsigned char *pool;
  size_t pool_used, pool_size;
};

static void free_entries(void *p) { xfree(p); }

static void add_entry(entry_list *list, const overlay_entry &entry) {
  if (list->used == list->size) {
    ptrdiff_t n = list->size * 2;
    size_t bytes = size_t(n) * sizeof(overlay_entry);
    overlay_entry *grown;
    if (list->pool_used + bytes <= list->pool_size) {
      grown = reinterpret_cast<overlay_entry *>(list->pool + list->pool_used);
      list->pool_used += bytes;
    } else {
      grown = static_cast<overlay_entry *>(xmalloc(bytes));
      record_unwind_protect_ptr(free_entries, grown);
      list->pool_used = list->pool_size;  // later arrays are larger still
    }
    memcpy(static_cast<void *>(grown), list->entries, size_t(list->used) * sizeof(overlay_entry));
    list->entries = grown;
    list->size = n;
  }
  list->entries[list->used++] = entry;
}

void load_overlay_strings(display_iterator *it, int64_t charpos) {
  if (charpos <= 0) charpos = it->current.pos.charpos;
  for (int i = 0; i < overlay_string_chunk_size; i++) it->overlay_string_chunk[i] = it->string_overlays[i] = Qnil;

  ptrdiff_t count = specpdl_depth();
  overlay_entry initial[overlay_entries_initial];
  alignas(overlay_entry) unsigned char pool[overlay_entries_stack_budget - sizeof initial];
  entry_list list = {initial, overlay_entries_initial, 0, pool, 0, sizeof pool};
  if (current_buffer->overlays) {
    itree_iterator iter;
    itree_iterator_start(&iter, current_buffer->overlays, charpos - 1, charpos + 1, ITREE_DESCENDING);
    while (itree_node *n = itree_iterator_next(&iter)) {
      lisp_object overlay = n->data;
      if (n->begin != charpos && n->end != charpos) continue;
      lisp_object win = Foverlay_get(overlay, Qwindow);
      if (WINDOWP(win) && XWINDOW(win) != it->window) continue;
      // Hidden text makes its start and end one place: both strings show there.
      bool invisible = overlay_invisible_p(overlay);
      int64_t priority = overlay_priority(overlay);
      lisp_object s;
      if ((n->begin == charpos || (n->end == charpos && invisible)) &&
          STRINGP(s = Foverlay_get(overlay, Qbefore_string)) && SCHARS(s) > 0)
        add_entry(&list, {overlay, s, priority, false});
      if ((n->end == charpos || (n->begin == charpos && invisible)) &&
          STRINGP(s = Foverlay_get(overlay, Qafter_string)) && SCHARS(s) > 0)
        add_entry(&list, {overlay, s, priority, true});
    }
  }
  if (list.used > 1) qsort(list.entries, size_t(list.used), sizeof(overlay_entry), compare_overlay_entries);
  it->overlay_string_count = list.used;
  it->overlay_strings_charpos = charpos;
  int64_t first = it->current.overlay_string_index > 0 ? it->current.overlay_string_index : 0;
  for (int64_t i = first, j = 0; i < list.used && j < overlay_string_chunk_size; i++, j++) {
    it->overlay_string_chunk[j] = list.entries[i].string;
    it->string_overlays[j] = list.entries[i].overlay;
  }
  unbind_to(count, Qnil);
}

// Point IT at the overlay string STRING collected at BUFPOS, from its start.
static void start_overlay_string(display_iterator *it, lisp_object string, int64_t bufpos) {
  it->string = string;
  it->current.string_pos = {0, 0};
  it->multibyte_p = STRING_MULTIBYTE(string);
  it->source = source_string;
  it->stop_pos = it->last_stop_pos = it->base_stop_pos = 0;
  it->end_pos = SCHARS(string);
  if (it->bidi_p)
    bidi_at_string(it, string, nullptr, SCHARS(string), bufpos, it->string_from_display_prop_p, 0, 0);
}

bool get_overlay_strings_1(display_iterator *it, int64_t charpos, bool compute_stop_p) {
  it->current.overlay_string_index = 0;
  load_overlay_strings(it, charpos);
  if (it->overlay_string_count == 0) {
    it->current.overlay_string_index = -1;
    return false;
  }
  if (compute_stop_p) compute_stop_pos(it);
  // An empty display string the stop handler loaded is replaced, not saved.
  if (it->bidi_p || !STRINGP(it->string) || SCHARS(it->string) != 0) push_it(it, nullptr);
  it->from_overlay = Qnil;
  it->from_display_prop_p = false;
  it->composition.id = -1;
  it->paragraph_embedding = it->bidi_p && it->bidi_it.paragraph_direction == R2L ? R2L : L2R;
  start_overlay_string(it, it->overlay_string_chunk[0], charpos > 0 ? charpos : it->current.pos.charpos);
  return true;
}

bool get_overlay_strings(display_iterator *it, int64_t charpos) {
  it->string = Qnil;
  it->source = source_buffer;
  get_overlay_strings_1(it, charpos, true);
  return it->source == source_string;
}

void next_overlay_string(display_iterator *it) {
  ++it->current.overlay_string_index;
  if (it->current.overlay_string_index >= it->overlay_string_count) {
    // The last one is done: back to what was shown before them.
    if (it->stack_depth > 0) it->ellipsis_p = it->stack[it->stack_depth - 1].display_ellipsis_p;
    if (it->stack_depth > 0) pop_it(it);
    it->current.overlay_string_index = -1;
    it->overlay_string_count = 0;
    // An empty display string under them is left too, resynchronising reordering.
    if (it->stack_depth > 0 && STRINGP(it->string) && SCHARS(it->string) == 0) pop_it(it);
    if (it->overlay_strings_charpos == it->current.pos.charpos) it->ignore_overlay_strings_at_pos_p = true;
    if (!STRINGP(it->string) && it->current.pos.charpos >= it->end_pos && it->overlay_strings_charpos >= it->end_pos)
      it->overlay_strings_at_end_processed_p = true;
    it->overlay_strings_charpos = -1;
    return;
  }
  int64_t index = it->current.overlay_string_index;
  int slot = int(index % overlay_string_chunk_size);
  if (index != 0 && slot == 0) load_overlay_strings(it, it->overlay_strings_charpos);
  if (it->composition.stop_pos >= 0) it->composition.stop_pos = 0;
  start_overlay_string(it, it->overlay_string_chunk[slot], it->overlay_strings_charpos);
}
