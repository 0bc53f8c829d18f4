/* Holds one global int definition, which starts out as zero. */
int w;
