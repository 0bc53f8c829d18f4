// Interim definitions of text-conversion functions built on another branch:
// the interface is only kept, and a query answers forward and backward
// character retrievals from the selected window's buffer.

#include <cstring>

#include "alloc.h"
#include "buffer.h"
#include "frame.h"
#include "textconv.h"
#include "window.h"

// Keeps the registered interface pointer and answers a text query by copying the characters
// between a start near point and a second position factor characters before or after it, in the
// buffer of the frame's selected window.
static text_conversion_interface *interim_text_interface;

void register_textconv_interface(text_conversion_interface *iface) { interim_text_interface = iface; }

int textconv_query(frame *f, textconv_callback_struct *query, int flags) {
  (void)flags;
  if (!WINDOWP(f->selected_window) || !BUFFERP(XWINDOW(f->selected_window)->contents)) return 1;
  if (query->operation == 0 || (query->direction != 0 && query->direction != 1)) return 1;
  buffer *b = XBUFFER(XWINDOW(f->selected_window)->contents);
  ptrdiff_t pt = BUF_PT(b) + query->position;
  ptrdiff_t other = query->direction == 0 ? pt + query->factor : pt - query->factor;
  // Both ends are clamped to the accessible part, so a query near an edge yields less text: with
  // BEGV 1, pt 3 and factor 5 backward, other is -2, becomes 1, and characters 1 and 2 are
  // returned.
  if (pt < BUF_BEGV(b)) pt = BUF_BEGV(b);
  if (pt > BUF_ZV(b)) pt = BUF_ZV(b);
  if (other < BUF_BEGV(b)) other = BUF_BEGV(b);
  if (other > BUF_ZV(b)) other = BUF_ZV(b);
  ptrdiff_t from = pt < other ? pt : other, to = pt < other ? other : pt;
  ptrdiff_t from_byte = buf_charpos_to_bytepos(b, from), to_byte = buf_charpos_to_bytepos(b, to);
  char *text = static_cast<char *>(xmalloc(size_t(to_byte - from_byte + 1)));
  for (ptrdiff_t i = from_byte; i < to_byte; i++) text[i - from_byte] = char(*BUF_BYTE_ADDRESS(b, i));
  query->text.text = text;
  // The length counts characters, while bytes counts their encoded size.
  query->text.length = to - from;
  query->text.bytes = to_byte - from_byte;
  return 0;
}
