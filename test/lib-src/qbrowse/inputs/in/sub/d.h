/* Defines one global int in a header of a subdirectory. */
int d;
