// The core of kwlib: the registry of widget descriptions and their
// instances, merging new descriptions into kwlib's copies with change
// levels, pushing only real changes into the widgets through the adapters,
// and separator labels.

#include "kwlib.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <X11/StringDefs.h>
#include <X11/Xaw/Paned.h>

#include "kwlib-Xaw.h"
#include "kwlib-Xkw.h"
#include "kwlib-utils.h"

// Keeps one description per id and, under it, one instance per parent and pop-up flag, all in
// linked lists that start here. Registration copies the caller's value tree; making a widget picks
// a creation function by type and pushes the whole tree into the result. A later modification is
// merged into the stored tree, which marks each entry with a change level, and the marked entries
// go to every instance before the marks are cleared. An instance whose widget Xt destroyed stays
// listed with a null widget, so code walking the instances must expect null.
widget_info *all_widget_info;
// True while kw_internal_update_other_instances copies a value between instances. Callbacks set
// off by that copying come back to the same function and return at once, so instances do not
// update each other endlessly.
bool kwlib_updating;

// --- Memory ------------------------------------------------------------------------------

static void *kw_zalloc(size_t size) {
  // Callers rely on the zeroing: a new description starts with no instances and not busy, a copied
  // value with no toolkit data.
  void *p = std::calloc(1, size);
  if (!p) memory_full(size);
  return p;
}

// Null stays null; any other result belongs to the caller and is released with free.
static char *kw_strdup(const char *s) {
  if (!s) return nullptr;
  char *copy = strdup(s);
  if (!copy) memory_full(std::strlen(s) + 1);
  return copy;
}

// Replace the owned string *PLACE by a copy of S.
static void replace_string(const char **place, const char *s) {
  // The old string goes first, so S must not point into it.
  std::free(const_cast<char *>(*place));
  *place = kw_strdup(s);
}

// Null equals only null, not the empty string. With one null the result is 1 whichever side it is
// on, so use it for equality and not for sorting.
int safe_strcmp(const char *s1, const char *s2) {
  if (!s1 || !s2) return s1 == s2 ? 0 : 1;
  return std::strcmp(s1, s2);
}

// The marker is a special pointer value, not a node, and must be neither read nor freed.
static bool real_contents(const widget_value *contents) {
  return contents && contents != kw_contents_marker;
}

// --- Trees -------------------------------------------------------------------------------

widget_value *copy_widget_value_tree(widget_value *val, int change) {
  // Null and the marker pass through unchanged, which also ends both recursions below.
  if (!val || val == kw_contents_marker) return val;
  if (!val->name) {
    std::fputs("kwlib: a widget value without a name\n", stderr);
    std::abort();
  }
  auto *copy = static_cast<widget_value *>(kw_zalloc(sizeof(widget_value)));
  // The Lisp fields are not taken from VAL; the copy's text lives in the C strings it owns.
  copy->lisp_name = copy->lisp_key = Qnil;
  copy->name = kw_strdup(val->name);
  // The value is treated as a C string, so nothing else may be stored there in a tree that is
  // copied, merged or freed.
  copy->value = kw_strdup(static_cast<const char *>(val->value));
  copy->key = kw_strdup(val->key);
  copy->help = val->help;
  copy->enabled = val->enabled;
  copy->button_type = val->button_type;
  copy->selected = val->selected;
  copy->call_data = val->call_data;
  copy->change = copy->this_change = change;
  copy->contents = copy_widget_value_tree(val->contents, change);
  // Successors are copied too. A caller that wants a single node must clear its next pointer
  // first, as kw_modify_all_widgets does.
  copy->next = copy_widget_value_tree(val->next, change);
  return copy;
}

// Recursion is only as deep as the menus are nested, however long each list is. VAL may be null
// but not the contents marker. The help object is not owned and is left alone.
void free_widget_value_tree(widget_value *val) {
  while (val) {  // along the successors without recursion
    widget_value *next = val->next;
    std::free(const_cast<char *>(val->name));
    std::free(val->value);
    std::free(const_cast<char *>(val->key));
    if (val->toolkit_data && val->free_toolkit_data) std::free(val->toolkit_data);
    if (real_contents(val->contents)) free_widget_value_tree(val->contents);
    std::free(val);
    val = next;
  }
}

