// The display's atoms: the table of names interned at opening and the
// lookups between names and atoms that avoid a round trip when they can.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/Xatom.h>

#include "xterm-display.h"
#include "eval.h"

// The table pairs each atom name with the place of its field in the display record, so one loop
// can fill all those fields and others can search them. Opening a display interns the whole table,
// plus the names that contain the screen number, in a single request. Later lookups go through the
// constant lists and the filled fields first and ask the server only for what they do not find.
// The fields must therefore be filled before a lookup can use them. An entry's index ties its name
// to its result, so the count and the table have to change together.
const x_atom_ref x_atom_refs[X_ATOM_REF_COUNT] = {
  {"WM_PROTOCOLS", offsetof(x_display_info, atom_wm_protocols)},
  {"WM_TAKE_FOCUS", offsetof(x_display_info, atom_wm_take_focus)},
  {"WM_SAVE_YOURSELF", offsetof(x_display_info, atom_wm_save_yourself)},
  {"WM_DELETE_WINDOW", offsetof(x_display_info, atom_wm_delete_window)},
  {"WM_CHANGE_STATE", offsetof(x_display_info, atom_wm_change_state)},
  {"WM_STATE", offsetof(x_display_info, atom_wm_state)},
  {"WM_CONFIGURE_DENIED", offsetof(x_display_info, atom_wm_configure_denied)},
  {"WM_MOVED", offsetof(x_display_info, atom_wm_moved)},
  {"WM_CLIENT_LEADER", offsetof(x_display_info, atom_wm_client_leader)},
  {"WM_TRANSIENT_FOR", offsetof(x_display_info, atom_wm_transient_for)},
  {"Editres", offsetof(x_display_info, atom_editres)},
  {"CLIPBOARD", offsetof(x_display_info, atom_clipboard)},
  {"TIMESTAMP", offsetof(x_display_info, atom_timestamp)},
  {"TEXT", offsetof(x_display_info, atom_text)},
  {"COMPOUND_TEXT", offsetof(x_display_info, atom_compound_text)},
  {"UTF8_STRING", offsetof(x_display_info, atom_utf8_string)},
  {"DELETE", offsetof(x_display_info, atom_delete)},
  {"MULTIPLE", offsetof(x_display_info, atom_multiple)},
  {"INCR", offsetof(x_display_info, atom_incr)},
  {"_RERID_TMP_", offsetof(x_display_info, atom_rerid_tmp)},
  {"_RERID_SERVER_TIME_PROP", offsetof(x_display_info, atom_rerid_server_time_prop)},
  {"TARGETS", offsetof(x_display_info, atom_targets)},
  {"NULL", offsetof(x_display_info, atom_null)},
  {"ATOM", offsetof(x_display_info, atom_atom)},
  {"ATOM_PAIR", offsetof(x_display_info, atom_atom_pair)},
  {"CLIPBOARD_MANAGER", offsetof(x_display_info, atom_clipboard_manager)},
  {"_XEMBED_INFO", offsetof(x_display_info, atom_xembed_info)},
  {"_MOTIF_WM_HINTS", offsetof(x_display_info, atom_motif_wm_hints)},
  {"_RERID_DRAG_ATOM", offsetof(x_display_info, atom_rerid_drag_atom)},
  {"PIXEL_SIZE", offsetof(x_display_info, atom_pixel_size)},
  {"AVERAGE_WIDTH", offsetof(x_display_info, atom_average_width)},
  {"_VOMB_BASELINE_OFFSET", offsetof(x_display_info, atom_vomb_baseline_offset)},
  {"_VOMB_RELATIVE_COMPOSE", offsetof(x_display_info, atom_vomb_relative_compose)},
  {"_VOMB_DEFAULT_ASCENT", offsetof(x_display_info, atom_vomb_default_ascent)},
  {"DONE", offsetof(x_display_info, atom_done)},
  {"PAGE", offsetof(x_display_info, atom_page)},
  {"_RERID_SCROLLBAR", offsetof(x_display_info, atom_rerid_scrollbar)},
  {"_RERID_HORIZONTAL_SCROLLBAR", offsetof(x_display_info, atom_rerid_horizontal_scrollbar)},
  {"_XEMBED", offsetof(x_display_info, atom_xembed)},
  {"_NET_WM_STATE", offsetof(x_display_info, atom_net_wm_state)},
  {"_NET_WM_STATE_FULLSCREEN", offsetof(x_display_info, atom_net_wm_state_fullscreen)},
  {"_NET_WM_STATE_MAXIMIZED_HORZ", offsetof(x_display_info, atom_net_wm_state_maximized_horz)},
  {"_NET_WM_STATE_MAXIMIZED_VERT", offsetof(x_display_info, atom_net_wm_state_maximized_vert)},
  {"_NET_WM_STATE_STICKY", offsetof(x_display_info, atom_net_wm_state_sticky)},
  {"_NET_WM_STATE_SHADED", offsetof(x_display_info, atom_net_wm_state_shaded)},
  {"_NET_WM_STATE_HIDDEN", offsetof(x_display_info, atom_net_wm_state_hidden)},
  {"_NET_WM_WINDOW_TYPE", offsetof(x_display_info, atom_net_wm_window_type)},
  {"_NET_WM_WINDOW_TYPE_TOOLTIP", offsetof(x_display_info, atom_net_wm_window_type_tooltip)},
  {"_NET_WM_ICON_NAME", offsetof(x_display_info, atom_net_wm_icon_name)},
  {"_NET_WM_NAME", offsetof(x_display_info, atom_net_wm_name)},
  {"_NET_SUPPORTED", offsetof(x_display_info, atom_net_supported)},
  {"_NET_SUPPORTING_WM_CHECK", offsetof(x_display_info, atom_net_supporting_wm_check)},
  {"_NET_WM_WINDOW_OPACITY", offsetof(x_display_info, atom_net_wm_window_opacity)},
  {"_NET_ACTIVE_WINDOW", offsetof(x_display_info, atom_net_active_window)},
  {"_NET_FRAME_EXTENTS", offsetof(x_display_info, atom_net_frame_extents)},
  {"_NET_CURRENT_DESKTOP", offsetof(x_display_info, atom_net_current_desktop)},
  {"_NET_WORKAREA", offsetof(x_display_info, atom_net_workarea)},
  {"_NET_WM_SYNC_REQUEST", offsetof(x_display_info, atom_net_wm_sync_request)},
  {"_NET_WM_SYNC_REQUEST_COUNTER", offsetof(x_display_info, atom_net_wm_sync_request_counter)},
  {"_NET_WM_SYNC_FENCES", offsetof(x_display_info, atom_net_wm_sync_fences)},
  {"_NET_WM_BYPASS_COMPOSITOR", offsetof(x_display_info, atom_net_wm_bypass_compositor)},
  {"_NET_WM_FRAME_DRAWN", offsetof(x_display_info, atom_net_wm_frame_drawn)},
  {"_NET_WM_FRAME_TIMINGS", offsetof(x_display_info, atom_net_wm_frame_timings)},
  {"_NET_WM_USER_TIME", offsetof(x_display_info, atom_net_wm_user_time)},
  {"_NET_WM_USER_TIME_WINDOW", offsetof(x_display_info, atom_net_wm_user_time_window)},
  {"_NET_CLIENT_LIST_STACKING", offsetof(x_display_info, atom_net_client_list_stacking)},
  {"SM_CLIENT_ID", offsetof(x_display_info, atom_sm_client_id)},
  {"_XSETTINGS_SETTINGS", offsetof(x_display_info, atom_xsettings_settings)},
  {"MANAGER", offsetof(x_display_info, atom_manager)},
  {"_NET_WM_STATE_SKIP_TASKBAR", offsetof(x_display_info, atom_net_wm_state_skip_taskbar)},
  {"_NET_WM_STATE_ABOVE", offsetof(x_display_info, atom_net_wm_state_above)},
  {"_NET_WM_STATE_BELOW", offsetof(x_display_info, atom_net_wm_state_below)},
  {"_NET_WM_OPAQUE_REGION", offsetof(x_display_info, atom_net_wm_opaque_region)},
  {"_NET_WM_PING", offsetof(x_display_info, atom_net_wm_ping)},
  {"_NET_WM_PID", offsetof(x_display_info, atom_net_wm_pid)},
  {"Meta", offsetof(x_display_info, atom_meta)},
  {"Super", offsetof(x_display_info, atom_super)},
  {"Hyper", offsetof(x_display_info, atom_hyper)},
  {"ShiftLock", offsetof(x_display_info, atom_shiftlock)},
  {"Alt", offsetof(x_display_info, atom_alt)},
  {"XdndAware", offsetof(x_display_info, atom_xdndaware)},
  {"XdndSelection", offsetof(x_display_info, atom_xdndselection)},
  {"XdndTypeList", offsetof(x_display_info, atom_xdndtypelist)},
  {"XdndActionCopy", offsetof(x_display_info, atom_xdndactioncopy)},
  {"XdndActionMove", offsetof(x_display_info, atom_xdndactionmove)},
  {"XdndActionLink", offsetof(x_display_info, atom_xdndactionlink)},
  {"XdndActionAsk", offsetof(x_display_info, atom_xdndactionask)},
  {"XdndActionPrivate", offsetof(x_display_info, atom_xdndactionprivate)},
  {"XdndActionList", offsetof(x_display_info, atom_xdndactionlist)},
  {"XdndActionDescription", offsetof(x_display_info, atom_xdndactiondescription)},
  {"XdndProxy", offsetof(x_display_info, atom_xdndproxy)},
  {"XdndEnter", offsetof(x_display_info, atom_xdndenter)},
  {"XdndPosition", offsetof(x_display_info, atom_xdndposition)},
  {"XdndStatus", offsetof(x_display_info, atom_xdndstatus)},
  {"XdndLeave", offsetof(x_display_info, atom_xdndleave)},
  {"XdndDrop", offsetof(x_display_info, atom_xdnddrop)},
  {"XdndFinished", offsetof(x_display_info, atom_xdndfinished)},
  {"XdndDirectSave0", offsetof(x_display_info, atom_xdnddirectsave0)},
  {"XdndActionDirectSave", offsetof(x_display_info, atom_xdndactiondirectsave)},
  {"text/plain", offsetof(x_display_info, atom_text_plain)},
  {"_MOTIF_DRAG_WINDOW", offsetof(x_display_info, atom_motif_drag_window)},
  {"_MOTIF_DRAG_TARGETS", offsetof(x_display_info, atom_motif_drag_targets)},
  {"_MOTIF_DRAG_AND_DROP_MESSAGE", offsetof(x_display_info, atom_motif_drag_and_drop_message)},
  {"_MOTIF_DRAG_INITIATOR_INFO", offsetof(x_display_info, atom_motif_drag_initiator_info)},
  {"_MOTIF_DRAG_RECEIVER_INFO", offsetof(x_display_info, atom_motif_drag_receiver_info)},
  {"XmTRANSFER_SUCCESS", offsetof(x_display_info, atom_xmtransfer_success)},
  {"XmTRANSFER_FAILURE", offsetof(x_display_info, atom_xmtransfer_failure)},
  {"DndProtocol", offsetof(x_display_info, atom_dndprotocol)},
  {"_DND_PROTOCOL", offsetof(x_display_info, atom_dnd_protocol)},
  {"text/plain;charset=utf-8", offsetof(x_display_info, atom_text_plain_charset_utf_8)},
  {"LENGTH", offsetof(x_display_info, atom_length)},
  {"FILE_NAME", offsetof(x_display_info, atom_file_name)},
  {"CHARACTER_POSITION", offsetof(x_display_info, atom_character_position)},
  {"LINE_NUMBER", offsetof(x_display_info, atom_line_number)},
  {"COLUMN_NUMBER", offsetof(x_display_info, atom_column_number)},
  {"OWNER_OS", offsetof(x_display_info, atom_owner_os)},
  {"HOST_NAME", offsetof(x_display_info, atom_host_name)},
  {"USER", offsetof(x_display_info, atom_user)},
  {"CLASS", offsetof(x_display_info, atom_class)},
  {"NAME", offsetof(x_display_info, atom_name)},
  {"SAVE_TARGETS", offsetof(x_display_info, atom_save_targets)},
};

