/* Holds a single global int definition with external linkage. */
int c;
