// X keyboard input: what the display's modifier bits mean to the editor,
// turning key presses into key events, and following keyboard-mapping
// changes.  Owns the compose state shared by lookups without an input method.
#include <alloca.h>

#include <cstring>

#include <X11/keysym.h>

#include "alloc.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "xdisp.h"
#include "window.h"
#include "xfns.h"
#include "xterm-display.h"
#include "xterm-dnd.h"

// Only the lookup without an input method or Xkb description passes this on from one press to the
// next, which lets a multi-key sequence build up. A press with Meta, a lookup that ends a sequence
// and a mouse button event all zero it.
XComposeStatus compose_status;

namespace {

// A key buffer too big for the stack, freed when the event handler returns.
char *key_heap_buffer;

constexpr int KEY_BUFFER_SIZE = 513;
// A retry buffer up to this size comes from alloca, a larger one from the heap. A 600-byte text
// needs 601 bytes and stays on the stack; one of 20000 does not.
constexpr int KEY_STACK_LIMIT = 16384;

// A heap buffer of SIZE bytes for a lookup that needs more than the stack gives.
char *heap_key_buffer(int size) {
  // The previous buffer goes first, so at most one is held and a pointer from an earlier call is
  // dead from here on.
  x_release_key_buffer();
  key_heap_buffer = static_cast<char *>(xmalloc(size_t(size)));
  return key_heap_buffer;
}

// The editor bit a `x-*-keysym' variable's value VALUE stands for, else DEFAULT.
int keysym_variable_bit(lisp_object value, int default_bit) {
  if (SYMBOLP(value)) {
    // The variable names a symbol, and that symbol's property holds the bit. A symbol without a
    // fixnum there falls through to the default.
    lisp_object bit = Fget(value, Qmodifier_value);
    if (FIXNUMP(bit)) return int(XFIXNUM(bit));
  }
  return default_bit;
}

void clear_masks(x_display_info *d) {
  // Both ways of finding the meanings add bits with |=, so bits left from an earlier mapping would
  // survive without this.
  d->meta_mod_mask = d->shift_lock_mask = d->alt_mod_mask = d->super_mod_mask = d->hyper_mod_mask = 0;
}

// The rules both ways end with: Alt is Meta when nothing else is, and Super
// wins over Hyper.
void settle_masks(x_display_info *d) {
  // With only Alt keys on Mod1, alt is 8 and meta 0, so meta becomes 8 and alt 0. With Meta and
  // Alt both on Mod1, both are 8 and alt loses the bit, so one press never counts as both.
  if (d->meta_mod_mask == 0) {
    d->meta_mod_mask = d->alt_mod_mask;
    d->alt_mod_mask = 0;
  } else {
    d->alt_mod_mask &= ~d->meta_mod_mask;
  }
  d->hyper_mod_mask &= ~d->super_mod_mask;
}

// The Xkb way: each virtual modifier's real bits by its name.
void xkb_modifier_meanings(x_display_info *d) {
  XkbDescPtr xkb = d->xkb_desc;
  for (int i = 0; i < XkbNumVirtualMods; i++) {
    // The real modifier bits bound to virtual modifier I. An unbound one gives 0 and adds nothing
    // below.
    unsigned mask = xkb->server->vmods[i];
    Atom name = xkb->names->vmods[i];
    if (name == None) continue;
    if (name == d->atom_meta)
      d->meta_mod_mask |= int(mask);
    else if (name == d->atom_alt)
      d->alt_mod_mask |= int(mask);
    else if (name == d->atom_super)
      d->super_mod_mask |= int(mask);
    else if (name == d->atom_hyper)
      d->hyper_mod_mask |= int(mask);
    else if (name == d->atom_shiftlock)
      d->shift_lock_mask |= int(mask);
  }
  settle_masks(d);
}

// The last test takes in every key that brought no text, modifier keys such as Shift_L among them,
// so a caller must rule those out with modifier_key_p.
bool function_key_p(KeySym k, int nbytes) {
  return (k >= XK_BackSpace && k <= XK_Escape) || k == XK_Delete || (k >= 0xFE20 && k <= 0xFE34) ||
         (k >= 0xFF50 && k <= 0xFF6B) || (k >= 0xFE50 && k <= 0xFE5C) || (k >= 0xFE5E && k <= 0xFE62) ||
         (k >= 0xFF80 && k <= 0xFFE0) || (k & (1 << 28)) || (k != NoSymbol && nbytes == 0);
}

// Mode_switch and Num_Lock lie outside both ranges and are tested singly.
bool modifier_key_p(KeySym k) {
  return (k >= XK_Shift_L && k <= XK_Hyper_R) || (k >= XK_ISO_Lock && k <= XK_ISO_Last_Group_Lock) ||
         k == XK_Mode_switch || k == XK_Num_Lock;
}

// Fill EV from KEYSYM and the NBYTES of text in BUF coded as CODING;
// false when the key makes no event.
bool classify_key(input_event *ev, KeySym keysym, const char *buf, int nbytes, lisp_object coding) {
  // These keysyms equal their character codes. Control was taken out of the state before the
  // lookup, so C-a arrives here as 97 and keeps Control in the event's modifiers.
  if (keysym >= 32 && keysym < 128) {
    ev->kind = ascii_keystroke;
    ev->code = uint32_t(keysym);
    return true;
  }
  // Unicode keysyms are the code point plus 0x1000000: 0x10020AC gives the multibyte code 0x20AC,
  // and 0x1000041 gives plain ASCII 0x41.
  if (keysym >= 0x1000000 && keysym <= 0x110FFFF) {
    ev->kind = keysym <= 0x100007F ? ascii_keystroke : multibyte_keystroke;
    ev->code = uint32_t(keysym & 0xFFFFFF);
    return true;
  }
  // The range test comes before make_fixnum, since a larger keysym has no fixnum to look up.
  if (HASH_TABLE_P(Vx_keysym_table) && keysym <= uintmax_t(MOST_POSITIVE_FIXNUM)) {
    lisp_object c = Fgethash(make_fixnum(intmax_t(keysym)), Vx_keysym_table, Qnil);
    if (FIXNUMP(c) && XFIXNUM(c) >= 0 && XFIXNUM(c) <= UINT32_MAX) {
      ev->kind = XFIXNUM(c) < 256 ? ascii_keystroke : multibyte_keystroke;
      ev->code = uint32_t(XFIXNUM(c));
      return true;
    }
  }
  // Tested before the text, so that Return, which brings a byte with it, becomes a function key
  // and not a string.
  if (function_key_p(keysym, nbytes) && !modifier_key_p(keysym)) {
    ev->kind = function_key;
    ev->code = uint32_t(keysym);
    return true;
  }
  // The bytes are not decoded here. They travel in ARG as a unibyte string whose coding property
  // names their encoding, and code 0 goes with them.
  if (nbytes > 0) {
    ev->kind = multibyte_keystroke;
    ev->code = 0;
    lisp_object text = make_unibyte_string(buf, nbytes);
    Fput_text_property(make_fixnum(0), make_fixnum(SCHARS(text)), Qcoding, coding, text);
    ev->arg = text;
    return true;
  }
  // A bare Shift_L ends here: it is no character, it is ruled out as a function key, and it
  // brought no text.
  return false;
}

}  // namespace

