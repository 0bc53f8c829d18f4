// X input methods: each X frame's input context with its style and font
// set, the pre-edit spot and status area, the event filter, the pre-edit
// callbacks that report text being composed, the surrounding-text callback,
// and text between the input method's coding system and the editor's.

#include "xterm-display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "character.h"
#include "coding.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "textconv.h"
#include "window.h"
#include "xdisp.h"
#include "xfns.h"
#include "xterm.h"

namespace {

// The styles offered, best first; the last is the fallback.
constexpr XIMStyle supported_xim_styles[] = {
    XIMPreeditNothing | XIMStatusNothing, XIMPreeditCallbacks | XIMStatusNothing,
    XIMPreeditPosition | XIMStatusNothing, XIMPreeditArea | XIMStatusArea, XIMPreeditNothing | XIMStatusNothing};

// xic_create_fontsetname uses this both to recognise a base name that needs no fallback and as the
// fallback itself.
const char xic_default_fontset[] = "-*-*-*-r-normal--14-*-*-*-*-*-*-*";
// The %d takes a pixel size: xic_create_xfontset tries the frame font's own size first, then the
// sizes in the table below.
const char xic_fontset_by_size[] = "-*-*-medium-r-normal--%d-*-*-*-*-*";
const char xic_fontset_last_resort[] = "-*-*-*-r-normal--*-*-*-*-*-*";
// Must stay in ascending order: xic_fontset_size_order finds the neighbours of a size by position
// and walks outwards from them.
constexpr int xic_fontset_sizes[] = {8, 10, 11, 12, 14, 17, 18, 20, 24, 26, 34};
constexpr int n_xic_fontset_sizes = sizeof xic_fontset_sizes / sizeof xic_fontset_sizes[0];

// Null for a frame that is not an X frame, so callers that may be handed such a frame test the
// result before they look for an input context.
x_frame_output *xic_frame_output(frame *f) { return FRAME_X_P(f) ? FRAME_X_OUTPUT(f) : nullptr; }

// The font set named NAME, or null; the list of missing charsets is not kept.
XFontSet create_fontset(Display *dpy, const char *name) {
  char **missing = nullptr;
  int n_missing = 0;
  // Xlib owns this string, so it is not freed; the list of missing charsets is the caller's and
  // is.
  char *def_string = nullptr;
  XFontSet xfs = XCreateFontSet(dpy, name, &missing, &n_missing, &def_string);
  if (missing) XFreeStringList(missing);
  return xfs;
}

// Another live X frame of F's display using XFS.
bool fontset_shared_p(frame *f, XFontSet xfs) {
  // Font sets carry no reference count. Frames share one simply by holding the same pointer, so
  // this scan decides whether xic_free_xfontset may really free it.
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) {
    frame *g = XFRAME(fr);
    if (g == f || !FRAME_LIVE_P(g) || !FRAME_X_P(g) || FRAME_DISPLAY_INFO(g) != FRAME_DISPLAY_INFO(f)) continue;
    if (FRAME_X_OUTPUT(g)->input_fontset == xfs) return true;
  }
  return false;
}

// DPYINFO must have its xim_styles unless a preferred style is set; create_frame_xic checks this
// before the call.
XIMStyle best_xim_style(x_display_info *dpyinfo) {
  // A preferred style is taken as it is, without checking that the input method offers it.
  if (dpyinfo->preferred_xim_style) return dpyinfo->preferred_xim_style;
  const XIMStyles *offered = dpyinfo->xim_styles;
  // The outer loop runs over our own table, so our order of preference decides and not the order
  // in which the input method lists its styles.
  for (XIMStyle want : supported_xim_styles)
    for (int i = 0; i < offered->count_styles; i++)
      if (offered->supported_styles[i] == want) return want;
  return XIMPreeditNothing | XIMStatusNothing;
}

// --- Pre-edit text --------------------------------------------------------------------------

// Forget F's pre-edit text and end pre-editing, without an event.
void reset_preedit(x_frame_output *out) {
  // The length must drop to zero together with the text, since char_offset and count_chars trust
  // the length and would read through a null pointer. With preedit_active false, later draw and
  // caret callbacks are ignored until the next start callback.
  xfree(out->preedit_text);
  out->preedit_text = nullptr;
  out->preedit_length = 0;
  out->preedit_active = false;
  out->preedit_caret = 0;
}

// Bytes of the internal character whose first byte is B.
int head_length(unsigned char b) {
  // Anything that is not a head of one to four bytes counts as five, so the result is at least 1
  // and loops that step by it always advance.
  return b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 5;
}

// The byte offset of character N of the LENGTH bytes at TEXT counted from
// byte FROM; -1 when the walk passes the end.
ptrdiff_t char_offset(const char *text, ptrdiff_t length, ptrdiff_t from, ptrdiff_t n) {
  // With a two-byte character followed by "a" (LENGTH 3), N = 2 steps 0, 2, 3 and returns 3, the
  // end, which is a valid place to insert. N = 3 finds the walk already at the end and returns -1.
  ptrdiff_t at = from;
  for (ptrdiff_t i = 0; i < n; i++) {
    if (at >= length) return -1;
    at += head_length(static_cast<unsigned char>(text[at]));
  }
  // A last character cut short can step beyond LENGTH even though the walk started each step
  // inside it.
  return at > length ? -1 : at;
}

