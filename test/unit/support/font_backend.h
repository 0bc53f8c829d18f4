// Test support: scripted font back ends with counted calls, and X-method
// frames on a terminal whose display record holds a font cache, so that the
// driver registry, the caches and listing run without a display.
#pragma once

#include "font.h"

struct terminal;

// One scripted back end: its table (every member present) and what it does.
struct test_font_backend {
  font_driver driver;
  // What `list' answers: the entities whose foundry, family, added style
  // and registry are the request's (any, where the request has none).
  lisp_object entities;
  lisp_object families;   // what `list_family' answers
  int start_result;       // what `start_for_frame' answers
  lisp_object last_list;  // the last request `list' was given
  lisp_object requests;   // every request `list' was given, newest first
  int list_calls, match_calls, start_calls, end_calls, close_calls, free_entity_calls;
  int prepare_face_calls, done_face_calls, drop_calls, open_calls, has_char_calls;
  // Opening: fail outright, or give that many fonts of zero average width
  // (one per call) before a usable one.
  bool open_fails;
  int degenerate_opens;
  // What the optional members give_test_font_extras installs answer.
  bool cached_ok;                // cached_font_ok
  int has_char_answer;           // has_char of an object: 1, 0 or -1
  bool unmeasured;               // text_extents leaves the record untouched
  bool extents_saw_dirty;        // text_extents found a record not zeroed
  uint32_t variations[256];      // copied out by variation_glyphs
  int variation_answer;          // what variation_glyphs returns
  lisp_object capability;        // what otf_capability answers
  // ((FAMILY FROM . TO) ...): a family listed has ASCII and FROM..TO, as an
  // entity and as an object (glyph codes being the characters); other
  // families answer as above.
  lisp_object coverage;
};

constexpr int test_font_backend_count = 4;

// Back end INDEX (below test_font_backend_count) with the type symbol TYPE,
// its script emptied and its counts zero.
test_font_backend *reset_test_font_backend(int index, const char *type);
// An entity of B's type of FAMILY (a symbol) in registry iso8859-1, with
// the given packed weight (nil when negative) and pixel SIZE (0: scalable),
// appended to B's script.
lisp_object add_test_entity(test_font_backend *b, const char *family, int size, int weight = -1);
// Installs B's cached_font_ok, variation_glyphs and otf_capability members.
void give_test_font_extras(test_font_backend *b);
// A font-object opened from ENTITY by B at SIZE pixels, on ENTITY's object list.
lisp_object open_test_font(test_font_backend *b, lisp_object entity, int size);

// A terminal of the X output method whose display record is RECORD (a whole
// record, since display code reads more of it than the font fields), with
// its font cache made empty and no mouse highlight.
struct x_display_info;
terminal *font_test_terminal(x_display_info *record, const char *name);
// A live frame on T (from font_test_terminal) with no drivers registered.
struct frame;
frame *font_test_frame(terminal *t);
// Give window-system frame F (on a test terminal T) a back end whose one
// font, of any family, is 16 pixels high (12 above the baseline) and 8 wide,
// so that its default face can be realized with a font.
void give_cell_font(frame *f, terminal *t);
// The back end give_cell_font installs (null before its first call); a test
// that changes its script puts it back.
test_font_backend *cell_font_backend();