void x_release_key_buffer() {
  xfree(key_heap_buffer);
  // Cleared so that a second call, or the next heap_key_buffer, does not free the same memory
  // again.
  key_heap_buffer = nullptr;
}

// The string belongs to Xlib and must not be changed or freed. It is null for a keysym without a
// name.
const char *get_keysym_name(ptrdiff_t keysym) { return XKeysymToString(KeySym(keysym)); }

// ---------------------------------------------------------------------------
// Modifier meanings.

void x_modifier_meanings_from_core_map(x_display_info *d, const KeySym *syms, int min_code, int max_code,
                                       int syms_per_code, const XModifierKeymap *modmap) {
  clear_masks(d);
  // Without a map, Mod1 is taken as Meta and Mod2 as Super. These are already distinct, so
  // settle_masks is not needed.
  if (!syms || !modmap) {
    d->meta_mod_mask = Mod1Mask;
    d->super_mod_mask = Mod2Mask;
    return;
  }
  int per_row = modmap->max_keypermod;
  // Shift, Lock and Control have fixed meanings, so the first three rows are passed over.
  for (int row = Mod1MapIndex; row <= Mod5MapIndex; row++) {
    // Rows stand in the order of the state bits: Mod1's row is 3, and 1 << 3 is 8, which is
    // Mod1Mask.
    int bit = 1 << row;
    bool alt_or_meta = false;
    bool row_done = false;
    for (int k = 0; k < per_row && !row_done; k++) {
      KeyCode code = modmap->modifiermap[row * per_row + k];
      // Code 0 marks an empty slot, and a code outside the range would index outside SYMS.
      if (code == 0 || code < min_code || code > max_code) continue;
      // Keycode 64 with a lowest code of 8 and 4 keysyms per code starts at 56 * 4 = 224.
      const KeySym *key_syms = syms + (code - min_code) * syms_per_code;
      for (int s = 0; s < syms_per_code && !row_done; s++) {
        switch (key_syms[s]) {
          case XK_Meta_L:
          case XK_Meta_R:
            d->meta_mod_mask |= bit;
            alt_or_meta = true;
            break;
          case XK_Alt_L:
          case XK_Alt_R:
            d->alt_mod_mask |= bit;
            alt_or_meta = true;
            break;
          case XK_Super_L:
          case XK_Super_R:
            // Alt or Meta seen earlier in the row keeps the row: Alt_L followed by Super_L sets
            // only the Alt bit. In the other order Super ends the row before Alt is reached.
            if (!alt_or_meta) d->super_mod_mask |= bit;
            row_done = true;  // one meaning per row
            break;
          case XK_Hyper_L:
          case XK_Hyper_R:
            if (!alt_or_meta) d->hyper_mod_mask |= bit;
            row_done = true;
            break;
          // Ends the row without a bit; shift_lock_mask stays 0 when the meanings come from this
          // map.
          case XK_Shift_Lock: row_done = true; break;
          default: break;
        }
      }
    }
  }
  settle_masks(d);
}

