// X selections: the selections the editor owns (records on each terminal),
// requests for them served whole or in INCR chunks, requests deferred while
// Lisp may not run, and the hand-over to a clipboard manager; and the
// conversions between Lisp values and X property data that selections,
// window properties and client messages share.

#include "xselect.h"

#include <X11/Xatom.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "atimer.h"
#include "bignum.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "lread.h"
#include "message.h"
#include "pdumper.h"
#include "rerid.h"
#include "terminal.h"
#include "timespec.h"
#include "xfns.h"
#include "xterm-dnd.h"

namespace {

// The atoms known without asking the server: the protocol's own and the
// display record's.
struct predefined_selection_atom {
  lisp_object symbol;
  Atom atom;
};
// These atom numbers come from Xatom.h and are the same on every server, so this table can be
// searched without a display. x_atom_to_symbol depends on that when it is called with a null
// DPYINFO.
constexpr predefined_selection_atom protocol_atoms[] = {
    {QPRIMARY, XA_PRIMARY}, {QSECONDARY, XA_SECONDARY}, {QATOM, XA_ATOM}, {QINTEGER, XA_INTEGER},
    {QSTRING, XA_STRING},
};
// FIELD is a pointer to member because the server assigns these atoms when it runs: the same name
// may have a different number on another display. The lookup therefore reads dpyinfo->*field for
// the display at hand.
struct record_selection_atom {
  lisp_object symbol;
  Atom x_display_info::*field;
};
// Both symbol_to_x_atom and x_atom_to_symbol search this table, so a new row serves both
// directions. A row needs its symbol defined in syms_of_xselect and its field filled in the
// display record.
constexpr record_selection_atom record_atoms[] = {
    {QCLIPBOARD, &x_display_info::atom_clipboard},
    {QTIMESTAMP, &x_display_info::atom_timestamp},
    {QTEXT, &x_display_info::atom_text},
    {QCOMPOUND_TEXT, &x_display_info::atom_compound_text},
    {QUTF8_STRING, &x_display_info::atom_utf8_string},
    {QDELETE, &x_display_info::atom_delete},
    {QMULTIPLE, &x_display_info::atom_multiple},
    {QINCR, &x_display_info::atom_incr},
    {Q_RERID_TMP_, &x_display_info::atom_rerid_tmp},
    {QTARGETS, &x_display_info::atom_targets},
    {QNULL, &x_display_info::atom_null},
    {QXdndSelection, &x_display_info::atom_xdndselection},
    {QXmTRANSFER_SUCCESS, &x_display_info::atom_xmtransfer_success},
    {QXmTRANSFER_FAILURE, &x_display_info::atom_xmtransfer_failure},
    {QXdndDirectSave0, &x_display_info::atom_xdnddirectsave0},
    {Qtext_plain, &x_display_info::atom_text_plain},
    {QXdndActionDirectSave, &x_display_info::atom_xdndactiondirectsave},
};

// 32-bit item I of DATA, which need not be aligned.
uint32_t item32(const unsigned char *data, ptrdiff_t i) {
  // The stride is 4 bytes even where long has 8: data read here is packed, unlike the arrays of
  // long that set_items builds for sending.
  uint32_t v;
  memcpy(&v, data + 4 * i, 4);
  return v;
}
uint16_t item16(const unsigned char *data, ptrdiff_t i) {
  uint16_t v;
  memcpy(&v, data + 2 * i, 2);
  return v;
}

// The same bits give two numbers: 0xffffffff becomes -1 when signed and 4294967295 when not.
lisp_object item_integer(uint32_t v, bool is_signed) { return is_signed ? make_int(int32_t(v)) : make_uint(v); }
// The 16-bit counterpart: 0xffff becomes -1 when signed and 65535 when not. Both fit a fixnum, so
// no bignum can be needed.
lisp_object item_integer(uint16_t v, bool is_signed) {
  return make_fixnum(is_signed ? intmax_t(int16_t(v)) : intmax_t(v));
}

// This range decides the width of outgoing integers in lisp_data_to_selection_data: 32767 goes out
// as a 16-bit item, 32768 as a 32-bit one.
bool fixnum_in_short_p(lisp_object o) {
  return FIXNUMP(o) && XFIXNUM(o) >= -32768 && XFIXNUM(o) <= 32767;
}

// An integer datum: a number, or a cons of an integer and a fixnum (or a list of them).
bool integer_datum_p(lisp_object o) {
  // Only the shape is tested: 5, (1 . 2) and (1 2) pass, (1.0 . 2) does not. Bignums pass as well,
  // and the range is left to signed_32_item.
  if (INTEGERP(o)) return true;
  if (!CONSP(o) || !INTEGERP(XCAR(o))) return false;
  lisp_object rest = XCDR(o);
  return FIXNUMP(rest) || (CONSP(rest) && FIXNUMP(XCAR(rest)));
}

// The bounds run from the lowest signed to the highest unsigned 32-bit value, so that -1 and
// 4294967295 are both accepted although they have the same 32 bits.
intmax_t signed_32_item(lisp_object o) { return cons_to_signed(o, -2147483648LL, 4294967295LL); }

// CS holds a copy of the N FORMAT-bit ITEMS (shorts or longs), which it owns.
void set_items(selection_data *cs, int format, ptrdiff_t n, const void *items) {
  // Xlib takes format 32 data as an array of long, whatever the size of long. Three such items
  // occupy 24 bytes here where long has 8 bytes, though 12 bytes are sent; selection_data_size
  // counts the latter.
  size_t size = size_t(n) * (format == 16 ? sizeof(short) : sizeof(long));
  cs->format = format;
  cs->size = n;
  cs->data = static_cast<unsigned char *>(xmalloc(size ? size : 1));
  if (size) memcpy(cs->data, items, size);
}

bool plain_number_p(lisp_object o) { return INTEGERP(o) || FLOATP(o); }

// MAKE applied to the malloc'ed NAME, which is freed first: making a Lisp
// object may signal.
lisp_object take_atom_name(char *name, lisp_object (*make)(const char *, ptrdiff_t)) {
  size_t length = strlen(name);
  USE_SAFE_ALLOCA;
  char *copy = static_cast<char *>(SAFE_ALLOCA(length + 1));
  memcpy(copy, name, length + 1);
  free(name);
  lisp_object result = make(copy, ptrdiff_t(length));
  SAFE_FREE();
  return result;
}

}  // namespace

// The two tables are tried first and the server's atoms last, through x_intern_cached_atom.
// DPYINFO may be null only for nil and the symbols of protocol_atoms, as the other paths read it.
Atom symbol_to_x_atom(x_display_info *dpyinfo, lisp_object sym) {
  if (NILP(sym)) return None;
  for (const auto &p : protocol_atoms)
    if (EQ(sym, p.symbol)) return p.atom;
  for (const auto &r : record_atoms)
    if (EQ(sym, r.symbol)) return dpyinfo->*r.field;
  // This is an abort, not a Lisp error, so a caller handling data from elsewhere must test SYMBOLP
  // first, as convert_multiple does for the property names a requestor supplies.
  if (!SYMBOLP(sym)) rerid_abort(__FILE__, __LINE__, "an atom of a non-symbol");
  block_input();
  Atom atom = x_intern_cached_atom(dpyinfo, SSDATA(SYMBOL_NAME(sym)), false);
  unblock_input();
  return atom;
}

// The reverse of symbol_to_x_atom. None, an atom the server does not know and a missing display
// all give nil, so a caller cannot tell these cases apart.
lisp_object x_atom_to_symbol(x_display_info *dpyinfo, Atom atom) {
  if (atom == None) return Qnil;
  for (const auto &p : protocol_atoms)
    if (atom == p.atom) return p.symbol;
  if (!dpyinfo || !dpyinfo->display) return Qnil;
  for (const auto &r : record_atoms)
    if (atom == dpyinfo->*r.field) return r.symbol;
  block_input();
  // ATOM may be a number another client made up, for which the server raises BadAtom. The error is
  // caught here and turned into nil.
  x_catch_errors(dpyinfo->display);
  bool asked;
  char *name = x_get_atom_name(dpyinfo, atom, &asked);
  // Errors are looked at only when the server was really asked; a name found without a request can
  // have caused none.
  if (asked && x_had_errors_p(dpyinfo->display)) {
    free(name);
    name = nullptr;
  }
  x_uncatch_errors_after_check();
  unblock_input();
  if (!name) return Qnil;
  // Interning may signal, so it waits until the error trap is gone and input is unblocked; a
  // signal in between would skip both calls.
  return take_atom_name(name, intern_1);
}

// Returns the element count, or -1 at the first element of another kind. Numbers may be floats,
// and a cons must be a pair of numbers, such as (1 . 2). The count lets a caller size the buffer
// before x_fill_property_data writes to it.
ptrdiff_t x_check_property_data(lisp_object list) {
  ptrdiff_t size = 0;
  lisp_object tail = list;
  FOR_EACH_TAIL(tail) {
    lisp_object o = XCAR(tail);
    if (!plain_number_p(o) && !STRINGP(o) &&
        !(CONSP(o) && plain_number_p(XCAR(o)) && plain_number_p(XCDR(o))))
      return -1;
    size++;
  }
  return size;
}

