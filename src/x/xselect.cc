// X selections and the conversions between Lisp values and X property data
// (8, 16 and 32-bit items, atoms, integers, strings and vectors) that
// selections, window properties and client messages share.

#include "xselect.h"

#include <X11/Xatom.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "bignum.h"
#include "eval.h"
#include "fns.h"
#include "globals.h"
#include "lread.h"
#include "rerid.h"
#include "xfns.h"

// ---- Stand-in until X selections: ownership, requests, INCR transfers and the clipboard manager: no frame owns a selection ----
void x_clipboard_manager_save_frame(lisp_object frame) { (void)frame; }
void x_clear_frame_selections(frame *f) { (void)f; }
void x_handle_selection_error(uint32_t serial, XErrorEvent *event) { (void)serial, (void)event; }
// ---- End of stand-in ----
// ---- Stand-in until X selections: ownership, requests, INCR transfers and the clipboard manager: requests are never deferred, so none wait ----
void x_defer_selection_requests() {}
void x_release_selection_requests_and_flush() {}
void x_handle_pending_selection_requests() {}
// ---- End of stand-in ----

namespace {

// The atoms known without asking the server: the protocol's own and the
// display record's.
struct predefined_selection_atom {
  lisp_object symbol;
  Atom atom;
};
constexpr predefined_selection_atom protocol_atoms[] = {
    {QPRIMARY, XA_PRIMARY}, {QSECONDARY, XA_SECONDARY}, {QATOM, XA_ATOM}, {QINTEGER, XA_INTEGER},
    {QSTRING, XA_STRING},
};
struct record_selection_atom {
  lisp_object symbol;
  Atom x_display_info::*field;
};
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
  uint32_t v;
  memcpy(&v, data + 4 * i, 4);
  return v;
}
uint16_t item16(const unsigned char *data, ptrdiff_t i) {
  uint16_t v;
  memcpy(&v, data + 2 * i, 2);
  return v;
}

lisp_object item_integer(uint32_t v, bool is_signed) { return is_signed ? make_int(int32_t(v)) : make_uint(v); }
lisp_object item_integer(uint16_t v, bool is_signed) {
  return make_fixnum(is_signed ? intmax_t(int16_t(v)) : intmax_t(v));
}

bool fixnum_in_short_p(lisp_object o) {
  return FIXNUMP(o) && XFIXNUM(o) >= -32768 && XFIXNUM(o) <= 32767;
}

// An integer datum: a number, or a cons of an integer and a fixnum (or a list of them).
bool integer_datum_p(lisp_object o) {
  if (INTEGERP(o)) return true;
  if (!CONSP(o) || !INTEGERP(XCAR(o))) return false;
  lisp_object rest = XCDR(o);
  return FIXNUMP(rest) || (CONSP(rest) && FIXNUMP(XCAR(rest)));
}

intmax_t signed_32_item(lisp_object o) { return cons_to_signed(o, -2147483648LL, 4294967295LL); }

// CS holds a copy of the N FORMAT-bit ITEMS (shorts or longs), which it owns.
void set_items(selection_data *cs, int format, ptrdiff_t n, const void *items) {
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

Atom symbol_to_x_atom(x_display_info *dpyinfo, lisp_object sym) {
  if (NILP(sym)) return None;
  for (const auto &p : protocol_atoms)
    if (EQ(sym, p.symbol)) return p.atom;
  for (const auto &r : record_atoms)
    if (EQ(sym, r.symbol)) return dpyinfo->*r.field;
  if (!SYMBOLP(sym)) rerid_abort(__FILE__, __LINE__, "an atom of a non-symbol");
  block_input();
  Atom atom = x_intern_cached_atom(dpyinfo, SSDATA(SYMBOL_NAME(sym)), false);
  unblock_input();
  return atom;
}

lisp_object x_atom_to_symbol(x_display_info *dpyinfo, Atom atom) {
  if (atom == None) return Qnil;
  for (const auto &p : protocol_atoms)
    if (atom == p.atom) return p.symbol;
  if (!dpyinfo || !dpyinfo->display) return Qnil;
  for (const auto &r : record_atoms)
    if (atom == dpyinfo->*r.field) return r.symbol;
  block_input();
  x_catch_errors(dpyinfo->display);
  bool asked;
  char *name = x_get_atom_name(dpyinfo, atom, &asked);
  if (asked && x_had_errors_p(dpyinfo->display)) {
    free(name);
    name = nullptr;
  }
  x_uncatch_errors_after_check();
  unblock_input();
  if (!name) return Qnil;
  return take_atom_name(name, intern_1);
}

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

ptrdiff_t x_fill_property_data(x_display_info *dpyinfo, lisp_object list, void *ret, ptrdiff_t nelements_max,
                               int format) {
  ptrdiff_t n = 0;
  auto *bytes = static_cast<unsigned char *>(ret);
  for (lisp_object tail = list; CONSP(tail) && n < nelements_max; tail = XCDR(tail), n++) {
    lisp_object o = XCAR(tail);
    intmax_t val;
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
        bytes[n] = (unsigned char)val;
        break;
      case 16: {
        if (!((val >= -32768 && val <= 65535) || (val >= 0xffff8000LL && val <= 0xffffffffLL)))
          error("Out of `short' range");
        auto s = (unsigned short)val;
        memcpy(bytes + 2 * n, &s, 2);
        break;
      }
      default: {
        long l = long(val);
        memcpy(bytes + sizeof(long) * size_t(n), &l, sizeof l);
        break;
      }
    }
  }
  return n;
}