// The wide characters of TEXT in internal form, in a new buffer (*BYTES
// long); null when one of them is no character at all.
char *wide_text_to_internal(const wchar_t *text, ptrdiff_t n, ptrdiff_t *bytes) {
  // Room for the longest form of every character, so the loop needs no bounds check. The extra
  // byte keeps the size above zero when N is 0; no terminator is written, so callers must use
  // *BYTES.
  char *buf = static_cast<char *>(xmalloc(size_t(n) * MAX_MULTIBYTE_LENGTH + 1));
  ptrdiff_t used = 0;
  for (ptrdiff_t i = 0; i < n; i++) {
    long c = long(text[i]);
    // The range is checked on the long value, before the narrowing to int that CHAR_STRING is
    // given.
    if (c < 0 || c > MAX_CHAR) {
      xfree(buf);
      return nullptr;
    }
    used += CHAR_STRING(int(c), reinterpret_cast<unsigned char *>(buf + used));
  }
  *bytes = used;
  return buf;
}

// The coding system of text to and from the input method of DPYINFO.
lisp_object xim_coding_system(x_display_info *dpyinfo) {
  if (SYMBOLP(Vx_input_coding_system)) return Vx_input_coding_system;
  if (!NILP(dpyinfo->xim_coding)) return dpyinfo->xim_coding;
  return Vlocale_coding_system;
}

// One conversion, passed through internal_catch_all as a single pointer. The caller fills SYSTEM,
// TEXT, CHARS, BYTES and ENCODE; convert_xim_text sets up the rest. CHARS and BYTES measure the
// source, while the size of the result is in CODING.
struct xim_conversion {
  lisp_object system;
  const unsigned char *text;
  ptrdiff_t chars, bytes;
  bool encode;
  struct coding_system coding;
  bool done;
};

// Runs under internal_catch_all, because an unknown coding system or a failed conversion may
// signal. Its return value says nothing; DONE does.
lisp_object run_xim_conversion(void *arg) {
  xim_conversion *c = static_cast<xim_conversion *>(arg);
  // Kept aside because setup_coding_system fills in the coding record, and the buffer allocated by
  // convert_xim_text must survive that.
  unsigned char *destination = c->coding.destination_data;
  setup_coding_system(c->system, &c->coding);
  c->coding.destination_data = destination;
  // Must equal the size that convert_xim_text allocates, as the converter takes it for the room
  // available.
  c->coding.destination_bytes = 2048;
  c->coding.source_data = c->text;
  // The whole text is given at once, so the converter must finish here and not hold back an
  // incomplete tail for a next block.
  c->coding.mode |= last_block;
  if (c->encode)
    encode_coding_object(&c->coding, Qnil, 0, 0, c->chars, c->bytes, Qnil);
  else
    decode_coding_object(&c->coding, Qnil, 0, 0, c->bytes, c->bytes, Qnil);
  // Reached only when nothing signalled. swallow_exit returns nil just as this function does, so
  // the flag is what tells success from failure.
  c->done = true;
  return Qnil;
}

// Handler for internal_catch_all that drops the error or throw. Callers learn of the exit from a
// value preset before the call: DONE here, RESULT for a text query.
lisp_object swallow_exit(enum nonlocal_exit, lisp_object) { return Qnil; }

// Convert the text of C (TEXT, CHARS, BYTES) with quit held back; the new
// bytes, with their counts in C's coding record, or null on any error.
unsigned char *convert_xim_text(xim_conversion *c) {
  // Remembered so that unbind_to drops the quit binding on both outcomes, since internal_catch_all
  // returns here either way.
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_quit, Qt);
  // Must come before destination_data is set, or it would wipe the pointer.
  memset(&c->coding, 0, sizeof c->coding);
  c->coding.destination_data = static_cast<unsigned char *>(xmalloc(2048));
  c->done = false;
  internal_catch_all(run_xim_conversion, c, swallow_exit);
  unbind_to(count, Qnil);
  if (!c->done) {
    // Freed through the coding record and not through a saved pointer, because the record holds
    // the current buffer if the conversion had to move it.
    xfree(c->coding.destination_data);
    return nullptr;
  }
  return c->coding.destination_data;
}

// The multibyte text (in the input method's coding) at TEXT as internal
// text in a new buffer, *BYTES long; null when it cannot be decoded.
char *decode_xim_text(x_display_info *dpyinfo, const char *text, ptrdiff_t *bytes) {
  xim_conversion c;
  c.system = xim_coding_system(dpyinfo);
  c.text = reinterpret_cast<const unsigned char *>(text);
  // Before decoding, the text is plain bytes, so the character count is given as the byte count.
  // TEXT has to end in a null byte.
  c.bytes = c.chars = ptrdiff_t(strlen(text));
  c.encode = false;
  unsigned char *out = convert_xim_text(&c);
  if (!out) return nullptr;
  *bytes = c.coding.produced_bytes;
  // The buffer now belongs to the caller, who frees it. It is not null-terminated; only *BYTES
  // marks its end.
  return reinterpret_cast<char *>(out);
}