// RET needs room for NELEMENTS_MAX items of 1 byte, 2 bytes or sizeof(long) for formats 8, 16 and
// 32. Longer lists are cut at that count, and the number of items written is returned. An element
// out of range signals an error, leaving the earlier items written.
ptrdiff_t x_fill_property_data(x_display_info *dpyinfo, lisp_object list, void *ret, ptrdiff_t nelements_max,
                               int format) {
  ptrdiff_t n = 0;
  auto *bytes = static_cast<unsigned char *>(ret);
  for (lisp_object tail = list; CONSP(tail) && n < nelements_max; tail = XCDR(tail), n++) {
    lisp_object o = XCAR(tail);
    intmax_t val;
    // A string stands for the atom of that name. The pair case below joins two halves by hand: (1
    // . -2) gives 65536 + 0xfffe = 131070, and (-1 . -2) gives 0xfffffffe. Other numbers and pairs
    // go through signed_32_item.
    if (STRINGP(o)) {
      val = intmax_t(x_intern_cached_atom(dpyinfo, SSDATA(o), false));
    } else if (CONSP(o) && fixnum_in_short_p(XCAR(o)) && FIXNUMP(XCDR(o)) && XFIXNUM(XCDR(o)) >= -32768 &&
               XFIXNUM(XCDR(o)) <= -1) {
      // (HIGH . LOW) with LOW negative: LOW is the low 16 bits.
      val = intmax_t(uint32_t(XFIXNUM(XCAR(o)) * 65536 + (XFIXNUM(XCDR(o)) & 0xffff)));
    } else if (plain_number_p(o) || CONSP(o)) {
      val = signed_32_item(o);
    } else {
      error("Wrong type, must be string, number or cons");
    }
    // Signed and unsigned values of the format pass, and so do 32-bit
    // values whose top bits are all set, as negative items come from C.
    switch (format) {
      case 8:
        if (!((val >= -128 && val <= 255) || (val >= 0xffffff80LL && val <= 0xffffffffLL)))
          error("Out of `char' range");
        // The cast keeps the low 8 bits, so -1, 255 and 0xffffffff all store the byte 0xff.
        bytes[n] = (unsigned char)val;
        break;
      case 16: {
        if (!((val >= -32768 && val <= 65535) || (val >= 0xffff8000LL && val <= 0xffffffffLL)))
          error("Out of `short' range");
        // Again only the low bits count: -32768, 32768 and 0xffff8000 all store 0x8000. The copy
        // by memcpy means that RET need not be aligned for short.
        auto s = (unsigned short)val;
        memcpy(bytes + 2 * n, &s, 2);
        break;
      }
      default: {
        // Any format other than 8 and 16 takes this branch and is written as long, the element
        // type Xlib expects for 32-bit data.
        long l = long(val);
        memcpy(bytes + sizeof(long) * size_t(n), &l, sizeof l);
        break;
      }
    }
  }
  return n;
}

// SIZE counts items, and the conversion below wants packed bytes: three 32-bit items make 12. A
// negative format, or a product that does not fit ptrdiff_t, ends in memory_full before DATA is
// read.
lisp_object x_property_data_to_lisp(frame *f, const unsigned char *data, Atom type, int format,
                                    unsigned long size) {
  ptrdiff_t nbytes;
  if (format < 0 || size > (unsigned long)PTRDIFF_MAX || ckd_mul(&nbytes, ptrdiff_t(size), ptrdiff_t(format / 8)))
    memory_full(SIZE_MAX);
  return selection_data_to_lisp_data(FRAME_DISPLAY_INFO(f), data, nbytes, type, format);
}

// The property covers the whole string and is put on STR itself, not on a copy. It records the
// encoding for whoever decodes the text later: types other than COMPOUND_TEXT and UTF8_STRING, and
// a null DPYINFO, are marked STRING.
lisp_object selection_text_of_string(x_display_info *dpyinfo, lisp_object str, Atom type) {
  lisp_object kind = dpyinfo && type == dpyinfo->atom_compound_text ? QCOMPOUND_TEXT
                     : dpyinfo && type == dpyinfo->atom_utf8_string ? QUTF8_STRING
                                                                    : QSTRING;
  Fput_text_property(make_fixnum(0), make_fixnum(SCHARS(str)), Qforeign_selection, kind, str);
  return str;
}

// SIZE is in bytes. The order of the tests matters: the NULL type wins over any format, format 8
// is text whatever its type, and atoms come before integers. A single item becomes a bare symbol
// or number, several become a vector, and none an empty vector.
lisp_object selection_data_to_lisp_data(x_display_info *dpyinfo, const unsigned char *data, ptrdiff_t size,
                                        Atom type, int format) {
  if (dpyinfo && type == dpyinfo->atom_null) return QNULL;
  if (format == 8)
    return selection_text_of_string(dpyinfo, make_unibyte_string(reinterpret_cast<const char *>(data), size), type);
  if (type == XA_ATOM || (dpyinfo && type == dpyinfo->atom_atom_pair)) {
    // Four bytes are one atom, which is returned without a vector. One atom pair takes 8 bytes and
    // so gives a vector of two symbols.
    if (size == 4) return x_atom_to_symbol(dpyinfo, item32(data, 0));
    // The division rounds down, so an incomplete item at the end is dropped: 10 bytes give two
    // atoms.
    ptrdiff_t n = size / 4;
    lisp_object v = make_vector(n, Qnil);
    for (ptrdiff_t i = 0; i < n; i++) ASET(v, i, x_atom_to_symbol(dpyinfo, item32(data, i)));
    return v;
  }
  // INTEGER alone is read as signed. Under another type, such as CARDINAL, the item 0xffffffff
  // stays 4294967295 instead of becoming -1.
  bool is_signed = type == XA_INTEGER;
  if (format == 32 && size == 4) return item_integer(item32(data, 0), is_signed);
  if (format == 16 && size == 2) return item_integer(item16(data, 0), is_signed);
  if (format == 16) {
    ptrdiff_t n = size / 2;
    lisp_object v = make_vector(n, Qnil);
    for (ptrdiff_t i = 0; i < n; i++) ASET(v, i, item_integer(item16(data, i), is_signed));
    return v;
  }
  ptrdiff_t n = size / 4;
  lisp_object v = make_vector(n, Qnil);
  for (ptrdiff_t i = 0; i < n; i++) ASET(v, i, item_integer(item32(data, i), is_signed));
  return v;
}

// Fills CS from what a converter returned. The Lisp type picks the format: strings 8 bits, symbols
// 32-bit atoms, small integers 16 bits, larger ones 32. An explicit type changes only the label,
// not the format. Strings stay in cs->string; other items are copied to memory that CS owns.
void lisp_data_to_selection_data(x_display_info *dpyinfo, lisp_object obj, selection_data *cs) {
  lisp_object type = Qnil;
  if (CONSP(obj) && SYMBOLP(XCAR(obj))) {
    type = XCAR(obj);
    obj = XCDR(obj);
    // (TYPE DATA) is taken like (TYPE . DATA): (INTEGER 5) leaves 5. A longer rest such as
    // (INTEGER 1 2) stays the list (1 2), which integer_datum_p accepts as a high and a low half.
    if (CONSP(obj) && NILP(XCDR(obj))) obj = XCAR(obj);
  }
  // The fields are reset before anything can signal, so that whoever frees CS finds a null pointer
  // and not a stale one. This also clears NEXT, which x_convert_selection puts back.
  cs->data = nullptr;
  cs->string = Qnil;
  cs->size = 0;
  cs->next = nullptr;
  lisp_object default_type;

  if (EQ(obj, QNULL) || EQ(type, QNULL)) {
    // A NULL value has a type and a format but no items: data stays null and size 0, which
    // selection_data_for_offset reports as nothing remaining.
    cs->format = 32;
    cs->type = symbol_to_x_atom(dpyinfo, QNULL);
    return;
  }
  if (STRINGP(obj)) {
    // A multibyte string passes when it has as many characters as bytes, that is, when it is plain
    // ASCII. Otherwise its internal bytes would go out in no encoding the requestor knows.
    if (STRING_MULTIBYTE(obj) && SCHARS(obj) != SBYTES(obj)) error("Non-ASCII string must be encoded in advance");
    cs->format = 8;
    // A size of -1 means that the bytes are in cs->string and not in cs->data. They are not
    // copied, so mark_xselect has to keep the string alive while a request or a linked transfer
    // holds CS.
    cs->size = -1;
    cs->string = obj;
    default_type = QSTRING;
  } else if (SYMBOLP(obj)) {
    long atom = long(symbol_to_x_atom(dpyinfo, obj));
    set_items(cs, 32, 1, &atom);
    default_type = QATOM;
  } else if (fixnum_in_short_p(obj)) {
    auto s = short(XFIXNUM(obj));
    set_items(cs, 16, 1, &s);
    default_type = QINTEGER;
  } else if (integer_datum_p(obj)) {
    long v = long(signed_32_item(obj));
    set_items(cs, 32, 1, &v);
    default_type = QINTEGER;
  } else if (VECTORP(obj)) {
    ptrdiff_t n = ASIZE(obj);
    if (n == 0) {
      cs->format = 32;
      cs->type = XA_INTEGER;  // whatever the type asked for
      return;
    }
    USE_SAFE_ALLOCA;
    long *items = static_cast<long *>(SAFE_ALLOCA(size_t(n) * sizeof(long)));
    // The first element decides the kind of the whole vector. After a symbol, one non-symbol is an
    // error; otherwise every element has to be an integer datum.
    if (SYMBOLP(AREF(obj, 0))) {
      for (ptrdiff_t i = 0; i < n; i++)
        if (!SYMBOLP(AREF(obj, i))) error("All elements of selection vector must have same type");
      // Several names are interned in one batch instead of one server round trip per name, which
      // matters for long target lists. NAMES points straight into the Lisp strings, so no code
      // that allocates Lisp data belongs between filling it and the call.
      if (n == 1) {
        items[0] = long(symbol_to_x_atom(dpyinfo, AREF(obj, 0)));
      } else {
        char **names = static_cast<char **>(SAFE_ALLOCA(size_t(n) * sizeof(char *)));
        Atom *atoms = static_cast<Atom *>(SAFE_ALLOCA(size_t(n) * sizeof(Atom)));
        for (ptrdiff_t i = 0; i < n; i++) names[i] = SSDATA(SYMBOL_NAME(AREF(obj, i)));
        x_intern_atoms(dpyinfo, names, int(n), atoms);
        for (ptrdiff_t i = 0; i < n; i++) items[i] = long(atoms[i]);
      }
      set_items(cs, 32, n, items);
      default_type = QATOM;
    } else {
      bool shorts = true;
      // One element outside the short range widens the entire vector, because a property has a
      // single format: [1 2 3] goes out as 16-bit items, [1 40000] as 32-bit ones.
      for (ptrdiff_t i = 0; i < n && shorts; i++) shorts = fixnum_in_short_p(AREF(obj, i));
      if (shorts) {
        // The buffer was sized for N longs, so N shorts fit in it as well.
        auto *s = reinterpret_cast<short *>(items);
        for (ptrdiff_t i = 0; i < n; i++) s[i] = short(XFIXNUM(AREF(obj, i)));
        set_items(cs, 16, n, s);
      } else {
        for (ptrdiff_t i = 0; i < n; i++) items[i] = long(signed_32_item(AREF(obj, i)));
        set_items(cs, 32, n, items);
      }
      default_type = QINTEGER;
    }
    SAFE_FREE();
  } else {
    xsignal2(Qerror, build_string("Unrecognized selection data"), obj);
  }
  // The type named by the converter replaces the default: (TIMESTAMP . 5) is sent with type
  // TIMESTAMP but still as one 16-bit item.
  cs->type = symbol_to_x_atom(dpyinfo, NILP(type) ? default_type : type);
}