namespace {

// The offset is in bytes, hence the step through char *. It must be that of an Atom field, since
// the cast hides any mismatch from the compiler. The result is a reference, so interning writes
// through it and the lookups read through it.
Atom &atom_field(x_display_info *dpyinfo, const x_atom_ref &ref) {
  return *reinterpret_cast<Atom *>(reinterpret_cast<char *>(dpyinfo) + ref.offset);
}

// An atom whose name depends on the screen, so it cannot stand in the constant table above.
struct per_screen_atom {
  // Takes one int, the screen number: on screen 0 the first format below gives "_XSETTINGS_S0".
  const char *format;
  Atom x_display_info::*field;
};
// In the order of the interning request.
constexpr per_screen_atom per_screen_atoms[] = {
    {"_XSETTINGS_S%d", &x_display_info::atom_xsettings_screen},
    {"_NET_WM_CM_S%d", &x_display_info::atom_net_wm_cm_screen},
};

// A name whose atom the X protocol fixes, so it is the same on every server and needs no
// interning.
struct predefined_atom {
  const char *name;
  Atom atom;
};
// Looked up by name, in this order.
constexpr predefined_atom predefined_by_name[] = {
    {"PRIMARY", XA_PRIMARY}, {"SECONDARY", XA_SECONDARY}, {"STRING", XA_STRING},     {"INTEGER", XA_INTEGER},
    {"ATOM", XA_ATOM},       {"WINDOW", XA_WINDOW},       {"DRAWABLE", XA_DRAWABLE}, {"BITMAP", XA_BITMAP},
    {"CARDINAL", XA_CARDINAL}, {"COLORMAP", XA_COLORMAP}, {"CURSOR", XA_CURSOR},     {"FONT", XA_FONT},
};
// Named without asking the server; STRING and CURSOR are not among them.
constexpr predefined_atom predefined_by_atom[] = {
    {"PRIMARY", XA_PRIMARY},   {"SECONDARY", XA_SECONDARY}, {"ATOM", XA_ATOM},     {"BITMAP", XA_BITMAP},
    {"CARDINAL", XA_CARDINAL}, {"COLORMAP", XA_COLORMAP},   {"DRAWABLE", XA_DRAWABLE}, {"FONT", XA_FONT},
    {"INTEGER", XA_INTEGER},   {"WINDOW", XA_WINDOW},
};

int screen_number(x_display_info *dpyinfo) { return XScreenNumberOfScreen(dpyinfo->screen); }

// Room for a per-screen name with any screen number.
constexpr int SCREEN_NAME_SIZE = sizeof "_XSETTINGS_S" + 12;

}  // namespace

