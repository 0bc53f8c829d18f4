// The event loop's branches for the life of frame windows on the server:
// exposure, mapping and iconification, visibility, reparenting, size and
// position, the window manager's state properties, and the client messages
// sent to our windows (window-manager protocols, our own scroll-bar and
// hourglass messages, XEMBED, compositor frame timing).
#include "xterm-display.h"  // Xt before the resource editor's header
#include "xterm-dnd.h"

#include <X11/Xatom.h>
#include <X11/Xmu/Editres.h>

#include "alloc.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "image.h"
#include "keyboard.h"
#include "rerid.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"
#include "xfns.h"
#include "xselect.h"
#include "xsettings.h"
#include "xsmfns.h"
#include "xterm.h"

namespace {

bool double_buffered_p(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  return out->draw_desc != out->window_desc;
}

// Mark F shown on the screen; HAS_BEEN_VISIBLE also records that it once was.
void make_visible(frame *f, bool has_been_visible = true) {
  if (f->visible != 1) redisplay_other_windows();
  if (f->garbaged) frame_garbaged = true;
  f->visible = 1;
  f->iconified = false;
  gui_consider_frame_title(make_lisp_frame(f));
  if (has_been_visible) FRAME_X_OUTPUT(f)->has_been_visible = true;
}

// Mark F hidden by the window manager.
void make_iconified(frame *f) {
  f->visible = 0;
  f->iconified = true;
  gui_consider_frame_title(make_lisp_frame(f));
}

void garbage(frame *f) {
  frame_garbaged = true;
  fset_redisplay(f);
  f->garbaged = true;
}

void queue_for(x_event_handling *h, event_kind kind, frame *f) {
  h->inev.kind = kind;
  h->inev.frame_or_window = make_lisp_frame(f);
}

// A note in `frame-size-history', built only while it records.
void note(frame *f, const char *text) {
  if (CONSP(Vframe_size_history)) frame_size_history_plain(f, build_string(text));
}

// Read what the window manager says of WINDOW of F and store it as F's
// parameters; true when the window is not hidden.
bool store_wm_state(frame *f, Window window) {
  int size_state;
  bool sticky, shaded;
  bool not_hidden = x_get_current_wm_state(f, window, &size_state, &sticky, &shaded);
  lisp_object sizes[] = {Qnil, Qfullwidth, Qfullheight, Qfullboth, Qmaximized};
  store_frame_param(f, Qfullscreen, size_state >= 1 && size_state <= 4 ? sizes[size_state] : Qnil);
  store_frame_param(f, Qsticky, sticky ? Qt : Qnil);
  store_frame_param(f, Qshaded, shaded ? Qt : Qnil);
  return not_hidden;
}

// F's position as the server knows it: on the root for a top-level frame,
// in its parent's window for a child frame.
void read_position(frame *f) {
  if (!FRAME_PARENT_FRAME_P(f)) {
    int x, y;
    x_real_positions(f, &x, &y);
    f->left_pos = x, f->top_pos = y;
    return;
  }
  Window root;
  int x, y;
  unsigned width, height, border, depth;
  block_input();
  if (XGetGeometry(FRAME_X_DISPLAY(f), FRAME_OUTER_WINDOW(f), &root, &x, &y, &width, &height, &border, &depth))
    f->left_pos = x, f->top_pos = y;
  unblock_input();
}

// One 32-bit property PROP of WINDOW, at most LENGTH items; false when it
// cannot be read (with an error, or absent).
struct property32 {
  Atom type = None;
  int format = 0;
  unsigned long n = 0;
  unsigned char *data = nullptr;
  long item(unsigned long i) const { return reinterpret_cast<const long *>(data)[i]; }
};
bool read_property(x_display_info *dpyinfo, Window window, Atom prop, long length, property32 *p) {
  unsigned long after;
  block_input();
  x_catch_errors(dpyinfo->display);
  int rc = XGetWindowProperty(dpyinfo->display, window, prop, 0, length, False, AnyPropertyType, &p->type,
                              &p->format, &p->n, &after, &p->data);
  bool ok = !x_had_errors_p(dpyinfo->display) && rc == Success && p->type != None;
  x_uncatch_errors();
  unblock_input();
  if (!ok && p->data) XFree(p->data), p->data = nullptr;
  return ok;
}

// --- Exposure ---------------------------------------------------------------------------------

bool handle_expose(x_display_info *dpyinfo, const XExposeEvent &e) {
  frame *f = x_window_to_frame(dpyinfo, e.window);
  if (!f) return false;  // no menu-bar widget of ours needs redrawing: the toolkit has it
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (!FRAME_VISIBLE_P(f)) {
    // Exposure alone does not prove the window manager shows the frame.
    if (EQ(Vx_set_frame_visibility_more_laxly, Qexpose) || EQ(Vx_set_frame_visibility_more_laxly, Qt))
      make_visible(f, false);
    if (double_buffered_p(f)) x_drop_xrender_surfaces(f);
    out->has_been_visible = true;
    garbage(f);
    return true;
  }
  if (f->garbaged) return true;  // the next redisplay redraws all of it
  if (out->frame_widget) return false;  // its expose method redraws
  expose_frame(f, e.x, e.y, e.width, e.height);
  if (!f->garbaged) show_back_buffer(f);
  return true;
}

bool handle_graphics_expose(x_display_info *dpyinfo, const XGraphicsExposeEvent &e) {
  frame *f = x_window_to_frame(dpyinfo, e.drawable);
  if (!f) return false;
  expose_frame(f, e.x, e.y, e.width, e.height);
  show_back_buffer(f);
  return true;
}

// --- Mapping and visibility -------------------------------------------------------------------

bool handle_unmap(x_display_info *dpyinfo, const XUnmapEvent &e, x_event_handling *h) {
  if (e.window == tip_window && tip_window != None) {
    tip_window = None;
    gui_redo_mouse_highlight(dpyinfo);
  }
  frame *f = x_top_window_to_frame(dpyinfo, e.window);
  if (!f) return false;
  bool shown = FRAME_VISIBLE_P(f) || f->iconified;
  f->visible = 0;
  // The server reports nothing when a window stops being viewable: its last
  // report would keep an unmapped frame redrawn.
  FRAME_X_OUTPUT(f)->visibility_state = VisibilityFullyObscured;
  if (shown) {
    note(f, "UnmapNotify, visible | iconified");
    f->iconified = true;
    queue_for(h, iconify, f);
  } else {
    note(f, "UnmapNotify, not visible & not iconified");
  }
  return false;
}

// Tell a compositor which part of F's window it need not blend.
void set_opaque_region(frame *f) {
  long region[4] = {0, 0, f->native_width, f->native_height};
  int n = f->alpha_background < 1.0 ? 0 : 4;
  XChangeProperty(FRAME_X_DISPLAY(f), FRAME_X_WINDOW(f), FRAME_DISPLAY_INFO(f)->atom_net_wm_opaque_region,
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char *>(region), n);
}

bool handle_map(x_display_info *dpyinfo, const XMapEvent &e, x_event_handling *h) {
  frame *f = x_top_window_to_frame(dpyinfo, e.window);
  if (!f) return false;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  bool was_iconified = f->iconified;
  int size_state;
  bool sticky, shaded;
  bool not_hidden = x_get_current_wm_state(f, e.window, &size_state, &sticky, &shaded);
  if (CONSP(Vframe_size_history)) {
    const char *text = not_hidden ? (was_iconified ? "MapNotify, not hidden & iconified"
                                                   : "MapNotify, not hidden & not iconified")
                                  : (was_iconified ? "MapNotify, hidden & iconified" : "MapNotify, hidden & not iconified");
    frame_size_history_extra(f, build_string(text), f->native_width, f->native_height, f->text_width,
                             f->text_height, 0, 0);
  }
  if (!out->has_been_visible) {
    x_check_fullscreen(f);
    if (!NILP(get_frame_param(f, Qskip_taskbar))) x_set_skip_taskbar(f, Qt, Qnil);
  }
  if (!was_iconified) {
    lisp_object z = get_frame_param(f, Qz_group);
    if (EQ(z, Qabove) || EQ(z, Qbelow)) x_set_z_group(f, z, Qnil);
  }
  bool embedded = out->explicit_parent;
  if (not_hidden || embedded) make_visible(f);
  if (dpyinfo->alpha_bits) set_opaque_region(f);
  if (was_iconified && (not_hidden || embedded)) queue_for(h, deiconify, f);
  return false;
}

bool handle_visibility(x_display_info *dpyinfo, const XVisibilityEvent &e) {
  if (frame *f = x_top_window_to_frame(dpyinfo, e.window)) FRAME_X_OUTPUT(f)->visibility_state = e.state;
  return false;
}

bool handle_destroy(x_display_info *dpyinfo, const XEvent *event) {
  if (event->xdestroywindow.window == dpyinfo->net_supported_window) dpyinfo->net_supported_window = None;
  if (event->xdestroywindow.window == dpyinfo->motif_drag_window) dpyinfo->motif_drag_window = None;
  xft_settings_event(dpyinfo, event);
  return true;
}

bool handle_reparent(x_display_info *dpyinfo, const XReparentEvent &e) {
  frame *f = x_top_window_to_frame(dpyinfo, e.window);
  if (!f) return false;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (out->parent_window != None && out->explicit_parent) {
    // Taken away from its embedder: it stands alone again.
    out->explicit_parent = false;
    block_input();
    XDeleteProperty(FRAME_X_DISPLAY(f), FRAME_OUTER_WINDOW(f), dpyinfo->atom_xembed_info);
    unblock_input();
    x_make_frame_visible(f);
  }
  out->parent_window = e.parent;
  read_position(f);
  if (!FRAME_PARENT_FRAME_P(f)) {
    // The window manager may have been restarted: learn it again.
    dpyinfo->wm_type = 0;
    dpyinfo->net_supported_window = None;
    dpyinfo->wm_check_absent = false;
    if (out->has_been_visible) x_update_frame_user_time_window(f);
  }
  x_set_frame_alpha(f);
  return false;
}

// --- Size and position ------------------------------------------------------------------------

// Whether a monitors-changed event of terminal TERM is already queued.
bool monitors_changed_queued(lisp_object term) {
  int n = kbd_buffer_nr_stored();
  for (int i = 0; i < n; i++) {
    input_event *e = kbd_buffer_queued(i);
    if (e->kind == monitors_changed && EQ(e->arg, term)) return true;
  }
  return false;
}

void note_root_size(x_display_info *dpyinfo, const XConfigureEvent &e) {
  if (e.width != dpyinfo->screen_width || e.height != dpyinfo->screen_height) {
    lisp_object term = make_lisp_terminal(dpyinfo->terminal_);
    if (!monitors_changed_queued(term)) {
      input_event ie;
      clear_input_event(&ie);
      ie.kind = monitors_changed;
      ie.arg = term;
      ie.device = Qt;
      kbd_buffer_store_event(&ie);
    }
  }
  dpyinfo->screen_width = e.width;
  dpyinfo->screen_height = e.height;
}

// Replace *EVENT by the last of the queued ConfigureNotify events that
// follow it for the same window with the same size: only the final
// position of a move matters.
void merge_configure_events(x_display_info *dpyinfo, XEvent *event) {
  Display *dpy = dpyinfo->display;
  while (XPending(dpy) > 0) {
    XEvent next;
    XNextEvent(dpy, &next);
    if (next.type == ConfigureNotify && next.xconfigure.window == event->xconfigure.window &&
        next.xconfigure.width == event->xconfigure.width && next.xconfigure.height == event->xconfigure.height) {
      *event = next;
      continue;
    }
    XPutBackEvent(dpy, &next);
    break;
  }
}

bool handle_configure(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h) {
  // The caller's event is replaced, so that the toolkit sees the merged one too.
  merge_configure_events(dpyinfo, const_cast<XEvent *>(event));
  const XConfigureEvent &e = event->xconfigure;
  if (e.window == dpyinfo->root_window) note_root_size(dpyinfo, e);
  if (any) FRAME_X_OUTPUT(any)->root_offset_known = false;
  frame *f = x_top_window_to_frame(dpyinfo, e.window);
  if (!f) return false;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (double_buffered_p(f)) x_drop_xrender_surfaces(f);
  // A 1x1 configuration of a hidden frame says nothing of its state.
  if (e.width <= 1 && e.height <= 1 && !FRAME_VISIBLE_P(f)) return false;
  store_wm_state(f, e.window);
  if (f->tooltip) {
    if (e.width != f->native_width || e.height != f->native_height) garbage(f);
    f->native_width = e.width;
    f->native_height = e.height;
  }
  int old_left = f->left_pos, old_top = f->top_pos;
  // The event already says where a window the root holds went.
  if (e.window != FRAME_OUTER_WINDOW(f) || !x_root_child_position(f, e.x, e.y, &f->left_pos, &f->top_pos))
    read_position(f);
  if (!f->tooltip && (f->left_pos != old_left || f->top_pos != old_top)) queue_for(h, move_frame, f);
  if (out->input_context && (out->input_style & XIMStatusArea)) {
    xic_set_statusarea(f);
    window *w = XWINDOW(f->selected_window);
    xic_set_preeditarea(w, w->cursor.x, w->cursor.y);
  }
  return false;  // the frame widget's resize takes any new size
}

// --- Window-manager properties ----------------------------------------------------------------

void net_wm_state_changed(frame *f, Window window, x_event_handling *h) {
  bool not_hidden = store_wm_state(f, window);
  if (not_hidden && f->iconified) {
    note(f, "PropertyNotify, not hidden & iconified");
    make_visible(f);
    queue_for(h, deiconify, f);
  } else if (!not_hidden && !f->iconified) {
    note(f, "PropertyNotify, hidden & not iconified");
    make_iconified(f);
    queue_for(h, iconify, f);
  }
}

void wm_state_changed(x_display_info *dpyinfo, frame *f, Window window, x_event_handling *h) {
  property32 p;
  if (!read_property(dpyinfo, window, dpyinfo->atom_wm_state, 2, &p)) return;
  if (p.format == 32 && p.n == 2) {
    long state = p.item(0);
    if (state == NormalState && f->iconified) {
      make_visible(f);
      queue_for(h, deiconify, f);
    } else if (state == IconicState && !x_wm_supports(f, dpyinfo->atom_net_wm_state_hidden)) {
      make_iconified(f);
      queue_for(h, iconify, f);
    }
  }
  XFree(p.data);
}

// The opacity a compositor or another client set on F's window becomes its `alpha'.
void opacity_changed(x_display_info *dpyinfo, frame *f, const XPropertyEvent &e) {
  double alpha = 1.0;
  lisp_object value = Qnil;
  property32 p;
  if (e.state != PropertyDelete && read_property(dpyinfo, e.window, e.atom, 1, &p)) {
    if (p.format == 32 && (p.type == XA_ATOM || p.type == XA_CARDINAL || p.type == XA_WINDOW) && p.n >= 1) {
      alpha = double(static_cast<unsigned long>(p.item(0)) & 0xffffffffUL) / 4294967295.0;
      value = make_float(alpha);
    }
    XFree(p.data);
  }
  f->alpha[0] = f->alpha[1] = alpha;
  store_frame_param(f, Qalpha, value);
}

bool handle_property(x_display_info *dpyinfo, const XEvent *event, x_event_handling *h) {
  const XPropertyEvent &e = event->xproperty;
  if (e.window == dpyinfo->root_window && e.atom == dpyinfo->atom_net_supporting_wm_check)
    dpyinfo->wm_check_absent = false;
  if (frame *f = x_top_window_to_frame(dpyinfo, e.window)) {
    x_frame_output *out = FRAME_X_OUTPUT(f);
    if (e.window == FRAME_OUTER_WINDOW(f)) {
      if (e.atom == dpyinfo->atom_net_wm_state) out->wm_state_known_absent = false;
      if (e.atom == dpyinfo->atom_net_frame_extents) out->frame_extents_known = false;
    }
    if (e.atom == dpyinfo->atom_net_wm_state && !out->explicit_parent)
      net_wm_state_changed(f, e.window, h);
    else if (e.atom == dpyinfo->atom_wm_state && !out->explicit_parent && !FRAME_PARENT_FRAME_P(f))
      wm_state_changed(dpyinfo, f, e.window, h);
    else if (e.atom == dpyinfo->atom_net_wm_window_opacity && out->alpha_identical)
      opacity_changed(dpyinfo, f, e);
  }
  x_handle_property_notify(&e);
  xft_settings_event(dpyinfo, event);
  return false;
}

// --- Client messages --------------------------------------------------------------------------

bool handle_wm_protocols(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h) {
  const XClientMessageEvent &e = event->xclient;
  Atom protocol = Atom(e.data.l[0]);
  if (protocol == dpyinfo->atom_wm_take_focus) {
    if (any && FRAME_X_OUTPUT(any)->input_context) XSetICFocus(FRAME_X_OUTPUT(any)->input_context);
    x_display_set_last_user_time(dpyinfo, Time(e.data.l[1]), e.send_event, true);
    return true;
  }
  if (protocol == dpyinfo->atom_wm_save_yourself) {
    if (x_session_have_connection()) return true;  // the session manager asks instead
    frame *f = x_top_window_to_frame(dpyinfo, e.window);
    if (!f) return true;
    // The selected frame restarts the program; the others need no command.
    if (f == XFRAME(selected_frame))
      XSetCommand(dpyinfo->display, e.window, initial_argv, initial_argc);
    else
      XSetCommand(dpyinfo->display, e.window, nullptr, 0);
    return true;
  }
  if (protocol == dpyinfo->atom_wm_delete_window) {
    frame *f = x_top_window_to_frame(dpyinfo, e.window);
    if (!f) return false;
    queue_for(h, delete_window, f);
    h->inev.timestamp = uint64_t(static_cast<unsigned long>(e.data.l[1]));
    return true;
  }
  if (protocol == dpyinfo->atom_net_wm_ping) {
    // Sent back to the root, a ping would reach our own root mask again.
    if ((x_dnd_in_progress || x_dnd_waiting_for_finish) && e.window == dpyinfo->root_window) return true;
    // The window manager checks that we answer: the same message, to the root.
    XEvent reply = *event;
    reply.xclient.window = dpyinfo->root_window;
    XSendEvent(dpyinfo->display, dpyinfo->root_window, False, SubstructureRedirectMask | SubstructureNotifyMask,
               &reply);
    h->finish = 2;
    return true;
  }
  if (protocol == dpyinfo->atom_net_wm_sync_request && dpyinfo->xsync_supported) {
    if (frame *f = x_top_window_to_frame(dpyinfo, e.window)) {
      x_frame_output *out = FRAME_X_OUTPUT(f);
      int64_t value = int64_t(uint64_t(static_cast<unsigned long>(e.data.l[3]) & 0xffffffffUL) << 32 |
                              (static_cast<unsigned long>(e.data.l[2]) & 0xffffffffUL));
      if (e.data.l[4] == 0) {
        out->pending_basic_counter_value = value;
        out->basic_value_pending = true;
      } else if (e.data.l[4] == 1) {
        out->pending_extended_counter_value = value;
        out->extended_value_pending = true;
      }
    }
    h->finish = 2;
    return true;
  }
  return true;
}

// The PostScript interpreter finished drawing into pixmap PIXMAP of F.
void postscript_done(frame *f, unsigned long pixmap) {
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_int([](int depth) { x_unwind_errors_to(depth); }, x_error_message_count);
  x_catch_errors(FRAME_X_DISPLAY(f));
  x_kill_gs_process(pixmap, f);
  x_uncatch_errors();
  unbind_to(count, Qnil);
  expose_frame(f, 0, 0, 0, 0);
}

void scroll_bar_message(x_display_info *dpyinfo, const XClientMessageEvent &e, bool horizontal,
                        x_event_handling *h) {
  lisp_object window = x_unprotect_window_for_callback(dpyinfo);
  if (NILP(window)) return;
  h->inev.kind = horizontal ? horizontal_scroll_bar_click : scroll_bar_click;
  h->inev.frame_or_window = window;
  h->inev.arg = Qnil;
  h->inev.timestamp = XtLastTimestampProcessed(dpyinfo->display);
  h->inev.code = 0;
  h->inev.part = uint16_t(e.data.l[2]);
  h->inev.x = make_fixnum(e.data.l[3]);
  h->inev.y = make_fixnum(e.data.l[4]);
  h->inev.modifiers = 0;
}

// The compositor drew F's last frame.
void frame_drawn(x_display_info *dpyinfo, frame *f, const XEvent *event) {
  const XClientMessageEvent &e = event->xclient;
  if (e.window != FRAME_OUTER_WINDOW(f)) return;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  int64_t value = int64_t(uint64_t(static_cast<unsigned long>(e.data.l[1]) & 0xffffffffUL) << 32 |
                          (static_cast<unsigned long>(e.data.l[0]) & 0xffffffffUL));
  if (value == out->current_extended_counter_value) out->waiting_for_frame_drawn = false;
  out->frame_drawn_timed_out = false;
  x_sync_note_frame_times(dpyinfo, f, event);
}

// Another program's drag over or onto frame ANY: its message, with the
// drop point when the protocol gives one, goes to Lisp as a drag-n-drop
// event when its type is registered.
bool handle_drop_message(x_display_info *dpyinfo, const XClientMessageEvent &e, frame *any, x_event_handling *h) {
  if (!any || any->tooltip) return false;
  bool have = false;
  int x = 0, y = 0;
  if (e.message_type == dpyinfo->atom_xdndposition && e.format == 32) {
    have = true;
    x = int((static_cast<unsigned long>(e.data.l[2]) >> 16) & 0xffff);
    y = int(static_cast<unsigned long>(e.data.l[2]) & 0xffff);
  } else if (e.message_type == dpyinfo->atom_motif_drag_and_drop_message && e.format == 8) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(e.data.b);
    bool big = b[1] == 'B';
    auto field = [&](int at) { return big ? (b[at] << 8) | b[at + 1] : b[at] | (b[at + 1] << 8); };
    int reason = b[0] & 0x7f;
    bool from_receiver = (b[0] & 0x80) != 0;
    if (reason == 2 || (reason == 5 && !from_receiver)) {
      have = true;
      x = field(8), y = field(10);
    } else if (reason == 5) {
      have = true;
      x = field(4), y = field(6);
    }
  } else if ((e.message_type == dpyinfo->atom_dndprotocol || e.message_type == dpyinfo->atom_dnd_protocol) &&
             e.format == 32 && e.data.l[4] != 0) {
    have = true;
    x = int(static_cast<unsigned long>(e.data.l[3]) & 0xffff);
    y = int((static_cast<unsigned long>(e.data.l[3]) >> 16) & 0xffff);
  }
  if (!x_handle_dnd_message(any, &e, dpyinfo, &h->inev, have, x, y)) return false;
  h->finish = 2;
  return true;
}

