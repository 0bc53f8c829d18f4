// Primitive data operations: type predicates, accessors, the variable
// machinery (value cells, forwarding, buffer-local bindings, watchers).
#pragma once

#include "object.h"

void syms_of_data();
