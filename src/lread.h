// The reader, obarrays and interning, loading of files.
#pragma once

#include "object.h"

void init_obarray_once();
void syms_of_lread();
