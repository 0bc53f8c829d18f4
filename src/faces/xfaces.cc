// Faces, at their least: until frames have realized faces, what frames and
// terminals ask of the face code answers for a text terminal's default
// colours and does nothing else.

#include "xfaces.h"

#include "alloc.h"

// ---- Stand-in until Colours and realized faces: only the terminal's default colours have names ----
lisp_object tty_color_name(frame *f, uint64_t pixel) {
  (void)f;
  if (pixel == uint64_t(-2)) return build_string("unspecified-fg");
  if (pixel == uint64_t(-3)) return build_string("unspecified-bg");
  return Qnil;
}
// ---- End of stand-in ----

// ---- Stand-in until Colours and realized faces: no colour name is known yet ----
bool tty_defined_color(frame *f, const char *name, rerid_color *color, bool alloc, bool make_index) {
  (void)f, (void)name, (void)color, (void)alloc, (void)make_index;
  return false;
}
// ---- End of stand-in ----

// ---- Stand-in until Colours and realized faces: a frame has no faces to free ----
void free_frame_faces(frame *f) { (void)f; }
// ---- End of stand-in ----

// ---- Stand-in until Basic faces of a frame and faces for text positions: frames get no faces, so none follow their colours ----
void init_frame_faces(frame *f) { (void)f; }
void update_face_from_frame_parameter(frame *f, lisp_object param, lisp_object value) {
  (void)f, (void)param, (void)value;
}
// ---- End of stand-in ----