// Counts head bytes by stepping from one to the next. A last character cut short still counts as
// one, and a null TEXT is fine when LENGTH is 0.
ptrdiff_t count_chars(const char *text, ptrdiff_t length) {
  ptrdiff_t n = 0;
  for (ptrdiff_t at = 0; at < length; n++) at += head_length(static_cast<unsigned char>(text[at]));
  return n;
}

// Queue the pre-edit event of F: its whole pre-edit text, the character at
// the caret marked with `cursor'.
void queue_preedit_event(frame *f, x_frame_output *out) {
  ptrdiff_t n = count_chars(out->preedit_text, out->preedit_length);
  // Empty text still gives a string, not nil: nil is what xic_preedit_done_callback sends to say
  // that composing has ended.
  lisp_object text = make_multibyte_string(out->preedit_text ? out->preedit_text : "", n, out->preedit_length);
  if (n > 0) {
    ptrdiff_t k = out->preedit_caret > 0 ? out->preedit_caret : 0;
    // The marked range is kept inside the text. With three characters, a caret of 1 marks 1 to 2;
    // a caret of 3, after the last character, marks 2 to 3. A negative caret marks the first
    // character.
    ptrdiff_t start = k < n - 1 ? k : n - 1, end = k + 1 < n ? k + 1 : n;
    Fput_text_property(make_fixnum(start), make_fixnum(end), Qcursor, Qt, text);
  }
  input_event ev;
  clear_input_event(&ev);
  ev.kind = preedit_text;
  ev.frame_or_window = make_lisp_frame(f);
  ev.arg = text;
  ev.x = ev.y = make_fixnum(0);
  kbd_buffer_store_event(&ev);
}

// Make room for NEW_BYTES at character FIRST of OUT's text and copy NEW in;
// false when FIRST lies beyond the text.
bool insert_preedit(x_frame_output *out, ptrdiff_t first, const char *new_text, ptrdiff_t new_bytes) {
  // FIRST counts characters while the buffer is indexed in bytes. With no text yet, only FIRST = 0
  // is accepted.
  ptrdiff_t at = char_offset(out->preedit_text, out->preedit_length, 0, first);
  if (at < 0) return false;
  char *text = static_cast<char *>(xrealloc(out->preedit_text, size_t(out->preedit_length + new_bytes + 1)));
  // The tail has to move before the new text is copied, or it would be overwritten. The regions
  // may overlap, hence memmove.
  memmove(text + at + new_bytes, text + at, size_t(out->preedit_length - at));
  memcpy(text + at, new_text, size_t(new_bytes));
  out->preedit_text = text;
  out->preedit_length += new_bytes;
  return true;
}

// Xlib calls each callback with the arguments its kind has.
template <class F> XIMProc as_xim_proc(F *fn) { return reinterpret_cast<XIMProc>(reinterpret_cast<void (*)()>(fn)); }

// In the order start, done, draw, caret, which the attribute lists rely on by index. The lists
// hold pointers to these entries, so they have static storage. Their client data is null: each
// callback finds its frame from the XIC.
XIMCallback preedit_callbacks[4];

// Called by create_frame_xic when the first entry is still empty. xic_set_preeditarea can use the
// table without checking, because it needs an input context, and only create_frame_xic makes one.
void init_preedit_callbacks() {
  preedit_callbacks[0] = {nullptr, as_xim_proc(xic_preedit_start_callback)};
  preedit_callbacks[1] = {nullptr, as_xim_proc(xic_preedit_done_callback)};
  preedit_callbacks[2] = {nullptr, as_xim_proc(xic_preedit_draw_callback)};
  preedit_callbacks[3] = {nullptr, as_xim_proc(xic_preedit_caret_callback)};
}

XIMCallback string_conversion_callback = {nullptr, as_xim_proc(xic_string_conversion_callback)};

// --- Surrounding text -----------------------------------------------------------------------

struct query_call {
  // The arguments and result of one textconv_query call, bundled because internal_catch_all passes
  // a single pointer.
  frame *f;
  textconv_callback_struct *query;
  int result;
};

lisp_object run_query(void *arg) {
  query_call *q = static_cast<query_call *>(arg);
  // Left untouched when the query exits early, so the nonzero value set by the caller then stands
  // as a failure.
  q->result = textconv_query(q->f, q->query, 0);
  return Qnil;
}

// Reply to the input method with no text: it frees the string itself.
void fail_string_conversion(XIMStringConversionCallbackStruct *data) {
  // Plain malloc and not xmalloc, because the input method releases it with free. If even this
  // fails, the string is null with length 0.
  char *empty = static_cast<char *>(malloc(1));
  if (empty) *empty = 0;
  data->text->length = 0;
  data->text->string.mbs = empty;
}

}  // namespace

// --- Font sets ------------------------------------------------------------------------------