lisp_object x_property_data_to_lisp(frame *f, const unsigned char *data, Atom type, int format,
                                    unsigned long size) {
  ptrdiff_t nbytes;
  if (format < 0 || size > (unsigned long)PTRDIFF_MAX || ckd_mul(&nbytes, ptrdiff_t(size), ptrdiff_t(format / 8)))
    memory_full(SIZE_MAX);
  return selection_data_to_lisp_data(FRAME_DISPLAY_INFO(f), data, nbytes, type, format);
}

lisp_object selection_data_to_lisp_data(x_display_info *dpyinfo, const unsigned char *data, ptrdiff_t size,
                                        Atom type, int format) {
  if (dpyinfo && type == dpyinfo->atom_null) return QNULL;
  if (format == 8) {
    lisp_object str = make_unibyte_string(reinterpret_cast<const char *>(data), size);
    lisp_object kind = dpyinfo && type == dpyinfo->atom_compound_text ? QCOMPOUND_TEXT
                       : dpyinfo && type == dpyinfo->atom_utf8_string ? QUTF8_STRING
                                                                      : QSTRING;
    Fput_text_property(make_fixnum(0), make_fixnum(SCHARS(str)), Qforeign_selection, kind, str);
    return str;
  }
  if (type == XA_ATOM || (dpyinfo && type == dpyinfo->atom_atom_pair)) {
    if (size == 4) return x_atom_to_symbol(dpyinfo, item32(data, 0));
    ptrdiff_t n = size / 4;
    lisp_object v = make_vector(n, Qnil);
    for (ptrdiff_t i = 0; i < n; i++) ASET(v, i, x_atom_to_symbol(dpyinfo, item32(data, i)));
    return v;
  }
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

void lisp_data_to_selection_data(x_display_info *dpyinfo, lisp_object obj, selection_data *cs) {
  lisp_object type = Qnil;
  if (CONSP(obj) && SYMBOLP(XCAR(obj))) {
    type = XCAR(obj);
    obj = XCDR(obj);
    if (CONSP(obj) && NILP(XCDR(obj))) obj = XCAR(obj);
  }
  cs->data = nullptr;
  cs->string = Qnil;
  cs->size = 0;
  cs->next = nullptr;
  lisp_object default_type;

  if (EQ(obj, QNULL) || EQ(type, QNULL)) {
    cs->format = 32;
    cs->type = symbol_to_x_atom(dpyinfo, QNULL);
    return;
  }
  if (STRINGP(obj)) {
    if (STRING_MULTIBYTE(obj) && SCHARS(obj) != SBYTES(obj)) error("Non-ASCII string must be encoded in advance");
    cs->format = 8;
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
    if (SYMBOLP(AREF(obj, 0))) {
      for (ptrdiff_t i = 0; i < n; i++)
        if (!SYMBOLP(AREF(obj, i))) error("All elements of selection vector must have same type");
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
      for (ptrdiff_t i = 0; i < n && shorts; i++) shorts = fixnum_in_short_p(AREF(obj, i));
      if (shorts) {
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
  cs->type = symbol_to_x_atom(dpyinfo, NILP(type) ? default_type : type);
}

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
}