// Gives the bytes that travel to the server, 4 for a 32-bit item even where it takes 8 in memory.
// An overflowing product gives -1, which x_start_selection_transfer takes as too large to send
// whole.
ptrdiff_t selection_data_size(const selection_data *data) {
  if (data->size == -1) return SBYTES(data->string);
  ptrdiff_t bytes;
  switch (data->format) {
    case 8: return data->size;
    case 16: return ckd_mul(&bytes, data->size, ptrdiff_t(2)) ? -1 : bytes;
    case 32: return ckd_mul(&bytes, data->size, ptrdiff_t(4)) ? -1 : bytes;
    default: rerid_abort(__FILE__, __LINE__, "selection data of no format");
  }
}

// OFFSET and *REMAINING count items, while the stride is the size in memory: with 8-byte longs,
// offset 2 of 32-bit data is 16 bytes in. At or past the end the result is null with 0 remaining.
// The pointer leads into DATA's own storage and must not be freed.
unsigned char *selection_data_for_offset(selection_data *data, ptrdiff_t offset, ptrdiff_t *remaining) {
  ptrdiff_t stride;
  switch (data->format) {
    case 8: stride = 1; break;
    case 16: stride = 2; break;
    case 32: stride = ptrdiff_t(sizeof(long)); break;
    default: rerid_abort(__FILE__, __LINE__, "selection data of no format");
  }
  ptrdiff_t items = data->size == -1 ? SBYTES(data->string) : data->size;
  if (offset >= items) {
    *remaining = 0;
    return nullptr;
  }
  *remaining = items - offset;
  unsigned char *base = data->size == -1 ? SDATA(data->string) : data->data;
  return base + offset * stride;
}

// Simplifies integers written in halves: (0 5) first becomes (0 . 5) and then 5, and (-1 . 5)
// becomes -5, while (1 . 2) stays as it is. A vector of one is unwrapped; other vectors are copied
// with their elements simplified, so the converter's own vector is left unchanged.
lisp_object clean_local_selection_data(lisp_object obj) {
  if (CONSP(obj) && INTEGERP(XCAR(obj)) && CONSP(XCDR(obj)) && FIXNUMP(XCAR(XCDR(obj))) && NILP(XCDR(XCDR(obj))))
    obj = Fcons(XCAR(obj), XCAR(XCDR(obj)));
  if (CONSP(obj) && INTEGERP(XCAR(obj)) && FIXNUMP(XCDR(obj))) {
    if (EQ(XCAR(obj), make_fixnum(0))) return XCDR(obj);
    if (EQ(XCAR(obj), make_fixnum(-1))) return make_int(-XFIXNUM(XCDR(obj)));
  }
  if (VECTORP(obj)) {
    ptrdiff_t n = ASIZE(obj);
    if (n == 1) return clean_local_selection_data(AREF(obj, 0));
    lisp_object copy = make_vector(n, Qnil);
    for (ptrdiff_t i = 0; i < n; i++) ASET(copy, i, clean_local_selection_data(AREF(obj, i)));
    return copy;
  }
  return obj;
}

// ---------------------------------------------------------------------------
// Selection events in input-ring slots.

selection_input_event selection_event_of(const input_event *e) {
  // The bytes are copied out because a ring slot has type input_event; reading it through a cast
  // pointer would break the aliasing rules. The selection event must fit in a slot and have KIND
  // in the same place, since callers test e->kind before copying.
  selection_input_event s;
  memcpy(&s, e, sizeof s);
  return s;
}

void set_selection_event(input_event *e, const selection_input_event *s) { memcpy(e, s, sizeof *s); }

// ---------------------------------------------------------------------------
// Ownership records: (NAME VALUE TIMESTAMP FRAME DND-DATA) on the terminal.

namespace {

// A request being served, newest on top; the converted values it owns.
struct selection_request_entry {
  // Entries are pushed by x_handle_selection_request and popped by its unwind handlers. They form
  // a stack because a converter runs Lisp, during which another request may be served before the
  // first one ends.
  selection_request_entry *next;
  x_display_info *dpyinfo;
  // Borrowed from the caller of x_handle_selection_request, so it has to outlive the whole
  // request, unwinding included.
  const selection_input_event *request;
  selection_data *converted;
  // Set once the requestor has had its answer, be it the data or a refusal. It stops
  // selection_request_cleanup from sending a second one.
  bool converted_p;
};
selection_request_entry *selection_request_stack;

// One outgoing transfer; OUTSTANDING_TRANSFERS heads the circular list.
struct selection_transfer {
  Window requestor;
  // Both are counted in items, not bytes, as selection_data_for_offset and XChangeProperty count
  // them.
  ptrdiff_t offset, chunk_size;
  x_display_info *dpyinfo;
  selection_data data;
  selection_transfer *next, *last;
  atimer *timer;
  // Links an X error that arrives later to the transfer whose request caused it; see
  // x_handle_selection_error. It stays 0 for a value sent whole.
  uint32_t serial;
  uint32_t flags;
};
constexpr uint32_t SELECTED_EVENTS = 1;  // PropertyChangeMask was selected on the requestor
// A sentinel holding no transfer: the list is empty when NEXT points back to it. That self-link is
// made at startup in syms_of_xselect, and walks end on reaching this address, not on null.
selection_transfer outstanding_transfers;
uint32_t selection_serial;

// Deferred requests, newest on top, and how many callers defer them.
struct pending_selection_request {
  pending_selection_request *next;
  selection_input_event event;
};
pending_selection_request *pending_selection_requests;
// A nesting count: while it is above 0, x_handle_selection_x_event pushes requests and clears on
// the stack instead of handing them to the input queue.
int x_use_pending_selection_requests;

lisp_object record_timestamp(lisp_object record) { return XCAR(XCDR(XCDR(record))); }
lisp_object record_frame(lisp_object record) { return XCAR(XCDR(XCDR(XCDR(record)))); }
// X timestamps have 32 bits, hence the bound. The comparisons made with the result are plain ones
// and take no account of the counter wrapping round.
Time record_time(lisp_object record) { return Time(cons_to_unsigned(record_timestamp(record), 0xffffffffu)); }

// LIST without its first element after the head that is ELT.
void remove_later(lisp_object list, lisp_object elt) {
  // Compares by identity and unlinks only the first match, changing the list in place. The head is
  // not examined, which x_own_selection uses to keep the record it has just put there.
  for (lisp_object tail = list; CONSP(tail) && CONSP(XCDR(tail)); tail = XCDR(tail))
    if (EQ(XCAR(XCDR(tail)), elt)) {
      XSETCDR(tail, XCDR(XCDR(tail)));
      return;
    }
}

// Take RECORD off T's list: at the head or the first later element.
void remove_record(terminal *t, lisp_object record) {
  if (CONSP(t->selection_alist) && EQ(XCAR(t->selection_alist), record))
    t->selection_alist = XCDR(t->selection_alist);
  else
    remove_later(t->selection_alist, record);
}

bool display_open_p(x_display_info *dpyinfo) {
  // DPYINFO is only compared until it is found in the list of displays, and not read before: a
  // transfer or request may still hold a pointer to a display that is no longer listed.
  for (x_display_info *d = x_display_list; d; d = d->next)
    if (d == dpyinfo) return d->display != nullptr;
  return false;
}

void run_lost_hook(lisp_object name) {
  lisp_object args[] = {Qx_lost_selection_functions, name};
  Frun_hook_with_args(2, args);
}

// A live X frame with an open display.
bool x_frame_p(lisp_object fr) {
  if (!FRAMEP(fr) || !FRAME_LIVE_P(XFRAME(fr)) || !FRAME_WINDOW_P(XFRAME(fr))) return false;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(XFRAME(fr));
  return dpyinfo && dpyinfo->display;
}

}  // namespace

lisp_object x_local_selection(lisp_object name, x_display_info *dpyinfo) {
  return assq_no_quit(name, dpyinfo->terminal_->selection_alist);
}