bool handle_client_message(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h) {
  const XClientMessageEvent &e = event->xclient;
  Atom type = e.message_type;
  if (type == dpyinfo->atom_rerid_tmp && e.format == 8 && any)
    FRAME_X_OUTPUT(any)->hourglass_shown = e.data.b[0] != 0;  // and the message is looked at further
  if (type == dpyinfo->atom_wm_protocols && e.format == 32) return handle_wm_protocols(dpyinfo, event, any, h);
  if (type == dpyinfo->atom_wm_configure_denied) return true;
  if (type == dpyinfo->atom_wm_moved) {
    if (frame *f = x_window_to_frame(dpyinfo, e.window)) f->left_pos = e.data.s[0], f->top_pos = e.data.s[1];
    return true;
  }
  if (type == dpyinfo->atom_editres) {
    if (!any) return false;
    if (Widget shell = FRAME_X_OUTPUT(any)->shell_widget)
      _XEditResCheckMessages(shell, nullptr, const_cast<XEvent *>(event), nullptr);
    return true;
  }
  if (type == dpyinfo->atom_done || type == dpyinfo->atom_page) {
    frame *f = x_window_to_frame(dpyinfo, e.window);
    if (!f) return false;
    postscript_done(f, static_cast<unsigned long>(e.data.l[1]));
    return true;
  }
  if (type == dpyinfo->atom_rerid_scrollbar || type == dpyinfo->atom_rerid_horizontal_scrollbar) {
    scroll_bar_message(dpyinfo, e, type == dpyinfo->atom_rerid_horizontal_scrollbar, h);
    h->finish = 1;
    return true;
  }
  if (type == dpyinfo->atom_xembed) {
    if (e.data.l[1] == 4 || e.data.l[1] == 5) x_detect_focus_change(dpyinfo, any, event, &h->inev);
    h->finish = 1;
    return true;
  }
  if (type == dpyinfo->atom_net_wm_frame_drawn) {
    if (any) frame_drawn(dpyinfo, any, event);
    return true;
  }
  if (type == dpyinfo->atom_net_wm_frame_timings) return true;
  if (xft_settings_event(dpyinfo, event)) return true;
  return handle_drop_message(dpyinfo, e, any, h);
}

}  // namespace