// The contents of a node.  The marker stands for contents not given, so it
// only ever equals itself: a change to or from it is structural (*SWAPPED).
static widget_value *merge_contents(widget_value *old_val, widget_value *new_val, int level, bool *changed,
                                   bool *swapped) {
  if (old_val != kw_contents_marker && new_val != kw_contents_marker)
    return merge_widget_value(old_val, new_val, level, changed);
  if (old_val == new_val) return old_val;
  // Here at most one side is a real list. Old real contents are freed, and the new side is copied,
  // or passed through if it is null or the marker.
  if (real_contents(old_val)) free_widget_value_tree(old_val);
  *changed = *swapped = true;
  return copy_widget_value_tree(new_val, STRUCTURAL_CHANGE);
}

// Updates OLD_VAL in place and returns what now stands there: the same node, a fresh copy if there
// was none, or null once it has been freed. The caller must store the result and drop its old
// pointer. NEW_VAL is only read. Nodes are paired by position: merging Undo, Cut, Copy into Cut,
// Copy renames the first node to Undo and the second to Cut, then appends a copy of Copy, all
// three structural.
widget_value *merge_widget_value(widget_value *old_val, widget_value *new_val, int level, bool *changed) {
  if (!old_val && !new_val) return nullptr;
  if (!old_val) {
    *changed = true;
    return copy_widget_value_tree(new_val, STRUCTURAL_CHANGE);
  }
  if (!new_val) {
    *changed = true;
    // This frees the node together with all its successors, since the new list ends here.
    free_widget_value_tree(old_val);
    return nullptr;
  }

  int change = NO_CHANGE;
  // The level only rises, so the change constants must be ordered from none through invisible and
  // visible to structural.
  auto raise = [&change](int to) { change = std::max(change, to); };
  if (safe_strcmp(old_val->name, new_val->name)) {
    // Widgets are found by name, so a new name is more than a new look.
    raise(STRUCTURAL_CHANGE);
    replace_string(&old_val->name, new_val->name);
  }
  const char *old_value = static_cast<const char *>(old_val->value);
  const char *new_value = static_cast<const char *>(new_val->value);
  if (safe_strcmp(old_value, new_value)) {
    raise(VISIBLE_CHANGE);
    std::free(old_val->value);
    old_val->value = kw_strdup(new_value);
  }
  if (safe_strcmp(old_val->key, new_val->key)) {
    raise(VISIBLE_CHANGE);
    replace_string(&old_val->key, new_val->key);
  }
  // A plain field that differs is taken over, raising the level to LEVEL.
  auto take = [&raise](auto &mine, const auto &theirs, int level) {
    // LEVEL is this lambda's own parameter, the change level to raise to, not the merge depth of
    // the same name outside.
    if (mine == theirs) return;
    mine = theirs;
    raise(level);
  };
  take(old_val->help, new_val->help, VISIBLE_CHANGE);  // the same Lisp object or not
  take(old_val->enabled, new_val->enabled, VISIBLE_CHANGE);
  take(old_val->button_type, new_val->button_type, VISIBLE_CHANGE);
  take(old_val->selected, new_val->selected, VISIBLE_CHANGE);
  // Call data is never drawn, but callbacks hand it on, so the stored value must still follow.
  take(old_val->call_data, new_val->call_data, INVISIBLE_CHANGE);

  // LEVEL is how many layers of contents may still be entered. With 1, an entry and its direct
  // contents are compared, and the contents of those stay as they were; with 0 the old contents
  // are kept.
  if (level > 0) {
    bool had_contents = old_val->contents != nullptr, swapped = false;
    widget_value *contents = merge_contents(old_val->contents, new_val->contents, level - 1, changed, &swapped);
    // Testing the first child is enough below, because its change level already includes that of
    // its successors.
    if (swapped || (had_contents && !contents))
      raise(STRUCTURAL_CHANGE);
    else if (real_contents(contents) && contents->change != NO_CHANGE)
      raise(INVISIBLE_CHANGE);
    old_val->contents = contents;
  }
  // Stored before the successors are looked at, so this_change covers the node and its contents
  // only. If just the third of three items becomes disabled, change is visible on all three, but
  // this_change is visible on the third alone.
  old_val->this_change = change;

  bool had_next = old_val->next != nullptr;
  // Siblings lie at the same depth, so LEVEL is passed on undiminished.
  widget_value *next = merge_widget_value(old_val->next, new_val->next, level, changed);
  if (had_next && !next)
    raise(STRUCTURAL_CHANGE);
  else if (next)
    raise(next->change);  // a change travels back along the successors
  old_val->next = next;
  old_val->change = change;

  // Toolkit data was derived from the old state, so any change drops it.
  if (change != NO_CHANGE && old_val->toolkit_data) {
    *changed = true;
    // Freed only if the node owns it. Clearing pointer and flag afterwards keeps
    // free_widget_value_tree from freeing it again.
    if (old_val->free_toolkit_data) std::free(old_val->toolkit_data);
    old_val->toolkit_data = nullptr;
    old_val->free_toolkit_data = false;
  }
  return old_val;
}

