// Unique temporary names: replaces the six X characters of a template with
// random letters and digits until the caller's try function succeeds.
#ifndef RERID_LIB_TEMPNAME_H
#define RERID_LIB_TEMPNAME_H

enum { GT_FILE = 0, GT_DIR = 1, GT_NOCREATE = 2 };

// Makes a file (opened with FLAGS, read-write, create-exclusive, mode 0600), a
// directory (0700) or only a free name from TMPL, which ends in at least six
// "X" and then SUFFIXLEN bytes; the X are replaced in place. Returns the
// descriptor, or 0 for a directory or a name, or -1 with errno (EINVAL for a
// bad template, EEXIST when every attempt was taken).
int gen_tempname(char *tmpl, int suffixlen, int flags, int kind);
// As gen_tempname, but TRY makes the object from the candidate name and ARGS;
// it returns -1 with errno EEXIST to ask for the next name.
int try_tempname(char *tmpl, int suffixlen, void *args, int (*tryfunc)(char *, void *));

#endif