void x_find_modifier_meanings(x_display_info *d) {
  clear_masks(d);
  XkbDescPtr xkb = d->xkb_desc;
  // Both parts are needed, the server part for the bits and the names part to tell which modifier
  // they belong to. Lacking either, the core map decides.
  if (xkb && xkb->server && xkb->names) {
    xkb_modifier_meanings(d);
    return;
  }
  int min_code = 0, max_code = 0, per_code = 0;
  XDisplayKeycodes(d->display, &min_code, &max_code);
  KeySym *syms = XGetKeyboardMapping(d->display, KeyCode(min_code), max_code - min_code + 1, &per_code);
  if (!syms) {
    x_modifier_meanings_from_core_map(d, nullptr, 0, 0, 0, nullptr);
    return;
  }
  XModifierKeymap *modmap = XGetModifierMapping(d->display);
  // MODMAP may be null here, which brings the Mod1 and Mod2 defaults.
  x_modifier_meanings_from_core_map(d, syms, min_code, max_code, per_code, modmap);
  XFree(syms);
  // The display keeps the new map in place of the old one, which is freed first. The keysyms were
  // needed only for the call above.
  if (d->modmap) XFreeModifiermap(d->modmap);
  d->modmap = modmap;
}

// Bits are gathered with |, so two X modifiers whose variables name the same editor bit merge into
// one. Caps Lock's bit counts for nothing unless shift_lock_mask holds it.
int x_x_to_rerid_modifiers(x_display_info *d, int state) {
  int r = 0;
  if (state & (ShiftMask | d->shift_lock_mask)) r |= shift_modifier;
  if (state & ControlMask) r |= keysym_variable_bit(Vx_ctrl_keysym, ctrl_modifier);
  if (state & d->meta_mod_mask) r |= keysym_variable_bit(Vx_meta_keysym, meta_modifier);
  if (state & d->alt_mod_mask) r |= keysym_variable_bit(Vx_alt_keysym, alt_modifier);
  if (state & d->super_mod_mask) r |= keysym_variable_bit(Vx_super_keysym, super_modifier);
  if (state & d->hyper_mod_mask) r |= keysym_variable_bit(Vx_hyper_keysym, hyper_modifier);
  return r;
}

