// The loaded dump image as the rest of the program sees it: the address
// range of the mapped dump, whose objects are never freed, moved or resized
// in place by the allocator.
#pragma once

#include <cstdint>

struct dump_public_range {
  uintptr_t start, end;  // both zero until a dump is loaded
};
inline dump_public_range dump_public;

// True when P lies inside the loaded dump image.
inline bool pdumper_object_p(const void *p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return dump_public.start <= a && a < dump_public.end;
}
