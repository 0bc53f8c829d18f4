// Fonts: font specs, entities and objects, the font-driver registry and each
// frame's list of drivers.  Frames call in here to switch a frame's drivers
// and free its list.
#pragma once

#include "object.h"

struct frame;

// Switch F's font drivers to the types in NEW_DRIVERS (t: the default set,
// nil: none); returns the types now on, in list order.
lisp_object font_update_drivers(frame *f, lisp_object new_drivers);
// Free F's driver list and empty it.
void free_font_driver_list(frame *f);