int xic_fontset_size_order(int pixel_size, int *sizes) {
  // SIZES must have room for n_xic_fontset_sizes entries. The two indices start at the nearest
  // table sizes below and above PIXEL_SIZE and move apart, the nearer candidate being taken each
  // time. For 13 the order is 14, 12, 11, 10, 17, 18, 8, 20, 24, 26, 34. A size found in the table
  // is itself left out, so 14 gives ten entries; the caller has tried it already.
  int smaller = -1, larger = n_xic_fontset_sizes, n = 0;
  for (int i = 0; i < n_xic_fontset_sizes; i++)
    if (xic_fontset_sizes[i] < pixel_size) smaller = i;
  for (int i = 0; i < n_xic_fontset_sizes; i++)
    if (xic_fontset_sizes[i] > pixel_size) {
      // Stops at the first larger size; going on would leave the largest one here.
      larger = i;
      break;
    }
  while (smaller >= 0 || larger < n_xic_fontset_sizes) {
    // An equal distance goes to the larger size.
    bool take_smaller = smaller >= 0 && (larger >= n_xic_fontset_sizes ||
                                         pixel_size - xic_fontset_sizes[smaller] <
                                             xic_fontset_sizes[larger] - pixel_size);
    sizes[n++] = take_smaller ? xic_fontset_sizes[smaller--] : xic_fontset_sizes[larger++];
  }
  return n;
}

// Reuses a font set already held by another frame of the display if it can, and otherwise tries
// the exact pixel size, the table sizes by distance, and the last-resort pattern. The result may
// therefore be shared, must be released through xic_free_xfontset, and is null when every pattern
// fails. The caller stores it in the frame.
XFontSet xic_create_xfontset(frame *f) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  font *fnt = FRAME_FONT(f);
  if (fnt) {
    lisp_object tail, fr;
    FOR_EACH_FRAME(tail, fr) {
      frame *g = XFRAME(fr);
      if (g == f || !FRAME_LIVE_P(g) || !FRAME_X_P(g) || FRAME_DISPLAY_INFO(g) != dpyinfo) continue;
      // Only the first other frame is asked.
      if (FRAME_X_OUTPUT(g)->input_fontset) return FRAME_X_OUTPUT(g)->input_fontset;
      break;
    }
  }
  Display *dpy = dpyinfo->display;
  // A frame without a font looks for 14 pixels, and it has also skipped the search for a font set
  // to share.
  int pixel_size = fnt ? fnt->pixel_size : 14;
  char name[64];
  snprintf(name, sizeof name, xic_fontset_by_size, pixel_size);
  XFontSet xfs = create_fontset(dpy, name);
  if (!xfs) {
    int sizes[n_xic_fontset_sizes];
    int n = xic_fontset_size_order(pixel_size, sizes);
    // Stops at the first size that yields a font set.
    for (int i = 0; i < n && !xfs; i++) {
      snprintf(name, sizeof name, xic_fontset_by_size, sizes[i]);
      xfs = create_fontset(dpy, name);
    }
  }
  if (!xfs) xfs = create_fontset(dpy, xic_fontset_last_resort);
  return xfs;
}

void xic_free_xfontset(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (!out->input_fontset) return;
  // While another live frame of the display holds the same pointer, only this frame's reference is
  // dropped; the last holder frees the set.
  if (!fontset_shared_p(f, out->input_fontset) && FRAME_X_DISPLAY(f)) XFreeFontSet(FRAME_X_DISPLAY(f), out->input_fontset);
  out->input_fontset = nullptr;
}

void xic_set_xfontset(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  xic_free_xfontset(f);
  XFontSet xfs = xic_create_xfontset(f);
  // Without an input context the new set is only recorded. If none could be made, the context is
  // left alone and the frame ends up with null.
  if (out->input_context && xfs) {
    // Only styles in which the input method draws text in the window take a font set: one for
    // pre-edit text at the spot, one for the status area.
    if (out->input_style & XIMPreeditPosition) {
      XVaNestedList attr = XVaCreateNestedList(0, XNFontSet, xfs, nullptr);
      if (attr) {
        XSetICValues(out->input_context, XNPreeditAttributes, attr, nullptr);
        XFree(attr);
      }
    }
    if (out->input_style & XIMStatusArea) {
      XVaNestedList attr = XVaCreateNestedList(0, XNFontSet, xfs, nullptr);
      if (attr) {
        XSetICValues(out->input_context, XNStatusAttributes, attr, nullptr);
        XFree(attr);
      }
    }
  }
  out->input_fontset = xfs;
}

