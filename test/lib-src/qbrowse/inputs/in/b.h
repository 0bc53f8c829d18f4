/* Holds a single global int definition, zero at program start. */
int b;