// Takes the selection at the server and then records it on the terminal. A TIME of 0 means the
// time of the last user action. An earlier record under the same name is replaced without running
// the lost-selection hook, since the editor still owns the selection.
lisp_object x_own_selection(lisp_object name, lisp_object value, lisp_object frame_, lisp_object dnd_data,
                            Time time) {
  frame *f = XFRAME(frame_);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  if (!time) time = dpyinfo->last_user_time;
  Atom atom = symbol_to_x_atom(dpyinfo, name);
  block_input();
  XSetSelectionOwner(dpyinfo->display, atom, FRAME_X_WINDOW(f), time);
  // Sent now: a client asking before the next read would find the old owner.
  XFlush(dpyinfo->display);
  unblock_input();

  terminal *t = dpyinfo->terminal_;
  lisp_object previous = x_local_selection(name, dpyinfo);
  lisp_object record = list5(name, value, make_uint(time), frame_, dnd_data);
  // The new record goes in front before the old one is unlinked, so a lookup finds the name
  // throughout. The old one is then behind the head, where remove_later looks.
  t->selection_alist = Fcons(record, t->selection_alist);
  if (!NILP(previous)) remove_later(t->selection_alist, previous);
  return name;
}

// Runs the converter for TARGET on the record's value and checks the kind of result. With
// LOCAL_VALUE that record is used in place of the terminal's list. Nil means no record, no
// converter or a converter that refused. The result keeps its (TYPE . DATA) form for the caller to
// take apart.
lisp_object x_get_local_selection(lisp_object selection, lisp_object target, bool local_request,
                                  x_display_info *dpyinfo, lisp_object local_value, bool need_alternate) {
  lisp_object record = NILP(local_value) ? x_local_selection(selection, dpyinfo) : local_value;
  if (NILP(record)) return Qnil;
  // TIMESTAMP is answered from the record without a converter, so it works with an empty
  // `selection-converter-alist'.
  if (EQ(target, QTIMESTAMP)) return record_timestamp(record);

  ptrdiff_t depth = specpdl_depth();
  // A quit inside a converter would leave the requestor waiting.
  if (NILP(local_value)) specbind(Qinhibit_quit, Qt);
  CHECK_SYMBOL(target);
  lisp_object handler = Fcdr(Fassq(target, Vselection_converter_alist));
  // An entry of the alist may be (TARGET . FUNCTION) or (TARGET X . FUNCTION); in the second form
  // X is skipped here.
  if (CONSP(handler)) handler = XCDR(handler);
  // Element 4 of the record is DND-DATA, a second value for the same selection.
  lisp_object value = need_alternate ? Fnth(make_fixnum(4), record) : XCAR(XCDR(record));
  if (STRINGP(value) && SCHARS(value) > 0) {
    // A text property named after the target, on the first character, supplies a value for that
    // target alone and takes the place of the string.
    lisp_object alt = Fget_text_property(make_fixnum(0), target, value);
    if (!NILP(alt)) value = alt;
  }
  lisp_object type = local_request && NILP(Vx_treat_local_requests_remotely) ? Qnil : target;
  lisp_object result = NILP(handler) ? Qnil : call3(handler, selection, type, value);
  unbind_to(depth, Qnil);

  // A type in front is removed for this check only. The data may be nil, a string, a symbol, an
  // integer, a vector, or a pair of integers written (A . B) or (A B). A vector's elements are
  // checked later, in lisp_data_to_selection_data.
  lisp_object data = CONSP(result) && SYMBOLP(XCAR(result)) ? XCDR(result) : result;
  bool integer_pair = CONSP(data) && INTEGERP(XCAR(data)) &&
                      (INTEGERP(XCDR(data)) || (CONSP(XCDR(data)) && INTEGERP(XCAR(XCDR(data))) &&
                                                NILP(XCDR(XCDR(data)))));
  if (!(NILP(data) || STRINGP(data) || SYMBOLP(data) || INTEGERP(data) || VECTORP(data) ||
        integer_pair))
    xsignal2(Qerror, build_string("Invalid data returned by selection-conversion function"),
             list2(handler, result));
  return result;
}

// ---------------------------------------------------------------------------
// Outgoing transfers.

namespace {

void link_transfer(selection_transfer *t) {
  t->next = outstanding_transfers.next;
  t->last = &outstanding_transfers;
  outstanding_transfers.next->last = t;
  outstanding_transfers.next = t;
}

uint32_t next_selection_serial() {
  // 0 is kept for requests whose errors concern no transfer, so when the counter wraps after
  // 4294967295 it continues at 1.
  if (++selection_serial == 0) selection_serial = 1;
  return selection_serial;
}

int item_bytes(int format) { return format == 8 ? 1 : format == 16 ? 2 : 4; }

// The most bytes one INCR chunk carries, when the server takes larger
// requests.  A chunk as large as the largest request (16 MiB on a server
// with big requests) makes the server and the requestor each take fresh
// memory for it and copy it outside the processor's caches, chunk after
// chunk: that costs far more than the round trips smaller chunks add.
constexpr ptrdiff_t incr_chunk_bytes = ptrdiff_t(1) << 20;

// Ends a transfer for whatever reason and frees T, which the caller must not touch afterwards. A
// transfer that was sent whole was not linked, and its null NEXT skips the unlinking.
void x_cancel_selection_transfer(selection_transfer *t) {
  xfree(t->data.data);
  t->data.data = nullptr;
  if (t->next) {
    t->next->last = t->last;
    t->last->next = t->next;
    t->next = t->last = nullptr;
  }
  if ((t->flags & SELECTED_EVENTS) && display_open_p(t->dpyinfo)) {
    // The editor has one event mask per window, shared by all its transfers to that requestor.
    // Clearing it while another one runs would hide the deletions that one waits for. T was
    // unlinked above, so the search does not find T itself.
    bool shared = false;
    for (selection_transfer *o = outstanding_transfers.next; o != &outstanding_transfers; o = o->next)
      if (o->dpyinfo == t->dpyinfo && o->requestor == t->requestor) shared = true;
    if (!shared) {
      x_ignore_errors_for_next_request(t->dpyinfo, 0);
      XSelectInput(t->dpyinfo->display, t->requestor, NoEventMask);
      x_stop_ignoring_errors(t->dpyinfo);
    }
  }
  // The timer holds a pointer to T, so it must be stopped before T is freed.
  if (t->timer) cancel_atimer(t->timer);
  xfree(t);
}

void x_selection_transfer_timeout(atimer *timer) {
  auto *t = static_cast<selection_transfer *>(timer->client_data);
  t->timer = nullptr;  // a one-shot timer's handle dies once it ran
  block_input();
  x_cancel_selection_transfer(t);
  unblock_input();
}

// The next chunk of T, or its closing empty write.
void x_continue_selection_transfer(selection_transfer *t) {
  // Sends one step each time the requestor deletes the property. With 1048576-byte chunks, 2500000
  // bytes go out as 1048576, 1048576 and 402848; the next deletion then gets the empty write that
  // marks the end of an INCR transfer.
  ptrdiff_t remaining;
  unsigned char *items = selection_data_for_offset(&t->data, t->offset, &remaining);
  Display *display = t->dpyinfo->display;
  if (remaining > 0) {
    ptrdiff_t n = remaining < t->chunk_size ? remaining : t->chunk_size;
    t->offset += n;
    x_ignore_errors_for_next_request(t->dpyinfo, t->serial);
    XChangeProperty(display, t->requestor, t->data.property, t->data.type, t->data.format, PropModeReplace, items,
                    int(n));
    x_stop_ignoring_errors(t->dpyinfo);
  } else {
    // The serial is 0 here because T is freed right after: a late error from this write has no
    // transfer left to cancel.
    x_ignore_errors_for_next_request(t->dpyinfo, 0);
    XChangeProperty(display, t->requestor, t->data.property, t->data.type, t->data.format, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(""), 0);
    x_stop_ignoring_errors(t->dpyinfo);
    x_cancel_selection_transfer(t);
  }
}

// Start sending CS (moved out of the request) to REQUESTOR: whole, or as
// INCR when it is larger than a request can carry.
void x_start_selection_transfer(x_display_info *dpyinfo, Window requestor, selection_data *cs) {
  // T takes over the data of CS. A small value is written at once and T freed again. For a large
  // one only the INCR announcement is written here, and x_handle_property_notify drives the rest.
  auto *t = static_cast<selection_transfer *>(xzalloc(sizeof(selection_transfer)));
  t->requestor = requestor;
  t->dpyinfo = dpyinfo;
  // No limit for 0: a requestor may take its time over a large value.
  intmax_t ms = x_selection_timeout < 0 ? 0 : x_selection_timeout;
  // 2500 ms become 2 s and 500000000 ns. The timer is started once and not restarted per chunk, so
  // the limit covers the whole transfer, not the gap between two chunks.
  if (ms > 0)
    t->timer = start_atimer(ATIMER_RELATIVE, timespec{time_t(ms / 1000), long(ms % 1000) * 1000000},
                            x_selection_transfer_timeout, t);
  t->data = *cs;
  // CS stays on the request's list and free_converted will free it, so its data pointer is cleared
  // to keep the same block from being freed twice.
  cs->data = nullptr;
  cs->string = Qnil;
  t->data.next = nullptr;

  ptrdiff_t bytes = selection_data_size(&t->data);
  ptrdiff_t quantum = selection_quantum(dpyinfo);
  Display *display = dpyinfo->display;
  if (bytes < 0 || quantum < bytes) {
    // Converted to items: a quantum of 262040 bytes gives 65510 items of 32 bits. A quantum above
    // the 1 MiB cap is cut to the cap first.
    t->chunk_size = (quantum < incr_chunk_bytes ? quantum : incr_chunk_bytes) / item_bytes(t->data.format);
    // Linking makes the transfer visible to mark_xselect, which keeps its string alive, and to the
    // handlers for deletions, errors and closing displays.
    link_transfer(t);
    t->serial = next_selection_serial();
    t->flags |= SELECTED_EVENTS;
    // An INCR property carries a lower bound of the size in bytes, as a hint for the requestor.
    // When the size overflowed, LONG_MAX stands in for it.
    long total = bytes < 0 ? LONG_MAX : long(bytes);
    x_ignore_errors_for_next_request(dpyinfo, t->serial);
    XChangeProperty(display, requestor, t->data.property, dpyinfo->atom_incr, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&total), 1);
    // Deletions must be selected before the requestor hears of the property.
    // x_reply_selection_request sends its SelectionNotify after this function, so the first
    // deletion cannot be missed.
    XSelectInput(display, requestor, PropertyChangeMask);
    x_stop_ignoring_errors(dpyinfo);
  } else {
    ptrdiff_t n;
    // For a value without items this gives null and N = 0; the write then takes an empty string as
    // its data pointer and still creates the property with its type.
    unsigned char *items = selection_data_for_offset(&t->data, 0, &n);
    x_ignore_errors_for_next_request(dpyinfo, 0);
    XChangeProperty(display, requestor, t->data.property, t->data.type, t->data.format, PropModeReplace,
                    items ? items : reinterpret_cast<unsigned char *>(const_cast<char *>("")), int(n));
    x_stop_ignoring_errors(dpyinfo);
    x_cancel_selection_transfer(t);
  }
}

}  // namespace

