// Floating-point functions: conversions to double, the elementary functions,
// float rounding and the integer rounding primitives with exact division.
#pragma once

#include "object.h"

// The double value of a number (a bignum's nearest); wrong-type-argument numberp otherwise.
double extract_float(lisp_object x);
// X modulo Y in doubles, with the sign of Y (`mod' when either is a float).
lisp_object fmod_float(lisp_object x, lisp_object y);
// The power of two that makes the finite D an integer without loss; 1074 for
// zero and subnormals, 1075 for an infinity, 1076 for a NaN.
int double_integer_scale(double d);

void syms_of_floatfns();
