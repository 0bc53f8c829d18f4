/* Defines one global int and depends on no other header. */
int v;
