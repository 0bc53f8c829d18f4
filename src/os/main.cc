// The program's entry point; everything else lives in the core library.
#include "rerid.h"

int main(int argc, char **argv) { return rerid_main(argc, argv); }
