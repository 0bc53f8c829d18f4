int y; /* never closed

int z;
