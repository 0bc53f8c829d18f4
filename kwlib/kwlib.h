// The program's own widget library: named widget descriptions (trees of
// widget_value) registered under ids, kwlib's own copy of each merged with
// change levels when the caller hands in a new tree, and the widgets made
// from a description by the adapter that owns its type.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

#include "menu.h"

using kw_id = uint32_t;
// A description's callbacks: the widget concerned, the description's id and
// the call data of the value concerned (or what the Part of the caller says).
using kw_callback = void (*)(Widget w, kw_id id, XtPointer call_data);

// The change marks of kwlib's copies (widget_value's change and this_change).
enum kw_change_level {
  NO_CHANGE = 0,
  INVISIBLE_CHANGE = 1,   // only data not shown, such as call data
  VISIBLE_CHANGE = 2,     // a shown attribute
  STRUCTURAL_CHANGE = 3,  // a name changed, or nodes were added or removed
};

// A contents pointer equal to this says contents exist but are not given;
// it is never copied or freed.
inline widget_value *const kw_contents_marker = reinterpret_cast<widget_value *>(uintptr_t(1));

struct widget_instance;
struct xaw_xft_data;

// One registered description.
struct widget_info {
  char *type;  // "menubar", "popup", "main" or a dialog name
  char *name;  // the widget name given to Xt
  kw_id id;
  widget_value *val;  // kwlib's copy, with change marks
  bool busy;
  kw_callback pre_activate_cb, selection_cb, post_activate_cb, highlight_cb;
  widget_instance *instances;  // newest first
  widget_info *next;           // in all_widget_info, newest first
};

// One realised copy of a description.
struct widget_instance {
  Widget widget;  // cleared when Xt destroys it
  Widget parent;
  bool pop_up_p;
  xaw_xft_data *xft_data;  // a dialog's Xft text state, else null
  widget_info *info;
  widget_instance *next;
};

extern widget_info *all_widget_info;
// Set while a change made in one instance is copied into the others.
extern bool kwlib_updating;

// Creation tables: a type name and the function making the instance's
// widget; a null row ends each.
using widget_creation_function = Widget (*)(widget_instance *instance);
struct widget_creation_entry {
  const char *type;
  widget_creation_function function;
};

// --- Registering, making and finding widgets ---------------------------------------

// Register VAL (copied, marked structural) under ID unless ID is already registered.
void kw_register_widget(const char *type, const char *name, kw_id id, widget_value *val, kw_callback pre_activate,
                        kw_callback selection, kw_callback post_activate, kw_callback highlight);
// The widget of ID's instance under PARENT with that pop-up flag, made first
// when there is none; null for an unregistered id, or for an instance whose
// widget Xt has destroyed (it is not made again).  A type with no creation
// function stops the program.
Widget kw_make_widget(kw_id id, Widget parent, bool pop_up);
// kw_register_widget, then kw_make_widget.
Widget kw_create_widget(const char *type, const char *name, kw_id id, widget_value *val, Widget parent, bool pop_up,
                        kw_callback pre_activate, kw_callback selection, kw_callback post_activate,
                        kw_callback highlight);
// The existing instance's widget, or null; never makes one.
Widget kw_get_widget(kw_id id, Widget parent, bool pop_up);
// Merge VAL (never changed) into ID's description, DEEP looking below the
// top-level values' children, and push the changes into every instance.
// True when subtrees were made or dropped or cached toolkit data dropped;
// false for an unregistered id.
bool kw_modify_all_widgets(kw_id id, widget_value *val, bool deep);
// Unregister ID, destroying every instance.
void kw_destroy_all_widgets(kw_id id);
// Destroy the instance whose widget is W; its description goes with its last instance.
void kw_destroy_widget(Widget w);
void kw_destroy_everything();
// Unregister every description whose newest instance is a pop-up.
void kw_destroy_all_pop_ups();
// Map and raise every managed pop-up instance; the first such widget or null.
Widget kw_raise_all_pop_up_widgets();
void kw_pop_up_all_widgets(kw_id id);
void kw_pop_down_all_widgets(kw_id id);
// Pop up the menu W with the EVENT that asked for it (null W: nothing).
void kw_popup_menu(Widget w, XEvent *event);
// Read the instances' current state back into VALS; true if any value names a widget.
bool kw_get_some_values(kw_id id, widget_value *vals);
// The registered tree when kw_get_some_values succeeds on it, else null.
widget_value *kw_get_all_values(kw_id id);
// The top-level value of INSTANCE's description named like W, or null.
widget_value *kw_get_widget_value_for_widget(widget_instance *instance, Widget w);
// After the user changed W in INSTANCE: copy the change into the other instances.
void kw_internal_update_other_instances(Widget w, widget_instance *instance);
// The id of the description owning W's instance, 0 if none.
kw_id kw_get_widget_id(Widget w);
widget_info *kw_get_widget_info(kw_id id);
widget_instance *kw_get_widget_instance(Widget w);

// --- Small services for the frame and menu code --------------------------------------

void kw_set_keyboard_focus(Widget parent, Widget w);
// Show or stop showing W's description as busy (foreground and background swapped).
void kw_show_busy(Widget w, bool busy);
void kw_refigure_widget(Widget w, bool doit);
bool kw_window_is_in_menubar(Window win, Widget menubar);
// Places where a toolkit could act; nothing to do here.
void kw_set_main_areas(Widget parent, Widget menubar, Widget work_area);
void kw_allow_resizing(Widget w, bool flag);

// --- Separators ------------------------------------------------------------------------

enum kw_separator_type {
  KW_SEPARATOR_NO_LINE,
  KW_SEPARATOR_SINGLE_LINE,
  KW_SEPARATOR_DOUBLE_LINE,
  KW_SEPARATOR_SINGLE_DASHED_LINE,
  KW_SEPARATOR_DOUBLE_DASHED_LINE,
  KW_SEPARATOR_SHADOW_ETCHED_IN,
  KW_SEPARATOR_SHADOW_ETCHED_OUT,
  KW_SEPARATOR_SHADOW_ETCHED_IN_DASH,
  KW_SEPARATOR_SHADOW_ETCHED_OUT_DASH,
  KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_IN,
  KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_OUT,
  KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_IN_DASH,
  KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_OUT_DASH,
};
// Whether LABEL names a separator; *TYPE gets its kind.  MOTIF folds the
// double etched kinds onto the single ones.
bool kw_separator_p(const char *label, kw_separator_type *type, bool motif);

// --- Trees -------------------------------------------------------------------------------

// strcmp that takes null for a string of its own, unequal to any other.
int safe_strcmp(const char *s1, const char *s2);
// A copy of VAL with its contents and successors, marked CHANGE; null and
// the contents marker stay as they are.  The Lisp name and key, the edited
// flag and the toolkit data are not copied.
widget_value *copy_widget_value_tree(widget_value *val, int change);
// Free a copy with its contents and successors (toolkit data it owns is
// released with free).
void free_widget_value_tree(widget_value *val);
// Merge NEW (never changed) into OLD, kwlib's copy, looking LEVEL levels of
// contents deep; marks what differs and returns the merged copy (null when
// NEW is null).  Sets *CHANGED when subtrees were made or freed or cached
// toolkit data dropped.
widget_value *merge_widget_value(widget_value *old_val, widget_value *new_val, int level, bool *changed);