// --- The registry ------------------------------------------------------------------------

// The first record of the list at *HEAD that MATCHES, unlinked when REMOVE.
template <typename Record, typename Match>
static Record *find_in_list(Record **head, Match matches, bool remove) {
  // P points at the link and not the record, so unlinking the head needs no special case.
  for (Record **p = head; *p; p = &(*p)->next)
    if (matches(*p)) {
      Record *found = *p;
      // The record is only unlinked; freeing it is left to the caller.
      if (remove) *p = found->next;
      return found;
    }
  return nullptr;
}

static widget_info *get_widget_info(kw_id id, bool remove) {
  return find_in_list(&all_widget_info, [id](widget_info *info) { return info->id == id; }, remove);
}

widget_info *kw_get_widget_info(kw_id id) { return get_widget_info(id, false); }

static widget_instance *get_widget_instance(Widget w, bool remove) {
  // Instances whose widget Xt destroyed hold null, so a null W would otherwise match one of them.
  if (!w) return nullptr;
  for (widget_info *info = all_widget_info; info; info = info->next)
    if (widget_instance *instance =
            find_in_list(&info->instances, [w](widget_instance *i) { return i->widget == w; }, remove))
      return instance;
  return nullptr;
}

widget_instance *kw_get_widget_instance(Widget w) { return get_widget_instance(w, false); }

// The id, parent and pop-up flag together identify an instance. One whose widget is gone is still
// found, and its widget field is null.
static widget_instance *find_instance(kw_id id, Widget parent, bool pop_up) {
  widget_info *info = get_widget_info(id, false);
  if (!info) return nullptr;
  for (widget_instance *instance = info->instances; instance; instance = instance->next)
    if (instance->parent == parent && instance->pop_up_p == pop_up) return instance;
  return nullptr;
}

void kw_register_widget(const char *type, const char *name, kw_id id, widget_value *val, kw_callback pre_activate,
                        kw_callback selection, kw_callback post_activate, kw_callback highlight) {
  // The first registration of an id wins: a second one is ignored, with its values and callbacks.
  // New values go in through kw_modify_all_widgets.
  if (get_widget_info(id, false)) return;
  auto *info = static_cast<widget_info *>(kw_zalloc(sizeof(widget_info)));
  info->type = kw_strdup(type);
  info->name = kw_strdup(name);
  info->id = id;
  // The description owns this copy, so the caller keeps and frees its own tree.
  info->val = copy_widget_value_tree(val, STRUCTURAL_CHANGE);
  info->pre_activate_cb = pre_activate;
  info->selection_cb = selection;
  info->post_activate_cb = post_activate;
  info->highlight_cb = highlight;
  info->next = all_widget_info;
  all_widget_info = info;
}

