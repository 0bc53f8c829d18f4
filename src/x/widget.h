// The frame widget class: the Xt widget whose window is an editor frame's
// drawing window.  It rounds toolkit geometry to the frame's character
// grid, reports resizes and exposures to the display engine and keeps the
// window manager's size hints in step.  Only X modules include this.
#pragma once

#include <X11/IntrinsicP.h>

struct frame;

// Resource names of the class.
#define XtNreridFrame "reridFrame"
#define XtCReridFrame "ReridFrame"
#define XtNminibuffer "minibuffer"
#define XtCMinibuffer "Minibuffer"
#define XtNunsplittable "unsplittable"
#define XtCUnsplittable "Unsplittable"
#define XtNinternalBorderWidth "internalBorderWidth"
#define XtCInternalBorderWidth "InternalBorderWidth"
#define XtNinterline "interline"
#define XtCInterline "Interline"
#define XtNcursorColor "cursorColor"
#define XtNbarCursor "barCursor"
#define XtCBarCursor "BarCursor"
#define XtNvisualBell "visualBell"
#define XtCVisualBell "VisualBell"
#define XtNbellVolume "bellVolume"
#define XtCBellVolume "BellVolume"

struct ReridFramePart {
  struct frame *frame;
  char *geometry;
  Boolean iconic;
  int minibuffer;
  Boolean unsplittable;
  int internal_border_width;
  int interline;
  Pixel foreground_pixel;
  Pixel cursor_color;
  Boolean bar_cursor;
  Boolean visual_bell;
  int bell_volume;
};

struct ReridFrameRec {
  CorePart core;
  ReridFramePart rerid;
};
using ReridFrameWidget = ReridFrameRec *;

struct ReridFrameClassPart {
  int dummy;
};
struct ReridFrameClassRec {
  CoreClassPart core_class;
  ReridFrameClassPart rerid_frame_class;
};
extern ReridFrameClassRec reridFrameClassRec;

// The class to create frame widgets with (its superclass set on the way).
WidgetClass reridFrameClass();

// The text size in whole characters that pixel size PIXEL_WIDTH x
// PIXEL_HEIGHT of W's frame holds, and back to the pixel size of a text
// area of COLUMNS x LINES.
void pixel_to_char_size(Widget w, Dimension pixel_width, Dimension pixel_height, int *columns, int *lines);
void char_to_pixel_size(Widget w, int columns, int lines, Dimension *pixel_width, Dimension *pixel_height);
// Ask for a text area of COLUMNS x LINES, unless the frame keeps its size
// when its font changes.
void ReridFrameSetCharSize(Widget w, int columns, int lines);
// Set SHELL's size hints from the frame widget W: base and minimum size,
// and character-cell increments.  True when SHELL's stored hints changed.
bool widget_update_wm_size_hints(Widget shell, Widget w);
// Take the frame's internal border width into W.
void widget_store_internal_border(Widget w);
