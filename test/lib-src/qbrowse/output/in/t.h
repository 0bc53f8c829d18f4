/* Holds one global int definition, without an initializer or an include. */
int v;