// Xt destroyed the instance's widget by other means than kwlib's.
static void mark_widget_destroyed(Widget, XtPointer closure, XtPointer) {
  // Only the pointer is cleared; the instance stays in its list until kwlib destroys it.
  static_cast<widget_instance *>(closure)->widget = nullptr;
}

static void destroy_one_instance(widget_instance *instance) {
  Widget w = instance->widget;
  if (!w) return;
  // Xt may put off the destruction until the current event is handled, while callers free the
  // instance at once. A callback left in place would then write to freed memory.
  XtRemoveCallback(w, XtNdestroyCallback, mark_widget_destroyed, instance);
  // Asked before either adapter destroys W, which may free it at once.
  bool korva = kw_korva_widget_p(w), xaw = kw_xaw_widget_p(w);
  if (korva) xkw_destroy_instance(instance);
  if (xaw) xaw_destroy_instance(instance);
  // A widget that neither adapter claims is forgotten here but not destroyed.
  instance->widget = nullptr;
}

// The instances must already be gone, as they are not freed here.
static void free_widget_info(widget_info *info) {
  std::free(info->type);
  std::free(info->name);
  free_widget_value_tree(info->val);
  std::free(info);
}

void kw_destroy_all_widgets(kw_id id) {
  // The description is unlinked before any widget is destroyed, so a callback looking up ID
  // meanwhile no longer finds it.
  widget_info *info = get_widget_info(id, true);
  if (!info) return;
  while (widget_instance *instance = info->instances) {
    // Unlinked before it is destroyed, so the list never holds an instance that is being taken
    // apart.
    info->instances = instance->next;
    destroy_one_instance(instance);
    std::free(instance);
  }
  free_widget_info(info);
}

void kw_destroy_widget(Widget w) {
  widget_instance *instance = get_widget_instance(w, true);
  if (!instance) return;
  // Taken now because the instance is freed before the description is needed again.
  widget_info *info = instance->info;
  destroy_one_instance(instance);
  std::free(instance);
  // A description does not outlive its last instance when that goes this way; its id can then be
  // registered anew.
  if (!info->instances) kw_destroy_all_widgets(info->id);
}

void kw_destroy_everything() {
  while (all_widget_info) kw_destroy_all_widgets(all_widget_info->id);
}

void kw_destroy_all_pop_ups() {
  widget_info *info = all_widget_info;
  while (info) {
    // Read first, since the call below may free INFO.
    widget_info *next = info->next;
    // The first instance, the one made last, decides for the whole description.
    if (info->instances && info->instances->pop_up_p) kw_destroy_all_widgets(info->id);
    info = next;
  }
}

// --- Pushing values into widgets ---------------------------------------------------------

// The widget named NAME in INSTANCE: its own widget, else a descendant.
static Widget name_to_widget(widget_instance *instance, const char *name) {
  Widget w = instance->widget;
  if (!w || !name) return nullptr;
  // XtNameToWidget searches descendants only, so the instance's own widget is tested apart.
  if (std::strcmp(XtName(w), name) == 0) return w;
  // Called from the toolkit's callbacks too: a name too long for the
  // buffer that cannot be copied is one that names no widget.
  char buffer[256];
  size_t length = std::strlen(name);
  // Two extra bytes hold the star and the terminator, so names of up to 254 characters fit the
  // buffer.
  char *pattern = length + 2 <= sizeof buffer ? buffer : static_cast<char *>(std::malloc(length + 2));
  if (!pattern) return nullptr;
  // The star lets the name match at any depth below W.
  pattern[0] = '*';
  std::memcpy(pattern + 1, name, length + 1);
  Widget found = XtNameToWidget(w, pattern);
  if (pattern != buffer) std::free(pattern);
  return found;
}

