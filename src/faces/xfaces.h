// Faces: the Lisp faces of frames, their realization into the face cache and
// the colours they name.  Frames and terminals call in here to give a frame
// its faces, follow its colour parameters and free them.
#pragma once

#include <cstdint>

#include "object.h"

struct frame;
struct rerid_color;

// The colour name of text-terminal colour index PIXEL on F: -2 gives
// "unspecified-fg", -3 "unspecified-bg"; nil when F names no such colour.
lisp_object tty_color_name(frame *f, uint64_t pixel);
// Give the new frame F its face cache and realize its basic faces.
void init_frame_faces(frame *f);
// Copy F's changed colour parameter PARAM (now VALUE) into the matching face.
void update_face_from_frame_parameter(frame *f, lisp_object param, lisp_object value);
// The defined-colour hook of text terminals: whether NAME is a colour of F's
// terminal, filling *COLOR (pixel and RGB) when it is; the flags are unused.
bool tty_defined_color(frame *f, const char *name, rerid_color *color, bool alloc, bool make_index);
// Free F's realized faces and face cache.
void free_frame_faces(frame *f);
