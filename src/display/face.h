// Realized faces and the face cache: the records a glyph's face id leads the
// terminal output and the drawing code to, and the colour record displays
// resolve colour names into.  The face code makes, caches and frees them.
#pragma once

#include <cstdint>

#include "frame.h"
#include "object.h"

struct font;

// A colour as a display resolves it: the pixel (a terminal's colour index on
// text terminals) and 16-bit components.
struct color_record {
  uint64_t pixel;
  uint16_t red, green, blue;
  uint8_t flags, pad;
};

// A terminal's `defined_color_hook': resolve NAME on F into *COLOR, with
// ALLOC allocating the colour and MAKE_INDEX giving it an index; false when
// the display knows no such colour.
using defined_color_fn = bool (*)(frame *f, const char *name, color_record *color, bool alloc, bool make_index);

// Text-terminal colour indices for the terminal's own colours.
constexpr uint64_t FACE_TTY_DEFAULT_COLOR = uint64_t(-1), FACE_TTY_DEFAULT_FG_COLOR = uint64_t(-2),
                   FACE_TTY_DEFAULT_BG_COLOR = uint64_t(-3);

enum face_box_type : unsigned { FACE_NO_BOX, FACE_SIMPLE_BOX, FACE_RAISED_BOX, FACE_SUNKEN_BOX };
enum face_underline_type : unsigned {
  FACE_NO_UNDERLINE,
  FACE_UNDERLINE_SINGLE,
  FACE_UNDERLINE_DOUBLE_LINE,
  FACE_UNDERLINE_WAVE,
  FACE_UNDERLINE_DOTS,
  FACE_UNDERLINE_DASHES,
};

// The faces every frame has under fixed ids, each realized from the Lisp face
// of the same name merged onto the default face; ordinary faces start at the
// sentinel.
enum basic_face_id : int {
  DEFAULT_FACE_ID,
  MODE_LINE_ACTIVE_FACE_ID,
  MODE_LINE_INACTIVE_FACE_ID,
  TOOL_BAR_FACE_ID,
  FRINGE_FACE_ID,
  HEADER_LINE_FACE_ID,
  SCROLL_BAR_FACE_ID,
  BORDER_FACE_ID,
  CURSOR_FACE_ID,
  MOUSE_FACE_ID,
  MENU_FACE_ID,
  VERTICAL_BORDER_FACE_ID,
  WINDOW_DIVIDER_FACE_ID,
  WINDOW_DIVIDER_FIRST_PIXEL_FACE_ID,
  WINDOW_DIVIDER_LAST_PIXEL_FACE_ID,
  INTERNAL_BORDER_FACE_ID,
  CHILD_FRAME_BORDER_FACE_ID,
  TAB_BAR_FACE_ID,
  TAB_LINE_FACE_ID,
  BASIC_FACE_ID_SENTINEL
};

// Slots of the attribute array a face is realized from (slot 0 is `face').
constexpr int FACE_ATTRIBUTE_COUNT = 20;

struct face {
  lisp_object lface[FACE_ATTRIBUTE_COUNT];  // fully specified; marked through the cache
  int32_t id;
  void *gc;         // the X graphics context, made on first use
  intptr_t stipple; // bitmap id, 0 for none
  uint64_t foreground, background;
  uint64_t underline_color, overline_color, strike_through_color, box_color;
  struct font *font;
  int32_t fontset;  // -1 for none
  int32_t box_vertical_width, box_horizontal_width;
  int32_t underline_above_descent;
  unsigned box : 2;
  unsigned underline : 3;
  bool box_color_for_shadows : 1;
  bool overline : 1;
  bool strike_through : 1;
  // The colour could not be loaded and the frame's was used: never freed.
  bool foreground_defaulted : 1;
  bool background_defaulted : 1;
  bool underline_defaulted : 1;
  bool overline_defaulted : 1;
  bool strike_through_defaulted : 1;
  bool box_defaulted : 1;
  bool underline_at_descent_line : 1;
  bool tty_bold : 1;
  bool tty_italic : 1;
  bool tty_reverse : 1;
  bool tty_strike_through : 1;
  bool colors_copied : 1;  // copied from another face: never freed
  bool overstrike : 1;     // bold faked by drawing twice
  uint64_t hash;
  face *next, *prev;   // bucket chain
  face *ascii_face;    // itself, or the face it was derived from
  void *font_driver_data;
};

constexpr int FACE_CACHE_BUCKETS_SIZE = 1009;
constexpr int FACE_CACHE_INITIAL_IDS = 50;
constexpr int MAX_FACE_ID = 1048575;

struct face_cache {
  face **buckets;  // FACE_CACHE_BUCKETS_SIZE chains, ASCII faces first in each
  frame *f;
  face **by_id;
  int32_t by_id_size;
  int32_t by_id_used;  // one past the highest id in use; entries below may be null
  bool menu_face_changed : 1;
};

inline bool FACE_ASCII_P(const face *fc) { return fc == fc->ascii_face; }

// F's realized face ID, or null when there is none.
inline face *FACE_FROM_ID_OR_NULL(const frame *f, int id) {
  face_cache *c = f->face_cache_;
  return c && id >= 0 && id < c->by_id_used ? c->by_id[id] : nullptr;
}