static void set_one_value(widget_instance *instance, widget_value *val, bool deep) {
  Widget w = name_to_widget(instance, val->name);
  // An entry with no widget of its name is skipped without an error.
  if (!w) return;
  // The adapter is chosen by the instance's own widget, because W may be just a part of it, such
  // as a dialog's button.
  if (kw_korva_widget_p(instance->widget)) xkw_update_one_widget(instance, w, val, deep);
  if (kw_xaw_widget_p(instance->widget)) xaw_update_one_widget(instance, w, val, deep);
}

// Entries marked unchanged are skipped, so the change marks must be set before the call and
// cleared only after all instances have been served.
static void update_one_widget_instance(widget_instance *instance, bool deep) {
  if (!instance->widget) return;  // Xt destroyed it
  for (widget_value *val = instance->info->val; val; val = val->next)
    if (val->change != NO_CHANGE) set_one_value(instance, val, deep);
}

// Read W's state in INSTANCE back into VAL; true when VAL names a widget.
static bool get_one_value(widget_instance *instance, widget_value *val) {
  Widget w = name_to_widget(instance, val->name);
  if (!w) return false;
  if (kw_korva_widget_p(instance->widget)) xkw_update_one_value(instance, w, val);
  if (kw_xaw_widget_p(instance->widget)) xaw_update_one_value(instance, w, val);
  return true;
}

// --- Instances ---------------------------------------------------------------------------

static widget_creation_function find_in_table(const char *type, const widget_creation_entry *table) {
  // Types compare without regard to case; the row with a null type ends the table.
  for (const widget_creation_entry *row = table; row->type; row++)
    if (strcasecmp(type, row->type) == 0) return row->function;
  return nullptr;
}

// Dialog names: a kind letter, the number of buttons, B, then nothing, T
// (a radio box) or R and the number of buttons on the right.
static bool dialog_spec_p(const char *name) {
  // The empty name needs its own test because strchr also finds the terminator. Each check stops
  // at the first mismatch, so nothing past the end is read. "Q3BR1" passes, with three buttons and
  // one on the right; "Q10B" fails, since a single digit must be followed by B.
  if (!name[0] || !std::strchr("EILPQeilpq", name[0])) return false;
  if (name[1] < '0' || name[1] > '9') return false;
  if (name[2] != 'B' && name[2] != 'b') return false;
  const char *rest = name + 3;
  if (!rest[0]) return true;
  if ((rest[0] == 'T' || rest[0] == 't') && !rest[1]) return true;
  return (rest[0] == 'R' || rest[0] == 'r') && rest[1] >= '0' && rest[1] <= '9' && !rest[2];
}

static widget_creation_function find_creation_function(const char *type) {
  // The tables come first, so a name listed there wins over the dialog pattern.
  if (widget_creation_function f = find_in_table(type, xkw_creation_table)) return f;
  if (widget_creation_function f = find_in_table(type, xaw_creation_table)) return f;
  if (dialog_spec_p(type)) return xaw_create_dialog;
  return nullptr;
}

static void instantiate_widget_instance(widget_instance *instance) {
  widget_info *info = instance->info;
  widget_creation_function create = find_creation_function(info->type);
  if (!create) {
    std::printf("No creation function for widget type %s\n", info->type);
    std::fflush(stdout);
    std::abort();
  }
  // The creation function gets an instance with parent, flag and description filled in, but its
  // widget still null.
  instance->widget = create(instance);
  if (!instance->widget) {
    std::printf("No creation function for widget type %s\n", info->type);
    std::fflush(stdout);
    std::abort();
  }
  // destroy_one_instance must name the same procedure and closure to remove this callback again.
  XtAddCallback(instance->widget, XtNdestroyCallback, mark_widget_destroyed, instance);
}

