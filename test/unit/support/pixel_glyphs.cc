/*
 * Supplies a redisplay interface whose glyph producer works out sizes from the character by
 * arithmetic, and a frame that uses it. Ordinary elements are measured and stored here, while
 * stretches and glyphless characters go to the engine's producers; both paths then update the row
 * maxima and x. The colour handlers pass frame colours on to the default face. select_pixel_frame
 * ties these together: it installs the interface, then makes, sizes and selects the frame, and
 * last sets its face attributes.
 */
#include "pixel_glyphs.h"

#include <algorithm>

#include "alloc.h"
#include "dispnew.h"
#include "eval.h"
#include "frame_world.h"
#include "iterator.h"
#include "lread.h"
#include "terminal.h"
#include "xfaces.h"

// What the producer adds up after every element: x and the row's maxima.
static void accumulate(display_iterator *it) {
  it->max_ascent = std::max(it->max_ascent, it->ascent);
  it->max_descent = std::max(it->max_descent, it->descent);
  it->max_phys_ascent = std::max(it->max_phys_ascent, it->phys_ascent);
  it->max_phys_descent = std::max(it->max_phys_descent, it->phys_descent);
  // Margin glyphs can raise the row but do not move x.
  if (it->area == area_text) it->current_x += it->pixel_width;
}

static void fixed_produce_glyphs(display_iterator *it) {
  // Stretches and glyphless glyphs are measured by the engine itself.
  if (it->kind == element_stretch || it->kind == element_glyphless) {
    if (it->kind == element_stretch)
      produce_stretch_glyph(it);
    else
      produce_glyphless_glyph(it, false, Qnil);
    accumulate(it);
    return;
  }
  int width = 8;
  if (it->kind == element_char) {
    if (it->ch == '\n') {
      width = 0;
    } else if (it->ch == '\t') {
      // Tab stops count from the start of the logical line, so the width of earlier continuation
      // lines is added. At x 40 the next stop is 64 and the width 24; exactly on a stop, at 32,
      // the tab takes a full 32.
      int x = it->current_x + it->continuation_lines_width;
      width = (x / 32 + 1) * 32 - x;
    } else if (it->ch == 'W') {
      width = 12;
    }
  }
  bool tall = it->kind == element_char && it->ch == tall_glyph_char;
  int ascent = tall ? 28 : 12, descent = tall ? 8 : 4;
  it->pixel_width = width;
  // A newline has no width and so stores no glyph, though its ascent and descent still count
  // towards the row.
  it->glyph_count = width ? 1 : 0;
  it->ascent = it->phys_ascent = ascent;
  it->descent = it->phys_descent = descent;
  it->max_ascent = std::max(it->max_ascent, ascent);
  it->max_descent = std::max(it->max_descent, descent);
  it->max_phys_ascent = std::max(it->max_phys_ascent, ascent);
  it->max_phys_descent = std::max(it->max_phys_descent, descent);
  glyph_row *row = it->glyph_row;
  // Without a glyph row this only measures. A full area drops the glyph too, but x still advances
  // below.
  if (row && width) {
    int used = row->area_used[it->area];
    if (used < row_area_capacity(row, it->area)) {
      glyph *start = row->areas[it->area], *g = start + used;
      // A reversed row grows at its front: the used glyphs move one cell right, copied from the
      // back because the ranges overlap, and the new glyph takes the first cell.
      if (it->area == area_text && row->reversed) {
        std::copy_backward(start, start + used, start + used + 1);
        g = start;
      }
      *g = glyph{};
      g->kind = char_glyph;
      g->pixel_width = int16_t(width);
      g->ascent = int16_t(ascent), g->descent = int16_t(descent);
      g->code.ch = uint32_t(it->char_to_display);
      g->face_id = unsigned(it->face_id);
      g->position = it->position.charpos;
      g->source = it->object;
      row->area_used[it->area]++;
    }
  }
  if (it->area == area_text) it->current_x += width;
}

// The colour handlers: as a display's would, they carry a frame's colours
// into its default face.
static void set_foreground(frame *f, lisp_object value, lisp_object) {
  update_face_from_frame_parameter(f, Qforeground_color, value);
}
static void set_background(frame *f, lisp_object value, lisp_object) {
  update_face_from_frame_parameter(f, Qbackground_color, value);
}
// Position ties a handler to its parameter: background sits at index 2, foreground at 8, and the
// other entries are null.
static frame_parm_handler colour_handlers[51] = {nullptr, nullptr, set_background, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, set_foreground};

// Members not set here stay null.
redisplay_interface fixed_metrics_interface = [] {
  redisplay_interface r{};
  r.frame_parm_handlers = colour_handlers;
  r.produce_glyphs = fixed_produce_glyphs;
  return r;
}();

frame *select_pixel_frame(terminal *t) {
  t->rif = &fixed_metrics_interface;
  frame *f = XFRAME(live_frame(true, t));
  f->column_width = 8, f->line_height = 16;
  adjust_frame_size(f, 640, 480, 5, false, Qnil);
  // The forms below act on the selected frame, so the selection has to come first.
  Fselect_frame(make_lisp_frame(f), Qt);
  for (const char *form :
       {"(unless (fboundp 'frame-set-background-mode) (defun frame-set-background-mode (&rest _) nil))",
        "(let ((f (selected-frame)) (attrs '(:family \"fixed\" :foundry \"misc\" :width normal :height 120"
        " :weight normal :slant normal :foreground \"black\" :background \"white\")))"
        " (internal-make-lisp-face 'default f)"
        " (while attrs (internal-set-lisp-face-attribute 'default (car attrs) (car (cdr attrs)) f)"
        " (setq attrs (cdr (cdr attrs)))))"})
    Feval(Fcar(Fread_from_string(build_string(form), Qnil, Qnil)), Qt);
  return f;
}
