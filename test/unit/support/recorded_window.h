// Test support: the left window of the split pixel frame (split_frame_world.h)
// laid out from its start and taken as what the screen shows, after which
// the frame draws through the recording interface, so that repainting and
// cursors can be read from the recorded calls.
#pragma once

#include "lread.h"
#include "recording_interface.h"
#include "split_frame_world.h"

// Make FOCUS the frame the display of F shows as having the focus (null: none).
void set_focus_frame(frame *f, frame *focus);

class recorded_window_test : public pixel_window_test {
 protected:
  void SetUp() override {
    pixel_window_test::SetUp();
    Fset(intern("bidi-paragraph-direction"), intern("left-to-right"));
  }
  void TearDown() override {
    if (hl) *hl = mouse_highlight_info{};
    f->terminal_->rif = &fixed_metrics_interface;
    Fselect_window(saved_window, Qt);
    pixel_window_test::TearDown();
  }
  // Show TEXT (numbered lines when null) from its start, then draw by recording.
  void lay_out(const char *text = nullptr, int lines = 40) {
    f->terminal_->rif = &fixed_metrics_interface;
    if (text) {
      w->mode_line_height = w->header_line_height = w->tab_line_height = -1;
      Fselect_window(left, Qt);
      Fset_buffer(buffer);
      Ferase_buffer();
      lisp_object s = build_string(text);
      Finsert(1, &s);
      adjust_frame_glyphs(f);
    } else {
      select_numbered_lines(lines);
    }
    show_from(1);
    f->terminal_->rif = &recording_interface;
    f->garbaged = false;
    hl = frame_mouse_highlight(f);
    *hl = mouse_highlight_info{};
    hl->mouse_frame = f;
    recorded_drawing.clear();
  }
  glyph_row *row(int vpos) { return matrix_row(w->current_matrix, vpos); }
  // The recorded strings drawn on the row at window y Y (frame y of the
  // window's top plus Y), in mode HL when HL >= 0.
  std::vector<drawn_string> strings_at(int y, int hl_mode = -1) const {
    std::vector<drawn_string> out;
    for (const drawn_string &s : recorded_drawing.strings)
      if (s.y == window_frame_top_edge(w) + y && (hl_mode < 0 || s.hl == hl_mode)) out.push_back(s);
    return out;
  }
  mouse_highlight_info *hl = nullptr;
};