// Fills the table's fields and the per-screen ones with one round trip instead of one per name.
// The request holds the table's names first and the per-screen names after them, and the replies
// are handed out by the same positions.
void x_intern_display_atoms(x_display_info *dpyinfo) {
  constexpr int n_per_screen = sizeof per_screen_atoms / sizeof per_screen_atoms[0];
  char *names[X_ATOM_REF_COUNT + n_per_screen];
  Atom atoms[X_ATOM_REF_COUNT + n_per_screen];
  // The request array points into these buffers, so they must live until XInternAtoms returns.
  char screen_names[n_per_screen][SCREEN_NAME_SIZE];
  // Xlib's prototype lacks the const; it does not write to the names.
  for (int i = 0; i < X_ATOM_REF_COUNT; i++) names[i] = const_cast<char *>(x_atom_refs[i].name);
  for (int i = 0; i < n_per_screen; i++) {
    snprintf(screen_names[i], sizeof screen_names[i], per_screen_atoms[i].format, screen_number(dpyinfo));
    names[X_ATOM_REF_COUNT + i] = screen_names[i];
  }
  block_input();
  // False makes the server create the names it does not know yet, so a field is set even when no
  // other client has used its name.
  XInternAtoms(dpyinfo->display, names, X_ATOM_REF_COUNT + n_per_screen, False, atoms);
  unblock_input();
  for (int i = 0; i < X_ATOM_REF_COUNT; i++) atom_field(dpyinfo, x_atom_refs[i]) = atoms[i];
  // The per-screen results start right after the table's: entry 0 is at X_ATOM_REF_COUNT, entry 1
  // one further.
  for (int i = 0; i < n_per_screen; i++) dpyinfo->*per_screen_atoms[i].field = atoms[X_ATOM_REF_COUNT + i];
}