// Returns bytes, while the server states its limit in 4-byte units; 25 units are set aside for the
// request itself. A limit of 65535 gives 65510 * 4 = 262040. Above 4194327 the result is fixed at
// 0xffffff, just over the 16777208 reached at that limit. XExtendedMaxRequestSize gives 0 without
// big requests, hence the fallback.
ptrdiff_t selection_quantum(x_display_info *dpyinfo) {
  long max = XExtendedMaxRequestSize(dpyinfo->display);
  if (!max) max = XMaxRequestSize(dpyinfo->display);
  return max <= 4194327 ? ptrdiff_t(max - 25) * 4 : 0xffffff;
}

void x_handle_property_notify(const XPropertyEvent *event) {
  // Code waiting for a property change gets the event first. Of the rest only deletions count: the
  // editor's own chunk writes also produce property events on that window, and acting on those
  // would overwrite data not yet read.
  if (x_handle_property_wait(event)) return;
  if (event->state != PropertyDelete) return;
  for (selection_transfer *t = outstanding_transfers.next; t != &outstanding_transfers; t = t->next)
    if (t->dpyinfo->display == event->display && t->requestor == event->window &&
        t->data.property == event->atom) {
      // Return at once: the call may have freed T, so stepping to t->next would read freed memory.
      // One deletion also asks for just one chunk.
      x_continue_selection_transfer(t);
      return;
    }
}

void x_handle_selection_error(uint32_t serial, XErrorEvent *event) {
  // A window that is gone can be asked nothing more; a property atom the
  // requestor made up never gets a chunk, so the transfer would wait for good.
  // Called inside Xlib's error handling: the cancel must make no request.
  if (event->error_code != BadWindow && event->error_code != BadAtom) return;
  for (selection_transfer *t = outstanding_transfers.next, *next; t != &outstanding_transfers; t = next) {
    // NEXT is read before the cancel, which frees T.
    next = t->next;
    if (t->serial != serial) continue;
    // With the flag cleared, the cancel skips its XSelectInput call, the one request it could
    // make.
    t->flags &= ~SELECTED_EVENTS;
    x_cancel_selection_transfer(t);
  }
}

// For a display that is going away: its transfers are dropped without a closing write to their
// requestors.
void x_remove_selection_transfers(x_display_info *dpyinfo) {
  for (selection_transfer *t = outstanding_transfers.next, *next; t != &outstanding_transfers; t = next) {
    next = t->next;
    if (t->dpyinfo == dpyinfo) x_cancel_selection_transfer(t);
  }
}

// ---------------------------------------------------------------------------
// Serving requests.

namespace {

selection_request_entry *current_request() {
  if (!selection_request_stack) rerid_abort(__FILE__, __LINE__, "a conversion outside a selection request");
  return selection_request_stack;
}

void free_converted(selection_request_entry *e) {
  // DATA is null for values that x_start_selection_transfer took over and for strings; in those
  // cases only the node itself is freed here.
  while (selection_data *cs = e->converted) {
    e->converted = cs->next;
    xfree(cs->data);
    xfree(cs);
  }
}

// A PROPERTY of None tells the requestor that the request was refused. The requestor may be gone
// by now, so errors from the send are ignored.
void send_selection_notify(x_display_info *dpyinfo, const selection_input_event *event, Atom property) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = dpyinfo->display;
  reply.xselection.requestor = event->requestor;
  reply.xselection.selection = event->selection;
  reply.xselection.target = event->target;
  reply.xselection.property = property;
  reply.xselection.time = event->time;
  x_ignore_errors_for_next_request(dpyinfo, 0);
  XSendEvent(dpyinfo->display, event->requestor, False, NoEventMask, &reply);
  x_stop_ignoring_errors(dpyinfo);
}

void x_decline_selection_request(x_display_info *dpyinfo, const selection_input_event *event) {
  // A converter may have run Lisp before this point, and the display may have been closed
  // meanwhile; DPYINFO is looked up before anything is read from it.
  if (!display_open_p(dpyinfo)) return;
  block_input();
  send_selection_notify(dpyinfo, event, None);
  XFlush(dpyinfo->display);
  unblock_input();
}

// The order is part of the protocol: the properties are written, or announced as INCR, before the
// SelectionNotify that sends the requestor to read them. For MULTIPLE there is one transfer per
// converted pair but a single notification.
void x_reply_selection_request(selection_request_entry *entry) {
  x_display_info *dpyinfo = entry->dpyinfo;
  const selection_input_event *event = entry->request;
  block_input();
  for (selection_data *cs = entry->converted; cs; cs = cs->next)
    x_start_selection_transfer(dpyinfo, event->requestor, cs);
  send_selection_notify(dpyinfo, event, event->property == None ? event->target : event->property);
  entry->converted_p = true;
  XFlush(dpyinfo->display);
  unblock_input();
}

void pop_selection_request(void *arg) {
  auto *entry = static_cast<selection_request_entry *>(arg);
  block_input();
  selection_request_stack = entry->next;
  xfree(entry);
  unblock_input();
}

// Runs on every exit of the request: a handler's signal still refuses it.
void selection_request_cleanup(void *arg) {
  // Registered after pop_selection_request and therefore run before it, while ENTRY still exists.
  // Values already handed to a transfer are not affected; those converted but not sent are freed.
  auto *entry = static_cast<selection_request_entry *>(arg);
  free_converted(entry);
  if (!entry->converted_p) {
    entry->converted_p = true;
    x_decline_selection_request(entry->dpyinfo, entry->request);
  }
}

// The MULTIPLE request of ENTRY: each pair converted to its property, the
// pairs that failed written back with None.
bool convert_multiple(selection_request_entry *entry, lisp_object selection, bool alternate) {
  // The requestor's property lists pairs of target and property. For [TARGETS A STRING B] with no
  // converter for STRING, it is rewritten as TARGETS, A, STRING, None. The request as a whole
  // succeeds even then; it fails only without a property or when the list is not a vector of even
  // length.
  x_display_info *dpyinfo = entry->dpyinfo;
  const selection_input_event *event = entry->request;
  if (event->property == None) return false;
  lisp_object pairs = x_get_window_property_as_lisp_data(dpyinfo, event->requestor, event->property, QMULTIPLE,
                                                         event->selection, true);
  if (!VECTORP(pairs) || ASIZE(pairs) % 2) return false;
  ptrdiff_t n = ASIZE(pairs);
  USE_SAFE_ALLOCA;
  long *items = static_cast<long *>(SAFE_ALLOCA(size_t(n ? n : 1) * sizeof(long)));
  for (ptrdiff_t j = 0; j < n; j += 2) {
    lisp_object target = AREF(pairs, j), prop = AREF(pairs, j + 1);
    Atom property = SYMBOLP(prop) ? symbol_to_x_atom(dpyinfo, prop) : None;
    // A refused pair does not stop the others. An error signalled by a converter does: it leaves
    // this function, and the cleanup refuses the whole request.
    bool ok = property != None && x_convert_selection(selection, target, property, dpyinfo, alternate);
    items[j] = SYMBOLP(target) ? long(symbol_to_x_atom(dpyinfo, target)) : long(None);
    items[j + 1] = ok ? long(property) : long(None);
  }
  block_input();
  x_ignore_errors_for_next_request(dpyinfo, 0);
  // The pair list goes back before x_reply_selection_request sends the notification, since the
  // requestor reads it to learn which conversions worked.
  XChangeProperty(dpyinfo->display, event->requestor, event->property, dpyinfo->atom_atom_pair, 32,
                  PropModeReplace, reinterpret_cast<unsigned char *>(items), int(n));
  x_stop_ignoring_errors(dpyinfo);
  unblock_input();
  SAFE_FREE();
  x_reply_selection_request(entry);
  return true;
}

// Takes one step only: the name found is not looked up again, so aliases do not chain. Malformed
// entries are passed over, and a name without an alias is returned unchanged.
lisp_object aliased_selection(lisp_object name) {
  lisp_object tail = Vx_selection_alias_alist;
  FOR_EACH_TAIL_SAFE(tail) {
    lisp_object elt = XCAR(tail);
    if (CONSP(elt) && EQ(XCAR(elt), name) && SYMBOLP(XCDR(elt))) return XCDR(elt);
  }
  return name;
}