// Returns a new string from xmalloc that the caller frees. Entries are separated by "," and
// nothing follows the last; for Motif the separator is ";" and the list ends in ":".
char *xic_create_fontsetname(const char *base_name, bool motif) {
  const char *sep = motif ? ";" : ",";
  const char *tail = motif ? ":" : "";
  size_t base_len = strlen(base_name);
  if (strcmp(base_name, xic_default_fontset) == 0) {
    char *copy = static_cast<char *>(xmalloc(base_len + 2));
    snprintf(copy, base_len + 2, "%s%s", base_name, tail);
    return copy;
  }
  int dashes = 0;
  for (const char *p = base_name; *p; p++) dashes += *p == '-';
  // A full font name has 14 dashes. Anything else cannot be split into fields, so it just gets the
  // default pattern appended: "fixed" becomes "fixed," followed by xic_default_fontset.
  if (dashes != 14) {
    size_t size = base_len + strlen(xic_default_fontset) + 3;
    char *list = static_cast<char *>(xmalloc(size));
    snprintf(list, size, "%s%s%s%s", base_name, sep, xic_default_fontset, tail);
    return list;
  }
  // The name with its add-style field made "*" when it names a style.
  char *name = static_cast<char *>(xmalloc(base_len + 2));
  // Walks past six dashes, which leaves P at the add-style field, the one before the pixel size.
  const char *p = base_name;
  for (int i = 0; i < 6; p++)
    if (*p == '-') i++;
  const char *style_end = strchr(p, '-');
  // An empty add-style field is replaced by "*" too, which makes the name one byte longer; with
  // the terminator that is the base_len + 2 allocated above.
  if (*p != '*')
    snprintf(name, base_len + 2, "%.*s*%s", int(p - base_name), base_name, style_end);
  else
    memcpy(name, base_name, base_len + 1);
  // Byte offsets of each "-" of the name.
  size_t dash[14];
  int d = 0;
  for (size_t i = 0; name[i]; i++)
    if (name[i] == '-') dash[d++] = i;
  // Seven fields, as many as follow the pixel size in a full name.
  const char *wild = "*-*-*-*-*-*-*";
  size_t through_pixel = dash[7] + 1;      // up to and including the "-" after the pixel size
  const char *weight = name + dash[2] + 1;  // the weight field onwards
  int weight_to_pixel = int(through_pixel - (dash[2] + 1));
  const char *pixel = name + dash[6] + 1;
  int pixel_len = int(through_pixel - (dash[6] + 1));
  size_t size = 4 * base_len + 64;
  char *list = static_cast<char *>(xmalloc(size));
  // Four names, each looser than the one before. For
  // -misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1 the second keeps everything up to 13,
  // the third starts with -*-*-medium-r-normal-*-13-, and the fourth keeps only the 13. Every
  // generated name ends in the seven wildcards.
  snprintf(list, size, "%s%s%.*s%s%s-*-*-%.*s%s%s-*-*-*-*-*-*-%.*s%s%s", base_name, sep, int(through_pixel), name,
           wild, sep, weight_to_pixel, weight, wild, sep, pixel_len, pixel, wild, tail);
  xfree(name);
  return list;
}

// --- Input contexts -------------------------------------------------------------------------

void create_frame_xic(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  // Safe to call repeatedly: a frame that has a context keeps it, and without an open input method
  // nothing happens.
  if (out->input_context || !dpyinfo->xim || !dpyinfo->xim_styles) return;
  if (!preedit_callbacks[0].callback) init_preedit_callbacks();
  XIMStyle style = best_xim_style(dpyinfo);
  XFontSet xfs = nullptr;
  // The other styles need no font set, and loading one is skipped for them.
  if (style & (XIMPreeditPosition | XIMStatusArea)) {
    xfs = xic_create_xfontset(f);
    if (!xfs) return;
    // Stored before the context exists so that the failure path below can release it with
    // xic_free_xfontset.
    out->input_fontset = xfs;
  }
  XVaNestedList preedit_attr = nullptr, status_attr = nullptr;
  // The attribute lists hold the addresses of SPOT and AREA, not copies, so both must stay in
  // scope until XCreateIC has run.
  XPoint spot = {0, 0};
  XRectangle area = {0, 0, 1, 1};
  bool ok = true;
  if (style & XIMPreeditPosition) {
    spot.y = 1;
    preedit_attr = XVaCreateNestedList(0, XNFontSet, xfs, XNForeground, f->foreground_pixel, XNBackground,
                                       f->background_pixel, XNSpotLocation, &spot, nullptr);
    ok = preedit_attr != nullptr;
  }
  if (ok && (style & XIMStatusArea)) {
    status_attr = XVaCreateNestedList(0, XNArea, &area, XNFontSet, xfs, XNForeground, f->foreground_pixel,
                                      XNBackground, f->background_pixel, nullptr);
    ok = status_attr != nullptr;
  }
  if (ok && (style & XIMPreeditCallbacks)) {
    preedit_attr = XVaCreateNestedList(0, XNSpotLocation, &spot, XNPreeditStartCallback, &preedit_callbacks[0],
                                       XNPreeditDoneCallback, &preedit_callbacks[1], XNPreeditDrawCallback,
                                       &preedit_callbacks[2], XNPreeditCaretCallback, &preedit_callbacks[3], nullptr);
    ok = preedit_attr != nullptr;
  }
  XIC xic = nullptr;
  if (ok) {
    // The attribute lists present go last, so that a missing one ends the list.
    const char *first_name = nullptr, *second_name = nullptr;
    // With only a pre-edit list, it takes the first slot and the null second name ends the
    // arguments. Were it left in the second slot, the null first name would end them too early and
    // the list would be lost.
    XVaNestedList first = nullptr, second = nullptr;
    if (status_attr) first_name = XNStatusAttributes, first = status_attr;
    if (preedit_attr) {
      if (first_name)
        second_name = XNPreeditAttributes, second = preedit_attr;
      else
        first_name = XNPreeditAttributes, first = preedit_attr;
    }
    Window w = FRAME_X_WINDOW(f);
    if (style & (XIMPreeditPosition | XIMPreeditArea | XIMStatusArea)) {
      xic = XCreateIC(dpyinfo->xim, XNInputStyle, style, XNClientWindow, w, XNFocusWindow, w,
                      XNStringConversionCallback, &string_conversion_callback, first_name, first, second_name,
                      second, nullptr);
    } else {
      // The method draws nothing in the window for these styles, so the
      // defaults Xlib reads from a client window given at creation (its
      // colormap and geometry, two round trips) go unused: the windows are
      // given right after instead, which the protocol allows once.
      xic = XCreateIC(dpyinfo->xim, XNInputStyle, style, XNStringConversionCallback, &string_conversion_callback,
                      first_name, first, second_name, second, nullptr);
      // XSetICValues returns null on success and otherwise the name of the first argument it could
      // not set. A context without its windows is of no use, so it is destroyed and treated as a
      // failed creation.
      if (xic && XSetICValues(xic, XNClientWindow, w, XNFocusWindow, w, nullptr)) {
        XDestroyIC(xic);
        xic = nullptr;
      }
    }
  }
  // Freed on success and failure alike, and only now, after XCreateIC has read them.
  if (preedit_attr) XFree(preedit_attr);
  if (status_attr) XFree(status_attr);
  if (!xic) {
    // The font set is only kept with the context it was made for.
    xic_free_xfontset(f);
    return;
  }
  // Until this point x_xic_to_frame cannot find the frame, so a callback that arrives during
  // creation is ignored.
  out->input_context = xic;
  // Kept because the font set and spot functions choose which attributes to send by the style.
  out->input_style = long(style);
}

