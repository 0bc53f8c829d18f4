/* Defines one global int, with no class or function around it. */
int h;
