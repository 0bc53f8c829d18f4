// Newline counts of large buffers remembered at fixed byte strides, so that
// counting lines from near the start to far into a buffer (the mode line's
// line number after a jump to the end) costs about one stride, not the
// whole distance.  Owns the small table of indexed buffer texts.
#include <algorithm>
#include <cstdint>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "data.h"
#include "iterator.h"
#include "search.h"

namespace {

constexpr ptrdiff_t stride = 16 * 1024;
constexpr ptrdiff_t smallest_indexed = 4 * stride;  // smaller texts are counted afresh
constexpr int table_size = 4;

struct line_index {
  buffer_text *text;  // null: a free entry
  intptr_t modiff, z, z_byte;  // the text as it was when the counts were last known good
  intptr_t cleared_at;         // the modification count at which they were last thrown away
  ptrdiff_t nvalid, alloc;     // counts[k]: newlines in the first (k + 1) strides of bytes
  intptr_t *counts;
  uint64_t last_use;
};

line_index table[table_size];
// The buffer owning each entry's text: kept alive so that its text record
// is never reused by another buffer while the entry names it.
lisp_object indexed_buffers;
uint64_t use_clock;

// Newlines of the current buffer's bytes FROM..TO, over the two sides of the gap.
ptrdiff_t newlines_between(ptrdiff_t from, ptrdiff_t to) {
#ifdef RERID_ENABLE_CHECKING
  if (to > from) display_count_lines_scanned += to - from;
#endif
  ptrdiff_t n = 0;
  if (from < GPT_BYTE && GPT_BYTE < to) {
    n += count_newline_bytes(BYTE_POS_ADDR(from), GPT_BYTE - from);
    from = GPT_BYTE;
  }
  if (from < to) n += count_newline_bytes(BYTE_POS_ADDR(from), to - from);
  return n;
}

void drop(line_index *e, int i) {
  xfree(e->counts);
  *e = line_index{};
  ASET(indexed_buffers, i, Qnil);
}

// Keep only the counts that still hold for B's text.  The unchanged prefix
// of the text covers every change since redisplay last caught up with it,
// so counts known good since then survive changes after them.
void revalidate(line_index *e, int i, buffer *b) {
  buffer_text *t = e->text;
  lisp_object owner = AREF(indexed_buffers, i);
  if (!BUFFERP(owner) || !BUFFER_LIVE_P(XBUFFER(owner))) return drop(e, i);
  if ((b->clip_changed || b->prevent_redisplay_optimizations) && e->cleared_at != t->modiff) {
    // Text swapped or converted (or the restriction changed): nothing says
    // what stayed.  Counts made since, at the same modification count, hold.
    e->nvalid = 0;
    e->cleared_at = t->modiff;
  } else if (t->modiff == e->modiff) {
    if (t->z != e->z || t->z_byte != e->z_byte) e->nvalid = 0;
  } else if (t->unchanged_modified <= e->modiff && t->modiff > t->unchanged_modified) {
    ptrdiff_t intact = buf_charpos_to_bytepos(b, std::min(BEG + t->beg_unchanged, t->z)) - BEG_BYTE;
    e->nvalid = std::min(e->nvalid, intact / stride);
  } else {
    e->nvalid = 0;
  }
  e->modiff = t->modiff;
  e->z = t->z;
  e->z_byte = t->z_byte;
}

int entry_of(buffer_text *t) {
  for (int i = 0; i < table_size; i++)
    if (table[i].text == t) return i;
  return -1;
}

// The current buffer's entry, made (in the least recently used slot) when MAKE.
line_index *current_entry(bool make) {
  buffer *b = current_buffer;
  int i = entry_of(b->text);
  if (i < 0) {
    if (!make) return nullptr;
    i = 0;
    for (int j = 1; j < table_size; j++)
      if (table[j].last_use < table[i].last_use) i = j;
    if (table[i].text) drop(&table[i], i);
    if (NILP(indexed_buffers)) indexed_buffers = make_vector(table_size, Qnil);
    table[i].text = b->text;
    table[i].modiff = b->text->modiff;
    table[i].z = b->text->z;
    table[i].z_byte = b->text->z_byte;
    table[i].cleared_at = b->text->modiff;
    ASET(indexed_buffers, i, make_lisp_buffer(b->base_buffer ? b->base_buffer : b));
  } else {
    revalidate(&table[i], i, b);
    if (!table[i].text) return make ? current_entry(true) : nullptr;
  }
  table[i].last_use = ++use_clock;
  return &table[i];
}

// Newlines in the first X - BEG_BYTE bytes, extending the counts on the way.
ptrdiff_t newlines_before(line_index *e, ptrdiff_t x) {
  ptrdiff_t whole = (x - BEG_BYTE) / stride;
  if (whole > e->nvalid && e->alloc < whole)
    e->counts = static_cast<intptr_t *>(xpalloc(e->counts, &e->alloc, whole - e->alloc, -1, sizeof *e->counts));
  while (e->nvalid < whole) {
    ptrdiff_t from = BEG_BYTE + e->nvalid * stride;
    e->counts[e->nvalid] = (e->nvalid ? e->counts[e->nvalid - 1] : 0) + newlines_between(from, from + stride);
    e->nvalid++;
  }
  ptrdiff_t k = std::min(whole, e->nvalid);
  ptrdiff_t from = BEG_BYTE + k * stride;
  return (k ? e->counts[k - 1] : 0) + newlines_between(from, x);
}

}  // namespace

ptrdiff_t indexed_newlines(ptrdiff_t start_byte, ptrdiff_t limit_byte) {
  if (limit_byte - start_byte < 2 * stride || Z_BYTE - BEG_BYTE < smallest_indexed) return -1;
  line_index *e = current_entry(true);
  // Counts that do not reach the start would first have to be made up to it.
  if ((start_byte - BEG_BYTE) / stride > e->nvalid) return -1;
  ptrdiff_t to_limit = newlines_before(e, limit_byte);
  return to_limit - newlines_before(e, start_byte);
}

void note_line_index_caught_up(buffer *b) {
  int i = entry_of(b->text);
  if (i >= 0) revalidate(&table[i], i, b);
}

void syms_of_xdisp_linecount() {
  indexed_buffers = Qnil;
  staticpro(&indexed_buffers);
}