// Searches from the per-screen names through the predefined and drag atoms to the table, and the
// first match wins. With CACHED_ONLY a miss gives 0, which is no valid atom, and nothing is sent.
// Otherwise a miss costs a round trip and creates the atom if needed. The new atom is not
// remembered, so asking again for the same name costs another round trip.
Atom x_intern_cached_atom(x_display_info *dpyinfo, const char *name, bool cached_only) {
  for (const per_screen_atom &p : per_screen_atoms) {
    char buf[SCREEN_NAME_SIZE];
    // The name is built anew for each lookup from the same format that interning used, so the two
    // always agree.
    snprintf(buf, sizeof buf, p.format, screen_number(dpyinfo));
    if (!strcmp(name, buf)) return dpyinfo->*p.field;
  }
  // "ATOM" is both here and in the table; the answer is the same, as the server gives a predefined
  // name its fixed atom.
  for (const predefined_atom &p : predefined_by_name)
    if (!strcmp(name, p.name)) return p.atom;
  // The name is compared only once the atom is set, because zero means that this display has no
  // drag atom to offer.
  if (dpyinfo->motif_drag_atom && !strcmp(name, dpyinfo->motif_drag_atom_name)) return dpyinfo->motif_drag_atom;
  for (const x_atom_ref &ref : x_atom_refs)
    if (!strcmp(name, ref.name)) return atom_field(dpyinfo, ref);
  if (cached_only) return 0;
  block_input();
  Atom atom = XInternAtom(dpyinfo->display, name, False);
  unblock_input();
  return atom;
}