void free_frame_xic(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (!out->input_context) return;
  // The context goes before the font set it draws with.
  XDestroyIC(out->input_context);
  xic_free_xfontset(f);
  // A stale handle here would make create_frame_xic refuse to make a new context and could still
  // match in x_xic_to_frame.
  out->input_context = nullptr;
}

// Searches all frames, as the callbacks get nothing but the XIC. Null when no X frame has it as
// its context, and the callbacks must allow for that.
frame *x_xic_to_frame(XIC xic) {
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) {
    x_frame_output *out = xic_frame_output(XFRAME(fr));
    if (out && out->input_context == xic) return XFRAME(fr);
  }
  return nullptr;
}

// X and Y are relative to the text area of W; the spot sent is relative to the frame's window, so
// everything to the left of and above that area is added.
void xic_set_preeditarea(window *w, int x, int y) {
  frame *f = XFRAME(w->frame);
  x_frame_output *out = xic_frame_output(f);
  if (!out || !out->input_context) return;
  lisp_object type = w->vertical_scroll_bar_type;
  // A window value of t defers to the side set for the frame.
  bool left_bar = EQ(type, Qleft) || (EQ(type, Qt) && f->vertical_scroll_bar_type == vertical_scroll_bar_left);
  lisp_object window = make_lisp_window(w);
  bool bar_window = EQ(window, f->tab_bar_window) || EQ(window, f->tool_bar_window);
  int border = FRAME_INTERNAL_BORDER_WIDTH(f);
  XPoint spot;
  // For example X = 100 with a border of 2, a left fringe of 8 and no scroll bar or margin on the
  // left, in a window at the frame's left edge, gives 110. XPoint holds 16-bit values, hence the
  // casts.
  spot.x = short(x + border + w->pixel_left + (left_bar ? window_scroll_bar_area_width(w) : 0) +
                 window_fringe_width(w, true) + w->left_margin_cols * f->column_width);
  // Adding the cursor height puts the spot at the bottom of the cursor rather than its top. Tab
  // bar and tool bar windows get no border added.
  spot.y = short(y + (bar_window ? 0 : border) + w->pixel_top + w->phys_cursor_height);
  XVaNestedList attr;
  if (out->input_style & XIMPreeditCallbacks)
    attr = XVaCreateNestedList(0, XNSpotLocation, &spot, XNPreeditStartCallback, &preedit_callbacks[0],
                               XNPreeditDoneCallback, &preedit_callbacks[1], XNPreeditDrawCallback,
                               &preedit_callbacks[2], XNPreeditCaretCallback, &preedit_callbacks[3], nullptr);
  else
    attr = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
  if (!attr) return;
  XSetICValues(out->input_context, XNPreeditAttributes, attr, nullptr);
  XFree(attr);
}