Widget kw_make_widget(kw_id id, Widget parent, bool pop_up) {
  // A second request for the same id, parent and flag creates nothing.
  if (widget_instance *instance = find_instance(id, parent, pop_up)) return instance->widget;
  widget_info *info = get_widget_info(id, false);
  if (!info) return nullptr;
  auto *instance = static_cast<widget_instance *>(kw_zalloc(sizeof(widget_instance)));
  instance->parent = parent;
  instance->pop_up_p = pop_up;
  instance->info = info;
  instance->next = info->instances;
  info->instances = instance;
  instantiate_widget_instance(instance);

  // Earlier instances may have left the entries marked unchanged. Raising them all makes the push
  // below fill the new widget completely.
  for (widget_value *val = info->val; val; val = val->next) val->change = STRUCTURAL_CHANGE;
  update_one_widget_instance(instance, true);
  for (widget_value *val = info->val; val; val = val->next) val->change = val->this_change = NO_CHANGE;
  return instance->widget;
}

Widget kw_create_widget(const char *type, const char *name, kw_id id, widget_value *val, Widget parent, bool pop_up,
                        kw_callback pre_activate, kw_callback selection, kw_callback post_activate,
                        kw_callback highlight) {
  // For an id already registered this does nothing, so only ID, PARENT and POP_UP matter then.
  kw_register_widget(type, name, id, val, pre_activate, selection, post_activate, highlight);
  return kw_make_widget(id, parent, pop_up);
}

Widget kw_get_widget(kw_id id, Widget parent, bool pop_up) {
  widget_instance *instance = find_instance(id, parent, pop_up);
  return instance ? instance->widget : nullptr;
}

// Entries of VAL are matched to the stored ones by name, so their order does not matter. Stored
// entries that VAL does not mention stay as they are, and unknown ones are appended.
bool kw_modify_all_widgets(kw_id id, widget_value *val, bool deep) {
  widget_info *info = get_widget_info(id, false);
  if (!info) return false;
  bool changed = false;
  for (widget_value *new_val = val; new_val;) {
    widget_value *new_next = new_val->next;
    // With its successors attached, merging or copying this entry would take in the rest of the
    // list too.
    new_val->next = nullptr;  // merged alone, put back below
    widget_value **place = &info->val;
    while (*place && safe_strcmp((*place)->name, new_val->name)) place = &(*place)->next;
    if (widget_value *old_val = *place) {
      widget_value *rest = old_val->next;
      // Detached for the same reason: a merge against a lone new entry would free the stored
      // successors as removed.
      old_val->next = nullptr;
      widget_value *merged = merge_widget_value(old_val, new_val, deep ? 1000 : 1, &changed);
      if (merged) {
        merged->next = rest;
        *place = merged;
      } else {
        *place = rest;
      }
    } else {
      *place = copy_widget_value_tree(new_val, STRUCTURAL_CHANGE);
      changed = true;
    }
    new_val->next = new_next;
    new_val = new_next;
  }
  // All instances are served from the one merged tree before the marks are cleared; clearing
  // earlier would leave later instances out of date.
  for (widget_instance *instance = info->instances; instance; instance = instance->next)
    update_one_widget_instance(instance, deep);
  for (widget_value *v = info->val; v; v = v->next) v->change = NO_CHANGE;
  return changed;
}

// --- Popping up and down -----------------------------------------------------------------

static void kw_pop_all_widgets(kw_id id, bool up) {
  widget_info *info = get_widget_info(id, false);
  if (!info) return;
  for (widget_instance *instance = info->instances; instance; instance = instance->next) {
    Widget w = instance->widget;
    // Instances that are not pop-ups, or whose widget is gone, are passed over.
    if (!instance->pop_up_p || !w) continue;
    if (kw_korva_widget_p(w)) {
      if (!XtIsRealized(w)) XtRealizeWidget(w);
      xkw_pop_instance(instance, up);
    }
    if (kw_xaw_widget_p(w)) {
      // Realizing the parent reaches only its managed children, so the dialog itself is checked
      // separately afterwards.
      if (!XtIsRealized(XtParent(w))) XtRealizeWidget(XtParent(w));
      if (!XtIsRealized(w)) XtRealizeWidget(w);
      xaw_pop_instance(instance, up);
    }
  }
}