void x_handle_selection_request(const selection_input_event *event) {
  x_display_info *dpyinfo = event->dpyinfo;
  if (!dpyinfo) return;  // a copy taken onto the deferred stack
  // The alias changes only which record answers. The reply takes its selection from EVENT and so
  // still names the one that was asked for.
  lisp_object selection = aliased_selection(x_atom_to_symbol(dpyinfo, event->selection));
  lisp_object target = x_atom_to_symbol(dpyinfo, event->target);
  lisp_object success = Qnil;
  ptrdiff_t depth = specpdl_depth();

  lisp_object record = x_local_selection(selection, dpyinfo);
  // A request dated before the editor took the selection is meant for the previous owner: with a
  // record of time 500, a request of time 400 is refused. CurrentTime carries no date and passes.
  if (NILP(record) || (event->time != CurrentTime && event->time < record_time(record))) {
    x_decline_selection_request(dpyinfo, event);
  } else {
    // A timestamp one or two past pending_dnd_time selects the record's DND-DATA in place of its
    // value.
    bool alternate = dpyinfo->pending_dnd_time &&
                     (event->time == dpyinfo->pending_dnd_time + 1 || event->time == dpyinfo->pending_dnd_time + 2);
    block_input();
    auto *entry = static_cast<selection_request_entry *>(xzalloc(sizeof(selection_request_entry)));
    entry->next = selection_request_stack;
    entry->dpyinfo = dpyinfo;
    entry->request = event;
    selection_request_stack = entry;
    unblock_input();
    // Unwind handlers run in reverse order: the cleanup frees the values and may send the refusal,
    // then the pop frees ENTRY. Registered the other way round, the cleanup would use freed
    // memory.
    record_unwind_protect_ptr(pop_selection_request, entry);
    record_unwind_protect_ptr(selection_request_cleanup, entry);

    bool ok;
    if (EQ(target, QMULTIPLE)) {
      ok = convert_multiple(entry, selection, alternate);
    } else {
      // An obsolete requestor names no property: the target serves as one.
      Atom property = event->property == None ? event->target : event->property;
      ok = x_convert_selection(selection, target, property, dpyinfo, alternate);
      if (ok) x_reply_selection_request(entry);
    }
    if (ok) {
      success = Qt;
    } else {
      // Marked as answered before the refusal goes out, so that the cleanup does not refuse a
      // second time.
      entry->converted_p = true;
      x_decline_selection_request(dpyinfo, event);
    }
  }
  // The hook also runs after a refusal, with nil as its last argument. The request has been
  // answered by now, so an error in a hook function cannot change what the requestor was told.
  if (!NILP(Vx_sent_selection_functions) && !BASE_EQ(Vx_sent_selection_functions, Qunbound)) {
    lisp_object args[] = {Qx_sent_selection_functions, selection, target, success};
    Frun_hook_with_args(4, args);
  }
  unbind_to(depth, Qnil);
}

void x_handle_selection_clear(const selection_input_event *event) {
  x_display_info *dpyinfo = event->dpyinfo;
  if (!dpyinfo) return;
  lisp_object selection = x_atom_to_symbol(dpyinfo, event->selection);
  lisp_object record = x_local_selection(selection, dpyinfo);
  if (NILP(record)) return;
  // A clear older than the record concerns an earlier ownership that has since been renewed, so
  // the record stays. An equal time counts as current, which x_preserve_selections relies on.
  if (event->time != CurrentTime && event->time < record_time(record)) return;
  // The record goes before the hook runs, so hook functions already find the selection unowned.
  remove_record(dpyinfo->terminal_, record);
  run_lost_hook(selection);
  // Nothing is left to answer the drag's target with.
  if (x_dnd_in_progress && EQ(selection, QXdndSelection)) error("Lost ownership of XdndSelection");
  redisplay_preserve_echo_area(20);
}

void handle_selection_slot(const input_event *e) {
  // The handler gets a copy because it runs Lisp, and the ring slot may be reused before it is
  // done.
  selection_input_event s = selection_event_of(e);
  x_handle_selection_event(&s);
}

}  // namespace

// Converts one target and queues the value on the current request; nothing is sent until
// x_reply_selection_request. False means that the target is refused. It must run inside a request,
// or current_request aborts.
bool x_convert_selection(lisp_object selection, lisp_object target, Atom property, x_display_info *dpyinfo,
                         bool use_alternate) {
  lisp_object value = x_get_local_selection(selection, target, false, dpyinfo, Qnil, use_alternate);
  if (NILP(value) || (CONSP(value) && NILP(XCDR(value)))) return false;
  // Fetched after the converter has run: requests served in the meantime have been popped, so the
  // top is again the one this value belongs to.
  selection_request_entry *entry = current_request();
  // Owned by the request from here, so a signal below cannot leak it.
  auto *cs = static_cast<selection_data *>(xzalloc(sizeof(selection_data)));
  cs->string = Qnil;
  cs->format = 8;
  cs->property = property;
  cs->next = entry->converted;
  entry->converted = cs;
  // lisp_data_to_selection_data clears NEXT. Without putting the link back, the values converted
  // earlier for a MULTIPLE request would drop off the list and not be sent.
  selection_data *below = cs->next;
  lisp_data_to_selection_data(dpyinfo, value, cs);
  cs->next = below;
  cs->property = property;
  return true;
}

void x_handle_selection_event(const selection_input_event *event) {
  // Any kind other than selection_request is handled as a clear, so callers must pass just these
  // two kinds.
  if (event->kind == selection_request)
    x_handle_selection_request(event);
  else
    x_handle_selection_clear(event);
}

// ---------------------------------------------------------------------------
// Deferred requests.

void x_push_selection_request(const selection_input_event *event) {
  auto *p = static_cast<pending_selection_request *>(xmalloc(sizeof(pending_selection_request)));
  p->event = *event;
  p->next = pending_selection_requests;
  pending_selection_requests = p;
}

// Calls nest, and only the outermost one empties the ring. Pair each call with
// x_release_selection_requests_and_flush; the requests are served when the count is back at 0.
void x_defer_selection_requests() {
  block_input();
  if (x_use_pending_selection_requests == 0) {
    int n = kbd_buffer_nr_stored(), leading = 0;
    bool all_selection = true;
    for (int i = 0; i < n; i++) {
      input_event *e = kbd_buffer_queued(i);
      if (e->kind != selection_request && e->kind != selection_clear) {
        all_selection = false;
        continue;
      }
      selection_input_event s = selection_event_of(e);
      x_push_selection_request(&s);
      s.dpyinfo = nullptr;  // the ring's copy does nothing now
      set_selection_event(e, &s);
      // Slots can be taken only from the front of the ring. With request, clear, key, request
      // queued, the first two are fetched away; the last stays behind the key with a null display,
      // and the handlers skip it.
      if (all_selection) leading++;
    }
    input_event skipped;
    for (int i = 0; i < leading; i++) kbd_buffer_fetch(&skipped);
    if (leading) clear_input_pending();
  }
  x_use_pending_selection_requests++;
  unblock_input();
}

// The outermost release serves what has piled up. A release without a matching deferral does
// nothing, since the count must be above 0.
void x_release_selection_requests_and_flush() {
  if (x_use_pending_selection_requests > 0 && --x_use_pending_selection_requests == 0)
    x_handle_pending_selection_requests();
}

void x_handle_pending_selection_requests() {
  while (pending_selection_requests) {
    block_input();
    pending_selection_request *p = pending_selection_requests;
    // The entry is unlinked before its handler runs, as that may run Lisp and push or serve other
    // requests; the loop then reads the head afresh. If a handler signals, the unwinding frees P
    // and the remaining entries stay on the stack.
    pending_selection_requests = p->next;
    selection_input_event event = p->event;
    unblock_input();
    ptrdiff_t depth = specpdl_depth();
    record_unwind_protect_ptr(xfree, p);
    x_handle_selection_event(&event);
    unbind_to(depth, Qnil);
  }
}

bool x_detect_pending_selection_requests() { return pending_selection_requests != nullptr; }

void x_forget_display_selections(x_display_info *dpyinfo) {
  // LINK points at the pointer leading to the current entry, so removing the first entry needs no
  // special case.
  for (pending_selection_request **link = &pending_selection_requests; *link;) {
    pending_selection_request *p = *link;
    if (p->event.dpyinfo == dpyinfo) {
      *link = p->next;
      xfree(p);
    } else {
      link = &p->next;
    }
  }
  // Compact the ring towards the store end, then drop the freed front slots.
  int n = kbd_buffer_nr_stored(), dest = n;
  // Kept events move back over the removed ones in their old order. For A, x, B with x to be
  // dropped, B stays in slot 2, A moves to slot 1 and DEST ends at 1; the loop below then fetches
  // that one unused slot from the front.
  for (int i = n - 1; i >= 0; i--) {
    input_event *e = kbd_buffer_queued(i);
    if ((e->kind == selection_request || e->kind == selection_clear) && selection_event_of(e).dpyinfo == dpyinfo)
      continue;
    if (--dest != i) *kbd_buffer_queued(dest) = *e;
  }
  input_event dropped;
  for (int removed = dest; removed > 0; removed--) {
    // A real kind, so that the fetch takes exactly this slot.
    kbd_buffer_queued(0)->kind = selection_clear;
    kbd_buffer_fetch(&dropped);
  }
  if (dest) clear_input_pending();
  x_remove_selection_transfers(dpyinfo);
}

// ---------------------------------------------------------------------------
// Frames and the event loop.

frame *frame_for_x_selection(lisp_object object) {
  // Nil means the selected frame if it is an X frame, otherwise the first X frame found. A
  // terminal gives one of its live frames, and a frame gives itself. The result is null when no X
  // frame fits, so callers must test it.
  if (NILP(object)) {
    if (x_frame_p(selected_frame)) return XFRAME(selected_frame);
    lisp_object tail, fr;
    FOR_EACH_FRAME(tail, fr) if (x_frame_p(fr)) return XFRAME(fr);
    return nullptr;
  }
  if (TERMINALP(object)) {
    terminal *t = decode_live_terminal(object);
    if (t->type != terminal_x_window) return nullptr;
    lisp_object tail, fr;
    FOR_EACH_FRAME(tail, fr) if (XFRAME(fr)->terminal_ == t && FRAME_LIVE_P(XFRAME(fr))) return XFRAME(fr);
    return nullptr;
  }
  return x_frame_p(object) ? XFRAME(object) : nullptr;
}