// Negotiates in three steps: offer a size hint, ask what size the input method needs, then assign
// an area of that size in the bottom right corner of the frame.
void xic_set_statusarea(frame *f) {
  x_frame_output *out = xic_frame_output(f);
  if (!out || !out->input_context) return;
  XIC xic = out->input_context;
  // A zero width and height put no constraint on the input method's answer.
  XRectangle area = {0, 0, 0, 0};
  XVaNestedList attr = XVaCreateNestedList(0, XNAreaNeeded, &area, nullptr);
  if (attr) {
    XSetICValues(xic, XNStatusAttributes, attr, nullptr);
    XFree(attr);
  }
  XRectangle *needed = nullptr;
  // For reading, the list holds the address of a pointer; Xlib sets it to a rectangle that this
  // function must free.
  attr = XVaCreateNestedList(0, XNAreaNeeded, &needed, nullptr);
  if (attr) {
    XGetICValues(xic, XNStatusAttributes, attr, nullptr);
    XFree(attr);
  }
  // With no usable answer, the area the context has now is asked for instead.
  if (!needed || needed->width == 0) {
    if (needed) XFree(needed);
    // Cleared so that a failed second query is seen as null and not as the rectangle just freed.
    needed = nullptr;
    attr = XVaCreateNestedList(0, XNArea, &needed, nullptr);
    if (attr) {
      XGetICValues(xic, XNStatusAttributes, attr, nullptr);
      XFree(attr);
    }
  }
  if (!needed) return;
  int border = FRAME_INTERNAL_BORDER_WIDTH(f);
  area.width = needed->width;
  area.height = needed->height;
  // In a frame of 800 by 600 with a border of 2 and a menu bar of 20, an area of 100 by 20 goes to
  // x = 698, y = 558.
  area.x = short(f->native_width - area.width - border);
  area.y = short(f->native_height - area.height - out->menu_bar_height - border);
  XFree(needed);
  attr = XVaCreateNestedList(0, XNArea, &area, nullptr);
  if (!attr) return;
  XSetICValues(xic, XNStatusAttributes, attr, nullptr);
  XFree(attr);
}

bool x_filter_event(x_display_info *dpyinfo, XEvent *event) {
  frame *f = x_any_window_to_frame(dpyinfo, event->xany.window);
  // True means the input method has taken the event and the caller must not process it further.
  // Naming the frame's own window lets events of its child windows reach the filter; with None,
  // Xlib uses the window in the event.
  return XFilterEvent(event, f ? FRAME_X_WINDOW(f) : None);
}

void x_reset_conversion(frame *f) {
  x_frame_output *out = xic_frame_output(f);
  if (!out || !out->input_context) return;
  block_input();
  // Returns the text composed so far, or null. The text is dropped, but the string is ours to
  // free.
  char *string = XmbResetIC(out->input_context);
  if (string) XFree(string);
  unblock_input();
}

char *x_encode_xim_text(x_display_info *dpyinfo, const char *text, ptrdiff_t bytes, ptrdiff_t *length,
                        ptrdiff_t *chars) {
  xim_conversion c;
  c.system = xim_coding_system(dpyinfo);
  c.text = reinterpret_cast<const unsigned char *>(text);
  c.bytes = bytes;
  // The encoder needs the length of its source in characters as well as bytes, and the same count
  // goes back to the caller in *CHARS.
  c.chars = count_chars(text, bytes);
  c.encode = true;
  unsigned char *out = convert_xim_text(&c);
  if (!out) return nullptr;
  // The input method takes the reply as a C string.
  ptrdiff_t produced = c.coding.produced_bytes;
  // The encoder does not leave room for a terminator. An output of exactly 2048 bytes in a
  // 2048-byte buffer makes 2049 > 2048 and grows it by one.
  if (produced + 1 > c.coding.destination_bytes) out = static_cast<unsigned char *>(xrealloc(out, size_t(produced + 1)));
  out[produced] = 0;
  *length = produced;
  *chars = c.chars;
  return reinterpret_cast<char *>(out);
}

// --- Callbacks ------------------------------------------------------------------------------

int xic_preedit_start_callback(XIC xic, XPointer, XPointer) {
  frame *f = x_xic_to_frame(xic);
  if (!f) return -1;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // Drops whatever an earlier composition left behind, so that the first draw callback starts from
  // empty text.
  reset_preedit(out);
  out->preedit_active = true;
  return -1;  // no limit on the pre-edit text's length
}

void xic_preedit_done_callback(XIC xic, XPointer, XPointer) {
  frame *f = x_xic_to_frame(xic);
  if (!f) return;
  input_event ev;
  clear_input_event(&ev);
  ev.kind = preedit_text;
  ev.frame_or_window = make_lisp_frame(f);
  // Nil rather than a string tells the reader of the event that there is no pre-edit text any
  // more.
  ev.arg = Qnil;
  ev.x = ev.y = make_fixnum(0);
  kbd_buffer_store_event(&ev);
  reset_preedit(FRAME_X_OUTPUT(f));
}