void kw_pop_up_all_widgets(kw_id id) { kw_pop_all_widgets(id, true); }
void kw_pop_down_all_widgets(kw_id id) { kw_pop_all_widgets(id, false); }

void kw_popup_menu(Widget w, XEvent *event) {
  if (!w) return;
  if (kw_korva_widget_p(w)) xkw_popup_menu(w, event);
  if (kw_xaw_widget_p(w)) xaw_popup_menu(w, event);
}

// Raises each managed and realized pop-up and returns the first one met, or null if there was
// none. The registry is searched from the newest description on.
Widget kw_raise_all_pop_up_widgets() {
  Widget result = nullptr;
  for (widget_info *info = all_widget_info; info; info = info->next)
    for (widget_instance *instance = info->instances; instance; instance = instance->next) {
      Widget w = instance->widget;
      if (!instance->pop_up_p || !w || !XtIsManaged(w) || !XtIsRealized(w)) continue;
      if (!result) result = w;
      XMapRaised(XtDisplay(w), XtWindow(w));
    }
  return result;
}

// --- Reading values back -----------------------------------------------------------------

bool kw_get_some_values(kw_id id, widget_value *vals) {
  widget_info *info = get_widget_info(id, false);
  if (!info || !info->instances) return false;
  bool found = false;
  // Only the first instance is read. The |= keeps the loop going after a success, so every value
  // is filled in.
  for (widget_value *val = vals; val; val = val->next) found |= get_one_value(info->instances, val);
  return found;
}

widget_value *kw_get_all_values(kw_id id) {
  widget_info *info = get_widget_info(id, false);
  if (!info) return nullptr;
  // The values are read into kwlib's own tree, and that tree is returned: the caller must not free
  // it.
  return kw_get_some_values(id, info->val) ? info->val : nullptr;
}

// Only top-level entries are searched, not their contents.
widget_value *kw_get_widget_value_for_widget(widget_instance *instance, Widget w) {
  const char *name = XtName(w);
  for (widget_value *val = instance->info->val; val; val = val->next)
    if (safe_strcmp(val->name, name) == 0) return val;
  return nullptr;
}

void kw_internal_update_other_instances(Widget w, widget_instance *instance) {
  // The flag stops callbacks caused by the pushes below.
  if (kwlib_updating || !instance || XtWidgetBeingDestroyedP(w)) return;
  widget_info *info = instance->info;
  if (!info->instances || !info->instances->next) return;  // a single instance
  kwlib_updating = true;
  const char *name = XtName(w);
  for (widget_value *val = info->val; val; val = val->next) {
    if (safe_strcmp(val->name, name) != 0) continue;
    // The changed instance is read into the shared description first, and the others are then set
    // from there.
    if (get_one_value(instance, val))
      for (widget_instance *other = info->instances; other; other = other->next)
        if (other != instance && other->widget) set_one_value(other, val, true);
    // Only the first entry with this name is handled.
    break;
  }
  kwlib_updating = false;
}

kw_id kw_get_widget_id(Widget w) {
  widget_instance *instance = get_widget_instance(w, false);
  // The 0 for an unknown widget looks the same as an id of 0.
  return instance ? instance->info->id : 0;
}

// --- Small services ----------------------------------------------------------------------

void kw_set_keyboard_focus(Widget parent, Widget w) { XtSetKeyboardFocus(parent, w); }

static void swap_colours(Widget w) {
  Pixel foreground = 0, background = 0;
  XtVaGetValues(w, XtNforeground, &foreground, XtNbackground, &background, nullptr);
  XtVaSetValues(w, XtNforeground, background, XtNbackground, foreground, nullptr);
}

void kw_show_busy(Widget w, bool busy) {
  widget_instance *instance = get_widget_instance(w, false);
  if (!instance) return;
  widget_info *info = instance->info;
  // Busy is shown by swapping colours, so a second swap would undo the first. Repeated calls with
  // the same state must stop here.
  if (info->busy == busy) return;
  for (widget_instance *i = info->instances; i; i = i->next) {
    if (!i->widget) continue;
    // A descendant named "sheet" takes the swap if there is one, otherwise the instance's whole
    // widget does.
    Widget sheet = XtNameToWidget(i->widget, "*sheet");
    swap_colours(sheet ? sheet : i->widget);
  }
  info->busy = busy;
}