// The reverse lookup. The result is a malloc'd copy on every path, to be released with free, or
// null when the server gives no name or memory runs out. NEED_SYNC may be null; otherwise it
// becomes true only if the server was asked, which is the case where a bad atom can raise an X
// error.
char *x_get_atom_name(x_display_info *dpyinfo, Atom atom, bool *need_sync) {
  if (need_sync) *need_sync = false;
  // XA_ATOM is answered here, for example, while XA_STRING passes through all the local lists and
  // reaches the server.
  for (const predefined_atom &p : predefined_by_atom)
    if (atom == p.atom) return strdup(p.name);
  if (dpyinfo->motif_drag_atom && atom == dpyinfo->motif_drag_atom) return strdup(dpyinfo->motif_drag_atom_name);
  for (const per_screen_atom &p : per_screen_atoms)
    if (atom == dpyinfo->*p.field) {
      char buf[SCREEN_NAME_SIZE];
      snprintf(buf, sizeof buf, p.format, screen_number(dpyinfo));
      return strdup(buf);
    }
  // A linear search over the whole table, still far cheaper than a round trip.
  for (const x_atom_ref &ref : x_atom_refs)
    if (atom == atom_field(dpyinfo, ref)) return strdup(ref.name);
  if (need_sync) *need_sync = true;
  block_input();
  char *server_name = XGetAtomName(dpyinfo->display, atom);
  // Xlib's string has to be released with XFree, so it is copied to give callers one way of
  // freeing whatever the source.
  char *name = server_name ? strdup(server_name) : nullptr;
  if (server_name) XFree(server_name);
  unblock_input();
  return name;
}

// Interns COUNT names so that atoms[i] belongs to names[i]. Names known locally are answered from
// the cache and the rest share one request, so there is at most one round trip however many are
// missing.
void x_intern_atoms(x_display_info *dpyinfo, char **names, int count, Atom *atoms) {
  // Bounds the arrays on the stack below. A list of 256 names still uses the cache; one of 257
  // goes to the server whole, which gives the same atoms.
  constexpr int cache_limit = 256;
  if (count > cache_limit) {
    block_input();
    XInternAtoms(dpyinfo->display, names, count, False, atoms);
    unblock_input();
    return;
  }
  char *missing_names[cache_limit];
  int positions[cache_limit];
  Atom results[cache_limit];
  int missing = 0;
  for (int i = 0; i < count; i++) {
    // Cached only, as a miss must not cost its own round trip here; it is collected for the shared
    // request.
    atoms[i] = x_intern_cached_atom(dpyinfo, names[i], true);
    if (!atoms[i]) {
      missing_names[missing] = names[i];
      // Remembers where the answer belongs. If names 1 and 3 of four are unknown, positions holds
      // 1 and 3, and results 0 and 1 are later copied to atoms[1] and atoms[3].
      positions[missing++] = i;
    }
  }
  // Everything was known, or COUNT was 0, so no request is needed.
  if (!missing) return;
  block_input();
  // A name that is missing twice is sent twice and gets the same atom both times.
  XInternAtoms(dpyinfo->display, missing_names, missing, False, results);
  unblock_input();
  for (int i = 0; i < missing; i++) atoms[positions[i]] = results[i];
}
