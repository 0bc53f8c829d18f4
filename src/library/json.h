// The JSON reader and writer: the four primitives that turn JSON text into
// Lisp values and back, and the error conditions they signal.
#pragma once

// Define the JSON primitives and their error symbols.
void syms_of_json();