void kw_refigure_widget(Widget w, bool doit) { XawPanedSetRefigureMode(w, doit); }

bool kw_window_is_in_menubar(Window win, Widget menubar) { return menubar && XtWindow(menubar) == win; }

void kw_set_main_areas(Widget, Widget, Widget) {}
void kw_allow_resizing(Widget, bool) {}

// --- Separators ----------------------------------------------------------------------------

struct separator_name {
  // The colon name is what follows "--:" in a label, the dash name what follows "--".
  const char *colon_name, *dash_name;
  kw_separator_type type;
};
static const separator_name separator_names[] = {
    {"space", "space", KW_SEPARATOR_NO_LINE},
    {"noLine", "no-line", KW_SEPARATOR_NO_LINE},
    {"singleLine", "single-line", KW_SEPARATOR_SINGLE_LINE},
    {"doubleLine", "double-line", KW_SEPARATOR_DOUBLE_LINE},
    {"singleDashedLine", "single-dashed-line", KW_SEPARATOR_SINGLE_DASHED_LINE},
    {"doubleDashedLine", "double-dashed-line", KW_SEPARATOR_DOUBLE_DASHED_LINE},
    {"shadowEtchedIn", "shadow-etched-in", KW_SEPARATOR_SHADOW_ETCHED_IN},
    {"shadowEtchedOut", "shadow-etched-out", KW_SEPARATOR_SHADOW_ETCHED_OUT},
    {"shadowEtchedInDash", "shadow-etched-in-dash", KW_SEPARATOR_SHADOW_ETCHED_IN_DASH},
    {"shadowEtchedOutDash", "shadow-etched-out-dash", KW_SEPARATOR_SHADOW_ETCHED_OUT_DASH},
    {"shadowDoubleEtchedIn", "shadow-double-etched-in", KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_IN},
    {"shadowDoubleEtchedOut", "shadow-double-etched-out", KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_OUT},
    {"shadowDoubleEtchedInDash", "shadow-double-etched-in-dash", KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_IN_DASH},
    {"shadowDoubleEtchedOutDash", "shadow-double-etched-out-dash", KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_OUT_DASH},
};

// When no row matches, *TYPE keeps what the caller put there. Case matters.
static bool named_separator(const char *name, bool colon_form, kw_separator_type *type) {
  for (const separator_name &row : separator_names)
    if (std::strcmp(name, colon_form ? row.colon_name : row.dash_name) == 0) {
      *type = row.type;
      return true;
    }
  return false;
}

// Three forms count: "--:singleLine", "--single-line" and a label made only of dashes, such as
// "--" or "-----". *TYPE is set even when the answer is false.
bool kw_separator_p(const char *label, kw_separator_type *type, bool motif) {
  bool separator;
  *type = KW_SEPARATOR_SHADOW_ETCHED_IN;  // also what an unknown name leaves
  if (std::strncmp(label, "--:", 3) == 0) {
    separator = named_separator(label + 3, true, type);
  } else if (std::strlen(label) >= 4 && std::strncmp(label, "--", 2) == 0 && label[2] != '-') {
    separator = named_separator(label + 2, false, type);
  } else {
    // Shorter labels land here as well: "--a" is no separator because a character other than a
    // dash remains, and an empty label is none either.
    separator = label[0] != '\0' && label[std::strspn(label, "-")] == '\0';
  }
  // With MOTIF the double etched kinds become their single counterparts, so double etched out
  // turns into etched out. This relies on the enum listing the four double kinds directly after
  // the four single ones, in the same order.
  if (motif && *type >= KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_IN && *type <= KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_OUT_DASH)
    *type = static_cast<kw_separator_type>(*type - 4);
  return separator;
}
