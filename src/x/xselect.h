// X selections: the selections this program owns on each display, requests
// for them and the hand-off to a clipboard manager.
#pragma once

#include "object.h"

struct frame;

// Hand the clipboard to the clipboard manager before FRAME is deleted; errors are caught.
void x_clipboard_manager_save_frame(lisp_object frame);
// Drop the selections the deleted frame F owned.
void x_clear_frame_selections(frame *f);
