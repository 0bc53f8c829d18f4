// Mode strings as a long directory listing shows them: the file type letter,
// three permission triples with the set-ID and sticky bits, a space.
#ifndef RERID_LIB_FILEMODE_H
#define RERID_LIB_FILEMODE_H

#include <sys/stat.h>
#include <sys/types.h>

// Writes the 10-character mode string of MODE, a space and a NUL to STR (12 bytes).
void strmode(mode_t mode, char *str);
// strmode of the mode in ST.
void filemodestring(const struct stat *st, char *str);

#endif