lisp_object x_timestamp_for_selection(x_display_info *dpyinfo, lisp_object selection) {
  lisp_object record = x_local_selection(selection, dpyinfo);
  return NILP(record) ? Qnil : record_timestamp(record);
}

void x_clear_frame_selections(frame *f) {
  lisp_object frame_ = make_lisp_frame(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  terminal *t = f->terminal_;
  // Without a connection nothing can be owned again.
  bool reown = dpyinfo && dpyinfo->display;
  lisp_object lost = Qnil;
  // Every record of the frame goes, so that no answer comes from a dead owner.
  for (;;) {
    // The search starts again from the head after each removal, because the hook runs Lisp and may
    // change the list.
    lisp_object record = Qnil;
    for (lisp_object tail = t->selection_alist; CONSP(tail); tail = XCDR(tail))
      if (EQ(record_frame(XCAR(tail)), frame_)) {
        record = XCAR(tail);
        break;
      }
    if (NILP(record)) break;
    // Removed before the hook or the new owner comes into play, so that x_own_selection finds no
    // old record of this frame.
    remove_record(t, record);
    if (reown && x_should_preserve_selection(XCAR(record)))
      lost = Fcons(record, lost);
    else
      run_lost_hook(XCAR(record));
  }
  if (!NILP(lost)) x_preserve_selections(dpyinfo, Fnreverse(lost), frame_);
}

bool x_handle_selection_x_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h) {
  if (!any) return false;  // the toolkit's
  // Zeroed first because a clear fills in fewer fields than a request does.
  selection_input_event s{};
  s.dpyinfo = dpyinfo;
  switch (event->type) {
    case SelectionNotify:
      // Handled at once and not queued: this event answers a request the editor itself made.
      x_handle_selection_notify(&event->xselection);
      return true;
    case SelectionClear:
      x_dnd_note_xm_selection_clear(dpyinfo, &event->xselectionclear);
      s.kind = selection_clear;
      s.selection = event->xselectionclear.selection;
      s.time = event->xselectionclear.time;
      break;
    case SelectionRequest:
      s.kind = selection_request;
      s.requestor = event->xselectionrequest.requestor;
      s.selection = event->xselectionrequest.selection;
      s.target = event->xselectionrequest.target;
      s.property = event->xselectionrequest.property;
      s.time = event->xselectionrequest.time;
      break;
    default:
      return false;
  }
  if (x_use_pending_selection_requests)
    x_push_selection_request(&s);
  else
    set_selection_event(&h->inev, &s);
  if (event->type == SelectionRequest) x_dnd_note_xm_transfer_request(dpyinfo, &event->xselectionrequest);
  return true;
}

void mark_xselect() {
  // A string being sent in chunks may have no other reference left, as the selection can change
  // hands in the middle of a transfer. The null test covers a collection that runs before the
  // sentinel has been linked to itself.
  for (selection_transfer *t = outstanding_transfers.next; t && t != &outstanding_transfers; t = t->next)
    mark_object(t->data.string);
  for (selection_request_entry *e = selection_request_stack; e; e = e->next)
    for (selection_data *cs = e->converted; cs; cs = cs->next) mark_object(cs->string);
}

// ---------------------------------------------------------------------------
// The clipboard manager and preserved selections.

namespace {

lisp_object x_clipboard_manager_save(lisp_object frame_) {
  frame *f = XFRAME(frame_);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  // The property lists the targets the manager should fetch, here UTF8_STRING alone. It has to be
  // in place before the SAVE_TARGETS request that follows.
  long targets = long(dpyinfo->atom_utf8_string);
  block_input();
  XChangeProperty(dpyinfo->display, FRAME_X_WINDOW(f), dpyinfo->atom_rerid_tmp, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&targets), 1);
  unblock_input();
  // A manager that never answers must not keep the editor from going.
  ptrdiff_t depth = specpdl_depth();
  // A timeout of 0 means no limit, so 5000 ms are bound for this one request. A positive setting
  // of the user's is kept, and the unwinding restores the old value even after an error.
  if (x_selection_timeout <= 0) specbind(Qx_selection_timeout, make_fixnum(5000));
  x_get_foreign_selection(QCLIPBOARD_MANAGER, QSAVE_TARGETS, Qnil, XFRAME(frame_));
  unbind_to(depth, Qnil);
  return Qt;
}

// The error normally has the form (SYMBOL DATA ...), of which the first datum is shown; anything
// else is shown whole. Returning lets the deletion of the frame go on.
lisp_object clipboard_manager_error_on_delete(lisp_object err) {
  lisp_object args[] = {
      build_string("X clipboard manager error: %s\nIf the problem persists, set `%s' to nil."),
      CONSP(err) && CONSP(XCDR(err)) ? XCAR(XCDR(err)) : err, build_string("x-select-enable-clipboard-manager")};
  Fmessage(3, args);
  return Qnil;
}

lisp_object clipboard_manager_error_on_exit(lisp_object) {
  fputs("Error saving to X clipboard manager.\n"
        "If the problem persists, set 'x-select-enable-clipboard-manager' to nil.\n",
        stderr);
  return Qnil;
}

// A clipboard manager makes itself known by owning the CLIPBOARD_MANAGER selection; with no owner
// there is nobody to ask.
bool clipboard_manager_present(x_display_info *dpyinfo) {
  block_input();
  Window owner = XGetSelectionOwner(dpyinfo->display, dpyinfo->atom_clipboard_manager);
  unblock_input();
  return owner != None;
}

}  // namespace

void x_clipboard_manager_save_frame(lisp_object frame_) {
  if (NILP(Vx_select_enable_clipboard_manager) || !x_frame_p(frame_)) return;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(XFRAME(frame_));
  lisp_object record = x_local_selection(QCLIPBOARD, dpyinfo);
  // Only the frame that owns the clipboard hands it over. Deleting another frame leaves the
  // selection with its owner, so nothing needs saving.
  if (NILP(record) || !EQ(record_frame(record), frame_) || !clipboard_manager_present(dpyinfo)) return;
  internal_condition_case_1(x_clipboard_manager_save, frame_, Qt, clipboard_manager_error_on_delete);
}

void x_clipboard_manager_save_all() {
  if (NILP(Vx_select_enable_clipboard_manager)) return;
  for (x_display_info *dpyinfo = x_display_list; dpyinfo; dpyinfo = dpyinfo->next) {
    if (!dpyinfo->display) continue;
    lisp_object record = x_local_selection(QCLIPBOARD, dpyinfo);
    if (NILP(record) || !clipboard_manager_present(dpyinfo)) continue;
    lisp_object frame_ = record_frame(record);
    if (!x_frame_p(frame_)) continue;
    message1("Saving clipboard to X clipboard manager...");
    // An error is reported on stderr and the loop moves on, so one failing manager does not keep
    // the clipboards of other displays from being saved.
    internal_condition_case_1(x_clipboard_manager_save, frame_, Qt, clipboard_manager_error_on_exit);
  }
}

bool x_should_preserve_selection(lisp_object name) {
  // A list preserves just the selections it names; any other non-nil value preserves them all.
  if (CONSP(Vx_auto_preserve_selections)) {
    lisp_object tail = Vx_auto_preserve_selections;
    FOR_EACH_TAIL_SAFE(tail) if (EQ(XCAR(tail), name)) return true;
    return false;
  }
  return !NILP(Vx_auto_preserve_selections);
}

void x_preserve_selections(x_display_info *dpyinfo, lisp_object lost, lisp_object frame_) {
  lisp_object new_owner = Qnil, tail, fr;
  FOR_EACH_FRAME(tail, fr) {
    // The new owner must be on the same display, because selections belong to one server. FRAME_
    // is skipped as it is the one going away.
    if (x_frame_p(fr) && !EQ(fr, frame_) && FRAME_DISPLAY_INFO(XFRAME(fr)) == dpyinfo) {
      new_owner = fr;
      break;
    }
  }
  for (lisp_object t = lost; CONSP(t); t = XCDR(t)) {
    // The selection is claimed with its original time, not the present one. The server ignores a
    // claim older than the last change of owner, so a client that took the selection in the
    // meantime keeps it.
    lisp_object record = XCAR(t);
    if (NILP(new_owner))
      run_lost_hook(XCAR(record));
    else
      x_own_selection(XCAR(record), XCAR(XCDR(record)), new_owner, Fnth(make_fixnum(4), record),
                      record_time(record));
  }
  if (NILP(new_owner)) return;
  // The server may have given a selection to another client meanwhile.
  lisp_object taken = Qnil;
  Window window = FRAME_X_WINDOW(XFRAME(new_owner));
  for (lisp_object t = lost; CONSP(t); t = XCDR(t)) {
    lisp_object record = XCAR(t);
    Atom atom = symbol_to_x_atom(dpyinfo, XCAR(record));
    block_input();
    Window owner = XGetSelectionOwner(dpyinfo->display, atom);
    unblock_input();
    if (owner == window) continue;
    taken = Fcons(XCAR(record), taken);
    selection_input_event clear{};
    clear.kind = selection_clear;
    clear.dpyinfo = dpyinfo;
    clear.selection = atom;
    // Carries the record's own time, so that it does not count as outdated in
    // x_handle_selection_clear and the record just made is removed.
    clear.time = record_time(record);
    x_handle_selection_event(&clear);
  }
  for (lisp_object t = Fnreverse(taken); CONSP(t); t = XCDR(t)) run_lost_hook(XCAR(t));
}