// Applies one edit: remove chg_length characters at chg_first, then insert the new text there. Any
// edit that does not fit the stored text discards it and ends pre-editing, since the copy here
// would no longer match the input method's.
void xic_preedit_draw_callback(XIC xic, XPointer, XIMPreeditDrawCallbackStruct *data) {
  frame *f = x_xic_to_frame(xic);
  if (!f) return;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (!out->preedit_active) return;
  char *new_text = nullptr;
  ptrdiff_t new_bytes = 0;
  const XIMText *text = data->text;
  // The string is a union, so this null test covers the wide form as well. No string means that
  // the edit only deletes.
  if (text && text->string.multi_byte) {
    new_text = text->encoding_is_wchar ? wide_text_to_internal(text->string.wide_char, text->length, &new_bytes)
                                       : decode_xim_text(FRAME_DISPLAY_INFO(f), text->string.multi_byte, &new_bytes);
    if (!new_text) return reset_preedit(out);
  }
  bool ok;
  if (data->chg_length == 0) {
    ok = new_text && insert_preedit(out, data->chg_first, new_text, new_bytes);
  } else if (!out->preedit_text || data->chg_length < 0) {
    ok = false;
  } else {
    // Both positions count characters. Replacing one character at 1 in "abc" by "XY" gives start 1
    // and end 2; the move leaves "ac" with length 2, and the insertion makes "aXYc".
    ptrdiff_t start = char_offset(out->preedit_text, out->preedit_length, 0, data->chg_first);
    // Counted on from START, so the walk does not begin again at the first byte. Deleting up to
    // the very end is allowed.
    ptrdiff_t end = start < 0 ? -1 : char_offset(out->preedit_text, out->preedit_length, start, data->chg_length);
    ok = end >= 0;
    if (ok) {
      memmove(out->preedit_text + start, out->preedit_text + end, size_t(out->preedit_length - end));
      out->preedit_length -= end - start;
      if (new_text) ok = insert_preedit(out, data->chg_first, new_text, new_bytes);
    }
  }
  xfree(new_text);
  if (!ok) return reset_preedit(out);
  // Set after the edit, because the caret refers to the text as it is now and the event marks the
  // character there.
  out->preedit_caret = data->caret;
  queue_preedit_event(f, out);
}

void xic_preedit_caret_callback(XIC xic, XPointer, XIMPreeditCaretCallbackStruct *data) {
  frame *f = x_xic_to_frame(xic);
  if (!f) return;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (!out->preedit_active) return;
  switch (data->direction) {
    case XIMForwardChar:
    case XIMForwardWord:
      data->position = out->preedit_caret++;
      break;
    case XIMBackwardChar:
    case XIMBackwardWord:
      data->position = out->preedit_caret > 0 ? out->preedit_caret : 0;
      out->preedit_caret--;
      break;
    // The only direction in which the input method supplies the position; in the others it is
    // reported back through DATA.
    case XIMAbsolutePosition: out->preedit_caret = data->position; break;
    // Directions not handled above leave the caret where it is and report its present place.
    default: data->position = out->preedit_caret; break;
  }
  if (out->preedit_text) queue_preedit_event(f, out);
}

void xic_string_conversion_callback(XIC xic, XPointer, XIMStringConversionCallbackStruct *data) {
  // Allocated with malloc, as the input method frees both this structure and its string. Every
  // later exit must leave the string and length set, which is what fail_string_conversion does.
  data->text = static_cast<XIMStringConversionText *>(malloc(sizeof *data->text));
  if (!data->text) return;
  data->text->feedback = nullptr;
  // The reply is multibyte text, so the mbs member of the string is the one filled in below.
  data->text->encoding_is_wchar = False;
  frame *f = x_xic_to_frame(xic);
  // Accepts the directions from XIMForwardChar (0) to XIMAbsolutePosition (10).
  if (!f || int(data->direction) < 0 || int(data->direction) > 10) return fail_string_conversion(data);
  textconv_callback_struct query = {};
  query.position = ptrdiff_t(data->position);
  query.direction = int(data->direction);
  query.factor = data->factor;
  query.operation = data->operation == XIMStringConversionSubstitution ? 0 : 1;
  // The result starts at 1, a failure, and only a query that returns normally replaces it.
  query_call call = {f, &query, 1};
  // A signal must not unwind through the input method's frames.
  internal_catch_all(run_query, &call, swallow_exit);
  if (call.result != 0) {
    // A query that failed may already have stored text, so it is freed here as well.
    xfree(query.text.text);
    return fail_string_conversion(data);
  }
  ptrdiff_t length = 0, chars = 0;
  char *encoded = x_encode_xim_text(FRAME_DISPLAY_INFO(f), query.text.text ? query.text.text : "", query.text.bytes,
                                    &length, &chars);
  // The encoded copy is separate, so the query's text can go whether or not the encoding worked.
  xfree(query.text.text);
  if (!encoded) return fail_string_conversion(data);
  // The length is in characters, not in bytes of the encoded string.
  data->text->length = static_cast<unsigned short>(chars);
  // The input method owns the string from here on, so it must not be freed in this function.
  data->text->string.mbs = encoded;
}

DEFUN("x-internal-focus-input-context", Fx_internal_focus_input_context, Sx_internal_focus_input_context, 1, 1, 0,
      "Do nothing with FOCUS and return nil; input contexts follow the focus by themselves.")
(lisp_object focus) {
  (void)focus;
  return Qnil;
}
