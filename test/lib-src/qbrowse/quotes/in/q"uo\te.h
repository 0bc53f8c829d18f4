/* Defines one global int in a header whose name needs escaping. */
int v;
