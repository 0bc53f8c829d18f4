/* Defines one global int, so a single translation unit may hold it. */
int a;