// Not an exact inverse of x_x_to_rerid_modifiers: when two variables name the same editor bit, the
// X masks of both come back, and Shift gives ShiftMask but not the shift lock bits.
int x_rerid_to_x_modifiers(x_display_info *d, intmax_t modifiers) {
  int r = 0;
  if (modifiers & keysym_variable_bit(Vx_alt_keysym, alt_modifier)) r |= d->alt_mod_mask;
  if (modifiers & keysym_variable_bit(Vx_super_keysym, super_modifier)) r |= d->super_mod_mask;
  if (modifiers & keysym_variable_bit(Vx_hyper_keysym, hyper_modifier)) r |= d->hyper_mod_mask;
  if (modifiers & shift_modifier) r |= ShiftMask;
  if (modifiers & keysym_variable_bit(Vx_ctrl_keysym, ctrl_modifier)) r |= ControlMask;
  if (modifiers & keysym_variable_bit(Vx_meta_keysym, meta_modifier)) r |= d->meta_mod_mask;
  return r;
}

lisp_object x_get_keyboard_modifiers(x_display_info *d) {
  // With neither an Xkb description nor a stored modifier map, the masks may not have been worked
  // out yet.
  if (!d->xkb_desc && !d->modmap) x_find_modifier_meanings(d);
  return list5(make_fixnum(d->hyper_mod_mask), make_fixnum(d->super_mod_mask), make_fixnum(d->alt_mod_mask),
               make_fixnum(d->shift_lock_mask), make_fixnum(d->meta_mod_mask));
}

// ---------------------------------------------------------------------------
// Key presses.

namespace {

// The input method's pre-edit spot at F's cursor, and its status area.
void place_input_method_areas(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (!out->input_context || !WINDOWP(f->selected_window)) return;
  window *w = XWINDOW(f->selected_window);
  xic_set_preeditarea(w, w->cursor.x, w->cursor.y);
  if (out->input_style & XIMStatusArea) xic_set_statusarea(f);
}

}  // namespace