// ---------------------------------------------------------------------------
// Primitives.

DEFUN("x-own-selection-internal", Fx_own_selection_internal, Sx_own_selection_internal, 2, 3, 0,
      "Make FRAME (default the selected frame) the owner of the X selection\n"
      "SELECTION (a symbol such as PRIMARY or CLIPBOARD) with VALUE, which the\n"
      "converters of `selection-converter-alist' turn into what requestors ask for.")
(lisp_object selection, lisp_object value, lisp_object frame_) {
  frame *f = frame_for_x_selection(frame_);
  if (!f) error("X selection unavailable for this frame");
  CHECK_SYMBOL(selection);
  if (NILP(value)) error("VALUE may not be nil");
  // A time of 0 makes x_own_selection use the last user time, and nil leaves the record without
  // drag-and-drop data.
  x_own_selection(selection, value, make_lisp_frame(f), Qnil, 0);
  return value;
}

DEFUN("x-disown-selection-internal", Fx_disown_selection_internal, Sx_disown_selection_internal, 1, 3, 0,
      "Give up the X selection SELECTION at TIME-OBJECT (default the last user\n"
      "time) on TERMINAL's display; nil when it was not owned here.")
(lisp_object selection, lisp_object time_object, lisp_object terminal_) {
  frame *f = frame_for_x_selection(terminal_);
  if (!f) return Qnil;
  CHECK_SYMBOL(selection);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  if (NILP(x_local_selection(selection, dpyinfo))) return Qnil;
  Time time = NILP(time_object) ? dpyinfo->last_user_time : Time(cons_to_unsigned(time_object, 0xffffffffu));
  Atom atom = symbol_to_x_atom(dpyinfo, selection);
  block_input();
  XSetSelectionOwner(dpyinfo->display, atom, None, time);
  XFlush(dpyinfo->display);
  unblock_input();
  // The clear is handled here directly, so that the record is gone and the hook has run when this
  // primitive returns. A SelectionClear that arrives from the server later finds no record and
  // does nothing.
  selection_input_event clear{};
  clear.kind = selection_clear;
  clear.dpyinfo = dpyinfo;
  clear.selection = atom;
  clear.time = time;
  x_handle_selection_event(&clear);
  return Qt;
}

DEFUN("x-selection-owner-p", Fx_selection_owner_p, Sx_selection_owner_p, 0, 2, 0,
      "Return t when the editor owns the X selection SELECTION (nil: PRIMARY,\n"
      "t: SECONDARY) on TERMINAL's display.")
(lisp_object selection, lisp_object terminal_) {
  CHECK_SYMBOL(selection);
  if (NILP(selection)) selection = QPRIMARY;
  if (EQ(selection, Qt)) selection = QSECONDARY;
  frame *f = frame_for_x_selection(terminal_);
  if (!f) return Qnil;
  return NILP(x_local_selection(selection, FRAME_DISPLAY_INFO(f))) ? Qnil : Qt;
}

DEFUN("x-get-local-selection", Fx_get_local_selection, Sx_get_local_selection, 0, 2, 0,
      "Convert the local selection record VALUE, (SELECTION-NAME VALUE TIMESTAMP\n"
      "FRAME ...), for TARGET as a request from this editor would.")
(lisp_object value, lisp_object target) {
  // The record comes from Lisp and may have any shape, so its first four elements are checked one
  // by one; x_get_local_selection takes it apart without such tests.
  CHECK_CONS(value);
  lisp_object rest = XCDR(value);
  CHECK_CONS(rest);
  rest = XCDR(rest);
  CHECK_CONS(rest);
  CHECK_INTEGER(XCAR(rest));
  rest = XCDR(rest);
  CHECK_CONS(rest);
  CHECK_LIVE_FRAME(XCAR(rest));
  frame *f = decode_window_system_frame(XCAR(rest));
  lisp_object result = x_get_local_selection(XCAR(value), target, true, FRAME_DISPLAY_INFO(f), value, false);
  // Removes the type, which Lisp callers do not need: (INTEGER 0 5) leaves (0 5), which
  // clean_local_selection_data turns into 5.
  if (CONSP(result) && SYMBOLP(XCAR(result))) {
    result = XCDR(result);
    if (CONSP(result) && NILP(XCDR(result))) result = XCAR(result);
  }
  return clean_local_selection_data(result);
}

DEFUN("x-get-atom-name", Fx_get_atom_name, Sx_get_atom_name, 1, 2, 0,
      "Return the name of the X atom VALUE (a number, or a cons of numbers) on the\n"
      "display of FRAME (nil: the selected frame's); \"\" when it has none.")
(lisp_object value, lisp_object frame_) {
  frame *f = decode_window_system_frame(frame_);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Atom atom = Atom(cons_to_unsigned(value, 0xffffffffu));
  block_input();
  x_catch_errors(dpyinfo->display);
  bool asked;
  char *name = x_get_atom_name(dpyinfo, atom, &asked);
  // The check has to come before the trap is taken down, since it reads the errors caught by it. A
  // failure here gives an empty string, where x_atom_to_symbol gives nil.
  bool failed = asked && x_had_errors_p(dpyinfo->display);
  x_uncatch_errors_after_check();
  unblock_input();
  if (failed) {
    free(name);
    name = nullptr;
  }
  if (!name) return build_string("");
  return take_atom_name(name, [](const char *s, ptrdiff_t n) { return make_string(s, n); });
}

void syms_of_xselect() {
  DEFSYM(QPRIMARY, "PRIMARY");
  DEFSYM(QSECONDARY, "SECONDARY");
  DEFSYM(QSTRING, "STRING");
  DEFSYM(QINTEGER, "INTEGER");
  DEFSYM(QATOM, "ATOM");
  DEFSYM(QCLIPBOARD, "CLIPBOARD");
  DEFSYM(QTIMESTAMP, "TIMESTAMP");
  DEFSYM(QTEXT, "TEXT");
  DEFSYM(QCOMPOUND_TEXT, "COMPOUND_TEXT");
  DEFSYM(QUTF8_STRING, "UTF8_STRING");
  DEFSYM(QDELETE, "DELETE");
  DEFSYM(QMULTIPLE, "MULTIPLE");
  DEFSYM(QINCR, "INCR");
  DEFSYM(Q_RERID_TMP_, "_RERID_TMP_");
  DEFSYM(QTARGETS, "TARGETS");
  DEFSYM(QNULL, "NULL");
  DEFSYM(QXdndSelection, "XdndSelection");
  DEFSYM(QXmTRANSFER_SUCCESS, "XmTRANSFER_SUCCESS");
  DEFSYM(QXmTRANSFER_FAILURE, "XmTRANSFER_FAILURE");
  DEFSYM(QXdndDirectSave0, "XdndDirectSave0");
  DEFSYM(Qtext_plain, "text/plain");
  DEFSYM(QXdndActionDirectSave, "XdndActionDirectSave");
  DEFSYM(Qforeign_selection, "foreign-selection");
  DEFSYM(QCLIPBOARD_MANAGER, "CLIPBOARD_MANAGER");
  DEFSYM(QSAVE_TARGETS, "SAVE_TARGETS");
  DEFSYM(Qx_auto_preserve_selections, "x-auto-preserve-selections");
  DEFSYM(Qx_lost_selection_functions, "x-lost-selection-functions");
  DEFSYM(Qx_sent_selection_functions, "x-sent-selection-functions");
  DEFSYM(Qx_selection_timeout, "x-selection-timeout");

  DEFVAR_LISP("selection-converter-alist", Vselection_converter_alist,
              "An alist from target symbols to the functions that convert a selection for them.\n"
              "Each is called with the selection name, the target (nil for requests made by\n"
              "this editor) and the value, and returns the data or (TYPE . DATA), or nil to refuse.");
  Vselection_converter_alist = Qnil;
  DEFVAR_LISP("x-lost-selection-functions", Vx_lost_selection_functions,
              "Functions run with the selection name when the editor no longer owns an X selection.");
  Vx_lost_selection_functions = Qnil;
  DEFVAR_LISP("x-sent-selection-functions", Vx_sent_selection_functions,
              "Functions run with the selection, the target and whether it was sent, after\n"
              "each request for a selection the editor owns.");
  Vx_sent_selection_functions = Qnil;
  DEFVAR_INT("x-selection-timeout", x_selection_timeout,
             "Milliseconds to wait for another client during a selection transfer; 0: no limit.");
  x_selection_timeout = 0;
  DEFVAR_LISP("x-treat-local-requests-remotely", Vx_treat_local_requests_remotely,
              "Non-nil gives converters the target of requests made by this editor too.");
  Vx_treat_local_requests_remotely = Qnil;
  DEFVAR_LISP("x-selection-alias-alist", Vx_selection_alias_alist,
              "An alist from selection names requested to the names whose values answer them.");
  Vx_selection_alias_alist = Qnil;
  DEFVAR_LISP("x-select-enable-clipboard-manager", Vx_select_enable_clipboard_manager,
              "Non-nil hands the clipboard to a clipboard manager when its frame or the editor goes.");
  Vx_select_enable_clipboard_manager = Qt;

  // Runs now and again after a dumped image is loaded, as addresses of functions and of the
  // sentinel may differ in the new process. The sentinel must be linked to itself before any
  // transfer starts, because link_transfer follows its NEXT without a test.
  pdumper_do_now_and_after_load([] {
    outstanding_transfers.next = outstanding_transfers.last = &outstanding_transfers;
    set_gc_mark_hook(GC_MARK_XSELECT, mark_xselect);
    x_handle_selection_event_hook = handle_selection_slot;
    x_detect_pending_selection_requests_hook = x_detect_pending_selection_requests;
    x_handle_pending_selection_requests_hook = x_handle_pending_selection_requests;
  });
}