bool x_handle_window_state_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h) {
  // A drag tracks toplevels and takes its targets' replies.
  if (x_dnd_handle_event(dpyinfo, event)) return h->finish = 2, true;
  switch (event->type) {
    case Expose: return handle_expose(dpyinfo, event->xexpose);
    case GraphicsExpose: return handle_graphics_expose(dpyinfo, event->xgraphicsexpose);
    case NoExpose: h->finish = 2; return true;
    case UnmapNotify: return handle_unmap(dpyinfo, event->xunmap, h);
    case MapNotify: return handle_map(dpyinfo, event->xmap, h);
    case VisibilityNotify: return handle_visibility(dpyinfo, event->xvisibility);
    case CirculateNotify: return false;
    case DestroyNotify: return handle_destroy(dpyinfo, event);
    case ReparentNotify: return handle_reparent(dpyinfo, event->xreparent);
    case ConfigureNotify: return handle_configure(dpyinfo, event, any, h);
    case PropertyNotify: return handle_property(dpyinfo, event, h);
    case ClientMessage: return handle_client_message(dpyinfo, event, any, h);
    default: return false;
  }
}

void syms_of_xterm_state() {
  DEFSYM(Qexpose, "expose");
  DEFSYM(Qsticky, "sticky");
  DEFSYM(Qshaded, "shaded");
  DEFSYM(Qbelow, "below");
}