// Looks the key up by input method, Xkb or core Xlib, lets a drag, the quit key and an unfinished
// compose sequence take it, then leaves the event in H->inev. It returns false only while a popup
// is up; true does not mean that an event was made.
bool x_handle_key_press(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h) {
  const XKeyEvent &key = event->xkey;
  x_display_set_last_user_time(dpyinfo, key.time, key.send_event, true);
  // Typing ends the wait for the click that focuses a frame, so the next click counts as a real
  // one.
  ignore_next_mouse_click_timeout = 0;
  if (popup_activated()) return false;

  // Typing hides the mouse highlight.
  mouse_highlight_info *hl = &dpyinfo->mouse_highlight;
  if (!hl->hidden && FIXNUMP(Vmouse_highlight) &&
      (!any || (!EQ(any->tool_bar_window, hl->window) && !EQ(any->tab_bar_window, hl->window)))) {
    // Read before the highlight is cleared, so the flush below does not depend on what clearing
    // does to HL.
    frame *mouse_frame = hl->mouse_frame;
    clear_mouse_face(hl);
    hl->hidden = true;
    // The cleared highlight must reach the screen of a double-buffered frame.
    if (mouse_frame) x_flush_dirty_back_buffer_on(mouse_frame);
  }
  if (!any) return true;

  // The event is const, and the lookups must see a changed state.
  XKeyEvent copy = key;
  x_frame_output *out = FRAME_X_OUTPUT(any);
  // Only coordinates relative to the frame's own window give its origin: x_root 500 with x 20 puts
  // it at 480.
  if (copy.window == FRAME_X_WINDOW(any)) {
    out->root_offset_known = true;
    out->root_offset_x = copy.x_root - copy.x;
    out->root_offset_y = copy.y_root - copy.y;
  }

  // The extra modifiers are editor bits and must become X bits before they can join the state.
  int modifiers = int(copy.state) | x_rerid_to_x_modifiers(dpyinfo, extra_keyboard_modifiers);
  // The lookup sees only what is left, such as Shift and Lock, so C-a looks up as a plain `a'. The
  // removed bits stay in MODIFIERS and reach the event from there.
  copy.state = unsigned(modifiers & ~(ControlMask | dpyinfo->meta_mod_mask | dpyinfo->super_mod_mask |
                                      dpyinfo->hyper_mod_mask | dpyinfo->alt_mod_mask));
  if (modifiers & dpyinfo->meta_mod_mask) memset(&compose_status, 0, sizeof compose_status);

  char stack_buffer[KEY_BUFFER_SIZE];
  char *buf = stack_buffer;
  int size = KEY_BUFFER_SIZE;
  KeySym keysym = NoSymbol;
  int nbytes = 0;
  lisp_object coding;
  if (out->input_context) {
    Status status = 0;
    nbytes = XmbLookupString(out->input_context, &copy, buf, size, &keysym, &status);
    if (status == XBufferOverflow) {
      // On overflow the call returns the size the text needs and can be repeated with the same
      // event.
      size = nbytes + 1;
      // The alloca must stand in this function, not in a helper, because classify_key still reads
      // the buffer further down.
      buf = size <= KEY_STACK_LIMIT ? static_cast<char *>(alloca(size_t(size))) : heap_key_buffer(size);
      nbytes = XmbLookupString(out->input_context, &copy, buf, size, &keysym, &status);
    }
    switch (status) {
      case XLookupNone: return true;
      // Only text came back and the keysym is not set, so NoSymbol steers classify_key to its text
      // branch.
      case XLookupChars: keysym = NoSymbol; break;
      case XLookupKeySym:
      case XLookupBoth: break;
      default: rerid_abort(__FILE__, __LINE__, "an input method lookup status of no known kind");
    }
    coding = SYMBOLP(Vx_input_coding_system) ? Vx_input_coding_system
             : !NILP(dpyinfo->xim_coding)     ? dpyinfo->xim_coding
                                              : Vlocale_coding_system;
  } else if (dpyinfo->xkb_desc) {
    unsigned consumed = 0;
    KeySym code_sym = NoSymbol;
    if (!XkbTranslateKeyCode(dpyinfo->xkb_desc, KeyCode(copy.keycode), copy.state, &consumed, &code_sym)) {
      place_input_method_areas(any);
      return true;
    }
    keysym = code_sym;
    int overflow = 0;
    // Modifiers already used to choose the keysym are taken out, so that Shift, for one, is not
    // applied twice.
    unsigned mods = copy.state & ~consumed;
    nbytes = XkbTranslateKeySym(dpyinfo->display, &keysym, mods, buf, size, &overflow);
    if (overflow) {
      // OVERFLOW counts the bytes that did not fit, so the new size is the old one plus that.
      size += overflow;
      buf = size <= KEY_STACK_LIMIT ? static_cast<char *>(alloca(size_t(size))) : heap_key_buffer(size);
      // The first call may have changed the keysym through its pointer, so the retry starts from
      // the original.
      keysym = code_sym;
      overflow = 0;
      nbytes = XkbTranslateKeySym(dpyinfo->display, &keysym, mods, buf, size, &overflow);
      // The text still does not fit, so it is dropped and the keysym alone decides the event.
      if (overflow) nbytes = 0;
    }
    coding = Qnil;
  } else {
    nbytes = XLookupString(&copy, buf, size, &keysym, &compose_status);
    // XLookupString gives its text in Latin-1.
    coding = Qlatin_1;
  }
  if (nbytes < 0) nbytes = 0;

  if (x_dnd_note_key_press(dpyinfo, keysym)) return true;
  // The quit key: twice within 350 ms quits, and never makes an event.
  if (dpyinfo->quit_keysym && keysym == dpyinfo->quit_keysym) {
    Time previous = dpyinfo->quit_keysym_time;
    // Presses at 1000 and 1300 are 300 ms apart and quit. At 1000 and 1400 they do not, and the
    // second becomes the first of a new pair. A stored time of 0 means no earlier press.
    if (previous && copy.time >= previous && copy.time - previous <= 350) Vquit_flag = Qt;
    dpyinfo->quit_keysym_time = copy.time;
    return true;
  }
  if (compose_status.chars_matched > 0 && nbytes == 0) return true;  // a compose sequence goes on
  memset(&compose_status, 0, sizeof compose_status);

  input_event *ev = &h->inev;
  ev->frame_or_window = make_lisp_frame(any);
  // Taken from MODIFIERS and not from the copy's state, which has lost Control, Meta and the
  // others.
  ev->modifiers = uint32_t(x_x_to_rerid_modifiers(dpyinfo, modifiers));
  ev->timestamp = copy.time;
  if (!classify_key(ev, keysym, buf, nbytes, coding)) {
    ev->kind = no_event;
    ev->frame_or_window = Qnil;
  }
  // Text the input method committed leaves the cursor where it was.
  if (keysym != NoSymbol) place_input_method_areas(any);
  return true;
}

// ---------------------------------------------------------------------------
// Mapping changes.

void x_handle_mapping_notify(x_display_info *dpyinfo, const XEvent *event) {
  XMappingEvent copy = event->xmapping;
  switch (copy.request) {
    case MappingModifier:
      x_find_modifier_meanings(dpyinfo);
      XRefreshKeyboardMapping(&copy);
      break;
    // Modifier meanings are left as they are; only Xlib's cached keyboard map is renewed.
    case MappingKeyboard: XRefreshKeyboardMapping(&copy); break;
    default: break;
  }
}

void x_handle_xkb_event(x_display_info *dpyinfo, const XEvent *event) {
  x_dnd_handle_event(dpyinfo, event);  // a drag follows the modifier state
  XkbEvent copy;
  // XkbEvent is a union that has a whole XEvent as one member, so the copy fits.
  memcpy(&copy, event, sizeof *event);
  if (copy.any.xkb_type != XkbNewKeyboardNotify && copy.any.xkb_type != XkbMapNotify) return;
  XkbRefreshKeyboardMapping(&copy.map);
  constexpr unsigned parts = XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask | XkbVirtualModsMask;
  Display *dpy = dpyinfo->display;
  if (dpyinfo->xkb_desc) {
    if (XkbGetUpdatedMap(dpy, parts, dpyinfo->xkb_desc) == Success) {
      // The map update does not bring the names, and the modifier meanings are found by name.
      XkbGetNames(dpy, XkbAllNamesMask, dpyinfo->xkb_desc);
    } else {
      XkbFreeKeyboard(dpyinfo->xkb_desc, XkbAllComponentsMask, True);
      // With no description left, key presses and modifier meanings go the core way, and the next
      // event of these kinds tries to fetch one again.
      dpyinfo->xkb_desc = nullptr;
    }
  } else {
    dpyinfo->xkb_desc = XkbGetMap(dpy, parts, XkbUseCoreKbd);
    if (dpyinfo->xkb_desc) XkbGetNames(dpy, XkbAllNamesMask, dpyinfo->xkb_desc);
  }
  // Must come last, since it reads the bits and names fetched above.
  x_find_modifier_meanings(dpyinfo);
}
